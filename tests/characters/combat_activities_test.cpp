// Fighting on rules' orders: the sample's guide, armed with a test gun that
// fires along its barrel, in the walkable hall with its pathfinder, driven by the rule methods
// "Turn and Shoot" and "Seek And Destroy" through his method table, with his
// real watching, gun-drawn and shooting behaviours. Idling and the walk he
// was on before are small recording stand-ins, so that where he goes after
// the fight is plain.
#include "core/file_reader.h" // first: the device types expect the file reader declared
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "characters/character.h"
#include "characters/character_activity.h"
#include "characters/character_behaviour.h"
#include "characters/combat_activities.h"
#include "characters/player.h"
#include "core/method_table.h"
#include "core/random.h"
#include "game/choice_lists.h"
#include "game/game.h"
#include "objects/vehicle_controller.h"
#include "scene/object_file.h"
#include "scene/sample_objects.h"
#include "scene/scene_node.h"
#include "tests/characters/character_test_support.h"
#include "tests/characters/test_gun.h"
#include "tests/objects/object_test_support.h"
#include "tools/sample_animation.h"
#include "world/world_entry.h"

namespace
{
// Long enough for a turn, the draw and a shot several times over.
constexpr int MAX_FRAMES = 600;

// An activity that counts its starts: idling, and the walk the
// guide was on when told to fight.
class RECORDING_ACTIVITY : public CHARACTER_ACTIVITY
{
public:
  RECORDING_ACTIVITY(CHARACTER* owner, int number) : CHARACTER_ACTIVITY(owner, number) {}
  bool Initialise() override
  {
    const std::string name = std::string(GetActivityName(GetNumber())) + " Target";
    SetTargetProperty(GetOwner()->GetProperties().AddDefault(name.c_str(), TYPED_VALUE(""), PROPERTY::HIDDEN, 0));
    return CHARACTER_ACTIVITY::Initialise();
  }
  bool Start() override
  {
    ++m_Starts;
    return CHARACTER_ACTIVITY::Start();
  }
  int m_Starts = 0;
};

std::unique_ptr<CHARACTER_ACTIVITY> MakeCombatActivity(CHARACTER* owner, int number)
{
  switch (number)
  {
  case CHARACTER_ACTIVITY_NUMBER_IDLE:
  case CHARACTER_ACTIVITY_NUMBER_GOTO:
    return std::make_unique<RECORDING_ACTIVITY>(owner, number);
  case CHARACTER_ACTIVITY_NUMBER_SEEK_AND_DESTROY:
    return std::make_unique<CHARACTER_ACTIVITY_SEEK_AND_DESTROY>(owner);
  case CHARACTER_ACTIVITY_NUMBER_TURN_AND_SHOOT:
    return std::make_unique<CHARACTER_ACTIVITY_TURN_AND_SHOOT>(owner);
  default:
    return nullptr;
  }
}

class COMBAT_ACTIVITIES_TEST : public ::testing::Test
{
protected:
  // The guide in the east half of the hall at (5, -5), facing +z, with the
  // player standing in the open 8 m ahead of him; weapons as asked.
  void Open(bool weaponsDisabled)
  {
    ASSERT_TRUE(m_Session.IsReady());
    STEERING_TEST_WORLD& world = m_Session.World(weaponsDisabled);
    ASSERT_TRUE(world.IsReady());
    ASSERT_EQ(world.Game().AreWeaponsDisabled(), weaponsDisabled);
    SeedRand(7);
    m_Game = &world.Game();
    m_GameWorld = &world.GameWorld();
    // The recoil clip is short and at hand: it stands for drawing the gun.
    bool initialised = false;
    m_Guide.reset(MakeTestGuide(m_Game, {{"Draw Gun Animation", std::string(SAMPLE_GUIDE_RECOIL)}}, &initialised));
    ASSERT_TRUE(m_Guide);
    ASSERT_TRUE(initialised) << (m_Session.Boxes().m_Texts.empty() ? "" : m_Session.Boxes().m_Texts[0]);
    ASSERT_TRUE(m_Guide->RegisterWithGame());
    m_Guide->AddRef(); // the game's reference
    const PROPERTY* height = m_Guide->GetProperties().Find("Unscaled Height");
    ASSERT_NE(height, nullptr);
    m_Guide->GetPlacement().SetPosition(VECTOR3(5.0f, height->GetValue().AsFloat() * 0.5f, -5.0f));
    m_Guide->SetOrientation(MATRIX());
    ASSERT_TRUE(m_Guide->AddToWorld());

    m_Player = m_Game->GetPlayer();
    ASSERT_NE(m_Player, nullptr);
    m_Player->SetMovementMode(PLAYER_MODE_FREEVIEW);
    m_Player->SetOrientation(MATRIX());
    m_Player->SetPosition(VECTOR3(5.0f, 1.0f, 3.0f));
    if (!m_Player->IsInWorld())
    {
      ASSERT_TRUE(m_Player->AddToWorld());
    }
    m_Health = m_Player->GetProperties().Find("Health Current");
    ASSERT_NE(m_Health, nullptr);
    m_Health->SetValue(TYPED_VALUE(500.0f));
  }
  void TearDown() override
  {
    if (m_Guide && m_Guide->IsInWorld())
      m_Guide->RemoveFromWorld();
    m_Guide.reset();
  }

  void Frame()
  {
    m_Stamp += 50;
    m_GameWorld->SetFrameStamp(m_Stamp);
    m_Guide->Update(CHARACTER_FRAME_SECONDS);
  }
  int Invoke(const char* method, const char* argument)
  {
    PROPERTY name("Shooting Target Name", TYPED_VALUE(argument));
    return m_Guide->GetMethodTable().Invoke(method, &name);
  }
  PROPERTY* Property(const char* name) { return m_Guide->GetProperties().Find(name); }
  std::string Text(const char* name)
  {
    const PROPERTY* found = Property(name);
    return found ? found->GetValue().AsText() : std::string("<none>");
  }
  float Health() const { return m_Health->GetValue().AsFloat(); }
  int Current() const { return m_Guide->GetCurrentActivityNumber(); }
  RECORDING_ACTIVITY* Recording(int number)
  {
    return dynamic_cast<RECORDING_ACTIVITY*>(m_Guide->GetActivity(number));
  }
  int Active(int type)
  {
    CHARACTER_BEHAVIOUR* behaviour = m_Guide->GetBehaviour(type);
    return behaviour ? behaviour->GetActiveValue() : -1;
  }
  // The guide's "ShotInaccuracy", made when the gun has not made it.
  PROPERTY* Inaccuracy()
  {
    PROPERTY* found = Property("ShotInaccuracy");
    return found ? found : m_Guide->GetProperties().Create("ShotInaccuracy", TYPED_VALUE(0.1f));
  }

  TEST_FRAMEWORK_MAKERS m_Makers{{}, MakeCombatActivity};
  CHARACTER_TEST_SESSION m_Session{WriteTestGun};
  GAME* m_Game = nullptr;
  GAME_WORLD* m_GameWorld = nullptr;
  OWNED<CHARACTER> m_Guide;
  PLAYER* m_Player = nullptr;
  PROPERTY* m_Health = nullptr;
  uint32_t m_Stamp = 1000;
};
} // namespace

// "Turn and Shoot" at the player in plain view: the guide draws, turns and
// fires exactly one shot with an exact aim, then idles with the aim he had.
TEST_F(COMBAT_ACTIVITIES_TEST, TurnAndShootFiresOneExactShotAndIdlesWithTheOldAim)
{
  Open(false);
  if (HasFatalFailure())
    return;
  PROPERTY* inaccuracy = Inaccuracy();
  ASSERT_NE(inaccuracy, nullptr);
  inaccuracy->SetValue(TYPED_VALUE(0.25f));
  RECORDING_ACTIVITY* idle = Recording(CHARACTER_ACTIVITY_NUMBER_IDLE);
  ASSERT_NE(idle, nullptr);
  const int idleStarts = idle->m_Starts;

  ASSERT_EQ(Invoke("Turn and Shoot", m_Player->GetName()), 1);
  EXPECT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_TURN_AND_SHOOT);
  EXPECT_EQ(Text("Turn And Shoot Target"), m_Player->GetName());
  EXPECT_EQ(Text("Number Shots"), "1");
  EXPECT_EQ(inaccuracy->GetValue().AsFloat(), 0.0f);
  auto* turn = dynamic_cast<CHARACTER_ACTIVITY_TURN_AND_SHOOT*>(
      m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_TURN_AND_SHOOT));
  ASSERT_NE(turn, nullptr);
  EXPECT_FLOAT_EQ(turn->GetSavedInaccuracy(), 0.25f);
  EXPECT_TRUE(turn->AllowsWatching());
  EXPECT_NE(Active(CHARACTER_BEHAVIOUR_TYPE_WATCHING), 0);
  EXPECT_NE(Active(CHARACTER_BEHAVIOUR_TYPE_SHOOTING), 0);

  std::vector<float> hits;
  float health = Health();
  int frames = 0;
  for (; frames < MAX_FRAMES && Current() == CHARACTER_ACTIVITY_NUMBER_TURN_AND_SHOOT; ++frames)
  {
    ASSERT_EQ(inaccuracy->GetValue().AsFloat(), 0.0f) << "frame " << frames;
    Frame();
    if (Health() < health)
      hits.push_back(health - Health());
    health = Health();
  }
  EXPECT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_IDLE) << "after " << frames << " frames";
  EXPECT_EQ(idle->m_Starts, idleStarts + 1);
  ASSERT_EQ(hits.size(), 1u) << "exactly one shot hit";
  EXPECT_GT(hits[0], 0.0f);
  EXPECT_FLOAT_EQ(inaccuracy->GetValue().AsFloat(), 0.25f);
  EXPECT_FALSE(turn->IsRunning());
  EXPECT_EQ(Active(CHARACTER_BEHAVIOUR_TYPE_SHOOTING), 0);
  EXPECT_EQ(Active(CHARACTER_BEHAVIOUR_TYPE_WATCHING), 0);

  // Idle now: no more shots.
  for (int i = 0; i < 40; ++i)
    Frame();
  EXPECT_FLOAT_EQ(Health(), health);
  EXPECT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_IDLE);
}

// A target he cannot see from where he stands (the player behind the inner
// wall, or a location, which is never seen) ends the activity on its first
// update: no shot, the old aim back, idling.
TEST_F(COMBAT_ACTIVITIES_TEST, TurnAndShootAtAnUnseenTargetEndsOnTheFirstUpdate)
{
  Open(false);
  if (HasFatalFailure())
    return;
  PROPERTY* inaccuracy = Inaccuracy();
  ASSERT_NE(inaccuracy, nullptr);
  inaccuracy->SetValue(TYPED_VALUE(0.3f));
  // West of the wall, level with him.
  m_Player->SetPosition(VECTOR3(-5.0f, 1.0f, -5.0f));
  const std::string player = m_Player->GetName();
  for (const std::string& target : {player, std::string("Steering Hall")})
  {
    SCOPED_TRACE(target);
    ASSERT_EQ(Invoke("Turn and Shoot", target.c_str()), 1);
    ASSERT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_TURN_AND_SHOOT);
    EXPECT_EQ(inaccuracy->GetValue().AsFloat(), 0.0f);
    Frame();
    EXPECT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_IDLE);
    EXPECT_FLOAT_EQ(inaccuracy->GetValue().AsFloat(), 0.3f);
    EXPECT_EQ(Active(CHARACTER_BEHAVIOUR_TYPE_SHOOTING), 0);
    EXPECT_EQ(Active(CHARACTER_BEHAVIOUR_TYPE_WATCHING), 0);
    for (int i = 0; i < 20; ++i)
      Frame();
    EXPECT_FLOAT_EQ(Health(), 500.0f);
  }

  // Himself, named past the rule method (the property set directly).
  PROPERTY himself("Turn And Shoot Target", TYPED_VALUE("Guide"));
  ASSERT_TRUE(m_Guide->StartActivity(CHARACTER_ACTIVITY_NUMBER_TURN_AND_SHOOT, &himself));
  Frame();
  EXPECT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_IDLE);
  EXPECT_FLOAT_EQ(inaccuracy->GetValue().AsFloat(), 0.3f);

  // A target taken out of the game before the first update: no waiting for
  // it with the gun out and the aim exact; he idles.
  TEST_MOVABLE* crate = m_Session.World(false).AddMovable("Crate", 5.0f, 0.0f);
  ASSERT_TRUE(crate && crate->AddToWorld());
  ASSERT_EQ(Invoke("Turn and Shoot", "Crate"), 1);
  ASSERT_TRUE(m_Game->DeleteObject(crate));
  Frame();
  EXPECT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_IDLE);
  EXPECT_FLOAT_EQ(inaccuracy->GetValue().AsFloat(), 0.3f);
  EXPECT_EQ(Active(CHARACTER_BEHAVIOUR_TYPE_SHOOTING), 0);
}

// The activities remade while Turn and Shoot runs (the guide's animation is
// set up again): the one torn down gives the aim back, so the new one keeps
// the guide's own value, not the exact one, to restore.
TEST_F(COMBAT_ACTIVITIES_TEST, ActivitiesRemadeMidShotKeepTheGuidesOwnAim)
{
  Open(false);
  if (HasFatalFailure())
    return;
  PROPERTY* inaccuracy = Inaccuracy();
  ASSERT_NE(inaccuracy, nullptr);
  inaccuracy->SetValue(TYPED_VALUE(0.2f));
  ASSERT_EQ(Invoke("Turn and Shoot", m_Player->GetName()), 1);
  ASSERT_EQ(inaccuracy->GetValue().AsFloat(), 0.0f);
  ASSERT_TRUE(m_Guide->CreateActivities());
  auto* remade = dynamic_cast<CHARACTER_ACTIVITY_TURN_AND_SHOOT*>(
      m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_TURN_AND_SHOOT));
  ASSERT_NE(remade, nullptr);
  ASSERT_TRUE(remade->IsRunning()) << "the current activity starts again";
  EXPECT_FLOAT_EQ(remade->GetSavedInaccuracy(), 0.2f);
  EXPECT_EQ(inaccuracy->GetValue().AsFloat(), 0.0f);
  ASSERT_TRUE(m_Guide->SetCurrentActivity(CHARACTER_ACTIVITY_NUMBER_IDLE));
  EXPECT_FLOAT_EQ(inaccuracy->GetValue().AsFloat(), 0.2f);
}

// "Seek And Destroy" the player, who stands behind the inner wall, from the
// walk the guide was on: he sets off after the player; with the player come
// into sight ahead he keeps firing (no limit on the shots); once the player
// is deactivated he finishes on the next update and takes up the walk again.
TEST_F(COMBAT_ACTIVITIES_TEST, SeekAndDestroyChasesAndFiresThenResumesTheWalkWhenTheTargetGoes)
{
  Open(false);
  if (HasFatalFailure())
    return;
  // A sure shot, so that every shot fired hits.
  PROPERTY* inaccuracy = Inaccuracy();
  ASSERT_NE(inaccuracy, nullptr);
  inaccuracy->SetValue(TYPED_VALUE(0.0f));
  m_Player->SetPosition(VECTOR3(-5.0f, 1.0f, 0.0f));
  ASSERT_TRUE(m_Guide->StartActivity(CHARACTER_ACTIVITY_NUMBER_GOTO, nullptr));
  RECORDING_ACTIVITY* walk = Recording(CHARACTER_ACTIVITY_NUMBER_GOTO);
  ASSERT_NE(walk, nullptr);
  const int walkStarts = walk->m_Starts;

  ASSERT_EQ(Invoke("Seek And Destroy", m_Player->GetName()), 1);
  EXPECT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_SEEK_AND_DESTROY);
  EXPECT_EQ(m_Guide->GetPreviousActivityNumber(), CHARACTER_ACTIVITY_NUMBER_GOTO);
  EXPECT_EQ(Text("Seek And Destroy Target"), m_Player->GetName());
  EXPECT_EQ(Text("Number Shots"), "0");
  CHARACTER_ACTIVITY* seek = m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_SEEK_AND_DESTROY);
  ASSERT_NE(seek, nullptr);
  EXPECT_TRUE(seek->ReturnsToPrevious());

  // The first update aims the behaviours and plans the route.
  Frame();
  EXPECT_NE(Active(CHARACTER_BEHAVIOUR_TYPE_WATCHING), 0);
  EXPECT_NE(Active(CHARACTER_BEHAVIOUR_TYPE_SHOOTING), 0);
  EXPECT_EQ(seek->GetTarget(), m_Player);
  EXPECT_TRUE(m_Guide->GetVehicleController()->GetFollowPath());
  EXPECT_FALSE(seek->AllowsWatching()) << "the wall hides the player";

  const float start = (m_Guide->GetPosition() - m_Player->GetPosition()).Length();
  for (int i = 0; i < 60; ++i)
    Frame();
  EXPECT_LT((m_Guide->GetPosition() - m_Player->GetPosition()).Length(), start - 1.5f) << "he came after the player";
  EXPECT_FLOAT_EQ(Health(), 500.0f) << "no shot through the wall";

  // The player steps out 3 m in front of him: he stands and fires.
  VECTOR3 ahead = m_Guide->GetForwardAxis();
  ahead.y = 0.0f;
  ahead.Normalise();
  const VECTOR3 front = m_Guide->GetPosition() + ahead * 3.0f;
  ASSERT_GT(front.x, 0.5f) << "still on his side of the wall";
  m_Player->SetPosition(VECTOR3(front.x, 1.0f, front.z));
  int hits = 0;
  float health = Health();
  for (int frames = 0; frames < MAX_FRAMES && hits < 2; ++frames)
  {
    Frame();
    if (Health() < health)
      ++hits;
    health = Health();
    ASSERT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_SEEK_AND_DESTROY);
  }
  EXPECT_GE(hits, 2) << "shots go on past the first";
  EXPECT_FALSE(m_Guide->GetVehicleController()->GetFollowPath()) << "he stands to shoot";
  // His own gun, out now, leaves the queries that follow his update.
  GAME_ENTITY* gun = m_Guide->GetWeapon();
  ASSERT_NE(gun, nullptr);
  WORLD_ENTRY* entry = gun->GetWorldEntry();
  EXPECT_NE(entry, nullptr) << "the gun is drawn";
  if (entry)
  {
    ClearQueryExclusions();
    EXPECT_TRUE(seek->Update(0.0f));
    EXPECT_TRUE(entry->IsExcludedFromQueries());
  }

  // The target is switched off: finished at the next update, back to the
  // walk at the one after; the fight's behaviours stop.
  m_Player->SetActive(false);
  Frame();
  EXPECT_TRUE(seek->IsFinished());
  Frame();
  EXPECT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_GOTO);
  EXPECT_EQ(walk->m_Starts, walkStarts + 1);
  EXPECT_FALSE(seek->IsRunning());
  EXPECT_EQ(Active(CHARACTER_BEHAVIOUR_TYPE_SHOOTING), 0);
  EXPECT_EQ(Active(CHARACTER_BEHAVIOUR_TYPE_WATCHING), 0);
  health = Health();
  for (int i = 0; i < 20; ++i)
    Frame();
  EXPECT_FLOAT_EQ(Health(), health);
}

// The gun pauses the walk: once it is out and the player is in sight ahead
// the guide stands to shoot; with the player gone behind the wall he walks
// on after him.
TEST_F(COMBAT_ACTIVITIES_TEST, SeekAndDestroyStandsWhileTheTargetIsInSightAndWalksOnWhenItIsNot)
{
  Open(false);
  if (HasFatalFailure())
    return;
  m_Player->SetPosition(VECTOR3(5.0f, 1.0f, 7.0f));
  auto* gun = m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_GUN_DRAWN);
  ASSERT_NE(gun, nullptr);
  VEHICLE_CONTROLLER* vehicle = m_Guide->GetVehicleController();
  ASSERT_NE(vehicle, nullptr);
  const VECTOR3 start = m_Guide->GetPosition();
  ASSERT_EQ(Invoke("Seek And Destroy", m_Player->GetName()), 1);
  Frame();
  EXPECT_TRUE(vehicle->GetFollowPath()) << "he sets off while the gun is drawn";
  int frames = 0;
  for (; frames < MAX_FRAMES && vehicle->GetFollowPath(); ++frames)
    Frame();
  ASSERT_FALSE(vehicle->GetFollowPath()) << "he stops once the gun is out";
  EXPECT_NE(gun->GetActiveValue(), 0);
  for (int i = 0; i < 40; ++i)
    Frame();
  const VECTOR3 stand = m_Guide->GetPosition();
  EXPECT_GT((stand - start).Length(), 0.05f) << "he walked before drawing was done";
  for (int i = 0; i < 20; ++i)
    Frame();
  EXPECT_LT((m_Guide->GetPosition() - stand).Length(), 0.05f) << "he stands";
  EXPECT_FALSE(vehicle->GetFollowPath());

  // Behind the wall: out of sight, so he walks after the player again.
  m_Player->SetPosition(VECTOR3(-5.0f, 1.0f, -3.0f));
  for (frames = 0; frames < 100 && !vehicle->GetFollowPath(); ++frames)
    Frame();
  EXPECT_TRUE(vehicle->GetFollowPath());
  const float before = (m_Guide->GetPosition() - m_Player->GetPosition()).Length();
  for (int i = 0; i < 100; ++i)
    Frame();
  EXPECT_LT((m_Guide->GetPosition() - m_Player->GetPosition()).Length(), before - 1.0f);
  EXPECT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_SEEK_AND_DESTROY);
}

// Names that are empty or name no world object are refused and change
// nothing: not the activity, not the shot count, not the targets. Nor is
// he his own target: he could never face himself to fire.
TEST_F(COMBAT_ACTIVITIES_TEST, RefusedNamesChangeNothing)
{
  Open(false);
  if (HasFatalFailure())
    return;
  PROPERTY* shots = Property("Number Shots");
  if (shots)
    shots->SetValue(TYPED_VALUE(int32_t(3)));
  const int before = Current();
  for (const char* method : {"Seek And Destroy", "Turn and Shoot"})
    for (const char* name : {"", "Nobody", "Please choose...", "../Player", "Guide"})
    {
      SCOPED_TRACE(std::string(method) + " '" + name + "'");
      EXPECT_EQ(Invoke(method, name), 0);
      EXPECT_EQ(Current(), before);
      EXPECT_EQ(Text("Seek And Destroy Target"), "");
      EXPECT_EQ(Text("Turn And Shoot Target"), "");
      if (shots)
      {
        EXPECT_EQ(shots->GetValue().AsInt(), 3);
      }
    }
}

// The target's choices are those of any entity: "Please choose...", the
// player first, then the others, never the guide himself.
TEST_F(COMBAT_ACTIVITIES_TEST, TargetChoicesOfferThePlayerAndOthersButNotHimself)
{
  Open(false);
  if (HasFatalFailure())
    return;
  STEERING_TEST_WORLD& world = m_Session.World(false);
  ASSERT_NE(world.AddMovable("Crate", 3.0f, 3.0f), nullptr);
  GAME* previous = GetChoicesGame();
  SetChoicesGame(m_Game);
  for (int number : {CHARACTER_ACTIVITY_NUMBER_SEEK_AND_DESTROY, CHARACTER_ACTIVITY_NUMBER_TURN_AND_SHOOT})
  {
    SCOPED_TRACE(number);
    CHARACTER_ACTIVITY* activity = m_Guide->GetActivity(number);
    ASSERT_NE(activity, nullptr);
    PROPERTY* target = activity->GetTargetProperty();
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->HasFlag(PROPERTY::HIDDEN));
    EXPECT_EQ(activity->FillTargetChoices(target), 1);
    std::vector<std::string> choices;
    for (int i = 0; i < target->GetChoiceCount(); ++i)
      choices.push_back(target->GetChoice(i)->AsText());
    ASSERT_GE(choices.size(), 3u);
    EXPECT_EQ(choices[0], "Please choose...");
    EXPECT_EQ(choices[1], m_Player->GetName());
    EXPECT_NE(std::find(choices.begin(), choices.end(), "Crate"), choices.end());
    EXPECT_EQ(std::find(choices.begin(), choices.end(), "Guide"), choices.end());
    EXPECT_EQ(std::find(choices.begin(), choices.end(), "Steering Hall"), choices.end()) << "a location is no entity";
    PROPERTY* other = Property("Number Shots");
    if (other)
    {
      EXPECT_EQ(activity->FillTargetChoices(other), 0);
    }
  }
  SetChoicesGame(previous);
}

// With weapons disabled neither activity exists: no target properties, and
// the rule methods are not on his table.
TEST_F(COMBAT_ACTIVITIES_TEST, WithWeaponsDisabledNeitherActivityNorItsMethodExists)
{
  Open(true);
  if (HasFatalFailure())
    return;
  EXPECT_EQ(m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_SEEK_AND_DESTROY), nullptr);
  EXPECT_EQ(m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_TURN_AND_SHOOT), nullptr);
  EXPECT_EQ(m_Guide->GetMethodTable().Find("Seek And Destroy"), nullptr);
  EXPECT_EQ(m_Guide->GetMethodTable().Find("Turn and Shoot"), nullptr);
  EXPECT_EQ(Property("Seek And Destroy Target"), nullptr);
  EXPECT_EQ(Property("Turn And Shoot Target"), nullptr);
  EXPECT_EQ(m_Guide->GetWeapon(), nullptr);
  const int before = Current();
  EXPECT_EQ(Invoke("Seek And Destroy", m_Player->GetName()), 0);
  EXPECT_EQ(Invoke("Turn and Shoot", m_Player->GetName()), 0);
  EXPECT_FALSE(m_Guide->StartActivity(CHARACTER_ACTIVITY_NUMBER_TURN_AND_SHOOT, nullptr));
  EXPECT_EQ(Current(), before);
}



