#pragma once
// The sample's rooms and corridors written into a folder and placed in a row
// over 6 m cells: room k spans map columns 4k..4k+3 and rows 0..3 (world x
// -24k-18..-24k, z 0..18); corridor k, after it, column 4k+3 and row 1
// (x -24k-24..-24k-18, z 6..12).
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/world/tile_test_support.h"
#include "tools/sample_tiles.h"
#include "world/tile_world_build.h"

inline void PlaceSampleRoomRow(TEMP_FOLDER& folder, TILE_WORLD_INPUT& input, int rooms, int corridors)
{
    const auto write = [&](const char* file, const SCENE_RECORD& tile) {
        const auto bytes = WriteTestTile(tile);
        folder.WriteFile(file, std::string(bytes.begin(), bytes.end()));
    };
    write("sample_room.til", BuildSampleRoom());
    write("sample_corridor.til", BuildSampleCorridor());
    input.m_CellSize = 6.0f;
    input.m_Palette = {{"sample_room.til", ""}, {"sample_corridor.til", ""}};
    for (int k = 0; k < rooms || k < corridors; ++k)
    {
        if (k < rooms)
            input.m_Placements.push_back({0, 4 * k, 0, 4 * k + 3, 3, 2});
        if (k < corridors)
            input.m_Placements.push_back({1, 4 * k + 3, 1, 4 * k + 4, 2, 2});
    }
}
