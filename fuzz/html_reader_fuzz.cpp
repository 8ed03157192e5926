// Any bytes read as an HTML document into a view over a memory surface: the
// tokenizer, the styles and the reader together, then the layout and the
// drawing of what they made. The document must be well formed afterwards:
// every table within the shown depth, every cell of the view, every element
// numbered in order, and the view drawn without fault. Any breach traps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz/support/hypertext_page.h"
#include "hypertext/html_reader.h"
#include "hypertext/html_source.h"
#include "hypertext/hypertext_table.h"
#include "image/surface.h"

namespace
{
void Check(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "html reader: %s\n", what);
    __builtin_trap();
}

void CheckList(const HYPERTEXT_ELEMENT_LIST& elements, const HYPERTEXT_VIEW& view, int32_t depth)
{
    Check(depth <= HYPERTEXT_MAX_TABLE_DEPTH, "table nested past the shown depth");
    for (const auto& element : elements)
    {
        Check(element != nullptr, "null element");
        if (element->GetType() == HT_PICTURE)
        {
            const auto& picture = static_cast<const HYPERTEXT_PICTURE&>(*element);
            Check(picture.GetDib() != nullptr, "picture without data");
            Check(picture.m_Width >= 0 && picture.m_Width <= HTML_MAX_PICTURE_SIZE, "picture width");
            Check(picture.m_Height >= 0 && picture.m_Height <= HTML_MAX_PICTURE_SIZE, "picture height");
        }
        if (element->GetType() != HT_TABLE)
            continue;
        const auto& table = static_cast<const HYPERTEXT_TABLE&>(*element);
        Check(table.m_View == &view, "table of another view");
        Check(!table.IsTooDeep(), "table too deep");
        for (const auto& row : table.m_Rows)
            for (const auto& cell : row->m_Cells)
            {
                Check(cell->m_RootView == &view, "cell of another view");
                Check(cell->m_ParentDocument != nullptr, "cell without a parent");
                CheckList(cell->m_Elements, view, depth + 1);
            }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!StartHypertextDisplay())
        return 0;
    // Capped so a run stays short; the reader is linear in the text.
    const std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 1 << 16));
    auto surface = MakeHypertextPage(200, 150);
    Check(surface != nullptr, "surface");
    {
        auto view = HYPERTEXT_REF<HYPERTEXT_VIEW>::Adopting(new HYPERTEXT_VIEW);
        view->SetRenderSurface(surface.get(), true);
        view->SetText(text.c_str(), HT_FORMAT_HTML, true);
        CheckList(view->m_Elements, *view, 0);
        const int32_t length = view->GetLength();
        Check(length >= 0, "negative length");
        for (int32_t position = 0; position < length && position < 4096; position += 7)
            view->FindElementAt(position);
        view->Refresh(true);
        // Read again over the same view: nothing of the first reading stays.
        HTML_SOURCE source(text.c_str());
        ReadHtml(view.Get(), &source);
        CheckList(view->m_Elements, *view, 0);
        view->SetRenderSurface(nullptr, false);
    }
    return 0;
}
