// Waveform controls and the 2D texture transform: the wave shapes, the
// flip-book frame chosen by keys or by the animation control, the flags slam
// derives, the matrix, and the binary records.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "console/host.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "render/resources/material_writer.h"
#include "render/resources/wavectrl.h"

namespace {

// The arguments follow the order of the fields, so wave(eWaveType_Saw, 1, 2, 1, 0) reads as bias
// 1, amplitude 2, frequency 1, phase 0.
CWaveformControl wave(int type, float bias, float amplitude, float frequency, float phase)
{
    CWaveformControl c;
    c.type = type;
    c.bias = bias;
    c.amplitude = amplitude;
    c.frequency = frequency;
    c.phaseShift = phase;
    return c;
}

TEST(WaveformControl, ShapesOverACycle)
{
    // The value is bias + amplitude * shape(fraction of the cycle). Saw at 1.75 has the fraction
    // 0.75, so 1 + 2 * 0.75 = 2.5, and -0.25 wraps to the same 0.75. Only the sine goes below the
    // bias, to 1 - 2 = -1. The last row's type 9 is no known shape and gives the plain bias.
    struct SCase {
        int type;
        float t;
        float expected;
    };
    // Bias 1, amplitude 2, one cycle a second.
    const SCase cases[] = {
        {eWaveType_Constant, 0.3f, 1.0f},  {eWaveType_Saw, 0.25f, 1.5f},      {eWaveType_Saw, 1.75f, 2.5f},
        {eWaveType_Square, 0.0f, 1.0f},    {eWaveType_Square, 0.49f, 1.0f},   {eWaveType_Square, 0.5f, 3.0f},
        {eWaveType_Sine, 0.25f, 3.0f},     {eWaveType_Sine, 0.75f, -1.0f},    {eWaveType_Triangle, 0.5f, 3.0f},
        {eWaveType_Triangle, 0.25f, 2.0f}, {eWaveType_Triangle, 0.0f, 1.0f},  {eWaveType_OnOnOff, 0.6f, 3.0f},
        {eWaveType_OnOnOff, 0.7f, 1.0f},   {eWaveType_OffOffOn, 0.6f, 1.0f},  {eWaveType_OffOffOn, 0.7f, 3.0f},
        {eWaveType_Saw, -0.25f, 2.5f},     {9, 0.5f, 1.0f},
    };
    for (const SCase& c : cases)
        EXPECT_NEAR(c.expected, wave(c.type, 1, 2, 1, 0).compute(c.t), 1e-5f) << c.type << " at " << c.t;
    // The phase shifts the cycle; the frequency scales time.
    EXPECT_NEAR(1.5f, wave(eWaveType_Saw, 1, 2, 1, 0.5f).compute(0.75f), 1e-5f);
    // Time 0.25 at two cycles a second is half a cycle: 1 + 2 * 0.5 = 2. In the line above, 0.75 +
    // 0.5 = 1.25 wraps to 0.25 and gives 1.5.
    EXPECT_NEAR(2.0f, wave(eWaveType_Saw, 1, 2, 2, 0).compute(0.25f), 1e-5f);
}

TEST(WaveformControl, TheScriptValueCopiesAllFiveFields)
{
    // The four floats all differ, so a field copied into the wrong place shows up.
    const CWaveformControl c = wave(eWaveType_Sine, 1, 2, 3, 4);
    SWaveformControl s;
    s = c;
    CWaveformControl back;
    back = s;
    EXPECT_EQ(20u, sizeof(SWaveformControl));
    EXPECT_EQ(eWaveType_Sine, back.type);
    EXPECT_EQ(1.0f, back.bias);
    EXPECT_EQ(2.0f, back.amplitude);
    EXPECT_EQ(3.0f, back.frequency);
    EXPECT_EQ(4.0f, back.phaseShift);
}

// Builds a transform of four columns and one row from {frame, time} pairs. slam() has to come
// after the keys, since it derives the animation controller and the flags from them.
C2DTransform keyed(std::initializer_list<C2DTransform::SKey> keys)
{
    C2DTransform t;
    t.uFrames = 4;
    t.vFrames = 1;
    for (const C2DTransform::SKey& k : keys)
        t.keys[t.keyCount++] = k;
    t.slam();
    return t;
}

TEST(C2DTransform, KeysPickTheFirstKeyAfterTheTarget)
{
    // A key's frame shows until its time is reached. Target 0 is not before the key at 0.0, so the
    // key at 0.5 is picked, with frame 3; target 0.5 likewise passes on to the key at 1.0, with
    // frame 1.
    const C2DTransform t = keyed({{0, 0.0f}, {3, 0.5f}, {1, 1.0f}});
    // slam makes the animation one pass over the keys a second: t is the target.
    EXPECT_EQ(1.0f, t.controllers[e2DTransformController_Animation].frequency);
    EXPECT_TRUE(t.flags & C2DTransform::kTimeVarying);
    struct SCase {
        float target;
        int frame;
    };
    const SCase cases[] = {{0.0f, 3}, {0.25f, 3}, {0.5f, 1}, {0.75f, 1}};
    for (const SCase& c : cases)
        EXPECT_EQ(c.frame, t.computeFrame(c.target)) << c.target;
}

TEST(C2DTransform, SawAnimationStepsThroughTheGrid)
{
    C2DTransform t;
    t.uFrames = 4;
    t.vFrames = 2;
    t.controllers[e2DTransformController_Animation] = wave(eWaveType_Saw, 0, 1, 1, 0);
    t.slam();
    EXPECT_EQ(C2DTransform::kAnimationFrames | C2DTransform::kTimeVarying, t.flags);
    // The saw's 0 to 1 spans all eight cells, so each lasts 1/8 of a second. The added 0.01 keeps
    // the time off the exact boundary, where rounding could pick the neighbour.
    for (int frame = 0; frame < 8; frame++)
        EXPECT_EQ(frame, t.computeFrame(frame / 8.0f + 0.01f));
    // Frame 5 samples the centre of column 1, row 1: (u, v) = (0.5, 0.5) maps there.
    float m[8];
    // The matrix is two rows of four with the translation in the last column: u' = m[0]u + m[1]v +
    // m[3]. Frame 5 is column 5 % 4 = 1 and row 5 / 4 = 1, so its centre is (1.5 / 4, 1.5 / 2) =
    // (0.375, 0.75).
    t.computeTransform(5 / 8.0f + 0.01f, m);
    EXPECT_NEAR(0.25f, m[0], 1e-6f);
    EXPECT_NEAR(0.5f, m[5], 1e-6f);
    EXPECT_NEAR(1.5f / 4, m[0] * 0.5f + m[1] * 0.5f + m[3], 1e-6f);
    EXPECT_NEAR(1.5f / 2, m[4] * 0.5f + m[5] * 0.5f + m[7], 1e-6f);
}

TEST(C2DTransform, SlamDerivesTheFlagsFromTheControllers)
{
    // Each case sets one controller and leaves the rest at their defaults, so the flags come from
    // that one alone. A controller that cannot change the picture adds no flag, not even
    // kTimeVarying: a sine of amplitude 0 or an animation with no frames to step through.
    struct SCase {
        const char* what;
        int slot;
        CWaveformControl control;
        u32 flags;
    };
    const SCase cases[] = {
        {"a constant rotation", e2DTransformController_Rotation, wave(eWaveType_Constant, 45, 0, 1, 0),
         C2DTransform::kRotation},
        {"a turning rotation", e2DTransformController_Rotation, wave(eWaveType_Saw, 0, 360, 0.5f, 0),
         C2DTransform::kRotation | C2DTransform::kTimeVarying},
        {"a sine without amplitude", e2DTransformController_Rotation, wave(eWaveType_Sine, 0, 0, 1, 0), 0},
        {"a doubled scale", e2DTransformController_VScale, wave(eWaveType_Constant, 2, 0, 1, 0), C2DTransform::kScale},
        {"a drift", e2DTransformController_UTrans, wave(eWaveType_Saw, 0, 1, 0.1f, 0),
         C2DTransform::kTranslation | C2DTransform::kTimeVarying},
        {"a sliding animation without frames", e2DTransformController_Animation, wave(eWaveType_Saw, 0, 1, 1, 0), 0},
    };
    for (const SCase& c : cases) {
        C2DTransform t;
        t.controllers[c.slot] = c.control;
        t.slam();
        EXPECT_EQ(c.flags, t.flags) << c.what;
    }
    // With no controller set the time must not matter: computeTransform gives the identity at 3
    // seconds too.
    C2DTransform none;
    none.slam();
    EXPECT_EQ(0u, none.flags);
    float m[8];
    none.computeTransform(3.0f, m);
    const float identity[8] = {1, 0, 0, 0, 0, 1, 0, 0};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(identity[i], m[i]) << i;
}

TEST(C2DTransform, RotationTurnsAboutTheCentre)
{
    C2DTransform t;
    // The angle is in degrees. Relative to the centre, the corner (1, 0) is (0.5, -0.5), and a
    // quarter turn makes it (0.5, 0.5), which is (1, 1).
    t.controllers[e2DTransformController_Rotation] = wave(eWaveType_Constant, 90, 0, 1, 0);
    t.slam();
    float m[8];
    t.computeTransform(0, m);
    // The centre stays; the corner (1, 0) goes to (1, 1).
    EXPECT_NEAR(0.5f, m[0] * 0.5f + m[1] * 0.5f + m[3], 1e-6f);
    EXPECT_NEAR(0.5f, m[4] * 0.5f + m[5] * 0.5f + m[7], 1e-6f);
    // At the corner (1, 0) the v terms drop out, which leaves m[0] + m[3] and m[4] + m[7].
    EXPECT_NEAR(1.0f, m[0] + m[3], 1e-6f);
    EXPECT_NEAR(1.0f, m[4] + m[7], 1e-6f);
}

TEST(C2DTransform, RecordsReadBackAndBadOnesAreRefused)
{
    C2DTransform t;
    t.uFrames = 2;
    t.vFrames = 2;
    t.controllers[e2DTransformController_UTrans] = wave(eWaveType_Triangle, 0.1f, 0.2f, 0.3f, 0.4f);
    t.keys[0] = {2, 0.5f};
    t.keyCount = 1;
    t.slam();
    std::vector<u8> bytes;
    writeTransformBinary(bytes, t);
    {
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        C2DTransform back;
        ASSERT_TRUE(back.loadBinary(in));
        // Equality covers the contents, and the stream position shows that the reader consumes
        // exactly what the writer wrote.
        EXPECT_TRUE(back == t);
        EXPECT_EQ(in.tell(), (int)bytes.size());
    }
    // Cut short: false, no fatal exit.
    {
        CInStreamMemory in(bytes.data(), (int)bytes.size() - 2);
        C2DTransform back;
        EXPECT_FALSE(back.loadBinary(in));
    }
    // Seventeen keys: sixteen kept, the stream left after the record.
    std::vector<u8> many;
    C2DTransform k;
    writeTransformBinary(many, k);
    // A record without keys ends in its 4-byte key count. That is cut off and replaced by 17,
    // followed by 17 pairs of a 4-byte frame and a 4-byte time.
    many.resize(many.size() - 4);
    const s32 count = 17;
    many.insert(many.end(), (const u8*)&count, (const u8*)&count + 4);
    for (s32 i = 0; i < 17; i++) {
        const f32 time = (f32)i;
        many.insert(many.end(), (const u8*)&i, (const u8*)&i + 4);
        many.insert(many.end(), (const u8*)&time, (const u8*)&time + 4);
    }
    {
        CInStreamMemory in(many.data(), (int)many.size());
        C2DTransform back;
        ASSERT_TRUE(back.loadBinary(in));
        EXPECT_EQ(16, back.keyCount);
        // The surplus key is read and dropped; otherwise whatever follows the record in a larger
        // stream would be read from the wrong place.
        EXPECT_EQ(in.tell(), (int)many.size());
    }
    // A grid without cells becomes one cell.
    std::vector<u8> zero = bytes;
    // Eight bytes come before the six controllers, and each of those takes 24: a 4-byte version
    // and 20 bytes of fields. The grid therefore starts at 8 + 144 = 152, and the 8 zeroed bytes
    // are uFrames and vFrames.
    const size_t uFramesAt = 8 + 6 * 24;
    memset(&zero[uFramesAt], 0, 8);
    {
        CInStreamMemory in(zero.data(), (int)zero.size());
        C2DTransform back;
        ASSERT_TRUE(back.loadBinary(in));
        EXPECT_EQ(1, back.uFrames);
        EXPECT_EQ(1, back.vFrames);
    }
    std::vector<u8> badVersion = bytes;
    // Byte 0 is the low byte of the record's version. Unlike a short stream, a wrong version ends
    // the program, so the load runs in a death test's child process and `back` can be used again
    // below.
    badVersion[0] = 2;
    CInStreamMemory in(badVersion.data(), (int)badVersion.size());
    C2DTransform back;
    EXPECT_EXIT(back.loadBinary(in), testing::ExitedWithCode(kHostExitFatal), "Invalid C2DTransform version 2");
    std::vector<u8> badControl = bytes;
    // Byte 8 is the low byte of the first controller's own version, which is checked separately
    // from the record's.
    badControl[8] = 3;
    CInStreamMemory in2(badControl.data(), (int)badControl.size());
    EXPECT_EXIT(back.loadBinary(in2), testing::ExitedWithCode(kHostExitFatal), "Wrong CWaveformControl binary version");
}

} // namespace
