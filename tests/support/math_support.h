// Angles and vector comparisons for the tests of the math-heavy subsystems.
#pragma once

#include <gtest/gtest.h>

#include "core/math/box3d.h"
#include "core/math/vector.h"

// One degree in radians.
inline constexpr float kDegree = 0.017453292f;

inline void expectNear(const CVector& a, const CVector& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The box from the origin to (1, 1, 1).
inline const CBoundingBox3D kUnitBox(CVector(0, 0, 0), CVector(1, 1, 1));
