/*
 * Makes a model's neck, head and eyes follow a point, with blinks and small wandering of the gaze.
 * Setting up the controller adds blend channels and target variables to the instance and installs
 * two posing functions. From then on each process call writes fresh target points into the
 * channels' variables, and the posing functions read them back to turn bones in a pose. The two
 * sides share the rig, which is copied into the instance, so posing does not need the controller.
 * Look channels switch between state 1, looking, and state 0, not looking.
 */
#include "animation/lookat_controller.h"

#include <math.h>
#include <stdio.h>
#include <strings.h>

#include "animation/anim_vars.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/pose.h"
#include "animation/skeleton.h"
#include "core/math/mathutil.h"
#include "core/math/xform.h"
#include "core/memory/gtfo.h"
#include "core/memory/scratch.h"
#include "core/text/woxstring.h"

namespace {

const float kLookConeHalfAngle = 0.5235987902f;   // π/6
// A target beside or behind the bone is treated as this far ahead, which keeps the cone's radius
// above 0.
const float kSmallestForward = 0.1f;
// How far beyond the target the written look point lies.
const float kLookPointDistance = 10.0f;
const float kBlinkFactorDecayTime = 5.0f;   // seconds for the blink factor to fall by 1
// A look channel switched with no tween time switches at once.
const float kInstantTweenRate = 1.0e30f;
const float kVariableLimit = 1.0e30f;

const float kHeadChannelPriority = 70.0f;
const float kHeadAnimationPriority = 71.0f;
const float kEyeChannelPriority = 72.0f;
const float kEyeAnimationPriority = 73.0f;

const char* const kHeadTargetNames[3] = { "lookAtPosX", "lookAtPosY", "lookAtPosZ" };
const char* const kEyeTargetNames[3] = { "eyeLookAtPosX", "eyeLookAtPosY", "eyeLookAtPosZ" };
const char* const kLidNames[4] = { "bone_L_eye_lolid", "bone_R_eye_lolid", "bone_L_eye_uplid", "bone_R_eye_uplid" };

// The small offsets the eyes wander to, by gaze choice; the last is none.
const CVector kGazeOffsets[5] = {
    CVector(0.0f, 0.79999995f, 0.0f), CVector(1.0f, 0.0f, 0.0f), CVector(0.0f, -2.0f, 0.0f),
    CVector(-1.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f),
};

// The skeleton's definition of the variable, added (default 0, range ±1e30)
// when it has none.
const SAnimationVarDef* findOrAddVariable(CSkeleton* skeleton, const char* name)
{
    // An existing definition keeps its own default and range.
    if (const SAnimationVarDef* found = skeleton->getVariableDefByName(name))
        return found;
    DynamicString error;
    SAnimationVarDef* def = skeleton->addVariableDef(error);
    if (!def)
        GTFO("Out of Skeleton Animation Variables");
    // A name longer than the field is cut, and still ends in a NUL.
    snprintf(def->name, sizeof def->name, "%s", name);
    def->firstFlag = false;
    def->secondFlag = false;
    def->defaultValue = 0.0f;
    def->minimum = -kVariableLimit;
    def->maximum = kVariableLimit;
    return def;
}

// The four eyelid bones, -1 for each one missing.
void findLids(const CSkeleton* skeleton, int lids[4])
{
    for (int i = 0; i < 4; i++)
        lids[i] = skeleton->findBoneByName(kLidNames[i], nullptr);
}

// Missing lids are left out, so the set can come out empty. Earlier contents are cleared, so other
// bones have to be added after this call.
void lidSet(const CSkeleton* skeleton, CBoneSet* set)
{
    int lids[4];
    findLids(skeleton, lids);
    set->skeleton = skeleton;
    set->removeAll();
    for (int lid : lids)
        if (lid >= 0)
            set->addBone(lid);
}

// The neck (the head's parent) of a skeleton with a head bone; -1 without.
int findNeck(const CSkeleton* skeleton)
{
    const int head = skeleton ? skeleton->headBone : -1;
    if (head < 0 || head >= skeleton->getBoneCount())
        return -1;
    // Also negative when the head is itself the root.
    return skeleton->bones[head].parent;
}

// The body matrix of a bone from its parent's.
CXForm childMatrix(const SPoseBone* pose, int bone, const CXForm& parentMatrix)
{
    // Saves walking the whole chain again, but parentMatrix must belong to the bone's parent in
    // this same pose.
    CXForm local, out;
    pose[bone].computeBoneToParentMatrix(&local);
    CDeformableModelInstance::matrixConcatenate(&out, local, parentMatrix);
    return out;
}

// The rotation's axes made unit: the frame of a bone that may be scaled.
struct SUnitAxes {
    CVector axis[3];

    explicit SUnitAxes(const CXForm& m)
        : axis{ CVector(m.e[0], m.e[1], m.e[2]), CVector(m.e[4], m.e[5], m.e[6]), CVector(m.e[8], m.e[9], m.e[10]) }
    {
        // Without this, a scaled bone would stretch the vector and change its angle to the forward
        // axis.
        for (CVector& a : axis)
            a.normalize();
    }
    // Dot products give the components along the axes, and outOf sums them back. The two undo each
    // other as long as the axes are perpendicular.
    CVector into(const CVector& v) const { return CVector(v * axis[0], v * axis[1], v * axis[2]); }
    CVector outOf(const CVector& v) const { return axis[0] * v.x + axis[1] * v.y + axis[2] * v.z; }
};

// The unit direction from a bone at origin towards target, kept within the
// look cone about the frame's forward axis.
CVector coneDirection(const CXForm& frame, const CVector& origin, const CVector& target)
{
    const SUnitAxes axes(frame);
    // The cone is defined about z, so the direction is taken into the frame, limited there and
    // brought back. The limited vector is not of unit length, hence the normalize after it.
    CVector dir = axes.outOf(constrainLookVector(kLookConeHalfAngle, axes.into(target - origin), nullptr));
    dir.normalize();
    return dir;
}

CVector unitZAxis(const CXForm& m)
{
    CVector z = m.getZAxis_L2P();
    z.normalize();
    return z;
}

// q(bone) × q(parent) × ... × q(root) of the pose's rotations.
CQuat orientInBody(const CSkeleton* skeleton, const SPoseBone* pose, int bone)
{
    // Uses the rotations alone, so scale in the bones has no effect on the result.
    CQuat q = pose[bone].rotation;
    for (int b = skeleton->bones[bone].parent; b >= 0; b = skeleton->bones[b].parent)
        q = q * pose[b].rotation;
    return q;
}

CVector targetOf(const CAnimationVarContext* variables, const SAnimationVarDef* const defs[3])
{
    // The definitions must not be null; callers test the first of the three before calling.
    return CVector(*variables->getValue(defs[0]), *variables->getValue(defs[1]), *variables->getValue(defs[2]));
}

CQuat unit(const CQuat& q)
{
    const float n = mathSqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // A zero quaternion becomes the identity instead of dividing by 0.
    return n > 0.0f ? CQuat(q.w / n, q.x / n, q.y / n, q.z / n) : CQuat(1.0f, 0.0f, 0.0f, 0.0f);
}

// The pose blended towards source by t over the set; a weight at or below
// 0.001 changes nothing and one above 0.999 copies.
void blendInto(SPoseBone* pose, const SPoseBone* source, float t, const CBoneSet* set, int boneCount)
{
    if (t <= 0.001f)
        return;
    // Near 1 the source is copied over the set's bones, and between the two thresholds the poses
    // are tweened.
    if (t > 0.999f)
        CDeformableModelInstance::copyPose(pose, source, set, boneCount);
    else
        tweenPoses(pose, source, t, set);
}

// The lid weight of an eye angle against the limit on its side: the angle's
// share of the limit, 0 to 1. A limit of 0 means "eye_moves" never turns the
// eyes that way, and the lids do not follow.
float lidWeight(float angle, float limit)
{
    if (limit == 0.0f)
        return 0.0f;
    // Angle and limit have the same sign on the side in question, so the share is positive: -0.2
    // against -0.4 gives 0.5, and 0.6 against 0.4 gives 1.5, cut to 1.
    const float w = angle / limit;
    if (!(w > 0.0f))   // a NaN angle moves nothing either
        return 0.0f;
    return w > 1.0f ? 1.0f : w;
}

// Blends the lids of "eye_moves" at the frame of the limit on the angle's
// side into the pose, by the angle's share of that limit.
void moveLids(const CDeformableModelInstance& instance, int eyeMoves, SPoseBone* pose, SPoseBone* scratch,
              const CBoneSet& lids, float angle, float smallest, float smallestFrame, float largest,
              float largestFrame)
{
    // An angle of exactly 0 falls on the smallest side, where its weight is 0 and nothing moves.
    const bool positive = angle > 0.0f;
    const float w = lidWeight(angle, positive ? largest : smallest);
    // Leaves before the animation frame is worked out, since blendInto would ignore so small a
    // weight anyway.
    if (w <= 0.001f)
        return;
    SGetPoseInfo info;
    info.animation = eyeMoves;
    info.frame = positive ? largestFrame : smallestFrame;
    info.boneSet = &lids;
    info.pose = scratch;
    // scratch is a whole pose indexed by bone number, of which the lids are then read.
    instance.getModelPtr()->getPoseFrame(info);
    blendInto(pose, scratch, w, &lids, instance.getBoneCount());
}

float clampTo(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

}   // namespace

// Shortens the sideways part until the vector lies in the cone about +z. With a half angle of 30
// degrees, (3, 0, 4) allows 0.577 * 4 = 2.31 sideways and becomes (2.31, 0, 4). A vector straight
// behind, (0, 0, -5), becomes (0, 0, 0.1), straight ahead.
CVector constrainLookVector(float halfAngle, CVector v, CXForm*)
{
    const float forward = v.z < kSmallestForward ? kSmallestForward : v.z;
    CVector side(v.x, v.y, 0.0f);
    const float most = tanf(halfAngle) * forward;
    if (side.length() > most)
        side.setLength(most);
    return side + CVector(0.0f, 0.0f, forward);
}

CQuat conjugate(const CQuat& q)
{
    // Negating w instead of x, y and z gives the usual conjugate times -1, which is the same
    // rotation. It is the inverse for unit quaternions only.
    return CQuat(-q.w, q.x, q.y, q.z);
}

// Turns the neck and then the head on top of what the pose already holds. The target is in the
// space of the pose's body matrices. A missing neck, variables or look definitions leave the pose
// as it was.
void applyHeadLookAt(const CDeformableModelInstance& instance, const SLookatRig& rig, SPoseBone* pose,
                     const CAnimationVarContext* variables)
{
    const CSkeleton* skeleton = instance.getSkeletonPtr();
    const int neck = findNeck(skeleton);
    if (neck < 0 || !variables || !rig.headLookVars[0])
        return;
    const int head = skeleton->headBone;
    const int base = skeleton->bones[neck].parent;
    // The neck's cone is measured against its parent, so a neck at the root cannot be turned.
    if (base < 0)
        return;
    const CVector target = targetOf(variables, rig.headLookVars);

    // The neck takes half of the turn towards the target, within the cone
    // about the base's forward axis.
    const CXForm baseMatrix = CDeformableModelInstance::computeMatrixHelper(skeleton, pose, base);
    CXForm neckMatrix = childMatrix(pose, neck, baseMatrix);
    const CVector neckPos = neckMatrix.extractTrans();
    const CVector neckDir = coneDirection(baseMatrix, neckPos, target);
    float angle;
    CVector axis;
    quatRotVectorIntoVector(unitZAxis(neckMatrix), neckDir).extractAngleAndAxis(&angle, &axis);
    // With the neck 40 degrees off a target inside the cone, it turns by 20, and the head step
    // then covers what is left from its own position.
    const CQuat halfTurn = quatRotAxis(0.5f * angle, axis);
    const CQuat p = orientInBody(skeleton, pose, base);
    // The turn is in body space but the pose stores rotations relative to the parent. Multiplying
    // by p goes to body space, the turn is applied there, and conjugate(p) goes back.
    pose[neck].rotation = pose[neck].rotation * p * halfTurn * conjugate(p);

    // The head takes the rest, within the cone about the turned neck.
    neckMatrix = CDeformableModelInstance::computeMatrixHelper(skeleton, pose, neck);
    const CXForm headMatrix = childMatrix(pose, head, neckMatrix);
    const CVector headPos = headMatrix.extractTrans();
    const CVector headDir = coneDirection(neckMatrix, headPos, target);
    const CQuat turn = quatRotVectorIntoVector(unitZAxis(headMatrix), headDir);
    // The turned neck's orientation: the head's turn is measured after it.
    const CQuat n = orientInBody(skeleton, pose, neck);
    pose[head].rotation = pose[head].rotation * n * turn * conjugate(n);
}

// Replaces the eyes' rotations, where the head look adds to the pose. It must run after the head's
// turn, because the eyes are aimed relative to the head's orientation in this pose.
void applyEyeLookAt(const CDeformableModelInstance& instance, const SLookatRig& rig, SPoseBone* pose,
                    const CAnimationVarContext* variables)
{
    const CSkeleton* skeleton = instance.getSkeletonPtr();
    if (findNeck(skeleton) < 0 || !variables || !rig.eyeLookVars[0])
        return;
    const int head = skeleton->headBone;
    const int boneCount = skeleton->getBoneCount();
    const int eyes[2] = { skeleton->eyeBones[0], skeleton->eyeBones[1] };
    // Both eyes are needed; with one missing neither is moved.
    for (int eye : eyes)
        if (eye < 0 || eye >= boneCount)
            return;
    const CVector target = targetOf(variables, rig.eyeLookVars);

    // The eyes are taken to be children of the head.
    const CXForm headMatrix = CDeformableModelInstance::computeMatrixHelper(skeleton, pose, head);
    const CQuat headInverse = conjugate(xform2quat(headMatrix));
    CQuat wanted[2];
    for (int i = 0; i < 2; i++) {
        const CVector eyePos = childMatrix(pose, eyes[i], headMatrix).extractTrans();
        // The Euler angles give the eye's orientation in body space, and the head's inverse makes
        // it relative to the head, as the pose stores it. Each eye is aimed from its own position,
        // so near targets make them converge.
        wanted[i] = euler2quat_L2P(delta2Orient(target - eyePos)) * headInverse;
    }
    const int eyeMoves = skeleton->findAnimationByName("eye_moves", nullptr);
    // Without this animation there are no measured limits, so the eyes take the wanted rotations
    // unclamped and the lids stay still.
    if (eyeMoves < 0) {
        pose[eyes[0]].rotation = wanted[0];
        pose[eyes[1]].rotation = wanted[1];
        return;
    }

    const float* limits = rig.eyeLimits;
    // Made unit first, since the conversion to angles is given a plain rotation that way.
    CEulerAngles angles[2] = { quat2euler_L2P(unit(wanted[0])), quat2euler_L2P(unit(wanted[1])) };
    CBoneSet lids;
    lidSet(skeleton, &lids);
    if (lids.blockCount > 0) {
        const int bytes = boneCount * (int)sizeof(SPoseBone);
        SPoseBone* scratch = (SPoseBone*)pushScratchMemory(bytes);
        // The lids follow the first eye's angles, taken before the clamp below; lidWeight caps an
        // angle past its limit at the full lid pose.
        moveLids(instance, eyeMoves, pose, scratch, lids, angles[0].pitch, limits[SLookatRig::eMinPitch],
                 limits[SLookatRig::eMinPitchFrame], limits[SLookatRig::eMaxPitch],
                 limits[SLookatRig::eMaxPitchFrame]);
        // Blends on top of the pitch result, so looking down and sideways at once moves the lids
        // by both. The scratch pose is refilled by the second call.
        moveLids(instance, eyeMoves, pose, scratch, lids, angles[0].heading, limits[SLookatRig::eMinYaw],
                 limits[SLookatRig::eMinYawFrame], limits[SLookatRig::eMaxYaw], limits[SLookatRig::eMaxYawFrame]);
        // Must give back the same byte count that was pushed.
        popScratchMemory(bytes);
    }
    for (int i = 0; i < 2; i++) {
        CEulerAngles& a = angles[i];
        // Pitch and heading are kept within what the animation reaches; the third angle passes
        // through unchanged.
        a.pitch = clampTo(a.pitch, limits[SLookatRig::eMinPitch], limits[SLookatRig::eMaxPitch]);
        a.heading = clampTo(a.heading, limits[SLookatRig::eMinYaw], limits[SLookatRig::eMaxYaw]);
        pose[eyes[i]].rotation = euler2quat_L2P(a);
    }
}

// The instance's channels

namespace {

// The reverse of bindLookatRig: rebuilds the rig from the instance's own copy, so the posing
// functions depend on the instance alone.
SLookatRig rigOf(const CDeformableModelInstance& instance)
{
    SLookatRig rig;
    for (int i = 0; i < 3; i++) {
        rig.headLookVars[i] = instance.headLookVars[i];
        rig.eyeLookVars[i] = instance.eyeLookVars[i];
    }
    rig.headLookChannel = instance.headLookChannel;
    rig.eyeLookChannel = instance.eyeLookChannel;
    for (int i = 0; i < SLookatRig::eLimitCount; i++)
        rig.eyeLimits[i] = instance.eyeLimits[i];
    return rig;
}

void poseHeadLook(const CDeformableModelInstance& instance, SPoseBone* pose, const CAnimationVarContext* variables)
{
    applyHeadLookAt(instance, rigOf(instance), pose, variables);
}

void poseEyeLook(const CDeformableModelInstance& instance, SPoseBone* pose, const CAnimationVarContext* variables)
{
    applyEyeLookAt(instance, rigOf(instance), pose, variables);
}

}   // namespace

static_assert(sizeof(SLookatRig::eyeLimits) == sizeof(CDeformableModelInstance::eyeLimits),
              "the instance keeps every eye limit of the rig");

int CInstanceLookatChannels::addChannel(float priority, int bone, const char* name, int type)
{
    return instance->addChannel(priority, bone, name, (EChannelType)type);
}

int CInstanceLookatChannels::findChannel(const char* name) const
{
    // The first channel whose name matches wins, and case does not matter.
    for (int c = 0; c < instance->getChannelCount(); c++)
        if (!strcasecmp(instance->channel(c).name, name))
            return c;
    return -1;
}

void CInstanceLookatChannels::switchLookChannel(int c, int state, float tweenRate, float weight)
{
    // A switch in the middle of a tween starts from the pose it has reached.
    instance->generatePrevTweenPose(c, ePrevTweenPoseFlag_IfTweening);
    CBlendChannel& ch = instance->channel(c);
    ch.tween = 1.0f;
    // The running state moves into the prev fields before the new one overwrites it; in the other
    // order the tween would start from its own end. The variables stay in the channel, so the look
    // target carries over.
    ch.prevAnimation = ch.animation;
    ch.prevFrame = ch.frame;
    ch.prevVariables = ch.variables;
    ch.prevWeight = ch.weight;
    ch.prevFlags = ch.flags;
    ch.animation = state;
    ch.tweenRate = tweenRate;
    // Assigned, not added: flags of the earlier state survive in prevFlags alone.
    ch.flags = CBlendChannel::kFlagEaseTween;
    ch.weight = weight;
}

void CInstanceLookatChannels::setChannelBones(int c, const CBoneSet& bones)
{
    instance->channel(c).bones = bones;
}

void CInstanceLookatChannels::startAnimation(int c, int animation)
{
    CAnimInfo info;
    info.animation = animation;
    info.startFrame = 0.0f;
    // No tween, so a blink starts at its first frame at once.
    info.tweenTime = 0.0f;
    info.channel = c;
    instance->_setAnimation(info);
}

CAnimationVarContext* CInstanceLookatChannels::getChannelVariables(int c)
{
    // Points into the channel itself, so what the caller sets takes effect there directly.
    return &instance->channel(c).variables;
}

// Copies the values, so a later change to the rig does not reach the instance until it is bound
// again. The variable definitions are copied as pointers and must outlive the instance's use of
// them.
void CInstanceLookatChannels::bindLookatRig(const SLookatRig* rig)
{
    for (int i = 0; i < 3; i++) {
        instance->headLookVars[i] = rig->headLookVars[i];
        instance->eyeLookVars[i] = rig->eyeLookVars[i];
    }
    instance->headLookChannel = rig->headLookChannel;
    instance->eyeLookChannel = rig->eyeLookChannel;
    for (int i = 0; i < SLookatRig::eLimitCount; i++)
        instance->eyeLimits[i] = rig->eyeLimits[i];
}

// The controller

void CLookatController::init(CDeformableModelInstance& owner)
{
    // Set first, because the second init adds channels through this object.
    ownChannels.instance = &owner;
    init(owner, ownChannels);
}

void CLookatController::init(CDeformableModelInstance& owner, ILookatChannels& ownerChannels)
{
    // Installed here rather than by a static initialiser: a library member
    // nothing refers to would not be linked in.
    gLookatPosing.head = poseHeadLook;
    gLookatPosing.eye = poseEyeLook;

    CSkeleton* skeleton = owner.getSkeletonPtr();
    const int neck = findNeck(skeleton);
    // A skeleton without a usable neck leaves the instance pointer unassigned, and process,
    // updateLookat and blink do nothing while that pointer is null.
    if (neck < 0)
        return;
    const int head = skeleton->headBone;
    instance = &owner;
    channels = &ownerChannels;
    // Starts from a fresh rig, so that a second init does not keep channels or limits of an
    // earlier instance.
    rig = SLookatRig();
    setUpChannels(skeleton, head, neck);
    // Bound once filled: the instance may keep a copy.
    channels->bindLookatRig(&rig);
}

// Works in stages and stops at the first thing missing, leaving the earlier stages in use. The
// flags record how far it got: a model without lids or eye bones still gets its head look.
void CLookatController::setUpChannels(CSkeleton* skeleton, int head, int neck)
{
    rig.headLookChannel =
        channels->addChannel(kHeadChannelPriority, neck, "HeadLook", ILookatChannels::eChannelType_HeadLook);
    if (rig.headLookChannel < 0)
        return;
    for (int i = 0; i < 3; i++)
        rig.headLookVars[i] = findOrAddVariable(skeleton, kHeadTargetNames[i]);
    const int headAnimation =
        channels->addChannel(kHeadAnimationPriority, neck, "HeadAnimation", ILookatChannels::eChannelType_Difference);
    if (headAnimation < 0)
        return;
    for (int i = 0; i < 3; i++)
        rig.eyeLookVars[i] = findOrAddVariable(skeleton, kEyeTargetNames[i]);
    // Set once both head channels and the two sets of target variables exist, before the eyes are
    // considered.
    flags |= eHeadLookSetUp;

    int lids[4];
    findLids(skeleton, lids);
    // All four lids are required here, although the posing function copes with fewer.
    for (int lid : lids)
        if (lid < 0)
            return;
    const int eyes[2] = { skeleton->eyeBones[0], skeleton->eyeBones[1] };
    for (int eye : eyes)
        if (eye < 0 || eye >= skeleton->getBoneCount())
            return;
    rig.eyeLookChannel = channels->addChannel(kEyeChannelPriority, neck, "EyeLook", ILookatChannels::eChannelType_EyeLook);
    if (rig.eyeLookChannel < 0)
        return;
    const int eyeAnimation =
        channels->addChannel(kEyeAnimationPriority, head, "EyeAnimation", ILookatChannels::eChannelType_Difference);
    if (eyeAnimation < 0)
        return;
    // The blinks and eye animations play on the eyes and lids alone.
    CBoneSet face;
    // Comes before the eyes are added, since it clears the set.
    lidSet(skeleton, &face);
    face.addBone(eyes[0]);
    face.addBone(eyes[1]);
    channels->setChannelBones(eyeAnimation, face);

    const int eyeMoves = skeleton->findAnimationByName("eye_moves", nullptr);
    if (eyeMoves >= 0) {
        float* limits = rig.eyeLimits;
        // Room for every bone although two are asked for, because the pose is indexed by bone
        // number.
        const int bytes = skeleton->getBoneCount() * (int)sizeof(SPoseBone);
        SPoseBone* scratch = (SPoseBone*)pushScratchMemory(bytes);
        CBoneSet eyeSet;
        eyeSet.skeleton = skeleton;
        eyeSet.addBone(eyes[0]);
        eyeSet.addBone(eyes[1]);
        const int frames = skeleton->animation(eyeMoves)->frameCount;
        // Plays the animation frame by frame to measure how far the eyes turn in it. These
        // extremes later clamp the look and pick the lid frames.
        for (int frame = 0; frame < frames; frame++) {
            SGetPoseInfo info;
            info.animation = eyeMoves;
            info.frame = (float)frame;
            info.boneSet = &eyeSet;
            info.pose = scratch;
            instance->getModelPtr()->getPoseFrame(info);
            const CEulerAngles a = quat2euler_L2P(unit(scratch[eyes[0]].rotation));
            const CEulerAngles b = quat2euler_L2P(unit(scratch[eyes[1]].rotation));
            // The smaller and the larger angle of the two eyes are tried, so each limit covers
            // both.
            const struct {
                float value;
                bool below;   // a new smallest, else a new largest
                int limit;
            } candidates[] = {
                { fminf(a.pitch, b.pitch), true, SLookatRig::eMinPitch },
                { fmaxf(a.pitch, b.pitch), false, SLookatRig::eMaxPitch },
                { fminf(a.heading, b.heading), true, SLookatRig::eMinYaw },
                { fmaxf(a.heading, b.heading), false, SLookatRig::eMaxYaw },
            };
            for (const auto& c : candidates)
                if (c.below ? c.value < limits[c.limit] : c.value > limits[c.limit]) {
                    // With a smallest pitch of -0.1 so far, a frame 12 at -0.3 stores -0.3 and 12.
                    // A tie changes nothing, so the earliest such frame is kept.
                    limits[c.limit] = c.value;
                    // Relies on each limit's frame having the index right after the limit in the
                    // enum.
                    limits[c.limit + 1] = (float)frame;
                }
        }
        popScratchMemory(bytes);
    }
    // Also reached without "eye_moves"; the eyes then follow the target without limits.
    flags |= eEyeLookSetUp;
}

// Called once per frame with the seconds passed. The timers are advanced first, so the points
// written at the end use the new times.
void CLookatController::process(float dt)
{
    if (!instance)
        return;
    // Falls by 0.2 a second, so a factor of 2 is back at its floor of 1 after 5 seconds.
    blinkFactor -= dt / kBlinkFactorDecayTime;
    if (blinkFactor < 1.0f)
        blinkFactor = 1.0f;
    gazeTimer -= dt;
    lookTime += dt;
    blinkTimer -= dt;
    // A blink that cannot start leaves the timer run down, and the next call tries again.
    if (blinkTimer <= 0.0f)
        blink(true);
    applyToModelInstance();
}

void CLookatController::pushAnimationState(int state, float tweenTime, float weight)
{
    // Each change of look comes with a blink: "blink" on going to state 0 and "blink2" on any
    // other.
    blink(state == 0);
    if (!channels || rig.headLookChannel < 0)
        return;
    // A rate is the share of the tween per second: 0.25 s gives 4 for the head, and 40 for the
    // eyes below. Zero or negative times take the instant rate and avoid the division.
    const float rate = tweenTime > 0.0f ? 1.0f / tweenTime : kInstantTweenRate;
    channels->switchLookChannel(rig.headLookChannel, state, rate, weight);
    // The eyes get there ten times as fast as the head.
    if ((flags & eEyeLookSetUp) && rig.eyeLookChannel >= 0)
        channels->switchLookChannel(rig.eyeLookChannel, state, rate / 0.1f, 1.0f);
}

void CLookatController::activateNewLookat(const CVector&, float tweenTime, float weight)
{
    // The point passed in is not used here; updateLookat has to supply it.
    pushAnimationState(1, tweenTime, weight);
    // A timer at 0 makes the next process call pick a new gaze offset, which replaces the choice
    // set below.
    gazeTimer = 0.0f;
    lookTime = 0.0f;
    gazeChoice = 0;
}

void CLookatController::deactivateLookat(float tweenTime)
{
    pushAnimationState(0, tweenTime, 1.0f);
}

void CLookatController::updateLookat(const CVector& point)
{
    if (!instance)
        return;
    // Just stored: the channels see the new point at the next process call.
    eyeTarget = point;
    headTarget = point;
}

void CLookatController::setTarget(int channel, const SAnimationVarDef* const* defs, const CVector& p)
{
    CAnimationVarContext* variables = channels->getChannelVariables(channel);
    // A channel without variables of its own is skipped.
    if (!variables)
        return;
    variables->set(defs[0], { p.x });
    variables->set(defs[1], { p.y });
    variables->set(defs[2], { p.z });
}

void CLookatController::applyToModelInstance()
{
    if (!instance || rig.headLookChannel < 0)
        return;
    const int head = instance->getSkeletonPtr()->headBone;
    // The head's position in the pose the instance has now, which the look points are measured
    // from.
    const CVector headPos = instance->getOneMatrix(head).extractTrans();

    // A slow wobble keeps a held look alive.
    CVector v = headTarget - headPos;
    // The point written lies ten units beyond the target on the line from the head, so the
    // direction stays the same. From a head at 0, a target at z = 5 is written as z = 15, apart
    // from the wobble.
    v.setLength(kLookPointDistance);
    // Sideways the wobble repeats about every 5 seconds and vertically about every 3.1, so the two
    // drift against each other. At time 0 the offset is 0.1 in x and 0 in y.
    v.x += 0.1f * sinf(kPiOver2 + 1.25f * lookTime);
    v.y += 0.05f * sinf(2.0f * lookTime);
    setTarget(rig.headLookChannel, rig.headLookVars, headTarget + v);

    // The head's target is already written, so a model without an eye look still turns its head.
    if (!(flags & eEyeLookSetUp) || rig.eyeLookChannel < 0)
        return;
    CVector e = eyeTarget - headPos;
    e.setLength(kLookPointDistance);
    if (gazeTimer <= 0.0f) {
        gazeChoice = iRand(0, 4);
        // Each offset is held for one to two seconds before the eyes wander on.
        gazeTimer = fRand(1.0f, 2.0f);
    }
    // Added after the length is set, so its effect shrinks with distance: 1 unit sideways on a
    // target 5 units away is 1 in 15, about 4 degrees.
    e += kGazeOffsets[gazeChoice];
    setTarget(rig.eyeLookChannel, rig.eyeLookVars, eyeTarget + e);
}

void CLookatController::blink(bool first)
{
    if (!instance || !(flags & eEyeLookSetUp))
        return;
    const int animation = instance->getSkeletonPtr()->findAnimationByName(first ? "blink" : "blink2", nullptr);
    if (animation < 0)
        return;
    // The rig does not keep this channel's index, so it is looked up by the name given in
    // setUpChannels.
    const int channel = channels->findChannel("EyeAnimation");
    if (channel < 0)
        return;
    channels->startAnimation(channel, animation);
    const float u1 = randomUnit();
    const float u2 = randomUnit();
    // Uses the factor before it is raised: with a factor of 1 and u1 of 0.5, the next blink is due
    // in 3 seconds.
    blinkTimer = blinkFactor * (1.0f + 4.0f * u1);
    // Each blink raises the factor, so blinks in quick succession lengthen the wait for the next
    // one, at most twofold. From 1 with u2 of 0.5 it goes to 1.35, and process lets it sink again.
    blinkFactor = clampTo(blinkFactor + 0.2f + 0.3f * u2, 1.0f, 2.0f);
}
