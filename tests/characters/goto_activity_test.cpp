// Walking to and after objects on the sample world: the written sample game
// loaded and built into its world with the real pathfinder, the guide driven
// by the rule methods "Go To" and "Follow" through his method table. Where
// the walk ends in idling, the idle activity counts the hand over; without
// it the change is refused and the guide stays as he is.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "characters/character.h"
#include "characters/character_activity.h"
#include "characters/goto_activity.h"
#include "characters/idle_activity.h"
#include "characters/player.h"
#include "core/random.h"
#include "game/game.h"
#include "objects/vehicle_controller.h"
#include "tests/characters/character_test_support.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/loaded_sample_game.h"
#include "tests/game/sample_location_map.h"
#include "tests/game/sample_session.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_game.h"
#include "tools/sample_movers.h"
#include "world/game_world.h"
#include "world/pathfinder.h"
#include "world/tile_map.h"

namespace
{

// The real idle activity, counting its starts.
class COUNTING_IDLE : public CHARACTER_ACTIVITY_IDLE
{
public:
  explicit COUNTING_IDLE(CHARACTER* owner) : CHARACTER_ACTIVITY_IDLE(owner) {}
  bool Start() override
  {
    ++m_Starts;
    return CHARACTER_ACTIVITY_IDLE::Start();
  }
  int m_Starts = 0;
};

// The built activities, with or without the stand-in idle.
CHARACTER_ACTIVITY_MAKER WalkingMaker(bool withIdle)
{
  return [withIdle](CHARACTER* owner, int number) -> std::unique_ptr<CHARACTER_ACTIVITY> {
    if (number == CHARACTER_ACTIVITY_NUMBER_IDLE && withIdle)
      return std::make_unique<COUNTING_IDLE>(owner);
    if (number == CHARACTER_ACTIVITY_NUMBER_GOTO)
      return std::make_unique<CHARACTER_ACTIVITY_GOTO>(owner);
    if (number == CHARACTER_ACTIVITY_NUMBER_FOLLOW)
      return std::make_unique<CHARACTER_ACTIVITY_FOLLOW>(owner);
    return nullptr;
  };
}

class SAMPLE_WALKING : public ::testing::TestWithParam<bool>
{
protected:
  // `withIdle`: the characters get the stand-in idle activity.
  void Open(bool withIdle)
  {
    m_Makers = std::make_unique<TEST_FRAMEWORK_MAKERS>(CHARACTER_BEHAVIOUR_MAKER(), WalkingMaker(withIdle));
    SeedRand(1);
    ClearQueryExclusions();
    ASSERT_TRUE(m_Sample.LoadWorld());
    m_Game = m_Sample.Game();
    // The other movers stay out of the way.
    m_Sample.SitOutMovers();
    m_Guide = m_Sample.Guide();
    ASSERT_NE(m_Guide, nullptr);
    m_Vehicle = m_Guide->GetVehicleController();
    ASSERT_NE(m_Vehicle, nullptr);
    ASSERT_TRUE(m_Sample.Start());
    // The guide's own start rule has its frame first.
    Frame();
  }
  void TearDown() override
  {
    m_Sample.Close();
    m_Makers.reset();
  }

  GAME_ENTITY* Entity(const char* name) { return m_Sample.Entity(name); }
  void Frame()
  {
    m_Sample.Frame(SAMPLE_FRAME_SECONDS);
  }
  int Invoke(const char* method, const char* argument)
  {
    PROPERTY name("Name", TYPED_VALUE(argument));
    return m_Guide->GetMethods().Invoke(method, &name);
  }
  std::string Text(const char* property)
  {
    const PROPERTY* found = m_Guide->GetProperties().Find(property);
    return found ? found->GetValue().AsText() : std::string("<none>");
  }
  CHARACTER_ACTIVITY* Current() { return m_Guide->GetActivity(m_Guide->GetCurrentActivityNumber()); }

  std::unique_ptr<TEST_FRAMEWORK_MAKERS> m_Makers;
  LOADED_SAMPLE_GAME m_Sample;
  GAME* m_Game = nullptr;
  CHARACTER* m_Guide = nullptr;
  VEHICLE_CONTROLLER* m_Vehicle = nullptr;
};
} // namespace

// "Go To" a location: he walks there through the door (which opens for
// him) and, once inside it, hands over to idling with that location as the
// idle target, and idles on inside it. Without an idle activity the hand over is refused: he stays
// in Goto, inside the location, and nothing breaks.
TEST_P(SAMPLE_WALKING, GoToALocationReachesItAndHandsOverToIdle)
{
  const bool withIdle = GetParam();
  Open(withIdle);
  if (HasFatalFailure())
    return;
  EXPECT_EQ(m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_IDLE) != nullptr, withIdle);
  GAME_ENTITY* room = Entity(SAMPLE_MOVERS_GOAL);
  ASSERT_NE(room, nullptr);
  ASSERT_FALSE(m_Guide->IsNear(room));

  auto* idle = dynamic_cast<COUNTING_IDLE*>(m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_IDLE));
  const int idleStarts = idle ? idle->m_Starts : 0;
  ASSERT_EQ(Invoke("Go To", SAMPLE_MOVERS_GOAL), 1);
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_GOTO);
  EXPECT_EQ(Text("Goto Target"), SAMPLE_MOVERS_GOAL);
  EXPECT_FALSE(Current()->AllowsWatching());
  Frame();
  EXPECT_TRUE(m_Vehicle->GetFollowPath()) << "the first update planned the route";
  EXPECT_FALSE(m_Vehicle->StopsOnArrival());

  int frames = 0;
  for (; frames < SAMPLE_MAX_FRAMES && !m_Guide->IsNear(room); ++frames)
    Frame();
  ASSERT_TRUE(m_Guide->IsNear(room)) << m_Guide->GetPosition().x << ", " << m_Guide->GetPosition().z;
  EXPECT_GT(frames, 50) << "he walked there";
  for (int i = 0; i < 5; ++i)
    Frame();
  if (withIdle)
  {
    EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
    EXPECT_EQ(Text("Current Activity"), "Idle");
    EXPECT_EQ(Text("Idle Target"), SAMPLE_MOVERS_GOAL);
    EXPECT_EQ(Current()->GetTarget(), room);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->m_Starts, idleStarts + 1) << "handed over once";
    EXPECT_EQ(m_Guide->GetPreviousActivityNumber(), CHARACTER_ACTIVITY_NUMBER_GOTO);
    EXPECT_FALSE(m_Vehicle->GetFollowPath()) << "the route is dropped";
    // Idling, he strolls and gestures within the room's box.
    VECTOR3 low, high;
    ASSERT_TRUE(room->GetBoundingBox(low, high));
    int outside = 0;
    for (int i = 0; i < 1500; ++i)
    {
      Frame();
      const VECTOR3 at = m_Guide->GetPosition();
      if (at.x < low.x - 0.3f || at.x > high.x + 0.3f || at.z < low.z - 0.3f || at.z > high.z + 0.3f)
        ++outside;
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
  }
  else
  {
    EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_GOTO);
    EXPECT_TRUE(Current()->IsRunning());
    EXPECT_FALSE(m_Guide->StartActivity(CHARACTER_ACTIVITY_NUMBER_IDLE, nullptr));
  }
  EXPECT_TRUE(m_Guide->IsNear(room));
}

// Names the methods refuse change nothing; "Anywhere" starts Goto, which is
// done at its first update: the guide then idles with no target (or, with no
// idle activity, stays in a finished Goto).
TEST_P(SAMPLE_WALKING, RefusedNamesChangeNothingAndAnywhereFinishesAtOnce)
{
  const bool withIdle = GetParam();
  Open(withIdle);
  if (HasFatalFailure())
    return;
  const int before = m_Guide->GetCurrentActivityNumber();
  struct CASE
  {
    const char* m_Method;
    const char* m_Name;
  };
  for (const CASE& refused : {CASE{"Go To", ""}, CASE{"Go To", "Nowhere Zone"}, CASE{"Go To", "anywhere"},
                              CASE{"Follow", ""}, CASE{"Follow", "Nobody"}, CASE{"Follow", "Anywhere"}})
  {
    EXPECT_EQ(Invoke(refused.m_Method, refused.m_Name), 0) << refused.m_Method << " '" << refused.m_Name << "'";
    EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), before);
    EXPECT_EQ(Text("Goto Target"), "");
    EXPECT_EQ(Text("Follow Target"), "");
  }

  ASSERT_EQ(Invoke("Go To", "Anywhere"), 1);
  CHARACTER_ACTIVITY* go = m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_GOTO);
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_GOTO);
  EXPECT_FALSE(go->IsFinished());
  Frame();
  EXPECT_TRUE(go->IsFinished());
  for (int i = 0; i < 5; ++i)
    Frame();
  if (withIdle)
  {
    EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
    EXPECT_EQ(Text("Idle Target"), "");
    EXPECT_EQ(Current()->GetTarget(), nullptr);
  }
  else
    EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_GOTO);
}

INSTANTIATE_TEST_SUITE_P(IdleOrNot, SAMPLE_WALKING, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithIdle" : "WithoutIdle";
                         });

// "Follow" the player: he walks after the player, stops near, and sets off
// again when the player moves away; on the way the route is planned anew
// every two seconds.
TEST_F(SAMPLE_WALKING, FollowThePlayerStopsNearAndRestartsWhenThePlayerMovesAway)
{
  Open(true);
  if (HasFatalFailure())
    return;
  PLAYER* player = m_Game->GetPlayer();
  ASSERT_NE(player, nullptr);
  // The player across room one from the guide.
  player->SetPosition(VECTOR3(-9.0f, 0.9f, 3.0f));
  ASSERT_FALSE(m_Guide->IsNear(player));

  ASSERT_EQ(Invoke("Follow", SAMPLE_PLAYER_NAME), 1);
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_FOLLOW);
  EXPECT_EQ(Text("Follow Target"), SAMPLE_PLAYER_NAME);
  EXPECT_FALSE(Current()->AllowsWatching());
  Frame();
  EXPECT_TRUE(m_Vehicle->GetFollowPath());
  EXPECT_TRUE(m_Vehicle->StopsOnArrival());

  const float start = m_Guide->GetPosition().DistanceSquared(player->GetPosition());
  int frames = 0;
  for (; frames < SAMPLE_MAX_FRAMES && m_Vehicle->GetFollowPath(); ++frames)
    Frame();
  ASSERT_FALSE(m_Vehicle->GetFollowPath()) << "he came to rest";
  EXPECT_TRUE(m_Guide->IsNear(player));
  EXPECT_LT(m_Guide->GetPosition().DistanceSquared(player->GetPosition()), start);
  // Near, he waits.
  const VECTOR3 rest = m_Guide->GetPosition();
  for (int i = 0; i < 50; ++i)
    Frame();
  EXPECT_FALSE(m_Vehicle->GetFollowPath());
  EXPECT_LT(m_Guide->GetPosition().DistanceSquared(rest), 0.01f);
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_FOLLOW) << "Follow never finishes";

  // The player moves off towards the corridor: he follows again, re-planning
  // every two seconds until he is near once more.
  player->SetPosition(VECTOR3(-9.0f, 0.9f, 14.0f));
  Frame();
  EXPECT_TRUE(m_Vehicle->GetFollowPath());
  std::vector<int> replans;
  float timer = m_Vehicle->GetReplanTimer();
  for (frames = 0; frames < SAMPLE_MAX_FRAMES && m_Vehicle->GetFollowPath(); ++frames)
  {
    Frame();
    if (m_Vehicle->GetReplanTimer() > timer + 0.5f)
      replans.push_back(frames);
    timer = m_Vehicle->GetReplanTimer();
  }
  ASSERT_FALSE(m_Vehicle->GetFollowPath());
  EXPECT_TRUE(m_Guide->IsNear(player));
  EXPECT_LT(m_Guide->GetPosition().DistanceSquared(player->GetPosition()), 9.0f);
  ASSERT_GE(replans.size(), 2u) << "a walk of " << frames << " frames";
  for (size_t i = 1; i < replans.size(); ++i)
    EXPECT_NEAR((replans[i] - replans[i - 1]) * SAMPLE_FRAME_SECONDS, 2.0f, 0.05f);
}

// The activities are remade with the guide's animation set-up: the methods
// already on his table reach the new ones, not the old.
TEST_F(SAMPLE_WALKING, MethodsReachTheActivitiesMadeAnew)
{
  Open(true);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(m_Guide->CreateActivities());
  CHARACTER_ACTIVITY* made = m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_GOTO);
  ASSERT_NE(made, nullptr);
  ASSERT_NE(m_Guide->GetMethods().Find("Go To"), nullptr);
  EXPECT_EQ(Invoke("Go To", SAMPLE_MOVERS_GOAL), 1);
  EXPECT_TRUE(made->IsRunning());
  EXPECT_EQ(Invoke("Follow", SAMPLE_PLAYER_NAME), 1);
  EXPECT_TRUE(m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_FOLLOW)->IsRunning());
  EXPECT_FALSE(made->IsRunning());
}
