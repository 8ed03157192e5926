// The real player, headless, on the sample's interface with the readme the
// sample tools write beside it: the start page's hypertext box shows the
// text, and a double click posted to the window selects a word.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/player_app.h"
#include "platform/window/message_box.h"
#include "render/renderer.h"
#include "tests/app/frame_colours.h"
#include "tests/app/player_folders.h"
#include "tests/app/player_window.h"
#include "tests/app/sample_interface.h"
#include "tests/app/sample_player_fixture.h"
#include "tests/support/back_buffer.h"
#include "ui/interface_2d.h"
#include "ui/interface_hypertext_box.h"
#include "ui/interface_input.h"

namespace
{
class START_PAGE_README : public SAMPLE_PLAYER_FIXTURE
{
protected:
  // The readme make-sample wrote, beside the archive the player opens.
  void CopyReadme()
  {
    const std::filesystem::path written = GetSampleInterface().m_Archive.parent_path() / PLAYER_README_NAME;
    ASSERT_TRUE(std::filesystem::exists(written)) << "make-sample wrote no " << PLAYER_README_NAME;
    std::filesystem::copy_file(written, m_Folders.Path() / "start" / PLAYER_README_NAME);
  }

  bool StartPlayer()
  {
    if (!StartPlayerApp(m_App))
      return false;
    Frame();
    m_Box = dynamic_cast<HYPERTEXTBOX_CONTROL*>(FindElementById(ID_HYPERTEXTBOX_README));
    return true;
  }

  void Frame() { RunPlayerFrame(*m_App); }
  void PostMouse(UINT message, POINT at) { PostPlayerMouse(*m_App, message, at); }

  // The interface drawn once; the pixels of the box's rectangle as 0x00RRGGBB.
  std::vector<uint32_t> DrawnBox() { return DrawnRect(m_Box->GetScreenRect()); }

  HYPERTEXTBOX_CONTROL* m_Box = nullptr;
};

size_t Count(const std::vector<uint32_t>& pixels, bool (*test)(uint32_t))
{
  size_t found = 0;
  for (uint32_t pixel : pixels)
    found += test(pixel) ? 1 : 0;
  return found;
}
bool IsWhite(uint32_t pixel) { return pixel == 0xFFFFFF; }
} // namespace

TEST_F(START_PAGE_README, TheStartPageShowsTheReadmeAndADoubleClickSelectsAWord)
{
  CopyReadme();
  if (!StartPlayer())
    GTEST_SKIP() << "the player did not start: " << (m_Boxes.empty() ? "" : m_Boxes.back());
  ASSERT_NE(m_Box, nullptr) << "the start page's readme box";
  EXPECT_TRUE(m_Box->IsVisibleInTree());
  EXPECT_EQ(m_Box->IsReadOnly(), 1);
  ASSERT_GT(m_Box->GetLineCount(), m_Box->GetVisibleLineCount()) << "a text longer than the box scrolls";

  // Dark text on white paper inside the box's rectangle.
  const std::vector<uint32_t> before = DrawnBox();
  ASSERT_FALSE(before.empty());
  EXPECT_GT(Count(before, IsWhite), before.size() / 2);
  EXPECT_GT(Count(before, IsDark), size_t(20));

  // A double click on the first word selects it, drawn light on dark.
  const RECT rect = m_Box->GetScreenRect();
  const POINT word = {rect.left + 12, rect.top + 6};
  PostMouse(WM_MOUSEMOVE, word);
  Frame();
  for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP})
    PostMouse(message, word);
  Frame();
  ASSERT_TRUE(m_Box->HasSelection());
  std::unique_ptr<char[]> selected = m_Box->GetSelectionText(HT_FORMAT_PLAIN);
  ASSERT_NE(selected, nullptr);
  EXPECT_STREQ(selected.get(), "Welcome");
  const std::vector<uint32_t> after = DrawnBox();
  EXPECT_GT(Count(after, IsDark), Count(before, IsDark) + 100);
  EXPECT_TRUE(m_Boxes.empty()) << m_Boxes.front();
}

TEST_F(START_PAGE_README, WithoutTheReadmeTheBoxStaysEmptyAndTheStartGoesOn)
{
  if (!StartPlayer())
    GTEST_SKIP() << "the player did not start: " << (m_Boxes.empty() ? "" : m_Boxes.back());
  ASSERT_NE(m_Box, nullptr);
  EXPECT_EQ(m_Box->GetDocumentText(HT_FORMAT_PLAIN), nullptr);
  EXPECT_TRUE(m_Boxes.empty()) << m_Boxes.front();
}

TEST_F(START_PAGE_README, TheAboutBoxShowsAboutHtmlReadOnlyWithoutTheFocus)
{
  // The interface's files include the temporary folder: the text is found there.
  {
    std::ofstream about(m_Folders.Path() / "temp" / "about.html", std::ios::binary);
    about << "About the player";
  }
  if (!StartPlayer())
    GTEST_SKIP() << "the player did not start: " << (m_Boxes.empty() ? "" : m_Boxes.back());
  HYPERTEXTBOX_CONTROL* about = PLAYER_APP::GetAboutBox();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->IsReadOnly(), 1);
  EXPECT_FALSE(about->CanHaveFocus());
  std::unique_ptr<char[]> text = about->GetDocumentText(HT_FORMAT_PLAIN);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text.get()).rfind("About the player", 0), 0u);
}

TEST_F(START_PAGE_README, TheSampleAboutPageTakesItsPictureFromTheInterfaceArchive)
{
  if (!StartPlayer())
    GTEST_SKIP() << "the player did not start: " << (m_Boxes.empty() ? "" : m_Boxes.back());
  HYPERTEXTBOX_CONTROL* about = PLAYER_APP::GetAboutBox();
  ASSERT_NE(about, nullptr);
  std::unique_ptr<char[]> text = about->GetDocumentText(HT_FORMAT_PLAIN);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text.get()).find("About the player"), std::string::npos);
  // The archive is open only while the page is read.
  EXPECT_EQ(about->GetPictureArchive(), nullptr);
  const HYPERTEXT_VIEW* view = about->PeekView();
  ASSERT_NE(view, nullptr);
  bool picture = false;
  for (int32_t ordinal = 0; ordinal < view->GetOrdinalCount(); ++ordinal)
  {
    const HYPERTEXT_ELEMENT* element = view->FindElementByIndex(ordinal);
    if (element && element->GetType() == HT_PICTURE && static_cast<const HYPERTEXT_PICTURE*>(element)->GetDib())
      picture = true;
  }
  EXPECT_TRUE(picture);
}
