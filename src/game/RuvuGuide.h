// The guide: walks the hall ahead of the player on the camera path
// "Guide_Path", wearing the model of the guide the player chose. While it
// walks it plays its walking animation; when it stands it turns to a
// standing animation chosen by where the player stands relative to it.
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
        kAnimFacingAhead = 1,      // the player nearly in line; then 2
        kAnimStanding = 2,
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
    // The standing animation for the player's key position P and the
    // guide's G (world positions): 10 or 18 to either side, 1 nearly in line,
    // else 2; 0 when the sides are equal (the animation stays as it is).
    static int chooseFacingAnimation(const CVector& player, const CVector& guide, int current);

    s32 facingAnimation = kAnimWalk;
};
