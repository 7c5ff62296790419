/*
 * Builds cues from the binary sound definition and answers questions about their length, looping
 * and music markers. CSoundCue::loadBinary reads the mix parameters, then hands the stream to
 * CSound::loadBinary for each top-level sound, which calls itself for the children. Fields must be
 * read in file order, since nothing in a record says where the next begins. A failure passes up as
 * false with the reason in error, and what was built so far stays in the tree for the destructors
 * to free.
 */
#include "sound/st_sound.h"

#include <string.h>

#include "core/io/woxstream.h"
#include "core/text/newmsg.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "sound/st_sample.h"

namespace {

// Returns false so that a reader can set the reason and fail in one statement.
bool truncated(String& error)
{
    error = "The sound definition ends inside a record";
    return false;
}

bool readBool(CInStream& in, bool* value)
{
    s32 word;
    if (!readBinary(in, &word))
        return false;
    *value = word != 0;
    return true;
}

// The arrays own their objects. Deleting a sound runs its destructor, which comes back here for
// its children, so a whole tree goes.
template <typename T>
void destroyAll(Array<T*>& items)
{
    for (int i = 0; i < items.n(); i++)
        delete items[i];
    items.freeMemory();
}

// A sample name that starts with the first language's code ("en") names
// the current audio language's recording of the same line.
void toAudioLanguage(DynamicString& name)
{
    const char* english = getLanguageCode((ELanguage)0);
    const size_t n = strlen(english);
    if (strlen(name) < n || __zevi_strnicmp(name, english, (int)n) != 0)
        return;
    const char* code = getLanguageCode(getCurrentAudioLanguage());
    // The code is overwritten in place, so one of another length leaves the name as it was. With
    // the code "FR", "en/door" becomes "fr/door".
    if (strlen(code) != n)
        return;
    for (size_t i = 0; i < n; i++)
        name.text[i] = (char)(code[i] >= 'A' && code[i] <= 'Z' ? code[i] - 'A' + 'a' : code[i]);
}

} // namespace

// At most 511 characters fit before the NUL. The value is assigned once the NUL is found, so a
// failed read leaves it unchanged.
bool readSoundString(CInStream& in, DynamicString* value)
{
    char text[kMaxSoundString];
    for (int i = 0; i < kMaxSoundString; i++) {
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

// ---- Sounds ----------------------------------------------------------------------------

CSound::~CSound()
{
    destroyAll(markers);
    destroyAll(children);
}

bool CSound::loadBinary(CInStream& in, int depth, String& error)
{
    // A cue's top-level sounds have depth 0, so depth 16 still loads and 17 is refused. This
    // bounds the recursion on damaged data.
    if (depth > kMaxDepth) {
        error = "A sound tree of the sound definition is too deep";
        return false;
    }
    if (!readBinary(in, &kind))
        return truncated(error);
    if (kind == eKindSample) {
        s32 count;
        if (!readSoundString(in, &sampleName) || !readBinary(in, &cacheControl) || !readBool(in, &loop) ||
            !readBinary(in, &count))
            return truncated(error);
        toAudioLanguage(sampleName);
        // Checked before the loop, so a damaged count cannot cause a flood of allocations.
        if (count < 0 || count > kMaxMarkers) {
            error.printf("A sample of the sound definition has %d markers", count);
            return false;
        }
        for (int i = 0; i < count; i++) {
            CSampleMarker* m = new CSampleMarker;
            // Added before it is read, so the destructor frees it even when the data ends here.
            // The children below are handled the same way.
            markers.add(m);
            if (!readBinary(in, &m->position) || !readSoundString(in, &m->name))
                return truncated(error);
        }
    } else if (kind == eKindRandom) {
        if (!readBool(in, &crossfade) || !readBinary(in, &crossfadeTime))
            return truncated(error);
    }
    s32 count;
    if (!readBinary(in, &count))
        return truncated(error);
    if (count < 0 || count > kMaxChildren) {
        error.printf("A sound of the sound definition has %d children", count);
        return false;
    }
    for (int i = 0; i < count; i++) {
        CSound* child = new CSound;
        children.add(child);
        if (!child->loadBinary(in, depth + 1, error))
            return false;
    }
    // Derived once the children have their own flags. One looping and one non-looping child give
    // false here, and isOneshot is false for them too.
    if (kind != eKindSample) {
        loop = true;
        for (int i = 0; i < children.n(); i++)
            loop = loop && children[i]->loop;
    }
    return true;
}

float CSound::getLengthInSeconds() const
{
    if (kind == eKindSample)
        return sample.getLengthInSeconds();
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

bool CSound::isOneshot() const
{
    if (kind == eKindSample)
        return !loop;
    for (int i = 0; i < children.n(); i++)
        if (!children[i]->isOneshot())
            return false;
    return true;
}

// ---- Cues ------------------------------------------------------------------------------------

CSoundCue::~CSoundCue()
{
    destroyAll(sounds);
}

// Also forgets the references counted so far and deletes the sounds.
void CSoundCue::reset()
{
    name = "";
    dialogTag = "";
    referenceCount = 0;
    unused = 0;
    maxInstances = 1;
    channel = 0;
    priority = 0;
    is3D = false;
    volume = 1.0f;
    volumeVariation = 0.0f;
    pitch = 1.0f;
    pitchVariation = 0.0f;
    fadeInTime = 0.0f;
    fadeOutTime = 0.0f;
    reverbFactor = 0.0f;
    stopWhenVoicesEnd = true;
    for (int i = 0; i < 8; i++)
        unusedFloats[i] = i < 2 ? 1.0f : 0.0f;
    minDistance = 0.0f;
    maxDistance = 1000.0f;
    dopplerFactor = 0.0f;
    savedVolume = -1.0f;
    destroyAll(sounds);
}

// Adds to the sounds already present, so the cue should be new or reset.
bool CSoundCue::loadBinary(CInStream& in, String& error, CStrList&)
{
    // In file order: the loop below reads them one after another.
    float* const floats1[] = { &volume, &volumeVariation, &pitch, &pitchVariation, &fadeInTime, &fadeOutTime,
                               &reverbFactor };
    if (!readSoundString(in, &name) || !readBinary(in, &unused) || !readBinary(in, &maxInstances) ||
        !readBinary(in, &channel) || !readBinary(in, &priority) || !readBool(in, &is3D))
        return truncated(error);
    for (float* f : floats1)
        if (!readBinary(in, f))
            return truncated(error);
    if (!readBool(in, &stopWhenVoicesEnd))
        return truncated(error);
    for (float& f : unusedFloats)
        if (!readBinary(in, &f))
            return truncated(error);
    s32 count;
    if (!readBinary(in, &minDistance) || !readBinary(in, &maxDistance) || !readBinary(in, &dopplerFactor) ||
        !readBinary(in, &count))
        return truncated(error);
    if (count < 0 || count > CSound::kMaxChildren) {
        error.printf("Cue '%s' has %d sounds", (const char*)name, count);
        return false;
    }
    if (channel == 1) {
        // A cue named "npc/guard/halt" gets the tag "halt"; a name without a slash is used whole.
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

bool CSoundCue::isOneshot() const
{
    for (int i = 0; i < sounds.n(); i++)
        if (!sounds[i]->isOneshot())
            return false;
    return true;
}

float CSoundCue::getLengthInSeconds() const
{
    float length = 0.0f;
    for (int i = 0; i < sounds.n(); i++)
        length += sounds[i]->getLengthInSeconds();
    return length;
}

bool CSoundCue::isValidMusicCue() const
{
    return sounds.n() == 1 && sounds[0]->kind == CSound::eKindRandom && sounds[0]->children.n() == 1 &&
           sounds[0]->children[0]->kind == CSound::eKindSample;
}

bool CSoundCue::hasTransitions() const
{
    // The music cue test comes first because it makes both [0] accesses valid.
    return isValidMusicCue() && sounds[0]->children[0]->markers.n() > 0;
}

// With markers at 1000, 5000 and 9000, position 5000 gives 9000, as the comparison is strict, and
// 9000 wraps to 1000. The result is the nearest marker ahead only if the file lists them in
// ascending order.
const CSampleMarker* CSoundCue::getNextTransitionMarker(int position) const
{
    if (!hasTransitions())
        return nullptr;
    const Array<CSampleMarker*>& markers = sounds[0]->children[0]->markers;
    for (int i = 0; i < markers.n(); i++)
        if (markers[i]->position > position)
            return markers[i];
    return markers[0];
}
