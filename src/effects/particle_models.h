// The two renderers that draw a whole model at each particle: the model
// renderer (module type 20) draws one shared static model at every
// particle; the deformable-model renderer (21) gives every particle its own
// skinned model instance, started on a named animation at the particle's
// birth and advanced with it. Each model is placed by the particle's
// position and orientation as a quad is, shifted back by the pivot (in the
// model's own units) and tinted with the particle's colour through the
// renderer's constant colour, which is given back afterwards.
//
// Records, after the common module record:
//     model renderer             model name (text padded to 4), s32 pivot
//                                (vector variable), u32 lit
//     deformable-model renderer  model name, animation name (texts padded
//                                to 4), s32 pivot, u32 lit
//
// A particle's skinned instance lives on the heap, its pointer in the
// particle's record: the particle system makes it with the particle and
// destroys it (giving back its model and skeleton) when the particle is
// removed; records are moved as bytes, and a sorted copy for drawing only
// reads the pointer.
#pragma once

#include <string.h>

#include "animation/dfm_instance.h"
#include "effects/particle_render.h"
#include "render/resources/model_instance.h"

class CModelRendererModule : public CParticleSystemModule {
public:
    CModelRendererModule();
    ~CModelRendererModule() override;

    int getType() const override { return eModuleType_ModelRenderer; }
    // Loads the named model; one that can't be loaded leaves the renderer
    // without a model (it then draws nothing and has an empty box).
    void cache() override;
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override;
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) override;
    u32 getDisplayListFlags() const override { return lit ? 2u : 0x42u; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;

    CModelInstance model;
    CVectorBase* pivot;
    u32 lit;
};

class CDeformableModelRendererModule : public CParticleSystemModule {
public:
    CDeformableModelRendererModule();
    ~CDeformableModelRendererModule() override;

    int getType() const override { return eModuleType_DeformableModelRenderer; }
    // Loads the template's model, so that the particles' instances find it
    // cached.
    void cache() override;
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override;
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) override;
    u32 getDisplayListFlags() const override { return lit ? 2u : 0x42u; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;
    // The new particle's instance gets the model and starts the animation
    // of the animation name, when its skeleton has one.
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;
    // Postmove: each instance with a model advances by its particle's step.
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps, float* ages,
                          char* first) override;

    // The particle's own instance; null when there was no memory for it.
    CDeformableModelInstance* particleModel(const char* record) const
    {
        CDeformableModelInstance* own;
        memcpy(&own, record + getSystem()->getAttribOffset(eParticleAttrib_DeformableModelInstance), sizeof own);
        return own;
    }

    CDeformableModelInstance modelTemplate;   // holds the name and the cached model; never drawn
    DynamicString animationName;
    CVectorBase* pivot;
    u32 lit;
};
