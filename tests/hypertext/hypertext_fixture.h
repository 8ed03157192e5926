#pragma once
// A hypertext view over a memory surface of a display started on a memory
// primary, with a fixed-width face (Courier New, which the font layer finds
// as Liberation Mono) at 96 dpi, so every character is one cell of the same
// width and geometry can be checked exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "hypertext/hypertext_table.h"
#include "hypertext/hypertext_view.h"
#include "image/graphics_library.h"
#include "image/surface.h"
#include "platform/ddraw/ddraw.h"
#include "platform/window/virtual_keys.h"

class HYPERTEXT_TEST : public ::testing::Test
{
protected:
    static constexpr int32_t PAGE_WIDTH = 300;
    static constexpr int32_t PAGE_HEIGHT = 200;

    void SetUp() override
    {
        g_GraphicsLibrary.Release(1);
        DirectDrawResetSettings();
        DirectDrawSetDisplaySize(64, 48);
        DirectDrawSetDisplayFormat(DDRAW_DISPLAY_FORMAT::X8R8G8B8);
        ASSERT_EQ(g_GraphicsLibrary.Initialise(nullptr, 1), 1);
        m_Font = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT);
        m_Font->m_FaceName = "Courier New";
        m_Font->m_Size = 10;
        m_View = HYPERTEXT_REF<HYPERTEXT_VIEW>::Adopting(new HYPERTEXT_VIEW);
        m_View->SetInsertionFont(m_Font.Get());
        MakePage(PAGE_WIDTH, PAGE_HEIGHT);
        // One character cell of the face, and its line height.
        W = m_View->MeasureText("a", *m_Font);
        ASSERT_GT(W, 2);
        ASSERT_EQ(m_View->MeasureText("abcdefghij", *m_Font), 10 * W);
        ASCENT = m_View->GetFontAscent(*m_Font);
        DESCENT = m_View->GetFontDescent(*m_Font);
        H = ASCENT + DESCENT;
        ASSERT_GT(H, 0);
    }
    void TearDown() override
    {
        m_View.Reset();
        m_Surface.reset();
        m_Font.Reset();
        ReleaseKeysHeldForTests();
        SetHypertextDrawingScale(1.0f);
        g_GraphicsLibrary.Release(1);
        DirectDrawResetSettings();
    }

    // A new page of the size for the view (the old surface goes).
    void MakePage(int32_t width, int32_t height)
    {
        m_View->SetRenderSurface(nullptr, false);
        m_Surface = std::make_unique<SURFACE>();
        ASSERT_EQ(m_Surface->Create(SURFACE_CONVERT_TO_DISPLAY, width, height), 1);
        m_View->SetRenderSurface(m_Surface.get(), true);
    }

    // Plain text in the insertion format: blanks and line feeds become breaks.
    void Show(const char* text) { m_View->SetText(text, HT_FORMAT_PLAIN, true); }

    // A pixel of the page (0x00RRGGBB), read under a lock.
    uint32_t Pixel(int32_t x, int32_t y)
    {
        if (m_Surface->Lock() != 1)
            return 0xFFFFFFFFu;
        const uint8_t* row = m_Surface->m_Pixels + static_cast<ptrdiff_t>(y) * m_Surface->m_Pitch;
        uint32_t value = 0;
        std::memcpy(&value, row + static_cast<ptrdiff_t>(x) * m_Surface->m_BytesPerPixel, 4);
        m_Surface->Unlock();
        return value & 0xFFFFFFu;
    }

    HYPERTEXT_REF<HYPERTEXT_FONT> m_Font;
    HYPERTEXT_REF<HYPERTEXT_VIEW> m_View;
    std::unique_ptr<SURFACE> m_Surface;
    int32_t W = 0;      // one character
    int32_t ASCENT = 0;
    int32_t DESCENT = 0;
    int32_t H = 0;      // one line
};
