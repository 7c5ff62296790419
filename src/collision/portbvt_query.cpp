// The walks of a collision query over the triangle trees: the ray walk with
// its own face test, the box, sphere, moving-sphere and particle walks that
// end in the leaf step, the physics' leaf step over a list of leaves and
// the box-to-leaf-list walk of its broad phase.
#include <math.h>
#include <string.h>

#include <type_traits>

#include "collision/collision_hooks.h"
#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "console/host_cpu.h"
#include "core/math/float4.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"

// Registered here in this order; the last three are never logged.
static ProfileTag gTagLeafRaytrace("CBoundingVolumeLeaf_raytrace");
static ProfileTag gTagLeafIntersectTriList("CBoundingVolumeLeaf_intersectTriList");
static ProfileTag gTagLeafIntersectTriListPhys("CBoundingVolumeLeaf_intersectTriListPhys");
static ProfileTag gTagLeafGather("CBoundingVolumeLeaf_intersectTriList_gather");
static ProfileTag gTagTriBoxOverlap("CBoundingVolumeLeaf_triBoxOverlap");
static ProfileTag gTagObbObb("CBoundingVolumeNode_obbObbIntersect");
static ProfileTag gTagTestBVTCollision("PORTBVT_testBVTCollision");
static ProfileTag gTagIntersectBVTRay("CCollisionInfo_intersectBVTRay");
static ProfileTag gTagIntersectBVTSphere("CCollisionInfo_intersectBVTSphere");
static ProfileTag gTagIntersectBVTParticle("CCollisionInfo_intersectBVTParticle");
static ProfileTag gTagIntersectBVTMovingSphere("CCollisionInfo_intersectBVTMovingSphere");
static ProfileTag gTagIntersectBVTAABB("CCollisionInfo_intersectBVTAABB");
static ProfileTag gTagIntersectBVTMeshBVT("CCollisionInfo_intersectBVTMeshBVT");
static ProfileTag gTagIntersectBVT("CCollisionInfo_intersectBVT");

namespace {

const float kNoTime = 1e30f;

int roomPartFlagsToIgnore = 0;
bool damageWorldFlag = false;
IBvtRoom* testRoom = nullptr;
bool intersectEvent = false;
CBoundingVolumeLeaf* intersectedLeafPtr = nullptr;
int intersectedFaceIndex = -1;
IBvtRoom* intersectedRoomPtr = nullptr;
// The lanes of the hit face's group, when its leaf has them: the hit's
// record takes the face's normal from there.
const SBvtFaceLanes* intersectedLanes = nullptr;
// The hit face's part as the face test read it, when it had a room.
SBvtPart intersectedPart;

enum { kMaxIntersectedBreakers = 64 };
IBvtBreaker* intersectedBreakerList[kMaxIntersectedBreakers];
int intersectedBreakerCount = 0;

int collisionCacheMagicNumber = 0;

// Which filter gathered a list: the query's drops breaker faces when the
// query asks it to, the physics' never does. Both are part of the key, so a
// list gathered under one filter is never handed out under another.
enum EFilter { eFilterQuery, eFilterQuerySkipBreakers, eFilterPhys };

struct STriListCacheEntry {
    int triCount;
    const CBoundingVolumeLeaf* leaf;
    int mask;
    bool damageWorld;
    int magic;
    EFilter filter;
    SCollisionTri tris[CBoundingVolumeTree::kMaxLeafFaces];
    int faceIndex[CBoundingVolumeTree::kMaxLeafFaces];
};

enum { kTriListCacheEntries = 16 };
STriListCacheEntry triListCache[kTriListCacheEntries];
int triListCacheNext = 0;

CBoundingVolumeNode** leafList = nullptr;
CBoundingVolumeNode** leafListMax = nullptr;

// The collision part a face word names in the room; false when the room has
// no such part (a damaged in-memory tree must not read past the parts).
bool partOf(const IBvtRoom* room, u32 face, SBvtPart& part)
{
    return gBvtRoomParts->part(room, (int)(face >> 21), part);
}

// keepFace, handing out the part it read (when the test room is set and
// the face is kept, it is the face's part).
bool keepFace(u32 face, EFilter filter, SBvtPart& part)
{
    if (damageWorldFlag)
        return testRoom && partOf(testRoom, face, part) && part.breaker && part.breakerEnabled;
    if (!testRoom)
        return true;
    if (!partOf(testRoom, face, part))
        return false;
    if (filter == eFilterQuerySkipBreakers && part.breakerIndex >= 0)
        return false;
    return (part.flags & (u32)roomPartFlagsToIgnore) == 0;
}

bool keepFace(u32 face, EFilter filter)
{
    SBvtPart part;
    return keepFace(face, filter, part);
}

void addIntersectedBreaker(IBvtBreaker* breaker)
{
    if (!breaker)
        return;
    for (int i = 0; i < intersectedBreakerCount; i++)
        if (intersectedBreakerList[i] == breaker)
            return;
    if (intersectedBreakerCount >= kMaxIntersectedBreakers)
        GTFO("Too many breakers");
    intersectedBreakerList[intersectedBreakerCount++] = breaker;
}

// The face's part, flags, ground type and breaker into a result's context;
// in damage-world mode its breaker joins the list.
void describePart(SCollisionContext& context, const SBvtPart& part, u32 face)
{
    context.partIndex = (int)(face >> 21);
    context.partFlags = part.flags;
    context.groundType = (int)part.groundType;
    context.breakerIndex = part.breakerIndex;
    if (damageWorldFlag)
        addIntersectedBreaker(part.breaker);
}

void describeFace(SCollisionContext& context, const IBvtRoom* room, u32 face)
{
    SBvtPart part;
    if (room && partOf(room, face, part))
        describePart(context, part, face);
}

// The cached triangle list of the leaf under the current switches, gathered
// when no entry matches.
const STriListCacheEntry& triListOf(const CBoundingVolumeLeaf* leaf, EFilter filter)
{
    for (const STriListCacheEntry& e : triListCache)
        if (e.leaf == leaf && e.mask == roomPartFlagsToIgnore && e.damageWorld == damageWorldFlag &&
            e.magic == collisionCacheMagicNumber && e.filter == filter)
            return e;
    PROFILE_ENTER(gTagLeafGather);
    STriListCacheEntry& e = triListCache[triListCacheNext];
    triListCacheNext = (triListCacheNext + 1) % kTriListCacheEntries;
    e.leaf = leaf;
    e.mask = roomPartFlagsToIgnore;
    e.damageWorld = damageWorldFlag;
    e.magic = collisionCacheMagicNumber;
    e.filter = filter;
    e.triCount = 0;
    const int maxFaces = CBoundingVolumeTree::kMaxLeafFaces;
    const int faces = leaf->faceCount < maxFaces ? leaf->faceCount : maxFaces;
    for (int i = 0; i < faces; i++) {
        if (!keepFace(leaf->faces[i], filter))
            continue;
        leaf->getTri(i, e.tris[e.triCount]);
        e.faceIndex[e.triCount++] = i;
    }
    PROFILE_EXIT(gTagLeafGather);
    return e;
}

// Results of this leaf get their face index (from their place in the list)
// and the face's part fields.
void remapResults(SCollisionInfoPhys* query, const CBoundingVolumeLeaf* leaf, const STriListCacheEntry& list)
{
    for (int i = 0; i < query->resultCount; i++) {
        SCollisionContext& c = query->resultList[i].context;
        if (c.leaf != leaf || c.testTriIndex < 0 || c.testTriIndex >= list.triCount)
            continue;
        c.testTriIndex = list.faceIndex[c.testTriIndex];
        if (testRoom)
            describeFace(c, testRoom, leaf->faces[c.testTriIndex]);
    }
}

float axisOf(const CVector& v, int a)
{
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

float reciprocalOf(float d)
{
    return d == 0.0f ? kNoTime : 1.0f / d;
}

// How far the point where a segment enters a box may stray from the box on
// an axis other than the one it enters by, through rounding alone. The entry
// time is (plane - start) · reciprocal, three roundings off the true time of
// at most 1; start + delta · time adds two more on this axis. So the point is
// off by a few units in the last place of |start| + |delta|; 16 of them cover
// that, and the face test's own rounding at a face's edge, which the box's
// edge shares: a segment that grazes a face along the box's edge must not
// lose the box to a point computed a hair outside it.
inline float edgeMargin(float start, float delta)
{
    return (fabsf(start) + fabsf(delta)) * 0x1p-20f;
}

// Woo's test of the segment start + delta·s, s in [0, 1], against the box,
// taking a point within edgeMargin of the box on the other axes as on it.
float rayBoxTime(const CVector& start, const CVector& delta, const CVector& reciprocal, const CBoundingBox3D& box)
{
    bool inside = true;
    float planeTime[3] = { -1.0f, -1.0f, -1.0f };
    for (int a = 0; a < 3; a++) {
        const float s = axisOf(start, a);
        float plane;
        if (s < axisOf(box.min, a))
            plane = axisOf(box.min, a);
        else if (s > axisOf(box.max, a))
            plane = axisOf(box.max, a);
        else
            continue;
        inside = false;
        planeTime[a] = (plane - s) * axisOf(reciprocal, a);
    }
    if (inside)
        return 0.0f;
    int axis = 0;
    if (planeTime[1] > planeTime[axis])
        axis = 1;
    if (planeTime[2] > planeTime[axis])
        axis = 2;
    const float t = planeTime[axis];
    if (t < 0.0f || t > 1.0f)
        return kNoTime;
    for (int a = 0; a < 3; a++) {
        if (a == axis)
            continue;
        const float p = axisOf(start, a) + axisOf(delta, a) * t;
        const float margin = edgeMargin(axisOf(start, a), axisOf(delta, a));
        if (p + margin < axisOf(box.min, a) || p - margin > axisOf(box.max, a))
            return kNoTime;
    }
    return t;
}

// The same test with the three axes in lanes, giving rayBoxTime's bits: the
// ray walk runs it twice at every inner node, where the scalar test's
// branches on each axis were the walk's main cost.
struct SRayLanes {
    explicit SRayLanes(const SBvtRayInfo& ray)
        : start(load3(&ray.start.x)), delta(load3(&ray.delta.x)), reciprocal(load3(&ray.reciprocal.x))
    {
        const float* s = &ray.start.x;
        const float* d = &ray.delta.x;
        margin = (float4){ edgeMargin(s[0], d[0]), edgeMargin(s[1], d[1]), edgeMargin(s[2], d[2]), 0.0f };
    }
    float4 start, delta, reciprocal, margin;
};

// Branch-free but for its answer: the walk runs it on boxes in no order the
// processor could learn.
inline __attribute__((always_inline)) float rayBoxTime4(const SRayLanes& ray, const CBoundingBox3D& box)
{
    const float4 lo = load3(&box.min.x), hi = load3(&box.max.x);
    const int4 below = ray.start < lo, above = ray.start > hi;
    const int4 outside = below | above;
    const float4 none = { -1.0f, -1.0f, -1.0f, -1.0f };
    const float4 planeTime = select4(outside, (select4(below, lo, hi) - ray.start) * ray.reciprocal, none);
    // The latest plane, the lower axis on a tie, as the scalar test picks it.
    const float t0 = planeTime[0], t1 = planeTime[1], t2 = planeTime[2];
    const int later1 = t1 > t0;
    const float t01 = later1 ? t1 : t0;
    const int axis = t2 > t01 ? 2 : later1;
    const float t = axis == 2 ? t2 : t01;
    const float4 p = ray.start + ray.delta * t;
    const int others = 7 & ~(1 << axis);
    const int off = bits4((p + ray.margin < lo) | (p - ray.margin > hi)) & others;
    // Lane 3 holds zeros on both sides, so it is never outside.
    if (bits4(outside) == 0)
        return 0.0f;
    return ((t < 0.0f) | (t > 1.0f) | (off != 0)) ? kNoTime : t;
}

// rayBoxTime4 of both children of an inner node at once, from its child
// lanes (SBvtChildLanes): each axis a row of the four planes, the two
// maximums negated, and the ray's rows negated in the same lanes, so that
// lanes 2 and 3 work on the mirrored axis. Negation is exact and rounding
// is symmetric about zero, so each lane's times and points are the scalar
// test's or their exact negations, and its comparisons answer alike.
struct SRayRows {
    // Made from the three as lanes, each row one shuffle and one sign
    // flip: the walk makes them for every ray.
    explicit SRayRows(const SBvtRayInfo& ray)
    {
        const float4 s = load3(&ray.start.x), d = load3(&ray.delta.x), r = load3(&ray.reciprocal.x);
        const int4 magnitude = { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff };
        // edgeMargin lane by lane.
        const float4 m = ((float4)((int4)s & magnitude) + (float4)((int4)d & magnitude)) * splat4(0x1p-20f);
        const int4 mirror = { 0, 0, (int)0x80000000, (int)0x80000000 };
        const auto mirrored = [&](float4 v) { return (float4)((int4)v ^ mirror); };
        start[0] = mirrored(__builtin_shufflevector(s, s, 0, 0, 0, 0));
        start[1] = mirrored(__builtin_shufflevector(s, s, 1, 1, 1, 1));
        start[2] = mirrored(__builtin_shufflevector(s, s, 2, 2, 2, 2));
        delta[0] = mirrored(__builtin_shufflevector(d, d, 0, 0, 0, 0));
        delta[1] = mirrored(__builtin_shufflevector(d, d, 1, 1, 1, 1));
        delta[2] = mirrored(__builtin_shufflevector(d, d, 2, 2, 2, 2));
        reciprocal[0] = mirrored(__builtin_shufflevector(r, r, 0, 0, 0, 0));
        reciprocal[1] = mirrored(__builtin_shufflevector(r, r, 1, 1, 1, 1));
        reciprocal[2] = mirrored(__builtin_shufflevector(r, r, 2, 2, 2, 2));
        margin[0] = __builtin_shufflevector(m, m, 0, 0, 0, 0);
        margin[1] = __builtin_shufflevector(m, m, 1, 1, 1, 1);
        margin[2] = __builtin_shufflevector(m, m, 2, 2, 2, 2);
        // The box test's constants, hidden from the compiler once a walk so
        // that it reads them back where they are needed rather than building
        // them again at every node.
        none = splat4(-1.0f);
        noTime = splat4(kNoTime);
#if defined(__SSE2__)
        asm("" : "+x"(none), "+x"(noTime));
#endif
    }
    float4 start[3], delta[3], reciprocal[3], margin[3];
    float4 none, noTime;
};

// The scalar test leaves the axis of the latest plane out of its check of
// the point against the box. Here every axis is checked: on that axis the
// point lies within five units in the last place of |start| + |delta| of
// the plane when the time is in [0, 1] (the time's three roundings, the
// point's two), well inside the margin of sixteen, so the check passes
// there as the scalar test's omission does. (The one way round it, a
// start within 1e-30 of a plane with no motion along that axis, needs
// coordinates below 1e-24, which no level holds.)
inline __attribute__((always_inline)) void rayBoxTimes2(const SRayRows& ray, const SBvtChildLanes& pair,
                                                        float& time0, float& time1)
{
    const float4 zero = {}, one = zero + 1.0f, none = ray.none, noTime = ray.noTime;
    const float4 planeX = load4(pair.row[0]), planeY = load4(pair.row[1]), planeZ = load4(pair.row[2]);
    // Lane by lane: whether the start is beyond that plane, and the time of
    // the plane if so (-1 if not). The latest such time over the axes is the
    // scalar test's: its choice of axis on a tie picks among equal times.
    const int4 beyondX = ray.start[0] < planeX, beyondY = ray.start[1] < planeY, beyondZ = ray.start[2] < planeZ;
    const float4 tX = select4(beyondX, (planeX - ray.start[0]) * ray.reciprocal[0], none);
    const float4 tY = select4(beyondY, (planeY - ray.start[1]) * ray.reciprocal[1], none);
    const float4 tZ = select4(beyondZ, (planeZ - ray.start[2]) * ray.reciprocal[2], none);
    // The latest over the axes and the two lanes of each child, in a
    // shallow tree: the walk waits on this test at every node. A child's
    // box is in lanes c and c + 2; at most one of them is beyond on an axis,
    // the other holding -1.
    const float4 latestXY = max4(tY, tX);
    const float4 t = max4(max4(latestXY, __builtin_shufflevector(latestXY, latestXY, 2, 3, 0, 1)),
                          max4(tZ, __builtin_shufflevector(tZ, tZ, 2, 3, 0, 1)));
    const int4 offX = ray.start[0] + ray.delta[0] * t + ray.margin[0] < planeX;
    const int4 offY = ray.start[1] + ray.delta[1] * t + ray.margin[1] < planeY;
    const int4 offZ = ray.start[2] + ray.delta[2] * t + ray.margin[2] < planeZ;
    int4 off = (offX | offY) | (offZ | (t < zero) | (t > one));
    off |= __builtin_shufflevector(off, off, 2, 3, 0, 1);
    int4 outside = (beyondX | beyondY) | beyondZ;
    outside |= __builtin_shufflevector(outside, outside, 2, 3, 0, 1);
    const float4 times = (float4)((int4)select4(off, noTime, t) & outside);
    time0 = times[0];
    time1 = times[1];
}

bool stopAtFirst(const CCollisionInfo* query)
{
    return query->stopAtFirstHit && intersectEvent;
}

} // namespace

void bvt_setRoomPartFlagsToIgnore(int mask)
{
    roomPartFlagsToIgnore = mask;
}

void bvt_setDamageWorldFlag(bool on)
{
    damageWorldFlag = on;
}

bool bvt_keepFace(const IBvtRoom* room, u32 faceWord, bool skipBreakers)
{
    IBvtRoom* const saved = testRoom;
    testRoom = const_cast<IBvtRoom*>(room);
    const bool keep = keepFace(faceWord, skipBreakers ? eFilterQuerySkipBreakers : eFilterQuery);
    testRoom = saved;
    return keep;
}

void invalidateCollisionCache()
{
    collisionCacheMagicNumber++;
}

bool boxesIntersect(const CBoundingBox3D& a, const CBoundingBox3D& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

void CBoundingVolumeTree::resetIntersectedBreakerCount()
{
    intersectedBreakerCount = 0;
}

int CBoundingVolumeTree::getIntersectedBreakerCount()
{
    return intersectedBreakerCount;
}

IBvtBreaker* CBoundingVolumeTree::getIntersectedBreaker(int i)
{
    return i >= 0 && i < intersectedBreakerCount ? intersectedBreakerList[i] : nullptr;
}

// ---- Faces ------------------------------------------------------------------------------------

namespace {

// The unit normal of (v1 - v0) x (v2 - v0), zero for a degenerate face:
// one function for the face record and the lanes kept beside the tree, so
// the two hold the same bits.
CVector unitNormal(const CVector& v0, const CVector& v1, const CVector& v2)
{
    const CVector n = (v1 - v0).crossProduct(v2 - v0);
    const float length = n.length();
    return length > 0.0f ? n * (1.0f / length) : CVector(0.0f, 0.0f, 0.0f);
}

inline void writeTri(const CVector& v0, const CVector& v1, const CVector& v2, const CVector& n, u32 face,
                     SCollisionTri& tri)
{
    tri.v0 = v0;
    tri.v1 = v1;
    tri.v2 = v2;
    tri.nx = n.x;
    tri.ny = n.y;
    tri.nz = n.z;
    tri.flags = face >> 15 & 63;
}

} // namespace

void CBoundingVolumeLeaf::getTri(int i, SCollisionTri& tri) const
{
    // The corners are worked on as read, and written once: tri may be any
    // memory, so working from it would read each corner back as stored.
    const u32 face = faces[i];
    const CVector v0 = vertices[face & 31], v1 = vertices[face >> 5 & 31], v2 = vertices[face >> 10 & 31];
    writeTri(v0, v1, v2, unitNormal(v0, v1, v2), face, tri);
}

float CBoundingVolumeLeaf::raytraceFace(int i, const SBvtRayInfo& ray) const
{
    const u32 face = faces[i];
    const CVector& p0 = vertices[face & 31];
    const CVector e1 = vertices[face >> 5 & 31] - p0;
    const CVector e2 = vertices[face >> 10 & 31] - p0;
    const CVector p = ray.delta.crossProduct(e2);
    const float det = e1.dotProduct(p);
    const CVector tv = ray.start - p0;
    if (ray.query->rayFlag) {
        if (det < 1e-6f)
            return kNoTime;
        const float u = tv.dotProduct(p);
        if (u < 0.0f || u > det)
            return kNoTime;
        const CVector q = tv.crossProduct(e1);
        const float v = ray.delta.dotProduct(q);
        if (v < 0.0f || u + v > det)
            return kNoTime;
        const float t = e2.dotProduct(q);
        return t < 0.0f ? kNoTime : t / det;
    }
    if (det > -1e-6f && det < 1e-6f)
        return kNoTime;
    const float inv = 1.0f / det;
    const float u = tv.dotProduct(p) * inv;
    if (u < 0.0f || u > 1.0f)
        return kNoTime;
    const CVector q = tv.crossProduct(e1);
    const float v = ray.delta.dotProduct(q) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return kNoTime;
    const float t = e2.dotProduct(q) * inv;
    return t < 0.0f ? kNoTime : t;
}

namespace {

// Eight lanes, for two groups of four faces at once.
typedef float float8 __attribute__((vector_size(32)));
typedef int int8 __attribute__((vector_size(32)));

// The ray as the face test reads it, each component in every lane of F (four
// lanes, or eight in the walk's x86-64-v3 copy, whose tests of four faces
// take the lower half), and the filter the walk keeps faces by: made once a
// walk rather than once a group of faces or a leaf.
template <typename F>
struct SRaySplatOf {
    explicit SRaySplatOf(const SBvtRayInfo& ray)
        : oneSided(ray.query->rayFlag), filter(ray.query->skipBreakerParts ? eFilterQuerySkipBreakers : eFilterQuery)
    {
        splat(start[0], ray.start.x), splat(start[1], ray.start.y), splat(start[2], ray.start.z);
        splat(delta[0], ray.delta.x), splat(delta[1], ray.delta.y), splat(delta[2], ray.delta.z);
    }
    // v in every lane, as it is (added to zeros, -0 would turn +0). Into an
    // argument: a function built for every host may not hand back eight
    // lanes.
    static void splat(F& to, float v)
    {
        if constexpr (sizeof(F) == sizeof(float4))
            to = (F){ v, v, v, v };
        else
            to = (F){ v, v, v, v, v, v, v, v };
    }
    F start[3], delta[3];
    bool oneSided;
    EFilter filter;
};
typedef SRaySplatOf<float4> SRaySplat;
// The lanes of the walk's ray: eight in the x86-64-v3 copy.
template <bool Wide>
using WalkLanes = std::conditional_t<Wide, float8, float4>;

// The lower four lanes.
inline __attribute__((always_inline)) float4 lower4(const float4& v)
{
    return v;
}
inline __attribute__((always_inline)) float4 lower4(const float8& v)
{
    return __builtin_shufflevector(v, v, 0, 1, 2, 3);
}

// The ray's rows for the test of a record four wide (SBvtWideLanes): each
// axis's start, delta, reciprocal and edge margin in every lane.
struct SRayWideRows {
    explicit SRayWideRows(const SBvtRayInfo& ray)
    {
        const float sx = ray.start.x, sy = ray.start.y, sz = ray.start.z;
        const float dx = ray.delta.x, dy = ray.delta.y, dz = ray.delta.z;
        start[0] = splat4(sx), start[1] = splat4(sy), start[2] = splat4(sz);
        delta[0] = splat4(dx), delta[1] = splat4(dy), delta[2] = splat4(dz);
        reciprocal[0] = splat4(ray.reciprocal.x), reciprocal[1] = splat4(ray.reciprocal.y);
        reciprocal[2] = splat4(ray.reciprocal.z);
        margin[0] = splat4(edgeMargin(sx, dx)), margin[1] = splat4(edgeMargin(sy, dy));
        margin[2] = splat4(edgeMargin(sz, dz));
    }
    float4 start[3], delta[3], reciprocal[3], margin[3];
};

// rayBoxTime4 of the four children of a record four wide at once, the
// scalar test's operations lane by lane: the minimums' planes in one row of
// four and the maximums' in another, so a child's planes of an axis share a
// lane, and the point at the latest plane's time serves both. Every axis's
// point is checked, as rayBoxTimes2 checks them (see there).
inline __attribute__((always_inline)) float4 rayBoxTimes4(const SRayWideRows& ray, const SBvtWideLanes& record)
{
    const float4 zero = {}, one = zero + 1.0f, none = zero - 1.0f;
    enum { kHi = SBvtWideLanes::kWidth };
    const float4 loX = load4(record.row[0]), loY = load4(record.row[1]), loZ = load4(record.row[2]);
    const float4 hiX = load4(record.row[0] + kHi), hiY = load4(record.row[1] + kHi), hiZ = load4(record.row[2] + kHi);
    // The start below the minimum or beyond the maximum, and that plane's
    // time (-1 if neither: at most one holds, the box being ordered).
#define RUVU_AXIS(a, X)                                                                                                \
    const int4 below##X = ray.start[a] < lo##X, above##X = ray.start[a] > hi##X;                                       \
    const float4 time##X = select4(below##X | above##X,                                                                 \
                                   (select4(below##X, lo##X, hi##X) - ray.start[a]) * ray.reciprocal[a], none)
    RUVU_AXIS(0, X);
    RUVU_AXIS(1, Y);
    RUVU_AXIS(2, Z);
#undef RUVU_AXIS
    const float4 t = max4(max4(timeY, timeX), timeZ);
#define RUVU_OFF(a, X)                                                                                                 \
    ((ray.start[a] + ray.delta[a] * t + ray.margin[a] < lo##X) | (ray.start[a] + ray.delta[a] * t - ray.margin[a] > hi##X))
    const int4 off = (RUVU_OFF(0, X) | RUVU_OFF(1, Y)) | (RUVU_OFF(2, Z) | ((t < zero) | (t > one)));
#undef RUVU_OFF
    const int4 outside = (belowX | aboveX) | (belowY | aboveY) | (belowZ | aboveZ);
    return (float4)((int4)select4(off, zero + kNoTime, t) & outside);
}

// The face test of a row of faces given as first corners and edges in
// lanes (four, or eight in the walk's x86-64-v3 copy), in the scalar test's
// order of operations: the times, and in miss the lanes that meet nothing
// (their times are of no meaning). start and delta hold the ray's
// components in every lane.
template <typename F, typename I>
inline __attribute__((always_inline)) void faceTimesN(const F p0[3], const F e1[3], const F e2[3], const F start[3],
                                                      const F delta[3], bool oneSided, F& t, I& miss)
{
    const F p0x = p0[0], p0y = p0[1], p0z = p0[2];
    const F e1x = e1[0], e1y = e1[1], e1z = e1[2];
    const F e2x = e2[0], e2y = e2[1], e2z = e2[2];
    const F dx = delta[0], dy = delta[1], dz = delta[2];
    // p = delta x e2, tv = start - p0, q = tv x e1, as CVector computes them.
    const F px = dy * e2z - dz * e2y, py = dz * e2x - dx * e2z, pz = dx * e2y - dy * e2x;
    const F det = e1x * px + e1y * py + e1z * pz;
    const F tvx = start[0] - p0x, tvy = start[1] - p0y, tvz = start[2] - p0z;
    const F qx = tvy * e1z - tvz * e1y, qy = tvz * e1x - tvx * e1z, qz = tvx * e1y - tvy * e1x;
    const F zero = {}, one = zero + 1.0f, eps = zero + 1e-6f;
    if (oneSided) {
        const F u = tvx * px + tvy * py + tvz * pz;
        const F v = dx * qx + dy * qy + dz * qz;
        const F along = e2x * qx + e2y * qy + e2z * qz;
        miss = (det < eps) | (u < zero) | (u > det) | (v < zero) | (u + v > det) | (along < zero);
        t = along / det;
    } else {
        const F inv = one / det;
        const F u = (tvx * px + tvy * py + tvz * pz) * inv;
        const F v = (dx * qx + dy * qy + dz * qz) * inv;
        t = (e2x * qx + e2y * qy + e2z * qz) * inv;
        // |det| < eps is -eps < det < eps: negation is exact.
        const I magnitude = I{} + 0x7fffffff;
        const F size = (F)((I)det & magnitude);
        miss = (size < eps) | (u < zero) | (u > one) | (v < zero) | (u + v > one) | (t < zero);
    }
}

inline __attribute__((always_inline)) float4 faceTimes4(const float4 p0[3], const float4 e1[3], const float4 e2[3],
                                                        const SRaySplat& ray, int4& miss)
{
    float4 t;
    faceTimesN(p0, e1, e2, ray.start, ray.delta, ray.oneSided, t, miss);
    return t;
}

// Rows of two groups of four faces in one row of eight lanes, for the walk's
// x86-64-v3 copy, read where the test takes them: written as the compiler
// sees them, both halves' reads would be shared with the test of four
// faces and gathered ahead of the choice between the two, where the rows
// outnumber the registers and go to the stack. (An argument rather than the
// answer: a function built for every host may not hand back a vector of
// eight lanes.) Clang takes no eight-lane register operand in a function
// not itself built for AVX, which the walk's steps are not (they are inlined
// into the copy that is): there, the plain form, the same loads.
inline __attribute__((always_inline)) void bothRows(const float* lower, const float* upper, float8& row)
{
#if defined(__x86_64__) && !defined(__clang__)
    asm("vmovups %1, %x0\n\tvinsertf128 $1, %2, %0, %0"
        : "=x"(row)
        : "m"(*(const float(*)[4])lower), "m"(*(const float(*)[4])upper));
#else
    row = __builtin_shufflevector(load4(lower), load4(upper), 0, 1, 2, 3, 4, 5, 6, 7);
#endif
}

// The corners of faces first .. first + 3 of the leaf in lanes; missing
// faces repeat the first.
void cornerLanes(const CBoundingVolumeLeaf& leaf, int first, int count, float4 p[3][3])
{
    float4 corner[3][4];
    for (int k = 0; k < 4; k++) {
        const u32 face = leaf.faces[first + (k < count ? k : 0)];
        corner[0][k] = load3(&leaf.vertices[face & 31].x);
        corner[1][k] = load3(&leaf.vertices[face >> 5 & 31].x);
        corner[2][k] = load3(&leaf.vertices[face >> 10 & 31].x);
    }
    for (int c = 0; c < 3; c++)
        transpose3(corner[c][0], corner[c][1], corner[c][2], corner[c][3], p[c][0], p[c][1], p[c][2]);
}

} // namespace

void CBoundingVolumeLeaf::raytraceFaces4(int first, int count, const SBvtRayInfo& ray, float times[4]) const
{
    float4 p[3][3];
    cornerLanes(*this, first, count, p);
    const float4 e1[3] = { p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2] };
    const float4 e2[3] = { p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2] };
    int4 miss;
    const float4 t = faceTimes4(p[0], e1, e2, SRaySplat(ray), miss);
    const int4 lanes = { 0, 1, 2, 3 };
    store4(times, select4(miss | (lanes >= count), splat4(kNoTime), t));
}

void CBoundingVolumeLeaf::faceLanes(int first, SBvtFaceLanes& out) const
{
    const int count = faceCount - first < 4 ? faceCount - first : 4;
    float4 p[3][3];
    cornerLanes(*this, first, count, p);
    for (int a = 0; a < 3; a++) {
        store4(out.row[SBvtFaceLanes::kP0 + a], p[0][a]);
        store4(out.row[SBvtFaceLanes::kE1 + a], p[1][a] - p[0][a]);
        store4(out.row[SBvtFaceLanes::kE2 + a], p[2][a] - p[0][a]);
    }
    for (int k = 0; k < 4; k++) {
        const u32 face = faces[first + (k < count ? k : 0)];
        const CVector n = unitNormal(vertices[face & 31], vertices[face >> 5 & 31], vertices[face >> 10 & 31]);
        out.row[SBvtFaceLanes::kNormal][k] = n.x;
        out.row[SBvtFaceLanes::kNormal + 1][k] = n.y;
        out.row[SBvtFaceLanes::kNormal + 2][k] = n.z;
        out.home[k] = this;
        out.homeFace[k] = first + (k < count ? k : 0);
    }
}

// ---- The leaf steps ---------------------------------------------------------------------------

void CBoundingVolumeLeaf::intersectTriList(CCollisionInfo* query)
{
    if (faceCount <= 0)
        return;
    PROFILE_ENTER(gTagLeafIntersectTriList);
    const STriListCacheEntry& list = triListOf(this, query->skipBreakerParts ? eFilterQuerySkipBreakers
                                                                               : eFilterQuery);
    query->context.leaf = this;
    const bool hit = list.triCount > 0 && query->intersectTriList(list.tris, list.triCount);
    query->context.leaf = nullptr;
    if (hit) {
        intersectEvent = true;
        remapResults(query, this, list);
    }
    PROFILE_EXIT(gTagLeafIntersectTriList);
}

void CBoundingVolumeNode::intersectTriListPhys(SCollisionInfoPhys* query, CBoundingVolumeNode** begin,
                                               CBoundingVolumeNode** end)
{
    PROFILE_ENTER(gTagLeafIntersectTriListPhys);
    for (CBoundingVolumeNode** at = begin; at < end; at++) {
        CBoundingVolumeNode* node = *at;
        if (!node || !node->isLeaf())
            continue;
        const CBoundingVolumeLeaf* leaf = node->leaf();
        if (leaf->faceCount <= 0)
            continue;
        testRoom = node->room;
        const STriListCacheEntry& list = triListOf(leaf, eFilterPhys);
        query->context.leaf = leaf;
        const bool hit = list.triCount > 0 && query->intersectTriListPhys(list.tris, list.triCount);
        query->context.leaf = nullptr;
        if (hit)
            remapResults(query, leaf, list);
    }
    PROFILE_EXIT(gTagLeafIntersectTriListPhys);
}

// ---- The ray walk -------------------------------------------------------------------------------

void SBvtRayInfo::setup(const CVector& s, const CVector& d, float t)
{
    start = s;
    delta = d;
    // reciprocalOf on each axis, the three in lanes: rays come in every
    // direction, so a branch on a zero component is not learnt, and the
    // walk reads the three back at once, which scalar stores would stall.
    const float4 lanes = load3(&d.x);
    const float4 zero = {}, one = zero + 1.0f, none = zero + kNoTime;
    const int4 isZero = lanes == zero;
    store3(&reciprocal.x, select4(isZero, none, one / select4(isZero, one, lanes)));
    bestT = t;
}

float SBvtRayInfo::intersectAABB(const CBoundingBox3D& box) const
{
    return rayBoxTime4(SRayLanes(*this), box);
}

namespace {

// CBoundingVolumeNode::raytrace, built into it and into a ray query's entry
// (which is most rays' way in: one call fewer a ray).
inline __attribute__((always_inline)) int rayQuery(CBoundingVolumeNode* root, CCollisionInfo* query,
                                                   const CVector& start, const CVector& delta, float t)
{
    intersectedLeafPtr = nullptr;
    intersectedFaceIndex = -1;
    intersectedRoomPtr = nullptr;
    intersectedLanes = nullptr;
    SBvtRayInfo ray;
    ray.query = query;
    ray.setup(start, delta, t);
    root->raytraceRecursive(ray);
    if (!intersectedLeafPtr)
        return 0;

    SCollisionResult* const r = query->takeHitAt(ray.bestT);
    if (!r)
        return 1;
    // The triangle straight into the result's copy: a copy of a fresh one
    // would read it back wider than it was written.
    SCollisionTri& tri = r->hitTriCopy;
    // The face as its home holds it: the same word and corners as the
    // leaf the walk met it in.
    const CBoundingVolumeLeaf* home = intersectedLeafPtr;
    int homeFace = intersectedFaceIndex;
    if (intersectedLanes) {
        const int k = intersectedFaceIndex & 3;
        home = intersectedLanes->home[k];
        homeFace = intersectedLanes->homeFace[k];
        const u32 face = home->faces[homeFace];
        const CVector n(intersectedLanes->row[SBvtFaceLanes::kNormal][k],
                        intersectedLanes->row[SBvtFaceLanes::kNormal + 1][k],
                        intersectedLanes->row[SBvtFaceLanes::kNormal + 2][k]);
        writeTri(home->vertices[face & 31], home->vertices[face >> 5 & 31], home->vertices[face >> 10 & 31], n, face,
                 tri);
        r->normal = n;
    } else {
        home->getTri(homeFace, tri);
        r->normal = CVector(tri.nx, tri.ny, tri.nz);
    }
    r->context = query->context;
    r->point = start + delta * ray.bestT;
    r->afterCopy = 0;
    r->hitTri = &r->hitTriCopy;
    r->context.leaf = home;
    r->context.testTriIndex = homeFace;
    // The part the face test read when it kept the face: the room's parts
    // are the same now.
    if (intersectedRoomPtr)
        describePart(r->context, intersectedPart, home->faces[homeFace]);
    return 1;
}

} // namespace

int CBoundingVolumeNode::raytrace(CCollisionInfo* query, const CVector& start, const CVector& delta, float t)
{
    return rayQuery(this, query, start, delta, t);
}

namespace {

// The counts of a walk's work, added to its query's as the walk ends.
struct SWalkCounts {
    int nodes = 0, faces = 0;
    void addTo(CCollisionInfo* query) const
    {
        query->nodesVisited += nodes;
        query->trianglesTested += faces;
    }
};

// The leaf step of the ray walk, built into the walk's loop: a call there
// would have the walk's ray rows saved and reloaded around every leaf.
template <bool Wide>
inline __attribute__((always_inline)) void raytraceLeafStep(CBoundingVolumeNode* node, const SBvtFaceLanes* group,
                                                            SBvtRayInfo& ray,
                                                            const SRaySplatOf<WalkLanes<Wide>>& splat,
                                                            SWalkCounts& counts)
{
    PROFILE_ENTER(gTagLeafRaytrace);
    testRoom = node->room;
    CBoundingVolumeLeaf* l = node->leaf();
    counts.faces += l->faceCount;
    // Takes the faces first + k of the candidate lanes k in `below`, in
    // order, each checked again against the best time as the earlier ones
    // lower it (the lanes of a group of four from `lanes` on); true where
    // the query stops at its first hit.
    auto takeHits = [&](int first, int below, const auto& times, const SBvtFaceLanes* lanes)
                        __attribute__((always_inline)) {
        for (; below; below &= below - 1) {
            const int k = __builtin_ctz((unsigned)below);
            SBvtPart part;
            if (!(times[k] < ray.bestT) || !keepFace(l->faces[first + k], splat.filter, part))
                continue;
            intersectedPart = part;
            ray.bestT = times[k];
            intersectedLeafPtr = l;
            intersectedFaceIndex = first + k;
            intersectedRoomPtr = testRoom;
            intersectedLanes = lanes + (k >> 2);
            if (ray.query->stopAtFirstHit)
                return true;
        }
        return false;
    };
    // Four faces are tested at once, or eight where the copy has the lanes;
    // the first face in order below the best time wins, as one face at a
    // time would have it.
    for (int first = 0; first < l->faceCount; first += 4) {
        if constexpr (Wide) {
            if (group && l->faceCount - first > 4) {
                // Two groups in one row of eight lanes: each lane's
                // operations are the four lanes' own.
                const int count = l->faceCount - first < 8 ? l->faceCount - first : 8;
                float8 p0[3], e1[3], e2[3];
#define RUVU_BOTH_ROWS(r, to) bothRows(group[0].row[r], group[1].row[r], to)
                RUVU_BOTH_ROWS(0, p0[0]), RUVU_BOTH_ROWS(1, p0[1]), RUVU_BOTH_ROWS(2, p0[2]);
                RUVU_BOTH_ROWS(3, e1[0]), RUVU_BOTH_ROWS(4, e1[1]), RUVU_BOTH_ROWS(5, e1[2]);
                RUVU_BOTH_ROWS(6, e2[0]), RUVU_BOTH_ROWS(7, e2[1]), RUVU_BOTH_ROWS(8, e2[2]);
#undef RUVU_BOTH_ROWS
                float8 times;
                int8 miss;
                faceTimesN(p0, e1, e2, splat.start, splat.delta, splat.oneSided, times, miss);
                const float8 best = float8{} + ray.bestT;
                const int8 candidate = (times < best) & ~miss;
                const int mask = bits4(__builtin_shufflevector(candidate, candidate, 0, 1, 2, 3)) |
                                 bits4(__builtin_shufflevector(candidate, candidate, 4, 5, 6, 7)) << 4;
                if (takeHits(first, mask & ((1 << count) - 1), times, group)) {
                    PROFILE_EXIT(gTagLeafRaytrace);
                    return;
                }
                group += 2;
                first += 4;
                continue;
            }
        }
        const int count = l->faceCount - first < 4 ? l->faceCount - first : 4;
        const SBvtFaceLanes* const lanesOfThese = group;
        // The lanes' times, and the lanes that meet no face (their times of
        // no meaning), which the mask of candidates below leaves out.
        float4 times;
        int4 miss;
        if (group) {
            const float4 p0[3] = { load4(group->row[0]), load4(group->row[1]), load4(group->row[2]) };
            const float4 e1[3] = { load4(group->row[3]), load4(group->row[4]), load4(group->row[5]) };
            const float4 e2[3] = { load4(group->row[6]), load4(group->row[7]), load4(group->row[8]) };
            // Lanes past the leaf's faces repeat its first; the mask of
            // lanes below leaves them out.
            const float4 start[3] = { lower4(splat.start[0]), lower4(splat.start[1]), lower4(splat.start[2]) };
            const float4 delta[3] = { lower4(splat.delta[0]), lower4(splat.delta[1]), lower4(splat.delta[2]) };
            faceTimesN(p0, e1, e2, start, delta, splat.oneSided, times, miss);
            group++;
        } else {
            // A miss here is a time of 1e30, which no best time lets in.
            float scalar[4];
            l->raytraceFaces4(first, count, ray, scalar);
            times = load4(scalar);
            miss = (int4){};
        }
        const float4 best = { ray.bestT, ray.bestT, ray.bestT, ray.bestT };
        // Only lanes below the best time on entry can win; each is checked
        // again against the best time as the earlier ones lower it.
        if (takeHits(first, bits4((times < best) & ~miss) & ((1 << count) - 1), times, lanesOfThese)) {
            PROFILE_EXIT(gTagLeafRaytrace);
            return;
        }
    }
    PROFILE_EXIT(gTagLeafRaytrace);
}

// A node waiting on a ray walk's stack, with its entry time.
struct SPending {
    CBoundingVolumeNode* node;
    const void* lanes;   // the node's own, as its parent's record gave them
    float time;
};

// The next waiting node that the best time still lets in into node and
// lanes; false when none is left or the query's first hit ends the walk.
inline __attribute__((always_inline)) bool nextPending(const SPending* pending, int& waiting,
                                                       const SBvtRayInfo& ray, bool stopAtFirstHit,
                                                       CBoundingVolumeNode*& node, const void*& lanes)
{
    for (;;) {
        if (waiting == 0 || (stopAtFirstHit && intersectedLeafPtr))
            return false;
        const SPending& next = pending[--waiting];
        if (!(next.time >= ray.bestT)) {
            node = next.node;
            lanes = next.lanes;
            return true;
        }
    }
}

// The ray walk below root, built into each copy of it (below); Wide where
// the copy tests eight faces at once.
template <bool Wide>
inline __attribute__((always_inline)) void rayWalk(CBoundingVolumeNode* root, SBvtRayInfo& ray)
{
    // Depth first, the nearer child first, without recursion: the far
    // children wait on a stack with their entry times, which are checked
    // against the best time when they come up, as a recursive walk would
    // check them after the near side. A tree deeper than the stack walks
    // its near side in a walk of its own.
    enum { kStack = 64 };
    SPending pending[kStack];
    int waiting = 0;
    const bool stopAtFirstHit = ray.query->stopAtFirstHit;
    const SRayRows rows(ray);
    const SRaySplatOf<WalkLanes<Wide>> splat(ray);
    // The query's counts of the work, kept here until the walk ends.
    SWalkCounts counts;
    CBoundingVolumeNode* node = root;
    // The node's lanes, taken from its parent's record as the walk steps
    // down, so that the box test need not wait on reading them from the node.
    const void* lanes = node->lanes();
    for (;;) {
        counts.nodes++;
        if (node->isLeaf()) {
            raytraceLeafStep<Wide>(node, (const SBvtFaceLanes*)lanes, ray, splat, counts);
        } else {
            CBoundingVolumeNode* const first = node->firstChild;
            CBoundingVolumeNode* const second = node->secondChild();
            float time0, time1;
            const void* lanes0;
            const void* lanes1;
            if (lanes) {
                const SBvtChildLanes& pair = *(const SBvtChildLanes*)lanes;
                rayBoxTimes2(rows, pair, time0, time1);
                lanes0 = pair.child[0];
                lanes1 = pair.child[1];
            } else {
                // Made here, where a node without lanes needs it, rather
                // than for every ray.
                const SRayLanes rayLanes(ray);
                time0 = first ? rayBoxTime4(rayLanes, first->box) : kNoTime;
                time1 = second ? rayBoxTime4(rayLanes, second->box) : kNoTime;
                lanes0 = first ? first->lanes() : nullptr;
                lanes1 = second ? second->lanes() : nullptr;
            }
            // Down the nearer child, the other kept for later: written out
            // for each order of the two, so that neither order has the
            // children, their lanes and times swapped between registers.
            // Answers whether the walk goes on down (node and lanes set),
            // else it backs up; the query's first hit ends it in `done`.
            bool done = false;
            const auto down = [&](CBoundingVolumeNode* nearChild, CBoundingVolumeNode* farChild, float nearTime,
                                  float farTime, const void* nearLanes,
                                  const void* farLanes) __attribute__((always_inline)) {
                if (nearTime > ray.bestT)
                    return false;
                if (waiting < kStack) {
                    // A far side the best time already shuts out would be
                    // shut out when it came up too (the best time only
                    // falls), so it is not kept. A branch, not a count
                    // advanced by the test: the count would make every later
                    // push and pop wait on this node's box test, where the
                    // processor's guess lets the walk run on (the empty asm
                    // keeps the compiler from making it a move).
                    if (farChild && !(farTime >= ray.bestT)) {
                        asm volatile("");
                        pending[waiting++] = SPending{ farChild, farLanes, farTime };
                    }
                    if (!nearChild)
                        return false;
                    node = nearChild;
                    lanes = nearLanes;
                    return true;
                }
                if (!nearChild)
                    return false;
                nearChild->raytraceRecursive(ray);
                if (stopAtFirstHit && intersectedLeafPtr) {
                    done = true;
                    return false;
                }
                if (!(farTime >= ray.bestT) && farChild) {
                    node = farChild;
                    lanes = farLanes;
                    return true;
                }
                return false;
            };
            if (time0 <= time1 ? down(first, second, time0, time1, lanes0, lanes1)
                               : down(second, first, time1, time0, lanes1, lanes0))
                continue;
            if (done) {
                counts.addTo(ray.query);
                return;
            }
        }
        // The next waiting far side that the best time still lets in.
        if (!nextPending(pending, waiting, ray, stopAtFirstHit, node, lanes)) {
            counts.addTo(ray.query);
            return;
        }
    }
}

// The ray walk below root in a room's ray walk tree, whose inner nodes all
// hold their children four wide (SBvtWideLanes): the children the ray meets
// in order of their entry times (the first of equal times first), the
// nearest walked at once and the rest waiting on the stack, as rayWalk
// keeps the far child of two. A tree deeper than the stack walks each of a
// node's children in a walk of its own.
template <bool Wide>
inline __attribute__((always_inline)) void rayWalkWide(CBoundingVolumeNode* root, SBvtRayInfo& ray)
{
    enum { kStack = 64 };
    SPending pending[kStack];
    int waiting = 0;
    const bool stopAtFirstHit = ray.query->stopAtFirstHit;
    const SRayWideRows rows(ray);
    const SRaySplatOf<WalkLanes<Wide>> splat(ray);
    SWalkCounts counts;
    CBoundingVolumeNode* node = root;
    const void* lanes = root->wideLanes;
    for (;;) {
        counts.nodes++;
        if (node->isLeaf()) {
            raytraceLeafStep<Wide>(node, (const SBvtFaceLanes*)lanes, ray, splat, counts);
        } else {
            const SBvtWideLanes& record = *(const SBvtWideLanes*)lanes;
            const float4 times = rayBoxTimes4(rows, record);
            // The children whose entry no later than the best time, nearest
            // first: a slot past the children is met by no ray.
            int open = bits4(times <= splat4(ray.bestT));
            // One child: straight down it, most nodes' way. A branch for each
            // slot rather than the slot's number worked out from the test:
            // the processor's guess lets the walk read the child's record
            // before the test is done (the empty asm keeps the compiler from
            // making the slot a number again).
#define RUVU_ONLY_CHILD(c)                                                                                             \
    case 1 << c:                                                                                                       \
        asm volatile("");                                                                                              \
        node = record.node[c];                                                                                         \
        lanes = record.child[c];                                                                                       \
        continue
            switch (open) {
                RUVU_ONLY_CHILD(0);
                RUVU_ONLY_CHILD(1);
                RUVU_ONLY_CHILD(2);
                RUVU_ONLY_CHILD(3);
            default:
                break;
            }
#undef RUVU_ONLY_CHILD
            float at[SBvtWideLanes::kWidth];
            store4(at, times);
            int order[SBvtWideLanes::kWidth];
            float when[SBvtWideLanes::kWidth];
            int count = 0;
            for (; open; open &= open - 1) {
                const int c = __builtin_ctz((unsigned)open);
                const float time = at[c];
                int k = count++;
                for (; k > 0 && when[k - 1] > time; k--) {
                    when[k] = when[k - 1];
                    order[k] = order[k - 1];
                }
                when[k] = time;
                order[k] = c;
            }
            if (count > 0 && waiting + count - 1 <= kStack) {
                // The farther ones wait, the farthest deepest; one the best
                // time already shuts out is not kept, as it would be shut
                // out when it came up.
                for (int k = count - 1; k > 0; k--)
                    if (!(when[k] >= ray.bestT))
                        pending[waiting++] = SPending{ record.node[order[k]], record.child[order[k]], when[k] };
                node = record.node[order[0]];
                lanes = record.child[order[0]];
                continue;
            }
            for (int k = 0; k < count; k++) {
                if (k > 0 && when[k] >= ray.bestT)
                    break;
                record.node[order[k]]->raytraceRecursive(ray);
                if (stopAtFirstHit && intersectedLeafPtr) {
                    counts.addTo(ray.query);
                    return;
                }
            }
        }
        // The next waiting child that the best time still lets in.
        if (!nextPending(pending, waiting, ray, stopAtFirstHit, node, lanes)) {
            counts.addTo(ray.query);
            return;
        }
    }
}

// Whether the walk takes its copy built for x86-64-v3 hosts, where the
// three-operand forms drop the register copies the two-operand ones need
// and a lane selection is one blend: the face and box tests are all such
// work. Every lane operation is the same single-precision one (contraction
// into fused multiply-adds is off for the whole build), so the copies
// answer bit for bit alike.
bool rayWalkCopy = hostTakesX86V3Copy(true);

#if defined(__x86_64__)
__attribute__((target("avx2,bmi,bmi2"))) void rayWalkX86V3(CBoundingVolumeNode* root, SBvtRayInfo& ray)
{
    rayWalk<true>(root, ray);
}
__attribute__((target("avx2,bmi,bmi2"))) void rayWalkWideX86V3(CBoundingVolumeNode* root, SBvtRayInfo& ray)
{
    rayWalkWide<true>(root, ray);
}
#endif

} // namespace

void bvt_takeRayWalkCopy(bool asked)
{
    rayWalkCopy = hostTakesX86V3Copy(asked);
}

void CBoundingVolumeNode::raytraceRecursive(SBvtRayInfo& ray)
{
    if (wideLanes) {
#if defined(__x86_64__)
        if (rayWalkCopy) {
            rayWalkWideX86V3(this, ray);
            return;
        }
#endif
        rayWalkWide<false>(this, ray);
        return;
    }
#if defined(__x86_64__)
    if (rayWalkCopy) {
        rayWalkX86V3(this, ray);
        return;
    }
#endif
    rayWalk<false>(this, ray);
}

void CBoundingVolumeNode::raytraceLeaf(SBvtRayInfo& ray)
{
    SWalkCounts counts;
    raytraceLeafStep<false>(this, faceLanes, ray, SRaySplat(ray), counts);
    counts.addTo(ray.query);
}

// ---- The box walk -----------------------------------------------------------------------------

int CBoundingVolumeNode::intersectAABB(CCollisionInfo* query, const CBoundingBox3D& box)
{
    intersectEvent = false;
    intersectAABBRecursive(query, box);
    return intersectEvent;
}

void CBoundingVolumeNode::intersectAABBRecursive(CCollisionInfo* query, const CBoundingBox3D& box)
{
    if (!boxesIntersect(this->box, box))
        return;
    if (isLeaf()) {
        testRoom = room;
        leaf()->intersectTriList(query);
        return;
    }
    if (firstChild)
        firstChild->intersectAABBRecursive(query, box);
    if (stopAtFirst(query))
        return;
    if (secondChild())
        secondChild()->intersectAABBRecursive(query, box);
}

// ---- The sphere walk ----------------------------------------------------------------------------

int CBoundingVolumeNode::intersectSphere(CCollisionInfo* query, const CVector& centre, float radius)
{
    intersectEvent = false;
    testRoom = room == kSetNodeRoom ? nullptr : room;
    const SBvtSphereInfo sphere{ query, centre, radius };
    intersectSphereRecursive(sphere);
    return intersectEvent;
}

void CBoundingVolumeNode::intersectSphereRecursive(const SBvtSphereInfo& sphere)
{
    float d2 = 0.0f;
    for (int a = 0; a < 3; a++) {
        const float c = axisOf(sphere.centre, a), lo = axisOf(box.min, a), hi = axisOf(box.max, a);
        const float d = c < lo ? lo - c : c > hi ? c - hi : 0.0f;
        d2 += d * d;
    }
    if (d2 > sphere.radius * sphere.radius)
        return;
    if (isLeaf()) {
        leaf()->intersectTriList(sphere.query);
        return;
    }
    if (firstChild)
        firstChild->intersectSphereRecursive(sphere);
    if (stopAtFirst(sphere.query))
        return;
    if (secondChild())
        secondChild()->intersectSphereRecursive(sphere);
}

// ---- The moving-sphere walk -----------------------------------------------------------------------

// A box grown by the sphere's radius on every side: where the centre must
// pass for the sphere to meet the box.
static inline CBoundingBox3D grownBy(const CBoundingBox3D& box, float radius)
{
    const CVector grow(radius, radius, radius);
    return CBoundingBox3D(box.min - grow, box.max + grow);
}

void SBvtMovingSphereInfo::setup(const CVector& s, const CVector& m, float r)
{
    start = s;
    motion = m;
    radius = r;
    reciprocal = CVector(reciprocalOf(m.x), reciprocalOf(m.y), reciprocalOf(m.z));
    behindBox.setToPoint(s);
    if (query && query->tMin < 0.0f)
        behindBox.add(s + m * query->tMin);
    behindBox.expand(r);
}

float SBvtMovingSphereInfo::intersectAABB(const CBoundingBox3D& box) const
{
    return rayBoxTime(start, motion, reciprocal, grownBy(box, radius));
}

bool SBvtMovingSphereInfo::reachesBehind(const CBoundingBox3D& box) const
{
    const float tMin = query->tMin;
    if (!(tMin < 0.0f) || !(tMin < query->t))
        return false;
    // The sphere from tMin up to the query's time (0 at most: the motion
    // ahead is the forward test's), against the box grown by the radius.
    // With the time ahead of the start the stretch is fixed and short: its
    // box, grown by the radius, is a cheap and safe stand-in.
    if (!(query->t < 0.0f))
        return boxesIntersect(behindBox, box);
    const CBoundingBox3D grown = grownBy(box, radius);
    const CVector from = start + motion * tMin;
    const CVector span = motion * (query->t - tMin);
    const CVector spanReciprocal(reciprocalOf(span.x), reciprocalOf(span.y), reciprocalOf(span.z));
    return rayBoxTime(from, span, spanReciprocal, grown) != kNoTime;
}

int CBoundingVolumeNode::intersectMovingSphere(CCollisionInfo* query, const CVector& centre, float radius,
                                               const CVector& motion)
{
    intersectEvent = false;
    testRoom = room == kSetNodeRoom ? nullptr : room;
    SBvtMovingSphereInfo sphere;
    sphere.query = query;
    sphere.setup(centre, motion, radius);
    intersectMovingSphereRecursive(sphere);
    return intersectEvent;
}

void CBoundingVolumeNode::intersectMovingSphereRecursive(const SBvtMovingSphereInfo& sphere)
{
    if (isLeaf()) {
        leaf()->intersectTriList(sphere.query);
        return;
    }
    CBoundingVolumeNode* child[2] = { firstChild, secondChild() };
    float time[2];
    for (int k = 0; k < 2; k++)
        time[k] = child[k] ? sphere.intersectAABB(child[k]->box) : kNoTime;
    const int near = time[0] <= time[1] ? 0 : 1;
    const int far = 1 - near;
    // The query's own time falls as its triangle tests find earlier contacts.
    if (!child[near] || (time[near] > sphere.query->t && !sphere.reachesBehind(child[near]->box)))
        return;
    child[near]->intersectMovingSphereRecursive(sphere);
    if (stopAtFirst(sphere.query))
        return;
    if (!child[far] || (time[far] >= sphere.query->t && !sphere.reachesBehind(child[far]->box)))
        return;
    child[far]->intersectMovingSphereRecursive(sphere);
}

// ---- The particle walk ------------------------------------------------------------------------------

int CBoundingVolumeNode::intersectParticle(CCollisionInfo* query)
{
    intersectEvent = false;
    testRoom = room == kSetNodeRoom ? nullptr : room;
    intersectParticleRecursive(query);
    return intersectEvent;
}

void CBoundingVolumeNode::intersectParticleRecursive(CCollisionInfo* query)
{
    if (query->trivialRejectBox(box))
        return;
    if (isLeaf()) {
        leaf()->intersectTriList(query);
        return;
    }
    if (firstChild)
        firstChild->intersectParticleRecursive(query);
    if (stopAtFirst(query))
        return;
    if (secondChild())
        secondChild()->intersectParticleRecursive(query);
}

// ---- The box-to-leaf-list walk --------------------------------------------------------------------

CBoundingVolumeNode** CBoundingVolumeNode::intersectAABBCreateTriListList(const CBoundingBox3D& box,
                                                                          CBoundingVolumeNode** out)
{
    leafList = out;
    leafListMax = out + kMaxLeafList;
    intersectAABBRecursiveCreateTriListList(box);
    return leafList;
}

void CBoundingVolumeNode::intersectAABBRecursiveCreateTriListList(const CBoundingBox3D& query)
{
    if (!boxesIntersect(box, query))
        return;
    if (isLeaf()) {
        if (leafList < leafListMax)
            *leafList++ = this;
        return;
    }
    if (firstChild)
        firstChild->intersectAABBRecursiveCreateTriListList(query);
    if (secondChild())
        secondChild()->intersectAABBRecursiveCreateTriListList(query);
}

// ---- The query's entry ----------------------------------------------------------------------

bool CCollisionInfo::intersectBVT(CBoundingVolumeNode* root)
{
    if (!root)
        return false;
    const ProfileScope whole(gTagIntersectBVT);
    switch (primitiveType) {
    case eCollisionPrimitiveRay: {
        const ProfileScope walk(gTagIntersectBVTRay);
        return rayQuery(root, this, primitive.ray.start, primitive.ray.delta, t) != 0;
    }
    case eCollisionPrimitiveSphere: {
        const ProfileScope walk(gTagIntersectBVTSphere);
        return root->intersectSphere(this, primitive.sphere.centre, primitive.sphere.radius) != 0;
    }
    case eCollisionPrimitiveMovingSphere: {
        const ProfileScope walk(gTagIntersectBVTMovingSphere);
        return root->intersectMovingSphere(this, primitive.sphere.centre, primitive.sphere.radius, delta) != 0;
    }
    case eCollisionPrimitiveParticle: {
        const ProfileScope walk(gTagIntersectBVTParticle);
        return root->intersectParticle(this) != 0;
    }
    case eCollisionPrimitiveMeshBVT: {
        const ProfileScope walk(gTagIntersectBVTMeshBVT);
        return root->intersectAIBVT(this, meshTree) != 0;
    }
    default: {
        const ProfileScope walk(gTagIntersectBVTAABB);
        return root->intersectAABB(this, rejectBox) != 0;
    }
    }
}
