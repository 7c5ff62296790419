// The engine's sine, cosine and arc tangent of floats.
//
// The engine has always taken these from the C library in double precision
// and rounded the answer to float, so that a float library's accuracy never
// shows in a result; replays and pictures depend on those floats. The
// library's double functions cost more than the float work around them, so
// the common cases are done here in double precision by short kernels, and
// the library is asked only where a kernel could round differently:
//
// A kernel's double result is within a known number of double ulps of the
// library's (tools/trig_check measures it over whole ranges of floats).
// When the kernel's result lies further than that from every halfway point
// between two floats, both doubles round to the same float: the answer is
// the library's to the bit without asking it. Otherwise (for sine and cosine
// about one angle in 45000, for the arc tangent one in ten million) the
// library is asked.
//
// Where the host runs x86-64-v3 code, the rotation set-ups from Euler angles
// and slerp run a copy built for it (picked once when the program loads),
// whose sine and cosine kernel uses fused multiply-adds: its doubles differ
// from the plain kernel's in the last bits, within the same measured
// distance from the library, so its floats are the same. slerp's copy also
// has kernels of its own for its angle (no division) and for the sines of
// angles within a quarter turn (no reduction), shorter on its chain; they
// too are measured against the library over every float they take, and
// leave doubtful roundings to it.
//
// Outside the kernels' ranges (angles of 2^20 and more, infinities, NaN;
// zeros and denormals for the arc tangent) the library answers as before.
// Sine and cosine below 2^-27 are x and 1, as the library's are.

#include <math.h>

#include "core/math/trig.h"

namespace trigkernel {

#define KERNEL_LANES(c) { c, c, c, c }
const double4 kSin[5] = {
    KERNEL_LANES(-0x1.5555555555152p-3), KERNEL_LANES(0x1.1111110fcd4fdp-7), KERNEL_LANES(-0x1.a019fd8b68017p-13),
    KERNEL_LANES(0x1.71d99e0778793p-19), KERNEL_LANES(-0x1.aa22d55a71ec1p-26),
};
const double4 kCos[5] = {
    KERNEL_LANES(-0x1.fffffffffe5f0p-2), KERNEL_LANES(0x1.555555513a509p-5), KERNEL_LANES(-0x1.6c16bacc4a3bep-10),
    KERNEL_LANES(0x1.a012857f15f58p-16), KERNEL_LANES(-0x1.24706993fe8bep-22),
};
const double4 kTwoOverPi4 = KERNEL_LANES(kTwoOverPi);
const double4 kRoundShift4 = KERNEL_LANES(kRoundShift);
const double4 kPiOver2Hi4 = KERNEL_LANES(kPiOver2Hi);
const double4 kPiOver2Lo4 = KERNEL_LANES(kPiOver2Lo);
const double4 kOne4 = KERNEL_LANES(1.0);
const s32x8 kDoubtLowMask8 = { 0x1FFFFFFF, 0x1FFFFFFF, 0x1FFFFFFF, 0x1FFFFFFF,
                               0x1FFFFFFF, 0x1FFFFFFF, 0x1FFFFFFF, 0x1FFFFFFF };
const s32x8 kDoubtFrom8 = { kDoubtFrom, kDoubtFrom, kDoubtFrom, kDoubtFrom, kDoubtFrom, kDoubtFrom, kDoubtFrom, kDoubtFrom };
#undef KERNEL_LANES

__attribute__((noinline, cold)) float librarySin(float a)
{
    if ((bitsOf(a) & 0x7FFFFFFFu) < kKernelLowBits)
        return a;
    return (float)::sin((double)a);
}

__attribute__((noinline, cold)) float libraryCos(float a)
{
    if ((bitsOf(a) & 0x7FFFFFFFu) < kKernelLowBits)
        return 1.0f;
    return (float)::cos((double)a);
}

__attribute__((noinline, cold)) float libraryAtan2(float y, float x)
{
    return (float)::atan2((double)y, (double)x);
}

} // namespace trigkernel

using namespace trigkernel;

float mathSin(float a) { return mathSinCosPair(a, a).sin[0]; }

float mathCos(float a) { return mathSinCosPair(a, a).cos[0]; }

__attribute__((noinline, cold)) SSinCosPair librarySinCosPair(float a0, float a1)
{
    return { { librarySin(a0), librarySin(a1) }, { libraryCos(a0), libraryCos(a1) } };
}

__attribute__((noinline, cold)) SEulerSinCos libraryEulerSinCos(const CEulerAngles& a)
{
    SEulerSinCos out;
    out.sp = librarySin(a.pitch);
    out.cp = libraryCos(a.pitch);
    out.sh = librarySin(a.heading);
    out.ch = libraryCos(a.heading);
    out.sb = librarySin(a.bank);
    out.cb = libraryCos(a.bank);
    return out;
}

__attribute__((noinline, cold)) SSinPair librarySinPair(float a0, float a1)
{
    return { { librarySin(a0), librarySin(a1) } };
}

float mathAtan2(float y, float x) { return mathAtan2Inline(y, x); }
