// The application's interface: start-up from the interface's files and its
// failure message, the file sources and the default archive's host, the
// interaction modes, the selection with its group keys and recent list, the
// fixed element ids it acts on, the cursor drawing and the world file.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app_frame.h"
#include "core/diagnostics.h"
#include "core/folder_source.h"
#include "game/group.h"
#include "game/user_data.h"
#include "platform/window/message_box.h"
#include "platform/window/virtual_keys.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "tests/game/game_test_support.h"
#include "tests/support/back_buffer.h"
#include "tests/support/http_test_server.h"
#include "tests/support/game_page_asc.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/interface_2d_fixture.h"
#include "ui/interface_2d.h"
#include "ui/interface_root.h"
#include "ui/interface_screen.h"

namespace
{

// The block's own line is indented one tab and its fields two, so the result nests directly in the
// control text that InterfaceScreen places before its *NUM_SCREENS line.
std::string Button(int id, const std::string& dimensions)
{
    // The number serves as both name and id: 55 gives a button "B55" with *ID 55. The closing
    // picture and sound lines are all "NONE", so a button needs no other file in the folder.
    return "\t*BUTTON \"B" + std::to_string(id) + "\"\n\t\t*ID " + std::to_string(id) +
           "\n\t\t*ACTIVE 1\n\t\t*COLOURKEYED 0\n\t\t*MANUALDRAW 0\n\t\t*DIMENSIONS " + dimensions + "\n" +
           InterfaceNoImages("\t\t");
}

// The three pages' screens, with the buttons the interface acts on on the
// start page and a panel (328) that two buttons toggle.
std::string InterfaceFile()
{
    // InterfaceScreen does not count the controls it is given, so adding a button here means
    // raising the 5 passed with this text below. The dimensions, read as left, top, right, bottom,
    // put the five side by side along the top edge.
    std::string controls = Button(131, "0 0 10 10") + Button(161, "10 0 20 10") + Button(318, "20 0 30 10") +
                           Button(319, "30 0 40 10") + Button(55, "40 0 50 10");
    // The *NUM_SCREENS value has to match the screens appended after it: START, SECOND, the game
    // page and PANEL make 4. Of the three written through InterfaceScreen only START is active, so
    // SECOND and PANEL begin hidden, which the tests rely on.
    return "*INTERFACE_ASCII\n*INTERFACE_VERSION 1\n*DIMENSIONS 0 0 " + std::to_string(INTERFACE_TEST_WIDTH) + " " +
           std::to_string(INTERFACE_TEST_HEIGHT) + "\n*NUM_SCREENS 4\n" +
           InterfaceScreen("START", 151, 1, controls, 5) + InterfaceScreen("SECOND", 123, 0, "", 0) + GamePage() +
           InterfaceScreen("PANEL", 328, 0, "", 0);
}

// Runs every test on the default 320 by 240 device, the size by which the pixel tests index the
// back buffer. A test may go without Start and use only the device or an interface of its own.
class INTERFACE_2D_TEST : public INTERFACE_2D_FIXTURE
{
protected:
    // The grid differs in its two directions, 12 columns and 8 rows, so a mix-up of the two frame
    // options would show in the tile map checks.
    INTERFACE_2D_TEST() : INTERFACE_2D_FIXTURE(12, 8) {}
    // Hides the base's Start to supply the usual file when none is named; the failure test passes
    // its own broken text through the same call.
    bool Start(const std::string& file = InterfaceFile()) { return INTERFACE_2D_FIXTURE::Start(file); }
};
} // namespace

TEST_F(INTERFACE_2D_TEST, StartsOnTheStartPageWithItsTileMapAndFonts)
{
    // An assertion, because the lines below use the root and the found elements without further
    // checks. On failure it prints the first recorded message box, which names the step that went
    // wrong.
    ASSERT_TRUE(Start()) << (m_Boxes.empty() ? "" : m_Boxes[0]);
    EXPECT_TRUE(m_Boxes.empty());
    ASSERT_NE(m_Interface->GetRoot(), nullptr);
    EXPECT_EQ(m_Interface->GetPage(), INTERFACE_PAGE_START);
    EXPECT_TRUE(FindElementById(ID_START_SCREEN)->IsVisible());
    EXPECT_FALSE(FindElementById(ID_SECOND_SCREEN)->IsVisible());
    EXPECT_TRUE(IsReverseHitOrder());
    EXPECT_FALSE(IsDrawOnlyDirty());
    EXPECT_EQ(m_Interface->GetTileMap().GetColumns(), 12);
    EXPECT_EQ(m_Interface->GetTileMap().GetRows(), 8);
    EXPECT_FLOAT_EQ(m_Interface->GetTileMap().GetCellSize(), 6.0f);
    EXPECT_NE(m_Interface->GetTooltipFont(), nullptr);
    EXPECT_NE(m_Interface->GetMessageFont(), nullptr);
    EXPECT_TRUE(m_Interface->GetTextFont().Exists());
    EXPECT_EQ(m_Interface->GetTextFont().GetFaceName(), "Arial");

    // The second page, then the game page with its panel.
    EXPECT_EQ(m_Interface->SetPage(INTERFACE_PAGE_SECOND), 1);
    EXPECT_TRUE(FindElementById(ID_SECOND_SCREEN)->IsVisible());
    EXPECT_FALSE(FindElementById(ID_START_SCREEN)->IsVisible());
    // The game pane exists apart from the page but is offered as the playing interface only while
    // the game page is current, so here the answer is still null.
    EXPECT_EQ(m_Interface->GetGamePlayingInterface(), nullptr);
    EXPECT_EQ(m_Interface->SetPage(INTERFACE_PAGE_GAME), 1);
    EXPECT_EQ(m_Interface->GetPage(), INTERFACE_PAGE_GAME);
    EXPECT_TRUE(FindElementById(ID_GAME_SCREEN)->IsVisible());
    EXPECT_FALSE(FindElementById(ID_SECOND_SCREEN)->IsVisible());
    EXPECT_EQ(m_Interface->GetGamePlayingInterface(), &m_Interface->GetGamePlayingPane());

    // TearDown destroys the same object later, so the interface also has to survive being
    // destroyed after an explicit Shutdown.
    m_Interface->Shutdown();
    EXPECT_EQ(m_Interface->GetRoot(), nullptr);
    EXPECT_EQ(m_Interface->GetTooltipFont(), nullptr);
    // The lookup by id is a free function outside the interface, so Shutdown must also take its
    // elements out of there, or callers would find deleted ones.
    EXPECT_EQ(FindElementById(ID_START_SCREEN), nullptr);
}

TEST_F(INTERFACE_2D_TEST, AFailedStepIsReportedByItsTextAndShutsTheInterfaceDown)
{
    // One broken interface file: a label for the trace, the whole text of "default.asc", and the
    // start-up step whose name the message has to carry.
    struct CASE
    {
        const char* m_Name;
        std::string m_File;
        const char* m_Step;
    };
    const CASE cases[] = {
        {"no dimensions", "*INTERFACE_ASCII\n*INTERFACE_VERSION 1\n*NUM_SCREENS 0\n", "InitGUI()"},
        {"not an interface file", "*DIMENSIONS 0 0 8 8\n*NUM_SCREENS 0\n", "InitGUI()"},
    };
    for (const CASE& test : cases)
    {
        SCOPED_TRACE(test.m_Name);
        // The recorded boxes last for the whole test, so without clearing them the second case
        // would count the first one's message as well.
        m_Boxes.clear();
        // Each call rewrites "default.asc" and replaces the interface, so no case sees what the
        // one before it left behind.
        EXPECT_FALSE(Start(test.m_File));
        ASSERT_EQ(m_Boxes.size(), 1u);
        // Searching backwards from position 0 can only match at the very start, so a result of 0
        // is a prefix test. The text after "failed" is left open and printed if the check does not
        // hold.
        EXPECT_EQ(m_Boxes[0].rfind(std::string("INTERFACE_2D::Initialise() : ") + test.m_Step + " failed", 0), 0u)
            << m_Boxes[0];
        EXPECT_EQ(m_Interface->GetRoot(), nullptr);
        EXPECT_EQ(m_Interface->GetTooltipFont(), nullptr);
    }

    // Without any interface file at all.
    m_Boxes.clear();
    // This interface gets no file source, unlike one made by Start, so the folder's "default.asc"
    // from the last case is out of its reach. The message then has to name the file that could not
    // be found.
    m_Interface = std::make_unique<INTERFACE_2D>(nullptr);
    EXPECT_FALSE(m_Interface->Initialise());
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_NE(m_Boxes[0].find("InitGUI() failed"), std::string::npos);
    EXPECT_NE(m_Boxes[0].find("default.asc"), std::string::npos);
}

TEST_F(INTERFACE_2D_TEST, WithoutAHostTheDefaultArchiveIsNeverFetched)
{
    // The server records the requests it receives, which lets the test tell "nothing was asked
    // for" from "asked for but not found".
    HTTP_TEST_SERVER server;
    m_Interface = std::make_unique<INTERFACE_2D>(nullptr);
    EXPECT_EQ(INTERFACE_2D::FormatDefaultArchivePath(""), "");
    // A null name means the default archive. The empty host set by the frame leaves no path to
    // fetch, yet the call still returns the interface's file sources.
    EXPECT_EQ(m_Interface->OpenInterfaceArchive(nullptr), &m_Interface->GetFileSources());
    EXPECT_EQ(m_Interface->GetFileSources().GetMemberCount(), 0);
    EXPECT_TRUE(server.GetRequests().empty());

    // With a host, the default archive is asked for there.
    m_Frame.GetOptions().GetProperties()->Find(INTERFACE_HOST_OPTION)->SetValue(TYPED_VALUE(server.GetUrl()));
    EXPECT_EQ(INTERFACE_2D::FormatDefaultArchivePath("www.example.org"),
              "www.example.org\\VelmoraPlayer\\UI\\Interface2.dat");
    // A request must have reached the server, so the unchanged member count below comes from a
    // failed fetch and not from a skipped one.
    m_Interface->OpenInterfaceArchive(nullptr);
    EXPECT_FALSE(server.GetRequests().empty());
    // The server has no archive: nothing joins the sources.
    EXPECT_EQ(m_Interface->GetFileSources().GetMemberCount(), 0);

    // A named archive that does not exist adds nothing either.
    m_Interface->OpenInterfaceArchive((m_Files.Path() / "missing.dat").c_str());
    EXPECT_EQ(m_Interface->GetFileSources().GetMemberCount(), 0);
}

TEST_F(INTERFACE_2D_TEST, ModesSetTheirCursorsAndTheZoomButton)
{
    ASSERT_TRUE(Start());
    MOUSE_INFO& mouse = m_Interface->GetMouseInfo();
    INTERFACE_ELEMENT* zoom = FindElementById(ID_ZOOM_BUTTON);
    ASSERT_NE(zoom, nullptr);

    // Entered twice: left and entered again, still held.
    EXPECT_EQ(m_Interface->SetInteractionMode(INTERACTION_ZOOM), 1);
    EXPECT_EQ(m_Interface->SetInteractionMode(INTERACTION_ZOOM), 1);
    // Re-entering a mode has to leave it before entering it again; in the opposite order the
    // leaving half would clear the latch that was just set.
    EXPECT_TRUE(zoom->HasFlags(ELEMENT_LATCHED));
    EXPECT_EQ(mouse.m_CursorIndex, MOUSE_CURSOR_ZOOM);
    m_Interface->SetInteractionMode(INTERACTION_PLAYING);
    EXPECT_FALSE(zoom->HasFlags(ELEMENT_LATCHED));
    EXPECT_EQ(mouse.m_CursorIndex, MOUSE_CURSOR_OPEN_HAND);

    // Leaving mouse look ends relative mode, whoever began it.
    m_Interface->SetInteractionMode(INTERACTION_MOUSE_LOOK);
    // Relative mode is switched on here directly and not by the mode change, to show that leaving
    // mouse look ends it regardless.
    mouse.SetRelativeMode(1);
    ASSERT_EQ(mouse.m_Relative, 1);
    m_Interface->SetInteractionMode(INTERACTION_NONE);
    EXPECT_EQ(mouse.m_Relative, 0);

    // Holding shows the closed hand only with a target; mode 0 forgets it.
    OWNED<GAME> game(new GAME());
    GROUP* held = AddToGame<GROUP>(*game, "Held");
    m_Interface->SetInteractionMode(INTERACTION_HOLD_OBJECT);
    EXPECT_EQ(mouse.m_CursorIndex, MOUSE_CURSOR_OPEN_HAND);
    // The target is given while the hold mode is already current, so the mode is set once more to
    // choose the cursor anew. That re-entry must keep the target, whereas INTERACTION_NONE drops
    // it.
    m_Interface->SetModeTarget(held);
    m_Interface->SetInteractionMode(INTERACTION_HOLD_OBJECT);
    EXPECT_EQ(mouse.m_CursorIndex, MOUSE_CURSOR_CLOSED_HAND);
    // Dropping the target here also matters for lifetime: the game and its group go at the end of
    // the test, while the interface lives on until TearDown.
    m_Interface->SetInteractionMode(INTERACTION_NONE);
    EXPECT_EQ(mouse.m_CursorIndex, MOUSE_CURSOR_OPEN_HAND);
    EXPECT_EQ(m_Interface->GetModeTarget(), nullptr);

    // Talking to no character holds no conversation.
    m_Interface->SetInteractionMode(INTERACTION_PLAYING);
    // The target was cleared by the earlier change to INTERACTION_NONE, so speaking starts with
    // nobody to talk to. The mode is still accepted and stored.
    EXPECT_EQ(m_Interface->SetInteractionMode(INTERACTION_SPEAK), 1);
    EXPECT_EQ(m_Interface->GetInteractionMode(), INTERACTION_SPEAK);
    EXPECT_EQ(m_Interface->GetConversation(), nullptr);
    // Other numbers are only stored.
    EXPECT_EQ(m_Interface->SetInteractionMode(7), 1);
    EXPECT_EQ(m_Interface->GetInteractionMode(), 7);
}

TEST_F(INTERFACE_2D_TEST, SelectionKeepsNineRecentAndTheGroupKeys)
{
    ASSERT_TRUE(Start());
    OWNED<GAME> game(new GAME());
    std::vector<GROUP*> objects;
    for (int i = 0; i < 11; ++i)
        objects.push_back(AddToGame<GROUP>(*game, ("G" + std::to_string(i)).c_str()));
    // Every object is a group, yet with no key held each call replaces the selection instead of
    // changing the previous group's members.
    for (GROUP* object : objects)
        m_Interface->SetSelectedObject(object);
    POINTER_ARRAY<GAME_OBJECT>& recent = game->GetRecentSelection();
    ASSERT_EQ(recent.GetCount(), RECENT_SELECTION_LIMIT);
    // The newest comes first: G10 stands at 0 and G2 at 8, while G0 and G1 have dropped off the
    // end.
    for (int i = 0; i < RECENT_SELECTION_LIMIT; ++i)
        EXPECT_EQ(recent.GetAt(i), objects[size_t(10 - i)]) << i;
    // Selecting an older one again moves it to the front without a double.
    m_Interface->SetSelectedObject(objects[5]);
    // G5 stood at index 5 of the full list. Had it been added without removing the old entry, it
    // would appear twice and push out G2.
    EXPECT_EQ(recent.GetAt(0), objects[5]);
    EXPECT_EQ(recent.GetCount(), RECENT_SELECTION_LIMIT);

    // The delete button names the selection.
    INTERFACE_ELEMENT* remove = FindElementById(ID_DELETE_BUTTON);
    EXPECT_TRUE(remove->IsVisible());
    EXPECT_STREQ(remove->GetTooltip(), "Delete G5");

    // With a group selected, Shift adds and Alt removes; the group stays.
    GROUP* group = objects[5];
    SetKeyHeldForTests(VK_SHIFT, true);
    m_Interface->SetSelectedObject(objects[0]);
    EXPECT_EQ(m_Interface->GetSelectedObject(), group);
    EXPECT_TRUE(group->HasMember(objects[0]));
    // Shift is let go before Alt goes down, so that each call sees exactly one of the two keys.
    SetKeyHeldForTests(VK_SHIFT, false);
    SetKeyHeldForTests(VK_MENU, true);
    m_Interface->SetSelectedObject(objects[0]);
    EXPECT_FALSE(group->HasMember(objects[0]));
    EXPECT_EQ(m_Interface->GetSelectedObject(), group);
    ReleaseKeysHeldForTests();
    // Without them the selection moves.
    m_Interface->SetSelectedObject(objects[0]);
    EXPECT_EQ(m_Interface->GetSelectedObject(), objects[0]);

    // The game itself is never offered for deletion; no selection hides it too.
    m_Interface->SetSelectedObject(game.get());
    EXPECT_FALSE(remove->IsVisible());
    // Selecting an ordinary object brings the button back first; otherwise the null selection
    // below would find it hidden already and prove nothing.
    m_Interface->SetSelectedObject(objects[1]);
    EXPECT_TRUE(remove->IsVisible());
    m_Interface->SetSelectedObject(nullptr);
    EXPECT_FALSE(remove->IsVisible());
}

TEST_F(INTERFACE_2D_TEST, EventsOnTheFixedElements)
{
    ASSERT_TRUE(Start());
    // Two buttons toggle the panel.
    INTERFACE_ELEMENT* panel = FindElementById(ID_TOGGLED_PANEL);
    ASSERT_FALSE(panel->IsVisible());
    // The event carries its kind and the id of the element clicked; a result of 1 means it was
    // handled and 0 that it was not.
    EXPECT_EQ(m_Interface->HandleEvent({MOUSE_LEFT_CLICKED, ID_PANEL_TOGGLE_BUTTON, 0}), 1);
    EXPECT_TRUE(panel->IsVisible());
    EXPECT_EQ(m_Interface->HandleEvent({MOUSE_LEFT_CLICKED, ID_PANEL_TOGGLE_BUTTON_2, 0}), 1);
    EXPECT_FALSE(panel->IsVisible());

    // The start page takes clicks on its inert elements and nothing else.
    for (int32_t id : {20, 151, 155, 156})
        EXPECT_EQ(m_Interface->HandleEvent({MOUSE_LEFT_CLICKED, id, 0}), 1) << id;
    EXPECT_EQ(m_Interface->HandleEvent({MOUSE_LEFT_CLICKED, 400, 0}), 0);
    // The same id was accepted with the left button just above, so the kind of click counts as
    // well as the element.
    EXPECT_EQ(m_Interface->HandleEvent({MOUSE_RIGHT_CLICKED, 151, 0}), 0);
    // The second page takes none of them.
    m_Interface->SetPage(INTERFACE_PAGE_SECOND);
    EXPECT_EQ(m_Interface->HandleEvent({MOUSE_LEFT_CLICKED, 151, 0}), 0);

    // A missing panel makes its toggle do nothing.
    ClearElementIds();
    // The elements still exist, but the lookup by id no longer finds the panel. The click counts
    // as handled all the same.
    EXPECT_EQ(m_Interface->HandleEvent({MOUSE_LEFT_CLICKED, ID_PANEL_TOGGLE_BUTTON, 0}), 1);
}

TEST_F(INTERFACE_2D_TEST, AnObjectCursorIsCappedAndATableCursorIsNot)
{
    ASSERT_TRUE(Start());
    // The fixture turns the system cursor on. The option has to change before the next interface
    // is constructed, since that is when it is read.
    m_Frame.GetOptions().SetOption(APP_OPTIONS::OPTION_SYSCUR, TYPED_VALUE(false));
    m_Interface = std::make_unique<INTERFACE_2D>(nullptr); // reads "syscur" afresh
    // Sides of 64 and 80 differ from each other, so swapped axes would show, and neither is below
    // the cap tested further down.
    TEXTURE* image = g_Renderer->CreateNamedTexture("cursor_test", TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8,
                                                    D3DPOOL_MANAGED, 0, 64, 80, 1);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->FillColour(1.0f, 0.0f, 0.0f, 1.0f));
    MOUSE_INFO& mouse = m_Interface->GetMouseInfo();
    mouse.m_X = 10;
    mouse.m_Y = 20;
    mouse.m_Shown = 1;

    // The extent of red pixels drawn.
    auto drawn = [&](int& width, int& height)
    {
        // An assertion inside this lambda leaves only the lambda, which is also why it returns
        // nothing and hands its sizes back by reference. After a failure the caller goes on with
        // the sizes it had.
        ASSERT_TRUE(g_Renderer->BeginScene(0.0f));
        g_Renderer->Clear(0);
        m_Interface->DrawCursor();
        g_Renderer->EndScene();
        std::vector<uint32_t> pixels = ReadBackBufferPixels(g_Renderer->GetDevice());
        ASSERT_EQ(pixels.size(), size_t(INTERFACE_TEST_WIDTH * INTERFACE_TEST_HEIGHT));
        // The edges start inside out, so the first red pixel sets all four. With no red at all the
        // width comes to -1 - 320 + 1 = -320, which no check accepts.
        int right = -1, bottom = -1, left = INTERFACE_TEST_WIDTH, top = INTERFACE_TEST_HEIGHT;
        for (int y = 0; y < INTERFACE_TEST_HEIGHT; ++y)
            for (int x = 0; x < INTERFACE_TEST_WIDTH; ++x)
                if ((pixels[size_t(y * INTERFACE_TEST_WIDTH + x)] & 0xFFFFFF) == 0xFF0000)
                {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
        EXPECT_EQ(left, 10);
        EXPECT_EQ(top, 20);
        // Both edges are pixels that were drawn, hence the added one: columns 10 to 73 give 73 -
        // 10 + 1 = 64.
        width = right - left + 1;
        height = bottom - top + 1;
    };
    int width = 0, height = 0;
    mouse.m_CursorImages[MOUSE_CURSOR_OPEN_HAND] = image;
    drawn(width, height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 80);
    // The table image stays set, so this also shows that an object cursor takes precedence over
    // it. Both sides come out at the cap, so the 64 by 80 picture is drawn square and its
    // proportions are not kept.
    mouse.m_ObjectCursor = image;
    drawn(width, height);
    EXPECT_EQ(width, OBJECT_CURSOR_MAX_SIDE);
    EXPECT_EQ(height, OBJECT_CURSOR_MAX_SIDE);
    // Hidden, nothing is drawn.
    mouse.m_Shown = 0;
    EXPECT_EQ(m_Interface->DrawCursor(), 0);
    // The interface outlives the texture released below, so its two pointers to it are cleared
    // first.
    mouse.m_ObjectCursor = nullptr;
    mouse.m_CursorImages[MOUSE_CURSOR_OPEN_HAND] = nullptr;
    g_Renderer->ReleaseTexture(image);
}

TEST_F(INTERFACE_2D_TEST, ADrawnFrameShowsTheTooltipAndTheMessage)
{
    ASSERT_TRUE(Start());
    // A hovered element's tooltip stands beyond the cursor's size.
    INTERFACE_ELEMENT* hovered = FindElementById(ID_ZOOM_BUTTON);
    hovered->SetTooltip("Zoom");
    // The hover role is set directly, so no mouse movement or hit test is needed for the tooltip
    // to appear.
    g_InterfaceRoles.m_Hovered = hovered;
    MOUSE_INFO& mouse = m_Interface->GetMouseInfo();
    mouse.m_X = 30;
    mouse.m_Y = 40;
    // Mouse position plus cursor size gives the tooltip's corner: 30 + 10 = 40 across and 40 + 10
    // = 50 down. The pixel checks below use that point and one two pixels before it.
    mouse.m_CursorWidth = mouse.m_CursorHeight = 10;
    ASSERT_TRUE(g_Renderer->BeginScene(0.0f));
    g_Renderer->Clear(0);
    EXPECT_EQ(m_Interface->Draw(), 1);
    const RECT box = {100, 100, 220, 180};
    EXPECT_EQ(m_Interface->DrawMessage("Wait", 0xFFFFFFFF, 0xFF00FF00, &box), 1);
    g_Renderer->EndScene();
    std::vector<uint32_t> pixels = ReadBackBufferPixels(g_Renderer->GetDevice());
    ASSERT_EQ(pixels.size(), size_t(INTERFACE_TEST_WIDTH * INTERFACE_TEST_HEIGHT));
    // The tooltip's translucent white box over the cleared screen, not before it.
    EXPECT_EQ(pixels[size_t(50 * INTERFACE_TEST_WIDTH + 40)] & 0xFFFFFF, 0x999999u);
    EXPECT_EQ(pixels[size_t(48 * INTERFACE_TEST_WIDTH + 38)] & 0xFFFFFF, 0u);
    // One pixel inside the corner at 100,100 must have the message's background colour, and one
    // pixel outside it must not.
    EXPECT_EQ(pixels[size_t(101 * INTERFACE_TEST_WIDTH + 101)] & 0xFFFFFF, 0x00FF00u);
    EXPECT_NE(pixels[size_t(99 * INTERFACE_TEST_WIDTH + 99)] & 0xFFFFFF, 0x00FF00u);
    // Some of the text is drawn in white inside the box.
    int white = 0;
    // The background is green, so pure white inside the box can only come from the text. Blended
    // glyph edges are not counted; one full white pixel is enough.
    for (int y = 100; y < 180; ++y)
        for (int x = 100; x < 220; ++x)
            white += (pixels[size_t(y * INTERFACE_TEST_WIDTH + x)] & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(white, 0);
}

namespace
{
// An interface whose game world can be unloaded.
class UNLOADING_INTERFACE : public INTERFACE_2D
{
public:
    UNLOADING_INTERFACE() : INTERFACE_2D(nullptr) {}
    int m_Unloads = 0;

protected:
    // Reports success without any world being loaded, which lets RemoveWorldFile go on to its
    // clean-up; the count shows that it asked exactly once.
    bool UnloadGameWorld(GAME*) override
    {
        ++m_Unloads;
        return true;
    }
};
} // namespace

TEST_F(INTERFACE_2D_TEST, RemovingTheWorldFileDeletesItsUserData)
{
    OWNED<GAME> game(new GAME());
    ASSERT_TRUE(game->InitialiseFrom(nullptr));
    // The test never deletes this object itself. Once registered it is in the game's list, and its
    // removal is what is being tested.
    auto* data = new USER_DATA(game.get());
    // No dataset holds the file here: the object still stands for it.
    data->InitialiseForFile("corridor.wld", USER_DATA_WORLD);
    ASSERT_EQ(data->GetType(), USER_DATA_WORLD);
    ASSERT_TRUE(data->RegisterWithGame());
    // The property has to hold the same name as the user data, since the name ties the game's
    // world file to the entry to be deleted.
    game->GetProperties().Find("WorldFile")->SetValue(TYPED_VALUE("corridor.wld"));
    ASSERT_EQ(FindUserData(game.get(), "corridor.wld", USER_DATA_WORLD), 0);

    // Without a loaded world nothing changes.
    INTERFACE_2D plain(nullptr);
    EXPECT_EQ(plain.RemoveWorldFile(game.get()), 0);
    EXPECT_EQ(plain.RemoveWorldFile(nullptr), 0);
    EXPECT_EQ(game->GetKindList(KIND_USER_DATA)->GetCount(), 1);

    UNLOADING_INTERFACE unloading;
    // The game is the same one the plain interface left alone, so the successful unload is the
    // only difference between the two results.
    EXPECT_EQ(unloading.RemoveWorldFile(game.get()), 1);
    EXPECT_EQ(unloading.m_Unloads, 1);
    EXPECT_EQ(game->GetKindList(KIND_USER_DATA)->GetCount(), 0);
    // The property itself stays on the game; only its text is emptied.
    EXPECT_STREQ(game->GetProperties().Find("WorldFile")->GetValue().GetText(), "");
}

TEST_F(INTERFACE_2D_TEST, ScreenImagesComeFromTheInterfacesFiles)
{
    // A 2 x 1 uncompressed true-colour TGA.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 1;
    tga[16] = 24;
    // The length is given because the bytes contain zeros: without it the string would end at the
    // first byte and add nothing. Two pixels of three bytes make the 6.
    tga += std::string("\x00\x00\xff\x00\xff\x00", 6);
    m_Files.WriteFile("back.tga", tga);
    ASSERT_TRUE(Start());
    auto* screen = dynamic_cast<SCREEN*>(FindElementById(ID_SECOND_SCREEN));
    ASSERT_NE(screen, nullptr);
    m_Interface->SetScreenImageFromFile(screen, "back.tga", false);
    ASSERT_NE(screen->GetImage(), nullptr);
    EXPECT_EQ(screen->GetImage()->GetWidth(), 2u);
    // A name the files do not hold gives the blank texture.
    m_Interface->SetScreenImageFromFile(screen, "missing.tga", true);
    EXPECT_EQ(screen->GetImage(), g_Renderer->GetBlankTexture());
    // A null screen has nothing to check afterwards; the test only requires that the call returns.
    m_Interface->SetScreenImageFromFile(nullptr, "back.tga", false);
    EXPECT_EQ(m_Interface->LoadGraphics(), 1);
}

TEST_F(INTERFACE_2D_TEST, OverlayRenderingSwitchesDepthAndTheOwnTargetsAlphaTest)
{
    IDirect3DDevice9* device = g_Renderer->GetDevice();
    auto state = [device](D3DRENDERSTATETYPE which) {
        // The value starts at a number none of the checks expects, so a query that fails and
        // leaves it untouched cannot pass for a real state.
        DWORD value = 0xDEAD;
        device->GetRenderState(which, &value);
        return value;
    };
    for (int backBuffer : {1, 0})
    {
        SCOPED_TRACE(backBuffer);
        INTERFACE_ROOT root(INTERFACE_TEST_WIDTH, INTERFACE_TEST_HEIGHT);
        ASSERT_EQ(root.SetRenderTarget(backBuffer), 1);
        // The alpha test is off before each pass, so finding it on after the begin call can only
        // be that call's doing.
        g_Renderer->SetAlphaTestEnable(0);
        BeginOverlayRendering(&root);
        EXPECT_EQ(state(D3DRS_ZENABLE), 0u);
        EXPECT_EQ(state(D3DRS_ZWRITEENABLE), 0u);
        EXPECT_EQ(state(D3DRS_ALPHATESTENABLE), backBuffer ? 0u : 1u);
        if (!backBuffer)
        {
            // With the "greater" comparison a pixel of alpha 128 is dropped and one of 129 is
            // kept.
            EXPECT_EQ(state(D3DRS_ALPHAREF), 128u);
            EXPECT_EQ(state(D3DRS_ALPHAFUNC), DWORD(D3DCMP_GREATER));
        }
        EndOverlayRendering(&root);
        EXPECT_EQ(state(D3DRS_ZENABLE), 1u);
        EXPECT_EQ(state(D3DRS_ZWRITEENABLE), 1u);
        EXPECT_EQ(state(D3DRS_ALPHATESTENABLE), 0u);
        // The back buffer is the target again for what follows.
        if (IDirect3DSurface9* back = g_Renderer->GetBackBufferSurface())
            device->SetRenderTarget(0, back);
    }
}
