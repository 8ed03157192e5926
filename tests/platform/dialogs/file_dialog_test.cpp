/*
 * Drives the save and open dialog calls without a real dialog, by two routes: a hook that answers
 * inside the process, and a small shell script run in place of the dialog program. A test fills a
 * request through MakeSaveRequest, installs one of the two, makes the call, then looks at the
 * caller's buffer, the filter index or CommDlgExtendedError. The hooks and the program path
 * outlive a single call, so the fixture resets them after each test, and a test that goes from
 * hook to program clears the hook first.
 */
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
// Label and pattern strings in pairs, each ended by a zero; the zero the compiler adds to the
// literal makes the empty string that ends the list. A semicolon separates patterns within one
// entry, so this holds two filters, numbered from 1.
constexpr char FILTER[] = "JPEG Image\0*.jpg\0Pictures\0*.png;*.bmp\0";

class FILE_DIALOG_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Process id and test name together keep runs side by side from sharing a folder.
    m_Folder = std::filesystem::temp_directory_path() /
               ("varnel_dialog_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_Folder);
  }
  void TearDown() override
  {
    // The hooks capture locals of the test by reference, so they must be gone before another test
    // opens a dialog, or the call would reach variables that no longer exist.
    SetFileDialogHook({});
    SetFileDialogProgram("");
    SetMessageBoxHook({});
    std::filesystem::remove_all(m_Folder);
  }
  // A stand-in for the dialog program: records its arguments one a line, then
  // prints `answer` and ends with `status`.
  std::string WriteProgram(const std::string& answer, int status)
  {
    // The answer is pasted between single quotes in the script, so it must not hold a single quote
    // itself. Quoting "$@" keeps an argument with spaces whole, and each run overwrites the args
    // file of the run before.
    std::string path = (m_Folder / "fake-dialog").string();
    std::ofstream script(path);
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (m_Folder / "args").string()
           << "'\nprintf '%s\\n' '" << answer << "'\nexit " << status << "\n";
    // Closing flushes the text and gives up the write handle; Linux can refuse to execute a file
    // that is still open for writing.
    script.close();
    // A stream creates the file without execute permission, so it has to be added before the
    // script can be started.
    chmod(path.c_str(), 0755);
    return path;
  }
  // Gives an empty string if the script never ran, since the args file is then absent.
  std::string ReadArguments()
  {
    std::ifstream file(m_Folder / "args");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::filesystem::path m_Folder;
};

// The buffer works both ways: it holds the proposed name going in and the chosen path coming out.
// The request keeps only the pointer, so the buffer must outlive it.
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
    // Copied into a string here because lpstrFile points at the buffer that the answer is about to
    // overwrite.
    proposed = seen.lpstrFile;
    // No extension, so lpstrDefExt is added: "/tmp/shot" comes back as "/tmp/shot.jpg".
    chosen = "/tmp/shot";
    return true;
  });
  EXPECT_TRUE(GetSaveFileNameA(&request));
  EXPECT_TRUE(sawSave);
  EXPECT_EQ(proposed, "Untitled.jpg");
  EXPECT_STREQ(buffer, "/tmp/shot.jpg");

  // The buffer still holds the first answer, so a cancel that touched it would show.
  SetFileDialogHook([](const OPENFILENAMEA&, bool, std::string&) { return false; });
  EXPECT_FALSE(GetSaveFileNameA(&request));
  EXPECT_STREQ(buffer, "/tmp/shot.jpg");
}

TEST_F(FILE_DIALOG_TEST, AnswerLongerThanTheBufferOrMissingForOpenIsRefused)
{
  // Room for 7 characters and the zero, while the answer below has 16. It is refused whole, not
  // cut to fit.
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
  // Replaces the save flags, so the answer now has to name an existing file.
  open.Flags = OFN_FILEMUSTEXIST;
  std::string missing = (m_Folder / "absent.jpg").string();
  SetFileDialogHook([&](const OPENFILENAMEA&, bool, std::string& chosen) {
    chosen = missing;
    return true;
  });
  EXPECT_FALSE(GetOpenFileNameA(&open));
  // The temporary stream closes at the end of this statement, so the file exists before the next
  // call. The hook gives the same answer as before; only the disk has changed.
  std::ofstream(missing) << "x";
  EXPECT_TRUE(GetOpenFileNameA(&open));
  EXPECT_EQ(std::string(buffer), missing);
}

TEST_F(FILE_DIALOG_TEST, ArgumentsNameTheFolderTheProposedFileAndEachFilter)
{
  char buffer[64] = "Sample.jpg";
  OPENFILENAMEA request = MakeSaveRequest(buffer, sizeof buffer);
  // The folder's backslashes become slashes and the proposed name is joined to it; the semicolon
  // between patterns becomes a space. The vectors are compared whole, so order counts too.
  std::vector<std::string> expected = {"--file-selection",
                                       "--title=Save As",
                                       "--save",
                                       "--confirm-overwrite",
                                       "--filename=/home/user/games/Sample.jpg",
                                       "--file-filter=JPEG Image | *.jpg",
                                       "--file-filter=Pictures | *.png *.bmp"};
  EXPECT_EQ(BuildFileDialogArguments(request, true), expected);

  // With no name, folder or filters their arguments drop out. OFN_OVERWRITEPROMPT is still set in
  // the request, yet opening adds no --confirm-overwrite.
  buffer[0] = 0;
  request.lpstrInitialDir = nullptr;
  request.lpstrFilter = nullptr;
  EXPECT_EQ(BuildFileDialogArguments(request, false),
            (std::vector<std::string>{"--file-selection", "--title=Open"}));
}

TEST_F(FILE_DIALOG_TEST, ProgramRunsWithoutAShellAndItsAnswerIsTaken)
{
  // A quote, a command substitution and double quotes: a shell reading this name would either fail
  // on it or run the touch.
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
  // The script prints a path and still ends with 1; the status decides, and the printed path is
  // dropped.
  SetFileDialogProgram(WriteProgram("/tmp/ignored.jpg", 1));
  EXPECT_FALSE(GetSaveFileNameA(&request));
  EXPECT_STREQ(buffer, "keep.jpg");

  std::string told;
  SetMessageBoxHook([&](const char* text, const char*, uint32_t) {
    told = text;
    return IDOK;
  });
  // Nothing exists at this path, so the program cannot start. The caller sees a cancel, and the
  // user is told by a message that, for an open, mentions the command line.
  SetFileDialogProgram((m_Folder / "no-such-dialog").string());
  EXPECT_FALSE(GetOpenFileNameA(&request));
  EXPECT_STREQ(buffer, "keep.jpg");
  EXPECT_NE(told.find("command line"), std::string::npos);
}

TEST_F(FILE_DIALOG_TEST, FilterIndexGoesInAndTheHooksChoiceComesBack)
{
  char buffer[64] = "Sample";
  OPENFILENAMEA request = MakeSaveRequest(buffer, sizeof buffer);
  request.lpstrDefExt = nullptr;
  // The requested filter is the one the program shows first; the others
  // keep their order.
  request.nFilterIndex = 2;
  std::vector<std::string> arguments = BuildFileDialogArguments(request, true);
  ASSERT_GE(arguments.size(), 2u);
  EXPECT_EQ(arguments[arguments.size() - 2], "--file-filter=Pictures | *.png *.bmp");
  EXPECT_EQ(arguments.back(), "--file-filter=JPEG Image | *.jpg");
  // 0 and 3 lie outside the two filters and 1 is already the first, so each leaves the declared
  // order, with Pictures last.
  for (DWORD outOfRange : {0u, 1u, 3u})
  {
    request.nFilterIndex = outOfRange;
    EXPECT_EQ(BuildFileDialogArguments(request, true).back(), "--file-filter=Pictures | *.png *.bmp") << outOfRange;
  }

  DWORD seen = 0;
  // Takes the request by non-const reference, unlike the other hooks, so that it can write its
  // filter choice back.
  SetFileDialogHook([&](OPENFILENAMEA& asked, bool, std::string& chosen) {
    seen = asked.nFilterIndex;
    asked.nFilterIndex = 2;
    chosen = "/tmp/picked";
    return true;
  });
  request.nFilterIndex = 1;
  ASSERT_TRUE(GetSaveFileNameA(&request));
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(request.nFilterIndex, 2u);
  EXPECT_EQ(CommDlgExtendedError(), 0u);

  // The program cannot say which filter was showing.
  SetFileDialogHook({});
  SetFileDialogProgram(WriteProgram("/tmp/chosen", 0));
  // Set to 2 so that the 0 checked below must have been written by the call.
  request.nFilterIndex = 2;
  ASSERT_TRUE(GetSaveFileNameA(&request));
  EXPECT_EQ(request.nFilterIndex, 0u);
}

TEST_F(FILE_DIALOG_TEST, ExtendedErrorTellsAFailedDialogFromCancel)
{
  char buffer[260] = "keep.jpg";
  OPENFILENAMEA request = MakeSaveRequest(buffer, sizeof buffer);
  std::vector<std::string> told;
  SetMessageBoxHook([&](const char* text, const char*, uint32_t) {
    told.emplace_back(text);
    return IDOK;
  });

  // Cancel, from the hook or the program (status 1), is no error.
  SetFileDialogHook([](const OPENFILENAMEA&, bool, std::string&) { return false; });
  EXPECT_FALSE(GetSaveFileNameA(&request));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  SetFileDialogHook({});
  SetFileDialogProgram(WriteProgram("/tmp/ignored.jpg", 1));
  EXPECT_FALSE(GetSaveFileNameA(&request));
  EXPECT_EQ(CommDlgExtendedError(), 0u);

  // A program that fails otherwise, or none at all.
  SetFileDialogProgram(WriteProgram("/tmp/ignored.jpg", 3));
  EXPECT_FALSE(GetSaveFileNameA(&request));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_DIALOGFAILURE));
  SetFileDialogProgram((m_Folder / "no-such-dialog").string());
  EXPECT_FALSE(GetSaveFileNameA(&request));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_INITIALIZATION));
  // Two failed dialogs and two cancels gave one message in all.
  ASSERT_EQ(told.size(), 1u);
  // A save has no command line to name the file on.
  EXPECT_EQ(told[0].find("command line"), std::string::npos);
  EXPECT_STREQ(buffer, "keep.jpg");

  // An answer too long for the buffer.
  char small[8] = "";
  OPENFILENAMEA tight = MakeSaveRequest(small, sizeof small);
  SetFileDialogHook([](const OPENFILENAMEA&, bool, std::string& chosen) {
    chosen = "/a/long/path.jpg";
    return true;
  });
  EXPECT_FALSE(GetSaveFileNameA(&tight));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(FNERR_BUFFERTOOSMALL));
  // The next dialog starts clean.
  SetFileDialogHook([](const OPENFILENAMEA&, bool, std::string&) { return false; });
  EXPECT_FALSE(GetSaveFileNameA(&request));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}
