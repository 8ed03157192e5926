/*
 * Reads and writes the records of a tile file, and moves them from tile space into the world.
 * Readers check the remaining bytes before they allocate or loop, and stop with false at the first
 * bad value, leaving the record partly filled. While reading, indexes are shifted by the given
 * offsets so that several tiles can share one numbering; the Place functions then turn and move
 * the geometry as a separate step. Each writer emits its fields in the order its reader takes
 * them, with presence words or counts before optional parts, so the two must be changed together.
 */
#include "worldcompiler/tile_records.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/binary_file.h"
#include "core/file_reader.h"

namespace
{

// ---- checked reads ----

bool Has(FILEREADER& reader, int64_t n)
{
    // A negative size fails here. Callers multiply in 64 bits, so a large count from a file cannot
    // wrap round into a small size.
    return n >= 0 && reader.GetRemaining() >= n;
}

// No compiled tile holds an infinite or NaN value, and one would pass
// through placement into conversions to integers when the world is
// written: such a value makes the tile corrupt.
bool ReadFloats(FILEREADER& reader, float* values, int count)
{
    // The length is tested for the whole run, so a short file changes none of `values`; a value
    // that is not finite stops the loop after the earlier ones, and itself, have been stored.
    if (!Has(reader, int64_t(count) * 4))
        return false;
    for (int i = 0; i < count; ++i)
    {
        values[i] = reader.ReadFloat();
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}

bool ReadPair(FILEREADER& reader, float& u, float& v)
{
    // Two reads of one float each, so `u` and `v` need not lie next to each other in memory; u
    // comes first in the file.
    return ReadFloats(reader, &u, 1) && ReadFloats(reader, &v, 1);
}

bool ReadVector(FILEREADER& reader, VECTOR3& v)
{
    // Read into a local array first, so `v` changes only when all three floats are good.
    float f[3];
    if (!ReadFloats(reader, f, 3))
        return false;
    v = {f[0], f[1], f[2]};
    return true;
}

bool ReadShort(FILEREADER& reader, int16_t& value)
{
    if (!Has(reader, 2))
        return false;
    value = reader.ReadShort();
    return true;
}

bool ReadByte(FILEREADER& reader, uint8_t& value)
{
    if (!Has(reader, 1))
        return false;
    value = uint8_t(reader.ReadByte());
    return true;
}

bool ReadText(FILEREADER& reader, std::string& text, int maxLength)
{
    // The extra char holds the terminator. `text` is assigned only after the read succeeds.
    std::vector<char> buffer(size_t(maxLength) + 1);
    if (!reader.ReadString(buffer.data(), maxLength + 1))
        return false;
    text = buffer.data();
    return true;
}

// An int presence word and, when nonzero, a text.
bool ReadOptionalText(FILEREADER& reader, std::string& text, int maxLength)
{
    int32_t present = 0;
    if (!ReadCheckedInt(reader, present))
        return false;
    // Cleared before the presence word is used, so an absent text leaves no name from earlier use
    // of the record.
    text.clear();
    return !present || ReadText(reader, text, maxLength);
}

void WriteOptionalText(BINARY_FILE& file, const std::string& text)
{
    // An empty text is written as absent, and ReadOptionalText gives back an empty text for it.
    file.WriteInt(text.empty() ? 0 : 1);
    if (!text.empty())
        file.WriteString(text.c_str());
}

bool ReadPlane(FILEREADER& reader, PLANE& p)
{
    float f[4];
    if (!ReadFloats(reader, f, 4))
        return false;
    p = PLANE(f[0], f[1], f[2], f[3]);
    return true;
}

void SetEmptyBox(float* box)
{
    // The minimum starts at the largest float and the maximum at the lowest, so the first point
    // taken in by min and max sets both.
    box[0] = box[1] = box[2] = FLT_MAX;
    box[3] = box[4] = box[5] = -FLT_MAX;
}

// Per-corner vectors: an int presence word, then n x three floats.
bool ReadCornerVectors(FILEREADER& reader, CORNER_ARRAY<VECTOR3>& out, int n)
{
    int32_t present = 0;
    if (!ReadCheckedInt(reader, present))
        return false;
    out.Clear();
    if (!present)
        return true;
    // The bytes are checked before Allocate, so the size of the array is bounded by what the file
    // still holds.
    if (!Has(reader, int64_t(n) * 12) || !out.Allocate(n))
        return false;
    for (int i = 0; i < n; ++i)
        if (!ReadVector(reader, out[i]))
            return false;
    return true;
}

void WriteCornerVectors(BINARY_FILE& file, const CORNER_ARRAY<VECTOR3>& vectors, int n)
{
    // The file stores no count of its own for these vectors: the reader takes the face's corner
    // count. An array of another length is therefore written as absent.
    const bool present = vectors.GetCount() == n && n > 0;
    file.WriteInt(present ? 1 : 0);
    if (present)
        for (int i = 0; i < n; ++i)
            WriteVectorFloats(file, vectors[i]);
}

// Places the box's corners and puts them in order again: a turn can swap
// the minimum and the maximum on an axis.
void PlaceBox(float* box, const MATRIX& placement)
{
    // Two opposite corners are enough for quarter turns. With a 90 degree turn and a move of 10 in
    // x, the box (0,0,0)-(2,1,4) gives the corners (10,0,0) and (6,1,2), ordered below into
    // (6,0,0)-(10,1,2).
    const VECTOR3 a = PlaceTilePoint(placement, {box[0], box[1], box[2]});
    const VECTOR3 b = PlaceTilePoint(placement, {box[3], box[4], box[5]});
    box[0] = std::min(a.x, b.x);
    box[1] = std::min(a.y, b.y);
    box[2] = std::min(a.z, b.z);
    box[3] = std::max(a.x, b.x);
    box[4] = std::max(a.y, b.y);
    box[5] = std::max(a.z, b.z);
}

void TurnPlaneNormal(PLANE& plane, const MATRIX& placement)
{
    const VECTOR3 n = TurnTileDirection(placement, plane.GetNormal());
    plane = PLANE(n.x, n.y, n.z, plane.d);
}

std::unique_ptr<BBLIGHTLIST> CopySet(const BBLIGHTLIST& set)
{
    // The set owns its lights through unique pointers, so each one is cloned; a null light stays
    // null in the copy and keeps its place.
    auto copy = std::make_unique<BBLIGHTLIST>();
    copy->m_Name = set.m_Name;
    copy->m_Lightmaps = set.m_Lightmaps;
    std::copy(std::begin(set.m_Ambient), std::end(set.m_Ambient), copy->m_Ambient);
    for (const auto& light : set.m_Lights)
        copy->m_Lights.push_back(light ? std::make_unique<SCENE_LIGHT>(*light) : nullptr);
    return copy;
}

} // namespace

bool ReadCheckedInt(FILEREADER& reader, int32_t& value)
{
    // On a short file `value` keeps what it held.
    if (!Has(reader, 4))
        return false;
    value = reader.ReadInt();
    return true;
}

bool ReadCheckedCount(FILEREADER& reader, int32_t& count, int64_t itemBytes)
{
    // `itemBytes` is the least one item can take, so a damaged count is refused before anything is
    // allocated: 1000000 items of 88 bytes need 88000000 bytes left. After a failure `count` may
    // hold the refused number.
    return ReadCheckedInt(reader, count) && count >= 0 && Has(reader, int64_t(count) * itemBytes);
}

uint8_t ColourChannelByte(float value)
{
    // Clamped first, as converting a float outside the byte's range is undefined. The fraction is
    // cut off: 0.5 gives 127, 1.5 gives 255 and -0.2 gives 0.
    return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

// ---- materials ----

void BuildMaterialLayers(MATERIAL_DATA& m)
{
    // The lighting is derived from the colours at the moment of the call, so they must be filled
    // in before. Any earlier lighting object is replaced.
    auto lighting = std::make_unique<LIGHTING_MATERIAL>();
    for (int i = 0; i < 3; ++i)
    {
        lighting->m_Diffuse[i] = m.m_Diffuse[i];
        lighting->m_Ambient[i] = m.m_Ambient[i];
        // The specular colour is scaled here by m_Shine, while m_ShineStrength becomes the power.
        lighting->m_Specular[i] = m.m_Specular[i] * m.m_Shine;
    }
    lighting->m_Power = m.m_ShineStrength;
    m.m_Lighting = std::move(lighting);

    // The record holds two layers: a count read from a file may already
    // fill them, and further layers are dropped.
    auto addLayer = [&m](int32_t flags, int32_t kind) {
        // With one layer already counted, a material with both bitmaps gets its diffuse layer at
        // index 1 and the reflect layer is dropped. Layers are added to the count, so a second
        // call on the same material adds them again.
        if (m.m_LayerCount < 0 || m.m_LayerCount >= MATERIAL_LAYER_MAX)
            return;
        m.m_LayerFlags[m.m_LayerCount] = flags;
        m.m_LayerKinds[m.m_LayerCount] = kind;
        ++m.m_LayerCount;
    };
    const bool diffuse = !m.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName.empty();
    const bool reflect = !m.m_Slots[MATERIAL_SLOT_REFLECT].m_BitmapName.empty();
    // Diffuse goes first, so it is the one kept when only a single place is free.
    if (diffuse)
        addLayer(0, MATERIAL_LAYER_DIFFUSE);
    if (reflect)
        addLayer(MATERIAL_LAYER_REFLECT_FLAGS, MATERIAL_LAYER_REFLECT);
}

bool ReadTileMaterial(FILEREADER& reader, MATERIAL_DATA& m)
{
    int32_t used = 0;
    if (!ReadCheckedInt(reader, used))
        return false;
    m.m_Used = used != 0;
    // The slots stand in the file as bump, diffuse, reflect; WriteTileMaterial uses the same
    // order.
    if (!ReadOptionalText(reader, m.m_Slots[MATERIAL_SLOT_BUMP].m_BitmapName, TILE_MATERIAL_TEXT_MAX) ||
        !ReadOptionalText(reader, m.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName, TILE_MATERIAL_TEXT_MAX) ||
        !ReadOptionalText(reader, m.m_Slots[MATERIAL_SLOT_REFLECT].m_BitmapName, TILE_MATERIAL_TEXT_MAX))
        return false;
    int32_t layers = 0;
    // Four bytes per layer are checked here, so the reads in the loop below cannot run short.
    if (!ReadByte(reader, m.m_Opacity) || !ReadCheckedCount(reader, layers, 4))
        return false;
    m.m_LayerCount = std::min(layers, MATERIAL_LAYER_MAX);
    // Every word is consumed, even those with no place in the record, because the colours follow
    // directly. With 5 layers in the file, 5 words are read and the first two kept.
    for (int k = 0; k < layers; ++k)
    {
        int32_t word = 0;
        ReadCheckedInt(reader, word);
        if (k < MATERIAL_LAYER_MAX)
            m.m_LayerFlags[k] = word;
    }
    if (!ReadFloats(reader, m.m_Diffuse, 3) || !ReadFloats(reader, m.m_Ambient, 3))
        return false;
    // Comes last, since it needs the bitmap names, the layer count and the colours just read.
    BuildMaterialLayers(m);
    return true;
}

void WriteTileMaterial(BINARY_FILE& file, const MATERIAL_DATA& m)
{
    // Specular colour, shine and layer kinds have no place in the file. Reading leaves the first
    // two as the new record had them, and sets kinds only for layers that BuildMaterialLayers
    // adds.
    file.WriteInt(m.m_Used ? 1 : 0);
    WriteOptionalText(file, m.m_Slots[MATERIAL_SLOT_BUMP].m_BitmapName);
    WriteOptionalText(file, m.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName);
    WriteOptionalText(file, m.m_Slots[MATERIAL_SLOT_REFLECT].m_BitmapName);
    file.WriteUChar(m.m_Opacity);
    // The count is clamped to the size of the arrays, so the loop stays inside them and matches
    // the number written.
    const int32_t layers = std::clamp(m.m_LayerCount, 0, MATERIAL_LAYER_MAX);
    file.WriteInt(layers);
    for (int k = 0; k < layers; ++k)
        file.WriteInt(m.m_LayerFlags[k]);
    for (float f : m.m_Diffuse)
        file.WriteFloat(f);
    for (float f : m.m_Ambient)
        file.WriteFloat(f);
}

bool ReadTileMaterials(FILEREADER& reader, std::vector<std::unique_ptr<MATERIAL_DATA>>& list)
{
    int32_t count = 0;
    // The smallest material: four words, a byte, a layer count, six floats.
    if (!ReadCheckedCount(reader, count, 45))
        return false;
    for (int i = 0; i < count; ++i)
    {
        // A material joins the list only once it is complete, so after a failure the list holds
        // just the good ones before it.
        auto material = std::make_unique<MATERIAL_DATA>();
        if (!ReadTileMaterial(reader, *material))
            return false;
        list.push_back(std::move(material));
    }
    return true;
}

// ---- faces and brushes ----

namespace
{
// An index of none (-1: a face without a texture, an edge without a
// neighbour) stays none wherever the tile lies.
int32_t OffsetIndex(int32_t index, int32_t offset)
{
    // With an offset of 100, index 3 becomes 103 and -1 stays -1.
    return index < 0 ? index : index + offset;
}
} // namespace

bool ReadTileFace(FILEREADER& reader, POLY& face, const TILE_READ_OFFSETS& offsets)
{
    // The words are flags, plane, material, cluster and output index. The plane index gets no
    // offset; PlaceBrush later sets it to -1 anyway.
    int32_t words[5];
    for (int32_t& w : words)
        if (!ReadCheckedInt(reader, w))
            return false;
    face.m_Flags = uint32_t(words[0]);
    face.m_PlaneIndex = words[1];
    face.m_Material = OffsetIndex(words[2], offsets.m_Material);
    face.m_Cluster = words[3] + offsets.m_Section;
    face.m_OutputIndex = words[4] + offsets.m_Polygon;

    int32_t n = 0;
    // This corner count also sizes every optional array that follows, none of which stores its
    // own.
    if (!ReadCheckedCount(reader, n, 12) || !face.m_Points.Allocate(n))
        return false;
    for (int i = 0; i < n; ++i)
        if (!ReadVector(reader, face.m_Points[i]))
            return false;

    int32_t present = 0;
    if (!ReadCheckedInt(reader, present))
        return false;
    // Cleared even when the file has none, so the face never keeps coordinates for another set of
    // points.
    face.m_TextureCoordinates.Clear();
    if (present)
    {
        if (!Has(reader, int64_t(n) * 8) || !face.m_TextureCoordinates.Allocate(n))
            return false;
        for (int i = 0; i < n; ++i)
            if (!ReadPair(reader, face.m_TextureCoordinates[i].u, face.m_TextureCoordinates[i].v))
                return false;
    }

    if (!ReadCheckedInt(reader, present))
        return false;
    face.m_Neighbours.Clear();
    if (present)
    {
        // The whole array is checked here, which is why the result of each read in the loop is not
        // looked at.
        if (!Has(reader, int64_t(n) * 4) || !face.m_Neighbours.Allocate(n))
            return false;
        for (int i = 0; i < n; ++i)
        {
            int32_t neighbour = 0;
            ReadCheckedInt(reader, neighbour);
            // Neighbours are polygon numbers, so they take the same offset as m_OutputIndex above;
            // the two must shift together for the links to hold.
            face.m_Neighbours[i] = OffsetIndex(neighbour, offsets.m_Polygon);
        }
    }

    if (!ReadCornerVectors(reader, face.m_Normals, n) || !ReadCornerVectors(reader, face.m_CornerVectors[0], n) ||
        !ReadCornerVectors(reader, face.m_CornerVectors[1], n))
        return false;

    if (!ReadCheckedInt(reader, present))
        return false;
    face.m_Lightmap.reset();
    if (present)
    {
        auto lightmap = std::make_unique<POLY_LIGHTMAP>();
        // Covers the coordinates and all fixed fields: page 2, origin and depth 12, height 2, page
        // position 2. A face of 4 corners needs 32 + 18 = 50 bytes. The short and byte reads below
        // rely on this test.
        if (!Has(reader, int64_t(n) * 8 + 2 + 12 + 2 + 2) || !lightmap->m_Coordinates.Allocate(n))
            return false;
        for (int i = 0; i < n; ++i)
            if (!ReadPair(reader, lightmap->m_Coordinates[i].u, lightmap->m_Coordinates[i].v))
                return false;
        int16_t page = 0;
        ReadShort(reader, page);
        // A page within the tile becomes a world page through the page map.
        if (offsets.m_PageMap)
        {
            // With m_Page 2 and page 1 the world page is map[3]. A place outside the map falls
            // back to its first page, and an empty map gives 0.
            const int64_t at = int64_t(offsets.m_Page) + page;
            const auto& map = *offsets.m_PageMap;
            page = int16_t(at >= 0 && at < int64_t(map.size()) ? map[size_t(at)] : (map.empty() ? 0 : map[0]));
        }
        lightmap->m_Page = page;
        if (!ReadPair(reader, lightmap->m_OriginU, lightmap->m_OriginV) || !ReadFloats(reader, &lightmap->m_Depth, 1))
            return false;
        // The quotient of the two sizes goes back into the height; nothing
        // after reading uses the width.
        ReadShort(reader, lightmap->m_Height);
        uint8_t pageX = 0, pageY = 0;
        ReadByte(reader, pageX);
        ReadByte(reader, pageY);
        lightmap->m_PageX = pageX;
        lightmap->m_PageY = pageY;
        // Handed to the face only when all of it has been read, so a failed read leaves the face
        // without a lightmap and not with half of one.
        face.m_Lightmap = std::move(lightmap);
    }
    return true;
}

void WriteTileFace(BINARY_FILE& file, const POLY& face)
{
    // The number of points governs the optional arrays below: one whose length differs from it is
    // written as absent, because the reader expects exactly this many items.
    const int n = face.GetCount();
    file.WriteInt(int32_t(face.m_Flags));
    file.WriteInt(face.m_PlaneIndex);
    file.WriteInt(face.m_Material);
    file.WriteInt(face.m_Cluster);
    file.WriteInt(face.m_OutputIndex);
    file.WriteInt(n);
    for (int i = 0; i < n; ++i)
        WriteVectorFloats(file, face.m_Points[i]);

    const bool textures = face.m_TextureCoordinates.GetCount() == n && n > 0;
    file.WriteInt(textures ? 1 : 0);
    if (textures)
        for (int i = 0; i < n; ++i)
        {
            file.WriteFloat(face.m_TextureCoordinates[i].u);
            file.WriteFloat(face.m_TextureCoordinates[i].v);
        }
    const bool neighbours = face.m_Neighbours.GetCount() == n && n > 0;
    file.WriteInt(neighbours ? 1 : 0);
    if (neighbours)
        for (int i = 0; i < n; ++i)
            file.WriteInt(face.m_Neighbours[i]);
    WriteCornerVectors(file, face.m_Normals, n);
    WriteCornerVectors(file, face.m_CornerVectors[0], n);
    WriteCornerVectors(file, face.m_CornerVectors[1], n);

    file.WriteInt(face.m_Lightmap ? 1 : 0);
    if (!face.m_Lightmap)
        return;
    const POLY_LIGHTMAP& lightmap = *face.m_Lightmap;
    // Once the lightmap flag is 1 the reader takes a coordinate pair for every corner, so missing
    // coordinates go out as zeros to keep the later fields in place.
    const bool coordinates = lightmap.m_Coordinates.GetCount() == n;
    for (int i = 0; i < n; ++i)
    {
        file.WriteFloat(coordinates ? lightmap.m_Coordinates[i].u : 0.0f);
        file.WriteFloat(coordinates ? lightmap.m_Coordinates[i].v : 0.0f);
    }
    file.WriteShort(lightmap.m_Page);
    file.WriteFloat(lightmap.m_OriginU);
    file.WriteFloat(lightmap.m_OriginV);
    file.WriteFloat(lightmap.m_Depth);
    // Tiles already made carry the quotient of the two sizes here.
    const int16_t divisor = lightmap.m_Width;
    // A width of 0 writes 0 and avoids the division. The quotient is whole: 64 by 16 gives 4, 50
    // by 16 gives 3.
    file.WriteShort(divisor == 0 ? int16_t(0) : int16_t(lightmap.m_Height / divisor));
    // The page position has one byte per axis, so only values from 0 to 255 come back unchanged.
    file.WriteUChar(uint8_t(lightmap.m_PageX));
    file.WriteUChar(uint8_t(lightmap.m_PageY));
}

BRUSH::BRUSH()
{
    SetEmptyBox(m_Box);
}

// Deep copy: the faces are owned by unique pointers and are cloned one by one. The pool base is
// default-constructed, not copied. The members are listed by hand, so a new field has to be added
// here or copies will lack its value.
BRUSH::BRUSH(const BRUSH& other)
    : POOLED_OBJECT<BRUSH>(), m_CornerVertices(other.m_CornerVertices), m_CornerTextures(other.m_CornerTextures),
      m_Vertices(other.m_Vertices), m_VertexNormals(other.m_VertexNormals),
      m_TextureCoordinates(other.m_TextureCoordinates), m_ReferencePoint(other.m_ReferencePoint),
      m_ReferenceValue(other.m_ReferenceValue), m_Flags(other.m_Flags), m_Kind(other.m_Kind),
      m_Material(other.m_Material), m_Reserved(other.m_Reserved), m_Name(other.m_Name), m_HasName(other.m_HasName),
      m_Cluster(other.m_Cluster)
{
    // A built-in array cannot be copied in the initialiser list, so the box is copied here.
    std::copy(std::begin(other.m_Box), std::end(other.m_Box), m_Box);
    // Null faces, and faces whose clone fails, are left out; the copy can then have fewer faces,
    // and a face's position in the list may differ.
    for (const auto& face : other.m_Faces)
        if (face)
            if (auto copy = face->Clone())
                m_Faces.push_back(std::move(copy));
}

bool ReadTileBrush(FILEREADER& reader, BRUSH& brush, const TILE_READ_OFFSETS& offsets)
{
    if (!ReadFloats(reader, brush.m_Box, 6))
        return false;
    int32_t faces = 0;
    // The smallest face: eleven words.
    if (!ReadCheckedCount(reader, faces, 44))
        return false;
    // Faces are appended to what the brush already holds, so it should be a new one.
    for (int i = 0; i < faces; ++i)
    {
        auto face = std::make_unique<POLY>();
        if (!ReadTileFace(reader, *face, offsets))
            return false;
        brush.m_Faces.push_back(std::move(face));
    }
    for (SLOT_VECTOR<int32_t>* list : {&brush.m_CornerVertices, &brush.m_CornerTextures})
    {
        int32_t count = 0;
        // The byte check comes before the resize and also covers the unchecked reads in the loop.
        if (!ReadCheckedCount(reader, count, 4))
            return false;
        list->resize(size_t(count));
        for (int32_t& v : *list)
            ReadCheckedInt(reader, v);
    }
    for (SLOT_VECTOR<VECTOR3>* list : {&brush.m_Vertices, &brush.m_VertexNormals})
    {
        int32_t count = 0;
        if (!ReadCheckedCount(reader, count, 12))
            return false;
        list->resize(size_t(count));
        // The bytes are known to be there, but each vector is still tested, as a value that is not
        // finite makes the brush bad.
        for (VECTOR3& v : *list)
            if (!ReadVector(reader, v))
                return false;
    }
    int32_t count = 0;
    if (!ReadCheckedCount(reader, count, 8))
        return false;
    brush.m_TextureCoordinates.resize(size_t(count));
    for (TEXTURE_COORDINATE& t : brush.m_TextureCoordinates)
        if (!ReadPair(reader, t.u, t.v))
            return false;
    // In file order: flags, kind, material, reserved. Only the material is an index and is
    // shifted; -1 stays -1.
    int32_t words[4];
    if (!ReadVector(reader, brush.m_ReferencePoint) || !ReadFloats(reader, &brush.m_ReferenceValue, 1))
        return false;
    for (int32_t& w : words)
        if (!ReadCheckedInt(reader, w))
            return false;
    brush.m_Flags = words[0];
    brush.m_Kind = words[1];
    brush.m_Material = OffsetIndex(words[2], offsets.m_Material);
    brush.m_Reserved = words[3];
    int32_t named = 0;
    if (!ReadCheckedInt(reader, named))
        return false;
    // The flag is kept apart from the text, so a name that is present but empty is written as
    // present again.
    brush.m_HasName = named != 0;
    brush.m_Name.clear();
    if (named && !ReadText(reader, brush.m_Name, TILE_BRUSH_TEXT_MAX))
        return false;
    int32_t cluster = 0;
    if (!ReadCheckedInt(reader, cluster))
        return false;
    // The section offset is the one ReadTileFace adds to m_Cluster, which keeps a brush and its
    // faces in the same numbering.
    brush.m_Cluster = cluster + offsets.m_Section;
    return true;
}

void WriteTileBrush(BINARY_FILE& file, const BRUSH& brush)
{
    for (float f : brush.m_Box)
        file.WriteFloat(f);
    // Null faces are skipped below, so they must not be counted either, or the reader would take
    // the following lists for faces.
    int32_t faces = 0;
    for (const auto& face : brush.m_Faces)
        faces += face ? 1 : 0;
    file.WriteInt(faces);
    for (const auto& face : brush.m_Faces)
        if (face)
            WriteTileFace(file, *face);
    for (const SLOT_VECTOR<int32_t>* list : {&brush.m_CornerVertices, &brush.m_CornerTextures})
    {
        file.WriteInt(int32_t(list->size()));
        for (int32_t v : *list)
            file.WriteInt(v);
    }
    for (const SLOT_VECTOR<VECTOR3>* list : {&brush.m_Vertices, &brush.m_VertexNormals})
    {
        file.WriteInt(int32_t(list->size()));
        for (const VECTOR3& v : *list)
            WriteVectorFloats(file, v);
    }
    file.WriteInt(int32_t(brush.m_TextureCoordinates.size()));
    for (const TEXTURE_COORDINATE& t : brush.m_TextureCoordinates)
    {
        file.WriteFloat(t.u);
        file.WriteFloat(t.v);
    }
    WriteVectorFloats(file, brush.m_ReferencePoint);
    file.WriteFloat(brush.m_ReferenceValue);
    file.WriteInt(brush.m_Flags);
    file.WriteInt(brush.m_Kind);
    file.WriteInt(brush.m_Material);
    file.WriteInt(brush.m_Reserved);
    // A text without the flag still counts as a name, so a name set without m_HasName is not lost.
    const bool named = brush.m_HasName || !brush.m_Name.empty();
    file.WriteInt(named ? 1 : 0);
    // Cut to the length ReadTileBrush makes room for.
    if (named)
        file.WriteString(brush.m_Name.substr(0, TILE_BRUSH_TEXT_MAX).c_str());
    file.WriteInt(brush.m_Cluster);
}

// ---- portals ----

PORTAL::PORTAL()
{
    SetEmptyBox(m_Box);
}

bool ReadTilePortal(FILEREADER& reader, PORTAL& portal)
{
    if (!ReadFloats(reader, portal.m_Box, 6) || !ReadPlane(reader, portal.m_PlaneA) ||
        !ReadPlane(reader, portal.m_PlaneB))
        return false;
    int32_t count = 0;
    if (!ReadCheckedInt(reader, count))
        return false;
    portal.m_Points.clear();
    // A count of -1 stands for a portal with no point list, and 0 for a list that is present but
    // empty. Other negative counts are refused below.
    portal.m_HasPoints = count != -1;
    if (count != -1)
    {
        if (count < 0 || !Has(reader, int64_t(count) * 12))
            return false;
        portal.m_Points.resize(size_t(count));
        for (VECTOR3& p : portal.m_Points)
            if (!ReadVector(reader, p))
                return false;
    }
    // The section numbers are taken as they stand in the file; this reader has no offsets to add.
    return ReadCheckedInt(reader, portal.m_HomeSectionCopy) && ReadCheckedInt(reader, portal.m_FarSection);
}

void WriteTilePortal(BINARY_FILE& file, const PORTAL& portal)
{
    for (float f : portal.m_Box)
        file.WriteFloat(f);
    WritePlaneFloats(file, portal.m_PlaneA);
    WritePlaneFloats(file, portal.m_PlaneB);
    const bool points = portal.m_HasPoints || !portal.m_Points.empty();
    // Writes -1 only when the flag is off and the list is empty, so the loop below then writes
    // nothing and the section numbers follow directly.
    file.WriteInt(points ? int32_t(portal.m_Points.size()) : -1);
    for (const VECTOR3& p : portal.m_Points)
        WriteVectorFloats(file, p);
    file.WriteInt(portal.m_HomeSectionCopy);
    file.WriteInt(portal.m_FarSection);
}

// ---- lights and lighting sets ----

bool ReadTileLight(FILEREADER& reader, SCENE_LIGHT& light)
{
    // Range, outer width, hotspot and falloff lie next to each other in the file and are read in
    // one go.
    float f[4];
    if (!ReadCheckedInt(reader, light.m_Type) || !ReadFloats(reader, light.m_Colour, 3) ||
        !ReadVector(reader, light.m_Position) || !ReadVector(reader, light.m_Direction) || !ReadFloats(reader, f, 4))
        return false;
    light.m_Range = f[0];
    light.m_OuterWidth = f[1];
    light.m_Hotspot = f[2];
    light.m_Falloff = f[3];
    return ReadCheckedInt(reader, light.m_Decay) && ReadFloats(reader, &light.m_AttenuationStart, 1) &&
           ReadFloats(reader, &light.m_Multiplier, 1);
}

void WriteTileLight(BINARY_FILE& file, const SCENE_LIGHT& light)
{
    file.WriteInt(light.m_Type);
    for (int i = 0; i < 3; ++i)
        file.WriteFloat(light.m_Colour[i]);
    WriteVectorFloats(file, light.m_Position);
    WriteVectorFloats(file, light.m_Direction);
    file.WriteFloat(light.m_Range);
    file.WriteFloat(light.m_OuterWidth);
    file.WriteFloat(light.m_Hotspot);
    file.WriteFloat(light.m_Falloff);
    file.WriteInt(light.m_Decay);
    file.WriteFloat(light.m_AttenuationStart);
    file.WriteFloat(light.m_Multiplier);
}

bool ReadTileLightingSet(FILEREADER& reader, BBLIGHTLIST& set)
{
    if (!ReadText(reader, set.m_Name, TILE_SET_TEXT_MAX))
        return false;
    // A set without a name gets a fixed one, so it is never empty after reading, and it will be
    // written under that name.
    if (set.m_Name.empty())
        set.m_Name = "NoName";
    int32_t lights = 0;
    // A light record is 64 bytes.
    if (!ReadCheckedCount(reader, lights, 64))
        return false;
    for (int i = 0; i < lights; ++i)
    {
        auto light = std::make_unique<SCENE_LIGHT>();
        if (!ReadTileLight(reader, *light))
            return false;
        set.m_Lights.push_back(std::move(light));
    }
    int32_t names = 0;
    // Even an empty name takes a byte in the file, which bounds the count.
    if (!ReadCheckedCount(reader, names, 1))
        return false;
    for (int i = 0; i < names; ++i)
    {
        std::string name;
        if (!ReadText(reader, name, TILE_SET_TEXT_MAX))
            return false;
        // Empty names are dropped, so the list can be shorter than the count in the file.
        if (!name.empty())
            set.m_Lightmaps.push_back(std::move(name));
    }
    if (!ReadFloats(reader, set.m_Ambient, 3))
        return false;
    // Only three ambient values are stored; the fourth is set to 1 on reading.
    set.m_Ambient[3] = 1.0f;
    return true;
}

void WriteTileLightingSet(BINARY_FILE& file, const BBLIGHTLIST& set)
{
    file.WriteString(set.m_Name.substr(0, TILE_SET_TEXT_MAX).c_str());
    // Counts just the lights that are written below; a null entry takes no place in the file.
    int32_t lights = 0;
    for (const auto& light : set.m_Lights)
        lights += light ? 1 : 0;
    file.WriteInt(lights);
    for (const auto& light : set.m_Lights)
        if (light)
            WriteTileLight(file, *light);
    file.WriteInt(int32_t(set.m_Lightmaps.size()));
    for (const std::string& name : set.m_Lightmaps)
        file.WriteString(name.substr(0, TILE_SET_TEXT_MAX).c_str());
    for (int i = 0; i < 3; ++i)
        file.WriteFloat(set.m_Ambient[i]);
}

// ---- placement ----

MATRIX GetTileRotationMatrix(int rotation, float x, float z)
{
    // Index 0..3 are 180, 90, 0 and 270 degrees.
    static constexpr float COS[4] = {-1.0f, 0.0f, 1.0f, 0.0f};
    // The tables hold exact values, so a quarter turn adds no rounding from sine and cosine.
    static constexpr float SIN[4] = {0.0f, 1.0f, 0.0f, -1.0f};
    // A rotation outside 0 to 3 is taken as index 2, which is no turn.
    if (rotation < 0 || rotation > 3)
        rotation = 2;
    MATRIX m;
    std::memset(m.m, 0, sizeof(m.m));
    // Points are rows multiplied from the left, so the move stands in row 3. With rotation 1, x =
    // 10 and z = 20, the point (1,0,0) becomes (10,0,21).
    m.m[0][0] = m.m[2][2] = COS[rotation];
    m.m[0][2] = SIN[rotation];
    m.m[2][0] = -SIN[rotation];
    m.m[1][1] = m.m[3][3] = 1.0f;
    m.m[3][0] = x;
    m.m[3][2] = z;
    return m;
}

VECTOR3 PlaceTilePoint(const MATRIX& p, const VECTOR3& v)
{
    // The turn comes first and the move is added after, so x and z of the placement are in world
    // space.
    VECTOR3 out = TurnTileDirection(p, v);
    out.x += p.m[3][0];
    out.y += p.m[3][1];
    out.z += p.m[3][2];
    return out;
}

// Leaves out row 3, so normals and light directions turn without being moved.
VECTOR3 TurnTileDirection(const MATRIX& p, const VECTOR3& v)
{
    return {v.x * p.m[0][0] + v.y * p.m[1][0] + v.z * p.m[2][0], v.x * p.m[0][1] + v.y * p.m[1][1] + v.z * p.m[2][1],
            v.x * p.m[0][2] + v.y * p.m[1][2] + v.z * p.m[2][2]};
}

// Changes the brush in place, so it must run once per placement: a second call would turn and move
// it again. Brush vertices and face points are separate copies of the geometry, and both have to
// be moved.
void PlaceBrush(BRUSH& brush, const MATRIX& placement)
{
    PlaceBox(brush.m_Box, placement);
    brush.m_ReferencePoint = PlaceTilePoint(placement, brush.m_ReferencePoint);
    for (VECTOR3& v : brush.m_Vertices)
        v = PlaceTilePoint(placement, v);
    for (VECTOR3& n : brush.m_VertexNormals)
        n = TurnTileDirection(placement, n);
    for (const auto& face : brush.m_Faces)
    {
        if (!face)
            continue;
        for (int i = 0; i < face->GetCount(); ++i)
            (*face)[i] = PlaceTilePoint(placement, (*face)[i]);
        // These are directions, so they are turned only. An absent list has a count of 0 and is
        // passed over.
        for (CORNER_ARRAY<VECTOR3>* list : {&face->m_Normals, &face->m_CornerVectors[0], &face->m_CornerVectors[1]})
            for (int i = 0; i < list->GetCount(); ++i)
                (*list)[i] = TurnTileDirection(placement, (*list)[i]);
        // Planes are found again once every tile is in place.
        face->m_PlaneIndex = -1;
    }
}

void PlacePortal(PORTAL& portal, const MATRIX& placement)
{
    PlaceBox(portal.m_Box, placement);
    TurnPlaneNormal(portal.m_PlaneA, placement);
    TurnPlaneNormal(portal.m_PlaneB, placement);
    // The points get the same turn and move as the box, so the two stay in agreement.
    for (VECTOR3& p : portal.m_Points)
        p = PlaceTilePoint(placement, p);
}

void PlaceLightingSet(BBLIGHTLIST& set, const MATRIX& placement)
{
    for (const auto& light : set.m_Lights)
        if (light)
        {
            // A position is turned and moved, a direction only turned; range, width and colour do
            // not depend on the placement.
            light->m_Position = PlaceTilePoint(placement, light->m_Position);
            light->m_Direction = TurnTileDirection(placement, light->m_Direction);
        }
}

bool MergeLightingSet(BBLIGHTLIST& set, BBLIGHTLIST* simplified)
{
    // Without a partner the set keeps its own lights, and false tells the caller so.
    if (!simplified)
        return false;
    // The partner's lights replace those of the set, while its name, lightmaps and ambient colour
    // stay. The two must be different objects, because this clear would otherwise throw away the
    // lights about to be moved.
    set.m_Lights.clear();
    for (auto& light : simplified->m_Lights)
        if (light)
            set.m_Lights.push_back(std::move(light));
    // The moves leave null pointers behind, so the partner's list is emptied as well.
    simplified->m_Lights.clear();
    return true;
}

namespace
{
constexpr const char* SIMPLIFIED_SUFFIX = "_Simplified";
} // namespace

bool IsWrittenLightingSet(const BBLIGHTLIST& set)
{
    // The suffix counts anywhere in the name, not just at the end. A simplified set is left out
    // even when no main set goes with it.
    return set.m_Name.find(SIMPLIFIED_SUFFIX) == std::string::npos;
}

std::vector<std::unique_ptr<BBLIGHTLIST>> MergeSetsForWriting(const std::vector<const BBLIGHTLIST*>& group)
{
    std::vector<std::unique_ptr<BBLIGHTLIST>> out;
    for (const BBLIGHTLIST* set : group)
    {
        // With "Day", "Day_Simplified" and "Night" the result is "Day" with the lights of
        // "Day_Simplified", then "Night" with its own, in the order of the group.
        if (!set || !IsWrittenLightingSet(*set))
            continue;
        auto copy = CopySet(*set);
        const std::string partnerName = set->m_Name + SIMPLIFIED_SUFFIX;
        for (const BBLIGHTLIST* partner : group)
            if (partner && partner->m_Name == partnerName)
            {
                // MergeLightingSet moves the lights out of its partner, so it gets a copy and the
                // caller's sets stay whole. The first partner with the exact name is used.
                auto partnerCopy = CopySet(*partner);
                MergeLightingSet(*copy, partnerCopy.get());
                break;
            }
        out.push_back(std::move(copy));
    }
    return out;
}
