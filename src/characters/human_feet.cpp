// A standing humanoid's feet on uneven ground: after posing, the body is
// lowered so that the planted foot stands on the ground found under it, and
// the other leg is bent (or the planted one, with the body lowered further)
// so that the other foot meets its own ground. The adjustment fades in while
// the character stands and out as it moves.

#include <math.h>

#include "animation/dfm_instance.h"
#include "animation/skeleton.h"
#include "characters/human.h"
#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/math/quat.h"
#include "core/math/xform.h"
#include "core/memory/debug_print.h"
#include "world/portal_set.h"

bool CHuman::ikFeetToGround = false;

namespace {

// How fast the adjustment fades in and out, per second.
const float kFeetWeightRate = 4.0f;
// The ground is looked for from this far above a foot to this far below.
const float kGroundProbeAbove = 4.0f;
const float kGroundProbeBelow = 6.0f;
// Rises below this are not worth bending a leg for.
const float kSmallestRise = 0.01f;
const CVector kNoOffset(0.0f, 0.0f, 0.0f);

// Row 0, 1 or 2 of a frame: its x, y or z axis.
CVector rowAxis(const CXForm& x, int row)
{
    return CVector(x.e[4 * row], x.e[4 * row + 1], x.e[4 * row + 2]);
}

// The bone's frame (model space) turned by the shortest rotation that takes
// one direction onto another: the bone swings with the leg and keeps its
// turn about its length, whatever axis of the bone runs down the leg.
CMatrix turnedFrame(const CXForm& frame, CVector from, CVector to)
{
    from.normalize();
    to.normalize();
    CMatrix turned;
    (frame * quat2xform(quatRotVectorIntoVector(from, to))).extractDirMatrix_L2P(&turned);
    return turned;
}

// The ground under a world point: a ray from above it to below it against
// the level and other actors.
bool groundUnder(CHuman* human, const CVector& at, CVector& ground)
{
    if (!gPortalSet)
        return false;
    CCollisionInfo query;
    query.setDefaults();
    query.purpose = kCollisionPurposeFloorProbe;
    query.queryingActor = human;
    query.ignoreActor(human);
    query.setupRay(at + CVector(0.0f, kGroundProbeAbove, 0.0f), at - CVector(0.0f, kGroundProbeBelow, 0.0f));
    if (!gPortalSet->collisionDetection(query))
        return false;
    ground = query.getResult().point;
    return true;
}

} // namespace

void CHuman::rotateThighToMoveFootUp(CHuman* human, int thigh, int calf, int foot, float height)
{
    if (height < kSmallestRise)
        return;
    CDeformableModelInstance& model = human->modelInstance;
    const int bones = model.getBoneCount();
    if (thigh < 0 || thigh >= bones || calf < 0 || calf >= bones || foot < 0 || foot >= bones)
        return;
    // Model space: the bones' frames with the body at the origin, unturned.
    const CXForm thighFrame = model.getCanonicalToWorldTransform(thigh, kNoOffset, kMatrixIdentity);
    const CXForm footFrame = model.getCanonicalToWorldTransform(foot, kNoOffset, kMatrixIdentity);
    const CVector hip = thighFrame.extractTrans();
    const CVector knee0 = model.getCanonicalToWorldTransform(calf, kNoOffset, kMatrixIdentity).extractTrans();
    const CVector ankle = footFrame.extractTrans();
    const float thighLength = (knee0 - hip).length();
    const float calfLength = (ankle - knee0).length();
    const CVector target = ankle + CVector(0.0f, height, 0.0f);

    // The solve's frame at the hip: z toward the target, x the way the knee
    // comes out, taken from the thigh's own y axis turned back.
    CVector z = target - hip;
    const float d = z.length();
    if (d <= 0.0f || thighLength <= 0.0f)
        return;
    z = z * (1.0f / d);
    CVector u = -rowAxis(thighFrame, 1);
    float along = z * u;
    if (fabsf(along) < 0.01f)
        along = 0.0f;
    u.x -= along;
    CVector x = u.crossProduct(z);
    if (x.lengthSq() < 1e-12f)
        return;
    x.normalize();
    const float cosKnee = (calfLength * calfLength - thighLength * thighLength - d * d) / (-2.0f * thighLength * d);
    const float a = acosf(limit(-1.0f, cosKnee, 1.0f));
    const CVector knee = hip + x * (sinf(a) * thighLength) + z * (cosf(a) * thighLength);

    // The thigh swings onto the knee, carrying the calf; the calf then swings
    // onto the target; the foot keeps its turn.
    CMatrix footTurn;
    footFrame.extractDirMatrix_L2P(&footTurn);
    model.poseCanonicalBoneInWorldSpace(thigh, hip, turnedFrame(thighFrame, knee0 - hip, knee - hip), kNoOffset,
                                        kMatrixIdentity);
    const CXForm calfFrame = model.getCanonicalToWorldTransform(calf, kNoOffset, kMatrixIdentity);
    const CVector ankleNow = model.getCanonicalToWorldTransform(foot, kNoOffset, kMatrixIdentity).extractTrans();
    const CMatrix calfTurn = turnedFrame(calfFrame, ankleNow - calfFrame.extractTrans(), target - knee);
    model.poseCanonicalBoneInWorldSpace(calf, knee, calfTurn, kNoOffset, kMatrixIdentity);
    model.poseCanonicalBoneInWorldSpace(foot, target, footTurn, kNoOffset, kMatrixIdentity);
}

void CHuman::adjustFeetToGround(float dt)
{
    if (!ikFeetToGround)
        return;
    if (isPlayingStandAni())
        feetAdjustWeight = fminf(1.0f, feetAdjustWeight + kFeetWeightRate * dt);
    else
        feetAdjustWeight = fmaxf(0.0f, feetAdjustWeight - kFeetWeightRate * dt);
    if (feetAdjustWeight <= 0.0f)
        return;
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    if (!skeleton)
        return;
    static SPoseBone saved[CDeformableModelInstance::kMaxBones];
    modelInstance.getPose(saved);

    // Right leg then left: thigh, calf, foot.
    const int legs[2][3] = {
        { skeleton->findBoneByName("bone_R_Thigh", nullptr), skeleton->findBoneByName("bone_R_Calf", nullptr),
          bones[eBoneRightFoot] },
        { skeleton->findBoneByName("bone_L_Thigh", nullptr), skeleton->findBoneByName("bone_L_Calf", nullptr),
          bones[eBoneLeftFoot] },
    };
    const int boneCount = modelInstance.getBoneCount();
    for (const auto& leg : legs)
        for (int bone : leg)
            if (bone < 0 || bone >= boneCount)
                return;
    CVector feet[2], ground[2];
    for (int i = 0; i < 2; i++) {
        feet[i] = boneWorldPosition(legs[i][2]);
        if (!groundUnder(this, feet[i], ground[i])) {
            debugPrintf(i == 0 ? "r foot off of ground\n" : "l foot off of ground\n");
            return;
        }
    }
    const int planted = leftFootPlanted ? 1 : 0;
    const int other = 1 - planted;

    // The body down onto the planted foot's ground.
    auto lowerBody = [&](float by) {
        const CXForm root = modelInstance.getCanonicalToWorldTransform(0, pos, dirMat);
        CMatrix turn;
        root.extractDirMatrix_L2P(&turn);
        modelInstance.poseCanonicalBoneInWorldSpace(0, root.extractTrans() - CVector(0.0f, by, 0.0f), turn, pos,
                                                    dirMat);
    };
    const float drop = (feet[planted].y - kAnkleHeight) - ground[planted].y;
    lowerBody(drop);

    // The other foot's sole against its own ground: above the ground a
    // step that low is made by lowering the body further and bending the
    // planted leg; below it the other leg bends.
    const float sole = feet[other].y - drop - kAnkleHeight;
    if (sole < ground[other].y) {
        rotateThighToMoveFootUp(this, legs[other][0], legs[other][1], legs[other][2], ground[other].y - sole);
    } else {
        const float lower = sole - ground[other].y;
        rotateThighToMoveFootUp(this, legs[planted][0], legs[planted][1], legs[planted][2], lower);
        lowerBody(lower);
    }
    if (feetAdjustWeight < 1.0f)
        modelInstance.tweenToPose(saved, 1.0f - feetAdjustWeight, nullptr);
}
