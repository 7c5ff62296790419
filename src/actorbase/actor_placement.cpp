// Actor placement, attachment and resting: setPos is the one place where an
// actor's position and rotation change; attached children and resters are
// moved after every change of their parent or host.

#include <string.h>

#include "animation/dfm_instance.h"
#include "actorbase/actor_base.h"
#include "actorbase/actor_hooks.h"
#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "framework/network.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/velocity.h"
#include "render/resources/model_instance.h"

// Moves actors and carries along whatever hangs on them or rests on them. setPos writes the new
// placement, refreshes the bounds and then informs children and resters; they answer through
// warpTo, which calls setPos again, so one move runs down the whole tree. Both relations are
// linked lists threaded through the actors themselves, so an actor has at most one parent and one
// host. An attached actor can't start resting, and attaching or warping an actor ends its resting
// first.
extern ProfileTag gTagCActor_setPos;
extern ProfileTag gTagActor_positionAttachedActors;

namespace {

bool isValidCoordinate(float c)
{
    return c >= -32767.0f && c <= 32767.0f;   // false for a NaN
}

// The comparison is exact, without a tolerance: it decides whether orient is written and marked
// dirty, so even the smallest change counts.
bool sameAngles(const CEulerAngles& a, const CEulerAngles& b)
{
    return a.pitch == b.pitch && a.heading == b.heading && a.bank == b.bank;
}

CXForm localToParent(const CVector& pos, const CEulerAngles& angles)
{
    CXForm x;
    x.setupLocalToParent(pos, angles);
    return x;
}

CXForm parentToLocal(const CVector& pos, const CEulerAngles& angles)
{
    CXForm x;
    x.setupParentToLocal(pos, angles);
    return x;
}

CMatrix rotationOf(const CXForm& x)
{
    CMatrix m;
    x.extractDirMatrix_L2P(&m);
    return m;
}

CVector vectorOf(const float* v)
{
    return CVector(v[0], v[1], v[2]);
}

// What a body's owner prints before it drops an actor that was sent to an
// invalid position, so the physics can be looked into.
void reportBodyState(const phBody& b)
{
    debugPrintf("body pos %g %g %g lastPos %g %g %g\n", b.position[0], b.position[1], b.position[2],
                b.prevPosition[0], b.prevPosition[1], b.prevPosition[2]);
    debugPrintf("body vel %g %g %g lastVel %g %g %g\n", b.linearVel[0], b.linearVel[1], b.linearVel[2],
                b.lastLinearVel[0], b.lastLinearVel[1], b.lastLinearVel[2]);
    debugPrintf("body avel %g %g %g lastAVel %g %g %g\n", b.angularVel[0], b.angularVel[1], b.angularVel[2],
                b.lastAngularVel[0], b.lastAngularVel[1], b.lastAngularVel[2]);
    debugPrintf("body facc %g %g %g\n", b.force[0], b.force[1], b.force[2]);
    debugPrintf("body quat %g %g %g %g\n", b.quaternion[0], b.quaternion[1], b.quaternion[2], b.quaternion[3]);
    debugPrintf("body tun %i flags %x, lvelLim %g\n", b.tunnelHoldCount, b.flags, b.linearVelLimit);
    for (const phGeom* g = b.firstGeom; g; g = g->bodyNext) {
        // A geom without a previous position reports its position twice.
        const float* p = g->position;
        const float* last = g->prevPosition ? g->prevPosition : p;
        debugPrintf("geom type %d flags %x pos %g %g %g lastPos %g %g %g\n", g->classId, g->flags, p[0], p[1], p[2],
                    last[0], last[1], last[2]);
    }
    // The body's rotation is 3 rows of 4 floats; the matrix's rows are 3.
    CMatrix rotation;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            rotation.m[3 * i + j] = b.rotation[4 * i + j];
    if (rotation.isBadRotMatrix())
        debugPrintf("body has bad rotation matrix\n");
    debugPrintf("\n\n");
}

} // namespace

// ---- setPos and the warps ---------------------------------------------------------------

void CActorBase::setPos(const CVector* newPos, const CMatrix* mat)
{
    PROFILE_ENTER(gTagCActor_setPos);
    // The old placement is kept because resters are carried by the difference between it and the
    // new one.
    const CVector oldPos = pos;
    const CMatrix oldMat = dirMat;

    CVector replacement;
    if (newPos && !(isValidCoordinate(newPos->x) && isValidCoordinate(newPos->y) && isValidCoordinate(newPos->z))) {
        phBody* body = getPhysBody(nullptr);
        // The report below dereferences body, so GTFO must not return when there is none.
        if (!body)
            GTFO("\n**WARNING**\nActor %s tried to move to invalid position %g,%g,%g actor pos %g,%g,%g\n\n", name,
                 newPos->x, newPos->y, newPos->z, pos.x, pos.y, pos.z);
        debugPrintf("\n*** PLEASE REPORT THE FOLLOWING ERROR ***\n");
        debugPrintf("\nActor %s tried to move to invalid position %g,%g,%g\n", name, newPos->x, newPos->y, newPos->z);
        debugPrintf("actor pos %g %g %g\n", pos.x, pos.y, pos.z);
        reportBodyState(*body);
        // The actor drops far below the level, where the fall-out height
        // takes care of it.
        replacement = pos;
        // Only the height changes, x and z stay. The factor 0x1p-31 scales the random number down:
        // 2^30 becomes 0.5 and gives a height of -2500. An actor already below -1000 keeps its
        // position.
        if (replacement.y >= -1000.0f)
            replacement.y = -3000.0f + 1000.0f * (float)randomStep() * 0x1p-31f;
        newPos = &replacement;
    }

    // A null pointer means "keep this part". The position is marked dirty for replication only
    // when it really differs.
    if (newPos && !(*newPos == pos)) {
        setPropertyDirty(CNetVar_pos::propertyIndex, true);
        pos = *newPos;
    }
    if (mat) {
        dirMat = *mat;
        // orient is derived from the matrix so the two agree. The matrix is stored even if the
        // angles come out unchanged; only orient and its dirty mark depend on the comparison.
        const CEulerAngles angles = dirMat.extractPBH();
        if (!sameAngles(angles, orient)) {
            setPropertyDirty(CNetVar_orient::propertyIndex, true);
            orient = angles;
        }
    }
    // These steps need pos, dirMat and orient to be final, since children are placed from pos and
    // orient and resters from pos and dirMat. They run even when nothing changed, so a call with
    // two null pointers still puts the children back in place.
    refreshBounds();
    positionAttachedActors();
    notifyActorsRestingOnMeThatIMoved(oldPos, oldMat);
    PROFILE_EXIT(gTagCActor_setPos);
}

void CActorBase::warpTo(const CVector& newPos, const CMatrix& mat)
{
    // Recorded for the peers when several hosts play and the warp is not
    // itself a replayed one (a replay holds a lock).
    if (gNetwork && gNetwork->hostCount > 1 && CReplicationLock::lockCount < 1) {
        setPropertyDirty(CRPC_warpTo::propertyIndex, true);
        memcpy(&warpRPC.arguments[0], &newPos, sizeof(float) * 3);
        memcpy(&warpRPC.arguments[3], mat.m, sizeof mat.m);
    }
    // The lock comes after the recording, whose test it would otherwise defeat. It is held through
    // setPos, so children and resters warped from there record no warps of their own.
    CReplicationLock lock;
    stopRestingOnActor();
    // Only the parts that differ are handed to setPos. When both match, it isn't called at all,
    // and neither bounds nor children are touched.
    if (newPos == pos) {
        if (!(mat == dirMat))
            setPos(nullptr, &mat);
    } else if (mat == dirMat) {
        setPos(&newPos, nullptr);
    } else {
        setPos(&newPos, &mat);
    }
}

void CActorBase::setPosEulerAngles(const CVector* newPos, const CEulerAngles* angles)
{
    if (!angles) {
        setPos(newPos, nullptr);
        return;
    }
    CMatrix m;
    m.genMatrix(*angles);
    setPos(newPos, &m);
    // The caller's exact angles are kept rather than those taken back out
    // of the matrix.
    if (dirMat == m && !sameAngles(orient, *angles)) {
        setPropertyDirty(CNetVar_orient::propertyIndex, true);
        orient = *angles;
    }
}

void CActorBase::warpToEulerAngles(const CVector& newPos, const CEulerAngles& angles)
{
    CMatrix m;
    m.genMatrix(angles);
    warpTo(newPos, m);
    // warpTo does nothing if the matrix already matches, yet other angles can describe the same
    // rotation, so the caller's are still stored here. The matrix test makes sure the actor really
    // ended in that rotation.
    if (dirMat == m && !sameAngles(orient, angles)) {
        setPropertyDirty(CNetVar_orient::propertyIndex, true);
        orient = angles;
    }
}

void CActorBase::warpToObjectToWorld(const CXForm& objectToWorld)
{
    warpTo(objectToWorld.extractTrans(), rotationOf(objectToWorld));
}

// ---- Floor and velocities -------------------------------------------------------------

float CActorBase::getFloorHeight()
{
    // The probe starts 2 above the actor's position, so a floor at or slightly above it is still
    // found. From pos.y 10 it runs from 12 down to -88; a hit at t 0.05 gives 12 - 5 = 7. A miss
    // returns -88, which a caller can't tell from a hit at the very end.
    const CVector start(pos.x, pos.y + 2.0f, pos.z);
    CCollisionInfo query;
    query.setupRay(start, start - CVector(0.0f, 100.0f, 0.0f));
    query.purpose = kCollisionPurposeFloorProbe;
    // Without this the probe could report the actor itself.
    query.ignoreActor(asActor());
    const float height =
        gActorSpace->collisionDetection(query) ? start.y - 100.0f * query.t : start.y - 100.0f;
    query.setDefaults();
    return height;
}

CVector CActorBase::getInertialVelocity()
{
    // An attached actor moves as a point fixed to its parent, so the parent's velocity is taken at
    // this actor's position, turning included. The calls climb the chain until an actor has no
    // parent; there the body answers, or zero without one.
    if (attachParent)
        return static_cast<CActorBase*>(attachParent)->getPointVelocity(pos);
    if (phBody* body = getPhysBody(nullptr))
        return vectorOf(BodyGetLinearVel(body));
    return kZeroVector;
}

CVector CActorBase::getAngularVelocity()
{
    if (attachParent)
        return static_cast<CActorBase*>(attachParent)->getAngularVelocity();
    if (phBody* body = getPhysBody(nullptr))
        return vectorOf(BodyGetAngularVel(body));
    return kZeroVector;
}

CVector CActorBase::getPointVelocity(const CVector& worldPoint)
{
    // Velocity of the origin plus the part due to turning: a point 3 away from the axis of a spin
    // of 2 gains a speed of 6.
    return getInertialVelocity() + getAngularVelocity().crossProduct(worldPoint - pos);
}

CVector CActorBase::getWTargetPos()
{
    CVector points[20];
    // getAimPointList must not write more than the 20 points there is room for. The first point is
    // in the actor's own frame, so it is rotated and moved into the world.
    if (getAimPointList(points) > 0)
        return pos + dirMat.xformB2I(points[0]);
    return boundsCenter;
}

// ---- Attachment -----------------------------------------------------------------------

void CActorBase::takeChild(CActor* child)
{
    CActorBase* c = child;
    // The child is freed from host and parent before it can be linked again, as it has just one
    // link for each list. The walk then climbs from the new parent and stops the attachment if the
    // child is found there: with B attached to A, attaching A to B meets A on the way up.
    // Attaching an actor to itself is caught at the first step.
    c->stopRestingOnActor();
    c->detachMe();
    for (const CActorBase* a = this; a; a = a->attachParent)
        if (a == c)
            GTFO("CActorBase::attachActor - circular involving '%s' and '%s'", name, c->name);
}

void CActorBase::linkChild(CActor* child, const char* tag)
{
    CActorBase* c = child;
    c->attachParent = asActor();
    c->attachTag = tag;
    // The child goes in at the head of the list, so the latest one attached is placed first. Its
    // old sibling link is overwritten, so it must have gone through takeChild.
    c->nextAttachedSibling = firstAttachedChild;
    firstAttachedChild = child;
}

void CActorBase::attachActor(CActor* child)
{
    if (!child)
        return;
    CActorBase* c = child;
    takeChild(child);
    linkChild(child, "");
    // The offset is the child's placement seen from the parent, so attaching doesn't move the
    // child. A child at x 5 and a parent at x 3, both unturned, give an offset of 2; when the
    // parent moves to 10 the child follows to 12.
    c->attachOffset = localToParent(c->pos, c->orient) * parentToLocal(pos, orient);
    c->attachNotify();
}

void CActorBase::attachActorToTag(CActor* child, const char* tag, bool useCurrentRelativePosition)
{
    if (!child)
        return;
    CActorBase* c = child;
    takeChild(child);
    c->attachOffset.identity();
    CXForm tagToBody;
    if (getTagToBodyMatrix(tag, &tagToBody)) {
        // Scale is taken out of the tag here and again in attachParentMovedNotify. Both must treat
        // the tag alike, or the child would jump at the parent's first move.
        tagToBody.noScale();
        if (useCurrentRelativePosition) {
            // The inverse takes the placement one step further, from the parent's frame into the
            // tag's, since the tag is multiplied back in on each move.
            c->attachOffset = localToParent(c->pos, c->orient) * parentToLocal(pos, orient) * inverse(tagToBody);
        } else {
            const CXForm onTag = tagToBody * localToParent(pos, orient);
            // The offset stays the identity, so the child is put right onto the tag. This happens
            // before linking, while it has no parent.
            c->warpTo(onTag.extractTrans(), rotationOf(onTag));
        }
    } else {
        // A missing tag does not stop the attachment: the child stays where it is for now and is
        // linked with the identity offset and the tag's name.
        debugPrintf("CActorBase::attachActorToTag - FAILED: Tried to attach actor '%s' to tag '%s' in actor '%s', "
                    "but the tag couldn't be found.\n",
                    c->name, tag ? tag : "", name);
    }
    linkChild(child, tag ? tag : "");
    c->attachNotify();
}

void CActorBase::attachToActor(CActor* parent)
{
    if (parent)
        static_cast<CActorBase*>(parent)->attachActor(asActor());
    else
        detachMe();
}

void CActorBase::detachMe()
{
    CActorBase* parent = attachParent;
    if (!parent) {
        attachTag.empty();
        return;
    }
    // The parent is told while the child is still linked, so its handler sees the list as it was.
    parent->detachNotify(asActor());
    attachParent = nullptr;
    attachTag.empty();
    // Walking over the links instead of the actors lets the head and a later sibling be cut out in
    // the same way. An actor that has a parent but isn't in its list means a broken list, hence
    // the GTFO.
    CActor** linkToMe = &parent->firstAttachedChild;
    while (*linkToMe && *linkToMe != asActor())
        linkToMe = &static_cast<CActorBase*>(*linkToMe)->nextAttachedSibling;
    if (!*linkToMe)
        GTFO("Attach list corruption detected detaching '%s'", name);
    *linkToMe = nextAttachedSibling;
    nextAttachedSibling = nullptr;
}

void CActorBase::positionAttachedActors()
{
    if (!firstAttachedChild)
        return;
    PROFILE_ENTER(gTagActor_positionAttachedActors);
    const CXForm parentToWorld = localToParent(pos, orient);
    for (CActorBase* child = firstAttachedChild; child;) {
        // The next sibling is read first, so a child that leaves the list in answer to the call
        // doesn't break the walk.
        CActorBase* next = child->nextAttachedSibling;
        child->attachParentMovedNotify(parentToWorld);
        child = next;
    }
    PROFILE_EXIT(gTagActor_positionAttachedActors);
}

void CActorBase::attachParentMovedNotify(const CXForm& parentToWorld)
{
    // This placement, relative to the parent's origin, is used for an untagged child and also when
    // the tag can't be found.
    CXForm toWorld = attachOffset * parentToWorld;
    if (!attachTag.isEmpty() && attachParent) {
        CXForm tagToBody;
        CActorBase* parent = attachParent;
        if (parent->getTagToBodyMatrix(attachTag, &tagToBody)) {
            tagToBody.noScale();
            // From left to right: the child's offset on the tag, the tag on the body, the body in
            // the world. The tag is looked up again on each call, so its current pose counts.
            toWorld = attachOffset * tagToBody * parentToWorld;
        } else {
            debugPrintf("WARNING: Failed to attach %s to tag %s in parent %s\n", name, (const char*)attachTag,
                        parent->name);
        }
    }
    warpTo(toWorld.extractTrans(), rotationOf(toWorld));
}

bool CActorBase::getTagToBodyMatrix(const char* tag, CXForm* out)
{
    // The first kind of model present decides alone: if a model instance lacks the tag, the
    // deformable model isn't tried.
    if (const CModelInstance* model = getModelInstancePtr())
        return model->getTagToBodyMatrix(tag, out);
    if (const CDeformableModelInstance* dfm = getDFMInstancePtr())
        return dfm->getTagToBodyMatrix(tag, out, nullptr, 0);
    return false;
}

// ---- Resting ----------------------------------------------------------------------------

void CActorBase::restOnActor(CActor* host, int part)
{
    // Resting on the current host again is ignored, so restPart isn't updated by such a call.
    // Attached actors are refused because their parent already moves them.
    if (!host || host == asActor() || host == restHost || attachParent)
        return;
    stopRestingOnActor();
    restHost = host;
    restPart = part;
    CActorBase* h = host;
    nextRester = h->firstRester;
    h->firstRester = asActor();
}

void CActorBase::stopRestingOnActor()
{
    CActorBase* host = restHost;
    if (!host)
        return;
    CActor** linkToMe = &host->firstRester;
    while (*linkToMe && *linkToMe != asActor())
        linkToMe = &static_cast<CActorBase*>(*linkToMe)->nextRester;
    // Unlike detachMe, this accepts an actor missing from its host's list and just clears its own
    // links. It does nothing without a host, so it can be called at any time.
    if (*linkToMe)
        *linkToMe = nextRester;
    restHost = nullptr;
    nextRester = nullptr;
}

void CActorBase::restingOnActorNotify(SRestingOnActorNotify& notify)
{
    if (notify.type == SRestingOnActorNotify::eHostGone)
        stopRestingOnActor();
    else if (notify.type == SRestingOnActorNotify::eHostMoved)
        warpTo(notify.resterNewPos, notify.resterNewMat);
}

void CActorBase::notifyActorsRestingOnMeThatIMoved(const CVector& oldPos, const CMatrix& oldMat)
{
    if (!firstRester)
        return;
    // A host that no longer accepts resters lets them all go, even if it hasn't moved.
    if (!restOnActorValid) {
        releaseResters();
        return;
    }
    if (pos == oldPos && dirMat == oldMat)
        return;
    CXForm oldWorldToHost, hostToWorld;
    oldWorldToHost.setupParentToLocal(oldPos, oldMat);
    hostToWorld.setupLocalToParent(pos, dirMat);
    // Takes a point from the world into the host's old frame and back out through its new one. For
    // an unturned host moving from x 0 to x 4, a rester at (1, 2, 0) comes to (5, 2, 0).
    const CXForm carry = oldWorldToHost * hostToWorld;
    for (CActorBase* rester = firstRester; rester;) {
        // Read before the notification, because the warp it leads to calls stopRestingOnActor,
        // which clears nextRester.
        CActorBase* next = rester->nextRester;
        const CXForm moved = localToParent(rester->pos, rester->orient) * carry;
        SRestingOnActorNotify notify;
        notify.type = SRestingOnActorNotify::eHostMoved;
        notify.hostOldPos = oldPos;
        notify.hostOldMat = oldMat;
        notify.resterNewPos = moved.extractTrans();
        notify.resterNewMat = rotationOf(moved);
        rester->restingOnActorNotify(notify);
        rester = next;
    }
}
