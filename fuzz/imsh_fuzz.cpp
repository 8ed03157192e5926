// Feeds arbitrary bytes to the mesh chunk reader (plain and progressive),
// then exercises what it read: rays, face planes, level changes, skinning
// with a full palette, a copy on write and writing it back.
#include <cstddef>
#include <cstdint>

#include "core/file_reader.h"
#include "core/memory_stream.h"
#include "scene/mesh.h"
#include "scene/mesh_copy_stream.h"
#include "scene/progressive_mesh.h"
#include "scene/skinning.h"

namespace
{

void Exercise(MESH& mesh)
{
    VECTOR3 hit;
    mesh.IntersectRay(VECTOR3(0, 0, -10), VECTOR3(0, 0, 10), hit);
    mesh.ComputeFacePlanes();
    mesh.BuildScaledPositions(VECTOR3(0.25f, 0.9f, 0.25f));
    mesh.SetDetail(0.5f);
    mesh.SetMaximumDetail();
    g_BonePalette.Reset();
    while (g_BonePalette.Append(MATRIX()))
    {
    }
    for (int mode = 0; mode < 4; ++mode)
    {
        g_SkinningMode = mode;
        SkinMesh(&mesh);
    }
    g_SkinningMode = SKINNING_WEIGHTSORTED;
    MEMORY_STREAM out;
    mesh.WriteMeshChunk(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MESH_COPY_STREAM source("fuzz");
    source.AddFile("chunk", data, size);
    if (source.OpenFile("chunk"))
    {
        MESH mesh;
        if (mesh.ReadMeshChunk(nullptr, source, &source))
            Exercise(mesh);
    }
    source.Close();
    if (source.OpenFile("chunk"))
    {
        PROGRESSIVE_MESH mesh;
        if (mesh.ReadMeshChunk(nullptr, source, &source))
            Exercise(mesh);
    }
    return 0;
}
