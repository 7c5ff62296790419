// What a character sees and where it aims: its eye point, whether it sees an
// actor or a point (the rooms, a view cone and a ray through the level), the
// point others look at, its aim direction and aim points.
#include "characters/character.h"

#include <math.h>

#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "world/portal_set.h"

namespace {

// The eye of a character without a head, in its body frame.
const CVector kDefaultEye(0.0f, 5.5f, 0.0f);
const float kDegreesToRadians = 0.017453292f;
// Nearer than this (squared) an actor is seen without a ray.
const float kSeenWithoutRaySq = 1.0f;
// A point is looked at from this far short of it, so that the surface it
// lies on does not hide it.
const float kPointStandOff = 0.6f;
const float kUnitLengthTolerance = 0.001f;

bool isUnitLength(const CVector& v)
{
    return fabsf(v.x * v.x + v.y * v.y + v.z * v.z - 1.0f) < kUnitLengthTolerance;
}

} // namespace

bool sightRayHits(const CVector& from, const CVector& to, CActor* ignoreA, CActor* ignoreB, bool ignoreEveryActor)
{
    if (!gPortalSet)
        return false;
    CCollisionInfo query;
    query.setDefaults();
    query.setupRay(from, to);
    // A sight query: the rooms' sight flags, and the first hit ends it
    // (rooms that cannot see each other answer at once).
    query.purpose = 1;
    query.stopAtFirstHit = true;
    if (ignoreEveryActor) {
        query.ignoreAllActors();
    } else {
        if (ignoreA)
            query.ignoreActor(ignoreA);
        if (ignoreB)
            query.ignoreActor(ignoreB);
    }
    const bool hit = gPortalSet->collisionDetection(query) != 0;
    query.setDefaults();
    return hit;
}

CVector CCharacter::getEyeWPos()
{
    const CVector eye = headBone >= 0 ? modelInstance.getBoneOrgInBodySpace(headBone) : kDefaultEye;
    return pos + dirMat.xformB2I(eye);
}

int CCharacter::canSeeActor(CActor* actor, float viewAngleDegrees)
{
    if (!actor || !gPortalSet)
        return 0;
    bool roomsSee = false;
    for (int i = 0; i < roomCount && !roomsSee; i++)
        for (int j = 0; j < actor->roomCount && !roomsSee; j++)
            roomsSee = gPortalSet->canPossiblySeeRoomFromOtherRoom(rooms[i], actor->rooms[j]);
    if (!roomsSee)
        return 0;

    if (viewAngleDegrees < 360.0f) {
        CVector d = dirMat.xformI2B(actor->getPos() - pos);
        d.y = 0.0f;
        if (fabsf(delta2Orient(d).heading) > viewAngleDegrees * kDegreesToRadians)
            return 0;
    }

    const CVector eye = getEyeWPos();
    CVector target;
    if (pos.y < actor->getPos().y) {
        target = actor->getWTargetPos();
    } else {
        // The point of the actor's box nearest the eye.
        const CMatrix& m = actor->getDirMat();
        CVector local = m.xformI2B(eye - actor->getPos());
        const CBoundingBox3D& box = actor->getBoundingBox();
        local.x = limit(box.min.x, local.x, box.max.x);
        local.y = limit(box.min.y, local.y, box.max.y);
        local.z = limit(box.min.z, local.z, box.max.z);
        target = actor->getPos() + m.xformB2I(local);
    }
    if ((target - eye).lengthSq() < kSeenWithoutRaySq)
        return 1;
    return sightRayHits(eye, target, this, actor, false) ? 0 : 1;
}

int CCharacter::canSeePoint(const CVector& p)
{
    const CVector eye = getEyeWPos();
    CVector dir = p - eye;
    const float length = dir.length();
    dir = length > 0.0f ? dir * (1.0f / length) : CVector(0.0f, 0.0f, 0.0f);
    return sightRayHits(eye, p - dir * kPointStandOff, this, nullptr, false) ? 0 : 1;
}

CVector CCharacter::getLookAtPoint()
{
    if (modelInstance.getModelName()[0])
        return getEyeWPos();
    return pos + dirMat.xformB2I(getBoundingBox().center());
}

void CCharacter::setAimDir(const CVector& dir, const char*)
{
    aimDirection = isUnitLength(dir) ? dir : CVector(0.0f, 0.0f, 1.0f);
}

CVector CCharacter::getIAimDir()
{
    const CVector& d = aimDirection;
    if (!isfinite(d.x) || !isfinite(d.y) || !isfinite(d.z) || !isUnitLength(d)) {
        debugPrintf("+++++ CCharacter::getAimDir() - %s - bad iAimDir: %f, %f, %f\n", getName(), (double)d.x,
                    (double)d.y, (double)d.z);
        return CVector(0.0f, 0.0f, 1.0f);
    }
    return d;
}

int CCharacter::getAimPointList(CVector* points)
{
    if (getDeadState() != 0)
        return 0;
    points[0] = getBoundingBox().center() + CVector(0.0f, 1.0f, 0.0f);
    return 1;
}

const char* CCharacter::getTagNameForAiming(EInventoryItem)
{
    return "R_hand";
}
