#pragma once
// The page the hypertext benchmarks work on: an 800 x 600 surface of the
// benchmark display with a view over it, and the prose they fill it with.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bench/bench_display.h"
#include "hypertext/hypertext_view.h"
#include "image/surface.h"

inline constexpr int32_t PAGE_WIDTH = 800;
inline constexpr int32_t PAGE_HEIGHT = 600;

inline constexpr const char* WORDS[] = {"the",  "view", "wraps", "every", "line", "of",   "words",
                                        "blank", "that", "fits",  "and",   "a",    "caret", "moves",
                                        "over", "runs", "with",  "one",   "font", "paragraph"};
inline constexpr int WORD_COUNT = 20;

// Prose with a paragraph every `paragraph` words, cut to `bytes`.
inline std::string Prose(size_t bytes, int paragraph)
{
    std::string text;
    text.reserve(bytes + 16);
    for (int n = 0; text.size() < bytes; ++n)
    {
        text += WORDS[n % WORD_COUNT];
        text += (n + 1) % paragraph == 0 ? '\n' : ' ';
    }
    text.resize(bytes);
    return text;
}

// A view over its own 800 x 600 page with a 10-point insertion font.
struct PAGE_VIEW
{
    HYPERTEXT_REF<HYPERTEXT_FONT> m_Font;
    HYPERTEXT_REF<HYPERTEXT_VIEW> m_View;
    SURFACE m_Surface;

    bool Create()
    {
        if (!BenchDisplay() || m_Surface.Create(SURFACE_CONVERT_TO_DISPLAY, PAGE_WIDTH, PAGE_HEIGHT) != 1)
            return false;
        m_Font = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT);
        m_Font->m_FaceName = "Arial";
        m_Font->m_Size = 10;
        m_View = HYPERTEXT_REF<HYPERTEXT_VIEW>::Adopting(new HYPERTEXT_VIEW);
        m_View->SetInsertionFont(m_Font.Get());
        m_View->SetRenderSurface(&m_Surface, true);
        return true;
    }
    ~PAGE_VIEW()
    {
        if (m_View)
            m_View->SetRenderSurface(nullptr, false);
    }
};
