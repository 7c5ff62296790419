#include "core/math/mathutil.h"

#include <string.h>

#include "core/io/woxstream.h"
#include "core/math/box3d.h"
#include "core/math/float4.h"
#include "core/math/quat.h"
#include "core/math/trig.h"
#include "core/math/xform.h"

u32 gRandomNumber;

const CVector kZeroVector(0.0f, 0.0f, 0.0f);
const CVector vzero(0.0f, 0.0f, 0.0f);
const CVector kMaxVector(2147483648.0f, 2147483648.0f, 2147483648.0f);
const CVector kUnitVectorX(1.0f, 0.0f, 0.0f);
const CVector kUnitVectorY(0.0f, 1.0f, 0.0f);
const CVector kUnitVectorZ(0.0f, 0.0f, 1.0f);
const CEulerAngles kZeroEulerAngles(0.0f, 0.0f, 0.0f);

namespace {

// Float to int by truncation toward zero, saturating as the console's
// conversion does, so that a huge or NaN value is not undefined behaviour.
int truncToInt(float v)
{
    if (v != v)
        return -2147483647 - 1;
    if (v >= 2147483647.0f)
        return 2147483647;
    if (v <= -2147483648.0f)
        return -2147483647 - 1;
    return (int)v;
}

} // namespace

// ---- Random numbers ----

float fRand(float lo, float hi)
{
    float g = (float)randomStep();
    return lo + ((hi - lo) * g) * 0x1p-31f;
}

int iRand(int min, int max)
{
    float u = randomUnit();
    // The range is taken in 64 bits so that a span wider than an int does not
    // overflow; for every ordinary range it is the int difference.
    float span = (float)((s64)max - (s64)min);
    // Rounded down rather than toward zero: the same for every r ≥ 0, and
    // below 0 it keeps the values equally likely (toward zero, min would be
    // reached only by a draw of exactly 0 and 0 would come twice as often).
    int r = truncToInt(mathFloor((float)min + (0.99999f + span) * u));
    // Clamping to max first keeps the answer at min whenever max < min.
    if (r > max)
        r = max;
    if (r < min)
        r = min;
    return r;
}

int randChoice(int n, const float* weights)
{
    if (n <= 1)
        return 0;
    float total = weights[0];
    int choice = 0;
    for (int i = 1; i < n; i++) {
        if (weights[i] <= 0.0f)
            continue;
        total += weights[i];
        if (randomUnit() < weights[i] / total)
            choice = i;
    }
    return choice;
}

CVector perturbVector(const CVector& v, float maxAngle)
{
    if (maxAngle <= 0.0f)
        return v;
    float a = randomSigned();
    float b = randomSigned();
    float c = randomSigned();
    CVector axis(b * v.z - c * v.y, c * v.x - a * v.z, a * v.y - b * v.x);
    float len = axis.length();
    if (len > 0.0f)
        axis = axis / len;
    else
        axis.zero();
    float angle = maxAngle * randomUnit();
    CXForm x;
    x.setRotationFromQuat(quatRotAxis(angle, axis));
    return x.rotate(v);
}

CVector perturbVector(const CVector& v, float pitchRange, float headingRange)
{
    float th = headingRange * randomSigned();
    float tp = pitchRange * randomSigned();
    SSinCosPair hp = mathSinCosPair(th, tp);
    float sh = hp.sin[0], ch = hp.cos[0];
    float sp = hp.sin[1], cp = hp.cos[1];
    if (v.x == 0.0f && v.z == 0.0f)
        return CVector(sh * v.y * sp, v.y * cp, ch * v.y * sp);
    float h = mathSqrt(v.x * v.x + v.z * v.z);
    float k = cp + v.y * sp / h;
    return CVector(k * (v.z * sh + v.x * ch), v.y * cp - h * sp, k * (v.z * ch - v.x * sh));
}

// ---- Angles ----

CVector orient2Delta(const CEulerAngles& a)
{
    SSinCosPair ph = mathSinCosPair(a.pitch, a.heading);
    return CVector(ph.sin[1] * ph.cos[0], -ph.sin[0], ph.cos[1] * ph.cos[0]);
}

CEulerAngles delta2Orient(const CVector& d)
{
    if (d.x == 0.0f && d.z == 0.0f)
        return CEulerAngles(d.y > 0.0f ? -kPiOver2 : kPiOver2, 0.0f, 0.0f);
    return CEulerAngles(-mathAtan2(d.y, mathSqrt(d.x * d.x + d.z * d.z)), mathAtan2(d.x, d.z), 0.0f);
}

float wrapPi(float a)
{
    if (mathAbs(a) <= kPi)
        return a;
    float y = a + kPi;
    return y - k2Pi * mathFloor(y * k1Over2Pi) - kPi;
}

CEulerAngles wrapPi(const CEulerAngles& a)
{
    return CEulerAngles(wrapPi(a.pitch), wrapPi(a.heading), wrapPi(a.bank));
}

float wrap2Pi(float a)
{
    int n = truncToInt(a / k2Pi);
    float r = a - k2Pi * (float)n;
    if (r > k2Pi)
        r -= k2Pi;
    if (r < 0.0f)
        r += k2Pi;
    return r;
}

float clampAngularDisplacement(float a, float limit)
{
    if (mathAbs(a) <= limit)
        return a;
    float w = wrapPi(a);
    if (w < -limit)
        return -limit;
    if (w > limit)
        return limit;
    return w;
}

bool isBetween(float lo, float x, float hi) { return lo <= x && x <= hi; }
bool isBetween(float x, float limit) { return -limit <= x && x <= limit; }

// ---- Smoothing ----

float lag(float target, float rate, float current, float dt)
{
    float k = rate * dt;
    if (k >= 1.0f || rate <= 0.0f)
        return target;
    return current + dt * (rate * (target - current));
}

namespace {

// d raised to at least −step, then lowered to at most +step.
float limitStep(float d, float step)
{
    if (d < -step)
        d = -step;
    if (d > step)
        d = step;
    return d;
}

} // namespace

float rateLimit(float target, float rate, float current, float dt)
{
    return current + limitStep(target - current, rate * dt);
}

float aRateLimit(float target, float rate, float current, float dt, int mode)
{
    float d = target - current;
    if (mathAbs(d) > kPi)
        d = wrapPi(d);
    float r = current + limitStep(d, rate * dt);
    if (mode == 1)
        return wrapPi(r);
    if (mode == 2)
        return wrap2Pi(r);
    return r;
}

CEulerAngles lagGracefully(CEulerAngles current, CEulerAngles target, float a, float b, float gain)
{
    float step = a * b;
    return CEulerAngles(current.pitch + limitStep((target.pitch - current.pitch) * gain, step),
                        current.heading + limitStep((target.heading - current.heading) * gain, step),
                        current.bank + limitStep((target.bank - current.bank) * gain, step));
}

// ---- Vectors ----

CVector tangentComponent(const CVector& n, const CVector& v) { return v - n * (n * v); }

bool isWithinTolerance(const CVector& a, const CVector& b, float tol)
{
    return isBetween(b.x - tol, a.x, b.x + tol) && isBetween(b.y - tol, a.y, b.y + tol) &&
           isBetween(b.z - tol, a.z, b.z + tol);
}

CVector computeNormal(const CVector& p0, const CVector& p1, const CVector& p2)
{
    CVector n = (p1 - p0).crossProduct(p2 - p1);
    float len = n.length();
    if (len > 0.0f)
        return n / len;
    return CVector(0.0f, 0.0f, 0.0f);
}

CVector vectorPerpendicularTo(const CVector& v)
{
    float ax = mathAbs(v.x), ay = mathAbs(v.y), az = mathAbs(v.z);
    if (ax <= ay && ax <= az)
        return CVector(0.0f, -v.z, v.y);
    if (ay <= az)
        return CVector(-v.z, 0.0f, v.x);
    return CVector(-v.y, v.x, 0.0f);
}

void SwapBytes(CVector& v)
{
    SwapBytes(v.x);
    SwapBytes(v.y);
    SwapBytes(v.z);
}

void SwapBytes(CEulerAngles& a)
{
    SwapBytes(a.pitch);
    SwapBytes(a.heading);
    SwapBytes(a.bank);
}

// ---- 4×4 matrices ----

void matrixMult(float* out, const float* a, const float* b)
{
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++)
            out[4 * r + c] = ((a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c]) + a[4 * r + 2] * b[8 + c]) +
                             a[4 * r + 3] * b[12 + c];
    }
}

void invertMatrix(float* out, const float* m)
{
    // The adjugate over the determinant, each cofactor the 3×3 minor left
    // when its row and column are struck, expanded along its first remaining
    // row as m00 (m11 m22 - m12 m21) - m01 (m10 m22 - m12 m20) + m02 (...).
    // A minor's 2×2 parts come from its last two remaining rows, (2,3),
    // (1,3) or (1,2), and a pair of columns, so those 18 are formed once and
    // shared; each value is the same product, in the same order, as when
    // formed alone, so the result is the definition's to the bit.
    //
    // The cofactors are formed four at a time, one row of the inverse (one
    // struck column j) a vector, lane i for struck row i: every lane does the
    // scalar operations in the scalar order. Lane i's first remaining row is
    // 1, 0, 0, 0 and its last two rows are (2,3), (2,3), (1,3), (1,2).
    float4 col[4];
    transpose4(load4(m), load4(m + 4), load4(m + 8), load4(m + 12), col[0], col[1], col[2], col[3]);
    float4 top[4], first[4], second[4];
#pragma GCC unroll 4
    for (int c = 0; c < 4; c++) {
        top[c] = __builtin_shufflevector(col[c], col[c], 1, 0, 0, 0);
        first[c] = __builtin_shufflevector(col[c], col[c], 2, 2, 1, 1);
        second[c] = __builtin_shufflevector(col[c], col[c], 3, 3, 3, 2);
    }
    static const int kPairs[6][2] = { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 2 }, { 1, 3 }, { 2, 3 } };
    float4 pair[6];   // by column pair, lane i the 2×2 of lane i's last two rows
#pragma GCC unroll 6
    for (int cp = 0; cp < 6; cp++) {
        const int c = kPairs[cp][0], d = kPairs[cp][1];
        pair[cp] = first[c] * second[d] - first[d] * second[c];
    }
    // For struck column j: the three columns left and the column pairs
    // without each of the three.
    static const int kLeft[4][3] = { { 1, 2, 3 }, { 0, 2, 3 }, { 0, 1, 3 }, { 0, 1, 2 } };
    static const int kDropOne[4][3] = { { 5, 4, 3 }, { 5, 2, 1 }, { 4, 2, 0 }, { 3, 1, 0 } };

    // The determinant as the sum of its 24 signed products of four elements,
    // one from each row, over the permutations of the columns, in that order.
    static const signed char kPermutations[24][5] = {
        { 0, 1, 2, 3, 1 }, { 0, 1, 3, 2, -1 }, { 0, 2, 1, 3, -1 }, { 0, 2, 3, 1, 1 },
        { 0, 3, 1, 2, 1 }, { 0, 3, 2, 1, -1 }, { 1, 0, 2, 3, -1 }, { 1, 0, 3, 2, 1 },
        { 1, 2, 0, 3, 1 }, { 1, 2, 3, 0, -1 }, { 1, 3, 0, 2, -1 }, { 1, 3, 2, 0, 1 },
        { 2, 0, 1, 3, 1 }, { 2, 0, 3, 1, -1 }, { 2, 1, 0, 3, -1 }, { 2, 1, 3, 0, 1 },
        { 2, 3, 0, 1, 1 }, { 2, 3, 1, 0, -1 }, { 3, 0, 1, 2, -1 }, { 3, 0, 2, 1, 1 },
        { 3, 1, 0, 2, 1 }, { 3, 1, 2, 0, -1 }, { 3, 2, 0, 1, -1 }, { 3, 2, 1, 0, 1 },
    };
    // The products of the first two rows' elements are shared (each is
    // used twice); the sum keeps its order, adding or subtracting each term.
    float firstTwo[4][4];
#pragma GCC unroll 4
    for (int a = 0; a < 4; a++)
#pragma GCC unroll 4
        for (int b = 0; b < 4; b++)
            firstTwo[a][b] = m[a] * m[4 + b];
    float det = 0.0f;
#pragma GCC unroll 24
    for (int k = 0; k < 24; k++) {
        const signed char* p = kPermutations[k];
        const float product = firstTwo[p[0]][p[1]] * m[8 + p[2]] * m[12 + p[3]];
        det = p[4] > 0 ? det + product : det - product;
    }
    const float4 r = splat4(1.0f / det);

    // Odd places change sign by their sign bit alone, as the negation does.
    const int4 kSignBit = { (int)0x80000000, (int)0x80000000, (int)0x80000000, (int)0x80000000 };
    const int4 kOddLanes[2] = { (int4){ 0, -1, 0, -1 } & kSignBit, (int4){ -1, 0, -1, 0 } & kSignBit };
#pragma GCC unroll 4
    for (int j = 0; j < 4; j++) {
        const int* c = kLeft[j];
        const int* drop = kDropOne[j];
        const float4 cofactor = top[c[0]] * pair[drop[0]] - top[c[1]] * pair[drop[1]] + top[c[2]] * pair[drop[2]];
        store4(out + 4 * j, (float4)((int4)cofactor ^ kOddLanes[j & 1]) * r);
    }
}

void invertMatrix3x4(float* out, const float* m)
{
    float det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                m[2] * (m[4] * m[9] - m[5] * m[8]);
    invertAffineBlock(out, m, 1.0f / det);
    out[3] = out[7] = out[11] = 0.0f;
    out[15] = 1.0f;
}

void transformVectorBy4x4Matrix(float* out, const float* v, const float* m)
{
    for (int j = 0; j < 3; j++)
        out[j] = m[12 + j] + (v[2] * m[8 + j] + (v[0] * m[j] + v[1] * m[4 + j]));
}

// ---- Box fitting ----

void findBestOrientedBoundingBox(int count, const void* points, int stride, CBoundingBox3D* box,
                                 CMatrix* orientation)
{
    const u8* base = (const u8*)points;
    auto point = [&](int k) {
        float p[3];
        memcpy(p, base + (size_t)k * stride, sizeof p);
        return CVector(p[0], p[1], p[2]);
    };
    orientation->identity();
    if (count < 1) {
        box->empty();
        return;
    }
    if (count == 1) {
        box->setToPoint(point(0));
        return;
    }
    float best = 1e37f;
    for (int i = 0; i < 12; i++) {
        for (int j = 0; j < 12; j++) {
            float pitch = (kPi * (float)j) / 12.0f;
            float heading = (kPi * (float)i) / 12.0f;
            CMatrix m;
            m.genMatrix(CEulerAngles(pitch, heading, 0.0f));
            CBoundingBox3D b;
            b.empty();
            for (int k = 0; k < count; k++)
                b.add(m.xformI2B(point(k)));
            CVector size = b.max - b.min;
            // The 0.1 keeps a flat outline from scoring 0; the pitch makes the
            // flatter orientation win among boxes of nearly the same volume.
            float score = 10.0f * ((size.z + 0.1f) * ((size.x + 0.1f) * (size.y + 0.1f))) + pitch;
            if (score < best) {
                best = score;
                *box = b;
                *orientation = m;
            }
        }
    }
}

// ---- Launch velocities ----

CVector calcLaunchVelocity(const CVector& launchPos, const CVector& targetPos, float flightTime, float gravity)
{
    CVector d = targetPos - launchPos;
    float dist = d.length();
    CVector u = dist > 0.0f ? d / dist : CVector(0.0f, 0.0f, 0.0f);
    if (flightTime <= 0.0f)
        return u;
    float hx = u.x * dist, hz = u.z * dist;
    float hSq = hx * hx + hz * hz;
    float h = hSq > 0.0f ? mathSqrt(hSq) : 0.0f;
    float dy = dist * u.y;
    float vy = 0.5f * gravity * flightTime + dy / flightTime;
    float vh = h / flightTime;
    CVector w(u.x, 0.0f, u.z);
    float wl = w.length();
    w = wl > 0.0f ? w / wl : CVector(0.0f, 0.0f, 0.0f);
    return CVector(w.x * vh, vy, w.z * vh);
}

namespace {

float launchElevation(const CVector& v)
{
    float hSq = v.x * v.x + v.z * v.z;
    float hv = hSq > 0.0f ? mathSqrt(hSq) : 0.0f;
    if (v.y == 0.0f)
        return 0.0f;
    if (hv == 0.0f)
        return v.y < 0.0f ? -kPiOver2 : kPiOver2;
    return mathAtan2(v.y, hv);
}

} // namespace

namespace {

bool inWindow(float e, float minElev, float maxElev) { return e >= minElev && e <= maxElev; }

// A plain bisection on the flight time, for windows the bracket rules of the
// search below step over: the elevation grows with the flight time, from the
// direction of the target at t → 0 toward straight up. Answers false when no
// flight time is found inside the window.
bool bisectLaunchVelocity(const CVector& launchPos, const CVector& targetPos, float minElev, float maxElev,
                          float gravity, CVector* out)
{
    float lo = 0.0f, hi = 1.0f;
    CVector v = calcLaunchVelocity(launchPos, targetPos, hi, gravity);
    for (int i = 0; i < 60 && launchElevation(v) < minElev; i++) {
        lo = hi;
        hi *= 2.0f;
        v = calcLaunchVelocity(launchPos, targetPos, hi, gravity);
    }
    for (int i = 0; i < 100; i++) {
        float e = launchElevation(v);
        if (inWindow(e, minElev, maxElev)) {
            *out = v;
            return true;
        }
        if (!(e > maxElev))
            return false;   // never reaches the window (or NaN)
        float mid = 0.5f * (lo + hi);
        CVector vm = calcLaunchVelocity(launchPos, targetPos, mid, gravity);
        if (launchElevation(vm) < minElev) {
            lo = mid;
        } else {
            hi = mid;
            v = vm;
        }
    }
    return false;
}

} // namespace

CVector calcLaunchVelocityElevationLimit(const CVector& launchPos, const CVector& targetPos, float minElev,
                                         float maxElev)
{
    const float kGravity = 32.0f;
    const float kOneDegree = 0.017453292f;
    float t = 1.0f, lo = 1.0f, hi = 10.0f;
    bool wideWindow = maxElev - minElev > kOneDegree;
    CVector v(0.0f, 0.0f, 0.0f);
    // A longer flight is a steeper throw: bisect on the flight time.
    for (int iteration = 0; iteration < 100; iteration++) {
        v = calcLaunchVelocity(launchPos, targetPos, t, kGravity);
        float e = launchElevation(v);
        if (e < minElev) {
            float gap = hi - t;
            lo = t;
            if (gap <= 0.5f && wideWindow)
                hi = t + 10.0f;
            t = t + 0.5f * (hi - t);
        } else if (e > maxElev) {
            float gap = t - lo;
            hi = t;
            if (gap <= 0.5f && wideWindow)
                lo = 0.0f;
            t = t - 0.5f * (t - lo);
        } else {
            if (!(hi - lo > 0.5f))
                break;
            hi = t;
            if (t <= lo)
                break;
            t = t - 0.5f * (t - lo);
        }
    }
    // The bracket rules can jump past a window that a flight time does reach
    // (from (0, 0, 0) to (10, 5, 0), 0.7 to 0.75 radians ends at 1.55): then
    // a plain bisection finds one. A window no flight time reaches keeps the
    // last try.
    CVector found;
    if (!inWindow(launchElevation(v), minElev, maxElev) &&
        bisectLaunchVelocity(launchPos, targetPos, minElev, maxElev, kGravity, &found))
        return found;
    return v;
}
