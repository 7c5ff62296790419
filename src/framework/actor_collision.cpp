// The actor's answers to collision queries and contacts: its box for the
// queries that actors answer with their boxes, impulses for the contacts
// that ask for one, and damage.

#include <string.h>

#include "collision/collision_info.h"
#include "core/memory/profile.h"
#include "framework/actor_base.h"
#include "framework/damage_info.h"
#include "framework/gamebase.h"
#include "physics/core/ph_body.h"
#include "physics/world/physics.h"

extern ProfileTag gTagCActor_collideWithMe;
extern ProfileTag gTagCActor_collideWithMyBoundingBox;

bool CActorBase::collideWithMe(CCollisionInfo& query)
{
    PROFILE_ENTER(gTagCActor_collideWithMe);
    // The box test runs only for queries of the actor-box kind; for other kinds the answer here is
    // no hit.
    const bool hit = query.queryKind == CCollisionInfo::kQueryKindActorBoxes && collideWithMyBoundingBox(query);
    PROFILE_EXIT(gTagCActor_collideWithMe);
    return hit;
}

bool CActorBase::collideWithMyBoundingBox(CCollisionInfo& query)
{
    PROFILE_ENTER(gTagCActor_collideWithMyBoundingBox);
    // The query is carried into the actor's own frame, where localBox can be tested directly. Only
    // a hit is carried back to the caller's query.
    CCollisionInfo local;
    query.instance(pos, dirMat, &local);
    const bool hit = local.intersectBox(localBox);
    if (hit)
        query.instanceRestore(pos, dirMat, local);
    PROFILE_EXIT(gTagCActor_collideWithMyBoundingBox);
    return hit;
}

int CActorBase::collisionNotify(int count, SCollisionNotify* notes)
{
    for (int i = 0; i < count; i++) {
        // A contact that asks for no response gets no impulse, but still counts in the damage
        // conversion below.
        if (!notes[i].respond)
            continue;
        CVector impulse;
        if (computeCollisionResponse(notes[i], &impulse))
            receiveImpulseForce(impulse, &notes[i].point);
    }
    return convertCollisionToDamage(count, notes);
}

// Finds the impulse that a contact gives this actor: closing speed, scaled by 1 + restitution,
// over the sum of both inverse masses. Example without a normal: the other side moves at (4, 0, 0)
// relative to the actor, so normal is (-1, 0, 0) and approach 4; restitution 0.5 makes it 6, and
// inverse masses of 0.5 each give an impulse of 6 along +x.
bool CActorBase::computeCollisionResponse(const SCollisionNotify& note, CVector* impulse)
{
    float invMass;
    if (phBody* body = getPhysBody(nullptr)) {
        SCollisionResult result;
        memset(&result, 0, sizeof result);
        result.point = note.point;
        result.normal = note.normal;
        invMass = computeInvEffectiveMass(body, result);
    } else {
        const float m = getMass();
        // Without a body, getMass answers 0 unless overridden; such an actor takes no impulse, and
        // the division below is avoided.
        if (m <= 0.0f)
            return false;
        invMass = 1.0f / m;
    }
    const CVector rel = note.otherVelocity - getPointVelocity(note.point);
    CVector normal;
    float approach;
    if (note.normal.x == 0.0f && note.normal.y == 0.0f && note.normal.z == 0.0f) {
        const float speed = rel.length();
        if (speed < 0.0001f)
            return false;
        normal = -rel / speed;
        approach = speed;
    } else {
        normal = note.normal;
        approach = -(rel * normal);
    }
    approach *= 1.0f + note.restitution;
    // Also drops contacts whose sides are moving apart, as their approach is negative.
    if (approach < 0.05f)
        return false;
    *impulse = normal * -(approach / (note.otherInvEffectiveMass + invMass));
    return true;
}

bool CActorBase::convertDamageToCollision(SDamageInfo& damage)
{
    if (!damage.notify.respond)
        return false;
    if (gGameBase)
        gGameBase->queueCollisionNotify(damage.notify);
    return true;
}

bool CActorBase::getHurt(SDamageInfo&)
{
    // An enabled actor's damage filter command is called here with {this
    // actor, the damage} once script events can be called.
    return true;
}

// The mass comes from the physics body; 0 means there is none, which computeCollisionResponse
// takes as no response.
float CActorBase::getMass()
{
    if (phBody* body = getPhysBody(nullptr)) {
        Mass mass;
        BodyGetMass(body, &mass);
        return mass.mass;
    }
    return 0.0f;
}
