// Reading a world file into a WORLD.
#include "core/file_reader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "core/diagnostics.h"
#include "core/game_memory.h"
#include "render/height_field.h"
#include "world/world.h"
#include "world/world_file_input.h"

namespace
{
// Loads a binary world file into a WORLD and prepares the result for use. WORLD_FILE_LOADER reads
// the stream strictly in file order, and later parts are checked against counts from earlier ones,
// so its steps cannot be rearranged. A problem travels up as a message, or null for success, and
// LoadWorldFile logs it and returns false. After a good read, LoadWorldFile adds the companion
// path nodes and sounds, works out each section's polygon run, sets up rendering and builds the
// optional entry grid. A failed load can leave the world partly filled; LoadNewWorld discards such
// a world.
uint32_t g_WorldOptions = 0;

// Bytes of the smallest record of each kind, to check counts before sizing.
constexpr int64_t MATERIAL_BYTES = 45;
constexpr int64_t PLANE_BYTES = 16;
// Ten floats and three counts: 40 + 12 = 52. Version 3 adds an index word, but the smallest form
// is what a count must be checked against.
constexpr int64_t SECTION_BYTES = 52;
constexpr int64_t PORTAL_BYTES = 24;
constexpr int64_t POINT_BYTES = 12;
constexpr int64_t TRIANGLE_SET_BYTES = 28;
constexpr int64_t TRIANGLE_BYTES = 36;
// One word, ten floats and three names of at least one byte each: 4 + 40 + 3 = 47.
constexpr int64_t HEIGHT_FIELD_BYTES = 47;
constexpr int64_t OCTREE_NODE_BYTES = 25;
constexpr int64_t TANGENT_RECORD_BYTES = 24;
// The fixed part of a polygon, although it is not stored in one piece: 4 bytes lead the record, 4
// bytes of lightmap placement follow the texture coordinates, and the plane and section words
// close it.
constexpr int POLYGON_HEAD_BYTES = 16;
// Position 12, normal 3, edge neighbour 4, texture coordinates 8 and lightmap coordinates 4 bytes.
// A change to the vertex layout must change this number too, since the bounds checks in
// ReadPolygons rest on it.
constexpr int VERTEX_BYTES = 31;
// What the loaded world keeps of each vertex (position, normal, two texture
// coordinates, edge neighbour, tangent frame) and of each polygon (record,
// render information, three scratch corners).
constexpr int WORLD_VERTEX_BYTES = 12 + 12 + 8 + 8 + 4 + 36;
// 84 bytes per polygon, beside 80 per vertex: 1,000 triangles with 3,000 vertices are counted as
// 84,000 + 240,000 = 324,000 bytes.
constexpr int WORLD_POLYGON_RECORD_BYTES = 16 + 32 + 36;

// The companion beside a world file: the file name's extension replaced.
std::string CompanionName(const char* path, const char* extension)
{
    std::string name = path ? path : "";
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.find_last_of('.');
    // A dot counts as an extension only after the last slash. With ".nod", "maps/castle.wld"
    // becomes "maps/castle.nod", while "maps.v2/castle" keeps its folder name and becomes
    // "maps.v2/castle.nod".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        name.erase(dot);
    return name + extension;
}

// Reads a value and moves the cursor past it. The copy is needed because records of odd length
// leave values unaligned. There is no bounds check, so the caller must first make sure that enough
// bytes remain.
template <typename T> T Take(const uint8_t*& cursor)
{
    T value;
    std::memcpy(&value, cursor, sizeof value);
    cursor += sizeof value;
    return value;
}
} // namespace

// LoadWorldFile consults these options when it decides whether to build the entry grid, so they
// have to be set before the load they are meant for.
void SetWorldOptions(uint32_t options)
{
    g_WorldOptions = options;
}

uint32_t GetWorldOptions()
{
    return g_WorldOptions;
}

// Holds the state of one read: the reader, the version, the format flags and the next free octree
// records. It writes straight into the world it is given and undoes nothing on failure. Use a new
// loader for each file, because the octree counters are not reset.
class WORLD_FILE_LOADER
{
public:
    WORLD_FILE_LOADER(WORLD& world, FILEREADER& reader, FILEREADER* textureSource)
        : m_World(world), m_Reader(reader), m_TextureSource(textureSource)
    {
    }

    // The problem, or null when the file was read whole.
    const char* Read();

private:
    const char* ReadMaterials();
    const char* ReadPolygons();
    const char* ReadSections();
    const char* ReadOctree();
    bool ReadOctreeNode(WORLD_OCTREE_NODE*& slot, int depth);
    const char* ReadHeightFields();
    const char* ReadTangentFrames();
    const char* CheckPolygonSections();

    WORLD& m_World;
    FILEREADER& m_Reader;
    FILEREADER* m_TextureSource;
    int m_Version = 0; // 1, 2 or 3
    int32_t m_FormatFlags = 0;
    // Starts at 1 because branch record 0 is the root, which ReadOctree fills itself.
    size_t m_NextBranch = 1;
    size_t m_NextLeaf = 0;
};

const char* WORLD_FILE_LOADER::Read()
{
    char magic[16];
    if (!m_Reader.ReadString(magic, sizeof magic))
        return "no world-file header";
    // No match leaves m_Version at 0, which is refused below. The version then decides which parts
    // the rest of the stream contains.
    for (int v : {3, 2, 1})
    {
        char expected[16];
        std::snprintf(expected, sizeof expected, "HALVWLD_2_%d", v);
        if (std::strcmp(magic, expected) == 0)
            m_Version = v;
    }
    if (!m_Version)
        return "not a world file of a known version";
    int32_t second = 0;
    // Version 1 has no flags word, so its flags stay 0 and its tangent frames are computed rather
    // than read.
    if (m_Version >= 2 && !ReadWorldInt(m_Reader, m_FormatFlags))
        return "truncated header";
    if (!ReadWorldInt(m_Reader, second))
        return "truncated header";
    if (const char* problem = ReadMaterials())
        return problem;
    if (m_Version < 3 && !m_World.m_Lighting.AddDefaultGroup(m_Reader, m_TextureSource))
        return "bad default lightmap list";
    float texel = 0.0f;
    if (!ReadWorldFloat(m_Reader, texel) || !ReadWorldInt(m_Reader, m_World.m_LightmapBorder))
        return "truncated lightmap settings";
    // The negated comparison rejects NaN as well as zero and negative sizes, and infinity is
    // caught separately. The size is stored as its reciprocal: 0.25 becomes a scale of 4.
    if (!(texel > 0.0f) || !std::isfinite(texel))
        return "lightmap texel size not above 0";
    m_World.m_LightmapScale = 1.0f / texel;
    if (m_World.m_LightmapBorder < 0)
        return "negative lightmap border";
    int32_t planes = 0;
    // The count is checked against the bytes left before the array is sized, which is why the
    // reads inside the loop are not tested one by one.
    if (!ReadWorldCount(m_Reader, planes, PLANE_BYTES) || !m_World.m_Planes.Resize(planes))
        return "bad plane count";
    for (int i = 0; i < planes; ++i)
    {
        float v[4];
        ReadWorldFloats(m_Reader, v, 4);
        m_World.m_Planes[i] = PLANE(v[0], v[1], v[2], v[3]);
    }
    // m_GeometryBytes gathers the size of the loaded geometry; LoadWorldFile later reports that
    // total to the game's memory accounting.
    m_World.m_GeometryBytes += 16 * planes;
    if (const char* problem = ReadPolygons())
        return problem;
    const auto names = std::chrono::steady_clock::now();
    int32_t nameCount = 0;
    if (!ReadWorldCount(m_Reader, nameCount, 1))
        return "bad object-name count";
    // The names are read and dropped, but the loop must stay: it moves the reader on to the
    // lighting data that follows.
    for (int i = 0; i < nameCount; ++i)
    {
        std::string name;
        if (!ReadWorldString(m_Reader, name))
            return "bad object name";
    }
    m_World.m_NameListTime = ElapsedMilliseconds(names);
    if (m_Version == 3)
    {
        if (!m_World.m_Lighting.Read(m_Reader, m_TextureSource))
            return "bad lighting library (a group without sets?)";
    }
    else
    {
        float ambient[3];
        if (!ReadWorldFloats(m_Reader, ambient, 3) ||
            !m_World.m_Lighting.SetDefaultAmbient(m_Reader, m_TextureSource,
                                                  {ambient[0], ambient[1], ambient[2], 1.0f}))
            return "bad default lighting";
    }
    // Polygons are read before the number of sections is known, so their section indices can be
    // checked only after this step. The octree and the height fields then rely on the polygon and
    // section counts.
    if (const char* problem = ReadSections())
        return problem;
    if (const char* problem = CheckPolygonSections())
        return problem;
    if (const char* problem = ReadOctree())
        return problem;
    if (const char* problem = ReadHeightFields())
        return problem;
    // The exact opposite of the computeTangents test in ReadPolygons. The two must change
    // together, or tangent frames would be computed twice or not at all.
    if ((m_FormatFlags & 1) && m_Version >= 2)
        if (const char* problem = ReadTangentFrames())
            return problem;
    return nullptr;
}

const char* WORLD_FILE_LOADER::ReadMaterials()
{
    int32_t count = 0;
    if (!ReadWorldCount(m_Reader, count, MATERIAL_BYTES))
        return "bad surface-material count";
    for (int i = 0; i < count; ++i)
    {
        auto material = std::make_unique<SURFACE_MATERIAL>();
        int32_t used = 0;
        if (!ReadWorldInt(m_Reader, used))
            return "truncated surface material";
        material->m_Used = used != 0;
        for (std::string* name : {&material->m_BumpName, &material->m_DiffuseName, &material->m_ReflectionName})
        {
            // Each name is preceded by a word saying whether it is present; an absent name takes
            // no further bytes and leaves the string empty.
            int32_t present = 0;
            if (!ReadWorldInt(m_Reader, present) || (present && !ReadWorldString(m_Reader, *name)))
                return "bad surface-material texture name";
        }
        uint8_t opacity = 0;
        int32_t layers = 0;
        if (!ReadWorldByte(m_Reader, opacity) || !ReadWorldCount(m_Reader, layers, 4))
            return "bad surface-material layers";
        material->m_Opacity = opacity != 0;
        material->m_LayerCount = std::min(layers, SURFACE_MATERIAL_LAYERS);
        for (int k = 0; k < layers; ++k)
        {
            int32_t word = 0;
            ReadWorldInt(m_Reader, word);
            // Words past the record's room are read and dropped.
            if (k < SURFACE_MATERIAL_LAYERS)
                material->m_LayerFlags[k] = word;
        }
        float colours[6];
        if (!ReadWorldFloats(m_Reader, colours, 6))
            return "truncated surface material";
        material->m_Diffuse = {colours[0], colours[1], colours[2], 1.0f};
        material->m_Ambient = {colours[3], colours[4], colours[5], 1.0f};
        // Append returns the new count, so this check also requires the material list to be empty
        // before loading. Ownership passes to the world only after the append has succeeded; until
        // then the unique_ptr frees the material on an early return.
        if (m_World.m_Materials.Append(material.get()) != i + 1)
            return "out of memory";
        material.release();
    }
    return nullptr;
}

const char* WORLD_FILE_LOADER::ReadPolygons()
{
    WORLD& w = m_World;
    int32_t vertices = 0, polygons = 0, blockSize = 0;
    if (!ReadWorldInt(m_Reader, vertices) || !ReadWorldInt(m_Reader, polygons) || !ReadWorldInt(m_Reader, blockSize))
        return "truncated polygon header";
    // The block size must match the counts exactly: two polygons with 3 and 4 vertices need 31 * 7
    // + 16 * 2 = 249 bytes. The products are taken in 64 bits so that huge counts cannot wrap
    // round and pass. Requiring three vertices per polygon also keeps 3 * polygons within an int
    // below.
    if (vertices < 0 || polygons < 0 || blockSize < 0 ||
        int64_t(blockSize) != int64_t(VERTEX_BYTES) * vertices + int64_t(POLYGON_HEAD_BYTES) * polygons ||
        int64_t(vertices) < 3 * int64_t(polygons) || m_Reader.GetRemaining() < blockSize)
        return "polygon counts disagree with the polygon block";
    // Asked before the arrays are sized, so a world that is too large is refused with a message
    // before any of its large arrays are allocated.
    if (!FitsGameMemory(uint64_t(vertices) * WORLD_VERTEX_BYTES + uint64_t(polygons) * WORLD_POLYGON_RECORD_BYTES, 0))
        return "the world's polygons do not fit in the game's memory";
    if (!w.m_Positions.Resize(vertices) || !w.m_Normals.Resize(vertices) || !w.m_TextureCoordinates.Resize(vertices) ||
        !w.m_LightmapCoordinates.Resize(vertices) || !w.m_EdgeNeighbours.Resize(vertices) ||
        !w.m_TangentFrames.Resize(vertices) || !w.m_Polygons.Resize(polygons) || !w.m_RenderInfo.Resize(polygons) ||
        !w.m_TriangleScratch.Resize(3 * polygons))
        return "out of memory";
    w.m_GeometryBytes += vertices * WORLD_VERTEX_BYTES + polygons * WORLD_POLYGON_RECORD_BYTES;
    // A reader holding the file in memory is decoded in place; others give
    // the block in one read.
    std::unique_ptr<uint8_t[]> block;
    const uint8_t* base = nullptr;
    // The position is taken before the skip, since it marks where the block starts in the reader's
    // memory. The skip then leaves the reader just past the block, as a real read would.
    const int64_t at = m_Reader.Tell();
    if (const char* data = m_Reader.GetData(); data && at >= 0)
    {
        base = reinterpret_cast<const uint8_t*>(data) + at;
        if (!SkipWorldBytes(m_Reader, blockSize))
            return "truncated polygon block";
    }
    else
    {
        // The extra byte avoids a zero-sized allocation for an empty block, and the nothrow form
        // turns a failed allocation into a message like the other errors.
        block.reset(new (std::nothrow) uint8_t[size_t(blockSize) + 1]);
        if (!block)
            return "out of memory";
        if (blockSize > 0 && m_Reader.Read(block.get(), size_t(blockSize), 1) != 1)
            return "truncated polygon block";
        base = block.get();
    }
    const auto start = std::chrono::steady_clock::now();
    const uint8_t* cursor = base;
    const uint8_t* const end = base + blockSize;
    const int materials = w.m_Materials.GetCount();
    const int planes = w.m_Planes.GetCount();
    const bool computeTangents = !(m_FormatFlags & 1) || m_Version < 2;
    int32_t next = 0;
    for (int i = 0; i < polygons; ++i)
    {
        if (end - cursor < POLYGON_HEAD_BYTES)
            return "polygon block overrun";
        POLYGON_RECORD& p = w.m_Polygons[i];
        POLYGON_RENDER_INFO& r = w.m_RenderInfo[i];
        p.m_Flags = Take<uint8_t>(cursor);
        p.m_Material = Take<int16_t>(cursor);
        // The count is a signed byte, so values above 127 come out negative and are refused by the
        // next test; a polygon has 3 to 127 vertices.
        const int n = Take<int8_t>(cursor);
        if (n < 3)
            return "polygon with fewer than three vertices";
        // Four of the 16 fixed bytes have been taken, so 12 remain beside the vertices: a triangle
        // still needs 31 * 3 + 12 = 105 bytes. This one test covers the unchecked Take calls for
        // the rest of the polygon, and the second half protects the vertex arrays.
        if (end - cursor < int64_t(VERTEX_BYTES) * n + (POLYGON_HEAD_BYTES - 4) || int64_t(next) + n > vertices)
            return "polygon vertices overrun";
        // -1 is accepted and stands for no material; the same convention holds for planes,
        // sections, edge neighbours and lightmap pages.
        if (p.m_Material < -1 || p.m_Material >= materials)
            return "polygon material out of range";
        p.m_VertexCount = uint8_t(n);
        p.m_FirstVertex = next;
        for (int k = 0; k < n; ++k)
        {
            VECTOR3& P = w.m_Positions[next + k];
            P.x = Take<float>(cursor);
            P.y = Take<float>(cursor);
            P.z = Take<float>(cursor);
            // The world's bounds grow with each vertex; LoadWorldFile later places the entry grid
            // around them.
            w.m_GeometryMin = VECTOR3(std::min(w.m_GeometryMin.x, P.x), std::min(w.m_GeometryMin.y, P.y),
                                      std::min(w.m_GeometryMin.z, P.z));
            w.m_GeometryMax = VECTOR3(std::max(w.m_GeometryMax.x, P.x), std::max(w.m_GeometryMax.y, P.y),
                                      std::max(w.m_GeometryMax.z, P.z));
        }
        for (int k = 0; k < n; ++k)
        {
            VECTOR3 N;
            N.x = float(Take<int8_t>(cursor)) * (1.0f / 127.5f);
            N.y = float(Take<int8_t>(cursor)) * (1.0f / 127.5f);
            N.z = float(Take<int8_t>(cursor)) * (1.0f / 127.5f);
            // A signed byte gives a coarse normal, 127 becoming about 0.996, so the vector is
            // brought back to unit length after scaling.
            N.Normalise();
            w.m_Normals[next + k] = N;
        }
        for (int k = 0; k < n; ++k)
        {
            const int32_t neighbour = Take<int32_t>(cursor);
            // A neighbour may be a polygon that has not been read yet, so it is checked against
            // the total count and not against i.
            if (neighbour < -1 || neighbour >= polygons)
                return "edge neighbour out of range";
            w.m_EdgeNeighbours[next + k] = neighbour;
        }
        for (int k = 0; k < n; ++k)
        {
            w.m_TextureCoordinates[next + k].u = Take<float>(cursor);
            w.m_TextureCoordinates[next + k].v = Take<float>(cursor);
        }
        r.m_LightmapPage = Take<int16_t>(cursor);
        r.m_LightmapColumn = Take<uint8_t>(cursor);
        r.m_LightmapRow = Take<uint8_t>(cursor);
        if (r.m_LightmapPage < -1)
            return "lightmap page out of range";
        for (int k = 0; k < n; ++k)
        {
            // The factor is 1 / 32767, so 32767 becomes 1.0 and 16384 about 0.5.
            w.m_LightmapCoordinates[next + k].u = float(Take<int16_t>(cursor)) * 3.0518509e-05f;
            w.m_LightmapCoordinates[next + k].v = float(Take<int16_t>(cursor)) * 3.0518509e-05f;
        }
        p.m_Plane = Take<int32_t>(cursor);
        r.m_Section = Take<int32_t>(cursor);
        if (p.m_Plane < -1 || p.m_Plane >= planes)
            return "polygon plane out of range";
        // The upper limit is not known yet, as sections come later in the file;
        // CheckPolygonSections tests it.
        if (r.m_Section < -1)
            return "polygon section out of range";
        next += n;
        // Comes last for the polygon, once its positions, normals and texture coordinates are in
        // the world's arrays.
        if (computeTangents)
            ComputePolygonTangents(w, i);
    }
    // The counts can agree with the block size while the polygons share the vertices out
    // differently, so both the vertex total and the end of the block must be met exactly.
    if (next != vertices || cursor != end)
        return "vertex total disagrees with the polygons";
    w.m_PolygonTime = ElapsedMilliseconds(start);
    return nullptr;
}

const char* WORLD_FILE_LOADER::ReadSections()
{
    WORLD& w = m_World;
    int32_t count = 0;
    // Section numbers are stored in 16 signed bits, which limits a world to 32,767 sections.
    if (!ReadWorldCount(m_Reader, count, SECTION_BYTES) || count > INT16_MAX)
        return "bad section count";
    w.m_SectionBits.SetSize(count);
    for (int s = 0; s < count; ++s)
    {
        auto section = std::make_unique<WORLD_SECTION>();
        section->m_Number = int16_t(s);
        float v[11];
        if ((m_Version == 3 && !ReadWorldInt(m_Reader, section->m_Index)) || !ReadWorldFloats(m_Reader, v, 10))
            return "truncated section";
        section->m_Centre = VECTOR3(v[0], v[1], v[2]);
        section->m_Radius = v[3];
        section->m_BoxMin = VECTOR3(v[4], v[5], v[6]);
        section->m_BoxMax = VECTOR3(v[7], v[8], v[9]);
        int32_t portals = 0;
        if (!ReadWorldCount(m_Reader, portals, PORTAL_BYTES))
            return "bad portal count";
        for (int k = 0; k < portals; ++k)
        {
            auto portal = std::make_unique<WORLD_PORTAL>();
            float plane[4];
            int32_t points = 0;
            if (!ReadWorldFloats(m_Reader, plane, 4) || !ReadWorldCount(m_Reader, points, POINT_BYTES))
                return "bad portal";
            portal->m_Plane = PLANE(plane[0], plane[1], plane[2], plane[3]);
            portal->m_Points.resize(size_t(points));
            // The box starts inverted and is pulled in by the points; a portal without points
            // keeps the inverted box, with its minimum above its maximum.
            VECTOR3 lo(3.4e38f, 3.4e38f, 3.4e38f), hi(-3.4e38f, -3.4e38f, -3.4e38f);
            for (VECTOR3& P : portal->m_Points)
            {
                ReadWorldFloats(m_Reader, &P.x, 1);
                ReadWorldFloats(m_Reader, &P.y, 1);
                ReadWorldFloats(m_Reader, &P.z, 1);
                lo = VECTOR3(std::min(lo.x, P.x), std::min(lo.y, P.y), std::min(lo.z, P.z));
                hi = VECTOR3(std::max(hi.x, P.x), std::max(hi.y, P.y), std::max(hi.z, P.z));
            }
            portal->m_BoxMin = lo;
            portal->m_BoxMax = hi;
            portal->m_ClipPoints.resize(size_t(points));
            // A portal may lead to a section that has not been read yet, so the test uses the
            // total count. -1 is accepted, which means code that follows m_Beyond must be ready
            // for it.
            if (!ReadWorldInt(m_Reader, portal->m_Beyond) || portal->m_Beyond < -1 || portal->m_Beyond >= count)
                return "portal leads to no section";
            // One neighbour is recorded per portal, in the same order, so two portals to the same
            // section give that section twice and the list can contain -1.
            section->m_Neighbours.push_back(portal->m_Beyond);
            section->m_Portals.Append(portal.release());
        }
        int32_t spares = 0;
        // The values are not kept, but the reader has to pass them to reach the triangle sets.
        if (!ReadWorldCount(m_Reader, spares, 4) || !SkipWorldBytes(m_Reader, int64_t(spares) * 4))
            return "bad spare list";
        int32_t sets = 0;
        if (!ReadWorldCount(m_Reader, sets, TRIANGLE_SET_BYTES))
            return "bad triangle-set count";
        for (int k = 0; k < sets; ++k)
        {
            auto set = std::make_unique<SECTION_TRIANGLE_SET>();
            float box[6];
            int32_t triangles = 0;
            if (!ReadWorldFloats(m_Reader, box, 6) || !ReadWorldCount(m_Reader, triangles, TRIANGLE_BYTES))
                return "bad triangle set";
            set->m_BoxMin = VECTOR3(box[0], box[1], box[2]);
            set->m_BoxMax = VECTOR3(box[3], box[4], box[5]);
            // Nine floats per triangle in one flat array, so triangle t starts at element 9 * t.
            set->m_Triangles.resize(size_t(triangles) * 9);
            ReadWorldFloats(m_Reader, set->m_Triangles.data(), triangles * 9);
            section->m_TriangleSets.Append(set.release());
        }
        if (w.m_Sections.Append(section.get()) != s + 1)
            return "out of memory";
        section.release();
    }
    return nullptr;
}

// Polygons come grouped by section in section order; each section index
// must name a section.
const char* WORLD_FILE_LOADER::CheckPolygonSections()
{
    const int sections = m_World.m_Sections.GetCount();
    int32_t last = -1;
    for (int i = 0; i < m_World.m_Polygons.GetCount(); ++i)
    {
        const int32_t s = m_World.m_RenderInfo[i].m_Section;
        if (s >= sections)
            return "polygon section out of range";
        // Polygons with section -1 may stand anywhere and do not affect the order: 0, 0, -1, 2, 2
        // passes, while 0, 2, 1 is refused. LoadWorldFile depends on this, because it stores a
        // single run of polygons per section.
        if (s >= 0 && s < last)
            return "polygons not grouped by section";
        if (s >= 0)
            last = s;
    }
    return nullptr;
}

// Reads one node and, for a branch, its children straight after it, storing the node's address in
// the parent's `slot`. The depth limit bounds the recursion whatever the file contains. False
// means that the records do not fit the announced counts, the depth or the polygon range.
bool WORLD_FILE_LOADER::ReadOctreeNode(WORLD_OCTREE_NODE*& slot, int depth)
{
    WORLD& w = m_World;
    uint8_t kind = 0;
    float box[6];
    if (depth > OCTREE_MAXIMUM_DEPTH || !ReadWorldByte(m_Reader, kind) || !ReadWorldFloats(m_Reader, box, 6))
        return false;
    const VECTOR3 min(box[0], box[1], box[2]), max(box[3], box[4], box[5]);
    // Half the box diagonal, the radius of the sphere around the box: sides 3, 4 and 12 have a
    // diagonal of 13 and give 6.5.
    const float radius = 0.5f * (max - min).Length();
    if (kind == OCTREE_LEAF)
    {
        int32_t count = 0;
        // The room reserved by ReadOctree is also the limit for all leaves together, so a leaf
        // cannot make the index array grow.
        if (m_NextLeaf >= w.m_OctreeLeaves.size() || !ReadWorldCount(m_Reader, count, 4) ||
            w.m_OctreeIndices.size() + size_t(count) > w.m_OctreeIndices.capacity())
            return false;
        WORLD_OCTREE_NODE& leaf = w.m_OctreeLeaves[m_NextLeaf++];
        leaf.m_Kind = OCTREE_LEAF;
        leaf.m_Min = min;
        leaf.m_Max = max;
        leaf.m_Radius = radius;
        // Leaves share one index array; each holds the position of its first index and a count.
        leaf.m_First = int32_t(w.m_OctreeIndices.size());
        leaf.m_Count = count;
        const int polygons = w.m_Polygons.GetCount();
        for (int i = 0; i < count; ++i)
        {
            int32_t index = 0;
            ReadWorldInt(m_Reader, index);
            if (index < 0 || index >= polygons)
                return false;
            w.m_OctreeIndices.push_back(index);
        }
        // An empty leaf uses up its record but is linked as null, so code walking the tree must
        // expect null children.
        slot = count > 0 ? &leaf : nullptr;
        return true;
    }
    if (kind != OCTREE_BRANCH || m_NextBranch >= w.m_OctreeBranches.size())
        return false;
    WORLD_OCTREE_NODE& branch = w.m_OctreeBranches[m_NextBranch++];
    branch.m_Kind = OCTREE_BRANCH;
    branch.m_Min = min;
    branch.m_Max = max;
    branch.m_Radius = radius;
    slot = &branch;
    for (WORLD_OCTREE_NODE*& child : branch.m_Children)
        if (!ReadOctreeNode(child, depth + 1))
            return false;
    return true;
}

const char* WORLD_FILE_LOADER::ReadOctree()
{
    WORLD& w = m_World;
    int32_t branches = 0, leaves = 0, indices = 0;
    // The counts are checked singly and then together, the root adding one record: no branches, 8
    // leaves and 40 indices need at least 9 * 25 + 160 = 385 bytes. The leaves' own count words
    // are left out, so this is a lower bound.
    if (!ReadWorldCount(m_Reader, branches, OCTREE_NODE_BYTES) ||
        !ReadWorldCount(m_Reader, leaves, OCTREE_NODE_BYTES) || !ReadWorldCount(m_Reader, indices, 4) ||
        (int64_t(branches) + leaves + 1) * OCTREE_NODE_BYTES + int64_t(indices) * 4 > m_Reader.GetRemaining())
        return "octree counts exceed the file";
    // Sized once: records are linked by address as they are read.
    w.m_OctreeBranches.assign(size_t(branches) + 1, WORLD_OCTREE_NODE{});
    w.m_OctreeLeaves.assign(size_t(leaves), WORLD_OCTREE_NODE{});
    w.m_OctreeIndices.clear();
    w.m_OctreeIndices.reserve(size_t(indices));
    w.m_OctreeNodeCount = branches + 1;
    w.m_OctreeLeafCount = leaves;
    uint8_t kind = 0;
    float box[6];
    if (!ReadWorldByte(m_Reader, kind) || kind != OCTREE_BRANCH || !ReadWorldFloats(m_Reader, box, 6))
        return "octree root is not a branch";
    WORLD_OCTREE_NODE& root = w.m_OctreeBranches[0];
    root.m_Kind = OCTREE_BRANCH;
    root.m_Min = VECTOR3(box[0], box[1], box[2]);
    root.m_Max = VECTOR3(box[3], box[4], box[5]);
    root.m_Radius = 0.5f * (root.m_Max - root.m_Min).Length();
    w.m_OctreeRoot = &root;
    for (WORLD_OCTREE_NODE*& child : root.m_Children)
        if (!ReadOctreeNode(child, 1))
            return "octree records disagree with its counts";
    // Must wait until the tree is complete, since the copies are made from the finished records.
    w.MakeQueryCopies();
    return nullptr;
}

const char* WORLD_FILE_LOADER::ReadHeightFields()
{
    int32_t count = 0;
    if (!ReadWorldCount(m_Reader, count, HEIGHT_FIELD_BYTES))
        return "bad height-field count";
    for (int i = 0; i < count; ++i)
    {
        auto field = std::make_unique<HEIGHT_FIELD>();
        float box[6], scales[4];
        // The first word is the section the patch lies in.
        if (!ReadWorldInt(m_Reader, field->m_Section) || !ReadWorldFloats(m_Reader, box, 6) ||
            !ReadWorldString(m_Reader, field->m_ImageName) || !ReadWorldString(m_Reader, field->m_BaseTextureName) ||
            !ReadWorldString(m_Reader, field->m_SecondTextureName) || !ReadWorldFloats(m_Reader, scales, 4))
            return "bad height field";
        // The sections have been read by now, so the index can be checked in full; -1 is allowed.
        if (field->m_Section < -1 || field->m_Section >= m_World.m_Sections.GetCount())
            return "height field in no section";
        field->m_BoxMin = VECTOR3(box[0], box[1], box[2]);
        field->m_BoxMax = VECTOR3(box[3], box[4], box[5]);
        field->m_UScale0 = scales[0];
        field->m_VScale0 = scales[1];
        field->m_UScale1 = scales[2];
        field->m_VScale1 = scales[3];
        m_World.m_HeightFields.Append(field.release());
    }
    return nullptr;
}

// One record per vertex, as the writer writes them, completed with the
// vertex normal.
const char* WORLD_FILE_LOADER::ReadTangentFrames()
{
    WORLD& w = m_World;
    const int vertices = w.m_Positions.GetCount();
    // Checked once for all records, so the reads in the loop need no test of their own. There must
    // be exactly as many records as vertices, because no count is stored.
    if (m_Reader.GetRemaining() < int64_t(vertices) * TANGENT_RECORD_BYTES)
        return "truncated tangent frames";
    for (int i = 0; i < vertices; ++i)
    {
        float v[6];
        ReadWorldFloats(m_Reader, v, 6);
        TANGENT_FRAME& frame = w.m_TangentFrames[i];
        frame.m_Tangent = VECTOR3(v[0], v[1], v[2]);
        frame.m_Binormal = VECTOR3(v[3], v[4], v[5]);
        frame.m_Normal = w.m_Normals[i];
    }
    return nullptr;
}

// Loads the world, its companions and its derived data. The world file itself must be sound for
// the load to succeed, but missing companion files do not make it fail. A null `path` is accepted
// only with a file that is already open and both kinds of companion switched off, since their
// names are made from it.
bool WORLD::LoadWorldFile(const char* path, uint32_t flags, FILEREADER* reader, FILEREADER* textureSource)
{
    const auto start = std::chrono::steady_clock::now();
    m_GeometryBytes = 0;
    const char* shown = path ? path : "(the reader's open file)";
    auto fail = [shown](const char* problem) {
        LogMessage("WORLD::LoadWorldFile %s: %s\n", shown, problem);
        return false;
    };
    if (!reader)
        return fail("no reader");
    if (!(flags & WORLD_LOAD_ALREADY_OPEN))
    {
        if (!path || !reader->OpenFile(path))
            return fail("couldn't locate the world file");
    }
    else if (!path && (flags & (WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_SOUNDS)) !=
                          (WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_SOUNDS))
        return fail("companion files need the world's name");
    // Loading a texture opens it in its reader: one that serves the world
    // file too would lose its place, so textures go through a second one.
    std::unique_ptr<FILEREADER> textureReader;
    if (textureSource == reader)
    {
        // The second reader is kept until the function returns, because InitialiseWorldRendering
        // still takes textures through it after the file has been read.
        textureReader.reset(reader->Clone());
        textureSource = textureReader.get();
    }
    WORLD_FILE_LOADER loader(*this, *reader, textureSource);
    if (const char* problem = loader.Read())
        return fail(problem);
    m_LoadTime = ElapsedMilliseconds(start);
    // The amount held for an earlier load is given back before the new one is taken, so loading
    // again does not count the geometry twice.
    ReturnGameMemory(m_HeldBytes);
    m_HeldBytes = uint64_t(std::max(m_GeometryBytes, 0));
    HoldGameMemory(m_HeldBytes);

    if ((flags & (WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_SOUNDS)) !=
        (WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_SOUNDS))
    {
        std::unique_ptr<FILEREADER> clone(reader->Clone());
        if (clone && !(flags & WORLD_LOAD_NO_PATH_NODES))
        {
            const std::string name = CompanionName(path, ".nod");
            // A refused file keeps no nodes and marks no floors; the world
            // itself is still whole, so its load goes on.
            if (clone->OpenFile(name.c_str()))
                LoadPathNodes(*clone, name.c_str());
            else
                for (int i = 0; i < m_Polygons.GetCount(); ++i)
                    if (::GetPolygonNormal(*this, i).y > 0.707f)
                        m_Polygons[i].m_Flags |= POLYGON_WALKABLE;
            clone->Close();
        }
        if (clone && !(flags & WORLD_LOAD_NO_SOUNDS))
        {
            const std::string name = CompanionName(path, ".snds");
            if (clone->OpenFile(name.c_str()))
                ReadWorldSounds(m_Sounds, *clone, false);
            clone->Close();
        }
    }
    // Each section's run of polygons: a polygon naming another section
    // closes the current run and starts that section's.
    m_SectionCount = m_Sections.GetCount();
    if (m_SectionCount > 0)
    {
        int current = 0, first = 0;
        for (int i = 0; i < m_Polygons.GetCount(); ++i)
        {
            const int32_t s = m_RenderInfo[i].m_Section;
            // Polygons without a section stay in the run around them. For the sections 0, 0, -1,
            // 2, 2, section 0 gets first 0 and count 3, section 2 gets first 3 and count 2, and
            // section 1 is not written.
            if (s == -1 || s == current)
                continue;
            m_Sections[current]->m_FirstPolygon = first;
            m_Sections[current]->m_PolygonCount = i - first;
            current = s;
            first = i;
        }
        // The last run has no following section to close it, so it is closed here; this also
        // covers a world where the loop never changed section.
        m_Sections[current]->m_FirstPolygon = first;
        m_Sections[current]->m_PolygonCount = m_Polygons.GetCount() - first;
    }
    // Textures first: the batches read the bump-map switch the set-up
    // decides, and the lighting of their unlit corners.
    if (!(flags & WORLD_LOAD_NO_RENDERING))
    {
        InitialiseWorldRendering(textureSource);
        BuildSectionBatches();
    }
    // One switch per section, all on at the start.
    m_SectionSwitches = std::make_unique<BIT_ARRAY>();
    m_SectionSwitches->SetSize(m_SectionCount);
    m_SectionSwitches->SetAll();
    if ((g_WorldOptions & WORLD_OPTION_ENTRY_GRID) && m_Polygons.GetCount() > 0)
    {
        // The grid reaches past the geometry by 0.5 on each side in x and z and by 2 in y. Bounds
        // from (0, 0, 0) to (10, 4, 10) give the origin (-0.5, -2, -0.5) and the size (11, 8, 11).
        // Without polygons there are no bounds to build from, hence the test above.
        const VECTOR3 origin = m_GeometryMin - VECTOR3(0.5f, 2.0f, 0.5f);
        const VECTOR3 size = (m_GeometryMax - m_GeometryMin) + VECTOR3(1.0f, 4.0f, 1.0f);
        m_EntryGrid.Build(origin, size, 1.0f);
    }
    return true;
}

// The caller owns the returned world. On failure the partly filled world is destroyed here and
// null is returned; the reason has already been logged by LoadWorldFile.
std::unique_ptr<WORLD> LoadNewWorld(const char* path, uint32_t flags, FILEREADER* reader, FILEREADER* textureSource)
{
    auto world = std::make_unique<WORLD>();
    if (!world->LoadWorldFile(path, flags, reader, textureSource))
        return nullptr;
    return world;
}

// Whole milliseconds, rounded down, so 1.9 ms gives 1. The steady clock is not affected by changes
// to the system time.
int ElapsedMilliseconds(std::chrono::steady_clock::time_point start)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}
