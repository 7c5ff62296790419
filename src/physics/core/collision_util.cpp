#include "physics/core/collision_util.h"

#include <math.h>

#include "physics/core/math_and_rotation.h"

static void utilSub3(float* out, const float* a, const float* b)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

// out = a + k v.
static void pointAlong(float* out, const float* a, float k, const float* v)
{
    out[0] = a[0] + k * v[0];
    out[1] = a[1] + k * v[1];
    out[2] = a[2] + k * v[2];
}

static void utilCopy3(float* out, const float* a)
{
    out[0] = a[0];
    out[1] = a[1];
    out[2] = a[2];
}

int CollideSpheres(const float* p1, float r1, const float* p2, float r2, ContactGeom* c)
{
    float delta[3];
    utilSub3(delta, p1, p2);
    const float d = sqrtf(phDot3(delta, delta));
    if (d > r1 + r2)
        return 0;
    if (d <= 0.0f) {
        utilCopy3(c->position, p1);
        c->normal[0] = 1.0f;
        c->normal[1] = 0.0f;
        c->normal[2] = 0.0f;
        c->depth = r1 + r2;
        return 1;
    }
    const float inv = 1.0f / d;
    for (int i = 0; i < 3; i++)
        c->normal[i] = delta[i] * inv;
    // Midway between the two surface points on the line of centres.
    pointAlong(c->position, p1, 0.5f * (r2 - r1 - d), c->normal);
    c->depth = r1 + r2 - d;
    return 1;
}

void LineClosestApproach(const float* pa, const float* ua, const float* pb, const float* ub, float* alpha,
                         float* beta)
{
    float p[3];
    utilSub3(p, pb, pa);
    const float k = phDot3(ua, ub);
    const float q1 = phDot3(ua, p);
    const float q2 = -phDot3(ub, p);
    float d = 1.0f - k * k;
    if (d <= 0.0001f) {
        *alpha = 0.0f;
        *beta = 0.0f;
        return;
    }
    d = 1.0f / d;
    *alpha = (q1 + k * q2) * d;
    *beta = (k * q1 + q2) * d;
}

void ClosestLineSegmentPoints(const float* a1, const float* a2, const float* b1, const float* b2, float* cp1,
                              float* cp2)
{
    float A[3], B[3], a1b1[3], a1b2[3], a2b1[3], a2b2[3];
    utilSub3(A, a2, a1);
    utilSub3(B, b2, b1);
    utilSub3(a1b1, b1, a1);
    utilSub3(a1b2, b2, a1);
    utilSub3(a2b1, b1, a2);
    utilSub3(a2b2, b2, a2);
    const float da1 = phDot3(A, a1b1), db1 = phDot3(B, a1b1);
    const float da2 = phDot3(A, a1b2), db2 = phDot3(B, a1b2);
    const float da3 = phDot3(A, a2b1), db3 = phDot3(B, a2b1);
    const float da4 = phDot3(A, a2b2), db4 = phDot3(B, a2b2);

    // Vertex against vertex.
    if (da1 <= 0 && db1 >= 0) {
        utilCopy3(cp1, a1);
        utilCopy3(cp2, b1);
        return;
    }
    if (da2 <= 0 && db2 <= 0) {
        utilCopy3(cp1, a1);
        utilCopy3(cp2, b2);
        return;
    }
    if (da3 >= 0 && db3 >= 0) {
        utilCopy3(cp1, a2);
        utilCopy3(cp2, b1);
        return;
    }
    if (da4 >= 0 && db4 <= 0) {
        utilCopy3(cp1, a2);
        utilCopy3(cp2, b2);
        return;
    }

    // The edge of A against an end of B.
    const float la = phDot3(A, A);
    float tmp[3];
    if (da1 >= 0 && da3 <= 0) {
        const float k = da1 / la;
        pointAlong(tmp, a1b1, -k, A);
        if (phDot3(B, tmp) >= 0) {
            pointAlong(cp1, a1, k, A);
            utilCopy3(cp2, b1);
            return;
        }
    }
    if (da2 >= 0 && da4 <= 0) {
        const float k = da2 / la;
        pointAlong(tmp, a1b2, -k, A);
        if (phDot3(B, tmp) <= 0) {
            pointAlong(cp1, a1, k, A);
            utilCopy3(cp2, b2);
            return;
        }
    }

    // The edge of B against an end of A.
    const float lb = phDot3(B, B);
    if (db1 <= 0 && db2 >= 0) {
        const float k = -db1 / lb;
        const float minus[3] = { -a1b1[0], -a1b1[1], -a1b1[2] };
        pointAlong(tmp, minus, -k, B);
        if (phDot3(A, tmp) >= 0) {
            utilCopy3(cp1, a1);
            pointAlong(cp2, b1, k, B);
            return;
        }
    }
    if (db3 <= 0 && db4 >= 0) {
        const float k = -db3 / lb;
        const float minus[3] = { -a2b1[0], -a2b1[1], -a2b1[2] };
        pointAlong(tmp, minus, -k, B);
        if (phDot3(A, tmp) <= 0) {
            utilCopy3(cp1, a2);
            pointAlong(cp2, b1, k, B);
            return;
        }
    }

    // Edge against edge.
    const float k = phDot3(A, B);
    float det = la * lb - k * k;
    if (det <= 0) {
        // Parallel (or degenerate) segments that no case above caught.
        utilCopy3(cp1, a1);
        utilCopy3(cp2, b1);
        return;
    }
    det = 1.0f / det;
    const float alpha = (lb * da1 - k * db1) * det;
    const float beta = (k * da1 - la * db1) * det;
    pointAlong(cp1, a1, alpha, A);
    pointAlong(cp2, b1, beta, B);
}

void ClosestLineBoxPoints(const float* p1, const float* p2, const float* c, const float* R, const float* side,
                          float* lret, float* bret)
{
    // The segment in the box's frame, mirrored so that it runs towards the
    // positive side of every axis.
    float d1[3], d2[3];
    utilSub3(d1, p1, c);
    utilSub3(d2, p2, p1);
    float s[3], v[3], sign[3], h[3], v2[3], tanchor[3];
    int region[3];
    for (int i = 0; i < 3; i++) {
        s[i] = R[i] * d1[0] + R[4 + i] * d1[1] + R[8 + i] * d1[2];
        v[i] = R[i] * d2[0] + R[4 + i] * d2[1] + R[8 + i] * d2[2];
        if (v[i] < 0) {
            s[i] = -s[i];
            v[i] = -v[i];
            sign[i] = -1.0f;
        } else {
            sign[i] = 1.0f;
        }
        h[i] = 0.5f * side[i];
        v2[i] = v[i] * v[i];
    }

    // Each axis's region (below, inside, above the slab) and the parameter
    // at which the segment next crosses one of the slab's faces.
    for (int i = 0; i < 3; i++) {
        if (v[i] > 0) {
            if (s[i] < -h[i]) {
                region[i] = -1;
                tanchor[i] = (-h[i] - s[i]) / v[i];
            } else {
                region[i] = s[i] > h[i] ? 1 : 0;
                tanchor[i] = (h[i] - s[i]) / v[i];
            }
        } else {
            region[i] = 0;
            tanchor[i] = 2.0f;   // never reached
        }
    }

    // Walk the parameter from 0 towards 1 through the anchors while the
    // squared distance keeps falling.
    float t = 0.0f;
    float slope = 0.0f;
    for (int i = 0; i < 3; i++)
        if (region[i])
            slope -= v2[i] * tanchor[i];
    if (slope < 0.0f) {
        do {
            float next = 1.0f;
            for (int i = 0; i < 3; i++)
                if (tanchor[i] > t && tanchor[i] < 1.0f && tanchor[i] < next)
                    next = tanchor[i];
            float nextSlope = 0.0f;
            for (int i = 0; i < 3; i++)
                if (region[i])
                    nextSlope += v2[i] * (next - tanchor[i]);
            if (nextSlope >= 0.0f) {
                t -= slope * (next - t) / (nextSlope - slope);
                break;
            }
            for (int i = 0; i < 3; i++)
                if (tanchor[i] == next) {
                    tanchor[i] = (h[i] - s[i]) / v[i];
                    region[i]++;
                }
            t = next;
            slope = nextSlope;
        } while (t < 1.0f);
    }

    pointAlong(lret, p1, t, d2);
    float u[3];
    for (int i = 0; i < 3; i++) {
        float x = sign[i] * (s[i] + t * v[i]);
        if (x < -h[i])
            x = -h[i];
        else if (x > h[i])
            x = h[i];
        u[i] = x;
    }
    for (int i = 0; i < 3; i++)
        bret[i] = R[4 * i] * u[0] + R[4 * i + 1] * u[1] + R[4 * i + 2] * u[2] + c[i];
}
