#pragma once
// A point or spot light that lights the world and the objects in it at run
// time: one or two additive passes over the world triangles in its reach,
// clipped to its screen rectangle, optionally with stencil shadows.
// Gathering of its triangles: render/light_geometry.h; its passes:
// render/light_passes.h; its stencil shadows: render/shadow_passes.h.

#include <cfloat>
#include <cstdint>
#include <vector>

#include "core/matrix.h"
#include "core/plane.h"
#include "core/pointer_array.h"
#include "core/vector3.h"
#include "render/device_resource.h"
#include "scene/bit_array.h"
#include "scene/light_node.h"

class SHADOW_CASTER_LIST;
class TEXTURE;
class WORLD_ENTRY;
struct LIGHT_SECTION;

// Light types of the light block.
constexpr int LIGHT_TYPE_POINT = 1;
constexpr int LIGHT_TYPE_SPOT = 2;

// The polygon list holds this many entries (not a power of two: kept as the
// stored capacity).
constexpr int LIGHT_POLYGON_CAPACITY = 16834;

// Flags of DYNAMIC_LIGHT::GetShadowFlags.
constexpr uint32_t LIGHT_SHADOW_WORLD = 0x01;
constexpr uint32_t LIGHT_SHADOW_OBJECTS = 0x02;
constexpr uint32_t LIGHT_SHADOW_TWO_SIDED = 0x10;
constexpr uint32_t LIGHT_SHADOW_DEPTH_FAIL = 0x20;
constexpr uint32_t LIGHT_SHADOW_SHADER_PATH = 0x40;

// Process-wide constants each light copies when it is made.
constexpr int DEFAULT_SHADOW_MAP_SIZE = 512;
constexpr float DEFAULT_SHADOW_DEPTH_BIAS = -0.007f;
constexpr float DEFAULT_SHADOW_FILTER_SCALE = 6.0f;

// A default-pool buffer with its element count and capacity.
struct LIGHT_VERTEX_BUFFER
{
    IDirect3DVertexBuffer9* m_Buffer = nullptr;
    int m_Count = 0;
    int m_Capacity = 0;
};
struct LIGHT_INDEX_BUFFER
{
    IDirect3DIndexBuffer9* m_Buffer = nullptr;
    int m_Count = 0;
    int m_Capacity = 0;
};

class DYNAMIC_LIGHT : public LIGHT_NODE, public DEVICE_RESOURCE
{
public:
    DYNAMIC_LIGHT();
    ~DYNAMIC_LIGHT() override;

    void OnLostDevice() override;
    bool OnResetDevice() override;
    // Makes the next frame see the light as moved.
    void ResetCachedPosition();
    uint32_t GetShadowFlags() const;
    // 0 when nothing changed or the light fell back to no shadows.
    int SetShadowMode(int mode);
    bool CastsShadows() const { return m_WorldShadows || m_ObjectShadows; }
    int GetType() const { return int(m_Light.Type); }

    // Deletes a caster list of this light (its holder is told first).
    void DeleteCasterList(SHADOW_CASTER_LIST* list);

    // The spot cone: planes, reach and box (light_geometry.cpp).
    void UpdateBounds();

    // The spot light's shadow map and its depth surface (shadow_map.cpp);
    // true and nothing made for other lights.
    bool CreateShadowMap();

    // Screen rectangles and passes (light_passes.cpp).
    void ComputeScreenRect();
    void ComputeCornerScreenRect();
    void MergeScreenRects();
    bool RenderShadowVolumes();
    bool RenderShadowVolumesWithFlags(uint32_t flags);
    void SetSpotProjectionConstants();
    bool DrawFixedPointPass();
    bool DrawFixedSpotPass();
    bool DrawShaderPointPass(const LIGHT_SECTION* sections, int sectionCount, SCENE_NODE* camera);
    bool DrawShaderSpotPass(const LIGHT_SECTION* sections, int sectionCount, SCENE_NODE* camera);

    BIT_ARRAY m_SectionsInReach;
    VECTOR3 m_CachedPosition{9999.0f, 9999.0f, 9999.0f};
    VECTOR3 m_CachedDirection{0.0f, 0.0f, 1.0f};
    float m_CachedRange = 9999.0f;
    float m_CachedColour[4] = {999.0f, 999.0f, 999.0f, 99.0f};
    float m_CachedConeAngle = 999.0f;
    float m_StableTime = 0.0f;
    bool m_Static = false;
    bool m_Visible = false;
    bool m_Enabled = true;
    VECTOR3 m_GatherBox[2] = {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    float m_GatherMargin = 1.0f;
    float m_Reach = 0.0f;
    bool m_WorldShadows = true;
    bool m_ObjectShadows = true;
    MATRIX m_ProjectionMatrix;
    MATRIX m_FalloffMatrix;
    PLANE m_ConePlanes[6];
    float m_ScreenRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    VECTOR3 m_ShadowBox[2] = {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    float m_ShadowScreenRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_StencilRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int m_Mode = 0;
    std::vector<int32_t> m_Polygons; // LIGHT_POLYGON_CAPACITY entries
    int m_PolygonCount = 0;
    LIGHT_VERTEX_BUFFER m_LitBuffer;
    std::vector<int32_t> m_SectionFirst;
    std::vector<int32_t> m_SectionEnd;
    std::vector<int32_t> m_SectionCount;
    LIGHT_VERTEX_BUFFER m_ShadowVertices;
    LIGHT_INDEX_BUFFER m_ShadowIndices;
    POINTER_ARRAY<WORLD_ENTRY> m_LitEntries;
    POINTER_ARRAY<SHADOW_CASTER_LIST> m_CasterLists;
    int m_WorldVolumeTriangles = 0;
    // Triangles of the objects' shadow volumes drawn in the current frame.
    int m_ObjectVolumeTriangles = 0;
    TEXTURE* m_ShadowMap = nullptr;
    IDirect3DSurface9* m_ShadowDepthSurface = nullptr;
    int m_ShadowMapSize = DEFAULT_SHADOW_MAP_SIZE;
    float m_ShadowDepthBias = DEFAULT_SHADOW_DEPTH_BIAS;
    float m_ShadowFilterScale = DEFAULT_SHADOW_FILTER_SCALE;
    int m_PassIndex = 0;
    // Set when a gathering failed with buffers left unusable for this frame:
    // the passes then draw nothing from them.
    bool m_GatherFailed = false;

private:
    void ReleaseGatheredBuffers();
    void ReleaseShadowMap();
};
