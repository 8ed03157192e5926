// ".ani" files: any bytes must parse without overrunning, and must load
// through the texture cache without recursing, crashing or leaving texture
// references behind. The input is written as "input.ani" into a scratch
// folder that also holds a frame picture ("frame.png"), a second animation
// ("other.ani") that names the input, and a chain of distinct animations
// ("chain0.ani" to "chain3999.ani") each naming a frame and the next, so
// inputs can reach real frames, themselves, cycles and deep nesting.
#include "core/folder_source.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

#include "platform/graphics/d3dx_texture.h"
#include "render/animated_texture.h"
#include "render/renderer.h"

namespace
{
// A renderer on a headless device and the scratch folder, made once and
// removed at exit. Without a device only the parsing runs.
class LOAD_SETUP
{
public:
    LOAD_SETUP()
    {
        std::error_code error;
        m_Folder = std::filesystem::temp_directory_path(error) / ("animated_texture_fuzz_" + std::to_string(getpid()));
        if (error || !std::filesystem::create_directories(m_Folder, error))
            return;
        std::ofstream(m_Folder / "other.ani", std::ios::binary) << "input.ani 0.5\r\nframe.png\r\n";
        for (int i = 0; i < 4000; ++i)
            std::ofstream(m_Folder / ("chain" + std::to_string(i) + ".ani"), std::ios::binary)
                << "frame.png\r\nchain" << i + 1 << ".ani\r\n";
        m_Renderer = CreateGlobalRenderer();
        if (!m_Renderer->CreateDevice(nullptr, 64, 64, 0x605))
            return;
        TEXTURE picture;
        if (!picture.Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, 0, 4, 4, 0) ||
            FAILED(D3DXSaveTextureToFileA((m_Folder / "frame.png").string().c_str(), D3DXIFF_PNG,
                                          picture.GetBaseTexture(), nullptr)))
            return;
        m_Reader = std::make_unique<FILEREADER_FOLDER>();
        if (!m_Reader->SetSource(m_Folder.string().c_str()))
            m_Reader.reset();
    }

    ~LOAD_SETUP()
    {
        m_Reader.reset();
        if (m_Renderer)
            DestroyGlobalRenderer();
        std::error_code error;
        std::filesystem::remove_all(m_Folder, error);
    }

    bool Ready() const { return m_Reader != nullptr; }

    void Load(const uint8_t* data, size_t size)
    {
        std::ofstream(m_Folder / "input.ani", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), std::streamsize(size));
        const size_t listed = m_Renderer->GetTextureList().size();
        TEXTURE* texture = m_Renderer->LoadTexture("input.ani", m_Reader.get());
        if (!texture)
            std::abort(); // callers never receive null
        for (int frame = 0; frame < 3; ++frame)
            if (m_Renderer->BeginScene(0.4f))
                m_Renderer->EndScene();
        m_Renderer->ReleaseTexture(texture);
        // The animation's release gives back every frame it took.
        if (m_Renderer->GetTextureList().size() != listed)
            std::abort();
    }

private:
    std::filesystem::path m_Folder;
    RENDERER* m_Renderer = nullptr;
    std::unique_ptr<FILEREADER_FOLDER> m_Reader;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto frames = ParseAnimationFrames(reinterpret_cast<const char*>(data), size);
    for (const ANIMATION_FRAME_LINE& frame : frames)
        if (frame.m_Name.empty() || frame.m_Name.size() > ANIMATION_LINE_LIMIT)
            std::abort();

    static LOAD_SETUP setup;
    if (setup.Ready())
        setup.Load(data, size);
    return 0;
}
