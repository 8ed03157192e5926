// Stacking on a real world: riders follow a moving platform, stay put while
// it does not move, leave it when a wall blocks them or it tilts past 45
// degrees; the stacking survives save, load and ApplyStacking; loops of
// bases are refused, also when a game text asks for them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/app.h"
#include "core/object_memory_writer.h"
#include "tests/game/entity_test_support.h"
#include "ui/interface_2d.h"

namespace
{

class EntityStackingTest : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(m_World.IsReady()); }

  // A platform that does not move by itself, in the world.
  TEST_MOVABLE* AddPlatform(const char* name, const VECTOR3& position, const VECTOR3& size = VECTOR3(3, 0.5f, 3))
  {
    TEST_MOVABLE* platform = m_World.AddMovable(name, position, size);
    if (!platform || !platform->AddToWorld())
      return nullptr;
    platform->SetMovementFlags(0);
    platform->SetMoving(false);
    return platform;
  }

  // A 1 m box dropped from above onto the platform until it rests there.
  TEST_MOVABLE* AddRider(const char* name, TEST_MOVABLE* platform)
  {
    const VECTOR3 top = platform->GetPosition() + VECTOR3(0, platform->m_BoxSize.y * 0.5f + 0.6f, 0);
    TEST_MOVABLE* rider = m_World.AddMovable(name, top);
    if (!rider || !rider->AddToWorld())
      return nullptr;
    for (int frame = 0; frame < 300 && rider->IsMoving(); ++frame)
      m_World.Run(1);
    return rider;
  }

  static std::string Text(GAME_OBJECT* object, const char* property)
  {
    return object->GetProperties().Find(property)->GetValue().AsText();
  }

  static std::string SaveBlock(GAME_OBJECT* object)
  {
    OBJECT_MEMORY_WRITER writer;
    EXPECT_TRUE(object->Save(writer));
    return writer.GetText();
  }

  TEST_ENTITY_WORLD m_World;
};

void ExpectNear(const VECTOR3& a, const VECTOR3& b, float tolerance, const char* what)
{
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

} // namespace

TEST_F(EntityStackingTest, RiderFollowsAMovingPlatform)
{
  TEST_MOVABLE* platform = AddPlatform("Platform", VECTOR3(-4, 0.5f, 4));
  ASSERT_NE(platform, nullptr);
  TEST_MOVABLE* rider = AddRider("Rider", platform);
  ASSERT_NE(rider, nullptr);
  ASSERT_FALSE(rider->IsMoving());
  ASSERT_EQ(rider->GetStackBase(), platform);
  EXPECT_EQ(Text(rider, "StackingEntity"), "Platform");
  EXPECT_EQ(Text(rider, "StackingSubObject"), "Box");

  // Moved up and along: the rider keeps its place on it.
  VECTOR3 before = rider->GetPosition();
  platform->SetPosition(platform->GetPosition() + VECTOR3(1.0f, 0.3f, -0.5f));
  m_World.Run(1);
  ExpectNear(rider->GetPosition(), before + VECTOR3(1.0f, 0.3f, -0.5f), 1e-3f, "moved");
  EXPECT_EQ(rider->GetStackBase(), platform);
  EXPECT_FALSE(rider->IsMoving());

  // Turned a quarter about its up axis, with the rider off its centre: the
  // rider is carried round and turned with it.
  rider->SetPosition(rider->GetPosition() + VECTOR3(1, 0, 0));
  rider->StackOn(platform, nullptr);
  before = rider->GetPosition();
  const VECTOR3 centre = platform->GetPosition();
  MATRIX quarter;
  quarter.SetRotationY(3.14159265f / 2.0f);
  platform->SetOrientation(quarter);
  m_World.Run(1);
  const VECTOR3 offset = before - centre;
  VECTOR3 turned;
  TransformNormal(turned, offset, quarter);
  ExpectNear(rider->GetPosition(), centre + turned, 1e-3f, "turned");
  const MATRIX rotation = rider->GetTransform();
  EXPECT_NEAR(rotation.m[0][2], quarter.m[0][2], 1e-4f);
  EXPECT_EQ(rider->GetStackBase(), platform);
}

// A stack of three: the middle one follows the platform before the top one
// follows it, in the same frame.
TEST_F(EntityStackingTest, ChainsFollowInOneFrame)
{
  TEST_MOVABLE* platform = AddPlatform("Platform", VECTOR3(4, 0.5f, 4));
  ASSERT_NE(platform, nullptr);
  TEST_MOVABLE* middle = AddRider("Middle", platform);
  ASSERT_NE(middle, nullptr);
  TEST_MOVABLE* top = AddRider("Top", middle);
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->GetStackBase(), middle);
  ASSERT_EQ(middle->GetStackBase(), platform);
  const VECTOR3 before = top->GetPosition();
  platform->SetPosition(platform->GetPosition() + VECTOR3(-0.5f, 0.2f, 0));
  // The top one asked first: the middle one moves before it.
  GAME_ENTITY::RaiseStackingStamp();
  top->FollowStackBase(0.02f);
  ExpectNear(top->GetPosition(), before + VECTOR3(-0.5f, 0.2f, 0), 1e-3f, "top");
  const VECTOR3 middleAt = middle->GetPosition();
  middle->FollowStackBase(0.02f); // once per stamp
  ExpectNear(middle->GetPosition(), middleAt, 0.0f, "middle");
  m_World.Run(1);
  ExpectNear(top->GetPosition(), before + VECTOR3(-0.5f, 0.2f, 0), 1e-3f, "top after a frame");

  VECTOR3 low(3.4e38f, 3.4e38f, 3.4e38f), high = low * -1.0f;
  platform->GetStackBounds(low, high);
  EXPECT_NEAR(high.y, top->GetPosition().y + 0.5f, 1e-3f);
  EXPECT_NEAR(low.y, platform->GetPosition().y - 0.25f, 1e-3f);
  VECTOR3 half;
  EXPECT_NEAR(platform->GetStackHalfExtents(half).x, 1.5f, 1e-3f);
  EXPECT_NEAR(half.y, (high.y - low.y) * 0.5f, 1e-4f);
  EXPECT_NEAR(top->GetStackHalfExtents(half).y, 0.5f, 1e-4f);
}

// A column longer than any short list of bases, stacked by hand: asked at
// the top, every level follows the bottom one in the same frame.
TEST_F(EntityStackingTest, LongChainsFollowFromTheTop)
{
  constexpr int LEVELS = 12;
  TEST_MOVABLE* levels[LEVELS];
  for (int i = 0; i < LEVELS; ++i)
  {
    const std::string name = "Level " + std::to_string(i);
    levels[i] = i == 0 ? AddPlatform(name.c_str(), VECTOR3(-3, 0.6f, 0), VECTOR3(1, 1, 1))
                       : m_World.AddMovable(name.c_str(), VECTOR3(-3, 0.6f + float(i), 0));
    ASSERT_NE(levels[i], nullptr);
    ASSERT_TRUE(levels[i]->AddToWorld());
    levels[i]->SetMoving(false);
    if (i > 0)
    {
      ASSERT_TRUE(levels[i]->StackOn(levels[i - 1], nullptr));
    }
  }
  EXPECT_FALSE(levels[0]->StackOn(levels[LEVELS - 1], nullptr));
  levels[0]->SetPosition(VECTOR3(-2.7f, 0.6f, 0));
  GAME_ENTITY::RaiseStackingStamp();
  levels[LEVELS - 1]->FollowStackBase(0.02f);
  for (int i = 1; i < LEVELS; ++i)
  {
    EXPECT_NEAR(levels[i]->GetPosition().x, -2.7f, 1e-4f) << i;
    EXPECT_EQ(levels[i]->GetStackBase(), levels[i - 1]) << i;
  }
}

// An unchanged base matrix moves nobody: a rider put somewhere else on the
// platform by hand stays there.
TEST_F(EntityStackingTest, UnchangedBaseDoesNotMoveTheRider)
{
  TEST_MOVABLE* platform = AddPlatform("Platform", VECTOR3(-4, 0.5f, -2));
  ASSERT_NE(platform, nullptr);
  TEST_MOVABLE* rider = AddRider("Rider", platform);
  ASSERT_NE(rider, nullptr);
  const VECTOR3 moved = rider->GetPosition() + VECTOR3(0.7f, 0, 0.4f);
  rider->SetPosition(moved);
  m_World.Run(2);
  ExpectNear(rider->GetPosition(), moved, 0.0f, "kept");
  EXPECT_EQ(rider->GetStackBase(), platform);
}

TEST_F(EntityStackingTest, BlockedByAWallTheRiderLeavesThePlatform)
{
  TEST_MOVABLE* platform = AddPlatform("Platform", VECTOR3(7, 0.5f, 0));
  ASSERT_NE(platform, nullptr);
  TEST_MOVABLE* rider = AddRider("Rider", platform);
  ASSERT_NE(rider, nullptr);
  ASSERT_EQ(rider->GetStackBase(), platform);
  // The platform goes into the wall; the rider cannot.
  platform->SetPosition(VECTOR3(11, 0.5f, 0));
  GAME_ENTITY::RaiseStackingStamp();
  rider->FollowStackBase(0.02f);
  EXPECT_EQ(rider->GetStackBase(), nullptr);
  EXPECT_EQ(platform->GetStackedEntities().GetCount(), 0);
  EXPECT_TRUE(rider->IsMoving());
  EXPECT_EQ(Text(rider, "StackingEntity"), "");
  EXPECT_LT(rider->GetPosition().x, ENTITY_WORLD_WALL_X - 0.49f);
  EXPECT_GT(rider->GetPosition().x, 8.0f);
}

// While the interface moves an object, riders are put where the base takes
// them, walls or not.
TEST_F(EntityStackingTest, MovedByTheInterfaceRidersAreSetDirectly)
{
  TEST_MOVABLE* platform = AddPlatform("Platform", VECTOR3(7, 0.5f, 3));
  ASSERT_NE(platform, nullptr);
  TEST_MOVABLE* rider = AddRider("Rider", platform);
  ASSERT_NE(rider, nullptr);
  APP app;
  ASSERT_EQ(app.GetInterface().SetInteractionMode(INTERACTION_MOVE_OBJECT), 1);
  const VECTOR3 before = rider->GetPosition();
  platform->SetPosition(VECTOR3(11, 0.5f, 3));
  GAME_ENTITY::RaiseStackingStamp();
  rider->FollowStackBase(0.02f);
  EXPECT_EQ(rider->GetStackBase(), platform);
  ExpectNear(rider->GetPosition(), before + VECTOR3(4, 0, 0), 1e-4f, "set");
  app.GetInterface().SetInteractionMode(INTERACTION_NONE);
}

TEST_F(EntityStackingTest, TiltedPastFortyFiveDegreesTheRiderIsPushedOff)
{
  struct CASE
  {
    float m_Degrees;
    bool m_PushedOff;
  };
  const CASE cases[] = {{30.0f, false}, {44.0f, false}, {50.0f, true}, {80.0f, true}};
  float z = -6.0f;
  for (const CASE& c : cases)
  {
    TEST_MOVABLE* platform = AddPlatform("Tilter", VECTOR3(-2, 0.5f, z += 3.5f));
    ASSERT_NE(platform, nullptr);
    TEST_MOVABLE* rider = AddRider("Rider", platform);
    ASSERT_NE(rider, nullptr);
    ASSERT_EQ(rider->GetStackBase(), platform);
    const VECTOR3 before = rider->GetPosition();
    MATRIX tilt;
    tilt.SetRotationZ(c.m_Degrees * 3.14159265f / 180.0f);
    platform->SetOrientation(tilt);
    GAME_ENTITY::RaiseStackingStamp();
    rider->FollowStackBase(0.02f);
    EXPECT_EQ(rider->IsMoving(), c.m_PushedOff) << c.m_Degrees;
    const MATRIX rotation = rider->GetTransform();
    if (c.m_PushedOff)
    {
      // Upright again, shoved along its tilted up axis.
      EXPECT_EQ(rotation.m[1][1], 1.0f) << c.m_Degrees;
      const VECTOR3 up = tilt.GetRow(1);
      EXPECT_NEAR(DotProduct(rider->GetMoveVelocity(), up), 1.0f, 1e-4f) << c.m_Degrees;
    }
    else
    {
      EXPECT_NEAR(rotation.m[1][1], std::cos(c.m_Degrees * 3.14159265f / 180.0f), 1e-4f) << c.m_Degrees;
      EXPECT_EQ(rider->GetStackBase(), platform);
    }
    (void)before;
  }
}

// The object the interface is holding does not start falling when it is
// taken off its base.
TEST_F(EntityStackingTest, HeldObjectDoesNotFallWhenUnstacked)
{
  TEST_MOVABLE* platform = AddPlatform("Platform", VECTOR3(-4, 0.5f, 4));
  ASSERT_NE(platform, nullptr);
  TEST_MOVABLE* rider = AddRider("Rider", platform);
  ASSERT_NE(rider, nullptr);
  APP app;
  app.GetInterface().SetModeTarget(rider);
  rider->StackOn(nullptr, nullptr);
  EXPECT_FALSE(rider->IsMoving());
  app.GetInterface().SetModeTarget(nullptr);
  ASSERT_TRUE(rider->StackOn(platform, nullptr));
  rider->SetMoving(false);
  platform->UnstackAll();
  EXPECT_TRUE(rider->IsMoving());
  EXPECT_EQ(rider->GetStackBase(), nullptr);
  EXPECT_EQ(platform->GetStackedEntities().GetCount(), 0);
}

TEST_F(EntityStackingTest, LoopsOfBasesAreRefused)
{
  TEST_MOVABLE* a = m_World.AddMovable("A", VECTOR3(-6, 0.5f, -2));
  TEST_MOVABLE* b = m_World.AddMovable("B", VECTOR3(-6, 1.5f, -2));
  TEST_MOVABLE* c = m_World.AddMovable("C", VECTOR3(-6, 2.5f, -2));
  ASSERT_TRUE(a && b && c);
  ASSERT_TRUE(m_World.AddAllToWorld());
  EXPECT_FALSE(a->StackOn(a, nullptr));
  ASSERT_TRUE(b->StackOn(a, nullptr));
  ASSERT_TRUE(c->StackOn(b, nullptr));
  EXPECT_FALSE(a->StackOn(b, nullptr));
  EXPECT_FALSE(a->StackOn(c, nullptr));
  EXPECT_EQ(a->GetStackBase(), nullptr);
  EXPECT_EQ(Text(a, "StackingEntity"), "");
  // Standing on the same base again changes no link.
  EXPECT_TRUE(c->StackOn(b, nullptr));
  EXPECT_EQ(b->GetStackedEntities().GetCount(), 1);
  // Moving to another base leaves the former one's list.
  EXPECT_TRUE(c->StackOn(a, nullptr));
  EXPECT_EQ(b->GetStackedEntities().GetCount(), 0);
  EXPECT_EQ(a->GetStackedEntities().GetCount(), 2);
  EXPECT_EQ(Text(c, "StackingEntity"), "A");
}

// The stacking goes with the game text: saved, loaded into a fresh game and
// applied when the objects enter the world, the rider follows again.
TEST_F(EntityStackingTest, StackingSurvivesSaveLoadAndApply)
{
  TEST_MOVABLE* platform = AddPlatform("Platform", VECTOR3(4, 0.5f, -2));
  ASSERT_NE(platform, nullptr);
  TEST_MOVABLE* rider = AddRider("Rider", platform);
  ASSERT_NE(rider, nullptr);
  ASSERT_EQ(rider->GetStackBase(), platform);
  OBJECT_MEMORY_WRITER writer;
  ASSERT_TRUE(m_World.Game().Save(writer));
  EXPECT_NE(writer.GetText().find("StackingEntity"), std::string::npos);
  const std::string platformBlock = SaveBlock(platform);
  const std::string riderBlock = SaveBlock(rider);
  EXPECT_NE(riderBlock.find(">Platform<"), std::string::npos);

  TEST_ENTITY_WORLD loaded;
  ASSERT_TRUE(loaded.IsReady());
  TEST_MOVABLE* platform2 = loaded.LoadMovable(platformBlock.c_str(), VECTOR3(3, 0.5f, 3));
  TEST_MOVABLE* rider2 = loaded.LoadMovable(riderBlock.c_str());
  ASSERT_TRUE(platform2 && rider2);
  EXPECT_EQ(Text(rider2, "StackingEntity"), "Platform");
  ASSERT_TRUE(loaded.AddAllToWorld());
  platform2->SetMovementFlags(0);
  platform2->SetMoving(false);
  rider2->SetMoving(false);
  ASSERT_EQ(rider2->GetStackBase(), platform2);
  EXPECT_EQ(platform2->GetStackedEntities().GetCount(), 1);
  const VECTOR3 before = rider2->GetPosition();
  platform2->SetPosition(platform2->GetPosition() + VECTOR3(0, 0.5f, 1));
  loaded.Run(1);
  ExpectNear(rider2->GetPosition(), before + VECTOR3(0, 0.5f, 1), 1e-3f, "after load");

  // Taken down, the links go and the names stay; applied again, the same
  // stacking returns.
  rider2->ClearStacking();
  platform2->ClearStacking();
  EXPECT_EQ(rider2->GetStackBase(), nullptr);
  EXPECT_EQ(Text(rider2, "StackingEntity"), "Platform");
  EXPECT_EQ(Text(rider2, "StackingSubObject"), "Box");
  rider2->ApplyStacking();
  EXPECT_EQ(rider2->GetStackBase(), platform2);
  EXPECT_EQ(platform2->GetStackedEntities().GetCount(), 1);

  // The whole world taken down (each entity's stacking dropped, then the
  // entity removed) and put back: the names survive and stack it again.
  ASSERT_TRUE(loaded.Game().RemoveAllFromWorld());
  EXPECT_EQ(rider2->GetStackBase(), nullptr);
  EXPECT_EQ(Text(rider2, "StackingEntity"), "Platform");
  EXPECT_NE(SaveBlock(rider2).find(">Platform<"), std::string::npos);
  ASSERT_TRUE(loaded.AddAllToWorld());
  EXPECT_EQ(rider2->GetStackBase(), platform2);
}

// Names in a game text that would stand an object on itself, on an object
// that stands on it, on nothing known or on a missing sub-object are
// cleared when the objects enter the world; nothing hangs.
TEST_F(EntityStackingTest, ApplyStackingClearsBadNames)
{
  struct CASE
  {
    const char* m_Name;
    const char* m_Entity;
    const char* m_SubObject;
  };
  const CASE cases[] = {
      {"Self", "Self", ""},
      {"Unknown", "Nobody", ""},
      {"Missing Part", "Base", "Wheel"},
      {"Rule Name", "Game", ""},
  };
  TEST_MOVABLE* base = m_World.AddMovable("Base", VECTOR3(0, 0.5f, -4));
  ASSERT_NE(base, nullptr);
  float x = -8.0f;
  for (const CASE& c : cases)
  {
    TEST_MOVABLE* object = m_World.AddMovable(c.m_Name, VECTOR3(x += 2.0f, 0.5f, 8));
    ASSERT_NE(object, nullptr);
    object->GetProperties().Find("StackingEntity")->SetValue(TYPED_VALUE(c.m_Entity));
    object->GetProperties().Find("StackingSubObject")->SetValue(TYPED_VALUE(c.m_SubObject));
  }
  // Two that name each other: the first stands on the second, the second's
  // names are cleared.
  TEST_MOVABLE* first = m_World.AddMovable("First", VECTOR3(4, 0.5f, 8));
  TEST_MOVABLE* second = m_World.AddMovable("Second", VECTOR3(4, 1.5f, 8));
  ASSERT_TRUE(first && second);
  first->GetProperties().Find("StackingEntity")->SetValue(TYPED_VALUE("Second"));
  second->GetProperties().Find("StackingEntity")->SetValue(TYPED_VALUE("First"));

  ASSERT_TRUE(m_World.AddAllToWorld());
  for (const CASE& c : cases)
  {
    auto* object = AsEntity(m_World.Game().FindWorldObject(c.m_Name));
    ASSERT_NE(object, nullptr) << c.m_Name;
    EXPECT_EQ(object->GetStackBase(), nullptr) << c.m_Name;
    EXPECT_EQ(Text(object, "StackingEntity"), "") << c.m_Name;
    EXPECT_EQ(Text(object, "StackingSubObject"), "") << c.m_Name;
  }
  EXPECT_EQ(first->GetStackBase(), second);
  EXPECT_EQ(second->GetStackBase(), nullptr);
  EXPECT_EQ(Text(second, "StackingEntity"), "");
  EXPECT_EQ(base->GetStackedEntities().GetCount(), 0);
  // The game goes on.
  EXPECT_TRUE(m_World.Run(3));
}

// Nobody keeps a pointer to a deleted entity: its riders are let go, and a
// deleted rider leaves its base's list.
TEST_F(EntityStackingTest, DeletedEntitiesLeaveNoLinks)
{
  TEST_MOVABLE* platform = AddPlatform("Platform", VECTOR3(-4, 0.5f, 4));
  ASSERT_NE(platform, nullptr);
  TEST_MOVABLE* rider = AddRider("Rider", platform);
  TEST_MOVABLE* other = m_World.AddMovable("Other", rider->GetPosition() + VECTOR3(0, 2, 0));
  ASSERT_TRUE(rider && other);
  ASSERT_TRUE(other->StackOn(rider, nullptr));
  ASSERT_TRUE(m_World.Game().DeleteObject(rider));
  EXPECT_EQ(platform->GetStackedEntities().GetCount(), 0);
  EXPECT_EQ(other->GetStackBase(), nullptr);
  EXPECT_TRUE(other->IsMoving());
  EXPECT_TRUE(m_World.Run(2));
}
