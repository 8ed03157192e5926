// The RTF reader over any text, with pictures refused and then taken: the
// list it makes must hold only well-formed elements, and a view given the
// text must write it out and read that back without fault. Any breach traps.
//
// Input: the whole file is the text (it ends at its first NUL byte).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz/support/hypertext_page.h"
#include "hypertext/rtf_reader.h"
#include "image/surface.h"

namespace
{
// The caller's line: std::source_location is missing from the standard
// library that clang 14 builds with.
void Check(bool condition, unsigned line = __builtin_LINE())
{
    if (condition)
        return;
    std::fprintf(stderr, "rtf reader check failed at line %u\n", line);
    __builtin_trap();
}

void CheckElements(const HYPERTEXT_ELEMENT_LIST& elements, bool picturesAllowed)
{
    for (const auto& element : elements)
    {
        Check(element != nullptr);
        switch (element->GetType())
        {
        case HT_TEXT_RUN:
        {
            const auto& run = static_cast<const HYPERTEXT_TEXT_RUN&>(*element);
            Check(!run.m_Text.empty() && run.GetFont() != nullptr);
            for (const char c : run.m_Text)
                Check(static_cast<unsigned char>(c) >= 32);
            Check(run.GetFont()->m_Size > 0);
            break;
        }
        case HT_BREAK:
        {
            const auto& blank = static_cast<const HYPERTEXT_BREAK&>(*element);
            Check(blank.GetFont() != nullptr);
            Check(blank.GetKind() == HT_BREAK_BLANK || blank.GetKind() == HT_BREAK_PARAGRAPH);
            break;
        }
        case HT_ALIGNMENT:
        {
            const int32_t value = static_cast<const HYPERTEXT_ALIGNMENT&>(*element).m_Value;
            Check(value >= HT_ALIGN_LEFT && value <= HT_ALIGN_CENTRE);
            break;
        }
        case HT_PICTURE:
        {
            const auto& picture = static_cast<const HYPERTEXT_PICTURE&>(*element);
            Check(picturesAllowed && picture.GetDib() != nullptr);
            Check(picture.GetWidth() > 0 && picture.GetWidth() <= SURFACE_MAX_SIDE);
            Check(picture.GetHeight() > 0 && picture.GetHeight() <= SURFACE_MAX_SIDE);
            break;
        }
        default:
            Check(false);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!StartHypertextDisplay())
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    auto view = MakeHypertextView();
    auto surface = MakeHypertextPage(200, 100);
    Check(surface != nullptr);
    view->SetRenderSurface(surface.get(), true);

    for (const bool allowed : {false, true})
    {
        view->m_PicturesAllowed = allowed ? 1 : 0;
        std::unique_ptr<HYPERTEXT_ELEMENT_LIST> elements = ReadRtf(view.Get(), text.c_str());
        Check(elements != nullptr);
        CheckElements(*elements, allowed);

        // Through the view, out in both picture forms and back in.
        view->SetText(text.c_str(), HT_FORMAT_RTF, true);
        for (const int32_t mode : {0, 1})
        {
            const std::string written = view->GetRtf(0, view->GetLength() - 1, mode);
            std::unique_ptr<HYPERTEXT_ELEMENT_LIST> again = ReadRtf(view.Get(), written.c_str());
            Check(again != nullptr);
            CheckElements(*again, allowed);
        }
    }

    view->SetRenderSurface(nullptr, false);
    view.Reset();
    surface.reset();
    return 0;
}
