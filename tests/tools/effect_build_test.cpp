// The effect source: the words each item becomes, names resolved forwards
// and backwards, and every malformed item refused with its name and reason.
#include "discbuild/effect_build.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "discbuild/host_file.h"
#include "effects/particle_render.h"
#include "effects/vizarovev.h"
#include "effects/vizarovev_effect.h"

namespace {

// Parses a source and joins the variable, frame and module lists, in that order, with a bar
// between them, so a record that lands in the wrong list fails the comparison. The parts are byte
// strings that hold zero bytes, which std::string carries by length. A refused source is a
// non-fatal failure here: the reason is reported and the caller still makes its comparison.
std::string lists(const std::string& source)
{
    SEffectSourceLists out;
    std::string error;
    EXPECT_TRUE(parseEffectSource(source, out, error)) << error;
    return out.variables + "|" + out.frames + "|" + out.modules;
}

// The expected bytes are spelled out word by word. A list is its item count, then the type numbers
// of its items in source order, then the items' fields in that same order. The range case reads 1,
// 3, 2, 1: one item, type 3, the minimum 2 from the source and the default maximum 1. A change to
// a type number or a default has to be made here too.
TEST(EffectSource, ItemsBecomeTheirRecordsWithDefaultsForWhatIsLeftOut)
{
    // A list without items still takes up one word, its count of 0, so each case must spell out
    // the lists it leaves empty.
    const std::string none = CEffectRecordWriter().word(0).data();
    // References become indices from 0 in the item's own list, and names that are built in become
    // negative numbers. In the forward case A names T, the second variable, and gets 1, while the
    // shared one-float gets -3. In the module case Z is 0 and B is 1: Z's children become { 1 },
    // B's link back to Z becomes 0, and its frame "world" becomes -2. B gives no render key and
    // gets 1, where Z's own -2 is kept.
    struct SCase {
        const char* what;
        std::string source;
        std::string expected;
    } const cases[] = {
        { "nothing", "", none + "|" + none + "|" + none },
        { "a range, its maximum left out",
          "<variables>\n<R>\ntype = float-range\nminimum = 2\n</R>\n</variables>\n",
          CEffectRecordWriter().word(1).word(3).number(2).number(1).data() + "|" + none + "|" + none },
        { "a code input: its name padded",
          "<variables>\n<C>\ntype = colour-code-input\nname = tint\ndefault = 0x80FF0000\n</C>\n</variables>\n",
          CEffectRecordWriter().word(1).word(31).text("tint").word(0x80FF0000).data() + "|" + none + "|" + none },
        { "angles in degrees, written in radians",
          "<variables>\n<O>\ntype = orient-variance\nvariance = 180, 0, 90\n</O>\n</variables>\n",
          CEffectRecordWriter()
                  .word(1)
                  .word(25)
                  .vector(0, 0, 0)
                  .vector(180 * 0.017453292f, 0, 90 * 0.017453292f)
                  .data() +
              "|" + none + "|" + none },
        { "animated values of every form",
          "<variables>\n<V>\ntype = vector-by-time\nx = constant 2 times-time\ny = keys once 0 1, 1 2\n"
          "z = wave triangle 1 2 3 0.5\n</V>\n</variables>\n",
          CEffectRecordWriter()
                  .word(1)
                  .word(21)
                  .animatedConstant(2, true)
                  .animatedKeys(1, { 0, 1, 1, 2 })
                  .animatedWave(4, 1, 2, 3, 0.5f)
                  .data() +
              "|" + none + "|" + none },
        { "a reference forwards and a shared constant",
          "<variables>\n<A>\ntype = vector-orient-and-length\norientation = T\nlength = one-float\n</A>\n"
          "<T>\ntype = orient-random\n</T>\n</variables>\n",
          CEffectRecordWriter().word(2).word(19).word(24).sword(1).sword(-3).flag(0).flag(0).flag(1).data() + "|" +
              none + "|" + none },
        { "frames by name, a parent later in the list",
          "<frames>\n<C>\ntype = child\nposition-frame = E\norientation-frame = screen\n</C>\n"
          "<E>\ntype = effect\n</E>\n<O>\ntype = orient\nparent = face-camera\n</O>\n</frames>\n",
          none + "|" +
              CEffectRecordWriter()
                  .word(3)
                  .word(4)
                  .word(3)
                  .word(5)
                  .sword(1)
                  .sword(-1)
                  .sword(-4)
                  .sword(-5)
                  .sword(-5)
                  .sword(-5)
                  .word(0)
                  .data() +
              "|" + none },
        { "modules: a region of shape modules, a shape of the record, a cue",
          "<frames>\n<E>\ntype = effect\n</E>\n</frames>\n<modules>\n"
          "<Z>\ntype = region\nframe = E\nchildren = B\nrender-key = -2\n</Z>\n"
          "<B>\ntype = box-shape\nframe = world\nsize = 1, 2, 3\nlinked = Z\nenabled = 0\n</B>\n"
          "<S>\ntype = sound\ncue = Amb_Hum\n<shape>\ntype = cone\nsurface = 1\nheight = 4\n</shape>\n</S>\n"
          "</modules>\n",
          none + "|" + CEffectRecordWriter().word(1).word(3).data() + "|" +
              CEffectRecordWriter()
                  .word(3)
                  .word(25)
                  .word(27)
                  .word(22)
                  .moduleRecord(0, -1, -1, true, -2, { 1 })
                  .moduleRecord(-2, -1, 0, false, 1, {})
                  .flag(false)
                  .number(0)
                  .vector(1, 2, 3)
                  .flag(false)
                  .sword(-3)
                  .sword(7)
                  .flag(true)
                  .number(0)
                  .number(1)
                  .number(2)
                  .number(4)
                  .sword(-1)
                  .flag(true)
                  .sword(1)
                  .word(0)
                  .text("Amb_Hum")
                  .data() },
    };
    // The comparison is non-fatal, so one broken record doesn't hide the cases after it. The bytes
    // print badly, so the label in `what` is what tells the cases apart.
    for (const SCase& c : cases)
        EXPECT_EQ(c.expected, lists(c.source)) << c.what;
}

TEST(EffectSource, MalformedItemsAreRefusedWithTheirNameAndReason)
{
    // Some rules show only in the pairs. "A" and "a" clash, so names are compared without regard
    // to case; a lone item called "white" clashes with the shared constant of that name. A module
    // that lists itself as a child and two modules that list each other get different reasons.
    // When a region lists another region, the reason names the child N and not the parent M that
    // lists it.
    struct SCase {
        const char* source;
        const char* error;   // part of the reason
    } const cases[] = {
        { "<variables>\n<A>\ntype = float-wobble\n</A>\n</variables>\n", "variable A: \"float-wobble\" is not a variable type" },
        { "<variables>\n<A>\ntype = float-range\nmid = 2\n</A>\n</variables>\n", "variable A: \"mid\" is not a property" },
        { "<variables>\n<A>\ntype = float-range\nminimum = two\n</A>\n</variables>\n", "\"two\" is not a number" },
        { "<variables>\n<A>\ntype = vector-constant\nvalue = 1, 2\n</A>\n</variables>\n", "needs 3 numbers" },
        { "<variables>\n<A>\ntype = float-constant\nvalue = 1\nvalue = 2\n</A>\n</variables>\n", "given twice" },
        { "<variables>\n<A>\ntype = float-curve\nvalue = keys sometimes 0 1\n</A>\n</variables>\n", "not zero, once or loop" },
        { "<variables>\n<A>\ntype = float-curve\nvalue = keys once 0 1 2\n</A>\n</variables>\n", "pairs" },
        { "<variables>\n<A>\ntype = vector-orient-and-length\nlength = B\n</A>\n<B>\ntype = vector-constant\n</B>\n"
          "</variables>\n",
          "variable A: \"B\" is not a float variable" },
        { "<variables>\n<A>\ntype = orient-random\nbank = 2\n</A>\n</variables>\n", "is not 0 or 1" },
        { "<variables>\n<A>\ntype = float-range\n</A>\n<a>\ntype = float-range\n</a>\n</variables>\n", "used twice" },
        { "<variables>\n<white>\ntype = colour-constant\n</white>\n</variables>\n", "used twice" },
        { "<frames>\n<F>\ntype = spinning\n</F>\n</frames>\n", "frame F: \"spinning\" is not a frame type" },
        { "<frames>\n<F>\ntype = orient\nparent = none\n</F>\n</frames>\n", "\"none\" is not a frame" },
        { "<frames>\n<F>\ntype = child\nposition = Nowhere\n</F>\n</frames>\n", "is not a vector variable" },
        { "<modules>\n<M>\ntype = spark\n</M>\n</modules>\n", "module M: \"spark\" is not a module type" },
        { "<modules>\n<M>\ntype = emitter\n</M>\n</modules>\n", "module M: an emitter needs a <shape> block" },
        { "<modules>\n<M>\ntype = lifetime\nlifetime = white\n</M>\n</modules>\n", "not a float variable" },
        { "<modules>\n<M>\ntype = quad-renderer\npivot = one-float\n</M>\n</modules>\n", "not a vector variable" },
        { "<modules>\n<M>\ntype = region\nchildren = M\n</M>\n</modules>\n", "as its own" },
        { "<modules>\n<M>\ntype = region\nchildren = N\n</M>\n<N>\ntype = region\n</N>\n</modules>\n",
          "module N: a region's children are shape modules" },
        { "<modules>\n<M>\ntype = box-shape\nchildren = N\n</M>\n<N>\ntype = box-shape\nchildren = M\n</N>\n"
          "</modules>\n",
          "circle" },
        { "<modules>\n<M>\ntype = region\n<shape>\ntype = blob\n</shape>\n</M>\n</modules>\n", "not a shape type" },
        { "<modules>\n<M>\ntype = sphere-shape\nheight = 2\n</M>\n</modules>\n", "\"height\" is not a property" },
        { "<effects>\n</effects>\n", "is not one of <variables>" },
        { "<variables>\n<A>\ntype = float-range\n", "the text ends inside the block" },
        { "version = 1\n", "stands outside the lists" },
        { "duration = soon\n", "duration: \"soon\" is not a number" },
    };
    for (const SCase& c : cases) {
        // Fresh for each case, so a reason left by the case before can't satisfy the search below.
        SEffectSourceLists out;
        std::string error;
        EXPECT_FALSE(parseEffectSource(c.source, out, error)) << c.source;
        // Only a part is looked for, so the wording around it may change freely. The reason
        // received is printed beside the source, as a refusal for the wrong cause fails here too.
        EXPECT_NE(std::string::npos, error.find(c.error)) << c.source << " -> " << error;
    }
}

// The sample disc's effects: each builds, loads, caches and runs, and all
// three run at once within the effects heap, making particles.
TEST(EffectSource, TheSampleEffectsRunTogetherInTheEffectsHeap)
{
    gVizarovev->init();
    // Held by pointer because each instance keeps the address of its effect: when a vector grows,
    // the pointers move but the objects stay where they are.
    std::vector<std::unique_ptr<CEffect>> effects;
    std::vector<std::unique_ptr<CEffectInstance>> instances;
    for (const char* name : { "incense_smoke", "candle_flame", "hall_dust" }) {
        std::string text;
        ASSERT_TRUE(readHostFile(std::string(RUVU_SOURCE_DIR "/disc-src/loose/fx/") + name + ".effect", text));
        std::vector<u8> file;
        std::string error;
        ASSERT_TRUE(buildEffectFile(text, file, error)) << name << ": " << error;
        // The built bytes go straight to the game's loader, so the builder and the loader must
        // agree on the layout. A failure above comes from the builder, one below from the loader.
        CInStreamMemory in(file.data(), (int)file.size());
        effects.emplace_back(new CEffect());
        CEffect& effect = *effects.back();
        DynamicString refusal;
        ASSERT_TRUE(effect.loadBinary(in, refusal)) << name << ": " << (const char*)refusal;
        // No disc here: the quads draw nothing, so they need no texture.
        for (int i = 0; i < effect.getModuleCount(); i++) {
            // The cast itself checks nothing; the type test is what makes it valid. The names are
            // changed after loading, which fills the modules, and before the effect is cached.
            if (effect.getModuleFromIndex(i)->getType() == eModuleType_QuadRenderer)
                static_cast<CQuadRendererModule*>(effect.getModuleFromIndex(i))->texture.setName("");
        }
        effect.cache();
        instances.emplace_back(new CEffectInstance());
        CEffectInstance& instance = *instances.back();
        // The instance is filled in by hand and the test steps it itself. Its effect and state are
        // set before the setup call, which is given the instance alone.
        instance.effect = &effect;
        instance.state = eEffectInstance_Active;
        ASSERT_TRUE(effect.setupEffectInstance(&instance)) << name;
    }
    // Ten seconds in steps of a thirtieth. All the effects advance within each frame, so their
    // particles are alive side by side; running them one after another would not show that they
    // fit together.
    for (int frame = 0; frame < 300; frame++) {
        for (size_t i = 0; i < effects.size(); i++)
            effects[i]->process(1.0f / 30.0f, instances[i].get());
    }
    int memory = 0;
    for (size_t i = 0; i < effects.size(); i++) {
        // An effect that ended or ran dry within the ten seconds fails here, so the samples must
        // keep emitting.
        EXPECT_TRUE(effects[i]->hasLiveParticles(instances[i].get())) << effects[i]->effectName;
        memory += instances[i]->getInstanceMemoryUsed();
    }
    // The sum is what counts, as the instances share one heap: each could fit alone and the three
    // still be too much.
    EXPECT_LT(memory, (int)CVizarovev::kHeapSize);
    // The reverse of the order they were made in: the instances point at the effects, so they go
    // first, and the effects system is shut down when neither is left.
    instances.clear();
    effects.clear();
    gVizarovev->kill();
}

}   // namespace
