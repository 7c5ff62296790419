// The sound device on a test's own disc: samples written as ".smp" files
// and cached, frames of the game's sound step run with the clock, and what
// the console played caught from its sound output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/types.h"
#include "sound/sample_writer.h"
#include "sound/sound_writer.h"
#include "sound/st_sample.h"
#include "sound/st_sound_handles.h"
#include "support/disc_support.h"

class CSoundRig {
public:
    enum { kFrameHz = 60 };

    // A fresh disc (or the test's own), the sample cache and the device
    // started, and the sound output caught from here on.
    CSoundRig();
    explicit CSoundRig(CScopedDiscRoot& existing);
    ~CSoundRig();

    // Starts the whole sound engine on a definition written as
    // sound\test.snb; the frames then take the engine's frame step. False
    // (and a test failure) when the engine does not start.
    bool startEngine(const std::string& definition);

    // Writes sound\<name> (".smp" added) of the samples; answers its bytes.
    std::string addSampleFile(const char* name, const SSampleSource& source);
    // Writes sound\<name> of silence, quickly (no encoding): the sample's
    // count, in whole frames of 14, and its loop over all of it.
    void addSilentSampleFile(const char* name, int samples, bool loop = false);
    // Caches a sample written with addSampleFile; an invalid handle (and a
    // test failure) when the cache refuses it.
    HSample cacheSample(const char* name, ESampleCacheControl control);

    // One frame of the game's sound work: the loader's reads (waited for,
    // so that runs are alike), the device's and the sample cache's steps,
    // then the clock moved on by a frame (which plays the sound).
    void frame();
    void frames(int n);
    // The main output caught so far: 48 kHz stereo, left then right.
    const std::vector<s16>& played() const;
    void clearPlayed();

private:
    void start();
    std::unique_ptr<CScopedDiscRoot> ownDisc;
    bool engine = false;

public:
    CScopedDiscRoot& disc;
};

// A sample leaf of a cue's tree.
SSoundNodeSource sampleLeaf(const std::string& sample, int cacheControl = 0, bool loop = false);
// A cue of one random choice among sample leaves.
SSoundCueSource cueOf(const std::string& name, const std::vector<SSoundNodeSource>& leaves);

// A sine at a level (peak) and frequency, at 32000 Hz.
std::vector<s16> sineSamples(double frequency, int level, int count);
// The frequency (Hz) of the loudest component of one channel of 48 kHz
// stereo, from a transform of about a second of it.
double peakFrequency(const std::vector<s16>& stereo, int channel, size_t from);
// The index of the first sample frame of stereo sound that is not silent.
size_t firstSoundingFrame(const std::vector<s16>& stereo);
// The bytes of a 16-bit WAV file of interleaved samples.
std::string wavFileBytes(const std::vector<s16>& samples, u32 rate, u16 channels);
// Compares a sound with the WAV kept in golden/ beside testSource, sample for
// sample; RUVU_UPDATE_GOLDEN writes it there instead.
void expectGoldenSound(const char* testSource, const char* name, const std::vector<s16>& samples, u32 rate,
                       u16 channels);
