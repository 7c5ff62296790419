// Particles: the record layout, the first block and its growth, removal,
// the frame's time slices, emission at a rate and in bursts, the particle
// modules' arithmetic, and the quad renderer's layout, sorting, frames and
// batching.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <memory>
#include <vector>

#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "core/memory/profile.h"
#include "core/text/woxstring.h"
#include "discbuild/effect_build.h"
#include "collision/collision_info.h"
#include "effects/particle_contact.h"
#include "effects/particle_modules.h"
#include "effects/particle_render.h"
#include "effects/vizarovev.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_shapes.h"
#include "effects/vizarovev_variables.h"
#include "effects_support.h"
#include "particle_support.h"
#include "render/resources/mini3d.h"
#include "world/portal_set.h"
#include "support/skeleton_support.h"
#include "support/test_support.h"

namespace {

// Builds an emitter without a record, setting by hand what loading would give it. The caller
// passes it to a CParticleEffect, whose module list holds it from then on. The rate, count and
// interval are left to the caller, because their variables are made by that effect.
CEmitterModule* pointEmitter()
{
    CEmitterModule* e = new CEmitterModule();
    e->shape = CVizarovevShape::createNewShape(eShapeType_Point);
    e->settings.emitAlongNormal = false;
    return e;
}

} // namespace

TEST(ParticleSystem, LayoutPacksTheAskedAttributesInOrder)
{
    gVizarovev->init();
    // The modules' masks are joined before offsets are given out. 0x13 and 0x30 make bits 0, 1, 4
    // and 5: two vectors of 12 bytes at 0 and 12, then two fields of 4 bytes at 24 and 28, 32 in
    // all. An attribute nobody asks for has offset -1, and the order of the masks does not matter,
    // as 0x4 before 0x1 shows.
    struct SCase {
        std::vector<u32> masks;
        int size;
        std::vector<int> offsets;   // attributes 0 to 5
    } const cases[] = {
        { { 0x13, 0x30 }, 32, { 0, 12, -1, -1, 24, 28 } },
        { { 0, 0 }, 0, { -1, -1, -1, -1, -1, -1 } },
        { { 0x4, 0x1 }, 24, { 0, -1, 12, -1, -1, -1 } },
    };
    for (const SCase& c : cases) {
        std::vector<CParticleSystemModule*> subs;
        for (u32 m : c.masks)
            subs.push_back(new CProbeModule(m, 0));
        // The constructor caches the effect, which lays out the record, so the layout can be read
        // without a running instance.
        CParticleEffect effect(subs);
        EXPECT_EQ(c.size, effect.system->particleSize);
        for (int a = 0; a < 6; a++)
            EXPECT_EQ(c.offsets[a], effect.system->attribOffsets[a]) << "attribute " << a;
        // Order is kept only when a module's hooks ask for it, and these probes have none.
        EXPECT_FALSE(effect.system->keepOrder);
    }
}

TEST(ParticleSystem, FirstBlockComesFromEmittersAndLifetime)
{
    gVizarovev->init();
    // Rate 10 over a life of 2 s gives 20, and one more makes 21. Bursts of 5 every 0.5 s come
    // four times in 2 s, and one more burst makes 25. In the last case 2e9 and 1e9 each fit an
    // int, but their sum of 3e9 does not, so the sum has to be tested as well as its terms.
    struct SCase {
        const char* what;
        bool burst;
        float rateOrCount, interval, lifetime;
        bool withLifetime;
        int expected;
    } const cases[] = {
        { "rate 10, lifetime 2", false, 10.0f, 1.0f, 2.0f, true, 21 },
        { "burst 5 every 0.5 s, lifetime 2", true, 5.0f, 0.5f, 2.0f, true, 25 },
        { "burst with no interval counts 1/30 s", true, 1.0f, 0.0f, 0.0f, true, 2 },
        { "no lifetime module", false, 10.0f, 1.0f, 0.0f, false, 32 },
        // Counts no int holds start at none; the block grows as particles come.
        { "an infinite burst count", true, INFINITY, 0.5f, 2.0f, true, 0 },
        { "a burst count that is not a number", true, NAN, 0.5f, 2.0f, true, 0 },
        { "a rate beyond 2^31 a life", false, 3.0e9f, 1.0f, 2.0f, true, 0 },
        { "terms that fit alone but not together", true, 1.0e9f, 0.5f, 1.0f, true, 0 },
    };
    for (const SCase& c : cases) {
        CEmitterModule* e = pointEmitter();
        std::vector<CParticleSystemModule*> subs = { e };
        CLifetimeModule* life = c.withLifetime ? new CLifetimeModule() : nullptr;
        if (life)
            subs.push_back(life);
        CParticleEffect effect(subs);
        e->settings.burst = c.burst;
        // Rate and burst count share one variable, so a single table column serves both kinds; the
        // burst flag decides which of the two is used.
        e->settings.rate = e->settings.burstCount = effect.number(c.rateOrCount);
        e->settings.burstInterval = effect.number(c.interval);
        if (life)
            life->lifetime = effect.number(c.lifetime);
        // The constructor cached the effect while the emitter's settings and the lifetime were
        // still unset, so the count has to be worked out again now. It is kept on the system, not
        // on an instance.
        effect.system->calculateInitialParticleAlloc();
        EXPECT_EQ(c.expected, effect.system->initialParticleCount) << c.what;
    }
}

TEST(ParticleSystem, BlocksGrowByAThirdAndRemovalKeepsOrderWhenAsked)
{
    gVizarovev->init();
    // A third is rounded down but is never less than one: 21 grows by 7 to 28, 3 by 1 to 4. For 2
    // and 0 the third is nothing, and without the minimum such a block would never grow.
    const int grown[][2] = { { 21, 28 }, { 2, 3 }, { 0, 1 }, { 3, 4 } };
    for (const auto& g : grown)
        EXPECT_EQ(g[1], CParticleSystem::grownCapacity(g[0])) << g[0];

    for (bool keep : { true, false }) {
        // The mask asks for the age alone, so a record is one float of 4 bytes. The two hook
        // values differ in the bit 0x80, which asks for the order to be kept.
        CProbeModule* probe = new CProbeModule(0x10, keep ? 0xC0 : 0x40);   // age; post-death
        CParticleEffect effect({ probe });
        EXPECT_EQ(keep, effect.system->keepOrder);
        SRunning run(effect);
        ASSERT_TRUE(run.started);
        for (int i = 0; i < 5; i++) {
            // The block is fetched again for each particle, because adding one may replace it with
            // a larger block and leave an older pointer behind.
            char* r = effect.system->addParticle(&run.instance, run.block(effect.system), 0.0f);
            ASSERT_NE(nullptr, r);
            *(float*)r = (float)i;
        }
        // The no-lifetime block of 32 never had to grow.
        EXPECT_EQ(32, run.block(effect.system)->capacity);
        SParticleSystemInstance* b = run.block(effect.system);
        // Two records of 4 bytes in is the third particle, whose age of 2 serves as its label.
        // Keeping the order moves 3 and 4 down by one place; otherwise the last record, 4, is
        // copied into the gap, which costs one copy whatever the block's size.
        effect.system->removeParticle(&run.instance, b, b->records() + 2 * 4);
        const std::vector<float> expected = keep ? std::vector<float>{ 0, 1, 3, 4 } : std::vector<float>{ 0, 1, 4, 3 };
        ASSERT_EQ(4, b->count);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(expected[i], ((float*)b->records())[i]) << "keep " << keep;
        EXPECT_EQ(1, probe->deaths);
        // One death has been counted already, and the reset adds the four particles still in the
        // block.
        run.instance.reset();   // the post-death hook runs for the rest
        EXPECT_EQ(5, probe->deaths);
    }
}

TEST(ParticleSystem, ABornParticleRunsOnlyThePartOfTheFrameAfterItsBirth)
{
    gVizarovev->init();
    // With the postmove hook the probe is called after the particles have moved, and the step it
    // sees is the one the move used.
    CProbeModule* probe = new CProbeModule(0x13, CParticleSystemModule::kHookPostmove);
    CParticleEffect effect({ probe });
    SRunning run(effect);
    char* r = effect.system->addParticle(&run.instance, run.block(effect.system), 0.033f);
    probe->attribVector(r, eParticleAttrib_Velocity) = CVector(100.0f, 0.0f, 0.0f);
    // A negative age is the time a newborn still has to run in this frame. Here that is 0.01 of
    // the 0.033 s, so at speed 100 the particle moves by 1 and not by 3.3, and ends at an age of
    // 0.01. The position is not set, so it has to start at 0.
    probe->attribFloat(r, eParticleAttrib_Age) = -0.01f;
    effect.system->process(0.033f, &run.instance);
    r = run.block(effect.system)->records();
    EXPECT_NEAR(1.0f, probe->attribVector(r, eParticleAttrib_Position).x, 1e-5f);
    EXPECT_NEAR(0.01f, probe->attribFloat(r, eParticleAttrib_Age), 1e-7f);
    ASSERT_EQ(1u, probe->seenSteps.size());
    EXPECT_NEAR(0.01f, probe->seenSteps[0], 1e-7f);
    // The next frame is whole.
    effect.system->process(0.033f, &run.instance);
    // The age is positive now, so the full 0.033 is added to 0.01. The pointer is still good,
    // because no particle was added or removed in between.
    EXPECT_NEAR(0.043f, probe->attribFloat(r, eParticleAttrib_Age), 1e-6f);
}

// Each particle's time slice is its own, bit for bit, in a block of more
// than a group of four: a newborn runs from its birth and starts at age 0,
// a lifetime of 0 gives a normalised age of 0, a NaN age runs the whole
// frame; the last position is kept.
TEST(ParticleSystem, EachParticleTakesItsOwnTimeSlice)
{
    gVizarovev->init();
    // No velocity is asked for, so nothing moves. The previous position must then equal the x that
    // was set, which is the particle's index and shows up any mix-up between records.
    const u32 mask = (1u << eParticleAttrib_Position) | (1u << eParticleAttrib_Age) |
                     (1u << eParticleAttrib_Lifetime) | (1u << eParticleAttrib_PreviousPosition);
    // The premove hook is called before the ages go up, so the normalised ages seen are those at
    // the start of the step.
    CProbeModule* probe = new CProbeModule(mask, CParticleSystemModule::kHookPremove);
    CParticleEffect effect({ probe });
    SRunning run(effect);
    const float dt = 1.0f / 30.0f;
    // Worked rows: { -0.01, 1 } runs 0.01 s from age 0. { 0.5, 2 } runs the whole frame at a
    // normalised age of 0.25. -0.0 is not below zero, so it runs the whole frame as well. Only a
    // lifetime of exactly 0 is special; -1.5 is divided by like any other.
    struct SParticle {
        float age, lifetime;
    } const particles[] = {
        { -0.01f, 1.0f }, { 0.0f, 0.0f }, { 0.5f, 2.0f }, { NAN, 1.0f }, { -0.0f, 1.0f }, { 1.0f, 0.5f },
        { 0.3f, 0.0f },   { -0.02f, 0.0f }, { 2.0f, 3.0f }, { 0.7f, -1.5f }, { -0.005f, 0.25f },
    };
    // Eleven particles make two groups of four and a rest of three. The effect has no lifetime
    // module, so even { 1.0, 0.5 }, already past its life, has to stay in place for the records to
    // line up with the table.
    const int n = (int)(sizeof particles / sizeof particles[0]);
    for (int i = 0; i < n; i++) {
        char* r = effect.system->addParticle(&run.instance, run.block(effect.system), dt);
        probe->attribVector(r, eParticleAttrib_Position) = CVector((float)i, 2.0f, -3.0f);
        probe->attribFloat(r, eParticleAttrib_Age) = particles[i].age;
        probe->attribFloat(r, eParticleAttrib_Lifetime) = particles[i].lifetime;
    }
    effect.system->process(dt, &run.instance);
    ASSERT_EQ((size_t)n, probe->seenSteps.size());
    ASSERT_EQ((size_t)n, probe->seenAges.size());
    char* r = run.block(effect.system)->records();
    for (int i = 0; i < n; i++, r += effect.system->particleSize) {
        const SParticle& p = particles[i];
        const float step = p.age < 0.0f ? -p.age : dt;
        const float age = p.age < 0.0f ? 0.0f : p.age;
        const float t = p.lifetime == 0.0f ? 0.0f : age / p.lifetime;
        const float after = age + step;
        // The comparison is by bytes because == would fail for the NaN age and would not tell -0.0
        // from 0.0.
        EXPECT_EQ(0, memcmp(&step, &probe->seenSteps[i], 4)) << i;
        EXPECT_EQ(0, memcmp(&t, &probe->seenAges[i], 4)) << i;
        EXPECT_EQ(0, memcmp(&after, &probe->attribFloat(r, eParticleAttrib_Age), 4)) << i;
        EXPECT_EQ((float)i, probe->attribVector(r, eParticleAttrib_PreviousPosition).x) << i;
    }
}

TEST(ParticleSystem, EmittersKeepTheirClockAcrossFrames)
{
    gVizarovev->init();
    // At rate 4 the emitter makes a particle every 0.25 s, the first at once. Frame one makes them
    // at 0 and 0.25, with 0.3125 and 0.0625 s left to run, and the clock stands at 0.0625. Frame
    // two brings it to 0.375, which passes 0.25 once, so one particle is born with 0.125 s left,
    // and 0.125 stays on the clock.
    struct SCase {
        const char* what;
        bool burst;
        float rateOrCount, interval, dt;
        std::vector<int> made;        // new particles per frame
        std::vector<float> clock;     // T after each frame
        std::vector<float> newAges;   // ages of the particles made, in order
    } const cases[] = {
        { "rate 4 in frames of 0.3125 s", false, 4.0f, 1.0f, 0.3125f, { 2, 1 }, { 0.0625f, 0.125f },
          { -0.3125f, -0.0625f, -0.125f } },
        { "burst 5 every second in frames of 0.375 s", true, 5.0f, 1.0f, 0.375f, { 5, 0, 5 }, { 0.375f, 0.75f, 0.125f },
          { -0.375f, -0.375f, -0.375f, -0.375f, -0.375f, -0.125f, -0.125f, -0.125f, -0.125f, -0.125f } },
        { "a burst count of 2.9 makes 2", true, 2.9f, 10.0f, 0.1f, { 2 }, { 0.1f }, { -0.1f, -0.1f } },
    };
    // The bursts work the same way. The first comes at once; the clock then stands at 0.375 and
    // 0.75, and in the third frame reaches 1.125. The burst due at 1 therefore has 0.125 s left to
    // run, and the clock goes on from 0.125 and not from 0, so no time is lost between frames.
    for (const SCase& c : cases) {
        CEmitterModule* e = pointEmitter();
        CParticleEffect effect({ e });
        e->settings.burst = c.burst;
        e->settings.rate = e->settings.burstCount = effect.number(c.rateOrCount);
        e->settings.burstInterval = effect.number(c.interval);
        SRunning run(effect);
        std::vector<float> ages;
        for (size_t f = 0; f < c.made.size(); f++) {
            // New particles are appended, so those from the old count to the new one are this
            // frame's.
            const int before = effect.system->getParticleCount(&run.instance);
            // Emission is called directly, without the rest of the frame, so the ages read below
            // are still the negative ones given at birth.
            e->processEmission(&run.instance, run.block(effect.system), c.dt);
            // Emission may have grown the block, so it is fetched again before it is read.
            SParticleSystemInstance* b = run.block(effect.system);
            EXPECT_EQ(c.made[f], b->count - before) << c.what << ", frame " << f;
            for (int p = before; p < b->count; p++)
                ages.push_back(e->attribFloat(b->records() + p * effect.system->particleSize, eParticleAttrib_Age));
            // The clock lives in the instance's memory for this module, not in the module itself,
            // so several instances of one effect can each keep their own time.
            const SEmitterInstance* data = (const SEmitterInstance*)run.instance.getModuleMemory(e->moduleIndex);
            EXPECT_NEAR(c.clock[f], data->sinceEmission, 1e-6f) << c.what << ", frame " << f;
        }
        ASSERT_EQ(c.newAges.size(), ages.size()) << c.what;
        for (size_t i = 0; i < ages.size(); i++)
            EXPECT_NEAR(c.newAges[i], ages[i], 1e-6f) << c.what << ", particle " << i;
    }
}

// A frame makes only the bursts that fit its time, and never more than the
// emitter's bound: an interval too short to move the frame's float time on,
// or one that is not a number, used to keep emission going for ever.
TEST(ParticleSystem, BurstsOfAFrameAreBoundedByTheTimeTheyFit)
{
    gVizarovev->init();
    // In 0.035 s the bursts at 0, 0.01, 0.02 and 0.03 fit, and 0.005 s stays on the clock. At 1e-4
    // about a thousand would fit into 0.1 s, so there the bound decides, not the time. A frame
    // that reaches the bound drops the time it did not cover and leaves the clock at 0, so no
    // backlog is carried into the next frame.
    struct SCase {
        const char* what;
        float interval, dt;
        int made;
        float clock;   // T after the frame
    } const cases[] = {
        { "every 0.01 s in a frame of 0.035 s", 0.01f, 0.035f, 4, 0.005f },
        { "every 1e-9 s", 1.0e-9f, 1.0f / 30.0f, CEmitterModule::kMaxBurstsPerFrame, 0.0f },
        { "every 1e-4 s in a frame of 0.1 s", 1.0e-4f, 0.1f, CEmitterModule::kMaxBurstsPerFrame, 0.0f },
        // The first burst draws the interval, which ends emission as one of
        // 0 or less does: that burst makes nothing.
        { "an interval that is not a number", NAN, 1.0f / 30.0f, 0, 0.0f },
    };
    for (const SCase& c : cases) {
        CEmitterModule* e = pointEmitter();
        CParticleEffect effect({ e });
        e->settings.burst = true;
        // With one particle to a burst, the number of particles is the number of bursts.
        e->settings.burstCount = effect.number(1.0f);
        e->settings.burstInterval = effect.number(c.interval);
        SRunning run(effect);
        ASSERT_TRUE(run.started);
        e->processEmission(&run.instance, run.block(effect.system), c.dt);
        EXPECT_EQ(c.made, effect.system->getParticleCount(&run.instance)) << c.what;
        const SEmitterInstance* data = (const SEmitterInstance*)run.instance.getModuleMemory(e->moduleIndex);
        EXPECT_NEAR(c.clock, data->sinceEmission, 1e-6f) << c.what;
    }
}

// The layout stored in a particle system's record is never used: a system
// that no cache reaches (outside its effect's module tree) has its
// children's layout from the moment they are attached, not the file's
// offsets of -1, which wrote before each record.
TEST(ParticleSystem, ASystemOutsideItsEffectsTreeHasItsChildrensLayout)
{
    gVizarovev->init();
    CEffect effect;
    CRecordStream frameList(CEffectRecordWriter().word(1).word(3).data());
    effect.frames.loadBinary(frameList);
    CParticleSystem* system = new CParticleSystem();
    CProbeModule* probe = new CProbeModule(0x13, 0);
    // The list is filled by hand because CParticleEffect would hang the system into the effect's
    // tree, which is just what has to be avoided here.
    CVizarovevModule* all[] = { system, probe };
    for (CVizarovevModule* m : all) {
        m->owner = &effect;
        m->moduleIndex = effect.moduleCount;
        effect.modules[effect.moduleCount++] = m;
    }
    // After the common record comes the stored layout: a size of 99, a count of 3 and three
    // offsets of -1. The loader has to read past these words without keeping them. The probe's
    // mask 0x13 gives two vectors and one float, 28 bytes.
    CEffectRecordWriter stored;
    stored.moduleRecord(-3, -1, -1, true, 1, { 1 }).word(99).word(3);
    for (int i = 0; i < 3; i++)
        stored.word((u32)-1);
    CRecordStream systemRecord(stored.data());
    system->loadBinary(systemRecord);
    // The effect's child list is empty, so the cache call below walks a tree without the system in
    // it. The layout checked afterwards can come only from loading the system's own record.
    CRecordStream top(CEffectRecordWriter().moduleRecord(0, -1, -1, true, 0, {}).data());
    effect.CVizarovevModule::loadBinary(top);
    effect.frame = effect.frames.frames[0];
    effect.cache();
    EXPECT_EQ(28, system->particleSize);
    const int offsets[] = { 0, 12, -1, -1, 24 };
    for (int a = 0; a < 5; a++)
        EXPECT_EQ(offsets[a], system->attribOffsets[a]) << "attribute " << a;
    {
        // Its particles are written inside their records.
        SRunning run(effect);
        EXPECT_TRUE(run.started);
        // When the start failed there is no block to add to, so the pointer stays null and the
        // assertion below ends the test.
        char* r = run.started ? system->addParticle(&run.instance, run.block(system), 0.0f) : nullptr;
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(run.block(system)->records(), r);
        EXPECT_EQ(0.0f, probe->attribFloat(r, eParticleAttrib_Age));
        // The reset must come before the system is deleted, because clearing the particles still
        // goes through the system and its modules.
        run.instance.reset();
    }
    // Being outside the tree, the system is not deleted with the effect, so it is deleted by hand.
    // The count then goes to 0, so that the effect's list no longer covers the pointers left in
    // it.
    delete system;
    effect.moduleCount = 0;
}

TEST(ParticleSystem, AFullEffectsHeapStopsEmissionWithoutAFault)
{
    gVizarovev->init();
    CEmitterModule* e = pointEmitter();
    CParticleEffect effect({ e });
    e->settings.burst = true;
    // A single burst asks for a million particles, far more than the heap can hold, so the growth
    // of the block has to fail in the middle of the burst. The particles made up to then stay.
    e->settings.burstCount = effect.number(1.0e6f);
    SRunning run(effect);
    ASSERT_TRUE(run.started);
    e->processEmission(&run.instance, run.block(effect.system), 0.1f);
    const int count = effect.system->getParticleCount(&run.instance);
    EXPECT_GT(count, 1000);                                   // as many as the heap holds
    EXPECT_LT(count * effect.system->particleSize, (int)CVizarovev::kHeapSize);
}

TEST(ParticleModules, ForcesFollowTheirRules)
{
    gVizarovev->init();
    CDragModule* drag = new CDragModule();
    CAttractionModule* pull = new CAttractionModule();
    CParticleEffect effect({ drag, pull });
    SRunning run(effect);
    char* r = effect.system->addParticle(&run.instance, run.block(effect.system), 0.0f);
    SParticleSystemInstance* b = run.block(effect.system);
    // The modules read one step for each particle in the block. The block holds a single particle,
    // so the address of one float does for the whole array. The ages are passed as null.
    float step = 0.1f;

    // Mode 0 scales the velocity by 1 - k * step: 0.5 over 0.1 s leaves 0.95, so 10 becomes 9.5.
    // With k = 20 the factor would be -1; it is held at 0, so drag stops a particle but never
    // turns it back. Mode 1 also multiplies by the speed: 0.5 * 2 * 0.1 takes a tenth off, and 2
    // becomes 1.8.
    struct SDrag {
        float k;
        u32 mode;
        CVector before, after;
    } const drags[] = {
        { 0.5f, 0, CVector(10, 0, 0), CVector(9.5f, 0, 0) },
        { 20.0f, 0, CVector(10, 0, 0), CVector(0, 0, 0) },
        { 0.0f, 0, CVector(10, 0, 0), CVector(10, 0, 0) },
        { 0.5f, 1, CVector(0, 0, 0), CVector(0, 0, 0) },
        { 0.5f, 1, CVector(0, 2, 0), CVector(0, 1.8f, 0) },
    };
    for (const SDrag& d : drags) {
        // The effect owns each variable made here, so replacing the pointer leaves the earlier one
        // in its list and leaks nothing.
        drag->drag = effect.number(d.k);
        drag->mode = d.mode;
        drag->attribVector(r, eParticleAttrib_Velocity) = d.before;
        drag->processParticles(&run.instance, b, &step, nullptr, r);
        const CVector v = drag->attribVector(r, eParticleAttrib_Velocity);
        EXPECT_NEAR(d.after.x, v.x, 1e-5f) << d.k;
        EXPECT_NEAR(d.after.y, v.y, 1e-5f) << d.k;
    }

    // The gain is k * step, so 10 gives 1. A strength of 100 would give 10, but it is held to
    // distance / step = 0.5 / 0.1 = 5, the speed that just reaches the origin in this step. At the
    // origin there is no direction to pull in, and the velocity stays as it is.
    struct SPull {
        float k;
        CVector position;
        float gain;   // along x toward the origin
    } const pulls[] = {
        { 10.0f, CVector(0.5f, 0, 0), 1.0f },
        { 100.0f, CVector(0.5f, 0, 0), 5.0f },
        { 100.0f, CVector(0, 0, 0), 0.0f },
    };
    for (const SPull& p : pulls) {
        pull->strength = effect.number(p.k);
        pull->attribVector(r, eParticleAttrib_Position) = p.position;
        // The velocity is cleared for each row, so what is read afterwards is the gain of this
        // pull alone.
        pull->attribVector(r, eParticleAttrib_Velocity) = CVector(0, 0, 0);
        pull->processParticles(&run.instance, b, &step, nullptr, r);
        EXPECT_NEAR(-p.gain, pull->attribVector(r, eParticleAttrib_Velocity).x, 1e-5f) << p.k;
    }
}

// Acceleration, drag and the move give each particle the bits of its own
// arithmetic, component by component, and leave the rest of its record as
// it was: a record whose velocity is its last field and one with an age
// after it, newborns, a drag that stops particles, signed zeros, denormals
// and infinities; by the move's copy for hosts with AVX2 and by the other.
TEST(ParticleModules, ForcesAndTheMoveGiveEachParticleItsOwnBits)
{
    gVizarovev->init();
    const float dt = 1.0f / 30.0f;
    const CVector a(1.0f, -32.0f, 0.25f);
    // 1e-40 lies below the smallest normal float, about 1.18e-38. Code that flushes denormals to
    // zero would therefore lose it and fail the comparison.
    const float tiny = 1e-40f, inf = INFINITY;
    struct SParticle {
        CVector position, velocity;
        float age;
    } const particles[] = {
        { CVector(0, 0, 0), CVector(0, 0, 0), 0.5f },
        { CVector(-0.0f, 1, -0.0f), CVector(-0.0f, 3, tiny), -0.01f },
        { CVector(tiny, -tiny, 5), CVector(2, -tiny, -0.0f), 0.0f },
        { CVector(inf, 1e38f, -3e38f), CVector(1, 3e38f, -3e38f), 1.25f },
        { CVector(7, -inf, 2), CVector(-inf, 0.5f, 8), -0.02f },
        { CVector(-1.5f, 2.25f, 9), CVector(NAN, 1, 2), 0.75f },
        { CVector(3, 4, 5), CVector(-6, 7, -8), -0.0f },
        { CVector(0.1f, 0.2f, 0.3f), CVector(0.4f, 0.5f, 0.6f), 0.1f },
        { CVector(-9, 8, -7), CVector(6, -5, 4), -0.005f },
    };
    const int n = (int)(sizeof particles / sizeof particles[0]);
    // Two NaNs count as equal whatever their bits, since a result's NaN payload may depend on the
    // order of the operands. Other values, signed zeros among them, must agree in each bit.
    auto sameBits = [](float want, float got) { return memcmp(&want, &got, 4) == 0 || (want != want && got != got); };
    // The case number holds all the choices: from 12 on the wide copy is used, bit 0 adds the age,
    // bit 1 adds gravity, and each run of four has its own drag. Case 18, for instance, is wide,
    // without age, with gravity and with a drag of 40. The 24 numbers cover 2 * 3 * 4 combinations
    // once each.
    for (int c = 0; c < 24; c++) {
        const bool wide = c >= 12;
        // The switch answers with the copy now in use, so asking for the wide one and getting the
        // other means that the host lacks it.
        if (particleMoveUseWide(wide) != wide)
            continue;   // a host without AVX2 has one copy
        const bool withAge = c & 1, withGravity = c & 2;
        const float k = c % 12 < 4 ? 0.5f : c % 12 < 8 ? 40.0f : -1.0f;   // a drag of -1 does nothing
        const u32 mask = (1u << eParticleAttrib_Position) | (1u << eParticleAttrib_Velocity) |
                         (withAge ? (1u << eParticleAttrib_Age) | (1u << eParticleAttrib_Lifetime) : 0u);
        CProbeModule* probe = new CProbeModule(mask, 0);
        CAccelerationModule* gravity = new CAccelerationModule();
        CDragModule* drag = new CDragModule();
        std::vector<CParticleSystemModule*> subs = { probe, drag };
        // Gravity goes between probe and drag because modules act in list order, and the expected
        // values below accelerate first and slow down afterwards.
        if (withGravity)
            subs.insert(subs.begin() + 1, gravity);
        CParticleEffect effect(subs);
        gravity->acceleration = effect.keep(new CVectorConstant(a));
        drag->drag = effect.number(k);
        // In these cases no effect took the module over, so it has to be deleted here.
        if (!withGravity)
            delete gravity;
        SRunning run(effect);
        CParticleSystem* s = effect.system;
        // The comparison below reads the record as plain floats, velocity from index 3, age at 6
        // and lifetime at 7. That holds only for these two layouts.
        ASSERT_EQ(withAge ? 32 : 24, s->particleSize);
        for (const SParticle& p : particles) {
            char* r = s->addParticle(&run.instance, run.block(s), dt);
            probe->attribVector(r, eParticleAttrib_Position) = p.position;
            probe->attribVector(r, eParticleAttrib_Velocity) = p.velocity;
            if (withAge) {
                probe->attribFloat(r, eParticleAttrib_Age) = p.age;
                probe->attribFloat(r, eParticleAttrib_Lifetime) = 100.0f;
            }
        }
        s->process(dt, &run.instance);
        const char* r = run.block(s)->records();
        for (int i = 0; i < n; i++, r += s->particleSize) {
            const SParticle& p = particles[i];
            const float step = withAge && p.age < 0.0f ? -p.age : dt;
            float v[3] = { p.velocity.x, p.velocity.y, p.velocity.z };
            float x[3] = { p.position.x, p.position.y, p.position.z };
            const float ak[3] = { a.x, a.y, a.z };
            // With a drag of 0.5 and a step of 1/30 the factor is about 0.98333. For the velocity
            // (-6, 7, -8) without gravity, y becomes 6.88333, and a position y of 4 moves on to
            // 4.22944.
            const float f = 1.0f - k * step;
            for (int j = 0; j < 3; j++) {
                if (withGravity)
                    v[j] = v[j] + ak[j] * step;
                // With a drag of 40 the factor is below zero and the velocity becomes a plain 0.
                // Multiplying by 0 instead would leave -0.0 for negative components and NaN for
                // infinite ones, and the bits would differ.
                if (k > 0.0f)
                    v[j] = f <= 0.0f ? 0.0f : v[j] * f;
                // The position uses the velocity after gravity and drag, not the one at the start
                // of the frame.
                x[j] = x[j] + v[j] * step;
            }
            const float* got = (const float*)r;
            for (int j = 0; j < 3; j++) {
                EXPECT_PRED2(sameBits, x[j], got[j]) << "position " << j << ", particle " << i << ", case " << c;
                EXPECT_PRED2(sameBits, v[j], got[3 + j]) << "velocity " << j << ", particle " << i << ", case " << c;
            }
            if (withAge) {
                const float age = (p.age < 0.0f ? 0.0f : p.age) + step;
                EXPECT_PRED2(sameBits, age, got[6]) << "particle " << i;
                EXPECT_EQ(100.0f, got[7]) << "particle " << i;
            }
        }
    }
    // The choice of copy is global to the program, so it is put back for the tests that follow.
    particleMoveUseWide(true);
}

TEST(ParticleModules, ColoursAndFramesOverALife)
{
    // The four components fill the bytes from the top down and fractions are cut off: 0.5 * 255 =
    // 127.5 gives 0x7F. When multiplying, the base's bytes take the place of 255, so 0x80FF8040
    // with 1, 0.5, 0.5, 0.5 gives 0x80, 0x7F, 0x40 and 0x20.
    struct SColour {
        CKeyFramedARGB::SColor c;
        bool multiply;
        u32 base, expected;
    } const colours[] = {
        { { 1, 1, 0.5f, 0 }, false, 0, 0xFFFF7F00u },
        { { 1, 0.5f, 0.5f, 0.5f }, true, 0x80FF8040u, 0x807F4020u },
        { { 2, -1, 1, 1 }, false, 0, 0xFF00FFFFu },   // held to 0..255
    };
    for (const SColour& c : colours)
        EXPECT_EQ(c.expected, CColorModule::packColour(c.c, c.multiply, c.base));

    // There are four frames, 0 to 3. Frame 5 clamps to 3 and loops to 5 - 4 = 1. Going back and
    // forth the order is 0 1 2 3 2 1, six steps without repeating the ends, so 5 gives 1 and 4
    // gives 2. A mode that is none of the three returns the frame unchanged.
    struct SFrame {
        u32 mode;
        float f;
        float expected;
    } const frames[] = {
        { CAnimatedTextureModule::eMode_Clamp, 5.0f, 3.0f },   { CAnimatedTextureModule::eMode_Loop, 5.0f, 1.0f },
        { CAnimatedTextureModule::eMode_PingPong, 5.0f, 1.0f }, { CAnimatedTextureModule::eMode_PingPong, 4.0f, 2.0f },
        { CAnimatedTextureModule::eMode_Clamp, -2.0f, 0.0f },  { 7, 5.0f, 5.0f },
    };
    for (const SFrame& f : frames)
        EXPECT_EQ(f.expected, CAnimatedTextureModule::frameAt(f.mode, f.f, 4)) << f.mode << " " << f.f;
}

// The colour pass over a block gives each particle the packed colour of its
// own normalised age, bit for bit, whether it multiplies a base colour or
// not, for a block that is not a whole number of groups of four or eight,
// with the copy for hosts with AVX2 and without.
TEST(ParticleModules, TheColourPassGivesEachParticleItsOwnAgesColour)
{
    gVizarovev->init();
    CInitialColorModule* base = new CInitialColorModule();
    CColorModule* colour = new CColorModule();
    CParticleEffect effect({ base, colour });
    SRunning run(effect);
    const float ages[] = { 0.0f, 0.3f, 1.0f,  -0.5f, 2.0f,      NAN,   0.55f,  -0.0f, 0.2f, 0.6f,
                           0.4f, 0.5f, 0.99f, 1e-40f, INFINITY, -INFINITY, 0.125f, 0.7f, 0.05f };
    const u32 bases[] = { 0xFFFFFFFFu, 0x80FF8040u, 0u,          0x12345678u, 0xFF00FF00u, 0x7F7F7F7Fu, 0xC0A08060u,
                          0x01020304u, 0xFEDCBA98u, 0x00FF00FFu, 0x80808080u, 0x40C020E0u, 0xFFFFFF00u, 0x000000FFu,
                          0x11111111u, 0xEEEEEEEEu, 0x5A5AA5A5u, 0x99887766u, 0x10203040u };
    // Nineteen particles leave a rest of three after groups of four as well as after groups of
    // eight, so the code for the rest runs in both copies.
    const int n = (int)(sizeof ages / sizeof ages[0]);
    static_assert(sizeof ages / sizeof ages[0] == sizeof bases / sizeof bases[0], "a base for each age");
    // The records are needed only for their two colours. The normalised ages are handed to the
    // pass from the array above, so odd values such as NaN need no particle with such a life.
    for (int i = 0; i < n; i++)
        effect.system->addParticle(&run.instance, run.block(effect.system), 0.0f);
    SParticleSystemInstance* block = run.block(effect.system);
    ASSERT_EQ(n, block->count);
    // A key is its time and then four components. The tracks are deliberately irregular: times out
    // of order, two keys at the same time, and a first key after 0, so that an age can lie outside
    // the keys.
    struct STrack {
        std::vector<CKeyFramedARGB::SKeyFrame> keys;
        bool multiply;
    } const tracks[] = {
        { { { 0, 1, 1, 0.5f, 0.2f }, { 1, 0, 0.5f, 0.5f, 0.5f } }, false },
        { { { 0, 1, 1, 0.5f, 0.2f }, { 1, 0, 0.5f, 0.5f, 0.5f } }, true },
        { { { 0.2f, 2, -1, 0.5f, 1 }, { 0.6f, 0.5f, 1.5f, 0, 0.25f }, { 0.4f, 1, 0.3f, 0.9f, 0 } }, true },
        { { { 0, 0.1f, 0.2f, 0.3f, 0.4f }, { 0.5f, 0.9f, 0.8f, 0.7f, 0.6f }, { 0.5f, 1, 1, 1, 1 } }, false },
        // Two keys at one time, two in falling order, components outside 0 to 1.
        { { { 0.5f, 0.25f, 1, 0, 0.75f }, { 0.5f, 1, 0, 1, 0.5f } }, false },
        { { { 0.8f, 1, 0.5f, 0.25f, 0 }, { 0.2f, 0, 1, 1, 1 } }, false },
        { { { 0.1f, 2, -1, 0.5f, 1.5f }, { 0.9f, -0.5f, 1.25f, 3, -0.0f } }, false },
    };
    for (bool wide : { true, false }) {
        particleColourUseWide(wide);
        for (const STrack& t : tracks) {
            colour->track.type = 1;
            // Here empty() clears the keys; it is not the query of the standard containers.
            // Without it the keys of the previous track would stay in front of the new ones.
            colour->track.keys.empty();
            for (const CKeyFramedARGB::SKeyFrame& k : t.keys)
                colour->track.keys.add(k);
            colour->multiply = t.multiply;
            char* r = block->records();
            for (int i = 0; i < n; i++, r += effect.system->particleSize)
                colour->attribColor(r, eParticleAttrib_Color) = bases[i];
            // The steps are null because the colour depends on the age alone. The cast is needed
            // only because the parameter is not const.
            colour->processParticles(&run.instance, block, nullptr, const_cast<float*>(ages), block->records());
            r = block->records();
            for (int i = 0; i < n; i++, r += effect.system->particleSize) {
                // The expected colour is built for one particle at a time by colourAt and
                // packColour, so the pass over the block has to round and clamp exactly as these
                // two do.
                const u32 want = CColorModule::packColour(colour->colourAt(ages[i]), t.multiply, bases[i]);
                EXPECT_EQ(want, colour->attribColor(r, eParticleAttrib_CurrentColor))
                    << "keys " << t.keys.size() << ", multiply " << t.multiply << ", particle " << i << ", wide " << wide;
            }
        }
    }
    particleColourUseWide(true);
}

// A frame whose modules each work on a particle alone goes through the
// block a run at a time, which particles die known as each run ends; the
// same frame with whole passes and the lifetime's own death pass (forced by
// a module that does not work on a particle alone) leaves the same
// survivors in the same order, every record the same bit for bit: more
// particles than one run holds, newborns, a lifetime of 0, deaths, removal
// that keeps the order or moves the last record, and the modules' other
// modes.
TEST(ParticleModules, AFrameInRunsGivesEachParticleTheWholePassesBits)
{
    gVizarovev->init();
    struct SCase {
        float drag;
        u32 dragMode;
        int colourType;
        bool multiply;
        bool initial;   // initial sizes and base colours in the record
        u32 falloff;
        u32 frameMode;
        bool pull;    // an attraction, which reads the velocity, after the drag
        bool turns;   // rotation rates
        bool keep;    // removal keeps the order
    } const cases[] = {
        { 0.5f, 0, 1, false, true, 0, CAnimatedTextureModule::eMode_Clamp, false, false, false },
        { 0.8f, 1, 1, true, true, 1, CAnimatedTextureModule::eMode_Loop, true, true, false },
        { 40.0f, 0, 2, true, false, 2, CAnimatedTextureModule::eMode_PingPong, false, false, true },
        { -1.0f, 1, 0, false, false, 0, 7, true, true, false },
        { 0.5f, 0, 1, true, true, 2, CAnimatedTextureModule::eMode_Loop, true, false, false },
        { 0.5f, 0, 2, false, true, 0, CAnimatedTextureModule::eMode_Clamp, false, true, false },
        { 0.5f, 0, 1, false, true, 0, CAnimatedTextureModule::eMode_Clamp, false, false, true },
    };
    // 301 is 37 groups of eight and a rest of five, so the last group is not full.
    const int kParticles = 301;
    for (const SCase& c : cases) {
        // The same effect twice, the second with a module that needs whole passes.
        struct SBuilt {
            std::unique_ptr<CParticleEffect> effect;
            std::vector<CParticleSystemModule*> runModules;
        } built[2];
        for (int whole = 0; whole < 2; whole++) {
            CAccelerationModule* gravity = new CAccelerationModule();
            CDragModule* drag = new CDragModule();
            CAttractionModule* pull = new CAttractionModule();
            CSizeMultiplierModule* size = new CSizeMultiplierModule();
            CColorModule* colour = new CColorModule();
            CAnimatedTextureModule* frames = new CAnimatedTextureModule();
            // The position asked for by a module without hooks, as a renderer would.
            std::vector<CParticleSystemModule*> subs = { new CProbeModule(1u << eParticleAttrib_Position, 0),
                                                         new CLifetimeModule(), gravity, drag, size, colour, frames };
            // The list begins with probe, lifetime, gravity and drag, so position 4 puts the
            // attraction directly after the drag, where it reads a velocity that the drag has
            // already changed.
            if (c.pull)
                subs.insert(subs.begin() + 4, pull);
            if (c.turns)
                subs.push_back(new CInitialRotationRateModule());
            if (c.initial) {
                subs.push_back(new CInitialSizeModule());
                subs.push_back(new CInitialColorModule());
            }
            if (c.keep)
                subs.push_back(new CProbeModule(0, CParticleSystemModule::kHookKeepOrder));
            // This probe is the only difference between the two effects. Its mask is 0, so it adds
            // nothing to the record, and the two layouts stay the same and can be compared byte by
            // byte.
            if (whole)
                subs.push_back(new CProbeModule(0, CParticleSystemModule::kHookPremove));
            CParticleEffect* effect = new CParticleEffect(subs);
            gravity->acceleration = effect->keep(new CVectorConstant(CVector(1.0f, -32.0f, 0.25f)));
            drag->drag = effect->number(c.drag);
            drag->mode = c.dragMode;
            // The attraction is set up even when it is not in the list. In that case no effect
            // owns it, and it is deleted at the end of the loop body.
            pull->strength = effect->number(3.0f);
            pull->falloff = c.falloff;
            size->width = effect->number(1.5f);
            size->height = effect->number(-0.75f);
            colour->track.type = c.colourType;
            colour->track.keys.add(CKeyFramedARGB::SKeyFrame{ 0.0f, 1.0f, 1.0f, 0.5f, 0.2f });
            colour->track.keys.add(CKeyFramedARGB::SKeyFrame{ 0.4f, 0.3f, 1.5f, -0.5f, 0.9f });
            colour->track.keys.add(CKeyFramedARGB::SKeyFrame{ 1.0f, 0.0f, 0.5f, 0.5f, 0.5f });
            colour->multiply = c.multiply;
            frames->mode = c.frameMode;
            frames->framesPerSecond = 7.5f;
            built[whole].effect.reset(effect);
            built[whole].runModules = { gravity, drag, size, colour, frames };
            if (c.pull)
                built[whole].runModules.push_back(pull);
            else
                delete pull;
        }
        // These checks guard the premise. If one module of the first effect did not work on a
        // particle alone, both effects would go through whole passes, and the comparison would
        // show nothing.
        for (CParticleSystemModule* m : built[0].runModules)
            ASSERT_TRUE(m->runsParticlesAlone()) << m->getType();
        CParticleSystem* systems[2] = { built[0].effect->system, built[1].effect->system };
        ASSERT_EQ(systems[0]->particleSize, systems[1]->particleSize);
        ASSERT_TRUE(systems[0]->diesByLifetimeAlone());
        ASSERT_EQ(c.keep, systems[0]->keepOrder);
        // The runs are declared after the effects, so they are destroyed first, while the modules
        // their instances still use are alive.
        SRunning runs[2] = { SRunning(*built[0].effect), SRunning(*built[1].effect) };
        for (int e = 0; e < 2; e++) {
            // Both effects start from the same seed and draw in the same order, so their particles
            // begin with equal bits.
            u32 seed = 12345;
            auto next = [&seed](float lo, float hi) {
                // The top 24 bits of the seed are divided by 2^24. A float holds 24 bits exactly,
                // so the share lies from 0 up to but not including 1 without rounding, and the
                // result is the same on both sides.
                seed = seed * 1664525u + 1013904223u;
                return lo + (hi - lo) * (float)(seed >> 8) / 16777216.0f;
            };
            CParticleSystem* s = systems[e];
            // Every seventh particle is a newborn with at most 0.03 s to run, less than the
            // frame's 1/30 s. Particles 3, 53, 103 and so on have a lifetime of 0. The rest start
            // at ages up to 1.6 with lives of 0.2 to 2 s, so some are past their life before the
            // first frame.
            for (int p = 0; p < kParticles; p++) {
                char* r = s->addParticle(&runs[e].instance, runs[e].block(s), 0.0f);
                ASSERT_NE(nullptr, r);
                for (int a : { eParticleAttrib_Position, eParticleAttrib_Velocity, eParticleAttrib_InitialSize,
                               eParticleAttrib_Orientation, eParticleAttrib_RotationRate }) {
                    // Not all the cases ask for sizes or rotation. Skipping an attribute also
                    // skips its draws, which does no harm, because both effects lack the same
                    // ones.
                    if (!s->hasAttrib((EParticleAttrib)a))
                        continue;
                    float* v = (float*)(r + s->getAttribOffset((EParticleAttrib)a));
                    for (int i = 0; i < 3; i++)
                        v[i] = next(-6.0f, 6.0f);
                }
                *(float*)(r + s->getAttribOffset(eParticleAttrib_Age)) = p % 7 == 0 ? -next(0.0f, 0.03f) : next(0.0f, 1.6f);
                *(float*)(r + s->getAttribOffset(eParticleAttrib_Lifetime)) = p % 50 == 3 ? 0.0f : next(0.2f, 2.0f);
                *(float*)(r + s->getAttribOffset(eParticleAttrib_InitialAnimationFrame)) = next(0.0f, 4.0f);
                if (s->hasAttrib(eParticleAttrib_Color))
                    *(u32*)(r + s->getAttribOffset(eParticleAttrib_Color)) = seed;
            }
        }
        for (int frame = 0; frame < 4; frame++) {
            for (int e = 0; e < 2; e++)
                systems[e]->process(1.0f / 30.0f, &runs[e].instance);
            SParticleSystemInstance* in[2] = { runs[0].block(systems[0]), runs[1].block(systems[1]) };
            // The counts are compared before the records, because a different number of survivors
            // would make the walk below pair up unlike particles.
            ASSERT_EQ(in[1]->count, in[0]->count);
            // Without a death the removal would go untested, so the data has to kill at least one
            // particle in the first frame.
            ASSERT_LT(in[0]->count, kParticles);   // some have died
            for (int p = 0; p < in[0]->count; p++) {
                const int at = p * systems[0]->particleSize;
                // Comparing after each of the four frames shows the frame in which the two ways
                // part. The whole record is compared, including fields that only the modules
                // write.
                EXPECT_EQ(0, memcmp(in[0]->records() + at, in[1]->records() + at, (size_t)systems[0]->particleSize))
                    << "drag " << c.drag << ", frame " << frame << ", particle " << p;
            }
        }
    }
}

// The quad renderer's box is the box's own growth by each particle's two
// corners, bit for bit: a position that is not a number is passed over on
// its axis, sizes of either sign count by their size; blocks of a few
// particles and of several groups of four and of eight with a remainder,
// by the copy for hosts with AVX2 and by the other.
TEST(QuadRenderer, TheBoxIsEachParticlesCornersAddedInTurn)
{
    gVizarovev->init();
    CQuadRendererModule* quads = new CQuadRendererModule();
    quads->texture.setName("");
    CParticleEffect effect({ quads });
    SRunning run(effect);
    struct SParticle {
        CVector position, size;
    } const particles[] = {
        { CVector(0.0f, -0.0f, 1), CVector(0, 0, 0) },    { CVector(-0.0f, 0.0f, 2), CVector(-0.0f, 0, 1) },
        { CVector(NAN, 1, 1), CVector(0.5f, 0.25f, 0) },  { CVector(3, -2, NAN), CVector(-1, 2, 7) },
        { CVector(-4, 8, 0.5f), CVector(0.125f, -0.5f, 0) },
        { CVector(1.5f, 2, -3), CVector(0.25f, 0, 9) },   { CVector(-7, NAN, 4), CVector(1, 1, 1) },
        { CVector(2, 3, 4), CVector(NAN, 0, 0) },          { CVector(0.5f, -9, 6), CVector(-2, -0.5f, 0) },
        { CVector(10, 0, -10), CVector(0, 0, 0) },         { CVector(-3, 5, 2), CVector(0.75f, 1.25f, 0) },
        { CVector(6, -6, 0), CVector(-0.0f, 3, 0) },       { CVector(-8.5f, 7, 12), CVector(0.5f, -0.25f, 0) },
        { CVector(4, NAN, -2), CVector(0.5f, 0.5f, 0) },   { CVector(-11, 1, 3), CVector(-0.25f, 0.125f, 0) },
        { CVector(3, -12.5f, 1), CVector(1, -1, 0) },      { CVector(0.25f, 4, -13), CVector(-3, 0, 0) },
        { CVector(9, 10, 11), CVector(0.5f, 0.5f, 0) },    { CVector(-5, -5, 14), CVector(2, 0.25f, 0) },
        { CVector(7, 2, -1), CVector(-1.5f, 1, 0) },       { CVector(-1, 13, 5), CVector(0.125f, 0.125f, 0) },
        { CVector(12, -3, 8), CVector(0.75f, -0.5f, 0) },
    };
    // The 22 particles are put in once. The loop below then changes only the block's count, so
    // each run works on the first records of the same data.
    for (const SParticle& p : particles) {
        char* r = effect.system->addParticle(&run.instance, run.block(effect.system), 0.0f);
        quads->attribVector(r, eParticleAttrib_Position) = p.position;
        quads->attribVector(r, eParticleAttrib_InitialSize) = p.size;
    }
    for (bool wide : { false, true }) {
        if (particleBoundsUseWide(wide) != wide)
            continue;   // a host without AVX2 has one copy
        for (int count = 1; count <= (int)(sizeof particles / sizeof particles[0]); count++) {
            // The count is set by hand and the records behind it stay untouched. The loop ends at
            // 22, the true number, so the block is whole again for the next copy and for the
            // instance's end.
            run.block(effect.system)->count = count;
            CBoundingBox3D want;
            want.empty();
            for (int i = 0; i < count; i++) {
                // The reach is the same along the three axes: the sum of the absolute width and
                // height. For the size (0.125, -0.5) it is 0.625, so a particle at x = -4 covers
                // -4.625 to -3.375. The size's z does not count.
                const float e = mathAbs(particles[i].size.x) + mathAbs(particles[i].size.y);
                // Without a frame the particles' space is the world's.
                const CVector world = particles[i].position * kXFormIdentity;
                want.add(world - CVector(e, e, e));
                want.add(world + CVector(e, e, e));
            }
            CBoundingBox3D box;
            // The box is passed in without being emptied first, so the renderer has to start it
            // afresh itself.
            quads->calculateBoundingBox(box, &run.instance);
            // The comparison is by bytes, which also tells -0.0 from 0.0. The first two particles
            // differ in just that, so the order in which the corners are added matters.
            EXPECT_EQ(0, memcmp(&want, &box, sizeof box)) << count << " particles, wide " << wide;
        }
    }
    particleBoundsUseWide(true);
}

TEST(ParticleModules, ModulesAskForWhatTheyRead)
{
    gVizarovev->init();
    CAnimatedTextureModule* frames = new CAnimatedTextureModule();
    CSkeletalEmitterModule* bones = new CSkeletalEmitterModule();
    CParticleEffect effect({ frames, bones });
    EXPECT_TRUE(effect.system->hasAttrib(eParticleAttrib_Age));
    EXPECT_TRUE(effect.system->hasAttrib(eParticleAttrib_InitialSize));
    // A region-bound force asks for the position it tests.
    CDragModule* drag = new CDragModule();
    CAccelerationModule* push = new CAccelerationModule();
    CVizarovevRegion* region = new CVizarovevRegion();
    // The region is added by hand after the constructor has cached the effect, so it is in the
    // module list, where a link may point, but is not a child of the system.
    CParticleEffect bound({ drag, push });
    region->owner = &bound;
    region->moduleIndex = bound.moduleCount;
    bound.modules[bound.moduleCount++] = region;
    EXPECT_FALSE(bound.system->hasAttrib(eParticleAttrib_Position));
    drag->linkedModule = push->linkedModule = region;
    // The masks are gathered only when the effect is cached, so the new links have no effect on
    // the layout until this call. Before it the forces asked for no position.
    bound.cache();
    EXPECT_TRUE(bound.system->hasAttrib(eParticleAttrib_Position));
    // The region is outside the tree and would not be deleted with the effect. As the last entry
    // it can be dropped by lowering the count, and it is then deleted by hand.
    bound.modules[--bound.moduleCount] = nullptr;
    delete region;
}

TEST(QuadRenderer, FlipsSortsAndFrames)
{
    gVizarovev->init();
    // With 0 or 100 percent the answer is the same for each quad, so no flag is stored. Only a
    // share in between, in u or in v, has to be drawn for each particle at its birth, which takes
    // the flags attribute and the hook for new particles.
    struct SFlip {
        float u, v;
        bool flags;
    } const flips[] = { { 0, 0, false }, { 100, 0, false }, { 100, 100, false }, { 50, 0, true }, { 0, 50, true } };
    for (const SFlip& f : flips) {
        CQuadRendererModule* quads = new CQuadRendererModule();
        quads->texture.setName("");
        quads->uFlipPercentage = f.u;
        quads->vFlipPercentage = f.v;
        // The percentages are set before the effect is built, because its constructor caches the
        // modules and settles the mask and the hooks then.
        CParticleEffect effect({ quads });
        EXPECT_EQ(f.flags, effect.system->hasAttrib(eParticleAttrib_Flags)) << f.u << " " << f.v;
        EXPECT_EQ(f.flags ? (u32)CParticleSystemModule::kHookNew : 0u, quads->hookFlags);
    }

    CQuadRendererModule* quads = new CQuadRendererModule();
    quads->texture.setName("");
    CParticleEffect effect({ quads });
    // The rows agree on three conditions that must hold together: a sort order other than 0, a
    // destination blend of 0, and a mode of the first pass. The last row fails on the mode alone,
    // since the node shadow is no first pass, and so it needs no sorted quads.
    struct SSort {
        u32 order, blend;
        ERenderMode mode;
        bool sorts;
    } const sorts[] = {
        { 1, 0, eRenderModeDefault, true },      { 2, 0, eRenderModeLitGen2, true }, { 1, 1, eRenderModeDefault, false },
        { 1, 5, eRenderModeDefault, false },     { 0, 0, eRenderModeDefault, false },
        { 1, 0, eRenderModeNodeShadow, false },
    };
    for (const SSort& s : sorts) {
        quads->sortOrder = s.order;
        quads->destBlend = s.blend;
        EXPECT_EQ(s.sorts, quads->sortsIn(s.mode)) << s.order << " " << s.blend << " " << s.mode;
    }
    EXPECT_TRUE(isFirstPass(eRenderModeDefault));
    EXPECT_FALSE(isFirstPass(eRenderModeNodeShadow));

    // Only the top byte is scaled: half of 0x80 is 0x40, and the colour below it stays. The entry
    // 999 stands for 0.999: 1 * 0.999 is cut to 0, not rounded up to 1.
    const u32 alphas[][3] = { { 0x80123456u, 50, 0x40123456u }, { 0x80123456u, 0, 0x00123456u },
                              { 0x01FFFFFFu, 999, 0x00FFFFFFu } };
    for (const auto& a : alphas)
        EXPECT_EQ(a[2], blendAlpha(a[0], (float)a[1] / (a[1] == 999 ? 1000.0f : 100.0f)));
}

TEST(QuadRenderer, FrameBlendDrawsTwoFramesAndFlipsSwapEdges)
{
    gVizarovev->init();
    CAnimatedTextureModule* frames = new CAnimatedTextureModule();
    frames->frameBlend = true;
    CQuadRendererModule* quads = new CQuadRendererModule();
    quads->texture.setName("");
    quads->uFlipPercentage = 100.0f;
    CParticleEffect effect({ frames, quads });
    // The renderer finds the animation module among the system's modules when the effect is
    // cached. Without this pointer it would have no frame to blend.
    ASSERT_EQ(frames, quads->animatedTexture);
    SRunning run(effect);
    char* r = effect.system->addParticle(&run.instance, run.block(effect.system), 0.0f);
    // The whole part names the first frame and the fraction is the weight of the next: 3.25 gives
    // frame 3 at 0.75 and frame 4, which wraps to 0, at 0.25. With four frames side by side, frame
    // 3 covers u from 0.75 to 1 and frame 0 from 0 to 0.25. The flip swaps left and right, so uL
    // is the larger.
    quads->attribFloat(r, eParticleAttrib_CurrentAnimationFrame) = 3.25f;
    const CQuadRendererModule::SQuadUV first = quads->quadUV(r, 1), second = quads->quadUV(r, 2);
    // Frame 3 of 4 at 75 %, then frame 0 at 25 %, each mirrored in u.
    EXPECT_FLOAT_EQ(0.75f, first.alpha);
    EXPECT_FLOAT_EQ(1.0f, first.uL);
    EXPECT_FLOAT_EQ(0.75f, first.uR);
    EXPECT_FLOAT_EQ(0.25f, second.alpha);
    EXPECT_FLOAT_EQ(0.25f, second.uL);
    EXPECT_FLOAT_EQ(0.0f, second.uR);
    // The frames lie in one row and nothing is flipped in v, so the quad takes the full height of
    // the texture.
    EXPECT_FLOAT_EQ(0.0f, first.vT);
    EXPECT_FLOAT_EQ(1.0f, first.vB);
}

TEST(QuadRenderer, TheBuilderDrawsWhenItsBatchIsFull)
{
    std::vector<char> buffer(262144);
    // The builder writes its vertices to a global buffer. The test puts its own in place and
    // restores the old pointer at the end, since its own memory goes away with the test.
    void* const saved = CMini3D::tempVertexBuffer;
    CMini3D::tempVertexBuffer = buffer.data();
    {
        CQuadBuilder3 builder(0);
        // This counter goes up by the number of vertices drawn, so it is compared with its value
        // at the start and not with 0.
        const u32 before = CMini3D::stats[1];
        // A batch of 8188 vertices is 2047 quads. The loop ends 2046 of them, which leaves 8184
        // vertices waiting and nothing drawn yet.
        for (int q = 0; q < CQuadBuilder3::kMaxVertices / 4 - 1; q++)
            builder.end(0);
        EXPECT_EQ(CQuadBuilder3::kMaxVertices - 4, builder.pending());
        EXPECT_EQ(before, CMini3D::stats[1]);
        builder.end(0);   // the quad that reaches 8188 sends the batch
        EXPECT_EQ(0, builder.pending());
        EXPECT_EQ(before + (u32)CQuadBuilder3::kMaxVertices, CMini3D::stats[1]);
        // One quad alone stays waiting, so allDone has to send the last four vertices. The second
        // call must find the batch empty, or they would be counted twice.
        builder.end(0);
        builder.allDone();
        EXPECT_EQ(before + (u32)CQuadBuilder3::kMaxVertices + 4, CMini3D::stats[1]);
        builder.allDone();   // nothing waiting draws nothing
        EXPECT_EQ(before + (u32)CQuadBuilder3::kMaxVertices + 4, CMini3D::stats[1]);
    }
    CMini3D::tempVertexBuffer = saved;
}

// A figure of five bones: a root, "a" 0.875 above it, "b" 1 along x from
// "a", "c" 1 along z from "b" and "d" 1 further along z, placed at (10, 0, 0)
// turned so that its x axis points along -z and its z axis along x.
class SkeletalEmission : public testing::Test {
protected:
    void SetUp() override
    {
        gVizarovev->init();
        SSkeletonSource source;
        source.bones = { { "root", -1 }, { "a", 0 }, { "b", 1 }, { "c", 2 }, { "d", 3 } };
        loadSkeletonSource(skeleton, source, "figure.skb");
        nameTestModel(model, "figure.dfm", nullptr);
        // Each origin is relative to the bone's parent, so the places in the body add up along the
        // chain: "a" at (0, 0.875, 0), "b" at (1, 0.875, 0), "c" at (1, 0.875, 1) and "d" at (1,
        // 0.875, 2).
        const CVector origins[5] = { { 0, 0, 0 }, { 0, 0.875f, 0 }, { 1, 0, 0 }, { 0, 0, 1 }, { 0, 0, 1 } };
        for (int i = 0; i < 5; i++)
            model.boneOrigins[i] = origins[i];
        DynamicString error;
        model.setSkeletonPtr(&skeleton, error);
        figure.setModelName("figure.dfm");
        figure.setModelPtr(&model);
        // Columns are the axes: x -> (0, 0, -1), y -> y, z -> (1, 0, 0).
        const float turn[9] = { 0, 0, 1, 0, 1, 0, -1, 0, 0 };
        // With this turn and the position (10, 0, 0), the body's point (1, 0.875, 0) lands at (10,
        // 0.875, -1). An emitter that left out the turn or the position would miss the expected
        // places.
        memcpy(orientation.m, turn, sizeof turn);
    }
    // The figure lets go of the model here, while both still exist.
    void TearDown() override { figure.setModelPtr(nullptr); }
    // Body-space point to the world.
    CVector world(float x, float y, float z) const { return CVector(10.0f + z, y, -x); }

    CSkeleton skeleton;
    CDeformableModel model;
    CDeformableModelInstance figure;
    CVector position{ 10, 0, 0 };
    CMatrix orientation;
};

TEST_F(SkeletalEmission, ParticlesRunAlongEachChainOfEnabledBonesForOneFrame)
{
    CSkeletalEmitterModule* bones = new CSkeletalEmitterModule();
    bones->boneCount = 5;
    // The root has no parent, "c" is off (it carries nothing on to "d").
    const CSkeletalEmitterModule::SBoneEntry entries[5] = {
        { true, 9.0f, 4.0f }, { true, 2.0f, 4.0f }, { true, 3.0f, 4.0f }, { false, 1.0f, 4.0f }, { true, 0.5f, 2.0f },
    };
    // An entry is whether the bone is on, the particle size and the density. The density is
    // particles per unit of length, so 4 means a spacing of 0.25 and 2 a spacing of 0.5.
    memcpy(bones->bones, entries, sizeof entries);
    CParticleEffect effect({ bones });
    SRunning run(effect);
    ASSERT_TRUE(run.started);

    // Bone "a" is 0.875 long and takes 0, 0.25, 0.5 and 0.75. The next step would be 1.0, which is
    // 0.125 past its end, so "b" begins at 0.125 and takes 0.375, 0.625 and 0.875 as well. The
    // carry is dropped at "c", so "d" takes 0 and 0.5; its end at 1 is not included. That makes
    // ten.
    struct SExpected {
        CVector at;
        float size;
    };
    // "a" from 0 by 0.25 carries 0.125 into "b"; "d" starts afresh.
    const std::vector<SExpected> expected = {
        { world(0, 0, 0), 2 },          { world(0, 0.25f, 0), 2 },     { world(0, 0.5f, 0), 2 },
        { world(0, 0.75f, 0), 2 },      { world(0.125f, 0.875f, 0), 3 }, { world(0.375f, 0.875f, 0), 3 },
        { world(0.625f, 0.875f, 0), 3 }, { world(0.875f, 0.875f, 0), 3 }, { world(1, 0.875f, 1), 0.5f },
        { world(1, 0.875f, 1.5f), 0.5f },
    };
    // Only the attachment to the whole model, with a model set, emits anything. The other rows
    // differ from it in one point each, and the emitter has to pass over them quietly.
    struct SAttach {
        const char* what;
        int kind;
        bool withModel;
        size_t made;
    } const attachments[] = {
        { "not attached", eEffectAttach_None, true, 0 },
        { "attached to a bone", eEffectAttach_DeformableModel, true, 0 },
        { "attached to a model without its model", eEffectAttach_DeformableModelBones, false, 0 },
        { "attached to the whole model", eEffectAttach_DeformableModelBones, true, expected.size() },
    };
    CDeformableModelInstance bare;
    for (const SAttach& a : attachments) {
        run.instance.attachKind = a.kind;
        run.instance.attachModel = a.withModel ? &figure : &bare;
        // The instance holds pointers to the fixture's position and orientation and follows them,
        // so these must outlive the run.
        run.instance.attachPosition = &position;
        run.instance.attachOrientation = &orientation;
        run.instance.attachBone = 1;
        // Two frames: the first frame's particles are gone after the second.
        for (int frame = 0; frame < 2; frame++) {
            effect.process(0.033f, &run.instance);
            SParticleSystemInstance* b = run.block(effect.system);
            // If the particles of the first frame lasted any longer, the second would count twenty
            // instead of ten.
            ASSERT_EQ(a.made, (size_t)b->count) << a.what << ", frame " << frame;
            // Removing the last frame's particles reorders the block: each
            // expected particle is looked for among them.
            std::vector<bool> matched(a.made, false);
            // Each record can be matched once only. Without that mark, two expected particles
            // could both be satisfied by the same record while another stood in the wrong place.
            for (size_t i = 0; i < a.made; i++) {
                bool found = false;
                for (size_t j = 0; j < a.made && !found; j++) {
                    char* r = b->records() + j * effect.system->particleSize;
                    const CVector d = bones->attribVector(r, eParticleAttrib_Position) - expected[i].at;
                    if (!matched[j] && d.length() < 1e-5f &&
                        bones->attribVector(r, eParticleAttrib_InitialSize).y == expected[i].size)
                        found = matched[j] = true;
                }
                EXPECT_TRUE(found) << a.what << ", frame " << frame << ", particle " << i;
            }
        }
    }
    // The instance stands where the model is placed.
    EXPECT_TRUE(run.instance.position == position);
    EXPECT_TRUE(run.instance.orientation == orientation);
}

TEST_F(SkeletalEmission, DensitiesThatCannotStepEndTheirBone)
{
    // With density 2, bone "a" takes 0 and 0.5, and the next step at 1.0 is 0.125 past its end,
    // hence the carry. "c" has density 4 over a length of 1, so it takes four particles when it
    // starts afresh. The first row makes 7 in all, the other two make 3.
    struct SCase {
        const char* what;
        float densityA, densityB;
        int made;
    } const cases[] = {
        // "a" lays 0 and 0.5 and carries 0.125; a step of 1e-30 cannot move
        // 0.125 on: one particle, and "c" starts afresh.
        { "a spacing too fine to add", 2.0f, 1.0e30f, 2 + 1 + 4 },
        // Density 0: one particle at the carry, nothing further down the chain.
        { "no density", 2.0f, 0.0f, 2 + 1 },
        { "a negative density", 2.0f, -3.0f, 2 + 1 },
    };
    for (const SCase& c : cases) {
        CSkeletalEmitterModule* bones = new CSkeletalEmitterModule();
        // Four bones leave "d" out. Entry 0 is not set, because the root has no parent and so no
        // length to emit along.
        bones->boneCount = 4;
        bones->bones[1] = { true, 1.0f, c.densityA };
        bones->bones[2] = { true, 1.0f, c.densityB };
        bones->bones[3] = { true, 1.0f, 4.0f };
        CParticleEffect effect({ bones });
        SRunning run(effect);
        ASSERT_TRUE(run.started);
        run.instance.attachKind = eEffectAttach_DeformableModelBones;
        run.instance.attachModel = &figure;
        run.instance.attachPosition = &position;
        run.instance.attachOrientation = &orientation;
        effect.process(0.033f, &run.instance);
        EXPECT_EQ(c.made, effect.system->getParticleCount(&run.instance)) << c.what;
    }
}

// ---- Child effects and contacts ----------------------------------------------------------

// The manager with "Spark" (a plain effect) cached, for the children.
class ContactModules : public testing::Test {
protected:
    void SetUp() override
    {
        gVizarovev->init();
        CRecordStream in(effectFile(kPlainEffect));
        // The handler loads the effect under its name and the next call caches it by that name, so
        // the two must run in this order, and both before a meta effect asks for a child.
        CVizarovev::packageHandler__zfa(0, "Spark", in);
        gVizarovev->cacheEffectUngracefully("Spark");
    }
    void TearDown() override { gVizarovev->kill(); }
    // A particle at the position with the velocity, aged 0 (the system
    // asks for all three).
    static char* add(CParticleEffect& effect, SRunning& run, const CVector& at, const CVector& v)
    {
        char* r = effect.system->addParticle(&run.instance, run.block(effect.system), 0.0f);
        // Module 0 is the system, so module 1 is the first sub-module in the test's list. Any of
        // them would do, since the places of the attributes belong to the system they share.
        CParticleSystemModule* any = (CParticleSystemModule*)effect.modules[1];
        EXPECT_TRUE(effect.system->hasAttrib(eParticleAttrib_Velocity) && effect.system->hasAttrib(eParticleAttrib_Age));
        any->attribVector(r, eParticleAttrib_Position) = at;
        any->attribVector(r, eParticleAttrib_Velocity) = v;
        any->attribFloat(r, eParticleAttrib_Age) = 0.0f;
        return r;
    }
};

TEST_F(ContactModules, ChildrenStartAtTheirThresholdFollowAndAreReleasedWithTheirParticle)
{
    // The threshold is a percentage of the life, tested against the age before the move. In frame
    // 5 the age is 4 * 0.25 = 1 s of 2, which is 50 percent. 100 percent is not reached in any
    // pass, because the particle dies at the end of frame 8, so the death hook has to start that
    // child.
    struct SCase {
        const char* what;
        float threshold;
        bool follow;
        int startFrame;        // the frame (from 1) whose pass starts the child; 0 at death
        int childState;        // after the particle's death
    } const cases[] = {
        // Normalised ages before moving, in frames of 0.25 s of a 2 s life:
        // 0, 0.125, 0.25, 0.375, 0.5.
        { "half life", 50.0f, true, 5, eEffectInstance_Released },
        { "at death, following", 100.0f, true, 0, eEffectInstance_Released },
        { "not following", 50.0f, false, 5, eEffectInstance_Active },
    };
    for (const SCase& c : cases) {
        CMetaEffectModule* meta = new CMetaEffectModule();
        CLifetimeModule* life = new CLifetimeModule();
        CProbeModule* probe = new CProbeModule(0x13, CParticleSystemModule::kHookPostDeath);
        // The probe comes last, so its death hook runs after that of the meta module and can read
        // a handle that was written only at the death.
        CParticleEffect effect({ life, meta, probe });
        life->lifetime = effect.number(2.0f);
        meta->threshold = effect.number(c.threshold);
        meta->follow = c.follow;
        meta->effectName = "Spark";
        SRunning run(effect);
        ASSERT_TRUE(run.started);
        add(effect, run, CVector(0, 0, 0), CVector(4, 0, 0));
        int handle = 0;
        // Eight frames of 0.25 s use up the life of 2 s. The particle is gone in the eighth, and
        // the loop ends there, before its record would be read.
        for (int frame = 1; frame <= 8; frame++) {
            effect.process(0.25f, &run.instance);
            if (effect.system->getParticleCount(&run.instance) == 0)
                break;
            // A handle of 0 means that no child has been started yet.
            handle = meta->attribInt(run.block(effect.system)->records(), eParticleAttrib_ChildEffectHandle);
            EXPECT_EQ(frame >= c.startFrame && c.startFrame > 0, handle != 0) << c.what << ", frame " << frame;
            if (handle) {
                // Placed on its particle before it moves (1 a frame); a
                // child that does not follow stays where it started.
                const float x = c.follow ? frame - 1.0f : c.startFrame - 1.0f;
                // The speed of 4 over 0.25 s is a whole unit a frame, so the positions are exact
                // and can be compared with ==. In frame 5 the child is placed at 4, the particle's
                // place before that frame's move.
                EXPECT_EQ(x, gVizarovev->getInstance(handle)->position.x) << c.what << ", frame " << frame;
            }
        }
        EXPECT_EQ(0, effect.system->getParticleCount(&run.instance)) << c.what;
        ASSERT_EQ(1, probe->deaths) << c.what;
        if (!c.startFrame) {
            // Started in the death hook, where the particle died.
            handle = probe->lastChild;
            ASSERT_NE(nullptr, gVizarovev->getInstance(handle)) << c.what;
            // Eight moves of 1 have been made when the particle dies, so the child starts at 8 and
            // not at the place before the last move.
            EXPECT_EQ(8.0f, gVizarovev->getInstance(handle)->position.x) << c.what;
        }
        // The death must leave the handle in the record as it was, or the child that has been
        // running could not be found to be released.
        EXPECT_EQ(handle, probe->lastChild) << c.what;
        ASSERT_NE(nullptr, gVizarovev->getInstance(handle)) << c.what;
        EXPECT_EQ(c.childState, gVizarovev->getInstance(handle)->state) << c.what;
        // The children are instances of the manager, not of this effect, so they would outlive the
        // case and must be cleared by hand.
        gVizarovev->resetEffectInstances();
    }
}

TEST_F(ContactModules, APlaneBouncesOrKillsWhatReachesIt)
{
    // The normal is z. Joined, the whole velocity is scaled and z reversed: (1, 2, -4) at 0.5
    // gives (0.5, 1, 2). Separate, the friction is the share of x and y that is kept, so 0 stops
    // the slide and 0.5 keeps half, while the restitution scales the reversed z. Negative bounce
    // or restitution counts as 0 and does not push the particle through the plane.
    struct SBounce {
        bool separate;
        float bounce, restitution, friction;
        CVector expected;
    } const bounces[] = {
        { false, 0.5f, 1.0f, 1.0f, { 0.5f, 1.0f, 2.0f } },
        { true, 1.0f, 1.0f, 0.0f, { 0.0f, 0.0f, 4.0f } },
        { false, -2.0f, 1.0f, 1.0f, { 0.0f, 0.0f, 0.0f } },
        { true, 1.0f, -1.0f, 0.5f, { 0.5f, 1.0f, 0.0f } },
    };
    for (const SBounce& b : bounces) {
        const CVector v =
            CCollisionPlaneModule::bounceVelocity(CVector(1, 2, -4), b.separate, b.bounce, b.restitution, b.friction);
        EXPECT_TRUE(v == b.expected) << b.separate << " " << b.bounce << ": " << v.x << ", " << v.y << ", " << v.z;
    }

    // The module without a frame: the plane z = 0. In 0.1 s the falling
    // particle crosses it; the high one does not.
    for (bool kill : { false, true }) {
        CCollisionPlaneModule* plane = new CCollisionPlaneModule();
        CParticleEffect effect({ plane, new CProbeModule(0x13, 0) });
        plane->contact.kill = kill;
        plane->contact.bounce = effect.number(0.5f);
        SRunning run(effect);
        ASSERT_TRUE(run.started);
        // In 0.1 s the first particle falls by 2, from z = 1 to -1, and so crosses the plane. The
        // second falls from 5 to 3 and stays above it.
        add(effect, run, CVector(0, 0, 1), CVector(2, 0, -20));
        add(effect, run, CVector(0, 0, 5), CVector(0, 0, -20));
        effect.process(0.1f, &run.instance);
        SParticleSystemInstance* block = run.block(effect.system);
        ASSERT_EQ(kill ? 1 : 2, block->count) << "kill " << kill;
        // When the low particle is killed, the high one moves into the first record; otherwise it
        // stays in the second.
        char* high = block->records() + (kill ? 0 : effect.system->particleSize);
        EXPECT_TRUE(plane->attribVector(high, eParticleAttrib_Position) == CVector(0, 0, 3));
        if (!kill) {
            char* low = block->records();
            // The low particle crosses the plane at x = 0.1, halfway through the step, but it is
            // set down at x = 0.2, straight over where it would have ended. Its velocity (2, 0,
            // -20) becomes (1, 0, 10).
            EXPECT_TRUE(plane->attribVector(low, eParticleAttrib_Position) == CVector(0.2f, 0, 0));
            EXPECT_TRUE(plane->attribVector(low, eParticleAttrib_Velocity) == CVector(1, 0, 10));
        }
    }
}

TEST_F(ContactModules, TheGroundPlaneSitsItsHeightOverTheHitAlongAUnitNormal)
{
    CCollisionPlaneModule* plane = new CCollisionPlaneModule();
    CParticleEffect effect({ plane });
    plane->height = 2.0f;
    CCollisionPlaneModule::SPlane found;
    const CVector start(1, 10, 3);
    const float s = 0.6f, c = 0.8f;
    // 0.6 and 0.8 make a slope of unit length, as 0.36 + 0.64 = 1, so the height of 2 moves the
    // plane by (1.2, 1.6, 0). The last row has a normal of length 2: used as it is, it would lift
    // the plane by 4 instead of 2.
    struct SCase {
        const char* what;
        CVector normal, up;
    } const cases[] = {
        { "level", { 0, 1, 0 }, { 0, 1, 0 } },
        { "sloped", { s, c, 0 }, { s, c, 0 } },
        { "not of unit length", { 0, 2, 0 }, { 0, 1, 0 } },
    };
    for (const SCase& k : cases) {
        CCollisionInfo query;
        // The hit is given as a share of the ray. At 0.25 it lies 25 below the start, so the ray
        // is taken as 100 long, and y goes from 10 to -15.
        query.t = 0.25f;
        query.nextResult()->normal = k.normal;
        plane->placeGround(&found, true, query, start);
        ASSERT_TRUE(found.found);
        // The hit is 25 below the start.
        const CVector origin = CVector(1, -15, 3) + k.up * 2.0f;
        const CVector at = CVector(0, 0, 0) * found.localToWorld;
        // The plane's own z axis is its normal in the world, the same convention as the plane z =
        // 0 of a module without a frame.
        const CVector z = found.localToWorld.rotate(CVector(0, 0, 1));
        EXPECT_NEAR(origin.x, at.x, 1e-5f) << k.what;
        EXPECT_NEAR(origin.y, at.y, 1e-5f) << k.what;
        EXPECT_NEAR(origin.z, at.z, 1e-5f) << k.what;
        EXPECT_NEAR(k.up.x, z.x, 1e-5f) << k.what;
        EXPECT_NEAR(k.up.y, z.y, 1e-5f) << k.what;
        // Taking the plane's origin back must give 0, which shows that the two transforms are
        // inverses of each other.
        const CVector back = at * found.worldToLocal;
        EXPECT_NEAR(0.0f, back.length(), 1e-4f) << k.what;
    }
    CCollisionInfo none;
    // The same plane still says found from the cases above, so a ray that hits nothing has to
    // clear it, or particles would bounce off ground that is no longer there.
    plane->placeGround(&found, false, none, start);
    EXPECT_FALSE(found.found);
}

// How many level queries were made while the profiler recorded.
static int levelQueriesWhile(const std::function<void()>& work)
{
    return profileTagEntriesWhile("CPortalSet_collisionDetection", work);
}

TEST_F(ContactModules, AStillEffectCastsOneGroundRay)
{
    ASSERT_NE(nullptr, gPortalSet);
    CCollisionPlaneModule* plane = new CCollisionPlaneModule();
    CParticleEffect effect({ plane, new CProbeModule(0x13, 0) });
    plane->ground = true;
    SRunning run(effect);
    ASSERT_TRUE(run.started);
    add(effect, run, CVector(0, 5, 0), CVector(0, -1, 0));
    // The rays are counted over all the frames of a row. The place of the last cast is kept in the
    // instance's memory, so the rows build on each other: the second casts none because it stands
    // where the first did, and the third casts one in its first frame and none in the other two.
    struct SStep {
        const char* what;
        CVector at;   // the instance's position during the frames
        int frames, rays;
    } const steps[] = {
        { "first frame", { 1, 2, 3 }, 1, 1 },
        { "standing still", { 1, 2, 3 }, 5, 0 },
        { "moved", { 1, 2.5f, 3 }, 3, 1 },
    };
    for (const SStep& s : steps) {
        run.instance.position = s.at;
        EXPECT_EQ(s.rays, levelQueriesWhile([&] {
                      for (int f = 0; f < s.frames; f++)
                          effect.system->process(0.033f, &run.instance);
                  }))
            << s.what;
    }
    // No level below: no plane, and the particle passes freely.
    const CCollisionPlaneModule::SPlane* found =
        (const CCollisionPlaneModule::SPlane*)run.instance.getModuleMemory(plane->moduleIndex);
    // A miss is remembered as well as a hit: the five still frames cast no ray although nothing
    // had been found.
    EXPECT_FALSE(found->found);
    EXPECT_EQ(1, effect.system->getParticleCount(&run.instance));
}

TEST_F(ContactModules, ASweepBouncesFromWhereItsSphereFirstTouches)
{
    CCollisionModule* sweep = new CCollisionModule();
    CSizeMultiplierModule* size = new CSizeMultiplierModule();
    CParticleEffect sized({ sweep, size, new CProbeModule(0x13, 0) });
    SRunning run(sized);
    ASSERT_TRUE(run.started);
    char* r = add(sized, run, CVector(0, 0, 0), CVector(0, 0, 0));
    // The radius is the mean of width and height, (2 + 4) / 2 = 3. The current size is used
    // because a size module is present; the initial size would give 10.
    sweep->attribVector(r, eParticleAttrib_CurrentSize) = CVector(2, 4, 1);
    sweep->attribVector(r, eParticleAttrib_InitialSize) = CVector(10, 10, 10);
    EXPECT_EQ(3.0f, sweep->sweepRadius(r));
    CCollisionModule* bare = new CCollisionModule();
    CParticleEffect unsized({ bare, new CProbeModule(0x13, 0) });
    SRunning plain(unsized);
    char* q = add(unsized, plain, CVector(0, 0, 0), CVector(0, 0, 0));
    // Without a size module the initial size counts: (1 + 2) / 2 = 1.5. The 7 in z must not enter.
    bare->attribVector(q, eParticleAttrib_InitialSize) = CVector(1, 2, 7);
    EXPECT_EQ(1.5f, bare->sweepRadius(q));

    // The normal is y, and the velocity (1, -2, 0) splits into a slide of 1 along x and a fall of
    // 2. Separate, the fall is turned round and scaled by the restitution, so 0.5 gives 1 and a
    // negative value 0. The friction scales the slide and has no upper limit here: 2 doubles it.
    struct SCase {
        bool separate;
        float bounce, restitution, friction;
        CVector expected;
    } const cases[] = {
        { false, 1.0f, 1.0f, 1.0f, { 1, 2, 0 } },     // the normal part reversed
        { false, 0.5f, 1.0f, 1.0f, { 0.5f, 1, 0 } },
        { true, 1.0f, 0.5f, 0.0f, { 0, 1, 0 } },
        { true, 1.0f, -1.0f, 2.0f, { 2, 0, 0 } },
    };
    for (const SCase& c : cases) {
        bare->contact.separate = c.separate;
        bare->contact.bounce = unsized.number(c.bounce);
        bare->contact.restitution = unsized.number(c.restitution);
        bare->contact.friction = unsized.number(c.friction);
        // The velocity is set again for each case, because the hit replaces it.
        bare->attribVector(q, eParticleAttrib_Velocity) = CVector(1, -2, 0);
        CCollisionInfo query;
        query.t = 0.25f;
        query.nextResult()->normal = CVector(0, 1, 0);
        // The two points are the start and the end of the sweep. A quarter of the way from (0, 8,
        // 0) to (4, 0, 0) is (1, 6, 0), where the particle is left.
        bare->applyHit(&plain.instance, q, query, CVector(0, 8, 0), CVector(4, 0, 0));
        EXPECT_TRUE(bare->attribVector(q, eParticleAttrib_Position) == CVector(1, 6, 0));
        const CVector v = bare->attribVector(q, eParticleAttrib_Velocity);
        EXPECT_TRUE(v == c.expected) << c.separate << " " << c.bounce << ": " << v.x << ", " << v.y << ", " << v.z;
    }
    // A contact effect's z column is the normal and its x column level.
    for (const CVector& n : { CVector(0, 1, 0), CVector(0.6f, 0, 0.8f), CVector(0, -1, 0) }) {
        // Straight up and straight down are the hard cases: the normal is then parallel to the
        // vertical, and a cross product of the two has no length to make a level axis from. The
        // unit length checked below would fail there.
        const CMatrix m = CCollisionModule::contactOrientation(n);
        EXPECT_TRUE(m.getBodyZAxisInInertialSpace() == n);
        EXPECT_EQ(0.0f, m.getBodyXAxisInInertialSpace().y);
        EXPECT_NEAR(1.0f, m.getBodyXAxisInInertialSpace().length(), 1e-6f);
    }
}
