/*
 * Draws and bounds a whole model at each particle of a system. Two templates walk the block's
 * records, one placing and tinting, the other gathering boxes, and each renderer hands them a
 * small function that supplies the model for a record. The plain renderer supplies its one shared
 * model; the deformable one supplies the instance whose pointer is in the record. Loading reads
 * the names, cache() loads the models, processNew readies a particle's own instance and
 * processParticles animates it, and drawing and bounding skip whatever has no model.
 */
#include "effects/particle_models.h"

#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "core/io/woxstream.h"
#include "core/math/xform.h"
#include "core/memory/profile.h"
#include "core/text/strlist.h"
#include "effects/particle_modules.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_variables.h"
#include "render/resources/mini3d.h"
#include "render/resources/model.h"
#include "render/scene/display_list.h"

static ProfileTag gTagModelBounds("CParticleSystem_CModelRendererModule_calculateBoundingBox");
static ProfileTag gTagDeformableBounds("CParticleSystem_CDeformableModelRendererModule_calculateBoundingBox");

namespace {

// Run when a variable is about to go: a slot that holds it falls back to the shared zero vector,
// so the pivot can be read without a null test. The cast puts both pointers in the same base type
// before they are compared.
void replaceVector(CVectorBase*& slot, CVizarovevVariable* victim)
{
    if ((CVizarovevVariable*)slot == victim)
        slot = &kVizarovevConstantZeroVector;
}

// Draws a model at each particle of the renderer's system: placed as a quad
// is, shifted back by the pivot and tinted by the particle's colour, which
// goes through the constant colour; the constant colour is given back.
// drawOne draws the record's model under the instance transform set, and
// answers false for a record that has none (nothing is placed for it).
template <class DrawOne>
void drawAtParticles(CParticleSystemModule* renderer, const CVectorBase* pivot, SDisplayListCallbackInfo* info,
                     CEffectInstance* instance, DrawOne drawOne)
{
    SParticleRenderData d;
    if (!fillParticleRenderData(d, renderer, instance))
        return;
    bool along, face;
    getFrameAlignment(renderer, &along, &face);
    // Without a system frame the particle positions already count as world positions.
    const CXForm& toWorld = d.systemFrame ? d.systemFrame->localToWorld : kXFormIdentity;
    const bool currentColour = d.system->hasAttrib(eParticleAttrib_CurrentColor);
    const bool colour = d.system->hasAttrib(eParticleAttrib_Color);
    float a, r, g, b;
    // The constant colour is state shared with other drawing, so it is read here and put back
    // after the loop. Without that, whatever is drawn next would keep the last particle's tint.
    CMini3D::getARGB(&a, &r, &g, &b);
    // With neither colour attribute nothing in the loop sets a colour, so opaque white is set once
    // for the whole run.
    if (!currentColour && !colour)
        CMini3D::setARGB(0xFFFFFFFFu);
    char* record = d.block->records();
    for (int p = 0; p < d.block->count; p++, record += d.system->particleSize) {
        CMatrix m;
        getParticleToWorld(m, record, d.rendererFrame, d.systemFrame, renderer, d.system, along, face,
                           eBillboardAxis_None, eBillboardStyle_ViewDirection);
        // The pivot is read for each particle at its own age fraction, so a pivot that changes
        // over life moves each model separately.
        const CVector o = pivot->get(renderer->getAgeTOrZero(record), instance);
        // The pivot, turned by the particle's rotation, is taken off the world position, so the
        // model's pivot point lands on the particle. With no rotation, a particle at (5, 2, 0) and
        // a pivot of (0, 1, 0) give the origin (5, 1, 0).
        const CVector origin = renderer->attribVector(record, eParticleAttrib_Position) * toWorld - m.xformB2I(o);
        // The current colour wins when the system has both, since it is the one the colour module
        // writes over a particle's life.
        if (currentColour)
            CMini3D::setARGB(renderer->attribColor(record, eParticleAttrib_CurrentColor));
        else if (colour)
            CMini3D::setARGB(renderer->attribColor(record, eParticleAttrib_Color));
        drawOne(record, m, origin);
    }
    CMini3D::setARGB(a, r, g, b);
}

// The box of every particle's model: the model box taken by the particle's
// position and orientation and the system's frame, grown by the pivot's
// length when there is one. modelBox fills the box of a record's model and
// answers false for a record without one.
template <class ModelBox>
void boxAtParticles(CBoundingBox3D& box, CParticleSystemModule* renderer, const CVectorBase* pivot,
                    CEffectInstance* instance, ModelBox modelBox)
{
    // Without a system or a block the box stays as the caller passed it; both callers have emptied
    // it first.
    CParticleSystem* system = renderer->getSystem();
    SParticleSystemInstance* block = system ? system->getBlock(instance) : nullptr;
    if (!block)
        return;
    const CXForm& toWorld = particleFrameLocalToWorld(instance, system);
    char* record = block->records();
    for (int p = 0; p < block->count; p++, record += system->particleSize) {
        CBoundingBox3D own;
        if (!modelBox(record, &own))
            continue;
        CXForm x;
        x.setupLocalToParent(renderer->attribVector(record, eParticleAttrib_Position),
                             renderer->attribEulerAngles(record, eParticleAttrib_Orientation));
        CBoundingBox3D one;
        one.setToTransformedBox(own, x * toWorld);
        // Comparing with the shared constant spares a read for each particle in the usual case.
        // Otherwise the pivot's length bounds the shift however the particle is turned: (3, 0, 4)
        // grows the box by 5.
        if (pivot != &kVizarovevConstantZeroVector)
            one.expand(pivot->get(renderer->getAgeTOrZero(record), instance).length());
        box.add(one);
    }
}

// Takes min above max as the mark of a box that nothing was added to; looking at x is enough for
// that.
bool isEmpty(const CBoundingBox3D& box)
{
    return box.min.x > box.max.x;
}

void readModelName(CInStream& in, DynamicString& name)
{
    name.readBinary(in, -4);
}

} // namespace

// ---- The model renderer --------------------------------------------------------------

CModelRendererModule::CModelRendererModule() : pivot(&kVizarovevConstantZeroVector), lit(0)
{
    // Age and lifetime are asked for because the pivot is read at the age fraction. The colours
    // are not asked for: drawing uses them when another module has brought them into the record.
    attribMask = (1u << eParticleAttrib_Position) | (1u << eParticleAttrib_Age) | (1u << eParticleAttrib_Lifetime) |
                 (1u << eParticleAttrib_Orientation);
    flags |= kFlagDraws;
}

CModelRendererModule::~CModelRendererModule() = default;

void CModelRendererModule::loadBinary(CInStream& in)
{
    // The reads follow the record: common part, name, pivot, lit. Changing their order would
    // misread everything after the change.
    CVizarovevModule::loadBinary(in);
    DynamicString name;
    readModelName(in, name);
    model.setModelName(name);
    owner->readAndAssignVariableBinary(&pivot, in);
    readBinary(in, &lit);
}

void CModelRendererModule::removeVariablePointer(CVizarovevVariable* victim)
{
    replaceVector(pivot, victim);
}

void CModelRendererModule::cache()
{
    if (model.getModelName()[0]) {
        DynamicString error;
        CStrList warnings;
        // A model that can't be loaded leaves the renderer drawing nothing.
        model.cache(error, warnings, true);
    }
    CVizarovevModule::cache();
}

void CModelRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance)
{
    // An unlit model is drawn in the first pass alone, while a lit one is drawn in each pass this
    // is called for.
    if (!isFirstPass(info->renderMode) && !lit)
        return;
    if (!model.isCached())
        return;
    SModelRenderOptions options;
    options.setDefaults();
    // The record is ignored, since every particle shows the same model. The instance transform is
    // set and restored around each draw, so particles don't build on each other's transforms.
    drawAtParticles(this, pivot, info, instance, [&](char*, const CMatrix& m, const CVector& origin) {
        CMini3D::instance(m, origin);
        model.render(*info, options);
        CMini3D::instanceRestore();
    });
}

void CModelRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance)
{
    box.empty();
    if (!model.isCached())
        return;
    PROFILE_ENTER(gTagModelBounds);
    // The shared model has one box, so it is fetched once and copied out for each particle.
    const CBoundingBox3D own = model.getBoundingBox();
    boxAtParticles(box, this, pivot, instance, [&](char*, CBoundingBox3D* out) {
        *out = own;
        return true;
    });
    // A box with nothing in it has its limits reversed, so it is kept from the validity check.
    if (!isEmpty(box))
        checkParticleBoundingBox(box, "CModelRendererModule::calculateBoundingBox - Invalid bounding box\n");
    PROFILE_EXIT(gTagModelBounds);
}

// ---- The deformable-model renderer ---------------------------------------------------------

CDeformableModelRendererModule::CDeformableModelRendererModule()
    : animationName("NULL"), pivot(&kVizarovevConstantZeroVector), lit(0)
{
    attribMask = (1u << eParticleAttrib_Position) | (1u << eParticleAttrib_Age) | (1u << eParticleAttrib_Lifetime) |
                 (1u << eParticleAttrib_Orientation) | (1u << eParticleAttrib_DeformableModelInstance);
    // The new hook readies a particle's instance and the postmove hook animates it, so both
    // processNew and processParticles depend on these flags.
    hookFlags = kHookPostmove | kHookNew;
    flags |= kFlagDraws;
}

CDeformableModelRendererModule::~CDeformableModelRendererModule() = default;

void CDeformableModelRendererModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    DynamicString name;
    readModelName(in, name);
    modelTemplate.setModelName(name);
    animationName.readBinary(in, -4);
    owner->readAndAssignVariableBinary(&pivot, in);
    readBinary(in, &lit);
}

void CDeformableModelRendererModule::removeVariablePointer(CVizarovevVariable* victim)
{
    replaceVector(pivot, victim);
}

void CDeformableModelRendererModule::cache()
{
    if (modelTemplate.getModelName()[0]) {
        DynamicString error;
        CStrList warnings;
        // render and calculateBoundingBox test the template's model pointer, so a failed load must
        // leave it null for the whole renderer to stay idle.
        if (!modelTemplate.cache(error, warnings, true))
            modelTemplate.setModelPtr(nullptr);
    }
    CVizarovevModule::cache();
}

void CDeformableModelRendererModule::processNew(CEffectInstance*, SParticleSystemInstance*, float, char* record)
{
    const char* name = modelTemplate.getModelName();
    if (!name[0])
        return;
    CDeformableModelInstance* own = particleModel(record);
    if (!own)
        return;
    own->setModelName(name);
    DynamicString error;
    CStrList warnings;
    if (!own->cache(error, warnings, true)) {
        // A particle whose model failed is skipped by the drawing.
        own->setModelPtr(nullptr);
        return;
    }
    // The skeleton is there to search once the instance has been cached, so this comes after the
    // load. A name it doesn't have gives a negative index, and the instance then keeps its model
    // without that animation.
    const int animation = own->getSkeletonPtr()->findAnimationByName(animationName, nullptr);
    if (animation >= 0)
        own->setAnimation(animation, 0.0f, -1.0f, 0);
}

void CDeformableModelRendererModule::processParticles(CEffectInstance*, SParticleSystemInstance* block, float* steps,
                                                      float*, char* first)
{
    const int size = getSystem()->particleSize;
    char* record = first;
    for (int p = 0; p < block->count; p++, record += size) {
        CDeformableModelInstance* own = particleModel(record);
        if (!own || !own->getModelPtr())
            continue;
        // Each particle has its own time step, indexed in record order. Advancing comes before
        // posing, so that the pose belongs to the new time.
        own->advance(steps[p]);
        own->poseToAnimation();
    }
}

void CDeformableModelRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance)
{
    if (!isFirstPass(info->renderMode) && !lit)
        return;
    if (!modelTemplate.getModelPtr())
        return;
    SDeformableModelRenderOptions options;
    options.setDefaults();
    drawAtParticles(this, pivot, info, instance, [&](char* record, const CMatrix& m, const CVector& origin) {
        CDeformableModelInstance* own = particleModel(record);
        if (!own || !own->getModelPtr())
            return;
        CMini3D::instance(m, origin);
        own->render(*info, options);
        CMini3D::instanceRestore();
    });
}

void CDeformableModelRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance)
{
    box.empty();
    if (!modelTemplate.getModelPtr())
        return;
    PROFILE_ENTER(gTagDeformableBounds);
    // Instances can be in different poses, so each one's box is asked for separately.
    boxAtParticles(box, this, pivot, instance, [&](char* record, CBoundingBox3D* out) {
        CDeformableModelInstance* own = particleModel(record);
        if (!own || !own->getModelPtr())
            return false;   // drawn by no one, so bounding nothing
        *out = own->getGoodBoundingBox();
        return true;
    });
    if (!isEmpty(box))
        checkParticleBoundingBox(box, "CDeformableModelRendererModule::calculateBoundingBox - Invalid bounding box\n");
    PROFILE_EXIT(gTagDeformableBounds);
}
