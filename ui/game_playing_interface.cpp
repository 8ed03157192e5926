/*
 * Binds the game page to its interface elements and carries it through start-up, layout, and the
 * start and end of each game. Initialise looks elements up by id, keeps pointers to those used
 * later and installs drawing routines; Layout then fits the page to a window and may run many
 * times. ResetForGame attaches the page to the current game's properties, and OnGameEnd detaches
 * it. The element and property pointers are borrowed, while fonts, crosshairs and pictures are
 * released here, so Shutdown has to clear both kinds. A missing element leaves a null pointer,
 * which later steps test before use.
 */
#include "ui/game_playing_interface.h"

#include "app/app_frame.h"
#include "characters/player.h"
#include "core/diagnostics.h"
#include "game/game.h"
#include "objects/particle_effect.h"
#include "platform/graphics/d3dx_font.h"
#include "render/renderer.h"
#include "ui/gpi_widget.h"
#include "ui/interface_2d.h"
#include "ui/interface_text_box.h"

namespace
{
// The rectangles before the first layout: a 1000 x 660 area at its own
// aspect, and its 4:3 fit to width.
constexpr RECT INITIAL_AREA = {0, 0, 1000, 660};
// 1000 / 660 = 1.5151515, so fitting INITIAL_AREA to this aspect should leave it practically
// unchanged.
constexpr float INITIAL_ASPECT = 1.5151515f;

// The sizes in points of the item, description, number and large fonts.
constexpr int FONT_POINTS[4] = {14, 12, 14, 18};

// The speech transcript's HTML around its body.
constexpr const char* TRANSCRIPT_HEAD =
    "<HTML><STYLE>h1 { font-size:14pt; font-weight:bold; }h2 { font-size:12pt; font-weight:bold; }p  { "
    "font-size:10pt; font-weight:normal; }a  { text-decoration:none; color:black; font-size:10pt; "
    "font-weight:normal; font-family:arial; }</STYLE><BODY bgcolor=#F4F3DD>";
constexpr const char* TRANSCRIPT_TAIL = "</BODY></HTML>";

constexpr const char* REQUIRED_PROPERTY_MESSAGE = "Required default property does not exist, check data";

// The speech screen draws only itself: the routine keeps its children (the
// transcript and choices) under the screen's own drawing.
int32_t DrawOwnScreen(INTERFACE_ELEMENT* element, void* context, int x, int y, int force)
{
    return element ? element->Draw(context, x, y, force) : 0;
}

// Sets the routine and the manual-draw flag together, so that no screen handled here gets one
// without the other.
void InstallRoutine(INTERFACE_ELEMENT* element, ELEMENT_DRAW_CALLBACK routine)
{
    element->SetDrawCallback(routine);
    element->AddFlags(ELEMENT_MANUALDRAW);
}

// The same for a routine shared by several screens: data carries the page, and value tells the
// routine which digit, bar or slot it is drawing.
void InstallRoutine(INTERFACE_ELEMENT* element, ELEMENT_DATA_DRAW_CALLBACK routine, void* data, int32_t value)
{
    element->SetDrawCallbackWithData(routine, data, value);
    element->AddFlags(ELEMENT_MANUALDRAW);
}

// Accepts null because Initialise carries on after a missing element, so callers can show or hide
// a screen that was never found.
void ShowIf(INTERFACE_ELEMENT* element, bool show)
{
    if (element)
        element->Show(show ? 1 : 0);
}

// A missing property counts as false.
bool PropertyIsTrue(const PROPERTY* property)
{
    return property && property->GetValue().AsBool();
}
} // namespace

GAME_PLAYING_INTERFACE::GAME_PLAYING_INTERFACE(INTERFACE_2D* owner) : DISPLAY_PANE(owner), m_TextLogPanel(owner) {}

GAME_PLAYING_INTERFACE::~GAME_PLAYING_INTERFACE()
{
    // The call is qualified because virtual dispatch in a destructor reaches no further than this
    // class anyway.
    GAME_PLAYING_INTERFACE::Shutdown();
}

INTERFACE_ELEMENT* GAME_PLAYING_INTERFACE::FindElement(int32_t id) const
{
    return FindElementById(id);
}

// ---- start-up ----

int GAME_PLAYING_INTERFACE::Initialise()
{
    // A second start-up makes everything again.
    ReleaseResources();
    // Both results are taken before they are combined; joining the two calls directly with &&
    // would skip the log panel's start-up whenever the pane's failed.
    const int pane = DISPLAY_PANE::Initialise();
    const int log = m_TextLogPanel.Initialise();
    int result = pane && log ? 1 : 0;

    for (int i = 0; i < GPI_CROSSHAIR_COUNT; ++i)
    {
        // Without an owner nothing can be loaded, so each crosshair stays null and is reported
        // like a missing file.
        m_Crosshairs[i] = m_Owner ? m_Owner->LoadInterfaceTexture(GPI_CROSSHAIR_FILES[i], true) : nullptr;
        if (!m_Crosshairs[i])
        {
            APP_FRAME::ReportError("GAME_PLAYING_INTERFACE::Initialise Error: Couldn't load \"%s\"",
                                   GPI_CROSSHAIR_FILES[i]);
            result = 0;
        }
    }

    // The loop index selects the element and is also the routine's value: i = 6 installs DrawDigit
    // on element 89 + 6 = 95, the first score digit after the six clock digits.
    for (int i = 0; i < GPI_DIGIT_COUNT; ++i)
    {
        if (INTERFACE_ELEMENT* digit = FindElement(ID_GPI_FIRST_DIGIT + i))
            InstallRoutine(digit, &GAME_PLAYING_INTERFACE::DrawDigit, this, i);
        else
        {
            APP_FRAME::ReportError(
                "GAME_PLAYING_INTERFACE::Initialise(): Couldn't find GPI digit screen %d in interface", i);
            result = 0;
        }
    }
    // The bar index has to mean the same here as in ResetForGame's BAR_NAMES: i = 2 is element 102
    // and the thirst properties.
    for (int i = 0; i < GPI_BAR_COUNT; ++i)
    {
        if (INTERFACE_ELEMENT* bar = FindElement(ID_GPI_FIRST_BAR + i))
            InstallRoutine(bar, &GAME_PLAYING_INTERFACE::DrawBar, this, i);
        else
        {
            APP_FRAME::ReportError("GAME_PLAYING_INTERFACE::Initialise(): Couldn't find GPI bar screen %d in interface",
                                   i);
            result = 0;
        }
    }
    m_CompassScreen = FindElement(ID_GPI_COMPASS);
    if (m_CompassScreen)
        InstallRoutine(m_CompassScreen, &GAME_PLAYING_INTERFACE::DrawCompass);
    else
    {
        APP_FRAME::ReportError("GAME_PLAYING_INTERFACE::Initialise(): Couldn't find compass screen");
        result = 0;
    }
    // The inventory screen gets no routine of its own; the pointer is kept so that the panel
    // functions can show and hide it.
    m_InventoryScreen = FindElement(ID_GPI_INVENTORY);
    if (!m_InventoryScreen)
    {
        APP_FRAME::ReportError("GAME_PLAYING_INTERFACE::Initialise(): Couldn't find inventory screen");
        result = 0;
    }
    // Slots 0 to 4 are elements 105 to 109, each passing its slot number to the shared routine.
    for (int i = 0; i < GPI_SLOT_COUNT; ++i)
    {
        if (INTERFACE_ELEMENT* slot = FindElement(ID_GPI_FIRST_SLOT + i))
            InstallRoutine(slot, &GAME_PLAYING_INTERFACE::DrawInventorySlot, this, i);
        else
        {
            APP_FRAME::ReportError(
                "GAME_PLAYING_INTERFACE::Initialise(): Couldn't find GPI inventory slot screen %d in interface", i);
            result = 0;
        }
    }
    if (INTERFACE_ELEMENT* load = FindElement(ID_GPI_LOAD_BAR))
        InstallRoutine(load, &GAME_PLAYING_INTERFACE::DrawLoadBar);
    else
    {
        APP_FRAME::ReportError("GAME_PLAYING_INTERFACE::Initialise(): Couldn't find GPI inventory bar screen");
        result = 0;
    }
    // The map has two elements: this screen is what gets shown or hidden, while the area looked up
    // next carries the drawing routine.
    m_MapScreen = FindElement(ID_GPI_MAP);
    if (!m_MapScreen)
    {
        APP_FRAME::ReportError("GAME_PLAYING_INTERFACE::Initialise(): Couldn't find map screen");
        result = 0;
    }
    m_MapArea = FindElement(ID_GPI_MAP_AREA);
    if (m_MapArea)
        InstallRoutine(m_MapArea, &GAME_PLAYING_INTERFACE::DrawMap);
    else
    {
        APP_FRAME::ReportError("GAME_PLAYING_INTERFACE::Initialise(): Couldn't find map area screen");
        result = 0;
    }
    m_ExamineWindow = FindElement(ID_GPI_EXAMINE_WINDOW);
    if (m_ExamineWindow)
        InstallRoutine(m_ExamineWindow, &GAME_PLAYING_INTERFACE::DrawExamineWindow);
    else
    {
        APP_FRAME::ReportError("GAME_PLAYING_INTERFACE::Initialise(): Couldn't find examine window");
        result = 0;
    }
    m_SpeechScreen = FindElement(ID_GPI_SPEECH);
    if (m_SpeechScreen)
    {
        InstallRoutine(m_SpeechScreen, &DrawOwnScreen);
        // These five lookups have to come before InitialiseSpeechPanel, which works on the members
        // they fill.
        m_TranscriptBox = FindElement(ID_GPI_TRANSCRIPT);
        m_TranscriptScroll = FindElement(ID_GPI_TRANSCRIPT_SCROLL);
        m_ChoicesBox = FindElement(ID_GPI_CHOICES);
        m_ChoicesScroll = FindElement(ID_GPI_CHOICES_SCROLL);
        m_SpeakerPicture = FindElement(ID_GPI_SPEAKER_PICTURE);
        // A control of another kind counts as missing.
        if (!InitialiseSpeechPanel())
        {
            APP_FRAME::ReportError("GAME_PLAYING_INTERFACE::Initialise(): Couldn't find speech interface controls");
            result = 0;
        }
        // Head and tail are kept apart from the body, so a new game can clear the lines spoken and
        // leave the styling in place.
        m_TranscriptHead = TRANSCRIPT_HEAD;
        m_TranscriptTail = TRANSCRIPT_TAIL;
    }
    else
    {
        APP_FRAME::ReportError("GAME_PLAYING_INTERFACE::Initialise(): Couldn't find speech interface screen");
        result = 0;
    }

    // The item and number fonts have the same size but are separate objects, each with its own
    // release in ReleaseResources.
    m_ItemFont = CreateInterfaceFont(FONT_POINTS[0]);
    m_DescriptionFont = CreateInterfaceFont(FONT_POINTS[1]);
    m_NumberFont = CreateInterfaceFont(FONT_POINTS[2]);
    m_LargeFont = CreateInterfaceFont(FONT_POINTS[3]);
    if (!m_ItemFont || !m_DescriptionFont || !m_NumberFont || !m_LargeFont)
    {
        APP_FRAME::ReportError("GAME_PLAYING_INTERFACE::Initialise(): Couldn't create GPI font(s)");
        result = 0;
    }

    m_ExamineButton = FindElement(ID_GPI_EXAMINE_BUTTON);
    m_ThrowButton = FindElement(ID_GPI_THROW_BUTTON);
    m_UseButton = FindElement(ID_GPI_USE_BUTTON);
    if (!m_ExamineButton || !m_ThrowButton || !m_UseButton)
    {
        APP_FRAME::ReportError("GAME_PLAYING_INTERFACE::Initialise(): Couldn't get inventory button(s)");
        result = 0;
    }

    m_CameraPanel = FindElement(ID_GPI_CAMERA_PANEL);
    m_CameraNotesPanel = FindElement(ID_GPI_CAMERA_NOTES_PANEL);
    m_NotesBox = FindElement(ID_GPI_CAMERA_NOTES_BOX);
    // The two picture screens are needed only to install their routine, so they stay local; both
    // share DrawPicture.
    INTERFACE_ELEMENT* cameraPicture = FindElement(ID_GPI_CAMERA_PICTURE);
    INTERFACE_ELEMENT* notesPicture = FindElement(ID_GPI_CAMERA_NOTES_PICTURE);
    if (m_CameraPanel && m_CameraNotesPanel && m_NotesBox && cameraPicture && notesPicture)
    {
        InstallRoutine(cameraPicture, &GAME_PLAYING_INTERFACE::DrawPicture);
        InstallRoutine(notesPicture, &GAME_PLAYING_INTERFACE::DrawPicture);
        // The cast lets the font be set only on a real text box; a notes box of another kind is
        // left as it is, without a report.
        if (auto* notes = dynamic_cast<TEXTBOX_CONTROL*>(m_NotesBox); notes && m_Owner)
            notes->SetOverrideFont(&m_Owner->GetTextFont());
    }
    else
    {
        APP_FRAME::ReportError("GAME_PLAYING_INTERFACE::Initialise(): Couldn't find digital camera interface");
        result = 0;
    }

    // A missing indicator or media frame just stays null: neither is reported, and neither makes
    // the result 0.
    for (int i = 0; i < GPI_INDICATOR_COUNT; ++i)
        m_Indicators[i] = FindElement(ID_GPI_FIRST_INDICATOR + i);
    m_MediaFrame = FindElement(ID_GPI_MEDIA_FRAME);

    // Without a current game GetWidgets returns an empty list and this does nothing.
    PlaceWidgets();
    // The player reads the on-screen movement buttons from its first update on.
    PLAYER::SetScreenButtonSource(&GAME_PLAYING_INTERFACE::ReadScreenButtons);

    // Gives both rectangles usable values until the first Layout replaces them.
    m_AspectRect = FitRectToAspect(INITIAL_AREA, INITIAL_ASPECT);
    m_HudRect = FitRectToWidth(m_AspectRect, GAME_PLAYING_DEFAULT_ASPECT);
    return result;
}

// Runs at the start of Initialise as well as from Shutdown. Each pointer is set to null after its
// release, so a second run does not release the same font or crosshair twice.
void GAME_PLAYING_INTERFACE::ReleaseResources()
{
    DeleteAllPictures();
    // Iterates over the members' addresses, so that the assignment below clears the members and
    // not copies of them.
    for (ID3DXFont** font : {&m_ItemFont, &m_DescriptionFont, &m_NumberFont, &m_LargeFont})
    {
        if (*font)
            (*font)->Release();
        *font = nullptr;
    }
    for (TEXTURE*& crosshair : m_Crosshairs)
    {
        ReleaseTextureHold(crosshair);
        crosshair = nullptr;
    }
}

void GAME_PLAYING_INTERFACE::Shutdown()
{
    m_TextLogPanel.Shutdown();
    // The visited map and the examine backdrop are let go here and not in ReleaseResources, so a
    // repeated Initialise keeps them.
    ReleaseTextureHold(m_MapVisited);
    m_MapVisited = nullptr;
    m_ExamineBackdrop.reset();
    ReleaseResources();
    // The elements go with the interface's tree, which may be torn down
    // before the page is started again.
    for (INTERFACE_ELEMENT** element :
         {&m_MediaFrame, &m_ExamineWindow, &m_ExamineButton, &m_ThrowButton, &m_UseButton, &m_MapScreen, &m_MapArea,
          &m_CompassScreen, &m_InventoryScreen, &m_SpeechScreen, &m_CameraPanel, &m_CameraNotesPanel, &m_NotesBox,
          &m_TranscriptBox, &m_TranscriptScroll, &m_ChoicesBox, &m_ChoicesScroll, &m_SpeakerPicture, &m_DisplayScreen})
        *element = nullptr;
    for (INTERFACE_ELEMENT*& indicator : m_Indicators)
        indicator = nullptr;
    // This list holds element pointers too; left filled, it would make the next ResetForGame call
    // Show on elements that may no longer exist.
    m_HiddenForWidgets.clear();
    DISPLAY_PANE::Shutdown();
}

// ---- layout ----

void GAME_PLAYING_INTERFACE::PlaceWidgets()
{
    for (GPI_WIDGET* widget : GetWidgets())
    {
        // A widget that has no screen has nothing to place or bind.
        if (!widget->GetScreen())
            continue;
        widget->UpdateVisibility();
        widget->PlaceScreen();
        widget->BindScreenImages(widget->GetScreen());
    }
}

// Works out the two rectangles first, then sizes the display screen, then scales and moves the
// HUD, and places the widgets last. The width and height are those of the client area, whose
// origin is taken as 0, 0.
int GAME_PLAYING_INTERFACE::Layout(int width, int height, bool fillsWindow)
{
    const GAME* game = GetGame();
    const float aspect = game ? game->GetAspectRatio() : GAME_PLAYING_DEFAULT_ASPECT;
    const RECT aspectRect = FitRectToAspect(RECT{0, 0, width, height}, aspect);
    const RECT hudRect = FitRectToWidth(aspectRect, GAME_PLAYING_DEFAULT_ASPECT);
    if (INTERFACE_ELEMENT* screen = m_DisplayScreen)
    {
        screen->ApplyDefinedRect();
        screen->SetSize(width, height);
        m_PaneRect = screen->GetScreenRect();
        // Starts at the display screen itself and climbs to the root, giving every element on the
        // way the whole client area.
        if (fillsWindow)
            for (INTERFACE_ELEMENT* element = screen; element; element = element->GetParent())
                element->SetRect(RECT{0, 0, width, height});
    }
    if (INTERFACE_ELEMENT* hud = FindElement(ID_GPI_HUD_CONTAINER))
    {
        // Restored before measuring, so that the scale comes from the defined width and repeated
        // layouts do not multiply their scales.
        hud->RestoreDefinedRect();
        // A container without width has no scale to give its subtree.
        const int32_t containerWidth = hud->GetWidth();
        if (containerWidth > 0)
        {
            // One factor serves both directions, which keeps the HUD's proportions: a HUD
            // rectangle 1440 wide over a container 1024 wide gives 1440 / 1024 = 1.40625.
            const float scale = float(hudRect.right - hudRect.left) / float(containerWidth);
            hud->ScaleTree(scale, scale);
        }
        // Moved after scaling, because the target is already in window pixels. This also happens
        // when the container has no width and was not scaled.
        hud->MoveTo(hudRect.left, hudRect.top, 0);
    }
    m_AspectRect = aspectRect;
    m_HudRect = hudRect;
    // Read again because the walk up the ancestors may have changed the screen's rectangle since
    // the first reading.
    if (m_DisplayScreen)
        m_PaneRect = m_DisplayScreen->GetScreenRect();
    PlaceWidgets();
    return 1;
}

// ---- the game's start and end ----

int GAME_PLAYING_INTERFACE::ResetForGame()
{
    GAME* game = GetGame();
    if (!game)
        return 0;
    // Everything the page needs is looked up before anything changes, so a
    // game without it leaves the page as it was.
    PLAYER* player = game->GetPlayer();
    // Indexed by bar, with the current value's name first and the maximum's second.
    static constexpr const char* BAR_NAMES[GPI_BAR_COUNT][2] = {{"Health Current", "Health Maximum"},
                                                                {"Fullness Current", "Fullness Maximum"},
                                                                {"Thirst Current", "Thirst Maximum"},
                                                                {"Strength Current", "Strength Maximum"}};
    constexpr int THIRST = 2;
    // Lookups go into local arrays, and the members are assigned only after the check for
    // completeness has passed.
    PROPERTY* values[GPI_BAR_COUNT] = {};
    PROPERTY* maxima[GPI_BAR_COUNT] = {};
    // Without a player this starts out false and the loop below does not run, so the player is
    // never dereferenced.
    bool complete = player != nullptr;
    for (int i = 0; i < GPI_BAR_COUNT && player; ++i)
    {
        values[i] = player->GetProperties().Find(BAR_NAMES[i][0]);
        maxima[i] = player->GetProperties().Find(BAR_NAMES[i][1]);
        // Thirst is the one optional bar: a player without those properties still passes, and its
        // pointers stay null.
        if (i != THIRST && (!values[i] || !maxima[i]))
            complete = false;
    }
    PROPERTY* mapMode = game->GetProperties().Find("Map All or Visited");
    const bool original = game->GetUseOriginalInterface() != 0;
    PROPERTY* mapFromStart = game->GetProperties().Find("Map From Start");
    PROPERTY* compassFromStart = game->GetProperties().Find("Compass From Start");
    // The map mode is required of every game, but the two start settings only of a game with the
    // original interface, the only case that reads them.
    if (!mapMode || (original && (!mapFromStart || !compassFromStart)))
        complete = false;
    if (!complete)
    {
        APP_FRAME::ReportError(REQUIRED_PROPERTY_MESSAGE);
        return 0;
    }

    for (int i = 0; i < GPI_BAR_COUNT; ++i)
    {
        m_BarValues[i] = values[i];
        m_BarMaxima[i] = maxima[i];
        m_BarReversed[i] = 0;
    }
    m_MapMode = mapMode;
    if (!ResetMap())
        return 0;
    // Only the original interface takes the starting visibility of its map and compass from the
    // game's properties.
    if (original)
    {
        ShowIf(m_MapScreen, PropertyIsTrue(mapFromStart));
        ShowIf(m_CompassScreen, PropertyIsTrue(compassFromStart));
    }

    ShowIf(m_ExamineWindow, false);
    // The button's latch is released along with the window, so it does not look pressed while
    // nothing is open.
    if (m_ExamineButton)
        m_ExamineButton->SetLatched(0);
    // The transcript and the choices begin again with the game; the choices
    // of the last game name its speeches, which are gone.
    m_TranscriptBody.clear();
    // Zero stands for no conversation, so the last game's conversation is not taken for the one
    // still going on.
    m_LastConversationSerial = 0;
    RefreshTranscript();
    m_ShownChoices.clear();
    ShowSpeechChoices();

    // These four calls leave the same state as ShowModePanel with the inventory panel.
    ShowIf(m_InventoryScreen, true);
    ShowIf(m_SpeechScreen, false);
    ShowIf(m_CameraPanel, false);
    ShowIf(m_CameraNotesPanel, false);
    m_CurrentPicture = 0;

    // The screens a game without the original interface hid come back for
    // the next game that has it; the game's own widgets show instead.
    for (INTERFACE_ELEMENT* hidden : m_HiddenForWidgets)
        hidden->Show(1);
    m_HiddenForWidgets.clear();
    // Only children visible now are hidden and remembered; one that was already hidden is not
    // brought up by a later game's start.
    if (!original && m_DisplayScreen)
        for (size_t i = 0; i < m_DisplayScreen->GetScreenCount(); ++i)
            if (INTERFACE_ELEMENT* child = m_DisplayScreen->GetScreen(i); child && child->IsVisible())
            {
                child->Show(0);
                m_HiddenForWidgets.push_back(child);
            }

    // Comes after the hiding, which may have included screens that belong to widgets, so that each
    // widget settles its own visibility last.
    for (GPI_WIDGET* widget : GetWidgets())
        if (widget->GetScreen())
            widget->UpdateVisibility();
    if (m_Owner)
        m_Owner->GetMouseInfo().SetObjectCursor(nullptr);
    m_TextLogPanel.SetPage(1);
    return 1;
}

void GAME_PLAYING_INTERFACE::OnGameEnd()
{
    if (m_Owner)
        m_Owner->GetMouseInfo().SetObjectCursor(nullptr);
    // Asked while the game (whose name the storyboard takes) is still there.
    OfferToSavePictures();
    // This too needs the game to be present, since GetWidgets reads the list from it.
    for (GPI_WIDGET* widget : GetWidgets())
        widget->RestoreScreenImages();
    // The properties belong to the game that ends and may go with it.
    ForgetGameProperties();
}

void GAME_PLAYING_INTERFACE::ForgetGameProperties()
{
    // The pointers stay null until the next successful ResetForGame binds those of a new game.
    for (int i = 0; i < GPI_BAR_COUNT; ++i)
        m_BarValues[i] = m_BarMaxima[i] = nullptr;
    m_MapMode = nullptr;
}

// ---- panels ----

void GAME_PLAYING_INTERFACE::ShowModePanel(int panel)
{
    // The speech panel keeps the inventory on screen beside it, so panel 2 shows both; each camera
    // panel shows alone, and GPI_PANEL_NONE hides all four.
    ShowIf(m_InventoryScreen, panel == GPI_PANEL_INVENTORY || panel == GPI_PANEL_SPEECH);
    ShowIf(m_SpeechScreen, panel == GPI_PANEL_SPEECH);
    ShowIf(m_CameraPanel, panel == GPI_PANEL_CAMERA);
    ShowIf(m_CameraNotesPanel, panel == GPI_PANEL_CAMERA_NOTES);
}

void GAME_PLAYING_INTERFACE::SetWeaponDrawn(bool drawn)
{
    // Drawing a weapon closes the examine window, but putting it away does not reopen it; only the
    // inventory comes back.
    if (drawn)
    {
        ShowIf(m_ExamineWindow, false);
        if (m_ExamineButton)
            m_ExamineButton->SetLatched(0);
    }
    ShowIf(m_InventoryScreen, !drawn);
}

// Builds a new list on each call and owns none of the widgets. Without a game or a widget list it
// is empty, so callers can loop over it unchecked.
std::vector<GPI_WIDGET*> GAME_PLAYING_INTERFACE::GetWidgets() const
{
    std::vector<GPI_WIDGET*> widgets;
    GAME* game = GetGame();
    POINTER_ARRAY<GAME_OBJECT>* list = game ? game->GetKindList(KIND_GPI_WIDGET) : nullptr;
    if (!list)
        return widgets;
    for (GAME_OBJECT* object : *list)
        if (auto* widget = dynamic_cast<GPI_WIDGET*>(object))
            widgets.push_back(widget);
    return widgets;
}

GAME_PLAYING_INTERFACE* FindGamePage()
{
    // The registry lookup is by screen id, so the cast also gives null if the pane found there is
    // of another class.
    return dynamic_cast<GAME_PLAYING_INTERFACE*>(DISPLAY_PANE::FindForScreen(GAME_PLAYING_SCREEN_ID));
}
