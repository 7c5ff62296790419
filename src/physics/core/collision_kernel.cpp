/*
 * Manages the pose, body link and space notifications of geoms, and sends pairs of them to their
 * colliders. A geom reads its world pose through pointers whose target changes: its own 16-float
 * block, its body's pose, or the world fields of an SGeomTransform, whose parent pointers then
 * take over the block or the body's pose. Pose setters write the block or hand over to the body,
 * recompute any transformed pose, and call GeomMoved so that the enclosing spaces learn of it.
 * Collide relies on the table that the phGeom constructor makes sure is built.
 */
#include "physics/core/collision_kernel.h"

#include <new>
#include <string.h>

#include "collision/collision_hooks.h"
#include "collision/portbvt.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"
#include "physics/core/collision_space.h"
#include "physics/core/collision_std.h"
#include "physics/core/math_and_rotation.h"
#include "physics/core/primitive_convex.h"
#include "physics/core/primitive_cylinder.h"
#include "physics/core/primitive_set.h"
#include "physics/core/velocity.h"

static ProfileTag gTagCollide("p_Collide");

ColliderEntry colliders[eGeomClassCount][eGeomClassCount];
int colliders_initialized = 0;

// A pose block: a rotation of 12 floats, then a position of 4.
enum { kPoseFloats = 16, kPosePosition = 12 };

// The position lies inside the same allocation, at float 12, so freeing the rotation pointer
// releases both. The floats are left unset for the caller to fill.
static float* newPoseBlock(const char* failure)
{
    float* block = (float*)ourMalloc(kPoseFloats * sizeof(float));
    if (!block)
        GTFO("%s", failure);
    return block;
}

// The geom's own pose block, or null: it lies under the transform when
// there is one.
static float* ownPoseBlock(phGeom* geom)
{
    // With a body attached this yields the body's rotation instead, so callers check geom->body
    // before freeing the result.
    return geom->transform ? geom->transform->parentRotation : geom->rotation;
}

// Unlinks the geom from its body's list of geoms.
static void unlinkFromBody(phGeom* geom)
{
    // Walking the links rather than the geoms lets the head of the list be removed like any other
    // entry. The geom must have a body, since it is dereferenced at once.
    for (phGeom** link = &geom->body->firstGeom; *link; link = &(*link)->bodyNext)
        if (*link == geom) {
            *link = geom->bodyNext;
            break;
        }
    geom->body = nullptr;
    geom->bodyNext = nullptr;
}

void transformWorldPose(SGeomTransform* t)
{
    // Rotations are three rows of four floats, the fourth unused here, so row i starts at 4 * i.
    // With parent rows (0,-1,0), (1,0,0), (0,0,1), parent position (5,0,0) and offset (2,0,0), the
    // world position is (5,2,0). The rotation is the parent's times the offset's.
    const float* R = t->parentRotation;
    const float* p = t->parentPosition;
    const float* o = t->offsetPosition;
    for (int i = 0; i < 3; i++) {
        t->worldPosition[i] = R[4 * i] * o[0] + R[4 * i + 1] * o[1] + R[4 * i + 2] * o[2] + p[i];
        for (int j = 0; j < 3; j++)
            t->worldRotation[4 * i + j] = R[4 * i] * t->offsetRotation[j] + R[4 * i + 1] * t->offsetRotation[4 + j] +
                                          R[4 * i + 2] * t->offsetRotation[8 + j];
    }
}

// The world pose of a transformed geom that moved as a whole: the move
// counts as a teleport, so the previous position is the new one.
static void computeTransformedPose(SGeomTransform* t)
{
    transformWorldPose(t);
    memcpy(t->prevWorldPosition, t->worldPosition, sizeof t->worldPosition);
}

// ---- The geom record ----------------------------------------------------------------------

phGeom::phGeom(phSpace* space, int placeable)
    : classId(-1), sweepIndex(-1), material(eGeomMaterialDefault), next(nullptr), prevLink(nullptr),
      parentSpace(nullptr), flags(kGeomDirty | kGeomBoundsStale | kGeomEnabled | kGeomMoved), aabb(), owner(nullptr),
      groundType(0), body(nullptr), bodyNext(nullptr), rotation(nullptr), position(nullptr), prevPosition(nullptr),
      notifyContext(nullptr), notifyContactCallback(nullptr), notifyContactThreshold(0.0f),
      collideFilterCallback(nullptr), transform(nullptr), treeSlot(-1), categoryBits(0xFFFFFFFFu),
      collideBits(0xFFFFFFFFu), islandStamp(0)
{
    initColliders();
    if (placeable) {
        flags |= kGeomOwnsPose;
        float* block = newPoseBlock("Out of memory");
        phRSetIdentity(block);
        memset(block + kPosePosition, 0, 4 * sizeof(float));
        rotation = block;
        position = block + kPosePosition;
    }
    // SpaceAdd runs while classId is still -1 and the derived part is not yet built, so nothing it
    // does here can count on the geom's class or shape.
    if (space)
        SpaceAdd(space, this);
}

phGeom::~phGeom()
{
    if (parentSpace)
        SpaceRemove(parentSpace, this);
    // The order matters. The pose must be freed before the transform, which holds the only pointer
    // to it when there is one, and before unlinkFromBody clears body, or the test would pass for
    // an attached geom and free the body's own pose.
    if ((flags & kGeomOwnsPose) && !body)
        ourFree(ownPoseBlock(this));
    ourFree(transform);
    transform = nullptr;
    if (body)
        unlinkFromBody(this);
    CBoundingVolumeNode::releaseGeom(this);
}

int phGeom::AABBTest(phGeom*, float*)
{
    return 1;
}

// ---- The colliders table ------------------------------------------------------------------

void registerCollider(int firstClass, int secondClass, phCollider collider, int maxContacts)
{
    ColliderEntry& entry = colliders[firstClass][secondClass];
    if (!entry.collider)
        entry = ColliderEntry{ collider, 0, (u16)maxContacts };
    // When both classes are equal this is the entry just filled, so it stays unswapped.
    // Registering (1, 0) makes [1][0] direct and [0][1] swapped. Since filled entries are kept,
    // the first registration for a pair wins.
    ColliderEntry& mirrored = colliders[secondClass][firstClass];
    if (!mirrored.collider)
        mirrored = ColliderEntry{ collider, 1, (u16)maxContacts };
}

void initColliders()
{
    if (colliders_initialized)
        return;
    colliders_initialized = 1;
    memset(colliders, 0, sizeof colliders);
    // Each shape family registers its pair colliders for its own argument
    // order; the mirrored entries are the swapped ones.
    registerStdColliders();
    registerCylinderColliders();
    registerConvexColliders();
    registerSetColliders();
}

int Collide(phGeom* first, phGeom* second, int flags, ContactGeom* contacts, int stride)
{
    PROFILE_ENTER(gTagCollide);
    int count = 0;
    // A class id outside the table (a geom whose derived constructor has not
    // stored one yet) collides with nothing.
    const u32 a = (u32)first->classId;
    const u32 b = (u32)second->classId;
    if (first != second && a < eGeomClassCount && b < eGeomClassCount) {
        const ColliderEntry& entry = colliders[a][b];
        if (entry.collider && !entry.swapped) {
            count = entry.collider(first, second, flags, contacts, stride);
        } else if (entry.collider) {
            // The collider sees the geoms in the order it was registered for, so its normals point
            // the wrong way for this caller and are negated. Contacts lie stride bytes apart,
            // which may be more than sizeof(ContactGeom), hence the byte arithmetic.
            count = entry.collider(second, first, flags, contacts, stride);
            for (int i = 0; i < count; i++) {
                float* n = ((ContactGeom*)((u8*)contacts + i * stride))->normal;
                n[0] = -n[0];
                n[1] = -n[1];
                n[2] = -n[2];
            }
        }
    }
    PROFILE_EXIT(gTagCollide);
    return count;
}

static void leaveSweepSlot(phGeom* geom)
{
    if (geom->sweepIndex != -1)
        gSweepSlots->release(&geom->sweepIndex);
}

// ---- Pose, body and transform -------------------------------------------------------------

void GeomSetBody(phGeom* geom, phBody* b)
{
    // Tested against the old body before anything changes, so attaching to the same body again
    // keeps the slot.
    if (b != geom->body)
        leaveSweepSlot(geom);
    if (b) {
        // Only a geom without a body has a block of its own to free; otherwise the pointer leads
        // into the old body's pose. The pose pointers dangle until they are redirected below.
        if (!geom->body)
            ourFree(ownPoseBlock(geom));
        if (b == geom->body)
            return;
        // Must come before the new body is stored, because unlinkFromBody searches the list of
        // geom->body and clears bodyNext.
        if (geom->body)
            unlinkFromBody(geom);
        geom->body = b;
        geom->bodyNext = b->firstGeom;
        b->firstGeom = geom;
        if (geom->notifyContactCallback)
            b->flags |= kBodyNotifyContacts;
        // A transformed geom keeps pointing at the transform's world fields, and only the parent
        // side switches to the body. A plain geom shares the body's arrays directly, so it needs
        // no copying when the body moves.
        if (SGeomTransform* t = geom->transform) {
            t->parentRotation = b->rotation;
            t->parentPosition = b->position;
            computeTransformedPose(t);
        } else {
            geom->rotation = b->rotation;
            geom->position = b->position;
            geom->prevPosition = b->prevPosition;
        }
        GeomMoved(geom);
        return;
    }
    if (!geom->body)
        return;
    // The body's pose is copied while geom->body is still set; unlinkFromBody at the end clears
    // it.
    float* block = newPoseBlock("GeomSetBody - Out of memory");
    memcpy(block, geom->body->rotation, 12 * sizeof(float));
    memcpy(block + kPosePosition, geom->body->position, 4 * sizeof(float));
    if (SGeomTransform* t = geom->transform) {
        t->parentRotation = block;
        t->parentPosition = block + kPosePosition;
        computeTransformedPose(t);
    } else {
        geom->rotation = block;
        geom->position = block + kPosePosition;
        geom->prevPosition = nullptr;
    }
    unlinkFromBody(geom);
}

phBody* GeomGetBody(phGeom* geom)
{
    return geom->body;
}

phGeom* GeomGetBodyNext(phGeom* geom)
{
    return geom->bodyNext;
}

void GeomSetPosition(phGeom* geom, float x, float y, float z)
{
    if (geom->body) {
        BodySetPosition(geom->body, x, y, z);
        return;
    }
    // For a transformed geom this places the parent pose, not the shape itself. With an identity
    // parent rotation and offset (1,0,0), setting (5,0,0) makes GeomGetPosition return (6,0,0).
    float* p = geom->transform ? geom->transform->parentPosition : geom->position;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    if (geom->transform)
        computeTransformedPose(geom->transform);
    GeomMoved(geom);
}

void GeomSetRotation(phGeom* geom, const float* R)
{
    if (geom->body) {
        BodySetRotation(geom->body, R);
        return;
    }
    float* own = geom->transform ? geom->transform->parentRotation : geom->rotation;
    // memmove allows R to overlap the destination, as when a caller passes back the pointer it got
    // from GeomGetRotation.
    memmove(own, R, 12 * sizeof(float));
    if (geom->transform)
        computeTransformedPose(geom->transform);
    GeomMoved(geom);
}

float* GeomGetPosition(phGeom* geom)
{
    return geom->position;
}

float* GeomGetRotation(phGeom* geom)
{
    return geom->rotation;
}

SGeomTransform* CreateGeomTransform()
{
    SGeomTransform* t = (SGeomTransform*)ourMalloc(sizeof(SGeomTransform));
    if (!t)
        GTFO("CreateGeomTransform - Out of memory");
    memset(t, 0, sizeof *t);
    return t;
}

void GeomCreateTransform(phGeom* geom, const float* offsetPosition, const float* offsetRotation)
{
    SGeomTransform* t = CreateGeomTransform();
    if (offsetPosition)
        memcpy(t->offsetPosition, offsetPosition, 3 * sizeof(float));
    if (offsetRotation)
        memcpy(t->offsetRotation, offsetRotation, 12 * sizeof(float));
    else
        phRSetIdentity(t->offsetRotation);
    GeomSetTransform(geom, t);
}

void GeomSetTransform(phGeom* geom, SGeomTransform* t)
{
    // The geom takes ownership of t, which its destructor frees. The current pose pointers must be
    // saved as the parent before they are redirected to the world fields, or the transform would
    // become its own parent and the original pose would be lost.
    geom->transform = t;
    t->parentPosition = geom->position;
    t->parentRotation = geom->rotation;
    geom->position = t->worldPosition;
    geom->rotation = t->worldRotation;
    geom->prevPosition = t->prevWorldPosition;
    computeTransformedPose(t);
    GeomMoved(geom);
}

int GeomIsTransformed(phGeom* geom)
{
    return geom->transform ? 1 : 0;
}

float* GeomGetTransformPosition(phGeom* geom)
{
    return geom->transform->offsetPosition;
}

void GeomSetTransformPosition(phGeom* geom, float x, float y, float z)
{
    // Needs an existing transform. Only the offset changes, so the body or the geom's own block
    // stays where it is.
    SGeomTransform* t = geom->transform;
    t->offsetPosition[0] = x;
    t->offsetPosition[1] = y;
    t->offsetPosition[2] = z;
    computeTransformedPose(t);
    GeomMoved(geom);
}

void GeomMoved(phGeom* geom)
{
    if (geom->body)
        geom->body->lastContactGroups = nullptr;
    const u32 marks = kGeomDirty | kGeomBoundsStale | kGeomMoved;
    // Climbing stops at the first geom already dirty: its spaces know.
    phGeom* g = geom;
    // Each clean geom on the way up is reported to its space once. If a geom is clean but its
    // space is already dirty, the space is told about the geom, and the climb then ends without
    // reporting the space to its own parent.
    while (g->parentSpace && !(g->flags & kGeomDirty)) {
        g->flags |= marks;
        g->parentSpace->dirty(g);
        g = g->parentSpace;
    }
    // The remaining ancestors still get all three marks, because the bounds-stale and moved bits
    // are separate from the dirty bit that stopped the climb.
    for (; g; g = g->parentSpace)
        g->flags |= marks;
}

void GeomDestroy(phGeom* geom)
{
    delete geom;
}

// ---- Properties ------------------------------------------------------------------------------

int GeomGetClass(const phGeom* geom)
{
    return geom->classId;
}

bool GeomIsSpace(const phGeom* geom)
{
    return geom->classId >= eGeomSpaceFirst && geom->classId <= eGeomSpace;
}

void GeomSetOwner(phGeom* geom, void* owner)
{
    geom->owner = owner;
}

void* GeomGetOwner(const phGeom* geom)
{
    return geom ? geom->owner : nullptr;
}

void GeomSetMaterial(phGeom* geom, EGeomMaterial material)
{
    geom->material = material;
}

EGeomMaterial GeomGetMaterial(const phGeom* geom)
{
    return geom->material;
}

void GeomSetGroundType(phGeom* geom, int groundType)
{
    geom->groundType = groundType;
}

int GeomGetGroundType(const phGeom* geom)
{
    return geom->groundType;
}

void GeomSetCategoryBits(phGeom* geom, u32 bits)
{
    if (bits == geom->categoryBits)
        return;
    leaveSweepSlot(geom);
    geom->categoryBits = bits;
}

void GeomSetCollideBits(phGeom* geom, u32 bits)
{
    if (bits == geom->collideBits)
        return;
    leaveSweepSlot(geom);
    geom->collideBits = bits;
}

u32 GeomGetCollideBits(const phGeom* geom)
{
    return geom->collideBits;
}

void GeomEnable(phGeom* geom)
{
    if (geom->flags & kGeomEnabled)
        return;
    // Switching a geom on or off counts as a move, so its spaces are notified even though its pose
    // is unchanged.
    GeomMoved(geom);
    geom->flags |= kGeomEnabled;
}

void GeomDisable(phGeom* geom)
{
    if (!(geom->flags & kGeomEnabled))
        return;
    GeomMoved(geom);
    geom->flags &= ~(u32)kGeomEnabled;
}

int GeomIsEnabled(const phGeom* geom)
{
    return (int)(geom->flags & kGeomEnabled);
}

void GeomSetNotifyContext(phGeom* geom, void* context)
{
    geom->notifyContext = context;
}

void GeomSetNotifyContactCallback(phGeom* geom, phNotifyContactCallback callback)
{
    geom->notifyContactCallback = callback;
    // A callback set before the geom has a body is covered by GeomSetBody, which marks the body on
    // attaching. Passing null leaves the body's flag as it is.
    if (callback && geom->body)
        geom->body->flags |= kBodyNotifyContacts;
}

void GeomSetNotifyContactThreshold(phGeom* geom, float threshold)
{
    geom->notifyContactThreshold = threshold;
}

void GeomSetCollideFilterCallback(phGeom* geom, phCollideFilterCallback callback)
{
    geom->collideFilterCallback = callback;
}
