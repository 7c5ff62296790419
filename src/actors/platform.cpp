/*
 * Moves an actor along a camera path between its start and its end, with an optional physics body.
 * Each process call lets the state choose which script conditions to ask; startMoving sets a goal
 * time and a rate, moveAlongPath advances param, and positionPlatform turns param into a pose.
 * Without a body the actor is put straight on the path point; with one, the actor copies the
 * body's pose while two motors drive the body to the point. setup resolves the path and builds the
 * body, and the script functions at the end act on the same param, state and movement methods.
 */
#include "actors/platform.h"

#include <math.h>
#include <new>
#include <string.h>

#include "actorbase/physics_owner.h"
#include "actors/paths/camera_path_actor.h"
#include "collision/collision_info.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/text/reader_writer.h"
#include "core/text/strutil.h"
#include "actorbase/actor_base_globals.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/collision_std.h"
#include "physics/core/joint_motor.h"
#include "physics/core/math_and_rotation.h"
#include "physics/core/velocity.h"
#include "physics/world/geomutil.h"
#include "physics/world/physics.h"
#include "render/resources/model.h"
#include "render/scene/display_list.h"

int CPlatform::fileVersion = CPlatform::kFileVersion;
CEntityClassType CPlatform::classType("CPlatform", &CPlatform::CreateFunc, &CPlatform::fileVersion,
                                      CPlatform::kFileVersion, &CActor::classType, sizeof(CPlatform));

namespace {

ProfileTag gTagPlatformProcess("CPlatform_process");
ProfileTag gTagPlatformRender("CPlatform_render");

const int kPlatformConditionBytes = 8;
const int kPlatformCommandBytes = 4;
const float kPlatformWeightLbs = 200.0f;
const float kPlatformMotorForce = 10000.0f;
// Compared with squared lengths, so it stands for 0.01: a distance of 0.01 from the path point in
// positionPlatform, a speed of 0.01 per second in process.
const float kPlatformOnPointSq = 0.0001f;
const float kPlatformProcessRadius = 900.0f;
const u32 kPlatformCategoryBits = 0x1000;
const u32 kPlatformCollideBits = 0x56;
const int kMaxDockingIterations = 100;
// Physics core joint parameters (+0x100 the second axis, +0x200 the third).
enum { kParamLoStop = 0, kParamHiStop = 1, kParamVel = 2, kParamFMax = 3, kParamCFM = 6 };

// Brings the difference of two angles onto the short way round. One turn is enough when both
// angles lie within -pi to pi: 3.0 - (-3.0) = 6.0 becomes about -0.283. An input beyond 3 pi
// either way would stay out of range.
float wrapOnceIntoPi(float a)
{
    if (a < -kPi)
        a += k2Pi;
    if (a > kPi)
        a -= k2Pi;
    return a;
}

} // namespace

CPlatform::CPlatform()
    : toStartCondition("bool <actor>_shouldMoveToStart(@CPlatform platform)", kPlatformConditionBytes),
      toEndCondition("bool <actor>_shouldMoveToEnd(@CPlatform platform)", kPlatformConditionBytes),
      stopCondition("bool <actor>_shouldStop(@CPlatform platform)", kPlatformConditionBytes),
      arriveAtEndEvent("void <actor>_onArriveAtEnd(@CPlatform platform)", kPlatformCommandBytes),
      arriveAtStartEvent("void <actor>_onArriveAtStart(@CPlatform platform)", kPlatformCommandBytes),
      movingEvent("void <actor>_onMoving(@CPlatform platform)", kPlatformCommandBytes)
{
    modelInstance.setModelName("placeholder.smf");
    processPriority = kProcessPriority;
    // Gives pathPos a defined value until positionPlatform first evaluates a path.
    pathPos = pos;
}

CPlatform::~CPlatform()
{
    // The active sound was started with this platform and the address of its pos, so it is stopped
    // before those members go away.
    activeSoundInstance.stop(true);
    destroyPhysStuff();
}

void CPlatform::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
// A property is reached through a byte offset, so the type tag and the size in each entry must
// agree with the member's declaration: 4 for int and float, 1 for bool.
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CPlatform, member)
    classType.add(CEntityProperty::eCModelInstance, "Model", "modelInstance", OFFSET(modelInstance), true,
                  sizeof(CModelInstance));
    classType.add(CEntityProperty::eInt, "State", "state", OFFSET(state), true, 4);
    classType.add(CEntityProperty::eInt, "Ground Type", "groundType", OFFSET(groundType), true, 4);
    classType.add(CEntityProperty::eFloat, "Current time", "param", OFFSET(param), true, 4);
    classType.add(CEntityProperty::eFloat, "Forward movement rate", "forwardMovementRate",
                  OFFSET(forwardMovementRate), true, 4);
    classType.add(CEntityProperty::eFloat, "Backward movement rate", "backwardMovementRate",
                  OFFSET(backwardMovementRate), true, 4);
    classType.add(CEntityProperty::eHActor, "Path", "hPathActor", OFFSET(hPathActor), true, sizeof(HActor));
    classType.add(CEntityProperty::eCEventCondition, "Move to start condition", "toStartCondition",
                  OFFSET(toStartCondition), true, sizeof(CEventCondition));
    classType.add(CEntityProperty::eCEventCondition, "Move to end condition", "toEndCondition",
                  OFFSET(toEndCondition), true, sizeof(CEventCondition));
    classType.add(CEntityProperty::eCEventCondition, "Stop condition", "stopCondition", OFFSET(stopCondition), true,
                  sizeof(CEventCondition));
    classType.add(CEntityProperty::eCEventCommand, "Arrive at End Event", "arriveAtEndEvent",
                  OFFSET(arriveAtEndEvent), true, sizeof(CEventCommand));
    classType.add(CEntityProperty::eCEventCommand, "Arrive at Start Event", "arriveAtStartEvent",
                  OFFSET(arriveAtStartEvent), true, sizeof(CEventCommand));
    classType.add(CEntityProperty::eString, "Start sound", "startSound", OFFSET(startSound), true, sizeof(String));
    classType.add(CEntityProperty::eString, "Stop sound", "stopSound", OFFSET(stopSound), true, sizeof(String));
    classType.add(CEntityProperty::eString, "Active sound", "activeSound", OFFSET(activeSound), true,
                  sizeof(String));
    classType.add(CEntityProperty::eInt, "One Shot", "oneShot", OFFSET(oneShot), true, 4);
    classType.add(CEntityProperty::eInt, "Plot as a box in shadow", "plotAsBoxInShadow", OFFSET(plotAsBoxInShadow),
                  true, 4);
    classType.add(CEntityProperty::eInt, "Plot in shadow flag", "plotInShadowFlag", OFFSET(plotInShadowFlag), true,
                  4);
    classType.add(CEntityProperty::eCEventCommand, "Event to raise when moving", "movingEvent", OFFSET(movingEvent),
                  true, sizeof(CEventCommand));
    classType.add(CEntityProperty::eBool, "Is always Visible ?", "alwaysVisible", OFFSET(alwaysVisible), true, 1);
    classType.add(CEntityProperty::eBool, "Push Camera ?", "pushCamera", OFFSET(pushCamera), true, 1);
    classType.add(CEntityProperty::eInt, "Should loop ?", "loop", OFFSET(loop), true, 4);
    classType.add(CEntityProperty::eInt, "Damage style", "damageStyle", OFFSET(damageStyle), true, 4);
    classType.add(CEntityProperty::eInt, "Damage type", "damageType", OFFSET(damageType), true, 4);
    classType.add(CEntityProperty::eInt, "Geom type", "geomType", OFFSET(geomType), true, 4);
    classType.add(CEntityProperty::eInt, "Geom material type", "geomMaterial", OFFSET(geomMaterial), true, 4);
    classType.add(CEntityProperty::eInt, "Model type", "modelType", OFFSET(modelType), true, 4);
#undef OFFSET
    // The properties above are registered with or without the script machine; just the exports
    // below need it.
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CPlatform", "CActor", -1);
    DromelVirtualMachine::exportMemberVariable("CPlatform", "@CCameraPathActor pathActor",
                                               (int)ENTITY_MEMBER_OFFSET(CPlatform, pathActor));
    initClass_IMPL();
}

// ---- The path --------------------------------------------------------------------------------

void CPlatform::setPath(CCameraPathActor* path)
{
    // Changes the resolved pointer alone; hPathActor, param and state keep their values. A later
    // setup keeps this path, because it resolves the handle only when pathActor is null.
    pathActor = path;
}

bool CPlatform::readPropertyText(const char* name, CInStream& in, String& error)
{
    // The base call stores the value first, so hPathActor already holds the new handle when it is
    // resolved below.
    if (!CActor::readPropertyText(name, in, error))
        return false;
    if (__zevi_stricmp(name, "hPathActor") == 0)
        pathActor = static_cast<CCameraPathActor*>(
            CEntity::cast(hPathActor.ptr(), CCameraPathActor::classType.getNameHash()));
    return true;
}

float CPlatform::getPathTotalTime() const
{
    // Without a path the total is 0, so startMoving clamps any goal to 0.
    return pathActor ? pathActor->getTotalTime() : 0.0f;
}

int CPlatform::getPathKeyCount() const
{
    return pathActor ? pathActor->getKeyCount() : 0;
}

// ---- Set-up ------------------------------------------------------------------------------------

bool CPlatform::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // Model type 2 does without a model: nothing is cached, and a fixed small box serves as its
    // bounds further down.
    if (modelType != 2 && !modelInstance.cache(error, warnings, false))
        return false;
    // A path named by the level but made after this actor's properties
    // were read resolves now.
    if (!pathActor)
        pathActor = static_cast<CCameraPathActor*>(
            CEntity::cast(hPathActor.ptr(), CCameraPathActor::classType.getNameHash()));
    // Both bits are cleared first so that a repeated setup with another modelType leaves none
    // behind. Type 1 collides without being drawn, type 2 does neither and loses its geom and
    // damage style, and other values do both.
    flags &= ~(kActorFlag_Drawn | kActorFlag_Collides);
    if (modelType == 1) {
        flags |= kActorFlag_Collides;
    } else if (modelType == 2) {
        geomType = 0;
        damageStyle = 0;
    } else {
        flags |= kActorFlag_Drawn | kActorFlag_Collides;
    }
    if (geomType != 0)
        flags |= kActorFlag_Collides;
    // The bounds have to be in place before createPhysStuff, which fits the geom's shape to
    // localBox.
    if (modelType == 2)
        setBoundingBox(CBoundingBox3D(CVector(-0.25f, 0.0f, -0.25f), CVector(0.25f, 0.5f, 0.25f)));
    else
        setBoundingBox(modelInstance.getBoundingBox());
    // setup may run again on the same platform; releasing the old body and motors first keeps them
    // from being leaked.
    destroyPhysStuff();
    if (!createPhysStuff(error))
        return false;
    // With a body this does not jump to the path point: placeBody has put the body at the actor's
    // pose, and the motors are now given the speed to close the gap. Without a body the actor is
    // placed on the point directly.
    positionPlatform(0);
    // A failure here leaves the body and motors in their members, where the next setup or the
    // destructor releases them.
    if (!toStartCondition.setup(error) || !toEndCondition.setup(error) || !stopCondition.setup(error) ||
        !arriveAtEndEvent.setup(error) || !arriveAtStartEvent.setup(error) || !movingEvent.setup(error))
        return false;
    processRadius = kPlatformProcessRadius;
    // A cue that cannot be cached leaves the platform silent, no more.
    DynamicString soundError;
    activeCue.cache(activeSound, soundError, warnings, true);
    stopCue.cache(stopSound, soundError, warnings, true);
    startCue.cache(startSound, soundError, warnings, true);
    return true;
}

// Geom type 0 succeeds without making anything. body, geomContainer and both motors then stay
// null, which is why the other methods test them before use.
bool CPlatform::createPhysStuff(String& error)
{
    if (geomType == 0)
        return true;
    // Two such geoms touching would end the game in the contact rules: the
    // conveyor material needs a belt behind it, the glass material a pane.
    if (!isActorGeomMaterialValid(geomMaterial)) {
        error.printf("CPlatform::setup - %s: geomMaterial %d is not a material a platform may have", getName(),
                     geomMaterial);
        return false;
    }
    if (!gPhysics || !gPhysics->world) {
        error.printf("CPlatform::setup - %s: no physics world", getName());
        return false;
    }
    // The body comes first because the geom container attaches its shapes to it during its own
    // setup.
    body = BodyCreate(gPhysics->world);
    if (!body)
        GTFO("CPlatform::setup - Out of memory");
    // The geom container fits the geom type's shape to the actor's bounds
    // (or builds the model's parts) and gives the body the platform's
    // weight; the body's centre is the shape's.
    geomContainer = new (std::nothrow) CGeomContainer;
    if (!geomContainer)
        GTFO("CPlatform::setup - Out of memory");
    char geomError[kGeomErrorSize];
    geomError[0] = '\0';
    if (!geomContainer->setup(&modelInstance, body, CPhysics::convertLbsToMass(kPlatformWeightLbs),
                              (EGeomType)geomType, localBox, kPlatformCategoryBits, kPlatformCollideBits, &geomOffset,
                              geomError)) {
        error = geomError;
        // A failed setup may already have written the offset, so it is put back to zero. The body
        // and the container stay in their members for destroyPhysStuff.
        geomOffset = CVector(0.0f, 0.0f, 0.0f);
        return false;
    }
    geomContainer->setMaterial((EGeomMaterial)geomMaterial);
    geomContainer->setOwner(ActorAsOwner(this));
    geomContainer->setNotifyContext(this);
    BodySetActor(body, this);

    const float inf = getInfinityValue();
    // Drives the body's velocity along the three world axes. The second body is null, so the motor
    // works against the world.
    linearMotor = JointCreateLMotor(gPhysics->world, nullptr);
    JointSetActor(linearMotor, this);
    JointAttach(linearMotor, body, nullptr);
    JointSetLMotorNumAxes(linearMotor, 3);
    JointSetLMotorAxis(linearMotor, 0, 0, 1.0f, 0.0f, 0.0f);
    JointSetLMotorAxis(linearMotor, 1, 0, 0.0f, 1.0f, 0.0f);
    JointSetLMotorAxis(linearMotor, 2, 0, 0.0f, 0.0f, 1.0f);
    for (int axis = 0; axis < 3; axis++) {
        // Each axis has its own block of parameters, 0x100 apart: the velocity of the third axis
        // is 2 + 0x200 = 0x202.
        const int k = axis * 0x100;
        JointSetLMotorParam(linearMotor, kParamVel + k, 0.0f);
        JointSetLMotorParam(linearMotor, kParamFMax + k, kPlatformMotorForce);
        // Infinite stops leave the travel unlimited, so the motor controls speed and does not hold
        // a range.
        JointSetLMotorParam(linearMotor, kParamLoStop + k, -inf);
        JointSetLMotorParam(linearMotor, kParamHiStop + k, inf);
    }
    JointSetLMotorParam(linearMotor, kParamCFM, 0.0f);

    angularMotor = JointCreateAMotor(gPhysics->world, nullptr);
    JointSetActor(angularMotor, this);
    JointSetAMotorMode(angularMotor, 1);
    JointSetAMotorNumAxes(angularMotor, 3);
    // The axes are in the order y, x, z, not x, y, z. positionPlatform writes its angular speeds
    // in this same order, so the two must be changed together.
    JointSetAMotorAxis(angularMotor, 0, 0, 0.0f, 1.0f, 0.0f);
    JointSetAMotorAxis(angularMotor, 1, 0, 1.0f, 0.0f, 0.0f);
    JointSetAMotorAxis(angularMotor, 2, 0, 0.0f, 0.0f, 1.0f);
    JointAttach(angularMotor, body, nullptr);
    for (int axis = 0; axis < 3; axis++) {
        const int k = axis * 0x100;
        JointSetAMotorParam(angularMotor, kParamFMax + k, kPlatformMotorForce);
        JointSetAMotorParam(angularMotor, kParamLoStop + k, -inf);
        JointSetAMotorParam(angularMotor, kParamHiStop + k, inf);
    }
    JointSetAMotorParam(angularMotor, kParamCFM, 0.0f);
    // Puts the body at the actor's present pose, so that the first positionPlatform call reads
    // back a sensible position.
    placeBody();
    return true;
}

// The joints and geoms refer to the body, so they go before it. The pointers return to null, which
// makes a second call do nothing; setup and the destructor can both call this freely.
void CPlatform::destroyPhysStuff()
{
    if (linearMotor)
        JointDestroy(linearMotor);
    if (angularMotor)
        JointDestroy(angularMotor);
    delete geomContainer;
    if (body)
        BodyDestroy(body);
    linearMotor = angularMotor = nullptr;
    geomContainer = nullptr;
    body = nullptr;
}

// Widens the 3 by 3 matrix to three rows of four, the fourth value of each being 0. The element in
// row 1, column 2 moves from m[5] to R[6], matching the 4 * r + c that positionPlatform uses to
// read it back.
void CPlatform::bodyRotation(float* R) const
{
    const float* m = dirMat.m;
    const float rows[12] = { m[0], m[1], m[2], 0.0f, m[3], m[4], m[5], 0.0f, m[6], m[7], m[8], 0.0f };
    memcpy(R, rows, sizeof rows);
}

void CPlatform::placeBody()
{
    if (!body)
        return;
    // The body sits at the centre of its shape, not at the actor's origin. geomOffset is in the
    // actor's space, so it is turned into world space before it is added: unrotated, an offset of
    // (0, 1, 0) puts the body 1 above pos.
    const CVector p = pos + dirMat.xformB2I(geomOffset);
    float R[12];
    bodyRotation(R);
    BodySetPosition(body, p.x, p.y, p.z);
    BodySetRotation(body, R);
}

phBody* CPlatform::getPhysBody(CVector* cog)
{
    // Without a body the caller's vector is left as it was, so the returned pointer has to be
    // checked before cog is used.
    if (cog && body)
        *cog = geomOffset;
    return body;
}

// ---- Placement -------------------------------------------------------------------------------------

void CPlatform::setPos(const CVector* newPos, const CMatrix* mat)
{
    // The base call must come first: the body's new pose below is computed from the pos and dirMat
    // it has just updated.
    CActor::setPos(newPos, mat);
    if (!body)
        return;
    if (newPos) {
        const CVector p = pos + dirMat.xformB2I(geomOffset);
        BodySetPosition(body, p.x, p.y, p.z);
    }
    if (mat) {
        float R[12];
        bodyRotation(R);
        BodySetRotation(body, R);
    }
}

void CPlatform::onEnabled(bool enable)
{
    CActor::onEnabled(enable);
    if (!geomContainer)
        return;
    if (enable)
        geomContainer->enable();
    else
        geomContainer->disable();
}

// Evaluates the path at param and moves toward that pose. With warp set or no body the actor lands
// on it at once. Otherwise the actor takes the body's current pose and the motors are set to bring
// the body to the point, so the actor trails the path by what the physics has yet to do.
void CPlatform::positionPlatform(int warp)
{
    if (!pathActor)
        return;
    CVector P;
    CEulerAngles E;
    pathActor->evalCamera(param, &P, &E, nullptr);
    pathPos = P;
    if (warp || !body) {
        setPosEulerAngles(&P, &E);
        return;
    }
    // The actor follows its body; the motors pull the body to the point.
    const CMatrix before = dirMat;
    const float* bp = BodyGetPosition(body);
    const float* br = BodyGetRotation(body);
    CMatrix bodyMat;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            bodyMat.m[3 * r + c] = br[4 * r + c];
    const CVector actorPos = CVector(bp[0], bp[1], bp[2]) - before.xformB2I(geomOffset);
    // Calls CActorBase directly, because this class's own setPos would write the pose back into
    // the body it was just read from.
    CActorBase::setPos(&actorPos, &bodyMat);

    const CEulerAngles bodyAngles = bodyMat.extractPBH();
    const CEulerAngles angleError(wrapOnceIntoPi(E.pitch - bodyAngles.pitch), wrapOnceIntoPi(E.heading - bodyAngles.heading),
                                  wrapOnceIntoPi(E.bank - bodyAngles.bank));
    // pos now comes from the body, so this is the distance the body still has to cover.
    const CVector positionError = P - pos;
    if (positionError.lengthSq() > kPlatformOnPointSq) {
        // The speeds aim to close the whole gap within one frame: an error of 0.5 with a frame of
        // 1/30 second asks for 15 per second. A zero frame time, or no game object, leaves both
        // speeds at zero and avoids the division.
        const float t = gGameBase ? gGameBase->frameSeconds : 0.0f;
        CVector v(0.0f, 0.0f, 0.0f);
        CEulerAngles a(0.0f, 0.0f, 0.0f);
        if (t > 0.0f) {
            v = positionError / t;
            a = CEulerAngles(angleError.pitch / t, angleError.heading / t, angleError.bank / t);
        }
        JointSetLMotorParam(linearMotor, kParamVel, v.x);
        JointSetLMotorParam(linearMotor, kParamVel + 0x100, v.y);
        JointSetLMotorParam(linearMotor, kParamVel + 0x200, v.z);
        const float* M = dirMat.m;
        CVector w;
        float* wc[3] = { &w.x, &w.y, &w.z };
        // Turns the pitch, heading and bank rates into one world-space angular velocity by
        // weighting the rows of the actor's matrix. With no rotation the result is (-pitch,
        // heading, bank).
        for (int j = 0; j < 3; j++)
            *wc[j] = -a.pitch * M[j] + a.heading * M[3 + j] + a.bank * M[6 + j];
        // Written as y, x, z to match the axes given to the angular motor in createPhysStuff.
        JointSetAMotorParam(angularMotor, kParamVel, w.y);
        JointSetAMotorParam(angularMotor, kParamVel + 0x100, w.x);
        JointSetAMotorParam(angularMotor, kParamVel + 0x200, w.z);
        // The body may have been locked when it last reached its point, so it is released before
        // the new speeds can move it.
        BodyUnlock(body);
        BodyEnable(body);
    } else {
        // The motors keep their last speeds while the body is locked; the next move overwrites
        // them.
        BodyLock(body);
    }
}

// ---- Motion ------------------------------------------------------------------------------------------

void CPlatform::playCue(const HSound& cue)
{
    if (cue)
        cue.start(pos, this, nullptr, 0, 0.0f, false);
}

// Clamps the goal to the path and picks the direction by comparing it with param; a goal equal to
// param leaves the state as it was. A positive rate is used as given, a negative one selects the
// platform's own rate for the direction, and zero keeps the current rate. On a path of 10 with
// param 4, goal 12 and rate -1 give goal 10, forward, at forwardMovementRate.
void CPlatform::startMoving(float goal, float rate)
{
    const float total = getPathTotalTime();
    if (goal < 0.0f)
        goal = 0.0f;
    if (goal > total)
        goal = total;
    goalParam = goal;
    if (goal > param)
        state = eStateMovingForward;
    else if (goal < param)
        state = eStateMovingBackward;
    if (rate > 0.0f)
        movementRate = rate;
    else if (rate < 0.0f && state == eStateMovingForward)
        movementRate = forwardMovementRate;
    else if (rate < 0.0f && state == eStateMovingBackward)
        movementRate = backwardMovementRate;
    if (!startSound.isEmpty())
        playCue(startCue);
}

void CPlatform::stop()
{
    // Keeps the stop sound from playing again on a platform that is already stopped.
    if (state == eStateStopped)
        return;
    state = eStateStopped;
    if (!stopSound.isEmpty())
        playCue(stopCue);
}

// One frame's move along the path, forward or backward: the stop condition,
// the step, the moving event, and at the goal or the path's end the stop, the
// loop round or the arrival. True while the platform is still on its way.
bool CPlatform::moveAlongPath(float dt, float total, bool forward)
{
    // Asked before the step, so a platform told to stop does not move along the path in that
    // frame.
    if (callEventConditionPassingThis(stopCondition)) {
        stop();
        return false;
    }
    // param is a time on the path and the rate scales it: 0.05 seconds at rate 2 advance it by
    // 0.1.
    param += forward ? dt * movementRate : -(dt * movementRate);
    callEventCommandPassingThis(movingEvent);
    // The comparison is strict, so landing exactly on the goal counts as still moving, and the
    // arrival is handled on the frame that passes it.
    if (forward ? !(param > goalParam) : !(param < goalParam))
        return true;
    // The goal was passed but the path's end was not: param goes back onto the goal and no arrival
    // event is raised. With goal 4 on a path of 10, a param of 4.05 becomes 4.
    if (forward ? !(param >= total) : !(param <= 0.0f)) {
        param = goalParam;
        stop();
        return false;
    }
    if (loop) {
        // Wrapping by the total keeps the overshoot, so the motion has no hitch: 10.05 on a path
        // of 10 becomes 0.05. The forward state and the goal stay as they are for the next lap.
        param += forward ? -total : total;
        // Going backward, the loop comes round from the path's end.
        if (!forward)
            state = eStateAtEnd;
    } else {
        param = goalParam;
        // stop plays the sound and sets eStateStopped, which the next line replaces. In the other
        // order the platform would end as stopped in mid-path, not as being at an end.
        stop();
        state = forward ? eStateAtEnd : eStateAtStart;
    }
    // Raised after param and state are final, so a script that starts a new move from this event
    // does not have it overwritten here.
    callEventCommandPassingThis(forward ? arriveAtEndEvent : arriveAtStartEvent);
    // Any nonzero value becomes 2, the mark that makes process return early from the next frame
    // on.
    if (oneShot)
        oneShot = 2;
    return false;
}

void CPlatform::process(float dt)
{
    PROFILE_ENTER(gTagPlatformProcess);
    // Counts down ahead of the early return below, so the timer also runs out on a finished or
    // attached platform.
    damageTimer -= dt;
    if (damageTimer < 0.0f)
        damageTimer = 0.0f;
    // A used-up one-shot no longer moves, and an attached platform is placed by
    // attachParentMovedNotify instead. The profile tag is closed here as well, so that it matches
    // the enter above.
    if (oneShot >= 2 || getAttachParent()) {
        PROFILE_EXIT(gTagPlatformProcess);
        return;
    }
    const float total = getPathTotalTime();
    bool moving = false;
    switch (state) {
    case eStateAtStart:
        if (callEventConditionPassingThis(toEndCondition))
            startMoving(total, forwardMovementRate);
        // Holds the platform on the start, even in the frame where a move begins; the first step
        // is taken by the next process call. The end state below does the same with the total.
        param = 0.0f;
        break;
    case eStateAtEnd:
        if (callEventConditionPassingThis(toStartCondition))
            startMoving(0.0f, backwardMovementRate);
        param = total;
        break;
    case eStateStopped:
        // The end condition is asked first and wins: when it holds, the start condition is not
        // called.
        if (callEventConditionPassingThis(toEndCondition))
            startMoving(total, forwardMovementRate);
        else if (callEventConditionPassingThis(toStartCondition))
            startMoving(0.0f, backwardMovementRate);
        break;
    case eStateMovingForward:
        moving = moveAlongPath(dt, total, true);
        break;
    case eStateMovingBackward:
        moving = moveAlongPath(dt, total, false);
        break;
    default:
        break;
    }

    if (moving && activeCue) {
        // Started once and then left playing; a frame in which the platform is not on its way
        // stops it below.
        if (!activeSoundInstance.isActive())
            activeSoundInstance = activeCue.start(&pos, this, nullptr, 0, 0.0f, false);
    } else {
        activeSoundInstance.stop(false);
    }

    // Kept from before the placement, so the velocity comes from the distance really covered,
    // which with a body is the body's motion and not the path's.
    const CVector old = pos;
    positionPlatform(0);
    // A frame without time gives no velocity rather than a division by 0.
    const CVector velocity = dt > 0.0f ? (pos - old) / dt : CVector(0.0f, 0.0f, 0.0f);
    activeSoundInstance.setVelocity(velocity);
    // Below a speed of 0.01 per second the geoms are left where they are.
    if (geomContainer && velocity.lengthSq() > kPlatformOnPointSq) {
        geomContainer->setPosition(pos + dirMat.xformB2I(geomOffset));
        geomContainer->setRotation(dirMat);
    }
    PROFILE_EXIT(gTagPlatformProcess);
}

CVector CPlatform::getInertialVelocity()
{
    // The two end states and eStateStopped rank below the moving states, so this one comparison
    // covers the platform at rest.
    if (!pathActor || state <= eStateStopped)
        return CVector(0.0f, 0.0f, 0.0f);
    // The path gives velocity per unit of param, and param advances movementRate units per second,
    // so the product is per second: 3 at rate 2 gives 6. This is the path's speed, not the one
    // measured from the body.
    CVector v = pathActor->getVelocity(param, true) * movementRate;
    return state == eStateMovingBackward ? -v : v;
}

// ---- Riding another platform ----------------------------------------------------------------------------

void CPlatform::attachParentMovedNotify(const CXForm& parentToWorld)
{
    // A platform carried by another docks onto it when both models are cached and have the
    // matching tags, female on the carrier and male on this one. It then slides along its own path
    // to meet the carrier. In other cases the base class handles the parent's movement.
    CActor* parent = getAttachParent();
    CPlatform* carrier = parent ? static_cast<CPlatform*>(CEntity::cast(parent, classType.getNameHash())) : nullptr;
    CXForm female, male;
    if (carrier && carrier->modelInstance.isCached() && modelInstance.isCached() &&
        carrier->modelInstance.getTagToBodyMatrix("female", &female) &&
        modelInstance.getTagToBodyMatrix("male", &male)) {
        // The tag's position is in the carrier's space, so it is rotated and moved into the world
        // before the search.
        const CVector target = carrier->getPos() + carrier->getDirMat().xformB2I(female.extractTrans());
        computeAttachPositionAlongPath(target, male.extractTrans());
        return;
    }
    CActor::attachParentMovedNotify(parentToWorld);
}

// Searches for the param at which this platform's male tag comes closest to the target, starting
// from the present param. It needs a path of at least two keys; otherwise it prints the warning
// and leaves the platform where it is.
void CPlatform::computeAttachPositionAlongPath(const CVector& target, const CVector& maleOffset)
{
    if (!pathActor || pathActor->getKeyCount() < 2) {
        debugPrintf("**WARNING** %s attached to parent using male/female, but isn't on a path\n", getName());
        return;
    }
    const float total = getPathTotalTime();
    // The search walks in steps of 1 and halves and reverses the step at each overshoot: 1, -0.5,
    // 0.25 and so on. It ends once the step is 0.0001 or smaller, which takes 14 halvings, or
    // after kMaxDockingIterations passes.
    float step = 1.0f;
    for (int i = 0; i < kMaxDockingIterations && fabsf(step) > 0.0001f; i++) {
        CVector P;
        CEulerAngles e;
        pathActor->evalCamera(param, &P, &e, nullptr);
        const float sa = sinf(e.pitch), ca = cosf(e.pitch);
        const float sb = sinf(e.heading), cb = cosf(e.heading);
        const float sc = sinf(e.bank), cc = cosf(e.bank);
        // The three rows of the rotation for the path's angles. Their dot products with maleOffset
        // turn the tag's offset into world space; with zero angles the rows are the plain axes and
        // the tag is at P + maleOffset.
        const CVector r0(cb * cc + sb * sa * sc, -cb * sc + sb * sa * cc, sb * ca);
        const CVector r1(ca * sc, ca * cc, -sa);
        const CVector r2(-sb * cc + cb * sa * sc, sb * sc + cb * sa * cc, cb * ca);
        const CVector tag = P + CVector(r0.dotProduct(maleOffset), r1.dotProduct(maleOffset), r2.dotProduct(maleOffset));
        const CVector d = target - tag;
        const CVector V = pathActor->getVelocity(param, true);
        // V dot d is positive when going forward in time brings the tag nearer to the target. A
        // product with step of zero or less means the step leads away or gains nothing, so it is
        // halved and turned round.
        if (V.dotProduct(d) * step <= 0.0f)
            step = -0.5f * step;
        // The search wants to go back beyond the start, so no closer point lies on the path; the
        // next test does the same for the end.
        if (param <= 0.0f && step < 0.0f) {
            param = 0.0f;
            break;
        }
        if (param >= total && step > 0.0f) {
            param = total;
            break;
        }
        param += step;
        // A step that ran off the path is clamped, and the next one points inward at half the
        // size: 0.3 with step -0.5 gives param 0 and step 0.25.
        if (param <= 0.0f) {
            param = 0.0f;
            step = fabsf(0.5f * step);
        } else if (param >= total) {
            param = total;
            step = -fabsf(0.5f * step);
        }
    }
    positionPlatform(0);
}

void CPlatform::restingOnActorNotify(SRestingOnActorNotify& notify)
{
    // A platform's place comes from its path, not from what it rests on. When the host moves it is
    // just put on its path again and the base class is not told; when the host is gone the base
    // class alone handles it; other notices go through both.
    if (notify.type != SRestingOnActorNotify::eHostGone)
        positionPlatform(0);
    if (notify.type != SRestingOnActorNotify::eHostMoved)
        CActor::restingOnActorNotify(notify);
}

bool CPlatform::getTagToBodyMatrix(const char* tag, CXForm* out)
{
    return modelInstance.isCached() && modelInstance.getTagToBodyMatrix(tag, out);
}

// ---- Drawing and queries -------------------------------------------------------------------------------

void CPlatform::addToDisplayList(CDisplayList& list)
{
    // Returns before the profile tag is entered, so the enter and exit below stay paired.
    if (!modelInstance.isCached())
        return;
    PROFILE_ENTER(gTagPlatformRender);
    // Sets up this actor's transform on the list; the instanceRestore below must follow on each
    // path through here.
    instance(list);
    SModelRenderOptions options;
    options.setDefaults();
    if (CDisplayListNode* node = modelInstance.addToDisplayList(list, options))
        node->flags |= eDLNodeShadowReceiver;
    list.instanceRestore();
    PROFILE_EXIT(gTagPlatformRender);
}

bool CPlatform::collideWithMe(CCollisionInfo& query)
{
    // Camera queries pass through the platform unless pushCamera is set, whatever its model type.
    if (!pushCamera && query.purpose == kCollisionPurposeCamera)
        return false;
    if (query.purpose == kCollisionPurposeActorBoxes)
        return collideWithMyBoundingBox(query);
    // Model type 2 has no model, so it answers the box query above and no other.
    if (modelType == 2)
        return false;
    const CModel* model = modelInstance.getModelPtr();
    if (!model || model->collisionPartCount < 1)
        return collideWithMyBoundingBox(query);
    bool hit = false;
    // The call stands on the left of the || so that each part is tested even after a hit; the
    // other way round, the first hit would hide nearer parts behind it.
    for (int i = 0; i < model->collisionPartCount; i++)
        hit = collideWithMyMesh(query, i) || hit;
    return hit;
}

bool CPlatform::collideWithMyMesh(CCollisionInfo& query, int part)
{
    const CModel* model = modelInstance.getModelPtr();
    // The nodes of the collision parts follow those of the drawn parts: with 5 drawn parts,
    // collision part 1 is node 6.
    const int node = model->parts.n() + part;
    CXForm actorToWorld;
    actorToWorld.setupLocalToParent(pos, dirMat);
    // Applied from left to right: part to actor, at the model's current frame, then actor to
    // world.
    const CXForm partToWorld = model->getPartToWorldMatrix(node, modelInstance.getCurrentFrame()) * actorToWorld;
    CMatrix rotation;
    partToWorld.extractDirMatrix_L2P(&rotation);
    const CVector origin = partToWorld.extractTrans();
    CCollisionInfo local;
    // The test runs in the part's own space, so the query is converted into it here and a hit is
    // converted back by instanceRestore.
    query.instance(origin, rotation, &local);
    local.context.partIndex = part;
    if (!intersectCollisionMesh(local, model->getCollisionPartByIndex(part)))
        return false;
    query.instanceRestore(origin, rotation, local);
    // Stamps the platform's ground type on the newest result; while the count is 0, entry 0 takes
    // it.
    if (query.resultCount > 0)
        query.resultList[query.resultCount - 1].context.groundType = groundType;
    else
        query.resultList[0].context.groundType = groundType;
    return true;
}

// ---- Script functions ------------------------------------------------------------------------------------

namespace {

// Finds the platform a script call is made on; the callers do nothing when it is null. The slot
// depends on the function: where a value is returned, slot 0 is the result, the platform is in
// slot 1 and the arguments start at 2. In a void function the platform is in slot 0 and the
// arguments start at 1.
CPlatform* scriptPlatform(const CScriptArgs& args, int slot, const char* function)
{
    return static_cast<CPlatform*>(scriptActorObject(args, slot, "CPlatform", function, &CPlatform::classType));
}

// Needs a path and a valid index. The callers make sure by testing getPathKeyCount, which is 0
// without a path, and by clamping k.
float keyStart(const CPlatform* p, int k)
{
    return p->getPath()->getKey(k)->startTime;
}

// The small addition absorbs rounding: a platform resting on key 3 may read 2.99995, which would
// otherwise floor to 2.
int keyAtParam(const CPlatform* p)
{
    return (int)floorf(p->getPath()->getKeyForTime(p->param) + 0.0001f);
}

void getParameterProxy(void* block)
{
    CScriptArgs args(block);
    if (CPlatform* p = scriptPlatform(args, 1, "getParameter"))
        args.setFloat(0, p->param);
}

void setParameterProxy(void* block)
{
    CScriptArgs args(block);
    CPlatform* p = scriptPlatform(args, 0, "setParameter");
    if (!p)
        return;
    p->param = args.getFloat(1);
    // In an end state process would put param back to that end on the next frame, so the platform
    // is made stopped instead. A platform that is moving goes on from the new value.
    if (p->state < CPlatform::eStateStopped)
        p->state = CPlatform::eStateStopped;
    p->positionPlatform(0);
}

void startMovingProxy(void* block)
{
    CScriptArgs args(block);
    if (CPlatform* p = scriptPlatform(args, 0, "startMoving"))
        p->startMoving(args.getFloat(1), args.getFloat(2));
}

void moveToStartProxy(void* block)
{
    CScriptArgs args(block);
    // Starts the same move as process does from the path's end, but without asking
    // toStartCondition.
    if (CPlatform* p = scriptPlatform(args, 0, "moveToStart"))
        p->startMoving(0.0f, p->backwardMovementRate);
}

void moveToEndProxy(void* block)
{
    CScriptArgs args(block);
    if (CPlatform* p = scriptPlatform(args, 0, "moveToEnd"))
        p->startMoving(p->getPathTotalTime(), p->forwardMovementRate);
}

void moveToNextKeyProxy(void* block)
{
    CScriptArgs args(block);
    CPlatform* p = scriptPlatform(args, 0, "moveToNextKey");
    if (!p || p->getPathKeyCount() < 1)
        return;
    int k = keyAtParam(p) + 1;
    const int last = p->getPathKeyCount() - 1;
    // On the last of four keys, 3 + 1 = 4 is brought back to 3, so the goal stays on the last key.
    k = k < 1 ? 1 : k > last ? last : k;
    if (k < 0)
        k = 0;
    p->startMoving(keyStart(p, k), args.getFloat(1));
}

void moveToPrevKeyProxy(void* block)
{
    CScriptArgs args(block);
    CPlatform* p = scriptPlatform(args, 0, "moveToPrevKey");
    if (!p || p->getPathKeyCount() < 1)
        return;
    int k = keyAtParam(p) - 1;
    const int last = p->getPathKeyCount() - 1;
    // From key 2 the goal is key 1; on key 0 the result -1 is raised to 0.
    k = k < 0 ? 0 : k > last ? last : k;
    p->startMoving(keyStart(p, k), args.getFloat(1));
}

void moveToKeyProxy(void* block)
{
    CScriptArgs args(block);
    CPlatform* p = scriptPlatform(args, 0, "moveToKey");
    if (!p || p->getPathKeyCount() < 1)
        return;
    int k = args.getInt(1);
    const int last = p->getPathKeyCount() - 1;
    // A script's index outside the path goes to the nearest key: 9 on a path of four keys means
    // key 3.
    k = k < 0 ? 0 : k > last ? last : k;
    p->startMoving(keyStart(p, k), args.getFloat(2));
}

void stopMovingProxy(void* block)
{
    CScriptArgs args(block);
    if (CPlatform* p = scriptPlatform(args, 0, "stopMoving"))
        p->stop();
}

void getPathTotalTimeProxy(void* block)
{
    CScriptArgs args(block);
    if (CPlatform* p = scriptPlatform(args, 1, "getPathTotalTime"))
        args.setFloat(0, p->getPathTotalTime());
}

void getMovementRateProxy(void* block)
{
    CScriptArgs args(block);
    if (CPlatform* p = scriptPlatform(args, 1, "getMovementRate"))
        args.setFloat(0, p->movementRate);
}

void setMovementRateProxy(void* block)
{
    CScriptArgs args(block);
    if (CPlatform* p = scriptPlatform(args, 0, "setMovementRate"))
        p->movementRate = args.getFloat(1);
}

void enablePartsProxy(void* block)
{
    CScriptArgs args(block);
    CPlatform* p = scriptPlatform(args, 1, "enableParts");
    if (!p)
        return;
    const char* pattern = args.getString(2);
    // A missing pattern or an uncached model counts as no match, which prints the warning and
    // returns 0 to the script.
    const int count = pattern && p->modelInstance.isCached()
                          ? p->modelInstance.enablePartsByNamePattern(pattern, args.getBool(3))
                          : 0;
    if (count < 1)
        debugPrintf("WARNING: %s doesn't have any parts matching '%s'\n", p->getName(), pattern ? pattern : "");
    args.setInt(0, count);
}

} // namespace

void CPlatform::initClass_IMPL()
{
    // Each declaration fixes the slots its proxy reads, so a changed parameter list or return type
    // has to be matched by the slot numbers in the proxy.
    static const struct {
        const char* declaration;
        ScriptNativeFunction proxy;
    } kFunctions[] = {
        { "float getParameter()", getParameterProxy },
        { "void setParameter(float param)", setParameterProxy },
        { "void startMoving(float goalParam, float movementRate)", startMovingProxy },
        { "void moveToStart()", moveToStartProxy },
        { "void moveToEnd()", moveToEndProxy },
        { "void moveToNextKey(float movementRate)", moveToNextKeyProxy },
        { "void moveToPrevKey(float movementRate)", moveToPrevKeyProxy },
        { "void moveToKey(int keyIndex, float movementRate)", moveToKeyProxy },
        { "void stopMoving()", stopMovingProxy },
        { "float getPathTotalTime()", getPathTotalTimeProxy },
        { "float getMovementRate()", getMovementRateProxy },
        { "void setMovementRate(float movementRate)", setMovementRateProxy },
        { "int enableParts(string namePattern, bool flag)", enablePartsProxy },
    };
    for (const auto& f : kFunctions)
        DromelVirtualMachine::exportNativeFunction("CPlatform", f.declaration, f.proxy);
}
