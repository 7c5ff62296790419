// AI spline paths: spline paths the characters' AI follows. Each key's
// duration is the length of the segment that leaves it, so that a follower
// moves along the whole path at one speed. Scripts may ask whether the
// path is occupied; no one tracks that, so the answer is always no.
#pragma once

#include "actors/paths/spline_path.h"

class CAiSplinePath : public CSplinePath {
public:
    enum { kFileVersion = 1 };

    // Keys of the plain spline path's record.
    CAiSplinePath();
    ~CAiSplinePath() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CAiSplinePath); }
    // Registers "CAiSplinePath" under CSplinePath, and the script class with
    // "bool isOccupied()".
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The spline path's set-up, then each key's duration set to the arc
    // length of its segment (the path set up again with them); not drawn,
    // collided with or processed.
    bool setup(String& error, CStrList& warnings) override;
    bool isOccupied() const { return false; }
};
