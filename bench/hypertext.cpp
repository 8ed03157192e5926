// Hypertext views on an 800 x 600 page: 100 KB of plain text set, laid out
// and drawn (goal: under 50 ms); one character typed in the middle of that
// document, laid out and drawn again (under 5 ms); and one page drawn against
// the same visible text drawn by DrawTextA in one call on the same surface
// (within 2x of it).
#include <benchmark/benchmark.h>

#include "bench/bench_compare.h"
#include "bench/hypertext_page.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "hypertext/hypertext_view.h"
#include "image/surface.h"
#include "platform/gdi/gdi.h"

namespace
{
void BM_SetText100KB(benchmark::State& state)
{
    PAGE_VIEW page;
    if (!page.Create())
    {
        state.SkipWithError("no display");
        return;
    }
    const std::string text = Prose(100 * 1024, 60);
    for (auto _ : state)
    {
        page.m_View->SetText(text.c_str(), HT_FORMAT_PLAIN, true);
        benchmark::DoNotOptimize(page.m_View->m_Lines.size());
    }
    state.counters["lines"] = double(page.m_View->m_Lines.size());
    state.counters["elements"] = double(page.m_View->GetElementCount());
    state.counters["goal_ms"] = 50;
}
BENCHMARK(BM_SetText100KB)->Unit(benchmark::kMillisecond);

// A keystroke as the box passes it on: the character inserted at the caret in
// the middle of the document, the whole document laid out, the page drawn.
void BM_TypeCharacterMid100KB(benchmark::State& state)
{
    PAGE_VIEW page;
    if (!page.Create())
    {
        state.SkipWithError("no display");
        return;
    }
    page.m_View->SetText(Prose(100 * 1024, 60).c_str(), HT_FORMAT_PLAIN, true);
    page.m_View->SetCaret(page.m_View->GetLength() / 2);
    page.m_View->EnsureCaretVisible();
    int typed = 0;
    for (auto _ : state)
    {
        // Words of seven letters, so no run grows without end.
        page.m_View->OnControlKey(++typed % 8 == 0 ? ' ' : 'x');
        benchmark::DoNotOptimize(page.m_View->GetCaret());
    }
    state.counters["goal_ms"] = 5;
}
BENCHMARK(BM_TypeCharacterMid100KB)->Unit(benchmark::kMillisecond);

// The text of the lines on the page, as DrawTextA takes it: blanks as
// blanks, paragraph ends as line feeds.
std::string VisibleText(HYPERTEXT_VIEW& view)
{
    std::string text;
    int32_t top = 0;
    const int32_t first = std::max(view.GetFirstVisibleLine(top), 0);
    const int32_t count = view.GetVisibleLineCount() + 1;
    for (int32_t index = first; index < first + count && index < int32_t(view.m_Lines.size()); ++index)
    {
        for (const HYPERTEXT_ELEMENT* element : view.m_Lines[size_t(index)]->m_Elements)
        {
            if (element->GetType() == HT_TEXT_RUN)
                text += static_cast<const HYPERTEXT_TEXT_RUN*>(element)->m_Text;
            else if (element->GetType() == HT_BREAK)
                text += static_cast<const HYPERTEXT_BREAK*>(element)->GetKind() == HT_BREAK_PARAGRAPH ? '\n' : ' ';
        }
    }
    return text;
}

void BM_PageAgainstDrawText(benchmark::State& state)
{
    PAGE_VIEW page;
    if (!page.Create())
    {
        state.SkipWithError("no display");
        return;
    }
    page.m_View->SetText(Prose(100 * 1024, 60).c_str(), HT_FORMAT_PLAIN, true);
    page.m_View->SetScrollPosition(int32_t(page.m_View->m_Lines.size() / 2));
    const std::string visible = VisibleText(*page.m_View);
    HFONT font = page.m_View->CreateGdiFont(*page.m_Font);
    if (!font)
    {
        state.SkipWithError("no font");
        return;
    }
    IDirectDrawSurface7* surface = page.m_Surface.m_Surface;
    Compare(
        state, 2.0, [&] { page.m_View->RenderHypertextLines(0, 0); },
        [&] {
            HDC context = nullptr;
            if (FAILED(surface->GetDC(&context)) || !context)
                return;
            HGDIOBJ previous = SelectObject(context, font);
            SetBkMode(context, TRANSPARENT);
            SetTextColor(context, page.m_Font->m_Colour);
            RECT rect{page.m_View->m_LeftMargin, 0, PAGE_WIDTH - page.m_View->m_RightMargin, PAGE_HEIGHT};
            benchmark::DoNotOptimize(DrawTextA(context, visible.c_str(), int(visible.size()), &rect,
                                               DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX));
            SelectObject(context, previous);
            surface->ReleaseDC(context);
        });
    DeleteObject(font);
    state.counters["visible_bytes"] = double(visible.size());
}
BENCHMARK(BM_PageAgainstDrawText)->Unit(benchmark::kMillisecond);
} // namespace
