// The actor a geom, body or joint belongs to. The physics keeps its owner as
// an opaque pointer it never reads; these are the one place that pointer is
// given and taken back as an actor, so that it always holds a CActor* itself
// (never a derived class's address, which may differ) and a null geom, body
// or joint answers no actor. A physics object that sets the owner of the
// geoms and bodies it makes (a geom container, a soft body) takes it from
// ActorAsOwner, and the physics seams' answers read it with OwnerAsActor.
#pragma once

#include "physics/core/collision_kernel.h"
#include "physics/core/velocity.h"

class CActor;

inline void* ActorAsOwner(CActor* actor)
{
    return actor;
}

inline CActor* OwnerAsActor(void* owner)
{
    return static_cast<CActor*>(owner);
}

inline const CActor* OwnerAsActor(const void* owner)
{
    return static_cast<const CActor*>(owner);
}

inline void GeomSetActor(phGeom* geom, CActor* actor)
{
    GeomSetOwner(geom, ActorAsOwner(actor));
}

inline CActor* GeomGetActor(const phGeom* geom)
{
    return OwnerAsActor(GeomGetOwner(geom));
}

inline void BodySetActor(phBody* body, CActor* actor)
{
    BodySetOwner(body, ActorAsOwner(actor));
}

inline CActor* BodyGetActor(const phBody* body)
{
    return body ? OwnerAsActor(BodyGetOwner(body)) : nullptr;
}

inline void JointSetActor(phJoint* joint, CActor* actor)
{
    JointSetOwner(joint, ActorAsOwner(actor));
}

inline CActor* JointGetActor(const phJoint* joint)
{
    return joint ? OwnerAsActor(JointGetOwner(joint)) : nullptr;
}
