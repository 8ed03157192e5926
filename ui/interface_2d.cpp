/*
 * Runs the whole 2D interface: it builds the element tree from the interface file, switches
 * between the start, second and game pages, and routes mouse events and keys. An event is tried
 * against the window and game-opening buttons first, then goes to the HUD on the game page or to
 * the start page's own buttons. Initialise must succeed before frames are drawn, and Shutdown
 * undoes it. Interaction modes and the selected object are state shared with the HUD page, and the
 * free functions at the end create fonts and switch render states around overlay drawing.
 */
#include "ui/interface_2d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "audio/speech_event.h"
#include "characters/character.h"
#include "characters/player.h"
#include "core/diagnostics.h"
#include "core/zip_source.h"
#include "game/game.h"
#include "game/group.h"
#include "game/user_data.h"
#include "objects/pickup.h"
#include "objects/weapon_controller.h"
#include "platform/gdi/gdi.h"
#include "platform/graphics/d3dx_font.h"
#include "platform/graphics/d3dx_sprite.h"
#include "platform/graphics/font_face.h"
#include "platform/time/time.h"
#include "platform/window/virtual_keys.h"
#include "render/renderer.h"
#include "scene/scene_node.h"
#include "ui/interface_file.h"
#include "ui/interface_hypertext_box.h"
#include "ui/interface_root.h"
#include "ui/interface_text_box.h"
#include "world/game_world.h"
#include "world/world_entry.h"

namespace
{
// Null until the application frame exists, so callers fall back to a default of their own.
const APP_OPTIONS* GetFrameOptions()
{
    return g_AppFrame ? &g_AppFrame->GetOptions() : nullptr;
}

// Gives 0 when there is no application frame, so a caller cannot tell that case from an option
// that is set to 0.
int GetOptionInt(const char* name)
{
    const APP_OPTIONS* options = GetFrameOptions();
    return options ? options->FindOption(name).AsInt() : 0;
}

// Every text box of the tree draws in the interface's text font unless a
// panel gives it another: a box without a font takes typing and shows none.
// A writable hypertext box types in it; the read-only ones show the formats
// of the pages they are given.
void GiveTextBoxesFont(INTERFACE_ELEMENT& element, INTERFACE_FONT* font)
{
    if (auto* box = dynamic_cast<TEXTBOX_CONTROL*>(&element))
        box->SetFont(font);
    else if (auto* page = dynamic_cast<HYPERTEXTBOX_CONTROL*>(&element); page && page->IsReadOnly() != 1)
        page->SetInsertionFont(font);
    // Controls and child screens are kept in separate lists, so both are walked to reach boxes at
    // any depth.
    for (size_t i = 0; i < element.GetControlCount(); ++i)
        GiveTextBoxesFont(*element.GetControl(i), font);
    for (size_t i = 0; i < element.GetScreenCount(); ++i)
        GiveTextBoxesFont(*element.GetScreen(i), font);
}
} // namespace

// Only the screen ids are recorded here, since the element tree does not exist until InitGUI reads
// it.
INTERFACE_2D::INTERFACE_2D(APP* application) : INTERFACE_PANEL(INTERFACE_PAGE_COUNT), m_Application(application)
{
    m_Pages.SetPageScreen(INTERFACE_PAGE_START, ID_START_SCREEN);
    m_Pages.SetPageScreen(INTERFACE_PAGE_SECOND, ID_SECOND_SCREEN);
    m_Pages.SetPageScreen(INTERFACE_PAGE_GAME, ID_GAME_SCREEN);
}

INTERFACE_2D::~INTERFACE_2D()
{
    Shutdown();
}

// ---- file sources ----

std::string INTERFACE_2D::FormatDefaultArchivePath(const char* host)
{
    // An empty result means there is no default archive, and OpenInterfaceArchive then adds
    // nothing. A path that does not fit the buffer is cut at 1023 characters.
    if (!host || !*host)
        return {};
    char path[1024];
    std::snprintf(path, sizeof path, DEFAULT_INTERFACE_ARCHIVE_FORMAT, host);
    return path;
}

// Adds one zip archive to the interface's file sources and returns those sources whether or not it
// could be added, so the result is never null and says nothing about success. The returned
// composite is a member and stays owned by this object.
FILEREADER_COMPOSITE* INTERFACE_2D::OpenInterfaceArchive(const char* path)
{
    std::string name;
    if (path)
    {
        name = path;
    }
    else
    {
        // The default archive lives on a web server only when a host is set.
        const APP_OPTIONS* options = GetFrameOptions();
        // The pointer from c_str() need only last for this statement, because the path is copied
        // into a string of its own before the statement ends.
        name = FormatDefaultArchivePath(options ? options->FindOption(INTERFACE_HOST_OPTION).AsText().c_str() : "");
    }
    if (name.empty())
        return &m_FileSources;
    auto archive = std::make_unique<FILEREADER_ZIP>();
    if (!archive->SetSource(name.c_str()))
        return &m_FileSources;
    // Ownership moves to the composite only when it accepts the archive. If it refuses, the
    // unique_ptr still holds the archive and frees it on return.
    if (m_FileSources.AddSource(archive.get(), true))
        archive.release();
    // The temporary reader belongs to the application, so it is added without ownership. This is
    // reached only when an archive could be opened.
    if (m_Application && m_Application->GetTempReader())
        m_FileSources.AddSource(m_Application->GetTempReader(), false);
    return &m_FileSources;
}

// The caller keeps ownership and must keep the source alive for as long as the interface may read
// from it. Null is refused with 0.
int INTERFACE_2D::AddFileSource(FILEREADER* source)
{
    return source ? m_FileSources.AddSource(source, false) : 0;
}

int INTERFACE_2D::LoadGraphics()
{
    return m_Root ? m_Root->LoadImages(&m_FileSources, &m_FileSources) : 0;
}

// Looks the name up in the interface's own file sources and falls back to the renderer's blank
// texture for a null name or a failed load. Null comes back when there is no renderer, so callers
// still have to test for it.
TEXTURE* INTERFACE_2D::LoadInterfaceTexture(const char* name, bool alpha)
{
    if (!g_Renderer)
        return nullptr;
    const uint32_t flags = TEXTURE_LOAD_COMMON | TEXTURE_LOAD_MANAGED | (alpha ? TEXTURE_LOAD_ALPHA : 0);
    TEXTURE* texture = name ? g_Renderer->LoadTextureEx(flags, name, false, D3DFMT_UNKNOWN, &m_FileSources) : nullptr;
    if (texture)
        return texture;
    // The caller gives back one reference whichever texture it got.
    texture = g_Renderer->GetBlankTexture();
    // The blank texture is the renderer's, so a hold is taken on it here. Without that hold, the
    // caller's release would take away a reference the renderer counts on.
    HoldTexture(texture);
    return texture;
}

void INTERFACE_2D::SetScreenImageFromFile(SCREEN* screen, const char* name, bool alpha)
{
    if (!screen)
        return;
    TEXTURE* texture = LoadInterfaceTexture(name, alpha);
    if (!texture)
        return;
    screen->SetImage(texture);
    // Gives back the reference that LoadInterfaceTexture handed over, whether it was for the named
    // picture or the blank one.
    ReleaseTextureHold(texture);
}

int INTERFACE_2D::GetInterfaceWidth()
{
    return g_Renderer ? g_Renderer->GetBackBufferWidth() : 0;
}

int INTERFACE_2D::GetInterfaceHeight()
{
    return g_Renderer ? g_Renderer->GetBackBufferHeight() : 0;
}

// ---- start-up and shutdown ----

int INTERFACE_2D::Initialise()
{
    int failed = -1;
    // Cleared first so that a reason left by an earlier attempt is not shown with this one's
    // failure. InitGUI fills it in when it has more to tell.
    m_LastFailure.clear();
    if (!InitGUI())
        failed = 0;
    else if (!m_MouseInfo.Initialise(&m_FileSources))
        failed = 1;
    else if (!m_PlayerDisplay.Initialise())
        failed = 2;
    else if (!InitTileEditor())
        failed = 3;
    else if (!m_GamePlayingInterface.Initialise())
        failed = 4;
    else if (!InitFonts())
        failed = 5;
    if (failed >= 0)
    {
        if (m_LastFailure.empty())
            APP_FRAME::ReportError("INTERFACE_2D::Initialise() : %s failed", INTERFACE_STEP_TEXTS[failed]);
        else
            APP_FRAME::ReportError("INTERFACE_2D::Initialise() : %s failed\n\n%s", INTERFACE_STEP_TEXTS[failed],
                                   m_LastFailure.c_str());
        // Steps that had already succeeded are undone here. The destructor calls Shutdown again
        // later, so Shutdown has to stand being run twice and on a half-built interface.
        Shutdown();
        return 0;
    }
    // The HUD is laid out before a page is chosen, and both steps rely on everything above having
    // succeeded.
    Resize(GetInterfaceWidth(), GetInterfaceHeight(), 0);
    SetPage(GetStartPage());
    return 1;
}

// Builds the element tree from the interface file and gives its text boxes their font. When the
// file is absent or cannot be parsed, m_Root ends up null, which is why the drawing, mouse and key
// methods test it first.
int INTERFACE_2D::InitGUI()
{
    m_Root = std::make_unique<INTERFACE_ROOT>(GetInterfaceWidth(), GetInterfaceHeight());
    m_Root->SetRenderTarget(1);
    bool parsed = false;
    if (m_FileSources.OpenFile(INTERFACE_FILE_NAME, FILE_MODE_BINARY))
    {
        const int64_t size = m_FileSources.GetSize();
        // DetachData hands the buffer over to this function, which must free it with std::free on
        // the failing path as well as the good one. Null data or a negative size counts as not
        // parsed.
        char* text = m_FileSources.DetachData();
        if (text && size >= 0)
        {
            parsed = ReadInterfaceText(*m_Root, text, size_t(size), 1, &m_LastFailure) != 0;
            if (parsed)
                m_Root->LoadImages(&m_FileSources, &m_FileSources);
        }
        std::free(text);
    }
    else
    {
        m_LastFailure = std::string(INTERFACE_FILE_NAME) + " was not found in the interface's files";
    }
    if (!parsed)
        m_Root.reset();
    // Loaded or not, the tree is hit-tested top first and drawn whole.
    SetReverseHitOrder(true);
    SetDrawOnlyDirty(false);
    m_TextFont.Create(INTERFACE_FACE_NAME, TEXT_FONT_POINTS, false, false, false, false);
    if (m_Root)
        GiveTextBoxesFont(*m_Root, &m_TextFont);
    return parsed ? 1 : 0;
}

int INTERFACE_2D::InitTileEditor()
{
    const int columns = GetOptionInt("TileGridCols");
    const int rows = GetOptionInt("TileGridRows");
    return m_TileMap.Create(columns, rows, 0, TILE_EDITOR_CELL_SIZE, false, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

int INTERFACE_2D::InitFonts()
{
    // Fonts from an earlier call go first, so a repeated call does not leak them. If just one of
    // the two can be created, it stays held until ReleaseFonts runs, which Initialise's failure
    // path sees to through Shutdown.
    ReleaseFonts();
    m_TooltipFont = CreateInterfaceFont(TOOLTIP_POINTS);
    m_MessageFont = CreateInterfaceFont(MESSAGE_POINTS);
    return m_TooltipFont && m_MessageFont ? 1 : 0;
}

void INTERFACE_2D::ReleaseFonts()
{
    if (m_TooltipFont)
        m_TooltipFont->Release();
    if (m_MessageFont)
        m_MessageFont->Release();
    // Nulling both pointers lets this run again without a second Release, and Draw takes a null
    // tooltip font to mean no tooltip.
    m_TooltipFont = m_MessageFont = nullptr;
}

void INTERFACE_2D::Shutdown()
{
    m_MouseInfo.ReleaseCursorImages();
    m_PlayerDisplay.Shutdown();
    m_TileMap.Release();
    m_WidgetGrid.Release();
    m_GamePlayingInterface.Shutdown();
    ReleaseFonts();
    if (m_SelectedObject)
    {
        // The reference taken in SetSelectedObject is returned directly. Going through
        // SetSelectedObject(nullptr) would also hide markers and look up the delete button.
        m_SelectedObject->Release();
        m_SelectedObject = nullptr;
    }
    m_Root.reset();
}

// ---- pages and events ----

GAME_PLAYING_INTERFACE* INTERFACE_2D::GetGamePlayingInterface()
{
    return GetPage() == INTERFACE_PAGE_GAME ? &m_GamePlayingInterface : nullptr;
}

int INTERFACE_2D::OnLeavePage(int)
{
    m_MouseInfo.SetCursorIndex(MOUSE_CURSOR_OPEN_HAND);
    return 1;
}

int INTERFACE_2D::OnEnterPage(int page)
{
    if (page != INTERFACE_PAGE_GAME)
        return 1;
    // The page shows whether or not the HUD could be reset for the game.
    m_GamePlayingInterface.ResetForGame();
    SetSelectedObject(nullptr);
    // SetSelectedObject returns early when nothing was selected, so the button is brought up to
    // date here for that case too.
    UpdateDeleteButton();
    return 1;
}

// Returns 1 for an event that was dealt with and 0 for one nobody wanted. The order matters: the
// window and game-opening buttons work on every page because they are tested before the HUD gets
// the event.
int INTERFACE_2D::HandleEvent(const INTERFACE_EVENT& event)
{
    const int32_t id = event.m_ElementId;
    if (event.m_Code == MOUSE_LEFT_PRESSED && (id == ID_WINDOW_MOVE_BAR || id == ID_WINDOW_RESIZE_GRIP))
    {
        // The capture mode is 2 for moving the window and 1 for resizing it, with the mouse
        // position as its start. In full screen nothing is captured, but the press still counts as
        // handled.
        if (m_Application && !(g_Renderer && g_Renderer->m_FullScreen))
            m_Application->SetMouseCapture(id == ID_WINDOW_MOVE_BAR ? 2 : 1, m_MouseInfo.m_X, m_MouseInfo.m_Y);
        return 1;
    }
    if (event.m_Code == MOUSE_LEFT_CLICKED)
    {
        switch (id)
        {
        case ID_MINIMISE_BUTTON:
            if (m_Application)
                m_Application->Minimise();
            return 1;
        case ID_FULL_SCREEN_BUTTON:
            if (m_Application)
                m_Application->ToggleFullScreen();
            return 1;
        case ID_CLOSE_BUTTON:
            // Closing from the interface never asks.
            if (m_Application)
                m_Application->Close(nullptr);
            return 1;
        case ID_OPEN_GAME_BUTTON:
            if (m_Application && m_Application->ShowOpenGameDialog())
            {
                m_GameOpened = true;
                PROPERTY* start = m_Application->GetCurrentGame()
                                      ? m_Application->GetCurrentGame()->GetProperties().Find(
                                            "Start immediately in player")
                                      : nullptr;
                // The game page opens from here only when the tile map has something placed on it
                // and the game does not ask to start immediately in the player. Otherwise the
                // current page stays, although m_GameOpened is already set.
                if (m_TileMap.GetPlacementCount() > 0 && !(start && start->GetValue().AsBool()))
                    SetPage(INTERFACE_PAGE_GAME);
            }
            return 1;
        case ID_REOPEN_GAME_BUTTON:
            if (m_Application && g_GamePath[0])
            {
                m_Application->OpenGame(g_GamePath, nullptr);
                if (m_TileMap.GetPlacementCount() > 0)
                    SetPage(INTERFACE_PAGE_GAME);
            }
            return 1;
        case ID_PANEL_TOGGLE_BUTTON:
        case ID_PANEL_TOGGLE_BUTTON_2:
            if (INTERFACE_ELEMENT* panel = FindElementById(ID_TOGGLED_PANEL))
                panel->Show(panel->IsVisibleInTree() ? 0 : 1);
            return 1;
        default: break;
        }
    }
    if (GetPage() == INTERFACE_PAGE_GAME)
        return m_GamePlayingInterface.HandleEvent(event);
    if (GetPage() != INTERFACE_PAGE_START)
        return 0;
    if (event.m_Code != MOUSE_LEFT_CLICKED)
        return 0;
    // Clicks on these ids are swallowed: they report as handled and do nothing.
    for (int32_t inert : START_PAGE_INERT_IDS)
        if (id == inert)
            return 1;
    if (id == ID_RESTART_GAME_BUTTON)
    {
        m_GameOpened = false;
        if (m_TileMap.GetPlacementCount() > 0 && m_Application)
            m_Application->RestartGame();
        return 1;
    }
    return 0;
}

// The HUD advances only while the game page shows; on the other pages its time stands still.
void INTERFACE_2D::Update(float frameTime)
{
    if (GetPage() == INTERFACE_PAGE_GAME)
        m_GamePlayingInterface.Update(frameTime);
}

int INTERFACE_2D::Resize(int width, int height, int flag)
{
    if (m_Application)
    {
        RECT area = {0, 0, 0, 0};
        m_Application->GetClientArea(&area);
    }
    return m_GamePlayingInterface.Layout(width, height, flag != 0);
}

// ---- frames and keys ----

void INTERFACE_2D::ProcessMouseInput(float frameTime)
{
    if (!m_Root)
        return;
    // HandleEvent's result is dropped here, so an unhandled event has no further effect on this
    // path.
    ProcessInterfaceMouse(m_MouseInfo, m_Root.get(), frameTime,
                          [this](const INTERFACE_EVENT& event) { HandleEvent(event); });
}

int INTERFACE_2D::HandleKey(uint32_t keyWord)
{
    return m_Root ? HandleInterfaceKey(keyWord) : 0;
}

// Reads the option once and keeps the answer: a negative m_SystemCursor means not asked yet.
// Without an application frame the answer is 0 and is kept too, so the first call has to come
// after the options are ready.
bool INTERFACE_2D::IsSystemCursor()
{
    if (m_SystemCursor < 0)
    {
        const APP_OPTIONS* options = GetFrameOptions();
        m_SystemCursor = options && options->GetOption(APP_OPTIONS::OPTION_SYSCUR).AsBool() ? 1 : 0;
    }
    return m_SystemCursor != 0;
}

int INTERFACE_2D::Draw()
{
    if (!m_Root)
        return 0;
    m_Root->DrawScreens();
    INTERFACE_ELEMENT* hovered = g_InterfaceRoles.m_Hovered;
    const char* tooltip = hovered ? hovered->GetTooltip() : nullptr;
    // The tooltip's corner is the mouse position plus the cursor's size, so the cursor does not
    // cover the text. With the mouse at (100, 50) and a 32 by 32 cursor it starts at (132, 82).
    if (tooltip && *tooltip && m_TooltipFont && g_Renderer)
        g_Renderer->DrawTextBox(tooltip, m_TooltipFont, m_MouseInfo.m_X + m_MouseInfo.m_CursorWidth,
                                m_MouseInfo.m_Y + m_MouseInfo.m_CursorHeight, TOOLTIP_TEXT_COLOUR, TOOLTIP_BOX_COLOUR);
    // Drawn last so that the cursor lies over the screens and the tooltip.
    DrawCursor();
    return 1;
}

int INTERFACE_2D::DrawCursor()
{
    if (IsSystemCursor() || !m_MouseInfo.m_Shown || !g_Renderer)
        return 0;
    const bool objectCursor = m_MouseInfo.m_ObjectCursor != nullptr;
    TEXTURE* image = m_MouseInfo.m_ObjectCursor;
    const int index = m_MouseInfo.m_CursorIndex;
    // An object's own picture takes precedence over the indexed cursor. The index is tested
    // against both ends of the array, and a bad index or an unloaded image simply draws no cursor.
    if (!image && index >= 0 && index < MOUSE_CURSOR_COUNT)
        image = m_MouseInfo.m_CursorImages[size_t(index)];
    if (!image)
        return 0;
    int width = int(image->GetWidth());
    int height = int(image->GetHeight());
    if (objectCursor)
    {
        // Each side is capped separately, so a picture that is too large on one side only is
        // squeezed along that side.
        width = std::min(width, OBJECT_CURSOR_MAX_SIDE);
        height = std::min(height, OBJECT_CURSOR_MAX_SIDE);
    }
    const RECT destination = {m_MouseInfo.m_X, m_MouseInfo.m_Y, m_MouseInfo.m_X + width, m_MouseInfo.m_Y + height};
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    g_Renderer->DrawTextureRect(image, &destination, nullptr, white, true, false);
    if (objectCursor && m_MouseInfo.m_Pulse)
    {
        // The factor swings between 0.8 and 1.0 about once every 3.1 seconds, as the sine's angle
        // grows by 0.002 per millisecond. At 785 ms the sine is near 1 and gives 1.0; at 2356 ms
        // it is near -1 and gives 0.8.
        const float pulse = 0.9f + 0.1f * float(std::sin(0.002 * double(timeGetTime())));
        const float colour[4] = {1.0f, pulse, pulse, pulse};
        g_Renderer->DrawTextureRect(image, &destination, nullptr, colour, true, true);
    }
    return 1;
}

int INTERFACE_2D::DrawMessage(const char* text, D3DCOLOR colour, D3DCOLOR boxColour, const RECT* rectangle)
{
    // Without a rectangle the message is centred over the whole back buffer. A box colour of 0
    // means that no box is drawn behind it.
    RECT area = rectangle ? *rectangle : RECT{0, 0, GetInterfaceWidth(), GetInterfaceHeight()};
    if (!g_Renderer)
        return 1;
    if (boxColour != 0)
        g_Renderer->DrawFilledRect(area.left, area.top, area.right, area.bottom, boxColour);
    // At the HUD's scale, like the game page's own text.
    if (text)
        m_GamePlayingInterface.DrawScaledText(m_MessageFont, text, area, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                                              colour, false, 0);
    return 1;
}

// ---- modes and selection ----

int INTERFACE_2D::SetInteractionMode(int32_t mode)
{
    LeaveMode(m_InteractionMode);
    m_InteractionMode = mode;
    EnterMode(mode);
    return 1;
}

void INTERFACE_2D::LeaveMode(int32_t mode)
{
    switch (mode)
    {
    case INTERACTION_MOVE_OBJECT:
        // The moved object goes back into the world's display.
        if (m_ModeTarget)
            m_ModeTarget->SetNodeDisplayValue(1);
        break;
    case INTERACTION_ZOOM:
        m_MouseInfo.SetCursorIndex(MOUSE_CURSOR_OPEN_HAND);
        if (INTERFACE_ELEMENT* zoom = FindElementById(ID_ZOOM_BUTTON))
            zoom->SetLatched(0);
        break;
    case INTERACTION_MOUSE_LOOK: m_MouseInfo.SetRelativeMode(0); break;
    case INTERACTION_HOLD_OBJECT:
        if (m_ModeTarget)
            m_MouseInfo.SetCursorIndex(MOUSE_CURSOR_OPEN_HAND);
        break;
    case INTERACTION_WEAPON_DRAWN:
        if (auto* weapon = dynamic_cast<PICKUP*>(m_ModeTarget))
        {
            // The weapon was turned with the view while drawn.
            if (SCENE_NODE* model = weapon->GetModel())
            {
                model->SetRotation(MATRIX());
                model->MarkChanged();
            }
            if (WEAPON_CONTROLLER* controller = weapon->GetWeaponController())
                controller->ResetEffects();
        }
        // These three undo what EnterMode switched on and run even when the target is gone or is
        // no pickup. Otherwise the mouse would stay relative and the player would keep aiming.
        m_GamePlayingInterface.SetWeaponDrawn(false);
        m_MouseInfo.SetRelativeMode(0);
        SetPlayerAiming(false);
        break;
    case INTERACTION_SPEAK:
        m_Conversation.reset();
        m_GamePlayingInterface.ShowModePanel(GPI_PANEL_INVENTORY);
        break;
    case INTERACTION_CAMERA: m_GamePlayingInterface.ShowModePanel(GPI_PANEL_INVENTORY); break;
    default: break;
    }
}

// The game comes from the application when there is one, and from the HUD only when there is none.
// With no game or no player this does nothing.
void INTERFACE_2D::SetPlayerAiming(bool aiming)
{
    GAME* game = m_Application ? m_Application->GetCurrentGame() : m_GamePlayingInterface.GetGame();
    if (PLAYER* player = game ? game->GetPlayer() : nullptr)
        player->SetAiming(aiming);
}

// Ends the conversation if the object is either of its two sides, so that it does not go on
// pointing at an object that is going away. The casts bring both sides to the same base type, so
// the addresses compare properly. The interaction mode itself is left as it is.
void INTERFACE_2D::ForgetConversationWith(const GAME_OBJECT* object)
{
    if (m_Conversation && object &&
        (object == static_cast<const GAME_OBJECT*>(m_Conversation->GetCharacter()) ||
         object == static_cast<const GAME_OBJECT*>(m_Conversation->GetPlayer())))
        m_Conversation.reset();
}

// Sets up the cursor, panel and player for a mode. Modes without a case here, such as mouse look
// and moving an object, get no set-up from this method, though LeaveMode does have clean-up for
// them.
void INTERFACE_2D::EnterMode(int32_t mode)
{
    switch (mode)
    {
    // The target is forgotten only here. Switching straight from one mode to another keeps it.
    case INTERACTION_NONE: m_ModeTarget = nullptr; break;
    case INTERACTION_ZOOM:
        m_MouseInfo.SetCursorIndex(MOUSE_CURSOR_ZOOM);
        if (INTERFACE_ELEMENT* zoom = FindElementById(ID_ZOOM_BUTTON))
            zoom->SetLatched(1);
        break;
    case INTERACTION_HOLD_OBJECT:
        if (m_ModeTarget)
            m_MouseInfo.SetCursorIndex(MOUSE_CURSOR_CLOSED_HAND);
        break;
    case INTERACTION_WEAPON_DRAWN:
        if (auto* weapon = dynamic_cast<PICKUP*>(m_ModeTarget))
            if (WEAPON_CONTROLLER* controller = weapon->GetWeaponController())
                controller->ResetEffects();
        m_GamePlayingInterface.SetWeaponDrawn(true);
        m_MouseInfo.SetRelativeMode(1);
        SetPlayerAiming(true);
        break;
    case INTERACTION_SPEAK:
    {
        // The old conversation goes first: its end finishes the character's
        // conversation activity, which the new one starts again.
        m_Conversation.reset();
        m_GamePlayingInterface.ShowModePanel(GPI_PANEL_SPEECH);
        m_MouseInfo.SetCursorIndex(MOUSE_CURSOR_OPEN_HAND);
        GAME* game = m_Application ? m_Application->GetCurrentGame() : m_GamePlayingInterface.GetGame();
        PLAYER* player = game ? game->GetPlayer() : nullptr;
        // Without a character to talk to there is no conversation, and the
        // page's next update ends the mode.
        if (auto* character = dynamic_cast<CHARACTER*>(m_ModeTarget); character && player)
            m_Conversation = std::make_unique<SPEECH_EVENT>(player, character);
        break;
    }
    case INTERACTION_CAMERA:
        m_GamePlayingInterface.ShowModePanel(GPI_PANEL_CAMERA);
        m_MouseInfo.SetCursorIndex(MOUSE_CURSOR_OPEN_HAND);
        break;
    default: break;
    }
}

// Keeps one reference to the selected object and gives it back on the next change or in Shutdown.
// Null clears the selection, and selecting the same object again changes nothing.
void INTERFACE_2D::SetSelectedObject(GAME_OBJECT* object)
{
    if (object == m_SelectedObject)
        return;
    if (m_SelectedObject && object && m_SelectedObject->GetKind() == KIND_GROUP)
    {
        // Shift adds to the selected group and Alt takes out of it; the group
        // stays selected.
        auto* group = static_cast<GROUP*>(m_SelectedObject);
        const bool shift = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
        const bool alt = (GetAsyncKeyState(VK_MENU) & 0x8000) != 0;
        // With Shift held an object already in the group is not added twice. With both keys held,
        // a non-member is added and a member is taken out.
        if (shift && !group->HasMember(object))
            group->AddMember(object);
        else if (alt && group->HasMember(object))
            group->RemoveMember(object);
        if (shift || alt)
            return;
    }
    if (m_SelectedObject)
    {
        // The world pulses the selection each frame; deselected, it stops.
        if (m_SelectedObject->IsWorldObject())
            if (GAME_ENTITY* entity = AsEntity(m_SelectedObject))
                if (WORLD_ENTRY* entry = entity->GetWorldEntry())
                    entry->m_HighlightColour = 0;
        m_SelectedObject->HideMarkers();
        m_SelectedObject->Release();
    }
    m_SelectedObject = object;
    if (object)
    {
        object->AddRef();
        object->ShowMarkers();
        if (GAME* game = object->GetGame())
        {
            POINTER_ARRAY<GAME_OBJECT>& recent = game->GetRecentSelection();
            const int index = recent.IndexOf(object);
            // An object already in the list is moved to the front instead of being listed twice.
            // With A, B, C in the list, selecting C gives C, A, B. The loop then drops the oldest
            // entries beyond the limit.
            if (index >= 0)
                recent.RemoveAt(index);
            recent.InsertAt(0, object);
            while (recent.GetCount() > RECENT_SELECTION_LIMIT)
                recent.RemoveAt(RECENT_SELECTION_LIMIT);
        }
    }
    UpdateDeleteButton();
}

// Returns 0 when the tree has no such button, which includes the time before InitGUI has built
// one.
int INTERFACE_2D::UpdateDeleteButton()
{
    INTERFACE_ELEMENT* button = FindElementById(ID_DELETE_BUTTON);
    if (!button)
        return 0;
    // The player and the game itself are not objects a learner deletes.
    const int kind = m_SelectedObject ? m_SelectedObject->GetKind() : -1;
    if (!m_SelectedObject || kind == KIND_PLAYER || kind == KIND_GAME)
        return button->Show(0);
    const char* name = m_SelectedObject->GetName();
    button->SetTooltip(("Delete " + std::string(name ? name : "")).c_str());
    return button->Show(1);
}

// The objects must leave the world before it is unloaded. If there is no loaded world or the
// objects cannot all be removed, this returns false and does not unload anything.
bool INTERFACE_2D::UnloadGameWorld(GAME* game)
{
    GAME_WORLD* world = game ? game->GetWorld() : nullptr;
    if (!world || !world->HasWorld() || !game->RemoveAllFromWorld())
        return false;
    world->Unload();
    return true;
}

int INTERFACE_2D::RemoveWorldFile(GAME* game)
{
    if (!game || !UnloadGameWorld(game))
        return 0;
    PROPERTY* worldFile = game->GetProperties().Find("WorldFile");
    const char* name = worldFile ? worldFile->GetValue().GetText() : nullptr;
    if (name && *name)
    {
        // The user-data object is found by the name in the property, so the property is emptied
        // only after the lookup and deletion.
        const int index = FindUserData(game, name, USER_DATA_WORLD);
        POINTER_ARRAY<GAME_OBJECT>* list = game->GetKindList(KIND_USER_DATA);
        if (GAME_OBJECT* data = list ? list->GetAt(index) : nullptr)
            game->DeleteObject(data);
    }
    if (worldFile)
        worldFile->SetValue(TYPED_VALUE(""));
    return 1;
}

// ---- fonts and overlay states ----

ID3DXFont* CreateInterfaceFont(int points)
{
    return CreateDeviceFont(INTERFACE_FACE_NAME, points);
}

// Prepares the face that CreateInterfaceFont asks for. A font with a different face would have to
// be added to this list.
void PrepareInterfaceFonts()
{
    PrepareFontFaces({INTERFACE_FACE_NAME});
}

void AwaitInterfaceFonts()
{
    AwaitFontPreparation();
}

// Sets the states for flat drawing over the scene. Pass the same root to EndOverlayRendering,
// because both choose the off-screen part by asking whether it draws to the back buffer. Depth
// testing and writing are switched off in either case.
void BeginOverlayRendering(const INTERFACE_ROOT* root)
{
    if (!g_Renderer)
        return;
    if (root && !root->DrawsToBackBuffer())
    {
        if (IDirect3DSurface9* target = root->GetRenderTargetSurface())
        {
            if (IDirect3DDevice9* device = g_Renderer->GetDevice())
                device->SetRenderTarget(0, target);
            // The surface came with a reference for this function. The device holds its own once
            // the target is set, so this one can go straight away.
            target->Release();
        }
        g_Renderer->SetAddressU(0, D3DTADDRESS_CLAMP);
        g_Renderer->SetAddressV(0, D3DTADDRESS_CLAMP);
        g_Renderer->SetAddressW(0, D3DTADDRESS_CLAMP);
        g_Renderer->SetMipFilter(0, D3DTEXF_NONE);
        g_Renderer->SetAlphaRef(128);
        // Together with the reference of 128 this keeps only pixels whose alpha is above it: 129
        // is drawn and 128 is dropped.
        g_Renderer->SetAlphaFunc(D3DCMP_GREATER);
        g_Renderer->SetAlphaTestEnable(1);
    }
    g_Renderer->SetZEnable(0);
    g_Renderer->SetZWriteEnable(0);
}

// Puts back wrapped addressing and depth, and turns alpha testing and blending off. The render
// target, mip filter and alpha reference are not touched here, so later drawing that depends on
// them must set them itself.
void EndOverlayRendering(const INTERFACE_ROOT* root)
{
    if (!g_Renderer)
        return;
    if (root && !root->DrawsToBackBuffer())
    {
        g_Renderer->SetTexture(nullptr, 0);
        g_Renderer->SetAddressU(0, D3DTADDRESS_WRAP);
        g_Renderer->SetAddressV(0, D3DTADDRESS_WRAP);
        g_Renderer->SetAddressW(0, D3DTADDRESS_WRAP);
        g_Renderer->SetAlphaTestEnable(0);
        g_Renderer->SetAlphaBlendEnable(0);
        g_Renderer->DisableStagesFrom(1);
    }
    g_Renderer->SetZEnable(1);
    g_Renderer->SetZWriteEnable(1);
}
