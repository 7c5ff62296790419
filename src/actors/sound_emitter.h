// A sound emitter: an actor that keeps one sound cue playing at its place
// while it is processed. A cue that ends is started again in the next
// frame, so a one-shot cue repeats and a looped one plays on. The level may
// set the cue's volume and its 3D distances; otherwise the cue keeps its
// own. It draws nothing.
#pragma once

#include "actorbase/actor_base.h"
#include "core/text/woxstring.h"
#include "sound/st_sound_handles.h"

class CSoundEmitter : public CActor {
public:
    enum { kFileVersion = 1 };

    CSoundEmitter();
    // Stops the playing cue and lets the cached one go.
    ~CSoundEmitter() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CSoundEmitter); }
    // Registers "CSoundEmitter" under CActor with its six properties and
    // the script class of that name.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The actor base's set-up, a unit box standing on the place, and the
    // cue cached when named; a cue that cannot be cached only warns (its
    // reason joins the warnings) and the emitter stays silent.
    bool setup(String& error, CStrList& warnings) override;
    // Starts the cue at the actor's place when it is not playing, then
    // applies the volume and distance overrides that are on.
    void process(float dt) override;
    // Nothing to draw.
    void addToDisplayList(CDisplayList&) override {}

    const HSound& getSound() const { return sound; }
    const HSoundInstance& getPlayingInstance() const { return playingInstance; }

    // ---- Properties ----------------------------------------------------------------
    DynamicString soundName;          // "soundName"
    s32 overrideSoundVolume;          // "overrideSoundVolume": a truth value
    float soundVolume;                // "soundVolume"
    s32 overrideSoundMinMaxDist;      // "overrideSoundMinMaxDist": a truth value
    float soundMinDist;               // "soundMinDist"
    float soundMaxDist;               // "soundMaxDist"

private:
    HSoundInstance playingInstance;
    HSound sound;
};
