#include "world_test_support.h"

namespace
{
// A world of one polygon built in memory.
void MakeOnePolygon(WORLD& world, std::vector<VECTOR3> points, std::vector<TEXTURE_PAIR> uv, int plane)
{
    const int n = int(points.size());
    ASSERT_TRUE(world.m_Positions.Resize(n) && world.m_TextureCoordinates.Resize(n) && world.m_Normals.Resize(n) &&
                world.m_TangentFrames.Resize(n) && world.m_LightVectors.Resize(n) && world.m_Polygons.Resize(1));
    for (int i = 0; i < n; ++i)
    {
        world.m_Positions[i] = points[size_t(i)];
        world.m_TextureCoordinates[i] = uv[size_t(i)];
        world.m_Normals[i] = VECTOR3(0, 0, 0.5f * float(i));
    }
    world.m_Polygons[0].m_VertexCount = uint8_t(n);
    world.m_Polygons[0].m_Plane = plane;
}
} // namespace

TEST(WORLD_GEOMETRY, ResizedArraysConstructTheirSpares)
{
    WORLD_ARRAY<POLYGON_RECORD> polygons;
    ASSERT_TRUE(polygons.Resize(0));
    EXPECT_EQ(polygons.GetCount(), 0);
    EXPECT_EQ(polygons.GetCapacity(), 65);
    for (int i = 0; i < 65; ++i)
        EXPECT_TRUE(polygons[i].m_Mark == -1 && polygons[i].m_Plane == -1 && polygons[i].m_Material == -1) << i;
    WORLD_ARRAY<POLYGON_RENDER_INFO> info;
    ASSERT_TRUE(info.Resize(3));
    EXPECT_EQ(info[67].m_LightmapPage, -1);
    EXPECT_EQ(info[67].m_Section, -1);
    EXPECT_FALSE(info.Resize(-1));
    EXPECT_EQ(info.GetCount(), 3);
}

TEST(WORLD_GEOMETRY, TangentFramesFollowTheTextureMappingAndTheMirrorRule)
{
    struct CASE
    {
        const char* name;
        std::vector<TEXTURE_PAIR> uv;
        int plane;
        VECTOR3 tangent, binormal;
    };
    // A triangle in z = 0 facing +z (through its first three corners, or the plane record).
    const std::vector<VECTOR3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const CASE cases[] = {
        {"plain", {{0, 0}, {1, 0}, {0, 1}}, 0, {1, 0, 0}, {0, 1, 0}},
        {"no plane record", {{0, 0}, {1, 0}, {0, 1}}, -1, {1, 0, 0}, {0, 1, 0}},
        {"mirrored", {{0, 0}, {-1, 0}, {0, 1}}, 0, {0, -1, 0}, {1, 0, 0}},
        {"collinear", {{0, 0}, {1, 1}, {2, 2}}, 0, {0, 0, 0}, {0, 0, 0}},
    };
    for (const CASE& c : cases)
    {
        WORLD world;
        MakeOnePolygon(world, points, c.uv, c.plane);
        ASSERT_TRUE(world.m_Planes.Resize(1));
        world.m_Planes[0] = PLANE(0, 0, 1, 0);
        ASSERT_TRUE(ComputePolygonTangents(world, 0)) << c.name;
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(world.m_TangentFrames[i].m_Tangent, c.tangent) << c.name;
            EXPECT_EQ(world.m_TangentFrames[i].m_Binormal, c.binormal) << c.name;
            EXPECT_EQ(world.m_TangentFrames[i].m_Normal, VECTOR3(0, 0, 0.5f * float(i))) << c.name;
        }
    }
    WORLD world;
    EXPECT_FALSE(ComputePolygonTangents(world, 0));
}

TEST(WORLD_GEOMETRY, PlanelessPolygonsTakeTheirNormalFromTheirFirstCorners)
{
    WORLD world;
    // Mapped so that without a normal the mirror test would have nothing to go on.
    MakeOnePolygon(world, {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {{0, 0}, {0, 1}, {1, 1}}, -1);
    EXPECT_EQ(GetPolygonNormal(world, 0), VECTOR3(0, 1, 0));
    ASSERT_TRUE(ComputePolygonTangents(world, 0));
    // T = +x, B = +z; T x B = -y against the up normal: mirrored.
    EXPECT_EQ(world.m_TangentFrames[0].m_Tangent, VECTOR3(0, 0, -1));
    EXPECT_EQ(world.m_TangentFrames[0].m_Binormal, VECTOR3(-1, 0, 0));
}

TEST(WORLD_GEOMETRY, LightVectorsAndLightmapBlocks)
{
    WORLD world;
    MakeOnePolygon(world, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {0, 1}}, -1);
    ASSERT_TRUE(ComputePolygonTangents(world, 0));
    world.m_TangentFrames[0].m_Normal = VECTOR3(0, 0, 1);
    // No lights: the plane normal, straight along the frame's normal.
    ASSERT_TRUE(ComputePolygonLightVectors(world, 0));
    EXPECT_EQ(world.m_LightVectors[0], 0x7F7FFFu);

    world.m_LightmapScale = 4.0f;
    world.m_LightmapBorder = 2;
    LIGHTMAP_BLOCK block;
    ASSERT_TRUE(ComputeLightmapBlock(world, 0, block));
    // Extent -1..5 after rounding out by half a texel, plus two borders, plus 1.
    EXPECT_EQ(block.m_Width, 6 + 4 + 1);
    EXPECT_EQ(block.m_Height, 11);
    world.m_LightmapScale = 0.01f;
    world.m_LightmapBorder = 0;
    ASSERT_TRUE(ComputeLightmapBlock(world, 0, block));
    EXPECT_EQ(block.m_Width, 4 + 1) << "at least 4, plus 1";
}

// The walks over the entries' boxes pass over whole runs by their bounds
// (those of the boxes not set aside when a walk passes over them all); they
// must hand on exactly the slots, in order, that testing every box and its
// flags would, as boxes come, move (by far, and to NaN and back), change
// flags and go from any place: the strict overlap of the sweeps and the
// closed test of the rays, which an always-flag skips.
TEST(WORLD_GEOMETRY, EntryBoxWalksMatchTestingEveryBox)
{
    constexpr int32_t SET_ASIDE = 0x2000, EXCLUDED = 0x1000, ALWAYS = 0x4000;
    WORLD_ENTRY_BOXES boxes(SET_ASIDE);
    uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    // Some boxes and queries flat on an axis, as a vertical ray's box is.
    const auto randomBox = [&] {
        const VECTOR3 centre(40.0f * next() - 20.0f, 4.0f * next(), 40.0f * next() - 20.0f);
        VECTOR3 half(2.0f * next(), 2.0f * next(), 2.0f * next());
        if (next() < 0.2f)
            half.x = half.z = 0.0f;
        return WORLD_ENTRY_BOX{centre - half, centre + half};
    };
    const int32_t flagChoices[] = {0, SET_ASIDE, EXCLUDED, ALWAYS, ALWAYS | SET_ASIDE, SET_ASIDE | EXCLUDED};
    const auto randomFlags = [&] { return flagChoices[int(next() * 6.0f) % 6]; };
    const auto check = [&](const char* when) {
        for (int q = 0; q < 40; ++q)
        {
            const WORLD_ENTRY_BOX query = randomBox();
            const VECTOR3 &lo = query.m_Min, &hi = query.m_Max;
            for (int32_t never : {0, EXCLUDED, SET_ASIDE, SET_ASIDE | EXCLUDED})
            {
                std::vector<size_t> walked, every, touchedWalked, touchedEvery;
                boxes.VisitOverlapping(lo, hi, never, [&](size_t slot) { walked.push_back(slot); });
                boxes.VisitTouching(lo, hi, ALWAYS, never, [&](size_t slot) { touchedWalked.push_back(slot); });
                for (size_t slot = 0; slot < boxes.size(); ++slot)
                {
                    const WORLD_ENTRY_BOX& b = boxes[slot];
                    const int32_t flags = boxes.GetFlags(slot);
                    if (flags & never)
                        continue;
                    if (b.m_Min.x < hi.x && b.m_Max.x > lo.x && b.m_Min.y < hi.y && b.m_Max.y > lo.y &&
                        b.m_Min.z < hi.z && b.m_Max.z > lo.z)
                        every.push_back(slot);
                    if ((flags & ALWAYS) || !(b.m_Max.x < lo.x || b.m_Min.x > hi.x || b.m_Max.y < lo.y ||
                                              b.m_Min.y > hi.y || b.m_Max.z < lo.z || b.m_Min.z > hi.z))
                        touchedEvery.push_back(slot);
                }
                ASSERT_EQ(walked, every) << when << ", query " << q << ", passing over " << never;
                ASSERT_EQ(touchedWalked, touchedEvery) << when << ", query " << q << ", passing over " << never;
            }
        }
    };
    check("empty");
    for (int i = 0; i < 30; ++i)
        boxes.Append(randomBox(), randomFlags());
    check("filled over several runs");
    for (int round = 0; round < 20; ++round)
    {
        // Moved in place: far away, onto another box's place, and to NaN;
        // flags changed in place, into and out of the set-aside bits.
        boxes.Set(size_t(round * 7 % 30), randomBox());
        boxes.Set(size_t(round * 11 % 30), round % 3 ? boxes[size_t(round % 30)] : WORLD_ENTRY_BOX{});
        boxes.SetFlags(size_t(round * 13 % 30), randomFlags());
        if (round % 4 == 0)
        {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            boxes.Set(size_t(round % 30), {{nan, 0, 0}, {1, nan, 1}});
        }
        check("after moves");
    }
    // Exclusions made and taken back between walks, as each query makes
    // them, and a flag that keeps a run from being passed over cleared: no
    // set-aside bit changes, so the runs' bounds are not made again.
    for (int round = 0; round < 10; ++round)
    {
        const size_t slot = size_t(round * 7 % 30);
        const int32_t before = boxes.GetFlags(slot);
        boxes.SetFlags(slot, before | EXCLUDED);
        check("excluded");
        boxes.SetFlags(slot, (before & ~EXCLUDED) ^ ALWAYS);
        check("taken back");
    }
    // Gone from the front, the middle and the end, then new ones after them.
    boxes.Erase(0);
    check("first gone");
    boxes.Erase(13);
    check("middle gone");
    boxes.Erase(boxes.size() - 1);
    check("last gone");
    for (int i = 0; i < 5; ++i)
        boxes.Append(randomBox(), randomFlags());
    check("added after removals");
    while (boxes.size() > 3)
        boxes.Erase(boxes.size() / 2);
    check("down to one run");
    boxes.Clear();
    EXPECT_TRUE(boxes.empty());
    check("cleared");
}

// The sweep passes over a polygon by its box in place of its corners: the
// two answers agree for flat, NaN, infinite and huge corners, under scales
// that turn, shrink or blow up the coordinates, and for bounds that equal a
// scaled corner exactly.
TEST(WORLD_GEOMETRY, PolygonBoxTestMatchesTheCornerTest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float huge = 3e38f, tiny = 1e-40f;
    const std::vector<std::vector<VECTOR3>> polygons = {
        {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}},              // a flat floor quad
        {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},                          // all one point
        {{-1, 0, 3}, {2, 5, -1}, {0.5f, -2, 0}},                    // a leaning triangle
        {{0, 0, 0}, {nan, 1, 0}, {1, 1, 1}},                        // a NaN on one axis
        {{nan, nan, nan}, {1, 1, 1}, {2, 2, 2}},                    // NaN on every axis
        {{-inf, 0, 0}, {1, 0, 0}, {1, inf, 0}},                     // infinite corners
        {{huge, -huge, 0}, {huge, huge, 1}, {-huge, 0, 2}},         // products overflow
        {{tiny, -tiny, 0}, {-tiny, 0, tiny}, {0, tiny, -0.0f}},     // products underflow
        {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {2, 5, 0}, {0, 4, 0}},    // a flat pentagon
    };
    const VECTOR3 scales[] = {{1, 1, 1}, {0.5f, 0.25f, 2}, {-1, 0.5f, -3}, {1e-30f, 1e30f, 1}, {1e8f, 1e8f, 1e8f},
                              {2.9e-39f, -2.9e-39f, 1}};
    uint32_t seed = 777;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    int beyond = 0, within = 0;
    for (const std::vector<VECTOR3>& corners : polygons)
    {
        const WORLD_POLYGON_BOX box = MakePolygonBox(corners.data(), int(corners.size()));
        for (const VECTOR3& scale : scales)
        {
            ASSERT_TRUE(PolygonBoxScaleUsable(scale));
            // Bounds drawn from the scaled corners themselves, the floats
            // either side of them, plain values and NaN.
            std::vector<float> values = {-1e30f, -3, -0.5f, 0, 0.5f, 3, 1e30f, -inf, inf, nan};
            for (const VECTOR3& c : corners)
                for (float v : {c.x * scale.x, c.y * scale.y, c.z * scale.z})
                    values.insert(values.end(), {v, std::nextafter(v, -inf), std::nextafter(v, inf)});
            const auto pick = [&] { return values[size_t(next() * float(values.size())) % values.size()]; };
            for (int q = 0; q < 400; ++q)
            {
                VECTOR3 lo(pick(), pick(), pick()), hi(pick(), pick(), pick());
                if (q % 2)
                    for (float VECTOR3::*axis : {&VECTOR3::x, &VECTOR3::y, &VECTOR3::z})
                        if (lo.*axis > hi.*axis)
                            std::swap(lo.*axis, hi.*axis);
                const bool byCorners = CornersBeyond(corners.data(), int(corners.size()), scale, lo, hi);
                ASSERT_EQ(PolygonBoxBeyond(box, scale, lo, hi), byCorners)
                    << "polygon " << (&corners - polygons.data()) << ", scale " << (&scale - scales) << ", query "
                    << q;
                ++(byCorners ? beyond : within);
            }
        }
    }
    EXPECT_GT(beyond, 1000);
    EXPECT_GT(within, 1000);
    // Scales the box test cannot stand in for.
    for (const VECTOR3& scale : {VECTOR3(0, 1, 1), VECTOR3(1, inf, 1), VECTOR3(1, 1, nan)})
        EXPECT_FALSE(PolygonBoxScaleUsable(scale));
}
