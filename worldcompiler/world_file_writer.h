#pragma once
// The world compiler's last stage: the sections (clusters) made from the
// polygons' section numbers, with each portal's two planes, and the world
// file written from the compiled records.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "worldcompiler/compile_settings.h"
#include "worldcompiler/tile_records.h"

class BINARY_FILE;
class POLY;
struct POLYGON_OCTREE_NODE;

constexpr const char* WORLD_FILE_MAGIC = "HALVWLD_2_3";
// A polygon's point count is a signed byte in the file, and the loader
// takes three points at least.
constexpr int WORLD_POLYGON_FEWEST_POINTS = 3;
constexpr int WORLD_POLYGON_MOST_POINTS = 127;

struct CLUSTER
{
    CLUSTER();
    float m_Box[6];
    std::vector<const BRUSH*> m_Brushes;  // the section's non-structural brushes
    std::vector<const PORTAL*> m_Portals; // every portal that touches the section
    float m_Radius = 0.0f;
    bool m_HeightField = false;
};

// One cluster per section 0 to the compiler's section count - 1, and both
// planes of every portal: A faces the far section, B the home section.
bool BuildMaterialSections(std::vector<std::unique_ptr<CLUSTER>>& clusters, const std::vector<POLY*>& polygons,
                           const std::vector<BRUSH*>& brushes, const std::vector<PORTAL*>& portals);

// What the world file is made of. The lighting groups hold one list of sets
// each; sets paired with a "_Simplified" partner are written with the
// partner's lights, and the groups are left as they were.
struct WORLD_FILE_CONTENT
{
    std::vector<const MATERIAL_DATA*> m_Materials;
    std::vector<POLY*> m_Polygons;
    std::vector<std::vector<const BBLIGHTLIST*>> m_LightingGroups;
    const std::vector<std::unique_ptr<CLUSTER>>* m_Clusters = nullptr;
    // The compiled octree (none: an empty octree section).
    const POLYGON_OCTREE_NODE* m_Octree = nullptr;
    // Progress lines go to the compiler's messages (the terminal of a
    // compile), not only to the log.
    bool m_PrintProgress = false;
};

// Why the polygons cannot all be written (a point count the file cannot
// hold), naming the first that cannot; empty when they can.
std::string DescribeUnwritablePolygon(const std::vector<POLY*>& polygons);

bool WriteSurfaceMaterials(BINARY_FILE& file, const std::vector<const MATERIAL_DATA*>& materials);
// Writes through the file's write operations; the format words, border,
// section count and height fields come from the compiler's working
// parameters, the texel size from the settings. False, with a message and
// nothing written, when a polygon cannot be written.
bool SaveWorldFile(BINARY_FILE& file, const WORLD_FILE_CONTENT& content, const SCENE_COMPILE_SETTINGS& settings);
// False when the file cannot be made or a write fails.
bool SaveWorldFileByName(const char* name, const WORLD_FILE_CONTENT& content, const SCENE_COMPILE_SETTINGS& settings);
