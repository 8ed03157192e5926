// Playing a game in the application: Escape by page and mode, the game's
// requests taken on the next frame, pause, screenshots through the scripted
// save dialog, and the grid fitting and texture copies behind them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/folder_source.h"
#include "core/name_property.h"
#include "game/game.h"
#include "platform/dialogs/file_dialog.h"
#include "platform/window/message_box.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "tests/app/sample_interface.h"
#include "tests/support/temp_folder.h"
#include "world/tile_map.h"

namespace
{
// An application whose closing, restarting and game ends are counted, and
// whose games the tests set.
class PLAYING_APP : public APP
{
public:
  // Runs before the base destructor, so the references taken by SetGames are given back while the
  // application is still whole.
  ~PLAYING_APP() override { SetGames(nullptr); }
  // Counted only, without the base: an Escape that closes the application must not end the test
  // run.
  void Close(const char*) override { ++m_Closes; }
  // Replaces the base outright, so a restart taken by UpdateGame leaves the game as it was and
  // shows only in the count.
  int ResetAndStartGame() override
  {
    ++m_Restarts;
    return 1;
  }
  // Unlike the two above, this one still runs the base, so the tests see a game's real end as well
  // as its count.
  int HandleGameEnd() override
  {
    ++m_Ends;
    return APP::HandleGameEnd();
  }
  // The game becomes both the loaded and the current one.
  void SetGames(GAME* game)
  {
    // Each slot holds a reference of its own, so a game set here gains two. The caller keeps the
    // one it came with and must release it itself; a null game empties both slots.
    for (GAME** slot : {&m_LoadedGame, &m_CurrentGame})
    {
      if (*slot)
        (*slot)->Release();
      *slot = game;
      if (game)
        game->AddRef();
    }
  }
  int m_Closes = 0;
  int m_Restarts = 0;
  int m_Ends = 0;
};

// A fresh game of the application's world, named.
GAME* MakeGame(APP& app, const char* name)
{
  // The caller owns the reference returned. The tests hand the game to SetGames and then release
  // theirs, after which the pointer stays good only as long as the application holds the game.
  GAME* game = new GAME(&app.GetGameWorld());
  if (!game->InitialiseFrom(nullptr))
  {
    game->Release();
    return nullptr;
  }
  game->GetNameProperty()->SetValue(TYPED_VALUE(name));
  return game;
}

// Message boxes are answered with OK at once and their texts kept in order, so a reported error
// cannot stop the run and can be checked afterwards.
class PLAYING_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetMessageBoxHook([this](const char* text, const char*, uint32_t) {
      m_Boxes.push_back(text);
      return IDOK;
    });
  }
  void TearDown() override
  {
    // The hooks are global and capture this fixture or a test's local variables, so both are
    // emptied before the next test can run into them.
    SetMessageBoxHook({});
    SetFileDialogHook({});
  }
  // Destroyed after m_Boxes, being declared before it; a box shown while the application closes
  // cannot reach the dead vector because TearDown has already taken the hook away.
  PLAYING_APP m_App;
  std::vector<std::string> m_Boxes;
};
} // namespace

TEST_F(PLAYING_TEST, EscapeActsByPageAndMode)
{
  struct CASE
  {
    int m_Page;
    int32_t m_Mode;
    int m_Closes;
    int32_t m_ModeAfter;
  };
  // Each row gives the page, the mode before, the closes expected and the mode after. On the game
  // page, Escape while playing closes once and keeps the mode, while in camera mode it closes
  // nothing and goes back to playing.
  const CASE cases[] = {
    {INTERFACE_PAGE_START, INTERACTION_NONE, 1, INTERACTION_NONE},
    {INTERFACE_PAGE_GAME, INTERACTION_PLAYING, 1, INTERACTION_PLAYING},
    // A mode entered from playing returns to it; the application stays.
    {INTERFACE_PAGE_GAME, INTERACTION_CAMERA, 0, INTERACTION_PLAYING},
    {INTERFACE_PAGE_GAME, INTERACTION_NONE, 0, INTERACTION_NONE},
    {INTERFACE_PAGE_GAME, INTERACTION_ZOOM, 0, INTERACTION_ZOOM},
    {INTERFACE_PAGE_SECOND, INTERACTION_PLAYING, 0, INTERACTION_PLAYING},
  };
  for (const CASE& c : cases)
  {
    // A new application for each row, so the count of closes starts at zero and no page or mode
    // carries over.
    PLAYING_APP app;
    app.GetInterface().SetPage(c.m_Page);
    ASSERT_EQ(app.GetInterface().GetPage(), c.m_Page);
    app.GetInterface().SetInteractionMode(c.m_Mode);
    app.OnMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(app.m_Closes, c.m_Closes) << "page " << c.m_Page << " mode " << c.m_Mode;
    EXPECT_EQ(app.GetInterface().GetInteractionMode(), c.m_ModeAfter) << "page " << c.m_Page << " mode " << c.m_Mode;
  }
}

TEST_F(PLAYING_TEST, TheGamesRequestsAreTakenOnTheNextFrameOnly)
{
  GAME* game = MakeGame(m_App, "Requests");
  ASSERT_TRUE(game);
  m_App.SetGames(game);
  game->Release();

  // "Restart Game": one restart on the next frame, none after.
  EXPECT_EQ(m_App.m_Restarts, 0);
  // The request only raises a flag; the count stays at zero until UpdateGame takes it.
  ASSERT_EQ(game->OnRestartGame(), 1);
  EXPECT_EQ(m_App.m_Restarts, 0);
  EXPECT_EQ(m_App.UpdateGame(0.1f), 1);
  EXPECT_EQ(m_App.m_Restarts, 1);
  EXPECT_FALSE(m_App.IsRestartPending());
  // A second frame shows that the flag was cleared when it was taken; left up, it would restart
  // the game on every frame.
  m_App.UpdateGame(0.1f);
  EXPECT_EQ(m_App.m_Restarts, 1);

  // "Quit Game": the game ends on the next frame and the flag is cleared.
  game->OnExit();
  EXPECT_EQ(m_App.m_Ends, 0);
  m_App.UpdateGame(0.1f);
  EXPECT_EQ(m_App.m_Ends, 1);
  EXPECT_FALSE(game->IsQuitRaised());
  m_App.UpdateGame(0.1f);
  EXPECT_EQ(m_App.m_Ends, 1);
}

TEST_F(PLAYING_TEST, LoadGameOpensTheNamedGameOnTheNextFrame)
{
  const SAMPLE_INTERFACE& sample = GetSampleInterface();
  if (sample.m_Archive.empty())
    GTEST_SKIP() << sample.m_Problem;
  // The sample game is looked for in the data folder beside the interface archive, which is why
  // the test is skipped when there is no archive.
  const std::string path = (sample.m_Archive.parent_path() / "data" / "Sample.playvarnel").string();
  GAME* game = MakeGame(m_App, "Before");
  ASSERT_TRUE(game);
  m_App.SetGames(game);
  game->Release();

  // Only the path is noted here. The current game stays in place until UpdateGame opens the new
  // one, so a game can ask for its successor in the middle of its own frame.
  m_App.SetNextGame(path.c_str());
  EXPECT_EQ(m_App.GetCurrentGame(), game);
  m_App.UpdateGame(0.1f);
  EXPECT_TRUE(m_App.GetNextGame().empty());
  ASSERT_NE(m_App.GetCurrentGame(), nullptr);
  // The current game is now another object, so it is read through the application and no longer
  // through the old pointer.
  EXPECT_STREQ(m_App.GetCurrentGame()->GetName(), "Sample Game");
  EXPECT_EQ(m_App.GetLoadedGame(), m_App.GetCurrentGame());

  // A name that opens nothing is reported and taken only once.
  const size_t boxes = m_Boxes.size();
  // The path is cleared even though opening fails; otherwise the same error would come up again on
  // every frame. The application is still left with a current game.
  m_App.SetNextGame("/nowhere/Missing.playvarnel");
  m_App.UpdateGame(0.1f);
  EXPECT_TRUE(m_App.GetNextGame().empty());
  // Compared with the count taken before, so any boxes from the first load make no difference.
  EXPECT_GT(m_Boxes.size(), boxes);
  EXPECT_NE(m_App.GetCurrentGame(), nullptr);
}

TEST_F(PLAYING_TEST, StartingShowsTheGamePageAndFadesInUnlessInDevMode)
{
  const SAMPLE_INTERFACE& sample = GetSampleInterface();
  if (sample.m_Archive.empty())
    GTEST_SKIP() << sample.m_Problem;
  const std::string tiles = (sample.m_Archive.parent_path() / "data" / "Tiles").string();
  for (bool devMode : {false, true})
  {
    PLAYING_APP app;
    ASSERT_EQ(app.GetOptions().SetDefaults(), 1);
    app.GetOptions().SetOption(APP_OPTIONS::OPTION_DEVMODE, TYPED_VALUE(devMode));
    GAME* game = MakeGame(app, "Starting");
    ASSERT_TRUE(game);
    app.SetGames(game);
    game->Release();
    // The world keeps its own link to the game, apart from the application's two slots, so it is
    // set here and cleared again at the end of the round.
    app.GetGameWorld().SetGame(game);
    // Both values differ from what they would show by chance: the start must bring the countdown
    // to the initial 90 and put the elapsed time back from 12 to 0.
    game->GetProperties().Find("Initial Countdown")->SetValue(TYPED_VALUE(90.0f));
    game->GetProperties().Find("Elapsed Game Time")->SetValue(TYPED_VALUE(12.0f));

    // Without a world and without locations to build one from, it stops.
    m_Boxes.clear();
    EXPECT_EQ(app.StartGame(game), 0);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(m_Boxes.empty());
    EXPECT_NE(m_Boxes.back().find("ERROR: Failed to build world"), std::string::npos);
    EXPECT_FALSE(game->IsRunning());

    FILEREADER_FOLDER reader(tiles.c_str());
    // With a world loaded the same call to StartGame succeeds, so the failure above came from the
    // missing world and not from the game.
    ASSERT_TRUE(app.GetGameWorld().LoadFromFile(reader, "Sample.wld", &reader));
    ASSERT_EQ(app.StartGame(game), 1);
    EXPECT_TRUE(game->IsRunning());
    EXPECT_EQ(app.GetInterface().GetPage(), INTERFACE_PAGE_GAME);
    EXPECT_EQ(app.GetInterface().GetInteractionMode(), INTERACTION_PLAYING);
    EXPECT_EQ(app.GetInterface().GetPlayerDisplay()->GetPage(), PLAYER_DISPLAY::PAGE_GAME);
    EXPECT_FLOAT_EQ(game->GetCurrentCountdown(), 90.0f);
    EXPECT_FLOAT_EQ(game->GetProperties().Find("Elapsed Game Time")->GetValue().AsFloat(), 0.0f);
    // From opaque black over three seconds; with "devmode" a fade of nothing.
    const GAME_VIEW& view = app.GetGameWorld().GetView(0);
    // The fourth component is the fade's opacity: 1 hides the view completely and 0 leaves it
    // clear.
    EXPECT_FLOAT_EQ(view.m_FadeColour[3], devMode ? 0.0f : 1.0f) << "devmode " << devMode;
    EXPECT_EQ(view.m_FadeDuration, devMode ? 0u : 3000u) << "devmode " << devMode;

    // A frame of the running game updates it; ending it returns to the start page.
    app.UpdateGame(0.5f);
    EXPECT_GT(game->GetProperties().Find("Elapsed Game Time")->GetValue().AsFloat(), 0.0f);
    app.ResetGame();
    EXPECT_EQ(app.GetInterface().GetPage(), INTERFACE_PAGE_START);
    EXPECT_EQ(app.GetInterface().GetInteractionMode(), INTERACTION_NONE);
    // Going back to the start page does not drop the game; it stays current and could be started
    // again.
    EXPECT_EQ(app.GetCurrentGame(), game);
    app.SetGames(nullptr);
    app.GetGameWorld().SetGame(nullptr);
    app.GetGameWorld().Unload();
  }
}

TEST_F(PLAYING_TEST, TheOpenDialogOpensTheChosenGameAndCancelOpensNothing)
{
  const SAMPLE_INTERFACE& sample = GetSampleInterface();
  if (sample.m_Archive.empty())
    GTEST_SKIP() << sample.m_Problem;
  const std::string path = (sample.m_Archive.parent_path() / "data" / "Sample.playvarnel").string();
  std::string answer;
  OPENFILENAMEA seen;
  // An empty answer plays the user cancelling: the hook returns false and no path is taken. The
  // same hook serves both halves of the test, since it reads the answer when called.
  SetFileDialogHook([&](const OPENFILENAMEA& request, bool save, std::string& chosen) {
    EXPECT_FALSE(save);
    seen = request;
    chosen = answer;
    return !answer.empty();
  });
  EXPECT_EQ(m_App.ShowOpenGameDialog(), 0);
  EXPECT_EQ(m_App.GetCurrentGame(), nullptr);
  EXPECT_STREQ(seen.lpstrDefExt, "PlayVarnel");
  // A dialog filter is a list of strings separated by null characters, and this comparison stops
  // at the first, so only the description is checked and not the pattern after it.
  EXPECT_STREQ(seen.lpstrFilter, "PlayVarnel Files");
  EXPECT_TRUE(seen.Flags & OFN_FILEMUSTEXIST);

  answer = path;
  EXPECT_EQ(m_App.ShowOpenGameDialog(), 1);
  ASSERT_NE(m_App.GetCurrentGame(), nullptr);
  EXPECT_STREQ(m_App.GetCurrentGame()->GetName(), "Sample Game");
  EXPECT_STREQ(g_GamePath, path.c_str());
}

TEST_F(PLAYING_TEST, PauseFlipsTheCurrentGameAndNeedsOne)
{
  m_App.OnMessage(WM_KEYDOWN, VK_PAUSE, 0); // no game: nothing to pause
  GAME* game = MakeGame(m_App, "Pausing");
  ASSERT_TRUE(game);
  m_App.SetGames(game);
  game->Release();
  EXPECT_FALSE(game->IsPaused());
  m_App.OnMessage(WM_KEYDOWN, VK_PAUSE, 0);
  EXPECT_TRUE(game->IsPaused());
  m_App.OnMessage(WM_KEYDOWN, VK_PAUSE, 0);
  EXPECT_FALSE(game->IsPaused());
}

TEST_F(PLAYING_TEST, AFailedPlacementTakesNoPlacementAndGrowsNothing)
{
  TILE_MAP grid;
  ASSERT_EQ(grid.Create(8, 8, 11, 1.0f, false, 0, 0), 1);
  // Every palette entry is one cell in size and has no texture, so the sizes checked below come
  // from the items' own widths and heights.
  grid.SetSources([](int, int, int& width, int& height) {
    width = 1;
    height = 1;
    return true;
  },
                  [](int, int) -> TEXTURE* { return nullptr; });
  std::vector<APP::TILE_FIT_ITEM> items(4);
  items[0].m_Name = "Outside";
  items[0].m_Cell = -1; // no cell: reported, nothing placed
  items[1].m_Name = "First";
  items[1].m_PaletteIndex = 1;
  items[1].m_Cell = 0;
  items[1].m_Width = 2;
  items[2].m_Name = "Overlap";
  items[2].m_PaletteIndex = 2;
  items[2].m_Cell = 1; // on the cell the first one grew into
  items[2].m_Width = 3;
  items[3].m_Name = "Second";
  items[3].m_PaletteIndex = 3;
  // Cells are numbered row by row, eight to a row, so cell 9 is column 1 of row 1.
  items[3].m_Cell = 9;
  items[3].m_Width = 3;
  items[3].m_Height = 2;
  // Returns how many items were placed: two of the four, since a failed item does not stop those
  // after it.
  EXPECT_EQ(APP::PlaceFitItems(grid, items, true), 2);
  ASSERT_EQ(grid.GetPlacementCount(), 2);
  int left, top, right, bottom;
  ASSERT_TRUE(grid.GetPlacementRect(0, left, top, right, bottom));
  EXPECT_EQ(grid.GetPlacementPaletteIndex(0), 1);
  EXPECT_EQ(right - left, 2);
  // Placement 1 is the fourth item, as the failed ones use up no number. Right and bottom lie one
  // past the last cell: from column 1 and row 1, three wide and two high gives 1, 1, 4, 3.
  ASSERT_TRUE(grid.GetPlacementRect(1, left, top, right, bottom));
  EXPECT_EQ(grid.GetPlacementPaletteIndex(1), 3);
  EXPECT_EQ(std::vector<int>({left, top, right, bottom}), std::vector<int>({1, 1, 4, 3}));
  ASSERT_EQ(m_Boxes.size(), 2u);
  EXPECT_NE(m_Boxes[0].find("\"Outside\" (0)"), std::string::npos);
  EXPECT_NE(m_Boxes[1].find("\"Overlap\" (2). Overlap?"), std::string::npos);
}

namespace
{
class SCREENSHOT_TEST : public PLAYING_TEST
{
protected:
  void SetUp() override
  {
    // The base goes first, so a message box shown while the device is created is already caught.
    PLAYING_TEST::SetUp();
    // An earlier test may have left a global renderer behind; this one needs its own, with a small
    // device of known size.
    DestroyGlobalRenderer();
    if (!CreateGlobalRenderer()->CreateDevice(nullptr, 160, 120, 0x605))
      GTEST_SKIP() << "no graphics device";
  }
  void TearDown() override
  {
    // The application outlives TearDown, so its games are released by hand while the renderer
    // still stands.
    m_App.SetGames(nullptr);
    DestroyGlobalRenderer();
    PLAYING_TEST::TearDown();
  }
  TEMP_FOLDER m_Folder;
};
} // namespace

TEST_F(SCREENSHOT_TEST, F10SavesWhereTheDialogAnswersAndNothingWhenCancelled)
{
  std::vector<std::string> proposed;
  std::string answer;
  SetFileDialogHook([&](const OPENFILENAMEA& request, bool save, std::string& chosen) {
    EXPECT_TRUE(save);
    // Copied into a string at once, because the buffer belongs to the code that opened the dialog.
    proposed.push_back(request.lpstrFile);
    chosen = answer;
    return !answer.empty();
  });
  // Without a game the proposal is "Untitled.jpg".
  answer = (m_Folder.Path() / "shot").string();
  // The answer carries no extension, and the file must still be saved as shot.jpg.
  m_App.OnMessage(WM_KEYDOWN, VK_F10, 0);
  const std::filesystem::path saved = m_Folder.Path() / "shot.jpg";
  ASSERT_TRUE(std::filesystem::exists(saved));
  std::ifstream file(saved, std::ios::binary);
  unsigned char magic[3] = {};
  file.read(reinterpret_cast<char*>(magic), 3);
  // A JPEG file begins with the bytes FF D8 FF, so the picture is really encoded and not just
  // named so.
  EXPECT_EQ(magic[0], 0xFF);
  EXPECT_EQ(magic[1], 0xD8);
  EXPECT_EQ(magic[2], 0xFF);

  // With a game, its name as ".jpg"; cancelled, no file and 0.
  GAME* game = MakeGame(m_App, "Castle.playvarnel");
  ASSERT_TRUE(game);
  m_App.SetGames(game);
  game->Release();
  answer.clear();
  EXPECT_EQ(m_App.SaveScreenshot(), 0);
  m_App.OnMessage(WM_KEYDOWN, VK_F12, 0);
  // One proposal for each time the dialog was asked: F10 without a game, the direct call, then
  // F12. The game's own extension is replaced, not added to.
  EXPECT_EQ(proposed, (std::vector<std::string>{"Untitled.jpg", "Castle.jpg", "Castle.jpg"}));
  // Only shot.jpg is in the folder, so neither cancelled save left a file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_Folder.Path()), {}), 1);
}

TEST_F(SCREENSHOT_TEST, TexturesOfDifferentPitchesAreCopiedRowByRow)
{
  auto make = [](UINT width, UINT height) {
    auto texture = std::make_unique<TEXTURE>();
    // Not an ASSERT, which can only be used in a function returning void; the textures are checked
    // after both are made.
    EXPECT_TRUE(texture->Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, width, height, 0));
    return texture;
  };
  // At four bytes a pixel a row takes at least 16 bytes in one and 64 in the other. Copied as a
  // single block, the second narrow row would land inside the first wide one.
  std::unique_ptr<TEXTURE> narrow = make(4, 3), wide = make(16, 4);
  ASSERT_TRUE(narrow->GetTexture() && wide->GetTexture());
  D3DLOCKED_RECT locked{};
  ASSERT_TRUE(SUCCEEDED(narrow->GetTexture()->LockRect(0, &locked, nullptr, 0)));
  // Each pixel holds its own row and column, so a misplaced one gives itself away: row 2, column 3
  // is 0xFF000203. Rows are reached through the pitch, which may be wider than the pixels need.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 4; ++column)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch)[column] =
        0xFF000000u | uint32_t(row << 8 | column);
  narrow->GetTexture()->UnlockRect(0);

  ASSERT_TRUE(APP::CopySurfaceRect(narrow.get(), wide.get()));
  ASSERT_TRUE(SUCCEEDED(wide->GetTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)));
  // Only the 4 by 3 corner that the source covers is compared; the rest of the wide texture was
  // never written.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 4; ++column)
      EXPECT_EQ(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + row * locked.Pitch)[column],
                0xFF000000u | uint32_t(row << 8 | column))
        << row << "," << column;
  wide->GetTexture()->UnlockRect(0);
  EXPECT_FALSE(APP::CopySurfaceRect(narrow.get(), nullptr));
}

// The dataset hooks an application installs go with it, even when another
// dataset was made the application's while it lived: a later game must not
// find a hook that answers for an application that is gone.
TEST(APP_HOOKS, AGoneApplicationLeavesNoDatasetHooks)
{
  // Declared outside the block so that it outlives the application and is still valid while that
  // is destroyed.
  DATASET other;
  {
    APP app;
    ASSERT_TRUE(DATASET::GetHooks().m_InterfaceSource);
    // The application's own dataset is no longer the current one from here, so its destructor
    // cannot rely on that to decide whether the hooks are its to remove.
    SetApplicationDataset(&other);
  }
  EXPECT_FALSE(DATASET::GetHooks().m_InterfaceSource);
  EXPECT_FALSE(DATASET::GetHooks().m_StopLoadingScreen);
  // The global pointer still refers to the local dataset and must be cleared before that goes out
  // of scope.
  SetApplicationDataset(nullptr);
}
