// Cue instances: every sound that plays is one of the sound engine's 256
// instance slots, filled from a cue by CSoundEngine::startSound and named by
// an HSoundInstance. An instance plays the top-level sounds of its cue on up
// to three voices of the device, voice record k always playing top-level
// sound k: sound 0 at the start, the next one when a crossfade point comes,
// the cue's last at key-off. Each voice plays one sample picked at random
// among its sound's children (never the one picked last, when there are
// others).
//
// The volume a voice gets is V × its crossfade gain, V being the priority's
// current volume × the channel's mix and user volumes × the instance's own
// volume (0 to 4, driven by its fades) × the cue's volume × the drawn volume
// factor; its frequency is the instance's × the cue's pitch × the drawn
// pitch factor.
#pragma once

#include "console/types.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"
#include "core/text/woxstring.h"
#include "sound/st_sound_handles.h"

class CVoice;

class CSoundCueInstanceVoice {
public:
    CSoundCueInstanceVoice() { reset(); }
    void reset();
    bool isIdle() const { return voice == nullptr; }

    CVoice* voice;          // null while idle
    HSample sample;
    bool streaming;
    s32 soundIndex;         // the top-level sound it plays, -1 idle
    s32 sampleIndex;        // the child picked, -1 idle
    s32 playbackPosition;   // samples, as last read
    s32 nextPosition;       // the position a frame on, for the crossfade test
    float fadeInElapsed;    // seconds, -1 none
    float fadeOutElapsed;
    float fadeDuration;
    float gain;             // the crossfade's share
    s32 startOffset;        // samples
};

class CSoundCueInstance {
public:
    enum EFlags {
        eFlagActive = 1,
        eFlagKeyedOff = 2,
        eFlagStopping = 4,
        eFlagPaused = 8,
        eFlagEnginePaused = 16,
    };
    enum {
        kMaxVoices = 3,
        kMaxCoordinate = 32767,   // positions beyond it on an axis are refused
    };

    CSoundCueInstance() { reset(); }

    // Back to a free slot; the cue reference goes.
    void reset();
    // Draws the volume and pitch factors and plays sound 0; false when the
    // cue is invalid or sound 0 cannot play.
    bool start();
    // Without immediate, a cue with a fade-out time fades first.
    bool stop(bool immediate);
    // Ends a looping sound: the voices fade out (over at most 0.5 s) and the
    // cue's last top-level sound, when it does not loop, plays in.
    bool keyOff();
    // The instance's own pause (engine false) or the engine's.
    bool pause(bool paused, bool engine);
    bool setVolume(float volume);        // kept within 0 .. 4
    bool setCueVolume(float volume);
    bool setFrequency(float frequency);
    // Positional instances only, within +-32767 on each axis.
    bool setPosition(const CVector& position);
    // The same for a vector the instance follows, read every frame.
    bool setPosition(const CVector* position);
    bool setVelocity(const CVector& velocity);
    bool setOrientation(const CMatrix& orientation);
    bool setMinMaxDist(float minimum, float maximum);
    bool setUserData(void* data);
    bool isPlaying() const;
    bool isPlayingSample(const HSample& sample) const;
    // Of the highest-numbered voice record that holds a voice; 0 when none.
    int getPlaybackPosition() const;
    float getPlaybackTime() const;
    float getPlaybackPercent() const;
    float getLengthInSeconds() const;

    // The engine's frame step for a live slot.
    void process(float dt);
    // The volume V its voices get before their gains.
    float getMixVolume() const;

    u32 flags;
    u32 handle;             // the HSoundInstance word; 0 marks a free slot
    s32 channel;
    s32 priority;
    float volume;
    float cueVolume;
    float volumeFactor;
    float frequency;
    float pitch;
    float pitchFactor;
    bool positional;
    float minDistance;
    float maxDistance;
    float dopplerFactor;
    float fadeTime;
    DynamicString sampleFilter;
    s32 speakerMask;
    float reverbFactor;
    float startPosition;
    float fadeInElapsed;
    float fadeOutElapsed;
    CVector position;
    CVector velocity;
    CMatrix orientation;
    const CVector* trackedPosition;
    CVector previousPosition;
    bool previousPositionValid;
    bool positionGiven;
    void* userData;
    HSound cue;
    CSoundCueInstanceVoice voices[kMaxVoices];

private:
    friend class CSoundEngine;
    bool playSample(int soundIndex);
    int selectSample(int soundIndex);
    void processVoices(float dt);
    void processCurves(float dt);
    void releaseVoice(CSoundCueInstanceVoice& v);
    // Every device voice gets V × its gain (unless paused).
    bool applyVolume();
    static bool inRange(const CVector& p);
};
