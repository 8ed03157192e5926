// The real player executable, headless, on the packaged sample: as the game
// starts its rules play the looping music and have the guide say his
// welcome, and a click on the lamp widget chimes; the trace of the run (on
// standard error while a key is held) shows each, and nothing failed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/player_run.h"
#include "tests/app/sample_package_test.h"
#include "tools/sample_media.h"
#include "tools/sample_widgets.h"

namespace
{
constexpr int FRAMES = 40;
// Scroll lock: held only so that the run's trace goes to standard error; the
// sample is played by clicking, so no key moves the player.
constexpr int QUIET_KEY = 0x91;

// The first line of `text` holding both words; empty when none does.
std::string LineWith(const std::string& text, const std::string& first, const std::string& second)
{
  size_t start = 0;
  while (start < text.size())
  {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.find(first) != std::string::npos && line.find(second) != std::string::npos)
      return line;
    start = end + 1;
  }
  return {};
}
} // namespace

using SAMPLE_MEDIA_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_MEDIA_BINARY, TheMusicPlaysAndTheGuideSpeaksAsTheGameStarts)
{
  struct CASE
  {
    const char* m_Name;
    bool m_Click;
    bool m_Chimes;
  };
  const CASE cases[] = {{"no click", false, false}, {"the lamp clicked", true, true}};
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    std::vector<std::string> more = {"VARNEL_HOLD_KEY=" + std::to_string(QUIET_KEY)};
    if (c.m_Click)
      more.push_back("VARNEL_CLICK=" + std::to_string(SAMPLE_LAMP_X + SAMPLE_LAMP_SIZE / 2) + "," +
                     std::to_string(SAMPLE_LAMP_Y + SAMPLE_LAMP_SIZE / 2) + "," + std::to_string(FRAMES / 2));
    const RUN_RESULT run = RunSampleHeadless(Folder(), Game(), FRAMES, more);
    ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
    for (const char* said : {"Failed", "ERROR", "Unknown media type"})
      EXPECT_EQ(run.m_Errors.find(said), std::string::npos) << said << "\n" << run.m_Errors;
    EXPECT_FALSE(LineWith(run.m_Errors, "MEDIA_AUDIO: playing", SAMPLE_MUSIC_FILE).empty()) << run.m_Errors;
    EXPECT_FALSE(LineWith(run.m_Errors, "MEDIA_SPEECH:", SAMPLE_WELCOME_LINE.m_Text).empty()) << run.m_Errors;
    EXPECT_EQ(LineWith(run.m_Errors, "MEDIA_AUDIO: playing", SAMPLE_CHIME_FILE).empty(), !c.m_Chimes)
      << run.m_Errors;
  }
}
