// The effects manager: the cache of effect definitions by name, the pool of
// 256 running instances handed out as handles, the effects heap from which
// instances take their memory, and the processing and drawing of the running
// instances each frame. Reached through gVizarovev.
//
// An effect handle is slot << 16 | serial: the instance's index in the pool
// and the low 16 bits of its serial, which runs from 1 to 65535 and wraps to
// 1. 0 is no effect. A handle is valid while the instance in its slot keeps
// that serial; a stale or malformed handle makes every operation answer 0
// (false) and do nothing.
//
// Names are compared without case and without extension; the file of an
// effect is "fx\<name>.zfb". Names of 256 characters or more are refused.
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/text/woxstring.h"

class CDeformableModelInstance;
class CDisplayList;
class CDisplayListNode;
class COutStream;
class CEffect;
class CEffectInstance;
class CEulerAngles;
class CInStream;
class CMatrix;
class CStrList;
class CVector;

class CVizarovev {
public:
    enum {
        kHeapSize = 204800,     // the effects heap's bytes
        kHeapAlignment = 128,   // every request rounded up to a multiple
        kHeapMaxBlocks = 8192,
        kMaxEffects = 256,
        kMaxInstances = 256,
        kMaxNameLength = 255,
        kDebugListLines = 22,   // instances the debug list shows
    };

    CVizarovev();
    ~CVizarovev();

    // Sets up the effects heap (fatal "VIZAROVEV: Unable to allocate heap"
    // when its block can't be had) and names the shared constant variables.
    void init();
    // Ends every instance, deletes every cached effect and gives the heap's
    // block back.
    void kill();
    bool isInitialised() const { return heapBlock != nullptr; }
    void resetEffectInstances();
    // Ends every instance, then deletes every cached effect.
    void resetEffectCache();

    // The screen frame follows the game view while instances are processed.
    void setViewForProcess(const CVector& position, const CEulerAngles& orientation);
    // Advances the instances of the group; removes every Inactive instance.
    void process(float dt, int group);
    // Adds the instances of the group, the screen frame following the view
    // being rendered.
    void addToDisplayList(CDisplayList& list, int group);

    // Loads "fx\<name>.zfb" when the name is not cached yet and caches it. 1
    // on success, for no name, for an already cached name and for an ".eph"
    // name (with a warning); 0 with the reason in error.
    int cacheEffect(const char* name, String& error, CStrList& warnings);
    void cacheEffectUngracefully(const char* name);
    CEffect* getEffect(const char* name) const;
    int getEffectCount() const { return effects.n(); }

    // The handle of a new instance at the origin, or 0: no free slot
    // (warned), a name not loaded (silent), a full effects heap (warned).
    // An effect loaded but not cached is fatal.
    int startEffect(const char* name, int group, bool useEffectsHeap);
    int killEffect(int handle);
    int releaseEffect(int handle);
    bool isEffectActive(int handle) const;
    // A coordinate outside ±32767 (or NaN) is reported and ignored; still 1.
    int setEffectPosition(int handle, const CVector& position);
    int setEffectOrientation(int handle, const CEulerAngles& orientation);
    int setEffectOrientation(int handle, const CMatrix& orientation);
    int setEffectPositionAndOrientation(int handle, const CVector& position, const CEulerAngles& orientation);
    // Seconds; 0 runs until released.
    int setEffectDuration(int handle, float seconds);
    int setEffectSetupDisplayListChainDataCallback(int handle,
                                                   void (*callback)(CDisplayList&, CDisplayListNode*, void*),
                                                   void* data);
    // The instance follows the two (either may be null) every frame.
    int attachEffectPositionAndOrientation(int handle, const CVector* position, const CMatrix* orientation);
    // The instance follows a bone (or a tag, at most 47 characters) of a
    // skinned model placed at the position and orientation; none may be null.
    int attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model, const CVector* position,
                                          const CMatrix* orientation, int bone);
    int attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model, const CVector* position,
                                         const CMatrix* orientation, const char* tag);
    // The instance stands where the skinned model is placed and its
    // skeletal emitters lay particles along the model's bones; none may be
    // null.
    int attachEffectToDeformableModel(int handle, const CDeformableModelInstance* model, const CVector* position,
                                      const CMatrix* orientation);
    int detachEffect(int handle);

    // The cached effects' sizes; the total in bytes.
    int getMemoryUsageReport(COutStream& out, bool detailed);
    // The developer's list of running effects, while debugDisplay is set: 2D
    // text added to the list, or drawn at once without one.
    void addDebugToDisplayList(CDisplayList* list);
    bool debugDisplay;
    float processMilliseconds;       // smoothed; -1 before the first
    float displayListMilliseconds;   // smoothed; -1 before the first

    // The instance of a valid handle; null otherwise.
    CEffectInstance* getInstance(int handle) const;

    // The "_zfa" package chunk: an effect loaded but not cached.
    static void packageHandler__zfa(int word, const char* name, CInStream& stream);

private:
    // The name without extension in out (kMaxNameLength + 1 bytes); false
    // when it is too long.
    static bool bareName(const char* name, char* out);
    int findEffect(const char* bare) const;
    void destroyInstance(CEffectInstance* instance);
    int handleOf(CEffectInstance* instance);
    // Wakes a Hibernating instance.
    static void wake(CEffectInstance* instance);

    void* heapBlock;
    u32 serialCounter;
    Array<CEffect*> effects;
    StaticHeap<CEffectInstance, kMaxInstances>* instances;
};

extern CVizarovev* gVizarovev;
