/*
 * Reads a binary sound definition into cues, each owning trees of sounds, and looks cues up by
 * name. The data is a plain sequence of fields, so each record is read in a fixed order, including
 * values that are then dropped. A failed read puts a message into the error string and returns
 * false through all the levels above it. Lookup gives an index into the cue array and searches the
 * names first, then a sorted table of dialog tags that is rebuilt at each load.
 */
#include "sound/sound_cache.h"

#include <stdlib.h>
#include <string.h>

#include "core/containers/sorted_search.h"
#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"

static CSoundCache theSoundCache;
CSoundCache* gSoundCache = &theSoundCache;

namespace {

const int kMaxStringBytes = 512;

// Little-endian fields of the definition file; false when the data ends.
bool readWord(CInStream& in, u32* value)
{
    u8 b[4];
    // The bytes are joined by shifts, so the host's byte order does not matter. Fewer than four
    // bytes count as the end of the data.
    if (in.read(b, 4) != 4)
        return false;
    *value = (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24;
    return true;
}

bool readInt(CInStream& in, s32* value)
{
    return readWord(in, (u32*)value);
}

bool readFloat(CInStream& in, float* value)
{
    u32 word;
    if (!readWord(in, &word))
        return false;
    // The word's bits are taken over unchanged: 0x3F800000 becomes 1.0.
    memcpy(value, &word, 4);
    return true;
}

bool readBool(CInStream& in, bool* value)
{
    u32 word;
    if (!readWord(in, &word))
        return false;
    *value = word != 0;
    return true;
}

// A NUL-terminated string of at most 512 bytes.
bool readString(CInStream& in, DynamicString* value)
{
    char text[kMaxStringBytes];
    // The terminator counts towards the limit, leaving 511 characters. A longer string fails just
    // like data that ends, and its callers report both with the same message.
    for (int i = 0; i < kMaxStringBytes; i++) {
        const int c = in.getChar();
        if (c < 0)
            return false;
        text[i] = (char)c;
        if (c == 0) {
            *value = text;
            return true;
        }
    }
    return false;
}

// The result is false in every case, so a reader can set the message and fail in one return
// statement.
bool truncated(String& error)
{
    error = "The sound definition ends inside a record";
    return false;
}

void destroySounds(Array<CSound*>& sounds)
{
    // Deleting a sound runs its destructor, which comes back here for its children, so a whole
    // tree goes with its root.
    for (int i = 0; i < sounds.n(); i++)
        delete sounds[i];
    sounds.freeMemory();
}

int compareTags(const void* a, const void* b)
{
    // Reads each table element through its first member, so the tag pointer must stay first in
    // SDialogTag.
    return __zevi_stricmp(((const char* const*)a)[0], ((const char* const*)b)[0]);
}

} // namespace

// ---- Sounds ----------------------------------------------------------------------------

CSound::~CSound()
{
    destroySounds(children);
}

bool CSound::loadBinary(CInStream& in, int depth, String& error)
{
    // A cue's own sounds have depth 0 and each level adds one. The check comes before any reading
    // and bounds the recursion on damaged data.
    if (depth > kMaxDepth) {
        error = "A sound tree of the sound definition is too deep";
        return false;
    }
    if (!readInt(in, &kind))
        return truncated(error);
    if (kind == eKindSample) {
        s32 markers;
        if (!readString(in, &sampleName) || !readInt(in, &cacheControl) || !readBool(in, &loop) ||
            !readInt(in, &markers))
            return truncated(error);
        if (markers < 0 || markers > kMaxMarkers) {
            error.printf("A sample of the sound definition has %d markers", markers);
            return false;
        }
        // The markers are not kept, but they must be read to bring the stream to the child count.
        for (int i = 0; i < markers; i++) {
            s32 position;
            DynamicString name;
            if (!readInt(in, &position) || !readString(in, &name))
                return truncated(error);
        }
    } else if (kind == eKindRandom) {
        if (!readBool(in, &crossfade) || !readFloat(in, &crossfadeTime))
            return truncated(error);
    }
    // Every kind has a child count, samples included. Kinds other than sample and random have no
    // fields of their own before it.
    s32 count;
    if (!readInt(in, &count))
        return truncated(error);
    if (count < 0 || count > kMaxChildren) {
        error.printf("A sound of the sound definition has %d children", count);
        return false;
    }
    for (int i = 0; i < count; i++) {
        CSound* child = new CSound;
        // The child is added before it is loaded, so if loading fails it already belongs to this
        // sound and is freed with it.
        children.add(child);
        if (!child->loadBinary(in, depth + 1, error))
            return false;
    }
    if (kind != eKindSample) {
        // A sound with children loops only if all of them do: one child that ends makes it false.
        loop = true;
        for (int i = 0; i < children.n(); i++)
            loop = loop && children[i]->loop;
    }
    return true;
}

// A sequence adds up its children; other kinds take the longest child. With samples at -1, a
// sequence of three samples gives -3 and a random choice among them gives -1.
float CSound::getLengthInSeconds() const
{
    if (kind == eKindSample)
        return -1.0f;   // no sample is cached yet
    float length = 0.0f;
    for (int i = 0; i < children.n(); i++) {
        const float child = children[i]->getLengthInSeconds();
        if (kind == eKindSequence)
            length += child;
        else if (i == 0 || child > length)
            length = child;
    }
    return length;
}

// ---- Cues ------------------------------------------------------------------------------------

CSoundCue::~CSoundCue()
{
    destroySounds(sounds);
}

bool CSoundCue::loadBinary(CInStream& in, String& error)
{
    s32 unused;
    float ignored, volumeVariation, pitch, pitchVariation, reverb, minDistance, maxDistance, doppler;
    bool stopWhenVoicesEnd;
    // The chain stops at the first failed read and otherwise keeps the order of the fields in the
    // data, so its terms must not be rearranged.
    if (!readString(in, &name) || !readInt(in, &unused) || !readInt(in, &maxInstances) || !readInt(in, &channel) ||
        !readInt(in, &priority) || !readBool(in, &is3D) || !readFloat(in, &volume) ||
        !readFloat(in, &volumeVariation) || !readFloat(in, &pitch) || !readFloat(in, &pitchVariation) ||
        !readFloat(in, &fadeInTime) || !readFloat(in, &fadeOutTime) || !readFloat(in, &reverb) ||
        !readBool(in, &stopWhenVoicesEnd))
        return truncated(error);
    // Eight values are read only to get past them.
    for (int i = 0; i < 8; i++)
        if (!readFloat(in, &ignored))
            return truncated(error);
    s32 count;
    if (!readFloat(in, &minDistance) || !readFloat(in, &maxDistance) || !readFloat(in, &doppler) ||
        !readInt(in, &count))
        return truncated(error);
    if (count < 0 || count > CSound::kMaxChildren) {
        error.printf("Cue '%s' has %d sounds", (const char*)name, count);
        return false;
    }
    // On channel 1 the part of the name after the last slash is a second key for find: "a/b/c" can
    // also be found as "c".
    if (channel == 1) {
        const char* slash = strrchr(name, '/');
        dialogTag = slash ? slash + 1 : (const char*)name;
    }
    for (int i = 0; i < count; i++) {
        CSound* sound = new CSound;
        sounds.add(sound);
        if (!sound->loadBinary(in, 0, error))
            return false;
    }
    return true;
}

// True only if no sample in the tree loops. This is not the opposite of loop: with one looping and
// one ending child, both are false.
bool CSound::isOneshot() const
{
    if (kind == eKindSample)
        return !loop;
    for (int i = 0; i < children.n(); i++) {
        if (!children[i]->isOneshot())
            return false;
    }
    return true;
}

bool CSoundCue::isOneshot() const
{
    for (int i = 0; i < sounds.n(); i++) {
        if (!sounds[i]->isOneshot())
            return false;
    }
    return true;
}

float CSoundCue::getLengthInSeconds() const
{
    float length = 0.0f;
    for (int i = 0; i < sounds.n(); i++)
        length += sounds[i]->getLengthInSeconds();
    return length;
}

// ---- The cache --------------------------------------------------------------------------------

void CSoundCache::init()
{
    kill();
}

void CSoundCache::kill()
{
    for (int i = 0; i < cues.n(); i++)
        delete cues[i];
    // The tags hold indexes into the cues, so both arrays must be emptied together.
    cues.freeMemory();
    dialogTags.freeMemory();
}

bool CSoundCache::loadBinary(CInStream& in, String& error, CStrList&)
{
    s32 count;
    bool ok = true;
    if (!readInt(in, &count))
        ok = truncated(error);
    else if (count < 0 || count > kMaxCues - cues.n()) {
        error.printf("The sound definition has %d cues", count);
        ok = false;
    }
    for (int i = 0; ok && i < count; i++) {
        CSoundCue* cue = new CSoundCue;
        if (!cue->loadBinary(in, error)) {
            // The cue is not in the array yet, so nothing else would free it. Cues read before it
            // stay.
            delete cue;
            ok = false;
            break;
        }
        cues.add(cue);
    }
    // The table is rebuilt from all cues held, after a failure too, so that the cues that stay can
    // be found by their tags.
    dialogTags.empty();
    for (int i = 0; i < cues.n(); i++)
        if (cues[i]->channel == 1)
            dialogTags.add({ cues[i]->dialogTag, i });
    // The binary search in find needs this order; one tag or none needs no sorting.
    if (dialogTags.n() > 1)
        qsort(&dialogTags[0], dialogTags.n(), sizeof(SDialogTag), compareTags);
    return ok;
}

int CSoundCache::find(const char* name) const
{
    if (!name || !name[0])
        return -1;
    // The prefix is dropped in any case of letters: "Pelun/door" is looked up as "door".
    if (strncasecmp(name, "pelun/", 6) == 0)
        name += 6;
    // This search needs the cues in name order, ignoring case; loadBinary keeps them in the order
    // in which they are read. A full name wins over a tag.
    const int cue = findSorted(cues.n(), [&](int i) { return __zevi_stricmp(cues[i]->name, name); });
    if (cue >= 0)
        return cue;
    const int tag = findSorted(dialogTags.n(), [&](int i) { return __zevi_stricmp(dialogTags[i].tag, name); });
    // The result is the tag's cue index, not its place in the tag table.
    return tag < 0 ? -1 : dialogTags[tag].cue;
}

int CSoundCache::cache(const char* name, String& error, CStrList&)
{
    // No name is not an error: the result is -1 and the error string stays as it was.
    if (!name || !name[0])
        return -1;
    if ((int)strlen(name) >= kMaxNameLength)
        error.printf("Name '%s' exceeds the maximum of %d characters", name, (int)kMaxNameLength);
    const int index = find(name);
    if (index < 0)
        error.printf("Could not find sound definition '%s'", name);
    return index;
}

void CSoundCache::removeLRU()
{
    // Only cues with demand samples enter the list, and no sample is cached
    // yet: there is nothing to release.
}

void CSoundCache::removeUnused()
{
    // Only prints the cues that are still referenced; no cue is released or changed.
    for (int i = 0; i < cues.n(); i++)
        if (cues[i]->referenceCount >= 1)
            debugText("SOUND", "Sound cue '%s' has a reference count of %d\n", (const char*)cues[i]->name,
                      cues[i]->referenceCount);
}
