#pragma once
// Gathering of a dynamic light's geometry from the world's polygons: the lit
// triangles (path 1: coloured and textured with the radial attenuation; path
// 2: with their tangent frames, one run per world section) and the light's
// world shadow volume; the spot cone; and the polygon-tree query.
//
// The world keeps its polygons in its own structures; LIGHT_WORLD is the
// least the gathering needs of them. The world implements it (its
// GatherPointLightGeometry / GatherSpotLightGeometry forward to the free
// functions below), and tests build small worlds with it.

#include <cstdint>

#include "core/plane.h"
#include "core/vector3.h"

class DYNAMIC_LIGHT;
class SCENE_NODE;
class TEXTURE;

// Polygon flags.
constexpr uint8_t LIGHT_POLYGON_NO_SHADOW = 0x01;
constexpr uint8_t LIGHT_POLYGON_FACES_LIGHT = 0x04;

// One world polygon as the world stores it (16 bytes).
struct LIGHT_POLYGON
{
    uint32_t m_Stamp = 0;
    int32_t m_Plane = -1;
    uint8_t m_Flags = 0;
    uint8_t m_VertexCount = 0;
    int16_t m_Section = -1; // the polygon's light run; -1: never lit
    int32_t m_FirstVertex = 0;
};
static_assert(sizeof(LIGHT_POLYGON) == 16);

// Normal, tangent and binormal of a world vertex (36 bytes).
struct LIGHT_TANGENT_FRAME
{
    VECTOR3 m_Normal;
    VECTOR3 m_Tangent;
    VECTOR3 m_Binormal;
};
static_assert(sizeof(LIGHT_TANGENT_FRAME) == 36);

// A node of the world's polygon tree.
constexpr uint32_t POLYGON_TREE_LEAF = 0x02;
struct POLYGON_TREE_NODE
{
    uint32_t m_Flags = 0;
    VECTOR3 m_Min;
    VECTOR3 m_Max;
    POLYGON_TREE_NODE* m_Children[8] = {};
    int32_t m_First = 0; // leaves: run in the world's polygon-index list
    int32_t m_Count = 0;
};

// The textures of one world section for the shader passes.
struct LIGHT_SECTION
{
    TEXTURE* m_Diffuse = nullptr;
    TEXTURE* m_NormalMap = nullptr;
};

// What the gathering reads of the world. Arrays come with their counts;
// every index read from them is checked against those counts, since the
// world's polygons come from files.
class LIGHT_WORLD
{
public:
    virtual ~LIGHT_WORLD() = default;

    virtual LIGHT_POLYGON* GetPolygons(int& count) = 0;
    virtual const VECTOR3* GetVertices(int& count) const = 0;
    virtual const PLANE* GetPlanes(int& count) const = 0;
    // One neighbouring polygon per polygon vertex (-1 none); as many as vertices.
    virtual const int32_t* GetAdjacency() const = 0;
    // Two floats per vertex; null when the world has none.
    virtual const float* GetTexCoords() const = 0;
    // One frame per vertex; null when the world has none.
    virtual const LIGHT_TANGENT_FRAME* GetTangentFrames() const = 0;
    // The runs the shader passes draw lit triangles in, each with its own
    // textures (LIGHT_SECTION); a polygon names its run in m_Section (the
    // world: one run per surface material).
    virtual int GetLightRunCount() const = 0;
    virtual const POLYGON_TREE_NODE* GetPolygonTree() const = 0;
    virtual const int32_t* GetPolygonIndexList(int& count) const = 0;
    // Raises the process-wide query stamp and returns the new value.
    virtual uint32_t RaiseQueryStamp() = 0;

    // The polygons in leaves whose boxes meet the query box, each once, at
    // most `capacity`; the number collected.
    int QueryPolygonsInBox(const VECTOR3& centre, float halfSize, int32_t* list, int capacity);
    int QueryPolygonsInBounds(const VECTOR3& minimum, const VECTOR3& maximum, int32_t* list, int capacity);
    void CollectPolygonsInBox(const POLYGON_TREE_NODE* node, const VECTOR3& minimum, const VECTOR3& maximum,
                              uint32_t stamp, int32_t* list, int capacity, int& count);
};

// 1/sqrt(x) by the bit-pattern estimate and one Newton step (x > 0).
float InverseSqrtFast(float x);

// Fill the light's buffers; false for a light of the wrong type, a lighting
// path other than 1 or 2, or a buffer that cannot be made or grown (the
// buffers are then unlocked, empty and not drawn this frame).
bool GatherPointLightGeometry(LIGHT_WORLD& world, DYNAMIC_LIGHT* light, SCENE_NODE* camera);
bool GatherSpotLightGeometry(LIGHT_WORLD& world, DYNAMIC_LIGHT* light, SCENE_NODE* camera);

// Test control: the next `count` buffer creations or growths of the
// gathering fail as a device out of memory would.
void FailNextLightBufferCreations(int count);

// Vertex layouts of the lit buffer.
constexpr int LIT_VERTEX_SIZE_FIXED = 24;
constexpr unsigned LIT_VERTEX_FVF_FIXED = 0x142;
constexpr int LIT_VERTEX_SIZE_SHADER = 44;
// First sizes and growth steps of the buffers.
constexpr int LIT_BUFFER_STEP = 1024;
constexpr int SHADOW_VERTEX_STEP = 4096;
constexpr int SHADOW_INDEX_STEP = 8192;
// The shadow buffers grow when this few vertices or indices remain.
constexpr int SHADOW_BUFFER_RESERVE = 128;
