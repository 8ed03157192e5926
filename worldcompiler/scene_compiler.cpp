/*
 * Compiles one modelled scene, or a list of finished tiles, into a world file with its .ini and
 * .py companions; a modelled scene also gives a tile file. CompileAseScene checks the settings and
 * hands them to a SCENE_COMPILE, whose Run reads the records, gathers pointers into them, builds
 * the octree and clusters, prunes materials, lights and saves. The records own the data and the
 * gathered lists borrow it, so the records must stay in place until the world is written. Cluster
 * count, cameras and ambient colour pass through the shared scene lists.
 */
#include "worldcompiler/scene_compiler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_reader.h"
#include "core/path_utils.h"
#include "platform/files/files.h"
#include "platform/time/time.h"
#include "world/world_octree.h"
#include "worldcompiler/bsp_tree.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/lightmap_generation.h"
#include "worldcompiler/lightmap_pages.h"
#include "worldcompiler/scene_compile_lists.h"
#include "worldcompiler/scene_export.h"
#include "worldcompiler/scene_lists.h"
#include "worldcompiler/scene_placement.h"
#include "worldcompiler/tile_file_writer.h"
#include "worldcompiler/world_file_writer.h"

namespace
{

// Page positions go into the world and tile files as bytes.
constexpr int32_t LARGEST_PAGE = 256;
// A page must hold the smallest lightmap (5 x 5 texels).
constexpr int32_t SMALLEST_PAGE = 8;

std::string FormatOutputName(const std::string& folder, const std::string& scene, const char* suffix)
{
    return JoinOutputPath(folder, scene + suffix);
}

// The scene name: the input's file part without its extension.
std::string GetSceneName(const std::string& input)
{
    std::string name = GetFileName(input.c_str());
    // The string is cut to the length of the text RemoveFileExtension returns; otherwise its size
    // would still count the extension when suffixes are added.
    name.resize(std::strlen(RemoveFileExtension(name.data())));
    return name;
}

// The rotation is stored row by row, and CameraOfRecord puts it back in the same row order, so the
// two must change together.
SCENE_CAMERA_RECORD RecordOfCamera(const SCENE_CAMERA& camera)
{
    SCENE_CAMERA_RECORD record;
    record.m_Position = camera.m_Position;
    for (int row = 0; row < 3; ++row)
        record.m_Rows[row] = camera.m_Rotation.GetRow(row);
    record.m_HasTarget = camera.m_HasTarget != 0;
    record.m_Target = camera.m_TargetPosition;
    record.m_Far = camera.m_Far;
    record.m_FieldOfView = camera.m_FieldOfView;
    record.m_Near = camera.m_Near;
    record.m_TargetDistance = camera.m_TargetDistance;
    record.m_HasName = !camera.m_CameraName.empty();
    record.m_Name = camera.m_CameraName;
    return record;
}

std::unique_ptr<SCENE_CAMERA> CameraOfRecord(const SCENE_CAMERA_RECORD& record)
{
    auto camera = std::make_unique<SCENE_CAMERA>();
    MATRIX rotation;
    for (int row = 0; row < 3; ++row)
        rotation.SetRow(row, record.m_Rows[row]);
    camera->SetPosition(record.m_Position);
    camera->SetRotation(rotation);
    camera->m_HasTarget = record.m_HasTarget ? 1 : 0;
    camera->m_TargetPosition = record.m_Target;
    camera->m_Near = record.m_Near;
    camera->m_Far = record.m_Far;
    camera->m_FieldOfView = record.m_FieldOfView;
    camera->m_TargetDistance = record.m_TargetDistance;
    camera->m_CameraName = record.m_Name;
    if (!record.m_Name.empty())
        camera->SetName(record.m_Name.c_str());
    // Marked only after position, rotation and lens values are all in, so whatever reacts to the
    // change finds the complete camera.
    camera->MarkChanged();
    return camera;
}

// Where a tile of the list came from, for messages: its line in the list
// file, when it was read from one.
std::string DescribeListLine(const TILE_LIST_ITEM& item)
{
    return item.m_Line > 0 ? " (line " + std::to_string(item.m_Line) + " of the tile list)" : std::string();
}

// The pages the world lists for the record: those of its first written set,
// whose pages every set of the record shares.
int32_t GetWrittenPageCount(const SCENE_RECORD& record)
{
    for (const auto& set : record.m_LightingSets)
        if (set && IsWrittenLightingSet(*set))
            return int32_t(set->m_Lightmaps.size());
    // Without a written set the record adds no pages, and the next tile's pages start at the same
    // base.
    return 0;
}

// A file written whole under a temporary name takes its real name only at
// the end, so a failed compile leaves no half-written output behind.
class PENDING_OUTPUT
{
public:
    // m_Temporary is built from m_Name, not from the parameter, which has been moved from by then.
    // This relies on m_Name being declared before m_Temporary, since members are initialised in
    // declaration order.
    explicit PENDING_OUTPUT(std::string name) : m_Name(std::move(name)), m_Temporary(m_Name + ".part") {}
    PENDING_OUTPUT(const PENDING_OUTPUT&) = delete;
    PENDING_OUTPUT& operator=(const PENDING_OUTPUT&) = delete;
    // Runs on every way out of the owning function, so an early return after a failed write also
    // removes the temporary file. Once Keep has succeeded there is nothing left under that name to
    // delete.
    ~PENDING_OUTPUT()
    {
        if (!m_Kept)
            DeleteFileAt(m_Temporary.c_str());
    }
    const char* GetTemporaryName() const { return m_Temporary.c_str(); }
    const std::string& GetName() const { return m_Name; }
    bool Keep()
    {
        // A failed rename leaves m_Kept false, so the destructor still removes the temporary file.
        m_Kept = RenameFileAt(m_Temporary.c_str(), m_Name.c_str()) == FILE_OK;
        if (!m_Kept)
            PrintCompilerMessage("ERROR - could not write \"%s\".\n", m_Name.c_str());
        return m_Kept;
    }

private:
    std::string m_Name;
    std::string m_Temporary;
    bool m_Kept = false;
};

// The working state of one compile; what it gathers refers to the records,
// which own everything.
class SCENE_COMPILE
{
public:
    // The settings and the check are held by reference and the readers by plain pointer, so all of
    // them must outlive this object. CompileAseScene keeps it as a local, which ends before its
    // arguments do.
    SCENE_COMPILE(SCENE_COMPILE_SETTINGS& settings, FILEREADER* tileSource, FILEREADER* aseSource,
                  FILEREADER* bseSource, const SCENE_COMPILE_CHECK& check)
        : m_Settings(settings), m_TileSource(tileSource), m_AseSource(aseSource), m_BseSource(bseSource),
          m_Check(check)
    {
    }
    ~SCENE_COMPILE();
    bool Run();

private:
    bool ReadRecords();
    bool ReadTiles();
    void GiveDefaultLighting();
    bool LightTiles();
    void Gather();
    void NoteTileOutputs();
    template <typename VISIT>
    void VisitStructuralBrushes(VISIT visit);
    void GatherPolygons();
    void RenumberNeighbours();
    bool SaveTileFile(const std::string& name);
    void PrintStatistics() const;

    SCENE_COMPILE_SETTINGS& m_Settings;
    // Needed only with a tile list; the two readers below serve only the reading of a modelled
    // scene.
    FILEREADER* m_TileSource;
    FILEREADER* m_AseSource;
    FILEREADER* m_BseSource;
    const SCENE_COMPILE_CHECK& m_Check;
    std::string m_SceneName;
    std::string m_TileName;

    // One entry for each tile, in list order, or a single one for a modelled scene. It owns the
    // brushes, materials, lighting sets and portals that the lists below point to.
    std::vector<std::unique_ptr<SCENE_RECORD>> m_Records;
    std::vector<BRUSH*> m_Brushes;
    std::vector<MATERIAL_DATA*> m_Materials;
    // One inner list for each record, in record order.
    std::vector<std::vector<BBLIGHTLIST*>> m_LightingSets;
    std::vector<PORTAL*> m_Portals;
    // The scene index of the record each portal came from, entry for entry beside m_Portals;
    // MergeCoincidentPortals erases from both.
    std::vector<int32_t> m_PortalSources;
    POINTER_ARRAY<POLY> m_Polygons;
    // The same faces in the same order as m_Polygons, filled by RenumberNeighbours once their
    // neighbour indices count across the whole compile.
    std::vector<POLY*> m_Renumbered;
    std::vector<std::unique_ptr<CLUSTER>> m_Clusters;
};

// Takes down what the compile left in shared state, whichever step Run ended at. The body runs
// before the members are destroyed, so the octree is cleared while the polygons it refers to still
// exist.
SCENE_COMPILE::~SCENE_COMPILE()
{
    // The compiled tree indexes this compile's polygon list.
    ClearCompiledOctree();
    DeleteLightmapPages();
    SCENE_LISTS& lists = GetSceneLists();
    lists.m_ImportedNodes.clear();
    lists.m_ObjectNames.clear();
    // The caller's camera stays the caller's.
    if (m_Settings.m_CallerCamera)
        for (auto& camera : lists.m_Cameras)
            if (camera.get() == m_Settings.m_CallerCamera)
                (void)camera.release();
    lists.m_Cameras.clear();
}

// Works in two passes. The first reads each tile and shifts its clusters; the second places the
// tiles and shifts materials and lightmap pages. One unreadable tile ends the compile.
bool SCENE_COMPILE::ReadTiles()
{
    if (!m_TileSource)
    {
        PrintCompilerMessage("ERROR - no source to open the tiles of the tile list.\n");
        return false;
    }
    int32_t clusterBase = 0;
    for (size_t i = 0; i < m_Settings.m_TileList.size(); ++i)
    {
        const TILE_LIST_ITEM& item = m_Settings.m_TileList[i];
        // The one reader serves all tiles in turn, so whatever it still holds is closed before the
        // next file is opened.
        m_TileSource->Close();
        if (item.m_FileName.empty() || !m_TileSource->OpenFile(item.m_FileName.c_str(), FILE_MODE_BINARY))
        {
            PrintCompilerMessage("ERROR - could not open tile \"%s\"%s.\n", item.m_FileName.c_str(),
                                 DescribeListLine(item).c_str());
            m_TileSource->Close();
            return false;
        }
        auto record = std::make_unique<SCENE_RECORD>();
        record->m_SceneIndex = int32_t(i);
        std::string reason;
        const bool read = record->ReadTileFile(*m_TileSource, &reason);
        m_TileSource->Close();
        if (!read)
        {
            PrintCompilerMessage("ERROR - tile \"%s\"%s could not be read: %s.\n", item.m_FileName.c_str(),
                                 DescribeListLine(item).c_str(), reason.c_str());
            return false;
        }
        // Each tile numbers its clusters from 0: they follow the earlier tiles'.
        int32_t clusters = 0;
        for (const auto& brush : record->m_Brushes)
        {
            brush->m_Cluster += clusterBase;
            for (const auto& face : brush->m_Faces)
            {
                // Counted before the shift, while the number is still the tile's own. If the first
                // tile's faces use clusters 0 to 2, clusters becomes 3 and the second tile's
                // cluster 0 turns into 3. A face at -1 has no cluster and keeps its -1.
                clusters = std::max(clusters, face->m_Cluster + 1);
                if (face->m_Cluster >= 0)
                    face->m_Cluster += clusterBase;
            }
        }
        for (const auto& portal : record->m_Portals)
        {
            // A tile's portals start out at home in the tile's first cluster. When two tiles'
            // portals are joined later, this number becomes the survivor's far section, so it must
            // already count across the world.
            portal->m_HomeSection = portal->m_HomeSectionCopy = clusterBase;
            if (portal->m_FarSection >= 0)
                portal->m_FarSection += clusterBase;
        }
        // A tile without numbered clusters still takes one number, so that its portals' home does
        // not coincide with the next tile's first cluster.
        clusterBase += std::max(clusters, 1);
        for (const SCENE_CAMERA_RECORD& camera : record->m_Cameras)
            GetSceneLists().m_Cameras.push_back(CameraOfRecord(camera));
        m_Records.push_back(std::move(record));
    }
    GetSceneLists().m_ClusterCount = clusterBase;

    // Materials and lightmap pages count from 0 in each tile; in the world
    // they follow the earlier tiles'. The world lists the pages of each
    // tile's first written set after those of the tiles before it.
    int32_t materialBase = 0;
    // If the first tile's written set has 3 pages, page 1 of the second tile becomes page 4. With
    // lighting switched off these are the page numbers the world file gets.
    int32_t pageBase = 0;
    for (size_t i = 0; i < m_Records.size(); ++i)
    {
        SCENE_RECORD& record = *m_Records[i];
        PlaceSceneRecords(record.m_Brushes, record.m_Portals, record.m_LightingSets,
                          m_Settings.m_TileList[i].m_Placement);
        for (const auto& brush : record.m_Brushes)
            for (const auto& face : brush->m_Faces)
            {
                if (face->m_Material >= 0)
                    face->m_Material += materialBase;
                if (face->m_Lightmap && face->m_Lightmap->m_Page >= 0)
                    face->m_Lightmap->m_Page = int16_t(face->m_Lightmap->m_Page + pageBase);
            }
        materialBase += int32_t(record.m_Materials.size());
        pageBase += GetWrittenPageCount(record);
    }
    return true;
}

// A record without a set that the world file would hold gets one, without
// lights, in the compile's ambient colour: a world or tile without lighting
// sets does not load.
void SCENE_COMPILE::GiveDefaultLighting()
{
    for (const auto& record : m_Records)
    {
        // Null entries and sets the world file would leave out do not count as lighting here.
        if (std::any_of(record->m_LightingSets.begin(), record->m_LightingSets.end(),
                        [](const auto& set) { return set && IsWrittenLightingSet(*set); }))
            continue;
        PrintCompilerMessage("> No lighting set: writing a default set without lights\n");
        auto set = std::make_unique<BBLIGHTLIST>();
        set->m_Name = "Default";
        const float* ambient = GetSceneLists().m_StaticAmbient;
        std::copy(ambient, ambient + 3, set->m_Ambient);
        set->m_Ambient[3] = 1.0f;
        // Put in front, ahead of any sets that will not be written. This has to happen before
        // Gather, which copies the set pointers and would miss a set added later.
        record->m_LightingSets.insert(record->m_LightingSets.begin(), std::move(set));
    }
}

// Each tile is lit by its own sets into pages of its own, named after the
// tile's place in the list so that two copies of a tile keep theirs apart;
// its polygons' pages then follow the pages of the tiles before it, as the
// world lists them. Light from every tile's polygons is blocked by all.
bool SCENE_COMPILE::LightTiles()
{
    SCENE_LISTS& lists = GetSceneLists();
    const int32_t clusterCount = lists.m_ClusterCount;
    int32_t pageBase = 0;
    bool lit = true;
    for (size_t r = 0; r < m_Records.size() && lit; ++r)
    {
        SCENE_RECORD& record = *m_Records[r];
        POINTER_ARRAY<POLY> polygons;
        // Start values that any numbered face replaces: lowest begins at the top of the range and
        // highest below it.
        int32_t lowest = clusterCount, highest = -1;
        for (const auto& brush : record.m_Brushes)
            if (brush->m_Kind != 2)
                for (const auto& face : brush->m_Faces)
                {
                    polygons.Append(face.get());
                    if (face->m_Cluster >= 0)
                    {
                        lowest = std::min(lowest, face->m_Cluster);
                        highest = std::max(highest, face->m_Cluster);
                    }
                }
        // The tile's clusters pack from page 0 of its own pages.
        lowest = std::min(lowest, highest);
        for (int i = 0; i < polygons.GetCount(); ++i)
            if (polygons[i]->m_Cluster >= 0)
                polygons[i]->m_Cluster -= lowest;
        // A tile using clusters 3 to 5 is lit as clusters 0 to 2 with a count of 3. The shared
        // count is narrowed just for this call and must be put back before the next tile.
        lists.m_ClusterCount = highest - lowest + 1;
        std::vector<BBLIGHTLIST*> sets;
        for (const auto& set : record.m_LightingSets)
            sets.push_back(set.get());
        // The second tile of a scene named TOWN gets the prefix TOWN_1.
        const std::string prefix = m_SceneName + "_" + std::to_string(r);
        lit = GenerateLightmaps(prefix.c_str(), m_Settings.m_LightmapFolder.c_str(), nullptr, polygons, sets,
                                m_Materials, m_Settings);
        // The cluster shift is undone whether or not lighting succeeded; the loop condition looks
        // at the result only afterwards.
        for (int i = 0; i < polygons.GetCount(); ++i)
        {
            POLY& polygon = *polygons[i];
            if (polygon.m_Cluster >= 0)
                polygon.m_Cluster += lowest;
            if (polygon.m_Lightmap && polygon.m_Lightmap->m_Page >= 0)
                polygon.m_Lightmap->m_Page = int16_t(polygon.m_Lightmap->m_Page + pageBase);
        }
        lists.m_ClusterCount = clusterCount;
        // Advanced after the tile's own polygons have been moved, so the base covers only the
        // tiles before the one being lit.
        pageBase += GetWrittenPageCount(record);
    }
    return lit;
}

bool SCENE_COMPILE::ReadRecords()
{
    if (!m_Settings.m_TileList.empty())
        return ReadTiles();
    auto record = std::make_unique<SCENE_RECORD>();
    record->m_SceneIndex = 0;
    // A scene that yields no faces is not turned away here; Run stops when it finds no polygons.
    record->ReadScene(m_SceneName.c_str(), m_Settings, m_AseSource, m_BseSource);
    m_Records.push_back(std::move(record));
    return true;
}

void SCENE_COMPILE::Gather()
{
    for (const auto& record : m_Records)
    {
        for (const auto& brush : record->m_Brushes)
            m_Brushes.push_back(brush.get());
        // Materials are appended tile after tile, in the order ReadTiles used for its material
        // base, so a face's shifted index points at its own material in the joined list. Null
        // entries are copied too, as leaving them out would move every later index.
        for (const auto& material : record->m_Materials)
            m_Materials.push_back(material.get());
        std::vector<BBLIGHTLIST*> sets;
        for (const auto& set : record->m_LightingSets)
            sets.push_back(set.get());
        m_LightingSets.push_back(std::move(sets));
        for (const auto& portal : record->m_Portals)
        {
            m_Portals.push_back(portal.get());
            m_PortalSources.push_back(record->m_SceneIndex);
        }
    }
}

// Called after coincident portals are joined, so a doorway between two tiles is noted once, under
// the tile of the surviving portal.
void SCENE_COMPILE::NoteTileOutputs()
{
    for (size_t i = 0; i < m_Portals.size(); ++i)
    {
        const PORTAL& portal = *m_Portals[i];
        // The middle of the doorway's sill.
        VECTOR3 sill = GetBoxCentre(portal.m_Box);
        sill.y = portal.m_Box[1];
        // Each portal adds one entry to each of the three lists, so equal positions describe the
        // same doorway. An unknown tile gives an empty name rather than no entry.
        m_Settings.m_PortalPoints.push_back(sill);
        m_Settings.m_PortalNormals.push_back(portal.m_PlaneA.GetNormal());
        const int32_t source = i < m_PortalSources.size() ? m_PortalSources[i] : -1;
        m_Settings.m_PortalTiles.push_back(source >= 0 && size_t(source) < m_Settings.m_TileList.size()
                                               ? m_Settings.m_TileList[size_t(source)].m_FileName
                                               : std::string());
    }
}

// Each structural brush in order, with the progress counter over all of
// them; non-structural brushes only go to the cluster build.
template <typename VISIT>
void SCENE_COMPILE::VisitStructuralBrushes(VISIT visit)
{
    const int count = int(m_Brushes.size());
    for (int i = 0; i < count; ++i)
    {
        if (IsCompilerProgressStep(i, count))
            PrintCompilerMessage("[%i of %i]\r", i, count);
        BRUSH* brush = m_Brushes[size_t(i)];
        // GatherPolygons and RenumberNeighbours both walk the brushes through here. That shared
        // order makes index k mean the same face in m_Polygons and m_Renumbered.
        if (brush->m_Kind != 2)
            visit(*brush);
    }
}

void SCENE_COMPILE::GatherPolygons()
{
    PrintCompilerMessage("> Gathering brush polys\n");
    VisitStructuralBrushes([this](BRUSH& brush) {
        for (const auto& face : brush.m_Faces)
        {
            m_Polygons.Append(face.get());
            // Each corner is reported because Run derives the world extent from the largest
            // coordinate seen.
            for (const VECTOR3& corner : face->GetPoints())
                NoteSceneCoordinate(corner);
        }
    });
}

// Each face of the record's brushes in brush order (a tile's own numbering
// of its polygons) with its index in the compile's polygon list, which holds
// only structural brushes' faces and starts the record's at `first`; -1 for
// a face of a non-structural brush.
std::vector<int32_t> GetCompileIndices(const SCENE_RECORD& record, int32_t first)
{
    std::vector<int32_t> indices;
    // Brushes with 2 structural, 1 non-structural and 1 structural face give 10, 11, -1, 12 when
    // `first` is 10. The counter is a copy, so the caller has to advance its own.
    for (const auto& brush : record.m_Brushes)
        for (size_t k = 0; k < brush->m_Faces.size(); ++k)
            indices.push_back(brush->m_Kind != 2 ? first++ : -1);
    return indices;
}

// Every neighbour index n of the record's faces becomes map[n]; an index
// outside the map leads nowhere.
void MapNeighbours(const SCENE_RECORD& record, const std::vector<int32_t>& map)
{
    for (const auto& brush : record.m_Brushes)
        for (const auto& face : brush->m_Faces)
            for (int k = 0; k < face->m_Neighbours.GetCount(); ++k)
            {
                int32_t& neighbour = face->m_Neighbours[k];
                // With the map 10, 11, -1, 12, neighbour 3 becomes 12 and neighbour 2 becomes -1.
                // Negative entries already mean no neighbour and are left as they are. Mapping the
                // same record twice would read new numbers as old ones.
                if (neighbour >= 0)
                    neighbour = size_t(neighbour) < map.size() ? map[size_t(neighbour)] : -1;
            }
}

void SCENE_COMPILE::RenumberNeighbours()
{
    int32_t offset = 0;
    // In a modelled scene, when 6 faces come before a brush, its neighbour 2 becomes 8.
    // Non-structural brushes are not visited and keep counting within themselves, which
    // SaveTileFile relies on.
    VisitStructuralBrushes([this, &offset](BRUSH& brush) {
        for (const auto& face : brush.m_Faces)
        {
            m_Renumbered.push_back(face.get());
            // A modelled brush counts its faces' neighbours within itself.
            if (m_Settings.m_TileList.empty())
                for (int k = 0; k < face->m_Neighbours.GetCount(); ++k)
                    if (face->m_Neighbours[k] != -1)
                        face->m_Neighbours[k] += offset;
        }
        offset += int32_t(brush.m_Faces.size());
    });
    if (m_Settings.m_TileList.empty())
        return;
    // A tile counts them within the tile.
    int32_t first = 0;
    for (const auto& record : m_Records)
    {
        const std::vector<int32_t> indices = GetCompileIndices(*record, first);
        MapNeighbours(*record, indices);
        // The entries that are not -1 are the structural faces, just the ones this record put into
        // the polygon list, so the next record's numbering starts after them.
        first += int32_t(std::count_if(indices.begin(), indices.end(), [](int32_t i) { return i >= 0; }));
    }
}

bool SCENE_COMPILE::SaveTileFile(const std::string& name)
{
    PrintCompilerMessage("> Saving tile file\n");
    // Run calls this only without a tile list, when there is exactly one record.
    SCENE_RECORD& record = *m_Records.front();
    // The tile keeps the pruned materials, in their pruned order.
    std::vector<std::unique_ptr<MATERIAL_DATA>> kept;
    // Ownership moves but the objects stay where they are, so the pointers in m_Materials remain
    // valid for the world file. Materials that were pruned are not moved over, and are destroyed
    // when the record's list is replaced.
    for (MATERIAL_DATA* material : m_Materials)
        for (auto& owned : record.m_Materials)
            if (owned.get() == material)
            {
                kept.push_back(std::move(owned));
                break;
            }
    record.m_Materials = std::move(kept);
    // The compile's ambient: the settings' colour unless the scene gave its own.
    const float* ambient = GetSceneLists().m_StaticAmbient;
    std::copy(ambient, ambient + 3, record.m_Ambient);
    // The record takes the cameras now in the shared list, which is the caller's camera alone if
    // one was given.
    record.m_Cameras.clear();
    for (const auto& camera : GetSceneLists().m_Cameras)
        if (camera)
            record.m_Cameras.push_back(RecordOfCamera(*camera));
    PENDING_OUTPUT output(name);
    // The tile numbers its faces' neighbours within itself, where a
    // non-structural brush's faces still count within their brush; the world
    // file written after it needs the compile's numbers back.
    const std::vector<int32_t> indices = GetCompileIndices(record, 0);
    // The reverse of `indices`: where those are 0, 1, -1, 2, tileIndices holds 0, 1, 3. Compile
    // neighbour 2 is therefore written as tile face 3.
    std::vector<int32_t> tileIndices(m_Renumbered.size(), -1);
    for (size_t k = 0; k < indices.size(); ++k)
        if (indices[k] >= 0 && size_t(indices[k]) < tileIndices.size())
            tileIndices[size_t(indices[k])] = int32_t(k);
    std::vector<int32_t> compileNeighbours;
    int32_t first = 0;
    for (const auto& brush : record.m_Brushes)
    {
        for (const auto& face : brush->m_Faces)
            for (int k = 0; k < face->m_Neighbours.GetCount(); ++k)
            {
                int32_t& neighbour = face->m_Neighbours[k];
                // Noted before any change, negative entries included, so that the restoring loop
                // can take one number for each neighbour without testing it.
                compileNeighbours.push_back(neighbour);
                if (neighbour < 0)
                    continue;
                // `first` is the tile number of the brush's first face, so a non-structural brush
                // that starts at face 2 has its neighbour 1 written as 3.
                if (brush->m_Kind == 2)
                    neighbour += first;
                else
                    neighbour = size_t(neighbour) < tileIndices.size() ? tileIndices[size_t(neighbour)] : -1;
            }
        first += int32_t(brush->m_Faces.size());
    }
    const bool written = record.WriteTileFile(output.GetTemporaryName());
    // Restores the compile's numbers in the same order they were noted; the loops must match those
    // above. It runs before the write result is looked at, so a failed write leaves the faces as
    // they were too.
    size_t at = 0;
    for (const auto& brush : record.m_Brushes)
        for (const auto& face : brush->m_Faces)
            for (int k = 0; k < face->m_Neighbours.GetCount(); ++k)
                face->m_Neighbours[k] = compileNeighbours[at++];
    if (!written)
    {
        PrintCompilerMessage("ERROR - could not write the tile file \"%s\".\n", name.c_str());
        return false;
    }
    return output.Keep();
}

void SCENE_COMPILE::PrintStatistics() const
{
    // Run resets these counters at its start, so the figures cover this compile alone.
    const BSP_COUNTERS& counters = GetBspCounters();
    const char* stars = "*********************************************************";
    PrintCompilerMessage("\n\n");
    PrintCompilerMessage("%s", stars);
    PrintCompilerMessage("\n\n");
    PrintCompilerMessage("NumInternalNodes : %i\n", counters.m_InternalNodes);
    PrintCompilerMessage("NumSolidLeaves : %i\n", counters.m_SolidLeaves);
    PrintCompilerMessage("NumNonSolidLeaves : %i\n", counters.m_NonSolidLeaves);
    PrintCompilerMessage("TotalNumPolys : %i\n", int(m_Renumbered.size()));
    PrintCompilerMessage("NumInternalNodePolys : %i\n", counters.m_InternalNodePolys);
    // Nothing in the compile counts portals or their fragments.
    PrintCompilerMessage("NumPortals : %i\n", 0);
    PrintCompilerMessage("NumPortalFragments : %i\n", 0);
    PrintCompilerMessage("NumClusters : %i\n", GetSceneLists().m_ClusterCount);
    PrintCompilerMessage("\n\n");
    PrintCompilerMessage("%s", stars);
    PrintCompilerMessage("\n\n");
}

bool SCENE_COMPILE::Run()
{
    ApplyCompileSettings(m_Settings);
    // The object counter is carried over the clearing, so its numbering runs on from one compile
    // to the next.
    const int32_t objectCounter = GetSceneLists().m_ObjectCounter;
    ClearSceneLists();
    GetSceneLists().m_ObjectCounter = objectCounter;
    GetBspCounters() = BSP_COUNTERS{};

    // A reference into the caller's settings: the caller's path is turned to upper case too, and
    // the output names take their scene part from it. The path is needed with a tile list as well,
    // because it names the outputs.
    std::string& input = m_Settings.m_InputScene;
    // The character goes through unsigned char because toupper is undefined for negative values,
    // which plain char can hold beyond ASCII.
    std::transform(input.begin(), input.end(), input.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (input.find(".ASE") == std::string::npos)
    {
        PrintCompilerMessage("ERROR - input file was not ASE.\n");
        return false;
    }
    m_SceneName = GetSceneName(input);
    ClearCompilerPlanes();
    ClearCompilerPoints();
    // Beside the other outputs, never where the input happens to lie.
    m_TileName = FormatOutputName(m_Settings.m_OutputFolder, m_SceneName, ".til");

    if (!ReadRecords())
        return false;
    GiveDefaultLighting();
    Gather();
    // Comes before the portals are noted for the caller and before the cluster build, so both work
    // with joined doorways.
    MergeCoincidentPortals(m_Portals, m_PortalSources);
    if (!m_Settings.m_TileList.empty())
        NoteTileOutputs();

    const std::string worldName = FormatOutputName(m_Settings.m_OutputFolder, m_SceneName, ".wld");
    const std::string textName = FormatOutputName(m_Settings.m_OutputFolder, m_SceneName, ".ini");
    const std::string scriptName = FormatOutputName(m_Settings.m_OutputFolder, m_SceneName, "_default.py");
    // Whether a compile should also write path nodes is open: the name is
    // formed, nothing is written.
    const std::string pathNodeName = FormatOutputName(m_Settings.m_OutputFolder, m_SceneName, ".nod");
    (void)pathNodeName;

    const uint32_t start = timeGetTime();
    GatherPolygons();
    // A largest coordinate of 200 gives an extent of 300. It must follow GatherPolygons, which
    // reports the corners, and is set before the octree is built.
    SetWorldExtent(1.5f * GetSceneLists().m_LargestCoordinate);
    // Non-structural brushes add no polygons, so a scene made only of those ends here too.
    if (m_Polygons.GetCount() == 0)
    {
        PrintCompilerMessage("ERROR - no polys in scene!\n");
        return false;
    }
    if (!BuildOctree(m_Polygons))
    {
        PrintCompilerMessage("ERROR - could not build the polygon octree.\n");
        return false;
    }
    RenumberNeighbours();
    // The check is optional. It gets the polygons with neighbours already numbered across the
    // compile, and can end the compile by returning false; any message is left to it.
    if (m_Check && !m_Check(m_Polygons))
        return false;

    SCENE_LISTS& lists = GetSceneLists();
    if (m_Settings.m_CallerCamera)
    {
        lists.m_Cameras.clear();
        // The list's owning pointer now holds a camera that belongs to the caller. Clearing the
        // list before the destructor has released that entry would delete the caller's object.
        lists.m_Cameras.emplace_back(m_Settings.m_CallerCamera);
    }

    PrintCompilerMessage("> Making clusters\n");
    // Raised first and copied second, so the cluster build finds the same number in the shared
    // lists and in the compile parameters.
    ++lists.m_ClusterCount;
    GetCompileParameters().m_SectionCount = lists.m_ClusterCount;
    if (!BuildMaterialSections(m_Clusters, m_Renumbered, m_Brushes, m_Portals))
        return false;

    CheckPolygonNeighbours(m_Renumbered);
    // Done before lighting and saving, so that both work with the final material list and the
    // renumbered polygon indices.
    PruneMaterials(m_Renumbered, m_Materials);

    if (!m_Settings.m_NoLighting)
    {
        // A texel size of 0.25 prints as 4.0 pixels per meter. The settings check has already
        // ruled out 0.
        PrintCompilerMessage("> Lighting polys at %.1f pixels per meter\n", 1.0 / double(m_Settings.m_TexelSize));
        // The gathered list holds the final polygons in their final order.
        const std::vector<BBLIGHTLIST*> noSets;
        // Tiles are lit one by one, each with its own sets. A modelled scene has a single record,
        // so its sets are the first group and one call lights everything.
        if (!m_Settings.m_TileList.empty() ? !LightTiles()
                                            : !GenerateLightmaps(m_SceneName.c_str(),
                                                                 m_Settings.m_LightmapFolder.c_str(), nullptr,
                                                                 m_Polygons,
                                                                 m_LightingSets.empty() ? noSets
                                                                                        : m_LightingSets.front(),
                                                                 m_Materials, m_Settings))
            return false;
    }

    // Tiles are not written again from a tile list. For a modelled scene the save puts the
    // neighbour numbers back, so the world file below still gets the compile's numbering.
    if (m_Settings.m_TileList.empty() && !SaveTileFile(m_TileName))
        return false;

    // The clock counts milliseconds, and the unsigned difference stays right across one wrap.
    // 125000 ms are 125 seconds, printed as 2 mins 5 secs. Reading the input and writing the world
    // file are not included.
    const double seconds = double(timeGetTime() - start) * 0.001;
    const int minutes = int(seconds * (1.0 / 60.0));
    PrintCompilerMessage("> Time taken %i mins %i secs\n", minutes, int(seconds - 60.0 * minutes));

    PrintCompilerMessage("> Saving scene \"%s\"\n", worldName.c_str());
    // The content borrows materials, sets, clusters and octree from this compile, so it must be
    // used while they are all alive.
    WORLD_FILE_CONTENT content;
    for (MATERIAL_DATA* material : m_Materials)
        content.m_Materials.push_back(material);
    content.m_Polygons = m_Renumbered;
    for (const auto& sets : m_LightingSets)
        content.m_LightingGroups.push_back(std::vector<const BBLIGHTLIST*>(sets.begin(), sets.end()));
    content.m_Clusters = &m_Clusters;
    // The tree was built over m_Polygons, whose order m_Renumbered repeats, so its polygon indices
    // fit the list given above.
    content.m_Octree = GetCompiledOctree();
    content.m_PrintProgress = true;
    PENDING_OUTPUT world(worldName);
    if (!SaveWorldFileByName(world.GetTemporaryName(), content, m_Settings))
    {
        PrintCompilerMessage("ERROR - could not write the world file \"%s\".\n", worldName.c_str());
        return false;
    }

    PrintCompilerMessage("> Writing .ini file \"%s\"\n", textName.c_str());
    if (!WriteSceneText(textName.c_str(), m_Materials))
        return false;
    PrintCompilerMessage("> Writing .py file \"%s\"\n", scriptName.c_str());
    if (!WriteSceneScript(scriptName.c_str(), m_SceneName.c_str(), m_Materials))
        return false;
    // The world takes its real name last. If the .ini or .py file cannot be written, Run returns
    // earlier and the temporary world file is deleted.
    if (!world.Keep())
        return false;

    PrintCompilerMessage("> Freeing data, and exiting\n");
    PrintCompilerMessage("\n\n");
    if (m_Settings.m_Verbose)
        PrintStatistics();
    return true;
}

} // namespace

bool CheckSceneCompileSettings(const SCENE_COMPILE_SETTINGS& settings)
{
    // No test returns early, so a caller with several bad settings sees a message for each of
    // them.
    bool usable = true;
    // Written as "not above 0" so that a NaN, which fails every comparison, is refused as well;
    // the second test catches infinity.
    if (!(settings.m_TexelSize > 0.0f) || !std::isfinite(settings.m_TexelSize))
    {
        PrintCompilerMessage("ERROR - lightmap texel size must be above 0.\n");
        usable = false;
    }
    const int32_t page = settings.m_MaxLightmapSize;
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64 and
    // is refused.
    if (page < SMALLEST_PAGE || page > LARGEST_PAGE || (page & (page - 1)) != 0)
    {
        PrintCompilerMessage("ERROR - lightmap page size must be a power of two from %i to %i.\n", SMALLEST_PAGE,
                             LARGEST_PAGE);
        usable = false;
    }
    if (settings.m_SplitterPercentage < 0 || settings.m_SplitterPercentage > 100)
    {
        PrintCompilerMessage("ERROR - splitter percentage must be from 0 to 100.\n");
        usable = false;
    }
    return usable;
}

bool CompileAseScene(SCENE_COMPILE_SETTINGS& settings, FILEREADER* tileSource, FILEREADER* aseSource,
                     FILEREADER* bseSource, const SCENE_COMPILE_CHECK& check)
{
    // Emptied before anything can fail, so the caller never finds portals of an earlier compile
    // here. They are filled again only for a tile list.
    settings.m_PortalPoints.clear();
    settings.m_PortalNormals.clear();
    settings.m_PortalTiles.clear();
    // Refused settings end the call before a SCENE_COMPILE exists, so the shared scene lists are
    // left untouched.
    if (!CheckSceneCompileSettings(settings))
        return false;
    SCENE_COMPILE compile(settings, tileSource, aseSource, bseSource, check);
    return compile.Run();
}
