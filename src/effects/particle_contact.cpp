/*
 * Runs the particle modules that start child effects and that test particles against a plane or
 * the level. Records hold positions and velocities in the particle system's frame, so the hooks
 * take positions to world space for effects and collision tests and bring the results back. The
 * two collision modules split a contact: processParticles starts the contact effect and bounces,
 * while processDeath removes the particles when kill is set. The plane module finds its ground in
 * processParticles and keeps it in instance memory, where processDeath reads it. The meta-effect
 * module keeps its child's handle in the particle's record.
 */
#include "effects/particle_contact.h"

#include <math.h>

#include "collision/collision_info.h"
#include "core/io/woxstream.h"
#include "effects/particle_modules.h"
#include "effects/vizarovev.h"
#include "effects/vizarovev_binary.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_variables.h"
#include "world/portal_set.h"

namespace {

// Swaps a variable that is going away for the constant one, so the slot can still be evaluated
// without a null test.
void replaceFloat(CFloatBase*& slot, CVizarovevVariable* victim)
{
    if ((CVizarovevVariable*)slot == victim)
        slot = &kVizarovevConstantOneFloat;
}

// A child or contact effect: the parent's group, the effects heap.
int startChild(const DynamicString& name, CEffectInstance* parent)
{
    return gVizarovev->startEffect(name, parent->group, true);
}

// The rotation of a transform as a matrix whose columns are its axes.
CMatrix axesOf(const CXForm& x)
{
    CMatrix m;
    x.extractDirMatrix_L2P(&m);
    return m;
}

// The level's answer to a query; none without a level.
bool queryLevel(CCollisionInfo& query)
{
    return gPortalSet && gPortalSet->collisionDetection(query) != 0;
}

// With every factor at one, a contact mirrors the velocity and loses no speed, whichever way
// separate is set.
void initContact(SContactSettings& c)
{
    c.kill = false;
    c.separate = false;
    c.bounce = c.restitution = c.friction = &kVizarovevConstantOneFloat;
}

// The reads follow the order of the fields in the record and cannot be rearranged. The plane
// module's loadBinary reads the same run of fields itself.
void loadContact(SContactSettings& c, CEffect* owner, CInStream& in)
{
    readVizarovevFlag(in, &c.kill);
    readVizarovevFlag(in, &c.separate);
    owner->readAndAssignVariableBinary(&c.bounce, in);
    owner->readAndAssignVariableBinary(&c.restitution, in);
    owner->readAndAssignVariableBinary(&c.friction, in);
    c.effectName.readBinary(in, -4);
}

void replaceContact(SContactSettings& c, CVizarovevVariable* victim)
{
    replaceFloat(c.bounce, victim);
    replaceFloat(c.restitution, victim);
    replaceFloat(c.friction, victim);
}

// Keeps a negative factor from sending a particle on into the surface it hit. A NaN also fails the
// comparison and gives 0.
float atLeastZero(float v)
{
    return v > 0.0f ? v : 0.0f;
}

} // namespace

// ---- The meta-effect module ---------------------------------------------------------

CMetaEffectModule::CMetaEffectModule() : threshold(&kVizarovevConstantZeroFloat), follow(true)
{
    // These are the attributes the hooks use without asking. Age and lifetime are left out, so
    // processPostDeath tests for them with hasAttrib.
    attribMask = (1u << eParticleAttrib_Position) | (1u << eParticleAttrib_Orientation) |
                 (1u << eParticleAttrib_ChildEffectHandle);
    hookFlags = kHookPremove | kHookPostNew | kHookPostDeath;
}

void CMetaEffectModule::cache()
{
    if (!effectName.isEmpty())
        gVizarovev->cacheEffectUngracefully(effectName);
    CParticleSystemModule::cache();
}

void CMetaEffectModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    effectName.readBinary(in, -4);
    owner->readAndAssignVariableBinary(&threshold, in);
    readVizarovevFlag(in, &follow);
}

// Falls back to zero, not one as the contact factors do: a threshold of 0 starts the child at the
// first call.
void CMetaEffectModule::removeVariablePointer(CVizarovevVariable* victim)
{
    if ((CVizarovevVariable*)threshold == victim)
        threshold = &kVizarovevConstantZeroFloat;
}

// ages may be null, and every particle then counts as age 0, so a child starts only when the
// threshold is 0 or less.
void CMetaEffectModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float*,
                                         float* ages, char* first)
{
    const int size = getSystem()->particleSize;
    char* r = first;
    for (int p = 0; p < block->count; p++, r += size)
        processOneParticle(instance, r, ages ? ages[p] : 0.0f);
}

void CMetaEffectModule::processOneParticle(CEffectInstance* instance, char* record, float t)
{
    // A reference into the record, so the handle assigned below stays with the particle. 0 means
    // no child yet, and a start that returns 0 is tried again at the next call.
    int& handle = attribInt(record, eParticleAttrib_ChildEffectHandle);
    if (handle == 0) {
        // t is a fraction of the life and the threshold a percentage: at t = 0.25 a threshold of
        // 20 starts the child and one of 30 does not.
        if (100.0f * t < threshold->get(instance->age, instance))
            return;
        handle = startChild(effectName, instance);
        // The child takes over the parent's setup callback and its data.
        if (handle && instance->setupCallback)
            gVizarovev->setEffectSetupDisplayListChainDataCallback(handle, instance->setupCallback,
                                                                   instance->setupCallbackData);
    } else if (!follow) {
        // Without follow the child is placed only in the call that started it and then stays
        // there.
        return;
    }
    const CXForm& toWorld = particleFrameLocalToWorld(instance, getSystem());
    gVizarovev->setEffectPosition(handle, attribVector(record, eParticleAttrib_Position) * toWorld);
    // The child's orientation joins the particle's own Euler turn with the axes of the particle
    // frame, since the angles are relative to that frame.
    CMatrix turn, placed;
    turn.genMatrix(attribEulerAngles(record, eParticleAttrib_Orientation));
    matrixConcatonate(&placed, axesOf(toWorld), turn);
    gVizarovev->setEffectOrientation(handle, placed);
}

// Runs the particle through processOneParticle one last time, so a threshold of 100 is met when it
// dies at t = 1, and a following child ends at the final position. Only then is the handle
// released; without follow the child is left to run on its own.
void CMetaEffectModule::processPostDeath(CEffectInstance* instance, SParticleSystemInstance*, char* record)
{
    const CParticleSystem* system = getSystem();
    const bool aged = system->hasAttrib(eParticleAttrib_Age) && system->hasAttrib(eParticleAttrib_Lifetime);
    processOneParticle(instance, record, aged ? getAgeT(record) : 0.0f);
    const int handle = attribInt(record, eParticleAttrib_ChildEffectHandle);
    if (follow && handle != 0)
        gVizarovev->releaseEffect(handle);
}

// ---- The collision-plane module -----------------------------------------------------------

CCollisionPlaneModule::CCollisionPlaneModule() : ground(false), height(0.0f)
{
    attribMask = (1u << eParticleAttrib_Position) | (1u << eParticleAttrib_Velocity);
    hookFlags = kHookDeath | kHookPostmove;
    initContact(contact);
}

// An empty name means that contacts start no effect, so there is nothing to cache.
void CCollisionPlaneModule::cache()
{
    if (!contact.effectName.isEmpty())
        gVizarovev->cacheEffectUngracefully(contact.effectName);
    CParticleSystemModule::cache();
}

void CCollisionPlaneModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    readVizarovevFlag(in, &ground);
    readBinary(in, &height);
    readVizarovevFlag(in, &contact.kill);
    readVizarovevFlag(in, &contact.separate);
    owner->readAndAssignVariableBinary(&contact.bounce, in);
    owner->readAndAssignVariableBinary(&contact.restitution, in);
    owner->readAndAssignVariableBinary(&contact.friction, in);
    contact.effectName.readBinary(in, -4);
}

void CCollisionPlaneModule::removeVariablePointer(CVizarovevVariable* victim)
{
    replaceContact(contact, victim);
}

// The block is raw instance memory with no constructor run, so a field added to SPlane must be
// given its value here. The pointer is stored even when the allocation fails; the hooks test it
// for null.
bool CCollisionPlaneModule::setupInstance(CEffectInstance* instance)
{
    SPlane* plane = (SPlane*)instance->allocInstanceMemory((int)sizeof(SPlane));
    instance->setModuleMemory(moduleIndex, plane);
    if (!plane)
        return false;
    plane->found = false;
    plane->worldToLocal = kXFormIdentity;
    plane->localToWorld = kXFormIdentity;
    // A position far from any ordinary one, so the first processParticles sees a move and searches
    // for the ground.
    plane->lastSeen = CVector(2147483648.0f, 2147483648.0f, 2147483648.0f);
    return true;
}

// On a miss the two transforms keep their old contents, and found is what stops the hooks from
// using them.
void CCollisionPlaneModule::placeGround(SPlane* plane, bool hit, const CCollisionInfo& query,
                                        const CVector& start) const
{
    plane->found = hit;
    if (!hit)
        return;
    // The vector must match the ray cast in processParticles, as t is a fraction of it: t = 0.05
    // puts the point 5 below start, which is 3 below the effect.
    const CVector point = start + CVector(0.0f, -100.0f, 0.0f) * query.t;
    CVector n = query.getResult().normal;
    // Compares the squared length, which spares a square root; a zero normal also ends up as
    // straight up.
    if (fabsf(n.lengthSq() - 1.0f) >= 0.001f)
        n = CVector(0.0f, 1.0f, 0.0f);
    const CVector q = point + n * height;
    // Both transforms are built from the same origin and normal, so each undoes the other.
    plane->worldToLocal.setupParentToLocal(q, n);
    plane->localToWorld.setupLocalToParent(q, n);
}

CVector CCollisionPlaneModule::bounceVelocity(const CVector& v, bool separate, float bounce, float restitution,
                                              float friction)
{
    if (separate)
        return CVector(v.x * friction, v.y * friction, v.z * -atLeastZero(restitution));
    const float e = atLeastZero(bounce);
    return CVector(v.x * e, v.y * e, -v.z * e);
}

void CCollisionPlaneModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float*,
                                             float*, char* first)
{
    SPlane* plane = (SPlane*)instance->getModuleMemory(moduleIndex);
    if (!plane)
        return;
    if (ground) {
        const CVector& at = instance->position;
        // A miss is remembered as well: while the effect stands still, found stays false and no
        // new ray is cast.
        if (at.x != plane->lastSeen.x || at.y != plane->lastSeen.y || at.z != plane->lastSeen.z) {
            plane->lastSeen = at;
            // Starting 2 above the effect lets the ray find ground level with it or slightly
            // higher; it reaches 98 below.
            const CVector start = at + CVector(0.0f, 2.0f, 0.0f);
            CCollisionInfo query;
            query.setupRay(start, start + CVector(0.0f, -100.0f, 0.0f));
            query.purpose = 8;
            query.ignoreAllActors();
            placeGround(plane, queryLevel(query), query, start);
            query.setDefaults();
        }
        if (!plane->found)
            return;
    }
    // Killing needs nothing more from this pass, but the return must stay after the ground search,
    // because processDeath relies on the plane found there.
    if (contact.kill && contact.effectName.isEmpty())
        return;
    // Without ground the plane is the module's own frame, and without such a frame the world's xy
    // plane.
    const SZfaFrameInstance* own = ground ? nullptr : instance->getFrameInstance(this);
    const CXForm& planeToWorld = ground ? plane->localToWorld : own ? own->localToWorld : kXFormIdentity;
    const CXForm& worldToPlane = ground ? plane->worldToLocal : own ? own->worldToLocal : kXFormIdentity;
    const CParticleSystem* system = getSystem();
    const CXForm& toWorld = particleFrameLocalToWorld(instance, system);
    const CXForm& fromWorld = particleFrameWorldToLocal(instance, system);
    char* r = first;
    for (int p = 0; p < block->count; p++, r += system->particleSize) {
        // The transforms apply from left to right: particle frame, world, plane. In plane space z
        // is the signed distance, so a particle exactly on the plane counts as a contact.
        CVector l = attribVector(r, eParticleAttrib_Position) * toWorld * worldToPlane;
        if (l.z > 0.0f)
            continue;
        // Drops the particle straight onto the plane, so the effect and the corrected position
        // share that point.
        l.z = 0.0f;
        if (!contact.effectName.isEmpty()) {
            // The handle is not kept, so this module neither moves the contact effect again nor
            // releases it.
            const int h = startChild(contact.effectName, instance);
            gVizarovev->setEffectPosition(h, l * planeToWorld);
            gVizarovev->setEffectOrientation(h, axesOf(planeToWorld));
        }
        if (contact.kill)
            continue;
        attribVector(r, eParticleAttrib_Position) = l * planeToWorld * fromWorld;
        CVector& velocity = attribVector(r, eParticleAttrib_Velocity);
        // Velocities are directions: they are only rotated, as a translation would add the frame's
        // origin to them.
        const CVector v = worldToPlane.rotate(toWorld.rotate(velocity));
        const CVector bounced = bounceVelocity(v, contact.separate, contact.bounce->get(instance->age, instance),
                                               contact.restitution->get(instance->age, instance),
                                               contact.friction->get(instance->age, instance));
        velocity = fromWorld.rotate(planeToWorld.rotate(bounced));
    }
}

// Uses the same test as processParticles, z at or below 0, so the particles removed are those that
// count as contacts there. It casts no ray of its own and does nothing until a ground has been
// found.
void CCollisionPlaneModule::processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* first)
{
    SPlane* plane = (SPlane*)instance->getModuleMemory(moduleIndex);
    if (!contact.kill || !plane || (ground && !plane->found))
        return;
    const SZfaFrameInstance* own = ground ? nullptr : instance->getFrameInstance(this);
    const CXForm& worldToPlane = ground ? plane->worldToLocal : own ? own->worldToLocal : kXFormIdentity;
    CParticleSystem* system = getSystem();
    const CXForm& toWorld = particleFrameLocalToWorld(instance, system);
    char* r = first;
    char* end = block->records() + block->count * system->particleSize;
    while (r < end) {
        if ((attribVector(r, eParticleAttrib_Position) * toWorld * worldToPlane).z <= 0.0f) {
            // After a removal r stays and end moves back one record, so whatever now fills the
            // slot is tested too.
            system->removeParticle(instance, block, r);
            end -= system->particleSize;
        } else {
            r += system->particleSize;
        }
    }
}

// ---- The collision module -----------------------------------------------------------------

CCollisionModule::CCollisionModule()
{
    // Current size is not among the attributes asked for, which is why sweepRadius tests for it
    // and falls back to the initial size.
    attribMask = (1u << eParticleAttrib_Position) | (1u << eParticleAttrib_Velocity) |
                 (1u << eParticleAttrib_InitialSize) | (1u << eParticleAttrib_PreviousPosition);
    hookFlags = kHookDeath | kHookPostmove;
    initContact(contact);
}

void CCollisionModule::cache()
{
    if (!contact.effectName.isEmpty())
        gVizarovev->cacheEffectUngracefully(contact.effectName);
    CParticleSystemModule::cache();
}

void CCollisionModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    // The record carries a name ahead of the contact settings; it has to be read even if unused,
    // or the fields after it would be misread.
    DynamicString moduleName;
    moduleName.readBinary(in, -4);
    name = moduleName;
    loadContact(contact, owner, in);
}

void CCollisionModule::removeVariablePointer(CVizarovevVariable* victim)
{
    replaceContact(contact, victim);
}

// A size of 0.2 by 0.4 gives a radius of 0.3, the mean of the two half extents.
float CCollisionModule::sweepRadius(char* record) const
{
    const CVector& s = getSystem()->hasAttrib(eParticleAttrib_CurrentSize)
                           ? attribVector(record, eParticleAttrib_CurrentSize)
                           : attribVector(record, eParticleAttrib_InitialSize);
    return 0.5f * (s.x + s.y);
}

void CCollisionModule::setupSweep(CEffectInstance* instance, char* record, CCollisionInfo& query, CVector* a,
                                  CVector* b) const
{
    const CXForm& toWorld = particleFrameLocalToWorld(instance, getSystem());
    *a = attribVector(record, eParticleAttrib_PreviousPosition) * toWorld;
    *b = attribVector(record, eParticleAttrib_Position) * toWorld;
    // The last argument is the displacement, not the end point. Sweeping the whole step catches
    // thin geometry that a fast particle would otherwise pass between two positions.
    query.setupMovingSphere(*a, sweepRadius(record), *b - *a);
}

// Builds a right-handed set of axes around a unit normal. For n = (1, 0, 0) the x axis is (0, 0,
// -1) and the y axis (0, 1, 0).
CMatrix CCollisionModule::contactOrientation(const CVector& n)
{
    const float h0 = sqrtf(n.x * n.x + n.z * n.z);
    CVector x(1.0f, 0.0f, 0.0f), y(0.0f, 0.0f, -n.y);
    // A nearly vertical normal has no usable horizontal part to divide by, so the fixed axes above
    // stand: n = (0, 1, 0) keeps x = (1, 0, 0) and y = (0, 0, -1).
    if (h0 >= 0.0001f) {
        x = CVector(n.z / h0, 0.0f, -n.x / h0);
        y = CVector(-n.x * n.y / h0, h0, -n.y * n.z / h0);
    }
    // Columns are the axes.
    CMatrix m;
    const float columns[9] = { x.x, y.x, n.x, x.y, y.y, n.y, x.z, y.z, n.z };
    for (int i = 0; i < 9; i++)
        m.m[i] = columns[i];
    return m;
}

void CCollisionModule::applyHit(CEffectInstance* instance, char* record, const CCollisionInfo& query,
                                const CVector& a, const CVector& b)
{
    const SCollisionResult& hit = query.getResult();
    if (!contact.effectName.isEmpty()) {
        const int h = startChild(contact.effectName, instance);
        // The effect sits on the surface at the hit point, while the particle below goes to the
        // sphere's centre at first touch.
        gVizarovev->setEffectPosition(h, hit.point);
        gVizarovev->setEffectOrientation(h, contactOrientation(hit.normal));
    }
    if (contact.kill)
        return;
    const CXForm& fromWorld = particleFrameWorldToLocal(instance, getSystem());
    attribVector(record, eParticleAttrib_Position) = (a + (b - a) * query.t) * fromWorld;
    // The normal is turned into the particle frame because the velocity is stored there.
    const CVector n = fromWorld.rotate(hit.normal);
    CVector& v = attribVector(record, eParticleAttrib_Velocity);
    // Splits the velocity along and across the normal, which holds for a normal of unit length.
    // With n = (0, 1, 0) and v = (3, -4, 0), vn is (0, -4, 0) and vt is (3, 0, 0); a bounce of 0.5
    // then gives (1.5, 2, 0).
    const CVector vn = n * v.dotProduct(n);
    const CVector vt = v - vn;
    if (contact.separate)
        v = -vn * atLeastZero(contact.restitution->get(instance->age, instance)) +
            vt * contact.friction->get(instance->age, instance);
    else
        v = (-vn + vt) * atLeastZero(contact.bounce->get(instance->age, instance));
}

void CCollisionModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float*, float*,
                                        char* first)
{
    // With kill set and no effect a hit would change nothing here, so the sweeps are skipped.
    if (contact.kill && contact.effectName.isEmpty())
        return;
    const int size = getSystem()->particleSize;
    char* r = first;
    for (int p = 0; p < block->count; p++, r += size) {
        CCollisionInfo query;
        CVector a, b;
        setupSweep(instance, r, query, &a, &b);
        if (queryLevel(query))
            applyHit(instance, r, query, a, b);
        query.setDefaults();
    }
}

// Repeats each particle's sweep, since processParticles leaves no mark on the particles that hit
// something.
void CCollisionModule::processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* first)
{
    if (!contact.kill)
        return;
    CParticleSystem* system = getSystem();
    char* r = first;
    char* end = block->records() + block->count * system->particleSize;
    while (r < end) {
        CCollisionInfo query;
        CVector a, b;
        setupSweep(instance, r, query, &a, &b);
        const bool hit = queryLevel(query);
        query.setDefaults();
        // The hit is copied to a local before the query is reset. A removal shortens the range and
        // leaves r in place, so the slot is swept again with its new contents.
        if (hit) {
            system->removeParticle(instance, block, r);
            end -= system->particleSize;
        } else {
            r += system->particleSize;
        }
    }
}
