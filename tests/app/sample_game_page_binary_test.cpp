// The real player executable, headless, on the packaged sample: the game
// page draws its heads-up display over the world. The clock shows the
// sample's countdown and the score its zeros in the digit strip's glyphs, the
// health bar is tinted by how full it is and no bar stands empty, the compass
// needle is turned by the player's heading, the map (the plan of the room
// around the player) and the inventory strip are shown from the start, and
// the world still shows around them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "tests/app/hud_reading.h"
#include "tests/app/player_run.h"
#include "tests/app/sample_interface.h"
#include "tests/app/sample_package_test.h"

using SAMPLE_GAME_PAGE_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_GAME_PAGE_BINARY, DrawsTheHeadsUpDisplayOverTheWorld)
{
  const std::filesystem::path framePath = Folder() / "page.jpg";
  // Long enough for the map to have shown a little around the player.
  const RUN_RESULT run = RunSampleHeadless(Folder(), Game(), 30, {"VARNEL_SAVE_LAST_FRAME=" + framePath.string()});
  ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
  for (const char* said : {"Failed", "ERROR", "GAME_PLAYING_INTERFACE::Initialise", "Required default property"})
    EXPECT_EQ(run.m_Errors.find(said), std::string::npos) << said << "\n" << run.m_Errors;
  IMAGE frame;
  ASSERT_TRUE(ReadSavedFrame(framePath, frame)) << run.m_Errors;
  // A 4:3 game in a 1024 x 768 window: one HUD unit is one pixel.
  ASSERT_EQ(frame.info.width, 1024u);
  ASSERT_EQ(frame.info.height, 768u);

  // The clock counts down from two minutes, three once the start rule has
  // added its minute; a few frames are gone.
  const int seconds = ReadHudClockSeconds(frame);
  ASSERT_GE(seconds, 0) << "the clock cannot be read";
  EXPECT_GE(seconds, 110);
  EXPECT_LE(seconds, 180);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(ReadHudDigit(frame, 16 + i * 16, 48), 0) << "score digit " << i;

  // Health starts at 800 of 1000: its bar (16-32 by 176-304) is filled to
  // about four fifths from the bottom, tinted (0.2, 0.8, 0); fullness is
  // full and pure green.
  const COLOUR health = HudColourAt(frame, 24, 290, 2);
  EXPECT_GT(health.g, 150.0);
  EXPECT_LT(health.r, 110.0);
  EXPECT_LT(health.b, 80.0);
  EXPECT_GT(health.g, 2.0 * health.r);
  const COLOUR above = HudColourAt(frame, 24, 184, 2);
  EXPECT_FALSE(above.g > 150.0 && above.r < 110.0) << "the health bar is drawn above its level";
  const COLOUR fullness = HudColourAt(frame, 44, 184, 2);
  EXPECT_GT(fullness.g, 180.0);
  EXPECT_LT(fullness.r, 80.0);
  // The player keeps no thirst, so no bar stands empty for it: strength
  // comes next (56-72), filled like health.
  const COLOUR strength = HudColourAt(frame, 64, 290, 2);
  EXPECT_GT(strength.g, 150.0);
  EXPECT_LT(strength.r, 110.0);

  // The player starts facing along +z: the needle is turned half round in
  // the compass (centre 960, 64), its red head below the centre and its white
  // tail above.
  const COLOUR head = HudColourAt(frame, 960, 86, 1);
  EXPECT_GT(head.r, 150.0);
  EXPECT_LT(head.g, 110.0);
  const COLOUR tail = HudColourAt(frame, 960, 42, 1);
  EXPECT_GT(tail.r, 170.0);
  EXPECT_GT(tail.g, 170.0);
  EXPECT_GT(tail.b, 170.0);

  // The map is shown from the start: its frame's edge, and the area inside
  // black where the player has not been.
  const COLOUR edge = HudColourAt(frame, 801, 232, 0);
  EXPECT_GT(edge.b, edge.r);
  EXPECT_GT(edge.b, 110.0);
  EXPECT_LT(HudLitShare(frame, 808, 136, 1000, 328, 48), 0.5);
  // Around the player, in the middle of the map, the plan of the room he
  // stands in: its brown floor and walls, not a blank.
  COLOUR around;
  for (const auto& [dx, dy] : {std::pair{-10, 0}, std::pair{10, 0}, std::pair{0, -10}, std::pair{0, 10}})
  {
    const COLOUR c = HudColourAt(frame, 904 + dx, 232 + dy, 2);
    around.r += c.r / 4.0;
    around.g += c.g / 4.0;
    around.b += c.b / 4.0;
  }
  EXPECT_GT(around.r, around.b + 12.0) << around.r << " " << around.g << " " << around.b;
  EXPECT_GT(around.g, around.b) << around.r << " " << around.g << " " << around.b;
  EXPECT_LT(around.r, 200.0) << around.r << " " << around.g << " " << around.b;

  // The inventory strip at the bottom: an empty slot's face.
  const COLOUR slot = HudColourAt(frame, 328, 710, 2);
  EXPECT_GT(slot.b, slot.r);
  EXPECT_LT(std::max({slot.r, slot.g, slot.b}), 120.0);
  EXPECT_GT(slot.b, 50.0);

  // The world shows between them.
  EXPECT_GT(HudLitShare(frame, 160, 240, 760, 640, 48), 0.25);
}
