/*
 * Turns an in-memory description of a world into the bytes of a world file, and builds ready-made
 * descriptions for tests and benchmarks. WriteTestWorldFile walks a description from front to back
 * and appends each field through OUT to one byte vector, so the order of its statements is the
 * file's layout. The version decides which blocks appear and what shape the lighting takes. The
 * builders fill descriptions whose polygons, sections and lighting refer to one another by index,
 * so the order in which polygons are appended matters.
 */
#include "tests/support/world_file_writer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
// Appends to a vector that the caller owns and that must outlive this object. Numbers are copied
// straight from memory, so they land in the host's byte order, with no padding between fields.
struct OUT
{
    std::vector<uint8_t>& m_Bytes;
    void Bytes(const void* data, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        m_Bytes.insert(m_Bytes.end(), p, p + n);
    }
    void Int(int32_t v) { Bytes(&v, 4); }
    void Short(int16_t v) { Bytes(&v, 2); }
    void Byte(uint8_t v) { m_Bytes.push_back(v); }
    void Float(float v) { Bytes(&v, 4); }
    template <size_t N> void Floats(const std::array<float, N>& v)
    {
        for (float f : v)
            Float(f);
    }
    void String(const std::string& s) { AppendTestString(m_Bytes, s); }
};

// Serves both lighting layouts. Version 3 asks for the name and the lightmaps, and the ambient
// colour then closes the set; for older versions the caller has already written the ambient colour
// and wants just the light count and the lights.
void WriteSet(OUT& out, const TEST_WORLD_SET& set, bool withName, bool withLightmaps)
{
    if (withName)
        out.String(set.m_Name);
    out.Int(int32_t(set.m_Lights.size()));
    for (const TEST_WORLD_LIGHT& l : set.m_Lights)
    {
        out.Int(l.m_Type);
        out.Floats(l.m_Colour);
        out.Floats(l.m_Position);
        out.Floats(l.m_Direction);
        out.Float(l.m_Range);
        out.Float(l.m_OuterWidth);
        out.Float(l.m_Hotspot);
        out.Float(l.m_Falloff);
        out.Int(l.m_Decay);
        out.Float(l.m_AttenuationStart);
        out.Float(l.m_Multiplier);
    }
    if (withLightmaps)
    {
        out.Int(int32_t(set.m_Lightmaps.size()));
        for (const std::string& name : set.m_Lightmaps)
            out.String(name);
        out.Floats(set.m_Ambient);
    }
}

// Stands in when the world brings no octree bytes: three counts, a root tagged 1 and eight leaves
// tagged 2, each leaf with a polygon count of zero. One lo and one hi serve all three axes, so the
// root is a cube. The two-room world spans -4 to 3, which puts mid at -0.5.
void WriteEmptyOctree(OUT& out, const TEST_WORLD_FILE& world)
{
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (const TEST_WORLD_POLYGON& p : world.m_Polygons)
        for (const TEST_POINT& v : p.m_Positions)
            for (float f : v)
                lo = std::min(lo, f), hi = std::max(hi, f);
    // Without a single vertex the limits are still crossed, so the box collapses to the origin
    // instead of holding FLT_MAX.
    if (lo > hi)
        lo = hi = 0.0f;
    const float mid = 0.5f * (lo + hi);
    out.Int(0);
    out.Int(8);
    out.Int(0);
    out.Byte(1);
    out.Floats(std::array<float, 6>{lo, lo, lo, hi, hi, hi});
    for (int k = 0; k < 8; ++k)
    {
        out.Byte(2);
        std::array<float, 6> box;
        for (int a = 0; a < 3; ++a)
        {
            // Bit a of k picks the half on axis a, and a set bit means the lower one. With lo -4,
            // mid -0.5 and hi 3, k = 5 gives the lower half in x and z and the upper in y: {-4,
            // -0.5, -4, -0.5, 3, -0.5}.
            const bool lower = (k >> a) & 1;
            box[size_t(a)] = lower ? lo : mid;
            box[size_t(a) + 3] = lower ? mid : hi;
        }
        out.Floats(box);
        out.Int(0);
    }
}

// Lets a polygon leave its per-vertex lists short or empty: the file still gets one value per
// vertex. T is deduced from both arguments, so the fallback must have exactly the element type.
template <typename T> T At(const std::vector<T>& v, size_t i, T fallback)
{
    return i < v.size() ? v[i] : fallback;
}
} // namespace

// A length of 300 splits into the groups 44 and 2 and is written as 0x82 0x2C; lengths up to 127
// take a single byte.
void AppendTestString(std::vector<uint8_t>& out, const std::string& text)
{
    // Seven-bit groups, most significant first, high bit on all but the last.
    uint64_t length = text.size();
    // Ten groups of seven bits cover the 64 bits of the length.
    uint8_t groups[10];
    int n = 0;
    // The body runs once even for length 0, so an empty string still writes its one zero byte.
    do
    {
        groups[n++] = uint8_t(length & 127);
        length >>= 7;
    } while (length);
    for (int i = n - 1; i >= 0; --i)
        out.push_back(uint8_t(groups[i] | (i > 0 ? 128 : 0)));
    out.insert(out.end(), text.begin(), text.end());
}

// Writes what the description says without checking it, which is what makes corrupt variants
// possible. Counts come from the vectors unless an override replaces them; an override changes the
// number written, not the data that follows.
std::vector<uint8_t> WriteTestWorldFile(const TEST_WORLD_FILE& world)
{
    std::vector<uint8_t> bytes;
    OUT out{bytes};
    std::string magic = "HALVWLD_2_0";
    // The last character carries the version: 3 turns the text into "HALVWLD_2_3".
    magic.back() = char('0' + world.m_Version);
    out.String(world.m_Magic ? *world.m_Magic : magic);
    // Version 1 has no flags word, so its second word follows the magic directly.
    if (world.m_Version >= 2)
        out.Int(world.m_FormatFlags);
    out.Int(world.m_SecondWord);
    out.Int(int32_t(world.m_Materials.size()));
    for (const TEST_WORLD_MATERIAL& m : world.m_Materials)
    {
        out.Int(m.m_Used ? 1 : 0);
        // Each name is preceded by a presence word; an absent name is the word 0 alone, with no
        // empty string after it.
        for (const std::string* name : {&m.m_Bump, &m.m_Diffuse, &m.m_Reflection})
        {
            out.Int(name->empty() ? 0 : 1);
            if (!name->empty())
                out.String(*name);
        }
        out.Byte(m.m_Opacity ? 1 : 0);
        out.Int(int32_t(m.m_Layers.size()));
        for (int32_t word : m.m_Layers)
            out.Int(word);
        out.Floats(m.m_DiffuseColour);
        out.Floats(m.m_AmbientColour);
    }
    // Older versions keep one lightmap list for the whole file here; version 3 stores the names
    // inside each lighting set.
    if (world.m_Version < 3)
    {
        out.Int(int32_t(world.m_DefaultLightmaps.size()));
        for (const std::string& name : world.m_DefaultLightmaps)
            out.String(name);
    }
    out.Float(world.m_TexelSize);
    out.Int(world.m_Border);
    out.Int(int32_t(world.m_Planes.size()));
    for (const auto& plane : world.m_Planes)
        out.Floats(plane);

    // The block size must match the bytes the polygon loop below writes. A vertex takes 12 for
    // position, 3 for normal, 4 for neighbour, 8 for texture and 4 for lightmap, which is 31; the
    // fixed fields take 16. A triangle is therefore 109 bytes. Change both places together.
    int32_t vertices = 0, blockSize = 0;
    for (const TEST_WORLD_POLYGON& p : world.m_Polygons)
    {
        vertices += int32_t(p.m_Positions.size());
        blockSize += 31 * int32_t(p.m_Positions.size()) + 16;
    }
    out.Int(world.m_VertexTotal.value_or(vertices));
    out.Int(world.m_PolygonCount.value_or(int32_t(world.m_Polygons.size())));
    out.Int(world.m_BlockSize.value_or(blockSize));
    for (const TEST_WORLD_POLYGON& p : world.m_Polygons)
    {
        const size_t n = p.m_Positions.size();
        out.Byte(p.m_Flags);
        out.Short(p.m_Material);
        // The real count has to fit a signed byte, hence at most 127 vertices. With an override
        // the lists below still hold n entries, so the byte and the data disagree on purpose.
        out.Byte(uint8_t(p.m_CountByte ? *p.m_CountByte : int8_t(n)));
        for (const TEST_POINT& v : p.m_Positions)
            out.Floats(v);
        // The conversion truncates: 1 becomes 127, -1 becomes -127 and 0.5 becomes 63. Components
        // must stay within -1 to 1 to fit the byte.
        for (size_t i = 0; i < n; ++i)
            for (float c : At(p.m_Normals, i, TEST_POINT{0, 1, 0}))
                out.Byte(uint8_t(int8_t(c * 127.5f)));
        for (size_t i = 0; i < n; ++i)
            out.Int(At(p.m_Neighbours, i, -1));
        for (size_t i = 0; i < n; ++i)
            out.Floats(At(p.m_Texture, i, TEST_PAIR{0, 0}));
        out.Short(p.m_LightmapPage);
        out.Byte(p.m_LightmapColumn);
        out.Byte(p.m_LightmapRow);
        // Fixed point, truncated as well: 1 becomes 32767 and 0.5 becomes 16383.
        for (size_t i = 0; i < n; ++i)
            for (float c : At(p.m_Lightmap, i, TEST_PAIR{0, 0}))
                out.Short(int16_t(c * 32767.0f));
        out.Int(p.m_Plane);
        out.Int(p.m_Section);
    }
    out.Int(int32_t(world.m_ObjectNames.size()));
    for (const std::string& name : world.m_ObjectNames)
        out.String(name);
    if (world.m_Version == 3)
    {
        out.Int(int32_t(world.m_Groups.size()));
        for (const auto& group : world.m_Groups)
        {
            out.Int(int32_t(group.size()));
            for (const TEST_WORLD_SET& set : group)
                WriteSet(out, set, true, true);
        }
    }
    else
    {
        // Here the ambient colour precedes the lights, the reverse of a version 3 set, so it is
        // written before WriteSet.
        out.Floats(world.m_DefaultSet.m_Ambient);
        WriteSet(out, world.m_DefaultSet, false, false);
    }
    out.Int(int32_t(world.m_Sections.size()));
    for (const TEST_WORLD_SECTION& s : world.m_Sections)
    {
        if (world.m_Version == 3)
            out.Int(s.m_Index);
        out.Floats(s.m_Centre);
        out.Float(s.m_Radius);
        out.Floats(s.m_Box);
        out.Int(int32_t(s.m_Portals.size()));
        for (const TEST_WORLD_PORTAL& portal : s.m_Portals)
        {
            out.Floats(portal.m_Plane);
            out.Int(int32_t(portal.m_Points.size()));
            for (const TEST_POINT& v : portal.m_Points)
                out.Floats(v);
            out.Int(portal.m_Beyond);
        }
        out.Int(int32_t(s.m_Spares.size()));
        for (int32_t spare : s.m_Spares)
            out.Int(spare);
        out.Int(int32_t(s.m_TriangleSets.size()));
        for (const TEST_WORLD_TRIANGLE_SET& set : s.m_TriangleSets)
        {
            out.Floats(set.m_Box);
            // Nine floats make one triangle. The count is divided but the floats are written in
            // full, so the list's length must be a multiple of nine.
            out.Int(int32_t(set.m_Triangles.size() / 9));
            for (float f : set.m_Triangles)
                out.Float(f);
        }
    }
    // Supplied bytes go in verbatim and must include the three counts ahead of the root.
    if (world.m_Octree.empty())
        WriteEmptyOctree(out, world);
    else
        out.Bytes(world.m_Octree.data(), world.m_Octree.size());
    out.Int(int32_t(world.m_HeightFields.size()));
    for (const TEST_WORLD_HEIGHT_FIELD& h : world.m_HeightFields)
    {
        out.Int(h.m_Section);
        out.Floats(h.m_Box);
        out.String(h.m_Image);
        out.String(h.m_First);
        out.String(h.m_Second);
        out.Floats(h.m_Scales);
    }
    // Tests the version too, because a version 1 file has no flags word to announce the block.
    if (world.m_Version >= 2 && (world.m_FormatFlags & 1))
    {
        // Runs on across polygons instead of restarting: after a first triangle, the second one's
        // frames begin at index 3.
        size_t index = 0;
        for (const TEST_WORLD_POLYGON& p : world.m_Polygons)
            for (size_t i = 0; i < p.m_Positions.size(); ++i, ++index)
                out.Floats(At(world.m_TangentFrames, index, std::array<float, 6>{1, 0, 0, 0, 0, 1}));
    }
    return bytes;
}

// Appends to the polygons already present, two per cell, with cells one unit wide. Normals stay
// empty because the writer's fallback (0, 1, 0) already fits a level floor.
void AddTestFloor(TEST_WORLD_FILE& world, int cellsX, int cellsZ, float x0, float z0, float y, int32_t section)
{
    for (int i = 0; i < cellsX; ++i)
        for (int j = 0; j < cellsZ; ++j)
        {
            const float x = x0 + float(i), z = z0 + float(j);
            for (int half = 0; half < 2; ++half)
            {
                TEST_WORLD_POLYGON p;
                p.m_Section = section;
                // Both halves share the diagonal from (x, z) to (x + 1, z + 1) and wind the same
                // way, so their cross products both point up.
                p.m_Positions = half == 0 ? std::vector<TEST_POINT>{{x, y, z}, {x, y, z + 1}, {x + 1, y, z + 1}}
                                          : std::vector<TEST_POINT>{{x, y, z}, {x + 1, y, z + 1}, {x + 1, y, z}};
                for (const TEST_POINT& v : p.m_Positions)
                {
                    // Texture coordinates follow world x and z and so run on from cell to cell,
                    // while lightmap coordinates restart at 0 to 1 in every cell.
                    p.m_Texture.push_back({v[0], v[2]});
                    p.m_Lightmap.push_back({v[0] - x, v[2] - z});
                }
                world.m_Polygons.push_back(std::move(p));
            }
        }
}

// Polygons end up as 0 to 7 for the first floor, 8 for the wall, 9 for the pane and 10 to 17 for
// the second floor. That makes 56 vertices and a block of 31 * 56 + 16 * 18 = 2024 bytes.
TEST_WORLD_FILE MakeTwoRoomTestWorld()
{
    TEST_WORLD_FILE world;
    world.m_Version = 3;
    world.m_Materials.resize(3);
    world.m_Materials[0].m_Diffuse = "floor.tga";
    world.m_Materials[1].m_Diffuse = "wall.tga";
    world.m_Materials[1].m_Bump = "wall_bump.tga";
    world.m_Materials[2].m_Diffuse = "glass.tga";
    world.m_Materials[2].m_Opacity = true;
    world.m_Materials[2].m_Layers = {1, 2};
    // Plane 1 is the wall's: at x = -4, 1 * -4 + 4 is 0.
    world.m_Planes = {{0, 1, 0, 0}, {1, 0, 0, 4}};
    AddTestFloor(world, 2, 2, -4, 0, 0, 0);
    for (size_t i = 0; i < world.m_Polygons.size(); ++i)
    {
        world.m_Polygons[i].m_Plane = 0;
        world.m_Polygons[i].m_LightmapPage = int16_t(i % 2);
        world.m_Polygons[i].m_LightmapColumn = uint8_t(i);
        world.m_Polygons[i].m_LightmapRow = 3;
    }
    // A wall of section 0 with five corners, mapped in its own plane.
    TEST_WORLD_POLYGON wall;
    wall.m_Material = 1;
    wall.m_Plane = 1;
    wall.m_Section = 0;
    wall.m_Positions = {{-4, 0, 0}, {-4, 2, 0}, {-4, 3, 1}, {-4, 2, 2}, {-4, 0, 2}};
    wall.m_Normals.assign(5, TEST_POINT{1, 0, 0});
    for (const TEST_POINT& v : wall.m_Positions)
        wall.m_Texture.push_back({v[2], v[1]});
    // A quarter of the texture coordinates: the corner (-4, 3, 1) has texture (1, 3) and lightmap
    // (0.25, 0.75).
    wall.m_Lightmap = {{0, 0}, {0, 0.5f}, {0.25f, 0.75f}, {0.5f, 0.5f}, {0.5f, 0}};
    wall.m_LightmapPage = 0;
    world.m_Polygons.push_back(wall);
    // A pane in no section between the rooms.
    TEST_WORLD_POLYGON pane;
    pane.m_Material = 2;
    pane.m_Section = -1;
    pane.m_Flags = 1;
    pane.m_Positions = {{0, 0, 0}, {0, 2, 0}, {0, 2, 2}};
    pane.m_Normals.assign(3, TEST_POINT{1, 0, 0});
    world.m_Polygons.push_back(pane);
    // Must be taken before the next floor is appended, as it marks where that floor starts.
    const size_t firstOfSecond = world.m_Polygons.size();
    AddTestFloor(world, 2, 2, 0, 0, 0, 1);
    for (size_t i = firstOfSecond; i < world.m_Polygons.size(); ++i)
    {
        world.m_Polygons[i].m_LightmapPage = 2;
        // Flipping the lowest bit finds the other half of the same cell, 10 with 11. This works
        // because the floor starts at an even index; one more polygon ahead of it would break the
        // pairs.
        world.m_Polygons[i].m_Neighbours = {int32_t(i ^ 1), -1, -1};
    }
    world.m_ObjectNames = {"Lamp", "Chair"};
    TEST_WORLD_LIGHT point;
    point.m_Position = {-2, 2, 1};
    TEST_WORLD_LIGHT sun;
    sun.m_Type = 2;
    sun.m_Colour = {0.8f, 0.7f, 0.6f};
    TEST_WORLD_LIGHT spot;
    spot.m_Type = 3;
    spot.m_Position = {2, 3, 1};
    spot.m_Hotspot = 20.0f;
    spot.m_Falloff = 40.0f;
    // The sets differ in size on purpose of coverage: "Night" has fewer lights and lightmaps than
    // "Day", and "Dark" has none, which writes zero counts.
    world.m_Groups = {
        {TEST_WORLD_SET{"Day", {point, sun}, {"room_lmap0.tga", "room_lmap1.tga"}, {0.3f, 0.3f, 0.3f}},
         TEST_WORLD_SET{"Night", {point}, {"room_night_lmap0.tga"}, {0.05f, 0.05f, 0.1f}}},
        {TEST_WORLD_SET{"Lit", {spot}, {"hall_lmap0.tga"}, {0.2f, 0.2f, 0.2f}},
         TEST_WORLD_SET{"Dark", {}, {}, {0, 0, 0}}},
    };
    TEST_WORLD_SECTION first;
    first.m_Index = 0;
    first.m_Centre = {-2, 1.5f, 1};
    first.m_Radius = 3.2f;
    first.m_Box = {-4, 0, 0, 0, 3, 2};
    first.m_Portals.push_back({{-1, 0, 0, 0}, {{0, 0, 0}, {0, 2, 0}, {0, 2, 2}, {0, 0, 2}}, 1});
    first.m_Spares = {7, 8, 9};
    first.m_TriangleSets.push_back({{-4, 0, 0, 0, 0, 2}, {-4, 0, 0, -4, 0, 2, 0, 0, 2}});
    TEST_WORLD_SECTION second;
    second.m_Index = 1;
    second.m_Centre = {2, 0, 1};
    second.m_Radius = 2.5f;
    second.m_Box = {0, 0, 0, 4, 0, 2};
    // The same square as the first section's portal, with the plane negated and the corners in
    // reverse order. Each plane's normal points into its own section, and each portal names the
    // other section as the one beyond.
    second.m_Portals.push_back({{1, 0, 0, 0}, {{0, 0, 0}, {0, 0, 2}, {0, 2, 2}, {0, 2, 0}}, 0});
    world.m_Sections = {first, second};
    world.m_HeightFields.push_back(TEST_WORLD_HEIGHT_FIELD{});
    world.m_HeightFields.back().m_Section = 1;
    return world;
}

TEST_WORLD_FILE MakeLargeTestWorld(int triangles, int sections)
{
    TEST_WORLD_FILE world;
    world.m_Materials.resize(1);
    world.m_Materials[0].m_Diffuse = "floor.tga";
    world.m_Groups = {{TEST_WORLD_SET{"Default", {}, {"big_lmap0.tga"}, {0.2f, 0.2f, 0.2f}}}};
    // An odd count loses its last triangle, so 7 gives 3 cells and 6 triangles; 0 or 1 still gives
    // one cell.
    const int cells = std::max(triangles / 2, 1);
    const int side = std::max(int(std::sqrt(double(cells))), 1);
    world.m_Polygons.reserve(size_t(cells) * 2);
    for (int c = 0; c < cells; ++c)
    {
        // Cuts the cells into consecutive runs of nearly equal length: 10 cells in 3 sections give
        // runs of 4, 3 and 3. The product is taken in 64 bits so that large counts don't overflow.
        const int section = int(int64_t(c) * sections / cells);
        // Cells fill rows of `side`, and the last row may be partly filled. Heights step through
        // 0, 0.5, 1, 0.25 and 0.75, so neighbouring cells in a row lie at different levels.
        AddTestFloor(world, 1, 1, float(c % side), float(c / side), float((c * 7) % 5) * 0.25f, section);
    }
    // Keeps one section record even when none is asked for; with 0 sections the polygons get
    // section 0.
    world.m_Sections.resize(size_t(std::max(sections, 1)));
    for (size_t s = 0; s < world.m_Sections.size(); ++s)
        world.m_Sections[s].m_Index = int32_t(s);
    return world;
}

// The size is split into low and high bytes, so 300 is stored as 44 and 1, and each side must fit
// 16 bits.
std::vector<uint8_t> MakeTestTga(int width, int height, uint8_t red, uint8_t green, uint8_t blue)
{
    std::vector<uint8_t> tga(18, 0);
    tga[2] = 2; // uncompressed true colour
    tga[12] = uint8_t(width & 255);
    tga[13] = uint8_t(width >> 8);
    tga[14] = uint8_t(height & 255);
    tga[15] = uint8_t(height >> 8);
    tga[16] = 32;
    tga[17] = 8;
    // TGA stores a pixel as blue, green, red, alpha. Row order has no effect with a single colour.
    for (int i = 0; i < width * height; ++i)
        tga.insert(tga.end(), {blue, green, red, 255});
    return tga;
}
