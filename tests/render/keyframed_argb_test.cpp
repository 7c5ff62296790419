/*
 * Tests for a colour track made of timed keys, covering how it turns a time into a colour and how
 * it is stored. Small in-memory tracks are evaluated once or looped and compared with hand-worked
 * colours. The four-lane evaluation is then held to the bits of the scalar one, which serves as
 * its reference. Saved text and hand-built binary bytes go through memory streams, with checks on
 * what a load leaves behind when it fails.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "render/resources/keyframed_argb.h"

namespace {

// Keys are added in the order given and are not sorted here, so a test can build unsorted or
// coinciding keys. Each key is written as time, a, r, g, b.
CKeyFramedARGB track(std::initializer_list<CKeyFramedARGB::SKeyFrame> keys, int type = 1)
{
    CKeyFramedARGB t;
    t.type = type;
    for (const CKeyFramedARGB::SKeyFrame& k : keys)
        t.keys.add(k);
    return t;
}

// The tolerance is absolute and a NaN in any channel fails. These are non-fatal checks, so one
// wrong channel does not hide the others.
void expectColor(const CKeyFramedARGB::SColor& c, float a, float r, float g, float b, const char* what)
{
    EXPECT_NEAR(c.a, a, 1e-6f) << what;
    EXPECT_NEAR(c.r, r, 1e-6f) << what;
    EXPECT_NEAR(c.g, g, 1e-6f) << what;
    EXPECT_NEAR(c.b, b, 1e-6f) << what;
}

TEST(KeyFramedColour, Evaluation)
{
    const CKeyFramedARGB blackToWhite = track({ { 0, 1, 0, 0, 0 }, { 1, 1, 1, 1, 1 } });
    expectColor(blackToWhite.computeLoopOnce(0.25f), 1, 0.25f, 0.25f, 0.25f, "once, inside");
    expectColor(blackToWhite.computeLoopOnce(5), 1, 1, 1, 1, "once, after the end");
    expectColor(blackToWhite.computeLoopOnce(-1), 1, 0, 0, 0, "once, before the start");
    // The last key's time is the length of a turn, here 1, so 1.25 wraps to 0.25.
    expectColor(blackToWhite.computeLoop(1.25f), 1, 0.25f, 0.25f, 0.25f, "loop, second turn");

    // Before the first key the loop blends from the last key into the first.
    const CKeyFramedARGB redBlue = track({ { 0.5f, 1, 1, 0, 0 }, { 1, 1, 0, 0, 1 } }, 2);
    // Time 0.25 is halfway from 0 to the first key at 0.5, giving half of the last key's blue and
    // half of the first key's red.
    expectColor(redBlue.computeLoop(0.25f), 1, 0.5f, 0, 0.5f, "loop, before the first key");
    expectColor(redBlue.computeLoop(0.75f), 1, 0.5f, 0, 0.5f, "loop, between keys");

    const CKeyFramedARGB three = track({ { 0, 0, 0, 0, 0 }, { 1, 1, 1, 1, 1 }, { 3, 0, 0, 0, 1 } });
    // Time 2 is halfway between the keys at 1 and 3: alpha, red and green fall from 1 to 0.5 while
    // blue stays 1.
    expectColor(three.computeLoopOnce(2), 0.5f, 0.5f, 0.5f, 1, "once, second stretch");
}

TEST(KeyFramedColour, DegenerateTracksAnswerDefinedColours)
{
    const CKeyFramedARGB empty;
    expectColor(empty.computeLoopOnce(1), 0, 0, 0, 0, "empty, once");
    expectColor(empty.computeLoop(1), 0, 0, 0, 0, "empty, loop");
    const CKeyFramedARGB atZero = track({ { 0, 1, 0.5f, 0.5f, 0.5f }, { 0, 0, 0, 0, 0 } });
    // With the last key at time 0 there is no length to wrap by, and the first of the coinciding
    // keys is expected.
    expectColor(atZero.computeLoop(3), 1, 0.5f, 0.5f, 0.5f, "loop of no length");
    expectColor(atZero.computeLoopOnce(0), 1, 0.5f, 0.5f, 0.5f, "once at the only time");
    const CKeyFramedARGB one = track({ { 2, 1, 0.25f, 0.5f, 0.75f } });
    expectColor(one.computeLoopOnce(7), 1, 0.25f, 0.5f, 0.75f, "one key, once");
    expectColor(one.computeLoopOnce(NAN), 1, 0.25f, 0.5f, 0.75f, "one key, once, at no number");
    expectColor(one.computeLoop(7), 1, 0.25f, 0.5f, 0.75f, "one key, loop");
}

TEST(KeyFramedColour, TextForm)
{
    // These values are exact in binary and short in decimal, so both the text and the reloaded
    // floats can be compared for equality.
    CKeyFramedARGB t = track({ { 0, 1, 0, 0, 0 }, { 1.5f, 0.5f, 0.25f, 1, 0.125f } }, 2);
    COutStreamMemory out;
    t.saveText(out);
    std::string text((const char*)out.getBuffer(), out.getSize());
    EXPECT_EQ(text, "// CKeyFramedARGB version\n1\nType\n2\nCount\n2\nData {\n0, 1, 0, 0, 0\n"
                    "1.5, 0.5, 0.25, 1, 0.125\n} Data\n");

    CKeyFramedARGB back = track({ { 9, 9, 9, 9, 9 } });
    CInStreamMemory in(text.data(), (int)text.size());
    DynamicString err;
    ASSERT_TRUE(back.loadText(in, err)) << (const char*)err;
    EXPECT_EQ(back.type, 2);
    // Fatal on a mismatch, because the lines below index the second key.
    ASSERT_EQ(back.keys.n(), 2);   // the old keys are replaced
    EXPECT_EQ(back.keys[1].time, 1.5f);
    EXPECT_EQ(back.keys[1].b, 0.125f);

    back.reset();
    EXPECT_EQ(back.type, 0);
    EXPECT_EQ(back.keys.n(), 0);
}

// Four times at once give each time's own colour bit for bit: the search
// over sorted, unsorted and coinciding keys, times outside, at and between
// keys, zeros of both signs, infinities and times that are not numbers.
TEST(KeyFramedColour, FourTimesAtOnceAreEachTimesOwnBits)
{
    const float inf = INFINITY;
    // Negative and positive zero compare equal, so keys at those two times coincide although their
    // bits differ.
    const CKeyFramedARGB tracks[] = {
        track({ { 0, 1, 0, 0, 0 }, { 1, 0, 0.5f, 0.5f, 0.5f } }),
        track({ { 0, 0, 0, 0, 0 }, { 1, 1, 1, 1, 1 }, { 3, 0, 0, 0, 1 }, { 3.5f, 0.3f, 0.7f, 0.1f, 0.9f } }),
        track({ { 1, 1, 0, 0, 0 }, { 0.25f, 0, 1, 0, 0 }, { 2, 0, 0, 1, 0 }, { 0.5f, 0, 0, 0, 1 } }),
        track({ { 0.5f, 1, 0.5f, 0, 0 }, { 0.5f, 0, 0, 1, 0 }, { 0.5f, 1, 1, 1, 1 } }),
        track({ { -0.0f, -0.0f, inf, NAN, 1 }, { 0.0f, 1, 0, -inf, -0.0f }, { 2, inf, 2, 0.5f, NAN } }),
        track({ { 3, 1, 0, 0, 0 }, { 1, 0, 1, 1, 1 } }),
        track({ { -0.0f, 0.5f, -0.0f, inf, 1 }, { 0.0f, 1, 0, 2, NAN } }),
    };
    const float times[] = { -1, -0.0f, 0, 0.1f, 0.25f, 0.5f, 0.75f, 1, 1.5f, 2, 3, 3.25f, 3.5f, 4, inf, -inf, NAN,
                            1e-30f };
    constexpr int n = (int)(sizeof times / sizeof times[0]);
    for (const CKeyFramedARGB& t : tracks) {
        // Every time in every lane.
        float4 at[n];
        for (int g = 0; g < n; g++) {
            // Each lane runs through the whole list, shifted by five entries per lane. With 18
            // times, group 0 holds entries 0, 5, 10 and 15, which are -1, 0.5, 3 and -inf, so
            // lanes of one group need different keys.
            for (int l = 0; l < 4; l++)
                at[g][l] = times[(g + l * 5) % n];
        }
        float4 out[n][4];
        t.computeLoopOnce4(at, n, out);
        for (int g = 0; g < n; g++) {
            for (int l = 0; l < 4; l++) {
                const CKeyFramedARGB::SColor one = t.computeLoopOnce(at[g][l]);
                // Results are stored by channel and then by lane, so one lane is gathered across
                // the four channels in the order SColor keeps them in memory.
                const float lane[4] = { out[g][0][l], out[g][1][l], out[g][2][l], out[g][3][l] };
                // Bytes are compared because == would treat both zeros as equal and would reject a
                // NaN that matches itself.
                EXPECT_EQ(0, memcmp(&one, lane, sizeof lane))
                    << "keys " << t.keys.n() << ", time " << at[g][l] << ", lane " << l;
            }
        }
    }
}

// The binary form from words: each 4-byte value little-endian as files are.
std::string binary(std::initializer_list<float> floats, std::vector<s32> head)
{
    std::string bytes;
    // The head comes first in the bytes although it is the second argument: version, type, then
    // key count. Five floats per key follow.
    for (s32 w : head)
        bytes.append((const char*)&w, 4);
    for (float f : floats)
        bytes.append((const char*)&f, 4);
    return bytes;
}

TEST(KeyFramedColour, BinaryForm)
{
    struct SCase {
        std::string bytes;
        bool ok;
        int type, keys;
        const char* what;
    } cases[] = {
        { binary({ 0, 1, 0, 0, 0, 2, 0.5f, 1, 1, 1 }, { 1, 2, 2 }), true, 2, 2, "two keys" },
        { binary({}, { 1, 3, 0 }), true, 3, 0, "no keys" },
        { binary({ 0, 1, 0, 0, 0, 2, 0.5f }, { 1, 1, 2 }), false, 1, 1, "the second key cut short" },
        { binary({ 0, 1, 0, 0, 0 }, { 1, 1, 1000000 }), false, 1, 1, "a count far beyond the data" },
        { binary({ 0, 1, 0, 0, 0 }, { 1, 1, -5 }), false, 1, 0, "a negative count" },
        { binary({}, { 1, 1 }), false, 1, 0, "no count" },
    };
    // Each load starts from a track that already holds a key, so a count of 0 shows that old keys
    // are dropped even when loading fails. Whole keys read before the data ran out are kept: a
    // count of 1000000 with one key present leaves 1.
    for (const SCase& c : cases) {
        CKeyFramedARGB t = track({ { 9, 9, 9, 9, 9 } });
        CInStreamMemory in(c.bytes.data(), (int)c.bytes.size());
        EXPECT_EQ(t.loadBinary(in), c.ok) << c.what;
        EXPECT_EQ(t.type, c.type) << c.what;
        EXPECT_EQ(t.keys.n(), c.keys) << c.what;
    }
    CKeyFramedARGB t;
    CInStreamMemory in(cases[0].bytes.data(), (int)cases[0].bytes.size());
    t.loadBinary(in);
    // Time 1 is halfway between the keys at 0 and 2, so alpha goes from 1 to 0.75 on its way to
    // 0.5.
    expectColor(t.computeLoopOnce(1), 0.75f, 0.5f, 0.5f, 0.5f, "the keys read evaluate");
}

TEST(KeyFramedColourDeathTest, WrongBinaryVersionIsFatal)
{
    const std::string bytes = binary({}, { 2, 1, 0 });
    CKeyFramedARGB t;
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    // The statement runs in a child process, which must die with this message on its error output.
    EXPECT_DEATH(t.loadBinary(in), "Wrong CKeyFramedARGB binary version");
}

} // namespace
