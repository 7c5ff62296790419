// An emitter: a level actor that, while it is on, keeps an effect running
// at its place, plays a positioned sound cue and adds a coloured glow to
// the next frame's dynamic lights. Its type chooses how: a one-shot (0)
// plays once when started, a cycle (1) alternates random emit and wait
// times, a continuous emitter (2) keeps its sound and effect alive while its
// master switch is on. Scripts switch it with "void start()", "void kill()"
// and "void release()". It draws nothing itself.
//
// Times are seconds; colours packed 0xAARRGGBB; switches are ints, non-zero on.
#pragma once

#include "core/text/woxstring.h"
#include "actorbase/actor_base.h"
#include "sound/st_sound_handles.h"

class CEmitter : public CActor {
public:
    enum {
        kFileVersion = 32,
        eOneShot = 0,
        eCycle = 1,
        eContinuous = 2,
    };

    // The replicated warp (position and rotation, 48 bytes); the network
    // sends nothing in this build.
    class CRPC_warpTo : public CRPC {
    public:
        CRPC_warpTo();
        // Takes the block and warps its emitter.
        void unpack_exec_local(void* block) override;
        float arguments[12];
        static int propertyIndex;
    };

    CEmitter();
    // Kills the effect.
    ~CEmitter() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CEmitter); }
    // Registers "CEmitter" under CActor with its properties and its three
    // script functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // "wavName" (any case) is the sound's name too, in quotes or not.
    bool readPropertyText(const char* name, CInStream& in, String& error) override;
    // A running effect follows the actor.
    void setPos(const CVector* newPos, const CMatrix* mat) override;
    void warpTo(const CVector& newPos, const CMatrix& mat) override;
    // The emit timer from the maximum emit time, the effect cached (a
    // failure fails the set-up; so does a glow's light textures), the sound
    // cached (a failure is only logged), a unit box.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    // The effect killed and the sound let fade.
    void stopProcessing(EStopProcessingReason reason) override;
    // Marks the actor seen when its box is; adds no node.
    void addToDisplayList(CDisplayList& list) override;
    // Only a moving cylinder, against the unit box.
    bool collideWithMe(CCollisionInfo& query) override;
    int getAimPointList(CVector*) override { return 0; }

    // On: the switch and the state on, a new emit time, the sound and the
    // effect started (a one-shot's switch goes off again once it started
    // them). Off: both off; other types than the one-shot stop the sound
    // and kill the effect; the effect is forgotten in every case.
    virtual void activate(bool on);
    // Off, letting the effect finish rather than killing it.
    void release();

    int getEffectHandle() const { return effectHandle; }
    bool isEmittingState() const { return state == 1; }
    float getEmitTimer() const { return emitTimer; }
    float getWaitTimer() const { return waitTimer; }
    const HSoundInstance& getSoundInstance() const { return soundInstance; }

    CRPC_warpTo emitterWarpRPC;
    DynamicString fxName;
    int type;
    int state;
    int masterSwitch;
    float minEmitTime, maxEmitTime;
    float minWaitTime, maxWaitTime;
    int addGlow;
    float glowRadius;   // feet
    int shouldFlicker;
    int flickerAmount;
    u32 startColor, endColor, currentColor;
    DynamicString soundName;
    int overrideSoundVolume;
    float soundVolume;
    int overrideSoundMinMaxDist;
    float soundMinDist, soundMaxDist;

private:
    bool effectRunning() const;
    // Starts the effect at the actor (with duration 0 for the lasting types).
    void startEffect();
    void killEffect();
    // Starts the sound with the overrides: following the actor for a
    // one-shot, at a copy of its place otherwise.
    void startSound();
    void stopSound();
    // The flicker, the glow, the effect kept alive and the sound moved.
    void emit();
    void flickerColour();

    int effectHandle;
    float emitTimer;
    float waitTimer;
    HSoundInstance soundInstance;
    HSound sound;
};
