// The real player, headless, on the sample's interface archive: the about
// screen shown and drawn, its hypertext box showing the archive's about page
// on the device - the centred heading, the keys table with its grey border and
// shaded header row, and the banner picture read from the archive.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
constexpr int32_t ABOUT_SCREEN_ID = ID_TOGGLED_PANEL;

// The colours the sample gives the page: the table's border, its header row
// and the two squares of the banner tile.
constexpr uint32_t BORDER_GREY = 0x808080;
constexpr uint32_t HEADER_GREY = 0xE0E0E0;
constexpr uint32_t BANNER_LIGHT = 0xE3B341;
constexpr uint32_t BANNER_DARK = 0xC28A1C;

// The pixels of a rectangle of the back buffer as 0x00RRGGBB.
struct AREA
{
  int m_Width = 0;
  int m_Height = 0;
  std::vector<uint32_t> m_Pixels;

  uint32_t At(int x, int y) const { return m_Pixels[size_t(y) * size_t(m_Width) + size_t(x)]; }
};

// Where pixels of a colour lie in an area: how many, and their bounds.
struct FOUND
{
  int m_Count = 0;
  int m_Left = 1 << 30;
  int m_Top = 1 << 30;
  int m_Right = -1;
  int m_Bottom = -1;
};

template <typename TEST> FOUND Find(const AREA& area, int top, int bottom, TEST test)
{
  FOUND found;
  for (int y = std::max(top, 0); y < std::min(bottom, area.m_Height); ++y)
    for (int x = 0; x < area.m_Width; ++x)
      if (test(area.At(x, y)))
      {
        ++found.m_Count;
        found.m_Left = std::min(found.m_Left, x);
        found.m_Top = std::min(found.m_Top, y);
        found.m_Right = std::max(found.m_Right, x + 1);
        found.m_Bottom = std::max(found.m_Bottom, y + 1);
      }
  return found;
}

FOUND FindColour(const AREA& area, uint32_t colour)
{
  return Find(area, 0, area.m_Height, [colour](uint32_t pixel) { return pixel == colour; });
}

// Runs of consecutive rows that pass a test.
struct BAND
{
  int m_Top = 0;
  int m_Bottom = 0;
};

template <typename TEST> std::vector<BAND> Bands(const AREA& area, TEST rowPasses)
{
  std::vector<BAND> bands;
  for (int y = 0; y < area.m_Height; ++y)
    if (rowPasses(y))
    {
      if (bands.empty() || bands.back().m_Bottom != y)
        bands.push_back({y, y + 1});
      else
        bands.back().m_Bottom = y + 1;
    }
  return bands;
}

// The longest run of one colour along a row.
int LongestRun(const AREA& area, int y, uint32_t colour)
{
  int longest = 0, run = 0;
  for (int x = 0; x < area.m_Width; ++x)
  {
    run = area.At(x, y) == colour ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

class ABOUT_PAGE : public SAMPLE_PLAYER_FIXTURE
{
protected:
  // The interface drawn once; the box's rectangle of the back buffer.
  AREA DrawnBox(const RECT& rect)
  {
    AREA area;
    area.m_Pixels = DrawnRect(rect);
    if (!area.m_Pixels.empty())
    {
      area.m_Width = rect.right - rect.left;
      area.m_Height = rect.bottom - rect.top;
    }
    return area;
  }
};
} // namespace

TEST_F(ABOUT_PAGE, TheAboutScreenDrawsTheArchivesPageOnTheDevice)
{
  if (!StartPlayerApp(m_App))
    GTEST_SKIP() << "the player did not start: " << (m_Boxes.empty() ? "" : m_Boxes.back());
  RunPlayerFrame(*m_App);
  HYPERTEXTBOX_CONTROL* about = PLAYER_APP::GetAboutBox();
  ASSERT_NE(about, nullptr);
  INTERFACE_ELEMENT* screen = FindElementById(ABOUT_SCREEN_ID);
  ASSERT_NE(screen, nullptr);
  ASSERT_FALSE(about->IsVisibleInTree()) << "the about screen starts hidden";
  ASSERT_EQ(screen->Show(1), 1);
  ASSERT_TRUE(about->IsVisibleInTree());
  RunPlayerFrame(*m_App);

  const RECT rect = about->GetScreenRect();
  const AREA box = DrawnBox(rect);
  ASSERT_FALSE(box.m_Pixels.empty()) << "the box lies inside the back buffer";
  // White paper.
  EXPECT_GT(FindColour(box, 0xFFFFFF).m_Count, box.m_Width * box.m_Height / 2);

  // The heading: the first band of dark text, taller than the line under it,
  // centred in the box.
  const std::vector<BAND> text = Bands(box, [&](int y) { return Find(box, y, y + 1, IsDark).m_Count > 0; });
  ASSERT_GE(text.size(), 2u);
  const FOUND heading = Find(box, text[0].m_Top, text[0].m_Bottom, IsDark);
  EXPECT_LT(heading.m_Top, 8);
  EXPECT_GT(text[0].m_Bottom - text[0].m_Top, text[1].m_Bottom - text[1].m_Top);
  EXPECT_NEAR((heading.m_Left + heading.m_Right) / 2, box.m_Width / 2, 12);

  // The banner tile at its own size, both colours, below the heading.
  const FOUND light = FindColour(box, BANNER_LIGHT);
  const FOUND dark = FindColour(box, BANNER_DARK);
  EXPECT_EQ(light.m_Count, 2 * 16 * 16);
  EXPECT_EQ(dark.m_Count, 2 * 16 * 16);
  EXPECT_EQ(dark.m_Right - dark.m_Left, 32);
  EXPECT_EQ(dark.m_Bottom - dark.m_Top, 32);
  EXPECT_GT(dark.m_Top, heading.m_Bottom);

  // The table below the picture: long grey lines (the edges of its four rows,
  // which anti-aliased text cannot make) and the shaded header row among them,
  // at the top.
  const std::vector<BAND> lines = Bands(box, [&](int y) { return LongestRun(box, y, BORDER_GREY) >= 100; });
  const std::vector<BAND> shade = Bands(box, [&](int y) { return LongestRun(box, y, HEADER_GREY) >= 100; });
  ASSERT_GE(lines.size(), 4u);
  ASSERT_EQ(shade.size(), 1u);
  EXPECT_GT(lines.front().m_Top, dark.m_Bottom);
  EXPECT_GT(shade[0].m_Top, lines.front().m_Top);
  EXPECT_LT(shade[0].m_Bottom, lines[2].m_Top) << "the first of four rows";
  EXPECT_GT(FindColour(box, HEADER_GREY).m_Count, 1000);
  // The header's bold words on the shade.
  EXPECT_GT(Find(box, shade[0].m_Top, shade[0].m_Bottom, IsDark).m_Count, 20);
  EXPECT_TRUE(m_Boxes.empty()) << m_Boxes.front();
}

TEST_F(ABOUT_PAGE, ThePageIsReadAsHtmlEvenWithoutClosingTags)
{
  // Paragraphs as HTML lets them be written, never closed: taken for plain
  // text, the page would show its tags.
  ASSERT_TRUE(ReplaceArchiveEntry(m_Folders.Path() / "start" / "interface.dat", "about.html",
                                  "<p>About the player<p>Plays the worlds made with the kit"));
  if (!StartPlayerApp(m_App))
    GTEST_SKIP() << "the player did not start: " << (m_Boxes.empty() ? "" : m_Boxes.back());
  HYPERTEXTBOX_CONTROL* about = PLAYER_APP::GetAboutBox();
  ASSERT_NE(about, nullptr);
  std::unique_ptr<char[]> text = about->GetDocumentText(HT_FORMAT_PLAIN);
  ASSERT_NE(text, nullptr);
  const std::string shown = text.get();
  EXPECT_NE(shown.find("About the player"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Plays the worlds"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('<'), std::string::npos) << shown;
}
