// The engine's music and ambience: one track of each, set by cue name. A
// change of music waits for the next transition marker of the music that
// plays when it has markers, and may pass through the transition cue the
// marker names (states: 0 idle, 1 looking for the marker, 2 waiting for the
// music to reach it, 3 the transition cue playing).

#include "core/text/strutil.h"
#include "sound/st_sample.h"
#include "sound/st_sound.h"
#include "sound/st_sound_engine.h"

namespace {

HSoundInstance startPlain(const HSound& cue)
{
    return cue.start(nullptr, nullptr, 0, false, 0.0f, false);
}

bool sameName(const HSound& cue, const char* name)
{
    return cue && __zevi_stricmp(cue.getName(), name) == 0;
}

} // namespace

void CSoundEngine::resetMusicChange()
{
    requestedMusic.release();
    musicState = 0;
    transitionCue.release();
    transitionMarker = -1;
}

void CSoundEngine::startMusicCue(const HSound& cue)
{
    musicInstance.stop(false);
    musicInstance = startPlain(cue);
}

void CSoundEngine::setMusic(const char* name)
{
    if (!name || !name[0]) {
        musicInstance.stop(false);
        musicCue.release();
        resetMusicChange();
        return;
    }
    if (sameName(musicCue, name)) {
        if (!musicInstance)
            musicInstance = startPlain(musicCue);
        return;
    }
    const CSoundCue* playing = musicCue.dereference();
    if (playing && musicInstance.isPlaying() && playing->hasTransitions()) {
        if (musicState != 0)
            return;
        requestedMusic.cache(name, true);
        musicState = 1;
        return;
    }
    // A name no cue has empties the music cue; what plays plays on.
    musicCue.cache(name, true);
    if (musicCue)
        startMusicCue(musicCue);
    else
        resetMusicChange();
}

void CSoundEngine::processDynamicMusic(float)
{
    const CSoundCue* music = musicCue.dereference();
    switch (musicState) {
    case 1: {
        const int position = musicInstance.getPlaybackPosition();
        const CSampleMarker* marker = music ? music->getNextTransitionMarker(position) : nullptr;
        if (!marker) {
            startMusicCue(musicCue);
            resetMusicChange();
            break;
        }
        // Past the last marker of a looping sample: the first comes round again.
        if (marker->position <= position && music->sounds[0]->children[0]->loop)
            break;
        transitionCue.release();
        if (!marker->name.isEmpty()) {
            transitionCue.cache(marker->name, true);
            if (transitionCue && !transitionCue.dereference()->isValidMusicCue())
                transitionCue.release();
        }
        transitionMarker = marker->position;
        musicState = 2;
        break;
    }
    case 2:
        if (musicInstance.getPlaybackPosition() < transitionMarker)
            break;
        if (transitionCue) {
            musicCue = transitionCue;
            transitionCue.release();
            startMusicCue(musicCue);
            musicState = 3;
        } else {
            musicCue = requestedMusic;
            startMusicCue(musicCue);
            musicState = 0;
        }
        transitionMarker = -1;
        break;
    case 3:
        if (musicInstance.isActive())
            break;
        musicCue = requestedMusic;
        startMusicCue(musicCue);
        musicState = 0;
        break;
    default:
        break;
    }
}

void CSoundEngine::setAmbience(const char* name)
{
    if (!name || !name[0]) {
        ambienceInstance.stop(false);
        ambienceCue.release();
        return;
    }
    if (!sameName(ambienceCue, name)) {
        ambienceCue.cache(name, true);
        if (ambienceCue) {
            ambienceInstance.stop(false);
            ambienceInstance = startPlain(ambienceCue);
        }
        return;
    }
    if (!ambienceInstance)
        ambienceInstance = startPlain(ambienceCue);
}

void CSoundEngine::startMusic()
{
    if (!musicInstance && musicCue)
        musicInstance = startPlain(musicCue);
}

void CSoundEngine::startAmbience()
{
    if (!ambienceInstance && ambienceCue)
        ambienceInstance = startPlain(ambienceCue);
}

void CSoundEngine::stopMusic()
{
    musicInstance.stop(false);
}

void CSoundEngine::stopAmbience()
{
    ambienceInstance.stop(false);
}
