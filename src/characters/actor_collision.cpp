// The actor's answers to collision queries and contacts: its box for the
// queries that actors answer with their boxes, impulses for the contacts
// that ask for one, and damage.

#include <string.h>

#include "characters/actor_base.h"
#include "characters/actor_hooks.h"
#include "characters/damage_info.h"
#include "collision/collision_info.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "physics/core/ph_body.h"
#include "physics/world/physics.h"

extern ProfileTag gTagCActor_collideWithMe;
extern ProfileTag gTagCActor_collideWithMyBoundingBox;

// The box test runs only when the query's purpose is kCollisionPurposeActorBoxes. The && stops
// before it for other purposes, so those queries get false and are not handed on.
bool CActorBase::collideWithMe(CCollisionInfo& query)
{
    PROFILE_ENTER(gTagCActor_collideWithMe);
    const bool hit = query.purpose == kCollisionPurposeActorBoxes && collideWithMyBoundingBox(query);
    PROFILE_EXIT(gTagCActor_collideWithMe);
    return hit;
}

bool CActorBase::collideWithMyBoundingBox(CCollisionInfo& query)
{
    PROFILE_ENTER(gTagCActor_collideWithMyBoundingBox);
    CCollisionInfo local;
    // The query is taken into the actor's own space, so localBox can be tested without rotating
    // it. After a hit, instanceRestore must get the same pos and dirMat to bring the result back;
    // after a miss it is skipped.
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
        if (!notes[i].respond)
            continue;
        CVector impulse;
        if (computeCollisionResponse(notes[i], &impulse))
            receiveImpulseForce(impulse, &notes[i].point);
    }
    // Each note goes on to the damage step, including those skipped above because respond is 0 or
    // because no impulse came out.
    return convertCollisionToDamage(count, notes);
}

// Divides the closing speed, scaled by 1 + restitution, by the sum of both inverse masses. With a
// zero normal, rel (0, 0, -4), restitution 0.5, own mass 2 and an immovable other side: normal is
// (0, 0, 1), approach 4 * 1.5 = 6, and 6 / 0.5 gives the impulse (0, 0, -12), along rel. On false,
// *impulse is left unwritten.
bool CActorBase::computeCollisionResponse(const SCollisionNotify& note, CVector* impulse)
{
    float invMass;
    if (phBody* body = getPhysBody(nullptr)) {
        SCollisionResult result;
        result.reset();
        result.point = note.point;
        result.normal = note.normal;
        invMass = computeInvEffectiveMass(body, result);
    } else {
        const float m = getMass();
        // getMass gives 0 when there is no body, and 1 / m needs a positive mass.
        if (m <= 0.0f)
            return false;
        invMass = 1.0f / m;
    }
    const CVector rel = note.otherVelocity - getPointVelocity(note.point);
    CVector normal;
    float approach;
    // A zero normal means the contact gave no direction, so the relative velocity supplies one.
    // Below 0.0001 there is no usable direction either, and the division by speed would blow up.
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
    // This also ends separating contacts, whose approach is negative. The limit applies after the
    // restitution factor, so at restitution 1 a closing speed of 0.025 already reaches it.
    if (approach < 0.05f)
        return false;
    *impulse = normal * -(approach / (note.otherInvEffectiveMass + invMass));
    return true;
}

// True says that the damage carried a contact asking for a response. It is also returned when
// there is no gActorOwner and nothing was queued.
bool CActorBase::convertDamageToCollision(SDamageInfo& damage)
{
    if (!damage.notify.respond)
        return false;
    if (gActorOwner)
        gActorOwner->queueCollisionNotify(damage.notify);
    return true;
}

bool CActorBase::getHurt(SDamageInfo& damage)
{
    // The frame size must equal the 8-byte block filled below, or the handler would be called with
    // arguments of another layout. The handler gets the address of the damage itself, not a copy.
    if (createStatus == kActorStatusEnabled && damageFilterEvent.getFrameSize() == 8) {
        u8 block[8];
        CScriptArgs args(block);
        args.setPointer(0, this);
        args.setPointer(1, &damage);
        damageFilterEvent.call(block, sizeof block, nullptr);
    }
    return true;
}

float CActorBase::getMass()
{
    if (phBody* body = getPhysBody(nullptr)) {
        Mass mass;
        BodyGetMass(body, &mass);
        return mass.mass;
    }
    return 0.0f;
}

void CActorBase::standardActorPhysContactNotify(void* owner, const phJointContactGroup* group)
{
    if (!group)
        return;
    // The owner's side is found by userData. If both geoms carry the owner, the first one counts
    // as mine; if neither does, nothing is queued.
    int mine;
    if (group->geom[0] && group->geom[0]->userData == owner)
        mine = 0;
    else if (group->geom[1] && group->geom[1]->userData == owner)
        mine = 1;
    else
        return;
    phGeom* myGeom = group->geom[mine];
    phGeom* theirGeom = group->geom[1 - mine];
    phBody* theirBody = theirGeom ? theirGeom->body : nullptr;
    // The count is capped at the array's size so that the loop cannot read past contacts.
    const int count = group->contactCount < phJointContactGroup::kMaxContacts ? group->contactCount
                                                                                : (int)phJointContactGroup::kMaxContacts;
    for (int i = 0; i < count; i++) {
        const phContact& contact = group->contacts[i];
        SCollisionNotify note;
        note.reset();
        note.actor = GeomGetActor(myGeom);
        note.geom = myGeom;
        note.point = CVector(contact.pos[0], contact.pos[1], contact.pos[2]);
        note.otherActor = GeomGetActor(theirGeom);
        if (theirBody) {
            float v[3];
            BodyGetLastPointVel(theirBody, contact.pos[0], contact.pos[1], contact.pos[2], v);
            note.otherVelocity = CVector(v[0], v[1], v[2]);
        } else {
            note.otherVelocity = CVector(0.0f, 0.0f, 0.0f);
        }
        // The contact's normal points from the first geom to the second;
        // seen from my side it points at me.
        note.normal = CVector(contact.normal[0], contact.normal[1], contact.normal[2]);
        if (mine == 0)
            note.normal = -note.normal;
        if (theirBody) {
            SCollisionResult result;
            result.reset();
            result.point = note.point;
            result.normal = note.normal;
            note.otherInvEffectiveMass = computeInvEffectiveMass(theirBody, result);
        } else {
            // An inverse mass of 0 makes the other side immovable: in computeCollisionResponse
            // only the actor's own inverse mass is then left in the divisor.
            note.otherInvEffectiveMass = 0.0f;
        }
        note.flag = 1;
        // With respond 0, collisionNotify makes no impulse from this note and passes it to the
        // damage step only.
        note.respond = 0;
        if (gActorOwner)
            gActorOwner->queueCollisionNotify(note);
    }
}

// ---- The actors a collision query ignores (collision/collision_info.h) --------------------------

void CCollisionInfo::ignoreActor(CActor* actor)
{
    // isActorIgnored is also true for an actor covered by ignoredTypes or by a negative count, so
    // such an actor takes up no slot in the list.
    if (!actor || !(static_cast<CActorBase*>(actor)->flags & kActorFlag_Collides) || isActorIgnored(actor))
        return;
    if (ignoreCount >= kMaxIgnoredActors)
        GTFO("CCollisionInfo::ignoreActor - too many!");
    ignoredActors[ignoreCount++] = actor;
}

bool CCollisionInfo::isActorIgnored(CActor* actor) const
{
    // A negative count means that every actor is ignored, whatever the list holds.
    if (ignoreCount < 0)
        return true;
    for (int i = 0; i < ignoreCount; i++)
        if (ignoredActors[i] == actor)
            return true;
    // The actor is dereferenced only here, when a type filter is set. ignoreActor therefore tests
    // for null before it calls this.
    return ignoredTypes[0] && static_cast<CActorBase*>(actor)->isOfType(ignoredTypes);
}
