#pragma once
// Checks that a vector of the compile lies within a tolerance of the
// expected one, coordinate by coordinate.

#include <gtest/gtest.h>

#include "core/vector3.h"

inline void ExpectNear(const VECTOR3& actual, const VECTOR3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void ExpectNear(const VECTOR3& actual, float x, float y, float z, float tolerance = 1e-5f)
{
    ExpectNear(actual, VECTOR3(x, y, z), tolerance);
}
