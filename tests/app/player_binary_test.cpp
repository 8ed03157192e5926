// Runs the real player executable as a user would: headless for a few frames,
// without a display, from another folder, ended by a signal, and playing the
// sample game named on its command line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/image_codec.h"
#include "platform/window/instance_lock.h"
#include "tests/app/player_run.h"
#include "tests/app/sample_interface.h"
#include "tests/support/temp_folder.h"

namespace
{

const char* const NO_DISPLAY = "no display: set DISPLAY or run under a desktop";
const char* const NO_PROGRAM_DATA = "program data not found";

// Each run has folders of its own for the settings, the lock and temporary files.
class PLAYER_BINARY : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (!std::filesystem::exists(PLAYER_PROGRAM))
      GTEST_SKIP() << "the player executable is not built";
    // The player looks for its interface archive in the folder it starts in.
    std::string problem;
    ASSERT_TRUE(CopySampleInterface(m_Folder.Path() / "interface.dat", &problem)) << problem;
  }
  std::vector<std::string> Environment(const std::vector<std::string>& more) const
  {
    std::string root = m_Folder.Path().string();
    std::vector<std::string> environment = {"SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME=" + root,
                                            "XDG_RUNTIME_DIR=" + root, "TMPDIR=" + root};
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
  }

  TEMP_FOLDER m_Folder;
};

// A copy of the player in `folder`, alone there: it finds nothing of its
// own beside it.
std::filesystem::path PlaceLonePlayer(const std::filesystem::path& folder)
{
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / "varnel-player";
  std::error_code failed;
  std::filesystem::create_hard_link(PLAYER_PROGRAM, copy, failed);
  if (failed)
    std::filesystem::copy_file(PLAYER_PROGRAM, copy);
  return copy;
}
} // namespace

TEST_F(PLAYER_BINARY, RunsHeadlessForAFewFramesAndExitsCleanly)
{
  // The folder it runs in holds none of its data: that comes from beside the executable.
  RUN run;
  run.m_Environment = Environment({"SDL_VIDEODRIVER=offscreen", "VARNEL_FRAME_LIMIT=5"});
  RUN_RESULT first = RunPlayer(m_Folder.Path(), run);
  EXPECT_EQ(first.m_ExitCode, 0) << first.m_Errors;
  EXPECT_EQ(first.m_Errors.find("Failed"), std::string::npos) << first.m_Errors;
  EXPECT_EQ(first.m_Errors.find(NO_PROGRAM_DATA), std::string::npos) << first.m_Errors;

  // With another copy running, the headless question takes its default answer
  // (Yes) and the player still runs.
  INSTANCE_LOCK running;
  setenv("XDG_RUNTIME_DIR", m_Folder.Path().c_str(), 1);
  ASSERT_TRUE(running.Acquire("VarnelPlayerClass"));
  unsetenv("XDG_RUNTIME_DIR");
  run.m_Arguments = {"-devmode"};
  RUN_RESULT second = RunPlayer(m_Folder.Path(), run);
  EXPECT_EQ(second.m_ExitCode, 0) << second.m_Errors;
  EXPECT_NE(second.m_Errors.find("A copy of the application is already running."), std::string::npos)
    << second.m_Errors;
}

TEST_F(PLAYER_BINARY, WithoutARuntimeFolderTheLockIsTheUsersOwn)
{
  const std::filesystem::path temp = m_Folder.Path();
  RUN run;
  run.m_Environment = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME=" + temp.string(),
                       "TMPDIR=" + temp.string(), "VARNEL_FRAME_LIMIT=3"};
  run.m_Removed = {"XDG_RUNTIME_DIR"};
  const char* const QUESTION = "A copy of the application is already running.";

  // Runs the player while the test holds the lock file `path`, as another
  // copy of the player would.
  auto runWhileHeld = [&](const std::filesystem::path& path, RUN_RESULT& result) {
    const int held = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const bool locked = held >= 0 && flock(held, LOCK_EX | LOCK_NB) == 0;
    if (locked)
      result = RunPlayer(temp, run);
    if (held >= 0)
      close(held);
    return locked;
  };

  // A lock file for the whole machine in the temporary folder, as another
  // user's copy or another test run would hold it, is no copy of this user's.
  RUN_RESULT alone;
  ASSERT_TRUE(runWhileHeld(temp / "VarnelPlayerClass.lock", alone));
  EXPECT_EQ(alone.m_ExitCode, 0) << alone.m_Errors;
  EXPECT_EQ(alone.m_Errors.find(QUESTION), std::string::npos) << alone.m_Errors;

  // The user's own lock folder: made by the player, for the user alone.
  const std::filesystem::path own = temp / ("varnel-" + std::to_string(getuid()));
  struct stat info = {};
  ASSERT_EQ(lstat(own.c_str(), &info), 0) << own;
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, getuid());
  EXPECT_EQ(info.st_mode & 077, 0u);
  EXPECT_TRUE(std::filesystem::exists(own / "VarnelPlayerClass.lock"));

  // This user's other copy holds the lock there: the player asks (headless,
  // the question takes its default answer and the player runs).
  RUN_RESULT second;
  ASSERT_TRUE(runWhileHeld(own / "VarnelPlayerClass.lock", second));
  EXPECT_EQ(second.m_ExitCode, 0) << second.m_Errors;
  EXPECT_NE(second.m_Errors.find(QUESTION), std::string::npos) << second.m_Errors;

  // A folder of that name that others may write into was not made by the
  // player: it is not used, and nobody is asked about other copies.
  std::filesystem::remove_all(own);
  ASSERT_TRUE(std::filesystem::create_directory(own));
  std::filesystem::permissions(own, std::filesystem::perms::all);
  RUN_RESULT open = RunPlayer(temp, run);
  EXPECT_EQ(open.m_ExitCode, 0) << open.m_Errors;
  EXPECT_EQ(open.m_Errors.find(QUESTION), std::string::npos) << open.m_Errors;
  EXPECT_FALSE(std::filesystem::exists(own / "VarnelPlayerClass.lock"));
}

TEST_F(PLAYER_BINARY, OpensItsSoundDeviceAndStartsSilentWithoutOne)
{
  const std::pair<const char*, const char*> cases[] = {
    {"dummy", "audio manager: the sound device is open"},
    // A driver that does not exist: no sound device at all.
    {"no_such_audio_driver", "audio manager: no sound device, sounds will not play"},
  };
  for (const auto& [driver, said] : cases)
  {
    RUN run;
    run.m_Environment = Environment({"SDL_VIDEODRIVER=offscreen", "VARNEL_FRAME_LIMIT=3"});
    for (std::string& entry : run.m_Environment)
      if (NamesVariable(entry, "SDL_AUDIODRIVER"))
        entry = std::string("SDL_AUDIODRIVER=") + driver;
    RUN_RESULT result = RunPlayer(m_Folder.Path(), run);
    EXPECT_FALSE(result.m_TimedOut) << driver;
    EXPECT_EQ(result.m_ExitCode, 0) << driver << ": " << result.m_Errors;
    EXPECT_EQ(result.m_Errors.find("Failed"), std::string::npos) << driver << ": " << result.m_Errors;
    EXPECT_NE(result.m_Errors.find(said), std::string::npos) << driver << ": " << result.m_Errors;
  }
}

TEST_F(PLAYER_BINARY, RunsInAWindowOnARealDisplay)
{
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(x11 && *x11) && !(wayland && *wayland))
    GTEST_SKIP() << "no display (DISPLAY, WAYLAND_DISPLAY): run under xvfb-run to test the window path";
  // No driver chosen: the player must find the display by itself.
  RUN run;
  run.m_Environment = Environment({"VARNEL_FRAME_LIMIT=5"});
  run.m_Removed = {"SDL_VIDEODRIVER"};
  RUN_RESULT result = RunPlayer(m_Folder.Path(), run);
  EXPECT_FALSE(result.m_TimedOut);
  EXPECT_EQ(result.m_ExitCode, 0) << result.m_Errors;
  EXPECT_EQ(result.m_Errors.find("Failed"), std::string::npos) << result.m_Errors;
}

TEST_F(PLAYER_BINARY, WithoutADisplayItSaysSoAndExits)
{
  RUN run;
  run.m_Environment = Environment({"VARNEL_FRAME_LIMIT=5"});
  // A login without a desktop often has no runtime folder either.
  std::erase_if(run.m_Environment, [](const std::string& entry) { return NamesVariable(entry, "XDG_RUNTIME_DIR"); });
  run.m_Removed = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"};
  RUN_RESULT result = RunPlayer(m_Folder.Path(), run);
  EXPECT_FALSE(result.m_TimedOut);
  EXPECT_NE(result.m_ExitCode, 0);
  EXPECT_NE(result.m_Errors.find("Failed to create the application's main window"), std::string::npos)
    << result.m_Errors;
  EXPECT_NE(result.m_Errors.find(NO_DISPLAY), std::string::npos) << result.m_Errors;
  // The user reads those two lines and nothing the libraries say of their own.
  std::istringstream lines(result.m_Errors);
  for (std::string line; std::getline(lines, line);)
  {
    if (!line.empty())
    {
      EXPECT_TRUE(line.find("Failed to create the application's main window") != std::string::npos ||
                  line == NO_DISPLAY)
        << line;
    }
  }
}

TEST_F(PLAYER_BINARY, ARefusedOpenGlContextIsNamed)
{
  RUN run;
  run.m_Environment = Environment({"SDL_VIDEODRIVER=offscreen", "VARNEL_FRAME_LIMIT=5",
                                   "MESA_GL_VERSION_OVERRIDE=3.0"});
  RUN_RESULT result = RunPlayer(m_Folder.Path(), run);
  ASSERT_FALSE(result.m_TimedOut);
  if (result.m_ExitCode == 0)
    GTEST_SKIP() << "the OpenGL driver does not take MESA_GL_VERSION_OVERRIDE";
  EXPECT_NE(result.m_Errors.find("Failed to initialise the renderer"), std::string::npos) << result.m_Errors;
  EXPECT_NE(result.m_Errors.find("the OpenGL 3.3 core context was refused: "), std::string::npos)
    << result.m_Errors;
}

TEST_F(PLAYER_BINARY, SigtermEndsItCleanly)
{
  RUN run;
  run.m_Environment = Environment({"SDL_VIDEODRIVER=offscreen"});
  run.m_TerminateAfter = m_Folder.Path() / "VarnelPlayerClass.lock";
  RUN_RESULT result = RunPlayer(m_Folder.Path(), run);
  EXPECT_FALSE(result.m_TimedOut);
  EXPECT_EQ(result.m_ExitCode, 0) << result.m_Errors;
}

TEST_F(PLAYER_BINARY, ItsDataIsLookedForBesideTheExecutable)
{
  // A copy of the player in a folder of its own finds no data, whatever the
  // current folder holds, until the data is put beside it.
  std::filesystem::path bin = m_Folder.Path() / "bin";
  RUN run;
  run.m_Program = PlaceLonePlayer(bin).string();
  std::filesystem::create_directories(m_Folder.Path() / "elsewhere");
  ASSERT_TRUE(CopySampleInterface(m_Folder.Path() / "elsewhere" / "interface.dat"));
  run.m_Environment = Environment({"SDL_VIDEODRIVER=offscreen", "VARNEL_FRAME_LIMIT=2"});
  RUN_RESULT bare = RunPlayer(m_Folder.Path() / "elsewhere", run);
  EXPECT_EQ(bare.m_ExitCode, 0) << bare.m_Errors;
  EXPECT_NE(bare.m_Errors.find(NO_PROGRAM_DATA), std::string::npos) << bare.m_Errors;

  std::filesystem::create_directories(bin / "data");
  std::filesystem::copy(std::string(VARNEL_SOURCE_DIR) + "/data/shaders", bin / "data" / "shaders",
                        std::filesystem::copy_options::recursive);
  RUN_RESULT equipped = RunPlayer(m_Folder.Path() / "elsewhere", run);
  EXPECT_EQ(equipped.m_ExitCode, 0) << equipped.m_Errors;
  EXPECT_EQ(equipped.m_Errors.find(NO_PROGRAM_DATA), std::string::npos) << equipped.m_Errors;
}

TEST_F(PLAYER_BINARY, StartsItsInterfaceFromTheSampleAndNotWithoutIt)
{
  RUN run;
  run.m_Environment = Environment({"SDL_VIDEODRIVER=offscreen", "VARNEL_FRAME_LIMIT=3"});
  RUN_RESULT sample = RunPlayer(m_Folder.Path(), run);
  EXPECT_EQ(sample.m_ExitCode, 0) << sample.m_Errors;
  EXPECT_EQ(sample.m_Errors.find("Failed"), std::string::npos) << sample.m_Errors;
  EXPECT_EQ(sample.m_Errors.find("INTERFACE_2D"), std::string::npos) << sample.m_Errors;

  // A copy of the player alone in its folder, started where there is no
  // archive either: the user learns which file was looked for, where, and
  // how to give one, and start-up stops.
  const std::filesystem::path bin = m_Folder.Path() / "alone";
  run.m_Program = PlaceLonePlayer(bin).string();
  std::filesystem::remove(m_Folder.Path() / "interface.dat");
  RUN_RESULT bare = RunPlayer(m_Folder.Path(), run);
  EXPECT_FALSE(bare.m_TimedOut);
  EXPECT_NE(bare.m_ExitCode, 0);
  EXPECT_NE(bare.m_Errors.find("Failed to initialise interface"), std::string::npos) << bare.m_Errors;
  for (const std::string& told :
       {std::string("\"interface.dat\""), std::filesystem::canonical(m_Folder.Path()).string(),
        std::filesystem::canonical(bin).string(), std::string("on the command line")})
    EXPECT_NE(bare.m_Errors.find(told), std::string::npos) << told << " in " << bare.m_Errors;
  // The interface's own workings are no concern of the user's.
  EXPECT_EQ(bare.m_Errors.find("INTERFACE_2D"), std::string::npos) << bare.m_Errors;
  EXPECT_EQ(bare.m_Errors.find('\\'), std::string::npos) << bare.m_Errors;
}

namespace
{
// The share of the view's pixels whose brightest channel passes `level`, and
// their mean colour. The view is measured between the heads-up display's
// parts (clock, score and bars at the left, compass and map at the right,
// inventory and key indicators at the bottom), which show through the fade.
struct FRAME_LIGHT
{
  double m_LitShare = 0.0;
  double m_Red = 0.0, m_Green = 0.0, m_Blue = 0.0;
  double m_Level = 0.0; // the mean of all pixels' channels
  uint32_t m_Width = 0, m_Height = 0;
};

bool MeasureFrame(const std::filesystem::path& path, int level, FRAME_LIGHT& light)
{
  IMAGE image;
  if (!ReadSavedFrame(path, image))
    return false;
  light.m_Width = image.info.width;
  light.m_Height = image.info.height;
  size_t counted = 0, lit = 0;
  const uint32_t left = image.info.width / 8, right = image.info.width * 49 / 64;
  const uint32_t top = image.info.height / 8, bottom = image.info.height * 55 / 64;
  for (uint32_t y = top; y < bottom; ++y)
    for (uint32_t x = left; x < right; ++x)
    {
      const uint32_t argb = image.argb[size_t(y) * image.info.width + x];
      const int r = int(argb >> 16 & 0xFF), g = int(argb >> 8 & 0xFF), b = int(argb & 0xFF);
      ++counted;
      light.m_Level += (r + g + b) / 3.0;
      if (std::max({r, g, b}) <= level)
        continue;
      ++lit;
      light.m_Red += r;
      light.m_Green += g;
      light.m_Blue += b;
    }
  light.m_LitShare = counted ? double(lit) / double(counted) : 0.0;
  light.m_Level = counted ? light.m_Level / double(counted) : 0.0;
  if (lit)
  {
    light.m_Red /= double(lit);
    light.m_Green /= double(lit);
    light.m_Blue /= double(lit);
  }
  return true;
}
} // namespace

TEST_F(PLAYER_BINARY, OpensTheSampleFromTheCommandLineAndDrawsItsRooms)
{
  // The sample as exported, with its dataset (the rooms' textures and
  // lightmaps), as scripts/play opens it, from a folder without an
  // interface archive: the build put one beside the player.
  const std::filesystem::path game = GetSampleInterface().m_Archive.parent_path() / "SamplePackage.playvarnel";
  ASSERT_TRUE(std::filesystem::exists(game));
  std::filesystem::remove(m_Folder.Path() / "interface.dat");
  const std::filesystem::path frame = m_Folder.Path() / "last.jpg";
  // Diagnostics are the trace's: standard error shows them with "devmode",
  // and standard output stays empty either way.
  const char* const TRACED = "NUM OCTREE NODES";

  // With "devmode" there is no fade: the rooms show in their lightmaps' colours.
  RUN run;
  run.m_Arguments = {game.string(), "-devmode"};
  run.m_Environment = Environment({"SDL_VIDEODRIVER=offscreen", "VARNEL_FRAME_LIMIT=3",
                                   "VARNEL_SAVE_LAST_FRAME=" + frame.string()});
  RUN_RESULT shown = RunPlayer(m_Folder.Path(), run);
  ASSERT_EQ(shown.m_ExitCode, 0) << shown.m_Errors;
  EXPECT_EQ(shown.m_Errors.find("Failed"), std::string::npos) << shown.m_Errors;
  EXPECT_EQ(shown.m_Errors.find("ERROR"), std::string::npos) << shown.m_Errors;
  EXPECT_EQ(shown.m_Output, "");
  EXPECT_NE(shown.m_Errors.find(TRACED), std::string::npos) << shown.m_Errors;
  FRAME_LIGHT light;
  ASSERT_TRUE(MeasureFrame(frame, 48, light)) << shown.m_Errors;
  EXPECT_EQ(light.m_Width, 1024u);
  EXPECT_EQ(light.m_Height, 768u);
  EXPECT_GT(light.m_LitShare, 0.25);
  // The rooms' lightmaps are warm: more red than blue in what is lit.
  EXPECT_GT(light.m_Red, light.m_Blue);

  // Without it the world fades in from black over three seconds of game
  // time from its first drawing. Played in steps of a tenth of a second,
  // the first frame (saved at the same time of the player's clock) is still
  // black, and the sixteenth, half-way through the fade, is part lit.
  const double shownLevel = light.m_Level;
  const std::filesystem::path first = m_Folder.Path() / "first.jpg";
  std::filesystem::remove(frame);
  run.m_Arguments = {game.string()};
  run.m_Environment = Environment({"SDL_VIDEODRIVER=offscreen", "VARNEL_FRAME_LIMIT=16", "VARNEL_FRAME_STEP=100",
                                   "VARNEL_INPUT=1 shot " + first.string(), "VARNEL_SAVE_LAST_FRAME=" + frame.string()});
  RUN_RESULT fading = RunPlayer(m_Folder.Path(), run);
  ASSERT_EQ(fading.m_ExitCode, 0) << fading.m_Errors;
  // Without development mode the player keeps quiet about what it builds.
  EXPECT_EQ(fading.m_Output, "");
  EXPECT_EQ(fading.m_Errors.find(TRACED), std::string::npos) << fading.m_Errors;
  EXPECT_EQ(fading.m_Errors.find("pathfinding sectors"), std::string::npos) << fading.m_Errors;
  const struct
  {
    const std::filesystem::path* m_Frame;
    double m_Low, m_High; // the frame's level, in shares of the level without the fade
  } cases[] = {{&first, 0.0, 0.1}, {&frame, 0.3, 0.7}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_Frame->string());
    ASSERT_TRUE(MeasureFrame(*c.m_Frame, 48, light)) << fading.m_Errors;
    EXPECT_GE(light.m_Level, c.m_Low * shownLevel);
    EXPECT_LE(light.m_Level, c.m_High * shownLevel);
  }
}

// The README's first command as a newcomer runs it, on the tests' own build
// (its sample is written beside it, where no other test looks): it installs
// nothing more, builds nothing more, writes the sample and plays it; without
// a display it says so and ends.
using PLAY_SCRIPT = PLAYER_BINARY;

TEST_F(PLAY_SCRIPT, BuildsAndPlaysTheSampleAndSaysSoWhenThereIsNoDisplay)
{
  const std::filesystem::path frame = m_Folder.Path() / "last.jpg";
  RUN run;
  run.m_Program = std::string(VARNEL_SOURCE_DIR) + "/scripts/play";
  run.m_Arguments = {"-devmode"};
  run.m_TimeOut = SAMPLE_RUN_TIME_OUT;
  run.m_Environment = Environment({"VARNEL_BUILD=" + std::string(VARNEL_BINARY_DIR), "SDL_VIDEODRIVER=offscreen",
                                   "VARNEL_FRAME_LIMIT=3", "VARNEL_SAVE_LAST_FRAME=" + frame.string()});
  const RUN_RESULT played = RunPlayer(m_Folder.Path(), run);
  ASSERT_FALSE(played.m_TimedOut);
  ASSERT_EQ(played.m_ExitCode, 0) << played.m_Output << played.m_Errors;
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(VARNEL_BINARY_DIR) / "sample" / "SamplePackage.playvarnel"));
  FRAME_LIGHT light;
  ASSERT_TRUE(MeasureFrame(frame, 48, light)) << played.m_Errors;
  EXPECT_GT(light.m_LitShare, 0.25);

  std::erase_if(run.m_Environment, [](const std::string& entry) { return NamesVariable(entry, "SDL_VIDEODRIVER"); });
  run.m_Removed = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  const RUN_RESULT refused = RunPlayer(m_Folder.Path(), run);
  ASSERT_FALSE(refused.m_TimedOut);
  EXPECT_NE(refused.m_ExitCode, 0);
  EXPECT_NE(refused.m_Errors.find(NO_DISPLAY), std::string::npos) << refused.m_Errors;
}

TEST_F(PLAYER_BINARY, AGameThatCannotBeOpenedLeavesTheStartPageWithTheReason)
{
  const std::filesystem::path folder = m_Folder.Path();
  const std::filesystem::path frame = folder / "last.jpg";
  auto run = [&](const std::vector<std::string>& arguments, IMAGE& image) {
    std::filesystem::remove(frame);
    RUN request;
    request.m_Arguments = arguments;
    request.m_Environment =
      Environment({"SDL_VIDEODRIVER=offscreen", "VARNEL_FRAME_LIMIT=3", "VARNEL_SAVE_LAST_FRAME=" + frame.string()});
    RUN_RESULT result = RunPlayer(folder, request);
    EXPECT_TRUE(ReadSavedFrame(frame, image)) << result.m_Errors;
    return result;
  };
  // The start page as the player shows it with no game.
  IMAGE start;
  const RUN_RESULT none = run({}, start);
  ASSERT_EQ(none.m_ExitCode, 0) << none.m_Errors;
  ASSERT_GT(start.argb.size(), 0u);

  {
    std::ofstream text(folder / "NotAGame.playvarnel");
    text << "This is a letter, not a game.\n";
    std::ofstream letter(folder / "letter.txt");
    letter << "This is a letter, not a game.\n";
    std::ofstream broken(folder / "Broken.playvarnel", std::ios::binary);
    broken << "PK\x03\x04 and then nothing of an archive";
  }
  struct CASE
  {
    std::string m_Game;
    const char* m_Reason;
  };
  const CASE cases[] = {
    {(folder / "Missing.playvarnel").string(), "the file could not be opened"},
    {(folder / "Broken.playvarnel").string(), "the package holds no game"},
    {(folder / "NotAGame.playvarnel").string(), "it holds no game that can be read"},
    // A file neither named nor made as a game is still the one the user
    // named, and is refused as such.
    {(folder / "letter.txt").string(), "it is no game file"},
  };
  for (const CASE& c : cases)
  {
    IMAGE shown;
    const RUN_RESULT failed = run({c.m_Game}, shown);
    // The player ends as asked, but the game it was given was not played.
    EXPECT_NE(failed.m_ExitCode, 0) << c.m_Game << ": " << failed.m_Errors;
    EXPECT_FALSE(failed.m_TimedOut) << c.m_Game;
    // The user is told which game, by the path as given, and why...
    const size_t told = failed.m_Errors.find("Couldn't open the game \"");
    ASSERT_NE(told, std::string::npos) << failed.m_Errors;
    const std::string line = failed.m_Errors.substr(told, failed.m_Errors.find('\n', told) - told);
    EXPECT_NE(line.find("\"" + c.m_Game + "\": " + c.m_Reason), std::string::npos) << line;
    // ...and is back on the start page, not on an empty loading page.
    ASSERT_EQ(shown.info.width, start.info.width) << c.m_Game;
    ASSERT_EQ(shown.info.height, start.info.height) << c.m_Game;
    double difference = 0.0;
    for (size_t i = 0; i < start.argb.size(); ++i)
      difference += std::abs(ChannelMean(shown.argb[i]) - ChannelMean(start.argb[i]));
    EXPECT_LT(difference / double(start.argb.size()), 2.0) << c.m_Game;
  }
}
