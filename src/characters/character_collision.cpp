// The character moving itself through the level: each frame's displacement
// swept as a capsule against the level's collision, sliding along what it
// hits for a few bounces, climbing onto and sticking to the floor, falling
// with its own velocity, pushed out of what it still overlaps, and killed
// below the level's kill height. The floor under the character is found
// with a sphere swept down and cached until the character or the level
// around it moves.
#include <float.h>
#include <math.h>

#include "actors/box_actor.h"
#include "characters/character.h"
#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "framework/entity_class.h"
#include "gamebase/gamebase.h"
#include "physics/world/physics.h"
#include "world/portal_set.h"

namespace {

ProfileTag gTagCollisionDetection("CCharacter_collisionDetection");
ProfileTag gTagBumpAround("CCharacter_bumpAround");
ProfileTag gTagGetFloorHeight("CCharacter_getFloorHeight");

// The comparison is signed, so feet below the floor count as standing too.
const float kStandTolerance = 0.01f;     // feet this close to the floor stand on it
// Displacement components smaller than this are dropped before sweeping, and a vertical correction
// no larger than this is not swept.
const float kSmallMove = 0.001f;
const float kStickHeight = 3.0f;         // a floor this far below is stuck to
// A sweep fraction under this means the capsule was already in contact when the sweep began.
const float kTouching = 1e-6f;
const float kTouchPush = 0.005f;
const float kStopShort = 0.01f;
const float kSlideOvershoot = 1.01f;
const float kDisableBelowKill = 200.0f;
const float kFloorProbeLength = 30.0f;
const float kFloorProbeRadius = 0.9f;    // of the capsule's
const float kFloorProbeDrop = 1.1f;      // radii below the capsule's top
const int kPostureLying = 3;
const int kDeadStateDying = 2;

float frameTime() { return gGameBase ? gGameBase->frameSeconds : 0.0f; }

bool isFiniteVector(const CVector& v) { return isfinite(v.x) && isfinite(v.y) && isfinite(v.z); }

} // namespace

// Only the locked physics mode is measured against the floor; in the other modes the character
// counts as standing and no probe is made.
bool CCharacter::standsOnFloor()
{
    return physicsMode != ePhysicsModeLocked || pos.y - getFloorHeight() < kStandTolerance;
}

// Picks the displacement for this frame and hands it to collisionDetection(). On the floor, or
// when root motion is asked for, the animation's root translation is turned into world space and
// autonomyVector, already in world space, is added. In the air velocity is used instead; it is
// kept in body space, so it is turned the same way.
void CCharacter::handleCollisionDetection(float time, bool useRootMotion)
{
    disableCharacterCollision(shouldTurnoffCollision());
    const bool grounded = physicsMode != ePhysicsModeLocked || pos.y - getFloorHeight() < kStandTolerance;
    CVector d;
    if (grounded || useRootMotion) {
        d = dirMat.xformB2I(modelInstance.rootTranslation) + autonomyVector;
    } else {
        d = dirMat.xformB2I(velocity * time);
        modelInstance.rootTranslation = CVector(0.0f, 0.0f, 0.0f);
    }
    // The pending displacement is spent by this step either way.
    autonomyVector = CVector(0.0f, 0.0f, 0.0f);
    // autonomyVector has to be cleared before this call: when there is a body and the mode is not
    // locked, the call stores d back into it, and clearing afterwards would lose the move.
    collisionDetection(d);
}

void CCharacter::collisionDetection(CVector& displacement)
{
    if (body && physicsMode != ePhysicsModeLocked) {
        updateBodyForDisp(displacement);
        return;
    }
    if (!isFiniteVector(displacement))
        GTFO("CollisionDetection() is using invalid data for %s", getName());
    PROFILE_ENTER(gTagCollisionDetection);
    // With collision off the whole displacement is applied unswept, and the floor and kill height
    // code below is not reached.
    if (isCollisionDisabled()) {
        velocity = CVector(0.0f, 0.0f, 0.0f);
        const CVector to = pos + displacement;
        setPos(&to, nullptr);
        PROFILE_EXIT(gTagCollisionDetection);
        return;
    }
    CVector d = displacement;
    for (float* c : { &d.x, &d.y, &d.z })
        if (fabsf(*c) < kSmallMove)
            *c = 0.0f;

    bool grounded = false;
    // Standing and not moving up, the downward part is dropped. If nothing horizontal is left
    // either, the frame ends here without any sweep.
    if (d.y <= 0.0f && standsOnFloor()) {
        grounded = true;
        d.y = 0.0f;
        if (d.x == 0.0f && d.z == 0.0f) {
            velocity = CVector(0.0f, 0.0f, 0.0f);
            PROFILE_EXIT(gTagCollisionDetection);
            return;
        }
    }

    // Kept so that the fall velocity below can be taken from the distance really covered, not from
    // the one asked for.
    const CVector start = pos;
    float dy = d.y;
    if (d.x != 0.0f || d.z != 0.0f)
        bumpAround(CVector(d.x, 0.0f, d.z), 3);

    // Read after the horizontal sweep, so that it is the floor under the new position. The
    // vertical step is then fitted to it.
    const float floor = getFloorHeight();
    const float h = pos.y + dy - floor;
    CActor* host = getRestHost();
    // h is how far above the floor the feet would end. Below the floor they are lifted onto it. A
    // character that was standing follows the floor down by less than kStickHeight: with pos.y 10,
    // floor 8 and dy 0, h is 2 and dy becomes -2; with the floor at 6, h is 4 and dy stays 0, so
    // it walks off the edge. One resting on a valid actor is held to the floor likewise.
    if (h < 0.0f)
        dy = floor - pos.y;
    else if (grounded && h < kStickHeight)
        dy = floor - pos.y;
    else if (dy <= 0.0f && host && host->restOnActorValid && h < kStickHeight)
        dy = floor - pos.y;
    if (fabsf(dy) > kSmallMove)
        bumpAround(CVector(0.0f, dy, 0.0f), 3);

    if (noGravityFrame == 0 && !getRestHost() && !grounded && !standsOnFloor()) {
        // A frame of no time leaves the velocity as it was: dividing by it
        // would make the next move infinite.
        const float t = frameTime();
        // Only the vertical part survives, in body space. Because it comes from the distance
        // covered, a fall cut short by a collision loses its speed. An upright character that
        // dropped 0.5 in 0.05 seconds gets -10.
        if (t > 0.0f)
            velocity = CVector(0.0f, dirMat.xformI2B((pos - start) / t).y, 0.0f);
    } else {
        velocity = CVector(0.0f, 0.0f, 0.0f);
    }

    if (gGameBase) {
        const float kill = gGameBase->fallOutHeight;
        // The dead state check keeps dieNow() from running again on later frames. With a kill
        // height of -100 the character dies below -100 and is disabled below -300.
        if (pos.y < kill && getDeadState() == 0) {
            setDeadState(kDeadStateDying);
            dieNow();
        }
        if (pos.y < kill - kDisableBelowKill && isEnabled())
            gGameBase->enableActor(this, false);
    }
    PROFILE_EXIT(gTagCollisionDetection);
}

// Each pass sweeps the shape along what is left of d, moves up to the hit and turns the rest along
// the surface. A sweep that meets nothing applies d in full and returns at once.
void CCharacter::bumpAround(CVector d, int passes)
{
    float len = d.length();
    if (len <= FLT_EPSILON)
        return;
    PROFILE_ENTER(gTagBumpAround);
    const CVector dir = d / len;
    const CVector initial = d;
    const bool cylinder = shapeKind == kShapeCylinder;
    CVector bottom, top;
    float radius;
    for (int pass = 0; pass < passes; pass++) {
        CCollisionInfo query;
        query.setDefaults();
        query.purpose = 0;
        query.ignoreActor(this);
        query.queryingActor = this;
        if (cylinder) {
            getCylinder(&bottom, &top, &radius);
            query.setupCylinder(bottom, top, radius, d);
        } else {
            getCapsule(&bottom, &top, &radius);
            query.setupCapsule(bottom, top, radius, d);
        }
        if (!gPortalSet || !gPortalSet->collisionDetection(query)) {
            const CVector to = pos + d;
            setPos(&to, nullptr);
            PROFILE_EXIT(gTagBumpAround);
            return;
        }
        const SCollisionResult& hit = query.getResult();
        CVector nrm = hit.normal;
        // Already touching at the start: a nudge off the surface, then the same d is tried again.
        // This uses up a pass.
        if (query.t < kTouching) {
            const CVector to = pos + nrm * kTouchPush;
            setPos(&to, nullptr);
            continue;
        }
        // query.t is a fraction of d, so the gap is divided by len to match. With len 0.5 and a
        // hit at 0.4, the move stops at 0.4 - 0.02 = 0.38. The clamp keeps a near hit from moving
        // the character backwards.
        const float t = fmaxf(query.t - kStopShort / len, 0.0f);
        const CVector to = pos + d * t;
        setPos(&to, nullptr);

        if (hit.context.actor && gGameBase) {
            SCollisionNotify note;
            note.setResult(hit);
            note.other.actor = this;
            const float ft = frameTime();
            note.otherVelocity = ft > 0.0f ? initial / ft : CVector(0.0f, 0.0f, 0.0f);
            note.otherInvEffectiveMass = 1.0f / CPhysics::convertLbsToMass(kBodyWeightLbs);
            gGameBase->queueCollisionNotify(note);
        }

        d = d * (1.0f - t);
        // Negative when the rest of the move heads into the surface. The extra one percent leaves
        // it pointing slightly away, so the next sweep does not catch on the same plane.
        float k = kSlideOvershoot * (nrm * d);
        const float along = nrm * dir;
        if (fabsf(along) > FLT_EPSILON) {
            // Never take away more than would turn the motion back along
            // the way it started.
            const float m = (d * dir) / along;
            // Meeting a wall head-on with 0.3 left, k is -0.303 and m is -0.3; taking -0.3 leaves
            // nothing, where -0.303 would send the character back by 0.003.
            k = along < 0.0f ? fmaxf(k, m) : fminf(k, m);
        } else {
            nrm = nrm - dir * along;
        }
        d = d - nrm * k;
        len = d.length();
        if (len <= FLT_EPSILON)
            break;
        // A mostly level move whose remainder has turned nearly vertical stops here, so walking
        // into a wall does not become climbing or dropping along it. Straight falls have dir.y at
        // -1 and are not affected.
        if (dir.y > -0.3f && dir.y < 0.5f && fabsf(d.y / len) > 0.9f)
            break;
        if (dir.y < 0.5f && nrm.y > 0.0f && d.y <= 0.0f && !standsOnFloor()) {
            // Falling characters slide off slopes faster.
            d.x += 0.2f * nrm.x * nrm.y;
            d.z += 0.2f * nrm.z * nrm.y;
            d = d * (1.1f + 1.5f * nrm.y);
            len = d.length();
        }
    }

    // Out of whatever of the level the character still overlaps.
    CCollisionInfo query;
    query.setDefaults();
    query.purpose = 0;
    query.queryingActor = this;
    query.ignoreAllActors();
    if (cylinder) {
        getCylinder(&bottom, &top, &radius);
        query.setupCylinder(bottom, top, radius);
    } else {
        getCapsule(&bottom, &top, &radius);
        query.setupCapsule(bottom, top, radius);
    }
    // Reached only when the slide broke off or ran out of passes. It pushes out once, along the
    // single result's normal by its depth.
    if (gPortalSet && gPortalSet->collisionDetection(query)) {
        const SCollisionResult& hit = query.getResult();
        const CVector to = pos + hit.normal * hit.depth;
        setPos(&to, nullptr);
    }
    PROFILE_EXIT(gTagBumpAround);
}

float CCharacter::getFloorHeight()
{
    // kNoFloor marks an empty cache.
    if (floorHeightCache != kNoFloor)
        return floorHeightCache;
    PROFILE_ENTER(gTagGetFloorHeight);
    const float r = kFloorProbeRadius * capsuleRadius;
    const CVector start = pos + CVector(0.0f, capsuleHeight - kFloorProbeDrop * capsuleRadius, 0.0f);
    CCollisionInfo query;
    query.setDefaults();
    query.purpose = kCollisionPurposeFloorProbe;
    query.queryingActor = this;
    query.ignoreActorType("CCharacter");
    query.ignoreActor(this);
    query.setupMovingSphere(start, r, CVector(0.0f, -kFloorProbeLength, 0.0f));
    float floor;
    if (gPortalSet && gPortalSet->collisionDetection(query)) {
        const float t = query.t;
        const SCollisionResult& hit = query.getResult();
        // The lowest point of the sphere where it stopped. With pos.y 10, height 5 and radius 1, r
        // is 0.9 and the start is at 13.9; a hit at t 0.1 gives 13.9 - 3 - 0.9 = 10.
        floor = start.y - kFloorProbeLength * t - r;
        floorHeightCache = floor;
        floorGroundType = hit.context.groundType;
        static const u32 kBoxActorHash = CEntityClassTypeRegistry::computeHash("CBoxActor");
        CActor* actor = actorOf(hit.context.actor);
        // A box can move away at any time: its top is never kept.
        if (actor && actor->restOnActorValid && getPosture() != kPostureLying && !getAttachParent() &&
            t <= (3.0f + capsuleHeight + r) / kFloorProbeLength && actor->isOfTypeHash(kBoxActorHash))
            floorHeightCache = kNoFloor;
    } else {
        // A miss yields the lowest height the probe reached. It is not cached, so the next call
        // sweeps again, and floorGroundType keeps its former value.
        floor = start.y - r - kFloorProbeLength;
    }
    PROFILE_EXIT(gTagGetFloorHeight);
    return floor;
}

void CCharacter::notifySetGeometryChanged(const CVector& centre, float radius)
{
    if ((pos - centre).lengthSq() < radius * radius)
        invalidateFloorHeight();
}

void CCharacter::stopRestingOnActor()
{
    CActor* host = getRestHost();
    if (host && !host->restOnActorValid)
        invalidateFloorHeight();
    CActorBase::stopRestingOnActor();
}

bool CCharacter::isCollisionDisabled()
{
    return modelInstance.getModelName()[0] && aniRanges[eRangeNoCollision] >= 0 && isInRange(eRangeNoCollision);
}

// The displacement is only stored, replacing what was there; pos is not touched here.
void CCharacter::updateBodyForDisp(CVector& displacement, float)
{
    autonomyVector = displacement;
}

void CCharacter::updateBodyForRotation(CQuat& rotation, float)
{
    if (!body)
        return;
    const CVector v(rotation.x, rotation.y, rotation.z);
    const float lengthSq = v.lengthSq();
    if (lengthSq <= 0.0f)
        return;
    const float length = sqrtf(lengthSq);
    // The angle is recovered from the quaternion, and the share of it about the vertical axis
    // becomes the heading change. A quarter turn about y, (0, 0.707, 0, 0.707), gives 1.571. A
    // rotation with no vector part returns earlier, since it has no axis to divide by.
    const float angle = wrapPi(2.0f * atan2f(length, rotation.w));
    pendingHeadingChange = v.y / length * angle;
}
