#pragma once
// What the lighting tests share: polygons of the compile made from corners.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "core/vector3.h"
#include "tests/worldcompiler/vector_expect.h"
#include "worldcompiler/poly.h"

// A polygon with its listed plane, material 0 and cluster 0.
inline std::unique_ptr<POLY> MakeLitPolygon(std::initializer_list<VECTOR3> corners)
{
    auto polygon = std::make_unique<POLY>();
    const std::vector<VECTOR3> points(corners);
    EXPECT_TRUE(polygon->SetPoints(points));
    EXPECT_GE(FindPolyPlane(*polygon), 0);
    polygon->m_Material = 0;
    polygon->m_Cluster = 0;
    return polygon;
}

// The lighting sums drift further than the geometry, hence the looser default.
inline void ExpectNearVector(const VECTOR3& actual, const VECTOR3& expected, float tolerance = 1e-4f)
{
    ExpectNear(actual, expected, tolerance);
}
