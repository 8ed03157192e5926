// Feeds arbitrary bytes to the brush reader of modelled scenes, then runs the
// brush clean-up operations over what it read: every brush kept must be
// whole (index lists that describe its faces, materials inside the
// flattened list, coordinates inside the world), in cluster order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "scene/mesh_copy_stream.h"
#include "worldcompiler/brush_operations.h"
#include "worldcompiler/bse_reader.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/scene_lists.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// A plain material, one with three submaterials, and a plain one: five
// flattened materials.
MATERIAL_LIST MakeMaterials()
{
    MATERIAL_LIST materials;
    materials.push_back(std::make_unique<MATERIAL_DATA>());
    materials.push_back(std::make_unique<MATERIAL_DATA>());
    for (int i = 0; i < 3; ++i)
        materials[1]->m_Submaterials.push_back(std::make_unique<MATERIAL_DATA>());
    materials.push_back(std::make_unique<MATERIAL_DATA>());
    return materials;
}
constexpr int32_t FLATTENED_MATERIALS = 5;

void CheckBrush(const BRUSH& brush)
{
    Check(brush.m_CornerVertices.size() == 3 * brush.m_Faces.size());
    Check(brush.m_CornerTextures.size() == 3 * brush.m_Faces.size());
    Check(brush.m_VertexNormals.size() == brush.m_Vertices.size());
    for (int32_t index : brush.m_CornerVertices)
        Check(index >= 0 && size_t(index) < brush.m_Vertices.size());
    for (int32_t index : brush.m_CornerTextures)
        Check(index >= 0 && size_t(index) < brush.m_TextureCoordinates.size());
    for (const VECTOR3& v : brush.m_Vertices)
        Check(IsFinite(v) && std::fabs(v.x) < SCENE_WORLD_MAXIMUM && std::fabs(v.y) < SCENE_WORLD_MAXIMUM &&
              std::fabs(v.z) < SCENE_WORLD_MAXIMUM);
    for (const auto& face : brush.m_Faces)
    {
        Check(face && face->GetCount() == 3 && face->m_Source == face.get());
        Check(face->m_Material >= -1 && face->m_Material < FLATTENED_MATERIALS);
        for (int k = 0; k < face->m_Neighbours.GetCount(); ++k)
            Check(face->m_Neighbours[k] >= -1 && size_t(face->m_Neighbours[k]) + 1 <= brush.m_Faces.size());
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClearCompilerPlanes();
    ApplyCompileSettings(SCENE_COMPILE_SETTINGS());
    ClearSceneLists();
    MESH_COPY_STREAM source("fuzz");
    source.AddFile("scene.bse", data, size);
    MATERIAL_LIST materials = MakeMaterials();
    SCENE_GROUP world;
    SCENE_COMPILE_SETTINGS settings;
    Check(ReadBseFile("scene.bse", world, materials, settings, &source));
    Check(source.GetCurrentFileName() == nullptr);

    int32_t cluster = INT32_MIN;
    for (const auto& brush : world.m_Brushes)
    {
        Check(brush != nullptr);
        Check(brush->m_Cluster >= cluster && brush->m_Cluster <= GetSceneLists().m_ClusterCount);
        cluster = brush->m_Cluster;
        CheckBrush(*brush);

        BRUSH copy(*brush);
        SplitBrushUvSeams(copy);
        RemoveZeroAreaFaces(copy);
        // The grid cut makes a face per cell it crosses: only small brushes.
        const float* box = copy.m_Box;
        if (box[3] - box[0] <= 40.0f && box[4] - box[1] <= 40.0f && box[5] - box[2] <= 40.0f)
            CutBrushOnGrid(copy);
        LinkBrushFaces(copy);
        SplitBrushHardEdges(copy);
        RefillBrushFaces(copy);
        ComputeBrushTangents(copy);
        for (int32_t index : copy.m_CornerVertices)
            Check(index >= 0 && size_t(index) < copy.m_Vertices.size());
    }
    ClearCompilerPlanes();
    return 0;
}
