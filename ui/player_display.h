#pragma once
// The player display: the panel whose pages are the screens shown before and
// while a game runs (start, loading, ready, and the game screen). Its first
// three screens are framed: drawn white with their first child screen centred.
#include <cstdint>

#include "ui/interface_panel.h"

// The screens of the player display's pages.
constexpr int32_t PLAYER_DISPLAY_START_SCREEN = 345;
constexpr int32_t PLAYER_DISPLAY_LOADING_SCREEN = 346;
constexpr int32_t PLAYER_DISPLAY_READY_SCREEN = 347;
constexpr int32_t PLAYER_DISPLAY_GAME_SCREEN = 75;

class PLAYER_DISPLAY : public INTERFACE_PANEL
{
public:
    enum PAGE : int
    {
        PAGE_START = 0,
        PAGE_LOADING = 1,
        PAGE_READY = 2,
        PAGE_GAME = 3,
        PAGE_COUNT = 4,
    };

    PLAYER_DISPLAY() : INTERFACE_PANEL(PAGE_COUNT) {}

    // Sets the pages' screens, frames the screens that exist and shows the
    // start page. Missing screens only lack their framing: always 1.
    int Initialise() override;

    // The drawing routine of a framed screen: the screen's window rectangle
    // filled opaque white, its first child screen moved to its centre (a child
    // larger than the screen lands at a negative offset) and drawn, then drawn
    // again forced when it is visible, so it shows on every pass.
    static int32_t DrawFramedScreen(INTERFACE_ELEMENT* element, void* context, int x, int y, int force);
};
