// Movable objects on a real world: the sweep, the ground probe, gravity,
// damping, rest, the pickup turning upright on the game page, and the
// segment test against the collision ellipsoid.
#include <gtest/gtest.h>

#include <cmath>

#include "app/app.h"
#include "tests/game/entity_test_support.h"
#include "ui/interface_2d.h"

namespace
{

class MovableObjectTest : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(m_World.IsReady()); }

  // Updates the object until it rests; the number of frames, or -1.
  static int RunUntilRest(MOVABLE_OBJECT* object, int limit = 600)
  {
    for (int frame = 0; frame < limit; ++frame)
    {
      if (!object->IsMoving())
        return frame;
      object->Update(0.02f);
    }
    return -1;
  }

  TEST_ENTITY_WORLD m_World;
};

constexpr float DRAG = 1.0f / 1.02f; // air drag of one 0.02 s frame

} // namespace

TEST_F(MovableObjectTest, ConstructionDefaults)
{
  TEST_MOVABLE* box = m_World.AddMovable("Box", VECTOR3(0, 3, 0));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->IsMovable());
  EXPECT_EQ(box->AsMovable(), box);
  EXPECT_EQ(box->GetMovementFlags(), 7);
  EXPECT_TRUE(box->IsMoving());
  EXPECT_FALSE(box->IsOnGround());
  EXPECT_FALSE(box->IsStanding());

  box->SetMoving(false);
  box->SetMoveVelocity(VECTOR3(1, 0, 0));
  EXPECT_FALSE(box->IsMoving()); // the move velocity alone does not wake it
  box->AddVelocity(VECTOR3(0, 2, 0));
  EXPECT_TRUE(box->IsMoving());
  EXPECT_FLOAT_EQ(box->GetMoveVelocity().x, 1.0f);
  EXPECT_FLOAT_EQ(box->GetMoveVelocity().y, 2.0f);
  box->SetVelocity(VECTOR3(3, 3, 3));
  box->ClearVelocity();
  EXPECT_EQ(box->GetMoveVelocity().Length(), 0.0f);
  EXPECT_EQ(box->GetVelocity().Length(), 0.0f);
}

// 5 m/s for 0.02 s: 0.1 m travelled and 4.9 m/s left before gravity; in the
// air the drag of the frame follows.
TEST_F(MovableObjectTest, SpeedLeftAfterAnUnobstructedStep)
{
  struct CASE
  {
    const char* m_Name;
    int32_t m_Flags;
  };
  const CASE cases[] = {{"advancing", 0}, {"swept", MOVE_WITH_COLLISION}};
  for (const CASE& c : cases)
  {
    TEST_MOVABLE* box = m_World.AddMovable(c.m_Name, VECTOR3(-3, 1.5f, 3));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->AddToWorld());
    box->SetMovementFlags(c.m_Flags);
    box->SetMoveVelocity(VECTOR3(5, 0, 0));
    ASSERT_TRUE(box->Update(0.02f));
    EXPECT_NEAR(box->GetPosition().x, -2.9f, 1e-4f) << c.m_Name;
    EXPECT_NEAR(box->GetMoveVelocity().Length(), 4.9f * DRAG, 1e-4f) << c.m_Name;
    EXPECT_NEAR(box->GetVelocity().x, 5.0f, 1e-3f) << c.m_Name;
    EXPECT_FALSE(box->IsStanding()) << c.m_Name;
    EXPECT_TRUE(box->IsMoving()) << c.m_Name;
  }
}

// A frame longer than a second travels farther than the speed: nothing is
// left, and the object is not sent back the way it came.
TEST_F(MovableObjectTest, LongFrameNeverReversesTheVelocity)
{
  TEST_MOVABLE* box = m_World.AddMovable("Slow", VECTOR3(0, 1, 0));
  ASSERT_NE(box, nullptr);
  box->SetMovementFlags(0);
  box->SetMoveVelocity(VECTOR3(1, 0, 0));
  ASSERT_TRUE(box->Update(2.0f));
  EXPECT_NEAR(box->GetPosition().x, 2.0f, 1e-5f);
  EXPECT_GE(box->GetMoveVelocity().x, 0.0f);
  EXPECT_NEAR(box->GetMoveVelocity().Length(), 0.0f, 1e-6f);
}

TEST_F(MovableObjectTest, GravityStopsPullingAtTenMetresPerSecondUp)
{
  struct CASE
  {
    float m_Up;
    float m_Expected;
  };
  // After the step the speed left is |V| - 0.02 |V|; gravity takes 0.2 m/s
  // while that is below 10; then the drag.
  const CASE cases[] = {
      {5.0f, (4.9f - 0.2f) * DRAG},
      {10.0f, (9.8f - 0.2f) * DRAG},
      {10.3f, 10.3f * 0.98f * DRAG}, // 10.094 left: no gravity
      {12.0f, 11.76f * DRAG},
  };
  for (const CASE& c : cases)
  {
    TEST_MOVABLE* box = m_World.AddMovable("Rocket", VECTOR3(0, 1, 0));
    ASSERT_NE(box, nullptr);
    box->SetMovementFlags(MOVE_WITH_GRAVITY);
    box->SetMoveVelocity(VECTOR3(0, c.m_Up, 0));
    ASSERT_TRUE(box->Update(0.02f));
    EXPECT_NEAR(box->GetMoveVelocity().y, c.m_Expected, 1e-4f) << c.m_Up;
  }
}

// No time passed: nothing moves and the velocities stay as they were (not
// the 0/0 of distance over time).
TEST_F(MovableObjectTest, ZeroElapsedMovesNothing)
{
  TEST_MOVABLE* box = m_World.AddMovable("Box", VECTOR3(0, 3, 0));
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(m_World.AddAllToWorld());
  box->SetMoveVelocity(VECTOR3(2, 1, 0));
  box->SetVelocity(VECTOR3(1, 1, 1));
  for (float elapsed : {0.0f, -0.5f, NAN})
  {
    EXPECT_TRUE(box->Update(elapsed));
    EXPECT_EQ(box->GetPosition().x, 0.0f);
    EXPECT_EQ(box->GetPosition().y, 3.0f);
    EXPECT_EQ(box->GetMoveVelocity().x, 2.0f);
    EXPECT_EQ(box->GetMoveVelocity().y, 1.0f);
    EXPECT_EQ(box->GetVelocity().z, 1.0f);
    EXPECT_TRUE(box->IsMoving());
  }
  // A velocity that is not a number is dropped, not carried for ever.
  box->SetMoveVelocity(VECTOR3(NAN, 0, 0));
  EXPECT_TRUE(box->Update(0.02f));
  EXPECT_TRUE(std::isfinite(box->GetPosition().x));
  EXPECT_TRUE(std::isfinite(box->GetMoveVelocity().x));
  EXPECT_TRUE(std::isfinite(box->GetVelocity().x));
}

TEST_F(MovableObjectTest, FallsAndComesToRestOnTheFloor)
{
  TEST_MOVABLE* box = m_World.AddMovable("Crate", VECTOR3(-3, 3, 3));
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(m_World.AddAllToWorld());
  const int frames = RunUntilRest(box);
  ASSERT_GT(frames, 10);
  EXPECT_FALSE(box->IsMoving());
  EXPECT_TRUE(box->IsOnGround());
  EXPECT_TRUE(box->IsStanding());
  EXPECT_NEAR(box->GetPosition().y, 0.5f, 0.03f);
  EXPECT_NEAR(box->GetPosition().x, -3.0f, 0.01f);
  EXPECT_EQ(box->GetMoveVelocity().y, 0.0f);
  // The position reached the properties and the entry.
  EXPECT_NEAR(box->GetProperties().Find("Position Y")->GetValue().AsFloat(), box->GetPosition().y, 1e-5f);
  EXPECT_NEAR(box->GetWorldEntry()->m_BoxMin.y, box->GetPosition().y - 0.5f, 1e-4f);
  EXPECT_EQ(box->GetStackBase(), nullptr);

  // At rest it costs nothing: a further update leaves it as it is.
  const VECTOR3 rest = box->GetPosition();
  m_World.Run(3);
  EXPECT_EQ(box->GetPosition().y, rest.y);
  EXPECT_FALSE(box->IsMoving());
}

// Pushed up under the ceiling: the vertical speed goes in the frame where it
// fails to rise, the horizontal one stays.
TEST_F(MovableObjectTest, CeilingRemovesOnlyTheVerticalSpeed)
{
  TEST_MOVABLE* box = m_World.AddMovable("Jumper", VECTOR3(-9, 1.2f, -8));
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(m_World.AddAllToWorld());
  box->SetMovementFlags(MOVE_WITH_COLLISION | MOVE_AGAINST_ENTRIES);
  box->SetMoveVelocity(VECTOR3(1, 5, 0));
  int frame = 0;
  for (; frame < 20 && box->GetMoveVelocity().y > 0.0f; ++frame)
  {
    const float x = box->GetMoveVelocity().x;
    box->Update(0.02f);
    if (box->GetMoveVelocity().y == 0.0f)
    {
      EXPECT_NEAR(box->GetMoveVelocity().x, x * DRAG, 1e-4f); // only the drag
    }
  }
  EXPECT_LT(frame, 20);
  EXPECT_EQ(box->GetMoveVelocity().y, 0.0f);
  EXPECT_GT(box->GetMoveVelocity().x, 0.5f);
  EXPECT_LE(box->GetPosition().y, ENTITY_WORLD_CEILING_Y - 0.49f);
  EXPECT_GT(box->GetPosition().y, 1.4f);
}

TEST_F(MovableObjectTest, GroundProbe)
{
  TEST_MOVABLE* platform = m_World.AddMovable("Platform", VECTOR3(-5, 0.25f, 5), VECTOR3(3, 0.5f, 3));
  TEST_MOVABLE* person = m_World.AddMovable("Person", VECTOR3(5, 0.5f, 5), VECTOR3(1, 1, 1), KIND_CHARACTER);
  TEST_MOVABLE* ghost = m_World.AddMovable("Ghost", VECTOR3(0, 0.25f, 5), VECTOR3(3, 0.5f, 3));
  TEST_MOVABLE* box = m_World.AddMovable("Box", VECTOR3(0, 5, 0));
  ASSERT_TRUE(platform && person && ghost && box);
  ASSERT_TRUE(m_World.AddAllToWorld());
  ghost->GetWorldEntry()->m_Flags |= ENTITY_ENTRY_GHOST;
  const float slopeY = std::tan(ENTITY_WORLD_SLOPE_DEGREES * 3.14159265f / 180.0f); // at x = 3

  struct CASE
  {
    const char* m_Name;
    VECTOR3 m_Position;
    int32_t m_Flags;
    bool m_OnGround, m_Standing;
    GAME_ENTITY* m_Base;
  };
  const CASE cases[] = {
      {"floor", VECTOR3(0, 0.52f, 0), 7, true, true, nullptr},
      {"in the air", VECTOR3(0, 0.7f, 0), 7, false, false, nullptr},
      {"platform", VECTOR3(-5, 1.02f, 5), 7, true, true, platform},
      {"platform, entries skipped", VECTOR3(-5, 1.02f, 5), 3, false, false, nullptr},
      {"character: stood on, not ridden", VECTOR3(5, 1.52f, 5), 7, true, true, nullptr},
      {"ghost entry ignored", VECTOR3(0, 1.02f, 5), 7, false, false, nullptr},
      {"ghost entry ignored, floor found", VECTOR3(0, 0.55f, 5), 7, true, true, nullptr},
      {"slope: on the ground, not standing", VECTOR3(3, slopeY + 0.55f, -7.5f), 7, true, false, nullptr},
  };
  for (const CASE& c : cases)
  {
    // Every case starts on the platform: not standing on it takes it off.
    ASSERT_TRUE(box->StackOn(platform, nullptr));
    box->SetMoving(false);
    box->SetMovementFlags(c.m_Flags);
    box->SetPosition(c.m_Position);
    box->ProbeGround(c.m_Position);
    EXPECT_EQ(box->IsOnGround(), c.m_OnGround) << c.m_Name;
    EXPECT_EQ(box->IsStanding(), c.m_Standing) << c.m_Name;
    EXPECT_EQ(box->GetStackBase(), c.m_Base) << c.m_Name;
    // Taken off the platform it falls.
    EXPECT_EQ(box->IsMoving(), c.m_Base == nullptr) << c.m_Name;
    EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 0) << c.m_Name;
    EXPECT_EQ(platform->GetStackedEntities().GetCount(), c.m_Base ? 1 : 0) << c.m_Name;
    // Standing on the base it already rides keeps the link it had (the
    // model's root), not the part the ray met.
    if (c.m_Base)
    {
      EXPECT_EQ(box->GetProperties().Find("StackingSubObject")->GetValue().AsText(), "Platform");
    }
  }
}

// Dropped onto the platform it rests there, stacked on the box it hit.
TEST_F(MovableObjectTest, FallingOntoAnotherObjectStacksOnIt)
{
  TEST_MOVABLE* platform = m_World.AddMovable("Platform", VECTOR3(-5, 0.25f, 5), VECTOR3(3, 0.5f, 3));
  TEST_MOVABLE* box = m_World.AddMovable("Box", VECTOR3(-5, 3, 5));
  ASSERT_TRUE(platform && box);
  ASSERT_TRUE(m_World.AddAllToWorld());
  platform->SetMovementFlags(0);
  platform->SetMoving(false);
  ASSERT_GT(RunUntilRest(box), 0);
  EXPECT_NEAR(box->GetPosition().y, 1.0f, 0.03f);
  EXPECT_EQ(box->GetStackBase(), platform);
  EXPECT_EQ(box->GetProperties().Find("StackingEntity")->GetValue().AsText(), "Platform");
}

TEST_F(MovableObjectTest, PickupTurnsUprightOnlyOnTheGamePage)
{
  APP app;
  MATRIX tilt;
  tilt.SetRotationZ(0.5f);
  struct CASE
  {
    int m_Kind;
    int m_Page;
    bool m_TurnsUpright;
  };
  const CASE cases[] = {
      {KIND_PICKUP, INTERFACE_PAGE_GAME, true},
      {KIND_PICKUP, INTERFACE_PAGE_START, false},
      {KIND_PROP, INTERFACE_PAGE_GAME, false},
  };
  float x = -6.0f;
  for (const CASE& c : cases)
  {
    app.GetInterface().GetPageSet().ShowPage(c.m_Page);
    ASSERT_EQ(app.GetInterface().GetPage(), c.m_Page);
    TEST_MOVABLE* item = m_World.AddMovable("Item", VECTOR3(x += 3.0f, 0.52f, 6), VECTOR3(1, 1, 1), c.m_Kind);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->AddToWorld());
    item->SetOrientation(tilt);
    const int frames = RunUntilRest(item);
    ASSERT_GE(frames, 0);
    const MATRIX rotation = item->GetTransform();
    if (c.m_TurnsUpright)
    {
      // Half-way each frame until every element is within 2^-23.
      EXPECT_GT(frames, 20);
      for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
          EXPECT_EQ(rotation.m[row][column], row == column ? 1.0f : 0.0f);
    }
    else
    {
      EXPECT_LT(frames, 10);
      EXPECT_FLOAT_EQ(rotation.m[0][1], tilt.m[0][1]);
    }
  }
}

TEST_F(MovableObjectTest, SegmentAgainstTheEllipsoid)
{
  TEST_MOVABLE* box = m_World.AddMovable("Box", VECTOR3(0, 1, 0), VECTOR3(2, 1, 4)); // radii 1, 0.5, 2
  ASSERT_NE(box, nullptr);
  struct CASE
  {
    VECTOR3 m_Start, m_End;
    bool m_Hit;
    VECTOR3 m_Point;
    float m_Distance;
  };
  const CASE cases[] = {
      // Through the centre along x: the near side of the ellipsoid.
      {VECTOR3(-5, 1, 0), VECTOR3(5, 1, 0), true, VECTOR3(-1, 1, 0), 4.0f},
      // Along z, towards the centre but stopping short of the ellipsoid.
      {VECTOR3(0, 1, -9), VECTOR3(0, 1, -3), false, VECTOR3(), 0.0f},
      // Passing above the top.
      {VECTOR3(-5, 1.6f, 0), VECTOR3(5, 1.6f, 0), false, VECTOR3(), 0.0f},
      // Grazing inside at y = 1.25: the nearest point pushed out to the surface.
      {VECTOR3(-5, 1.25f, 0), VECTOR3(5, 1.25f, 0), true, VECTOR3(0, 1.5f, 0), std::sqrt(25.0f + 0.0625f)},
      // Ending inside, short of the centre along z.
      {VECTOR3(0, 1, -9), VECTOR3(0, 1, -1), true, VECTOR3(0, 1, -2), 7.0f},
  };
  for (const CASE& c : cases)
  {
    VECTOR3 hit;
    float distance = -1.0f;
    EXPECT_EQ(box->IntersectEllipsoid(c.m_Start, c.m_End, hit, distance), c.m_Hit) << c.m_Start.y;
    if (!c.m_Hit)
      continue;
    EXPECT_NEAR(hit.x, c.m_Point.x, 1e-4f);
    EXPECT_NEAR(hit.y, c.m_Point.y, 1e-4f);
    EXPECT_NEAR(hit.z, c.m_Point.z, 1e-4f);
    EXPECT_NEAR(distance, c.m_Distance, 1e-4f);
  }
}

TEST_F(MovableObjectTest, GhostEntriesAreExcluded)
{
  TEST_MOVABLE* zone = m_World.AddMovable("Zone", VECTOR3(0, 1, 0));
  TEST_MOVABLE* solid = m_World.AddMovable("Solid", VECTOR3(3, 1, 0));
  ASSERT_TRUE(zone && solid);
  ASSERT_TRUE(m_World.AddAllToWorld());
  zone->GetWorldEntry()->m_Flags |= ENTITY_ENTRY_GHOST;
  MOVABLE_OBJECT::ExcludeGhostEntries(m_World.World());
  MOVABLE_OBJECT::ExcludeGhostEntries(nullptr);
  EXPECT_TRUE(zone->GetWorldEntry()->IsExcludedFromQueries());
  EXPECT_FALSE(solid->GetWorldEntry()->IsExcludedFromQueries());
  ClearQueryExclusions();
}

// A box swept into the wall stops before it and keeps sliding along it.
TEST_F(MovableObjectTest, SweepStopsAtAWall)
{
  TEST_MOVABLE* box = m_World.AddMovable("Box", VECTOR3(8, 0.52f, 0));
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(m_World.AddAllToWorld());
  VECTOR3 position = box->GetPosition();
  box->SweepMove(position, VECTOR3(4, 0, 1), 0.02f);
  EXPECT_LT(position.x, ENTITY_WORLD_WALL_X - 0.49f);
  EXPECT_GT(position.x, ENTITY_WORLD_WALL_X - 0.6f);
  EXPECT_GT(position.z, 0.1f);
  EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 0);
}
