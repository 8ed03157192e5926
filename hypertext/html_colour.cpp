// Colour names and hexadecimal colour texts of HTML.
#include "hypertext/html_colour.h"

#include <cstdint>
#include <cstring>

#include "hypertext/hypertext_document.h"

namespace
{
struct NAMED_COLOUR
{
    const char* m_Name;
    uint32_t m_Rgb; // 0xRRGGBB
};

constexpr NAMED_COLOUR NAMED_COLOURS[] = {
    {"aqua", 0x00FFFF},   {"black", 0x000000}, {"blue", 0x0000FF},   {"fuchsia", 0xFF00FF},
    {"gray", 0x808080},   {"green", 0x008000}, {"lime", 0x00FF00},   {"maroon", 0x800000},
    {"navy", 0x000080},   {"olive", 0x808000}, {"purple", 0x800080}, {"red", 0xFF0000},
    {"silver", 0xC0C0C0}, {"teal", 0x008080},  {"white", 0xFFFFFF},  {"yellow", 0xFFFF00},
};

// Longer texts are cut here before they are read.
constexpr size_t MAX_COLOUR_TEXT = 259;

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(const char* text, size_t length, const char* name)
{
    const size_t nameLength = std::strlen(name);
    if (length != nameLength)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        if (LowerAscii(text[i]) != name[i])
            return false;
    }
    return true;
}

uint32_t HexValue(char c)
{
    c = LowerAscii(c);
    if (c >= '0' && c <= '9')
        return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint32_t>(c - 'a' + 10);
    // Anything else still takes its digit's place.
    return 0;
}

COLORREF RgbToColorref(uint32_t rgb)
{
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

COLORREF ReadColour(const char* text, size_t length)
{
    if (length > MAX_COLOUR_TEXT)
        length = MAX_COLOUR_TEXT;
    for (const NAMED_COLOUR& named : NAMED_COLOURS)
    {
        if (EqualsIgnoringCase(text, length, named.m_Name))
            return RgbToColorref(named.m_Rgb);
    }
    if (length == 0 || text[0] != '#')
        return 0;
    // Every character after the '#' shifts in one digit, so "#abc" is
    // 0x000abc (no short form) and only the last six digits count.
    uint32_t value = 0;
    for (size_t i = 1; i < length; ++i)
        value = (value << 4) + HexValue(text[i]);
    return RgbToColorref(value & 0xFFFFFF);
}
} // namespace

COLORREF HtmlColourToColorref(const char* text)
{
    if (!text)
        return 0;
    return ReadColour(text, std::strlen(text));
}

COLORREF ParseHtmlColour(const std::string& text)
{
    // A text ends at its first character 0, as the C string it came from.
    return HtmlColourToColorref(text.c_str());
}

COLORREF HYPERTEXT_DOCUMENT::SetBackgroundColourText(const std::string& text)
{
    m_BackgroundColour = ParseHtmlColour(text);
    return m_BackgroundColour;
}
