// The writer of samples: 16-bit mono samples at 32000 Hz become a ".smp"
// file (version 6, st_sample.h) of DSP-ADPCM data, encoded here. The disc
// builder writes every sample of the disc with it; the tests make their
// samples with it too. A package's sample chunk holds the same bytes.
//
// The encoder: the samples go in frames of 14, each predicted from the two
// samples before it by one of eight coefficient pairs with a scale for its
// 4-bit differences. The eight pairs are fitted to the whole sample (a few
// rounds of assigning each frame to the pair that predicts it best and
// refitting each pair to its frames, by least squares; pair 0 stays 0, 0 for
// silence and clicks); then each frame takes the pair and scale whose
// decoded samples come closest to it, decoding exactly as the console does.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"
#include "sound/st_sample.h"

struct SSampleSource {
    std::vector<s16> samples;   // mono, 32000 Hz
    bool loop = false;
    u32 loopStart = 0;          // the loop's first sample
    u32 loopEnd = 0;            // its last sample (kept within the samples)
};

struct SDspAdpcm {
    DSPADPCM header;            // in the host's order
    std::vector<u8> data;       // 8-byte frames
};

// The samples encoded (at least one sample).
SDspAdpcm encodeDspAdpcm(const SSampleSource& source);
// The samples the console decodes from a header and its data, played from
// the header's start to its end once.
std::vector<s16> decodeDspAdpcm(const DSPADPCM& header, const std::vector<u8>& data);

// The ".smp" file of the samples: an empty dependency list, so its data
// starts at byte 160. Empty samples give an empty string.
std::string writeSampleFile(const SSampleSource& source);
// The same for a header and data given as they are (the tests' damaged
// files): the seven words and the codec block as given.
std::string writeSampleFile(s32 version, s32 sampleCount, s32 dataOffset, s32 dataSize, s32 encoding, s32 channels,
                            s32 bits, s32 rate, const DSPADPCM& header, const std::vector<u8>& data);
