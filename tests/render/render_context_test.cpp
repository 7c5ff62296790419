// Render options and contexts: the lighting modes and the switches that go
// with them, a context's defaults and blends, the shadow method of a light,
// and the blends the back end is actually given.
#include "console/host.h"
#include "platform/gx/wiirend.h"
#include "render/scene/light_info.h"
#include "render/scene/render_context.h"
#include "scene_fixture.h"

namespace {

// Mode numbers without a mode of their own (3, 4 and -1 here) fall back to level lighting.
// Choosing a mode also rewrites the switches that depend on it, so a caller who wants a different
// value has to set it after setLightingMode.
TEST(RenderOptions, LightingModes)
{
    struct Case {
        int mode;
        ELightingMode stored;
        bool fixedLighting, skipLightMappedLights, probeAmbient;
    };
    const Case cases[] = {
        {0, eLightingModeLevel, false, true, false},
        {1, eLightingModeBasic, true, false, false},
        {2, eLightingModeUnlit, true, false, false},
        {3, eLightingModeLevel, false, true, false},
        {4, eLightingModeLevel, false, true, false},
        {5, eLightingModeProbes, false, true, true},
        {-1, eLightingModeLevel, false, true, false},
    };
    for (const Case& c : cases) {
        SRenderOptions o;
        o.setDefaults();
        // Both fields start with values the setter must replace: the generation has to return to 2
        // and the room lights have to come on again.
        o.lightingGeneration = 3;
        o.useRoomLights = false;
        o.setLightingMode(c.mode);
        EXPECT_EQ(c.stored, o.lightingMode) << c.mode;
        EXPECT_EQ(c.fixedLighting, o.fixedLighting) << c.mode;
        EXPECT_EQ(c.skipLightMappedLights, o.skipLightMappedLights) << c.mode;
        EXPECT_EQ(c.probeAmbient, o.probeAmbient) << c.mode;
        EXPECT_EQ(2, o.lightingGeneration) << c.mode;
        EXPECT_TRUE(o.useRoomLights) << c.mode;
    }
}

TEST(RenderContext, ResetAndBlends)
{
    SRenderContext c;
    // Fills the context with a nonzero pattern first, so a checked field that reset() forgets
    // would show up instead of passing by being zero already.
    memset(&c, 0x5A, sizeof c);
    c.reset();
    EXPECT_EQ(eRenderModeDefault, c.renderMode);
    EXPECT_EQ(nullptr, c.light);
    EXPECT_EQ(nullptr, c.mirror);
    EXPECT_EQ(nullptr, c.moonLight);
    EXPECT_EQ(eLightingModeLevel, c.options.lightingMode);
    EXPECT_TRUE(c.options.skipLightMappedLights);
    EXPECT_TRUE(c.options.usePortalVisibility);
    EXPECT_TRUE(c.options.postProcessMainScene);
    EXPECT_FALSE(c.options.seeThrough);
    EXPECT_FALSE(c.options.showDoorways);
    EXPECT_EQ(0, c.options.collisionGeometryMode);
    EXPECT_EQ(0, c.depthPassBlend);
    EXPECT_EQ(0, c.lightPassBlend);
    EXPECT_EQ(62, c.defaultBlend);

    struct Case {
        const char* what;
        int lightingMode;
        int generation;
        int blends[6];
    };
    // Level and probe lighting give the class slots in pairs 66, 67 and 50, while the two fixed
    // lighting modes put 50 in all six. The last row expects 50 only because the context was left
    // unlit beforehand.
    const Case cases[] = {
        {"level lighting", 0, 2, {66, 66, 67, 67, 50, 50}},
        {"basic lighting", 1, 2, {50, 50, 50, 50, 50, 50}},
        {"unlit", 2, 2, {50, 50, 50, 50, 50, 50}},
        {"probes", 5, 2, {66, 66, 67, 67, 50, 50}},
        // Another generation leaves the blends as they were (the unlit ones).
        {"generation 3", 0, 3, {50, 50, 50, 50, 50, 50}},
    };
    for (const Case& k : cases) {
        SRenderOptions o;
        o.setDefaults();
        o.setLightingMode(k.lightingMode);
        o.lightingGeneration = k.generation;
        // Cleared so that the 62 expected below must have been written by setRenderOptions, which
        // happens even in the generation 3 row.
        c.defaultBlend = eMultiTextureBlendNone;
        c.setRenderOptions(o);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(k.blends[i], c.geometryClassBlend[i]) << k.what << " class slot " << i;
        EXPECT_EQ(62, c.defaultBlend) << k.what;
        EXPECT_EQ(k.lightingMode == 1 || k.lightingMode == 2, c.options.fixedLighting) << k.what;
        // Puts the slots back to 50 after each row. Without this the generation 3 row would find
        // the 66 and 67 of the probe row and fail.
        SRenderOptions unlit;
        unlit.setDefaults();
        unlit.setLightingMode(2);
        c.setRenderOptions(unlit);
    }
}

// The method is 3 when a light both lights and casts for the set or the actors, and 0 as soon as
// something rules shadows out: a light map, nothing lit, nothing cast, a two-way spot, or basic or
// probe lighting.
TEST(RenderOptions, ShadowMethodOfALight)
{
    CBasicLightInfo l;
    struct Case {
        const char* what;
        int lightingMode;
        int type;
        bool lightsSet, lightsActors, castsSet, castsActors, lightMapped;
        int method;
    };
    const Case cases[] = {
        {"casting, not light-mapped", 0, 1, true, true, true, false, false, 3},
        {"light-mapped", 0, 1, true, true, true, true, true, 0},
        {"lights nothing", 0, 1, false, false, true, true, false, 0},
        {"casts nothing", 0, 0, true, true, false, false, false, 0},
        {"a two-way spot", 0, 3, true, true, true, true, false, 0},
        {"directional, actors only", 0, 2, false, true, false, true, false, 3},
        {"basic lighting", 1, 0, true, true, true, true, false, 0},
        {"probes", 5, 0, true, true, true, true, false, 0},
    };
    for (const Case& c : cases) {
        // One light object serves all the rows, so it goes back to its defaults before the fields
        // of the row are set.
        l.setDefaults();
        l.lightType = (ELightType)c.type;
        l.lightSetFlag = c.lightsSet;
        l.lightActorFlag = c.lightsActors;
        l.castSetShadows = c.castsSet;
        l.castActorShadows = c.castsActors;
        l.lightMapped = c.lightMapped;
        SRenderOptions o;
        o.setDefaults();
        o.setLightingMode(c.lightingMode);
        EXPECT_EQ(c.method, o.getLightShadowMethod(&l)) << c.what;
    }
}

// The blends a context may hold reach the back end as numbers it draws:
// selecting 44 or 62 as they stand would stop the game.
class RenderContextBlends : public SceneTest {};

TEST_F(RenderContextBlends, EveryContextBlendIsOneTheBackEndDraws)
{
    // Each fatal call runs in a child process that exits, so the state of this process is
    // untouched for the table below.
    EXPECT_EXIT(APIDLLsetMultiTextureBlend(44), testing::ExitedWithCode(kHostExitFatal),
                "Unsupported multitexture blend mode: 44!");
    EXPECT_EXIT(APIDLLsetMultiTextureBlend(62), testing::ExitedWithCode(kHostExitFatal),
                "Unsupported multitexture blend mode: 62!");
    struct Case {
        int blend;
        int drawn;
    };
    // The named context blends map to a number that can be drawn, plain ones such as 23 pass
    // through unchanged, and an unknown one such as 12345 becomes 0.
    const Case cases[] = {
        {eMultiTextureBlendNone, 0}, {eMultiTextureBlendDepth, 0}, {eMultiTextureBlendLit, 50},
        {eMultiTextureBlendDefault, 50}, {eMultiTextureBlendLightMapped, 66}, {eMultiTextureBlendVertexLit, 67},
        {2, 2}, {4, 4}, {23, 23}, {46, 46}, {12345, 0},
    };
    bindRecordingEntries(recordingEntries(), 1);
    for (const Case& c : cases) {
        EXPECT_EQ(c.drawn, getBackEndMultiTextureBlend(c.blend)) << c.blend;
        EXPECT_EQ(1, APIDLLsetMultiTextureBlend(getBackEndMultiTextureBlend(c.blend))) << c.blend;
        // No row draws -1, so finding the drawn number here afterwards proves that the selection
        // stored it.
        CMini3D::mtb = -1;
        // Empties the record, so that the single call counted below can only come from
        // selectMultiTextureBlend.
        takeRecordedCalls();
        SRenderContext::selectMultiTextureBlend(c.blend);
        EXPECT_EQ(c.drawn, CMini3D::mtb);
        const std::vector<std::string> calls = takeRecordedCalls();
        ASSERT_EQ(1u, calls.size()) << c.blend;
        EXPECT_EQ("setMultiTextureBlend(" + std::to_string(c.drawn) + ")", calls[0]);
    }
    // Leaves the back end on blend 0 and not on the last one tried.
    APIDLLsetMultiTextureBlend(0);
}

}   // namespace
