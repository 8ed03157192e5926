/*
 * Pins what a message box answers when nobody can click it, and how the cursor's display count
 * moves. One test checks the default answer worked out from the type alone; the next two call the
 * box without a usable display and compare the answer and the captured stderr text; a further one
 * hands the box to a hook. Environment variables, the hook and the cursor count outlive a test, so
 * a test sets the state it needs first.
 */
#include "platform/window/message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

TEST(MessageBox, DefaultAnswerIsTheDefaultButton)
{
  struct CASE
  {
    uint32_t type;
    int answer;
  } cases[] = {
    {MB_OK, IDOK},
    {MB_OK | MB_ICONERROR, IDOK},
    {MB_OKCANCEL, IDOK},
    {MB_YESNO | MB_ICONQUESTION, IDYES},
    {MB_YESNO | MB_DEFBUTTON2, IDNO},
    {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
    {MB_RETRYCANCEL, IDRETRY},
    {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
    {MB_OK | MB_DEFBUTTON3, IDOK}, // no third button: the first is the default
  };
  for (const CASE& c : cases)
    EXPECT_EQ(GetMessageBoxDefaultAnswer(c.type), c.answer) << std::hex << c.type;
}

TEST(MessageBox, WithoutDisplayPrintsAndAnswersTheDefault)
{
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  testing::internal::CaptureStderr();
  // The second button of a Yes/No box is No, so IDNO shows that the default flag counts and not
  // just the first button.
  int answer = MessageBox(nullptr, "Failed to reset the renderer", "Varnel Player - 1, 0", MB_YESNO | MB_DEFBUTTON2);
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, IDNO);
  EXPECT_NE(printed.find("Varnel Player - 1, 0"), std::string::npos);
  EXPECT_NE(printed.find("Failed to reset the renderer"), std::string::npos);
}

TEST(MessageBox, WithNoDriverChosenAndNoDisplayNamedPrints)
{
  // Values are copied, since the pointer from getenv may not outlive unsetenv. A variable that was
  // absent is not saved and so stays absent.
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"})
  {
    if (const char* value = std::getenv(name))
      saved.emplace_back(name, value);
    unsetenv(name);
  }
  testing::internal::CaptureStderr();
  int answer = MessageBox(nullptr, "Failed to create the application's main window", "Varnel Player", MB_OK);
  std::string printed = testing::internal::GetCapturedStderr();
  for (const auto& [name, value] : saved)
    setenv(name.c_str(), value.c_str(), 1);
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(printed, "Varnel Player: Failed to create the application's main window\n");
}

TEST(MessageBox, HookSeesTheBoxAndAnswers)
{
  std::string text, caption;
  uint32_t type = 0;
  SetMessageBoxHook([&](const char* t, const char* c, uint32_t ty) {
    text = t;
    caption = c;
    type = ty;
    return IDNO;
  });
  EXPECT_EQ(MessageBox(nullptr, "Continue?", "Question", MB_YESNO | MB_ICONWARNING), IDNO);
  // The hook refers to this test's locals, so it must go before they do.
  SetMessageBoxHook(nullptr);
  EXPECT_EQ(text, "Continue?");
  EXPECT_EQ(caption, "Question");
  EXPECT_EQ(type, MB_YESNO | MB_ICONWARNING);
  // An unknown button set shows nothing.
  EXPECT_EQ(MessageBox(nullptr, "x", "y", 0x000E), 0);
}

TEST(Cursor, DisplayCountIsKeptAsAPairedCounter)
{
  ResetCursorDisplayCount();
  EXPECT_EQ(ShowCursor(false), -1);
  EXPECT_EQ(ShowCursor(false), -2);
  EXPECT_EQ(ShowCursor(true), -1);
  EXPECT_EQ(ShowCursor(true), 0);
  EXPECT_EQ(ShowCursor(true), 1);
  ResetCursorDisplayCount();
  EXPECT_EQ(ShowCursor(true), 1);
  ResetCursorDisplayCount();
}
