#pragma once
// The render batches of a world: per-section vertex buffers sorted by
// material and lightmap page, the frame's batch lists and sky list, and the
// world-wide buffer of the light and depth passes. Beside them: the
// program-wide switches the application keys change, the static vertex
// lighting of unlit corners and height fields, and the sort comparators.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/plane.h"
#include "core/vector3.h"
#include "platform/graphics/d3d9.h"
#include "render/height_field.h"
#include "world/world_geometry.h"

class TEXTURE;
class LIGHT_NODE;
class LIGHTING_SET;
class WORLD;

// One vertex of a section buffer: position, diffuse colour, lightmap
// coordinates (set 0), texture coordinates (set 1).
struct WORLD_BATCH_VERTEX
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    uint32_t m_Colour = 0xFFFFFFFFu;
    float m_LightmapU = 0.0f, m_LightmapV = 0.0f;
    float m_U = 0.0f, m_V = 0.0f;
};
static_assert(sizeof(WORLD_BATCH_VERTEX) == 32);
constexpr DWORD WORLD_BATCH_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2; // 0x242

// One vertex of the world-wide light-and-depth buffer.
struct WORLD_LIGHT_VERTEX
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float m_NormalX = 0.0f, m_NormalY = 0.0f, m_NormalZ = 0.0f;
    float m_U = 0.0f, m_V = 0.0f;
};
static_assert(sizeof(WORLD_LIGHT_VERTEX) == 32);
constexpr DWORD WORLD_LIGHT_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1; // 0x112

// Bump buffers: the tangent frame (36 bytes) and the light vector (12 bytes)
// of each material-buffer vertex.
constexpr UINT WORLD_TANGENT_STRIDE = 36;
constexpr UINT WORLD_LIGHT_VECTOR_STRIDE = 12;

struct VERTEX_BUFFER_RELEASE
{
    void operator()(IDirect3DVertexBuffer9* buffer) const
    {
        if (buffer)
            buffer->Release();
    }
};
using VERTEX_BUFFER_OWNER = std::unique_ptr<IDirect3DVertexBuffer9, VERTEX_BUFFER_RELEASE>;

// A first vertex and a vertex count; count 0 is an empty run.
struct WORLD_RUN
{
    int32_t m_First = 0;
    int32_t m_Count = 0;
};

// What one section draws with. Buffers the device refused stay null and the
// section is then never queued.
struct WORLD_SECTION_BATCHES
{
    VERTEX_BUFFER_OWNER m_MaterialBuffer;
    VERTEX_BUFFER_OWNER m_PageBuffer;
    VERTEX_BUFFER_OWNER m_TangentBuffer;     // shader path with normal mapping only
    VERTEX_BUFFER_OWNER m_LightVectorBuffer; // likewise
    int m_VertexCount = 0;
    std::vector<uint32_t> m_VertexColours; // of vertex-lit corners, in buffer order
    std::vector<bool> m_VertexLit;         // one per material-buffer vertex
    // By material index: the material's run in the material buffer.
    std::vector<WORLD_RUN> m_MaterialRanges;
    // By material index, then lightmap page: the material's run on that page.
    std::vector<std::vector<WORLD_RUN>> m_MaterialPageRuns;
    // By material index: the material's vertex-lit triangles (no page).
    std::vector<WORLD_RUN> m_MaterialVertexLitRuns;
    // By lightmap page: the page's run in the page buffer; vertex-lit apart.
    std::vector<WORLD_RUN> m_PageRanges;
    WORLD_RUN m_VertexLitPageRange;
    int m_LightingGroup = -1;
};

// The lightmap page of vertex-lit triangles in batches: drawn with the white
// texture (gathered lightmap 0) and the vertex colours.
constexpr int WORLD_PAGE_VERTEX_LIT = -1;

struct WORLD_SUB_BATCH
{
    int m_Page = 0;
    int m_Stamp = -1;
    IDirect3DVertexBuffer9* m_Buffer = nullptr;
    IDirect3DVertexBuffer9* m_LightVectorBuffer = nullptr;
    IDirect3DVertexBuffer9* m_TangentBuffer = nullptr;
    int m_First = 0;
    int m_Count = 0;
    int m_LightingGroup = -1;
};

struct WORLD_MATERIAL_BATCH
{
    int m_Material = 0;
    int m_Stamp = -1;
    int m_LightingGroup = -1;
    std::vector<WORLD_SUB_BATCH> m_SubBatches; // by page
    // Per page: the frame stamp and how many sub-batches of the page that
    // frame has filled. They lead the page's run, so the next run of the
    // page goes straight to the element after them.
    std::vector<std::pair<int, int>> m_PageFill;
};

// A run of sky polygons: drawn into the stencil, then its skybox through it.
// Current when m_Stamp equals the world's frame stamp. Sorted by the sky key
// (as an address) so the runs of one skybox stand together.
struct WORLD_SKY_RUN
{
    int m_Stamp = -1;
    IDirect3DVertexBuffer9* m_Buffer = nullptr; // WORLD_BATCH_VERTEX, stride 32
    int m_First = 0;
    int m_Count = 0; // a multiple of 3
    // The lighting set whose skybox shows: its m_SkyKey and m_SkyFaces.
    const LIGHTING_SET* m_LightingSet = nullptr;
};

struct WORLD_BATCHES
{
    std::vector<WORLD_SECTION_BATCHES> m_Sections; // by section index
    std::vector<WORLD_MATERIAL_BATCH> m_MaterialBatches;
    std::vector<WORLD_SKY_RUN> m_SkyRuns;
    // World-wide light-and-depth data: every section's material runs in
    // build order, with parallel run lists (material, triangle count).
    std::vector<WORLD_LIGHT_VERTEX> m_WorldVertices;
    VERTEX_BUFFER_OWNER m_WorldBuffer;
    int m_WorldBufferVertices = 0; // vertices the device buffer holds
    std::vector<int32_t> m_RunMaterials;
    std::vector<int32_t> m_RunTriangles;
    // Debug configurations that replace the four normal ones.
    uint8_t m_DebugLightmapsOnly = 0;
    uint8_t m_DebugFlatColour = 0;
};

// ---- switches the application keys change ----
// The fixed-function combine of the texture with the lightmap: MODULATE or
// MODULATE2X (the shader path then takes its double-bright program).
DWORD GetLightmapCombine();
void SetLightmapCombine(DWORD operation);
void ToggleLightmapCombine();
// The lightmap boost in [0, 1], stepped by 0.05.
float GetLightmapBoost();
void SetLightmapBoost(float boost);
void StepLightmapBoost(int steps);
// Cycles the world's batch debug: off, lightmaps only, flat colour.
void ToggleBatchDebug(WORLD& world);

// ---- static vertex lighting ----
// The lights and ambient colour the static vertex lighting uses.
void SetStaticVertexLighting(const std::vector<LIGHT_NODE*>& lights, const D3DCOLORVALUE& ambient);
// The static lighting of a point on a surface: 0x00RRGGBB. `lightDirection`
// (optional) receives the sum of the directions towards the lights that
// reached the point; the scales (optional) multiply the lights' colours and
// the ambient colour per component.
uint32_t ComputeStaticVertexColour(const VECTOR3& point, const VECTOR3& normal, const PLANE& plane,
                                   VECTOR3* lightDirection, const D3DCOLORVALUE* colourScale,
                                   const D3DCOLORVALUE* ambientScale, bool includeDirectional);
// The height fields' per-vertex lighting for a world: its gathered static
// lights with a black ambient, directional lights included.
HEIGHT_FIELD_LIGHTING MakeHeightFieldLighting(const WORLD& world);

// ---- comparators: -1, 0 or 1 ----
int CompareTriangleMaterial(const POLYGON_RECORD& a, const POLYGON_RECORD& b);
int CompareTriangleLightmapPage(const POLYGON_RENDER_INFO& a, const POLYGON_RENDER_INFO& b);
// The leading 32-bit key of two records.
int CompareRecordKey(const int32_t* a, const int32_t* b);

// Test control: the next `count` section buffer creations are refused as if
// the device had run out of memory.
void RefuseNextBatchBuffers(int count);
