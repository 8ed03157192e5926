// The sample's camera as the player takes it in: the packaged game holds a
// pickup whose "Function" is "Camera", and the sample's interface puts the
// camera's buttons where the end-to-end run clicks them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "game/game.h"
#include "objects/pickup.h"
#include "tests/app/player_window.h"
#include "tests/app/sample_camera_buttons.h"
#include "tests/app/sample_interface.h"
#include "tests/app/sample_package_test.h"
#include "tests/app/sample_player_fixture.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/sample_session.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_pickups.h"
#include "ui/interface_element.h"
#include "world/game_world.h"

// Two independent checks of what the end-to-end camera run relies on. The first rebuilds the game
// from the package's text, with the package loaded as the session's dataset, and looks in it for
// the camera and its files. The second starts the player, runs a frame and compares the rectangles
// of the live buttons with the click constants shared with that run, so a moved button shows up
// here by its id.
TEST(SampleCamera, ThePackagedGameHoldsACameraPickup)
{
  const SAMPLE_INTERFACE& sample = GetSampleInterface();
  ASSERT_FALSE(sample.m_Archive.empty()) << sample.m_Problem;
  const std::filesystem::path folder = sample.m_Archive.parent_path();
  const std::filesystem::path package = folder / "SamplePackage.playvarnel";
  PACKAGE_GAME packaged;
  ASSERT_TRUE(ReadPackageGame(package, packaged));
  TEMP_FOLDER temp;
  std::optional<SAMPLE_SESSION> session;
  session.emplace(temp.Path());
  ASSERT_TRUE(session->Open(folder / "data"));
  session->Dataset().SetDiskMode(0);
  ASSERT_TRUE(session->Dataset().Load(package.c_str()));

  GAME_WORLD world;
  OWNED<GAME> game(GAME::CreateFromText(&world, packaged.m_Text.c_str()));
  ASSERT_NE(game, nullptr);
  world.SetGame(game.get());
  // The cast gives null both when no object has this name and when the one found is not a PICKUP,
  // so the check below covers either case.
  auto* camera = dynamic_cast<PICKUP*>(game->FindWorldObject(SAMPLE_CAMERA_NAME));
  ASSERT_NE(camera, nullptr) << "the packaged game holds no camera";
  EXPECT_TRUE(camera->IsCamera());
  // Its model and icon travel in the package.
  FILEREADER* pickups = session->Dataset().GetKindSource(PALETTE_PICKUP);
  ASSERT_NE(pickups, nullptr);
  for (const char* file : {SAMPLE_CAMERA_ENTRY, SAMPLE_CAMERA_MODEL, SAMPLE_CAMERA_ICON})
    EXPECT_TRUE(pickups->FileExists(file)) << file;
  CloseTestGame(world, game);
}

using SAMPLE_CAMERA_PANELS = SAMPLE_PLAYER_FIXTURE;

TEST_F(SAMPLE_CAMERA_PANELS, TheButtonsStandWhereTheEndToEndRunClicks)
{
  if (!StartPlayerApp(m_App))
    GTEST_SKIP() << "the player did not start: " << (m_Boxes.empty() ? "" : m_Boxes.back());
  RunPlayerFrame(*m_App);
  struct BUTTON
  {
    int m_Id;
    int m_Panel;
    int m_X;
  };
  for (const BUTTON& button : {BUTTON{201, SAMPLE_CAMERA_PANEL_ID, SAMPLE_CAMERA_TAKE_X},
                               BUTTON{204, SAMPLE_CAMERA_PANEL_ID, SAMPLE_CAMERA_WRITE_NOTE_X},
                               BUTTON{208, SAMPLE_CAMERA_NOTES_PANEL_ID, SAMPLE_CAMERA_KEEP_NOTE_X}})
  {
    SCOPED_TRACE(button.m_Id);
    INTERFACE_ELEMENT* element = FindElementById(button.m_Id);
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->GetParent(), nullptr);
    // Both panels are measured from the same origin, so a matching rectangle alone would not tell
    // which panel holds the button.
    EXPECT_EQ(element->GetParent()->GetId(), button.m_Panel);
    const RECT rect = element->GetScreenRect();
    // The click must land at least 8 pixels inside the edges. For y, 100 + 428 = 528; a row of
    // 412-444 down the panel spans 512-544 on screen, and 528 lies within 520-535.
    EXPECT_GE(button.m_X, rect.left + 8);
    EXPECT_LT(button.m_X, rect.right - 8);
    EXPECT_GE(SAMPLE_CAMERA_BUTTON_Y, rect.top + 8);
    EXPECT_LT(SAMPLE_CAMERA_BUTTON_Y, rect.bottom - 8);
  }
}
