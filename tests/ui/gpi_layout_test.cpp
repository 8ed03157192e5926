// The game page's start-up, layout and game start: every missing element
// reported in one run, the aspect-fitted and HUD rectangles for windows and
// game aspects, the HUD container scaled and placed, HUD units, the mode
// panels, and a game start that finds a property missing changing nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "characters/player.h"
#include "game/game.h"
#include "tests/ui/gpi_fixture.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_2d.h"

namespace
{
// Each test starts the page through StartGamePage and reads the outcome in three ways: the page's
// getters, the elements looked up by id, and m_Boxes, which holds the reported messages in order.
// Tests that expect a particular message or none therefore depend on what m_Boxes already holds,
// and clear it after any set-up that may report.
class GPI_LAYOUT_TEST : public GPI_FIXTURE
{
protected:
    // Only writes the two properties of the current game. No rectangle moves until Layout is
    // called afterwards, and both properties must exist because the result of Find is used
    // unchecked.
    void SetAspect(float x, float y)
    {
        m_Game->GetProperties().Find("Aspect X")->SetValue(TYPED_VALUE(x));
        m_Game->GetProperties().Find("Aspect Y")->SetValue(TYPED_VALUE(y));
    }
};
} // namespace

TEST_F(GPI_LAYOUT_TEST, TheFullGamePageStartsWithoutAWord)
{
    // The message picks the first box only if there is one, since a start can fail with m_Boxes
    // empty. The next line needs no such guard: gtest evaluates the streamed text only on failure,
    // and there failure means a box exists.
    ASSERT_TRUE(StartGamePage()) << (m_Boxes.empty() ? "" : m_Boxes[0]);
    EXPECT_TRUE(m_Boxes.empty()) << m_Boxes[0];
    GAME_PLAYING_INTERFACE& pane = Pane();
    EXPECT_NE(pane.GetExamineWindow(), nullptr);
    EXPECT_NE(pane.GetInventoryScreen(), nullptr);
    EXPECT_NE(pane.GetMapScreen(), nullptr);
    EXPECT_NE(pane.GetCompassScreen(), nullptr);
    EXPECT_NE(pane.GetSpeechScreen(), nullptr);
    EXPECT_NE(pane.GetMediaFrame(), nullptr);
    EXPECT_NE(pane.GetItemFont(), nullptr);
    EXPECT_NE(pane.GetNumberFont(), nullptr);
    for (int i = 0; i < GPI_INDICATOR_COUNT; ++i)
        EXPECT_NE(pane.GetIndicator(i), nullptr) << i;
    // The digit and bar screens draw through the page, with their index.
    for (int i = 0; i < GPI_DIGIT_COUNT; ++i)
    {
        // Digit, bar and slot screens have consecutive ids, so first id plus index finds each one.
        // The draw value has to equal that same index, because one shared callback serves all the
        // digits and has only this value to tell them apart.
        INTERFACE_ELEMENT* digit = FindElementById(ID_GPI_FIRST_DIGIT + i);
        ASSERT_NE(digit, nullptr);
        EXPECT_EQ(digit->GetDataDrawCallback(), &GAME_PLAYING_INTERFACE::DrawDigit);
        EXPECT_EQ(digit->GetDrawData(), &pane);
        EXPECT_EQ(digit->GetDrawValue(), i);
        EXPECT_TRUE(digit->HasFlags(ELEMENT_MANUALDRAW));
    }
    for (int i = 0; i < GPI_BAR_COUNT; ++i)
        EXPECT_EQ(FindElementById(ID_GPI_FIRST_BAR + i)->GetDrawValue(), i);
    for (int i = 0; i < GPI_SLOT_COUNT; ++i)
        EXPECT_EQ(FindElementById(ID_GPI_FIRST_SLOT + i)->GetDataDrawCallback(),
                  &GAME_PLAYING_INTERFACE::DrawInventorySlot);
    // These screens use the plain draw callback, read with GetDrawCallback, while the digits and
    // slots above use the one that carries data, read with GetDataDrawCallback.
    EXPECT_EQ(FindElementById(ID_GPI_COMPASS)->GetDrawCallback(), &GAME_PLAYING_INTERFACE::DrawCompass);
    EXPECT_EQ(FindElementById(ID_GPI_MAP_AREA)->GetDrawCallback(), &GAME_PLAYING_INTERFACE::DrawMap);
    EXPECT_EQ(FindElementById(ID_GPI_LOAD_BAR)->GetDrawCallback(), &GAME_PLAYING_INTERFACE::DrawLoadBar);
    EXPECT_EQ(FindElementById(ID_GPI_EXAMINE_WINDOW)->GetDrawCallback(), &GAME_PLAYING_INTERFACE::DrawExamineWindow);
    EXPECT_NE(FindElementById(ID_GPI_SPEECH)->GetDrawCallback(), nullptr);
}

TEST_F(GPI_LAYOUT_TEST, OneStartUpReportsEveryMissingElement)
{
    GAME_PAGE_ASC_OPTIONS options;
    // Ids to leave out of the page. The first digit has id 89, so omitting 90 must be reported as
    // digit screen 1. Eleven ids go but ten messages are expected, so ids and messages do not pair
    // off one to one.
    options.m_Omit = {90, 101, 76, 107, 104, 88, 87, 196, 110, 209, 313};
    EXPECT_FALSE(StartGamePage(options));
    const std::string prefix = "GAME_PLAYING_INTERFACE::Initialise(): ";
    // The order is the order in which Initialise reports, not the order of m_Omit. Moving a check
    // inside Initialise therefore breaks this test even if every message still appears.
    const std::vector<std::string> expected = {
        prefix + "Couldn't find GPI digit screen 1 in interface",
        prefix + "Couldn't find GPI bar screen 1 in interface",
        prefix + "Couldn't find compass screen",
        prefix + "Couldn't find GPI inventory slot screen 2 in interface",
        prefix + "Couldn't find GPI inventory bar screen",
        prefix + "Couldn't find map area screen",
        prefix + "Couldn't find examine window",
        prefix + "Couldn't find speech interface controls",
        prefix + "Couldn't get inventory button(s)",
        prefix + "Couldn't find digital camera interface",
    };
    // One box more than the list: the interface adds its own failure after the page's messages.
    // This is an ASSERT because the loop below indexes m_Boxes up to the expected size.
    ASSERT_EQ(m_Boxes.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(m_Boxes[i], expected[i]);
    // rfind with position 0 can match only at the start, so a result of 0 means the box begins
    // with this text. Whatever follows it is left open.
    EXPECT_EQ(m_Boxes.back().rfind("INTERFACE_2D::Initialise() : m_GamePlayingInterface.Initialise() failed", 0), 0u)
        << m_Boxes.back();
}

TEST_F(GPI_LAYOUT_TEST, AfterAMissingElementTheLaterStepsStillRun)
{
    ASSERT_TRUE(StartGamePage());
    // The first digit and the examine window go from the tree; the routine
    // of the second digit is cleared to see it installed again.
    INTERFACE_ELEMENT* firstDigit = FindElementById(ID_GPI_FIRST_DIGIT);
    INTERFACE_ELEMENT* examine = FindElementById(ID_GPI_EXAMINE_WINDOW);
    ASSERT_TRUE(firstDigit && examine);
    // Destroyed, they leave the id table.
    firstDigit->GetParent()->DetachChild(firstDigit).reset();
    // The detached element is destroyed at once by reset, so firstDigit and examine dangle from
    // here on and must not be used again.
    examine->GetParent()->DetachChild(examine).reset();
    INTERFACE_ELEMENT* secondDigit = FindElementById(ID_GPI_FIRST_DIGIT + 1);
    secondDigit->SetDrawCallbackWithData(nullptr, nullptr, 0);
    // Drops whatever was reported so far, so that the count and indices below belong to the second
    // Initialise alone.
    m_Boxes.clear();

    // A second start on a page that is already set up. It must return 0 for the missing elements
    // and still carry out the remaining steps, which the checks below look for one by one.
    EXPECT_EQ(Pane().Initialise(), 0);
    ASSERT_EQ(m_Boxes.size(), 2u);
    EXPECT_EQ(m_Boxes[0], "GAME_PLAYING_INTERFACE::Initialise(): Couldn't find GPI digit screen 0 in interface");
    EXPECT_EQ(m_Boxes[1], "GAME_PLAYING_INTERFACE::Initialise(): Couldn't find examine window");
    EXPECT_EQ(secondDigit->GetDataDrawCallback(), &GAME_PLAYING_INTERFACE::DrawDigit);
    // The first start had found this window. Null here shows that the failed lookup replaced the
    // old pointer, which would otherwise point to a destroyed element.
    EXPECT_EQ(Pane().GetExamineWindow(), nullptr);
    EXPECT_NE(Pane().GetItemFont(), nullptr);
    EXPECT_NE(Pane().GetNumberFont(), nullptr);
    EXPECT_NE(Pane().GetMediaFrame(), nullptr);
    EXPECT_NE(Pane().GetIndicator(GPI_INDICATOR_COUNT - 1), nullptr);
    // The start-up's own rectangles: 1000 x 660 at its aspect, and its 4:3
    // fit to width in single precision.
    EXPECT_EQ(Show(Pane().GetAspectRect()), "0,0,1000,660");
    // A 4:3 HUD as wide as the window is 1000 x 750, which is 90 taller than 660. Half of that
    // goes to each side, giving a top of -45 and a bottom of 705.
    EXPECT_EQ(Show(Pane().GetHudRect()), "0,-45,1000,705");
}

TEST_F(GPI_LAYOUT_TEST, LayoutFitsTheGameAndScalesTheHudContainer)
{
    ASSERT_TRUE(StartGamePage());
    struct CASE
    {
        // The window size handed to Layout.
        int m_Width, m_Height;
        // The game's aspect, written to its properties before Layout reads them.
        float m_AspectX, m_AspectY;
        // Expected rectangles are compared as text in the order left, top, right, bottom.
        const char* m_Aspect;
        const char* m_Hud;
        // HUD width divided by 1024, so 960 pixels give 0.9375.
        float m_Scale;
        const char* m_FirstDigit; // screen rectangle of digit screen 89 (16, 16, 32, 40 units)
    };
    // The first case traced: 720 high at 4:3 is 960 wide, leaving 320, so the rectangle starts at
    // 160. At scale 0.9375 the digit's left edge is 160 + 15 = 175, its right edge 160 + 30 = 190,
    // and its bottom 37.5, which is rounded to 38. In the second case 1024 wide at 16:9 is 576
    // high, leaving 96 above and below, while the HUD keeps its own 4:3 and fills the window.
    const CASE cases[] = {
        {1280, 720, 4, 3, "160,0,1120,720", "160,0,1120,720", 0.9375f, "175,15,190,38"},
        {1024, 768, 16, 9, "0,96,1024,672", "0,0,1024,768", 1.0f, "16,16,32,40"},
        {640, 480, 4, 3, "0,0,640,480", "0,0,640,480", 0.625f, "10,10,20,25"},
        {1024, 768, 4, 3, "0,0,1024,768", "0,0,1024,768", 1.0f, "16,16,32,40"},
        // A wide window over a wide game: the HUD is cut above and below.
        {1920, 1080, 16, 9, "0,0,1920,1080", "0,-180,1920,1260", 1.875f, "30,-150,60,-105"},
    };
    for (const CASE& test : cases)
    {
        SCOPED_TRACE(std::to_string(test.m_Width) + "x" + std::to_string(test.m_Height));
        SetAspect(test.m_AspectX, test.m_AspectY);
        EXPECT_EQ(Pane().Layout(test.m_Width, test.m_Height, false), 1);
        EXPECT_EQ(Show(Pane().GetAspectRect()), test.m_Aspect);
        EXPECT_EQ(Show(Pane().GetHudRect()), test.m_Hud);
        EXPECT_FLOAT_EQ(Pane().GetHudScale(), test.m_Scale);
        EXPECT_EQ(Show(FindElementById(ID_GPI_FIRST_DIGIT)->GetScreenRect()), test.m_FirstDigit);
        // The pane covers the whole window in every case, whatever the game's aspect does to the
        // other two rectangles.
        EXPECT_EQ(Show(Pane().GetPaneRect()), "0,0," + std::to_string(test.m_Width) + "," + std::to_string(test.m_Height));
    }
    // Without a game the HUD keeps to 4:3.
    m_World->SetGame(nullptr);
    // The last case left the game at 16:9, which would fill 1280 x 720 completely. The bars of 160
    // at the sides can only come from the 4:3 fallback.
    Pane().Layout(1280, 720, false);
    EXPECT_EQ(Show(Pane().GetAspectRect()), "160,0,1120,720");
}

TEST_F(GPI_LAYOUT_TEST, ModePanelsShowTheirScreensOnly)
{
    ASSERT_TRUE(StartGamePage());
    INTERFACE_ELEMENT* inventory = Pane().GetInventoryScreen();
    INTERFACE_ELEMENT* speech = Pane().GetSpeechScreen();
    INTERFACE_ELEMENT* camera = FindElementById(ID_GPI_CAMERA_PANEL);
    INTERFACE_ELEMENT* notes = FindElementById(ID_GPI_CAMERA_NOTES_PANEL);
    struct CASE
    {
        int m_Panel;
        bool m_Inventory, m_Speech, m_Camera, m_Notes;
    };
    // Speech is the one panel here that keeps the inventory beside it; both camera panels replace
    // it.
    const CASE cases[] = {{GPI_PANEL_INVENTORY, true, false, false, false},
                          {GPI_PANEL_SPEECH, true, true, false, false},
                          {GPI_PANEL_CAMERA, false, false, true, false},
                          {GPI_PANEL_CAMERA_NOTES, false, false, false, true},
                          {GPI_PANEL_NONE, false, false, false, false}};
    // The cases run one after another on the same page without a reset, so each call must also
    // hide what the previous panel showed.
    for (const CASE& test : cases)
    {
        Pane().ShowModePanel(test.m_Panel);
        EXPECT_EQ(inventory->IsVisible(), test.m_Inventory) << test.m_Panel;
        EXPECT_EQ(speech->IsVisible(), test.m_Speech) << test.m_Panel;
        EXPECT_EQ(camera->IsVisible(), test.m_Camera) << test.m_Panel;
        EXPECT_EQ(notes->IsVisible(), test.m_Notes) << test.m_Panel;
    }
}

TEST_F(GPI_LAYOUT_TEST, TheWeaponAndCameraModesSwitchTheHud)
{
    ASSERT_TRUE(StartGamePage());
    ASSERT_EQ(m_Interface->SetPage(INTERFACE_PAGE_GAME), 1);
    INTERFACE_ELEMENT* inventory = Pane().GetInventoryScreen();
    INTERFACE_ELEMENT* examine = Pane().GetExamineWindow();
    INTERFACE_ELEMENT* button = FindElementById(ID_GPI_EXAMINE_BUTTON);
    INTERFACE_ELEMENT* camera = FindElementById(ID_GPI_CAMERA_PANEL);
    MOUSE_INFO& mouse = m_Interface->GetMouseInfo();
    m_Interface->SetInteractionMode(INTERACTION_PLAYING);
    // The window is opened and its button latched by hand, so that the weapon mode has something
    // to put away and the checks cannot pass on the initial state.
    examine->Show(1);
    button->SetLatched(1);

    // Drawing a weapon puts the inventory and the examine window away.
    EXPECT_EQ(m_Interface->SetInteractionMode(INTERACTION_WEAPON_DRAWN), 1);
    EXPECT_EQ(m_Interface->GetInteractionMode(), INTERACTION_WEAPON_DRAWN);
    EXPECT_FALSE(inventory->IsVisible());
    EXPECT_FALSE(examine->IsVisible());
    // The button's latch has to follow the window, or it would look pressed with nothing open.
    EXPECT_FALSE(button->HasFlags(ELEMENT_LATCHED));
    EXPECT_EQ(mouse.m_Relative, 1);
    EXPECT_NE(m_Game->GetPlayer()->GetMovementMode() & PLAYER_MODE_AIMING, 0u);
    // Putting it away brings the inventory back.
    EXPECT_EQ(m_Interface->SetInteractionMode(INTERACTION_PLAYING), 1);
    EXPECT_TRUE(inventory->IsVisible());
    // Only the inventory returns. The examine window was open before the weapon was drawn, but
    // that state is not restored.
    EXPECT_FALSE(examine->IsVisible());
    EXPECT_EQ(mouse.m_Relative, 0);
    EXPECT_EQ(m_Game->GetPlayer()->GetMovementMode() & PLAYER_MODE_AIMING, 0u);

    // The camera shows its panel in place of the inventory, and back.
    EXPECT_EQ(m_Interface->SetInteractionMode(INTERACTION_CAMERA), 1);
    EXPECT_TRUE(camera->IsVisible());
    EXPECT_FALSE(inventory->IsVisible());
    EXPECT_EQ(m_Interface->SetInteractionMode(INTERACTION_PLAYING), 1);
    EXPECT_FALSE(camera->IsVisible());
    EXPECT_TRUE(inventory->IsVisible());

    // Talking shows the speech screen beside the inventory, and back.
    INTERFACE_ELEMENT* speech = Pane().GetSpeechScreen();
    EXPECT_EQ(m_Interface->SetInteractionMode(INTERACTION_SPEAK), 1);
    EXPECT_TRUE(speech->IsVisible());
    EXPECT_TRUE(inventory->IsVisible());
    EXPECT_EQ(m_Interface->SetInteractionMode(INTERACTION_PLAYING), 1);
    EXPECT_FALSE(speech->IsVisible());
    EXPECT_TRUE(inventory->IsVisible());
}

TEST_F(GPI_LAYOUT_TEST, AGameStartSetsThePanelsFromTheGame)
{
    ASSERT_TRUE(StartGamePage());
    // The two settings are given opposite values, so reading one in place of the other would show.
    m_Game->GetProperties().Find("Map From Start")->SetValue(TYPED_VALUE(true));
    m_Game->GetProperties().Find("Compass From Start")->SetValue(TYPED_VALUE(false));
    // Speech, examine and inventory are each put in the opposite of the state expected after the
    // reset, so that a reset which leaves them alone fails.
    Pane().GetSpeechScreen()->Show(1);
    Pane().GetExamineWindow()->Show(1);
    Pane().GetInventoryScreen()->Show(0);
    EXPECT_EQ(Pane().ResetForGame(), 1);
    EXPECT_TRUE(m_Boxes.empty()) << m_Boxes[0];
    EXPECT_TRUE(Pane().GetMapScreen()->IsVisible());
    EXPECT_FALSE(Pane().GetCompassScreen()->IsVisible());
    EXPECT_FALSE(Pane().GetSpeechScreen()->IsVisible());
    EXPECT_FALSE(Pane().GetExamineWindow()->IsVisible());
    EXPECT_TRUE(Pane().GetInventoryScreen()->IsVisible());
    EXPECT_FALSE(FindElementById(ID_GPI_CAMERA_PANEL)->IsVisible());
    EXPECT_TRUE(Pane().IsMapRotating());
    EXPECT_NE(Pane().GetMapVisitedTexture(), nullptr);

    // A game of its own widgets hides the page's screens; the next game
    // with the original interface has them back.
    INTERFACE_ELEMENT* hud = FindElementById(ID_GPI_HUD_CONTAINER);
    m_Game->GetProperties().Find("Use Original Interface")->SetValue(TYPED_VALUE(false));
    // ResetForGame is run again after each change, since it is what applies the property to the
    // screens.
    EXPECT_EQ(Pane().ResetForGame(), 1);
    EXPECT_FALSE(hud->IsVisible());
    m_Game->GetProperties().Find("Use Original Interface")->SetValue(TYPED_VALUE(true));
    EXPECT_EQ(Pane().ResetForGame(), 1);
    EXPECT_TRUE(hud->IsVisible());
}

TEST_F(GPI_LAYOUT_TEST, AGameStartMissingAPropertyChangesNothing)
{
    ASSERT_TRUE(StartGamePage());
    ASSERT_EQ(Pane().ResetForGame(), 1);
    // The page as a running game left it.
    Pane().GetSpeechScreen()->Show(1);
    Pane().GetInventoryScreen()->Show(0);
    Pane().GetMapScreen()->Show(1);
    // The map rotates after a successful reset, so this one toggle turns it off. Together with the
    // shown speech screen and hidden inventory it forms a state that a completed reset would
    // overwrite.
    Pane().ToggleMapRotation();

    struct CASE
    {
        const char* m_Name;
        // Whether the property is deleted from the player or from the game itself. The player's
        // case shows that its properties too are checked before the page is touched.
        bool m_OfPlayer;
    };
    // "Map From Start" and "Compass From Start" are needed with the original
    // interface only.
    const CASE cases[] = {{"Map All or Visited", false},
                          {"Compass From Start", false},
                          {"Map From Start", false},
                          {"Strength Maximum", true}};
    for (const CASE& test : cases)
    {
        SCOPED_TRACE(test.m_Name);
        // Each case gets a new, complete game, so exactly one property is missing at a time. The
        // page's state is not set again between cases, so it has to survive OnGameEnd and the
        // change of world as well as the failed reset.
        Pane().OnGameEnd();
        MakePlainGame();
        Pane().SetGameWorld(m_World.get());
        // The cast gives both branches a common type; pointers to the player and to the game do
        // not convert to each other.
        GAME_OBJECT* owner = test.m_OfPlayer ? static_cast<GAME_OBJECT*>(m_Game->GetPlayer()) : m_Game.get();
        // Asserts that the property was there to delete. With a misspelt name the reset would
        // otherwise be tried on a complete game.
        ASSERT_TRUE(owner->GetProperties().DeleteByName(test.m_Name));
        m_Boxes.clear();
        EXPECT_EQ(Pane().ResetForGame(), 0);
        ASSERT_EQ(m_Boxes.size(), 1u);
        EXPECT_EQ(m_Boxes[0], "Required default property does not exist, check data");
        EXPECT_TRUE(Pane().GetSpeechScreen()->IsVisible());
        EXPECT_FALSE(Pane().GetInventoryScreen()->IsVisible());
        EXPECT_TRUE(Pane().GetMapScreen()->IsVisible());
        EXPECT_FALSE(Pane().IsMapRotating());
    }

    // Without the original interface the map and compass settings are not
    // asked for.
    Pane().OnGameEnd();
    MakePlainGame();
    Pane().SetGameWorld(m_World.get());
    m_Game->GetProperties().Find("Use Original Interface")->SetValue(TYPED_VALUE(false));
    ASSERT_TRUE(m_Game->GetProperties().DeleteByName("Map From Start"));
    m_Boxes.clear();
    EXPECT_EQ(Pane().ResetForGame(), 1);
    EXPECT_TRUE(m_Boxes.empty());
}

TEST_F(GPI_LAYOUT_TEST, ShutdownGivesEverythingBackAndMayRunTwice)
{
    ASSERT_TRUE(StartGamePage());
    ASSERT_EQ(Pane().ResetForGame(), 1);
    ASSERT_NE(Pane().GetMapVisitedTexture(), nullptr);
    // The crosshairs and the placeholder are not on file: each holds the
    // blank texture.
    TEXTURE* blank = g_Renderer->GetBlankTexture();
    // Taken after the page has loaded its textures, so the differences below count only what the
    // shutdowns release.
    const int references = blank->GetReferenceCount();
    Pane().Shutdown();
    // One reference for the placeholder and one for each crosshair.
    EXPECT_EQ(blank->GetReferenceCount(), references - 1 - GPI_CROSSHAIR_COUNT);
    EXPECT_EQ(Pane().GetItemFont(), nullptr);
    EXPECT_EQ(Pane().GetNumberFont(), nullptr);
    EXPECT_EQ(Pane().GetMapVisitedTexture(), nullptr);
    EXPECT_EQ(Pane().GetInventoryScreen(), nullptr);
    EXPECT_EQ(Pane().GetDisplayScreen(), nullptr);
    // The second call must find its pointers already cleared. Releasing again would lower the
    // count below the value just checked and take references that belong to other holders.
    Pane().Shutdown();
    EXPECT_EQ(blank->GetReferenceCount(), references - 1 - GPI_CROSSHAIR_COUNT);
    // The interface's own shutdown after it finds nothing left to give.
    m_Interface->Shutdown();
    EXPECT_EQ(blank->GetReferenceCount(), references - 1 - GPI_CROSSHAIR_COUNT);
}
