#include "collision/collide_gjk.h"

#include <float.h>

namespace {

float clampUnit(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// The squared distance at (s, t) of the quadratic a s² + 2b s t + c t² +
// 2d s + 2e t + f.
float segQuadratic(float a, float b, float c, float d, float e, float f, float s, float t)
{
    return s * (a * s + b * t + 2.0f * d) + t * (b * s + c * t + 2.0f * e) + f;
}

}   // namespace

float sqDistSegmentSegment(const CVector& p0, const CVector& d0, const CVector& p1, const CVector& d1, float* sOut,
                           float* tOut)
{
    const CVector w = p0 - p1;
    const float a = d0 * d0, b = -(d0 * d1), c = d1 * d1, d = d0 * w, e = -(d1 * w), f = w * w;
    const float det = fabsf(a * c - b * b);
    float s, t;
    if (a < FLT_EPSILON) {
        // The first segment is a point: the nearest point of the second.
        s = 0.0f;
        t = c > 0.0f ? clampUnit(-e / c) : 0.0f;
    } else if (det >= 1e-4f) {
        s = (b * e - c * d) / det;
        t = (b * d - a * e) / det;
        if (s < 0.0f || s > 1.0f || t < 0.0f || t > 1.0f) {
            // The quadratic is convex with its minimum outside the square,
            // so the square's minimum lies on its border: the best of the
            // four sides, each minimised along its own line.
            float best = FLT_MAX;
            for (int side = 0; side < 4; side++) {
                float cs, ct;
                if (side < 2) {
                    cs = (float)side;
                    ct = c > 0.0f ? clampUnit(-(b * cs + e) / c) : 0.0f;
                } else {
                    ct = (float)(side - 2);
                    cs = a > 0.0f ? clampUnit(-(b * ct + d) / a) : 0.0f;
                }
                const float v = segQuadratic(a, b, c, d, e, f, cs, ct);
                if (v < best) {
                    best = v;
                    s = cs;
                    t = ct;
                }
            }
        }
    } else if (b > 0.0f) {
        // Parallel, running opposite ways.
        if (d >= 0.0f) {
            s = 0.0f;
            t = 0.0f;
        } else if (-d <= a) {
            s = -d / a;
            t = 0.0f;
        } else if (-(a + d) >= b) {
            s = 1.0f;
            t = 1.0f;
        } else {
            s = 1.0f;
            t = -(a + d) / b;
        }
    } else {
        // Parallel, the same way (or the second segment a point).
        if (-d >= a) {
            s = 1.0f;
            t = 0.0f;
        } else if (d <= 0.0f) {
            s = -d / a;
            t = 0.0f;
        } else if (d >= -b) {
            s = 0.0f;
            t = 1.0f;
        } else {
            s = 0.0f;
            t = -d / b;
        }
    }
    if (sOut)
        *sOut = s;
    if (tOut)
        *tOut = t;
    const float dist = segQuadratic(a, b, c, d, e, f, s, t);
    return dist > 0.0f ? dist : 0.0f;
}
