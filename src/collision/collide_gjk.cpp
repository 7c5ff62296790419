/*
 * Decides whether two convex collide meshes overlap and how deeply, and turns overlaps into
 * contacts of a mesh with planes, spheres, capsules, boxes and triangles. intersect moves a
 * simplex of the Minkowski difference A - B toward the origin; penetrate grows that simplex into a
 * closed polytope, whose face nearest the origin gives the separation vector and the two touching
 * points. These steps share the object's vertex slots and simplex bits, so intersect must run
 * first and its slots be packed before faces are built. Of the contact routines only
 * meshPenetrateTriangle uses this search. sqDistSegmentSegment stands on its own.
 */
#include "collision/collide_gjk.h"

#include <float.h>
#include <math.h>

#include "collision/collide_utils.h"
#include "collision/collision_info.h"
#include "core/math/xform.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"

static ProfileTag gTagMeshPenetrateTriangle("CCoInfo_meshPenetrateTriangle_main");

namespace {

const float kEps = FLT_EPSILON;   // 2^-23
// A sin² of 1e-5 is a sine of about 0.0032, an angle of roughly 0.18 degrees.
const float kSliver = 1e-5f;      // sin² of a face's smallest usable angle

inline CVector cross(const CVector& a, const CVector& b)
{
    return a.crossProduct(b);
}

// Each pass clears the lowest set bit, so 12 (1100) goes to 8, then to 0, and counts 2.
inline int popCount(u32 bits)
{
    int n = 0;
    for (; bits; bits &= bits - 1)
        n++;
    return n;
}

// Adjacency is kept both ways: edge k of f is edge l of g. silhouette crosses edges from either
// side, so writing one half alone would send it into the wrong face.
void link(CCollide_GJK::SFaceGJK* f, int k, CCollide_GJK::SFaceGJK* g, int l)
{
    f->adj[k] = g;
    f->adjEdge[k] = l;
    g->adj[l] = f;
    g->adjEdge[l] = k;
}

}  // namespace

CCollide_GJK::CCollide_GJK()
{
    // About 1.2e-5, used relative to maxLengthSq, so the test for reaching the origin scales with
    // the size of the simplex.
    tolerance = 100.0f * kEps;
    simplex = unionBits = 0;
    newIndex = 0;
    newBit = 1;
    maxLengthSq = 0.0f;
    resetFaces();
}

// Threads the whole pool into the free list and empties the queue. Adjacency is left stale, so a
// new face's neighbours must be linked before silhouette can cross it. Faces go back to the pool
// only here, not when they are invalidated.
void CCollide_GJK::resetFaces()
{
    queueHead = nullptr;
    for (int i = 0; i < kMaxFaces; i++) {
        facePool[i].valid = 0;
        facePool[i].next = i + 1 < kMaxFaces ? &facePool[i + 1] : nullptr;
    }
    freeHead = &facePool[0];
}

// The farthest point of A - B along dir is A's farthest along dir less B's farthest against it.
// Both source points are kept beside the difference, because penetrate later rebuilds the contact
// points from them.
void CCollide_GJK::supportAlong(int n, const CVector& dir, const SCollisionCollideMesh& a,
                                const SCollisionCollideMesh& b)
{
    const CVector back = -dir;
    a.getSupportPoint(&pointA[n].x, &dir.x);
    b.getSupportPoint(&pointB[n].x, &back.x);
    points[n] = pointA[n] - pointB[n];
}

void CCollide_GJK::copySlot(int to, int from)
{
    pointA[to] = pointA[from];
    pointB[to] = pointB[from];
    points[to] = points[from];
}

// ---- Distance loop ---------------------------------------------------------------------------------

int CCollide_GJK::calcSupportPointsFromAxis(const CVector& v, const SCollisionCollideMesh& a,
                                            const SCollisionCollideMesh& b)
{
    // The new vertex takes the lowest slot outside the simplex. One is free because intersect
    // stops as soon as all four bits are set.
    newIndex = 0;
    newBit = 1;
    while (simplex & (u32)newBit) {
        newIndex++;
        newBit <<= 1;
    }
    supportAlong(newIndex, -v, a, b);
    const CVector& w = points[newIndex];
    for (int i = 0; i < 4; i++) {
        if (!(unionBits & (1u << i)))
            continue;
        const CVector& p = points[i];
        if (fabsf(w.x - p.x) <= kEps && fabsf(w.y - p.y) <= kEps && fabsf(w.z - p.z) <= kEps)
            return 0;
    }
    return 1;
}

// Johnson's recursion for the point of a simplex nearest the origin: determinants[s][j] is the
// unnormalised weight of vertex j in subset s. With points (2,0,0) in slot 0 and (-1,0,0) in slot
// 1, subset 3 gets weights 1+2=3 and 4+2=6, and (3·2 - 6·1)/9 = 0 puts the nearest point on the
// origin. unionBits must already include the new slot.
void CCollide_GJK::calcDeterminants()
{
    const int n = newIndex;
    for (int i = 0; i < 4; i++)
        if (simplex & (1u << i))
            dotProducts[i][n] = dotProducts[n][i] = points[i] * points[n];
    // Only the new slot's row and column are refreshed; the products of the kept vertices still
    // hold because their points have not moved.
    dotProducts[n][n] = lengthSq[n] = points[n] * points[n];
    determinants[newBit][n] = 1.0f;
    // Subsets that hold the new slot, smaller before larger: each entry
    // reads only entries of subsets one smaller.
    for (int size = 2; size <= 4; size++)
        for (u32 s = 1; s < 16; s++) {
            // Subsets without the new slot are skipped: their entries date from the round that
            // added their latest vertex and are still valid.
            if ((s & unionBits) != s || !(s & (u32)newBit) || popCount(s) != size)
                continue;
            for (int j = 0; j < 4; j++) {
                if (!(s & (1u << j)))
                    continue;
                const u32 x = s & ~(1u << j);
                // k is the lowest slot of x and serves as the reference vertex that j is compared
                // with.
                int k = 0;
                while (!(x & (1u << k)))
                    k++;
                float sum = 0.0f;
                for (int i = 0; i < 4; i++)
                    if (x & (1u << i))
                        sum += determinants[x][i] * (dotProducts[i][k] - dotProducts[i][j]);
                determinants[s][j] = sum;
            }
        }
}

// Subset x holds the nearest point when each of its own weights is positive and adding any other
// vertex of the union would give that vertex a weight of zero or less. x must contain the new
// slot, since only such subsets were refreshed this round. Writing the test as a negated > also
// rejects a NaN weight.
bool CCollide_GJK::isAccepted(u32 x) const
{
    for (int i = 0; i < 4; i++) {
        const u32 bit = 1u << i;
        if (!(unionBits & bit))
            continue;
        if (x & bit) {
            if (!(determinants[x][i] > 0.0f))
                return false;
        } else if (determinants[x | bit][i] > 0.0f) {
            return false;
        }
    }
    return true;
}

// Normalises the weights into a convex combination of the vertices in x. The sum is positive
// because x has passed isAccepted. maxLengthSq is rebuilt from the kept vertices, so a dropped far
// vertex no longer loosens the tolerance.
void CCollide_GJK::getAxis(CVector& v, u32 x)
{
    float sum = 0.0f;
    CVector acc(0.0f, 0.0f, 0.0f);
    maxLengthSq = 0.0f;
    for (int i = 0; i < 4; i++) {
        if (!(x & (1u << i)))
            continue;
        sum += determinants[x][i];
        acc += points[i] * determinants[x][i];
        if (lengthSq[i] > maxLengthSq)
            maxLengthSq = lengthSq[i];
    }
    v = acc * (1.0f / sum);
}

// Counting down from simplex and skipping values with foreign bits visits its non-empty subsets,
// each tried together with the new vertex; the new vertex alone comes last. When none is accepted,
// v and simplex stay as they were.
int CCollide_GJK::calcAxisAndSimplex(CVector& v)
{
    for (u32 s = simplex; s > 0; s--) {
        if ((s & simplex) != s)
            continue;
        const u32 x = s | (u32)newBit;
        if (isAccepted(x)) {
            simplex = x;
            getAxis(v, x);
            return 1;
        }
    }
    if (isAccepted((u32)newBit)) {
        simplex = (u32)newBit;
        v = points[newIndex];
        maxLengthSq = lengthSq[newIndex];
        return 1;
    }
    return 0;
}

// v comes in as the first search direction. On 1 it is zeroed, and the simplex bits and slots
// describe a simplex that reaches the origin, which penetrate continues from; on 0 it holds the
// last axis.
int CCollide_GJK::intersect(CVector& v, const SCollisionCollideMesh& a, const SCollisionCollideMesh& b)
{
    simplex = unionBits = 0;
    float previous = FLT_MAX;
    for (;;) {
        if (!calcSupportPointsFromAxis(v, a, b))
            return 0;
        // The new vertex has the least v·p of the whole difference. If even that is positive, the
        // plane square to v separates the origin from A - B and the meshes are apart.
        if (v * points[newIndex] > 0.0f)
            return 0;
        unionBits = simplex | (u32)newBit;
        calcDeterminants();
        if (!calcAxisAndSimplex(v))
            return 0;
        const float vv = v.lengthSq();
        // The squared distance has to shrink by more than a rounding step each round. Without this
        // the loop could cycle on nearly equal simplices; stalling counts as no overlap.
        if (previous - vv <= kEps * previous)
            return 0;
        previous = vv;
        // Four accepted vertices enclose the origin. A smaller simplex counts as reaching it when
        // its nearest point is negligible beside its farthest vertex.
        if (simplex == 15u || vv <= tolerance * maxLengthSq) {
            v = CVector(0.0f, 0.0f, 0.0f);
            return 1;
        }
    }
}

// ---- Expanding polytope ------------------------------------------------------------------------------

int isOriginContained(const CVector& a, const CVector& b, const CVector& c, const CVector& d)
{
    const CVector* face[4][4] = { { &a, &b, &c, &d }, { &b, &c, &d, &a }, { &c, &d, &a, &b }, { &d, &a, &b, &c } };
    for (int i = 0; i < 4; i++) {
        const CVector& p = *face[i][0];
        const CVector n = cross(*face[i][1] - p, *face[i][2] - p);
        const float k = n * p;
        // The origin must lie between the face's plane (offset k) and the parallel plane through
        // the opposite vertex, so the two offsets need different signs. With k = 2 and a fourth
        // vertex at -1 it does; with the vertex at 1 the origin is beyond it. Passing for all four
        // faces means being inside.
        if ((k <= 0.0f) == (n * *face[i][3] <= 0.0f))
            return 0;
    }
    return 1;
}

// Adds an apex on either side of the triangle, because the origin lies close to its plane and may
// fall to either side. The apex along -n is tried first and moved into slot 3, so the tetrahedron
// ends up in slots 0 to 3 either way.
int CCollide_GJK::expandTriangleToTetrahedron(const SCollisionCollideMesh& a, const SCollisionCollideMesh& b)
{
    const CVector n = cross(points[1] - points[0], points[2] - points[0]);
    supportAlong(3, n, a, b);
    supportAlong(4, -n, a, b);
    if (isOriginContained(points[0], points[1], points[2], points[4])) {
        copySlot(3, 4);
        return 1;
    }
    return isOriginContained(points[0], points[1], points[2], points[3]);
}

// Puts three supports around the segment, a third of a turn apart, then takes whichever end of the
// segment encloses the origin with them. Slot 4 is moved over the unused end, leaving the
// tetrahedron in slots 0 to 3.
int CCollide_GJK::expandLineToTetrahedron(const SCollisionCollideMesh& a, const SCollisionCollideMesh& b)
{
    CVector d = points[1] - points[0];
    if (collide_Normalize(d) <= 0.0f)
        return 0;
    // A third of a turn about d: the unit quaternion (cos 60°, d sin 60°).
    const float s = 0.8660254f;
    const float qw = 0.5f, qx = d.x * s, qy = d.y * s, qz = d.z * s;
    const float r[3][3] = {
        { 1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy - qw * qz), 2 * (qx * qz + qw * qy) },
        { 2 * (qx * qy + qw * qz), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz - qw * qx) },
        { 2 * (qx * qz - qw * qy), 2 * (qy * qz + qw * qx), 1 - 2 * (qx * qx + qy * qy) },
    };
    auto turn = [&r](const CVector& p) {
        return CVector(r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z, r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z,
                       r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z);
    };
    // Perpendicular to d from its two larger components.
    CVector p;
    // The smallest component is the one dropped, which keeps the perpendicular away from zero. For
    // d = (1,0,0) it is (0,1,0), and one turn takes it to (0,-0.5,0.866).
    const float ax = fabsf(d.x), ay = fabsf(d.y), az = fabsf(d.z);
    if (ax > ay)
        p = az <= ay ? CVector(-d.y, d.x, 0.0f) : CVector(-d.z, 0.0f, d.x);
    else
        p = az < ax ? CVector(-d.y, d.x, 0.0f) : CVector(0.0f, -d.z, d.y);
    const CVector p1 = turn(p);
    supportAlong(2, p, a, b);
    supportAlong(3, p1, a, b);
    supportAlong(4, turn(p1), a, b);
    if (isOriginContained(points[0], points[2], points[3], points[4])) {
        copySlot(1, 4);
        return 1;
    }
    if (isOriginContained(points[1], points[2], points[3], points[4])) {
        copySlot(0, 4);
        return 1;
    }
    return 0;
}

// Takes a face from the pool and files it by squared distance of its plane from the origin. Null
// means no face was made (pool empty, or no usable area) and the free list is untouched. A
// returned face may still be absent from the queue.
CCollide_GJK::SFaceGJK* CCollide_GJK::addFace(int a, int b, int c, float lower, float upper)
{
    SFaceGJK* f = freeHead;
    if (!f)
        return nullptr;
    const CVector& wa = points[a];
    const CVector e1 = points[b] - wa;
    const CVector e2 = points[c] - wa;
    CVector n = cross(e1, e2);
    const float len = n.length();
    if (len <= kEps)
        return nullptr;
    n = n * (1.0f / len);
    const float e11 = e1 * e1, e22 = e2 * e2, e12 = e1 * e2;
    const float det = e11 * e22 - e12 * e12;
    // A sliver's det is lost to rounding (it is the difference of two
    // nearly equal products), and with it the face's barycentric weights:
    // such a face is refused like one of no area.
    if (det <= kEps || det <= kSliver * e11 * e22)
        return nullptr;
    freeHead = f->next;
    f->index[0] = a;
    f->index[1] = b;
    f->index[2] = c;
    f->valid = 1;
    f->next = nullptr;
    // The foot of the perpendicular from the origin to the face's plane. n appears twice, so its
    // sign cancels and the winding does not affect v.
    f->v = n * (n * wa);
    f->key = f->v.lengthSq();
    f->det = det;
    const float a1 = wa * e1, a2 = wa * e2;
    // The foot's weights on the second and third vertex, times det, from requiring it to be square
    // to both e1 and e2. The division waits until penetrate has chosen its face.
    f->lambda1Det = a2 * e12 - a1 * e22;
    f->lambda2Det = a1 * e12 - a2 * e11;
    // When the foot falls outside the triangle, or the distance is below the parent face's or
    // above the known bound, the face cannot be the answer. It is still returned, because the
    // polytope must stay closed for silhouette to walk.
    if (f->lambda1Det < 0.0f || f->lambda2Det < 0.0f || f->lambda1Det + f->lambda2Det > det || f->key < lower ||
        f->key > upper)
        return f;
    if (!queueHead || f->key < queueHead->key) {
        f->next = queueHead;
        queueHead = f;
        return f;
    }
    SFaceGJK* at = queueHead;
    while (at->next && at->next->key < f->key)
        at = at->next;
    f->next = at->next;
    at->next = f;
    return f;
}

// Floods outward from a removed face over those w can see and collects the edges where the flood
// stops. Visiting the next two edges in winding order yields the rim as a chain, which penetrate
// relies on to join neighbouring new faces.
void CCollide_GJK::SFaceGJK::silhouette(int e, const CVector& w, SEdgeBuffer& buffer)
{
    if (!valid)
        return;
    // w is behind this face's plane, so the face stays. With v = (0,0,2) and key 4, w.z = 1 gives
    // 2 and keeps it, while w.z = 3 gives 6 and removes it.
    if (v * w < key) {
        if (buffer.count < buffer.capacity) {
            buffer.face[buffer.count] = this;
            buffer.edge[buffer.count] = e;
            buffer.count++;
        }
        return;
    }
    // Cleared before the recursion, so a flood coming back round to this face stops at once.
    valid = 0;
    const int e1 = (e + 1) % 3, e2 = (e + 2) % 3;
    adj[e1]->silhouette(adjEdge[e1], w, buffer);
    adj[e2]->silhouette(adjEdge[e2], w, buffer);
}

// On 1, v is the shortest vector from the origin to the surface of A - B, and pA and pB are the
// matching points, with v = pA - pB up to rounding. Shifting a by -v or b by v brings the two to
// touching. On 0 the outputs must not be used.
int CCollide_GJK::penetrate(CVector& v, CVector& pA, CVector& pB, const SCollisionCollideMesh& a,
                            const SCollisionCollideMesh& b)
{
    if (!intersect(v, a, b))
        return 0;
    int n = 0;
    // Packs the simplex into the lowest slots. n does not pass i, so no vertex is overwritten
    // before it is copied.
    for (int i = 0; i < 4; i++)
        if (simplex & (1u << i))
            copySlot(n++, i);
    // A single vertex at the origin means the meshes merely touch, with no volume to expand.
    if (n <= 1)
        return 0;
    if (n == 2 && !expandLineToTetrahedron(a, b))
        return 0;
    if (n == 3 && !expandTriangleToTetrahedron(a, b))
        return 0;
    n = 4;

    resetFaces();
    static const int kStart[4][3] = { { 0, 1, 2 }, { 0, 3, 1 }, { 0, 2, 3 }, { 1, 3, 2 } };
    SFaceGJK* start[4];
    for (int i = 0; i < 4; i++) {
        start[i] = addFace(kStart[i][0], kStart[i][1], kStart[i][2], 0.0f, FLT_MAX);
        // A plane through the origin gives a zero v, which is no direction to search along.
        if (!start[i] || start[i]->key == 0.0f)
            return 0;
    }
    if (!queueHead)
        return 0;
    // The six edges of the tetrahedron, each shared by two faces running it in opposite
    // directions: edge 0 of the first face is 0 to 1, and edge 2 of the second is 1 to 0.
    link(start[0], 0, start[1], 2);
    link(start[0], 1, start[3], 2);
    link(start[0], 2, start[2], 0);
    link(start[1], 0, start[2], 2);
    link(start[1], 1, start[3], 0);
    link(start[2], 1, start[3], 1);

    float upper = FLT_MAX;
    SFaceGJK* f = nullptr;
    for (;;) {
        f = queueHead;
        queueHead = f->next;
        // Faces swallowed by an earlier expansion remain in the queue and are passed over here.
        if (f->valid) {
            if (n >= kMaxVerts)
                break;
            const int slot = n++;
            supportAlong(slot, f->v, a, b);
            const CVector& w = points[slot];
            const float vw = f->v * w;
            // The support plane along v bounds the depth from above. For v = (0,0,1) and w.z = 1.5
            // the bound is 2.25, a depth of at most 1.5; faces farther than that need no queueing.
            const float bound = vw * vw / f->key;
            if (bound < upper)
                upper = bound;
            // The farthest point along v is already a corner of this face, so the face lies on the
            // true surface and is the answer.
            if (w == points[f->index[0]] || w == points[f->index[1]] || w == points[f->index[2]])
                break;
            f->valid = 0;
            SEdgeBuffer buffer;
            buffer.count = 0;
            buffer.capacity = kEdgeBufferSize;
            for (int k = 0; k < 3; k++)
                f->adj[k]->silhouette(f->adjEdge[k], w, buffer);
            if (buffer.count == 0)
                return 0;
            SFaceGJK* first = nullptr;
            SFaceGJK* previous = nullptr;
            bool stop = false;
            for (int i = 0; i < buffer.count && !stop; i++) {
                SFaceGJK* g = buffer.face[i];
                const int e = buffer.edge[i];
                // Reversing the rim edge keeps the winding consistent with the surviving neighbour
                // g. The new face's edge 0 is the rim, and edges 1 and 2 run to and from the new
                // vertex.
                SFaceGJK* made = addFace(g->index[(e + 1) % 3], g->index[e], slot, f->key, upper);
                if (!made) {
                    stop = true;
                    break;
                }
                link(made, 0, g, e);
                if (previous) {
                    // Consecutive rim edges must share a vertex for the fan to be stitched. If
                    // they do not, expansion ends and f, whose v and weights are intact, stands as
                    // the result.
                    if (made->index[0] != previous->index[1]) {
                        stop = true;
                        break;
                    }
                    link(made, 2, previous, 1);
                } else {
                    first = made;
                }
                previous = made;
            }
            if (stop)
                break;
            link(previous, 1, first, 2);
        }
        // The queue is sorted, so once its head exceeds the bound no queued face can improve on f.
        if (!queueHead || queueHead->key > upper)
            break;
    }

    v = f->v;
    // The same weights that place v on the face, applied to the source points of each mesh, give
    // the touching points.
    const float inv = 1.0f / f->det;
    const int ia = f->index[0], ib = f->index[1], ic = f->index[2];
    pA = pointA[ia] + ((pointA[ib] - pointA[ia]) * f->lambda1Det + (pointA[ic] - pointA[ia]) * f->lambda2Det) * inv;
    pB = pointB[ia] + ((pointB[ib] - pointB[ia]) * f->lambda1Det + (pointB[ic] - pointB[ia]) * f->lambda2Det) * inv;
    return 1;
}

// ---- Segment distance ---------------------------------------------------------------------------------

float sqDistSegmentSegment(const CVector& p0, const CVector& d0, const CVector& p1, const CVector& d1, float* sOut,
                           float* tOut)
{
    const CVector diff = p0 - p1;
    const float a = d0 * d0, b = -(d0 * d1), c = d1 * d1, d = d0 * diff, e = -(d1 * diff), f = diff * diff;
    const float det = fabsf(a * c - b * b);
    // The squared distance between p0 + s·d0 and p1 + t·d1, expanded as a quadratic in s and t.
    auto value = [&](float s, float t) { return s * (a * s + b * t + 2.0f * d) + t * (b * s + c * t + 2.0f * e) + f; };
    auto clamp01 = [](float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; };
    float s, t;
    if (a < FLT_EPSILON) {
        // The first segment is a point: the parallel cases below would
        // divide by its zero length and pick an arbitrary end of the second.
        s = 0.0f;
        t = c > 0.0f ? clamp01(-e / c) : 0.0f;
    } else if (det >= 1e-4f) {
        s = (b * e - c * d) / det;
        t = (b * d - a * e) / det;
        if (s < 0.0f || s > 1.0f || t < 0.0f || t > 1.0f) {
            // The minimum lies on the square's boundary: the best of its
            // four edges, each minimised with the other parameter clamped.
            float best = FLT_MAX;
            const float edge[2] = { 0.0f, 1.0f };
            for (int k = 0; k < 2; k++) {
                const float tk = edge[k];
                const float sk = clamp01(-(b * tk + d) / a);
                const float vk = value(sk, tk);
                if (vk < best)
                    best = vk, s = sk, t = tk;
                const float sj = edge[k];
                const float tj = clamp01(-(b * sj + e) / c);
                const float vj = value(sj, tj);
                if (vj < best)
                    best = vj, s = sj, t = tj;
            }
        }
    } else if (b > 0.0f) {
        // The directions oppose each other. For d0 = (1,0,0) from 0 and d1 = (-1,0,0) from x = 3,
        // a = 1, b = 1 and d = -3, so -(a + d) = 2 >= b picks both ends, x = 1 and x = 2, at
        // squared distance 1.
        if (d >= 0.0f)
            s = 0.0f, t = 0.0f;
        else if (-d <= a)
            s = -d / a, t = 0.0f;
        else if (-(a + d) >= b)
            s = 1.0f, t = 1.0f;
        else
            s = 1.0f, t = -(a + d) / b;
    } else {
        // b may be zero here, as when the second segment is a point. The last line then cannot be
        // reached, because a positive d already satisfies d >= -b, so nothing divides by zero.
        if (-d >= a)
            s = 1.0f, t = 0.0f;
        else if (d <= 0.0f)
            s = -d / a, t = 0.0f;
        else if (d >= -b)
            s = 0.0f, t = 1.0f;
        else
            s = 0.0f, t = -d / b;
    }
    if (sOut)
        *sOut = s;
    if (tOut)
        *tOut = t;
    const float dist = value(s, t);
    // Rounding in the expanded quadratic can leave a tiny negative value for touching segments.
    return dist < 0.0f ? 0.0f : dist;
}

// ---- Collide meshes against other shapes -----------------------------------------------------------------

int CCollisionInfo::meshPenetratePlane(const SCollisionCollideMesh& mesh, float a, float b, float c, float w)
{
    const CVector n(a, b, c);
    int made = 0;
    for (int i = 0; i < mesh.faceCount; i++)
        for (int k = 0; k < 3; k++) {
            const CVector& p = mesh.faces[i].vertex(k);
            // Negative means behind the plane. For the plane z = 0 facing up, a vertex at z = -0.2
            // gives depth 0.2 with the reversed normal (0,0,-1). A vertex shared by several faces
            // is submitted once for each.
            const float s = n * p + w;
            if (s < 0.0f && createResult(p.x, p.y, p.z, -a, -b, -c, -s, nullptr, 0.0f, 0.0f, nullptr))
                made = 1;
        }
    return made;
}

int CCollisionInfo::meshPenetrateSphere(const SCollisionCollideMesh& mesh, const SCollisionSphere& sphere)
{
    for (int i = 0; i < mesh.faceCount; i++)
        spherePenetrateTriangle(sphere, mesh.faces[i]);
    // The return value of the per-face tests is not gathered, so 0 here does not mean that no
    // contact was found.
    return 0;
}

int CCollisionInfo::meshPenetrateCapsule(const SCollisionCollideMesh& mesh, const SCollisionCapsule& capsule)
{
    for (int i = 0; i < mesh.faceCount; i++)
        capsulePenetrateTriangle(capsule, mesh.faces[i]);
    return 0;
}

int CCollisionInfo::meshPenetrateBox(const SCollisionCollideMesh& mesh, const SCollisionBox& box)
{
    for (int i = 0; i < mesh.faceCount; i++)
        boxPenetrateTriangle(box, mesh.faces[i]);
    return 0;
}

namespace {

// Whether the penetration normal found at pB = V0 + u (V1 - V0) + w (V2 - V0)
// may stand: on a disabled edge only at an enabled corner of it, so that a
// mesh is never pushed sideways across an inner edge of a surface.
bool acceptsNormalAt(const SCollisionTri& tri, float u, float w)
{
    // Bits 1, 2 and 4 enable the edges V0V1, V1V2 and V2V0; bits 8, 16 and 32 enable the corners.
    // u = 0 lies on V2V0, w = 0 on V0V1, and u + w = 1 on V1V2.
    const bool corner0 = (tri.flags & 8) != 0, corner1 = (tri.flags & 16) != 0, corner2 = (tri.flags & 32) != 0;
    if (!(tri.flags & 4) && fabsf(u) <= kEps)
        return (corner0 && fabsf(w) <= kEps) || (corner2 && fabsf(w - 1.0f) <= kEps);
    if (!(tri.flags & 1) && fabsf(w) <= kEps)
        return (corner0 && fabsf(u) <= kEps) || (corner1 && fabsf(u - 1.0f) <= kEps);
    if (!(tri.flags & 2) && fabsf(u + w - 1.0f) <= kEps)
        return (corner1 && fabsf(w) <= kEps) || (corner2 && fabsf(u) <= kEps);
    return true;
}

}  // namespace

// Chooses one normal n and plane offset o for the whole mesh, then clips each mesh face to the
// triangle and reports the clipped corners beyond that plane. rejectBox must already bound the
// mesh. The return value is 1 once clipping has run, whether or not a contact was made.
int CCollisionInfo::meshPenetrateTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& tri)
{
    PROFILE_ENTER(gTagMeshPenetrateTriangle);
    const CVector N = tri.normal();
    const CVector edge[3] = { tri.v1 - tri.v0, tri.v2 - tri.v1, tri.v0 - tri.v2 };
    CVector side[3];
    float offset[3];
    for (int k = 0; k < 3; k++) {
        side[k] = cross(N, edge[k]);
        collide_Normalize(side[k]);
        offset[k] = side[k] * tri.vertex(k);
    }
    // The mesh's box against the triangle's side walls.
    u32 outsideAll = 7, outsideAny = 0;
    // outsideAll keeps a wall's bit only if all eight corners are beyond that wall, which rules
    // out contact. outsideAny stays 0 only if the whole box is inside the three walls, where the
    // triangle acts as a plain plane.
    for (int c = 0; c < 8; c++) {
        const CVector corner = rejectBox.corner(c);
        u32 out = 0;
        for (int k = 0; k < 3; k++)
            if (side[k] * corner < offset[k])
                out |= 1u << k;
        outsideAll &= out;
        outsideAny |= out;
    }
    if (outsideAll) {
        PROFILE_EXIT(gTagMeshPenetrateTriangle);
        return 0;
    }
    if (!outsideAny) {
        const int made = meshPenetratePlane(mesh, N.x, N.y, N.z, -(N * tri.v0));
        PROFILE_EXIT(gTagMeshPenetrateTriangle);
        return made;
    }

    // The triangle as a mesh, grown 0.1 in its plane beyond each disabled
    // edge so that the penetration search cannot leave through an inner
    // edge of a surface. Its faces live on this stack frame.
    const float kFlap = 0.1f;
    // The side normals point into the triangle, so the flaps are reached by subtracting these.
    const CVector s0 = side[0] * kFlap, s1 = side[1] * kFlap, s2 = side[2] * kFlap;
    const CVector verts[12] = { tri.v0,      tri.v1,      tri.v2,           tri.v0 - s0,
                                tri.v1 - s0, tri.v1 - s0 - s1, tri.v1 - s1, tri.v2 - s1,
                                tri.v2 - s1 - s2, tri.v2 - s2, tri.v0 - s2, tri.v0 - s2 - s0 };
    // Each row is one edge's flap: two triangles for the strip along the edge and one filling the
    // corner at each end. With three disabled edges that makes 1 + 12 = 13 triangles, the size of
    // the arrays.
    static const u16 kFlaps[3][4][3] = {
        { { 0, 11, 3 }, { 0, 3, 1 }, { 1, 3, 4 }, { 1, 4, 5 } },
        { { 1, 5, 6 }, { 1, 6, 7 }, { 1, 7, 2 }, { 2, 7, 8 } },
        { { 2, 8, 9 }, { 2, 9, 10 }, { 2, 10, 0 }, { 0, 10, 11 } },
    };
    u16 indices[13][3] = { { 0, 1, 2 } };
    int count = 1;
    for (int k = 0; k < 3; k++) {
        if (tri.flags & (1u << k))
            continue;
        for (int j = 0; j < 4; j++, count++)
            for (int m = 0; m < 3; m++)
                indices[count][m] = kFlaps[k][j][m];
    }
    SCollisionCollideMesh::SFaceStart faces[13];
    SCollisionCollideMesh other;
    other.constructor();
    other.kind = SCollisionCollideMesh::eKindStatic;
    other.faces = faces;
    other.faceCount = other.faceCapacity = count;
    SCollisionCollideMesh::SMeshSetup setup;
    setup.vertices = verts;
    setup.vertexCount = 12;
    setup.triangles = indices;
    setup.triangleCount = count;
    CXForm identity;
    identity.identity();
    other.initStart(setup, identity);

    CCollide_GJK gjk;
    CVector v = -N, pA, pB;
    // The triangle's own plane is the default, and stands unless the search below yields an
    // acceptable point.
    CVector n = -N;
    float o = -(N * tri.v0);
    bool useTriangle = true;
    if (gjk.penetrate(v, pA, pB, mesh, other) && (pB - tri.v0).lengthSq() > kEps) {
        // pB in the triangle's own coordinates.
        const CVector e1 = tri.v1 - tri.v0, e2 = tri.v2 - tri.v0, q = pB - tri.v0;
        const float d11 = e1 * e1, d22 = e2 * e2, d12 = e1 * e2, q1 = q * e1, q2 = q * e2;
        const float den = d11 * d22 - d12 * d12;
        if (den > 0.0f) {
            const float u = (q1 * d22 - q2 * d12) / den;
            const float w = (q2 * d11 - q1 * d12) / den;
            // A point on a flap belongs to the neighbouring surface, so the triangle's own normal
            // is kept: u = 0.5, w = 0.6 sums to 1.1 and is refused.
            if (u > 0.0f && w > 0.0f && u + w < 1.0f && acceptsNormalAt(tri, u, w))
                useTriangle = false;
        }
    }
    if (!useTriangle) {
        n = v;
        collide_Normalize(n);
        const float along = n * N;
        // n points from the mesh into the surface, so it should oppose N. Agreeing with N would
        // mean pushing the mesh out through the triangle's back, and no contact is made.
        if (along > 0.0f) {
            other.faces = nullptr;
            PROFILE_EXIT(gTagMeshPenetrateTriangle);
            return 0;
        }
        if (fabsf(fabsf(along) - 1.0f) <= 1e-5f)
            n = -N;
        // pA - v is pB, so o is the offset along n of the touching point on the triangle.
        o = n * (pA - v);
    }

    SEdgeTri walls;
    walls.setup(tri);
    for (int i = 0; i < mesh.faceCount; i++) {
        SCollidePointList list;
        list.count = 0;
        for (int k = 0; k < 3; k++)
            list.add(mesh.faces[i].vertex(k), n);
        // The walls come from the original triangle, not the grown one, so the flaps steer the
        // normal but produce no contacts.
        clipTri(list, walls);
        for (int j = 0; j < list.count; j++) {
            const CVector& p = list.point[j];
            // With n = (0,0,-1) and o = 0, a point at z = -0.03 gives s = -0.03 and a depth of
            // 0.03. Points short of the plane are skipped, while one exactly on it is reported
            // with depth 0.
            const float s = o - n * p;
            if (s > 0.0f)
                continue;
            if (-s > 0.1f)
                debugPrintf("Depth: % 7.5f, N: % 7.5f, % 7.5f, % 7.5f\n", -s, n.x, n.y, n.z);
            createResult(p.x, p.y, p.z, n.x, n.y, n.z, -s, &tri, 0.0f, 0.0f, nullptr);
        }
    }
    // The faces were this frame's: nothing to free.
    other.faces = nullptr;
    other.reset();
    PROFILE_EXIT(gTagMeshPenetrateTriangle);
    return 1;
}
