#pragma once
// The record that steers one compile of the world compiler, and the
// compiler's working parameters it is copied into. The working parameters
// are process-wide: one compile runs at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "core/vector3.h"

class SCENE_CAMERA;

// One placed tile of a tile list: its file and its placement.
struct TILE_LIST_ITEM
{
    std::string m_FileName;
    MATRIX m_Placement;
    // The item's line in the tile-list file (0: not read from one).
    int32_t m_Line = 0;
};

struct SCENE_COMPILE_SETTINGS
{
    std::string m_InputScene;
    std::string m_LightmapFolder; // empty: the working folder
    std::string m_OutputFolder;   // empty: the working folder
    uint32_t m_ReaderValue = 0;
    // Tiles to merge instead of reading a scene; empty: read the scene.
    std::vector<TILE_LIST_ITEM> m_TileList;
    float m_SceneScale = 1.0f;
    float m_TexelSize = 1.0f;
    int32_t m_MaxLightmapSize = 256;
    float m_Ambient[3] = {0.5f, 0.5f, 0.5f};
    uint8_t m_Verbose = 1;
    int32_t m_SplitterPercentage = 50;
    uint8_t m_NoLighting = 0;
    uint8_t m_SkipImportedExtras = 0;
    int32_t m_LightGridSamples = 4;
    int32_t m_LightGridCell = 10;
    float m_GridSplitterDivisions = 0.0f;
    uint8_t m_PortalSwitch = 0;
    uint8_t m_SkipOuterFaces = 0;
    uint8_t m_BlurLightmaps = 0;
    uint8_t m_KeepUnlitLightmaps = 0;
    uint8_t m_CastShadows = 0;
    // Set when the scene's brushes came with their own lightmap coordinates.
    uint8_t m_HasLightmapCoordinates = 0;
    // Replaces the scene's cameras when given; the caller keeps it.
    SCENE_CAMERA* m_CallerCamera = nullptr;
    // What a compile of a tile list gives back: per merged portal, the
    // point at the middle of its sill, its plane normal and its tile's name.
    std::vector<VECTOR3> m_PortalPoints;
    std::vector<VECTOR3> m_PortalNormals;
    std::vector<std::string> m_PortalTiles;
};

// A height-field patch of the compiled scene: the section it lies in, its
// box, its map image and two textures with their U and V scales.
struct TERRAIN_ENTRY
{
    int32_t m_Section = -1;
    float m_Box[6] = {0, 0, 0, 0, 0, 0};
    std::string m_MapImage;
    std::string m_FirstTexture;
    std::string m_SecondTexture;
    float m_TextureScales[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// The compiler's working parameters: the last settings applied, with the
// splitter percentage 100 taken as 99.
struct COMPILE_PARAMETERS
{
    SCENE_COMPILE_SETTINGS m_Settings;
    float m_SceneMin[3];
    float m_SceneMax[3];
    // The two words of the last tile header read (1 and 1 otherwise); the
    // world file writer writes them.
    int32_t m_FormatWords[2] = {1, 1};
    int32_t m_SectionCount = 0;
    int32_t m_LightmapBorder = 2;
    // The scene's height fields; the tile-world build has none.
    std::vector<TERRAIN_ENTRY> m_Terrain;
};

COMPILE_PARAMETERS& GetCompileParameters();

// The tile-world build's page map: the world page of every lightmap page of
// every tile read so far.
std::vector<int32_t>& GetTilePageMap();

// Copies the settings into the working parameters, resets the scene bounds,
// the format words and the section count, and empties the page map; true.
bool ApplyCompileSettings(const SCENE_COMPILE_SETTINGS& settings);

// What the scene readers take from the settings: the reader value asks for
// lighting only (no materials, embedded objects or portals), the switch for
// imported extras for no embedded objects.
inline bool AseReadsLightingOnly(const SCENE_COMPILE_SETTINGS& settings) { return settings.m_ReaderValue != 0; }
inline bool AseSkipsEmbeddedObjects(const SCENE_COMPILE_SETTINGS& settings) { return settings.m_SkipImportedExtras != 0; }
