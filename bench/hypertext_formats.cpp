// The hypertext formats over 1 MB documents on an 800 x 600 page: a generated
// HTML text cut into items by the tokenizer alone and read whole by the HTML
// reader in the same run (goal: the reader within 4x of the tokenizer); the
// RTF writer and reader round trip of 1 MB of text (20 MB/s or more each
// way); and the text search over a 1 MB document (under 10 ms).
#include <benchmark/benchmark.h>

#include "bench/bench_compare.h"
#include "bench/hypertext_page.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "hypertext/html_reader.h"
#include "hypertext/html_source.h"
#include "hypertext/hypertext_view.h"
#include "hypertext/rtf_reader.h"
#include "image/surface.h"

namespace
{
constexpr size_t DOCUMENT_BYTES = size_t(1) << 20;
constexpr double MEGABYTE = 1024.0 * 1024.0;

// An HTML page of about `bytes` as pages are written by hand: a style sheet,
// headings, paragraphs of words with bold, italic, coloured and linked
// stretches, entities, line breaks, rules and now and then a small table.
std::string HtmlDocument(size_t bytes)
{
    std::string text = "<html><head><title>Formats</title>"
                       "<style>.note { color: #336699; font-weight: bold } h2 { color: navy }</style>"
                       "</head><body bgcolor=\"#ffffee\">\n";
    text.reserve(bytes + 1024);
    int word = 0;
    auto words = [&](int count) {
        for (int n = 0; n < count; ++n, ++word)
        {
            text += WORDS[word % WORD_COUNT];
            text += ' ';
        }
    };
    for (int paragraph = 0; text.size() < bytes; ++paragraph)
    {
        if (paragraph % 20 == 0)
        {
            text += "<h2 align=\"center\">Section ";
            text += std::to_string(paragraph / 20 + 1);
            text += "</h2>\n";
        }
        text += paragraph % 3 == 0 ? "<p class=\"note\">" : "<p>";
        words(12);
        text += "<b>";
        words(3);
        text += "</b> ";
        words(8);
        text += "<i>";
        words(2);
        text += "</i> &amp; ";
        words(6);
        text += "<font color=\"#cc0000\" face=\"Arial\">";
        words(4);
        text += "</font> ";
        words(5);
        text += "<a href=\"#section";
        text += std::to_string(paragraph);
        text += "\">";
        words(3);
        text += "</a>&nbsp;";
        words(10);
        text += "<br>\n";
        words(15);
        text += "<span style=\"color: green\">";
        words(4);
        text += "</span></p>\n";
        if (paragraph % 10 == 9)
            text += "<hr>\n";
        if (paragraph % 40 == 39)
        {
            text += "<table border=\"1\" cellpadding=\"2\"><tr><td bgcolor=\"silver\">";
            words(3);
            text += "</td><td>";
            words(4);
            text += "</td></tr><tr><td>";
            words(2);
            text += "</td><td align=\"right\">";
            words(3);
            text += "</td></tr></table>\n";
        }
    }
    text += "</body></html>\n";
    return text;
}

// Every item of the text, as the reader would take them.
size_t TokeniseAll(const std::string& html)
{
    HTML_SOURCE source(html.c_str());
    size_t items = 0;
    while (std::unique_ptr<HTML_ITEM> item = source.NextItem())
    {
        benchmark::DoNotOptimize(item.get());
        ++items;
    }
    return items;
}

void BM_HtmlTokenizer1MB(benchmark::State& state)
{
    const std::string html = HtmlDocument(DOCUMENT_BYTES);
    size_t items = 0;
    for (auto _ : state)
        items = TokeniseAll(html);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
    state.counters["items"] = double(items);
    state.counters["html_bytes"] = double(html.size());
}
BENCHMARK(BM_HtmlTokenizer1MB)->Unit(benchmark::kMillisecond);

// The whole reader against the tokenizer alone, alternating, over the same
// text: the reader's own work is what the ratio shows. Each reading replaces
// the view's content, as SetText does, so letting the last one go is counted.
void BM_HtmlReaderAgainstTokenizer1MB(benchmark::State& state)
{
    PAGE_VIEW page;
    if (!page.Create())
    {
        state.SkipWithError("no display");
        return;
    }
    const std::string html = HtmlDocument(DOCUMENT_BYTES);
    Compare(
        state, 4.0,
        [&] {
            HTML_SOURCE source(html.c_str());
            ReadHtml(page.m_View.Get(), &source);
            benchmark::DoNotOptimize(page.m_View->GetElementCount());
        },
        [&] { benchmark::DoNotOptimize(TokeniseAll(html)); });
    state.counters["elements"] = double(page.m_View->GetElementCount());
    state.counters["html_bytes"] = double(html.size());
}
BENCHMARK(BM_HtmlReaderAgainstTokenizer1MB)->Unit(benchmark::kMillisecond);

// The round trip of 1 MB of plain text: the whole document written as RTF,
// then that RTF read back into a new element list. Rates count the 1 MB of
// text each way.
void BM_RtfRoundTrip1MB(benchmark::State& state)
{
    PAGE_VIEW page;
    if (!page.Create())
    {
        state.SkipWithError("no display");
        return;
    }
    const std::string text = Prose(DOCUMENT_BYTES, 60);
    page.m_View->SetText(text.c_str(), HT_FORMAT_PLAIN, true);
    const int32_t last = page.m_View->GetLength() - 1;
    double writeTime = 0, readTime = 0;
    size_t rtfBytes = 0, elements = 0;
    for (auto _ : state)
    {
        const auto a = BENCH_CLOCK::now();
        const std::string rtf = page.m_View->GetRtf(0, last, 0);
        const auto b = BENCH_CLOCK::now();
        std::unique_ptr<HYPERTEXT_ELEMENT_LIST> list = ReadRtf(page.m_View.Get(), rtf.c_str());
        const auto c = BENCH_CLOCK::now();
        writeTime += BenchSeconds(b - a);
        readTime += BenchSeconds(c - b);
        rtfBytes = rtf.size();
        elements = list ? list->size() : 0;
    }
    const double n = double(state.iterations());
    const double megabytes = double(text.size()) / MEGABYTE;
    state.counters["write_ms"] = 1000.0 * writeTime / n;
    state.counters["read_ms"] = 1000.0 * readTime / n;
    state.counters["write_MB_per_s"] = writeTime > 0 ? megabytes * n / writeTime : 0;
    state.counters["read_MB_per_s"] = readTime > 0 ? megabytes * n / readTime : 0;
    state.counters["goal_MB_per_s"] = 20;
    state.counters["rtf_bytes"] = double(rtfBytes);
    state.counters["elements_read"] = double(elements);
    state.counters["elements"] = double(page.m_View->GetElementCount());
}
BENCHMARK(BM_RtfRoundTrip1MB)->Unit(benchmark::kMillisecond);

// A 1 MB document whose only "zebrafinch" is its last word: plain text, or
// the generated HTML page, whose tables put cells into the ordinal walk.
struct SEARCH_PAGE : PAGE_VIEW
{
    bool Create(int32_t format = HT_FORMAT_PLAIN)
    {
        if (!PAGE_VIEW::Create())
            return false;
        std::string text;
        if (format == HT_FORMAT_HTML)
        {
            text = HtmlDocument(DOCUMENT_BYTES - 32);
            text.insert(text.rfind("</body>"), "<p>zebrafinch</p>");
        }
        else
        {
            text = Prose(DOCUMENT_BYTES - 16, 60);
            text += " zebrafinch";
        }
        m_View->SetText(text.c_str(), format, true);
        return true;
    }
    // Caret at the start and nothing selected, set directly so that no page
    // is drawn outside the search itself.
    void Restart()
    {
        m_View->m_HasSelection = 0;
        m_View->SetCaret(0);
        m_View->SetSelectionAnchor(0);
        m_View->SetSelectionEnd(0);
    }
};

// From the start to the last word: the whole document is searched once and
// the match selected and scrolled to. Argument: the document's format.
void BM_FindLastWord1MB(benchmark::State& state)
{
    SEARCH_PAGE page;
    if (!page.Create(int32_t(state.range(0))))
    {
        state.SkipWithError("no display");
        return;
    }
    bool found = false;
    for (auto _ : state)
    {
        page.Restart();
        found = page.m_View->FindText("zebrafinch");
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = found ? 1 : 0;
    state.counters["match_at"] = double(page.m_View->GetCaret());
    state.counters["length"] = double(page.m_View->GetLength());
    state.counters["goal_ms"] = 10;
}
BENCHMARK(BM_FindLastWord1MB)->ArgName("format")->Arg(HT_FORMAT_PLAIN)->Arg(HT_FORMAT_HTML)->Unit(benchmark::kMillisecond);

// A text that is nowhere, whose start keeps matching: every word "the" is a
// partial match before the pattern fails.
void BM_FindMissing1MB(benchmark::State& state)
{
    SEARCH_PAGE page;
    if (!page.Create())
    {
        state.SkipWithError("no display");
        return;
    }
    bool found = true;
    for (auto _ : state)
    {
        page.Restart();
        found = page.m_View->FindText("there");
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = found ? 1 : 0;
    state.counters["goal_ms"] = 10;
}
BENCHMARK(BM_FindMissing1MB)->Unit(benchmark::kMillisecond);
} // namespace
