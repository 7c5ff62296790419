// The seams of the renderer: what it and the libraries after it ask of the
// libraries above them.
//
// The effects facade, through which the libraries before the effects in the
// layer order (skinned models, actors, the level, the views) reach the
// effects manager (effects/vizarovev.h): every operation forwards to
// gVizarovev with the same arguments and answers its result. The effects
// install it at start-up (installEffectsSeams, effects/effects_seams.h). The
// default, with no effects, caches every effect (answers 1) and starts none
// (answers 0); everything else does nothing and answers 0. The effects that
// follow a skinned model go through the animation's own seam
// (gDeformableModelFx, animation/animation_hooks.h).
//
// An effect handle is a slot in the high 16 bits and a serial in the low 16;
// 0 is no effect.
#pragma once

#include "core/seam.h"

class CDisplayList;
class COutStream;
class CStrList;
class CVector;
class CMatrix;
class CEulerAngles;
class String;

class CParticleFx {
public:
    virtual ~CParticleFx() {}

    virtual void resetEffectInstances() = 0;
    virtual void resetEffectCache() = 0;
    // The effects' package chunk "_zfa".
    virtual void addPackageLoadHandlers() = 0;
    // The instances of group 0, between the profile tags.
    virtual void addToDisplayList(CDisplayList& list) = 0;
    virtual void addDebugToDisplayList(CDisplayList& list) = 0;
    virtual void setViewForProcess(const CVector& position, const CEulerAngles& orientation) = 0;
    virtual void process(float dt, int group) = 0;
    virtual int getMemoryUsageReport(COutStream& out, bool detailed) = 0;

    // Loads "fx\<name>.zfb" once; non-zero on success, else the reason.
    virtual int cacheEffect(const char* name, String& error, CStrList& warnings) = 0;
    // The handle of a new instance of a cached effect in the group, taking
    // its memory from the effects heap when asked; 0 when none started.
    virtual int startEffect(const char* name, int group, bool useEffectsHeap) = 0;
    virtual int killEffect(int handle) = 0;
    // The instance ends once its particles are gone.
    virtual int releaseEffect(int handle) = 0;
    virtual int isEffectActive(int handle) = 0;
    virtual int setEffectPosition(int handle, const CVector& pos) = 0;
    virtual int setEffectOrientation(int handle, const CEulerAngles& angles) = 0;
    virtual int setEffectOrientation(int handle, const CMatrix& mat) = 0;
    virtual int setEffectPositionAndOrientation(int handle, const CVector& pos, const CEulerAngles& angles) = 0;
    virtual int setEffectDuration(int handle, float seconds) = 0;
    // The effect follows the vector and the matrix every frame.
    virtual int attachEffectPositionAndOrientation(int handle, const CVector* pos, const CMatrix* mat) = 0;
    virtual int detachEffect(int handle) = 0;
};

extern TSeam<CParticleFx> gFx;
