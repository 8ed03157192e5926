// The steered vehicle's motion: the cone a slow vehicle's force keeps to,
// braking, falling, the swept move through a world with walls (head-on,
// deflected, wedged), a character turning on the spot towards open ground,
// the debug particles that cannot exist yet, the particle texture among the
// required files, and the device set-up for debug lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_frame.h"
#include "app/app_options.h"
#include "core/property.h"
#include "core/random.h"
#include "game/dataset.h"
#include "objects/particle_effect.h"
#include "objects/steering_controller.h"
#include "objects/vehicle_controller.h"
#include "tests/objects/object_checks.h"
#include "tests/objects/steering_test_support.h"
#include "tests/render/render_test_fixture.h"
#include "world/pathfinder.h"
#include "world/pathfinder_services.h"

namespace
{
const VECTOR3 UP(0.0f, 1.0f, 0.0f);

// Turns the entity to face along the horizontal direction.
void FaceAlong(GAME_ENTITY* entity, VECTOR3 forward)
{
  forward.Normalise();
  entity->SetRightAxis(CrossProduct(UP, forward));
  entity->SetUpAxis(UP);
  entity->SetForwardAxis(forward);
}

// The heading about the vertical axis: 0 along +z, pi/2 along +x.
float Heading(const GAME_ENTITY* entity)
{
  const VECTOR3 f = entity->GetForwardAxis();
  return std::atan2(f.x, f.z);
}

// A seed whose first draw is (or is not) a multiple of eight.
uint32_t SeedWhoseFirstDrawEndsTheFrame(bool ends)
{
  for (uint32_t seed = 1;; ++seed)
  {
    SeedRand(seed);
    if (((Rand() & 7) == 0) == ends)
      return seed;
  }
}

// Movables on the entity fixture's world (no walkable sectors), each with
// a vehicle at rest facing +z.
class VEHICLE_MOTION_BASICS : public ::testing::Test
{
protected:
  void SetUp() override
  {
    STEERING_CONTROLLER::ResetOnceFlags();
    ASSERT_TRUE(m_World.IsReady());
  }
  void TearDown() override { STEERING_CONTROLLER::ResetOnceFlags(); }

  VEHICLE_CONTROLLER* AddVehicle(const char* name, const VECTOR3& position)
  {
    TEST_MOVABLE* owner = m_World.AddMovable(name, position);
    if (!owner)
      return nullptr;
    FaceAlong(owner, VECTOR3(0, 0, 1));
    return AttachTestController<VEHICLE_CONTROLLER>(owner);
  }

  TEST_ENTITY_WORLD m_World;
};
} // namespace

TEST_F(VEHICLE_MOTION_BASICS, SlowVehiclesKeepTheForceWithinAConeThatClosesOntoTheHeading)
{
  VEHICLE_CONTROLLER* vehicle = AddVehicle("Cart", VECTOR3(0, 0.5f, 0));
  ASSERT_NE(vehicle, nullptr);
  GAME_ENTITY* owner = vehicle->GetOwner();
  // The cone's cosine is 1 - 2 (speed / (top speed / 5))^20.
  const float slowCosine = 1.0f - 2.0f / 1048576.0f; // half the cone speed
  const float slowSine = std::sqrt(1.0f - slowCosine * slowCosine);
  const float nearCosine = 1.0f - 2.0f * std::pow(0.95f, 20.0f); // 0.283
  const float nearSine = std::sqrt(1.0f - nearCosine * nearCosine);
  struct CASE
  {
    const char* what;
    float topSpeed;
    float speed;
    VECTOR3 heading;
    VECTOR3 force;
    VECTOR3 expected;
  };
  const CASE cases[] = {
      {"at rest, across", 2.0f, 0.0f, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}},
      {"at rest, keeps the length", 2.0f, 0.0f, {0, 0, 1}, {3, 0, 4}, {0, 0, 5}},
      {"at rest, straight back lands on the heading", 2.0f, 0.0f, {0, 0, 1}, {0, 0, -3}, {0, 0, 3}},
      {"at rest, along the heading", 2.0f, 0.0f, {0, 0, 1}, {0, 0, 2}, {0, 0, 2}},
      {"at rest, another heading", 2.0f, 0.0f, {1, 0, 0}, {0, 0, 2}, {2, 0, 0}},
      {"half the cone speed", 2.0f, 0.2f, {0, 0, 1}, {1, 0, 0}, {slowSine, 0, slowCosine}},
      {"near the cone speed, outside", 2.0f, 0.38f, {0, 0, 1}, {1, 0, 0}, {nearSine, 0, nearCosine}},
      {"near the cone speed, inside", 2.0f, 0.38f, {0, 0, 1}, {1, 0, 1}, {1, 0, 1}},
      {"exactly a fifth of top speed", 2.0f, 0.4f, {0, 0, 1}, {0, 0, -1}, {0, 0, -1}},
      {"above a fifth", 2.0f, 1.0f, {0, 0, 1}, {-1, 0, -1}, {-1, 0, -1}},
      {"clamped speed counts, not the speed", 0.5f, 1.0f, {0, 0, 1}, {0, 0, -1}, {0, 0, -1}},
      {"zero force at rest", 2.0f, 0.0f, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}},
      {"no cone for a negligible top speed", 0.0004f, 0.0f, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}},
  };
  for (const CASE& c : cases)
  {
    FaceAlong(owner, c.heading);
    vehicle->SetSpeed(c.topSpeed);
    vehicle->SetCurrentSpeed(c.speed);
    const VECTOR3 adjusted = vehicle->AdjustRawSteeringForce(c.force, 0.02f);
    ExpectNear(adjusted, c.expected, 2e-4f, c.what);
    EXPECT_NEAR(adjusted.Length(), c.force.Length(), 1e-4f) << c.what;
  }
}

TEST_F(VEHICLE_MOTION_BASICS, FramesShorterThanTheFloorChangeNothing)
{
  struct CASE
  {
    float seconds;
    bool changes;
  };
  const CASE cases[] = {{0.0f, false}, {0.0000099f, false}, {-0.02f, false}, {NAN, false}, {0.00001f, true}};
  int index = 0;
  for (const CASE& c : cases)
  {
    const std::string name = "Cart " + std::to_string(index);
    const VECTOR3 start(-4.0f + 2.0f * float(index++), 0.5f, 0.0f);
    VEHICLE_CONTROLLER* vehicle = AddVehicle(name.c_str(), start);
    ASSERT_NE(vehicle, nullptr);
    vehicle->SetCurrentSpeed(0.5f);
    vehicle->ApplySteering(VECTOR3(0, 0, 8), c.seconds);
    if (c.changes)
    {
      // The smoothed acceleration closes 1 - e^(-9 t) of its gap to the new
      // one in t seconds: at the shortest frame a sliver of it.
      ExpectNear(vehicle->GetSmoothedAcceleration(), VECTOR3(0, 0, 8.0f * -std::expm1(-9.0f * c.seconds)), 1e-6f);
      EXPECT_GT(vehicle->GetSmoothedAcceleration().z, 0.0f);
      continue;
    }
    EXPECT_EQ(vehicle->GetSmoothedAcceleration(), VECTOR3()) << c.seconds;
    EXPECT_EQ(vehicle->GetSpeed(), 0.5f) << c.seconds;
    EXPECT_EQ(vehicle->GetVerticalSpeed(), 0.0f) << c.seconds;
    EXPECT_EQ(vehicle->GetOwner()->GetPosition(), start) << c.seconds;
  }
}

TEST_F(VEHICLE_MOTION_BASICS, AForceThatIsNotANumberCountsAsNone)
{
  VEHICLE_CONTROLLER* vehicle = AddVehicle("Cart", VECTOR3(-3, 0.5f, 3));
  ASSERT_NE(vehicle, nullptr);
  ASSERT_TRUE(m_World.AddAllToWorld());
  vehicle->SetCurrentSpeed(0.5f);
  vehicle->ApplySteering(VECTOR3(NAN, 0, 1), 0.02f);
  vehicle->ApplySteering(VECTOR3(0, 0, INFINITY), 0.02f);
  EXPECT_EQ(vehicle->GetSmoothedAcceleration(), VECTOR3());
  EXPECT_NEAR(vehicle->GetSpeed(), 0.5f, 1e-5f);
  const VECTOR3 position = vehicle->GetOwner()->GetPosition();
  EXPECT_TRUE(std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z));
}

TEST_F(VEHICLE_MOTION_BASICS, ABrakingVehicleIgnoresTheForceAndLosesThreeUnitsASecond)
{
  VEHICLE_CONTROLLER* vehicle = AddVehicle("Cart", VECTOR3(-3, 0.5f, -3));
  ASSERT_NE(vehicle, nullptr);
  ASSERT_TRUE(m_World.AddAllToWorld());
  vehicle->SetCurrentSpeed(1.0f);
  vehicle->Stop();
  const float expected[] = {0.7f, 0.4f, 0.1f, 0.0f, 0.0f};
  for (float speed : expected)
  {
    vehicle->ApplySteering(VECTOR3(8, 0, 8), 0.1f);
    EXPECT_NEAR(vehicle->GetSpeed(), speed, 1e-4f);
    EXPECT_EQ(vehicle->GetSmoothedAcceleration(), VECTOR3());
    // The owner's velocity is the heading times the speed.
    ExpectNear(vehicle->GetOwner()->GetVelocity(), VECTOR3(0, 0, speed), 1e-4f);
    EXPECT_NEAR(Heading(vehicle->GetOwner()), 0.0f, 1e-5f);
  }
  EXPECT_TRUE(vehicle->IsBraking());
  vehicle->Start();
  vehicle->ApplySteering(VECTOR3(0, 0, 8), 0.1f);
  EXPECT_GT(vehicle->GetSpeed(), 0.0f);
}

TEST_F(VEHICLE_MOTION_BASICS, FallingSpeedsUpToTenUnitsASecondAndStopsOnTheGround)
{
  VEHICLE_CONTROLLER* vehicle = AddVehicle("Crate", VECTOR3(3, 30.0f, 3));
  ASSERT_NE(vehicle, nullptr);
  ASSERT_TRUE(m_World.AddAllToWorld());
  auto* owner = static_cast<MOVABLE_OBJECT*>(vehicle->GetOwner());
  ASSERT_TRUE(owner->GetMovementFlags() & MOVE_WITH_GRAVITY);
  float lowest = 0.0f;
  int frames = 0;
  float previousY = owner->GetPosition().y;
  for (; frames < 200 && !owner->IsOnGround(); ++frames)
  {
    vehicle->ApplySteering(VECTOR3(), 0.05f);
    if (owner->IsOnGround())
      break;
    const float expected = std::fmax(-0.5f * float(frames + 1), -10.0f);
    EXPECT_NEAR(vehicle->GetVerticalSpeed(), expected, 1e-3f) << frames;
    lowest = std::fmin(lowest, vehicle->GetVerticalSpeed());
    // At the terminal speed each frame falls half a unit (less the
    // sweep's small step lift).
    const float y = owner->GetPosition().y;
    if (expected == -10.0f && y > 1.5f)
    {
      EXPECT_NEAR(previousY - y, 0.5f, 3e-3f) << frames;
    }
    previousY = y;
  }
  EXPECT_GE(lowest, -10.0f);
  EXPECT_EQ(lowest, -10.0f); // the cap was reached
  ASSERT_TRUE(owner->IsOnGround());
  EXPECT_EQ(vehicle->GetVerticalSpeed(), 0.0f);
  EXPECT_NEAR(owner->GetPosition().y, 0.5f, 0.05f);
  EXPECT_NEAR(owner->GetPosition().x, 3.0f, 1e-4f);
  EXPECT_NEAR(owner->GetPosition().z, 3.0f, 1e-4f);
}

TEST_F(VEHICLE_MOTION_BASICS, RegeneratedAxesAreOrthonormalAndResetReturnsToRest)
{
  VEHICLE_CONTROLLER* vehicle = AddVehicle("Cart", VECTOR3(0, 0.5f, 0));
  ASSERT_NE(vehicle, nullptr);
  GAME_ENTITY* owner = vehicle->GetOwner();
  const VECTOR3 headings[] = {{1, 0, 0}, {0.6f, 0, -0.8f}, {-0.28f, 0, 0.96f}, {0.48f, 0.6f, 0.64f}};
  for (const VECTOR3& heading : headings)
  {
    vehicle->RegenerateLocalSpace(heading, 0.02f);
    const MATRIX m = owner->GetTransform();
    const VECTOR3 side = m.GetRow(0), up = m.GetRow(1), forward = m.GetRow(2);
    ExpectNear(forward, heading, 1e-6f);
    EXPECT_NEAR(side.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(up.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(DotProduct(side, up), 0.0f, 1e-5f);
    EXPECT_NEAR(DotProduct(side, forward), 0.0f, 1e-5f);
    EXPECT_NEAR(DotProduct(up, forward), 0.0f, 1e-5f);
    // Left-handed: side x up = forward.
    ExpectNear(CrossProduct(side, up), forward, 1e-5f);
  }

  FaceAlong(owner, VECTOR3(1, 0, 0));
  vehicle->SetCurrentSpeed(1.5f);
  vehicle->ApplySteering(VECTOR3(8, 0, 0), 0.1f);
  vehicle->Stop();
  ASSERT_NE(vehicle->GetSmoothedAcceleration(), VECTOR3());
  vehicle->Reset();
  EXPECT_EQ(vehicle->GetSpeed(), 0.0f);
  EXPECT_FALSE(vehicle->IsBraking());
  EXPECT_EQ(vehicle->GetSmoothedAcceleration(), VECTOR3());
  EXPECT_EQ(owner->GetVelocity(), VECTOR3());
  EXPECT_EQ(vehicle->GetVelocity(), VECTOR3());
}

TEST_F(VEHICLE_MOTION_BASICS, DebugParticlesAreMadeOnDemandAndMarkProbeHitsOnlyInDevMode)
{
  TEST_MOVABLE* owner = m_World.AddMovable("Cart", VECTOR3(0, 0.5f, 0));
  ASSERT_NE(owner, nullptr);
  owner->GetProperties().Create("Use Debug Particles", TYPED_VALUE(true));
  VEHICLE_CONTROLLER* vehicle = AttachTestController<VEHICLE_CONTROLLER>(owner);
  ASSERT_NE(vehicle, nullptr);
  ASSERT_TRUE(vehicle->HasDebugParticles());
  POINT_SPRITE_EMITTER* sprites = vehicle->GetDebugParticles()->GetSpriteEmitter();
  ASSERT_NE(sprites, nullptr);
  EXPECT_EQ(sprites->m_SpawnInterval, 0.0f);
  EXPECT_EQ(sprites->m_DestBlend, 6);
  EXPECT_EQ(sprites->GetLiveCount(), 0);

  // Without "devmode" a probe hit leaves the ring alone.
  GAME_OBJECT::ResetDevModeCache();
  vehicle->AddDebugParticle(VECTOR3(1, 2, 3));
  EXPECT_EQ(vehicle->GetNextDebugParticle(), 0);

  APP_FRAME frame;
  ASSERT_TRUE(frame.GetOptions().SetDefaults());
  frame.GetOptions().SetOption(APP_OPTIONS::OPTION_DEVMODE, TYPED_VALUE(true));
  GAME_OBJECT::ResetDevModeCache();
  vehicle->AddDebugParticle(VECTOR3(1, 2, 3));
  vehicle->AddDebugParticle(VECTOR3(4, 5, 6));
  EXPECT_EQ(vehicle->GetNextDebugParticle(), 2);
  EXPECT_EQ(sprites->GetLiveCount(), 2);
  ExpectNear(sprites->GetParticlePosition(1), VECTOR3(4, 5, 6), 0.0f);
  // The ring wraps from its last slot to the first.
  for (int i = 2; i < STEERING_DEBUG_PARTICLES; ++i)
    vehicle->AddDebugParticle(VECTOR3(float(i), 0, 0));
  EXPECT_EQ(vehicle->GetNextDebugParticle(), 0);
  EXPECT_EQ(sprites->GetLiveCount(), STEERING_DEBUG_PARTICLES);

  // Switched off, the effect goes.
  owner->GetProperties().Find("Use Debug Particles")->SetValue(TYPED_VALUE(false));
  EXPECT_FALSE(vehicle->HasDebugParticles());
  vehicle->AddDebugParticle(VECTOR3(1, 2, 3));
  EXPECT_EQ(vehicle->GetNextDebugParticle(), 0);
  GAME_OBJECT::ResetDevModeCache();
}

TEST_F(VEHICLE_MOTION_BASICS, AnOwnerThatCannotMoveDropsTheVehicleSilently)
{
  TEST_ROOM* room = AddTestBoxedLocation(&m_World.Game(), "Hall", VECTOR3(-2, 0, -2), VECTOR3(2, 2, 2));
  ASSERT_NE(room, nullptr);
  TEST_LOG_RECORDER log;
  EXPECT_EQ(AttachTestController<VEHICLE_CONTROLLER>(room), nullptr);
  EXPECT_EQ(room->FindController(CONTROLLER_VEHICLE), nullptr);
  EXPECT_FALSE(room->IsSteered());
  EXPECT_EQ(room->GetProperties().Find("Use Debug Particles"), nullptr);
  EXPECT_TRUE(log.m_Lines.empty()) << log.m_Lines.front();
}

TEST(VEHICLE_MOTION_FILES, TheParticleTextureComesFromTheDatasetOnce)
{
  TEST_DATASET_WORLD fixture("vehicle_files", nullptr);
  ASSERT_TRUE(fixture.IsReady());
  GAME* game = LoadTestGame(fixture.GameWorld(), TestGameText("Files", "1.0", ""));
  ASSERT_NE(game, nullptr);
  auto* owner = RegisterTestObject(new TEST_MOVABLE(game), "Cart");
  ASSERT_NE(owner, nullptr);
  VEHICLE_CONTROLLER* vehicle = AttachTestController<VEHICLE_CONTROLLER>(owner);
  ASSERT_NE(vehicle, nullptr);

  FILEREADER* effects = GetApplicationDataset()->GetKindSource(PALETTE_EFFECT);
  ASSERT_NE(effects, nullptr);
  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  vehicle->CollectRequiredFiles(names, sources);
  vehicle->CollectRequiredFiles(names, sources);
  ASSERT_EQ(names.GetCount(), 1);
  EXPECT_STREQ(names[0], "pointsprite.tga");
  ASSERT_EQ(sources.GetCount(), 1);
  EXPECT_EQ(sources[0], effects);
  for (int i = 0; i < names.GetCount(); ++i)
    std::free(names[i]);

  // A name already listed, in any case, is not listed again.
  POINTER_ARRAY<char> listed;
  POINTER_ARRAY<FILEREADER> listedSources;
  listed.Append(strdup("PointSprite.TGA"));
  listedSources.Append(nullptr);
  vehicle->CollectRequiredFiles(listed, listedSources);
  EXPECT_EQ(listed.GetCount(), 1);
  EXPECT_EQ(listedSources.GetCount(), 1);
  for (int i = 0; i < listed.GetCount(); ++i)
    std::free(listed[i]);
  EXPECT_TRUE(UnloadTestGame(fixture.GameWorld(), game));
}

namespace
{
// The walled world with its walkable sectors; vehicles are boxes of 1 m
// standing on the floor.
class VEHICLE_MOTION_WORLD : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(m_World.IsReady()); }

  VEHICLE_CONTROLLER* AddVehicle(TEST_MOVABLE* owner, const VECTOR3& heading, float speed)
  {
    if (!owner)
      return nullptr;
    FaceAlong(owner, heading);
    VEHICLE_CONTROLLER* vehicle = m_World.Attach<VEHICLE_CONTROLLER>(owner);
    if (!vehicle)
      return nullptr;
    vehicle->SetSpeed(2.0f);
    vehicle->SetCurrentSpeed(speed);
    return vehicle;
  }

  STEERING_TEST_WORLD m_World;
};
} // namespace

TEST_F(VEHICLE_MOTION_WORLD, AVehicleBlockedHeadOnCreepsAndTurnsOneWay)
{
  TEST_MOVABLE* owner = m_World.AddMovable("Cart", 8.0f, 5.0f);
  ASSERT_TRUE(m_World.AddAllToWorld());
  VEHICLE_CONTROLLER* vehicle = AddVehicle(owner, VECTOR3(1, 0, 0), 1.0f);
  ASSERT_NE(vehicle, nullptr);
  SeedRand(7);
  int turns = 0;
  int side = 0;
  for (int frame = 0; frame < 160; ++frame)
  {
    const float before = Heading(owner);
    vehicle->ApplySteering(VECTOR3(), 0.02f);
    // The wall at x = 10 holds the 1 m box.
    ASSERT_LE(owner->GetPosition().x, 9.5f + 0.01f) << frame;
    const float turned = std::remainder(Heading(owner) - before, 6.2831853f);
    if (std::fabs(turned) < 1e-5f)
      continue;
    ++turns;
    EXPECT_NEAR(std::fabs(turned), 0.075f, 1e-3f) << frame;
    // Always to the same side, and the creeping speed is kept.
    const int now = turned > 0.0f ? 1 : -1;
    if (side == 0)
      side = now;
    EXPECT_EQ(now, side) << frame;
    EXPECT_GE(vehicle->GetSpeed(), 0.1f - 1e-6f) << frame;
    EXPECT_NE(vehicle->GetTurnSide(), 0) << frame;
  }
  // Turned a good way round rather than pushing on.
  EXPECT_GE(turns, 10);
}

TEST_F(VEHICLE_MOTION_WORLD, AWedgedVehicleIsPutOnWalkableGroundAndStaysThere)
{
  // Inside the inner wall, where no ground is walkable.
  TEST_MOVABLE* owner = m_World.AddMovable("Cart", 0.0f, 5.0f);
  ASSERT_TRUE(m_World.AddAllToWorld());
  VEHICLE_CONTROLLER* vehicle = AddVehicle(owner, VECTOR3(1, 0, 0), 1.0f);
  ASSERT_NE(vehicle, nullptr);
  // Gravity would make the move vertical; the wedge is sideways.
  owner->SetMovementFlags(MOVE_WITH_COLLISION | MOVE_AGAINST_ENTRIES);
  const VECTOR3 wedged(0.0f, 0.5f, 5.0f);
  VECTOR3 walkable;
  ASSERT_TRUE(m_World.Pathfinder().FindNearestWalkablePoint(wedged, owner->GetRadii() * 0.25f, walkable));
  ASSERT_GT(std::fabs(walkable.x), STEERING_WORLD_INNER_HALF);

  for (const bool endsEarly : {true, false})
  {
    owner->SetPosition(wedged);
    FaceAlong(owner, VECTOR3(1, 0, 0));
    vehicle->Reset();
    vehicle->SetCurrentSpeed(1.0f);
    VECTOR3 moved = wedged;
    owner->SweepMove(moved, VECTOR3(0.02f, 0, 0), 0.02f);
    ASSERT_EQ(moved, wedged) << "not wedged";

    SeedRand(SeedWhoseFirstDrawEndsTheFrame(endsEarly));
    vehicle->ApplySteering(VECTOR3(), 0.02f);
    ExpectNear(owner->GetPosition(), walkable, 1e-5f, endsEarly ? "ends early" : "runs on");
    // A frame that ends early leaves the speed; one that runs on finds the
    // move blocked and creeps.
    EXPECT_NEAR(vehicle->GetSpeed(), endsEarly ? 1.0f : 0.1f, 1e-5f);
  }
}

TEST_F(VEHICLE_MOTION_WORLD, AWedgedCharacterStopsAndTurnsTowardsOpenGround)
{
  // In the inner wall's east side, facing into it.
  TEST_CHARACTER* walker = m_World.AddCharacter("Walker", 0.05f, 5.0f);
  ASSERT_NE(walker, nullptr);
  ASSERT_TRUE(m_World.AddAllToWorld());
  VEHICLE_CONTROLLER* vehicle = AddVehicle(walker, VECTOR3(-1, 0, 0), 1.0f);
  ASSERT_NE(vehicle, nullptr);
  walker->SetMovementFlags(MOVE_WITH_COLLISION | MOVE_AGAINST_ENTRIES);
  const VECTOR3 wedged = walker->GetPosition();
  // The blocked sweep comes back within rounding of the start (its radii
  // do not scale exactly), which counts as no move.
  VECTOR3 moved = wedged;
  walker->SweepMove(moved, VECTOR3(-0.02f, 0, 0), 0.02f);
  ASSERT_LT(moved.DistanceSquared(wedged), 1e-10f) << "not wedged";
  // A character looks for ground within twice its radii.
  VECTOR3 walkable;
  ASSERT_TRUE(m_World.Pathfinder().FindNearestWalkablePoint(wedged, walker->GetRadii() * 2.0f, walkable));

  ASSERT_GT(walkable.x, STEERING_WORLD_INNER_HALF);
  SeedRand(SeedWhoseFirstDrawEndsTheFrame(false));
  vehicle->ApplySteering(VECTOR3(-1, 0, 0), 0.02f);
  ExpectNear(walker->GetPosition(), walkable, 1e-5f);
  ASSERT_EQ(walker->m_Turns.size(), 1u);
  EXPECT_EQ(walker->m_WalkStops, 1);
  const VECTOR3 escape = walker->m_Turns[0];
  EXPECT_NEAR(escape.Length(), 1.0f, 1e-4f);
  // Not into the wall it faced.
  EXPECT_GE(escape.x, -1e-5f);
  EXPECT_LT(DotProduct(escape, VECTOR3(-1, 0, 0)), 0.85f);
  EXPECT_TRUE(vehicle->IsWaitingForTurn());
  EXPECT_EQ(vehicle->GetSpeed(), 0.0f);
  EXPECT_EQ(vehicle->GetTurnSide(), 0);
  EXPECT_EQ(vehicle->GetSmoothedAcceleration(), VECTOR3());
}

// A vehicle as tall as the room under the low ceiling slides along a box
// it meets at an angle: the move is deflected, not blocked.
TEST(VEHICLE_MOTION_DEFLECTED, TheTurnFollowsTheSideTheMoveSlidTo)
{
  struct CASE
  {
    float headingZ;
    int expectedSide;
    float turnSign; // of the heading's change
  };
  const CASE cases[] = {{0.4f, 1, -1.0f}, {-0.4f, -1, 1.0f}};
  for (const CASE& c : cases)
  {
    TEST_ENTITY_WORLD world;
    ASSERT_TRUE(world.IsReady());
    const float ceiling = ENTITY_WORLD_CEILING_Y;
    TEST_MOVABLE* owner =
        world.AddMovable("Cart", VECTOR3(-8.5f, ceiling * 0.5f, -8.0f), VECTOR3(1, ceiling, 1));
    TEST_MOVABLE* block =
        world.AddMovable("Block", VECTOR3(-7.0f, ceiling * 0.5f, -8.0f), VECTOR3(1, ceiling, 3));
    ASSERT_TRUE(owner && block);
    ASSERT_TRUE(world.AddAllToWorld());
    FaceAlong(owner, VECTOR3(1, 0, c.headingZ));
    VEHICLE_CONTROLLER* vehicle = AttachTestController<VEHICLE_CONTROLLER>(owner);
    ASSERT_NE(vehicle, nullptr);
    vehicle->SetSpeed(2.0f);
    vehicle->SetCurrentSpeed(1.0f);
    int frame = 0;
    float before = 0.0f;
    float zBefore = 0.0f;
    for (; frame < 60; ++frame)
    {
      before = Heading(owner);
      zBefore = owner->GetPosition().z;
      vehicle->ApplySteering(VECTOR3(), 0.02f);
      if (vehicle->GetTurnSide() != 0)
        break;
    }
    ASSERT_LT(frame, 60) << c.headingZ;
    // It slid along the block's face towards the side it was heading.
    const float slid = owner->GetPosition().z - zBefore;
    EXPECT_GT(slid * c.headingZ, 0.0f) << c.headingZ;
    EXPECT_LE(owner->GetPosition().x, -8.0f + 0.01f);
    EXPECT_EQ(vehicle->GetTurnSide(), c.expectedSide) << c.headingZ;
    EXPECT_NEAR(Heading(owner) - before, c.turnSign * 0.075f, 1e-3f) << c.headingZ;
    // The speed is the speed it slid at, at least the creeping speed.
    EXPECT_NEAR(vehicle->GetSpeed(), std::fmax(std::fabs(slid) / 0.02f, 0.1f), 0.02f) << c.headingZ;
    EXPECT_LT(vehicle->GetSpeed(), 1.0f);
  }
}

namespace
{
class DEBUG_LINE_DRAWING : public RENDERER_TEST
{
protected:
  void SetUp() override
  {
    STEERING_CONTROLLER::ResetOnceFlags();
    RENDERER_TEST::SetUp();
  }
  void TearDown() override
  {
    STEERING_CONTROLLER::ResetOnceFlags();
    RENDERER_TEST::TearDown();
  }

  // States the set-up must change.
  void Disturb()
  {
    m_Renderer->SetAlphaBlendEnable(TRUE);
    m_Renderer->SetZWriteEnable(TRUE);
    m_Renderer->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    m_Renderer->SetColourOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
  }

  DWORD DeviceState(D3DRENDERSTATETYPE state)
  {
    DWORD value = 0xDEADu;
    Device()->GetRenderState(state, &value);
    return value;
  }
  DWORD StageState(D3DTEXTURESTAGESTATETYPE type)
  {
    DWORD value = 0xDEADu;
    Device()->GetTextureStageState(0, type, &value);
    return value;
  }
};
} // namespace

TEST_F(DEBUG_LINE_DRAWING, DevelopmentModeSetsUntexturedUnblendedLines)
{
  APP_FRAME frame;
  ASSERT_TRUE(frame.GetOptions().SetDefaults());
  frame.GetOptions().SetOption(APP_OPTIONS::OPTION_DEVMODE, TYPED_VALUE(true));
  Disturb();
  PrepareDebugLineDrawing();

  EXPECT_EQ(m_Renderer->m_AlphaBlendEnable, DWORD(FALSE));
  EXPECT_EQ(m_Renderer->m_ZWriteEnable, DWORD(FALSE));
  EXPECT_EQ(m_Renderer->m_FVF, DWORD(D3DFVF_XYZ));
  EXPECT_EQ(m_Renderer->m_ColourOp[0], DWORD(D3DTOP_SELECTARG1));
  EXPECT_EQ(m_Renderer->m_ColourArg1[0], DWORD(D3DTA_TFACTOR));
  EXPECT_EQ(m_Renderer->m_ColourArg2[0], DWORD(D3DTA_DIFFUSE));
  EXPECT_EQ(m_Renderer->m_VertexShader, nullptr);
  EXPECT_EQ(m_Renderer->m_PixelShader, nullptr);
  // The device has them too.
  EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
  EXPECT_EQ(DeviceState(D3DRS_ZWRITEENABLE), DWORD(FALSE));
  EXPECT_EQ(StageState(D3DTSS_COLOROP), DWORD(D3DTOP_SELECTARG1));
  EXPECT_EQ(StageState(D3DTSS_COLORARG1), DWORD(D3DTA_TFACTOR));
  EXPECT_EQ(StageState(D3DTSS_COLORARG2), DWORD(D3DTA_DIFFUSE));
  DWORD fvf = 0;
  Device()->GetFVF(&fvf);
  EXPECT_EQ(fvf, DWORD(D3DFVF_XYZ));
}

TEST_F(DEBUG_LINE_DRAWING, WithoutDevelopmentModeNothingChangesForTheWholeRun)
{
  APP_FRAME frame;
  ASSERT_TRUE(frame.GetOptions().SetDefaults());
  Disturb();
  PrepareDebugLineDrawing();
  EXPECT_EQ(m_Renderer->m_AlphaBlendEnable, DWORD(TRUE));
  EXPECT_EQ(m_Renderer->m_FVF, DWORD(D3DFVF_XYZ | D3DFVF_DIFFUSE));
  // The option is read once: turning it on later changes nothing.
  frame.GetOptions().SetOption(APP_OPTIONS::OPTION_DEVMODE, TYPED_VALUE(true));
  PrepareDebugLineDrawing();
  EXPECT_EQ(m_Renderer->m_ZWriteEnable, DWORD(TRUE));
  EXPECT_EQ(m_Renderer->m_ColourOp[0], DWORD(D3DTOP_MODULATE));
}

TEST(STEERING_WORLD, HasSectorsEitherSideOfTheWallAndAWayThroughTheDoorway)
{
  STEERING_TEST_WORLD world;
  ASSERT_TRUE(world.IsReady());
  EXPECT_EQ(GetWorldPathfinder(world.World()), &world.Pathfinder());
  PATHFINDER& pathfinder = world.Pathfinder();
  EXPECT_TRUE(pathfinder.IsOnWalkableArea(VECTOR3(-5, 0.1f, 5)));
  EXPECT_TRUE(pathfinder.IsOnWalkableArea(VECTOR3(5, 0.1f, 5)));
  EXPECT_TRUE(pathfinder.IsOnWalkableArea(VECTOR3(0, 0.1f, 0)));
  EXPECT_FALSE(pathfinder.IsOnWalkableArea(VECTOR3(0, 0.1f, 5)));
  bool blocked = false;
  pathfinder.TraceWalkableLine(VECTOR3(-5, 0.1f, 5), VECTOR3(10, 0, 0), blocked);
  EXPECT_TRUE(blocked);
  POINT_LIST path;
  ASSERT_TRUE(pathfinder.FindPath(VECTOR3(-5, 0.1f, 5), VECTOR3(5, 0.1f, 5), path, 0.5f));
  bool throughTheDoorway = false;
  for (int i = 1; i < path.GetCount(); ++i)
  {
    const VECTOR3& a = path[i - 1];
    const VECTOR3& b = path[i];
    if ((a.x < 0.0f) != (b.x < 0.0f))
    {
      const float z = a.z + (b.z - a.z) * (0.0f - a.x) / (b.x - a.x);
      throughTheDoorway = std::fabs(z) < STEERING_WORLD_GAP_HALF;
    }
  }
  EXPECT_TRUE(throughTheDoorway);
}
