// The interface's GDI font.
#include "ui/interface_font.h"

#include <cstring>

INTERFACE_FONT::~INTERFACE_FONT() { Release(); }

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
    m_Face.assign(face, strnlen(face, FACE_CAPACITY - 1));
    m_Points = points;
    m_Bold = bold;
    m_Italic = italic;
    m_StrikeOut = strikeOut;
    m_Underline = underline;

    HDC screen = nullptr;
    if (!context)
        context = screen = GetDC(nullptr);

    LOGFONTA description{};
    std::strncpy(description.lfFaceName, m_Face.c_str(), LF_FACESIZE - 1);
    description.lfHeight = -MulDiv(points, GetDeviceCaps(context, LOGPIXELSY), 72);
    description.lfWeight = bold ? 700 : 400;
    description.lfItalic = italic ? 1 : 0;
    description.lfStrikeOut = strikeOut ? 1 : 0;
    description.lfUnderline = underline ? 1 : 0;
    m_Font = CreateFontIndirectA(&description);
    if (m_Font && context)
    {
        HGDIOBJ previous = SelectObject(context, m_Font);
        TEXTMETRICA metrics{};
        if (GetTextMetricsA(context, &metrics))
            m_TextHeight = metrics.tmHeight;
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

uint32_t INTERFACE_FONT::GetStyle() const
{
    return (m_Bold ? INTERFACE_FONT_BOLD : 0u) | (m_Italic ? INTERFACE_FONT_ITALIC : 0u) |
           (m_Underline ? INTERFACE_FONT_UNDERLINE : 0u) | (m_StrikeOut ? INTERFACE_FONT_STRIKE_OUT : 0u);
}

int INTERFACE_FONT::GetHeight() const { return m_TextHeight; }

int INTERFACE_FONT::GetCharWidth(char character) const
{
    SIZE size{};
    if (!m_DeviceContext || !GetTextExtentPoint32A(m_DeviceContext, &character, 1, &size))
        return 0;
    return size.cx;
}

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
    m_Colour = (uint32_t(red & 0xFF) << 16) | (uint32_t(green & 0xFF) << 8) | uint32_t(blue & 0xFF);
}
