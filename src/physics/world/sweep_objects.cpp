/*
 * Finds which geoms' bounds overlap and hands those pairs to the collision callback. A geom gets a
 * slot, and its box record with the same number goes into sorted endpoint lists and a quadtree
 * over the level's x and z; overlaps found there are stored as pairs in sweepLists. The collide
 * pass and the island walk both read those stored pairs. The quadtree and the static markers are
 * globals shared with the one global object set, and they must be rebuilt in the order that
 * initQuadtree keeps.
 */
#include "physics/world/sweep_objects.h"

#include <math.h>
#include <string.h>

#include <new>

#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "collision/portbvt.h"
#include "physics/core/primitive_set.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"

static ProfileTag gTagAddObject("CSweepObjects_addObject");
static ProfileTag gTagCheckSetCollision("CSweepObjects_activateIslandRecursive_checkSetCollision");

// Constructed before the quadtree and the markers defined below it, so the reset in its
// constructor finds no nodes and no markers to work on.
CSweepObjects ourSweepObjects;
CSweepObjects* gSweepObjects = &ourSweepObjects;
CQuadtree quadtree;
CEmbeddedOctree embeddedOctree;

// ---- Box records ----------------------------------------------------------------------------

void CSweepAABB::removeFromQuadtree()
{
    // A record at the front of its node's list has to hand the front on before its links are
    // cleared. The test on nodes lets a record be unlinked after the tree is gone, and a record in
    // no list passes through unchanged.
    if (quadtreeNode >= 0 && quadtree.nodes && quadtree.nodes[quadtreeNode].objects == this)
        quadtree.nodes[quadtreeNode].objects = quadtreeNext;
    if (quadtreeNext)
        quadtreeNext->quadtreePrev = quadtreePrev;
    if (quadtreePrev)
        quadtreePrev->quadtreeNext = quadtreeNext;
    quadtreeNext = quadtreePrev = nullptr;
    quadtreeNode = -1;
}

// ---- The quadtree ---------------------------------------------------------------------------

SQuadnode::SQuadnode() : child{ -1, -1, -1, -1 }, box(), centre(), objects(nullptr)
{
}

// Whether the record lies within the node's box in x and z.
static bool containsXZ(const SQuadnode& n, const CSweepAABB* r)
{
    // Boxes hold the three minimum keys and then the three maximum keys. Height is ignored, and
    // touching the edge counts as inside.
    return r->min.key[0] >= n.box[0] && r->max.key[0] <= n.box[3] && r->min.key[2] >= n.box[2] &&
           r->max.key[2] <= n.box[5];
}

// Builds a complete four-way tree in one array, where the children of node k are 4k + 1 to 4k + 4.
// Records still holding node numbers of an earlier tree are not touched here, so the caller must
// relink them.
void CQuadtree::init(const CBoundingBox3D& levelBox)
{
    free();
    fullTree = 1;
    leafCount = kLeaves;
    nodeCount = kNodes;
    cellsPerSide = kCellsPerSide;
    levels = 0;
    // Counts levels by dividing by four: 85 nodes go 85, 21, 5, 1, which is 4 levels, matching 1 +
    // 4 + 16 + 64.
    for (int n = nodeCount; n; n >>= 2)
        levels++;
    extentX = levelBox.max.x - levelBox.min.x;
    extentZ = levelBox.max.z - levelBox.min.z;
    cellSizeX = extentX / (float)cellsPerSide;
    cellSizeZ = extentZ / (float)cellsPerSide;
    nodes = new (std::nothrow) SQuadnode[kNodes];
    if (!nodes)
        GTFO("Out of memory");
    root = 0;
    // Built in floats, then kept as keys.
    float (*boxes)[6] = new (std::nothrow) float[kNodes][6];
    if (!boxes)
        GTFO("Out of memory");
    const float rootBox[6] = { levelBox.min.x, levelBox.min.y, levelBox.min.z,
                               levelBox.max.x, levelBox.max.y, levelBox.max.z };
    memcpy(boxes[0], rootBox, sizeof rootBox);
    // Parents have lower numbers than their children, so going upwards means a node's box is final
    // before its children are cut from it.
    for (int k = 0; k < kNodes; k++) {
        float centre[3];
        for (int axis = 0; axis < 3; axis++)
            centre[axis] = 0.5f * (boxes[k][axis] + boxes[k][3 + axis]);
        for (int axis = 0; axis < 3; axis++) {
            nodes[k].box[axis] = sweepKeyFromFloat(boxes[k][axis]);
            nodes[k].box[3 + axis] = sweepKeyFromFloat(boxes[k][3 + axis]);
            nodes[k].centre[axis] = sweepKeyFromFloat(centre[axis]);
        }
        for (int q = 0; q < 4; q++) {
            const int c = 4 * k + 1 + q;
            // Leaves keep −1 in their child numbers. In a complete tree the four children exist
            // together or not at all, which is why intersectObject may test child[0] alone.
            if (c >= kNodes)
                break;
            // Child numbers are stored in 16 signed bits, so the last node number must not exceed
            // 32767.
            nodes[k].child[q] = (s16)c;
            float* b = boxes[c];
            memcpy(b, boxes[k], sizeof boxes[k]);
            // Bit 0 of q picks the upper half in x and bit 1 the upper half in z; the height range
            // passes down whole. Child 1 is thus upper x, lower z.
            if (q & 1)
                b[0] = centre[0];
            else
                b[3] = centre[0];
            if (q & 2)
                b[2] = centre[2];
            else
                b[5] = centre[2];
        }
    }
    delete[] boxes;
}

// A root of −1 turns addObject and intersectObject into no-ops until the next init.
void CQuadtree::free()
{
    delete[] nodes;
    nodes = nullptr;
    fullTree = 1;
    leafCount = nodeCount = 0;
    root = -1;
    cellsPerSide = levels = 0;
    extentX = extentZ = cellSizeX = cellSizeZ = 0.0f;
}

void CQuadtree::clearLists()
{
    for (int k = 0; nodes && k < nodeCount; k++)
        nodes[k].objects = nullptr;
}

// Hangs the record on the deepest node that holds it without crossing a centre line. With
// keepIfContained a record that still fits its present node stays there, even if a deeper one
// would fit; the search still finds it, and small moves cost no relinking.
void CQuadtree::addObject(CSweepAABB* record, bool keepIfContained)
{
    if (root < 0)
        return;
    if (keepIfContained && record->quadtreeNode >= 0 && containsXZ(nodes[record->quadtreeNode], record))
        return;
    int at = root;
    // A record reaching outside the level's box stays at the root, which every search visits, so
    // it is still found.
    if (containsXZ(nodes[root], record)) {
        for (;;) {
            const SQuadnode& n = nodes[at];
            int q = 0;
            // The tests are strict, so a box that just touches the centre line counts as crossing
            // it and stays at this node.
            if (record->min.key[0] > n.centre[0])
                q |= 1;
            else if (!(record->max.key[0] < n.centre[0]))
                break;   // straddles the centre line in x
            if (record->min.key[2] > n.centre[2])
                q |= 2;
            else if (!(record->max.key[2] < n.centre[2]))
                break;
            if (n.child[q] < 0)
                break;
            at = n.child[q];
        }
    }
    if (at == record->quadtreeNode)
        return;
    // Must come before the new links are set, because it clears both links and the node number. It
    // also leaves quadtreePrev null, as the front of a list needs.
    record->removeFromQuadtree();
    SQuadnode& n = nodes[at];
    record->quadtreeNext = n.objects;
    if (n.objects)
        n.objects->quadtreePrev = record;
    n.objects = record;
    record->quadtreeNode = (s16)at;
}

void CQuadtree::intersectObject(const CSweepAABB* record)
{
    if (root < 0)
        return;
    CPairManager& pairs = gSweepObjects->sweepLists;
    // Each visited node is popped and pushes at most four children, a net growth of three a level,
    // so this size is enough.
    s16 stack[4 * kLevels + 4];
    int depth = 0;
    stack[depth++] = (s16)root;
    while (depth) {
        const SQuadnode& n = nodes[stack[--depth]];
        // Inner nodes hold the records that cross their centre lines, so the lists are tested on
        // the way down and not just at the leaves.
        for (const CSweepAABB* r = n.objects; r; r = r->quadtreeNext)
            if (r != record && sweepBoxesOverlap(record, r) && sweepPairEligible(record->id, r->id))
                pairs.addPair(record->id, r->id);
        if (n.child[0] < 0)
            continue;
        // Bit 0 of a child's number is its x side, bit 1 its z side.
        int xs = 3, zs = 3;   // bit 0: the lower side reachable, bit 1: the upper
        if (record->min.key[0] > n.centre[0])
            xs = 2;
        else if (record->max.key[0] < n.centre[0])
            xs = 1;
        if (record->min.key[2] > n.centre[2])
            zs = 2;
        else if (record->max.key[2] < n.centre[2])
            zs = 1;
        // A box wholly above the centre in x but crossing it in z has xs 2 and zs 3, so only
        // children 1 and 3 are visited.
        for (int q = 0; q < 4; q++)
            if ((xs >> (q & 1) & 1) && (zs >> (q >> 1) & 1))
                stack[depth++] = n.child[q];
    }
}

// ---- The static markers ---------------------------------------------------------------------

void CEmbeddedOctree::init(const CQuadtree& tree, CMultiBody& lists)
{
    // Unused markers keep this very low key; markerCount keeps the search and the lists away from
    // them.
    const u32 clear = sweepKeyFromFloat(-1e30f);
    memset(markers, 0, sizeof markers);
    for (SEndpoint& m : markers) {
        m.type = eEndpointMarker;
        for (int axis = 0; axis < 3; axis++)
            m.key[axis] = clear;
    }
    for (int axis = 0; axis < 3; axis++) {
        markerCount[axis] = 0;
        if (tree.root < 0)
            continue;
        const float lo = sweepFloatFromKey(tree.nodes[tree.root].box[axis]);
        const float hi = sweepFloatFromKey(tree.nodes[tree.root].box[3 + axis]);
        const float extent = hi - lo;
        float spacing = 50.0f;
        int count;
        if (!(extent >= 0.0f) || !isfinite(extent)) {
            // An empty box (minimum above maximum): one marker at the minimum.
            count = 1;
        } else {
            // An extent of 220 gives ceil(4.4) + 1 = 6 markers, from the minimum to 250 above it,
            // so the last one lies at or past the far side. The 0.1 keeps the cast from dropping
            // to the integer below. Past kMaxMarkers the spacing is widened so that the last
            // marker lands on the maximum.
            count = (int)(ceilf(extent / spacing) + 0.1f) + 1;
            if (count > kMaxMarkers) {
                count = kMaxMarkers;
                spacing = extent / (float)(kMaxMarkers - 1);
            }
        }
        float previous = -INFINITY;
        for (int i = 0; i < count; i++) {
            const float value = lo + (float)i * spacing;
            // markerBelow searches by halving, so the markers must not descend.
            if (value < previous)
                GTFO("Invalid BST");
            previous = value;
            markers[i].key[axis] = sweepKeyFromFloat(value);
        }
        markerCount[axis] = count;
    }
    // This empties the lists of the objects' endpoints too, so they have to be put back
    // afterwards, as relinkObjects does.
    lists.resetLists();
    for (int axis = 0; axis < 3; axis++)
        for (int i = 0; i < markerCount[axis]; i++)
            lists.insertEndpoint(&markers[i], axis);
}

SEndpoint* CEmbeddedOctree::markerBelow(int axis, u32 key)
{
    // With markers at 0, 50 and 100 and a key for 60, the search ends at lo = 2 and returns the
    // marker at 50. A key equal to a marker gives the one before it, and a key at or below the
    // first gives null.
    int lo = 0, hi = markerCount[axis];   // the answer is the last below: index lo - 1
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (markers[mid].key[axis] < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo > 0 ? &markers[lo - 1] : nullptr;
}

// ---- The objects ----------------------------------------------------------------------------

CSweepObjects::CSweepObjects()
{
    sweepLists.records = records;
    sweepLists.resetLists();
    // reset writes through the geom pointers of active slots, so the slots must be zeroed before
    // it runs.
    memset(slots, 0, sizeof slots);
    for (CSweepAABB& r : records) {
        memset(&r, 0, sizeof r);
        r.quadtreeNode = -1;
        r.id = 0xFFFF;
    }
    reset();
}

CSweepObjects::~CSweepObjects()
{
    heap.kill();
    // The quadtree is shared, so only the global object set may free it.
    if (this == &ourSweepObjects)
        quadtree.free();
}

void CSweepObjects::init()
{
    heap.init();
}

// Puts the endpoints of every object in the sweep back into the lists, and
// the records into the quadtree.
void CSweepObjects::relinkObjects()
{
    for (int id = 0; id < kMaxObjects; id++) {
        CSweepAABB* r = records + id;
        // A record in the sweep carries its own index as its id, while a free one has 0xFFFF, so
        // this skips the free ones.
        if (r->id != id)
            continue;
        r->quadtreeNext = r->quadtreePrev = nullptr;
        r->quadtreeNode = -1;
        for (int axis = 0; axis < 3; axis++) {
            sweepLists.insertEndpoint(&r->min, axis);
            sweepLists.insertEndpoint(&r->max, axis);
        }
        quadtree.addObject(r, false);
    }
}

// Empties every slot and tells the geoms so through a sweepIndex of −1, without which addObject
// would take them as entered already. The free list is chained again from slot 0 upwards, ending
// in −1.
void CSweepObjects::reset()
{
    for (int i = 0; i < kMaxObjects; i++) {
        if (slots[i].active && slots[i].geom)
            slots[i].geom->sweepIndex = -1;
        slots[i].geom = nullptr;
        slots[i].active = 0;
        next[i] = i + 1 < kMaxObjects ? i + 1 : -1;
    }
    objectCount = 0;
    freeHead = 0;
    sweepLists.resetPairs();
    for (CSweepAABB& r : records) {
        r.quadtreeNext = r.quadtreePrev = nullptr;
        r.quadtreeNode = -1;
        r.id = 0xFFFF;
    }
    if (this == &ourSweepObjects) {
        quadtree.clearLists();
        // Nothing left in the lists but the markers of the level.
        sweepLists.resetLists();
        for (int axis = 0; axis < 3; axis++)
            for (int i = 0; i < embeddedOctree.markerCount[axis]; i++)
                sweepLists.insertEndpoint(&embeddedOctree.markers[i], axis);
    }
    islandStamp = 3;
}

int CSweepObjects::addObject(phGeom* geom)
{
    if (geom->sweepIndex >= 0)
        return 1;   // entered already: a second slot would never be freed
    PROFILE_ENTER(gTagAddObject);
    heap.lock();
    addObjects(&geom, 1);
    heap.unlock();
    PROFILE_EXIT(gTagAddObject);
    return 1;
}

void CSweepObjects::addObjects(phGeom** geoms, int n)
{
    // No more geoms are taken than there are free slots; those past that count keep the sweepIndex
    // they had.
    const int take = n < kMaxObjects - objectCount ? n : kMaxObjects - objectCount;
    if (take <= 0)
        return;
    for (int i = 0; i < take; i++) {
        phGeom* geom = geoms[i];
        if (freeHead < 0)
            GTFO("CSweepObjects::addObject - Too many objects (currently %d slots)", (int)kMaxObjects);
        const int slot = freeHead;
        freeHead = next[slot];
        objectCount++;
        // −2 marks a slot in use, distinct from the −1 that ends the free list.
        next[slot] = -2;
        geom->sweepIndex = slot;
        slots[slot].geom = geom;
        slots[slot].active = 1;
        // The bounds are brought up to date before the whole batch is handed to the lists below.
        refreshGeomBounds(geom);
    }
    sweepLists.addObjects(geoms, take);
}

int CSweepObjects::removeObject(int* index)
{
    // As an unsigned number a negative index becomes huge, so one comparison rejects both ends of
    // the range.
    const u32 slot = (u32)*index;
    if (slot >= (u32)kMaxObjects || !slots[slot].active)
        return -2;
    // The endpoints and pairs go while the slot is still taken; only then does it become the front
    // of the free list, so it is the next one given out. The caller's index is set to −1, and
    // calling again with it returns −2.
    sweepLists.removeObject((int)slot);
    next[slot] = freeHead;
    freeHead = (int)slot;
    objectCount--;
    slots[slot].geom = nullptr;
    slots[slot].active = 0;
    *index = -1;
    return 1;
}

phGeom* CSweepObjects::getObject(int index) const
{
    return (u32)index < (u32)kMaxObjects && slots[index].active ? slots[index].geom : nullptr;
}

void CSweepObjects::initQuadtree(const CBoundingBox3D& levelBox)
{
    // The order is fixed: the markers are spaced over the new tree's root box, and placing them
    // empties the lists, so the objects can only be linked last.
    quadtree.init(levelBox);
    embeddedOctree.init(quadtree, sweepLists);
    relinkObjects();
}

void CSweepObjects::freeQuadtree()
{
    // Node numbers left in the records would point into a tree that no longer exists, or into
    // wrong nodes of the next one.
    for (CSweepAABB& r : records) {
        r.quadtreeNext = r.quadtreePrev = nullptr;
        r.quadtreeNode = -1;
    }
    quadtree.free();
}

// ---- Candidate pairs ------------------------------------------------------------------------

// A stored pair reaches the callback when it passes the spaces' admission
// rule (SpaceAdmitPair): a conveyor geom comes second.
static int collidePairCount;
// The warning of a full pass is printed this many times more in a run.
static int tooManyPairsWarnings = 200;

int CSweepObjects::getCollidePairCount() const
{
    return collidePairCount;
}

void CSweepObjects::collidePair(int i, int j)
{
    phGeom* first;
    phGeom* second;
    if (!SpaceAdmitPair(slots[i].geom, slots[j].geom, &first, &second))
        return;
    // Pairs past the limit are dropped for this pass.
    if (collidePairCount >= kMaxCollidePairs) {
        if (tooManyPairsWarnings > 0) {
            tooManyPairsWarnings--;
            debugPrintf("Too many colliding pairs\n");
        }
        return;
    }
    pairs[collidePairCount].first = first;
    pairs[collidePairCount].second = second;
    collidePairCount++;
}

void CSweepObjects::collideGeoms()
{
    collidePairCount = 0;
    CMultiBody& lists = sweepLists;
    for (int id = 0; id < lists.getHeadCount(); id++) {
        if (!slots[id].active)
            continue;
        // A pair is taken only under its higher id, so it is listed once: pair 3 and 7 is taken at
        // 7 and passed over at 3. The loop ends at the first element where id is the lower one, so
        // it relies on the elements with id as the higher one coming first.
        for (u16 e = lists.firstPairElem(id); e && lists.pairElem(e).highId == id; e = lists.nextPairElem(id, e)) {
            const int low = lists.pairElem(e).lowId;
            if (slots[low].active)
                collidePair(low, id);
        }
    }
    // The callbacks start only after the walk over the stored pairs is finished, so the walk never
    // runs while a callback is at work.
    for (int i = 0; i < collidePairCount; i++)
        sweepCallback(&sweepData, pairs[i].first, pairs[i].second);
}

// ---- The island walk ------------------------------------------------------------------------

int CSweepObjects::processIslandGeom(int id, bool checkSet)
{
    phGeom* g = slots[id].geom;
    if (!g || g->islandStamp == islandStamp)
        return 0;
    // Stamped before anything else, so a geom reached by several paths is handled once. A new walk
    // needs a new islandStamp, or the geoms seen before are skipped.
    g->islandStamp = islandStamp;
    phBody* body = g->body;
    if (!body || (body->flags & kBodyLocked))
        return 0;
    if (!(body->flags & kBodyDisabled))
        return 1;
    // listMovingGeoms passes over disabled bodies, so a body woken here has had no level contacts
    // from that pass; they are made now, before it is enabled. The bounds are stored as minimum
    // and maximum per axis, and touching counts as overlap.
    if (checkSet && physSetID) {
        phGeom* first;
        phGeom* second;
        bool overlap = true;
        for (int axis = 0; axis < 3; axis++)
            overlap = overlap && g->aabb[2 * axis] <= physSetID->aabb[2 * axis + 1] &&
                      physSetID->aabb[2 * axis] <= g->aabb[2 * axis + 1];
        if (overlap && SpaceAdmitPair(g, physSetID, &first, &second) && sweepCallback) {
            PROFILE_ENTER(gTagCheckSetCollision);
            sweepCallback(&sweepData, first, second);
            PROFILE_EXIT(gTagCheckSetCollision);
        }
    }
    BodyEnable(body);
    return 1;
}

// Wakes what is connected to the geom through stored pairs, depth first with its own stack in
// place of recursion. With pairs 1–2 and 2–3, starting at 1 wakes 2 and then 3; meeting 1 again
// from 2 ends there because of its stamp.
void CSweepObjects::activateIslandRecursive(int id, bool checkSet)
{
    if (id < 0 || id >= kMaxObjects)
        return;
    // The result is not used: the walk goes on from the starting geom even if it has no body or
    // carries the stamp already.
    processIslandGeom(id, checkSet);
    // Each id is pushed at most once a stamp: the object count bounds it.
    struct SFrame {
        int id;
        u16 element;
    };
    SFrame stack[kMaxObjects];
    const int capacity = objectCount > 0 ? objectCount : 1;
    int depth = 0;
    stack[depth++] = { id, sweepLists.firstPairElem(id) };
    while (depth) {
        SFrame& top = stack[depth - 1];
        if (!top.element) {
            depth--;
            continue;
        }
        const u16 element = top.element;
        // The frame moves on to its next element before the walk goes deeper, so it resumes at the
        // right place once the frames above it are popped.
        top.element = sweepLists.nextPairElem(top.id, element);
        const int other = sweepLists.otherPairId(top.id, element);
        if (!slots[other].active || !processIslandGeom(other, checkSet))
            continue;
        if (depth >= capacity)
            GTFO("ID stack overflow");
        stack[depth++] = { other, sweepLists.firstPairElem(other) };
    }
}
