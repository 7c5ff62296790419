// The world of the tests of the level's skinned props (the cinematic
// skeleton model and the bone-simulation actor): a test disc with the model
// materials and a material whose texture is missing, the skeletal caches,
// a game object to list the actors in, and one small skinned model on the
// disc, "plant.dfm": the chain anchor - b1 - b2 - tip hanging 1 below each other,
// the parts "pot" (anchor), "leaf" (b1) and "c_leaf" (b2), the tag "sync" 2
// along x from the anchor, and the animations "bind", "sway" (31 frames),
// "signal" (signal 1 at frame 2), "quiet" (signal 2 at frame 2) and "odd"
// (signal 9 at frame 2). Its cloth "plant.jug" hangs b1 and b2.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "animation/character_info_writer.h"
#include "support/game_base_support.h"
#include "support/skeleton_support.h"

class CActor;

class PropModelTest : public SkeletalCacheTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The cloth's text, its two bones hanging with the default settings.
    static std::string clothText();
    // The definition "plant" of the variants, delivered as a package chunk:
    // each variant on plant.dfm with its three parts on (the leaf off
    // without leafOn), named in order, of the cloth fidelity given;
    // brokenVariant's material record names "broken", whose texture the
    // disc lacks, so that caching it fails.
    void deliverDefinition(const std::vector<std::string>& variants, int clothFidelity = 0,
                           int brokenVariant = -1, bool leafOn = true);
    // Lists, names and places the actor; answers its set-up.
    bool setUp(CActor* actor, const char* name, const CVector& at, std::string* error = nullptr);

    CGameBase* saved = nullptr;
    std::unique_ptr<CTestGame> game;
};
