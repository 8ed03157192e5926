// Text layout: laying out 100 KB of text from the start in a 600-pixel box
// (goal: under 10 ms), rendering a full 800 x 600 box (under 10 ms), and one
// character typed into the middle of a 10,000-line box, inserted and laid out
// again from its line as a text box does (under 1 ms), with and without the
// render that shows it. Each reports "goal_ms" beside its time.
#include <benchmark/benchmark.h>

#include "bench/bench_display.h"

#include <memory>
#include <string>

#include "image/graphics_library.h"
#include "platform/ddraw/ddraw.h"
#include "ui/interface_font.h"
#include "ui/text_layout.h"

namespace
{
// The interface's text font, measured on a context of a scratch surface.
INTERFACE_FONT* Font()
{
    static INTERFACE_FONT* font = [] {
        auto* made = new INTERFACE_FONT;
        SURFACE scratch;
        HDC context = nullptr;
        if (!scratch.Create(SURFACE_CONVERT_TO_DISPLAY, 8, 8) || FAILED(scratch.m_Surface->GetDC(&context)))
            return static_cast<INTERFACE_FONT*>(nullptr);
        made->Create("Arial", 10, false, false, false, false, context);
        scratch.m_Surface->ReleaseDC(context);
        return made->GetHeight() > 0 ? made : nullptr;
    }();
    return font;
}

// Prose with a markup run now and then, a paragraph every `paragraph` words.
std::string Prose(size_t bytes, int paragraph)
{
    static const char* words[] = {"the",   "layout", "wraps",  "every", "line", "[run]",   "at",
                                  "blank", "that",   "fits",   "and",   "a",    "caret", "moves"};
    std::string text;
    for (int n = 0; text.size() < bytes; ++n)
    {
        text += words[n % 14];
        text += (n + 1) % paragraph == 0 ? '\n' : ' ';
    }
    text.resize(bytes);
    return text;
}

bool SetUp(benchmark::State& state, TEXT_LAYOUT& layout, int width, int height, const std::string& text)
{
    if (!BenchDisplay() || !Font())
    {
        state.SkipWithError("no display or font");
        return false;
    }
    layout.Create(width, height, 0);
    layout.SetOverrideFont(Font());
    layout.SetText(text.c_str());
    return true;
}

void BM_Relayout100KB(benchmark::State& state)
{
    TEXT_LAYOUT layout;
    if (!SetUp(state, layout, 600, 400, Prose(100 * 1024, 60)))
        return;
    for (auto _ : state)
    {
        layout.Relayout();
        benchmark::DoNotOptimize(layout.GetLineCount());
    }
    state.counters["lines"] = layout.GetLineCount();
    state.counters["goal_ms"] = 10;
}
BENCHMARK(BM_Relayout100KB)->Unit(benchmark::kMillisecond);

void BM_Render800x600(benchmark::State& state)
{
    TEXT_LAYOUT layout;
    if (!SetUp(state, layout, 800, 600, Prose(20 * 1024, 80)))
        return;
    layout.ShowCaret(true);
    layout.SetCaret(40);
    layout.SetSelectionAnchor(100);
    layout.SetSelectionEnd(300);
    for (auto _ : state)
    {
        layout.MarkDirty();
        benchmark::DoNotOptimize(layout.Render());
    }
    state.counters["visible_lines"] = layout.GetVisibleLineCount();
    state.counters["goal_ms"] = 10;
}
BENCHMARK(BM_Render800x600)->Unit(benchmark::kMillisecond);

// One keystroke in the middle of 10,000 lines: insert, lay out from the
// caret, and (with the argument 1) render the box.
void BM_TypeInto10000Lines(benchmark::State& state)
{
    std::string text;
    const std::string prose = Prose(4000, 1000000);
    for (int line = 0; line < 10000; ++line)
    {
        text.append(prose, size_t(line * 7 % 3000), size_t(20 + line % 40));
        text += '\n';
    }
    TEXT_LAYOUT layout;
    if (!SetUp(state, layout, 400, 300, text))
        return;
    const bool render = state.range(0) != 0;
    int32_t caret = layout.GetLineStart(layout.GetLineCount() / 2) + 5;
    layout.SetFirstLine(layout.LineOfPosition(caret));
    layout.ShowCaret(true);
    int typed = 0;
    for (auto _ : state)
    {
        // Type a word, then take it back, so the text stays the same size.
        if (typed++ % 16 < 8)
        {
            layout.InsertChar(typed % 8 == 7 ? ' ' : 'x', caret);
            layout.Relayout(caret);
            ++caret;
        }
        else
        {
            --caret;
            layout.DeleteChar(caret);
            layout.Relayout(caret);
        }
        layout.SetCaret(caret);
        layout.MarkDirty();
        if (render)
            layout.Render();
        benchmark::DoNotOptimize(layout.GetLineCount());
    }
    state.counters["lines"] = layout.GetLineCount();
    state.counters["goal_ms"] = 1;
}
BENCHMARK(BM_TypeInto10000Lines)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace
