/*
 * Supplies the default behind the deformable-model effects seam, so that code calling through it
 * works before any effects are installed.
 */
#include "animation/animation_hooks.h"

namespace {

class CNoDeformableModelFx : public CDeformableModelFx {
public:
    int attachEffectToDeformableModelBone(int, const CDeformableModelInstance*, const CVector*, const CMatrix*,
                                          int) override
    {
        return 0;
    }
    int attachEffectToDeformableModelTag(int, const CDeformableModelInstance*, const CVector*, const CMatrix*,
                                         const char*) override
    {
        return 0;
    }
    int attachEffectToDeformableModel(int, const CDeformableModelInstance*, const CVector*, const CMatrix*) override
    {
        return 0;
    }
};

CNoDeformableModelFx noDeformableModelFx;

} // namespace

// Objects in one source file are constructed from top to bottom, so the default must stay defined
// above the seam that points to it.
TSeam<CDeformableModelFx> gDeformableModelFx("gDeformableModelFx", "effects", &noDeformableModelFx);
