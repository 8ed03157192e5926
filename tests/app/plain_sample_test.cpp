// The sample's plain game file, as make-sample writes it beside its dataset's
// folders, opened by the real player: it finds its dataset there and loads
// whole, as the packaged sample does, and its world is drawn. The same file
// alone, with no dataset near it, tells the user in one box what is missing
// and lists each missing object in the log.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/player_app.h"
#include "core/diagnostics.h"
#include "game/game.h"
#include "game/game_object_factory.h"
#include "tests/app/player_run.h"
#include "tests/app/player_window.h"
#include "tests/app/sample_interface.h"
#include "tests/app/sample_package_test.h"
#include "tests/app/sample_player_fixture.h"
#include "tools/sample_pickups.h"

namespace
{
std::filesystem::path PlainSample()
{
  return GetSampleInterface().m_Archive.parent_path() / "data" / "Sample.playvarnel";
}

size_t CountGameObjects(GAME& game)
{
  size_t count = 0;
  for (int kind = 0; kind < GAME_KIND_COUNT; ++kind)
    if (POINTER_ARRAY<GAME_OBJECT>* list = game.GetKindList(kind))
      count += size_t(list->GetCount());
  return count;
}

size_t CountContaining(const std::vector<std::string>& texts, const std::string& part)
{
  size_t count = 0;
  for (const std::string& text : texts)
    count += text.find(part) != std::string::npos ? 1 : 0;
  return count;
}

class PLAIN_SAMPLE : public SAMPLE_PLAYER_FIXTURE
{
protected:
  void SetUp() override
  {
    SAMPLE_PLAYER_FIXTURE::SetUp();
    SetLogMessageHook([this](const char* text) { m_Log.emplace_back(text ? text : ""); });
  }
  void TearDown() override
  {
    SetLogMessageHook(nullptr);
    SAMPLE_PLAYER_FIXTURE::TearDown();
  }

  std::vector<std::string> m_Log;
};
} // namespace

TEST_F(PLAIN_SAMPLE, ThePlainGameFindsTheDatasetBesideItAndLoadsWhole)
{
  ASSERT_TRUE(std::filesystem::exists(PlainSample())) << GetSampleInterface().m_Problem;
  std::string problem;
  const std::filesystem::path package = PrepareSamplePackage(m_Folders.Path() / "start", problem);
  ASSERT_FALSE(package.empty()) << problem;
  if (!StartPlayerApp(m_App))
    GTEST_SKIP() << "the player did not start: " << (m_Boxes.empty() ? "" : m_Boxes.back());

  // The packaged sample first: the plain one then replaces its dataset, and
  // the packaged one replaces the plain one's again.
  ASSERT_EQ(m_App->OpenGame(package.c_str(), nullptr), 1) << (m_Boxes.empty() ? "" : m_Boxes.front());
  ASSERT_NE(m_App->GetCurrentGame(), nullptr);
  const size_t packaged = CountGameObjects(*m_App->GetCurrentGame());
  for (int round = 0; round < 2; ++round)
  {
    SCOPED_TRACE(round);
    ASSERT_EQ(m_App->OpenGame(PlainSample().c_str(), nullptr), 1) << (m_Boxes.empty() ? "" : m_Boxes.front());
    GAME* game = m_App->GetCurrentGame();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(CountGameObjects(*game), packaged);
    EXPECT_NE(game->FindWorldObject(SAMPLE_CAMERA_NAME), nullptr);
    EXPECT_TRUE(m_App->GetGameWorld().HasWorld()) << "the game's world is read from the dataset's tiles";
    ASSERT_EQ(m_App->OpenGame(package.c_str(), nullptr), 1);
    EXPECT_EQ(CountGameObjects(*m_App->GetCurrentGame()), packaged);
  }
  EXPECT_TRUE(m_Boxes.empty()) << m_Boxes.front();
}

TEST_F(PLAIN_SAMPLE, AGameMissingManyObjectsShowsOneBoxAndLogsEachObject)
{
  ASSERT_TRUE(std::filesystem::exists(PlainSample())) << GetSampleInterface().m_Problem;
  const std::filesystem::path alone = m_Folders.Path() / "alone" / "Sample.playvarnel";
  std::filesystem::create_directories(alone.parent_path());
  std::filesystem::copy_file(PlainSample(), alone);
  if (!StartPlayerApp(m_App))
    GTEST_SKIP() << "the player did not start: " << (m_Boxes.empty() ? "" : m_Boxes.back());

  m_App->OpenGame(alone.c_str(), nullptr);
  // One box for all the missing objects (the world they would have built is
  // another matter, told on its own).
  std::string all;
  for (const std::string& text : m_Boxes)
    all += text + "\n---\n";
  ASSERT_EQ(CountContaining(m_Boxes, "not in the dataset"), 1u) << all;
  const std::string& box = *std::find_if(m_Boxes.begin(), m_Boxes.end(), [](const std::string& text) {
    return text.find("not in the dataset") != std::string::npos;
  });
  // The box says how many, names a few and points to the log, where every
  // one of them stands on its own line.
  const size_t logged = CountContaining(m_Log, "is not in the dataset");
  EXPECT_GE(logged, 20u);
  EXPECT_NE(box.find(std::to_string(logged) + " objects"), std::string::npos) << box;
  // Each file named once, however many objects come from it.
  EXPECT_NE(box.find("\"sample_room.tile\""), std::string::npos) << box;
  EXPECT_EQ(box.find("\"sample_room.tile\"", box.find("\"sample_room.tile\"") + 1), std::string::npos) << box;
  EXPECT_NE(box.find("log"), std::string::npos) << box;
  for (const char* file : {"crate.prop", "camera.pickup", "sample_guide.character", "sample_room.tile"})
    EXPECT_GE(CountContaining(m_Log, std::string("\"") + file + "\""), 1u) << file;
}

using PLAIN_SAMPLE_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(PLAIN_SAMPLE_BINARY, ThePlainGameShowsTheSameWorldAsThePackagedOne)
{
  ASSERT_TRUE(std::filesystem::exists(PlainSample()));
  IMAGE frames[2];
  const std::filesystem::path games[2] = {Game(), PlainSample()};
  for (int i = 0; i < 2; ++i)
  {
    SCOPED_TRACE(games[i].string());
    const std::filesystem::path framePath = Folder() / ("frame" + std::to_string(i) + ".jpg");
    const RUN_RESULT run =
      RunSampleHeadless(Folder(), games[i], 5, {"VARNEL_SAVE_LAST_FRAME=" + framePath.string()});
    ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
    for (const char* said : {"not in the dataset", "Missing file or folder", "Couldn't open"})
      EXPECT_EQ(run.m_Errors.find(said), std::string::npos) << said << "\n" << run.m_Errors;
    ASSERT_TRUE(ReadSavedFrame(framePath, frames[i])) << run.m_Errors;
  }
  // The view's middle: lit rooms in both, alike.
  const double packaged = MeanFrameLevel(frames[0], 0.25, 0.25, 0.75, 0.75);
  const double plain = MeanFrameLevel(frames[1], 0.25, 0.25, 0.75, 0.75);
  EXPECT_GT(packaged, 30.0);
  EXPECT_NEAR(plain, packaged, packaged * 0.1);
}
