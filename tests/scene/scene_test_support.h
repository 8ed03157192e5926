#pragma once
// Helpers shared by the scene tests: meshes made from code, chunks and
// object files in memory.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/file_reader.h"
#include "core/memory_stream.h"
#include "scene/mesh.h"
#include "scene/mesh_builder.h"
#include "scene/mesh_cache.h"
#include "scene/mesh_copy_stream.h"
#include "scene/mesh_services.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
#include "scene/skinning.h"

namespace scene_test
{

inline std::vector<uint8_t> Bytes(const MEMORY_STREAM& stream)
{
    return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
}

inline std::vector<uint8_t> ChunkBytes(MESH& mesh)
{
    MEMORY_STREAM stream;
    mesh.WriteMeshChunk(stream);
    return Bytes(stream);
}

// Reads a chunk from bytes; null when the reader refuses it.
inline std::unique_ptr<MESH> ReadChunk(const std::vector<uint8_t>& bytes, SCENE_NODE* owner = nullptr)
{
    MESH_COPY_STREAM source("chunks");
    source.AddFile("chunk", bytes.data(), bytes.size());
    if (!source.OpenFile("chunk"))
        return nullptr;
    auto mesh = std::make_unique<MESH>();
    if (!mesh->ReadMeshChunk(owner, source, &source))
        return nullptr;
    return mesh;
}

inline std::unique_ptr<MESH> MakeMesh(void (*build)(MESH_GEOMETRY&))
{
    MESH_GEOMETRY geometry;
    build(geometry);
    return std::unique_ptr<MESH>(CreateMeshFromGeometry(geometry));
}

inline void SphereGeometry(MESH_GEOMETRY& g)
{
    BuildSphereGeometry(g, 16, 12);
}

// A single triangle in the z = 0 plane, facing -z (front towards a viewer at -z).
inline void TriangleGeometry(MESH_GEOMETRY& g)
{
    const VECTOR3 n(0.0f, 0.0f, -1.0f);
    g.AddVertex(VECTOR3(0, 0, 0), n, 0, 0);
    g.AddVertex(VECTOR3(0, 1, 0), n, 0, 1);
    g.AddVertex(VECTOR3(1, 0, 0), n, 1, 0);
    g.AddTriangle(0, 1, 2);
}

// Bytes of an object file holding `root`.
inline std::vector<uint8_t> ObjectFileBytes(SCENE_NODE& root)
{
    MEMORY_STREAM stream;
    stream.WriteString("IOBJ");
    stream.WriteInt(5);
    stream.WriteInt(int32_t(root.m_Kind));
    root.Save(stream);
    return Bytes(stream);
}

inline std::unique_ptr<SCENE_NODE> LoadFromBytes(const std::vector<uint8_t>& bytes, const char* name = "test.obj",
                                                 const char* sourceName = "memory")
{
    MESH_COPY_STREAM source(sourceName);
    source.AddFile(name, bytes.data(), bytes.size());
    return std::unique_ptr<SCENE_NODE>(LoadObjectFile(name, &source, nullptr));
}

// A skinned mesh read from a chunk: each vertex of `positions` with its
// skin entry, `sets` coordinate sets, faces over consecutive triples.
inline std::unique_ptr<MESH> MakeSkinnedMesh(const std::vector<VECTOR3>& positions,
                                             const std::vector<SKIN_ENTRY>& entries, int sets)
{
    MESH mesh;
    const int count = int(positions.size());
    mesh.m_TexCoordSetCount = sets;
    mesh.m_VertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | (DWORD(sets) << D3DFVF_TEXCOUNT_SHIFT);
    mesh.m_VertexStride = ComputeVertexStride(true, false, sets);
    mesh.m_VertexCount = count;
    mesh.m_Flags = MESH_FLAG_SKINNED;
    for (int f = 0; f + 2 < count; f += 3)
    {
        MESH_FACE face;
        face.m_Vertices[0] = uint16_t(f);
        face.m_Vertices[1] = uint16_t(f + 1);
        face.m_Vertices[2] = uint16_t(f + 2);
        mesh.m_Faces.push_back(face);
    }
    // The writer takes a skinned mesh's vertices from its rest data.
    mesh.m_Skin = new MESH_SKIN();
    mesh.m_Skin->m_VertexCount = count;
    mesh.m_Skin->m_Entries = entries;
    mesh.m_Skin->m_RestPositions = positions;
    mesh.m_Skin->m_RestNormals.assign(size_t(count), VECTOR3(0.0f, 1.0f, 0.0f));
    mesh.m_VertexRestNormals.assign(size_t(count), VECTOR3(0.0f, 1.0f, 0.0f));
    for (int i = 0; i < count; ++i)
        for (int s = 0; s < sets; ++s)
        {
            mesh.m_SkinnedTexCoords.push_back(float(i) + 0.25f * float(s));
            mesh.m_SkinnedTexCoords.push_back(float(s));
        }
    mesh.m_Tangents.assign(size_t(count), VECTOR3(1.0f, 0.0f, 0.0f));
    return ReadChunk(ChunkBytes(mesh));
}

// Starts every test of the subsystem from the same process-wide state.
class SCENE_STATE_RESET
{
public:
    SCENE_STATE_RESET()
    {
        ResetSharedMeshCache();
        ResetSkinningState();
        FailNextMeshBufferLocks(0);
    }
    ~SCENE_STATE_RESET()
    {
        ResetSharedMeshCache();
        ResetSkinningState();
        FailNextMeshBufferLocks(0);
    }
};

} // namespace scene_test
