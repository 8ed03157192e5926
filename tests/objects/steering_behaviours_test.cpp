// The steering behaviours on steered boxes in real game worlds: seeking,
// containment, path following, neighbours, walls met along the walkable
// sectors or the world's geometry, and the way out for a stuck walker.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "characters/anim_path.h"
#include "core/pointer_array.h"
#include "core/property.h"
#include "core/random.h"
#include "objects/steering_behaviours.h"
#include "objects/steering_controller.h"
#include "tests/objects/steering_test_support.h"
#include "world/pathfinder.h"

namespace
{
constexpr float BEHAVIOUR_TOLERANCE = 1e-3f;

// The smallest steered vehicle: steering is asked of its behaviours
// directly, so it computes and applies nothing itself.
class TEST_STEERING : public STEERING_CONTROLLER
{
public:
  using STEERING_CONTROLLER::STEERING_CONTROLLER;
  VECTOR3 ComputeSteering(float) override { return {}; }
  void ApplySteering(const VECTOR3&, float) override {}
};

void ExpectNearBehaviour(const VECTOR3& actual, const VECTOR3& expected, float tolerance = BEHAVIOUR_TOLERANCE)
{
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

VECTOR3 Unit(VECTOR3 v)
{
  v.Normalise();
  return v;
}

// Turns an entity to face along a horizontal direction, upright.
void Face(GAME_ENTITY* entity, const VECTOR3& direction)
{
  const VECTOR3 forward = Unit(VECTOR3(direction.x, 0.0f, direction.z));
  entity->SetRightAxis(CrossProduct(VECTOR3(0, 1, 0), forward));
  entity->SetUpAxis(VECTOR3(0, 1, 0));
  entity->SetForwardAxis(forward);
}

VECTOR3 SideOf(const GAME_ENTITY* entity)
{
  return entity->GetTransform().GetRow(0);
}

// A steered box at a position, facing a direction at a speed (its velocity
// follows), in the world.
struct VEHICLE
{
  TEST_MOVABLE* m_Owner = nullptr;
  TEST_STEERING* m_Steering = nullptr;
  STEERING_BEHAVIOURS& Behaviours() { return m_Steering->GetBehaviours(); }
};

VEHICLE AddVehicle(STEERING_TEST_WORLD& world, const char* name, const VECTOR3& position, const VECTOR3& heading,
                   float speed)
{
  VEHICLE vehicle;
  vehicle.m_Owner = world.AddMovableAt(name, position);
  if (!vehicle.m_Owner)
    return vehicle;
  vehicle.m_Steering = world.Attach<TEST_STEERING>(vehicle.m_Owner);
  if (!vehicle.m_Steering)
    return vehicle;
  Face(vehicle.m_Owner, heading);
  vehicle.m_Steering->SetCurrentSpeed(speed);
  vehicle.m_Owner->AddToWorld();
  return vehicle;
}

// Another steered entity moving along its heading.
TEST_MOVABLE* AddMover(STEERING_TEST_WORLD& world, const char* name, const VECTOR3& position,
                       const VECTOR3& heading, float speed)
{
  TEST_MOVABLE* mover = world.AddMovableAt(name, position);
  if (!mover)
    return nullptr;
  Face(mover, heading);
  mover->SetVelocity(Unit(heading) * speed);
  mover->SetSteered(true);
  return mover;
}

class SteeringBehavioursTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_World = std::make_unique<STEERING_TEST_WORLD>();
    ASSERT_TRUE(m_World->IsReady());
    m_Vehicle = AddVehicle(*m_World, "Car", VECTOR3(5, 0.5f, 5), VECTOR3(1, 0, 0), 0.0f);
    ASSERT_NE(m_Vehicle.m_Steering, nullptr);
  }
  // Later tests start from the shared random sequence's own beginning.
  void TearDown() override { ResetRandomState(); }

  void Place(const VECTOR3& position, const VECTOR3& heading, float speed)
  {
    m_Vehicle.m_Owner->SetPosition(position);
    Face(m_Vehicle.m_Owner, heading);
    m_Vehicle.m_Steering->SetCurrentSpeed(speed);
  }
  STEERING_BEHAVIOURS& Behaviours() { return m_Vehicle.Behaviours(); }
  float MaxForce() const { return m_Vehicle.m_Steering->GetMaxForce(); }

  std::unique_ptr<STEERING_TEST_WORLD> m_World;
  VEHICLE m_Vehicle;
};
} // namespace

// ---- simple behaviours ----

TEST_F(SteeringBehavioursTest, WanderDriftsByTheDrawAndStaysWithinOneEitherSide)
{
  Behaviours().SetWanderSide(0.0f);
  SeedRand(11);
  const float draw = RandomUnit();
  SeedRand(11);
  const VECTOR3 force = Behaviours().Wander(0.05f);
  const float expected = (2.0f * draw - 1.0f) * 12.0f * 0.05f;
  EXPECT_NEAR(Behaviours().GetWanderSide(), expected, 1e-6f);
  ExpectNearBehaviour(force, SideOf(m_Vehicle.m_Owner) * expected);

  // Long frames push it to the limits, never past them.
  for (int i = 0; i < 200; ++i)
  {
    Behaviours().Wander(1.0f);
    ASSERT_LE(std::fabs(Behaviours().GetWanderSide()), 1.0f);
  }
}

TEST_F(SteeringBehavioursTest, SeekAndFleeSteerAlwaysWithoutARadiusElseOnlyStrictlyInsideIt)
{
  const VECTOR3 position(5, 0.5f, 5);
  Place(position, VECTOR3(1, 0, 0), 1.0f);
  const VECTOR3 velocity(1, 0, 0);
  const VECTOR3 other(5, 0.5f, 7); // 2 away
  struct
  {
    float m_Radius;
    bool m_Steers;
  } const cases[] = {{0.0f, true}, {2.5f, true}, {2.0f, false}, {1.5f, false}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_Radius);
    VECTOR3 force(9, 9, 9);
    EXPECT_EQ(Behaviours().Seek(other, c.m_Radius, force), c.m_Steers);
    if (c.m_Steers)
      ExpectNearBehaviour(force, other - position - velocity);
    force = VECTOR3(9, 9, 9);
    EXPECT_EQ(Behaviours().Flee(other, c.m_Radius, force), c.m_Steers);
    if (c.m_Steers)
      ExpectNearBehaviour(force, position - other - velocity);
  }
  // Far away, without a radius, still steers.
  VECTOR3 force;
  EXPECT_TRUE(Behaviours().Seek(VECTOR3(-500, 0.5f, 5), 0.0f, force));
}

TEST_F(SteeringBehavioursTest, CircleLeavesTheInnerPartAloneAndElsewherePullsTowardTheCentre)
{
  // The centre lies on the floor, the owner's position half a metre up.
  const VECTOR3 centre(4, 0, 0);
  const VECTOR3 level(4, 0.5f, 0);
  const float radius = 5.0f;
  const float time = 0.75f;
  struct
  {
    float m_Distance; // of the owner (at rest) from the centre, along +z
    bool m_Steers;
  } const cases[] = {{0.0f, false}, {3.9f, false}, {4.0f, false}, {4.1f, true}, {4.5f, true},
                     {4.9f, true},  {5.0f, true},  {6.0f, true}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_Distance);
    Place(level + VECTOR3(0, 0, c.m_Distance), VECTOR3(1, 0, 0), 0.0f);
    VECTOR3 force;
    ASSERT_EQ(Behaviours().SteerToStayInsideCircle(time, centre, radius, force), c.m_Steers);
    if (!c.m_Steers)
      continue;
    // Always inward, also just inside the rim.
    const float length = std::fabs((c.m_Distance - radius + time) / time * MaxForce());
    ExpectNearBehaviour(force, VECTOR3(0, 0, -length));
  }

  // The prediction decides: inside now, outside in 0.75 s at speed 2.
  Place(level + VECTOR3(0, 0, 3.5f), VECTOR3(0, 0, 1), 2.0f);
  VECTOR3 force;
  ASSERT_TRUE(Behaviours().SteerToStayInsideCircle(time, centre, radius, force));
  ExpectNearBehaviour(force, VECTOR3(0, 0, -MaxForce()));

  // Below a radius of 1 only the centre itself is left alone.
  Place(level, VECTOR3(1, 0, 0), 0.0f);
  EXPECT_FALSE(Behaviours().SteerToStayInsideCircle(time, centre, 0.5f, force));
  Place(level + VECTOR3(0.1f, 0, 0), VECTOR3(1, 0, 0), 0.0f);
  ASSERT_TRUE(Behaviours().SteerToStayInsideCircle(time, centre, 0.5f, force));
  ExpectNearBehaviour(force, VECTOR3(-(0.1f - 0.5f + time) / time * MaxForce(), 0, 0));
}

TEST_F(SteeringBehavioursTest, BoxAtRestHeadsForTheOppositeWallSlightlyTowardTheMiddle)
{
  const VECTOR3 minimum(-5, 0, -5), maximum(5, 3, 5);
  struct
  {
    const char* m_What;
    VECTOR3 m_Position;
    bool m_Steers;
    VECTOR3 m_Force;
  } const cases[] = {
      {"inside", VECTOR3(1, 0.5f, 2), false, VECTOR3()},
      {"past +x, in the upper half", VECTOR3(6, 0.5f, 1), true, VECTOR3(-11, 0, -1)},
      {"past -x, in the lower half", VECTOR3(-6, 0.5f, -2), true, VECTOR3(11, 0, 1)},
      {"past -z", VECTOR3(1, 0.5f, -7), true, VECTOR3(-1, 0, 12)},
      {"past both", VECTOR3(6, 0.5f, 7), true, VECTOR3(-10, 0, -12)},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_What);
    Place(c.m_Position, VECTOR3(1, 0, 0), 0.0f);
    VECTOR3 force(9, 9, 9);
    ASSERT_EQ(Behaviours().SteerToStayInsideBox(0.75f, minimum, maximum, force), c.m_Steers);
    if (c.m_Steers)
      ExpectNearBehaviour(force, c.m_Force);
  }

  // Moving, the length grows with how far the prediction is out: depth
  // 0.5 over a reach of 1.5, of the maximum force.
  Place(VECTOR3(4, 0.5f, 0), VECTOR3(1, 0, 0), 2.0f);
  VECTOR3 force;
  ASSERT_TRUE(Behaviours().SteerToStayInsideBox(0.75f, minimum, maximum, force));
  ExpectNearBehaviour(force, Unit(VECTOR3(-9, 0, 1)) * (0.5f / 1.5f * MaxForce()));
}

TEST_F(SteeringBehavioursTest, FollowPathSeeksThePointAheadOfTheNearestOne)
{
  const VECTOR3 points[2] = {VECTOR3(0, 0.5f, 0), VECTOR3(10, 0.5f, 0)};
  std::unique_ptr<PATH> path =
      BuildPathFromPoints(points, 2, VECTOR3(1, 0, 0), nullptr, nullptr, nullptr, nullptr, PATH_SAMPLES_PER_SEGMENT);
  ASSERT_NE(path, nullptr);
  EXPECT_FLOAT_EQ(Behaviours().GetPathDistance(), -1.0f);

  // At speed 2 the target is 2 x 1.5 along from the nearest point (2 along).
  Place(VECTOR3(2, 0.5f, 1), VECTOR3(1, 0, 0), 2.0f);
  VECTOR3 force;
  ASSERT_TRUE(Behaviours().SteerToFollowPath(1, 1.5f, *path, force));
  EXPECT_NEAR(Behaviours().GetPathDistance(), 2.0f, 0.01f);
  ExpectNearBehaviour(force, VECTOR3(5, 0.5f, 0) - VECTOR3(2, 0.5f, 1) - VECTOR3(2, 0, 0), 0.02f);

  // At rest it seeks the nearest point itself.
  Place(VECTOR3(7, 0.5f, -2), VECTOR3(0, 0, 1), 0.0f);
  ASSERT_TRUE(Behaviours().SteerToFollowPath(1, 1.5f, *path, force));
  EXPECT_NEAR(Behaviours().GetPathDistance(), 7.0f, 0.01f);
  ExpectNearBehaviour(force, VECTOR3(0, 0, 2), 0.02f);
}

// ---- neighbours ----

TEST_F(SteeringBehavioursTest, NearestApproachTimeAndPositions)
{
  Place(VECTOR3(0, 0.5f, 5), VECTOR3(1, 0, 0), 1.0f);
  struct
  {
    const char* m_What;
    VECTOR3 m_Position, m_Heading;
    float m_Speed;
    float m_Time, m_Distance;
  } const cases[] = {
      {"head on", VECTOR3(10, 0.5f, 5), VECTOR3(-1, 0, 0), 1.0f, 5.0f, 0.0f},
      {"head on, offset", VECTOR3(10, 0.5f, 7), VECTOR3(-1, 0, 0), 1.0f, 5.0f, 2.0f},
      {"parallel, same speed", VECTOR3(3, 0.5f, 6), VECTOR3(1, 0, 0), 1.0f, 0.0f, std::sqrt(10.0f)},
      {"standing ahead", VECTOR3(4, 0.5f, 5), VECTOR3(0, 0, 1), 0.0f, 4.0f, 0.0f},
      {"moving away faster", VECTOR3(4, 0.5f, 5), VECTOR3(1, 0, 0), 2.0f, -4.0f, 0.0f},
  };
  int index = 0;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_What);
    const std::string name = "Other " + std::to_string(index++);
    TEST_MOVABLE* other = AddMover(*m_World, name.c_str(), c.m_Position, c.m_Heading, c.m_Speed);
    ASSERT_NE(other, nullptr);
    const float time = Behaviours().PredictNearestApproachTime(other);
    EXPECT_NEAR(time, c.m_Time, BEHAVIOUR_TOLERANCE);
    VECTOR3 ours, its;
    const float distance = Behaviours().ComputeNearestApproachPositions(other, time, ours, its);
    EXPECT_NEAR(distance, c.m_Distance, BEHAVIOUR_TOLERANCE);
    ExpectNearBehaviour(ours, VECTOR3(time, 0.5f, 5));
    ExpectNearBehaviour(its, c.m_Position + Unit(c.m_Heading) * (c.m_Speed * time));
  }
}

TEST_F(SteeringBehavioursTest, CloseNeighbourAheadIsPushedAsideOneBesideOrNotSteeredIsNot)
{
  Place(VECTOR3(5, 0.5f, 5), VECTOR3(1, 0, 0), 1.0f);
  POINTER_ARRAY<GAME_OBJECT> list;
  VECTOR3 force;

  // Exactly beside (f . u = 0) and behind: not avoided.
  TEST_MOVABLE* beside = AddMover(*m_World, "Beside", VECTOR3(5, 0.5f, 6), VECTOR3(1, 0, 0), 0.0f);
  TEST_MOVABLE* behind = AddMover(*m_World, "Behind", VECTOR3(4, 0.5f, 5.2f), VECTOR3(1, 0, 0), 0.0f);
  list.Append(beside);
  list.Append(behind);
  EXPECT_FALSE(Behaviours().SteerToAvoidCloseNeighbours(0.5f, list, force));
  EXPECT_FALSE(Behaviours().SteerToAvoidNeighbours(1.5f, list, force));


  // Ahead but not steered: no neighbour; nor is the owner in its own list.
  TEST_MOVABLE* parked = AddMover(*m_World, "Parked", VECTOR3(6.5f, 0.5f, 4.5f), VECTOR3(1, 0, 0), 0.0f);
  parked->SetSteered(false);
  list.Append(parked);
  list.Append(m_Vehicle.m_Owner);
  EXPECT_FALSE(Behaviours().SteerToAvoidCloseNeighbours(0.5f, list, force));

  // Ahead, steered and within both avoidance radii and the separation: the
  // first such one pushes the owner aside and holds it back.
  list.Append(AddMover(*m_World, "Ahead", VECTOR3(6.5f, 0.5f, 5.5f), VECTOR3(1, 0, 0), 0.0f));
  list.Append(AddMover(*m_World, "Later", VECTOR3(6.0f, 0.5f, 4.5f), VECTOR3(1, 0, 0), 0.0f));
  ASSERT_TRUE(Behaviours().SteerToAvoidCloseNeighbours(0.5f, list, force));
  ExpectNearBehaviour(force, VECTOR3(0, 0, -0.5f) * MaxForce() - VECTOR3(1, 0, 0));

  // Just beyond the radii plus the separation; a wider separation reaches it.
  POINTER_ARRAY<GAME_OBJECT> far;
  far.Append(AddMover(*m_World, "Far", VECTOR3(7.3f, 0.5f, 5), VECTOR3(1, 0, 0), 0.0f));
  EXPECT_FALSE(Behaviours().SteerToAvoidCloseNeighbours(0.5f, far, force));
  ASSERT_TRUE(Behaviours().SteerToAvoidCloseNeighbours(1.0f, far, force));
  ExpectNearBehaviour(force, VECTOR3(-1, 0, 0));
}

TEST_F(SteeringBehavioursTest, NeighbourOnCollisionCourseIsPassedOnTheOtherSideWithBraking)
{
  const VECTOR3 start(-6, 0.5f, 3);
  Place(start, VECTOR3(1, 0, 0), 2.0f); // side axis (0, 0, -1)
  struct THREAT
  {
    VECTOR3 m_Offset, m_Heading;
    float m_Speed;
  };
  // Braking for the nearest approach distance d met by the n-th closer threat.
  auto brake = [](float d, int n) { return (1.0f - d * 2.0f / 3.0f) * 0.5f * float(n) + 0.5f; };
  const float crossing = std::sqrt(0.8f);             // slow crossing threat: t = 1.2
  const float fast = std::sqrt(0.2130178f + 0.0946746f); // fast one: t = 10/13
  struct
  {
    const char* m_What;
    std::vector<THREAT> m_Threats;
    VECTOR3 m_Force;
  } const cases[] = {
      {"head on, to our left", {{VECTOR3(3.5f, 0, 0.3f), VECTOR3(-1, 0, 0), 2.0f}}, VECTOR3(-brake(0.3f, 1), 0, -1)},
      {"head on, to our right", {{VECTOR3(3.5f, 0, -0.3f), VECTOR3(-1, 0, 0), 2.0f}}, VECTOR3(-brake(0.3f, 1), 0, 1)},
      {"head on, passing wide: no braking", {{VECTOR3(3.5f, 0, 1.6f), VECTOR3(-1, 0, 0), 2.0f}}, VECTOR3(0, 0, -1)},
      {"standing ahead, same heading",
       {{VECTOR3(2.3f, 0, 0.3f), VECTOR3(1, 0, 0), 0.0f}},
       VECTOR3(-brake(0.3f, 1), 0, -1)},
      {"standing ahead, other side",
       {{VECTOR3(2.3f, 0, -0.3f), VECTOR3(1, 0, 0), 0.0f}},
       VECTOR3(-brake(0.3f, 1), 0, 1)},
      {"crossing from the left", {{VECTOR3(2, 0, 2), VECTOR3(0, 0, -1), 1.0f}}, VECTOR3(-brake(crossing, 1), 0, 1)},
      {"crossing from the right", {{VECTOR3(2, 0, -2), VECTOR3(0, 0, 1), 1.0f}}, VECTOR3(-brake(crossing, 1), 0, -1)},
      {"crossing faster than us: brake only",
       {{VECTOR3(2, 0, 2), VECTOR3(0, 0, -1), 3.0f}},
       VECTOR3(-brake(fast, 1), 0, 0)},
      {"a closer threat after a farther one",
       {{VECTOR3(3.5f, 0, 0.3f), VECTOR3(-1, 0, 0), 2.0f}, {VECTOR3(3.0f, 0, -0.5f), VECTOR3(-1, 0, 0), 2.0f}},
       VECTOR3(-brake(0.5f, 2), 0, 1)},
      {"a farther threat after a closer one",
       {{VECTOR3(3.0f, 0, -0.5f), VECTOR3(-1, 0, 0), 2.0f}, {VECTOR3(3.5f, 0, 0.3f), VECTOR3(-1, 0, 0), 2.0f}},
       VECTOR3(-brake(0.5f, 1), 0, 1)},
  };
  int index = 0;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_What);
    POINTER_ARRAY<GAME_OBJECT> list;
    for (const THREAT& threat : c.m_Threats)
    {
      const std::string name = "Threat " + std::to_string(index++);
      list.Append(AddMover(*m_World, name.c_str(), start + threat.m_Offset, threat.m_Heading, threat.m_Speed));
    }
    VECTOR3 force;
    ASSERT_TRUE(Behaviours().SteerToAvoidNeighbours(1.5f, list, force));
    ExpectNearBehaviour(force, c.m_Force);
  }

  // Too late (nearest approach beyond the minimum time), or passing wide of
  // twice the bounding radius: no threat.
  POINTER_ARRAY<GAME_OBJECT> none;
  none.Append(AddMover(*m_World, "Late", start + VECTOR3(8, 0, 0.3f), VECTOR3(-1, 0, 0), 2.0f));
  none.Append(AddMover(*m_World, "Wide", start + VECTOR3(3.5f, 0, 1.8f), VECTOR3(-1, 0, 0), 2.0f));
  VECTOR3 force;
  EXPECT_FALSE(Behaviours().SteerToAvoidNeighbours(1.5f, none, force));
}

// Past the first sixteen neighbours ahead, and behind ones between them: the
// threat is still met, with the answer it gives on its own.
TEST_F(SteeringBehavioursTest, ThreatAfterManyNeighboursIsStillMet)
{
  const VECTOR3 start(-6, 0.5f, 3);
  Place(start, VECTOR3(1, 0, 0), 2.0f);
  POINTER_ARRAY<GAME_OBJECT> list;
  for (int i = 0; i < 20; ++i)
  {
    const std::string wide = "Wide " + std::to_string(i), behind = "Behind " + std::to_string(i);
    list.Append(AddMover(*m_World, wide.c_str(), start + VECTOR3(3.5f, 0, 1.8f + 0.1f * float(i)), VECTOR3(-1, 0, 0),
                         2.0f));
    list.Append(AddMover(*m_World, behind.c_str(), start + VECTOR3(-2.0f, 0, 0.1f * float(i)), VECTOR3(1, 0, 0), 4.0f));
  }
  VECTOR3 force;
  EXPECT_FALSE(Behaviours().SteerToAvoidNeighbours(1.5f, list, force));
  list.Append(AddMover(*m_World, "Threat", start + VECTOR3(3.5f, 0, 0.3f), VECTOR3(-1, 0, 0), 2.0f));
  ASSERT_TRUE(Behaviours().SteerToAvoidNeighbours(1.5f, list, force));
  ExpectNearBehaviour(force, VECTOR3(-((1.0f - 0.3f * 2.0f / 3.0f) * 0.5f + 0.5f), 0, -1));
}

// ---- the walls along the walkable sectors ----

namespace
{
// How far the sectors reach from a point along a direction.
float WalkableReach(PATHFINDER& pathfinder, const VECTOR3& from, const VECTOR3& delta)
{
  bool blocked = false;
  return pathfinder.TraceWalkableLine(from, delta, blocked);
}
} // namespace

class SteeringWorldAvoidanceTest : public SteeringBehavioursTest
{
protected:
  void SetUp() override
  {
    SteeringBehavioursTest::SetUp();
    // The sector edges before the walls of the north-east corner.
    const VECTOR3 inside(5, 0.5f, 5);
    m_EdgeX = 5 + WalkableReach(m_World->Pathfinder(), inside, VECTOR3(10, 0, 0));
    m_EdgeZ = 5 + WalkableReach(m_World->Pathfinder(), inside, VECTOR3(0, 0, 10));
    ASSERT_GT(m_EdgeX, 9.0f);
    ASSERT_LE(m_EdgeX, 10.0f);
    ASSERT_GT(m_EdgeZ, 9.0f);
    ASSERT_LE(m_EdgeZ, 10.0f);
  }
  // At probe factor 2 and speed 2 the reach breathes between 2 and 4.
  bool Avoid(VECTOR3& force, bool& lowPriority) { return Behaviours().SteerToAvoidWorld(2.0f, force, lowPriority); }

  float m_EdgeX = 0.0f;
  float m_EdgeZ = 0.0f;
};

TEST_F(SteeringWorldAvoidanceTest, NothingWithinReachOrAtRestDoesNotSteer)
{
  VECTOR3 force;
  bool lowPriority = true;
  Place(VECTOR3(m_EdgeX - 5, 0.5f, 5), VECTOR3(1, 0, 0), 2.0f);
  EXPECT_FALSE(Avoid(force, lowPriority));
  EXPECT_FALSE(lowPriority);
  Place(VECTOR3(m_EdgeX - 0.5f, 0.5f, 5), VECTOR3(1, 0, 0), 0.0f);
  EXPECT_FALSE(Avoid(force, lowPriority));
}

TEST_F(SteeringWorldAvoidanceTest, WallAheadNearACornerTurnsTowardTheOpenSide)
{
  // Heading +x with the corner's other wall 1 to the left (+z): the fan's
  // nearest hit is that wall, whose inward normal points to the open side.
  Place(VECTOR3(m_EdgeX - 1.5f, 0.5f, m_EdgeZ - 1.0f), VECTOR3(1, 0, 0), 2.0f);
  for (int i = 0; i < 3; ++i)
  {
    VECTOR3 force;
    bool lowPriority = true;
    ASSERT_TRUE(Avoid(force, lowPriority));
    EXPECT_FALSE(lowPriority);
    ExpectNearBehaviour(force, VECTOR3(0, 0, -1), 0.01f); // unit: the nearest hit is over 1 away
    EXPECT_GT(DotProduct(force, SideOf(m_Vehicle.m_Owner)), 0.99f);
  }
}

TEST_F(SteeringWorldAvoidanceTest, WallMetSquareOnTurnsAsideAtFullPriority)
{
  Place(VECTOR3(m_EdgeX - 1.5f, 0.5f, 5), VECTOR3(1, 0, 0), 2.0f);
  VECTOR3 force;
  bool lowPriority = true;
  ASSERT_TRUE(Avoid(force, lowPriority));
  EXPECT_FALSE(lowPriority);
  EXPECT_NEAR(force.Length(), 1.0f, 0.01f);
  EXPECT_NEAR(std::fabs(DotProduct(force, SideOf(m_Vehicle.m_Owner))), 1.0f, 0.01f);
}

TEST_F(SteeringWorldAvoidanceTest, CornerAheadBlocksBothSidesEquallyAndCountsOnlyWhenNothingElseSteers)
{
  // Diagonally into the corner: both sides of the fan meet a wall as near.
  Place(VECTOR3(m_EdgeX - 1.2f, 0.5f, m_EdgeZ - 1.2f), VECTOR3(1, 0, 1), 2.0f);
  VECTOR3 force;
  bool lowPriority = false;
  ASSERT_TRUE(Avoid(force, lowPriority));
  EXPECT_TRUE(lowPriority);
  EXPECT_NEAR(force.Length(), 1.0f, 0.01f);
  EXPECT_NEAR(DotProduct(force, m_Vehicle.m_Owner->GetForwardAxis()), -std::sqrt(0.5f), 0.01f);
}

TEST_F(SteeringWorldAvoidanceTest, CloseWallScalesTheForceWithTheMaximumForce)
{
  // Square on, the nearest fan hit 0.6 away (i = +-1 at 0.575 / 0.958).
  Place(VECTOR3(m_EdgeX - 0.575f, 0.5f, 5), VECTOR3(1, 0, 0), 2.0f);
  VECTOR3 force;
  bool lowPriority = true;
  ASSERT_TRUE(Avoid(force, lowPriority));
  const float nearest = 0.575f / (1.0f / std::sqrt(1.09f));
  EXPECT_NEAR(force.Length(), ((1.0f - nearest) * 0.5f + 0.5f) * 0.5f * MaxForce(), 0.05f);
}

TEST_F(SteeringWorldAvoidanceTest, NarrowPostThatOnlyTheStraightProbeMeetsGivesNothingToSteerBy)
{
  // A thin post standing in the walkable ground: its hole in the sectors
  // (0.5 m square, from x = 4.25) lies 1.73 ahead, and the fan's probes pass
  // either side of it. Probe factor 1.75 at speed 2: the reach breathes
  // between 1.75 and 3.5.
  TEST_MOVABLE* post = m_World->AddMovable("Post", 4.5f, -0.75f, VECTOR3(0.1f, 1, 0.1f));
  ASSERT_NE(post, nullptr);
  post->SetObstacleFlag(1);
  ASSERT_TRUE(post->AddToWorld());
  m_World->GameWorld().SetFrameStamp(7); // the sectors see it from the next frame on
  const VECTOR3 start(2.52f, 0.5f, -0.75f);
  Place(start, VECTOR3(1, 0, 0), 2.0f);

  PATHFINDER& pathfinder = m_World->Pathfinder();
  bool blocked = false;
  const float straight = pathfinder.TraceWalkableLine(start, VECTOR3(1.75f, 0, 0), blocked);
  ASSERT_TRUE(blocked);
  ASSERT_NEAR(straight, 1.73f, 1e-3f);
  for (float across : {-2.7f, -1.2f, -0.3f, 0.3f, 1.2f, 2.7f})
  {
    pathfinder.TraceWalkableLine(start, Unit(VECTOR3(1, 0, across)) * 3.5f, blocked);
    ASSERT_FALSE(blocked) << across;
  }

  VECTOR3 force(9, 9, 9);
  bool lowPriority = true;
  EXPECT_FALSE(Behaviours().SteerToAvoidWorld(1.75f, force, lowPriority));
  EXPECT_FALSE(lowPriority);
  ExpectNearBehaviour(force, VECTOR3());
}

TEST_F(SteeringWorldAvoidanceTest, OffTheSectorsHeadsBackToWhereTheyWere)
{
  Place(VECTOR3(5, 0.5f, 5), VECTOR3(1, 0, 0), 2.0f);
  VECTOR3 force;
  bool lowPriority = true;
  EXPECT_FALSE(Avoid(force, lowPriority)); // on a sector, nothing ahead: remembered
  // Lifted well above the floor: on no sector.
  Place(VECTOR3(5, 6.0f, 8), VECTOR3(1, 0, 0), 2.0f);
  ASSERT_TRUE(Avoid(force, lowPriority));
  EXPECT_FALSE(lowPriority);
  ExpectNearBehaviour(force, VECTOR3(0, 0, -MaxForce()));
}

TEST_F(SteeringWorldAvoidanceTest, WithoutSectorsTheWorldIsSweptAndTheVehicleTurnsAwayFromTheWall)
{
  // The hall moved off the floor: no walkable sectors anywhere.
  m_World->Hall()->SetBox(VECTOR3(100, 0, 100), VECTOR3(110, 3, 110));
  EXPECT_FALSE(GenerateSteeringSectors(m_World->GameWorld()));
  ASSERT_EQ(m_World->Pathfinder().FindSectorAt(VECTOR3(5, 0.5f, 5)), nullptr);

  // Toward the x = 10 wall at 30 degrees from it: the side sweeps meet it
  // at different distances and the nearer one's sideways part turns away.
  const VECTOR3 heading(std::cos(0.5235988f), 0, std::sin(0.5235988f));
  Place(VECTOR3(8.3f, 1.0f, 0), heading, 2.0f);
  const VECTOR3 side = SideOf(m_Vehicle.m_Owner);
  VECTOR3 force;
  bool lowPriority = true;
  ASSERT_TRUE(Avoid(force, lowPriority));
  EXPECT_FALSE(lowPriority);
  ExpectNearBehaviour(force, side * -MaxForce(), 0.05f);

  // Through the doorway, nothing within reach.
  Place(VECTOR3(5, 1.0f, 0), VECTOR3(-1, 0, 0), 2.0f);
  EXPECT_FALSE(Avoid(force, lowPriority));
}

// ---- the way out ----

namespace
{
// A spot of the open floor from which all eight walkable traces of 5 m run
// free (diagonals that brush the corners of the sectors' crossings stop
// short, so not every spot does).
constexpr VECTOR3 OPEN_SPOT(-1.9f, 0.5f, 1.0f);

// The open 20 x 20 m floor of the entity test world, with a location over a
// chosen box and its sectors generated.
class EscapeTest : public ::testing::Test
{
protected:
  void TearDown() override { ResetRandomState(); }
  void MakeGround(const VECTOR3& minimum, const VECTOR3& maximum)
  {
    m_World = std::make_unique<TEST_ENTITY_WORLD>();
    ASSERT_TRUE(m_World->IsReady());
    ASSERT_NE(AddTestBoxedLocation(&m_World->Game(), "Ground", minimum, maximum), nullptr);
    ASSERT_TRUE(GenerateSteeringSectors(m_World->GameWorld()));
    m_Owner = m_World->AddMovable("Walker", VECTOR3(0, 0.5f, 0));
    ASSERT_NE(m_Owner, nullptr);
    m_Steering = AttachTestController<TEST_STEERING>(m_Owner);
    ASSERT_NE(m_Steering, nullptr);
    ASSERT_TRUE(m_Owner->AddToWorld());
  }
  TEST_MOVABLE* AddBlock(const char* name, const VECTOR3& position, bool walkThrough)
  {
    TEST_MOVABLE* block = m_World->AddMovable(name, position);
    if (!block)
      return nullptr;
    block->GetProperties().Find("Can Walk Through")->SetValue(TYPED_VALUE(walkThrough));
    return block->AddToWorld() ? block : nullptr;
  }
  bool Escape(const VECTOR3& position, VECTOR3& direction)
  {
    return m_Steering->GetBehaviours().FindEscapeDirection(position, direction);
  }
  // Which of the eight directions, in the order tried; -1 for none.
  static int DirectionIndex(const VECTOR3& direction)
  {
    int index = 0;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dz = -1; dz <= 1; ++dz)
      {
        if (dx == 0 && dz == 0)
          continue;
        if ((direction - Unit(VECTOR3(float(dx), 0, float(dz)))).Length() < 1e-4f)
          return index;
        ++index;
      }
    return -1;
  }
  // Counts of each direction over many tries from a position.
  std::vector<int> Tally(const VECTOR3& position, int tries)
  {
    std::vector<int> counts(8, 0);
    SeedRand(5);
    for (int i = 0; i < tries; ++i)
    {
      VECTOR3 direction;
      EXPECT_TRUE(Escape(position, direction));
      const int index = DirectionIndex(direction);
      EXPECT_GE(index, 0);
      if (index >= 0)
        ++counts[size_t(index)];
    }
    return counts;
  }

  std::unique_ptr<TEST_ENTITY_WORLD> m_World;
  TEST_MOVABLE* m_Owner = nullptr;
  TEST_STEERING* m_Steering = nullptr;
};
} // namespace

TEST_F(EscapeTest, OpenGroundMostlyGivesTheFirstDirectionsTried)
{
  MakeGround(VECTOR3(-10, 0, -10), VECTOR3(10, 4, 10));
  for (int dx = -1; dx <= 1; ++dx)
    for (int dz = -1; dz <= 1; ++dz)
    {
      bool blocked = false;
      m_World->GameWorld().GetPathfinder().TraceWalkableLine(OPEN_SPOT, VECTOR3(5.0f * dx, 0, 5.0f * dz), blocked);
      ASSERT_FALSE(blocked) << dx << " " << dz;
    }
  const int tries = 400;
  const std::vector<int> counts = Tally(OPEN_SPOT, tries);
  // Each open direction is taken with a chance of one in four, else the
  // next is tried; the last stays as the fallback.
  EXPECT_GT(counts[0], tries * 18 / 100);
  EXPECT_LT(counts[0], tries * 32 / 100);
  EXPECT_GT(counts[0] + counts[1] + counts[2], tries * 45 / 100);
  EXPECT_GT(counts[0], counts[4]);
  for (int count : counts)
    EXPECT_GT(count, 0);
}

TEST_F(EscapeTest, SolidBodiesCloseTheDirectionsTheyStandInButWalkThroughOnesDoNot)
{
  MakeGround(VECTOR3(-10, 0, -10), VECTOR3(10, 4, 10));
  // A block 1.5 off along -x and -z: it stands in the way of (-1, -1),
  // (-1, 0) and (0, -1); (-1, 1) and (1, -1) pass it by.
  TEST_MOVABLE* block = AddBlock("Block", OPEN_SPOT + VECTOR3(-1.5f, 0, -1.5f), false);
  ASSERT_NE(block, nullptr);
  std::vector<int> counts = Tally(OPEN_SPOT, 200);
  EXPECT_EQ(counts[0], 0); // (-1, -1)
  EXPECT_EQ(counts[1], 0); // (-1, 0)
  EXPECT_EQ(counts[3], 0); // (0, -1)
  EXPECT_GT(counts[2], 0);
  EXPECT_GT(counts[5], 0);

  block->GetProperties().Find("Can Walk Through")->SetValue(TYPED_VALUE(true));
  counts = Tally(OPEN_SPOT, 200);
  EXPECT_GT(counts[0], 0);
  EXPECT_GT(counts[1], 0);
}

TEST_F(EscapeTest, EnclosedGivesTheLongestFreeWayAndTheNearestBlockingBodyShortensIt)
{
  // A 4 x 2 m closet: from 0.5 west of its middle the longest way is east.
  MakeGround(VECTOR3(-2, 0, -1), VECTOR3(2, 4, 1));
  const VECTOR3 position(-0.5f, 0.5f, 0);
  VECTOR3 direction;
  ASSERT_TRUE(Escape(position, direction));
  ExpectNearBehaviour(direction, VECTOR3(1, 0, 0));

  // A walk-through block east changes nothing.
  TEST_MOVABLE* block = AddBlock("Crate", VECTOR3(1.2f, 0.5f, 0), true);
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(Escape(position, direction));
  ExpectNearBehaviour(direction, VECTOR3(1, 0, 0));

  // Solid, it leaves less room east (and on both eastern diagonals) than
  // west, behind it; a second solid one farther out changes nothing (the
  // nearest decides).
  block->GetProperties().Find("Can Walk Through")->SetValue(TYPED_VALUE(false));
  ASSERT_TRUE(Escape(position, direction));
  ExpectNearBehaviour(direction, VECTOR3(-1, 0, 0));
  ASSERT_NE(AddBlock("Far Crate", VECTOR3(3.0f, 0.5f, 0), false), nullptr);
  ASSERT_TRUE(Escape(position, direction));
  ExpectNearBehaviour(direction, VECTOR3(-1, 0, 0));
}

TEST_F(EscapeTest, FarFromAnyWalkableGroundThereIsNoWayOut)
{
  MakeGround(VECTOR3(-2, 0, -1), VECTOR3(2, 4, 1));
  VECTOR3 direction;
  EXPECT_FALSE(Escape(VECTOR3(7, 0.5f, 6), direction));
  // Just off the closet's ground, the walkable point beside it is used.
  bool blocked = false;
  const float east = m_World->GameWorld().GetPathfinder().TraceWalkableLine(VECTOR3(0, 0.5f, 0), VECTOR3(5, 0, 0),
                                                                            blocked);
  ASSERT_GT(east, 1.0f);
  EXPECT_TRUE(Escape(VECTOR3(east + 0.05f, 0.5f, 0), direction));
  ExpectNearBehaviour(direction, VECTOR3(-1, 0, 0));
}
