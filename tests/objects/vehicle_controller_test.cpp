// The vehicle controller in a steering world: its properties and rule
// methods, routes to entities and locations, re-planning, arrival, a
// character turning before it sets off, the behaviours it combines, and its
// block saved and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "characters/anim_path.h"
#include "characters/player.h"
#include "core/method_table.h"
#include "core/object_reader.h"
#include "core/object_writer.h"
#include "core/property.h"
#include "core/property_manager.h"
#include "core/random.h"
#include "objects/vehicle_controller.h"
#include "tests/objects/object_checks.h"
#include "tests/objects/steering_test_support.h"
#include "world/pathfinder.h"
#include "world/world.h"
#include "world/world_geometry.h"

namespace
{
// Counts the pauses asked of its owner through "TemporaryStop"; it does not
// brake, so the vehicle has to.
struct PAUSE_COUNTER
{
  int Pause()
  {
    ++m_Calls;
    return 1;
  }
  int m_Calls = 0;
};

class VEHICLE_CONTROLLER_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_World.IsReady());
    ResetRandomState();
  }

  VEHICLE_CONTROLLER* AttachVehicle(GAME_ENTITY* owner)
  {
    return owner ? m_World.Attach<VEHICLE_CONTROLLER>(owner) : nullptr;
  }
  // The cart at (-5, 5) with its vehicle and a crate, all in the world; null
  // when any of it fails.
  VEHICLE_CONTROLLER* AddCartAndCrate(TEST_MOVABLE*& cart, float crateX = 5, float crateZ = 5)
  {
    cart = m_World.AddMovable("Cart", -5, 5);
    VEHICLE_CONTROLLER* vehicle = m_World.AddMovable("Crate", crateX, crateZ) ? AttachVehicle(cart) : nullptr;
    return vehicle && m_World.AddAllToWorld() ? vehicle : nullptr;
  }
  static PROPERTY* Find(GAME_ENTITY* owner, const char* name) { return owner->GetProperties().Find(name); }
  static bool IsTrue(GAME_ENTITY* owner, const char* name)
  {
    const PROPERTY* property = Find(owner, name);
    return property && property->GetValue().AsBool();
  }
  static void Set(GAME_ENTITY* owner, const char* name, bool value)
  {
    ASSERT_NE(Find(owner, name), nullptr) << name;
    Find(owner, name)->SetValue(TYPED_VALUE(value));
  }
  // One slice's steering from `seed`, with neighbour avoidance on or off.
  static VECTOR3 SteerFrom(uint32_t seed, VEHICLE_CONTROLLER* vehicle, GAME_ENTITY* owner, bool avoidNeighbours)
  {
    Set(owner, "Avoid Neighbours", avoidNeighbours);
    SeedRand(seed);
    return vehicle->ComputeSteering(0.02f);
  }
  static std::string MoveToName(GAME_ENTITY* owner)
  {
    const PROPERTY* property = Find(owner, "Move To Entity");
    return property ? property->GetValue().AsText() : std::string("<none>");
  }
  // A seed whose first four draws all let behaviours gated at 0.1 (and the
  // sector drift at 0.4) run, so the forces of frames that draw a different
  // number of times can be compared.
  static uint32_t PassingSeed()
  {
    for (uint32_t seed = 1;; ++seed)
    {
      SeedRand(seed);
      bool passes = true;
      for (int i = 0; i < 4; ++i)
        passes = RandomUnit() > 0.5f && passes;
      if (passes)
        return seed;
    }
  }

  // A seed whose first draws fall as asked: +1 above 0.5 (a behaviour
  // gated at 0.1 and the sector drift at 0.4 run), -1 below 0.3 (the sector
  // drift does not).
  static uint32_t SeedWithDraws(std::initializer_list<int> pattern)
  {
    for (uint32_t seed = 1;; ++seed)
    {
      SeedRand(seed);
      bool matches = true;
      for (int wanted : pattern)
      {
        const float draw = RandomUnit();
        matches = matches && (wanted > 0 ? draw > 0.5f : draw < 0.3f);
      }
      if (matches)
        return seed;
    }
  }

  // Declared first: they outlive the world whose method tables call them.
  PAUSE_COUNTER m_Pauses;
  PAUSE_COUNTER m_Halts;
  STEERING_TEST_WORLD m_World;
};

// A doorway in the gap of the inner wall (x = 0, |z| < 1) leading from a
// section of the world into location `beyond`; its plane faces into the
// section's side, along `facing` (-1 or +1 on x).
void AddDoorway(WORLD* world, int section, float facing, int beyond)
{
  while (world->m_Sections.GetCount() <= section)
  {
    auto added = std::make_unique<WORLD_SECTION>();
    added->m_Index = world->m_Sections.GetCount();
    world->m_Sections.Append(added.release());
  }
  auto portal = std::make_unique<WORLD_PORTAL>();
  portal->m_Plane = PLANE(facing, 0.0f, 0.0f, 0.0f);
  portal->m_Points = {VECTOR3(0, 0, -1), VECTOR3(0, 0, 1), VECTOR3(0, 2, 1), VECTOR3(0, 2, -1)};
  portal->m_BoxMin = VECTOR3(0, 0, -1);
  portal->m_BoxMax = VECTOR3(0, 2, 1);
  portal->m_Beyond = beyond;
  world->m_Sections[section]->m_Portals.Append(portal.release());
}

} // namespace

TEST_F(VEHICLE_CONTROLLER_TEST, InitialiseDeclaresItsSwitchesAndRuleMethodsAndStartsFree)
{
  // The game's player names the default target.
  ASSERT_NE(m_World.Game().GetPlayer(), nullptr);
  m_World.Game().GetPlayer()->GetNameProperty()->SetValue(TYPED_VALUE("Hero"));
  ASSERT_EQ(m_World.Game().GetPlayerName(), "Hero");

  TEST_MOVABLE* cart = m_World.AddMovable("Cart", -5, 5);
  VEHICLE_CONTROLLER* vehicle = AttachVehicle(cart);
  ASSERT_NE(vehicle, nullptr);
  EXPECT_EQ(vehicle->GetType(), CONTROLLER_VEHICLE);
  EXPECT_TRUE(IsTrue(cart, "Avoid Neighbours"));
  EXPECT_TRUE(IsTrue(cart, "Avoid World"));
  EXPECT_FALSE(IsTrue(cart, "Flee Player"));
  EXPECT_TRUE(IsTrue(cart, "Wander"));
  EXPECT_FALSE(IsTrue(cart, "FollowPath"));
  EXPECT_EQ(MoveToName(cart), "Hero");
  for (const char* name : {"Avoid Neighbours", "Avoid World", "Flee Player", "Wander", "FollowPath", "Move To Entity"})
    EXPECT_TRUE(Find(cart, name)->HasFlag(PROPERTY::HIDDEN)) << name;
  EXPECT_FALSE(vehicle->GetFollowPath());
  EXPECT_EQ(vehicle->GetPathPointSet(), nullptr);
  EXPECT_FLOAT_EQ(vehicle->GetMaxSpeed(), 1.1f);
  EXPECT_FLOAT_EQ(vehicle->GetMaxForce(), 8.0f);
  EXPECT_FLOAT_EQ(vehicle->GetReplanTimer(), 1.0f);

  METHOD_TABLE& methods = cart->GetMethodTable();
  ASSERT_NE(methods.Find("Move To"), nullptr);
  ASSERT_NE(methods.Find("Move To And Stop"), nullptr);
  EXPECT_STREQ(methods.Find("Move To")->GetSentence(), "%s moves to %s");
  EXPECT_STREQ(methods.Find("Move To And Stop")->GetSentence(), "%s moves to %s and stops");
  EXPECT_EQ(methods.Find("Move To")->GetArgumentCount(), 1);
  EXPECT_STREQ(methods.Find("Move To")->GetArgument(1)->GetName(), "Entity Name");
  EXPECT_EQ(methods.Find("Move To")->GetArgument(1)->GetValue().AsText(), "Please choose...");

  // The choices of the target: "Please choose..." first.
  EXPECT_EQ(vehicle->FillPropertyChoices(Find(cart, "Move To Entity")), 1);
  EXPECT_EQ(vehicle->FillPropertyChoices(Find(cart, "Wander")), 0);
  ASSERT_GE(Find(cart, "Move To Entity")->GetChoiceCount(), 1);
  EXPECT_EQ(Find(cart, "Move To Entity")->GetChoice(0)->AsText(), "Please choose...");
}

TEST_F(VEHICLE_CONTROLLER_TEST, FollowPathByHandMakesTheDefaultRowAtThePlayerOrAtTheOwner)
{
  TEST_MOVABLE* cart = m_World.AddMovable("Cart", -5, 5);
  VEHICLE_CONTROLLER* vehicle = AttachVehicle(cart);
  ASSERT_NE(vehicle, nullptr);
  PLAYER* player = m_World.Game().GetPlayer();
  ASSERT_NE(player, nullptr);
  player->SetPosition(VECTOR3(3, 1, -2));
  POINTER_ARRAY<GAME_OBJECT>* players = m_World.Game().GetKindList(KIND_PLAYER);
  ASSERT_NE(players, nullptr);

  struct CASE
  {
    const char* m_What;
    bool m_PlayerInGame;
    VECTOR3 m_First;
  };
  const CASE cases[] = {
      // On the ground under the player.
      {"player in the game", true, VECTOR3(3.0f, 0.0f, -2.0f)},
      // A player not (yet) in the game's player list is not there to start
      // at: the row stays where it was made, at the owner.
      {"player not in the game", false, VECTOR3(-5.0f, 0.5f, 5.0f)},
  };
  for (const CASE& test : cases)
  {
    SCOPED_TRACE(test.m_What);
    if (!test.m_PlayerInGame)
    {
      ASSERT_TRUE(players->Remove(player));
    }
    Set(cart, "FollowPath", true);
    if (!test.m_PlayerInGame)
      players->Append(player);
    EXPECT_FLOAT_EQ(vehicle->GetMaxSpeed(), 1.5f);
    const PATH_POINT_SET* set = vehicle->GetPathPointSet();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetCount(), PATH_POINT_SET_DEFAULT_COUNT);
    for (int i = 0; i < PATH_POINT_SET_DEFAULT_COUNT; ++i)
      ExpectNear(set->GetPoints()[size_t(i)], test.m_First + VECTOR3(0.0f, 0.0f, 2.0f * float(i)));
    ASSERT_NE(set->GetPath(), nullptr);
    ExpectNear(set->GetPath()->m_SamplePositions.front(), test.m_First);

    Set(cart, "FollowPath", false);
    EXPECT_EQ(vehicle->GetPathPointSet(), nullptr);
    EXPECT_FLOAT_EQ(vehicle->GetMaxSpeed(), 1.1f);
  }
}

// A route by "Move To" switches on a vehicle that was off (as the player's
// and a robot's start): it drives to the crate.
TEST_F(VEHICLE_CONTROLLER_TEST, FollowingARouteSwitchesOnADisabledVehicle)
{
  TEST_MOVABLE* cart = nullptr;
  VEHICLE_CONTROLLER* vehicle = AddCartAndCrate(cart);
  ASSERT_NE(vehicle, nullptr);
  Set(cart, "Avoid World", false);
  vehicle->SetEnabled(false);
  const VECTOR3 start = cart->GetPosition();

  PROPERTY argument("Entity Name", TYPED_VALUE("Crate"));
  ASSERT_EQ(vehicle->MoveTo(&argument), 1);
  EXPECT_TRUE(IsTrue(cart, "FollowPath"));
  EXPECT_TRUE(vehicle->IsEnabled());
  EXPECT_FLOAT_EQ(vehicle->GetMaxSpeed(), 1.5f);
  ASSERT_NE(vehicle->GetPathPointSet(), nullptr);
  ASSERT_TRUE(m_World.Run(100));
  EXPECT_GT((cart->GetPosition() - start).Length(), 0.5f) << "the vehicle did not drive";

  // Off again by hand, then the switch itself turns it on.
  Set(cart, "FollowPath", false);
  vehicle->SetEnabled(false);
  Set(cart, "FollowPath", true);
  EXPECT_TRUE(vehicle->IsEnabled());
  EXPECT_NE(vehicle->GetPathPointSet(), nullptr);
}

TEST_F(VEHICLE_CONTROLLER_TEST, MoveToThatCannotPlanChangesNothing)
{
  TEST_MOVABLE* cart = nullptr;
  VEHICLE_CONTROLLER* vehicle = AddCartAndCrate(cart);
  ASSERT_NE(vehicle, nullptr);
  Find(cart, "Move To Entity")->SetValue(TYPED_VALUE("Earlier"));

  struct CASE
  {
    const char* m_What;
    const char* m_Name;
    VECTOR3 m_From;
  };
  const CASE cases[] = {
      {"empty name", "", VECTOR3(-5, 0.5f, 5)},
      {"unknown name", "Nobody", VECTOR3(-5, 0.5f, 5)},
      // The only location has no doorway to arrive through.
      {"no route", "Steering Hall", VECTOR3(-5, 0.5f, 5)},
  };
  for (const CASE& test : cases)
  {
    cart->SetPosition(test.m_From);
    PROPERTY argument("Entity Name", TYPED_VALUE(test.m_Name));
    EXPECT_EQ(vehicle->MoveTo(&argument), 0) << test.m_What;
    EXPECT_EQ(vehicle->MoveToAndStop(&argument), 0) << test.m_What;
    EXPECT_FALSE(IsTrue(cart, "FollowPath")) << test.m_What;
    EXPECT_EQ(MoveToName(cart), "Earlier") << test.m_What;
    EXPECT_EQ(vehicle->GetPathPointSet(), nullptr) << test.m_What;
    EXPECT_FALSE(vehicle->StopsOnArrival()) << test.m_What;
  }
  // Through the owner's method table as a rule calls it.
  EXPECT_EQ(cart->GetMethodTable().Invoke("Move To", nullptr), 0);
}

TEST_F(VEHICLE_CONTROLLER_TEST, MoveToPlansThroughTheDoorwayAndReplansAtOneSecondThenEveryTwo)
{
  TEST_MOVABLE* cart = nullptr;
  VEHICLE_CONTROLLER* vehicle = AddCartAndCrate(cart);
  ASSERT_NE(vehicle, nullptr);
  // Walls and neighbours aside: only the route and the timer are looked at.
  Set(cart, "Avoid World", false);

  PROPERTY argument("Entity Name", TYPED_VALUE("Crate"));
  ASSERT_EQ(vehicle->MoveTo(&argument), 1);
  EXPECT_TRUE(IsTrue(cart, "FollowPath"));
  EXPECT_EQ(MoveToName(cart), "Crate");
  EXPECT_FALSE(vehicle->StopsOnArrival());
  EXPECT_FALSE(vehicle->IsBraking());
  EXPECT_FLOAT_EQ(vehicle->GetMaxSpeed(), 1.5f);
  const PATH_POINT_SET* set = vehicle->GetPathPointSet();
  ASSERT_NE(set, nullptr);
  // The route's curve: 3 n - 2 control points for n way-points, through the
  // doorway (x near 0, |z| < 1.5) to the crate.
  ASSERT_GE(set->GetCount(), 4);
  EXPECT_EQ((set->GetCount() + 2) % 3, 0);
  EXPECT_NEAR(set->GetLastPoint().x, 5.0f, 0.5f);
  EXPECT_NEAR(set->GetLastPoint().z, 5.0f, 0.5f);
  bool throughDoorway = false;
  for (const VECTOR3& point : set->GetPath()->m_SamplePositions)
    throughDoorway = throughDoorway || (std::fabs(point.x) < 0.2f && std::fabs(point.z) < 1.5f);
  EXPECT_TRUE(throughDoorway);

  // Each re-plan starts the route again from where the owner stands; held
  // still, it stands where each frame began.
  vehicle->SetSpeed(0.0f);
  struct FRAME
  {
    float m_Seconds;
    bool m_Replans;
    float m_TimerAfter;
  };
  const FRAME frames[] = {
      {0.75f, false, 0.25f}, {0.25f, true, 2.0f}, {1.0f, false, 1.0f},
      {0.75f, false, 0.25f}, {0.25f, true, 2.0f}, {0.5f, false, 1.5f},
  };
  for (const FRAME& frame : frames)
  {
    const VECTOR3 before = cart->GetPosition();
    const VECTOR3 reference = vehicle->GetPathPointSet()->GetReference();
    ASSERT_TRUE(vehicle->Update(frame.m_Seconds));
    EXPECT_NEAR(vehicle->GetReplanTimer(), frame.m_TimerAfter, 1e-4f);
    ASSERT_NE(vehicle->GetPathPointSet(), nullptr);
    ExpectNear(vehicle->GetPathPointSet()->GetReference(), frame.m_Replans ? before : reference);
  }

  // A re-plan that fails keeps the route.
  const int count = vehicle->GetPathPointSet()->GetCount();
  const VECTOR3 last = vehicle->GetPathPointSet()->GetLastPoint();
  Find(cart, "Move To Entity")->SetValue(TYPED_VALUE("Steering Hall"));
  ASSERT_TRUE(vehicle->Update(1.5f));
  EXPECT_NEAR(vehicle->GetReplanTimer(), 2.0f, 1e-4f);
  ASSERT_NE(vehicle->GetPathPointSet(), nullptr);
  EXPECT_EQ(vehicle->GetPathPointSet()->GetCount(), count);
  ExpectNear(vehicle->GetPathPointSet()->GetLastPoint(), last);
}

TEST_F(VEHICLE_CONTROLLER_TEST, MoveToAndStopAtALocationPausesOnceBrakesAndEndsTheRouteAtRest)
{
  // Two rooms either side of the inner wall, joined by the doorway.
  TEST_ROOM* west = m_World.Hall();
  west->SetBox(VECTOR3(-10, 0, -10), VECTOR3(0, 3, 10));
  TEST_ROOM* east = AddTestBoxedLocation(&m_World.Game(), "East Room", VECTOR3(0, 0, -10), VECTOR3(10, 3, 10));
  ASSERT_NE(east, nullptr);
  AddDoorway(m_World.World(), 0, -1.0f, 1);
  AddDoorway(m_World.World(), 1, 1.0f, 0);
  ASSERT_TRUE(GenerateSteeringSectors(m_World.GameWorld()));
  ASSERT_EQ(m_World.Pathfinder().GetLocationCount(), 2);
  ASSERT_FALSE(m_World.Pathfinder().GetExitLinks().empty());

  TEST_MOVABLE* cart = m_World.AddMovable("Cart", -5, 5);
  VEHICLE_CONTROLLER* vehicle = AttachVehicle(cart);
  ASSERT_NE(vehicle, nullptr);
  RegisterMethod(cart->GetMethodTable(), "TemporaryStop", "%s pauses", &m_Pauses, &PAUSE_COUNTER::Pause);
  ASSERT_TRUE(m_World.AddAllToWorld());
  Set(cart, "Avoid World", false);
  Set(cart, "Avoid Neighbours", false);

  PROPERTY argument("Entity Name", TYPED_VALUE("East Room"));
  ASSERT_EQ(vehicle->MoveToAndStop(&argument), 1);
  EXPECT_TRUE(vehicle->StopsOnArrival());
  EXPECT_TRUE(IsTrue(cart, "FollowPath"));
  EXPECT_EQ(MoveToName(cart), "East Room");

  // On the way: half a second gone from the first re-plan.
  ASSERT_TRUE(vehicle->Update(0.5f));
  EXPECT_EQ(m_Pauses.m_Calls, 0);
  EXPECT_FALSE(vehicle->IsBraking());

  // Inside the room at speed: the pause, once, and the brakes.
  cart->SetPosition(VECTOR3(5, 0.5f, 0));
  vehicle->SetCurrentSpeed(1.5f);
  const VECTOR3 reference = vehicle->GetPathPointSet()->GetReference();
  ASSERT_TRUE(vehicle->Update(0.2f));
  EXPECT_EQ(m_Pauses.m_Calls, 1);
  EXPECT_TRUE(vehicle->IsBraking());
  EXPECT_TRUE(vehicle->IsNearGoal());

  // Braking: the timer runs out but nothing is re-planned, and the route
  // lasts until the cart is at rest (steered in slices of a frame, it ends
  // within the frame that brings the cart to rest).
  int frames = 0;
  while (IsTrue(cart, "FollowPath") && frames < 20)
  {
    const float speedBefore = vehicle->GetClampedSpeed();
    ASSERT_TRUE(vehicle->Update(0.2f));
    ++frames;
    if (IsTrue(cart, "FollowPath"))
    {
      ExpectNear(vehicle->GetPathPointSet()->GetReference(), reference);
      EXPECT_LT(vehicle->GetClampedSpeed(), speedBefore);
    }
    else
      EXPECT_LT(vehicle->GetClampedSpeed(), 0.0001f) << "frame " << frames;
  }
  EXPECT_LT(vehicle->GetReplanTimer(), 0.0f);
  EXPECT_EQ(m_Pauses.m_Calls, 1);
  EXPECT_FALSE(IsTrue(cart, "FollowPath"));
  EXPECT_EQ(vehicle->GetPathPointSet(), nullptr);
  EXPECT_FLOAT_EQ(vehicle->GetMaxSpeed(), 1.1f);
  EXPECT_TRUE(vehicle->IsBraking());
}

TEST_F(VEHICLE_CONTROLLER_TEST, MoveToALocationStartsFromTheSectorAsItStandsThisFrame)
{
  TEST_ROOM* west = m_World.Hall();
  west->SetBox(VECTOR3(-10, 0, -10), VECTOR3(0, 3, 10));
  ASSERT_NE(AddTestBoxedLocation(&m_World.Game(), "East Room", VECTOR3(0, 0, -10), VECTOR3(10, 3, 10)), nullptr);
  AddDoorway(m_World.World(), 0, -1.0f, 1);
  AddDoorway(m_World.World(), 1, 1.0f, 0);
  ASSERT_TRUE(GenerateSteeringSectors(m_World.GameWorld()));

  // A long crate splits the cart's sector into sub-cells round it.
  TEST_MOVABLE* cart = m_World.AddMovable("Cart", -5, 5);
  TEST_MOVABLE* crate = m_World.AddMovable("Crate", -5, 0, VECTOR3(1, 1, 6));
  ASSERT_NE(crate, nullptr);
  crate->SetObstacleFlag(1);
  VEHICLE_CONTROLLER* vehicle = AttachVehicle(cart);
  ASSERT_NE(vehicle, nullptr);
  ASSERT_TRUE(m_World.AddAllToWorld());
  m_World.GameWorld().SetFrameStamp(1);
  PROPERTY argument("Entity Name", TYPED_VALUE("East Room"));
  ASSERT_EQ(vehicle->MoveTo(&argument), 1);
  PATH_SECTOR* sector = m_World.Pathfinder().FindSectorAt(cart->GetPosition());
  ASSERT_NE(sector, nullptr);
  ASSERT_TRUE(sector->IsSubdivided());

  // The frame before the next request the crate moves half a metre: the
  // sub-cells the cart stood in last frame are gone before the search starts.
  crate->SetPosition(crate->GetPosition() + VECTOR3(0.5f, 0, 0));
  m_World.GameWorld().SetFrameStamp(2);
  ASSERT_EQ(vehicle->MoveTo(&argument), 1);
  const PATH_POINT_SET* route = vehicle->GetPathPointSet();
  ASSERT_NE(route, nullptr);
  EXPECT_GT(route->GetLastPoint().x, -1.0f) << "the route leads to the doorway";
}

TEST_F(VEHICLE_CONTROLLER_TEST, ArrivalByTheLastPointComparesSquaredDistancesOnBothSides)
{
  TEST_MOVABLE* cart = nullptr;
  VEHICLE_CONTROLLER* vehicle = AddCartAndCrate(cart, 5, -5);
  ASSERT_NE(vehicle, nullptr);
  Set(cart, "Avoid World", false);
  Set(cart, "Avoid Neighbours", false);
  PROPERTY argument("Entity Name", TYPED_VALUE("Crate"));
  ASSERT_EQ(vehicle->MoveToAndStop(&argument), 1);

  // A route of our own whose end lies far from the crate (the crate is
  // never near), ending at (-5, 0.5, 8).
  const VECTOR3 route[4] = {{-5, 0.5f, 2}, {-5, 0.5f, 4}, {-5, 0.5f, 6}, {-5, 0.5f, 8}};
  vehicle->GetPathPointSet()->SetPoints(4, route);
  // Slowing distance s at the route speed 1.5: 0.5625; near within 3 s.
  const float s = vehicle->GetSlowingDistance();
  ASSERT_NEAR(s, 0.5625f, 1e-5f);

  struct CASE
  {
    float m_Distance; // from the last point along -z
    float m_Speed;
    bool m_Near;
    bool m_Brakes;
  };
  // The owner's "Stop" is asked for at the stopping distance.
  RegisterMethod(cart->GetMethodTable(), "Stop", "%s stops", &m_Halts, &PAUSE_COUNTER::Pause);
  const CASE cases[] = {
      {2.0f, 1.0f, false, false},
      {1.5f, 1.0f, true, false},  // within 3 s (a comparison with 3 s itself says no)
      {0.65f, 1.0f, true, false}, // outside s (a comparison with s itself says inside)
      {0.4f, 1.0f, true, false},  // inside s, outside the stopping distance 0.25
      {0.2f, 1.0f, true, true},
  };
  for (const CASE& test : cases)
  {
    vehicle->Start();
    cart->SetPosition(VECTOR3(-5, 0.5f, 8.0f - test.m_Distance));
    vehicle->SetCurrentSpeed(test.m_Speed);
    vehicle->ComputeSteering(0.02f);
    EXPECT_EQ(vehicle->IsNearGoal(), test.m_Near) << test.m_Distance;
    EXPECT_EQ(vehicle->IsBraking(), test.m_Brakes) << test.m_Distance;
  }
  EXPECT_EQ(m_Halts.m_Calls, 1);

  // A route of one point has no last point to arrive at, even standing on
  // the origin it reports.
  vehicle->Start();
  const VECTOR3 single(0.0f, 0.5f, 0.2f);
  vehicle->GetPathPointSet()->SetPoints(1, &single);
  cart->SetPosition(VECTOR3(0.0f, 0.5f, 0.05f));
  vehicle->SetCurrentSpeed(0.01f);
  vehicle->ComputeSteering(0.02f);
  EXPECT_FALSE(vehicle->IsNearGoal());
  EXPECT_FALSE(vehicle->IsBraking());
}

TEST_F(VEHICLE_CONTROLLER_TEST, ACharacterWhoseRouteStartsBehindTurnsBeforeSettingOff)
{
  TEST_CHARACTER* walker = m_World.AddCharacter("Walker", -5, 5);
  ASSERT_NE(m_World.AddMovable("Crate", -5, -5), nullptr);
  TEST_MOVABLE* cart = m_World.AddMovable("Cart", -7, 5);
  ASSERT_NE(walker, nullptr);
  VEHICLE_CONTROLLER* walking = AttachVehicle(walker);
  VEHICLE_CONTROLLER* rolling = AttachVehicle(cart);
  ASSERT_NE(walking, nullptr);
  ASSERT_NE(rolling, nullptr);
  ASSERT_TRUE(m_World.AddAllToWorld());
  // Both face +z; the crate lies behind them, along -z.
  ExpectNear(walker->GetForwardAxis(), VECTOR3(0, 0, 1));

  PROPERTY argument("Entity Name", TYPED_VALUE("Crate"));
  ASSERT_EQ(rolling->MoveTo(&argument), 1);
  EXPECT_FALSE(rolling->IsWaitingForTurn());

  walker->m_Turning = true;
  ASSERT_EQ(walking->MoveTo(&argument), 1);
  EXPECT_TRUE(walking->IsWaitingForTurn());
  ASSERT_EQ(walker->m_Turns.size(), 1u);
  EXPECT_LT(walker->m_Turns[0].z, -0.9f);
  EXPECT_EQ(walker->m_WalkStops, 0);

  // Steering waits while the turn lasts.
  const VECTOR3 start = walker->GetPosition();
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(walking->Update(0.05f));
  ExpectNear(walker->GetPosition(), start);
  EXPECT_TRUE(walking->IsWaitingForTurn());
  EXPECT_NEAR(walking->GetReplanTimer(), 1.0f, 1e-5f);

  walker->m_Turning = false;
  ASSERT_TRUE(walking->Update(0.05f));
  EXPECT_FALSE(walking->IsWaitingForTurn());
  EXPECT_LT(walking->GetReplanTimer(), 1.0f);

  // A character that may not turn on the spot stops its walk first when
  // the route starts far round behind it.
  walker->SetPosition(VECTOR3(-5, 0.9f, 5));
  walker->SetForwardAxis(VECTOR3(0, 0, 1));
  walker->SetRightAxis(VECTOR3(1, 0, 0));
  walker->SetUpAxis(VECTOR3(0, 1, 0));
  walker->m_CanTurn = false;
  ASSERT_EQ(walking->MoveTo(&argument), 1);
  EXPECT_EQ(walker->m_WalkStops, 1);
  EXPECT_TRUE(walking->IsWaitingForTurn());
}

TEST_F(VEHICLE_CONTROLLER_TEST, TheTargetIsNeverAvoidedAsANeighbourWhileFollowing)
{
  TEST_MOVABLE* cart = m_World.AddMovable("Cart", -5, 0);
  TEST_MOVABLE* crate = m_World.AddMovable("Crate", -5, 1.6f);
  TEST_MOVABLE* other = m_World.AddMovable("Other", -7, -6);
  VEHICLE_CONTROLLER* vehicle = AttachVehicle(cart);
  ASSERT_NE(vehicle, nullptr);
  ASSERT_NE(crate, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(m_World.AddAllToWorld());
  crate->SetSteered(true);
  other->SetSteered(true);
  Set(cart, "Avoid World", false);
  PROPERTY argument("Entity Name", TYPED_VALUE("Crate"));
  ASSERT_EQ(vehicle->MoveTo(&argument), 1);
  vehicle->SetCurrentSpeed(1.0f);

  const uint32_t seed = PassingSeed();
  auto steer = [&](bool avoid) { return SteerFrom(seed, vehicle, cart, avoid); };
  // The crate ahead is the goal: the same force as without avoidance.
  ExpectNear(steer(true), steer(false));

  // Another steered box in the same place is avoided.
  crate->SetPosition(VECTOR3(-7, 0.5f, 6));
  other->SetPosition(VECTOR3(-5, 0.5f, 1.6f));
  const VECTOR3 plain = steer(false);
  const VECTOR3 avoiding = steer(true);
  EXPECT_GT((avoiding - plain).Length(), 0.1f);
}

// The neighbours met in one query are not carried into the next.
TEST_F(VEHICLE_CONTROLLER_TEST, ANeighbourThatLeftTheWorldIsNoLongerAvoided)
{
  TEST_MOVABLE* cart = m_World.AddMovable("Cart", -5, 0);
  TEST_MOVABLE* other = m_World.AddMovable("Other", -5, 1.6f);
  VEHICLE_CONTROLLER* vehicle = AttachVehicle(cart);
  ASSERT_NE(vehicle, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(m_World.AddAllToWorld());
  other->SetSteered(true);
  Set(cart, "Avoid World", false);
  Set(cart, "Wander", false);
  vehicle->SetCurrentSpeed(1.0f);

  const uint32_t seed = PassingSeed();
  auto steer = [&](bool avoid) { return SteerFrom(seed, vehicle, cart, avoid); };
  EXPECT_GT((steer(true) - steer(false)).Length(), 0.1f);
  ASSERT_TRUE(other->RemoveFromWorld());
  ExpectNear(steer(true), steer(false));
}

TEST_F(VEHICLE_CONTROLLER_TEST, ComputeSteeringIsFlatAndContainmentStopsWhenAsked)
{
  TEST_MOVABLE* cart = m_World.AddMovable("Cart", -5, 0);
  VEHICLE_CONTROLLER* vehicle = AttachVehicle(cart);
  ASSERT_NE(vehicle, nullptr);
  ASSERT_TRUE(m_World.AddAllToWorld());
  for (const char* name : {"Avoid World", "Avoid Neighbours", "Wander"})
    Set(cart, name, false);
  vehicle->SetCurrentSpeed(1.0f);

  const uint32_t seed = PassingSeed();
  SeedRand(seed);
  const VECTOR3 free = vehicle->ComputeSteering(0.02f);
  EXPECT_EQ(free.y, 0.0f);

  // Heading +z at z = 0, a box that ends at z = 0.5: the prediction leaves
  // it, and the box pulls back towards -z.
  EXPECT_TRUE(vehicle->KeepInsideBox(VECTOR3(-8, 0, -4), VECTOR3(-2, 3, 0.5f)));
  SeedRand(seed);
  const VECTOR3 boxed = vehicle->ComputeSteering(0.02f);
  EXPECT_EQ(boxed.y, 0.0f);
  EXPECT_LT(boxed.z - free.z, -1.0f);
  EXPECT_TRUE(vehicle->StopKeepingInside());
  SeedRand(seed);
  ExpectNear(vehicle->ComputeSteering(0.02f), free);

  // A circle about the owner that the prediction stays in changes nothing;
  // one it leaves pulls back.
  EXPECT_TRUE(vehicle->KeepInsideCircle(VECTOR3(-5, 0, 0), 5.0f));
  SeedRand(seed);
  ExpectNear(vehicle->ComputeSteering(0.02f), free);
  EXPECT_TRUE(vehicle->KeepInsideCircle(VECTOR3(-5, 0, -3), 3.0f));
  SeedRand(seed);
  EXPECT_LT(vehicle->ComputeSteering(0.02f).z - free.z, -1.0f);
  vehicle->StopKeepingInside();

  // Without a player, fleeing it does nothing.
  Set(cart, "Flee Player", true);
  SeedRand(seed);
  ExpectNear(vehicle->ComputeSteering(0.02f), free);
  Set(cart, "Flee Player", false);

  // No drift along the sectors this frame: only wandering adds anything.
  const VECTOR3 forward(0, 0, 1);
  SeedRand(SeedWithDraws({-1}));
  ExpectNear(vehicle->ComputeSteering(0.5f), forward);
  Set(cart, "Wander", true);
  SeedRand(SeedWithDraws({-1}));
  const VECTOR3 wandering = vehicle->ComputeSteering(0.5f);
  EXPECT_EQ(wandering.y, 0.0f);
  EXPECT_GT((wandering - forward).Length(), 0.01f);
}

TEST_F(VEHICLE_CONTROLLER_TEST, TheRouteIsSavedInTheBlockAndReadBack)
{
  TEST_MOVABLE* cart = nullptr;
  VEHICLE_CONTROLLER* vehicle = AddCartAndCrate(cart);
  ASSERT_NE(vehicle, nullptr);

  // Nothing to save without a route.
  OBJECT_WRITER empty;
  empty.SetTextBuffer(true);
  EXPECT_TRUE(vehicle->Save(empty));
  EXPECT_TRUE(empty.GetTextBuffer().empty());

  PROPERTY argument("Entity Name", TYPED_VALUE("Crate"));
  ASSERT_EQ(vehicle->MoveTo(&argument), 1);
  OBJECT_WRITER writer;
  writer.SetTextBuffer(true);
  ASSERT_TRUE(cart->Save(writer));
  const std::string block = writer.GetTextBuffer();
  int32_t count = 0;
  ASSERT_TRUE(ReadIntAttribute(block.c_str(), "NUMPOINTS", 0, &count));
  EXPECT_EQ(count, vehicle->GetPathPointSet()->GetCount());

  // Another cart's vehicle reading the block follows the same route.
  TEST_MOVABLE* copy = m_World.AddMovable("Copy", 5, -5);
  VEHICLE_CONTROLLER* copied = AttachVehicle(copy);
  ASSERT_NE(copied, nullptr);
  Set(copy, "FollowPath", true);
  ASSERT_TRUE(copied->Load(block.c_str()));
  ASSERT_NE(copied->GetPathPointSet(), nullptr);
  ASSERT_EQ(copied->GetPathPointSet()->GetCount(), count);
  for (int i = 0; i < count; ++i)
    ExpectNear(copied->GetPathPointSet()->GetPoints()[size_t(i)],
               vehicle->GetPathPointSet()->GetPoints()[size_t(i)]);

  // A vehicle that follows no route reads nothing.
  Set(copy, "FollowPath", false);
  EXPECT_TRUE(copied->Load(block.c_str()));
  EXPECT_EQ(copied->GetPathPointSet(), nullptr);

  // A damaged count fails the load and leaves the default row.
  Set(copy, "FollowPath", true);
  const std::string damaged = "<ATTR: NUMPOINTS >99999</ATTR>" + block;
  EXPECT_FALSE(copied->Load(damaged.c_str()));
  ASSERT_NE(copied->GetPathPointSet(), nullptr);
  EXPECT_EQ(copied->GetPathPointSet()->GetCount(), PATH_POINT_SET_DEFAULT_COUNT);
}

TEST_F(VEHICLE_CONTROLLER_TEST, WallsMetAlikeOnBothSidesCountOnlyWhenNothingElseSteered)
{
  // Heading diagonally into the corner of the walls at x = 10 and z = 10:
  // the probes either side meet a wall at the same distance, which makes
  // the walls' answer a low-priority one.
  TEST_MOVABLE* cart = m_World.AddMovable("Cart", 9.0f, 9.0f);
  VEHICLE_CONTROLLER* vehicle = AttachVehicle(cart);
  ASSERT_NE(vehicle, nullptr);
  ASSERT_TRUE(m_World.AddAllToWorld());
  const VECTOR3 forward = VECTOR3(1, 0, 1) * (1.0f / std::sqrt(2.0f));
  cart->SetForwardAxis(forward);
  cart->SetRightAxis(CrossProduct(VECTOR3(0, 1, 0), forward));
  cart->SetUpAxis(VECTOR3(0, 1, 0));
  for (const char* name : {"Avoid Neighbours", "Wander"})
    Set(cart, name, false);
  vehicle->SetCurrentSpeed(1.1f);
  VECTOR3 probe;
  bool lowPriority = false;
  ASSERT_TRUE(vehicle->GetBehaviours().SteerToAvoidWorld(2.0f, probe, lowPriority));
  ASSERT_TRUE(lowPriority);

  // Nothing else steers: the walls push back.
  SeedRand(SeedWithDraws({+1, -1}));
  const VECTOR3 walled = vehicle->ComputeSteering(0.02f);
  EXPECT_EQ(walled.y, 0.0f);
  EXPECT_GT((walled - forward).Length(), 1.0f);
  EXPECT_LT(DotProduct(walled - forward, forward), 0.0f);
  Set(cart, "Avoid World", false);
  SeedRand(SeedWithDraws({-1}));
  ExpectNear(vehicle->ComputeSteering(0.02f), forward);

  // The box steers as well: the walls' answer is held back.
  vehicle->KeepInsideBox(VECTOR3(2, 0, 2), VECTOR3(9.5f, 3, 9.5f));
  SeedRand(SeedWithDraws({+1, -1}));
  const VECTOR3 boxed = vehicle->ComputeSteering(0.02f);
  EXPECT_GT((boxed - forward).Length(), 0.5f);
  Set(cart, "Avoid World", true);
  SeedRand(SeedWithDraws({+1, +1, -1}));
  ExpectNear(vehicle->ComputeSteering(0.02f), boxed);
}
