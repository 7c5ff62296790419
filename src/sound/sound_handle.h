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
