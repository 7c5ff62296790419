#include "collision/collide_primitive.h"

#include <float.h>
#include <math.h>

namespace {

// p' = (p - origin) M: row i of M scales component i.
CVector toFrame(const CVector& p, const CMatrix& m)
{
    return m.xformI2B(p);
}

} // namespace

float collide_Normalize(float& x, float& y, float& z)
{
    const float ax = fabsf(x), ay = fabsf(y), az = fabsf(z);
    float* big;
    float *a, *b;
    if (ay > ax) {
        if (az > ay)
            big = &z, a = &x, b = &y;
        else
            big = &y, a = &x, b = &z;
    } else if (az > ax) {
        big = &z, a = &x, b = &y;
    } else {
        if (ax <= 0.0f) {
            x = y = z = 0.0f;
            return 0.0f;
        }
        big = &x, a = &y, b = &z;
    }
    const float m = fabsf(*big);
    const float qa = *a / m, qb = *b / m;
    const float s = sqrtf(1.0f + qa * qa + qb * qb);
    *big = (*big < 0.0f ? -1.0f : 1.0f) / s;
    *a = qa / s;
    *b = qb / s;
    return s * m;
}

// ---- Triangles -------------------------------------------------------------------------------

bool SCollisionTri::computeNormal()
{
    const CVector e0 = v1 - v0, e1 = v2 - v1;
    CVector n = e0.crossProduct(e1);
    if (n.lengthSq() > FLT_EPSILON * e0.lengthSq() * e1.lengthSq()) {
        collide_Normalize(n);
        nx = n.x, ny = n.y, nz = n.z;
        return true;
    }
    nx = ny = nz = 0.0f;
    return false;
}

bool SCollisionTri::isSuspicious() const
{
    const float kShortEdgeSq = 0.0017361112f;
    if ((v1 - v0).lengthSq() < kShortEdgeSq || (v2 - v1).lengthSq() < kShortEdgeSq ||
        (v0 - v2).lengthSq() < kShortEdgeSq)
        return true;
    if (0.5f * (v1 - v0).crossProduct(v2 - v1).length() < 0.0034722222f)
        return true;
    return fabsf(normal().lengthSq() - 1.0f) > 0.1f;
}

bool SCollisionTri::containsPoint(const CVector& p) const
{
    // Project onto the plane that drops the normal's largest axis.
    const float ax = fabsf(nx), ay = fabsf(ny), az = fabsf(nz);
    int drop;
    if (ax > ay)
        drop = ax > az ? 0 : 2;
    else
        drop = ay > az ? 1 : 2;
    auto u = [drop](const CVector& v) { return drop == 0 ? v.y : v.x; };
    auto w = [drop](const CVector& v) { return drop == 2 ? v.y : v.z; };
    const CVector e1 = v1 - v0, e2 = v2 - v0, q = p - v0;
    const float det = u(e1) * w(e2) - w(e1) * u(e2);
    if (det == 0.0f)
        return false;
    const float s = (u(q) * w(e2) - w(q) * u(e2)) / det;
    if (!(s >= 0.0f))
        return false;
    const float r = (u(e1) * w(q) - w(e1) * u(q)) / det;
    if (!(r >= 0.0f))
        return false;
    return 1.0f - s - r >= 0.0f;
}

// ---- Rays, spheres, particles ----------------------------------------------------------------

void SCollisionRay::setup(const float* s, const float* e)
{
    start = CVector(s[0], s[1], s[2]);
    end = CVector(e[0], e[1], e[2]);
    delta = end - start;
    dir = delta;
    length = collide_Normalize(dir);
}

void SCollisionRay::instance(const SCollisionRay& src, const CVector& origin, const CMatrix& m)
{
    start = toFrame(src.start - origin, m);
    delta = toFrame(src.delta, m);
    dir = toFrame(src.dir, m);
    length = src.length;
    end = start + delta;
}

void SCollisionSphere::setup(const float* c, float r)
{
    centre = CVector(c[0], c[1], c[2]);
    radius = r;
    radiusSq = r * r;
}

void SCollisionSphere::instance(const SCollisionSphere& src, const CVector& origin, const CMatrix& m)
{
    centre = toFrame(src.centre - origin, m);
    radius = src.radius;
    radiusSq = src.radiusSq;
}

void SCollisionSphere::calcBoundingBox(CBoundingBox3D& box, float t, float mx, float my, float mz) const
{
    box.setToPoint(centre);
    if (t > 0.0f)
        box.add(centre + CVector(mx, my, mz) * t);
    box.expand(radius + 0.05f);
}

void SCollisionParticle::setup(const CVector& p, const CVector& v, const CVector& a)
{
    position = p;
    velocity = v;
    acceleration = a;
}

void SCollisionParticle::instance(const SCollisionParticle& src, const CVector& origin, const CMatrix& m)
{
    position = toFrame(src.position - origin, m);
    velocity = toFrame(src.velocity, m);
    acceleration = toFrame(src.acceleration, m);
}

void SCollisionParticle::calcBoundingBox(CBoundingBox3D& box, float t) const
{
    box.setToPoint(position);
    box.add(positionAt(t));
    float* lo[3] = { &box.min.x, &box.min.y, &box.min.z };
    float* hi[3] = { &box.max.x, &box.max.y, &box.max.z };
    const float p[3] = { position.x, position.y, position.z };
    const float v[3] = { velocity.x, velocity.y, velocity.z };
    const float a[3] = { acceleration.x, acceleration.y, acceleration.z };
    for (int i = 0; i < 3; i++) {
        if (!(v[i] * a[i] < 0.0f))
            continue;
        // The path turns back on this axis.
        const float turn = -v[i] / a[i];
        if (!(turn > 0.0f && turn < t))
            continue;
        const float c = p[i] + v[i] * turn + 0.5f * a[i] * turn * turn;
        if (c < *lo[i])
            *lo[i] = c;
        else if (c > *hi[i])
            *hi[i] = c;
    }
}

// ---- Distances --------------------------------------------------------------------------------

float dt2SGPT(const float* a, const float* d, const float* p, float* s)
{
    const CVector A(a[0], a[1], a[2]), D(d[0], d[1], d[2]), P(p[0], p[1], p[2]);
    const CVector w = P - A;
    const float k = w * D;
    float param;
    float result;
    if (k <= 0.0f) {
        param = 0.0f;
        result = w.lengthSq();
    } else if (k >= D.lengthSq()) {
        param = 1.0f;
        result = (w - D).lengthSq();
    } else {
        param = k / D.lengthSq();
        result = (w - D * param).lengthSq();
    }
    if (s)
        *s = param;
    return result;
}

float dt2TRPT(const SCollisionTri& tri, const float* p, float* uOut, float* vOut)
{
    auto clamp = [](float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; };
    const CVector P(p[0], p[1], p[2]);
    const CVector w = P - tri.v0;
    const CVector E0 = tri.v1 - tri.v0, E1 = tri.v2 - tri.v0, E2 = tri.v2 - tri.v1;
    if (w.lengthSq() <= FLT_EPSILON) {
        if (uOut)
            *uOut = 0.0f;
        if (vOut)
            *vOut = 0.0f;
        return w.lengthSq();
    }
    const float a = E0.lengthSq(), b = E0 * E1, c = E1.lengthSq();
    if (a <= FLT_EPSILON || c <= FLT_EPSILON)
        return -FLT_MAX;
    const float det = fabsf(a * c - b * b);
    if (det <= FLT_EPSILON)
        return -FLT_MAX;
    const float d0 = w * E0, d1 = w * E1;
    const float sigma = c * d0 - b * d1, tau = a * d1 - b * d0;
    float u, v;
    if (sigma + tau <= det) {
        if (tau >= 0.0f) {
            if (sigma >= 0.0f) {
                u = sigma / det;
                v = tau / det;
            } else {
                u = 0.0f;
                v = clamp(d1 / c);
            }
        } else {
            u = clamp(d0 / a);
            v = sigma >= 0.0f || d0 > 0.0f ? 0.0f : clamp(d1 / c);
        }
    } else {
        const float e2 = E2.lengthSq();
        if (tau >= 0.0f) {
            const float k = (tri.v2 - P) * E2;
            u = clamp(k / e2);
            if (sigma < 0.0f && k <= 0.0f)
                v = clamp(d1 / c);
            else
                v = clamp((e2 - k) / e2);
        } else {
            const float k = (P - tri.v1) * E2;
            if (k > 0.0f) {
                v = clamp(k / e2);
                u = clamp((e2 - k) / e2);
            } else {
                v = 0.0f;
                u = clamp(d0 / a);
            }
        }
    }
    if (uOut)
        *uOut = u;
    if (vOut)
        *vOut = v;
    return (w - E0 * u - E1 * v).lengthSq();
}

bool contactTubeLn(const SCollisionTube& tube, float r, const CVector& p, const CVector& d, float& t0, float& t1)
{
    if (tube.halfLength <= 1.1920929e-6f || r < 0.0f)
        return false;
    const float R = tube.radius + r;
    const CVector dPerp = d - tube.axis * (d * tube.axis);
    const float A = dPerp.lengthSq();
    if (A <= FLT_EPSILON)
        return false;
    const CVector w = p - tube.origin;
    const CVector wPerp = w - tube.axis * (w * tube.axis);
    const float B = wPerp * dPerp;
    const float D = 4.0f * (B * B - A * (wPerp.lengthSq() - R * R));
    if (D < 0.0f)
        return false;
    const float s = sqrtf(D);
    t0 = (s - 2.0f * B) / (2.0f * A);
    if (s < FLT_EPSILON) {
        t1 = -FLT_MAX;
        return true;
    }
    const float other = (-2.0f * B - s) / (2.0f * A);
    if (other < t0) {
        t1 = t0;
        t0 = other;
    } else {
        t1 = other;
    }
    return true;
}
