// The query record: its life, set-ups, intersect time, result list, copies
// and frame changes, and the ignored actors.
#include "collision/collision_info.h"

#include <float.h>
#include <new>
#include <stdio.h>
#include <string.h>

#include "core/memory/gtfo.h"
#include "core/memory/profile.h"

static ProfileTag gTagCopyNoData("CCoInfo_copyNoData");
static ProfileTag gTagUpdateIntersectT("CCoInfo_updateIntersectT");
static ProfileTag gTagInstance("CCoInfo_instance");
static ProfileTag gTagInstanceRestore("CCoInfo_instanceRestore");
static ProfileTag gTagSetupMovingSphere("CCoInfo_setupMovingSphere");

namespace {

// The time of a query that has hit nothing yet.
const float kNoHit = 1.00001f;

bool isMovingType(int type)
{
    return type < 32 && ((0x014419C8u >> type) & 1);
}

} // namespace

// ---- Contexts and results ----------------------------------------------------------------------

void SCollisionContext::reset()
{
    actor = nullptr;
    roomIndex = -1;
    breakerIndex = -1;
    partIndex = -1;
    material = 0;
    groundType = -1;
    testTriIndex = -1;
    partFlags = 0;
    leaf = nullptr;
    geom = nullptr;
}

void SCollisionResult::reset()
{
    context.reset();
    point = CVector(FLT_MAX, FLT_MAX, FLT_MAX);
    normal = CVector(0.0f, 0.0f, 0.0f);
    depth = 0.0f;
    hitTri = nullptr;
    feature = -1;
    facePointCount = 0;
    valid = true;
    tIn = FLT_MAX;
    tOut = -FLT_MAX;
}

void SCollisionResult::setTriangle(const SCollisionTri* tri)
{
    if (tri) {
        hitTriCopy = *tri;
        afterCopy = 0;
        hitTri = tri;
        return;
    }
    hitTriCopy.v0 = hitTriCopy.v1 = hitTriCopy.v2 = CVector(0.0f, 0.0f, 0.0f);
    hitTriCopy.nx = hitTriCopy.ny = hitTriCopy.nz = 0.0f;
}

void SCollisionNotify::reset()
{
    actor = nullptr;
    geom = nullptr;
    point = normal = otherVelocity = kZeroVector;
    otherActor = nullptr;
    otherInvEffectiveMass = 0.0f;
    restitution = 0.5f;
    flag = 1;
    respond = 1;
}

void SCollisionNotify::setResult(const SCollisionResult& result)
{
    point = result.point;
    normal = result.normal;
}

// ---- Result list -----------------------------------------------------------------------------------

void SCollisionInfoPhys::setResultList(SCollisionResult* list, int count, int capacity)
{
    if (list != resultList && resultListOwned) {
        delete[] resultList;
        resultListOwned = false;
    }
    resultList = list;
    resultCount = count;
    resultCapacity = capacity;
}

SCollisionResult* SCollisionInfoPhys::nextResult()
{
    if (!resultList || resultCapacity < 1)
        return nullptr;
    resultCount = resultCount + 1 < resultCapacity ? resultCount + 1 : resultCapacity;
    SCollisionResult* r = &resultList[resultCount - 1];
    r->reset();
    return r;
}

// ---- Life ----------------------------------------------------------------------------------------------

void CCollisionInfo::constructor()
{
    resultList = nullptr;
    resultListOwned = false;
    primitiveType = eCollisionPrimitiveNone;
    meshTree = nullptr;
    gatherTris = nullptr;
    gatherCapacity = gatherCount = 0;
    hasMotionHint = false;
    motionLength = invMotionLength = motionLengthSq = 0.0f;
    delta = motionDir = CVector(0.0f, 0.0f, 0.0f);
    setDefaults();
}

CCollisionInfo::CCollisionInfo(const CCollisionInfo& other)
{
    constructor();
    *this = other;
}

CCollisionInfo::~CCollisionInfo()
{
    setResultList(nullptr, 0, 0);
}

void CCollisionInfo::setDefaults()
{
    hasMotionHint = false;
    skipLevelGeometry = false;
    skipBreakerParts = false;
    stopAtFirstHit = false;
    testWater = false;
    rayFlag = false;
    ignoreCount = 0;
    ignoredTypes[0] = 0;
    purpose = 0;
    queryingActor = nullptr;
    tMin = 0.0f;
    sweepScale = 1.01f;
    nodesVisited = 0;
    statistics[0] = statistics[1] = statistics[2] = 0;
    setPrimitiveType(eCollisionPrimitiveNone);
    ownResult.reset();
    context.reset();
    currentTri = nullptr;
    setResultList(&ownResult, 0, 1);
    updateIntersectT(kNoHit);
    tCandidate = kNoHit;
}

void CCollisionInfo::resetIntersectionResults()
{
    ownResult.reset();
    resultCount = 0;
}

// ---- Set-up -------------------------------------------------------------------------------------------

void CCollisionInfo::setMotion(const CVector& motion)
{
    delta = motionDir = motion;
    motionLengthSq = motion.lengthSq();
    if (motionLengthSq > 0.0f) {
        motionLength = collide_Normalize(motionDir);
        invMotionLength = 1.0f / motionLength;
    } else {
        delta = motionDir = CVector(0.0f, 0.0f, 0.0f);
        motionLength = invMotionLength = 0.0f;
    }
}

void CCollisionInfo::setupRay(const CVector& start, const CVector& end)
{
    setPrimitiveType(eCollisionPrimitiveRay);
    primitive.ray.setup(&start.x, &end.x);
    rayFlag = true;
    rejectBox.setToPoint(start);
    rejectBox.add(end);
    tMin = 0.0f;
    updateIntersectT(kNoHit);
}

void CCollisionInfo::setupSphere(const CVector& centre, float radius)
{
    setPrimitiveType(eCollisionPrimitiveSphere);
    primitive.sphere.setup(&centre.x, radius);
    rejectBox.setToPoint(centre);
    rejectBox.expand(radius + 0.05f);
    tMin = -radius;
    updateIntersectT(kNoHit * radius * radius);
}

void CCollisionInfo::setupSpherePhys(const float* centre, float radius)
{
    setPrimitiveType(eCollisionPrimitiveSpherePhys);
    primitive.sphere.setup(centre, radius);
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
    setMotion(motion);
    // A sweep accepts a hit up to 1/12 of a unit behind its start.
    tMin = motionLength > 0.0f ? -1.0f / (12.0f * motionLength) : 0.0f;
    updateIntersectT(kNoHit);
    PROFILE_EXIT(gTagSetupMovingSphere);
}

void CCollisionInfo::setupParticle(const CVector& position, const CVector& velocity, const CVector& acceleration,
                                   float tEnd)
{
    setPrimitiveType(eCollisionPrimitiveParticle);
    primitive.particle.setup(position, velocity, acceleration);
    primitive.particle.calcBoundingBox(rejectBox, tEnd);
    tMin = 0.0f;
    t = tEnd;
}

void CCollisionInfo::updateIntersectT(float value)
{
    PROFILE_ENTER(gTagUpdateIntersectT);
    t = value;
    ownResult.reset();
    resultCount = 0;
    switch (primitiveType) {
    case eCollisionPrimitiveMovingSphere:
    case eCollisionPrimitiveReserved19:
        primitive.sphere.calcBoundingBox(rejectBox, value, delta.x, delta.y, delta.z);
        break;
    case eCollisionPrimitiveParticle:
        primitive.particle.calcBoundingBox(rejectBox, value);
        break;
    default:
        break;
    }
    PROFILE_EXIT(gTagUpdateIntersectT);
}

// ---- Copies and frames -------------------------------------------------------------------------------

void CCollisionInfo::copyCommon(const CCollisionInfo& src)
{
    PROFILE_ENTER(gTagCopyNoData);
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

CCollisionInfo& CCollisionInfo::operator=(const CCollisionInfo& src)
{
    if (this == &src)
        return *this;
    copyCommon(src);
    if (resultCapacity < src.resultCapacity) {
        SCollisionResult* list = new (std::nothrow) SCollisionResult[src.resultCapacity];
        if (!list)
            GTFO("CCollision::operator= - Out of memory");
        setResultList(list, 0, src.resultCapacity);
        resultListOwned = true;
    }
    for (int i = 0; i < src.resultCapacity; i++)
        resultList[i] = src.resultList[i];
    resultCount = src.resultCount;
    switch (src.primitiveType) {
    case eCollisionPrimitiveRay:
        primitive.ray = src.primitive.ray;
        break;
    case eCollisionPrimitiveSphere:
    case eCollisionPrimitiveMovingSphere:
    case eCollisionPrimitiveFindTrisInSphere:
    case eCollisionPrimitiveSpherePhys:
    case eCollisionPrimitiveReserved19:
        primitive.sphere = src.primitive.sphere;
        break;
    case eCollisionPrimitiveParticle:
        primitive.particle = src.primitive.particle;
        break;
    default:
        break;
    }
    return *this;
}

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
    if (isMovingType(primitiveType) || hasMotionHint) {
        local->delta = orientation.xformI2B(delta);
        local->motionDir = motionLength > 0.0f ? orientation.xformI2B(motionDir) : CVector(0.0f, 0.0f, 0.0f);
    }
    const CVector& d = local->delta;
    switch (primitiveType) {
    case eCollisionPrimitiveRay:
        local->primitive.ray.instance(primitive.ray, position, orientation);
        break;
    case eCollisionPrimitiveSphere:
    case eCollisionPrimitiveFindTrisInSphere:
    case eCollisionPrimitiveSpherePhys:
        local->primitive.sphere.instance(primitive.sphere, position, orientation);
        local->rejectBox.setToPoint(local->primitive.sphere.centre);
        local->rejectBox.expand(primitive.sphere.radius + 0.05f);
        break;
    case eCollisionPrimitiveMovingSphere:
    case eCollisionPrimitiveReserved19:
        local->primitive.sphere.instance(primitive.sphere, position, orientation);
        local->primitive.sphere.calcBoundingBox(local->rejectBox, t, d.x, d.y, d.z);
        break;
    case eCollisionPrimitiveParticle:
        local->primitive.particle.instance(primitive.particle, position, orientation);
        local->primitive.particle.calcBoundingBox(local->rejectBox, t);
        break;
    default:
        break;
    }
    PROFILE_EXIT(gTagInstance);
}

void CCollisionInfo::instanceRestore(const CVector& position, const CMatrix& orientation,
                                     const CCollisionInfo& local)
{
    PROFILE_ENTER(gTagInstanceRestore);
    auto toWorld = [&](const CVector& p) { return orientation.xformB2I(p) + position; };
    if (primitiveType == eCollisionPrimitiveFindTrisInSphere) {
        if (local.gatherCount > gatherCount) {
            ownResult = local.ownResult;
            for (int i = gatherCount; i < local.gatherCount && i < gatherCapacity; i++) {
                SCollisionTri& tri = gatherTris[i];
                tri.v0 = toWorld(tri.v0);
                tri.v1 = toWorld(tri.v1);
                tri.v2 = toWorld(tri.v2);
                const CVector n = orientation.xformB2I(tri.normal());
                tri.nx = n.x, tri.ny = n.y, tri.nz = n.z;
                gatherCount++;
            }
        }
        PROFILE_EXIT(gTagInstanceRestore);
        return;
    }
    if (local.t - kTimeOverlapRange > t) {
        PROFILE_EXIT(gTagInstanceRestore);
        return;
    }
    if (local.t + kTimeOverlapRange < t)
        updateIntersectT(local.t);
    for (int i = 0; i < local.resultCount; i++) {
        SCollisionResult* r = nextResult();
        if (!r)
            break;
        *r = local.resultList[i];
        r->point = toWorld(r->point);
        r->normal = orientation.xformB2I(r->normal);
        if (r->hitTri) {
            r->hitTriCopy.v0 = toWorld(r->hitTriCopy.v0);
            r->hitTriCopy.v1 = toWorld(r->hitTriCopy.v1);
            r->hitTriCopy.v2 = toWorld(r->hitTriCopy.v2);
            r->hitTriCopy.computeNormal();
        }
    }
    PROFILE_EXIT(gTagInstanceRestore);
}

// ---- Ignored actors ------------------------------------------------------------------------------------

void CCollisionInfo::ignoreActorType(const char* typeName)
{
    const size_t used = strlen(ignoredTypes);
    snprintf(ignoredTypes + used, sizeof ignoredTypes - used, used ? "|%s" : "%s", typeName);
}

