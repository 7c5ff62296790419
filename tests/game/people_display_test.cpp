// The hall's people on the display list: every guru, guide and visitor adds
// its skinned model under its own body-to-world transform, so that two
// people sharing one model are drawn each at its own place and facing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "core/math/xform.h"
#include "game/RuvuGuide.h"
#include "game/RuvuGuru.h"
#include "game/RuvuNpc.h"
#include "render/scene/display_list.h"
#include "support/skeleton_support.h"

namespace {

// Checks that actors sharing one skinned model each reach the display list under their own
// transform. The fixture loads one skeleton and one model for the test to hand to four actors. The
// test places all the actors first, then adds them one by one to a single list and compares the
// nodes each one added with a transform built separately from its position and facing.
class PeopleDisplay : public SkeletalCacheTest {
protected:
    void SetUp() override
    {
        SkeletalCacheTest::SetUp();
        // The skeleton comes first because the model is loaded against its address.
        loadSkeletonSource(skeleton, testModelSkeleton(), "figure.skb");
        loadTestModel(model, testModelSource(), &skeleton);
    }
    void TearDown() override
    {
        // Every instance lets go of the shared model before the actors are destroyed and the
        // model's memory is freed.
        for (auto& a : actors)
            a->getDFMInstancePtr()->setModelPtr(nullptr);
        actors.clear();
        model.freeMemory();
        SkeletalCacheTest::TearDown();
    }

    CSkeleton skeleton;
    CDeformableModel model;
    std::vector<std::unique_ptr<CActor>> actors;
};

TEST_F(PeopleDisplay, EachPersonIsPlacedAtItsOwnPositionAndFacing)
{
    struct Case {
        const char* what;
        CActor* actor;
        CVector pos;
        CEulerAngles facing;
    } cases[] = {
        { "the guru", new CRuvuGuru, CVector(0, 0, 10), CEulerAngles(0, 0, 0) },
        { "a guide", new CRuvuGuide, CVector(-6, 0, 12), CEulerAngles(0, 1.2f, 0) },
        { "a second guide", new CRuvuGuide, CVector(6, 0, 12), CEulerAngles(0, -0.7f, 0) },
        { "a visitor", new CRuvuNpc, CVector(3, 1, -4), CEulerAngles(0, 3.0f, 0) },
    };
    CDisplayList list;
    for (const Case& c : cases) {
        // The fixture takes ownership here; the raw pointers in the table stay usable until
        // TearDown clears the vector.
        actors.emplace_back(c.actor);
        c.actor->getDFMInstancePtr()->setModelPtr(&model);
        c.actor->setPosEulerAngles(&c.pos, &c.facing);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list keeps growing across actors, so this marks where the current actor's nodes
        // begin.
        const int before = list.nodeCount;
        c.actor->addToDisplayList(list);
        EXPECT_EQ(list.instanceDepth, 0) << "the pushed transform is popped";
        // Without a new node the loop below would pass having checked nothing.
        ASSERT_GT(list.nodeCount, before);
        CXForm x;
        x.setupLocalToParent(c.pos, c.facing);
        CMatrix expected;
        x.extractDirMatrix_L2P(&expected);
        for (int i = before; i < list.nodeCount; i++) {
            const CDisplayListNode& n = list.nodes[i];
            EXPECT_FALSE(n.flags & eDLNodeNoInstance);
            // The guides stand 12 units apart in x, so one drawn at the other's place fails here.
            EXPECT_LT((n.origin - c.pos).length(), 1e-4f);
            for (int k = 0; k < 9; k++)
                EXPECT_NEAR(n.orientation.m[k], expected.m[k], 1e-5f) << "element " << k;
            // The instance's box centre is carried into the world by the expected transform.
            const CVector centre = c.actor->getDFMInstancePtr()->getGoodBoundingBox().center() * x;
            EXPECT_LT((n.centre - centre).length(), 1e-3f);
        }
    }
}

} // namespace
