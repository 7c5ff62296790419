// Cues and the sound cache. A cue is what the game plays by name (a dialogue
// line, a click): mix parameters and a small tree of sounds whose leaves name
// samples. The sound engine reads every cue of the sound definition file into
// the one cache, gSoundCache, at start-up; handles (HSound) then name a cue by
// its index. Cues on the dialogue channel (1) are also found by their dialog
// tag, the part of the name after its last '/'.
//
// The samples themselves arrive with the sample cache: until then no leaf
// holds a sample, so a leaf's length is unknown (-1 s) and nothing plays.
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/text/woxstring.h"

class CInStream;
class CStrList;

// One node of a cue's tree.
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
    // or a count is beyond reason.
    bool loadBinary(CInStream& in, int depth, String& error);
    // A sample leaf's length is its sample's, unknown (-1) while it is not
    // cached; a sequence the sum of its children's; any other kind the
    // longest child's (0 without children).
    float getLengthInSeconds() const;
    // A sample leaf that does not loop; any other sound when all its
    // children are (one without children is).
    bool isOneshot() const;

    s32 kind = eKindRandom;
    DynamicString sampleName;
    s32 cacheControl = 0;        // 0 static, 1 stream, 2 demand
    bool loop = false;
    bool crossfade = false;
    float crossfadeTime = 0.0f;
    Array<CSound*> children;

private:
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;
};

class CSoundCue {
public:
    CSoundCue() = default;
    ~CSoundCue();

    // One cue record; false with the reason when the data ends or is damaged.
    bool loadBinary(CInStream& in, String& error);
    float getLengthInSeconds() const;   // the sum of the top-level sounds'
    // True when every top-level sound is a one-shot: the cue ends by itself.
    bool isOneshot() const;

    DynamicString name;
    DynamicString dialogTag;     // for cues on channel 1
    s32 referenceCount = 0;
    s32 maxInstances = 1;
    s32 channel = 0;
    s32 priority = 0;
    bool is3D = false;
    float volume = 1.0f;
    float fadeInTime = 0.0f;
    float fadeOutTime = 0.0f;
    Array<CSound*> sounds;

private:
    CSoundCue(const CSoundCue&) = delete;
    CSoundCue& operator=(const CSoundCue&) = delete;
};

class CSoundCache {
public:
    enum { kMaxNameLength = 64, kMaxCues = 65536 };

    void init();   // every cue destroyed
    void kill();

    // An i32 count and that many cue records, appended; then the dialog-tag
    // table is rebuilt. False with the reason for damaged data (the cues read
    // before it stay).
    bool loadBinary(CInStream& in, String& error, CStrList& warnings);
    // The cue index of the name, or of a dialogue cue's tag ("pelun/" before
    // the name is skipped); -1 when none. Lookups assume the file's cues are
    // sorted by name, ignoring case.
    int find(const char* name) const;
    // find, with the reason in error when there is no such cue.
    int cache(const char* name, String& error, CStrList& warnings);
    // Releases the least recently used demand samples (none while no sample
    // is cached).
    void removeLRU();
    // Releases the samples of the cues nobody holds.
    void removeUnused();

    int getCueCount() const { return cues.n(); }
    CSoundCue* getCue(int index) const { return index >= 0 && index < cues.n() ? cues[index] : nullptr; }

private:
    struct SDialogTag {
        const char* tag;   // the cue's own text
        int cue;
    };

    Array<CSoundCue*> cues;
    Array<SDialogTag> dialogTags;
};

extern CSoundCache* gSoundCache;
