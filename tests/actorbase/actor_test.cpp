// The game-layer actor: its answers about spawning and carrying, the
// two-pass display-list adds of a skinned model instance and the queries
// against that instance's parts.
#include <gtest/gtest.h>

#include <vector>

#include "render/resources/bone_packet.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "actorbase/actor_base.h"
#include "collision/collision_info.h"
#include "core/math/clip_volume.h"
#include "render/scene/display_list.h"
#include "support/actor_classes_support.h"
#include "support/skeleton_support.h"

namespace {

// The arguments of one callback, kept so that a test can compare them with the list's nodes after
// the add has returned.
struct SCallback {
    CDisplayListNode* node;
    SDeformableModelDisplayListData* data;
    void* user;
};
// Shared by all tests here because the callback is a plain function; SetUp() empties it so that
// one test's records don't count in the next.
std::vector<SCallback> gCallbacks;

void recordNode(CDisplayList&, CDisplayListNode* node, SDeformableModelDisplayListData* data, void* user)
{
    gCallbacks.push_back({ node, data, user });
}

// spawn() is called with another position on purpose: the actor can't spawn, so it has to stay at
// (1, 2, 3).
TEST(Actor, APlainActorIsAliveAndNeitherSpawnsNorIsCarried)
{
    CLevelActor actor;
    const CVector at(1, 2, 3);
    actor.setPos(&at, nullptr);
    EXPECT_EQ(actor.getDeadState(), 1);
    EXPECT_FALSE(actor.canSpawn());
    EXPECT_FALSE(actor.canCarryMe());
    actor.spawn(CVector(9, 9, 9), CEulerAngles(1, 1, 1));
    EXPECT_EQ(actor.getPos(), CVector(1, 2, 3));
    EXPECT_EQ(CActor::classType.getCreateFunction(), nullptr) << "\"CActor\" is not made by name";
}

// A figure with an opaque packet ("plain") and, when asked, a transparent
// one ("glass").
class ActorDisplay : public SkeletalCacheTest {
protected:
    // The skeleton has to be loaded before build(), which passes it to the model loader.
    void SetUp() override
    {
        SkeletalCacheTest::SetUp();
        loadSkeletonSource(skeleton, testModelSkeleton(), "figure.skb");
        gCallbacks.clear();
    }
    // The instance lets go of the model before the model's memory is freed, so it never points at
    // freed data. The base fixture is torn down last, in the reverse of SetUp().
    void TearDown() override
    {
        instance.setModelPtr(nullptr);
        model.freeMemory();
        SkeletalCacheTest::TearDown();
    }
    // Makes one packet per material by copying the test model's first packet, so the packets
    // differ in their material alone. With "plain" and "glass" there are two packets, with
    // material indices 0 and 1.
    void build(const std::vector<std::string>& materials)
    {
        SDeformableModelSource source = testModelSource();
        source.materials = materials;
        // Copied by value, because the next line clears the vector it comes from.
        const SDeformableModelSource::SPacket one = source.packets[0];
        source.packets.clear();
        for (size_t i = 0; i < materials.size(); i++) {
            source.packets.push_back(one);
            source.packets.back().material = (int)i;
        }
        loadTestModel(model, source, &skeleton);
        instance.setModelPtr(&model);
    }

    CSkeleton skeleton;
    CDeformableModel model;
    CDeformableModelInstance instance;
    CDisplayList list;
    int user = 0;
};

// The two passes must give two linked nodes, and the callback must run once per node, in list
// order, with that node's own data.
TEST_F(ActorDisplay, EachPassAddsANodeAndTheOpaqueOneLeads)
{
    build({ "plain", "glass" });
    CDisplayListNode* first = CActor::addDfmInstanceToDisplayListNoTrivialReject(list, &instance, recordNode, &user);
    ASSERT_EQ(list.nodeCount, 2);
    ASSERT_EQ(first, &list.nodes[0]);
    EXPECT_EQ(first->next, &list.nodes[1]);
    EXPECT_EQ(list.nodes[1].next, nullptr);
    EXPECT_TRUE(first->flags & eDLNodeCastsShadow) << "the opaque pass casts the shadow";
    EXPECT_FALSE(list.nodes[1].flags & eDLNodeCastsShadow);
    EXPECT_EQ(first->owner, &instance);
    ASSERT_EQ(gCallbacks.size(), 2u);
    // Pass 0 is the opaque packet and pass 1 the transparent one, matching the order of the names
    // given to build(). Each node must carry its own packet and not both.
    for (int pass = 0; pass < 2; pass++) {
        EXPECT_EQ(gCallbacks[pass].node, &list.nodes[pass]);
        EXPECT_EQ(gCallbacks[pass].data, list.nodes[pass].userData);
        EXPECT_EQ(gCallbacks[pass].user, &user);
        ASSERT_EQ(gCallbacks[pass].data->packetCount, 1) << "pass " << pass;
        EXPECT_EQ(gCallbacks[pass].data->packets[0], &model.lods[0].bonePackets[pass]);
    }

    // Without a callback the nodes are added all the same.
    gCallbacks.clear();
    // The list is not cleared in between, so the two new nodes join the first two and the count
    // becomes 4.
    EXPECT_NE(CActor::addDfmInstanceToDisplayList(list, &instance, nullptr, &user), nullptr);
    EXPECT_EQ(list.nodeCount, 4);
    EXPECT_TRUE(gCallbacks.empty());
}

// With no opaque packet there is no node to lead, so the transparent node itself is returned, and
// the callback runs once instead of twice.
TEST_F(ActorDisplay, AnEmptyOpaquePassGivesTheTransparentNodeUnlinked)
{
    build({ "glass" });
    CDisplayListNode* first = CActor::addDfmInstanceToDisplayList(list, &instance, recordNode, &user);
    ASSERT_EQ(list.nodeCount, 1);
    EXPECT_EQ(first, &list.nodes[0]);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(gCallbacks.size(), 1u);
}

// The model has both kinds of packet, so a null result here comes from the culling and not from
// empty passes. The callback must not run for a node that was never added.
TEST_F(ActorDisplay, AnInstanceCulledInBothPassesAddsNothing)
{
    build({ "plain", "glass" });
    list.visibleVolume.count = 1;
    list.visibleVolume.entries[0] = { CVector(1, 0, 0), 100.0f, 200.0f };   // far off to the side
    EXPECT_EQ(CActor::addDfmInstanceToDisplayList(list, &instance, recordNode, &user), nullptr);
    EXPECT_EQ(list.nodeCount, 0);
    EXPECT_TRUE(gCallbacks.empty());
}

TEST_F(ActorDisplay, QueriesMeetTheSkinnedModelsPartBoxes)
{
    // The part "body" on the spine: a box from (-1, 1, -1) to (1, 3, 1) in
    // the body; the actor stands at (10, 0, 0).
    build({ "plain" });
    CLevelActor actor;
    const CVector at(10, 0, 0);
    actor.setPos(&at, nullptr);
    // With the actor at x = 10 the box spans x from 9 to 11. The ray from x = 5 therefore enters
    // at 9, and the short one ends at 8, before the box. The sphere at 11.5 with radius 1 reaches
    // back to 10.5 and touches, while the one at 13 reaches back to 12 and does not.
    struct {
        const char* what;
        int type;          // 1 ray, 2 sphere, 8 moving capsule
        CVector a, b;      // ray ends, sphere centre, capsule ends
        float radius;
        bool hit;
        CVector point;     // rays and spheres
    } rows[] = {
        { "ray across", 1, CVector(5, 2, 0), CVector(15, 2, 0), 0, true, CVector(9, 2, 0) },
        { "ray above", 1, CVector(5, 4, 0), CVector(15, 4, 0), 0, false, CVector(0, 0, 0) },
        { "ray short", 1, CVector(5, 2, 0), CVector(8, 2, 0), 0, false, CVector(0, 0, 0) },
        { "sphere touching", 2, CVector(11.5f, 2, 0), CVector(0, 0, 0), 1, true, CVector(11, 2, 0) },
        { "sphere apart", 2, CVector(13, 2, 0), CVector(0, 0, 0), 1, false, CVector(0, 0, 0) },
        { "capsule swept in", 8, CVector(7, 2, -0.5f), CVector(7, 2, 0.5f), 0.25f, true, CVector(0, 0, 0) },
        { "capsule swept past", 8, CVector(7, 5, -0.5f), CVector(7, 5, 0.5f), 0.25f, false, CVector(0, 0, 0) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a fresh query, so a hit from the row before can't be taken for this row's
        // result.
        CCollisionInfo query;
        query.setDefaults();
        if (row.type == 1)
            query.setupRay(row.a, row.b);
        else if (row.type == 2)
            query.setupSphere(row.a, row.radius);
        else
            query.setupCapsule(row.a, row.b, row.radius, CVector(4, 0, 0));
        // The capsules move 4 along x, from 7 to 11. With radius 0.25 the first one meets the box
        // face at 9 when its centre line is at 8.75.
        EXPECT_EQ(actor.collideWithMySkeletalModel(query, instance), row.hit);
        if (!row.hit)
            continue;
        // The model has the one part, so each hit must name index 0.
        EXPECT_EQ(query.getResult().context.partIndex, 0);
        // Capsule rows are checked for the hit and the part alone; their point column is not
        // compared.
        if (row.type != 8) {
            EXPECT_NEAR(query.getResult().point.x, row.point.x, 1e-3f);
            EXPECT_NEAR(query.getResult().point.y, row.point.y, 1e-3f);
        }
    }
    // A part switched off is not there.
    instance.setPartStatus(0, false);
    CCollisionInfo query;
    query.setDefaults();
    // This is the "ray across" row again, which did hit, so the miss can come from nothing but the
    // part's status.
    query.setupRay(CVector(5, 2, 0), CVector(15, 2, 0));
    EXPECT_FALSE(actor.collideWithMySkeletalModel(query, instance));
}

} // namespace
