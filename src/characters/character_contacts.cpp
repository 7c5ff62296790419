// What a character answers to other parties' collision queries, whether two
// characters collide at all (and the list of those it lets pass while they
// still overlap), and the physics contacts of its main geom: the floor
// flags, the conveyor belts and moving platforms that carry it, and hard
// hits reported as damage.
#include <math.h>

#include "actorbase/physics_owner.h"
#include "actors/conbelt.h"
#include "actors/platform.h"
#include "characters/character.h"
#include "collision/collision_info.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "gamebase/gamebase.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/joint.h"
#include "physics/core/velocity.h"

namespace {

const int kDeadStateGone = 2;
const float kHardHitSpeedSq = 16.0f;     // a relative speed of 4 reports a hit
const float kBeltFacing = 0.8f;          // a contact this close to the belt's up is on its top
const float kFloorNormalY = 0.5f;        // steeper than 60 degrees is no floor
const float kOverlapSlack = 1.0f;

// Raw purpose numbers of queries that pass through characters altogether.
bool purposeNeverHits(int purpose) { return purpose == 1 || purpose == 4 || purpose == 12; }
bool purposeSeesTheDead(int purpose) { return purpose == 7 || purpose == 2 || purpose == 5; }

// Query shapes tested against the posed model itself. Moving spheres and capsules use the
// character's own capsule or cylinder, and what remains uses the bounding box.
bool testsSkinnedModel(int type)
{
    switch (type) {
    case eCollisionPrimitiveRay:
    case eCollisionPrimitiveSphere:
    case eCollisionPrimitiveStaticMesh:
    case eCollisionPrimitiveMesh:
    case eCollisionPrimitiveReserved12:
    case eCollisionPrimitiveMeshPhys:
    case eCollisionPrimitiveReserved24:
        return true;
    default:
        return false;
    }
}

CCharacter* asCharacter(CActor* actor)
{
    if (!actor || !actor->isOfTypeHash(CCharacter::classType.getNameHash()))
        return nullptr;
    return static_cast<CCharacter*>(actor);
}

// A geom without a body counts as standing still, so the relative speed against it is the other
// side's own.
CVector velocityOf(phGeom* geom)
{
    phBody* body = geom ? GeomGetBody(geom) : nullptr;
    if (!body)
        return CVector(0.0f, 0.0f, 0.0f);
    const float* v = BodyGetLastLinearVel(body);
    return CVector(v[0], v[1], v[2]);
}

} // namespace

// Purposes are sorted out before any geometry is tested. A character whose dead state is not 0
// answers only to the purposes listed in purposeSeesTheDead().
bool CCharacter::collideWithMe(CCollisionInfo& query)
{
    const int purpose = query.purpose;
    if (purposeNeverHits(purpose))
        return false;
    if (!purposeSeesTheDead(purpose) && getDeadState() != 0)
        return false;
    if (purpose == 10)
        return false;
    // Filled in only when the query brings no ground type of its own. It is set back to 0 below,
    // on a hit and on a miss alike.
    if (query.context.groundType <= 0)
        query.context.groundType = kCharacterGroundType;
    bool hit;
    const int type = query.getPrimitiveType();
    if (testsSkinnedModel(type)) {
        hit = collideWithMySkeletalModel(query, modelInstance);
    } else if (type == eCollisionPrimitiveMovingSphere || type == eCollisionPrimitiveCapsule) {
        CCharacter* asking = asCharacter(actorOf(query.queryingActor));
        // Only a query made by another character can be refused here; with no asking actor, or one
        // of another type, the shape is always tested.
        hit = asking && !shouldCollideWithCharacter(asking) ? false : collideWithMyGeomShape(query);
    } else {
        hit = collideWithMyBoundingBox(query);
    }
    query.context.groundType = 0;
    return hit;
}

bool CCharacter::collideWithMyGeomShape(CCollisionInfo& query)
{
    CVector bottom, top;
    float radius;
    if (shapeKind == kShapeCylinder) {
        getCylinder(&bottom, &top, &radius);
        return query.intersectCylinder(bottom, top, radius);
    }
    getCapsule(&bottom, &top, &radius);
    return query.intersectCapsule(bottom, top, radius);
}

// The answer is the same whichever side asks: suspension or an ignore entry on either one lets
// both pass.
bool CCharacter::shouldCollideWithCharacter(CCharacter* other)
{
    if (!other)
        return false;
    if (characterCollisionSuspended || other->characterCollisionSuspended)
        return false;
    for (int i = 0; i < ignoreCount; i++)
        if (ignoreList[i] == other)
            return false;
    for (int i = 0; i < other->ignoreCount; i++)
        if (other->ignoreList[i] == this)
            return false;
    return true;
}

// Treats both characters as upright cylinders standing on pos, with kOverlapSlack of tolerance in
// height and in reach. Two of radius 1 overlap up to 3 apart on the ground; with a height of 5,
// their feet may differ by up to 6.
bool CCharacter::isIntersectingCharacter(CCharacter* other)
{
    if (!other || other == this)
        return false;
    if (getDeadState() == kDeadStateGone || other->getDeadState() == kDeadStateGone)
        return false;
    const float y = pos.y, otherY = other->pos.y;
    if (otherY > y + capsuleHeight + kOverlapSlack || y > otherY + other->capsuleHeight + kOverlapSlack)
        return false;
    const float dx = other->pos.x - pos.x, dz = other->pos.z - pos.z;
    const float reach = capsuleRadius + other->capsuleRadius + kOverlapSlack;
    return dx * dx + dz * dz <= reach * reach;
}

// handleCollisionDetection() calls this each time it runs. Suspending empties the list, as nobody
// is tested anyway. On the change back, whoever overlaps at that moment is put on the list, so
// that two characters standing inside each other are not made to collide at once. While nothing
// changes the early return leaves the list alone.
void CCharacter::disableCharacterCollision(bool suspend)
{
    if (suspend) {
        ignoreCount = 0;
        characterCollisionSuspended = true;
        return;
    }
    if (!characterCollisionSuspended)
        return;
    characterCollisionSuspended = false;
    ignoreCount = 0;
    if (!gGameBase)
        return;
    // The slots are filled from the front: the first empty one ends the search. The character's
    // own slot needs no test here, since isIntersectingCharacter() turns itself away.
    for (int i = 0; i < gGameBase->characterSlotCount && i < CGameBase::kMaxCharacterProcessSlots; i++) {
        CCharacter* other = static_cast<CCharacter*>(gGameBase->characterSlots[i].character);
        if (!other)
            break;
        if (!isIntersectingCharacter(other))
            continue;
        bool listed = false;
        for (int j = 0; j < ignoreCount; j++)
            listed |= ignoreList[j] == other;
        if (listed)
            continue;
        // When the list is full, further overlapping characters are left off it, so this list does
        // not keep them from colliding.
        if (ignoreCount == kMaxIgnored) {
            debugPrintf("CHARACTER: **WARNING** Too many actors in temporary ignore collision list for character "
                        "'%s'.\n",
                        getName());
            continue;
        }
        ignoreList[ignoreCount++] = other;
    }
}

// The physics callback carries the character as a plain pointer; whoever registers it has to pass
// a CCharacter as context.
void CCharacter::notifyContactFunc(void* context, const phJointContactGroup* group)
{
    if (context)
        static_cast<CCharacter*>(context)->processNotifyContactCallBack(group);
}

// Handles one contact group in three steps: report a hard hit, take the push from a belt or
// platform, then set the floor flags. The platform state is reset first, even when there is no
// group.
void CCharacter::processNotifyContactCallBack(const phJointContactGroup* group)
{
    timeOnPlatform = 0.0f;
    ragdollOnPlatform = false;
    if (!group)
        return;
    const bool firstIsMine = group->geom1 && (int)GeomGetMaterial(group->geom1) == eGeomMaterialCharacter;
    phGeom* mine = firstIsMine ? group->geom1 : group->geom2;
    phGeom* other = firstIsMine ? group->geom2 : group->geom1;
    // Contact normals point into the first geom: towards me when I am it.
    const float sense = firstIsMine ? 1.0f : -1.0f;
    const phJointContact* contacts = contactGroupJoints(group);
    const int count = group->jointCount;

    // Squared lengths are compared: a relative speed of 4 gives 16 and is reported, 3.9 gives
    // 15.21 and is not.
    if ((velocityOf(mine) - velocityOf(other)).lengthSq() >= kHardHitSpeedSq)
        standardActorPhysContactNotify(this, group);

    CActor* otherActor = other ? GeomGetActor(other) : nullptr;
    if (other && (int)GeomGetMaterial(other) == eGeomMaterialConveyor) {
        if (!otherActor)
            GTFO("notifyContact - Material is conveyor but actor isn't");
        // Levels may give the conveyor material to other things: only a
        // belt pushes.
        CConbelt* belt = static_cast<CConbelt*>(CEntity::cast(otherActor, CConbelt::classType.getNameHash()));
        if (belt && belt->isEnabled()) {
            const CMatrix& m = belt->getDirMat();
            const CVector up = m.getBodyYAxisInInertialSpace();
            for (int i = 0; i < count; i++) {
                const float* n = contacts[i].contact.geom.normal;
                // With the belt as first geom the normal points into the belt, so a character on
                // top of a level belt has (0, -1, 0). Times up that is -1, and times a sense of -1
                // it is 1, above kBeltFacing. Contacts with the belt's sides fall short.
                if (CVector(n[0], n[1], n[2]) * up * sense <= kBeltFacing)
                    continue;
                CVector push;
                bool chosen = true;
                switch (belt->currentDirection) {
                case CConbelt::eDirectionForward: push = m.getBodyZAxisInInertialSpace(); break;
                case CConbelt::eDirectionBackward: push = -m.getBodyZAxisInInertialSpace(); break;
                case CConbelt::eDirectionLeft: push = -m.getBodyXAxisInInertialSpace(); break;
                case CConbelt::eDirectionRight: push = m.getBodyXAxisInInertialSpace(); break;
                default: chosen = false; break;
                }
                if (chosen) {
                    // Assigned, not added, and the loop ends after the first contact on top, so
                    // several contacts with one belt do not multiply the push.
                    pushVelocity = push * belt->movementSpeed;
                    if (body)
                        BodySetAutoDisableTimerToMax(body);
                }
                break;
            }
        }
    } else if (other && GeomGetBody(other) && otherActor &&
               CEntity::cast(otherActor, CPlatform::classType.getNameHash())) {
        // The character takes on the platform's velocity at its own position, so on a turning
        // platform it is also carried around, faster the farther out it stands. The heading
        // follows by the turn made in this frame: 0.5 radians a second over 0.04 seconds gives
        // 0.02.
        phBody* platformBody = GeomGetBody(other);
        const float t = gGameBase ? gGameBase->frameSeconds : 0.0f;
        platformHeadingChange = BodyGetAngularVel(platformBody)[1] * t;
        float v[3];
        BodyGetPointVel(platformBody, pos.x, pos.y, pos.z, v);
        pushVelocity = CVector(v[0], v[1], v[2]);
    }

    // The first contact whose normal points up enough, as seen from the character, decides which
    // flag is set. The flags are only raised here; clearing them is up to other code.
    for (int i = 0; i < count; i++) {
        if (contacts[i].contact.geom.normal[1] * sense <= kFloorNormalY)
            continue;
        if (other && GeomGetClass(other) == eGeomSet)
            touchingFloor = true;
        else
            onTopOfAnotherGeom = true;
        break;
    }
}
