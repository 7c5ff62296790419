// The facade through which actors, the level, the game loop, the views and
// scripts reach the effects manager (effects/vizarovev.h): every operation
// forwards to gVizarovev with the same arguments and answers its result. It
// is the one seam where the scene layer calls up into the effects system.
//
// An effect handle is a slot in the high 16 bits and a serial in the low 16;
// 0 is no effect.
#pragma once

class CDeformableModelInstance;
class CDisplayList;
class COutStream;
class CStrList;
class CVector;
class CMatrix;
class CEulerAngles;
class String;

class CParticleFx {
public:
    void resetEffectInstances();
    void resetEffectCache();
    // The effects' package chunk "_zfa".
    void addPackageLoadHandlers();
    // The instances of group 0, between the profile tags.
    void addToDisplayList(CDisplayList& list);
    void addDebugToDisplayList(CDisplayList& list);
    void setViewForProcess(const CVector& position, const CEulerAngles& orientation);
    void process(float dt, int group);
    int getMemoryUsageReport(COutStream& out, bool detailed);

    // Loads "fx\<name>.zfb" once; non-zero on success, else the reason.
    int cacheEffect(const char* name, String& error, CStrList& warnings);
    // The handle of a new instance of a cached effect in the group, taking
    // its memory from the effects heap when asked; 0 when none started.
    int startEffect(const char* name, int group, bool useEffectsHeap);
    int killEffect(int handle);
    // The instance ends once its particles are gone.
    int releaseEffect(int handle);
    int isEffectActive(int handle);
    int setEffectPosition(int handle, const CVector& pos);
    int setEffectOrientation(int handle, const CEulerAngles& angles);
    int setEffectOrientation(int handle, const CMatrix& mat);
    int setEffectPositionAndOrientation(int handle, const CVector& pos, const CEulerAngles& angles);
    int setEffectDuration(int handle, float seconds);
    // The effect follows the vector and the matrix every frame.
    int attachEffectPositionAndOrientation(int handle, const CVector* pos, const CMatrix* mat);
    // The effect follows a bone, or a tag, of a skinned model placed at the
    // position and orientation.
    int attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model, const CVector* pos,
                                          const CMatrix* mat, int bone);
    int attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model, const CVector* pos,
                                         const CMatrix* mat, const char* tag);
    // The effect stands with a skinned model and lays its skeletal
    // emitters' particles along the model's bones.
    int attachEffectToDeformableModel(int handle, const CDeformableModelInstance* model, const CVector* pos,
                                      const CMatrix* mat);
    int detachEffect(int handle);
};

extern CParticleFx* gFx;

// The scripts' global effect functions: cacheEffect, startEffect and
// killEffect.
class ParticleFxGlobals {
public:
    static void initClass();
};
