// The real player executable, headless, on the packaged sample: the guide
// walks from his spot behind the player's start towards room two and passes
// in front of the view. There his whole figure is drawn (his body, not only
// his hair: the same frame of the sample without him shows the room where
// his body stands).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/hud_reading.h"
#include "tests/app/player_run.h"
#include "tests/app/sample_guide.h"
#include "tests/app/sample_package_test.h"
#include "tools/sample_media.h"

namespace
{
// A frame in which the guide, on his way, stands in front of the view.
constexpr int GUIDE_IN_VIEW_FRAME = 299;
} // namespace

using SAMPLE_GUIDE_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_GUIDE_BINARY, HisWholeFigureIsDrawnOnHisWay)
{
  PACKAGE_GAME package;
  ASSERT_TRUE(ReadPackageGame(Game(), package));
  const std::string alone = WithoutObjects(package.m_Text, {"CHARACTER"});
  ASSERT_LT(alone.size(), package.m_Text.size());
  ASSERT_TRUE(WritePackageGame(Folder(), "Alone.playvarnel", package, alone));

  const auto play = [this](const std::filesystem::path& game, int frames, const char* frameName,
                           std::vector<std::string> more, IMAGE& frame) {
    more.push_back("VARNEL_SAVE_LAST_FRAME=" + (Folder() / frameName).string());
    const RUN_RESULT run = RunSampleHeadless(Folder(), game, frames, more);
    ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
    ASSERT_TRUE(ReadSavedFrame(Folder() / frameName, frame));
  };
  IMAGE shown, empty;
  play(Game(), GUIDE_IN_VIEW_FRAME, "guide.jpg", {}, shown);
  play(Folder() / "Alone.playvarnel", GUIDE_IN_VIEW_FRAME, "alone.jpg", {}, empty);
  if (HasFatalFailure())
    return;

  // Head to feet: a body stands well over a fifth of the frame high from
  // there, where hair alone is a small tuft.
  const GUIDE_BODY body = FindGuideBody(shown, empty);
  ASSERT_GT(body.m_HairCount, 30) << "the guide is not in view";
  ASSERT_GT(body.m_Count, 300) << "no body is drawn where the guide stands";
  EXPECT_GT(body.m_Bottom - body.m_Top, int(shown.info.height) / 5) << body.m_Top << " to " << body.m_Bottom;
}

// Runs of the same input play the same game: the guide's walk, which reads
// the time as he goes, brings him to the same place at the same frame.
TEST_F(SAMPLE_GUIDE_BINARY, RunsOfTheSameInputWalkHimTheSameWay)
{
  constexpr int FRAME = 200; // on his way, past the first turns of his path
  double at[2][3] = {};
  for (int run = 0; run < 2; ++run)
  {
    const std::filesystem::path shot = Folder() / ("same" + std::to_string(run) + ".jpg");
    const RUN_RESULT played =
      RunSampleHeadless(Folder(), Game(), FRAME, {"VARNEL_INPUT=" + std::to_string(FRAME) + " shot " + shot.string()});
    ASSERT_EQ(played.m_ExitCode, 0) << played.m_Errors;
    ASSERT_TRUE(ReadShotCharacter(played, shot, "Guide", at[run])) << played.m_Errors;
  }
  for (int axis = 0; axis < 3; ++axis)
    EXPECT_NEAR(at[0][axis], at[1][axis], 1e-3) << "axis " << axis;
}

// A click on the guide where he stands picks him and opens his
// conversation: the speech panel shows, and the player's first line,
// clicked in it, is answered by the guide with the way and the map.
TEST_F(SAMPLE_GUIDE_BINARY, ClickingHimOpensHisConversation)
{
  PACKAGE_GAME package;
  ASSERT_TRUE(ReadPackageGame(Game(), package));
  ASSERT_TRUE(WritePackageGame(Folder(), "Alone.playvarnel", package, WithoutObjects(package.m_Text, {"CHARACTER"})));

  // Where he shows at the frame, from that frame of the game with him and
  // without him: runs of the same input walk him the same way, so he
  // stands there again in the run that clicks.
  const std::string seen = std::to_string(GUIDE_IN_VIEW_FRAME);
  IMAGE frames[2];
  const std::filesystem::path games[2] = {Game(), Folder() / "Alone.playvarnel"};
  for (int i = 0; i < 2; ++i)
  {
    const std::filesystem::path shot = Folder() / ("find" + std::to_string(i) + ".jpg");
    const RUN_RESULT run =
      RunSampleHeadless(Folder(), games[i], GUIDE_IN_VIEW_FRAME, {"VARNEL_INPUT=" + seen + " shot " + shot.string()});
    ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
    ASSERT_TRUE(ReadSavedFrame(shot, frames[i])) << run.m_Errors;
  }
  const GUIDE_BODY body = FindGuideBody(frames[0], frames[1]);
  ASSERT_GT(body.m_Count, 300) << "the guide is not in view";

  // The player's line takes a few seconds to say before the guide answers.
  const int talking = GUIDE_IN_VIEW_FRAME + 10, answered = GUIDE_IN_VIEW_FRAME + 210;
  const std::filesystem::path before = Folder() / "before.jpg", panel = Folder() / "panel.jpg",
                              answer = Folder() / "answer.jpg";
  const std::string script = seen + " shot " + before.string() + ";" + seen + " click " +
                             std::to_string(body.m_ClickX) + "," + std::to_string(body.m_ClickY) + ";" +
                             std::to_string(talking) + " shot " + panel.string() + ";" +
                             std::to_string(talking + 1) + " click " + std::to_string(FIRST_CHOICE_X) + "," +
                             std::to_string(FIRST_CHOICE_Y) + ";" + std::to_string(answered) + " shot " +
                             answer.string();
  const RUN_RESULT run = RunSampleHeadless(Folder(), Game(), answered, {"VARNEL_INPUT=" + script});
  ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
  IMAGE shots[3];
  for (int i = 0; const std::filesystem::path& path : {before, panel, answer})
    ASSERT_TRUE(ReadSavedFrame(path, shots[i++])) << path << "\n" << run.m_Errors;

  // The speech panel shows over the view, where it did not before.
  EXPECT_FALSE(ShowsConversation(shots[0]));
  EXPECT_TRUE(ShowsConversation(shots[1]))
    << "no conversation opened on the click at (" << body.m_ClickX << ", " << body.m_ClickY << ")\n"
    << run.m_Errors;
  // The line chosen is answered, and the map pops up over the view: its
  // rooms' colours, a little lightened by the view behind, fill a good part
  // of the frame where none showed before.
  const std::string told = std::string("Guide says \"") + SAMPLE_WAY_ANSWER_LINE.m_Text + "\"";
  EXPECT_NE(run.m_Errors.find(told), std::string::npos) << run.m_Errors;
  for (uint32_t room : {SAMPLE_MAP_ROOM_ONE_COLOUR, SAMPLE_MAP_ROOM_TWO_COLOUR})
  {
    EXPECT_LT(ColourShare(shots[0], room, 0.0, 0.0, 1.0, 1.0), 0.02) << std::hex << room;
    EXPECT_GT(ColourShare(shots[2], room, 0.0, 0.0, 1.0, 1.0), 0.05) << std::hex << room;
  }
}
