#pragma once
// The tile-world build: the tiles a learner placed on the location map
// become one world. Each placement's tile file is read, moved to its place
// and turn, portals where tiles meet are joined, open doorways get blanking
// plates, and the octree and sections are built; the world file is written
// in memory and loaded from there. No lighting is computed: the tiles carry
// their lightmaps and lighting sets.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "world/blanking_plate.h"

class FILEREADER;
class TILE_MAP;
class TILE_PALETTE_ENTRY;
class WORLD;

// What the build needs of one placement on the location map.
struct TILE_PLACEMENT
{
    int m_PaletteIndex = 0;
    int m_Left = 0, m_Top = 0, m_Right = 1, m_Bottom = 1; // cells
    int m_Rotation = 2;                                   // quarter turns 0..3 (2 is no turn)
};

// What the build needs of one tile palette entry.
struct TILE_KIND
{
    std::string m_FileName;
    // The plate object of the tile's open portals; empty: no plates.
    std::string m_PlateStyle;
};
TILE_KIND GetTileKind(const TILE_PALETTE_ENTRY& entry);

struct TILE_WORLD_INPUT
{
    std::vector<TILE_PLACEMENT> m_Placements;
    float m_CellSize = 6.0f;
    std::vector<TILE_KIND> m_Palette;
    // The dataset's reader: tile files open through it, and the loaded
    // world takes its textures from it.
    FILEREADER* m_Reader = nullptr;
};

struct TILE_WORLD_RESULT
{
    std::unique_ptr<WORLD> m_World;
    std::vector<BLANKING_PLATE> m_Plates;
    std::vector<uint8_t> m_WorldFile;
};

// The placements and cell size of the location map.
void TakeTileMapPlacements(const TILE_MAP& map, TILE_WORLD_INPUT& input);

// True when the world was built and loaded into `out`. Every failure is
// reported through the application's error box first, and leaves `out`
// without a world. Given a name, the world file is also written there,
// never over an existing file.
bool CompileWorldFromTiles(const TILE_WORLD_INPUT& input, const char* name, TILE_WORLD_RESULT& out);
