// The interface's GDI font.
#include "ui/interface_font.h"

#include <cstring>

#include "core/property.h"
#include "platform/graphics/d3dx_font.h"
#include "render/renderer.h"

namespace
{
// The screen's resolution when there is no screen to ask.
constexpr int DEFAULT_PIXELS_PER_INCH = 96;

// EnumFontFamiliesExA calls this for each face it finds, with the PROPERTY pointer passed through
// data. Raster and vector fonts lack the TrueType bit and are skipped. The result is 1 even for a
// skipped face, because 0 would end the enumeration.
int AddTrueTypeFace(const LOGFONTA* font, const TEXTMETRICA*, DWORD fontType, LPARAM data)
{
    auto* property = reinterpret_cast<PROPERTY*>(data);
    // The full name follows the logical font in the enumeration's record.
    if (property && font && (fontType & TRUETYPE_FONTTYPE))
    {
        const auto* record = reinterpret_cast<const ENUMLOGFONTEXA*>(font);
        // The extra zeroed byte ends a name that fills all LF_FULLFACESIZE bytes of the record.
        char name[LF_FULLFACESIZE + 1] = {};
        std::memcpy(name, record->elfFullName, LF_FULLFACESIZE);
        if (name[0])
            property->AddChoice(TYPED_VALUE(name));
    }
    return 1;
}
} // namespace

ID3DXFont* CreateDeviceFont(const char* face, int points)
{
    IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
    if (!device || !face)
        return nullptr;
    int pixelsPerInch = DEFAULT_PIXELS_PER_INCH;
    if (HDC screen = GetDC(nullptr))
    {
        pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }
    D3DXFONT_DESCA description = {};
    // A point is 1/72 inch, so 12 points at 96 pixels per inch give 16 pixels. The negative sign
    // asks for the character height, without the internal leading.
    description.Height = -MulDiv(points, pixelsPerInch, 72);
    description.MipLevels = 1;
    // The structure starts zeroed and the last byte is not written, so a longer name is cut but
    // still terminated.
    std::strncpy(description.FaceName, face, sizeof description.FaceName - 1);
    ID3DXFont* font = nullptr;
    if (FAILED(D3DXCreateFontIndirectA(device, &description, &font)))
        return nullptr;
    return font;
}

void FillTrueTypeFaceChoices(PROPERTY* property)
{
    if (!property)
        return;
    // The old choices go before the screen is asked for, so a failure below leaves an empty list
    // and not a stale one.
    property->ClearChoices();
    HDC screen = GetDC(nullptr);
    if (!screen)
        return;
    LOGFONTA wanted = {};
    wanted.lfCharSet = ANSI_CHARSET;
    EnumFontFamiliesExA(screen, &wanted, &AddTrueTypeFace, reinterpret_cast<LPARAM>(property), 0);
    ReleaseDC(nullptr, screen);
}

INTERFACE_FONT::~INTERFACE_FONT() { Release(); }

// Only what Create sets is reset. The colour and the lent device context survive, so a replaced
// font keeps both.
void INTERFACE_FONT::Release()
{
    if (m_Font)
        DeleteObject(m_Font);
    m_Font = nullptr;
    m_Face.clear();
    m_TextHeight = 0;
    m_Points = 0;
    m_Bold = m_Italic = m_StrikeOut = m_Underline = false;
}

bool INTERFACE_FONT::Create(const char* face, int points, bool bold, bool italic, bool strikeOut, bool underline,
                            HDC context)
{
    Release();
    if (!face || points == 0)
        return m_Font != nullptr;
    // strnlen stops at 63 characters. GetFaceName returns this text, while GDI below gets at most
    // LF_FACESIZE - 1 characters of it.
    m_Face.assign(face, strnlen(face, FACE_CAPACITY - 1));
    m_Points = points;
    m_Bold = bold;
    m_Italic = italic;
    m_StrikeOut = strikeOut;
    m_Underline = underline;

    // Set only when this call fetched the context itself, so a context from the caller is never
    // released here.
    HDC screen = nullptr;
    if (!context)
        context = screen = GetDC(nullptr);

    LOGFONTA description{};
    std::strncpy(description.lfFaceName, m_Face.c_str(), LF_FACESIZE - 1);
    // MulDiv rounds to the nearest pixel: 10 points at 96 pixels per inch are 13.33, so the height
    // is -13.
    description.lfHeight = -MulDiv(points, GetDeviceCaps(context, LOGPIXELSY), 72);
    description.lfWeight = bold ? 700 : 400;
    description.lfItalic = italic ? 1 : 0;
    description.lfStrikeOut = strikeOut ? 1 : 0;
    description.lfUnderline = underline ? 1 : 0;
    m_Font = CreateFontIndirectA(&description);
    if (m_Font && context)
    {
        // The height can only be measured with the font selected. The previous object goes back
        // afterwards, since a font still selected in a context must not be deleted.
        HGDIOBJ previous = SelectObject(context, m_Font);
        TEXT_HEIGHTS heights;
        if (GetTextHeights(context, &heights))
            m_TextHeight = heights.height;
        if (previous)
            SelectObject(context, previous);
    }
    if (screen)
        ReleaseDC(nullptr, screen);
    return m_Font != nullptr;
}

bool INTERFACE_FONT::CreateWithStyle(const char* face, int points, uint32_t style, HDC context)
{
    return Create(face, points, (style & INTERFACE_FONT_BOLD) != 0, (style & INTERFACE_FONT_ITALIC) != 0,
                  (style & INTERFACE_FONT_STRIKE_OUT) != 0, (style & INTERFACE_FONT_UNDERLINE) != 0, context);
}

// The inverse of CreateWithStyle: bold and underline give 0x1 | 0x4 = 0x5.
uint32_t INTERFACE_FONT::GetStyle() const
{
    return (m_Bold ? INTERFACE_FONT_BOLD : 0u) | (m_Italic ? INTERFACE_FONT_ITALIC : 0u) |
           (m_Underline ? INTERFACE_FONT_UNDERLINE : 0u) | (m_StrikeOut ? INTERFACE_FONT_STRIKE_OUT : 0u);
}

int INTERFACE_FONT::GetHeight() const { return m_TextHeight; }

// Measures with the font that is selected in the lent context; the pass that lends the context has
// to select this one first.
int INTERFACE_FONT::GetCharWidth(char character) const
{
    SIZE size{};
    if (!m_DeviceContext || !GetTextExtentPoint32A(m_DeviceContext, &character, 1, &size))
        return 0;
    return size.cx;
}

// Unlike GetCharWidth this selects the font itself, so it also works outside a drawing pass.
int INTERFACE_FONT::MeasureText(const char* text, HDC context) const
{
    if (!m_Font || !text)
        return 0;
    HDC screen = nullptr;
    if (!context)
        context = m_DeviceContext;
    if (!context)
        context = screen = GetDC(nullptr);
    int width = 0;
    HGDIOBJ previous = SelectObject(context, m_Font);
    SIZE size{};
    if (GetTextExtentPoint32A(context, text, int(std::strlen(text)), &size))
        width = size.cx;
    if (previous)
        SelectObject(context, previous);
    if (screen)
        ReleaseDC(nullptr, screen);
    return width;
}

void INTERFACE_FONT::GetTextExtent(const char* text, int length, SIZE* size) const
{
    if (!size)
        return;
    *size = SIZE{0, 0};
    if (m_DeviceContext && !GetTextExtentPoint32A(m_DeviceContext, text, length, size))
        *size = SIZE{0, 0};
}

void INTERFACE_FONT::SetColourRGB(int red, int green, int blue)
{
    // Only the low eight bits of each channel count: 255, 128, 0 give 0xFF8000, and 256 becomes 0.
    m_Colour = (uint32_t(red & 0xFF) << 16) | (uint32_t(green & 0xFF) << 8) | uint32_t(blue & 0xFF);
}
