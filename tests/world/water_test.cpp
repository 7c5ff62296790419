// The ".wdf" reader with its refusals, the patch patterns and the far ring
// built from it, height queries over the repeating grid, the animation's
// wrap, the patch window's stitching, the fog wall's distance, and the lit
// pass drawing the water only where a room it shows can show it.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <memory>

#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "render/scene/display_list.h"
#include "render/scene/render_switches.h"
#include "render/scene_fixture.h"
#include "support/scene_level.h"
#include "support/apidll_recorder.h"
#include "support/set_builder.h"
#include "world/baseview.h"
#include "world/portal_set.h"
#include "world/skybox.h"
#include "world/water.h"
#include "world/water_writer.h"

namespace {

std::vector<u8> waterFile(u32 frames, u32 size, float scale = 0.5f, u32 framesPerSecond = 30)
{
    SWaterSource w;
    w.framesPerSecond = framesPerSecond;
    w.frameCount = frames;
    w.gridSize = size;
    w.heightScale = scale;
    w.samples.resize((size_t)frames * size * size);
    for (size_t i = 0; i < w.samples.size(); i++)
        w.samples[i] = (s8)(i * 7 % 200 - 100);
    std::vector<u8> out;
    writeWaterFile(out, w);
    return out;
}

bool loadWater(CWater& water, const std::vector<u8>& bytes, DynamicString& error)
{
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    return water.loadBinary(in, error);
}

class WaterTest : public testing::Test {
protected:
    void SetUp() override { gPortalSet->waterPresent = 1; }
    void TearDown() override
    {
        water.kill();
        gPortalSet->waterPresent = 0;
    }
    CWater water;
};

TEST_F(WaterTest, FilesOutsideTheFormatAreRefusedWithTheirReason)
{
    std::vector<u8> badMagic = waterFile(1, 4);
    badMagic[3] = '1';
    std::vector<u8> huge = waterFile(1, 4);
    huge[12] = 0xFF;
    huge[13] = 0xFF;
    huge[14] = 0xFF;
    huge[15] = 0x7F;
    huge[16] = 128;
    const std::vector<u8> whole = waterFile(2, 8);
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"wrong magic", badMagic, "Invalid WDF file.  WDF1 != WDF2"},
        {"N = 129", waterFile(1, 129), "from size(129) to Gen2 size(128)"},
        {"N = 0", waterFile(1, 0), "from size(0) to Gen2 size(128)"},
        {"no frames", waterFile(0, 8), "no frames"},
        {"0 frames a second", waterFile(1, 8, 0.5f, 0), "a frame rate of 0 a second is outside 1 to 1000"},
        {"a frame rate no water means", waterFile(1, 8, 0.5f, 2147483647),
         "a frame rate of 2147483647 a second is outside 1 to 1000"},
        {"more frames than memory", huge, "too many"},
        {"cut in the header", std::vector<u8>(whole.begin(), whole.begin() + 20), "header"},
        {"cut in the last frame", std::vector<u8>(whole.begin(), whole.end() - 1), "ends in frame 1 of 2"},
    };
    for (const Case& c : cases) {
        DynamicString error;
        EXPECT_FALSE(loadWater(water, c.bytes, error)) << c.what;
        EXPECT_NE(nullptr, strstr(error, c.reason)) << c.what << ": " << (const char*)error;
        EXPECT_EQ(0, water.getFrameCount()) << c.what;
    }
    DynamicString error;
    EXPECT_TRUE(loadWater(water, waterFile(1, 128), error)) << (const char*)error;
    EXPECT_EQ(128, water.getGridSize());
    water.kill();
    EXPECT_TRUE(loadWater(water, waterFile(1, 8, 0.5f, 1000), error)) << (const char*)error;
}

TEST_F(WaterTest, EveryPatchPatternStaysInsideItsPatchAndItsList)
{
    DynamicString error;
    ASSERT_TRUE(loadWater(water, waterFile(1, 16), error)) << (const char*)error;
    for (int level = 0; level < CWater::kLevels; level++) {
        const int n = 1 << level, vertices = (n + 1) * (n + 1);
        for (int mask = 0; mask < CWater::kMasks; mask++) {
            const SWaterPatch& p = CWater::pat[level][mask];
            EXPECT_LE(p.triangleCount * 3, 6 * n * n + 50) << level << "/" << mask;
            for (int i = 0; i < p.triangleCount * 3; i++)
                ASSERT_LT(p.indices[i], vertices) << level << "/" << mask << " index " << i;
            // Stitched or not, the triangles cover the patch's area, n x n
            // quads, with none degenerate. A single quad has no edge vertex
            // to skip: level 0 is only drawn unstitched.
            if (level == 0 && mask)
                continue;
            float area = 0.0f;
            for (int t = 0; t < p.triangleCount; t++) {
                const int a = p.indices[t * 3], b = p.indices[t * 3 + 1], c = p.indices[t * 3 + 2];
                const float ax = a % (n + 1), az = a / (n + 1), bx = b % (n + 1), bz = b / (n + 1);
                const float cx = c % (n + 1), cz = c / (n + 1);
                const float twice = (bx - ax) * (cz - az) - (bz - az) * (cx - ax);
                EXPECT_NE(0.0f, twice) << level << "/" << mask << " triangle " << t;
                area += (twice < 0 ? -twice : twice) * 0.5f;
            }
            EXPECT_FLOAT_EQ((float)(n * n), area) << level << "/" << mask;
        }
    }
}

TEST_F(WaterTest, TheRingLeavesAHoleForThePatchWindow)
{
    DynamicString error;
    ASSERT_TRUE(loadWater(water, waterFile(1, 8), error)) << (const char*)error;
    EXPECT_EQ(792, water.ringTriangleCount);
    EXPECT_EQ(441, water.ringVertexCount);
    // The hole spans -600..640: no triangle has all three corners inside it.
    for (int t = 0; t < water.ringTriangleCount; t++) {
        float cx = 0.0f, cz = 0.0f;
        for (int k = 0; k < 3; k++) {
            const SVertex& v = water.ringVertices[water.ringIndices[t * 3 + k]];
            cx += v.x / 3.0f;
            cz += v.z / 3.0f;
        }
        EXPECT_FALSE(cx > -600 && cx < 640 && cz > -600 && cz < 640) << "triangle " << t;
    }
    EXPECT_FLOAT_EQ(30.0f * 30.0f, CWater::lodLevel[4]);
    EXPECT_FLOAT_EQ(7680.0f * 7680.0f, CWater::lodLevel[0]);
}

TEST_F(WaterTest, HeightsInterpolateTheRepeatingGrid)
{
    SWaterSource w;
    w.gridSize = 4;
    w.heightScale = 0.5f;
    w.samples.assign(16, 0);
    w.samples[0] = 10;        // (x 0, z 0)
    w.samples[1] = 20;        // (x 1, z 0)
    w.samples[3] = 40;        // (x 3, z 0)
    w.samples[4] = -30;       // (x 0, z 1)
    std::vector<u8> bytes;
    writeWaterFile(bytes, w);
    DynamicString error;
    ASSERT_TRUE(loadWater(water, bytes, error)) << (const char*)error;
    water.setHeight(100.0f, 0.0f);
    struct Case {
        CVector p;
        float height;
    };
    const Case cases[] = {
        {CVector(0, 0, 0), 105.0f},            // on a grid point
        {CVector(2.5f, 0, 0), 110.0f},
        {CVector(1.25f, 0, 0), 107.5f},        // halfway: the mean
        {CVector(0, 0, 1.25f), 95.0f},
        {CVector(-2.5f, 0, 0), 120.0f},        // cell -2 at fraction 1: column 3, as cell -1 starts
        {CVector(-1.25f, 0, 0), 112.5f},       // between column 3 (40) and column 0
        {CVector(10.0f, 0, 0), 105.0f},        // cell 4 reads column 0
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.height, water.getDynamicHeight(&c.p), 1e-4f) << c.p.x << ", " << c.p.z;

    float h = -1.0f;
    EXPECT_TRUE(water.getHeight(CVector(0, 0, 0), nullptr));
    gWater = &water;
    EXPECT_TRUE(water.getHeight(CVector(0, 0, 0), &h));
    gWater = &ourWater;
    EXPECT_FLOAT_EQ(105.0f, h);
    gPortalSet->waterPresent = 0;
    h = -1.0f;
    EXPECT_FALSE(water.getHeight(CVector(0, 0, 0), &h));
    EXPECT_EQ(-1.0f, h);
}

TEST_F(WaterTest, TheAnimationAdvancesOneFrameACallAndWraps)
{
    DynamicString error;
    ASSERT_TRUE(loadWater(water, waterFile(3, 4), error)) << (const char*)error;
    const int expected[] = {1, 2, 0, 1};
    for (int frame : expected) {
        water.process(10.0f);
        EXPECT_EQ(frame, water.getCurrentFrame());
    }
}

TEST(WaterFogWall, StopsAtTheFarPlaneOrAt1024)
{
    struct Case {
        float fog, farClip, distance;
    };
    for (const Case& c : {Case{500, 2000, 500}, Case{3000, 2000, 1024}, Case{3000, 800, 800}})
        EXPECT_EQ(c.distance, waterFogWallDistance(c.fog, c.farClip)) << c.fog << " / " << c.farClip;
}

class WaterWindowTest : public SceneTest {
protected:
    void TearDown() override
    {
        water.kill();
        SceneTest::TearDown();
    }
    CWater water;
};

TEST_F(WaterWindowTest, PatchesStitchOnlyTheFinerSideOfALevelChange)
{
    DynamicString error;
    ASSERT_TRUE(loadWater(water, waterFile(1, 16), error)) << (const char*)error;
    // Looking ahead and down over the surface, so that near patches are fine
    // and far ones coarse.
    const CVector eye(20.0f, 20.0f, 20.0f);
    CMini3D::setNearFarClippingPlane(1.0f, 100000.0f);
    CMini3D::setViewPosition(eye);
    CMini3D::setViewOrientation(CEulerAngles(0.3f, 0.0f, 0.0f));
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    water.placeWindow(eye);
    EXPECT_EQ(-15, water.firstPatchX);
    EXPECT_EQ(8, water.cameraCellX);
    static SPatchInfo window[CWater::kWindowPatches * CWater::kWindowPatches];
    water.buildPatchWindow(eye, window);
    const int n = CWater::kWindowPatches;
    int stitched = 0, levelsSeen = 0;
    for (int r = 0; r < n; r++) {
        for (int c = 0; c < n; c++) {
            const SPatchInfo& p = window[r * n + c];
            if (!p.visible) {
                EXPECT_EQ(4, p.level);
                continue;
            }
            levelsSeen |= 1 << p.level;
            stitched += p.mask != 0;
            // Each stitched edge borders a coarser visible neighbour, and
            // every coarser neighbour is stitched against.
            const struct {
                int dr, dc, bit;
            } sides[] = {{-1, 0, 8}, {1, 0, 2}, {0, -1, 1}, {0, 1, 4}};
            for (const auto& s : sides) {
                const int rr = r + s.dr, cc = c + s.dc;
                if (rr < 0 || rr >= n || cc < 0 || cc >= n)
                    continue;
                const SPatchInfo& q = window[rr * n + cc];
                EXPECT_EQ(q.level < p.level, (p.mask & s.bit) != 0) << r << "," << c << " side " << s.bit;
            }
        }
    }
    EXPECT_GT(stitched, 0);
    EXPECT_EQ(0x1E, levelsSeen & 0x1E);   // levels 1 to 4 on screen
    // Behind the camera nothing is visible.
    EXPECT_EQ(0, window[0].visible);
}

}   // namespace

namespace {

class WaterOverSkyTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        bindRecordingEntries(recordingEntries(), 1);
        DynamicString error;
        ASSERT_TRUE(loadWater(water, waterFile(1, 8), error)) << (const char*)error;
        water.setHeight(10.0f, 0.0f);
        gPortalSet->setFog(200, 100, 50, 100.0f, 3000.0f, 1.0f, 0.0f);
    }
    void TearDown() override
    {
        water.kill();
        SceneTest::TearDown();
    }
    std::vector<std::string> drawFrom(float eyeY)
    {
        CMini3D::setNearFarClippingPlane(1.0f, 2000.0f);
        CMini3D::setViewPosition(CVector(0.0f, eyeY, 0.0f));
        takeRecordedCalls();
        water.renderOverSkyBox();
        return takeRecordedCalls();
    }
    CWater water;
};

TEST_F(WaterOverSkyTest, AboveTheSurfaceAPlaneOfFogUnderItBlackAFogWallAndADepthClear)
{
    struct Case {
        float eyeY;
        bool under;        // the eye at the surface counts as under it
        float planeY;      // h + half the clamped height difference
    };
    const Case cases[] = {{20.0f, false, 5.0f}, {40.0f, false, 0.0f}, {10.0f, true, 10.0f}, {0.0f, true, 15.0f}};
    for (const Case& c : cases) {
        const std::vector<std::string> calls = drawFrom(c.eyeY);
        std::vector<std::string> draws;
        for (const std::string& line : calls)
            if (line.rfind("polyList", 0) == 0 || line.rfind("clear", 0) == 0 || line.rfind("setDestBlend", 0) == 0)
                draws.push_back(line.substr(0, line.find('(')) + (line.rfind("setDestBlend", 0) == 0 ? line.substr(12) : ""));
        const std::vector<std::string> expected =
            c.under ? std::vector<std::string>{"setDestBlend(1)", "polyListD3DL", "setDestBlend(0)", "polyListD3DL", "clear"}
                    : std::vector<std::string>{"polyListD3DL"};
        EXPECT_EQ(expected, draws) << c.eyeY;
        EXPECT_NE(c.under, std::find(calls.begin(), calls.end(), "clear(2,0x00000000)") == calls.end()) << c.eyeY;
        const SD3DLVertex* v = (const SD3DLVertex*)CMini3D::tempVertexBuffer;
        if (c.under) {
            // The fog wall across the view at 1024: the fog's 3000 lies past
            // the far plane of 2000, which lies past 1024.
            EXPECT_FLOAT_EQ(1024.0f, v[0].z) << c.eyeY;
            EXPECT_EQ(0xFFC86432u, v[0].color) << c.eyeY;
        } else {
            EXPECT_FLOAT_EQ(c.planeY, v[0].y) << c.eyeY;
            EXPECT_EQ(0xFFC86432u, v[0].color) << c.eyeY;
            EXPECT_FLOAT_EQ(-1280.0f, v[0].x);
            EXPECT_FLOAT_EQ(2560.0f / 20.0f, v[0].v);
        }
    }
}

}   // namespace

namespace {

class WaterReflectionTest : public WaterOverSkyTest {
protected:
    void SetUp() override
    {
        WaterOverSkyTest::SetUp();
        // One room under the sky, in a set with the fog above.
        CSetBuilder builder;
        ASSERT_EQ(0, builder.addRoom("outside", CBoundingBox3D(CVector(-100, -100, -100), CVector(100, 100, 100))));
        builder.room(0).sky = true;
        builder.room(0).skyLayer = 4;
        builder.set.fogColour[0] = 200;
        builder.set.fogColour[1] = 100;
        builder.set.fogColour[2] = 50;
        builder.set.fogNear = 100.0f;
        builder.set.fogFar = 3000.0f;
        builder.set.fogMax = 1.0f;
        ASSERT_NO_FATAL_FAILURE(loadTestSet(builder));
        gPortalSet->visibleRoomCount = 1;
        gPortalSet->visibleRooms[0] = 0;
        ASSERT_EQ(1, gSkyBox->SetLayerType(0, eSkyBoxLayerStarField));
        gSkyBox->getLayer(0)->GetStars()->starCount = 0;
        list.reset(new CDisplayList);
        list->reset();
    }
    void TearDown() override
    {
        gSkyBox->reset();
        gPortalSet->unload();
        WaterOverSkyTest::TearDown();
    }
    // The reflection's clears, and whether the sky's camera was set up.
    std::vector<std::string> reflectFrom(float eyeY, bool* skyDrawn)
    {
        CDisplayListScene& scene = list->scenes[0];
        scene.setProjection(0, 1.0f, 1.0f, 1.0f, 1000.0f);
        scene.setView(CVector(0.0f, eyeY, 0.0f), kMatrixIdentity);
        scene.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
        takeRecordedCalls();
        water.setupFakeReflectionRenderTexture(*list, &scene);
        std::vector<std::string> clears;
        *skyDrawn = false;
        for (const std::string& line : takeRecordedCalls()) {
            if (line.rfind("clear(", 0) == 0)
                clears.push_back(line);
            if (line.rfind("enableCulling(1)", 0) == 0)
                *skyDrawn = true;   // the mirrored sky turns the other faces away
        }
        return clears;
    }
    std::unique_ptr<CDisplayList> list;
};

TEST_F(WaterReflectionTest, TheSkyIsMirroredOnlyFromAtOrAboveTheSurface)
{
    struct Case {
        float eyeY;
        bool emptySky;
        bool mirrored;
    };
    const Case cases[] = {{20.0f, false, true}, {10.0f, false, true}, {9.0f, false, false}, {20.0f, true, false}};
    for (const Case& c : cases) {
        if (c.emptySky)
            gSkyBox->reset();
        bool skyDrawn;
        const std::vector<std::string> clears = reflectFrom(c.eyeY, &skyDrawn);
        EXPECT_EQ(c.mirrored, skyDrawn) << c.eyeY;
        ASSERT_FALSE(clears.empty()) << c.eyeY;
        EXPECT_EQ(c.mirrored ? "clear(25,0xFF000000)" : "clear(25,0xFF7F7F7F)", clears[0]) << c.eyeY;
    }
    EXPECT_EQ(0, CMini3D::renderToTextureFlag);
}

}   // namespace

namespace {

// The view's lit pass over the corridor (rooms from y -5 to 5) with the
// level's water: drawn only where a room the view shows can show it.
class WaterSeenTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(buildCorridorLevel());
        DynamicString error;
        // Waves of at most one unit either way.
        ASSERT_TRUE(loadWater(*gWater, waterFile(2, 8, 0.01f), error)) << (const char*)error;
        gPortalSet->waterPresent = 1;
        gPortalSet->fogOn = 0;
        bindRecordingEntries(recordingEntries(), 1);
        list.reset(new CDisplayList);
        view.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
        view.focalLength = 18.0f;
    }
    void TearDown() override
    {
        gWater->kill();
        gPortalSet->waterPresent = 0;
        gPortalSet->unload();
        gRenderGlobalWater = true;
        SceneTest::TearDown();
    }
    // The view from the origin, looking along +z at the pitch given.
    void look(float pitch)
    {
        list->reset();
        view.angles = CEulerAngles(pitch, 0.0f, 0.0f);
        view.setupViewSettings(*list);
        view.computeVisibility(*list);
        takeRecordedCalls();
    }
    // The drawing calls (clears, primitives, render textures) of the lit
    // pass, with the water switched on or off.
    std::vector<std::string> litPass(float pitch, bool waterSwitch)
    {
        look(pitch);
        gRenderGlobalWater = waterSwitch;
        view.renderLitSceneGen2(*list, &list->scenes[0]);
        gRenderGlobalWater = true;
        return drawingCalls();
    }
    static std::vector<std::string> drawingCalls()
    {
        static const char* const kDrawing[] = {"clear(", "polyList", "quadList", "triList", "RenderToTexture(",
                                              "copyBackBuffer", "drawPixels", "drawSprite"};
        std::vector<std::string> out;
        for (const std::string& call : takeRecordedCalls())
            for (const char* kind : kDrawing)
                if (call.find(kind) != std::string::npos) {
                    out.push_back(call);
                    break;
                }
        return out;
    }
    std::unique_ptr<CDisplayList> list;
    CBaseView view;
};

TEST_F(WaterSeenTest, DrawnOnlyWhenAVisibleRoomCanShowTheSurface)
{
    struct Case {
        float height;
        bool nearRoomSky;
        float pitch;   // positive looks down
        bool drawn;
    };
    const Case cases[] = {
        {0.0f, false, 0.0f, true},     // across every room the view shows
        {-8.0f, false, 0.0f, false},   // under every floor, the waves' reach too
        {-8.0f, true, 0.0f, false},    // under the floor of a room open to the sky as well
        {8.0f, false, 0.0f, false},    // above the ceilings of closed rooms
        {8.0f, true, 0.0f, true},      // above them, where the near room is open to the sky
        {-3.0f, false, -1.57f, false}, // in the rooms, but the view looks straight up
        {-3.0f, false, 0.5f, true},    // the same, looking down at it
    };
    for (const Case& c : cases) {
        gWater->setHeight(c.height, 0.0f);
        gPortalSet->getRoom(kRoomNear)->sky = c.nearRoomSky;
        const std::vector<std::string> without = litPass(c.pitch, false);
        const std::vector<std::string> with = litPass(c.pitch, true);
        std::vector<std::string> expected = without;
        if (c.drawn) {
            // The lit pass as it always drew the water: the frame's clear
            // and the opaque pass, the water's reflection texture, patches
            // and ring, then the transparent pass.
            look(c.pitch);
            CDisplayListScene* scene = &list->scenes[0];
            gPortalSet->applyFog();
            SDisplayListCallbackInfo info;
            view.resetCallbackInfo(info, *list, scene, eRenderModeDefault, nullptr);
            gPortalSet->clearDisplayList(&info, true);
            info.setRenderOptions(list->renderOptions);
            info.applyBasicLightingState();
            view.renderLitSceneOpaqueGen2(*list, scene, info);
            gWater->render(*list, scene);
            view.renderLitSceneTransparentGen2(*list, scene, info);
            expected = drawingCalls();
            ASSERT_GT(expected.size(), without.size() + 10) << c.height;
            EXPECT_EQ("beginRenderToTexture(0,0)", expected[without.size()]) << c.height;
        }
        EXPECT_EQ(expected, with) << c.height << " " << c.pitch;
    }
}

}   // namespace
