#pragma once
// The interface's text font: a GDI font made by face name and size in points,
// with its style, colour and line height. Text layouts, text boxes and
// hypertext boxes measure and draw with it; they lend it a device context only
// for the time of one measuring or drawing pass.
#include <cstdint>
#include <string>

#include "platform/gdi/gdi.h"

class ID3DXFont;
class PROPERTY;

// A device font of the face at the size in points as the screen shows it,
// with one reference for the caller; null without a graphics device or when
// the font cannot be made. Callers keep the size to their own range.
ID3DXFont* CreateDeviceFont(const char* face, int points);

// Lists the full names of the TrueType faces for Western text as the
// property's choices, replacing any it had.
void FillTrueTypeFaceChoices(PROPERTY* property);

// What a text layout needs of any font: its line height and the advance of one
// character.
class INTERFACE_FONT_BASE
{
public:
    virtual ~INTERFACE_FONT_BASE() = default;
    virtual int GetHeight() const = 0;
    virtual int GetCharWidth(char character) const = 0;
};

// Style bits of CreateWithStyle and GetStyle.
enum : uint32_t
{
    INTERFACE_FONT_BOLD = 0x1,
    INTERFACE_FONT_ITALIC = 0x2,
    INTERFACE_FONT_UNDERLINE = 0x4,
    INTERFACE_FONT_STRIKE_OUT = 0x8,
};

class INTERFACE_FONT : public INTERFACE_FONT_BASE
{
public:
    // Longest face name kept, terminator included.
    static constexpr size_t FACE_CAPACITY = 64;

    INTERFACE_FONT() = default;
    ~INTERFACE_FONT() override;
    INTERFACE_FONT(const INTERFACE_FONT&) = delete;
    INTERFACE_FONT& operator=(const INTERFACE_FONT&) = delete;

    // Replaces any font held. Measured on the given context, or on the
    // screen's when null. False (and no font) for a null face, 0 points or a
    // face that cannot be made.
    bool Create(const char* face, int points, bool bold, bool italic, bool strikeOut, bool underline,
                HDC context = nullptr);
    // The same with the INTERFACE_FONT_* style bits.
    bool CreateWithStyle(const char* face, int points, uint32_t style, HDC context = nullptr);
    uint32_t GetStyle() const;

    // The text height (the font's tmHeight) in pixels; 0 without a font.
    int GetHeight() const override;
    // The advance of one character through the lent device context; 0 when
    // none is lent or the font cannot be measured.
    int GetCharWidth(char character) const override;

    // Width of a whole text in the font, on the given, the lent or the
    // screen's device context; 0 without a font.
    int MeasureText(const char* text, HDC context = nullptr) const;
    // Extent of `length` characters through the lent context (0 x 0 without one).
    void GetTextExtent(const char* text, int length, SIZE* size) const;

    // Colour as 0x00RRGGBB.
    void SetColourRGB(int red, int green, int blue);
    void SetColour(uint32_t colour) { m_Colour = colour; }
    uint32_t GetColour() const { return m_Colour; }

    // The device context a measuring or drawing pass lends the font; null
    // outside such a pass. The font is not selected into it by this call.
    void SetDeviceContext(HDC context) { m_DeviceContext = context; }
    HDC GetDeviceContext() const { return m_DeviceContext; }

    HFONT GetHandle() const { return m_Font; }
    bool Exists() const { return m_Font != nullptr; }
    const std::string& GetFaceName() const { return m_Face; }
    int GetPoints() const { return m_Points; }
    bool IsBold() const { return m_Bold; }
    bool IsItalic() const { return m_Italic; }
    bool IsStrikeOut() const { return m_StrikeOut; }
    bool IsUnderline() const { return m_Underline; }

private:
    void Release();

    HFONT m_Font = nullptr;            // owned
    std::string m_Face;                // at most FACE_CAPACITY - 1 characters
    HDC m_DeviceContext = nullptr;     // lent, not owned
    uint32_t m_Colour = 0;             // 0x00RRGGBB
    int m_TextHeight = 0;
    int m_Points = 0;
    bool m_Bold = false;
    bool m_Italic = false;
    bool m_StrikeOut = false;
    bool m_Underline = false;
};
