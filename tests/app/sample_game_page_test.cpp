// The sample interface file's game page: every element the game page looks
// up is there, once, under the parent the page expects, the elements the page
// draws itself are marked to be drawn by hand, and the heads-up display fits
// its 1024 x 768 units.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "tests/support/game_page_asc.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_element.h"
#include "ui/interface_file.h"
#include "ui/interface_root.h"

namespace
{
std::string ReadSampleFile()
{
  std::ifstream file(std::string(VARNEL_SOURCE_DIR) + "/data/interface/default.asc", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::unique_ptr<INTERFACE_ROOT> Parse(const std::string& text, std::string& message)
{
  ResetInterfaceRoles();
  ClearElementIds();
  auto root = std::make_unique<INTERFACE_ROOT>(1024, 768);
  if (ReadInterfaceText(*root, text.data(), text.size(), 1, &message) != 1)
    return nullptr;
  return root;
}

void Walk(INTERFACE_ELEMENT* element, const std::function<void(INTERFACE_ELEMENT*)>& visit)
{
  visit(element);
  for (size_t i = 0; i < element->GetScreenCount(); ++i)
    Walk(element->GetScreen(i), visit);
  for (size_t i = 0; i < element->GetControlCount(); ++i)
    Walk(element->GetControl(i), visit);
}

bool IsScrollBarPart(int32_t id)
{
  return id >= ID_SCROLLBAR_BUTTON_DECREMENT && id <= ID_SCROLLBAR_BUTTON_THUMB;
}

class SAMPLE_GAME_PAGE : public ::testing::Test
{
protected:
  void TearDown() override
  {
    m_Sample.reset();
    ClearElementIds();
  }

  std::unique_ptr<INTERFACE_ROOT> m_Sample;
};
} // namespace

TEST_F(SAMPLE_GAME_PAGE, HoldsEveryElementOfTheGamePageOnceUnderItsParent)
{
  // The page's full element list, by id with its parent's id.
  std::map<int32_t, int32_t> wanted;
  {
    std::string message;
    const std::string text = "*INTERFACE_ASCII\n*INTERFACE_VERSION 0x100\n*DIMENSIONS 0 0 1024 768\n*NUM_SCREENS 1\n" +
                             GamePageScreenAsc();
    std::unique_ptr<INTERFACE_ROOT> page = Parse(text, message);
    ASSERT_NE(page, nullptr) << message;
    Walk(page.get(), [&](INTERFACE_ELEMENT* element) {
      if (element != page.get() && !IsScrollBarPart(element->GetId()))
        wanted[element->GetId()] = element->GetParent() == page.get() ? -1 : element->GetParent()->GetId();
    });
  }
  ASSERT_GT(wanted.size(), 70u);

  std::string message;
  m_Sample = Parse(ReadSampleFile(), message);
  ASSERT_NE(m_Sample, nullptr) << message;
  std::map<int32_t, int> seen;
  Walk(m_Sample.get(), [&](INTERFACE_ELEMENT* element) { ++seen[element->GetId()]; });
  for (const auto& [id, parent] : wanted)
  {
    EXPECT_EQ(seen[id], 1) << "element " << id;
    INTERFACE_ELEMENT* element = m_Sample->FindById(id);
    ASSERT_NE(element, nullptr) << "element " << id;
    const INTERFACE_ELEMENT* holder = element->GetParent();
    EXPECT_EQ(holder == m_Sample.get() ? -1 : holder->GetId(), parent) << "element " << id;
  }

  // The page draws these itself; drawn as plain screens they would show
  // their whole pictures (a strip of ten digits, a full bar).
  for (int32_t id : {76, 87, 88, 104, 191, 194, 198, 207})
    EXPECT_TRUE(m_Sample->FindById(id)->HasFlags(ELEMENT_MANUALDRAW)) << id;
  for (int32_t id = ID_GPI_FIRST_DIGIT; id < ID_GPI_FIRST_DIGIT + GPI_DIGIT_COUNT; ++id)
    EXPECT_TRUE(m_Sample->FindById(id)->HasFlags(ELEMENT_MANUALDRAW)) << id;
  for (int32_t id = ID_GPI_FIRST_BAR; id < ID_GPI_FIRST_BAR + GPI_BAR_COUNT; ++id)
    EXPECT_TRUE(m_Sample->FindById(id)->HasFlags(ELEMENT_MANUALDRAW)) << id;
  for (int32_t id = ID_GPI_FIRST_SLOT; id < ID_GPI_FIRST_SLOT + GPI_SLOT_COUNT; ++id)
  {
    EXPECT_TRUE(m_Sample->FindById(id)->HasFlags(ELEMENT_MANUALDRAW)) << id;
    EXPECT_STREQ(m_Sample->FindById(id)->GetStateImageName(ELEMENT_IMAGE_PRESSED), "slot_pressed.tga");
  }
  // Only the needle's picture is wanted of the compass's first child: shown,
  // it would be drawn upright under the turned one.
  INTERFACE_ELEMENT* compass = m_Sample->FindById(ID_GPI_COMPASS);
  ASSERT_GT(compass->GetScreenCount(), 0u);
  EXPECT_STREQ(compass->GetScreen(0)->GetStateImageName(ELEMENT_IMAGE_NORMAL), "needle.tga");
  EXPECT_FALSE(compass->GetScreen(0)->IsVisible());

  // A click on the view's bare parts reaches the game screen itself.
  EXPECT_TRUE(m_Sample->FindById(ID_GPI_HUD_CONTAINER)->HasFlags(ELEMENT_PASSTHROUGHMOUSE));
  // Shown at first: the status display, compass, map, inventory and the
  // arrow and space indicators; the panels and the other indicators wait.
  for (int32_t id : {76, 77, 84, 89, 100, 291, 296, 355})
    EXPECT_TRUE(m_Sample->FindById(id)->IsVisible()) << id;
  for (int32_t id : {87, 191, 197, 206, 297, 303, 313})
    EXPECT_FALSE(m_Sample->FindById(id)->IsVisible()) << id;
  // The camera button took the ready screen's old id; the ready layer still
  // holds its screen.
  EXPECT_EQ(m_Sample->FindById(ID_GPI_CAMERA_BUTTON)->GetParent(), m_Sample->FindById(ID_GPI_INVENTORY));
  EXPECT_EQ(m_Sample->FindById(347)->GetScreenCount(), 1u);
}

TEST_F(SAMPLE_GAME_PAGE, TheHeadsUpDisplayFitsItsUnits)
{
  std::string message;
  m_Sample = Parse(ReadSampleFile(), message);
  ASSERT_NE(m_Sample, nullptr) << message;
  INTERFACE_ELEMENT* hud = m_Sample->FindById(ID_GPI_HUD_CONTAINER);
  ASSERT_NE(hud, nullptr);
  EXPECT_EQ(hud->GetParent(), m_Sample->FindById(GAME_PLAYING_SCREEN_ID));
  EXPECT_EQ(hud->GetWidth(), 1024);
  EXPECT_EQ(hud->GetHeight(), 768);
  // Each element inside its parent, so inside the HUD's units.
  std::function<void(INTERFACE_ELEMENT*)> check = [&](INTERFACE_ELEMENT* element) {
    for (size_t i = 0; i < element->GetScreenCount() + element->GetControlCount(); ++i)
    {
      INTERFACE_ELEMENT* child = i < element->GetScreenCount() ? element->GetScreen(i)
                                                                : element->GetControl(i - element->GetScreenCount());
      EXPECT_GE(child->GetLeft(), 0) << child->GetId();
      EXPECT_GE(child->GetTop(), 0) << child->GetId();
      EXPECT_LE(child->GetRight(), element->GetWidth()) << child->GetId() << " in " << element->GetId();
      EXPECT_LE(child->GetBottom(), element->GetHeight()) << child->GetId() << " in " << element->GetId();
      EXPECT_GT(child->GetWidth(), 0) << child->GetId();
      EXPECT_GT(child->GetHeight(), 0) << child->GetId();
      check(child);
    }
  };
  check(hud);
}
