// Spline segments and Bezier measures against dense sampling, and the
// measures' end on a tolerance of 0 or less and on NaN input.

#include <math.h>

#include "core/math/mathutil.h"
#include "core/math/spline.h"
#include "print_math.h"
#include "support/test_support.h"

namespace {

struct SCurve {
    CVector p0, p1, p2, p3;
};

const SCurve kCurves[] = {
    { CVector(0, 0, 0), CVector(1, 2, 0), CVector(3, 2, 1), CVector(4, 0, 0) },
    { CVector(0, 0, 0), CVector(0, 0, 5), CVector(5, 0, 5), CVector(5, 0, 0) },       // a U
    { CVector(-2, 1, 3), CVector(4, 1, 3), CVector(-4, 1, 3), CVector(2, 1, 3) },     // doubles back
    { CVector(0, 0, 0), CVector(10, 0, 0), CVector(0, 10, 0), CVector(10, 10, 0) },  // an S
};

C3DCubicSpline segmentOf(const SCurve& c)
{
    C3DCubicSpline s;
    s.setupBezier(c.p0, c.p1, c.p2, c.p3);
    return s;
}

// The length of the segment from 0 to t by dense sampling.
float sampledLength(const C3DCubicSpline& s, float t)
{
    const int kSteps = 20000;
    double sum = 0;
    CVector prev = s.evaluate(0);
    for (int i = 1; i <= kSteps; i++) {
        CVector p = s.evaluate(t * i / kSteps);
        sum += (p - prev).length();
        prev = p;
    }
    return (float)sum;
}

TEST(Spline, BezierSegmentRunsFromFirstToLastControlPoint)
{
    for (const SCurve& c : kCurves) {
        C3DCubicSpline s = segmentOf(c);
        EXPECT_EQ(s.evaluate(0), c.p0);
        CVector end = s.evaluate(1);
        EXPECT_NEAR(end.x, c.p3.x, 1e-5f);
        EXPECT_NEAR(end.y, c.p3.y, 1e-5f);
        EXPECT_NEAR(end.z, c.p3.z, 1e-5f);
        // The de Casteljau midpoint.
        CVector mid = (c.p0 + c.p1 * 3 + c.p2 * 3 + c.p3) / 8;
        CVector got = s.evaluate(0.5f);
        EXPECT_NEAR(got.x, mid.x, 1e-5f);
        EXPECT_NEAR(got.z, mid.z, 1e-5f);
    }
}

TEST(Spline, AnglesUnwrapAgainstTheirNeighbours)
{
    CSpline s = { 0, 0, 0, 1 };
    // −3.0 is unwrapped against a1 = 3.0 to −3.0 + 2π, and a3 = −2.5 against
    // that adjusted a2, not against its original value.
    EXPECT_NEAR(s.angleRadians(0, 3.0f, -3.0f, -2.5f), -2.5f + k2Pi, 1e-6f);
    CSpline t = { 0, 0, 1, 0 };
    EXPECT_NEAR(t.angleRadians(0, 3.0f, -3.0f, -2.5f), -3.0f + k2Pi, 1e-6f);
    // One turn at most.
    CSpline u = { 1, 0, 0, 0 };
    EXPECT_NEAR(u.angleRadians(20.0f, 0, 0, 0), 20.0f - k2Pi, 1e-5f);
}

TEST(Spline, ClosestTimeMatchesDenseSampling)
{
    gRandomNumber = 31;
    for (const SCurve& c : kCurves) {
        C3DCubicSpline s = segmentOf(c);
        for (int n = 0; n < 40; n++) {
            CVector q(fRand(-4, 12), fRand(-2, 12), fRand(-2, 6));
            float best = 1e30f;
            float t = s.findClosestTimeOnSegment(q, best, c.p0, c.p1, c.p2, c.p3, 0, 1);
            ASSERT_GT(t, 0.0f);
            ASSERT_LT(t, 1.0f);
            EXPECT_FLOAT_EQ(best, (q - s.evaluate(t)).lengthSq());
            float sampled = 1e30f;
            for (int i = 0; i <= 4000; i++)
                sampled = fminf(sampled, (q - s.evaluate(i / 4000.0f)).lengthSq());
            // The grid stops once a piece is shorter than 0.01.
            EXPECT_LE(sqrtf(best), sqrtf(sampled) + 0.01f) << "point " << n;
        }
    }
}

TEST(Spline, BezierLengthMatchesDenseSampling)
{
    for (const SCurve& c : kCurves) {
        C3DCubicSpline s = segmentOf(c);
        float want = sampledLength(s, 1);
        EXPECT_NEAR(approxBezierLength(c.p0, c.p1, c.p2, c.p3, 0.0001f), want, want * 1e-4f);
        // A coarse tolerance bounds the error by about itself.
        EXPECT_NEAR(approxBezierLength(c.p0, c.p1, c.p2, c.p3, 0.5f), want, 0.5f);
    }
}

TEST(Spline, ParameterForLengthReachesThatLength)
{
    for (const SCurve& c : kCurves) {
        // Inside a piece that is straight within the tolerance the parameter
        // is taken as linear in length; the curve that doubles back along a
        // line has straight pieces of very uneven speed, so it is left out.
        if (&c == &kCurves[2])
            continue;
        C3DCubicSpline s = segmentOf(c);
        float total = approxBezierLength(c.p0, c.p1, c.p2, c.p3, 0.0001f);
        for (float f = 0.1f; f < 1.0f; f += 0.2f) {
            float t;
            ASSERT_EQ(approxBezierParamForLength(c.p0, c.p1, c.p2, c.p3, total * f, &t, 0.0001f), 1);
            EXPECT_NEAR(sampledLength(s, t), total * f, total * 1e-3f);
        }
        float got;
        EXPECT_EQ(approxBezierParamForLength(c.p0, c.p1, c.p2, c.p3, total * 1.5f, &got, 0.0001f), 0);
        EXPECT_NEAR(got, total, total * 1e-5f);
    }
}

TEST(Spline, NonPositiveToleranceOrNaNEnds)
{
    const CVector p0(0, 0, 0), p1(1, 0, 0), p2(2, 0, 0), p3(3, 0, 0);
    const float nan = NAN;
    // A straight line never passes the strict test with tolerance 0: the
    // halving stops at its depth limit and the length is still right.
    EXPECT_NEAR(approxBezierLength(p0, p1, p2, p3, 0.0f), 3.0f, 1e-5f);
    EXPECT_NEAR(approxBezierLength(p0, p1, p2, p3, -1.0f), 3.0f, 1e-5f);
    float t;
    EXPECT_EQ(approxBezierParamForLength(p0, p1, p2, p3, 1.5f, &t, -1.0f), 1);
    EXPECT_NEAR(t, 0.5f, 1e-5f);
    const SCurve& u = kCurves[1];
    EXPECT_NEAR(approxBezierLength(u.p0, u.p1, u.p2, u.p3, 0.0f), sampledLength(segmentOf(u), 1), 1e-3f);

    // A NaN tolerance takes each piece as straight; NaN points give NaN.
    EXPECT_NEAR(approxBezierLength(p0, p1, p2, p3, nan), 3.0f, 1e-5f);
    EXPECT_TRUE(isnan(approxBezierLength(p0, CVector(nan, 0, 0), p2, p3, 0.001f)));
    EXPECT_EQ(approxBezierParamForLength(p0, p1, p2, CVector(3, nan, 0), 1.0f, &t, 0.001f), 1);
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(approxBezierParamForLength(p0, p1, p2, p3, 1.0f, &t, nan), 1);
    EXPECT_NEAR(t, 1.0f / 3, 1e-6f);

    // The closest-point search ends on a NaN point or interval too.
    C3DCubicSpline s = segmentOf(kCurves[0]);
    const SCurve& c = kCurves[0];
    float best = 1e30f;
    EXPECT_EQ(s.findClosestTimeOnSegment(CVector(nan, 0, 0), best, c.p0, c.p1, c.p2, c.p3, 0, 1), -1.0f);
    best = 1e30f;
    EXPECT_EQ(s.findClosestTimeOnSegment(CVector(1, 1, 0), best, c.p0, c.p1, c.p2, c.p3, nan, 1), -1.0f);
}

} // namespace
