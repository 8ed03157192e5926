// The pathfinder's debug view in the player: the packaged sample played in
// development mode with "pfdebug", two F7 presses posted to the window step
// the view to the sector outlines, and the next frame shows them in green
// over the rooms (read back from the device). The floors are covered and a
// path leads from room one to room two.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/player_app.h"
#include "platform/window/message_box.h"
#include "platform/window/message_queue.h"
#include "platform/window/virtual_keys.h"
#include "platform/window/window.h"
#include "render/renderer.h"
#include "tests/app/player_folders.h"
#include "tests/app/player_window.h"
#include "tests/app/sample_interface.h"
#include "tests/support/back_buffer.h"
#include "ui/interface_2d.h"
#include "world/game_world.h"
#include "world/pathfinder.h"

namespace
{
class PATH_DEBUG_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetMessageBoxHook([this](const char* text, const char*, uint32_t) {
      m_Boxes += text;
      m_Boxes += "\n";
      return IDOK;
    });
    std::string problem;
    ASSERT_TRUE(CopySampleInterface(m_Folders.Path() / "start" / "interface.dat", &problem)) << problem;
    m_Game = GetSampleInterface().m_Archive.parent_path() / "SamplePackage.playvarnel";
    ASSERT_TRUE(std::filesystem::exists(m_Game));
    PrepareInProcessPlayer();
  }
  void TearDown() override
  {
    SetMessageBoxHook(nullptr);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  // One frame of the interface (and through its display pane the game's
  // view), read back.
  static std::vector<uint32_t> DrawFrame(PLAYER_APP& app)
  {
    app.Update(0.02f);
    EXPECT_TRUE(g_Renderer->BeginScene(0.0f));
    g_Renderer->Clear(0);
    app.GetInterface().Draw();
    g_Renderer->EndScene();
    return ReadBackBufferPixels(g_Renderer->GetDevice());
  }

  // Pixels of the outlines' pure green in the view between the heads-up
  // display's parts (its status bars are green too).
  static int CountGreen(const std::vector<uint32_t>& pixels)
  {
    const int width = g_Renderer->GetBackBufferWidth(), height = g_Renderer->GetBackBufferHeight();
    if (pixels.size() < size_t(width) * size_t(height))
      return 0;
    int count = 0;
    for (int y = height / 8; y < height * 55 / 64; ++y)
      for (int x = width / 8; x < width * 49 / 64; ++x)
      {
        const uint32_t argb = pixels[size_t(y) * size_t(width) + size_t(x)];
        const int r = int(argb >> 16 & 0xFF), g = int(argb >> 8 & 0xFF), b = int(argb & 0xFF);
        count += (g > 200 && r < 60 && b < 60) ? 1 : 0;
      }
    return count;
  }

  static void PumpMessages(HWND window)
  {
    MSG message;
    while (PeekMessageA(&message, window, 0, 0, PM_REMOVE))
    {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

  // The sample started in development mode with "pfdebug", its world loaded.
  bool StartSample(PLAYER_APP& app) { return StartGameInPlayer(app, m_Game.string(), "-devmode -pfdebug"); }

  PLAYER_FOLDERS m_Folders;
  std::filesystem::path m_Game;
  std::string m_Boxes;
};
} // namespace

TEST_F(PATH_DEBUG_TEST, TwoF7PressesDrawTheSectorOutlinesOverTheRooms)
{
  PLAYER_APP app;
  ASSERT_TRUE(StartSample(app)) << m_Boxes;
  PATHFINDER& pathfinder = app.GetGameWorld().GetPathfinder();
  // The rooms, the corridor and the wing all have sectors, and with
  // "pfdebug" their outlines were kept.
  ASSERT_EQ(pathfinder.GetLocationCount(), 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(pathfinder.GetLocation(i)->m_Sectors.empty()) << i;
  EXPECT_GE(pathfinder.GetDebugList(PATH_DEBUG_OUTLINES).GetCount(), 8);
  EXPECT_EQ(pathfinder.GetDebugMode(), 0);

  const int before = CountGreen(DrawFrame(app));
  HWND window = app.GetWindow();
  ASSERT_NE(window, nullptr);
  PostMessageA(window, WM_KEYDOWN, VK_F7, 0);
  PostMessageA(window, WM_KEYDOWN, VK_F7, 0);
  PumpMessages(window);
  EXPECT_EQ(pathfinder.GetDebugMode(), 2);
  const int after = CountGreen(DrawFrame(app));
  // Thin lines, but over the whole floor in view: hundreds of pixels where
  // there were next to none.
  EXPECT_GT(after, 300) << "before " << before;
  EXPECT_GT(after, 10 * (before + 1)) << "before " << before;

  // Five more presses come round to nothing drawn again.
  for (int i = 0; i < 5; ++i)
    PostMessageA(window, WM_KEYDOWN, VK_F7, 0);
  PumpMessages(window);
  EXPECT_EQ(pathfinder.GetDebugMode(), 0);
  EXPECT_LE(CountGreen(DrawFrame(app)), before + 10);
}

TEST_F(PATH_DEBUG_TEST, TheSampleFloorsAreCoveredAndAPathLeadsFromRoomToRoom)
{
  PLAYER_APP app;
  ASSERT_TRUE(StartSample(app)) << m_Boxes;
  PATHFINDER& pathfinder = app.GetGameWorld().GetPathfinder();
  ASSERT_EQ(pathfinder.GetLocationCount(), 4);
  // Each floor is covered but for a strip along the walls: the 18 x 18 m
  // rooms, the 6 x 6 m corridor (whose open sides are walkable) and the
  // wing's 8 x 8 m hall with its 2 x 5 m passage.
  const float floorArea[4] = {18.0f * 18.0f, 18.0f * 18.0f, 6.0f * 6.0f, 8.0f * 8.0f + 2.0f * 5.0f};
  for (int i = 0; i < 4; ++i)
  {
    float covered = 0.0f;
    for (const auto& sector : pathfinder.GetLocation(i)->m_Sectors)
      covered += sector->GetWidth() * sector->GetDepth();
    EXPECT_GT(covered, 0.75f * floorArea[i]) << i;
    EXPECT_LE(covered, floorArea[i]) << i;
  }
  // Both doorways of the corridor and the wing's entrance lead on: two
  // exits each way.
  EXPECT_EQ(pathfinder.GetExitLinks().size(), 6u);
  // From a corner of room one to the far corner of room two: the straight
  // line meets walls, so the path bends through the corridor.
  POINT_LIST& path = pathfinder.GetLastPath();
  EXPECT_TRUE(pathfinder.FindPath(VECTOR3(-15, 0.1f, 3), VECTOR3(-3, 0.1f, 39), path, 0.0f));
  EXPECT_GE(path.GetCount(), 3);
  if (path.GetCount() >= 1)
  {
    EXPECT_NEAR(path[path.GetCount() - 1].x, -3.0f, 0.3f);
    EXPECT_NEAR(path[path.GetCount() - 1].z, 39.0f, 0.3f);
  }
  // The path crosses the middle of the corridor (z = 21) between its walls.
  bool throughCorridor = false;
  for (int i = 0; i + 1 < path.GetCount(); ++i)
  {
    const VECTOR3 a = path[i], b = path[i + 1];
    if ((a.z - 21.0f) * (b.z - 21.0f) > 0.0f || a.z == b.z)
      continue;
    const float x = a.x + (b.x - a.x) * (21.0f - a.z) / (b.z - a.z);
    throughCorridor = throughCorridor || (x > -12.0f && x < -6.0f);
  }
  EXPECT_TRUE(throughCorridor);
}
