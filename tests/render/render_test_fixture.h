/*
 * Gives a test a freshly created global renderer with a 320 by 240 device that has no window, and
 * skips the test when no device can be made. Tests draw through the renderer, copy the back buffer
 * into a vector of pixels, and count the pixels of a rectangle that are close to an expected
 * colour.
 */
#pragma once
// A renderer on a headless device for the render tests, and pixel read-back.
#include "core/file_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/graphics/d3dx_surface_io.h"
#include "render/renderer.h"
#include "tests/support/back_buffer.h"

class RENDERER_TEST : public ::testing::Test
{
protected:
    static constexpr int WIDTH = 320;
    static constexpr int HEIGHT = 240;

    void SetUp() override
    {
        // Start from no renderer, as tests outside this fixture also use the global one.
        DestroyGlobalRenderer();
        m_Renderer = CreateGlobalRenderer();
        m_Created = m_Renderer->CreateDevice(nullptr, WIDTH, HEIGHT, 0x605);
        if (!m_Created)
            GTEST_SKIP() << "no graphics device";
    }

    void TearDown() override { DestroyGlobalRenderer(); }

    IDirect3DDevice9* Device() const { return m_Renderer->GetDevice(); }

    // The back buffer as ARGB words.
    std::vector<uint32_t> ReadBackBuffer()
    {
        return ReadBackBufferPixels(Device());
    }

    // How many pixels of a rectangle lie within `tolerance` of an RGB colour.
    static int CountNear(const std::vector<uint32_t>& pixels, int left, int top, int right, int bottom,
                         uint32_t rgb, int tolerance = 8)
    {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
            {
                // Rows are WIDTH pixels long and nothing is clipped, so the rectangle must lie
                // inside the image; right and bottom are exclusive.
                const uint32_t p = pixels[size_t(y) * WIDTH + size_t(x)];
                bool near = true;
                // Alpha, the top byte, is not compared.
                for (int shift : {16, 8, 0})
                {
                    const int a = int((p >> shift) & 0xFF), b = int((rgb >> shift) & 0xFF);
                    near = near && std::abs(a - b) <= tolerance;
                }
                count += near ? 1 : 0;
            }
        return count;
    }

    static int Area(int left, int top, int right, int bottom) { return (right - left) * (bottom - top); }

    RENDERER* m_Renderer = nullptr;
    bool m_Created = false;
};
