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

#include "tests/app/guide_talk.h"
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
// the time as he goes, brings him to the same place at the same frame. A
// screenshot taken on the way changes nothing of it: the frame drawn again
// for the picture plays none of the game on (the effects it draws once more
// take random numbers that the guide's walk takes after them).
TEST_F(SAMPLE_GUIDE_BINARY, RunsOfTheSameInputWalkHimTheSameWayWhateverShotsAreTaken)
{
  constexpr int FRAME = 400;   // on his way, past the first turns of his path
  constexpr int EARLIER = 100; // the second run's extra shot
  double at[2][3] = {};
  for (int run = 0; run < 2; ++run)
  {
    const std::filesystem::path shot = Folder() / ("same" + std::to_string(run) + ".jpg");
    std::string script = std::to_string(FRAME) + " shot " + shot.string();
    if (run == 1)
      script = std::to_string(EARLIER) + " shot " + (Folder() / "earlier.jpg").string() + ";" + script;
    const RUN_RESULT played = RunSampleHeadless(Folder(), Game(), FRAME, {"VARNEL_INPUT=" + script});
    ASSERT_EQ(played.m_ExitCode, 0) << played.m_Errors;
    ASSERT_TRUE(ReadShotCharacter(played, shot, "Guide", at[run])) << played.m_Errors;
  }
  for (int axis = 0; axis < 3; ++axis)
    EXPECT_NEAR(at[0][axis], at[1][axis], 1e-3) << "axis " << axis;
}

// A click on the guide where he stands picks him and opens his
// conversation, whatever the length of the frames: the speech panel shows,
// and the player's first line, clicked in it, is answered by the guide with
// the way and the map. A click on room one of the map then plays the film
// of room one over it.
TEST_F(SAMPLE_GUIDE_BINARY, ClickingHimOpensHisConversation)
{
  PACKAGE_GAME package;
  ASSERT_TRUE(ReadPackageGame(Game(), package));
  ASSERT_TRUE(WritePackageGame(Folder(), "Alone.playvarnel", package, WithoutObjects(package.m_Text, {"CHARACTER"})));

  struct CASE
  {
    int m_StepMs;
    int m_Seen; // a frame in which he stands in view, on his way
  };
  // Six seconds in, at the sample runs' step and at a tenth of a second.
  const CASE cases[] = {{SAMPLE_FRAME_STEP_MS, GUIDE_IN_VIEW_FRAME}, {100, 60}};
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.m_StepMs) + " ms frames");
    const std::string tag = std::to_string(c.m_StepMs);
    const std::string step = "VARNEL_FRAME_STEP=" + tag;

    // Where he shows at the frame, from that frame of the game with him and
    // without him: runs of the same input walk him the same way, so he
    // stands there again in the run that clicks.
    const std::string seen = std::to_string(c.m_Seen);
    IMAGE found[2];
    const std::filesystem::path games[2] = {Game(), Folder() / "Alone.playvarnel"};
    for (int i = 0; i < 2; ++i)
    {
      const std::filesystem::path shot = Folder() / ("find" + tag + "_" + std::to_string(i) + ".jpg");
      const RUN_RESULT run =
        RunSampleHeadless(Folder(), games[i], c.m_Seen, {step, "VARNEL_INPUT=" + seen + " shot " + shot.string()});
      ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
      ASSERT_TRUE(ReadSavedFrame(shot, found[i])) << run.m_Errors;
    }
    const GUIDE_BODY body = FindGuideBody(found[0], found[1]);
    ASSERT_GT(body.m_Count, 300) << "the guide is not in view";

    const GUIDE_TALK talk = PlanGuideTalk(c.m_Seen, c.m_StepMs, Folder(), tag);
    const RUN_RESULT run = RunSampleHeadless(
      Folder(), Game(), talk.m_Later, {step, "VARNEL_INPUT=" + GuideTalkScript(talk, body.m_ClickX, body.m_ClickY)});
    ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
    ExpectGuideTalk(talk, run);
  }
}
