// Scene throughput: loading a large object file, software skinning, and
// ray tests against a mesh of about 100,000 triangles.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <memory>
#include <vector>

#include "core/file_reader.h"
#include "core/memory_stream.h"
#include "scene/mesh.h"
#include "scene/mesh_builder.h"
#include "scene/mesh_copy_stream.h"
#include "scene/mesh_node.h"
#include "scene/object_file.h"
#include "scene/skinning.h"

namespace
{

// An object file holding one mesh node with a 255 x 255 grid (130,050 triangles).
const std::vector<uint8_t>& LargeObjectFile()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and the cost of building falls outside the timed loop.
    static const std::vector<uint8_t> bytes = [] {
        MESH_GEOMETRY geometry;
        BuildGridGeometry(geometry, 255, 100.0f);
        MESH_NODE node;
        node.SetName("Terrain");
        node.AddLevel(CreateMeshFromGeometry(geometry));
        MEMORY_STREAM stream;
        // The header is written by hand ahead of the node's own data: tag, version, then node
        // kind. LoadObjectFile reads these bytes back, so the order has to match what it expects.
        stream.WriteString("IOBJ");
        stream.WriteInt(int32_t(IOBJ_VERSION));
        stream.WriteInt(int32_t(node.m_Kind));
        node.Save(stream);
        // The bytes are copied out because the stream is local to this lambda.
        return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
    }();
    return bytes;
}

void BM_LoadLargeObjectFile(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = LargeObjectFile();
    MESH_COPY_STREAM source("bench");
    // The file is served from memory under this name, which keeps disk access out of the
    // measurement.
    source.AddFile("terrain.obj", bytes.data(), bytes.size());
    for (auto _ : state)
    {
        // The node is destroyed at the end of each iteration, so the time covers freeing it as
        // well as loading it.
        std::unique_ptr<SCENE_NODE> node(LoadObjectFile("terrain.obj", &source, nullptr));
        benchmark::DoNotOptimize(node.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_LoadLargeObjectFile)->Unit(benchmark::kMillisecond);

// A 127 x 127 grid (16,384 vertices) with one to four influences per vertex.
void BM_SoftwareSkinning(benchmark::State& state)
{
    MESH_GEOMETRY geometry;
    BuildGridGeometry(geometry, 127, 10.0f);
    std::vector<SKIN_ENTRY> entries(geometry.m_Positions.size());
    for (size_t v = 0; v < entries.size(); ++v)
    {
        SKIN_ENTRY& entry = entries[v];
        entry.m_InfluenceCount = int32_t(v % 4) + 1;
        for (int j = 0; j < entry.m_InfluenceCount; ++j)
        {
            // Bones stay within 0 to 31, matching the 32 appended to the palette below, and steps
            // of 5 keep one vertex's bones distinct. Vertex 10 has 10 % 4 + 1 = 3 influences:
            // bones 1, 6 and 11, each weighing a third, so the weights add up to one.
            entry.m_Bones[j] = int16_t((v / 7 + size_t(j) * 5) % 32);
            entry.m_Weights[j] = 1.0f / float(entry.m_InfluenceCount);
        }
    }
    std::unique_ptr<MESH> mesh(CreateSkinnedMeshFromGeometry(geometry, entries));
    // The mode and the palette live outside this function and both argument runs use them, hence a
    // reset before they are set and another at the end.
    ResetSkinningState();
    SelectSkinningMode(state.range(0) == 2 ? "SOFTWARE_WEIGHTSORTED" : "SOFTWARE_SIMPLE");
    for (int b = 0; b < 32; ++b)
    {
        MATRIX bone;
        // Each bone turns and shifts a little more than the last, from none at bone 0 to an angle
        // of 0.31 and a shift of 3.1 along x at bone 31.
        bone.FromAxisAngle(VECTOR3(0, 1, 0), 0.01f * float(b));
        bone.SetTranslation(0.1f * float(b), 0, 0);
        g_BonePalette.Append(bone);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(SkinMesh(mesh.get()));
    // An item is one vertex, so the rate does not depend on the size of the grid.
    state.SetItemsProcessed(int64_t(state.iterations()) * mesh->GetVertexCount());
    state.SetLabel("vertices");
    ResetSkinningState();
}
BENCHMARK(BM_SoftwareSkinning)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Rays across a 224 x 224 grid: 100,352 triangles.
void BM_RayTest100kTriangles(benchmark::State& state)
{
    MESH_GEOMETRY geometry;
    BuildGridGeometry(geometry, 224, 100.0f);
    KEYED_MESH_NODE node;
    node.AddMesh(CreateMeshFromGeometry(geometry), 0.0f);
    // With an identity world matrix the ray coordinates are also the mesh's own.
    node.m_WorldMatrix.SetIdentity();
    int i = 0;
    for (auto _ : state)
    {
        // Spreads vertical rays over x from -48 to 48 and z from -44 to 44. Ray 3 falls at x = -45
        // and z = 93 % 89 - 44 = -40. As 97 and 89 are different primes, a position comes round
        // again only after 8,633 rays.
        const float x = float(i % 97) - 48.0f, z = float((i * 31) % 89) - 44.0f;
        ++i;
        // The end point and distance are made afresh for each ray, so none starts from an earlier
        // ray's result.
        VECTOR3 end(x, -20.0f, z);
        float distance = FLT_MAX;
        benchmark::DoNotOptimize(
            node.IntersectRay(VECTOR3(x, 20.0f, z), end, distance, RAY_BOTH_SIDES, nullptr, nullptr));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel("rays");
}
BENCHMARK(BM_RayTest100kTriangles)->Unit(benchmark::kMicrosecond);

} // namespace
