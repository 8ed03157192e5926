#include "worldcompiler/bse_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

#include "core/disk_source.h"
#include "core/file_reader.h"
#include "worldcompiler/brush_operations.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/scene_lists.h"

namespace
{

constexpr int64_t VERTEX_BYTES = 12;
constexpr int64_t TEXTURE_BYTES = 8;
constexpr int64_t FACE_BYTES = 30;
// A lightmap set without coordinates or faces: number, count, count.
constexpr int64_t EMPTY_SET_BYTES = 12;
constexpr int64_t SET_FACE_BYTES = 12;

constexpr int32_t BSE_CASTS_SHADOWS = 1;
constexpr int32_t BSE_LIGHTMAPPED = 2;

// Polygons keep their cluster in 16 bits; -1 is a polygon's "no cluster".
constexpr int32_t BSE_CLUSTER_MIN = -1;
constexpr int32_t BSE_CLUSTER_MAX = INT16_MAX;

// Little-endian fields of the file held in memory; every read checks what is
// left, a block of fields once for all of them.
class BSE_CURSOR
{
public:
    explicit BSE_CURSOR(std::span<const uint8_t> bytes) : m_Bytes(bytes) {}

    int64_t GetRemaining() const { return int64_t(m_Bytes.size() - m_Offset); }
    // Whether `count` items of `itemBytes` each are left (never for a
    // negative count).
    bool Holds(int32_t count, int64_t itemBytes) const
    {
        return count >= 0 && int64_t(count) * itemBytes <= GetRemaining();
    }

    bool ReadInt(int32_t& value)
    {
        uint32_t bits = 0;
        if (!Take<4>(bits))
            return false;
        value = int32_t(bits);
        return true;
    }
    // The next `count` items of `itemBytes` each as one block, read with the
    // Load functions below; null (nothing taken) when they are not all left.
    const uint8_t* TakeBlock(int32_t count, int64_t itemBytes)
    {
        if (!Holds(count, itemBytes))
            return nullptr;
        const uint8_t* block = m_Bytes.data() + m_Offset;
        m_Offset += size_t(int64_t(count) * itemBytes);
        return block;
    }

    // A fixed width, so that the bytes gather into one load.
    template <int WIDTH>
    static uint32_t Load(const uint8_t* at)
    {
        uint32_t bits = 0;
        for (int i = 0; i < WIDTH; ++i)
            bits |= uint32_t(at[i]) << (8 * i);
        return bits;
    }
    static int32_t LoadInt(const uint8_t* at) { return int32_t(Load<4>(at)); }
    static int16_t LoadShort(const uint8_t* at) { return int16_t(uint16_t(Load<2>(at))); }
    static float LoadFloat(const uint8_t* at) { return std::bit_cast<float>(Load<4>(at)); }

private:
    template <int WIDTH>
    bool Take(uint32_t& bits)
    {
        if (GetRemaining() < WIDTH)
            return false;
        bits = Load<WIDTH>(m_Bytes.data() + m_Offset);
        m_Offset += size_t(WIDTH);
        return true;
    }

    std::span<const uint8_t> m_Bytes;
    size_t m_Offset = 0;
};

struct BSE_FACE
{
    int32_t m_Vertices[3] = {0, 0, 0};
    int32_t m_Textures[3] = {0, 0, 0};
    int16_t m_MaterialId = 0;
    int32_t m_Value = 0;
    // Already in the polygon's corner order.
    bool m_HasLightmap = false;
    TEXTURE_COORDINATE m_Lightmap[3];
    bool m_BadLightmap = false;
};

// One record as it stands in the file, positions already in the engine's
// axes and texture coordinates turned over.
struct BSE_RECORD
{
    int32_t m_Flags = 0;
    int32_t m_Kind = 0;
    int32_t m_Cluster = 0;
    int32_t m_Material = 0;
    std::vector<VECTOR3> m_Vertices;
    std::vector<TEXTURE_COORDINATE> m_Textures;
    std::vector<BSE_FACE> m_Faces;
    bool m_HasLightmapSets = false;
    // A position not finite or beyond the world, or a coordinate not finite.
    bool m_BadCoordinate = false;
    // The coordinates of the lightmap set being read.
    std::vector<TEXTURE_COORDINATE> m_SetCoordinates;

    // Ready for the next record; the lists keep their memory, so a run of
    // records of a few dozen faces each does not allocate them every time.
    void Reset()
    {
        m_Flags = m_Kind = m_Cluster = m_Material = 0;
        m_Vertices.clear();
        m_Textures.clear();
        m_Faces.clear();
        m_HasLightmapSets = false;
        m_BadCoordinate = false;
    }
};

enum class RECORD_READ
{
    DONE,
    END,       // no record starts here
    CUT_SHORT, // the file ends inside the record
    BAD_COUNT, // a negative count
};

bool IsFiniteCoordinate(const TEXTURE_COORDINATE& c)
{
    return std::isfinite(c.u) && std::isfinite(c.v);
}

bool IsInsideWorld(const VECTOR3& p)
{
    return IsFinite(p) && std::fabs(p.x) < SCENE_WORLD_MAXIMUM && std::fabs(p.y) < SCENE_WORLD_MAXIMUM &&
           std::fabs(p.z) < SCENE_WORLD_MAXIMUM;
}

// Checks a count just read: negative, or more items than bytes are left.
RECORD_READ CheckCount(const BSE_CURSOR& cursor, int32_t count, int64_t itemBytes)
{
    if (count < 0)
        return RECORD_READ::BAD_COUNT;
    return cursor.Holds(count, itemBytes) ? RECORD_READ::DONE : RECORD_READ::CUT_SHORT;
}

RECORD_READ ReadLightmapSets(BSE_CURSOR& cursor, BSE_RECORD& record)
{
    int32_t sets = 0;
    if (!cursor.ReadInt(sets))
        return RECORD_READ::CUT_SHORT;
    if (const RECORD_READ check = CheckCount(cursor, sets, EMPTY_SET_BYTES); check != RECORD_READ::DONE)
        return check;
    record.m_HasLightmapSets = sets > 0;
    std::vector<TEXTURE_COORDINATE>& coordinates = record.m_SetCoordinates;
    for (int32_t s = 0; s < sets; ++s)
    {
        int32_t number = 0, count = 0;
        if (!cursor.ReadInt(number) || !cursor.ReadInt(count))
            return RECORD_READ::CUT_SHORT;
        if (const RECORD_READ check = CheckCount(cursor, count, TEXTURE_BYTES); check != RECORD_READ::DONE)
            return check;
        coordinates.resize(size_t(count));
        const uint8_t* at = cursor.TakeBlock(count, TEXTURE_BYTES);
        for (TEXTURE_COORDINATE& c : coordinates)
        {
            c = {BSE_CURSOR::LoadFloat(at), 1.0f - BSE_CURSOR::LoadFloat(at + 4)};
            at += TEXTURE_BYTES;
            if (!IsFiniteCoordinate(c))
                record.m_BadCoordinate = true;
        }
        int32_t covered = 0;
        if (!cursor.ReadInt(covered))
            return RECORD_READ::CUT_SHORT;
        if (const RECORD_READ check = CheckCount(cursor, covered, SET_FACE_BYTES); check != RECORD_READ::DONE)
            return check;
        at = cursor.TakeBlock(covered, SET_FACE_BYTES);
        for (int32_t g = 0; g < covered; ++g, at += SET_FACE_BYTES)
        {
            const int32_t corners[3] = {BSE_CURSOR::LoadInt(at), BSE_CURSOR::LoadInt(at + 4),
                                        BSE_CURSOR::LoadInt(at + 8)};
            // Entries beyond the brush's faces cover nothing.
            if (size_t(g) >= record.m_Faces.size())
                continue;
            BSE_FACE& face = record.m_Faces[size_t(g)];
            bool inside = true;
            for (int32_t corner : corners)
                inside = inside && corner >= 0 && corner < count;
            if (!inside)
            {
                face.m_BadLightmap = true;
                continue;
            }
            // A later set replaces an earlier one; corners reversed like the face's.
            face.m_HasLightmap = true;
            for (int k = 0; k < 3; ++k)
                face.m_Lightmap[k] = coordinates[size_t(corners[2 - k])];
        }
    }
    return RECORD_READ::DONE;
}

RECORD_READ ReadRecord(BSE_CURSOR& cursor, BSE_RECORD& record)
{
    record.Reset();
    if (!cursor.ReadInt(record.m_Flags))
        return RECORD_READ::END;
    int32_t vertices = 0, textures = 0, faces = 0;
    if (!cursor.ReadInt(record.m_Kind) || !cursor.ReadInt(record.m_Cluster) || !cursor.ReadInt(record.m_Material) ||
        !cursor.ReadInt(vertices) || !cursor.ReadInt(textures) || !cursor.ReadInt(faces))
        return RECORD_READ::CUT_SHORT;
    if (vertices < 0 || textures < 0 || faces < 0)
        return RECORD_READ::BAD_COUNT;
    if (!cursor.Holds(vertices, VERTEX_BYTES) || !cursor.Holds(textures, TEXTURE_BYTES) ||
        !cursor.Holds(faces, FACE_BYTES) ||
        int64_t(vertices) * VERTEX_BYTES + int64_t(textures) * TEXTURE_BYTES + int64_t(faces) * FACE_BYTES >
            cursor.GetRemaining())
        return RECORD_READ::CUT_SHORT;

    // All three blocks are there (checked above).
    record.m_Vertices.resize(size_t(vertices));
    const uint8_t* at = cursor.TakeBlock(vertices, VERTEX_BYTES);
    for (VECTOR3& p : record.m_Vertices)
    {
        // The modelling package's z is the engine's y.
        p = VECTOR3(BSE_CURSOR::LoadFloat(at), BSE_CURSOR::LoadFloat(at + 8), BSE_CURSOR::LoadFloat(at + 4));
        at += VERTEX_BYTES;
        if (!IsInsideWorld(p))
            record.m_BadCoordinate = true;
    }
    record.m_Textures.resize(size_t(textures));
    at = cursor.TakeBlock(textures, TEXTURE_BYTES);
    for (TEXTURE_COORDINATE& t : record.m_Textures)
    {
        t = {BSE_CURSOR::LoadFloat(at), -BSE_CURSOR::LoadFloat(at + 4)};
        at += TEXTURE_BYTES;
        if (!IsFiniteCoordinate(t))
            record.m_BadCoordinate = true;
    }
    // Every face starts without lightmap coordinates.
    record.m_Faces.assign(size_t(faces), BSE_FACE{});
    at = cursor.TakeBlock(faces, FACE_BYTES);
    for (BSE_FACE& face : record.m_Faces)
    {
        for (int k = 0; k < 3; ++k)
        {
            face.m_Vertices[k] = BSE_CURSOR::LoadInt(at + 4 * k);
            face.m_Textures[k] = BSE_CURSOR::LoadInt(at + 12 + 4 * k);
        }
        face.m_MaterialId = BSE_CURSOR::LoadShort(at + 24);
        face.m_Value = BSE_CURSOR::LoadInt(at + 26);
        at += FACE_BYTES;
    }
    return ReadLightmapSets(cursor, record);
}

// What a face's indices lack; null when every one is good.
const char* FindBadIndex(const BSE_RECORD& record, const BSE_FACE& face, const MATERIAL_DATA& material)
{
    for (int32_t index : face.m_Vertices)
        if (index < 0 || size_t(index) >= record.m_Vertices.size())
            return "vertex";
    for (int32_t index : face.m_Textures)
        if (index < 0 || size_t(index) >= record.m_Textures.size())
            return "texture coordinate";
    if (face.m_BadLightmap)
        return "lightmap coordinate";
    // A material without submaterials ignores the id.
    const size_t submaterials = material.m_Submaterials.size();
    if (submaterials > 0 &&
        (face.m_MaterialId < 0 || !material.m_Submaterials[size_t(face.m_MaterialId) % submaterials]))
        return "submaterial";
    return nullptr;
}

// The index of the first flattened material of the list's `index`th: each
// earlier material counts its submaterials, or one without any.
int32_t FlattenedBase(const MATERIAL_LIST& materials, size_t index)
{
    int32_t base = 0;
    for (size_t m = 0; m < index; ++m)
        base +=
            (materials[m] && !materials[m]->m_Submaterials.empty()) ? int32_t(materials[m]->m_Submaterials.size()) : 1;
    return base;
}

// The face as a polygon; its corner index entries go to the three places at
// `cornerVertices` and `cornerTextures`.
std::unique_ptr<POLY> MakeFace(const BSE_RECORD& record, const BSE_FACE& in, int32_t* cornerVertices,
                               int32_t* cornerTextures)
{
    auto face = std::make_unique<POLY>();
    face->m_Source = face.get();
    face->m_Cluster = record.m_Cluster;
    if (!(record.m_Flags & BSE_CASTS_SHADOWS))
        face->m_Flags |= POLY_FLAG_NO_SHADOWS;
    if (!(record.m_Flags & BSE_LIGHTMAPPED))
        face->m_Flags |= POLY_FLAG_NOT_LIGHTMAPPED;
    if (!face->m_Points.Allocate(3) || !face->m_TextureCoordinates.Allocate(3) || !face->m_Normals.Allocate(3))
        return nullptr;
    // The axis conversion mirrors the scene: corners go the other way round.
    // Written into the polygon one by one: a block of them gathered on the
    // stack and copied in whole was read back wider than it was written,
    // which stalled every face.
    for (int k = 0; k < 3; ++k)
    {
        (*face)[k] = record.m_Vertices[size_t(in.m_Vertices[2 - k])];
        cornerVertices[k] = in.m_Vertices[2 - k];
        cornerTextures[k] = in.m_Textures[2 - k];
    }
    // The submaterial id until the brush is finished.
    face->m_Material = in.m_MaterialId;
    face->m_SceneValue = in.m_Value;
    FindPolyPlane(*face);
    if (in.m_HasLightmap)
    {
        auto lightmap = std::make_unique<POLY_LIGHTMAP>();
        if (!lightmap->m_Coordinates.Assign(in.m_Lightmap))
            return nullptr;
        lightmap->m_Count = 1;
        lightmap->m_Page = 0;
        face->m_Lightmap = std::move(lightmap);
    }
    return face;
}

// The record as a finished brush; null (with a message) when it is refused.
std::unique_ptr<BRUSH> BuildBrush(const BSE_RECORD& record, const char* fileName, int number,
                                  const MATERIAL_LIST& materials)
{
    const int32_t materialIndex = record.m_Material == -1 ? 0 : record.m_Material;
    if (materialIndex < 0 || size_t(materialIndex) >= materials.size() || !materials[size_t(materialIndex)])
    {
        PrintCompilerMessage(
            "ERROR - brush %i of '%s' uses material %i, which the scene does not have (brush dropped)\n", number,
            fileName, int(record.m_Material));
        return nullptr;
    }
    if (record.m_BadCoordinate)
    {
        PrintCompilerMessage("ERROR - brush %i of '%s' has a coordinate that is not finite or exceeds the world "
                             "maximum (brush dropped)\n",
                             number, fileName);
        return nullptr;
    }
    if (record.m_Cluster < BSE_CLUSTER_MIN || record.m_Cluster > BSE_CLUSTER_MAX)
    {
        PrintCompilerMessage("ERROR - brush %i of '%s' has a bad cluster %i (brush dropped)\n", number, fileName,
                             int(record.m_Cluster));
        return nullptr;
    }
    MATERIAL_DATA& material = *materials[size_t(materialIndex)];

    auto brush = std::make_unique<BRUSH>();
    brush->m_Faces.reserve(record.m_Faces.size());
    // Room for every face's entries, cut to the faces kept at the end.
    brush->m_CornerVertices.resize(3 * record.m_Faces.size());
    brush->m_CornerTextures.resize(3 * record.m_Faces.size());
    brush->m_Vertices.assign(record.m_Vertices.begin(), record.m_Vertices.end());
    brush->m_VertexNormals.assign(record.m_Vertices.size(), VECTOR3(0, 0, 0));
    brush->m_TextureCoordinates.assign(record.m_Textures.begin(), record.m_Textures.end());
    for (const VECTOR3& p : record.m_Vertices)
    {
        WidenSceneBounds(p);
        NoteSceneCoordinate(p);
        const float values[3] = {p.x, p.y, p.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            brush->m_Box[axis] = std::min(brush->m_Box[axis], values[axis]);
            brush->m_Box[axis + 3] = std::max(brush->m_Box[axis + 3], values[axis]);
        }
    }
    for (size_t f = 0; f < record.m_Faces.size(); ++f)
    {
        const BSE_FACE& in = record.m_Faces[f];
        if (const char* bad = FindBadIndex(record, in, material))
        {
            PrintCompilerMessage("ERROR - brush %i of '%s' face %i has a bad %s index (face dropped)\n", number,
                                 fileName, int(f), bad);
            continue;
        }
        const size_t entry = 3 * brush->m_Faces.size();
        std::unique_ptr<POLY> face =
            MakeFace(record, in, brush->m_CornerVertices.data() + entry, brush->m_CornerTextures.data() + entry);
        if (!face)
            return nullptr;
        brush->m_Faces.push_back(std::move(face));
    }
    brush->m_CornerVertices.resize(3 * brush->m_Faces.size());
    brush->m_CornerTextures.resize(3 * brush->m_Faces.size());

    LinkBrushFaces(*brush);
    brush->m_Material = materialIndex;
    SplitBrushHardEdges(*brush);
    RefillBrushFaces(*brush);
    ComputeBrushTangents(*brush);

    const int32_t base = FlattenedBase(materials, size_t(materialIndex));
    const size_t submaterials = material.m_Submaterials.size();
    for (const auto& face : brush->m_Faces)
    {
        int32_t id = face->m_Material;
        MATERIAL_DATA* used = &material;
        if (submaterials > 0)
        {
            id %= int32_t(submaterials);
            used = material.m_Submaterials[size_t(id)].get();
        }
        else
            id = 0;
        used->m_Used = 1;
        face->m_Material = used->m_NullTexture ? -1 : id + base;
    }

    brush->m_Kind = record.m_Kind == 1 ? 1 : 2;
    brush->m_Cluster = record.m_Cluster;
    brush->m_Flags = 0;
    brush->m_Name.clear();
    brush->m_HasName = false;
    return brush;
}

// Before the first brush of the same or a later cluster: equal clusters keep
// the newest first.
bool ClusterBelow(const std::unique_ptr<BRUSH>& a, const std::unique_ptr<BRUSH>& b)
{
    return a->m_Cluster < b->m_Cluster;
}

// Puts each brush read, in reading order, before the first brush of the
// group whose cluster is not below its own. Done one by one that is
// quadratic in the brush count, so when the group is already in cluster
// order (always, unless a caller filled it otherwise) the same order comes
// from a sort and a merge: within a cluster the later brush comes first,
// and new brushes come before the group's own.
void InsertInClusterOrder(SCENE_GROUP& group, std::vector<std::unique_ptr<BRUSH>> read)
{
    auto& brushes = group.m_Brushes;
    const bool sorted = std::all_of(brushes.begin(), brushes.end(), [](const auto& brush) { return brush != nullptr; }) &&
                        std::is_sorted(brushes.begin(), brushes.end(), ClusterBelow);
    if (!sorted)
    {
        for (auto& brush : read)
        {
            auto at = std::find_if(brushes.begin(), brushes.end(), [&brush](const std::unique_ptr<BRUSH>& other) {
                return other && other->m_Cluster >= brush->m_Cluster;
            });
            brushes.insert(at, std::move(brush));
        }
        return;
    }
    std::reverse(read.begin(), read.end());
    std::stable_sort(read.begin(), read.end(), ClusterBelow);
    std::vector<std::unique_ptr<BRUSH>> merged;
    merged.reserve(read.size() + brushes.size());
    // Ties take from the first range: new brushes before the group's own.
    std::merge(std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()),
               std::make_move_iterator(brushes.begin()), std::make_move_iterator(brushes.end()),
               std::back_inserter(merged), ClusterBelow);
    brushes = std::move(merged);
}

} // namespace

bool ReadBseFile(const char* fileName, SCENE_GROUP& worldspawn, const MATERIAL_LIST& materials,
                 SCENE_COMPILE_SETTINGS& settings, FILEREADER* source)
{
    FILEREADER_DISK workingFolder(".");
    if (!source)
        source = &workingFolder;
    if (!fileName || !source->OpenFile(fileName, FILE_MODE_BINARY, 0))
    {
        PrintCompilerMessage("ERROR - couldn't open Binary Scene Export (.BSE) file \n");
        return false;
    }
    // The whole file as one block, which the source frees as it closes.
    const int64_t size = source->GetSize();
    const char* data = source->GetData();
    if (size < 0 || (size > 0 && !data))
    {
        source->Close();
        PrintCompilerMessage("ERROR - couldn't open Binary Scene Export (.BSE) file \n");
        return false;
    }
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data), size_t(size));

    BSE_CURSOR cursor(bytes);
    std::vector<std::unique_ptr<BRUSH>> brushes;
    BSE_RECORD record;
    for (int number = 0;; ++number)
    {
        const RECORD_READ read = ReadRecord(cursor, record);
        if (read == RECORD_READ::END)
            break;
        if (read != RECORD_READ::DONE)
        {
            // Where the next record would start is unknown: the read ends here.
            PrintCompilerMessage(read == RECORD_READ::CUT_SHORT
                                     ? "ERROR - brush %i of '%s' is cut short (brush dropped)\n"
                                     : "ERROR - brush %i of '%s' has a negative count (brush dropped)\n",
                                 number, fileName);
            break;
        }
        std::unique_ptr<BRUSH> brush = BuildBrush(record, fileName, number, materials);
        if (!brush)
            continue;
        if (record.m_HasLightmapSets)
            settings.m_HasLightmapCoordinates = 1;
        SCENE_LISTS& lists = GetSceneLists();
        lists.m_ClusterCount = std::max(lists.m_ClusterCount, brush->m_Cluster);
        brushes.push_back(std::move(brush));
    }
    source->Close();
    InsertInClusterOrder(worldspawn, std::move(brushes));
    return true;
}
