/*
 * Turns tile files laid out on a grid into one loaded world, with one section for each placement.
 * Every placement is read into records of its own, its indices shifted past those of the tiles
 * before it, and then moved to its cells. Doorways that meet are joined, and the polygons go
 * through the octree and section compiler into a world file in memory, which the ordinary loader
 * reads back. The page map, compile parameters, octree volume and compiled octree are state shared
 * with the compiler, so builds must not overlap. The caller gets the world, the plates for
 * unmatched doorways and the file's bytes.
 */
#include "world/tile_world_build.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/app_frame.h"
#include "core/diagnostics.h"
#include "core/folder_source.h"
#include "core/game_memory.h"
#include "core/memory_stream.h"
#include "game/palette_entry.h"
#include "world/tile_map.h"
#include "world/world.h"
#include "world/world_octree.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/scene_compile_lists.h"
#include "worldcompiler/tile_file_writer.h"
#include "worldcompiler/tile_records.h"
#include "worldcompiler/world_file_writer.h"

namespace
{

constexpr float TILE_TEXEL_SIZE = 0.2f;
// No path nodes, no sounds, the file already open, no rendering yet.
constexpr uint32_t TILE_WORLD_LOAD_FLAGS = WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_SOUNDS | WORLD_LOAD_ALREADY_OPEN |
                                           WORLD_LOAD_NO_RENDERING;

// A folder reader whose current file is the bytes of its memory stream, so
// the world loader reads the file from memory through the ordinary reads.
class MEMORY_FILE_READER : public FILEREADER_FOLDER
{
public:
    // Needed here because m_Stream is destroyed before the base destructor runs; a pointer left in
    // m_Data would by then refer to a dead block.
    ~MEMORY_FILE_READER() override { DropBuffer(); }
    void Close() override
    {
        DropBuffer();
        FILEREADER_FOLDER::Close();
    }

    // Fill this stream completely before calling ServeStream; later writes could move the block or
    // change the bytes being read.
    MEMORY_STREAM& GetStream() { return m_Stream; }
    // The stream's bytes become the current file, at position 0.
    bool ServeStream()
    {
        // Taken before the NUL is added, so the reader's size leaves it out: 1000 bytes make a
        // stream of 1001 and an m_Size of 1000. Any other growth means the write failed.
        const int64_t size = m_Stream.GetSize();
        // The readers' blocks end with a NUL after the bytes.
        if (m_Stream.WriteUChar(0), m_Stream.GetSize() != size + 1)
            return false;
        m_Data = reinterpret_cast<char*>(const_cast<uint8_t*>(m_Stream.GetBuffer()));
        m_Size = size;
        m_Position = 0;
        return true;
    }

private:
    // The block is the stream's: it must not be freed as the reader's own.
    void DropBuffer()
    {
        m_Data = nullptr;
        m_Size = 0;
        m_Position = 0;
    }

    MEMORY_STREAM m_Stream;
};

// What was read for one placement. A tile placed twice has two of these, because each copy's
// geometry is moved to its own cells. The build's flat lists only borrow pointers from here.
struct TILE_DATA
{
    std::vector<std::unique_ptr<MATERIAL_DATA>> m_Materials;
    std::vector<std::unique_ptr<BRUSH>> m_Brushes;
    std::vector<std::unique_ptr<PORTAL>> m_Portals;
    // Runs parallel to m_Portals: entry k is the plate style for portal k, empty when the tile's
    // kind has none.
    std::vector<std::string> m_PortalStyles;
    std::vector<std::unique_ptr<BBLIGHTLIST>> m_LightingSets;
    // The sum of the face list sizes of all brushes read so far, which is also how far this tile
    // moves the next one's polygon base.
    int m_PolygonCount = 0;
};

// Shows the counts reached when reading stopped, so a zero points to the part that was not there.
void ReportMissingData(int t, const char* file, const TILE_DATA& tile)
{
    APP_FRAME::ReportError("Failed to load tile[ %d ]; missing data in .TIL file or memory allocation failure\n\n"
                           "File: \"%s\"\nint num_materials\t= %d\nint num_brushes\t= %d\nint num_portals\t= %d\n"
                           "int num_lightingSets\t= %d\nint num_polygons\t= %d\n",
                           t, file, int(tile.m_Materials.size()), int(tile.m_Brushes.size()),
                           int(tile.m_Portals.size()), int(tile.m_LightingSets.size()), tile.m_PolygonCount);
}

// Reads a list's length and refuses one the rest of the file cannot hold at itemBytes per record,
// so a damaged count never starts a long loop. With 45 bytes per record and 100 left, a count of 2
// passes (90) and 3 fails (135). The product is 64-bit so that a large count cannot wrap.
bool ReadCount(FILEREADER& reader, int32_t& count, int64_t itemBytes)
{
    if (reader.GetRemaining() < 4)
        return false;
    count = reader.ReadInt();
    return count >= 0 && reader.GetRemaining() >= int64_t(count) * itemBytes;
}

// Everything the build reads lives here, so every way out frees it and
// leaves the compiler's state empty.
class TILE_WORLD_BUILD
{
public:
    // Keeps a reference to the input, which must outlive the build, and remembers the octree
    // volume that Run changes so the destructor can put it back.
    TILE_WORLD_BUILD(const TILE_WORLD_INPUT& input) : m_Input(input), m_VolumeBefore(GetOctreeMinimumVolume()) {}
    ~TILE_WORLD_BUILD()
    {
        GetTilePageMap().clear();
        SetOctreeMinimumVolume(m_VolumeBefore);
    }

    // Meant for one call per object: the totals and pointer lists below only grow and are not
    // reset.
    bool Run(const char* name, TILE_WORLD_RESULT& out);

private:
    bool ReadTile(int t, bool repeated, const char* file, const TILE_KIND& kind);
    void PlaceTiles();
    void JoinPortals(std::vector<BLANKING_PLATE>& plates);

    const TILE_WORLD_INPUT& m_Input;
    float m_VolumeBefore;
    SCENE_COMPILE_SETTINGS m_Settings;
    std::vector<TILE_DATA> m_Tiles;
    // Totals over the tiles finished so far. While a tile is being read they are the world-wide
    // index of its first record; after the last tile they are the world's totals.
    int m_MaterialBase = 0, m_BrushBase = 0, m_PolygonBase = 0, m_PageBase = 0, m_PortalTotal = 0;
    // These lists own nothing: they point into m_Tiles, whose records must stay in place until the
    // world file is written.
    std::vector<MATERIAL_DATA*> m_Materials;
    std::vector<BRUSH*> m_Brushes;
    std::vector<POLY*> m_Polygons;
    std::vector<PORTAL*> m_Portals;
    // Parallel to m_Portals; whatever removes an entry from one must remove the same entry from
    // the other.
    std::vector<const std::string*> m_PortalStyles;
};

// Reads the open file from its start as the records of placement t. The parts have no directory,
// so they must be read in file order: header, lighting sets, ambient colour, materials, brushes,
// portals. Each failure is reported here, and the caller only closes the reader.
bool TILE_WORLD_BUILD::ReadTile(int t, bool repeated, const char* file, const TILE_KIND& kind)
{
    FILEREADER& reader = *m_Input.m_Reader;
    TILE_DATA& tile = m_Tiles[size_t(t)];
    COMPILE_PARAMETERS& parameters = GetCompileParameters();

    // Zero-filled so that the message below still prints a terminated string when the read stores
    // nothing.
    char magic[56] = {};
    if (!reader.ReadString(magic, sizeof(magic)) || std::strcmp(magic, TILE_FILE_MAGIC) != 0)
    {
        APP_FRAME::ReportError(".TIL file \"%s\"s header is invalid\nExpected: \"%s\"\nFound: \"%s\"\n", file,
                               TILE_FILE_MAGIC, magic);
        return false;
    }
    if (reader.GetRemaining() < 8)
    {
        ReportMissingData(t, file, tile);
        return false;
    }
    // The parameters are shared by the whole build, so the words of the last tile read are the
    // ones that remain.
    parameters.m_FormatWords[0] = reader.ReadInt();
    parameters.m_FormatWords[1] = reader.ReadInt();

    int32_t count = 0;
    // Returns false after reporting so that a failed read can return its result directly.
    const auto corrupt = [&](const char* record, int index) {
        APP_FRAME::ReportError("Failed to load tile[ %d ]->%s[ %d ]\nCorruput file: \"%s\"", t, record, index, file);
        return false;
    };
    if (!ReadCount(reader, count, 21))
        return corrupt("lightingSets", 0);
    // The page map is made from the first set: a tile without one is refused
    // before it is looked at.
    if (count == 0)
    {
        ReportMissingData(t, file, tile);
        return false;
    }
    for (int k = 0; k < count; ++k)
    {
        auto set = std::make_unique<BBLIGHTLIST>();
        if (!ReadTileLightingSet(reader, *set))
            return corrupt("lightingSets", k);
        tile.m_LightingSets.push_back(std::move(set));
    }
    const int pages = int(tile.m_LightingSets[0]->m_Lightmaps.size());
    // Grows across tiles and is emptied only when the build ends. A first tile with 3 pages adds
    // 0, 1, 2; a second with 2 pages adds 3, 4, since m_PageBase is 3 by then.
    std::vector<int32_t>& pageMap = GetTilePageMap();
    for (int k = 0; k < pages; ++k)
        pageMap.push_back(m_PageBase + k);

    // Three floats follow the sets. Failures here give the index count, one past the last set,
    // which tells them apart from a bad set.
    if (reader.GetRemaining() < 12)
        return corrupt("lightingSets", count);
    float ambient[3];
    for (float& f : ambient)
        f = reader.ReadFloat();
    // As every float of a tile, the colour must be a finite number.
    if (!std::all_of(std::begin(ambient), std::end(ambient), [](float f) { return std::isfinite(f); }))
        return corrupt("lightingSets", count);
    // The file holds one ambient colour for the tile, so each of its sets gets a copy.
    for (const auto& set : tile.m_LightingSets)
    {
        for (int i = 0; i < 3; ++i)
            set->m_Ambient[i] = ambient[i];
        set->m_Ambient[3] = 1.0f;
    }

    if (!ReadCount(reader, count, 45))
        return corrupt("material", 0);
    for (int k = 0; k < count; ++k)
    {
        auto material = std::make_unique<MATERIAL_DATA>();
        if (!ReadTileMaterial(reader, *material))
            return corrupt("material", k);
        tile.m_Materials.push_back(std::move(material));
    }

    // Turns the file's tile-relative numbers into world-wide ones. With 4 materials per copy, a
    // second copy in a row starts at base 4 and uses 4 - 4 = 0; a third starts at 8 and uses 4,
    // the copy just before it. Each copy still adds its own materials to the totals.
    TILE_READ_OFFSETS offsets;
    // A tile placed again right after itself refers to its first copy's
    // materials.
    offsets.m_Material = repeated ? m_MaterialBase - int(tile.m_Materials.size()) : m_MaterialBase;
    offsets.m_Section = t;
    offsets.m_Polygon = m_PolygonBase;
    offsets.m_Page = m_PageBase;
    offsets.m_PageMap = &pageMap;
    if (!ReadCount(reader, count, 88))
        return corrupt("brush", 0);
    for (int k = 0; k < count; ++k)
    {
        auto brush = std::make_unique<BRUSH>();
        if (!ReadTileBrush(reader, *brush, offsets))
            return corrupt("brush", k);
        // The tile is one section of the world, whatever its file says of
        // clusters: a face filed elsewhere would name a section that is
        // another tile's, or none at all.
        brush->m_Cluster = t;
        for (const auto& face : brush->m_Faces)
            if (face)
                face->m_Cluster = t;
        // Faces count their neighbours and their own index within the tile:
        // every brush of it shares the tile's first polygon index.
        tile.m_PolygonCount += int(brush->m_Faces.size());
        // Placements repeat tiles at no cost in file size: the world's
        // polygons are bounded by what the game may hold, as they are read.
        const uint64_t polygons = uint64_t(m_PolygonBase) + uint64_t(tile.m_PolygonCount);
        // Tested after each brush against all tiles so far, so an oversized world stops early
        // instead of after its last tile. The arithmetic is 64-bit to keep the byte count from
        // wrapping.
        if (!FitsGameMemory(0, polygons * WORLD_POLYGON_BYTES))
        {
            // The min keeps the unsigned subtraction from wrapping when more is held than the
            // limit allows; the message then says that 0 polygons fit.
            const uint64_t room = GetGameMemoryLimit() - std::min(GetGameMemoryHeld(), GetGameMemoryLimit());
            APP_FRAME::ReportError("This game needs more memory than the player allows a game (the option "
                                   "GameMemory, %llu MB).\n\nIts world needs more than the %llu polygons that "
                                   "fit (at tile[ %d ] \"%s\") and is not built.",
                                   static_cast<unsigned long long>(GetGameMemoryLimit() >> 20),
                                   static_cast<unsigned long long>(room / WORLD_POLYGON_BYTES), t, file);
            return false;
        }
        tile.m_Brushes.push_back(std::move(brush));
    }

    if (!ReadCount(reader, count, 68))
        return corrupt("portal", 0);
    for (int k = 0; k < count; ++k)
    {
        auto portal = std::make_unique<PORTAL>();
        if (!ReadTilePortal(reader, *portal))
            return corrupt("portal", k);
        // The tile is one section of the world; what lies beyond a doorway
        // is known only once a tile meets it there.
        portal->m_HomeSection = portal->m_HomeSectionCopy = t;
        portal->m_FarSection = -1;
        tile.m_Portals.push_back(std::move(portal));
        tile.m_PortalStyles.push_back(kind.m_PlateStyle);
    }

    // Portals are not required: a tile without doorways is accepted.
    if (tile.m_Brushes.empty() || tile.m_Materials.empty() || tile.m_PolygonCount == 0)
    {
        ReportMissingData(t, file, tile);
        return false;
    }
    // Advanced only now, because the offsets and page numbers above depend on the values from
    // before this tile. After a first tile with 4 materials and 30 polygons, the next starts at 4
    // and 30.
    m_MaterialBase += int(tile.m_Materials.size());
    m_BrushBase += int(tile.m_Brushes.size());
    m_PortalTotal += int(tile.m_Portals.size());
    m_PolygonBase += tile.m_PolygonCount;
    m_PageBase += pages;
    parameters.m_SectionCount = t + 1;
    return true;
}

// Moves each tile's records in place, so it must run exactly once, after all reading and before
// portals are compared or the octree is built. Tile t belongs to placement t.
void TILE_WORLD_BUILD::PlaceTiles()
{
    const float c = m_Input.m_CellSize;
    for (size_t t = 0; t < m_Tiles.size(); ++t)
    {
        const TILE_PLACEMENT& p = m_Input.m_Placements[t];
        const float width = float(p.m_Right - p.m_Left), height = float(p.m_Bottom - p.m_Top);
        // The offset is the middle of the cell rectangle, with x running against the columns. For
        // cells of size 10, left 2, right 4, top 1 and bottom 2 give tx = -10 * (2 + 1) = -30 and
        // tz = 10 * (1 + 0.5) = 15.
        const float tx = -c * (float(p.m_Left) + width * 0.5f);
        const float tz = c * (float(p.m_Top) + height * 0.5f);
        const MATRIX placement = GetTileRotationMatrix(p.m_Rotation, tx, tz);
        TILE_DATA& tile = m_Tiles[t];
        for (const auto& brush : tile.m_Brushes)
            PlaceBrush(*brush, placement);
        for (const auto& portal : tile.m_Portals)
            PlacePortal(*portal, placement);
        for (const auto& set : tile.m_LightingSets)
            PlaceLightingSet(*set, placement);
    }
}

// Pairs doorways whose centres meet. The earlier portal of a pair stays and learns the section
// beyond; the later one leaves the list, so the opening is not compiled twice. A portal without a
// partner stays too, with far section -1, and gets a plate if its tile has a style.
void TILE_WORLD_BUILD::JoinPortals(std::vector<BLANKING_PLATE>& plates)
{
    for (size_t i = 0; i < m_Portals.size(); ++i)
    {
        PORTAL& portal = *m_Portals[i];
        const VECTOR3 centre = GetBoxCentre(portal.m_Box);
        bool joined = false;
        // Starting after i is enough: earlier portals have already looked through the rest of the
        // list. If 0 and 2 meet, 2 is erased and 1 is then compared only with what follows it.
        for (size_t j = i + 1; j < m_Portals.size(); ++j)
        {
            if (PortalCentresMeet(portal, *m_Portals[j]))
            {
                portal.m_FarSection = m_Portals[j]->m_HomeSection;
                // Drops the pointer only; the tile still owns the portal. As j is greater than i,
                // the entry at i does not shift.
                m_Portals.erase(m_Portals.begin() + std::ptrdiff_t(j));
                m_PortalStyles.erase(m_PortalStyles.begin() + std::ptrdiff_t(j));
                joined = true;
                break;
            }
        }
        if (joined || m_PortalStyles[i]->empty())
            continue;
        BLANKING_PLATE plate;
        plate.m_Name = *m_PortalStyles[i];
        plate.m_Position = VECTOR3(centre.x, portal.m_Box[1], centre.z);
        plate.SetFacing(portal.m_PlaneA.GetNormal());
        plate.m_Section = portal.m_HomeSection;
        plates.push_back(std::move(plate));
    }
}

// Each failure is reported before returning false, and out is filled only at the very end, once
// the world has loaded.
bool TILE_WORLD_BUILD::Run(const char* name, TILE_WORLD_RESULT& out)
{
    m_Settings.m_NoLighting = 1;
    m_Settings.m_TexelSize = TILE_TEXEL_SIZE;
    ApplyCompileSettings(m_Settings);
    SetOctreeMinimumVolume(1.0f);

    const int placements = int(m_Input.m_Placements.size());
    if (!m_Input.m_Reader)
    {
        APP_FRAME::ReportError("Error opening .TIL file \"%s\"\nIt may be missing or the archive may be corrupt", "");
        return false;
    }
    m_Tiles.resize(size_t(placements));

    FILEREADER& reader = *m_Input.m_Reader;
    // Matches no valid palette index, so the first tile is opened rather than rewound.
    int previous = -1;
    for (int t = 0; t < placements; ++t)
    {
        const int i = m_Input.m_Placements[size_t(t)].m_PaletteIndex;
        // An index outside the palette gives a null kind, which can never count as opened; that is
        // why *kind may be dereferenced for ReadTile below.
        const TILE_KIND* kind = i >= 0 && size_t(i) < m_Input.m_Palette.size() ? &m_Input.m_Palette[size_t(i)] : nullptr;
        const char* file = kind ? kind->m_FileName.c_str() : "";
        const bool repeated = kind && i == previous;
        bool opened = false;
        // The file is still open from the previous placement, so it is only taken back to its
        // start and read again; Seek is tried when Rewind reports failure. For the order A, A, B,
        // A the file is opened, rewound, opened, opened.
        if (repeated)
            opened = reader.Rewind() != 0 || reader.Seek(0, 0, 0) == 0;
        else
        {
            reader.Close();
            // Tile names come from the dataset and open only through its reader.
            opened = kind && !kind->m_FileName.empty() && reader.OpenFile(file) != 0;
        }
        if (!opened)
        {
            APP_FRAME::ReportError("Error opening .TIL file \"%s\"\nIt may be missing or the archive may be corrupt",
                                   file);
            reader.Close();
            return false;
        }
        if (!ReadTile(t, repeated, file, *kind))
        {
            reader.Close();
            return false;
        }
        previous = i;
    }

    PlaceTiles();

    // Must keep the order in which the tiles were read: the bases used as offsets in ReadTile are
    // positions in these lists, and another order would make faces point at the wrong materials
    // and neighbours.
    for (TILE_DATA& tile : m_Tiles)
    {
        for (const auto& material : tile.m_Materials)
            m_Materials.push_back(material.get());
        for (const auto& brush : tile.m_Brushes)
        {
            m_Brushes.push_back(brush.get());
            for (const auto& face : brush->m_Faces)
                m_Polygons.push_back(face.get());
        }
        for (size_t k = 0; k < tile.m_Portals.size(); ++k)
        {
            m_Portals.push_back(tile.m_Portals[k].get());
            m_PortalStyles.push_back(&tile.m_PortalStyles[k]);
        }
    }
    reader.Close();

    std::vector<BLANKING_PLATE> plates;
    // Has to come before the sections are built, which take the shortened portal list with its far
    // sections filled in.
    JoinPortals(plates);

    POINTER_ARRAY<POLY> polygonList;
    for (POLY* p : m_Polygons)
        polygonList.Append(p);
    // The tree stays with the compiler rather than with this function, so each way out after a
    // successful build goes through ClearCompiledOctree.
    POLYGON_OCTREE_NODE* root = BuildOctree(polygonList);
    if (!root)
    {
        APP_FRAME::ReportError("Failed to make world octree:\n%d tiles, %d brushes, %d materials, %d polys", placements,
                               m_BrushBase, m_MaterialBase, m_PolygonBase);
        return false;
    }

    std::vector<std::unique_ptr<CLUSTER>> clusters;
    BuildMaterialSections(clusters, m_Polygons, m_Brushes, m_Portals);

    // Holds borrowed pointers to the tiles, clusters and octree, all of which must live until
    // SaveWorldFile returns.
    WORLD_FILE_CONTENT content;
    for (MATERIAL_DATA* m : m_Materials)
        content.m_Materials.push_back(m);
    content.m_Polygons = m_Polygons;
    // One group for each placement, in placement order, even where two placements share a tile.
    for (const TILE_DATA& tile : m_Tiles)
    {
        std::vector<const BBLIGHTLIST*> group;
        for (const auto& set : tile.m_LightingSets)
            group.push_back(set.get());
        content.m_LightingGroups.push_back(std::move(group));
    }
    content.m_Clusters = &clusters;
    content.m_Octree = root;

    MEMORY_FILE_READER memory;
    if (!SaveWorldFile(memory.GetStream(), content, m_Settings))
    {
        ClearCompiledOctree();
        APP_FRAME::ReportError("Failed to write the world built from the tiles:\n%s",
                               DescribeUnwritablePolygon(m_Polygons).c_str());
        return false;
    }
    // Copied before ServeStream appends its NUL, so neither the saved file nor the bytes handed to
    // the caller contain it.
    const uint8_t* bytes = memory.GetStream().GetBuffer();
    std::vector<uint8_t> file(bytes, bytes + memory.GetStream().GetSize());
    // Without a name no file is written. Failing to create or write it is only logged, because the
    // world is loaded from memory either way.
    if (name && *name)
    {
        // The file is the user's to keep: an existing one is never replaced.
        if (std::FILE* f = std::fopen(name, "wbx"))
        {
            if (std::fwrite(file.data(), 1, file.size(), f) != file.size())
                LogMessage("Could not write the tile world to \"%s\"\n", name);
            std::fclose(f);
        }
        else
            LogMessage("Could not create \"%s\" for the tile world\n", name);
    }
    std::unique_ptr<WORLD> world;
    if (memory.ServeStream())
        world = LoadNewWorld(nullptr, TILE_WORLD_LOAD_FLAGS, &memory, m_Input.m_Reader);
    // The compiled tree indexes the build's polygon list, which goes with
    // the build; the loaded world has its own tree.
    ClearCompiledOctree();
    if (!world)
    {
        APP_FRAME::ReportError("GAME_WORLD::Load - failed to load world file");
        return false;
    }
    out.m_World = std::move(world);
    out.m_Plates = std::move(plates);
    out.m_WorldFile = std::move(file);
    return true;
}

} // namespace

// Texts the entry lacks stay empty: an empty file name makes the build fail when the tile is
// opened, and an empty plate style leaves unmatched doorways without a plate.
TILE_KIND GetTileKind(const TILE_PALETTE_ENTRY& entry)
{
    TILE_KIND kind;
    if (const char* file = entry.GetText("Filename"))
        kind.m_FileName = file;
    if (const char* plate = entry.GetBlankingPlateFile())
        kind.m_PlateStyle = plate;
    return kind;
}

// Replaces the cell size and placements and leaves the input's other members alone. The map's
// order is kept, so equal tiles that follow each other are rewound instead of reopened.
void TakeTileMapPlacements(const TILE_MAP& map, TILE_WORLD_INPUT& input)
{
    input.m_CellSize = map.GetCellSize();
    input.m_Placements.clear();
    for (int i = 0; i < map.GetPlacementCount(); ++i)
    {
        TILE_PLACEMENT p;
        // The result can be ignored, since i is always within the placements.
        map.GetPlacementRect(i, p.m_Left, p.m_Top, p.m_Right, p.m_Bottom);
        p.m_PaletteIndex = map.GetPlacementPaletteIndex(i);
        p.m_Rotation = map.GetPlacementRotation(i);
        input.m_Placements.push_back(p);
    }
}

// Empties out first, so a failed build leaves no earlier result in it. The build object ends with
// this call, which restores the shared compiler state on success and failure alike.
bool CompileWorldFromTiles(const TILE_WORLD_INPUT& input, const char* name, TILE_WORLD_RESULT& out)
{
    out = TILE_WORLD_RESULT{};
    TILE_WORLD_BUILD build(input);
    return build.Run(name, out);
}
