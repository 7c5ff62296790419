// The module base: the common record with its frame, shape, link and
// children and their refusals, the passing of processing and drawing down
// the tree, instance memory; shape modules and regions.
#include <gtest/gtest.h>

#include <regex>

#include "core/math/box3d.h"
#include "discbuild/effect_build.h"
#include "effects/vizarovev.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_shapes.h"
#include "effects/vizarovev_variables.h"
#include "effects_support.h"

namespace {

// A leaf that counts the calls that reach it.
class CCountingModule : public CVizarovevModule {
public:
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    // Neither override calls the base class, so a counting module passes nothing on to children of
    // its own. It has to stand as a leaf, and its two counts are then exactly the calls its parent
    // made to it.
    void process(float dt, CEffectInstance* instance) override { processed++; }
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override { rendered++; }
    int processed = 0, rendered = 0;
};

// A module of the base's behaviour alone.
class CPassModule : public CVizarovevModule {
public:
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

// Puts the module into the effect's list at the next index.
template <typename T>
T* adopt(CEffect& effect, T* module)
{
    // The index must be taken before the count goes up, because it is also the slot in
    // effect.modules, and child lists and links in the records name modules by that number. The
    // first module adopted is 0, the next 1.
    module->owner = &effect;
    module->moduleIndex = effect.moduleCount;
    effect.modules[effect.moduleCount++] = module;
    return module;
}

// Reads the effect's own common record, which makes the modules listed its
// top level (and so deleted with it).
void loadTopLevel(CEffect& effect, const std::vector<s32>& modules)
{
    // The arguments follow the order of the record: frame -3, shape -1 and link -1 all stand for
    // none, then enabled, render key 1 and the child list.
    CRecordStream in(CEffectRecordWriter().moduleRecord(-3, -1, -1, true, 1, modules).data());
    // The qualified name switches off virtual dispatch, so only the common record is read from the
    // stream and nothing that the effect's own loader might expect after it.
    effect.CVizarovevModule::loadBinary(in);
}

// Effect frames, as many as asked.
void loadFrames(CEffect& effect, int effectFrames)
{
    // The count comes first and then one word for each frame, so three frames are written as the
    // four words 3, 3, 3, 3.
    CEffectRecordWriter w;
    w.word((u32)effectFrames);
    for (int i = 0; i < effectFrames; i++)
        w.word(3);
    CRecordStream in(w.data());
    effect.frames.loadBinary(in);
}

TEST(ModuleRecord, ReadsItsFrameShapeLinkFlagsAndChildren)
{
    CEffect effect;
    loadFrames(effect, 3);
    // The order of adoption fixes the numbers the records use: plain 0, framed 1, outside 2, ball
    // 3, crate 4. They are all in the list before a record is read, so framed can name 3 and 4
    // although they come after it.
    CVizarovevRegion* plain = adopt(effect, new CVizarovevRegion());
    CVizarovevRegion* framed = adopt(effect, new CVizarovevRegion());
    CVizarovevRegion* outside = adopt(effect, new CVizarovevRegion());
    CSphereShapeModule* ball = adopt(effect, new CSphereShapeModule());
    CBoxShapeModule* crate = adopt(effect, new CBoxShapeModule());
    // The record written by hand shows the field order: frame 1, shape type 4 followed by the
    // shape's own fields, linked module 4, enabled false, render key -7, then a count of 2 and the
    // children 4 and 3. A shape type of -1 has no fields after it.
    struct SCase {
        CVizarovevModule* module;
        CEffectRecordWriter record;
    } const cases[] = {
        { plain, CEffectRecordWriter().moduleRecord(-3, -1, -1, true, 1, {}) },
        // A shape of the common record: a box of size 2, 3, 4.
        { framed, CEffectRecordWriter()
                      .sword(1)
                      .sword(4)
                      .flag(false)
                      .number(0)
                      .vector(2, 3, 4)
                      .flag(false)
                      .sword(4)
                      .flag(false)
                      .sword(-7)
                      .word(2)
                      .sword(4)
                      .sword(3) },
        { outside, CEffectRecordWriter().moduleRecord(7, -1, 99, true, 1, {}) },
    };
    for (const SCase& c : cases) {
        CRecordStream in(c.record.data());
        c.module->loadBinary(in);
        // A loader that reads a field too few or too many would shift everything behind it in an
        // effect's stream, so each record has to be used up to its last byte.
        EXPECT_EQ(0, in.left()) << c.module->moduleIndex;
    }
    EXPECT_EQ(nullptr, plain->frame);
    EXPECT_EQ(nullptr, plain->shape);
    EXPECT_EQ(nullptr, plain->linkedModule);
    EXPECT_EQ(0, plain->getChildCount());
    EXPECT_TRUE(plain->enabled);

    EXPECT_EQ(effect.frames.frames[1], framed->frame);
    ASSERT_NE(nullptr, framed->shape);
    EXPECT_EQ(eShapeType_Box, framed->shape->getType());
    EXPECT_TRUE(static_cast<CVizarovevBox*>(framed->shape)->size == CVector(2, 3, 4));
    EXPECT_EQ(crate, framed->linkedModule) << "a module later in the list";
    EXPECT_FALSE(framed->enabled);
    EXPECT_EQ(-7, framed->renderKey);
    ASSERT_EQ(2, framed->getChildCount());
    // Children keep the order of the record, 4 and then 3, not the order of the module list.
    EXPECT_EQ(crate, framed->getChild(0));
    EXPECT_EQ(ball, framed->getChild(1));
    EXPECT_EQ(framed, ball->parent);

    // A frame or link number beyond its list is read as none, without a refusal. A child number
    // beyond the list is refused, as the cases of the refusal test show.
    EXPECT_EQ(nullptr, outside->frame) << "frame 7 of 3";
    EXPECT_EQ(nullptr, outside->linkedModule);

    // Ball and crate are left out because they already hang below framed; naming them here again
    // would be refused as a second parent.
    loadTopLevel(effect, { 0, 1, 2 });
    EXPECT_EQ(3, effect.getChildCount());
}

TEST(ModuleTree, ADisabledModuleStopsProcessingAndDrawingOfItsChildren)
{
    CEffect effect;
    // The tree is top (0) with children middle (1) and beside (3), and middle with child under
    // (2). Only middle starts disabled, so under is cut off while beside, its parent's sibling, is
    // still reached.
    CPassModule* top = adopt(effect, new CPassModule());
    CPassModule* middle = adopt(effect, new CPassModule());
    CCountingModule* under = adopt(effect, new CCountingModule());
    CCountingModule* beside = adopt(effect, new CCountingModule());
    // Both records lie in one stream and are read in turn by top and middle, which works only if
    // the first read stops exactly where the second record begins.
    CRecordStream in(CEffectRecordWriter()
                         .moduleRecord(-3, -1, -1, true, 1, { 1, 3 })
                         .moduleRecord(-3, -1, -1, false, 1, { 2 })
                         .data());
    top->loadBinary(in);
    middle->loadBinary(in);
    loadTopLevel(effect, { 0 });

    // The null instance is merely handed down the tree: the counting overrides at the leaves never
    // look at it.
    effect.CVizarovevModule::process(0.1f, nullptr);
    effect.render(nullptr, nullptr);
    EXPECT_EQ(1, beside->processed);
    EXPECT_EQ(1, beside->rendered);
    EXPECT_EQ(0, under->processed) << "below a disabled module";
    EXPECT_EQ(0, under->rendered);

    // The flag is looked at in each pass, so switching it on needs no reload: this pass takes
    // under from 0 to 1 and beside from 1 to 2.
    middle->enabled = true;
    effect.CVizarovevModule::process(0.1f, nullptr);
    effect.render(nullptr, nullptr);
    EXPECT_EQ(1, under->processed);
    EXPECT_EQ(1, under->rendered);

    effect.enabled = false;
    effect.CVizarovevModule::process(0.1f, nullptr);
    effect.render(nullptr, nullptr);
    EXPECT_EQ(2, beside->processed) << "a disabled effect stops its whole tree";

    CBoundingBox3D box;
    // The box is given a point first to show that the base overwrites what it finds. An empty box
    // has its minimum at 1e37 and its maximum at -1e37, so the first point added to it sets both.
    box.setToPoint(CVector(1, 2, 3));
    top->calculateBoundingBox(box, nullptr);
    EXPECT_EQ(1e37f, box.min.x);
    EXPECT_EQ(-1e37f, box.max.z);
    EXPECT_EQ(0u, top->getDisplayListFlags());
}

TEST(ModuleTree, TheBaseKeepsNoInstanceMemoryAndGivesBackWhatIsSet)
{
    // The heap is shared by the whole manager, and the checks below compare its free bytes with
    // kHeapSize, so the count has to start from a fresh manager.
    gVizarovev->init();
    CEffect effect;
    CCountingModule* m = adopt(effect, new CCountingModule());
    loadTopLevel(effect, { 0 });
    CEffectInstance instance;
    instance.effect = &effect;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
    EXPECT_EQ(nullptr, instance.getModuleMemory(0));
    // The base asks for no memory at setup, so the slot is filled by hand here. That gives
    // killInstance something to release.
    instance.setModuleMemory(0, instance.allocInstanceMemory(100));
    EXPECT_LT(gVizarovevHeap.totalFreeBytes(), CVizarovev::kHeapSize);
    // CCountingModule does not override killInstance, so this is the base's work: it frees the
    // block in the module's slot and clears the slot. Without the first the heap would stay short,
    // without the second the instance would keep a pointer to freed memory.
    m->killInstance(&instance);
    EXPECT_EQ(nullptr, instance.getModuleMemory(0));
    EXPECT_EQ(CVizarovev::kHeapSize, gVizarovevHeap.totalFreeBytes());
    EXPECT_EQ(0, m->getInstanceMemoryUsed(&instance));
}

TEST(ModuleRecord, ChildListsThatBreakTheTreeAndUnknownModulesAreRefused)
{
    // A shape module's own shape follows its common record.
    const std::string cylinder = CEffectRecordWriter().flag(false).number(0).flag(false).vector(1, 1, 1).data();
    // Each case is a whole module list: the count, one type word for each module, then the records
    // in the same order. The message is a regular expression, which is why its parentheses are
    // escaped.
    struct SCase {
        const char* what;
        std::string modules;
        const char* message;
    } const cases[] = {
        { "33 children",
          CEffectRecordWriter().word(1).word(25).moduleRecord(-3, -1, -1, true, 1, std::vector<s32>(33, 0)).data(),
          "VIZAROVEV: Module 0 has 33 children \\(at most 32\\)" },
        { "a child beyond the list",
          CEffectRecordWriter().word(1).word(25).moduleRecord(-3, -1, -1, true, 1, { 1 }).data(),
          "VIZAROVEV: Module 0 names child 1, which is not a module of the effect" },
        { "a child named twice",
          CEffectRecordWriter()
              .word(2)
              .word(25)
              .word(26)
              .moduleRecord(-3, -1, -1, true, 1, { 1, 1 })
              .data(),
          "VIZAROVEV: Module 0 names child 1, which is already a child of module 0" },
        { "its own child",
          CEffectRecordWriter().word(1).word(25).moduleRecord(-3, -1, -1, true, 1, { 0 }).data(),
          "VIZAROVEV: Module 0 names child 0, which contains it" },
        { "a circle",
          CEffectRecordWriter()
              .word(2)
              .word(28)
              .word(28)
              .moduleRecord(-3, -1, -1, true, 1, { 1 })
              .bytes(cylinder)
              .moduleRecord(-3, -1, -1, true, 1, { 0 })
              .bytes(cylinder)
              .data(),
          "VIZAROVEV: Module 1 names child 0, which contains it" },
        { "a region of a region",
          CEffectRecordWriter()
              .word(2)
              .word(25)
              .word(25)
              .moduleRecord(-3, -1, -1, true, 1, { 1 })
              .moduleRecord(-3, -1, -1, true, 1, {})
              .data(),
          "VIZAROVEV: Region module 0 has child 1, which is not a shape module" },
        { "an unknown module type", CEffectRecordWriter().word(1).word(31).data(), "VIZAROVEV: Unknown module type 31" },
        { "97 modules", CEffectRecordWriter().word(97).data(), "VIZAROVEV: 97 modules in effect \\(at most 96\\)" },
        { "an unknown shape", CEffectRecordWriter().word(1).word(26).sword(-3).sword(9).data(),
          "Unknown Vizarovev shape type" },
    };
    // The messages also pin the order of the checks. The 33 children are all module 0 itself, yet
    // the refusal is about their number, so the count is tested before any child is looked at. In
    // the circle, module 0 may name 1, and the refusal comes only when module 1 names 0 back.
    for (const SCase& c : cases) {
        const std::string reason = refusalOf([&] {
            // A fresh effect for each case keeps modules and parent links of a refused list out of
            // the next one.
            CEffect effect;
            CRecordStream in(c.modules);
            effect.loadModulesBinary(in);
            effect.discardModules();
        });
        EXPECT_TRUE(std::regex_search(reason, std::regex(c.message))) << c.what << ": " << reason;
    }
}

TEST(Regions, ContainAPointWhenOneOfTheirShapeModulesDoesInItsFrame)
{
    gVizarovev->init();
    SEffectSourceLists lists;
    std::string error;
    ASSERT_TRUE(parseEffectSource("<frames>\n<Placement>\ntype = effect\n</Placement>\n</frames>\n"
                                  "<modules>\n"
                                  "<Zone>\ntype = region\nchildren = Ball, Crate\n</Zone>\n"
                                  "<Ball>\ntype = sphere-shape\nframe = Placement\nradius = 2, 2, 2\n</Ball>\n"
                                  "<Crate>\ntype = box-shape\nframe = world\nsize = 2, 2, 2\n</Crate>\n"
                                  "<Nothing>\ntype = region\n</Nothing>\n"
                                  "<Loose>\ntype = cone-shape\n</Loose>\n"
                                  "</modules>\n",
                                  lists, error))
        << error;
    // Ball and Crate are missing because Zone names them as children. The list of indices used
    // further down holds the same modules by number.
    EXPECT_EQ(std::vector<std::string>({ "Zone", "Nothing", "Loose" }), lists.topLevelModules);
    CEffect effect;
    // The three loaders take their parts from one stream, so they must run in the order in which
    // the parts are joined: variables, frames, modules.
    CRecordStream in(lists.variables + lists.frames + lists.modules);
    effect.loadVariablesBinary(in);
    effect.frames.loadBinary(in);
    effect.loadModulesBinary(in);
    EXPECT_EQ(0, in.left());
    ASSERT_EQ(5, effect.getModuleCount());
    loadTopLevel(effect, lists.topLevelModuleIndices);

    CEffectInstance instance;
    instance.effect = &effect;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
    // The position has to be set before the transforms are computed, since the Placement frame
    // takes it from the instance. The ball's centre then stands at (10, 0, 0), while the crate
    // stays at the world's origin.
    instance.position = CVector(10.0f, 0.0f, 0.0f);
    effect.frames.computeAllXForms(0.0f, &instance);

    // The casts are not checked at run time. They rest on the order of the source text: Zone 0,
    // Ball 1, Crate 2, Nothing 3, Loose 4.
    const CVizarovevRegion* zone = static_cast<const CVizarovevRegion*>(effect.getModuleFromIndex(0));
    const CVizarovevRegion* nothing = static_cast<const CVizarovevRegion*>(effect.getModuleFromIndex(3));
    const CShapeModule* loose = static_cast<const CShapeModule*>(effect.getModuleFromIndex(4));
    // The first point is 1.5 from the ball's centre, inside its radius of 2, and the last is 2.1
    // from it. The crate of size 2 reaches 1 from the origin, so z = -1 lies on its face and
    // counts as inside, while x = 1.5 is outside.
    struct SCase {
        CVector world;
        bool inZone;
    } const cases[] = {
        { CVector(11.5f, 0, 0), true },    // in the ball, which follows the instance
        { CVector(0.5f, 0.5f, -1), true },  // in the crate, at the world's origin
        { CVector(1.5f, 0, 0), false },
        { CVector(10.0f, 2.1f, 0), false },
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(c.inZone, zone->containsPoint(&instance, c.world)) << c.world.x << " " << c.world.y;
        EXPECT_FALSE(nothing->containsPoint(&instance, c.world)) << "a region without children";
    }
    EXPECT_FALSE(loose->containsPoint(&instance, CVector(0, 0, 0))) << "a shape module without a frame";
    // The missing frame does not stop the shape from being built: the module still owns its cone,
    // though it contains no point.
    EXPECT_EQ(eShapeType_Cone, loose->ownedShape->getType());
    EXPECT_EQ(2.0f, static_cast<CVizarovevSphere*>(
                        static_cast<const CShapeModule*>(effect.getModuleFromIndex(1))->ownedShape)
                        ->radiusY);
}

}   // namespace
