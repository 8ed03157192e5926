#pragma once
// A display object started on a memory primary of a chosen format, for the
// surface tests; released (and the layer's settings reset) after each test.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "image/graphics_library.h"
#include "image/pixel_format.h"
#include "platform/ddraw/ddraw.h"

// The four display formats the file tests load pictures onto.
inline constexpr DDRAW_DISPLAY_FORMAT DISPLAYS[] = {DDRAW_DISPLAY_FORMAT::R5G5B5, DDRAW_DISPLAY_FORMAT::R5G6B5,
                                                    DDRAW_DISPLAY_FORMAT::R8G8B8, DDRAW_DISPLAY_FORMAT::X8R8G8B8};

// The depth code a surface takes on each display format.
inline int DepthOfDisplay(DDRAW_DISPLAY_FORMAT format)
{
    switch (format)
    {
    case DDRAW_DISPLAY_FORMAT::R5G5B5: return DEPTH_555;
    case DDRAW_DISPLAY_FORMAT::R5G6B5: return DEPTH_565;
    case DDRAW_DISPLAY_FORMAT::R8G8B8: return DEPTH_24;
    default: return DEPTH_32;
    }
}

// Bytes written as a list of small numbers, for hand-built file bodies.
inline std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int value : values)
        out += char(value);
    return out;
}

class DISPLAY_TEST : public ::testing::Test
{
protected:
    static constexpr int DISPLAY_WIDTH = 64;
    static constexpr int DISPLAY_HEIGHT = 48;

    void StartDisplay(DDRAW_DISPLAY_FORMAT format)
    {
        g_GraphicsLibrary.Release(1);
        DirectDrawResetSettings();
        DirectDrawSetDisplaySize(DISPLAY_WIDTH, DISPLAY_HEIGHT);
        DirectDrawSetDisplayFormat(format);
        ASSERT_EQ(g_GraphicsLibrary.Initialise(nullptr, 1), 1);
    }
    void SetUp() override { StartDisplay(DDRAW_DISPLAY_FORMAT::X8R8G8B8); }
    void TearDown() override
    {
        g_GraphicsLibrary.Release(1);
        DirectDrawResetSettings();
    }

    // The bytes of one row of a locked surface, width x bytes per pixel.
    static std::vector<uint8_t> Row(SURFACE& surface, int y)
    {
        const uint8_t* row = surface.m_Pixels + static_cast<ptrdiff_t>(y) * surface.m_Pitch;
        return std::vector<uint8_t>(row, row + static_cast<size_t>(surface.m_Width) * surface.m_BytesPerPixel);
    }
};
