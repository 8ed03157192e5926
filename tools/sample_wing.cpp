#include "tools/sample_wing.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/folder_source.h"
#include "game/dataset.h"
#include "tools/sample_hall.h"
#include "tools/sample_tiles.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/scene_compiler.h"

namespace
{

// A quarter metre per texel: the lamp's pool of light and the darker corners
// show, and the pages stay small.
constexpr float WING_TEXEL_SIZE = 0.25f;

} // namespace

bool WriteSampleWing(const char* dataFolder)
{
    if (!dataFolder || !*dataFolder)
        return false;
    const std::filesystem::path data(dataFolder);
    const std::filesystem::path props = data / GetPaletteKindFolder(PALETTE_PROP);
    const std::filesystem::path tiles = data / GetPaletteKindFolder(PALETTE_TILE);
    std::error_code error;
    std::filesystem::create_directories(tiles, error);
    if (error || (!std::filesystem::exists(props / SAMPLE_HALL_SCENE) && !WriteSampleHall(dataFolder)))
        return false;
    // The tile's walls are drawn with the hall's own picture.
    std::filesystem::copy_file(props / SAMPLE_HALL_WALL_TEXTURE, tiles / SAMPLE_HALL_WALL_TEXTURE,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return false;

    SCENE_COMPILE_SETTINGS settings;
    settings.m_InputScene = SAMPLE_HALL_SCENE;
    settings.m_OutputFolder = tiles.string();
    settings.m_LightmapFolder = tiles.string();
    settings.m_TexelSize = WING_TEXEL_SIZE;
    settings.m_CastShadows = 1;
    settings.m_Verbose = 0;
    // The pillar was imported when the hall was written: it stands as a prop.
    settings.m_SkipImportedExtras = 1;
    FILEREADER_FOLDER source(props.string().c_str());
    if (!CompileAseScene(settings, nullptr, &source, &source))
    {
        std::fprintf(stderr, "WriteSampleWing: the compile of %s failed\n", (props / SAMPLE_HALL_SCENE).c_str());
        return false;
    }
    // Listed after the room and the walkway, so the rooms stay the first
    // locations of the map.
    std::ofstream entry(tiles / SAMPLE_WING_ENTRY, std::ios::binary);
    entry << "Name=Sample Wing\r\nDescription=A modelled hall with a pillar lit by its own baked light\r\n"
             "Size X=18\r\nSize Y=18\r\nFilename="
          << SAMPLE_WING_TILE << "\r\nBlanking Plate Filename=metrebox.obj\r\nMap Icon=" << SAMPLE_WING_PLAN << "\r\n";
    return bool(entry);
}
