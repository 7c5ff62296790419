// The console's voice mixer: voices read DSP-ADPCM from memory to their end
// or round their loop, at their pitch, mixed into saturating sums at 32 kHz
// and interpolated to the DMA's 48 kHz; volume changes ramp over a frame;
// the remotes' outputs; voices taken by priority; the processor's load.

#include "console/ax.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "console/ai.h"
#include "console/os.h"
#include "core/memory/woxiheap.h"

namespace {

// ADPCM frames whose first sample steps to a level and whose others hold it
// (coefficient pair 0 is 1.0, 0: each sample is the last plus its step), in
// the engine's memory, which the sound processor can address.
struct SDcSample {
    u8* data;
    int frames;

    SDcSample(int level, int frameCount) : frames(frameCount)
    {
        data = (u8*)ourMemAlign(32, 8 * frames);
        memset(data, 0, 8 * frames);
        int scale = 0;
        while (level >> scale > 7)
            scale++;
        for (int f = 0; f < frames; f++)
            data[8 * f] = (u8)scale;
        data[1] = (u8)(((level >> scale) & 15) << 4);
    }
    ~SDcSample() { ourFree(data); }
    u32 nibble(int sample) const { return OSCachedToPhysical(data) * 2 + sample / 14 * 16 + sample % 14 + 2; }
    int samples() const { return frames * 14; }
};

class Mixer : public testing::Test {
protected:
    void SetUp() override
    {
        AXInit();
        // The tests mix frames themselves; no DMA runs them.
        AIReset();
    }
    void TearDown() override { AXQuit(); }

    AXVPB* voice(const SDcSample& s, bool loop, u32 priority = 10)
    {
        AXVPB* v = AXAcquireVoice(priority, nullptr, 0);
        if (!v)
            return nullptr;
        AXPBADDR addr = { (u16)(loop ? AX_PB_LOOP_ON : AX_PB_LOOP_OFF), AX_PB_FORMAT_ADPCM, s.nibble(0),
                          s.nibble(s.samples() - 1), s.nibble(0) };
        AXSetVoiceAddr(v, &addr);
        AXPBADPCM adpcm = {};
        adpcm.a[0][0] = 2048;
        adpcm.pred_scale = s.data[0];
        AXSetVoiceAdpcm(v, &adpcm);
        AXSetVoiceVe(v, 0x8000);
        const AXPBMIX mix = { 0x8000, 0x8000, 0 };
        AXSetVoiceMix(v, &mix);
        AXSetVoiceState(v, AX_PB_STATE_RUN);
        return v;
    }
    std::vector<s16> mix(int frames)
    {
        std::vector<s16> out(frames * AX_OUT_SAMPLES_PER_FRAME * 2);
        for (int f = 0; f < frames; f++)
            AXHostMixFrame(&out[f * AX_OUT_SAMPLES_PER_FRAME * 2]);
        return out;
    }
};

TEST_F(Mixer, AVoicePlaysItsSamplesToItsEndAndStopsByItself)
{
    const SDcSample s(5120, 2);   // 28 samples of 5120
    AXVPB* v = voice(s, false);
    ASSERT_TRUE(v);
    const std::vector<s16> out = mix(2);
    // 28 samples at 32 kHz are 42 at 48 kHz, one input sample late.
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(3413, out[2]) << "two thirds of the way from silence";
    for (int k = 2; k < 42; k++)
        ASSERT_EQ(5120, out[2 * k]) << k;
    for (int k = 46; k < 2 * AX_OUT_SAMPLES_PER_FRAME; k++)
        ASSERT_EQ(0, out[2 * k]) << k;
    EXPECT_EQ(AX_PB_STATE_STOP, v->state);
    EXPECT_EQ(s.nibble(27), AXGetVoiceCurrentAddr(v)) << "it stopped at its end";
}

TEST_F(Mixer, ALoopingVoiceGoesOnAtItsLoopWithTheLoopsHistory)
{
    const SDcSample s(5120, 2);
    AXVPB* v = voice(s, true);
    ASSERT_TRUE(v);
    const std::vector<s16> out = mix(3);
    EXPECT_EQ(AX_PB_STATE_RUN, v->state);
    // Each time round the first sample steps from the loop's history (0)
    // to the level again: the level holds throughout.
    for (size_t k = 2; k < out.size() / 2; k++)
        ASSERT_EQ(5120, out[2 * k]) << k;
    // Two samples are held when a voice starts, and three frames read 288
    // more: ten times round the 28, and 10 on.
    EXPECT_EQ(s.nibble((2 + 288) % 28), AXGetVoiceCurrentAddr(v));
}

TEST_F(Mixer, TheRatioSetsHowManySamplesAFrameTakes)
{
    struct SCase {
        f32 ratio;
        int read;   // samples read in a frame: the two held at the start, then one a step
    } const cases[] = { { 1.0f, 2 + 96 }, { 2.0f, 2 + 192 }, { 0.5f, 2 + 48 }, { 8.0f, 2 + 768 } };
    for (const SCase& c : cases) {
        const SDcSample s(5120, 64);
        AXVPB* v = voice(s, false);
        ASSERT_TRUE(v);
        AXSetVoiceSrcRatio(v, c.ratio);
        mix(1);
        EXPECT_EQ(s.nibble(c.read), AXGetVoiceCurrentAddr(v)) << c.ratio;
        AXFreeVoice(v);
    }
    const SDcSample s(5120, 2);
    AXVPB* v = voice(s, false);
    AXSetVoiceSrcRatio(v, 40.0f);
    EXPECT_EQ(16u << 16, v->srcRatio) << "at most 16 samples a step";
}

TEST_F(Mixer, SumsSaturateAndNeverWrap)
{
    struct SCase {
        int voices;
        u16 ve;
        s16 expected;
    } const cases[] = { { 1, 0xFFFF, 32767 }, { 2, 0x8000, 32767 }, { 3, 0x8000, 32767 }, { 1, 0x4000, 14336 } };
    for (const SCase& c : cases) {
        const SDcSample s(28672, 8);
        std::vector<AXVPB*> vs;
        for (int i = 0; i < c.voices; i++) {
            vs.push_back(voice(s, true));
            AXSetVoiceVe(vs.back(), c.ve);
        }
        const std::vector<s16> out = mix(2);
        for (size_t k = AX_OUT_SAMPLES_PER_FRAME; k < out.size() / 2; k++)
            ASSERT_EQ(c.expected, out[2 * k]) << c.voices << " voices at " << c.ve << ", sample " << k;
        for (AXVPB* v : vs)
            AXFreeVoice(v);
        mix(1);
    }
}

TEST_F(Mixer, AVolumeChangeRampsOverTheNextFrame)
{
    const SDcSample s(8192, 64);
    AXVPB* v = voice(s, true);
    ASSERT_TRUE(v);
    mix(1);
    AXSetVoiceVe(v, 0);
    const std::vector<s16> out = mix(2);
    EXPECT_GT(out[2], 7800) << "the ramp starts at the old volume";
    for (int k = 1; k < AX_OUT_SAMPLES_PER_FRAME; k++) {
        ASSERT_LE(out[2 * k], out[2 * (k - 1)]) << k;
        ASSERT_LE(out[2 * (k - 1)] - out[2 * k], 200) << "no step at " << k;
    }
    for (size_t k = AX_OUT_SAMPLES_PER_FRAME + 2; k < out.size() / 2; k++)
        ASSERT_EQ(0, out[2 * k]) << k;
}

TEST_F(Mixer, TheRemotesHearOnlyWhatIsSentToThem)
{
    const SDcSample s(5120, 64);
    AXVPB* v = voice(s, true);
    ASSERT_TRUE(v);
    AXSetVoiceRmtOn(v, 1);
    AXSetVoiceRmtVe(v, 0x8000);
    AXPBRMTMIX rmt = {};
    rmt.vMain1 = 0x8000;
    AXSetVoiceRmtMix(v, &rmt);
    EXPECT_EQ(0, AXRmtGetSamplesLeft());
    mix(2);
    ASSERT_EQ(2 * AX_RMT_SAMPLES_PER_FRAME, AXRmtGetSamplesLeft());
    s16 got[4][2 * AX_RMT_SAMPLES_PER_FRAME];
    for (int r = 0; r < AX_MAX_REMOTES; r++)
        ASSERT_EQ(2 * AX_RMT_SAMPLES_PER_FRAME, AXRmtGetSamples(r, got[r], 40)) << "as many as there are";
    for (int i = 1; i < 2 * AX_RMT_SAMPLES_PER_FRAME; i++) {
        EXPECT_EQ(0, got[0][i]);
        EXPECT_EQ(5120, got[1][i]) << "the mean of each sixth of a millisecond";
        EXPECT_EQ(0, got[2][i]);
    }
    EXPECT_EQ(30, AXRmtAdvancePtr(30));
    EXPECT_EQ(6, AXRmtGetSamplesLeft());
    EXPECT_EQ(6, AXRmtAdvancePtr(100)) << "no further than there are";
    // Left untaken, the oldest go once the ring is full.
    mix(200);
    EXPECT_EQ(2048, AXRmtGetSamplesLeft());
}

TEST_F(Mixer, AVoiceOfHigherPriorityTakesTheOldestOfTheLowest)
{
    static std::vector<u32> taken;
    taken.clear();
    const AXVoiceCallback note = [](AXVPB* v) { taken.push_back(v->index); };
    std::vector<AXVPB*> all;
    for (int i = 0; i < AX_MAX_VOICES; i++)
        all.push_back(AXAcquireVoice(i < 10 ? AX_PRIORITY_NODROP : (i < 50 ? 12 : 11), note, i));
    EXPECT_FALSE(AXAcquireVoice(11, note, 0)) << "none below priority 11";
    AXVPB* v = AXAcquireVoice(12, note, 0);
    ASSERT_TRUE(v);
    ASSERT_EQ(1u, taken.size());
    EXPECT_EQ(50u, taken[0]) << "the oldest voice of the lowest priority";
    EXPECT_EQ(all[50], v);
    EXPECT_EQ(12u, v->priority);
    while (AXAcquireVoice(AX_PRIORITY_NODROP, note, 0))
        ASSERT_LE(taken.size(), 87u);
    EXPECT_EQ(87u, taken.size()) << "every voice but the ten of priority 31, and the one taken again";
    for (u32 index : taken)
        EXPECT_GE(index, 10u) << "a voice of priority 31 is never taken";
}

TEST_F(Mixer, TheProcessorsLoadFollowsItsModel)
{
    static u32 exceeded;
    exceeded = 0;
    AXRegisterExceedCallback([](u32 cycles) { exceeded = cycles; });
    struct SCase {
        int voices;
        f32 ratio;
        bool remote;
        u32 cycles;
    } const cases[] = {
        { 0, 1.0f, false, 10000 },
        { 3, 1.0f, false, 10000 + 3 * 1500 },
        { 2, 2.0f, true, 10000 + 2 * (1500 + 400 + 500) },
        { 96, 3.0f, false, 10000 + 96 * (1500 + 800) },
        { 96, 4.0f, false, 10000 + 96 * (1500 + 1200) },
    };
    const SDcSample s(1024, 64);
    for (const SCase& c : cases) {
        std::vector<AXVPB*> vs;
        for (int i = 0; i < c.voices; i++) {
            vs.push_back(voice(s, true));
            AXSetVoiceSrcRatio(vs.back(), c.ratio);
            AXSetVoiceRmtOn(vs.back(), c.remote);
        }
        exceeded = 0;
        mix(1);
        EXPECT_EQ(c.cycles, AXGetDspCycles()) << c.voices << " voices";
        EXPECT_EQ(c.cycles > AX_MAX_DSP_CYCLES ? c.cycles : 0u, exceeded) << c.voices << " voices";
        for (AXVPB* v : vs)
            AXFreeVoice(v);
    }
}

TEST_F(Mixer, TheDmaRunsTheAudioFrameCallbackBeforeEachFrame)
{
    static int frames;
    static AXVPB* loud;
    frames = 0;
    const SDcSample s(4096, 64);
    loud = voice(s, true);
    AXSetVoiceVe(loud, 0);
    // The callback sets the volume the frame is then mixed with.
    AXRegisterCallback([] {
        frames++;
        AXSetVoiceVe(loud, 0x8000);
    });
    std::vector<s16> out(2 * AX_OUT_SAMPLES_PER_FRAME);
    AXHostMixFrame(out.data());
    EXPECT_EQ(1, frames);
    EXPECT_EQ(4096, out[2 * 10]);
}

} // namespace
