// A path point: a marker a level places for paths and the AI, with a box
// size, the side of the path it lies on, type flags and a rule. It is
// neither drawn, collided with nor processed, and nothing rests on it.
#pragma once

#include "actorbase/actor_base.h"

class CPathPoint : public CActor {
public:
    enum { kFileVersion = 5 };

    CPathPoint();
    ~CPathPoint() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CPathPoint); }
    // Registers "CPathPoint" under CActor with its four properties and the
    // script class of that name.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The actor base's set-up; then not drawn, collided with, processed or
    // rested on, and the box (-x/2, 0, -z/2)-(x/2, y, z/2) of the size.
    bool setup(String& error, CStrList& warnings) override;

    bool leftSide;      // "leftSide"
    s32 type;           // "type": bit flags
    s32 fleeCellRule;   // "fleeCellRule": a truth value
    CVector size;       // "size"
};
