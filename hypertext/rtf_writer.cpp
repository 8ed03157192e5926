// The RTF writer of a hypertext view: a range of positions as Rich Text Format
// for the clipboard and the box's users, with pictures as metafiles or in the
// compact six-bit form the reader takes back.
#include "hypertext/rtf_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <vector>

#include "core/memory_stream.h"
#include "core/string_utils.h"
#include "hypertext/hypertext_view.h"
#include "image/surface.h"
#include "platform/gdi/metafile.h"

namespace
{
// SaveBitmap's flag for run-length coded rows.
constexpr uint32_t SAVE_RUN_LENGTH = 0x01000000u;
// A 16-bit 5-6-5 surface for the compact form.
constexpr uint32_t COMPACT_SURFACE_FLAGS = 0x12u;
constexpr int32_t DEFAULT_PIXELS_PER_INCH = 72;
constexpr int32_t DEFAULT_POINT_SIZE = 10;

void AppendNumber(std::string& text, int64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

// A control word and its number: "\fs" 20 gives "\fs20".
void AppendWord(std::string& text, const char* word, int64_t value)
{
    text += word;
    AppendNumber(text, value);
}

// '\', '{' and '}' would be read as RTF syntax. A NUL would end the text early
// for every reader of C strings, so it is left out.
void AppendEscaped(std::string& text, const char* characters, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const char character = characters[i];
        if (character == '\\' || character == '{' || character == '}')
            text += '\\';
        if (character != '\0')
            text += character;
    }
}

const char* FamilyWord(int32_t pitchAndFamily)
{
    switch (pitchAndFamily)
    {
    case HYPERTEXT_FF_ROMAN: return "\\froman";
    case HYPERTEXT_FF_SWISS: return "\\fswiss";
    case HYPERTEXT_FF_MODERN: return "\\fmodern";
    case HYPERTEXT_FF_SCRIPT: return "\\fscript";
    case HYPERTEXT_FF_DECORATIVE: return "\\fdecor";
    default: return "\\fswiss";
    }
}

// The faces and colours of a document in order of first appearance; the
// index of each is its RTF number.
struct RTF_TABLES
{
    std::vector<const HYPERTEXT_FONT*> fonts;
    std::unordered_map<std::string, int32_t> fontNumbers;
    std::vector<COLORREF> colours;
    std::unordered_map<COLORREF, int32_t> colourNumbers;

    // Neighbouring elements mostly share one font object: it is looked up once.
    const HYPERTEXT_FONT* lastAdded = nullptr;

    // The face (unless empty) and the colour of a run's or a break's font.
    void AddFont(const HYPERTEXT_FONT& font)
    {
        if (&font == lastAdded)
            return;
        lastAdded = &font;
        AddColour(font.m_Colour);
        if (font.m_FaceName.empty())
            return;
        if (fontNumbers.emplace(font.m_FaceName, static_cast<int32_t>(fonts.size())).second)
            fonts.push_back(&font);
    }
    void AddColour(COLORREF colour)
    {
        if (colourNumbers.emplace(colour, static_cast<int32_t>(colours.size())).second)
            colours.push_back(colour);
    }
};

// What the text written so far is set to; the first values are unset (no
// font of a document has them).
struct RTF_FORMAT_STATE
{
    int32_t font = -1;
    int64_t size = std::numeric_limits<int64_t>::min();
    int32_t colour = -1;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    // The font the state was last set from: the same object changes nothing.
    const HYPERTEXT_FONT* source = nullptr;
};

// Writes the control words that change the state to the font's format, and
// the space that ends them.
void WriteFormatChanges(std::string& text, RTF_FORMAT_STATE& state, const RTF_TABLES& tables,
                        const HYPERTEXT_FONT& font)
{
    if (state.source == &font)
        return;
    state.source = &font;
    const size_t start = text.size();
    const auto face = tables.fontNumbers.find(font.m_FaceName);
    if (face != tables.fontNumbers.end() && state.font != face->second)
    {
        state.font = face->second;
        AppendWord(text, "\\f", state.font);
    }
    const int64_t size = font.m_Size ? font.m_Size : DEFAULT_POINT_SIZE;
    if (state.size != size)
    {
        state.size = size;
        AppendWord(text, "\\fs", 2 * size);
    }
    const auto colour = tables.colourNumbers.find(font.m_Colour);
    if (colour != tables.colourNumbers.end() && state.colour != colour->second)
    {
        state.colour = colour->second;
        AppendWord(text, "\\cf", state.colour);
    }
    auto toggle = [&text](bool& current, bool wanted, const char* on, const char* off)
    {
        if (current != wanted)
            text += wanted ? on : off;
        current = wanted;
    };
    toggle(state.bold, font.m_Bold != 0, "\\b", "\\b0");
    toggle(state.italic, font.m_Italic != 0, "\\i", "\\i0");
    toggle(state.underline, font.m_Underline != 0, "\\ul", "\\ulnone");
    if (text.size() != start)
        text += ' ';
}

// The screen's resolution, 72 dots per inch each way without a screen.
void GetScreenPixelsPerInch(int32_t& horizontal, int32_t& vertical)
{
    horizontal = DEFAULT_PIXELS_PER_INCH;
    vertical = DEFAULT_PIXELS_PER_INCH;
    HDC screen = GetDC(nullptr);
    if (!screen)
        return;
    if (const int value = GetDeviceCaps(screen, LOGPIXELSX); value > 0)
        horizontal = value;
    if (const int value = GetDeviceCaps(screen, LOGPIXELSY); value > 0)
        vertical = value;
    ::ReleaseDC(nullptr, screen);
}

// Pixels at a resolution as hundredths of a millimetre, truncated.
int32_t PixelsToHimetric(int32_t pixels, int32_t pixelsPerInch)
{
    const double value = std::trunc(static_cast<double>(pixels) / pixelsPerInch * 2540.0);
    return static_cast<int32_t>(std::clamp(value, 0.0, static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// A locked picture DIB: a plain header followed directly by 24-bit rows, the
// whole of them inside the block. Picture data may come from other programs
// through the clipboard, so nothing of the header is trusted.
class LOCKED_DIB_BLOCK
{
public:
    explicit LOCKED_DIB_BLOCK(HGLOBAL block) : m_Block(block)
    {
        if (!block)
            return;
        const size_t size = GlobalSize(block);
        auto* info = static_cast<const BITMAPINFO*>(GlobalLock(block));
        if (!info)
            return;
        m_Locked = true;
        if (size < sizeof(BITMAPINFOHEADER))
            return;
        const BITMAPINFOHEADER& header = info->bmiHeader;
        const int64_t width = header.biWidth;
        const int64_t height = std::abs(static_cast<int64_t>(header.biHeight));
        if (header.biSize != sizeof(BITMAPINFOHEADER) || header.biBitCount != 24 || header.biCompression != BI_RGB ||
            width <= 0 || width > SURFACE_MAX_SIDE || height <= 0 || height > SURFACE_MAX_SIDE)
            return;
        const int64_t rowBytes = (width * 3 + 3) / 4 * 4;
        if (static_cast<int64_t>(size - sizeof(BITMAPINFOHEADER)) < rowBytes * height)
            return;
        m_Info = info;
        m_Bits = reinterpret_cast<const uint8_t*>(info) + sizeof(BITMAPINFOHEADER);
        m_Width = static_cast<int32_t>(width);
        m_Height = static_cast<int32_t>(height);
    }
    LOCKED_DIB_BLOCK(const LOCKED_DIB_BLOCK&) = delete;
    LOCKED_DIB_BLOCK& operator=(const LOCKED_DIB_BLOCK&) = delete;
    ~LOCKED_DIB_BLOCK()
    {
        if (m_Locked)
            GlobalUnlock(m_Block);
    }

    // Null when the block is missing or not a picture the writer serves.
    const BITMAPINFO* m_Info = nullptr;
    const uint8_t* m_Bits = nullptr;
    int32_t m_Width = 0;
    int32_t m_Height = 0;

private:
    HGLOBAL m_Block;
    bool m_Locked = false;
};

// The DIB drawn onto the displayed size and recorded as a metafile; empty on
// any failure.
std::vector<uint8_t> RecordMetafile(const LOCKED_DIB_BLOCK& dib, int32_t width, int32_t height)
{
    HDC context = CreateMetaFileA(nullptr);
    if (!context)
        return {};
    // The window is what a document fits onto the picture's rectangle; the
    // viewport of the same size tells a program that plays the records as
    // they stand how many pixels the window covers.
    SetMapMode(context, MM_ANISOTROPIC);
    SetWindowOrgEx(context, 0, 0, nullptr);
    SetWindowExtEx(context, width, height, nullptr);
    SetViewportExtEx(context, width, height, nullptr);
    SetStretchBltMode(context, COLORONCOLOR);
    SetStretchBltMode(context, HALFTONE);
    const int rows = StretchDIBits(context, 0, 0, width, height, 0, 0, dib.m_Width, dib.m_Height, dib.m_Bits,
                                   dib.m_Info, DIB_RGB_COLORS, SRCCOPY);
    HMETAFILE metafile = CloseMetaFile(context);
    if (!metafile)
        return {};
    std::vector<uint8_t> bits;
    if (rows != GDI_ERROR && rows > 0)
    {
        const UINT size = GetMetaFileBitsEx(metafile, 0, nullptr);
        bits.resize(size);
        if (size == 0 || GetMetaFileBitsEx(metafile, size, bits.data()) != size)
            bits.clear();
    }
    DeleteMetaFile(metafile);
    return bits;
}
} // namespace

std::unique_ptr<char[]> HexEncode(const uint8_t* bytes, size_t count)
{
    if (!bytes || count == 0 || count > (std::numeric_limits<size_t>::max() - 1) / 2)
        return nullptr;
    static constexpr char DIGITS[] = "0123456789abcdef";
    auto text = std::make_unique<char[]>(2 * count + 1);
    for (size_t i = 0; i < count; ++i)
    {
        text[2 * i] = DIGITS[bytes[i] >> 4];
        text[2 * i + 1] = DIGITS[bytes[i] & 0x0F];
    }
    text[2 * count] = '\0';
    return text;
}

std::string HYPERTEXT_VIEW::GetRtf(int32_t first, int32_t last, int32_t pictureMode)
{
    if (first > last || first < 0 || last >= GetLength())
        return {};
    const HYPERTEXT_ELEMENT* firstElement = FindElementAt(first);
    const HYPERTEXT_ELEMENT* lastElement = FindElementAt(last);
    if (!firstElement || !lastElement)
        return {};

    // The tables cover the whole document, cells included, so that the
    // numbers do not depend on the range.
    RTF_TABLES tables;
    const int32_t ordinalCount = GetOrdinalCount();
    for (int32_t ordinal = 0; ordinal < ordinalCount; ++ordinal)
    {
        const HYPERTEXT_ELEMENT* element = FindElementByIndex(ordinal);
        if (!element)
            continue;
        if (const HYPERTEXT_FONT* font = GetHypertextElementFont(element))
            tables.AddFont(*font);
        else if (element->GetType() == HT_PICTURE || element->GetType() == HT_ALIGNMENT)
            tables.AddColour(0);
    }

    std::string text = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang4108";
    if (!tables.fonts.empty())
    {
        text += "{\\fonttbl";
        for (size_t number = 0; number < tables.fonts.size(); ++number)
        {
            const HYPERTEXT_FONT& font = *tables.fonts[number];
            AppendWord(text, "{\\f", static_cast<int64_t>(number));
            text += FamilyWord(font.m_PitchAndFamily);
            AppendWord(text, "\\fcharset", font.m_CharSet);
            text += ' ';
            // A brace in a face name would end the table early.
            AppendEscaped(text, font.m_FaceName.data(), font.m_FaceName.size());
            text += ";}";
        }
        text += '}';
    }
    if (!tables.colours.empty())
    {
        text += "{\\colortbl";
        for (const COLORREF colour : tables.colours)
        {
            AppendWord(text, "\\red", colour & 0xFF);
            AppendWord(text, "\\green", (colour >> 8) & 0xFF);
            AppendWord(text, "\\blue", (colour >> 16) & 0xFF);
            text += ';';
        }
        text += '}';
    }
    text += "\\viewkind4\\uc1\\pard";

    RTF_FORMAT_STATE state;
    const int32_t lastOrdinal = std::min(lastElement->m_Ordinal, ordinalCount - 1);
    for (int32_t ordinal = std::max(firstElement->m_Ordinal, 0); ordinal <= lastOrdinal; ++ordinal)
    {
        const HYPERTEXT_ELEMENT* element = FindElementByIndex(ordinal);
        if (!element)
            continue;
        const HYPERTEXT_FONT* font = GetHypertextElementFont(element);
        if (font && !font->m_FaceName.empty())
            WriteFormatChanges(text, state, tables, *font);
        switch (element->GetType())
        {
        case HT_TEXT_RUN:
        {
            const auto& run = static_cast<const HYPERTEXT_TEXT_RUN&>(*element);
            const int32_t start = run.GetPosition();
            const int32_t from = std::max(first - start, 0);
            const int32_t to = std::min(last - start + 1, run.GetLength());
            if (from < to)
                AppendEscaped(text, run.m_Text.data() + from, static_cast<size_t>(to - from));
            break;
        }
        case HT_BREAK:
        {
            const int32_t kind = static_cast<const HYPERTEXT_BREAK&>(*element).GetKind();
            if (kind == HT_BREAK_BLANK)
                text += ' ';
            else if (kind == HT_BREAK_PARAGRAPH)
                text += "\\par\r\n";
            break;
        }
        case HT_PICTURE:
            text += WritePictureRtf(static_cast<const HYPERTEXT_PICTURE&>(*element), pictureMode);
            break;
        case HT_ALIGNMENT:
        {
            const int32_t value = static_cast<const HYPERTEXT_ALIGNMENT&>(*element).m_Value;
            if (value == HT_ALIGN_LEFT)
                text += "\\ql ";
            else if (value == HT_ALIGN_RIGHT)
                text += "\\qr ";
            else if (value == HT_ALIGN_CENTRE)
                text += "\\qc ";
            break;
        }
        default: break;
        }
    }
    text += '}';
    return text;
}

std::string HYPERTEXT_VIEW::WritePictureRtf(const HYPERTEXT_PICTURE& picture, int32_t pictureMode)
{
    const HYPERTEXT_DIB* data = picture.GetDib();
    if (!data)
        return {};
    const LOCKED_DIB_BLOCK dib(data->GetDib());
    // A picture shown at no size cannot be recorded or read back.
    if (!dib.m_Info || picture.m_Width <= 0 || picture.m_Height <= 0)
        return {};

    std::string text;
    if (pictureMode == 1)
    {
        SURFACE surface;
        if (surface.Create(COMPACT_SURFACE_FLAGS, dib.m_Width, dib.m_Height) != 1)
            return {};
        HDC context = nullptr;
        if (FAILED(surface.m_Surface->GetDC(&context)) || !context)
            return {};
        // A surface's context draws one pixel per unit, which is the mapping
        // a one-to-one copy wants.
        SetStretchBltMode(context, COLORONCOLOR);
        SetStretchBltMode(context, HALFTONE);
        const int rows = StretchDIBits(context, 0, 0, dib.m_Width, dib.m_Height, 0, 0, dib.m_Width, dib.m_Height,
                                       dib.m_Bits, dib.m_Info, DIB_RGB_COLORS, SRCCOPY);
        surface.m_Surface->ReleaseDC(context);
        if (rows == GDI_ERROR || rows <= 0)
            return {};
        text = WriteCompressedPictureRtf(&surface, dib.m_Width, dib.m_Height, picture.m_Width, picture.m_Height);
    }
    else
    {
        int32_t horizontal = 0;
        int32_t vertical = 0;
        GetScreenPixelsPerInch(horizontal, vertical);
        const int32_t goalWidth = PixelsToHimetric(picture.m_Width, horizontal);
        const int32_t goalHeight = PixelsToHimetric(picture.m_Height, vertical);
        const std::vector<uint8_t> bits = RecordMetafile(dib, picture.m_Width, picture.m_Height);
        const std::unique_ptr<char[]> hex = HexEncode(bits.data(), bits.size());
        if (!hex)
            return {};
        text = "{\\pict\\wmetafile8";
        AppendWord(text, "\\picw", goalWidth);
        AppendWord(text, "\\pich", goalHeight);
        AppendWord(text, "\\picwgoal", goalWidth);
        AppendWord(text, "\\pichgoal", goalHeight);
        text += ' ';
        text += hex.get();
    }
    if (text.empty())
        return {};
    text += '}';
    return text;
}

std::string HYPERTEXT_VIEW::WriteCompressedPictureRtf(SURFACE* surface, int32_t width, int32_t height,
                                                      int32_t goalWidth, int32_t goalHeight)
{
    if (!surface)
        return {};
    MEMORY_STREAM stream;
    if (surface->SaveBitmap(surface->m_State | SAVE_RUN_LENGTH, "image.bm", &stream) != 1)
        return {};
    surface->Release();
    const int64_t saved = stream.GetSize();
    if (saved <= 0 || !stream.GetBuffer())
        return {};

    size_t compressedSize = 0;
    const std::unique_ptr<uint8_t, decltype(&std::free)> compressed(
        CompressBuffer(stream.GetBuffer(), static_cast<size_t>(saved), &compressedSize), &std::free);
    if (!compressed || compressedSize == 0)
        return {};
    const std::unique_ptr<char, decltype(&std::free)> sixBit(EncodeSixBitText(compressed.get(), compressedSize),
                                                             &std::free);
    if (!sixBit)
        return {};
    const size_t length = GetSixBitTextLength(compressedSize);

    std::string text = "{\\pict\\bm";
    AppendWord(text, "\\picw", width);
    AppendWord(text, "\\pich", height);
    AppendWord(text, "\\picwgoal", goalWidth);
    AppendWord(text, "\\pichgoal", goalHeight);
    AppendWord(text, "\\uue", static_cast<int64_t>(length));
    AppendWord(text, "\\zip", saved);
    text += ' ';
    text.append(sixBit.get(), length);
    return text;
}
