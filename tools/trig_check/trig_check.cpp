// Compares the engine's sine, cosine and arc tangent (core/math/trig.cpp)
// with the C library they stand in for, over every float of the sine and
// cosine kernel's range and over whole families of arc tangent arguments:
//
//   - every float x with |x| < 2^20, both signs, zeros and denormals:
//     mathSin, mathCos and mathSinCos against (float)sin((double)x) and
//     (float)cos((double)x), bit for bit; and, where the host runs
//     x86-64-v3 code, the same through the fused kernel of those builds;
//   - slerp's angle atan2(sqrt(1 − c²), c) and the sines of angles within a
//     quarter turn through the x86-64-v3 builds' kernels for them, where the
//     host has it, for every float of their ranges;
//   - atan2(y, 1) for every positive normal float y (every ratio the kernel
//     can meet), atan2(sqrt(1 − c²), c) for every float c in (0, 1] (the
//     angle of a slerp), and random pairs of any sign and magnitude.
//
// For the arguments that reach a kernel it also prints the largest distance,
// in double ulps, between the kernel's double and the library's, which must
// stay well below the kernel's doubt margin, and how many calls the doubt
// test sent to the library. Exit status 0 when everything agrees.
//
//     trig_check [threads [sincos | wide | slerp | quarter | atan2]]   (every part when not named)
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/math/trig.h"

using namespace trigkernel;

namespace {

struct SCount {
    u64 checked = 0;
    u64 mismatches = 0;
    u64 kernelCalls = 0;
    u64 doubts = 0;
    u64 maxUlps = 0;
    float worst = 0.0f, worstX = 0.0f;   // argument(s) of the largest distance

    void add(const SCount& o)
    {
        checked += o.checked;
        mismatches += o.mismatches;
        kernelCalls += o.kernelCalls;
        doubts += o.doubts;
        if (o.maxUlps > maxUlps) {
            maxUlps = o.maxUlps;
            worst = o.worst;
            worstX = o.worstX;
        }
    }
};

float floatOf(u32 b)
{
    float f;
    memcpy(&f, &b, sizeof f);
    return f;
}

// The distance between two doubles in ulps, across zero as well.
u64 ulpDistance(u64 a, u64 b)
{
    auto ordered = [](u64 v) -> s64 {
        s64 magnitude = (s64)(v & 0x7FFFFFFFFFFFFFFFull);
        return (v >> 63) ? -magnitude : magnitude;
    };
    s64 d = ordered(a) - ordered(b);
    return d < 0 ? (u64)-d : (u64)d;
}

bool sameBits(float a, float b) { return bitsOf(a) == bitsOf(b); }

void reportMismatch(const char* what, float y, float x, float got, float want)
{
    static std::atomic<int> printed{ 0 };
    if (printed++ < 20)
        printf("MISMATCH %s(%a, %a): %a, the library %a\n", what, y, x, got, want);
}

// One check of a result against the library's.
void tally(SCount& count, const char* what, float y, float x, float got, float want)
{
    count.checked++;
    if (!sameBits(got, want)) {
        count.mismatches++;
        reportMismatch(what, y, x, got, want);
    }
}

// Runs work(begin, end, count) over [0, total) in chunks on the threads.
template <typename Work>
SCount runParallel(int threads, u64 total, Work work)
{
    const u64 kChunk = 1 << 20;
    std::atomic<u64> next{ 0 };
    std::vector<SCount> counts(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
        pool.emplace_back([&, t] {
            for (;;) {
                u64 begin = next.fetch_add(kChunk);
                if (begin >= total)
                    break;
                u64 end = begin + kChunk < total ? begin + kChunk : total;
                work(begin, end, counts[t]);
            }
        });
    }
    for (std::thread& th : pool)
        th.join();
    SCount sum;
    for (const SCount& c : counts)
        sum.add(c);
    return sum;
}

void noteKernel(SCount& c, u64 kernelBits, double library, float y, float x, u64 doubtUlps = kSinCosDoubtUlps)
{
    c.kernelCalls++;
    if (nearFloatHalfway(kernelBits, doubtUlps))
        c.doubts++;
    u64 d = ulpDistance(kernelBits, bitsOf(library));
    if (d > c.maxUlps) {
        c.maxUlps = d;
        c.worst = y;
        c.worstX = x;
    }
}

void checkSinCosRange(u64 begin, u64 end, SCount& sinCount, SCount& cosCount)
{
    // Index i covers the bit patterns below 2^20 of both signs.
    for (u64 i = begin; i < end; i++) {
        u32 bits = (u32)(i >> 1) | (u32)(i & 1) << 31;
        float x = floatOf(bits);
        double ls = ::sin((double)x), lc = ::cos((double)x);
        float wantS = (float)ls, wantC = (float)lc;
        float s, c;
        mathSinCos(x, &s, &c);
        float s1 = mathSin(x), c1 = mathCos(x);
        sinCount.checked++;
        cosCount.checked++;
        if (!sameBits(s, wantS) || !sameBits(s1, wantS)) {
            sinCount.mismatches++;
            reportMismatch("sin", x, 0.0f, sameBits(s, wantS) ? s1 : s, wantS);
        }
        if (!sameBits(c, wantC) || !sameBits(c1, wantC)) {
            cosCount.mismatches++;
            reportMismatch("cos", x, 0.0f, sameBits(c, wantC) ? c1 : c, wantC);
        }
        if (inSinCosKernel(x)) {
            // Each lane on its own, and both lanes together with another angle.
            SSinCos2 k = sinCosKernel((double2){ x, -x });
            noteKernel(sinCount, bitsOf(k.sin[0]), ls, x, 0.0f);
            noteKernel(cosCount, bitsOf(k.cos[0]), lc, x, 0.0f);
            if (bitsOf(k.sin[1]) != (bitsOf(k.sin[0]) ^ (1ull << 63)) || bitsOf(k.cos[1]) != bitsOf(k.cos[0])) {
                sinCount.mismatches++;
                reportMismatch("lane 1 of the kernel", x, -x, (float)k.sin[1], (float)k.cos[1]);
            }
        }
    }
}

// The same range through the fused kernel of the x86-64-v3 builds
// (eulerSinCosWide, mathSinPairWide), where the host has it: its floats
// against the library's, its doubles' distance from the library's, and two
// lanes against four.
__attribute__((target("arch=x86-64-v3"))) void checkWideSinCosRange(u64 begin, u64 end, SCount& sinCount,
                                                                      SCount& cosCount)
{
    for (u64 i = begin; i < end; i++) {
        u32 bits = (u32)(i >> 1) | (u32)(i & 1) << 31;
        float x = floatOf(bits);
        double ls = ::sin((double)x), lc = ::cos((double)x);
        float wantS = (float)ls, wantC = (float)lc;
        // x in each lane, beside different angles.
        SEulerSinCos e = eulerSinCosWide(CEulerAngles(x, 0.5f * x, x));
        SEulerSinCos f = eulerSinCosWide(CEulerAngles(1.0f, x, -2.0f));
        sinCount.checked++;
        cosCount.checked++;
        if (!sameBits(e.sp, wantS) || !sameBits(e.sb, wantS) || !sameBits(f.sh, wantS)) {
            sinCount.mismatches++;
            reportMismatch("sin, fused kernel", x, 0.0f, sameBits(e.sp, wantS) ? e.sb : e.sp, wantS);
        }
        if (!sameBits(e.cp, wantC) || !sameBits(e.cb, wantC) || !sameBits(f.ch, wantC)) {
            cosCount.mismatches++;
            reportMismatch("cos, fused kernel", x, 0.0f, sameBits(e.cp, wantC) ? e.cb : e.cp, wantC);
        }
        SSinPair pair = mathSinPairWide(x, 0.5f * x);
        if (!sameBits(pair.sin[0], wantS)) {
            sinCount.mismatches++;
            reportMismatch("sine pair, fused kernel", x, 0.0f, pair.sin[0], wantS);
        }
        if (inSinCosKernel(x)) {
            SSinCos4 k;
            SSinCos2 k2;
            sinCosKernelFused((double4){ x, x, x, x }, k);
            sinCosKernelFused((double2){ 1.0, x }, k2);
            noteKernel(sinCount, bitsOf(k.sin[0]), ls, x, 0.0f);
            noteKernel(cosCount, bitsOf(k.cos[0]), lc, x, 0.0f);
            if (bitsOf(k2.sin[1]) != bitsOf(k.sin[0]) || bitsOf(k2.cos[1]) != bitsOf(k.cos[0])) {
                sinCount.mismatches++;
                reportMismatch("two lanes of the fused kernel", x, 0.0f, (float)k2.sin[1], (float)k.sin[0]);
            }
        }
    }
}

// slerp's angle through the x86-64-v3 builds' kernel (slerpAngleWide), for
// every float c from 0 to kSlerpAngleMaxCos: index i is c's bit pattern.
__attribute__((target("arch=x86-64-v3"))) void checkSlerpAngleRange(u64 begin, u64 end, SCount& count)
{
    for (u64 i = begin; i < end; i++) {
        float c = floatOf((u32)i);
        float s = mathSqrt(1.0f - c * c);
        double want = ::atan2((double)s, (double)c);
        tally(count, "slerp angle", s, c, slerpAngleWide(s, c), (float)want);
        noteKernel(count, bitsOf(slerpAngleKernel(s, c)), want, s, c, kSlerpAngleDoubtUlps);
    }
}

// Sines within a quarter turn through the x86-64-v3 builds' shorter kernel
// (mathSinPairQuarterTurnWide), for every float x with |x| ≤ 0x1.921fb6p+0,
// both signs: index i is x's bit pattern less the sign, i & 1 the sign.
__attribute__((target("arch=x86-64-v3"))) void checkQuarterTurnSinRange(u64 begin, u64 end, SCount& count)
{
    for (u64 i = begin; i < end; i++) {
        float x = floatOf((u32)(i >> 1) | (u32)(i & 1) << 31);
        double want = ::sin((double)x);
        SSinPair first = mathSinPairQuarterTurnWide(x, 0.5f), second = mathSinPairQuarterTurnWide(-0.25f, x);
        count.checked++;
        if (!sameBits(first.sin[0], (float)want) || !sameBits(second.sin[1], (float)want)) {
            count.mismatches++;
            reportMismatch("sin, quarter-turn kernel", x, 0.0f, first.sin[0], (float)want);
        }
        if (inQuarterTurnKernel(x))
            noteKernel(count, bitsOf(sinQuarterTurnKernel((double2){ x, x })[0]), want, x, 0.0f,
                       kQuarterTurnSinDoubtUlps);
    }
}

void checkAtan2(float y, float x, SCount& count)
{
    double want = ::atan2((double)y, (double)x);
    tally(count, "atan2", y, x, mathAtan2(y, x), (float)want);
    if (inAtan2Kernel(y, x)) {
        u64 k = bitsOf(atan2Kernel(y, x));
        count.kernelCalls++;
        if (atan2Doubtful(k))
            count.doubts++;
        // A result below the floats' normal range is always left to the library.
        if (((k >> 52) & 0x7FF) >= 1023 - 126) {
            u64 d = ulpDistance(k, bitsOf(want));
            if (d > count.maxUlps) {
                count.maxUlps = d;
                count.worst = y;
                count.worstX = x;
            }
        }
    }
}

u64 splitmix(u64& state)
{
    u64 z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

bool print(const char* what, const SCount& c, u64 doubtUlps)
{
    printf("%-44s %11llu checked, %llu differ; kernel %llu calls, %llu doubtful (library asked), "
           "largest distance from the library %llu ulps (at %a, %a)\n",
           what, (unsigned long long)c.checked, (unsigned long long)c.mismatches, (unsigned long long)c.kernelCalls,
           (unsigned long long)c.doubts, (unsigned long long)c.maxUlps, c.worst, c.worstX);
    fflush(stdout);
    return c.mismatches == 0 && c.maxUlps < doubtUlps / 2;
}

} // namespace

int main(int argc, char** argv)
{
    int threads = argc > 1 ? atoi(argv[1]) : 3;
    if (threads < 1)
        threads = 1;
    const char* part = argc > 2 ? argv[2] : "";
    bool ok = true;

    // Every float below 2^20 in magnitude, both signs, through one of the
    // two sine and cosine routes; false when a rounding differs.
    auto checkEveryFloat = [&](void (*check)(u64, u64, SCount&, SCount&), const char* sinWhat, const char* cosWhat) {
        const u64 kTotal = (u64)kKernelHighBits * 2;
        std::atomic<u64> next{ 0 };
        std::vector<std::pair<SCount, SCount>> counts(threads);
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; t++) {
            pool.emplace_back([&, t] {
                for (;;) {
                    u64 begin = next.fetch_add(1 << 20);
                    if (begin >= kTotal)
                        break;
                    u64 end = begin + (1 << 20) < kTotal ? begin + (1 << 20) : kTotal;
                    check(begin, end, counts[t].first, counts[t].second);
                }
            });
        }
        for (std::thread& th : pool)
            th.join();
        SCount sinCount, cosCount;
        for (auto& c : counts) {
            sinCount.add(c.first);
            cosCount.add(c.second);
        }
        bool agree = print(sinWhat, sinCount, kSinCosDoubtUlps);
        agree &= print(cosWhat, cosCount, kSinCosDoubtUlps);
        return agree;
    };
    if (!*part || strcmp(part, "sincos") == 0)
        ok &= checkEveryFloat(checkSinCosRange, "sin, every float of magnitude below 2^20",
                              "cos, every float of magnitude below 2^20");
    if ((!*part || strcmp(part, "wide") == 0) && hostRunsX86V3())
        ok &= checkEveryFloat(checkWideSinCosRange, "sin, fused kernel, every float below 2^20",
                              "cos, fused kernel, every float below 2^20");

    if ((!*part || strcmp(part, "slerp") == 0) && hostRunsX86V3())
        ok &= print("slerp angle, fused kernel, every c to 0.99999",
                    runParallel(threads, (u64)bitsOf(kSlerpAngleMaxCos) + 1, checkSlerpAngleRange),
                    kSlerpAngleDoubtUlps);

    if ((!*part || strcmp(part, "quarter") == 0) && hostRunsX86V3())
        ok &= print("sin, quarter-turn kernel, every |x| to π/2",
                    runParallel(threads, ((u64)kQuarterTurnMaxBits + 1) * 2, checkQuarterTurnSinRange),
                    kQuarterTurnSinDoubtUlps);

    if (*part && strcmp(part, "atan2") != 0) {
        printf(ok ? "All agree.\n" : "FAILED\n");
        return ok ? 0 : 1;
    }

    // atan2(y, 1) for every positive normal float y.
    ok &= print("atan2(y, 1), every positive normal y",
                runParallel(threads, 0x7F800000u - 0x00800000u, [](u64 begin, u64 end, SCount& c) {
                    for (u64 i = begin; i < end; i++)
                        checkAtan2(floatOf((u32)(i + 0x00800000u)), 1.0f, c);
                }),
                kAtan2DoubtUlps);

    // The slerp angle atan2(sqrt(1 − c²), c) for every float c in (0, 1].
    ok &= print("atan2(sqrt(1 - c*c), c), every c in (0, 1]",
                runParallel(threads, 0x3F800000u, [](u64 begin, u64 end, SCount& c) {
                    for (u64 i = begin; i < end; i++) {
                        float cosine = floatOf((u32)(i + 1));
                        checkAtan2(mathSqrt(1.0f - cosine * cosine), cosine, c);
                    }
                }),
                kAtan2DoubtUlps);

    // Random pairs: any bits (so every sign, magnitude and special value),
    // and pairs of nearby magnitude, where the quotient is near 1.
    ok &= print("atan2, random pairs",
                runParallel(threads, (u64)1 << 30, [](u64 begin, u64 end, SCount& c) {
                    u64 state = begin * 0x2545F4914F6CDD1Dull;
                    for (u64 i = begin; i < end; i++) {
                        u64 r = splitmix(state);
                        u32 yb = (u32)r, xb = (u32)(r >> 32);
                        if (i & 1)   // the same exponent give or take one
                            xb = (xb & 0x807FFFFFu) | ((yb & 0x7F800000u) + ((xb >> 8) & 0x00800000u));
                        checkAtan2(floatOf(yb), floatOf(xb), c);
                    }
                }),
                kAtan2DoubtUlps);

    printf(ok ? "All agree.\n" : "FAILED\n");
    return ok ? 0 : 1;
}
