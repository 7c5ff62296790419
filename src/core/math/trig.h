// Sines and cosines of one, two or three angles and the arc tangent, inline
// for the hot callers, and the double-precision kernels behind them and
// behind mathSin, mathCos and mathAtan2 (why they exist and how they stay
// equal to the C library: trig.cpp). The kernels are shared with
// tools/trig_check, which compares them with the library over their ranges.
#pragma once

#include <immintrin.h>
#include <string.h>

#include "console/host_cpu.h"
#include "console/types.h"
#include "core/math/vector.h"

namespace trigkernel {

typedef double double2 __attribute__((vector_size(16)));

// How far, in ulps of a kernel's double result, a halfway point between two
// floats must lie for its rounding to be trusted: more than twice the
// largest distance between the kernel's double and the library's that
// tools/trig_check finds (sine and cosine 1870 ulps, arc tangent 1). The
// sine and cosine kernel trades accuracy for speed: its wide margin sends
// about one angle in 45000 to the library.
const u64 kSinCosDoubtUlps = 8192;
const u64 kAtan2DoubtUlps = 32;
const u64 kSlerpAngleDoubtUlps = 32;
const u64 kQuarterTurnSinDoubtUlps = 32;

inline u32 bitsOf(float f)
{
    u32 b;
    memcpy(&b, &f, sizeof b);
    return b;
}

inline u64 bitsOf(double d)
{
    u64 b;
    memcpy(&b, &d, sizeof b);
    return b;
}

inline double doubleOf(u64 b)
{
    double d;
    memcpy(&d, &b, sizeof d);
    return d;
}

// Whether a double of a normal float's magnitude lies within `ulps` of a
// halfway point between two floats: its 29 bits below a float's precision
// are then near 1000...0.
inline bool nearFloatHalfway(u64 bits, u64 ulps)
{
    return (bits & 0x1FFFFFFFu) - (0x10000000u - ulps) < 2 * ulps;
}

// ---- Sine and cosine ----

// Angles of magnitude in [2^-27, 2^20) go through the kernel. Below, the
// answers are x and 1 exactly (x³/6 is below half a double ulp of x); above,
// the reduction below is no longer exact enough.
const u32 kKernelLowBits = 0x32000000u;    // 2^-27
const u32 kKernelHighBits = 0x49800000u;   // 2^20

inline bool inSinCosKernel(float a)
{
    return (bitsOf(a) & 0x7FFFFFFFu) - kKernelLowBits < kKernelHighBits - kKernelLowBits;
}

const double kTwoOverPi = 0x1.45f306dc9c883p-1;
// Adding 1.5 · 2^52 rounds a double below 2^51 to an integer, which then
// sits in the low bits of the sum's significand.
const double kRoundShift = 0x1.8p52;
// π/2 in two parts; the first has 33 significant bits, so k times it is
// exact for k below 2^20, and x − k · hi is exact as well. The rounding of
// k · lo is what the margin must cover near multiples of π/2.
const double kPiOver2Hi = 0x1.921fb544p+0;
const double kPiOver2Lo = 0x1.0b4611a626331p-34;

// sin r = r + r·z·S(z) and cos r = 1 + z·C(z), z = r², for |r| ≤ π/4 (and a
// little beyond, for the reduction's rounding): near-minimax fits of degree
// 4, lowest first, S within 2e-14 and C within 3e-13.
// The sine and cosine kernel's constants are written once per lane of the
// widest kernel, and defined out of line (trig.cpp) so that the compiler
// takes them straight from memory rather than loading one value and
// spreading it; a two-lane kernel reads the first half.
typedef double double4 __attribute__((vector_size(32)));
extern const double4 kSin[5];
extern const double4 kCos[5];
extern const double4 kTwoOverPi4, kRoundShift4, kPiOver2Hi4, kPiOver2Lo4, kOne4;

typedef u64 u64x2 __attribute__((vector_size(16)));
typedef u64 u64x4 __attribute__((vector_size(32)));
typedef s32 s32x4 __attribute__((vector_size(16)));
typedef s32 s32x8 __attribute__((vector_size(32)));

// The kernels below work on two or four doubles at a time (double2,
// double4): every lane goes through the same operations in the same order,
// so an angle's result does not depend on the width or on its neighbours.
// Four lanes take one AVX register where the code is built for it (see
// eulerSinCos) and two SSE registers elsewhere.
template <typename D> struct SBitsOfLanes;
template <> struct SBitsOfLanes<double2> { typedef u64x2 type; };
template <> struct SBitsOfLanes<double4> { typedef u64x4 type; };

// Four-lane values are never passed or returned by value here: functions
// built without AVX pass them in memory, a change of calling convention GCC
// warns about.

// The first lanes of a four-lane constant.
template <typename D> __attribute__((always_inline)) inline const D& lanesOf(const double4& c)
{
    return *reinterpret_cast<const D*>(&c);
}

// c[0] + c[1] z + … + c[4] z⁴ by Estrin's scheme (short chains in place of
// one long one), z2 = z².
template <typename D> __attribute__((always_inline)) inline void polynomial5(const double4* c, const D& z, const D& z2, D& out)
{
    out = (lanesOf<D>(c[0]) + z * lanesOf<D>(c[1])) +
          z2 * ((lanesOf<D>(c[2]) + z * lanesOf<D>(c[3])) + z2 * lanesOf<D>(c[4]));
}

template <typename D> struct SSinCosLanes {
    D sin, cos;
};
typedef SSinCosLanes<double2> SSinCos2;
typedef SSinCosLanes<double4> SSinCos4;

// From sin r and cos r (as bits) and x's quadrant: sin x is sin r, cos r,
// −sin r, −cos r by quadrant; cos x is the next one.
template <typename D, typename U>
__attribute__((always_inline)) inline void placeInQuadrant(const U& quadrant, const U& sinR, const U& cosR,
                                                           SSinCosLanes<D>& out)
{
    U odd = 0 - (quadrant & 1);
    out.sin = (D)(((sinR & ~odd) | (cosR & odd)) ^ ((quadrant & 2) << 62));
    out.cos = (D)(((cosR & ~odd) | (sinR & odd)) ^ (((quadrant + 1) & 2) << 62));
}

// The double sines and cosines of angles in the kernel's range, a lane for
// each: the same doubles in every lane and at every width.
template <typename D> __attribute__((always_inline)) inline void sinCosKernel(const D& x, SSinCosLanes<D>& out)
{
    typedef typename SBitsOfLanes<D>::type U;
    D t = x * lanesOf<D>(kTwoOverPi4) + lanesOf<D>(kRoundShift4);
    D k = t - lanesOf<D>(kRoundShift4);
    D r = (x - k * lanesOf<D>(kPiOver2Hi4)) - k * lanesOf<D>(kPiOver2Lo4);
    D z = r * r;
    D z2 = z * z;
    D s, c;
    polynomial5(kSin, z, z2, s);
    polynomial5(kCos, z, z2, c);
    placeInQuadrant((U)t & 3, (U)(r + (r * z) * s), (U)(lanesOf<D>(kOne4) + z * c), out);
}

// The same with fused multiply-adds (one rounding for a·b + c), for code
// built for x86-64-v3 only; again the same doubles in every lane and at
// either width. They differ from the plain kernel's by roundings far inside
// the doubt margin (tools/trig_check measures both against the library).
#define RUVU_X86_V3 __attribute__((always_inline, target("arch=x86-64-v3")))

RUVU_X86_V3 inline double2 mulAddFused(const double2& a, const double2& b, const double2& c)
{
    return (double2)_mm_fmadd_pd((__m128d)a, (__m128d)b, (__m128d)c);
}

RUVU_X86_V3 inline double4 mulAddFused(const double4& a, const double4& b, const double4& c)
{
    return (double4)_mm256_fmadd_pd((__m256d)a, (__m256d)b, (__m256d)c);
}

template <typename D>
RUVU_X86_V3 inline D polynomial5Fused(const double4* c, const D& z, const D& z2)
{
    return mulAddFused(z2, mulAddFused(z2, lanesOf<D>(c[4]), mulAddFused(z, lanesOf<D>(c[3]), lanesOf<D>(c[2]))),
                       mulAddFused(z, lanesOf<D>(c[1]), lanesOf<D>(c[0])));
}

template <typename D> RUVU_X86_V3 inline void sinCosKernelFused(const D& x, SSinCosLanes<D>& out)
{
    typedef typename SBitsOfLanes<D>::type U;
    D t = mulAddFused(x, lanesOf<D>(kTwoOverPi4), lanesOf<D>(kRoundShift4));
    D k = t - lanesOf<D>(kRoundShift4);
    // x − k·hi is exact (as in the plain kernel); k·lo is not rounded apart.
    D r = mulAddFused(-k, lanesOf<D>(kPiOver2Lo4), mulAddFused(-k, lanesOf<D>(kPiOver2Hi4), x));
    D z = r * r;
    D z2 = z * z;
    D sinR = mulAddFused(r * z, polynomial5Fused(kSin, z, z2), r);
    D cosR = mulAddFused(z, polynomial5Fused(kCos, z, z2), lanesOf<D>(kOne4));
    placeInQuadrant((U)t & 3, (U)sinR, (U)cosR, out);
}

// Sines of angles within a quarter turn (|x| ≤ kQuarterTurnMax, the float
// just above π/2), for code built for x86-64-v3: sin x = x + x·z·T(z),
// z = x², by the series' terms to x²¹ (coefficients (−1)^k / (2k + 1)!,
// k = 1 … 10; the first left out is below 2^-59 there), with no reduction:
// a shorter chain than the general kernel's. tools/trig_check measures its
// distance from the library over every float of its range.
const u32 kQuarterTurnMaxBits = 0x3FC90FDBu;   // 0x1.921fb6p+0
const double kSinSeries[10] = {
    -0x1.5555555555555p-3, 0x1.1111111111111p-7, -0x1.a01a01a01a01ap-13, 0x1.71de3a556c734p-19, -0x1.ae64567f544e4p-26,
    0x1.6124613a86d09p-33, -0x1.ae7f3e733b81fp-41, 0x1.952c77030ad4ap-49, -0x1.2f49b46814157p-57, 0x1.71b8ef6dcf572p-66,
};

inline bool inQuarterTurnKernel(float a)
{
    return (bitsOf(a) & 0x7FFFFFFFu) - kKernelLowBits <= kQuarterTurnMaxBits - kKernelLowBits;
}

// v in every lane.
template <typename D> RUVU_X86_V3 inline D lanesOfValue(double v)
{
    return D{} + v;
}

// Two or four lanes, each the same doubles.
template <typename D> RUVU_X86_V3 inline D sinQuarterTurnKernel(const D& x)
{
    D c[10];
    for (int i = 0; i < 10; i++)
        c[i] = lanesOfValue<D>(kSinSeries[i]);
    D z = x * x, z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    D low = mulAddFused(z2, mulAddFused(z, c[3], c[2]), mulAddFused(z, c[1], c[0]));
    D high = mulAddFused(z2, mulAddFused(z, c[7], c[6]), mulAddFused(z, c[5], c[4]));
    D t = mulAddFused(z8, mulAddFused(z, c[9], c[8]), mulAddFused(z4, high, low));
    return mulAddFused(x * z, t, x);
}

// The two-lane kernel by value, for its callers' convenience.
__attribute__((always_inline)) inline SSinCos2 sinCosKernel(double2 x)
{
    SSinCos2 out;
    sinCosKernel(x, out);
    return out;
}

// Whether a kernel's double is doubtful, for 32-bit lanes each holding the
// low half of one: that half holds the double's 29 bits below a float's
// precision, which less the start of the doubtful window (nearFloatHalfway)
// are doubtful when in [0, 2·kSinCosDoubtUlps). Doubtful lanes become −1.
const s32 kDoubtFrom = 0x10000000 - (s32)kSinCosDoubtUlps;
const int kDoubtShift = 14;
static_assert(2 * kSinCosDoubtUlps == 1 << kDoubtShift, "the doubt test checks [0, 2^kDoubtShift)");

// Whether any of the four doubles lies within kSinCosDoubtUlps of a halfway
// point between two floats (nearFloatHalfway for each).
__attribute__((always_inline)) inline bool anyNearFloatHalfway(const SSinCos2& v)
{
    s32x4 low = __builtin_shufflevector((s32x4)v.sin, (s32x4)v.cos, 0, 2, 4, 6);
    u64x2 doubtful = (u64x2)((((low & 0x1FFFFFFF) - kDoubtFrom) >> kDoubtShift) == 0);
    return (doubtful[0] | doubtful[1]) != 0;
}

// The same for eight doubles, in code built for x86-64-v3: the low halves
// gathered by one shuffle, tested against constants read from memory, and
// the eight answers taken as one mask.
extern const s32x8 kDoubtLowMask8, kDoubtFrom8;

RUVU_X86_V3 inline bool anyNearFloatHalfway(const SSinCos4& v)
{
    __m256 low = _mm256_shuffle_ps((__m256)v.sin, (__m256)v.cos, _MM_SHUFFLE(2, 0, 2, 0));
    __m256i from = _mm256_sub_epi32(_mm256_and_si256((__m256i)low, (__m256i)kDoubtLowMask8), (__m256i)kDoubtFrom8);
    __m256i doubtful = _mm256_cmpeq_epi32(_mm256_srli_epi32(from, kDoubtShift), _mm256_setzero_si256());
    return _mm256_movemask_ps((__m256)doubtful) != 0;
}

// ---- Arc tangent ----

// Both arguments must be normal floats (not zero, denormal, infinite or NaN).
inline bool inAtan2Kernel(float y, float x)
{
    const u32 kNormalLow = 0x00800000u, kInfinity = 0x7F800000u;
    return (bitsOf(y) & 0x7FFFFFFFu) - kNormalLow < kInfinity - kNormalLow &&
           (bitsOf(x) & 0x7FFFFFFFu) - kNormalLow < kInfinity - kNormalLow;
}

// atan(i/8), i = 0 … 8.
const double kAtanOfEighths[9] = {
    0.0,
    0x1.fd5ba9aac2f6ep-4,
    0x1.f5b75f92c80ddp-3,
    0x1.6f61941e4def1p-2,
    0x1.dac670561bb4fp-2,
    0x1.1e00babdefeb4p-1,
    0x1.4978fa3269ee1p-1,
    0x1.700a7c5784634p-1,
    0x1.921fb54442d18p-1,
};

// atan u = u + u·z·A(z), z = u², for |u| ≤ 0.0627, within 6e-19 of u;
// highest degree first.
const double kAtan[5] = {
    -0x1.7148b7cc7a255p-4, 0x1.c719bcc0b6ca1p-4, -0x1.249248a81f427p-3, 0x1.9999999989f32p-3, -0x1.5555555555553p-2,
};

const double kOctantBase[4] = { 0.0, 0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1, 0x1.921fb54442d18p+0 };
const double kOctantSign[4] = { 1.0, -1.0, -1.0, 1.0 };

// The double atan2 of two normal floats.
__attribute__((always_inline)) inline double atan2Kernel(float yf, float xf)
{
    float ayf = mathAbs(yf), axf = mathAbs(xf);
    bool steep = ayf > axf;
    float numf = steep ? axf : ayf, denf = steep ? ayf : axf;
    // atan(n/d) = atan(c) + atan((n − c·d) / (d + c·n)) for the eighth c
    // nearest n/d, so |u| ≤ 1/16. c·d and c·n are exact (c has 4 bits, d and
    // n 24), so u carries only the rounding of a subtraction, a sum and a
    // division. The float quotient only picks c.
    int i = (int)(numf / denf * 8.0f + 0.5f);
    double c = (double)i * 0.125;
    double num = numf, den = denf;
    double u = (num - c * den) / (den + c * num);
    double z = u * u, z2 = z * z;
    double p = (kAtan[4] + z * kAtan[3]) + z2 * ((kAtan[2] + z * kAtan[1]) + z2 * kAtan[0]);
    double a = kAtanOfEighths[i] + (u + (u * z) * p);
    // By octant, without branches (the signs come in any order): a, π/2 − a
    // when steep, π − a when x < 0, π/2 + a for both; then y's sign.
    int octant = (int)steep | (int)(xf < 0.0f) << 1;
    a = kOctantBase[octant] + kOctantSign[octant] * a;
    return doubleOf(bitsOf(a) ^ (u64)(bitsOf(yf) >> 31) << 63);
}

// The result must also be a normal float's magnitude for the halfway test.
inline bool atan2Doubtful(u64 bits)
{
    const u64 kFloatNormalExponent = 1023 - 126;
    return ((bits >> 52) & 0x7FF) < kFloatNormalExponent || nearFloatHalfway(bits, kAtan2DoubtUlps);
}

// ---- The angle of a slerp ----

// slerp's angle atan2(s, c) for c in [0, kSlerpAngleMaxCos] and
// s = mathSqrt(1 − c·c): a point of the first quadrant on the unit circle
// but for the floats' roundings. The general kernel divides twice, one
// division waiting for the other, at the head of slerp's chain; this one
// does not divide. It turns the point back by the nearest of the angles
// iπ/16 (found by comparing c with the cosines of the angles halfway
// between), which leaves it within π/32 of the x axis, and takes the arc
// sine of its y over its length, the length's reciprocal from
// ε = s² + c² − 1 (of the order of 2^-22) by a short series.
const float kSlerpAngleMaxCos = 0.99999f;

// cos((k + 1/2)·π/16), k = 0 … 7, as floats: c below the first i of them
// takes the angle iπ/16.
alignas(32) const float kArcTurnBounds[8] = {
    0x1.fd88dap-1f, 0x1.e9f416p-1f, 0x1.c38b30p-1f, 0x1.8bc806p-1f,
    0x1.44cf32p-1f, 0x1.e2b5d4p-2f, 0x1.294062p-2f, 0x1.917a6cp-4f,
};
// cos(iπ/16), sin(iπ/16) and iπ/16, i = 0 … 8 (π/2's cosine exactly 0).
const double kArcTurnCos[9] = {
    1.0, 0x1.f6297cff75cb0p-1, 0x1.d906bcf328d46p-1, 0x1.a9b66290ea1a3p-1, 0x1.6a09e667f3bcdp-1,
    0x1.1c73b39ae68c8p-1, 0x1.87de2a6aea963p-2, 0x1.8f8b83c69a60bp-3, 0.0,
};
const double kArcTurnSin[9] = {
    0.0, 0x1.8f8b83c69a60bp-3, 0x1.87de2a6aea963p-2, 0x1.1c73b39ae68c8p-1, 0x1.6a09e667f3bcdp-1,
    0x1.a9b66290ea1a3p-1, 0x1.d906bcf328d46p-1, 0x1.f6297cff75cb0p-1, 1.0,
};
const double kArcTurnAngle[9] = {
    0.0, 0x1.921fb54442d18p-3, 0x1.921fb54442d18p-2, 0x1.2d97c7f3321d2p-1, 0x1.921fb54442d18p-1,
    0x1.f6a7a2955385ep-1, 0x1.2d97c7f3321d2p+0, 0x1.5fdbbe9bba775p+0, 0x1.921fb54442d18p+0,
};
// asin v = v + v·z·B(z), z = v², for |v| ≤ sin(π/32) and a little beyond
// (the floats' roundings move the point off the circle): the series'
// coefficients (2k)! / (4^k (k!)² (2k + 1)), k = 1 … 7, whose next term is
// below 2^-60 of v.
const double kArcSine[7] = {
    0x1.5555555555555p-3, 0x1.3333333333333p-4, 0x1.6db6db6db6db7p-5, 0x1.f1c71c71c71c7p-6,
    0x1.6e8ba2e8ba2e9p-6, 0x1.1c4ec4ec4ec4fp-6, 0x1.c99999999999ap-7,
};

RUVU_X86_V3 inline double fusedMulAdd(double a, double b, double c)
{
    return _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(a), _mm_set_sd(b), _mm_set_sd(c)));
}

// The double angle, for code built for x86-64-v3.
RUVU_X86_V3 inline double slerpAngleKernel(float s, float c)
{
    __m256 below = _mm256_cmp_ps(_mm256_set1_ps(c), _mm256_load_ps(kArcTurnBounds), _CMP_LT_OQ);
    int i = __builtin_popcount((unsigned)_mm256_movemask_ps(below));
    double sd = s, cd = c;
    // The point turned back by iπ/16: its y, and its squared length less one.
    double y = fusedMulAdd(sd, kArcTurnCos[i], -(cd * kArcTurnSin[i]));
    double eps = fusedMulAdd(sd, sd, fusedMulAdd(cd, cd, -1.0));
    // v = y / (1 + ε)^½ and z = v², both to within ε³ of v and z.
    double v = y * fusedMulAdd(eps, fusedMulAdd(eps, 0.375, -0.5), 1.0);
    double z = (y * y) * fusedMulAdd(eps, eps, 1.0 - eps);
    double z2 = z * z, z4 = z2 * z2;
    double b = fusedMulAdd(z4, fusedMulAdd(z2, kArcSine[6], fusedMulAdd(z, kArcSine[5], kArcSine[4])),
                           fusedMulAdd(z2, fusedMulAdd(z, kArcSine[3], kArcSine[2]),
                                       fusedMulAdd(z, kArcSine[1], kArcSine[0])));
    return kArcTurnAngle[i] + fusedMulAdd(v * z, b, v);
}

// The same for four points, a lane for each: the angle iπ/16 found by
// counting the bounds above c, the tables read lane by lane, then the same
// fused steps in the same order, so the same doubles as one point at a time.
RUVU_X86_V3 inline void slerpAngleKernel(__m128 s, __m128 c, double4& out)
{
    __m128i counts = _mm_setzero_si128();
    for (int k = 0; k < 8; k++)
        counts = _mm_sub_epi32(counts, _mm_castps_si128(_mm_cmp_ps(c, _mm_set1_ps(kArcTurnBounds[k]), _CMP_LT_OQ)));
    alignas(16) s32 i[4];
    _mm_store_si128((__m128i*)i, counts);
    const double4 sd = (double4)_mm256_cvtps_pd(s), cd = (double4)_mm256_cvtps_pd(c);
    const double4 turnCos = { kArcTurnCos[i[0]], kArcTurnCos[i[1]], kArcTurnCos[i[2]], kArcTurnCos[i[3]] };
    const double4 turnSin = { kArcTurnSin[i[0]], kArcTurnSin[i[1]], kArcTurnSin[i[2]], kArcTurnSin[i[3]] };
    const double4 turnAngle = { kArcTurnAngle[i[0]], kArcTurnAngle[i[1]], kArcTurnAngle[i[2]], kArcTurnAngle[i[3]] };
    double4 a[7];
    for (int k = 0; k < 7; k++)
        a[k] = lanesOfValue<double4>(kArcSine[k]);
    const double4 one = lanesOfValue<double4>(1.0);
    double4 y = mulAddFused(sd, turnCos, -(cd * turnSin));
    double4 eps = mulAddFused(sd, sd, mulAddFused(cd, cd, -one));
    double4 v = y * mulAddFused(eps, mulAddFused(eps, lanesOfValue<double4>(0.375), lanesOfValue<double4>(-0.5)), one);
    double4 z = (y * y) * mulAddFused(eps, eps, one - eps);
    double4 z2 = z * z, z4 = z2 * z2;
    double4 b = mulAddFused(z4, mulAddFused(z2, a[6], mulAddFused(z, a[5], a[4])),
                            mulAddFused(z2, mulAddFused(z, a[3], a[2]), mulAddFused(z, a[1], a[0])));
    out = turnAngle + mulAddFused(v * z, b, v);
}

// nearFloatHalfway for four doubles: a lane of all ones where it holds.
RUVU_X86_V3 inline __m128i nearFloatHalfway(const double4& v, u64 ulps)
{
    typedef s64 s64x4 __attribute__((vector_size(32)));
    const s64x4 from = ((s64x4)v & 0x1FFFFFFF) - (s64)(0x10000000u - ulps);
    const s64x4 doubtful = (from >= 0) & (from < (s64)(2 * ulps));
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32((__m256i)doubtful, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// The library's answers, for the arguments the kernels leave to it.
float librarySin(float a);
float libraryCos(float a);
float libraryAtan2(float y, float x);

} // namespace trigkernel

// mathAtan2(y, x), inline for the hot callers.
__attribute__((always_inline)) inline float mathAtan2Inline(float y, float x)
{
    using namespace trigkernel;
    if (__builtin_expect(!inAtan2Kernel(y, x), 0))
        return libraryAtan2(y, x);
    u64 bits = bitsOf(atan2Kernel(y, x));
    if (__builtin_expect(atan2Doubtful(bits), 0))
        return libraryAtan2(y, x);
    return (float)doubleOf(bits);
}

// slerp's angle atan2(s, c), s = mathSqrt(1 − c·c), as mathAtan2 gives it,
// for code built for x86-64-v3.
RUVU_X86_V3 inline float slerpAngleWide(float s, float c)
{
    using namespace trigkernel;
    if (__builtin_expect(!(c >= 0.0f && c <= kSlerpAngleMaxCos), 0))
        return mathAtan2Inline(s, c);
    u64 bits = bitsOf(slerpAngleKernel(s, c));
    if (__builtin_expect(nearFloatHalfway(bits, kSlerpAngleDoubtUlps), 0))
        return libraryAtan2(s, c);
    return (float)doubleOf(bits);
}

// The sines and cosines of two angles, each as mathSin and mathCos give it.
struct SSinCosPair {
    float sin[2], cos[2];
};

// The pair from the library's functions, for an angle outside the kernel's
// range or a doubtful rounding.
SSinCosPair librarySinCosPair(float a0, float a1);

__attribute__((always_inline)) inline SSinCosPair mathSinCosPair(float a0, float a1)
{
    using namespace trigkernel;
    if (__builtin_expect(!inSinCosKernel(a0) || !inSinCosKernel(a1), 0))
        return librarySinCosPair(a0, a1);
    SSinCos2 v = sinCosKernel((double2){ a0, a1 });
    if (__builtin_expect(anyNearFloatHalfway(v), 0))
        return librarySinCosPair(a0, a1);
    return { { (float)v.sin[0], (float)v.sin[1] }, { (float)v.cos[0], (float)v.cos[1] } };
}

// The sines alone of two angles, each as mathSin gives it: only their
// roundings need to be beyond doubt, and only they are converted.
struct SSinPair {
    float sin[2];
};

SSinPair librarySinPair(float a0, float a1);

namespace trigkernel {

// The sines of a pair kernel's doubles for angles a0 and a1, or the
// library's when either one's rounding is doubtful.
__attribute__((always_inline)) inline SSinPair roundedSines(const double2& sines, float a0, float a1,
                                                           u64 doubtUlps = kSinCosDoubtUlps)
{
    u64x2 bits = (u64x2)sines;
    if (__builtin_expect((int)nearFloatHalfway(bits[0], doubtUlps) | (int)nearFloatHalfway(bits[1], doubtUlps), 0))
        return librarySinPair(a0, a1);
    return { { (float)sines[0], (float)sines[1] } };
}

} // namespace trigkernel

__attribute__((always_inline)) inline SSinPair mathSinPair(float a0, float a1)
{
    using namespace trigkernel;
    if (__builtin_expect(!inSinCosKernel(a0) || !inSinCosKernel(a1), 0))
        return librarySinPair(a0, a1);
    return roundedSines(sinCosKernel((double2){ a0, a1 }).sin, a0, a1);
}

// mathSinPair for code built for x86-64-v3, by the fused kernel.
RUVU_X86_V3 inline SSinPair mathSinPairWide(float a0, float a1)
{
    using namespace trigkernel;
    if (__builtin_expect(!inSinCosKernel(a0) || !inSinCosKernel(a1), 0))
        return librarySinPair(a0, a1);
    SSinCos2 v;
    sinCosKernelFused((double2){ a0, a1 }, v);
    return roundedSines(v.sin, a0, a1);
}

// mathSinPairWide for angles within a quarter turn by the shorter kernel
// (slerp's); others go the general way.
RUVU_X86_V3 inline SSinPair mathSinPairQuarterTurnWide(float a0, float a1)
{
    using namespace trigkernel;
    if (__builtin_expect(!inQuarterTurnKernel(a0) || !inQuarterTurnKernel(a1), 0))
        return mathSinPairWide(a0, a1);
    return roundedSines(sinQuarterTurnKernel((double2){ a0, a1 }), a0, a1, kQuarterTurnSinDoubtUlps);
}

// mathSin(a) and mathCos(a).
__attribute__((always_inline)) inline void mathSinCos(float a, float* s, float* c)
{
    SSinCosPair p = mathSinCosPair(a, a);
    *s = p.sin[0];
    *c = p.cos[0];
}

// The sines and cosines of the three Euler angles.
struct SEulerSinCos {
    float sp, cp, sh, ch, sb, cb;
};

// The library's answers for three angles, when one is outside the kernel's
// range or a rounding is doubtful.
SEulerSinCos libraryEulerSinCos(const CEulerAngles& a);

// With SSE alone: a pair kernel for pitch and heading, one for the bank.
__attribute__((always_inline)) inline SEulerSinCos eulerSinCos(const CEulerAngles& a)
{
    SSinCosPair ph = mathSinCosPair(a.pitch, a.heading);
    SEulerSinCos out;
    out.sp = ph.sin[0];
    out.cp = ph.cos[0];
    out.sh = ph.sin[1];
    out.ch = ph.cos[1];
    mathSinCos(a.bank, &out.sb, &out.cb);
    return out;
}

// The sines and cosines of pitch, heading, bank and the bank again, a lane
// for each.
typedef float floatx4 __attribute__((vector_size(16)));
struct SEulerLanes {
    floatx4 sin, cos;
};

// With AVX2 and FMA (x86-64-v3): the three angles through one four-lane
// fused kernel, the fourth lane repeating the bank; false (and nothing
// written) when the library must answer for one of them. Only functions
// built for that target may call it (the rotation set-ups from Euler angles
// have such a build, chosen when the program loads where the host has it;
// see RUVU_PICKED_AT_LOAD).
RUVU_X86_V3 inline bool eulerSinCosLanesWide(const CEulerAngles& a, SEulerLanes& out)
{
    using namespace trigkernel;
    if (__builtin_expect(!inSinCosKernel(a.pitch) || !inSinCosKernel(a.heading) || !inSinCosKernel(a.bank), 0))
        return false;
    SSinCos4 v;
    sinCosKernelFused((double4){ a.pitch, a.heading, a.bank, a.bank }, v);
    if (__builtin_expect(anyNearFloatHalfway(v), 0))
        return false;
    out.sin = (floatx4)_mm256_cvtpd_ps((__m256d)v.sin);
    out.cos = (floatx4)_mm256_cvtpd_ps((__m256d)v.cos);
    return true;
}

RUVU_X86_V3 inline SEulerSinCos eulerSinCosWide(const CEulerAngles& a)
{
    SEulerLanes t;
    if (__builtin_expect(!eulerSinCosLanesWide(a, t), 0))
        return libraryEulerSinCos(a);
    SEulerSinCos out;
    out.sp = t.sin[0];
    out.cp = t.cos[0];
    out.sh = t.sin[1];
    out.ch = t.cos[1];
    out.sb = t.sin[2];
    out.cb = t.cos[2];
    return out;
}

// The rotation Ry(heading) · Rx(pitch) · Rz(bank) (CMatrix::genMatrix's,
// row by row) from its angles' sines and cosines.
__attribute__((always_inline)) inline void eulerRotation(const SEulerSinCos& t, float m[9])
{
    float sp = t.sp, cp = t.cp, sh = t.sh, ch = t.ch, sb = t.sb, cb = t.cb;
    m[0] = ch * cb + sh * sp * sb;
    m[1] = -ch * sb + sh * sp * cb;
    m[2] = sh * cp;
    m[3] = cp * sb;
    m[4] = cp * cb;
    m[5] = -sp;
    m[6] = -sh * cb + ch * sp * sb;
    m[7] = sh * sb + ch * sp * cb;
    m[8] = ch * cp;
}

// The same rotation from the sines' and cosines' lanes, four elements to an
// instruction: each element by the same products and sums, in the same
// order, as eulerRotation's (m[3] and m[4] with their two factors swapped,
// which changes no finite product), so the same floats for finite sines and
// cosines.
RUVU_X86_V3 inline void eulerRotation(const SEulerLanes& t, float m[9])
{
    const __m128 s = (__m128)t.sin, c = (__m128)t.cos;   // sp sh sb sb, cp ch cb cb
    const __m128 kNegateMiddle = _mm_castsi128_ps(_mm_set_epi32(0, (int)0x80000000, (int)0x80000000, 0));
    // m[0], m[1], m[6], m[7]: (ch, −ch, −sh, sh)·(cb, sb, cb, sb) + (sh·sp, sh·sp, ch·sp, ch·sp)·(sb, cb, sb, cb).
    __m128 first = _mm_xor_ps(_mm_shuffle_ps(c, s, _MM_SHUFFLE(1, 1, 1, 1)), kNegateMiddle);
    __m128 pitched = _mm_mul_ps(_mm_shuffle_ps(s, c, _MM_SHUFFLE(1, 1, 1, 1)), _mm_shuffle_ps(s, s, 0));
    __m128 sums = _mm_add_ps(_mm_mul_ps(first, _mm_unpackhi_ps(c, s)), _mm_mul_ps(pitched, _mm_unpackhi_ps(s, c)));
    // m[2], m[3], m[4], m[8]: (sh, sb, cb, ch)·cp.
    __m128 products = _mm_mul_ps(_mm_shuffle_ps(s, c, _MM_SHUFFLE(1, 2, 2, 1)), _mm_shuffle_ps(c, c, 0));
    _mm_storeu_ps(m, _mm_shuffle_ps(sums, products, _MM_SHUFFLE(1, 0, 1, 0)));
    // m[4], m[5] = −sp, m[6], m[7].
    __m128 middle = _mm_shuffle_ps(products, _mm_xor_ps(s, _mm_set1_ps(-0.0f)), _MM_SHUFFLE(0, 0, 2, 2));
    _mm_storeu_ps(m + 4, _mm_shuffle_ps(middle, sums, _MM_SHUFFLE(3, 2, 2, 0)));
    _mm_store_ss(m + 8, _mm_shuffle_ps(products, products, 3));
}

// eulerRotation(eulerSinCos(a), m) in code built for x86-64-v3: the library's
// answers (NaN for angles that are not finite) go the scalar way.
RUVU_X86_V3 inline void eulerRotationWide(const CEulerAngles& a, float m[9])
{
    SEulerLanes t;
    if (__builtin_expect(eulerSinCosLanesWide(a, t), 1))
        eulerRotation(t, m);
    else
        eulerRotation(libraryEulerSinCos(a), m);
}

// Declares `name` as whichever of `baseline` and `wide` (a function of the
// same type built for x86-64-v3) suits the host, picked once by the dynamic
// loader; calls to it cost no more than calls to either.
#define RUVU_PICKED_AT_LOAD(name, baseline, wide)                                       \
    extern "C" {                                                                      \
    RUVU_RUNS_BEFORE_SANITIZERS decltype(&baseline) name##Resolve()                  \
    {                                                                                 \
        return hostRunsX86V3() ? wide : baseline;                                     \
    }                                                                                 \
    }                                                                                 \
    static decltype(baseline) name __attribute__((ifunc(#name "Resolve")));
