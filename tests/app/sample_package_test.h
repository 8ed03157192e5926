#pragma once
// What the tests that run the real player on the packaged sample share: the
// test skipped when the player is not built, the package made ready in a
// folder of the test's own, and a headless run of it there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "core/disk_source.h"
#include "core/zip_format.h"
#include "core/zip_source.h"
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

// A run of the player on `game` in development mode for `frames` frames of
// SAMPLE_FRAME_STEP_MS each, with `folder` as its current folder, settings
// and temporary folder; `more` adds variables (a frame to save, a key to
// hold) or replaces these (another frame step). Without a game the player
// shows its start page.
inline RUN SampleRun(const std::filesystem::path& folder, const std::filesystem::path& game, int frames,
                     const std::vector<std::string>& more)
{
  const std::string root = folder.string();
  RUN run;
  run.m_Arguments = {"-devmode"};
  if (!game.empty())
    run.m_Arguments.insert(run.m_Arguments.begin(), game.string());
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
  return run;
}

// Runs the player headless on `game` (see SampleRun).
inline RUN_RESULT RunSampleHeadless(const std::filesystem::path& folder, const std::filesystem::path& game, int frames,
                                    const std::vector<std::string>& more = {})
{
  return RunPlayer(folder, SampleRun(folder, game, frames, more));
}

// Runs the player on `game` (see SampleRun) in a window on the X server
// `display`, a desktop of the test's own, whatever display the test has.
inline RUN_RESULT RunSampleOnDesktop(const std::filesystem::path& folder, const std::filesystem::path& game,
                                     const std::string& display, int frames, std::vector<std::string> more = {})
{
  more.insert(more.begin(), {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11"});
  RUN run = SampleRun(folder, game, frames, more);
  run.m_Removed = {"WAYLAND_DISPLAY", "XAUTHORITY"};
  return RunPlayer(folder, run);
}

// The bytes of the entry `name` of the archive at `archivePath` (a package
// or the interface archive); empty when it cannot be read.
inline std::string ReadArchiveEntry(const std::filesystem::path& archivePath, const char* name)
{
  FILEREADER_ZIP archive;
  if (!archive.SetSource(archivePath.string().c_str()) || !archive.OpenFile(name, FILE_MODE_BINARY, 0))
    return {};
  const int64_t size = archive.GetSize();
  const char* data = size > 0 ? archive.GetData() : nullptr;
  std::string bytes = data ? std::string(data, size_t(size)) : std::string();
  archive.Close();
  return bytes;
}

// What a played run says of the player as it ends: where it went, in what
// game time, and which way it looked before and after.
struct PLAYED_WALK
{
  bool m_Logged = false;
  double m_Start[3] = {};
  double m_End[3] = {};
  double m_Seconds = 0.0;
  double m_FacingFrom[3] = {};
  double m_FacingTo[3] = {};
  RUN_RESULT m_Run;

  double Distance() const { return DistanceFrom(m_Start[0], m_Start[2]); }
  // How far the end lies from a point of the floor.
  double DistanceFrom(double x, double z) const
  {
    const double dx = m_End[0] - x, dz = m_End[2] - z;
    return std::sqrt(dx * dx + dz * dz);
  }
  // The angle between the first and the last view direction, in degrees.
  double TurnedDegrees() const
  {
    double dot = 0.0, from = 0.0, to = 0.0;
    for (int i = 0; i < 3; ++i)
    {
      dot += m_FacingFrom[i] * m_FacingTo[i];
      from += m_FacingFrom[i] * m_FacingFrom[i];
      to += m_FacingTo[i] * m_FacingTo[i];
    }
    const double cosine = from > 0.0 && to > 0.0 ? dot / std::sqrt(from * to) : 1.0;
    return std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / 3.14159265358979;
  }
};

// The walk a run logged; with `heldKey`, only the walk of a run that held
// that key (the log names the key) counts as logged.
inline PLAYED_WALK ReadPlayedWalk(const RUN_RESULT& run, uint32_t heldKey = 0)
{
  PLAYED_WALK walk;
  walk.m_Run = run;
  const std::string tag = "the player went from";
  const size_t at = run.m_Errors.find(tag);
  if (at == std::string::npos)
    return walk;
  const size_t lineStart = run.m_Errors.rfind('\n', at);
  const std::string who = run.m_Errors.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                                              at - (lineStart == std::string::npos ? 0 : lineStart + 1));
  if (heldKey && who != "Held key " + std::to_string(heldKey) + ": ")
    return walk;
  const std::string line = run.m_Errors.substr(at, run.m_Errors.find('\n', at) - at);
  walk.m_Logged =
      std::sscanf(line.c_str(),
                  "the player went from (%lf, %lf, %lf) to (%lf, %lf, %lf) in %lf s, facing from (%lf, %lf, %lf) to "
                  "(%lf, %lf, %lf)",
                  &walk.m_Start[0], &walk.m_Start[1], &walk.m_Start[2], &walk.m_End[0], &walk.m_End[1],
                  &walk.m_End[2], &walk.m_Seconds, &walk.m_FacingFrom[0], &walk.m_FacingFrom[1],
                  &walk.m_FacingFrom[2], &walk.m_FacingTo[0], &walk.m_FacingTo[1], &walk.m_FacingTo[2]) == 13;
  return walk;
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

// The game text with the value of the first property `name` after the text
// `after` replaced (the game's own when `after` is empty: its properties come
// first); unchanged when the text holds no such property.
inline std::string WithPropertyAfter(std::string text, const std::string& after, const std::string& name,
                                     const std::string& value)
{
  const size_t start = after.empty() ? 0 : text.find(after);
  const size_t at = start == std::string::npos ? start : text.find("<ATTR: NAME >" + name + "</ATTR>", start);
  const std::string open = "<ATTR: VALUE >";
  const size_t from = at == std::string::npos ? at : text.find(open, at);
  const size_t to = from == std::string::npos ? from : text.find("</ATTR>", from);
  if (to != std::string::npos)
    text.replace(from + open.size(), to - from - open.size(), value);
  return text;
}

// Where the sample's game text declares one of its hidden properties: a
// place to put others of the game's own before it.
inline const std::string SAMPLE_START_IMMEDIATELY_PROPERTY =
  "<OBJECT: PROPERTY >\r\n\t\t\t<ATTR: NAME >Start immediately in player</ATTR>";

// The text of a hidden game property, as the game text declares one, for a
// game that must have a property the sample leaves at its default.
inline std::string HiddenGamePropertyText(const char* name, const char* type, const char* value)
{
  return std::string("<OBJECT: PROPERTY >\r\n\t\t\t<ATTR: NAME >") + name + "</ATTR>\r\n\t\t\t<ATTR: VTYPE >" + type +
         "</ATTR>\r\n\t\t\t<ATTR: VALUE >" + value + "</ATTR>\r\n\t\t\t<ATTR: FLAGS >HIDDEN</ATTR>\r\n\t\t</OBJECT>\r\n\t\t";
}

inline std::string WithGameProperty(std::string text, const std::string& name, const std::string& value)
{
  return WithPropertyAfter(std::move(text), "", name, value);
}

// The game text without its objects of the given kinds ("PROP", "CHARACTER",
// ...), so that a test can play the same package without them.
inline std::string WithoutObjects(std::string text, std::initializer_list<const char*> kinds)
{
  for (const char* kind : kinds)
  {
    const std::string open = std::string("<OBJECT: ") + kind + " >";
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at))
    {
      // The block ends at the first close that leaves no block open.
      int depth = 0;
      size_t cursor = at;
      size_t end = std::string::npos;
      while (cursor < text.size())
      {
        const size_t nextOpen = text.find("<OBJECT:", cursor + 1);
        const size_t nextClose = text.find("</OBJECT>", cursor + 1);
        if (nextClose == std::string::npos)
          break;
        if (nextOpen != std::string::npos && nextOpen < nextClose)
        {
          ++depth;
          cursor = nextOpen;
          continue;
        }
        if (depth == 0)
        {
          end = nextClose + std::strlen("</OBJECT>");
          break;
        }
        --depth;
        cursor = nextClose;
      }
      if (end == std::string::npos)
        break;
      text.erase(at, end - at);
    }
  }
  return text;
}

// The game text with the value of every property of the type `vtype`
// ("VTYPE_INT", "VTYPE_FLOAT", ...) replaced by `value`.
inline std::string WithEveryValueOfType(std::string text, const std::string& vtype, const std::string& value)
{
  const std::string type = "<ATTR: VTYPE >" + vtype + "</ATTR>";
  const std::string open = "<ATTR: VALUE >";
  for (size_t at = text.find(type); at != std::string::npos; at = text.find(type, at + type.size()))
  {
    const size_t from = text.find(open, at);
    const size_t to = from == std::string::npos ? from : text.find("</ATTR>", from);
    // Only the value of this property: the next property's tag comes later.
    if (to == std::string::npos || text.find("</OBJECT>", at) < from)
      continue;
    text.replace(from + open.size(), to - from - open.size(), value);
  }
  return text;
}

// The game text with the value of the property `name` of the location
// called `location` replaced; unchanged when the text does not hold them.
inline std::string WithLocationProperty(const std::string& text, const std::string& location,
                                        const std::string& name, const std::string& value)
{
  return WithPropertyAfter(text, "<ATTR: VALUE >" + location + "</ATTR>", name, value);
}

// The game text with the value of property `name` of the first object made
// from the palette entry `entry` replaced; unchanged when there is none.
inline std::string WithObjectProperty(const std::string& text, const std::string& entry, const std::string& name,
                                      const std::string& value)
{
  return WithPropertyAfter(text, "<ATTR: DATAFILE >" + entry + "</ATTR>", name, value);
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
