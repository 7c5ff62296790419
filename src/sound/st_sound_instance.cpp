/*
 * Runs one playing instance of a sound cue, from its random draws and first voice until its slot
 * is free again. Starting picks a sample for top-level sound 0 and sets up a device voice; after
 * that the frame step starts voices whose data was pending, begins crossfades, follows the
 * position and advances the fades. These paths share the voice records: a record is live while its
 * voice is non-null, and record k belongs to sound k. A stop, asked for or reached inside a frame
 * step, ends in a reset that sets flags to 0, so the frame step tests flags before it goes on.
 */
#include "sound/st_sound_instance.h"

#include <math.h>

#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/text/strutil.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_debug.h"
#include "sound/st_sound_device.h"
#include "sound/st_sound_engine.h"

namespace {

const char* kSound = DEBUG_CHANNEL_SOUND;
const int kFinished = CVoice::eStateFinished;

float clampVolume(float v)
{
    return v < 0.0f ? 0.0f : v > 4.0f ? 4.0f : v;
}

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

} // namespace

// Only forgets the device voice. A live record has to go through releaseVoice, which gives the
// voice and any open stream back first. Releasing the sample drops the reference the record held
// on it.
void CSoundCueInstanceVoice::reset()
{
    voice = nullptr;
    sample.release();
    streaming = false;
    soundIndex = sampleIndex = -1;
    playbackPosition = nextPosition = 0;
    fadeInElapsed = fadeOutElapsed = fadeDuration = -1.0f;
    gain = 1.0f;
    startOffset = 0;
}

// Setting handle to 0 is what marks the slot free. Device voices are not given back here, so stop
// releases them before it calls this. The factors return to 1, neutral in the volume and frequency
// products.
void CSoundCueInstance::reset()
{
    flags = 0;
    handle = 0;
    channel = priority = 0;
    volume = cueVolume = volumeFactor = frequency = pitch = pitchFactor = 1.0f;
    positional = false;
    minDistance = 1.0f;
    maxDistance = 1000.0f;
    dopplerFactor = 0.0f;
    fadeTime = -1.0f;
    sampleFilter = "";
    speakerMask = 0;
    reverbFactor = 0.0f;
    startPosition = 0.0f;
    fadeInElapsed = fadeOutElapsed = -1.0f;
    position = velocity = previousPosition = CVector(0.0f, 0.0f, 0.0f);
    orientation.identity();
    trackedPosition = nullptr;
    previousPositionValid = positionGiven = false;
    userData = nullptr;
    cue.release();
    for (CSoundCueInstanceVoice& v : voices)
        v.reset();
}

// One axis outside the limit refuses the whole vector. Callers then keep the last accepted
// position instead of passing the bad one to a voice.
bool CSoundCueInstance::inRange(const CVector& p)
{
    return isBetween(-kMaxCoordinate, p.x, kMaxCoordinate) && isBetween(-kMaxCoordinate, p.y, kMaxCoordinate) &&
           isBetween(-kMaxCoordinate, p.z, kMaxCoordinate);
}

// Computed afresh at each call because the priority and channel shares belong to the engine and
// can change while the sound plays. With shares 1.0 and 0.5, volume 0.8, cue volume 1.0 and drawn
// factor 0.9 the result is 0.36.
float CSoundCueInstance::getMixVolume() const
{
    return gSound->getPriorityVolume(priority) * gSound->getChannelFactor(channel) * volume * cueVolume * volumeFactor;
}

// While the instance's own pause is set, the voices keep the volume they had. Nothing is lost:
// process calls this at the end of its step, so a volume changed during the pause reaches the
// voices after it ends.
bool CSoundCueInstance::applyVolume()
{
    volume = clampVolume(volume);
    if (flags & eFlagPaused)
        return true;
    const float v = getMixVolume();
    bool ok = true;
    // The device call stands before "&& ok" so that a failure on one voice does not keep the later
    // ones from being set. The other setters use the same order.
    for (CSoundCueInstanceVoice& r : voices)
        if (r.voice)
            ok = r.voice->setVolume(v * r.gain) && ok;
    return ok;
}

// The order matters: the voice goes before the stream that feeds it is closed, and the record is
// cleared last because closing the stream still needs its sample handle.
void CSoundCueInstance::releaseVoice(CSoundCueInstanceVoice& r)
{
    gSoundDevice->releaseVoice(r.voice);
    if (r.streaming)
        gSampleCache->closeStream(r.sample);
    r.reset();
}

// ---- Starting -------------------------------------------------------------------------

bool CSoundCueInstance::start()
{
    // On entry volumeFactor and pitchFactor hold the ranges of the random variation, and the draws
    // below replace them with the factors themselves. A volume range of 0.25 gives a factor
    // between 0.75 and 1. A second call without refilling them would take the drawn factors for
    // ranges.
    const CSoundCue* c = cue.dereference();
    if (!c) {
        debugTextFunc(kSound, "CSoundCueInstance::start", "Invalid sound handle\n");
        return false;
    }
    // The draws come in this order, each one step of the shared generator.
    volumeFactor = volumeFactor > 0.0f ? 1.0f - volumeFactor * randomUnit() : 1.0f;
    // The pitch range is in octaves, spread around 1. A range of 1 gives p = 2 and a factor
    // between 0.5 and 2, drawn evenly in frequency ratio, not in octaves.
    if (pitchFactor > 0.0f) {
        const float p = exp2f(pitchFactor);
        pitchFactor = 1.0f / p + (p - 1.0f / p) * randomUnit();
    } else {
        pitchFactor = 1.0f;
    }
    if (!playSample(0))
        return false;
    // The fade-in begins only after sound 0 plays, so a failed start leaves no fade running. It
    // drives volume itself, from 0 up to 1.
    if (c->fadeInTime > 0.0f) {
        volume = 0.0f;
        fadeInElapsed = 0.0f;
        fadeTime = c->fadeInTime;
        // At once: the voice must not sound at full volume until the next step.
        applyVolume();
    }
    // Set last: an instance whose sound 0 could not play never becomes active, and its cue does
    // not move up in the cache's order of use.
    flags |= eFlagActive;
    gSoundCache->markMRU(cue);
    return true;
}

// Picks a child of the sound at random among those whose sample name passes the filter; an empty
// filter lets all of them through. Returns -1 when none passes. The cue handle must be valid,
// since it is dereferenced without a test.
int CSoundCueInstance::selectSample(int soundIndex)
{
    const CSound& s = *cue.dereference()->sounds[soundIndex];
    const bool filtered = !sampleFilter.isEmpty();
    auto matches = [&](int i) { return !filtered || stristr(s.children[i]->sampleName, sampleFilter) != nullptr; };
    int n = 0;
    for (int i = 0; i < s.children.n(); i++)
        n += matches(i);
    if (n < 1)
        return -1;
    // Avoids an immediate repeat by leaving the last choice out of the draw, but only when more
    // than one child matches; a single match has to be allowed to repeat.
    int avoided = -1;
    if (n > 1 && s.lastChosen != -1) {
        avoided = s.lastChosen;
        n--;
    }
    // k counts eligible children, not indices, so the loop walks to the k-th one. With four
    // children, no filter and child 1 played last, n is 3 and the candidates are 0, 2 and 3; k = 1
    // gives child 2.
    const int k = iRand(0, n - 1);
    int walked = 0;
    for (int i = 0; i < s.children.n(); i++) {
        if (i == avoided || !matches(i))
            continue;
        if (walked++ == k)
            return i;
    }
    return 0;
}

// Puts one sample of a top-level sound on a new device voice and records it in the voice record of
// the same index. The record is written only after the voice has started, so a failure leaves it
// idle. The frame step and keyOff rely on the false returned for an index that is out of range.
bool CSoundCueInstance::playSample(int soundIndex)
{
    const char* function = "CSoundCueInstance::playSample";
    const CSoundCue* c = cue.dereference();
    if (soundIndex < 0 || soundIndex >= c->sounds.n()) {
        debugTextFunc(kSound, function, "Can not play sound '%d' for cue '%s', sound index out of bounds\n", soundIndex,
                      (const char*)c->name);
        return false;
    }
    // An instance has three voice records: a cue of more top-level sounds
    // plays its first three.
    if (soundIndex >= kMaxVoices) {
        debugTextFunc(kSound, function, "Can not play sound '%d' for cue '%s', an instance plays at most %d sounds\n",
                      soundIndex, (const char*)c->name, (int)kMaxVoices);
        return false;
    }
    CSound& sound = *c->sounds[soundIndex];
    if (sound.children.n() == 0) {
        debugTextFunc(kSound, function, "Can not play sound '%d' for cue '%s', sound has no samples\n", soundIndex,
                      (const char*)c->name);
        return false;
    }
    const int sampleIndex = selectSample(soundIndex);
    if (sampleIndex < 0) {
        debugTextFunc(kSound, function, "Can not select sample from sound '%d' for cue '%s'\n", soundIndex,
                      (const char*)c->name);
        return false;
    }
    const CSound& child = *sound.children[sampleIndex];
    const char* sampleName = child.sampleName;
    CSample* s = child.sample.dereference();
    if (!s || s->name.isEmpty()) {
        debugTextFunc(kSound, function, "Can not play sample '%s' for cue '%s', sample is not cached\n", sampleName,
                      (const char*)c->name);
        return false;
    }
    CSoundCueInstanceVoice& record = voices[soundIndex];
    // Overwriting a live record would lose its device voice and stream, so a sound that still has
    // a voice cannot be started again in this instance.
    if (record.voice) {
        debugTextFunc(kSound, function, "Can not play sample '%s' for cue '%s', instance voice is already active\n",
                      sampleName, (const char*)c->name);
        return false;
    }
    auto refuse = [&](const char* why) {
        debugTextFunc(kSound, function, "Can not play sample '%s' for cue '%s', %s\n", sampleName, (const char*)c->name,
                      why);
        return false;
    };
    const bool streaming = s->cacheControl == eSampleCacheControl_Stream;
    CVoice* voice = nullptr;
    // A streamed sample is opened before a voice is requested and begins streaming only once it
    // has one. Each failure undoes just the steps already taken, in reverse order.
    if (streaming) {
        if (!gSampleCache->openStream(child.sample))
            return refuse("could not prepare streaming sample");
        voice = gSoundDevice->allocateVoice(s->buffer, CVoice::eModeStream);
        if (!voice) {
            gSampleCache->closeStream(child.sample);
            return refuse("could not allocate voice");
        }
        if (!gSampleCache->beginStreaming(child.sample, sound.loop)) {
            gSoundDevice->releaseVoice(voice);
            gSampleCache->closeStream(child.sample);
            return refuse("could not begin streaming");
        }
    } else {
        // A demand sample may have no buffer yet. Its load is begun here and the voice is set up
        // regardless; processVoices starts it once the load has been collected.
        if (s->cacheControl == eSampleCacheControl_Demand && !s->buffer &&
            !gSampleCache->beginDemandStreaming(child.sample))
            return refuse("could not begin demand streaming");
        voice = gSoundDevice->allocateVoice(s->buffer, 0);
        if (!voice)
            return refuse("could not allocate voice");
    }
    // From here a failure gives the voice (and the stream) back.
    auto giveUp = [&](const char* why) {
        gSoundDevice->releaseVoice(voice);
        if (streaming)
            gSampleCache->closeStream(child.sample);
        return refuse(why);
    };
    if (!voice->setLoopMode(sound.loop))
        return giveUp("could not set voice loop mode");
    if (!voice->setSpatialMode(positional))
        return giveUp("could not set voice spatial mode");
    // The frequency is a product, so a later setFrequency changes only the instance's own part and
    // keeps the cue's pitch and the drawn factor.
    if (!voice->setFrequency(frequency * pitch * pitchFactor))
        return giveUp("could not set voice frequency");
    if (!voice->setReverbFactor(reverbFactor))
        return giveUp("could not set voice reverb factor");
    if ((flags & eFlagPaused) && !voice->pause(true))
        return giveUp("could not start voice paused");
    // The new voice is not in its record yet, so it is set apart from the loops, which bring
    // voices already playing to the same placement. Two voices in a crossfade therefore sound from
    // one place. positionGiven lets process start deriving the velocity.
    if (positional) {
        positionGiven = true;
        const CVector p = trackedPosition ? *trackedPosition : position;
        if (inRange(p)) {
            voice->setPosition(p);
            for (CSoundCueInstanceVoice& r : voices)
                if (r.voice)
                    r.voice->setPosition(p);
            if (trackedPosition)
                position = p;
        }
        voice->setVelocity(velocity);
        voice->setOrientation(orientation);
        for (CSoundCueInstanceVoice& r : voices) {
            if (r.voice) {
                r.voice->setVelocity(velocity);
                r.voice->setOrientation(orientation);
            }
        }
        if (!voice->setMinMaxDist(minDistance, maxDistance))
            return giveUp("could not set voice min/max dist");
        if (!voice->setDopplerFactor(dopplerFactor))
            return giveUp("could not set voice doppler factor");
    }
    // The television gets full volume unless bit 32 is set, and the remotes are silent unless
    // their bit is. A mask of 36 (4 + 32) silences the television and opens the second remote
    // only.
    float speakers[CVoice::eSpeakerCount] = { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f };
    if (speakerMask & 32)
        speakers[CVoice::eSpeakerTV] = 0.0f;
    for (int r = 0; r < 4; r++)
        if (speakerMask & (2 << r))
            speakers[CVoice::eSpeakerRemote1 + r] = 1.0f;
    if (!voice->setSpeakerVolumes(speakers, CVoice::eSpeakerCount))
        return giveUp("could not set speaker volumes");
    const int offset = startPosition != 0.0f ? s->percentToSamples(startPosition) : 0;
    // The volume is set before the start so that the voice does not begin at some other level. The
    // record is not live yet, so applyVolume cannot reach this voice until further down.
    voice->setVolume(getMixVolume());
    if (!voice->start((unsigned)offset))
        return giveUp("could not start voice");
    // The record takes its own reference to the sample and holds it until the record is reset.
    record.sample = child.sample;
    record.streaming = streaming;
    record.soundIndex = soundIndex;
    record.sampleIndex = sampleIndex;
    record.voice = voice;
    record.startOffset = offset;
    applyVolume();
    // Kept in the cue's sound, not in the instance, so instances of the same cue avoid each
    // other's last pick too. A start that failed does not count as a pick.
    sound.lastChosen = sampleIndex;
    return true;
}

// ---- Stopping and pausing ------------------------------------------------------------------

bool CSoundCueInstance::stop(bool immediate)
{
    const CSoundCue* c = cue.dereference();
    if (flags == 0 || !c)
        return true;
    // A repeated soft stop must not restart a fade that is under way. Once the elapsed time has
    // reached fadeTime, neither test returns and the release below runs; this is how processCurves
    // finishes a faded stop. A cue with a fade-out time of 0 ends at once.
    if (!immediate) {
        if (fadeOutElapsed >= 0.0f && fadeOutElapsed < fadeTime)
            return true;
        if (fadeOutElapsed < 0.0f && c->fadeOutTime != 0.0f) {
            fadeOutElapsed = 0.0f;
            fadeTime = c->fadeOutTime;
            flags |= eFlagStopping;
            return true;
        }
    }
    // The voices must go back to the device before reset, which would only forget them.
    for (CSoundCueInstanceVoice& r : voices)
        if (r.voice)
            releaseVoice(r);
    reset();
    return true;
}

// Moves the cue to its ending: live voices fade out while the last sound fades in. The flag makes
// a second call do nothing, and it also turns off the ordinary crossfades in processVoices. A cue
// of one sound has no separate ending, so it takes a normal soft stop.
bool CSoundCueInstance::keyOff()
{
    if (flags & eFlagKeyedOff)
        return true;
    flags |= eFlagKeyedOff;
    const CSoundCue* c = cue.dereference();
    if (!c)
        return true;
    if (c->sounds.n() == 1)
        return stop(false);
    // A target of -1 means that no ending is started. A last sound that loops would never finish,
    // so it is not used as one.
    int target = c->sounds.n() - 1;
    if (c->sounds[target]->loop)
        target = -1;
    float fade = -1.0f;
    for (int k = 0; k < kMaxVoices; k++) {
        CSoundCueInstanceVoice& r = voices[k];
        if (!r.voice)
            continue;
        // A live voice at or past the last sound means that the ending already plays; it is then
        // faded out like the others and not started anew.
        if (k >= target)
            target = -1;
        // The first live voice sets one fade length for all: what its sample has left after the
        // crossfade point, kept within 0 to 0.5 s. A 2.0 s sample with its point at 1.8 s gives
        // 0.2 s.
        if (fade < 0.0f) {
            const float left = r.sample.getLengthInSeconds() - c->sounds[k]->crossfadeTime;
            fade = left < 0.0f ? 0.0f : left > 0.5f ? 0.5f : left;
        }
        // The fade-out keeps the progress of one already running.
        const float done = r.fadeOutElapsed >= 0.0f && r.fadeDuration > 0.0f ? r.fadeOutElapsed / r.fadeDuration : 0.0f;
        // Only the share already done carries over, so the gain does not jump. A fade at 0.5 s of
        // 1.0 s that is cut to 0.2 s goes on from 0.1 s, still at half gain.
        r.fadeOutElapsed = fade * done;
        r.fadeDuration = fade;
    }
    // With no live voice to fade against, the duration is 0 and the ending comes in at full gain.
    if (target >= 0 && playSample(target)) {
        voices[target].fadeInElapsed = 0.0f;
        voices[target].fadeDuration = fade < 0.0f ? 0.0f : fade;
    }
    return true;
}

// The two pauses are separate flags and a voice runs only when both are clear. If the instance
// paused itself during an engine pause, ending the engine's pause leaves it paused.
bool CSoundCueInstance::pause(bool paused, bool engine)
{
    const u32 flag = engine ? eFlagEnginePaused : eFlagPaused;
    if (paused)
        flags |= flag;
    else
        flags &= ~flag;
    const bool voicesPaused = (flags & (eFlagPaused | eFlagEnginePaused)) != 0;
    bool ok = true;
    for (CSoundCueInstanceVoice& r : voices)
        if (r.voice)
            ok = r.voice->pause(voicesPaused) && ok;
    return ok;
}

// ---- Settings ---------------------------------------------------------------------------

bool CSoundCueInstance::setVolume(float v)
{
    volume = clampVolume(v);
    return applyVolume();
}

// Unlike applyVolume, this reaches the voices during a pause as well.
bool CSoundCueInstance::setCueVolume(float v)
{
    cueVolume = v;
    const float mix = getMixVolume();
    for (CSoundCueInstanceVoice& r : voices)
        if (r.voice)
            r.voice->setVolume(mix * r.gain);
    return true;
}

bool CSoundCueInstance::setFrequency(float f)
{
    frequency = f;
    bool ok = true;
    for (CSoundCueInstanceVoice& r : voices)
        if (r.voice)
            ok = r.voice->setFrequency(frequency * pitch * pitchFactor) && ok;
    return ok;
}

// Places the sound at once and keeps the position for voices started later. If the instance also
// follows a vector, the next frame step replaces this position with the followed one.
bool CSoundCueInstance::setPosition(const CVector& p)
{
    if (!positional || !inRange(p))
        return false;
    bool ok = true;
    for (CSoundCueInstanceVoice& r : voices)
        if (r.voice)
            ok = r.voice->setPosition(p) && ok;
    position = p;
    return ok;
}

bool CSoundCueInstance::setPosition(const CVector* p)
{
    if (!positional || !p || !inRange(*p))
        return false;
    // Only the pointer is kept; voices already playing move at the next frame step. The vector
    // must outlive the instance's use of it, because process and playSample read through it.
    trackedPosition = p;
    return true;
}

// Holds only until the frame step derives a velocity from the movement, which it does once it has
// a previous position and a dt above 0.
bool CSoundCueInstance::setVelocity(const CVector& v)
{
    if (!positional)
        return false;
    bool ok = true;
    for (CSoundCueInstanceVoice& r : voices)
        if (r.voice)
            ok = r.voice->setVelocity(v) && ok;
    velocity = v;
    return ok;
}

bool CSoundCueInstance::setOrientation(const CMatrix& m)
{
    if (!positional)
        return false;
    bool ok = true;
    for (CSoundCueInstanceVoice& r : voices)
        if (r.voice)
            ok = r.voice->setOrientation(m) && ok;
    orientation = m;
    return ok;
}

// Not limited to positional instances: the distances are stored either way, and playSample hands
// them to a voice only when the instance is positional.
bool CSoundCueInstance::setMinMaxDist(float minimum, float maximum)
{
    minDistance = minimum;
    maxDistance = maximum;
    bool ok = true;
    for (CSoundCueInstanceVoice& r : voices)
        if (r.voice)
            ok = r.voice->setMinMaxDist(minimum, maximum) && ok;
    return ok;
}

bool CSoundCueInstance::setUserData(void* data)
{
    userData = data;
    return true;
}

// ---- Questions ---------------------------------------------------------------------------

bool CSoundCueInstance::isPlaying() const
{
    for (const CSoundCueInstanceVoice& r : voices)
        if (r.voice && !(r.voice->getState() & kFinished))
            return true;
    return false;
}

bool CSoundCueInstance::isPlayingSample(const HSample& sample) const
{
    for (const CSoundCueInstanceVoice& r : voices)
        if (r.voice && r.sample == sample)
            return true;
    return false;
}

// The highest-numbered voice record that holds a voice, or null.
static const CSoundCueInstanceVoice* latest(const CSoundCueInstanceVoice* voices, int count)
{
    // Later sounds have higher records, so the search from the top finds the newest one. Once
    // sound 1 has started in a crossfade, the playback questions answer for it while sound 0 is
    // still fading out.
    for (int k = count - 1; k >= 0; k--)
        if (voices[k].voice)
            return &voices[k];
    return nullptr;
}

int CSoundCueInstance::getPlaybackPosition() const
{
    const CSoundCueInstanceVoice* r = latest(voices, kMaxVoices);
    // This is the position read in the last frame step, not asked of the device now; it stays 0
    // until the voice has been seen playing.
    return r ? r->playbackPosition : 0;
}

float CSoundCueInstance::getPlaybackTime() const
{
    const CSoundCueInstanceVoice* r = latest(voices, kMaxVoices);
    const CSample* s = r ? r->sample.dereference() : nullptr;
    return s ? s->samplesToSeconds(r->playbackPosition) : 0.0f;
}

float CSoundCueInstance::getPlaybackPercent() const
{
    const CSoundCueInstanceVoice* r = latest(voices, kMaxVoices);
    const CSample* s = r ? r->sample.dereference() : nullptr;
    return s ? s->samplesToPercent(r->playbackPosition) : 0.0f;
}

float CSoundCueInstance::getLengthInSeconds() const
{
    const CSoundCueInstanceVoice* r = latest(voices, kMaxVoices);
    const CSample* s = r ? r->sample.dereference() : nullptr;
    return s ? s->samplesToSeconds(s->sampleCount) : 0.0f;
}

// ---- The frame step ----------------------------------------------------------------------

void CSoundCueInstance::processVoices(float dt)
{
    const CSoundCue* c = cue.dereference();
    bool alive = false;
    for (int k = 0; k < kMaxVoices; k++) {
        CSoundCueInstanceVoice& r = voices[k];
        if (!r.voice)
            continue;
        int state = r.voice->getState();
        // Finished voices go first, so their records are free and they do not count as alive
        // below.
        if (state & kFinished) {
            releaseVoice(r);
            continue;
        }
        // The voice could not start when it was set up because its data was not there. A stream is
        // ready when a buffer has been submitted, any other sample when its load has been
        // collected.
        if (!(flags & eFlagPaused) && (state & CVoice::eStateStartPending)) {
            const bool ready = r.streaming ? (state & CVoice::eStateBufferSubmitted) != 0
                                           : gSampleCache->collectDemandLoad(r.sample);
            if (ready) {
                if (!r.voice->start(r.streaming ? 0 : (unsigned)r.startOffset)) {
                    releaseVoice(r);
                    continue;
                }
                // Read again because the start changed it; with the old bits the voice would lose
                // this step as still pending.
                state = r.voice->getState();
            }
        }
        // Waiting and paused voices count too; otherwise a cue still loading its sample would be
        // stopped for having no voices.
        alive = true;
        if (state & CVoice::eStateStartPending)
            continue;
        if (!(state & CVoice::eStatePlaying))
            continue;
        r.playbackPosition = r.voice->getPlaybackPosition();
        const CSound& sound = *c->sounds[k];
        // After key-off the fades belong to keyOff, and a looping sound has no end to cross over
        // from.
        if ((flags & eFlagKeyedOff) || !sound.crossfade || sound.loop)
            continue;
        const CSample* s = r.sample.dereference();
        const int f = s->secondsToSamples(dt);
        const int point = s->secondsToSamples(sound.crossfadeTime);
        // nextPosition is the previous step's estimate of where this one would be, so the point is
        // met in exactly one step. With the point at 1000 samples and 160 per frame, a voice at
        // 860 after an estimate of 860 fires, since 1020 reaches the point; the next step starts
        // from 1020 and does not.
        if (r.nextPosition < point && point <= r.playbackPosition + f) {
            // The fade lasts for the rest of the sample after the point: a 5 s sample with its
            // point at 4 s fades for 1 s. The old voice fades out even when there is no next sound
            // to start.
            const float fade = s->samplesToSeconds(s->sampleCount) - sound.crossfadeTime;
            r.fadeOutElapsed = 0.0f;
            r.fadeDuration = fade;
            if (playSample(k + 1)) {
                voices[k + 1].fadeInElapsed = 0.0f;
                voices[k + 1].fadeDuration = fade;
            }
        }
        r.nextPosition = r.playbackPosition + f;
    }
    // A cue without stopWhenVoicesEnd keeps its slot with no voices until something stops it. With
    // a fade-out time, the slot is held for that fade first.
    if (!alive && c->stopWhenVoicesEnd)
        stop(false);
}

void CSoundCueInstance::processCurves(float dt)
{
    // A fade of no length ends at once rather than dividing by zero.
    if (fadeInElapsed >= 0.0f) {
        // The volume is taken before the time advances, so the first step is silent. A 1 s fade at
        // 0.25 s per step gives 0, 0.25, 0.5, 0.75 and 1.
        volume = fadeTime > 0.0f ? clamp01(fadeInElapsed / fadeTime) : 1.0f;
        if (volume >= 1.0f)
            fadeInElapsed = -1.0f;
        else
            fadeInElapsed += dt;
    }
    if (fadeOutElapsed >= 0.0f) {
        // Runs after the fade-in, so when both are active the fade-out's value is the one that
        // stays.
        volume = fadeTime > 0.0f ? clamp01(1.0f - fadeOutElapsed / fadeTime) : 0.0f;
        if (volume <= 0.0f) {
            flags &= ~eFlagStopping;
            // The elapsed time has passed fadeTime here, so this stop releases the voices and
            // resets the instance instead of returning early.
            stop(false);
            return;
        }
        fadeOutElapsed += dt;
    }
    for (CSoundCueInstanceVoice& r : voices) {
        // A crossfade advances only while its voice plays, so a sound waiting for its data does
        // not use up its fade-in in silence.
        if (!r.voice || !(r.voice->getState() & CVoice::eStatePlaying))
            continue;
        if (r.fadeInElapsed >= 0.0f) {
            r.gain = r.fadeDuration > 0.0f ? clamp01(r.fadeInElapsed / r.fadeDuration) : 1.0f;
            if (r.gain >= 1.0f)
                r.fadeInElapsed = -1.0f;
            else
                r.fadeInElapsed += dt;
        }
        if (r.fadeOutElapsed >= 0.0f) {
            r.gain = r.fadeDuration > 0.0f ? clamp01(1.0f - r.fadeOutElapsed / r.fadeDuration) : 0.0f;
            if (r.gain <= 0.0f)
                releaseVoice(r);
            else
                r.fadeOutElapsed += dt;
        }
    }
}

void CSoundCueInstance::process(float dt)
{
    // Voices come first so that a crossfade begun here gets its first gains from processCurves in
    // the same step. This call can also end the instance, hence the test that follows.
    processVoices(dt);
    if (flags == 0)
        return;
    if (positional) {
        if (trackedPosition && inRange(*trackedPosition)) {
            position = *trackedPosition;
            for (CSoundCueInstanceVoice& r : voices)
                if (r.voice)
                    r.voice->setPosition(position);
        }
        // Velocity is the distance moved over the time taken: 0.5 units in 0.1 s gives 5 per
        // second. The first step only stores the position, because there is nothing to compare it
        // with, and a dt of 0 leaves the velocity as it was.
        if (positionGiven) {
            if (previousPositionValid && dt > 0.0f) {
                velocity = CVector((position.x - previousPosition.x) / dt, (position.y - previousPosition.y) / dt,
                                   (position.z - previousPosition.z) / dt);
                for (CSoundCueInstanceVoice& r : voices)
                    if (r.voice)
                        r.voice->setVelocity(velocity);
            }
            previousPosition = position;
            previousPositionValid = true;
        }
    }
    processCurves(dt);
    if (flags == 0)
        return;
    // Comes last so that the fades of this step, and any change of the engine's channel or
    // priority volumes, reach the device together.
    applyVolume();
}

// ---- The debug row ---------------------------------------------------------------------------

const int CSoundCueInstance::kDebugColumns[6] = { 0, 330, 470, 520, 570, 620 };

// Draws one text row with x and y as its origin. The volume shown is the mix before the crossfade
// gains, so it does not fall while one voice fades into another.
void CSoundCueInstance::renderDebug(CDisplayList* list, int x, int y) const
{
    CSoundDebugPage page(list);
    page.x = x;
    page.y = y;
    const CSoundCue* c = cue.dereference();
    const u32 white = CSoundDebugPage::kTextColour;
    // The name is cut at 40 characters to hold it to its column. The cast is needed because a
    // string object cannot be passed to a %s argument.
    page.text(kDebugColumns[0], white, "%.40s", c ? (const char*)c->name : "");
    page.text(kDebugColumns[1], white, "%s%s%s", (flags & eFlagActive) ? "ACT " : "",
              (flags & eFlagKeyedOff) ? "KEY " : "", (flags & eFlagPaused) ? "PSD " : "");
    page.text(kDebugColumns[2], white, "%s", positional ? "3d" : "2d");
    page.text(kDebugColumns[3], white, "%d", channel);
    page.text(kDebugColumns[4], white, "%d", priority);
    page.text(kDebugColumns[5], white, "%.2f", getMixVolume());
}
