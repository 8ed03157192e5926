// The light grid, the averaged vertex normals and the two triangle routines.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/random.h"
#include "worldcompiler/bsp_tree.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/light_grid.h"
#include "worldcompiler/light_sampling.h"
#include "tests/worldcompiler/lighting_test_support.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/tile_records.h"

namespace
{

// The listed plane y = height facing up.
int32_t HorizontalPlane(float height)
{
    auto polygon = MakeLitPolygon({{0, height, 0}, {0, height, 1}, {1, height, 1}});
    return polygon->m_PlaneIndex;
}

std::unique_ptr<BSP_LEAF> MakeLeaf(bool solid, std::vector<int32_t> polygons = {})
{
    auto leaf = std::make_unique<BSP_LEAF>(solid);
    leaf->m_PolygonIndices = std::move(polygons);
    return leaf;
}

std::unique_ptr<BSP_INTERNAL_NODE> MakeNode(int32_t plane, std::unique_ptr<BSP_NODE> front,
                                            std::unique_ptr<BSP_NODE> back)
{
    auto node = std::make_unique<BSP_INTERNAL_NODE>();
    node->m_PlaneIndex = plane;
    node->SetFront(std::move(front));
    node->SetBack(std::move(back));
    node->m_BoxMin = VECTOR3(-100, -100, -100);
    node->m_BoxMax = VECTOR3(100, 100, 100);
    return node;
}

VECTOR3 Unit(VECTOR3 v)
{
    v.Normalise();
    return v;
}

class LIGHT_GRID_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearCompilerPlanes();
        ClearLightGrid();
        ResetLightingState();
        SeedRand(1);
        m_Settings.m_LightGridCell = 10;
        m_Settings.m_LightGridSamples = 4;
        m_Settings.m_Ambient[0] = m_Settings.m_Ambient[1] = m_Settings.m_Ambient[2] = 0.0f;
        m_Light.m_Type = LIGHT_TYPE_OMNI;
        m_Light.m_Colour[1] = m_Light.m_Colour[2] = 0.0f;
    }
    void TearDown() override
    {
        ClearLightGrid();
        ResetLightingState();
        ClearCompilerPlanes();
    }

    static void SetBox(BSP_NODE& root, const VECTOR3& minimum, const VECTOR3& maximum)
    {
        root.m_BoxMin = minimum;
        root.m_BoxMax = maximum;
    }

    SCENE_COMPILE_SETTINGS m_Settings;
    SCENE_LIGHT m_Light;
};

TEST_F(LIGHT_GRID_TEST, CellsNoLightReachesHoldTheAmbient)
{
    auto root = MakeLeaf(false);
    SetBox(*root, VECTOR3(0, 0, 0), VECTOR3(20, 20, 20));
    m_Settings.m_Ambient[0] = 0.5f;
    m_Settings.m_Ambient[1] = 0.25f;
    m_Settings.m_Ambient[2] = 1.5f; // clamped
    m_Light.m_Position = VECTOR3(500, 0, 0); // far out of its range
    ASSERT_TRUE(BuildLightGrid(root.get(), LIGHT_LIST{&m_Light, nullptr}, m_Settings));
    const LIGHT_GRID& grid = GetLightGrid();
    // (20 + 1) / 10 cells on each axis.
    EXPECT_EQ(grid.m_Counts[0], 2);
    EXPECT_EQ(grid.m_Counts[1], 2);
    EXPECT_EQ(grid.m_Counts[2], 2);
    ASSERT_EQ(grid.m_Cells.size(), 8u);
    for (const LIGHT_GRID_CELL& cell : grid.m_Cells)
    {
        EXPECT_EQ(cell.m_Colour[0], 127);
        EXPECT_EQ(cell.m_Colour[1], 63);
        EXPECT_EQ(cell.m_Colour[2], 255);
        EXPECT_EQ(cell.m_Direction[0], 0);
        EXPECT_EQ(cell.m_Direction[1], 0);
        EXPECT_EQ(cell.m_Direction[2], 0);
    }
}

TEST_F(LIGHT_GRID_TEST, LightFadesWithDistanceAndPointsAwayFromItsSource)
{
    auto root = MakeLeaf(false);
    // Two cells along x, one on the other axes.
    SetBox(*root, VECTOR3(0, 0, 0), VECTOR3(19, 9, 9));
    m_Light.m_Position = VECTOR3(-15, 5, 5);
    m_Light.m_Range = 60.0f;
    m_Settings.m_LightGridSamples = 16;
    ASSERT_TRUE(BuildLightGrid(root.get(), LIGHT_LIST{&m_Light}, m_Settings));
    const LIGHT_GRID& grid = GetLightGrid();
    ASSERT_EQ(grid.m_Cells.size(), 2u);
    const LIGHT_GRID_CELL& near = grid.m_Cells[0];
    const LIGHT_GRID_CELL& far = grid.m_Cells[1];
    EXPECT_GT(near.m_Colour[0], far.m_Colour[0]);
    EXPECT_GT(far.m_Colour[0], 0);
    EXPECT_EQ(near.m_Colour[1], 0);
    EXPECT_GT(near.m_Direction[0], 100);
    EXPECT_GT(far.m_Direction[0], 100);

    // The same seed draws the same samples.
    const std::vector<LIGHT_GRID_CELL> first = grid.m_Cells;
    SeedRand(1);
    ASSERT_TRUE(BuildLightGrid(root.get(), LIGHT_LIST{&m_Light}, m_Settings));
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].m_Colour[0], GetLightGrid().m_Cells[i].m_Colour[0]);
}

TEST_F(LIGHT_GRID_TEST, SolidSpaceBetweenLightAndSampleBlocks)
{
    // A solid slab between y = -15 and y = -12, the light below it.
    auto slab = MakeNode(HorizontalPlane(-12.0f), MakeLeaf(false), MakeLeaf(true));
    auto root = MakeNode(HorizontalPlane(-15.0f), std::move(slab), MakeLeaf(false));
    SetBox(*root, VECTOR3(0, 0, 0), VECTOR3(9, 9, 9));
    m_Light.m_Position = VECTOR3(5, -20, 5);
    m_Light.m_Range = 100.0f;
    m_Settings.m_Ambient[0] = 0.2f;
    ASSERT_TRUE(BuildLightGrid(root.get(), LIGHT_LIST{&m_Light}, m_Settings));
    ASSERT_EQ(GetLightGrid().m_Cells.size(), 1u);
    EXPECT_EQ(GetLightGrid().m_Cells[0].m_Colour[0], 51);
    EXPECT_EQ(GetLightGrid().m_Cells[0].m_Direction[1], 0);

    // Without the slab the light arrives, pointing up.
    auto open = MakeLeaf(false);
    SetBox(*open, VECTOR3(0, 0, 0), VECTOR3(9, 9, 9));
    ASSERT_TRUE(BuildLightGrid(open.get(), LIGHT_LIST{&m_Light}, m_Settings));
    EXPECT_GT(GetLightGrid().m_Cells[0].m_Colour[0], 51);
    EXPECT_GT(GetLightGrid().m_Cells[0].m_Direction[1], 100);
}

TEST_F(LIGHT_GRID_TEST, GridsThatCannotBeMadeAreLeftWithoutCells)
{
    auto root = MakeLeaf(false);
    SetBox(*root, VECTOR3(0, 0, 0), VECTOR3(20, 20, 20));
    m_Settings.m_LightGridCell = 0;
    EXPECT_FALSE(BuildLightGrid(root.get(), LIGHT_LIST{}, m_Settings));
    EXPECT_TRUE(GetLightGrid().m_Cells.empty());
    m_Settings.m_LightGridCell = 10;
    EXPECT_FALSE(BuildLightGrid(nullptr, LIGHT_LIST{}, m_Settings));
    // A box far too large for memory.
    SetBox(*root, VECTOR3(-1e7f, -1e7f, -1e7f), VECTOR3(1e7f, 1e7f, 1e7f));
    EXPECT_FALSE(BuildLightGrid(root.get(), LIGHT_LIST{}, m_Settings));
    EXPECT_TRUE(GetLightGrid().m_Cells.empty());
    // An unset box (minimum above maximum) has no cells to fill.
    auto unset = MakeLeaf(false);
    EXPECT_TRUE(BuildLightGrid(unset.get(), LIGHT_LIST{}, m_Settings));
    EXPECT_TRUE(GetLightGrid().m_Cells.empty());
}

// A floor square, a slope rising 45 degrees from its edge x = 1, and a wall
// standing at its edge x = 0.
class SMOOTH_NORMALS : public LIGHT_GRID_TEST
{
protected:
    void SetUp() override
    {
        LIGHT_GRID_TEST::SetUp();
        m_Owned.push_back(MakeLitPolygon({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}}));
        m_Owned.push_back(MakeLitPolygon({{1, 0, 0}, {1, 0, 1}, {2, 1, 1}, {2, 1, 0}}));
        m_Owned.push_back(MakeLitPolygon({{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}));
        for (auto& polygon : m_Owned)
            m_List.Append(polygon.get());
    }

    const VECTOR3 m_Up{0, 1, 0};
    const VECTOR3 m_Slope = Unit(VECTOR3(-1, 1, 0));
    const VECTOR3 m_Crease = Unit(VECTOR3(0, 1, 0) + Unit(VECTOR3(-1, 1, 0)));
    std::vector<std::unique_ptr<POLY>> m_Owned;
    POINTER_ARRAY<POLY> m_List;
};

TEST_F(SMOOTH_NORMALS, VertexNormalsAverageTheNeighboursFacingTheSameWay)
{
    // One leaf holding every polygon, and a split whose plane passes near
    // the crease (both sides are searched there): the same result.
    auto leaf = MakeLeaf(false, {0, 1, 2, 7, -1});
    auto wall = MakeLitPolygon({{0.75f, 0, 0}, {0.75f, 1, 0}, {0.75f, 1, 1}});
    auto split = MakeNode(wall->m_PlaneIndex, MakeLeaf(false, {1}), MakeLeaf(false, {0, 2}));
    for (const BSP_NODE* root : {static_cast<const BSP_NODE*>(leaf.get()), static_cast<const BSP_NODE*>(split.get())})
    {
        ASSERT_TRUE(ComputeSmoothVertexNormals(m_List, root));
        const POLY& floor = *m_List[0];
        const POLY& slope = *m_List[1];
        ASSERT_EQ(floor.m_Normals.GetCount(), 4);
        // The crease corners blend floor and slope; the wall (at right
        // angles) and the far slope (over half a metre away) stay out.
        ExpectNearVector(floor.m_Normals[0], m_Up);
        ExpectNearVector(floor.m_Normals[1], m_Up);
        ExpectNearVector(floor.m_Normals[2], m_Crease);
        ExpectNearVector(floor.m_Normals[3], m_Crease);
        ExpectNearVector(slope.m_Normals[0], m_Crease);
        ExpectNearVector(slope.m_Normals[2], m_Slope);
        ExpectNearVector(m_List[2]->m_Normals[0], VECTOR3(1, 0, 0));
    }

    // A tree whose box lies elsewhere finds nothing: each keeps its own.
    split->m_BoxMin = VECTOR3(50, 50, 50);
    split->m_BoxMax = VECTOR3(60, 60, 60);
    ASSERT_TRUE(ComputeSmoothVertexNormals(m_List, split.get()));
    ExpectNearVector(m_List[0]->m_Normals[3], m_Up);
    EXPECT_FALSE(ComputeSmoothVertexNormals(m_List, nullptr));
}

TEST_F(SMOOTH_NORMALS, AtAPointEdgesMayLieTwoMetresAway)
{
    auto leaf = MakeLeaf(false, {0, 1, 2});
    // 0.8 m beyond the far edges of floor and slope, 0.49 m from the slope's plane.
    const VECTOR3 point(0.3f, 0, 1.8f);
    ExpectNearVector(SmoothNormalAtPoint(*m_List[0], point), m_Up); // no generation under way
    SetLightingScene(&m_List, leaf.get());
    ExpectNearVector(SmoothNormalAtPoint(*m_List[0], point), m_Crease);
    // Further in, the slope's plane is out of reach.
    ExpectNearVector(SmoothNormalAtPoint(*m_List[0], VECTOR3(0.2f, 0, 1.8f)), m_Up);
}

TEST(LIGHT_TRIANGLES, NormalIsBlendedInLightmapCoordinates)
{
    const VECTOR3 normals[3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    const TEXTURE_COORDINATE corners[3] = {{0, 0}, {4, 0}, {0, 8}};
    ExpectNearVector(InterpolateTriangleNormal(normals, corners, {4, 0}), normals[1]);
    ExpectNearVector(InterpolateTriangleNormal(normals, corners, {0, 0}), normals[0]);
    ExpectNearVector(InterpolateTriangleNormal(normals, corners, {2, 0}), Unit(VECTOR3(1, 1, 0)));
    ExpectNearVector(InterpolateTriangleNormal(normals, corners, {0, 4}), Unit(VECTOR3(0, 1, 1)));
    const VECTOR3 opposite[3] = {{0, 1, 0}, {0, -1, 0}, {0, 1, 0}};
    ExpectNearVector(InterpolateTriangleNormal(opposite, corners, {2, 0}), VECTOR3(0, 0, 0));
    const TEXTURE_COORDINATE flat[3] = {{0, 0}, {1, 1}, {2, 2}};
    ExpectNearVector(InterpolateTriangleNormal(normals, flat, {1, 1}), normals[0]);
}

TEST(LIGHT_TRIANGLES, MiddleEdgeDirection)
{
    // Edges 3 (a to b), 5 (b to c) and 4 (c to a): the middle one runs c to a.
    ExpectNearVector(MiddleEdgeDirection({0, 0, 0}, {3, 0, 0}, {0, 4, 0}), VECTOR3(0, -1, 0));
    ExpectNearVector(MiddleEdgeDirection({0, 4, 0}, {0, 0, 0}, {3, 0, 0}), VECTOR3(0, -1, 0));
    ExpectNearVector(MiddleEdgeDirection({3, 0, 0}, {0, 4, 0}, {0, 0, 0}), VECTOR3(0, -1, 0));
}

} // namespace
