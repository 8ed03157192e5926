/*
 * Draws a rectangular container with an optional background image and passes the mouse down
 * through it. Drawing runs from back to front: the image, the controls, then the nested screens,
 * with the children placed relative to this element's corner. The mouse takes the opposite way:
 * children are offered the point first, and the screen's own handlers see what none of them took.
 * Those handlers note the pressed and hovered element in the shared g_InterfaceRoles and report
 * through SetInterfaceEvent, so held, drag and click all depend on a press recorded earlier.
 */
#include "ui/interface_screen.h"

#include <algorithm>

#include "render/renderer.h"
#include "render/texture.h"

SCREEN::SCREEN() { m_Flags = ELEMENT_SCREEN; }

// m_Image is not copied and starts null: the copy took no hold on the texture, so its destructor
// must not release the original's.
SCREEN::SCREEN(const SCREEN& other) : INTERFACE_ELEMENT(other) {}

SCREEN::~SCREEN()
{
    ReleaseTextureHold(m_Image);
    m_Image = nullptr;
}

void SCREEN::SetImage(TEXTURE* texture)
{
    // Setting the same image again must not add a second hold, since the destructor gives back
    // just one.
    if (texture == m_Image)
        return;
    HoldTexture(texture);
    ReleaseTextureHold(m_Image);
    m_Image = texture;
}

int SCREEN::Draw(void* context, int x, int y, int force)
{
    if (!IsVisible())
        return 0;
    const int windowX = x + m_Rect.left;
    const int windowY = y + m_Rect.top;
    // An element that draws only when dirty skips its image while clean, unless the caller forces
    // it. The children below are still visited.
    if (m_Image && g_Renderer && (force || m_Dirty || !IsDrawOnlyDirty()))
    {
        const int width = GetWidth();
        const int height = GetHeight();
        if (HasFlags(ELEMENT_TILED))
        {
            // Copies at the image's own size from the top-left corner; the
            // last column and row are cut (not scaled) to what remains.
            const int tileWidth = int(m_Image->GetWidth());
            const int tileHeight = int(m_Image->GetHeight());
            // A tile size of zero would leave the loop counters standing still, so the loops would
            // never end.
            if (tileWidth > 0 && tileHeight > 0)
                for (int top = 0; top < height; top += tileHeight)
                    for (int left = 0; left < width; left += tileWidth)
                    {
                        // With a width of 100 and a tile of 64, the columns start at 0 and 64 and
                        // are 64 and 36 wide.
                        const int cutWidth = std::min(tileWidth, width - left);
                        const int cutHeight = std::min(tileHeight, height - top);
                        const RECT destination = {windowX + left, windowY + top, windowX + left + cutWidth,
                                                  windowY + top + cutHeight};
                        const RECT source = {0, 0, cutWidth, cutHeight};
                        g_Renderer->DrawTextureRect(m_Image, &destination, &source, nullptr, false, false);
                    }
        }
        else
        {
            const RECT destination = {windowX, windowY, windowX + width, windowY + height};
            g_Renderer->DrawTextureRect(m_Image, &destination, nullptr, nullptr, false, false);
        }
    }
    // Cleared before the children are drawn, and also when there was no image to draw.
    m_Dirty = 0;
    for (auto* list : {&m_Controls, &m_Screens})
        for (size_t i = 0; i < list->size(); ++i)
            DrawElement((*list)[i].get(), context, windowX, windowY, force);
    return 1;
}

INTERFACE_ELEMENT* SCREEN::HandleMouse(int x, int y, const MOUSE_TRANSITIONS& transitions)
{
    if (!IsVisible() || !ContainsPoint(x, y))
        return nullptr;
    if (INTERFACE_ELEMENT* taken = OfferMouseToChildren(x, y, transitions))
        return taken;
    // Whatever lies beneath a pass-through screen gets the mouse.
    if (HasFlags(ELEMENT_PASSTHROUGHMOUSE))
        return nullptr;
    // Held is reported only to the element that took the press, not to one the pointer enters with
    // the button down. A move during a left drag sets held, then over, then dragged, in that
    // order.
    if (transitions.m_LeftHeld && g_InterfaceRoles.m_LeftPressed == this)
        SetInterfaceEvent(MOUSE_LEFT_HELD, this);
    if (transitions.m_RightHeld && g_InterfaceRoles.m_RightPressed == this)
        SetInterfaceEvent(MOUSE_RIGHT_HELD, this);
    if (transitions.m_MiddleHeld && g_InterfaceRoles.m_MiddlePressed == this)
        SetInterfaceEvent(MOUSE_MIDDLE_HELD, this);
    if (transitions.m_Moved)
        OnMouseMove(x, y, transitions);
    if (transitions.m_LeftPressed)
        OnLeftButtonDown(x, y, transitions);
    if (transitions.m_RightPressed)
        OnRightButtonDown(x, y, transitions);
    if (transitions.m_MiddlePressed)
        OnMiddleButtonDown(x, y, transitions);
    if (transitions.m_LeftReleased)
        OnLeftButtonUp(x, y, transitions);
    if (transitions.m_RightReleased)
        OnRightButtonUp(x, y, transitions);
    if (transitions.m_MiddleReleased)
        OnMiddleButtonUp(x, y, transitions);
    return this;
}

int SCREEN::OnLeftButtonDown(int, int, const MOUSE_TRANSITIONS&)
{
    // The role outlives this frame: held and drag compare against it, and OnLeftButtonUp hands it
    // to ReleaseMouseButton together with the clicked and released codes.
    g_InterfaceRoles.m_LeftPressed = this;
    AddFlags(ELEMENT_PRESSED);
    SetInterfaceEvent(MOUSE_LEFT_PRESSED, this);
    return 1;
}

int SCREEN::OnRightButtonDown(int, int, const MOUSE_TRANSITIONS&)
{
    g_InterfaceRoles.m_RightPressed = this;
    AddFlags(ELEMENT_PRESSED);
    SetInterfaceEvent(MOUSE_RIGHT_PRESSED, this);
    return 1;
}

int SCREEN::OnMiddleButtonDown(int, int, const MOUSE_TRANSITIONS&)
{
    g_InterfaceRoles.m_MiddlePressed = this;
    AddFlags(ELEMENT_PRESSED);
    SetInterfaceEvent(MOUSE_MIDDLE_PRESSED, this);
    return 1;
}

int SCREEN::OnLeftButtonUp(int, int, const MOUSE_TRANSITIONS&)
{
    ReleaseMouseButton(this, g_InterfaceRoles.m_LeftPressed, MOUSE_LEFT_CLICKED, MOUSE_LEFT_RELEASED);
    return 1;
}

int SCREEN::OnRightButtonUp(int, int, const MOUSE_TRANSITIONS&)
{
    ReleaseMouseButton(this, g_InterfaceRoles.m_RightPressed, MOUSE_RIGHT_CLICKED, MOUSE_RIGHT_RELEASED);
    return 1;
}

int SCREEN::OnMiddleButtonUp(int, int, const MOUSE_TRANSITIONS&)
{
    ReleaseMouseButton(this, g_InterfaceRoles.m_MiddlePressed, MOUSE_MIDDLE_CLICKED, MOUSE_MIDDLE_RELEASED);
    return 1;
}

int SCREEN::OnMouseMove(int, int, const MOUSE_TRANSITIONS& transitions)
{
    g_InterfaceRoles.m_Hovered = this;
    SetInterfaceEvent(MOUSE_OVER, this);
    const bool leftDrag = transitions.m_LeftHeld && g_InterfaceRoles.m_LeftPressed == this;
    // A left drag leaves the hover flag as it was. One drag code at most is set per move, the left
    // button going before the right and the right before the middle.
    if (!leftDrag)
        AddFlags(ELEMENT_HOVER);
    if (leftDrag)
        SetInterfaceEvent(MOUSE_LEFT_DRAGGED, this);
    else if (transitions.m_RightHeld && g_InterfaceRoles.m_RightPressed == this)
        SetInterfaceEvent(MOUSE_RIGHT_DRAGGED, this);
    else if (transitions.m_MiddleHeld && g_InterfaceRoles.m_MiddlePressed == this)
        SetInterfaceEvent(MOUSE_MIDDLE_DRAGGED, this);
    return 1;
}
