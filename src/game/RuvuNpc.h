// A hall character: walks its own camera path (its attach parent) and now
// and then stands for a while at a key of it. When the player talks to it,
// it stops and turns to its standing animation until the talk is over.
#pragma once

#include "characters/skeleton_model_actor.h"

class CRuvuNpc : public CSkeletonModelActor {
public:
    enum {
        kFileVersion = 1,
        kAnimStanding = 2,
        kAnimWalking = 3,
        kMaxStopLog = 9,        // more stops than this empty the log
    };
    static constexpr const char* kScriptName = "CRuvuNpc";

    // Without a model of its own until the level names one; processed
    // wherever the level's rooms place it (a set without rooms too), as the
    // hall's story needs it every frame.
    CRuvuNpc() : CSkeletonModelActor(kUnnamedModel) { flags |= kActorFlag_AlwaysProcess; }

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CRuvuNpc); }
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;

    // The characters' shared state: a character has just stopped, and the
    // time before any character may stop again (s).
    static bool paused;
    static float afterWait;

    FastString keyName;
    s32 keyIndex = 0;
    float idleTimer = 0.0f;
    s32 wantedAnimation = kAnimWalking;

private:
    void changeAnimState(float dt);
};
