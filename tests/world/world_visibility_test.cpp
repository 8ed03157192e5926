#include "world_test_support.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/d3dx_surface_io.h"
#include "render/dynamic_light.h"
#include "render/texture.h"
#include "scene/camera_node.h"
#include "scene/scene_node.h"
#include "tests/support/world_file_octree.h"
#include "world/world_batches.h"
#include "world/world_entry.h"
#include "world/world_lighting.h"
#include "world/world_visibility.h"
#include "tests/support/back_buffer.h"

namespace
{
constexpr float PI = 3.14159265f;
constexpr float FIELD_OF_VIEW = 1.309f; // 75 degrees, vertical

TEST_WORLD_SECTION MakeSection(TEST_POINT lo, TEST_POINT hi)
{
    TEST_WORLD_SECTION s;
    s.m_Box = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
    s.m_Centre = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    s.m_Radius = std::sqrt(dx * dx + dy * dy + dz * dz) / 2;
    return s;
}

// A square portal across z = `z`, x from x0 to x1 and y from -1 to 1, whose
// plane faces the camera at the origin (or away from it).
TEST_WORLD_PORTAL MakePortalAcrossZ(float z, float x0, float x1, int beyond, bool facingCamera = true)
{
    TEST_WORLD_PORTAL p;
    p.m_Plane = facingCamera ? std::array<float, 4>{0, 0, -1, z} : std::array<float, 4>{0, 0, 1, -z};
    p.m_Points = {{x0, -1, z}, {x1, -1, z}, {x1, 1, z}, {x0, 1, z}};
    p.m_Beyond = beyond;
    return p;
}

// Loads the sections with a small floor in section 0 (the loader wants polygons).
std::unique_ptr<WORLD> LoadSections(TEST_WORLD_FILE file)
{
    file.m_Materials.resize(1);
    AddTestFloor(file, 2, 2, 0, 0, 0, 0);
    BuildTestWorldOctree(file);
    return LoadTestWorld(WriteTestWorldFile(file));
}

std::vector<int> SetBits(const WORLD& world)
{
    std::vector<int> bits;
    for (int i = 0; i < world.m_Sections.GetCount(); ++i)
        if (world.m_SectionBits.TestBit(i))
            bits.push_back(i);
    return bits;
}

// Three rooms one behind the other along +z; the camera stands in the first.
TEST_WORLD_FILE ThreeRooms()
{
    TEST_WORLD_FILE file;
    file.m_Sections = {MakeSection({-5, -5, -5}, {5, 5, 5}), MakeSection({-5, -5, 5}, {5, 5, 15}),
                       MakeSection({-5, -5, 15}, {5, 5, 25})};
    return file;
}

class WORLD_VISIBILITY_TEST : public WORLD_RENDER_TEST
{
protected:
    // The walk from section 0 as the frame runs it: the set cleared, the
    // camera's section set, then the search.
    std::vector<int> Walk(WORLD& world, CAMERA_NODE& camera)
    {
        m_Renderer->SetCamera(&camera);
        world.m_SectionBits.ClearAll();
        world.m_SectionBits.SetBit(0);
        world.FindVisibleSections(&camera, 0);
        return SetBits(world);
    }
};
} // namespace

// ---- marking ----

TEST(WORLD_MARKING, PointLightMarksOverlappingBoxesTouchingIncluded)
{
    TEST_WORLD_FILE file;
    file.m_Sections = {MakeSection({0, 0, 0}, {10, 10, 10}), MakeSection({10, 0, 0}, {20, 10, 10}),
                       MakeSection({100, 0, 0}, {110, 10, 10})};
    auto world = LoadSections(file);
    ASSERT_TRUE(world);
    struct CASE
    {
        VECTOR3 m_Position;
        float m_Range;
        std::vector<int> m_Marked;
    };
    const CASE cases[] = {
        {{5, 5, 5}, 5, {0, 1}},     // reaches x = 10, the face the second box starts on
        {{5, 5, 5}, 4.9f, {0}},     // stops short of it
        {{25, 5, 5}, 5, {1}},       // touches the second box's far face
        {{-3, 5, 5}, 2, {}},        // reaches nothing
        {{60, 5, 5}, 40, {1, 2}},   // touches a face of each of the two far boxes
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "light at x " << c.m_Position.x << " range " << c.m_Range);
        DYNAMIC_LIGHT light;
        light.SetPoint(c.m_Position, c.m_Range, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 1, 0, 0);
        BIT_ARRAY bits;
        bits.SetSize(3);
        bits.SetAll(); // stale marks must go
        EXPECT_TRUE(world->MarkSectionsInPointLight(&light, bits));
        std::vector<int> marked;
        for (int i = 0; i < 3; ++i)
            if (bits.TestBit(i))
                marked.push_back(i);
        EXPECT_EQ(marked, c.m_Marked);
    }
}

TEST(WORLD_MARKING, OnlyAMovingLightAsksItsSectionsToBeRegathered)
{
    TEST_WORLD_FILE file;
    file.m_Sections = {MakeSection({0, 0, 0}, {10, 10, 10}), MakeSection({50, 0, 0}, {60, 10, 10})};
    for (bool settled : {true, false})
    {
        SCOPED_TRACE(settled ? "settled" : "moving");
        auto world = LoadSections(file);
        ASSERT_TRUE(world);
        DYNAMIC_LIGHT light;
        light.SetPoint({5, 5, 5}, 3, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 1, 0, 0);
        light.m_Static = settled;
        BIT_ARRAY bits;
        world->MarkSectionsInPointLight(&light, bits);
        EXPECT_EQ(world->m_Sections[0]->m_NeedsRegathering, settled ? 0 : 1);
        EXPECT_EQ(world->m_Sections[1]->m_NeedsRegathering, 0); // out of reach
        light.SetType(LIGHT_TYPE_SPOT);
        light.SetDirection({-1, 0, 0}); // away from the far section
        world->m_Sections[0]->m_NeedsRegathering = 0;
        world->MarkSectionsInSpotLight(&light, bits);
        EXPECT_EQ(world->m_Sections[0]->m_NeedsRegathering, settled ? 0 : 1);
        EXPECT_EQ(world->m_Sections[1]->m_NeedsRegathering, 0);
    }
}

TEST(WORLD_MARKING, SpotLightLeavesOutOnlySectionsBehindIt)
{
    TEST_WORLD_FILE file;
    file.m_Sections = {MakeSection({0, 0, 0}, {10, 10, 10}), MakeSection({1000, 0, 0}, {1010, 10, 10}),
                       MakeSection({-40, 0, 0}, {-30, 10, 10})};
    auto world = LoadSections(file);
    ASSERT_TRUE(world);
    struct CASE
    {
        VECTOR3 m_Position, m_Direction;
        std::vector<int> m_Marked;
    };
    const CASE cases[] = {
        // Range 1 and a narrow cone: whatever lies ahead is marked, however far.
        {{-20, 5, 5}, {1, 0, 0}, {0, 1}},
        {{-20, 5, 5}, {-1, 0, 0}, {2}},
        // The light inside a section's sphere marks it whichever way it looks.
        {{5, 5, 5}, {-1, 0, 0}, {0, 2}},
        {{5, 5, 5}, {1, 0, 0}, {0, 1}},
        // Past every section, looking on: everything lies behind.
        {{-35, 5, 500}, {0, 0, 1}, {}},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "at x " << c.m_Position.x << " looking x " << c.m_Direction.x);
        DYNAMIC_LIGHT light;
        light.SetPoint(c.m_Position, 1, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 1, 0, 0);
        light.SetType(LIGHT_TYPE_SPOT);
        light.m_Light.Phi = 0.1f;
        light.SetDirection(c.m_Direction);
        BIT_ARRAY bits;
        bits.SetSize(3);
        bits.SetAll();
        EXPECT_TRUE(world->MarkSectionsInSpotLight(&light, bits));
        std::vector<int> marked;
        for (int i = 0; i < 3; ++i)
            if (bits.TestBit(i))
                marked.push_back(i);
        EXPECT_EQ(marked, c.m_Marked);
    }
}

TEST(WORLD_MARKING, SphereMarksItsSectionsAndRecordsTheNearest)
{
    TEST_WORLD_FILE file;
    file.m_Sections = {MakeSection({0, 0, 0}, {10, 10, 10}), MakeSection({10, 0, 0}, {20, 10, 10}),
                       MakeSection({20, 0, 0}, {30, 10, 10})};
    auto world = LoadSections(file);
    ASSERT_TRUE(world);
    struct CASE
    {
        VECTOR3 m_Position;
        float m_Radius;
        std::vector<int> m_Marked;
        int m_Nearest; // -1: left as it was
    };
    const CASE cases[] = {
        {{9.5f, 5, 5}, 1, {0, 1}, 0},
        {{10.5f, 5, 5}, 1, {0, 1}, 1},
        {{15, 5, 5}, 5, {0, 1, 2}, 1}, // touching both neighbours on a face
        {{15, 50, 5}, 1, {}, -1},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "sphere at x " << c.m_Position.x);
        GROUP_NODE owner;
        owner.m_Position = c.m_Position;
        WORLD_ENTRY entry(&owner);
        entry.SetRadius(c.m_Radius);
        entry.m_NearestSection = 77;
        BIT_ARRAY bits;
        bits.SetSize(3);
        bits.SetAll();
        EXPECT_TRUE(world->MarkSectionsInSphere(&entry, bits));
        std::vector<int> marked;
        for (int i = 0; i < 3; ++i)
            if (bits.TestBit(i))
                marked.push_back(i);
        EXPECT_EQ(marked, c.m_Marked);
        EXPECT_EQ(entry.m_NearestSection, c.m_Nearest < 0 ? 77 : c.m_Nearest);
    }
}

// ---- the portal walk ----

TEST_F(WORLD_VISIBILITY_TEST, PortalWalkCases)
{
    struct CASE
    {
        const char* m_Name;
        std::function<void(TEST_WORLD_FILE&)> m_Build;
        std::function<void(WORLD&)> m_Tweak; // after loading, for what the loader refuses
        bool m_LookBack;
        std::vector<int> m_Visible;
    };
    const CASE cases[] = {
        {"straight through two doorways",
         [](TEST_WORLD_FILE& f) {
             f.m_Sections[0].m_Portals = {MakePortalAcrossZ(5, -1, 1, 1)};
             f.m_Sections[1].m_Portals = {MakePortalAcrossZ(15, -1, 1, 2)};
         },
         nullptr, false, {0, 1, 2}},
        {"looking away",
         [](TEST_WORLD_FILE& f) {
             f.m_Sections[0].m_Portals = {MakePortalAcrossZ(5, -1, 1, 1)};
             f.m_Sections[1].m_Portals = {MakePortalAcrossZ(15, -1, 1, 2)};
         },
         nullptr, true, {0}},
        {"second doorway outside the first one's rectangle",
         [](TEST_WORLD_FILE& f) {
             f.m_Sections[0].m_Portals = {MakePortalAcrossZ(5, -3, -1, 1)};
             f.m_Sections[1].m_Portals = {MakePortalAcrossZ(15, 2, 4, 2)};
         },
         nullptr, false, {0, 1}},
        {"camera behind the portal's plane",
         [](TEST_WORLD_FILE& f) { f.m_Sections[0].m_Portals = {MakePortalAcrossZ(5, -1, 1, 1, false)}; }, nullptr,
         false, {0}},
        {"camera in the portal's box, behind its plane, looking away",
         [](TEST_WORLD_FILE& f) { f.m_Sections[0].m_Portals = {MakePortalAcrossZ(0.05f, -1, 1, 1, false)}; },
         nullptr, true, {0, 1}},
        {"camera just outside the portal's box, behind its plane",
         [](TEST_WORLD_FILE& f) { f.m_Sections[0].m_Portals = {MakePortalAcrossZ(0.5f, -1, 1, 1, false)}; },
         nullptr, false, {0}},
        {"portal left with two points",
         [](TEST_WORLD_FILE& f) { f.m_Sections[0].m_Portals = {MakePortalAcrossZ(5, -1, 1, 1)}; },
         [](WORLD& w) { w.m_Sections[0]->m_Portals[0]->m_Points.resize(2); }, false, {0}},
        {"portal leading past the section list",
         [](TEST_WORLD_FILE& f) { f.m_Sections[0].m_Portals = {MakePortalAcrossZ(5, -1, 1, 1)}; },
         [](WORLD& w) { w.m_Sections[0]->m_Portals[0]->m_Beyond = 7; }, false, {0}},
        {"portal leading nowhere",
         [](TEST_WORLD_FILE& f) { f.m_Sections[0].m_Portals = {MakePortalAcrossZ(5, -1, 1, -1)}; }, nullptr,
         false, {0}},
        {"portal back into the start section",
         [](TEST_WORLD_FILE& f) {
             f.m_Sections[0].m_Portals = {MakePortalAcrossZ(5, -1, 1, 1)};
             f.m_Sections[1].m_Portals = {MakePortalAcrossZ(10, -1, 1, 0)};
         },
         nullptr, false, {0, 1}},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        TEST_WORLD_FILE file = ThreeRooms();
        c.m_Build(file);
        auto world = LoadSections(file);
        ASSERT_TRUE(world);
        if (c.m_Tweak)
            c.m_Tweak(*world);
        CAMERA_NODE camera;
    camera.SetFieldOfView(FIELD_OF_VIEW);
        camera.SetFieldOfView(FIELD_OF_VIEW);
        if (c.m_LookBack)
            camera.m_Rotation.SetRotationY(PI);
        EXPECT_EQ(Walk(*world, camera), c.m_Visible);
        EXPECT_EQ(world->m_VisitCount, int(c.m_Visible.size()));
        // The next walk starts afresh: portals passed last time pass again.
        EXPECT_EQ(Walk(*world, camera), c.m_Visible);
    }
}

TEST_F(WORLD_VISIBILITY_TEST, TwoPortalsToOneSectionEnterItOnceThroughTheFirst)
{
    // Both doorways of the first room lead to the second; its own doorway
    // lies inside the right doorway's rectangle only, so the third room
    // shows only when the second is entered through the right one.
    for (bool rightFirst : {false, true})
    {
        SCOPED_TRACE(rightFirst ? "right doorway first" : "left doorway first");
        TEST_WORLD_FILE file = ThreeRooms();
        const TEST_WORLD_PORTAL left = MakePortalAcrossZ(5, -3, -1, 1), right = MakePortalAcrossZ(5, 1, 3, 1);
        file.m_Sections[0].m_Portals = rightFirst ? std::vector{right, left} : std::vector{left, right};
        file.m_Sections[1].m_Portals = {MakePortalAcrossZ(15, 2, 6, 2)};
        auto world = LoadSections(file);
        ASSERT_TRUE(world);
        CAMERA_NODE camera;
    camera.SetFieldOfView(FIELD_OF_VIEW);
        camera.SetFieldOfView(FIELD_OF_VIEW);
        EXPECT_EQ(Walk(*world, camera), rightFirst ? (std::vector<int>{0, 1, 2}) : (std::vector<int>{0, 1}));
        EXPECT_EQ(world->m_VisitCount, rightFirst ? 3 : 2);
        // The second doorway was passed too (its stamp taken), without a second entry.
        for (int k = 0; k < 2; ++k)
        {
            const WORLD_PORTAL* portal = world->m_Sections[0]->m_Portals[k];
            EXPECT_EQ(portal->m_VisitStamp, world->m_VisitStamp);
            EXPECT_EQ(portal->m_VisitStampCopy, world->m_VisitStamp);
        }
    }
}

TEST_F(WORLD_VISIBILITY_TEST, LongChainOfSectionsIsWalkedWithoutDeepRecursion)
{
    // Built in memory: a file holds at most 32767 sections. Every portal
    // stands at the camera, so each one passes and the walk goes down the
    // whole chain, one section deeper per portal.
    constexpr int COUNT = 100000;
    WORLD world;
    for (int i = 0; i < COUNT; ++i)
    {
        auto section = std::make_unique<WORLD_SECTION>();
        section->m_Number = int16_t(i);
        section->m_BoxMin = VECTOR3(-1, -1, -1);
        section->m_BoxMax = VECTOR3(1, 1, 1);
        auto portal = std::make_unique<WORLD_PORTAL>();
        portal->m_Plane = PLANE(0, 0, 1, 0);
        portal->m_Points = {VECTOR3(-0.05f, 0, 0), VECTOR3(0.05f, 0, 0), VECTOR3(0, 0.05f, 0)};
        portal->m_BoxMin = VECTOR3(-0.05f, 0, 0);
        portal->m_BoxMax = VECTOR3(0.05f, 0.05f, 0);
        portal->m_Beyond = i + 1 < COUNT ? i + 1 : -1;
        section->m_Portals.Append(portal.release());
        world.m_Sections.Append(section.release());
    }
    world.m_SectionBits.SetSize(COUNT);
    CAMERA_NODE camera;
    camera.SetFieldOfView(FIELD_OF_VIEW);
    const std::vector<int> visible = Walk(world, camera);
    EXPECT_EQ(world.m_VisitCount, COUNT);
    ASSERT_EQ(int(visible.size()), COUNT);
    EXPECT_EQ(visible.back(), COUNT - 1);
}

TEST_F(WORLD_VISIBILITY_TEST, StartOutsideTheSectionListMarksNothing)
{
    TEST_WORLD_FILE file = ThreeRooms();
    file.m_Sections[0].m_Portals = {MakePortalAcrossZ(5, -1, 1, 1)};
    auto world = LoadSections(file);
    ASSERT_TRUE(world);
    CAMERA_NODE camera;
    camera.SetFieldOfView(FIELD_OF_VIEW);
    m_Renderer->SetCamera(&camera);
    world->m_SectionBits.ClearAll();
    for (int start : {-1, 3, 1000})
    {
        world->FindVisibleSections(&camera, start);
        EXPECT_TRUE(SetBits(*world).empty());
        EXPECT_EQ(world->m_VisitCount, 0);
    }
}

// ---- the ray test ----

TEST(WORLD_RAY_TRIANGLE, AnswersThePolygonHitFromAbove)
{
    TEST_WORLD_FILE file;
    file.m_Sections = {MakeSection({0, -1, 0}, {2, 1, 2})};
    auto world = LoadSections(file);
    ASSERT_TRUE(world);
    // The floor's cell (1, 1) holds polygons 6 and 7; (1.7, 1.2) lies in the second.
    const int hit = world->RayTestTriangle({1.7f, 5, 1.2f}, {1.7f, -995, 1.2f});
    ASSERT_GE(hit, 0);
    const POLYGON_RECORD& polygon = world->m_Polygons[hit];
    const VECTOR3 a = world->m_Positions[polygon.m_FirstVertex], b = world->m_Positions[polygon.m_FirstVertex + 1],
                  c = world->m_Positions[polygon.m_FirstVertex + 2];
    EXPECT_TRUE(InTriangle({1.7f, 0, 1.2f}, a, b, c));
    EXPECT_EQ(world->m_RenderInfo[hit].m_Section, 0);

    EXPECT_EQ(world->RayTestTriangle({5, 5, 5}, {5, -995, 5}), -1);         // beside the floor
    EXPECT_EQ(world->RayTestTriangle({1.5f, 5, 1.5f}, {1.5f, 1, 1.5f}), -1); // stops above it
    EXPECT_EQ(world->RayTestTriangle({1.5f, -5, 1.5f}, {1.5f, 5, 1.5f}), -1); // from below: a back face
}

// ---- skyboxes ----

TEST(WORLD_SKYBOX_FACES, MarginAndFaceChoice)
{
    EXPECT_NEAR(SkyboxFaceMargin(640, 480), 0.05f, 1e-6f);
    EXPECT_NEAR(SkyboxFaceMargin(1600, 900), (16.0f / 9.0f * 0.75f - 1.0f) * 0.4f + 0.05f, 1e-6f);
    struct CASE
    {
        VECTOR3 m_Forward;
        float m_Width, m_Height;
        bool m_Faces[SKYBOX_FACE_COUNT]; // top, bottom, -x, +x, +z, -z
    };
    const float d = std::sqrt(0.5f);
    const CASE cases[] = {
        {{0, 0, 1}, 4, 3, {true, true, true, true, true, false}},
        {{0, 0, -1}, 4, 3, {true, true, true, true, false, true}},
        {{1, 0, 0}, 4, 3, {true, true, false, true, true, true}},
        {{0, 1, 0}, 4, 3, {true, false, true, true, true, true}},
        {{0, -1, 0}, 4, 3, {false, true, true, true, true, true}},
        {{d, 0, d}, 4, 3, {true, true, false, true, true, false}},
        // 0.04 behind a face stays within the 4:3 margin of 0.05 ...
        {{0.04f, 0, -std::sqrt(1 - 0.0016f)}, 4, 3, {true, true, true, true, false, true}},
        // ... and 0.06 does not, unless the view is wider.
        {{-0.06f, 0, -std::sqrt(1 - 0.0036f)}, 4, 3, {true, true, true, false, false, true}},
        {{-0.06f, 0, -std::sqrt(1 - 0.0036f)}, 16, 9, {true, true, true, true, false, true}},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "forward " << c.m_Forward.x << " " << c.m_Forward.y << " "
                                        << c.m_Forward.z << " at " << c.m_Width << ":" << c.m_Height);
        bool faces[SKYBOX_FACE_COUNT] = {};
        int expected = 0;
        for (bool f : c.m_Faces)
            expected += f ? 1 : 0;
        EXPECT_EQ(ChooseSkyboxFaces(c.m_Forward, c.m_Width, c.m_Height, faces), expected);
        for (int k = 0; k < SKYBOX_FACE_COUNT; ++k)
            EXPECT_EQ(faces[k], c.m_Faces[k]) << "face " << k;
    }
}

namespace
{
class WORLD_SKYBOX_TEST : public WORLD_VISIBILITY_TEST
{
protected:
    void TearDown() override
    {
        m_Sets.clear();
        for (IDirect3DVertexBuffer9* buffer : m_Buffers)
            buffer->Release();
        m_Buffers.clear();
        WORLD_VISIBILITY_TEST::TearDown();
    }

    // A set whose six faces are solid colours, each face its own.
    LIGHTING_SET* MakeSkybox(const uint32_t colours[SKY_FACE_COUNT])
    {
        auto set = std::make_unique<LIGHTING_SET>(nullptr);
        for (int face = 0; face < SKY_FACE_COUNT; ++face)
        {
            TEXTURE* texture = m_Renderer->CreateNamedTexture(nullptr, TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8,
                                                              D3DPOOL_MANAGED, 0, 8, 8, 0);
            const uint32_t c = colours[face];
            texture->FillColour(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                                float(c & 0xFF) / 255.0f, 1.0f);
            set->m_SkyFaces[face] = texture;
        }
        set->m_SkyKey = set->m_SkyFaces[0];
        m_Sets.push_back(std::move(set));
        return m_Sets.back().get();
    }

    // Two triangles, a b c and c b d (clockwise on screen from the camera's
    // side).
    IDirect3DVertexBuffer9* MakeSkyQuad(const VECTOR3& a, const VECTOR3& b, const VECTOR3& c, const VECTOR3& d)
    {
        IDirect3DVertexBuffer9* buffer = nullptr;
        if (FAILED(m_Renderer->GetDevice()->CreateVertexBuffer(6 * sizeof(WORLD_BATCH_VERTEX), 0, WORLD_BATCH_FVF,
                                                               D3DPOOL_MANAGED, &buffer, nullptr)))
            return nullptr;
        m_Buffers.push_back(buffer);
        void* data = nullptr;
        buffer->Lock(0, 0, &data, 0);
        auto* v = static_cast<WORLD_BATCH_VERTEX*>(data);
        const VECTOR3 corners[6] = {a, b, c, c, b, d};
        for (int k = 0; k < 6; ++k)
        {
            v[k] = WORLD_BATCH_VERTEX();
            v[k].x = corners[k].x;
            v[k].y = corners[k].y;
            v[k].z = corners[k].z;
        }
        buffer->Unlock();
        return buffer;
    }

    // Over x0..x1, y -30..30 at z = 10: the left or right half of the view of
    // a camera at the origin looking along +z.
    IDirect3DVertexBuffer9* MakeSkyQuad(float x0, float x1)
    {
        return MakeSkyQuad({x0, 30, 10}, {x1, 30, 10}, {x0, -30, 10}, {x1, -30, 10});
    }

    std::vector<uint32_t> ReadBackBuffer()
    {
        return ReadBackBufferPixels(m_Renderer->GetDevice());
    }

    // Pixels of the rectangle within 8 of the RGB colour in every channel.
    static int CountNear(const std::vector<uint32_t>& pixels, int left, int top, int right, int bottom,
                         uint32_t rgb)
    {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
            {
                const uint32_t p = pixels[size_t(y) * 320 + size_t(x)];
                bool near = true;
                for (int shift : {16, 8, 0})
                    near = near && std::abs(int((p >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) <= 8;
                count += near ? 1 : 0;
            }
        return count;
    }

    std::vector<uint32_t> Draw(WORLD& world, CAMERA_NODE& camera)
    {
        IDirect3DDevice9* device = m_Renderer->GetDevice();
        m_Renderer->SetCamera(&camera);
        m_Renderer->SetTextureFactor(0xFF808080u);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        EXPECT_TRUE(world.DrawStencilMaskedScreenTextures(&camera));
        device->EndScene();
        return ReadBackBuffer();
    }

    std::vector<std::unique_ptr<LIGHTING_SET>> m_Sets;
    std::vector<IDirect3DVertexBuffer9*> m_Buffers;
};

const uint32_t FIRST_SKY[SKY_FACE_COUNT] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
const uint32_t SECOND_SKY[SKY_FACE_COUNT] = {0x800000, 0x008000, 0x000080, 0x808000, 0x008080, 0xFF8000};
} // namespace

TEST_F(WORLD_SKYBOX_TEST, SkyShowsOnlyWhereItsPolygonsWereDrawn)
{
    WORLD world;
    world.m_Batches = std::make_unique<WORLD_BATCHES>();
    world.m_FrameStamp = 5;
    LIGHTING_SET* first = MakeSkybox(FIRST_SKY);
    LIGHTING_SET* second = MakeSkybox(SECOND_SKY);
    IDirect3DVertexBuffer9* left = MakeSkyQuad(-30, 0);
    IDirect3DVertexBuffer9* right = MakeSkyQuad(0, 30);
    ASSERT_TRUE(left && right);
    CAMERA_NODE camera;
    camera.SetFieldOfView(FIELD_OF_VIEW);
    const uint32_t front = FIRST_SKY[SKY_FRONT], otherFront = SECOND_SKY[SKY_FRONT];
    const int half = 140 * 200; // the rectangles read below: 10..150 or 170..310 by 20..220

    // The left half only; a run of an earlier frame over the right half stays out.
    world.m_Batches->m_SkyRuns = {{5, left, 0, 6, first}, {4, right, 0, 6, first}};
    std::vector<uint32_t> pixels = Draw(world, camera);
    ASSERT_EQ(pixels.size(), size_t(320 * 240));
    EXPECT_EQ(CountNear(pixels, 10, 20, 150, 220, front), half);
    EXPECT_EQ(CountNear(pixels, 170, 20, 310, 220, 0x000000), half);
    EXPECT_EQ(world.m_Statistics[WORLD_STATISTIC_SECTIONS], 2);

    // Two skyboxes side by side, each through its own polygons.
    world.m_Batches->m_SkyRuns = {{5, left, 0, 6, first}, {5, right, 0, 6, second}};
    pixels = Draw(world, camera);
    EXPECT_EQ(CountNear(pixels, 10, 20, 150, 220, front), half);
    EXPECT_EQ(CountNear(pixels, 170, 20, 310, 220, otherFront), half);

    // Turned round, the polygons are behind the camera and no sky shows.
    camera.m_Rotation.SetRotationY(PI);
    pixels = Draw(world, camera);
    EXPECT_EQ(CountNear(pixels, 0, 0, 320, 240, 0x000000), 320 * 240);

    // Nothing current: nothing drawn, the states left as they were.
    world.m_FrameStamp = 6;
    camera.m_Rotation.SetIdentity();
    pixels = Draw(world, camera);
    EXPECT_EQ(CountNear(pixels, 0, 0, 320, 240, 0x000000), 320 * 240);
}

TEST_F(WORLD_SKYBOX_TEST, LookingUpShowsTheTopFaceAndMissingFacesDrawBlank)
{
    WORLD world;
    world.m_Batches = std::make_unique<WORLD_BATCHES>();
    LIGHTING_SET* sky = MakeSkybox(FIRST_SKY);
    m_Renderer->ReleaseTexture(sky->m_SkyFaces[SKY_FRONT]);
    sky->m_SkyFaces[SKY_FRONT] = nullptr;
    // A sky polygon over the whole view of a camera looking up (+y).
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_TRUE(SUCCEEDED(m_Renderer->GetDevice()->CreateVertexBuffer(6 * sizeof(WORLD_BATCH_VERTEX), 0,
                                                                     WORLD_BATCH_FVF, D3DPOOL_MANAGED, &buffer,
                                                                     nullptr)));
    m_Buffers.push_back(buffer);
    void* data = nullptr;
    buffer->Lock(0, 0, &data, 0);
    auto* v = static_cast<WORLD_BATCH_VERTEX*>(data);
    // Seen from below, -z at the top of the view and +x to the right:
    // clockwise on screen.
    const float corners[6][2] = {{-50, -50}, {50, -50}, {-50, 50}, {-50, 50}, {50, -50}, {50, 50}};
    for (int k = 0; k < 6; ++k)
    {
        v[k] = WORLD_BATCH_VERTEX();
        v[k].x = corners[k][0];
        v[k].y = 10;
        v[k].z = corners[k][1];
    }
    buffer->Unlock();
    world.m_Batches->m_SkyRuns = {{0, buffer, 0, 6, sky}};

    CAMERA_NODE camera;
    camera.SetFieldOfView(FIELD_OF_VIEW);
    camera.m_Rotation.SetRotationX(-PI / 2); // forward row (0, 1, 0)
    ASSERT_NEAR(camera.m_Rotation.GetRow(2).y, 1.0f, 1e-5f);
    std::vector<uint32_t> pixels = Draw(world, camera);
    EXPECT_EQ(CountNear(pixels, 60, 40, 260, 200, FIRST_SKY[SKY_UP]), 200 * 160);

    // Looking along +z at the face that did not load: the blank texture.
    world.m_Batches->m_SkyRuns = {{0, MakeSkyQuad(-30, 30), 0, 6, sky}};
    camera.m_Rotation.SetIdentity();
    pixels = Draw(world, camera);
    EXPECT_EQ(CountNear(pixels, 60, 40, 260, 200, 0xFFFFFF), 200 * 160);
}

// The faces fill every pixel the sky polygons marked, however little of the
// view the polygons take and wherever they lie: marked pixels left unfilled
// would keep the marking's grey.
TEST_F(WORLD_SKYBOX_TEST, TheSkyFillsEveryPixelItsPolygonsMark)
{
    WORLD world;
    world.m_Batches = std::make_unique<WORLD_BATCHES>();
    LIGHTING_SET* sky = MakeSkybox(FIRST_SKY);
    struct CASE
    {
        const char* m_Name;
        VECTOR3 m_Corners[4]; // a, b, c, d as the quad takes them
        int m_AtLeast;        // sky pixels
    };
    const CASE cases[] = {
        {"a small quad, its edges between pixel centres",
         {{1.03f, 1.19f, 10}, {3.71f, 1.19f, 10}, {1.03f, -2.37f, 10}, {3.71f, -2.37f, 10}}, 200},
        {"a quad running off the view's corner", {{4, 40, 10}, {40, 40, 10}, {4, 2, 10}, {40, 2, 10}}, 2000},
        {"a roof reaching behind the eye",
         {{-5, 3, -5}, {5, 3, -5}, {-5, 3, 20}, {5, 3, 20}}, 2000},
        {"two quads far apart",
         {{-9, -3, 10}, {-8.3f, -3, 10}, {-9, -4.1f, 10}, {-8.3f, -4.1f, 10}}, 100},
    };
    CAMERA_NODE camera;
    camera.SetFieldOfView(FIELD_OF_VIEW);
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        IDirect3DVertexBuffer9* buffer = MakeSkyQuad(c.m_Corners[0], c.m_Corners[1], c.m_Corners[2], c.m_Corners[3]);
        ASSERT_TRUE(buffer);
        world.m_Batches->m_SkyRuns = {{0, buffer, 0, 6, sky}};
        if (&c == &cases[3])
            world.m_Batches->m_SkyRuns.push_back(
                {0, MakeSkyQuad({8.3f, 4.1f, 10}, {9, 4.1f, 10}, {8.3f, 3, 10}, {9, 3, 10}), 0, 6, sky});
        const std::vector<uint32_t> pixels = Draw(world, camera);
        ASSERT_EQ(pixels.size(), size_t(320 * 240));
        EXPECT_EQ(CountNear(pixels, 0, 0, 320, 240, 0x808080), 0) << "marked pixels left unfilled";
        EXPECT_GE(320 * 240 - CountNear(pixels, 0, 0, 320, 240, 0x000000), c.m_AtLeast);
    }
}
