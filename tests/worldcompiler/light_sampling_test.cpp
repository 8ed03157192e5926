// The light model of the scene compiler: what each light type adds at a
// point, shadows through the compiled octree with their soft edge, and the
// vertex normal found under a texel.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "world/world_octree.h"
#include "worldcompiler/bsp_tree.h"
#include "worldcompiler/light_sampling.h"
#include "tests/worldcompiler/lighting_test_support.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/tile_records.h"

namespace
{

// A square at height y facing up, x and z from lo to hi.
std::unique_ptr<POLY> MakeFloor(float lo, float hi, float y = 0.0f)
{
    return MakeLitPolygon({{lo, y, lo}, {lo, y, hi}, {hi, y, hi}, {hi, y, lo}});
}

// A strip at height y facing down (towards the floor), x from x0 to x1.
std::unique_ptr<POLY> MakeBlocker(float x0, float x1, float y)
{
    return MakeLitPolygon({{x0, y, -10.0f}, {x1, y, -10.0f}, {x1, y, 10.0f}, {x0, y, 10.0f}});
}

SCENE_LIGHT MakeLight(int type, const VECTOR3& position, float range)
{
    SCENE_LIGHT light;
    light.m_Type = type;
    light.m_Position = position;
    light.m_Range = range;
    light.m_CastsShadows = 0;
    return light;
}

// A sun at height 10 shining straight down, 2 m wide at full strength and
// fading out to 4 m.
SCENE_LIGHT MakeSun()
{
    SCENE_LIGHT light = MakeLight(LIGHT_TYPE_DIRECTIONAL, VECTOR3(0, 10, 0), 100.0f);
    light.m_Direction = VECTOR3(0, -1, 0);
    light.m_Planes[0].FromPointAndNormal(light.m_Position, VECTOR3(0, 0, 1));
    light.m_Planes[1].FromPointAndNormal(light.m_Position, VECTOR3(1, 0, 0));
    light.m_Planes[2].FromPointAndNormal(light.m_Position, light.m_Direction);
    light.m_InnerWidth = 2.0f;
    light.m_OuterWidth = 4.0f;
    return light;
}

// A spot at height 10 aiming straight down: full light within 20 degrees,
// none beyond 40.
SCENE_LIGHT MakeSpot()
{
    SCENE_LIGHT light = MakeLight(LIGHT_TYPE_SPOT, VECTOR3(0, 10, 0), 100.0f);
    light.m_Direction = VECTOR3(0, -1, 0);
    light.m_Hotspot = 20.0f;
    light.m_Falloff = 40.0f;
    return light;
}

MATERIAL_DATA WhiteMaterial()
{
    MATERIAL_DATA material;
    for (float& channel : material.m_Diffuse)
        channel = 1.0f;
    return material;
}

class LIGHT_SAMPLING : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearCompilerPlanes();
        ClearCompiledOctree();
        ResetLightingState();
        m_Floor = MakeFloor(-10.0f, 10.0f);
        SetLightingPolygon(m_Floor.get());
    }
    void TearDown() override
    {
        ResetLightingState();
        ClearCompiledOctree();
        ClearCompilerPlanes();
    }

    // The octree over the floor and the given polygons.
    void BuildScene(std::vector<std::unique_ptr<POLY>> others)
    {
        m_Others = std::move(others);
        m_List.Clear();
        m_List.Append(m_Floor.get());
        for (auto& other : m_Others)
            m_List.Append(other.get());
        ASSERT_NE(BuildOctree(m_List), nullptr);
    }

    // The red channel a white material gets from the light at the point.
    float Sample(const SCENE_LIGHT& light, const VECTOR3& point, const VECTOR3& normal = VECTOR3(0, 1, 0),
                 bool* decided = nullptr)
    {
        float colour[3] = {0, 0, 0};
        const bool result = SampleLights(colour, point, normal, m_Material, LIGHT_LIST{&light});
        if (decided)
            *decided = result;
        return colour[0];
    }

    bool FloorLit() const { return (m_Floor->m_Flags & POLY_FLAG_LIT) != 0; }

    MATERIAL_DATA m_Material = WhiteMaterial();
    std::unique_ptr<POLY> m_Floor;
    std::vector<std::unique_ptr<POLY>> m_Others;
    POINTER_ARRAY<POLY> m_List;
};

TEST_F(LIGHT_SAMPLING, OmniFadesWithTheSquareOfDistanceAndTheAngle)
{
    SCENE_LIGHT light = MakeLight(LIGHT_TYPE_OMNI, VECTOR3(0, 5, 0), 10.0f);
    light.m_Colour[0] = 0.5f;
    light.m_Multiplier = 2.0f;
    m_Material.m_Diffuse[0] = 0.8f;
    // Half the range straight above: (1 - 0.25) * 2 * 1, times colour and diffuse.
    EXPECT_NEAR(Sample(light, VECTOR3(0, 0, 0)), 0.75f * 2.0f * 0.5f * 0.8f, 1e-5f);
    // Seen at 60 degrees the facing halves it.
    light.m_Position = VECTOR3(0, 2.5f, 5.0f * std::sqrt(0.75f));
    EXPECT_NEAR(Sample(light, VECTOR3(0, 0, 0)), 0.75f * 2.0f * 0.5f * 0.8f * 0.5f, 1e-5f);
    EXPECT_TRUE(FloorLit());
}

TEST_F(LIGHT_SAMPLING, LightsThatCannotReachAddNothing)
{
    struct CASE
    {
        const char* name;
        SCENE_LIGHT light;
        bool flagsPolygon;
    };
    SCENE_LIGHT atRange = MakeLight(LIGHT_TYPE_OMNI, VECTOR3(0, 10, 0), 10.0f);
    SCENE_LIGHT beyondRange = MakeLight(LIGHT_TYPE_OMNI, VECTOR3(0, 10.01f, 0), 10.0f);
    SCENE_LIGHT behind = MakeLight(LIGHT_TYPE_OMNI, VECTOR3(0, -1, 0), 10.0f);
    SCENE_LIGHT unknownType = MakeLight(7, VECTOR3(0, 1, 0), 10.0f);
    SCENE_LIGHT noRange = MakeLight(LIGHT_TYPE_OMNI, VECTOR3(0, 0, 0), 0.0f);
    SCENE_LIGHT sameWay = MakeSun();
    sameWay.m_Direction = VECTOR3(0, 1, 0);
    SCENE_LIGHT offToTheSide = MakeSun();
    offToTheSide.m_Planes[1].FromPointAndNormal(VECTOR3(4.5f, 10, 0), VECTOR3(1, 0, 0));
    SCENE_LIGHT sunBeyondRange = MakeSun();
    sunBeyondRange.m_Range = 9.0f;
    // Far behind the light's plane the falloff would turn negative.
    SCENE_LIGHT sunFarBehind = MakeSun();
    sunFarBehind.m_Position = VECTOR3(0, -20, 0);
    sunFarBehind.m_Planes[2].FromPointAndNormal(sunFarBehind.m_Position, sunFarBehind.m_Direction);
    sunFarBehind.m_Range = 9.0f;
    SCENE_LIGHT outsideTheCone = MakeSpot();
    outsideTheCone.m_Direction = VECTOR3(std::sin(0.8f), -std::cos(0.8f), 0); // about 46 degrees off
    const CASE cases[] = {
        // At its range an omni light still counts as reaching, with nothing to add.
        {"omni at its range", atRange, true},
        {"omni beyond its range", beyondRange, false},
        {"omni behind the surface", behind, false},
        {"unknown type", unknownType, false},
        {"no range", noRange, false},
        {"directional shining the surface's way", sameWay, false},
        {"directional beyond its outer width", offToTheSide, false},
        {"directional beyond its range", sunBeyondRange, false},
        {"directional far behind its plane", sunFarBehind, false},
        {"spot beyond its falloff", outsideTheCone, false},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Floor->m_Flags = 0;
        bool decided = true;
        EXPECT_EQ(Sample(c.light, VECTOR3(0, 0, 0), VECTOR3(0, 1, 0), &decided), 0.0f);
        EXPECT_EQ(FloorLit(), c.flagsPolygon);
        EXPECT_FALSE(decided);
    }
}

TEST_F(LIGHT_SAMPLING, DirectionalLightFadesBetweenInnerAndOuterWidth)
{
    const SCENE_LIGHT sun = MakeSun();
    // 10 m below the light of range 100: 1 - 0.01.
    EXPECT_NEAR(Sample(sun, VECTOR3(1, 0, 1)), 0.99f, 1e-5f);
    // 3 m off the axis, between 2 and 4: (1 - 3/4)^2 of it.
    EXPECT_NEAR(Sample(sun, VECTOR3(3, 0, 0)), 0.99f * 0.0625f, 1e-5f);
    // A slope facing the light at 60 degrees gets half.
    EXPECT_NEAR(Sample(sun, VECTOR3(0, 0, 0), VECTOR3(0, 0.5f, std::sqrt(0.75f))), 0.99f * 0.5f, 1e-5f);
}

TEST_F(LIGHT_SAMPLING, SpotLightFadesToNothingAtItsFalloff)
{
    SCENE_LIGHT spot = MakeSpot();
    spot.m_Multiplier = 0.1f;
    const float base = 0.1f * (1.0f - 0.01f);
    EXPECT_NEAR(Sample(spot, VECTOR3(0, 0, 0)), base, 1e-6f);
    // 30 degrees off the axis, half way from hotspot to falloff: half the
    // light, however weak the spot (never below nothing).
    const float angle = 30.0f * 3.14159265f / 180.0f;
    spot.m_Direction = VECTOR3(std::sin(angle), -std::cos(angle), 0);
    EXPECT_NEAR(Sample(spot, VECTOR3(0, 0, 0)), base * 0.5f, 1e-5f);
    // 38 degrees: a tenth of the way left.
    const float steep = 38.0f * 3.14159265f / 180.0f;
    spot.m_Direction = VECTOR3(std::sin(steep), -std::cos(steep), 0);
    EXPECT_NEAR(Sample(spot, VECTOR3(0, 0, 0)), base * 0.1f, 1e-5f);
}

TEST_F(LIGHT_SAMPLING, LightsAddUpAndDirectionsAreWeightedLikeTheColour)
{
    const SCENE_LIGHT above = MakeLight(LIGHT_TYPE_OMNI, VECTOR3(0, 5, 0), 10.0f);
    const SCENE_LIGHT side = MakeLight(LIGHT_TYPE_OMNI, VECTOR3(5, 0.0f, 0), 10.0f); // grazing: adds 0
    float colour[3] = {0.25f, 0, 0};
    VECTOR3 direction(0, 0, 0);
    SampleLights(colour, VECTOR3(0, 0, 0), VECTOR3(0, 1, 0), m_Material, LIGHT_LIST{&above, nullptr, &side},
                 &direction);
    EXPECT_NEAR(colour[0], 0.25f + 0.75f, 1e-5f);
    EXPECT_NEAR(direction.y, 0.75f, 1e-5f);
    EXPECT_NEAR(direction.x, 0.0f, 1e-5f);
}

TEST_F(LIGHT_SAMPLING, WithShadowsOffNoRayIsTraced)
{
    std::vector<std::unique_ptr<POLY>> others;
    others.push_back(MakeBlocker(-10.0f, 10.0f, 5.0f));
    BuildScene(std::move(others));
    SCENE_LIGHT light = MakeLight(LIGHT_TYPE_OMNI, VECTOR3(0, 8, 0), 10.0f);
    light.m_CastsShadows = 1;
    SetCastShadows(false);
    bool decided = true;
    EXPECT_GT(Sample(light, VECTOR3(0, 0, 0), VECTOR3(0, 1, 0), &decided), 0.0f);
    EXPECT_FALSE(decided);
    EXPECT_EQ(GetLastBlocker(), nullptr);
    // A light that casts none is not traced either.
    SetCastShadows(true);
    light.m_CastsShadows = 0;
    EXPECT_GT(Sample(light, VECTOR3(0, 0, 0), VECTOR3(0, 1, 0), &decided), 0.0f);
    EXPECT_FALSE(decided);
}

TEST_F(LIGHT_SAMPLING, ShadowsBlockAndTheBlockerIsRemembered)
{
    std::vector<std::unique_ptr<POLY>> others;
    others.push_back(MakeBlocker(-10.0f, 0.1f, 5.0f));
    BuildScene(std::move(others));
    const POLY* blocker = m_List[1];
    SetCastShadows(true);
    SetShadowTaps(VECTOR3(0.5f, 0, 0), VECTOR3(0, 0, 0.5f));
    SCENE_LIGHT light = MakeLight(LIGHT_TYPE_OMNI, VECTOR3(0, 10, 0), 20.0f);
    light.m_CastsShadows = 1;

    // Far from the edge: fully blocked, decided, nothing added.
    bool decided = false;
    m_Floor->m_Flags = 0;
    EXPECT_EQ(Sample(light, VECTOR3(-5, 0, 0), VECTOR3(0, 1, 0), &decided), 0.0f);
    EXPECT_TRUE(decided);
    EXPECT_FALSE(FloorLit());
    EXPECT_EQ(GetLastBlocker(), blocker);
    // In the open: fully lit and decided; the cache keeps its polygon.
    decided = false;
    EXPECT_GT(Sample(light, VECTOR3(5, 0, 0), VECTOR3(0, 1, 0), &decided), 0.0f);
    EXPECT_TRUE(decided);
    EXPECT_EQ(GetLastBlocker(), blocker);
    // The cached blocker alone answers a test it lies across.
    EXPECT_TRUE(IsLightBlocked(VECTOR3(-2, 0, 0), light.m_Position, VECTOR3(0.2f, 1, 0), 10.0f));
}

TEST_F(LIGHT_SAMPLING, ShadowEdgeStepsByAFifthPerOpenTap)
{
    struct CASE
    {
        float x0, x1;      // the blocking strip at height 5
        VECTOR3 bitangent; // the tangent is (0.5, 0, 0)
        float factor;
    };
    // From the floor point (0, 0, 0) to the light at (0, 10, 0) the taps
    // cross height 5 at half their offset: +-0.25 along the tangent.
    const CASE cases[] = {
        {-10.0f, -0.1f, {0, 0, 0.5f}, 1.0f},    // the point itself is lit
        {-10.0f, 0.1f, {0, 0, 0.5f}, 0.2f},     // only p + T
        {-10.0f, 0.1f, {0.5f, 0, 0.01f}, 0.4f}, // p + T and p + B
        {-0.1f, 0.1f, {0, 0, 0.5f}, 0.4f},      // a thin strip: p + T and p - T
        {-0.1f, 0.1f, {0.5f, 0, 0.01f}, 0.8f},  // every tap but the point
        {-10.0f, 10.0f, {0.5f, 0, 0.01f}, 0.0f},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x0 << " to " << c.x1 << " factor " << c.factor);
        std::vector<std::unique_ptr<POLY>> others;
        others.push_back(MakeBlocker(c.x0, c.x1, 5.0f));
        BuildScene(std::move(others));
        SetLastBlocker(nullptr);
        SetShadowTaps(VECTOR3(0.5f, 0, 0), c.bitangent);
        EXPECT_FLOAT_EQ(ShadowFactor(VECTOR3(0, 0, 0), VECTOR3(0, 10, 0), VECTOR3(0, 1, 0), 10.0f), c.factor);
    }
}

TEST_F(LIGHT_SAMPLING, ASurfaceDoesNotShadowItselfFromAnyLightType)
{
    // The shadow ray of every type runs from the point towards the light,
    // so the floor the point lies on never blocks it.
    BuildScene({});
    SetCastShadows(true);
    SCENE_LIGHT omni = MakeLight(LIGHT_TYPE_OMNI, VECTOR3(-3, 6, 0), 20.0f);
    SCENE_LIGHT sun = MakeSun();
    SCENE_LIGHT spot = MakeSpot();
    for (SCENE_LIGHT* light : {&omni, &sun, &spot})
    {
        SCOPED_TRACE(light->m_Type);
        light->m_CastsShadows = 1;
        for (const VECTOR3& point : {VECTOR3(-1, 0, 0), VECTOR3(0.5f, 0, 0.25f), VECTOR3(0, 0, 0)})
        {
            bool decided = false;
            EXPECT_GT(Sample(*light, point, VECTOR3(0, 1, 0), &decided), 0.0f);
            EXPECT_TRUE(decided);
            EXPECT_EQ(GetLastBlocker(), nullptr);
        }
    }
}

TEST_F(LIGHT_SAMPLING, PolygonsThePointLiesBehindAreIgnoredNearIt)
{
    // A wall rising through the floor just beside the point, facing away
    // from it: the ray leaves through its back within the first quarter metre.
    std::vector<std::unique_ptr<POLY>> others;
    others.push_back(MakeLitPolygon({{0.1f, -1, -5}, {0.1f, 5, -5}, {0.1f, 5, 5}, {0.1f, -1, 5}}));
    BuildScene(std::move(others));
    const VECTOR3 light(3, 6, 0);
    VECTOR3 towards = light;
    const float distance = towards.Normalise();
    EXPECT_FALSE(IsLightBlocked(VECTOR3(0, 0, 0), light, towards, distance));
    // Further from it the wall is met beyond the first quarter metre and blocks.
    const VECTOR3 far(-2, 0, 0);
    VECTOR3 fromFar = light - far;
    const float farDistance = fromFar.Normalise();
    EXPECT_TRUE(IsLightBlocked(far, light, fromFar, farDistance));
    EXPECT_EQ(GetLastBlocker(), m_List[1]);
}

TEST_F(LIGHT_SAMPLING, VertexNormalIsBlendedFromTheTriangleUnderThePoint)
{
    // A triangle of the floor whose corners lean three different ways.
    auto triangle = MakeLitPolygon({{0, 0, 0}, {0, 0, 4}, {4, 0, 0}});
    const VECTOR3 leanX = VECTOR3(0.6f, 0.8f, 0);
    const VECTOR3 leanZ = VECTOR3(0, 0.8f, 0.6f);
    const VECTOR3 up = VECTOR3(0, 1, 0);
    ASSERT_TRUE(triangle->m_Normals.Allocate(3));
    triangle->m_Normals[0] = up;
    triangle->m_Normals[1] = leanZ;
    triangle->m_Normals[2] = leanX;
    m_List.Clear();
    m_List.Append(triangle.get());
    ASSERT_NE(BuildOctree(m_List), nullptr);

    struct CASE
    {
        VECTOR3 point;
        VECTOR3 expected;
    };
    VECTOR3 middle = up + leanX;
    middle.Normalise();
    const CASE cases[] = {
        // At a corner that corner's own normal is the result.
        {{0, 0, 4}, leanZ},
        {{4, 0, 0}, leanX},
        {{0, 0, 0}, up},
        {{2, 0, 0}, middle},
        // Off the triangle: the plane normal.
        {{3, 0, 3}, up},
        {{-1, 0, -1}, up},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.z);
        const VECTOR3 normal = InterpolateVertexNormal(*triangle, c.point);
        EXPECT_NEAR(normal.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(normal.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(normal.z, c.expected.z, 1e-4f);
    }

    // Corner normals that cancel out give the plane normal.
    triangle->m_Normals[0] = VECTOR3(1, 0, 0);
    triangle->m_Normals[1] = VECTOR3(-1, 0, 0);
    const VECTOR3 cancelled = InterpolateVertexNormal(*triangle, VECTOR3(0, 0, 2));
    EXPECT_NEAR(cancelled.y, 1.0f, 1e-5f);
}

} // namespace
