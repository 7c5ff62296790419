// Handles of the sound engine: a cached cue, and one playing instance of a
// cue (its voice slot in the low 12 bits, a serial in the upper 20; 0 is
// no instance).
#pragma once

#include "console/types.h"

class CVector;

class HSoundInstance {
public:
    HSoundInstance() : handle(0) {}
    explicit HSoundInstance(u32 handle) : handle(handle) {}

    explicit operator bool() const { return handle != 0; }
    u32 getHandle() const { return handle; }
    int getSlot() const { return (int)(handle & 0xFFF); }

private:
    u32 handle;
};

// Starts the named sound at the position, which the sound follows while it
// plays; the owner is told when it ends. No instance when the cue is unknown
// (no cue is cached before the sound caches load banks).
HSoundInstance startSfxTracked(const char* name, const CVector* position, void* owner);

// A cue of the sound engine, known by name. Cues come from the sound
// banks, which no level loads yet: a handle names a cached cue only once
// a bank that holds it is loaded, so until then no handle is valid.
class HSound {
public:
    HSound() { name[0] = 0; }

    // Looks the cue up and re-points the handle at it; false when no cached
    // bank holds it (logged as "ERROR: %s" when log is set).
    bool cache(const char* cueName, bool log);
    bool find(const char* cueName);
    explicit operator bool() const { return valid; }
    const char* getName() const { return name; }
    float getLengthInSeconds() const { return valid ? length : 0.0f; }
    // The tag of the cue's line of dialogue (its name while no bank says
    // otherwise).
    const char* getDialogTag() const { return name; }
    // Starts the cue; no instance for an invalid handle.
    HSoundInstance start(void* userData, const char* sampleFilter, int speakerMask, bool, float, bool startPaused);

private:
    char name[64];
    bool valid = false;
    float length = 0.0f;
};
