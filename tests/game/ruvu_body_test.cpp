// The hall's people are drawn as the rigid stand-in of their skinned model's
// name while skinned models are not drawn.

#include <gtest/gtest.h>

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
