// compile-scene: compiles a modelled scene (SCENE.ASE with SCENE.BSE beside
// it), or a list of compiled tiles, into a world file, a tile file, lightmap
// pages, a scene text file and a script template. Progress goes to standard
// output; the exit status is 0 on success, 1 when the compile failed and 2
// for a command line it cannot use.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/folder_source.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/leak_check.h"
#include "worldcompiler/scene_compiler.h"
#include "worldcompiler/tile_file_writer.h"

namespace
{

void PrintUsage()
{
    std::fprintf(stderr,
                 "usage: compile-scene [options] SCENE.ASE\n"
                 "       compile-scene [options] --tiles LIST SCENE.ASE\n"
                 "options:\n"
                 "  --out FOLDER        world, tile, text and script files (default: here)\n"
                 "  --lightmaps FOLDER  lightmap pages (default: here)\n"
                 "  --tiles LIST        merge the tiles of LIST (\"name x z quarter-turns\" lines)\n"
                 "                      instead of reading the scene; SCENE names the outputs\n"
                 "  --texel METRES      lightmap texel size (default 1)\n"
                 "  --page TEXELS       lightmap page size, a power of two up to 256 (default 256)\n"
                 "  --no-lighting       write no lightmaps\n"
                 "  --blur              blur every lightmap\n"
                 "  --shadows           let lights cast shadows\n"
                 "  --verbose           print the statistics at the end\n"
                 "  --leak-test         also build the BSP tree, check it and flood it from the\n"
                 "                      scene's first start; a leak fails the compile\n");
}

// A number that is the whole argument, or false.
bool ReadNumber(const char* text, double& value)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end && *end == '\0';
}

struct COMMAND_LINE
{
    SCENE_COMPILE_SETTINGS m_Settings;
    std::string m_TileList;
    bool m_LeakTest = false;
};

bool ReadCommandLine(int argc, char** argv, COMMAND_LINE& line)
{
    SCENE_COMPILE_SETTINGS& settings = line.m_Settings;
    settings.m_Verbose = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        double number = 0.0;
        if (option == "--out" && value)
            settings.m_OutputFolder = argv[++i];
        else if (option == "--lightmaps" && value)
            settings.m_LightmapFolder = argv[++i];
        else if (option == "--tiles" && value)
            line.m_TileList = argv[++i];
        else if (option == "--texel" && ReadNumber(value, number))
        {
            settings.m_TexelSize = float(number);
            ++i;
        }
        else if (option == "--page" && ReadNumber(value, number) && number >= 0.0 && number <= 65536.0)
        {
            settings.m_MaxLightmapSize = int32_t(number);
            ++i;
        }
        else if (option == "--no-lighting")
            settings.m_NoLighting = 1;
        else if (option == "--blur")
            settings.m_BlurLightmaps = 1;
        else if (option == "--shadows")
            settings.m_CastShadows = 1;
        else if (option == "--verbose")
            settings.m_Verbose = 1;
        else if (option == "--leak-test")
            line.m_LeakTest = true;
        else if (!option.empty() && option[0] != '-' && settings.m_InputScene.empty())
            settings.m_InputScene = option;
        else
        {
            std::fprintf(stderr, "compile-scene: cannot use \"%s\"\n", option.c_str());
            return false;
        }
    }
    if (settings.m_InputScene.empty())
    {
        std::fprintf(stderr, "compile-scene: no scene named\n");
        return false;
    }
    return true;
}

// The folder of a file, made whole from the working folder: tile names in a
// list are taken from the list's own folder, however the list was named.
std::string FolderOf(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path whole = std::filesystem::absolute(path, error).lexically_normal();
    return error ? std::string() : whole.parent_path().string();
}

} // namespace

int main(int argc, char** argv)
{
    // The compiler's own lines are what this program shows its user.
    SetCompilerMessagesOnStandardOutput(true);
    COMMAND_LINE line;
    if (!ReadCommandLine(argc, argv, line))
    {
        PrintUsage();
        return 2;
    }
    FILEREADER_FOLDER tileSource;
    if (!line.m_TileList.empty())
    {
        std::vector<int32_t> malformed;
        const auto items = ReadTileList(line.m_TileList.c_str(), &malformed);
        if (!items)
        {
            std::fprintf(stderr, "compile-scene: cannot read the tile list \"%s\"\n", line.m_TileList.c_str());
            return 1;
        }
        // A line that places no tile would leave a hole in the world.
        for (int32_t number : malformed)
            std::fprintf(stderr, "compile-scene: line %d of the tile list \"%s\" is not \"name x z quarter-turns\"\n",
                         int(number), line.m_TileList.c_str());
        if (!malformed.empty())
            return 1;
        if (items->empty())
        {
            std::fprintf(stderr, "compile-scene: the tile list \"%s\" names no tile\n", line.m_TileList.c_str());
            return 1;
        }
        line.m_Settings.m_TileList = *items;
        if (!tileSource.SetSource(FolderOf(line.m_TileList).c_str()))
        {
            std::fprintf(stderr, "compile-scene: cannot open the folder of \"%s\"\n", line.m_TileList.c_str());
            return 1;
        }
    }
    // The folders named for the outputs are made when missing.
    for (const std::string& folder : {line.m_Settings.m_OutputFolder, line.m_Settings.m_LightmapFolder})
    {
        std::error_code error;
        if (!folder.empty())
            std::filesystem::create_directories(folder, error);
        if (error)
        {
            std::fprintf(stderr, "compile-scene: cannot make the folder \"%s\": %s\n", folder.c_str(),
                         error.message().c_str());
            return 1;
        }
    }
    SCENE_COMPILE_CHECK check;
    if (line.m_LeakTest)
        check = CheckSceneForLeaks;
    // The compile turns the name to upper case: messages use the user's.
    const std::string scene = line.m_Settings.m_InputScene;
    const bool compiled = CompileAseScene(line.m_Settings, &tileSource, nullptr, nullptr, check);
    std::fflush(stdout);
    if (!compiled)
    {
        std::fprintf(stderr, "compile-scene: the compile of \"%s\" failed\n", scene.c_str());
        return 1;
    }
    return 0;
}
