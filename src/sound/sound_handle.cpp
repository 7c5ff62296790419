#include "sound/sound_handle.h"

#include "core/memory/debug_print.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "sound/sound_cache.h"

HSoundInstance startSfxTracked(const char* name, const CVector*, void*)
{
    // No bank is loaded yet, so no cue of any name is cached.
    debugText("SOUND", "startSfxTracked: no cue '%s'\n", name ? name : "");
    return HSoundInstance();
}

void HSoundInstance::stop(bool)
{
    handle = 0;
}

HSound::HSound(const HSound& other) : index(-1)
{
    point(other.index);
}

HSound& HSound::operator=(const HSound& other)
{
    if (this != &other)
        point(other.index);
    return *this;
}

void HSound::point(int cue)
{
    if (cue == index)
        return;
    release();
    if (CSoundCue* c = gSoundCache->getCue(cue)) {
        c->referenceCount++;
        index = cue;
    }
}

void HSound::release()
{
    if (CSoundCue* c = gSoundCache->getCue(index))
        c->referenceCount--;
    index = -1;
}

bool HSound::cache(const char* name, String& error, CStrList& warnings, bool log)
{
    if (!name || !name[0])
        return index >= 0;
    const int cue = gSoundCache->cache(name, error, warnings);
    if (cue < 0)
        release();
    else
        point(cue);
    if (log && index < 0)
        debugText("SOUND", "ERROR: %s\n", (const char*)error);
    return index >= 0;
}

bool HSound::cache(const char* name, bool log)
{
    DynamicString error;
    CStrList warnings;
    return cache(name, error, warnings, log);
}

bool HSound::find(const char* name)
{
    if (!name || !name[0])
        return index >= 0;
    const int cue = gSoundCache->find(name);
    if (cue < 0)
        release();
    else
        point(cue);
    return index >= 0;
}

float HSound::getLengthInSeconds() const
{
    const CSoundCue* c = gSoundCache->getCue(index);
    return c ? c->getLengthInSeconds() : 0.0f;
}

const char* HSound::getDialogTag() const
{
    const CSoundCue* c = gSoundCache->getCue(index);
    return c ? (const char*)c->dialogTag : "";
}

HSoundInstance HSound::start(void*, const char*, int, bool, float, bool) const
{
    // The cue instances and the voices arrive with the sound engine's mixer.
    return HSoundInstance();
}
