// The game's own widgets on the game page of a real interface on the
// offscreen device: binding to screens under the game screen only, the
// custom screen's state images through the game's user data, screen images
// replaced and given back, subtitles measured with a real face and timed by
// the speech's word and end events, the subtitle font and the bounds of the
// numbers a game gives its widgets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "characters/speech_timing.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_object_factory.h"
#include "game/palette_entry.h"
#include "game/user_data.h"
#include "platform/gdi/gdi.h"
#include "platform/graphics/d3dx_font.h"
#include "platform/graphics/image_codec.h"
#include "render/texture.h"
#include "tests/game/game_test_support.h"
#include "tests/support/game_page_asc.h"
#include "tests/ui/gpi_fixture.h"
#include "tests/ui/interface_2d_fixture.h"
#include "ui/game_playing_interface.h"
#include "ui/gpi_widget.h"
#include "ui/interface_screen.h"

namespace
{
// Builds the timing events a speech is given, from pairs of kind and milliseconds. The array comes
// from calloc, so fields not set here are zero. The tests hand the block to SetSpeech and do not
// free it themselves. The list must be in order of time, as the tests write it, and its length has
// to match the count passed beside it.
SPEECH_TIMING_EVENT* MakeEvents(const std::vector<std::pair<uint16_t, uint64_t>>& list)
{
    auto* events = static_cast<SPEECH_TIMING_EVENT*>(std::calloc(list.size(), sizeof(SPEECH_TIMING_EVENT)));
    for (size_t i = 0; i < list.size(); ++i)
    {
        events[i].m_Kind = list[i].first;
        events[i].m_TimeMs = list[i].second;
    }
    return events;
}

// Gives each test a fresh game to put widgets in, and holds the helpers for subtitle widths and
// for the messages gathered in m_Boxes.
class GPI_WIDGET_TEST : public GPI_WIDGET_FIXTURE
{
protected:
    void SetUp() override
    {
        // A failed ASSERT or a skip inside the base SetUp returns from that function alone, so
        // this one has to ask before it goes on to make a game.
        GPI_WIDGET_FIXTURE::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_Game = MakeGame();
        ASSERT_TRUE(m_Game);
        // Messages from making the game are dropped, so that a test which expects m_Boxes to be
        // empty, or to hold a certain text, sees what its own steps caused.
        m_Boxes.clear();
    }

    // Adds a subtitle widget under the fixed name "Subtitles"; sizeX is the width its runs of
    // words must fit in.
    GPI_WIDGET* AddSubtitles(int sizeX)
    {
        return AddWidget("Subtitles", {{"Screen", TYPED_VALUE("SUBTITLE_SCREEN")}, {"Size X", TYPED_VALUE(sizeX)}});
    }

    // The width of one character of the subtitles' fixed-width face.
    static int CharacterWidth(int points)
    {
        // A negative height asks GDI for the height of the characters rather than of the cell.
        // Points become pixels at 96 to the inch: 10 points give 10 * 96 / 72 = 13.3, rounded to
        // 13, the same height the widget's own font is expected to have below.
        HFONT font = CreateFontA(-MulDiv(points, 96, 72), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Courier New");
        HDC screen = GetDC(nullptr);
        HGDIOBJ before = SelectObject(screen, font);
        SIZE one = {}, ten = {};
        GetTextExtentPoint32A(screen, "M", 1, &one);
        GetTextExtentPoint32A(screen, "iiiiiiiiii", 10, &ten);
        // The old font goes back into the device context before the new one is deleted, because
        // GDI does not delete a font properly while it is selected.
        SelectObject(screen, before);
        ReleaseDC(nullptr, screen);
        DeleteObject(font);
        // The run tests state widths as a number of characters, which holds only if a narrow
        // letter is as wide as a broad one. The check is an EXPECT because ASSERT cannot be used
        // in a function that returns a value.
        EXPECT_EQ(ten.cx, 10 * one.cx) << "the subtitle face is not of fixed width";
        return int(one.cx);
    }

    // Looks for the text as a part of any gathered message, so a test need not know what else the
    // message holds.
    bool Said(const std::string& text) const
    {
        for (const std::string& box : m_Boxes)
            if (box.find(text) != std::string::npos)
                return true;
        return false;
    }
};
} // namespace

// Makes a widget of each form and checks which properties and methods the form declares. The name
// of the custom screen is in lower case here and must still give the custom form.
TEST_F(GPI_WIDGET_TEST, TheFactoryMakesWidgetsOfEachForm)
{
    GPI_WIDGET* custom = AddWidget("Custom", {{"Screen", TYPED_VALUE("custom_screen")}});
    GPI_WIDGET* subtitles = AddSubtitles(200);
    GPI_WIDGET* bound = AddWidget("Bound", {{"Screen", TYPED_VALUE("ID_SCREEN_WIDGET_PANEL")}});
    ASSERT_TRUE(custom && subtitles && bound) << (m_Boxes.empty() ? "" : m_Boxes.back());
    EXPECT_EQ(custom->GetKind(), KIND_GPI_WIDGET);
    // The count shows that the three widgets were registered with the game, not merely created.
    EXPECT_EQ(m_Game->GetKindList(KIND_GPI_WIDGET)->GetCount(), 3);

    // The custom screen's states and their pictures; its size is the game's to set.
    PROPERTY* state = custom->GetProperties().Find("State");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->GetValue().AsText(), "State 0");
    ASSERT_EQ(state->GetChoiceCount(), GPI_WIDGET_STATE_COUNT);
    EXPECT_EQ(state->GetChoice(9)->AsText(), "State 9");
    ASSERT_NE(custom->GetProperties().Find("State 9"), nullptr);
    EXPECT_TRUE(custom->GetProperties().Find("State 9")->HasFlag(PROPERTY::PATHNAME));
    EXPECT_FALSE(custom->GetProperties().Find("Size X")->HasFlag(PROPERTY::READONLY));
    EXPECT_EQ(custom->GetScreen(), nullptr);
    // No "State 0" picture was given, so the starting state has nothing to show and the image is
    // null.
    EXPECT_EQ(custom->GetCustomImage(), nullptr);

    // The subtitles' font and rule method.
    EXPECT_EQ(subtitles->GetProperties().Find("Subtitle Font")->GetValue().AsText(), "Courier New");
    EXPECT_EQ(subtitles->GetProperties().Find("Subtitle Size")->GetValue().AsInt(), 10);
    EXPECT_NE(subtitles->GetSubtitleFont(), nullptr);
    EXPECT_NE(subtitles->GetMethods().Find("NextChunk"), nullptr);

    // A bound screen declares a picture property per image of its subtree;
    // its size stays the screen's.
    EXPECT_EQ(bound->GetScreen(), FindElementById(PANEL_ID));
    // The properties are named after the picture files of the panel and of the lamp beneath it. An
    // empty value means that the game replaces nothing.
    for (const char* image : {"panel.tga", "lamp.tga"})
    {
        PROPERTY* path = bound->GetProperties().Find(image);
        ASSERT_NE(path, nullptr) << image;
        EXPECT_TRUE(path->HasFlag(PROPERTY::PATHNAME));
        EXPECT_EQ(path->GetValue().AsText(), "");
    }
    EXPECT_TRUE(bound->GetProperties().Find("Size X")->HasFlag(PROPERTY::READONLY));
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(m_Boxes.empty()) << m_Boxes.front();
}

// Tries names that must not be bound, among them the game screen itself: a widget's screen has to
// lie beneath it. A widget that fails must give a null pointer and a message, and must not stay in
// the game's list.
TEST_F(GPI_WIDGET_TEST, AScreenOutsideTheGameScreenOrNoneAtAllFailsTheWidget)
{
    for (const char* name : {"START", "ID_SCREEN_GAME", "NO_SUCH_SCREEN"})
    {
        SCOPED_TRACE(name);
        // Emptied on each turn, so that the message for one name cannot pass for the next.
        m_Boxes.clear();
        EXPECT_EQ(AddWidget("Lost", {{"Screen", TYPED_VALUE(name)}}), nullptr);
        EXPECT_TRUE(Said(std::string("GPI_WIDGET::Initialise - couldn't find widget main screen ") + name));
    }
    m_Boxes.clear();
    EXPECT_EQ(AddWidget("No screen", {}), nullptr);
    EXPECT_TRUE(Said(MISSING_PROPERTY_MESSAGE));
    EXPECT_EQ(m_Game->GetKindList(KIND_GPI_WIDGET)->GetCount(), 0);
}

// Drives the custom screen by setting "State" and reads the image straight after, with no update
// between, so the change has to take effect within SetValue.
TEST_F(GPI_WIDGET_TEST, TheStateShowsItsPictureAndAnEmptyOrRefusedOneKeepsThePrevious)
{
    GPI_WIDGET* widget = AddWidget("Lamp", {{"Screen", TYPED_VALUE(GPI_CUSTOM_SCREEN)},
                                            {"State 0", TYPED_VALUE("red.tga")},
                                            {"State 1", TYPED_VALUE("green.tga")},
                                            {"State 3", TYPED_VALUE("..\\..\\green.tga")},
                                            {"State 4", TYPED_VALUE("missing.tga")}});
    ASSERT_NE(widget, nullptr);
    ASSERT_NE(widget->GetCustomImage(), nullptr);
    EXPECT_EQ(FirstTexel(widget->GetCustomImage()), RED);
    // Each picture shown became the game's user data of the interface's kind.
    EXPECT_GE(FindUserData(m_Game.get(), "red.tga", GPI_WIDGET_IMAGE_TYPE), 0);

    PROPERTY* state = widget->GetProperties().Find("State");
    state->SetValue(TYPED_VALUE("State 1"));
    EXPECT_EQ(FirstTexel(widget->GetCustomImage()), GREEN);
    // Kept as a pointer, so that the checks below prove the very same texture stays, not just one
    // of the same colour.
    TEXTURE* green = widget->GetCustomImage();
    // No picture, and a name that climbs out of the game's folders: the last
    // picture stays, and nothing of the refused name is kept.
    for (const char* kept : {"State 2", "State 3"})
    {
        // "State 2" was given no picture at all, while "State 3" names a path with parent folders;
        // both must leave the green texture in place.
        state->SetValue(TYPED_VALUE(kept));
        EXPECT_EQ(widget->GetCustomImage(), green) << kept;
    }
    // FindUserData gives a negative index when nothing is found. The refused path must not have
    // been added before it was turned down.
    EXPECT_LT(FindUserData(m_Game.get(), "..\\..\\green.tga", GPI_WIDGET_IMAGE_TYPE), 0);
    // A name no file answers to cannot become user data either.
    state->SetValue(TYPED_VALUE("State 4"));
    EXPECT_EQ(widget->GetCustomImage(), green);
    // After three states that changed nothing, a state with a good picture must still work.
    state->SetValue(TYPED_VALUE("State 0"));
    EXPECT_EQ(FirstTexel(widget->GetCustomImage()), RED);
}

// Follows one bound panel through binding, restoring, hiding and placing. The widget starts
// inactive, and its pictures are replaced all the same: "Active" governs whether the panel is
// visible, not what is bound.
TEST_F(GPI_WIDGET_TEST, ScreenImagesAreReplacedPlacedAndGivenBack)
{
    GPI_WIDGET* widget = AddWidget("Panel", {{"Screen", TYPED_VALUE("ID_SCREEN_WIDGET_PANEL")},
                                             {"Active", TYPED_VALUE(false)},
                                             {"lamp.tga", TYPED_VALUE("red.tga")}});
    ASSERT_NE(widget, nullptr);
    auto* panel = dynamic_cast<SCREEN*>(FindElementById(PANEL_ID));
    auto* lamp = dynamic_cast<SCREEN*>(FindElementById(LAMP_ID));
    ASSERT_TRUE(panel && lamp);
    TEXTURE* panelImage = panel->GetNormalImage();
    TEXTURE* lampImage = lamp->GetNormalImage();
    ASSERT_EQ(FirstTexel(lampImage), BLUE);

    // Bound twice (a layout, then a game start): still the lamp's own picture
    // comes back.
    widget->BindScreenImages(widget->GetScreen());
    // The second binding finds the red picture already on the lamp. If it took that for the lamp's
    // own, the restore below would give back red instead of blue.
    widget->BindScreenImages(widget->GetScreen());
    EXPECT_EQ(FirstTexel(lamp->GetNormalImage()), RED);
    // A screen has its normal picture and the image it currently holds; both must be replaced
    // here, and both must come back on restoring.
    EXPECT_EQ(lamp->GetImage(), lamp->GetNormalImage());
    // The widget was given no value for "panel.tga", so the panel keeps its picture while the lamp
    // beneath it changes.
    EXPECT_EQ(panel->GetNormalImage(), panelImage);
    widget->RestoreScreenImages();
    EXPECT_EQ(lamp->GetNormalImage(), lampImage);
    EXPECT_EQ(lamp->GetImage(), lampImage);
    EXPECT_EQ(panel->GetNormalImage(), panelImage);

    // Shown by "Active", placed by the position in HUD units.
    widget->UpdateVisibility();
    EXPECT_FALSE(panel->IsVisible());
    widget->SetActive(true);
    EXPECT_TRUE(panel->IsVisible());
    GAME_PLAYING_INTERFACE& page = m_Interface->GetGamePlayingPane();
    widget->GetProperties().Find("Position X")->SetValue(TYPED_VALUE(40));
    widget->GetProperties().Find("Position Y")->SetValue(TYPED_VALUE(20));
    const float scale = page.GetHudScale();
    // The offset is scaled, cut to a whole pixel and added to the corner of the HUD, and the sum
    // is not let below 0. At a scale of 0.625, for example, 40 units become 25 pixels and 20
    // become 12.
    EXPECT_EQ(panel->GetLeft(), std::max(0, page.GetHudRect().left + int(40.0f * scale)));
    EXPECT_EQ(panel->GetTop(), std::max(0, page.GetHudRect().top + int(20.0f * scale)));
    // The width stays that of the screen, not multiplied by the HUD's scale.
    EXPECT_EQ(panel->GetWidth(), 64);
}

// Gives numbers beyond both ends of the ranges, first as settings read while the widget is
// initialised and then through a later SetValue. A negative size becomes 0, and 1e30, which no int
// can hold, must end at the maximum rather than go through a plain cast.
TEST_F(GPI_WIDGET_TEST, NumbersFromTheGameAreKeptWithinBounds)
{
    GPI_WIDGET* widget = AddWidget("Odd", {{"Screen", TYPED_VALUE(GPI_SUBTITLE_SCREEN)},
                                           {"Position X", TYPED_VALUE(2000000000)},
                                           {"Position Y", TYPED_VALUE(-2000000000)},
                                           {"Size X", TYPED_VALUE(-5)},
                                           {"Size Y", TYPED_VALUE(1e30f)},
                                           {"Subtitle Size", TYPED_VALUE(100000)}});
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->GetPositionXY().x, GPI_HUD_POSITION_MAX);
    EXPECT_EQ(widget->GetPositionXY().y, GPI_HUD_POSITION_MIN);
    EXPECT_EQ(widget->GetSizeXY().x, 0);
    EXPECT_EQ(widget->GetSizeXY().y, GPI_HUD_SIZE_MAX);
    EXPECT_EQ(widget->GetProperties().Find("Subtitle Size")->GetValue().AsInt(), GPI_SUBTITLE_POINTS_MAX);
    // A rule's change is kept within them too.
    widget->GetProperties().Find("Size X")->SetValue(TYPED_VALUE(99999));
    EXPECT_EQ(widget->GetProperties().Find("Size X")->GetValue().AsInt(), GPI_HUD_SIZE_MAX);
}

// Checks that a change of size or face reaches the font without an update. The font is fetched
// anew after each change, since the change may replace the object.
TEST_F(GPI_WIDGET_TEST, ChangingTheSubtitleSizeMakesTheFontAtOnce)
{
    GPI_WIDGET* widget = AddSubtitles(200);
    ASSERT_NE(widget, nullptr);
    D3DXFONT_DESCA description = {};
    ASSERT_NE(widget->GetSubtitleFont(), nullptr);
    widget->GetSubtitleFont()->GetDescA(&description);
    EXPECT_EQ(description.Height, -13);
    EXPECT_STREQ(description.FaceName, "Courier New");
    struct CASE
    {
        int m_Points;
        int m_Height;
    };
    // Heights are minus the points times 96 / 72, rounded, once the points are within bounds. 20
    // points give 26.7, so -27; 0 is raised to 1, which gives -1; 5000 is cut down, and -267 is
    // what 200 points make.
    for (const CASE& c : {CASE{20, -27}, CASE{0, -1}, CASE{5000, -267}})
    {
        widget->GetProperties().Find("Subtitle Size")->SetValue(TYPED_VALUE(c.m_Points));
        ASSERT_NE(widget->GetSubtitleFont(), nullptr);
        widget->GetSubtitleFont()->GetDescA(&description);
        EXPECT_EQ(description.Height, c.m_Height) << c.m_Points;
    }
    widget->GetProperties().Find("Subtitle Font")->SetValue(TYPED_VALUE("Times New Roman"));
    widget->GetSubtitleFont()->GetDescA(&description);
    EXPECT_STREQ(description.FaceName, "Times New Roman");

    // The choices are the installed scalable faces.
    PROPERTY* face = widget->GetProperties().Find("Subtitle Font");
    widget->FillFontChoices(face);
    bool mono = false;
    for (int i = 0; i < face->GetChoiceCount(); ++i)
        mono = mono || face->GetChoice(i)->AsText() == "Liberation Mono";
    // Needs Liberation Mono among the faces that GDI lists; the number of choices in the message
    // tells an empty list from one that lacks this face.
    EXPECT_TRUE(mono) << face->GetChoiceCount() << " choices";
}

// Splits texts into runs and checks both the text shown and the running count of words, on which
// the timing of a speech depends.
TEST_F(GPI_WIDGET_TEST, RunsOfWordsFitTheWidgetAndAFirstWordTooWideShowsAlone)
{
    const int width = CharacterWidth(10);
    ASSERT_GT(width, 0);
    struct CASE
    {
        const char* m_Name;
        int m_Characters; // "Size X" in characters of the face
        const char* m_Text;
        std::vector<std::string> m_Runs;
    };
    // The space that ends a run is not counted in its width: "one two " fits a widget of 7
    // characters although it has 8. In the first case "one two three" would need 13 of 11, so
    // "three" opens the next run.
    const CASE cases[] = {
        {"runs", 11, "one two three four five", {"one two ", "three four ", "five"}},
        {"a run exactly as wide", 7, "one two three", {"one two ", "three"}},
        {"a first word too wide", 3, "elephant ant", {"elephant ", "ant"}},
        {"only a word too wide", 2, "elephant", {"elephant"}},
        {"doubled spaces", 11, "one  two", {"one  two"}},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        GPI_WIDGET* widget = AddSubtitles(c.m_Characters * width);
        ASSERT_NE(widget, nullptr);
        // Reset shows the first run by itself, so the loop asks for the next chunk only from the
        // second run on.
        widget->Reset(c.m_Text);
        int words = 0;
        for (size_t run = 0; run < c.m_Runs.size(); ++run)
        {
            if (run > 0)
            {
                // Called by name through the method table, the way a rule reaches it; 1 means that
                // there was another run to show.
                EXPECT_EQ(widget->GetMethods().Invoke("NextChunk"), 1);
            }
            EXPECT_EQ(widget->GetSubtitleText(), c.m_Runs[run]);
            // A space closes a word, and a run that does not end in a space has one more. "one two
            // " counts 2 and "five" counts 1. Doubled spaces count as an extra, empty word, so
            // "one  two" gives 3.
            words += int(std::count(c.m_Runs[run].begin(), c.m_Runs[run].end(), ' ')) +
                     (c.m_Runs[run].back() != ' ' ? 1 : 0);
            EXPECT_EQ(widget->GetWordsShown(), words);
        }
        // Nothing is left to show.
        EXPECT_EQ(widget->NextChunk(), 0);
        // The next case adds a widget of the same name with another width, so this one is removed
        // first.
        m_Game->DeleteObject(widget);
    }
}

// Plays a speech in steps of uneven length. At 8 characters wide the text falls into "one two ",
// "six ten " and "end", so the third and fifth words are the ones that turn the page.
TEST_F(GPI_WIDGET_TEST, TheUpdateFollowsTheWordsAndClearsHalfASecondAfterTheEnd)
{
    const int width = CharacterWidth(10);
    GPI_WIDGET* widget = AddSubtitles(8 * width);
    ASSERT_NE(widget, nullptr);
    const char* text = "one two six ten end";
    // The viseme must not count as a word. If it did, three would have been spoken by 0.6 seconds
    // and "six ten " would show too early.
    SPEECH_TIMING_EVENT* events = MakeEvents({{SPEECH_EVENT_WORD, 0},
                                              {SPEECH_EVENT_VISEME, 100},
                                              {SPEECH_EVENT_WORD, 500},
                                              {SPEECH_EVENT_WORD, 1000},
                                              {SPEECH_EVENT_WORD, 1500},
                                              {SPEECH_EVENT_WORD, 2000},
                                              {SPEECH_EVENT_END, 2500}});
    ASSERT_TRUE(m_Game->SetSpeech(text, events, 7, nullptr));
    // The first run is up as soon as the speech is set, before any update.
    EXPECT_EQ(widget->GetSubtitleText(), "one two ");
    struct STEP
    {
        float m_Seconds;
        const char* m_Shown;
    };
    // The step of 1.0 runs from 1.1 to 2.1 and passes two words at once, at 1.5 and 2.0, so one
    // update has to take in several events. The end at 2.5 plus half a second is 3.0, which lies
    // between the last two steps.
    const STEP steps[] = {
        {0.1f, "one two "}, {0.5f, "one two "}, {0.5f, "six ten "}, // the third word is spoken at 1.0
        {1.0f, "end"},      {0.8f, "end"},                          // 2.9: the end at 2.5 lingers
        {0.15f, ""},                                                // 3.05: gone
    };
    float elapsed = 0.0f;
    for (const STEP& step : steps)
    {
        elapsed += step.m_Seconds;
        EXPECT_TRUE(widget->Update(step.m_Seconds));
        EXPECT_EQ(widget->GetSubtitleText(), step.m_Shown) << "at " << elapsed;
    }
    // Nothing here calls ClearSpeech: the widget's own update has ended the speech in the game as
    // well.
    EXPECT_EQ(m_Game->GetSpokenText(), "");
    EXPECT_EQ(m_Game->GetSpeechData(), nullptr);
}

// Covers speeches whose words and runs do not match, where waiting for another run could keep the
// speech from ending.
TEST_F(GPI_WIDGET_TEST, ASpeechEndsEvenWhenItsOnlyWordIsTooWideOrItsWordsRunOut)
{
    const int width = CharacterWidth(10);
    GPI_WIDGET* widget = AddSubtitles(2 * width);
    ASSERT_NE(widget, nullptr);
    // One word wider than the widget: shown alone, and the end still comes.
    ASSERT_TRUE(m_Game->SetSpeech("elephant", MakeEvents({{SPEECH_EVENT_WORD, 0}, {SPEECH_EVENT_END, 1000}}), 2,
                                  nullptr));
    EXPECT_EQ(widget->GetSubtitleText(), "elephant");
    // The end comes at 1.0 and lingers to 1.5, so the speech is still there at 1.4 and gone at
    // 1.6.
    widget->Update(1.4f);
    EXPECT_EQ(m_Game->GetSpokenText(), "elephant");
    widget->Update(0.2f);
    EXPECT_EQ(m_Game->GetSpokenText(), "");
    EXPECT_EQ(widget->GetSubtitleText(), "");

    // More words spoken than written: nothing left shows, and the end still
    // comes.
    ASSERT_TRUE(m_Game->SetSpeech("ox", MakeEvents({{SPEECH_EVENT_WORD, 0}, {SPEECH_EVENT_WORD, 100},
                                                    {SPEECH_EVENT_END, 200}}),
                                  3, nullptr));
    widget->Update(0.3f);
    // The second word, at 0.1, asks for a run that does not exist, so the subtitle empties. The
    // game's spoken text stays until 0.7, the end at 0.2 plus half a second.
    EXPECT_EQ(widget->GetSubtitleText(), "");
    EXPECT_EQ(m_Game->GetSpokenText(), "ox");
    widget->Update(0.5f);
    EXPECT_EQ(m_Game->GetSpokenText(), "");

    // A line whose events the game was given no count for is shown but never
    // read: only ClearSpeech ends it.
    ASSERT_TRUE(m_Game->SetSpeech("ox", std::malloc(4), 0, nullptr));
    // With a count of 0 the update must not look at the block, which is four uninitialised bytes,
    // so even ten seconds change nothing.
    widget->Update(10.0f);
    EXPECT_EQ(widget->GetSubtitleText(), "ox");
    m_Game->ClearSpeech();
    EXPECT_EQ(widget->GetSubtitleText(), "");
    EXPECT_EQ(widget->GetWordsShown(), 0);
}

// Sets both event properties on the widget and clears them through the game, which shows that
// ResetEvents reaches the widgets registered with it.
TEST_F(GPI_WIDGET_TEST, EventsAreSetAndClearedWithTheFrame)
{
    GPI_WIDGET* widget = AddWidget("Button", {{"Screen", TYPED_VALUE(GPI_CUSTOM_SCREEN)}});
    ASSERT_NE(widget, nullptr);
    widget->SetClicked();
    widget->SetMouseOver();
    EXPECT_TRUE(widget->GetProperties().Find("Clicked")->GetValue().AsBool());
    EXPECT_TRUE(widget->GetProperties().Find("Mouse Over")->GetValue().AsBool());
    m_Game->ResetEvents();
    EXPECT_FALSE(widget->GetProperties().Find("Clicked")->GetValue().AsBool());
    EXPECT_FALSE(widget->GetProperties().Find("Mouse Over")->GetValue().AsBool());
}

// Collects the files of two widgets into one list. "red.tga" appears once though two states name
// it, the path with a parent folder is left out, and the bound widget lists the pictures of its
// screens though it replaces none.
TEST_F(GPI_WIDGET_TEST, APackagedGameListsTheWidgetsPicturesOnce)
{
    GPI_WIDGET* custom = AddWidget("Lamp", {{"Screen", TYPED_VALUE(GPI_CUSTOM_SCREEN)},
                                            {"State 0", TYPED_VALUE("red.tga")},
                                            {"State 1", TYPED_VALUE("red.tga")},
                                            {"State 2", TYPED_VALUE("..\\red.tga")}});
    GPI_WIDGET* bound = AddWidget("Panel", {{"Screen", TYPED_VALUE("ID_SCREEN_WIDGET_PANEL")}});
    ASSERT_TRUE(custom && bound);
    POINTER_ARRAY<char> names;
    POINTER_ARRAY<FILEREADER> sources;
    custom->CollectRequiredFiles(names, sources);
    bound->CollectRequiredFiles(names, sources);
    std::vector<std::string> listed;
    for (char* name : names)
        listed.emplace_back(name);
    EXPECT_EQ(listed, (std::vector<std::string>{"red.tga", "panel.tga", "lamp.tga"}));
    // The names are copies on the heap that belong to the caller, who must release them with free.
    for (char* name : names)
        std::free(name);
}

// Reads palette entries from text, one property to a line. The cell counts fit cells of 16 units
// with a part cell dropped: 64 gives 4, and 40 gives 2 rather than 2.5.
TEST_F(GPI_WIDGET_TEST, TheWidgetEntrysIconIsItsScreensPicture)
{
    GPI_WIDGET_PALETTE_ENTRY entry(nullptr);
    ASSERT_TRUE(entry.ReadProperties("Name=Panel\r\nSize X=64\r\nSize Y=40\r\nScreen=ID_SCREEN_WIDGET_PANEL\r\n", 0));
    EXPECT_EQ(entry.GetCellsX(), 4);
    EXPECT_EQ(entry.GetCellsY(), 2);
    EXPECT_EQ(entry.GetIcon(), FindElementById(PANEL_ID)->GetNormalImage());
    GPI_WIDGET_PALETTE_ENTRY other(nullptr);
    ASSERT_TRUE(other.ReadProperties("Name=Other\r\nSize X=16\r\nSize Y=16\r\nScreen=CUSTOM_SCREEN\r\n", 0));
    // The custom screen is no element of the interface and has no picture to lend, so the icon is
    // null.
    EXPECT_EQ(other.GetIcon(), nullptr);
}

// Saves a game as text and loads it again. "State 0" has no picture, so green can show in the
// loaded widget only if both the state and its picture were kept and applied.
TEST_F(GPI_WIDGET_TEST, AGameTextBringsItsWidgets)
{
    GPI_WIDGET* widget = AddWidget("Lamp", {{"Screen", TYPED_VALUE(GPI_CUSTOM_SCREEN)},
                                            {"State 1", TYPED_VALUE("green.tga")},
                                            {"State", TYPED_VALUE("State 1")}});
    ASSERT_NE(widget, nullptr);
    const std::string saved = SaveGameText(*m_Game);
    OWNED<GAME> again(GAME::CreateFromText(nullptr, saved.c_str()));
    ASSERT_TRUE(again);
    POINTER_ARRAY<GAME_OBJECT>* widgets = again->GetKindList(KIND_GPI_WIDGET);
    ASSERT_EQ(widgets->GetCount(), 1);
    auto* loaded = dynamic_cast<GPI_WIDGET*>(widgets->GetAt(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(FirstTexel(loaded->GetCustomImage()), GREEN);
}

namespace
{
// The game page drawn whole on the device, the game's widgets over its view.
class GPI_WIDGET_PAGE_TEST : public GPI_FIXTURE
{
protected:
    void TearDown() override
    {
        // The hook is shared by all datasets and holds a lambda that captures this test, so it
        // must be cleared before the fixture goes; a later call would use a dangling pointer.
        DATASET::GetHooks().m_InterfaceSource = nullptr;
        GPI_FIXTURE::TearDown();
    }
};

// Compares red, green and blue within 24 and ignores alpha. A wanted 255 accepts 231 and above,
// and a wanted 0 accepts up to 24.
bool IsColour(uint32_t pixel, uint32_t colour)
{
    for (int shift : {0, 8, 16})
    {
        const int got = int((pixel >> shift) & 0xFF), wanted = int((colour >> shift) & 0xFF);
        if (got < wanted - 24 || got > wanted + 24)
            return false;
    }
    return true;
}
} // namespace

// Follows a picture from a file through the widget's state to a pixel of the window. The files are
// written before the page starts, and the page must be the game page for its widgets to be drawn.
TEST_F(GPI_WIDGET_PAGE_TEST, TheCustomScreenDrawsThePictureOfItsState)
{
    for (const auto& [name, colour] : std::vector<std::pair<const char*, uint32_t>>{{"red.tga", RED}, {"green.tga", GREEN}})
    {
        std::vector<uint32_t> pixels(16, colour);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeImage(IMAGE_FILE_KIND::TGA, pixels.data(), 4, 4, true, bytes));
        WriteInterfaceFile(name, std::string(bytes.begin(), bytes.end()));
    }
    // Lets the dataset find pictures among the interface's files. The interface is looked up on
    // each call, not when the hook is set, since it may not exist yet.
    DATASET::GetHooks().m_InterfaceSource = [this]() -> FILEREADER* {
        return m_Interface ? &m_Interface->GetFileSources() : nullptr;
    };
    ASSERT_TRUE(StartGamePage()) << (m_Boxes.empty() ? "" : m_Boxes[0]);
    ASSERT_EQ(m_Interface->SetPage(INTERFACE_PAGE_GAME), 1);
    auto* widget = static_cast<GPI_WIDGET*>(CreateGameObject(m_Game.get(), KIND_GPI_WIDGET));
    ASSERT_NE(widget, nullptr);
    for (const auto& [key, value] : SETTINGS{{"Name", TYPED_VALUE("Lamp")},
                                             {"Screen", TYPED_VALUE(GPI_CUSTOM_SCREEN)},
                                             {"Position X", TYPED_VALUE(480)},
                                             {"Position Y", TYPED_VALUE(352)},
                                             {"Size X", TYPED_VALUE(64)},
                                             {"Size Y", TYPED_VALUE(64)},
                                             {"State 0", TYPED_VALUE("red.tga")},
                                             {"State 1", TYPED_VALUE("green.tga")}})
        widget->GetProperties().Create(key, value);
    // The properties are created before this call because InitialiseFrom reads the screen, size
    // and pictures from them; registering puts the widget into the game whose page is drawn.
    ASSERT_TRUE(widget->InitialiseFrom(nullptr) && widget->RegisterWithGame());

    // The middle of the widget's rectangle in window pixels.
    const float scale = Pane().GetHudScale();
    // 512 is the left edge 480 plus half of the width 64, and 384 is 352 plus 32. At a scale of
    // 0.625 that is 320 and 240 pixels from the corner of the HUD, which itself is offset within
    // the pane.
    const int x = Pane().GetPaneRect().left + Pane().GetHudRect().left + int(512.0f * scale);
    const int y = Pane().GetPaneRect().top + Pane().GetHudRect().top + int(384.0f * scale);
    const uint32_t red = PixelAt(DrawInterface(), x, y);
    EXPECT_TRUE(IsColour(red, RED)) << std::hex << red;
    widget->GetProperties().Find("State")->SetValue(TYPED_VALUE("State 1"));
    const uint32_t green = PixelAt(DrawInterface(), x, y);
    EXPECT_TRUE(IsColour(green, GREEN)) << std::hex << green;
    // Inactive, it is not drawn.
    widget->SetActive(false);
    // Checks for the absence of green rather than for a certain colour, so the test does not
    // depend on what the view draws beneath.
    EXPECT_FALSE(IsColour(PixelAt(DrawInterface(), x, y), GREEN));
}
