// The shared base of hypertext objects, the character format and the colour
// and face helpers.
#include "hypertext/hypertext_object.h"

#include <algorithm>
#include <cctype>

#include "hypertext/html_colour.h"

void HYPERTEXT_OBJECT::AddRef()
{
    ++m_RefCount;
}

int32_t HYPERTEXT_OBJECT::Release(bool destroyAtZero)
{
    // A surplus call on an object kept alive at zero leaves here, before the destroyAtZero test,
    // so it neither takes the count below zero nor deletes the object.
    if (m_RefCount <= 0)
        return 0;
    // The result is kept in a local because the member is gone once the object has deleted itself.
    const int32_t count = --m_RefCount;
    if (count == 0 && destroyAtZero)
        delete this;
    return count;
}

HYPERTEXT_FONT::HYPERTEXT_FONT() : m_FaceName("Arial")
{
}

// The base copy constructor starts the copy with a count of 1 of its own, whatever the source's
// count is.
HYPERTEXT_FONT::HYPERTEXT_FONT(const HYPERTEXT_FONT& source) : HYPERTEXT_OBJECT(source)
{
    CopyAttributes(source);
}

// The copy constructor relies on this list, so a new attribute must be added here and in IsEqual,
// or copies would silently keep its default.
void HYPERTEXT_FONT::CopyAttributes(const HYPERTEXT_FONT& source)
{
    m_FaceName = source.m_FaceName;
    m_Size = source.m_Size;
    m_Colour = source.m_Colour;
    m_Bold = source.m_Bold;
    m_Italic = source.m_Italic;
    m_Underline = source.m_Underline;
    m_PitchAndFamily = source.m_PitchAndFamily;
    m_CharSet = source.m_CharSet;
}

bool HYPERTEXT_FONT::IsEqual(const HYPERTEXT_FONT& other) const
{
    return m_FaceName == other.m_FaceName && m_Size == other.m_Size && m_Colour == other.m_Colour &&
           m_Bold == other.m_Bold && m_Italic == other.m_Italic && m_Underline == other.m_Underline &&
           m_PitchAndFamily == other.m_PitchAndFamily && m_CharSet == other.m_CharSet;
}

void HYPERTEXT_FONT::SetColourByName(const char* text)
{
    m_Colour = HtmlColourToColorref(text);
}

const char* GetFaceForFamily(int32_t pitchAndFamily)
{
    // Pitch bits are not masked off: 0x12 is not 0x10 and ends at Arial, as does
    // HYPERTEXT_FF_SWISS, which has no case.
    switch (pitchAndFamily)
    {
    case HYPERTEXT_FF_ROMAN:
        return "Times New Roman";
    case HYPERTEXT_FF_MODERN:
        return "Courier New";
    case HYPERTEXT_FF_SCRIPT:
        return "Script";
    case HYPERTEXT_FF_DECORATIVE:
        return "Old English";
    default:
        return "Arial";
    }
}

std::string CapitaliseWords(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    // Stays true until a letter is met, so "3rd" becomes "3Rd". Only a space sets it again:
    // "well-known" becomes "Well-known".
    bool wordStart = true;
    for (const char c : text)
    {
        // The cctype functions are undefined for negative values, which a plain char above 127 can
        // have.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u) && wordStart)
        {
            result += static_cast<char>(std::toupper(u));
            wordStart = false;
        }
        else if (c == ' ')
        {
            result += c;
            wordStart = true;
        }
        else if (std::isupper(u))
            result += static_cast<char>(std::tolower(u));
        else
            result += c;
    }
    return result;
}

namespace
{
uint32_t LargestChannel(COLORREF colour)
{
    return std::max({colour & 0xFFu, (colour >> 8) & 0xFFu, (colour >> 16) & 0xFFu});
}
} // namespace

COLORREF RgbColourAtFullBrightness(COLORREF colour)
{
    // One amount for all channels keeps their differences, not their ratios, and none can pass
    // 255: 100, 50, 0 is raised by 155 to 255, 205, 155. Black becomes white.
    const uint32_t raise = 255 - LargestChannel(colour);
    const uint32_t red = (colour & 0xFFu) + raise;
    const uint32_t green = ((colour >> 8) & 0xFFu) + raise;
    const uint32_t blue = ((colour >> 16) & 0xFFu) + raise;
    return red | (green << 8) | (blue << 16);
}

float RgbColourBrightness(COLORREF colour)
{
    return static_cast<float>(LargestChannel(colour)) * (1.0f / 255.0f);
}

COLORREF ScaleRgbColour(COLORREF colour, float factor)
{
    COLORREF result = 0;
    for (int shift = 0; shift < 24; shift += 8)
    {
        // For example, 200 at factor 1.5 gives 300, which is stored as 44.
        const float scaled = static_cast<float>((colour >> shift) & 0xFFu) * factor;
        // Truncated toward zero; only the low 8 bits are kept, so a factor
        // above 1 can wrap. Values outside int64 (a huge or odd factor) give 0
        // rather than undefined behaviour.
        int64_t channel = 0;
        if (scaled > -9.0e18f && scaled < 9.0e18f)
            channel = static_cast<int64_t>(scaled);
        result |= (static_cast<uint32_t>(channel) & 0xFFu) << shift;
    }
    return result;
}

void AddFontTableEntry(HYPERTEXT_FONT_TABLE& table, int32_t number, HYPERTEXT_FONT* font)
{
    // The entry adds its own reference, so the caller still has to release the one it holds.
    // Numbers are appended without a check for duplicates.
    table.emplace_back(number, HYPERTEXT_REF<HYPERTEXT_FONT>::Sharing(font));
}

namespace
{
float g_DrawingScale = 1.0f;
}

float GetHypertextDrawingScale()
{
    return g_DrawingScale;
}

// The value stays for all later readers, so a temporary change has to be put back by its caller.
void SetHypertextDrawingScale(float scale)
{
    g_DrawingScale = scale;
}
