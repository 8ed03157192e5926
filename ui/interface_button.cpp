/*
 * Turns a frame's mouse transitions into button flags, interface events and a choice of image.
 * HandleMouse tests the point and runs the handlers; a press records the button in
 * g_InterfaceRoles and a release looks there, so a click needs both on the same button. The
 * handlers write to one shared event slot, where a later event replaces an earlier one. Draw then
 * picks the image from the flags they left and clears the dirty mark.
 */
#include "ui/interface_button.h"

#include "render/renderer.h"

void CallMouseHandlers(INTERFACE_ELEMENT& element, int x, int y, const MOUSE_TRANSITIONS& transitions)
{
    // Presses run before releases, so a press and release within one frame still end as a click:
    // the press sets the role that the release looks for.
    if (transitions.m_Moved)
        element.OnMouseMove(x, y, transitions);
    if (transitions.m_LeftPressed)
        element.OnLeftButtonDown(x, y, transitions);
    if (transitions.m_RightPressed)
        element.OnRightButtonDown(x, y, transitions);
    if (transitions.m_MiddlePressed)
        element.OnMiddleButtonDown(x, y, transitions);
    if (transitions.m_LeftReleased)
        element.OnLeftButtonUp(x, y, transitions);
    if (transitions.m_RightReleased)
        element.OnRightButtonUp(x, y, transitions);
    if (transitions.m_MiddleReleased)
        element.OnMiddleButtonUp(x, y, transitions);
}

BUTTON_CONTROL::BUTTON_CONTROL()
{
    m_Flags = ELEMENT_BUTTON;
}

// ELEMENT_BUTTON arrives with the copied flags of the element part, so it is not set again here.
BUTTON_CONTROL::BUTTON_CONTROL(const BUTTON_CONTROL& other) : INTERFACE_ELEMENT(other) {}

BUTTON_CONTROL::~BUTTON_CONTROL()
{
    ReleaseTextureHold(m_CurrentImage);
    m_CurrentImage = nullptr;
}

void BUTTON_CONTROL::SetCurrentImage(TEXTURE* texture)
{
    if (texture == m_CurrentImage)
        return;
    HoldTexture(texture);
    ReleaseTextureHold(m_CurrentImage);
    m_CurrentImage = texture;
}

INTERFACE_ELEMENT* BUTTON_CONTROL::HandleMouse(int x, int y, const MOUSE_TRANSITIONS& transitions)
{
    if (!IsVisible() || !ContainsPoint(x, y))
        return nullptr;
    CallMouseHandlers(*this, x, y, transitions);
    // Unlike a screen, the held button is reported after the handlers, so a
    // drag over the pressed button ends as "held".
    if (transitions.m_LeftHeld && g_InterfaceRoles.m_LeftPressed == this)
        SetInterfaceEvent(MOUSE_LEFT_HELD, this);
    return this;
}

int BUTTON_CONTROL::Draw(void*, int x, int y, int force)
{
    if (!IsVisible())
        return 0;
    // A clean button is skipped only while drawing is limited to dirty elements, and force
    // overrides that.
    if (IsDrawOnlyDirty() && !m_Dirty && !force)
        return 1;
    TEXTURE* image = GetNormalImage();
    if (HasFlags(ELEMENT_PRESSED | ELEMENT_LATCHED))
    {
        if (GetPressedImage())
            image = GetPressedImage();
    }
    else if (HasFlags(ELEMENT_HOVER) && GetMouseOverImage())
        image = GetMouseOverImage();
    SetCurrentImage(image);
    if (!m_CurrentImage)
    {
        m_Dirty = 0;
        return 1;
    }
    // The rectangle is relative to the parent, whose origin is x and y: with x 100 and left 20 the
    // image starts at 120.
    const RECT destination = {x + m_Rect.left, y + m_Rect.top, x + m_Rect.right, y + m_Rect.bottom};
    if (g_Renderer)
        g_Renderer->DrawTextureRect(m_CurrentImage, &destination, nullptr, nullptr, false, false);
    m_Dirty = 0;
    return 0;
}

int BUTTON_CONTROL::OnLeftButtonDown(int, int, const MOUSE_TRANSITIONS&)
{
    g_InterfaceRoles.m_LeftPressed = this;
    AddFlags(ELEMENT_PRESSED);
    SetInterfaceEvent(MOUSE_LEFT_PRESSED, this);
    Invalidate();
    return 1;
}

int BUTTON_CONTROL::OnLeftButtonUp(int, int, const MOUSE_TRANSITIONS&)
{
    if (g_InterfaceRoles.m_LeftPressed != this)
    {
        // The press began elsewhere, so the release is reported without a click and the other
        // element keeps its role.
        SetInterfaceEvent(MOUSE_LEFT_RELEASED, this);
        return 1;
    }
    RemoveFlags(ELEMENT_PRESSED);
    g_InterfaceRoles.m_LeftPressed = nullptr;
    AddFlags(ELEMENT_HOVER);
    g_InterfaceRoles.m_Hovered = this;
    SetInterfaceEvent(MOUSE_LEFT_CLICKED, this);
    Invalidate();
    return 1;
}

int BUTTON_CONTROL::OnRightButtonDown(int, int, const MOUSE_TRANSITIONS&)
{
    g_InterfaceRoles.m_RightPressed = this;
    // The right button shares the pressed flag with the left one, and ReleaseMouseButton takes it
    // off again. The middle button never touches it.
    AddFlags(ELEMENT_PRESSED);
    SetInterfaceEvent(MOUSE_RIGHT_PRESSED, this);
    return 1;
}

int BUTTON_CONTROL::OnRightButtonUp(int, int, const MOUSE_TRANSITIONS&)
{
    ReleaseMouseButton(this, g_InterfaceRoles.m_RightPressed, MOUSE_RIGHT_CLICKED, MOUSE_RIGHT_RELEASED);
    return 1;
}

int BUTTON_CONTROL::OnMiddleButtonDown(int, int, const MOUSE_TRANSITIONS&)
{
    g_InterfaceRoles.m_MiddlePressed = this;
    SetInterfaceEvent(MOUSE_MIDDLE_PRESSED, this);
    Invalidate();
    return 1;
}

int BUTTON_CONTROL::OnMiddleButtonUp(int, int, const MOUSE_TRANSITIONS&)
{
    if (g_InterfaceRoles.m_MiddlePressed != this)
    {
        SetInterfaceEvent(MOUSE_MIDDLE_RELEASED, this);
        return 1;
    }
    g_InterfaceRoles.m_MiddlePressed = nullptr;
    g_InterfaceRoles.m_Hovered = this;
    SetInterfaceEvent(MOUSE_MIDDLE_CLICKED, this);
    Invalidate();
    return 1;
}

int BUTTON_CONTROL::OnMouseMove(int, int, const MOUSE_TRANSITIONS& transitions)
{
    g_InterfaceRoles.m_Hovered = this;
    if (transitions.m_LeftHeld)
    {
        if (g_InterfaceRoles.m_LeftPressed == this)
        {
            // Returning here leaves the hover flag alone and lets the left drag win over a right
            // or middle drag in the same frame.
            SetInterfaceEvent(MOUSE_LEFT_DRAGGED, this);
            return 1;
        }
        AddFlags(ELEMENT_HOVER);
        Invalidate();
    }
    else if (!HasFlags(ELEMENT_HOVER))
    {
        AddFlags(ELEMENT_HOVER);
        // Without a mouse-over image the new flag changes nothing on screen, so no redraw is asked
        // for.
        if (GetMouseOverImage())
            Invalidate();
    }
    if (transitions.m_RightHeld && g_InterfaceRoles.m_RightPressed == this)
        SetInterfaceEvent(MOUSE_RIGHT_DRAGGED, this);
    else if (transitions.m_MiddleHeld && g_InterfaceRoles.m_MiddlePressed == this)
        SetInterfaceEvent(MOUSE_MIDDLE_DRAGGED, this);
    return 1;
}
