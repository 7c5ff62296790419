// The console's sound device: its voices' volume, pitch and 3D placement as
// the articulation gets them, the remotes' speakers, the buffers it refuses,
// the output mode of the console's sound setting, and addresses from a
// sample's file that would take a voice outside its buffer, and loops that
// go on from the history their header keeps.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/ax.h"
#include "console/host.h"
#include "console/mix.h"
#include "console/wpad.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "sound/st_sample_cache.h"
#include "sound/st_wiisound.h"
#include "support/input_support.h"
#include "support/sound_support.h"
#include "support/test_support.h"

namespace {

class Device : public testing::Test {
protected:
    void SetUp() override
    {
        SSampleSource source;
        source.samples = sineSamples(500.0, 6000, 8000);
        rig.addSampleFile("beep", source);
        beep = rig.cacheSample("beep", eSampleCacheControl_Static);
        ASSERT_TRUE(beep);
    }
    CWiiVoice* voiceFor(HSample sample, int mode = 0)
    {
        return (CWiiVoice*)gSoundDevice->allocateVoice(sample.dereference()->buffer, mode);
    }
    CSoundRig rig;
    HSample beep;
};

TEST_F(Device, VolumeIsInTenthsOfADecibelWithUnityAtPlusSix)
{
    CWiiVoice* v = voiceFor(beep);
    ASSERT_TRUE(v);
    EXPECT_EQ(60, v->getVolumeDb10()) << "a new voice is at full volume";
    struct SCase {
        float volume;
        s32 db10;
    } const cases[] = {
        // 0.1 as a float is a little above a tenth: -99.99..., truncated.
        { 1.0f, 60 }, { 2.0f, 60 }, { 0.999f, 0 }, { 0.5f, -30 }, { 0.25f, -60 }, { 0.1f, -99 },
        { 0.0f, -904 }, { -1.0f, -904 }, { 1e-12f, -1200 },
    };
    for (const SCase& c : cases) {
        v->setVolume(c.volume);
        EXPECT_EQ(c.db10, v->getVolumeDb10()) << c.volume;
    }
    gSoundDevice->releaseVoice(v);
}

TEST_F(Device, FrequencyIsInCentsWithinSixOctaves)
{
    CWiiVoice* v = voiceFor(beep);
    ASSERT_TRUE(v);
    struct SCase {
        float ratio;
        s32 cents;
    } const cases[] = {
        { 1.0f, 0 }, { 2.0f, 1200 }, { 0.5f, -1200 }, { 100.0f, 7200 }, { 64.0f, 7200 },
        { 1.0f / 64.0f, -7200 }, { 0.001f, -7200 }, { 1.5f, 701 },
    };
    for (const SCase& c : cases) {
        v->setFrequency(c.ratio);
        EXPECT_EQ(c.cents, v->getPitchCents()) << c.ratio;
    }
    gSoundDevice->releaseVoice(v);
}

TEST_F(Device, ThreeDVoicesTakeTheirDistanceFromTheListeners)
{
    CWiiVoice* v = voiceFor(beep);
    ASSERT_TRUE(v);
    v->setSpatialMode(true);
    EXPECT_FALSE(v->setMinMaxDist(5.0f, 5.0f)) << "the maximum must lie beyond the minimum";
    EXPECT_FALSE(v->setMinMaxDist(-1.0f, 5.0f));
    EXPECT_FALSE(v->setMinMaxDist(1.0f, -5.0f));
    ASSERT_TRUE(v->setMinMaxDist(10.0f, 110.0f));
    const float tv[CVoice::eSpeakerCount] = { 0, 0, 0, 0, 1 };
    v->setSpeakerVolumes(tv, CVoice::eSpeakerCount);
    ASSERT_TRUE(v->start(0));
    struct SCase {
        CVector position;
        float dist;        // what the 3D articulation gets: the distance value squared
        float hAngle;
    } const cases[] = {
        { CVector(0, 0, 200), 1.0f, 0.0f },           // beyond the maximum: no listener counts
        { CVector(0, 0, 5), 0.0001f, 0.0f },          // within the minimum: 0.01 squared
        { CVector(60, 0, 0), 0.25f, 1.5707964f },     // half way, to the right
        { CVector(0, 0, -35), 0.0625f, 3.1415927f },  // a quarter of the way, behind
    };
    for (const SCase& c : cases) {
        v->setPosition(c.position);
        gSoundDevice->process(1.0f / 60.0f);
        EXPECT_NEAR(c.dist, v->get3D().dist, 1e-6f) << c.position.x << ", " << c.position.z;
        EXPECT_NEAR(c.hAngle, v->get3D().hAngle, 1e-5f) << c.position.x << ", " << c.position.z;
        EXPECT_EQ(1u, v->get3D().update);
    }
    // A far maximum squared passes 2^31: the range still holds the sound.
    ASSERT_TRUE(v->setMinMaxDist(0.0f, 60000.0f));
    v->setPosition(CVector(0, 0, 30000));
    gSoundDevice->process(1.0f / 60.0f);
    EXPECT_NEAR(0.25f, v->get3D().dist, 1e-4f);
    gSoundDevice->releaseVoice(v);
}

TEST_F(Device, TheOutputModeFollowsTheConsolesSoundSetting)
{
    struct SCase {
        int setting;
        u32 axMode, mixMode;
    } const cases[] = {
        { 0, AX_MODE_STEREO, MIX_SOUND_MODE_MONO },
        { 1, AX_MODE_STEREO, MIX_SOUND_MODE_STEREO },
        { 2, AX_MODE_SURROUND, MIX_SOUND_MODE_SURROUND },
    };
    const int saved = hostOptions().soundMode;
    for (const SCase& c : cases) {
        hostOptions().soundMode = c.setting;
        ASSERT_TRUE(gSoundDevice->init());
        EXPECT_EQ(c.axMode, AXGetMode()) << c.setting;
        EXPECT_EQ(c.mixMode, MIXGetSoundMode()) << c.setting;
    }
    hostOptions().soundMode = saved;
    gSoundDevice->init();
}

TEST_F(Device, OnlyDspAdpcmAt32000HzTakesABuffer)
{
    struct SCase {
        int encoding, rate, bytes;
        const char* said;
    } const cases[] = {
        { 2, 44100, 64, "All samples must be converted to 32000 hz\n" },
        { 6, 32000, 64, "Unsupported audio data format\n" },
        { 2, 32000, 0, "Can not allocate a zero length buffer\n" },
        { 2, 32000, 16 * 1024 * 1024, "Could not allocate 16777216 bytes from sample heap\n" },
    };
    for (const SCase& c : cases) {
        CSampleFormat f;
        f.encoding = c.encoding;
        f.sampleRate = c.rate;
        f.channels = 1;
        CSampleBuffer* b = nullptr;
        const std::string said = captureReport([&] { b = gSoundDevice->allocateSample(&f, c.bytes, false); });
        EXPECT_FALSE(b) << c.said;
        EXPECT_NE(std::string::npos, said.find(c.said)) << said;
        EXPECT_NE(std::string::npos, said.find("Could not allocate sample, error acquiring hardware resources\n"));
    }
}

TEST_F(Device, AddressesOutsideTheBufferNeverReachAVoice)
{
    const SDspAdpcm good = encodeDspAdpcm({ sineSamples(500.0, 6000, 140) });
    struct SCase {
        const char* what;
        u32 sa, ea, ca;
        u16 format;
        bool plays;
    } const cases[] = {
        { "as written", good.header.sa, good.header.ea, good.header.ca, 0, true },
        { "an end past the data", 2, 1000, 2, 0, false },
        { "a start past the data", 2, good.header.ea, 5000, 0, false },
        { "a loop start past the end", 200, good.header.ea, 2, 0, false },
        { "a start on a header nibble", 2, good.header.ea, 0, 0, false },
        // The voice steps over header nibbles: an end there is never reached.
        { "an end on a later frame's header nibble", 2, good.header.ea & ~15u, 2, 0, false },
        { "an end on its second header nibble", 2, (good.header.ea & ~15u) + 1, 2, 0, false },
        { "a loop start on a header nibble", 32, good.header.ea, 2, 0, false },
        { "a start on a later frame's header nibble", 2, good.header.ea, 17, 0, false },
        { "16-bit samples in an ADPCM buffer", 2, good.header.ea, 2, 10, false },
    };
    for (const SCase& c : cases) {
        DSPADPCM h = good.header;
        h.sa = c.sa;
        h.ea = c.ea;
        h.ca = c.ca;
        h.format = c.format;
        const std::string file = writeSampleFile(6, 140, 160, (s32)good.data.size(), 2, 1, 4, 32000, h, good.data);
        CInStreamMemory in(file.data(), (int)file.size());
        DynamicString error;
        CStrList warnings;
        // A voice refuses such a buffer whatever made it.
        CSampleFormat f;
        f.encoding = 2;
        f.sampleRate = 32000;
        f.channels = 1;
        memcpy(f.codec, &h, sizeof h);
        CSampleBuffer* raw = gSoundDevice->allocateSample(&f, (int)good.data.size(), false);
        ASSERT_TRUE(raw) << c.what;
        CVoice* direct = nullptr;
        captureReport([&] { direct = gSoundDevice->allocateVoice(raw, 0); });
        EXPECT_EQ(c.plays, direct != nullptr) << c.what;
        gSoundDevice->releaseVoice(direct);
        gSoundDevice->releaseSample(raw);
        // Refused when the sample is cached, with the reason, not when it
        // is first played.
        HSample s = gSampleCache->cache(in, c.what, eSampleCacheControl_Static, error, warnings);
        EXPECT_EQ(c.plays, (bool)s) << c.what << ": " << (const char*)error;
        if (!s) {
            EXPECT_NE(nullptr, strstr(error, "Sample addresses lie outside its buffer")) << (const char*)error;
            continue;
        }
        CVoice* v = nullptr;
        captureReport([&] { v = gSoundDevice->allocateVoice(s.dereference()->buffer, 0); });
        EXPECT_EQ(c.plays, v != nullptr) << c.what;
        gSoundDevice->releaseVoice(v);
    }
}

// A loop goes on from the decoder's state the header keeps for its first
// sample: a sine looped over whole periods plays without a jump, where a
// loop begun from zero history jumps towards silence at each pass.
TEST_F(Device, ALoopPlaysOnFromTheHistoryItsHeaderKeeps)
{
    SSampleSource source;
    source.samples = sineSamples(500.0, 6000, 3200);   // a period of 64 samples
    source.loop = true;
    source.loopStart = 1016;                             // mid-frame, the sine at -0.7
    source.loopEnd = source.loopStart + 64 * 30 - 1;
    rig.addSampleFile("hum", source);
    HSample hum = rig.cacheSample("hum", eSampleCacheControl_Static);
    ASSERT_TRUE(hum);
    CWiiVoice* v = voiceFor(hum);
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->setLoopMode(true));
    const float tv[CVoice::eSpeakerCount] = { 0, 0, 0, 0, 1 };
    v->setSpeakerVolumes(tv, CVoice::eSpeakerCount);
    rig.clearPlayed();
    ASSERT_TRUE(v->start(0));
    rig.frames(30);   // the loop (60 ms) begins again several times
    const std::vector<s16>& out = rig.played();
    const size_t from = 2 * firstSoundingFrame(out), to = out.size();
    ASSERT_GT(to, from + 2 * 48000 * 3 / 10) << "three tenths of a second at least";
    // The steepest step of a sine of peak P at 500 Hz sampled at 48 kHz is
    // P × 2π × 500 / 48000, about P / 15; a loop from zero history jumps
    // by most of P.
    int peak = 0, steepest = 0;
    for (size_t i = from + 2; i < to; i += 2) {
        peak = std::max(peak, std::abs((int)out[i]));
        steepest = std::max(steepest, std::abs(out[i] - out[i - 2]));
    }
    EXPECT_GT(peak, 1000);
    EXPECT_LT(steepest, peak / 10) << "peak " << peak;
    gSoundDevice->releaseVoice(v);
}

TEST_F(Device, ASoundForOneRemoteFadesTheTelevisionAndRunsTheSpeakerAlarm)
{
    WPADInit();
    inputLine("remote connect");
    inputLine("remote1 connect");
    CWiiSoundDevice& d = wiiSoundDevice;
    EXPECT_TRUE(d.isSpeakerAlarmRunning()) << "the alarm runs from the start";
    CWiiVoice* v = voiceFor(beep);
    ASSERT_TRUE(v);
    v->setLoopMode(true);
    const float remote2[CVoice::eSpeakerCount] = { 0, 1, 0, 0, 0 };
    v->setSpeakerVolumes(remote2, CVoice::eSpeakerCount);
    ASSERT_TRUE(v->start(0));
    rig.frames(3);
    const AXVPB* ax = v->getAxVoice();
    ASSERT_TRUE(ax);
    EXPECT_EQ(0, ax->mix.vL) << "the main output is faded to -90.4 dB";
    EXPECT_EQ(0, ax->mix.vR);
    EXPECT_EQ(1, ax->rmtOn);
    EXPECT_EQ(0, ax->rmtMix.vMain0);
    EXPECT_EQ(0x8000, ax->rmtMix.vMain1);
    EXPECT_EQ(0, ax->rmtMix.vMain2);
    EXPECT_EQ((u32)CWiiVoice::eModeRemote1 << 1, d.getRemoteMask());
    // Remote 2's speaker came on and plays; remote 1's stays off.
    SWpadHostChannel channel;
    ASSERT_TRUE(WPADHostChannel(1, &channel));
    EXPECT_EQ((u32)WPAD_SPEAKER_PLAY, channel.speaker);
    ASSERT_TRUE(WPADHostChannel(0, &channel));
    EXPECT_EQ((u32)WPAD_SPEAKER_OFF, channel.speaker);

    v->pause(true);
    rig.frames(2);
    EXPECT_FALSE(d.isSpeakerAlarmRunning()) << "no unpaused voice uses a remote";
    EXPECT_EQ(0u, d.getRemoteMask());
    v->pause(false);
    rig.frames(2);
    EXPECT_TRUE(d.isSpeakerAlarmRunning()) << "and it runs again with the next";
    gSoundDevice->releaseVoice(v);
    rig.frames(1);
    ASSERT_TRUE(WPADHostChannel(1, &channel));
    EXPECT_EQ((u32)WPAD_SPEAKER_OFF, channel.speaker) << "switched off once no voice uses it";
    inputLine("remote disconnect");
    inputLine("remote1 disconnect");
    WPADShutdown();
}

TEST_F(Device, VoicesRunOutAndComeBack)
{
    std::vector<CVoice*> voices;
    for (int i = 0; i < CWiiSoundDevice::kMaxVoices; i++) {
        voices.push_back(gSoundDevice->allocateVoice(beep.dereference()->buffer, 0));
        ASSERT_TRUE(voices.back()) << i;
    }
    CVoice* extra = nullptr;
    const std::string said = captureReport([&] { extra = gSoundDevice->allocateVoice(beep.dereference()->buffer, 0); });
    EXPECT_FALSE(extra);
    EXPECT_NE(std::string::npos, said.find("Could not allocate voice, no free slots\n"));
    gSoundDevice->releaseVoice(voices[40]);
    EXPECT_EQ(voices[40], gSoundDevice->allocateVoice(beep.dereference()->buffer, 0));
    for (CVoice* v : voices)
        gSoundDevice->releaseVoice(v);
    const std::string noData = captureReport([&] { extra = gSoundDevice->allocateVoice(nullptr, 0); });
    EXPECT_FALSE(extra);
    EXPECT_NE(std::string::npos, noData.find("Could not allocate voice, sample buffer not allocated\n"));
}

TEST_F(Device, AVoicePlaysToTheEndOfItsSampleAndReportsWhereItIs)
{
    CWiiVoice* v = voiceFor(beep);
    ASSERT_TRUE(v);
    const float tv[CVoice::eSpeakerCount] = { 0, 0, 0, 0, 1 };
    v->setSpeakerVolumes(tv, CVoice::eSpeakerCount);
    ASSERT_TRUE(v->start(0));
    // The step reads the position before its frame's time passes: after 6
    // steps 5 frames have played (2667 samples), and the mixer works one of
    // its 96-sample frames ahead.
    rig.frames(6);
    const int position = v->getPlaybackPosition();
    EXPECT_GE(position, 2667 - 14);
    EXPECT_LE(position, 2667 + 96);
    EXPECT_EQ(0, position % 14) << "counted in whole frames";
    EXPECT_FALSE(v->getState() & CVoice::eStateFinished);
    rig.frames(12);
    EXPECT_TRUE(v->getState() & CVoice::eStateFinished) << "the voice stopped by itself at its end";
    gSoundDevice->releaseVoice(v);
    EXPECT_EQ(0, v->getState());
}

TEST_F(Device, MemoryUseCountsTheSampleHeap)
{
    int voiceBytes = 0, bufferBytes = 0, used = 0, total = 0;
    gSoundDevice->getMemoryUsage(&voiceBytes, &bufferBytes, &used, &total, nullptr, nullptr);
    EXPECT_EQ(CWiiSoundDevice::kSampleHeapSize, total);
    const int beepBytes = beep.dereference()->dataSize;
    EXPECT_GE(used, beepBytes);
    EXPECT_LT(used, beepBytes + 64) << "blocks go by 32 bytes";
    EXPECT_GT(voiceBytes, CWiiSoundDevice::kAxMemorySize);
    EXPECT_GT(bufferBytes, 0);
}

} // namespace
