// The player's keys in the real player, one row a key: what each switches,
// with the sample game playing and with no game open. The keys that act on
// the game or its world leave everything alone while no game is open.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "characters/character.h"
#include "characters/player.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "platform/window/virtual_keys.h"
#include "tests/app/sample_player_fixture.h"
#include "tools/sample_media.h"
#include "tools/sample_movers.h"
#include "world/game_world.h"
#include "world/pathfinder.h"
#include "world/world_batches.h"
#include "world/world_lighting.h"

namespace
{
class SAMPLE_KEY_TABLE : public SAMPLE_PLAYER_FIXTURE
{
protected:
  void TearDown() override
  {
    // The renderer and the world switches are the program's: they go back.
    if (g_Renderer)
    {
      g_Renderer->SetWireframe(false);
      g_Renderer->m_ShowNodeMarkers = false;
      g_Renderer->m_ShowVertexNormals = false;
    }
    SetWorldNormalMapping(false);
    SetLightmapCombine(D3DTOP_MODULATE);
    SetLightmapBoost(0.0f);
    SAMPLE_PLAYER_FIXTURE::TearDown();
  }

  // The player started in development mode, on the packaged sample when
  // asked; false when it did not start.
  bool Start(bool withGame)
  {
    PrepareInProcessPlayer();
    m_App = std::make_unique<PLAYER_APP>();
    if (!withGame)
      return m_App->Initialise(nullptr, "-devmode", 1) == 1;
    const std::filesystem::path game = GetSampleInterface().m_Archive.parent_path() / "SamplePackage.playvarnel";
    return std::filesystem::exists(game) && StartGameInPlayer(*m_App, game.string(), "-devmode");
  }

  GAME* Game() const { return m_App->GetCurrentGame(); }
  CHARACTER* Guide() const
  {
    return Game() ? dynamic_cast<CHARACTER*>(Game()->FindWorldObject(SAMPLE_GUIDE_NAME)) : nullptr;
  }
};

// One key: its message and code, what it switches read as a number, and
// whether it acts while no game is open.
struct KEY_ROW
{
  const char* m_Name;
  UINT m_Message;
  WPARAM m_Key;
  std::function<double(PLAYER_APP&)> m_Read;
  bool m_ActsWithoutGame;
};

double TriggerShapesShown(PLAYER_APP& app)
{
  GAME* game = app.GetCurrentGame();
  POINTER_ARRAY<GAME_OBJECT>* triggers = game ? game->GetKindList(KIND_TRIGGER) : nullptr;
  if (!triggers || triggers->GetCount() == 0)
    return -1.0;
  auto* trigger = dynamic_cast<GAME_ENTITY*>(triggers->GetAt(0));
  return trigger ? double(trigger->GetNodeDisplayValue()) : -2.0;
}

const KEY_ROW KEY_ROWS[] = {
  {"Pause", WM_KEYDOWN, VK_PAUSE,
   [](PLAYER_APP& app) { return app.GetCurrentGame() ? double(app.GetCurrentGame()->IsPaused()) : 0.0; }, false},
  {"Home", WM_KEYDOWN, VK_HOME, [](PLAYER_APP&) { return double(GetLightmapCombine()); }, true},
  {"F1", WM_KEYDOWN, VK_F1, [](PLAYER_APP&) { return double(g_Renderer->m_FillMode); }, true},
  {"F3", WM_KEYDOWN, VK_F3, [](PLAYER_APP&) { return double(g_Renderer->m_ShowNodeMarkers); }, true},
  // One switch, read by lightmap loading and the batches: normal mapping.
  {"F4", WM_KEYDOWN, VK_F4, [](PLAYER_APP&) { return double(IsWorldNormalMapping()); }, true},
  {"F5", WM_KEYDOWN, VK_F5, [](PLAYER_APP&) { return double(g_Renderer->m_ShowVertexNormals); }, true},
  {"F7", WM_KEYDOWN, VK_F7,
   [](PLAYER_APP& app) { return double(app.GetGameWorld().GetPathfinder().GetDebugMode()); }, false},
  {"F8", WM_KEYDOWN, VK_F8, TriggerShapesShown, false},
  {"F11", WM_KEYDOWN, VK_F11,
   [](PLAYER_APP& app) {
     PLAYER* player = app.GetCurrentGame() ? app.GetCurrentGame()->GetPlayer() : nullptr;
     return player ? double(player->GetMovementMode()) : 0.0;
   },
   false},
  {"+", WM_CHAR, '+', [](PLAYER_APP&) { return double(GetLightmapBoost()); }, true},
  {"-", WM_CHAR, '-', [](PLAYER_APP&) { return double(GetLightmapBoost()); }, true},
};
} // namespace

TEST_F(SAMPLE_KEY_TABLE, EachKeySwitchesItsOwnThingAndGameKeysWaitForAGame)
{
  for (const bool withGame : {false, true})
  {
    SCOPED_TRACE(withGame ? "the sample playing" : "no game open");
    ASSERT_TRUE(Start(withGame)) << (m_Boxes.empty() ? "" : m_Boxes.back());
    ASSERT_EQ(Game() != nullptr, withGame);
    if (withGame)
    {
      // F11 steps the player only on the game page, which the sample shows
      // once started.
      for (int i = 0; i < 40 && m_App->GetInterface().GetPage() != INTERFACE_PAGE_GAME; ++i)
        RunPlayerFrame(*m_App);
      ASSERT_EQ(m_App->GetInterface().GetPage(), INTERFACE_PAGE_GAME);
    }
    // '-' follows '+' so that it has a step to take back.
    SetLightmapBoost(0.0f);
    for (const KEY_ROW& row : KEY_ROWS)
    {
      SCOPED_TRACE(row.m_Name);
      const double before = row.m_Read(*m_App);
      SendMessageA(m_App->GetWindow(), row.m_Message, row.m_Key, 0);
      EXPECT_EQ(row.m_Read(*m_App) != before, withGame || row.m_ActsWithoutGame)
        << before << " -> " << row.m_Read(*m_App);
    }

    // F6 takes the camera only from interaction mode 17.
    INTERFACE_2D& ui = m_App->GetInterface();
    ui.SetInteractionMode(INTERACTION_PLAYING);
    SendMessageA(m_App->GetWindow(), WM_KEYDOWN, VK_F6, 0);
    EXPECT_EQ(ui.GetInteractionMode(), INTERACTION_CAMERA);
    SendMessageA(m_App->GetWindow(), WM_KEYDOWN, VK_F6, 0);
    EXPECT_EQ(ui.GetInteractionMode(), INTERACTION_CAMERA);

    if (withGame)
    {
      // The guide says his welcome as the sample's rules have him do; 'y'
      // silences him and takes his subtitle away, and so does 'Y'.
      CHARACTER* guide = Guide();
      ASSERT_NE(guide, nullptr);
      for (const WPARAM key : {WPARAM('y'), WPARAM('Y')})
      {
        PROPERTY line("Effect Method Parameter", TYPED_VALUE(SAMPLE_WELCOME_LINE.m_Name));
        ASSERT_TRUE(guide->OnSay(&line));
        ASSERT_EQ(guide->GetSpeechText(), SAMPLE_WELCOME_LINE.m_Text);
        Game()->SetSpeech(SAMPLE_WELCOME_LINE.m_Text, nullptr, 0, guide);
        SendMessageA(m_App->GetWindow(), WM_CHAR, key, 0);
        EXPECT_EQ(guide->GetSpeechText(), "") << char(key);
        EXPECT_EQ(Game()->GetSpokenText(), "") << char(key);
      }
    }
    m_App.reset();
  }
}
