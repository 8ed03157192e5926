// The real player executable, headless, on the packaged sample, used as a
// new player would use the camera: F6 starts camera mode, the take button
// is clicked twice, a note is written for the second picture and kept, and
// the window is closed. The player asks whether to save the pictures (a
// box without a display takes its default, Yes), the save dialog runs the
// dialog program, here a stand-in on PATH that names a file in the test's
// folder, and the storyboard is written there with both pictures and the
// note.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/object_reader.h"
#include "platform/graphics/image_codec.h"
#include "tests/app/player_run.h"
#include "tests/app/sample_camera_buttons.h"
#include "tests/app/sample_package_test.h"

namespace
{
constexpr int VK_F6_CODE = 117;
constexpr const char* NOTE = "Room one";
constexpr const char* QUESTION = "Would you like to save your digital camera pictures and notes?";

std::string ReadAll(const std::filesystem::path& path)
{
  std::ifstream stream(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& part)
{
  size_t found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++found;
  return found;
}

// A dialog program that records its arguments and answers `chosen`, as the
// dialog would print the file the user picked.
bool WriteDialogStandIn(const std::filesystem::path& folder, const std::filesystem::path& chosen)
{
  std::filesystem::create_directories(folder);
  const std::filesystem::path program = folder / "zenity";
  {
    std::ofstream script(program, std::ios::binary);
    script << "#!/bin/sh\n"
           << "printf '%s\\n' \"$@\" > '" << (folder / "arguments.txt").string() << "'\n"
           << "printf '%s\\n' '" << chosen.string() << "'\n";
    if (!script)
      return false;
  }
  return chmod(program.c_str(), 0700) == 0;
}

// The JPEG of each "CUSTOM" object of a storyboard text, inflated.
std::vector<std::vector<uint8_t>> PictureData(const std::string& text)
{
  std::vector<std::vector<uint8_t>> pictures;
  const std::string open = "<OBJECT: CUSTOM >";
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + open.size()))
  {
    const size_t from = at + open.size();
    const size_t to = text.find(OBJECT_CLOSE_TAG, from);
    const std::string body = text.substr(from, to == std::string::npos ? std::string::npos : to - from);
    std::vector<uint8_t> data;
    ReadCompressedText(body.c_str(), "Data", &data);
    pictures.push_back(std::move(data));
  }
  return pictures;
}
} // namespace

using SAMPLE_CAMERA_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_CAMERA_BINARY, PicturesTakenInPlayAreOfferedAndSavedAsAStoryboardWhenThePlayerCloses)
{
  const std::filesystem::path story = Folder() / "story.sv";
  const std::filesystem::path dialog = Folder() / "dialog";
  ASSERT_TRUE(WriteDialogStandIn(dialog, story));
  const char* path = std::getenv("PATH");

  auto at = [](int frame, const std::string& step) { return std::to_string(frame) + " " + step + ";"; };
  auto click = [](int x) { return "click " + std::to_string(x) + "," + std::to_string(SAMPLE_CAMERA_BUTTON_Y); };
  // The pictures come at once: in camera mode the view follows the pointer,
  // which starts in the window's corner and turns the view away from the
  // lit room the longer it stays there, in game time: the run's fixed frame
  // step makes that the same few frames' turn on any machine.
  const std::string script = at(6, "key " + std::to_string(VK_F6_CODE)) + at(7, click(SAMPLE_CAMERA_TAKE_X)) +
                             at(9, click(SAMPLE_CAMERA_TAKE_X)) + at(11, click(SAMPLE_CAMERA_WRITE_NOTE_X)) +
                             at(13, std::string("type ") + NOTE) + at(29, click(SAMPLE_CAMERA_KEEP_NOTE_X));
  const RUN_RESULT run = RunSampleHeadless(
    Folder(), Game(), 33,
    {"VARNEL_INPUT=" + script, "PATH=" + dialog.string() + ":" + (path && *path ? path : "/usr/bin:/bin")});
  ASSERT_FALSE(run.m_TimedOut) << run.m_Errors;
  ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
  for (const char* said : {"could not be posted", "no input is played", "ERROR"})
    EXPECT_EQ(run.m_Errors.find(said), std::string::npos) << said << "\n" << run.m_Errors;

  // Asked once, as the window closed; the dialog was a save dialog offering
  // both kinds of storyboard.
  EXPECT_EQ(Count(run.m_Errors, QUESTION), 1u) << run.m_Errors;
  const std::string arguments = ReadAll(dialog / "arguments.txt");
  ASSERT_FALSE(arguments.empty()) << "the save dialog was not shown\n" << run.m_Errors;
  EXPECT_NE(arguments.find("--save"), std::string::npos) << arguments;
  EXPECT_NE(arguments.find("*.sv"), std::string::npos) << arguments;
  EXPECT_NE(arguments.find("*.rtf"), std::string::npos) << arguments;

  // The storyboard: the header, two boards, the note on the second only, and
  // each picture a JPEG of the world at the camera's size.
  const std::string written = ReadAll(story);
  ASSERT_FALSE(written.empty()) << "no storyboard at " << story << "\n" << run.m_Errors;
  ASSERT_GE(written.size(), 12u);
  EXPECT_EQ(written.substr(0, 12), std::string("\x07Storivo\x05\x00\x00\x00", 12));
  const std::string text = written.substr(12);
  EXPECT_EQ(Count(text, "<OBJECT: SEQUENCE_ENTRY >"), 2u);
  EXPECT_EQ(Count(text, "<ATTR: Caption >"), 1u);
  EXPECT_EQ(Count(text, std::string("<ATTR: Caption >") + NOTE + "</ATTR>"), 1u);
  EXPECT_GT(text.find(NOTE), text.rfind("<OBJECT: SEQUENCE_ENTRY >")) << "the note belongs to the second picture";
  const std::vector<std::vector<uint8_t>> pictures = PictureData(text);
  ASSERT_EQ(pictures.size(), 2u);
  for (const std::vector<uint8_t>& jpeg : pictures)
  {
    IMAGE image;
    ASSERT_TRUE(jpeg.size() > 2 && jpeg[0] == 0xFF && jpeg[1] == 0xD8 && DecodeImage(jpeg.data(), jpeg.size(), image));
    EXPECT_EQ(image.info.width, 640u);
    EXPECT_EQ(image.info.height, 480u);
    // The world, not a cleared target: the picture is not one colour.
    uint32_t lowest = 0xFF, highest = 0;
    for (uint32_t argb : image.argb)
    {
      const uint32_t green = argb >> 8 & 0xFF;
      lowest = std::min(lowest, green);
      highest = std::max(highest, green);
    }
    EXPECT_GT(highest - lowest, 40u);
  }
}

// The game sets its own name, and the save dialog proposes a file named
// after it: a name of folders leading out ("../../../outside/...") proposes
// only its base name, in the player's own folder.
TEST_F(SAMPLE_CAMERA_BINARY, AGameNamedWithFoldersIsOfferedItsBaseNameInThePlayersFolder)
{
  PACKAGE_GAME package;
  ASSERT_TRUE(ReadPackageGame(Game(), package));
  const std::string text = WithGameProperty(package.m_Text, "Name", "../../../outside/storyboard_escape");
  ASSERT_NE(text, package.m_Text);
  ASSERT_TRUE(WritePackageGame(Folder(), "Escape.playvarnel", package, text));
  const std::filesystem::path dialog = Folder() / "dialog";
  ASSERT_TRUE(WriteDialogStandIn(dialog, Folder() / "story.rtf"));
  const std::filesystem::path data = Folder() / "data";
  const char* path = std::getenv("PATH");

  const std::string script = "6 key " + std::to_string(VK_F6_CODE) + ";7 click " +
                             std::to_string(SAMPLE_CAMERA_TAKE_X) + "," + std::to_string(SAMPLE_CAMERA_BUTTON_Y) + ";";
  const std::string dialogPath = "PATH=" + dialog.string() + ":" + (path && *path ? path : "/usr/bin:/bin");
  const RUN_RESULT run = RunSampleHeadless(Folder(), Folder() / "Escape.playvarnel", 12,
                                           {"VARNEL_INPUT=" + script, "XDG_DATA_HOME=" + data.string(), dialogPath});
  ASSERT_FALSE(run.m_TimedOut) << run.m_Errors;
  ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
  const std::string arguments = ReadAll(dialog / "arguments.txt");
  ASSERT_FALSE(arguments.empty()) << "the save dialog was not shown\n" << run.m_Errors;
  const std::string proposed = "--filename=" + (data / "halvern" / "storyboards" / "storyboard_escape").string() + "\n";
  EXPECT_NE(arguments.find(proposed), std::string::npos) << arguments;
  EXPECT_EQ(arguments.find("outside"), std::string::npos) << arguments;
  EXPECT_FALSE(ReadAll(Folder() / "story.rtf").empty()) << run.m_Errors;
}
