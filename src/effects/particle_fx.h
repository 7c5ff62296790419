// The effects' side of the facades of render/render_hooks.h and
// animation/animation_hooks.h: every operation forwards to gVizarovev. And
// the scripts' global effect functions.
#pragma once

#include "animation/animation_hooks.h"
#include "render/render_hooks.h"

// One override serves either base that declares the same signature, so a call through gFx and one
// through gDeformableModelFx end in the same method. Being final, the class can't be extended
// further.
class CEffectsParticleFx final : public CParticleFx, public CDeformableModelFx {
public:
    void resetEffectInstances() override;
    void resetEffectCache() override;
    void addPackageLoadHandlers() override;
    void addToDisplayList(CDisplayList& list) override;
    void addDebugToDisplayList(CDisplayList& list) override;
    void setViewForProcess(const CVector& position, const CEulerAngles& orientation) override;
    // Timed under its own profile tag, as addToDisplayList is; the other forwards are not timed.
    void process(float dt, int group) override;
    int getMemoryUsageReport(COutStream& out, bool detailed) override;
    // A result of 0 is failure, as the script function reads it, with the reason in error.
    int cacheEffect(const char* name, String& error, CStrList& warnings) override;
    // The result is the handle that the calls below take to name the running effect.
    int startEffect(const char* name, int group, bool useEffectsHeap) override;
    int killEffect(int handle) override;
    int releaseEffect(int handle) override;
    // Answers 1 or 0 and no other value.
    int isEffectActive(int handle) override;
    int setEffectPosition(int handle, const CVector& pos) override;
    int setEffectOrientation(int handle, const CEulerAngles& angles) override;
    // The same operation as the overload above for a caller that holds a matrix, which is passed
    // on without being turned into angles.
    int setEffectOrientation(int handle, const CMatrix& mat) override;
    int setEffectPositionAndOrientation(int handle, const CVector& pos, const CEulerAngles& angles) override;
    int setEffectDuration(int handle, float seconds) override;
    int attachEffectPositionAndOrientation(int handle, const CVector* pos, const CMatrix* mat) override;
    int attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model, const CVector* pos,
                                          const CMatrix* mat, int bone) override;
    int attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model, const CVector* pos,
                                         const CMatrix* mat, const char* tag) override;
    int attachEffectToDeformableModel(int handle, const CDeformableModelInstance* model, const CVector* pos,
                                      const CMatrix* mat) override;
    int detachEffect(int handle) override;
};

// Installs the one facade object as gFx and gDeformableModelFx; part of
// installEffectsSeams.
void installParticleFx();

// The scripts' global effect functions: cacheEffect, startEffect and
// killEffect.
class ParticleFxGlobals {
public:
    // Exports the functions with no class given, which makes them global. Each signature fixes the
    // argument slots its proxy reads.
    static void initClass();
};
