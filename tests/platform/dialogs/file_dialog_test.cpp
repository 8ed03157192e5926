#include "platform/dialogs/file_dialog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/window/message_box.h"

namespace
{
constexpr char FILTER[] = "JPEG Image\0*.jpg\0Pictures\0*.png;*.bmp\0";

class FILE_DIALOG_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Folder = std::filesystem::temp_directory_path() /
               ("varnel_dialog_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_Folder);
  }
  void TearDown() override
  {
    SetFileDialogHook({});
    SetFileDialogProgram("");
    SetMessageBoxHook({});
    std::filesystem::remove_all(m_Folder);
  }
  // A stand-in for the dialog program: records its arguments one a line, then
  // prints `answer` and ends with `status`.
  std::string WriteProgram(const std::string& answer, int status)
  {
    std::string path = (m_Folder / "fake-dialog").string();
    std::ofstream script(path);
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (m_Folder / "args").string()
           << "'\nprintf '%s\\n' '" << answer << "'\nexit " << status << "\n";
    script.close();
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string ReadArguments()
  {
    std::ifstream file(m_Folder / "args");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::filesystem::path m_Folder;
};

OPENFILENAMEA MakeSaveRequest(char* buffer, DWORD size)
{
  OPENFILENAMEA request;
  request.lpstrFilter = FILTER;
  request.lpstrFile = buffer;
  request.nMaxFile = size;
  request.lpstrInitialDir = "\\home\\user\\games";
  request.lpstrDefExt = "jpg";
  request.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
  return request;
}
} // namespace

TEST_F(FILE_DIALOG_TEST, ScriptedAnswerTakesTheDefaultExtensionAndCancelLeavesTheBuffer)
{
  char buffer[64] = "Untitled.jpg";
  OPENFILENAMEA request = MakeSaveRequest(buffer, sizeof buffer);
  bool sawSave = false;
  std::string proposed;
  SetFileDialogHook([&](const OPENFILENAMEA& seen, bool save, std::string& chosen) {
    sawSave = save;
    proposed = seen.lpstrFile;
    chosen = "/tmp/shot";
    return true;
  });
  EXPECT_TRUE(GetSaveFileNameA(&request));
  EXPECT_TRUE(sawSave);
  EXPECT_EQ(proposed, "Untitled.jpg");
  EXPECT_STREQ(buffer, "/tmp/shot.jpg");

  SetFileDialogHook([](const OPENFILENAMEA&, bool, std::string&) { return false; });
  EXPECT_FALSE(GetSaveFileNameA(&request));
  EXPECT_STREQ(buffer, "/tmp/shot.jpg");
}

TEST_F(FILE_DIALOG_TEST, AnswerLongerThanTheBufferOrMissingForOpenIsRefused)
{
  char small[8] = "";
  OPENFILENAMEA request = MakeSaveRequest(small, sizeof small);
  SetFileDialogHook([](const OPENFILENAMEA&, bool, std::string& chosen) {
    chosen = "/a/long/path.jpg";
    return true;
  });
  EXPECT_FALSE(GetSaveFileNameA(&request));
  EXPECT_STREQ(small, "");

  char buffer[260] = "";
  OPENFILENAMEA open = MakeSaveRequest(buffer, sizeof buffer);
  open.Flags = OFN_FILEMUSTEXIST;
  std::string missing = (m_Folder / "absent.jpg").string();
  SetFileDialogHook([&](const OPENFILENAMEA&, bool, std::string& chosen) {
    chosen = missing;
    return true;
  });
  EXPECT_FALSE(GetOpenFileNameA(&open));
  std::ofstream(missing) << "x";
  EXPECT_TRUE(GetOpenFileNameA(&open));
  EXPECT_EQ(std::string(buffer), missing);
}

TEST_F(FILE_DIALOG_TEST, ArgumentsNameTheFolderTheProposedFileAndEachFilter)
{
  char buffer[64] = "Sample.jpg";
  OPENFILENAMEA request = MakeSaveRequest(buffer, sizeof buffer);
  std::vector<std::string> expected = {"--file-selection",
                                       "--title=Save As",
                                       "--save",
                                       "--confirm-overwrite",
                                       "--filename=/home/user/games/Sample.jpg",
                                       "--file-filter=JPEG Image | *.jpg",
                                       "--file-filter=Pictures | *.png *.bmp"};
  EXPECT_EQ(BuildFileDialogArguments(request, true), expected);

  buffer[0] = 0;
  request.lpstrInitialDir = nullptr;
  request.lpstrFilter = nullptr;
  EXPECT_EQ(BuildFileDialogArguments(request, false),
            (std::vector<std::string>{"--file-selection", "--title=Open"}));
}

TEST_F(FILE_DIALOG_TEST, ProgramRunsWithoutAShellAndItsAnswerIsTaken)
{
  char buffer[260] = "it's $(touch pwned) \"odd\".jpg";
  OPENFILENAMEA request = MakeSaveRequest(buffer, sizeof buffer);
  request.lpstrInitialDir = m_Folder.c_str();
  SetFileDialogProgram(WriteProgram("/tmp/chosen.jpg", 0));
  ASSERT_TRUE(GetSaveFileNameA(&request));
  EXPECT_STREQ(buffer, "/tmp/chosen.jpg");
  // The odd name reached the program as one argument, uninterpreted.
  EXPECT_NE(ReadArguments().find("--filename=" + m_Folder.string() + "/it's $(touch pwned) \"odd\".jpg\n"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists(m_Folder / "pwned"));
}

TEST_F(FILE_DIALOG_TEST, ProgramCancelledOrMissingAnswersCancel)
{
  char buffer[260] = "keep.jpg";
  OPENFILENAMEA request = MakeSaveRequest(buffer, sizeof buffer);
  SetFileDialogProgram(WriteProgram("/tmp/ignored.jpg", 1));
  EXPECT_FALSE(GetSaveFileNameA(&request));
  EXPECT_STREQ(buffer, "keep.jpg");

  std::string told;
  SetMessageBoxHook([&](const char* text, const char*, uint32_t) {
    told = text;
    return IDOK;
  });
  SetFileDialogProgram((m_Folder / "no-such-dialog").string());
  EXPECT_FALSE(GetOpenFileNameA(&request));
  EXPECT_STREQ(buffer, "keep.jpg");
  EXPECT_NE(told.find("command line"), std::string::npos);
}
