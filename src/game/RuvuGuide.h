// The guide: walks the hall ahead of the player on the camera path
// "Guide_Path", wearing the model of the guide the player chose. While it
// walks it plays its walking animation; when it stands (to speak, to ask at
// a door, at the end of its walk) it turns to the player: to its left, its
// right or right round, by where the player stands relative to its own
// facing, or it only glances up when the player is ahead of it.
// The entrance's host is a guide too.
#pragma once

#include "characters/skeleton_model_actor.h"

class CRuvuGuide : public CSkeletonModelActor {
public:
    enum {
        kFileVersion = 1,
        // Animations of the guide's skeleton.
        kAnimWalk = 26,
        kAnimFacingLeft = 10,      // the player to one side; then 11
        kAnimFacingRight = 18,     // the other side; then 19
        kAnimFacingAhead = 1,      // the player ahead; then 2
        kAnimStanding = 2,
        kAnimTurnAround = 12,      // the player behind; then 13, facing back
    };
    static constexpr const char* kScriptName = "CRuvuGuide";

    // Without a model of its own until the level names one; processed
    // wherever the level's rooms place it (a set without rooms too), as the
    // hall's story needs it every frame.
    CRuvuGuide() : CSkeletonModelActor(kUnnamedModel) { flags |= kActorFlag_AlwaysProcess; }

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CRuvuGuide); }
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // In a hall the model becomes the chosen guide's; the paths and the
    // player are looked up; the walking animation starts.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    // The standing animation that turns the guide to a player standing
    // `right` ft to its right and `ahead` ft ahead of it (along its own
    // axes): 10 or 18 to its left or right, 12 behind it, 1 ahead; the
    // current one when the two stand in one place.
    static int chooseFacingAnimation(float right, float ahead, int current);
    // The animation that holds the facing an animation turned to (11, 19,
    // 13, 2), or -1 when it is one of those already.
    static int facingHoldFor(int animation);

    s32 facingAnimation = kAnimWalk;
};
