/*
 * Decides by separating axes whether two triangles, or a triangle and a box, overlap or meet
 * during a linear motion, and builds the points where they touch. For each candidate axis both
 * shapes are reduced to an interval plus the features at its ends, and axisFind narrows a shared
 * time window in the search record, remembering the axis that was entered last. That axis names
 * the features that meet, from which the contact set functions pick a vertex, an edge crossing or
 * a clipped edge or face. The record's times and side must be set before the first axis, and its
 * shapes before the contact set is built.
 */
#include "collision/collide_contact.h"

#include <float.h>
#include <math.h>

#include <initializer_list>

#include "collision/collide_capsule.h"

namespace {

// Compared with dot products, so it scales with the axis length: on an axis of length 10 it merges
// vertices less than about 0.00078 apart. Edge cross product axes are used without normalising.
const float kConfigTol = 1.0f / 128.0f;
const float kNoTime = 1.17549435e-38f;
const float kFarTime = 3.4028235e38f;

// The three axes in the triangles' common plane: n × each edge of tri.
void inPlaneAxes(const SEdgeTri& tri, const CVector& n, CVector* axes)
{
    // Each axis lies in the plane at right angles to one edge, so it tests that edge's side. A
    // zero normal gives zero axes, which the swept tests pass as overlapping.
    for (int i = 0; i < 3; i++)
        axes[i] = n.crossProduct(tri.edge[i]);
}

// The triangle moved by d, its normal and edges recomputed.
void movedTri(SEdgeTri& out, const SEdgeTri& tri, const CVector& d)
{
    out = tri;
    out.v0 += d;
    out.v1 += d;
    out.v2 += d;
    const CVector e0 = out.v1 - out.v0, e1 = out.v2 - out.v1;
    CVector n = e0.crossProduct(e1);
    // The bound is relative to the edge lengths: the sine of the angle between the edges must
    // exceed about 0.000345. Slivers, and triangles with an edge of no length, get a zero normal
    // instead of a division by almost nothing.
    if (n.lengthSq() > FLT_EPSILON * e0.lengthSq() * e1.lengthSq())
        collide_Normalize(n);
    else
        n = CVector(0.0f, 0.0f, 0.0f);
    out.setNormal(n);
    out.computeEdges();
}

void addPoint(SCollidePointList& list, const CVector& p, const CVector& n)
{
    list.add(p, n);
}

SBaseSeg segment(const CVector& a, const CVector& b)
{
    SBaseSeg s;
    s.start = a;
    s.delta = b - a;
    return s;
}

CVector boxVertexAt(const SBaseBox& box, int k, const CVector& offset)
{
    CVector p;
    getBoxVertex(p.x, p.y, p.z, box, k);
    return p + offset;
}

}   // namespace

// Sorts the corners by their projection on the axis and classes what lies at each end. Projections
// 2, 0, 1 give the order 1, 2, 0, so vertex[0] is the lowest corner and vertex[2] the highest. The
// contact set code relies on this order to find the touching corner or edge.
void getTriConfig(SContactConfig& config, const SCollisionTri& tri, float ax, float ay, float az)
{
    const CVector a(ax, ay, az);
    const float p[3] = { a * tri.v0, a * tri.v1, a * tri.v2 };
    int o0, o1, o2;
    if (p[0] <= p[1]) {
        if (p[1] <= p[2])
            o0 = 0, o1 = 1, o2 = 2;
        else if (p[0] <= p[2])
            o0 = 0, o1 = 2, o2 = 1;
        else
            o0 = 2, o1 = 0, o2 = 1;
    } else {
        if (p[2] <= p[1])
            o0 = 2, o1 = 1, o2 = 0;
        else if (p[2] <= p[0])
            o0 = 1, o1 = 2, o2 = 0;
        else
            o0 = 1, o1 = 0, o2 = 2;
    }
    config.vertex[0] = o0;
    config.vertex[1] = o1;
    config.vertex[2] = o2;
    config.projection[0] = p[o0];
    config.projection[1] = p[o1];
    config.projection[2] = p[o2];
    const float q0 = p[o0], q1 = p[o1], q2 = p[o2];
    // Closeness is not transitive, so the outer pair decides on a face. Projections 0, 0.006 and
    // 0.012 are pairwise close to their neighbours, but 0.012 exceeds the tolerance of 0.0078,
    // which makes them a low edge and a high vertex.
    if (fabsf(q0 - q1) <= kConfigTol)
        config.type = fabsf(q0 - q2) <= kConfigTol ? SContactConfig::eTriFace : SContactConfig::eTriEdgeVertex;
    else
        config.type = fabsf(q1 - q2) <= kConfigTol ? SContactConfig::eTriVertexEdge : SContactConfig::eTriVertex;
}

// Takes the axis into the box's own frame, where the count of near-zero components tells whether a
// face, an edge or a vertex faces it. For half extents 1, 2, 3 on an unrotated box at the origin,
// the axis (0.6, 0, 0.8) gives an edge, the interval -3 to 3, low corners 0 and 2 and high corners
// 5 and 7.
void getBoxConfig(SContactConfig& config, const SBaseBox& box, float ax, float ay, float az)
{
    const CVector a(ax, ay, az);
    const float d[3] = { a * box.axis[0], a * box.axis[1], a * box.axis[2] };
    const bool small[3] = { fabsf(d[0]) < FLT_EPSILON, fabsf(d[1]) < FLT_EPSILON, fabsf(d[2]) < FLT_EPSILON };
    const float term[3] = { box.halfExtent[0] * fabsf(d[0]), box.halfExtent[1] * fabsf(d[1]),
                            box.halfExtent[2] * fabsf(d[2]) };
    // The low face fills slots 0 to 3 and the high face slots 4 to 7. Successive corner numbers
    // differ in one bit, so each list walks round the face's rim; the contact code copies them
    // into a rectangle in this order.
    auto setFace = [&](float e, std::initializer_list<int> lo, std::initializer_list<int> hi) {
        config.type = SContactConfig::eBoxFace;
        int i = 0;
        for (int v : lo)
            config.vertex[i++] = v;
        for (int v : hi)
            config.vertex[i++] = v;
        return e;
    };
    // The low edge goes in slots 0 and 1 and the high edge in 6 and 7. Slots 2 to 5 are left unset
    // and must not be read for this type.
    auto setEdge = [&](float e, int lo0, int lo1, int hi0, int hi1) {
        config.type = SContactConfig::eBoxEdge;
        config.vertex[0] = lo0;
        config.vertex[1] = lo1;
        config.vertex[6] = hi0;
        config.vertex[7] = hi1;
        return e;
    };
    float e;
    // A zero axis also lands here, with an extent of zero. Its projections all collapse to zero,
    // so axisFind sees an overlap at no speed and records nothing.
    if (small[0] && small[1]) {
        e = d[2] > 0.0f ? setFace(term[2], { 0, 1, 3, 2 }, { 6, 7, 5, 4 }) : setFace(term[2], { 6, 7, 5, 4 }, { 0, 1, 3, 2 });
    } else if (small[0] && small[2]) {
        e = d[1] > 0.0f ? setFace(term[1], { 4, 5, 1, 0 }, { 2, 3, 7, 6 }) : setFace(term[1], { 2, 3, 7, 6 }, { 4, 5, 1, 0 });
    } else if (small[1] && small[2]) {
        e = d[0] > 0.0f ? setFace(term[0], { 0, 2, 6, 4 }, { 5, 7, 3, 1 }) : setFace(term[0], { 5, 7, 3, 1 }, { 0, 2, 6, 4 });
    } else if (small[0]) {
        const float t = term[1] + term[2];
        if (d[1] > 0.0f)
            e = d[2] > 0.0f ? setEdge(t, 0, 1, 6, 7) : setEdge(t, 4, 5, 2, 3);
        else
            e = d[2] > 0.0f ? setEdge(t, 2, 3, 4, 5) : setEdge(t, 6, 7, 0, 1);
    } else if (small[1]) {
        const float t = term[0] + term[2];
        if (d[0] > 0.0f)
            e = d[2] > 0.0f ? setEdge(t, 0, 2, 5, 7) : setEdge(t, 4, 6, 1, 3);
        else
            e = d[2] > 0.0f ? setEdge(t, 1, 3, 4, 6) : setEdge(t, 5, 7, 0, 2);
    } else if (small[2]) {
        const float t = term[0] + term[1];
        if (d[0] > 0.0f)
            e = d[1] > 0.0f ? setEdge(t, 0, 4, 3, 7) : setEdge(t, 2, 6, 1, 5);
        else
            e = d[1] > 0.0f ? setEdge(t, 1, 5, 2, 6) : setEdge(t, 3, 7, 0, 4);
    } else {
        config.type = SContactConfig::eBoxVertex;
        // Bit k of a corner number is set on the plus side of box axis k, so a bit is set here
        // where the axis points the other way. Components with signs +, -, + give 2 as the lowest
        // corner and the opposite one, 7 - 2 = 5, as the highest.
        const int m = (d[0] > 0.0f ? 0 : 1) + (d[1] > 0.0f ? 0 : 2) + (d[2] > 0.0f ? 0 : 4);
        config.vertex[0] = m;
        config.vertex[7] = 7 - m;
        e = term[0] + term[1] + term[2];
    }
    const float mid = a * box.centre;
    config.projection[0] = mid - e;
    // Filler for a box: axisFind reads slots 0 and 2.
    config.projection[1] = kNoTime;
    config.projection[2] = mid + e;
}

// The per-axis rule shared by axisFind and axisTest; entered says whether
// this axis raised tFirst.
static int sweptAxisStep(float& tFirst, float& tLast, float speed, float minA, float maxA, float minB, float maxB,
                         float tMax, bool& entered)
{
    // speed is that of B relative to A along the axis. Intervals and speed carry the same axis
    // scale, so the times come out right for axes of any nonzero length.
    entered = false;
    // Strict comparisons make intervals that just touch count as overlapping. For A at 0 to 1, B
    // at 3 to 4 and speed -2, the other branch gives an entry at (1 - 3) / -2 = 1 and an exit at
    // (0 - 4) / -2 = 2.
    if (maxB < minA) {
        if (speed <= 0.0f)
            return 0;
        const float tEnter = (minA - maxB) / speed;
        // The shapes can meet no sooner than the latest entry over the axes. On a tie the axis
        // tried first keeps its claim, so the order of the candidates influences which features
        // form the contact.
        if (tEnter > tFirst) {
            tFirst = tEnter;
            entered = true;
        }
        if (tFirst > tMax)
            return 0;
        // The earliest exit over all axes bounds the contact: an earlier
        // axis's smaller exit stays.
        const float tExit = (maxA - minB) / speed;
        if (tExit < tMax && tExit < tLast)
            tLast = tExit;
    } else if (maxA < minB) {
        if (speed >= 0.0f)
            return 0;
        const float tEnter = (maxA - minB) / speed;
        if (tEnter > tFirst) {
            tFirst = tEnter;
            entered = true;
        }
        if (tFirst > tMax)
            return 0;
        const float tExit = (minA - maxB) / speed;
        if (tExit < tMax && tExit < tLast)
            tLast = tExit;
    } else {
        float tExit;
        if (speed > 0.0f)
            tExit = (maxA - minB) / speed;
        else if (speed < 0.0f)
            tExit = (minA - maxB) / speed;
        else
            return 1;
        // Here the exit is not compared with tMax, so shapes that overlap on this axis from the
        // start can report a tLast beyond the end of the motion.
        if (tExit < tLast)
            tLast = tExit;
    }
    return tFirst <= tLast;
}

// Returns 0 as soon as this axis rules out a meeting. The configurations are kept just when this
// axis becomes the latest entry, so at the end the record describes the axis on which the gap
// closed last.
int axisFind(SPrimPrimAS& search, float vx, float vy, float vz, float ax, float ay, float az,
             const SContactConfig& configA, const SContactConfig& configB, float tMax)
{
    const float speed = ax * vx + ay * vy + az * vz;
    const float minA = configA.projection[0], maxA = configA.projection[2];
    const float minB = configB.projection[0], maxB = configB.projection[2];
    bool entered;
    const int result = sweptAxisStep(search.tFirst, search.tLast, speed, minA, maxA, minB, maxB, tMax, entered);
    if (entered) {
        // An entry implies that the intervals were apart, so this one comparison settles the side:
        // 0 with B below A on the axis, 1 with B above. If no axis is entered, the caller's
        // initial 2 remains and means overlap from the start.
        search.side = maxB < minA ? 0 : 1;
        search.configA = configA;
        search.configB = configB;
        search.axis[0] = ax;
        search.axis[1] = ay;
        search.axis[2] = az;
    }
    return result;
}

int axisTest(float& tFirst, float& tLast, float ax, float ay, float az, float vx, float vy, float vz, float minA,
             float maxA, float minB, float maxB, float tMax)
{
    bool entered;
    return sweptAxisStep(tFirst, tLast, ax * vx + ay * vy + az * vz, minA, maxA, minB, maxB, tMax, entered);
}

int isAxisSeperatingTriTri(float ax, float ay, float az, const SCollisionTri& a, const SCollisionTri& b)
{
    // A vanishing cross product, as from parallel edges, projects both triangles to about zero,
    // and the touching rule below would take that for a separation.
    if (ax * ax + ay * ay + az * az <= FLT_EPSILON)
        return 0;
    float minA, maxA, minB, maxB;
    projectTri(a, ax, ay, az, minA, maxA);
    projectTri(b, ax, ay, az, minB, maxB);
    // Touching counts as separated here, unlike in the swept tests.
    return minA >= maxB || minB >= maxA;
}

// Tests the triangles where they stand and returns 1 for overlap. The thresholds on the normals
// are absolute, so they suppose unit normals.
int testTriTri(const SEdgeTri& a, const SEdgeTri& b)
{
    const CVector nA = a.normal(), nB = b.normal();
    // Triangles in one plane touch along their normals whatever their
    // overlap; only the in-plane axes can tell them apart.
    const bool parallel = nA.crossProduct(nB).lengthSq() <= FLT_EPSILON;
    const bool coplanar = parallel && fabsf(nA * (b.v0 - a.v0)) <= FLT_EPSILON;
    if (!coplanar &&
        (isAxisSeperatingTriTri(nA.x, nA.y, nA.z, a, b) || isAxisSeperatingTriTri(nB.x, nB.y, nB.z, a, b)))
        return 0;
    // Between parallel planes the edge cross products all run along the shared normal and cannot
    // tell the triangles apart sideways, hence the in-plane axes further down.
    if (!parallel) {
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 3; i++) {
                const CVector axis = a.edge[i].crossProduct(b.edge[j]);
                if (isAxisSeperatingTriTri(axis.x, axis.y, axis.z, a, b))
                    return 0;
            }
        return 1;
    }
    CVector axes[6];
    inPlaneAxes(a, nA, axes);
    inPlaneAxes(b, nB, axes + 3);
    for (const CVector& axis : axes)
        if (isAxisSeperatingTriTri(axis.x, axis.y, axis.z, a, b))
            return 0;
    return 1;
}

// The candidate axes of two triangles in the swept tests' order; the count.
static int triTriSweptAxes(const SEdgeTri& a, const SEdgeTri& b, CVector* axes)
{
    const CVector nA = a.normal(), nB = b.normal();
    int count = 0;
    axes[count++] = nA;
    // At most 11 axes are written: two normals and nine edge products, or one normal and six
    // in-plane axes. The callers' arrays are sized for that. A zero normal makes both sides 0 and
    // takes this branch, so a degenerate triangle is still tested with its edges.
    if (nA.crossProduct(nB).lengthSq() >= FLT_EPSILON * nA.lengthSq() * nB.lengthSq()) {
        axes[count++] = nB;
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 3; i++)
                axes[count++] = a.edge[i].crossProduct(b.edge[j]);
    } else {
        inPlaneAxes(a, nA, axes + count);
        inPlaneAxes(b, nB, axes + count + 3);
        count += 6;
    }
    return count;
}

int testTriTri(const SEdgeTri& a, const SEdgeTri& b, const float* motion, float tMax, float* tFirstOut,
               float* tLastOut)
{
    // motion belongs to a, while the axis step wants the speed of b relative to a, hence the minus
    // sign.
    const CVector v(-motion[0], -motion[1], -motion[2]);
    float tFirst = 0.0f, tLast = kFarTime;
    CVector axes[11];
    const int count = triTriSweptAxes(a, b, axes);
    for (int i = 0; i < count; i++) {
        const CVector& ax = axes[i];
        float minA, maxA, minB, maxB;
        projectTri(a, ax.x, ax.y, ax.z, minA, maxA);
        projectTri(b, ax.x, ax.y, ax.z, minB, maxB);
        if (!axisTest(tFirst, tLast, ax.x, ax.y, ax.z, v.x, v.y, v.z, minA, maxA, minB, maxB, tMax))
            return 0;
    }
    // The times are written on a hit alone; after a return of 0 the caller's variables are
    // unchanged.
    if (tFirstOut)
        *tFirstOut = tFirst;
    if (tLastOut)
        *tLastOut = tLast;
    return 1;
}

// Runs the same axes as the swept testTriTri but keeps the features of the last entry, then builds
// the contact points at the time of first touch. Triangles that overlap from the start report a
// tFirst of 0.
int intersectTriTri(const SEdgeTri& a, const SEdgeTri& b, const float* motion, float tMax, SCollidePointList& list,
                    float* tFirstOut, float* tLastOut)
{
    const CVector v(-motion[0], -motion[1], -motion[2]);
    STriTriAS search;
    search.side = 2;
    search.tFirst = 0.0f;
    search.tLast = kFarTime;
    search.axis[0] = search.axis[1] = search.axis[2] = 0.0f;
    CVector axes[11];
    const int count = triTriSweptAxes(a, b, axes);
    for (int i = 0; i < count; i++) {
        const CVector& ax = axes[i];
        SContactConfig ca, cb;
        getTriConfig(ca, a, ax.x, ax.y, ax.z);
        getTriConfig(cb, b, ax.x, ax.y, ax.z);
        if (!axisFind(search, v.x, v.y, v.z, ax.x, ax.y, ax.z, ca, cb, tMax))
            return 0;
    }
    SEdgeTri moved;
    // The corner numbers in the recorded configuration stay valid because the copy keeps the order
    // of the corners. b does not move, so the points come out where the two really touch.
    movedTri(moved, a, CVector(motion[0], motion[1], motion[2]) * search.tFirst);
    search.shapeA = &moved;
    search.shapeB = &b;
    findTriTriContactSet(list, search, motion);
    if (tFirstOut)
        *tFirstOut = search.tFirst;
    if (tLastOut)
        *tLastOut = search.tLast;
    return 1;
}

// Turns the recorded axis into points by the simplest feature that meets: a vertex first, then two
// edges, an edge against a face, and two faces last. Points taken from A carry B's normal, and
// points taken from B carry A's normal reversed.
void findTriTriContactSet(SCollidePointList& list, STriTriAS& search, const float*)
{
    const SEdgeTri& A = *search.shapeA;
    const SEdgeTri& B = *search.shapeB;
    const SContactConfig& cA = search.configA;
    const SContactConfig& cB = search.configB;
    const int* vA = cA.vertex;
    const int* vB = cB.vertex;
    const CVector nA = A.normal(), nB = B.normal();
    const int tA = cA.type, tB = cB.type;
    list.count = 0;
    if (search.side == 2) {
        contactTriTri(list, A, B);
        return;
    }
    const bool upper = search.side == 1;
    // The features that meet: A's upper one and B's lower one on side 1,
    // A's lower one and B's upper one on side 0.
    const bool aVertex = upper ? (tA == 3 || tA == 5) : (tA == 4 || tA == 5);
    const bool bVertex = upper ? (tB == 4 || tB == 5) : (tB == 3 || tB == 5);
    const bool aEdge = upper ? tA == 4 : tA == 3;
    const bool bEdge = upper ? tB == 3 : tB == 4;
    const int aVert = upper ? vA[2] : vA[0];
    const int bVert = upper ? vB[0] : vB[2];
    const int a0 = upper ? vA[1] : vA[0], a1 = upper ? vA[2] : vA[1];
    const int b0 = upper ? vB[0] : vB[1], b1 = upper ? vB[1] : vB[2];
    // If both triangles offer a vertex, the one lower on the axis supplies the point: A on side 1,
    // B on side 0.
    if (upper) {
        if (aVertex) {
            addPoint(list, A.vertex(aVert), nB);
            return;
        }
        if (bVertex) {
            addPoint(list, B.vertex(bVert), -nA);
            return;
        }
    } else {
        if (bVertex) {
            addPoint(list, B.vertex(bVert), -nA);
            return;
        }
        if (aVertex) {
            addPoint(list, A.vertex(aVert), nB);
            return;
        }
    }
    if (aEdge && bEdge) {
        contactSgSg(list, segment(A.vertex(a0), A.vertex(a1)), segment(B.vertex(b0), B.vertex(b1)));
        return;
    }
    // With vertices and the edge pair dealt with, an edge here faces a whole triangle, so its two
    // ends are clipped to that triangle.
    if (upper ? aEdge : bEdge) {
        if (upper) {
            addPoint(list, A.vertex(a0), nB);
            addPoint(list, A.vertex(a1), nB);
            clipTri(list, B);
        } else {
            addPoint(list, B.vertex(b0), -nA);
            addPoint(list, B.vertex(b1), -nA);
            clipTri(list, A);
        }
        return;
    }
    if (upper ? bEdge : aEdge) {
        if (upper) {
            addPoint(list, B.vertex(b0), -nA);
            addPoint(list, B.vertex(b1), -nA);
            clipTri(list, A);
        } else {
            addPoint(list, A.vertex(a0), nB);
            addPoint(list, A.vertex(a1), nB);
            clipTri(list, B);
        }
        return;
    }
    // Two faces meet: B's corners are clipped against A.
    for (int i = 0; i < 3; i++)
        addPoint(list, B.vertex(i), nB);
    clipTri(list, A);
}

// The triangle stands still and the box moves. Returns 0 for a miss, 1 with the contact list
// filled, and 2 if no axis showed a gap to close; in that last case the times are written but the
// list is untouched.
int intersectTriBox(const SEdgeTri& tri, const SBaseBox& box, const float* motion, float tMax,
                    SCollidePointList& list, float* tFirstOut, float* tLastOut)
{
    const CVector v(motion[0], motion[1], motion[2]);
    SBoxTriAS search;
    search.side = 2;
    // Slightly above zero rather than zero: a box that just touches on some axis and moves away
    // has an exit time of 0 there, which falls before this start and counts as a miss.
    search.tFirst = kNoTime;
    search.tLast = kFarTime;
    search.axis[0] = search.axis[1] = search.axis[2] = 0.0f;
    if (tFirstOut)
        *tFirstOut = kNoTime;
    const CVector n = tri.normal();
    CVector axes[16];
    int count = 0;
    axes[count++] = n;
    for (int k = 0; k < 3; k++)
        axes[count++] = box.axis[k];
    bool parallel = false;
    for (int k = 0; k < 3 && !parallel; k++) {
        const float c = box.axis[k] * n;
        // Squaring the cosine accepts a normal along either direction of the box axis. With a box
        // face parallel to the triangle, three in-plane axes replace the nine edge products.
        parallel = fabsf(1.0f - c * c) < FLT_EPSILON;
    }
    if (parallel) {
        inPlaneAxes(tri, n, axes + count);
        count += 3;
    } else {
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < 3; i++)
                axes[count++] = tri.edge[i].crossProduct(box.axis[k]);
    }
    // These axes are at right angles to the motion, so the speed along them is zero up to
    // rounding. A gap there cannot close, which rejects boxes that pass beside the triangle. They
    // bring the total to 16 at most, the size of the array.
    for (int k = 0; k < 3; k++)
        axes[count++] = v.crossProduct(box.axis[k]);
    for (int i = 0; i < count; i++) {
        const CVector& ax = axes[i];
        SContactConfig ct, cb;
        getTriConfig(ct, tri, ax.x, ax.y, ax.z);
        getBoxConfig(cb, box, ax.x, ax.y, ax.z);
        if (!axisFind(search, v.x, v.y, v.z, ax.x, ax.y, ax.z, ct, cb, tMax))
            return 0;
    }
    if (tFirstOut)
        *tFirstOut = search.tFirst;
    if (tLastOut)
        *tLastOut = search.tLast;
    if (search.tFirst < 0.0f || search.side == 2)
        return 2;
    search.shapeA = &tri;
    search.shapeB = &box;
    findBoxTriContactSet(list, search, motion);
    return 1;
}

void findBoxTriContactSet(SCollidePointList& list, SBoxTriAS& search, const float* motion)
{
    const SEdgeTri& tri = *search.shapeA;
    const SBaseBox& box = *search.shapeB;
    // The box is placed at its time of first touch; the triangle's corners are used as they are.
    const CVector offset = CVector(motion[0], motion[1], motion[2]) * search.tFirst;
    const int* vA = search.configA.vertex;
    const int* vB = search.configB.vertex;
    const int tT = search.configA.type, tB = search.configB.type;
    const bool upper = search.side == 1;
    const CVector zero(0.0f, 0.0f, 0.0f);
    list.count = 0;
    auto boxFace = [&](int first) {
        SBaseRect rect;
        for (int i = 0; i < 4; i++)
            rect.corner[i] = boxVertexAt(box, vB[first + i], offset);
        return rect;
    };
    const int boxVertex = upper ? vB[0] : vB[7];
    const int boxEdge0 = upper ? vB[0] : vB[6], boxEdge1 = upper ? vB[1] : vB[7];
    const int triEdge0 = upper ? vA[1] : vA[0], triEdge1 = upper ? vA[2] : vA[1];
    const bool triVertex = upper ? (tT == 3 || tT == 5) : (tT == 4 || tT == 5);
    const bool triEdge = upper ? tT == 4 : tT == 3;
    // The cases run from the simplest feature to the largest. Points get a zero normal for now,
    // since one common normal is filled in at the end.
    if (triVertex) {
        addPoint(list, tri.vertex(upper ? vA[2] : vA[0]), zero);
    } else if (tB == SContactConfig::eBoxVertex) {
        addPoint(list, boxVertexAt(box, boxVertex, offset), zero);
    } else if (triEdge && tB == SContactConfig::eBoxEdge) {
        contactSgSg(list, segment(boxVertexAt(box, boxEdge0, offset), boxVertexAt(box, boxEdge1, offset)),
                    segment(tri.vertex(triEdge0), tri.vertex(triEdge1)));
    } else if (triEdge) {
        addPoint(list, tri.vertex(triEdge0), zero);
        addPoint(list, tri.vertex(triEdge1), zero);
        // Slot 0 starts the box's low face and slot 4 its high one; the face turned towards the
        // triangle does the clipping.
        clipRect(list, boxFace(upper ? 0 : 4));
    } else if (tB == SContactConfig::eBoxEdge) {
        addPoint(list, boxVertexAt(box, boxEdge0, offset), zero);
        addPoint(list, boxVertexAt(box, boxEdge1, offset), zero);
        clipTri(list, tri);
    } else {
        for (int i = 0; i < 3; i++)
            addPoint(list, tri.vertex(i), zero);
        clipRect(list, boxFace(upper ? 0 : 4));
    }
    if (list.count == 0)
        return;
    CVector N(search.axis[0], search.axis[1], search.axis[2]);
    collide_Normalize(N);
    // The shared normal is made to point from the triangle towards the box. The box's starting
    // centre serves for this because the box began clear of the triangle on this axis: with a
    // contact at height 0, the centre at 5 and N pointing down, the product is 5 and N is flipped
    // to point up.
    if ((list.point[0] - box.centre) * N > 0.0f)
        N = -N;
    for (int i = 0; i < list.count; i++)
        list.normal[i] = N;
}
