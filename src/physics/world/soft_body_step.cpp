// The soft body's per-frame step: the bodies written back into the
// skeleton, anchored and pinned bones kept on the animation, the powered
// mode that pulls the ball joints towards the animation, the rest timer,
// the guards against falling out of the world and against torn joints, and
// the blend back into an animation.
#include "animation/dfm_instance.h"
#include "animation/pose.h"
#include "core/math/quat.h"
#include "core/math/xform.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/joint_ball_hinge_slider.h"
#include "physics/core/joint_hinge2_universal_fixed.h"
#include "physics/core/joint_limit_motor.h"
#include "physics/core/joint_motor.h"
#include "physics/world/geomutil.h"
#include "physics/world/soft_body.h"
#include "physics/world/soft_body_math.h"

// Profile tags are entered and left by hand, so an early return inside a tagged stretch needs its
// own PROFILE_EXIT.
ProfileTag gTagSoftBodyBoneProcess("CSoftBodyBone_process");
ProfileTag gTagSoftBodyBoneConstrain("CSoftBodyBone_processConstrain");
ProfileTag gTagSoftBodyBoneGround("CSoftBodyBone_processGroundCollision");
ProfileTag gTagSoftBodyProcess("CSoftBodySim_process");
ProfileTag gTagSoftBodyUseAnimation("CSoftBodySim_process_useAnimation");
ProfileTag gTagSoftBodyFindTris("CSoftBodySim_processFindTrisInSphere");
ProfileTag gTagSoftBodyPose("CSoftBodySim_pose");
ProfileTag gTagDogPileLoop("dogPile_loop");
ProfileTag gTagDogPileRender("dogPile_render");
ProfileTag gTagDogPileRenderDebug("dogPile_renderDebug");

namespace {

// Compared with P->y in both process methods of the soft body. Below it the bodies are disabled
// and the frame ends before the bones are written back.
const float kFallOutHeight = -1000.0f;
// The longest gap allowed between the two anchor points of one joint. Anchors 1.5 apart in x and
// 1.5 in y are about 2.12 apart, which is over the limit.
const float kMaxJointStretch = 2.0f;
const float kSeparationTime = 1.0f;

// One buffer shared by the soft bodies. Its contents matter only between getPose and tweenToPose
// within a single process call.
SPoseBone sTweenPose[CSoftBodySim::kMaxPoseBones];

} // namespace

// Gives the joint's anchor as each of its two ends sees it; the distance between the two is how
// far the joint has been pulled apart. Other joint types return false and leave a1 and a2
// unwritten, so the caller must test the result first.
bool CSoftBodyBone::getAnchors(float* a1, float* a2)
{
    switch (jointType) {
    case eSoftBodyJointBall:
        JointGetBallAnchor(joint, a1);
        JointGetBallAnchor2(joint, a2);
        return true;
    case eSoftBodyJointHinge:
        JointGetHingeAnchor(joint, a1);
        JointGetHingeAnchor2(joint, a2);
        return true;
    case eSoftBodyJointUniversal:
        JointGetUniversalAnchor(joint, a1);
        JointGetUniversalAnchor2(joint, a2);
        return true;
    default: return false;
    }
}

// Carries one bone between physics and skeleton, with P and O as the model's world position and
// rotation; null means the origin and no rotation. An unpinned bone is read from its body, a
// pinned one is pushed onto it.
void CSoftBodyBone::process(float dt, CDeformableModelInstance* instance, const CVector* P, const CMatrix* O)
{
    PROFILE_ENTER(gTagSoftBodyBoneProcess);
    const CVector p = P ? *P : CVector(0.0f, 0.0f, 0.0f);
    const CMatrix o = O ? *O : kMatrixIdentity;
    // Nothing is read from the body here: worldPos, modelPos and modelRot drive the joint, the
    // skeleton and the body. They must therefore be up to date before this call, which the soft
    // body's pose and setWorld calls see to.
    if (pinned) {
        anchorJoint(this, worldPos, false, false, "CSoftBodyBone::process");
        instance->setBoneOrgInBodySpace(skelIndex, modelPos);
        instance->setBoneOrientInCanonicalBodySpace(skelIndex, modelRot);
        placeBody();
        PROFILE_EXIT(gTagSoftBodyBoneProcess);
        return;
    }
    const float* bp = BodyGetPosition(body);
    worldPos = CVector(bp[0], bp[1], bp[2]);
    worldRot = physicsRotationToMatrix(BodyGetRotation(body));
    // World to model space: subtract p, then undo o. With p (10, 0, 0), no rotation and a body at
    // (10, 2, 0), modelPos is (0, 2, 0). The rotation below is undone with a transpose, so o must
    // be a pure rotation.
    modelPos = o.xformI2B(worldPos - p);
    modelRot = matrixProduct(matrixTranspose(o), worldRot);

    // The skeleton bone's axes: the body frame turned back by the track axes.
    const CMatrix boneAxes = matrixProduct(modelRot, matrixTranspose(trackAxes(instance, skelIndex)));
    CXForm rows;
    rows.identity();
    rows.setupLocalToParent(CVector(0.0f, 0.0f, 0.0f), boneAxes);
    const CQuat q = xform2quat(rows);
    // The body's centre is not the bone's origin. bodyOffset is kept in the body's frame, so it is
    // turned into model space before it is taken off.
    const CVector origin = modelPos - modelRot.xformB2I(bodyOffset);

    // While the timer runs the stretch test is skipped, so a joint that is still torn cannot
    // restart the countdown. The test resumes on the call after the collide bits are restored.
    if (separationTimer > 0.0f) {
        separationTimer -= dt;
        // Run out at 0 too: a timer landing on 0 would otherwise keep the
        // bone off the level for good.
        if (separationTimer <= 0.0f) {
            separationTimer = 0.0f;
            GeomSetCollideBits(geom, savedCollideBits);
        }
    } else if (parent) {
        float a1[4], a2[4];
        if (getAnchors(a1, a2)) {
            const float dx = a1[0] - a2[0], dy = a1[1] - a2[1], dz = a1[2] - a2[2];
            const float d = mathSqrt(dx * dx + dy * dy + dz * dz);
            if (d > kMaxJointStretch) {
                debugPrintf("Warning!  Bone %s stretch too far (%g)\n", name, (double)d);
                separationTimer = kSeparationTime;
                if (savedCollideBits != CSoftBodySim::kBoneCategoryBits)
                    savedCollideBits = GeomGetCollideBits(geom);
                GeomSetCollideBits(geom, CSoftBodySim::kBoneCategoryBits);
            }
        }
    }
    instance->setBoneOrgInBodySpace(skelIndex, origin);
    instance->setBoneOrientInBodySpace(skelIndex, q);
    PROFILE_EXIT(gTagSoftBodyBoneProcess);
}

// The order matters: joint targets and anchors are set first, then the bones are written into the
// skeleton, and the tween comes last because it blends the pose those bones have just produced.
void CSoftBodySim::process(float dt, CDeformableModelInstance* instance, CVector*, const CVector* P, const CMatrix* O,
                           int useAnimation, int keepPose)
{
    if (boneCount < 1)
        return;
    PROFILE_ENTER(gTagSoftBodyProcess);
    const CVector p = P ? *P : CVector(0.0f, 0.0f, 0.0f);
    const CMatrix o = O ? *O : kMatrixIdentity;
    // A root bone without a skeleton parent means the whole skeleton is simulated. Otherwise the
    // soft body hangs from a skeleton that the animation still moves.
    const bool fullRagdoll = bones[0]->parentSkelIndex < 0;
    if (useAnimation) {
        PROFILE_ENTER(gTagSoftBodyUseAnimation);
        // The bodies are about to be moved into the animation's pose just to measure joint angles,
        // so their simulated poses are saved first.
        for (int i = 0; i < boneCount; i++) {
            CSoftBodyBone* b = bones[i];
            const float* bp = BodyGetPosition(b->body);
            b->savedBodyPos = CVector(bp[0], bp[1], bp[2]);
            b->savedBodyRot = physicsRotationToMatrix(BodyGetRotation(b->body));
        }
        instance->poseToAnimation();
        for (int i = 0; i < boneCount; i++) {
            bones[i]->pose(instance);
            bones[i]->setWorld(p, o);
            bones[i]->placeBody();
        }
        for (int i = 0; i < boneCount; i++) {
            CSoftBodyBone* b = bones[i];
            if (!b->parent || b->jointType != eSoftBodyJointBall)
                continue;
            // With the bodies standing in the animated pose, the motor's angles are the ones to
            // aim for. Setting both stops to the same angle leaves the joint no free range, so it
            // is pulled towards that angle.
            JointComputeAMotorAngles(b->motor);
            for (int a = 0; a < 3; a++) {
                const float angle = JointGetAMotorAngle(b->motor, a);
                // Parameters of the three motor axes lie 256 apart: axis 0 adds 0, axis 1 adds 256
                // and axis 2 adds 512.
                const int k = a << 8;
                JointSetAMotorParam(b->motor, kJointParamLoStop + k, angle);
                JointSetAMotorParam(b->motor, kJointParamHiStop + k, angle);
                JointSetAMotorParam(b->motor, kJointParamStopERP + k, 0.1f);
                JointSetAMotorParam(b->motor, kJointParamStopCFM + k, 0.1f);
            }
        }
        // Puts the simulated poses back, so the bones written below come from the physics and the
        // animation acts through the motor stops alone.
        for (int i = 0; i < boneCount; i++) {
            CSoftBodyBone* b = bones[i];
            float R[12];
            BodySetPosition(b->body, b->savedBodyPos.x, b->savedBodyPos.y, b->savedBodyPos.z);
            matrixToPhysicsRotation(b->savedBodyRot, R);
            BodySetRotation(b->body, R);
        }
        PROFILE_EXIT(gTagSoftBodyUseAnimation);
    } else if (!fullRagdoll) {
        // With keepPose the instance's present pose is used as it stands, for the pinned bones and
        // for the root anchor.
        if (!keepPose)
            instance->poseToAnimation();
        for (int i = 0; i < boneCount; i++) {
            if (bones[i]->pinned) {
                bones[i]->pose(instance);
                bones[i]->setWorld(p, o);
            }
        }
        // The root bone's skeleton origin in world space. Moving the joint's world end there each
        // frame makes the soft body follow the animated part it hangs from.
        const CVector A = p + o.xformB2I(instance->getBoneOrgInBodySpace(bones[0]->skelIndex));
        anchorJoint(bones[0], A, false, false, "CSoftBodySim::process");
    }
    if (!collideWithHero && active) {
        restTimer -= dt;
        if (restTimer <= 0.0f) {
            restTimer = 0.0f;
            disableAll(false);
        }
    }
    if (P && P->y < kFallOutHeight) {
        restTimer = 0.0f;
        disableAll(true);
        PROFILE_EXIT(gTagSoftBodyProcess);
        return;
    }
    // Done before the bones are written, so skeleton bones that have no soft-body bone take the
    // home pose.
    if (!useAnimation && fullRagdoll)
        instance->poseToHome(nullptr);
    const float factor = timeFactor.getTimeFactor();
    for (int i = 0; i < boneCount; i++) {
        BodySetTimeFactor(bones[i]->body, factor);
        bones[i]->process(dt, instance, P, O);
    }
    // The bodies stay disabled during the blend, and the pose they left is mixed into the
    // animation. A duration of 0 ends on the first call, before the division below could be
    // reached.
    if (tweening) {
        disableAll(true);
        tweenTime += dt;
        if (tweenTime >= tweenDuration) {
            stopState();
            instance->setAnimation(tweenAnimation, tweenStartFrame, 0.0f, 0);
            instance->poseToAnimation();
        } else {
            if (instance->getBoneCount() > kMaxPoseBones)
                GTFO("CSoftBodySim::process - too many bones");
            instance->getPose(sTweenPose);
            instance->setAnimation(tweenAnimation, tweenStartFrame, 0.0f, 0);
            instance->poseToAnimation();
            // The weight of the saved pose falls from 1 towards 0: at 0.125 into a duration of 0.5
            // it is 0.75.
            instance->tweenToPose(sTweenPose, 1.0f - tweenTime / tweenDuration, nullptr);
        }
    }
    PROFILE_EXIT(gTagSoftBodyProcess);
}

// The plain write-back: it shares the fall-out guard and the bone loop with process, but does no
// posing, anchoring, resting or tweening.
void CSoftBodySim::processBonesim(float dt, CDeformableModelInstance* instance, CVector*, const CVector* P,
                                  const CMatrix* O)
{
    PROFILE_ENTER(gTagSoftBodyProcess);
    if (P && P->y < kFallOutHeight) {
        restTimer = 0.0f;
        disableAll(true);
        PROFILE_EXIT(gTagSoftBodyProcess);
        return;
    }
    const float factor = timeFactor.getTimeFactor();
    for (int i = 0; i < boneCount; i++) {
        BodySetTimeFactor(bones[i]->body, factor);
        bones[i]->process(dt, instance, P, O);
    }
    PROFILE_EXIT(gTagSoftBodyProcess);
}

CVector CSoftBodySim::getDelta()
{
    if (tweening || boneCount < 1)
        return CVector(0.0f, 0.0f, 0.0f);
    // Moves the root bone to x and z of 0 and half its shapeSize.x in height. A root at (3, 1, 2)
    // with shapeSize.x 0.4 gives a delta of (3, 0.8, 2) and ends at (0, 0.2, 0). Only modelPos
    // changes, so a second call before the next process returns about zero.
    const CVector d = bones[0]->modelPos - CVector(0.0f, 0.5f * bones[0]->shapeSize.x, 0.0f);
    for (int i = 0; i < boneCount; i++)
        bones[i]->modelPos -= d;
    return d;
}

// Only records the request; process does the blending on later frames. The result is the heading
// of the root bone's last world rotation, or 0 without bones.
float CSoftBodySim::tweenToAnimation(int animation, float startFrame, float duration)
{
    tweenAnimation = animation;
    tweenStartFrame = startFrame;
    tweenDuration = duration;
    tweenTime = 0.0f;
    tweening = 1;
    attached = 0;
    if (boneCount < 1)
        return 0.0f;
    return bones[0]->worldRot.extractPBH().heading;
}
