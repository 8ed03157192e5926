/*
 * Checks the error, message and product boxes by the text, caption and type they carry. The
 * fixture puts a hook in place of the real box: a test asks for a box, the hook stores what
 * arrived and returns the chosen answer, and the test reads the record afterwards. The last test
 * runs without the hook and reads standard error instead.
 */
#include "app/app_frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "varnel_version.h"

namespace
{
// Holds the latest box only: a new one overwrites the strings, while count goes on growing.
struct SEEN_FRAME_BOX
{
  std::string text;
  std::string caption;
  uint32_t type = 0;
  int count = 0;
};

// Records every box and answers it.
class AppFrameTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ResetCursorDisplayCount();
    SetMessageBoxHook([this](const char* text, const char* caption, uint32_t type) {
      m_Seen.text = text;
      m_Seen.caption = caption;
      m_Seen.type = type;
      ++m_Seen.count;
      // ShowCursor returns the count after its change, so raising it and taking one away gives the
      // count during the box; the call below puts it back. With a count of 0 here, the call
      // returns 1 and 0 is stored.
      m_CursorDuringBox = ShowCursor(true) - 1;
      ShowCursor(false);
      return m_Answer;
    });
  }
  void TearDown() override
  {
    SetMessageBoxHook(nullptr);
    ResetCursorDisplayCount();
  }

  SEEN_FRAME_BOX m_Seen;
  int m_Answer = IDOK;
  int m_CursorDuringBox = -100;
};
} // namespace

TEST_F(AppFrameTest, CaptionFollowsTitleAndVersion)
{
  ASSERT_EQ(g_AppFrame, nullptr);
  APP_FRAME::ReportError("Failed to build world %d", 3);
  EXPECT_EQ(m_Seen.caption, "Halvern Application");
  EXPECT_EQ(m_Seen.text, "Failed to build world 3");
  EXPECT_EQ(m_Seen.type, uint32_t(MB_ICONERROR));
  {
    APP_FRAME frame;
    EXPECT_EQ(g_AppFrame, &frame);
    APP_FRAME::ReportError("x");
    EXPECT_EQ(m_Seen.caption, "Halvern Application");
    frame.SetTitle("Varnel Player");
    APP_FRAME::ReportError("x");
    EXPECT_EQ(m_Seen.caption, "Varnel Player");
    // Until this call the caption is the title alone; afterwards it also carries the version text.
    ASSERT_EQ(frame.GetVersion(), 1);
    EXPECT_EQ(frame.GetVersionText(), VARNEL_FILE_VERSION);
    APP_FRAME::ReportError("x");
    EXPECT_EQ(m_Seen.caption, std::string("Varnel Player - ") + VARNEL_FILE_VERSION);
    EXPECT_EQ(frame.GetWindow(), nullptr);
  }
  EXPECT_EQ(g_AppFrame, nullptr);
}

TEST_F(AppFrameTest, ShowMessageAsksAndShowsTheCursorMeanwhile)
{
  APP_FRAME frame;
  frame.SetTitle("T");
  ShowCursor(false); // the game hides the system cursor
  m_Answer = IDNO;
  EXPECT_EQ(APP_FRAME::ShowMessage("Do you want to continue anyway?", MB_ICONWARNING | MB_YESNO), IDNO);
  EXPECT_EQ(m_Seen.type, uint32_t(MB_ICONWARNING | MB_YESNO));
  EXPECT_EQ(m_CursorDuringBox, 0); // shown while the box is open
  EXPECT_EQ(ShowCursor(true), 0);  // and hidden again after
}

TEST_F(AppFrameTest, LongTextsAreCutAtTheBufferSize)
{
  APP_FRAME frame;
  std::string name(10000, 'n');
  frame.SetTitle(std::string(1000, 't').c_str());
  APP_FRAME::ReportError("Failed to load %s", name.c_str());
  // The full message would be over 10000 characters. 4095 here and 511 for the caption are one
  // short of 4096 and 512, the place the terminating zero takes.
  EXPECT_EQ(m_Seen.text.size(), 4095u);
  EXPECT_EQ(m_Seen.text.rfind("Failed to load nnn", 0), 0u);
  EXPECT_EQ(m_Seen.caption.size(), 511u);
}

TEST_F(AppFrameTest, ProductBoxAndVersionStrings)
{
  char* version = GetFileVersionString();
  char* product = GetProductNameString();
  ASSERT_NE(version, nullptr);
  ASSERT_NE(product, nullptr);
  EXPECT_STREQ(version, VARNEL_FILE_VERSION);
  EXPECT_STREQ(product, VARNEL_PRODUCT_NAME);
  // Both strings come from the C heap and are the caller's to free.
  std::free(version);
  std::free(product);

  EXPECT_EQ(MessageBoxWithProduct("%s", MB_OK, std::string(2000, 'x').c_str()), IDOK);
  EXPECT_EQ(m_Seen.caption, std::string(VARNEL_PRODUCT_NAME) + " - " + VARNEL_FILE_VERSION);
  EXPECT_EQ(m_Seen.text.size(), 1023u);
}

TEST(AppFrameNoHook, ErrorBoxWithoutDisplayGoesToStandardError)
{
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(APP_FRAME::ReportError("Failed to initialise the maths library"), IDOK);
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Halvern Application"), std::string::npos);
  EXPECT_NE(printed.find("Failed to initialise the maths library"), std::string::npos);
}
