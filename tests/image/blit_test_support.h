/*
 * Runs each derived test between starting and releasing the global graphics library, and gives it
 * helpers for surfaces of known content. SetUp fixes the display size before Initialise, and
 * TearDown releases the library and resets the settings. Make hands out a zeroed surface; Put and
 * Get then each lock it, copy raw bytes at one pixel's address and unlock it again. The helpers
 * are public and static, so free functions outside the fixture can call them too.
 */
#pragma once
// A display in memory and small surfaces with pixels set and read byte by
// byte, for the blit and drawing tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "image/graphics_library.h"
#include "image/surface.h"
#include "platform/ddraw/ddraw.h"

// State words of the five formats.
constexpr uint32_t FORMAT_8 = 0x01, FORMAT_555 = 0x02, FORMAT_565 = 0x12, FORMAT_24 = 0x03, FORMAT_32 = 0x04;

class BLIT_DISPLAY_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DirectDrawResetSettings();
        DirectDrawSetDisplaySize(64, 48);
        // A fatal failure here makes googletest skip the test body, though TearDown still runs.
        ASSERT_EQ(g_GraphicsLibrary.Initialise(nullptr, 1), 1);
    }
    void TearDown() override
    {
        g_GraphicsLibrary.Release(0);
        DirectDrawResetSettings();
    }

public:
    static std::unique_ptr<SURFACE> Make(uint32_t format, int32_t width, int32_t height)
    {
        auto surface = std::make_unique<SURFACE>();
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(surface->Create(format, width, height), 1) << "format " << format;
        Clear(*surface, 0);
        return surface;
    }

    // Every byte of every row, padding included.
    static void Clear(SURFACE& surface, uint8_t value)
    {
        if (!surface.Lock())
            return;
        std::memset(surface.m_Pixels, value, size_t(surface.m_Pitch) * size_t(surface.m_Height));
        surface.Unlock();
    }

    static void Put(SURFACE& surface, int32_t x, int32_t y, const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(surface.Lock(), 1);
        // The vector's length alone sets how many bytes are written, so it has to match the
        // format: four bytes put at a 24-bit pixel would spill into the next one.
        std::memcpy(surface.m_Pixels + y * surface.m_Pitch + x * surface.m_BytesPerPixel, bytes.data(),
                    bytes.size());
        surface.Unlock();
    }

    static std::vector<uint8_t> Get(SURFACE& surface, int32_t x, int32_t y)
    {
        std::vector<uint8_t> bytes(size_t(surface.m_BytesPerPixel));
        if (surface.Lock())
        {
            std::memcpy(bytes.data(), surface.m_Pixels + y * surface.m_Pitch + x * surface.m_BytesPerPixel,
                        bytes.size());
            surface.Unlock();
        }
        return bytes;
    }

    static void Put16(SURFACE& surface, int32_t x, int32_t y, uint16_t word)
    {
        // Low byte first: 0xF81F is stored as 0x1F, 0xF8.
        Put(surface, x, y, {uint8_t(word), uint8_t(word >> 8)});
    }
    static uint16_t Get16(SURFACE& surface, int32_t x, int32_t y)
    {
        const std::vector<uint8_t> bytes = Get(surface, x, y);
        return uint16_t(bytes[0] | bytes[1] << 8);
    }

    // Entries i = (0, 0, i), with the given exceptions.
    static void SetBluePalette(SURFACE& surface, const std::vector<std::pair<int, PALETTEENTRY>>& exceptions = {})
    {
        PALETTEENTRY entries[256];
        for (int i = 0; i < 256; ++i)
            entries[i] = PALETTEENTRY{0, 0, uint8_t(i), 0};
        for (const auto& [index, entry] : exceptions)
            entries[index] = entry;
        ASSERT_EQ(surface.SetPalette(0, 256, entries), 1);
    }
};
