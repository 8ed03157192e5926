// Fonts of a hypertext document: GDI fonts made in the device context that the
// root view's rendering surface lends, their metrics and text widths.
#include <cstring>

#include "hypertext/hypertext_document.h"
#include "hypertext/hypertext_view.h"
#include "image/surface.h"
#include "platform/ddraw/ddraw.h"
#include "ui/interface_hypertext_box.h"

namespace
{
// Holds a context for one operation: acquires one when none is held and gives
// back only what it acquired.
class SCOPED_DOCUMENT_DC
{
public:
    // A context already in the slot is only borrowed: m_Held is set but m_Acquired is not, so the
    // end of this scope leaves it in place. Scopes can therefore nest. MeasureFont acquires the
    // context, and the scope inside CreateGdiFont finds the slot filled and leaves it to
    // MeasureFont to release.
    explicit SCOPED_DOCUMENT_DC(HYPERTEXT_DOCUMENT& document) : m_Document(document)
    {
        HDC* slot = document.GetDCSlot();
        if (slot && *slot)
            m_Held = true;
        else
            m_Held = m_Acquired = document.AcquireDC();
    }
    ~SCOPED_DOCUMENT_DC() { Release(); }
    SCOPED_DOCUMENT_DC(const SCOPED_DOCUMENT_DC&) = delete;
    SCOPED_DOCUMENT_DC& operator=(const SCOPED_DOCUMENT_DC&) = delete;

    // The context, null without one.
    HDC Get() const
    {
        // The slot is read again on each call, so a context that has been released meanwhile comes
        // back as null instead of as a stale handle.
        HDC* slot = m_Document.GetDCSlot();
        return m_Held && slot ? *slot : nullptr;
    }
    void Release()
    {
        if (m_Acquired)
            m_Document.ReleaseDC();
        // Clearing the flag makes a second call do nothing, including the one from the destructor
        // after an early Release.
        m_Acquired = false;
    }

private:
    HYPERTEXT_DOCUMENT& m_Document;
    bool m_Held = false;
    bool m_Acquired = false;
};

// A new GDI font selected into the context with the state measuring asks for;
// everything is restored and the font deleted when it goes.
class SCOPED_MEASURING_FONT
{
public:
    // Takes ownership of the font even when the context is null; the destructor then deletes it
    // without touching any context state.
    SCOPED_MEASURING_FONT(HDC context, HFONT font, COLORREF colour) : m_Context(context), m_Font(font)
    {
        if (!m_Context || !m_Font)
            return;
        m_PreviousFont = SelectObject(m_Context, m_Font);
        m_PreviousMode = SetBkMode(m_Context, TRANSPARENT);
        m_PreviousColour = SetTextColor(m_Context, colour);
        m_PreviousAlign = SetTextAlign(m_Context, TA_BASELINE);
    }
    ~SCOPED_MEASURING_FONT()
    {
        // The same test as in the constructor, so state is restored only where previous values
        // were saved.
        if (m_Context && m_Font)
        {
            SetBkMode(m_Context, m_PreviousMode);
            SetTextAlign(m_Context, m_PreviousAlign);
            SetTextColor(m_Context, m_PreviousColour);
            // The previous font must go back before DeleteObject, because GDI does not delete a
            // font that is still selected into a context.
            SelectObject(m_Context, m_PreviousFont);
        }
        if (m_Font)
            DeleteObject(m_Font);
    }
    SCOPED_MEASURING_FONT(const SCOPED_MEASURING_FONT&) = delete;
    SCOPED_MEASURING_FONT& operator=(const SCOPED_MEASURING_FONT&) = delete;

    bool IsSelected() const { return m_Context && m_Font; }

private:
    HDC m_Context;
    HFONT m_Font;
    HGDIOBJ m_PreviousFont = nullptr;
    int m_PreviousMode = OPAQUE;
    COLORREF m_PreviousColour = 0;
    UINT m_PreviousAlign = TA_TOP;
};

// Measurement is in unscaled pixels whatever the drawing scale.
class SCOPED_UNIT_SCALE
{
public:
    // The scale is shared state that DescribeHypertextFont multiplies into the font height, so
    // this object must exist before the font is created.
    SCOPED_UNIT_SCALE() : m_Scale(GetHypertextDrawingScale()) { SetHypertextDrawingScale(1.0f); }
    ~SCOPED_UNIT_SCALE() { SetHypertextDrawingScale(m_Scale); }
    SCOPED_UNIT_SCALE(const SCOPED_UNIT_SCALE&) = delete;
    SCOPED_UNIT_SCALE& operator=(const SCOPED_UNIT_SCALE&) = delete;

private:
    float m_Scale;
};
} // namespace

// The context goes into the root view's slot, which the view and its cells share. Holders are not
// counted: a second call just succeeds, and a single ReleaseDC ends the context for all of them.
bool HYPERTEXT_DOCUMENT::AcquireDC()
{
    HDC* slot = GetDCSlot();
    SURFACE** surfaceSlot = GetSurfaceSlot();
    if (!slot || !surfaceSlot)
        return false;
    if (*slot)
        return true;
    SURFACE* surface = *surfaceSlot;
    if (!surface || !surface->IsValid() || !surface->m_Surface)
        return false;
    HDC context = nullptr;
    if (FAILED(surface->m_Surface->GetDC(&context)) || !context)
        return false;
    *slot = context;
    return true;
}

bool HYPERTEXT_DOCUMENT::ReleaseDC()
{
    HDC* slot = GetDCSlot();
    if (!slot || !*slot)
        return true;
    SURFACE** surfaceSlot = GetSurfaceSlot();
    SURFACE* surface = surfaceSlot ? *surfaceSlot : nullptr;
    // The slot is emptied even when the surface is gone, so later calls do not take the old handle
    // for a held context.
    if (surface && surface->m_Surface)
        surface->m_Surface->ReleaseDC(*slot);
    *slot = nullptr;
    return true;
}

LOGFONTA DescribeHypertextFont(const HYPERTEXT_FONT& font, int32_t pixelsPerInch)
{
    LOGFONTA description;
    std::memset(&description, 0, sizeof(description));
    const int points = font.m_Size == 0 ? 10 : font.m_Size;
    // MulDiv rounds to the nearest pixel before the scale is applied: 10 points at 96 pixels per
    // inch give 13, and a scale of 1.5 then makes the height -19.5, stored as -19.
    const int pixels = MulDiv(points, pixelsPerInch, 72);
    // A negative height asks for that character height; truncated toward zero.
    description.lfHeight = static_cast<LONG>(-static_cast<double>(pixels) * GetHypertextDrawingScale());
    description.lfWeight = font.m_Bold ? 700 : 400;
    description.lfItalic = font.m_Italic ? 1 : 0;
    description.lfUnderline = font.m_Underline ? 1 : 0;
    const char* face = font.m_FaceName.empty() ? GetFaceForFamily(font.m_PitchAndFamily) : font.m_FaceName.c_str();
    // Copies at most LF_FACESIZE - 1 characters; the last byte stays zero from the memset, so a
    // longer name is cut but still terminated.
    std::strncpy(description.lfFaceName, face, LF_FACESIZE - 1);
    description.lfPitchAndFamily = static_cast<BYTE>(font.m_PitchAndFamily & 0xFF);
    description.lfCharSet = static_cast<BYTE>(font.m_CharSet & 0xFF);
    return description;
}

// The caller owns the returned font and must delete it. Null comes back when no context can be
// had.
HFONT HYPERTEXT_DOCUMENT::CreateGdiFont(const HYPERTEXT_FONT& font)
{
    int32_t pixelsPerInch = 0;
    {
        // The context is needed only to read the vertical resolution, so the block gives it back,
        // if it was acquired here, before the font is created.
        SCOPED_DOCUMENT_DC context(*this);
        if (!context.Get())
            return nullptr;
        pixelsPerInch = GetDeviceCaps(context.Get(), LOGPIXELSY);
    }
    const LOGFONTA description = DescribeHypertextFont(font, pixelsPerInch);
    return CreateFontIndirectA(&description);
}

// Unlike MeasureText, this leaves the drawing scale alone, so metrics, ascents and descents are
// those of the font at the current scale.
template <typename MEASURE>
bool HYPERTEXT_DOCUMENT::MeasureFont(const HYPERTEXT_FONT& font, MEASURE measure)
{
    SCOPED_DOCUMENT_DC context(*this);
    if (!context.Get())
        return false;
    // Declared after the context scope, so it is destroyed first: the old font and modes are
    // restored while the context is still held.
    SCOPED_MEASURING_FONT selected(context.Get(), CreateGdiFont(font), font.m_Colour);
    return selected.IsSelected() && measure(context.Get());
}

bool HYPERTEXT_DOCUMENT::GetFontMetrics(const HYPERTEXT_FONT& font, TEXTMETRICA& metrics)
{
    return MeasureFont(font, [&metrics](HDC context) { return GetTextMetricsA(context, &metrics) != FALSE; });
}

// Ascents and descents ask only for the heights: the whole metrics would look
// through every character of the font for the widest.
int32_t HYPERTEXT_DOCUMENT::GetFontAscent(const HYPERTEXT_FONT& font)
{
    TEXT_HEIGHTS heights;
    // The heights are read only after a successful measurement; a missing context or font gives 0.
    return MeasureFont(font, [&heights](HDC context) { return GetTextHeights(context, &heights) != FALSE; })
               ? heights.ascent
               : 0;
}

int32_t HYPERTEXT_DOCUMENT::GetFontDescent(const HYPERTEXT_FONT& font)
{
    TEXT_HEIGHTS heights;
    return MeasureFont(font, [&heights](HDC context) { return GetTextHeights(context, &heights) != FALSE; })
               ? heights.descent
               : 0;
}

// Works on the font that the caller has already selected into a held context. It acquires nothing
// itself and returns 0 when the slot is empty.
int32_t HYPERTEXT_DOCUMENT::GetSelectedFontAscent()
{
    HDC* slot = GetDCSlot();
    TEXT_HEIGHTS heights;
    return slot && *slot && GetTextHeights(*slot, &heights) ? heights.ascent : 0;
}

int32_t HYPERTEXT_DOCUMENT::GetSelectedFontDescent()
{
    HDC* slot = GetDCSlot();
    TEXT_HEIGHTS heights;
    return slot && *slot && GetTextHeights(*slot, &heights) ? heights.descent : 0;
}

int32_t HYPERTEXT_DOCUMENT::MeasureText(const std::string& text, const HYPERTEXT_FONT& font)
{
    SCOPED_DOCUMENT_DC context(*this);
    if (!context.Get())
        return 0;
    SCOPED_UNIT_SCALE unitScale;
    // CreateGdiFont runs here under the unit scale, so a 12 point font at 96 pixels per inch is
    // measured 16 pixels high even while drawing is scaled.
    SCOPED_MEASURING_FONT selected(context.Get(), CreateGdiFont(font), font.m_Colour);
    SIZE size{};
    if (!selected.IsSelected() ||
        !GetTextExtentPoint32A(context.Get(), text.data(), static_cast<int>(text.size()), &size))
        return 0;
    return size.cx;
}

// The width follows the scale at which the selected font was created, since nothing is reset here.
// Selecting a font once and measuring many pieces avoids making a new font for each, as
// MeasureText does.
int32_t HYPERTEXT_DOCUMENT::MeasureTextInSelectedFont(const std::string& text)
{
    HDC* slot = GetDCSlot();
    SIZE size{};
    if (!slot || !*slot || !GetTextExtentPoint32A(*slot, text.data(), static_cast<int>(text.size()), &size))
        return 0;
    return size.cx;
}

HYPERTEXT_FONT* HYPERTEXT_DOCUMENT::GetOwnerFont() const
{
    HYPERTEXT_VIEW* root = GetRootView();
    if (!root)
        return nullptr;
    // The cast gives null both for a missing owner and for one that is not a hypertext box, so
    // callers must be ready for a null font.
    auto* control = dynamic_cast<HYPERTEXTBOX_CONTROL*>(root->m_Owner);
    return control ? control->GetInsertionFont() : nullptr;
}
