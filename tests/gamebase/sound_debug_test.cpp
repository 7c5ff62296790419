// The sound debug pages: the device's text, gauge and box drawing into a
// display list or at once (a box leaves the colour as it found it, a gauge
// clamps its fraction, a text from an over-long name is cut), each page and
// panel of the engine's debug modes kept as a golden picture, and the mode
// choosing the panel.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/gx_state.h"
#include "platform/gx/wiirend.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"
#include "render/scene/display_list.h"
#include "render/scene/display_list_prim.h"
#include "render/scene/editor_tools.h"
#include "sound/sound_writer.h"
#include "sound/st_sample_stream.h"
#include "sound/st_sound_engine.h"
#include "support/actor_support.h"
#include "support/backend_support.h"
#include "support/font_support.h"
#include "support/golden_support.h"
#include "support/material_support.h"
#include "support/sound_support.h"

namespace {

// Each test runs with its own game, bitmap font and empty display list, while the globals it
// replaces are saved and put back. Tests of the helpers either pass the list and read back the
// records, or pass null between beginFrame and endFrame and read pixels. Tests of the engine's
// pages call startSounds first, so that there is something to show.
class SoundDebug : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(startBackend()); }
    void SetUp() override
    {
        // Read before the test game is made, so that TearDown puts back the earlier game.
        savedGame = gGameBase;
        game = std::make_unique<CTestGame>();
        ASSERT_NO_FATAL_FAILURE(startDrawnRenderer());
        addBuiltInTextures(rig.disc);
        addConsoleGlyphFont(rig.disc, "SoundDebugFont");
        CMini3D::cache2DTextures();
        font = new CBitFont;
        ASSERT_TRUE(font->loadFnt("ui\\SoundDebugFont.fnt"));
        font->cacheUngracefully();
        savedFont = gEdFont;
        gEdFont = font;
        list = std::make_unique<CDisplayList>();
        list->reset();
    }
    void TearDown() override
    {
        // The mode belongs to the global engine and outlives the fixture; the page tests leave it
        // at 7 or 1.
        gSound->debugMode = 0;
        // The global goes back before the font is deleted, so it is not left pointing at freed
        // memory.
        gEdFont = savedFont;
        delete font;
        enableVSync = 1;
        CMini3D::setDefaultMaterialStates();
        killTexture();
        game.reset();
        // Restored after the test game is destroyed, so the saved pointer is the last value
        // written.
        gGameBase = savedGame;
    }

    // A running engine: a sound effect, a streamed loop and a positional
    // line playing, on three channels and two priorities.
    void startSounds()
    {
        // An ASSERT here returns only from this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        rig.addSilentSampleFile("beep", 32000, true);
        rig.addSilentSampleFile("theme", 200000, true);
        rig.addSilentSampleFile("hello", 64000, true);
        SSoundDefinitionSource d;
        // Cues refer to channels and priorities by index: channel 2 is Music, channel 1 is Dialog
        // and priority 1 is Speech. Reordering either list changes what the cues below use.
        d.channels = { { "Effects", 1.0f, 1.0f }, { "Dialog", 0.8f, 0.9f }, { "Music", 0.5f, 1.0f } };
        d.priorityRampTime = 1.0f;
        d.priorities = { { "Normal", 0.0f }, { "Speech", 0.5f } };
        SSoundCueSource beep = cueOf("SFX/Beep", { sampleLeaf("beep", 0, true) });
        SSoundCueSource theme = cueOf("BGM/Theme", { sampleLeaf("theme", 1, true) });
        theme.channel = 2;
        SSoundCueSource hello = cueOf("DLG/Hello", { sampleLeaf("hello", 0, true) });
        hello.channel = 1;
        hello.priority = 1;
        hello.is3D = true;
        d.cues = { beep, theme, hello };
        ASSERT_TRUE(rig.startEngine(writeSoundDefinition(d)));
        for (const char* name : { "SFX/Beep", "BGM/Theme", "DLG/Hello" }) {
            // The handle goes out of scope on each pass, yet the pages drawn later still expect
            // the sounds to be playing.
            HSound cue;
            ASSERT_TRUE(cue.cache(name, true)) << name;
            ASSERT_TRUE(cue.start(nullptr, nullptr, 0, false, 0.0f, false)) << name;
        }
        // The golden pictures show the state reached after these frames, so another count can
        // change them.
        rig.frames(20);
    }

    static void beginFrame()
    {
        CMini3D::beginScene();
        CMini3D::setWindow(0.0f, 0.0f, 640.0f, 480.0f);
        // The clear takes the current colour, so this becomes the background; white is set again
        // afterwards for the drawing that follows.
        CMini3D::setARGB(0xFF182028u);
        CMini3D::clear(0x13);
        CMini3D::setARGB(0xFFFFFFFFu);
    }
    static SGXPicture endFrame()
    {
        // Text still queued in the fonts has to be flushed before the scene ends, or it would miss
        // this picture.
        flushAllFonts();
        CMini3D::endScene();
        CMini3D::toggle();
        return gxDisplayPicture(nullptr);
    }
    static u32 pixel(const SGXPicture& p, int x, int y)
    {
        // Pixels are four bytes, with rows packed end to end: in a 640-wide picture (400, 60)
        // starts at byte (60 * 640 + 400) * 4 = 155200. The stored alpha is ignored and replaced
        // by 0xFF, so results compare with opaque ARGB values. Coordinates are not range-checked.
        const u8* c = p.rgba + (y * p.width + x) * 4;
        return 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
    }

    CSoundRig rig;
    std::unique_ptr<CTestGame> game;
    CGameBase* savedGame = nullptr;
    // Owned through a raw pointer and deleted in TearDown.
    CBitFont* font = nullptr;
    ITextFont* savedFont = nullptr;
    // Text records keep the raw font pointer, and the list outlives the font by a moment, so it
    // must not be drawn once TearDown has run.
    std::unique_ptr<CDisplayList> list;
};

TEST_F(SoundDebug, WithAListEachHelperAddsOneRecordAtPriority10000)
{
    gSoundDevice->renderText(list.get(), 12, 34, font, 0xFF112233u, 0xFF000000u, "%s has %d", "Music", 3);
    gSoundDevice->renderGauge(list.get(), 1, 2, 30, 12, 0.25f, 0xFF00FF00u);
    gSoundDevice->renderBox(list.get(), 5, 6, 7, 8, 0xFFFF0000u);
    ASSERT_EQ(3, list->node2DCount);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(10000, list->nodes2D[i].layer);

    // Records are in call order: text, gauge, box. The cast relies on that order, and the kind
    // check confirms it.
    const CDisplayListPrim_Text2D& t = *(const CDisplayListPrim_Text2D*)list->nodes2D[0].userData;
    EXPECT_EQ((u32)eDLPrimText2D, t.kind);
    EXPECT_EQ(font, t.font);
    EXPECT_EQ(0xFF112233u, t.colour);
    EXPECT_EQ(0xFF000000u, t.shadowColour) << "the style flags";
    EXPECT_EQ(12, t.x);
    EXPECT_EQ(34, t.y);
    EXPECT_STREQ("Music has 3", t.text);

    const CDisplayListPrim_Gauge2D& g = *(const CDisplayListPrim_Gauge2D*)list->nodes2D[1].userData;
    EXPECT_EQ((u32)eDLPrimGauge2D, g.kind);
    EXPECT_EQ((std::vector<int>{ 1, 2, 30, 12 }), (std::vector<int>{ g.x1, g.y1, g.x2, g.y2 }));
    EXPECT_FLOAT_EQ(0.25f, g.value);
    EXPECT_EQ(0xFF00FF00u, g.barColour);
    // The caller passes only the bar's colour; the white outline and black background come from
    // the device.
    EXPECT_EQ(0xFFFFFFFFu, g.outlineColour);
    EXPECT_EQ(0xFF000000u, g.backgroundColour);

    const CDisplayListPrim_BoxOutline2D& b = *(const CDisplayListPrim_BoxOutline2D*)list->nodes2D[2].userData;
    EXPECT_EQ((u32)eDLPrimBoxOutline2D, b.kind);
    EXPECT_EQ((std::vector<int>{ 5, 6, 7, 8 }), (std::vector<int>{ b.x1, b.y1, b.x2, b.y2 }));
    EXPECT_EQ(0xFFFF0000u, b.colour);
}

TEST_F(SoundDebug, ATextFromAnOverLongNameIsCutAt1023Characters)
{
    const std::string name(3000, 'n');
    gSoundDevice->renderText(list.get(), 0, 0, font, 0xFFFFFFFFu, 0, "[%s]", name.c_str());
    ASSERT_EQ(1, list->node2DCount);
    const CDisplayListPrim_Text2D& t = *(const CDisplayListPrim_Text2D*)list->nodes2D[0].userData;
    // The full text would be 3002 characters. The cut keeps the opening bracket and 1022 letters,
    // 1023 in all, and loses the closing bracket.
    EXPECT_EQ("[" + name.substr(0, 1022), std::string(t.text));
    // Drawn at once the same text stays inside its buffer too.
    beginFrame();
    gSoundDevice->renderText(nullptr, 0, 0, font, 0xFFFFFFFFu, 0, "[%s]", name.c_str());
    endFrame();
}

TEST_F(SoundDebug, WithoutAListGaugesClampAndABoxLeavesTheColourAsItWas)
{
    beginFrame();
    // Neither the frame's white nor the box's green, so a box that left either behind would fail
    // the check.
    CMini3D::setARGB(0xFF123456u);
    gSoundDevice->renderBox(nullptr, 400, 40, 500, 80, 0xFF00FF00u);
    EXPECT_EQ(0xFF123456u, CMini3D::constantColorARGB) << "the box restores the colour";
    struct Case {
        float fraction;
        u32 left, right;   // the inside near each end
    };
    // The gauges run from x = 100 to 300 and are sampled at 110 and 290. A fraction of 0.5 fills
    // to about 200, so only the left sample is red; 1.5 must look full and -0.2 empty.
    const Case cases[] = {
        { 1.5f, 0xFFFF0000u, 0xFFFF0000u },
        { 0.5f, 0xFFFF0000u, 0xFF000000u },
        { -0.2f, 0xFF000000u, 0xFF000000u },
        { 0.0f, 0xFF000000u, 0xFF000000u },
    };
    // Tops are at 100, 140, 180 and 220 with a height of 20, which leaves a gap of 20 between
    // gauges.
    for (int i = 0; i < 4; i++)
        gSoundDevice->renderGauge(nullptr, 100, 100 + 40 * i, 300, 120 + 40 * i, cases[i].fraction, 0xFFFF0000u);
    const SGXPicture p = endFrame();
    ASSERT_EQ(640, p.width);
    ASSERT_GE(p.height, 480);
    EXPECT_EQ(0xFF00FF00u, pixel(p, 400, 60)) << "the box's left edge";
    EXPECT_EQ(0xFF182028u, pixel(p, 450, 60)) << "the box is an outline";
    for (int i = 0; i < 4; i++) {
        // Halfway down gauge i, clear of its top and bottom outline.
        const int y = 110 + 40 * i;
        EXPECT_EQ(0xFFFFFFFFu, pixel(p, 100, y)) << cases[i].fraction << ": the white outline";
        EXPECT_EQ(cases[i].left, pixel(p, 110, y)) << cases[i].fraction;
        EXPECT_EQ(cases[i].right, pixel(p, 290, y)) << cases[i].fraction;
    }
}

TEST_F(SoundDebug, TheDebugModeChoosesThePanel)
{
    ASSERT_NO_FATAL_FAILURE(startSounds());
    struct Case {
        int mode;
        const char* first;   // the first text the panel adds, null for none
    };
    // Mode 0 adds nothing, and mode 7 starts with the same text as mode 1.
    const Case cases[] = {
        { 0, nullptr },       { 1, "CPU" },          { 2, "Device" },         { 3, "Instances" },
        { 4, "Sound Cache" }, { 5, "Sample Cache" }, { 6, "DLG/Hello" },      { 7, "CPU" },
    };
    for (const Case& c : cases) {
        // Emptied for each mode, so that node 0 is the first text of this panel and not of the one
        // before.
        list->reset();
        gSound->debugMode = c.mode;
        gSound->addDebugToDisplayList(*list);
        if (!c.first) {
            EXPECT_EQ(0, list->node2DCount) << c.mode;
            continue;
        }
        ASSERT_GT(list->node2DCount, 0) << c.mode;
        const CDisplayListPrim_Text2D& t = *(const CDisplayListPrim_Text2D*)list->nodes2D[0].userData;
        EXPECT_STREQ(c.first, t.text) << c.mode;
        // The panel's first text sits at the corner of the safe area given by the current game.
        EXPECT_EQ(gGameBase->getSafeAreaBorderX(), t.x) << c.mode;
        EXPECT_EQ(gGameBase->getSafeAreaBorderY(), t.y) << c.mode;
    }
}

TEST_F(SoundDebug, EveryPageAndPanelAsDrawn)
{
    ASSERT_NO_FATAL_FAILURE(startSounds());
    struct Case {
        int mode;            // -1: the streams' page alone
        const char* golden;
    };
    // The sounds start once for all the cases and no engine frames are run between them, so each
    // picture shows the same moment.
    const Case cases[] = {
        { 2, "page_device" },        { 4, "page_sound_cache" },   { 5, "page_sample_cache" },
        { -1, "page_streams" },      { 3, "panel_instances" },    { 6, "panel_instance_mix" },
        { 1, "panel_summary" },
    };
    for (const Case& c : cases) {
        beginFrame();
        if (c.mode < 0) {
            // Called directly, so the mode left at 5 by the case before plays no part.
            gStreamManager->renderDebug((CDisplayList*)nullptr);
        } else {
            gSound->debugMode = c.mode;
            gSound->renderDebug(nullptr);
        }
        const SGXPicture p = endFrame();
        // Compared before the next beginFrame, because endFrame makes no copy of the pixels.
        expectGoldenImage(goldenPath(__FILE__, c.golden), c.golden, p.rgba, p.width, p.height, "sound_");
    }
}

} // namespace
