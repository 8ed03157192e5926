#pragma once
// INTERFACE_2D: the application's one interface object. A panel of three
// pages (the start screen, a second screen and the game page) that owns the
// interface's file sources, the element tree, the mouse state, the player
// display, the two tile maps, the interface fonts, the interaction mode and
// the selected object. The application makes it initialise at start-up,
// hands it each frame's mouse, update and drawing, and passes it the keys.

#include <cstdint>
#include <memory>
#include <string>

#include "core/composite_source.h"
#include "platform/graphics/d3d9types.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_font.h"
#include "ui/interface_input.h"
#include "ui/interface_panel.h"
#include "ui/player_display.h"
#include "world/tile_map.h"

class APP;
class GAME;
class GAME_OBJECT;
class SCENE_NODE;
class SPEECH_EVENT;
class WORLD_ENTRY;
class ID3DXFont;
class TEXTURE;

// The interface's pages.
enum INTERFACE_PAGE : int
{
    INTERFACE_PAGE_START = 0,
    INTERFACE_PAGE_SECOND = 1,
    INTERFACE_PAGE_GAME = 2,
    INTERFACE_PAGE_COUNT = 3,
};

// Element ids of the interface file that the interface acts on.
enum INTERFACE_ELEMENT_ID : int32_t
{
    ID_GAME_SCREEN = 75,
    ID_SECOND_SCREEN = 123,
    ID_ZOOM_BUTTON = 131,
    ID_START_SCREEN = 151,
    ID_MINIMISE_BUTTON = 53,
    ID_FULL_SCREEN_BUTTON = 54,
    ID_CLOSE_BUTTON = 55,
    ID_OPEN_GAME_BUTTON = 153,
    ID_RESTART_GAME_BUTTON = 156,
    ID_DELETE_BUTTON = 161,
    ID_PANEL_TOGGLE_BUTTON = 318,
    ID_WINDOW_MOVE_BAR = 319,
    ID_TOGGLED_PANEL = 328,
    ID_PANEL_TOGGLE_BUTTON_2 = 331,
    ID_WINDOW_RESIZE_GRIP = 332,
    ID_REOPEN_GAME_BUTTON = 344,
};
// Clicks on these start-page elements are taken and do nothing.
constexpr int32_t START_PAGE_INERT_IDS[] = {20, 151, 155};

// Interaction modes by number, as callers pass them.
enum INTERACTION_MODE : int32_t
{
    INTERACTION_NONE = 0,
    INTERACTION_MOVE_OBJECT = 5,
    INTERACTION_ZOOM = 12,
    INTERACTION_MOUSE_LOOK = 16,
    INTERACTION_PLAYING = 17,
    INTERACTION_HOLD_OBJECT = 18,
    INTERACTION_WEAPON_DRAWN = 19,
    INTERACTION_SPEAK = 20,
    INTERACTION_CAMERA = 21,
};

// The start-up steps of Initialise, by the text its failure message names.
inline constexpr const char* INTERFACE_STEP_TEXTS[6] = {"InitGUI()",
                                                        "m_MouseInfo.Initialise()",
                                                        "m_PlayerDisplay.Initialise()",
                                                        "InitTileEditor()",
                                                        "m_GamePlayingInterface.Initialise()",
                                                        "InitFonts()"};

// The interface file inside the archive.
inline constexpr const char* INTERFACE_FILE_NAME = "default.asc";
// The archive's place under the default host.
inline constexpr const char* DEFAULT_INTERFACE_ARCHIVE_FORMAT = "%s\\VelmoraPlayer\\UI\\Interface2.dat";
// The option naming that host; empty (the default) opens no default archive.
inline constexpr const char* INTERFACE_HOST_OPTION = "InterfaceArchiveHost";

// Tooltip drawing: black text on a translucent white box, by the cursor.
constexpr D3DCOLOR TOOLTIP_TEXT_COLOUR = 0xff000000;
constexpr D3DCOLOR TOOLTIP_BOX_COLOUR = 0x99ffffff;
// Sizes in points of the tooltip font, the message font and the text font
// that the panels give to text controls.
constexpr int TOOLTIP_POINTS = 10;
constexpr int MESSAGE_POINTS = 24;
constexpr int TEXT_FONT_POINTS = 10;
// The tile editor's cells.
constexpr float TILE_EDITOR_CELL_SIZE = 6.0f;
// The most recently selected objects a game keeps.
constexpr int RECENT_SELECTION_LIMIT = 9;

class INTERFACE_2D : public INTERFACE_PANEL
{
public:
    // With the application that owns it (may be null in tests).
    explicit INTERFACE_2D(APP* application);
    ~INTERFACE_2D() override;

    // ---- file sources ----
    // Opens a ZIP archive at the path; with no path, at the default place
    // under the host of the option INTERFACE_HOST_OPTION, and nothing at all
    // (nothing fetched) while that is empty. When it opens, the archive
    // (owned) and then the application's temporary-folder reader (not owned)
    // join the file sources. Returns the file sources.
    FILEREADER_COMPOSITE* OpenInterfaceArchive(const char* path);
    // Adds a source, not owned; 0 for none.
    int AddFileSource(FILEREADER* source);
    FILEREADER_COMPOSITE& GetFileSources() { return m_FileSources; }
    // The default archive's path for a host; empty for an empty host.
    static std::string FormatDefaultArchivePath(const char* host);
    // Loads the tree's images again from the file sources (a game's own
    // interface images).
    int LoadGraphics();
    // A texture by name from the file sources, or the renderer's blank
    // texture; either way one reference for the caller to give back.
    TEXTURE* LoadInterfaceTexture(const char* name, bool alpha);
    // The texture becomes the screen's drawing image; nothing for a null screen.
    void SetScreenImageFromFile(SCREEN* screen, const char* name, bool alpha);

    // ---- the panel ----
    // Six steps in order, stopping at the first that fails, which is reported
    // ("INTERFACE_2D::Initialise() : <step> failed") before Shutdown runs and 0
    // is returned. Then the interface is laid out and the start page shown.
    int Initialise() override;
    void Shutdown() override;
    int HandleEvent(const INTERFACE_EVENT& event) override;
    void Update(float frameTime) override;
    int OnLeavePage(int page) override;
    int OnEnterPage(int page) override;
    int GetStartPage() override { return INTERFACE_PAGE_START; }

    // The steps of Initialise.
    int InitGUI();
    int InitTileEditor();
    int InitFonts();
    // The message of the last InitGUI failure (the interface file's reason).
    const std::string& GetLastFailure() const { return m_LastFailure; }

    // ---- frames and keys ----
    void ProcessMouseInput(float frameTime);
    // 1 when the focused box took the key word; 0 leaves it to the application.
    int HandleKey(uint32_t keyWord);
    // Every element, the hovered element's tooltip, then the cursor.
    int Draw();
    int DrawCursor();
    // Fills the rectangle (null: the whole interface) with the box colour
    // unless it is 0, then draws the text centred on one line. Returns 1.
    int DrawMessage(const char* text, D3DCOLOR colour, D3DCOLOR boxColour, const RECT* rectangle);
    // Lays the game page out for the size; a non-zero flag: the game fills
    // the whole window.
    int Resize(int width, int height, int flag);
    // The interface's size: the renderer's back buffer, 0 x 0 without one.
    static int GetInterfaceWidth();
    static int GetInterfaceHeight();

    // ---- modes and selection ----
    // Leaves the current mode, stores the new one and enters it (also when it
    // is the current one); 1. Entering the speaking mode starts a
    // conversation with the mode target when it is a character (none
    // otherwise); leaving it ends the conversation.
    int SetInteractionMode(int32_t mode);
    int32_t GetInteractionMode() const { return m_InteractionMode; }
    void SetModeTarget(GAME_OBJECT* target) { m_ModeTarget = target; }
    GAME_OBJECT* GetModeTarget() const { return m_ModeTarget; }
    // The conversation of the speaking mode; null outside it.
    SPEECH_EVENT* GetConversation() const { return m_Conversation.get(); }
    // Ends the conversation when the object is one of its two parties (the
    // object is going away); the mode ends at the page's next update.
    void ForgetConversationWith(const GAME_OBJECT* object);
    void SetSelectedObject(GAME_OBJECT* object);
    GAME_OBJECT* GetSelectedObject() const { return m_SelectedObject; }
    // Hides the delete button, or shows it with "Delete <name>"; 0 when the
    // button does not exist.
    int UpdateDeleteButton();
    // Takes the game's world file away: the world unloaded, the user data of
    // its "WorldFile" deleted and the property emptied. 0 when the game has no
    // loaded world (or the world cannot be unloaded here).
    int RemoveWorldFile(GAME* game);

    // ---- carrying and throwing on the game page ----
    // Where the pointer took hold of a carried item, from the item's position.
    const VECTOR3& GetGrabOffset() const { return m_GrabOffset; }
    void SetGrabOffset(const VECTOR3& offset) { m_GrabOffset = offset; }
    // Where a carried item stood when carrying began; a release that finds it
    // hidden puts it back there.
    const VECTOR3& GetCarryStart() const { return m_CarryStart; }
    void SetCarryStart(const VECTOR3& position) { m_CarryStart = position; }
    // From the eye towards the carried item.
    const VECTOR3& GetCarriedDirection() const { return m_CarriedDirection; }
    void SetCarriedDirection(const VECTOR3& direction) { m_CarriedDirection = direction; }
    // The carried item stands clear of the player's body and stays where it
    // is let go.
    bool IsCarryPlaced() const { return m_CarryPlaced; }
    void SetCarryPlaced(bool placed) { m_CarryPlaced = placed; }
    // An item pressed on an inventory slot that has not left the inventory
    // area yet.
    bool IsDraggingFromInventory() const { return m_DraggingFromInventory; }
    void SetDraggingFromInventory(bool dragging) { m_DraggingFromInventory = dragging; }
    // The item carried now came out of the inventory: let go where it cannot
    // stand, it goes back in. Its own flag, as an item may stand anywhere.
    bool IsCarryFromInventory() const { return m_CarryFromInventory; }
    void SetCarryFromInventory(bool fromInventory) { m_CarryFromInventory = fromInventory; }
    // The millisecond time of the last throw; none before the first.
    void RecordThrowTime(uint32_t now)
    {
        m_ThrowTime = now;
        m_HasThrown = true;
    }
    bool HasThrown() const { return m_HasThrown; }
    uint32_t GetThrowTime() const { return m_ThrowTime; }

    // ---- the game page ----
    // The game page's panel while the game page is shown, else null.
    GAME_PLAYING_INTERFACE* GetGamePlayingInterface();
    // The game page's panel whatever the page (start-up and layout reach it).
    GAME_PLAYING_INTERFACE& GetGamePlayingPane() { return m_GamePlayingInterface; }
    // What the last pick through the game page hit: the world entry (or null)
    // and the ray test's node. Written by the display pane on every pick.
    void SetLastHit(WORLD_ENTRY* entry, SCENE_NODE* node)
    {
        m_LastHitEntry = entry;
        m_LastHitNode = node;
    }
    WORLD_ENTRY* GetLastHitEntry() const { return m_LastHitEntry; }
    SCENE_NODE* GetLastHitNode() const { return m_LastHitNode; }

    // ---- parts ----
    INTERFACE_ROOT* GetRoot() const { return m_Root.get(); }
    MOUSE_INFO& GetMouseInfo() { return m_MouseInfo; }
    PLAYER_DISPLAY* GetPlayerDisplay() { return &m_PlayerDisplay; }
    TILE_MAP& GetTileMap() { return m_TileMap; }
    TILE_MAP& GetWidgetGrid() { return m_WidgetGrid; }
    INTERFACE_FONT& GetTextFont() { return m_TextFont; }
    ID3DXFont* GetTooltipFont() const { return m_TooltipFont; }
    ID3DXFont* GetMessageFont() const { return m_MessageFont; }
    APP* GetApplication() const { return m_Application; }
    // Whether a game was opened from the interface (the close button then
    // closes without asking).
    bool WasGameOpened() const { return m_GameOpened; }

protected:
    // Takes the game's objects out of its world and unloads it; false when
    // there is no loaded world or it cannot be done.
    virtual bool UnloadGameWorld(GAME* game);

private:
    void LeaveMode(int32_t mode);
    void EnterMode(int32_t mode);
    // The current game's player in or out of the weapon mode.
    void SetPlayerAiming(bool aiming);
    void ReleaseFonts();
    bool IsSystemCursor();

    FILEREADER_COMPOSITE m_FileSources;
    APP* m_Application;
    std::unique_ptr<INTERFACE_ROOT> m_Root;
    MOUSE_INFO m_MouseInfo;
    PLAYER_DISPLAY m_PlayerDisplay;
    TILE_MAP m_TileMap;
    // Made with the interface, never set up by it.
    TILE_MAP m_WidgetGrid;
    GAME_PLAYING_INTERFACE m_GamePlayingInterface{this};
    ID3DXFont* m_TooltipFont = nullptr; // owned
    ID3DXFont* m_MessageFont = nullptr; // owned
    int32_t m_InteractionMode = INTERACTION_NONE;
    GAME_OBJECT* m_ModeTarget = nullptr;
    std::unique_ptr<SPEECH_EVENT> m_Conversation;
    WORLD_ENTRY* m_LastHitEntry = nullptr;
    SCENE_NODE* m_LastHitNode = nullptr;
    GAME_OBJECT* m_SelectedObject = nullptr; // one reference held
    INTERFACE_FONT m_TextFont;
    bool m_GameOpened = false;
    VECTOR3 m_GrabOffset;
    VECTOR3 m_CarryStart;
    VECTOR3 m_CarriedDirection;
    bool m_CarryPlaced = false;
    bool m_DraggingFromInventory = false;
    bool m_CarryFromInventory = false;
    uint32_t m_ThrowTime = 0;
    bool m_HasThrown = false;
    // The option "syscur", read once: -1 until read.
    int m_SystemCursor = -1;
    std::string m_LastFailure;
};

// The face of the interface's own text.
inline constexpr const char* INTERFACE_FACE_NAME = "Arial";

// A 10-point (or other) font of the interface's face for the renderer's
// device, sized for the screen's vertical pixels per inch; null when it
// cannot be made. The caller owns it.
ID3DXFont* CreateInterfaceFont(int points);

// Has the font configuration loaded and the interface's face found on a
// thread of its own while start-up goes on, so that the interface's first
// font does not wait for them; the second returns once that is done.
void PrepareInterfaceFonts();
void AwaitInterfaceFonts();

// Render states for drawing the 3D view inside the interface, and back.
void BeginOverlayRendering(const INTERFACE_ROOT* root);
void EndOverlayRendering(const INTERFACE_ROOT* root);
