#pragma once
// What every hypertext document shares: the reference-counted base of objects
// that several holders keep (fonts, picture data, views), a holder that keeps
// one reference, the character format of text, and the colour and face helpers.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h" // COLORREF

class HYPERTEXT_OBJECT
{
public:
    HYPERTEXT_OBJECT() = default;
    HYPERTEXT_OBJECT(const HYPERTEXT_OBJECT&) : m_RefCount(1) {}
    HYPERTEXT_OBJECT& operator=(const HYPERTEXT_OBJECT&) = delete;
    virtual ~HYPERTEXT_OBJECT() = default;

    void AddRef();
    // A count of 0 stays 0. At 0 with destroyAtZero the object deletes itself.
    int32_t Release(bool destroyAtZero);
    int32_t GetRefCount() const { return m_RefCount; }

private:
    int32_t m_RefCount = 1;
};

// Holds one reference to a shared object. Adopt takes over the reference a
// new object starts with; Share adds one of its own.
template <class T> class HYPERTEXT_REF
{
public:
    HYPERTEXT_REF() = default;
    HYPERTEXT_REF(const HYPERTEXT_REF& other) { Share(other.m_Object); }
    HYPERTEXT_REF(HYPERTEXT_REF&& other) noexcept : m_Object(std::exchange(other.m_Object, nullptr)) {}
    HYPERTEXT_REF& operator=(const HYPERTEXT_REF& other)
    {
        Share(other.m_Object);
        return *this;
    }
    HYPERTEXT_REF& operator=(HYPERTEXT_REF&& other) noexcept
    {
        if (this != &other)
            Adopt(std::exchange(other.m_Object, nullptr));
        return *this;
    }
    ~HYPERTEXT_REF() { Reset(); }

    static HYPERTEXT_REF Adopting(T* object)
    {
        HYPERTEXT_REF ref;
        ref.m_Object = object;
        return ref;
    }
    static HYPERTEXT_REF Sharing(T* object)
    {
        HYPERTEXT_REF ref;
        ref.Share(object);
        return ref;
    }

    // A reference to the new object is added before the old one is let go,
    // so sharing what is already held is safe.
    void Share(T* object)
    {
        if (object)
            static_cast<HYPERTEXT_OBJECT*>(object)->AddRef();
        Adopt(object);
    }
    void Adopt(T* object)
    {
        T* old = std::exchange(m_Object, object);
        if (old)
            static_cast<HYPERTEXT_OBJECT*>(old)->Release(true);
    }
    void Reset() { Adopt(nullptr); }
    // Hands the reference to the caller.
    T* Detach() { return std::exchange(m_Object, nullptr); }

    T* Get() const { return m_Object; }
    T* operator->() const { return m_Object; }
    T& operator*() const { return *m_Object; }
    explicit operator bool() const { return m_Object != nullptr; }

private:
    T* m_Object = nullptr;
};

// LOGFONT pitch and family values the face table knows.
constexpr int32_t HYPERTEXT_FF_ROMAN = 0x10;
constexpr int32_t HYPERTEXT_FF_SWISS = 0x20;
constexpr int32_t HYPERTEXT_FF_MODERN = 0x30;
constexpr int32_t HYPERTEXT_FF_SCRIPT = 0x40;
constexpr int32_t HYPERTEXT_FF_DECORATIVE = 0x50;
// The process-wide character set of new fonts (DEFAULT_CHARSET).
constexpr int32_t HYPERTEXT_DEFAULT_CHARSET = 1;

// The character format of text runs, blanks and the insertion format.
class HYPERTEXT_FONT : public HYPERTEXT_OBJECT
{
public:
    // "Arial", size 0 (10 points when made), black, plain, FF_SWISS.
    HYPERTEXT_FONT();
    HYPERTEXT_FONT(const HYPERTEXT_FONT& source);
    HYPERTEXT_FONT& operator=(const HYPERTEXT_FONT&) = delete;

    // Every attribute; the reference count stays.
    void CopyAttributes(const HYPERTEXT_FONT& source);
    // Face names compared with case.
    bool IsEqual(const HYPERTEXT_FONT& other) const;
    // An HTML colour name or hexadecimal colour text.
    void SetColourByName(const char* text);

    std::string m_FaceName; // empty: the face of the family
    int32_t m_Size = 0;     // points; 0 is made as 10
    COLORREF m_Colour = 0;
    uint8_t m_Bold = 0;
    uint8_t m_Italic = 0;
    uint8_t m_Underline = 0;
    int32_t m_PitchAndFamily = HYPERTEXT_FF_SWISS;
    int32_t m_CharSet = HYPERTEXT_DEFAULT_CHARSET;
};

// The face of a family when a font names none; only the exact values match.
const char* GetFaceForFamily(int32_t pitchAndFamily);
// The first letter of every word upper case, every other letter lower case.
std::string CapitaliseWords(const std::string& text);
// Each channel raised by 255 minus the largest; the top byte 0.
COLORREF RgbColourAtFullBrightness(COLORREF colour);
// The largest channel / 255.
float RgbColourBrightness(COLORREF colour);
// Each channel times the factor, truncated, low 8 bits kept.
COLORREF ScaleRgbColour(COLORREF colour, float factor);

// The font table of an RTF text: numbers and the fonts they name.
using HYPERTEXT_FONT_TABLE = std::vector<std::pair<int32_t, HYPERTEXT_REF<HYPERTEXT_FONT>>>;
void AddFontTableEntry(HYPERTEXT_FONT_TABLE& table, int32_t number, HYPERTEXT_FONT* font);

// The process-wide drawing scale (1.0): multiplies font heights and drawn
// coordinates; measurement runs at 1.0.
float GetHypertextDrawingScale();
void SetHypertextDrawingScale(float scale);

// The LOGFONT a font is made from at a vertical resolution (dots per inch),
// its height multiplied by the drawing scale.
LOGFONTA DescribeHypertextFont(const HYPERTEXT_FONT& font, int32_t pixelsPerInch);
