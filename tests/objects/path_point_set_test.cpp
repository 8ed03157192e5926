// A vehicle's route: the default row, the last point, the block attributes
// (and what a damaged block may not do), moving the set, and the debug path
// handed to the world only in development mode.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/app_frame.h"
#include "app/app_options.h"
#include "characters/anim_path.h"
#include "core/object_reader.h"
#include "core/object_writer.h"
#include "game/game_object.h"
#include "objects/path_point_set.h"
#include "tests/game/entity_test_support.h"
#include "world/world.h"

namespace
{
// Gives each test a fresh world and an owner at (1, 0.5, 2), the position from which the expected
// default rows are worked out. The development mode is remembered between calls, so it is
// forgotten before and after each test; otherwise one test's setting would reach the next.
class PATH_POINT_SET_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_World.IsReady());
    m_Owner = m_World.AddMovable("Cart", VECTOR3(1.0f, 0.5f, 2.0f));
    ASSERT_NE(m_Owner, nullptr);
    GAME_OBJECT::ResetDevModeCache();
  }
  void TearDown() override { GAME_OBJECT::ResetDevModeCache(); }

  static std::string SaveText(PATH_POINT_SET& set)
  {
    OBJECT_WRITER writer;
    writer.SetTextBuffer(true);
    EXPECT_TRUE(set.Save(writer));
    return writer.GetTextBuffer();
  }

  // One attribute in the form a block stores it. The value goes in as it stands, so it can itself
  // be an attribute, which is how a nested one is made.
  static std::string Attribute(const char* name, const std::string& value)
  {
    return std::string("<ATTR: ") + name + " >" + value + "</ATTR>\n";
  }

  TEST_ENTITY_WORLD m_World;
  TEST_MOVABLE* m_Owner = nullptr;
};

void ExpectNearPoint(const VECTOR3& actual, const VECTOR3& expected)
{
  EXPECT_NEAR(actual.x, expected.x, 1e-5f);
  EXPECT_NEAR(actual.y, expected.y, 1e-5f);
  EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}
} // namespace

TEST_F(PATH_POINT_SET_TEST, DefaultRowRunsAlongZFromTheOwnerAndBuildsItsPathAtTenSamplesASegment)
{
  PATH_POINT_SET set(m_Owner);
  EXPECT_EQ(set.GetPath(), nullptr);
  // A null array asks for the default row: points 2 units apart along z from the owner, here from
  // z = 2 to z = 2 + 6 x 2 = 14.
  EXPECT_TRUE(set.SetPoints(PATH_POINT_SET_DEFAULT_COUNT, nullptr));
  ASSERT_EQ(set.GetCount(), 7);
  for (int i = 0; i < 7; ++i)
    ExpectNearPoint(set.GetPoints()[size_t(i)], VECTOR3(1.0f, 0.5f, 2.0f + 2.0f * float(i)));
  ExpectNearPoint(set.GetReference(), VECTOR3(1.0f, 0.5f, 2.0f));
  ExpectNearPoint(set.GetLastPoint(), VECTOR3(1.0f, 0.5f, 14.0f));

  // Seven control points make two cubic segments.
  const PATH* path = set.GetPath();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->m_Kind, 1);
  EXPECT_EQ(path->m_ControlPointCount, 7);
  // Neighbouring segments share an end point, so 7 points give (7 - 1) / 3 = 2 segments. The extra
  // sample is the end of the last segment, which is why the final sample lies on the last control
  // point.
  EXPECT_EQ(path->m_SampleCount, 2 * PATH_POINT_SET_SAMPLES_PER_SEGMENT + 1);
  ExpectNearPoint(path->m_SamplePositions.back(), VECTOR3(1.0f, 0.5f, 14.0f));

  // A count of 0 or less changes nothing.
  EXPECT_TRUE(set.SetPoints(0, nullptr));
  EXPECT_TRUE(set.SetPoints(-3, nullptr));
  EXPECT_EQ(set.GetCount(), 7);
}

TEST_F(PATH_POINT_SET_TEST, LastPointIsZeroBelowTwoPoints)
{
  PATH_POINT_SET set(m_Owner);
  ExpectNearPoint(set.GetLastPoint(), VECTOR3());
  const VECTOR3 one(3.0f, 1.0f, 4.0f);
  set.SetPoints(1, &one);
  EXPECT_EQ(set.GetCount(), 1);
  // One stored point is not enough: the last point still reads as zero, just as for an empty set.
  ExpectNearPoint(set.GetLastPoint(), VECTOR3());
  const VECTOR3 two[2] = {{3.0f, 1.0f, 4.0f}, {5.0f, 1.0f, 6.0f}};
  set.SetPoints(2, two);
  ExpectNearPoint(set.GetLastPoint(), two[1]);
}

TEST_F(PATH_POINT_SET_TEST, SavedPointsReadBackIntoAnotherSet)
{
  PATH_POINT_SET saved(m_Owner);
  const VECTOR3 points[2] = {{-1.5f, 0.25f, 3.0f}, {4.0f, 0.25f, -7.125f}};
  saved.SetPoints(2, points);
  const std::string text = SaveText(saved);
  int32_t count = 0;
  EXPECT_TRUE(ReadIntAttribute(text.c_str(), "NUMPOINTS", 0, &count));
  EXPECT_EQ(count, 2);
  const float none[3] = {0, 0, 0};
  float read[3];
  // Names count from 0, so PATHPOINTPOSITION1 is the second point. The text is read directly here
  // so that a mistake shared by Save and Load cannot hide.
  EXPECT_TRUE(ReadVector3Attribute(text.c_str(), "PATHPOINTPOSITION1", none, read));
  EXPECT_FLOAT_EQ(read[2], -7.125f);

  PATH_POINT_SET loaded(m_Owner);
  // The target starts with seven points, so ending with two shows that Load replaces the points
  // and does not add to them.
  loaded.SetPoints(PATH_POINT_SET_DEFAULT_COUNT, nullptr);
  EXPECT_TRUE(loaded.Load(text.c_str()));
  ASSERT_EQ(loaded.GetCount(), 2);
  ExpectNearPoint(loaded.GetPoints()[0], points[0]);
  ExpectNearPoint(loaded.GetPoints()[1], points[1]);
  ASSERT_NE(loaded.GetPath(), nullptr);
  // Two points are too few for a cubic segment, but a path is still built from them.
  EXPECT_EQ(loaded.GetPath()->m_ControlPointCount, 2);
}

TEST_F(PATH_POINT_SET_TEST, LoadKeepsThePointsUnlessTheBlockHoldsAUsableSet)
{
  const std::string two = Attribute("PATHPOINTPOSITION0", "1 0 1") + Attribute("PATHPOINTPOSITION1", "2 0 2");
  struct CASE
  {
    const char* m_What;
    std::string m_Text;
    bool m_Result;
    int m_Count; // points afterwards; 7 is the default row kept
  };
  // A block with no count, or with a count of 0, is no error: Load returns true and keeps the
  // points. A count or a point that cannot be used returns false, and the old points stay whole,
  // even when another point in the block was good.
  const std::vector<CASE> cases = {
      {"no count", two, true, 7},
      {"count 0", Attribute("NUMPOINTS", "0") + two, true, 7},
      {"two points", Attribute("NUMPOINTS", "2") + two, true, 2},
      // Missing points read as the origin, as long as the block could hold them.
      {"one missing point", Attribute("NUMPOINTS", "3") + two, true, 3},
      {"negative count", Attribute("NUMPOINTS", "-2") + two, false, 7},
      {"more than the block holds", Attribute("NUMPOINTS", "40") + two, false, 7},
      {"beyond the limit", Attribute("NUMPOINTS", "2000000000") + two, false, 7},
      {"not a number", Attribute("NUMPOINTS", "2") + Attribute("PATHPOINTPOSITION0", "nan 0 1") +
                           Attribute("PATHPOINTPOSITION1", "2 0 2"),
       false, 7},
      {"absurdly far", Attribute("NUMPOINTS", "2") + Attribute("PATHPOINTPOSITION0", "1e30 0 1") +
                           Attribute("PATHPOINTPOSITION1", "2 0 2"),
       false, 7},
  };
  for (const CASE& test : cases)
  {
    PATH_POINT_SET set(m_Owner);
    // Each case starts from the default row, so a count of 7 afterwards means that nothing was
    // replaced.
    set.SetPoints(PATH_POINT_SET_DEFAULT_COUNT, nullptr);
    EXPECT_EQ(set.Load(test.m_Text.c_str()), test.m_Result) << test.m_What;
    EXPECT_EQ(set.GetCount(), test.m_Count) << test.m_What;
    if (test.m_Count == 3)
      ExpectNearPoint(set.GetPoints()[2], VECTOR3());
  }
}

TEST_F(PATH_POINT_SET_TEST, EverySetThatCanBeMadeSavesAndLoadsAgain)
{
  // Holds one point more than the limit, so the refused call below is given a real array of that
  // length. z grows with each point, so no two points are alike even though x repeats every 97.
  std::vector<VECTOR3> points;
  for (int i = 0; i <= PATH_POINT_SET_MAX_POINTS; ++i)
    points.emplace_back(float(i % 97), 0.5f, float(i) * 0.25f);

  // One point more than a stored set may name is refused where the set is made.
  PATH_POINT_SET set(m_Owner);
  set.SetPoints(PATH_POINT_SET_DEFAULT_COUNT, nullptr);
  EXPECT_FALSE(set.SetPoints(PATH_POINT_SET_MAX_POINTS + 1, points.data()));
  // The refusal leaves the default row in place.
  EXPECT_EQ(set.GetCount(), PATH_POINT_SET_DEFAULT_COUNT);

  // The longest set goes through its block and back whole.
  ASSERT_TRUE(set.SetPoints(PATH_POINT_SET_MAX_POINTS, points.data()));
  const std::string text = SaveText(set);
  PATH_POINT_SET loaded(m_Owner);
  ASSERT_TRUE(loaded.Load(text.c_str()));
  ASSERT_EQ(loaded.GetCount(), PATH_POINT_SET_MAX_POINTS);
  // The indices cover names of one to four digits, where a reader that matched only the start of a
  // name would take point 1 for point 10 or 100.
  for (int i : {0, 1, 10, 100, 1000, PATH_POINT_SET_MAX_POINTS - 1})
    ExpectNear(loaded.GetPoints()[size_t(i)], points[size_t(i)]);
}

TEST_F(PATH_POINT_SET_TEST, EachPointIsTheFirstTopLevelAttributeOfItsExactName)
{
  // An attribute held inside another is not one of the block's own.
  const std::string text = Attribute("NUMPOINTS", "3") + Attribute("PATHPOINTPOSITION01", "9,9,9") +
                           Attribute("Held", Attribute("PATHPOINTPOSITION1", "8,8,8")) +
                           Attribute("PATHPOINTPOSITION1", "1,0,1") + Attribute("PATHPOINTPOSITION1", "7,7,7") +
                           Attribute("PATHPOINTPOSITION0", "3,0,3") + Attribute("PATHPOINTPOSITION2x", "6,6,6") +
                           Attribute("PATHPOINTPOSITION", "5,5,5");
  PATH_POINT_SET set(m_Owner);
  // Point 1 is taken from the first top-level match, (1, 0, 1): neither the nested 8,8,8 before it
  // nor the repeated 7,7,7 after it counts. Point 0 is found although it comes later in the text.
  // Names with a leading zero, a trailing letter or no number match nothing, so point 2 is missing
  // and reads as the origin.
  ASSERT_TRUE(set.Load(text.c_str()));
  ASSERT_EQ(set.GetCount(), 3);
  ExpectNear(set.GetPoints()[0], VECTOR3(3, 0, 3));
  ExpectNear(set.GetPoints()[1], VECTOR3(1, 0, 1));
  ExpectNear(set.GetPoints()[2], VECTOR3());
}

TEST_F(PATH_POINT_SET_TEST, MoveToShiftsThePointsAndTheFollowedPath)
{
  PATH_POINT_SET set(m_Owner);
  set.SetPoints(PATH_POINT_SET_DEFAULT_COUNT, nullptr);
  const PATH* path = set.GetPath();
  ASSERT_NE(path, nullptr);
  // A copy, because the move changes the path's own samples; a reference would compare them with
  // themselves.
  const std::vector<VECTOR3> before = path->m_SamplePositions;

  // The same reference (within a millionth) is no move.
  set.MoveTo(set.GetReference() + VECTOR3(0.0000005f, 0.0f, 0.0f));
  ExpectNearPoint(set.GetPoints()[0], VECTOR3(1.0f, 0.5f, 2.0f));

  // The reference goes from (1, 0.5, 2) to (6, 0, -3), a shift of (5, -0.5, -5). The last point
  // therefore goes from z = 14 to z = 9, and each sample moves by the same amount.
  set.MoveTo(VECTOR3(6.0f, 0.0f, -3.0f));
  ExpectNearPoint(set.GetReference(), VECTOR3(6.0f, 0.0f, -3.0f));
  ExpectNearPoint(set.GetPoints()[0], VECTOR3(6.0f, 0.0f, -3.0f));
  ExpectNearPoint(set.GetLastPoint(), VECTOR3(6.0f, 0.0f, 9.0f));
  // The path object stays and now runs where the points are.
  EXPECT_EQ(set.GetPath(), path);
  ASSERT_EQ(path->m_SamplePositions.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i)
    ExpectNearPoint(path->m_SamplePositions[i], before[i] + VECTOR3(5.0f, -0.5f, -5.0f));
}

TEST_F(PATH_POINT_SET_TEST, DebugPathGoesToTheWorldOnlyInDevelopmentMode)
{
  WORLD* world = m_World.World();
  ASSERT_NE(world, nullptr);
  {
    PATH_POINT_SET set(m_Owner);
    set.SetPoints(PATH_POINT_SET_DEFAULT_COUNT, nullptr);
    // Outside development mode the call still reports success but hands nothing to the world.
    EXPECT_TRUE(set.ShowPath());
    EXPECT_TRUE(world->GetReferencedDebugPaths().empty());
    EXPECT_FALSE(world->AreDebugPathsShown());
  }

  APP_FRAME frame;
  ASSERT_TRUE(frame.GetOptions().SetDefaults());
  frame.GetOptions().SetOption(APP_OPTIONS::OPTION_DEVMODE, TYPED_VALUE(true));
  // The first part may have left the mode remembered as off, so it has to be forgotten before the
  // new option can take effect.
  GAME_OBJECT::ResetDevModeCache();
  {
    PATH_POINT_SET set(m_Owner);
    set.SetPoints(PATH_POINT_SET_DEFAULT_COUNT, nullptr);
    EXPECT_TRUE(set.ShowPath());
    EXPECT_TRUE(set.ShowPath()); // listed once
    ASSERT_EQ(world->GetReferencedDebugPaths().size(), 1u);
    const std::vector<VECTOR3>* shown = world->GetReferencedDebugPaths()[0];
    // The world refers to the path's own sample vector and not to a copy, so that vector has to
    // stay in place for as long as it is listed.
    EXPECT_EQ(shown, &set.GetPath()->m_SamplePositions);
    EXPECT_TRUE(world->AreDebugPathsShown());

    // New points are drawn without a new call.
    const VECTOR3 route[4] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {3, 0, 3}};
    // Four points make one cubic segment ending on route[3]. The new samples must go into the same
    // vector, or the world's pointer would no longer lead to the path.
    set.SetPoints(4, route);
    ASSERT_TRUE(world->HasDebugPath(shown));
    ExpectNearPoint(shown->back(), route[3]);

    EXPECT_TRUE(set.HidePath());
    EXPECT_TRUE(world->GetReferencedDebugPaths().empty());
    // Shown again so that the set is still listed when it is destroyed at the end of this block.
    set.ShowPath();
  }
  // A set that goes takes its path out of the world.
  EXPECT_TRUE(world->GetReferencedDebugPaths().empty());
  // The shown flag is separate from the list of paths, so it is switched off by hand.
  world->SetDebugPathsShown(false);
  GAME_OBJECT::ResetDevModeCache();
}
