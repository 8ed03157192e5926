/*
 * Lays brush records out as bytes in a growing vector, then saves that vector in one go.
 * AppendBseBrush pushes fields in a fixed order through the int, short and float helpers, so
 * neither struct padding nor the host's byte order reaches the output. Nothing separates the
 * records, so a brush's length follows only from the counts inside it.
 */
#include "tools/bse_writer.h"

#include <bit>

#include "core/binary_file.h"

void AppendBseInt(std::vector<uint8_t>& out, int32_t value)
{
    const uint32_t bits = uint32_t(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(bits >> shift));
}

void AppendBseShort(std::vector<uint8_t>& out, int16_t value)
{
    const uint16_t bits = uint16_t(value);
    out.push_back(uint8_t(bits));
    out.push_back(uint8_t(bits >> 8));
}

void AppendBseFloat(std::vector<uint8_t>& out, float value)
{
    // The bits go out unchanged: 1.0 is 0x3F800000 and becomes 00 00 80 3F.
    AppendBseInt(out, std::bit_cast<int32_t>(value));
}

void PatchBseInt(std::vector<uint8_t>& bytes, size_t offset, int32_t value)
{
    // Comparing the bytes left avoids overflow in offset + 4, and the first test keeps the
    // subtraction from wrapping. In 10 bytes, offset 6 is patched and offset 7 changes nothing.
    if (offset > bytes.size() || bytes.size() - offset < 4)
        return;
    const uint32_t bits = uint32_t(value);
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = uint8_t(bits >> (8 * i));
}

void AppendBseBrush(std::vector<uint8_t>& out, const BSE_BRUSH_RECORD& brush)
{
    // Four ints put the vertex count 16 bytes into the record, as BSE_VERTEX_COUNT_OFFSET says; a
    // field added or moved here must be matched there.
    AppendBseInt(out, brush.m_Flags);
    AppendBseInt(out, brush.m_Kind);
    AppendBseInt(out, brush.m_Cluster);
    AppendBseInt(out, brush.m_Material);
    AppendBseInt(out, int32_t(brush.m_Vertices.size()));
    AppendBseInt(out, int32_t(brush.m_TextureCoordinates.size()));
    AppendBseInt(out, int32_t(brush.m_Faces.size()));
    for (const VECTOR3& v : brush.m_Vertices)
    {
        AppendBseFloat(out, v.x);
        AppendBseFloat(out, v.y);
        AppendBseFloat(out, v.z);
    }
    for (const BSE_COORDINATE& t : brush.m_TextureCoordinates)
    {
        AppendBseFloat(out, t.u);
        AppendBseFloat(out, t.v);
    }
    for (const BSE_FACE_RECORD& face : brush.m_Faces)
    {
        for (int32_t index : face.m_Vertices)
            AppendBseInt(out, index);
        for (int32_t index : face.m_Textures)
            AppendBseInt(out, index);
        AppendBseShort(out, face.m_MaterialId);
        AppendBseInt(out, face.m_Value);
    }
    // With 3 vertices, 3 texture coordinates and 1 face, this count lies 28 + 36 + 24 + 30 = 118
    // bytes into the record.
    AppendBseInt(out, int32_t(brush.m_LightmapSets.size()));
    for (const BSE_LIGHTMAP_SET_RECORD& set : brush.m_LightmapSets)
    {
        AppendBseInt(out, set.m_Number);
        AppendBseInt(out, int32_t(set.m_Coordinates.size()));
        for (const BSE_COORDINATE& c : set.m_Coordinates)
        {
            AppendBseFloat(out, c.u);
            AppendBseFloat(out, c.v);
        }
        AppendBseInt(out, int32_t(set.m_Faces.size()));
        for (const BSE_LIGHTMAP_SET_RECORD::FACE& face : set.m_Faces)
            for (int32_t index : face.m_Corners)
                AppendBseInt(out, index);
    }
}

std::vector<uint8_t> BuildBseFile(const std::vector<BSE_BRUSH_RECORD>& brushes)
{
    std::vector<uint8_t> bytes;
    for (const BSE_BRUSH_RECORD& brush : brushes)
        AppendBseBrush(bytes, brush);
    return bytes;
}

bool WriteBseFile(const char* path, const std::vector<BSE_BRUSH_RECORD>& brushes)
{
    if (!path)
        return false;
    const std::vector<uint8_t> bytes = BuildBseFile(brushes);
    BINARY_FILE file;
    return file.SaveWholeFile(path, bytes.data(), int64_t(bytes.size()));
}
