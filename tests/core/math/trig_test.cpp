// The engine's sine, cosine and arc tangent give, bit for bit, the C
// library's double functions rounded to float (what the engine took before,
// and what replays and pictures were made with), through every route: the
// kernels, their doubtful roundings and the values left to the library.

#include <float.h>
#include <math.h>
#include <string.h>

#include "core/math/dirmat.h"
#include "core/math/trig.h"
#include "core/math/xform.h"
#include "support/test_support.h"

namespace {

u32 bits(float f)
{
    u32 b;
    memcpy(&b, &f, sizeof b);
    return b;
}

float fromBits(u32 b)
{
    float f;
    memcpy(&f, &b, sizeof f);
    return f;
}

// A small fixed sequence of test arguments.
struct SArguments {
    u32 state;
    u32 next()
    {
        state = state * 1664525u + 1013904223u;
        return state;
    }
};

float librarySin(float a) { return (float)::sin((double)a); }
float libraryCos(float a) { return (float)::cos((double)a); }
float libraryAtan2(float y, float x) { return (float)::atan2((double)y, (double)x); }

__attribute__((noinline, target("arch=x86-64-v3"))) SEulerSinCos eulerSinCosWideOf(const CEulerAngles& a)
{
    return eulerSinCosWide(a);
}

SEulerSinCos eulerSinCosBy(bool wide, const CEulerAngles& a)
{
    return wide ? eulerSinCosWideOf(a) : eulerSinCos(a);
}

__attribute__((noinline, target("arch=x86-64-v3"))) float slerpAngleWideOf(float s, float c)
{
    return slerpAngleWide(s, c);
}

__attribute__((noinline, target("arch=x86-64-v3"))) bool slerpAngleDoubtful(float s, float c)
{
    using namespace trigkernel;
    return nearFloatHalfway(bitsOf(slerpAngleKernel(s, c)), kSlerpAngleDoubtUlps);
}

__attribute__((noinline, target("arch=x86-64-v3"))) SSinPair sinPairQuarterTurnWideOf(float a0, float a1)
{
    return mathSinPairQuarterTurnWide(a0, a1);
}

__attribute__((noinline, target("arch=x86-64-v3"))) bool quarterTurnSineDoubtful(float a)
{
    using namespace trigkernel;
    return nearFloatHalfway(bitsOf(sinQuarterTurnKernel((double2){ a, a })[0]), kQuarterTurnSinDoubtUlps);
}

// Every route for one angle: alone, together, in either lane of a pair
// (sines and cosines, or sines alone) whose other angle is `other`, and as
// any of three Euler angles.
void expectSinCosOf(float a, float other)
{
    const u32 s = bits(librarySin(a)), c = bits(libraryCos(a));
    EXPECT_EQ(bits(mathSin(a)), s) << "sin " << a;
    EXPECT_EQ(bits(mathCos(a)), c) << "cos " << a;
    float ss, cc;
    mathSinCos(a, &ss, &cc);
    EXPECT_EQ(bits(ss), s) << "sincos " << a;
    EXPECT_EQ(bits(cc), c) << "sincos " << a;
    SSinCosPair first = mathSinCosPair(a, other), second = mathSinCosPair(other, a);
    EXPECT_EQ(bits(first.sin[0]), s) << "pair lane 0 " << a << " with " << other;
    EXPECT_EQ(bits(first.cos[0]), c) << "pair lane 0 " << a << " with " << other;
    EXPECT_EQ(bits(second.sin[1]), s) << "pair lane 1 " << a << " with " << other;
    EXPECT_EQ(bits(second.cos[1]), c) << "pair lane 1 " << a << " with " << other;
    SSinPair sinesFirst = mathSinPair(a, other), sinesSecond = mathSinPair(other, a);
    EXPECT_EQ(bits(sinesFirst.sin[0]), s) << "sine pair lane 0 " << a << " with " << other;
    EXPECT_EQ(bits(sinesSecond.sin[1]), s) << "sine pair lane 1 " << a << " with " << other;
    if (hostRunsX86V3()) {
        SSinPair quarterFirst = sinPairQuarterTurnWideOf(a, other), quarterSecond = sinPairQuarterTurnWideOf(other, a);
        EXPECT_EQ(bits(quarterFirst.sin[0]), s) << "quarter-turn sine pair lane 0 " << a << " with " << other;
        EXPECT_EQ(bits(quarterSecond.sin[1]), s) << "quarter-turn sine pair lane 1 " << a << " with " << other;
    }
    // As each of three Euler angles, the others `other`, by the baseline
    // route and, where the host has it, the fused four-lane one.
    for (bool wide : { false, true }) {
        if (wide && !hostRunsX86V3())
            continue;
        const char* route = wide ? "fused " : "";
        SEulerSinCos asPitch = eulerSinCosBy(wide, CEulerAngles(a, other, other));
        SEulerSinCos asHeading = eulerSinCosBy(wide, CEulerAngles(other, a, other));
        SEulerSinCos asBank = eulerSinCosBy(wide, CEulerAngles(other, other, a));
        EXPECT_EQ(bits(asPitch.sp), s) << route << "pitch " << a << " with " << other;
        EXPECT_EQ(bits(asPitch.cp), c) << route << "pitch " << a << " with " << other;
        EXPECT_EQ(bits(asHeading.sh), s) << route << "heading " << a << " with " << other;
        EXPECT_EQ(bits(asHeading.ch), c) << route << "heading " << a << " with " << other;
        EXPECT_EQ(bits(asBank.sb), s) << route << "bank " << a << " with " << other;
        EXPECT_EQ(bits(asBank.cb), c) << route << "bank " << a << " with " << other;
    }
}

TEST(Trig, SineAndCosineOfRepresentativeAnglesAreTheLibrarys)
{
    const float kInf = INFINITY;
    const float angles[] = {
        0.0f, -0.0f,
        1e-45f, -1e-45f, 1e-40f, FLT_MIN, -FLT_MIN,          // denormals and the smallest normal
        0x1.fffffep-28f, 0x1p-27f, -0x1p-27f, 1e-5f,         // either side of the kernel's low end
        0.5f, -1.0f, 0.7853982f, -0.7853981f,                // about π/4, where the quadrants meet
        1.5707964f, -1.5707963f, 3.1415927f, -3.1415925f,    // nearest π/2 and π
        4.712389f, 6.2831855f, -6.2831855f, 10.0f,
        100.0f, -1000.5f, 12345.678f, 355.0f, 103993.0f,     // near multiples of π
        0x1.fffffep19f, -0x1.fffffep19f,                     // the kernel's top
        0x1p20f, 1e6f, -3e7f, 1e10f, 1e20f, FLT_MAX, -FLT_MAX,
        kInf, -kInf, NAN, -NAN, fromBits(0x7FC01234u),       // non-finite, one with a payload
    };
    for (float a : angles) {
        expectSinCosOf(a, 0.25f);
        expectSinCosOf(a, kInf);   // a pair with one angle the library must answer
    }
}

TEST(Trig, SineAndCosineAgreeAcrossTheKernelsRange)
{
    // Angles spread over every binade of the kernel's range, and the floats
    // next to multiples of π/2, where the reduction cancels most.
    SArguments args{ 12345 };
    auto next = [&] { return args.next(); };
    for (int i = 0; i < 20000; i++) {
        u32 r = next();
        float a = fromBits((r & 0x807FFFFFu) | ((0x5Au + (next() >> 8) % (0x93u - 0x5Au)) << 23));
        expectSinCosOf(a, fromBits(next()));
    }
    for (int k = 1; k < 600000; k += 997) {
        float nearest = (float)(k * 1.5707963267948966);
        for (int d = -2; d <= 2; d++)
            expectSinCosOf(fromBits(bits(nearest) + d), -nearest);
    }
}

TEST(Trig, DoubtfulRoundingsAreLeftToTheLibrary)
{
    // Angles whose kernel result lies close to a halfway point between two
    // floats: searched for here so that the library's route is taken.
    int found = 0;
    for (u32 b = bits(0.5f); b < bits(0.5f) + 40000000u && found < 3; b++) {
        float a = fromBits(b);
        trigkernel::SSinCos2 k = trigkernel::sinCosKernel((trigkernel::double2){ a, a });
        if (!trigkernel::nearFloatHalfway(trigkernel::bitsOf(k.sin[0]), trigkernel::kSinCosDoubtUlps) &&
            !trigkernel::nearFloatHalfway(trigkernel::bitsOf(k.cos[0]), trigkernel::kSinCosDoubtUlps))
            continue;
        found++;
        expectSinCosOf(a, 1.0f);
    }
    EXPECT_GT(found, 0);
    // The same for the quarter-turn kernel (found by searching its range).
    for (float a : { 0x1.404b8cp-6f, 0x1.d12edp-12f, 0x1.e64002p-2f, 0x1.41f49cp+0f }) {
        if (hostRunsX86V3()) {
            EXPECT_TRUE(quarterTurnSineDoubtful(a)) << a;
        }
        expectSinCosOf(a, 1.0f);
    }
}

TEST(Trig, RotationsFromEulerAnglesAreTheFormulasFloatsByEveryRoute)
{
    // The rotation by the plain formula from the library's sines and
    // cosines against the set-ups as the host picks them, lane-wise where it
    // runs x86-64-v3 code.
    auto expectRotationOf = [](const CEulerAngles& a) {
        SEulerSinCos t = { librarySin(a.pitch), libraryCos(a.pitch), librarySin(a.heading),
                           libraryCos(a.heading), librarySin(a.bank), libraryCos(a.bank) };
        float want[9];
        eulerRotation(t, want);
        CMatrix m;
        m.genMatrix(a);
        CXForm toParent, toLocal;
        toParent.setupLocalToParent(CVector(1, 2, 3), a);
        toLocal.setupParentToLocal(CVector(1, 2, 3), a);
        // The same bits, but any NaN for a NaN: the compiler may give -x·y
        // as (-x)·y or -(x·y), and the two differ in a NaN's sign alone.
        auto same = [](float got, float want) { return bits(got) == bits(want) || (got != got && want != want); };
        for (int i = 0; i < 9; i++) {
            int r = i / 3, c = i % 3;
            EXPECT_PRED2(same, m.m[i], want[i]) << i << ": " << a.pitch << " " << a.heading << " " << a.bank;
            EXPECT_PRED2(same, toLocal.e[4 * r + c], want[i]) << i << ": " << a.pitch << " " << a.heading << " " << a.bank;
            EXPECT_PRED2(same, toParent.e[4 * c + r], want[i]) << i << ": " << a.pitch << " " << a.heading << " " << a.bank;
        }
    };
    SArguments args{ 4242 };
    auto next = [&] { return args.next(); };
    for (int i = 0; i < 5000; i++) {
        auto angle = [&] { return fromBits((next() & 0x807FFFFFu) | ((0x6Au + next() % 0x18u) << 23)); };
        float p = angle(), h = angle(), b = angle();
        expectRotationOf(CEulerAngles(p, h, b));
    }
    // Zeros of either sign, quarter turns, and angles the library answers
    // for: beyond the kernel's range, not finite, and one whose kernel
    // rounding is doubtful (found as in DoubtfulRoundingsAreLeftToTheLibrary).
    const float special[] = { 0.0f, -0.0f, 1.5707964f, -3.1415927f, 1e10f, INFINITY, NAN, 0x1.01a84cp-1f };
    for (float x : special) {
        expectRotationOf(CEulerAngles(x, 0.3f, -0.2f));
        expectRotationOf(CEulerAngles(0.3f, x, -0.2f));
        expectRotationOf(CEulerAngles(0.3f, -0.2f, x));
    }
}

TEST(Trig, SlerpAngleIsTheLibrarysArcTangent)
{
    if (!hostRunsX86V3())
        GTEST_SKIP() << "the slerp angle's kernel runs in x86-64-v3 builds only";
    auto expectAngleOf = [](float c) {
        float s = mathSqrt(1.0f - c * c);
        EXPECT_EQ(bits(slerpAngleWideOf(s, c)), bits(libraryAtan2(s, c))) << "c = " << c;
    };
    // Spread over the kernel's range, at both its ends, and either side of
    // each bound where the point is turned back by the next angle.
    for (u32 b = 0; b <= bits(trigkernel::kSlerpAngleMaxCos); b += 65521)
        expectAngleOf(fromBits(b));
    for (float bound : trigkernel::kArcTurnBounds) {
        for (int d = -3; d <= 3; d++)
            expectAngleOf(fromBits(bits(bound) + d));
    }
    for (float c : { 0.0f, -0.0f, 1e-45f, FLT_MIN, trigkernel::kSlerpAngleMaxCos })
        expectAngleOf(c);
    // Roundings the kernel leaves to the library (found by searching its range).
    for (float c : { 0x1.110b46p-26f, 0x1.5c022p-11f, 0x1.0ea5a8p-1f, 0x1.ae2e04p-1f }) {
        EXPECT_TRUE(slerpAngleDoubtful(mathSqrt(1.0f - c * c), c)) << c;
        expectAngleOf(c);
    }
    // Beyond the kernel's range: the general arc tangent.
    for (float c : { 0x1.fffeb2p-1f, 1.0f, NAN })
        expectAngleOf(c);
}

TEST(Trig, ArcTangentOfRepresentativePairsIsTheLibrarys)
{
    const float kInf = INFINITY;
    const float values[] = {
        0.0f, -0.0f, 1e-45f, -1e-40f, FLT_MIN, 1e-30f, 0.0625f, 0.1875f, 0.3125f, 0.5f, 0.9375f,
        1.0f, -1.0f, 1.5f, 3.0f, -7.25f, 1e30f, FLT_MAX, -FLT_MAX, kInf, -kInf, NAN, -NAN,
    };
    for (float y : values) {
        for (float x : values) {
            EXPECT_EQ(bits(mathAtan2(y, x)), bits(libraryAtan2(y, x))) << "atan2(" << y << ", " << x << ")";
        }
    }
}

TEST(Trig, ArcTangentAgreesOverRatiosAndQuadrants)
{
    SArguments args{ 777 };
    auto next = [&] { return args.next(); };
    for (int i = 0; i < 50000; i++) {
        // Any sign; magnitudes from 2^-40 to 2^40, and ratios near the
        // eighths where the kernel changes its reference point.
        float y = fromBits((next() & 0x807FFFFFu) | ((0x57u + next() % 0x50u) << 23));
        float x = fromBits((next() & 0x807FFFFFu) | ((0x57u + next() % 0x50u) << 23));
        EXPECT_EQ(bits(mathAtan2(y, x)), bits(libraryAtan2(y, x))) << "atan2(" << y << ", " << x << ")";
        float eighth = (float)(next() % 9) * 0.125f + (float)((int)(next() % 64) - 32) * 0x1p-24f;
        float sx = (next() & 1) ? -x : x;
        EXPECT_EQ(bits(mathAtan2(eighth * x, sx)), bits(libraryAtan2(eighth * x, sx))) << eighth;
    }
}

} // namespace
