// The writer of sound definitions (".snb", st_sound_engine.h): what the disc
// builder makes of a readable definition, and what the tests build theirs
// with. The cues are written sorted by name (ignoring case), as the cache's
// lookups need; a snapshot names its cues, which become their indices.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sound/st_sound_device.h"

// A node of a cue's tree: a sample (kind 1), a sequence (2) or a random
// choice (3) of children.
struct SSoundNodeSource {
    int kind = 3;
    std::string sample;                              // kind 1
    int cacheControl = 2;                            // kind 1: static, stream, demand
    bool loop = false;                               // kind 1
    std::vector<std::pair<int, std::string>> markers;   // kind 1: position, name
    bool crossfade = false;                          // kind 3
    float crossfadeTime = 0.0f;                      // kind 3
    std::vector<SSoundNodeSource> children;
};

struct SSoundCueSource {
    std::string name;
    int channel = 0;                    // 1: a dialogue line, found by its tag too
    // The short form: one random choice among these samples, loaded on demand.
    std::vector<std::string> samples;
    // The full form, used when it is not empty.
    std::vector<SSoundNodeSource> sounds;
    int maxInstances = 1;
    int priority = 0;
    bool is3D = false;
    float volume = 1.0f;
    float volumeVariation = 0.0f;
    float pitch = 1.0f;
    float pitchVariation = 0.0f;
    float fadeInTime = 0.0f;
    float fadeOutTime = 0.0f;
    float reverbFactor = 0.0f;
    bool stopWhenVoicesEnd = true;
    float minDistance = 0.0f;
    float maxDistance = 1000.0f;
    float dopplerFactor = 0.0f;
};

struct SSoundChannelSource {
    std::string name;
    float mixVolume = 1.0f;
    float defaultUserVolume = 1.0f;
};

struct SSoundPrioritySource {
    std::string name;
    float duckAmount = 0.0f;
};

struct SReverbPresetSource {
    std::string name;
    SI3DL2ReverbParameters parameters = {};
};

struct SMixSnapshotSource {
    std::string name;
    std::vector<std::pair<std::string, float>> cueVolumes;   // cue name, volume
};

struct SSoundDefinitionSource {
    std::vector<SSoundChannelSource> channels;
    float priorityRampTime = 0.0f;
    std::vector<SSoundPrioritySource> priorities;
    std::vector<SReverbPresetSource> presets;
    std::vector<SMixSnapshotSource> snapshots;
    std::vector<SSoundCueSource> cues;
};

// The whole definition file: version 13, an empty dependency list, the
// tables and the cues. A snapshot naming no cue of the definition is the
// caller's error: it is written as index -1, which no cue has.
std::string writeSoundDefinition(SSoundDefinitionSource definition);
// The same with empty tables.
std::string writeSoundDefinition(std::vector<SSoundCueSource> cues);
// The cues' records alone (a cue count and the cues in the order given).
std::string writeSoundCues(const std::vector<SSoundCueSource>& cues);
