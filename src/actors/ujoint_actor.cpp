/*
 * Holds two bodies together with a physics joint, or one body and the world, and watches the load
 * on it. setup creates the joint and picks the objects; process does the rest each frame in a
 * fixed order: break test, one-time attachment, damping, bend sound. The joint reports its load
 * through the feedback member, which setup hands over and process reads and then clears.
 * attachPending carries the request to attach from setup to the first processed frame, and
 * detachJoint withdraws it.
 */
#include "actors/ujoint_actor.h"

#include <math.h>
#include <string.h>

#include "actorbase/actor_base_globals.h"
#include "actors/box_actor.h"
#include "actors/physics_object_base.h"
#include "core/script_binding.h"
#include "framework/dromel.h"
#include "physics/core/joint_hinge2_universal_fixed.h"
#include "physics/world/physics.h"

int CUniversalJointActor::fileVersion = CUniversalJointActor::kFileVersion;
CEntityClassType CUniversalJointActor::classType("CUniversalJointActor", &CUniversalJointActor::CreateFunc,
                                                 &CUniversalJointActor::fileVersion,
                                                 CUniversalJointActor::kFileVersion, &CActor::classType,
                                                 sizeof(CUniversalJointActor));

namespace {

const float kDegreesPerRadian = 57.29578f;

void breakJointProxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* a = scriptActorObject(args, 0, "CUniversalJointActor", "breakJoint",
                                          &CUniversalJointActor::classType))
        static_cast<CUniversalJointActor*>(a)->breakJoint();
}

} // namespace

// joint has to start as null because setup calls destroyJoint before it creates anything.
CUniversalJointActor::CUniversalJointActor()
    : minRot(-30.0f), maxRot(30.0f), maxBreakVelocity(0.0f), dampenMe(true), bentLoFreq(0.1f), bentLoRate(0),
      bentHiFreq(1.0f), bentHiRate(30), joint(nullptr), objects{ nullptr, nullptr }, attachPending(false)
{
    memset(&feedback, 0, sizeof feedback);
}

CUniversalJointActor::~CUniversalJointActor()
{
    // The sound was started with this actor as an argument, so it is stopped before the actor goes
    // away.
    bendInstance.stop(true);
    destroyJoint();
}

void CUniversalJointActor::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CUniversalJointActor, member)
    classType.add(CEntityProperty::eHActor, "Object 1", "hObject1", OFFSET(hObject1), true, sizeof(HActor));
    classType.add(CEntityProperty::eHActor, "Object 2", "hObject2", OFFSET(hObject2), true, sizeof(HActor));
    classType.add(CEntityProperty::eFloat, "Minimum rotation in degrees", "minRot", OFFSET(minRot), true, 4);
    classType.add(CEntityProperty::eFloat, "Maxmimum rotation in degrees", "maxRot", OFFSET(maxRot), true, 4);
    classType.add(CEntityProperty::eFloat, "Maximum Velocity(TM) to break joint", "maxBreakVelocity",
                  OFFSET(maxBreakVelocity), true, 4);
    classType.add(CEntityProperty::eBool, "Dampen bodies", "dampenMe", OFFSET(dampenMe), true, 1);
    classType.add(CEntityProperty::eString, "Bend Sound", "bentSound", OFFSET(bentSound), true, sizeof(String));
    classType.add(CEntityProperty::eFloat, "Lo Frequency Bend", "bentLoFreq", OFFSET(bentLoFreq), true, 4);
    classType.add(CEntityProperty::eInt, "Lo Rotation Rate", "bentLoRate", OFFSET(bentLoRate), true, 4);
    classType.add(CEntityProperty::eFloat, "Hi Frequency Bend", "bentHiFreq", OFFSET(bentHiFreq), true, 4);
    classType.add(CEntityProperty::eInt, "Hi Rotation Rate", "bentHiRate", OFFSET(bentHiRate), true, 4);
#undef OFFSET
    // The properties above are registered even when no virtual machine runs; only the script
    // exports depend on it.
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CUniversalJointActor", "CActor", -1);
    DromelVirtualMachine::exportNativeFunction("CUniversalJointActor", "void breakJoint()", breakJointProxy);
}

// A null actor gives false, so setup can pass the pointer of an unset handle straight in.
bool CUniversalJointActor::isJoinable(const CActor* actor)
{
    return actor && (actor->isOfType(CPhysicsObjectBase::classType.getName()) ||
                     actor->isOfType(CBoxActor::classType.getName()));
}

// Clearing the pointer makes a repeated call harmless: setup may run again and the destructor
// still follows.
void CUniversalJointActor::destroyJoint()
{
    if (joint)
        JointDestroy(joint);
    joint = nullptr;
}

// The joint object itself survives, bound to nothing. Dropping attachPending matters when a script
// breaks the joint before its first frame, as process would otherwise attach it later.
void CUniversalJointActor::detachJoint()
{
    if (joint)
        JointAttach(joint, nullptr, nullptr);
    attachPending = false;
}

bool CUniversalJointActor::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    destroyJoint();
    flags = (flags & ~(u32)kActorFlag_Drawn) | kActorFlag_Processes;
    setBoundingBox(CBoundingBox3D(CVector(-0.25f, -0.25f, -1.0f), CVector(0.25f, 0.25f, 1.0f)));
    joint = JointCreateUniversal(gPhysics->world, nullptr);
    memset(&feedback, 0, sizeof feedback);
    // The joint writes to this member by address, so the two must live equally long; the
    // destructor destroys the joint while the member still exists.
    JointSetFeedback(joint, &feedback);
    attachPending = true;
    // Two unset handles are not an error here, hence the test of the first pointer.
    if (hObject1.ptr() && hObject1.ptr() == hObject2.ptr()) {
        error.printf("CUniversalJointActor '%s' joins '%s' to itself", name, hObject1.ptr()->getName());
        return false;
    }
    const HActor* handles[2] = { &hObject1, &hObject2 };
    for (int i = 0; i < 2; i++) {
        CActor* actor = handles[i]->ptr();
        // An object of another kind is dropped without a message, and its side of the joint is
        // then held by the world.
        objects[i] = isJoinable(actor) ? actor : nullptr;
    }
    bendSfx.cache(bentSound, error, warnings, false);
    // A bend sound that can't be cached must not fail the actor, so its error text is discarded.
    error = "";
    return true;
}

void CUniversalJointActor::breakJoint()
{
    detachJoint();
    enable(false);
}

// Linear between the two rates. With the constructor's values a rate of 15 gives 0.1 + 0.9 * 15 /
// 30 = 0.55. Nothing is clamped here; process calls it only for rates within the limits.
float CUniversalJointActor::bendFrequency(float rate) const
{
    // Equal rates leave no span to spread the frequencies over: the low one.
    if (bentHiRate == bentLoRate)
        return bentLoFreq;
    return bentLoFreq + (bentHiFreq - bentLoFreq) * (rate - (float)bentLoRate) / (float)(bentHiRate - bentLoRate);
}

void CUniversalJointActor::process(float)
{
    if (!joint)
        return;
    const float* f = feedback.force1;
    // Half the length of the force is compared: (30, 40, 0) has length 50 and counts as 25, which
    // breaks a threshold of 20. A threshold of zero makes the joint unbreakable by load.
    if (maxBreakVelocity > 0.0f && 0.5f * sqrtf(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]) > maxBreakVelocity) {
        breakJoint();
        return;
    }
    // Cleared after the test, so that an old load isn't judged again if no new one is written
    // before the next frame.
    memset(&feedback, 0, sizeof feedback);
    phBody* bodies[2] = { nullptr, nullptr };
    for (int i = 0; i < 2; i++)
        bodies[i] = objects[i] ? objects[i]->getPhysBody(nullptr) : nullptr;
    // Runs once per setup. The anchor and axes are taken from the actor's placement in this frame,
    // so moving the actor afterwards doesn't move the joint.
    if (attachPending) {
        attachPending = false;
        for (phBody* b : bodies) {
            if (b) {
                BodyUnlock(b);
                BodyEnable(b);
            }
        }
        JointAttach(joint, bodies[0], bodies[1]);
        JointSetUniversalAnchor(joint, pos.x, pos.y, pos.z);
        const CVector axis1 = dirMat.getBodyXAxisInInertialSpace();
        const CVector axis2 = dirMat.getBodyYAxisInInertialSpace();
        JointSetUniversalAxis1(joint, axis1.x, axis1.y, axis1.z);
        JointSetUniversalAxis2(joint, axis2.x, axis2.y, axis2.z);
        // The properties are in degrees and the joint takes radians: -30 becomes about -0.524. The
        // same pair is set twice, once for each axis.
        const float lo = minRot * 3.1415927f / 180.0f, hi = maxRot * 3.1415927f / 180.0f;
        JointSetUniversalParam(joint, 0, lo);
        JointSetUniversalParam(joint, 1, hi);
        JointSetUniversalParam(joint, 0x100, lo);
        JointSetUniversalParam(joint, 0x101, hi);
    }
    // Applied per frame and not scaled by time: at 60 frames a second about 30% of the speed is
    // left after one second. Spin is untouched.
    if (dampenMe) {
        for (phBody* b : bodies) {
            if (b) {
                const float* v = BodyGetLinearVel(b);
                BodySetLinearVel(b, v[0] * kDampen, v[1] * kDampen, v[2] * kDampen);
            }
        }
    }
    const float r1 = JointGetUniversalAngle1Rate(joint) * kDegreesPerRadian;
    const float r2 = JointGetUniversalAngle2Rate(joint) * kDegreesPerRadian;
    // The two axis rates combine as a vector: 3 and 4 degrees per second give 5.
    const float rate = sqrtf(r1 * r1 + r2 * r2);
    if (rate > 0.0f && !bendInstance.isPlaying() && !bentSound.isEmpty())
        bendInstance = bendSfx.start(pos, this, nullptr, 0, 0.0f, false);
    if (bendInstance.isPlaying()) {
        // Both limits are inclusive. With a low rate of 0 a sound already playing goes on at rest,
        // at the low frequency. A sound started just above is tested in the same frame, so a rate
        // beyond the high limit stops it at once.
        if (rate < (float)bentLoRate || rate > (float)bentHiRate) {
            bendInstance.stop(false);
        } else {
            bendInstance.setPosition(pos);
            bendInstance.setFrequency(bendFrequency(rate));
            bendInstance.setVolume(1.0f);
        }
    }
}
