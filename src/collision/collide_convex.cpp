// Convex hulls against triangles and rays: a separating-axis search over the
// triangle's face, the hull's faces and the edge pairs, then contacts built
// for the axis of least penetration (a clipped face, a clipped edge or one
// point). Contacts point from the triangle towards the hull.
#include <float.h>
#include <math.h>

#include "collision/collide_gjk.h"
#include "collision/collide_utils.h"
#include "collision/collision_info.h"
#include "collision/hull_axes4.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"

// Registered in this order at start-up. Nothing is timed under the first:
// hulls have no sweep against triangles.
static ProfileTag gTagConvexHullIntersectTriangle("CCoInfo_convexHullIntersectTriangle_main");
static ProfileTag gTagConvexHullPenetrateTriangle("CCoInfo_convexHullPenetrateTriangle_main");
static ProfileTag gTagConvexHullPenetrateConvexHull("CCoInfo_convexHullPenetrateConvexHull_main");
static ProfileTag gTagConvexHullPenetrateBox("CCoInfo_convexHullPenetrateBox_main");
static ProfileTag gTagConvexHullPenetrateSphere("CCoInfo_convexHullPenetrateSphere_main");
static ProfileTag gTagConvexHullPenetrateCapsule("CCoInfo_convexHullPenetrateCapsule_main");
static ProfileTag gTagConvexHullPenetratePlane("CCoInfo_convexHullPenetratePlane_main");
static ProfileTag gTagRayIntersectConvexHull("CCoInfo_rayIntersectConvexHull_main");

namespace {

// The same threshold picks how a clipped face is reported. At 10.05 or less each point under the
// reference plane makes a contact with its own depth; beyond it the points are averaged into one
// contact that carries the axis depth.
const float kDeep = 10.05f;               // past this the single-contact shortcuts
// As an angle this is about 5.7 degrees. It is compared with dot products of unit normals, and
// negated where two faces must look at each other.
const float kParallel = 0.995f;           // normals this close count as parallel
const float kPerpendicularSq = 0.990025f; // 0.995²: an edge this square to a normal lies in its plane
// This is compared with squared lengths, so it stands for 0.01. A cross product this short comes
// from nearly parallel edges, whose direction is mostly rounding, and two points this near each
// other count as one place.
const float kMinAxisSq = 1e-4f;

enum EAxisKind { eAxisTriangleFace, eAxisHullFace, eAxisEdgePair };

// The kind decides which indices mean something: a triangle face sets hullVert, a hull face sets
// hullFace and triVert, and an edge pair sets hullEdge, hullVert, triEdge and triVert. The rest
// may hold leftovers of an earlier best, so read them only after looking at kind.
struct SBestAxis {
    EAxisKind kind;
    float depth;
    int hullVert;   // the hull's deepest vertex (triangle face, edge pair)
    int hullFace;
    int hullEdge;
    int triVert;    // the triangle's deepest vertex (hull face, edge pair)
    int triEdge;
};

// Corners 0 to 2 use flag bits 3 to 5, above the edge bits. Corner 2 tests 8 << 2 = 32.
inline bool vertexEnabled(const SCollisionTri& tri, int k)
{
    return (tri.flags & (8u << k)) != 0;
}

// Edges 0 to 2 use flag bits 0 to 2, and edge k runs from corner k to corner (k + 1) % 3, so edge
// 2 closes the triangle from corner 2 to corner 0.
inline bool edgeEnabled(const SCollisionTri& tri, int k)
{
    return (tri.flags & (1u << k)) != 0;
}

// The squared sine of the angle between the unit vector n and e, found without a square root. For
// n = (0, 0, 1) and e = (3, 0, 4) the cross product has squared length 9, giving 9 / 25 = 0.36. An
// edge of no length answers 0, so it fails the kPerpendicularSq test instead of dividing by zero.
inline float sinSq(const CVector& n, const CVector& e)
{
    const float len = e.lengthSq();
    return len > 0.0f ? n.crossProduct(e).lengthSq() / len : 0.0f;
}

}  // namespace

// Cuts the hull face named by list to the triangle and turns what is left into contacts. An answer
// of 0 means nothing usable was left and lets the caller go on to its edge and point contacts.
int SCollisionInfoPhys::clipFaceReportResults(const u8* list, int count, const CVector* verts, const SCollisionTri& tri,
                                              const CVector& n, float depth)
{
    const CVector N = tri.normal();
    SCollidePointListValid points;
    points.count = 0;
    points.rejectMask = 0;
    for (int i = 0; i < count; i++)
        points.add(verts[list[i]], n);
    SEdgeTri edges;
    edges.setup(tri);
    clipTriValid(points, edges);
    if (points.count == 0)
        return 0;
    // A point made on a disabled edge may still stand on an enabled corner.
    for (int i = 0; i < points.count; i++) {
        if (!(points.rejectMask & (1u << i)))
            continue;
        for (int k = 0; k < 3; k++) {
            if (!vertexEnabled(tri, k))
                continue;
            CVector d = points.point[i] - tri.vertex(k);
            // Removing the part along N leaves the distance within the triangle's plane. A hull
            // point under the plane would otherwise miss the corner above it by its own depth.
            d -= N * (d * N);
            if (d.lengthSq() < kMinAxisSq) {
                points.rejectMask &= ~(1u << i);
                break;
            }
        }
    }
    // The shallow contacts use the triangle's own normal N, since their depths are measured along
    // it, while the deep contact below uses the axis n together with its depth.
    if (depth <= kDeep) {
        for (int i = 0; i < points.count; i++) {
            if (points.rejectMask & (1u << i))
                continue;
            const CVector& p = points.point[i];
            // How far the point lies under the triangle's plane. With the plane at height 5 and
            // the point at 4.7 this is 0.3; a point on or above the plane makes no contact.
            const float d = N * (tri.v0 - p);
            if (d > 0.0f)
                createResult(p.x, p.y, p.z, N.x, N.y, N.z, d, &tri, 0.0f, 0.0f, nullptr);
        }
        // The answer is 1 even when the mask or the sign test dropped every point. The face has
        // been dealt with, and a 0 would make the caller build an edge or point contact where the
        // triangle's flags had refused one.
        return 1;
    }
    CVector sum(0.0f, 0.0f, 0.0f);
    int used = 0;
    for (int i = 0; i < points.count; i++)
        if (!(points.rejectMask & (1u << i))) {
            sum += points.point[i];
            used++;
        }
    // Unlike the shallow branch, a deep face with every point rejected answers 0, which also keeps
    // the division below from seeing a zero count.
    if (used == 0)
        return 0;
    const CVector p = sum * (1.0f / (float)used);
    createResult(p.x, p.y, p.z, n.x, n.y, n.z, depth, &tri, 0.0f, 0.0f, nullptr);
    return 1;
}

// Cuts the hull edge a to b by the planes standing on the triangle's three edges, then makes a
// contact at each end that is under the triangle. The ends are taken by value because the cuts
// move them.
int SCollisionInfoPhys::chClipEdgeReportResults(CVector a, CVector b, const SCollisionTri& tri, const CVector& n,
                                                float depth)
{
    const CVector N = tri.normal();
    bool aOn = true, bOn = true;
    for (int k = 0; k < 3; k++) {
        const CVector& vk = tri.vertex(k);
        const CVector side = N.crossProduct(tri.vertex((k + 1) % 3) - vk);
        // These are distances scaled by the length of side, not true distances. Only their signs
        // and their ratio are used, so side needs no normalising.
        const float da = side * (a - vk), db = side * (b - vk);
        // Both ends beyond the same edge means the whole segment misses the triangle, so nothing
        // remains to clip.
        if (da < 0.0f && db < 0.0f)
            return 0;
        if (da < 0.0f) {
            // Moves the outer end to the crossing. With da = -1 and db = 3 the fraction is -1 /
            // (-1 - 3) = 0.25, so a goes a quarter of the way towards b. The signs differ here, so
            // the divisor cannot be zero.
            a = a + (b - a) * (da / (da - db));
            // An end created on a disabled edge loses its contact, and a later cut by an enabled
            // edge does not bring it back. The end is still moved, because the other end's cuts
            // depend on the shortened segment.
            if (!edgeEnabled(tri, k))
                aOn = false;
        } else if (db < 0.0f) {
            b = b + (a - b) * (db / (db - da));
            if (!edgeEnabled(tri, k))
                bOn = false;
        }
    }
    const float plane = N * tri.v0;
    const float da = plane - N * a, db = plane - N * b;
    int result = 0;
    // A contact's depth is the end's own depth under the plane, capped at the axis depth. The
    // result becomes 1 even for a switched-off end, so the caller does not replace a refused
    // contact with another.
    if (da >= 0.0f) {
        result = 1;
        if (aOn)
            createResult(a.x, a.y, a.z, n.x, n.y, n.z, da < depth ? da : depth, &tri, 0.0f, 0.0f, nullptr);
    }
    if (db < 0.0f)
        return result;
    if (!bOn)
        return 1;
    // A segment clipped down to less than 0.01 would put two contacts at one place, so b is left
    // out when a is enabled. When a is switched off it does not hold b back.
    if (aOn && (b - a).lengthSq() <= kMinAxisSq)
        return 1;
    createResult(b.x, b.y, b.z, n.x, n.y, n.z, db < depth ? db : depth, &tri, 0.0f, 0.0f, nullptr);
    return 1;
}

// d0 and d1 are whole edge vectors, not unit directions, because s and t scale them straight into
// points on the edges. The contact goes halfway between the closest points.
int SCollisionInfoPhys::chEdgeEdge(const CVector& p0, const CVector& d0, const CVector& p1, const CVector& d1,
                                   const CVector& normal, float depth, const SCollisionTri& tri)
{
    float s, t;
    sqDistSegmentSegment(p0, d0, p1, d1, &s, &t);
    const CVector x0 = p0 + d0 * s, x1 = p1 + d1 * t;
    if (fabsf((x0 - x1).length() - depth) >= 0.1f + 0.1f * depth)
        return 0;
    const CVector m = (x0 + x1) * 0.5f;
    createResult(m.x, m.y, m.z, normal.x, normal.y, normal.z, depth, &tri, 0.0f, 0.0f, nullptr);
    return 1;
}

// The reverse of the overload above: a triangle edge is cut to a face of the hull, and depths are
// measured under that face. The last parameter, the axis depth, is not used, so depths are not
// capped by it.
int SCollisionInfoPhys::chClipEdgeReportResults(CVector a, CVector b, const SCollisionTri& tri, int triEdge, int face,
                                                const SCollisionConvexHull& hull, const CVector& n, float)
{
    // clipChSegment moves a and b in place and fills aOn and bOn, which say whether each end may
    // make a contact. The depths below must therefore be taken after it.
    bool aOn, bOn;
    if (!clipChSegment(a, b, aOn, bOn, tri, triEdge, face, hull))
        return 0;
    const SCollisionConvexHull::SFace& f = hull.facePlanes[face];
    float da = f.d - f.normal * a, db = f.d - f.normal * b;
    // Two ends at one place: only the deeper makes a contact.
    if (aOn && bOn && (b - a).lengthSq() < kMinAxisSq) {
        // Setting a depth to -1 makes the sign tests below skip that end. When both are equally
        // deep it is a that goes and b that stays.
        if (da > db)
            db = -1.0f;
        else
            da = -1.0f;
    }
    int result = 0;
    if (da >= 0.0f) {
        result = 1;
        if (aOn)
            createResult(a.x, a.y, a.z, n.x, n.y, n.z, da, &tri, 0.0f, 0.0f, nullptr);
    }
    if (db < 0.0f)
        return result;
    if (!bOn)
        return 1;
    createResult(b.x, b.y, b.z, n.x, n.y, n.z, db, &tri, 0.0f, 0.0f, nullptr);
    return 1;
}

// The search returns from many places, so the profile enter and exit sit in this wrapper, where
// one pair covers them all.
int SCollisionInfoPhys::convexHullPenetrateTriangle(const SCollisionConvexHull& hull, const SCollisionTri& tri)
{
    PROFILE_ENTER(gTagConvexHullPenetrateTriangle);
    const int answer = convexHullPenetrateTriangleAxes(hull, tri);
    PROFILE_EXIT(gTagConvexHullPenetrateTriangle);
    return answer;
}

// Tries the triangle's normal, then the hull's faces, then the edge pairs, and stops at the first
// axis that separates the shapes. Comparisons are strict, so on equal depths the earlier axis
// stays. The winner picks one of the three contact builders below, each going from the richest
// contact set to a single point.
int SCollisionInfoPhys::convexHullPenetrateTriangleAxes(const SCollisionConvexHull& hull, const SCollisionTri& tri)
{
    const CVector N = tri.normal();
    const CVector& H = hull.centre;
    // Triangles are one-sided here: a hull whose centre is on or behind the triangle's plane gets
    // no contact, however much the shapes overlap.
    if (N * H <= N * tri.v0)
        return 0;
    // Points from the hull's centre to the triangle's centroid. Its sign against an axis tells
    // which side of the hull faces the triangle, and the final edge normal is turned against it.
    const CVector D = (tri.v0 + tri.v1 + tri.v2) * (1.0f / 3.0f) - H;
    const CVector T[3] = { tri.v1 - tri.v0, tri.v2 - tri.v1, tri.v0 - tri.v2 };

    SBestAxis best = { eAxisTriangleFace, 0.0f, 0, 0, 0, 0, 0 };
    int j;
    // The depth along N is the plane's height less the hull's lowest point. A plane at 5 and a
    // lowest vertex at 4.6 give 0.4; a negative value means the whole hull is above the plane. The
    // vertex index returned in j is kept for the contact.
    best.depth = N * tri.v0 - hull.computeIntervalMinVert(N.x, N.y, N.z, j);
    if (best.depth < 0.0f)
        return 0;
    best.kind = eAxisTriangleFace;
    best.hullVert = j;

    // The face planes are built on first use and kept with the hull, so this must come before
    // anything reads facePlanes.
    if (!hull.planesValid)
        hull.setupConvexHullFaces();
    for (int f = 0; f < hull.faceCount; f++) {
        const SCollisionConvexHull::SFace& face = hull.facePlanes[f];
        // Only faces looking towards the triangle are tried. One looking away would measure the
        // overlap through the far side of the hull.
        if (face.normal * D <= 0.0f)
            continue;
        // Finds the corner lowest along the face normal, which is the one deepest behind the face.
        // The strict comparison keeps the lower-numbered corner on a tie.
        int k = 0;
        float t = face.normal * tri.v0;
        for (int m = 1; m < 3; m++) {
            const float s = face.normal * tri.vertex(m);
            if (s < t)
                t = s, k = m;
        }
        const float depth = face.d - t;
        if (depth < 0.0f)
            return 0;
        if (depth < best.depth) {
            best.kind = eAxisHullFace;
            best.depth = depth;
            best.hullFace = f;
            best.triVert = k;
        }
    }

    for (int e = 0; e < hull.edgeCount; e++) {
        const CVector E = hull.vertices[hull.edges[e].v[1]] - hull.vertices[hull.edges[e].v[0]];
        for (int k = 0; k < 3; k++) {
            // The axis is perpendicular to both edges and is left unnormalised. Its sign is
            // arbitrary, so the two branches below measure the overlap on whichever side faces the
            // triangle.
            const CVector A = T[k].crossProduct(E);
            const float lenSq = A.lengthSq();
            if (lenSq <= kMinAxisSq)
                continue;
            // The corner that edge k does not touch: for k = 0, running from corner 0 to corner 1,
            // it is corner 2. If that corner is the extreme one, edge k is not the feature nearest
            // the hull, and the axis is passed over without being used even as a separating one.
            const int opposite = (k + 2) % 3;
            int m = 0;
            float t = A * tri.v0, depth;
            if (A * D > 0.0f) {
                for (int i = 1; i < 3; i++) {
                    const float s = A * tri.vertex(i);
                    if (s < t)
                        t = s, m = i;
                }
                if (m == opposite)
                    continue;
                depth = hull.computeIntervalMaxVert(A.x, A.y, A.z, j) - t;
            } else {
                for (int i = 1; i < 3; i++) {
                    const float s = A * tri.vertex(i);
                    if (s > t)
                        t = s, m = i;
                }
                if (m == opposite)
                    continue;
                depth = t - hull.computeIntervalMinVert(A.x, A.y, A.z, j);
            }
            // Scaling by a positive length does not change the sign, so separation is tested first
            // and the square root is spent only on overlapping axes.
            if (depth < 0.0f)
                return 0;
            // Brings the depth to the scale of the face axes so they can be compared. An overlap
            // of 6 on an axis of length 3 is a depth of 2.
            depth /= sqrtf(lenSq);
            if (depth < best.depth) {
                best.kind = eAxisEdgePair;
                best.depth = depth;
                best.hullEdge = e;
                best.hullVert = j;
                best.triEdge = k;
                best.triVert = m;
            }
        }
    }

    const float depth = best.depth;
    if (best.kind == eAxisTriangleFace) {
        const CVector& P = hull.vertices[best.hullVert];
        // P raised by the depth lies in the triangle's plane. When a deep overlap puts that point
        // inside the triangle, one contact at the vertex is enough and the clipping is skipped.
        if (depth > kDeep && tri.containsPoint(P + N * depth)) {
            createResult(P.x, P.y, P.z, N.x, N.y, N.z, depth, &tri, 0.0f, 0.0f, nullptr);
            return 1;
        }
        float s;
        const int f = hull.mostParallelFace(N, s, nullptr);
        // s below -0.995 means the face looks almost straight at the triangle. It must also
        // contain the deepest vertex, or the clipped contacts would leave out the point that set
        // the depth.
        if (s < -kParallel && hull.faceHasVert(f, best.hullVert) &&
            clipFaceReportResults(hull.faceVerts[f], hull.faceVertexCount(f), hull.vertices, tri, N, depth))
            return 1;
        float sq;
        // Without a flat face, an edge leaving the deepest vertex may still lie nearly in the
        // triangle's plane. It is clipped to give up to two contacts, and if that fails the vertex
        // alone is reported.
        const u8 w = hull.getEdgeVertPerp((u8)best.hullVert, N, sq);
        if (w != SCollisionConvexHull::kNoVertex && sq > kPerpendicularSq &&
            chClipEdgeReportResults(P, hull.vertices[w], tri, N, depth))
            return 1;
        createResult(P.x, P.y, P.z, N.x, N.y, N.z, depth, &tri, 0.0f, 0.0f, nullptr);
        return 1;
    }

    if (best.kind == eAxisHullFace) {
        const int f = best.hullFace, m = best.triVert;
        const SCollisionConvexHull::SFace& face = hull.facePlanes[f];
        // The face normal points out of the hull towards the triangle, so it is negated to keep
        // contacts pointing from the triangle to the hull.
        const CVector n = -face.normal;
        // The triangle's deepest corner moved out by the depth onto the plane of the hull's face.
        // Subtracting n * depth is the same as adding the outward face normal times the depth.
        const CVector Q = tri.vertex(m) - n * depth;
        if (depth > kDeep && vertexEnabled(tri, m) && face.containsPointCH(&Q, hull.faceVerts[f], hull.vertices)) {
            createResult(Q.x, Q.y, Q.z, n.x, n.y, n.z, depth, &tri, 0.0f, 0.0f, nullptr);
            return 1;
        }
        if (n * N > kParallel &&
            clipFaceReportResults(hull.faceVerts[f], hull.faceVertexCount(f), hull.vertices, tri, n, depth))
            return 1;
        // The triangle edges that meet at the deep corner: edge m and the one before it.
        int edge = -1;
        // Starting below zero means the first candidate edge is taken whatever its sine, so edge
        // holds a real index after the loop.
        float r = -1.0f;
        for (int k = 0; k < 3; k++) {
            // Skips the edge opposite the deep corner. For m = 0 that is edge 1, from corner 1 to
            // corner 2, leaving edges 0 and 2, which both touch corner 0.
            if (k == (m + 1) % 3)
                continue;
            const float rk = sinSq(face.normal, T[k]);
            if (rk > r)
                r = rk, edge = k;
        }
        if (r > kPerpendicularSq &&
            chClipEdgeReportResults(tri.vertex(edge), tri.vertex((edge + 1) % 3), tri, edge, f, hull, n, depth))
            return 1;
        // A disabled corner makes no contact, yet the answer is still 1, since the shapes do
        // overlap.
        if (vertexEnabled(tri, m))
            createResult(Q.x, Q.y, Q.z, n.x, n.y, n.z, depth, &tri, 0.0f, 0.0f, nullptr);
        return 1;
    }

    // An edge of the hull against an edge of the triangle.
    const SCollisionConvexHull::SEdge& he = hull.edges[best.hullEdge];
    const int k = best.triEdge;
    const CVector E = hull.vertices[he.v[1]] - hull.vertices[he.v[0]];
    CVector n = E.crossProduct(T[k]);
    collide_Normalize(n);
    // The cross product may point either way. Turning it against D makes it point from the
    // triangle to the hull, as in the other two cases.
    if (n * D > 0.0f)
        n = -n;
    const CVector& P = hull.vertices[best.hullVert];
    // The other end of the winning hull edge as seen from its extreme vertex P. With kNoVertex
    // there is no edge to build from P, so the edge constructions below are left out.
    const u8 w = hull.findEdgeVert((u8)best.hullVert, he);
    const float c = n * N;
    const CVector& Vk = tri.vertex(k);
    // The closest points of the two edges, as one contact when their gap
    // agrees with the axis depth.
    auto edgeContact = [&]() {
        const CVector F = hull.vertices[w] - P;
        float s, t;
        sqDistSegmentSegment(P, F, Vk, T[k], &s, &t);
        const CVector x1 = P + F * s, x2 = Vk + T[k] * t;
        // The axis depth belongs to the endless lines through the edges, while the closest points
        // stay on the edges themselves. If they were stopped at an end the gap differs from the
        // depth. The tolerance grows with depth: at depth 2 it is 0.3, so a gap between 1.7 and
        // 2.3 passes.
        if (fabsf((x1 - x2).length() - depth) >= 0.1f + 0.1f * depth)
            return 0;
        const CVector mid = (x1 + x2) * 0.5f;
        createResult(mid.x, mid.y, mid.z, n.x, n.y, n.z, depth, &tri, 0.0f, 0.0f, nullptr);
        return 1;
    };
    // A deep overlap tries the single edge contact first. A shallow one tries faces and clipped
    // edges before it, and comes to the same test only as a last resort.
    if (w != SCollisionConvexHull::kNoVertex && depth > kDeep && edgeContact())
        return 1;
    float s;
    CVector nf;
    const int f = hull.mostParallelFace(n, s, &nf);
    // Even with an edge axis the surfaces may be almost flat against each other. All three
    // directions must agree, n with N and the hull's face against both, before a full face is
    // clipped.
    if (s < -kParallel && c > kParallel && nf * N < -kParallel &&
        clipFaceReportResults(hull.faceVerts[f], hull.faceVertexCount(f), hull.vertices, tri, n, depth))
        return 1;
    // r1 says how flat the hull edge lies in the triangle's plane and r2 how flat the triangle
    // edge lies in the hull's face. -1 marks a choice that is not available. The larger is tried,
    // r2 on a tie, and the other is not tried if that one fails.
    const float r1 = (w != SCollisionConvexHull::kNoVertex && c > kParallel) ? sinSq(N, hull.vertices[w] - P) : -1.0f;
    const float r2 = s < -kParallel ? sinSq(nf, T[k]) : -1.0f;
    if (r1 > r2) {
        if (r1 > kPerpendicularSq && chClipEdgeReportResults(P, hull.vertices[w], tri, n, depth))
            return 1;
    } else if (r2 > kPerpendicularSq && chClipEdgeReportResults(Vk, tri.vertex((k + 1) % 3), tri, k, f, hull, n, depth)) {
        return 1;
    }
    if (w == SCollisionConvexHull::kNoVertex) {
        // With no hull edge, the vertex P stands as a contact only when the axis nearly matches
        // the triangle's normal. Otherwise the pair answers 0 although no axis separated it.
        if (c <= kParallel)
            return 0;
        createResult(P.x, P.y, P.z, n.x, n.y, n.z, depth, &tri, 0.0f, 0.0f, nullptr);
        return 1;
    }
    return edgeContact();
}

int CCollisionInfo::rayIntersectConvexHull(const SCollisionRay& ray, const SCollisionConvexHull& hull)
{
    // The enter and exit are a pair, so every return below has its own PROFILE_EXIT with this tag,
    // and a new return needs one too.
    PROFILE_ENTER(gTagRayIntersectConvexHull);
    if (!hull.planesValid)
        hull.setupConvexHullFaces();
    const CVector& S = ray.start;
    const CVector& R = ray.delta;
    // Starting just below zero lets a ray that begins exactly on a face, with an entry time of 0,
    // choose that face.
    float tEnter = -FLT_EPSILON;
    int entry = -1;
    for (int f = 0; f < hull.faceCount; f++) {
        const SCollisionConvexHull::SFace& face = hull.facePlanes[f];
        const float along = face.normal * R, gap = face.d - face.normal * S;
        // Only a face the ray runs against, with the start on or outside its plane, can be an
        // entry. With the plane at x = 1, a start at x = 3 and a delta of -4, gap is -2, along is
        // -4 and the entry time is 0.5. The latest such time is the one kept.
        if (along >= 0.0f || gap > 0.0f)
            continue;
        const float tf = gap / along;
        if (tf > tEnter)
            tEnter = tf, entry = f;
    }
    if (entry < 0 || tEnter >= t || tEnter < 0.0f) {
        PROFILE_EXIT(gTagRayIntersectConvexHull);
        return 0;
    }
    const CVector p = S + R * tEnter;
    // The loop looks only at entry planes and ignores where the ray leaves, so a ray passing
    // beside the hull can still have an entry time. Checking the point against the hull drops
    // those.
    if (hull.containsPointCH(&p) == 1) {
        PROFILE_EXIT(gTagRayIntersectConvexHull);
        return 0;
    }
    updateIntersectT(tEnter);
    SCollisionResult* r = nextResult();
    if (!r)
        GTFO("Ray nextResult\n");
    r->context = context;
    r->point = p;
    r->normal = hull.facePlanes[entry].normal;
    PROFILE_EXIT(gTagRayIntersectConvexHull);
    return 1;
}

// ---- Hulls against hulls and boxes ----------------------------------------------------------------------
// Contacts point from the other shape towards the query's hull.

namespace {

// The starting depth of a search. An axis has to be shallower than this to be recorded at all.
const float kNoDepth = 32767.0f;
// Added to the centre-line depth, which only sets a limit and leaves no axis recorded. The margin
// lets a face or edge axis of equal depth still win, so there is a feature to build contacts from.
const float kCentreLineHandicap = 0.01f;

enum EPairKind { ePairNone = -1, ePairQueryFace = 0, ePairEdges = 1, ePairOtherFace = 2 };

// Only some fields belong to each kind: a query face uses face and otherVertex, the other shape's
// face uses face and vertex, and an edge pair uses both vertices and both edges. The unused ones
// are filled with 0, which is also a valid index.
struct SPairAxis {
    EPairKind kind;
    float depth;
    int face;        // of the query's hull (query face) or of the other shape
    int vertex;      // the query hull's extreme vertex
    int otherVertex; // the other hull's extreme vertex
    int edge;        // the query hull's edge
    int otherEdge;   // the other hull's edge, or the box axis
};

// Faces are numbered in pairs per axis, the even one on the negative side: face 5 is the positive
// side of axis 2. Writes the outward normal to m and returns the plane's distance along it. For an
// x axis with centre 10 and half extent 2, face 0 gives m = -x and -10 + 2 = -8, the plane x = 8.
inline float boxFacePlane(const SCollisionBox& box, int face, CVector& m)
{
    const int k = face >> 1;
    m = face & 1 ? box.axis[k] : -box.axis[k];
    return m * box.centre + box.halfExtent[k];
}

// In the codes built below, bit k chooses the side of axis k, set for the positive one. Flipping
// one bit therefore gives the corner at the other end of an edge along that axis.
inline CVector boxCorner(const SCollisionBox& box, int code)
{
    CVector p;
    getBoxVertex(p.x, p.y, p.z, box, code);
    return p;
}

inline CVector hullEdge(const SCollisionConvexHull& hull, int e)
{
    return hull.vertices[hull.edges[e].v[1]] - hull.vertices[hull.edges[e].v[0]];
}

// Takes one axis's depth into the search: false when it is negative (the
// axis separates the shapes and the search stops), else the axis becomes
// the best when it is shallower than the best so far (the first of equal
// depths stays). record makes the best's record only when it is needed.
template <typename Record>
inline bool offerAxis(SPairAxis& best, float depth, Record record)
{
    if (depth < 0.0f)
        return false;
    if (depth < best.depth)
        best = record();
    return true;
}

// The axis of least penetration between the query's hull and another shape
// seen through a view of it: the centre line, the faces of both, then each
// of the hull's edges against the other shape's edge directions. Answers
// false when an axis separates them. The view gives the other shape's least
// projection on an axis (with the vertex behind it, where it has one), its
// own face and edge axes, and whether its faces are tried before the
// hull's and whether the hull's faces are tried only when they face it.
template <typename Other>
bool leastPenetrationAxis(const SCollisionConvexHull& hull, const Other& other, const CVector& D, SPairAxis& best)
{
    best = { ePairNone, kNoDepth, 0, 0, 0, 0, 0 };
    // Centres at the same place give no direction, so the centre line is left out. For a hull pair
    // no face passes its facing test either when D is zero, which leaves only the edge pairs.
    if (D.lengthSq() > 0.0f) {
        CVector u = D;
        collide_Normalize(u);
        int v, w;
        const float depth = hull.computeIntervalMaxVert(u.x, u.y, u.z, v) - other.least(u, w);
        // The centre line is a cheap first test: if the shapes are already apart along it, no face
        // or edge has to be measured.
        if (depth < 0.0f)
            return false;
        best.depth = depth + kCentreLineHandicap;
    }
    if (Other::kOwnFacesFirst && !other.faceAxes(hull, D, best))
        return false;
    for (int f = 0; f < hull.faceCount; f++) {
        const SCollisionConvexHull::SFace& face = hull.facePlanes[f];
        if (Other::kHullFacesFacingOnly && !(face.normal * D > 0.0f))
            continue;
        int w;
        const float depth = face.d - other.least(face.normal, w);
        if (!offerAxis(best, depth, [&] { return SPairAxis{ ePairQueryFace, depth, f, 0, w, 0, 0 }; }))
            return false;
    }
    if (!Other::kOwnFacesFirst && !other.faceAxes(hull, D, best))
        return false;
    for (int e = 0; e < hull.edgeCount; e++)
        if (!other.edgeAxes(hull, e, D, best))
            return false;
    return true;
}

// The other hull of a pair: the query hull's faces are tried first, and
// each hull's faces only when they face the other's centre.
struct SHullView {
    // Held by reference, so the hull must outlive the view. The view itself is a temporary that
    // lives for the one search.
    const SCollisionConvexHull& hull;
    static const bool kOwnFacesFirst = false;
    static const bool kHullFacesFacingOnly = true;

    float least(const CVector& u, int& vertex) const { return hull.computeIntervalMinVert(u.x, u.y, u.z, vertex); }

    bool faceAxes(const SCollisionConvexHull& query, const CVector& D, SPairAxis& best) const
    {
        for (int f = 0; f < hull.faceCount; f++) {
            const SCollisionConvexHull::SFace& face = hull.facePlanes[f];
            // D runs from the query's hull to this one, so this hull's faces that look back at the
            // query have a negative product. The query's own faces use the opposite sign.
            if (!(face.normal * D < 0.0f))
                continue;
            int v;
            const float depth = face.d - query.computeIntervalMinVert(face.normal.x, face.normal.y, face.normal.z, v);
            if (!offerAxis(best, depth, [&] { return SPairAxis{ ePairOtherFace, depth, f, v, 0, 0, 0 }; }))
                return false;
        }
        return true;
    }

    // The query's edge ea against this hull's edges, four axes at a time:
    // both hulls' extremes on the four come from one pass over each hull's
    // vertices, then the axes are taken in order as one at a time would
    // take them (a separating axis stops the search, the first of equal
    // depths stays), so the answer is the same bits.
    bool edgeAxes(const SCollisionConvexHull& query, int ea, const CVector& D, SPairAxis& best) const
    {
        const SCollisionConvexHull& a = query;
        const SCollisionConvexHull& b = hull;
        const CVector Ea = hullEdge(a, ea);
        for (int eb0 = 0; eb0 < b.edgeCount; eb0 += 4) {
            const int lanes = b.edgeCount - eb0 < 4 ? b.edgeCount - eb0 : 4;
            CVector axes[4];
            float4 x, y, z;
            for (int k = 0; k < 4; k++) {
                // A short last group fills its spare lanes with its first edge, so all four hold
                // real data, and only the first lanes results are read. With 6 edges the second
                // group starts at 4 and its lanes take edges 4, 5, 4 and 4.
                axes[k] = Ea.crossProduct(hullEdge(b, eb0 + (k < lanes ? k : 0)));
                x[k] = axes[k].x, y[k] = axes[k].y, z[k] = axes[k].z;
            }
            float4 loA, hiA, loB, hiB;
            hullIntervals4(a, x, y, z, loA, hiA);
            hullIntervals4(b, x, y, z, loB, hiB);
            for (int k = 0; k < lanes; k++) {
                const CVector& Ax = axes[k];
                const float lenSq = Ax.lengthSq();
                if (lenSq <= kMinAxisSq)
                    continue;
                const bool towardB = Ax * D > 0.0f;
                float depth = towardB ? hiA[k] - loB[k] : hiB[k] - loA[k];
                if (depth < 0.0f)
                    return false;
                depth /= sqrtf(lenSq);
                if (depth < best.depth) {
                    // The interval pass gives values but no vertices, so these are looked up only
                    // when an axis becomes the best. The last argument is true when the value
                    // passed is the low end of the interval and false when it is the high end.
                    const int va = hullFirstVertAt(a, Ax, towardB ? hiA[k] : loA[k], !towardB);
                    const int vb = hullFirstVertAt(b, Ax, towardB ? loB[k] : hiB[k], towardB);
                    best = { ePairEdges, depth, 0, va, vb, ea, eb0 + k };
                }
            }
        }
        return true;
    }
};

// A box against the query hull: its faces are tried first, and every face
// of the hull is tried. Both differ from a hull pair's choices and both
// decide which axis wins a tie or a deep overlap, so each pair keeps its own.
struct SBoxView {
    const SCollisionBox& box;
    static const bool kOwnFacesFirst = true;
    static const bool kHullFacesFacingOnly = false;

    float least(const CVector& u, int& vertex) const
    {
        float lo;
        projectBoxMin(box, u, lo);
        // A box has no vertex list to index. The contact code works out the corner it needs from
        // the final normal instead, so 0 is only a filler.
        vertex = 0;
        return lo;
    }

    // On each axis the face towards the hull, the one on the axis's
    // negative side when the centres are level on it.
    bool faceAxes(const SCollisionConvexHull& hull, const CVector& D, SPairAxis& best) const
    {
        int j;
        for (int k = 0; k < 3; k++) {
            const CVector& ak = box.axis[k];
            const float c = ak * box.centre;
            float depth;
            int face;
            // A negative product puts the hull on the positive side of this axis, so the box's
            // positive face is measured. With the centre at 10, a half extent of 2 and the hull's
            // lowest point at 11.5, the depth is 12 - 11.5 = 0.5, and for k = 0 the face is 1.
            if (ak * D < 0.0f) {
                depth = c + box.halfExtent[k] - hull.computeIntervalMinVert(ak.x, ak.y, ak.z, j);
                face = 2 * k + 1;
            } else {
                depth = hull.computeIntervalMaxVert(ak.x, ak.y, ak.z, j) - (c - box.halfExtent[k]);
                face = 2 * k;
            }
            if (!offerAxis(best, depth, [&] { return SPairAxis{ ePairOtherFace, depth, face, j, 0, 0, 0 }; }))
                return false;
        }
        return true;
    }

    // The hull's edge e against the box's three axes, each cross product
    // made unit before the shapes are measured on it.
    bool edgeAxes(const SCollisionConvexHull& hull, int e, const CVector& D, SPairAxis& best) const
    {
        int j;
        float lo, hi;
        const CVector E = hullEdge(hull, e);
        for (int k = 0; k < 3; k++) {
            CVector Ax = E.crossProduct(box.axis[k]);
            if (Ax.lengthSq() <= kMinAxisSq)
                continue;
            collide_Normalize(Ax);
            float depth;
            if (Ax * D > 0.0f) {
                projectBoxMin(box, Ax, lo);
                depth = hull.computeIntervalMaxVert(Ax.x, Ax.y, Ax.z, j) - lo;
            } else {
                projectBoxMax(box, Ax, hi);
                depth = hi - hull.computeIntervalMinVert(Ax.x, Ax.y, Ax.z, j);
            }
            if (!offerAxis(best, depth, [&] { return SPairAxis{ ePairEdges, depth, 0, j, 0, e, k }; }))
                return false;
        }
        return true;
    }
};

}  // namespace

// Clips face faceA of a to the outline of faceB of b and measures the depths under b's face. The
// normal n is passed through as given, so a caller can swap the hulls without turning the contacts
// round.
int CCollisionInfo::chClipFaceReportResults(const SCollisionConvexHull& a, const SCollisionConvexHull& b, int faceA,
                                            int faceB, const CVector& n, float depth)
{
    SCollidePointList list;
    list.count = 0;
    const int count = a.faceVertexCount(faceA);
    for (int i = 0; i < count; i++)
        list.add(a.vertices[a.faceVerts[faceA][i]], n);
    const SCollisionConvexHull::SFace& face = b.facePlanes[faceB];
    clipChFace(list, face, b.faceVerts[faceB], b);
    return reportClippedFace(list, face.normal, face.d, n, depth);
}

// Clipping needs only the axis, since the two opposite faces share one outline: faces 4 and 5 both
// give axis 2. Which side is meant comes back in through boxFacePlane, whose plane the depths are
// measured from.
int CCollisionInfo::chClipFaceReportResults(const SCollisionConvexHull& hull, const SCollisionBox& box, int hullFace,
                                            int boxFace, const CVector& n, float depth)
{
    SCollidePointList list;
    list.count = 0;
    const int count = hull.faceVertexCount(hullFace);
    for (int i = 0; i < count; i++)
        list.add(hull.vertices[hull.faceVerts[hullFace][i]], n);
    clipBoxFace2(list, box, boxFace >> 1);
    CVector m;
    const float d = boxFacePlane(box, boxFace, m);
    return reportClippedFace(list, m, d, n, depth);
}

// m and d describe the plane that depths are taken from, while n is the direction written to the
// contacts; the two may be opposite.
int CCollisionInfo::reportClippedFace(const SCollidePointList& list, const CVector& m, float d, const CVector& n,
                                      float depth)
{
    // Fewer than three points is no longer a face, so the caller is told to try something else. It
    // also means the average below divides by at least 3.
    if (list.count < 3)
        return 0;
    if (depth <= kDeep) {
        for (int i = 0; i < list.count; i++) {
            const CVector& p = list.point[i];
            const float di = d - m * p;
            if (di > 0.0f)
                createResult(p.x, p.y, p.z, n.x, n.y, n.z, di, nullptr, 0.0f, 0.0f, nullptr);
        }
        return 1;
    }
    CVector sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < list.count; i++)
        sum += list.point[i];
    const CVector p = sum * (1.0f / (float)list.count);
    createResult(p.x, p.y, p.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
    return 1;
}

// The two ends go through the box's face clipper as a two-point list. The answer is 1 only if a
// contact was really made, so an edge left wholly above the face sends the caller to its next
// choice.
int CCollisionInfo::chClipEdgeReportResults(CVector a, CVector b, const SCollisionBox& box, int boxFace,
                                            const CVector& n, float)
{
    SCollidePointList list;
    list.count = 0;
    list.add(a, n);
    list.add(b, n);
    clipBoxFace2(list, box, boxFace >> 1);
    if (list.count == 0)
        return 0;
    CVector m;
    const float d = boxFacePlane(box, boxFace, m);
    int made = 0;
    for (int i = 0; i < list.count; i++) {
        const CVector& p = list.point[i];
        const float di = d - m * p;
        if (di >= 0.0f) {
            createResult(p.x, p.y, p.z, n.x, n.y, n.z, di, nullptr, 0.0f, 0.0f, nullptr);
            made = 1;
        }
    }
    return made;
}

int CCollisionInfo::chClipEdgeReportResults(CVector a, CVector b, int face, const SCollisionConvexHull& hull,
                                            const CVector& n, float)
{
    if (!clipChSegment(a, b, face, hull))
        return 0;
    const SCollisionConvexHull::SFace& f = hull.facePlanes[face];
    float da = f.d - f.normal * a, db = f.d - f.normal * b;
    if ((b - a).lengthSq() < kMinAxisSq) {
        // -1 is well under the -0.01 limit below, so of two ends at one place only the deeper
        // makes a contact, and b does when they are level.
        if (da > db)
            db = -1.0f;
        else
            da = -1.0f;
    }
    int made = 0;
    // An end up to 0.01 above the face still counts, with its depth raised to 0. For example da =
    // -0.005 makes a contact of depth 0, so a nearly level edge keeps both ends.
    if (da > -0.01f) {
        createResult(a.x, a.y, a.z, n.x, n.y, n.z, da > 0.0f ? da : 0.0f, nullptr, 0.0f, 0.0f, nullptr);
        made = 1;
    }
    if (db > -0.01f) {
        createResult(b.x, b.y, b.z, n.x, n.y, n.z, db > 0.0f ? db : 0.0f, nullptr, 0.0f, 0.0f, nullptr);
        made = 1;
    }
    return made;
}

// Builds the contacts for a vertex of one hull under a face of the other. faceNormal points out of
// faceHull and does the geometry; n is what contacts carry and equals it or its negative,
// depending on which hull is the query's. It ends with the vertex itself, so the answer is 1 on
// every path.
int CCollisionInfo::chVertVsFace(const SCollisionConvexHull& vertHull, const SCollisionConvexHull& faceHull, int vert,
                                 int face, const CVector& n, const CVector& faceNormal, float depth)
{
    const CVector& P = vertHull.vertices[vert];
    const CVector onFace = P + faceNormal * depth;
    if (depth > kDeep && faceHull.containsPointCH(&onFace) == 0) {
        createResult(P.x, P.y, P.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
        return 1;
    }
    if (!vertHull.planesValid)
        vertHull.setupConvexHullFaces();
    float s;
    const int f = vertHull.mostParallelFace(faceNormal, s, nullptr);
    // The vertex's face is clipped by the other face first. Only if fewer than three points
    // survive are the roles swapped, with depths then measured under the vertex hull's face.
    if (s < -kParallel && vertHull.faceHasVert(f, vert) &&
        (chClipFaceReportResults(vertHull, faceHull, f, face, n, depth) ||
         chClipFaceReportResults(faceHull, vertHull, face, f, n, depth)))
        return 1;
    float sq;
    const u8 w = vertHull.getEdgeVertPerp((u8)vert, faceNormal, sq);
    if (w != SCollisionConvexHull::kNoVertex && sq > kPerpendicularSq &&
        chClipEdgeReportResults(P, vertHull.vertices[w], face, faceHull, n, depth))
        return 1;
    createResult(P.x, P.y, P.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
    return 1;
}

int CCollisionInfo::convexHullPenetrateConvexHull(const SCollisionConvexHull& a, const SCollisionConvexHull& b)
{
    PROFILE_ENTER(gTagConvexHullPenetrateConvexHull);
    const int answer = hullPairContacts(a, b);
    PROFILE_EXIT(gTagConvexHullPenetrateConvexHull);
    return answer;
}

// Both hulls' planes are built before the search, which reads the faces of each. The best axis
// then goes either to the vertex and face builder or on to the edge pair code below the switch.
int CCollisionInfo::hullPairContacts(const SCollisionConvexHull& a, const SCollisionConvexHull& b)
{
    if (!a.planesValid)
        a.setupConvexHullFaces();
    if (!b.planesValid)
        b.setupConvexHullFaces();
    const CVector D = b.centre - a.centre;
    SPairAxis best;
    if (!leastPenetrationAxis(a, SHullView{ b }, D, best))
        return 0;

    const float depth = best.depth;
    switch (best.kind) {
    // The shapes were not separated, but no face or edge axis came in under the centre-line limit,
    // so there is no feature to build a contact from.
    case ePairNone:
        return 0;
    case ePairOtherFace: {
        const CVector& n = b.facePlanes[best.face].normal;
        return chVertVsFace(a, b, best.vertex, best.face, n, n, depth);
    }
    case ePairQueryFace: {
        // Here the face belongs to a and the vertex to b, so the hulls are passed the other way
        // round. The negated normal keeps the contact pointing towards a.
        const CVector& n = a.facePlanes[best.face].normal;
        return chVertVsFace(b, a, best.otherVertex, best.face, -n, n, depth);
    }
    case ePairEdges:
        break;
    }

    const CVector E1 = hullEdge(a, best.edge), E2 = hullEdge(b, best.otherEdge);
    CVector n = E1.crossProduct(E2);
    collide_Normalize(n);
    if (n * D > 0.0f)
        n = -n;
    const CVector& P1 = a.vertices[best.vertex];
    const CVector& P2 = b.vertices[best.otherVertex];
    const u8 w1 = a.findEdgeVert((u8)best.vertex, a.edges[best.edge]);
    const u8 w2 = b.findEdgeVert((u8)best.otherVertex, b.edges[best.otherEdge]);
    const bool has1 = w1 != SCollisionConvexHull::kNoVertex, has2 = w2 != SCollisionConvexHull::kNoVertex;
    // The zero vectors only stand in for an edge that is not there; every use below is guarded by
    // has1 or has2.
    const CVector F1 = has1 ? a.vertices[w1] - P1 : CVector(0.0f, 0.0f, 0.0f);
    const CVector F2 = has2 ? b.vertices[w2] - P2 : CVector(0.0f, 0.0f, 0.0f);
    if (has1 && has2 && depth > kDeep && edgePairContact(P1, F1, P2, F2, n, depth))
        return 1;
    float s1, s2;
    CVector m1, m2;
    // n points from b to a, so a's face is sought against n and b's against -n. The two faces are
    // clipped only when each is flat to the axis and they also look at each other.
    const int f1 = a.mostParallelFace(n, s1, &m1);
    const int f2 = b.mostParallelFace(-n, s2, &m2);
    if (s1 < -kParallel && s2 < -kParallel && m1 * m2 < -kParallel &&
        (chClipFaceReportResults(a, b, f1, f2, n, depth) || chClipFaceReportResults(b, a, f2, f1, n, depth)))
        return 1;
    // Each edge is weighed against the other hull's face, and -1 rules out an edge that is missing
    // or a face that is not flat to the axis. The flatter edge is clipped to that face.
    const float r1 = has1 && s2 < -kParallel ? sinSq(m2, F1) : -1.0f;
    const float r2 = has2 && s1 < -kParallel ? sinSq(m1, F2) : -1.0f;
    if (r1 > r2) {
        if (r1 > kPerpendicularSq && chClipEdgeReportResults(a.vertices[w1], P1, f2, b, n, depth))
            return 1;
    } else if (r2 > kPerpendicularSq && chClipEdgeReportResults(b.vertices[w2], P2, f1, a, n, depth)) {
        return 1;
    }
    // When the extreme vertex has no end of the winning edge to pair with, it can still stand as a
    // point contact, provided the other hull shows a flat face there.
    if (!has1 && s2 < -kParallel) {
        createResult(P1.x, P1.y, P1.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
        return 1;
    }
    if (!has2 && s1 < -kParallel) {
        createResult(P2.x, P2.y, P2.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
        return 1;
    }
    if (!has1 || !has2)
        return 0;
    return edgePairContact(P1, F1, P2, F2, n, depth);
}

// f1 and f2 are whole edge vectors. Answers 0 when the closest points of the two edges are not
// about depth apart: at depth 1 the gap has to lie between 0.8 and 1.2. Otherwise one contact is
// made halfway between them.
int CCollisionInfo::edgePairContact(const CVector& p1, const CVector& f1, const CVector& p2, const CVector& f2,
                                    const CVector& n, float depth)
{
    float s, t;
    sqDistSegmentSegment(p1, f1, p2, f2, &s, &t);
    const CVector x1 = p1 + f1 * s, x2 = p2 + f2 * t;
    if (fabsf((x1 - x2).length() - depth) >= 0.1f + 0.1f * depth)
        return 0;
    const CVector mid = (x1 + x2) * 0.5f;
    createResult(mid.x, mid.y, mid.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
    return 1;
}

int CCollisionInfo::convexHullPenetrateBox(const SCollisionConvexHull& hull, const SCollisionBox& box)
{
    PROFILE_ENTER(gTagConvexHullPenetrateBox);
    const int answer = hullBoxContacts(hull, box);
    PROFILE_EXIT(gTagConvexHullPenetrateBox);
    return answer;
}

// Follows the hull pair's course with the box in the place of the second hull. Since a box's
// corners and edges follow from a direction, they are worked out here from n rather than carried
// over from the search.
int CCollisionInfo::hullBoxContacts(const SCollisionConvexHull& hull, const SCollisionBox& box)
{
    if (!hull.planesValid)
        hull.setupConvexHullFaces();
    const CVector D = box.centre - hull.centre;
    SPairAxis best;
    if (!leastPenetrationAxis(hull, SBoxView{ box }, D, best))
        return 0;

    const float depth = best.depth;
    if (best.kind == ePairNone)
        return 0;

    if (best.kind == ePairOtherFace) {
        CVector n;
        boxFacePlane(box, best.face, n);
        const CVector& P = hull.vertices[best.vertex];
        if (depth > kDeep && box.containsPoint(P + n * depth) <= 0) {
            createResult(P.x, P.y, P.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
            return 1;
        }
        float s;
        const int f = hull.mostParallelFace(n, s, nullptr);
        if (s < -kParallel && hull.faceHasVert(f, best.vertex) &&
            chClipFaceReportResults(hull, box, f, best.face, n, depth))
            return 1;
        float sq;
        const u8 w = hull.getEdgeVertPerp((u8)best.vertex, n, sq);
        if (w != SCollisionConvexHull::kNoVertex && sq > kPerpendicularSq &&
            chClipEdgeReportResults(P, hull.vertices[w], box, best.face, n, depth))
            return 1;
        createResult(P.x, P.y, P.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
        return 1;
    }

    if (best.kind == ePairQueryFace) {
        const int f = best.face;
        const CVector n = -hull.facePlanes[f].normal;
        int code = 0;
        // Picks the corner furthest along n, which is the one deepest in the hull. A level axis
        // takes the positive side: with n = (0, -1, 0) and a box along the world axes, bits 0 and
        // 2 are set and the code is 5.
        for (int k = 0; k < 3; k++)
            if (n * box.axis[k] >= 0.0f)
                code |= 1 << k;
        const CVector V = boxCorner(box, code);
        const CVector Q = V - n * depth;
        if (depth > kDeep && hull.containsPointCH(&Q) <= 0) {
            createResult(V.x, V.y, V.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
            return 1;
        }
        float s;
        const int fb = box.mostParallelFace(-n, s, nullptr);
        if (s < -kParallel && chClipFaceReportResults(hull, box, f, fb, n, depth))
            return 1;
        // The box edge most nearly square to n is the one lying flattest on the hull's face.
        // Flipping its bit gives the far corner: from code 5, axis 1 leads to 7.
        int axis = 0;
        float r = -1.0f;
        for (int k = 0; k < 3; k++) {
            const float rk = sinSq(n, box.axis[k]);
            if (rk > r)
                r = rk, axis = k;
        }
        if (r > kPerpendicularSq && chClipEdgeReportResults(V, boxCorner(box, code ^ (1 << axis)), f, hull, n, depth))
            return 1;
        createResult(V.x, V.y, V.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
        return 1;
    }

    // A hull edge against the box edge along axis k nearest the hull.
    const int k = best.otherEdge;
    const CVector E1 = hullEdge(hull, best.edge);
    CVector n = E1.crossProduct(box.axis[k]);
    collide_Normalize(n);
    if (n * D > 0.0f)
        n = -n;
    int code = 0;
    // Bit k is left clear so that P2 is the negative end of the edge, which lets F2 run the full
    // length, twice the half extent, to the positive end.
    for (int i = 0; i < 3; i++)
        if (i != k && n * box.axis[i] >= 0.0f)
            code |= 1 << i;
    const CVector P2 = boxCorner(box, code);
    const CVector F2 = box.axis[k] * (2.0f * box.halfExtent[k]);
    const CVector& P1 = hull.vertices[best.vertex];
    const u8 w1 = hull.findEdgeVert((u8)best.vertex, hull.edges[best.edge]);
    const bool has1 = w1 != SCollisionConvexHull::kNoVertex;
    const CVector F1 = has1 ? hull.vertices[w1] - P1 : CVector(0.0f, 0.0f, 0.0f);
    if (has1 && depth > kDeep && edgePairContact(P1, F1, P2, F2, n, depth))
        return 1;
    float s1, s2;
    CVector m1, m2;
    const int f1 = hull.mostParallelFace(n, s1, &m1);
    const int f2 = box.mostParallelFace(-n, s2, &m2);
    if (s1 < -kParallel && s2 < -kParallel && m1 * m2 < -kParallel &&
        chClipFaceReportResults(hull, box, f1, f2, n, depth))
        return 1;
    const float r1 = has1 && s2 < -kParallel ? sinSq(m2, F1) : -1.0f;
    // A box edge is always there, so unlike the hull pair this needs only a flat face on the hull.
    const float r2 = s1 < -kParallel ? sinSq(m1, F2) : -1.0f;
    if (r1 > r2) {
        if (r1 > kPerpendicularSq && chClipEdgeReportResults(P1, hull.vertices[w1], box, f2, n, depth))
            return 1;
    } else if (r2 > kPerpendicularSq && chClipEdgeReportResults(P2, P2 + F2, f1, hull, n, depth)) {
        return 1;
    }
    if (!has1) {
        if (s2 < -kParallel) {
            createResult(P1.x, P1.y, P1.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
            return 1;
        }
        return 0;
    }
    return edgePairContact(P1, F1, P2, F2, n, depth);
}

// ---- Hulls against spheres, capsules and planes -----------------------------------------------------
// Contacts point from the round shape or the plane towards the hull.

namespace {

const float kSphereCentreLineHandicap = 0.01f;
const float kCapsuleCentreLineHandicap = 0.02f;

// Which hull feature gave the axis of least penetration, and for a capsule
// which of its features the axis was measured against.
enum ERoundAxisKind { eRoundNone = -1, eRoundFace = 0, eRoundEdge = 1, eRoundVertex = 2 };
// The two end values double as indices into the capsule's array of end points.
enum ECapsuleFeature { eCapsuleEnd0 = 0, eCapsuleEnd1 = 1, eCapsuleLine = 2 };

// The sphere search keeps the winning hull vertex in vertex. The capsule search puts it in face
// for a vertex axis, and uses vertex for the hull's extreme vertex along the axis, which its last
// contact step needs.
struct SRoundAxis {
    ERoundAxisKind kind;
    float depth;
    int face;       // the face, or the face whose polygon holds the edge
    int vertex;     // the hull vertex (vertex kind), else the extreme vertex
    int feature;    // ECapsuleFeature
    CVector a, b;   // the edge's ends
    float t;        // the line parameter of the round centre on the edge
    bool deeperEnd1; // face kind of a capsule: P1 lies deeper under the face
};

// Calls visit(face, A, B) for each polygon edge of every face taken once,
// the edges running towards -x skipped (their twin on the neighbour face
// runs the other way); stops when visit answers false.
template <typename Visit>
bool forEachHullEdgeOnce(const SCollisionConvexHull& hull, Visit visit)
{
    for (int f = 0; f < hull.faceCount; f++) {
        const u8* list = hull.faceVerts[f];
        const int n = hull.faceVertexCount(f);
        if (n <= 0)
            continue;
        // Starting from the last vertex makes the first step the edge that closes the polygon.
        const CVector* A = &hull.vertices[list[n - 1]];
        for (int k = 0; k < n; k++) {
            const CVector* B = &hull.vertices[list[k]];
            // An edge going from x = 2 to x = 5 is visited and its twin from 5 to 2 is not. An
            // edge with equal x at both ends passes on both faces; the repeat offers the same axis
            // again and cannot beat its own depth.
            if ((B->x - A->x) >= 0.0f && !visit(f, *A, *B))
                return false;
            A = B;
        }
    }
    return true;
}

// The hull's overlap with a round shape along the unit axis u: the hull
// beyond the shape's near side (lo, on the hull's side when u points from
// the hull to the shape) or the shape beyond the hull's far side.
inline float roundAxisDepth(const SCollisionConvexHull& hull, const CVector& u, bool towardsShape, float lo, float hi,
                            int& j)
{
    if (towardsShape)
        return hull.computeIntervalMaxVert(u.x, u.y, u.z, j) - lo;
    return hi - hull.computeIntervalMinVert(u.x, u.y, u.z, j);
}

inline CVector unitOf(CVector v)
{
    collide_Normalize(v);
    return v;
}

}  // namespace

int CCollisionInfo::convexHullPenetrateSphere(const SCollisionConvexHull& hull, const SCollisionSphere& sphere)
{
    ProfileScope timed(gTagConvexHullPenetrateSphere);
    if (!hull.planesValid)
        hull.setupConvexHullFaces();
    const CVector& S = sphere.centre;
    const float r = sphere.radius;
    const CVector D = S - hull.centre;
    SRoundAxis best = { eRoundNone, kNoDepth, 0, 0, 0, CVector(), CVector(), 0.0f, false };
    int j;
    if (D.lengthSq() > 0.0f) {
        const CVector u = unitOf(D);
        const float depth = hull.computeIntervalMaxVert(u.x, u.y, u.z, j) - (u * S - r);
        if (depth < 0.0f)
            return 0;
        best.depth = depth + kSphereCentreLineHandicap;
    }
    // Notes whether the centre is beyond at least one face. Only then can an edge or a vertex be
    // the nearest feature.
    bool outside = false;
    for (int f = 0; f < hull.faceCount; f++) {
        const SCollisionConvexHull::SFace& face = hull.facePlanes[f];
        const float inside = face.d - face.normal * S;
        if (inside < 0.0f)
            outside = true;
        // The face depth is the centre's depth behind the face plus the radius. A centre 1 in
        // front of the face with radius 2 gives -1 + 2 = 1; once it is more than a radius in
        // front, the face separates the shapes.
        const float depth = inside + r;
        if (depth < 0.0f)
            return 0;
        if (depth < best.depth) {
            best.kind = eRoundFace;
            best.depth = depth;
            best.face = f;
        }
    }
    // A centre inside the hull is pushed out through the nearest face alone.
    if (outside) {
        // The visitor's false only stops the walk, so this flag carries the news that a separating
        // axis was found.
        bool apart = false;
        forEachHullEdgeOnce(hull, [&](int f, const CVector& A, const CVector& B) {
            const CVector E = B - A;
            const float lenSq = E.lengthSq();
            if (lenSq <= 0.0f)
                return true;
            // The centre's place along the edge's line, where 0 is A and 1 is B. It is not limited
            // to that range, so w is square to the line; t is kept to find the same point again
            // for the normal.
            const float t = E * (S - A) / lenSq;
            const CVector w = (S - A) - E * t;
            if (w.lengthSq() <= kMinAxisSq)
                return true;
            const CVector u = unitOf(w);
            const float depth = roundAxisDepth(hull, u, u * D > 0.0f, u * S - r, u * S + r, j);
            if (depth < 0.0f) {
                apart = true;
                return false;
            }
            if (depth < best.depth) {
                best.kind = eRoundEdge;
                best.depth = depth;
                best.face = f;
                best.a = A;
                best.b = B;
                best.t = t;
            }
            return true;
        });
        if (apart)
            return 0;
        for (int v = 0; v < hull.vertexCount; v++) {
            const CVector w = S - hull.vertices[v];
            if (w.lengthSq() <= kMinAxisSq)
                continue;
            const CVector u = unitOf(w);
            // Keeps only axes that point away from the hull's centre towards the sphere's side;
            // the overlap is measured on that side alone.
            if (!(u * D > 0.0f))
                continue;
            const float depth = hull.computeIntervalMaxVert(u.x, u.y, u.z, j) - (u * S - r);
            if (depth < 0.0f)
                return 0;
            if (depth < best.depth) {
                best.kind = eRoundVertex;
                best.depth = depth;
                best.vertex = v;
            }
        }
    }
    CVector n;
    switch (best.kind) {
    case eRoundNone:
        return 0;
    case eRoundFace:
        n = -hull.facePlanes[best.face].normal;
        break;
    case eRoundEdge:
        n = unitOf(best.a + (best.b - best.a) * best.t - S);
        break;
    case eRoundVertex:
        n = unitOf(hull.vertices[best.vertex] - S);
        break;
    }
    // S + n * r is the sphere's deepest point, and going back by the depth puts the contact at the
    // hull's surface. With radius 2 and depth 0.5 it lies 1.5 from the centre.
    const CVector p = S + n * (r - best.depth);
    createResult(p.x, p.y, p.z, n.x, n.y, n.z, best.depth, nullptr, 0.0f, 0.0f, nullptr);
    return 1;
}

// Measures the axis from hull vertex v to the capsule end A. Answers 0, leaving depth unset, when
// the two coincide, when the other end B is nearer the hull along the axis, or when the axis faces
// back into the hull. With an answer of 1 the depth can be negative, and the caller takes that as
// separation.
int chVertIntersectSpheres(float& depth, const CVector& A, const CVector& B, float radius, const CVector& v, int& j,
                           const SCollisionConvexHull& hull)
{
    const CVector w = A - v;
    if (w.lengthSq() <= kMinAxisSq)
        return 0;
    const CVector u = unitOf(w);
    if (u * A > u * B || u * (v - hull.centre) < 0.0f)
        return 0;
    depth = hull.computeIntervalMaxVert(u.x, u.y, u.z, j) - (u * A - radius);
    return 1;
}

int CCollisionInfo::convexHullPenetrateCapsule(const SCollisionConvexHull& hull, const SCollisionCapsule& capsule)
{
    ProfileScope timed(gTagConvexHullPenetrateCapsule);
    if (!hull.planesValid)
        hull.setupConvexHullFaces();
    const float r = capsule.radius;
    const CVector& P0 = capsule.origin;
    const CVector P1 = capsule.origin + capsule.delta;
    const CVector& axis = capsule.axis;
    // Uses the middle of the capsule's segment as its centre, for choosing sides and for turning
    // the normals.
    const CVector D = (P0 + capsule.delta * 0.5f) - hull.centre;
    const CVector ends[2] = { P0, P1 };
    SRoundAxis best = { eRoundNone, kNoDepth, 0, 0, 0, CVector(), CVector(), 0.0f, false };
    int j;
    if (D.lengthSq() > 0.0f) {
        const CVector u = unitOf(D);
        const float near = (u * P0 < u * P1 ? u * P0 : u * P1) - r;
        const float depth = hull.computeIntervalMaxVert(u.x, u.y, u.z, j) - near;
        if (depth < 0.0f)
            return 0;
        best.depth = depth + kCapsuleCentreLineHandicap;
    }
    for (int f = 0; f < hull.faceCount; f++) {
        const SCollisionConvexHull::SFace& face = hull.facePlanes[f];
        const float s0 = face.normal * P0, s1 = face.normal * P1;
        // The end lying lower along the face normal is the deeper one, and the radius is added to
        // its depth. deeperEnd1 remembers which it was, P1 on a tie, so the contact can be placed
        // at that end.
        const float depth = face.d - (s0 < s1 ? s0 : s1) + r;
        if (depth < 0.0f)
            return 0;
        if (depth < best.depth) {
            best.kind = eRoundFace;
            best.depth = depth;
            best.face = f;
            best.deeperEnd1 = s0 >= s1;
        }
    }
    // An axis better than the best so far.
    auto offer = [&](float depth, ERoundAxisKind kind, int feature, int vertex) {
        if (depth < best.depth) {
            best.kind = kind;
            best.depth = depth;
            best.feature = feature;
            best.vertex = vertex;
            return true;
        }
        return false;
    };
    bool apart = false;
    forEachHullEdgeOnce(hull, [&](int f, const CVector& A, const CVector& B) {
        const CVector E = B - A;
        const float lenSq = E.lengthSq();
        for (int e = 0; e < 2 && lenSq > 0.0f; e++) {
            const CVector& P = ends[e];
            const CVector& other = ends[1 - e];
            const float t = E * (P - A) / lenSq;
            // The end sphere is tested against the edge only where its nearest point falls within
            // the edge. Beyond it, the vertex axes below cover the case.
            if (t < 0.0f || t > 1.0f)
                continue;
            const CVector w = (P - A) - E * t;
            if (w.lengthSq() <= kMinAxisSq)
                continue;
            const CVector u = unitOf(w);
            // The end must be the one nearer the hull along u, or the other end would reach deeper
            // and the depth measured here would be too small.
            if (u * P > u * other || !(u * D > 0.0f))
                continue;
            const float depth = hull.computeIntervalMaxVert(u.x, u.y, u.z, j) - (u * P - r);
            if (depth < 0.0f) {
                apart = true;
                return false;
            }
            if (offer(depth, eRoundEdge, e, j)) {
                best.face = f, best.a = A, best.b = B, best.t = t;
            }
        }
        const CVector c = E.crossProduct(capsule.delta);
        if (c.lengthSq() <= kMinAxisSq)
            return true;
        const CVector u = unitOf(c);
        // u is square to the capsule's segment, so both ends project to the same value and P0 can
        // stand for the whole line.
        const float depth = roundAxisDepth(hull, u, u * D > 0.0f, u * P0 - r, u * P0 + r, j);
        if (depth < 0.0f) {
            apart = true;
            return false;
        }
        if (offer(depth, eRoundEdge, eCapsuleLine, j)) {
            best.face = f, best.a = A, best.b = B;
        }
        return true;
    });
    if (apart)
        return 0;
    for (int v = 0; v < hull.vertexCount; v++) {
        const CVector& V = hull.vertices[v];
        float depth;
        for (int e = 0; e < 2; e++) {
            if (!chVertIntersectSpheres(depth, ends[e], ends[1 - e], r, V, j, hull))
                continue;
            if (depth < 0.0f)
                return 0;
            if (offer(depth, eRoundVertex, e, j))
                best.face = v;
        }
        // The part of V - P0 square to the capsule's axis, which points from the axis line to the
        // vertex. It may point towards or away from the shape, so roundAxisDepth chooses the side.
        const CVector w = (V - P0) - axis * (axis * (V - P0));
        if (w.lengthSq() <= kMinAxisSq)
            continue;
        const CVector u = unitOf(w);
        depth = roundAxisDepth(hull, u, u * D > 0.0f, u * P0 - r, u * P0 + r, j);
        if (depth < 0.0f)
            return 0;
        if (offer(depth, eRoundVertex, eCapsuleLine, j))
            best.face = v;
    }

    const float depth = best.depth;
    CVector n;
    switch (best.kind) {
    case eRoundNone:
        return 0;
    case eRoundFace:
        n = -hull.facePlanes[best.face].normal;
        break;
    case eRoundEdge: {
        const CVector E = best.b - best.a;
        if (best.feature == eCapsuleLine) {
            n = unitOf(E.crossProduct(axis));
            if (n * D > 0.0f)
                n = -n;
        } else {
            n = unitOf(best.a + E * best.t - ends[best.feature]);
        }
        break;
    }
    case eRoundVertex: {
        // For a vertex axis best.face holds the hull vertex.
        const CVector& V = hull.vertices[best.face];
        if (best.feature == eCapsuleLine)
            n = unitOf((V - P0) - axis * (axis * (V - P0)));
        else
            n = unitOf(V - ends[best.feature]);
        break;
    }
    }
    // For a face axis n is exactly the face's normal reversed, so s stays at -1 and the test below
    // passes without a search. Other axes look for the face most nearly against n.
    float s = -1.0f;
    const int f = best.kind == eRoundFace ? best.face : hull.mostParallelFace(n, s, nullptr);
    // The segment is moved by the radius along n, onto the side of the capsule that faces into the
    // hull, and clipped to the face. A capsule lying along a face gets two contacts this way.
    if (s < -kParallel && chClipEdgeReportResults(P0 + n * r, P1 + n * r, f, hull, n, depth))
        return 1;
    if (best.kind == eRoundFace) {
        const CVector Q = (best.deeperEnd1 ? P1 : P0) + n * r;
        if (hull.containsPointCH(&Q) < 1) {
            createResult(Q.x, Q.y, Q.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
            return 1;
        }
        return 0;
    }
    const CVector& Vj = hull.vertices[best.vertex];
    float sq;
    const u8 w = hull.getEdgeVertPerp((u8)best.vertex, n, sq);
    if (w != SCollisionConvexHull::kNoVertex && sq > kPerpendicularSq) {
        const CVector F = hull.vertices[w] - Vj;
        float sh, sc;
        // Only the place on the hull's edge is used, so the contact sits on the edge at the point
        // nearest the capsule's segment.
        sqDistSegmentSegment(Vj, F, P0, capsule.delta, &sh, &sc);
        const CVector p = Vj + F * sh;
        createResult(p.x, p.y, p.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
        return 1;
    }
    createResult(Vj.x, Vj.y, Vj.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
    return 1;
}

int CCollisionInfo::convexHullPenetratePlane(const SCollisionConvexHull& hull, const CVector& n, float w)
{
    ProfileScope timed(gTagConvexHullPenetratePlane);
    // The plane is n * x + w = 0, so points on it project to -w: with w = -3 it lies at 3 along n.
    const float d = -w;
    // A hull whose centre is behind the plane gets no contact, as with the one-sided triangles.
    if (n * hull.centre < d)
        return 0;
    int j;
    const float depth = d - hull.computeIntervalMinVert(n.x, n.y, n.z, j);
    if (depth < 0.0f)
        return 0;
    const CVector& Vj = hull.vertices[j];
    if (depth > kDeep) {
        createResult(Vj.x, Vj.y, Vj.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
        return 1;
    }
    float s;
    const int f = hull.mostParallelFace(n, s, nullptr);
    if (s < -kParallel) {
        const u8* list = hull.faceVerts[f];
        const int count = hull.faceVertexCount(f);
        // Each corner of the flat face at or under the plane makes a contact, and they all carry
        // the hull's greatest depth rather than their own.
        for (int k = 0; k < count; k++) {
            const CVector& V = hull.vertices[list[k]];
            if (n * V <= d)
                createResult(V.x, V.y, V.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
        }
        return 1;
    }
    float sq;
    const u8 u = hull.getEdgeVertPerp((u8)j, n, sq);
    // The deepest vertex is reported in any case. The far end of its edge joins it only when that
    // edge is nearly level with the plane and the end is itself at or under it, so a hull resting
    // on an edge gets two contacts.
    createResult(Vj.x, Vj.y, Vj.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
    if (u != SCollisionConvexHull::kNoVertex && sq > kPerpendicularSq && n * hull.vertices[u] <= d) {
        const CVector& Vu = hull.vertices[u];
        createResult(Vu.x, Vu.y, Vu.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
    }
    return 1;
}
