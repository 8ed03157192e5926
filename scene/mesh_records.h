#pragma once
// The records a MESH is made of: faces, subsets with their texture layers and
// index buffers, skin weights, split-vertex lists, named weighted vertex sets
// and weight-sorted vertex groups, each with its chunk reader and writer.

#include <cstdint>
#include <string>
#include <vector>

#include "core/vector3.h"
// The stream result codes of the file reader clash with the window layer's
// macros unless the reader comes first.
#include "core/file_reader.h"
#include "platform/graphics/d3d9.h"

class BINARY_FILE;
class CHUNK_INPUT;

// A triangle: three vertex indices and the neighbouring faces across its
// edges (-1 none). The chunk stores the six 16-bit values.
struct MESH_FACE
{
    int32_t m_Tag = -1; // stamp of the shadow-volume builders
    uint16_t m_Vertices[3] = {0, 0, 0};
    int16_t m_Neighbours[3] = {-1, -1, -1};

    // Triangle-sphere test of the face's corners taken from `positions`.
    bool IntersectsSphere(const VECTOR3* positions, const VECTOR3& centre, float radiusSquared) const;
};
static_assert(sizeof(MESH_FACE) == 16);

// One texture stage of a subset.
struct TEXTURE_LAYER
{
    int32_t m_Flags = 0;         // first value (0x40000: sphere-mapped coordinates)
    int32_t m_TextureIndex = -1; // into the mesh's texture list, -1 none
    int32_t m_TexCoordSet = 0;   // third value
    bool operator==(const TEXTURE_LAYER&) const = default;
};

// A layer whose coordinates the device generates as a sphere map: the
// environment (reflection) texture of its subset.
constexpr int32_t TEXTURE_LAYER_SPHERE_MAP = 0x40000;

constexpr int32_t SUBSET_FLAG_ALPHA_TESTED = 4;
constexpr int32_t INDEX_FORMAT_32 = 4;

// A draw range with its own index buffer.
class MESH_SUBSET
{
public:
    MESH_SUBSET() = default;
    ~MESH_SUBSET();
    MESH_SUBSET(const MESH_SUBSET&) = delete;
    MESH_SUBSET& operator=(const MESH_SUBSET&) = delete;

    int GetLayerCount() const { return int(m_Layers.size()); }
    // Reallocates the layers to n entries, all reset to (0, -1, 0).
    void SetLayerCount(int n);
    // Copies layer i out; false when there is no such layer.
    bool GetLayer(int index, TEXTURE_LAYER& out) const;
    bool IsBatchCompatible(const MESH_SUBSET& other) const;

    // The record from the chunk; false on malformed data or when the index
    // buffer cannot be made.
    bool Read(CHUNK_INPUT& in);
    // Whether every face number and index names a face and vertex of the
    // mesh (the chunk gives those counts after the subsets).
    bool CheckBounds(int faceCount, int vertexCount) const;
    bool Write(BINARY_FILE& out) const;
    bool ReadIndexBuffer(CHUNK_INPUT& in);
    bool WriteIndexBuffer(BINARY_FILE& out) const;
    // Makes an index buffer of `count` indices in the subset's format.
    bool CreateIndexBuffer(int count);
    void ReleaseIndexBuffer();
    bool Is32Bit() const { return m_IndexFormat == INDEX_FORMAT_32; }

    std::vector<TEXTURE_LAYER> m_Layers;
    int32_t m_IndexFormat = 1; // INDEX_FORMAT_32, else 16-bit indices
    IDirect3DIndexBuffer9* m_IndexBuffer = nullptr;
    int32_t m_IndexCount = 0;
    int32_t m_IndexCapacity = 0; // indices the buffer has room for
    std::vector<uint16_t> m_FaceNumbers; // the faces this subset draws
    uint8_t m_ByteFlag = 0;
    uint8_t m_SecondByte = 0;
    int32_t m_Flags = 0; // SUBSET_FLAG_ALPHA_TESTED
    int32_t m_Values[2] = {0, 0};
    int32_t m_TriangleCount = 0;
};

// Skin weights of one vertex.
struct SKIN_ENTRY
{
    int32_t m_InfluenceCount = 0; // 0 to 4
    int16_t m_Bones[4] = {0, 0, 0, 0};
    float m_Weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

constexpr int MAX_INFLUENCES = 4;

class MESH_SKIN
{
public:
    // `vertexCount` is the mesh's; the record must agree with it.
    bool Read(CHUNK_INPUT& in, int vertexCount);
    bool Write(BINARY_FILE& out) const;
    // The largest bone index any entry names, -1 when none.
    int GetHighestBone() const;

    int32_t m_VertexCount = 0;
    std::vector<SKIN_ENTRY> m_Entries;
    std::vector<VECTOR3> m_RestPositions;
    std::vector<VECTOR3> m_RestNormals;
    std::vector<VECTOR3> m_SavedRestPositions; // the modifiers' copy
};

struct BONE_WEIGHT
{
    int32_t m_Bone = 0;
    float m_Weight = 0.0f;
};

// The vertices of a skinned mesh that have one number of influences.
class WEIGHTED_VERTEX_GROUP
{
public:
    bool Read(CHUNK_INPUT& in, int vertexLimit);
    bool Write(BINARY_FILE& out) const;
    void Clear();

    uint32_t m_Count = 0;
    std::vector<VECTOR3> m_Positions;
    std::vector<VECTOR3> m_Normals;
    uint32_t m_Influences = 0;
    std::vector<BONE_WEIGHT> m_Pairs; // m_Influences pairs per vertex
};

// The other vertices split from the same original vertex.
struct SPLIT_VERTEX_LIST
{
    std::vector<uint16_t> m_Vertices;
};

// A named list of (vertex, weight) used by the mesh modifiers.
class WEIGHTED_VERTEX_SET
{
public:
    bool Read(CHUNK_INPUT& in, uint32_t version, int vertexCount);
    bool Write(BINARY_FILE& out) const;

    std::string m_Name;
    std::vector<int32_t> m_Vertices;
    std::vector<float> m_Weights;
    VECTOR3 m_Vector;
};

// Quantisation of the chunk: normals as signed bytes, weights as 16 bits.
int8_t QuantiseNormalComponent(float value);
float DequantiseNormalComponent(int8_t value);
uint16_t QuantiseWeight(float weight);
float DequantiseWeight(uint16_t value);
void WriteQuantisedNormal(BINARY_FILE& out, const VECTOR3& normal);
bool ReadQuantisedNormal(CHUNK_INPUT& in, VECTOR3& normal);
// Per vertex a position (3 floats) and a quantised normal.
bool ReadPositionsAndNormals(CHUNK_INPUT& in, int count, std::vector<VECTOR3>& positions,
                             std::vector<VECTOR3>& normals);
void WritePositionsAndNormals(BINARY_FILE& out, const std::vector<VECTOR3>& positions,
                              const std::vector<VECTOR3>& normals, size_t count);
