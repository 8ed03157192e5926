/*
 * Gathers the polygons a point or spot light reaches from a hand-made world, and checks the lit
 * triangles and shadow volumes written to the light's buffers. Each test fills a TEST_LIGHT_WORLD,
 * calls Finish, sets up a DYNAMIC_LIGHT and runs one of the gather functions; the counts and
 * vertices are then read back from the light. The global lighting path, 1 or 2, decides how the
 * geometry is gathered, so the fixture resets it before and after each test. A path that
 * SetLightingPath doesn't take up is skipped.
 */
#include "render_test_fixture.h"

#include <cmath>
#include <cstring>

#include "light_test_world.h"
#include "render/dynamic_light.h"
#include "render/light_geometry.h"
#include "render/lighting_path.h"
#include "render/mesh_declarations.h"

namespace
{
// Must match byte for byte what the gathering writes on path 1, as ReadVertices copies the buffer
// straight into it: 24 bytes of position, colour and one pair of texture coordinates.
struct FIXED_VERTEX
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};

class LIGHT_GEOMETRY_TEST : public RENDERER_TEST
{
protected:
    void SetUp() override
    {
        RENDERER_TEST::SetUp();
        ResetLightingPathState();
        // Clears a forced failure that an earlier test may have left unused.
        FailNextLightBufferCreations(0);
    }
    void TearDown() override
    {
        // Device objects made by the tests are released before the base fixture takes down the
        // renderer.
        ReleaseMeshLayoutDeclarations();
        ResetLightingPathState();
        RENDERER_TEST::TearDown();
    }

    static void MakePoint(DYNAMIC_LIGHT& light, const VECTOR3& position, float range, bool shadows)
    {
        light.SetPoint(position, range, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 1, 0, 0);
        // The bounds are set by hand to a cube of half side range around the light. They have to
        // follow the position and range, or the gathering would search the wrong box.
        light.m_BoundsMin = position - VECTOR3(range, range, range);
        light.m_BoundsMax = position + VECTOR3(range, range, range);
        light.m_WorldShadows = shadows;
        light.m_ObjectShadows = false;
    }

    template <typename T>
    static std::vector<T> ReadVertices(IDirect3DVertexBuffer9* buffer, int count)
    {
        // If the lock fails the vertices stay zero, so the checks on their colour fail instead of
        // reading stray memory. With a count of 0 the buffer isn't touched and may be null.
        std::vector<T> out(static_cast<size_t>(count));
        void* data = nullptr;
        if (count > 0 && SUCCEEDED(buffer->Lock(0, 0, &data, D3DLOCK_READONLY)))
        {
            std::memcpy(out.data(), data, sizeof(T) * size_t(count));
            buffer->Unlock();
        }
        return out;
    }

    // True when the buffer is not locked (an unlock of an unlocked buffer is refused).
    static bool IsUnlocked(IDirect3DVertexBuffer9* buffer) { return !buffer || FAILED(buffer->Unlock()); }
};
} // namespace

TEST(LIGHT_GEOMETRY, InverseSqrtFastIsClose)
{
    for (float x : {0.01f, 1.0f, 2.0f, 100.0f, 12345.0f})
        EXPECT_NEAR(InverseSqrtFast(x) * std::sqrt(x), 1.0f, 0.002f) << x;
}

TEST(LIGHT_GEOMETRY, QueryTakesEachPolygonOnceUpToCapacity)
{
    TEST_LIGHT_WORLD world;
    world.AddFloor(2, 2, 0, 0);
    // The same polygon listed twice in the leaf's run and one index out of range.
    world.m_Index.push_back(0);
    // Both entries go in before Finish, which fixes the leaf's count at 10. The query has to bring
    // that down to the 8 triangles of the 2 x 2 floor.
    world.m_Index.push_back(999);
    world.Finish();
    std::vector<int32_t> list(32);
    EXPECT_EQ(world.QueryPolygonsInBox(VECTOR3(0, 0, 0), 5, list.data(), 32), 8);
    // The second query finds polygons again, so being found by one query must not hide them from
    // the next.
    EXPECT_EQ(world.QueryPolygonsInBox(VECTOR3(0, 0, 0), 5, list.data(), 3), 3);
    // A box wholly beside the leaf finds nothing.
    world.m_Leaf.m_Min.Set(-1, -1, -1);
    world.m_Leaf.m_Max.Set(1, 1, 1);
    EXPECT_EQ(world.QueryPolygonsInBounds(VECTOR3(2, 2, 2), VECTOR3(3, 3, 3), list.data(), 32), 0);
}

TEST_F(LIGHT_GEOMETRY_TEST, PointLightLightsTheFloorBelowWithItsIntensity)
{
    TEST_LIGHT_WORLD world;
    world.AddFloor(2, 2, 0, 0);
    world.Finish();
    DYNAMIC_LIGHT light;
    MakePoint(light, VECTOR3(0, 2, 0), 4, false);
    ASSERT_TRUE(GatherPointLightGeometry(world, &light, nullptr));
    ASSERT_EQ(light.m_LitBuffer.m_Count, 24);
    EXPECT_TRUE(IsUnlocked(light.m_LitBuffer.m_Buffer));
    for (const FIXED_VERTEX& v : ReadVertices<FIXED_VERTEX>(light.m_LitBuffer.m_Buffer, 24))
    {
        EXPECT_EQ(v.colour, 0x80FFFFFFu); // intensity 1 - 2/4
        EXPECT_GE(v.u, 0.0f);
        EXPECT_LE(v.u, 1.0f);
    }
    // The light is static now: the buffers are kept as they are.
    light.m_Static = true;
    // With the polygons gone a new gathering would find nothing; the count staying at 24 shows
    // that none took place.
    world.m_Polygons.clear();
    ASSERT_TRUE(GatherPointLightGeometry(world, &light, nullptr));
    EXPECT_EQ(light.m_LitBuffer.m_Count, 24);
    // The wrong type and a path other than 1 or 2 are refused.
    light.m_Static = false;
    EXPECT_FALSE(GatherSpotLightGeometry(world, &light, nullptr));
    g_LightingPath = 3;
    EXPECT_FALSE(GatherPointLightGeometry(world, &light, nullptr));
}

TEST_F(LIGHT_GEOMETRY_TEST, PlaneJustBehindTheLightIsLitOnlyWithoutWorldShadowsOnPathOne)
{
    struct CASE
    {
        int path;
        bool shadows;
        int lit;
    };
    // The light is half a unit below a floor that faces up. The 6 vertices are the floor's two
    // triangles, and K = 0.5 * 4 = 2 gives 1 - 2 / 4 = 0.5, an alpha of 128.
    for (const CASE c : {CASE{1, false, 6}, CASE{1, true, 0}, CASE{2, false, 0}})
    {
        SetLightingPath(c.path);
        if (g_LightingPath != c.path)
            continue;
        TEST_LIGHT_WORLD world;
        world.AddFloor(1, 1, 0, 0);
        world.Finish();
        DYNAMIC_LIGHT light;
        MakePoint(light, VECTOR3(0, -0.5f, 0), 4, c.shadows);
        ASSERT_TRUE(GatherPointLightGeometry(world, &light, nullptr));
        EXPECT_EQ(light.m_LitBuffer.m_Count, c.lit) << c.path << c.shadows;
        if (c.lit > 0)
        {
            for (const FIXED_VERTEX& v : ReadVertices<FIXED_VERTEX>(light.m_LitBuffer.m_Buffer, c.lit))
                EXPECT_EQ(v.colour >> 24, 128u); // K becomes 0.5 x R: intensity 0.5
        }
    }
}

TEST_F(LIGHT_GEOMETRY_TEST, PolygonsOfMoreThanThreeCornersBecomeFansOnBothPaths)
{
    for (int path : {1, 2})
    {
        SetLightingPath(path);
        if (g_LightingPath != path)
            continue;
        TEST_LIGHT_WORLD world;
        // Section numbers must be below this count, and the polygons use 0 and 1.
        world.m_SectionCount = 2;
        // Sections interleaved in the world: the shader path sorts them into runs.
        world.AddPolygon({{-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1}}, 1);
        world.AddPolygon({{2, 0, -1}, {2, 0, 1}, {3, 0, 1}}, 0);
        world.AddPolygon({{-3, 0, -1}, {-3, 0, 1}, {-2, 0, 1}, {-2, 0, -1}, {-2.5f, 0, -1.5f}}, 1);
        world.Finish();
        DYNAMIC_LIGHT light;
        MakePoint(light, VECTOR3(0, 1, 0), 6, false);
        ASSERT_TRUE(GatherPointLightGeometry(world, &light, nullptr));
        // A polygon of n corners becomes n - 2 triangles: 4 corners give 6 vertices, 3 give 3 and
        // 5 give 9.
        EXPECT_EQ(light.m_LitBuffer.m_Count, 6 + 3 + 9) << path;
        if (path == 2)
        {
            // Section 0 has only the triangle, 3 vertices from 0. Section 1 follows from 3 with
            // the two others, 6 + 9 = 15, though one of them was added first.
            EXPECT_EQ(light.m_SectionFirst[0], 0);
            EXPECT_EQ(light.m_SectionCount[0], 3);
            EXPECT_EQ(light.m_SectionFirst[1], 3);
            EXPECT_EQ(light.m_SectionCount[1], 15);
        }
    }
}

TEST_F(LIGHT_GEOMETRY_TEST, BackFacingPolygonOfTwentyCornersCastsAClosedVolume)
{
    TEST_LIGHT_WORLD world;
    std::vector<VECTOR3> ring;
    for (int i = 0; i < 20; ++i)
    {
        const float a = float(i) * 6.2831853f / 20.0f;
        ring.emplace_back(std::cos(a), 1.0f, std::sin(a)); // winds to face down
    }
    world.AddPolygon(ring, 0);
    // A back-facing polygon wholly out of reach adds nothing.
    world.AddPolygon({{0, 50, 0}, {0, 50, 1}, {1, 50, 1}}, -1);
    world.Finish();
    // Guards the premise of the test: the ring faces down and the light is above it, so it casts a
    // shadow and is not lit.
    ASSERT_LT(world.m_Planes[0].b, 0.0f);
    DYNAMIC_LIGHT light;
    MakePoint(light, VECTOR3(0, 3, 0), 5, true);
    ASSERT_TRUE(GatherPointLightGeometry(world, &light, nullptr));
    EXPECT_EQ(light.m_LitBuffer.m_Count, 0);
    // The 20 corners and their 20 extruded copies.
    EXPECT_EQ(light.m_ShadowVertices.m_Count, 40);
    // AddPolygon gives no edge a neighbour, so all 20 get a side of 6 indices. The two caps are
    // fans of 18 triangles, 108 indices, which makes 228 in all.
    EXPECT_EQ(light.m_ShadowIndices.m_Count, 20 * 6 + 2 * 18 * 3);
    EXPECT_LT(light.m_ShadowBox[0].y, 0.0f); // extruded down to the reach
    EXPECT_TRUE(IsUnlocked(light.m_ShadowVertices.m_Buffer));
}

TEST_F(LIGHT_GEOMETRY_TEST, FailedGrowthLeavesNoBufferLockedAndNothingToDraw)
{
    TEST_LIGHT_WORLD world;
    world.AddFloor(4, 20, 0, 0); // 800 triangles: the lit buffer must grow
    world.Finish();
    DYNAMIC_LIGHT light;
    MakePoint(light, VECTOR3(0, 1, 0), 10, true);
    ASSERT_TRUE(GatherPointLightGeometry(world, &light, nullptr));
    EXPECT_EQ(light.m_LitBuffer.m_Count, 2400);
    EXPECT_GE(light.m_LitBuffer.m_Capacity, 2401);

    // Only the recorded capacity shrinks, which sends the next gathering into growing the buffer,
    // where the forced failure waits.
    light.m_LitBuffer.m_Capacity = LIT_BUFFER_STEP; // as if made small again
    FailNextLightBufferCreations(1);
    EXPECT_FALSE(GatherPointLightGeometry(world, &light, nullptr));
    EXPECT_TRUE(light.m_GatherFailed);
    EXPECT_EQ(light.m_LitBuffer.m_Count, 0);
    EXPECT_TRUE(IsUnlocked(light.m_LitBuffer.m_Buffer));
    EXPECT_TRUE(IsUnlocked(light.m_ShadowVertices.m_Buffer));
    // The helper takes vertex buffers only, so the same test is spelled out for the index buffer.
    EXPECT_TRUE(!light.m_ShadowIndices.m_Buffer || FAILED(light.m_ShadowIndices.m_Buffer->Unlock()));

    // A static light gathers again after a failure, and then succeeds.
    light.m_Static = true;
    EXPECT_TRUE(GatherPointLightGeometry(world, &light, nullptr));
    EXPECT_FALSE(light.m_GatherFailed);
    EXPECT_EQ(light.m_LitBuffer.m_Count, 2400);
}

TEST_F(LIGHT_GEOMETRY_TEST, MalformedPolygonsAreLeftOut)
{
    TEST_LIGHT_WORLD world;
    world.AddFloor(1, 1, 0, 0);
    world.m_Polygons[0].m_FirstVertex = 1000;  // past the vertices
    world.m_Polygons[1].m_Plane = 77;          // plane made from its corners
    world.m_Adjacency[0] = 12345;              // names no polygon
    world.AddPolygon({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, 9); // section past the list
    // Too few corners for a triangle, besides the section past the list.
    world.m_Polygons.back().m_VertexCount = 2;
    world.Finish();
    DYNAMIC_LIGHT light;
    MakePoint(light, VECTOR3(0, 1, 0), 4, true);
    ASSERT_TRUE(GatherPointLightGeometry(world, &light, nullptr));
    // Only the floor's second triangle is left. Its plane number is past the list, but its corners
    // are good and the plane can be made from them.
    EXPECT_EQ(light.m_LitBuffer.m_Count, 3);
}

TEST_F(LIGHT_GEOMETRY_TEST, SpotConeFacesInwardsAndKeepsThePolygonsUnderIt)
{
    TEST_LIGHT_WORLD world;
    world.AddFloor(10, 10, 0, 0);
    world.Finish();
    DYNAMIC_LIGHT light;
    MATRIX down;
    down.SetRow(0, VECTOR3(1, 0, 0));
    down.SetRow(1, VECTOR3(0, 0, 1));
    down.SetRow(2, VECTOR3(0, -1, 0));
    light.SetPoint(VECTOR3(0, 4, 0), 6, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 1, 0, 0);
    light.SetType(LIGHT_TYPE_SPOT);
    light.m_Light.Phi = 1.0f;
    light.SetRotation(down);
    light.m_WorldShadows = light.m_ObjectShadows = false;
    // Comes after range, angle and rotation are set, because the reach, cone planes and bounds
    // checked below are worked out from them.
    light.UpdateBounds();
    // The distance from the light to a corner of the square that closes the cone at range 6. Half
    // its side is 6 tan(0.5), about 3.28, so the reach is about 7.58.
    EXPECT_NEAR(light.m_Reach, std::sqrt(2 * std::pow(6 * std::tan(0.5f), 2.0f) + 36), 1e-3);
    for (const PLANE& plane : light.m_ConePlanes)
        EXPECT_GT(plane.DistanceTo(VECTOR3(0, 1, 0)), 0.0f);
    // The light is at height 4 and reaches 6 straight down.
    EXPECT_NEAR(light.m_BoundsMin.y, -2.0f, 1e-4);
    ASSERT_TRUE(GatherSpotLightGeometry(world, &light, nullptr));
    // The cone's footprint on the floor is about 2 x 4 tan(0.5) = 4.4 across:
    // some cells of two metres are kept, far ones are not.
    EXPECT_GT(light.m_LitBuffer.m_Count, 0);
    // The floor has 200 triangles, 600 vertices; fewer than 150 means that less than a quarter of
    // it was kept.
    EXPECT_LT(light.m_LitBuffer.m_Count, 200 * 3 / 4);
    EXPECT_EQ(light.m_LitBuffer.m_Count % 3, 0);
}
