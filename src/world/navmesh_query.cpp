// The navigation mesh's searches: the polygon nearest a point through the
// fast search list and the cache of recent polygons, pulling a point inside
// a polygon, and the boundary edges near a point or in a box.
#include <float.h>
#include <math.h>
#include <new>
#include <string.h>

#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/math/mathutil.h"
#include "world/navmesh.h"

static ProfileTag gTagFindClosestPoly("CNavMesh_findClosestPoly");
static ProfileTag gTagFindClosestPolyFast("CNavMesh_findClosestPolyFast");
static ProfileTag gTagGetClosestPointOnPoly("CNavMesh_getClosestPointOnPoly");
static ProfileTag gTagBuildFastSearchPolyList("CNavMesh_buildFastSearchPolyList");
static ProfileTag gTagFindClosestTerminalEdge("CNavMesh_findClosestTerminalEdge");
static ProfileTag gTagFindTerminalEdgesInBox("CNavMesh_findTerminalEdgesInBox");

namespace {

// The most recently found polygons, most recent first. Never destroyed:
// the global mesh empties it from its own destructor at exit, which may run
// after this file's globals are gone.
StaticHeap<SNavPoly*, CNavMesh::kCacheSize>& polyCache = *new StaticHeap<SNavPoly*, CNavMesh::kCacheSize>;

// What one test of a polygon needs, from the polygon or from its record in
// the fast search list.
struct SPolyView {
    bool enabled;
    int terrainMask;
    int component;
    CVector normal;
    CVector referencePoint;
    float bounds[4];   // min x, max x, min z, max z
    float altitudeLow, altitudeHigh;
    int edgeCount;
    const float* corners;          // fast list: (n + 1) x 3 floats
    const CVector* vertices;       // polygon: with its index list
    const int* indices;

    CVector corner(int i) const
    {
        if (corners)
            return CVector(corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]);
        return vertices[indices[i]];
    }
};

// fminf without the library call: the smaller, or the one that is not a
// NaN. (Which of two zeros it gives does not matter to the comparisons it
// serves.)
float smallerOf(float a, float b)
{
    return a < b || b != b ? a : b;
}

// Whether the point lies further than m outside the x-z bounds (min x, max
// x, min z, max z). The gaps are measured from the point, as the distance
// to a polygon's edge is: growing the bounds by m instead rounds, so a
// polygon whose distance gave m could miss the point it was measured from.
bool outsideGrownBounds(const float* bounds, const CVector& p, float m)
{
    return bounds[0] - p.x > m || p.x - bounds[1] > m || bounds[2] - p.z > m || p.z - bounds[3] > m;
}

// The closest point of the segment a-b to p in x-z (y along the segment),
// and its squared x-z distance.
float closestOnSegmentXZ(const CVector& a, const CVector& b, const CVector& p, CVector* closest)
{
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float lengthSq = dx * dx + dz * dz;
    if (lengthSq < 0.00001f) {
        *closest = (a + b) * 0.5f;
    } else {
        const float t = (dx * (p.x - a.x) + dz * (p.z - a.z)) / lengthSq;
        *closest = t >= 1.0f ? b : t <= 0.0f ? a : a + (b - a) * t;
    }
    const float ex = p.x - closest->x, ez = p.z - closest->z;
    return ex * ex + ez * ez;
}

// The test of getClosestPointOnPoly on either view.
int testPoly(const SPolyView& v, SFindClosestPolyInfo& info)
{
    if (!v.enabled || !(v.terrainMask & info.terrainMask) || (info.component != -1 && v.component != info.component))
        return -1;
    const CVector& p = info.point;
    if (outsideGrownBounds(v.bounds, p, smallerOf(info.maxDistance, info.distance)))
        return -2;
    if (v.normal.y < 0.001f)
        return -2;
    const float h = (v.normal * p - v.normal * v.referencePoint) / v.normal.y;
    if (h < -info.maxBelow)
        return -2;
    float d;
    if (!info.altitudeMode) {
        if (h > info.maxAbove)
            return -2;
        d = h;
    } else {
        const float y = v.referencePoint.y + h;
        if (y > v.altitudeHigh) {
            d = v.altitudeHigh - y;
            if (d > info.altitudeToleranceAbove)
                return -2;
        } else if (y < v.altitudeLow) {
            d = v.altitudeLow - y;
            if (d < -info.altitudeToleranceBelow)
                return -2;
        } else {
            d = 0.0f;
        }
    }
    float best = FLT_MAX;
    CVector closest = p;
    int bestEdge = -1;
    for (int i = 0; i < v.edgeCount; i++) {
        const CVector a = v.corner(i), b = v.corner(i + 1);
        const float cross = (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x);
        if (cross <= 0.0f)
            continue;
        CVector c;
        const float distanceSq = closestOnSegmentXZ(a, b, p, &c);
        if (distanceSq < best) {
            best = distanceSq;
            closest = c;
            bestEdge = i;
        }
    }
    if (bestEdge < 0)
        best = 0.0f;
    else if (best > info.maxDistance * info.maxDistance)
        return -2;
    const float score = info.altitudeMode ? best + d * d : best;
    if (score > info.score)
        return -2;
    info.distance = sqrtf(best);
    info.verticalOffset = d;
    info.closestPoint = CVector(closest.x, info.altitudeMode ? p.y + d : p.y, closest.z);
    info.score = score;
    if (bestEdge < 0) {
        info.edgeStart = info.edgeEnd = CVector(FLT_MAX, FLT_MAX, FLT_MAX);
    } else {
        info.edgeStart = v.corner(bestEdge);
        info.edgeEnd = v.corner(bestEdge + 1);
    }
    return score == 0.0f ? 2 : 1;
}

size_t recordSize(int edgeCount)
{
    return sizeof(CNavMesh::SFastSearchPoly) + sizeof(float) * 3 * (size_t)(edgeCount + 1);
}

} // namespace

void SFindClosestPolyInfo::resetOutputs()
{
    closestPoint = CVector(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    distance = FLT_MAX;
    verticalOffset = -FLT_MAX;
    score = FLT_MAX;
    polygon = nullptr;
}

bool CNavMesh::isTerminalEdge(const SNavPoly& poly, int edge, int terrainMask) const
{
    const SNavPoly* other = poly.neighbours[edge];
    return !other || !partUsable(*other, terrainMask);
}

void CNavMesh::emptyPolyCache()
{
    for (SNavPoly** node = polyCache.getFirst(); node; node = polyCache.getNext(node))
        (*node)->cacheNode = nullptr;
    polyCache.removeAll();
}

// ---- Closest polygons ------------------------------------------------------------------------------

int CNavMesh::getClosestPointOnPoly(const SNavPoly* poly, SFindClosestPolyInfo& info)
{
    // The recent polygons are shared by every mesh: another mesh's polygon
    // names corners of that mesh, which this one would read past its own.
    if (!poly || poly < polygons || poly >= polygons + polygonCount || poly->partIndex < 0 ||
        poly->partIndex >= partCount)
        return -1;
    PROFILE_ENTER(gTagGetClosestPointOnPoly);
    const SNavPartInfo& part = parts[poly->partIndex];
    SPolyView v;
    v.enabled = part.enabled != 0;
    v.terrainMask = part.terrainMask;
    v.component = poly->component;
    v.normal = poly->normal;
    v.referencePoint = poly->referencePoint;
    memcpy(v.bounds, poly->bounds, sizeof v.bounds);
    v.altitudeLow = poly->altitudeLow;
    v.altitudeHigh = poly->altitudeHigh;
    v.edgeCount = poly->edgeCount;
    v.corners = nullptr;
    v.vertices = vertices;
    v.indices = poly->vertexIndices;
    const int answer = testPoly(v, info);
    if (answer > 0)
        info.polygon = const_cast<SNavPoly*>(poly);
    PROFILE_EXIT(gTagGetClosestPointOnPoly);
    return answer;
}

int CNavMesh::findClosestPoly(SFindClosestPolyInfo& info, const SFastSearchPolyList* list)
{
    if (!list)
        return 0;
    PROFILE_ENTER(gTagFindClosestPoly);
    int found = 0;
    const u8* at = list->block;
    for (int i = 0; i < list->count; i++) {
        const SFastSearchPoly* record = (const SFastSearchPoly*)at;
        SPolyView v;
        v.enabled = record->enabled != 0;
        v.terrainMask = record->terrainMask;
        v.component = record->component;
        v.normal = CVector(record->normal[0], record->normal[1], record->normal[2]);
        v.referencePoint = CVector(record->referencePoint[0], record->referencePoint[1], record->referencePoint[2]);
        memcpy(v.bounds, record->bounds, sizeof v.bounds);
        v.altitudeLow = record->altitudeLow;
        v.altitudeHigh = record->altitudeHigh;
        v.edgeCount = record->edgeCount;
        v.corners = (const float*)(record + 1);
        v.vertices = nullptr;
        v.indices = nullptr;
        at += recordSize(record->edgeCount);
        const int answer = testPoly(v, info);
        if (answer > 0) {
            info.polygon = &polygons[record->polygonIndex];
            found = 1;
            if (answer == 2)
                break;
        }
    }
    PROFILE_EXIT(gTagFindClosestPoly);
    return found;
}

int CNavMesh::findClosestPolyFast(SFindClosestPolyInfo& info, const SFastSearchPolyList* list)
{
    PROFILE_ENTER(gTagFindClosestPolyFast);
    SNavPoly* found = nullptr;
    // The recent polygon the point lies nearest outside, if any.
    SNavPoly* nearest = nullptr;
    // The recent polygons answer only when the point lies in one. Those of
    // another mesh and those whose box, grown by the distance the test
    // allows, misses the point are passed over first, as the test itself
    // would reject them, without changing the answer.
    const CVector& p = info.point;
    // The test's own reach, which changes only when it accepts a polygon.
    float m = smallerOf(info.maxDistance, info.distance);
    for (SNavPoly** node = polyCache.getFirst(); node; node = polyCache.getNext(node)) {
        const SNavPoly* poly = *node;
        if (poly < polygons || poly >= polygons + polygonCount)
            continue;
        if (outsideGrownBounds(poly->bounds, p, m))
            continue;
        const int answer = getClosestPointOnPoly(*node, info);
        if (answer == 2) {
            found = *node;
            break;
        }
        if (answer == 1)
            nearest = *node;
        m = smallerOf(info.maxDistance, info.distance);
    }
    if (!found) {
        // The scan replaces the nearest recent polygon only with one at
        // least as close; finding none, that polygon is still the answer.
        if (findClosestPoly(info, list))
            found = info.polygon;
        else
            found = nearest;
        if (!found) {
            PROFILE_EXIT(gTagFindClosestPolyFast);
            return 0;
        }
        info.polygon = found;
    }
    if (found->cacheNode)
        polyCache.remove(found->cacheNode);
    if (polyCache.isFull()) {
        SNavPoly** oldest = polyCache.getLast();
        (*oldest)->cacheNode = nullptr;
        polyCache.remove(oldest);
    }
    SNavPoly** node = polyCache.add();
    *node = found;
    found->cacheNode = node;
    PROFILE_EXIT(gTagFindClosestPolyFast);
    return 1;
}

int CNavMesh::findClosestPoly(SFindClosestPolyInfo& info)
{
    if (!fastSearch)
        return 0;
    return findClosestPolyFast(info, fastSearch);
}

int CNavMesh::findClosestPoly(const CVector& point, float maxDistance, int component, SNavPoly** found,
                              CVector* closest, int terrainMask, bool altitudeMode, CVector* edgeStart,
                              CVector* edgeEnd, float)
{
    SFindClosestPolyInfo info;
    info.point = point;
    info.maxDistance = maxDistance;
    info.maxBelow = 2.0f;
    info.maxAbove = 8.0f;
    info.altitudeToleranceAbove = info.altitudeToleranceBelow = 0.0f;
    info.component = component;
    info.terrainMask = terrainMask;
    info.altitudeMode = altitudeMode;
    info.resetOutputs();
    // A search that finds nothing leaves the edges at the inside marker.
    info.edgeStart = info.edgeEnd = CVector(FLT_MAX, FLT_MAX, FLT_MAX);
    const int answer = fastSearch ? findClosestPolyFast(info, fastSearch) : 0;
    *found = answer ? info.polygon : nullptr;
    if (answer && closest)
        *closest = info.closestPoint;
    if (answer && edgeStart)
        *edgeStart = info.edgeStart;
    if (answer && edgeEnd)
        *edgeEnd = info.edgeEnd;
    return answer;
}

// ---- The fast search list ----------------------------------------------------------------------------

CNavMesh::SFastSearchPolyList* CNavMesh::buildFastSearchPolyList(const CBoundingBox3D* box)
{
    if (polygonCount <= 0)
        return nullptr;
    PROFILE_ENTER(gTagBuildFastSearchPolyList);
    SFastSearchPolyList* list = new (std::nothrow) SFastSearchPolyList;
    if (!list)
        GTFO("CNavMesh::buildFastSearchPolyList - Out of memory");
    auto indexed = [box](const SNavPoly& p) {
        return !box || (p.bounds[0] <= box->max.x && p.bounds[1] >= box->min.x && p.bounds[4] <= box->max.y &&
                        p.bounds[5] >= box->min.y && p.bounds[2] <= box->max.z && p.bounds[3] >= box->min.z);
    };
    size_t size = 0;
    int count = 0;
    for (int i = 0; i < polygonCount; i++)
        if (indexed(polygons[i])) {
            size += recordSize(polygons[i].edgeCount);
            count++;
        }
    list->count = 0;
    list->size = (int)size;
    list->block = nullptr;
    if (size > 0) {
        list->block = new (std::nothrow) u8[size];
        if (!list->block)
            GTFO("CNavMesh::buildPolyList - Out of memory");
        u8* at = list->block;
        for (int i = 0; i < polygonCount; i++) {
            const SNavPoly& p = polygons[i];
            if (!indexed(p))
                continue;
            SFastSearchPoly* r = (SFastSearchPoly*)at;
            const bool hasPart = p.partIndex >= 0 && p.partIndex < partCount;
            r->enabled = hasPart && parts[p.partIndex].enabled;
            r->terrainMask = hasPart ? parts[p.partIndex].terrainMask : 0;
            r->component = p.component;
            r->normal[0] = p.normal.x, r->normal[1] = p.normal.y, r->normal[2] = p.normal.z;
            r->referencePoint[0] = p.referencePoint.x;
            r->referencePoint[1] = p.referencePoint.y;
            r->referencePoint[2] = p.referencePoint.z;
            memcpy(r->bounds, p.bounds, sizeof r->bounds);
            r->altitudeLow = p.altitudeLow;
            r->altitudeHigh = p.altitudeHigh;
            r->polygonIndex = i;
            r->edgeCount = p.edgeCount;
            float* corners = (float*)(r + 1);
            for (int k = 0; k <= p.edgeCount; k++) {
                const CVector& c = vertices[p.vertexIndices[k]];
                corners[3 * k] = c.x, corners[3 * k + 1] = c.y, corners[3 * k + 2] = c.z;
            }
            at += recordSize(p.edgeCount);
        }
        list->count = count;
    }
    if (count == polygonCount)
        debugPrintf("CNavMesh::buildFastSearchPolyList memory size is %d bytes\n", (int)size);
    PROFILE_EXIT(gTagBuildFastSearchPolyList);
    return list;
}

void CNavMesh::freeFastSearchPolyList(SFastSearchPolyList* list)
{
    if (!list)
        return;
    delete[] list->block;
    delete list;
}

// ---- Points inside polygons -------------------------------------------------------------------------

int segmentsCrossXZ(const CVector& a0, const CVector& a1, const CVector& b0, const CVector& b1, bool endsCount,
                    CVector* hit, float* t)
{
    const CVector a = a1 - a0;
    float denom = a.x * (b0.z - b1.z) - (b0.x - b1.x) * a.z;
    float tNum = (b0.x - a0.x) * (b0.z - b1.z) - (b0.x - b1.x) * (b0.z - a0.z);
    float uNum = a.x * (b0.z - a0.z) - (b0.x - a0.x) * a.z;
    if (denom < 0.0f) {
        denom = -denom;
        tNum = -tNum;
        uNum = -uNum;
    }
    const bool crosses = endsCount ? denom != 0.0f && tNum >= 0.0f && tNum <= denom && uNum >= 0.0f && uNum <= denom
                                   : tNum > 0.0f && tNum < denom && uNum > 0.0f && uNum < denom;
    if (!crosses)
        return 0;
    const float s = tNum / denom;
    if (t)
        *t = s;
    if (hit)
        *hit = a0 + a * s;
    return 1;
}

int lineSegIntersectXZ(const CVector& a0, const CVector& a1, const CVector& b0, const CVector& b1, CVector* hit,
                       float* t)
{
    return segmentsCrossXZ(a0, a1, b0, b1, false, hit, t);
}

CVector CNavMesh::embedPointInPoly(const CVector& point, const SNavPoly* poly, float margin, bool altitude)
{
    const CVector& R = poly->referencePoint;
    const CVector far = R + (point - R) * 10000.0f;
    CVector hit;
    bool crossed = false;
    for (int i = 0; i < poly->edgeCount && !crossed; i++)
        crossed = lineSegIntersectXZ(vertices[poly->vertexIndices[i]], vertices[poly->vertexIndices[i + 1]], R, far,
                                     &hit, nullptr) != 0;
    if (!crossed) {
        debugPrintf("CNavMesh::embedPointInPoly - failed\n");
        return R;
    }
    const float dHit = (R - hit).length();
    const float dPoint = (point - R).length();
    if (dHit - dPoint > margin) {
        const float y = altitude ? limit(R.y + poly->altitudeLow, point.y, R.y + poly->altitudeHigh) : R.y;
        return CVector(point.x, y, point.z);
    }
    if (margin > dHit)
        return R;
    return hit + (R - hit) * (margin / dHit);
}

// ---- Boundary edges ------------------------------------------------------------------------------------

int CNavMesh::findClosestTerminalEdge(STerminalEdgeQuery* query) const
{
    PROFILE_ENTER(gTagFindClosestTerminalEdge);
    query->results.n(0);
    const CVector& p = query->point;
    const float m = query->maxDistance;
    STerminalEdge best;
    bool have = false;
    for (int k = 0; k < polygonCount; k++) {
        const SNavPoly& poly = polygons[k];
        if (!partUsable(poly, query->terrainMask))
            continue;
        if (p.x < poly.bounds[0] - m || p.x > poly.bounds[1] + m || p.z < poly.bounds[2] - m ||
            p.z > poly.bounds[3] + m || p.y < poly.bounds[4] - 4.0f || p.y > poly.bounds[5] + 4.0f)
            continue;
        for (u32 border = poly.borderEdges; border; border &= border - 1) {
            const int i = __builtin_ctz(border);
            if (!isTerminalEdge(poly, i, query->terrainMask))
                continue;
            const CVector& a = vertices[poly.vertexIndices[i]];
            const CVector& b = vertices[poly.vertexIndices[i + 1]];
            CVector closest;
            const float distanceSq = closestOnSegmentXZ(a, b, p, &closest);
            if (distanceSq <= m * m && (!have || distanceSq < best.distanceSq)) {
                best = STerminalEdge{ a, b, closest, distanceSq };
                have = true;
            }
        }
    }
    if (have)
        query->results.add(best);
    PROFILE_EXIT(gTagFindClosestTerminalEdge);
    return have ? 1 : 0;
}

int CNavMesh::findTerminalEdgesInBox(STerminalEdgeQuery* query) const
{
    PROFILE_ENTER(gTagFindTerminalEdgesInBox);
    query->results.n(0);
    const CBoundingBox3D& box = query->box;
    const int mask = query->terrainMask;
    for (int k = 0; k < polygonCount; k++) {
        const SNavPoly& poly = polygons[k];
        // The box first: it turns away most polygons.
        if (poly.bounds[0] > box.max.x || poly.bounds[1] < box.min.x || poly.bounds[2] > box.max.z ||
            poly.bounds[3] < box.min.z || poly.bounds[4] - 4.0f > box.max.y || poly.bounds[5] + 4.0f < box.min.y)
            continue;
        if (!partUsable(poly, mask))
            continue;
        for (u32 border = poly.borderEdges; border; border &= border - 1) {
            const int i = __builtin_ctz(border);
            if (!isTerminalEdge(poly, i, mask))
                continue;
            const CVector& a = vertices[poly.vertexIndices[i]];
            const CVector& b = vertices[poly.vertexIndices[i + 1]];
            const CVector d = b - a;
            // Where the edge enters the box's x and z ranges (-1: it starts
            // inside that range).
            auto enter = [](float start, float delta, float lo, float hi, float* t) {
                if (start < lo) {
                    if (lo - start > delta)
                        return false;
                    *t = (lo - start) / delta;
                } else if (start > hi) {
                    if (hi - start < delta)
                        return false;
                    *t = (hi - start) / delta;
                } else {
                    *t = -1.0f;
                }
                return true;
            };
            float tx, tz;
            if (!enter(a.x, d.x, box.min.x, box.max.x, &tx) || !enter(a.z, d.z, box.min.z, box.max.z, &tz))
                continue;
            bool taken;
            if (tx == -1.0f && tz == -1.0f) {
                taken = true;
            } else {
                const float t = fmaxf(tx, tz);
                const CVector q = a + d * t;
                const bool inY = q.y >= box.min.y && q.y <= box.max.y;
                if (tz > tx)
                    taken = inY && q.x >= box.min.x && q.x <= box.max.x;
                else
                    taken = inY && q.z >= box.min.z && q.z <= box.max.z;
            }
            if (taken)
                query->results.add(STerminalEdge{ a, b, CVector(0, 0, 0), 0.0f });
        }
    }
    PROFILE_EXIT(gTagFindTerminalEdgesInBox);
    return query->results.n() > 0 ? 1 : 0;
}
