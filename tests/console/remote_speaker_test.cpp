// The remotes' speakers: the 4-bit encoder and the speaker's decoder that
// follows it, the speaker's stream (on, playing, full, off), and the remotes'
// output played in step with the clock into a four-channel WAV.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "console/host.h"
#include "console/os.h"
#include "console/remote_output.h"
#include "console/wenc.h"
#include "console/wpad.h"
#include "support/input_support.h"
#include "support/host_support.h"

namespace {

// Samples a sine of the given peak level at 6000 samples a second, so 300 Hz has 20 samples to a
// period.
std::vector<s16> sine(double frequency, int level, int count)
{
    std::vector<s16> s(count);
    for (int i = 0; i < count; i++)
        s[i] = (s16)lround(level * sin(2.0 * M_PI * frequency * i / 6000.0));
    return s;
}

// Encodes in blocks of 40 as the speaker alarm does, and decodes them.
std::vector<s16> throughTheSpeaker(const std::vector<s16>& in)
{
    // Neither state is initialised here: the first-block flag at offset 0 does that, and later
    // blocks carry the state on.
    WENCInfo encoder, decoder;
    std::vector<s16> out(in.size());
    // Only whole blocks pass through, 40 samples becoming 20 bytes at 4 bits each. A shorter tail
    // would stay zero in the output.
    for (size_t at = 0; at + 40 <= in.size(); at += 40) {
        u8 bytes[20];
        const u32 flag = at == 0 ? WENC_FLAG_FIRST : WENC_FLAG_CONT;
        EXPECT_EQ(20, WENCGetEncodeData(&encoder, flag, &in[at], 40, bytes));
        WENCHostDecode(&decoder, flag, bytes, 20, &out[at]);
    }
    return out;
}

// Compares energies from sample from onwards, so 20 dB means the error holds a hundredth of the
// signal's energy. The small constant avoids dividing by zero when both match exactly.
double signalToNoiseDb(const std::vector<s16>& a, const std::vector<s16>& b, size_t from)
{
    double signal = 0, noise = 0;
    for (size_t i = from; i < a.size(); i++) {
        signal += (double)a[i] * a[i];
        noise += ((double)a[i] - b[i]) * ((double)a[i] - b[i]);
    }
    return 10.0 * log10(signal / (noise + 1e-9));
}

TEST(SpeakerCodec, TheSpeakerHearsWhatWasEncodedClosely)
{
    struct SCase {
        double frequency;
        int level;
        double minimumDb;
    } const cases[] = { { 300.0, 12000, 20.0 }, { 1000.0, 16000, 14.0 }, { 100.0, 2000, 20.0 } };
    for (const SCase& c : cases) {
        const std::vector<s16> in = sine(c.frequency, c.level, 2400);
        const std::vector<s16> out = throughTheSpeaker(in);
        // The step adapts over the first block.
        EXPECT_GT(signalToNoiseDb(in, out, 40), c.minimumDb) << c.frequency << " Hz";
    }
}

TEST(SpeakerCodec, AFirstBlockStartsAfreshAndALaterOneGoesOn)
{
    const std::vector<s16> in = sine(440.0, 10000, 80);
    WENCInfo a, b;
    u8 whole[40], second[20];
    WENCGetEncodeData(&a, WENC_FLAG_FIRST, in.data(), 80, whole);
    WENCGetEncodeData(&b, WENC_FLAG_FIRST, in.data(), 40, second);
    // Overwrites the first half's bytes, which were needed only to bring the encoder's state to
    // sample 40.
    WENCGetEncodeData(&b, WENC_FLAG_CONT, in.data() + 40, 40, second);
    EXPECT_EQ(0, memcmp(whole + 20, second, 20)) << "two blocks encode as one";
    u8 fresh[20];
    // The same 40 samples as in second, so only the forgotten state can make the bytes differ.
    WENCGetEncodeData(&b, WENC_FLAG_FIRST, in.data() + 40, 40, fresh);
    EXPECT_NE(0, memcmp(fresh, second, 20)) << "the first-block flag forgets the state";
}

class Speaker : public testing::Test {
protected:
    void SetUp() override
    {
        WPADInit();
        inputLine("remote connect");
    }
    void TearDown() override
    {
        inputLine("remote disconnect");
        WPADShutdown();
    }
    // What a speaker has queued, taken.
    static std::vector<s16> take(s32 channel)
    {
        s16 got[kWpadSpeakerQueue];
        // The call returns how many samples it took, and that count ends the range, so an empty
        // queue gives an empty vector.
        return std::vector<s16>(got, got + WPADHostTakeSpeakerSamples(channel, got, kWpadSpeakerQueue));
    }
};

TEST_F(Speaker, OnlyAPlayingSpeakerTakesStreamDataAndOnlyWhileItHasRoom)
{
    const std::vector<s16> in = sine(500.0, 8000, 40);
    WENCInfo encoder;
    u8 block[20];
    WENCGetEncodeData(&encoder, WENC_FLAG_FIRST, in.data(), 40, block);
    EXPECT_FALSE(WPADCanSendStreamData(0)) << "the speaker is off";
    EXPECT_EQ(WPAD_ERR_NO_CONTROLLER, WPADSendStreamData(0, block, 20));
    WPADControlSpeaker(0, WPAD_SPEAKER_ON, nullptr);
    EXPECT_FALSE(WPADCanSendStreamData(0)) << "on, but not playing";
    WPADControlSpeaker(0, WPAD_SPEAKER_PLAY, nullptr);
    EXPECT_FALSE(WPADCanSendStreamData(1)) << "no remote there";
    int sent = 0;
    // The same block is sent until the queue has no room. Each one decodes to 40 samples, hence
    // the expected count of kWpadSpeakerQueue / 40.
    while (WPADCanSendStreamData(0)) {
        ASSERT_EQ(WPAD_ERR_NONE, WPADSendStreamData(0, block, 20));
        sent++;
    }
    EXPECT_EQ(kWpadSpeakerQueue / 40, sent);
    EXPECT_EQ(WPAD_ERR_BUSY, WPADSendStreamData(0, block, 20));
    const std::vector<s16> heard = take(0);
    ASSERT_EQ((size_t)kWpadSpeakerQueue, heard.size());
    // Looks at the first block only, and skips 8 samples while the codec's step adapts.
    EXPECT_GT(signalToNoiseDb(in, std::vector<s16>(heard.begin(), heard.begin() + 40), 8), 10.0)
        << "the speaker decodes what it is sent";
    // Taking the samples made room again, so this queues a block for the switch-off to drop.
    WPADSendStreamData(0, block, 20);
    WPADControlSpeaker(0, WPAD_SPEAKER_OFF, nullptr);
    EXPECT_TRUE(take(0).empty()) << "switching off drops what was not played";
}

TEST_F(Speaker, TheRemotesOutputFollowsTheClockWithAChannelEachRemote)
{
    CScopedOutputDir out;
    char reason[300];
    const s64 frame = OS_TIMER_CLOCK / 6000;
    // Moves the clock to a sample boundary, so that the advances below are whole frames. If it
    // already stands on one, it moves a full frame on.
    hostAdvanceClock(frame - OSGetTime() % frame);
    ASSERT_TRUE(remoteOutputStart("r.wav", reason, sizeof reason)) << reason;
    WPADControlSpeaker(0, WPAD_SPEAKER_ON, nullptr);
    WPADControlSpeaker(0, WPAD_SPEAKER_PLAY, nullptr);
    const std::vector<s16> in = sine(500.0, 8000, 40);
    WENCInfo encoder;
    u8 block[20];
    WENCGetEncodeData(&encoder, WENC_FLAG_FIRST, in.data(), 40, block);
    // Ten silent frames, then the 40 samples of the block, which leaves 50 silent frames of the 90
    // that follow.
    hostAdvanceClock(10 * frame);
    ASSERT_EQ(WPAD_ERR_NONE, WPADSendStreamData(0, block, 20));
    hostAdvanceClock(90 * frame);
    remoteOutputStop();
    const std::string wav = readHostFile(out.file("r.wav"));
    // A 44-byte header and 100 * 4 * 2 = 800 bytes of samples make 844.
    ASSERT_EQ(44u + 100 * 4 * 2, wav.size()) << "100 frames of four channels at 6 kHz";
    std::vector<s16> s((wav.size() - 44) / 2);
    memcpy(s.data(), wav.data() + 44, wav.size() - 44);
    // In this WAV header the channel count is at byte 22 and the sample rate at byte 24.
    EXPECT_EQ(4, *(const u16*)(wav.data() + 22)) << "four channels";
    EXPECT_EQ(6000u, *(const u32*)(wav.data() + 24));
    for (int f = 0; f < 100; f++) {
        // Samples are interleaved, so frame f of channel c is at 4 * f + c. Only channel 0 has a
        // remote, and the other three must be silent throughout.
        for (int c = 1; c < 4; c++)
            ASSERT_EQ(0, s[4 * f + c]) << "frame " << f << " channel " << c;
        if (f < 10 || f >= 50) {
            ASSERT_EQ(0, s[4 * f]) << "frame " << f << ": silence when nothing was sent";
        }
    }
    double energy = 0;
    for (int f = 10; f < 50; f++)
        energy += (double)s[4 * f] * s[4 * f];
    // The threshold is a mean level of 3000 over the 40 frames. A sine with a peak of 8000
    // averages about 5657, so moderate coding loss still passes while a late or cut block falls
    // short.
    EXPECT_GT(energy, 40 * 3000.0 * 3000.0) << "the block plays from when it was sent";
}

} // namespace
