// The dynamic-light queue: what is queued and what is dropped, the glow and
// spot forms, the paced warning of a full queue, and the texture decals.
#include <string>

#include "console/host.h"
#include "render/scene/dynamic_light_queue.h"
#include "render/scene/warning_timer.h"
#include "support/test_support.h"

namespace {

// The queue is global, so it is emptied before and after each test. Only the count goes back to 0;
// the slots keep their old contents.
class DynamicLightQueue : public testing::Test {
protected:
    void SetUp() override { gDynamicLightQueue->count = 0; }
    void TearDown() override { gDynamicLightQueue->count = 0; }
};

TEST_F(DynamicLightQueue, QueuesCopiesOfLightsWithRange)
{
    struct Case {
        float range;
        bool queued;
    };
    // The limit is 0.01 and belongs to the accepted side.
    const Case cases[] = {{0.005f, false}, {0.0099f, false}, {0.01f, true}, {40.0f, true}};
    for (const Case& c : cases) {
        CDynamicLightInfo l;
        l.setDefaults();
        l.range = c.range;
        l.blendMode = 0;
        // The count runs on from row to row, so its old value is also the slot where the new light
        // lands.
        const int before = gDynamicLightQueue->count;
        addDynamicLightNextFrame(l);
        EXPECT_EQ(before + (c.queued ? 1 : 0), gDynamicLightQueue->count) << c.range;
        if (c.queued) {
            EXPECT_EQ(c.range, gDynamicLightQueue->lights[before].range);
            EXPECT_EQ(0, gDynamicLightQueue->lights[before].blendMode);
        }
    }
    // The queue keeps its own copy of a light's own texture.
    CDynamicLightInfo owner;
    owner.setDefaults();
    owner.ownedTexture = new textureStruct;
    owner.ownedTexture->setName("bulb.tga");
    addDynamicLightNextFrame(owner);
    const CDynamicLightInfo& queued = gDynamicLightQueue->lights[gDynamicLightQueue->count - 1];
    ASSERT_NE(nullptr, queued.ownedTexture);
    EXPECT_NE(owner.ownedTexture, queued.ownedTexture);
    // The owner's texture goes first; the name read afterwards must therefore come from the
    // queue's own copy.
    owner.freeMemory();
    EXPECT_STREQ("bulb.tga", queued.ownedTexture->getName());
}

TEST_F(DynamicLightQueue, TheQueueIsBounded)
{
    CDynamicLightInfo l;
    l.setDefaults();
    for (int i = 0; i < CDynamicLightQueue::kMaxLights; i++) {
        // Each light gets a range that tells its slot: slot 255 holds 256, which the last check
        // relies on.
        l.range = 1.0f + (float)i;
        addDynamicLightNextFrame(l);
    }
    ASSERT_EQ(CDynamicLightQueue::kMaxLights, gDynamicLightQueue->count);
    // Start the warning's second afresh, whatever came before.
    hostAdvanceClock((s64)2 * CWarningTimer::kOneSecond * 51);
    // Its output is thrown away: this call uses up the warning that is due and starts the second
    // that the steps below measure.
    captureReport([&] { addDynamicLightNextFrame(l); });
    const char* warning = "**WARNING** Too many dynamic lights\n";
    struct Step {
        s64 units;
        bool prints;
    };
    // The steps add up. One unit short of a second is still silent, the next unit completes it and
    // prints, and that print starts a new second, so the last step is silent again.
    const Step steps[] = {{0, false}, {CWarningTimer::kOneSecond - 1, false}, {1, true}, {1, false}};
    for (const Step& s : steps) {
        hostAdvanceClock(s.units * 51);
        // A range that none of the queued lights is expected to have, so an overwritten slot would
        // show.
        l.range = 999.0f;
        const std::string out = captureReport([&] { addDynamicLightNextFrame(l); });
        EXPECT_EQ(s.prints, out.find(warning) != std::string::npos) << out;
    }
    EXPECT_EQ(CDynamicLightQueue::kMaxLights, gDynamicLightQueue->count);
    EXPECT_EQ(256.0f, gDynamicLightQueue->lights[255].range);
}

TEST_F(DynamicLightQueue, Glows)
{
    struct Case {
        int lightWhat, castShadows, blendFlag;
        bool lightsSet, lightsActors, castsSet, castsActors;
        int blendMode;
    };
    // A lightWhat of 1 means the set, 2 the actors, and 0 or 7 both. Shadows follow the same
    // choice, but only when castShadows is on. A blendFlag of 0 gives blend mode 2, while 1 and 3
    // give 1.
    const Case cases[] = {
        {1, 1, 0, true, false, true, false, 2},
        {2, 1, 0, false, true, false, true, 2},
        {0, 1, 1, true, true, true, true, 1},
        {7, 0, 3, true, true, false, false, 1},
    };
    const CVector at(1, 2, 3);
    for (const Case& c : cases) {
        gDynamicLightQueue->count = 0;
        addGlowNextFrame(&at, 6.0f, 0x00336699, c.lightWhat, c.castShadows, c.blendFlag);
        ASSERT_EQ(1, gDynamicLightQueue->count);
        const CDynamicLightInfo& l = gDynamicLightQueue->lights[0];
        EXPECT_EQ(eLightOmni, l.lightType);
        EXPECT_EQ(at, l.position);
        EXPECT_EQ(6.0f, l.range);
        // The box spans the range on both sides, 2 * 6 = 12. Around (1, 2, 3) its lowest corner is
        // therefore (-5, -4, -3), as checked at the end.
        EXPECT_EQ(CVector(12, 12, 12), l.size);
        EXPECT_EQ(0x00336699u, l.colour);
        EXPECT_EQ(c.lightsSet, l.lightSetFlag) << c.lightWhat;
        EXPECT_EQ(c.lightsActors, l.lightActorFlag) << c.lightWhat;
        EXPECT_EQ(c.castsSet, l.castSetShadows) << c.lightWhat;
        EXPECT_EQ(c.castsActors, l.castActorShadows) << c.lightWhat;
        EXPECT_FALSE(l.lightMapped);
        EXPECT_EQ(c.blendMode, l.blendMode);
        // Compared by address: the light points at the shared default texture.
        EXPECT_EQ(&CBasicLightInfo::defaultOmniFalloffTexture, l.falloffTexture);
        EXPECT_EQ(&CBasicLightInfo::defaultSpotTexture, l.goboTexture);
        // The matrices were made: the world box is the light's box.
        EXPECT_EQ(CVector(-5, -4, -3), l.worldBox.min);
    }
}

TEST_F(DynamicLightQueue, Spots)
{
    textureStruct gobo;
    gobo.setName("pattern.tga");
    const CVector at(0, 5, 0);
    // A pitch of a quarter turn, which points the light's z axis along -y.
    const CEulerAngles down(1.5707964f, 0, 0);
    addSpotNextFrame(&at, &down, 36.0f, 20.0f, 0x00FF0000, &gobo, 0, true);
    // The short form takes no range or colour and falls back to 255 and white.
    addSpotNextFrame(&at, &down, 18.0f, nullptr, 1);
    ASSERT_EQ(2, gDynamicLightQueue->count);
    const CDynamicLightInfo& red = gDynamicLightQueue->lights[0];
    EXPECT_EQ(eLightSpot, red.lightType);
    EXPECT_EQ(20.0f, red.range);
    EXPECT_EQ(CVector(20, 20, 20), red.size);   // focal 36: half as wide as deep, twice
    EXPECT_EQ(&gobo, red.goboTexture);
    EXPECT_EQ(&CBasicLightInfo::defaultSpotFalloffTexture, red.falloffTexture);
    EXPECT_EQ(0, red.blendMode);
    EXPECT_NEAR(-1.0f, red.axes.getBodyZAxisInInertialSpace().y, 1e-5f);
    const CDynamicLightInfo& white = gDynamicLightQueue->lights[1];
    EXPECT_EQ(255.0f, white.range);
    EXPECT_EQ(0xFFFFFFFFu, white.colour);
    EXPECT_EQ(nullptr, white.goboTexture);
    EXPECT_EQ(1, white.blendMode);
    // The width is the range times 36 over the focal length: 255 * 36 / 18 = 510. The depth stays
    // at the range.
    EXPECT_EQ(CVector(510, 510, 255), white.size);
}

TEST(TextureDecalManager, KillUnlinksOneKind)
{
    CTextureDecalManager& m = *gTextureDecalManager;
    CTextureDecalManager::SDecal* d = m.decals;
    // Only the addresses matter, as marks of which decals are in use; the values are never read.
    int owners[3];
    d[0] = {&owners[0], &d[1]};
    d[1] = {&owners[1], nullptr};
    d[2] = {&owners[2], nullptr};
    // Kinds count from 1, so the head of a kind's list is at kind - 1.
    m.lists[2] = &d[0];   // kind 3
    m.lists[4] = &d[2];   // kind 5
    // None of these three may touch the two chains: 0 lies below the first kind, 4 has no decals
    // here, and 70000 becomes 4464 in 16 bits.
    m.kill(0);
    m.kill(4);
    m.kill(70000);        // beyond the kinds once taken as 16 bits
    EXPECT_EQ(&d[1], d[0].next);
    EXPECT_EQ(&owners[2], d[2].owner);
    // Unlinking clears both owner and next in each decal, so the walk has to fetch the next one
    // before clearing the link.
    m.kill(0x10003);      // kind 3 in its low 16 bits
    EXPECT_EQ(nullptr, d[0].next);
    EXPECT_EQ(nullptr, d[0].owner);
    EXPECT_EQ(nullptr, d[1].owner);
    EXPECT_EQ(&d[0], m.lists[2]);   // the head stays
    EXPECT_EQ(&owners[2], d[2].owner);
    // The manager is global, so the heads are cleared to keep these decals out of later walks.
    m.lists[2] = m.lists[4] = nullptr;
}

}   // namespace
