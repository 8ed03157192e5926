#pragma once
// MESH: the renderable triangle mesh of the mesh-bearing scene nodes: a
// vertex buffer with its layout, faces, subsets with their own index buffers
// and texture layers, a shared material, textures and bump maps, processor
// copies of positions for picking, bounds and collision, optional skin
// weights, split-vertex lists, weighted vertex sets and modifiers.
//
// A mesh is filled from an "IMSH" chunk (scene/mesh_chunk.cpp), shared
// between keyed mesh nodes through the shared-mesh cache with a reference
// count, and copied on write (MakeUnique). Without a graphics device the
// buffers live in system memory, so meshes load, skin and answer queries
// headless.

#include <cstdint>
#include <string>
#include <vector>

#include "core/plane.h"
#include "core/pointer_array.h"
#include "core/vector3.h"
#include "scene/mesh_records.h" // first: it orders the file reader before the device header
#include "platform/graphics/d3d9.h"
#include "render/device_resource.h"

class BINARY_FILE;
class FILEREADER;
class MATRIX;
class MESH_MODIFIER;
class SCENE_NODE;
class TEXTURE;

// The mesh flag word (MESH::m_Flags).
enum MESH_FLAGS : uint32_t
{
    MESH_FLAG_COLOUR = 0x0001,          // vertices carry a colour after the normal
    MESH_FLAG_PROGRESSIVE = 0x0002,     // a PROGRESSIVE_MESH
    MESH_FLAG_DEFERRED = 0x0004,        // drawn in the renderer's later, sorted pass
    MESH_FLAG_TAGS = 0x0010,            // the chunk carries per-vertex 16-bit tags
    MESH_FLAG_SKINNED = 0x0020,         // carries a MESH_SKIN; dynamic buffers; never shared
    MESH_FLAG_SKIN_PENDING = 0x0040,    // skin out of date (the renderer's mark)
    MESH_FLAG_SKIN_CHANGED = 0x0080,    // set by every skinning
    MESH_FLAG_ALPHA_TESTED = 0x0100,    // some subset is alpha-tested
    MESH_FLAG_SKIP_TRANSPARENT = 0x0400,
    MESH_FLAG_NO_SHADOW = 0x0800,       // casts no shadow volume
};

constexpr uint32_t IMSH_VERSION = 9;
// Text buffers of the chunk (names of sets and modifiers).
constexpr int MESH_NAME_BUFFER = 771;

class MESH : public DEVICE_RESOURCE
{
public:
    MESH();
    ~MESH() override;

    // Device-resource face: skinned meshes drop and rebuild their dynamic buffers.
    void OnLostDevice() override;
    bool OnResetDevice() override;

    virtual bool IsFaceActive(int face) const;
    virtual bool RestoreBuffers();
    virtual bool ReleaseBuffers();
    // Level-of-detail slots; plain meshes have one level.
    virtual bool BuildLevels();
    virtual int Refine(int steps);
    virtual int Coarsen(int steps);
    virtual float GetDetail() const;
    virtual int SetDetail(float detail);
    virtual void SetMinimumDetail();
    virtual void SetMaximumDetail();
    // Nearest crossing of the segment with the active faces, in the space of
    // the cached positions; 1 when some face was hit.
    virtual int IntersectRay(const VECTOR3& start, const VECTOR3& end, VECTOR3& hit) const;
    virtual int WriteMeshChunk(BINARY_FILE& out);
    // Reads a chunk and builds the buffers; 0 on malformed data.
    virtual int ReadMeshChunk(SCENE_NODE* owner, FILEREADER& in, FILEREADER* textureSource);
    // Copy-on-write: the mesh itself when unshared or when the caller is its
    // last user (then it leaves the cache); else a new private copy, or null.
    virtual MESH* MakeUnique();
    virtual void ComputeFacePlanes();

    // Sharing.
    int AddReference() { return ++m_ReferenceCount; }
    // Drops one user; deletes the mesh (leaving the cache) when none is
    // left. The remaining count (-1 or 0 when deleted).
    int ReleaseReference();
    int GetReferenceCount() const { return m_ReferenceCount; }

    // Vertex access. LockVertices and LockVerticesReadOnly answer null when
    // the lock fails; LockVerticesUnchecked is the same whole-buffer lock for
    // callers that test the result themselves.
    uint8_t* LockVertices();
    uint8_t* LockVerticesReadOnly();
    uint8_t* LockVerticesUnchecked();
    bool UnlockVertices();

    // Processor copies of the positions.
    void CachePositions();
    bool HasPositionCache() const { return m_HasPositionCache; }
    const VECTOR3* GetPositions() const { return m_HasPositionCache ? m_PositionCache.data() : nullptr; }
    VECTOR3* GetPositions() { return m_HasPositionCache ? m_PositionCache.data() : nullptr; }
    // Scaled positions: the position cache itself for a skinned mesh.
    const VECTOR3* GetScaledPositions() const;
    void BuildScaledPositions(const VECTOR3& scale);
    void BuildTransformedPositions(const MATRIX& matrix);

    bool BuildIndexBuffer();
    bool BuildSubmeshIndexBuffers();
    bool CreateTangentVertexBuffer();
    // Appends a texture (its reference passes to the mesh) with its name; its
    // index in the texture list.
    int AppendTexture(TEXTURE* texture, const char* name);
    // Whether the device and the mesh's tangents allow a tangent stream.
    bool CanHaveTangentBuffer() const;
    // Vertex normals from the faces (each weighted by its angle at the corner,
    // through the layer), written into the vertex data; 0 when a step fails.
    int RecomputeNormals();
    // Box from the cached positions, then its eight corners.
    void ComputeBounds();

    bool IsSkinned() const { return (m_Flags & MESH_FLAG_SKINNED) != 0; }
    bool HasNormals() const { return (m_VertexFormat & D3DFVF_NORMAL) != 0 || m_ReadFromChunk; }
    bool HasColourSlot() const { return (m_Flags & MESH_FLAG_COLOUR) != 0 || (m_VertexFormat & D3DFVF_DIFFUSE) != 0; }
    int GetFaceCount() const { return int(m_Faces.size()); }
    // Frees the faces and face planes and makes n fresh ones of each (the
    // planes then wait to be computed); a negative n leaves none.
    void SetFaceCount(int n);
    // Shared by the destructor and a failed read or build: releases every
    // buffer, and every texture and bump map the mesh holds.
    void ReleaseAllBuffers();
    void ReleaseTextures();
    int GetVertexCount() const { return m_VertexCount; }
    // The FVF of the vertex buffer: XYZ | NORMAL | TEX(k), with DIFFUSE for the colour layout.
    DWORD GetBufferFormat() const;
    // Byte offsets within a vertex of the layout.
    int GetNormalOffset() const { return 12; }
    int GetColourOffset() const { return HasNormals() ? 24 : 12; }
    int GetTexCoordOffset() const { return GetColourOffset() + (HasColourSlot() ? 4 : 0); }
    // The stride the layout needs.
    int GetLayoutStride() const { return GetTexCoordOffset() + 8 * m_TexCoordSetCount; }

    VECTOR3 GetVertexPosition(const uint8_t* vertices, int index) const;
    VECTOR3 GetVertexNormal(const uint8_t* vertices, int index) const;
    void GetVertexTexCoord(const uint8_t* vertices, int index, int set, float& u, float& v) const;
    void SetVertexPosition(uint8_t* vertices, int index, const VECTOR3& position) const;

    // Texture names as read (kept so that a mesh writes back without a renderer).
    const char* GetTextureName(int index) const;
    const char* GetBumpMapName(int index) const;

    uint32_t m_Flags = 0;
    VECTOR3 m_SphereCentre;
    float m_SphereRadius = 0.0f;
    VECTOR3 m_BoxMin;
    VECTOR3 m_BoxMax;
    VECTOR3 m_BoxCorners[8];
    int32_t m_TexCoordSetCount = 0;
    float m_HeaderValue = 0.0f;
    uint32_t m_VertexFormat = 0;
    SCENE_NODE* m_OwnerNode = nullptr;
    int32_t m_ReferenceCount = 0;
    std::string m_CacheKey;
    int32_t m_ChunkSize = 0;
    uint64_t m_ChunkHash = 0; // of the chunk's bytes: a cache hit must be the same data
    const D3DMATERIAL9* m_Material = nullptr; // shared record, or m_OwnMaterial
    D3DMATERIAL9 m_OwnMaterial = {};
    POINTER_ARRAY<TEXTURE> m_Textures;  // one reference each
    POINTER_ARRAY<TEXTURE> m_BumpMaps;  // one reference each
    std::vector<std::string> m_TextureNames;
    std::vector<std::string> m_BumpMapNames;
    OWNING_POINTER_ARRAY<MESH_SUBSET> m_Subsets;
    std::vector<MESH_FACE> m_Faces;
    int32_t m_VertexStride = 0;
    int32_t m_VertexCount = 0;
    IDirect3DVertexBuffer9* m_VertexBuffer = nullptr;
    int32_t m_MinimumIndex = 0;
    int32_t m_ActiveVertexCount = 0;
    IDirect3DVertexBuffer9* m_TangentBuffer = nullptr;
    std::vector<VECTOR3> m_Tangents;
    std::vector<VECTOR3> m_Binormals;
    std::vector<VECTOR3> m_PositionCache;
    // Skinned meshes: the rest normal of every vertex in the current
    // numbering (the dynamic buffer is rewritten from it).
    std::vector<VECTOR3> m_VertexRestNormals;
    bool m_HasPositionCache = false;
    // Skinned meshes: every coordinate set of every vertex (2 floats per set),
    // kept to rewrite the dynamic vertex buffer.
    std::vector<float> m_SkinnedTexCoords;
    std::vector<VECTOR3> m_ScaledPositions;
    bool m_HasScaledPositions = false;
    MESH_SKIN* m_Skin = nullptr;
    uint8_t m_GroupsBuilt = 0;
    WEIGHTED_VERTEX_GROUP m_Groups[4];
    std::vector<VECTOR3> m_GroupOrderPositions;
    int32_t m_SkinStamp = -1; // renderer frame of the last skinning
    int32_t m_HighestSkinBone = -2; // highest bone index of the skin data, -2 until known
    bool m_HasSplitLists = false;
    std::vector<SPLIT_VERTEX_LIST> m_SplitLists; // one entry per vertex when present
    std::vector<uint16_t> m_VertexTags;
    IDirect3DIndexBuffer9* m_IndexBuffer = nullptr; // whole-mesh 16-bit indices
    int32_t m_IndexBufferVertexCount = 0;
    int32_t m_IndexBufferMinimumIndex = 0;
    OWNING_POINTER_ARRAY<WEIGHTED_VERTEX_SET> m_WeightedSets;
    OWNING_POINTER_ARRAY<MESH_MODIFIER> m_Modifiers;
    std::vector<PLANE> m_FacePlanes;
    uint8_t m_FacePlanesStale = 1;
    // Read by the renderer's drawing: additive texture pass when not 0, and
    // the node whose world position stands for the mesh in the frustum test.
    float m_AdditiveValue = 0.0f;
    SCENE_NODE* m_ReferenceNode = nullptr;

protected:
    // Creates the vertex buffer for the current layout, count and flags.
    bool CreateVertexBuffer();
    // Writes/reads the sections of the chunk after the tag and version.
    int ReadChunkBody(SCENE_NODE* owner, CHUNK_INPUT& in, uint32_t version, FILEREADER* textureSource);
    bool ReadTextures(CHUNK_INPUT& in, FILEREADER& source, FILEREADER* textureSource);
    bool ReadVertices(CHUNK_INPUT& in);
    bool ReadLaterSections(CHUNK_INPUT& in, uint32_t version);
    bool WriteVertices(BINARY_FILE& out);

    bool m_ReadFromChunk = false; // chunk meshes always have normals
};

// The stride of a vertex layout (position, optional normal and colour,
// `sets` coordinate pairs).
int ComputeVertexStride(bool normal, bool colour, int sets);

// The fast inverse square root of the face planes.
float FastInverseSquareRoot(float value);
