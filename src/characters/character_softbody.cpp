// The character falling limp and getting up again, and the cloth it
// carries. The ragdoll is a soft body bound to the character's model: while
// it runs the character's body is locked and the actor follows the ragdoll's
// root; once the ragdoll rests (or stalls, or has lain on a moving platform
// long enough) a living character turns to the ragdoll's heading, stands on
// the floor under its root bone and blends from the ragdoll's pose back into
// its get-up animation. Fast bodies striking the ragdoll hurt the character.
#include <new>
#include <string.h>

#include "actorbase/damage_info.h"
#include "actorbase/physics_owner.h"
#include "actors/platform.h"
#include "animation/bonesim.h"
#include "characters/character.h"
#include "collision/collision_info.h"
#include "core/io/file_path_manip.h"
#include "core/math/mathutil.h"
#include "core/math/quat.h"
#include "core/memory/gtfo.h"
#include "framework/entity_class.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/joint.h"
#include "physics/core/velocity.h"
#include "physics/world/soft_body.h"
#include "world/portal_set.h"

namespace {

// How often a ragdoll that may give up is checked for having stalled.
const float kRestCheckTime = 0.5f;
// A ragdoll whose actor moved less than this (squared) between two checks
// has stalled.
const float kStallDistanceSq = 1.0f;
// A ragdoll lying on a moving platform longer than this gets up anyway.
const float kPlatformGetUpTime = 1.0f;
const float kGetUpTweenTime = 0.3f;
// The floor a character gets up on lies at most this far below its root.
const float kGetUpFloorProbe = 3.0f;
// Hits on the ragdoll kill outright.
const float kRagdollDamageStrength = 99999.9f;
const int kRagdollDamageType = 1;
// The striking body's velocity is weighed this many times against the
// ragdoll's hurt speed.
const float kStrikeScale = 6.0f;

CVector bodyVelocity(phBody* body)
{
    if (!body)
        return CVector(0.0f, 0.0f, 0.0f);
    const float* v = BodyGetLinearVel(body);
    return CVector(v[0], v[1], v[2]);
}

bool isKind(CActor* actor, const CEntityClassType& type)
{
    return actor && CEntity::cast(actor, type.getNameHash()) != nullptr;
}

} // namespace

bool CCharacter::setupSoftBody(String& error, CStrList&)
{
    if (!softBody) {
        softBody = new (std::nothrow) CSoftBodySim;
        if (!softBody)
            GTFO("CCharacter::setup - Out of memory allocating soft body sim");
    }
    softBody->reset();
    char name[CDeformableModelInstance::kModelNameSize + 8];
    strncpy(name, modelInstance.getModelName(), sizeof name - 5);
    name[sizeof name - 5] = 0;
    removeLeadingDirectory(name, kSoftBodySimDirectory);
    changeExtension(name, ".sbs");
    if (!softBody->load(name, error))
        return false;
    if (!softBody->setup(&modelInstance, error, nullptr, nullptr))
        return false;
    softBody->setNotifyContactCallback(notifySBSContactFunc, static_cast<void*>(this));
    softBody->setOwner(ActorAsOwner(this));
    return true;
}

void CCharacter::startSoftBodySim(CVector* impulseVelocity, CVector* impulsePoint, int)
{
    if (!softBody)
        return;
    softBody->startSBS(ActorAsOwner(this), &modelInstance, &pos, &dirMat, impulseVelocity, impulsePoint, 0);
    const CVector to = pos + dirMat.xformB2I(softBody->getDelta());
    setPos(&to, nullptr);
    restCheckPosition = pos;
    restCheckTimer = kRestCheckTime;
    ragdollAttackId = SDamageInfo::getNextAttackId();
    ragdollDamageStrength = kRagdollDamageStrength;
    ragdollDamageType = kRagdollDamageType;
    CVector unused(0.0f, 0.0f, 0.0f);
    softBody->process(0.0f, &modelInstance, &unused, &pos, &dirMat, 0, 0);
    ragdollStartRequest = false;
    ragdollRequestVelocity = CVector(0.0f, 0.0f, 0.0f);
    ragdollHitCooldown = kRagdollHitCooldown;
    modelInstance.clearChannels(false);
    onSoftBodySimStart();
}

void CCharacter::onSoftBodySimStart()
{
    setPhysicsMode(ePhysicsModeLocked);
}

void CCharacter::onSoftBodySimStop()
{
    setPhysicsMode(ePhysicsModeSimulated);
    ragdollStopValue = 0.0f;
}

void CCharacter::processSoftBodySim(float dt)
{
    if (!softBody)
        return;
    // Other characters walk through a ragdoll.
    disableCharacterCollision(true);
    const int animated = ragdollAnimateTime > 0.0f ? 1 : 0;
    if (animated)
        advanceAnimation(dt);
    CVector unused(0.0f, 0.0f, 0.0f);
    softBody->process(dt, &modelInstance, &unused, &pos, &dirMat, animated, 0);
    if (!softBody->isSBSActive())
        return;
    const CVector to = pos + dirMat.xformB2I(softBody->getDelta());
    setPos(&to, nullptr);
    if (getDeadState() != 0)
        ragdollHappened = 1;

    bool stalled = false;
    if (earlyOutFromSoftBodySim() && restCheckTimer <= 0.0f) {
        if ((pos - restCheckPosition).lengthSq() < kStallDistanceSq) {
            stalled = true;
        } else {
            restCheckPosition = pos;
            restCheckTimer = kRestCheckTime;
        }
    }
    const bool settled = timeOnPlatform > kPlatformGetUpTime || softBody->isSBSAtRest() || softBody->isSBSNearRest();
    if (!stalled && (getDeadState() != 0 || softBody->isTweeningActive() || !settled))
        return;

    float frame = 0.0f;
    const int animation = getGetupFromSoftbodyAni(frame);
    setAnimation(animation, frame, 0.0f, 0);
    CEulerAngles angles = orient;
    angles.heading = softBody->tweenToAnimation(animation, frame, kGetUpTweenTime);
    if (getGetupFromSoftbodyDir() == 1)
        angles.heading += kPi;
    angles.heading = wrapPi(angles.heading);

    const CVector root = pos + dirMat.xformB2I(modelInstance.getBoneOrgInBodySpace(0));
    CCollisionInfo query;
    query.setDefaults();
    query.queryingActor = this;
    query.ignoreAllActors();
    query.setupRay(root, root - CVector(0.0f, kGetUpFloorProbe, 0.0f));
    if (gPortalSet && gPortalSet->collisionDetection(query)) {
        const CVector floor = query.getResult().point;
        setPosEulerAngles(&floor, &angles);
    } else {
        setPosEulerAngles(nullptr, &angles);
    }
    softBody->process(dt, &modelInstance, &unused, &pos, &dirMat, 0, 0);
    onSoftBodySimStop();
    if (stalled)
        softBody->stopSBS();
}

int CCharacter::getGetupFromSoftbodyAni(float& frame)
{
    frame = 0.0f;
    return 1;
}

int CCharacter::getGetupFromSoftbodyDir()
{
    if (!modelInstance.getSkeletonPtr() || modelInstance.getBoneCount() < 1)
        return 0;
    const CXForm root = quat2xform(modelInstance.getBoneOrientInParentBoneSpace(0));
    return root.getZAxis_L2P().y > 0.0f ? 1 : 0;
}

void CCharacter::notifySBSContactFunc(void* context, const phJointContactGroup* group)
{
    if (context)
        static_cast<CCharacter*>(context)->processSoftBodyCollisionCallBack(group);
}

void CCharacter::processSoftBodyCollisionCallBack(const phJointContactGroup* group)
{
    if (!group || !isSoftBodyActive() || ragdollHitCooldown > 0.0f)
        return;
    phGeom* geom1 = group->geom1;
    phGeom* geom2 = group->geom2;
    CActor* actor1 = geom1 ? GeomGetActor(geom1) : nullptr;
    CActor* actor2 = geom2 ? GeomGetActor(geom2) : nullptr;
    ragdollOnPlatform = (isKind(actor1, CPlatform::classType) && isKind(actor2, CCharacter::classType)) ||
                        (isKind(actor2, CPlatform::classType) && isKind(actor1, CCharacter::classType));
    const bool mineFirst = actor1 == this;
    if (!mineFirst && actor2 != this)
        return;
    phGeom* mine = mineFirst ? geom1 : geom2;
    phGeom* other = mineFirst ? geom2 : geom1;
    CActor* striker = mineFirst ? actor2 : actor1;
    const CVector ragdollVelocity = bodyVelocity(mine ? GeomGetBody(mine) : nullptr);
    const CVector strikeVelocity = bodyVelocity(other ? GeomGetBody(other) : nullptr);
    const phJointContact* contacts = contactGroupJoints(group);
    const int count = group->jointCount;

    if (actor1 != actor2) {
        for (int i = 0; i < count; i++) {
            const float* n = contacts[i].contact.geom.normal;
            CVector normal(n[0], n[1], n[2]);
            if (!mineFirst)
                normal = -normal;
            if (normal * ragdollVelocity > 0.0f)
                continue;
            const float* p = contacts[i].contact.geom.position;
            lastRagdollImpact = true;
            lastRagdollImpactPoint = CVector(p[0], p[1], p[2]);
            lastRagdollImpactNormal = normal;
            lastRagdollImpactVelocity = ragdollVelocity;
        }
    }

    if ((strikeVelocity * kStrikeScale).length() <= ragdollHurtSpeed)
        return;
    for (int i = 0; i < count; i++) {
        const float* p = contacts[i].contact.geom.position;
        SDamageInfo damage;
        damage.reset();
        damage.attackId = ragdollAttackId;
        damage.damageType = (EDamageType)ragdollDamageType;
        damage.strength = ragdollDamageStrength;
        damage.wSourceOfDamage = getFocusPoint();
        // The striking actor deals the blow: a character refuses damage it
        // dealt itself, so naming this character would make every hit on
        // the ragdoll harmless (and its own bones knocking together stay so).
        damage.whoFired = HActor(striker);
        damage.notify.result.point = CVector(p[0], p[1], p[2]);
        getHurt(damage);
    }
}

void CCharacter::processClothSim(float dt)
{
    const int fidelity = getClothFidelity();
    if (fidelity == 0 || !clothSim)
        return;
    clothSim->pump();
    const CVector move = dirMat.xformI2B(pos - previousPosition);
    CVector stepMove = move;
    switch (fidelity) {
    case 1:
        clothSim->process(dt, &modelInstance, &stepMove, &pos, &dirMat, 1);
        break;
    case 2:
        // Two half steps, each with the whole move.
        clothSim->process(dt * 0.5f, &modelInstance, &stepMove, &pos, &dirMat, 1);
        stepMove = move;
        clothSim->process(dt * 0.5f, &modelInstance, &stepMove, &pos, &dirMat, 1);
        break;
    case 3:
        clothSim->process(dt, 2, &modelInstance, &stepMove, &pos, &dirMat, 1);
        break;
    default:
        GTFO("CCharacter::processClothSim - Don't know how to handle cloth sim");
    }
}
