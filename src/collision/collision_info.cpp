// The query record: its life, set-ups, intersect time, result list, copies
// and frame changes, and the ignored actors.
#include "collision/collision_info.h"
#include "collision/portbvt.h"

#include <float.h>
#include <new>
#include <stdio.h>
#include <string.h>

#include "core/math/xform.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "physics/core/collision_std.h"
#include "physics/core/primitive_convex.h"
#include "physics/core/primitive_cylinder.h"

static ProfileTag gTagCopyNoData("CCoInfo_copyNoData");
static ProfileTag gTagUpdateIntersectT("CCoInfo_updateIntersectT");
static ProfileTag gTagInstance("CCoInfo_instance");
static ProfileTag gTagInstanceRestore("CCoInfo_instanceRestore");
static ProfileTag gTagSetupMovingSphere("CCoInfo_setupMovingSphere");
static ProfileTag gTagSetupCapsule("CCoInfo_setupCapsule");
static ProfileTag gTagPrecomputeMesh("CCoInfo_precomputeMesh");
static ProfileTag gTagUpdateMesh("CCoInfo_updateMesh");

const u16 CCollisionInfo::kTri[3] = { 0, 1, 2 };
// Read in threes, the last two triangles are the first two wound the other way: 0 1 3 returns as 0
// 3 1, and 3 1 2 as 3 2 1.
const u16 CCollisionInfo::kPlaneTri[12] = { 0, 1, 3, 3, 1, 2, 0, 3, 1, 3, 2, 1 };

namespace {

// The time of a query that has hit nothing yet.
const float kNoHit = CCollisionInfo::kNoHit;
// The time of a static oriented box: its tests keep their own measure.
const float kStaticMeshT = 100000.0f;

// A query's results dropped for a new time t, its own result reset.
inline void dropResults(SCollisionInfoPhys& q, float t)
{
    // Entries of an outside result list are not cleared here; nextResult resets each one as it
    // hands it out.
    q.t = t;
    q.ownResult.reset();
    q.resultCount = 0;
}

} // namespace

// ---- Contexts and results ----------------------------------------------------------------------

void SCollisionResult::setTriangle(const SCollisionTri* tri)
{
    // The result keeps both a copy and a pointer to the source, so the source must live as long as
    // hitTri is read. The copy is the part instanceRestore turns to the world frame.
    if (tri) {
        copyTriangle(*tri);
        hitTri = tri;
        return;
    }
    hitTriCopy.v0 = hitTriCopy.v1 = hitTriCopy.v2 = CVector(0.0f, 0.0f, 0.0f);
    hitTriCopy.nx = hitTriCopy.ny = hitTriCopy.nz = 0.0f;
    triCopied = false;
}

// Leaves hitTri alone; triCopied alone then tells instanceRestore that there is a triangle to
// bring back.
void SCollisionResult::copyTriangle(const SCollisionTri& tri)
{
    hitTriCopy = tri;
    afterCopy = 0;
    triCopied = true;
}

// Puts the record back to no contact: no actor, both indexes at -1 and no velocities, with
// restitution 0.5 and both switches on until somebody changes them.
void SCollisionNotify::reset()
{
    result.reset();
    other.actor = nullptr;
    other.roomIndex = -1;
    other.breakerIndex = -1;
    impulse = otherVelocity = pointVelocity = kZeroVector;
    otherInvEffectiveMass = 0.0f;
    restitution = 0.5f;
    spare = 0.0f;
    flag = true;
    respond = true;
}

// ---- Result list -----------------------------------------------------------------------------------

SCollisionResult* SCollisionInfoPhys::nextResult()
{
    if (!resultList || resultCapacity < 1)
        return nullptr;
    // A full list hands out its last slot again: with capacity 4 and count 4 the count stays 4 and
    // entry 3 is overwritten. Callers get null just when there is no list or no capacity.
    resultCount = resultCount + 1 < resultCapacity ? resultCount + 1 : resultCapacity;
    SCollisionResult* r = &resultList[resultCount - 1];
    r->reset();
    return r;
}

// ---- Primitive type -------------------------------------------------------------------------

void SCollisionInfoPhys::changePrimitivePart(int type)
{
    // The parts share the union: the old one goes before the new one is made.
    const bool meshBefore = typeIn(meshType, primitiveType), meshAfter = typeIn(meshType, type);
    // Mesh and hull are the union members built and torn down by hand. A change within the mesh
    // types does neither, so the mesh lives on. primitiveType must still hold the old type when
    // this runs.
    const bool hullBefore = typeIn(convexHullType, primitiveType), hullAfter = typeIn(convexHullType, type);
    if (meshBefore && !meshAfter)
        primitive.mesh.reset();
    if (hullBefore && !hullAfter)
        primitive.hull.destructorConvexHull();
    if (!meshBefore && meshAfter)
        primitive.mesh.constructor();
    if (!hullBefore && hullAfter)
        primitive.hull.constructorConvexHull();
}

// ---- Life ----------------------------------------------------------------------------------------------

CCollisionInfo::CCollisionInfo(const CCollisionInfo& other)
{
    // The assignment reads this record's type, result list and capacity, so they must be set up
    // before it.
    constructor();
    *this = other;
}



// Unlike updateIntersectT, this keeps t and the reject box.
void CCollisionInfo::resetIntersectionResults()
{
    ownResult.reset();
    resultCount = 0;
}

// ---- Set-up -------------------------------------------------------------------------------------------

void CCollisionInfo::setMotion(const CVector& motion)
{
    // delta keeps the full motion and motionDir becomes its direction. A motion of (3,0,4) has
    // squared length 25, length 5 and inverse length 0.2.
    delta = motionDir = motion;
    motionLengthSq = motion.lengthSq();
    if (motionLengthSq > 0.0f) {
        motionLength = collide_Normalize(motionDir);
        invMotionLength = 1.0f / motionLength;
    } else {
        // No motion: the inverse length is set to 0 rather than divided out, so users of it must
        // test motionLength first.
        delta = motionDir = CVector(0.0f, 0.0f, 0.0f);
        motionLength = invMotionLength = 0.0f;
    }
}

// setupRay's record of its new time, as updateIntersectT would log it.
void CCollisionInfo::logRayTimeSet()
{
    PROFILE_ENTER(gTagUpdateIntersectT);
    PROFILE_EXIT(gTagUpdateIntersectT);
}

void CCollisionInfo::setupSphere(const CVector& centre, float radius)
{
    setPrimitiveType(eCollisionPrimitiveSphere);
    primitive.sphere.setup(&centre.x, radius);
    // The box is made here because primitiveBounds has no case for this type, so updateIntersectT
    // leaves it as set. The margin of 0.05 must match the one in instance().
    rejectBox.setToPoint(centre);
    rejectBox.expand(radius + 0.05f);
    tMin = -radius;
    updateIntersectT(kNoHit * radius * radius);
}

void CCollisionInfo::setupSpherePhys(const float* centre, float radius)
{
    setPrimitiveType(eCollisionPrimitiveSpherePhys);
    primitive.sphere.setup(centre, radius);
    // As for the plain sphere, no later step makes this box, so it must be set before the query is
    // used.
    rejectBox.setToPoint(primitive.sphere.centre);
    rejectBox.expand(radius + 0.05f);
    tMin = 0.0f;
    updateIntersectT(kNoHit * radius * radius);
}

void CCollisionInfo::setupMovingSphere(const CVector& centre, float radius, const CVector& motion)
{
    PROFILE_ENTER(gTagSetupMovingSphere);
    setPrimitiveType(eCollisionPrimitiveMovingSphere);
    primitive.sphere.setup(&centre.x, radius);
    // Must come before tMin, which needs the length. t is a fraction of the motion: for a length
    // of 2, tMin is -1/24, and 1/24 of 2 units is 1/12 of a unit.
    setMotion(motion);
    // A sweep accepts a hit up to 1/12 of a unit behind its start.
    tMin = motionLength > 0.0f ? -1.0f / (12.0f * motionLength) : 0.0f;
    // Comes last, as the reject box is built from the sphere and delta set above.
    updateIntersectT(kNoHit);
    PROFILE_EXIT(gTagSetupMovingSphere);
}

void CCollisionInfo::setupParticle(const CVector& position, const CVector& velocity, const CVector& acceleration,
                                   float tEnd)
{
    setPrimitiveType(eCollisionPrimitiveParticle);
    primitive.particle.setup(position, velocity, acceleration);
    // The path ends at tEnd, so both the box and t start from that time instead of kNoHit.
    primitive.particle.calcBoundingBox(rejectBox, tEnd);
    tMin = 0.0f;
    t = tEnd;
}

// The common part of the capsule and cylinder set-ups made from two end points. A null motion
// makes a static query; otherwise the tube also gets its sweep fields, and tMin is moved behind
// the start.
void CCollisionInfo::setupTube(int type, const CVector& p0, const CVector& p1, float radius, const CVector* motion)
{
    setPrimitiveType(type);
    primitive.tube.setup(&p0.x, &p1.x, radius);
    tMin = 0.0f;
    if (motion) {
        primitive.tube.setupDeltaNormal(*motion);
        setMotion(*motion);
        // A sweep accepts a hit up to 1/12 of a unit behind its start.
        tMin = motionLength > 0.0f ? -1.0f / (12.0f * motionLength) : 0.0f;
    }
    // The tube, and for a sweep delta, must be in place by now, since the reject box is made from
    // them.
    updateIntersectT(kNoHit);
}

void CCollisionInfo::setupCapsule(const CVector& p0, const CVector& p1, float radius)
{
    // Without a motion the query takes the physics type, whose box does not depend on time or
    // delta.
    setupTube(eCollisionPrimitiveCapsulePhys, p0, p1, radius, nullptr);
}

void CCollisionInfo::setupCapsule(const CVector& p0, const CVector& p1, float radius, const CVector& motion)
{
    PROFILE_ENTER(gTagSetupCapsule);
    setupTube(eCollisionPrimitiveCapsule, p0, p1, radius, &motion);
    PROFILE_EXIT(gTagSetupCapsule);
}

void CCollisionInfo::setupCapsulePhys(const float* position, const float* rotation, float length, float radius)
{
    setPrimitiveType(eCollisionPrimitiveCapsulePhys);
    // Filled in as a capsule but read as primitive.tube by primitiveBounds, instance() and the
    // assignment, so the two union members must keep the same layout.
    primitive.capsule.setupPhys(position, rotation, length, radius);
    tMin = 0.0f;
    updateIntersectT(kNoHit);
}

void CCollisionInfo::setupCylinder(const CVector& p0, const CVector& p1, float radius)
{
    // Static, so it takes the physics type, as the capsule without a motion does.
    setupTube(eCollisionPrimitiveCylinderPhys, p0, p1, radius, nullptr);
}

void CCollisionInfo::setupCylinder(const CVector& p0, const CVector& p1, float radius, const CVector& motion)
{
    setupTube(eCollisionPrimitiveCylinder, p0, p1, radius, &motion);
}

void CCollisionInfo::setupCylinderPhys(const float* position, const float* rotation, float length, float radius)
{
    setPrimitiveType(eCollisionPrimitiveCylinderPhys);
    // The same sharing as for the capsule: later steps read this cylinder through primitive.tube.
    primitive.cylinder.setupPhys(position, rotation, length, radius);
    tMin = 0.0f;
    updateIntersectT(kNoHit);
}

void CCollisionInfo::setupMeshBVT(const CBoundingVolumeTree* tree, const CVector& position, const CMatrix& orientation,
                                  int* boxIndexList, int boxIndexListSize, int* boxIndexCount)
{
    setPrimitiveType(eCollisionPrimitiveMeshBVT);
    // The record holds just the tree pointer; the pose and the box index list go to
    // CBoundingVolumeNode. Neither t nor the reject box is set here.
    meshTree = tree;
    CBoundingVolumeNode::setupMeshBVT(position, orientation, boxIndexList, boxIndexListSize, boxIndexCount);
}

void CCollisionInfo::setupOrientedBox(const CBoundingBox3D& box, const CVector& position, const CMatrix& orientation,
                                      const CVector& motion)
{
    // A motion too short to matter makes a static query, with another type, mesh kind and starting
    // time.
    const bool moving = !(motion.lengthSq() < FLT_EPSILON);
    setPrimitiveType(moving ? eCollisionPrimitiveMesh : eCollisionPrimitiveStaticMesh);
    const SCollisionCollideMesh::SMeshSetup setup(box);
    SCollisionCollideMesh& mesh = primitive.mesh;
    mesh.kind = moving ? SCollisionCollideMesh::eKindLinear : SCollisionCollideMesh::eKindStatic;
    // The mesh must have room for the box's triangles before initStart fills them in.
    mesh.resize(setup.triangleCount, false);
    CXForm xform;
    xform.setupLocalToParent(position, orientation);
    mesh.initStart(setup, xform);
    // A mesh kept from an earlier query of a mesh type keeps its old velocity.
    mesh.velocity = moving ? motion : CVector(0.0f, 0.0f, 0.0f);
    tMin = 0.0f;
    if (!moving) {
        updateIntersectT(kStaticMeshT);
        return;
    }
    // The reject box of a mesh follows mesh.velocity, because primitiveBounds does not pass it
    // delta; both must therefore hold the same motion.
    setMotion(motion);
    updateIntersectT(kNoHit);
}

void CCollisionInfo::setupBoxPhys(const float* position, const float* rotation, const float* sides)
{
    setPrimitiveType(eCollisionPrimitiveBoxPhys);
    primitive.box.setupPhys(position, rotation, sides);
    // Cleared because a reused record may still carry a hint, and instance() would then turn a
    // stale delta.
    hasMotionHint = false;
    tMin = 0.0f;
    updateIntersectT(kNoHit);
}

void CCollisionInfo::setupBoxHintPhys(const float* position, const float* rotation, const float* sides, float hintX,
                                      float hintY, float hintZ)
{
    setPrimitiveType(eCollisionPrimitiveBoxPhys);
    primitive.box.setupPhys(position, rotation, sides);
    // The box stays a static type; the hint makes instance() turn delta and motionDir into the
    // local frame, which it otherwise does for moving types alone.
    hasMotionHint = true;
    setMotion(CVector(hintX, hintY, hintZ));
    tMin = 0.0f;
    updateIntersectT(kNoHit);
}

namespace {

// The reject box of a query at time t (the motion d up to t for the
// moving types); false for the types whose box stays as it is.
bool primitiveBounds(const SCollisionInfoPhys& q, float t, const CVector& d, CBoundingBox3D& box)
{
    const SCollisionInfoPhys::UPrimitive& p = q.primitive;
    switch (q.primitiveType) {
    case eCollisionPrimitiveMovingSphere:
    case eCollisionPrimitiveReserved19:
        p.sphere.calcBoundingBox(box, t, d.x, d.y, d.z);
        return true;
    case eCollisionPrimitiveParticle:
        p.particle.calcBoundingBox(box, t);
        return true;
    case eCollisionPrimitiveReserved6:
    case eCollisionPrimitiveCylinder:
    case eCollisionPrimitiveCapsule:
        // A time behind the start keeps the box of the start, as a fresh
        // query has it: were it stretched back, a face could pass it only
        // once some other face had been met, and the answer would follow
        // the order of the faces.
        p.tube.calcBoundingBox(box, t > 0.0f ? t : 0.0f, d.x, d.y, d.z);
        return true;
    case eCollisionPrimitiveStaticMesh:
    case eCollisionPrimitiveMeshPhys:
        // A fixed -1 in place of t, so the box of these types does not depend on the time of the
        // query.
        p.mesh.calcBoundingBox(box, -1.0f);
        return true;
    case eCollisionPrimitiveMesh:
    case eCollisionPrimitiveReserved12:
    case eCollisionPrimitiveReserved24:
        p.mesh.calcBoundingBox(box, t);
        return true;
    case eCollisionPrimitiveBoxPhys:
        p.box.calcBoundingBox(box);
        return true;
    case eCollisionPrimitiveCapsulePhys:
    case eCollisionPrimitiveCylinderPhys:
        // The static tubes use the overload without time or motion, so a nearer hit does not
        // shrink their box.
        p.tube.calcBoundingBox(box);
        return true;
    case eCollisionPrimitiveBoxSweepPhys:
        p.box.calcBoundingBox(box, t, d.x, d.y, d.z);
        return true;
    default:
        // Rays, static spheres, hulls and the rest keep the box they were given, so their set-up
        // or instance() has to make it.
        return false;
    }
}

} // namespace

// Sets a new time, empties the results found for the old one and rebuilds the box to reach just as
// far as that time. The box is made from the primitive and delta, so both must be set before the
// call.
void CCollisionInfo::updateIntersectT(float value)
{
    PROFILE_ENTER(gTagUpdateIntersectT);
    dropResults(*this, value);
    primitiveBounds(*this, value, delta, rejectBox);
    PROFILE_EXIT(gTagUpdateIntersectT);
}

SCollisionResult* CCollisionInfo::takeHitAtInFull(float value)
{
    PROFILE_ENTER(gTagUpdateIntersectT);
    // The effect of updateIntersectT followed by nextResult, without clearing the same result
    // twice.
    t = value;
    resultCount = 0;
    // A ray's box stays as it was made.
    if (primitiveType != eCollisionPrimitiveRay)
        primitiveBounds(*this, value, delta, rejectBox);
    SCollisionResult* r;
    if (resultList == &ownResult && resultCapacity >= 1) {
        // The query's own result, taken as the next without a reset of the
        // fields the walk writes over.
        ownResult.resetAllButHit();
        resultCount = 1;
        r = &ownResult;
    } else {
        // The hit goes to another list, yet the query's own result must not keep an older one.
        // nextResult can answer null here.
        ownResult.reset();
        r = nextResult();
    }
    PROFILE_EXIT(gTagUpdateIntersectT);
    return r;
}

// ---- Copies and frames -------------------------------------------------------------------------------

void CCollisionInfo::copyCommon(const CCollisionInfo& src)
{
    PROFILE_ENTER(gTagCopyNoData);
    // Comes first, so that the union holds a live mesh or hull before a caller assigns into it.
    // The primitive's data, the result list and its count are left to operator= and instance().
    setPrimitiveType(src.primitiveType);
    hasMotionHint = src.hasMotionHint;
    testWater = src.testWater;
    purpose = src.purpose;
    queryingActor = src.queryingActor;
    rayFlag = src.rayFlag;
    context = src.context;
    rejectBox = src.rejectBox;
    tMin = src.tMin;
    sweepScale = src.sweepScale;
    ignoreCount = src.ignoreCount;
    memcpy(ignoredActors, src.ignoredActors, sizeof ignoredActors);
    memcpy(ignoredTypes, src.ignoredTypes, sizeof ignoredTypes);
    ownResult = src.ownResult;
    t = src.t;
    tCandidate = src.tCandidate;
    if (src.primitiveType == eCollisionPrimitiveFindTrisInSphere) {
        // The pointer is shared, not the triangles copied: both records then write to one array,
        // which instanceRestore relies on.
        gatherTris = src.gatherTris;
        gatherCapacity = src.gatherCapacity;
        gatherCount = src.gatherCount;
    }
    motionLength = src.motionLength;
    invMotionLength = src.invMotionLength;
    motionLengthSq = src.motionLengthSq;
    delta = src.delta;
    motionDir = src.motionDir;
    stopAtFirstHit = src.stopAtFirstHit;
    skipLevelGeometry = src.skipLevelGeometry;
    PROFILE_EXIT(gTagCopyNoData);
}

namespace {

// A whole result; a triangle pointer to the source's own copy follows the
// copy, so that it never names a list that goes away.
void copyResult(SCollisionResult& to, const SCollisionResult& from)
{
    to = from;
    if (from.hitTri == &from.hitTriCopy)
        to.hitTri = &to.hitTriCopy;
}

} // namespace

CCollisionInfo& CCollisionInfo::operator=(const CCollisionInfo& src)
{
    if (this == &src)
        return *this;
    copyCommon(src);
    // The list only ever grows; a larger one is kept, along with its capacity.
    if (resultCapacity < src.resultCapacity) {
        SCollisionResult* list = new (std::nothrow) SCollisionResult[src.resultCapacity];
        if (!list)
            GTFO("CCollision::operator= - Out of memory");
        setResultList(list, 0, src.resultCapacity);
        // Marks the new list as belonging to this record, unlike a list handed in by a caller.
        resultListOwned = true;
    }
    // Runs over the whole capacity, not just the results in use, and must come after the growth
    // above.
    for (int i = 0; i < src.resultCapacity; i++)
        copyResult(resultList[i], src.resultList[i]);
    resultCount = src.resultCount;
    UPrimitive& to = primitive;
    const UPrimitive& from = src.primitive;
    // Copies the union member that the type says is live; copyCommon has already switched this
    // record to the same type.
    switch (src.primitiveType) {
    case eCollisionPrimitiveRay:
        to.ray = from.ray;
        break;
    case eCollisionPrimitiveSphere:
    case eCollisionPrimitiveMovingSphere:
    case eCollisionPrimitiveFindTrisInSphere:
    case eCollisionPrimitiveSpherePhys:
    case eCollisionPrimitiveReserved19:
        to.sphere = from.sphere;
        break;
    case eCollisionPrimitiveParticle:
        to.particle = from.particle;
        break;
    case eCollisionPrimitiveReserved6:
    case eCollisionPrimitiveCylinder:
    case eCollisionPrimitiveCapsule:
    case eCollisionPrimitiveCapsulePhys:
    case eCollisionPrimitiveCylinderPhys:
    case eCollisionPrimitiveReserved20:
    case eCollisionPrimitiveReserved21:
        // The static capsule and cylinder are copied through the tube they share storage with.
        to.tube = from.tube;
        break;
    case eCollisionPrimitiveBoxPhys:
    case eCollisionPrimitiveBoxSweepPhys:
        to.box = from.box;
        break;
    case eCollisionPrimitiveConvexHull:
        // A hull is not copied: its arrays belong to the geom it was set up
        // from. The copy holds an empty hull, also when it held one before.
        to.hull.destructorConvexHull();
        to.hull.constructorConvexHull();
        break;
    default:
        if (typeIn(meshType, src.primitiveType))
            to.mesh.copy(from.mesh);
        break;
    }
    return *this;
}

// Writes to local the same query as seen from a body at this pose, leaving this record unchanged.
// local must be a constructed record; it keeps its list when that is large enough, so one can
// serve for several bodies in turn.
void CCollisionInfo::instance(const CVector& position, const CMatrix& orientation, CCollisionInfo* local) const
{
    PROFILE_ENTER(gTagInstance);
    local->copyCommon(*this);
    if (local->resultCapacity < resultCapacity) {
        SCollisionResult* list = new (std::nothrow) SCollisionResult[resultCapacity];
        if (!list)
            GTFO("CCollision::instance= - Out of memory");
        local->setResultList(list, 0, resultCapacity);
        local->resultListOwned = true;
    }
    // Directions are turned but not moved. Turning keeps lengths, so motionLength, tMin and t
    // copied above hold in the local frame too, and instanceRestore can compare times directly.
    if (typeIn(movingType, primitiveType) || hasMotionHint) {
        local->delta = orientation.xformI2B(delta);
        local->motionDir = motionLength > 0.0f ? orientation.xformI2B(motionDir) : CVector(0.0f, 0.0f, 0.0f);
    }
    UPrimitive& to = local->primitive;
    const UPrimitive& from = primitive;
    switch (primitiveType) {
    case eCollisionPrimitiveRay:
        // The ray's own reject test reads the ray: the box stays the world's.
        to.ray.instance(from.ray, position, orientation);
        break;
    case eCollisionPrimitiveSphere:
    case eCollisionPrimitiveFindTrisInSphere:
    case eCollisionPrimitiveSpherePhys:
        to.sphere.instance(from.sphere, position, orientation);
        // primitiveBounds skips the static spheres, so their box is made again here with the
        // margin used at set-up.
        local->rejectBox.setToPoint(to.sphere.centre);
        local->rejectBox.expand(from.sphere.radius + 0.05f);
        break;
    case eCollisionPrimitiveMovingSphere:
    case eCollisionPrimitiveReserved19:
        // The box of a moving sphere comes from primitiveBounds at the end.
        to.sphere.instance(from.sphere, position, orientation);
        break;
    case eCollisionPrimitiveParticle:
        to.particle.instance(from.particle, position, orientation);
        break;
    case eCollisionPrimitiveReserved6:
    case eCollisionPrimitiveCylinder:
    case eCollisionPrimitiveCapsule:
        to.tube.instance(from.tube, position, orientation);
        // The sweep fields are made again for the motion in the local frame.
        to.tube.setupDeltaNormal(local->delta);
        break;
    case eCollisionPrimitiveCapsulePhys:
    case eCollisionPrimitiveCylinderPhys:
        to.tube.instance(from.tube, position, orientation);
        // A static tube has no sweep, so fields left from an earlier use of local are cleared.
        to.tube.deltaNormal = to.tube.deltaBinormal = to.tube.motionBinormal = CVector(0.0f, 0.0f, 0.0f);
        break;
    case eCollisionPrimitiveBoxPhys:
    case eCollisionPrimitiveBoxSweepPhys:
        to.box.instance(from.box, position, orientation);
        break;
    case eCollisionPrimitiveConvexHull:
        to.hull.instanceConvexHull(from.hull, position, orientation);
        // Made from the turned hull, as primitiveBounds has no case for it.
        to.hull.calcBoundingBox(local->rejectBox);
        break;
    default:
        if (typeIn(meshType, primitiveType))
            to.mesh.instance(from.mesh, position, orientation);
        // The mesh type that primitiveBounds leaves out, so its box is made here.
        if (primitiveType == eCollisionPrimitiveReserved22)
            to.mesh.calcBoundingBox(local->rejectBox, t);
        break;
    }
    // Uses the turned primitive and the turned delta, so it has to follow both. Types without a
    // case keep the box set above, or the world's box from copyCommon.
    primitiveBounds(*local, t, local->delta, local->rejectBox);
    PROFILE_EXIT(gTagInstance);
}

void CCollisionInfo::instanceRestore(const CVector& position, const CMatrix& orientation,
                                     const CCollisionInfo& local)
{
    PROFILE_ENTER(gTagInstanceRestore);
    // Points are turned and then moved by the position; normals below are turned alone. Each early
    // return must close the profile scope itself.
    auto toWorld = [&](const CVector& p) { return orientation.xformB2I(p) + position; };
    auto triangleToWorld = [&](SCollisionTri& tri) {
        tri.v0 = toWorld(tri.v0);
        tri.v1 = toWorld(tri.v1);
        tri.v2 = toWorld(tri.v2);
    };
    if (primitiveType == eCollisionPrimitiveFindTrisInSphere) {
        if (local.gatherCount > gatherCount) {
            ownResult = local.ownResult;
            // The local query appended to the shared array in its own frame, so just the new
            // entries are turned. With 3 here and 5 there, entries 3 and 4 are converted and the
            // count becomes 5; the capacity bounds the loop if the local count ran past it.
            for (int i = gatherCount; i < local.gatherCount && i < gatherCapacity; i++) {
                SCollisionTri& tri = gatherTris[i];
                triangleToWorld(tri);
                tri.setNormal(orientation.xformB2I(tri.normal()));
                gatherCount++;
            }
        }
        PROFILE_EXIT(gTagInstanceRestore);
        return;
    }
    // The body's hit is later than the best one by more than the overlap range, so it is ignored.
    if (local.t - kTimeOverlapRange > t) {
        PROFILE_EXIT(gTagInstanceRestore);
        return;
    }
    // Clearly earlier: the results so far are dropped and the body's time taken over. Times within
    // the range of each other count as equal, so t stays and the new hits join the old ones.
    if (local.t + kTimeOverlapRange < t)
        updateIntersectT(local.t);
    for (int i = 0; i < local.resultCount; i++) {
        // Once the list is full, each further hit overwrites the last entry.
        SCollisionResult* r = nextResult();
        if (!r)
            break;
        // Copied before it is turned, so the local record keeps its own frame. A hitTri that names
        // the local copy is redirected to the copy in r.
        copyResult(*r, local.resultList[i]);
        r->point = toWorld(r->point);
        r->normal = orientation.xformB2I(r->normal);
        // Every copy of a triangle comes back, also those of the tests that
        // keep the copy alone (rays, particles, sweeps onto a face).
        if (r->hitTri || r->triCopied) {
            triangleToWorld(r->hitTriCopy);
            // The normal is worked out again from the moved vertices, so the two agree. A hitTri
            // that names a source triangle still shows it in the body's frame; hitTriCopy is the
            // one in the world's.
            r->hitTriCopy.computeNormal();
        }
    }
    PROFILE_EXIT(gTagInstanceRestore);
}

// ---- Ignored actors ------------------------------------------------------------------------------------

void CCollisionInfo::ignoreActor(ICollisionActor* actor)
{
    // Null, actors that take no part and those already covered are skipped, so the list holds no
    // duplicates. An actor whose type is ignored counts as covered and uses no slot.
    if (!actor || !actor->collidesWithQueries() || isActorIgnored(actor))
        return;
    if (ignoreCount >= kMaxIgnoredActors)
        GTFO("CCollisionInfo::ignoreActor - too many!");
    ignoredActors[ignoreCount++] = actor;
}

bool CCollisionInfo::isActorIgnored(const ICollisionActor* actor) const
{
    // A negative count means that every actor is ignored, which also makes ignoreActor do nothing.
    if (ignoreCount < 0)
        return true;
    for (int i = 0; i < ignoreCount; i++)
        if (ignoredActors[i] == actor)
            return true;
    // The type names form one expression for isOfClassType, asked only when there is one. The
    // actor must not be null in that case.
    return ignoredTypes[0] && actor->isOfClassType(ignoredTypes);
}

void CCollisionInfo::ignoreActorType(const char* typeName)
{
    const size_t used = strlen(ignoredTypes);
    // The bar goes in just between names: "A" and then "B" give "A|B". snprintf stops at the end
    // of the array and keeps the terminator.
    snprintf(ignoredTypes + used, sizeof ignoredTypes - used, used ? "|%s" : "%s", typeName);
}

// ---- Queries made from geoms ---------------------------------------------------------------------

static void setRejectBoxToGeom(CBoundingBox3D& box, const phGeom* geom)
{
    // The geom stores its bounds as pairs per axis, low then high: entries 0 and 1 are x, 2 and 3
    // are y, 4 and 5 are z.
    box.min = CVector(geom->aabb[0], geom->aabb[2], geom->aabb[4]);
    box.max = CVector(geom->aabb[1], geom->aabb[3], geom->aabb[5]);
}

// The convex geom's hull at its pose (its data borrowed), or an empty hull
// while it has none.
static void setupGeomHull(SCollisionInfoPhys& query, phGeom* geom)
{
    // Going through None forces changePrimitivePart to tear down an earlier hull and build an
    // empty one; a direct change from hull to hull would keep the old data.
    query.setPrimitiveType(eCollisionPrimitiveNone);
    query.setPrimitiveType(eCollisionPrimitiveConvexHull);
    CVector* verts;
    u8 (*faces)[16];
    SCollisionConvexHull::SEdge* edges;
    int vertexCount, faceCount, edgeCount;
    CVector centre;
    GeomConvexGetParams(geom, &verts, &vertexCount, &faces, &faceCount, &edges, &edgeCount, &centre);
    if (verts && faces && edges)
        query.primitive.hull.setupConvexHull(centre, verts, vertexCount, faces, faceCount, edges, edgeCount);
}

void SCollisionInfoPhys::setupGeomPhys(phGeom* geom)
{
    // Fills in the primitive for the geom's class and takes the box from the geom's own bounds. t,
    // tMin and the results are left for the caller to set.
    const float* position = GeomGetPosition(geom);
    const float* rotation = GeomGetRotation(geom);
    switch (GeomGetClass(geom)) {
    case eGeomSphere:
        setPrimitiveType(eCollisionPrimitiveSpherePhys);
        primitive.sphere.setup(position, GeomSphereGetRadius(geom));
        break;
    case eGeomBox: {
        float sides[3];
        GeomBoxGetLengths(geom, sides);
        setPrimitiveType(eCollisionPrimitiveBoxPhys);
        primitive.box.setupPhys(position, rotation, sides);
        break;
    }
    case eGeomCapsule: {
        float radius, length;
        // The geom gives radius before length, while setupPhys takes length before radius; the
        // cylinder below has the same swap.
        GeomCapsuleGetParams(geom, &radius, &length);
        setPrimitiveType(eCollisionPrimitiveCapsulePhys);
        primitive.capsule.setupPhys(position, rotation, length, radius);
        break;
    }
    case eGeomCylinder: {
        float radius, length;
        GeomCylinderGetParams(geom, &radius, &length, nullptr);
        setPrimitiveType(eCollisionPrimitiveCylinderPhys);
        primitive.cylinder.setupPhys(position, rotation, length, radius);
        break;
    }
    case eGeomConvex:
        setupGeomHull(*this, geom);
        break;
    default:
        // Other classes keep the primitive they had, but still get the geom's box.
        break;
    }
    setRejectBoxToGeom(rejectBox, geom);
}

bool CCollisionInfo::setupConvexHull(phGeom* geom)
{
    setupGeomHull(*this, geom);
    // primitiveBounds has no case for hulls, so updateIntersectT below resets the time and results
    // and leaves this box in place.
    setRejectBoxToGeom(rejectBox, geom);
    tMin = 0.0f;
    updateIntersectT(100000.0f);
    // True also for a geom without hull data, which gives a query with an empty hull.
    return true;
}
