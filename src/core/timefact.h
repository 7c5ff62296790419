// The time factor: slows down or speeds up game time. One master object holds
// the global ramp that scripts drive (a factor moving geometrically from its
// current value to a target over a time), the cheat factor, and a ramp per
// object type. The frame loop advances it by the unscaled frame time and
// scales its time step by the factor of eTimeFactorGlobal; objects on their own
// clock hold a CLocalTimeFactor.
#pragma once

// Fixed to int: scripts and level files hand in any number, which the factor
// functions check rather than the type forbid.
enum ETimeFactorObjectType : int {
    eTimeFactorUnset = -1,        // counts as eTimeFactorGlobal
    eTimeFactorDefault = 0,
    eTimeFactorChunk = 1,         // the chunks of a level's portal set
    eTimeFactorSoftBody = 2,      // soft-body characters, box actors, glass
    eTimeFactorType3 = 3,
    eTimeFactorType4 = 4,
    eTimeFactorGlobal = 5,        // the game's global time; every type above 5 too
};

enum {
    kTimeFactorTypeRamps = 30,
};

// A factor moving from start to end over duration seconds, geometrically.
struct STimeFactorRamp {
    float start;
    float end;
    float duration;   // seconds
    float elapsed;    // seconds
    float lnStart;
    float lnEnd;

    void set(float start, float end, float duration);
    // The value at an elapsed time: exp((1 − u)·ln start + u·ln end) with
    // u = elapsed / duration while 0 ≤ elapsed < duration, else end.
    float valueAt(float elapsed) const;
    float value() const { return valueAt(elapsed); }
};

class CTimeFactor {
public:
    CTimeFactor() { reset(); }

    // Every ramp to 1, no script ramp, cheat factor 1, clock 0.
    void reset();
    // Advances the clock and the global ramp by the frame's unscaled time (s).
    void process(float dt);

    void setCheatTimeFactor(float factor) { cheatFactor = factor; }
    float getCheatTimeFactor() const { return cheatFactor; }

    // The factor of an object type 0-5 (a type outside is taken as 5).
    float getRealTimeFactor(ETimeFactorObjectType type) const;
    // The factor of a type at an elapsed time of its own clock.
    float getFactorAt(int type, float elapsed) const;

    // What the script functions setTimeFactor and rampTimeFactor do: the
    // global ramp runs from the current factor to timeFactor over rampTime
    // seconds (0: at once). A factor below 0 (or NaN) is taken as 0: time
    // stops but never runs backwards.
    void setTimeFactor(float timeFactor, float rampTime = 0.0f);
    void rampTimeFactor(float timeFactor, float rampTime) { setTimeFactor(timeFactor, rampTime); }

    float getClock() const { return clock; }
    bool isScriptRampActive() const { return scriptRampActive; }

private:
    STimeFactorRamp typeRamps[kTimeFactorTypeRamps];
    STimeFactorRamp globalRamp;
    float cheatFactor;
    bool scriptRampActive;
    float startTime;   // master clock value from which the type ramps are timed
    float clock;       // seconds processed since the reset
};

extern CTimeFactor the_time_factor_master;
extern CTimeFactor* gTimeFactor;

// The time factor of one object, timed from its own start.
class CLocalTimeFactor {
public:
    CLocalTimeFactor() { reset(); }

    void reset();   // type unset (counts as global), start time 0
    void setObjType(ETimeFactorObjectType type) { objType = type; }
    ETimeFactorObjectType getObjType() const { return objType; }
    void resetStartTime();   // the object's clock starts now
    // The factor of the object's type; a type outside 0-5 is stored as 5.
    float getTimeFactor();
    // The frame's unscaled time times getTimeFactor(), in seconds.
    float getDt();

private:
    ETimeFactorObjectType objType;
    float startTime;
};

// The script functions "setTimeFactor" and "rampTimeFactor".
class TimefactGlobals {
public:
    static void initClass();
};

// The current frame's unscaled time in seconds (after the clamp of the frame
// step, before any time factor), from the game base (gGameHooks,
// core/core_hooks.h); 0 while there is none.
float getUnscaledFrameTime();
