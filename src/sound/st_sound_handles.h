// Handles: the only way the rest of the system names sounds.
//
// HSound names a cue of the sound cache (st_sound_cache.h) by its index and
// keeps it referenced while it points at it; HSample names a record of the
// sample cache's table (st_sample_cache.h) the same way. Each is valid while
// its index lies in its table (for HSample, 0 to 255, whether or not the
// record holds a sample); assigning the index it already has changes no
// reference, assigning another moves the one reference.
//
// HSoundInstance names one playing cue instance among the sound engine's 256
// slots: the slot in its low 12 bits and a serial number in the upper 20. It
// holds no reference: when its instance ends, or its slot is taken by a later
// start, the handle goes stale by itself (it dereferences to null and every
// operation on it does nothing).
#pragma once

#include "console/types.h"

class CMatrix;
class CSample;
class CSoundCue;
class CSoundCueInstance;
class CStrList;
class CVector;
class String;

class HSample {
public:
    enum { kInvalidHandle = -1 };

    HSample() : index(kInvalidHandle) {}
    HSample(int i) : index(i) { addReference(); }
    HSample(const HSample& other) : index(other.index) { addReference(); }
    ~HSample()
    {
        removeReference();
        index = kInvalidHandle;
    }

    HSample& operator=(int i);
    HSample& operator=(const HSample& other) { return *this = other.index; }
    bool operator==(const HSample& other) const { return index == other.index; }
    bool operator!=(const HSample& other) const { return index != other.index; }
    explicit operator bool() const { return isValid(index); }

    // Drops the reference and empties the handle.
    void release();
    CSample* dereference() const;
    int getIndex() const { return index; }
    const char* getName() const;          // null when invalid
    float getLengthInSeconds() const;     // -1.0 when invalid

    static bool isValid(int i);

private:
    void addReference() const;
    void removeReference() const;

    s32 index;
};

class HSoundInstance {
public:
    enum : u32 { kInvalidHandle = 0 };

    HSoundInstance() : handle(kInvalidHandle) {}
    HSoundInstance(u32 word) : handle(word) {}
    ~HSoundInstance() { handle = kInvalidHandle; }
    HSoundInstance& operator=(u32 word)
    {
        handle = word;
        return *this;
    }

    // The live instance, or null when the handle is stale or empty.
    CSoundCueInstance* dereference() const;
    // The handle of a newly started instance in a slot (the engine's start
    // only): slot | serial << 12, the serial running from 1 to 0xFFFFE.
    static u32 generateHandle(int slot);
    explicit operator bool() const { return dereference() != nullptr; }
    u32 getHandle() const { return handle; }

    // Live and started (its active flag).
    bool isActive() const;
    // Live with a voice that has not finished.
    bool isPlaying() const;
    bool isPlayingSample(const HSample& sample) const;
    // The rest forward to the live instance and do nothing (0) when stale.
    bool stop(bool immediate) const;
    bool pause(bool paused) const;   // the instance's own pause, not the engine's
    bool keyOff() const;
    bool setVolume(float volume) const;
    bool setFrequency(float frequency) const;
    bool setPosition(const CVector& position) const;
    bool setVelocity(const CVector& velocity) const;
    bool setOrientation(const CMatrix& orientation) const;
    bool setCueVolume(float volume) const;
    bool setMinMaxDist(float minimum, float maximum) const;
    int getPlaybackPosition() const;      // samples played
    float getPlaybackTime() const;        // seconds
    float getPlaybackPercent() const;     // of the sample's length
    float getLengthInSeconds() const;     // the playing sample's

    // The scripts' class "HSoundInstance" (start, stop).
    static void initClass();

    static u32 nextUid;

private:
    u32 handle;
};

class HSound {
public:
    enum { kInvalidHandle = -1 };

    HSound() : index(kInvalidHandle) {}
    HSound(int i) : index(i) { addReference(); }
    HSound(const HSound& other) : index(other.index) { addReference(); }
    ~HSound()
    {
        removeReference();
        index = kInvalidHandle;
    }

    HSound& operator=(int i);
    HSound& operator=(const HSound& other) { return *this = other.index; }
    bool operator==(const HSound& other) const { return index == other.index; }
    bool operator!=(const HSound& other) const { return index != other.index; }
    explicit operator bool() const;

    void release();
    CSoundCue* dereference() const;
    int getIndex() const { return index; }

    // Points the handle at a cue of the cache by name or dialog tag, without
    // caching its samples. A null or empty name changes nothing (false);
    // any other that names no cue empties the handle.
    bool find(const char* name);
    // Points the handle at the cue with every sample of it cached (and it
    // becomes the most recently used); with logErrors a failure prints
    // "ERROR: %s" with the reason on the "SOUND" channel. A null or empty
    // name changes nothing (false).
    bool cache(const char* name, String& error, CStrList& warnings, bool logErrors);
    bool cache(const char* name, bool logErrors);

    // Starts an instance of the cue (the engine's startSound) and gives it
    // the user data; force2D plays a 3D cue without placement; startPosition
    // is a fraction of the sample's length; speakerMask takes the
    // EControllerSpeaker bits (2, 4, 8, 16: remotes 1 to 4; 32: not the
    // television). 0 when no instance starts.
    HSoundInstance start(void* userData, const char* sampleFilter, int speakerMask, bool force2D, float startPosition,
                         bool startPaused) const;
    // The same placed at a copy of the position.
    HSoundInstance start(const CVector& position, void* userData, const char* sampleFilter, int speakerMask,
                         float startPosition, bool startPaused) const;
    // The same following the vector pointed at while it plays.
    HSoundInstance start(const CVector* position, void* userData, const char* sampleFilter, int speakerMask,
                         float startPosition, bool startPaused) const;

    const char* getName() const;          // null when invalid
    const char* getDialogTag() const;     // null when invalid
    bool isOneshot() const;               // false when invalid
    float getLengthInSeconds() const;     // 0.0 when invalid

    // The scripts' class "HSound" (cache, release).
    static void initClass();

private:
    void addReference() const;
    void removeReference() const;

    s32 index;
};

// Starts the named cue at a position that the sound follows while it plays,
// with the owner as its user data; 0 when the cue is unknown or cannot start.
HSoundInstance startSfxTracked(const char* name, const CVector* position, void* owner);
