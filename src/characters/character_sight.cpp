// What a character sees: its eye point and whether another actor is in
// sight of it through the level.

#include <math.h>

#include "animation/skeleton.h"
#include "characters/character.h"
#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "world/portal_set.h"

namespace {

// The eye height of a character without a head bone, in body space.
const CVector kDefaultEye(0.0f, 5.5f, 0.0f);

// A sight line: a ray the first hit ends, through the level only while the
// rooms of its ends can see each other; true when nothing blocks it.
bool sightLineClear(const CVector& from, const CVector& to, CActor* a, CActor* b)
{
    if (!gPortalSet)
        return true;
    CCollisionInfo query;
    query.setDefaults();
    query.setupRay(from, to);
    query.purpose = 1;
    query.stopAtFirstHit = true;
    query.ignoreActor(a);
    if (b)
        query.ignoreActor(b);
    const bool blocked = gPortalSet->collisionDetection(query) != 0;
    query.setDefaults();
    return !blocked;
}

float clampTo(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

CVector CCharacter::getEyeWPos()
{
    if (headBone >= 0 && modelInstance.getSkeletonPtr() &&
        headBone < modelInstance.getSkeletonPtr()->getBoneCount())
        return pos + dirMat.xformB2I(modelInstance.getBoneOrgInBodySpace(headBone));
    return pos + dirMat.xformB2I(kDefaultEye);
}

int CCharacter::canSeeActor(CActor* actor, float viewAngleDegrees)
{
    if (!actor)
        return 0;
    CActorBase* other = actor;
    if (gPortalSet && roomCount > 0 && other->roomCount > 0) {
        bool possible = false;
        for (int i = 0; i < roomCount && !possible; i++)
            for (int j = 0; j < other->roomCount && !possible; j++)
                possible = gPortalSet->canPossiblySeeRoomFromOtherRoom(rooms[i], other->rooms[j]);
        if (!possible)
            return 0;
    }
    if (viewAngleDegrees < 360.0f) {
        CVector d = dirMat.xformI2B(other->getPos() - pos);
        d.y = 0.0f;
        if (fabsf(delta2Orient(d).heading) > viewAngleDegrees * 0.017453292f)
            return 0;
    }
    const CVector eye = getEyeWPos();
    CVector target;
    if (pos.y < other->getPos().y) {
        target = other->getWTargetPos();
    } else {
        // The point of the actor's box nearest the eye.
        const CBoundingBox3D& box = other->getBoundingBox();
        CVector e = other->getDirMat().xformI2B(eye - other->getPos());
        e = CVector(clampTo(e.x, box.min.x, box.max.x), clampTo(e.y, box.min.y, box.max.y),
                    clampTo(e.z, box.min.z, box.max.z));
        target = other->getPos() + other->getDirMat().xformB2I(e);
    }
    const CVector gap = target - eye;
    if (gap.x * gap.x + gap.y * gap.y + gap.z * gap.z < 1.0f)
        return 1;
    return sightLineClear(eye, target, this, actor) ? 1 : 0;
}
