#pragma once
// The records a tile is made of (materials, brushes with their faces,
// portals, lighting sets and their lights), their forms inside tile files,
// and how a tile placement moves them. Tile files come from datasets,
// archives and the web: every reader checks each count against what is left
// before sizing anything by it, and answers false at the first bad field.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "core/plane.h"
#include "core/slot_pool.h"
#include "core/vector3.h"
#include "worldcompiler/poly.h"

class BINARY_FILE;
class FILEREADER;

// Longest texts of the records inside tile files.
constexpr int TILE_MATERIAL_TEXT_MAX = 771;
constexpr int TILE_BRUSH_TEXT_MAX = 1023;
constexpr int TILE_SET_TEXT_MAX = 255;

// Texture layer kinds and the flag word of a reflect layer.
constexpr int32_t MATERIAL_LAYER_DIFFUSE = 1;
constexpr int32_t MATERIAL_LAYER_REFLECT = 2;
constexpr int32_t MATERIAL_LAYER_REFLECT_FLAGS = 0x10200;
constexpr int MATERIAL_LAYER_MAX = 2;

enum MATERIAL_SLOT
{
    MATERIAL_SLOT_DIFFUSE,
    MATERIAL_SLOT_BUMP,
    MATERIAL_SLOT_REFLECT,
    MATERIAL_SLOT_DISPLACEMENT,
    MATERIAL_SLOT_GENERIC,
    MATERIAL_SLOT_COUNT
};

struct MATERIAL_MAP_SLOT
{
    std::string m_MapName;
    std::string m_BitmapName; // empty: no bitmap
    float m_TileU = 1.0f;
    float m_TileV = 1.0f;
    float m_OffsetU = 0.0f;
    float m_OffsetV = 0.0f;
};

// Colours of the fixed-function lighting of one material.
struct LIGHTING_MATERIAL
{
    float m_Diffuse[4] = {0, 0, 0, 0};
    float m_Ambient[4] = {0, 0, 0, 0};
    float m_Specular[4] = {0, 0, 0, 0};
    float m_Emissive[4] = {0, 0, 0, 0};
    float m_Power = 0.0f;
};

// The textures one submaterial of an imported object is drawn with, by
// name; the mesh import loads them.
struct MATERIAL_TEXTURE_RECORD
{
    std::string m_Diffuse;
    std::string m_Bump;
    std::string m_Reflect;
    uint8_t m_Opacity = 0;
};

struct MATERIAL_DATA
{
    float m_Ambient[3] = {0, 0, 0};
    float m_Diffuse[3] = {0, 0, 0};
    float m_Specular[3] = {0, 0, 0};
    float m_Shine = 0.0f;
    float m_ShineStrength = 0.0f;
    float m_Transparency = 0.0f;
    float m_SelfIllumination = 0.0f;
    uint8_t m_NullTexture = 0;
    uint8_t m_Opacity = 0;
    uint8_t m_Used = 0;
    uint8_t m_Blend = 0;
    // One texture record per submaterial (one for a plain material) of an
    // imported scene; the tile-file form carries neither these nor the
    // submaterials.
    std::vector<MATERIAL_TEXTURE_RECORD> m_SubmaterialRecords;
    MATERIAL_MAP_SLOT m_Slots[MATERIAL_SLOT_COUNT];
    std::unique_ptr<LIGHTING_MATERIAL> m_Lighting;
    std::vector<std::unique_ptr<MATERIAL_DATA>> m_Submaterials;
    int32_t m_LayerCount = 0;
    int32_t m_LayerFlags[MATERIAL_LAYER_MAX] = {0, 0};
    int32_t m_LayerKinds[MATERIAL_LAYER_MAX] = {0, 0};
};

// Makes the lighting material and adds the texture layers of the diffuse
// and reflect bitmaps after the layers already counted.
void BuildMaterialLayers(MATERIAL_DATA& material);

// A brush file makes one for every dozen or so faces: pooled like POLY.
struct BRUSH : POOLED_OBJECT<BRUSH>
{
    BRUSH();
    // A copy with its own copies of every array, face and the name.
    BRUSH(const BRUSH& other);
    BRUSH& operator=(const BRUSH&) = delete;

    float m_Box[6];
    // Its arrays come from sized pools, as the brush itself from its own.
    SLOT_VECTOR<std::unique_ptr<POLY>> m_Faces;
    SLOT_VECTOR<int32_t> m_CornerVertices;
    SLOT_VECTOR<int32_t> m_CornerTextures;
    SLOT_VECTOR<VECTOR3> m_Vertices;
    SLOT_VECTOR<VECTOR3> m_VertexNormals;
    SLOT_VECTOR<TEXTURE_COORDINATE> m_TextureCoordinates;
    VECTOR3 m_ReferencePoint{0, 0, 0};
    float m_ReferenceValue = 0.0f;
    int32_t m_Flags = 0;
    int32_t m_Kind = 1;
    int32_t m_Material = -1;
    int32_t m_Reserved = 0;
    std::string m_Name;
    bool m_HasName = false;
    int32_t m_Cluster = 0;
};

constexpr uint32_t PORTAL_FLAG_LINKED = 0x8000000;

class PORTAL
{
public:
    PORTAL();
    virtual ~PORTAL() = default;

    int32_t m_Flags = 0;
    std::vector<VECTOR3> m_Points;
    bool m_HasPoints = false; // a point count of -1 in the file: no points
    float m_Box[6];
    int32_t m_HomeSection = -1;
    PLANE m_PlaneA;
    PLANE m_PlaneB;
    int32_t m_FarSection = -1;
    int32_t m_HomeSectionCopy = -1;
};

struct SCENE_LIGHT
{
    float m_Colour[4] = {1, 1, 1, 1};
    VECTOR3 m_Position{0, 0, 0};
    VECTOR3 m_Direction{0, 0, 1};
    VECTOR3 m_Target{0, 0, 0};
    MATRIX m_Matrix;
    PLANE m_Planes[3];
    int32_t m_Type = 0;
    float m_Range = 100.0f;
    float m_AttenuationStart = 0.0f;
    float m_InnerWidth = 0.0f;
    float m_OuterWidth = 1.0f;
    float m_Hotspot = 45.0f;
    float m_Falloff = 90.0f;
    int32_t m_Decay = 1;
    float m_Multiplier = 1.0f;
    uint8_t m_CastsShadows = 1;
};

struct BBLIGHTLIST
{
    std::string m_Name;
    // Null entries are allowed (MergeLightingSet skips them).
    std::vector<std::unique_ptr<SCENE_LIGHT>> m_Lights;
    std::vector<std::string> m_Lightmaps;
    float m_Ambient[4] = {0, 0, 0, 0};
};

// What a tile's records are read with: the tile's first material, section
// and polygon index, its first lightmap page, and the world page of every
// lightmap page read so far (none: pages stay as read).
struct TILE_READ_OFFSETS
{
    int32_t m_Material = 0;
    int32_t m_Section = 0;
    int32_t m_Polygon = 0;
    int32_t m_Page = 0;
    const std::vector<int32_t>* m_PageMap = nullptr;
};

// ---- tile-file forms ----
// An int, when the reader holds one more; false at the end.
bool ReadCheckedInt(FILEREADER& reader, int32_t& value);
// A count that is not negative and whose items of at least `itemBytes` each
// fit in what is left.
bool ReadCheckedCount(FILEREADER& reader, int32_t& count, int64_t itemBytes);
// A colour channel of 0..1 (clamped) as a byte of 0..255, rounded down.
uint8_t ColourChannelByte(float value);
bool ReadTileMaterial(FILEREADER& reader, MATERIAL_DATA& material);
void WriteTileMaterial(BINARY_FILE& file, const MATERIAL_DATA& material);
// An int count, then that many materials appended to the list.
bool ReadTileMaterials(FILEREADER& reader, std::vector<std::unique_ptr<MATERIAL_DATA>>& list);

bool ReadTileFace(FILEREADER& reader, POLY& face, const TILE_READ_OFFSETS& offsets);
void WriteTileFace(BINARY_FILE& file, const POLY& face);

bool ReadTileBrush(FILEREADER& reader, BRUSH& brush, const TILE_READ_OFFSETS& offsets);
void WriteTileBrush(BINARY_FILE& file, const BRUSH& brush);

bool ReadTilePortal(FILEREADER& reader, PORTAL& portal);
void WriteTilePortal(BINARY_FILE& file, const PORTAL& portal);

bool ReadTileLight(FILEREADER& reader, SCENE_LIGHT& light);
void WriteTileLight(BINARY_FILE& file, const SCENE_LIGHT& light);

bool ReadTileLightingSet(FILEREADER& reader, BBLIGHTLIST& set);
// Writes the set's lights (null ones left out) and names.
void WriteTileLightingSet(BINARY_FILE& file, const BBLIGHTLIST& set);

// The middle of a box kept as minimum x, y, z, then maximum x, y, z.
inline VECTOR3 GetBoxCentre(const float* box)
{
    return {(box[0] + box[3]) * 0.5f, (box[1] + box[4]) * 0.5f, (box[2] + box[5]) * 0.5f};
}

// ---- placement ----
// Rotation index 0 to 3 (180, 90, 0 and 270 degrees about the vertical axis)
// with the translation (x, 0, z); an index outside 0..3 is taken as 2 (no
// turn).
MATRIX GetTileRotationMatrix(int rotation, float x, float z);
VECTOR3 PlaceTilePoint(const MATRIX& placement, const VECTOR3& point);
VECTOR3 TurnTileDirection(const MATRIX& placement, const VECTOR3& direction);

// The box corners are put in order again after turning, so the box stays a
// box (minimum below maximum on every axis).
void PlaceBrush(BRUSH& brush, const MATRIX& placement);
void PlacePortal(PORTAL& portal, const MATRIX& placement);
void PlaceLightingSet(BBLIGHTLIST& set, const MATRIX& placement);

// False without a simplified set; otherwise the set's lights become the
// simplified set's non-null lights and the simplified set is left without.
bool MergeLightingSet(BBLIGHTLIST& set, BBLIGHTLIST* simplified);

// A set is written (and lit) unless its name marks it as another set's
// "_Simplified" partner.
bool IsWrittenLightingSet(const BBLIGHTLIST& set);

// The sets of a lighting group as they are written: "_Simplified" sets are
// left out, and a set whose exact name plus "_Simplified" is in the group
// carries that partner's lights. The group itself is not changed: each
// written set is a copy.
std::vector<std::unique_ptr<BBLIGHTLIST>> MergeSetsForWriting(const std::vector<const BBLIGHTLIST*>& group);
