/*
 * Checks how gTimeFactor turns immediate settings, timed ramps and a cheat factor into the factor
 * it reports, and how a local factor scales the frame time with it. The tests share that one
 * global object, and a ramp moves on only when process() is given a step in seconds. So a test
 * sets a factor or a ramp, steps the time, then reads the result back. The last test also installs
 * its own frame-time hooks.
 */
#include "core/timefact.h"

#include <math.h>

#include "core/core_hooks.h"
#include "support/test_support.h"

namespace {

// gTimeFactor outlives each test, so a ramp or cheat factor left behind would alter the next
// test's readings.
class TimeFactor : public testing::Test {
protected:
    void SetUp() override { gTimeFactor->reset(); }
    void TearDown() override { gTimeFactor->reset(); }
};

// Samples the global factor over a ramp in small frames.
template <typename F>
void forEachFrame(CTimeFactor& tf, float seconds, F check)
{
    // The check comes before the step, so the first reading is the ramp's start; the call after
    // the loop reads the state left by the last step.
    for (float t = 0; t < seconds; t += 0.05f) {
        check(tf.getRealTimeFactor(eTimeFactorGlobal));
        tf.process(0.05f);
    }
    check(tf.getRealTimeFactor(eTimeFactorGlobal));
}

TEST_F(TimeFactor, RampToZeroOrBelowNeverGivesNaN)
{
    struct SCase {
        const char* what;
        float target;
    } cases[] = {
        { "to 0", 0.0f },
        { "to a negative factor", -0.5f },
        { "to NaN", NAN },
    };
    // A geometric ramp works on the ratio target / start, and a negative ratio such as -0.5 / 0.8
    // raised to a fractional power is NaN.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CTimeFactor& tf = *gTimeFactor;
        tf.reset();
        tf.setTimeFactor(0.8f);
        tf.rampTimeFactor(c.target, 1.0f);
        // At the ramp's first instant the factor is still its start.
        EXPECT_FLOAT_EQ(tf.getRealTimeFactor(eTimeFactorGlobal), 0.8f);
        // Two seconds cover the one-second ramp and as long again after it, when the factor must
        // hold at 0.
        forEachFrame(tf, 2.0f, [](float f) {
            EXPECT_FALSE(isnan(f));
            EXPECT_GE(f, 0.0f);
        });
        // Time stops rather than running backwards.
        EXPECT_EQ(tf.getRealTimeFactor(eTimeFactorGlobal), 0.0f);
        // And it can be ramped up again from the stop.
        tf.rampTimeFactor(1.0f, 0.5f);
        // 0.6 s is past the end of the 0.5 s ramp, so the factor must be exactly 1.
        tf.process(0.6f);
        EXPECT_EQ(tf.getRealTimeFactor(eTimeFactorGlobal), 1.0f);
    }
}

TEST_F(TimeFactor, ImmediateFactorsOfZeroOrBelow)
{
    CTimeFactor& tf = *gTimeFactor;
    tf.setTimeFactor(-2.0f);
    EXPECT_EQ(tf.getRealTimeFactor(eTimeFactorGlobal), 0.0f);
    tf.setTimeFactor(INFINITY);
    // Only finiteness is required here; the ramp below then starts from whatever finite factor was
    // kept.
    EXPECT_TRUE(isfinite(tf.getRealTimeFactor(eTimeFactorGlobal)));
    tf.rampTimeFactor(1.0f, 1.0f);
    tf.process(0.5f);
    EXPECT_FALSE(isnan(tf.getRealTimeFactor(eTimeFactorGlobal)));
}

TEST_F(TimeFactor, RampIsGeometricAndScriptRampStaysWhileTargetIsNotOne)
{
    CTimeFactor& tf = *gTimeFactor;
    tf.rampTimeFactor(4.0f, 2.0f);   // from 1
    // A quarter of the way the factor is 4^0.25 = 1.414; after the next step, at 1.5 s of 2, it is
    // 4^0.75 = 2.828.
    tf.process(0.5f);
    EXPECT_NEAR(tf.getRealTimeFactor(eTimeFactorGlobal), sqrtf(2.0f), 1e-6f);
    tf.process(1.0f);
    EXPECT_NEAR(tf.getRealTimeFactor(eTimeFactorGlobal), 2.0f * sqrtf(2.0f), 1e-5f);
    for (int i = 0; i < 10; i++)
        tf.process(1.0f);
    EXPECT_EQ(tf.getRealTimeFactor(eTimeFactorGlobal), 4.0f);
    EXPECT_TRUE(tf.isScriptRampActive());
    // The clock adds the plain steps, 0.5 + 1 + 10 * 1 = 11.5, although the factor was up to 4
    // meanwhile.
    EXPECT_FLOAT_EQ(tf.getClock(), 11.5f);
}

TEST_F(TimeFactor, TypesOutsideTheTableAreGlobal)
{
    CTimeFactor& tf = *gTimeFactor;
    tf.setCheatTimeFactor(1.5f);
    EXPECT_EQ(tf.getCheatTimeFactor(), 1.5f);
    EXPECT_EQ(tf.getRealTimeFactor((ETimeFactorObjectType)29), 1.5f);
    EXPECT_EQ(tf.getRealTimeFactor((ETimeFactorObjectType)1000), 1.5f);
    EXPECT_EQ(tf.getRealTimeFactor(eTimeFactorUnset), 1.5f);
}

// The game base's frame time, a thirtieth of a second (core/core_hooks.h).
const SGameHooks kThirtiethHooks = {
    []() { return false; },
    [](const char*) {},
    []() { return 1.0f / 30; },
    []() { return 1.0f / 30; },
    []() {},
    [](const char*) { return -1; },
    [](const char*) { return -1; },
};

TEST_F(TimeFactor, LocalFactorScalesTheUnscaledFrameTime)
{
    CLocalTimeFactor local;
    EXPECT_EQ(local.getDt(), 0.0f);   // no game object
    gGameHooks.install(&kThirtiethHooks);
    local.setObjType(eTimeFactorChunk);
    gTimeFactor->process(3.0f);
    local.resetStartTime();
    EXPECT_FLOAT_EQ(local.getDt(), 1.0f / 30);
    gTimeFactor->setTimeFactor(0.25f);
    EXPECT_FLOAT_EQ(local.getDt(), 0.25f / 30);
    EXPECT_EQ(local.getObjType(), eTimeFactorChunk);
    local.reset();
    EXPECT_EQ(local.getObjType(), eTimeFactorUnset);
    // The hooks are global and the fixture's reset does not touch them, so the test must take them
    // out itself.
    gGameHooks.install(nullptr);
}

} // namespace
