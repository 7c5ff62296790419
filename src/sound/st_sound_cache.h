// The sound cache: every cue of the sound definition (st_sound.h), read by
// the sound engine at start-up and named by HSound handles; the dialog tags
// by which dialogue lines are found (a cue on channel 1 is found by the part
// of its name after its last '/' too); and a most-recently-used list through
// which it frees demand-loaded sample data when sample memory runs short.
//
// Lookups are binary searches: they find every cue only when the file holds
// its cues sorted by name, ignoring case (the definition writer sorts them).
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/text/woxstring.h"
#include "sound/st_sound.h"
#include "sound/st_sound_handles.h"

class CInStream;
class CStrList;

// A named group of cues; nothing fills the list.
struct CSoundCueGroup {
    DynamicString name;
};

class CSoundCache {
public:
    enum {
        kMaxNameLength = 64,
        kMaxCues = 65536,
        kMRUReserve = 1024,
    };

    void init();   // every cue, tag and group destroyed; the MRU list empty
    void kill();

    // An i32 count and that many cue records, appended; then the dialog-tag
    // table is rebuilt. A cut or damaged file keeps the whole cues read
    // before the damage and answers false with the reason.
    bool loadBinary(CInStream& in, String& error, CStrList& warnings);
    // The cue index of a name, or of a dialogue cue's tag ("pelun/" before
    // the name is skipped); -1 for none.
    int find(const char* name) const;
    // find, and every sample of the cue's second level cached (a sample that
    // cannot be is a warning); the cue becomes the most recently used.
    int cache(const char* name, String& error, CStrList& warnings);
    // The cue moves to the end of the MRU list when it owns a demand sample.
    void markMRU(const HSound& cue);
    // Under memory pressure: the least recently used cue lets go of its
    // demand samples and caches them again, and the sample cache frees the
    // data of every demand sample no voice plays.
    void removeLRU();
    // The samples of every cue nobody holds are let go; the MRU list empties.
    void removeUnused();
    // Once a frame: frees demand data when sample memory is more than 90%
    // used and no floor dialogue line is under way.
    void process(float dt);
    // bytes of the cue records, count of cues; either may be null.
    void getMemoryUsage(int* bytes, int* count);

    // The floor gameplay's dialogue: the handle through which its lines are
    // cached (removeLRU re-caches through it) and its two countdowns
    // (seconds; a line is under way while either is above 0). The floor
    // installs them while it exists; null pointers remove them.
    void setFloorDialogue(HSound* cue, const float* countdown1, const float* countdown2);

    int getCueCount() const { return cues.n(); }
    CSoundCue* getCue(int index) const { return index >= 0 && index < cues.n() ? cues[index] : nullptr; }
    int getMRUCount() const { return mru.n(); }
    const CSoundCue* getMRU(int i) const { return mru[i]; }
    float getProcessTime() const { return processTime; }

private:
    struct SDialogTag {
        const char* tag;   // the cue's own text
        int cue;
    };

    bool ownsDemandSample(const CSoundCue& cue) const;
    bool dialogueUnderWay() const;

    Array<CSoundCue*> cues;
    Array<SDialogTag> dialogTags;
    Array<CSoundCue*> mru;   // least recently used first
    Array<CSoundCueGroup*> groups;
    float processTime = 0.0f;
    HSound* floorCue = nullptr;
    const float* floorCountdowns[2] = { nullptr, nullptr };
};

extern CSoundCache* gSoundCache;
