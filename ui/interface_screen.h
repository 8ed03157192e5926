#pragma once
// The screen element: a rectangle with a background image (stretched or
// tiled) that holds controls and further screens.

#include "ui/interface_element.h"

class SCREEN : public INTERFACE_ELEMENT
{
public:
    SCREEN();
    // Copies the element part; no drawing image.
    SCREEN(const SCREEN& other);
    ~SCREEN() override;

    // When different from the drawing image: keeps one reference on the new
    // one and releases the old.
    void SetImage(TEXTURE* texture);
    TEXTURE* GetImage() const { return m_Image; }

    // Hidden or outside: null. The children first; a pass-through screen
    // then gives the point to what lies beneath; else its own handlers.
    INTERFACE_ELEMENT* HandleMouse(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    // The image (stretched, or tiled with ELEMENT_TILED), then the controls,
    // then the screens. 0 when hidden, else 1.
    int Draw(void* context, int x, int y, int force) override;
    int OnLeftButtonUp(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnLeftButtonDown(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnRightButtonUp(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnRightButtonDown(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnMiddleButtonUp(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnMiddleButtonDown(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnMouseMove(int x, int y, const MOUSE_TRANSITIONS& transitions) override;

    // Fills the screen from the definition that starts at its keyword (the
    // interface file reader); the position where reading stopped, or null.
    const char* ReadDefinition(const char* text, int depth = 0);

private:
    TEXTURE* m_Image = nullptr;
};
