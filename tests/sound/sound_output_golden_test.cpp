// What the console plays, sample for sample: a tone built from a WAV by the
// disc builder, played by the device's voices through the console's mixer,
// at two pitches and two volumes, streamed and loaded whole, and on a
// remote's speaker alone. The WAVs in golden/ are the sounds exactly; the
// checks beside them say what is right about each.

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "console/remote_output.h"
#include "console/wpad.h"
#include "discbuild/sample_build.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_device.h"
#include "support/input_support.h"
#include "support/sound_support.h"
#include "support/test_support.h"

namespace {

// A second of a 1 kHz sine at 48 kHz, looped over the whole second, as a
// sound designer would hand it over.
std::string toneWav()
{
    std::vector<s16> samples(48000);
    for (int i = 0; i < 48000; i++)
        samples[i] = (s16)lround(8000.0 * sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    std::string wav = wavFileBytes(samples, 48000, 1);
    // An smpl chunk with one loop over every sample, after the data.
    std::string smpl(36 + 24, '\0');
    auto put = [&](size_t at, u32 v) {
        for (int i = 0; i < 4; i++)
            smpl[at + i] = (char)(v >> (8 * i));
    };
    put(28, 1);
    put(36 + 8, 0);
    put(36 + 12, 47999);
    wav += "smpl";
    wav += std::string("\x3C\0\0\0", 4);
    wav += smpl;
    const u32 riff = (u32)wav.size() - 8;
    for (int i = 0; i < 4; i++)
        wav[4 + i] = (char)(riff >> (8 * i));
    return wav;
}

struct SPlay {
    float volume = 1.0f;
    float frequency = 1.0f;
    float speakers[CVoice::eSpeakerCount] = { 0, 0, 0, 0, 1 };
    // A multiple of 9 frames of 1/60 s is a whole number of the mixer's 3 ms
    // frames, so that each play starts where the last left the mixer.
    int frames = 36;
};

// Plays a cached static sample on one voice, looping, for some frames.
void play(CSoundRig& rig, HSample sample, const SPlay& p)
{
    CVoice* voice = gSoundDevice->allocateVoice(sample.dereference()->buffer, 0);
    ASSERT_TRUE(voice);
    voice->setLoopMode(true);
    voice->setFrequency(p.frequency);
    voice->setSpeakerVolumes(p.speakers, CVoice::eSpeakerCount);
    voice->setVolume(p.volume);
    ASSERT_TRUE(voice->start(0));
    rig.frames(p.frames);
    gSoundDevice->releaseVoice(voice);
    // The mixer works a frame ahead: what it mixed before the release plays
    // out before the next sound.
    rig.frames(9);
}

// A quarter of a second from the first sample that sounds.
std::vector<s16> quarterSecond(const std::vector<s16>& stereo)
{
    const size_t first = firstSoundingFrame(stereo);
    const size_t frames = 12000;
    if (stereo.size() < 2 * (first + frames))
        return {};
    return std::vector<s16>(stereo.begin() + 2 * first, stereo.begin() + 2 * (first + frames));
}

class ConsoleSound : public testing::Test {
protected:
    void SetUp() override
    {
        std::string bytes, error;
        ASSERT_TRUE(buildSample(toneWav(), bytes, error)) << error;
        rig.disc.addFile("sound/tone.smp", bytes);
        tone = rig.cacheSample("tone", eSampleCacheControl_Static);
        ASSERT_TRUE(tone);
    }
    CSoundRig rig;
    HSample tone;
};

TEST_F(ConsoleSound, ABuiltToneSoundsAtItsPitch)
{
    struct SCase {
        const char* golden;
        float frequency;
        double heard;
    } const cases[] = { { "tone_pitch_1", 1.0f, 1000.0 }, { "tone_pitch_2", 2.0f, 2000.0 } };
    for (const SCase& c : cases) {
        rig.clearPlayed();
        SPlay p;
        p.frequency = c.frequency;
        p.frames = 72;
        play(rig, tone, p);
        const std::vector<s16> sound = rig.played();
        const size_t first = firstSoundingFrame(sound);
        ASSERT_LT(first, sound.size() / 2) << c.golden << ": silence";
        for (int channel = 0; channel < 2; channel++)
            EXPECT_NEAR(c.heard, peakFrequency(sound, channel, first), 5.0) << c.golden << " channel " << channel;
        expectGoldenSound(__FILE__, c.golden, quarterSecond(sound), 48000, 2);
    }
}

TEST_F(ConsoleSound, MinusSixDecibelsHalvesEverySample)
{
    SPlay full;
    full.volume = 0.9999f;   // 0 dB
    play(rig, tone, full);
    const std::vector<s16> loud = quarterSecond(rig.played());
    rig.clearPlayed();
    SPlay half;
    half.volume = 0.25f;     // 100 log10(0.25) = -60.2, truncated: -6.0 dB
    play(rig, tone, half);
    const std::vector<s16> soft = quarterSecond(rig.played());
    ASSERT_EQ(loud.size(), soft.size());
    ASSERT_FALSE(loud.empty());
    int worst = 0;
    for (size_t i = 0; i < loud.size(); i++)
        worst = std::max(worst, abs(2 * soft[i] - loud[i]));
    EXPECT_LE(worst, 2) << "each sample within 1 of half";
    expectGoldenSound(__FILE__, "tone_minus_6db", soft, 48000, 2);
}

TEST_F(ConsoleSound, AStreamedSampleSoundsAsItDoesLoadedWhole)
{
    // Ten seconds of two tones and a sweep, far more than the stream's ring,
    // in whole frames of 14 samples (the stream plays its data to the end,
    // the loaded sample to its last sample).
    SSampleSource source;
    source.samples.resize(22858 * 14);
    for (size_t i = 0; i < source.samples.size(); i++) {
        const double t = i / 32000.0;
        source.samples[i] = (s16)lround(5000.0 * sin(2.0 * M_PI * 440.0 * t) + 3000.0 * sin(2.0 * M_PI * (200.0 + 150.0 * t) * t));
    }
    rig.addSampleFile("long_static", source);
    rig.addSampleFile("long_stream", source);
    HSample whole = rig.cacheSample("long_static", eSampleCacheControl_Static);
    HSample streamed = rig.cacheSample("long_stream", eSampleCacheControl_Stream);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(streamed);
    const int frames = 10 * CSoundRig::kFrameHz + 36;

    rig.clearPlayed();
    CVoice* voice = gSoundDevice->allocateVoice(whole.dereference()->buffer, 0);
    ASSERT_TRUE(voice);
    const float tv[CVoice::eSpeakerCount] = { 0, 0, 0, 0, 1 };
    voice->setSpeakerVolumes(tv, CVoice::eSpeakerCount);
    voice->setVolume(0.9999f);
    ASSERT_TRUE(voice->start(0));
    rig.frames(frames);
    EXPECT_TRUE(voice->getState() & CVoice::eStateFinished) << "the voice ends with its sample";
    gSoundDevice->releaseVoice(voice);
    const std::vector<s16> loaded = rig.played();

    rig.clearPlayed();
    ASSERT_TRUE(gSampleCache->openStream(streamed));
    voice = gSoundDevice->allocateVoice(streamed.dereference()->buffer, CVoice::eModeStream);
    ASSERT_TRUE(voice);
    ASSERT_TRUE(gSampleCache->beginStreaming(streamed, false));
    voice->setSpeakerVolumes(tv, CVoice::eSpeakerCount);
    voice->setVolume(0.9999f);
    voice->start(0);
    for (int f = 0; f < frames; f++) {
        // As a cue instance does: the start waits for the ring's first data.
        if (voice->getState() & CVoice::eStateStartPending && voice->getState() & CVoice::eStateBufferSubmitted)
            voice->start(0);
        rig.frame();
    }
    EXPECT_TRUE(voice->getState() & CVoice::eStateFinished) << "the stream's voice stops where the data ends";
    gSoundDevice->releaseVoice(voice);
    ASSERT_TRUE(gSampleCache->closeStream(streamed));
    rig.frame();
    const std::vector<s16> fromStream = rig.played();

    const size_t a = firstSoundingFrame(loaded), b = firstSoundingFrame(fromStream);
    ASSERT_LT(a, loaded.size() / 2);
    ASSERT_LT(b, fromStream.size() / 2);
    // The ten seconds and the silence after them, as long as both last.
    const size_t length = std::min(loaded.size() / 2 - a, fromStream.size() / 2 - b);
    ASSERT_GE(length, 480020u);
    for (size_t i = 0; i < 2 * length; i++)
        ASSERT_EQ(loaded[2 * a + i], fromStream[2 * b + i]) << "sample frame " << i / 2;
    for (size_t i = 2 * (a + 480020); i < loaded.size(); i++)
        ASSERT_EQ(0, loaded[i]) << "silence after the end";
}

TEST_F(ConsoleSound, ASoundForRemoteOneAloneIsHeardThereOnly)
{
    WPADInit();
    inputLine("remote connect");
    CScopedOutputDir out;
    char reason[300];
    ASSERT_TRUE(remoteOutputStart("remotes.wav", reason, sizeof reason)) << reason;
    // Speaker mask 2 | 32: remote 1, and not the television.
    SPlay p;
    p.speakers[CVoice::eSpeakerRemote1] = 1.0f;
    p.speakers[CVoice::eSpeakerTV] = 0.0f;
    p.frames = 45;
    play(rig, tone, p);
    remoteOutputStop();
    inputLine("remote disconnect");
    WPADShutdown();

    for (s16 s : rig.played())
        ASSERT_EQ(0, s) << "the television hears nothing";
    const std::string wav = readHostFile(out.file("remotes.wav"));
    ASSERT_GT(wav.size(), 44u);
    std::vector<s16> remotes((wav.size() - 44) / 2);
    memcpy(remotes.data(), wav.data() + 44, remotes.size() * 2);
    double energy[4] = {};
    for (size_t i = 0; i < remotes.size(); i++)
        energy[i % 4] += (double)remotes[i] * remotes[i];
    EXPECT_GT(energy[0], 0.0) << "remote 1 plays the tone";
    EXPECT_EQ(0.0, energy[1]);
    EXPECT_EQ(0.0, energy[2]);
    EXPECT_EQ(0.0, energy[3]);
    size_t first = 0;
    while (first < remotes.size() && remotes[first] == 0)
        first++;
    first -= first % 4;
    const size_t frames = 1500;   // a quarter of a second at 6 kHz
    ASSERT_GE(remotes.size(), first + 4 * frames);
    expectGoldenSound(__FILE__, "tone_remote_1", std::vector<s16>(remotes.begin() + first, remotes.begin() + first + 4 * frames),
                      6000, 4);
}

} // namespace
