// Binding a soft-body description to a skinned instance, its bodies, geoms
// and joints, starting and stopping it, and the queries its owners make.
#include "physics/world/soft_body.h"

#include <string.h>

#include "animation/dfm_instance.h"
#include "animation/pose.h"
#include "animation/skeleton.h"
#include "collision/collision_info.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/woxstring.h"
#include "physics/core/collision_std.h"
#include "physics/core/joint_ball_hinge_slider.h"
#include "physics/core/joint_hinge2_universal_fixed.h"
#include "physics/core/joint_limit_motor.h"
#include "physics/core/joint_motor.h"
#include "physics/core/mass.h"
#include "physics/core/primitive_cylinder.h"
#include "physics/core/velocity.h"
#include "physics/world/geomutil.h"
#include "physics/world/physics.h"
#include "physics/world/physics_hooks.h"
#include "physics/world/soft_body_math.h"

namespace {

const int kGroundTypeFloor = 16;   // "fl"
// This limit and the next are put on the bodies only when startSBS is given an impulse.
const float kMaxAngularSpeed = 31.415928f;
const float kMaxLinearSpeed = 200.0f;

// Scratch space shared by all simulations: startSBS saves the instance's pose here and restores it
// within the same call, so nothing may rely on its contents afterwards.
SPoseBone sStartPose[CSoftBodySim::kMaxPoseBones];

// Clears the gathered force and torque as well as the velocities, or the next step would set the
// body moving again.
void zeroMotion(phBody* body)
{
    BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
    BodySetForce(body, 0.0f, 0.0f, 0.0f);
    BodySetTorque(body, 0.0f, 0.0f, 0.0f);
}

void amotorParams(phJoint* motor, int axis, float lo, float hi)
{
    // Parameters of the motor's later axes lie 0x100 apart, so axis 2 adds 0x200 to each parameter
    // number.
    const int k = axis << 8;
    JointSetAMotorParam(motor, kJointParamLoStop + k, lo);
    JointSetAMotorParam(motor, kJointParamHiStop + k, hi);
    // With no force to drive the axis, the motor acts through its stops alone.
    JointSetAMotorParam(motor, kJointParamFMax + k, 0.0f);
    JointSetAMotorParam(motor, kJointParamVel + k, 0.0f);
    JointSetAMotorParam(motor, kJointParamStopERP + k, 0.1f);
    JointSetAMotorParam(motor, kJointParamStopCFM + k, 0.1f);
    JointSetAMotorParam(motor, kJointParamBounce + k, 0.0f);
}

} // namespace

// ---- Bones ----------------------------------------------------------------------------------

CSoftBodyBone::~CSoftBodyBone()
{
    destroyPhysics();
}

void CSoftBodyBone::destroyPhysics()
{
    // Joints go before the bodies they connect, and the geom before the body it is attached to.
    // Clearing the pointers afterwards makes a second call harmless and lets createBodyAndJoints
    // build everything again.
    if (motor)
        JointDestroy(motor);
    if (joint)
        JointDestroy(joint);
    if (geom)
        GeomDestroy(geom);
    if (body)
        BodyDestroy(body);
    motor = joint = nullptr;
    geom = nullptr;
    body = nullptr;
}

// Takes the bone's length, place, parent and name from the skeleton, then makes its physics
// objects. It leaves the instance in its home pose, so the caller has to bring the animation back.
void CSoftBodyBone::setup(CDeformableModelInstance* instance, int bone, phWorld* world, phSpace* space)
{
    CSkeleton* skeleton = instance->getSkeletonPtr();
    if (!skeleton || bone < 0 || bone >= skeleton->getBoneCount())
        GTFO("CSoftBodyBone::setup - invalid bone index");
    skelIndex = bone;
    // The matrices read below must be those of the home pose, not of the animation now playing.
    instance->poseToHome(nullptr);
    // Measured before the branch below zeroes boneEnd for a bone without a parent.
    boneLength = boneEnd.length();
    modelPos = boneEnd * instance->getOneMatrix(bone);
    parentSkelIndex = skeleton->bones[bone].parent;
    if (parentSkelIndex < 0) {
        modelPos = instance->getBoneOrgInBodySpace(bone);
        boneEnd = CVector(0.0f, 0.0f, 0.0f);
    }
    strncpy(name, skeleton->bones[bone].name, kNameSize - 1);
    // strncpy writes no terminator when the source fills the space, so the last byte is set by
    // hand.
    name[kNameSize - 1] = 0;
    createBodyAndJoints(world, space);
}

// Resizes an existing geom by the same rules as creation: x is the diameter and z the full length
// with both caps. Size x 2 and z 6 give radius 1 and length 4; z 1 gives length 0.
static void sizeGeom(phGeom* geom, int type, const CVector& size)
{
    const float r = 0.5f * size.x;
    // A length below the diameter is not a capsule; keep it a sphere.
    const float l = size.z - size.x > 0.0f ? size.z - size.x : 0.0f;
    switch (type) {
    case eSoftBodyGeomBox: GeomBoxSetLengths(geom, size.x, size.y, size.z); break;
    case eSoftBodyGeomSphere: GeomSphereSetRadius(geom, r); break;
    case eSoftBodyGeomCapsule: GeomCapsuleSetParams(geom, r, l); break;
    default: GeomCylinderSetParams(geom, r, l); break;
    }
}

void CSoftBodyBone::createBodyAndJoints(phWorld* world, phSpace* space)
{
    // Each object is made only if missing, so setup can run again without leaking the earlier
    // ones. An existing joint keeps the type it was created with.
    if (!body)
        body = BodyCreate(world);
    CVector size = shapeSize;
    // Only the local copy gets the bone's length. shapeSize.z stays zero so that pose can still
    // recognise the case and move the body's centre as well.
    if (geomType == eSoftBodyGeomBox && size.z == 0.0f)
        size.z = boneLength;
    if (!geom) {
        const float r = 0.5f * size.x;
        const float l = size.z - size.x > 0.0f ? size.z - size.x : 0.0f;
        switch (geomType) {
        case eSoftBodyGeomBox: geom = CreateBox(space, size.x, size.y, size.z); break;
        case eSoftBodyGeomSphere: geom = CreateSphere(space, r); break;
        case eSoftBodyGeomCapsule: geom = CreateCapsule(space, r, l); break;
        default: geom = CreateCylinder(space, r, l); break;
        }
        GeomSetCategoryBits(geom, CSoftBodySim::kBoneCategoryBits);
        // A starting value only; attachJoints replaces it with the simulation's own collideBits.
        GeomSetCollideBits(geom, CSoftBodySim::kDefaultCollideBits);
        GeomSetMaterial(geom, (EGeomMaterial)1);
        GeomSetGroundType(geom, kGroundTypeFloor);
    } else {
        sizeGeom(geom, geomType, size);
    }
    if (!joint) {
        switch (jointType) {
        case eSoftBodyJointBall: joint = JointCreateBall(world, nullptr); break;
        case eSoftBodyJointHinge: joint = JointCreateHinge(world, nullptr); break;
        case eSoftBodyJointUniversal: joint = JointCreateUniversal(world, nullptr); break;
        case eSoftBodyJointFixed: joint = JointCreateFixed(world, nullptr); break;
        default: joint = JointCreateSlider(world, nullptr); break;
        }
    }
    // Every bone gets a motor, but attachJoints attaches it only for a ball joint.
    if (!motor)
        motor = JointCreateAMotor(world, nullptr);
    // Nothing may move or collide until startSBS enables it.
    BodyDisable(body);
    GeomDisable(geom);
}

// Works out the body's place and rotation in model space from the pose the instance has now. It
// needs skelIndex and boneLength from setup, and setWorld depends on its results.
void CSoftBodyBone::pose(CDeformableModelInstance* instance)
{
    const CXForm& m = instance->getOneMatrix(skelIndex);
    CMatrix boneAxes;
    m.extractDirMatrix_L2P(&boneAxes);
    modelRot = matrixProduct(boneAxes, trackAxes(instance, skelIndex));
    // A shape with no length takes the bone's and is centred halfway along it: a bone of length 4
    // gets z 4 and an offset of 2. The size is then no longer zero, so later calls keep both
    // values.
    if (shapeSize.z == 0.0f) {
        shapeSize.z = boneLength;
        bodyOffset = CVector(0.0f, 0.0f, 0.5f * boneLength);
    }
    // The offset is in the body's own axes, so it is rotated into model space before being added.
    modelPos = m.extractTrans() + modelRot.xformB2I(bodyOffset);
}

// Carries the result of pose into the world, with P as the model's origin and O as its
// orientation. The physics body itself stays put until placeBody.
void CSoftBodyBone::setWorld(const CVector& P, const CMatrix& O)
{
    worldPos = P + O.xformB2I(modelPos);
    worldRot = matrixProduct(O, modelRot);
}

// Moves the physics body to the place setWorld stored; velocities are left alone, so callers clear
// them where that matters.
void CSoftBodyBone::placeBody()
{
    float R[12];
    BodySetPosition(body, worldPos.x, worldPos.y, worldPos.z);
    matrixToPhysicsRotation(worldRot, R);
    BodySetRotation(body, R);
}

// ---- The simulation -------------------------------------------------------------------------

CSoftBodySim::CSoftBodySim()
{
    boneCount = 0;
    linkCount = 0;
    // The pointers must be null before reset runs, because it deletes whatever they hold.
    for (int i = 0; i < kMaxBones; i++)
        bones[i] = nullptr;
    for (int i = 0; i < kMaxLinks; i++)
        links[i] = nullptr;
    world = nullptr;
    space = nullptr;
    reset();
}

CSoftBodySim::~CSoftBodySim()
{
    reset();
}

// Returns to an empty simulation and frees all bones and links. The loops cover the whole arrays,
// whatever the counts say. The world and space are kept.
void CSoftBodySim::reset()
{
    for (int i = 0; i < kMaxBones; i++) {
        delete bones[i];
        bones[i] = nullptr;
    }
    for (int i = 0; i < kMaxLinks; i++) {
        // A link gets its joint only in attachJoints, so one that was never started has none to
        // destroy.
        if (links[i] && links[i]->joint)
            JointDestroy(links[i]->joint);
        delete links[i];
        links[i] = nullptr;
    }
    boneCount = 0;
    linkCount = 0;
    timeFactor.reset();
    timeFactor.setObjType(eTimeFactorSoftBody);
    active = 0;
    attached = 0;
    collideBits = kDefaultCollideBits;
    tweening = 0;
    tweenAnimation = 0;
    tweenStartFrame = 0.0f;
    tweenTime = 0.0f;
    tweenDuration = 0.0f;
    restTimer = 0.0f;
    collideWithHero = false;
    fileName[0] = 0;
}

// Binds the loaded bones to this instance's skeleton and builds their physics objects, leaving
// everything detached and disabled until startSBS.
bool CSoftBodySim::setup(CDeformableModelInstance* instance, String& error, phWorld* inWorld, phSpace* inSpace)
{
    world = inWorld ? inWorld : gPhysics->world;
    space = inSpace ? inSpace : gPhysics->space;
    // Bone setup puts the instance in its home pose, so the animation and frame are remembered
    // here and restored at the end.
    const int animation = instance->getCurrentAnimation(0);
    const float frame = instance->getCurrentFrame(0);
    CSkeleton* skeleton = instance->getSkeletonPtr();
    // All names are resolved before any physics object is made, so an unknown bone fails early.
    // Without a skeleton the first bone already fails.
    for (int i = 0; i < boneCount; i++) {
        const int index = skeleton ? skeleton->findBoneByName(bones[i]->name, nullptr) : -1;
        if (index < 0) {
            if (fileName[0])
                error.printf("Bone '%s' not found in skeleton. (%s)", bones[i]->name, fileName);
            else
                error.printf("Bone '%s' not found in skeleton.", bones[i]->name);
            return false;
        }
        bones[i]->skelIndex = index;
    }
    for (int i = 0; i < boneCount; i++)
        bones[i]->setup(instance, bones[i]->skelIndex, world, space);
    // Has to follow the loop above, which fills in each bone's parentSkelIndex.
    findParentSim(instance);
    for (int i = 0; i < boneCount; i++) {
        // Setup may follow an earlier run, so joints are taken off the bodies they held. With
        // attached cleared below, the next start attaches them afresh.
        JointAttach(bones[i]->joint, nullptr, nullptr);
        JointAttach(bones[i]->motor, nullptr, nullptr);
        BodyDisable(bones[i]->body);
        GeomDisable(bones[i]->geom);
    }
    active = 0;
    attached = 0;
    tweening = 0;
    tweenTime = 0.0f;
    timeFactor.resetStartTime();
    instance->setAnimation(animation, frame, 0.0f, 0);
    instance->poseToAnimation();
    return true;
}

// Finds for each bone the simulated bone its joint will connect to. The description may leave out
// skeleton bones, so the direct parent need not be among the simulated ones.
void CSoftBodySim::findParentSim(CDeformableModelInstance* instance)
{
    const CSkeleton* skeleton = instance->getSkeletonPtr();
    for (int i = 0; i < boneCount; i++) {
        CSoftBodyBone* bone = bones[i];
        bone->parent = nullptr;
        for (int j = 0; j < boneCount; j++) {
            if (j != i && bones[j]->skelIndex == bone->parentSkelIndex) {
                bone->parent = bones[j];
                break;
            }
        }
        // Bone 0 is the base of the chain and may stay without a parent; startSBS ties it to the
        // world instead if its skeleton bone has one.
        if (bone->parent || i == 0)
            continue;
        // With the direct parent not simulated, a bone that boneBranchLevel places on the same
        // branch is taken. There is no break, so the last match wins. Bone 0 is left out because
        // it is the fallback below.
        for (int j = 1; j < boneCount; j++) {
            if (j != i && skeleton->boneBranchLevel(bone->skelIndex, bones[j]->skelIndex) >= 1)
                bone->parent = bones[j];
        }
        if (!bone->parent)
            bone->parent = bones[0];
    }
}

// Builds the joints for the pose the instance is in now, which becomes the pose their angles are
// measured from. All bodies are placed first, then bones are joined to their parents, and the
// extra links come last.
void CSoftBodySim::attachJoints(CDeformableModelInstance* instance, const CVector& P, const CMatrix& O)
{
    for (int i = 0; i < boneCount; i++) {
        bones[i]->pose(instance);
        bones[i]->setWorld(P, O);
    }
    // A joint records its anchor and axes relative to both its bodies, so every body must be in
    // place before the first joint is attached.
    for (int i = 0; i < boneCount; i++) {
        CSoftBodyBone* b = bones[i];
        BodySetPosition(b->body, b->worldPos.x, b->worldPos.y, b->worldPos.z);
        Mass mass;
        // The weight is given in pounds, and the inertia is that of a box whatever the geom's
        // shape. pose has already filled in a missing length.
        MassSetBoxTotal(&mass, CPhysics::convertLbsToMass(b->weightLbs), b->shapeSize.x, b->shapeSize.y,
                        b->shapeSize.z);
        BodySetMass(b->body, &mass);
        GeomSetBody(b->geom, b->body);
        BodyEnable(b->body);
        GeomEnable(b->geom);
        b->placeBody();
        zeroMotion(b->body);
        GeomSetCategoryBits(b->geom, kBoneCategoryBits);
        GeomSetCollideBits(b->geom, collideBits);
        GeomSetMaterial(b->geom, (EGeomMaterial)1);
    }
    for (int i = 0; i < boneCount; i++) {
        CSoftBodyBone* b = bones[i];
        // A bone without a parent gets no joint here.
        if (!b->parent)
            continue;
        // The joint sits at the bone's origin, while worldPos is the centre of the body.
        const CVector A = P + O.xformB2I(instance->getBoneOrgInBodySpace(b->skelIndex));
        const CVector x = b->worldRot.getBodyXAxisInInertialSpace();
        const CVector y = b->worldRot.getBodyYAxisInInertialSpace();
        const CVector z = b->worldRot.getBodyZAxisInInertialSpace();
        // Attaching comes before the anchor and axes, since those are stored relative to the
        // attached bodies.
        JointAttach(b->joint, b->body, b->parent->body);
        switch (b->jointType) {
        case eSoftBodyJointHinge: {
            JointSetHingeAnchor(b->joint, A.x, A.y, A.z);
            if (b->hingeAxis != 0 && b->hingeAxis != 1)
                GTFO("Unknown hinge axis : %d", b->hingeAxis);
            // The axis number also picks the pair of stops: 0 turns about x within stops[0], 1
            // about y within stops[1].
            const CVector& axis = b->hingeAxis == 0 ? x : y;
            const float* stop = b->stops[b->hingeAxis];
            JointSetHingeAxis(b->joint, axis.x, axis.y, axis.z);
            JointSetHingeParam(b->joint, kJointParamLoStop, stop[0]);
            JointSetHingeParam(b->joint, kJointParamHiStop, stop[1]);
            // A target speed of zero with a very small force acts as light friction in the hinge.
            JointSetHingeParam(b->joint, kJointParamFMax, 0.001f);
            JointSetHingeParam(b->joint, kJointParamVel, 0.0f);
            JointSetHingeParam(b->joint, kJointParamStopERP, 0.1f);
            JointSetHingeParam(b->joint, kJointParamStopCFM, 0.0f);
            break;
        }
        case eSoftBodyJointBall:
            JointSetBallAnchor(b->joint, A.x, A.y, A.z);
            // A ball joint has no stops of its own, so the motor limits its three angles. Only
            // axes 0 and 2 are given; the middle one is left to the motor.
            JointSetAMotorMode(b->motor, 1);
            JointAttach(b->motor, b->body, b->parent->body);
            JointSetAMotorNumAxes(b->motor, 3);
            JointSetAMotorAxis(b->motor, 0, 1, y.x, y.y, y.z);
            JointSetAMotorAxis(b->motor, 2, 2, z.x, z.y, z.z);
            for (int a = 0; a < 3; a++) {
                // Equal stops at zero hold the joint at the angles it was attached with.
                if (b->lockBallJoint)
                    amotorParams(b->motor, a, 0.0f, 0.0f);
                else
                    amotorParams(b->motor, a, b->stops[a][0], b->stops[a][1]);
            }
            break;
        case eSoftBodyJointUniversal:
            JointSetUniversalAnchor(b->joint, A.x, A.y, A.z);
            JointSetUniversalAxis1(b->joint, y.x, y.y, y.z);
            JointSetUniversalAxis2(b->joint, x.x, x.y, x.z);
            // Sets both axes, the second one's parameters lying 0x100 higher. Both stops are zero,
            // so the joint is held near its attached pose and gives only as far as the softness of
            // the stops allows.
            for (int k = 0; k <= 0x100; k += 0x100) {
                JointSetUniversalParam(b->joint, kJointParamLoStop + k, 0.0f);
                JointSetUniversalParam(b->joint, kJointParamHiStop + k, 0.0f);
                JointSetUniversalParam(b->joint, kJointParamFMax + k, 0.0f);
                JointSetUniversalParam(b->joint, kJointParamVel + k, 0.0f);
                JointSetUniversalParam(b->joint, kJointParamStopERP + k, 0.125f);
                JointSetUniversalParam(b->joint, kJointParamStopCFM + k, 0.1f);
            }
            break;
        case eSoftBodyJointFixed:
            JointSetFixed(b->joint, b->fixedErp, b->fixedCfm);
            break;
        default:
            // The slider moves along the body's z axis, up to 0.25 either way, and its body is
            // simulated at high fidelity.
            JointSetSliderAxis(b->joint, z.x, z.y, z.z);
            JointSetSliderParam(b->joint, kJointParamLoStop, -0.25f);
            JointSetSliderParam(b->joint, kJointParamHiStop, 0.25f);
            JointSetSliderParam(b->joint, kJointParamStopERP, 0.1f);
            JointSetSliderParam(b->joint, kJointParamStopCFM, 0.01f);
            BodySetFidelity(b->body, eSimFidelityHigh);
            break;
        }
    }
    for (int i = 0; i < linkCount; i++) {
        SSoftBodyLink* link = links[i];
        // Indices are looked up again at each attach, by name and without regard to case; the
        // first bone that matches is used.
        link->boneIndex1 = link->boneIndex2 = -1;
        for (int j = 0; j < boneCount; j++) {
            if (link->boneIndex1 < 0 && strcasecmp(bones[j]->name, link->boneName1) == 0)
                link->boneIndex1 = j;
            if (link->boneIndex2 < 0 && strcasecmp(bones[j]->name, link->boneName2) == 0)
                link->boneIndex2 = j;
        }
        // A link with an unknown name is reported and skipped, and the remaining links are still
        // made.
        if (link->boneIndex1 < 0) {
            debugPrintf("CSoftBodySim::attachJoints - Bad link 1\n");
            continue;
        }
        if (link->boneIndex2 < 0) {
            debugPrintf("CSoftBodySim::attachJoints - Bad link 2\n");
            continue;
        }
        // The joint is kept from one start to the next and destroyed by reset.
        if (!link->joint)
            link->joint = JointCreateFixed(world, nullptr);
        JointAttach(link->joint, bones[link->boneIndex1]->body, bones[link->boneIndex2]->body);
        // Set after attaching, so the link holds its two bodies as they stand now, in the pose the
        // joints are built for.
        JointSetFixed(link->joint, -1.0f, -1.0f);
    }
}

// Tolerates bones whose physics objects do not exist yet, so stopping before setup does no harm.
void CSoftBodySim::disableAll(bool geomsToo)
{
    for (int i = 0; i < boneCount; i++) {
        if (bones[i]->body)
            BodyDisable(bones[i]->body);
        if (geomsToo && bones[i]->geom)
            GeomDisable(bones[i]->geom);
    }
}

void CSoftBodySim::stopState()
{
    active = 0;
    tweening = 0;
    // Geoms stay enabled when the hero should still collide with the stopped body.
    disableAll(!collideWithHero);
    restTimer = 0.0f;
    // Makes the next startSBS place the bodies and build the joints again from the instance's
    // pose.
    attached = 0;
}

// Hangs a bone from the world point A. Ball and universal joints can do this; a fixed joint can
// only where the caller allows it, and then holds the body as it stands without using A. Other
// joint types end in GTFO.
void anchorJoint(CSoftBodyBone* b, const CVector& A, bool fresh, bool fixedAllowed, const char* who)
{
    // A fresh anchor also fixes the point on the body; a later one moves
    // only the world end, so the body keeps hanging by the same point.
    switch (b->jointType) {
    case eSoftBodyJointBall:
        if (fresh)
            JointSetBallAnchor(b->joint, A.x, A.y, A.z);
        else
            JointSetBallAnchorX(b->joint, A.x, A.y, A.z);
        break;
    case eSoftBodyJointUniversal:
        if (fresh)
            JointSetUniversalAnchor(b->joint, A.x, A.y, A.z);
        else
            JointSetUniversalAnchorX(b->joint, A.x, A.y, A.z);
        break;
    case eSoftBodyJointFixed:
        if (fixedAllowed) {
            JointSetFixed(b->joint, -1.0f, -1.0f);
            break;
        }
        [[fallthrough]];
    default: GTFO("%s - Don't know what to do", who);
    }
}

// Starts the simulation, or keeps a running one going with a new position or impulse. It builds
// the joints if needed, ties bone 0 to the world, enables all bones, spreads the impulse, and
// finally takes out the pinned bones. A null P or O stands for the origin or no rotation.
void CSoftBodySim::startSBS(void* owner, CDeformableModelInstance* instance, const CVector* P, const CMatrix* O,
                            CVector* impulse, CVector* hitPoint, int keepPose)
{
    const CVector p = P ? *P : CVector(0.0f, 0.0f, 0.0f);
    const CMatrix o = O ? *O : kMatrixIdentity;
    const char* ownerName = owner ? gPhysicsActors->name(owner) : "?";
    if (boneCount < 1 || !bones[0] || !bones[0]->body) {
        debugPrintf("CSoftBodySim::startSBS - %s has no initialised soft body\n", ownerName);
        return;
    }
    // A disabled owner also stops a simulation that was already running.
    if (owner && !gPhysicsActors->isEnabled(owner)) {
        debugPrintf("CSoftBodySim::startSBS - %s is disabled\n", ownerName);
        stopState();
        return;
    }
    tweening = 0;
    tweenTime = 0.0f;
    tweenDuration = 0.0f;
    timeFactor.resetStartTime();
    restTimer = kStartRestTime;
    active = 1;
    // A jump of more than 2 units on the ground plane is treated as a teleport: 1.5 in both x and
    // z gives 4.5, above 4, so the bodies are placed anew rather than dragged along. Height is
    // ignored.
    if (attached && P) {
        const float dx = p.x - bones[0]->worldPos.x, dz = p.z - bones[0]->worldPos.z;
        if (dx * dx + dz * dz > 4.0f)
            attached = 0;
    }
    // Remembered here because the branch below sets attached.
    const bool rebuilt = !attached;
    if (!attached) {
        attached = 1;
        const int poseBones = instance->getBoneCount();
        // sStartPose has room for kMaxPoseBones bones, and getPose would write past its end.
        if (poseBones > kMaxPoseBones)
            GTFO("CSoftBodySim::startSBS - too many bones");
        instance->getPose(sStartPose);
        // Joints are normally built in the home pose, so that their stops are measured from it.
        // With keepPose the current pose becomes that reference instead.
        if (!keepPose)
            instance->poseToHome(nullptr);
        attachJoints(instance, p, o);
        for (int i = 0; i < boneCount; i++)
            zeroMotion(bones[i]->body);
        // With the joints built, the saved pose comes back and the bodies are moved to it. The
        // joints then see the real angles between the bones.
        instance->setPose(sStartPose, nullptr);
        for (int i = 0; i < boneCount; i++) {
            bones[i]->pose(instance);
            bones[i]->setWorld(p, o);
            bones[i]->placeBody();
        }
    }
    CSoftBodyBone* b0 = bones[0];
    // If bone 0 has a parent in the skeleton, it hangs from that bone's origin. A true root is
    // left free.
    if (b0->parentSkelIndex >= 0) {
        const CVector A = p + o.xformB2I(instance->getBoneOrgInBodySpace(b0->parentSkelIndex));
        // If the joint still holds this body from an earlier start, only its world end needs to
        // move with the owner.
        const bool fresh = rebuilt || JointGetBody(b0->joint, 0) != b0->body;
        if (fresh)
            JointAttach(b0->joint, b0->body, nullptr);
        anchorJoint(b0, A, fresh, true, "CSoftBodySim::startSBS");
    }
    for (int i = 0; i < boneCount; i++) {
        BodyEnable(bones[i]->body);
        GeomEnable(bones[i]->geom);
        GeomSetOwner(bones[i]->geom, owner);
        BodySetOwner(bones[i]->body, owner);
        BodySetGravityScale(bones[i]->body, 1.0f);
    }
    if (impulse) {
        const float factor = timeFactor.getTimeFactor();
        // With time stopped there is no step to spread the impulse over.
        const float k = factor > 0.0f ? gPhysics->getImpulseScalar() / factor : 0.0f;
        // The impulse is given in the owner's axes and is turned into the world here.
        const CVector F = o.xformB2I(*impulse) * k;
        for (int i = 0; i < boneCount; i++) {
            BodySetAngularVelLimit(bones[i]->body, kMaxAngularSpeed);
            BodySetLinearVelLimit(bones[i]->body, kMaxLinearSpeed);
        }
        // Without a hit point each body gets a force in proportion to its mass, so all are
        // accelerated alike.
        if (k > 0.0f && !hitPoint) {
            for (int i = 0; i < boneCount; i++) {
                const CVector f = F * bodyMass(bones[i]->body);
                BodyAddForce(bones[i]->body, f.x, f.y, f.z);
            }
        } else if (k > 0.0f) {
            const CVector H = p + o.xformB2I(*hitPoint);
            int struck = -1;
            float best = 1e30f;
            // The struck bone is the one whose centre is nearest to the hit point.
            for (int i = 0; i < boneCount; i++) {
                const float d = (bones[i]->worldPos - H).lengthSq();
                if (d < best) {
                    best = d;
                    struck = i;
                }
            }
            if (struck >= 0) {
                phBody* sb = bones[struck]->body;
                int n = 0;
                for (int i = 0; i < boneCount; i++) {
                    // Contact joints are left out, so only bones joined to the struck one count,
                    // not those merely touching it.
                    if (i != struck && AreConnectedExcluding(sb, bones[i]->body, kJointTypeContact))
                        n++;
                }
                for (int i = 0; i < boneCount; i++) {
                    if (i == struck || !AreConnectedExcluding(sb, bones[i]->body, kJointTypeContact))
                        continue;
                    // The neighbours' forces grow with the number of bones: with 10 bones and 4
                    // neighbours each gets 10 / 5, twice its plain share.
                    const CVector f = F * (bodyMass(bones[i]->body) * (float)boneCount / (float)(n + 1));
                    BodyAddForce(bones[i]->body, f.x, f.y, f.z);
                }
                const CVector f = F * bodyMass(sb);
                // Applied at the hit point rather than the centre, so the struck bone also starts
                // to turn.
                BodyAddForceAtPos(sb, f.x, f.y, f.z, H.x, H.y, H.z);
            }
        }
    }
    // Runs last because the loops above enable every bone. A pinned bone drops out of the
    // simulation, and its joint ties the parent's body to the world at the pinned bone's place
    // instead.
    for (int i = 0; i < boneCount; i++) {
        CSoftBodyBone* b = bones[i];
        if (!b->pinned || !b->parent)
            continue;
        JointAttach(b->joint, b->parent->body, nullptr);
        // The joint now holds other bodies than before, so its anchor has to be a fresh one.
        anchorJoint(b, b->worldPos, true, false, "CSoftBodySim::startSBS");
        JointAttach(b->motor, nullptr, nullptr);
        BodyDisable(b->body);
        GeomDisable(b->geom);
    }
}

void CSoftBodySim::stopSBS()
{
    stopState();
}

bool CSoftBodySim::isSBSAtRest()
{
    // Above 9 the simulation counts as moving whatever its bodies do, so a fresh start is not
    // taken for rest before anything has happened.
    if (restTimer > 9.0f)
        return false;
    // Once the timer has run out it is at rest even if some bodies are still enabled; stopState
    // relies on this by setting it to zero.
    if (restTimer <= 0.0f)
        return true;
    for (int i = 0; i < boneCount; i++) {
        if (bones[i]->body && BodyIsEnabled(bones[i]->body))
            return false;
    }
    return true;
}

bool CSoftBodySim::isSBSNearRest()
{
    if (restTimer > 9.0f)
        return false;
    if (restTimer <= 0.0f)
        return true;
    for (int i = 0; i < boneCount; i++) {
        phBody* body = bones[i]->body;
        // The one difference from isSBSAtRest: a body that is still enabled but already a
        // candidate for auto-disabling does not count as moving.
        if (body && BodyIsEnabled(body) && !BodyIsAutoDisableCandidate(body))
            return false;
    }
    return true;
}

// Adds up the described weights, not the masses of the bodies. Unless all is set, only enabled
// bodies count, which leaves out pinned bones.
float CSoftBodySim::getMass(bool all)
{
    float sum = 0.0f;
    for (int i = 0; i < boneCount; i++) {
        if (all || (bones[i]->body && BodyIsEnabled(bones[i]->body)))
            sum += CPhysics::convertLbsToMass(bones[i]->weightLbs);
    }
    return sum;
}

phBody* CSoftBodySim::getClosestBodyToPoint(const CVector& point)
{
    if (boneCount < 1)
        return nullptr;
    // The answer if no bone has a body to measure, in which case it is null.
    phBody* closest = bones[0]->body;
    float best = 1e30f;
    for (int i = 0; i < boneCount; i++) {
        if (!bones[i]->body)
            continue;
        // Measures from where the physics has the body now, not from worldPos.
        const float* p = BodyGetPosition(bones[i]->body);
        const float d = (CVector(p[0], p[1], p[2]) - point).lengthSq();
        if (d < best) {
            best = d;
            closest = bones[i]->body;
        }
    }
    return closest;
}

// Tests the query against one bone, where i counts simulated bones. On a hit the query is updated
// and the time factor's start time is reset; on a miss the query's result is not written back.
bool CSoftBodySim::collideWithPart(CCollisionInfo& query, int i)
{
    if (i < 0 || i >= boneCount)
        return false;
    const CSoftBodyBone* b = bones[i];
    // Each shape is tested as a box. A capsule or cylinder with x 2 and z 6 gets half extents of
    // 1, 1 and 3.
    CVector half;
    switch (b->geomType) {
    case eSoftBodyGeomBox: half = b->shapeSize * 0.5f; break;
    case eSoftBodyGeomSphere: half = CVector(0.5f, 0.5f, 0.5f) * (0.5f * b->shapeSize.x); break;
    default: half = CVector(0.5f * b->shapeSize.x, 0.5f * b->shapeSize.x, 0.5f * b->shapeSize.z); break;
    }
    CCollisionInfo local;
    // The query is moved into the bone's own space, where the box lies along the axes;
    // instanceRestore carries the hit back.
    query.instance(b->worldPos, b->worldRot, &local);
    const bool hit = local.intersectBox(CBoundingBox3D(-half, half));
    if (hit) {
        query.instanceRestore(b->worldPos, b->worldRot, local);
        timeFactor.resetStartTime();
        // Callers get the skeleton's bone number, not the index i passed in.
        query.resultList[0].context.partIndex = b->skelIndex;
    }
    return hit;
}

// Needs the bodies and geoms that setup makes. A later startSBS overwrites the owner with its own
// argument.
void CSoftBodySim::setOwner(void* owner)
{
    for (int i = 0; i < boneCount; i++) {
        GeomSetOwner(bones[i]->geom, owner);
        BodySetOwner(bones[i]->body, owner);
    }
}

// The context goes to both body and geom, the callback to the geom alone. Setup must have run
// first.
void CSoftBodySim::setNotifyContactCallback(void (*callback)(void*, const phJointContactGroup*), void* context)
{
    for (int i = 0; i < boneCount; i++) {
        BodySetNotifyContext(bones[i]->body, context);
        GeomSetNotifyContext(bones[i]->geom, context);
        GeomSetNotifyContactCallback(bones[i]->geom, callback);
    }
}

void CSoftBodySim::setSelfCollide(bool on)
{
    // All bone geoms share one category, so accepting that category lets the bones collide with
    // each other. The bits are kept in collideBits as well, so that attachJoints applies the same
    // choice again.
    if (on)
        collideBits |= kBoneCategoryBits;
    else
        collideBits &= ~kBoneCategoryBits;
    for (int i = 0; i < boneCount; i++) {
        if (bones[i]->geom)
            GeomSetCollideBits(bones[i]->geom, collideBits);
    }
}

void CSoftBodySim::maskCollideBits(int mask, int extra)
{
    // The extra bits are added before masking, so one outside the mask is lost: 0x6 with extra 0x8
    // and mask 0xA gives 0xA.
    collideBits = (u32)mask & (collideBits | (u32)extra);
    for (int i = 0; i < boneCount; i++) {
        if (bones[i]->geom)
            GeomSetCollideBits(bones[i]->geom, collideBits);
    }
}
