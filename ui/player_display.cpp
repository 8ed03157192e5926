// The player display and its framed screens.
#include "ui/player_display.h"

#include "render/renderer.h"

// Ties four pages to their screens and gives the first three one shared drawing routine, which
// paints the backdrop and then places and draws the child on each pass. The game screen keeps its
// own drawing. The start page is chosen last, once the pages have their screens.
int PLAYER_DISPLAY::Initialise()
{
    m_Pages.SetPageScreen(PAGE_START, PLAYER_DISPLAY_START_SCREEN);
    m_Pages.SetPageScreen(PAGE_LOADING, PLAYER_DISPLAY_LOADING_SCREEN);
    m_Pages.SetPageScreen(PAGE_READY, PLAYER_DISPLAY_READY_SCREEN);
    m_Pages.SetPageScreen(PAGE_GAME, PLAYER_DISPLAY_GAME_SCREEN);
    for (int32_t id : {PLAYER_DISPLAY_START_SCREEN, PLAYER_DISPLAY_LOADING_SCREEN, PLAYER_DISPLAY_READY_SCREEN})
    {
        if (INTERFACE_ELEMENT* screen = FindElementById(id))
        {
            screen->SetDrawCallback(&PLAYER_DISPLAY::DrawFramedScreen);
            screen->AddFlags(ELEMENT_MANUALDRAW);
        }
    }
    SetPage(PAGE_START);
    return 1;
}

int32_t PLAYER_DISPLAY::DrawFramedScreen(INTERFACE_ELEMENT* element, void* context, int x, int y, int force)
{
    if (!element)
        return 0;
    const int left = x + element->GetLeft(), top = y + element->GetTop();
    // Without a renderer only the fill is skipped; the child is still placed and drawn.
    if (g_Renderer)
        g_Renderer->DrawFilledRect(left, top, x + element->GetRight(), y + element->GetBottom(), 0xFFFFFFFFu);
    INTERFACE_ELEMENT* child = element->GetScreen(0);
    if (!child)
        return 1;
    // Centred whatever the window size; a larger child overflows on every side.
    const int width = child->GetWidth(), height = child->GetHeight();
    // A 600 wide child in an 801 wide screen gives 100.5, cut to 100; a 900 wide one in 800 gives
    // -50.
    const int childLeft = int(float(element->GetWidth() - width) * 0.5f);
    const int childTop = int(float(element->GetHeight() - height) * 0.5f);
    child->SetRect({childLeft, childTop, childLeft + width, childTop + height});
    if (DrawElement(child, context, left, top, force))
        child->Redraw(context, left, top);
    return 1;
}
