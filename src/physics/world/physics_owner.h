// The actor a geom, body or joint belongs to. The physics core keeps its
// owner as an opaque pointer it never reads; these are the one place that
// pointer is given and taken back as an actor, so that it always holds a
// CActor* itself (never a derived class's address, which may differ) and a
// null geom, body or joint answers no actor.
#pragma once

#include "physics/core/collision_kernel.h"
#include "physics/core/velocity.h"

class CActor;

inline void GeomSetActor(phGeom* geom, CActor* actor)
{
    GeomSetOwner(geom, actor);
}

inline CActor* GeomGetActor(const phGeom* geom)
{
    return static_cast<CActor*>(GeomGetOwner(geom));
}

inline void BodySetActor(phBody* body, CActor* actor)
{
    BodySetOwner(body, actor);
}

inline CActor* BodyGetActor(const phBody* body)
{
    return body ? static_cast<CActor*>(BodyGetOwner(body)) : nullptr;
}

inline void JointSetActor(phJoint* joint, CActor* actor)
{
    JointSetOwner(joint, actor);
}

inline CActor* JointGetActor(const phJoint* joint)
{
    return joint ? static_cast<CActor*>(JointGetOwner(joint)) : nullptr;
}
