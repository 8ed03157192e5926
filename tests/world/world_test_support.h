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
#include "tests/core/log_capture.h"
#include "tests/support/world_file_writer.h"
#include "world/world.h"
#include "tests/support/bytes_reader.h"

// Loads bytes from memory with the flags; null on failure.
inline std::unique_ptr<WORLD> LoadTestWorld(const std::vector<uint8_t>& bytes,
                                            uint32_t flags = WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_RENDERING |
                                                             WORLD_LOAD_NO_SOUNDS | WORLD_LOAD_ALREADY_OPEN,
                                            FILEREADER* textures = nullptr)
{
    BYTES_READER reader(bytes);
    return LoadNewWorld(nullptr, flags, &reader, textures);
}

// Bytes made in memory as the text a test folder writes to a file.
inline std::string AsText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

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
