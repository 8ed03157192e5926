// The renderer's hot paths: frustum culling, texture cache lookups by name and
// batches of screen-space sprites.

#include "core/file_reader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "render/renderer.h"
#include "scene/mesh.h"
#include "scene/mesh_node.h"
#include "bench/bench_renderer.h"

namespace {

// One headless renderer shared by the benchmarks.
RENDERER* Renderer()
{
    // The size matters to BM_SpriteBatch, which places its sprites to fit within 640 by 480.
    return GetBenchRenderer(640, 480, "drawing benchmarks skip");
}

void BM_FrustumCullSpheres(benchmark::State& state)
{
    // The camera is set once before timing starts, so the loop measures the sphere tests alone.
    RENDERER* renderer = Renderer();
    MATRIX rotation;
    rotation.SetRotationY(0.4f);
    renderer->SetCameraView(VECTOR3(0, 2, -10), rotation, false, 1.309f, 1.0f);
    // A fixed seed gives the same spheres on every run of a build, so timings can be compared.
    // Heights are scaled to a tenth, which spreads the centres over a flat slab: up to 500 either
    // way in x and z, but only 50 in y.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-500.0f, 500.0f), size(0.1f, 5.0f);
    std::vector<std::pair<VECTOR3, float>> spheres(100000);
    for (auto& sphere : spheres)
        sphere = {VECTOR3(place(random), place(random) * 0.1f, place(random)), size(random)};
    for (auto _ : state)
    {
        // The count exists to give the tests a result that is used; without it and DoNotOptimize
        // the compiler could drop the work.
        int visible = 0;
        for (const auto& [centre, radius] : spheres)
            visible += renderer->SphereInFrustum(centre, radius) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    // An item is one sphere, 100,000 to an iteration.
    state.SetItemsProcessed(state.iterations() * int64_t(spheres.size()));
}
BENCHMARK(BM_FrustumCullSpheres);

void BM_FrustumCullNodes(benchmark::State& state)
{
    RENDERER* renderer = Renderer();
    // The renderer is shared, so the view is set again here instead of being left as another
    // benchmark set it.
    renderer->SetCameraView(VECTOR3(0, 2, -10), MATRIX(), false, 1.309f, 1.0f);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(-500.0f, 500.0f), size(0.1f, 5.0f);
    std::vector<std::unique_ptr<MESH_NODE>> nodes;
    for (int i = 0; i < 10000; ++i)
    {
        auto node = std::make_unique<MESH_NODE>();
        node->m_Kind = NODE_KIND_MESH | NODE_KIND_DERIVED_TRANSFORM;
        // The mesh gets a bounding radius and no geometry, as this benchmark tests nodes and draws
        // none.
        auto* mesh = new MESH;
        mesh->m_SphereRadius = size(random);
        node->AddLevel(mesh);
        node->SetPosition(VECTOR3(place(random), place(random) * 0.1f, place(random)));
        // World matrices are worked out here, after the position is set and outside the timing,
        // because the loop reads m_WorldMatrix directly.
        renderer->UpdateTreeTransforms(node.get(), true);
        nodes.push_back(std::move(node));
    }
    const VECTOR3 unit(1, 1, 1);
    for (auto _ : state)
    {
        int visible = 0;
        for (const auto& node : nodes)
            visible += renderer->NodeInFrustum(node.get(), node->m_WorldMatrix, unit) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(nodes.size()));
}
BENCHMARK(BM_FrustumCullNodes);

void BM_TextureCacheLookup(benchmark::State& state)
{
    RENDERER* renderer = Renderer();
    const int count = int(state.range(0));
    std::vector<std::string> names;
    std::vector<TEXTURE*> made;
    for (int i = 0; i < count; ++i)
    {
        names.push_back("texture_" + std::to_string(i) + ".png");
        // The references in made are held through the whole loop, so the release inside it never
        // gives up the last one and the next lookup of that name still finds the texture.
        made.push_back(renderer->CreateNamedTexture(names.back().c_str(), TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8,
                                                    D3DPOOL_MANAGED, 0, 4, 4, 0));
    }
    size_t next = 0;
    for (auto _ : state)
    {
        // A cached load: the lookup by name and one more reference, then its release.
        TEXTURE* texture = renderer->LoadTexture(names[next].c_str());
        benchmark::DoNotOptimize(texture);
        renderer->ReleaseTexture(texture);
        // A step of 7 shares no factor with 64 or 1024, so every name gets its turn, though not in
        // order of creation: with 64 names, index 63 is followed by 70 % 64 = 6.
        next = (next + 7) % names.size();
    }
    // Gives back the references from creation. The runs with 64 and 1024 names both start at
    // texture_0.png, so nothing should be held over from one to the next.
    for (TEXTURE* texture : made)
        renderer->ReleaseTexture(texture);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextureCacheLookup)->Arg(64)->Arg(1024);

void BM_SpriteBatch(benchmark::State& state)
{
    RENDERER* renderer = Renderer();
    // Checked before the texture is made, so the early return has nothing to release.
    // SkipWithError does not leave the function by itself.
    if (!renderer->GetDevice())
    {
        state.SkipWithError("no graphics device");
        return;
    }
    TEXTURE* texture = renderer->CreateNamedTexture("BENCH_SPRITE", TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8,
                                                    D3DPOOL_MANAGED, 0, 32, 32, 0);
    texture->FillColour(1, 0.5f, 0.25f, 1);
    const int sprites = 200;
    const float colour[4] = {1, 1, 1, 0.8f};
    for (auto _ : state)
    {
        renderer->BeginScene(0.016f);
        renderer->Clear(0);
        for (int i = 0; i < sprites; ++i)
        {
            // The remainders keep each 40 by 40 sprite on the 640 by 480 target, with right at
            // most 639 and bottom at most 479. Sprite 46 starts at x = 598 and ends at 638; sprite
            // 47 wraps round to x = 11.
            const RECT destination = {(i * 13) % 600, (i * 7) % 440, (i * 13) % 600 + 40, (i * 7) % 440 + 40};
            renderer->DrawTextureRect(texture, &destination, nullptr, colour, true, false);
        }
        renderer->EndScene();
        renderer->Present();
    }
    renderer->ReleaseTexture(texture);
    // An item here is a whole frame, from BeginScene to Present; multiply by the sprites_per_batch
    // counter to get sprites.
    state.SetItemsProcessed(state.iterations());
    state.counters["sprites_per_batch"] = sprites;
}
BENCHMARK(BM_SpriteBatch)->Unit(benchmark::kMillisecond);

}  // namespace
