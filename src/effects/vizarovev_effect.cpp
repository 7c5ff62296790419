/*
 * Builds an effect from its binary record, runs its instances and queues them for drawing.
 * loadBinary makes the variables, frames and modules, and a refusal on the way ends the load;
 * cache then fixes the drawing order and counts the code inputs, which addToDisplayList and
 * setupEffectInstance depend on. The effect holds what its instances share, while age, placement,
 * module memory and code input values live in CEffectInstance. process moves an instance through
 * its states and updates its frames before its modules, addToDisplayList records the modules that
 * pass culling in a display list node, and effectRenderCallback draws from that record.
 */
#include "effects/vizarovev_effect.h"

#include <stdint.h>
#include <string.h>

#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "effects/particle_contact.h"
#include "effects/particle_models.h"
#include "effects/particle_modules.h"
#include "effects/particle_render.h"
#include "effects/particle_strip.h"
#include "effects/vizarovev_binary.h"
#include "effects/vizarovev_shapes.h"
#include "effects/vizarovev_variables.h"
#include "framework/asset_build_list.h"
#include "render/scene/display_list.h"
#include "world/baseview.h"

// Shared by the instances whose useEffectsHeap is set. CVizarovev::init gives it its block, so
// such an instance can't be started before that.
CGarbageHeap gVizarovevHeap;

// ---- The effect --------------------------------------------------------------------

CEffect::CEffect()
    : cached(false), heapFullSaid(false), defaultDuration(0.0f), sortBias(0.0f), moduleCount(0), codeInputCount(0), frames(this)
{
    flags = kFlagEffect;
    owner = this;
    for (CVizarovevModule*& m : modules)
        m = nullptr;
    // A count of -1 ends the list of used groups, so an effect that was not cached yet has nothing
    // to draw.
    for (SEffectRenderGroup& g : renderGroups)
        g.count = -1;
}

// The effect owns what is in variables; the shared constants a refused reference falls back on are
// not in that array and survive. The base destructor runs after this body, so a module's
// destructor must not read a variable or a frame: they are gone by then.
CEffect::~CEffect()
{
    for (int i = 0; i < variables.n(); i++)
        delete variables[i];
    variables.freeMemory();
    frames.removeAll();
    // The base deletes the module tree.
}

// Must follow a successful load, since the render order and the code input count are both taken
// from the loaded lists. The count starts from 0 again, so a second call gives the same answer.
// setupEffectInstance sizes each instance's input table by it.
void CEffect::cache()
{
    calculateRenderOrder();
    CVizarovevModule::cache();
    codeInputCount = 0;
    for (int i = 0; i < variables.n(); i++) {
        if (isVizarovevCodeInputType(variables[i]->type))
            codeInputCount++;
    }
    cached = true;
}

int CEffect::getMemorySizeInBytes() const
{
    // The variable array is counted by its reserved slots, not its used ones: 5 variables in an
    // array with room for 8 count 8 pointers here, and the 5 objects are added below.
    int bytes = (int)sizeof(*this) + (int)sizeof(CVizarovevVariable*) * variables.allocated;
    for (int i = 0; i < moduleCount; i++)
        bytes += modules[i]->getMemorySizeInBytes();
    for (int i = 0; i < variables.n(); i++)
        bytes += variables[i]->getMemorySizeInBytes();
    return bytes + frames.getMemorySizeInBytes();
}

// Makes the frames, the modules and the other variables forget the victim. The victim itself stays
// in variables and is not deleted here; that is left to the caller.
void CEffect::removeVariablePointer(CVizarovevVariable* victim)
{
    frames.removeVariablePointer(victim);
    for (int i = 0; i < moduleCount; i++)
        modules[i]->removeVariablePointer(victim);
    for (int i = 0; i < variables.n(); i++)
        variables[i]->removeVariablePointer(victim);
}

// The new variable belongs to the caller until it is added to variables, and its fields are not
// read yet. An unknown type is refused here, whereas createNewModule leaves the refusal to its
// caller.
CVizarovevVariable* CEffect::createNewVariable(u32 type)
{
    CVizarovevVariable* v = nullptr;
    switch (type) {
    case eVariableType_FloatConstant: v = new CFloatConstant(); break;
    case eVariableType_FloatRange: v = new CFloatRange(); break;
    case eVariableType_FloatVariance: v = new CFloatVariance(); break;
    case eVariableType_FloatGaussian: v = new CFloatGaussian(); break;
    case eVariableType_FloatDistribution: v = new CFloatDistribution(); break;
    case eVariableType_FloatDistributionCurve: v = new CFloatDistributionCurve(); break;
    case eVariableType_FloatCodeInput: v = new CFloatCodeInput(); break;
    case eVariableType_FloatConstantCurve: v = new CFloatConstantCurve(); break;
    case eVariableType_FloatRangeCurve: v = new CFloatRangeCurve(); break;
    case eVariableType_FloatVarianceCurve: v = new CFloatVarianceCurve(); break;
    case eVariableType_VectorConstant: v = new CVectorConstant(); break;
    case eVariableType_VectorRange: v = new CVectorRange(); break;
    case eVariableType_VectorBox: v = new CVectorBox(); break;
    case eVariableType_VectorPerturb: v = new CVectorPerturb(); break;
    case eVariableType_VectorSphere: v = new CVectorSphere(); break;
    case eVariableType_VectorCodeInput: v = new CVectorCodeInput(); break;
    case eVariableType_VectorOrientAndLength: v = new CVectorOrientAndLength(); break;
    case eVariableType_VectorLengthByTime: v = new CVectorLengthByTime(); break;
    case eVariableType_VectorByTime: v = new CVectorByTime(); break;
    case eVariableType_OrientConstant: v = new COrientConstant(); break;
    case eVariableType_OrientRandom: v = new COrientRandom(); break;
    case eVariableType_OrientVariance: v = new COrientVariance(); break;
    case eVariableType_OrientByTime: v = new COrientByTime(); break;
    case eVariableType_ColorConstant: v = new CColorConstant(); break;
    case eVariableType_ColorConstantCurve: v = new CColorConstantCurve(); break;
    case eVariableType_OrientCodeInput: v = new COrientCodeInput(); break;
    case eVariableType_ColorCodeInput: v = new CColorCodeInput(); break;
    case eVariableType_ColorHSLVariance: v = new CColorHSLVariance(); break;
    case eVariableType_ColorRange: v = new CColorRange(); break;
    default: break;
    }
    // A number that makes no variable is the file's damage.
    if (!v) {
        refuseVizarovevLoad("VIZAROVEV: Unknown variable type %u", type);
        return nullptr;
    }
    v->effect = this;
    return v;
}

// Null for an unknown type, without a refusal; loadModulesBinary reports it. The new module has
// its owner but no index and no parent yet, and the caller must put it in modules.
CVizarovevModule* CEffect::createNewModule(s32 type)
{
    CVizarovevModule* m = nullptr;
    switch (type) {
    case eModuleType_ParticleSystem: m = new CParticleSystem(); break;
    case eModuleType_Emitter: m = new CEmitterModule(); break;
    case eModuleType_InitialVelocity: m = new CInitialVelocityModule(); break;
    case eModuleType_InitialSize: m = new CInitialSizeModule(); break;
    case eModuleType_InitialOrientation: m = new CInitialOrientationModule(); break;
    case eModuleType_InitialRotationRate: m = new CInitialRotationRateModule(); break;
    case eModuleType_InitialColor: m = new CInitialColorModule(); break;
    case eModuleType_Lifetime: m = new CLifetimeModule(); break;
    case eModuleType_Acceleration: m = new CAccelerationModule(); break;
    case eModuleType_Drag: m = new CDragModule(); break;
    case eModuleType_Attraction: m = new CAttractionModule(); break;
    case eModuleType_SizeMultiplier: m = new CSizeMultiplierModule(); break;
    case eModuleType_ColorOverLife: m = new CColorModule(); break;
    case eModuleType_AnimatedTexture: m = new CAnimatedTextureModule(); break;
    case eModuleType_OrientWithVelocity: m = new COrientWithVelocityModule(); break;
    case eModuleType_QuadRenderer: m = new CQuadRendererModule(); break;
    case eModuleType_StripRenderer: m = new CStripRendererModule(); break;
    case eModuleType_ModelRenderer: m = new CModelRendererModule(); break;
    case eModuleType_DeformableModelRenderer: m = new CDeformableModelRendererModule(); break;
    case eModuleType_MetaEffect: m = new CMetaEffectModule(); break;
    case eModuleType_CollisionPlane: m = new CCollisionPlaneModule(); break;
    case eModuleType_Collision: m = new CCollisionModule(); break;
    case eModuleType_SkeletalEmitter: m = new CSkeletalEmitterModule(); break;
    case eModuleType_OrderedMeshEmitter: m = new COrderedMeshEmitterModule(); break;
    case eModuleType_SoundEffect: m = new CVizarovevSoundEffect(); break;
    case eModuleType_Region: m = new CVizarovevRegion(); break;
    case eModuleType_SphereShape: m = new CSphereShapeModule(); break;
    case eModuleType_BoxShape: m = new CBoxShapeModule(); break;
    case eModuleType_CylinderShape: m = new CCylinderShapeModule(); break;
    case eModuleType_ConeShape: m = new CConeShapeModule(); break;
    default: return nullptr;
    }
    m->owner = this;
    return m;
}

// Reads an index and answers the variable it names, never null. A baseType of 0 accepts a variable
// of whatever kind. If index 3 names a vector where a float is wanted, the load is refused and the
// caller gets the shared constant one instead of the vector.
CVizarovevVariable* CEffect::readVariableReference(CInStream& in, u32 baseType)
{
    s32 index = -1;   // a reference the data cut short names nothing
    readBinary(in, &index);
    CVizarovevVariable* v = findVizarovevVariable(this, index);
    if (!v)
        refuseVizarovevLoad("Variable with %d index not found in effect", index);
    else if (baseType != 0 && getVizarovevVariableBaseType(v->type) != baseType) {
        // Evaluated through another base, the variable would answer nonsense.
        const char* kind = baseType == eVariableType_FloatBase    ? "a float"
                           : baseType == eVariableType_VectorBase ? "a vector"
                           : baseType == eVariableType_OrientBase ? "an orientation"
                                                                  : "a colour";
        refuseVizarovevLoad("Variable with %d index not %s variable in effect", index, kind);
        v = nullptr;
    }
    if (v)
        return v;
    // A refused reference holds a shared constant of its kind: the effect is
    // thrown away, but nothing reads through a null or a wrong kind first.
    switch (baseType) {
    case eVariableType_VectorBase: return &kVizarovevConstantZeroVector;
    case eVariableType_OrientBase: return &kVizarovevConstantZeroOrient;
    case eVariableType_ColorBase: return &kVizarovevConstantWhiteColor;
    default: return &kVizarovevConstantOneFloat;
    }
}

void CEffect::readAndAssignVariableBinary(CVizarovevVariable** slot, CInStream& in)
{
    *slot = readVariableReference(in, 0);
}

// The static_cast in this and the next three overloads holds because readVariableReference checks
// the base type first and answers a constant of the same kind when the check fails.
void CEffect::readAndAssignVariableBinary(CFloatBase** slot, CInStream& in)
{
    *slot = static_cast<CFloatBase*>(readVariableReference(in, eVariableType_FloatBase));
}

void CEffect::readAndAssignVariableBinary(CVectorBase** slot, CInStream& in)
{
    *slot = static_cast<CVectorBase*>(readVariableReference(in, eVariableType_VectorBase));
}

void CEffect::readAndAssignVariableBinary(COrientBase** slot, CInStream& in)
{
    *slot = static_cast<COrientBase*>(readVariableReference(in, eVariableType_OrientBase));
}

void CEffect::readAndAssignVariableBinary(CColorBase** slot, CInStream& in)
{
    *slot = static_cast<CColorBase*>(readVariableReference(in, eVariableType_ColorBase));
}

void CEffect::loadVariablesBinary(CInStream& in)
{
    u32 count = 0;
    readBinary(in, &count);
    // Each variable takes at least its 4-byte type word, so this bounds the count before the loop.
    // The result is not needed: a count that can't fit sets the refusal, which the loop condition
    // tests, and a stream that can't tell its length is simply read on.
    checkVizarovevCount(in, count, 4, "CEffect variables");
    for (u32 i = 0; i < count && !isVizarovevLoadRefused(); i++) {
        u32 type = 0;
        readBinary(in, &type);
        CVizarovevVariable* v = createNewVariable(type);
        if (v)
            variables.add(v);
    }
    // Every variable exists before any record is read, so a record may name
    // one that comes later.
    for (int i = 0; i < variables.n() && !isVizarovevLoadRefused(); i++)
        variables[i]->loadBinary(in);
}

// Fills the fixed modules array in two passes, types first and records second. After an unknown
// type the modules made so far stay in the array, where discardModules finds and frees them. A
// module's index here is also its slot in each instance's moduleMemory, so it must stay the same
// while instances exist.
void CEffect::loadModulesBinary(CInStream& in)
{
    u32 count = 0;
    readBinary(in, &count);
    if (count > kMaxModules) {
        refuseVizarovevLoad("VIZAROVEV: %u modules in effect (at most %d)", count, (int)kMaxModules);
        return;
    }
    for (u32 i = 0; i < count; i++) {
        s32 type = -1;
        readBinary(in, &type);
        CVizarovevModule* m = createNewModule(type);
        if (!m) {
            refuseVizarovevLoad("VIZAROVEV: Unknown module type %d", type);
            return;
        }
        m->moduleIndex = moduleCount;
        modules[moduleCount++] = m;
    }
    // Every module knows its index before any record is read, so that a
    // record's complaint about a module later in the list can name it.
    for (int i = 0; i < moduleCount && !isVizarovevLoadRefused(); i++)
        modules[i]->loadBinary(in);
}

// On failure the effect is left without a usable module list and must be deleted, not cached; its
// variables and frames stay until the destructor.
bool CEffect::loadBinary(CInStream& in, String& error)
{
    clearVizarovevLoadRefusal();
    readEffectBinary(in);
    if (!isVizarovevLoadRefused())
        return true;
    // The reason must be taken before the clear, because getVizarovevLoadRefusal points into the
    // very buffer that the clear empties.
    error = getVizarovevLoadRefusal();
    clearVizarovevLoadRefusal();
    discardModules();
    return false;
}

// The reading order is the file's order and can't be changed. It also serves the references:
// frames and modules name variables by index, so the variables must exist first, and the effect's
// own module record follows the list of modules. Each stage is checked before the next, so nothing
// is built on a refused one.
void CEffect::readEffectBinary(CInStream& in)
{
    u32 version = 0;
    readBinary(in, &version);
    if (version != kVersion) {
        refuseVizarovevLoad("Invalid effect version %d.  Current version is %d.", (int)version, (int)kVersion);
        return;
    }
    if (!readPastAssetBuildDependencyList(in)) {
        refuseVizarovevLoad("Corrupt skipping asset build dependency list");
        return;
    }
    readBinary(in, &defaultDuration);
    readBinary(in, &sortBias);
    loadVariablesBinary(in);
    if (isVizarovevLoadRefused())
        return;
    frames.loadBinary(in);
    if (isVizarovevLoadRefused())
        return;
    // Every processed frame writes frame 0: an effect without one can't run.
    if (frames.getFrameCount() == 0) {
        refuseVizarovevLoad("VIZAROVEV: Effect has no reference frame");
        return;
    }
    loadModulesBinary(in);
    if (isVizarovevLoadRefused())
        return;
    CVizarovevModule::loadBinary(in);
    if (isVizarovevLoadRefused())
        return;
    // Set after the effect's own record is read, so frame 0 stands whatever frame that record
    // named. The tree check must also wait until here, when the parents are linked.
    frame = frames.frames[0];
    checkParticleTree();
}

void CEffect::discardModules()
{
    // The modules outside the effect's own tree (the roots of a list whose
    // effect record was never read, or was refused) are deleted here; the
    // tree's own go with the effect. Roots are found before any is deleted:
    // deleting one frees its children.
    CVizarovevModule* roots[kMaxModules];
    int n = 0;
    for (int i = 0; i < moduleCount; i++)
        if (!modules[i]->parent)
            roots[n++] = modules[i];
    for (int i = 0; i < n; i++)
        delete roots[i];
    // The pointers are cleared because some now dangle. Modules in the effect's own tree are still
    // alive, but from here on they are reached through the tree alone.
    for (int i = 0; i < moduleCount; i++)
        modules[i] = nullptr;
    moduleCount = 0;
}

// The particle sub-modules read their system's layout through their parent:
// every child of a particle system is one, and each has a system as parent.
void CEffect::checkParticleTree() const
{
    for (int i = 0; i < moduleCount; i++) {
        const CVizarovevModule* m = modules[i];
        const bool sub = (m->flags & kFlagParticleModule) != 0;
        const bool inSystem = m->parent && m->parent->getType() == eModuleType_ParticleSystem;
        // The two must agree. A particle module directly under the effect gives true against false
        // and is refused, and so is an ordinary module under a particle system. The direct parent
        // is what counts, and the first mismatch ends the check.
        if (sub != inSystem) {
            refuseVizarovevLoad(sub ? "VIZAROVEV: Particle module %d is not the child of a particle system"
                                    : "VIZAROVEV: Module %d is the child of a particle system but no particle module",
                                i);
            return;
        }
    }
}

// Sorts the drawing modules by renderKey and puts each run of equal keys in one group. Modules 0
// to 3 with keys 5, 2, 5, 2 sort to 1, 3, 0, 2, which gives group 0 with modules 1 and 3 and group
// 1 with modules 0 and 2. Groups are drawn in this order; within a group addToDisplayList sorts by
// distance for each view.
void CEffect::calculateRenderOrder()
{
    struct SDrawing {
        s32 key;
        int index;
    };
    SDrawing drawing[kMaxModules];
    int n = 0;
    for (int i = 0; i < moduleCount; i++) {
        if (modules[i]->flags & kFlagDraws)
            drawing[n++] = { modules[i]->renderKey, i };
    }
    // Insertion sort: stable, so equal keys keep module order.
    for (int i = 1; i < n; i++) {
        const SDrawing d = drawing[i];
        int j = i;
        for (; j > 0 && drawing[j - 1].key > d.key; j--)
            drawing[j] = drawing[j - 1];
        drawing[j] = d;
    }

    for (SEffectRenderGroup& g : renderGroups)
        g.count = -1;
    int groups = 0;
    for (int i = 0; i < n; i++) {
        if (i == 0 || drawing[i].key != drawing[i - 1].key) {
            // With the groups used up the modules still to come are in no group and are not drawn.
            // A full group below is milder: it loses its surplus modules, but the next key still
            // opens its own group.
            if (groups == kMaxRenderGroups) {
                debugPrintf("Too many render groups\n");
                break;
            }
            renderGroups[groups++].count = 0;
        }
        SEffectRenderGroup& g = renderGroups[groups - 1];
        if (g.count == SEffectRenderGroup::kMaxModules) {
            debugPrintf("Too many modules in render group\n");
            continue;
        }
        g.modules[g.count++] = drawing[i].index;
    }
}

// Decides whether a released instance may end. Just enabled particle systems count, so a disabled
// system or a module of another type doesn't keep the instance alive.
bool CEffect::hasLiveParticles(CEffectInstance* instance) const
{
    for (int i = 0; i < moduleCount; i++) {
        const CVizarovevModule* m = modules[i];
        if (m->getType() == eModuleType_ParticleSystem && m->enabled && m->getParticleCount(instance) > 0)
            return true;
    }
    return false;
}

// Advances one instance by dt seconds. A hibernating instance returns at once, so its age stands
// still until it is woken. With a duration of 2 the instance is Released in the frame its age
// reaches 2, is still processed in that frame, and turns Inactive in a later frame that finds no
// live particles. A duration of 0 never releases it.
void CEffect::process(float dt, CEffectInstance* instance)
{
    if (instance->state == eEffectInstance_Inactive || instance->state == eEffectInstance_Hibernating)
        return;
    instance->age += dt;
    if (instance->state == eEffectInstance_Released && !hasLiveParticles(instance)) {
        instance->state = eEffectInstance_Inactive;
        return;
    }
    // A released instance first looks for particles in the next frame.
    if (instance->duration > 0.0f && instance->age >= instance->duration)
        instance->state = eEffectInstance_Released;
    // The attachment comes first because the frames are computed from the instance's position and
    // orientation, and the modules come last because they work in those frames. Another order
    // would leave the effect a frame behind what it follows.
    processAttachment(instance);
    // Frame 0 is the effect frame: the instance's placement.
    frames.computeAllXForms(instance->age, instance);
    CVizarovevModule::process(dt, instance);
}

// Copies the placement of what the instance follows. The pointers are read again at each call, so
// what they point at must outlive the attachment or be detached first. When a bone or tag can't be
// found, the instance keeps its last placement.
void CEffect::processAttachment(CEffectInstance* instance)
{
    if (instance->attachKind == eEffectAttach_PositionAndOrientation) {
        if (instance->attachPosition)
            instance->position = *instance->attachPosition;
        if (instance->attachOrientation)
            instance->orientation = *instance->attachOrientation;
        return;
    }
    if (instance->attachKind == eEffectAttach_DeformableModelBones && instance->attachModel &&
        instance->attachPosition && instance->attachOrientation) {
        instance->position = *instance->attachPosition;
        instance->orientation = *instance->attachOrientation;
        return;
    }
    if (instance->attachKind != eEffectAttach_DeformableModel || !instance->attachModel ||
        !instance->attachPosition || !instance->attachOrientation)
        return;
    CDeformableModelInstance* model = const_cast<CDeformableModelInstance*>(instance->attachModel);
    CXForm t;
    // A bone index of -1 means the attachment is by tag. The bone is checked against the skeleton
    // at each call, before its matrix is asked for.
    if (instance->attachBone != -1) {
        const CSkeleton* skeleton = model->getSkeletonPtr();
        if (!skeleton || instance->attachBone >= skeleton->getBoneCount())
            return;
        t = model->getOneMatrix(instance->attachBone);
    } else if (!model->getTagToBodyMatrix(instance->attachTag, &t, nullptr, 0)) {
        debugPrintf("VIZAROVEV: Can't find tag '%s' in model '%s' to which effect '%s' is attached\n",
                    instance->attachTag, model->getModelPtr() ? model->getModelPtr()->getName() : "",
                    (const char*)effectName);
        return;
    }
    // Scale is taken out before the rotation is extracted, so that a scaled bone doesn't scale the
    // effect's orientation.
    t.noScale();
    CMatrix r;
    t.extractDirMatrix_L2P(&r);
    const CMatrix& m = *instance->attachOrientation;
    // The bone's offset is in the model's own axes and is turned by the model's orientation before
    // it is added. For an unturned model at (10, 0, 0) with the bone at (0, 0, 2) the effect
    // stands at (10, 0, 2).
    instance->position = *instance->attachPosition + m.xformB2I(t.extractTrans());
    matrixConcatonate(&instance->orientation, m, r);
}

// Puts the module into the group copy, farthest first; a module as far as
// earlier ones goes after them.
static void insertByDistance(SEffectDrawGroup& group, int module, float distance)
{
    // Shifts nearer entries up from the end until the place is found. Inserting 4 into 9, 4, 1
    // moves just the 1, because the test is strict, and gives 9, 4, 4, 1. The distances are
    // squared, which leaves the order the same. The room in the group is not checked here.
    int at = group.count;
    while (at > 0 && group.distances[at - 1] < distance) {
        group.modules[at] = group.modules[at - 1];
        group.distances[at] = group.distances[at - 1];
        at--;
    }
    group.modules[at] = module;
    group.distances[at] = distance;
    group.count++;
}

// One inverted axis makes the box empty, as in a box that was emptied and had nothing added. A
// flat box or a single point, where min equals max, is not empty.
static bool isEmptyBox(const CBoundingBox3D& box)
{
    return box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z;
}

// Culls the modules one by one, collects the survivors into a draw record by group and adds a
// single node for all of them. Besides drawing, this is where an instance goes into hibernation
// and comes out of it, so the call changes the instance's state and bounds.
void CEffect::addToDisplayList(CDisplayList& list, CEffectInstance* instance)
{
    if (!enabled)
        return;
    if (instance->state == eEffectInstance_Hibernating) {
        // The bounds tested are those of the call that put the instance to sleep, as nothing has
        // moved it since. Once they pass, it is Active again and goes on to be added in this same
        // call.
        if (!(list.checkBox(instance->bounds, eDLNodeHasTransparent) & eDLNodeHasTransparent))
            return;
        instance->state = eEffectInstance_Active;
    }

    SEffectDrawRecord record;
    record.effect = this;
    record.instance = instance;
    // Two boxes are built. The instance's bounds take each module box that isn't empty, culled or
    // not, so that a sleeping instance can be found again; total takes just the boxes that pass
    // and becomes the node's box.
    instance->bounds.empty();
    CBoundingBox3D total;
    total.empty();
    u32 nodeFlags = 0x2042;
    const CBaseView* view = CBaseView::fromScene(list.view);
    // Without a base view the distances are measured from the world origin, which still gives a
    // fixed order.
    const CVector eye = view ? view->position : CVector(0.0f, 0.0f, 0.0f);
    int groups = 0;
    for (; groups < kMaxRenderGroups && renderGroups[groups].count >= 0; groups++) {
        const SEffectRenderGroup& group = renderGroups[groups];
        SEffectDrawGroup& copy = record.groups[groups];
        copy.count = 0;
        for (int i = 0; i < group.count; i++) {
            CVizarovevModule* m = modules[group.modules[i]];
            if (!m->enabled)
                continue;
            CBoundingBox3D box;
            m->calculateBoundingBox(box, instance);
            if (isEmptyBox(box))
                continue;
            instance->bounds.add(box);
            const u32 flags = m->getDisplayListFlags();
            if (!(list.checkBox(box, (int)flags) & eDLNodeKeepMask))
                continue;
            total.add(box);
            // One module without eDLNodeAllUnlit takes that flag from the whole node, while one
            // module with bit 0x80 is enough to set that bit.
            if (!(flags & eDLNodeAllUnlit))
                nodeFlags &= ~(u32)eDLNodeAllUnlit;
            nodeFlags |= flags & 0x80;
            insertByDistance(copy, group.modules[i], box.distanceSqToPoint(eye));
        }
    }
    // Ends the record for effectRenderCallback. A record with all kMaxRenderGroups in use has no
    // room for the mark, so the reader must test the group number as well.
    if (groups < kMaxRenderGroups)
        record.groups[groups].count = -1;

    if (isEmptyBox(total)) {
        // Hibernation is for an effect that runs without end and that nothing outside can change.
        // The duration tested is the effect's default, not the instance's own. An attached
        // instance could move into view, and one with code inputs could be changed by its owner,
        // so both stay awake, as does one whose position is still within the view test.
        if (defaultDuration == 0.0f && instance->state == eEffectInstance_Active &&
            !list.checkSphere(instance->position, 1.0f, eDLNodeHasTransparent) &&
            instance->attachKind == eEffectAttach_None && codeInputCount == 0)
            instance->state = eEffectInstance_Hibernating;
        return;
    }
    CDisplayListNode* node =
        list.addNodeNoTrivialReject(total, effectRenderCallback, (int)nodeFlags, (int)sizeof(record), &record);
    if (!node)
        return;
    // The effect's bias is set before the callback runs, so the callback sees a finished node and
    // may replace the bias. The callback isn't called when no node was added.
    node->sortBias = sortBias;
    if (instance->setupCallback)
        instance->setupCallback(list, node, instance->setupCallbackData);
}

// Draws the recorded modules group by group, farthest first within a group. The record holds
// module indices and pointers to the effect and the instance, so both must still exist when the
// list is drawn.
void effectRenderCallback(SDisplayListCallbackInfo* info)
{
    const SEffectDrawRecord* record = (const SEffectDrawRecord*)info->node->userData;
    for (int g = 0; g < CEffect::kMaxRenderGroups && record->groups[g].count >= 0; g++) {
        const SEffectDrawGroup& group = record->groups[g];
        for (int i = 0; i < group.count; i++) {
            CVizarovevModule* m = record->effect->getModuleFromIndex(group.modules[i]);
            // Enabled is tested again because a module may be switched off between adding and
            // drawing. The parent is tested too, so switching off a particle system stops its
            // renderers.
            if (m && m->enabled && (!m->parent || m->parent->enabled))
                m->render(info, record->instance);
        }
    }
}

CVizarovevModule* CEffect::getModuleFromIndex(int index) const
{
    return index >= 0 && index < moduleCount ? modules[index] : nullptr;
}

// Prepares a new instance: module memory first, then the frame instances, then the table of code
// inputs. False means the start failed; what was already allocated stays with the instance and is
// given back by releaseMemory. The effect must be cached by now, since codeInputCount is 0 before
// that and no table would be made.
bool CEffect::setupEffectInstance(CEffectInstance* instance)
{
    for (int i = 0; i < moduleCount; i++) {
        if (!modules[i]->setupInstance(instance))
            return false;
    }
    if (!instance->frameInstances.setFrameInstanceCount(frames.getFrameCount(), instance)) {
        debugPrintf("VIZAROVEV: Failed to set frame instance count of %d! (max is %d)\n", frames.getFrameCount(),
                    (int)SZfaFrameInstanceArray::kMaxFrameInstances);
        return false;
    }
    for (int i = 0; i < instance->frameInstances.getCount(); i++)
        instance->frameInstances.getFrameInstance(i)->owner = instance;

    if (codeInputCount > 0) {
        SCodeInputRecord* table =
            (SCodeInputRecord*)instance->allocInstanceMemory(codeInputCount * (int)sizeof(SCodeInputRecord));
        // The table is the one allocation of a start whose failure the
        // system never checked; here it fails the start like the others.
        if (!table)
            return false;
        int n = 0;
        // The table lists the code inputs in variable order. For a constant, a float input, a
        // range and a colour input the count is 2: entry 0 is the float and entry 1 the colour.
        // The test on n keeps the loop inside the table.
        for (int i = 0; i < variables.n() && n < codeInputCount; i++) {
            const CVizarovevVariable* v = variables[i];
            if (!isVizarovevCodeInputType(v->type))
                continue;
            SCodeInputRecord& r = table[n++];
            // The block comes raw from the heap, so each record is zeroed before its variable and
            // default go in.
            memset(&r, 0, sizeof(r));
            r.variable = v;
            switch (v->type) {
            case eVariableType_FloatCodeInput: r.number = static_cast<const CFloatCodeInput*>(v)->defaultValue; break;
            case eVariableType_VectorCodeInput: r.vector = static_cast<const CVectorCodeInput*>(v)->defaultValue; break;
            case eVariableType_OrientCodeInput: r.angles = static_cast<const COrientCodeInput*>(v)->defaultValue; break;
            default: r.colour = static_cast<const CColorCodeInput*>(v)->defaultValue; break;
            }
        }
        instance->codeInputs = table;
        instance->codeInputCount = n;
    }
    return true;
}

// ---- The instance ------------------------------------------------------------------

CEffectInstance::CEffectInstance()
    : serial(0), group(0), effect(nullptr), codeInputs(nullptr), codeInputCount(0)
{
    // reset starts by releasing memory, so what releaseMemory reads must be in order before the
    // call: the initialiser list sets effect and codeInputs to null, which makes that first
    // release do nothing with them.
    for (void*& m : moduleMemory)
        m = nullptr;
    reset();
}

CEffectInstance::~CEffectInstance()
{
    // A valid handle's serial is at least 1, so with 0 here no handle matches the instance while
    // it is being taken apart.
    serial = 0;
    releaseMemory();
}

// Every module of the effect gets killInstance, also one whose setupInstance was never reached in
// a failed start, so killInstance must cope with a module that has no memory. The effect must
// still exist at this point, which is why instances end before their effects are deleted.
void CEffectInstance::releaseMemory()
{
    if (effect) {
        for (int i = 0; i < effect->getModuleCount(); i++)
            effect->getModuleFromIndex(i)->killInstance(this);
    }
    if (codeInputs)
        freeInstanceMemory(codeInputs);
    codeInputs = nullptr;
    codeInputCount = 0;
    frameInstances.reset();
}

void CEffectInstance::reset()
{
    // Must come first: the release needs the old effect to find the modules and the old
    // useEffectsHeap to know which heap the blocks came from. Both are overwritten below.
    releaseMemory();
    serial = 0;
    group = 0;
    effect = nullptr;
    for (void*& m : moduleMemory)
        m = nullptr;
    position = CVector(0.0f, 0.0f, 0.0f);
    orientation.identity();
    age = 0.0f;
    duration = 0.0f;
    state = eEffectInstance_Inactive;
    attachKind = eEffectAttach_None;
    attachPosition = nullptr;
    attachOrientation = nullptr;
    attachModel = nullptr;
    attachBone = -1;
    attachTag[0] = 0;
    bounds.empty();
    setupCallback = nullptr;
    setupCallbackData = nullptr;
    useEffectsHeap = true;
}

// The two heaps fail differently. A full effects heap answers null, which the caller must handle,
// while running out of ordinary memory is fatal and doesn't come back as null.
void* CEffectInstance::allocInstanceMemory(int size)
{
    if (useEffectsHeap)
        return (void*)(uintptr_t)gVizarovevHeap.allocMemory(size);
    void* block = ourMalloc(size);
    if (!block)
        GTFO("CEffectInstance::allocInstanceMemory - Out of memory trying to allocate %d bytes", size);
    return block;
}

void CEffectInstance::freeInstanceMemory(void* block)
{
    // The block goes to the heap that useEffectsHeap names now, so the flag must not change while
    // the instance holds memory.
    if (useEffectsHeap)
        gVizarovevHeap.freeMemory((unsigned)(uintptr_t)block);
    else
        ourFree(block);
}

void* CEffectInstance::reallocInstanceMemory(void* block, int oldSize, int newSize)
{
    if (!useEffectsHeap) {
        void* grown = ourRealloc(block, newSize);
        if (!grown)
            GTFO("CEffectInstance::reallocInstanceMemory - Out of memory trying to reallocate %d bytes", newSize);
        return grown;
    }
    // The effects heap has no growing in place, so the old and new blocks exist together for a
    // moment: going from 256 to 384 bytes needs 384 free while the 256 are still held, and copies
    // 256. On failure null is returned and the old block is untouched and still the caller's.
    void* grown = allocInstanceMemory(newSize);
    if (!grown)
        return nullptr;
    if (block) {
        memcpy(grown, block, (size_t)(oldSize < newSize ? oldSize : newSize));
        freeInstanceMemory(block);
    }
    return grown;
}

int CEffectInstance::getInstanceMemoryUsed() const
{
    int bytes = frameInstances.getInstanceMemoryUsed();
    if (effect) {
        // Adds up what each module reports for this instance. The cast is needed because the
        // modules take a non-const instance.
        for (int i = 0; i < effect->getModuleCount(); i++)
            bytes += effect->getModuleFromIndex(i)->getInstanceMemoryUsed(const_cast<CEffectInstance*>(this));
    }
    return bytes;
}

void* CEffectInstance::getModuleMemory(int moduleIndex) const
{
    return moduleIndex >= 0 && moduleIndex < kMaxModules ? moduleMemory[moduleIndex] : nullptr;
}

void CEffectInstance::setModuleMemory(int moduleIndex, void* memory)
{
    // An index outside the array is ignored, so the caller keeps the memory in that case and must
    // free it. getModuleMemory answers null for the same indices.
    if (moduleIndex >= 0 && moduleIndex < kMaxModules)
        moduleMemory[moduleIndex] = memory;
}

SZfaFrameInstance* CEffectInstance::getFrameInstance(const CVizarovevModule* module) const
{
    // Frame instances are found by the index of the module's frame in the effect, so the instance
    // must have been set up from the same effect. A module without a frame gets null.
    return module->frame ? frameInstances.getFrameInstance(module->frame->getFrameIndex()) : nullptr;
}

const SCodeInputRecord* CEffectInstance::findCodeInput(const CVizarovevVariable* input) const
{
    // Matches by the variable's address, not by name or value. The table is small and in variable
    // order, so it is searched from the start; null means the variable is no code input of this
    // instance's effect.
    for (int i = 0; i < codeInputCount; i++) {
        if (codeInputs[i].variable == input)
            return &codeInputs[i];
    }
    return nullptr;
}

float CEffectInstance::getCodeInputValue(const CFloatCodeInput* input) const
{
    const SCodeInputRecord* r = findCodeInput(input);
    // A missing input reads as 0, not as the variable's defaultValue; the default is copied into
    // the table once, at setup. The vector and angle versions below fall back on zeros in the same
    // way.
    return r ? r->number : 0.0f;
}

CVector CEffectInstance::getCodeInputValue(const CVectorCodeInput* input) const
{
    const SCodeInputRecord* r = findCodeInput(input);
    return r ? r->vector : CVector(0.0f, 0.0f, 0.0f);
}

CEulerAngles CEffectInstance::getCodeInputValue(const COrientCodeInput* input) const
{
    const SCodeInputRecord* r = findCodeInput(input);
    return r ? r->angles : CEulerAngles(0.0f, 0.0f, 0.0f);
}

u32 CEffectInstance::getCodeInputValue(const CColorCodeInput* input) const
{
    const SCodeInputRecord* r = findCodeInput(input);
    // The fallback here has every bit set instead of zeros, in line with the white constant that
    // stands in for a refused colour reference.
    return r ? r->colour : 0xFFFFFFFFu;
}
