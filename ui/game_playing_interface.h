#pragma once
// GAME_PLAYING_INTERFACE: the display pane of the interface's game page. It
// draws the game view into the game screen, keeps the pane and the HUD
// rectangles fitted to the game's aspect ratio as the window changes, and is
// told when a game starts and ends.
//
// The heads-up display proper (status display, inventory, map, compass,
// widgets, media and the page's events) is not part of this player yet: those
// calls say so once in the diagnostic trace and refuse.

#include <cstdint>

#include "platform/window/window.h"
#include "ui/display_pane.h"

// The game page's screen element and its start page.
constexpr int32_t GAME_PLAYING_SCREEN_ID = 75;
constexpr int GAME_PLAYING_START_PAGE = DISPLAY_PANE_PAGE_GAME_VIEW;
// The HUD is designed for a 4:3 area this many units wide.
constexpr float GAME_PLAYING_HUD_UNITS = 1024.0f;
// The aspect ratio used while no game is shown.
constexpr float GAME_PLAYING_DEFAULT_ASPECT = 4.0f / 3.0f;

class GAME_PLAYING_INTERFACE : public DISPLAY_PANE
{
public:
    explicit GAME_PLAYING_INTERFACE(INTERFACE_2D* owner);
    ~GAME_PLAYING_INTERFACE() override;

    // The pane's initialisation, then the initial rectangles: (0, 0, 1000,
    // 660) fitted to 1.5151515 and its 4:3 fit to width. 0 when the pane
    // fails.
    int Initialise() override;
    void Shutdown() override;
    // The page's events are not handled yet: 0.
    int HandleEvent(const INTERFACE_EVENT& event) override;
    void Update(float frameTime) override;
    int GetStartPage() override { return GAME_PLAYING_START_PAGE; }
    int32_t GetScreenId() const override { return GAME_PLAYING_SCREEN_ID; }

    // Fits the rectangles to the game's aspect ratio for a client area of
    // width x height, sizes the display screen to it (and, when the game
    // fills the window, every ancestor too) and takes the pane rectangle
    // from the screen.
    int Layout(int width, int height, bool fillsWindow);
    // When the game page is entered for a new game. The object cursor is
    // cleared; the HUD's own reset is refused (0) until the HUD exists.
    int ResetForGame();
    // When a game ends: the object cursor is cleared.
    void OnGameEnd();

    // The game's on-screen widgets and visual media over the game view: not
    // part of this player yet (0).
    int DrawWidgets();
    int DrawVisualMedia();

    const RECT& GetAspectRect() const { return m_AspectRect; }
    const RECT& GetHudRect() const { return m_HudRect; }
    // HUD width / 1024 window pixels per HUD unit (0 before the first layout
    // when the HUD rectangle has no width).
    float GetHudScale() const;

protected:
    void DrawGameViewOverlays() override;

private:
    RECT m_AspectRect = {-1, -1, -1, -1};
    RECT m_HudRect = {-1, -1, -1, -1};
};
