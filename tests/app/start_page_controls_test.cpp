// The real player, headless, on the sample's interface archive and readme, as
// a learner meets its start page: every button shows what it does, the readme
// is a Rich Text page to read that scrolls with the keys it names, the about
// page opens from the page and closes again, and the notes show what is
// typed, copied and pasted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/player_app.h"
#include "hypertext/hypertext_view.h"
#include "platform/window/clipboard.h"
#include "platform/window/virtual_keys.h"
#include "tests/app/frame_colours.h"
#include "tests/support/text_reading.h"
#include "tests/app/player_window.h"
#include "tests/app/sample_interface.h"
#include "tests/app/sample_player_fixture.h"
#include "ui/interface_2d.h"
#include "ui/interface_hypertext_box.h"

namespace
{
// The sample's start page and the panels its buttons sit on.
constexpr int32_t NOTES_BOX_ID = 21;
constexpr int32_t ABOUT_BUTTON_ID = ID_PANEL_TOGGLE_BUTTON;
constexpr int32_t ABOUT_PAGE_ID = ID_TOGGLED_PANEL;
constexpr int32_t ABOUT_CLOSE_ID = ID_PANEL_TOGGLE_BUTTON_2;

// Light pixels: a label's ink on a button's face.
bool IsLight(uint32_t pixel)
{
  return std::min({pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF}) >= 0xD0;
}

size_t CountPixels(const std::vector<uint32_t>& pixels, bool (*test)(uint32_t))
{
  return size_t(std::count_if(pixels.begin(), pixels.end(), test));
}

RECT Inset(RECT rect, int by)
{
  return {rect.left + by, rect.top + by, rect.right - by, rect.bottom - by};
}

// How many pixels of two drawings of one rectangle differ.
size_t CountDiffering(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
  size_t differing = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    differing += a[i] != b[i] ? 1 : 0;
  return differing;
}

POINT Middle(const RECT& rect)
{
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

class START_PAGE_CONTROLS : public SAMPLE_PLAYER_FIXTURE
{
protected:
  bool StartWithReadme()
  {
    const std::filesystem::path written = GetSampleInterface().m_Archive.parent_path() / PLAYER_README_NAME;
    if (!std::filesystem::exists(written))
      return false;
    std::filesystem::copy_file(written, m_Folders.Path() / "start" / PLAYER_README_NAME);
    if (!StartPlayerApp(m_App))
      return false;
    RunPlayerFrame(*m_App);
    return true;
  }

  // A left click as the window gets it: the pointer comes, then the button
  // goes down and up.
  void Click(POINT at)
  {
    PostPlayerMouse(*m_App, WM_MOUSEMOVE, at);
    RunPlayerFrame(*m_App);
    PostPlayerMouse(*m_App, WM_LBUTTONDOWN, at);
    RunPlayerFrame(*m_App);
    PostPlayerMouse(*m_App, WM_LBUTTONUP, at);
    RunPlayerFrame(*m_App);
  }

  void PressKey(uint32_t key)
  {
    PostMessageA(m_App->GetWindow(), WM_KEYDOWN, key, 0);
    PostMessageA(m_App->GetWindow(), WM_KEYUP, key, 0);
    RunPlayerFrame(*m_App);
  }

  // The caret to the end of the notes: a click on their last line, then End.
  void ToTheEnd(POINT below)
  {
    Click(below);
    PressKey(VK_END);
  }

  // Two clicks in one frame: the box takes them as a double click.
  void DoubleClick(POINT at)
  {
    PostPlayerMouse(*m_App, WM_MOUSEMOVE, at);
    RunPlayerFrame(*m_App);
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP})
      PostPlayerMouse(*m_App, message, at);
    RunPlayerFrame(*m_App);
  }


  void Type(const char* text)
  {
    for (const char* c = text; *c; ++c)
      PostMessageA(m_App->GetWindow(), WM_CHAR, WPARAM(uint8_t(*c)), 0);
    RunPlayerFrame(*m_App);
  }
};
} // namespace

TEST_F(START_PAGE_CONTROLS, EveryButtonShowsItsLabelOrPicture)
{
  if (!StartWithReadme())
    GTEST_SKIP() << "the player did not start: " << (m_Boxes.empty() ? "" : m_Boxes.back());
  // Inside a face's frame: the label's light strokes, and enough of the face
  // left round them to read it.
  auto expectLabelled = [this](const std::vector<int32_t>& ids) {
    for (int32_t id : ids)
    {
      SCOPED_TRACE(id);
      INTERFACE_ELEMENT* button = FindElementById(id);
      ASSERT_NE(button, nullptr);
      ASSERT_TRUE(button->IsVisibleInTree());
      const std::vector<uint32_t> face = DrawnRect(Inset(button->GetScreenRect(), 3));
      ASSERT_FALSE(face.empty());
      EXPECT_GT(CountPixels(face, IsLight), size_t(15));
      EXPECT_LT(CountPixels(face, IsLight), face.size() / 2);
    }
  };
  expectLabelled({153, 156, ABOUT_BUTTON_ID});
  // The camera panel's seven buttons and the conversation panel's two, drawn
  // as the game page shows them.
  for (int32_t panel : {int32_t(ID_GAME_SCREEN), 197, 191})
  {
    INTERFACE_ELEMENT* screen = FindElementById(panel);
    ASSERT_NE(screen, nullptr) << panel;
    screen->Show(1);
  }
  expectLabelled({199, 200, 201, 202, 203, 204, 205, 195, 290});
  EXPECT_TRUE(m_Boxes.empty()) << m_Boxes.front();
}

TEST_F(START_PAGE_CONTROLS, TheReadmeIsABoxToReadAndScrollsWithPageDownAndPageUp)
{
  if (!StartWithReadme())
    GTEST_SKIP() << "the player did not start: " << (m_Boxes.empty() ? "" : m_Boxes.back());
  auto* readme = dynamic_cast<HYPERTEXTBOX_CONTROL*>(FindElementById(ID_HYPERTEXTBOX_README));
  ASSERT_NE(readme, nullptr);
  const RECT rect = readme->GetScreenRect();
  // Room for whole paragraphs, not a line or two.
  EXPECT_GE(rect.right - rect.left, 300);
  EXPECT_GE(readme->GetVisibleLineCount(), 10);
  ASSERT_GT(readme->GetLineCount(), readme->GetVisibleLineCount()) << "the text is longer than the box";

  Click({rect.left + 20, rect.top + 20});
  const std::vector<uint32_t> top = DrawnRect(rect);
  EXPECT_EQ(readme->GetScrollPosition(), 0);
  PressKey(VK_NEXT);
  // A page turned (or the last page reached), not a line or two.
  const int32_t lastFirst = readme->GetLineCount() - readme->GetVisibleLineCount();
  EXPECT_GE(readme->GetScrollPosition(), std::min(lastFirst, readme->GetVisibleLineCount() - 1))
    << "Page Down turns a page";
  // Other lines where the first ones were; the caret alone (which blinks)
  // would change a few pixels only.
  const std::vector<uint32_t> down = DrawnRect(rect);
  ASSERT_EQ(down.size(), top.size());
  EXPECT_GT(CountDiffering(down, top), size_t(1000)) << "the box shows other lines";
  PressKey(VK_PRIOR);
  EXPECT_EQ(readme->GetScrollPosition(), 0) << "Page Up goes back";
  EXPECT_LT(CountDiffering(DrawnRect(rect), top), size_t(100));
  EXPECT_TRUE(m_Boxes.empty()) << m_Boxes.front();
}

TEST_F(START_PAGE_CONTROLS, TheAboutPageOpensFromTheStartPageAndClosesAgain)
{
  if (!StartWithReadme())
    GTEST_SKIP() << "the player did not start: " << (m_Boxes.empty() ? "" : m_Boxes.back());
  INTERFACE_ELEMENT* open = FindElementById(ABOUT_BUTTON_ID);
  ASSERT_NE(open, nullptr) << "the start page offers the about page";
  ASSERT_TRUE(open->IsVisibleInTree());
  HYPERTEXTBOX_CONTROL* about = PLAYER_APP::GetAboutBox();
  ASSERT_NE(about, nullptr);
  ASSERT_NE(FindElementById(ABOUT_PAGE_ID), nullptr);
  EXPECT_FALSE(about->IsVisibleInTree());

  Click(Middle(open->GetScreenRect()));
  ASSERT_TRUE(about->IsVisibleInTree());
  // The page's paper and words cover where the start page was.
  const std::vector<uint32_t> page = DrawnRect(about->GetScreenRect());
  ASSERT_FALSE(page.empty());
  EXPECT_GT(CountPixels(page, IsLight), page.size() / 2);
  EXPECT_GT(CountPixels(page, IsDark), size_t(100));

  INTERFACE_ELEMENT* close = FindElementById(ABOUT_CLOSE_ID);
  ASSERT_NE(close, nullptr);
  ASSERT_TRUE(close->IsVisibleInTree());
  Click(Middle(close->GetScreenRect()));
  EXPECT_FALSE(about->IsVisibleInTree());
  EXPECT_TRUE(open->IsVisibleInTree());
  EXPECT_TRUE(m_Boxes.empty()) << m_Boxes.front();
}

TEST_F(START_PAGE_CONTROLS, TheNotesShowWhatIsTypedCopiedAndPastedAndTheReadmeIsARichTextPage)
{
  if (!StartWithReadme())
    GTEST_SKIP() << "the player did not start: " << (m_Boxes.empty() ? "" : m_Boxes.back());
  auto* notes = dynamic_cast<HYPERTEXTBOX_CONTROL*>(FindElementById(NOTES_BOX_ID));
  ASSERT_NE(notes, nullptr) << "the notes are a hypertext box";
  EXPECT_NE(notes->IsReadOnly(), 1);
  const RECT rect = notes->GetScreenRect();
  const RECT firstLine = {rect.left, rect.top, rect.right, rect.top + 24};
  const POINT below = {rect.left + 40, rect.top + 120}; // below the text: its last line
  const size_t before = CountPixels(DrawnRect(firstLine), IsDark);
  Click(below);
  Type("Notes of a learner");
  const size_t after = CountPixels(DrawnRect(firstLine), IsDark);
  EXPECT_GT(after, before + 60) << "before " << before << ", after " << after;
  EXPECT_EQ(ReadBoxPlainText(*notes), "Notes of a learner");

  // The readme beside the archive is a Rich Text page: its title bold, its
  // paragraphs read as text.
  auto* readme = dynamic_cast<HYPERTEXTBOX_CONTROL*>(FindElementById(ID_HYPERTEXTBOX_README));
  ASSERT_NE(readme, nullptr);
  const std::string page = ReadBoxPlainText(*readme);
  EXPECT_EQ(page.rfind("Welcome to the player.", 0), 0u) << page.substr(0, 80);
  EXPECT_EQ(page.find("rtf"), std::string::npos);
  std::unique_ptr<char[]> rich = readme->GetDocumentText(HT_FORMAT_RTF);
  ASSERT_NE(rich, nullptr);
  EXPECT_NE(std::string(rich.get()).find("\\b "), std::string::npos) << "a bold title";

  // A word copied from the readme (double click, Ctrl+C) and pasted at the
  // end of the notes (Ctrl+V).
  const RECT readmeRect = readme->GetScreenRect();
  DoubleClick({readmeRect.left + 12, readmeRect.top + 6});
  Type("\x03");
  EXPECT_EQ(ReadClipboardText(), "Welcome");
  ToTheEnd(below);
  Type("\x16");
  EXPECT_EQ(ReadBoxPlainText(*notes), "Notes of a learnerWelcome");
  // The notes' own words copy too.
  DoubleClick({rect.left + 12, rect.top + 6});
  Type("\x03");
  EXPECT_EQ(ReadClipboardText(), "Notes");
  ToTheEnd(below);
  Type("\x16");
  EXPECT_EQ(ReadBoxPlainText(*notes), "Notes of a learnerWelcomeNotes");
  EXPECT_TRUE(m_Boxes.empty()) << m_Boxes.front();
}
