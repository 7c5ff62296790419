// The player in a floor hall: an actor without a model that rides the camera
// path "CameraPathActor0" as its follower. Holding B stops the player and
// the guide on their paths and lets the player look round with the camera
// axes; letting go lets both walk on once nothing else holds them.
#pragma once

#include "actorbase/actor_base.h"

class CRuvuPlayer : public CActor {
public:
    enum { kFileVersion = 1 };
    static constexpr const char* kScriptName = "CRuvuPlayer";

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CRuvuPlayer); }
    // Registers "CRuvuPlayer" under CActor, with CActor's properties only.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The flags become collidable and wants-processing, nothing else.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    int getLocalPlayerIndex() const override { return localPlayerIndex; }
    void setLocalPlayerIndex(int index) override { localPlayerIndex = index; }

    s32 localPlayerIndex = -1;
    CEulerAngles lookAngles{ 0.0f, 0.0f, 0.0f };
};
