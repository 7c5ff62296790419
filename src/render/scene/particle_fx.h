// The facade through which actors and scripts start effects by name. An
// effect handle is a slot in the high 16 bits and a serial in the low 16;
// 0 is no effect.
#pragma once

class CDeformableModelInstance;
class CDisplayList;
class CStrList;
class CVector;
class CMatrix;
class String;

class CParticleFx {
public:
    // Prepares the named effect; false with the reason when there is no
    // such effect (none is before the effects system loads its files).
    bool cacheEffect(const char* name, String& error, CStrList& warnings);
    // The handle of the started effect; 0 when no effect of that name is
    // loaded (none is before the effects system loads its files).
    int startEffect(const char* name, int flags, bool tracked);
    void setEffectPosition(int handle, const CVector& pos);
    void setEffectOrientation(int handle, const CMatrix& mat);
    // The effect follows the vector and the matrix every frame.
    void attachEffectPositionAndOrientation(int handle, const CVector* pos, const CMatrix* mat);
    // The effect follows a bone, or a tag, of a skinned model placed at the
    // position and orientation.
    void attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model, const CVector* pos,
                                           const CMatrix* mat, int bone);
    void attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model, const CVector* pos,
                                          const CMatrix* mat, const char* tag);
    // The running effects' nodes; none run before the effects system loads
    // its files.
    void addToDisplayList(CDisplayList& list);
    void addDebugToDisplayList(CDisplayList& list);
};

extern CParticleFx* gFx;

// The scripts' global effect functions: cacheEffect, startEffect and
// killEffect.
class ParticleFxGlobals {
public:
    static void initClass();
};
