// The navigation mesh's data: the block, memory, the run-time polygon data,
// reset, part changes and the edge clearances, and the script bindings.
#include "world/navmesh.h"

#include <float.h>
#include <math.h>
#include <new>
#include <stdio.h>
#include <string.h>

#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/script_binding.h"
#include "core/text/strutil.h"
#include "framework/dromel.h"
#include "world/set_record_reader.h"

// The pointer is a variable of its own because initClass hands scripts its address, not the
// mesh's.
static CNavMesh theNavMesh;
CNavMesh* gNavMesh = &theNavMesh;

const CVector CNavMesh::kUnusedSlot(FLT_MAX, FLT_MAX, FLT_MAX);

namespace {

// The distance of a polygon no precomputed destination reaches.
const float kUnreached = 2147483648.0f;
// A clearance past this is not measured.
const float kMaxClearance = 10.0f;

} // namespace

// ---- Records ---------------------------------------------------------------------------------

void SNavPoly::setDefaults()
{
    // Zeroing leaves every neighbour and list pointer null; the fields for which zero would be a
    // real value are set below.
    memset((void*)this, 0, sizeof *this);
    destinationDistance[0] = destinationDistance[1] = kUnreached;
    heapIndex = -1;
    // Minimum below maximum by the widest margin, so the bounds cover everything until
    // calculateRuntimePolyData measures them.
    bounds[0] = bounds[2] = bounds[4] = -kUnreached;
    bounds[1] = bounds[3] = bounds[5] = kUnreached;
    altitudeLow = -FLT_MAX;
    altitudeHigh = FLT_MAX;
    lowPlaneNormal = highPlaneNormal = CVector(0.0f, 1.0f, 0.0f);
    // partUsable refuses a negative index, so a polygon is unusable until its part is known.
    partIndex = -1;
}

SNavPartInfo::SNavPartInfo()
{
    nameHash = 0;
    enabled = 1;
    bounds.empty();
    // A new part is for land and air, mask 1 | 2 = 3; loadBinary replaces both masks with the one
    // in the block.
    loadedTerrainMask = terrainMask = kNavTerrainLand | kNavTerrainAir;
    value = 1.0f;
    spawnRuleCount = 0;
    for (SNavSpawnRule& r : spawnRules) {
        r.type = 0;
        r.values[0] = 0;
        r.values[1] = r.values[2] = -1;
        r.runValues[0] = 0;
        r.runValues[1] = r.runValues[2] = -1;
        r.runWord = 0;
    }
}

// ---- Life --------------------------------------------------------------------------------------

CNavMesh::CNavMesh()
    : vertexAllocated(0), vertexCount(0), vertices(nullptr), polygonAllocated(0), polygonCount(0),
      polygons(nullptr), componentAllocated(0), componentCount(0), components(nullptr), partCount(0),
      parts(nullptr), edgeAllocated(0), edgeCount(0), edges(nullptr), listenerCount(0), clearancesDirty(false),
      changedPartCount(0), heapCapacity(0), heapCount(0), heap(nullptr), searchBase(0),
      fastSearch(nullptr)
{
}

CNavMesh::~CNavMesh()
{
    empty();
}

void CNavMesh::freeMemory()
{
    // The cache and the polygons refer to each other through cacheNode, so the cache is emptied
    // while the polygons still exist.
    emptyPolyCache();
    delete[] vertices;
    delete[] polygons;
    delete[] components;
    delete[] parts;
    delete[] edges;
    delete[] heap;
    freeFastSearchPolyList(fastSearch);
    smoothingWalls.results.freeMemory();
    // Pointers and counts are cleared together: the loops over the counts then do nothing, and a
    // later call deletes only null arrays. The listeners stay registered.
    vertices = nullptr;
    polygons = nullptr;
    components = nullptr;
    parts = nullptr;
    edges = nullptr;
    heap = nullptr;
    fastSearch = nullptr;
    vertexAllocated = vertexCount = polygonAllocated = polygonCount = 0;
    componentAllocated = componentCount = partCount = edgeAllocated = edgeCount = 0;
    heapCapacity = heapCount = 0;
}

void CNavMesh::empty()
{
    freeMemory();
    clearancesDirty = false;
    changedPartCount = 0;
}

// Allocates the arrays but leaves vertexCount, polygonCount and componentCount at 0; the loader
// raises them once the data is in. Returns 1, or 0 with everything freed.
int CNavMesh::initializeMemory(int vertexTotal, int polygonTotal, int componentTotal)
{
    freeMemory();
    vertices = vertexTotal > 0 ? new (std::nothrow) CVector[vertexTotal] : nullptr;
    polygons = polygonTotal > 0 ? new (std::nothrow) SNavPoly[polygonTotal] : nullptr;
    components = componentTotal > 0 ? new (std::nothrow) SNavComponent[componentTotal] : nullptr;
    // One slot more than there are polygons, so even a mesh of no polygons gets a heap and a null
    // pointer can only mean failure.
    heap = new (std::nothrow) SNavPoly*[polygonTotal + 1];
    if ((vertexTotal > 0 && !vertices) || (polygonTotal > 0 && !polygons) || (componentTotal > 0 && !components) ||
        !heap) {
        freeMemory();
        return 0;
    }
    vertexAllocated = vertexTotal;
    polygonAllocated = polygonTotal;
    componentAllocated = componentTotal;
    heapCapacity = polygonTotal + 1;
    debugPrintf("CNavMesh - %d bytes allocated\n",
                vertexTotal * (int)sizeof(CVector) + polygonTotal * (int)sizeof(SNavPoly) +
                    componentTotal * (int)sizeof(SNavComponent) + heapCapacity * (int)sizeof(SNavPoly*));
    return 1;
}

int CNavMesh::getMemoryUsage() const
{
    // Worked out from the counts in use, not the allocated ones; the + 1 is the heap's extra slot.
    return vertexCount * (int)sizeof(CVector) + polygonCount * (int)sizeof(SNavPoly) +
           componentCount * (int)sizeof(SNavComponent) + partCount * (int)sizeof(SNavPartInfo) +
           (polygonCount + 1) * (int)sizeof(SNavPoly*) + (int)sizeof(CNavMesh);
}

// ---- The block ---------------------------------------------------------------------------------

bool CNavMesh::loadBinary(CInStream& in)
{
    SSetRecordReader r(in);
    // The declarators are initialised from left to right, so the five reads follow the order of
    // the block.
    const int V = r.i32(), P = r.i32(), K = r.i32(), R = r.i32(), E = r.i32();
    if (!r.ok) {
        empty();
        return false;
    }
    // No vertices and no polygons is a valid empty mesh; the other three counts are then ignored.
    if (V == 0 && P == 0) {
        empty();
        return true;
    }
    // Checked before anything is allocated, so a damaged count cannot ask for a huge array.
    auto countOk = [](int n) { return n >= 0 && n <= kMaxCounts; };
    if (!countOk(V) || !countOk(P) || !countOk(K) || !countOk(R) || !countOk(E) || !initializeMemory(V, P, K)) {
        empty();
        return false;
    }
    // Must follow initializeMemory, which starts with freeMemory and would delete these two arrays
    // again.
    parts = R > 0 ? new (std::nothrow) SNavPartInfo[R] : nullptr;
    edges = E > 0 ? new (std::nothrow) SNavEdge[E] : nullptr;
    if ((R > 0 && !parts) || (E > 0 && !edges)) {
        empty();
        return false;
    }
    for (int i = 0; i < V; i++)
        vertices[i] = r.vector();
    vertexCount = V;
    // Every index is checked against its count: the searches follow them
    // without looking.
    bool ok = r.ok;
    for (int p = 0; p < P && ok; p++) {
        SNavPoly& poly = polygons[p];
        poly.setDefaults();
        poly.component = r.i32();
        poly.referencePoint = r.vector();
        poly.altitudeLow = r.f32v();
        poly.altitudeHigh = r.f32v();
        poly.lowPlaneNormal = r.vector();
        poly.highPlaneNormal = r.vector();
        // The searches and the fast list read corner 0 of every polygon: a
        // polygon of no corners would have them read a vertex it does not
        // name (or none at all). Fewer than three are only skipped, below.
        const int n = r.i32();
        // Tested before any corner is stored. The limit of 12 leaves room for the repeated corner:
        // with n = 12 it goes to entry 12, the last of 13.
        if (!r.ok || n < 1 || n > SNavPoly::kMaxEdges) {
            ok = false;
            break;
        }
        poly.edgeCount = n;
        for (int i = 0; i < n; i++) {
            poly.vertexIndices[i] = r.i32();
            ok = ok && poly.vertexIndices[i] >= 0 && poly.vertexIndices[i] < V;
        }
        poly.vertexIndices[n] = poly.vertexIndices[0];
        for (int i = 0; i < n; i++) {
            // The whole array already exists, so a neighbour may be a polygon that has not been
            // read yet; only its address is taken here.
            const u32 neighbour = r.u32v();
            if (neighbour == 0xFFFFFFFFu)
                poly.neighbours[i] = nullptr;
            else if (neighbour < (u32)P)
                poly.neighbours[i] = &polygons[neighbour];
            else
                ok = false;
        }
        for (int i = 0; i < n; i++) {
            poly.edgeRecords[i] = r.i32();
            ok = ok && poly.edgeRecords[i] >= 0 && poly.edgeRecords[i] < E;
        }
        // A part is required, so a block with polygons but no parts is refused.
        poly.partIndex = r.i32();
        ok = ok && r.ok && poly.partIndex >= 0 && poly.partIndex < R;
    }
    // skipDegeneratePolygons loops over polygonCount and looks at the corner counts of neighbours,
    // so it needs the count set and every polygon read.
    if (ok) {
        polygonCount = P;
        skipDegeneratePolygons();
    }
    for (int k = 0; k < R && ok; k++) {
        SNavPartInfo& part = parts[k];
        part.nameHash = r.u32v();
        // Only the loaded values come from the block; the running copies of the spawn rules are
        // filled by reset at the end.
        part.loadedTerrainMask = part.terrainMask = r.i32();
        part.value = r.f32v();
        const int m = r.i32();
        if (!r.ok || m < 0 || m > SNavPartInfo::kMaxSpawnRules) {
            ok = false;
            break;
        }
        part.spawnRuleCount = m;
        for (int i = 0; i < m; i++) {
            SNavSpawnRule& rule = part.spawnRules[i];
            rule.type = r.i32();
            for (int v = 0; v < 3; v++)
                rule.values[v] = r.i32();
        }
    }
    if (ok)
        partCount = R;
    // A short block is not noticed inside this loop; r.ok is tested once after it, before the edge
    // count is set.
    for (int e = 0; e < E && ok; e++)
        for (int k = 0; k < 7; k++)
            edges[e].loaded[k] = edges[e].current[k] = r.f32v();
    if (!ok || !r.ok) {
        empty();
        return false;
    }
    edgeAllocated = edgeCount = E;
    componentCount = K;
    clearancesDirty = false;
    changedPartCount = 0;
    // The order matters: the search list that reset builds has fields for each polygon's normal
    // and bounds, which are worked out here first. This step in turn needs partCount and the part
    // indices.
    calculateRuntimePolyData();
    reset();
    return true;
}

// A polygon of one or two corners has no floor: it is told of and left out
// of the paths (nothing leads into it or out of it); its zero normal keeps
// it from the closest-polygon searches and calculateRuntimePolyData gives it
// no boundary edges.
void CNavMesh::skipDegeneratePolygons()
{
    for (int p = 0; p < polygonCount; p++) {
        SNavPoly& poly = polygons[p];
        const bool skipped = poly.edgeCount < 3;
        if (skipped)
            debugPrintf("**WARNING** Nav mesh poly %d has %d corners and is skipped\n", p, poly.edgeCount);
        // Links are cut on both sides. A triangle beside a two-corner polygon gets null across
        // that edge, which calculateRuntimePolyData then marks as a boundary.
        for (int i = 0; i < poly.edgeCount; i++)
            if (skipped || (poly.neighbours[i] && poly.neighbours[i]->edgeCount < 3))
                poly.neighbours[i] = nullptr;
    }
}

void CNavMesh::calculateRuntimePolyData()
{
    // Emptied first because the boxes only grow below; a second call would otherwise keep the old
    // extents.
    for (int k = 0; k < partCount; k++)
        parts[k].bounds.empty();
    for (int p = 0; p < polygonCount; p++) {
        SNavPoly& poly = polygons[p];
        poly.vertexIndices[poly.edgeCount] = poly.vertexIndices[0];
        // The reverse of setDefaults: minimum high and maximum low, so the first corner replaces
        // both.
        poly.bounds[0] = poly.bounds[2] = poly.bounds[4] = kUnreached;
        poly.bounds[1] = poly.bounds[3] = poly.bounds[5] = -kUnreached;
        // For the unit square with (x, z) corners (0,0), (0,1), (1,1), (1,0) only the third edge
        // adds to n.y: (1 - 0) * (1 + 1) = 2, twice the area and pointing up. The opposite corner
        // order gives -2 and the warning below.
        CVector n(0.0f, 0.0f, 0.0f);
        poly.borderEdges = 0;
        for (int i = 0; i < poly.edgeCount; i++) {
            // With no neighbour across edge 0 and one of another part across edge 2, the mask is 1
            // | 4 = 5. Enabling or disabling a part does not change these bits, so they need no
            // update when parts change.
            if (!poly.neighbours[i] || poly.neighbours[i]->partIndex != poly.partIndex)
                poly.borderEdges |= 1u << i;
            const CVector& a = vertices[poly.vertexIndices[i]];
            const CVector& b = vertices[poly.vertexIndices[i + 1]];
            poly.bounds[0] = fminf(poly.bounds[0], a.x);
            poly.bounds[1] = fmaxf(poly.bounds[1], a.x);
            poly.bounds[2] = fminf(poly.bounds[2], a.z);
            poly.bounds[3] = fmaxf(poly.bounds[3], a.z);
            poly.bounds[4] = fminf(poly.bounds[4], a.y);
            poly.bounds[5] = fmaxf(poly.bounds[5], a.y);
            // Newell's method: the polygon's area-weighted normal.
            n.x += (a.y - b.y) * (a.z + b.z);
            n.y += (a.z - b.z) * (a.x + b.x);
            n.z += (a.x - b.x) * (a.y + b.y);
        }
        if (poly.edgeCount < 3)
            poly.borderEdges = 0;
        if (poly.partIndex >= 0 && poly.partIndex < partCount && poly.edgeCount > 0) {
            CBoundingBox3D& b = parts[poly.partIndex].bounds;
            // The bounds are stored as x, z, y pairs, so the heights are entries 4 and 5. Two
            // opposite corners are enough to take in the whole polygon.
            b.add(CVector(poly.bounds[0], poly.bounds[4], poly.bounds[2]));
            b.add(CVector(poly.bounds[1], poly.bounds[5], poly.bounds[3]));
        }
        // Written as a negation so that a NaN is reported too. The polygon is only reported here,
        // not removed.
        if (!(n.y > 0.0f))
            debugPrintf("**WARNING** Nav mesh poly is degenerate, vertical, or upside-down\n");
        n.normalize();
        poly.normal = n;
        const CVector& ref = poly.referencePoint;
        // Each plane passes through the reference point's x and z at the given altitude; the
        // point's own y is not used. With the normal (0, 1, 0) and altitudeLow 5 the distance is
        // 5.
        poly.lowPlaneDistance = poly.lowPlaneNormal * CVector(ref.x, poly.altitudeLow, ref.z);
        poly.highPlaneDistance = poly.highPlaneNormal * CVector(ref.x, poly.altitudeHigh, ref.z);
    }
}

void CNavMesh::reset()
{
    // The parts must be restored before rebuildFastSearch at the end, because the list's records
    // carry each part's enabled flag and terrain mask. No change listener is called from here.
    for (int k = 0; k < componentCount; k++)
        components[k].destinations[0] = components[k].destinations[1] = kUnusedSlot;
    for (int k = 0; k < partCount; k++) {
        SNavPartInfo& part = parts[k];
        part.enabled = 1;
        part.terrainMask = part.loadedTerrainMask;
        // Goes over all four rules, not just spawnRuleCount, so the unused ones return to a known
        // state too.
        for (SNavSpawnRule& rule : part.spawnRules) {
            memcpy(rule.runValues, rule.values, sizeof rule.runValues);
            rule.runWord = 0;
        }
    }
    for (int e = 0; e < edgeCount; e++)
        memcpy(edges[e].current, edges[e].loaded, sizeof edges[e].current);
    clearancesDirty = false;
    changedPartCount = 0;
    emptyPolyCache();
    rebuildFastSearch();
}

void CNavMesh::rebuildFastSearch()
{
    // The list is replaced as a whole, so a pointer taken earlier from getFastSearchPolyList must
    // not be kept across a part change or a reset.
    freeFastSearchPolyList(fastSearch);
    fastSearch = buildFastSearchPolyList(nullptr);
}

// ---- Parts ----------------------------------------------------------------------------------------

SNavPartInfo* CNavMesh::findPart(const char* name)
{
    // Parts keep only a hash of their name, taken without regard to case. Of two parts with the
    // same hash the first one is found.
    const u32 hash = computeStringHashIgnoreCase(name, 0);
    for (int k = 0; k < partCount; k++)
        if (parts[k].nameHash == hash)
            return &parts[k];
    return nullptr;
}

bool CNavMesh::addChangeListener(ChangeListener listener, void* context)
{
    // Nothing looks for duplicates, so a listener registered twice is called twice for each
    // change. The context is kept as a bare pointer and must stay valid as long as the mesh can
    // call it.
    if (listenerCount >= kMaxListeners)
        return false;
    listeners[listenerCount] = listener;
    listenerContexts[listenerCount] = context;
    listenerCount++;
    return true;
}

// Call it after the part's field has been written, since the recalculation and the rebuilt list
// read the new value.
void CNavMesh::partChanged(SNavPartInfo* part)
{
    // With 16 changes waiting, the 17th first has their clearances measured. That sets the count
    // back to 0, so the new part goes into slot 0 and not past the array.
    if (changedPartCount >= kMaxChangedParts)
        recalculateClearances();
    // A part changed twice takes two slots; the second only repeats the same box.
    changedParts[changedPartCount++] = part;
    clearancesDirty = true;
    // Listeners run while fastSearch still holds the list from before this change.
    for (int i = 0; i < listenerCount; i++)
        listeners[i](listenerContexts[i]);
    rebuildFastSearch();
}

void CNavMesh::enablePartByName(const char* name, bool enable)
{
    SNavPartInfo* part = findPart(name);
    if (!part) {
        debugPrintf("CNavMesh::enablePartByName - Unable to find part \"%s\"\n", name);
        return;
    }
    const u8 value = enable ? 1 : 0;
    // Setting the same state again stops here, which spares the listeners, the list rebuild and a
    // slot among the changed parts.
    if (part->enabled == value)
        return;
    part->enabled = value;
    partChanged(part);
}

bool CNavMesh::getPartEnabledByName(const char* name)
{
    const SNavPartInfo* part = findPart(name);
    if (!part) {
        debugPrintf("CNavMesh::getPartEnabledByName - Unable to find part \"%s\"\n", name);
        return false;
    }
    return part->enabled != 0;
}

void CNavMesh::setPartTerrainTypeByName(const char* name, const STerrainTypeInfo* info)
{
    SNavPartInfo* part = findPart(name);
    if (!part) {
        debugPrintf("CNavMesh::setPartTerrainTypeByName - Unable to find part \"%s\"\n", name);
        return;
    }
    // Any nonzero field counts as set: land and sea give 1 | 4 = 5. With all three zero the mask
    // is 0 and matches no query, so the part is unusable although still enabled.
    const int mask = (info->land ? kNavTerrainLand : 0) | (info->air ? kNavTerrainAir : 0) |
                     (info->sea ? kNavTerrainSea : 0);
    if (part->terrainMask == mask)
        return;
    part->terrainMask = mask;
    partChanged(part);
}

// ---- Clearances ------------------------------------------------------------------------------------

void CNavMesh::recalculateClearances()
{
    // Finds the polygons near a changed part and measures the edges they share with a neighbour.
    // With no change pending there are no boxes and no edge is measured.
    CBoundingBox3D boxes[kMaxChangedParts];
    for (int i = 0; i < changedPartCount; i++) {
        boxes[i] = changedParts[i]->bounds;
        // Clearances are capped at this distance, so a wall farther away than that cannot affect
        // an edge.
        boxes[i].expand(kMaxClearance);
    }
    int count = 0;
    for (int p = 0; p < polygonCount; p++) {
        SNavPoly& poly = polygons[p];
        bool near = false;
        // Bounds that only touch a box count as near. The indices jump because the bounds are
        // ordered x, z, y.
        for (int i = 0; i < changedPartCount && !near; i++)
            near = poly.bounds[0] <= boxes[i].max.x && poly.bounds[1] >= boxes[i].min.x &&
                   poly.bounds[4] <= boxes[i].max.y && poly.bounds[5] >= boxes[i].min.y &&
                   poly.bounds[2] <= boxes[i].max.z && poly.bounds[3] >= boxes[i].min.z;
        if (!near)
            continue;
        for (int e = 0; e < poly.edgeCount; e++) {
            SNavPoly* other = poly.neighbours[e];
            // A shared edge is measured once, from its earlier polygon.
            if (!other || other < &poly)
                continue;
            calculateEdgeClearance(poly, *other, vertices[poly.vertexIndices[e]], vertices[poly.vertexIndices[e + 1]],
                                   &edges[poly.edgeRecords[e]]);
            count++;
        }
    }
    // Cleared only now, since the loop above reads the changed parts through this count.
    changedPartCount = 0;
    clearancesDirty = false;
    debugPrintf("CNavMesh: Recalculated clearances for %d edges\n", count);
}

void CNavMesh::calculateEdgeClearance(const SNavPoly& a, const SNavPoly& b, const CVector& c0, const CVector& c1,
                                      SNavEdge* edge)
{
    // Measures how much room there is to cross the edge, once for each of the seven terrain masks.
    // For a mask it takes the distance to the nearest wall at points along the edge and keeps the
    // largest, so the widest spot decides.
    const float length = (c1 - c0).length();
    // Samples lie at most 0.5 apart, and their number is made odd so that one falls on the middle.
    // A length of 2 gives 4 + 1 = 5 samples; 1.2 gives 3 + 1 = 4, raised to 5; 0 gives 1.
    int samples = (int)ceilf(length / 0.5f) + 1;
    if (samples % 2 == 0)
        samples++;
    const int maskA = a.partIndex >= 0 ? parts[a.partIndex].terrainMask : 0;
    const int maskB = b.partIndex >= 0 ? parts[b.partIndex].terrainMask : 0;
    STerminalEdgeQuery query;
    query.maxDistance = kMaxClearance;
    for (int k = 1; k <= 7; k++) {
        // A mover must be able to use both sides. With masks 1 (land) and 3 (land and air), k = 2
        // fails on the first side and gets 0, while k = 3 is measured.
        if (!(k & maskA) || !(k & maskB)) {
            edge->current[k - 1] = 0.0f;
            continue;
        }
        query.terrainMask = k;
        float largest = 0.0f;
        bool open = false;
        for (int j = 0; j < samples; j++) {
            // A zero-length edge has one sample, at its first corner.
            query.point = samples > 1 ? c0 + (c1 - c0) * ((float)j / (float)(samples - 1)) : c0;
            // No wall within the cap at one sample already means the largest possible clearance,
            // so the remaining samples are skipped.
            if (!findClosestTerminalEdge(&query)) {
                open = true;
                break;
            }
            largest = fmaxf(largest, query.results[0].distanceSq);
        }
        // The root is taken once, after the squares are compared: squares of 1, 9 and 4 give a
        // clearance of 3.
        edge->current[k - 1] = open ? kMaxClearance : sqrtf(largest);
    }
}

// ---- Script bindings --------------------------------------------------------------------------------

namespace {

// Raises a script exception naming the native when the object is null. The proxies test the result
// before they touch the mesh.
bool haveMesh(CNavMesh* mesh, const char* function)
{
    if (mesh)
        return true;
    char message[128];
    snprintf(message, sizeof message, "CNavMesh::%s - called on NULL object", function);
    scriptNativeFunctionException(message, -10);
    return false;
}

void CNavMesh_enablePartByName_proxy(void* block)
{
    const CScriptArgs a(block);
    CNavMesh* mesh = (CNavMesh*)a.getPointer(0);
    const char* name = a.getString(1);
    // The object is tested first, so a null mesh raises the exception even when the name is null
    // too; a null name alone does nothing.
    if (haveMesh(mesh, "enablePartByName") && name)
        mesh->enablePartByName(name, a.getBool(2));
}

void CNavMesh_getPartEnabledByName_proxy(void* block)
{
    CScriptArgs a(block);
    // Slot 0 holds the return value here, so the arguments start at 1, unlike in the natives that
    // return nothing.
    CNavMesh* mesh = (CNavMesh*)a.getPointer(1);
    const char* name = a.getString(2);
    // A null name gives false, the same answer as an unknown or disabled part.
    if (haveMesh(mesh, "getPartEnabledByName"))
        a.setBool(0, name && mesh->getPartEnabledByName(name));
}

void CNavMesh_setPartTerrainTypeByName_proxy(void* block)
{
    const CScriptArgs a(block);
    CNavMesh* mesh = (CNavMesh*)a.getPointer(0);
    const char* name = a.getString(1);
    const STerrainTypeInfo* info = (const STerrainTypeInfo*)a.getPointer(2);
    // The structure's address comes from the script, so its full 12 bytes must lie in memory the
    // script system knows before it is read.
    if (haveMesh(mesh, "setPartTerrainTypeByName") && name && info &&
        scriptIsKnownAddress((u32)(uintptr_t)info, (int)sizeof *info))
        mesh->setPartTerrainTypeByName(name, info);
}

void STerrainTypeInfo_constructor_proxy(void* block)
{
    STerrainTypeInfo* info = (STerrainTypeInfo*)CScriptArgs(block).getPointer(0);
    // A new structure has no terrain set; passed on unchanged, it would give a part the mask 0.
    if (info && scriptIsKnownAddress((u32)(uintptr_t)info, (int)sizeof *info))
        info->land = info->air = info->sea = 0;
}

// Three integers own nothing, so there is nothing to release.
void STerrainTypeInfo_destructor_proxy(void*) {}

} // namespace

void CNavMesh::initClass()
{
    scriptExportClass("CNavMesh", nullptr, -1);
    DromelVirtualMachine::exportGlobalVariable("@CNavMesh gNavMesh", &gNavMesh, nullptr, nullptr);
    // The script names are shorter than the C++ ones: enablePart reaches enablePartByName, and the
    // other two follow the same pattern.
    scriptExportNativeFunction("CNavMesh", "void enablePart(String partName, bool enable)",
                               CNavMesh_enablePartByName_proxy);
    scriptExportNativeFunction("CNavMesh", "bool isPartEnabled(String partName)",
                               CNavMesh_getPartEnabledByName_proxy);
    scriptExportNativeFunction("CNavMesh", "void setPartTerrainType(String partName, @STerrainTypeInfo info)",
                               CNavMesh_setPartTerrainTypeByName_proxy);
}

void STerrainTypeInfo::initClass()
{
    // Scripts reach the fields by the fixed offsets 0, 4 and 8 below, so each must stay 32 bits
    // wide and in this order.
    static_assert(sizeof(STerrainTypeInfo) == 12, "the script structure is 12 bytes");
    scriptExportClass("STerrainTypeInfo", nullptr, sizeof(STerrainTypeInfo));
    scriptExportNativeFunction("STerrainTypeInfo", "void constructor()", STerrainTypeInfo_constructor_proxy);
    scriptExportNativeFunction("STerrainTypeInfo", "void destructor()", STerrainTypeInfo_destructor_proxy);
    scriptExportMemberVariable("STerrainTypeInfo", "bool land", 0);
    scriptExportMemberVariable("STerrainTypeInfo", "bool air", 4);
    scriptExportMemberVariable("STerrainTypeInfo", "bool sea", 8);
}
