/*
 * Implements the modules a particle system is built from: emitters, initial values, forces and
 * changes over a particle's life. Each module names the record attributes it needs in attribMask
 * and the moments it is called at in hookFlags, and its methods then read and write particle
 * records in place. Settings are variables read from the effect's file, and they fall back to
 * shared constants when a variable is removed. Several modules split their work into beginRuns,
 * which works out the frame's values, and a const processRun, which applies them to a stretch of
 * records. Emitters also keep state for each effect instance, through which processEmission passes
 * the emission time to processNew.
 */
#include "effects/particle_modules.h"

#include <math.h>
#include <string.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "animation/dfm_instance.h"
#include "animation/skeleton.h"
#include "console/host_cpu.h"
#include "core/io/woxstream.h"
#include "core/math/quat.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/strlist.h"
#include "effects/vizarovev_binary.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_shapes.h"
#include "effects/vizarovev_variables.h"
#include "render/resources/model_cache.h"

static ProfileTag gTagAcceleration("CParticleSystem_CAccelerationModule_processParticles");
static ProfileTag gTagDrag("CParticleSystem_CDragModule_processParticles");
static ProfileTag gTagSize("CParticleSystem_CSizeMultiplierModule_processParticles");
static ProfileTag gTagColour("CParticleSystem_CColorModule_processParticles");
static ProfileTag gTagAnimated("CParticleSystem_CAnimatedTextureModule_processParticles");

namespace {

// Puts a typed constant in place of a variable that is going away, so a slot is never left
// pointing at it. Slot and constant must have the same static type for T to be deduced, hence the
// casts at the calls.
template <typename T>
void replaceVariable(T*& slot, CVizarovevVariable* victim, T* constant)
{
    if ((CVizarovevVariable*)slot == victim)
        slot = constant;
}

// The block of the instance again, after a call that may have moved it.
SParticleSystemInstance* blockOf(CEffectInstance* instance, const CParticleSystem* system)
{
    return system->getBlock(instance);
}

// Inside the linked region, when there is one.
bool passesRegion(const CVizarovevModule* module, CEffectInstance* instance, const CVector& local,
                  const CXForm& systemToWorld)
{
    if (!module->linkedModule || module->linkedModule->getType() != eModuleType_Region)
        return true;
    return ((const CVizarovevRegion*)module->linkedModule)->containsPoint(instance, local * systemToWorld);
}

// Serves two purposes: in cache() it asks for the position that the region test reads, and in the
// passes a non-zero result means that there is a region to test.
u32 regionMask(const CVizarovevModule* module)
{
    return module->linkedModule && module->linkedModule->getType() == eModuleType_Region
               ? 1u << eParticleAttrib_Position
               : 0u;
}

} // namespace

// A module without a frame in this instance counts as sitting at the world's origin, unrotated.
// The result is a reference, into the instance when there is a frame.
const CXForm& particleFrameLocalToWorld(CEffectInstance* instance, const CVizarovevModule* module)
{
    const SZfaFrameInstance* f = instance->getFrameInstance(module);
    return f ? f->localToWorld : kXFormIdentity;
}

const CXForm& particleFrameWorldToLocal(CEffectInstance* instance, const CVizarovevModule* module)
{
    const SZfaFrameInstance* f = instance->getFrameInstance(module);
    return f ? f->worldToLocal : kXFormIdentity;
}

// ---- Emitters ------------------------------------------------------------------------------

CEmitterModuleBase::CEmitterModuleBase()
{
    attribMask = 0x13;
    hookFlags = kHookEmission | kHookNew;
    settings.emitAlongNormal = true;
    // The variables start at shared constants and not at null, so they can be read even before a
    // file has been loaded.
    settings.normalSpeed = &kVizarovevConstantOneFloat;
    settings.rate = &kVizarovevConstantOneFloat;
    settings.burst = false;
    settings.burstCount = &kVizarovevConstantOneFloat;
    settings.burstInterval = &kVizarovevConstantOneFloat;
}

void CEmitterModuleBase::loadSettings(CInStream& in)
{
    // The order of these reads is the order in the file. Both emitter types that call this go on
    // reading their own fields right after it, or end with it.
    readVizarovevFlag(in, &settings.emitAlongNormal);
    owner->readAndAssignVariableBinary(&settings.normalSpeed, in);
    owner->readAndAssignVariableBinary(&settings.rate, in);
    readVizarovevFlag(in, &settings.burst);
    owner->readAndAssignVariableBinary(&settings.burstCount, in);
    owner->readAndAssignVariableBinary(&settings.burstInterval, in);
}

void CEmitterModuleBase::removeVariablePointer(CVizarovevVariable* victim)
{
    // Held as a CFloatBase pointer so that replaceVariable sees one type for the slot and the
    // constant.
    CFloatBase* one = &kVizarovevConstantOneFloat;
    replaceVariable(settings.normalSpeed, victim, one);
    replaceVariable(settings.rate, victim, one);
    replaceVariable(settings.burstCount, victim, one);
    replaceVariable(settings.burstInterval, victim, one);
}

// Reserves an emitter's state for one effect instance. bytes may exceed SEmitterInstance, for a
// module that keeps more behind it, and the whole of it is cleared.
static bool setupEmitterInstance(CEffectInstance* instance, int moduleIndex, int bytes)
{
    SEmitterInstance* data = (SEmitterInstance*)instance->allocInstanceMemory(bytes);
    // Stored even when null: processEmission and processNew look the memory up again and do
    // nothing without it.
    instance->setModuleMemory(moduleIndex, data);
    if (!data)
        return false;
    memset(data, 0, (size_t)bytes);
    // A marker and not a time: it tells the first processEmission to start its clock at 0 and to
    // take the emitter's present place as its previous one.
    data->sinceEmission = (float)SEmitterInstance::kNotStarted;
    data->previous = kXFormIdentity;
    data->current = kXFormIdentity;
    return true;
}

CEmitterModule::CEmitterModule() {}

int CEmitterModule::getMemorySizeInBytes() const
{
    return (int)sizeof(*this) + (shape ? shape->getMemorySizeInBytes() : 0);
}

bool CEmitterModule::setupInstance(CEffectInstance* instance)
{
    return setupEmitterInstance(instance, moduleIndex, (int)sizeof(SEmitterInstance));
}

void CEmitterModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    // Every particle starts at a point of the shape.
    if (!shape && !isVizarovevLoadRefused())
        refuseVizarovevLoad("VIZAROVEV: Emitter module %d has no shape", moduleIndex);
    if (isVizarovevLoadRefused())
        return;
    loadSettings(in);
}

// Works out how many particles are due in this step and the moment of each. Each moment goes into
// emissionTime before addParticle, because processNew reads it from there to place the particle
// and set its age.
void CEmitterModule::processEmission(CEffectInstance* instance, SParticleSystemInstance* block, float dt)
{
    SEmitterInstance* data = (SEmitterInstance*)instance->getModuleMemory(moduleIndex);
    CParticleSystem* system = getSystem();
    if (!data)
        return;
    // An exact comparison works because the very same converted constant was stored at setup.
    const bool first = data->sinceEmission == (float)SEmitterInstance::kNotStarted;
    if (first) {
        data->sinceEmission = 0.0f;
        data->burstInterval = 0.0f;
    }
    // Takes emitter space to world and then into the particle system's space, in which the records
    // hold their positions. On the first call previous is set to the same, so the first particles
    // aren't strung out from the identity transform.
    data->current = particleFrameLocalToWorld(instance, this) * particleFrameWorldToLocal(instance, system);
    if (first)
        data->previous = data->current;

    if (settings.burst) {
        // b is the last burst's moment counted from the start of this step, so it is negative for
        // one in an earlier step. With an interval of 0.04 and a first step of 0.1, bursts fall at
        // 0, 0.04 and 0.08, leaving 0.02; the next step starts with b = -0.02 and bursts at 0.02.
        float b = -data->sinceEmission;
        // A frame holds only the bursts that fit its elapsed time, and never
        // more than kMaxBurstsPerFrame: an interval far below a frame (or
        // below the float time's resolution, where the next moment equals
        // the last) would otherwise keep the loop going for ever. The time
        // owed beyond them is dropped, as a non-positive interval drops it.
        for (int bursts = 0;; bursts++) {
            data->sinceEmission = dt - b;
            if (data->sinceEmission < data->burstInterval)
                break;
            // The first turn is let through without progress, since a new emitter starts with an
            // interval of 0 and so bursts at once.
            if (bursts == kMaxBurstsPerFrame || (bursts > 0 && !(b + data->burstInterval > b))) {
                data->sinceEmission = 0.0f;
                break;
            }
            data->emissionTime = b + data->burstInterval;
            // Asked again for each burst, so a varying interval can give uneven gaps. A result
            // that isn't above 0 ends the step before this burst adds its particles.
            data->burstInterval = settings.burstInterval->get(instance->age, instance);
            if (!(data->burstInterval > 0.0f)) {   // not a number is no interval either
                data->sinceEmission = 0.0f;
                break;
            }
            // The limit is the largest float below 2 to the 31st; converting anything larger to
            // int would be undefined. A count that is negative or not a number gives 0.
            const float count = settings.burstCount->get(instance->age, instance);
            // A count beyond any block is as many as the block will take.
            const int k = count >= 2147483520.0f ? 0x7FFFFFFF : count > 0.0f ? (int)count : 0;
            for (int j = 0; j < k; j++) {
                // The block is fetched again for each particle, because adding one may move it and
                // the block parameter would then be stale. A null answer ends this burst.
                if (!system->addParticle(instance, blockOf(instance, system), dt))
                    break;
            }
            b = data->emissionTime;
        }
    } else {
        const float r = settings.rate->get(instance->age, instance);
        float p = 0.0f;
        // While the rate is not above 0 the elapsed time is reset each step, so an emitter whose
        // rate rises later doesn't release everything it missed.
        if (r <= 0.0f)
            data->sinceEmission = 0.0f;
        else
            p = 1.0f / r;
        // slots counts the periods that end in this step. At rate 10 with steps of 0.24, the first
        // gives 2.4, so 2 and one more at time 0: particles at 0, 0.1 and 0.2, leaving 0.04. The
        // next gives 2.8, so 2 particles, at 0.06 and 0.16, leaving 0.08.
        const float slots = (data->sinceEmission + dt) * r;
        // Held one below the largest int, so that the extra particle of the first step can't
        // overflow k.
        int k = slots >= 2147483520.0f ? 0x7FFFFFFE : slots > 0.0f ? (int)slots : 0;
        float f;
        if (first) {
            if (r > 0.0f)
                k += 1;
            f = 0.0f;
        } else {
            f = p - data->sinceEmission;
        }
        // Also right for k = 0: f - p is then minus the time already waited, so the result is that
        // time plus dt. It is set before the loop, so particles that find no room are dropped and
        // not owed.
        data->sinceEmission = dt - (f + (float)(k - 1) * p);
        for (int j = 0; j < k; j++) {
            data->emissionTime = f + (float)j * p;
            if (!system->addParticle(instance, blockOf(instance, system), dt))
                break;
        }
    }
    // The next step blends from here, so this must come after the particles of this step have been
    // placed.
    data->previous = data->current;
}

// Gives the new particle its place, age and perhaps speed from the moment that processEmission
// left in emissionTime.
void CEmitterModule::processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record)
{
    SEmitterInstance* data = (SEmitterInstance*)instance->getModuleMemory(moduleIndex);
    if (!data || !shape)
        return;
    CParticleSystem* system = getSystem();
    CVector point;
    // A speed of 0 takes the same path as no normal at all, which spares working the normal out.
    const float speed = settings.emitAlongNormal ? settings.normalSpeed->get(instance->age, instance) : 0.0f;
    if (!settings.emitAlongNormal || speed == 0.0f) {
        point = shape->getPoint();
    } else {
        CVector normal;
        shape->getPointAndNormal(&point, &normal);
        // Only rotations are applied, emitter to world and world to system, since a velocity must
        // not pick up the frames' positions. It is added to what the record holds, so it sums with
        // an initial velocity whichever module runs first.
        const CVector v = particleFrameWorldToLocal(instance, system)
                              .rotate(particleFrameLocalToWorld(instance, this).rotate(normal * speed));
        attribVector(record, eParticleAttrib_Velocity) += v;
    }
    CXForm x = data->current;
    // At a steady rate, particles are placed where the emitter was at their own moment, so a
    // moving emitter leaves an even trail. Bursts, and an emitter that hasn't moved, use the
    // current transform as it is.
    if (!settings.burst && !(data->previous == data->current)) {
        // With emissionTime 0.06 in a step of 0.24, u is 0.25: the position is three quarters of
        // the previous one and a quarter of the current, and the rotation is blended by slerp. A
        // step of 0 counts as its end.
        const float u = dt > 0.0f ? data->emissionTime / dt : 1.0f;
        if (u <= 0.0f) {
            x = data->previous;
        } else if (u < 1.0f) {
            x.setRotationFromQuat(slerp(xform2quat(data->previous), xform2quat(data->current), u));
            x.setTrans(data->previous.extractTrans() * (1.0f - u) + data->current.extractTrans() * u);
        }
    }
    attribVector(record, eParticleAttrib_Position) = point * x;
    // Minus the part of the step that is left after the emission: born at 0.06 of a 0.24 step, a
    // particle starts at age -0.18.
    attribFloat(record, eParticleAttrib_Age) = data->emissionTime - dt;
    // A new particle has not moved yet, so both positions start equal.
    if (system->hasAttrib(eParticleAttrib_PreviousPosition))
        attribVector(record, eParticleAttrib_PreviousPosition) = attribVector(record, eParticleAttrib_Position);
}

COrderedMeshEmitterModule::COrderedMeshEmitterModule() : model(nullptr), flag(false)
{
    memset(words, 0, sizeof words);
    extra[0] = extra[1] = &kVizarovevConstantOneFloat;
}

COrderedMeshEmitterModule::~COrderedMeshEmitterModule()
{
    // Gives back the reference that cache() took when it loaded the model.
    CModelCache::removeReference(model);
}

void COrderedMeshEmitterModule::cache()
{
    CVizarovevModule::cache();
    // The model is held once however often the effect is cached; a model
    // that does not load leaves the module without one, as it stays.
    if (model || modelName.isEmpty())
        return;
    // The error and the warnings are collected because the loader wants somewhere to put them;
    // they go no further.
    DynamicString error;
    CStrList warnings;
    model = CModelCache::load(modelName, error, warnings);
}

int COrderedMeshEmitterModule::getMemorySizeInBytes() const
{
    return (int)sizeof(*this) + (shape ? shape->getMemorySizeInBytes() : 0);
}

// The emitter settings come straight after the common part, then the name, then the raw words in
// array order, and last the flag and the two variables.
void COrderedMeshEmitterModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    loadSettings(in);
    modelName.readBinary(in, -4);
    for (u32& w : words)
        readBinary(in, &w);
    readVizarovevFlag(in, &flag);
    owner->readAndAssignVariableBinary(&extra[0], in);
    owner->readAndAssignVariableBinary(&extra[1], in);
}

bool COrderedMeshEmitterModule::setupInstance(CEffectInstance* instance)
{
    // Twelve bytes follow the common emitter state. Two of their three words are filled in below
    // and the third stays 0 from the clearing.
    const int bytes = (int)sizeof(SEmitterInstance) + 12;
    if (!setupEmitterInstance(instance, moduleIndex, bytes))
        return false;
    u32* tail = (u32*)((char*)instance->getModuleMemory(moduleIndex) + sizeof(SEmitterInstance));
    tail[0] = words[2];
    // The value 2 stands for a choice between 0 and 1, made once for each effect instance; any
    // other value is kept as it is.
    tail[1] = words[4] == 2 ? (randomUnit() < 0.5f ? 0u : 1u) : words[4];
    return true;
}

// This emitter and its processNew do no more than print, so the module adds no particles and
// leaves the records alone.
void COrderedMeshEmitterModule::processEmission(CEffectInstance*, SParticleSystemInstance*, float)
{
    debugPrintf("COrderedMeshEmitterModule only supported on GEN3!\n");
}

void COrderedMeshEmitterModule::processNew(CEffectInstance*, SParticleSystemInstance*, float, char*)
{
    debugPrintf("COrderedMeshEmitterModule only supported on GEN3!\n");
}

void COrderedMeshEmitterModule::removeVariablePointer(CVizarovevVariable* victim)
{
    // The base handles the four variables of the shared settings, and this class the two it adds.
    CEmitterModuleBase::removeVariablePointer(victim);
    replaceVariable(extra[0], victim, (CFloatBase*)&kVizarovevConstantOneFloat);
    replaceVariable(extra[1], victim, (CFloatBase*)&kVizarovevConstantOneFloat);
}

CSkeletalEmitterModule::CSkeletalEmitterModule() : boneCount(0)
{
    // The emitter writes initialSize, so it asks for it.
    attribMask = 0x13 | (1u << eParticleAttrib_InitialSize);
    // Besides emitting, this module removes its own particles, so it needs the death hook as well.
    hookFlags = kHookDeath | kHookEmission | kHookNew;
    memset(text, 0, sizeof text);
    for (SBoneEntry& b : bones)
        b = SBoneEntry{ false, 1.0f, 10.0f };
}

int CSkeletalEmitterModule::getMemorySizeInBytes() const
{
    return (int)sizeof(*this) + (shape ? shape->getMemorySizeInBytes() : 0);
}

void CSkeletalEmitterModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    in.read(text, kTextBytes);
    s32 n = 0;
    readBinary(in, &n);
    // bones is a fixed array, so the count is checked before an entry is read into it. boneCount
    // is set after the check, so a refused load doesn't change it.
    if (n < 0 || n > kMaxBones) {
        refuseVizarovevLoad("VIZAROVEV: Skeletal emitter module %d has %d bone entries (at most %d)", moduleIndex, n,
                            (int)kMaxBones);
        return;
    }
    boneCount = n;
    for (int i = 0; i < n; i++)
        readVizarovevFlag(in, &bones[i].enabled), readBinary(in, &bones[i].size), readBinary(in, &bones[i].density);
}

bool CSkeletalEmitterModule::setupInstance(CEffectInstance* instance)
{
    // The state here is one pointer, the model last followed, and not the timing state of the
    // other emitters.
    void** data = (void**)instance->allocInstanceMemory((int)sizeof(void*));
    instance->setModuleMemory(moduleIndex, data);
    if (!data)
        return false;
    *data = nullptr;
    return true;
}

// Lays this frame's particles along the bones of the model the instance
// follows whole (attachment kind 4): evenly spaced along each chain of
// enabled bones, the spacing running on from a parent to its children, at
// world positions (the particle system's frame is not applied).
void CSkeletalEmitterModule::processEmission(CEffectInstance* instance, SParticleSystemInstance*, float dt)
{
    // Nothing is laid unless the effect follows a whole model and both the position and the
    // orientation to follow are there, as both are read through below.
    if (instance->attachKind != eEffectAttach_DeformableModelBones || !instance->attachModel ||
        !instance->attachPosition || !instance->attachOrientation)
        return;
    CDeformableModelInstance* model = const_cast<CDeformableModelInstance*>(instance->attachModel);
    if (void** seen = (void**)instance->getModuleMemory(moduleIndex))
        *seen = model;
    const CSkeleton* skeleton = model->getSkeletonPtr();
    CParticleSystem* system = getSystem();
    if (!model->getModelPtr() || !skeleton || !system)
        return;
    CXForm attach;
    // Takes model space to world, and the bone positions are put through it below.
    attach.setupLocalToParent(*instance->attachPosition, *instance->attachOrientation);
    // A skeleton holds at most as many bones as the entries; entries past
    // the record's count stay disabled.
    const int n = skeleton->getBoneCount() < kMaxBones ? skeleton->getBoneCount() : (int)kMaxBones;
    // How far beyond the end of each bone the next particle falls, which is where its children
    // start. With density 4, so spacing 0.25, a bone of length 0.6 has particles at 0, 0.25 and
    // 0.5 and carries 0.15 on.
    float carried[kMaxBones];
    for (int i = 0; i < n; i++) {
        // Set before the tests below, so the children of a skipped bone start at its joint.
        carried[i] = 0.0f;
        const int parent = skeleton->bones[i].parent;
        // A parent always comes before its child; anything else is no chain.
        if (i >= boneCount || !bones[i].enabled || parent < 0 || parent >= i)
            continue;
        // A bone is drawn from its parent's joint to its own, both in world space.
        const CVector a = model->getOneMatrix(parent).extractTrans() * attach;
        const CVector b = model->getOneMatrix(i).extractTrans() * attach;
        const CVector d = b - a;
        float len = d.length();
        // Avoids dividing by 0. The direction is still zero, so particles on such a bone land on
        // the joint.
        if (len == 0.0f)
            len = 0.0001f;
        const CVector dir = d * (1.0f / len);
        // A density of 0 lays one particle at the carry and ends the chain;
        // a negative one counts as 0. A spacing too fine to move s on fills
        // the bone at once: it carries nothing on.
        const float spacing = bones[i].density > 0.0f ? 1.0f / bones[i].density : INFINITY;
        float s = carried[parent];
        // A carry longer than the bone lays nothing on it and passes the rest on: 0.15 into a bone
        // of 0.1 leaves 0.05.
        while (s < len) {
            // No room ends the whole frame, not this bone alone.
            char* r = system->addParticle(instance, blockOf(instance, system), dt);
            if (!r)
                return;
            // The fields are written after addParticle and replace what it left in them. This is
            // done at once, as the next addParticle may move the block and leave r stale.
            attribVector(r, eParticleAttrib_Position) = a + dir * s;
            // Just under 0, well below the limit in processDeath, so a particle isn't removed
            // before it has aged.
            attribFloat(r, eParticleAttrib_Age) = -0.000001f;
            attribVector(r, eParticleAttrib_InitialSize) = CVector(bones[i].size, bones[i].size, bones[i].size);
            // If the spacing is too small to change s, the loop would never end, so s jumps to the
            // bone's length.
            const float next = s + spacing;
            s = next > s ? next : len;
        }
        carried[i] = s - len;
    }
}

// Removes any particle that has aged past a tiny limit, so the line along the bones is laid afresh
// and not gathered up from frame to frame.
void CSkeletalEmitterModule::processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* first)
{
    CParticleSystem* system = getSystem();
    char* r = first;
    char* end = block->records() + block->count * system->particleSize;
    while (r < end) {
        if (attribFloat(r, eParticleAttrib_Age) > 0.000001f) {
            // After a removal another record stands at r, so r stays where it is and the end moves
            // back by one record.
            system->removeParticle(instance, block, r);
            end -= system->particleSize;
        } else {
            r += system->particleSize;
        }
    }
}

// ---- Initial values ---------------------------------------------------------------------

CInitialVelocityModule::CInitialVelocityModule() : velocity(&kVizarovevConstantZeroVector)
{
    attribMask = 1u << eParticleAttrib_Velocity;
    hookFlags = kHookNew;
}

void CInitialVelocityModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    owner->readAndAssignVariableBinary(&velocity, in);
}

void CInitialVelocityModule::removeVariablePointer(CVizarovevVariable* victim)
{
    replaceVariable(velocity, victim, (CVectorBase*)&kVizarovevConstantZeroVector);
}

void CInitialVelocityModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float, char* record)
{
    // Read at the effect instance's age, since the particle itself has no age yet: a velocity that
    // varies in time follows the effect.
    const CVector v = velocity->get(instance->age, instance);
    // The vector is turned from this module's frame to world and on into the system's, without
    // translation, and added so that it combines with an emitter's speed.
    attribVector(record, eParticleAttrib_Velocity) +=
        particleFrameWorldToLocal(instance, getSystem()).rotate(particleFrameLocalToWorld(instance, this).rotate(v));
}

CInitialSizeModule::CInitialSizeModule()
    : keepAspect(true), aspect(&kVizarovevConstantOneFloat), width(&kVizarovevConstantOneFloat),
      height(&kVizarovevConstantOneFloat)
{
    attribMask = 1u << eParticleAttrib_InitialSize;
    hookFlags = kHookNew;
}

void CInitialSizeModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    readVizarovevFlag(in, &keepAspect);
    owner->readAndAssignVariableBinary(&aspect, in);
    owner->readAndAssignVariableBinary(&width, in);
    owner->readAndAssignVariableBinary(&height, in);
}

void CInitialSizeModule::removeVariablePointer(CVizarovevVariable* victim)
{
    CFloatBase* one = &kVizarovevConstantOneFloat;
    replaceVariable(aspect, victim, one);
    replaceVariable(width, victim, one);
    replaceVariable(height, victim, one);
}

void CInitialSizeModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float, char* record)
{
    CVector& s = attribVector(record, eParticleAttrib_InitialSize);
    s.x = width->get(instance->age, instance);
    // With the aspect kept, height is the width already drawn times the aspect, so width 2 and
    // aspect 0.5 give height 1. Using s.x again, and not asking the variable twice, keeps the
    // proportion when the width is random.
    s.y = keepAspect ? s.x * aspect->get(instance->age, instance) : height->get(instance->age, instance);
    s.z = 0.0f;
}

CInitialOrientationModule::CInitialOrientationModule()
    : orientation(&kVizarovevConstantZeroOrient), mode(eMode_Variable), renderer(nullptr)
{
    attribMask = (1u << eParticleAttrib_Velocity) | (1u << eParticleAttrib_Orientation);
    // Runs after the ordinary new hooks, so the velocity they add up is complete when an
    // orientation is taken from it.
    hookFlags = kHookPostNew;
}

void CInitialOrientationModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    owner->readAndAssignVariableBinary(&orientation, in);
    readBinary(in, &mode);
    frame = nullptr;
}

void CInitialOrientationModule::removeVariablePointer(CVizarovevVariable* victim)
{
    replaceVariable(orientation, victim, (COrientBase*)&kVizarovevConstantZeroOrient);
}

// Finds the first sibling that draws, for the mode that aligns particles with the renderer. The
// pointer is cleared first, so caching again can't keep an earlier one.
void CInitialOrientationModule::cache()
{
    renderer = nullptr;
    const CVizarovevModule* system = parent;
    for (int i = 0; system && i < system->getChildCount() && !renderer; i++) {
        const int type = system->getChild(i)->getType();
        if (type == eModuleType_QuadRenderer || type == eModuleType_StripRenderer ||
            type == eModuleType_ModelRenderer || type == eModuleType_DeformableModelRenderer)
            renderer = (CParticleSystemModule*)system->getChild(i);
    }
    CVizarovevModule::cache();
}

static CMatrix rotationOf(const CXForm& x)
{
    // The transform's rows are the frame's axes; the matrix has them as columns.
    CMatrix m;
    x.extractDirMatrix_L2P(&m);
    return m;
}

void CInitialOrientationModule::processPostNew(CEffectInstance* instance, SParticleSystemInstance*, char* record)
{
    CEulerAngles& out = attribEulerAngles(record, eParticleAttrib_Orientation);
    switch (mode) {
    case eMode_Variable: out = orientation->getAsEulerAngles(instance->age, instance); break;
    case eMode_RendererFrame: {
        // With no renderer to align with, the record's orientation is left as it was.
        if (!renderer)
            break;
        // The result combines three rotations: the inverse of the renderer's frame, the owner's
        // frame and the variable's own, in that order of arguments.
        const CMatrix m = orientation->getAsMatrix(instance->age, instance);
        const CMatrix f = rotationOf(particleFrameLocalToWorld(instance, owner));
        const CMatrix w = rotationOf(particleFrameWorldToLocal(instance, renderer));
        CMatrix q;
        matrixConcatonate(&q, w, f);
        matrixConcatonate(&q, q, m);
        out = q.extractPBH();
        break;
    }
    case eMode_AlongVelocity: {
        const CVector v = attribVector(record, eParticleAttrib_Velocity);
        // A particle at rest has no direction, and the division below would be by 0, so the
        // variable's angles are used alone.
        if (v.lengthSq() == 0.0f) {
            out = orientation->getAsEulerAngles(instance->age, instance);
            break;
        }
        const CVector d = v / v.length();
        // The length of the direction's level part. X and Y below are divided by it, so a nearly
        // vertical direction needs axes of its own.
        const float h = mathSqrt(d.x * d.x + d.z * d.z);
        CMatrix dm;
        if (h < 0.0001f) {
            // Straight up, d = (0, 1, 0), gives X = (1, 0, 0), Y = (0, 0, -1) and Z = d, which are
            // still at right angles.
            dm.setBodyXAxisInInertialSpace(CVector(1.0f, 0.0f, 0.0f));
            dm.setBodyYAxisInInertialSpace(CVector(0.0f, 0.0f, -d.y));
        } else {
            // X is kept level and Y leans with the slope. For d = (1, 0, 0) this gives X = (0, 0,
            // -1) and Y = (0, 1, 0), so the particle points along x without rolling.
            dm.setBodyXAxisInInertialSpace(CVector(d.z / h, 0.0f, -d.x / h));
            dm.setBodyYAxisInInertialSpace(CVector(-d.x * d.y / h, h, -d.y * d.z / h));
        }
        dm.setBodyZAxisInInertialSpace(d);
        CMatrix q;
        // The variable's rotation is combined with the travel direction and doesn't replace it, so
        // it can correct a model that is built facing another way.
        matrixConcatonate(&q, dm, orientation->getAsMatrix(instance->age, instance));
        out = q.extractPBH();
        break;
    }
    default: break;
    }
}

CInitialRotationRateModule::CInitialRotationRateModule() : rate(&kVizarovevConstantZeroOrient)
{
    attribMask = (1u << eParticleAttrib_Orientation) | (1u << eParticleAttrib_RotationRate);
    hookFlags = kHookNew;
}

void CInitialRotationRateModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    owner->readAndAssignVariableBinary(&rate, in);
}

void CInitialRotationRateModule::removeVariablePointer(CVizarovevVariable* victim)
{
    replaceVariable(rate, victim, (COrientBase*)&kVizarovevConstantZeroOrient);
}

void CInitialRotationRateModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float, char* record)
{
    // The angles are stored as they are read; unlike a velocity, they aren't turned into the
    // system's frame.
    attribEulerAngles(record, eParticleAttrib_RotationRate) = rate->getAsEulerAngles(instance->age, instance);
}

CInitialColorModule::CInitialColorModule() : color(&kVizarovevConstantWhiteColor)
{
    attribMask = 1u << eParticleAttrib_Color;
    hookFlags = kHookNew;
}

void CInitialColorModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    owner->readAndAssignVariableBinary(&color, in);
}

void CInitialColorModule::removeVariablePointer(CVizarovevVariable* victim)
{
    replaceVariable(color, victim, (CColorBase*)&kVizarovevConstantWhiteColor);
}

void CInitialColorModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float, char* record)
{
    // Read once, at the effect's age when the particle is born. A colour module set to multiply
    // later uses it as its base.
    attribColor(record, eParticleAttrib_Color) = color->get(instance->age, instance);
}

CLifetimeModule::CLifetimeModule() : lifetime(&kVizarovevConstantOneFloat)
{
    attribMask = (1u << eParticleAttrib_Age) | (1u << eParticleAttrib_Lifetime);
    hookFlags = kHookDeath | kHookNew;
}

void CLifetimeModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    owner->readAndAssignVariableBinary(&lifetime, in);
}

void CLifetimeModule::removeVariablePointer(CVizarovevVariable* victim)
{
    replaceVariable(lifetime, victim, (CFloatBase*)&kVizarovevConstantOneFloat);
}

void CLifetimeModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float, char* record)
{
    // Each particle keeps the lifetime it was born with, so a later change of the variable affects
    // new particles alone.
    attribFloat(record, eParticleAttrib_Lifetime) = lifetime->get(instance->age, instance);
}

// Removes every particle whose age has reached its lifetime; equal counts as reached. The end is
// kept in a local and moved back by one record for each removal, and r isn't advanced then, so the
// record that takes the place is tested too.
void CLifetimeModule::processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* first)
{
    CParticleSystem* system = getSystem();
    const int size = system->particleSize;
    // The offsets are fetched once before the loop, as they are the same for every record.
    const int ageAt = system->getAttribOffset(eParticleAttrib_Age);
    const int lifeAt = system->getAttribOffset(eParticleAttrib_Lifetime);
    char* r = first;
    char* end = block->records() + block->count * size;
    while (r < end) {
        if (*(const float*)(r + ageAt) >= *(const float*)(r + lifeAt)) {
            system->removeParticle(instance, block, r);
            end -= size;
        } else {
            r += size;
        }
    }
}

// ---- Forces -------------------------------------------------------------------------------

CAccelerationModule::CAccelerationModule() : acceleration(&kVizarovevConstantZeroVector)
{
    attribMask = 1u << eParticleAttrib_Velocity;
    hookFlags = kHookPremove;
}

void CAccelerationModule::cache()
{
    // Built again from the start, because a linked region adds the position to the needs, and the
    // link is not known in the constructor.
    attribMask = (1u << eParticleAttrib_Velocity) | regionMask(this);
    CVizarovevModule::cache();
}

void CAccelerationModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    owner->readAndAssignVariableBinary(&acceleration, in);
}

void CAccelerationModule::removeVariablePointer(CVizarovevVariable* victim)
{
    replaceVariable(acceleration, victim, (CVectorBase*)&kVizarovevConstantZeroVector);
}

void CAccelerationModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                                           float* ages, char* first)
{
    PROFILE_ENTER(gTagAcceleration);
    processAsOneRun(instance, block, steps, ages, first);
    PROFILE_EXIT(gTagAcceleration);
}

// Turns the acceleration into the system's space once a frame. values 0 to 2 are the contract with
// processRun and velocityStep, which read them back.
void CAccelerationModule::beginRuns(CEffectInstance* instance, SParticleRunFrame& frame) const
{
    const CVector a = particleFrameWorldToLocal(instance, getSystem())
                          .rotate(particleFrameLocalToWorld(instance, this).rotate(acceleration->get(instance->age, instance)));
    frame.values[0] = a.x;
    frame.values[1] = a.y;
    frame.values[2] = a.z;
}

// Adds acceleration times step to each velocity: (0, -10, 0) over 0.1 lowers y by 1. steps and
// first must begin at the same particle, since both are walked by p.
void CAccelerationModule::processRun(const SParticleRunFrame& frame, float* steps, float*, char* first, int count) const
{
    const CParticleSystem* system = getSystem();
    const float ax = frame.values[0], ay = frame.values[1], az = frame.values[2];
    const bool region = regionMask(this) != 0;
    const int size = system->particleSize;
    const int velAt = system->getAttribOffset(eParticleAttrib_Velocity);
    char* r = first;
    int p = 0;
    if (!region) {
        // The velocity as one vector, a lane for each component.
        const float4 a = { ax, ay, az, 0.0f };
        // Loads take four floats though a velocity has three, so the helper says how many records
        // may be handled that way. The old value goes to storeVector together with the new one, as
        // the fourth lane isn't part of the velocity.
        for (const int until = wideVectorsUntil(velAt, size, count); p < until; p++, r += size) {
            const float4 v = load4((const float*)(r + velAt));
            storeVector((float*)(r + velAt), vectorOf(v) + a * splat4(steps[p]), v);
        }
    }
    // Takes over where the wide loop stopped, or does the whole run when there is a region to
    // test.
    for (; p < count; p++, r += size) {
        if (region && !passesRegion(this, frame.instance, attribVector(r, eParticleAttrib_Position), *frame.systemToWorld))
            continue;
        const float step = steps[p];
        float* v = (float*)(r + velAt);
        v[0] += ax * step;
        v[1] += ay * step;
        v[2] += az * step;
    }
}

// Offers the same change as processRun as a single step to be applied by the caller. With a region
// the change depends on each particle's position, so the offer is declined.
bool CAccelerationModule::velocityStep(const SParticleRunFrame& frame, SParticleVelocityStep& step) const
{
    if (regionMask(this) != 0)
        return false;
    step.kind = SParticleVelocityStep::eAdd;
    step.a = (float4){ frame.values[0], frame.values[1], frame.values[2], 0.0f };
    return true;
}

CDragModule::CDragModule() : drag(&kVizarovevConstantOneFloat), mode(0)
{
    attribMask = 1u << eParticleAttrib_Velocity;
    hookFlags = kHookPremove;
}

void CDragModule::cache()
{
    attribMask = (1u << eParticleAttrib_Velocity) | regionMask(this);
    CVizarovevModule::cache();
}

void CDragModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    owner->readAndAssignVariableBinary(&drag, in);
    readBinary(in, &mode);
}

void CDragModule::removeVariablePointer(CVizarovevVariable* victim)
{
    replaceVariable(drag, victim, (CFloatBase*)&kVizarovevConstantOneFloat);
}

// Decides between the run path and the loop in processParticles.
bool CDragModule::runsParticlesAlone() const
{
    // A constant drag is read once; any other kind is asked a particle at a
    // time (a random one draws for each).
    return drag->type == eVariableType_FloatConstant;
}

void CDragModule::beginRuns(CEffectInstance* instance, SParticleRunFrame& frame) const
{
    frame.values[0] = drag->get(instance->age, instance);
}

void CDragModule::processRun(const SParticleRunFrame& frame, float* steps, float*, char* first, int count) const
{
    const float k = frame.values[0];
    // A drag of 0 or less changes nothing; it never speeds a particle up.
    if (k <= 0.0f)
        return;
    const CParticleSystem* system = getSystem();
    const bool region = regionMask(this) != 0;
    const int size = system->particleSize;
    const int velAt = system->getAttribOffset(eParticleAttrib_Velocity);
    char* r = first;
    if (!region && mode == 0) {
        // The common case: one factor a step, the velocity as one vector.
        int p = 0;
        for (const int until = wideVectorsUntil(velAt, size, count); p < until; p++, r += size) {
            const float4 v = load4((const float*)(r + velAt));
            // With k = 2 a step of 0.1 keeps 0.8 of the velocity. A step of 0.6 would give -0.2,
            // so a factor at or below 0 stops the particle and doesn't reverse it.
            const float f = 1.0f - k * steps[p];
            storeVector((float*)(r + velAt), f <= 0.0f ? splat4(0.0f) : vectorOf(v) * splat4(f), v);
        }
        for (; p < count; p++, r += size) {
            float* v = (float*)(r + velAt);
            const float f = 1.0f - k * steps[p];
            if (f <= 0.0f) {
                v[0] = v[1] = v[2] = 0.0f;
            } else {
                v[0] *= f;
                v[1] *= f;
                v[2] *= f;
            }
        }
        return;
    }
    // The general loop, for a region or for the mode in which drag grows with speed. There k =
    // 0.1, speed 5 and step 0.1 give a factor of 0.95.
    for (int p = 0; p < count; p++, r += size) {
        if (region && !passesRegion(this, frame.instance, attribVector(r, eParticleAttrib_Position), *frame.systemToWorld))
            continue;
        CVector& v = *(CVector*)(r + velAt);
        const float f = mode == 0 ? 1.0f - k * steps[p] : 1.0f - k * v.length() * steps[p];
        if (f <= 0.0f)
            v = CVector(0.0f, 0.0f, 0.0f);
        else
            v *= f;
    }
}

bool CDragModule::velocityStep(const SParticleRunFrame& frame, SParticleVelocityStep& step) const
{
    // Speed-dependent drag needs each particle's own speed and a region its position, and neither
    // fits one shared step.
    if (regionMask(this) != 0 || mode != 0)
        return false;
    // A drag that is not above 0 leaves the run as it was.
    step.kind = frame.values[0] <= 0.0f ? SParticleVelocityStep::eNone : SParticleVelocityStep::eDrag;
    step.k = frame.values[0];
    return true;
}

void CDragModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps, float* ages,
                                   char* first)
{
    PROFILE_ENTER(gTagDrag);
    if (runsParticlesAlone()) {
        processAsOneRun(instance, block, steps, ages, first);
        // This early way out needs its own profile exit.
        PROFILE_EXIT(gTagDrag);
        return;
    }
    const CParticleSystem* system = getSystem();
    const CXForm& toWorld = particleFrameLocalToWorld(instance, system);
    const bool region = regionMask(this) != 0;
    char* r = first;
    for (int p = 0; p < block->count; p++, r += system->particleSize) {
        if (region && !passesRegion(this, instance, attribVector(r, eParticleAttrib_Position), toWorld))
            continue;
        // Read after the region test, so a random drag draws no number for a particle outside.
        const float k = drag->get(instance->age, instance);
        if (k <= 0.0f)
            continue;
        CVector& v = attribVector(r, eParticleAttrib_Velocity);
        const float f = mode == 0 ? 1.0f - k * steps[p] : 1.0f - k * v.length() * steps[p];
        if (f <= 0.0f)
            v = CVector(0.0f, 0.0f, 0.0f);
        else
            v *= f;
    }
    PROFILE_EXIT(gTagDrag);
}

CAttractionModule::CAttractionModule() : strength(&kVizarovevConstantOneFloat), falloff(0)
{
    attribMask = (1u << eParticleAttrib_Position) | (1u << eParticleAttrib_Velocity);
    hookFlags = kHookPremove;
}

void CAttractionModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    owner->readAndAssignVariableBinary(&strength, in);
    readBinary(in, &falloff);
}

void CAttractionModule::removeVariablePointer(CVizarovevVariable* victim)
{
    replaceVariable(strength, victim, (CFloatBase*)&kVizarovevConstantOneFloat);
}

void CAttractionModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                                         float* ages, char* first)
{
    processAsOneRun(instance, block, steps, ages, first);
}

// The centre is this module's own origin, taken through world into the system's space. It goes in
// values 0 to 2 and the strength, read once for all particles, in value 3.
void CAttractionModule::beginRuns(CEffectInstance* instance, SParticleRunFrame& frame) const
{
    const CVector c = particleFrameLocalToWorld(instance, this).extractTrans() *
                      particleFrameWorldToLocal(instance, getSystem());
    frame.values[0] = c.x;
    frame.values[1] = c.y;
    frame.values[2] = c.z;
    frame.values[3] = strength->get(instance->age, instance);
}

void CAttractionModule::processRun(const SParticleRunFrame& frame, float* steps, float*, char* first, int count) const
{
    const CParticleSystem* system = getSystem();
    const CVector c(frame.values[0], frame.values[1], frame.values[2]);
    const float k = frame.values[3];
    char* r = first;
    for (int p = 0; p < count; p++, r += system->particleSize) {
        const CVector d = c - attribVector(r, eParticleAttrib_Position);
        const float q = d.lengthSq();
        // At the centre itself there is no direction to pull in, and the divisions below would be
        // by 0.
        if (q <= 0.0f)
            continue;
        const float dist = mathSqrt(q);
        // The change of speed for this step, before falloff. With strength 8, step 0.1 and
        // distance 2 it is 0.8; falloff 1 divides by the distance, giving 0.4, and falloff 2 by
        // its square, giving 0.2.
        float a = k * steps[p];
        if (falloff == 1)
            a /= dist;
        else if (falloff == 2)
            a /= q;
        // Caps the gain at the speed that would just reach the centre in this step: at distance
        // 0.5 and step 0.1 that is 5. Otherwise the strong pull close in would fling particles out
        // the other side. A negative strength pushes away and isn't capped.
        if (steps[p] > 0.0f && a > dist / steps[p])
            a = dist / steps[p];
        // a / dist turns d into a unit direction scaled by a in a single multiplication.
        attribVector(r, eParticleAttrib_Velocity) += d * (a / dist);
    }
}

// ---- Over a particle's life ------------------------------------------------------------

CSizeMultiplierModule::CSizeMultiplierModule()
    : width(&kVizarovevConstantOneFloat), height(&kVizarovevConstantOneFloat), depth(&kVizarovevConstantOneFloat)
{
    // The initial size is not asked for: where no other module brings it, the factors are used as
    // the size itself.
    attribMask = (1u << eParticleAttrib_CurrentSize) | (1u << eParticleAttrib_Age) | (1u << eParticleAttrib_Lifetime);
    hookFlags = kHookPremove;
}

void CSizeMultiplierModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    owner->readAndAssignVariableBinary(&width, in);
    owner->readAndAssignVariableBinary(&height, in);
    owner->readAndAssignVariableBinary(&depth, in);
}

void CSizeMultiplierModule::removeVariablePointer(CVizarovevVariable* victim)
{
    CFloatBase* one = &kVizarovevConstantOneFloat;
    replaceVariable(width, victim, one);
    replaceVariable(height, victim, one);
    replaceVariable(depth, victim, one);
}

bool CSizeMultiplierModule::runsParticlesAlone() const
{
    // Constant sizes are read once (any other kind a particle at a time).
    return width->type == eVariableType_FloatConstant && height->type == eVariableType_FloatConstant;
}

void CSizeMultiplierModule::beginRuns(CEffectInstance* instance, SParticleRunFrame& frame) const
{
    // A constant doesn't depend on age, so any age would do. Only valid when runsParticlesAlone()
    // has answered true.
    frame.values[0] = width->get(0.0f, instance);
    frame.values[1] = height->get(0.0f, instance);
}

void CSizeMultiplierModule::processRun(const SParticleRunFrame& frame, float*, float*, char* first, int count) const
{
    const CParticleSystem* system = getSystem();
    const float w = frame.values[0], h = frame.values[1];
    const int size = system->particleSize;
    const int currentAt = system->getAttribOffset(eParticleAttrib_CurrentSize);
    // Negative when the system has no initial size, which selects the plain fill below.
    const int initialAt = system->getAttribOffset(eParticleAttrib_InitialSize);
    char* r = first;
    // The width and height are written as one store of eight bytes.
    if (initialAt < 0) {
        const float both[2] = { w, h };
        u64 pair;
        memcpy(&pair, both, sizeof pair);
        for (int p = 0; p < count; p++, r += size)
            memcpy(r + currentAt, &pair, sizeof pair);
        return;
    }
#if defined(__x86_64__)
    // Each initial width and height times its own factor, a lane each (the
    // other two lanes 0 · 0).
    const __m128 factors = _mm_setr_ps(w, h, 0.0f, 0.0f);
    for (int p = 0; p < count; p++, r += size) {
        // Loads and stores exactly eight bytes, so the third component of either size is neither
        // read nor overwritten.
        const __m128 initial = _mm_castpd_ps(_mm_load_sd((const double*)(r + initialAt)));
        _mm_store_sd((double*)(r + currentAt), _mm_castps_pd(_mm_mul_ps(initial, factors)));
    }
#else
    for (int p = 0; p < count; p++, r += size) {
        const float* i = (const float*)(r + initialAt);
        float* s = (float*)(r + currentAt);
        s[0] = i[0] * w;
        s[1] = i[1] * h;
    }
#endif
}

void CSizeMultiplierModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                                             float* ages, char* first)
{
    PROFILE_ENTER(gTagSize);
    if (runsParticlesAlone()) {
        processAsOneRun(instance, block, steps, ages, first);
        PROFILE_EXIT(gTagSize);
        return;
    }
    const CParticleSystem* system = getSystem();
    const bool initial = system->hasAttrib(eParticleAttrib_InitialSize);
    // One of the two may still be constant here. It is read once before the loop, and the other at
    // each particle's age.
    const bool constantWidth = width->type == eVariableType_FloatConstant;
    const bool constantHeight = height->type == eVariableType_FloatConstant;
    const float fixedWidth = constantWidth ? width->get(0.0f, instance) : 0.0f;
    const float fixedHeight = constantHeight ? height->get(0.0f, instance) : 0.0f;
    char* r = first;
    for (int p = 0; p < block->count; p++, r += system->particleSize) {
        // The age fractions may have been worked out already for the whole block; without them
        // each is taken from its record.
        const float t = ages ? ages[p] : getAgeT(r);
        float* s = &attribVector(r, eParticleAttrib_CurrentSize).x;
        const float w = constantWidth ? fixedWidth : width->get(t, instance);
        const float h = constantHeight ? fixedHeight : height->get(t, instance);
        if (initial) {
            // An initial size of (2, 1) with factors (0.5, 3) gives (1, 3). The initial value
            // isn't changed, so the factors don't pile up from frame to frame.
            const float* i = &attribVector(r, eParticleAttrib_InitialSize).x;
            s[0] = i[0] * w;
            s[1] = i[1] * h;
        } else {
            s[0] = w;
            s[1] = h;
        }
    }
    PROFILE_EXIT(gTagSize);
}

CColorModule::CColorModule() : multiply(false)
{
    attribMask = (1u << eParticleAttrib_CurrentColor) | (1u << eParticleAttrib_Age) | (1u << eParticleAttrib_Lifetime);
    hookFlags = kHookPremove;
}

void CColorModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    track.loadBinary(in);
    readVizarovevFlag(in, &multiply);
}

// No keys give opaque white. One key, or a track type other than 1 and 2, gives the first key's
// colour at any age.
CKeyFramedARGB::SColor CColorModule::colourAt(float t) const
{
    const int n = track.keys.n();
    if (n == 0)
        return CKeyFramedARGB::SColor{ 1.0f, 1.0f, 1.0f, 1.0f };
    const CKeyFramedARGB::SKeyFrame& k = track.keys[0];
    if (n > 1 && track.type == 1)
        return track.computeLoopOnce(t);
    if (n > 1 && track.type == 2)
        return track.computeLoop(t);
    return CKeyFramedARGB::SColor{ k.a, k.r, k.g, k.b };
}

// A component outside 0 to 1 is held at the nearer end.
__attribute__((always_inline)) static inline u32 channelOf(float scale, float component)
{
    float v = scale * component;
    // Written so that NaN ends up here too; converting it or a negative value to u32 would be
    // undefined.
    if (!(v > 0.0f))
        return 0;
    if (v > 255.0f)
        v = 255.0f;
    // Drops the fraction: 0.5 of 255 is 127.5 and becomes 127. The vector versions must truncate
    // as well to match.
    return (u32)v;
}

// packColour's body, inlined into the colour pass's loop.
__attribute__((always_inline)) static inline u32 packedColour(const CKeyFramedARGB::SColor& c, bool multiply, u32 base)
{
    // Each channel is scaled by the base's own channel, or by 255 without one: a base channel of
    // 128 and a component of 0.5 give 64. Alpha is in the top byte, then red, green and blue.
    const float a = multiply ? (float)(base >> 24) : 255.0f;
    const float r = multiply ? (float)((base >> 16) & 0xFF) : 255.0f;
    const float g = multiply ? (float)((base >> 8) & 0xFF) : 255.0f;
    const float b = multiply ? (float)(base & 0xFF) : 255.0f;
    return channelOf(a, c.a) << 24 | channelOf(r, c.r) << 16 | channelOf(g, c.g) << 8 | channelOf(b, c.b);
}

u32 CColorModule::packColour(const CKeyFramedARGB::SColor& c, bool multiply, u32 base)
{
    return packedColour(c, multiply, base);
}

// packedColour of four colours at once, a lane for each: scale is the
// base's channel (or 255) for a, r, g and b. Each lane's product, its hold
// to 0 to 255 and its truncation are the single channel's.
typedef u32 u32x4 __attribute__((vector_size(16)));

// The processor's maximum with 0 is the hold at 0 (a NaN or either zero
// gives +0, as v > 0 ? v : 0 does); its minimum with 255, on what is then
// never a NaN, the hold at 255.
__attribute__((always_inline)) static inline u32x4 channel4(float4 scale, float4 c, u32 shift)
{
    // The conversion goes through signed ints, which loses nothing between 0 and 255, and the
    // shift then works on unsigned lanes.
    const float4 v = min4(max4(scale * c, splat4(0.0f)), splat4(255.0f));
    return (u32x4)__builtin_convertvector(v, int4) << shift;
}

__attribute__((always_inline)) static inline u32x4 packedColour4(const float4 c[4], const float4 scale[4])
{
    return channel4(scale[0], c[0], 24) | channel4(scale[1], c[1], 16) | channel4(scale[2], c[2], 8) |
           channel4(scale[3], c[3], 0);
}

// The colour pass of a once-through track of two keys without a base
// colour, four particles at a time, straight from the ages to the records.
// Each lane is the key blend and the packing of the track's own four-lane
// evaluation, operation for operation; a lane held at the first or the last
// key takes that key's packed colour, worked out once by the same packing.
static void colourTwoKeys4(const CKeyFramedARGB::SKeyFrame& k0, const CKeyFramedARGB::SKeyFrame& k1, int count,
                           const float* ages, char* first, int size, int colourAt)
{
    const float4 scale[4] = { splat4(255.0f), splat4(255.0f), splat4(255.0f), splat4(255.0f) };
    const float4 c0[4] = { splat4(k0.a), splat4(k0.r), splat4(k0.g), splat4(k0.b) };
    const float4 c1[4] = { splat4(k1.a), splat4(k1.r), splat4(k1.g), splat4(k1.b) };
    const u32x4 packedFirst = packedColour4(c0, scale), packedLast = packedColour4(c1, scale);
    const float4 t0 = splat4(k0.time), t1 = splat4(k1.time), one = splat4(1.0f);
    const float4 span = t1 - t0;
    // The blend factor's choice depends on the span alone: a span that is
    // not positive gives every lane 1.
    const bool spans = span[0] > 0.0f;
    // With keys at 0.2 and 0.6, an age of 0.3 gives f = 0.25, so three quarters of the first
    // colour and a quarter of the second.
    const auto colourOf = [&](const float4 t) {
        const float4 f = spans ? (t - t0) / span : one;
        const float4 rest = one - f;
        float4 c[4];
        for (int i = 0; i < 4; i++)
            c[i] = c0[i] * rest + c1[i] * f;
        const u32x4 blended = packedColour4(c, scale);
        // An age exactly at the last key isn't after it and goes through the blend with a factor
        // of 1. before is chosen first, so it wins when both hold.
        const int4 before = t <= t0, after = t > t1;
        // The casts between integer and float vectors keep the bits as they are and convert no
        // numbers; select4 works on float lanes.
        return (u32x4)select4(before, (float4)packedFirst, select4(after, (float4)packedLast, (float4)blended));
    };
    int p = 0;
    char* r = first;
    for (; p + 4 <= count; p += 4, r += 4 * size) {
        const u32x4 packed = colourOf(load4(ages + p));
        *(u32*)(r + colourAt) = packed[0];
        *(u32*)(r + size + colourAt) = packed[1];
        *(u32*)(r + 2 * size + colourAt) = packed[2];
        *(u32*)(r + 3 * size + colourAt) = packed[3];
    }
    // The last one to three particles go through the same function with their age in all lanes, so
    // their colours match those of a full group.
    for (; p < count; p++, r += size)
        *(u32*)(r + colourAt) = colourOf(splat4(ages[p]))[0];
}

// Whether the colour pass takes its copy for hosts with AVX2.
static bool gParticleColourWide = hostTakesX86V3Copy(true);

// A wish and not an order: the host has the last word, and the answer tells which copy is now in
// use.
bool particleColourUseWide(bool wide)
{
    gParticleColourWide = hostTakesX86V3Copy(wide);
    return gParticleColourWide;
}

#if defined(__x86_64__)
// colourTwoKeys4 eight particles at a time, for hosts with AVX2: the same
// operations lane for lane (the minimum and maximum are the processor's,
// as min4 and max4 are; no fused multiply-adds), so the same bits. Answers
// how many particles it coloured, a multiple of eight.
__attribute__((target("avx2"))) static int colourTwoKeys8(const CKeyFramedARGB::SKeyFrame& k0,
                                                         const CKeyFramedARGB::SKeyFrame& k1, int count,
                                                         const float* ages, char* first, int size, int colourAt)
{
    // Components go in the order a, r, g, b, so that component i belongs at bit 24 - 8 * i.
    const float keyComponents[2][4] = { { k0.a, k0.r, k0.g, k0.b }, { k1.a, k1.r, k1.g, k1.b } };
    const __m256 scale = _mm256_set1_ps(255.0f), zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    __m256 c0[4], c1[4];
    __m256i packedKey[2];
    for (int k = 0; k < 2; k++) {
        __m256i packed = _mm256_setzero_si256();
        for (int i = 0; i < 4; i++) {
            const __m256 c = _mm256_set1_ps(keyComponents[k][i]);
            (k ? c1 : c0)[i] = c;
            const __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(scale, c), zero), _mm256_set1_ps(255.0f));
            packed = _mm256_or_si256(packed, _mm256_slli_epi32(_mm256_cvttps_epi32(v), 24 - 8 * i));
        }
        packedKey[k] = packed;
    }
    const __m256 t0 = _mm256_set1_ps(k0.time), t1 = _mm256_set1_ps(k1.time);
    const __m256 span = _mm256_sub_ps(t1, t0);
    const bool spans = k1.time - k0.time > 0.0f;
    int p = 0;
    char* r = first;
    for (; p + 8 <= count; p += 8, r += 8 * size) {
        const __m256 t = _mm256_loadu_ps(ages + p);
        const __m256 f = spans ? _mm256_div_ps(_mm256_sub_ps(t, t0), span) : one;
        const __m256 rest = _mm256_sub_ps(one, f);
        __m256i packed = _mm256_setzero_si256();
        for (int i = 0; i < 4; i++) {
            const __m256 c = _mm256_add_ps(_mm256_mul_ps(c0[i], rest), _mm256_mul_ps(c1[i], f));
            const __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(scale, c), zero), _mm256_set1_ps(255.0f));
            packed = _mm256_or_si256(packed, _mm256_slli_epi32(_mm256_cvttps_epi32(v), 24 - 8 * i));
        }
        // Ordered comparisons are false for NaN, as the plain vector comparisons in colourTwoKeys4
        // are.
        const __m256 before = _mm256_cmp_ps(t, t0, _CMP_LE_OQ), after = _mm256_cmp_ps(t, t1, _CMP_GT_OQ);
        packed = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(packed), _mm256_castsi256_ps(packedKey[1]), after));
        // The first key is blended in last so that it wins over the last key, the same precedence
        // as the nested selection in colourTwoKeys4.
        packed = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(packed), _mm256_castsi256_ps(packedKey[0]), before));
        // The aligned store needs an address that is a multiple of 32.
        alignas(32) u32 out[8];
        _mm256_store_si256((__m256i*)out, packed);
        for (int l = 0; l < 8; l++)
            *(u32*)(r + l * size + colourAt) = out[l];
    }
    return p;
}
#endif

// The colour pass of a once-through track over the normalised ages, four
// particles at a time, a run of groups at once; the last group's missing
// lanes are computed from age 0 and not stored.
static void colourOnce4(const CKeyFramedARGB& track, bool withBase, int count, const float* ages, char* first,
                        int size, int colourAt, int baseAt)
{
    // Two keys and no base take the direct path. With AVX2 and 13 particles, eight are done wide,
    // four in the next function's loop and one in its tail; without it done stays 0 and that
    // function does them all.
    if (!withBase && track.keys.n() == 2) {
        int done = 0;
#if defined(__x86_64__)
        if (gParticleColourWide)
            done = colourTwoKeys8(track.keys[0], track.keys[1], count, ages, first, size, colourAt);
#endif
        colourTwoKeys4(track.keys[0], track.keys[1], count - done, ages + done, first + (size_t)done * size,
                       size, colourAt);
        return;
    }
    // Work goes in batches of 64 groups, 256 particles, so the buffers on the stack keep a fixed
    // size whatever the count.
    enum { kGroups = 64 };
    float4 times[kGroups];
    float4 colours[kGroups][4];
    float4 scale[4] = { splat4(255.0f), splat4(255.0f), splat4(255.0f), splat4(255.0f) };
    for (int start = 0; start < count; start += 4 * kGroups) {
        const int left = count - start;
        // Rounded up, so 10 particles left make 3 groups, the last with two used lanes.
        const int groups = left < 4 * kGroups ? (left + 3) / 4 : (int)kGroups;
        for (int g = 0; g < groups; g++) {
            const int p = start + 4 * g;
            if (count - p >= 4) {
                times[g] = load4(ages + p);
            } else {
                times[g] = (float4){};
                for (int l = 0; l < count - p; l++)
                    times[g][l] = ages[p + l];
            }
        }
        track.computeLoopOnce4(times, groups, colours);
        for (int g = 0; g < groups; g++) {
            const int p = start + 4 * g;
            // How many lanes of this group are real particles. Records past the count must be
            // neither read nor written.
            const int lanes = count - p < 4 ? count - p : 4;
            char* r = first + (size_t)p * size;
            if (withBase) {
                u32x4 base = {};
                for (int l = 0; l < lanes; l++)
                    base[l] = *(const u32*)(r + l * size + baseAt);
                // Replaces all four scales for this group with the base's channels; without a base
                // they stay at 255 from above.
                for (int i = 0; i < 4; i++)
                    scale[i] = __builtin_convertvector((int4)((base >> (u32)(24 - 8 * i)) & 0xFFu), float4);
            }
            const u32x4 packed = packedColour4(colours[g], scale);
            if (lanes == 4) {
                *(u32*)(r + colourAt) = packed[0];
                *(u32*)(r + size + colourAt) = packed[1];
                *(u32*)(r + 2 * size + colourAt) = packed[2];
                *(u32*)(r + 3 * size + colourAt) = packed[3];
            } else {
                for (int l = 0; l < lanes; l++)
                    *(u32*)(r + l * size + colourAt) = packed[l];
            }
        }
    }
}

void CColorModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                                    float* ages, char* first)
{
    PROFILE_ENTER(gTagColour);
    processAsOneRun(instance, block, steps, ages, first);
    PROFILE_EXIT(gTagColour);
}

void CColorModule::processRun(const SParticleRunFrame&, float*, float* ages, char* first, int count) const
{
    const CParticleSystem* system = getSystem();
    // Multiplying needs a birth colour in the record. In a system without one the track's colour
    // is used unscaled.
    const bool withBase = multiply && system->hasAttrib(eParticleAttrib_Color);
    // The vector path handles once-through tracks alone and needs the age fractions as an array.
    // Everything else goes through colourAt one particle at a time.
    if (ages && track.type == 1 && track.keys.n() > 1) {
        colourOnce4(track, withBase, count, ages, first, system->particleSize,
                    system->getAttribOffset(eParticleAttrib_CurrentColor),
                    system->getAttribOffset(eParticleAttrib_Color));
        return;
    }
    char* r = first;
    for (int p = 0; p < count; p++, r += system->particleSize) {
        const float t = ages ? ages[p] : getAgeT(r);
        attribColor(r, eParticleAttrib_CurrentColor) =
            packedColour(colourAt(t), withBase, withBase ? attribColor(r, eParticleAttrib_Color) : 0);
    }
}

CAnimatedTextureModule::CAnimatedTextureModule()
    : mode(eMode_Clamp), framesPerSecond(1.0f), frameCount(4), frameBlend(false),
      startFrame(&kVizarovevConstantZeroFloat)
{
    // It reads the age as well as its own two.
    attribMask = (1u << eParticleAttrib_InitialAnimationFrame) | (1u << eParticleAttrib_CurrentAnimationFrame) |
                 (1u << eParticleAttrib_Age);
    hookFlags = kHookPremove | kHookNew;
}

void CAnimatedTextureModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    readBinary(in, &mode);
    readBinary(in, &framesPerSecond);
    readBinary(in, &frameCount);
    readVizarovevFlag(in, &frameBlend);
    owner->readAndAssignVariableBinary(&startFrame, in);
}

void CAnimatedTextureModule::removeVariablePointer(CVizarovevVariable* victim)
{
    replaceVariable(startFrame, victim, (CFloatBase*)&kVizarovevConstantZeroFloat);
}

void CAnimatedTextureModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float, char* record)
{
    // Kept in the record, as the current frame is worked out from it again on each pass.
    attribFloat(record, eParticleAttrib_InitialAnimationFrame) = startFrame->get(instance->age, instance);
}

// Brings a running frame number into a sequence of n frames. For n = 4, clamp turns 5.2 into 3 and
// loop turns 5.5 into 1.5.
float CAnimatedTextureModule::frameAt(u32 mode, float f, int n)
{
    switch (mode) {
    case eMode_Clamp:
        // The upper limit comes first, so that with n = 0, where it is -1, the lower limit still
        // brings the answer to 0.
        if (f > (float)(n - 1))
            f = (float)(n - 1);
        return f < 0.0f ? 0.0f : f;
    case eMode_Loop: return n != 0 ? fmodf(f, (float)n) : 0.0f;
    case eMode_PingPong: {
        // A there-and-back trip leaves out the repeated end frames: for n = 4 it is 6 long, so 4
        // comes back as 2 and 6 starts again at 0. A single frame has no trip, and fmodf by 0
        // would give NaN.
        const float span = 2.0f * (float)(n - 1);
        if (span == 0.0f)
            return 0.0f;
        const float g = fmodf(f, span);
        return g > (float)(n - 1) ? span - g : g;
    }
    default: return f;
    }
}

void CAnimatedTextureModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                                              float* ages, char* first)
{
    // An unknown mode leaves the current frame alone. Returning before the profile is entered
    // keeps enter and exit paired.
    if (mode > eMode_PingPong)
        return;
    PROFILE_ENTER(gTagAnimated);
    processAsOneRun(instance, block, steps, ages, first);
    PROFILE_EXIT(gTagAnimated);
}

void CAnimatedTextureModule::processRun(const SParticleRunFrame&, float*, float*, char* first, int count) const
{
    // Tested here as well, for a caller that runs this directly and not by way of
    // processParticles.
    if (mode > eMode_PingPong)
        return;
    const CParticleSystem* system = getSystem();
    char* r = first;
    for (int p = 0; p < count; p++, r += system->particleSize) {
        // Worked out from the age and not stepped, so no error builds up: start frame 1 at 10
        // frames a second and age 0.25 gives 3.5. The fraction is kept.
        const float f = attribFloat(r, eParticleAttrib_InitialAnimationFrame) +
                        framesPerSecond * attribFloat(r, eParticleAttrib_Age);
        attribFloat(r, eParticleAttrib_CurrentAnimationFrame) = frameAt(mode, f, frameCount);
    }
}
