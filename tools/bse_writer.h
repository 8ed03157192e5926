#pragma once
// Writes the binary brush companion of a modelled scene (".BSE"): brush
// records one after another, no header, little-endian. Callers fill plain
// records in the modelling package's axes; the writer lays them out field by
// field, counts taken from the lists. For test fixtures and the sample's
// modelled hall.

#include <cstdint>
#include <vector>

#include "core/vector3.h"

// One face: three vertex indices and three texture-coordinate indices, in
// the modelling package's winding (the reader reverses it).
struct BSE_FACE_RECORD
{
    int32_t m_Vertices[3] = {0, 0, 0};
    int32_t m_Textures[3] = {0, 0, 0};
    // The submaterial within the brush's material.
    int16_t m_MaterialId = 0;
    int32_t m_Value = 0;
};

struct BSE_COORDINATE
{
    float u = 0.0f;
    float v = 0.0f;
};

// Lightmap coordinates of the first m_Faces.size() faces of a brush: three
// indices into m_Coordinates per face.
struct BSE_LIGHTMAP_SET_RECORD
{
    int32_t m_Number = 0;
    std::vector<BSE_COORDINATE> m_Coordinates;
    struct FACE
    {
        int32_t m_Corners[3] = {0, 0, 0};
    };
    std::vector<FACE> m_Faces;
};

constexpr int32_t BSE_BRUSH_CASTS_SHADOWS = 1;
constexpr int32_t BSE_BRUSH_LIGHTMAPPED = 2;

struct BSE_BRUSH_RECORD
{
    int32_t m_Flags = BSE_BRUSH_CASTS_SHADOWS | BSE_BRUSH_LIGHTMAPPED;
    // 1 for a structural brush, anything else for a detail brush.
    int32_t m_Kind = 1;
    int32_t m_Cluster = 0;
    // Into the scene's material list; -1 means the first.
    int32_t m_Material = 0;
    std::vector<VECTOR3> m_Vertices;
    // As the modelling package has them (the reader turns v over).
    std::vector<BSE_COORDINATE> m_TextureCoordinates;
    std::vector<BSE_FACE_RECORD> m_Faces;
    std::vector<BSE_LIGHTMAP_SET_RECORD> m_LightmapSets;
};

// Byte offsets of a record's counts, for fixtures that spoil them.
constexpr size_t BSE_VERTEX_COUNT_OFFSET = 16;
constexpr size_t BSE_TEXTURE_COUNT_OFFSET = 20;
constexpr size_t BSE_FACE_COUNT_OFFSET = 24;
constexpr size_t BSE_RECORD_HEADER_BYTES = 28;
constexpr size_t BSE_FACE_BYTES = 30;

// Appends one brush record.
void AppendBseBrush(std::vector<uint8_t>& out, const BSE_BRUSH_RECORD& brush);
// The whole file.
std::vector<uint8_t> BuildBseFile(const std::vector<BSE_BRUSH_RECORD>& brushes);
// Writes the file at `path`; false when it cannot be written.
bool WriteBseFile(const char* path, const std::vector<BSE_BRUSH_RECORD>& brushes);

// Little-endian fields, for fixtures built by hand.
void AppendBseInt(std::vector<uint8_t>& out, int32_t value);
void AppendBseShort(std::vector<uint8_t>& out, int16_t value);
void AppendBseFloat(std::vector<uint8_t>& out, float value);
// Overwrites the 32-bit field at `offset` (inside `bytes`).
void PatchBseInt(std::vector<uint8_t>& bytes, size_t offset, int32_t value);
