// The character's body in the physics world: a 200-pound capsule held
// upright by an angular motor that lets it turn only about the vertical,
// driven by a three-axis linear motor; its three geoms; the physics modes;
// and the two-way placement of actor and body.
#include <math.h>
#include <string.h>

#include "actorbase/physics_owner.h"
#include "characters/character.h"
#include "core/math/mathutil.h"
#include "core/memory/gtfo.h"
#include "framework/network.h"
#include "gamebase/gamebase.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/collision_std.h"
#include "physics/core/joint_motor.h"
#include "physics/core/mass.h"
#include "physics/core/primitive_cylinder.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"

// Moves a character through the physics engine by turning each requested displacement and heading
// change into motor velocities, then copies the resulting body pose back to the actor. In
// simulated mode updateBodyForDisp and applyDeltaHeading load the motors, and simUpdate reads the
// body and calls setPos, which zeroes them again. In locked mode the flow reverses: setPos moves
// the actor and setSimPos pushes that pose onto the body. The actor's pos lies at the feet and the
// body's at mid-height, so both directions go through cogOffset, which has to be computed before
// createBody. createGeom binds the geoms to the body, so it comes after createBody.
float gCharacterForceScale = 1.0f;

namespace {

// Motor parameters; +0x100 the second axis, +0x200 the third.
const int kParamLoStop = 0, kParamHiStop = 1, kParamVel = 2, kParamFMax = 3, kParamCFM = 6;
const int kAxis1 = 0x100, kAxis2 = 0x200;

const float kHeadingForce = 10000.0f;
const float kFloorKeepRise = 5.0f;       // a rise that keeps the floor cache
const float kPositionLimit = 32767.0f;
const float kMinMovingSpeed = 4.0f;
const float kNonHeroForce = 5.0f;
const float kUpperCylinderShortening = 0.6666667f;
const float kUpperCylinderRaise = 0.33333334f;
const float kMinCapsuleSize = 0.25f;
const float kStraightPartMin = 0.05f;

const u32 kCharacterCategoryBits = 0x10;
const u32 kMainGeomCollideBits = 0x210D7;
const u32 kUpperCylinderCollideBits = 0x96;
const u32 kFullCylinderCollideBits = 0x4000;

// The body's rotation (3 rows of 4) from a direction matrix, and back.
void rowsOf(const CMatrix& m, float* R)
{
    // Each row of three gains a zero fourth element, so m[3] lands in R[4] and m[6] in R[8];
    // matrixOf skips that padding on the way back.
    const float rows[12] = { m.m[0], m.m[1], m.m[2], 0.0f, m.m[3], m.m[4], m.m[5], 0.0f, m.m[6], m.m[7], m.m[8], 0.0f };
    memcpy(R, rows, sizeof rows);
}

CMatrix matrixOf(const float* R)
{
    CMatrix m;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            m.m[3 * r + c] = R[4 * r + c];
    return m;
}

// Takes the setter as an argument so the linear and angular motors share one routine. A null motor
// is accepted, since setPos can run before createBody.
void zeroMotorVelocities(phJoint* motor, void (*set)(phJoint*, int, float))
{
    if (!motor)
        return;
    set(motor, kParamVel, 0.0f);
    set(motor, kParamVel + kAxis1, 0.0f);
    set(motor, kParamVel + kAxis2, 0.0f);
}

// The angular motor's stops: free about the vertical, none about the others.
void setAngularStops(phJoint* motor)
{
    // Infinite stops leave the first axis unlimited, while equal stops of zero below pin the other
    // two so the body can't tip over.
    JointSetAMotorParam(motor, kParamLoStop, -INFINITY);
    JointSetAMotorParam(motor, kParamHiStop, INFINITY);
    for (int axis : { kAxis1, kAxis2 }) {
        JointSetAMotorParam(motor, kParamLoStop + axis, 0.0f);
        JointSetAMotorParam(motor, kParamHiStop + axis, 0.0f);
    }
}

} // namespace

void CCharacter::computeCog()
{
    // Half the height above the feet: a height of 6 gives an offset of 3.
    cogOffset = CVector(0.0f, 0.5f * capsuleHeight, 0.0f);
}

void CCharacter::createBody()
{
    const CVector centre = pos + dirMat.xformB2I(cogOffset);
    body = BodyCreate(gPhysics->world);
    BodySetPosition(body, centre.x, centre.y, centre.z);
    BodySetNotifyContext(body, this);
    if (gMultiplayer)
        BodySetNotifyMovedCallback(body, &CCharacter::notifyMovedFunc);
    BodySetActor(body, this);
    Mass mass;
    // The density of 1 only shapes the mass distribution; MassAdjust then rescales it to the fixed
    // total, so a larger character is no heavier.
    MassSetCapsule(&mass, 1.0f, 3, capsuleRadius, capsuleHeight);
    MassAdjust(&mass, CPhysics::convertLbsToMass(kBodyWeightLbs));
    BodySetMass(body, &mass);
    float R[12];
    rowsOf(dirMat, R);
    BodySetRotation(body, R);

    linearMotor = JointCreateLMotor(gPhysics->world, nullptr);
    JointSetActor(linearMotor, this);
    JointAttach(linearMotor, body, nullptr);
    JointSetLMotorNumAxes(linearMotor, 3);
    JointSetLMotorAxis(linearMotor, 0, 0, 1.0f, 0.0f, 0.0f);
    JointSetLMotorAxis(linearMotor, 1, 0, 0.0f, 1.0f, 0.0f);
    JointSetLMotorAxis(linearMotor, 2, 0, 0.0f, 0.0f, 1.0f);

    angularMotor = JointCreateAMotor(gPhysics->world, nullptr);
    JointSetActor(angularMotor, this);
    JointSetAMotorMode(angularMotor, 1);
    JointAttach(angularMotor, body, nullptr);
    JointSetAMotorNumAxes(angularMotor, 3);
    JointSetAMotorAxis(angularMotor, 0, 0, 0.0f, 1.0f, 0.0f);
    JointSetAMotorAxis(angularMotor, 2, 0, 1.0f, 0.0f, 0.0f);
    setAngularStops(angularMotor);

    // The body's state follows the mode it is made in.
    if (bodyLocked)
        BodyLock(body);
    // setPhysicsMode returns early when the mode is unchanged, so a body created in another mode
    // must have its motors detached here.
    if (physicsMode != ePhysicsModeSimulated) {
        JointAttach(linearMotor, nullptr, nullptr);
        JointAttach(angularMotor, nullptr, nullptr);
    }
}

void CCharacter::createGeom()
{
    phSpace* space = gPhysics->space;
    const bool capsule = shapeKind == kShapeCapsule;
    // The capsule length passed is only the straight part, with a radius of cap added at each end.
    // Height 6 and radius 1 pass 4, giving 6 overall; the cylinders take their full height.
    mainGeom = capsule ? CreateCapsule(space, capsuleRadius, capsuleHeight - 2.0f * capsuleRadius)
                       : CreateCylinder(space, capsuleRadius, capsuleHeight);
    upperCylinder = CreateCylinder(space, capsuleRadius, capsuleHeight - kUpperCylinderShortening);
    fullCylinder = CreateCylinder(space, capsuleRadius, capsuleHeight);
    for (phGeom* g : { mainGeom, upperCylinder, fullCylinder }) {
        GeomSetCategoryBits(g, kCharacterCategoryBits);
        GeomSetMaterial(g, eGeomMaterialCharacter);
        GeomSetActor(g, this);
    }
    GeomSetNotifyContext(mainGeom, this);
    GeomSetNotifyContactCallback(mainGeom, &CCharacter::notifyContactFunc);
    GeomSetNotifyContactThreshold(mainGeom, 0.0f);
    // The capsule's axis is its local z, laid along the vertical; the
    // cylinders stand on their local y already.
    if (capsule) {
        // A quarter turn about x. The capsule is the same at both ends, so which way its axis
        // points along the vertical doesn't matter.
        const float upright[12] = { 1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0 };
        GeomCreateTransform(mainGeom, nullptr, upright);
    }
    const float raise[3] = { 0.0f, kUpperCylinderRaise, 0.0f };
    GeomCreateTransform(upperCylinder, raise, nullptr);
    for (phGeom* g : { mainGeom, upperCylinder, fullCylinder })
        GeomSetBody(g, body);
    setCollideBits();
}

void CCharacter::killBodyAndGeom()
{
    // Works through pointers to the members so each is nulled once destroyed, which makes a second
    // call harmless and lets setPos and the mode changes skip what is gone.
    for (phGeom** g : { &mainGeom, &ballGeom, &upperCylinder, &fullCylinder }) {
        if (*g)
            GeomDestroy(*g);
        *g = nullptr;
    }
    if (body)
        BodyDestroy(body);
    body = nullptr;
    for (phJoint** j : { &linearMotor, &angularMotor }) {
        if (*j)
            JointDestroy(*j);
        *j = nullptr;
    }
}

void CCharacter::setCollideBits()
{
    if (mainGeom)
        GeomSetCollideBits(mainGeom, kMainGeomCollideBits);
    if (upperCylinder)
        GeomSetCollideBits(upperCylinder, kUpperCylinderCollideBits);
    if (fullCylinder)
        GeomSetCollideBits(fullCylinder, kFullCylinderCollideBits);
}

void CCharacter::enableGeoms(bool enable)
{
    for (phGeom* g : { mainGeom, upperCylinder, fullCylinder }) {
        if (!g)
            continue;
        if (enable)
            GeomEnable(g);
        else
            GeomDisable(g);
    }
}

// Geoms stay off while a sync master is set, while the actor is disabled, or while its soft body
// is active. setPos and onEnabled both re-evaluate this through updateGeom.
bool CCharacter::shouldGeomsBeEnabled()
{
    if (syncMaster || !isEnabled())
        return false;
    return !isSoftBodyActive();
}

void CCharacter::updateGeom()
{
    enableGeoms(shouldGeomsBeEnabled());
}

void CCharacter::onEnabled(bool enable)
{
    // The base call goes first because updateGeom asks isEnabled() for the new state.
    CActorBase::onEnabled(enable);
    updateGeom();
}

void CCharacter::setPhysicsMode(EPhysicsMode mode)
{
    if (mode == physicsMode)
        return;
    physicsMode = mode;
    // Simulated and free bodies are unlocked, but only the simulated one keeps its motors; a free
    // body moves without them.
    bodyLocked = mode != ePhysicsModeSimulated && mode != ePhysicsModeFree;
    if (body) {
        if (bodyLocked)
            BodyLock(body);
        else
            BodyUnlock(body);
    }
    for (phJoint* motor : { linearMotor, angularMotor }) {
        if (!motor)
            continue;
        if (mode == ePhysicsModeSimulated)
            JointAttach(motor, body, nullptr);
        else
            JointAttach(motor, nullptr, nullptr);
    }
}

void CCharacter::setPos(const CVector* position, const CMatrix* matrix)
{
    // Compared before the base call, while pos still holds the old place. Any sideways move drops
    // the cached floor; a purely vertical change of up to 5, up or down, keeps it.
    if (position && (position->x != pos.x || position->z != pos.z || fabsf(position->y - pos.y) > kFloorKeepRise))
        floorHeightCache = kNoFloor;
    CActorBase::setPos(position, matrix);
    // Only locked mode writes the pose to the body. simUpdate returns early in that mode, so a
    // pose read from the body is never written straight back.
    if (physicsMode == ePhysicsModeLocked)
        setSimPos();
    // A velocity still on a motor was meant for the old pose and would carry the body on from the
    // new one. Position clears only the linear motor, matrix only the angular.
    if (position)
        zeroMotorVelocities(linearMotor, JointSetLMotorParam);
    if (matrix)
        zeroMotorVelocities(angularMotor, JointSetAMotorParam);
    updateGeom();
}

void CCharacter::setSimPos()
{
    if (!body)
        return;
    float R[12];
    rowsOf(dirMat, R);
    BodySetRotation(body, R);
    const CVector centre = pos + dirMat.xformB2I(cogOffset);
    BodySetPosition(body, centre.x, centre.y, centre.z);
    zeroMotorVelocities(linearMotor, JointSetLMotorParam);
    zeroMotorVelocities(angularMotor, JointSetAMotorParam);
}

void CCharacter::simUpdate()
{
    if (!body || physicsMode == ePhysicsModeLocked)
        return;
    const float* p = BodyGetPosition(body);
    // Written as a negated range test so that NaN, which fails both comparisons, is caught as
    // well.
    for (int i = 0; i < 3; i++)
        if (!(p[i] >= -kPositionLimit && p[i] <= kPositionLimit))
            GTFO("\n**WARNING**\nActor %s tried to move to invalid position lastPos was %g, %g, %g\n\n", getName(),
                 (double)pos.x, (double)pos.y, (double)pos.z);
    const CMatrix rotation = matrixOf(BodyGetRotation(body));
    // Undoes the offset with the body's own new rotation, not the actor's old one, to get from the
    // body's centre back to the feet.
    const CVector newPos = CVector(p[0], p[1], p[2]) - rotation.xformB2I(cogOffset);
    const bool wasLocked = bodyLocked;
    bodyLocked = true;
    setPos(&newPos, &rotation);
    bodyLocked = wasLocked;
}

void CCharacter::notifyMovedFunc(void* context)
{
    if (context)
        static_cast<CCharacter*>(context)->simUpdate();
}

bool CCharacter::shouldAddGravity()
{
    // A negative entry means there is no such range in the animation, so gravity applies.
    if (aniRanges[eRangeNoGravity] < 0)
        return true;
    return !isInRange(eRangeNoGravity);
}

void CCharacter::addGravity(float time, float scale)
{
    if (isCollisionDisabled() || !shouldAddGravity())
        return;
    // Falls back to 32 when there is no game base; at that value a time of 0.05 and scale of 1
    // take 1.6 off velocity.y.
    const float g = gGameBase ? gGameBase->gravity : 32.0f;
    velocity.y -= g * time * scale;
}

bool CCharacter::verifyCollisionSetup(CStrList&)
{
    if (capsuleHeight < kMinCapsuleSize || capsuleRadius < kMinCapsuleSize)
        return false;
    // A capsule needs a straight part of at least 0.05 between its caps; otherwise the shape
    // becomes a cylinder. Radius 1 with height 2.04 falls short of 2.05 and switches. createGeom
    // reads shapeKind, so this has to run first.
    if (shapeKind == kShapeCapsule && capsuleHeight < 2.0f * capsuleRadius + kStraightPartMin)
        shapeKind = kShapeCylinder;
    return true;
}

// Returns the centres of the two end spheres, not the extreme points: height 6 and radius 1 give
// points 1 and 5 above the feet.
void CCharacter::getCapsule(CVector* bottom, CVector* top, float* radius)
{
    *bottom = pos + dirMat.xformB2I(CVector(0.0f, capsuleRadius, 0.0f));
    *top = pos + dirMat.xformB2I(CVector(0.0f, capsuleHeight - capsuleRadius, 0.0f));
    *radius = capsuleRadius;
}

void CCharacter::getCylinder(CVector* bottom, CVector* top, float* radius)
{
    *bottom = pos + dirMat.xformB2I(CVector(0.0f, 0.1f, 0.0f));
    *top = pos + dirMat.xformB2I(CVector(0.0f, capsuleHeight, 0.0f));
    *radius = capsuleRadius;
}

void CCharacter::attachNotify()
{
    CActorBase::attachNotify();
    // While attached, the body follows the actor's placement instead of driving it.
    setPhysicsMode(ePhysicsModeLocked);
}

void CCharacter::detachMe()
{
    // Without a parent the mode must stay as it is, because the lines below force simulated mode.
    if (!getAttachParent())
        return;
    CActorBase::detachMe();
    setPhysicsMode(ePhysicsModeSimulated);
}

CVector CCharacter::getInertialVelocity()
{
    // An attached character reports its parent's velocity, since its own locked body isn't what
    // carries it.
    if (CActor* parent = getAttachParent())
        return parent->getInertialVelocity();
    if (body) {
        const float* v = BodyGetLinearVel(body);
        return CVector(v[0], v[1], v[2]);
    }
    return CVector(0.0f, 0.0f, 0.0f);
}

void CCharacter::applyDeltaHeading()
{
    // Folded into the pending turn and cleared at once, so a platform's rotation is counted a
    // single time.
    if (platformHeadingChange != 0.0f) {
        pendingHeadingChange += platformHeadingChange;
        platformHeadingChange = 0.0f;
    }
    // No motor can turn the body here, so the heading is written straight into the actor's
    // orientation.
    if (physicsMode == ePhysicsModeLocked || !body) {
        if (pendingHeadingChange != 0.0f) {
            CEulerAngles angles = orient;
            angles.heading += pendingHeadingChange;
            setPosEulerAngles(nullptr, &angles);
            pendingHeadingChange = 0.0f;
        }
        return;
    }
    if (!angularMotor)
        return;
    // Adds to the velocity already on the motor, so several calls before the next setPos
    // accumulate. With a scalar of 30, a pending 0.1 adds 3.
    const float turn =
        pendingHeadingChange * gPhysics->getImpulseScalar2() + JointGetAMotorParam(angularMotor, kParamVel);
    JointSetAMotorParam(angularMotor, kParamVel, turn);
    JointSetAMotorParam(angularMotor, kParamVel + kAxis1, 0.0f);
    JointSetAMotorParam(angularMotor, kParamVel + kAxis2, 0.0f);
    JointSetAMotorParam(angularMotor, kParamFMax, kHeadingForce);
    JointSetAMotorParam(angularMotor, kParamFMax + kAxis1, 0.0f);
    JointSetAMotorParam(angularMotor, kParamFMax + kAxis2, 0.0f);
    JointSetAMotorParam(angularMotor, kParamCFM, 0.0f);
    setAngularStops(angularMotor);
    pendingHeadingChange = 0.0f;
}

void CCharacter::updateBodyForDisp(CVector& displacement)
{
    // The physics world's character contacts read the displacement asked for.
    bodyDisp = displacement;
    if (!body)
        return;
    BodyEnable(body);
    BodyInputNextFrame(body);
    const float s = gPhysics->getImpulseScalar2();
    // The scalar turns a per-step displacement into a velocity: at 30, a displacement of 0.5
    // becomes 15. pushVelocity is already a velocity, so it is added unscaled, and it is cleared
    // so that it acts once.
    const CVector v = displacement * s + pushVelocity;
    pushVelocity = CVector(0.0f, 0.0f, 0.0f);
    JointSetLMotorParam(linearMotor, kParamVel, v.x);
    JointSetLMotorParam(linearMotor, kParamVel + kAxis1, v.y);
    JointSetLMotorParam(linearMotor, kParamVel + kAxis2, v.z);

    const float* c = BodyGetLinearVel(body);
    const float targetSq = v.lengthSq();
    // Taking the larger of current and wanted speed leaves enough force to brake a fast body when
    // little or no movement is asked for. The floor of 4 applies only when movement is wanted, so
    // slow starts still get a usable force.
    float speed = sqrtf(fmaxf(c[0] * c[0] + c[2] * c[2], targetSq));
    if (targetSq > 0.0f && speed < kMinMovingSpeed)
        speed = kMinMovingSpeed;
    // The first hero's force limit grows with speed; other characters get a constant one that
    // depends only on the step scalar.
    const float force = gHeroList[0] == this ? speed / s * gCharacterForceScale
                                              : kNonHeroForce / CPhysics::convertLbsToMass(kBodyWeightLbs) / s;
    float vertical = 0.0f;
    if (fabsf(v.y) > 0.001f) {
        vertical = force;
    } else {
        // With no vertical movement asked for, the vertical limit stays zero and the motor leaves
        // falling alone. It acts only when the body rises more than 1 faster than wanted, measured
        // relative to a valid host it rests on. A surplus of 3 at scalar 30 gives 0.2 standing
        // still and 0.05 while moving.
        float d = c[1] - v.y;
        CActor* host = getRestHost();
        if (host && host->restOnActorValid)
            d -= host->getInertialVelocity().y;
        if (d > 1.0f)
            vertical = (v.x == 0.0f && v.z == 0.0f ? 2.0f : 0.5f) * d / s;
    }
    JointSetLMotorParam(linearMotor, kParamFMax, force);
    JointSetLMotorParam(linearMotor, kParamFMax + kAxis1, vertical);
    JointSetLMotorParam(linearMotor, kParamFMax + kAxis2, force);
    for (int axis : { 0, kAxis1, kAxis2 }) {
        JointSetLMotorParam(linearMotor, kParamLoStop + axis, -INFINITY);
        JointSetLMotorParam(linearMotor, kParamHiStop + axis, INFINITY);
    }
    JointSetLMotorParam(linearMotor, kParamCFM, 0.0f);
    BodySetAutoDisableTimerToMax(body);
}
