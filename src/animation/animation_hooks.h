// What the skeletal animation and the libraries after it ask of the
// libraries above them.
//
// The effects' side of the skinned models, beside the effects facade (gFx,
// render/render_hooks.h): effects that follow a skinned model's bones and
// tags. Every operation forwards to gVizarovev (effects/vizarovev.h) with
// the same arguments and answers its result. The effects install it at
// start-up (installEffectsSeams, effects/effects_seams.h); the default, with
// no effects, attaches nothing and answers 0.
#pragma once

#include "core/seam.h"

class CDeformableModelInstance;
class CMatrix;
class CVector;

class CDeformableModelFx {
public:
    virtual ~CDeformableModelFx() {}

    // The effect follows a bone, or a tag, of a skinned model placed at the
    // position and orientation.
    virtual int attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model,
                                                  const CVector* pos, const CMatrix* mat, int bone) = 0;
    virtual int attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model,
                                                 const CVector* pos, const CMatrix* mat, const char* tag) = 0;
    // The effect stands with a skinned model and lays its skeletal
    // emitters' particles along the model's bones.
    virtual int attachEffectToDeformableModel(int handle, const CDeformableModelInstance* model,
                                              const CVector* pos, const CMatrix* mat) = 0;
};

extern TSeam<CDeformableModelFx> gDeformableModelFx;
