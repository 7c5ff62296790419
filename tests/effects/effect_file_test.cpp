// The effect file as a whole: what it loads into the definition, the
// refusals of a wrong version and of a file without frames, and the render
// groups that caching makes of the drawing modules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discbuild/effect_build.h"
#include "effects/vizarovev.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_shapes.h"
#include "effects/vizarovev_variables.h"
#include "effects_support.h"
#include "framework/asset_build_list.h"
#include "support/test_support.h"

namespace {

// Modules are numbered in source order: Zone 0, Ball 1, Hum 2. Zone lists Ball as its child and no
// module lists Zone or Hum, which decides the top level the first test expects.
const char kSource[] = "duration = 2.5\n"
                       "sort-bias = -4\n"
                       "<variables>\n"
                       "<Rate>\ntype = float-range\nminimum = 10\nmaximum = 20\n</Rate>\n"
                       "<Spin>\ntype = orient-by-time\nheading = constant 90\n</Spin>\n"
                       "</variables>\n"
                       "<frames>\n"
                       "<Placement>\ntype = effect\n</Placement>\n"
                       "<Turned>\ntype = orient\nparent = Placement\norientation = Spin\n</Turned>\n"
                       "</frames>\n"
                       "<modules>\n"
                       "<Zone>\ntype = region\nframe = Turned\nchildren = Ball\n</Zone>\n"
                       "<Ball>\ntype = sphere-shape\nframe = Placement\n</Ball>\n"
                       "<Hum>\ntype = sound\ncue = Fx_Hum\nenabled = 0\n</Hum>\n"
                       "</modules>\n";

TEST(EffectFile, LoadsItsListsDurationSortBiasAndTopLevel)
{
    gVizarovev->init();
    CEffect effect;
    CRecordStream in(effectFile(kSource));
    DynamicString error;
    ASSERT_TRUE(effect.loadBinary(in, error)) << (const char*)error;
    EXPECT_EQ(0, in.left()) << "read whole";

    EXPECT_EQ(2.5f, effect.defaultDuration);
    EXPECT_EQ(-4.0f, effect.sortBias);
    ASSERT_EQ(2, effect.getVariableCount());
    EXPECT_EQ((u32)eVariableType_FloatRange, effect.getVariable(0)->type);
    EXPECT_EQ(20.0f, static_cast<CFloatBase*>(effect.getVariable(0))->getMax());
    ASSERT_EQ(2, effect.frames.getFrameCount());
    ASSERT_EQ(3, effect.getModuleCount());

    // The top level: the modules no other module lists, in module order.
    ASSERT_EQ(2, effect.getChildCount());
    // Module 1, Ball, is skipped: child 1 is module 2, so child numbers and module numbers differ
    // once a module is nested.
    EXPECT_EQ(effect.getModuleFromIndex(0), effect.getChild(0));
    EXPECT_EQ(effect.getModuleFromIndex(2), effect.getChild(1));
    EXPECT_EQ(&effect, effect.getChild(0)->parent);
    EXPECT_EQ(effect.getModuleFromIndex(0), effect.getModuleFromIndex(1)->parent);
    // Zone's frame is Turned, the second of the list; the loaded module points at the effect's own
    // frame object.
    EXPECT_EQ(effect.frames.frames[1], effect.getModuleFromIndex(0)->frame);
    EXPECT_FALSE(effect.getModuleFromIndex(2)->enabled);
    EXPECT_TRUE(effect.enabled);
    EXPECT_EQ(effect.frames.frames[0], effect.frame) << "the effect's frame is always its first";
}

TEST(EffectFile, TheEffectsFrameIsItsFirstWhateverItsRecordSays)
{
    std::string file = effectFile("<frames>\n<A>\ntype = effect\n</A>\n<B>\ntype = effect\n</B>\n</frames>\n");
    // The effect's own record, without children, is its last six words;
    // the first names its frame.
    file.replace(file.size() - 24, 4, CEffectRecordWriter().sword(1).data());
    // The record now names frame 1, B. Both frames are valid, so the load has no reason to refuse,
    // and the pointer check at the end tells them apart.
    CEffect effect;
    CRecordStream in(file);
    DynamicString error;
    ASSERT_TRUE(effect.loadBinary(in, error)) << (const char*)error;
    EXPECT_EQ(0, in.left());
    EXPECT_EQ(effect.frames.frames[0], effect.frame);
}

// A damaged file is refused with the reason and leaves no modules: the
// effect is then thrown away, and the game goes on.
TEST(EffectFile, WrongVersionsFilesWithoutFramesAndDamagedRecordsAreRefused)
{
    const std::string good = effectFile(kSource);
    std::vector<u8> header = { 9, 0, 0, 0 };
    appendAssetBuildDependencyList(header, {});
    // Two numbers, three zero words for the empty lists and the effect's own record without
    // children: a file that reads correctly apart from the missing frame.
    const std::string noFrames = std::string(header.begin(), header.end()) +
                                 CEffectRecordWriter().number(0).number(0).word(0).word(0).word(0).data() +
                                 CEffectRecordWriter().moduleRecord(0, -1, -1, true, 0, {}).data();
    // The effect's own record names a child beyond the modules: its last
    // word (the child) made 7.
    std::string badChild = good;
    // Hum, module 2, is the last child of the effect, so the last word goes from 2 to 7 while the
    // modules run from 0 to 2. The message calls the effect itself module -1.
    badChild.replace(badChild.size() - 4, 4, CEffectRecordWriter().word(7).data());
    // A renderer naming a texture longer than a texture name holds.
    const std::string longName(80, 't');
    const std::string longTexture =
        effectFile("<frames>\n<Place>\ntype = effect\n</Place>\n</frames>\n<modules>\n"
                   "<Sparks>\ntype = particle-system\nchildren = Quads\n</Sparks>\n"
                   "<Quads>\ntype = quad-renderer\ntexture = " +
                   longName + "\n</Quads>\n</modules>\n");
    // Only the first 40 of the 80 characters appear in the message. The table keeps a bare pointer
    // into this string, so it has to outlive the loop and stay unchanged.
    const std::string longMessage = "Texture name '" + longName.substr(0, 40) + "...' is too long";
    // For the version cases good.substr(4) drops the first word and another version goes in front;
    // the rest stays valid, so the version alone can cause the refusal. 8 and 10 lie on either
    // side of 9: newer files are refused like older ones.
    struct SCase {
        std::string file;
        const char* message;
    } const cases[] = {
        { longTexture, longMessage.c_str() },
        { CEffectRecordWriter().word(8).data() + good.substr(4), "Invalid effect version 8.  Current version is 9." },
        { CEffectRecordWriter().word(10).data() + good.substr(4), "Invalid effect version 10.  Current version is 9." },
        { noFrames, "VIZAROVEV: Effect has no reference frame" },
        { badChild, "VIZAROVEV: Module -1 names child 7, which is not a module of the effect" },
    };
    for (const SCase& c : cases) {
        CEffect effect;
        CRecordStream in(c.file);
        DynamicString error;
        EXPECT_FALSE(effect.loadBinary(in, error)) << c.message;
        EXPECT_STREQ(c.message, (const char*)error);
        // The bad child stands in the last record, after the module records, so an empty module
        // list here means that what was read before the refusal is gone again.
        EXPECT_EQ(0, effect.getModuleCount()) << c.message;
        // The refusal is kept outside the effect object, so a mark left by one case would still be
        // set for the next.
        EXPECT_FALSE(isVizarovevLoadRefused()) << "the next load starts afresh";
    }
}

// A drawing module of a render key.
class CDrawingModule : public CVizarovevModule {
public:
    explicit CDrawingModule(s32 key)
    {
        flags |= kFlagDraws;
        renderKey = key;
    }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

// A module that does not set the drawing flag, so caching must leave it out of the groups.
class CQuietModule : public CVizarovevModule {
public:
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

TEST(RenderOrder, DrawingModulesAreGroupedByKeyInKeyThenModuleOrder)
{
    const s32 kQuiet = 0x7FFFFFFF;   // a module that does not draw
    std::vector<s32> seventeenKeys, oneKey;
    // The keys fall from 40 for module 0 to 8 for module 16. Sorted upwards, module 16 comes first
    // and module 0 last, so with sixteen groups it is module 0, the highest key, that finds no
    // room.
    for (int i = 0; i < 17; i++) {
        seventeenKeys.push_back(40 - 2 * i);
        oneKey.push_back(3);
    }
    struct SCase {
        const char* what;
        std::vector<s32> keys;   // per module, in module order
        std::vector<std::vector<int>> groups;
        const char* message;   // debug output, or ""
    } const cases[] = {
        { "keys 5, 1, 5", { 5, 1, 5 }, { { 1 }, { 0, 2 } }, "" },
        { "signed keys, quiet modules left out", { 2, kQuiet, -3, 2, kQuiet }, { { 2 }, { 0, 3 } }, "" },
        { "nothing draws", { kQuiet, kQuiet }, {}, "" },
        { "seventeen keys",
          seventeenKeys,
          { { 16 }, { 15 }, { 14 }, { 13 }, { 12 }, { 11 }, { 10 }, { 9 }, { 8 }, { 7 }, { 6 }, { 5 }, { 4 }, { 3 }, { 2 },
            { 1 } },
          "Too many render groups\n" },
        { "seventeen of one key",
          oneKey,
          { { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } },
          "Too many modules in render group\n" },
    };
    for (const SCase& c : cases) {
        CEffect effect;
        std::vector<s32> all;
        for (s32 key : c.keys) {
            // The cast gives both arms of the conditional one type; pointers to two different
            // derived classes have no common one.
            CVizarovevModule* m = key == kQuiet ? (CVizarovevModule*)new CQuietModule() : new CDrawingModule(key);
            m->owner = &effect;
            m->moduleIndex = effect.moduleCount;
            effect.modules[effect.moduleCount++] = m;
            all.push_back(m->moduleIndex);
        }
        // The effect's record makes them its children, deleted with it.
        CRecordStream in(CEffectRecordWriter().moduleRecord(-3, -1, -1, true, 0, all).data());
        // The qualified name picks the reader of a single module record instead of CEffect's
        // reader of a whole file.
        effect.CVizarovevModule::loadBinary(in);

        const std::string report = captureReport([&] { effect.cache(); });
        if (*c.message) {
            EXPECT_EQ(c.message, report) << c.what << ": said once";
        } else {
            EXPECT_EQ("", report) << c.what;
        }
        for (int g = 0; g < CEffect::kMaxRenderGroups; g++) {
            const SEffectRenderGroup& group = effect.renderGroups[g];
            // Slots past the end mark are not checked, since a count of -1 closes the list. When
            // all sixteen groups are used there is no end mark to look for.
            if (g >= (int)c.groups.size()) {
                if (g == (int)c.groups.size()) {
                    EXPECT_EQ(-1, group.count) << c.what << ": the first unused group ends the list";
                }
                continue;
            }
            // Asserted because the next line builds a vector from this count, and -1 would give it
            // a backward range.
            ASSERT_EQ((int)c.groups[g].size(), group.count) << c.what << " group " << g;
            EXPECT_EQ(c.groups[g], std::vector<int>(group.modules, group.modules + group.count))
                << c.what << " group " << g;
        }
    }
}

}   // namespace
