// The player's movement update driven by real key events: SDL events pushed
// into SDL's queue through the window layer, with the application's window
// holding the keyboard focus, on a walled world with a closet too small to
// move in.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "app/app.h"
#include "ui/interface_2d.h"
#include "audio/audio_manager.h"
#include "audio/audio_services.h"
#include "characters/player.h"
#include "core/property.h"
#include "core/random.h"
#include "game/game.h"
#include "objects/controller.h"
#include "platform/window/message_queue.h"
#include "platform/window/virtual_keys.h"
#include "platform/window/window.h"
#include "tests/audio/listener_probe.h"
#include "tests/game/entity_test_support.h"
#include "tests/objects/steering_test_support.h"
#include "tests/support/bytes_reader.h"
#include "tests/support/world_file_octree.h"
#include "tests/support/world_file_writer.h"
#include "world/game_world.h"
#include "world/world.h"

namespace
{
constexpr float FRAME = 1.0f / 30.0f;

// The closet: 0.6 m square and 1.8 m high around (CLOSET_X, CLOSET_Z), 5 cm
// wider and higher than the standing player on every side.
constexpr float CLOSET_X = -6.0f;
constexpr float CLOSET_Z = -6.0f;
constexpr float CLOSET_HALF = 0.3f;
constexpr float CLOSET_HEIGHT = 1.8f;

// A quad seen from both sides.
void AddTwoSidedQuad(TEST_WORLD_FILE& w, TEST_POINT a, TEST_POINT b, TEST_POINT c, TEST_POINT d)
{
  AddTestQuad(w, a, b, c, d, 0);
  AddTestQuad(w, a, d, c, b, 0);
}

// The steering world (floor, outer walls, the inner wall along x = 0 with a
// doorway at |z| < 1.5) with the closet.
TEST_WORLD_FILE MakeMovementWorld()
{
  TEST_WORLD_FILE w = MakeSteeringTestWorld();
  const float x0 = CLOSET_X - CLOSET_HALF, x1 = CLOSET_X + CLOSET_HALF;
  const float z0 = CLOSET_Z - CLOSET_HALF, z1 = CLOSET_Z + CLOSET_HALF;
  const float h = CLOSET_HEIGHT;
  AddTwoSidedQuad(w, {x0, 0, z0}, {x1, 0, z0}, {x1, h, z0}, {x0, h, z0});
  AddTwoSidedQuad(w, {x1, 0, z0}, {x1, 0, z1}, {x1, h, z1}, {x1, h, z0});
  AddTwoSidedQuad(w, {x1, 0, z1}, {x0, 0, z1}, {x0, h, z1}, {x1, h, z1});
  AddTwoSidedQuad(w, {x0, 0, z1}, {x0, 0, z0}, {x0, h, z0}, {x0, h, z1});
  AddTwoSidedQuad(w, {x0, h, z0}, {x1, h, z0}, {x1, h, z1}, {x0, h, z1});
  BuildTestWorldOctree(w, 1.0f);
  return w;
}

MATRIX Facing(const VECTOR3& right, const VECTOR3& up, const VECTOR3& forward)
{
  MATRIX rotation;
  rotation.SetIdentity();
  rotation.SetRow(0, right);
  rotation.SetRow(1, up);
  rotation.SetRow(2, forward);
  return rotation;
}

const MATRIX FACING_PLUS_Z = Facing({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
const MATRIX FACING_PLUS_X = Facing({0, 0, -1}, {0, 1, 0}, {1, 0, 0});

float Horizontal(const VECTOR3& v)
{
  return std::sqrt(v.x * v.x + v.z * v.z);
}

// The application's window, one for the whole run: the video driver's
// libraries stay loaded while it lives, so what they keep is not lost.
HWND SharedWindow()
{
  static HWND window = PLATFORM_WINDOW::Create("player", 64, 48, PLATFORM_WINDOW_HIDDEN);
  return window;
}

class PLAYER_MOVEMENT_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Window = SharedWindow();
    if (!m_Window)
      GTEST_SKIP() << "no video";
    ForgetInputEvents();
    m_Frame = std::make_unique<APP>();
    ASSERT_TRUE(m_Frame->GetOptions().SetDefaults());
    m_Frame->GetOptions().AddOption("TrapCheck", TYPED_VALUE(0.1f));
    m_Frame->GetOptions().AddOption("TrapJostle", TYPED_VALUE(1.0f));
    m_Frame->GetOptions().AddOption("FlashRed", TYPED_VALUE(true));
    m_Frame->SetWindow(m_Window);
    PLAYER::ResetTrapCheck();
    SeedRand(1);

    ClearQueryExclusions();
    const std::vector<uint8_t> bytes = WriteTestWorldFile(MakeMovementWorld());
    BYTES_READER reader(bytes);
    ASSERT_TRUE(m_GameWorld.Load(reader, &reader));
    m_Game.reset(new GAME(&m_GameWorld));
    ASSERT_TRUE(m_Game->InitialiseFrom(nullptr));
    m_GameWorld.SetGame(m_Game.get());
    m_Player = m_Game->GetPlayer();
    ASSERT_NE(m_Player, nullptr);
    ASSERT_NE(m_Player->GetProperties().Find("Walk Acceleration"), nullptr) << "the player is not initialised";
    SetMode("Playing");
    ASSERT_TRUE(PushFocusEvent(m_Window, true));
  }
  void TearDown() override
  {
    SetAudioManager(nullptr);
    PLAYER::SetScreenButtonSource(nullptr);
    if (m_Game)
      CloseTestGame(m_GameWorld, m_Game);
    if (m_Frame)
      m_Frame->SetWindow(nullptr); // the window outlives the test
    m_Frame.reset();
    ForgetInputEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    DropQueuedMessages(nullptr);
    PLAYER::ResetTrapCheck();
  }

  void SetMode(const char* mode)
  {
    ASSERT_NE(m_Player->GetProperties().Find("Player Mode"), nullptr);
    m_Player->GetProperties().Find("Player Mode")->SetValue(TYPED_VALUE(mode));
  }
  void SetScheme(int scheme) { m_Game->GetProperties().Find("Control Scheme")->SetValue(TYPED_VALUE(scheme)); }
  void Hold(std::initializer_list<uint32_t> keys)
  {
    for (uint32_t key : keys)
      ASSERT_TRUE(PushKeyEvent(m_Window, key, true)) << key;
  }
  void Release(std::initializer_list<uint32_t> keys)
  {
    for (uint32_t key : keys)
      ASSERT_TRUE(PushKeyEvent(m_Window, key, false)) << key;
  }
  void Run(int frames, float seconds = FRAME)
  {
    for (int i = 0; i < frames; ++i)
      ASSERT_TRUE(m_Player->UpdateMovement(seconds, true));
  }
  // Stands the player at (x, z) with a rotation, at rest on the floor.
  void PlaceAt(float x, float z, const MATRIX& rotation)
  {
    m_Player->SetOrientation(rotation);
    m_Player->ClearVelocity();
    m_Player->SetPosition(VECTOR3(x, m_Player->GetRadii().y + 0.01f, z));
    m_Player->SetMoving(true);
    Run(15);
  }
  VECTOR3 Position() const { return m_Player->GetTransformState().m_Position; }
  // How far the player walks from (x, z) in `frames` frames with the keys held.
  float WalkDistance(std::initializer_list<uint32_t> keys, const MATRIX& rotation, int frames = 30, float x = -8.0f,
                     float z = -2.0f)
  {
    PlaceAt(x, z, rotation);
    const VECTOR3 start = Position();
    Hold(keys);
    Run(frames);
    Release(keys);
    return Horizontal(Position() - start);
  }
  WORLD* World() const { return m_GameWorld.GetWorld(); }

  HWND m_Window = nullptr;
  std::unique_ptr<APP> m_Frame; // the application: its window, options and interface
  GAME_WORLD m_GameWorld;
  std::unique_ptr<GAME, ENTITY_GAME_RELEASER> m_Game;
  PLAYER* m_Player = nullptr;
};
} // namespace

TEST_F(PLAYER_MOVEMENT_TEST, EachSchemesKeysGiveItsCommands)
{
  struct CASE
  {
    int m_Scheme;
    uint32_t m_Key;
    uint32_t m_Flags;
  };
  const CASE cases[] = {
      {0, VK_UP, 0x1},          {0, VK_LEFT, 0x4},        {0, VK_OEM_COMMA, 0x10}, {0, VK_OEM_PERIOD, 0x20},
      {0, 'W', 0x1},            {0, 'D', 0x8},            {0, 'Q', 0x10},          {0, VK_MBUTTON, 0x801},
      {0, VK_RBUTTON, 0x800},   {0, VK_CONTROL, 0x2000},  {0, VK_SPACE, 0x200},    {0, VK_SHIFT, 0x1000},
      {1, VK_LEFT, 0x10},       {1, VK_RIGHT, 0x20},      {1, 'A', 0x40},          {1, 'Z', 0x80},
      {1, VK_LMENU, 0x4000},    {1, 'W', 0x0},            {2, 'W', 0x0},           {2, VK_SHIFT, 0x1000},
      {3, VK_SPACE, 0x801},     {4, VK_UP, 0x0},          {5, VK_SHIFT, 0x1000},   {7, 'W', 0x1},
      {7, VK_MBUTTON, 0x801},   {-1, VK_OEM_PERIOD, 0x20}, {6, 'S', 0x2},
  };
  for (const CASE& c : cases)
  {
    ASSERT_TRUE(PushKeyEvent(m_Window, c.m_Key, true));
    EXPECT_EQ(PLAYER::ReadKeyCommands(c.m_Scheme), c.m_Flags) << "scheme " << c.m_Scheme << " key " << c.m_Key;
    ASSERT_TRUE(PushKeyEvent(m_Window, c.m_Key, false));
    EXPECT_EQ(PLAYER::ReadKeyCommands(c.m_Scheme), 0u);
  }
  // Keys combine.
  Hold({'W', 'D', VK_SHIFT});
  EXPECT_EQ(PLAYER::ReadKeyCommands(0), 0x1009u);
}

TEST_F(PLAYER_MOVEMENT_TEST, OnScreenButtonsGiveTheirFlagsBySetAndScheme)
{
  PLAYER_SCREEN_BUTTONS none;
  EXPECT_EQ(PLAYER::ReadButtonCommands(none, 0).m_Flags, 0u);

  PLAYER_SCREEN_BUTTONS first;
  first.m_First[2] = true; // turn left, but the set is not shown
  first.m_Single = true;   // looked at whether shown or not
  PLAYER_BUTTON_COMMANDS result = PLAYER::ReadButtonCommands(first, 0);
  EXPECT_EQ(result.m_Flags, 0x801u);
  first.m_FirstSetShown = true;
  EXPECT_EQ(PLAYER::ReadButtonCommands(first, 0).m_Flags, 0x811u);
  EXPECT_FALSE(PLAYER::ReadButtonCommands(first, 0).m_FromScreen);

  PLAYER_SCREEN_BUTTONS third;
  third.m_ThirdSetShown = true;
  third.m_Third[2] = true;
  result = PLAYER::ReadButtonCommands(third, 0);
  EXPECT_EQ(result.m_Flags, 0x2u);
  EXPECT_TRUE(result.m_FromScreen);

  PLAYER_SCREEN_BUTTONS second;
  second.m_SecondSetShown = true;
  second.m_SecondMouseLook = true;
  for (bool& arrow : second.m_SecondArrows)
    arrow = true;
  result = PLAYER::ReadButtonCommands(second, 4);
  EXPECT_EQ(result.m_Flags, 0x8FCu);
  EXPECT_TRUE(result.m_FromScreen);
  EXPECT_FALSE(result.m_HoldYaw || result.m_HoldPitch);
  // Scheme 5: the look buttons look along one axis with the mouse.
  PLAYER_SCREEN_BUTTONS pitchOnly;
  pitchOnly.m_SecondSetShown = true;
  pitchOnly.m_SecondArrows[1] = true;
  pitchOnly.m_SecondArrows[5] = true;
  result = PLAYER::ReadButtonCommands(pitchOnly, 5);
  EXPECT_EQ(result.m_Flags, 0x820u);
  EXPECT_TRUE(result.m_HoldYaw);
  EXPECT_FALSE(result.m_HoldPitch);
  EXPECT_FALSE(result.m_FromScreen);
}

namespace
{
// The interface's buttons as a test presses them.
PLAYER_SCREEN_BUTTONS g_Pressed;
bool PressedButtons(PLAYER_SCREEN_BUTTONS& buttons)
{
  buttons = g_Pressed;
  return true;
}
} // namespace

TEST_F(PLAYER_MOVEMENT_TEST, PressedOnScreenButtonsWalkAndTurnThePlayer)
{
  g_Pressed = PLAYER_SCREEN_BUTTONS();
  g_Pressed.m_ThirdSetShown = true;
  g_Pressed.m_Third[1] = true; // forward
  PLAYER::SetScreenButtonSource(PressedButtons);
  EXPECT_GT(WalkDistance({}, FACING_PLUS_Z), 1.0f);
  g_Pressed = PLAYER_SCREEN_BUTTONS();
  g_Pressed.m_FirstSetShown = true;
  g_Pressed.m_First[3] = true; // turn right
  Run(30);
  EXPECT_GT(m_Player->GetTransformState().m_Rotation.GetRow(2).x, 0.1f);
  PLAYER::SetScreenButtonSource(nullptr);
}

TEST_F(PLAYER_MOVEMENT_TEST, TheMouseLooksWhileItsButtonIsHeldAndKeepsTurningLess)
{
  PlaceAt(-8.0f, -2.0f, FACING_PLUS_Z);
  MOUSE_INFO& mouse = m_Frame->GetInterface().GetMouseInfo();
  Hold({VK_RBUTTON});
  mouse.m_LookX = 30.0f; // degrees to the left
  Run(1);
  EXPECT_EQ(mouse.m_Relative, 1);
  const VECTOR3 turned = m_Player->GetTransformState().m_Rotation.GetRow(2);
  EXPECT_NEAR(turned.x, -std::sin(30.0f * 3.14159265f / 180.0f), 1e-4f);
  // What is left of the move keeps acting, a quarter of it.
  EXPECT_FLOAT_EQ(mouse.m_LookX, 7.5f);
  Run(1);
  EXPECT_FLOAT_EQ(mouse.m_LookX, 1.875f);
  Release({VK_RBUTTON});
  // Without the button the look values are the keys' turning: none.
  mouse.m_LookX = 30.0f;
  Run(1);
  EXPECT_EQ(mouse.m_Relative, 0);
  EXPECT_EQ(mouse.m_LookX, 0.0f);

  // In interaction mode 16 the mouse does not look.
  ASSERT_EQ(m_Frame->GetInterface().SetInteractionMode(16), 1);
  Hold({VK_RBUTTON});
  mouse.m_LookX = 30.0f;
  const VECTOR3 before = m_Player->GetTransformState().m_Rotation.GetRow(2);
  Run(1);
  EXPECT_EQ(mouse.m_Relative, 0);
  EXPECT_NEAR(m_Player->GetTransformState().m_Rotation.GetRow(2).x, before.x, 1e-6f);
  m_Frame->GetInterface().SetInteractionMode(0);
}

TEST_F(PLAYER_MOVEMENT_TEST, ThePointerAtTheViewsBorderTurnsInSchemesTwoAndThree)
{
  PlaceAt(-8.0f, -2.0f, FACING_PLUS_Z);
  m_Frame->GetInterface().GetGamePlayingPane().SetPaneRect(RECT{0, 0, 200, 100});
  MOUSE_INFO& mouse = m_Frame->GetInterface().GetMouseInfo();
  mouse.m_X = 190; // the right tenth
  mouse.m_Y = 50;
  SetScheme(0);
  Run(10);
  EXPECT_EQ(m_Player->GetYawSpeed(), 0.0f);
  SetScheme(3);
  Run(10);
  EXPECT_GT(m_Player->GetYawSpeed(), 0.0f);
  EXPECT_EQ(m_Player->GetPitchSpeed(), 0.0f);
  // A border of 0.3 reaches the pointer at the top third too.
  m_Player->GetProperties().Find("Turn Screen Border")->SetValue(TYPED_VALUE(0.3f));
  mouse.m_X = 100;
  mouse.m_Y = 20;
  Run(10);
  EXPECT_LT(m_Player->GetPitchSpeed(), 0.0f);
  m_Frame->GetInterface().GetGamePlayingPane().SetPaneRect(RECT{0, 0, 0, 0});
}

TEST_F(PLAYER_MOVEMENT_TEST, DiagonalsOutrunForwardAndLookingDownHalvesIt)
{
  const float s = std::sqrt(3.0f) * 0.5f;
  const MATRIX lookingDown = Facing({1, 0, 0}, {0, 0.5f, s}, {0, -s, 0.5f}); // 60 degrees down
  // The first step from rest is the added velocity itself: the directions
  // are summed as they are, not normalised, and only their level part walks.
  const float step = WalkDistance({'W'}, FACING_PLUS_Z, 1);
  EXPECT_GT(step, 0.0f);
  EXPECT_NEAR(WalkDistance({'W', 'D'}, FACING_PLUS_Z, 1) / step, std::sqrt(2.0f), 0.01f);
  EXPECT_NEAR(WalkDistance({'W'}, lookingDown, 1) / step, 0.5f, 0.01f);

  // Over a second of walking it stays so.
  const float forward = WalkDistance({'W'}, FACING_PLUS_Z);
  EXPECT_GT(forward, 1.0f);
  EXPECT_NEAR(WalkDistance({'W', 'D'}, FACING_PLUS_Z) / forward, std::sqrt(2.0f), 0.05f);
  EXPECT_NEAR(WalkDistance({'W'}, lookingDown) / forward, 0.5f, 0.05f);
  // Running is faster; crouching slower.
  EXPECT_GT(WalkDistance({'W', VK_SHIFT}, FACING_PLUS_Z), forward * 1.5f);
  EXPECT_LT(WalkDistance({'W', VK_CONTROL}, FACING_PLUS_Z), forward * 0.5f);
}

TEST_F(PLAYER_MOVEMENT_TEST, AWalkCoversTheSameDistanceASecondAtAnyFrameRate)
{
  // Two seconds of walking from rest, in frames of 60, 23, 14 and 5 a second
  // (the longest frame the loop hands on): the pace once levelled out, in
  // the second second, and the whole way are the same at every frame rate.
  struct WALKED
  {
    float m_Frame;
    float m_Pace;
    float m_Whole;
  };
  std::vector<WALKED> walks;
  for (float frame : {1.0f / 60.0f, 1.0f / 23.0f, 1.0f / 14.0f, 0.2f})
  {
    PlaceAt(-8.0f, -8.0f, FACING_PLUS_Z);
    const VECTOR3 start = Position();
    const int second = int(std::lround(1.0f / frame));
    Hold({'W'});
    Run(second, frame);
    const VECTOR3 middle = Position();
    Run(second, frame);
    Release({'W'});
    walks.push_back({frame, Horizontal(Position() - middle) / (float(second) * frame),
                     Horizontal(Position() - start)});
  }
  const WALKED& reference = walks.front();
  EXPECT_GT(reference.m_Pace, 2.5f);
  EXPECT_LT(reference.m_Pace, 4.0f);
  for (const WALKED& walk : walks)
  {
    EXPECT_NEAR(walk.m_Pace / reference.m_Pace, 1.0f, 0.02f) << "frames of " << walk.m_Frame << " s";
    EXPECT_NEAR(walk.m_Whole / reference.m_Whole, 1.0f, 0.03f) << "frames of " << walk.m_Frame << " s";
  }
}

TEST_F(PLAYER_MOVEMENT_TEST, JumpsNeedGround)
{
  PlaceAt(-8.0f, -2.0f, FACING_PLUS_Z);
  ASSERT_TRUE(m_Player->IsStanding());
  const float ground = Position().y;
  Hold({VK_SPACE});
  Run(1);
  Release({VK_SPACE});
  Run(5);
  EXPECT_GT(Position().y, ground + 0.5f);

  // In the air, Space adds nothing: the fall is the same without it.
  auto fall = [&](bool jump) {
    m_Player->SetOrientation(FACING_PLUS_Z);
    m_Player->ClearVelocity();
    m_Player->SetPosition(VECTOR3(-8.0f, 2.5f, -2.0f));
    m_Player->SetMoving(true);
    Run(1);
    if (jump)
      Hold({VK_SPACE});
    Run(3);
    if (jump)
      Release({VK_SPACE});
    return Position().y;
  };
  const float without = fall(false);
  EXPECT_FLOAT_EQ(fall(true), without);
  EXPECT_LT(without, 2.5f);
}

TEST_F(PLAYER_MOVEMENT_TEST, FreeviewPassesAWallThatStopsAPlayingPlayer)
{
  // The inner wall stands at x = 0 (faces at +-0.1); walk at it along +x.
  WalkDistance({'W'}, FACING_PLUS_X, 60, -1.5f, 5.0f);
  EXPECT_LT(Position().x, -0.1f);
  SetMode("Freeview");
  EXPECT_EQ(m_Player->GetMovementMode(), PLAYER_MODE_FREEVIEW);
  m_Player->SetOrientation(FACING_PLUS_X);
  m_Player->ClearVelocity();
  m_Player->SetPosition(VECTOR3(-1.5f, 1.0f, 5.0f));
  Hold({'W'});
  Run(60);
  EXPECT_GT(Position().x, 0.5f);
  // No gravity: it flew level.
  EXPECT_NEAR(Position().y, 1.0f, 0.01f);
  EXPECT_EQ(m_Player->GetMovementFlags() & (MOVE_WITH_COLLISION | MOVE_WITH_GRAVITY), 0);
  // Damping brings it to rest once the key is up.
  Release({'W'});
  Run(60);
  EXPECT_LT(m_Player->GetMoveVelocity().Length(), 0.01f);
}

TEST_F(PLAYER_MOVEMENT_TEST, FreeplayFliesWhereItLooksButWallsStillStopIt)
{
  SetMode("Freeplay");
  EXPECT_EQ(m_Player->GetMovementMode(), PLAYER_MODE_FREEPLAY);
  // Along +x, 10 degrees up.
  const float c = std::cos(10.0f * 3.14159265f / 180.0f), s = std::sin(10.0f * 3.14159265f / 180.0f);
  m_Player->SetOrientation(Facing({0, 0, -1}, {-s, c, 0}, {c, s, 0}));
  m_Player->ClearVelocity();
  m_Player->SetPosition(VECTOR3(-6.0f, 1.0f, 5.0f));
  Hold({'W'});
  Run(30);
  const VECTOR3 flown = Position();
  EXPECT_GT(flown.x, -4.5f);
  EXPECT_NEAR((flown.y - 1.0f) / (flown.x + 6.0f), s / c, 0.03f);
  // The inner wall stops it (it slides up the wall from there: nothing
  // pulls it down).
  Run(15);
  EXPECT_LT(Position().x, -0.1f);
  EXPECT_EQ(m_Player->GetMovementFlags() & MOVE_WITH_GRAVITY, 0);
  EXPECT_NE(m_Player->GetMovementFlags() & MOVE_WITH_COLLISION, 0);
}

TEST_F(PLAYER_MOVEMENT_TEST, APlayingPlayerBoxedInIsJostledAfterARoundOfTries)
{
  PlaceAt(CLOSET_X, CLOSET_Z, FACING_PLUS_Z);
  const VECTOR3 inside = Position();
  ASSERT_LT(std::fabs(inside.x - CLOSET_X), 0.05f);
  // The settling frames tried offsets too: start a round from here.
  PLAYER::ResetTrapCheck();
  World()->StartScreenFlash(0, 0, 0);
  m_Player->SetMoving(false);
  Run(26);
  EXPECT_EQ(World()->m_FlashDuration, 0u);
  EXPECT_FALSE(m_Player->IsMoving());
  Run(1);
  // Trapped: flashed, pushed, and moving with the reduced collision query.
  EXPECT_EQ(World()->m_FlashDuration, 1000u);
  EXPECT_EQ(World()->m_FlashColour, 0x800000FFu);
  EXPECT_TRUE(m_Player->IsMoving());
  EXPECT_EQ(m_Player->GetMovementFlags() & MOVE_AGAINST_ENTRIES, 0);
  EXPECT_EQ(m_Player->GetMovementMode(), PLAYER_MODE_PLAYING); // the mode itself is kept

  // Out in the open the next try is free and the round starts again.
  PlaceAt(-8.0f, 5.0f, FACING_PLUS_Z);
  World()->StartScreenFlash(0, 0, 0);
  Run(40);
  EXPECT_EQ(World()->m_FlashDuration, 0u);
}

TEST_F(PLAYER_MOVEMENT_TEST, ATrappedPlayerWithoutAJostleSpeedIsNotFlung)
{
  m_Frame->GetOptions().GetProperties()->Find("TrapJostle")->SetValue(TYPED_VALUE(0.0f));
  PlaceAt(CLOSET_X, CLOSET_Z, FACING_PLUS_Z);
  PLAYER::ResetTrapCheck();
  World()->StartScreenFlash(0, 0, 0);
  m_Player->SetMoving(false);
  Run(30);
  EXPECT_EQ(World()->m_FlashDuration, 1000u); // trapped all the same
  EXPECT_FALSE(m_Player->IsMoving());
  EXPECT_LT((Position() - VECTOR3(CLOSET_X, Position().y, CLOSET_Z)).Length(), 0.05f);
}

TEST_F(PLAYER_MOVEMENT_TEST, NoTrapCheckWhileEditingOrWithoutTheOption)
{
  SetMode("Edit");
  PlaceAt(CLOSET_X, CLOSET_Z, FACING_PLUS_Z);
  World()->StartScreenFlash(0, 0, 0);
  m_Player->SetMoving(false);
  Run(60);
  EXPECT_EQ(World()->m_FlashDuration, 0u);
  EXPECT_FALSE(m_Player->IsMoving());

  // "TrapCheck" 0 checks nothing, also while playing.
  SetMode("Playing");
  // The options are read once per run: the reset reads them again.
  m_Frame->GetOptions().GetProperties()->Find("TrapCheck")->SetValue(TYPED_VALUE(0.0f));
  PLAYER::ResetTrapCheck();
  Run(60);
  EXPECT_EQ(World()->m_FlashDuration, 0u);
}

TEST_F(PLAYER_MOVEMENT_TEST, SchemeSevenActsAsSchemeZero)
{
  SetScheme(2);
  EXPECT_LT(WalkDistance({'W'}, FACING_PLUS_Z), 0.01f);
  SetScheme(7);
  EXPECT_GT(WalkDistance({'W'}, FACING_PLUS_Z), 1.0f);

  // The on-screen arrows too: the second set's step-right arrow steps the
  // player aside in scheme 7 as in scheme 0.
  g_Pressed = PLAYER_SCREEN_BUTTONS();
  g_Pressed.m_SecondSetShown = true;
  g_Pressed.m_SecondArrows[5] = true;
  PLAYER::SetScreenButtonSource(PressedButtons);
  for (int scheme : {0, 7, -3})
  {
    SetScheme(scheme);
    EXPECT_GT(WalkDistance({}, FACING_PLUS_Z), 1.0f) << "scheme " << scheme;
  }
  PLAYER::SetScreenButtonSource(nullptr);
}

TEST_F(PLAYER_MOVEMENT_TEST, AKeyTakesThePlayerOffItsPath)
{
  PlaceAt(-8.0f, -2.0f, FACING_PLUS_Z);
  PROPERTY* follow = m_Player->GetProperties().Find("FollowPath");
  CONTROLLER* vehicle = m_Player->FindController(CONTROLLER_VEHICLE);
  ASSERT_NE(follow, nullptr);
  ASSERT_NE(vehicle, nullptr);
  follow->SetValue(TYPED_VALUE(true));
  vehicle->SetEnabled(true);
  Run(3);
  EXPECT_TRUE(follow->GetValue().AsBool());
  EXPECT_TRUE(vehicle->IsEnabled());
  Hold({VK_SHIFT});
  Run(1);
  EXPECT_FALSE(follow->GetValue().AsBool());
  EXPECT_FALSE(vehicle->IsEnabled());
}

TEST_F(PLAYER_MOVEMENT_TEST, KeysAreIgnoredWithoutTheFocus)
{
  ASSERT_TRUE(PushFocusEvent(m_Window, false));
  EXPECT_LT(WalkDistance({'W'}, FACING_PLUS_Z), 0.01f);
  ASSERT_TRUE(PushFocusEvent(m_Window, true));
  EXPECT_GT(WalkDistance({'W'}, FACING_PLUS_Z), 1.0f);
}

TEST_F(PLAYER_MOVEMENT_TEST, TurningSpeedsUpToTheLimitAndPitchStopsShortOfStraightUp)
{
  PlaceAt(-8.0f, -2.0f, FACING_PLUS_Z);
  Hold({VK_OEM_COMMA});
  Run(60);
  // Turned to the left (towards -x), at the walk turn speed.
  EXPECT_LT(m_Player->GetTransformState().m_Rotation.GetRow(2).x, -0.3f);
  EXPECT_NEAR(m_Player->GetYawSpeed(), -70.0f, 10.0f);
  Release({VK_OEM_COMMA});
  Run(30);
  EXPECT_EQ(m_Player->GetYawSpeed(), 0.0f);

  SetScheme(1); // 'A' looks up
  Hold({'A'});
  Run(150);
  const VECTOR3 forward = m_Player->GetTransformState().m_Rotation.GetRow(2);
  const float fromUp = std::acos(std::fmin(forward.y / forward.Length(), 1.0f)) * 180.0f / 3.14159265f;
  EXPECT_GE(fromUp, 0.9f);
  EXPECT_LT(fromUp, 10.0f);
  EXPECT_NEAR(forward.Length(), 1.0f, 0.001f);
}

TEST_F(PLAYER_MOVEMENT_TEST, CrouchingLowersTheBodyAndStandingRaisesIt)
{
  PlaceAt(-8.0f, -2.0f, FACING_PLUS_Z);
  EXPECT_FLOAT_EQ(m_Player->GetRadii().y, 0.875f);
  Hold({VK_CONTROL});
  Run(30);
  EXPECT_NEAR(m_Player->GetRadii().y, 0.55f, 0.01f);
  Release({VK_CONTROL});
  Run(60);
  EXPECT_NEAR(m_Player->GetRadii().y, 0.875f, 0.002f);
}

TEST_F(PLAYER_MOVEMENT_TEST, TheListenerFollowsThePlayer)
{
  AUDIO_MANAGER manager(nullptr);
  if (!manager.HasDevice())
    GTEST_SKIP() << "no sound device";
  SetAudioManager(&manager);
  // Read back through a second device object, which shares the listener.
  LISTENER_PROBE listener;
  ASSERT_EQ(listener.Open(), DS_OK);

  PlaceAt(-8.0f, -2.0f, FACING_PLUS_X);
  Hold({'W'});
  Run(10);
  const VECTOR3 before = Position();
  Run(1);
  const VECTOR3 after = Position();
  DS3DLISTENER seen = {};
  ASSERT_EQ(listener.Read(seen), DS_OK);
  EXPECT_FLOAT_EQ(seen.vPosition.x, after.x);
  EXPECT_FLOAT_EQ(seen.vPosition.y, after.y);
  EXPECT_FLOAT_EQ(seen.vPosition.z, after.z);
  EXPECT_NEAR(seen.vVelocity.x, (after.x - before.x) / FRAME, 0.01f);
  EXPECT_GT(seen.vVelocity.x, 1.0f);
  EXPECT_NEAR(seen.vOrientFront.x, 1.0f, 1e-5f);
  EXPECT_NEAR(seen.vOrientTop.y, 1.0f, 1e-5f);
  EXPECT_EQ(seen.flDistanceFactor, 1.0f);
  EXPECT_EQ(seen.flRolloffFactor, 1.0f);
  EXPECT_EQ(seen.flDopplerFactor, 1.0f);
  // A frame of no time has no velocity.
  Run(1, 0.0f);
  ASSERT_EQ(listener.Read(seen), DS_OK);
  EXPECT_EQ(seen.vVelocity.x, 0.0f);
}
