// Handles of the sound engine: a cached cue, and one playing instance of a
// cue (its voice slot in the low 12 bits, a serial in the upper 20; 0 is
// no instance). An instance's playback time runs on the audio clock, the
// console's audio interface playing 48000 sample frames a second of the
// time base, not on the game's frame time.
#pragma once

#include "console/types.h"

class CStrList;
class CVector;
class String;

class HSoundInstance {
public:
    HSoundInstance() : handle(0) {}
    explicit HSoundInstance(u32 handle) : handle(handle) {}

    // True while the handle names a voice that has not been released (a
    // voice that played to its end or was stopped is released).
    explicit operator bool() const;
    u32 getHandle() const { return handle; }
    int getSlot() const { return (int)(handle & 0xFFF); }

    // True while the voice plays or is paused.
    bool isActive() const;
    bool isPlaying() const { return isActive(); }
    // Seconds of the cue played so far; 0.0 for no voice.
    float getPlaybackTime() const;
    float getLengthInSeconds() const;
    void pause(bool on);
    // Stops the voice; not immediate: a cue with a fade-out time fades first.
    void stop(bool immediate);

private:
    u32 handle;
};

// A cue of the sound engine, by name.
class HSound {
public:
    HSound() : cue(-1) {}

    // Points the handle at the engine's cue of that name; false (and, with
    // log, "ERROR: %s" with the reason on the sound channel) when the engine
    // knows none.
    bool cache(const char* name, String& error, CStrList& warnings, bool log);
    bool cache(const char* name, bool log);
    // As cache without the log line: for a cue the engine holds already.
    bool find(const char* name) { return cache(name, false); }
    // Starts a voice of the cue; no instance for an invalid handle or when
    // every voice is busy.
    HSoundInstance start(void* userData, const char* sampleFilter, int speakerMask, bool, float,
                         bool startPaused) const;
    float getLengthInSeconds() const;
    explicit operator bool() const { return cue >= 0; }
    void release() { cue = -1; }

private:
    int cue;   // index in the engine's cue table; -1 none
};

// Starts the named sound at the position, which the sound follows while it
// plays; the owner is told when it ends. No instance when the cue is unknown
// (no cue is cached before the sound caches load banks).
HSoundInstance startSfxTracked(const char* name, const CVector* position, void* owner);
