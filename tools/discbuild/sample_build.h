// The disc builder's sample converter: a WAV file becomes a ".smp" sample
// (sound/sfx/click.wav becomes sound/sfx/click.smp, sample_writer.h): 16-bit
// PCM, mono or stereo (mixed down to mono), at any rate (resampled to the
// console's 32000 Hz), with the first loop of its `smpl` chunk, if it has
// one, as the sample's loop. In a package list, a WAV file makes a sample
// chunk ("_smp", "ssmp" or "dsmp") of the same bytes.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"

struct SWavSound {
    u32 rate = 0;
    u16 channels = 0;
    std::vector<s16> samples;   // mono: the channels' mean
    bool loop = false;
    u32 loopStart = 0;          // the loop's first and last sample frame
    u32 loopEnd = 0;
};

// Reads a WAV file's bytes; false with the reason for anything but 16-bit
// PCM, a cut or damaged chunk, no sound, or a loop outside the sound.
bool readWav(const std::string& bytes, SWavSound& out, std::string& error);
// The samples at 32000 Hz: a windowed-sinc filter that also keeps a
// lowered rate's sound below its half.
std::vector<s16> resampleTo32000(const std::vector<s16>& samples, u32 rate);
// The ".smp" bytes of a WAV file's bytes.
bool buildSample(const std::string& wav, std::string& bytes, std::string& error);

// The converter: reads sourcePath and renames discName from ".wav" to ".smp".
bool buildSampleSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error);
