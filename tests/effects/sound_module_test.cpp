// The sound-effect module: a looping cue follows its effect and is let go
// when the effect is released or ended, a one-shot plays once from where the
// effect started, a missing cue is reported once and stays silent.
#include <gtest/gtest.h>

#include <strings.h>

#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "discbuild/effect_build.h"
#include "effects/vizarovev.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_module.h"
#include "effects_support.h"
#include "sound/st_sound_engine.h"
#include "sound/st_sound_instance.h"
#include "support/sound_support.h"
#include "support/test_support.h"

namespace {

// The live instance of the cue, or null.
CSoundCueInstance* instanceOf(const char* cueName)
{
    u32 handles[256];
    const int n = gSound->getActiveInstances(handles, 256);
    for (int i = 0; i < n; i++) {
        CSoundCueInstance* s = gSound->getInstance(handles[i]);
        // A handle can come back as null and a cue can lack a name, so both are tested before the
        // comparison. Case is ignored, as the Pop module spells its cue fx_pop while the
        // definition says Fx_Pop.
        if (s && s->cue.getName() && !strcasecmp(s->cue.getName(), cueName))
            return s;
    }
    return nullptr;
}

// A null instance counts as not keyed off, so a false answer means something only after the caller
// has checked that the instance exists.
bool keyedOff(const CSoundCueInstance* s) { return s && (s->flags & CSoundCueInstance::eFlagKeyedOff); }

int liveInstances()
{
    u32 handles[256];
    return gSound->getActiveInstances(handles, 256);
}

class SoundModule : public testing::Test {
protected:
    void SetUp() override
    {
        gVizarovev->init();
        rig.addSilentSampleFile("hum", 32000, true);
        rig.addSilentSampleFile("pop", 32000);
        SSoundCueSource hum = cueOf("Fx_Hum", { sampleLeaf("hum", 0, true) });
        SSoundCueSource pop = cueOf("Fx_Pop", { sampleLeaf("pop") });
        hum.is3D = pop.is3D = true;
        pop.maxInstances = 4;
        ASSERT_TRUE(rig.startEngine(writeSoundDefinition({ hum, pop })));
        SEffectSourceLists lists;
        std::string error;
        // The order of the modules fixes their indices: Hum is 0, Pop 1 and Quiet 2. Both module()
        // and the list { 0, 1, 2 } in the record below rely on it.
        ASSERT_TRUE(parseEffectSource("<modules>\n"
                                      "<Hum>\ntype = sound\ncue = Fx_Hum\n</Hum>\n"
                                      "<Pop>\ntype = sound\ncue = fx_pop\n</Pop>\n"
                                      "<Quiet>\ntype = sound\ncue = Fx_Missing\n</Quiet>\n"
                                      "</modules>\n",
                                      lists, error))
            << error;
        // The three lists are joined in the order in which the loads below read them. In another
        // order a loader would read records meant for another; the check that nothing is left
        // shows that the three took exactly their share.
        CRecordStream in(lists.variables + lists.frames + lists.modules);
        effect.loadVariablesBinary(in);
        effect.frames.loadBinary(in);
        effect.loadModulesBinary(in);
        ASSERT_EQ(0, in.left());
        CRecordStream top(CEffectRecordWriter().moduleRecord(-3, -1, -1, true, 1, { 0, 1, 2 }).data());
        effect.CVizarovevModule::loadBinary(top);
        // The flush comes before the capture closes, so that output still waiting lands in the
        // report. The missing-cue test reads it from there.
        report = captureReport([&] {
            effect.cache();
            debugPrintFlush();
        });
    }

    CVizarovevSoundEffect* module(int i) { return static_cast<CVizarovevSoundEffect*>(effect.getModuleFromIndex(i)); }
    void processAll(CEffectInstance& instance)
    {
        for (int i = 0; i < effect.getModuleCount(); i++)
            effect.getModuleFromIndex(i)->process(0.1f, &instance);
    }

    // Members are destroyed in reverse order, so the effect with its sound modules goes before the
    // rig that started the engine. The rig has to stay declared first.
    CSoundRig rig;
    CEffect effect;
    std::string report;
};

TEST_F(SoundModule, ALoopingCueFollowsItsEffectAndIsLetGoAtRelease)
{
    EXPECT_STREQ("Fx_Hum", module(0)->cueName);
    CEffectInstance instance;
    instance.effect = &effect;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
    // Four bytes of instance memory for each of the three modules, the one with the missing cue
    // included.
    EXPECT_EQ(3 * 4, instance.getInstanceMemoryUsed());
    instance.position = CVector(1.0f, 2.0f, 3.0f);
    processAll(instance);
    CSoundCueInstance* hum = instanceOf("Fx_Hum");
    ASSERT_NE(nullptr, hum);
    EXPECT_TRUE(hum->position == CVector(1.0f, 2.0f, 3.0f));

    instance.position = CVector(-4.0f, 0.0f, 8.0f);
    instance.orientation.genMatrix(CEulerAngles(0.0f, kPiOver2, 0.0f));
    processAll(instance);
    EXPECT_EQ(hum, instanceOf("Fx_Hum")) << "one instance, started once";
    EXPECT_EQ(2, liveInstances());
    EXPECT_TRUE(hum->position == CVector(-4.0f, 0.0f, 8.0f));
    EXPECT_TRUE(hum->orientation == instance.orientation);
    EXPECT_FALSE(keyedOff(hum));

    // The state is set by hand and the modules act on it at their next process call. From here the
    // hum is looked up by name and not through the old pointer, since its instance may be gone.
    instance.state = eEffectInstance_Released;
    processAll(instance);
    EXPECT_EQ(nullptr, instanceOf("Fx_Hum")) << "keyed off: a cue of one sound without fade-out ends at once";
    processAll(instance);
    EXPECT_EQ(nullptr, instanceOf("Fx_Hum")) << "and is not started again";
    EXPECT_EQ(1, liveInstances()) << "the one-shot plays on";
}

TEST_F(SoundModule, AOneShotPlaysOnceFromWhereTheEffectStarted)
{
    CEffectInstance instance;
    instance.effect = &effect;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
    instance.position = CVector(7.0f, 0.0f, 0.0f);
    processAll(instance);
    CSoundCueInstance* pop = instanceOf("Fx_Pop");
    ASSERT_NE(nullptr, pop);
    // y runs from 0 to 4 while x stays 0, so a pop that followed its effect would lose the x of 7
    // checked below.
    for (int frame = 0; frame < 5; frame++) {
        instance.position = CVector(0.0f, (float)frame, 0.0f);
        processAll(instance);
    }
    EXPECT_EQ(2, liveInstances()) << "the hum and one pop";
    EXPECT_TRUE(pop->position == CVector(7.0f, 0.0f, 0.0f)) << "never moved again";
    instance.reset();
    EXPECT_EQ(pop, instanceOf("Fx_Pop")) << "nor stopped with its effect";
    EXPECT_FALSE(keyedOff(pop));
    EXPECT_EQ(nullptr, instanceOf("Fx_Hum")) << "the looping cue is let go when its instance ends";
    // With the whole heap free again, reset() has given back the instance memory that
    // setupEffectInstance took.
    EXPECT_EQ(CVizarovev::kHeapSize, gVizarovevHeap.totalFreeBytes());
}

TEST_F(SoundModule, AMissingCueIsReportedOnceAndStaysSilent)
{
    size_t count = 0;
    for (size_t at = report.find("Fx_Missing"); at != std::string::npos; at = report.find("Fx_Missing", at + 1))
        count++;
    EXPECT_EQ(1u, count) << report;
    EXPECT_NE(std::string::npos, report.find("ERROR: ")) << report;
    EXPECT_EQ(std::string::npos, report.find("Fx_Hum")) << report;
    EXPECT_FALSE(module(2)->sound);

    CEffectInstance instance;
    instance.effect = &effect;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
    // processAll still calls the disabled module, so its process call is what has to honour the
    // flag.
    module(0)->enabled = false;
    const std::string later = captureReport([&] {
        processAll(instance);
        processAll(instance);
        debugPrintFlush();
    });
    EXPECT_EQ(1, liveInstances()) << "the pop alone: the hum is disabled, the missing cue silent";
    EXPECT_NE(nullptr, instanceOf("Fx_Pop"));
    EXPECT_EQ(std::string::npos, later.find("Fx_Missing"));
}

}   // namespace
