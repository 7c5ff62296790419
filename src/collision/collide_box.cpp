// An oriented box against triangles: the penetration test with its contact
// builders, the whole-list loop and the sweep.
#include <float.h>
#include <math.h>

#include <initializer_list>

#include "collision/collide_contact.h"
#include "collision/collision_info.h"
#include "core/memory/profile.h"
#include "physics/core/collision_std.h"

static ProfileTag gTagBoxPenetrateTriangle("CCoInfo_boxPenetrateTriangle_main");
static ProfileTag gTagBoxSweepTriangle("CCoInfo_boxSweepTriangle_main");
static ProfileTag gTagBoxPenetrateTriList("CCoInfo_intersectTriListNoTrivial_BoxPhys");

namespace {

enum EBoxBestAxis {
    eBoxBestTriNormal,
    eBoxBestBoxAxis,
    eBoxBestEdgePair,
};

// Minus one when the box axis leans along dir, plus one otherwise: the sign
// that takes a point of the box towards -dir.
float boxSignAgainst(const CVector& axis, const CVector& dir)
{
    return axis * dir < 0.0f ? 1.0f : -1.0f;
}

// The box's corner deepest towards -dir, over the axes other than skip
// (-1: all three).
CVector boxDeepestPoint(const SCollisionBox& box, const CVector& dir, int skip)
{
    // With an axis skipped, the result is the middle of a box edge along that axis. For half
    // extents 1, 2, 3 about the origin, world axes and dir (0, 1, 0), no skip gives (-1, -2, -3)
    // and skip 0 gives (0, -2, -3).
    CVector p = box.centre;
    for (int m = 0; m < 3; m++)
        if (m != skip)
            p += box.axis[m] * (boxSignAgainst(box.axis[m], dir) * box.halfExtent[m]);
    return p;
}

// The four corners of face f in the order the face builders list them.
void boxFaceCorners(const SCollisionBox& box, int f, CVector* corners)
{
    // Faces 2k and 2k + 1 are the minus and plus sides of axis k, so face 5 is the plus side of
    // axis 2. Neighbouring corners differ in one sign only, which keeps the list a closed outline
    // for clipping.
    const int k = f / 2, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    const CVector face = box.centre + box.axis[k] * ((f & 1) ? box.halfExtent[k] : -box.halfExtent[k]);
    const CVector g = box.axis[k1] * box.halfExtent[k1], h = box.axis[k2] * box.halfExtent[k2];
    corners[0] = face + g + h;
    corners[1] = face - g + h;
    corners[2] = face - g - h;
    corners[3] = face + g - h;
}

}   // namespace

// Clips the box face to the triangle and makes a contact for each kept point behind the plane. The
// answer is 1 once clipping leaves a point, even if none becomes a contact, and the caller then
// tries no other feature.
int SCollisionInfoPhys::boxClipFaceReportResults(const SCollisionBox& box, int f, const SCollisionTri& tri,
                                                 const CVector&, float maxDepth)
{
    SCollidePointListValid list;
    list.count = 4;
    list.rejectMask = 0;
    boxFaceCorners(box, f, list.point);
    for (int i = 0; i < 4; i++)
        list.normal[i] = tri.normal();
    SEdgeTri edgeTri;
    edgeTri.setup(tri);
    clipTriValid(list, edgeTri);
    if (list.count == 0)
        return 0;
    const CVector n = tri.normal();
    // A point that a disabled edge cut still counts when it lies on an
    // enabled corner.
    for (int j = 0; j < list.count; j++) {
        for (int i = 0; i < 3; i++) {
            if (!(tri.flags >> (3 + i) & 1))
                continue;
            // Taking out the part along n leaves the sideways offset from the corner, so a point
            // deep below it still matches; the squared limit means within 0.01.
            const CVector w = list.point[j] - tri.vertex(i);
            if ((w - n * (w * n)).lengthSq() < 1e-4f) {
                list.rejectMask &= ~(1u << j);
                break;
            }
        }
    }
    for (int j = 0; j < list.count; j++) {
        if (list.rejectMask >> j & 1)
            continue;
        const CVector& p = list.point[j];
        // Positive behind the plane: with n up and v0 at height 0, a point at -0.2 gives 0.2,
        // which a maxDepth of 0.15 cuts to 0.15.
        const float depth = n * (tri.v0 - p);
        if (depth > 0.0f)
            createResult(p.x, p.y, p.z, n.x, n.y, n.z, fminf(depth, maxDepth), &tri, 0.0f, 0.0f, nullptr);
    }
    return 1;
}

// Runs a separating axis test over the triangle's normal, the box's axes and the edge cross
// products, where a single gap means no hit. The axis of least overlap gives N, pointing from the
// triangle towards the box, and best, the depth; contacts are then built from the features that
// face each other along N.
int SCollisionInfoPhys::boxPenetrateTriangle(const SCollisionBox& box, const SCollisionTri& tri)
{
    ProfileScope scope(gTagBoxPenetrateTriangle);
    const CVector& c = box.centre;
    const CVector n = tri.normal();
    const float plane = n * tri.v0;

    // The triangle's normal: the centre in front, the box reaching behind.
    if (n * c < plane)
        return 0;
    float lowest;
    projectBoxMin(box, n, lowest);
    if (lowest > plane)
        return 0;
    int kind = eBoxBestTriNormal;
    float best = plane - lowest;
    CVector N = n;
    int bestEdge = 0, bestAxis = 0;
    bool bestEdgeEnabled = true;

    // The box's axes; one is taken only when a triangle corner near the
    // deepest reaches into the box, and with the triangle's normal when no
    // such corner may make contacts.
    for (int k = 0; k < 3; k++) {
        const float e = box.halfExtent[k];
        float r[3];
        for (int i = 0; i < 3; i++)
            r[i] = (tri.vertex(i) - c) * box.axis[k];
        const float tmin = fminf(r[0], fminf(r[1], r[2])), tmax = fmaxf(r[0], fmaxf(r[1], r[2]));
        // Overlap measured from either side: with e = 1 and corners at 0.8, 2 and 3, dPlus is 0.2
        // and dMinus 4, so the triangle is on the plus side and the box is pushed towards minus.
        const float dPlus = e - tmin, dMinus = e + tmax;
        const float depth = fminf(dPlus, dMinus);
        if (depth < 0.0f)
            return 0;
        if (depth >= best)
            continue;
        bool counted = false, enabled = false;
        for (int i = 0; i < 3 && !enabled; i++) {
            // How far this corner lies behind the deepest one along the axis: with those numbers
            // the corner at 0.8 has gap 0 and the one at 2 has 1.2.
            const float gap = dMinus >= dPlus ? depth - (e - r[i]) : depth - (e + r[i]);
            if (gap < 0.01f && box.containsPoint(tri.vertex(i)) != 1) {
                counted = true;
                enabled = (tri.flags >> (3 + i) & 1) != 0;
            }
        }
        if (!counted)
            continue;
        kind = eBoxBestBoxAxis;
        best = depth;
        bestAxis = k;
        // Only the direction falls back to n here; the kind and depth stay those of the box axis.
        N = !enabled ? n : dMinus < dPlus ? box.axis[k] : -box.axis[k];
    }

    // The triangle's edges crossed with the box's axes, in the box's frame.
    CVector local[3];
    for (int i = 0; i < 3; i++) {
        const CVector w = tri.vertex(i) - c;
        local[i] = CVector(w * box.axis[0], w * box.axis[1], w * box.axis[2]);
    }
    bool negativeSense = false;
    for (int j = 0; j < 3; j++) {
        const CVector e = local[(j + 1) % 3] - local[j];
        if (e.lengthSq() < 1e-4f)
            continue;
        for (int k = 0; k < 3; k++) {
            const CVector a = k == 0 ? CVector(0.0f, -e.z, e.y) : k == 1 ? CVector(e.z, 0.0f, -e.x)
                                                                         : CVector(-e.y, e.x, 0.0f);
            // The axis is perpendicular to edge j, so both its ends project to p; with q for the
            // opposite corner the whole triangle is covered.
            const float p = a * local[j], q = a * local[(j + 2) % 3];
            const float radius = box.halfExtent[0] * fabsf(a.x) + box.halfExtent[1] * fabsf(a.y) +
                                 box.halfExtent[2] * fabsf(a.z);
            const float dPlus = radius - fminf(p, q), dMinus = radius + fmaxf(p, q);
            const float depth = fminf(dPlus, dMinus);
            if (depth < 0.0f)
                return 0;
            const float len2 = a.lengthSq();
            if (len2 <= 1.4210855e-14f)
                continue;
            const float len = sqrtf(len2);
            if (depth >= best * len)
                continue;
            // The edge, not the opposite corner, must be what limits the overlap. With p = 3, q =
            // 5, radius 4 and len 2, dPlus is 1 and dMinus 9, so best becomes 0.5, if that is less
            // than before, and N will run against the axis.
            if (dPlus < dMinus && p < q) {
                negativeSense = true;
                best = dPlus / len;
            } else if (dPlus >= dMinus && p > q) {
                negativeSense = false;
                best = dMinus / len;
            } else {
                continue;
            }
            kind = eBoxBestEdgePair;
            bestEdge = j;
            bestAxis = k;
            bestEdgeEnabled = (tri.flags >> j & 1) != 0;
        }
    }
    const CVector edge = tri.vertex((bestEdge + 1) % 3) - tri.vertex(bestEdge);
    if (kind == eBoxBestEdgePair) {
        if (!bestEdgeEnabled) {
            N = n;
        } else {
            N = negativeSense ? edge.crossProduct(box.axis[bestAxis]) : box.axis[bestAxis].crossProduct(edge);
            N.normalize();
        }
    }

    // The contacts, from the feature of the box that lies on the triangle.
    float s;
    CVector faceNormal;
    const int f = box.mostParallelFace(N, s, &faceNormal);
    const float cN = n * N, cF = n * faceNormal;
    // Contacts come from the box's features while N is within about 6 degrees of the triangle's
    // normal; a larger tilt leads to the triangle's edges and corners instead.
    bool boxFeature = kind != eBoxBestTriNormal && cN <= 0.995f;
    if (!boxFeature) {
        if (cF < -0.995f && s < -0.995f && boxClipFaceReportResults(box, f, tri, N, best))
            return 1;
        boxFeature = cN <= -s;
    }
    if (!boxFeature) {
        // The box axis most nearly square to N marks an edge lying almost flat on the triangle,
        // below 0.1 or about 6 degrees; its two ends go to the edge clip.
        int kEdge = 0;
        float least = 2.0f;
        for (int k = 0; k < 3; k++) {
            const float v = fabsf(box.axis[k] * N);
            if (v < least) {
                least = v;
                kEdge = k;
            }
        }
        if (least < 0.1f) {
            const CVector p = boxDeepestPoint(box, N, kEdge);
            const CVector half = box.axis[kEdge] * box.halfExtent[kEdge];
            if (chClipEdgeReportResults(p - half, p + half, tri, N, best))
                return 1;
        }
        // A box axis or edge pair stays with the box's features only where N practically equals n,
        // as after the fallback for disabled corners and edges; the margin below 1 absorbs
        // rounding.
        boxFeature = kind != eBoxBestTriNormal && cN <= 0.9999995f;
    }
    if (!boxFeature) {
        // The deepest corner over the triangle: one contact there.
        const CVector w = boxDeepestPoint(box, N, -1);
        if (tri.containsPoint(w + N * (plane - N * w))) {
            createResult(w.x, w.y, w.z, N.x, N.y, N.z, best, &tri, 0.0f, 0.0f, nullptr);
            return 1;
        }
        // Else the deepest point of the faces turned towards the triangle
        // that lies over it.
        SEdgeTri edgeTri;
        edgeTri.setup(tri);
        bool found = false;
        CVector deepest;
        float deepestHeight = FLT_MAX;
        for (int k = 0; k < 3; k++) {
            const float lean = box.axis[k] * N;
            if (fabsf(lean) < 0.001f)
                continue;
            SCollidePointList list;
            list.count = 4;
            // The face whose outward normal runs against N is taken: an axis leaning along N gives
            // its minus face.
            boxFaceCorners(box, lean > 0.0f ? 2 * k : 2 * k + 1, list.point);
            for (int i = 0; i < 4; i++)
                list.normal[i] = N;
            clipTri(list, edgeTri);
            for (int i = 0; i < list.count; i++) {
                const float h = N * list.point[i];
                if (h < deepestHeight) {
                    deepestHeight = h;
                    deepest = list.point[i];
                    found = true;
                }
            }
        }
        if (!found)
            return 0;
        const float depth = plane - deepestHeight;
        if (depth < 0.0f)
            return 0;
        createResult(deepest.x, deepest.y, deepest.z, N.x, N.y, N.z, fminf(depth, best), &tri, 0.0f, 0.0f, nullptr);
        return 1;
    }

    // A triangle edge flat on a box face: its part inside the box.
    if (kind == eBoxBestBoxAxis || s < -0.995f) {
        int jFlat = -1;
        float least = 2.0f;
        for (int j = 0; j < 3; j++) {
            const CVector ej = tri.vertex((j + 1) % 3) - tri.vertex(j);
            const float len2 = ej.lengthSq();
            if (len2 < 1e-4f)
                continue;
            const float v = fabsf(ej * N) / sqrtf(len2);
            if (v < least) {
                least = v;
                jFlat = j;
            }
        }
        if (jFlat >= 0 && least < 0.1f) {
            CVector a = tri.vertex(jFlat), b = tri.vertex((jFlat + 1) % 3);
            // Both ends must stand further along N, towards the box, than the third corner, or the
            // edge is not the leading part of the triangle.
            if (fminf(N * a, N * b) > N * tri.vertex((jFlat + 2) % 3)) {
                float rotation[12];
                for (int row = 0; row < 3; row++) {
                    for (int col = 0; col < 3; col++)
                        rotation[4 * row + col] = (&box.axis[col].x)[row];
                    rotation[4 * row + 3] = 0.0f;
                }
                const CVector half(box.halfExtent[0], box.halfExtent[1], box.halfExtent[2]);
                if (clipSegToBox(a, b, c, rotation, half)) {
                    const float faceHalf = box.halfExtent[f / 2];
                    for (const CVector& p : { a, b }) {
                        // Depth below the box face: a face 2 from the centre and a point 1.7 out
                        // give 0.3. Points just outside are held at 0.
                        const float depth = fmaxf(0.0f, faceHalf - faceNormal * (p - c));
                        createResult(p.x, p.y, p.z, N.x, N.y, N.z, depth, &tri, 0.0f, 0.0f, nullptr);
                    }
                    return 1;
                }
            }
        }
    }
    if (kind == eBoxBestBoxAxis) {
        // The triangle's corner reaching furthest into the box.
        const float p0 = N * tri.v0, p1 = N * tri.v1, p2 = N * tri.v2;
        // N points towards the box, so the largest projection is the deepest corner; on a tie the
        // later corner is taken.
        const CVector& v = p0 > p1 ? (p0 > p2 ? tri.v0 : tri.v2) : (p1 > p2 ? tri.v1 : tri.v2);
        createResult(v.x, v.y, v.z, N.x, N.y, N.z, best, &tri, 0.0f, 0.0f, nullptr);
        return 1;
    }
    if (kind == eBoxBestEdgePair) {
        const CVector& u = box.axis[bestAxis];
        const float e = box.halfExtent[bestAxis];
        // The deepest point here is the middle of the box edge, so half a length back gives its
        // start.
        const CVector start = boxDeepestPoint(box, N, bestAxis) - u * e;
        return chEdgeEdge(start, u * (2.0f * e), tri.vertex(bestEdge), edge, N, best, tri);
    }
    return 0;
}

int CCollisionInfo::boxPenetrateTriList(const SCollisionBox& box, const SCollisionTri* tris, int count)
{
    ProfileScope scope(gTagBoxPenetrateTriList);
    int result = 0;
    for (int i = 0; i < count; i++) {
        context.testTriIndex = i;
        if (boxPenetrateTriangle(box, tris[i])) {
            result = 1;
            // Without this switch the whole list is tested, and one hit is enough for the result;
            // an empty list gives 0.
            if (stopAtFirstHit)
                return 1;
        }
    }
    return result;
}

// Moves the box by delta, which must be set beforehand, with times as fractions of it. A start
// contact is handed to the static test, which may still answer 0, for instance with the box's
// centre behind the plane.
int CCollisionInfo::boxSweepTriangle(const SCollisionBox& box, const SCollisionTri& tri)
{
    ProfileScope scope(gTagBoxSweepTriangle);
    SEdgeTri edgeTri;
    edgeTri.setup(tri);
    SCollidePointList list;
    list.count = 0;
    float tFirst = 0.0f, tLast = 0.0f;
    const int r = intersectTriBox(edgeTri, box, &delta.x, 1.0f, list, &tFirst, &tLast);
    if (r == 0)
        return 0;
    // Touching at the start: the contacts where the box stands.
    if (r == 2 || fabsf(tFirst) < FLT_EPSILON)
        return boxPenetrateTriangle(box, tri);
    // Each contact as deep as the rest of the motion drives the box in.
    const CVector rest = delta * (1.0f - tFirst);
    for (int i = 0; i < list.count; i++) {
        const CVector& p = list.point[i];
        const CVector& N = list.normal[i];
        // With delta (0, -2, 0) and tFirst 0.25, 1.5 of the fall remains, so N (0, 1, 0) gives
        // depth 1.5. A negative depth means the motion leaves the surface, and no contact is made.
        const float depth = -(rest * N);
        if (depth >= 0.0f)
            createResult(p.x, p.y, p.z, N.x, N.y, N.z, depth, &tri, tFirst, tLast, nullptr);
    }
    return 1;
}
