// The contact builders that the convex shapes (boxes now) share against
// triangles: an edge clipped to a triangle's prism, and two edges meeting.
#include "collision/collide_gjk.h"
#include "collision/collision_info.h"

int SCollisionInfoPhys::chClipEdgeReportResults(CVector a, CVector b, const SCollisionTri& tri, const CVector& normal,
                                                float depth)
{
    const CVector n = tri.normal();
    bool aEnabled = true, bEnabled = true;
    for (int k = 0; k < 3; k++) {
        const CVector& v = tri.vertex(k);
        const CVector side = n.crossProduct(tri.vertex((k + 1) % 3) - v);
        const float da = side * (a - v), db = side * (b - v);
        if (da < 0.0f && db < 0.0f)
            return 0;
        const bool edgeEnabled = (tri.flags >> k & 1) != 0;
        if (da < 0.0f) {
            a = a + (b - a) * (da / (da - db));
            aEnabled = aEnabled && edgeEnabled;
        } else if (db < 0.0f) {
            b = b + (a - b) * (db / (db - da));
            bEnabled = bEnabled && edgeEnabled;
        }
    }
    const float plane = n * tri.v0;
    const float depthA = plane - n * a, depthB = plane - n * b;
    int result = 0;
    if (depthA >= 0.0f) {
        result = 1;
        if (aEnabled)
            createResult(a.x, a.y, a.z, normal.x, normal.y, normal.z, fminf(depthA, depth), &tri, 0.0f, 0.0f, nullptr);
    }
    if (depthB < 0.0f)
        return result;
    if (!bEnabled)
        return 1;
    if (aEnabled && (b - a).lengthSq() <= 1e-4f)
        return 1;
    createResult(b.x, b.y, b.z, normal.x, normal.y, normal.z, fminf(depthB, depth), &tri, 0.0f, 0.0f, nullptr);
    return 1;
}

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
