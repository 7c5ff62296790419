// The facade through which actors and scripts start effects by name. An
// effect handle is a slot in the high 16 bits and a serial in the low 16;
// 0 is no effect.
#pragma once

class CDisplayList;
class CVector;
class CMatrix;

class CParticleFx {
public:
    // The handle of the started effect; 0 when no effect of that name is
    // loaded (none is before the effects system loads its files).
    int startEffect(const char* name, int flags, bool tracked);
    void setEffectPosition(int handle, const CVector& pos);
    void setEffectOrientation(int handle, const CMatrix& mat);
    // The effect follows the vector and the matrix every frame.
    void attachEffectPositionAndOrientation(int handle, const CVector* pos, const CMatrix* mat);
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
