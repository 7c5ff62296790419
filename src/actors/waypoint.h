// A way point: a named, invisible place and facing in the level that paths,
// cameras and scripts refer to (by its name, through the actor base's
// "getPos" and "getOrient"). It is neither drawn, collided with nor
// processed.
#pragma once

#include "actorbase/actor_base.h"

class CWayPoint : public CActor {
public:
    enum { kFileVersion = 3 };

    CWayPoint();

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CWayPoint); }
    // Registers the class "CWayPoint" under CActor (it adds no property) and
    // the script class of that name, without functions of its own.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // A unit box standing on the point; not drawn, collided with or
    // processed.
    bool setup(String& error, CStrList& warnings) override;
};
