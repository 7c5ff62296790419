// Cues and their sounds. A cue is what the game plays by name (a menu click,
// a dialogue line, a footstep): mix parameters and a small tree of sounds
// whose leaves name samples. A cue's top-level sounds are normally random
// choices among samples (one picked at each start) or sequences; the sound
// cache (st_sound_cache.h) holds every cue of the sound definition.
//
// A cue record of the definition file, little-endian, in this order:
//   name (a NUL-terminated string of at most 512 bytes), an unused word,
//   maximum live instances, channel, priority, 3D (a word, true when not 0),
//   volume, volume variation, pitch, pitch variation, fade-in time, fade-out
//   time, reverb factor (floats), stop when the voices end (a word), eight
//   unused floats, minimum and maximum distance, doppler factor (floats),
//   the count of top-level sounds and their records.
// A sound record: kind (1 sample, 2 sequence, 3 random choice); a sample
//   names its sample (a string), its cache control, loop (a word) and its
//   markers (a count, then position in samples and name each); a random
//   choice its crossfade (a word) and crossfade time (a float); then, for
//   every kind, a count of children and their records.
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/text/woxstring.h"
#include "sound/st_sound_handles.h"

class CInStream;
class CStrList;

// Strings of the definition file: NUL-terminated, at most 512 bytes with it.
enum { kMaxSoundString = 512 };
// False when the data ends first or the string is longer.
bool readSoundString(CInStream& in, DynamicString* value);

struct CSampleMarker {
    s32 position;   // samples
    DynamicString name;
};

class CSound {
public:
    enum EKind {
        eKindSample = 1,     // a leaf naming a sample
        eKindSequence = 2,   // the children one after another
        eKindRandom = 3,     // one child chosen at random
    };
    enum {
        kMaxDepth = 16,          // deeper trees are refused as damage
        kMaxChildren = 1024,
        kMaxMarkers = 1024,
    };

    CSound() = default;
    ~CSound();

    // One record and its children; false with the reason when the data ends
    // or a count is beyond reason. A record of kind 0, 2 or 3 loops when all
    // its children do (or it has none); a sample keeps its own loop flag.
    bool loadBinary(CInStream& in, int depth, String& error);
    // A sample's length is its sample's (-1 while it is not cached); a
    // sequence's the sum of its children's; any other kind's the longest
    // child's (0 without children).
    float getLengthInSeconds() const;
    // A sample is a one-shot when it does not loop, any other sound when all
    // its children are (one without children is).
    bool isOneshot() const;

    s32 kind = eKindRandom;
    DynamicString sampleName;
    s32 cacheControl = 0;        // ESampleCacheControl
    bool loop = false;
    HSample sample;              // the leaf's cached sample
    Array<CSampleMarker*> markers;
    bool crossfade = false;
    float crossfadeTime = 0.0f;  // seconds
    s32 lastChosen = -1;         // the child a random choice took last
    Array<CSound*> children;

private:
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;
};

class CSoundCue {
public:
    CSoundCue() { reset(); }
    ~CSoundCue();

    // One cue record; false with the reason when the data ends inside it or
    // it is damaged (the cache then drops it).
    bool loadBinary(CInStream& in, String& error, CStrList& warnings);
    // Empty name and tag, no sounds, the defaults of a new cue.
    void reset();
    bool isOneshot() const;
    // The sum of the top-level sounds' lengths.
    float getLengthInSeconds() const;
    // One top-level random choice holding one sample.
    bool isValidMusicCue() const;
    // A valid music cue whose sample has a marker.
    bool hasTransitions() const;
    // The first marker past a position (in file order), or the first marker
    // when none is; null without markers.
    const CSampleMarker* getNextTransitionMarker(int position) const;
    void addReference() { referenceCount++; }
    void removeReference() { referenceCount--; }

    DynamicString name;
    DynamicString dialogTag;     // for cues on channel 1
    s32 referenceCount;
    s32 unused;
    s32 maxInstances;
    s32 channel;
    s32 priority;
    bool is3D;
    float volume;
    float volumeVariation;
    float pitch;
    float pitchVariation;
    float fadeInTime;
    float fadeOutTime;
    float reverbFactor;
    bool stopWhenVoicesEnd;
    float unusedFloats[8];
    float minDistance;
    float maxDistance;
    float dopplerFactor;
    float savedVolume;           // the volume before a mix snapshot; -1 none
    Array<CSound*> sounds;

private:
    CSoundCue(const CSoundCue&) = delete;
    CSoundCue& operator=(const CSoundCue&) = delete;
};
