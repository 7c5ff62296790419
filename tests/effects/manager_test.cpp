// The effects manager: handles and their serials, the instance pool, the
// cache by name from disc files and package chunks, the setters' refusals,
// and the processing and drawing of one group.
#include <gtest/gtest.h>

#include <memory>
#include <string.h>
#include <string>
#include <vector>

#include "animation/dfm_instance.h"
#include "core/io/woxstream_memory.h"
#include "core/math/dirmat.h"
#include "core/memory/debug_print.h"
#include "core/text/strlist.h"
#include "core/text/text_font.h"
#include "core/text/woxstring.h"
#include "discbuild/effect_build.h"
#include "effects/vizarovev.h"
#include "effects/vizarovev_effect.h"
#include "effects_support.h"
#include "render/resources/mini3d.h"
#include "render/resources/safe_area.h"
#include "render/scene/display_list.h"
#include "render/scene/display_list_prim.h"
#include "render/scene/editor_tools.h"
#include "support/disc_support.h"
#include "support/test_support.h"

namespace {

// The manager with effects loaded from package chunks and cached.
class EffectsManager : public testing::Test {
protected:
    // Loading and caching are separate steps, and an effect needs both before it can be started.
    // Flash differs from Glow by its duration of 1, which gives the tests one effect that ends by
    // itself and one that does not.
    void SetUp() override
    {
        gVizarovev->init();
        load("Glow", kPlainEffect);
        load("Flash", std::string("duration = 1\n") + kPlainEffect);
        gVizarovev->cacheEffectUngracefully("Glow");
        gVizarovev->cacheEffectUngracefully("Flash");
    }
    // Drops effects and instances, so the next test starts with an empty manager and its own
    // serials.
    void TearDown() override { gVizarovev->kill(); }
    // Hands the built effect to the package handler as a chunk, so no disc file is needed. The
    // name is given without an extension.
    static void load(const char* name, const std::string& source)
    {
        CRecordStream in(effectFile(source));
        CVizarovev::packageHandler__zfa(0, name, in);
    }
};

// A handle holds the slot in its upper 16 bits and the serial in its lower 16. The serial tells a
// new instance apart from an ended one that used the same slot.
TEST_F(EffectsManager, HandlesCarryTheSlotAndASerialFromOneThatWrapsPastZero)
{
    const int first = gVizarovev->startEffect("Glow", 0, true);
    EXPECT_EQ(1, first & 0xFFFF);
    EXPECT_TRUE(gVizarovev->isEffectActive(first));
    EXPECT_EQ(1, gVizarovev->killEffect(first));
    EXPECT_FALSE(gVizarovev->isEffectActive(first)) << "stale once ended";
    int handle = 0;
    // The first start above was number 1, so start number i gets serial i up to 65535. Number
    // 65536 skips 0 and receives 1. That last instance is not killed, because the checks after the
    // loop need it running.
    for (int i = 2; i <= 65536; i++) {
        // Another case and an extension still find the effect loaded as Glow.
        handle = gVizarovev->startEffect("glow.zfb", 0, true);
        ASSERT_NE(0, handle);
        if (i < 65536)
            gVizarovev->killEffect(handle);
    }
    EXPECT_EQ(1, handle & 0xFFFF) << "after 65535 the serial is 1 again";
    // Each instance is ended before the next start, so the same slot is free every time.
    EXPECT_EQ(first >> 16, handle >> 16) << "the freed slot is taken again";
    EXPECT_TRUE(gVizarovev->isEffectActive(handle));
}

TEST_F(EffectsManager, InvalidHandlesAreRefusedByEveryOperation)
{
    const int live = gVizarovev->startEffect("Glow", 0, true);
    const int ended = gVizarovev->startEffect("Glow", 0, true);
    gVizarovev->killEffect(ended);
    // In order: zero, the live slot with serial 0, slot 256 with the live serial, the live slot
    // with a serial that was not given out, and a handle that was good until its instance ended.
    // The casts are needed because masking with 0xFFFF0000 gives an unsigned value.
    const int cases[] = { 0, (int)((live & 0xFFFF0000) | 0), 256 << 16 | (live & 0xFFFF),
                          (int)((live & 0xFFFF0000) | 0x8001), ended };
    const CVector p(1, 2, 3);
    CMatrix m;
    m.identity();
    for (int h : cases) {
        EXPECT_EQ(0, gVizarovev->killEffect(h)) << std::hex << h;
        EXPECT_EQ(0, gVizarovev->releaseEffect(h)) << std::hex << h;
        EXPECT_FALSE(gVizarovev->isEffectActive(h)) << std::hex << h;
        EXPECT_EQ(0, gVizarovev->setEffectPosition(h, p)) << std::hex << h;
        EXPECT_EQ(0, gVizarovev->setEffectOrientation(h, m)) << std::hex << h;
        EXPECT_EQ(0, gVizarovev->setEffectDuration(h, 1.0f)) << std::hex << h;
        EXPECT_EQ(0, gVizarovev->attachEffectPositionAndOrientation(h, &p, &m)) << std::hex << h;
        // The null model does no harm here, as the handle is refused first.
        EXPECT_EQ(0, gVizarovev->attachEffectToDeformableModel(h, nullptr, &p, &m)) << std::hex << h;
        EXPECT_EQ(0, gVizarovev->detachEffect(h)) << std::hex << h;
    }
    // Several cases share the slot or the serial of this effect. A check of only one half would
    // have let killEffect end it.
    EXPECT_TRUE(gVizarovev->isEffectActive(live));
}

TEST_F(EffectsManager, AWholeModelAttachmentWakesTheInstanceAndPlacesItWithTheModel)
{
    const int h = gVizarovev->startEffect("Glow", 0, true);
    CEffectInstance* instance = gVizarovev->getInstance(h);
    ASSERT_NE(nullptr, instance);
    // Put to sleep by hand, so the active state seen later can only come from the attachment call.
    instance->state = eEffectInstance_Hibernating;
    CDeformableModelInstance figure;
    const CVector p(1, 2, 3);
    CMatrix m;
    m.genMatrix(CEulerAngles(0, 1, 0));
    // No bone is named, so the effect follows the model as a whole, yet the kind is the same as
    // for bones. The addresses of p and m are handed over, and both must live until the process
    // call has read them.
    EXPECT_EQ(1, gVizarovev->attachEffectToDeformableModel(h, &figure, &p, &m));
    EXPECT_EQ(eEffectInstance_Active, instance->state);
    EXPECT_EQ(eEffectAttach_DeformableModelBones, instance->attachKind);
    // The position and orientation are checked only after this call, since an attachment is
    // followed during processing.
    gVizarovev->process(0.1f, 0);
    EXPECT_TRUE(instance->position == p);
    EXPECT_TRUE(instance->orientation == m);
}

// A burst that keeps starting an effect while the heap is full says so
// once for that effect, not once a start.
TEST_F(EffectsManager, AFullHeapIsSaidOnceAnEffect)
{
    // One block takes all the free bytes, so the next start finds no room. The handle is kept to
    // give the memory back further down.
    const unsigned taken = gVizarovevHeap.allocMemory(gVizarovevHeap.totalFreeBytes());
    ASSERT_NE(0u, taken);
    std::string report = captureReport([&] {
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(0, gVizarovev->startEffect("Glow", 0, true)) << i;
        // A second effect still gets its own message, which shows that the silence is kept for
        // each effect and not for the manager as a whole.
        EXPECT_EQ(0, gVizarovev->startEffect("Flash", 0, true));
        // Flushed inside the capture, so that text still waiting to be printed is counted in the
        // report as well.
        debugPrintFlush();
    });
    const std::string glow = "VIZAROVEV: Effect heap full.  Unable to start effect Glow.\n";
    const size_t first = report.find(glow);
    ASSERT_NE(std::string::npos, first) << report;
    // The search resumes one character after the first match, so a second copy of the line
    // anywhere later would be found.
    EXPECT_EQ(std::string::npos, report.find(glow, first + 1)) << report;
    EXPECT_NE(std::string::npos, report.find("Unable to start effect Flash.")) << report;
    gVizarovevHeap.freeMemory(taken);
    // The refused starts leave nothing behind: with the memory returned, the same effect starts
    // again.
    EXPECT_NE(0, gVizarovev->startEffect("Glow", 0, true));
}

TEST_F(EffectsManager, AFullPoolWarnsBeforeLookingTheNameUp)
{
    std::vector<int> handles;
    // Takes every slot. The handles are checked afterwards, because a single failed start would
    // leave a slot free and spoil the next step.
    for (int i = 0; i < CVizarovev::kMaxInstances; i++)
        handles.push_back(gVizarovev->startEffect("Glow", 0, false));
    for (int h : handles)
        ASSERT_NE(0, h);
    // Starts at -1 so that the 0 seen below must have come from the call.
    int handle = -1;
    // The name is unknown too, but the report mentions only the slots, so the pool is checked
    // first.
    std::string report = captureReport([&] { handle = gVizarovev->startEffect("Unknown", 0, true); });
    EXPECT_EQ(0, handle);
    EXPECT_EQ("VIZAROVEV: **WARNING** No free effect slots\n", report);
    // With one slot free the same call gets as far as the name, and fails without a word.
    gVizarovev->killEffect(handles[7]);
    report = captureReport([&] { handle = gVizarovev->startEffect("Unknown", 0, true); });
    EXPECT_EQ(0, handle);
    EXPECT_EQ("", report) << "a name not loaded is silent";
    // The failed lookup did not use up the slot that was freed.
    EXPECT_NE(0, gVizarovev->startEffect("Glow", 0, true));
}

TEST_F(EffectsManager, PositionsBeyondTheWorldAreReportedAndIgnored)
{
    const int h = gVizarovev->startEffect("Glow", 0, true);
    CEffectInstance* instance = gVizarovev->getInstance(h);
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(1, gVizarovev->setEffectPosition(h, CVector(5, 6, 7)));
    instance->state = eEffectInstance_Hibernating;
    int result = 0;
    const std::string report = captureReport([&] { result = gVizarovev->setEffectPosition(h, CVector(40000, 0, 0)); });
    // The result tells whether the handle was good, not whether the position was taken. A caller
    // learns of a refused position only from the report.
    EXPECT_EQ(1, result);
    EXPECT_EQ("VIZAROVEV: Tried to set invalid position (40000, 0, 0) for effect 'Glow'\n", report);
    EXPECT_TRUE(instance->position == CVector(5, 6, 7));
    // A refused position must not wake the instance either, or it would be processed again
    // although nothing about it changed.
    EXPECT_EQ(eEffectInstance_Hibernating, instance->state);
    // The orientation of the pair is still set, and wakes it.
    captureReport([&] { gVizarovev->setEffectPositionAndOrientation(h, CVector(0, 1e9f, 0), CEulerAngles(0, 1, 0)); });
    EXPECT_EQ(eEffectInstance_Active, instance->state);
    CMatrix turned;
    turned.genMatrix(CEulerAngles(0, 1, 0));
    EXPECT_TRUE(instance->orientation == turned);
    EXPECT_TRUE(instance->position == CVector(5, 6, 7));
    // An accepted position wakes it.
    instance->state = eEffectInstance_Hibernating;
    // Coordinates of -32767 and 32767 are still accepted, where 40000 was not.
    gVizarovev->setEffectPosition(h, CVector(-32767, 0, 32767));
    EXPECT_EQ(eEffectInstance_Active, instance->state);
}

TEST_F(EffectsManager, ProcessingRunsOneGroupAndRemovesWhatEnds)
{
    // Two instances of the same effect in different groups, so any difference in their ages comes
    // from the group alone.
    const int glow = gVizarovev->startEffect("Glow", 0, true);
    const int other = gVizarovev->startEffect("Glow", 1, true);
    const int flash = gVizarovev->startEffect("Flash", 0, true);
    EXPECT_EQ(1, gVizarovev->getInstance(flash)->duration) << "the effect's default";
    gVizarovev->process(0.5f, 0);
    EXPECT_EQ(0.5f, gVizarovev->getInstance(glow)->age);
    EXPECT_EQ(0.0f, gVizarovev->getInstance(other)->age) << "another group stands";
    gVizarovev->process(0.5f, 0);
    // The second step brings the age to 1.0, the default duration. That releases the instance, and
    // the third step ends it.
    EXPECT_EQ(eEffectInstance_Released, gVizarovev->getInstance(flash)->state);
    gVizarovev->process(0.5f, 0);
    EXPECT_FALSE(gVizarovev->isEffectActive(flash)) << "ended and removed in the same call";
    EXPECT_TRUE(gVizarovev->isEffectActive(glow));

    // A released instance of another group ends in its own group's pass.
    gVizarovev->releaseEffect(other);
    gVizarovev->process(0.5f, 0);
    EXPECT_TRUE(gVizarovev->isEffectActive(other));
    gVizarovev->process(0.5f, 1);
    EXPECT_FALSE(gVizarovev->isEffectActive(other));

    // Duration 0 again: unlimited.
    const int f2 = gVizarovev->startEffect("Flash", 0, true);
    // Replaces the default of 1 for this instance only. The five steps add up to 2.5, well past
    // the time at which it would have been released.
    gVizarovev->setEffectDuration(f2, 0.0f);
    for (int i = 0; i < 5; i++)
        gVizarovev->process(0.5f, 0);
    EXPECT_EQ(eEffectInstance_Active, gVizarovev->getInstance(f2)->state);
}

// A font of fixed 8 by 16 pixel letters that draws nothing.
class FixedFont : public ITextFont {
public:
    // The width depends on the length alone, so the layout can be checked by arithmetic: "Glow" is
    // 32 pixels wide.
    float getTextWidth(const char* text) const override { return 8.0f * (float)strlen(text); }
    int getNominalHeight() const override { return 16; }
    float getScale() const override { return 1.0f; }
    void setScale(float) override {}
    EFontShadowType getShadowType() const override { return (EFontShadowType)0; }
    void setShadowType(EFontShadowType) override {}
    void drawText(int, int, u32, u32, const char*) const override {}
};

TEST_F(EffectsManager, TheDebugListIsTextInsideTheTitleSafeArea)
{
    // At 16 pixels a line, 40 effects in one column would need 640 pixels, more than the height of
    // any window below. The list therefore has to cope with more entries than fit one under
    // another.
    for (int i = 0; i < 40; i++)
        ASSERT_NE(0, gVizarovev->startEffect(i & 1 ? "Glow" : "Flash", 0, true));
    FixedFont font;
    ITextFont* const savedFont = gEdFont;
    // The debug list draws with the global editor font, so it is replaced for the test and put
    // back at the end, as is the window.
    gEdFont = &font;
    float wx1, wy1, wx2, wy2;
    CMini3D::getWindow(&wx1, &wy1, &wx2, &wy2);
    struct Case {
        float width, height;
    } const windows[] = { { 640, 480 }, { 640, 448 }, { 854, 480 } };
    for (const Case& c : windows) {
        CMini3D::setWindow(0, 0, c.width, c.height);
        std::unique_ptr<CDisplayList> list(new CDisplayList);
        list->reset();
        gVizarovev->debugDisplay = false;
        gVizarovev->addDebugToDisplayList(list.get());
        EXPECT_EQ(0, list->node2DCount) << "nothing while the list is off";
        gVizarovev->debugDisplay = true;
        gVizarovev->addDebugToDisplayList(list.get());
        ASSERT_GT(list->node2DCount, 12) << c.width;
        // Read after setWindow, because the safe area follows the current window. The text needs
        // 16 pixels below its y, the height the font reports.
        const int left = getSafeAreaBorderX(), top = getSafeAreaBorderY();
        const int right = left + getSafeAreaSizeX(), bottom = top + getSafeAreaSizeY();
        bool sawAnInstance = false;
        for (int i = 0; i < list->node2DCount; i++) {
            const CDisplayListPrim_Text2D& t = *(const CDisplayListPrim_Text2D*)list->nodes2D[i].userData;
            // The kind is checked before the text is used, because userData has no type of its own
            // and the cast would be wrong for another primitive.
            ASSERT_EQ((u32)eDLPrimText2D, t.kind) << i;
            // No text of a line runs into the next one of the same line.
            for (int j = 0; j < list->node2DCount; j++) {
                const CDisplayListPrim_Text2D& u = *(const CDisplayListPrim_Text2D*)list->nodes2D[j].userData;
                // Only text that starts further right at the same height is compared. A "Glow" at
                // x = 100 ends at 132, so the next text must begin at 133 or later.
                if (j != i && u.y == t.y && u.x > t.x) {
                    EXPECT_LT(t.x + (int)font.getTextWidth(t.text), u.x) << t.text << " runs into " << u.text;
                }
            }
            EXPECT_GE(t.x, left) << t.text;
            EXPECT_GE(t.y, top) << t.text;
            EXPECT_LE(t.x + (int)font.getTextWidth(t.text), right) << c.width << ": " << t.text;
            EXPECT_LE(t.y + 16, bottom) << c.height << ": " << t.text;
            sawAnInstance = sawAnInstance || strcmp(t.text, "Flash") == 0;
        }
        EXPECT_TRUE(sawAnInstance) << "the running effects are listed by name";
    }
    gVizarovev->debugDisplay = false;
    CMini3D::setWindow(wx1, wy1, wx2, wy2);
    gEdFont = savedFont;
}

TEST(EffectsCache, NamesFromDiscPackagesAndTheirRefusals)
{
    CScopedDiscRoot disc;
    disc.addFile("fx/smoke.zfb", effectFile(std::string("duration = 3\n") + kPlainEffect));
    gVizarovev->init();
    struct SCase {
        std::string name;
        int result;
        // An empty string is found in any text, so rows that expect success say nothing about the
        // error.
        const char* error;   // part of it
        int warnings;
    } const cases[] = {
        { "", 1, "", 0 },
        { "Smoke.eph", 1, "", 1 },
        { "Smoke.zfa", 1, "", 0 },
        { "SMOKE", 1, "", 0 },
        { "Fog", 0, "Can't open 'Fog.zfb'", 0 },
        { std::string(256, 'a'), 0, "too long", 0 },
    };
    for (const SCase& c : cases) {
        // Fresh for each row, so a warning or an error cannot carry over into the next.
        DynamicString error;
        CStrList warnings;
        int result = -1;
        captureReport([&] { result = gVizarovev->cacheEffect(c.name.c_str(), error, warnings); });
        EXPECT_EQ(c.result, result) << c.name;
        EXPECT_NE(std::string::npos, std::string((const char*)error).find(c.error)) << c.name << ": " << error;
        EXPECT_EQ(c.warnings, warnings.n()) << c.name;
    }
    // Three spellings succeeded, yet the count is 1, so case and extension play no part in telling
    // effects apart.
    EXPECT_EQ(1, gVizarovev->getEffectCount()) << "one load of smoke";
    ASSERT_NE(nullptr, gVizarovev->getEffect("smoke.zfb"));
    // The duration of 3 shows that the text of the disc file was read.
    EXPECT_EQ(3.0f, gVizarovev->getEffect("smoke")->defaultDuration);

    // A chunk of a name already held is left unread.
    CRecordStream again(effectFile(kPlainEffect));
    const std::string report = captureReport([&] { CVizarovev::packageHandler__zfa(0, "Smoke", again); });
    EXPECT_NE(std::string::npos, report.find("Effect Smoke in package was already loaded in cache"));
    // The stream has not moved at all, so the held effect is kept and the chunk does not replace
    // it.
    EXPECT_EQ(0, again.tell());
    EXPECT_EQ(1, gVizarovev->getEffectCount());
    // This test has no fixture to clean up after it, so it empties the manager itself.
    gVizarovev->kill();
}

TEST(EffectsCacheDeathTest, StartingAnEffectLoadedButNotCachedIsFatal)
{
    // The statement runs in a child process, so init and the loaded effect don't touch the manager
    // of the other tests. The chunk is handled but no cache call follows, and that gap is what
    // makes the start fatal. The message is matched as a pattern against the child's error output.
    EXPECT_DEATH(
        {
            gVizarovev->init();
            std::vector<u8> file;
            std::string error;
            buildEffectFile(kPlainEffect, file, error);
            CRecordStream in(std::string(file.begin(), file.end()));
            CVizarovev::packageHandler__zfa(0, "Spark", in);
            gVizarovev->startEffect("Spark", 0, true);
        },
        "VIZAROVEV: Trying to start effect Spark but it hasn't been cached.");
}

}   // namespace
