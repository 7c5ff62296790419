/*
 * Joins physics objects with a hinge or a fixed joint that scripts can break, and for the hinge
 * also query and adjust. setup creates the joints unattached and resolves the object handles;
 * needsAttach then makes the first process call bind them to the bodies. After that the fixed
 * joint needs no more work, while the hinge goes on moving its ratchet stops, following a partner
 * hinge and steering its sounds. breakJoint detaches the joints but keeps them allocated until
 * setup runs again or the actor is destroyed. Script calls arrive through the proxies, which
 * unpack the argument block and forward to the methods.
 */
#include "actors/joint_actors.h"

#include <math.h>

#include "actorbase/actor_base_globals.h"
#include "actors/joint_from_data.h"
#include "actors/physics_object.h"
#include "core/math/mathutil.h"
#include "core/script_binding.h"
#include "framework/dromel.h"
#include "physics/core/joint_ball_hinge_slider.h"
#include "physics/core/joint_hinge2_universal_fixed.h"
#include "physics/core/joint_limit_motor.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"

int CHingeActor::fileVersion = CHingeActor::kFileVersion;
CEntityClassType CHingeActor::classType("CHingeActor", &CHingeActor::CreateFunc, &CHingeActor::fileVersion,
                                        CHingeActor::kFileVersion, &CActor::classType, sizeof(CHingeActor));
int CFixedJointActor::fileVersion = CFixedJointActor::kFileVersion;
CEntityClassType CFixedJointActor::classType("CFixedJointActor", &CFixedJointActor::CreateFunc,
                                             &CFixedJointActor::fileVersion, CFixedJointActor::kFileVersion,
                                             &CActor::classType, sizeof(CFixedJointActor));

namespace {

// The actor of the handle when it is a physics object a joint can take.
CPhysicsObject* physicsObjectOf(const HActor& handle)
{
    CActor* actor = handle.ptr();
    // An actor of another type counts as no actor, and its side of the joint then gets a null
    // body. The type test has to come before the downcast.
    return actor && actor->isOfType(CPhysicsObject::classType.getName()) ? static_cast<CPhysicsObject*>(actor)
                                                                          : nullptr;
}

// Returns the object's body unlocked and enabled, ready to be joined. A null object, or one
// without a body, gives null, so callers can pass an empty side straight through.
phBody* wokenBodyOf(CPhysicsObject* object)
{
    phBody* body = object ? object->getPhysBody(nullptr) : nullptr;
    if (body) {
        BodyUnlock(body);
        BodyEnable(body);
    }
    return body;
}

// Fetches the hinge a script call was made on. The slot is 0 for functions that return nothing and
// 1 for those that return a value, because the result then takes slot 0. On null the proxies do
// nothing.
CHingeActor* scriptHinge(const CScriptArgs& args, int slot, const char* function)
{
    return static_cast<CHingeActor*>(scriptActorObject(args, slot, "CHingeActor", function, &CHingeActor::classType));
}

void CHingeActor_breakJoint_proxy(void* block)
{
    CScriptArgs args(block);
    if (CHingeActor* h = scriptHinge(args, 0, "breakJoint"))
        h->breakJoint();
}

void CHingeActor_setMinimumRotation_proxy(void* block)
{
    CScriptArgs args(block);
    if (CHingeActor* h = scriptHinge(args, 0, "setMinimumRotation"))
        h->setMinimumRotation(args.getFloat(1));
}

void CHingeActor_setMaximumRotation_proxy(void* block)
{
    CScriptArgs args(block);
    if (CHingeActor* h = scriptHinge(args, 0, "setMaximumRotation"))
        h->setMaximumRotation(args.getFloat(1));
}

// The result goes into slot 0, which moves the object to slot 1. The other proxies that return a
// value use the same layout.
void CHingeActor_atMinimumRotation_proxy(void* block)
{
    CScriptArgs args(block);
    if (CHingeActor* h = scriptHinge(args, 1, "atMinimumRotation"))
        args.setBool(0, h->atMinimumRotation());
}

void CHingeActor_atMaximumRotation_proxy(void* block)
{
    CScriptArgs args(block);
    if (CHingeActor* h = scriptHinge(args, 1, "atMaximumRotation"))
        args.setBool(0, h->atMaximumRotation());
}

void CHingeActor_getAngle_proxy(void* block)
{
    CScriptArgs args(block);
    if (CHingeActor* h = scriptHinge(args, 1, "getAngle"))
        args.setFloat(0, h->getAngle());
}

void CHingeActor_getAngleRate_proxy(void* block)
{
    CScriptArgs args(block);
    if (CHingeActor* h = scriptHinge(args, 1, "getAngleRate"))
        args.setFloat(0, h->getAngleRate());
}

void CHingeActor_setJointFriction_proxy(void* block)
{
    CScriptArgs args(block);
    if (CHingeActor* h = scriptHinge(args, 0, "setJointFriction"))
        h->setJointFriction(args.getFloat(1));
}

void CHingeActor_alignHingeAxis_proxy(void* block)
{
    CScriptArgs args(block);
    if (CHingeActor* h = scriptHinge(args, 0, "alignHingeAxis"))
        h->alignHingeAxis(args.getVector(1));
}

void CFixedJointActor_breakJoint_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* a = scriptActorObject(args, 0, "CFixedJointActor", "breakJoint", &CFixedJointActor::classType))
        static_cast<CFixedJointActor*>(a)->breakJoint();
}

} // namespace

// ---- The hinge ---------------------------------------------------------------------------------

CHingeActor::CHingeActor()
    : useDryFriction(false), maxFrictionForce(100.0f), useRotationalLimits(false), minRot(-90.0f), maxRot(90.0f),
      ratchet(0), springFlag(false), springERP(0.1f), springCFM(0.1f), rotationScalar(1.0f), collideWithSet(true),
      bentLoFreq(0.1f), bentLoRate(0.0f), bentHiFreq(1.0f), bentHiRate(30.0f), cyclicSoundPerRevolution(1),
      hinge(nullptr), object1(nullptr), object2(nullptr), needsAttach(false), springHinge(nullptr), lastAngle(0.0f),
      clickTimer(0.0f), gearHinge(nullptr)
{
}

// The actor owns both joints, so they are destroyed with it.
CHingeActor::~CHingeActor()
{
    bendInstance.stop(true);
    cyclicInstance.stop(true);
    destroyJoints();
}

void CHingeActor::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CHingeActor, member)
    classType.add(CEntityProperty::eHActor, "Object 1", "hObject1", OFFSET(hObject1), true, sizeof(HActor));
    classType.add(CEntityProperty::eHActor, "Object 2", "hObject2", OFFSET(hObject2), true, sizeof(HActor));
    classType.add(CEntityProperty::eBool, "Use joint friction", "useDryFriction", OFFSET(useDryFriction), true,
                  sizeof(bool));
    classType.add(CEntityProperty::eFloat, "Maximum friction force", "maxFrictionForce", OFFSET(maxFrictionForce),
                  true, 4);
    classType.add(CEntityProperty::eBool, "Use rotational limits", "useRotationalLimits",
                  OFFSET(useRotationalLimits), true, sizeof(bool));
    classType.add(CEntityProperty::eFloat, "Minimum rotation in degrees", "minRot", OFFSET(minRot), true, 4);
    classType.add(CEntityProperty::eFloat, "Maximum rotation in degrees", "maxRot", OFFSET(maxRot), true, 4);
    classType.add(CEntityProperty::eInt, "Ratchet", "ratchet", OFFSET(ratchet), true, 4);
    classType.add(CEntityProperty::eBool, "Spring back", "springFlag", OFFSET(springFlag), true, sizeof(bool));
    classType.add(CEntityProperty::eFloat, "Spring ERP", "springERP", OFFSET(springERP), true, 4);
    classType.add(CEntityProperty::eFloat, "Spring CFM", "springCFM", OFFSET(springCFM), true, 4);
    classType.add(CEntityProperty::eHActor, "Dependent hinge", "hHinge", OFFSET(hHinge), true, sizeof(HActor));
    classType.add(CEntityProperty::eFloat, "Rotation scalar", "rotationScalar", OFFSET(rotationScalar), true, 4);
    classType.add(CEntityProperty::eBool, "Collide with set", "collideWithSet", OFFSET(collideWithSet), true,
                  sizeof(bool));
    classType.add(CEntityProperty::eString, "Bend Sound", "bentSound", OFFSET(bentSound), true,
                  sizeof(DynamicString));
    classType.add(CEntityProperty::eFloat, "Lo Frequency Bend", "bentLoFreq", OFFSET(bentLoFreq), true, 4);
    classType.add(CEntityProperty::eFloat, "Lo Rotation Rate", "bentLoRate", OFFSET(bentLoRate), true, 4);
    classType.add(CEntityProperty::eFloat, "Hi Frequency Bend", "bentHiFreq", OFFSET(bentHiFreq), true, 4);
    classType.add(CEntityProperty::eFloat, "Hi Rotation Rate", "bentHiRate", OFFSET(bentHiRate), true, 4);
    classType.add(CEntityProperty::eString, "Cyclic Sound", "cyclicSound", OFFSET(cyclicSound), true,
                  sizeof(DynamicString));
    classType.add(CEntityProperty::eInt, "Cyclic Sounds per revolution", "cyclicSoundPerRevolution",
                  OFFSET(cyclicSoundPerRevolution), true, 4);
#undef OFFSET
    // The properties above are registered with or without the virtual machine; only the script
    // exports need it running.
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CHingeActor", "CActor", -1);
    // Each declaration must agree with the slots its proxy reads: arguments follow the object, and
    // a return value shifts the object up by one slot.
    static const struct {
        const char* declaration;
        ScriptNativeFunction proxy;
    } kFunctions[] = {
        { "void breakJoint()", CHingeActor_breakJoint_proxy },
        { "void setMinimumRotation(float angleInDegrees)", CHingeActor_setMinimumRotation_proxy },
        { "void setMaximumRotation(float angleInDegrees)", CHingeActor_setMaximumRotation_proxy },
        { "bool atMinimumRotation()", CHingeActor_atMinimumRotation_proxy },
        { "bool atMaximumRotation()", CHingeActor_atMaximumRotation_proxy },
        { "float getAngle()", CHingeActor_getAngle_proxy },
        { "float getAngleRate()", CHingeActor_getAngleRate_proxy },
        { "void setJointFriction(float value)", CHingeActor_setJointFriction_proxy },
        { "void alignHingeAxis(vector iHingeAxis)", CHingeActor_alignHingeAxis_proxy },
    };
    for (const auto& f : kFunctions)
        DromelVirtualMachine::exportNativeFunction("CHingeActor", f.declaration, f.proxy);
}

// The pointers are cleared afterwards, so a second call, such as the destructor's after a setup,
// does not destroy a joint twice.
void CHingeActor::destroyJoints()
{
    if (hinge)
        JointDestroy(hinge);
    if (springHinge)
        JointDestroy(springHinge);
    hinge = nullptr;
    springHinge = nullptr;
}

bool CHingeActor::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // Joints from an earlier setup go first; otherwise the new pointers would overwrite them and
    // they would leak.
    destroyJoints();
    // The hinge itself is not drawn, but it must process, since the first process call is what
    // attaches it.
    flags = (flags & ~(u32)kActorFlag_Drawn) | kActorFlag_Processes;
    setBoundingBox(CBoundingBox3D(CVector(-1.0f, -0.1f, -0.25f), CVector(1.0f, 0.6f, 0.25f)));
    hinge = JointCreateHinge(gPhysics->world, nullptr);
    // Created even when springFlag is off; attach then leaves it without bodies.
    springHinge = JointCreateHinge(gPhysics->world, nullptr);
    needsAttach = true;
    lastAngle = 0.0f;
    clickTimer = 0.0f;
    object1 = physicsObjectOf(hObject1);
    object2 = physicsObjectOf(hObject2);
    // The handles are compared, not object1 and object2, so an actor that is no physics object is
    // caught too. Two empty handles pass.
    if (hObject1.ptr() && hObject1.ptr() == hObject2.ptr()) {
        error.printf("CHingeActor '%s' joins '%s' to itself", name, hObject1.ptr()->getName());
        return false;
    }
    // Without limits the stops cover the full turn, and whatever minRot and maxRot held is
    // overwritten. The ratchet in process narrows them from there.
    if (!useRotationalLimits) {
        minRot = -180.0f;
        maxRot = 180.0f;
    }
    CActor* geared = hHinge.ptr();
    // A hinge cannot be geared to itself, and an actor of another type counts as no partner.
    gearHinge = geared && geared != this && geared->isOfType(classType.getName()) ? static_cast<CHingeActor*>(geared)
                                                                                  : nullptr;
    // A cue that is missing leaves the hinge silent, not unmade.
    bendCue.cache(bentSound, error, warnings, false);
    cyclicCue.cache(cyclicSound, error, warnings, false);
    // Caching the cues may have left a message here although setup succeeds.
    error = "";
    return true;
}

// Binds the joints to the bodies and applies the properties to them. It runs once after each
// setup, from process, with both handles already resolved.
void CHingeActor::attach()
{
    needsAttach = false;
    phBody* body1 = wokenBodyOf(object1);
    phBody* body2 = wokenBodyOf(object2);
    // The hinge turns about the actor's x axis as it stands now. The axis is not read again later,
    // so turning the actor afterwards does not turn the joint's axis.
    const CVector axis = dirMat.getBodyXAxisInInertialSpace();
    const bool bodies = body1 || body2;
    JointAttach(hinge, body1, body2);
    // Anchor and axis are in world space and are set after JointAttach, when the joint knows its
    // bodies. With no body on either side there is nothing to place them against.
    if (bodies) {
        JointSetHingeAnchor(hinge, pos.x, pos.y, pos.z);
        JointSetHingeAxis(hinge, axis.x, axis.y, axis.z);
    }
    // A motor with target speed zero acts as dry friction: it resists turning with up to
    // maxFrictionForce and gives way beyond that.
    if (useDryFriction) {
        JointSetHingeParam(hinge, kJointParamFMax, maxFrictionForce);
        JointSetHingeParam(hinge, kJointParamVel, 0.0f);
    }
    // The properties are in degrees and the joint takes radians: -90 becomes about -1.571.
    JointSetHingeParam(hinge, kJointParamLoStop, minRot * kRadiansPerDegree);
    JointSetHingeParam(hinge, kJointParamHiStop, maxRot * kRadiansPerDegree);
    // The spring is a second hinge on the same axis with both stops at zero, so any turn away from
    // zero violates a stop. ERP and CFM make that stop soft, and it pulls the bodies back
    // gradually instead of locking them. Negative tuning values count as 0.
    if (springFlag) {
        JointAttach(springHinge, body1, body2);
        if (bodies) {
            JointSetHingeAnchor(springHinge, pos.x, pos.y, pos.z);
            JointSetHingeAxis(springHinge, axis.x, axis.y, axis.z);
        }
        JointSetHingeParam(springHinge, kJointParamLoStop, 0.0f);
        JointSetHingeParam(springHinge, kJointParamHiStop, 0.0f);
        JointSetHingeParam(springHinge, kJointParamStopERP, springERP < 0.0f ? 0.0f : springERP);
        JointSetHingeParam(springHinge, kJointParamStopCFM, springCFM < 0.0f ? 0.0f : springCFM);
    }
    // -2 has every bit set but the lowest. breakJoint passes -1 and 1 to undo this.
    if (!collideWithSet) {
        // The level geometry's category bit.
        if (object1)
            object1->maskCollideBits(-2, 0);
        if (object2)
            object2->maskCollideBits(-2, 0);
    }
}

// Attaches on the first call, then updates the hinge in a fixed order: the wrap test, the ratchet,
// the gear drive and the sounds. The ratchet relies on the wrap test having opened its stop first.
void CHingeActor::process(float dt)
{
    if (!hinge)
        return;
    if (needsAttach) {
        attach();
    } else if (useDryFriction && maxFrictionForce > 0.0f) {
        // A slowly turning friction hinge must not fall asleep.
        const float rate = JointGetHingeAngleRate(hinge) * kDegreesPerRadian;
        // The rate is in degrees per second and signed, so both directions are tested.
        if (rate < -0.1f || rate > 0.1f) {
            // A joint has two body slots; a side without a body returns null and is skipped.
            for (int i = 0; i < 2; i++) {
                if (phBody* b = JointGetBody(hinge, i))
                    BodySetAutoDisableTimerToMax(b);
            }
        }
    }
    float angle = JointGetHingeAngle(hinge);
    // A change of more than half a turn in one call is read as a wrap. With ratchet 1, a last
    // angle of 179 degrees and a new one of -179 differ by 358. The lower stop, which had climbed
    // to about 179, goes back to -180, and the ratchet below then raises it to -179. With
    // rotational limits in use the stops are never reopened.
    if (!useRotationalLimits && ratchet != 0 && fabsf(angle - lastAngle) > kPi) {
        // The angle wrapped past ±π: the trailing stop opens all the way.
        if (lastAngle > 0.0f && angle < 0.0f && ratchet == 1) {
            minRot = -180.0f;
            JointSetHingeParam(hinge, kJointParamLoStop, -kPi);
        } else if (ratchet == 2) {
            maxRot = 180.0f;
            JointSetHingeParam(hinge, kJointParamHiStop, kPi);
        }
    }
    // Taken after the wrap handling, so it sees a stop that was just opened.
    const bool between = minRot * kRadiansPerDegree < angle && angle < maxRot * kRadiansPerDegree;
    // The stop follows the hinge and blocks the way back. With minRot at 10, an angle of 12 moves
    // the stop to 12; a dip to 11 is no longer between the stops, so the stop stays at 12. Ratchet
    // 2 does the same with the upper stop.
    if (ratchet == 1 && between) {
        JointSetHingeParam(hinge, kJointParamLoStop, angle);
        minRot = angle * kDegreesPerRadian;
    } else if (ratchet == 2 && between) {
        JointSetHingeParam(hinge, kJointParamHiStop, angle);
        maxRot = angle * kDegreesPerRadian;
    }
    // The partner may not have been set up yet, in which case it has no joint to read.
    if (gearHinge && gearHinge->hinge) {
        phJoint* other = gearHinge->hinge;
        float rate = JointGetHingeAngleRate(other);
        // A partner held between equal stops drives this one at rest.
        if (fabsf(JointGetHingeParam(other, kJointParamHiStop) - JointGetHingeParam(other, kJointParamLoStop)) < 0.01f)
            rate = 0.0f;
        // The motor is set to the partner's rate times the scalar, with maxFrictionForce as its
        // strength: a partner at 2 radians per second and a scalar of 0.5 ask for 1. This replaces
        // the zero target speed that friction uses.
        JointSetHingeParam(hinge, kJointParamFMax, maxFrictionForce);
        JointSetHingeParam(hinge, kJointParamVel, rate * rotationScalar);
    }
    // The sounds depend on speed alone, so the sign is dropped.
    playSounds(fabsf(JointGetHingeAngleRate(hinge) * kDegreesPerRadian), dt);
    // Stored last, because the wrap test compares against the angle of the previous call.
    lastAngle = angle;
}

// Maps a turning rate to a pitch on a straight line between the low and high pairs, clamping the
// rate to that range first. With the constructor's values, a rate of 15 gives 0.1 + 0.5 * 0.9 =
// 0.55, and 60 is held at 30 and gives 1.0.
float CHingeActor::bendFrequency(float rate) const
{
    // Equal rates leave no span to spread the pitch over: the low one.
    if (bentHiRate == bentLoRate)
        return bentLoFreq;
    const float c = rate < bentLoRate ? bentLoRate : rate > bentHiRate ? bentHiRate : rate;
    return bentLoFreq + (c - bentLoRate) / (bentHiRate - bentLoRate) * (bentHiFreq - bentLoFreq);
}

// Updates the bend sound, whose pitch follows the speed, and the cyclic sound, which is restarted
// a set number of times per revolution. The rate is in degrees per second without a sign.
void CHingeActor::playSounds(float rate, float dt)
{
    if (rate != 0.0f && !bendInstance.isPlaying() && !bentSound.isEmpty())
        bendInstance = bendCue.start(pos, this, nullptr, 0, 0.0f, false);
    if (bendInstance.isPlaying()) {
        // The low rate itself is already silent, while the high rate itself still sounds.
        if (rate <= bentLoRate || rate > bentHiRate) {
            bendInstance.stop(false);
        } else {
            bendInstance.setFrequency(bendFrequency(rate));
            bendInstance.setVolume(1.0f);
            bendInstance.setPosition(pos);
        }
    }
    // Both values are divisors in the period below, so zero must not get past here.
    if (cyclicSound.isEmpty() || cyclicSoundPerRevolution <= 0 || rate <= 0.0f)
        return;
    // Seconds between two sounds: at 90 degrees per second a revolution takes 4 seconds, so 2
    // sounds per revolution give a period of 2.
    const float period = (360.0f / rate) / (float)cyclicSoundPerRevolution;
    clickTimer += dt;
    if (clickTimer >= period) {
        // The remainder is carried over to keep the beat from drifting: 2.1 against a period of 2
        // leaves 0.1. At most one sound starts per call.
        clickTimer -= period;
        cyclicInstance.stop(false);
        cyclicInstance = cyclicCue.start(pos, this, nullptr, 0, 0.0f, false);
    }
    if (cyclicInstance.isPlaying()) {
        if (rate < 0.01f) {
            cyclicInstance.stop(false);
        } else {
            cyclicInstance.setPosition(pos);
            cyclicInstance.setFrequency(1.0f);
            cyclicInstance.setVolume(1.0f);
        }
    }
}

// process is what steers the sounds, so once it stops they would keep their last pitch and
// position.
void CHingeActor::stopProcessing(EStopProcessingReason reason)
{
    CActor::stopProcessing(reason);
    bendInstance.stop(false);
    cyclicInstance.stop(false);
}

// The bodies are woken before the joints are detached, because afterwards the joint no longer
// leads to them. The joints stay allocated, so the pointers remain valid for the setters and
// getters.
void CHingeActor::breakJoint()
{
    // What the hinge held still falls or swings free.
    wakeJointBodies(hinge);
    if (hinge)
        JointAttach(hinge, nullptr, nullptr);
    if (springHinge)
        JointAttach(springHinge, nullptr, nullptr);
    // A break that comes before the first process call must hold, so the pending attach is
    // cancelled.
    needsAttach = false;
    enable(false);
    if (!collideWithSet) {
        if (object1)
            object1->maskCollideBits(-1, 1);
        if (object2)
            object2->maskCollideBits(-1, 1);
    }
}

// Takes effect at once when the joint exists. The value is also kept in minRot, from which attach
// sets the stop again. Without useRotationalLimits, a later setup puts it back to -180.
void CHingeActor::setMinimumRotation(float degrees)
{
    minRot = degrees;
    if (hinge)
        JointSetHingeParam(hinge, kJointParamLoStop, degrees * kRadiansPerDegree);
}

void CHingeActor::setMaximumRotation(float degrees)
{
    maxRot = degrees;
    if (hinge)
        JointSetHingeParam(hinge, kJointParamHiStop, degrees * kRadiansPerDegree);
}

bool CHingeActor::atMinimumRotation() const
{
    return hinge && !needsAttach && fabsf(getAngle() - minRot) <= 1.0f;
}

// With ratchet 2, maxRot is the moving stop, so this compares against where the ratchet stands
// now.
bool CHingeActor::atMaximumRotation() const
{
    return hinge && !needsAttach && fabsf(getAngle() - maxRot) <= 1.0f;
}

float CHingeActor::getAngle() const
{
    return hinge && !needsAttach ? JointGetHingeAngle(hinge) * kDegreesPerRadian : 0.0f;
}

// Signed degrees per second, and zero while the hinge is not yet attached.
float CHingeActor::getAngleRate() const
{
    return hinge && !needsAttach ? JointGetHingeAngleRate(hinge) * kDegreesPerRadian : 0.0f;
}

// Sets the motor whether or not useDryFriction is on. On a geared hinge, the next process call
// replaces the zero speed with the partner's rate.
void CHingeActor::setJointFriction(float value)
{
    maxFrictionForce = value;
    if (hinge) {
        JointSetHingeParam(hinge, kJointParamFMax, value);
        JointSetHingeParam(hinge, kJointParamVel, 0.0f);
    }
}

// Turns the actor so that its x axis points along the given vector, whose length does not matter.
// attach takes the hinge axis from there, so the call has to come before the first process call to
// reach the joint.
void CHingeActor::alignHingeAxis(const CVector& axis)
{
    const float len = axis.length();
    // A zero vector has no direction and would cause a division by zero below.
    if (len <= 0.0f)
        return;
    CMatrix r;
    r.genMatrix(delta2Orient(axis * (1.0f / len)));
    // r's third column is the axis. The axis becomes the first column and
    // the old first the third, negated so that the turn stays a rotation
    // and not a mirror image.
    CMatrix m = r;
    // Reads from r and writes to m, so the swap needs no temporary. For an identity r the first
    // column becomes (0, 0, 1) and the third (-1, 0, 0), while the middle column stays.
    for (int row = 0; row < 3; row++) {
        m.m[row * 3 + 0] = r.m[row * 3 + 2];
        m.m[row * 3 + 2] = -r.m[row * 3 + 0];
    }
    setPos(nullptr, &m);
}

// ---- The fixed joint ---------------------------------------------------------------------------

CFixedJointActor::CFixedJointActor() : joint(nullptr), object1(nullptr), object2(nullptr), needsAttach(false) {}

CFixedJointActor::~CFixedJointActor()
{
    destroyJoint();
}

void CFixedJointActor::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CFixedJointActor, member)
    classType.add(CEntityProperty::eHActor, "Object 1", "hObject1", OFFSET(hObject1), true, sizeof(HActor));
    classType.add(CEntityProperty::eHActor, "Object 2", "hObject2", OFFSET(hObject2), true, sizeof(HActor));
#undef OFFSET
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CFixedJointActor", "CActor", -1);
    DromelVirtualMachine::exportNativeFunction("CFixedJointActor", "void breakJoint()",
                                               CFixedJointActor_breakJoint_proxy);
}

void CFixedJointActor::destroyJoint()
{
    if (joint)
        JointDestroy(joint);
    joint = nullptr;
}

bool CFixedJointActor::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    destroyJoint();
    // Processing is needed only for the pending attach; process returns at once after that.
    flags = (flags & ~(u32)kActorFlag_Drawn) | kActorFlag_Processes;
    setBoundingBox(CBoundingBox3D(CVector(-0.25f, -1.0f, -0.25f), CVector(0.25f, 1.0f, 0.25f)));
    joint = JointCreateFixed(gPhysics->world, nullptr);
    needsAttach = true;
    object1 = physicsObjectOf(hObject1);
    object2 = physicsObjectOf(hObject2);
    // A weld of a body to itself holds nothing and flings the body away.
    if (hObject1.ptr() && hObject1.ptr() == hObject2.ptr()) {
        error.printf("CFixedJointActor '%s' joins '%s' to itself", name, hObject1.ptr()->getName());
        return false;
    }
    return true;
}

// Attaches the pair on the first call after setup. Waiting until then means the bodies are fetched
// from the objects at that point and not during setup.
void CFixedJointActor::process(float)
{
    if (!joint || !needsAttach)
        return;
    needsAttach = false;
    phBody* body1 = wokenBodyOf(object1);
    phBody* body2 = wokenBodyOf(object2);
    // JointSetFixed has to follow this call, since it records how the attached bodies stand to
    // each other and holds them in that pose.
    JointAttach(joint, body1, body2);
    // Negative tuning: the world's own error reduction and force mixing.
    if (body1 || body2)
        JointSetFixed(joint, -1.0f, -1.0f);
}

// The joint is only detached here; setup or the destructor destroys it. Waking the bodies comes
// first, while the joint still leads to them.
void CFixedJointActor::breakJoint()
{
    // The welded pair has long been asleep: what it held falls free.
    wakeJointBodies(joint);
    if (joint)
        JointAttach(joint, nullptr, nullptr);
    // Keeps a later process call from attaching the pair again if the break came first.
    needsAttach = false;
    enable(false);
}
