// The real player executable, headless, on the packaged sample, played with
// the keyboard as a user plays it: from every location's start the player
// turns a full circle, then walks into the walls around it. No frame may
// show the void (the black the frame is cleared to, where a wall, a ceiling
// or the sky should be), and the player never leaves the rooms.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window/virtual_keys.h"
#include "tests/app/player_run.h"
#include "tests/app/sample_interface.h"
#include "tests/app/sample_package_test.h"
#include "tests/app/sample_rooms.h"

// Named, so that its names meet no other file's in a batched build.
namespace sample_rooms
{
// Steps of two fifths of a second: running, a turn takes 56 degrees a
// frame, less than the view is wide, and a stride more than two metres, so
// a few frames see all round and reach a wall, and the whole run stays well
// short of the rules' thirty seconds.
constexpr int FRAME_STEP_MS = 400;

// A location and where on the map it lies: the player put on its middle
// starts at the location's default start.
struct LOCATION_CASE
{
  const char* m_Name;
  float m_X, m_Z;
};
constexpr LOCATION_CASE LOCATIONS[] = {
  {"Room One", -9.0f, 9.0f},
  {"Corridor", -9.0f, 21.0f},
  {"Room Two", -9.0f, 33.0f},
  {"Wing", -27.0f, 9.0f},
};

// The value of the first attribute `name` replaced.
std::string WithAttribute(std::string text, const std::string& name, const std::string& value)
{
  const std::string open = "<ATTR: " + name + " >";
  const size_t start = text.find(open);
  const size_t end = start == std::string::npos ? start : text.find("</ATTR>", start);
  if (end != std::string::npos)
    text.replace(start + open.size(), end - start - open.size(), value);
  return text;
}

// The package with the keyboard scheme and the player standing untouched
// on the location's middle, written into `folder`; empty on failure.
std::filesystem::path WriteLocationCopy(const std::filesystem::path& folder, const std::filesystem::path& package,
                                        const LOCATION_CASE& location, int index)
{
  PACKAGE_GAME game;
  if (!ReadPackageGame(package, game))
    return {};
  std::string text = WithGameProperty(game.m_Text, "Control Scheme", "0");
  char number[32];
  std::snprintf(number, sizeof number, "%.1f", double(location.m_X));
  const std::string x = number;
  std::snprintf(number, sizeof number, "%.1f", double(location.m_Z));
  const std::string z = number;
  // A new player's start is one metre up: the game puts a player found
  // there on the start of the location under it.
  const std::string player = "<OBJECT: PLAYER >";
  text = WithPropertyAfter(text, player, "Position X", x);
  text = WithPropertyAfter(text, player, "Position Y", "1.0");
  text = WithPropertyAfter(text, player, "Position Z", z);
  text = WithAttribute(text, "START_POSITION", x + ", 1.0, " + z);
  const std::string name = "Location" + std::to_string(index) + ".playvarnel";
  if (text.find("<ATTR: START_POSITION >" + x) == std::string::npos ||
      !WritePackageGame(folder, name.c_str(), game, text))
    return {};
  return folder / name;
}

// A script: run (Shift held), turn a full circle with a shot each frame,
// then four times turn a third of a circle and walk until well past the
// nearest wall, with a shot at the end of each walk.
struct SCRIPT
{
  std::string m_Text;
  std::vector<std::string> m_Shots;
  int m_Frames = 0;
};

SCRIPT MakeScript(const std::string& stem)
{
  constexpr int TURN_FRAMES = 7; // 56 degrees a frame
  constexpr int QUARTER_FRAMES = 2;
  constexpr int WALK_FRAMES = 7;
  SCRIPT script;
  std::ostringstream text;
  int frame = 2;
  auto shot = [&](int at) {
    const std::string name = stem + "-" + std::to_string(at) + ".jpg";
    text << at << " shot " << name << ";";
    script.m_Shots.push_back(name);
  };
  text << "1 down " << VK_SHIFT << ";";
  text << frame << " down " << int('Q') << ";";
  for (int i = 1; i <= TURN_FRAMES; ++i)
    shot(frame + i);
  frame += TURN_FRAMES;
  text << frame << " up " << int('Q') << ";";
  for (int leg = 0; leg < 4; ++leg)
  {
    text << frame << " down " << int('Q') << ";";
    frame += QUARTER_FRAMES;
    text << frame << " up " << int('Q') << ";" << frame << " down " << int('W') << ";";
    frame += WALK_FRAMES;
    text << frame << " up " << int('W') << ";";
    shot(frame);
  }
  script.m_Text = text.str();
  script.m_Frames = frame + 1;
  return script;
}

using SAMPLE_ROOMS_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_ROOMS_BINARY, FromEveryStartTheRoomsAreClosedAndHoldThePlayer)
{
  for (size_t i = 0; i < std::size(LOCATIONS); ++i)
  {
    const LOCATION_CASE& location = LOCATIONS[i];
    SCOPED_TRACE(location.m_Name);
    const std::filesystem::path game = WriteLocationCopy(Folder(), Game(), location, int(i));
    ASSERT_FALSE(game.empty()) << "the sample's package cannot be copied for " << location.m_Name;
    const SCRIPT script = MakeScript((Folder() / ("location" + std::to_string(i))).string());
    const RUN_RESULT run =
      RunSampleHeadless(Folder(), game, script.m_Frames,
                        {"VARNEL_INPUT=" + script.m_Text, "VARNEL_FRAME_STEP=" + std::to_string(FRAME_STEP_MS)});
    ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;

    PLAYER_SHOT first;
    PLAYER_SHOT last;
    for (const std::string& name : script.m_Shots)
    {
      SCOPED_TRACE(name);
      const PLAYER_SHOT shot = ReadPlayerShot(run, name);
      ASSERT_TRUE(shot.m_Taken) << run.m_Errors;
      if (!first.m_Taken)
        first = shot;
      last = shot;
      EXPECT_TRUE(IsInsideTheRooms(shot.m_At[0], shot.m_At[2]))
        << "the player left the rooms: (" << shot.m_At[0] << ", " << shot.m_At[2] << ")";
      const std::vector<std::string> voids = FindVoid(shot.m_Frame);
      std::string listed;
      for (const std::string& block : voids)
        listed += block + " ";
      EXPECT_TRUE(voids.empty()) << "the void shows in " << voids.size() << " blocks: " << listed;
    }
    // The turn was made where the location starts; the walks went somewhere.
    EXPECT_TRUE(IsInsideTheRooms(first.m_At[0], first.m_At[2]));
    EXPECT_GT(std::hypot(last.m_At[0] - first.m_At[0], last.m_At[2] - first.m_At[2]), 1.0) << run.m_Errors;
  }
}
} // namespace sample_rooms
