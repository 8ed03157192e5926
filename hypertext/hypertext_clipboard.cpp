// Moving hypertext through the clipboard (RTF, plain text, pictures) and
// searching the document's text.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hypertext/hypertext_view.h"
#include "hypertext/rtf_reader.h"
#include "image/surface.h"
#include "platform/ddraw/ddraw.h"
#include "platform/gdi/gdi.h"
#include "platform/window/clipboard.h"

namespace
{
// A run's characters in the text a search goes through: where they start in
// it, and the position of the first.
struct TEXT_PIECE
{
    size_t m_Offset;
    int32_t m_Position;
};

// The position of the character at `offset` of the searched text.
int32_t PositionInPieces(const std::vector<TEXT_PIECE>& pieces, size_t offset)
{
    auto after = std::upper_bound(pieces.begin(), pieces.end(), offset,
                                  [](size_t value, const TEXT_PIECE& piece) { return value < piece.m_Offset; });
    const TEXT_PIECE& piece = *(after - 1);
    return piece.m_Position + static_cast<int32_t>(offset - piece.m_Offset);
}

// std::tolower of every byte, looked up rather than asked of the locale for
// each character of a document.
char SearchLowerCase(char character)
{
    static const auto table = [] {
        std::array<char, 256> lower{};
        for (int i = 0; i < 256; ++i)
            lower[static_cast<size_t>(i)] = static_cast<char>(std::tolower(i));
        return lower;
    }();
    return table[static_cast<unsigned char>(character)];
}

constexpr const char* RTF_FORMAT_NAME = "Rich Text Format";
constexpr UINT CLIPBOARD_TEXT_FLAGS = GMEM_DDESHARE | GMEM_ZEROINIT | GMEM_MOVEABLE;

// Puts the text, NUL-terminated, on the open clipboard; the block is freed
// when the clipboard refuses it.
void PutClipboardText(UINT format, const std::string& text)
{
    if (text.empty() || format == 0)
        return;
    HGLOBAL block = GlobalAlloc(CLIPBOARD_TEXT_FLAGS, text.size() + 1);
    if (!block)
        return;
    auto* bytes = static_cast<char*>(GlobalLock(block));
    if (!bytes)
    {
        GlobalFree(block);
        return;
    }
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    GlobalUnlock(block);
    if (!SetClipboardData(format, block))
        GlobalFree(block);
}

// The text of a format on the open clipboard, up to its terminator or the
// end of its block; empty when it is not there.
std::string TakeClipboardText(UINT format)
{
    if (format == 0 || !IsClipboardFormatAvailable(format))
        return {};
    HANDLE data = GetClipboardData(format);
    const size_t size = GlobalSize(data);
    const auto* bytes = static_cast<const char*>(GlobalLock(data));
    if (!bytes)
        return {};
    std::string text(bytes, strnlen(bytes, size));
    GlobalUnlock(data);
    return text;
}

// Whether the picture is an element of the document; a stale pointer is
// never followed.
bool IsPictureInDocument(const HYPERTEXT_VIEW& view, const HYPERTEXT_PICTURE* picture)
{
    if (!picture)
        return false;
    const int32_t count = view.GetOrdinalCount();
    for (int32_t ordinal = 0; ordinal < count; ++ordinal)
    {
        if (view.FindElementByIndex(ordinal) == picture)
            return true;
    }
    return false;
}

// The offset of a packed DIB's rows, or 0 when the header and rows do not fit
// the block or the picture is larger than a surface may be.
size_t CheckedDibRowsOffset(const BITMAPINFOHEADER& header, size_t size)
{
    const int64_t width = header.biWidth;
    const int64_t height = header.biHeight < 0 ? -int64_t{header.biHeight} : int64_t{header.biHeight};
    const int32_t bits = header.biBitCount;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biSize > size || header.biCompression != BI_RGB)
        return 0;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return 0;
    if (width <= 0 || height <= 0 || width > SURFACE_MAX_SIDE || height > SURFACE_MAX_SIDE ||
        width * height * 4 > SURFACE_MAX_BYTES)
        return 0;
    // The table as the drawing reads it: a colour count of 0 means all of them.
    uint64_t colours = 0;
    if (bits <= 8)
        colours = header.biClrUsed ? std::min<uint64_t>(header.biClrUsed, uint64_t{1} << bits) : uint64_t{1} << bits;
    const uint64_t stride = ((static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 31) / 32) * 4;
    const uint64_t offset = uint64_t{header.biSize} + colours * 4;
    if (offset + stride * static_cast<uint64_t>(height) > size)
        return 0;
    return static_cast<size_t>(offset);
}
} // namespace

int32_t HYPERTEXT_VIEW::CopyRangeToClipboard(int32_t first, int32_t last)
{
    // A range outside the document leaves the clipboard as it was.
    if (first < 0 || first > last || last >= GetLength())
        return 0;
    if (!OpenClipboard(nullptr))
        return 0;
    EmptyClipboard();
    const UINT rtfFormat = RegisterClipboardFormatA(RTF_FORMAT_NAME);
    PutClipboardText(rtfFormat, GetRtf(first, last, 0));
    PutClipboardText(CF_OEMTEXT, GetPlainText(first, last));
    return CloseClipboard();
}

int32_t HYPERTEXT_VIEW::CopySelection()
{
    if (HasSelection())
    {
        const int32_t low = std::min(m_SelectionAnchor, m_SelectionEnd);
        const int32_t high = std::max(m_SelectionAnchor, m_SelectionEnd);
        return CopyRangeToClipboard(low, high - 1);
    }
    if (m_FocusedPicture)
        return CopyPictureToClipboard();
    return 0;
}

int32_t HYPERTEXT_VIEW::CopyPictureToClipboard()
{
    HYPERTEXT_PICTURE* picture = m_FocusedPicture;
    if (!IsPictureInDocument(*this, picture))
        return 0;
    if (!OpenClipboard(nullptr))
        return 0;
    EmptyClipboard();

    HYPERTEXT_DIB* data = picture->GetDib();
    HGLOBAL dib = data ? data->GetDib() : nullptr;
    const size_t dibSize = GlobalSize(dib);
    const auto* info = static_cast<const BITMAPINFO*>(GlobalLock(dib));
    if (info)
    {
        HGLOBAL result = nullptr;
        if (picture->m_Width == data->GetWidth() && picture->m_Height == data->GetHeight())
        {
            result = GlobalAlloc(CLIPBOARD_TEXT_FLAGS, dibSize);
            if (void* bytes = GlobalLock(result))
            {
                std::memcpy(bytes, info, dibSize);
                GlobalUnlock(result);
            }
        }
        else if (const size_t offset = CheckedDibRowsOffset(info->bmiHeader, dibSize);
                 offset && picture->m_Width > 0 && picture->m_Height > 0)
        {
            // The picture as shown: the pixels stretched to its displayed size.
            SURFACE surface;
            HDC context = nullptr;
            if (surface.Create(SURFACE_FORMAT_24, picture->m_Width, picture->m_Height) == 1 && surface.m_Surface &&
                SUCCEEDED(surface.m_Surface->GetDC(&context)) && context)
            {
                SetStretchBltMode(context, COLORONCOLOR);
                SetStretchBltMode(context, HALFTONE);
                const LONG height = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
                const int rows = StretchDIBits(context, 0, 0, picture->m_Width, picture->m_Height, 0, 0,
                                               info->bmiHeader.biWidth, height,
                                               reinterpret_cast<const uint8_t*>(info) + offset, info, DIB_RGB_COLORS,
                                               SRCCOPY);
                surface.m_Surface->ReleaseDC(context);
                if (rows != GDI_ERROR)
                    result = surface.CreateDib(false);
            }
            surface.Release();
        }
        if (result && !SetClipboardData(CF_DIB, result))
            GlobalFree(result);
        GlobalUnlock(dib);
    }
    return CloseClipboard();
}

int32_t HYPERTEXT_VIEW::PasteClipboard()
{
    if (!OpenClipboard(nullptr))
        return 0;
    std::unique_ptr<HYPERTEXT_ELEMENT_LIST> elements;
    const std::string rtf = TakeClipboardText(RegisterClipboardFormatA(RTF_FORMAT_NAME));
    if (!rtf.empty())
        elements = ReadRtf(this, rtf.c_str());
    // RTF that gives nothing leaves the plain text its turn.
    if (!elements || elements->empty())
    {
        const std::string text = TakeClipboardText(CF_TEXT);
        if (!text.empty())
            elements = MakePlainTextElements(text.c_str(), m_InsertionFont.Get());
    }
    if ((!elements || elements->empty()) && ArePicturesAllowed())
    {
        SURFACE surface;
        if (PasteDib(&surface))
        {
            auto picture = std::make_unique<HYPERTEXT_PICTURE>();
            if (picture->LoadFromSurface(&surface, ""))
            {
                picture->m_Width = surface.m_Width;
                picture->m_Height = surface.m_Height;
                elements = std::make_unique<HYPERTEXT_ELEMENT_LIST>();
                elements->push_back(std::move(picture));
            }
        }
        surface.Release();
    }
    CloseClipboard();

    // A failed paste inserts nothing.
    if (!elements || elements->empty())
        return 0;
    m_Caret = std::clamp(m_Caret, 0, GetLength());
    const int32_t inserted = InsertElements(m_Caret, elements.get());
    m_Caret = std::clamp(m_Caret + inserted, 0, GetLength());
    return inserted;
}

int32_t HYPERTEXT_VIEW::PasteDib(SURFACE* surface)
{
    if (!surface)
        return 0;
    // Called inside a paste the clipboard is open already; on its own it opens it.
    const bool opened = OpenClipboard(nullptr) != 0;
    int32_t result = 0;
    bool created = false;
    if (IsClipboardFormatAvailable(CF_DIB))
    {
        HANDLE data = GetClipboardData(CF_DIB);
        const size_t size = GlobalSize(data);
        const auto* info = size >= sizeof(BITMAPINFOHEADER) ? static_cast<const BITMAPINFO*>(GlobalLock(data)) : nullptr;
        if (info)
        {
            // Headers come from other programs: the size and the rows are
            // checked against the block and the surface limits first.
            const size_t offset = CheckedDibRowsOffset(info->bmiHeader, size);
            const int32_t width = info->bmiHeader.biWidth;
            const int32_t height = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
            HDC context = nullptr;
            created = offset && surface->Create(SURFACE_FORMAT_24, width, height) == 1;
            if (created && surface->m_Surface && SUCCEEDED(surface->m_Surface->GetDC(&context)) && context)
            {
                const int rows = StretchDIBits(context, 0, 0, width, height, 0, 0, width, height,
                                               reinterpret_cast<const uint8_t*>(info) + offset, info, DIB_RGB_COLORS,
                                               SRCCOPY);
                surface->m_Surface->ReleaseDC(context);
                result = rows == GDI_ERROR ? 0 : 1;
            }
            GlobalUnlock(data);
        }
    }
    if (opened)
        CloseClipboard();
    // No half-filled surface is handed back.
    if (!result && created)
        surface->Release();
    return result;
}

bool HYPERTEXT_VIEW::FindText(const char* pattern)
{
    if (!pattern)
        return false;
    // Blanks and control characters of the pattern are passed over.
    std::string wanted;
    for (const char* cursor = pattern; *cursor; ++cursor)
    {
        const auto character = static_cast<unsigned char>(*cursor);
        if (character > 32)
            wanted += static_cast<char>(std::tolower(character));
    }
    if (wanted.empty())
        return false;

    int32_t start = m_Caret;
    if (HasSelection())
    {
        start = std::max(m_SelectionAnchor, m_SelectionEnd);
        m_HasSelection = 0;
    }
    for (int pass = 0; pass < 2; ++pass)
    {
        const HYPERTEXT_ELEMENT* first = FindElementAt(start);
        if (!first)
        {
            start = 0;
            first = FindElementAt(0);
        }
        if (!first)
            return false;

        // The text runs' characters from the start on, with the position of
        // each run's first one (a run's characters follow each other): a
        // failed partial match starts again one character later.
        std::string text;
        std::vector<TEXT_PIECE> pieces;
        const int32_t count = GetOrdinalCount();
        for (int32_t ordinal = std::max(first->m_Ordinal, 0); ordinal < count; ++ordinal)
        {
            const HYPERTEXT_ELEMENT* element = FindElementByIndex(ordinal);
            if (!element || element->GetType() != HT_TEXT_RUN)
                continue;
            const auto& run = static_cast<const HYPERTEXT_TEXT_RUN&>(*element);
            const int32_t from = element == first ? std::clamp(start - element->GetPosition(), 0, run.GetLength()) : 0;
            if (from >= run.GetLength())
                continue;
            pieces.push_back({text.size(), element->GetPosition() + from});
            for (int32_t i = from; i < run.GetLength(); ++i)
                text += SearchLowerCase(run.m_Text[static_cast<size_t>(i)]);
        }
        const size_t found = text.find(wanted);
        if (found != std::string::npos)
        {
            const int32_t matchStart = PositionInPieces(pieces, found);
            const int32_t matchEnd = PositionInPieces(pieces, found + wanted.size() - 1);
            m_HasSelection = 1;
            m_SelectionAnchor = matchStart;
            m_SelectionEnd = matchEnd + 1;
            m_Caret = matchStart;
            const int32_t line = FindLineOfPosition(matchStart);
            if (line >= 0 && m_TotalHeight > 0 && m_ScrollLines > 0)
            {
                const int64_t scroll =
                    static_cast<int64_t>(m_Lines[static_cast<size_t>(line)]->m_Top) * m_ScrollLines / m_TotalHeight;
                m_ScrollPosition = static_cast<int32_t>(std::clamp<int64_t>(scroll, 0, m_ScrollLines - 1));
            }
            if (m_RenderSurface)
                RenderHypertextLines(0, 0);
            return true;
        }
        if (start == 0)
            return false;
        m_Caret = 0;
        start = 0;
    }
    return false;
}
