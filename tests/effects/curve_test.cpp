// Animated values and their key-frame tracks: evaluation by kind and loop
// mode, the time scaling, the bounds, and the records with their refusals.
#include <gtest/gtest.h>

#include <math.h>

#include "discbuild/effect_build.h"
#include "effects/dynamicfloat.h"
#include "effects/keyframectrl.h"
#include "effects_support.h"

namespace {

// Reads a value from a record and checks that no bytes remain, so a reader that stops early fails
// here even if the value is right. EXPECT_EQ lets the caller go on with the value all the same.
CDynamicFloat loaded(const CEffectRecordWriter& w)
{
    CRecordStream in(w.data());
    CDynamicFloat f;
    f.loadBinary(in);
    EXPECT_EQ(0, in.left()) << "the record is read whole";
    return f;
}

TEST(AnimatedValue, EvaluatesByKindModeAndTimeScaling)
{
    // Keys are pairs of time and value: this track is 0 at time 0 and 10 at time 1.
    const std::vector<f32> ramp = { 0, 0, 1, 10 };
    // In the second lap, 1.5 wraps to 0.5 and gives 5. Before key 0 the line through keys 0 and 1
    // is extended: 2 + (0.25 - 0.5) * (4 - 2) / (1.5 - 0.5) = 1.5. A last key at time 0 leaves a
    // lap of no length to wrap into, so key 0's value is used.
    struct SCase {
        const char* what;
        CEffectRecordWriter record;
        float t;
        // Time scaling multiplies the result by t: the constant gives 2 * 3 = 6 and the keys 5 *
        // 0.5 = 2.5. The saw wave is bias plus amplitude times the position in its period, 1 + 2 *
        // 0.25 = 1.5.
        float expected;
    } const cases[] = {
        { "once, between the keys", CEffectRecordWriter().animatedKeys(1, ramp), 0.5f, 5.0f },
        { "once, after the last key", CEffectRecordWriter().animatedKeys(1, ramp), 3.0f, 10.0f },
        { "once, before the first key", CEffectRecordWriter().animatedKeys(1, ramp), -1.0f, 0.0f },
        { "looping, in the second lap", CEffectRecordWriter().animatedKeys(2, ramp), 1.5f, 5.0f },
        // Before the first key a looping track runs on along keys 0 and 1;
        // it does not blend back from the last.
        { "looping, before key 0", CEffectRecordWriter().animatedKeys(2, { 0.5f, 2, 1.5f, 4, 2, 0 }), 0.25f, 1.5f },
        { "mode 0", CEffectRecordWriter().animatedKeys(0, ramp), 0.5f, 0.0f },
        { "another mode: key 0", CEffectRecordWriter().animatedKeys(7, { 0, 3, 1, 10 }), 0.5f, 3.0f },
        { "one key, any mode", CEffectRecordWriter().animatedKeys(0, { 5, 4 }), 0.0f, 4.0f },
        { "no keys", CEffectRecordWriter().animatedKeys(1, {}), 2.0f, 0.0f },
        { "looping, last key at 0: key 0", CEffectRecordWriter().animatedKeys(2, { 0, 6, 0, 9 }), 1.0f, 6.0f },
        { "constant scaled by time", CEffectRecordWriter().animatedConstant(2.0f, true), 3.0f, 6.0f },
        { "keys scaled by time", CEffectRecordWriter().animatedKeys(1, ramp, true), 0.5f, 2.5f },
        { "saw wave", CEffectRecordWriter().animatedWave(1, 1, 2, 1, 0), 0.25f, 1.5f },
        { "kind 7, even scaled by time", CEffectRecordWriter().word(1).word(1).word(7), 3.0f, 0.0f },
    };
    for (const SCase& c : cases)
        EXPECT_FLOAT_EQ(c.expected, loaded(c.record).computeConst(c.t)) << c.what;
}

TEST(AnimatedValue, BoundsIgnoreTheTimeScaling)
{
    // The constant 4 is reported as 4 although its value at time 3 would be 12, so a caller that
    // needs the scaled extent has to apply the time itself. For keys the bounds come from the
    // values 3, -2 and 8, not the times; for these waves they are bias plus and minus amplitude, 2
    // + 3 and 2 - 3.
    struct SCase {
        const char* what;
        CEffectRecordWriter record;
        float max, min;
    } const cases[] = {
        { "constant scaled by time", CEffectRecordWriter().animatedConstant(4.0f, true), 4.0f, 4.0f },
        { "keys", CEffectRecordWriter().animatedKeys(1, { 0, 3, 1, -2, 2, 8 }), 8.0f, -2.0f },
        { "no keys", CEffectRecordWriter().animatedKeys(1, {}), 0.0f, 0.0f },
        { "sine of bias 2, amplitude 3", CEffectRecordWriter().animatedWave(3, 2, 3, 1, 0), 5.0f, -1.0f },
        { "square of bias 2, amplitude 3", CEffectRecordWriter().animatedWave(2, 2, 3, 1, 0), 5.0f, -1.0f },
        { "kind 7", CEffectRecordWriter().word(1).word(0).word(7), 0.0f, 0.0f },
    };
    for (const SCase& c : cases) {
        const CDynamicFloat f = loaded(c.record);
        EXPECT_EQ(c.max, f.getMaxValue()) << c.what;
        EXPECT_EQ(c.min, f.getMinValue()) << c.what;
    }
}

TEST(AnimatedValue, KeysTakeTheArraysGrowthAndReportEightBytesASlot)
{
    const CDynamicFloat f = loaded(CEffectRecordWriter().animatedKeys(1, { 0, 1, 1, 2, 2, 3 }));
    ASSERT_EQ(3, f.keyFrames.keys.n());
    // The size counts allocated slots, not used ones, at two four-byte floats each. How far the
    // array grows for three keys is left open; it only has to hold them.
    EXPECT_EQ(8 * f.keyFrames.keys.allocated, f.getMemorySizeInBytes());
    EXPECT_GE(f.keyFrames.keys.allocated, 3);
    EXPECT_EQ(0, CDynamicFloat().getMemorySizeInBytes());
}

TEST(AnimatedValue, AShortRecordKeepsWhatItHad)
{
    // Cut inside the constant: the value stays at its default, nothing is
    // read beyond the data.
    const std::string whole = CEffectRecordWriter().animatedConstant(5.0f).data();
    // Two of the constant's four bytes are left, too few to make a float.
    CRecordStream in(whole.substr(0, whole.size() - 2));
    CDynamicFloat f;
    f.loadBinary(in);
    EXPECT_EQ(0.0f, f.computeConst(1.0f));
}

TEST(AnimatedValue, WrongVersionsAndKeyCountsBeyondTheDataAreRefused)
{
    // The records are spelled out word by word: version, time-scaling flag, kind, then the version
    // of the track or wave inside. The last one claims a billion keys, 8 GB at eight bytes each,
    // so the count has to be checked against the 16 bytes left before room is made for it.
    struct SCase {
        const char* what;
        std::string bytes;
        const char* message;
    } const cases[] = {
        { "value version 2", CEffectRecordWriter().word(2).word(0).word(0).number(1).data(),
          "Wrong CDynamicFloat binary version" },
        { "track version 0", CEffectRecordWriter().word(1).word(0).word(1).word(0).word(1).word(0).data(),
          "Wrong CKeyFrameControl binary version" },
        { "wave version 3", CEffectRecordWriter().word(1).word(0).word(2).word(3).data(),
          "Wrong CWaveformControl binary version" },
        // A billion keys in a record of two.
        { "key count", CEffectRecordWriter().word(1).word(0).word(1).word(1).word(1).word(1000000000).number(0).number(1).number(1).number(2).data(),
          "CKeyFrameControl: 1000000000 entries but only 16 bytes left" },
    };
    for (const SCase& c : cases) {
        // The stream and the value are made inside the call, so each case starts afresh and a
        // refusal leaves nothing behind for the next.
        const std::string reason = refusalOf([&] {
            CRecordStream in(c.bytes);
            CDynamicFloat f;
            f.loadBinary(in);
        });
        EXPECT_EQ(c.message, reason) << c.what;
    }
}

}   // namespace
