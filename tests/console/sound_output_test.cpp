#include "console/sound_output.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/ai.h"
#include "console/host.h"
#include "console/vi.h"
#include "console/wav_writer.h"
#include "support/host_support.h"

namespace {

const u32 kFramesPerRetrace = kAISampleRate / 60;   // 800

u32 le32(const std::string& b, size_t at)
{
    return (u8)b[at] | (u8)b[at + 1] << 8 | (u8)b[at + 2] << 16 | (u32)(u8)b[at + 3] << 24;
}

u16 le16(const std::string& b, size_t at)
{
    return (u16)((u8)b[at] | (u8)b[at + 1] << 8);
}

// The samples of a WAV file, read from its little-endian bytes; checks the
// header describes 48 kHz 16-bit stereo PCM whose sizes match the file.
std::vector<s16> wavSamples(const std::string& path)
{
    std::string b = readHostFile(path);
    std::vector<s16> out;
    EXPECT_GE(b.size(), 44u);
    if (b.size() < 44)
        return out;
    EXPECT_EQ("RIFF", b.substr(0, 4));
    EXPECT_EQ("WAVEfmt ", b.substr(8, 8));
    EXPECT_EQ(16u, le32(b, 16));
    EXPECT_EQ(1, le16(b, 20));
    EXPECT_EQ(2, le16(b, 22));
    EXPECT_EQ(48000u, le32(b, 24));
    EXPECT_EQ(192000u, le32(b, 28));
    EXPECT_EQ(4, le16(b, 32));
    EXPECT_EQ(16, le16(b, 34));
    EXPECT_EQ("data", b.substr(36, 4));
    EXPECT_EQ(b.size() - 8, le32(b, 4));
    EXPECT_EQ(b.size() - 44, le32(b, 40));
    for (size_t i = 44; i + 1 < b.size(); i += 2)
        out.push_back((s16)le16(b, i));
    return out;
}

// A block of 240 sample frames, each sample telling its place: left i,
// right -i - 1, with a high byte that differs from the low one so that a
// swapped byte order shows.
const u32 kBlockFrames = 240;
alignas(32) s16 gBlock[kBlockFrames * 2];
int gCallbacks;

s16 blockSample(u32 frame, u32 channel)
{
    s16 v = (s16)(0x0100 * (frame % 100) + frame);
    return channel ? (s16)-v : v;
}

void countingCallback()
{
    gCallbacks++;
    AIInitDMA(gBlock, sizeof gBlock);   // the same block again
}

class SoundOutput : public testing::Test {
protected:
    void SetUp() override
    {
        for (u32 i = 0; i < kBlockFrames; i++)
            for (u32 c = 0; c < 2; c++)
                gBlock[2 * i + c] = blockSample(i, c);
        gCallbacks = 0;
        AIStopDMA();
        previous = AIRegisterDMACallback(countingCallback);
        AIInitDMA(gBlock, sizeof gBlock);
        VIWaitForRetrace();   // start on a retrace, where 800 frames end exactly
        char reason[300];
        ASSERT_TRUE(soundOutputStart("sound/out.wav", reason, sizeof reason)) << reason;
    }
    void TearDown() override
    {
        soundOutputStop();
        AIStopDMA();
        AIRegisterDMACallback(previous);
    }
    std::string wavPath() const { return dir.file("sound/out.wav"); }
    static void retraces(int n)
    {
        for (int i = 0; i < n; i++)
            VIWaitForRetrace();
    }

    CScopedOutputDir dir;
    AIDCallback previous = nullptr;
};

TEST_F(SoundOutput, RetracesPlayTheDmaSampleForSample)
{
    struct SCase { int retraces; int callbacks; };
    // A block is 240 frames: the callback runs at each block's start, so
    // after 800 frames the fourth block is in play; 2400 end on a block.
    const SCase cases[] = { { 1, 4 }, { 3, 10 }, { 7, 24 } };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.retraces);
        char reason[300];
        ASSERT_TRUE(soundOutputStart("sound/out.wav", reason, sizeof reason)) << reason;
        gCallbacks = 0;
        AIStopDMA();
        AIInitDMA(gBlock, sizeof gBlock);
        AIStartDMA();
        retraces(c.retraces);
        EXPECT_EQ(c.callbacks, gCallbacks);
        EXPECT_EQ(c.retraces * kFramesPerRetrace, soundOutputFrames());
        soundOutputStop();
        std::vector<s16> s = wavSamples(wavPath());
        ASSERT_EQ(2u * c.retraces * kFramesPerRetrace, s.size());
        for (u32 i = 0; i < s.size(); i++)
            ASSERT_EQ(blockSample(i / 2 % kBlockFrames, i % 2), s[i]) << "sample " << i;
    }
    // The bytes themselves: little-endian whatever the host.
    std::string bytes = readHostFile(wavPath());
    s16 v = blockSample(1, 0);
    EXPECT_EQ((u8)(v & 0xFF), (u8)bytes[44 + 4]);
    EXPECT_EQ((u8)((u16)v >> 8), (u8)bytes[44 + 5]);
}

TEST_F(SoundOutput, SilenceBeforeStartAndAfterStop)
{
    retraces(1);
    EXPECT_EQ(0, gCallbacks);
    AIStartDMA();
    retraces(1);
    AIStopDMA();
    retraces(2);
    EXPECT_EQ(4, gCallbacks);
    // A new start plays the queued block from its beginning, not the rest of
    // the block the stop cut.
    AIStartDMA();
    retraces(1);
    soundOutputStop();
    std::vector<s16> s = wavSamples(wavPath());
    ASSERT_EQ(2u * 5 * kFramesPerRetrace, s.size());
    for (u32 f = 0; f < 5 * kFramesPerRetrace; f++) {
        u32 retrace = f / kFramesPerRetrace;
        bool playing = retrace == 1 || retrace == 4;
        u32 inBlock = f % kFramesPerRetrace % kBlockFrames;
        for (u32 c = 0; c < 2; c++)
            ASSERT_EQ(playing ? blockSample(inBlock, c) : 0, s[2 * f + c]) << "frame " << f;
    }
}

TEST_F(SoundOutput, TheHeaderNeverClaimsMoreThanTheFileHolds)
{
    // Read while writing, as a crash would leave it: the sizes are those of
    // the samples already written.
    AIStartDMA();
    for (int i = 1; i <= 3; i++) {
        retraces(1);
        EXPECT_EQ(2u * i * kFramesPerRetrace, wavSamples(wavPath()).size());
    }
    // Any move of the clock plays (the program thread's sleeps move it too);
    // a part of a retrace gives the frames its time covers.
    const OSTime start = OSGetTime();
    hostAdvanceClock(OSMillisecondsToTicks(5));
    EXPECT_EQ(3 * kFramesPerRetrace + (u32)(soundOutputFrameAt(OSGetTime()) - soundOutputFrameAt(start)),
              soundOutputFrames());
    EXPECT_EQ(240, soundOutputFrameAt(OSGetTime()) - soundOutputFrameAt(start));
}

TEST_F(SoundOutput, BadNamesAreRefused)
{
    char reason[300];
    for (const char* name : { "../out.wav", "/tmp/out.wav", "" })
        EXPECT_FALSE(soundOutputStart(name, reason, sizeof reason)) << name;
    EXPECT_FALSE(soundOutputActive());
    EXPECT_FALSE(soundOutputWavOption("a/../../b.wav"));
}

TEST_F(SoundOutput, AFileThatCannotBeMadeGivesTheSystemsReason)
{
    CScopedOutputDir out;
    FILE* f = fopen(out.file("taken").c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);
    char reason[300];
    EXPECT_FALSE(soundOutputStart("taken/out.wav", reason, sizeof reason));
    EXPECT_NE(nullptr, strstr(reason, strerror(ENOTDIR))) << reason;
    EXPECT_EQ(nullptr, strstr(reason, "must be")) << "a plain name is not refused as a name: " << reason;
}

TEST(WavWriter, AnUnwritablePathFailsWithAReason)
{
    CWavWriter wav;
    char reason[300] = "";
    EXPECT_FALSE(wav.open("/nonexistent-dir/x.wav", 48000, 2, reason, sizeof reason));
    EXPECT_NE(nullptr, strstr(reason, "/nonexistent-dir/x.wav"));
    EXPECT_FALSE(wav.write(nullptr, 0));
}

} // namespace
