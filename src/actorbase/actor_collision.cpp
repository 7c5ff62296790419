// The actor's answers to collision queries and contacts: its box for the
// queries that actors answer with their boxes, impulses for the contacts
// that ask for one, and damage.

#include <string.h>

#include "actorbase/actor_base.h"
#include "actorbase/actor_hooks.h"
#include "actorbase/damage_info.h"
#include "actorbase/physics_owner.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "collision/collision_info.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/joint.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "render/resources/model.h"
#include "render/resources/model_instance.h"

// Turns collision queries, contact notes and damage into answers for one actor. Query methods move
// the query into the actor's, a part's or the model's frame, test it there and write back only on
// a hit; the skeletal method's triangle branch tests in the world instead. Contacts from the
// physics become notes queued with gActorOwner. collisionNotify takes such notes, applies an
// impulse for those that ask for one and then passes the whole batch on for damage. Every
// PROFILE_ENTER needs its PROFILE_EXIT before each return.
extern ProfileTag gTagCActor_collideWithMe;
extern ProfileTag gTagCActor_collideWithMyBoundingBox;
extern ProfileTag gTagCActor_collideWithMySkeletalModel;
extern ProfileTag gTagCActor_collideWithMyCollisionMeshes;

// Only queries whose purpose is kCollisionPurposeActorBoxes can hit here. Any other purpose
// returns false without touching the query, so meshes and skeletal models need their own calls.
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
    // In the actor's own frame localBox is aligned to the axes, so one plain box test is enough
    // however the actor is turned. On a miss nothing is copied back from local.
    query.instance(pos, dirMat, &local);
    const bool hit = local.intersectBox(localBox);
    if (hit)
        query.instanceRestore(pos, dirMat, local);
    PROFILE_EXIT(gTagCActor_collideWithMyBoundingBox);
    return hit;
}

// The twelve triangles of a box's faces, by corner index (bit 0 max x, bit 1
// max y, bit 2 max z), each wound to face out.
static const u8 kBoxFaceTris[12][3] = { { 0, 4, 6 }, { 0, 6, 2 }, { 1, 3, 7 }, { 1, 7, 5 }, { 0, 1, 5 }, { 0, 5, 4 },
                                        { 2, 6, 7 }, { 2, 7, 3 }, { 0, 2, 3 }, { 0, 3, 1 }, { 4, 5, 7 }, { 4, 7, 6 } };

bool CActorBase::collideWithMySkeletalModel(CCollisionInfo& query, CDeformableModelInstance& model)
{
    PROFILE_ENTER(gTagCActor_collideWithMySkeletalModel);
    CCollisionInfo local;
    query.instance(pos, dirMat, &local);
    bool hit = false;
    const CDeformableModel* m = model.getModelPtr();
    // The box of the whole model is a cheap first test that spares the work per part. This early
    // return has to close the profile section itself.
    if (!m || local.trivialRejectBox(model.getGoodBoundingBox())) {
        PROFILE_EXIT(gTagCActor_collideWithMySkeletalModel);
        return false;
    }
    if (local.getPrimitiveType() == eCollisionPrimitiveRay) {
        // Rays and spheres meet the parts' boxes in the model's own frame.
        const SCollisionRay& ray = local.getRay();
        const float t = model.approxRayTrace(&ray.start, &ray.delta);
        // t is a fraction of the ray: with a delta 10 long, 0.3 is a hit 3 from the start. Values
        // outside 0 to 1 count as a miss, as does a hit farther than the one local already holds.
        if (t >= 0.0f && t <= 1.0f && t <= local.t) {
            local.updateIntersectT(t);
            SCollisionResult* r = local.nextResult();
            // The whole context is copied first and partIndex set afterwards; the other way round
            // the copy would overwrite the part. The normal and the part come from statics of
            // CDeformableModel, so they must be read before another trace runs.
            r->context = local.context;
            r->point = ray.start + ray.delta * t;
            r->normal = CDeformableModel::intersectionNormal;
            r->context.partIndex = CDeformableModel::intersectedPart;
            query.instanceRestore(pos, dirMat, local);
            hit = true;
        }
    } else if (local.getPrimitiveType() == eCollisionPrimitiveSphere) {
        const SCollisionSphere& sphere = local.getSphere();
        CVector closest;
        const float d = model.approxFindDistanceToPoint(sphere.centre, &closest);
        // The distance is measured in radii: for radius 2 and a closest point 0.5 from the centre,
        // t is 0.25, and 1 means just touching. A sphere of radius zero would divide by zero, so
        // it gets 0 when its centre is at distance 0 or less, and otherwise 2, which the test
        // below rejects.
        const float t = sphere.radius > 0.0f ? d / sphere.radius : (d > 0.0f ? 2.0f : 0.0f);
        if (t < local.t && t <= 1.0f) {
            local.updateIntersectT(t);
            SCollisionResult* r = local.nextResult();
            r->context = local.context;
            r->point = closest;
            r->context.partIndex = CDeformableModel::intersectedPart;
            query.instanceRestore(pos, dirMat, local);
            hit = true;
        }
    } else {
        // Everything else against the parts' boxes as triangles in the world.
        CXForm toWorld;
        toWorld.identity();
        toWorld.setupLocalToParent(pos, dirMat);
        const int parts = m->getPartCount();
        for (int k = 0; k < parts; k++) {
            const CDeformableModel::SPart& part = m->part(k);
            // Switched-off parts can't be hit. The bone number is checked against the instance's
            // bone count before it is used to fetch a matrix, so a part without a valid bone is
            // skipped.
            if (!model.getPartStatus(k) || part.bone < 0 || part.bone >= model.getBoneCount())
                continue;
            CXForm canonical;
            model.getBoneCanonicalToBodyMatrix(part.bone, &canonical);
            // Transforms apply from left to right: first the bone's canonical frame to the body,
            // then the body to the world. Swapping the factors would turn the part about the wrong
            // origin.
            const CXForm partToWorld = canonical * toWorld;
            CVector corners[8];
            for (int c = 0; c < 8; c++)
                corners[c] = part.box.corner(c) * partToWorld;
            // The part number rides in query's context while this part's triangles are tested, and
            // goes back to -1 afterwards so that later tests with the same query don't inherit it.
            query.context.partIndex = k;
            for (const u8* tri : kBoxFaceTris) {
                SCollisionTri t;
                t.v0 = corners[tri[0]];
                t.v1 = corners[tri[1]];
                t.v2 = corners[tri[2]];
                t.flags = 63;
                t.computeNormal();
                // A box that is flat along one axis has side faces without area, and their
                // triangles have no usable normal. They are left out here; the remaining faces can
                // still be hit.
                if (t.normal().lengthSq() > 1.1920929e-07f && query.intersectTriangle(t))
                    hit = true;
            }
            query.context.partIndex = -1;
        }
    }
    PROFILE_EXIT(gTagCActor_collideWithMySkeletalModel);
    return hit;
}

bool CActorBase::collideWithMyModelCollisionMeshes(CCollisionInfo& query, const CModelInstance& model)
{
    PROFILE_ENTER(gTagCActor_collideWithMyCollisionMeshes);
    CCollisionInfo local;
    query.instance(pos, dirMat, &local);
    bool hit = false;
    // The model pointer is asked for only when the instance is cached; without a model the method
    // reports no hit.
    const CModel* m = model.isCached() ? model.getModelPtr() : nullptr;
    if (m && !local.trivialRejectBox(localBox)) {
        CXForm actorToWorld;
        actorToWorld.setupLocalToParent(pos, dirMat);
        const int first = m->parts.n();
        // Collision parts are numbered after the ordinary ones, and part status, matrix and mesh
        // are looked up by that joint number. With 5 parts and 2 collision parts, k runs over 5
        // and 6.
        for (int k = first; k < first + m->collisionPartCount; k++) {
            if (!model.getPartStatus(k))
                continue;
            const CXForm partToWorld = m->getPartToWorldMatrix(k, model.getCurrentFrame()) * actorToWorld;
            CMatrix rotation;
            partToWorld.extractDirMatrix_L2P(&rotation);
            const CVector origin = partToWorld.extractTrans();
            CCollisionInfo part;
            // local served only for the box test above. Each mesh gets a fresh instance of query
            // in its own frame, which follows the part's pose at the current frame, and
            // instanceRestore must be given the same origin and rotation.
            query.instance(origin, rotation, &part);
            part.context.partIndex = k;
            query.context.partIndex = k;
            const bool partHit = intersectCollisionMesh(part, m->getCollisionPart(k));
            if (partHit)
                query.instanceRestore(origin, rotation, part);
            query.context.partIndex = -1;
            hit = hit || partHit;
            // query's partIndex is already back at -1 here, so leaving the loop early does not
            // leave a part number behind.
            if (partHit && query.stopAtFirstHit)
                break;
        }
    }
    PROFILE_EXIT(gTagCActor_collideWithMyCollisionMeshes);
    return hit;
}

// Impulses are applied one note at a time, so a later note sees the velocity that earlier ones
// have left. Notes without respond get no impulse but still reach convertCollisionToDamage, whose
// result is returned.
int CActorBase::collisionNotify(int count, SCollisionNotify* notes)
{
    for (int i = 0; i < count; i++) {
        if (!notes[i].respond)
            continue;
        CVector impulse;
        if (computeCollisionResponse(notes[i], &impulse))
            receiveImpulseForce(impulse, &notes[i].result.point);
    }
    return convertCollisionToDamage(count, notes);
}

// Works out the impulse on this actor along the contact normal, which points from it towards the
// other side. False means no impulse, and then the output is not written.
bool CActorBase::computeCollisionResponse(const SCollisionNotify& note, CVector* impulse)
{
    float invMass;
    if (phBody* body = getPhysBody(nullptr)) {
        invMass = computeInvEffectiveMass(body, note.result);
    } else {
        const float m = getMass();
        // CActorBase::getMass gives 0 without a body, so its own answer ends here; this also keeps
        // the division below from a zero mass.
        if (m <= 0.0f)
            return false;
        invMass = 1.0f / m;
    }
    const CVector rel = note.otherVelocity - getPointVelocity(note.result.point);
    const CVector& noteNormal = note.result.normal;
    CVector normal;
    float approach;
    // A note with a zero normal has no contact direction, so the direction of the relative motion
    // takes its place. Speeds under 0.0001 are refused before the division by speed.
    if (noteNormal.x == 0.0f && noteNormal.y == 0.0f && noteNormal.z == 0.0f) {
        const float speed = rel.length();
        if (speed < 0.0001f)
            return false;
        normal = -rel / speed;
        approach = speed;
    } else {
        normal = noteNormal;
        approach = -(rel * normal);
    }
    approach *= 1.0f + note.restitution;
    // Sides that move apart have a negative approach and leave here too. Example: the other side
    // comes at 2 against a resting actor of mass 2, restitution is 0.5 and the other's inverse
    // mass is 0. The approach is 3, the impulse 3 / 0.5 = 6 away from the other side, and the
    // actor leaves at 3.
    if (approach < 0.05f)
        return false;
    *impulse = normal * -(approach / (note.otherInvEffectiveMass + invMass));
    return true;
}

bool CActorBase::convertDamageToCollision(SDamageInfo& damage)
{
    if (!damage.notify.respond)
        return false;
    // The note is queued rather than answered at once; true tells the caller that it was handed
    // on.
    gActorOwner->queueCollisionNotify(damage.notify);
    return true;
}

bool CActorBase::getHurt(SDamageInfo& damage)
{
    // The script handler runs only for an enabled actor and only when its frame is exactly the 8
    // bytes of block, which hold the actor in slot 0 and the damage in slot 1. The result is true
    // either way.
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
    // My side is the geom whose notification context I am.
    int mine;
    if (group->geom1 && group->geom1->notifyContext == owner)
        mine = 0;
    else if (group->geom2 && group->geom2->notifyContext == owner)
        mine = 1;
    else
        return;
    phGeom* myGeom = mine == 0 ? group->geom1 : group->geom2;
    phGeom* theirGeom = mine == 0 ? group->geom2 : group->geom1;
    phBody* theirBody = theirGeom ? theirGeom->body : nullptr;
    const phJointContact* joints = contactGroupJoints(group);
    for (int i = 0; i < group->jointCount; i++) {
        const ContactGeom& contact = joints[i].contact.geom;
        SCollisionNotify note;
        note.reset();
        note.result.context.actor = GeomGetActor(myGeom);
        note.result.context.geom = myGeom;
        note.result.point = CVector(contact.position[0], contact.position[1], contact.position[2]);
        note.other.actor = GeomGetActor(theirGeom);
        // A side without a body counts as fixed: zero velocity here and zero inverse mass below,
        // as if infinitely heavy.
        if (theirBody) {
            float v[3];
            BodyGetLastPointVel(theirBody, contact.position[0], contact.position[1], contact.position[2], v);
            note.otherVelocity = CVector(v[0], v[1], v[2]);
        } else {
            note.otherVelocity = CVector(0.0f, 0.0f, 0.0f);
        }
        // The contact's normal points from the second geom into the first;
        // the note's points from me towards the other side.
        note.result.normal = CVector(contact.normal[0], contact.normal[1], contact.normal[2]);
        if (mine == 0)
            note.result.normal = -note.result.normal;
        // The effective mass is worked out from note.result, so point and normal must be final,
        // sign included, before this call.
        note.otherInvEffectiveMass = theirBody ? computeInvEffectiveMass(theirBody, note.result) : 0.0f;
        note.flag = true;
        // With respond off, collisionNotify adds no impulse of its own for a contact that already
        // has a joint in this group.
        note.respond = false;
        gActorOwner->queueCollisionNotify(note);
    }
}
