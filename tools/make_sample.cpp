// make-sample OUT: writes the bundled sample data under OUT/data with the
// system's own writers. Each writer below adds its files to the same tree.
// The interface archive goes to OUT/interface.dat, where the player looks for
// it when OUT is its own folder (or the folder it is started in), and the
// start page's text to OUT/readme.rtf beside it.
// make-sample --interface OUT: writes only those two; the build puts them
// beside the player so that it runs any game from any folder.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "scene/sample_objects.h"
#include "tools/sample_dataset.h"
#include "tools/sample_game.h"
#include "tools/sample_interface.h"
#include "tools/sample_readme.h"
#include "tools/sample_tiles.h"

namespace
{

// The stock collision objects, in the folder of the interface's files.
bool WriteInterfaceObjects(const std::filesystem::path& data)
{
    const std::filesystem::path folder = data / "interface";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
    {
        std::fprintf(stderr, "make-sample: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return false;
    }
    if (!WriteStockObjects(folder.string().c_str()))
    {
        std::fprintf(stderr, "make-sample: cannot write the stock objects into %s\n", folder.c_str());
        return false;
    }
    return true;
}

// The interface file with its pictures and cursors, packed, and the text
// the start page shows beside it, in `folder`.
bool WriteInterfaceFiles(const char* folder)
{
    bool good = true;
    const std::string ascPath = std::string(VARNEL_SOURCE_DIR) + "/data/interface/default.asc";
    const std::filesystem::path archive = std::filesystem::path(folder) / "interface.dat";
    if (!WriteSampleInterface(archive.string().c_str(), ascPath.c_str()))
    {
        std::fprintf(stderr, "make-sample: cannot write the interface archive %s\n", archive.c_str());
        good = false;
    }
    if (!WriteSampleReadme(folder))
    {
        std::fprintf(stderr, "make-sample: cannot write %s into %s\n", SAMPLE_README_NAME, folder);
        good = false;
    }
    return good;
}

} // namespace

int main(int argc, char** argv)
{
    const bool interfaceOnly = argc == 3 && std::strcmp(argv[1], "--interface") == 0;
    if (argc != 2 && !interfaceOnly)
    {
        std::fprintf(stderr, "usage: make-sample OUTPUT-FOLDER\n       make-sample --interface OUTPUT-FOLDER\n");
        return 2;
    }
    // The interface pictures need a graphics device: without a display the
    // graphics layer makes its hidden one offscreen.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (interfaceOnly)
    {
        std::error_code error;
        std::filesystem::create_directories(argv[2], error);
        return WriteInterfaceFiles(argv[2]) ? 0 : 1;
    }
    const std::filesystem::path data = std::filesystem::path(argv[1]) / "data";
    bool good = true;
    good = WriteInterfaceObjects(data) && good;
    // One palette entry of each kind, with the kind defaults.
    if (!WriteSampleDataset(data.string().c_str()))
    {
        std::fprintf(stderr, "make-sample: cannot write the sample dataset into %s\n", data.c_str());
        good = false;
    }
    // The location tiles and the world built from them.
    if (!WriteSampleTiles(data.string().c_str()))
    {
        std::fprintf(stderr, "make-sample: cannot write the sample tiles into %s\n", data.c_str());
        good = false;
    }
    // The sample game itself, beside the kind folders it uses.
    if (!WriteSampleGame(data.string().c_str()))
    {
        std::fprintf(stderr, "make-sample: cannot write the sample game into %s\n", data.c_str());
        good = false;
    }
    // The same game exported with its dataset, as the player opens games.
    const std::filesystem::path package = std::filesystem::path(argv[1]) / "SamplePackage.playvarnel";
    if (!WriteSamplePackage(data.string().c_str(), package.string().c_str()))
    {
        std::fprintf(stderr, "make-sample: cannot write the sample package %s\n", package.c_str());
        good = false;
    }
    // The tiles' world as one file beside the tiles, for the tools and tests
    // that load the built world directly (the game builds its own).
    {
        std::error_code error;
        std::filesystem::copy_file(data / "Sample.wld", data / "Tiles" / "Sample.wld",
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error)
        {
            std::fprintf(stderr, "make-sample: cannot copy the sample world: %s\n", error.message().c_str());
            good = false;
        }
    }
    good = WriteInterfaceFiles(argv[1]) && good;
    return good ? 0 : 1;
}
