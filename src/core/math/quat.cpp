#include "core/math/quat.h"

#include <string.h>

#include "core/math/float4.h"
#include "core/math/mathutil.h"
#include "core/math/trig.h"
#include "core/memory/profile.h"

static ProfileTag gTagSlerp("CQuat_slerp");
static ProfileTag gTagSquad("CQuat_squad");

namespace {

// The standard Hamilton product u ⊗ v.
CQuat hamilton(const CQuat& u, const CQuat& v) { return v * u; }

CVector vectorPart(const CQuat& q) { return CVector(q.x, q.y, q.z); }

} // namespace

void CQuat::extractAngleAndAxis(float* angle, CVector* axis) const
{
    float l = mathSqrt(x * x + y * y + z * z);
    if (angle)
        *angle = wrapPi(2.0f * mathAtan2(l, w));
    if (axis) {
        if (l > 0.0f)
            *axis = CVector(x, y, z) / l;
        else
            axis->zero();
    }
}

CQuat quatRotAxis(float angle, const CVector& axis)
{
    float half = angle * 0.5f;
    float s, c;
    mathSinCos(half, &s, &c);
    return CQuat(c, s * axis.x, s * axis.y, s * axis.z);
}

CQuat quatPow(const CQuat& q, float t)
{
    float angle;
    CVector axis;
    q.extractAngleAndAxis(&angle, &axis);
    return quatRotAxis(angle * t, axis);
}

CQuat quatRotVectorIntoVector(const CVector& a, const CVector& b)
{
    float c = a * b;
    if (c != c)
        c = 0.0f;
    else if (c < -1.0f)
        c = -1.0f;
    else if (c > 1.0f)
        c = 1.0f;
    float k = 0.5f * (1.0f + c);
    float w = mathSqrt(k);
    CVector v = a.crossProduct(b);
    if (w >= 0.02f) {
        CVector half = v * (0.5f / w);
        return CQuat(w, half.x, half.y, half.z);
    }
    // Nearly opposite: any axis perpendicular to a will do.
    if (v.length() < 1e-6f) {
        v = a.crossProduct(CVector(0.0f, 1.0f, 0.0f));
        if (v.length() < 0.01f)
            v = a.crossProduct(CVector(1.0f, 0.0f, 0.0f));
    }
    v = v / v.length() * mathSqrt(1.0f - k);
    return CQuat(w, v.x, v.y, v.z);
}

namespace {

// The angles are halved before their sines and cosines are taken.
__attribute__((always_inline)) inline CQuat quatFromHalfAngles(const SEulerSinCos& t)
{
    float sp = t.sp, cp = t.cp, sh = t.sh, ch = t.ch, sb = t.sb, cb = t.cb;
    return CQuat(ch * cp * cb + sh * sp * sb, ch * sp * cb + sh * cp * sb, sh * cp * cb - ch * sp * sb,
                 ch * cp * sb - sh * sp * cb);
}

CEulerAngles halved(const CEulerAngles& a) { return CEulerAngles(a.pitch * 0.5f, a.heading * 0.5f, a.bank * 0.5f); }

void euler2quatBaseline(CQuat* q, const CEulerAngles& a) { *q = quatFromHalfAngles(eulerSinCos(halved(a))); }

__attribute__((target("arch=x86-64-v3"))) void euler2quatWide(CQuat* q, const CEulerAngles& a)
{
    *q = quatFromHalfAngles(eulerSinCosWide(halved(a)));
}

} // namespace

RUVU_PICKED_AT_LOAD(euler2quatPicked, euler2quatBaseline, euler2quatWide)

CQuat euler2quat_L2P(const CEulerAngles& a)
{
    CQuat q;
    euler2quatPicked(&q, a);
    return q;
}

CEulerAngles quat2euler_L2P(const CQuat& q)
{
    CEulerAngles a;
    float s = 2.0f * (q.w * q.x - q.y * q.z);
    if (s < -0.99999f || s > 0.99999f) {
        a.pitch = s < 0.0f ? -kPiOver2 : kPiOver2;
        a.heading = mathAtan2(q.w * q.y - q.x * q.z, 0.5f - q.y * q.y - q.z * q.z);
        a.bank = 0.0f;
    } else {
        a.pitch = mathAsin(s);
        a.heading = mathAtan2(q.x * q.z + q.w * q.y, 0.5f - q.x * q.x - q.y * q.y);
        a.bank = mathAtan2(q.x * q.y + q.w * q.z, 0.5f - q.x * q.x - q.z * q.z);
    }
    return a;
}

void CXForm::setRotationFromQuat(const CQuat& q)
{
    float s = 2.0f / (q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    float w = q.w, x = q.x, y = q.y, z = q.z;
    e[0] = 1.0f - s * (y * y + z * z);
    e[1] = s * (x * y + w * z);
    e[2] = s * (x * z - w * y);
    e[4] = s * (x * y - w * z);
    e[5] = 1.0f - s * (x * x + z * z);
    e[6] = s * (y * z + w * x);
    e[8] = s * (x * z + w * y);
    e[9] = s * (y * z - w * x);
    e[10] = 1.0f - s * (x * x + y * y);
}

CXForm quat2xform(const CQuat& q)
{
    CXForm m = kXFormIdentity;
    m.setRotationFromQuat(q);
    return m;
}

CQuat xform2quat(const CXForm& m)
{
    const float* e = m.e;
    CQuat q;
    float trace = e[0] + e[5] + e[10];
    if (trace > 0.0f) {
        float r = mathSqrt(1.0f + trace), k = 0.5f / r;
        q.w = 0.5f * r;
        q.x = k * (e[6] - e[9]);
        q.y = k * (e[8] - e[2]);
        q.z = k * (e[1] - e[4]);
    } else if (e[0] > e[5] && e[0] > e[10]) {
        float r = mathSqrt(1.0f + e[0] - (e[5] + e[10])), k = 0.5f / r;
        q.x = 0.5f * r;
        q.w = k * (e[6] - e[9]);
        q.y = k * (e[1] + e[4]);
        q.z = k * (e[2] + e[8]);
    } else if (e[0] > e[5] || e[5] <= e[10]) {
        float r = mathSqrt(1.0f + e[10] - (e[0] + e[5])), k = 0.5f / r;
        q.z = 0.5f * r;
        q.w = k * (e[1] - e[4]);
        q.x = k * (e[8] + e[2]);
        q.y = k * (e[9] + e[6]);
    } else {
        float r = mathSqrt(1.0f + e[5] - (e[10] + e[0])), k = 0.5f / r;
        q.y = 0.5f * r;
        q.w = k * (e[8] - e[2]);
        q.x = k * (e[4] + e[1]);
        q.z = k * (e[6] + e[9]);
    }
    return q;
}

namespace {

// slerp's work around its angle and its two sines. linear() gives p's and
// q1's weights when the arc is so short that they are linear; otherwise the
// angle is taken of s and c and split() divides it by t, the sines are
// taken of angles[0] and angles[1] and blend() divides them by s.
struct SSlerpArc {
    CQuat q1;   // q or −q, whichever lies on p's side
    float c, s, angles[2], k0, k1;

    __attribute__((always_inline)) bool linear(const CQuat& p, const CQuat& q, float t)
    {
        c = p.w * q.w + p.x * q.x + p.y * q.y + p.z * q.z;
        q1 = q;
        if (c < 0.0f) {
            q1 = CQuat(-q.w, -q.x, -q.y, -q.z);
            c = -c;
        }
        if (c > trigkernel::kSlerpAngleMaxCos) {
            k0 = 1.0f - t;
            k1 = t;
            return true;
        }
        s = mathSqrt(1.0f - c * c);
        return false;
    }

    __attribute__((always_inline)) void split(float omega, float t)
    {
        angles[0] = (1.0f - t) * omega;
        angles[1] = t * omega;
    }

    __attribute__((always_inline)) CQuat blend(const CQuat& p, const SSinPair* sines)
    {
        if (sines) {
            k0 = sines->sin[0] / s;
            k1 = sines->sin[1] / s;
        }
        return CQuat(k0 * p.w + k1 * q1.w, k0 * p.x + k1 * q1.x, k0 * p.y + k1 * q1.y, k0 * p.z + k1 * q1.z);
    }
};

CQuat slerpBaseline(const CQuat& p, const CQuat& q, float t)
{
    SSlerpArc arc;
    if (arc.linear(p, q, t))
        return arc.blend(p, nullptr);
    arc.split(mathAtan2Inline(arc.s, arc.c), t);
    SSinPair sines = mathSinPair(arc.angles[0], arc.angles[1]);
    return arc.blend(p, &sines);
}

__attribute__((target("arch=x86-64-v3"))) CQuat slerpWide(const CQuat& p, const CQuat& q, float t)
{
    SSlerpArc arc;
    if (arc.linear(p, q, t))
        return arc.blend(p, nullptr);
    arc.split(slerpAngleWide(arc.s, arc.c), t);
    SSinPair sines = mathSinPairQuarterTurnWide(arc.angles[0], arc.angles[1]);
    return arc.blend(p, &sines);
}

} // namespace

RUVU_PICKED_AT_LOAD(slerpPicked, slerpBaseline, slerpWide)

// ---- Four slerps at once ----

namespace {

// Four quaternions' components, a lane for each quaternion.
struct SQuatLanes {
    float4 w, x, y, z;
};

__attribute__((always_inline)) inline SQuatLanes loadLanes(const CQuat* q)
{
    SQuatLanes l;
    transpose4(load4(&q[0].w), load4(&q[1].w), load4(&q[2].w), load4(&q[3].w), l.w, l.x, l.y, l.z);
    return l;
}

__attribute__((always_inline)) inline void storeLanes(CQuat* out, const SQuatLanes& l)
{
    float4 a, b, c, d;
    transpose4(l.w, l.x, l.y, l.z, a, b, c, d);
    store4(&out[0].w, a);
    store4(&out[1].w, b);
    store4(&out[2].w, c);
    store4(&out[3].w, d);
}

// SSlerpArc's work for four pairs: the dot product, q turned to p's side,
// the lanes whose arc is short enough to blend linearly (their weights set)
// and the sine s of the others.
struct SSlerpArcLanes {
    SQuatLanes p, q1;
    float4 t, c, s, k0, k1;
    int4 linear;

    __attribute__((always_inline)) void start(const CQuat* pIn, const CQuat* qIn, const float* tIn)
    {
        p = loadLanes(pIn);
        q1 = loadLanes(qIn);
        t = load4(tIn);
        c = p.w * q1.w + p.x * q1.x + p.y * q1.y + p.z * q1.z;
        const int4 flip = (c < 0.0f) & (int)0x80000000;
        q1 = { (float4)((int4)q1.w ^ flip), (float4)((int4)q1.x ^ flip), (float4)((int4)q1.y ^ flip),
               (float4)((int4)q1.z ^ flip) };
        c = (float4)((int4)c ^ flip);
        linear = c > trigkernel::kSlerpAngleMaxCos;
        k0 = 1.0f - t;
        k1 = t;
        s = (float4)_mm_sqrt_ps((__m128)(1.0f - c * c));
    }

    // Lanes whose t is not at or past an end (a t that is not a number
    // included, as slerp takes it) and whose arc is not linear: those that
    // need the angle and its sines.
    __attribute__((always_inline)) int4 curved() const { return ~(linear | (t <= 0.0f) | (t >= 1.0f)); }

    // The blend by the weights, p and q as given where t is at or past an
    // end, as slerp answers there.
    __attribute__((always_inline)) void finish(const CQuat* qIn, CQuat* out) const
    {
        SQuatLanes r = { k0 * p.w + k1 * q1.w, k0 * p.x + k1 * q1.x, k0 * p.y + k1 * q1.y, k0 * p.z + k1 * q1.z };
        const int4 atP = t <= 0.0f, atQ = t >= 1.0f;
        if (__builtin_expect(bits4(atP | atQ) != 0, 0)) {
            const SQuatLanes q = loadLanes(qIn);
            r = { select4(atQ, q.w, r.w), select4(atQ, q.x, r.x), select4(atQ, q.y, r.y), select4(atQ, q.z, r.z) };
            r = { select4(atP, p.w, r.w), select4(atP, p.x, r.x), select4(atP, p.y, r.y), select4(atP, p.z, r.z) };
        }
        storeLanes(out, r);
    }
};

// The lanes' weights from their angles' sines, each by the scalar way.
void slerpFourBaseline(CQuat* out, const CQuat* p, const CQuat* q, const float* t)
{
    SSlerpArcLanes arc;
    arc.start(p, q, t);
    const int curved = bits4(arc.curved());
    for (int i = 0; i < 4; i++) {
        if (!(curved & 1 << i))
            continue;
        const float omega = mathAtan2Inline(arc.s[i], arc.c[i]);
        const SSinPair sines = mathSinPair((1.0f - arc.t[i]) * omega, arc.t[i] * omega);
        arc.k0[i] = sines.sin[0] / arc.s[i];
        arc.k1[i] = sines.sin[1] / arc.s[i];
    }
    arc.finish(q, out);
}

// The angles of the four lanes by the slerp angle's kernel and their sines
// by the quarter turn's, as slerpWide takes them one at a time; a lane that
// either kernel cannot answer beyond doubt, or that lies outside its range,
// is done again by slerp.
__attribute__((target("arch=x86-64-v3"))) void slerpFourWide(CQuat* out, const CQuat* p, const CQuat* q, const float* t)
{
    using namespace trigkernel;
    SSlerpArcLanes arc;
    arc.start(p, q, t);
    const int4 curved = arc.curved();
    if (bits4(curved) == 0) {
        arc.finish(q, out);
        return;
    }
    double4 angle;
    slerpAngleKernel((__m128)arc.s, (__m128)arc.c, angle);
    const int4 doubtfulAngle = (int4)nearFloatHalfway(angle, kSlerpAngleDoubtUlps) | ~(arc.c >= 0.0f);
    const float4 omega = (float4)_mm256_cvtpd_ps((__m256d)angle);
    const float4 a0 = (1.0f - arc.t) * omega, a1 = arc.t * omega;
    const u32 kLow = kKernelLowBits, kSpan = kQuarterTurnMaxBits - kKernelLowBits;
    typedef u32 u32x4 __attribute__((vector_size(16)));
    const int4 outside = (int4)((((u32x4)a0 & 0x7FFFFFFFu) - kLow) > kSpan) | (int4)((((u32x4)a1 & 0x7FFFFFFFu) - kLow) > kSpan);
    const double4 sin0 = sinQuarterTurnKernel((double4)_mm256_cvtps_pd((__m128)a0));
    const double4 sin1 = sinQuarterTurnKernel((double4)_mm256_cvtps_pd((__m128)a1));
    const int4 doubtfulSine = (int4)nearFloatHalfway(sin0, kQuarterTurnSinDoubtUlps) |
                              (int4)nearFloatHalfway(sin1, kQuarterTurnSinDoubtUlps);
    arc.k0 = select4(curved, (float4)_mm256_cvtpd_ps((__m256d)sin0) / arc.s, arc.k0);
    arc.k1 = select4(curved, (float4)_mm256_cvtpd_ps((__m256d)sin1) / arc.s, arc.k1);
    const int again = bits4(curved & (doubtfulAngle | outside | doubtfulSine));
    if (__builtin_expect(again == 0, 1)) {
        arc.finish(q, out);
        return;
    }
    // out may be p or q: the lanes done again read them before it is written.
    CQuat result[4];
    arc.finish(q, result);
    for (int i = 0; i < 4; i++)
        if (again & 1 << i)
            result[i] = slerpWide(p[i], q[i], t[i]);
    memcpy(out, result, sizeof result);
}

} // namespace

RUVU_PICKED_AT_LOAD(slerpFourPicked, slerpFourBaseline, slerpFourWide)

namespace {

typedef void (*FSlerpFour)(CQuat* out, const CQuat* p, const CQuat* q, const float* t);

__attribute__((always_inline)) inline void slerpEachBy(FSlerpFour four, CQuat* out, const CQuat* p, const CQuat* q,
                                                       const float* t, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        four(out + i, p + i, q + i, t + i);
    if (i == n)
        return;
    // The last one to three pairs padded to four with pairs at t = 0.
    CQuat pad[3][4];
    float padT[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    for (int k = 0; k < 4; k++)
        pad[0][k] = pad[1][k] = CQuat(1.0f, 0.0f, 0.0f, 0.0f);
    for (int k = 0; i + k < n; k++) {
        pad[0][k] = p[i + k];
        pad[1][k] = q[i + k];
        padT[k] = t[i + k];
    }
    four(pad[2], pad[0], pad[1], padT);
    for (int k = 0; i + k < n; k++)
        out[i + k] = pad[2][k];
}

} // namespace

void slerpEach(CQuat* out, const CQuat* p, const CQuat* q, const float* t, int n)
{
    slerpEachBy(slerpFourPicked, out, p, q, t, n);
}

void slerpEachBaseline(CQuat* out, const CQuat* p, const CQuat* q, const float* t, int n)
{
    slerpEachBy(slerpFourBaseline, out, p, q, t, n);
}

CQuat slerp(const CQuat& p, const CQuat& q, float t)
{
    if (t <= 0.0f)
        return p;
    if (t >= 1.0f)
        return q;
    return slerpPicked(p, q, t);
}

CQuat squad(const CQuat& q1, const CQuat& q2, const CQuat& s1, const CQuat& s2, float t)
{
    PROFILE_ENTER(gTagSquad);
    CQuat result = slerp(slerp(q1, q2, t), slerp(s1, s2, t), 2.0f * t * (1.0f - t));
    PROFILE_EXIT(gTagSquad);
    return result;
}

CQuat squad_computeIntermediatePoint(const CQuat& prev, const CQuat& cur, const CQuat& next)
{
    CQuat conj(-cur.w, cur.x, cur.y, cur.z);
    CQuat terms[2] = { hamilton(conj, next), hamilton(conj, prev) };
    CVector sum(0.0f, 0.0f, 0.0f);
    for (const CQuat& q : terms) {
        float theta = q.w <= -1.0f ? kPi : q.w >= 1.0f ? 0.0f : mathAcos(q.w);
        sum += vectorPart(q) * theta;
    }
    CVector v = sum * -0.25f;
    float len = v.length();
    CQuat e(1.0f, 0.0f, 0.0f, 0.0f);
    if (len != 0.0f) {
        float sl, cl;
        mathSinCos(len, &sl, &cl);
        CVector s = v * (sl / len);
        e = CQuat(cl, s.x, s.y, s.z);
    }
    return hamilton(cur, e);
}

namespace {

float rowLength(const CXForm& m, int r) { return CVector(m.e[4 * r], m.e[4 * r + 1], m.e[4 * r + 2]).length(); }

// The rotation of a transform with its row scales divided out; false when a
// row has no length (no rotation can be read from it).
bool unscaledRotation(const CXForm& m, const float* len, CQuat* q)
{
    CXForm n = m;
    for (int r = 0; r < 3; r++) {
        if (!(len[r] > 0.0f))
            return false;
        for (int c = 0; c < 3; c++)
            n.e[4 * r + c] /= len[r];
    }
    *q = xform2quat(n);
    return true;
}

} // namespace

CXForm xformTween(const CXForm& a, const CXForm& b, float t)
{
    if (t <= 0.0f)
        return a;
    if (t >= 1.0f)
        return b;
    float la[3], lb[3];
    for (int r = 0; r < 3; r++) {
        la[r] = rowLength(a, r);
        lb[r] = rowLength(b, r);
    }
    // A transform scaled to nothing has no rotation of its own: the blend
    // takes the other's, or none when both are degenerate.
    CQuat qa, qb;
    bool hasA = unscaledRotation(a, la, &qa);
    bool hasB = unscaledRotation(b, lb, &qb);
    if (!hasA)
        qa = hasB ? qb : CQuat(1.0f, 0.0f, 0.0f, 0.0f);
    if (!hasB)
        qb = qa;
    CXForm out = a;
    out.setRotationFromQuat(slerp(qa, qb, t));
    for (int r = 0; r < 3; r++) {
        float k = la[r] + t * (lb[r] - la[r]);
        for (int c = 0; c < 3; c++)
            out.e[4 * r + c] *= k;
    }
    for (int c = 0; c < 3; c++)
        out.e[12 + c] = (1.0f - t) * a.e[12 + c] + t * b.e[12 + c];
    return out;
}
