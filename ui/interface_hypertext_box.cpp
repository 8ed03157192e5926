/*
 * Shows a hypertext document as an interface element. A HYPERTEXT_BOX holds the document's view
 * and draws into the control's own surface; Draw copies that surface into a texture and puts it on
 * the screen. Mouse positions are shifted into the box's coordinates on the way in, while the
 * pressed, hovered and focused elements are shared through g_InterfaceRoles. Edits end in
 * NotifyChanged, which marks the control for the next copy and tells the change callback. A view
 * can have other holders, so the control clears the view's pointers to itself and its surface
 * before letting it go.
 */
#include "ui/interface_hypertext_box.h"

#include <cstring>

#include "image/surface_transfer.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "ui/interface_font.h"

namespace
{
// Each control makes its texture under this name; SetAlphaTexture under the
// second spelling.
constexpr const char* TEXTURE_NAME = "Hypertextbox Texture";
constexpr const char* ALPHA_TEXTURE_NAME = "Hypertextbox texture";
// Taken as the current text colour by SetTextBrightness and SetTextHue when the box reports none.
constexpr COLORREF WHITE_COLORREF = 0xFFFFFF;

// The interface keeps colours as 0x00RRGGBB; documents keep COLORREFs.
COLORREF ColourOfInterfaceFont(uint32_t rgb)
{
    // The two layouts have red and blue swapped: 0xFF8000 becomes RGB(255, 128, 0), which is the
    // COLORREF 0x0080FF.
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// A view the control stops showing may live on in other holders: it must
// not keep pointing at the control or at its surface.
void LetGoOfView(HYPERTEXT_VIEW* view, const INTERFACE_ELEMENT* control, const SURFACE* surface)
{
    if (!view)
        return;
    // Each pointer is cleared only while it still names this control or its surface; another
    // control may have taken the view over, and its settings must stay.
    if (view->m_Owner == control)
        view->m_Owner = nullptr;
    if (view->m_RenderSurface == surface)
        view->SetRenderSurface(nullptr, false);
}

// The extra byte carries the terminating zero along, so the result can be used as a C string.
std::unique_ptr<char[]> CopyText(const std::string& text)
{
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}
} // namespace

// ---------------------------------------------------------------------------
// Construction

HYPERTEXTBOX_CONTROL::HYPERTEXTBOX_CONTROL()
{
    m_Id = ELEMENT_NO_ID;
    m_Flags = ELEMENT_HYPERTEXTBOX;
    m_CanHaveFocus = 1;
    m_Box = std::make_unique<HYPERTEXT_BOX>();
    m_Box->SetOwner(this);
}

// The copy calls the same callbacks with the same data. The surface and texture are not taken
// over; a later SetRect makes the copy's own.
HYPERTEXTBOX_CONTROL::HYPERTEXTBOX_CONTROL(const HYPERTEXTBOX_CONTROL& other)
    : INTERFACE_ELEMENT(other), TEXT_CONTROL_INTERFACE(other), m_LinkPressCallback(other.m_LinkPressCallback),
      m_LinkPressData(other.m_LinkPressData), m_LinkReleaseCallback(other.m_LinkReleaseCallback),
      m_LinkReleaseData(other.m_LinkReleaseData), m_ChangeCallback(other.m_ChangeCallback),
      m_ChangeData(other.m_ChangeData), m_InsertionFont(other.m_InsertionFont), m_AlphaTexture(other.m_AlphaTexture)
{
    // The copy gets a box even when the source has none.
    m_Box = other.m_Box ? std::make_unique<HYPERTEXT_BOX>(*other.m_Box) : std::make_unique<HYPERTEXT_BOX>();
    // The copy would still draw into the source's surface: it waits for its own.
    m_Box->SetRenderSurface(nullptr);
    // Without this the copied box would still name the source control as its owner.
    m_Box->SetOwner(this);
}

HYPERTEXTBOX_CONTROL::~HYPERTEXTBOX_CONTROL()
{
    // Timers and roles refer to elements by plain pointer, so this control has to leave them
    // before its memory goes.
    RemoveElementTimers(this);
    ClearElementRoles(this);
    // Someone else may still hold the view: it must not point back here.
    if (HYPERTEXT_VIEW* view = View())
    {
        if (view->m_Owner == this)
            view->m_Owner = nullptr;
        if (view->m_RenderSurface == &m_Surface)
            m_Box->SetRenderSurface(nullptr);
    }
    // The box goes before the surface it may have been drawing into.
    m_Box.reset();
    m_InsertionFont.Reset();
    ReleaseTexture();
    m_Surface.Release();
}

// The result can be null, with or without a box, so callers test it.
HYPERTEXT_VIEW* HYPERTEXTBOX_CONTROL::View() const
{
    return m_Box ? m_Box->GetView(false) : nullptr;
}

bool HYPERTEXTBOX_CONTROL::HasFocus() const
{
    return g_InterfaceRoles.m_Focused == this;
}

// The marks are set before the callback runs, so a callback that looks at the control already
// finds it due for redrawing. This works without a box too.
void HYPERTEXTBOX_CONTROL::NotifyChanged()
{
    m_LayoutDirty = 1;
    Invalidate();
    if (m_ChangeCallback)
        m_ChangeCallback(m_Id, m_ChangeData);
}

// ---------------------------------------------------------------------------
// Surface and texture

void HYPERTEXTBOX_CONTROL::ReleaseTexture()
{
    ReleaseTextureHold(m_Texture);
    // Draw takes a null texture as nothing to show, so every early return in RemakeTexture leaves
    // a usable state.
    m_Texture = nullptr;
}

void HYPERTEXTBOX_CONTROL::RemakeTexture(const char* name)
{
    // The old texture goes first, whatever follows: when no new one can be made, none is left in a
    // size or format that no longer fits.
    ReleaseTexture();
    // The size comes from the surface and not from the rectangle, so texture and surface match
    // when Draw copies one to the other.
    const int32_t width = m_Surface.m_Width, height = m_Surface.m_Height;
    if (!g_Renderer || !m_Surface.IsValid() || width <= 0 || height <= 0)
        return;
    // Without the alpha option the fourth byte of a pixel is ignored and the box is opaque.
    const D3DFORMAT format = m_AlphaTexture ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    TEXTURE* texture = g_Renderer->CreateNamedTexture(name, TEXTURE_KIND_TEXTURE, 0, format, D3DPOOL_MANAGED, 0,
                                                      UINT(width), UINT(height), 0);
    // Without a device object the control runs on without a texture.
    if (texture && !texture->GetResource())
    {
        g_Renderer->ReleaseTexture(texture);
        texture = nullptr;
    }
    m_Texture = texture;
}

void HYPERTEXTBOX_CONTROL::SetRect(const RECT& rect)
{
    const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    // A mere move keeps surface and texture: going from {0, 0, 200, 100} to {50, 50, 250, 150} is
    // still 200 x 100.
    if (m_Surface.IsValid() && m_Surface.m_Width == width && m_Surface.m_Height == height)
    {
        INTERFACE_ELEMENT::SetRect(rect);
        Invalidate();
        return;
    }
    // The box must let go of the surface before it is released, or it could draw into freed
    // memory.
    if (m_Box)
        m_Box->SetRenderSurface(nullptr);
    m_Surface.Release();
    // An empty or inverted rectangle makes no surface. The box then has nothing to draw into and
    // RemakeTexture leaves no texture.
    if (width > 0 && height > 0 && m_Surface.Create(SURFACE_CONVERT_TO_DISPLAY, width, height) == 1 && m_Box)
    {
        m_Box->SetRenderSurface(&m_Surface);
        // A smaller box may have left the caret outside the visible part.
        m_Box->EnsureCaretVisible();
    }
    // Has to follow the surface's creation, because it reads its size and validity.
    RemakeTexture(TEXTURE_NAME);
    m_LayoutDirty = 1;
    Invalidate();
    INTERFACE_ELEMENT::SetRect(rect);
}

void HYPERTEXTBOX_CONTROL::SetAlphaTexture(bool on)
{
    // Both sides are 0 or 1, so an unchanged setting costs no new texture.
    if (uint8_t(on ? 1 : 0) == m_AlphaTexture)
        return;
    m_AlphaTexture = on ? 1 : 0;
    RemakeTexture(ALPHA_TEXTURE_NAME);
    // The new texture has no content yet; the mark makes the next Draw copy the surface again.
    m_LayoutDirty = 1;
    Invalidate();
}

// Returns 1 only when drawing was skipped because nothing changed; a hidden control and a drawn
// one both return 0. The hidden case leaves the marks set, so the copy is made up for when the
// control is shown.
int HYPERTEXTBOX_CONTROL::Draw(void*, int x, int y, int force)
{
    if (!IsVisible())
        return 0;
    if (IsDrawOnlyDirty() && !m_Dirty && !force)
        return 1;
    if (View() && m_Texture)
    {
        // The box drew into the surface when the document changed; a change
        // made while hidden left only the layout mark.
        if (m_Dirty || m_LayoutDirty)
            CopyTextureFromSurface(m_Texture, &m_Surface, nullptr, !m_AlphaTexture);
        if (g_Renderer)
        {
            const RECT source = {0, 0, m_Surface.m_Width, m_Surface.m_Height};
            // x and y are the parent's offset: with x = 100 and m_Rect.left = 10 the box starts at
            // 110. The size is the surface's own, so the text is not scaled.
            const RECT destination = {x + m_Rect.left, y + m_Rect.top, x + m_Rect.left + m_Surface.m_Width,
                                      y + m_Rect.top + m_Surface.m_Height};
            g_Renderer->DrawTextureRect(m_Texture, &destination, &source, nullptr, false, false);
        }
    }
    m_LayoutDirty = 0;
    m_Dirty = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Mouse

std::string HYPERTEXTBOX_CONTROL::LinkAt(int x, int y) const
{
    // Interface coordinates become box coordinates by taking off the rectangle's corner: x = 130
    // with left = 100 is 30 in the box.
    const char* link = m_Box ? m_Box->GetLinkAt(x - m_Rect.left, y - m_Rect.top) : nullptr;
    // The copy stays valid if a callback changes the document. Empty means no link.
    return link ? std::string(link) : std::string();
}

// Returns this when the control takes the event and null when it does not. Movement is handled
// before the buttons, so a press in the same frame finds the hover state and the box's mouse
// position up to date.
INTERFACE_ELEMENT* HYPERTEXTBOX_CONTROL::HandleMouse(int x, int y, const MOUSE_TRANSITIONS& transitions)
{
    if (!IsVisible())
        return nullptr;
    // While captured, the control keeps getting events with the pointer outside it, as when a
    // selection is dragged over its edge.
    if (!ContainsPoint(x, y) && g_InterfaceRoles.m_Captured != this)
        return nullptr;
    // The flag follows the pointer: the element can start a drag only while a link lies under it.
    if (!LinkAt(x, y).empty())
        AddFlags(ELEMENT_DRAGSTART);
    else
        RemoveFlags(ELEMENT_DRAGSTART);
    if (transitions.m_Moved)
    {
        OnMouseMove(x, y, transitions);
        if (m_ChangeCallback)
            m_ChangeCallback(m_Id, m_ChangeData);
    }
    if (transitions.m_LeftPressed)
        OnLeftButtonDown(x, y, transitions);
    if (transitions.m_RightPressed)
        OnRightButtonDown(x, y, transitions);
    if (transitions.m_LeftReleased)
        OnLeftButtonUp(x, y, transitions);
    if (transitions.m_RightReleased)
        OnRightButtonUp(x, y, transitions);
    if (transitions.m_MiddleReleased)
        OnMiddleButtonUp(x, y, transitions);
    // Only the element on which the press began reports the button as held.
    if (transitions.m_LeftHeld && g_InterfaceRoles.m_LeftPressed == this)
        SetInterfaceEvent(MOUSE_LEFT_HELD, this);
    return this;
}

int HYPERTEXTBOX_CONTROL::OnLeftButtonDown(int x, int y, const MOUSE_TRANSITIONS&)
{
    // Moving the focus here from another element repeats the frame's press in
    // other coordinates; a second press would reach the box as a double click.
    if (g_InterfaceRoles.m_LeftPressed == this)
        return 1;
    const std::string link = LinkAt(x, y);
    if (m_LinkPressCallback && !link.empty())
    {
        // The callback replaces the normal press: the control does not become the pressed element
        // and the box never sees the click.
        m_LinkPressCallback(m_Id, link.c_str(), m_LinkPressData);
        return 1;
    }
    // Set before the focus test, so a control that cannot have the focus still reports presses and
    // clicks.
    g_InterfaceRoles.m_LeftPressed = this;
    SetInterfaceEvent(MOUSE_LEFT_PRESSED, this);
    // Without the focus only links are followed: no caret, no selection.
    if (!m_CanHaveFocus && link.empty())
        return 1;
    if (m_Box)
        m_Box->OnMouseDown(x - m_Rect.left, y - m_Rect.top);
    return 1;
}

int HYPERTEXTBOX_CONTROL::OnLeftButtonUp(int x, int y, const MOUSE_TRANSITIONS&)
{
    g_InterfaceRoles.m_Hovered = this;
    const std::string link = LinkAt(x, y);
    if (m_LinkReleaseCallback && !link.empty())
    {
        m_LinkReleaseCallback(m_Id, link.c_str(), m_LinkReleaseData);
        return 1;
    }
    // A click needs press and release on the same control. A press that began elsewhere and ends
    // here counts as a release only.
    if (g_InterfaceRoles.m_LeftPressed == this)
    {
        g_InterfaceRoles.m_LeftPressed = nullptr;
        SetInterfaceEvent(MOUSE_LEFT_CLICKED, this);
    }
    else
    {
        SetInterfaceEvent(MOUSE_LEFT_RELEASED, this);
    }
    // The box hears of the release even when the press began elsewhere.
    if (m_Box)
        m_Box->OnMouseUp(x - m_Rect.left, y - m_Rect.top);
    return 1;
}

int HYPERTEXTBOX_CONTROL::OnRightButtonUp(int, int, const MOUSE_TRANSITIONS&)
{
    // The same split as for the left button: the helper gets the pressed role with both the click
    // and the release event.
    ReleaseMouseButton(this, g_InterfaceRoles.m_RightPressed, MOUSE_RIGHT_CLICKED, MOUSE_RIGHT_RELEASED);
    return 1;
}

int HYPERTEXTBOX_CONTROL::OnRightButtonDown(int, int, const MOUSE_TRANSITIONS&)
{
    // The box is not told of a right press, so the press itself moves neither caret nor selection.
    g_InterfaceRoles.m_RightPressed = this;
    SetInterfaceEvent(MOUSE_RIGHT_PRESSED, this);
    return 1;
}

int HYPERTEXTBOX_CONTROL::OnMiddleButtonUp(int, int, const MOUSE_TRANSITIONS&)
{
    // Like the right button, this concerns roles and events only; the box is not involved.
    ReleaseMouseButton(this, g_InterfaceRoles.m_MiddlePressed, MOUSE_MIDDLE_CLICKED, MOUSE_MIDDLE_RELEASED);
    return 1;
}

int HYPERTEXTBOX_CONTROL::OnMiddleButtonDown(int, int, const MOUSE_TRANSITIONS&)
{
    g_InterfaceRoles.m_MiddlePressed = this;
    SetInterfaceEvent(MOUSE_MIDDLE_PRESSED, this);
    return 1;
}

int HYPERTEXTBOX_CONTROL::OnMouseMove(int x, int y, const MOUSE_TRANSITIONS&)
{
    g_InterfaceRoles.m_Hovered = this;
    SetInterfaceEvent(MOUSE_OVER, this);
    // Without the focus there is no selection to extend, so the box does not follow the pointer.
    if (m_CanHaveFocus && m_Box)
        m_Box->OnMouseMove(x - m_Rect.left, y - m_Rect.top, 0);
    return 1;
}

// ---------------------------------------------------------------------------
// Focus, caret and keys

int HYPERTEXTBOX_CONTROL::OnGainFocus()
{
    // The caret is shown at once and the timer started after it, so the first tick hides it.
    if (m_Box)
    {
        // A press on this control gives it the focus after the press reached
        // the box: forgetting the press then would lose the link it began on
        // and the first half of a double click.
        if (g_InterfaceRoles.m_LeftPressed != this)
            m_Box->ResetLinkState();
        m_Box->ShowCaret(true);
        if (HYPERTEXT_VIEW* view = View())
            view->TakeFormatAtCaret();
    }
    SetElementTimer(this, HYPERTEXTBOX_CARET_PERIOD);
    NotifyChanged();
    return 1;
}

// The reverse of OnGainFocus. The selection is given up with the focus. Deselect calls this too.
int HYPERTEXTBOX_CONTROL::OnLoseFocus()
{
    if (m_Box)
    {
        m_Box->ShowCaret(false);
        m_Box->ClearSelection();
    }
    SetElementTimer(this, 0.0f);
    NotifyChanged();
    return 1;
}

void HYPERTEXTBOX_CONTROL::OnTimer()
{
    // A tick that arrives after the focus has moved on must not bring the caret back.
    if (!HasFocus() || !m_Box)
        return;
    // Each tick flips the caret. Since NotifyChanged follows, the change callback also runs on
    // every blink and not just on edits.
    m_Box->ShowCaret(!m_Box->IsCaretShown());
    NotifyChanged();
}

void HYPERTEXTBOX_CONTROL::OnChar(uint32_t keyWord)
{
    // The typed character is the low byte; the navigation key comes apart.
    if (m_Box)
        m_Box->OnChar(int32_t(keyWord & 0xFFu));
    NotifyChanged();
}

// The box decides what the key does. The control is marked as changed in any case, even when the
// key had no effect.
void HYPERTEXTBOX_CONTROL::OnKeyDown(int32_t key)
{
    if (m_Box)
        m_Box->OnKeyDown(key);
    NotifyChanged();
}

// ---------------------------------------------------------------------------
// Document

void HYPERTEXTBOX_CONTROL::SetText(const char* text, int32_t format)
{
    if (m_Box)
        m_Box->SetText(text, format, 1);
    // Runs whether or not there is a box, as in the other methods that change the document.
    NotifyChanged();
}

void HYPERTEXTBOX_CONTROL::ClearText()
{
    if (m_Box)
        m_Box->SetText(nullptr, HT_FORMAT_HTML, 1);
    NotifyChanged();
}

void HYPERTEXTBOX_CONTROL::LoadFile(const char* name)
{
    if (m_Box)
        m_Box->LoadFile(name);
    // A newly loaded document starts at its first line. ReloadFile leaves this step out.
    SetScrollPosition(0);
    NotifyChanged();
}

void HYPERTEXTBOX_CONTROL::ReloadFile(const char* name)
{
    if (m_Box)
        m_Box->LoadFile(name);
    NotifyChanged();
}

void HYPERTEXTBOX_CONTROL::SetView(HYPERTEXT_VIEW* view)
{
    // Setting the view already shown must not cut its owner and surface, so only a different one
    // is let go.
    if (m_Box && View() != view)
        LetGoOfView(View(), this, &m_Surface);
    // A null view is allowed; ShareView uses it to make the previous control drop the view.
    if (m_Box)
        m_Box->SetView(view);
    NotifyChanged();
}

// Moves a view to this control from the one that shows it now. The order matters: read the old
// owner, let go of this control's own view, take the new one, make the old control drop it, and
// only then set owner and surface.
void HYPERTEXTBOX_CONTROL::ShareView(HYPERTEXT_VIEW* view)
{
    if (!view || !m_Box)
        return;
    // Read before the box takes it: the view's owner is the control showing it.
    INTERFACE_ELEMENT* previous = view->m_Owner;
    if (View() != view)
        LetGoOfView(View(), this, &m_Surface);
    m_Box->SetView(view);
    // Only the control that shows this very view drops it: a shared copy of
    // a view names the same owner without being shown there.
    if (previous && previous != this)
        if (auto* other = dynamic_cast<HYPERTEXTBOX_CONTROL*>(previous); other && other->PeekView() == view)
            other->SetView(nullptr);
    // Comes after the other control's SetView(nullptr), which clears that control's pointers in
    // this same view.
    m_Box->SetOwner(this);
    // Without a surface yet the view gets null; SetRect attaches one when it makes it.
    m_Box->SetRenderSurface(m_Surface.IsValid() ? &m_Surface : nullptr);
    NotifyChanged();
}

HYPERTEXT_VIEW* HYPERTEXTBOX_CONTROL::GetView() const
{
    return m_Box ? m_Box->GetView(true) : nullptr;
}

// ShareView uses this to ask which view another control shows.
HYPERTEXT_VIEW* HYPERTEXTBOX_CONTROL::PeekView() const
{
    return View();
}

// May name an owner other than this control. The destructor and LetGoOfView therefore compare
// before they clear it.
void HYPERTEXTBOX_CONTROL::SetOwner(INTERFACE_ELEMENT* owner)
{
    if (m_Box)
        m_Box->SetOwner(owner);
}

// Draw still copies m_Surface, so what the box draws into another surface does not show here. A
// SetRect that changes the size attaches the control's own again.
void HYPERTEXTBOX_CONTROL::SetRenderSurface(SURFACE* surface)
{
    if (m_Box)
        m_Box->SetRenderSurface(surface);
}

// ---------------------------------------------------------------------------
// Character format

void HYPERTEXTBOX_CONTROL::SetInsertionFont(INTERFACE_FONT* font)
{
    if (!font)
        return;
    auto made = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT);
    made->m_FaceName = font->GetFaceName();
    // The size is passed on in points. Strike-out is the one style of the interface font that is
    // not carried over.
    made->m_Size = font->GetPoints();
    made->m_Colour = ColourOfInterfaceFont(font->GetColour());
    made->m_Bold = font->IsBold() ? 1 : 0;
    made->m_Italic = font->IsItalic() ? 1 : 0;
    made->m_Underline = font->IsUnderline() ? 1 : 0;
    if (m_Box)
        m_Box->SetInsertionFont(made.Get());
    // Has to come last: the move empties made, which the box needs above.
    m_InsertionFont = std::move(made);
}

HYPERTEXT_REF<HYPERTEXT_FONT> HYPERTEXTBOX_CONTROL::GetCharacterFormat() const
{
    if (m_Box)
        return m_Box->GetCharacterFormat();
    // Hands out a copy, so a caller that edits the result does not change the stored insertion
    // font.
    if (m_InsertionFont)
        return HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT(*m_InsertionFont));
    return HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT);
}

void HYPERTEXTBOX_CONTROL::SetDocumentFont(const HYPERTEXT_FONT& font)
{
    if (m_Box)
        m_Box->SetDocumentFont(font);
    NotifyChanged();
}

// As with the other format setters here, the box applies the format and the control only reports
// the change.
void HYPERTEXTBOX_CONTROL::SetBold(bool on)
{
    if (m_Box)
        m_Box->SetBold(on);
    NotifyChanged();
}

void HYPERTEXTBOX_CONTROL::SetItalic(bool on)
{
    if (m_Box)
        m_Box->SetItalic(on);
    NotifyChanged();
}

void HYPERTEXTBOX_CONTROL::SetUnderline(bool on)
{
    if (m_Box)
        m_Box->SetUnderline(on);
    NotifyChanged();
}

void HYPERTEXTBOX_CONTROL::SetFontFace(const char* face)
{
    if (m_Box)
        m_Box->SetFontFace(face);
    NotifyChanged();
}

void HYPERTEXTBOX_CONTROL::SetFontSize(int32_t size)
{
    if (m_Box)
        m_Box->SetFontSize(size);
    NotifyChanged();
}

void HYPERTEXTBOX_CONTROL::SetTextColour(COLORREF colour)
{
    if (m_Box)
        m_Box->SetTextColour(colour);
    NotifyChanged();
}

HYPERTEXT_FORMAT_STATE<bool> HYPERTEXTBOX_CONTROL::GetBold() const
{
    return m_Box ? m_Box->GetBold() : HYPERTEXT_FORMAT_STATE<bool>{true, false, false};
}

HYPERTEXT_FORMAT_STATE<bool> HYPERTEXTBOX_CONTROL::GetItalic() const
{
    return m_Box ? m_Box->GetItalic() : HYPERTEXT_FORMAT_STATE<bool>{true, false, false};
}

HYPERTEXT_FORMAT_STATE<bool> HYPERTEXTBOX_CONTROL::GetUnderline() const
{
    return m_Box ? m_Box->GetUnderline() : HYPERTEXT_FORMAT_STATE<bool>{true, false, false};
}

HYPERTEXT_FORMAT_STATE<std::string> HYPERTEXTBOX_CONTROL::GetFontFace() const
{
    return m_Box ? m_Box->GetFontFace() : HYPERTEXT_FORMAT_STATE<std::string>{};
}

HYPERTEXT_FORMAT_STATE<COLORREF> HYPERTEXTBOX_CONTROL::GetTextColour() const
{
    return m_Box ? m_Box->GetTextColour() : HYPERTEXT_FORMAT_STATE<COLORREF>{};
}

// -1 tells the caller that there is no box to ask, since no real size is negative.
int32_t HYPERTEXTBOX_CONTROL::GetFontSize() const
{
    return m_Box ? m_Box->GetFontSize() : -1;
}

void HYPERTEXTBOX_CONTROL::SetTextBrightness(float factor)
{
    // A factor past 1 would wrap the channels; NaN counts as 0.
    if (!(factor >= 0.0f))
        factor = 0.0f;
    if (factor > 1.0f)
        factor = 1.0f;
    const HYPERTEXT_FORMAT_STATE<COLORREF> colour = GetTextColour();
    // The colour is first raised to full brightness and then scaled, so the factor sets the
    // brightness and does not multiply it: calling with 0.5 twice does not end at 0.25.
    const COLORREF full = RgbColourAtFullBrightness(colour.present ? colour.value : WHITE_COLORREF);
    SetTextColour(ScaleRgbColour(full, factor));
    NotifyChanged();
}

// Keeps the brightness of the current text and takes the rest from hue, which is scaled down to
// it. The old colour must be read before SetTextColour replaces it.
void HYPERTEXTBOX_CONTROL::SetTextHue(COLORREF hue)
{
    const HYPERTEXT_FORMAT_STATE<COLORREF> colour = GetTextColour();
    const float brightness = RgbColourBrightness(colour.present ? colour.value : WHITE_COLORREF);
    SetTextColour(ScaleRgbColour(hue, brightness));
    NotifyChanged();
}

float HYPERTEXTBOX_CONTROL::GetTextBrightness() const
{
    const HYPERTEXT_FORMAT_STATE<COLORREF> colour = GetTextColour();
    // Without a reported colour the getters assume black, where the setters assume white.
    return RgbColourBrightness(colour.present ? colour.value : 0);
}

COLORREF HYPERTEXTBOX_CONTROL::GetTextHue() const
{
    const HYPERTEXT_FORMAT_STATE<COLORREF> colour = GetTextColour();
    return RgbColourAtFullBrightness(colour.present ? colour.value : 0);
}

// ---------------------------------------------------------------------------
// Clipboard, selection and search

int HYPERTEXTBOX_CONTROL::Paste()
{
    if (m_Box)
        m_Box->Paste();
    NotifyChanged();
    // The result is 1 even when there was nothing to paste or no box.
    return 1;
}

// Copying leaves the document as it is, so neither the marks nor the change callback are touched.
int HYPERTEXTBOX_CONTROL::CopySelection()
{
    if (m_Box)
        m_Box->CopySelection();
    return 1;
}

int HYPERTEXTBOX_CONTROL::CopyAllToClipboard()
{
    if (m_Box)
        m_Box->CopyAllToClipboard();
    return 1;
}

void HYPERTEXTBOX_CONTROL::DeleteSelection()
{
    if (m_Box)
        m_Box->DeleteSelection();
    NotifyChanged();
}

void HYPERTEXTBOX_CONTROL::Deselect()
{
    if (m_Box)
        m_Box->ClearSelection();
    // Hides the caret and ends the blinking, but g_InterfaceRoles.m_Focused is not changed here.
    OnLoseFocus();
    NotifyChanged();
}

void HYPERTEXTBOX_CONTROL::ShowCaret(bool on)
{
    // Asking for the state it already has costs no redraw.
    if (!m_Box || m_Box->IsCaretShown() == on)
        return;
    m_Box->ShowCaret(on);
    // Marks the control for drawing only; unlike a blink in OnTimer this does not call the change
    // callback.
    Invalidate();
}

bool HYPERTEXTBOX_CONTROL::IsCaretShown() const
{
    return m_Box && m_Box->IsCaretShown();
}

bool HYPERTEXTBOX_CONTROL::HasSelection() const
{
    return m_Box && m_Box->HasSelection();
}

bool HYPERTEXTBOX_CONTROL::HasFocusedPicture() const
{
    return m_Box && m_Box->HasFocusedPicture();
}

bool HYPERTEXTBOX_CONTROL::IsClickPending() const
{
    return m_Box && m_Box->IsClickPending();
}

int32_t HYPERTEXTBOX_CONTROL::GetResizeHandle() const
{
    return m_Box ? m_Box->GetResizeHandle() : 0;
}

// The position goes to the box as given, without taking off m_Rect as the mouse handlers do, so
// callers pass box coordinates.
int32_t HYPERTEXTBOX_CONTROL::GetPictureHandleAt(int32_t x, int32_t y) const
{
    return m_Box ? m_Box->GetPictureHandleAt(x, y) : 0;
}

bool HYPERTEXTBOX_CONTROL::FindText(const char* text)
{
    const bool found = m_Box && m_Box->FindText(text);
    // Only a hit counts as a change; a failed search calls no callback and causes no redraw.
    if (found)
        NotifyChanged();
    return found;
}

bool HYPERTEXTBOX_CONTROL::GoToAnchor(const char* target)
{
    const bool found = m_Box && m_Box->GoToAnchor(target);
    if (found)
        NotifyChanged();
    return found;
}

void HYPERTEXTBOX_CONTROL::DragSelection(int32_t x, int32_t y)
{
    // The same rule as for the mouse: a control that cannot have the focus has no selection to
    // drag.
    if (!m_CanHaveFocus)
        return;
    if (m_Box)
        m_Box->DragSelection(x, y);
    NotifyChanged();
}

void HYPERTEXTBOX_CONTROL::EndDrag()
{
    if (m_Box)
        m_Box->EndDrag();
    NotifyChanged();
}

void HYPERTEXTBOX_CONTROL::InsertFormattedText(const char* text, int32_t x, int32_t y, int32_t format)
{
    if (m_Box)
        m_Box->InsertFormattedText(text, x, y, format);
    NotifyChanged();
}

// The address of the caller's pointer is passed on, which lets the box take the list over; callers
// should not rely on still holding it afterwards.
void HYPERTEXTBOX_CONTROL::InsertElements(std::unique_ptr<HYPERTEXT_ELEMENT_LIST>* elements, int32_t x, int32_t y)
{
    if (m_Box)
        m_Box->InsertElements(elements, x, y);
    NotifyChanged();
}

std::unique_ptr<HYPERTEXT_ELEMENT_LIST> HYPERTEXTBOX_CONTROL::CopySelectionElements()
{
    return m_Box ? m_Box->CopySelectionElements() : nullptr;
}

std::unique_ptr<std::vector<std::string>> HYPERTEXTBOX_CONTROL::GetSelectedPictureLinks()
{
    return m_Box ? m_Box->GetSelectedPictureLinks() : nullptr;
}

std::unique_ptr<char[]> HYPERTEXTBOX_CONTROL::GetSelectionText(int32_t format) const
{
    return m_Box ? m_Box->GetSelectionText(format) : nullptr;
}

// Reads the whole document straight from the view. The caller owns the result, and null stands for
// no view, an empty document, an unsupported format or an empty conversion.
std::unique_ptr<char[]> HYPERTEXTBOX_CONTROL::GetDocumentText(int32_t format) const
{
    HYPERTEXT_VIEW* view = View();
    if (!view)
        return nullptr;
    const int32_t length = view->GetLength();
    // Also keeps the last position below from becoming -1.
    if (length <= 0)
        return nullptr;
    std::string text;
    switch (format)
    {
    // Both positions are inclusive: a document of length 10 is read from 0 to 9.
    case HT_FORMAT_RTF: text = view->GetRtf(0, length - 1, 0); break;
    case HT_FORMAT_RTF_COMPRESSED: text = view->GetRtf(0, length - 1, 1); break;
    case HT_FORMAT_PLAIN: text = view->GetPlainText(0, length - 1); break;
    // HT_FORMAT_HTML ends here too: this method gives out RTF and plain text only.
    default: return nullptr;
    }
    if (text.empty())
        return nullptr;
    return CopyText(text);
}

// ---------------------------------------------------------------------------
// The box's callbacks and values

bool HYPERTEXTBOX_CONTROL::SetImageLoader(HYPERTEXT_IMAGE_LOADER loader)
{
    // False means that there is no box or that the box refused the loader.
    return m_Box && m_Box->SetImageLoader(loader);
}

bool HYPERTEXTBOX_CONTROL::SetTextProvider(HYPERTEXT_TEXT_PROVIDER provider)
{
    return m_Box && m_Box->SetTextProvider(provider);
}

bool HYPERTEXTBOX_CONTROL::SetClientData(int32_t word)
{
    return m_Box && m_Box->SetClientData(word);
}

void HYPERTEXTBOX_CONTROL::SetFileName(const char* name)
{
    if (m_Box)
        m_Box->SetFileName(name);
}

std::string HYPERTEXTBOX_CONTROL::GetFileName() const
{
    return m_Box ? m_Box->GetFileName() : std::string();
}

void HYPERTEXTBOX_CONTROL::SetPictureArchive(ARCHIVE_FILE* archive)
{
    // A plain pointer is handed on; this control never releases the archive.
    if (m_Box)
        m_Box->SetPictureArchive(archive);
}

ARCHIVE_FILE* HYPERTEXTBOX_CONTROL::GetPictureArchive() const
{
    return m_Box ? m_Box->GetPictureArchive() : nullptr;
}

void HYPERTEXTBOX_CONTROL::SetBackgroundColour(COLORREF colour)
{
    // Unlike SetTextColour this does not call the change callback.
    if (m_Box)
        m_Box->SetBackgroundColour(colour);
}

COLORREF HYPERTEXTBOX_CONTROL::GetBackgroundColour() const
{
    return m_Box ? m_Box->GetBackgroundColour() : 0;
}

void HYPERTEXTBOX_CONTROL::SetWholeLinesOnly(bool on)
{
    if (m_Box)
        m_Box->SetWholeLinesOnly(on);
}

bool HYPERTEXTBOX_CONTROL::IsWholeLinesOnly() const
{
    return m_Box && m_Box->IsWholeLinesOnly();
}

// ---------------------------------------------------------------------------
// TEXT_CONTROL_INTERFACE

void HYPERTEXTBOX_CONTROL::SetReadOnly(int32_t value)
{
    // The word stays as given; the document is read-only for 1 alone.
    m_ReadOnly = value;
    // With a value of 2 the word is kept as 2 while the document stays editable.
    if (m_Box)
        m_Box->SetReadOnly(value == 1);
}

int32_t HYPERTEXTBOX_CONTROL::IsReadOnly() const
{
    // Asks the box and not the stored word, so after SetReadOnly(2) the control hands 0 to the box
    // and reports the box's state.
    return m_Box && m_Box->IsReadOnly() ? 1 : 0;
}

void HYPERTEXTBOX_CONTROL::SetScrollPosition(int32_t line)
{
    if (m_Box)
        m_Box->SetScrollPosition(line);
    // Scrolling changes the picture but not the document, so the change callback is left out.
    Invalidate();
}

int32_t HYPERTEXTBOX_CONTROL::GetScrollPosition() const
{
    return m_Box ? m_Box->GetScrollPosition() : 0;
}

int32_t HYPERTEXTBOX_CONTROL::GetLineCount() const
{
    return m_Box ? m_Box->GetLineCount() : 0;
}

int32_t HYPERTEXTBOX_CONTROL::GetVisibleLineCount() const
{
    return m_Box ? m_Box->GetVisibleLineCount() : 0;
}

// ---------------------------------------------------------------------------

HYPERTEXTBOX_CONTROL* ConfigureHypertextBox(HYPERTEXTBOX_CONTROL* control, INTERFACE_FONT* font, uint32_t flags,
                                            HYPERTEXT_LINK_HANDLER linkHandler, HYPERTEXT_IMAGE_LOADER imageLoader,
                                            HYPERTEXT_TEXT_PROVIDER textProvider, int32_t clientWord)
{
    // A null control gives null back, so the result of a failed creation can be passed straight
    // in.
    if (!control)
        return nullptr;
    // A null font leaves the insertion font as it was.
    if (font)
        control->SetInsertionFont(font);
    // Each refuses a null function or a zero word and keeps what was there.
    if (HYPERTEXT_BOX* box = control->GetBox())
        box->AddLinkHandler(linkHandler);
    control->SetImageLoader(imageLoader);
    control->SetTextProvider(textProvider);
    control->SetClientData(clientWord);
    // Bit 0 makes the document read-only and bit 1 lets the control have the focus: flags of 3 set
    // both, and 0 gives an editable document that cannot be focused.
    control->SetReadOnly(int32_t(flags & 1u));
    // Passes 2 and not 1 when the bit is set. The code here tests m_CanHaveFocus only for zero or
    // not zero.
    control->SetCanHaveFocus(int32_t(flags & 2u));
    return control;
}
