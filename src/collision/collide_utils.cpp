// Projections, the line-cylinder clip and the polygon clippers.
#include "collision/collide_utils.h"

#include <float.h>
#include <math.h>

// ---- Working records -------------------------------------------------------------------------------

void SSpaceTri::setup(const SCollisionTri& tri)
{
    // The base set-up must run first, since normal(), edge[] and vertex() below read the copied
    // triangle.
    SEdgeTri::setup(tri);
    const CVector n = normal();
    for (int i = 0; i < 3; i++) {
        // With the vertices counter-clockwise about n this points inwards: n (0,0,1) and edge
        // (1,0,0) give (0,1,0), the side the third vertex is on.
        CVector wall = n.crossProduct(edge[i]);
        // Unit length makes normal · p - offset a true distance from the wall.
        collide_Normalize(wall);
        edgePlane[i].normal = wall;
        edgePlane[i].offset = wall * vertex(i);
    }
}

// ---- Projections ------------------------------------------------------------------------------------

void projectTri(const SCollisionTri& tri, float ax, float ay, float az, float& min, float& max)
{
    const CVector a(ax, ay, az);
    // Both ends start at a real vertex, so min <= max holds from here on and one vertex can never
    // have to move both.
    min = max = a * tri.v0;
    for (int k = 1; k < 3; k++) {
        const float s = a * tri.vertex(k);
        if (s < min)
            min = s;
        else if (s > max)
            max = s;
    }
}

// Half the projected length plus the radius scaled by the part of the axis that lies across the
// tube. With delta (0,0,2) and radius 1, the axis (0,0,1) gives an extent of 0 + 1 and the axis
// (1,0,0) gives 1 + 0.
void projectTube(const SBaseTube& tube, float ax, float ay, float az, float& min, float& max)
{
    const CVector a(ax, ay, az);
    const CVector& D = tube.delta;
    const float lengthSq = D.lengthSq();
    // Also keeps the division by lengthSq below away from zero; max ends below min, which marks
    // the interval as empty.
    if (lengthSq <= FLT_EPSILON) {
        min = FLT_MAX;
        max = FLT_MIN;
        return;
    }
    const CVector c = tube.origin + D * 0.5f;
    const float along = a * D;
    float across = a.lengthSq() - along * along / lengthSq;
    // For an axis along the tube the difference is zero, and rounding can take it just below,
    // where sqrtf would give NaN.
    if (across < 0.0f)
        across = 0.0f;
    const float extent = tube.radius * sqrtf(across) + 0.5f * fabsf(along);
    min = a * c - extent;
    max = a * c + extent;
}

namespace {

// Half the width of the box's projection on a. The absolute values pick the farthest corner
// without visiting all eight, and the result scales with the length of a, as the projected centre
// does.
float boxRadiusOn(const SBaseBox& box, const CVector& a)
{
    return box.halfExtent[0] * fabsf(a * box.axis[0]) + box.halfExtent[1] * fabsf(a * box.axis[1]) +
           box.halfExtent[2] * fabsf(a * box.axis[2]);
}

} // namespace

void projectBoxMin(const SBaseBox& box, const CVector& axis, float& min)
{
    min = axis * box.centre - boxRadiusOn(box, axis);
}

void projectBoxMax(const SBaseBox& box, const CVector& axis, float& max)
{
    max = axis * box.centre + boxRadiusOn(box, axis);
}

// ---- Line against cylinder ------------------------------------------------------------------------

int clipLnCyl(const SBaseSeg& line, const SCollisionCylinder& cyl, float* out)
{
    const CVector& d = line.delta;
    if (d.lengthSq() <= FLT_EPSILON)
        return 0;
    // Measured from the middle of the cylinder, so the caps lie at +h and -h along its axis.
    const CVector q = line.start - (cyl.origin + cyl.delta * 0.5f);
    const float h = cyl.halfLength, r2 = cyl.radiusSq;
    const float qa = q * cyl.axis, da = d * cyl.axis;
    const float qv = q * cyl.perpU, qw = q * cyl.perpV;
    const float dv = d * cyl.perpU, dw = d * cyl.perpV;
    // The side is met where K2·t² + 2·K1·t + K0 = 0. The factor 2 is kept out of K1, so the roots
    // are (-K1 ± sqrt(D)) / K2 with D = K1² - K2·K0.
    const float K2 = dv * dv + dw * dw;
    const float K0 = qv * qv + qw * qw - r2;
    const float K1 = qv * dv + qw * dw;
    if (K2 <= FLT_EPSILON) {
        // Along the axis: through both caps or not at all.
        if (qv * qv + qw * qw > r2)
            return 0;
        // The caps come in fixed order, not by t: h = 1, qa = -3 and da = 2 give 2, then 1. Nor is
        // t held to 0..1, so a hit may lie beyond the ends of the segment.
        out[0] = (h - qa) / da;
        out[1] = (-h - qa) / da;
        return 2;
    }
    // Handled apart because the cap times below divide by da.
    if (fabsf(da) <= FLT_EPSILON) {
        // Across the axis: the side alone.
        if (fabsf(qa) > h)
            return 0;
        const float D = K1 * K1 - K2 * K0;
        if (D < 0.0f)
            return 0;
        if (D > 0.0f) {
            out[0] = (-K1 - sqrtf(D)) / K2;
            out[1] = (-K1 + sqrtf(D)) / K2;
            return 2;
        }
        // D is exactly zero: the line touches the side at a single point.
        out[0] = -K1 / K2;
        return 1;
    }
    // General case: a cap crossing counts if it falls within the radius, and the side supplies
    // what the caps did not.
    int n = 0;
    const float tA = (h - qa) / da, tB = (-h - qa) / da;
    const float caps[2] = { tA, tB };
    for (float t : caps) {
        const float u = qv + t * dv, w = qw + t * dw;
        if (u * u + w * w <= r2)
            out[n++] = t;
    }
    // A line crosses the surface of a convex body at most twice, so two cap hits are the whole
    // answer.
    if (n == 2)
        return 2;
    const float D = K1 * K1 - K2 * K0;
    // The line misses even the endless cylinder; a lone cap hit found through rounding at the rim
    // is dropped with it.
    if (D < 0.0f)
        return 0;
    // A side root counts just between the two cap times, since outside them the line is already
    // past an end of the cylinder.
    const float lo = tA < tB ? tA : tB, hi = tA < tB ? tB : tA;
    auto sideHit = [&](float t) { return lo <= t && t <= hi && fabsf(qa + t * da) <= h; };
    if (D > 0.0f) {
        const float roots[2] = { (-K1 - sqrtf(D)) / K2, (-K1 + sqrtf(D)) / K2 };
        for (float t : roots) {
            if (sideHit(t)) {
                out[n++] = t;
                // A root at the rim can repeat a cap hit; stopping at two keeps the writes within
                // out[0..1].
                if (n == 2)
                    return 2;
            }
        }
    } else if (sideHit(-K1 / K2)) {
        out[n++] = -K1 / K2;
    }
    return n;
}

// ---- Plane cuts -----------------------------------------------------------------------------------

namespace {

enum {
    kClipScratch = 22,   // a cut's output before it is copied back
};

// One cut of the list; with a mask the reject bits follow their points and
// the normals stay, without one the normals follow their points.
void clipPlane(SCollidePointList& list, const float* mp, float d, u32* mask, bool edgeFlag)
{
    // Keeps the indexes below within the list and the scratch arrays.
    if (list.count > SCollidePointList::kMaxPoints)
        list.count = SCollidePointList::kMaxPoints;
    const int count = list.count;
    if (count <= 0) {
        list.count = 0;
        return;
    }
    const CVector m(mp[0], mp[1], mp[2]);
    // A point barely beyond a plane far from the origin stays.
    const float kept = d - FLT_EPSILON * fabsf(d);
    // Signed distance of each point from the plane, scaled by the length of m; zero or more is
    // inside. Since the cut uses ratios of these, m need not be unit length.
    float s[kClipScratch];
    int inside = 0, firstInside = -1;
    for (int i = 0; i < count; i++) {
        s[i] = m * list.point[i] - kept;
        if (s[i] >= 0.0f) {
            if (firstInside < 0)
                firstInside = i;
            inside++;
        }
    }
    if (inside == 0) {
        list.count = 0;
        if (mask)
            *mask = 0;
        return;
    }
    // A lone point has been settled by now, so from here on there are at least two points, with at
    // least one on each side of the plane.
    if (inside == count)
        return;
    // A set bit bars the point, hence the inversion of edgeFlag.
    const u32 newBit = edgeFlag ? 0u : 1u;
    // The crossing on edge (a, b), b the later point round the polygon.
    auto crossing = [&](int a, int b) {
        // The two distances differ in sign, so the divisor is not zero. With s[a] = -1 and s[b] =
        // 3 the point lies 3/4 of the way from b to a.
        return list.point[b] + (list.point[a] - list.point[b]) * (s[b] / (s[b] - s[a]));
    };
    if (count == 2) {
        // A segment: the outside end moves to the plane.
        const int in = firstInside, out = 1 - in;
        // The end is moved in its own slot, so the order, the count and both normals stay.
        list.point[out] = crossing(out, in);
        if (mask) {
            if (newBit)
                *mask |= 1u << out;
        }
        return;
    }

    // The result is built aside because crossing() and keep() still read the old points.
    CVector points[kClipScratch];
    CVector normals[kClipScratch];
    u32 bits = 0;
    int n = 0;
    const u32 oldMask = mask ? *mask : 0;
    // Stops at the list's capacity: a polygon that would grow past it
    // loses its last points and stays inside the cut.
    auto emit = [&](const CVector& p, const CVector& normal, u32 bit) {
        if (n >= SCollidePointList::kMaxPoints)
            return;
        points[n] = p;
        normals[n] = normal;
        bits |= bit << n;
        n++;
    };
    auto keep = [&](int i) { emit(list.point[i], list.normal[i], oldMask >> i & 1); };
    // A convex polygon has one run of inside points. Here point 0 is outside, so the output is the
    // entry crossing, the run, then the exit crossing. A new point takes the normal of the later
    // end of its edge.
    const int k = firstInside;
    if (k > 0) {
        emit(crossing(k - 1, k), list.normal[k], newBit);
        int j = k;
        while (j < count && s[j] >= 0.0f)
            keep(j++);
        // A run that reaches the last point leaves through the closing edge, back to point 0.
        const int after = j == count ? 0 : j;
        emit(crossing(j - 1, after), list.normal[after], newBit);
    } else {
        // Point 0 is inside, so the outside run sits in the middle or at the end. Distances 1, -1,
        // 1, 1 give point 0, two crossings and points 2 and 3: five points from four. The loop
        // needs no bound, as some point is outside.
        int j = 0;
        while (s[j] >= 0.0f)
            keep(j++);
        emit(crossing(j - 1, j), list.normal[j], newBit);
        int back = j;
        while (back < count && s[back] < 0.0f)
            back++;
        if (back == count) {
            emit(crossing(count - 1, 0), list.normal[0], newBit);
        } else {
            emit(crossing(back - 1, back), list.normal[back], newBit);
            for (int i = back; i < count; i++)
                keep(i);
        }
    }
    for (int i = 0; i < n; i++) {
        list.point[i] = points[i];
        if (!mask)
            list.normal[i] = normals[i];
    }
    list.count = n;
    if (mask)
        *mask = bits;
}

} // namespace

void clipPolyPln(SCollidePointList& list, const float* m, float d)
{
    // Without a mask the edge flag has no effect on the result.
    clipPlane(list, m, d, nullptr, true);
}

void clipPolyPlnValid(SCollidePointListValid& list, const float* m, float d, bool edgeFlag)
{
    clipPlane(list, m, d, &list.rejectMask, edgeFlag);
}

namespace {

// The triangle's three walls in edge order, stopping once empty.
template <typename Cut>
void cutByTriangleWalls(SCollidePointList& list, const SEdgeTri& tri, Cut cut)
{
    const CVector n = tri.normal();
    for (int i = 0; i < 3 && list.count > 0; i++) {
        // Left unnormalised, which the clipper allows; the plane passes through the vertex where
        // edge i starts.
        const CVector m = n.crossProduct(tri.edge[i]);
        cut(&m.x, m * tri.vertex(i), i);
    }
}

} // namespace

void clipTri(SCollidePointList& list, const SEdgeTri& tri)
{
    cutByTriangleWalls(list, tri, [&](const float* m, float d, int) { clipPolyPln(list, m, d); });
}

void clipTriValid(SCollidePointListValid& list, const SEdgeTri& tri)
{
    cutByTriangleWalls(list, tri, [&](const float* m, float d, int edge) {
        // Bits 0 to 2 of the triangle's flags belong to its edges, bit i to edge i.
        clipPolyPlnValid(list, m, d, (tri.flags >> edge & 1) != 0);
    });
}

void clipBoxFace2(SCollidePointList& list, const SBaseBox& box, int faceAxis)
{
    for (int k = 0; k < 3 && list.count > 0; k++) {
        if (k == faceAxis)
            continue;
        // Each axis gives two planes facing each other. With the centre at 5 along a and a half
        // extent of 2, the first keeps values from 3 up and the second, on the negated axis,
        // values down to 7.
        const CVector& a = box.axis[k];
        const CVector minus = -a;
        clipPolyPln(list, &a.x, a * box.centre - box.halfExtent[k]);
        if (list.count > 0)
            clipPolyPln(list, &minus.x, minus * box.centre - box.halfExtent[k]);
    }
}

void clipRect(SCollidePointList& list, const SBaseRect& rect)
{
    for (int i = 0; i < 4 && list.count > 0; i++) {
        // The previous corner, 3 for i = 0. The side from it to corner i serves as the normal of
        // the wall through it, which is right because the corners are square.
        const CVector& through = rect.corner[(i + 3) & 3];
        const CVector m = rect.corner[i] - through;
        clipPolyPln(list, &m.x, m * through);
    }
}

void clipChFace(SCollidePointList& list, const SCollisionConvexHull::SFace& face, const u8* verts,
                const SCollisionConvexHull& hull)
{
    const int n = face.vertexCount;
    if (n <= 0)
        return;
    // Starting from the last vertex makes the closing edge the first wall.
    const CVector* prev = &hull.vertices[verts[n - 1]];
    for (int k = 0; k < n && list.count > 0; k++) {
        const CVector* cur = &hull.vertices[verts[k]];
        const CVector m = face.normal.crossProduct(*cur - *prev);
        clipPolyPln(list, &m.x, m * *cur);
        prev = cur;
    }
}

namespace {

// Walks the walls of hull face f: wall(m, through) with the wall normal
// n x edge (unnormalised) and a point on it; stops when wall answers false.
template <typename Wall>
bool forEachFaceWall(const SCollisionConvexHull& hull, int f, Wall wall)
{
    // The face planes are made on first use; the normal read below is not valid before that.
    if (!hull.planesValid)
        hull.setupConvexHullFaces();
    const SCollisionConvexHull::SFace& face = hull.facePlanes[f];
    const u8* list = hull.faceVerts[f];
    const int n = face.vertexCount;
    // A face without vertices has no walls, so the segment passes uncut.
    if (n <= 0)
        return true;
    const CVector* prev = &hull.vertices[list[n - 1]];
    for (int k = 0; k < n; k++) {
        const CVector* cur = &hull.vertices[list[k]];
        if (!wall(face.normal.crossProduct(*cur - *prev), *cur))
            return false;
        prev = cur;
    }
    return true;
}

} // namespace

bool clipChSegment(CVector& a, CVector& b, bool& aFlag, bool& bFlag, const SCollisionTri& tri, int e, int f,
                   const SCollisionConvexHull& hull)
{
    // Bits 3 to 5 belong to the vertices. Edge e runs from vertex e to the next: for e = 2, a
    // reads bit 5 and b wraps round to bit 3.
    aFlag = (tri.flags >> (3 + e) & 1) != 0;
    bFlag = (tri.flags >> (3 + (e + 1) % 3) & 1) != 0;
    const bool edgeFlag = (tri.flags >> e & 1) != 0;
    return forEachFaceWall(hull, f, [&](const CVector& m, const CVector& through) {
        // Each wall sees the ends as the earlier walls left them, so the cuts add up.
        const float da = m * (a - through), db = m * (b - through);
        if (da >= 0.0f) {
            if (db < 0.0f) {
                // With da = 3 and db = -1 the fraction is -1 / -4, so b moves back a quarter of
                // the way towards a.
                b = b - (b - a) * (db / (db - da));
                bFlag = edgeFlag;
            }
            return true;
        }
        if (db < 0.0f) {
            aFlag = bFlag = false;
            return false;
        }
        a = a - (b - a) * (da / (db - da));
        aFlag = edgeFlag;
        return true;
    });
}

bool clipChSegment(CVector& a, CVector& b, int f, const SCollisionConvexHull& hull)
{
    // m is taken by value so that it can be normalised here; the 0.01 added below is a distance
    // only against a unit normal.
    return forEachFaceWall(hull, f, [&](CVector m, const CVector& through) {
        collide_Normalize(m);
        const float da = 0.01f + m * (a - through), db = 0.01f + m * (b - through);
        if (da < 0.0f && db < 0.0f)
            return false;
        if (da >= 0.0f && db < 0.0f)
            b = b - (b - a) * (db / (db - da));
        else if (da < 0.0f)
            a = a - (b - a) * (da / (db - da));
        return true;
    });
}
