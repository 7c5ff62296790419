/*
 * Keeps the set of geom pairs whose boxes overlap up to date as geoms move, so that a pass does
 * not have to test every geom against every other. A new geom finds its first pairs through the
 * quadtree, or by a scan of all records without one, and its box sides are merged into one sorted
 * list per axis. A moved geom slides its sides along those lists, and the endpoints it passes show
 * which pairs begin or end. A pass meets the level first, then updates the lists, then collides
 * the stored pairs. The state is shared through gSweepObjects, whose heap must be locked before
 * geoms are added.
 */
#include "physics/world/sweep_space.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "collision/portbvt.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"
#include "physics/core/primitive_set.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "physics/world/sweep_objects.h"

// Each timed function closes its tag on the normal path, and any return added after PROFILE_ENTER
// needs its own PROFILE_EXIT, as the duplicate case in addPair has.
static ProfileTag gTagSweepCollide("phSweepSpace_collide");
static ProfileTag gTagSetBroadPhase("phSweepSpace_set_broadPhase");
static ProfileTag gTagSetNarrowPhase("phSweepSpace_set_narrowPhase");
static ProfileTag gTagPairBroadPhase("phSweepSpace_pair_broadPhase");
static ProfileTag gTagPairNarrowPhase("phSweepSpace_pair_narrowPhase");
static ProfileTag gTagCleanGeoms("CSweepObjects_cleanGeoms");
static ProfileTag gTagAddObjects("CMultiBody_addObjects");
static ProfileTag gTagUpdateObject("CMultiBody_updateObject");
static ProfileTag gTagAddPair("CPairManager_addPair");
static ProfileTag gTagRemovePair("CPairManager_removePair");
static ProfileTag gTagRemovePairsContainingId("CPairManager_removePairsContainingId");

// ---- Box records ----------------------------------------------------------------------------

bool sweepBoxesOverlap(const CSweepAABB* a, const CSweepAABB* b)
{
    // The comparisons are strict, so boxes that only touch count as overlapping: 0 to 5 and 5 to 9
    // on one axis pass. The order of endpoints at equal keys has to agree with this, or the lists
    // and this test would give different pairs.
    for (int axis = 0; axis < 3; axis++)
        if (a->min.key[axis] > b->max.key[axis] || b->min.key[axis] > a->max.key[axis])
            return false;
    return true;
}

// The same test against a box given as six keys (min x, y, z, max x, y, z).
static bool overlapsKeys(const CSweepAABB* a, const u32* keys)
{
    for (int axis = 0; axis < 3; axis++)
        if (a->min.key[axis] > keys[3 + axis] || keys[axis] > a->max.key[axis])
            return false;
    return true;
}

// Decides whether two sweep ids may form a pair at all, whatever their boxes do. updateObject asks
// it before storing a pair but not before dropping one, since removing a pair that was never
// stored does nothing.
bool sweepPairEligible(int a, int b)
{
    if (a == b)
        return false;
    const phGeom* ga = gSweepObjects->getObject(a);
    const phGeom* gb = gSweepObjects->getObject(b);
    if (!ga || !gb)
        return false;
    // Both directions must match. Category 2 with collide bits 4 accepts category 4 with collide
    // bits 2, but if the second geom's collide bits were 1, then 2 & 1 is 0 and the pair is
    // refused.
    if (!(ga->categoryBits & gb->collideBits) || !(gb->categoryBits & ga->collideBits))
        return false;
    // Geoms of one body never pair, and neither do two geoms that both have a null body, because
    // the two pointers compare equal.
    return ga->body != gb->body;
}

// ---- The pair store -------------------------------------------------------------------------

void CPairManager::resetPairs()
{
    // Element 0 is never handed out, so index 0 can mean the end of a list. The free elements are
    // chained through nextLow from 1 upwards, the last one ending in 0. Heads count as valid only
    // below headCount, which addPair raises as higher ids turn up.
    headCount = 0;
    memset(head, 0, sizeof head);
    memset(elements, 0, sizeof elements);
    for (int i = 1; i < kMaxSweepPairElems; i++)
        elements[i].nextLow = (u16)(i + 1 < kMaxSweepPairElems ? i + 1 : 0);
    freeHead = 1;
    pairCount = 0;
}

// Each element sits in two lists at once, continuing through nextLow in its lower id's list and
// through nextHigh in its higher id's. This picks the field that belongs to the id, which must be
// one of the element's two ids. It returns the address, so that a caller can unlink as well as
// walk.
u16* CPairManager::linkAfter(int id, u16 element)
{
    SPairElem& e = elements[element];
    return e.lowId == id ? &e.nextLow : &e.nextHigh;
}

// Stores a pair once, in the lists of both ids. An id's list holds first the pairs where it is the
// higher id, then those where it is the lower one, each part in rising order of the other id. For
// id 5 with partners 2, 3 and 9 the order is 2, 3, 9. removePair relies on the first part being in
// front.
void CPairManager::addPair(int a, int b)
{
    PROFILE_ENTER(gTagAddPair);
    if (a > b) {
        const int t = a;
        a = b;
        b = t;
    }
    // b is the larger id after the swap, so growing the heads up to b covers a as well.
    while (headCount < b + 1)
        head[headCount++] = 0;
    // In b's list the new pair sits among the pairs where b is the higher id,
    // by the lower id.
    u16* linkB = &head[b];
    while (*linkB && elements[*linkB].highId == b) {
        const int low = elements[*linkB].lowId;
        // The duplicate is found before an element is taken, so storing a pair again changes
        // nothing. Callers count on this, because a move can pass endpoints of the same box on
        // more than one axis.
        if (low == a) {
            PROFILE_EXIT(gTagAddPair);
            return;
        }
        if (low > a)
            break;
        linkB = &elements[*linkB].nextHigh;
    }
    // In a's list it sits after the pairs where a is the higher id, among
    // those where a is the lower one, by the higher id.
    u16* linkA = &head[a];
    while (*linkA) {
        SPairElem& e = elements[*linkA];
        if (e.highId == a) {
            linkA = &e.nextHigh;
            continue;
        }
        if (e.highId > b)
            break;
        linkA = &e.nextLow;
    }
    if (!freeHead)
        GTFO("SWEEP allocPairElem - no more!  Need to increase kMaxSweepPairElems");
    const u16 element = freeHead;
    SPairElem& e = elements[element];
    // The next free index has to be read before nextLow is reused as the link in a's list.
    freeHead = e.nextLow;
    pairCount++;
    e.lowId = (u16)a;
    e.highId = (u16)b;
    e.nextHigh = *linkB;
    *linkB = element;
    e.nextLow = *linkA;
    *linkA = element;
    PROFILE_EXIT(gTagAddPair);
}

// Unlinks the element from this id's list only. The element's own links are left alone, so it can
// still be unlinked from its other list, and the caller puts it on the free chain. An element that
// is not in the list is ignored.
void CPairManager::removePairItem(unsigned short id, unsigned short element)
{
    u16* link = &head[id];
    while (*link) {
        if (*link == element) {
            *link = *linkAfter(id, element);
            return;
        }
        link = linkAfter(id, *link);
    }
}

// Takes the ids in either order and does nothing when the pair is not stored. Only the front part
// of the higher id's list is searched, since the pair can stand nowhere else in it.
void CPairManager::removePair(int a, int b)
{
    PROFILE_ENTER(gTagRemovePair);
    if (a > b) {
        const int t = a;
        a = b;
        b = t;
    }
    if (b < headCount) {
        for (u16* link = &head[b]; *link && elements[*link].highId == b; link = &elements[*link].nextHigh) {
            const u16 element = *link;
            SPairElem& e = elements[element];
            if (e.lowId != a)
                continue;
            // Both lists must let go of the element before it joins the free chain, because that
            // step overwrites nextLow, the link a's list still needs.
            removePairItem((u16)a, element);
            *link = e.nextHigh;
            e.nextLow = freeHead;
            freeHead = element;
            pairCount--;
            break;
        }
    }
    PROFILE_EXIT(gTagRemovePair);
}

// Pops the id's list from the front until it is empty and takes each element out of the partner's
// list too, so no partner keeps a link to a freed element. An id that never had a head is ignored.
void CPairManager::removePairsContainingId(int id)
{
    PROFILE_ENTER(gTagRemovePairsContainingId);
    if (id >= 0 && id < headCount) {
        while (const u16 element = head[id]) {
            head[id] = *linkAfter(id, element);
            SPairElem& e = elements[element];
            const int other = e.lowId == id ? e.highId : e.lowId;
            removePairItem((u16)other, element);
            e.nextLow = freeHead;
            freeHead = element;
            pairCount--;
        }
    }
    PROFILE_EXIT(gTagRemovePairsContainingId);
}

// Walks the whole list of a, which holds its pairs on both sides, so the ids may come in either
// order. The cost grows with the number of pairs a has.
bool CPairManager::hasPair(int a, int b) const
{
    if (a < 0 || a >= headCount)
        return false;
    for (u16 e = head[a]; e; e = nextPairElem(a, e))
        if (otherPairId(a, e) == b)
            return true;
    return false;
}

// ---- Endpoint lists -------------------------------------------------------------------------

// At equal keys a minimum endpoint sorts before a maximum one, so that the
// list order alone says whether two boxes touching on an axis overlap there.
static int sortAxis;

// The axis cmpEndpoints compares on. qsort passes no context to its comparison, so addObjects sets
// this before each sort.
static int endpointRank(const SEndpoint* e)
{
    return e->type == eEndpointMax ? 1 : 0;
}

static int cmpEndpoints(const void* pa, const void* pb)
{
    const SEndpoint* a = *(const SEndpoint* const*)pa;
    const SEndpoint* b = *(const SEndpoint* const*)pb;
    // The keys are unsigned, so they are compared rather than subtracted; a difference could wrap
    // and give the wrong sign.
    if (a->key[sortAxis] != b->key[sortAxis])
        return a->key[sortAxis] < b->key[sortAxis] ? -1 : 1;
    return endpointRank(a) - endpointRank(b);
}

// Whether the endpoint e must come after p in the axis list.
static bool sortsAfter(const SEndpoint* e, const SEndpoint* p, int axis)
{
    if (p->key[axis] != e->key[axis])
        return p->key[axis] < e->key[axis];
    return endpointRank(p) < endpointRank(e);
}

// Closes the gap in one axis list and moves the list head on when the first endpoint leaves.
// Clearing both links makes a second unlink harmful: with no prev the endpoint would pass for the
// first one, and listHead would become null.
static void unlinkEndpoint(SEndpoint* e, int axis, SEndpoint** listHead)
{
    if (e->prev[axis])
        e->prev[axis]->next[axis] = e->next[axis];
    else
        listHead[axis] = e->next[axis];
    if (e->next[axis])
        e->next[axis]->prev[axis] = e->prev[axis];
    e->prev[axis] = e->next[axis] = nullptr;
}

static void linkEndpointBefore(SEndpoint* e, SEndpoint* at, int axis, SEndpoint** listHead)
{
    e->next[axis] = at;
    e->prev[axis] = at->prev[axis];
    if (at->prev[axis])
        at->prev[axis]->next[axis] = e;
    else
        listHead[axis] = e;
    at->prev[axis] = e;
}

static void linkEndpointAfter(SEndpoint* e, SEndpoint* at, int axis)
{
    e->prev[axis] = at;
    e->next[axis] = at->next[axis];
    if (at->next[axis])
        at->next[axis]->prev[axis] = e;
    at->next[axis] = e;
}

// Leaves only the two sentinels in each axis list. Their keys are meant to lie outside any real
// bound, so walks end on a sentinel without null checks at each step. Records and pairs are not
// touched here.
void CMultiBody::resetLists()
{
    const u32 low = sweepKeyFromFloat(-1e31f);
    const u32 high = sweepKeyFromFloat(1e31f);
    memset(&headSentinel, 0, sizeof headSentinel);
    memset(&tailSentinel, 0, sizeof tailSentinel);
    headSentinel.type = tailSentinel.type = eEndpointSentinel;
    for (int axis = 0; axis < 3; axis++) {
        headSentinel.key[axis] = low;
        tailSentinel.key[axis] = high;
        headSentinel.next[axis] = &tailSentinel;
        tailSentinel.prev[axis] = &headSentinel;
        listHead[axis] = &headSentinel;
    }
}

// A plain insertion that walks from the head and goes by key alone, without the rank that puts
// minimum endpoints first. A key equal to one already there goes in front of it: 20 put into 10,
// 20, 30 lands before the old 20.
void CMultiBody::insertEndpoint(SEndpoint* endpoint, int axis)
{
    SEndpoint* at = listHead[axis];
    if (!at) {
        listHead[axis] = endpoint;
        endpoint->prev[axis] = endpoint->next[axis] = nullptr;
        return;
    }
    while (at->next[axis] && at->key[axis] < endpoint->key[axis])
        at = at->next[axis];
    if (at->key[axis] < endpoint->key[axis])
        linkEndpointAfter(endpoint, at, axis);
    else
        linkEndpointBefore(endpoint, at, axis, listHead);
}

// Merges endpoints sorted on the axis into its list in one forward pass
// from start.
static void mergeEndpoints(SEndpoint** sorted, int count, SEndpoint* start, int axis, SEndpoint** listHead)
{
    // Only what follows start is compared, so start itself must sort before every new endpoint.
    // Each endpoint linked becomes the place to go on from, which is right because the input is
    // sorted. With 5 and 12 going into 10, 20, the 5 lands before 10, then 12 steps over 10 and
    // lands before 20.
    SEndpoint* at = start;
    for (int i = 0; i < count; i++) {
        SEndpoint* e = sorted[i];
        SEndpoint* next = at->next[axis];
        while (next && next->type != eEndpointSentinel && sortsAfter(e, next, axis)) {
            at = next;
            next = at->next[axis];
        }
        if (next)
            linkEndpointBefore(e, next, axis, listHead);
        else
            linkEndpointAfter(e, at, axis);
        at = e;
    }
}

// Enters a batch of geoms whose sweepIndex is already set, since the index names the record and
// eligibility looks the geom up by it. Pairs come from box tests here, not from the merge, which
// only puts the endpoints in order. The sweep heap must be locked.
void CMultiBody::addObjects(phGeom** geoms, int n)
{
    if (n <= 0)
        return;
    PROFILE_ENTER(gTagAddObjects);
    CSweepHeap& heap = gSweepObjects->heap;
    SEndpoint** endpoints = (SEndpoint**)heap.alloc((2 * n + 1) * (int)sizeof(SEndpoint*));
    for (int i = 0; i < n; i++) {
        phGeom* geom = geoms[i];
        const int id = geom->sweepIndex;
        CSweepAABB* record = records + id;
        record->id = (u16)id;
        for (int axis = 0; axis < 3; axis++) {
            // A geom's aabb alternates minimum and maximum per axis (min x, max x, min y and so
            // on), hence 2 * axis and 2 * axis + 1.
            record->min.key[axis] = sweepKeyFromFloat(geom->aabb[2 * axis]);
            record->max.key[axis] = sweepKeyFromFloat(geom->aabb[2 * axis + 1]);
            record->min.prev[axis] = record->min.next[axis] = nullptr;
            record->max.prev[axis] = record->max.next[axis] = nullptr;
        }
        record->min.owner = record->max.owner = record;
        record->min.type = eEndpointMin;
        record->max.type = eEndpointMax;
        endpoints[2 * i] = &record->min;
        endpoints[2 * i + 1] = &record->max;
        if (quadtree.root >= 0) {
            // The record is tested first and placed afterwards, so it meets the earlier geoms of
            // its own batch, and two new geoms that overlap are paired when the later one is
            // handled.
            quadtree.intersectObject(record);
            quadtree.addObject(record, false);
        } else {
            // No level yet: every object in the sweep is a candidate.
            for (int other = 0; other < kMaxIds; other++) {
                const CSweepAABB* r = records + other;
                if (other != id && r->id == other && sweepBoxesOverlap(record, r) && sweepPairEligible(id, other))
                    addPair(id, other);
            }
        }
    }
    for (int axis = 0; axis < 3; axis++) {
        sortAxis = axis;
        qsort(endpoints, 2 * n, sizeof(SEndpoint*), cmpEndpoints);
        // The marker's key is strictly below the smallest new key, so it is a valid start that
        // skips the list before it. Without such a marker the merge begins at the head sentinel.
        SEndpoint* start = embeddedOctree.markerBelow(axis, endpoints[0]->key[axis]);
        mergeEndpoints(endpoints, 2 * n, start ? start : listHead[axis], axis, listHead);
    }
    heap.free(endpoints);
    PROFILE_EXIT(gTagAddObjects);
}

// Takes a geom out of the axis lists, the quadtree and the pair store. The unsigned comparison
// also rejects -1, and a record whose id does not match its place is not in the lists.
void CMultiBody::removeObject(int id)
{
    if ((u32)id >= (u32)kMaxIds || records[id].id != id)
        return;
    CSweepAABB* record = records + id;
    for (int axis = 0; axis < 3; axis++) {
        unlinkEndpoint(&record->min, axis, listHead);
        unlinkEndpoint(&record->max, axis, listHead);
    }
    record->removeFromQuadtree();
    removePairsContainingId(id);
    // Marks the record as unused: a second removal returns early, and the scan in addObjects
    // passes over it.
    record->id = 0xFFFF;
}

// Moves the endpoint towards the head of the axis list past every endpoint
// that must now come after it; those of the given type are handed to
// passed. Markers are passed silently and the sentinels stop the walk.
template <typename F>
static void slideTowardHead(SEndpoint* e, int axis, u8 type, SEndpoint** listHead, F passed)
{
    SEndpoint* p = e->prev[axis];
    // Most small moves change no order, so an endpoint already in place returns before any link is
    // touched.
    if (!p || p->type == eEndpointSentinel || !sortsAfter(p, e, axis))
        return;
    // The endpoint stays linked during the walk and is moved once at the end. The callback must
    // therefore leave the axis lists alone; the ones used here change only the pair store.
    while (p->type != eEndpointSentinel && sortsAfter(p, e, axis)) {
        if (p->type == type)
            passed(p);
        p = p->prev[axis];
    }
    unlinkEndpoint(e, axis, listHead);
    linkEndpointAfter(e, p, axis);
}

// The same towards the tail, past every endpoint that must come before it.
template <typename F>
static void slideTowardTail(SEndpoint* e, int axis, u8 type, SEndpoint** listHead, F passed)
{
    SEndpoint* q = e->next[axis];
    if (!q || q->type == eEndpointSentinel || !sortsAfter(e, q, axis))
        return;
    while (q->type != eEndpointSentinel && sortsAfter(e, q, axis)) {
        if (q->type == type)
            passed(q);
        q = q->next[axis];
    }
    unlinkEndpoint(e, axis, listHead);
    linkEndpointBefore(e, q, axis, listHead);
}

// Gives a geom already in the sweep its new bounds, laid out like a geom's aabb, and corrects its
// pairs from the endpoints its sides pass. The id must be that of a record in the lists, which is
// not checked here.
void CMultiBody::updateObject(int id, const float* bounds)
{
    PROFILE_ENTER(gTagUpdateObject);
    CSweepAABB* record = records + id;
    u32 old[6];
    // All three axes get their new keys before any endpoint slides, so a pair is added only when
    // the boxes overlap in their final places. The old keys are kept to tell which boxes could
    // have been paired before.
    for (int axis = 0; axis < 3; axis++) {
        old[axis] = record->min.key[axis];
        old[3 + axis] = record->max.key[axis];
        record->min.key[axis] = sweepKeyFromFloat(bounds[2 * axis]);
        record->max.key[axis] = sweepKeyFromFloat(bounds[2 * axis + 1]);
    }
    SEndpoint* minEnd = &record->min;
    SEndpoint* maxEnd = &record->max;
    // An endpoint of another box passed by a growing side may now overlap;
    // one passed by a shrinking side no longer does, if it did before.
    auto mayAdd = [&](SEndpoint* passed) {
        if (sweepBoxesOverlap(record, passed->owner) && sweepPairEligible(id, passed->owner->id))
            addPair(id, passed->owner->id);
    };
    auto mayRemove = [&](SEndpoint* passed) {
        // A pair can only be stored if the boxes overlapped before the move, so testing the old
        // box spares a search of the pair lists for the others.
        if (passed->owner != record && overlapsKeys(passed->owner, old))
            removePair(id, passed->owner->id);
    };
    // The growing sides must move first. When a box goes from 0..1 to 5..6, its maximum still
    // stands in its old place but already has key 6. A minimum moved first would stop there,
    // before passing the endpoints between 1 and 5.
    for (int axis = 0; axis < 3; axis++) {
        slideTowardHead(minEnd, axis, eEndpointMax, listHead, mayAdd);
        slideTowardTail(maxEnd, axis, eEndpointMin, listHead, mayAdd);
        slideTowardTail(minEnd, axis, eEndpointMax, listHead, mayRemove);
        slideTowardHead(maxEnd, axis, eEndpointMin, listHead, mayRemove);
    }
    quadtree.addObject(record, true);
    PROFILE_EXIT(gTagUpdateObject);
}

// ---- The sweep heap -------------------------------------------------------------------------

void CSweepHeap::init()
{
    // Calling this again keeps the existing block, so repeated setup does not lose the memory.
    if (block)
        return;
    block = ourMalloc(kBlockSize);
    if (!block)
        GTFO("Out of memory");
    heap.init((unsigned)(uintptr_t)block, kBlockSize, kGranularity, kMaxBlockRecords);
}

void CSweepHeap::kill()
{
    if (!block)
        return;
    heap.kill();
    ourFree(block);
    block = nullptr;
    locked = false;
}

// The lock is a flag, not a mutex. It does not nest, and locking twice is fatal, so code that runs
// between lock and unlock must not call anything that locks the heap itself.
void CSweepHeap::lock()
{
    if (locked)
        GTFO("Already locked");
    locked = true;
}

void CSweepHeap::unlock()
{
    if (!locked)
        GTFO("Not already locked");
    locked = false;
}

void* CSweepHeap::alloc(int size)
{
    if (!block)
        GTFO("Heap not initialized");
    if (!locked)
        GTFO("Heap not locked");
    // An address of 0 means the heap is full, which is fatal, so callers use the result without a
    // null check.
    const unsigned address = heap.allocMemory(size);
    if (!address)
        GTFO("Out of heap memory");
    return (void*)(uintptr_t)address;
}

void CSweepHeap::free(void* memory)
{
    heap.freeMemory((unsigned)(uintptr_t)memory);
}

// ---- The space ------------------------------------------------------------------------------

SPhysicsContext sweepData;
phNearCallback sweepCallback;

phSweepSpace::phSweepSpace(phSpace* parent) : phSpace(parent)
{
    classId = eGeomSpace;
}

phSweepSpace::~phSweepSpace()
{
    // The base destructor removes the geoms as a plain space would.
    for (phGeom* g = firstGeom; g; g = g->next)
        if (g->sweepIndex != -1)
            gSweepObjects->removeObject(&g->sweepIndex);
}

// Joins only the list of geoms here. A sweepIndex of -1 means outside the sweep; the geom enters
// it later through dirty, cleanGeoms or a collide pass.
void phSweepSpace::add(phGeom* geom)
{
    phSpace::add(geom);
    geom->sweepIndex = -1;
}

// Whether the geom never takes part in object pairs.
static bool outsidePairs(const phGeom* geom)
{
    // physSetID is left out because collide tests the moving geoms against it in a phase of its
    // own.
    return !(geom->flags & kGeomEnabled) || geom == physSetID || geom->collideBits == 1;
}

void phSweepSpace::remove(phGeom* geom)
{
    // The index is tested first because removeObject answers -2 for -1, which would make removing
    // a geom that never entered the sweep fatal.
    if (geom->sweepIndex != -1 && gSweepObjects->removeObject(&geom->sweepIndex) != 1)
        GTFO("Error removing object from sweep and prune system");
    phSpace::remove(geom);
}

// A disabled geom leaves the sweep at once and an eligible one outside it enters at once. For a
// geom already inside, the new bounds wait for cleanGeoms or the next pass. Entering takes the
// heap lock, so this must not run for such a geom while the heap is locked.
void phSweepSpace::dirty(phGeom* geom)
{
    phSpace::dirty(geom);
    if (!(geom->flags & kGeomEnabled)) {
        if (geom->sweepIndex != -1)
            gSweepObjects->removeObject(&geom->sweepIndex);
        return;
    }
    if (geom->sweepIndex == -1 && geom->collideBits != 1 && geom != physSetID)
        gSweepObjects->addObject(geom);
}

// A list of geoms from the sweep heap: room for the 1024 objects the sweep
// can hold.
static const int kListBytes = CSweepObjects::kMaxObjects * (int)sizeof(phGeom*);

// Brings the sweep up to date without colliding anything. It relies on the dirty geoms standing
// together at the front of the list, since the loop ends at the first clean one. Unlike
// sweepDirtyGeoms, it does not mark the geoms it updates as active.
void phSweepSpace::cleanGeoms()
{
    PROFILE_ENTER(gTagCleanGeoms);
    lockCount++;
    gSweepObjects->advanceIslandStamp();
    CSweepHeap& heap = gSweepObjects->heap;
    heap.lock();
    phGeom** toAdd = (phGeom**)heap.alloc(kListBytes);
    int addCount = 0;
    for (phGeom* g = firstGeom; g && (g->flags & kGeomDirty); g = g->next) {
        const bool entering = !outsidePairs(g) && g->sweepIndex == -1;
        // A full list leaves the rest dirty for the next pass.
        if (entering && addCount == CSweepObjects::kMaxObjects)
            break;
        refreshGeomBounds(g);
        g->flags &= ~(u32)kGeomDirty;
        if (outsidePairs(g)) {
            if (g->sweepIndex != -1)
                gSweepObjects->removeObject(&g->sweepIndex);
        } else if (entering) {
            toAdd[addCount++] = g;
        } else if (gSweepObjects->getObject(g->sweepIndex) == g) {
            gSweepObjects->sweepLists.updateObject(g->sweepIndex, g->aabb);
        }
    }
    gSweepObjects->addObjects(toAdd, addCount);
    heap.free(toAdd);
    heap.unlock();
    lockCount--;
    PROFILE_EXIT(gTagCleanGeoms);
}

int phSweepSpace::getSizeInBytes() const
{
    return (int)sizeof(phSweepSpace);
}

// The object pairs' broad phase: the dirty run of the list leaves, moves or
// enters the sweep.
static void sweepDirtyGeoms(phSpace* space)
{
    // Geoms are sorted into three lists first and handled afterwards. Removals go first, which
    // frees their slots for the geoms entering and drops their pairs before the updates run.
    CSweepHeap& heap = gSweepObjects->heap;
    heap.lock();
    phGeom** toAdd = (phGeom**)heap.alloc(kListBytes);
    phGeom** toUpdate = (phGeom**)heap.alloc(kListBytes);
    phGeom** toRemove = (phGeom**)heap.alloc(kListBytes);
    int addCount = 0, updateCount = 0, removeCount = 0;
    const int kFull = CSweepObjects::kMaxObjects;
    for (phGeom* g = space->firstGeom; g && (g->flags & kGeomDirty); g = g->next) {
        // Pointers to the chosen list and its counter let one check for room and one store serve
        // all three cases.
        phGeom*** list;
        int* count;
        if (!outsidePairs(g)) {
            refreshGeomBounds(g);
            list = g->sweepIndex == -1 ? &toAdd : &toUpdate;
            count = g->sweepIndex == -1 ? &addCount : &updateCount;
        } else if (g->sweepIndex != -1) {
            list = &toRemove;
            count = &removeCount;
        } else {
            // Outside the pairs and not in the sweep, so there is nothing to change but the flag.
            g->flags &= ~(u32)kGeomDirty;
            continue;
        }
        // A full list leaves the rest dirty for the next pass.
        if (*count == kFull)
            break;
        g->flags &= ~(u32)kGeomDirty;
        (*list)[(*count)++] = g;
    }
    for (int i = 0; i < removeCount; i++)
        gSweepObjects->removeObject(&toRemove[i]->sweepIndex);
    for (int i = 0; i < updateCount; i++) {
        phGeom* g = toUpdate[i];
        if (gSweepObjects->getObject(g->sweepIndex) != g)
            continue;
        // collideGeoms works on the pairs of active objects, so a geom that moved has to be
        // marked.
        gSweepObjects->slots[g->sweepIndex].active = 1;
        gSweepObjects->sweepLists.updateObject(g->sweepIndex, g->aabb);
    }
    // Both lists go back before the additions because addObjects needs an endpoint array from the
    // same heap: 1024 geoms take 2 * 1024 + 1 pointers, about as much as these two lists together.
    heap.free(toUpdate);
    heap.free(toRemove);
    gSweepObjects->addObjects(toAdd, addCount);
    heap.free(toAdd);
    heap.unlock();
}

// Runs one whole pass. data must point at an SPhysicsContext, which is copied along with the
// callback into the globals the later stages read.
void phSweepSpace::collide(void* data, phNearCallback callback)
{
    PROFILE_ENTER(gTagSweepCollide);
    lockCount++;
    memcpy(&sweepData, data, sizeof sweepData);
    sweepCallback = callback;
    gPhysics->beginSweepPass();

    PROFILE_ENTER(gTagSetBroadPhase);
    tunnelCompositeBodies();
    const int moving = listMovingGeoms(this);
    PROFILE_EXIT(gTagSetBroadPhase);

    PROFILE_ENTER(gTagSetNarrowPhase);
    // A level of class eGeomSet is handled by collideGeomSet; any other level geom goes through
    // the callback, once for each moving geom. Without a level this phase does nothing.
    if (physSetID && physSetID->classId == eGeomSet) {
        gSweepObjects->collideGeomSet(moving);
    } else if (physSetID) {
        for (int i = 0; i < moving; i++)
            callback(data, gSweepObjects->movingGeoms[i], physSetID);
    }
    PROFILE_EXIT(gTagSetNarrowPhase);

    PROFILE_ENTER(gTagPairBroadPhase);
    // Must come before collideGeoms, which goes through the stored pairs and would otherwise work
    // from the boxes as they were before the move.
    sweepDirtyGeoms(this);
    PROFILE_EXIT(gTagPairBroadPhase);
    gSweepObjects->advanceIslandStamp();

    PROFILE_ENTER(gTagPairNarrowPhase);
    gSweepObjects->collideGeoms();
    PROFILE_EXIT(gTagPairNarrowPhase);
    lockCount--;
    PROFILE_EXIT(gTagSweepCollide);
}

void phSweepSpace::collide2(void*, phGeom*, phNearCallback)
{
    GTFO("phSweepSpace::collide2 - Not necessary");
}

phSpace* phSweepSpaceCreate(phSpace* parent)
{
    phSpace* space = new (std::nothrow) phSweepSpace(parent);
    if (!space)
        GTFO("Out of memory");
    return space;
}
