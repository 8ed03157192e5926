// Nearness, sight, putting down, returning and teleporting of in-world
// entities on a real world (floor at y = 0, walls at x = 10 and z = 10, a low
// ceiling over x, z in -10..-6). The boxes are 1 m, centred on their
// position, so one resting on the floor stands at y = 0.5.
//
// The player's cases (nearness within 2.4 m, the raised eye) need the
// player object, which this model does not have yet: they are left to the
// player's own tests.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/property.h"
#include "game/dataset.h"
#include "game/rule.h"
#include "game/trigger.h"
#include "scene/sample_objects.h"
#include "tests/game/entity_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/world_file_writer.h"
#include "world/world_entry.h"

namespace
{
// A game on the entity test world; for zones, a dataset whose triggers
// folder holds their stock shapes.
class ENTITY_MOVES : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ClearQueryExclusions();
    if (m_WithZones)
    {
      ASSERT_TRUE(WriteEntityDatasetFolder(m_Data.Path()));
      m_Dataset.SetDiskMode(1);
      ASSERT_TRUE(m_Dataset.Load(m_Data.Path().string().c_str()));
      SetApplicationDataset(&m_Dataset);
    }
    m_World = std::make_unique<TEST_ENTITY_WORLD>();
    ASSERT_TRUE(m_World->IsReady());
  }
  void TearDown() override
  {
    m_World.reset();
    SetApplicationDataset(nullptr);
    ClearQueryExclusions();
  }

  TEST_MOVABLE* Add(const char* name, const VECTOR3& position, int kind = KIND_PROP)
  {
    TEST_MOVABLE* object = m_World->AddMovable(name, position, VECTOR3(1, 1, 1), kind);
    EXPECT_NE(object, nullptr);
    return object;
  }
  // A sphere zone of the radius, made as the game text makes one.
  TRIGGER* AddZone(const char* name, const VECTOR3& position, float radius)
  {
    auto* zone = new TRIGGER(&m_World->Game());
    PROPERTY_MANAGER& properties = zone->GetProperties();
    properties.Create("Name", TYPED_VALUE(name));
    properties.Create("Size", TYPED_VALUE(1.0f));
    properties.Create("Scale", TYPED_VALUE(radius));
    properties.Create("Position X", TYPED_VALUE(position.x));
    properties.Create("Position Y", TYPED_VALUE(position.y));
    properties.Create("Position Z", TYPED_VALUE(position.z));
    properties.Create("TriggerType", TYPED_VALUE("Sphere"));
    if (!zone->InitialiseFrom(nullptr))
    {
      zone->Release();
      ADD_FAILURE() << name;
      return nullptr;
    }
    zone->GetNameProperty()->SetValue(TYPED_VALUE(name));
    EXPECT_TRUE(zone->RegisterWithGame());
    return zone;
  }
  // Adds everything made so far to the world and requires it was all made
  // and went in.
  void Enter()
  {
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(m_World->AddAllToWorld());
    ClearQueryExclusions();
  }

  bool m_WithZones = false;
  TEMP_FOLDER m_Data;
  DATASET m_Dataset;
  std::unique_ptr<TEST_ENTITY_WORLD> m_World;
};

class ENTITY_MOVES_ZONES : public ENTITY_MOVES
{
protected:
  ENTITY_MOVES_ZONES() { m_WithZones = true; }
};

void ExpectAt(GAME_ENTITY* entity, const VECTOR3& where, float tolerance = 1e-4f)
{
  const VECTOR3 p = entity->GetPosition();
  EXPECT_NEAR(p.x, where.x, tolerance);
  EXPECT_NEAR(p.y, where.y, tolerance);
  EXPECT_NEAR(p.z, where.z, tolerance);
}

MATRIX QuarterTurn()
{
  MATRIX m;
  m.SetRotationY(float(M_PI) * 0.5f);
  return m;
}
} // namespace

// ---- nearness ----

TEST_F(ENTITY_MOVES, IsNearBetweenPropsByDistance)
{
  struct CASE
  {
    float distance;
    bool near;
  } cases[] = {{0.0f, true}, {1.0f, true}, {1.4f, true}, {1.5f, false}, {3.0f, false}};
  TEST_MOVABLE* a = Add("A", VECTOR3(0, 0.5f, 0));
  TEST_MOVABLE* b = Add("B", VECTOR3(0, 0.5f, 0));
  ASSERT_FALSE(HasFailure());
  for (const CASE& c : cases)
  {
    b->SetPosition(VECTOR3(c.distance * 0.6f, 0.5f, c.distance * 0.8f));
    EXPECT_EQ(a->IsNear(b), c.near) << c.distance;
    EXPECT_EQ(b->IsNear(a), c.near) << c.distance;
  }
  EXPECT_FALSE(a->IsNear(nullptr));
}

TEST_F(ENTITY_MOVES_ZONES, IsNearAZoneWhenInsideIt)
{
  TEST_MOVABLE* box = Add("Box", VECTOR3(2.5f, 0.5f, 0));
  TRIGGER* zone = AddZone("Zone", VECTOR3(0, 0.5f, 0), 3.0f);
  ASSERT_NO_FATAL_FAILURE(Enter());
  // Inside, though farther than any distance rule would allow.
  EXPECT_TRUE(box->IsNear(zone));
  box->SetPosition(VECTOR3(5, 0.5f, 0));
  EXPECT_FALSE(box->IsNear(zone));
}

// ---- sight ----

TEST_F(ENTITY_MOVES, CanSeeAlongClearAndBlockedLines)
{
  // The viewer faces +z (identity rotation).
  TEST_MOVABLE* viewer = Add("Viewer", VECTOR3(0, 0.5f, 0));
  TEST_MOVABLE* target = Add("Target", VECTOR3(0, 0.5f, 5));
  TEST_MOVABLE* blocker = Add("Blocker", VECTOR3(20, 0.5f, 20));
  ASSERT_NO_FATAL_FAILURE(Enter());
  struct CASE
  {
    const char* what;
    VECTOR3 eye;
    VECTOR3 target;
    VECTOR3 blocker;
    bool mustFace;
    bool seen;
  } cases[] = {
      {"clear, ahead", {0, 0.5f, 0}, {0, 0.5f, 5}, {20, 0.5f, 20}, true, true},
      {"clear, behind, facing not asked", {0, 0.5f, 0}, {0, 0.5f, -5}, {20, 0.5f, 20}, false, true},
      {"behind, must face", {0, 0.5f, 0}, {0, 0.5f, -5}, {20, 0.5f, 20}, true, false},
      {"abeam, must face", {0, 0.5f, 0}, {5, 0.5f, 0}, {20, 0.5f, 20}, true, false},
      {"through the wall at x = 10", {9, 0.5f, 0}, {12, 0.5f, 0}, {20, 0.5f, 20}, false, false},
      {"through the ceiling", {-8, 0.5f, -8}, {-8, 3.5f, -8}, {20, 0.5f, 20}, false, false},
      {"another prop between", {0, 0.5f, 0}, {0, 0.5f, 5}, {0, 0.5f, 2.5f}, true, false},
  };
  for (const CASE& c : cases)
  {
    viewer->SetPosition(c.eye);
    target->SetPosition(c.target);
    blocker->SetPosition(c.blocker);
    EXPECT_EQ(viewer->CanSee(target, c.mustFace, nullptr, nullptr), c.seen) << c.what;
    EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 0) << c.what;
  }
}

TEST_F(ENTITY_MOVES, CanSeeTakesTheGivenEyeAndDirection)
{
  TEST_MOVABLE* viewer = Add("Viewer", VECTOR3(0, 0.5f, 0));
  TEST_MOVABLE* target = Add("Target", VECTOR3(0, 0.5f, 5));
  Add("Blocker", VECTOR3(0, 0.5f, 2.5f));
  ASSERT_NO_FATAL_FAILURE(Enter());
  // From its own place the blocker hides the target; from an eye to the
  // side the line passes it.
  const VECTOR3 aside(3, 0.5f, 0), backwards(0, 0, -1), towards(-1, 0, 0);
  EXPECT_FALSE(viewer->CanSee(target, false, nullptr, nullptr));
  EXPECT_TRUE(viewer->CanSee(target, true, &aside, nullptr));
  EXPECT_FALSE(viewer->CanSee(target, true, &aside, &backwards));
  EXPECT_TRUE(viewer->CanSee(target, true, &aside, &towards));
}

TEST_F(ENTITY_MOVES_ZONES, CanSeeNothingOfZonesInactiveTargetsOrNoTarget)
{
  TEST_MOVABLE* viewer = Add("Viewer", VECTOR3(0, 0.5f, 0));
  TEST_MOVABLE* target = Add("Target", VECTOR3(0, 0.5f, 3));
  TRIGGER* zone = AddZone("Zone", VECTOR3(0, 0.5f, 3), 1.0f);
  ASSERT_NO_FATAL_FAILURE(Enter());
  EXPECT_FALSE(viewer->CanSee(nullptr, false, nullptr, nullptr));
  EXPECT_FALSE(viewer->CanSee(zone, false, nullptr, nullptr));
  EXPECT_TRUE(viewer->CanSee(target, false, nullptr, nullptr));
  target->SetActive(false);
  EXPECT_FALSE(viewer->CanSee(target, false, nullptr, nullptr));
}

TEST_F(ENTITY_MOVES_ZONES, CanSeeThroughATriggerZone)
{
  TEST_MOVABLE* viewer = Add("Viewer", VECTOR3(0, 0.5f, 0));
  TEST_MOVABLE* target = Add("Target", VECTOR3(0, 0.5f, 6));
  TRIGGER* zone = AddZone("Zone", VECTOR3(0, 0.5f, 3), 1.0f);
  ASSERT_NO_FATAL_FAILURE(Enter());
  ASSERT_NE(zone->GetWorldEntry(), nullptr);
  // The zone's shape lies across the line: a ray that does not skip it
  // stops there.
  WORLD* world = m_World->World();
  VECTOR3 end = target->GetPosition();
  float distance = 0.0f;
  WORLD_ENTRY* hit = nullptr;
  target->GetWorldEntry()->ExcludeFromQueries();
  viewer->GetWorldEntry()->ExcludeFromQueries();
  ASSERT_TRUE(world->RayTest(viewer->GetPosition(), end, distance, 3, nullptr, &hit, nullptr));
  ClearQueryExclusions();
  ASSERT_EQ(hit, zone->GetWorldEntry());

  EXPECT_TRUE(viewer->CanSee(target, true, nullptr, nullptr));
  EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 0);
}

// ---- exclusion ----

TEST_F(ENTITY_MOVES, ExcludeFromCollisionTakesTheRidersAlong)
{
  TEST_MOVABLE* base = Add("Base", VECTOR3(0, 0.5f, 0));
  TEST_MOVABLE* rider = Add("Rider", VECTOR3(0, 1.5f, 0));
  TEST_MOVABLE* top = Add("Top", VECTOR3(0, 2.5f, 0));
  TEST_MOVABLE* other = Add("Other", VECTOR3(3, 0.5f, 0));
  ASSERT_NO_FATAL_FAILURE(Enter());
  ASSERT_TRUE(rider->StackOn(base, nullptr));
  ASSERT_TRUE(top->StackOn(rider, nullptr));
  base->ExcludeFromCollision();
  EXPECT_TRUE(base->GetWorldEntry()->IsExcludedFromQueries());
  EXPECT_TRUE(rider->GetWorldEntry()->IsExcludedFromQueries());
  EXPECT_TRUE(top->GetWorldEntry()->IsExcludedFromQueries());
  EXPECT_FALSE(other->GetWorldEntry()->IsExcludedFromQueries());
  // The exclusions stay for the caller's query.
  EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 3);
  ClearQueryExclusions();
  // From the rider: only what stands on it.
  rider->ExcludeFromCollision();
  EXPECT_FALSE(base->GetWorldEntry()->IsExcludedFromQueries());
  EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 2);
}

namespace
{
// A box whose rider list a test may damage, as a broken game file could
// leave it (stacking itself refuses circles).
class DAMAGEABLE_MOVABLE : public TEST_MOVABLE
{
public:
  explicit DAMAGEABLE_MOVABLE(GAME* game) : TEST_MOVABLE(game) {}
  void ForceRider(GAME_ENTITY* rider) { m_Stacked.Append(rider); }
  void ForgetRiders() { m_Stacked.Clear(); }
};
} // namespace

TEST_F(ENTITY_MOVES, ExcludeFromCollisionEndsOnRidersInACircle)
{
  auto* a = m_World->Add<DAMAGEABLE_MOVABLE>("A");
  auto* b = m_World->Add<DAMAGEABLE_MOVABLE>("B");
  ASSERT_TRUE(a && b);
  a->SetPosition(VECTOR3(0, 0.5f, 0));
  b->SetPosition(VECTOR3(0, 1.5f, 0));
  ASSERT_NO_FATAL_FAILURE(Enter());
  a->ForceRider(b);
  b->ForceRider(a);
  b->ForceRider(b);
  a->ExcludeFromCollision();
  EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 2);
  a->ForgetRiders();
  b->ForgetRiders();
}

// ---- putting down ----

TEST_F(ENTITY_MOVES, DropToGroundLandsOnWhatIsBelow)
{
  struct CASE
  {
    const char* what;
    VECTOR3 point;
    float height;
    bool withObjects;
    bool dropped;
    float y; // where it ends (where it was when not dropped)
  } cases[] = {
      {"open floor", {0, 3, 0}, 5, true, true, 0.5f},
      {"on the prop below", {4, 3, 4}, 5, true, true, 1.5f},
      {"through the prop below", {4, 3, 4}, 5, false, true, 0.5f},
      {"under the ceiling", {-8, 1, -8}, 3, false, true, 0.5f},
      {"no ground outside the floor", {15, 3, 15}, 5, true, false, 7.0f},
  };
  TEST_MOVABLE* below = Add("Below", VECTOR3(4, 0.5f, 4));
  TEST_MOVABLE* box = Add("Box", VECTOR3(0, 7, 0));
  ASSERT_NO_FATAL_FAILURE(Enter());
  for (const CASE& c : cases)
  {
    box->SetPosition(VECTOR3(0, 7, 0));
    EXPECT_EQ(box->DropToGround(c.point, c.height, c.withObjects), c.dropped) << c.what;
    if (c.dropped)
      ExpectAt(box, VECTOR3(c.point.x, c.y, c.point.z), 0.02f);
    else
      ExpectAt(box, VECTOR3(0, c.y, 0));
    EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 0) << c.what;
  }
  ExpectAt(below, VECTOR3(4, 0.5f, 4));
}

TEST_F(ENTITY_MOVES, DropToGroundRefusesWithoutABox)
{
  // Not in the world: no entry, so no box to put down.
  TEST_MOVABLE* box = Add("Box", VECTOR3(0, 3, 0));
  ASSERT_FALSE(HasFailure());
  EXPECT_FALSE(box->DropToGround(VECTOR3(0, 3, 0), 5, true));
  ExpectAt(box, VECTOR3(0, 3, 0));
  ASSERT_NO_FATAL_FAILURE(Enter());
  const float nan = std::nanf("");
  EXPECT_FALSE(box->DropToGround(VECTOR3(nan, 3, 0), 5, true));
  EXPECT_FALSE(box->DropToGround(VECTOR3(0, 3, 0), nan, true));
  ExpectAt(box, VECTOR3(0, 3, 0));
  EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 0);
}

// ---- placing and returning ----

TEST_F(ENTITY_MOVES, PlaceAtRefusesWithoutWalkableSectors)
{
  TEST_MOVABLE* box = Add("Box", VECTOR3(0, 0.5f, 0));
  ASSERT_NO_FATAL_FAILURE(Enter());
  EXPECT_FALSE(box->PlaceAt(VECTOR3(3, 0.5f, 3)));
  ExpectAt(box, VECTOR3(0, 0.5f, 0));
}

TEST_F(ENTITY_MOVES, ReturnToStartPositionDirectly)
{
  TEST_MOVABLE* box = Add("Box", VECTOR3(1, 0.5f, 2));
  ASSERT_NO_FATAL_FAILURE(Enter());
  QUATERNION turned;
  turned.SetFromMatrix(QuarterTurn());
  box->StoreOrientation(turned);
  box->SetPosition(VECTOR3(5, 3, 5));
  // Blocked or not, the direct return does not look.
  TEST_MOVABLE* blocker = Add("Blocker", VECTOR3(1, 0.5f, 2));
  ASSERT_NE(blocker, nullptr);
  ASSERT_TRUE(blocker->AddToWorld());
  EXPECT_TRUE(box->ReturnToStartPosition(true));
  ExpectAt(box, VECTOR3(1, 0.5f, 2));
  const MATRIX m = box->GetTransform();
  const MATRIX expected = QuarterTurn();
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      EXPECT_NEAR(m.m[row][column], expected.m[row][column], 1e-5f) << row << "," << column;
}

TEST_F(ENTITY_MOVES, ReturnToStartPositionByTestingTheStart)
{
  TEST_MOVABLE* box = Add("Box", VECTOR3(1, 0.5f, 2));
  ASSERT_NO_FATAL_FAILURE(Enter());
  box->SetPosition(VECTOR3(5, 0.5f, 5));
  box->SetMoving(false);
  box->SetVelocity(VECTOR3(1, 0, 0));
  box->SetMoveVelocity(VECTOR3(2, 0, 0));
  EXPECT_TRUE(box->ReturnToStartPosition(false));
  ExpectAt(box, VECTOR3(1, 0.5f, 2));
  EXPECT_TRUE(box->IsMoving());
  EXPECT_EQ(box->GetVelocity(), VECTOR3());
  EXPECT_EQ(box->GetMoveVelocity(), VECTOR3());
  // Its own entry stays excluded for the caller's following query.
  EXPECT_TRUE(box->GetWorldEntry()->IsExcludedFromQueries());
  EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 1);
}

TEST_F(ENTITY_MOVES, ReturnToStartPositionOccupiedFallsBackToPlacing)
{
  TEST_MOVABLE* box = Add("Box", VECTOR3(1, 0.5f, 2));
  TEST_MOVABLE* blocker = Add("Blocker", VECTOR3(1, 0.5f, 2.3f));
  ASSERT_NO_FATAL_FAILURE(Enter());
  box->SetPosition(VECTOR3(5, 0.5f, 5));
  // The start is taken and this world has no walkable sectors to find room nearby in.
  EXPECT_FALSE(box->ReturnToStartPosition(false));
  ExpectAt(box, VECTOR3(5, 0.5f, 5));
  ExpectAt(blocker, VECTOR3(1, 0.5f, 2.3f));
}

TEST_F(ENTITY_MOVES, ReturnToStartPositionTakesRidersOff)
{
  TEST_MOVABLE* box = Add("Box", VECTOR3(1, 0.5f, 2));
  TEST_MOVABLE* rider = Add("Rider", VECTOR3(5, 1.5f, 5));
  ASSERT_NO_FATAL_FAILURE(Enter());
  box->SetPosition(VECTOR3(5, 0.5f, 5));
  ASSERT_TRUE(rider->StackOn(box, nullptr));
  EXPECT_TRUE(box->ReturnToStartPosition(false));
  EXPECT_EQ(rider->GetStackBase(), nullptr);
  EXPECT_EQ(box->GetStackedEntities().GetCount(), 0);
}

// ---- the rule methods ----

TEST_F(ENTITY_MOVES, TeleportToByDestinationName)
{
  TEST_MOVABLE* walker = Add("Walker", VECTOR3(1, 0.5f, 2), KIND_CHARACTER);
  TEST_MOVABLE* prop = Add("Crate", VECTOR3(-3, 0.5f, -3));
  RULE* rule = m_World->Add<RULE>("Some Rule");
  ASSERT_NE(rule, nullptr);
  ASSERT_NO_FATAL_FAILURE(Enter());
  // What a character's own class does at the end of its Initialise.
  ASSERT_TRUE(walker->RegisterMethods());
  struct CASE
  {
    const char* destination;
    int result;
    VECTOR3 end;
  } cases[] = {
      {"start position", 1, {1, 0.5f, 2}},
      {"START POSITION", 1, {1, 0.5f, 2}},
      {"Some Rule", 0, {6, 0.5f, 6}},        // not a world object
      {"Nowhere", 0, {6, 0.5f, 6}},          // no such object
      {"", 0, {6, 0.5f, 6}},
      {"Crate", 0, {6, 0.5f, 6}},            // no walkable sectors to find room in
  };
  for (const CASE& c : cases)
  {
    walker->SetPosition(VECTOR3(6, 0.5f, 6));
    PROPERTY destination("Teleport Destination", TYPED_VALUE(c.destination));
    EXPECT_EQ(walker->GetMethodTable().Invoke("Teleport To", &destination), c.result) << c.destination;
    ExpectAt(walker, c.end);
    // Nothing is left out of the next object's queries.
    EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 0) << c.destination;
    EXPECT_FALSE(walker->GetWorldEntry()->IsExcludedFromQueries()) << c.destination;
  }
  ExpectAt(prop, VECTOR3(-3, 0.5f, -3));
}

TEST_F(ENTITY_MOVES, TeleportHandlersRefuseAMissingDestination)
{
  TEST_MOVABLE* walker = Add("Walker", VECTOR3(1, 0.5f, 2), KIND_CHARACTER);
  ASSERT_NO_FATAL_FAILURE(Enter());
  EXPECT_EQ(walker->TeleportTo(static_cast<PROPERTY*>(nullptr)), 0);
  EXPECT_EQ(walker->Telefrag(static_cast<PROPERTY*>(nullptr)), 0);
  EXPECT_FALSE(walker->TeleportTo(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(walker->Telefrag(static_cast<const char*>(nullptr)));
  ExpectAt(walker, VECTOR3(1, 0.5f, 2));
}

TEST_F(ENTITY_MOVES, TelefragMovesStraightToTheDestination)
{
  TEST_MOVABLE* walker = Add("Walker", VECTOR3(1, 0.5f, 2), KIND_CHARACTER);
  TEST_MOVABLE* crate = Add("Crate", VECTOR3(-3, 0.5f, -3));
  RULE* rule = m_World->Add<RULE>("Some Rule");
  ASSERT_NE(rule, nullptr);
  ASSERT_NO_FATAL_FAILURE(Enter());
  // What a character's own class does at the end of its Initialise.
  ASSERT_TRUE(walker->RegisterMethods());
  struct CASE
  {
    const char* destination;
    int result;
    VECTOR3 end;
  } cases[] = {
      {"Crate", 1, {-3, 0.5f, -3}}, // into the crate's place, room or not
      {"start Position", 1, {1, 0.5f, 2}},
      {"Some Rule", 0, {6, 0.5f, 6}},
      {"Nowhere", 0, {6, 0.5f, 6}},
  };
  for (const CASE& c : cases)
  {
    walker->SetPosition(VECTOR3(6, 0.5f, 6));
    walker->SetMoving(false);
    PROPERTY destination("Teleport Destination", TYPED_VALUE(c.destination));
    EXPECT_EQ(walker->GetMethodTable().Invoke("Telefrag", &destination), c.result) << c.destination;
    ExpectAt(walker, c.end);
    EXPECT_EQ(walker->IsMoving(), c.result != 0) << c.destination;
    EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 0) << c.destination;
  }
  ExpectAt(crate, VECTOR3(-3, 0.5f, -3));
}
