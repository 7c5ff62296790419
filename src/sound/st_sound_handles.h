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

// A handle to a counted entry of a cache (a sample, a cue): while it names
// one, it holds one of its references, and copying, assigning, releasing and
// destroying the handle keep the count. Derived counts the entry of an index
// with its static addReferenceTo(index) and removeReferenceFrom(index), which
// do nothing where the index names no entry.
template <class Derived>
class TCountedHandle {
public:
    enum { kInvalidHandle = -1 };

    TCountedHandle() : index(kInvalidHandle) {}
    TCountedHandle(int i) : index(i) { addReference(); }
    TCountedHandle(const TCountedHandle& other) : index(other.index) { addReference(); }
    ~TCountedHandle()
    {
        removeReference();
        index = kInvalidHandle;
    }

    TCountedHandle& operator=(int i)
    {
        if (i == index)
            return *this;
        removeReference();
        index = i;
        addReference();
        return *this;
    }
    TCountedHandle& operator=(const TCountedHandle& other) { return *this = other.index; }
    bool operator==(const TCountedHandle& other) const { return index == other.index; }
    bool operator!=(const TCountedHandle& other) const { return index != other.index; }

    // Drops the reference and empties the handle.
    void release()
    {
        if (index == kInvalidHandle)
            return;
        removeReference();
        index = kInvalidHandle;
    }
    int getIndex() const { return index; }

protected:
    s32 index;

private:
    void addReference() const { Derived::addReferenceTo(index); }
    void removeReference() const { Derived::removeReferenceFrom(index); }
};

class HSample : public TCountedHandle<HSample> {
public:
    using TCountedHandle::TCountedHandle;
    using TCountedHandle::operator=;

    explicit operator bool() const { return isValid(index); }

    CSample* dereference() const { return entryAt(index); }
    const char* getName() const;          // null when invalid
    float getLengthInSeconds() const;     // -1.0 when invalid

    static bool isValid(int i);
    // The cached sample of an index; null when it names none.
    static CSample* entryAt(int i);
    static void addReferenceTo(int i);
    static void removeReferenceFrom(int i);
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

class HSound : public TCountedHandle<HSound> {
public:
    using TCountedHandle::TCountedHandle;
    using TCountedHandle::operator=;

    explicit operator bool() const;

    CSoundCue* dereference() const { return entryAt(index); }
    // The cue of an index; null when it names none.
    static CSoundCue* entryAt(int i);
    static void addReferenceTo(int i);
    static void removeReferenceFrom(int i);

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
};

// Starts the named cue at a position that the sound follows while it plays,
// with the owner as its user data; 0 when the cue is unknown or cannot start.
HSoundInstance startSfxTracked(const char* name, const CVector* position, void* owner);
