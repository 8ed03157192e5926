// The real player executable on the packaged sample in development mode: as
// the world loads, it says how many walkable sectors each location got, and
// each of the rooms and the corridor got some. (Without development mode
// it keeps quiet: the sample's fade-in run checks that.)

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/app/player_run.h"
#include "tests/app/sample_interface.h"
#include "tests/app/sample_package_test.h"
#include "tests/support/temp_folder.h"

using SAMPLE_PATHFINDING_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_PATHFINDING_BINARY, EachLocationsSectorCountIsLoggedOnLoad)
{
  const std::string root = Folder().string();
  RUN run;
  run.m_Arguments = {Game().string(), "-devmode"};
  run.m_Environment = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME=" + root,
                       "XDG_RUNTIME_DIR=" + root,   "TMPDIR=" + root,          "VARNEL_FRAME_LIMIT=3"};
  run.m_TimeOut = SAMPLE_RUN_TIME_OUT;
  const RUN_RESULT result = RunPlayer(Folder(), run);
  ASSERT_EQ(result.m_ExitCode, 0) << result.m_Errors;
  EXPECT_EQ(result.m_Errors.find("Error generating pathfinding data"), std::string::npos) << result.m_Errors;

  const char* const names[] = {"Room One", "Room Two", "Corridor"};
  for (int i = 0; i < 3; ++i)
  {
    const std::regex line("location " + std::to_string(i) + " \"" + names[i] + "\" has ([0-9]+) pathfinding sectors");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(result.m_Errors, found, line)) << names[i] << "\n" << result.m_Errors;
    EXPECT_GT(std::stoi(found[1].str()), 0) << names[i];
  }
}
