// A way point: a named place and facing in the level that paths, cameras
// and scripts refer to. It is neither drawn nor processed.
#pragma once

#include "characters/actor_base.h"

class CWayPoint : public CActor {
public:
    enum { kFileVersion = 1 };

    CWayPoint();

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CWayPoint); }
    // Registers the class "CWayPoint" under CActor; it adds no property.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;
};
