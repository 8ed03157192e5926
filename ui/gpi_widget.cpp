// GPI_WIDGET: declaring a widget's properties by its kind, binding and
// placing an interface screen, the custom screen's state images, the
// subtitle runs timed by the speech's word and end events, and the files a
// packaged game needs.
#include "ui/gpi_widget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/app_frame.h"
#include "characters/speech_timing.h"
#include "core/diagnostics.h"
#include "core/file_reader.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/user_data.h"
#include "platform/gdi/gdi.h"
#include "platform/graphics/d3dx_font.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_2d.h"
#include "ui/interface_element.h"
#include "ui/interface_font.h"
#include "ui/interface_screen.h"

namespace
{
constexpr const char* NO_GAME_SCREEN_MESSAGE = "GPI_WIDGET::Initialise - couldn't find ID_SCREEN_GAME";
constexpr const char* NO_MAIN_SCREEN_MESSAGE = "GPI_WIDGET::Initialise - couldn't find widget main screen %s";
constexpr const char* NO_FONT_MESSAGE = "Failed to create font";
constexpr const char* DEFAULT_SUBTITLE_FACE = "Courier New";
constexpr int DEFAULT_SUBTITLE_POINTS = 10;
constexpr int DEFAULT_SIZE = 8;
// These values also index the m_Bound and m_Own arrays of an IMAGE_BINDING, so a kind added here
// needs a slot in both.
constexpr int IMAGE_KINDS[] = {ELEMENT_IMAGE_NORMAL, ELEMENT_IMAGE_PRESSED, ELEMENT_IMAGE_MOUSEOVER};

// The game page's panel: through the display panes' registry, else the
// application's interface.
GAME_PLAYING_INTERFACE* FindGamePageOrApplicationPane()
{
    if (auto* page = dynamic_cast<GAME_PLAYING_INTERFACE*>(DISPLAY_PANE::FindForScreen(GAME_PLAYING_SCREEN_ID)))
        return page;
    INTERFACE_2D* application = GetApplicationInterface();
    return application ? &application->GetGamePlayingPane() : nullptr;
}

// Goes through the game page first because the page's owner is the interface actually showing it.
// The application's interface is only the fallback, and the result can be null when there is
// neither.
INTERFACE_2D* FindInterface()
{
    GAME_PLAYING_INTERFACE* page = FindGamePageOrApplicationPane();
    if (page && page->GetOwner())
        return page->GetOwner();
    return GetApplicationInterface();
}

// Only compares the element's address with those in the tree and never reads through it, so a
// pointer kept from a screen that has since been taken down can still be asked about. A null root
// or element counts as not in the tree.
bool IsInTree(INTERFACE_ELEMENT* root, const INTERFACE_ELEMENT* element)
{
    if (!root || !element)
        return false;
    if (root == element)
        return true;
    for (size_t i = 0; i < root->GetScreenCount(); ++i)
        if (IsInTree(root->GetScreen(i), element))
            return true;
    for (size_t i = 0; i < root->GetControlCount(); ++i)
        if (IsInTree(root->GetControl(i), element))
            return true;
    return false;
}

// An element still part of the game screen (the interface may have been
// taken down while the game stayed).
bool IsLiveElement(const INTERFACE_ELEMENT* element)
{
    // Without a game screen the root is null and the answer is false for every element.
    return IsInTree(FindElementById(GAME_PLAYING_SCREEN_ID), element);
}

// The element, its screens' subtrees, then its controls'.
template <class VISIT>
void VisitTree(INTERFACE_ELEMENT* element, VISIT& visit)
{
    if (!element)
        return;
    visit(element);
    for (size_t i = 0; i < element->GetScreenCount(); ++i)
        VisitTree(element->GetScreen(i), visit);
    for (size_t i = 0; i < element->GetControlCount(); ++i)
        VisitTree(element->GetControl(i), visit);
}

// The file name of an element's image of a kind, when it has one.
const char* ImageNameOf(const INTERFACE_ELEMENT* element, int which)
{
    // A name counts only while the element has an image of that kind, so a kind without a picture
    // declares no property and is never bound.
    if (!element->GetStateImage(which))
        return nullptr;
    const char* name = element->GetStateImageName(which);
    return name && name[0] ? name : nullptr;
}

int ClampInt(int value, int low, int high)
{
    return std::min(std::max(value, low), high);
}

// Brings the value into range on every read as well, and gives the fallback once
// OnPropertyDestroyCallback has cleared the pointer.
int PropertyInt(const PROPERTY* property, int low, int high, int fallback)
{
    return property ? ClampInt(property->GetValue().AsInt(), low, high) : fallback;
}
} // namespace

GPI_WIDGET::GPI_WIDGET(GAME* game) : GAME_OBJECT(game) {}

GPI_WIDGET::~GPI_WIDGET()
{
    // Drops the texture holds without touching the elements. Putting the pictures back is left to
    // Destroy, which empties the binding list, so after it there is nothing left to release here.
    ReleaseBindings(false);
    ReleaseFont();
    ReleaseTextureHold(m_CustomImage);
    m_CustomImage = nullptr;
}

void GPI_WIDGET::Destroy()
{
    // Unlike the destructor, this gives the screen its own pictures back. Each pointer is nulled
    // and the list emptied, so the destructor can run the same releases again without releasing
    // anything twice.
    ReleaseBindings(true);
    ReleaseFont();
    ReleaseTextureHold(m_CustomImage);
    m_CustomImage = nullptr;
    GAME_OBJECT::Destroy();
}

// ---- initialisation ----

bool GPI_WIDGET::Initialise()
{
    PROPERTY_MANAGER& properties = GetProperties();
    m_PositionX = properties.AddDefault("Position X", TYPED_VALUE(int32_t(0)), PROPERTY::READONLY);
    m_PositionY = properties.AddDefault("Position Y", TYPED_VALUE(int32_t(0)), PROPERTY::READONLY);
    m_SizeX = properties.AddDefault("Size X", TYPED_VALUE(int32_t(DEFAULT_SIZE)), PROPERTY::READONLY);
    m_SizeY = properties.AddDefault("Size Y", TYPED_VALUE(int32_t(DEFAULT_SIZE)), PROPERTY::READONLY);
    m_Clicked = properties.AddDefault("Clicked", TYPED_VALUE(false), PROPERTY::READONLY | PROPERTY::HIDDEN);
    m_MouseOver = properties.AddDefault("Mouse Over", TYPED_VALUE(false), PROPERTY::READONLY | PROPERTY::HIDDEN);
    if (!m_PositionX || !m_PositionY || !m_SizeX || !m_SizeY || !m_Clicked || !m_MouseOver)
    {
        ReportMissingProperty();
        return false;
    }
    // Numbers from the game data are brought within the HUD before anyone
    // places or measures by them.
    ClampProperty(m_PositionX, GPI_HUD_POSITION_MIN, GPI_HUD_POSITION_MAX);
    // The clamping comes before the callbacks are added below, so correcting a stored number does
    // not run this widget's change handling half way through initialisation.
    ClampProperty(m_PositionY, GPI_HUD_POSITION_MIN, GPI_HUD_POSITION_MAX);
    ClampProperty(m_SizeX, 0, GPI_HUD_SIZE_MAX);
    ClampProperty(m_SizeY, 0, GPI_HUD_SIZE_MAX);
    for (PROPERTY* property : {m_PositionX, m_PositionY, m_SizeX, m_SizeY})
        property->AddCallback(this);

    if (!GAME_OBJECT::Initialise())
        return false;
    BindStateProperty();
    m_ScreenProperty = properties.Find("Screen");
    if (!m_ScreenProperty)
    {
        ReportMissingProperty();
        return false;
    }
    // The Screen property decides what the widget is: the custom screen with its state images, the
    // subtitle screen, or the name of an element under the game screen. It is read once below, and
    // OnPropertyChangeCallback has no branch that rebinds the widget when it changes.
    m_ScreenProperty->AddCallback(this);

    INTERFACE_ELEMENT* gameScreen = FindElementById(GAME_PLAYING_SCREEN_ID);
    if (!gameScreen)
    {
        APP_FRAME::ReportError("%s", NO_GAME_SCREEN_MESSAGE);
        return false;
    }

    const std::string screen = m_ScreenProperty->GetValue().AsText();
    if (strcasecmp(screen.c_str(), GPI_CUSTOM_SCREEN) == 0)
    {
        m_Custom = true;
        m_State = properties.AddDefault("State", TYPED_VALUE("State 0"), 0);
        if (!m_State)
        {
            ReportMissingProperty();
            return false;
        }
        // Each state's name serves twice, as a choice of the State property and as the name of a
        // path property holding that state's picture. With State set to "State 2",
        // LoadImageProperty finds the property "State 2" and loads the file it names.
        m_State->ClearChoices();
        for (int i = 0; i < GPI_WIDGET_STATE_COUNT; ++i)
        {
            char name[16];
            std::snprintf(name, sizeof name, "State %d", i);
            m_State->AddChoice(TYPED_VALUE(name));
            PROPERTY* path = properties.AddDefault(name, TYPED_VALUE(""), PROPERTY::PATHNAME);
            if (!path)
            {
                ReportMissingProperty();
                return false;
            }
            path->AddCallback(this);
        }
        m_State->AddCallback(this);
        m_StateProperty = m_State;
        // Sizes are declared read-only; a custom widget has no element to take its size from, so
        // here they are opened for editing.
        for (PROPERTY* size : {m_SizeX, m_SizeY})
            size->SetFlags(size->GetFlags() & ~PROPERTY::READONLY);
        m_CustomImage = LoadImageProperty(m_State->GetValue().AsText().c_str());
    }
    else if (strcasecmp(screen.c_str(), GPI_SUBTITLE_SCREEN) == 0)
    {
        m_Subtitles = true;
        for (PROPERTY* size : {m_SizeX, m_SizeY})
            size->SetFlags(size->GetFlags() & ~PROPERTY::READONLY);
        m_SubtitleFont = properties.AddDefault("Subtitle Font", TYPED_VALUE(DEFAULT_SUBTITLE_FACE), 0);
        m_SubtitleSize = properties.AddDefault("Subtitle Size", TYPED_VALUE(int32_t(DEFAULT_SUBTITLE_POINTS)), 0);
        if (!m_SubtitleFont || !m_SubtitleSize)
        {
            ReportMissingProperty();
            return false;
        }
        // The clamp has to precede CreateSubtitleFont, and the callbacks are added after it so
        // that the font is not built once for the correction and again below.
        ClampProperty(m_SubtitleSize, GPI_SUBTITLE_POINTS_MIN, GPI_SUBTITLE_POINTS_MAX);
        m_SubtitleFont->AddCallback(this);
        m_SubtitleSize->AddCallback(this);
        // Without any graphics device (a tool writing games) there is no one
        // to show subtitles to, and nothing to say.
        if (!CreateSubtitleFont() && g_Renderer && g_Renderer->GetDevice())
            APP_FRAME::ReportError("%s", NO_FONT_MESSAGE);
        // A widget initialised while a speech is already set takes over its text, so Update can
        // follow that speech's events. Without a font no text is taken, since no run could be
        // measured.
        if (m_Font && m_Game && !m_Game->GetSpokenText().empty())
        {
            m_SpeechText = m_Game->GetSpokenText();
            m_SpeechSet = true;
        }
        // Shows the first run at once. With no speech text it only leaves the subtitle empty.
        NextChunk();
        RegisterMethod(GetMethods(), "NextChunk", " ", this, &GPI_WIDGET::NextChunk);
    }
    else
    {
        // Only a screen under the game screen can be a widget's.
        INTERFACE_ELEMENT* found = gameScreen->FindByName(screen.c_str());
        // The search may return the game screen itself, which is refused: binding it would let
        // this widget move and hide the whole page.
        if (!found || found == gameScreen)
        {
            APP_FRAME::ReportError(NO_MAIN_SCREEN_MESSAGE, screen.c_str());
            return false;
        }
        m_Screen = found;
        DeclareImageProperties(m_Screen);
    }
    return RegisterMethods();
}

// Declares one path property per picture in the subtree, named after the picture's own file.
// BindScreenImages later looks up the replacement by that same name, so elements whose pictures
// share a file name also share one property and one replacement.
void GPI_WIDGET::DeclareImageProperties(INTERFACE_ELEMENT* element)
{
    auto declare = [this](INTERFACE_ELEMENT* item) {
        for (int which : IMAGE_KINDS)
            if (const char* name = ImageNameOf(item, which))
                if (PROPERTY* path = GetProperties().AddDefault(name, TYPED_VALUE(""), PROPERTY::PATHNAME))
                    path->AddCallback(this);
    };
    VisitTree(element, declare);
}

void GPI_WIDGET::ClampProperty(PROPERTY* property, int low, int high)
{
    if (!property)
        return;
    const int value = property->GetValue().AsInt();
    const int kept = ClampInt(value, low, high);
    // Written only when the value really changes. Should setting it lead back here through the
    // change callback, the second pass finds the value in range and stops: a size of -5 becomes 0,
    // and 0 is then left alone.
    if (kept != value)
        property->SetValue(TYPED_VALUE(int32_t(kept)));
}

bool GPI_WIDGET::IsPathProperty(const PROPERTY* property) const
{
    return property && property->HasFlag(PROPERTY::PATHNAME);
}

// ---- properties ----

int GPI_WIDGET::OnPropertyChangeCallback(PROPERTY* property)
{
    if (!property)
        return 0;
    if (property == m_PositionX || property == m_PositionY)
    {
        ClampProperty(property, GPI_HUD_POSITION_MIN, GPI_HUD_POSITION_MAX);
        PlaceScreen();
    }
    else if (property == m_SizeX || property == m_SizeY)
        ClampProperty(property, 0, GPI_HUD_SIZE_MAX);
    else if (property == m_State && m_State)
    {
        // The new picture is loaded before the old one is released, so a state with no file, or
        // one whose name is refused, leaves the previous picture in place.
        if (TEXTURE* image = LoadImageProperty(m_State->GetValue().AsText().c_str()))
        {
            ReleaseTextureHold(m_CustomImage);
            m_CustomImage = image;
        }
    }
    else if (property == m_SubtitleFont || property == m_SubtitleSize)
    {
        // The size must be in range before the font is rebuilt from it. The run now showing is not
        // split again; the new font's widths count from the next NextChunk.
        if (property == m_SubtitleSize)
            ClampProperty(property, GPI_SUBTITLE_POINTS_MIN, GPI_SUBTITLE_POINTS_MAX);
        CreateSubtitleFont();
    }
    else if (property == m_ActiveProperty)
        UpdateVisibility();
    else if (IsPathProperty(property))
    {
        // The local name is not kept, because LoadImageProperty asks for it again when it loads.
        // This branch does not change a picture already on the screen; that takes another
        // BindScreenImages.
        const std::string name = property->GetValue().AsText();
        if (!name.empty())
            GetImageUserDataFile(name.c_str());
    }
    return GAME_OBJECT::OnPropertyChangeCallback(property);
}

int GPI_WIDGET::OnPropertyDestroyCallback(PROPERTY* property)
{
    // All slots are checked without stopping at the first match, since one property can sit in two
    // of them: a custom widget's m_State and m_StateProperty are the same. A cleared slot is what
    // the null tests elsewhere in the class rely on.
    for (PROPERTY** slot : {&m_PositionX, &m_PositionY, &m_SizeX, &m_SizeY, &m_State, &m_SubtitleSize,
                            &m_SubtitleFont, &m_Clicked, &m_MouseOver, &m_ScreenProperty, &m_ActiveProperty,
                            &m_StateProperty})
        if (*slot == property)
            *slot = nullptr;
    return GAME_OBJECT::OnPropertyDestroyCallback(property);
}

void GPI_WIDGET::FillFontChoices(PROPERTY* property)
{
    if (property && property == m_SubtitleFont)
        FillTrueTypeFaceChoices(property);
}

// ---- images ----

const char* GPI_WIDGET::GetImageUserDataFile(const char* name)
{
    if (!name || !name[0])
        return nullptr;
    // A name from the game data never reaches a file outside the game's
    // folders: it goes only through the game's user data.
    if (!USER_DATA::IsSafeGameFileName(name))
    {
        LogMessage("GPI_WIDGET %s: \"%s\" is not a file a game may name", GetName() ? GetName() : "", name);
        return nullptr;
    }
    return GetUserDataFile(m_Game, name, GPI_WIDGET_IMAGE_TYPE, 1);
}

TEXTURE* GPI_WIDGET::LoadImageProperty(const char* name)
{
    // The name is that of a property, not of a file; the property's value names the file. A
    // missing property, an empty value or a refused name gives null, which callers take as "keep
    // the present picture".
    PROPERTY* property = name ? GetProperties().Find(name) : nullptr;
    if (!property)
        return nullptr;
    const std::string file = property->GetValue().AsText();
    if (file.empty())
        return nullptr;
    const char* local = GetImageUserDataFile(file.c_str());
    INTERFACE_2D* interface = FindInterface();
    if (!local || !interface)
        return nullptr;
    // The caller's reference; the renderer's blank texture for a file that
    // cannot be read.
    return interface->LoadInterfaceTexture(local, true);
}

void GPI_WIDGET::BindScreenImages(INTERFACE_ELEMENT* element)
{
    auto bind = [this](INTERFACE_ELEMENT* item) {
        for (int which : IMAGE_KINDS)
        {
            const char* name = ImageNameOf(item, which);
            TEXTURE* image = name ? LoadImageProperty(name) : nullptr;
            if (!image)
                continue;
            // There is one record per element, shared by its normal, pressed and mouse-over
            // pictures, so binding again updates the record instead of adding a second one that
            // would restore the wrong picture.
            auto record = std::find_if(m_Bindings.begin(), m_Bindings.end(),
                                       [item](const IMAGE_BINDING& binding) { return binding.m_Element == item; });
            if (record == m_Bindings.end())
            {
                m_Bindings.push_back(IMAGE_BINDING{item, {}, {}});
                // Adding to the vector may move its storage, so the iterator is taken afresh.
                record = m_Bindings.end() - 1;
            }
            // Bound again (another layout): the element's own image stays the
            // one first kept.
            if (record->m_Bound[which])
                ReleaseTextureHold(record->m_Bound[which]);
            else
            {
                // Found before SetStateImage replaces it, and held so that it still exists when
                // ReleaseBindings puts it back.
                record->m_Own[which] = FindElementsOwnImage(item, which);
                HoldTexture(record->m_Own[which]);
            }
            record->m_Bound[which] = image;
            item->SetStateImage(which, image);
            // A SCREEN is given its picture separately from the state image, so both are set here
            // and both are put back in ReleaseBindings.
            if (which == ELEMENT_IMAGE_NORMAL && item->HasFlags(ELEMENT_SCREEN))
                if (auto* screen = dynamic_cast<SCREEN*>(item))
                    screen->SetImage(image);
        }
    };
    if (element && IsLiveElement(element))
        VisitTree(element, bind);
}

TEXTURE* GPI_WIDGET::FindElementsOwnImage(INTERFACE_ELEMENT* element, int which) const
{
    // What the element shows now may be another widget's replacement. If widget A put picture A
    // over the element's own P, widget B finds picture A showing, matches it in A's bindings and
    // records P. B therefore never hands back a picture that belonged to A.
    TEXTURE* shown = element->GetStateImage(which);
    // Widgets on one screen give its pictures back in any order (the game's
    // end takes them in list order): each keeps the element's own, never
    // another widget's.
    POINTER_ARRAY<GAME_OBJECT>* widgets = m_Game ? m_Game->GetKindList(KIND_GPI_WIDGET) : nullptr;
    if (!shown || !widgets)
        return shown;
    for (GAME_OBJECT* object : *widgets)
    {
        const auto* other = dynamic_cast<const GPI_WIDGET*>(object);
        if (!other || other == this)
            continue;
        for (const IMAGE_BINDING& binding : other->m_Bindings)
            if (binding.m_Element == element && binding.m_Bound[which] == shown)
                return binding.m_Own[which];
    }
    return shown;
}

void GPI_WIDGET::RestoreScreenImages()
{
    ReleaseBindings(true);
}

void GPI_WIDGET::ReleaseBindings(bool restore)
{
    for (IMAGE_BINDING& binding : m_Bindings)
    {
        // An element no longer in the game screen is not touched, but its holds are still released
        // below; otherwise the textures would outlive the widget.
        INTERFACE_ELEMENT* element = restore && IsLiveElement(binding.m_Element) ? binding.m_Element : nullptr;
        for (int which : IMAGE_KINDS)
        {
            if (!binding.m_Bound[which])
                continue;
            if (element)
            {
                element->SetStateImage(which, binding.m_Own[which]);
                if (which == ELEMENT_IMAGE_NORMAL && element->HasFlags(ELEMENT_SCREEN))
                    if (auto* screen = dynamic_cast<SCREEN*>(element))
                        screen->SetImage(binding.m_Own[which]);
                element->Invalidate();
            }
            // The holds go last, after the element has its own picture back and no longer needs
            // the replacement.
            ReleaseTextureHold(binding.m_Own[which]);
            ReleaseTextureHold(binding.m_Bound[which]);
        }
    }
    m_Bindings.clear();
}

// ---- the bound screen ----

INTERFACE_ELEMENT* GPI_WIDGET::GetLiveScreen() const
{
    // m_Screen is a plain pointer that can outlast the element, so its users come through here and
    // get null once the game screen no longer contains it. Custom and subtitle widgets are given
    // no screen by Initialise, so for them moving and showing do nothing.
    return m_Screen && IsLiveElement(m_Screen) ? m_Screen : nullptr;
}

void GPI_WIDGET::UpdateVisibility()
{
    if (INTERFACE_ELEMENT* screen = GetLiveScreen())
        screen->Show(IsActive() ? 1 : 0);
}

void GPI_WIDGET::PlaceScreen()
{
    INTERFACE_ELEMENT* screen = GetLiveScreen();
    GAME_PLAYING_INTERFACE* page = FindGamePageOrApplicationPane();
    if (!screen || !page)
        return;
    // Positions are in unscaled HUD units, relative to the HUD's corner. With the HUD's left edge
    // at 100, a scale of 1.5 and a Position X of 20, the screen goes to 100 + 30 = 130. The
    // conversion to int drops the fraction towards zero.
    const float scale = page->GetHudScale();
    const RECT& hud = page->GetHudRect();
    const POINT position = GetPositionXY();
    screen->MoveTo(hud.left + int(float(position.x) * scale), hud.top + int(float(position.y) * scale), 1);
}

POINT GPI_WIDGET::GetPositionXY() const
{
    return POINT{PropertyInt(m_PositionX, GPI_HUD_POSITION_MIN, GPI_HUD_POSITION_MAX, 0),
                 PropertyInt(m_PositionY, GPI_HUD_POSITION_MIN, GPI_HUD_POSITION_MAX, 0)};
}

POINT GPI_WIDGET::GetSizeXY() const
{
    return POINT{PropertyInt(m_SizeX, 0, GPI_HUD_SIZE_MAX, 0), PropertyInt(m_SizeY, 0, GPI_HUD_SIZE_MAX, 0)};
}

// ---- subtitles ----

void GPI_WIDGET::ReleaseFont()
{
    if (m_Font)
        m_Font->Release();
    m_Font = nullptr;
    // A GDI font must not be deleted while selected into a device context; NextChunk keeps to this
    // by selecting the earlier font back before it returns.
    if (m_MeasureFont)
        DeleteObject(m_MeasureFont);
    m_MeasureFont = nullptr;
}

bool GPI_WIDGET::CreateSubtitleFont()
{
    // The old pair goes first, so the drawing and measuring fonts never come from different
    // settings. If the description cannot be read, the drawing font remains without a measuring
    // one, and NextChunk then does nothing.
    ReleaseFont();
    const int points = PropertyInt(m_SubtitleSize, GPI_SUBTITLE_POINTS_MIN, GPI_SUBTITLE_POINTS_MAX,
                                   DEFAULT_SUBTITLE_POINTS);
    const std::string face = m_SubtitleFont ? m_SubtitleFont->GetValue().AsText() : DEFAULT_SUBTITLE_FACE;
    m_Font = CreateDeviceFont(face.c_str(), points);
    D3DXFONT_DESCA description = {};
    if (!m_Font || FAILED(m_Font->GetDescA(&description)))
        return false;
    // Text is measured in the same face and height as the device draws it.
    m_MeasureFont = CreateFontA(description.Height, 0, 0, 0, int(description.Weight), 0, 0, 0, ANSI_CHARSET, 0,
                                0, 0, 0, description.FaceName);
    return true;
}

// Starts a new speech from its first word. Null or empty text only clears the old one, and without
// a font nothing changes at all.
void GPI_WIDGET::Reset(const char* text)
{
    if (!m_Font)
        return;
    ClearText();
    if (text && text[0])
    {
        m_SpeechText = text;
        m_SpeechSet = true;
        NextChunk();
    }
}

// These fields belong together: m_ChunkStart is an offset into m_SpeechText, and m_WordsShown and
// m_Elapsed are compared with events counted from the speech's start. Clearing only some would put
// the next speech out of step.
void GPI_WIDGET::ClearText()
{
    m_SubtitleText.clear();
    m_SpeechText.clear();
    m_SpeechSet = false;
    m_ChunkStart = 0;
    m_Elapsed = 0.0f;
    m_WordsShown = 0;
}

// Takes as many whole words from m_ChunkStart as fit the widget's width and makes them the
// subtitle. If "one two three" has room for two words, the first call shows "one two ", sets
// m_ChunkStart to 8 and counts 2 words; the second shows "three" and stops at 13. A third call
// clears the subtitle and returns 0, as there is no text left.
int GPI_WIDGET::NextChunk()
{
    if (!m_Font || !m_MeasureFont)
        return 0;
    HDC context = GetDC(nullptr);
    if (!context)
        return 0;
    HGDIOBJ previousFont = SelectObject(context, m_MeasureFont);
    const std::string& text = m_SpeechText;
    const size_t length = text.size();
    // The offset is kept within the text, so the substring and the measured length below cannot
    // run outside it.
    const size_t start = std::min(size_t(std::max(m_ChunkStart, 0)), length);
    int taken = 0;
    if (start >= length)
        m_SubtitleText.clear();
    else
    {
        const long limit = GetSizeXY().x;
        size_t previousEnd = start;
        size_t firstEnd = std::string::npos;
        size_t fittedEnd = std::string::npos;
        for (;;)
        {
            // A word ends at the first space after its first character.
            size_t end = text.find(' ', previousEnd + 1);
            if (end == std::string::npos || end > length)
                end = length;
            if (firstEnd == std::string::npos)
                firstEnd = end;
            SIZE extent = {0, 0};
            // The whole run is measured from its start each time, so the spaces between the words
            // count towards the width.
            GetTextExtentPoint32A(context, text.data() + start, int(end - start), &extent);
            if (extent.cx > limit)
                break;
            // Counted only once the word is known to fit; Update compares this total with the
            // number of words spoken.
            ++m_WordsShown;
            fittedEnd = end;
            if (end >= length)
                break;
            previousEnd = end;
        }
        if (fittedEnd == std::string::npos)
        {
            // A first word wider than the widget is shown alone (the drawing
            // clips it), so the speech still moves on to its end.
            fittedEnd = firstEnd;
            ++m_WordsShown;
        }
        // The run keeps the space after its last word when more text follows, and the next run
        // starts just beyond that space.
        const size_t shown = fittedEnd - start + (fittedEnd < length ? 1 : 0);
        m_SubtitleText = text.substr(start, shown);
        m_ChunkStart = int(std::min(fittedEnd + 1, length));
        taken = 1;
    }
    SelectObject(context, previousFont);
    ReleaseDC(nullptr, context);
    return taken;
}

bool GPI_WIDGET::Update(float seconds)
{
    if (!GAME_OBJECT::Update(seconds))
        return false;
    // The end of a speech is watched for while one is set, whether or not a
    // run of it shows.
    if (!m_Font || !m_SpeechSet || !m_Game)
        return true;
    // A negative, infinite or not-a-number step is ignored; adding one could leave the clock
    // unusable for the rest of the speech.
    if (std::isfinite(seconds) && seconds > 0.0f)
        m_Elapsed += seconds;
    int count = 0;
    const SPEECH_TIMING_EVENT* events = m_Game->GetSpeechEvents(count);
    int spoken = 0;
    // The events are walked from the beginning on every update, so the count of words spoken is
    // worked out afresh from the clock and no position in the list has to be kept.
    for (int i = 0; events && i < count; ++i)
    {
        const SPEECH_TIMING_EVENT& event = events[i];
        const double time = double(event.m_TimeMs) * 0.001;
        if (event.m_Kind == GPI_SPEECH_EVENT_WORD)
        {
            // The first word not yet due ends the walk, which relies on the events being in time
            // order. Times are in milliseconds: an event at 1500 is due once 1.5 seconds have
            // passed.
            if (time > double(m_Elapsed))
                break;
            // Words spoken past the text (the timing and the text disagree)
            // take nothing: the walk goes on to the end.
            if (++spoken > m_WordsShown && NextChunk())
                break;
        }
        else if (event.m_Kind == GPI_SPEECH_EVENT_END && double(m_Elapsed) >= time + double(GPI_SUBTITLE_LINGER))
        {
            // Clears every widget and frees the events: nothing more is read.
            m_Game->ClearSpeech();
            break;
        }
    }
    return true;
}

// ---- events and files ----

void GPI_WIDGET::SetClicked()
{
    if (m_Clicked)
        m_Clicked->SetValue(TYPED_VALUE(true));
}

void GPI_WIDGET::SetMouseOver()
{
    if (m_MouseOver)
        m_MouseOver->SetValue(TYPED_VALUE(true));
}

// Both flags stay set until this is called, so a click or a hover is not lost between the moment
// it happens and the moment the game looks at it.
void GPI_WIDGET::ResetEvents()
{
    if (m_Clicked)
        m_Clicked->SetValue(TYPED_VALUE(false));
    if (m_MouseOver)
        m_MouseOver->SetValue(TYPED_VALUE(false));
}

// Gathers two groups of files: the pictures named by the widget's path properties, taken from the
// folder for its kind, and the bound screen's pictures, taken from the interface's source. Both
// are found through the same helpers used for binding, so empty and refused names are left out.
void GPI_WIDGET::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
    GAME_OBJECT::CollectRequiredFiles(names, sources);
    FILEREADER* folder = GetKindFolder();
    const PROPERTY_MANAGER& properties = GetProperties();
    for (int i = 0; i < properties.GetCount(); ++i)
    {
        PROPERTY* property = properties.GetAt(i);
        if (!IsPathProperty(property))
            continue;
        const std::string name = property->GetValue().AsText();
        if (const char* local = name.empty() ? nullptr : GetImageUserDataFile(name.c_str()))
            AddRequiredFile(names, sources, local, folder);
    }
    INTERFACE_ELEMENT* screen = GetLiveScreen();
    if (!screen)
        return;
    const auto& hook = DATASET::GetHooks().m_InterfaceSource;
    // The hook may not be set, and the source is then passed on as null.
    FILEREADER* interfaceSource = hook ? hook() : nullptr;
    auto collect = [&](INTERFACE_ELEMENT* item) {
        for (int which : IMAGE_KINDS)
        {
            if (const char* name = ImageNameOf(item, which))
                AddRequiredFile(names, sources, name, interfaceSource);
        }
    };
    VisitTree(screen, collect);
}
