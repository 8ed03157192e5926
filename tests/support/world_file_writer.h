#pragma once
// Writes world files field by field for tests, fuzz fixtures and
// benchmarks: every version ("HALVWLD_2_1" to "2_3"), polygons of 3 to 127
// vertices, and corrupt variants through the override fields. Plain C++ with
// no engine code, so any program can link it; the octree section is given
// as bytes (see tests/support/world_file_octree.h to build it with the
// engine's own octree build and save).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using TEST_POINT = std::array<float, 3>;
using TEST_PAIR = std::array<float, 2>;

struct TEST_WORLD_MATERIAL
{
    bool m_Used = true;
    std::string m_Bump, m_Diffuse, m_Reflection; // empty: absent
    bool m_Opacity = false;
    std::vector<int32_t> m_Layers;
    TEST_POINT m_DiffuseColour = {1, 1, 1};
    TEST_POINT m_AmbientColour = {0.2f, 0.2f, 0.2f};
};

struct TEST_WORLD_LIGHT
{
    int32_t m_Type = 1;
    TEST_POINT m_Colour = {1, 1, 1};
    TEST_POINT m_Position = {0, 0, 0};
    TEST_POINT m_Direction = {0, -1, 0};
    float m_Range = 10.0f;
    float m_OuterWidth = 1.0f;
    float m_Hotspot = 30.0f;
    float m_Falloff = 45.0f;
    int32_t m_Decay = 0;
    float m_AttenuationStart = 0.0f;
    float m_Multiplier = 1.0f;
};

struct TEST_WORLD_SET
{
    std::string m_Name;
    std::vector<TEST_WORLD_LIGHT> m_Lights;
    std::vector<std::string> m_Lightmaps;
    TEST_POINT m_Ambient = {0.15f, 0.15f, 0.15f};
};

struct TEST_WORLD_POLYGON
{
    uint8_t m_Flags = 0;
    int16_t m_Material = 0;
    std::vector<TEST_POINT> m_Positions;
    std::vector<TEST_POINT> m_Normals; // unit; missing ones are (0, 1, 0)
    std::vector<int32_t> m_Neighbours; // missing ones are -1
    std::vector<TEST_PAIR> m_Texture;  // missing ones are (0, 0)
    int16_t m_LightmapPage = -1;
    uint8_t m_LightmapColumn = 0;
    uint8_t m_LightmapRow = 0;
    std::vector<TEST_PAIR> m_Lightmap; // 0 to 1; missing ones are (0, 0)
    int32_t m_Plane = -1;
    int32_t m_Section = 0;
    // Written as the vertex-count byte in place of the real count.
    std::optional<int8_t> m_CountByte;
};

struct TEST_WORLD_PORTAL
{
    std::array<float, 4> m_Plane = {1, 0, 0, 0};
    std::vector<TEST_POINT> m_Points;
    int32_t m_Beyond = -1;
};

struct TEST_WORLD_TRIANGLE_SET
{
    std::array<float, 6> m_Box = {0, 0, 0, 0, 0, 0};
    std::vector<float> m_Triangles; // nine floats each
};

struct TEST_WORLD_SECTION
{
    int32_t m_Index = 0; // written in 2.3 only
    TEST_POINT m_Centre = {0, 0, 0};
    float m_Radius = 0.0f;
    std::array<float, 6> m_Box = {0, 0, 0, 0, 0, 0};
    std::vector<TEST_WORLD_PORTAL> m_Portals;
    std::vector<int32_t> m_Spares;
    std::vector<TEST_WORLD_TRIANGLE_SET> m_TriangleSets;
};

struct TEST_WORLD_HEIGHT_FIELD
{
    int32_t m_Section = 0;
    std::array<float, 6> m_Box = {0, 0, 0, 1, 1, 1};
    std::string m_Image = "height.tga", m_First = "grass.tga", m_Second = "rock.tga";
    std::array<float, 4> m_Scales = {1, 1, 2, 2};
};

struct TEST_WORLD_FILE
{
    int m_Version = 3;                  // 1, 2 or 3 (2_1, 2_2, 2_3)
    std::optional<std::string> m_Magic; // written in place of the version's
    int32_t m_FormatFlags = 0;          // 2.2 and 2.3; bit 0 writes tangent frames
    int32_t m_SecondWord = 1;
    std::vector<TEST_WORLD_MATERIAL> m_Materials;
    std::vector<std::string> m_DefaultLightmaps; // 2.2 and 2.1
    float m_TexelSize = 0.25f;
    int32_t m_Border = 2;
    std::vector<std::array<float, 4>> m_Planes;
    std::vector<TEST_WORLD_POLYGON> m_Polygons;
    std::vector<std::string> m_ObjectNames;
    std::vector<std::vector<TEST_WORLD_SET>> m_Groups; // 2.3
    TEST_WORLD_SET m_DefaultSet;                       // 2.2 and 2.1: ambient and lights
    std::vector<TEST_WORLD_SECTION> m_Sections;
    // The octree section (three counts and the root); empty writes a root
    // with eight empty leaves over the polygons' box.
    std::vector<uint8_t> m_Octree;
    std::vector<TEST_WORLD_HEIGHT_FIELD> m_HeightFields;
    // Per vertex, tangent then binormal; missing ones are ((1,0,0), (0,0,1)).
    std::vector<std::array<float, 6>> m_TangentFrames;

    // Corrupt variants: written in place of the computed values.
    std::optional<int32_t> m_VertexTotal, m_PolygonCount, m_BlockSize;
};

std::vector<uint8_t> WriteTestWorldFile(const TEST_WORLD_FILE& world);

// The bytes of a packed-length string as the binary files write it.
void AppendTestString(std::vector<uint8_t>& out, const std::string& text);

// A square of two triangles per cell over a grid at height y, in one section.
void AddTestFloor(TEST_WORLD_FILE& world, int cellsX, int cellsZ, float x0, float z0, float y, int32_t section);

// The world of the end-to-end tests: version 2.3, two sections joined by a
// portal, three materials, two lighting groups of two sets each with
// lightmaps named "<prefix>_lmap<n>.tga", and a polygon left out of every
// section.
TEST_WORLD_FILE MakeTwoRoomTestWorld();

// A flat world of `triangles` triangles in `sections` sections (for the
// benchmarks): 2.3, one material, one lighting group.
TEST_WORLD_FILE MakeLargeTestWorld(int triangles, int sections);

// An uncompressed 32-bit TGA image of one colour.
std::vector<uint8_t> MakeTestTga(int width, int height, uint8_t red, uint8_t green, uint8_t blue);
