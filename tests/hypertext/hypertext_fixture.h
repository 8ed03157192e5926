#pragma once
// A hypertext view over a memory surface of a display started on a memory
// primary, with a fixed-width face (Courier New, which the font layer finds
// as Liberation Mono) at 96 dpi, so every character is one cell of the same
// width and geometry can be checked exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hypertext/hypertext_table.h"
#include "hypertext/hypertext_view.h"
#include "image/graphics_library.h"
#include "image/surface.h"
#include "platform/ddraw/ddraw.h"
#include "platform/window/virtual_keys.h"
#include "tests/support/memory_display.h"

// A document's own list as text: runs as their text, "_" a blank, "/" a
// paragraph end, "T" a table, "P" a picture, "|" between elements.
inline std::string DescribeDocument(const HYPERTEXT_DOCUMENT& document)
{
    std::string out;
    for (const auto& element : document.m_Elements)
    {
        if (!out.empty())
            out += '|';
        switch (element->GetType())
        {
        case HT_TEXT_RUN: out += static_cast<const HYPERTEXT_TEXT_RUN&>(*element).m_Text; break;
        case HT_BREAK:
            out += static_cast<const HYPERTEXT_BREAK&>(*element).GetKind() == HT_BREAK_BLANK ? "_" : "/";
            break;
        case HT_TABLE: out += 'T'; break;
        case HT_PICTURE: out += 'P'; break;
        default: out += '?'; break;
        }
    }
    return out;
}

// Two 0xRRGGBB colours whose channels agree within the loss of a 5-6-5 surface.
inline bool NearColour(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift <= 16; shift += 8)
    {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8)
            return false;
    }
    return true;
}

class HYPERTEXT_TEST : public ::testing::Test
{
protected:
    static constexpr int32_t PAGE_WIDTH = 300;
    static constexpr int32_t PAGE_HEIGHT = 200;

    void SetUp() override
    {
        ASSERT_TRUE(StartMemoryDisplay());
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
        StopMemoryDisplay();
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

    // For documents built by hand: the view emptied of its elements and
    // lines; the elements numbered and placed from the root; then laid out.
    void ClearView()
    {
        m_View->ClearLines(true);
        m_View->m_Elements.clear();
    }
    void Number()
    {
        m_View->RenumberFromRoot();
        m_View->AssignPositionsFrom(0);
    }
    void Layout()
    {
        Number();
        m_View->ClearLines(true);
        m_View->LayoutLines();
    }

    // Elements made by hand, sized as the fixed-width face measures them: a
    // word W a character, a break one character wide; in the insertion font
    // unless another is given.
    std::unique_ptr<HYPERTEXT_TEXT_RUN> Run(const char* text, HYPERTEXT_FONT* font = nullptr)
    {
        auto run = std::make_unique<HYPERTEXT_TEXT_RUN>();
        run->m_Text = text;
        run->SetFont(font ? font : m_Font.Get());
        run->m_Width = W * static_cast<int32_t>(run->m_Text.size());
        run->m_Ascent = ASCENT;
        run->m_Descent = DESCENT;
        return run;
    }
    std::unique_ptr<HYPERTEXT_BREAK> Break(int32_t kind, HYPERTEXT_FONT* font = nullptr)
    {
        auto element = std::make_unique<HYPERTEXT_BREAK>();
        element->SetKind(kind);
        element->SetFont(font ? font : m_Font.Get());
        element->SetWidth(W);
        element->SetAscent(ASCENT);
        element->SetDescent(DESCENT);
        return element;
    }
    // A list of elements in one expression (a list cannot be brace-built from
    // owners, which do not copy).
    template <class... E> static HYPERTEXT_ELEMENT_LIST ElementList(E&&... elements)
    {
        HYPERTEXT_ELEMENT_LIST list;
        (list.push_back(std::forward<E>(elements)), ...);
        return list;
    }

    // A list as words: runs as their text, a blank "_", any other break "|",
    // every other element "?".
    static std::vector<std::string> DescribeElements(const HYPERTEXT_ELEMENT_LIST& elements)
    {
        std::vector<std::string> out;
        for (const auto& element : elements)
        {
            if (element->GetType() == HT_TEXT_RUN)
                out.push_back(static_cast<const HYPERTEXT_TEXT_RUN&>(*element).m_Text);
            else if (element->GetType() == HT_BREAK)
                out.push_back(static_cast<const HYPERTEXT_BREAK&>(*element).GetKind() == HT_BREAK_BLANK ? "_" : "|");
            else
                out.push_back("?");
        }
        return out;
    }

    // One point of the view's hit test: whether it hits, and where. An exact
    // hit names the element at the position; a nearest one an element the
    // caret may stand in or just after.
    struct HIT_CASE
    {
        int32_t x, y;
        bool nearest;
        bool hit;
        int32_t position;
        HYPERTEXT_DOCUMENT* document;
    };
    void ExpectHit(const HIT_CASE& c)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << (c.nearest ? " nearest" : " exact"));
        int32_t position = -7;
        HYPERTEXT_ELEMENT* element = nullptr;
        HYPERTEXT_DOCUMENT* document = nullptr;
        EXPECT_EQ(m_View->HitTest(c.x, c.y, &position, &element, &document, c.nearest), c.hit);
        if (!c.hit)
            return;
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(document, c.document);
        if (!c.nearest)
        {
            EXPECT_EQ(element, m_View->FindElementAt(c.position));
            return;
        }
        ASSERT_NE(element, nullptr);
        EXPECT_LE(element->GetPosition(), c.position);
        EXPECT_LE(c.position, element->GetPosition() + element->GetLength());
    }
    // An exact miss answered by the document's link: position -1, the link
    // as the element.
    void ExpectLinkMiss(int32_t x, int32_t y, const char* target, HYPERTEXT_DOCUMENT* document)
    {
        int32_t position = 0;
        HYPERTEXT_ELEMENT* element = nullptr;
        HYPERTEXT_DOCUMENT* found = nullptr;
        ASSERT_TRUE(m_View->HitTest(x, y, &position, &element, &found, false));
        EXPECT_EQ(position, -1);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->GetLinkTarget(), target);
        EXPECT_EQ(found, document);
    }

    HYPERTEXT_REF<HYPERTEXT_FONT> m_Font;
    HYPERTEXT_REF<HYPERTEXT_VIEW> m_View;
    std::unique_ptr<SURFACE> m_Surface;
    int32_t W = 0;      // one character
    int32_t ASCENT = 0;
    int32_t DESCENT = 0;
    int32_t H = 0;      // one line
};
