#pragma once
// Readers and a headless renderer for the world tests.
#include "core/file_reader_buffered.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "render/renderer.h"
#include "tests/support/world_file_writer.h"
#include "world/world.h"

// Serves bytes as the reader's open file (a world read from memory).
class BYTES_READER : public FILEREADER_BUFFERED
{
public:
    explicit BYTES_READER(const std::vector<uint8_t>& bytes)
    {
        char* block = static_cast<char*>(std::malloc(bytes.size() + 1));
        if (!bytes.empty())
            std::memcpy(block, bytes.data(), bytes.size());
        block[bytes.size()] = 0;
        SetBuffer(block, int64_t(bytes.size()));
    }
    int GetType() const override { return FILEREADER_KIND_FOLDER; }
    intptr_t Open(const char*, int, uint32_t) override { return 0; }
    int BuildFileList() override { return 0; }
    FILEREADER* Clone() override { return nullptr; }
};

// Loads bytes from memory with the flags; null on failure.
inline std::unique_ptr<WORLD> LoadTestWorld(const std::vector<uint8_t>& bytes,
                                            uint32_t flags = WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_RENDERING |
                                                             WORLD_LOAD_NO_SOUNDS | WORLD_LOAD_ALREADY_OPEN,
                                            FILEREADER* textures = nullptr)
{
    BYTES_READER reader(bytes);
    return LoadNewWorld(nullptr, flags, &reader, textures);
}

// Collects the diagnostic trace while alive.
class LOG_CAPTURE
{
public:
    LOG_CAPTURE()
    {
        SetLogMessageHook([this](const char* text) { m_Text += text; });
    }
    ~LOG_CAPTURE() { SetLogMessageHook({}); }
    std::string m_Text;
};

// A renderer on a headless device; tests skip without one.
class WORLD_RENDER_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DestroyGlobalRenderer();
        m_Renderer = CreateGlobalRenderer();
        if (!m_Renderer->CreateDevice(nullptr, 320, 240, 0x605))
            GTEST_SKIP() << "no graphics device";
    }
    void TearDown() override
    {
        SetWorldNormalMapping(false);
        DestroyGlobalRenderer();
    }
    RENDERER* m_Renderer = nullptr;
};
