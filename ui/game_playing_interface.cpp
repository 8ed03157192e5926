#include "ui/game_playing_interface.h"

#include "core/diagnostics.h"
#include "game/game.h"
#include "ui/interface_2d.h"

namespace
{
bool g_SaidHudScreens = false;
bool g_SaidHudLayout = false;
bool g_SaidHudReset = false;
bool g_SaidGameEnd = false;
bool g_SaidEvents = false;
bool g_SaidUpdate = false;
bool g_SaidWidgets = false;
bool g_SaidMedia = false;

// The rectangles before the first layout: a 1000 x 660 area at its own
// aspect, and its 4:3 fit to width.
constexpr RECT INITIAL_AREA = {0, 0, 1000, 660};
constexpr float INITIAL_ASPECT = 1.5151515f;
} // namespace

GAME_PLAYING_INTERFACE::GAME_PLAYING_INTERFACE(INTERFACE_2D* owner) : DISPLAY_PANE(owner) {}

GAME_PLAYING_INTERFACE::~GAME_PLAYING_INTERFACE()
{
    GAME_PLAYING_INTERFACE::Shutdown();
}

int GAME_PLAYING_INTERFACE::Initialise()
{
    const int result = DISPLAY_PANE::Initialise();
    LogMissingOnce(g_SaidHudScreens, "GAME_PLAYING_INTERFACE", "the status display, inventory, map, compass, speech and camera screens");
    m_AspectRect = FitRectToAspect(INITIAL_AREA, INITIAL_ASPECT);
    m_HudRect = FitRectToWidth(m_AspectRect, GAME_PLAYING_DEFAULT_ASPECT);
    return result;
}

void GAME_PLAYING_INTERFACE::Shutdown()
{
    DISPLAY_PANE::Shutdown();
}

int GAME_PLAYING_INTERFACE::HandleEvent(const INTERFACE_EVENT&)
{
    LogMissingOnce(g_SaidEvents, "GAME_PLAYING_INTERFACE", "the game page's events");
    return 0;
}

void GAME_PLAYING_INTERFACE::Update(float)
{
    LogMissingOnce(g_SaidUpdate, "GAME_PLAYING_INTERFACE", "the game page's update");
}

int GAME_PLAYING_INTERFACE::Layout(int width, int height, bool fillsWindow)
{
    const GAME* game = GetGame();
    const float aspect = game ? game->GetAspectRatio() : GAME_PLAYING_DEFAULT_ASPECT;
    m_AspectRect = FitRectToAspect(RECT{0, 0, width, height}, aspect);
    m_HudRect = FitRectToWidth(m_AspectRect, GAME_PLAYING_DEFAULT_ASPECT);
    if (INTERFACE_ELEMENT* screen = m_DisplayScreen)
    {
        screen->ApplyDefinedRect();
        screen->SetSize(width, height);
        if (fillsWindow)
            for (INTERFACE_ELEMENT* element = screen; element; element = element->GetParent())
                element->SetRect(RECT{0, 0, width, height});
        m_PaneRect = screen->GetScreenRect();
    }
    LogMissingOnce(g_SaidHudLayout, "GAME_PLAYING_INTERFACE", "the HUD container's scaling and the widgets' placing");
    return 1;
}

int GAME_PLAYING_INTERFACE::ResetForGame()
{
    if (m_Owner)
        m_Owner->GetMouseInfo().SetObjectCursor(nullptr);
    LogMissingOnce(g_SaidHudReset, "GAME_PLAYING_INTERFACE", "the status display's reset for a new game");
    return 0;
}

void GAME_PLAYING_INTERFACE::OnGameEnd()
{
    if (m_Owner)
        m_Owner->GetMouseInfo().SetObjectCursor(nullptr);
    LogMissingOnce(g_SaidGameEnd, "GAME_PLAYING_INTERFACE", "saving the camera's pictures and giving the widgets' images back");
}

int GAME_PLAYING_INTERFACE::DrawWidgets()
{
    LogMissingOnce(g_SaidWidgets, "GAME_PLAYING_INTERFACE", "drawing the game's widgets");
    return 0;
}

int GAME_PLAYING_INTERFACE::DrawVisualMedia()
{
    LogMissingOnce(g_SaidMedia, "GAME_PLAYING_INTERFACE", "drawing the game's visual media");
    return 0;
}

void GAME_PLAYING_INTERFACE::DrawGameViewOverlays()
{
    DrawWidgets();
    DrawVisualMedia();
}

float GAME_PLAYING_INTERFACE::GetHudScale() const
{
    return float(m_HudRect.right - m_HudRect.left) / GAME_PLAYING_HUD_UNITS;
}
