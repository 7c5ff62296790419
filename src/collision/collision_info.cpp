#include "collision/collision_info.h"

#include <string.h>

#include "core/math/box3d.h"
#include "core/math/dirmat.h"
#include "core/memory/gtfo.h"

// The hit fraction of a query that has hit nothing yet.
static const float kNoHit = 1.00001f;

void CCollisionInfo::constructor()
{
    setDefaults();
}

void CCollisionInfo::setDefaults()
{
    primitive = ePrimitiveNone;
    rayStart = rayDelta = sphereCentre = motionDir = kZeroVector;
    sphereRadius = 0.0f;
    motionLength = 0.0f;
    t = kNoHit;
    queryKind = 0;
    purpose = 0;
    stopAtFirstHit = 0;
    memset(context, 0, sizeof context);
    context[kContextPartIndex] = -1;
    resultCount = 0;
    ignoredCount = 0;
}

static void setMotion(CCollisionInfo& q, const CVector& motion)
{
    q.motionLength = motion.length();
    q.motionDir = motion;
    q.motionDir.normalize();
    q.t = kNoHit;
    q.resultCount = 0;
}

void CCollisionInfo::setupRay(const CVector& start, const CVector& end)
{
    primitive = ePrimitiveRay;
    rayStart = start;
    rayDelta = end - start;
    setMotion(*this, rayDelta);
}

void CCollisionInfo::setupMovingSphere(const CVector& start, float radius, const CVector& motion)
{
    primitive = ePrimitiveSphere;
    sphereCentre = start;
    sphereRadius = radius;
    setMotion(*this, motion);
}

void CCollisionInfo::ignoreActor(CActor* actor)
{
    if (ignoredCount >= kMaxIgnoredActors)
        GTFO("CCollisionInfo::ignoreActor - too many ignored actors (max is %d)", kMaxIgnoredActors);
    ignored[ignoredCount++] = actor;
}

bool CCollisionInfo::isIgnored(const CActor* actor) const
{
    for (int i = 0; i < ignoredCount; i++)
        if (ignored[i] == actor)
            return true;
    return false;
}

void CCollisionInfo::instance(const CVector& pos, const CMatrix& rot, CCollisionInfo* local) const
{
    *local = *this;
    local->rayStart = rot.xformI2B(rayStart - pos);
    local->rayDelta = rot.xformI2B(rayDelta);
    local->sphereCentre = rot.xformI2B(sphereCentre - pos);
    local->motionDir = rot.xformI2B(motionDir);
    local->resultCount = 0;
}

void CCollisionInfo::instanceRestore(const CVector& pos, const CMatrix& rot, const CCollisionInfo& local)
{
    t = local.t;
    for (int i = 0; i < local.resultCount; i++) {
        SCollisionResult* r = nextResult();
        *r = local.results[i];
        r->point = rot.xformB2I(local.results[i].point) + pos;
        r->normal = rot.xformB2I(local.results[i].normal);
    }
}

bool CCollisionInfo::intersectBox(const CBoundingBox3D& box)
{
    if (primitive != ePrimitiveRay)
        return false;   // swept spheres are tested by the collision queries' own walkers
    CVector normal;
    const float hit = box.rayIntersect(rayStart, rayDelta, &normal);
    if (hit > 1.0f || hit >= t)
        return false;
    updateIntersectT(hit);
    SCollisionResult* r = nextResult();
    memcpy(r->context, context, sizeof context);
    r->point = rayStart + rayDelta * hit;
    r->normal = normal;
    return true;
}

void CCollisionInfo::updateIntersectT(float value)
{
    if (value < t)
        t = value;
}

SCollisionResult* CCollisionInfo::nextResult()
{
    if (resultCount < kMaxResults)
        resultCount++;
    return &results[resultCount - 1];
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
