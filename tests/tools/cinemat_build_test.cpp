/*
 * Converts cinematic texts and checks the bytes that come out. The engine's reader takes the
 * header through readBack, and its headerSize and frameSize then locate the frames, whose values
 * are picked straight from the bytes. The last test feeds the converter wrong texts and compares
 * the exact messages.
 */
#include "cinemat_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "gamebase/cinemat_stream.h"
#include "gamebase/cinemat_writer.h"
#include "host_file.h"

namespace {

// The header read back by the engine's reader, with no level loaded.
bool readBack(const std::vector<u8>& bytes, CStreamingCinemat& cinemat)
{
    // Reads the header alone; the frames stay in bytes, where the tests look for them.
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    char error[CStreamingCinemat::kErrorSize] = "";
    const bool ok = cinemat.loadHeader(in, error, "test.cinemat");
    EXPECT_TRUE(ok) << error;
    return ok;
}

float f32At(const std::vector<u8>& bytes, size_t at)
{
    // Copied rather than cast, since the offset need not be aligned for a float; the bytes are
    // taken in the host's order.
    float f;
    memcpy(&f, bytes.data() + at, 4);
    return f;
}

TEST(CinematBuild, TheSampleCinematicReadsBack)
{
    std::string text;
    ASSERT_TRUE(readHostFile(RUVU_SOURCE_DIR "/disc-src/loose/cinemats/Room_Sample_Intro.cinsrc", text));
    std::vector<u8> bytes;
    std::string error;
    ASSERT_TRUE(convertCinematText(text, bytes, error)) << error;
    CStreamingCinemat cinemat;
    ASSERT_TRUE(readBack(bytes, cinemat));
    EXPECT_EQ(cinemat.frameCount, 91u) << "three seconds at 30 frames a second, both ends";
    EXPECT_EQ(cinemat.roomMask[0], 1);
    // Outside a level the camera's 68 bytes are not counted by the reader.
    EXPECT_EQ(bytes.size(), (size_t)cinemat.headerSize + 91 * (cinemat.frameSize + 68));
}

TEST(CinematBuild, FramesSampleTheKeys)
{
    // The keys run from 0 to 1 second, so at 10 frames a second there are 10 + 1 = 11 frames. The
    // camera is element 0 and Box element 1, by the order of their lines.
    const std::string text = "fps 10\n"
                             "camera cam\n"
                             "element Box\n"
                             "bone Box Spine\n"
                             "key cam 0   0 0 0   0 0 0  lens 1\n"
                             "key cam 1   0 0 10  0 90 0 lens 2\n"
                             "key Box 0.5 4 0 0   0 0 0\n";
    std::vector<u8> bytes;
    std::string error;
    ASSERT_TRUE(convertCinematText(text, bytes, error)) << error;
    CStreamingCinemat cinemat;
    ASSERT_TRUE(readBack(bytes, cinemat));
    ASSERT_EQ(cinemat.frameCount, 11u);
    EXPECT_EQ(cinemat.elements[1].parts[0].boneNameHash, computeBoneNameHash("Spine"));
    // Frame 5 of 11: the camera halfway, the box at its only key. Outside a
    // level the reader does not count the camera's 68 bytes.
    const size_t frame = cinemat.headerSize + 5 * (cinemat.frameSize + 68) + 24;
    // frame points 24 bytes into frame 5, at the lens: 16 bits, low byte first, in steps of
    // 1/2048. A lens of 32 would need 65536, which no longer fits, hence the limit of 31.99 tested
    // below.
    EXPECT_EQ(bytes[frame] | bytes[frame + 1] << 8, 3072) << "the lens halfway: 1.5 * 2048";
    // The camera's element starts 68 bytes after the lens with x, y and z as floats, so z is at 8:
    // halfway from 0 to 10.
    EXPECT_FLOAT_EQ(f32At(bytes, frame + 68 + 8), 5.0f);
    // The 16-bit angles follow the 12 bytes of position, pitch at 12 and heading at 14. Halfway
    // from 0 to 90 degrees is 45, handed over in radians.
    const int heading = (s16)(bytes[frame + 68 + 14] | bytes[frame + 68 + 15] << 8);
    EXPECT_EQ(heading, cinematAngleUnits(45.0f * 3.14159265f / 180.0f));
    // An element takes 20 bytes here, so Box's x is at 68 + 20 = 88.
    EXPECT_FLOAT_EQ(f32At(bytes, frame + 88), 4.0f);
}

TEST(CinematBuild, MalformedSourcesAreRefused)
{
    struct SCase {
        const char* text;
        const char* error;
    } const kCases[] = {
        { "version 11\n", "line 1: the version is 8, 9 or 10" },
        { "fps 0\n", "line 1: the frame rate is a number above 0" },
        { "camera c\nkey c 0 1 2 3 4 5\n", "line 2: expected key ELEMENT TIME X Y Z PITCH HEADING BANK [lens L]" },
        { "camera c\nkey d 0 1 2 3 4 5 6\n", "line 2: no such element" },
        { "camera c\nkey c 1 0 0 0 0 0 0\nkey c 1 0 0 0 0 0 0\n", "line 3: keys follow each other in time" },
        { "camera c\nkey c 0 0 0 0 0 0 0 lens 40\n", "line 2: the lens is 0 to 31.99" },
        { "element a\nelement a\n", "line 2: the element is named twice" },
        { "# nothing\n", "a cinematic records at least one element" },
        { "element a\n", "the element a has no key" },
        { "room 512\n", "line 1: a room is 0 to 511" },
        { "pan left\n", "line 1: unknown item" },
    };
    // Each case starts with empty bytes and error, so the message compared is its own.
    for (const SCase& c : kCases) {
        std::vector<u8> bytes;
        std::string error;
        EXPECT_FALSE(convertCinematText(c.text, bytes, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

} // namespace
