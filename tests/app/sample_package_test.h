#pragma once
// What the tests that run the real player on the packaged sample share: the
// test skipped when the player is not built, the package made ready in a
// folder of the test's own, and a headless run of it there.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/player_run.h"
#include "tests/app/sample_interface.h"
#include "tests/support/temp_folder.h"

class SAMPLE_PACKAGE_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (!std::filesystem::exists(PLAYER_PROGRAM))
      GTEST_SKIP() << "the player executable is not built";
    std::string problem;
    m_Game = PrepareSamplePackage(m_Folder.Path(), problem);
    ASSERT_FALSE(m_Game.empty()) << problem;
  }

  // The test's folder: the player's current folder, holding the interface
  // archive, its settings and its temporary files.
  const std::filesystem::path& Folder() const { return m_Folder.Path(); }
  // The packaged sample game.
  const std::filesystem::path& Game() const { return m_Game; }

private:
  TEMP_FOLDER m_Folder;
  std::filesystem::path m_Game;
};

// Runs the player headless on `game` in development mode for `frames` frames
// with `folder` as its current folder, settings and temporary folder; `more`
// adds variables (a frame to save, a key to hold).
inline RUN_RESULT RunSampleHeadless(const std::filesystem::path& folder, const std::filesystem::path& game, int frames,
                                    const std::vector<std::string>& more = {})
{
  using namespace std::chrono_literals;
  const std::string root = folder.string();
  RUN run;
  run.m_Arguments = {game.string(), "-devmode"};
  run.m_Environment = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME=" + root,
                       "XDG_RUNTIME_DIR=" + root,   "TMPDIR=" + root,          "VARNEL_FRAME_LIMIT=" + std::to_string(frames)};
  run.m_Environment.insert(run.m_Environment.end(), more.begin(), more.end());
  run.m_TimeOut = 120s;
  return RunPlayer(folder, run);
}
