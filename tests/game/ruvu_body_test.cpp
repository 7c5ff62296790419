// The hall's people are drawn as the rigid stand-in of their skinned model's
// name while skinned models are not drawn.

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "game/RuvuGuide.h"
#include "game/RuvuNpc.h"
#include "support/model_support.h"

namespace {

template <typename T>
struct SBodyProbe : T {
    using CRuvuModelActor::cacheBodyModel;
};

class RuvuBody : public ModelCacheTest {};

TEST_F(RuvuBody, ThePersonIsTheModelOfItsSkinnedModelsNameAndWithoutOneNothing)
{
    addModel("guide_male_02", sampleModelFile());
    addModel("visitor_01", sampleModelFile());
    struct SCase {
        const char* skinnedModel;
        bool guide;
        const char* body;   // null: no stand-in
    } const kCases[] = {
        { "guide_male_02.dfm", true, "guide_male_02" },
        { "visitor_01.dfm", false, "visitor_01" },
        { "guide_female_03.dfm", true, nullptr },
        { "nothing.dfm / Select Your model.", false, nullptr },
    };
    for (const SCase& c : kCases) {
        SBodyProbe<CRuvuGuide> guide;
        SBodyProbe<CRuvuNpc> npc;
        CRuvuModelActor& actor = c.guide ? (CRuvuModelActor&)guide : (CRuvuModelActor&)npc;
        actor.modelInstance.setModelName(c.skinnedModel);
        if (c.guide)
            guide.cacheBodyModel();
        else
            npc.cacheBodyModel();
        EXPECT_EQ(c.body != nullptr, actor.bodyModel.isCached()) << c.skinnedModel;
        if (c.body)
            EXPECT_STREQ(c.body, actor.bodyModel.getModelName()) << c.skinnedModel;
    }
}

} // namespace

namespace {

// A standing guide's body looks at the player (the models face -z at
// heading 0, so the body's front is -(sin h, 0, cos h)); a walking one, or
// one the player stands on, keeps its own orientation.
TEST(GuideBody, AStandingGuideTurnsToThePlayerAndAWalkingOneFacesItsWay)
{
    const CEulerAngles walking(0.1f, kPi, 0.2f);
    struct SCase {
        CVector player;
        bool standing;
        bool keepsOwn;
    } const kCases[] = {
        { CVector(0, 0, -10), true, false },   // behind: turned round
        { CVector(7, 5.5f, 0), true, false },  // to one side, the eye's height ignored
        { CVector(-3, 0, 4), true, false },
        { CVector(0, 0, -10), false, true },   // walking
        { CVector(3, 9, 10), true, true },     // right over the guide
    };
    const CVector guide(3, 0, 10);
    for (const SCase& c : kCases) {
        const CEulerAngles body = CRuvuGuide::bodyFacing(walking, guide, c.player, c.standing);
        if (c.keepsOwn) {
            EXPECT_EQ(walking.heading, body.heading);
            EXPECT_EQ(walking.pitch, body.pitch);
            continue;
        }
        CVector want = c.player - guide;
        want.y = 0.0f;
        want = want * (1.0f / want.length());
        EXPECT_NEAR(want.x, -sinf(body.heading), 1e-5f) << c.player.x << " " << c.player.z;
        EXPECT_NEAR(want.z, -cosf(body.heading), 1e-5f) << c.player.x << " " << c.player.z;
        EXPECT_EQ(0.0f, body.pitch);
        EXPECT_EQ(0.0f, body.bank);
    }
}

} // namespace
