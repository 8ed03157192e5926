#pragma once
// GAME_PLAYING_INTERFACE: the display pane of the interface's game page and
// the heads-up display of a running game. It draws the game view with the
// game's widgets and visual media over it, keeps the HUD at one scale for
// any window and game aspect, and shows the status display (clock, score,
// bars, crosshair, ammunition), the inventory strip with carrying and the
// examine window, the map with its visited fog, and the compass. It takes
// the game page's interface events and per-frame update by interaction mode.
//
// The class is spread over several sources by concern:
//   game_playing_interface.cpp  start-up, layout, game start and end, panels
//   gpi_status_display.cpp      digits, bars, crosshair, ammunition, text,
//                               widgets and visual media drawing
//   gpi_inventory.cpp           inventory strip, carrying, examine window
//   gpi_map.cpp                 map, fog, reveal, compass
//   gpi_events.cpp              events, per-frame update, key indicators

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/vector3.h"
#include "platform/graphics/d3d9types.h"
#include "platform/window/window.h"
#include "ui/display_pane.h"
#include "ui/text_log_panel.h"

class GAME_ENTITY;
class GAME_OBJECT;
class GPI_WIDGET;
class ID3DXFont;
class INVENTORY;
class INVENTORY_ENTRY;
class MATRIX;
class MEDIA_SPEECH;
class MEDIA_VISUAL;
class PARTICLE_EFFECT;
class PICKUP;
class PROPERTY;
struct PLAYER_SCREEN_BUTTONS;
class SPEECH_EVENT;
class SURFACE;
class TEXTURE;

// The game page's screen element and its start page.
constexpr int32_t GAME_PLAYING_SCREEN_ID = 75;
constexpr int GAME_PLAYING_START_PAGE = DISPLAY_PANE_PAGE_GAME_VIEW;
// The HUD is designed for a 4:3 area this many units wide.
constexpr float GAME_PLAYING_HUD_UNITS = 1024.0f;
// The aspect ratio used while no game is shown.
constexpr float GAME_PLAYING_DEFAULT_ASPECT = 4.0f / 3.0f;

// Element ids of the game page.
enum GPI_ELEMENT_ID : int32_t
{
    ID_GPI_COMPASS = 76,
    ID_GPI_MAP = 77,
    ID_GPI_INVENTORY = 84,
    ID_GPI_INVENTORY_BACK = 85,
    ID_GPI_INVENTORY_FORWARD = 86,
    ID_GPI_EXAMINE_WINDOW = 87,
    ID_GPI_MAP_AREA = 88,
    ID_GPI_FIRST_DIGIT = 89,  // 89-99: clock hh mm ss, then five score digits
    ID_GPI_FIRST_BAR = 100,   // 100-103: health, fullness, thirst, strength
    ID_GPI_LOAD_BAR = 104,
    ID_GPI_FIRST_SLOT = 105,  // 105-109
    ID_GPI_EXAMINE_BUTTON = 110,
    ID_GPI_THROW_BUTTON = 111,
    ID_GPI_USE_BUTTON = 169,
    ID_GPI_SPEECH = 191,
    ID_GPI_SPEAKER_PICTURE = 194,
    ID_GPI_INVENTORY_PANEL_BUTTON = 195,
    ID_GPI_TRANSCRIPT = 196,
    ID_GPI_CAMERA_PANEL = 197,
    ID_GPI_CAMERA_PICTURE = 198,
    ID_GPI_CAMERA_PREVIOUS = 199,
    ID_GPI_CAMERA_NEXT = 200,
    ID_GPI_CAMERA_TAKE = 201,
    ID_GPI_CAMERA_DELETE = 202,
    ID_GPI_CAMERA_DELETE_ALL = 203,
    ID_GPI_CAMERA_WRITE_NOTE = 204,
    ID_GPI_CAMERA_LEAVE = 205,
    ID_GPI_CAMERA_NOTES_PANEL = 206,
    ID_GPI_CAMERA_NOTES_PICTURE = 207,
    ID_GPI_CAMERA_KEEP_NOTE = 208,
    ID_GPI_CAMERA_NOTES_BOX = 209,
    ID_GPI_CHOICES = 215,
    ID_GPI_TRANSCRIPT_SCROLL = 216,
    ID_GPI_CHOICES_SCROLL = 217,
    ID_GPI_SPEECH_PANEL_BUTTON = 290,
    ID_GPI_FIRST_INDICATOR = 291, // 291-308
    ID_GPI_MEDIA_FRAME = 313,
    ID_GPI_CAMERA_BUTTON = 342,
    ID_GPI_HUD_CONTAINER = 355,
};
constexpr int GPI_DIGIT_COUNT = 11;
constexpr int GPI_BAR_COUNT = 4;
constexpr int GPI_SLOT_COUNT = 5;
constexpr int GPI_NO_SLOT = 6;
constexpr int GPI_CROSSHAIR_COUNT = 5;
constexpr int GPI_INDICATOR_COUNT = 18;

// The crosshair images, by index: a gun, on target; a wand, on target; the camera.
inline constexpr const char* GPI_CROSSHAIR_FILES[GPI_CROSSHAIR_COUNT] = {
    "gun_target.tga", "gun_target_on.tga", "wand_target.tga", "wand_target_on.tga", "cam_target.tga"};

// The mode panels ShowModePanel chooses between.
enum GPI_MODE_PANEL : int
{
    GPI_PANEL_NONE = 0,
    GPI_PANEL_INVENTORY = 1,
    GPI_PANEL_SPEECH = 2,
    GPI_PANEL_CAMERA = 3,
    GPI_PANEL_CAMERA_NOTES = 4,
};

// What the storyboard export dialog came to.
enum STORYBOARD_RESULT : int
{
    STORYBOARD_CANCELLED = 0,
    STORYBOARD_SAVED = 1,
    STORYBOARD_FAILED = -1, // reported to the user, naming the file
};

// The compass heading of an orientation: its third row's x and z, g =
// arccos(z) of that normalised; g + pi when x < 0, else pi - g.
float CompassAngleFromMatrix(const MATRIX& matrix);

class GAME_PLAYING_INTERFACE : public DISPLAY_PANE
{
public:
    explicit GAME_PLAYING_INTERFACE(INTERFACE_2D* owner);
    ~GAME_PLAYING_INTERFACE() override;

    // ---- life (game_playing_interface.cpp) ----
    // Every step runs and reports what is missing, so that one run names
    // every missing piece; 0 when anything failed.
    int Initialise() override;
    void Shutdown() override;
    int GetStartPage() override { return GAME_PLAYING_START_PAGE; }
    int32_t GetScreenId() const override { return GAME_PLAYING_SCREEN_ID; }
    // Fits the rectangles to the game's aspect for a client area, sizes the
    // display screen (and its ancestors when the game fills the window),
    // scales and places the HUD container, and places the bound widgets.
    int Layout(int width, int height, bool fillsWindow);
    // When the game page is entered for a new game; 0 (nothing changed)
    // when a required property is missing.
    int ResetForGame();
    void OnGameEnd();
    // The player's statistics and the map setting the page reads belong to
    // the game: when it goes, the page stops reading them.
    void ForgetGameProperties();
    // Inventory for panels 1 and 2, speech for 2, camera 3, camera notes 4.
    void ShowModePanel(int panel);
    // Entering (true) and leaving (false) the weapon mode.
    void SetWeaponDrawn(bool drawn);

    // ---- status display (gpi_status_display.cpp) ----
    // 0..9, or -1 (reported) for an index outside 0..10.
    int GetDigit(int index);
    void DrawCrosshair(int index);
    void DrawAmmunition(int type);
    // The ammunition count's colour: (255, 255, c, c), c = 255 x min(1,
    // count / 10), white from 10 up and red at 0 (and below).
    static D3DCOLOR GetAmmunitionColour(int count);
    int DrawWidgets();
    int DrawVisualMedia();
    // The first shown medium with a picture and the mouse as fractions of
    // the rectangle it is drawn in; null while there is none.
    GAME_OBJECT* GetShownMedium(float& fx, float& fy);
    // Where a shown medium is drawn: the pane when full screen, else the
    // media frame or the HUD's pop-up area.
    RECT GetMediumRect(const MEDIA_VISUAL* medium);
    // Text through the shared sprite scaled by the HUD scale; with a shadow
    // first in the shadow colour, then moved by (-1, -1) in the colour.
    void DrawScaledText(ID3DXFont* font, const char* text, const RECT& rectangle, uint32_t format, D3DCOLOR colour,
                        bool shadow, D3DCOLOR shadowColour);
    void DrawNumber(int number, const RECT& rectangle);
    // HUD width / 1024 window pixels per unit (0 before the first layout).
    float GetHudScale() const;
    // A window point in HUD units (towards zero).
    POINT WindowToHud(POINT point) const;
    const RECT& GetAspectRect() const { return m_AspectRect; }
    const RECT& GetHudRect() const { return m_HudRect; }
    // The drawing routines installed on the digit and bar screens (the
    // index is the routine's value).
    static int32_t DrawDigit(INTERFACE_ELEMENT* element, void* context, int x, int y, int force, void* data,
                             int32_t index);
    static int32_t DrawBar(INTERFACE_ELEMENT* element, void* context, int x, int y, int force, void* data,
                           int32_t index);
    // The bar's fraction: current / maximum, clamped to 0..1; 0 when either
    // property is missing or the maximum is 0 or less.
    float GetBarFraction(int index) const;

    // ---- speech panel and conversation transcript (gpi_speech_panel.cpp) ----
    // A line begins in a conversation: the speaker (the player or a
    // character) and the speech; "<hr>" first when the conversation changed.
    void AppendConversationLine(GAME_OBJECT* speaker, MEDIA_SPEECH* speech);
    void RefreshTranscript();
    // Rebuilds the choices only when the conversation's list changed.
    void RefreshSpeechChoices();
    // The image loader of both boxes: a copy of the named object's icon;
    // null (no picture) otherwise. The caller owns the surface.
    SURFACE* LoadObjectImage(const char* name);
    // The drawing routine of the speaker picture.
    static int32_t DrawSpeakerPicture(INTERFACE_ELEMENT* element, void* context, int x, int y, int force);
    const std::string& GetTranscriptBody() const { return m_TranscriptBody; }
    const std::vector<MEDIA_SPEECH*>& GetShownChoices() const { return m_ShownChoices; }

    // ---- inventory, carrying, examine window (gpi_inventory.cpp) ----
    int SlotToEntry(int slot) const;
    PICKUP* GetSelectedItem() const;
    void PickUp(GAME_ENTITY* pickup);
    void UpdateInventoryScroll();
    // Keeps the first slot within 0..count - 5 (and not negative).
    void ClampInventoryScroll();
    // Starts carrying a pickup pressed in the view at the hit point.
    void StartCarrying(GAME_ENTITY* pickup, const VECTOR3& hitPoint);
    // Mode 18's frame.
    void UpdateCarrying();
    // Dragging an item out of the inventory, each frame before the mode work.
    void UpdateInventoryDrag(bool overInventoryArea);
    // The examine, throw and use buttons shown or hidden.
    void UpdateItemButtons();
    // The inventory rows of the events; -1 when the event is not one of
    // them, else 1 handled or 0 not.
    int HandleInventoryEvent(int32_t code, int32_t elementId);
    void HideExamineWindow();
    int GetFirstSlot() const { return m_FirstSlot; }
    int GetSelectedSlot() const { return m_SelectedSlot; }
    void SetFirstSlot(int first) { m_FirstSlot = first; }
    void SetSelectedSlot(int slot) { m_SelectedSlot = slot; }
    static int32_t DrawInventorySlot(INTERFACE_ELEMENT* element, void* context, int x, int y, int force, void* data,
                                     int32_t slot);
    static int32_t DrawLoadBar(INTERFACE_ELEMENT* element, void* context, int x, int y, int force);
    static int32_t DrawExamineWindow(INTERFACE_ELEMENT* element, void* context, int x, int y, int force);

    // ---- map and compass (gpi_map.cpp) ----
    // Map state for a new game: rotate flag set, "MAP_VISITED" made (once)
    // and cleared; false (reported) when it cannot be made.
    bool ResetMap();
    void RevealMap(float seconds);
    void DrawMapFog();
    void ToggleMapRotation() { m_MapRotate = !m_MapRotate; }
    bool IsMapRotating() const { return m_MapRotate; }
    TEXTURE* GetMapVisitedTexture() const { return m_MapVisited; }
    static int32_t DrawMap(INTERFACE_ELEMENT* element, void* context, int x, int y, int force);
    static int32_t DrawCompass(INTERFACE_ELEMENT* element, void* context, int x, int y, int force);

    // ---- digital camera (gpi_camera.cpp) ----
    // A picture of the world from view 0's camera, without the interface,
    // appended and made current; 0 without a world or when the device
    // refuses a target.
    int TakePicture();
    // 0 when the current index is out of range.
    int DeletePicture();
    // 0 when there are none.
    int DeleteAllPictures();
    // The drawing routine of the picture screens (198 and 207).
    static int32_t DrawPicture(INTERFACE_ELEMENT* element, void* context, int x, int y, int force);
    // At a game's end and before the window closes: asks, runs the export
    // dialog on Yes, and keeps the pictures when an export failed.
    void OfferToSavePictures();
    // Mode 21's clicks on the camera panels' buttons; 1 when handled.
    int HandleCameraEvent(const INTERFACE_EVENT& event);
    int GetPictureCount() const { return static_cast<int>(m_Pictures.size()); }
    int GetCurrentPicture() const { return m_CurrentPicture; }
    TEXTURE* GetPicture(int index) const;
    // Null when the picture has no note (or there is no such picture).
    const char* GetNote(int index) const;

    // ---- storyboard export (gpi_storyboard.cpp) ----
    // The save dialog loop: a STORYBOARD_RESULT.
    int ShowExportDialog();
    // RTF, or the SV format for a ".sv" path; 1 when the whole file was
    // written, 0 (reported, naming the file) otherwise; 0 at once without
    // pictures.
    int ExportStoryboard(const char* path);
    // Adds a picture (its reference handed over) and its note (null: none)
    // after the others, as the camera does; 0 for a null picture.
    int AddStoryboardPicture(TEXTURE* picture, const char* note);

    // ---- events and update (gpi_events.cpp) ----
    int HandleEvent(const INTERFACE_EVENT& event) override;
    void Update(float frameTime) override;
    // The key indicators latched from the keys and the mouse.
    void UpdateKeyIndicators();
    // Whether an element id is part of the inventory area (84-86, 104-111,
    // 169, 342).
    static bool IsInventoryAreaId(int32_t id);
    // The player's on-screen movement buttons: the latched indicators of the
    // game page's pane, each only while it is shown; false without the pane.
    static bool ReadScreenButtons(PLAYER_SCREEN_BUTTONS& buttons);
    // Where the last press in the view hit the world.
    const VECTOR3& GetLastHitPoint() const { return m_LastHitPoint; }
    // Whether the shown pointer rests on the heads-up display: on an element
    // of the interface other than the game view itself, or on an active
    // widget's picture. False while the mouse looks around (pointer hidden).
    bool IsPointerOnHud() const;

    // ---- parts ----
    TEXT_LOG_PANEL& GetTextLogPanel() { return m_TextLogPanel; }
    INTERFACE_ELEMENT* GetExamineWindow() const { return m_ExamineWindow; }
    INTERFACE_ELEMENT* GetInventoryScreen() const { return m_InventoryScreen; }
    INTERFACE_ELEMENT* GetMapScreen() const { return m_MapScreen; }
    INTERFACE_ELEMENT* GetCompassScreen() const { return m_CompassScreen; }
    INTERFACE_ELEMENT* GetSpeechScreen() const { return m_SpeechScreen; }
    INTERFACE_ELEMENT* GetMediaFrame() const { return m_MediaFrame; }
    INTERFACE_ELEMENT* GetIndicator(int index) const { return m_Indicators[index]; }
    ID3DXFont* GetItemFont() const { return m_ItemFont; }
    ID3DXFont* GetNumberFont() const { return m_NumberFont; }
    // The current game's widgets (none without a game).
    std::vector<GPI_WIDGET*> GetWidgets() const;

protected:
    // The widgets, the visual media and, while the game is paused, the sign
    // that says so.
    void DrawGameViewOverlays() override;

private:
    // game_playing_interface.cpp
    INTERFACE_ELEMENT* FindElement(int32_t id) const;
    void PlaceWidgets();
    void ReleaseResources();

    // gpi_speech_panel.cpp
    // The boxes' and scroll bars' settings and the speaker picture's routine;
    // 0 when a control of the panel is missing or of another kind.
    int InitialiseSpeechPanel();
    // The choices box shows m_ShownChoices, scrolled to the top.
    void ShowSpeechChoices();

    // gpi_storyboard.cpp
    // Without a save dialog: an RTF storyboard in a new file of the player's
    // save folder named after the game, and the user told where.
    int SaveStoryboardWithoutDialog(const char* gameName);

    // gpi_events.cpp
    int HandlePlayingEvent(const INTERFACE_EVENT& event);
    int HandleViewPress(const INTERFACE_EVENT& event);
    int ClickObject(GAME_ENTITY* entity, const INTERFACE_EVENT& event);
    int WalkToGround(float fx, float fy);
    void UpdateHoverCursor();
    int FireWeapon();

    INTERFACE_ELEMENT* m_MediaFrame = nullptr;
    TEXT_LOG_PANEL m_TextLogPanel;
    INTERFACE_ELEMENT* m_ExamineWindow = nullptr;
    INTERFACE_ELEMENT* m_ExamineButton = nullptr;
    INTERFACE_ELEMENT* m_ThrowButton = nullptr;
    INTERFACE_ELEMENT* m_UseButton = nullptr;
    INTERFACE_ELEMENT* m_MapScreen = nullptr;
    INTERFACE_ELEMENT* m_MapArea = nullptr;
    INTERFACE_ELEMENT* m_CompassScreen = nullptr;
    INTERFACE_ELEMENT* m_InventoryScreen = nullptr;
    INTERFACE_ELEMENT* m_SpeechScreen = nullptr;
    INTERFACE_ELEMENT* m_CameraPanel = nullptr;
    INTERFACE_ELEMENT* m_CameraNotesPanel = nullptr;
    INTERFACE_ELEMENT* m_NotesBox = nullptr;
    // The camera's pictures (one reference each, 640 x 480 render textures)
    // and their notes, in step; a note is empty until written.
    std::vector<TEXTURE*> m_Pictures;
    std::vector<std::optional<std::string>> m_Notes;
    int m_CurrentPicture = 0;
    // Owned fonts ("Arial" 14, 12, 14, 18 points).
    ID3DXFont* m_ItemFont = nullptr;
    ID3DXFont* m_DescriptionFont = nullptr;
    ID3DXFont* m_NumberFont = nullptr;
    ID3DXFont* m_LargeFont = nullptr;
    TEXTURE* m_Crosshairs[GPI_CROSSHAIR_COUNT] = {}; // one reference each
    int m_FirstSlot = 0;
    int m_SelectedSlot = GPI_NO_SLOT;
    PROPERTY* m_BarValues[GPI_BAR_COUNT] = {};
    PROPERTY* m_BarMaxima[GPI_BAR_COUNT] = {};
    int m_BarReversed[GPI_BAR_COUNT] = {};
    std::unique_ptr<PARTICLE_EFFECT> m_ExamineBackdrop;
    TEXTURE* m_MapVisited = nullptr; // one reference
    PROPERTY* m_MapMode = nullptr;
    bool m_MapRotate = true;
    // The speech panel's parts and transcript (filled by the speech panel).
    INTERFACE_ELEMENT* m_TranscriptBox = nullptr;
    INTERFACE_ELEMENT* m_TranscriptScroll = nullptr;
    INTERFACE_ELEMENT* m_ChoicesBox = nullptr;
    INTERFACE_ELEMENT* m_ChoicesScroll = nullptr;
    INTERFACE_ELEMENT* m_SpeakerPicture = nullptr;
    std::string m_TranscriptHead;
    std::string m_TranscriptBody;
    std::string m_TranscriptTail;
    std::vector<MEDIA_SPEECH*> m_ShownChoices;
    // The serial of the conversation of the last line appended (0: none);
    // an address could be reused by the next conversation.
    uint64_t m_LastConversationSerial = 0;
    INTERFACE_ELEMENT* m_Indicators[GPI_INDICATOR_COUNT] = {};
    VECTOR3 m_LastHitPoint;
    RECT m_AspectRect = {-1, -1, -1, -1};
    RECT m_HudRect = {-1, -1, -1, -1};
    // The display screen's children a game without the original interface
    // hid; shown again at the next game's start.
    std::vector<INTERFACE_ELEMENT*> m_HiddenForWidgets;
};

// The game page's pane through the registry of panes, for drawing routines
// and callbacks that carry no pointer to it; null when none is registered.
GAME_PLAYING_INTERFACE* FindGamePage();
