// Opening games: plain files, files that start as a ZIP archive, packages with
// their assets, programs carrying appended data and web folders, each made
// here; failures keep the open game and say what went wrong; a quit at any
// point leaves nothing half-opened.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/disk_source.h"
#include "core/folder_source.h"
#include "core/zip_source.h"
#include "game/game.h"
#include "game/game_packaging.h"
#include "platform/window/message_box.h"
#include "tests/game/game_test_support.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"
#include "ui/player_display.h"

namespace
{
// An application whose opening can be stopped at its n-th check.
class TEST_APP : public APP
{
public:
  // Counted from 1; 0 lets the opening run to its end.
  int m_StopAt = 0;
  int m_Checks = 0;
  int m_Progress = 0;

  bool ShouldStopOpening() override
  {
    ++m_Checks;
    // The quit is requested again at each check after the n-th too. The answer still comes from
    // APP, so the test goes through the application's own way of stopping.
    if (m_StopAt && m_Checks >= m_StopAt)
      RequestQuit();
    return APP::ShouldStopOpening();
  }
  void OnDatasetProgress(DATASET* dataset) override
  {
    // Counts the progress reports, so that a test can tell a dataset that was loaded again from
    // one that was kept.
    ++m_Progress;
    APP::OnDatasetProgress(dataset);
  }
  void SetStartGameName(const std::string& name) { m_StartGameName = name; }
  void ClearQuit() { m_QuitRequested = 0; }
  FILEREADER* GetGameArchiveMember() const { return m_GameArchiveMember; }
};

// Gives each test its own folder, application and list of message box texts. The current folder,
// TMPDIR, the message box hook and g_GamePath belong to the whole process, so they are set here
// for each test.
class OPEN_GAME_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_OldFolder = std::filesystem::current_path();
    // Names without a folder, such as "Plain.playvarnel", now resolve inside the test's folder.
    std::filesystem::current_path(m_Folder.Path());
    setenv("TMPDIR", m_Folder.Path().c_str(), 1);
    // Boxes are recorded and answered with OK at once. The tests read m_Boxes to see whether a
    // failure was reported and in which words.
    SetMessageBoxHook([this](const char* text, const char*, uint32_t) {
      m_Boxes.emplace_back(text ? text : "");
      return IDOK;
    });
    m_App = std::make_unique<TEST_APP>();
    ASSERT_TRUE(m_App->InitialiseOptions());
    // The path is a global that outlives the application, so the last test's game would still
    // stand in it.
    g_GamePath[0] = 0;
  }
  void TearDown() override
  {
    // The application goes first, while the hook and the folder it may use are still there. The
    // hook captures this fixture and has to be gone before the fixture is.
    m_App.reset();
    SetMessageBoxHook(nullptr);
    unsetenv("TMPDIR");
    // Leaves the temporary folder before the m_Folder member is destroyed, which happens only
    // after TearDown.
    std::filesystem::current_path(m_OldFolder);
  }

  // A game text named `name` (no world, so it is never started).
  static std::string GameText(const char* name, bool startImmediately = false)
  {
    OWNED<GAME> game = MakeGame();
    game->GetNameProperty()->SetValue(TYPED_VALUE(name));
    game->GetProperties().Find("Start immediately in player")->SetValue(TYPED_VALUE(startImmediately));
    return SaveGameText(*game);
  }

  // A package made by the game's archive writer: the entries, as bytes.
  std::string Package(const std::map<std::string, std::string>& entries)
  {
    {
      // The inner block closes and destroys the writer before the file is read back, so the bytes
      // are complete. The map hands over its entries in the order of their names, not as the
      // caller listed them.
      FILEWRITER_DISK writer(m_Folder.Path().c_str());
      EXPECT_TRUE(writer.OpenFile("staging.zip", FILE_MODE_BINARY, 0));
      for (const auto& [name, data] : entries)
        EXPECT_TRUE(WriteArchiveEntry(&writer, name.c_str(), data.data(), data.size(), false));
      writer.Close();
    }
    std::string bytes = m_Folder.ReadFile("staging.zip");
    std::filesystem::remove(m_Folder.Path() / "staging.zip");
    return bytes;
  }

  // A program with a package appended after it, found by its trailer.
  static std::string Appended(const std::string& package)
  {
    // The literal is split because a hex escape takes every hex digit after it: written together,
    // the E of "ELF" would become part of the escape.
    std::string program = "\x7f" "ELF program bytes";
    const uint32_t offset = uint32_t(program.size());
    program += package;
    // The trailer is the package's offset, lowest byte first, then the four letters. The program
    // is 18 bytes long, so the offset bytes are 12 00 00 00 in hex.
    for (int shift : {0, 8, 16, 24})
      program += char((offset >> shift) & 0xFF);
    return program + "XTND";
  }

  std::string Write(const std::string& name, const std::string& bytes)
  {
    return m_Folder.WriteFile(name, bytes).string();
  }

  // Empty both when no game is open and when the open one has no name.
  std::string CurrentName() const
  {
    GAME* game = m_App->GetCurrentGame();
    return game && game->GetName() ? game->GetName() : "";
  }

  TEMP_FOLDER m_Folder;
  std::filesystem::path m_OldFolder;
  std::vector<std::string> m_Boxes;
  std::unique_ptr<TEST_APP> m_App;
};
} // namespace

TEST(OPEN_GAME, OnlyNamesThatBeginAsAddressesAreWebGames)
{
  const std::pair<const char*, bool> cases[] = {
    {"http://example.org/game.zip", true},   {"HTTP://EXAMPLE.ORG/g", true},   {"www.example.org/g", true},
    {"WwW.example.org", true},                {"/games/http:/g.playvarnel", false},
    {"games/www.site/g.playvarnel", false},   {"my.www.game.playvarnel", false}, {"file:///games/g", false},
    {"https//x", false},                      {"", false},                       {nullptr, false},
  };
  for (const auto& [name, web] : cases)
    EXPECT_EQ(APP::IsWebAddress(name), web) << (name ? name : "null");
}

TEST_F(OPEN_GAME_TEST, PlainAndZipSignatureAndAppendedGamesOpen)
{
  const std::string plain = Write("Plain.playvarnel", GameText("Plain"));
  // Names that only contain an address's beginning are plain files.
  const std::string dotted = Write("www.example/http.playvarnel", GameText("Dotted"));
  const std::string zipped = Write("Zipped.playvarnel", Package({{"Test.varnel", GameText("Zipped")}}));
  // A program without an ".exe" name still carries its game.
  const std::string program = Write("Packaged", Appended(Package({{"Test.varnel", GameText("Appended")}})));
  const struct
  {
    std::string m_Name;
    const char* m_Game;
    // Whether the dataset has a name after the open, which only the packaged cases give it.
    bool m_Packaged;
  } cases[] = {
    {plain, "Plain", false},
    {"file://" + plain, "Plain", false},
    {dotted, "Dotted", false},
    {zipped, "Zipped", true},
    {program, "Appended", true},
  };
  for (const auto& item : cases)
  {
    SCOPED_TRACE(item.m_Name);
    ASSERT_EQ(m_App->OpenGame(item.m_Name.c_str(), nullptr), 1);
    EXPECT_EQ(CurrentName(), item.m_Game);
    EXPECT_EQ(m_App->GetCurrentGame(), m_App->GetLoadedGame());
    // "Start immediately in player" is off: the game waits on the ready page.
    EXPECT_EQ(m_App->GetInterface().GetPlayerDisplay()->GetPage(), PLAYER_DISPLAY::PAGE_READY);
    EXPECT_EQ(std::string(g_GamePath), item.m_Name);
    EXPECT_EQ(m_App->GetDataset().GetName() != nullptr, item.m_Packaged);
  }
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(m_Boxes.empty()) << m_Boxes.front();
}

TEST_F(OPEN_GAME_TEST, LoadGameHandsOverWhatOpeningTakesAndOpeningRefusesTheRest)
{
  // Each name both ways: the user opening it, and a rule's "Load Game".
  const std::string plain = Write("Plain.playvarnel", GameText("Plain"));
  const std::string text = Write("Alone.varnel", GameText("Alone"));
  const std::string program = Write("Packaged", Appended(Package({{"Test.varnel", GameText("Appended")}})));
  const std::string zipped = Write("Zipped.game", Package({{"Test.varnel", GameText("Zipped")}}));
  const std::string notes = Write("notes.txt", GameText("Notes"));
  // Ends in the trailer's letters, but the four bytes before them are the text "ata ", which read
  // as an offset points far beyond this 9-byte file.
  const std::string trailerOnly = Write("Trailer.bin", "data XTND");
  const struct
  {
    std::string m_Name;
    const char* m_Game; // null: refused
  } cases[] = {
    {plain, "Plain"},
    {"file://" + plain, "Plain"},
    {text, "Alone"},
    {program, "Appended"},
    {zipped, "Zipped"},
    {notes, nullptr},
    {trailerOnly, nullptr},
    {m_Folder.Path().string() + "/Missing.playvarnel", nullptr},
    {m_Folder.Path().string() + "/*.playvarnel", nullptr},
    {m_Folder.Path().string(), nullptr},
  };
  OWNED<GAME> asking = MakeGame();
  for (const auto& item : cases)
  {
    SCOPED_TRACE(item.m_Name);
    PROPERTY argument("Game Name", TYPED_VALUE(item.m_Name));
    // Without this reset a refused name would leave the previous case's game as the next one, and
    // the comparison with "" would fail.
    m_App->SetNextGame(nullptr);
    EXPECT_EQ(asking->GetMethods().Invoke("Load Game", &argument), item.m_Game != nullptr);
    EXPECT_EQ(m_App->GetNextGame(), item.m_Game ? item.m_Name : "");
    // Drops what the method call may have shown, so that the check below sees only the boxes of
    // OpenGame: none when it opens, at least one when it refuses.
    m_Boxes.clear();
    EXPECT_EQ(m_App->OpenGame(item.m_Name.c_str(), nullptr), item.m_Game ? 1 : 0);
    if (item.m_Game)
    {
      EXPECT_EQ(CurrentName(), item.m_Game);
    }
    EXPECT_EQ(m_Boxes.empty(), item.m_Game != nullptr);
  }
}

TEST_F(OPEN_GAME_TEST, APackageBringsItsAssetsAndIsLoadedOnce)
{
  const std::string package = Write(
    "Castle.playvarnel",
    Package({{"Test.varnel", GameText("Castle")}, {"barrel.prop", "Name=Barrel\r\nObject=barrel.obj\r\n"}}));
  ASSERT_EQ(m_App->OpenGame(package.c_str(), nullptr), 1);
  DATASET& dataset = m_App->GetDataset();
  EXPECT_EQ(dataset.GetEntryCount(PALETTE_PROP), 1);
  for (const std::string& box : m_Boxes)
    ADD_FAILURE() << box;
  // The source pointer and the progress count are the evidence for the second open: if the assets
  // were loaded again, the count would rise.
  FILEREADER* source = dataset.GetSource(0);
  const int progress = m_App->m_Progress;
  EXPECT_GT(progress, 0);
  GAME* first = m_App->GetCurrentGame();

  // The second open reads the game again from the same assets.
  ASSERT_EQ(m_App->OpenGame(package.c_str(), nullptr), 1);
  EXPECT_EQ(dataset.GetSource(0), source);
  EXPECT_EQ(m_App->m_Progress, progress);
  EXPECT_NE(m_App->GetCurrentGame(), first);
  EXPECT_EQ(CurrentName(), "Castle");
  EXPECT_TRUE(m_Boxes.empty());
}

TEST_F(OPEN_GAME_TEST, AnotherPackageReplacesOnlyTheGamesMemberOfTheInterfaceSources)
{
  // The interface's own archive: no images of the games are in it.
  const std::string interface = Write("interface.dat", Package({{"button.png", "PNG"}}));
  FILEREADER_COMPOSITE& sources = m_App->GetInterface().GetFileSources();
  m_App->GetInterface().OpenInterfaceArchive(interface.c_str());
  // The count before any game is opened. Each package may add one member to it, and the next
  // package has to take that member's place instead of adding a second.
  const int members = sources.GetMemberCount();
  ASSERT_GE(members, 1);

  const std::string first =
    Write("First.playvarnel", Package({{"Test.varnel", GameText("First")}, {"a.prop", "Name=A\r\nObject=a.obj\r\n"}}));
  const std::string second = Write(
    "Second.playvarnel", Package({{"Test.varnel", GameText("Second")}, {"b.prop", "Name=B\r\nObject=b.obj\r\n"}}));
  ASSERT_EQ(m_App->OpenGame(first.c_str(), nullptr), 1);
  EXPECT_EQ(sources.GetMemberCount(), members + 1);
  EXPECT_TRUE(sources.FileExists("a.prop"));
  ASSERT_EQ(m_App->OpenGame(second.c_str(), nullptr), 1);
  EXPECT_EQ(CurrentName(), "Second");
  EXPECT_EQ(sources.GetMemberCount(), members + 1);
  EXPECT_TRUE(sources.FileExists("button.png"));
  EXPECT_TRUE(sources.FileExists("b.prop"));
  // The first package's file can no longer be found, while the interface's own button.png still
  // is.
  EXPECT_FALSE(sources.FileExists("a.prop"));
  EXPECT_TRUE(m_Boxes.empty());
}

TEST_F(OPEN_GAME_TEST, WebFoldersOpenAndFailuresKeepTheOpenGame)
{
  HTTP_TEST_SERVER server;
  const std::string package = Package({{"Test.varnel", GameText("Web")}});
  server.SetFile("/games/Web.playvarnel", package);
  // The answer has status 200 but carries half the package's size as its third value; the open has
  // to fail although the status is good.
  server.SetResponse("/games/Cut.playvarnel", {200, package, int64_t(package.size() / 2)});
  const std::string plain = Write("Plain.playvarnel", GameText("Plain"));
  ASSERT_EQ(m_App->OpenGame(plain.c_str(), nullptr), 1);
  // The page the open game shows, which a failed open goes back to.
  PLAYER_DISPLAY* display = m_App->GetInterface().GetPlayerDisplay();
  const int shown = display->GetPage();
  // If the loading page were already showing, going back to it after a failure would prove
  // nothing.
  ASSERT_NE(shown, PLAYER_DISPLAY::PAGE_LOADING);

  const std::string missingFile = (m_Folder.Path() / "Missing.playvarnel").string();
  const std::string garbage = Write("Garbage.playvarnel", "<OBJECT: LEVEL >not a game</OBJECT>");
  // A sound archive with no game text in it, unlike the garbage file, which has the right name but
  // unreadable content.
  const std::string noGame = Write("NoGame.playvarnel", Package({{"other.txt", "x"}}));
  const std::string failures[] = {missingFile, garbage, noGame, server.GetUrl("/games/Missing.playvarnel"),
                                  server.GetUrl("/games/Cut.playvarnel")};
  // All five failures run against the same open game. Each has to show exactly one box that
  // contains the failed name, and leave the game, its path and the page as they were.
  for (const std::string& name : failures)
  {
    SCOPED_TRACE(name);
    m_Boxes.clear();
    EXPECT_EQ(m_App->OpenGame(name.c_str(), nullptr), 0);
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_NE(m_Boxes[0].find(name), std::string::npos) << m_Boxes[0];
    EXPECT_EQ(CurrentName(), "Plain");
    EXPECT_EQ(std::string(g_GamePath), plain);
    EXPECT_EQ(display->GetPage(), shown);
  }

  m_Boxes.clear();
  const std::string web = server.GetUrl("/games/Web.playvarnel");
  ASSERT_EQ(m_App->OpenGame(web.c_str(), nullptr), 1);
  EXPECT_EQ(CurrentName(), "Web");
  // Opened twice, the web package is fetched once.
  ASSERT_EQ(m_App->OpenGame(web.c_str(), nullptr), 1);
  // The second open makes no request, so it is served from the package already at hand.
  EXPECT_EQ(server.CountRequests("/games/Web.playvarnel"), 1);
  EXPECT_TRUE(m_Boxes.empty());
}

TEST_F(OPEN_GAME_TEST, TheMakersAutomaticSaveNeverBecomesTheGamePath)
{
  const std::string plain = Write("Plain.playvarnel", GameText("Plain"));
  Write(APP::AUTOSAVE_GAME_NAME, GameText("Saved"));
  ASSERT_EQ(m_App->OpenGame(plain.c_str(), nullptr), 1);
  ASSERT_EQ(m_App->OpenGame(APP::AUTOSAVE_GAME_NAME, nullptr), 1);
  EXPECT_EQ(CurrentName(), "Saved");
  // The saved game is now the current one, but the path still names the game opened before it.
  EXPECT_EQ(std::string(g_GamePath), plain);
}

TEST_F(OPEN_GAME_TEST, AQuitAtAnyCheckAnswersFailureAndKeepsTheOpenGame)
{
  const std::string plain = Write("Plain.playvarnel", GameText("Plain"));
  const std::string next = Write("Next.playvarnel", GameText("Next"));
  const std::string package = Write("Packed.playvarnel", Package({{"Test.varnel", GameText("Packed")}}));
  for (const std::string& name : {next, package})
  {
    // Has no upper limit: it ends with the first open that makes fewer checks than stopAt. An open
    // with five checks is stopped in rounds 1 to 5 and goes through in round 6.
    for (int stopAt = 1;; ++stopAt)
    {
      SCOPED_TRACE(name + " check " + std::to_string(stopAt));
      // A fresh application for each round, since the quit requested in the last one would stop
      // this one's first open.
      m_App = std::make_unique<TEST_APP>();
      ASSERT_TRUE(m_App->InitialiseOptions());
      ASSERT_EQ(m_App->OpenGame(plain.c_str(), nullptr), 1);
      // Opening the plain game went through checks as well; only those of the second open are to
      // be counted.
      m_App->m_Checks = 0;
      m_App->m_StopAt = stopAt;
      const int result = m_App->OpenGame(name.c_str(), nullptr);
      if (m_App->m_Checks < stopAt)
      {
        // Every check has been passed: the open went through.
        EXPECT_EQ(result, 1);
        // Getting here with 4 or more means an earlier round reached at least three checks, so the
        // loop did test stopping at several points.
        EXPECT_GE(stopAt, 4);
        break;
      }
      EXPECT_EQ(result, 0);
      // A quit is no error, so nothing is reported to the player.
      EXPECT_TRUE(m_Boxes.empty());
      // A plain game file brings no assets that could displace the open game, so that game
      // survives a stop at any check.
      if (name == next)
        EXPECT_EQ(CurrentName(), "Plain");
      else
      {
        // Once the package's assets replace the open game's, none is left;
        // nothing of the package stays either.
        EXPECT_TRUE(CurrentName() == "Plain" || !m_App->GetCurrentGame());
        EXPECT_EQ(m_App->GetDataset().GetName(), nullptr);
        EXPECT_EQ(m_App->GetGameArchiveMember(), nullptr);
      }
    }
  }
}

TEST_F(OPEN_GAME_TEST, TheCommandLineGameMustFitTheGamePath)
{
  const std::string folder = m_Folder.Path().string() + "/";
  // GAME_PATH_SIZE counts the closing null. With a size of 260, a folder of 10 characters and the
  // 11 of ".playvarnel", 259 - 10 - 11 leaves 238 letters, and one more is too long.
  const size_t room = size_t(GAME_PATH_SIZE - 1) - folder.size() - std::string(".playvarnel").size();
  const std::string fits = Write(std::string(room, 'a') + ".playvarnel", GameText("Long"));
  const std::string tooLong = Write(std::string(room + 1, 'a') + ".playvarnel", GameText("Longer"));
  ASSERT_EQ(fits.size(), size_t(GAME_PATH_SIZE - 1));

  m_App->SetStartGameName(tooLong);
  EXPECT_EQ(m_App->OpenStartGame(), 0);
  ASSERT_EQ(m_Boxes.size(), 1u);
  // Both files exist and hold valid games, so the length alone decides.
  EXPECT_NE(m_Boxes[0].find("longer than 259 characters"), std::string::npos) << m_Boxes[0];
  EXPECT_EQ(m_App->GetCurrentGame(), nullptr);

  m_App->SetStartGameName(fits);
  EXPECT_EQ(m_App->OpenStartGame(), 1);
  EXPECT_EQ(CurrentName(), "Long");
  EXPECT_EQ(std::string(g_GamePath), fits);
}

TEST_F(OPEN_GAME_TEST, InstantiatingAGameKeepsTheLoadedOne)
{
  const std::string plain = Write("Plain.playvarnel", GameText("Plain"));
  ASSERT_EQ(m_App->OpenGame(plain.c_str(), nullptr), 1);
  GAME* loaded = m_App->GetLoadedGame();
  EXPECT_EQ(m_App->InstantiateGame("<OBJECT: LEVEL >x</OBJECT>"), 0);
  ASSERT_EQ(m_Boxes.size(), 1u);
  EXPECT_EQ(m_Boxes[0], "Failed to instantiate game");
  // The failed text was not put in place of the current game.
  EXPECT_EQ(m_App->GetCurrentGame(), loaded);
  // A game without a world cannot be started, but it is current.
  m_Boxes.clear();
  m_App->InstantiateGame(GameText("Other").c_str());
  EXPECT_EQ(CurrentName(), "Other");
  // From here the current and the loaded game differ: instantiating changes only the current one.
  EXPECT_EQ(m_App->GetLoadedGame(), loaded);
}

TEST_F(OPEN_GAME_TEST, TheLoadingScreenWaitsUntilTheDatasetHasLoaded)
{
  m_App->StartLoadingThread();
  EXPECT_TRUE(m_App->IsLoadingThreadRunning());
  const std::string package = Write("Packed.playvarnel", Package({{"Test.varnel", GameText("Packed")}}));
  ASSERT_EQ(m_App->OpenGame(package.c_str(), nullptr), 1);
  // Nobody has asked the thread to stop yet: opening the package ended it. The call below then
  // runs with no thread left.
  EXPECT_FALSE(m_App->IsLoadingThreadRunning());
  m_App->StopLoadingThread();
  // Without a loading picture the progress draws nothing.
  m_App->DrawLoadingPicture();
}

TEST_F(OPEN_GAME_TEST, StockObjectFilesAreAddedOnce)
{
  FILE_LIST names;
  POINTER_ARRAY<FILEREADER> sources;
  // The name differs from the stock box's only in its capitals, so the box counts as present and
  // just the sphere and the cylinder are added: 1 + 2 = 3.
  names.Append(strdup("METREBOX.obj"));
  sources.Append(nullptr);
  m_App->CollectStockObjectFiles(names, sources);
  ASSERT_EQ(names.GetCount(), 3);
  EXPECT_STREQ(names.GetAt(1), "metresphere.obj");
  EXPECT_STREQ(names.GetAt(2), "metrecylinder.obj");
  // The sources grow in step with the names, one for each.
  EXPECT_EQ(sources.GetCount(), 3);
  names.FreeAll();
}

TEST_F(OPEN_GAME_TEST, AGivenSourceIsReadAsItsKindSays)
{
  Write("Plain.playvarnel", GameText("Plain"));
  const std::string package = Write("Packed.playvarnel", Package({{"Test.varnel", GameText("Packed")}}));
  FILEREADER_FOLDER folder(m_Folder.Path().c_str());
  // The name is looked up through the folder reader and read as a plain game, so the dataset gets
  // no name.
  ASSERT_EQ(m_App->OpenGame("Plain.playvarnel", &folder), 1);
  EXPECT_EQ(CurrentName(), "Plain");
  EXPECT_EQ(m_App->GetDataset().GetName(), nullptr);
  // An archive's reader makes a package of the named file.
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(package.c_str()));
  // The reader is already open on the archive, and the name given with it becomes the dataset's
  // name.
  ASSERT_EQ(m_App->OpenGame(package.c_str(), &zip), 1);
  EXPECT_EQ(CurrentName(), "Packed");
  EXPECT_STREQ(m_App->GetDataset().GetName(), package.c_str());
  EXPECT_TRUE(m_Boxes.empty());
}
