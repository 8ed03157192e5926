#pragma once
// The interface's push button: shows its normal, mouse-over or pressed image
// and reports presses, clicks, drags and held buttons as interface events.
// The arrows and the thumb of a scroll bar are buttons too.

#include "ui/interface_element.h"

class BUTTON_CONTROL : public INTERFACE_ELEMENT
{
public:
    BUTTON_CONTROL();
    // Copies the element part; no current image.
    BUTTON_CONTROL(const BUTTON_CONTROL& other);
    ~BUTTON_CONTROL() override;

    // When different from the current image: keeps one reference on the new
    // one and releases the old.
    void SetCurrentImage(TEXTURE* texture);
    TEXTURE* GetCurrentImage() const { return m_CurrentImage; }

    // Hidden or outside: null. Otherwise the frame's transitions call the
    // handlers, then a left button held on the button that took the press
    // makes the event MOUSE_LEFT_HELD; returns the button.
    INTERFACE_ELEMENT* HandleMouse(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    // Pressed or latched: the pressed image (else the normal); hovered: the
    // mouse-over image (else the normal); stretched over the rectangle.
    int Draw(void* context, int x, int y, int force) override;
    int OnLeftButtonUp(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnLeftButtonDown(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnRightButtonUp(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnRightButtonDown(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnMiddleButtonUp(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnMiddleButtonDown(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnMouseMove(int x, int y, const MOUSE_TRANSITIONS& transitions) override;

private:
    TEXTURE* m_CurrentImage = nullptr; // one reference held
};

// Calls an element's handlers for one frame's transitions, in the fixed
// order: moved, left, right and middle pressed, left, right and middle
// released. Every control that answers the mouse itself shares it.
void CallMouseHandlers(INTERFACE_ELEMENT& element, int x, int y, const MOUSE_TRANSITIONS& transitions);
