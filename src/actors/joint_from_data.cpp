/*
 * Turns a joint description into a joint of the main physics world. The joint is made for the
 * requested kind, attached to the owner's body and the partner's, then given its anchor, axes and
 * stops, and finally tied to its actor. Two switches over the kind do this, one to create and one
 * to configure, so a new kind needs a case in both. A separate helper wakes the bodies a joint
 * holds.
 */
#include "actors/joint_from_data.h"

#include <math.h>

#include "actorbase/actor_base.h"
#include "actorbase/physics_owner.h"
#include "actors/joint_data.h"
#include "core/math/mathutil.h"
#include "core/memory/gtfo.h"
#include "physics/core/joint.h"
#include "physics/core/joint_ball_hinge_slider.h"
#include "physics/core/joint_hinge2_universal_fixed.h"
#include "physics/core/joint_limit_motor.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"

namespace {

const float kRadiansPerDegree = 0.017453292f;

} // namespace

// Turns the direction into heading and pitch and builds two unit axes at right angles to it and to
// each other. A direction along +x has heading 90 degrees and pitch 0, which gives the axes (0, 0,
// -1) and (0, 1, 0).
void universalJointAxes(const CVector& direction, CVector& axis1, CVector& axis2)
{
    // No direction: the angles of none (delta2Orient would answer a pitch
    // straight down).
    const float len = direction.length();
    const CEulerAngles a = len > 0.0f ? delta2Orient(direction * (1.0f / len)) : CEulerAngles(0.0f, 0.0f, 0.0f);
    const float ch = cosf(a.heading), sh = sinf(a.heading), cp = cosf(a.pitch), sp = sinf(a.pitch);
    // The first two columns of the rotation whose third column is d.
    axis1 = CVector(ch, 0.0f, -sh);
    axis2 = CVector(sh * sp, cp, ch * sp);
}

phJoint* createJointFromData(const SJointOwner& owner, const SJointData& data)
{
    if (!owner.body)
        return nullptr;
    CActor* other = data.actor.ptr();
    // A partner without a physics body is treated like no partner: the second body stays null and
    // the joint holds the owner to the static world.
    phBody* otherBody = other ? other->getPhysBody(nullptr) : nullptr;
    if (otherBody && owner.wakePartner)
        BodyEnable(otherBody);
    phWorld* world = gPhysics->world;
    phJoint* joint = nullptr;
    switch (data.type) {
    // Both kinds make a universal joint; they part ways below, where a basic one gets no stops
    // from the description.
    case ePhysicsJointBasic:
    case ePhysicsJointUniversal: joint = JointCreateUniversal(world, nullptr); break;
    case ePhysicsJointBall: joint = JointCreateBall(world, nullptr); break;
    case ePhysicsJointHinge: joint = JointCreateHinge(world, nullptr); break;
    case ePhysicsJointSlider: joint = JointCreateSlider(world, nullptr); break;
    case ePhysicsJointFixed: joint = JointCreateFixed(world, nullptr); break;
    case ePhysicsJointHinge2: joint = JointCreateHinge2(world, nullptr); break;
    // Also catches ePhysicsJointMax. Nothing has been created at this point, so there is no joint
    // to destroy.
    default: GTFO("%s", owner.invalidType); return nullptr;
    }
    if (!joint)
        GTFO("%s", owner.failed);
    JointAttach(joint, owner.body, otherBody);
    const CVector& at = data.wPos;
    switch (data.type) {
    case ePhysicsJointBasic:
    case ePhysicsJointUniversal: {
        // The choice follows the partner's body, not the partner: an actor without a body still
        // takes the line from the owner's centre of mass to the anchor.
        const CVector d = otherBody ? other->getPos() - owner.position : at - owner.centre;
        CVector axis1, axis2;
        universalJointAxes(d, axis1, axis2);
        JointSetUniversalAnchor(joint, at.x, at.y, at.z);
        JointSetUniversalAxis1(joint, axis1.x, axis1.y, axis1.z);
        JointSetUniversalAxis2(joint, axis2.x, axis2.y, axis2.z);
        if (data.type == ePhysicsJointUniversal) {
            JointSetUniversalParam(joint, kJointParamLoStop, data.loStop);
            JointSetUniversalParam(joint, kJointParamHiStop, data.hiStop);
            JointSetUniversalParam(joint, kJointParamStopERP, data.stopERP);
            JointSetUniversalParam(joint, kJointParamStopCFM, data.stopCFM);
        }
        break;
    }
    case ePhysicsJointBall: JointSetBallAnchor(joint, at.x, at.y, at.z); break;
    case ePhysicsJointHinge: {
        const CVector axis = owner.dirMat.xformB2I(data.axis);
        JointSetHingeAnchor(joint, at.x, at.y, at.z);
        JointSetHingeAxis(joint, axis.x, axis.y, axis.z);
        // The description holds degrees and the joint wants radians: a stop of 90 becomes about
        // 1.5708.
        JointSetHingeParam(joint, kJointParamLoStop, kRadiansPerDegree * data.loStop);
        JointSetHingeParam(joint, kJointParamHiStop, kRadiansPerDegree * data.hiStop);
        JointSetHingeParam(joint, kJointParamStopERP, data.stopERP);
        JointSetHingeParam(joint, kJointParamStopCFM, data.stopCFM);
        break;
    }
    case ePhysicsJointSlider: {
        const CVector axis = owner.dirMat.xformB2I(data.axis);
        // A slider gets no anchor, so wPos is ignored, and its stops pass through unscaled because
        // they are distances.
        JointSetSliderAxis(joint, axis.x, axis.y, axis.z);
        JointSetSliderParam(joint, kJointParamLoStop, data.loStop);
        JointSetSliderParam(joint, kJointParamHiStop, data.hiStop);
        JointSetSliderParam(joint, kJointParamStopERP, data.stopERP);
        JointSetSliderParam(joint, kJointParamStopCFM, data.stopCFM);
        break;
    }
    // A weld has no stops or anchor to set; the description's stop ERP and CFM go to the joint
    // itself.
    case ePhysicsJointFixed: JointSetFixed(joint, data.stopERP, data.stopCFM); break;
    // Only the hinge2 kind can arrive here, since the first switch returned for unknown ones. It
    // takes just the anchor from the description.
    default: JointSetHinge2Anchor(joint, at.x, at.y, at.z); break;
    }
    JointSetActor(joint, owner.actor);
    return joint;
}

void wakeJointBodies(phJoint* joint)
{
    if (!joint)
        return;
    for (int i = 0; i < 2; i++) {
        // The bodies are read from the joint, so call this while they are still attached. A null
        // entry stands for the static world.
        phBody* body = JointGetBody(joint, i);
        if (!body)
            continue;
        // An awake body only has its sleep countdown restarted; a sleeping one is woken together
        // with its island.
        if (BodyIsEnabled(body))
            BodySetAutoDisableTimerToMax(body);
        else
            gPhysics->activateIsland(body);
    }
}
