/*
 * Keeps geoms in a linked list and reports the pairs whose bounds overlap, using the list order
 * itself as the record of what has changed. Adding a geom or calling dirty puts it at the head, so
 * cleanGeoms can stop at the first clean geom it meets. A collide pass cleans first, then walks
 * the list against itself, puts the enabled pairs through SpaceAdmitPair and hands those with
 * overlapping bounds to the callback. A space is itself a geom, so spaces can nest, and adding or
 * removing a geom calls GeomMoved on the space.
 */
#include "physics/core/collision_space.h"

#include <new>

#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "physics/core/velocity.h"
#include "physics/core/math_and_rotation.h"

static ProfileTag gTagSpaceCollide("p_SpaceCollide");
static ProfileTag gTagSimpleSpaceCleanGeoms("p_dxSimpleSpace_cleanGeoms");
static ProfileTag gTagSimpleSpaceCollide("p_dxSimpleSpace_collide");

// ---- The space base ---------------------------------------------------------------------------

phSpace::phSpace(phSpace* parent)
    : phGeom(parent, 0), geomCount(0), firstGeom(nullptr), cleanup(1), cachedIndex(0), cachedGeom(nullptr),
      lockCount(0)
{
}

phSpace::~phSpace()
{
    // Each geom leaves the list on its way out.
    while (firstGeom) {
        if (cleanup)
            GeomDestroy(firstGeom);
        else
            phSpace::remove(firstGeom);
    }
}

void phSpace::computeAABB()
{
    if (!firstGeom) {
        for (float& f : aabb)
            f = 0.0f;
        return;
    }
    // The box starts inside out, so the first geom's bounds replace all six values.
    const float infinity = getInfinityValue();
    float box[6] = { infinity, -infinity, infinity, -infinity, infinity, -infinity };
    for (phGeom* g = firstGeom; g; g = g->next) {
        if (g->flags & kGeomBoundsStale) {
            g->computeAABB();
            // Only the bounds flag is cleared. A dirty geom stays dirty, so the next cleanGeoms
            // still visits it.
            g->flags &= ~(u32)kGeomBoundsStale;
        }
        for (int axis = 0; axis < 3; axis++) {
            if (g->aabb[2 * axis] < box[2 * axis])
                box[2 * axis] = g->aabb[2 * axis];
            if (g->aabb[2 * axis + 1] > box[2 * axis + 1])
                box[2 * axis + 1] = g->aabb[2 * axis + 1];
        }
    }
    for (int i = 0; i < 6; i++)
        aabb[i] = box[i];
}

phGeom* phSpace::getGeom(int index)
{
    phGeom* g;
    // A walk with rising indices costs one step per call: after getGeom(4), getGeom(5) just
    // follows next. Any other index walks from the head, and so does the call after a null answer.
    if (cachedGeom && cachedIndex == index - 1) {
        g = cachedGeom->next;
    } else {
        g = firstGeom;
        for (int i = 0; i < index && g; i++)
            g = g->next;
    }
    cachedGeom = g;
    cachedIndex = index;
    return g;
}

static void linkAtHead(phSpace* space, phGeom* geom)
{
    // prevLink holds the address of the pointer that leads to the geom, either firstGeom or the
    // next field of the geom before it. That lets unlink work without a special case for the head.
    geom->next = space->firstGeom;
    if (geom->next)
        geom->next->prevLink = &geom->next;
    geom->prevLink = &space->firstGeom;
    space->firstGeom = geom;
}

static void unlink(phGeom* geom)
{
    *geom->prevLink = geom->next;
    if (geom->next)
        geom->next->prevLink = geom->prevLink;
}

void phSpace::add(phGeom* geom)
{
    // The geom must not be linked in a space already, since its old links are overwritten without
    // being undone.
    geom->parentSpace = this;
    linkAtHead(this, geom);
    geomCount++;
    cachedGeom = nullptr;
    geom->flags |= kGeomDirty | kGeomBoundsStale | kGeomMoved;
    GeomMoved(this);
}

void phSpace::remove(phGeom* geom)
{
    unlink(geom);
    geomCount--;
    geom->next = nullptr;
    geom->prevLink = nullptr;
    geom->parentSpace = nullptr;
    cachedGeom = nullptr;
    GeomMoved(this);
}

void phSpace::dirty(phGeom* geom)
{
    unlink(geom);
    linkAtHead(this, geom);
}

// ---- The plain space --------------------------------------------------------------------------

phSimpleSpace::phSimpleSpace(phSpace* parent) : phSpace(parent)
{
    classId = eGeomSpace;
}

void phSimpleSpace::cleanGeoms()
{
    PROFILE_ENTER(gTagSimpleSpaceCleanGeoms);
    lockCount++;
    // Stopping at the first clean geom is right only while the dirty ones form one run at the
    // head.
    for (phGeom* g = firstGeom; g && (g->flags & kGeomDirty); g = g->next) {
        // A nested space cleans its own geoms first, so its computeAABB then unites bounds that
        // are already fresh.
        if (GeomIsSpace(g))
            static_cast<phSpace*>(g)->cleanGeoms();
        if (g->flags & kGeomBoundsStale)
            g->computeAABB();
        g->flags &= ~(u32)(kGeomDirty | kGeomBoundsStale);
    }
    lockCount--;
    PROFILE_EXIT(gTagSimpleSpaceCleanGeoms);
}

int phSimpleSpace::getSizeInBytes() const
{
    return (int)sizeof(phSimpleSpace);
}

// Touching bounds overlap.
static bool boundsOverlap(const phGeom* a, const phGeom* b)
{
    for (int axis = 0; axis < 3; axis++)
        if (a->aabb[2 * axis] > b->aabb[2 * axis + 1] || a->aabb[2 * axis + 1] < b->aabb[2 * axis])
            return false;
    return true;
}

void phSimpleSpace::collide(void* data, phNearCallback callback)
{
    PROFILE_ENTER(gTagSimpleSpaceCollide);
    lockCount++;
    cleanGeoms();
    for (phGeom* a = firstGeom; a; a = a->next) {
        if (!(a->flags & kGeomEnabled))
            continue;
        // Starting after a tests each unordered pair once: 4 enabled geoms give 6 pairs. Both
        // loops read next after the callback returns, so the callback must not relink these geoms.
        for (phGeom* b = a->next; b; b = b->next) {
            if (!(b->flags & kGeomEnabled))
                continue;
            phGeom* first;
            phGeom* second;
            if (SpaceAdmitPair(a, b, &first, &second) && boundsOverlap(first, second))
                callback(data, first, second);
        }
    }
    lockCount--;
    PROFILE_EXIT(gTagSimpleSpaceCollide);
}

void phSimpleSpace::collide2(void*, phGeom*, phNearCallback)
{
    GTFO("collide2 not supported");
}

// ---- Operations -------------------------------------------------------------------------------

phSpace* SimpleSpaceCreate(phSpace* parent)
{
    phSpace* space = new (std::nothrow) phSimpleSpace(parent);
    if (!space)
        GTFO("Out of memory");
    return space;
}

void SpaceAdd(phSpace* space, phGeom* geom)
{
    space->add(geom);
}

void SpaceRemove(phSpace* space, phGeom* geom)
{
    space->remove(geom);
}

void SpaceDestroy(phSpace* space)
{
    GeomDestroy(space);
}

void SpaceCollide(phSpace* space, void* data, phNearCallback callback)
{
    PROFILE_ENTER(gTagSpaceCollide);
    space->collide(data, callback);
    PROFILE_EXIT(gTagSpaceCollide);
}

static bool awake(const phGeom* g)
{
    return g->body && !(g->body->flags & kBodyDisabled);
}

bool SpaceAdmitPair(phGeom* a, phGeom* b, phGeom** first, phGeom** second)
{
    // A geom without a body counts as not awake, so two bodiless geoms are turned away here and
    // the body comparison below sees at least one real body.
    if (!awake(a) && !awake(b))
        return false;
    if (a->body == b->body)
        return false;
    if (!(a->flags & kGeomEnabled) || !(b->flags & kGeomEnabled))
        return false;
    if (!(a->categoryBits & b->collideBits) || !(b->categoryBits & a->collideBits))
        return false;
    // Each filter gets its own geom first. They run after the cheap flag and bit tests, and b's
    // filter is not asked once a's has refused.
    if (a->collideFilterCallback && !a->collideFilterCallback(a->notifyContext, a, b))
        return false;
    if (b->collideFilterCallback && !b->collideFilterCallback(b->notifyContext, b, a))
        return false;
    if (a->material == eGeomMaterialConveyor) {
        *first = b;
        *second = a;
    } else {
        *first = a;
        *second = b;
    }
    return true;
}
