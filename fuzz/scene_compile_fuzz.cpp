// Feeds a small modelled scene, its ".ASE" text and its ".BSE" brushes, to a
// whole scene compile with lighting. The input is a little-endian 32-bit
// length, that many bytes of scene text, and the brushes after it. Whatever
// the scene, the compile must end; when it succeeds, the world it wrote must
// load.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/diagnostics.h"
#include "scene/mesh_copy_stream.h"
#include "world/world.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/scene_compiler.h"
#include "worldcompiler/scene_lists.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The compile's outputs go to a folder of this process, removed at exit.
struct OUTPUT_FOLDER
{
    OUTPUT_FOLDER() : m_Path(std::filesystem::temp_directory_path() / ("scene_compile_fuzz_" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(m_Path);
        SetLogMessageHook([](const char*) {});
    }
    ~OUTPUT_FOLDER()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Path, ignored);
    }
    std::filesystem::path m_Path;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static OUTPUT_FOLDER output;
    if (size < 4)
        return 0;
    uint32_t textSize = 0;
    std::memcpy(&textSize, data, 4);
    const size_t text = std::min<size_t>(textSize, size - 4);
    MESH_COPY_STREAM source("fuzz");
    source.AddFile("scene.ase", data + 4, text);
    source.AddFile("scene.bse", data + 4 + text, size - 4 - text);

    std::error_code ignored;
    std::filesystem::remove(output.m_Path / "SCENE.wld", ignored);
    SCENE_COMPILE_SETTINGS settings;
    settings.m_InputScene = "scene.ase";
    settings.m_OutputFolder = output.m_Path.string();
    settings.m_LightmapFolder = output.m_Path.string();
    settings.m_TexelSize = 0.5f;
    settings.m_MaxLightmapSize = 64;
    settings.m_CastShadows = 1;
    settings.m_SkipImportedExtras = 1;
    settings.m_Verbose = 0;
    const bool compiled = CompileAseScene(settings, nullptr, &source, &source);
    ClearSceneLists();
    if (!compiled)
    {
        Check(!std::filesystem::exists(output.m_Path / "SCENE.wld"));
        return 0;
    }
    std::ifstream stream(output.m_Path / "SCENE.wld", std::ios::binary);
    const std::vector<char> world((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    Check(!world.empty());
    MESH_COPY_STREAM worldSource("world");
    worldSource.AddFile("SCENE.wld", world.data(), world.size());
    Check(worldSource.OpenFile("SCENE.wld") != 0);
    Check(LoadNewWorld(nullptr,
                       WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_RENDERING | WORLD_LOAD_NO_SOUNDS |
                           WORLD_LOAD_ALREADY_OPEN,
                       &worldSource, nullptr) != nullptr);
    return 0;
}
