// The offline scene compile, one core. The sample's hall compiled and lit
// whole (goal: under 2 s in an optimised build); shadowed lightmap texels
// against the same rays traced through the polygon octree alone (goal: within
// 3x, same run); a BSP tree over 10,000 polygons with grid splitters (goal:
// under 1 s); packing 5,000 lightmaps into pages (goal: under 100 ms).
#include <benchmark/benchmark.h>

#include "bench/bench_compare.h"
#include "bench/bench_log.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/folder_source.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "tools/bse_writer.h"
#include "tools/sample_hall.h"
#include "world/world_octree.h"
#include "worldcompiler/bsp_tree.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/light_sampling.h"
#include "worldcompiler/lightmap_generation.h"
#include "worldcompiler/lightmap_pages.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/scene_compiler.h"
#include "worldcompiler/scene_lists.h"
#include "worldcompiler/tile_records.h"

namespace
{

namespace fs = std::filesystem;

// A folder of the benchmark's own, removed at the end.
struct SCRATCH_FOLDER
{
    SCRATCH_FOLDER() : m_Path(fs::temp_directory_path() / ("bench_scene_compile_" + std::to_string(::getpid())))
    {
        fs::create_directories(m_Path);
    }
    ~SCRATCH_FOLDER()
    {
        // The overload that takes an error code reports a failed removal there instead of
        // throwing; an exception leaving a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(m_Path, ignored);
    }
    fs::path m_Path;
};

// A polygon of the compile: its corners, its listed plane, the corners'
// normals (the plane's), material 0 and cluster 0.
std::unique_ptr<POLY> MakePolygon(std::vector<VECTOR3> corners)
{
    auto polygon = std::make_unique<POLY>();
    polygon->SetPoints(corners);
    // The points must be in place before the plane is looked for, and the plane before the normals
    // below, which are read through m_PlaneIndex.
    FindPolyPlane(*polygon);
    polygon->m_Material = 0;
    polygon->m_Cluster = 0;
    // A polygon made here is its own source. The pointer stays good when the unique_ptr is moved
    // into a list, because the POLY itself stays where it is on the heap.
    polygon->m_Source = polygon.get();
    // No plane may come back, and then the normals point straight up instead of being read through
    // a null pointer. BM_BspGridSplitters checks m_PlaneIndex itself and drops a polygon with a
    // negative one.
    const PLANE* plane = GetCompilerPlane(polygon->m_PlaneIndex);
    polygon->m_Normals.Allocate(int(corners.size()));
    for (int k = 0; k < int(corners.size()); ++k)
        polygon->m_Normals[k] = plane ? plane->GetNormal() : VECTOR3(0, 1, 0);
    return polygon;
}

// ---- the sample's hall ----

void BM_CompileSampleHall(benchmark::State& state)
{
    MESSAGE_COUNT quiet;
    SCRATCH_FOLDER folder;
    const std::string text = BuildSampleHallText();
    // The stream is a temporary, so the text is flushed and the file closed at the end of this
    // statement, before the compile opens it.
    std::ofstream(folder.m_Path / SAMPLE_HALL_SCENE, std::ios::binary) << text;
    WriteBseFile((folder.m_Path / SAMPLE_HALL_BRUSHES).string().c_str(), BuildSampleHallBrushes());
    const fs::path out = folder.m_Path / "out";
    fs::create_directories(out);
    for (auto _ : state)
    {
        SCENE_COMPILE_SETTINGS settings;
        settings.m_InputScene = SAMPLE_HALL_SCENE;
        settings.m_OutputFolder = out.string();
        settings.m_LightmapFolder = out.string();
        settings.m_TexelSize = 0.25f;
        settings.m_CastShadows = 1;
        settings.m_SkipImportedExtras = 1;
        settings.m_Verbose = 0;
        FILEREADER_FOLDER source(folder.m_Path.string().c_str());
        if (!CompileAseScene(settings, nullptr, &source, &source))
            state.SkipWithError("the hall did not compile");
    }
    state.counters["goal_ms"] = 2000.0;
}
BENCHMARK(BM_CompileSampleHall)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- shadowed texels against the octree's rays ----

// A floor of 8 x 8 m under a 6 x 6 m slab 1.5 m up, with a lamp above the
// slab: most of the floor lies in its shadow.
struct SHADOW_SCENE
{
    SHADOW_SCENE()
    {
        ClearCompilerPlanes();
        m_Owned.push_back(MakePolygon({{-4, 0, -4}, {-4, 0, 4}, {4, 0, 4}, {4, 0, -4}}));
        m_Owned.push_back(MakePolygon({{-3, 1.5f, -3}, {3, 1.5f, -3}, {3, 1.5f, 3}, {-3, 1.5f, 3}}));
        for (const auto& polygon : m_Owned)
            m_List.Append(polygon.get());
        BuildOctree(m_List);
        for (float& c : m_Material.m_Diffuse)
            c = 0.8f;
        m_Light.m_Type = 1;
        // The lamp is twice as high as the slab, so the shadow on the floor is the slab at double
        // size: its edge 3 m from the middle lands at 3 * 3 / 1.5 = 6 m, beyond the floor's own
        // edge at 4 m.
        m_Light.m_Position = VECTOR3(0, 3, 0);
        m_Light.m_Range = 20.0f;
        m_Lights.push_back(&m_Light);
        m_Settings.m_TexelSize = 0.1f;
        m_Settings.m_CastShadows = 1;
        ApplyCompileSettings(m_Settings);
    }
    // The body of a destructor runs before the members go, so the octree is cleared while the
    // polygons it was built from are still there.
    ~SHADOW_SCENE() { ClearCompiledOctree(); }
    POLY& Floor() { return *m_Owned[0]; }

    // m_Owned owns the polygons, while m_List has plain pointers to them and m_Lights one to the
    // m_Light of this same object, so the scene has to stay in one place.
    std::vector<std::unique_ptr<POLY>> m_Owned;
    POINTER_ARRAY<POLY> m_List;
    MATERIAL_DATA m_Material;
    SCENE_LIGHT m_Light;
    LIGHT_LIST m_Lights;
    SCENE_COMPILE_SETTINGS m_Settings;
};

void BM_ShadowedTexels(benchmark::State& state)
{
    MESSAGE_COUNT quiet;
    RENDERER* saved = g_Renderer;
    g_Renderer = nullptr;
    SHADOW_SCENE scene;
    POLY& floor = scene.Floor();
    // The lighting gets the address of the scene's list, so the scene has to live until
    // ResetLightingState at the end.
    SetLightingScene(&scene.m_List, nullptr);
    SetCastShadows(true);
    if (!SetupPolygonLightmap(floor, false, scene.m_Material, scene.m_Settings))
    {
        state.SkipWithError("no lightmap");
        g_Renderer = saved;
        return;
    }
    // The texels' corners, as the lighting walks them (a millimetre up, so
    // that the floor itself is not hit), and the taps half a texel either
    // way along the floor.
    const float t = scene.m_Settings.m_TexelSize;
    const int width = floor.m_Lightmap->m_Width, height = floor.m_Lightmap->m_Height;
    std::vector<VECTOR3> points;
    // The origin counts in texels, so it is added before the scaling to metres: with texels of 0.1
    // m and an origin of -40, column 0 would lie at x = -4 and column 1 at -3.9.
    for (int k = 0; k < height; ++k)
        for (int j = 0; j < width; ++j)
            points.emplace_back((float(j) + floor.m_Lightmap->m_OriginU) * t, 0.001f,
                                (float(k) + floor.m_Lightmap->m_OriginV) * t);
    const VECTOR3 taps[4] = {{t / 2, 0, 0}, {-t / 2, 0, 0}, {0, 0, t / 2}, {0, 0, -t / 2}};
    const VECTOR3 lamp = scene.m_Light.m_Position;
    int64_t shadowed = 0;
    for (const VECTOR3& p : points)
        shadowed += TraceOctreeRay(p, lamp) ? 1 : 0;

    Compare(
        state, 3.0, [&] { LightPolygon(scene.m_Lights, floor, scene.m_Material, scene.m_Settings); },
        [&] {
            // The same rays without the lighting: the texel's own, and its
            // four taps when it is in shadow.
            int hits = 0;
            // A lit texel costs one ray and a shadowed one five: 1,000 texels with 900 in shadow
            // would make 1,000 + 4 * 900 = 4,600 rays.
            for (const VECTOR3& p : points)
                if (TraceOctreeRay(p, lamp))
                    for (const VECTOR3& tap : taps)
                        hits += TraceOctreeRay(p + tap, lamp) ? 1 : 0;
            benchmark::DoNotOptimize(hits);
        });
    state.counters["texels"] = double(points.size());
    state.counters["shadowed"] = double(shadowed);
    // The lightmap goes first, so that it no longer holds its images when the unheld ones are
    // released.
    floor.m_Lightmap.reset();
    ReleaseUnheldLightmapImages();
    ResetLightingState();
    g_Renderer = saved;
}
BENCHMARK(BM_ShadowedTexels)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the BSP tree ----

void BM_BspGridSplitters(benchmark::State& state)
{
    MESSAGE_COUNT quiet;
    ClearCompilerPlanes();
    SCENE_COMPILE_SETTINGS settings;
    settings.m_GridSplitterDivisions = 4.0f;
    ApplyCompileSettings(settings);
    // Small triangles scattered through a 200 m box.
    std::mt19937 random(7);
    // A corner lies at most 95 + 2 = 97 m from the middle along each axis, inside the 100 m given
    // to AddGridSplitters.
    std::uniform_real_distribution<float> place(-95.0f, 95.0f), offset(-2.0f, 2.0f);
    std::vector<std::unique_ptr<POLY>> owned;
    POINTER_ARRAY<POLY> polygons;
    while (owned.size() < 10000)
    {
        const VECTOR3 a(place(random), place(random), place(random));
        const VECTOR3 b = a + VECTOR3(offset(random), offset(random), offset(random));
        const VECTOR3 c = a + VECTOR3(offset(random), offset(random), offset(random));
        auto polygon = MakePolygon({a, b, c});
        if (polygon->m_PlaneIndex < 0)
            continue;
        polygons.Append(polygon.get());
        owned.push_back(std::move(polygon));
    }
    POINTER_ARRAY<POLY> grid;
    AddGridSplitters(grid, VECTOR3(-100, -100, -100), VECTOR3(100, 100, 100));
    // The splitters come back as plain pointers; this list takes them over and deletes them at the
    // end, while grid goes on lending the same pointers to each round.
    std::vector<std::unique_ptr<POLY>> gridOwned;
    for (int i = 0; i < grid.GetCount(); ++i)
        gridOwned.emplace_back(grid.GetAt(i));
    for (auto _ : state)
    {
        POINTER_ARRAY<POLY> input;
        for (int i = 0; i < polygons.GetCount(); ++i)
            input.Append(polygons.GetAt(i));
        for (int i = 0; i < grid.GetCount(); ++i)
            input.Append(grid.GetAt(i));
        POINTER_ARRAY<POLY> used;
        std::unique_ptr<BSP_NODE> root = BuildBspTree(input, &used, true, true);
        benchmark::DoNotOptimize(root.get());
        state.PauseTiming();
        DeleteBspTree(std::move(root), true);
        state.ResumeTiming();
    }
    state.counters["nodes"] = double(GetBspCounters().m_InternalNodes);
    state.counters["goal_ms"] = 1000.0;
}
BENCHMARK(BM_BspGridSplitters)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- packing ----

void BM_PackLightmaps(benchmark::State& state)
{
    MESSAGE_COUNT quiet;
    RENDERER* saved = g_Renderer;
    g_Renderer = nullptr;
    SCENE_COMPILE_SETTINGS settings;
    settings.m_MaxLightmapSize = 256;
    ApplyCompileSettings(settings);
    ClearSceneLists();
    // All polygons go into cluster 0, so one cluster is enough. The count has to be set after
    // ClearSceneLists.
    GetSceneLists().m_ClusterCount = 1;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> size(5, 40);
    std::vector<std::unique_ptr<POLY>> owned;
    std::vector<std::unique_ptr<TEXTURE>> images;
    POINTER_ARRAY<POLY> polygons;
    for (int i = 0; i < 5000; ++i)
    {
        const int width = size(random), height = size(random);
        auto polygon = std::make_unique<POLY>();
        polygon->m_Cluster = 0;
        polygon->m_Flags |= POLY_FLAG_LIT;
        auto lightmap = std::make_unique<POLY_LIGHTMAP>();
        lightmap->m_Width = int16_t(width);
        lightmap->m_Height = int16_t(height);
        // With the origin at -2, coordinates 0 to width - 5 fall on columns 2 to width - 3,
        // leaving two columns free on either side: a width of 40 uses 2 to 37 of 0 to 39. At the
        // smallest width, 5, the triangle shrinks to column 2.
        lightmap->m_OriginU = lightmap->m_OriginV = -2.0f;
        const TEXTURE_COORDINATE corners[3] = {{0, 0}, {float(width) - 5, 0}, {0, float(height) - 5}};
        lightmap->m_Coordinates.Assign(corners);
        auto image = std::make_unique<TEXTURE>();
        image->Create(TEXTURE_KIND_SURFACE, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 0, UINT(width), UINT(height), 1);
        lightmap->SetTexture(0, image.get());
        images.push_back(std::move(image));
        polygon->m_Lightmap = std::move(lightmap);
        polygons.Append(polygon.get());
        owned.push_back(std::move(polygon));
    }
    for (auto _ : state)
    {
        // Not final: the images stay for the next round.
        PackLightmaps(polygons, true, false);
        state.PauseTiming();
        state.counters["pages"] = double(GetLightmapPageCount());
        DeleteLightmapPages();
        state.ResumeTiming();
    }
    state.counters["goal_ms"] = 100.0;
    // The polygons go before the images, as their lightmaps were given plain pointers to them.
    owned.clear();
    images.clear();
    ClearSceneLists();
    g_Renderer = saved;
}
BENCHMARK(BM_PackLightmaps)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
