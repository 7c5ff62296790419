/*
 * Turns handles into calls on gSound. An HSoundInstance holds a voice handle and looks its slot up
 * again on each call, because the slot may have been released or given to another voice since; a
 * stale handle then yields false, 0 or no action. An HSound holds an index into the engine's cue
 * table, set by cache and passed to startVoice by start.
 */
#include "sound/sound_handle.h"

#include "core/memory/debug_print.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "sound/sound_engine.h"

// ---- Instances ------------------------------------------------------------------------------

HSoundInstance::operator bool() const
{
    // Stays true for a voice that has ended until the engine frees its slot; isActive also checks
    // the voice's time.
    return gSound->findVoice(handle) >= 0;
}

bool HSoundInstance::isActive() const
{
    const int voice = gSound->findVoice(handle);
    return voice >= 0 && gSound->isVoicePlaying(voice);
}

float HSoundInstance::getPlaybackTime() const
{
    const int voice = gSound->findVoice(handle);
    return voice < 0 ? 0.0f : gSound->getVoicePlaybackTime(voice);
}

float HSoundInstance::getLengthInSeconds() const
{
    const int voice = gSound->findVoice(handle);
    return voice < 0 ? 0.0f : gSound->getCueLength(gSound->getVoiceCue(voice));
}

void HSoundInstance::pause(bool on)
{
    const int voice = gSound->findVoice(handle);
    if (voice >= 0)
        gSound->pauseVoice(voice, on);
}

void HSoundInstance::stop(bool immediate)
{
    const int voice = gSound->findVoice(handle);
    // After an immediate stop the handle names no voice; with a fade it stays valid until the
    // faded voice is released.
    if (voice >= 0)
        gSound->stopVoice(voice, immediate);
}

bool HSoundInstance::keyOff()
{
    const int voice = gSound->findVoice(handle);
    if (voice < 0)
        return false;
    gSound->keyOffVoice(voice);
    return true;
}

bool HSoundInstance::setPosition(const CVector& position)
{
    const int voice = gSound->findVoice(handle);
    if (voice < 0)
        return false;
    gSound->setVoicePosition(voice, position);
    return true;
}

bool HSoundInstance::setOrientation(const CMatrix& orientation)
{
    const int voice = gSound->findVoice(handle);
    if (voice < 0)
        return false;
    gSound->setVoiceOrientation(voice, orientation);
    return true;
}

// ---- Cues -----------------------------------------------------------------------------------

bool HSound::cache(const char* name, bool log)
{
    // The reason is local here, so it reaches nobody unless log is set.
    DynamicString error;
    CStrList warnings;
    return cache(name, error, warnings, log);
}

bool HSound::cache(const char* name, String& error, CStrList&, bool log)
{
    // A failed lookup leaves -1, so the handle also loses any cue it held before.
    cue = gSound->findCue(name);
    if (cue >= 0)
        return true;
    // The precision cuts the name to 200 characters, and a null name is shown as empty.
    error.printf("Sound cue '%.200s' not found", name ? name : "");
    if (log)
        debugText("SOUND", "ERROR: %s\n", (const char*)error);
    return false;
}

HSoundInstance HSound::start(void*, const char*, int, bool, float, bool startPaused) const
{
    // Of the arguments only startPaused reaches the engine. A cue of -1 makes startVoice return 0,
    // which gives an empty instance.
    return HSoundInstance(gSound->startVoice(cue, startPaused));
}

HSoundInstance HSound::start(const CVector& position, void* userData, const char* sampleFilter, int speakerMask,
                             float startPosition, bool startPaused) const
{
    HSoundInstance instance = start(userData, sampleFilter, speakerMask, false, startPosition, startPaused);
    // When no voice was free the handle is 0, and this finds no voice and changes nothing.
    instance.setPosition(position);
    return instance;
}

bool HSound::isOneshot() const
{
    return gSound->isCueOneshot(cue);
}

float HSound::getLengthInSeconds() const
{
    // An unset handle passes -1, for which the engine answers 0.0.
    return gSound->getCueLength(cue);
}

HSoundInstance startSfxTracked(const char* name, const CVector*, void*)
{
    // Following the position arrives with the placement of voices in 3D.
    const int cue = gSound->findCue(name);
    if (cue < 0) {
        debugText("SOUND", "startSfxTracked: no cue '%s'\n", name ? name : "");
        return HSoundInstance();
    }
    // With all voices busy this is an empty instance too, but without a log line.
    return HSoundInstance(gSound->startVoice(cue, false));
}
