// The four-axis extremes of a convex hull against the one-axis searches.
#include "collision/hull_axes4.h"

#include <float.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

namespace {

// Four axes at once must answer each axis as the one-axis searches do, to
// the bit and the vertex: ties (the first of equals), zeros of either sign,
// projections past the largest float, axes of NaN, and many random axes
// over points on a coarse grid, whose projections often tie.
TEST(HullAxes4, FourAxesAtOnceAnswerAsOneAxisAtATime)
{
    // Ten times big is 1e39, beyond the largest float of about 3.4e38, so the third case projects
    // to infinities of either sign.
    const float big = 1e38f, nan = NAN;
    struct SCase {
        const char* what;
        std::vector<CVector> points;
        CVector axes[4];
    } const cases[] = {
        { "ties",
          { CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 1, 0), CVector(0, 1, 0), CVector(1, 1, 1), CVector(1, 0, 1) },
          { CVector(1, 0, 0), CVector(0, 0, 1), CVector(-1, 0, 0), CVector(0, 0, 0) } },
        { "signed zeros",
          { CVector(1, 0, 0), CVector(-1, 0, 0), CVector(-1, 0, 0) },
          { CVector(0, -1, -1), CVector(0, 1, 1), CVector(-0.0f, 0, 0), CVector(0, -0.0f, 2) } },
        { "past the largest float",
          { CVector(0, 0, 0), CVector(big, big, 0), CVector(big, big, big), CVector(-big, -big, 0) },
          { CVector(10, 10, 0), CVector(-10, -10, 0), CVector(10, 10, 10), CVector(1, 0, 0) } },
        { "at the starting bounds",
          { CVector(INFINITY, 0, 0), CVector(FLT_MAX, 0, 0) },
          { CVector(1, 0, 0), CVector(-1, 0, 0), CVector(0.5f, 0, 0), CVector(-0.5f, 0, 0) } },
        { "the largest float reached",
          { CVector(0, 0, 0), CVector(FLT_MAX, 0, 0), CVector(-FLT_MAX, 0, 0) },
          { CVector(1, 0, 0), CVector(-1, 0, 0), CVector(1, 0, 0), CVector(-1, 0, 0) } },
        { "NaN axes",
          { CVector(1, 2, 3), CVector(-1, 0, 4) },
          { CVector(nan, 0, 0), CVector(0, nan, 1), CVector(1, 1, nan), CVector(1, 0, 0) } },
    };
    auto check = [](const char* what, const std::vector<CVector>& points, const CVector* axes) {
        // The copy lives until after destructorConvexHull, so a pointer the hull keeps to its
        // vertices stays valid.
        std::vector<CVector> copy = points;
        SCollisionConvexHull hull;
        hull.constructorConvexHull();
        hull.setupConvexHull(CVector(0, 0, 0), copy.data(), (int)copy.size(), nullptr, 0, nullptr, 0);
        float4 x, y, z, lo, hi;
        // Lane k of x, y and z together holds axis k, so lo[k] and hi[k] belong to axes[k].
        for (int k = 0; k < 4; k++)
            x[k] = axes[k].x, y[k] = axes[k].y, z[k] = axes[k].z;
        hullIntervals4(hull, x, y, z, lo, hi);
        for (int k = 0; k < 4; k++) {
            const CVector& a = axes[k];
            // If a search sets no vertex, -1 stays, and hullFirstVertAt must then answer -1 too.
            int least = -1, most = -1;
            const float minimum = hull.computeIntervalMinVert(a.x, a.y, a.z, least);
            const float maximum = hull.computeIntervalMaxVert(a.x, a.y, a.z, most);
            // Compared as bytes, because == takes 0 and -0 for equal and a NaN for unequal to
            // itself. Axis (0, -1, -1) of the signed zeros gives 0 for the first point and -0 for
            // the others.
            const float lane[2] = { lo[k], hi[k] }, one[2] = { minimum, maximum };
            EXPECT_EQ(0, memcmp(lane, one, sizeof lane)) << what << ", axis " << k;
            EXPECT_EQ(least, hullFirstVertAt(hull, a, lo[k], true)) << what << ", axis " << k;
            EXPECT_EQ(most, hullFirstVertAt(hull, a, hi[k], false)) << what << ", axis " << k;
        }
        hull.destructorConvexHull();
    };
    for (const SCase& c : cases)
        check(c.what, c.points, c.axes);

    u32 seed = 77;
    // Draws a multiple of 0.5 between -steps / 2 and steps / 2. The first call, with steps 4:
    // 17426 % 9 = 2, 2 - 4 = -2, and half of that is -1.
    auto grid = [&seed](int steps) {
        seed = seed * 1664525u + 1013904223u;
        return (float)((int)(seed >> 16) % (2 * steps + 1) - steps) * 0.5f;
    };
    for (int round = 0; round < 200; round++) {
        std::vector<CVector> points(5 + round % 27);
        for (CVector& p : points)
            p = CVector(grid(4), grid(4), grid(4));
        CVector axes[4];
        // Axes reach 1 and points 2 in each coordinate, in halves, so a projection is a multiple
        // of 0.25 no larger than 6. Floats hold these exactly, and no rounding breaks a tie.
        for (CVector& a : axes)
            a = CVector(grid(2), grid(2), grid(2));
        check("random", points, axes);
    }
}

} // namespace
