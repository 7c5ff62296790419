// The writer of sound definitions (".snb"): what the disc builder makes of
// a readable cue list, and what the tests build their definitions with.
// Each cue is written with one random-choice sound whose children name the
// cue's samples; the cues are sorted by name, as the cache's lookups need.
#pragma once

#include <string>
#include <vector>

struct SSoundCueSource {
    std::string name;
    int channel = 0;                    // 1: a dialogue line, found by its tag too
    std::vector<std::string> samples;   // the sample leaves
};

// The whole definition file: version 13, an empty dependency list, empty
// channel, priority, reverb and snapshot tables, then the cues.
std::string writeSoundDefinition(std::vector<SSoundCueSource> cues);
