#pragma once
// What the tests that run the real player on the packaged sample share: the
// test skipped when the player is not built, the package made ready in a
// folder of the test's own, and a headless run of it there.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/disk_source.h"
#include "core/zip_format.h"
#include "game/game_packaging.h"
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

// The game time of each frame of a sample run, in milliseconds: the sample
// plays with game time (its rules, the view turning with the pointer, walks,
// fades), so each frame is one fixed step of the player's clock and a
// run's frames play the same game on any machine, however loaded.
constexpr int SAMPLE_FRAME_STEP_MS = 20;

// Runs the player headless on `game` in development mode for `frames` frames
// of SAMPLE_FRAME_STEP_MS each, with `folder` as its current folder, settings
// and temporary folder; `more` adds variables (a frame to save, a key to
// hold) or replaces these (another frame step).
inline RUN_RESULT RunSampleHeadless(const std::filesystem::path& folder, const std::filesystem::path& game, int frames,
                                    const std::vector<std::string>& more = {})
{
  const std::string root = folder.string();
  RUN run;
  run.m_Arguments = {game.string(), "-devmode"};
  run.m_Environment = {"SDL_VIDEODRIVER=offscreen",
                       "SDL_AUDIODRIVER=dummy",
                       "XDG_CONFIG_HOME=" + root,
                       "XDG_RUNTIME_DIR=" + root,
                       "TMPDIR=" + root,
                       "VARNEL_FRAME_LIMIT=" + std::to_string(frames),
                       "VARNEL_FRAME_STEP=" + std::to_string(SAMPLE_FRAME_STEP_MS)};
  for (const std::string& given : more)
    std::erase_if(run.m_Environment, [&given](const std::string& entry) {
      return NamesVariable(entry, given.substr(0, given.find('=')));
    });
  run.m_Environment.insert(run.m_Environment.end(), more.begin(), more.end());
  run.m_TimeOut = SAMPLE_RUN_TIME_OUT;
  return RunPlayer(folder, run);
}

// A package's game text (its first entry, "Test.varnel") and the bytes of
// the entries after it, so that a test can play the same package with its
// game changed. False when the first entry is not a deflated one.
struct PACKAGE_GAME
{
  std::string m_Text;
  std::string m_Rest;
};

inline uint32_t ReadLittleEndian(const std::string& bytes, size_t at, int size)
{
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | uint8_t(bytes[at + size_t(i)]);
  return value;
}

inline bool ReadPackageGame(const std::filesystem::path& path, PACKAGE_GAME& game)
{
  std::ifstream stream(path, std::ios::binary);
  const std::string package((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (package.size() < 30 || ReadLittleEndian(package, 0, 4) != 0x04034B50 || ReadLittleEndian(package, 8, 2) != 8)
    return false;
  const uint32_t packed = ReadLittleEndian(package, 18, 4);
  const uint32_t size = ReadLittleEndian(package, 22, 4);
  const size_t data = 30 + ReadLittleEndian(package, 26, 2) + ReadLittleEndian(package, 28, 2);
  if (data + packed > package.size())
    return false;
  game.m_Text.assign(size, '\0');
  game.m_Rest = package.substr(data + packed);
  return InflateZipData(reinterpret_cast<const uint8_t*>(package.data()) + data, packed,
                        reinterpret_cast<uint8_t*>(game.m_Text.data()), size);
}

// Writes the package again as `name` in `folder` with `text` as its game.
inline bool WritePackageGame(const std::filesystem::path& folder, const char* name, const PACKAGE_GAME& game,
                             const std::string& text)
{
  FILEWRITER_DISK writer(folder.string().c_str());
  if (!writer.OpenFile(name, FILE_MODE_BINARY, 0))
    return false;
  const bool ok = WriteArchiveEntry(&writer, "Test.varnel", text.data(), text.size(), false) &&
                  writer.Write(game.m_Rest.data(), 1, game.m_Rest.size()) == game.m_Rest.size();
  writer.Close();
  return ok;
}

// The game text with the value of the first property `name` from `start` on
// replaced; unchanged when the text does not hold it there.
inline std::string WithPropertyAfter(std::string text, size_t start, const std::string& name,
                                     const std::string& value)
{
  const size_t at = start == std::string::npos ? start : text.find("<ATTR: NAME >" + name + "</ATTR>", start);
  const std::string open = "<ATTR: VALUE >";
  const size_t from = at == std::string::npos ? at : text.find(open, at);
  const size_t to = from == std::string::npos ? from : text.find("</ATTR>", from);
  if (to != std::string::npos)
    text.replace(from + open.size(), to - from - open.size(), value);
  return text;
}

// The game text with the value of the game's property `name` replaced (the
// game's block comes first); unchanged when the text does not hold it.
inline std::string WithGameProperty(const std::string& text, const std::string& name, const std::string& value)
{
  return WithPropertyAfter(text, 0, name, value);
}

// The game text with the value of property `name` of the first object made
// from the palette entry `entry` replaced; unchanged when there is none.
inline std::string WithObjectProperty(const std::string& text, const std::string& entry, const std::string& name,
                                      const std::string& value)
{
  return WithPropertyAfter(text, text.find("<ATTR: DATAFILE >" + entry + "</ATTR>"), name, value);
}

// The package copied into `folder` as "Keyboard.playvarnel" with the game's
// "Control Scheme" set to the keyboard's (0): runs that must not turn with a
// pointer resting at the window's edge, or that walk with the letter keys.
// Empty when the package cannot be read or written or names no scheme.
inline std::filesystem::path WriteKeyboardSchemeCopy(const std::filesystem::path& folder,
                                                     const std::filesystem::path& package)
{
  PACKAGE_GAME game;
  if (!ReadPackageGame(package, game))
    return {};
  const std::string keyboard = WithGameProperty(game.m_Text, "Control Scheme", "0");
  if (keyboard == game.m_Text || !WritePackageGame(folder, "Keyboard.playvarnel", game, keyboard))
    return {};
  return folder / "Keyboard.playvarnel";
}
