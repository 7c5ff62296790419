/*
 * Grows, shrinks, measures and tests axis-aligned boxes, mostly one axis at a time through the
 * axis helpers. The add methods only widen min and max, so a box needs to be emptied or set before
 * the first of them. Points, spheres and segments are compared with the faces directly, while
 * planes and oriented boxes are tested by projecting extents onto a direction.
 */
#include "core/math/box3d.h"

#include "core/math/float4.h"
#include "core/math/mathutil.h"
#include "core/math/xform.h"

namespace {

float& axis(CVector& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
float axis(const CVector& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
float minOf(float a, float b) { return b < a ? b : a; }
float maxOf(float a, float b) { return b > a ? b : a; }

} // namespace

void CBoundingBox3D::add(const CVector& p)
{
    min = CVector(minOf(min.x, p.x), minOf(min.y, p.y), minOf(min.z, p.z));
    max = CVector(maxOf(max.x, p.x), maxOf(max.y, p.y), maxOf(max.z, p.z));
}

void CBoundingBox3D::add(const CVector& p, float radius)
{
    CVector r(radius, radius, radius);
    CVector lo = p - r, hi = p + r;
    min = CVector(minOf(min.x, lo.x), minOf(min.y, lo.y), minOf(min.z, lo.z));
    max = CVector(maxOf(max.x, hi.x), maxOf(max.y, hi.y), maxOf(max.z, hi.z));
}

void CBoundingBox3D::add(const CBoundingBox3D& b)
{
    min = CVector(minOf(min.x, b.min.x), minOf(min.y, b.min.y), minOf(min.z, b.min.z));
    max = CVector(maxOf(max.x, b.max.x), maxOf(max.y, b.max.y), maxOf(max.z, b.max.z));
}

void CBoundingBox3D::expand(float d)
{
    CVector v(d, d, d);
    min -= v;
    max += v;
}

void CBoundingBox3D::shrink(float d, float minSize)
{
    CVector v(d, d, d);
    min += v;
    max -= v;
    for (int k = 0; k < 3; k++) {
        float& lo = axis(min, k);
        float& hi = axis(max, k);
        // The middle survives even when the faces have crossed: 0..4 shrunk by 3 becomes 3..1, and
        // a minSize of 1 then gives 1.5..2.5, still about 2.
        if (hi - lo < minSize) {
            lo = 0.5f * (lo + hi - minSize);
            hi = lo + minSize;
        }
    }
}

float CBoundingBox3D::distanceSqToPoint(const CVector& p) const
{
    float sum = 0.0f;
    for (int k = 0; k < 3; k++) {
        // In a valid box at most one difference is positive. For 0..10 and a point at 13 they are
        // -13 and 3, giving 3; inside, neither is positive and the gap is 0.
        float gap = maxOf(maxOf(axis(min, k) - axis(p, k), axis(p, k) - axis(max, k)), 0.0f);
        sum += gap * gap;
    }
    return sum;
}

float CBoundingBox3D::computeBoundingSphereRadiusFromOrigin() const
{
    float sum = 0.0f;
    for (int k = 0; k < 3; k++) {
        float r = maxOf(mathAbs(axis(min, k)), mathAbs(axis(max, k)));
        sum += r * r;
    }
    return mathSqrt(sum);
}

// Each axis has its own pair of bits: a point below min.x and above max.z gives 1 | 32 = 33. Two
// points sharing a bit lie beyond the same face, and so does the segment between them.
int CBoundingBox3D::codePoint(const CVector& p) const
{
    int code = 0;
    for (int k = 0; k < 3; k++) {
        if (axis(p, k) < axis(min, k))
            code |= 1 << (2 * k);
        else if (axis(p, k) > axis(max, k))
            code |= 2 << (2 * k);
    }
    return code;
}

int CBoundingBox3D::classifyPlane(const CVector& n, float d) const
{
    float dmin = 0.0f, dmax = 0.0f;
    for (int k = 0; k < 3; k++) {
        float nk = axis(n, k);
        // dmin takes the corner least along n and dmax the opposite one, without visiting all
        // eight. With n = (0, -1, 0) and y in 2..5 they are -5 and -2.
        dmin += nk * (nk >= 0.0f ? axis(min, k) : axis(max, k));
        dmax += nk * (nk >= 0.0f ? axis(max, k) : axis(min, k));
    }
    if (dmin >= d)
        return 1;
    if (dmax <= d)
        return -1;
    return 0;
}

bool CBoundingBox3D::intersectsSphere(const CVector& c, float r) const
{
    float sum = 0.0f;
    for (int k = 0; k < 3; k++) {
        float gap;
        if (axis(c, k) < axis(min, k))
            gap = axis(min, k) - axis(c, k);
        else if (axis(c, k) > axis(max, k))
            gap = axis(c, k) - axis(max, k);
        else
            continue;
        if (k == 0) {
            if (gap > r)
                return false;
            sum = gap * gap;
        } else {
            // The sum only grows, so the loop can refuse early. Equality stays a hit: r = 5 with
            // gaps 3 and 4 gives 25, which is not more than 25.
            sum += gap * gap;
            if (sum > r * r)
                return false;
        }
    }
    return true;
}

float CBoundingBox3D::rayIntersect(const CVector& org, const CVector& delta, CVector* normal) const
{
    float t[3], faceNormal[3];
    bool inside = true;
    for (int k = 0; k < 3; k++) {
        float o = axis(org, k), dk = axis(delta, k);
        t[k] = -1.0f;
        faceNormal[k] = 0.0f;
        if (o < axis(min, k)) {
            float d = axis(min, k) - o;
            // Past this test dk >= d > 0, so the division is never by zero and t lies in (0, 1];
            // the branch for the far side mirrors it with negative values.
            if (d > dk)
                return kBoxEmptyExtent;
            t[k] = d / dk;
            faceNormal[k] = -1.0f;
            inside = false;
        } else if (o > axis(max, k)) {
            float d = axis(max, k) - o;
            if (d < dk)
                return kBoxEmptyExtent;
            t[k] = d / dk;
            faceNormal[k] = 1.0f;
            inside = false;
        }
    }
    if (inside) {
        if (normal) {
            *normal = -delta;
            normal->normalize();
        }
        return 0.0f;
    }
    // The segment is within all three slabs only after entering the last, so only the latest plane
    // can be the hit. An axis that started between its planes holds -1 and cannot win.
    int hit = 0;
    if (t[1] > t[hit])
        hit = 1;
    if (t[2] > t[hit])
        hit = 2;
    for (int k = 0; k < 3; k++) {
        if (k == hit)
            continue;
        float c = axis(org, k) + axis(delta, k) * t[hit];
        if (c < axis(min, k) || c > axis(max, k))
            return kBoxEmptyExtent;
    }
    if (normal)
        *normal = CVector(hit == 0 ? faceNormal[0] : 0.0f, hit == 1 ? faceNormal[1] : 0.0f,
                          hit == 2 ? faceNormal[2] : 0.0f);
    return t[hit];
}

void CBoundingBox3D::setToTransformedBox(const CBoundingBox3D& b, const CXForm& x)
{
    // These are overwritten before b is read, which is why b must be another box.
    min = max = x.extractTrans();
    for (int c = 0; c < 3; c++) {
        for (int r = 0; r < 3; r++) {
            float e = x.e[4 * r + c];
            // A negative factor swaps the ends: e = -2 with a side of 1..3 adds -6 to min and -2
            // to max.
            if (e > 0.0f) {
                axis(min, c) += e * axis(b.min, r);
                axis(max, c) += e * axis(b.max, r);
            } else {
                axis(min, c) += e * axis(b.max, r);
                axis(max, c) += e * axis(b.min, r);
            }
        }
    }
}

CVector CBoundingBox3D::randomPoint() const
{
    CVector p;
    // Draws z, then y, then x; another order would give different points from the same generator
    // state. The factor is 2 to the power -31, so a draw of 2 to the power 30 lands in the middle.
    for (int k = 2; k >= 0; k--)
        axis(p, k) = axis(min, k) + ((axis(max, k) - axis(min, k)) * (float)randomStep()) * 0x1p-31f;
    return p;
}

// A separating axis test: the boxes are apart exactly when their projections part along one of 15
// directions, the three axes of each and the nine cross products. The sums of half extents hold
// only for orthonormal orientations.
bool boxesIntersect(const CBoundingBox3D& box1, const CVector& pos1, const CMatrix& orient1,
                    const CBoundingBox3D& box2, const CVector& pos2, const CMatrix& orient2)
{
    CVector ha = (box1.max - box1.min) * 0.5f;
    CVector hb = (box2.max - box2.min) * 0.5f;
    float a[3] = { ha.x, ha.y, ha.z };
    float b[3] = { hb.x, hb.y, hb.z };
    CVector c1 = pos1 + orient1.xformB2I((box1.min + box1.max) * 0.5f);
    CVector c2 = pos2 + orient2.xformB2I((box2.min + box2.max) * 0.5f);
    CVector A[3] = { orient1.getBodyXAxisInInertialSpace(), orient1.getBodyYAxisInInertialSpace(),
                     orient1.getBodyZAxisInInertialSpace() };
    CVector B[3] = { orient2.getBodyXAxisInInertialSpace(), orient2.getBodyYAxisInInertialSpace(),
                     orient2.getBodyZAxisInInertialSpace() };

    // Nearly parallel edges give a cross product near zero; the small addend
    // keeps rounding from reporting a false separation along it.
    float R[3][3], AR[3][3];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            R[i][j] = A[i] * B[j];
            AR[i][j] = mathAbs(R[i][j]) + 1e-6f;
        }
    }
    CVector d = c2 - c1;
    float t[3] = { d * A[0], d * A[1], d * A[2] };

    for (int i = 0; i < 3; i++) {
        if (mathAbs(t[i]) > a[i] + (b[0] * AR[i][0] + b[1] * AR[i][1] + b[2] * AR[i][2]))
            return false;
    }
    for (int j = 0; j < 3; j++) {
        if (mathAbs(t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j]) >
            (a[0] * AR[0][j] + a[1] * AR[1][j] + a[2] * AR[2][j]) + b[j])
            return false;
    }
    // The cross product of axes i and j is perpendicular to both, so only the other two half
    // extents of each box count. For i = j = 0 the offset is t[2] * R[1][0] - t[1] * R[2][0].
    for (int i = 0; i < 3; i++) {
        int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; j++) {
            int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            if (mathAbs(t[i2] * R[i1][j] - t[i1] * R[i2][j]) >
                a[i1] * AR[i2][j] + a[i2] * AR[i1][j] + b[j1] * AR[i][j2] + b[j2] * AR[i][j1])
                return false;
        }
    }
    return true;
}

void SwapBytes(CBoundingBox3D& b)
{
    SwapBytes(b.min);
    SwapBytes(b.max);
}
