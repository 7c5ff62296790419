// The flat-capped cylinder against one triangle: the separating-axis search
// over the triangle's normal, the cylinder's axis, the closest points of
// the axis segment, the axis crossing the edges and the cap rims against
// the edges; the three contact builders it picks between (the cylinder
// lying on the triangle, standing on a cap, or cut by the triangle's
// edges); and the moving cylinder's sweep against the flagged edges and
// corners.
#include "collision/collide_cylinder.h"

#include <float.h>
#include <math.h>

#include "collision/collide_dist.h"
#include "collision/collision_info.h"
#include "core/memory/profile.h"
#include "physics/core/primitive_cylinder.h"

// Looks for the shallowest push that frees an overlapping cylinder from a triangle, then turns it
// into contact points. cylinderPenetrateTriangle prepares an SSpaceTri, has findAxisTriCyl fill an
// SAxisResult, and picks a contact builder from the kind and the tilt of the cylinder; contacts go
// out through createResult. An axis in the result points the way the cylinder has to move, and
// depth is how far. The triangle's normal must be tested first, because it sets the depth that
// later directions have to beat. The sweep shares none of this: it works from the query's own
// delta and rejectBox.
static ProfileTag gTagCylinderPenetrateTriangle("CCoInfo_cylinderPenetrateTriangle");
static ProfileTag gTagCylinderSweepTriangle("CCoInfo_cylinderSweepTriangle_main");

namespace {

const float kAxisAlongNormal = 0.9999998f;   // the axis test says nothing new past this
const float kCapFlat = 0.9999952f;           // 1 - 5·2^-20: a cap lying flat on the plane

inline float clampUnit(float x)
{
    // Rounding can leave the dot product of two unit vectors just past 1; unclamped, 1 - cos²
    // would then go negative and its square root would be NaN.
    return x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x;
}

// Takes an axis for the result when it is strictly shallower.
inline void offerAxis(SAxisResult& res, int kind, const CVector& axis, float depth)
{
    // On a tie the earlier axis stays, so the order of the tests matters. res.point is left alone:
    // a kind that needs a point has to write it itself.
    if (depth < res.depth) {
        res.kind = kind;
        res.axis = axis;
        res.depth = depth;
    }
}

} // namespace

// ---- The axis search --------------------------------------------------------------------------

int findAxisTriCyl(SAxisResult& res, const SSpaceTri& tri, const SCollisionCylinder& cyl)
{
    // A return of 0 means some direction separates the shapes. By then res may hold values from
    // earlier directions, so it is meaningful only after a return of 1.
    const CVector n = tri.normal();
    const CVector& u = cyl.axis;
    const CVector& O = cyl.origin;
    const CVector& D = cyl.delta;
    const float h = cyl.halfLength, r = cyl.radius;
    const CVector M = O + D * 0.5f;

    // The triangle's normal.
    const float cosA = clampUnit(n * u);
    const float a = fabsf(cosA);
    // Half the cylinder's extent along n: h·|cos| from the axis plus r·sin from the cap discs.
    // With h = 2, r = 1 and cosA = 0.6 this is 1.2 + 0.8 = 2.
    const float ext = h * a + r * sqrtf(1.0f - cosA * cosA);
    const float d = n * tri.v0, c = n * M;
    if (c + ext < d || d < c - ext)
        return 0;
    res.kind = SAxisResult::eTriNormal;
    res.axis = n;
    res.depth = d - (c - ext);

    // The cylinder's axis.
    if (a < kAxisAlongNormal) {
        float tmin, tmax;
        projectTri(tri, u.x, u.y, u.z, tmin, tmax);
        const float s0 = u * O, s1 = s0 + 2.0f * h;
        if (s1 < tmin || tmax < s0)
            return 0;
        // Each way out along the axis has its own depth. If the cylinder spans 0 to 4 and the
        // triangle 3 to 5, going up costs 5 - 0 = 5 and going down 4 - 3 = 1.
        offerAxis(res, SAxisResult::eCylAxisUp, u, tmax - s0);
        offerAxis(res, SAxisResult::eCylAxisDown, -u, s1 - tmin);
    }

    // The triangle against the axis segment.
    float bu = 0.0f, bv = 0.0f, s = 0.0f;
    const float q = dt2TRSG(tri, &O.x, &D.x, &bu, &bv, &s);
    // Written as a negated comparison so that a NaN distance is rejected too.
    if (!(q >= 0.0f) || q > cyl.radiusSq)
        return 0;
    // Within 0.01 of the triangle, Y - X is too short to give a reliable direction, so the axis
    // crossed with each edge supplies one instead.
    if (q > 1e-4f) {
        // edge[2] runs from the third corner back to v0, hence the minus sign.
        const CVector X = tri.v0 + tri.edge[0] * bu - tri.edge[2] * bv;
        const CVector Y = O + D * s;
        const float depth = r - sqrtf(q);
        if (depth < res.depth) {
            CVector dir = Y - X;
            collide_Normalize(dir);
            res.kind = SAxisResult::eClosest;
            res.depth = depth;
            res.axis = dir;
            res.point = X;
        }
    } else if (res.depth > r - 0.01f) {
        const float DD = D * D;
        for (int i = 0; i < 3; i++) {
            const CVector& E = tri.edge[i];
            const CVector& V = tri.vertex(i);
            const CVector w = D.crossProduct(E);
            const float w2 = w.lengthSq();
            if (w2 < 1e-4f)
                continue;
            // Swapping the cylinder's ends flips both w and cosA, so taking the sign from cosA
            // keeps the push direction the same for either orientation of the axis.
            const CVector wh = w * ((cosA > 0.0f ? 1.0f : -1.0f) / sqrtf(w2));
            const float depth = r + wh * (M - V);
            const float DE = D * E;
            const float g = DD * E.lengthSq() - DE * DE;
            if (depth < res.depth && g > 0.0f) {
                const CVector VM = V - M;
                // Parameter along the edge's line where it passes closest to the axis line; g is
                // |D x E|², so it must be positive before dividing.
                const float t = (DE * (D * VM) - DD * (E * VM)) / g;
                res.kind = SAxisResult::eAxisEdge;
                res.depth = depth;
                res.axis = -wh;
                res.point = V + E * t;
            }
        }
    }

    // The caps only matter where the closest axis point is near an end.
    if (!(fabsf(s) <= FLT_EPSILON || fabsf(1.0f - s) <= FLT_EPSILON)) {
        // Distance from the closest axis point to the nearer end. With s = 0.1 and h = 2 it is (1
        // - 0.8)·2 = 0.4; once it reaches r, the rims are skipped.
        if ((1.0f - fabsf(1.0f - 2.0f * s)) * h >= r)
            return 1;
    }
    if (a >= kAxisAlongNormal)
        return 1;
    const float nu = n * cyl.perpU, nv = n * cyl.perpV;
    if (sqrtf(nu * nu + nv * nv) < FLT_EPSILON)
        return 1;

    // The cap rims against the triangle's edges.
    for (int i = 0; i < 3; i++) {
        const CVector& Vi = tri.vertex(i);
        const CVector& Vj = tri.vertex((i + 1) % 3);
        CVector e = tri.edge[i];
        const float L = collide_Normalize(e);
        const CVector w = e.crossProduct(u);
        const float w2 = w.lengthSq();
        if (w2 < 1e-4f)
            continue;
        const float wl = sqrtf(w2);
        const CVector ah = w * (1.0f / wl);
        // Looking along the edge, the edge shrinks to a point and ah and b are the two axes of the
        // view. b·u equals wl, which is positive, so b leans towards the +u end.
        const CVector b = ah.crossProduct(e);
        if (w2 > 0.9999f) {
            // The edge lies square to the axis: a cap's face against it.
            float tmin, tmax, cmin, cmax;
            projectTri(tri, b.x, b.y, b.z, tmin, tmax);
            projectTube(cyl, b.x, b.y, b.z, cmin, cmax);
            if (cmax - tmin < 0.0f)
                return 0;
            offerAxis(res, SAxisResult::eCapEdge, -b, cmax - tmin);
            if (tmax - cmin < 0.0f)
                return 0;
            offerAxis(res, SAxisResult::eCapEdge, b, tmax - cmin);
            continue;
        }
        const CVector p = M - Vi;
        const float ap = ah * p, bp = b * p, bu2 = b * u;
        if (fabsf(ap) > r)
            continue;
        // Centre of the cap on the edge's side: a negative bp puts the edge towards the +u end.
        const CVector K = bp < 0.0f ? M + u * h : M - u * h;
        const float sigma = r * wl;
        const float k = (K - Vi) * e;
        // The rim reaches sigma either way along the edge. With r = 1, wl = 0.8 and L = 3, the cap
        // centre must lie between -0.81 and 3.81.
        if (k < -(0.01f + sigma) || k > sigma + L + 0.01f)
            continue;
        // Positive when the cap centre has gone past the edge's line along b, negative when it has
        // not reached it.
        const float g = h * fabsf(bu2) - fabsf(bp);
        if (g > 0.0f && g + fabsf(bu2) * (fabsf(ap) - r) > 0.0f)
            continue;
        const float ui = u * (Vi - M), uj = u * (Vj - M);
        if (ui * uj > 0.0f && fminf(fabsf(ui), fabsf(uj)) > h + 0.01f)
            continue;
        // Within 0.01 of zero the sign of g is not trusted, so both modes are tried; otherwise
        // just one runs.
        const int firstMode = g > 0.01f ? 1 : 0;
        const int lastMode = g < -0.01f ? 0 : 1;
        // The rim seen along the edge.
        SEllipse ell = { { 0.0f, 0.0f }, { 1.0f, 0.0f }, { 0.0f, -1.0f }, r, r * fabsf(e * u) };
        // The edge as a point relative to the cap centre, in the ellipse's own frame. A rim of
        // radius 1 with e·u = 0.6 appears there with half-axes 1 and 0.6.
        const CVector VK = Vi - K;
        const float pt[2] = { ah * VK, b * VK };
        for (int mode = firstMode; mode <= lastMode; mode++) {
            float closest[2], o[2];
            distPtEll(pt, ell, closest, o, mode);
            const CVector m = ah * o[0] + b * o[1];
            const float mu = m * cyl.perpU, mv = m * cyl.perpV;
            const float ml = sqrtf(mu * mu + mv * mv);
            const CVector radial = ml > 0.0f ? (cyl.perpU * mu + cyl.perpV * mv) * (1.0f / ml) : CVector(0, 0, 0);
            const CVector R = K + radial * r;
            float tmin, tmax, cmin, cmax;
            projectTri(tri, m.x, m.y, m.z, tmin, tmax);
            projectTube(cyl, m.x, m.y, m.z, cmin, cmax);
            if (cmax - tmin < 0.0f)
                return 0;
            // The point has to be stored before offerAxis, which lowers res.depth and would make
            // this comparison fail.
            if (cmax - tmin < res.depth)
                res.point = R;
            offerAxis(res, SAxisResult::eRimEdge, -m, cmax - tmin);
            if (tmax - cmin < 0.0f)
                return 0;
            if (tmax - cmin < res.depth)
                res.point = R;
            offerAxis(res, SAxisResult::eRimEdge, m, tmax - cmin);
        }
    }
    return 1;
}

// ---- The cylinder at rest ---------------------------------------------------------------------

int SCollisionInfoPhys::cylinderPenetrateTriangle(const SCollisionCylinder& cyl, const SCollisionTri& tri)
{
    const CVector n = tri.normal();
    const float s0 = n * (cyl.origin - tri.v0);
    const float s1 = s0 + n * cyl.delta;
    // The triangle is one-sided: with both ends of the axis on or behind its plane there is no
    // contact.
    if (s0 <= 0.0f && s1 <= 0.0f)
        return 0;
    const ProfileScope scope(gTagCylinderPenetrateTriangle);
    SSpaceTri st;
    st.setup(tri);
    SAxisResult res;
    res.point = CVector(0.0f, 0.0f, 0.0f);
    if (!findAxisTriCyl(res, st, cyl) || res.axis.lengthSq() < 0.01f)
        return 0;
    const float c = n * cyl.axis;
    const float c2 = c * c;
    const float k = n * res.axis;
    switch (res.kind) {
    case SAxisResult::eRimEdge:
    case SAxisResult::eClosest:
    case SAxisResult::eAxisEdge:
        if (k > 0.99f) {
            // The push is nearly along the normal, so a face contact fits: standing if the axis is
            // within about 13 degrees of the normal, lying if within about 6 degrees of the plane.
            if (c2 > 0.95f)
                return resultCylCap_Tri(cyl, st);
            if (c2 < 0.01f)
                return resultCylAxis_Tri(cyl, st);
            return 0;
        }
        // k above 0.99 has already returned, so the second half catches only pushes pointing
        // almost straight against the normal.
        if (fabsf(k) < 0.1f || fabsf(k) > 0.995f)
            return resultClipTriToCyl(res, cyl, st);
        createResult(res.point.x, res.point.y, res.point.z, res.axis.x, res.axis.y, res.axis.z, res.depth, &st, 0.0f,
                     0.0f, nullptr);
        return 1;
    case SAxisResult::eCylAxisUp:
    case SAxisResult::eCylAxisDown:
        // Clipping records only flagged edges and corners, so it can come back empty; the face
        // builders then take over, split at a 45 degree tilt.
        if (resultClipTriToCyl(res, cyl, st))
            return 1;
        return c2 > 0.5f ? resultCylCap_Tri(cyl, st) : resultCylAxis_Tri(cyl, st);
    case SAxisResult::eTriNormal:
        return c2 > 0.5f ? resultCylCap_Tri(cyl, st) : resultCylAxis_Tri(cyl, st);
    case SAxisResult::eCapEdge:
        return resultClipTriToCyl(res, cyl, st);
    default:
        return 0;
    }
}

int SCollisionInfoPhys::resultCylAxis_Tri(const SCollisionCylinder& cyl, const SSpaceTri& st)
{
    const CVector n = st.normal();
    const CVector& u = cyl.axis;
    const float k = n * u;
    // The part of -n square to the axis: the direction from the axis to the lowest line on the
    // cylinder's side.
    CVector w = u * k - n;
    collide_Normalize(w);
    CVector Q = cyl.origin + w * cyl.radius;
    // A negative k means the far end is the lower one, so the first point added belongs to the
    // lower end.
    if (k < 0.0f)
        Q += cyl.delta;
    SCollidePointList list;
    list.count = 0;
    list.add(Q, n);
    list.add(k < 0.0f ? Q - cyl.delta : Q + cyl.delta, n);
    for (int i = 0; i < 3 && list.count > 0; i++)
        clipPolyPln(list, &st.edgePlane[i].normal.x, st.edgePlane[i].offset);
    const float plane = n * st.v0;
    int hit = 0;
    for (int i = 0; i < list.count; i++) {
        const CVector& p = list.point[i];
        const float depth = plane - n * p;
        // Points above the plane are dropped; the rest are lifted onto it along n before being
        // reported.
        if (depth >= 0.0f) {
            const CVector on = p + n * depth;
            createResult(on.x, on.y, on.z, n.x, n.y, n.z, depth, &st, 0.0f, 0.0f, nullptr);
            hit = 1;
        }
    }
    return hit;
}

int SCollisionInfoPhys::resultCylCap_Tri(const SCollisionCylinder& cyl, const SSpaceTri& st)
{
    const CVector n = st.normal();
    const CVector& u = cyl.axis;
    const float r = cyl.radius;
    const float k = n * u;
    const CVector K = k >= 0.0f ? cyl.origin : cyl.end();
    const float plane = n * st.v0;
    const float s = plane - n * K;
    // s is the depth of the lower cap's centre, so this rejects a cylinder whose middle is below
    // the plane. With h = 2, k = 1 and s = 3, the middle is 1 under.
    if (s - cyl.halfLength * fabsf(k) > 0.0f)
        return 0;
    const bool flat = fabsf(k) > kCapFlat;
    CVector d = cyl.perpU;
    if (!flat) {
        // Steepest way down within the cap, so A becomes the lowest rim point. A flat cap has no
        // such direction and keeps perpU.
        d = u * k - n;
        collide_Normalize(d);   // stays zero when it has no length
    }
    const CVector A = K + d * r;
    // The chord under the plane, in radii.
    float f = 2.0f;
    if (!flat) {
        const float g = plane - n * A;
        const float g2 = g - s;
        if (g2 > 0.0f) {
            // g is the depth of A and g2 how much deeper A is than the cap centre. With g = 0.3
            // and g2 = 0.2, the cap meets the plane 1.5 radii from A; 2 is the whole diameter.
            f = fminf(g / g2, 2.0f);
            if (f < 0.0f)
                f = 2.0f;
        }
    }
    const CVector B = A - d * (f * r);
    // Set once a point is handed to createResult, whatever comes of that call.
    int attempted = 0;
    auto report = [&](const SCollidePointListValid& list, int limit) {
        for (int i = 0; i < limit; i++) {
            if (list.rejectMask & (1u << i))
                continue;
            const CVector& p = list.point[i];
            const float depth = plane - n * p;
            // Points up to 0.01 above the plane still count, with their depth raised to zero.
            if (depth > -0.01f) {
                createResult(p.x, p.y, p.z, n.x, n.y, n.z, fmaxf(depth, 0.0f), &st, 0.0f, 0.0f, nullptr);
                attempted = 1;
            }
        }
    };

    SCollidePointListValid chord;
    chord.count = 0;
    chord.rejectMask = 0;
    chord.add(A, n);
    chord.add(B, n);
    clipTriValid(chord, st);
    // On a short chord the two ends lie close together, so one is enough.
    report(chord, f < 1.25f && chord.count > 1 ? 1 : chord.count);

    const CVector e = d.crossProduct(u);
    SCollidePointListValid across;
    across.count = 0;
    across.rejectMask = 0;
    if (f >= 1.0f) {
        across.add(K + e * r, n);
        across.add(K - e * r, n);
    } else {
        // For f below 1 this never exceeds the true half chord r·sqrt(f·(2 - f)), so both points
        // stay on the cap: at f = 0.25 it is 0.5r against about 0.66r. At f = 1 it meets the full
        // diameter above.
        const float half = r * sqrtf(f);
        across.add(B + e * half, n);
        across.add(B - e * half, n);
    }
    clipTriValid(across, st);
    report(across, across.count);
    return attempted;
}

int SCollisionInfoPhys::resultClipTriToCyl(SAxisResult& res, const SCollisionCylinder& cyl, const SSpaceTri& st)
{
    const CVector& a = res.axis;
    const float au = a * cyl.perpU, av = a * cyl.perpV;
    // The cylinder's lowest reach along the push direction: the lower cap centre less the disc's
    // extent. Depths below are measured from it.
    const float low = a * cyl.origin + fminf(0.0f, a * cyl.delta) - cyl.radius * sqrtf(au * au + av * av);
    int attempted = 0;
    for (int i = 0; i < 3; i++) {
        const int j = (i + 1) % 3;
        const SBaseSeg edge = { st.vertex(i), st.edge[i] };
        float t[2];
        const int crossings = clipLnCyl(edge, cyl, t);
        float kept[2];
        int count = 0;
        if (crossings == 1) {
            if (t[0] >= 0.0f && t[0] <= 1.0f)
                kept[count++] = t[0];
        } else if (crossings == 2) {
            const float t0 = fminf(t[0], t[1]), t1 = fmaxf(t[0], t[1]);
            // Keeps the part of the edge inside the cylinder: crossings at -0.5 and 0.4 become 0
            // and 0.4.
            if (t1 >= 0.0f && t0 <= 1.0f) {
                kept[count++] = fmaxf(t0, 0.0f);
                kept[count++] = fminf(t1, 1.0f);
            }
        }
        for (int m = 0; m < count; m++) {
            const float tm = kept[m];
            // An edge touched only at its far corner is skipped, since that corner is also the
            // start of the next edge.
            if (tm < 0.0f || tm > 1.0f || (m == 0 && tm >= 1.0f))
                continue;
            // Bits 0 to 2 flag the edges and bits 3 to 5 the corners. For i = 2, a hit at t = 1 is
            // corner 0 and needs bit 3.
            const u32 flag = tm == 0.0f ? 8u << i : tm == 1.0f ? 8u << j : 1u << i;
            if (!(st.flags & flag))
                continue;
            const CVector p = st.vertex(i) + st.edge[i] * tm;
            float depth = a * p - low;
            depth = depth < 0.0f ? 0.0f : depth > res.depth ? res.depth : depth;
            createResult(p.x, p.y, p.z, a.x, a.y, a.z, depth, &st, 0.0f, 0.0f, nullptr);
            attempted = 1;
        }
    }
    return attempted;
}

// ---- The moving cylinder ----------------------------------------------------------------------

int CCollisionInfo::cylinderSweepTriangle(const SCollisionCylinder& cyl, const SCollisionTri& tri)
{
    const ProfileScope scope(gTagCylinderSweepTriangle);
    // Only motion against the normal can hit; moving along the face or away from it ends here.
    if (delta * tri.normal() >= 0.0f)
        return 0;
    int code[3];
    for (int k = 0; k < 3; k++)
        code[k] = rejectBox.codePoint(tri.vertex(k));
    // A shared bit means all three corners are beyond the same side of the box, so the triangle
    // cannot reach it.
    if (code[0] & code[1] & code[2])
        return 0;
    // Set only while the sweeps below run, and cleared before returning so that no pointer to tri
    // outlives the call.
    currentTri = &tri;
    bool hit = false;
    for (int e = 0; e < 3; e++) {
        const int next = (e + 1) % 3;
        // The same outcode test per edge; an edge whose ends lie outside different sides may still
        // cross the box and is swept.
        if ((tri.flags & (1u << e)) && !(code[e] & code[next]))
            hit |= tubeSweepTube(cyl, tri.vertex(e), tri.vertex(next), 0.0f);
    }
    // A corner can stand nearer than any edge the side crosses (the top of
    // a slope before its far edge), and whether an edge hit depends on the
    // time other faces have already set, so the corners are tested whether
    // or not an edge hit: each records only a time earlier than the query's.
    for (int k = 0; k < 3; k++)
        if ((tri.flags & (8u << k)) && code[k] == 0)
            hit |= tubeSweepSphere(cyl, SBaseSphere{ tri.vertex(k), 0.0f });
    currentTri = nullptr;
    return hit ? 1 : 0;
}
