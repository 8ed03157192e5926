// The real player executable, headless, on the packaged sample with its
// start moved into the wing: the hall the scene compiler built from the
// modelled scene shows its baked light, brighter round its lamp than in its
// far corners.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/player_run.h"
#include "tests/app/sample_package_test.h"

using SAMPLE_WING_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_WING_BINARY, TheCompiledHallShowsItsBakedLight)
{
  // The start, in room one's own axes, becomes a spot inside the hall a
  // metre and a half in from its doorway, facing along -x across the hall
  // (a quarter turn about the vertical) at its far wall; the keyboard scheme
  // keeps the view still.
  PACKAGE_GAME package;
  ASSERT_TRUE(ReadPackageGame(Game(), package));
  std::string text = WithGameProperty(package.m_Text, "Control Scheme", "0");
  text = WithGameProperty(text, "Default Start Position X", "-15.5");
  text = WithGameProperty(text, "Default Start Position Z", "0.0");
  text = WithGameProperty(text, "Default Start Orientation Y", "0.7071068");
  text = WithGameProperty(text, "Default Start Orientation W", "0.7071068");
  ASSERT_TRUE(WritePackageGame(Folder(), "Wing.playvarnel", package, text));

  const std::filesystem::path framePath = Folder() / "wing.jpg";
  const RUN_RESULT run =
    RunSampleHeadless(Folder(), Folder() / "Wing.playvarnel", 5, {"VARNEL_SAVE_LAST_FRAME=" + framePath.string()});
  ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
  EXPECT_EQ(run.m_Errors.find("ERROR"), std::string::npos) << run.m_Errors;
  IMAGE frame;
  ASSERT_TRUE(ReadSavedFrame(framePath, frame)) << run.m_Errors;

  // The ceiling round the lamp, above the middle of the view, against the
  // ceiling in the hall's far left corner; the far wall's middle against its
  // ends, which the lamp reaches at a slant from further away.
  const double byLamp = MeanFrameLevel(frame, 0.40, 0.03, 0.54, 0.09);
  const double ceilingCorner = MeanFrameLevel(frame, 0.12, 0.20, 0.22, 0.28);
  const double wallMiddle = MeanFrameLevel(frame, 0.40, 0.45, 0.60, 0.52);
  const double wallLeft = MeanFrameLevel(frame, 0.12, 0.45, 0.20, 0.52);
  const double wallRight = MeanFrameLevel(frame, 0.80, 0.45, 0.88, 0.52);
  EXPECT_GT(byLamp, 50.0);
  EXPECT_GT(byLamp, 2.0 * ceilingCorner) << "corner " << ceilingCorner;
  EXPECT_GT(wallMiddle, 1.15 * wallLeft) << "middle " << wallMiddle << ", left " << wallLeft;
  EXPECT_GT(wallMiddle, 1.15 * wallRight) << "middle " << wallMiddle << ", right " << wallRight;
}
