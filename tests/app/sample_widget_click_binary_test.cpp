// The real player executable, headless, on the packaged sample: a left click
// posted through SDL's event queue onto the lamp widget of the game page
// sets its "Clicked", the sample's rule switches it to "State 1", and the
// frame shows the lit picture where the unlit one was. A click beside the
// lamp, no click, or a click the player cannot read leave it unlit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/frame_colours.h"
#include "tests/app/player_run.h"
#include "tests/app/sample_package_test.h"
#include "tools/sample_widgets.h"

namespace
{
// The mean colour of the middle half of the lamp's square: the frame is a
// JPEG, so the edges are not trusted.
COLOUR LampColour(const IMAGE& image, int left, int top, int size)
{
  COLOUR sum;
  int count = 0;
  for (int y = top + size / 4; y < top + size * 3 / 4; ++y)
    for (int x = left + size / 4; x < left + size * 3 / 4; ++x)
    {
      const uint32_t argb = image.argb[size_t(y) * image.info.width + size_t(x)];
      sum.r += argb >> 16 & 0xFF;
      sum.g += argb >> 8 & 0xFF;
      sum.b += argb & 0xFF;
      ++count;
    }
  sum.r /= count;
  sum.g /= count;
  sum.b /= count;
  return sum;
}

bool Near(const COLOUR& colour, uint32_t argb, double tolerance)
{
  return std::abs(colour.r - double(argb >> 16 & 0xFF)) <= tolerance &&
         std::abs(colour.g - double(argb >> 8 & 0xFF)) <= tolerance &&
         std::abs(colour.b - double(argb & 0xFF)) <= tolerance;
}

// A 4:3 game in a 1024 x 768 window: the HUD fills it, one unit a pixel.
constexpr int WINDOW_WIDTH = 1024;
constexpr int WINDOW_HEIGHT = 768;
constexpr int LAMP_CENTRE_X = SAMPLE_LAMP_X + SAMPLE_LAMP_SIZE / 2;
constexpr int LAMP_CENTRE_Y = SAMPLE_LAMP_Y + SAMPLE_LAMP_SIZE / 2;
constexpr int CLICK_RUN_FRAMES = 16;
} // namespace

using SAMPLE_WIDGET_CLICK_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_WIDGET_CLICK_BINARY, APostedClickOnTheLampLightsItThroughTheRule)
{
  struct CASE
  {
    const char* m_Name;
    std::string m_Click; // the variable's value; empty: not set
    bool m_Lit;
    const char* m_Said; // on standard error, or null
  };
  const std::string frame = "," + std::to_string(CLICK_RUN_FRAMES / 2);
  const std::vector<CASE> cases = {
      {"no click", "", false, nullptr},
      {"on the lamp", std::to_string(LAMP_CENTRE_X) + "," + std::to_string(LAMP_CENTRE_Y) + frame, true, nullptr},
      {"on the lamp's last pixel",
       std::to_string(SAMPLE_LAMP_X + SAMPLE_LAMP_SIZE - 1) + "," + std::to_string(SAMPLE_LAMP_Y + SAMPLE_LAMP_SIZE - 1) +
           frame,
       true, nullptr},
      {"just beside it", std::to_string(SAMPLE_LAMP_X + SAMPLE_LAMP_SIZE) + "," + std::to_string(LAMP_CENTRE_Y) + frame,
       false, nullptr},
      {"unreadable", std::to_string(LAMP_CENTRE_X) + ";" + std::to_string(LAMP_CENTRE_Y), false,
       "is not <x>,<y>[,<frame>]"},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    const std::filesystem::path framePath = Folder() / (std::string(c.m_Name) + ".jpg");
    std::vector<std::string> more = {"VARNEL_SAVE_LAST_FRAME=" + framePath.string()};
    if (!c.m_Click.empty())
      more.push_back("VARNEL_CLICK=" + c.m_Click);
    const RUN_RESULT run = RunSampleHeadless(Folder(), Game(), CLICK_RUN_FRAMES, more);
    ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
    for (const char* said : {"Failed", "ERROR", "could not be posted"})
      EXPECT_EQ(run.m_Errors.find(said), std::string::npos) << said << "\n" << run.m_Errors;
    if (c.m_Said)
    {
      EXPECT_NE(run.m_Errors.find(c.m_Said), std::string::npos) << run.m_Errors;
    }
    IMAGE image;
    ASSERT_TRUE(ReadSavedFrame(framePath, image)) << run.m_Errors;
    ASSERT_EQ(image.info.width, uint32_t(WINDOW_WIDTH));
    ASSERT_EQ(image.info.height, uint32_t(WINDOW_HEIGHT));
    const COLOUR lamp = LampColour(image, SAMPLE_LAMP_X, SAMPLE_LAMP_Y, SAMPLE_LAMP_SIZE);
    const uint32_t wanted = c.m_Lit ? SAMPLE_LAMP_ON_COLOUR : SAMPLE_LAMP_OFF_COLOUR;
    EXPECT_TRUE(Near(lamp, wanted, 24.0)) << "the lamp shows (" << lamp.r << ", " << lamp.g << ", " << lamp.b
                                          << ")\n"
                                          << run.m_Errors;
  }
}
