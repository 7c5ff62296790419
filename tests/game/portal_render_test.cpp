// The level's render state: fog and ambient with their ramps and limits, the
// potentially-visible-set test, the moon handed to the display list, the
// lighting-probe lookup, the volumetric fog and the visible rooms of the
// room streaming.
#include <memory>
#include <string>

#include "console/host.h"
#include "core/math/mathutil.h"
#include "core/text/woxstring.h"
#include "render/resources/texture_cache.h"
#include "render/scene/display_list.h"
#include "render/scene/warning_timer.h"
#include "render/scene_fixture.h"
#include "support/scene_level.h"
#include "support/set_builder.h"
#include "support/texture_fixture.h"
#include "world/portal_set.h"

namespace {

class PortalRender : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(buildCorridorLevel());
        level.setFog(0, 0, 0, 0.0f, 255.0f, 1.0f, 0.0f);
        level.setAmbientLight(0, 0, 0, 0);
        level.fogOn = level.fogAllowed = 1;
    }
    void TearDown() override
    {
        level.volFogOn = 0;
        level.volFogCount = 1000;
        level.unload();
        SceneTest::TearDown();
    }
    // Starts the clamp message's second afresh, whatever came before.
    void advanceSecondsAndClampOnce()
    {
        hostAdvanceClock((s64)2 * CWarningTimer::kOneSecond * 51);
        captureReport([&] { level.setFog(-1, -1, -1, -1, -1, 2.0f, 0.0f); });
    }
    CPortalSet& level = *gPortalSet;
};

TEST_F(PortalRender, FogRampsToItsTarget)
{
    level.setFog(100, 50, 0, 10.0f, 100.0f, 0.5f, 0.0f);
    level.setFog(200, 250, 10, 20.0f, 300.0f, 1.0f, 2.0f);
    EXPECT_EQ(100, level.currentFog.red);
    EXPECT_EQ(2.0f, level.fogRampTime);
    // Each step moves a quarter, a third, a half of the way, then arrives.
    struct Step {
        float ramp;
        int red;
        float end;
    };
    const Step steps[] = {{1.5f, 125, 150.0f}, {1.0f, 150, 200.0f}, {0.5f, 175, 250.0f}, {0.0f, 200, 300.0f}};
    for (const Step& s : steps) {
        level.process(0.5f);
        EXPECT_FLOAT_EQ(s.ramp, level.fogRampTime);
        EXPECT_EQ(s.red, level.currentFog.red);
        EXPECT_FLOAT_EQ(s.end, level.currentFog.endDistance);
    }
    EXPECT_EQ(250, level.currentFog.green);
    EXPECT_FLOAT_EQ(1.0f, level.currentFog.maxValue);

    // Negative values leave the target as it is; no ramp applies it at once.
    level.setFog(7, 8, 9, 1.0f, 2.0f, 0.25f, 5.0f);
    level.setFog(-1, -1, -1, -1.0f, -1.0f, -1.0f, 0.0f);
    EXPECT_EQ(7, level.currentFog.red);
    EXPECT_EQ(9, level.targetFog.blue);
    EXPECT_FLOAT_EQ(0.25f, level.currentFog.maxValue);
    EXPECT_EQ(0.0f, level.fogRampTime);
    int r, g, b;
    float begin, end, maxValue;
    level.getFog(&r, &g, &b, &begin, &end, &maxValue);
    EXPECT_EQ(8, g);
    EXPECT_EQ(2.0f, end);
}

TEST_F(PortalRender, FogLimits)
{
    // A colour is truncated on the way and limited at the end of the step;
    // the end distance never comes before the beginning.
    level.setFog(0, 0, 0, 50.0f, 60.0f, 1.0f, 0.0f);
    level.targetFog = SLevelFog{300, -40, 3, 80.0f, 10.0f, 1.0f};
    level.fogRampTime = 1.0f;
    level.process(0.5f);
    EXPECT_EQ(150, level.currentFog.red);
    EXPECT_EQ(0, level.currentFog.green);
    EXPECT_EQ(1, level.currentFog.blue);
    EXPECT_FLOAT_EQ(65.0f, level.currentFog.beginDistance);
    EXPECT_FLOAT_EQ(65.0f, level.currentFog.endDistance);
    level.process(1.0f);
    EXPECT_EQ(255, level.currentFog.red);
    EXPECT_EQ(0, level.currentFog.green);

    // maxValue above 1 is stored as 1, every time; the message is paced.
    advanceSecondsAndClampOnce();
    struct Step {
        s64 units;
        bool prints;
    };
    const Step steps[] = {{0, false}, {CWarningTimer::kOneSecond, true}, {10, false}};
    for (const Step& s : steps) {
        hostAdvanceClock(s.units * 51);
        const std::string out = captureReport([&] { level.setFog(-1, -1, -1, -1, -1, 2.0f, 0.0f); });
        EXPECT_EQ(1.0f, level.targetFog.maxValue);
        EXPECT_EQ(s.prints, out.find("CPortalSet::setFog - Clamping maxValue of 2.000000 to 1.0\n") !=
                                std::string::npos)
            << out;
    }
}

TEST_F(PortalRender, AmbientRampsAndRooms)
{
    level.setAmbientLight(0.2f, 0.4f, 0.6f, 0.0f);
    level.setAmbientLight(1.4f, -1.0f, 0.0f, 1.0f);
    level.process(0.25f);
    EXPECT_FLOAT_EQ(0.5f, level.currentAmbient.red);
    EXPECT_FLOAT_EQ(0.4f, level.currentAmbient.green);
    EXPECT_FLOAT_EQ(0.45f, level.currentAmbient.blue);
    level.process(1.0f);
    EXPECT_FLOAT_EQ(1.0f, level.currentAmbient.red);   // 1.4, limited by the step
    EXPECT_FLOAT_EQ(1.4f, level.targetAmbient.red);
    level.setMoonAmbient(0.1f, 0.2f, 0.3f);
    level.getRoom(kRoomFar)->outdoor = 1;
    struct Case {
        int room;
        float r;
    };
    const Case cases[] = {{kRoomNear, 1.0f}, {kRoomFar, 0.1f}};
    for (const Case& c : cases) {
        float r, g, b;
        level.getAmbientForRoom(c.room, &r, &g, &b);
        EXPECT_FLOAT_EQ(c.r, r) << c.room;
    }
}

TEST_F(PortalRender, ApplyFog)
{
    level.setFog(255, 128, 0, 10.0f, 100.0f, 0.75f, 0.0f);
    level.applyFog();
    EXPECT_EQ(1, CMini3D::fogFlag);
    EXPECT_EQ(10.0f, CMini3D::fogMin);
    EXPECT_EQ(100.0f, CMini3D::fogMax);
    EXPECT_EQ(0x00FF8000, CMini3D::getFogColor());
    level.fogAllowed = 0;
    level.applyFog();
    EXPECT_EQ(0, CMini3D::fogFlag);
    EXPECT_EQ(1e30f, CMini3D::fogMax);
    EXPECT_EQ(0.0f, CMini3D::fogMaxValue);
    EXPECT_EQ(0x00FF8000, CMini3D::getFogColor());
}

TEST_F(PortalRender, PotentiallyVisibleSets)
{
    EXPECT_TRUE(level.canPossiblySeeRoomFromOtherRoom(kRoomNear, kRoomFar));
    EXPECT_FALSE(level.canPossiblySeeRoomFromOtherRoom(-1, kRoomFar));
    EXPECT_FALSE(level.canPossiblySeeRoomFromOtherRoom(4, kRoomFar));
    // The side room seeing nothing.
    CSetBuilder builder;
    ASSERT_NO_FATAL_FAILURE(corridorSet(builder));
    ASSERT_TRUE(builder.setRoomPvs(kRoomSide, {}));
    ASSERT_NO_FATAL_FAILURE(loadTestSet(builder));
    EXPECT_TRUE(level.canPossiblySeeRoomFromOtherRoom(kRoomSide, kRoomSide));
    EXPECT_FALSE(level.canPossiblySeeRoomFromOtherRoom(kRoomSide, kRoomNear));
    level.largeAllOutdoorSetFlag = 1;
    EXPECT_TRUE(level.canPossiblySeeRoomFromOtherRoom(kRoomSide, kRoomSide));
    EXPECT_EXIT(level.canPossiblySeeRoomFromOtherRoom(kRoomSide, kRoomNear), testing::ExitedWithCode(kHostExitFatal),
                "You should not use the largeAllOutdoorSetFlag without defining USE_ALL_OUTDOOR_PVS!");
    level.largeAllOutdoorSetFlag = 0;
}

TEST_F(PortalRender, TheMoon)
{
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    struct Case {
        CVector direction;
        int colour[3];
        u32 lightColour;
        float intensity;
        CVector position;
    };
    // The level's box is x -10..30, y -5..5, z -5..55.
    const Case cases[] = {
        {CVector(0, 0, 0), {0, 0, 0}, 0, 0.0f, CVector(10, 0, 25)},
        {CVector(0, -2, 0), {255, 0, 0}, 0xFF0000, 1.0f, CVector(10, 5, 25)},
        {CVector(1, -1, 0), {0, 255, 255}, 0x00B4B4, 1.4142135f, CVector(-10, 5, 25)},
    };
    for (const Case& c : cases) {
        level.setMoonDir(c.direction);
        level.setMoonColor(c.colour[0], c.colour[1], c.colour[2]);
        level.moonLightsActors = 1;
        level.getMoon(*list);
        const CActiveLightInfo& moon = list->moonLight;
        EXPECT_STREQ("moon", moon.name);
        EXPECT_EQ(eLightDirectional, moon.lightType);
        EXPECT_EQ(c.lightColour, moon.colour);
        EXPECT_NEAR(c.intensity, moon.intensity, 1e-5f);
        EXPECT_TRUE(moon.lightActorFlag);
        EXPECT_FALSE(moon.lightSetFlag);
        EXPECT_TRUE(moon.castActorShadows);
        EXPECT_EQ(32767.0f, moon.range);
        EXPECT_NEAR(c.position.x, moon.position.x, 1e-3f);
        EXPECT_NEAR(c.position.y, moon.position.y, 1e-3f);
        EXPECT_NEAR(c.position.z, moon.position.z, 1e-3f);
        // The light's forward axis is the way the moonlight travels, and a
        // moon without a direction points down.
        CVector forward = c.direction;
        forward.normalize();
        if (forward.lengthSq() == 0.0f)
            forward = CVector(0, -1, 0);
        const CVector z = moon.axes.getBodyZAxisInInertialSpace();
        EXPECT_NEAR(forward.x, z.x, 1e-5f);
        EXPECT_NEAR(forward.y, z.y, 1e-5f);
        EXPECT_NEAR(forward.z, z.z, 1e-5f);
    }
    level.setMoonDir(CVector(0, 0, 0));
    EXPECT_EQ(CVector(0, 0, 0), level.moonDirection);
}

TEST_F(PortalRender, LightingProbes)
{
    CSetBuilder builder;
    ASSERT_NO_FATAL_FAILURE(corridorSet(builder));
    CLightingProbe probe;
    // A picture streams with one probe of one room: each named probe has its own.
    int pictures = 0;
    auto addProbe = [&](const CVector& p, bool named) {
        probe.position = p;
        const std::string n = std::to_string(pictures++);
        probe.cubeTexture.texture.setName(named ? ("cube_" + n).c_str() : "");
        probe.envTexture.texture.setName(named ? ("env_" + n).c_str() : "");
        return builder.addProbe(probe);
    };
    const int near0 = addProbe(CVector(-5, 0, 0), true);
    const int near1 = addProbe(CVector(5, 0, 10), true);
    const int far0 = addProbe(CVector(0, 0, 40), false);
    const int far1 = addProbe(CVector(0, 0, 50), false);
    const int middle0 = addProbe(CVector(0, 0, 20), true);
    ASSERT_TRUE(builder.addProbeToRoom(kRoomNear, near0));
    ASSERT_TRUE(builder.addProbeToRoom(kRoomNear, near1));
    ASSERT_TRUE(builder.addProbeToRoom(kRoomFar, far0));
    ASSERT_TRUE(builder.addProbeToRoom(kRoomFar, far1));
    ASSERT_TRUE(builder.addProbeToRoom(kRoomMiddle, middle0));
    // The side room is next to the middle one through its doorway; the near
    // room is said to be next to the side room as well.
    builder.room(kRoomNear).adjacentRooms.push_back(kRoomSide);
    ASSERT_NO_FATAL_FAILURE(loadTestSet(builder));
    struct Case {
        const char* what;
        CVector p;
        int room;
        int probe;   // -1: none
    };
    const Case cases[] = {
        {"nearest in its room", CVector(4, 0, 8), -1, near1},
        {"the other one", CVector(-4, 0, 1), kRoomNear, near0},
        {"unqualified ones in their room, the first", CVector(0, 0, 49), -1, far0},
        {"a room without probes looks next door", CVector(20, 0, 20), -1, middle0},
        {"outside every room", CVector(0, 0, 500), -1, -1},
    };
    for (const Case& c : cases) {
        const CLightingProbe* found = level.findLightingProbeForPoint(c.p, c.room);
        EXPECT_EQ(c.probe < 0 ? nullptr : level.getLightingProbe(c.probe), found) << c.what;
    }
    level.getRoom(kRoomSide)->adjacentRoomCount = 0;
    EXPECT_EQ(nullptr, level.findLightingProbeForPoint(CVector(20, 0, 20), -1));

}

TEST_F(PortalRender, ProbesSampleTheTexelOfTheirCubeADirectionPointsAt)
{
    // Each texel tells its face and place: 0xFF000000 | face << 16 | v << 8 | u.
    u32 texels[96];
    for (int f = 0; f < 6; f++)
        for (int v = 0; v < 4; v++)
            for (int u = 0; u < 4; u++)
                texels[f * 16 + v * 4 + u] = 0xFF000000u | (u32)f << 16 | (u32)v << 8 | (u32)u;
    CLightingProbe probe;
    EXPECT_EQ(0u, probe.sampleAmbient(CVector(1, 0, 0))) << "no cube texture in memory";
    cacheCubeTexture("cube_probe", texels);
    probe.cubeTexture.texture.setName("cube_probe");
    struct Case {
        CVector direction;
        int face, u, v;
    };
    const Case cases[] = {
        {CVector(0, 0, 0), 0, 2, 2},        // zero: face 0 at its centre
        {CVector(2, 0, 0), 0, 2, 2},
        {CVector(1, 0.9f, -0.9f), 0, 3, 3},  // s = -z, t = y
        {CVector(-1, -0.9f, 0.9f), 1, 3, 0}, // s = z
        {CVector(0, 1, 0.9f), 2, 2, 0},      // t = -z
        {CVector(0.5f, -1, 0), 3, 2, 2},
        {CVector(0.5f, 0, 1), 4, 2, 2},
        {CVector(0.5f, 0, -1), 5, 1, 2},     // s = -x
        {CVector(1, 1, 0), 0, 2, 3},         // a tie goes to x
        {CVector(0, 1, 1), 2, 2, 0},         // and y before z
    };
    for (const Case& c : cases)
        EXPECT_EQ(0xFF000000u | (u32)c.face << 16 | (u32)c.v << 8 | (u32)c.u, probe.sampleAmbient(c.direction))
            << c.direction.x << " " << c.direction.y << " " << c.direction.z;
    killTexture();
}

TEST_F(PortalRender, VolumetricFog)
{
    level.volFogOn = 1;
    level.volFogCount = 5000;
    level.volFogVelocity = CVector(30, 0, -100);
    gRandomNumber = 12345;
    // The fog caches its texture, which the test disc does not have.
    initTexture(16);
    DynamicString error;
    std::string out;
    out = captureReport([&] { ASSERT_TRUE(level.initScene(error)); });
    EXPECT_NE(std::string::npos, out.find("**WARNING** No volumetric fog texture: ")) << out;
    EXPECT_EQ(4000, level.volFogCount);
    const CVector* sprites = CPortalSet::getVolFogPositions();
    ASSERT_NE(nullptr, sprites);
    // Three draws place a sprite in the level's box (x -10..30, y -5..5,
    // z -5..55); the fourth is its speed.
    gRandomNumber = 12345;
    const float x = -10.0f + (40.0f * (float)randomStep()) * 0x1p-31f;
    const float y = -5.0f + (10.0f * (float)randomStep()) * 0x1p-31f;
    EXPECT_EQ(x, sprites[0].x);
    EXPECT_EQ(y, sprites[0].y);
    // Drifting keeps the sprites in the box, wrapping at its sides.
    const CVector first = sprites[0];
    for (int step = 0; step < 10; step++)
        level.processVolFog(0.5f);
    const CBoundingBox3D& box = level.getBoundingBox();
    for (int i = 0; i < level.volFogCount; i++) {
        ASSERT_TRUE(sprites[i].x >= box.min.x && sprites[i].x <= box.max.x) << i;
        ASSERT_TRUE(sprites[i].z >= box.min.z && sprites[i].z <= box.max.z) << i;
    }
    // 150 along x is 30 past three widths of 40; 500 back along z is 20 past
    // eight depths of 60.
    float wrappedX = first.x + 30.0f;
    while (wrappedX > box.max.x)
        wrappedX -= 40.0f;
    EXPECT_NEAR(wrappedX, sprites[0].x, 1e-3f);
    level.freeRoomMemory();
    EXPECT_EQ(nullptr, CPortalSet::getVolFogPositions());
    level.volFogOn = 0;
    level.initVolFog();
    EXPECT_EQ(nullptr, CPortalSet::getVolFogPositions());
    killTexture();
}

TEST_F(PortalRender, VisibleRoomsForStreaming)
{
    CMini3D::setViewPosition(CVector(0, 0, 0));
    level.processStreamingGeometry(true);
    EXPECT_EQ(kRoomNear, level.visibilityRoom);
    ASSERT_EQ(3, level.visibleRoomCount);
    EXPECT_EQ(kRoomFar, level.visibleRooms[2]);
    const CVector inSide(20, 0, 25);
    level.computeVisibleRoomList(&inSide, 0);
    EXPECT_EQ(kRoomSide, level.visibilityRoom);
    EXPECT_EQ(kRoomSide, level.visibleRooms[0]);
}

}   // namespace
