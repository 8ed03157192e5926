#include "world_test_support.h"

#include <cmath>

#include "core/folder_source.h"
#include "platform/graphics/d3dx_surface_io.h"
#include "render/camera_frustum.h"
#include "render/lighting_path.h"
#include "render/shadow_map.h"
#include "scene/camera_node.h"
#include "scene/light_node.h"
#include "tests/support/temp_folder.h"
#include "world/world_batches.h"
#include "world/world_lighting.h"
#include "tests/support/back_buffer.h"

namespace
{
// A unit-high quad facing the camera (normal -z) between x0 and x1.
TEST_WORLD_POLYGON Quad(float x0, float x1, int16_t material, int16_t page, int32_t section = 0)
{
    TEST_WORLD_POLYGON p;
    p.m_Material = material;
    p.m_LightmapPage = page;
    p.m_Section = section;
    p.m_Positions = {{x0, -1, 0}, {x0, 1, 0}, {x1, 1, 0}, {x1, -1, 0}};
    p.m_Normals.assign(4, {0, 0, -1});
    p.m_Lightmap.assign(4, {0.5f, 0.5f});
    return p;
}

TEST_WORLD_POLYGON Triangle(float x, int16_t material, int16_t page, int32_t section = 0)
{
    TEST_WORLD_POLYGON p = Quad(x, x + 1, material, page, section);
    p.m_Positions.pop_back();
    p.m_Normals.pop_back();
    p.m_Lightmap.pop_back();
    return p;
}

constexpr uint32_t TEXTURE_RGB = 0x80FFFF;   // the diffuse texture
constexpr uint32_t LIGHTMAP1_RGB = 0xFF8000; // gathered lightmap 1: page 0
constexpr uint32_t LIGHTMAP2_RGB = 0x0080FF; // gathered lightmap 2: page 1

class WORLD_BATCHES_TEST : public WORLD_RENDER_TEST
{
protected:
    void SetUp() override
    {
        WORLD_RENDER_TEST::SetUp();
        if (IsSkipped())
            return;
        ResetLightingPathState();
        SetStaticVertexLighting({}, {0.0f, 0.0f, 0.0f, 1.0f});
        SetLightmapCombine(D3DTOP_MODULATE);
        SetLightmapBoost(0.0f);
        WriteTga("tex.tga", TEXTURE_RGB);
        WriteTga("sky.tga", 0x3050A0);
        WriteTga("a_lmap0.tga", LIGHTMAP1_RGB);
        WriteTga("a_lmap1.tga", LIGHTMAP2_RGB);
        m_Reader = std::make_unique<FILEREADER_FOLDER>(m_Folder.Path().c_str());
    }
    void TearDown() override
    {
        RefuseNextBatchBuffers(0);
        m_World.reset();
        SetLightmapCombine(D3DTOP_MODULATE);
        SetLightmapBoost(0.0f);
        ResetLightingPathState();
        WORLD_RENDER_TEST::TearDown();
    }
    void WriteTga(const std::string& name, uint32_t rgb)
    {
        m_Folder.WriteFile(name, AsText(MakeTestTga(8, 8, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb))));
    }
    // A 2.3 world of `sections` sections, each with its own lighting group
    // holding the two lightmaps, and `materials` materials of "tex.tga".
    static TEST_WORLD_FILE MakeFile(int sections, int materials)
    {
        TEST_WORLD_FILE file;
        file.m_Version = 3;
        file.m_Materials.resize(size_t(materials));
        for (TEST_WORLD_MATERIAL& m : file.m_Materials)
            m.m_Diffuse = "tex.tga";
        for (int s = 0; s < sections; ++s)
        {
            TEST_WORLD_SET set{"Default", {}, {"a_lmap0.tga", "a_lmap1.tga"}, {0.0f, 0.0f, 0.0f}};
            file.m_Groups.push_back({set});
            TEST_WORLD_SECTION section;
            section.m_Index = s;
            file.m_Sections.push_back(section);
        }
        return file;
    }
    // Loads without the render set-up, gives the materials their textures
    // and builds the batches.
    WORLD& Load(const TEST_WORLD_FILE& file, bool build = true)
    {
        m_World = LoadTestWorld(WriteTestWorldFile(file), WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_RENDERING |
                                                              WORLD_LOAD_NO_SOUNDS | WORLD_LOAD_ALREADY_OPEN,
                                m_Reader.get());
        EXPECT_TRUE(m_World);
        for (SURFACE_MATERIAL* m : m_World->m_Materials)
            if (m && !m->m_DiffuseName.empty())
                m->m_DiffuseTexture = m_Renderer->LoadTexture(m->m_DiffuseName.c_str(), m_Reader.get());
        if (build)
        {
            EXPECT_TRUE(m_World->BuildSectionBatches());
        }
        return *m_World;
    }
    // Queues the sections of `visible` in a new frame.
    void Collect(std::initializer_list<int> visible)
    {
        BIT_ARRAY bits;
        bits.SetSize(m_World->m_SectionCount);
        for (int s : visible)
            bits.SetBit(s);
        ++m_World->m_FrameStamp;
        m_World->CollectVisibleBatches(bits);
    }
    // One frame from (0, 0, -3) looking along +z: the back buffer as ARGB.
    std::vector<uint32_t> Draw(int type = WORLD_BATCHES_SECTIONS)
    {
        IDirect3DDevice9* device = m_Renderer->GetDevice();
        device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(MATRIX()));
        m_Camera.m_Position = VECTOR3(0.0f, 0.0f, -3.0f);
        m_Renderer->SetCameraView(m_Camera.m_Position, MATRIX(), false, 1.309f, 1.0f);
        m_Renderer->SetCullMode(D3DCULL_NONE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        for (int& count : m_World->m_Statistics)
            count = 0;
        EXPECT_TRUE(m_Renderer->BeginScene(0.0f));
        EXPECT_TRUE(m_World->DrawRenderBatches(&m_Camera, 0.0f, type));
        m_Renderer->EndScene();
        return ReadBackBufferPixels(device);
    }
    static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y)
    {
        return pixels.empty() ? 0xDEADu : pixels[size_t(y) * 320 + size_t(x)] & 0xFFFFFFu;
    }
    static uint32_t Modulate(uint32_t a, uint32_t b, int scale = 1)
    {
        uint32_t out = 0;
        for (int shift : {16, 8, 0})
            out |= uint32_t(std::min(255, scale * int((a >> shift) & 0xFF) * int((b >> shift) & 0xFF) / 255))
                   << shift;
        return out;
    }
    static bool Near(uint32_t a, uint32_t b, int tolerance = 6)
    {
        for (int shift : {16, 8, 0})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
                return false;
        return true;
    }

    TEMP_FOLDER m_Folder;
    std::unique_ptr<FILEREADER_FOLDER> m_Reader;
    std::unique_ptr<WORLD> m_World;
    CAMERA_NODE m_Camera;
};
} // namespace

// Material -1 is in no buffer; absent materials have zero ranges and empty
// page lists, missing pages are padded with empty runs, triangles sort by
// material then page, vertex-lit triangles stand apart, and a five-corner
// polygon becomes three triangles.
TEST_F(WORLD_BATCHES_TEST, SectionBuffersSortByMaterialThenPageAndFanLargePolygons)
{
    TEST_WORLD_FILE file = MakeFile(1, 3);
    WriteTga("a_lmap2.tga", 0x808080);
    file.m_Groups[0][0].m_Lightmaps.push_back("a_lmap2.tga");
    file.m_Polygons = {Triangle(0, 2, 1), Triangle(1, -1, 0), Triangle(2, 0, 2), Triangle(3, 2, 0),
                       Triangle(4, 0, -1)};
    TEST_WORLD_POLYGON five = Quad(5, 6, 2, 1);
    five.m_Positions.push_back({5.5f, -2, 0});
    five.m_Normals.push_back({0, 0, -1});
    five.m_Lightmap.push_back({0.5f, 0.5f});
    file.m_Polygons.push_back(five);
    WORLD& world = Load(file);
    ASSERT_EQ(world.m_Polygons[5].m_VertexCount, 5);

    const WORLD_SECTION_BATCHES& s = world.m_Batches->m_Sections[0];
    ASSERT_TRUE(s.m_MaterialBuffer && s.m_PageBuffer);
    EXPECT_EQ(s.m_VertexCount, 3 * (4 + 3));
    // Material 0: its vertex-lit triangle, then page 2; material 1 absent;
    // material 2: page 0, then page 1 (a triangle and the fanned five).
    ASSERT_EQ(s.m_MaterialRanges.size(), 3u);
    EXPECT_EQ(s.m_MaterialRanges[0].m_First, 0);
    EXPECT_EQ(s.m_MaterialRanges[0].m_Count, 6);
    EXPECT_EQ(s.m_MaterialRanges[1].m_Count, 0);
    EXPECT_EQ(s.m_MaterialRanges[2].m_First, 6);
    EXPECT_EQ(s.m_MaterialRanges[2].m_Count, 15);
    ASSERT_EQ(s.m_MaterialPageRuns.size(), 3u);
    EXPECT_TRUE(s.m_MaterialPageRuns[1].empty());
    ASSERT_EQ(s.m_MaterialPageRuns[0].size(), 3u);
    EXPECT_EQ(s.m_MaterialPageRuns[0][0].m_Count, 0);
    EXPECT_EQ(s.m_MaterialPageRuns[0][1].m_Count, 0);
    EXPECT_EQ(s.m_MaterialPageRuns[0][2].m_First, 3);
    EXPECT_EQ(s.m_MaterialPageRuns[0][2].m_Count, 3);
    EXPECT_EQ(s.m_MaterialVertexLitRuns[0].m_First, 0);
    EXPECT_EQ(s.m_MaterialVertexLitRuns[0].m_Count, 3);
    EXPECT_EQ(s.m_MaterialVertexLitRuns[2].m_Count, 0);
    ASSERT_EQ(s.m_MaterialPageRuns[2].size(), 2u);
    EXPECT_EQ(s.m_MaterialPageRuns[2][0].m_First, 6);
    EXPECT_EQ(s.m_MaterialPageRuns[2][0].m_Count, 3);
    EXPECT_EQ(s.m_MaterialPageRuns[2][1].m_First, 9);
    EXPECT_EQ(s.m_MaterialPageRuns[2][1].m_Count, 12);
    // Only the vertex-lit corners carry colours and bits.
    EXPECT_EQ(s.m_VertexColours.size(), 3u);
    for (int v = 0; v < s.m_VertexCount; ++v)
        EXPECT_EQ(s.m_VertexLit[size_t(v)], v < 3) << v;
    // The page buffer: vertex-lit apart, then by page.
    EXPECT_EQ(s.m_VertexLitPageRange.m_Count, 3);
    ASSERT_EQ(s.m_PageRanges.size(), 3u);
    EXPECT_EQ(s.m_PageRanges[0].m_Count, 3);
    EXPECT_EQ(s.m_PageRanges[1].m_Count, 12);
    EXPECT_EQ(s.m_PageRanges[2].m_Count, 3);

    // The material buffer holds the fanned corners (0, i, i + 1) in order.
    WORLD_BATCH_VERTEX* v = nullptr;
    ASSERT_TRUE(SUCCEEDED(s.m_MaterialBuffer->Lock(0, 0, reinterpret_cast<void**>(&v), D3DLOCK_READONLY)));
    const float fanX[9] = {5, 5, 6, 5, 6, 6, 5, 6, 5.5f};
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(v[12 + i].x, fanX[i]) << i;
    EXPECT_FLOAT_EQ(v[0].x, 4.0f);                  // the vertex-lit triangle leads
    EXPECT_EQ(v[6].m_Colour, 0xFFFFFFFFu);          // lightmapped corners are white
    EXPECT_EQ(v[0].m_Colour & 0xFF000000u, 0xFF000000u); // vertex-lit ones opaque
    s.m_MaterialBuffer->Unlock();

    // World-wide runs: one per material, in build order.
    EXPECT_EQ(world.m_Batches->m_RunMaterials, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(world.m_Batches->m_RunTriangles, (std::vector<int32_t>{2, 5}));
    EXPECT_EQ(world.m_Batches->m_WorldBufferVertices, 21);
}

TEST(WORLD_BATCH_COMPARATORS, AnswerMinusOneZeroOrOne)
{
    POLYGON_RECORD a, b;
    POLYGON_RENDER_INFO p, q;
    const struct
    {
        int16_t first, second;
        int expected;
    } cases[] = {{-1, 0, -1}, {3, 3, 0}, {7, 2, 1}, {-1, -1, 0}, {32767, -32768, 1}};
    for (const auto& c : cases)
    {
        a.m_Material = c.first;
        b.m_Material = c.second;
        p.m_LightmapPage = c.first;
        q.m_LightmapPage = c.second;
        const int32_t x = c.first, y = c.second;
        EXPECT_EQ(CompareTriangleMaterial(a, b), c.expected);
        EXPECT_EQ(CompareTriangleLightmapPage(p, q), c.expected);
        EXPECT_EQ(CompareRecordKey(&x, &y), c.expected);
    }
}

// Page p draws with gathered lightmap p + 1 (0 is the white texture) times
// the texture, and vertex-lit triangles with white and their corner colours,
// in every configuration of both paths.
TEST_F(WORLD_BATCHES_TEST, PagesDrawWithTheirLightmapAndVertexLitRunsWithTheirColours)
{
    TEST_WORLD_FILE file = MakeFile(1, 1);
    // A far point light lights the vertex-lit quad almost evenly.
    file.m_Groups[0][0].m_Lights = {TEST_WORLD_LIGHT{1, {0.5f, 1.0f, 0.25f}, {0, 0, -1000}, {0, 0, 1}, 100000.0f}};
    file.m_Polygons = {Quad(-1.5f, -0.5f, 0, 0), Quad(-0.5f, 0.5f, 0, -1), Quad(0.5f, 1.5f, 0, 1)};
    const uint32_t vertexLit = 0x80FF40;
    const struct
    {
        const char* name;
        int path;
        int stages;
        DWORD combine;
        int scale;
    } cases[] = {
        {"fixed, two stages", 1, 8, D3DTOP_MODULATE, 1},
        {"fixed, two stages, doubled", 1, 8, D3DTOP_MODULATE2X, 2},
        {"fixed, one stage", 1, 1, D3DTOP_MODULATE, 1},
        {"shader", 2, 8, D3DTOP_MODULATE, 1},
        {"shader, double-bright", 2, 8, D3DTOP_MODULATE2X, 2},
    };
    const int stages = m_Renderer->m_MaxSimultaneousTextures;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetLightingPath(c.path);
        if (g_LightingPath != c.path)
            continue; // a device without shaders
        m_Renderer->m_MaxSimultaneousTextures = std::min(stages, c.stages);
        SetLightmapCombine(c.combine);
        WORLD& world = Load(file);
        Collect({0});
        const std::vector<uint32_t> pixels = Draw();
        EXPECT_TRUE(Near(At(pixels, 108, 120), Modulate(LIGHTMAP1_RGB, TEXTURE_RGB, c.scale)))
            << std::hex << At(pixels, 108, 120);
        EXPECT_TRUE(Near(At(pixels, 212, 120), Modulate(LIGHTMAP2_RGB, TEXTURE_RGB, c.scale)))
            << std::hex << At(pixels, 212, 120);
        EXPECT_TRUE(Near(At(pixels, 160, 120), Modulate(vertexLit, TEXTURE_RGB, c.scale), 10))
            << std::hex << At(pixels, 160, 120);
        EXPECT_EQ(world.m_Statistics[WORLD_STATISTIC_SECTIONS], c.stages == 1 ? 12 : 6);
    }
    m_Renderer->m_MaxSimultaneousTextures = stages;
}

// The shader path's scaled program: colour x brightness + boost.
TEST_F(WORLD_BATCHES_TEST, LightmapBoostAddsOnTheShaderPath)
{
    SetLightingPath(2);
    if (g_LightingPath != 2)
        GTEST_SKIP() << "no shader path";
    TEST_WORLD_FILE file = MakeFile(1, 1);
    file.m_Polygons = {Quad(-1.5f, -0.5f, 0, 0)};
    Load(file);
    Collect({0});
    StepLightmapBoost(4);
    EXPECT_NEAR(GetLightmapBoost(), 0.2f, 1e-6f);
    const uint32_t base = Modulate(LIGHTMAP1_RGB, TEXTURE_RGB);
    uint32_t boosted = 0;
    for (int shift : {16, 8, 0})
        boosted |= uint32_t(std::min(255, int((base >> shift) & 0xFF) + 51)) << shift;
    const std::vector<uint32_t> pixels = Draw();
    EXPECT_TRUE(Near(At(pixels, 108, 120), boosted)) << std::hex << At(pixels, 108, 120);
}

TEST(WORLD_BATCH_SWITCHES, CombineToggleBoostStepsAndDebugCycle)
{
    SetLightmapCombine(D3DTOP_MODULATE);
    ToggleLightmapCombine();
    EXPECT_EQ(GetLightmapCombine(), DWORD(D3DTOP_MODULATE2X));
    ToggleLightmapCombine();
    EXPECT_EQ(GetLightmapCombine(), DWORD(D3DTOP_MODULATE));
    SetLightmapBoost(0.0f);
    StepLightmapBoost(-1);
    EXPECT_EQ(GetLightmapBoost(), 0.0f);
    for (int i = 0; i < 25; ++i)
        StepLightmapBoost(1);
    EXPECT_EQ(GetLightmapBoost(), 1.0f);
    StepLightmapBoost(-1);
    EXPECT_NEAR(GetLightmapBoost(), 0.95f, 1e-6f);
    SetLightmapBoost(std::nanf(""));
    EXPECT_EQ(GetLightmapBoost(), 0.0f);

    WORLD world;
    ToggleBatchDebug(world);
    EXPECT_TRUE(world.m_Batches->m_DebugLightmapsOnly && !world.m_Batches->m_DebugFlatColour);
    ToggleBatchDebug(world);
    EXPECT_TRUE(!world.m_Batches->m_DebugLightmapsOnly && world.m_Batches->m_DebugFlatColour);
    ToggleBatchDebug(world);
    EXPECT_TRUE(!world.m_Batches->m_DebugLightmapsOnly && !world.m_Batches->m_DebugFlatColour);
}

TEST_F(WORLD_BATCHES_TEST, DebugConfigurationsShowLightmapsOrFlatColour)
{
    TEST_WORLD_FILE file = MakeFile(1, 1);
    file.m_Materials[0].m_DiffuseColour = {0.0f, 1.0f, 0.0f};
    file.m_Polygons = {Quad(-1.5f, -0.5f, 0, 0)};
    WORLD& world = Load(file);
    Collect({0});
    ToggleBatchDebug(world);
    EXPECT_TRUE(Near(At(Draw(), 108, 120), LIGHTMAP1_RGB));
    ToggleBatchDebug(world);
    EXPECT_TRUE(Near(At(Draw(), 108, 120), 0x00FF00));
}

// Consecutive frames overwrite the stale elements in place; two sections of
// one material and page give two sub-batches, both drawn; a sub-batch of an
// old frame is skipped.
TEST_F(WORLD_BATCHES_TEST, BatchElementsAreReusedAcrossFrames)
{
    TEST_WORLD_FILE file = MakeFile(2, 1);
    file.m_Polygons = {Quad(-1.5f, -0.5f, 0, 0, 0), Quad(0.5f, 1.5f, 0, 0, 1)};
    WORLD& world = Load(file);
    const WORLD_BATCHES& b = *world.m_Batches;
    Collect({0, 1});
    ASSERT_EQ(b.m_MaterialBatches.size(), 1u);
    ASSERT_EQ(b.m_MaterialBatches[0].m_SubBatches.size(), 2u);
    const WORLD_MATERIAL_BATCH* batches = b.m_MaterialBatches.data();
    const WORLD_SUB_BATCH* subs = b.m_MaterialBatches[0].m_SubBatches.data();
    std::vector<uint32_t> pixels = Draw();
    EXPECT_EQ(world.m_Statistics[WORLD_STATISTIC_SECTIONS], 4);
    EXPECT_TRUE(Near(At(pixels, 108, 120), Modulate(LIGHTMAP1_RGB, TEXTURE_RGB)));
    EXPECT_TRUE(Near(At(pixels, 212, 120), Modulate(LIGHTMAP1_RGB, TEXTURE_RGB)));

    for (int frame = 0; frame < 3; ++frame)
    {
        Collect({0, 1});
        EXPECT_EQ(b.m_MaterialBatches.data(), batches);
        ASSERT_EQ(b.m_MaterialBatches[0].m_SubBatches.size(), 2u);
        EXPECT_EQ(b.m_MaterialBatches[0].m_SubBatches.data(), subs);
        for (const WORLD_SUB_BATCH& sub : b.m_MaterialBatches[0].m_SubBatches)
            EXPECT_EQ(sub.m_Stamp, world.m_FrameStamp);
    }
    Collect({1});
    EXPECT_EQ(b.m_MaterialBatches[0].m_SubBatches.size(), 2u);
    pixels = Draw();
    EXPECT_EQ(world.m_Statistics[WORLD_STATISTIC_SECTIONS], 2);
    EXPECT_EQ(At(pixels, 108, 120), 0u);
    EXPECT_TRUE(Near(At(pixels, 212, 120), Modulate(LIGHTMAP1_RGB, TEXTURE_RGB)));
    // Nothing visible: the batch is stale and nothing draws.
    Collect({});
    Draw();
    EXPECT_EQ(world.m_Statistics[WORLD_STATISTIC_SECTIONS], 0);
}

// A run whose material's texture is the group's sky key goes to the sky list
// with its lighting set; the others stay material batches.
TEST_F(WORLD_BATCHES_TEST, SkyRunsGoToTheSkyList)
{
    WriteTga("sky2.tga", 0x102030);
    TEST_WORLD_FILE file = MakeFile(2, 3);
    file.m_Materials[1].m_Diffuse = "sky.tga";
    file.m_Materials[2].m_Diffuse = "sky2.tga";
    file.m_Polygons = {Quad(-1.5f, -0.5f, 0, 0, 0), Quad(-0.5f, 0.5f, 1, 0, 0), Quad(0.5f, 1.5f, 1, 1, 0),
                       Quad(0.5f, 1.5f, 2, 0, 1), Quad(0.5f, 1.5f, 1, 0, 1)};
    WORLD& world = Load(file);
    LIGHTING_SET* first = world.m_Lighting.GetCurrentSet(0);
    LIGHTING_SET* second = world.m_Lighting.GetCurrentSet(1);
    ASSERT_TRUE(first && second);
    first->m_SkyKey = world.m_Materials[1]->m_DiffuseTexture;
    second->m_SkyKey = world.m_Materials[2]->m_DiffuseTexture;
    Collect({0, 1});
    const WORLD_BATCHES& b = *world.m_Batches;
    // Section 0: material 1 is sky on both pages; section 1: material 2 is.
    ASSERT_EQ(b.m_SkyRuns.size(), 3u);
    for (size_t i = 1; i < b.m_SkyRuns.size(); ++i)
        EXPECT_LE(reinterpret_cast<uintptr_t>(b.m_SkyRuns[i - 1].m_LightingSet->m_SkyKey),
                  reinterpret_cast<uintptr_t>(b.m_SkyRuns[i].m_LightingSet->m_SkyKey));
    int fromFirst = 0;
    for (const WORLD_SKY_RUN& run : b.m_SkyRuns)
    {
        EXPECT_EQ(run.m_Stamp, world.m_FrameStamp);
        EXPECT_EQ(run.m_Count, 6);
        EXPECT_TRUE(run.m_Buffer);
        fromFirst += run.m_LightingSet == first ? 1 : 0;
    }
    EXPECT_EQ(fromFirst, 2);
    // Material 0 in section 0 and material 1 in section 1 are drawn normally.
    ASSERT_EQ(b.m_MaterialBatches.size(), 2u);
    EXPECT_EQ(b.m_MaterialBatches[0].m_Material, 0);
    EXPECT_EQ(b.m_MaterialBatches[1].m_Material, 1);
    ASSERT_EQ(b.m_MaterialBatches[1].m_SubBatches.size(), 1u);
    EXPECT_EQ(b.m_MaterialBatches[1].m_SubBatches[0].m_LightingGroup, 1);
    // The next frame overwrites the sky runs in place.
    Collect({0, 1});
    EXPECT_EQ(b.m_SkyRuns.size(), 3u);
}

// A section whose buffer the device refused is never queued nor drawn; the
// others draw as usual.
TEST_F(WORLD_BATCHES_TEST, RefusedBufferSkipsTheSection)
{
    TEST_WORLD_FILE file = MakeFile(2, 1);
    file.m_Polygons = {Quad(-1.5f, -0.5f, 0, 0, 0), Quad(0.5f, 1.5f, 0, 0, 1)};
    WORLD& world = Load(file, false);
    RefuseNextBatchBuffers(1);
    ASSERT_TRUE(world.BuildSectionBatches());
    EXPECT_FALSE(world.m_Batches->m_Sections[0].m_MaterialBuffer);
    EXPECT_FALSE(world.m_Batches->m_Sections[0].m_PageBuffer);
    EXPECT_TRUE(world.m_Batches->m_Sections[1].m_MaterialBuffer);
    Collect({0, 1});
    ASSERT_EQ(world.m_Batches->m_MaterialBatches.size(), 1u);
    EXPECT_EQ(world.m_Batches->m_MaterialBatches[0].m_SubBatches.size(), 1u);
    const std::vector<uint32_t> pixels = Draw();
    EXPECT_EQ(At(pixels, 108, 120), 0u);
    EXPECT_TRUE(Near(At(pixels, 212, 120), Modulate(LIGHTMAP1_RGB, TEXTURE_RGB)));
}

// Two groups of two lightmaps gather white + 4: page 3 is the last that
// draws. Page 4 could draw under other sets and is kept but skipped; a page
// no set could show is left out of the lists. An empty world builds and draws
// nothing.
TEST_F(WORLD_BATCHES_TEST, InvalidPagesAndEmptyWorldsDrawNothing)
{
    TEST_WORLD_FILE file = MakeFile(2, 1);
    file.m_Polygons = {Quad(-1.5f, -0.5f, 0, 4), Quad(0.5f, 1.5f, 0, 3), Quad(-0.5f, 0.5f, 0, 30000)};
    WORLD& world = Load(file);
    ASSERT_EQ(world.m_Lighting.m_Lightmaps.size(), 5u);
    const WORLD_SECTION_BATCHES& s = world.m_Batches->m_Sections[0];
    EXPECT_EQ(s.m_VertexCount, 12);
    ASSERT_EQ(s.m_MaterialPageRuns[0].size(), 5u);
    EXPECT_EQ(s.m_MaterialPageRuns[0][4].m_Count, 6);
    Collect({0});
    const std::vector<uint32_t> pixels = Draw();
    EXPECT_EQ(world.m_Statistics[WORLD_STATISTIC_SECTIONS], 2);
    EXPECT_EQ(At(pixels, 108, 120), 0u);

    TEST_WORLD_FILE empty = MakeFile(1, 1);
    empty.m_Polygons = {Quad(-1.5f, -0.5f, -1, 0)};
    WORLD& nothing = Load(empty);
    EXPECT_EQ(nothing.m_Batches->m_Sections[0].m_VertexCount, 0);
    EXPECT_FALSE(nothing.m_Batches->m_Sections[0].m_MaterialBuffer);
    Collect({0});
    EXPECT_TRUE(nothing.m_Batches->m_MaterialBatches.empty());
    for (int type : {WORLD_BATCHES_SECTIONS, WORLD_BATCHES_LIGHT_GEOMETRY, WORLD_BATCHES_DEPTH})
        Draw(type);
}

// The light-geometry and depth types draw the world-wide buffer run by run.
TEST_F(WORLD_BATCHES_TEST, LightGeometryAndDepthTypesDrawTheWorldWideBuffer)
{
    TEST_WORLD_FILE file = MakeFile(2, 2);
    file.m_Polygons = {Quad(-1.5f, -0.5f, 0, 0, 0), Quad(-0.5f, 0.5f, 1, 0, 0), Quad(0.5f, 1.5f, 0, 1, 1)};
    WORLD& world = Load(file);
    EXPECT_EQ(world.m_Batches->m_RunMaterials, (std::vector<int32_t>{0, 1, 0}));
    // The light in slot 0: a white point light in front of the quads.
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Position = {0.0f, 0.0f, -2.0f};
    light.Range = 10.0f;
    light.Attenuation0 = 1.0f;
    m_Renderer->SetLightSlot(0, light, VECTOR3(0.0f, 0.0f, 1.0f));
    m_Renderer->GetDevice()->LightEnable(0, TRUE);
    LOG_CAPTURE log;
    std::vector<uint32_t> pixels = Draw(WORLD_BATCHES_LIGHT_GEOMETRY);
    EXPECT_EQ(world.m_Statistics[WORLD_STATISTIC_LIGHT_GEOMETRY], 6);
    EXPECT_NE(At(pixels, 160, 120), 0u);
    Draw(WORLD_BATCHES_DEPTH);
    EXPECT_EQ(log.m_Text.find("rror"), std::string::npos) << log.m_Text;
    m_Renderer->GetDevice()->LightEnable(0, FALSE);
}

// The soft shadows' depth target holds the camera depth of the world's
// nearest surface as a fraction of the far distance, the unit the blur's
// depth test uses, whatever the far distance is.
TEST_F(WORLD_BATCHES_TEST, DepthTargetHoldsTheCameraDepthOfTheNearestSurface)
{
    SetLightingPath(2);
    if (g_LightingPath != 2)
        GTEST_SKIP() << "no shader path";
    TEST_WORLD_FILE file = MakeFile(1, 1);
    TEST_WORLD_POLYGON behind = Quad(-0.5f, 0.5f, 0, 0), nearer = Quad(0.5f, 1.5f, 0, 0);
    for (auto& p : behind.m_Positions)
        p[2] = 1.0f;
    for (auto& p : nearer.m_Positions)
        p[2] = -1.0f;
    file.m_Polygons = {Quad(-0.5f, 0.5f, 0, 0), behind, nearer};
    WORLD& world = Load(file);
    const float farDistance = 100.0f;
    ASSERT_TRUE(m_Renderer->SetPerspective(320, 240, 0.01f, farDistance, 75.0f));
    m_Renderer->SetCameraView(VECTOR3(0.0f, 0.0f, -3.0f), MATRIX(), false, 1.309f, 1.0f);
    ASSERT_TRUE(EnsureScreenShadowTargets());
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    EXPECT_TRUE(world.RenderDepthTarget(&m_Camera, 0.0f));
    m_Renderer->EndScene();
    m_Renderer->GetDevice()->SetRenderTarget(0, m_Renderer->GetBackBufferSurface());
    const std::vector<float> depth =
        ReadFloatTarget(m_Renderer->GetDevice(), GetScreenShadowTarget(SCREEN_SHADOW_DEPTH)->GetTexture());
    ReleaseScreenShadowTargets();
    ASSERT_EQ(depth.size(), size_t(320 * 240));
    EXPECT_NEAR(depth[size_t(120 * 320 + 160)], 3.0f / farDistance, 0.002f); // not the quad behind it
    EXPECT_NEAR(depth[size_t(120 * 320 + 238)], 2.0f / farDistance, 0.002f);
}

// With normal mapping on the shader path the section gets its bump buffers,
// and vertex-lit corners then keep no colour list.
TEST_F(WORLD_BATCHES_TEST, NormalMappingBuildsBumpBuffers)
{
    SetLightingPath(2);
    if (g_LightingPath != 2)
        GTEST_SKIP() << "no shader path";
    SetWorldNormalMapping(true);
    TEST_WORLD_FILE file = MakeFile(1, 1);
    file.m_Groups[0][0].m_Lights = {TEST_WORLD_LIGHT{1, {0.5f, 1.0f, 0.25f}, {0, 0, -1000}, {0, 0, 1}, 100000.0f}};
    file.m_Polygons = {Quad(-1.5f, -0.5f, 0, 0), Quad(-0.5f, 0.5f, 0, -1)};
    WORLD& world = Load(file);
    const WORLD_SECTION_BATCHES& s = world.m_Batches->m_Sections[0];
    EXPECT_TRUE(s.m_TangentBuffer && s.m_LightVectorBuffer);
    EXPECT_TRUE(s.m_VertexColours.empty());
    ASSERT_GE(world.m_Lighting.m_NormalMaps.size(), 2u);
    Collect({0});
    const std::vector<uint32_t> pixels = Draw();
    EXPECT_EQ(world.m_Statistics[WORLD_STATISTIC_SECTIONS], 4);
    EXPECT_NE(At(pixels, 108, 120), 0u);
    EXPECT_NE(At(pixels, 160, 120), 0u);
}

// ---- static vertex lighting ----

namespace
{
struct STATIC_CASE
{
    const char* name;
    int type;
    VECTOR3 position;
    VECTOR3 direction;
    float range;
    VECTOR3 point;
    bool directional;
    uint32_t expected;
};
} // namespace

TEST(WORLD_STATIC_LIGHTING, PointSpotAndDirectionalLights)
{
    // A surface at the origin facing +y; lights of colour (1, 0.5, 0.25).
    const VECTOR3 up(0.0f, 1.0f, 0.0f);
    const D3DCOLORVALUE colour = {1.0f, 0.5f, 0.25f, 1.0f}, black = {0, 0, 0, 1};
    const float quarter = 0.7853982f; // 45 degrees
    const STATIC_CASE cases[] = {
        {"point overhead", 1, {0, 2, 0}, {0, -1, 0}, 4.0f, {0, 0, 0}, false, 0xBF6030},   // 0.75
        {"point exactly at its range", 1, {0, 4, 0}, {0, -1, 0}, 4.0f, {0, 0, 0}, false, 0},
        {"point beyond its range", 1, {0, 5, 0}, {0, -1, 0}, 4.0f, {0, 0, 0}, false, 0},
        {"point behind the plane", 1, {0, -1, 0}, {0, -1, 0}, 4.0f, {0, 0, 0}, false, 0},
        {"spot on its axis", 2, {0, 2, 0}, {0, -1, 0}, 4.0f, {0, 0, 0}, false, 0xBF6030},
        {"spot outside its cone", 2, {0, 2, 0}, {0, -1, 0}, 4.0f, {3, 0, 0}, false, 0},
        {"spot pointing away", 2, {0, 2, 0}, {0, 1, 0}, 4.0f, {0, 0, 0}, false, 0},
        {"directional not asked for", 3, {0, 0, 0}, {0, -1, 0}, 0.0f, {0, 0, 0}, false, 0},
        {"directional from above", 3, {0, 0, 0}, {0, -1, 0}, 0.0f, {0, 0, 0}, true, 0xFF8040},
        {"directional from below", 3, {0, 0, 0}, {0, 1, 0}, 0.0f, {0, 0, 0}, true, 0},
    };
    for (const STATIC_CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        LIGHT_NODE light;
        if (c.type == 1)
            light.SetPoint(c.position, c.range, colour, colour, black, 1, 0, 0);
        else if (c.type == 2)
            light.SetSpot(c.position, c.direction, c.range, colour, colour, black, 1, quarter * 0.5f, quarter, 1, 0,
                          0);
        else
            light.SetDirectional(c.direction, colour, colour, black, 1, 0, 0);
        SetStaticVertexLighting({&light}, black);
        PLANE plane;
        plane.FromPointAndNormal(c.point, up);
        VECTOR3 sum;
        EXPECT_EQ(ComputeStaticVertexColour(c.point, up, plane, &sum, nullptr, nullptr, c.directional), c.expected)
            << std::hex << ComputeStaticVertexColour(c.point, up, plane, nullptr, nullptr, nullptr, c.directional);
    }
    SetStaticVertexLighting({}, black);
}

TEST(WORLD_STATIC_LIGHTING, SpotEdgeFadesScalesAndAmbientClamp)
{
    const VECTOR3 up(0.0f, 1.0f, 0.0f);
    const D3DCOLORVALUE white = {1, 1, 1, 1}, black = {0, 0, 0, 1};
    LIGHT_NODE spot;
    // Inner cone 0.2, outer 0.6 radians; the point sits at about 0.4.
    spot.SetSpot({0, 10, 0}, {0, -1, 0}, 1000.0f, white, white, black, 1, 0.2f, 0.6f, 1, 0, 0);
    SetStaticVertexLighting({&spot}, black);
    const VECTOR3 point(10.0f * std::tan(0.4f), 0.0f, 0.0f);
    PLANE plane;
    plane.FromPointAndNormal(point, up);
    const uint32_t faded = ComputeStaticVertexColour(point, up, plane, nullptr, nullptr, nullptr, false);
    // Half-way through the edge: half of k = cos(0.4), attenuation ~1.
    EXPECT_NEAR(int(faded & 0xFF), int(0.5f * std::cos(0.4f) * 255.0f), 2);

    // The colour scale multiplies the light, the ambient scale the ambient;
    // the sum clamps at 1 and the alpha byte stays 0.
    LIGHT_NODE sun;
    sun.SetDirectional({0, -1, 0}, {0.5f, 0.5f, 0.5f, 1}, white, black, 1, 0, 0);
    SetStaticVertexLighting({&sun}, {0.25f, 0.25f, 0.25f, 1});
    const D3DCOLORVALUE scale = {1.0f, 0.0f, 2.0f, 1.0f}, ambientScale = {0.0f, 1.0f, 4.0f, 1.0f};
    EXPECT_EQ(ComputeStaticVertexColour({0, 0, 0}, up, plane, nullptr, &scale, &ambientScale, true), 0x8040FFu);
    SetStaticVertexLighting({}, black);
}

// The height fields' lighting reads the world's gathered lights, directional
// included, without ambient.
TEST_F(WORLD_BATCHES_TEST, HeightFieldLightingUsesTheWorldsLights)
{
    TEST_WORLD_FILE file = MakeFile(1, 1);
    file.m_Groups[0][0].m_Lights = {TEST_WORLD_LIGHT{2, {1.0f, 1.0f, 1.0f}, {0, 0, 0}, {0, -1, 0}}};
    file.m_Groups[0][0].m_Ambient = {0.5f, 0.5f, 0.5f};
    file.m_Polygons = {Quad(-1.5f, -0.5f, 0, 0)};
    WORLD& world = Load(file, false);
    const HEIGHT_FIELD_LIGHTING lighting = MakeHeightFieldLighting(world);
    EXPECT_EQ(lighting(VECTOR3(3.0f, 1.0f, 2.0f), VECTOR3(0.0f, 1.0f, 0.0f)), 0xFFFFFFu);
    EXPECT_EQ(lighting(VECTOR3(3.0f, 1.0f, 2.0f), VECTOR3(0.0f, -1.0f, 0.0f)), 0u);
    SetStaticVertexLighting({}, {0, 0, 0, 1});
}
