/*
 * Keeps the loaded cues in one array, whose indexes become their handles, and looks after the
 * samples on each cue's second level. cache finds a cue by name or tag, takes its samples from the
 * sample cache and passes it to markMRU. Once a frame process weighs sample memory and may have
 * removeLRU take the cue at the front of that list. Tags point at the cues' text and MRU entries
 * at the cues themselves, so neither table may be used once the cues are gone.
 */
#include "sound/st_sound_cache.h"

#include <stdlib.h>
#include <string.h>

#include "core/containers/sorted_search.h"
#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_debug.h"
#include "sound/st_sound_device.h"

static CSoundCache theSoundCache;
CSoundCache* gSoundCache = &theSoundCache;

namespace {

ProfileTag gTagProcess("CSoundCache_process");
ProfileTag gTagRemoveLRU("CSoundCache_removeLRU");
ProfileTag gTagMarkMRU("CSoundCache_markMRU");

const char* kSound = DEBUG_CHANNEL_SOUND;

// The text is the first member of SDialogTag, so a pointer to a record can be read as a pointer to
// its text. The order must match the comparison in find, which ignores case too.
int compareTags(const void* a, const void* b)
{
    return __zevi_stricmp(((const char* const*)a)[0], ((const char* const*)b)[0]);
}

template <typename T>
void destroyAll(Array<T*>& items)
{
    for (int i = 0; i < items.n(); i++)
        delete items[i];
    items.freeMemory();
}

// Caching, release and the MRU test visit only the second level of a cue's
// tree: the children of its top-level sounds (the samples a start picks from).
template <typename F>
void forEachSecondLevel(const CSoundCue& cue, F f)
{
    for (int i = 0; i < cue.sounds.n(); i++)
        for (int j = 0; j < cue.sounds[i]->children.n(); j++)
            f(*cue.sounds[i]->children[j]);
}

// Removes entry i of a list of pointers; the later ones move down.
template <typename T>
void removeAt(Array<T*>& list, int i)
{
    // The rest keep their order, because position in the MRU list means age; i must be a valid
    // index.
    for (int k = i + 1; k < list.n(); k++)
        list[k - 1] = list[k];
    list.n(list.n() - 1);
}

bool isDemand(const HSample& sample)
{
    // A handle that refers to no sample counts as not demand-loaded.
    const CSample* s = sample.dereference();
    return s && s->cacheControl == eSampleCacheControl_Demand;
}

} // namespace

void CSoundCache::init()
{
    // Clearing first lets init run again over a filled cache; the reserve follows, since kill
    // frees the list's memory.
    kill();
    mru.allocate(kMRUReserve);
    processTime = 0.0f;
}

void CSoundCache::kill()
{
    destroyAll(cues);
    destroyAll(groups);
    dialogTags.freeMemory();
    mru.freeMemory();
}

bool CSoundCache::loadBinary(CInStream& in, String& error, CStrList& warnings)
{
    s32 count;
    bool ok = true;
    if (!readBinary(in, &count)) {
        error = "The sound definition ends inside a record";
        ok = false;
    } else if (count < 0 || count > kMaxCues - cues.n()) {
        // The room left is found by subtraction, so a huge count cannot overflow a sum: with 65000
        // cues held, 536 more are accepted and 537 refused.
        error.printf("The sound definition has %d cues", count);
        ok = false;
    }
    for (int i = 0; ok && i < count; i++) {
        CSoundCue* cue = new CSoundCue;
        if (!cue->loadBinary(in, error, warnings)) {
            // The array does not own this cue yet, so it has to be deleted here.
            delete cue;
            ok = false;
            break;
        }
        cues.add(cue);
    }
    // Rebuilt over the whole array even after a failed read, so that the cues kept can still be
    // found by tag.
    dialogTags.empty();
    for (int i = 0; i < cues.n(); i++)
        if (cues[i]->channel == 1)
            dialogTags.add({ cues[i]->dialogTag, i });
    if (dialogTags.n() > 1)
        qsort(&dialogTags[0], dialogTags.n(), sizeof(SDialogTag), compareTags);
    return ok;
}

int CSoundCache::find(const char* name) const
{
    if (!name || !name[0])
        return -1;
    // "pelun/door" is looked up as "door", among names and tags alike.
    if (__zevi_strnicmp(name, "pelun/", 6) == 0)
        name += 6;
    // A full name wins over an equal tag, as the tags are searched only when this fails.
    const int cue = findSorted(cues.n(), [&](int i) { return __zevi_stricmp(cues[i]->name, name); });
    if (cue >= 0)
        return cue;
    const int tag = findSorted(dialogTags.n(), [&](int i) { return __zevi_stricmp(dialogTags[i].tag, name); });
    return tag < 0 ? -1 : dialogTags[tag].cue;
}

int CSoundCache::cache(const char* name, String& error, CStrList& warnings)
{
    if (!name || !name[0])
        return -1;
    if ((int)strlen(name) >= kMaxNameLength)
        error.printf("Name '%.200s' exceeds the maximum of %d characters", name, (int)kMaxNameLength);
    const int index = find(name);
    if (index < 0) {
        error.printf("Could not find sound definition '%.200s'", name);
        return -1;
    }
    CSoundCue& cue = *cues[index];
    forEachSecondLevel(cue, [&](CSound& child) {
        if (child.kind != CSound::eKindSample)
            return;
        DynamicString why;
        child.sample = gSampleCache->cache(child.sampleName, (ESampleCacheControl)child.cacheControl, why, warnings);
        if (!child.sample) {
            // Said when the cue is cached, with the sample's reason, whether
            // or not the caller keeps its warnings; the cue plays on without
            // the sample.
            const int i = warnings.addf("Unable to cache sample '%.200s' for cue '%.200s': %.300s",
                                        (const char*)child.sampleName, (const char*)cue.name, (const char*)why);
            debugPrintf("**WARNING** %s\n", warnings[i]);
        }
    });
    // Marked after the loop, since markMRU tests the sample handles just filled in.
    markMRU(HSound(index));
    return index;
}

bool CSoundCache::ownsDemandSample(const CSoundCue& cue) const
{
    bool owns = false;
    forEachSecondLevel(cue, [&](const CSound& child) { owns = owns || isDemand(child.sample); });
    return owns;
}

void CSoundCache::markMRU(const HSound& handle)
{
    ProfileScope profile(gTagMarkMRU);
    CSoundCue* cue = handle.dereference();
    if (!cue) {
        debugTextFunc(kSound, "CSoundCache::markMRU", "Can not mark sound mru, sound is not cached\n");
        return;
    }
    // Without a demand sample the cue has nothing for removeLRU to let go, so it stays off the
    // list.
    if (!ownsDemandSample(*cue))
        return;
    // The old entry goes first, so a cue stands in the list at most once: marking A in A, B, C
    // gives B, C, A.
    for (int i = 0; i < mru.n(); i++) {
        if (mru[i] == cue) {
            removeAt(mru, i);
            break;
        }
    }
    mru.add(cue);
}

void CSoundCache::removeLRU()
{
    ProfileScope profile(gTagRemoveLRU);
    if (mru.n() == 0)
        return;
    CSoundCue* cue = mru[0];
    removeAt(mru, 0);
    forEachSecondLevel(*cue, [](CSound& child) {
        if (isDemand(child.sample))
            child.sample.release();
    });
    // Caching the cue again finds its samples by name (the records stay)
    // and takes their references again.
    HSound own;
    // With no floor handle installed, a local one does the caching and ends with this call.
    HSound& handle = floorCue ? *floorCue : own;
    handle.cache(cue->name, true);
    debugTextFunc(kSound, "CSoundCache::removeLRU", "SOUND: Released sound cue '%s'\n", (const char*)cue->name);
    gSampleCache->removeLRU();
}

void CSoundCache::removeUnused()
{
    for (int i = 0; i < cues.n(); i++) {
        CSoundCue& cue = *cues[i];
        if (cue.referenceCount < 1)
            forEachSecondLevel(cue, [](CSound& child) { child.sample.release(); });
        else
            debugDetail(kSound, "Sound cue '%s' has a reference count of %d\n", (const char*)cue.name,
                        cue.referenceCount);
    }
    mru.empty();
}

void CSoundCache::setFloorDialogue(HSound* cue, const float* countdown1, const float* countdown2)
{
    // The pointers are kept, not the values, so the countdowns are read afresh at each test and
    // must outlive their use here.
    floorCue = cue;
    floorCountdowns[0] = countdown1;
    floorCountdowns[1] = countdown2;
}

bool CSoundCache::dialogueUnderWay() const
{
    for (const float* countdown : floorCountdowns)
        if (countdown && *countdown > 0.0f)
            return true;
    return false;
}

void CSoundCache::process(float)
{
    ProfileScope profile(gTagProcess);
    float elapsed = 0.0f;
    {
        ProfileTime timer(&elapsed);
        int used = 0, total = 0;
        gSoundDevice->getMemoryUsage(nullptr, nullptr, &used, &total, nullptr, nullptr);
        // The test of total comes first to keep a zero out of the division. At most one cue is
        // taken per call, so pressure is relieved over several frames.
        if (total != 0 && (float)used / (float)total > 0.9f && !dialogueUnderWay())
            removeLRU();
    }
    // A running average that damps single slow frames: 1.0 before and 2.0 now give 1.1.
    processTime = 0.9f * processTime + 0.1f * elapsed;
}

void CSoundCache::getMemoryUsage(int* bytes, int* count)
{
    if (bytes)
        *bytes = cues.allocated * (int)sizeof(CSoundCue);
    if (count)
        *count = cues.n();
}

void CSoundCache::renderDebug(CDisplayList* list)
{
    CSoundDebugPage page(list);
    page.title("Sound Cache");
    page.value("process ms", "%0.4f ms", processTime);
    page.value("mru list size", "%d", mru.n());
}
