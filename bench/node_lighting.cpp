// The cost of dynamic lighting: a frame of 1,000 mesh nodes over a floor at
// 1024x768 on the offscreen device, drawn unlit and then with 8 point lights
// (each gathering its floor triangles and adding its passes, the nodes it
// reaches drawn once more with its light), in the same run. The counters
// give both frame times and their ratio, for each lighting path.

#include "core/file_reader.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "render/dynamic_light.h"
#include "render/light_geometry.h"
#include "render/light_passes.h"
#include "render/lighting_path.h"
#include "render/lighting_textures.h"
#include "render/mesh_declarations.h"
#include "render/node_drawing.h"
#include "render/renderer.h"
#include "render/shadow_volume.h"
#include "scene/mesh.h"
#include "scene/mesh_builder.h"
#include "scene/mesh_node.h"
// The polygon world of the light tests serves here too.
#include "tests/render/light_test_world.h"
#include "bench/bench_renderer.h"

namespace
{
constexpr int WIDTH = 1024;
constexpr int HEIGHT = 768;

// Callers must check GetDevice on the result and skip when it is null.
RENDERER* Renderer()
{
    return GetBenchRenderer(WIDTH, HEIGHT, "drawing benchmarks skip", BENCH_RENDERER_END::DESTROY_AT_EXIT);
}

// What both kinds of frame draw. m_Nodes owns the nodes and m_Trees borrows them in the form
// DrawNodeTree takes, so the two are filled together and a node must not be removed from one
// alone. The nodes are held by pointer, so growth of the vector does not move them.
struct SCENE
{
    std::vector<std::unique_ptr<MESH_NODE>> m_Nodes;
    std::vector<SCENE_NODE*> m_Trees;
    std::vector<std::unique_ptr<DYNAMIC_LIGHT>> m_Lights;
    std::unique_ptr<TEST_LIGHT_WORLD> m_World;
    LIGHT_SECTION m_Section;
};

// Fills an empty scene. The renderer must exist first, as the blank textures are looked up through
// g_Renderer.
void BuildScene(SCENE& scene)
{
    MESH_GEOMETRY sphere;
    BuildSphereGeometry(sphere, 12, 8);
    sphere.m_TextureName = BLANK_TEXTURE_NAME;
    for (int i = 0; i < 1000; ++i)
    {
        auto node = std::make_unique<MESH_NODE>();
        node->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
        node->AddLevel(CreateMeshFromGeometry(sphere));
        // 40 columns by 25 rows, one unit apart and centred on the origin. The division is of
        // integers: node 999 is column 39, row 24, and lands at x = 19.5, z = 12.
        node->SetPosition(VECTOR3(float(i % 40) - 19.5f, 0.5f, float(i / 40) - 12.0f));
        scene.m_Trees.push_back(node.get());
        scene.m_Nodes.push_back(std::move(node));
    }
    scene.m_World = std::make_unique<TEST_LIGHT_WORLD>();
    scene.m_World->AddFloor(25.0f, 40, 0.0f, 0);
    scene.m_World->Finish();
    scene.m_Section.m_Diffuse = g_Renderer->FindTexture(BLANK_TEXTURE_NAME);
    scene.m_Section.m_NormalMap = g_Renderer->FindTexture(BLANK_BUMPMAP_NAME);
    for (int i = 0; i < 8; ++i)
    {
        auto light = std::make_unique<DYNAMIC_LIGHT>();
        // Two rows of four lights, 10 apart: light 6 is column 2, row 1, at x = 5, z = 5. With a
        // reach of 6 on each side, neighbours overlap and some nodes are lit more than once.
        const VECTOR3 position(float(i % 4) * 10.0f - 15.0f, 2.0f, float(i / 4) * 10.0f - 5.0f);
        light->SetPoint(position, 6.0f, {1, 0.9f, 0.8f, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 1, 0, 0);
        // The box has to follow the 6 passed to SetPoint; change them together.
        light->m_BoundsMin = position - VECTOR3(6, 6, 6);
        light->m_BoundsMax = position + VECTOR3(6, 6, 6);
        // Object shadows on (mode 1, no casters): the nodes it reaches get its light too.
        light->m_WorldShadows = false;
        light->m_Mode = 1;
        scene.m_Lights.push_back(std::move(light));
    }
}

// Draws one whole frame. The base pass over every node comes first, and the lights then add their
// passes on top, so the lit frame costs the unlit one plus the lighting.
void DrawFrame(SCENE& scene, bool lit)
{
    RENDERER* r = g_Renderer;
    r->BeginScene(0.016f);
    r->Clear(0);
    const uint32_t shader = g_LightingPath == LIGHTING_PATH_SHADER ? DRAW_SHADER_PATH : 0;
    for (SCENE_NODE* tree : scene.m_Trees)
        r->DrawNodeTree(tree, DRAW_CHILDREN | DRAW_BASE_LIGHT | shader);
    if (lit)
    {
        LIGHT_LOOP loop(&scene.m_Section, 1, nullptr, false);
        for (auto& light : scene.m_Lights)
        {
            // Gathered again for each light in every lit frame, so this work is part of the lit
            // time.
            GatherPointLightGeometry(*scene.m_World, light.get(), nullptr);
            light->m_Static = true;
            light->ComputeScreenRect();
            // The nodes within the light's reach.
            std::vector<SCENE_NODE*> reached;
            // The distance is taken to the node's centre, and the extra 1 leaves room for its
            // size. With a Range of 6 the limit is 7; a node sits 1.5 below the light, so it is
            // reached up to about 6.8 away along the floor.
            for (SCENE_NODE* tree : scene.m_Trees)
                if (PointDistance(tree->m_Position, light->m_Position) < light->m_Light.Range + 1)
                    reached.push_back(tree);
            loop.DrawLight(*light, reached);
        }
        loop.Finish();
    }
    r->EndScene();
    r->Present();
}

void BM_NodeLighting(benchmark::State& state)
{
    RENDERER* r = Renderer();
    if (!r->GetDevice())
    {
        state.SkipWithError("no graphics device");
        return;
    }
    // The path is chosen before the textures and the scene are made, and DrawFrame reads it back
    // through g_LightingPath.
    SetLightingPath(int(state.range(0)));
    CreateLightingTextures();
    MATRIX rotation;
    rotation.SetRotationX(0.6f);
    r->SetCameraView(VECTOR3(0, 14, -32), rotation, false, 1.0f, 1.0f);
    SCENE scene;
    BuildScene(scene);
    DrawFrame(scene, true); // warm up programs and buffers
    double unlitSeconds = 0, litSeconds = 0;
    for (auto _ : state)
    {
        // Each iteration draws both frames, so the benchmark's own time is their sum; the separate
        // clocks split it. Taking them in turn spreads any drift of the machine over both.
        const auto start = std::chrono::steady_clock::now();
        DrawFrame(scene, false);
        const auto middle = std::chrono::steady_clock::now();
        DrawFrame(scene, true);
        const auto end = std::chrono::steady_clock::now();
        unlitSeconds += std::chrono::duration<double>(middle - start).count();
        litSeconds += std::chrono::duration<double>(end - middle).count();
    }
    const double frames = double(state.iterations());
    // Mean per frame: 0.1 seconds over 5 iterations gives 20 ms. If the lit total were 0.3
    // seconds, the ratio below would be 3.
    state.counters["unlit_ms"] = unlitSeconds * 1000.0 / frames;
    state.counters["lit_ms"] = litSeconds * 1000.0 / frames;
    state.counters["lit_over_unlit"] = unlitSeconds > 0 ? litSeconds / unlitSeconds : 0.0;
    state.SetLabel(g_LightingPath == LIGHTING_PATH_SHADER ? "shader path" : "fixed-function path");
    ReleaseLightingTextures();
    ReleaseMeshLayoutDeclarations();
}
// Runs once for each value given to SetLightingPath, with five iterations fixed instead of chosen
// by the library.
BENCHMARK(BM_NodeLighting)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

namespace
{
// Building one point volume for a mesh of about 10,000 faces, all facing the light.
void BM_ShadowVolumeBuild(benchmark::State& state)
{
    RENDERER* r = Renderer();
    if (!r->GetDevice())
    {
        state.SkipWithError("no graphics device");
        return;
    }
    MESH_GEOMETRY grid;
    // 71 * 71 cells of two triangles each.
    BuildGridGeometry(grid, 71, 10.0f); // 10,082 faces
    MESH_NODE node;
    node.m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    node.AddLevel(CreateMeshFromGeometry(grid));
    // No frame is drawn here, so the node's transforms are brought up to date by hand before the
    // volume is built from it.
    r->UpdateTreeTransforms(&node, true);
    DYNAMIC_LIGHT light;
    light.SetPoint(VECTOR3(0, 20, 0), 40, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 1, 0, 0);
    // One volume serves all the iterations, so its construction is not timed.
    POINT_SHADOW_VOLUME volume;
    for (auto _ : state)
        benchmark::DoNotOptimize(volume.Update(&node, &light, true));
    // Counts faces as items, so the reported items per second are faces handled per second.
    state.SetItemsProcessed(state.iterations() * int64_t(node.GetMesh()->GetFaceCount()));
    state.counters["volume_vertices"] = double(volume.m_VertexCount);
}
BENCHMARK(BM_ShadowVolumeBuild)->Unit(benchmark::kMillisecond);
} // namespace
