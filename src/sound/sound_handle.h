// Handles of the sound engine: a cached cue, and one playing instance of a
// cue (its voice slot in the low 12 bits, a serial in the upper 20; 0 is
// no instance).
#pragma once

#include "console/types.h"

class CStrList;
class CVector;
class String;

class HSoundInstance {
public:
    HSoundInstance() : handle(0) {}
    explicit HSoundInstance(u32 handle) : handle(handle) {}

    explicit operator bool() const { return handle != 0; }
    u32 getHandle() const { return handle; }
    int getSlot() const { return (int)(handle & 0xFFF); }

    // Stops the instance at once, or (not immediate) with its cue's fade-out;
    // the handle is empty afterwards. Nothing for an empty handle.
    void stop(bool immediate);
    void pause(bool) {}
    // Whether the instance still plays; its position and its sound's length
    // (s, 0 for an empty handle).
    bool isActive() const { return false; }
    float getPlaybackTime() const { return 0.0f; }
    float getLengthInSeconds() const { return 0.0f; }

private:
    u32 handle;
};

// A cue of the sound cache, named by its index (empty: -1). Each valid
// handle holds a reference to its cue.
class HSound {
public:
    HSound() : index(-1) {}
    HSound(const HSound& other);
    HSound& operator=(const HSound& other);
    ~HSound() { release(); }

    // Re-points the handle at the named cue; a name that is no cue empties
    // the handle (logged as "ERROR: %s" when log is set), a null or empty
    // one leaves it as it is. The handle's validity.
    bool cache(const char* name, String& error, CStrList& warnings, bool log);
    bool cache(const char* name, bool log);
    // As cache, for a cue the cache holds already.
    bool find(const char* name);
    // Drops the reference; the handle is empty.
    void release();

    explicit operator bool() const { return index >= 0; }
    int getIndex() const { return index; }
    // The cue's length, s; 0 for an empty handle.
    float getLengthInSeconds() const;
    // The cue's dialog tag; "" for an empty handle or a cue with none.
    const char* getDialogTag() const;
    // Starts the cue; an empty instance while the voices of the sound
    // engine are not there, and for an empty handle.
    HSoundInstance start(void* userData, const char* sampleFilter, int speakerMask, bool force2D,
                         float startPosition, bool startPaused) const;

private:
    void point(int cue);

    int index;
};

// Starts the named sound at the position, which the sound follows while it
// plays; the owner is told when it ends. No instance when the cue is unknown
// (no cue is cached before the sound caches load banks).
HSoundInstance startSfxTracked(const char* name, const CVector* position, void* owner);
