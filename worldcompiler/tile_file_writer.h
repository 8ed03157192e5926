#pragma once
// A compiled scene kept as a tile file (a ready-made stretch of world a learner places
// on the location map), the reader of that same arrangement, and the text
// list of placed tiles the scene compiler merges.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/tile_records.h"

class BINARY_FILE;
class FILEREADER;

constexpr const char* TILE_FILE_MAGIC = "HALVTIL_1_2";

struct SCENE_CAMERA_RECORD
{
    VECTOR3 m_Position{0, 0, 0};
    VECTOR3 m_Rows[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    bool m_HasTarget = false;
    VECTOR3 m_Target{0, 0, 0};
    float m_Far = 1000.0f;
    float m_FieldOfView = 0.785398f;
    float m_Near = 0.1f;
    float m_TargetDistance = 0.0f;
    bool m_HasName = false;
    std::string m_Name;
};

struct SCENE_RECORD
{
    std::vector<std::unique_ptr<BRUSH>> m_Brushes;
    std::vector<std::unique_ptr<MATERIAL_DATA>> m_Materials;
    std::vector<std::unique_ptr<PORTAL>> m_Portals;
    std::vector<std::unique_ptr<BBLIGHTLIST>> m_LightingSets;
    std::vector<SCENE_CAMERA_RECORD> m_Cameras;
    int32_t m_FormatWords[2] = {1, 1};
    float m_Ambient[3] = {0.5f, 0.5f, 0.5f};
    int32_t m_SceneIndex = 0;

    // Writes the record as a tile file; false when the file cannot be made.
    // Sets paired with a "_Simplified" partner are written with the
    // partner's lights; the record itself is left as it was.
    bool WriteTileFile(const char* name) const;
    bool WriteTileFile(BINARY_FILE& file) const;
    // Reads what WriteTileFile writes, with every offset 0; false at a wrong
    // header or a bad record (the record then holds what was read, and
    // `reason` says what failed).
    bool ReadTileFile(FILEREADER& reader, std::string* reason = nullptr);
    // Reads the ".ASE" scene `sceneName` and its ".BSE" companion (through
    // the two sources; null: the working folder) into the record. True when
    // the scene has a "worldspawn" group, whose brushes the record takes.
    bool ReadScene(const char* sceneName, SCENE_COMPILE_SETTINGS& settings, FILEREADER* aseSource,
                   FILEREADER* bseSource);
};

bool ReadTileCamera(FILEREADER& reader, SCENE_CAMERA_RECORD& camera);
void WriteTileCamera(BINARY_FILE& file, const SCENE_CAMERA_RECORD& camera);

// One "name x z quarter-turns" line per placed tile, each item knowing its
// line; a malformed line is skipped with a message naming the file and the
// line, and its number goes to `malformed`. Nothing for a null name or a
// file that cannot be opened.
std::optional<std::vector<TILE_LIST_ITEM>> ReadTileList(const char* name, std::vector<int32_t>* malformed = nullptr);
// The same over text already in memory; `name` only names it in messages.
std::vector<TILE_LIST_ITEM> ReadTileListText(const std::string& text, const char* name,
                                             std::vector<int32_t>* malformed = nullptr);
