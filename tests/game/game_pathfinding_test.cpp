// The pathfinder of a game's world, fed by the game: a loaded world gets
// sectors for the game's locations (each count in the trace), the objects
// that block walking are the active obstacle-flagged ones that are not
// "Can Walk Through", a sector is refreshed once per frame stamp, PlaceAt
// finds free spots, and unloading takes the pathfinder's answers away.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/property.h"
#include "game/location.h"
#include "tests/game/entity_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/world/world_test_support.h"
#include "tools/sample_game.h"
#include "world/game_path_source.h"
#include "world/pathfinder.h"
#include "world/pathfinder_services.h"

namespace
{
// A game with locations over the entity test world (a 20 x 20 m floor,
// walls at x = 10 and z = 10, a low ceiling over x, z in -10..-6); the world
// is loaded once the locations are there, as a game's world is.
class GAME_PATHFINDING : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ClearQueryExclusions();
    m_Game.reset(new GAME(&m_GameWorld));
    ASSERT_TRUE(m_Game->InitialiseFrom(nullptr));
    m_GameWorld.SetGame(m_Game.get());
  }
  void TearDown() override
  {
    CloseTestGame(m_GameWorld, m_Game);
  }

  TEST_ROOM* AddLocation(const char* name, const VECTOR3& minimum, const VECTOR3& maximum)
  {
    return AddTestBoxedLocation(m_Game.get(), name, minimum, maximum);
  }

  TEST_MOVABLE* AddBox(const char* name, const VECTOR3& position, bool obstacle = true)
  {
    auto* box = RegisterTestObject(new TEST_MOVABLE(m_Game.get(), KIND_PROP, VECTOR3(1, 1, 1)), name);
    if (!box)
      return nullptr;
    box->SetPosition(position);
    box->SetStartPosition(position);
    box->SetObstacleFlag(obstacle ? 1 : 0);
    return box;
  }

  bool LoadWorld()
  {
    const std::vector<uint8_t> bytes = WriteTestWorldFile(MakeEntityTestWorld());
    BYTES_READER reader(bytes);
    return m_GameWorld.Load(reader, &reader);
  }

  PATHFINDER& Pathfinder() { return m_GameWorld.GetPathfinder(); }

  GAME_WORLD m_GameWorld;
  std::unique_ptr<GAME, ENTITY_GAME_RELEASER> m_Game;
};

// Standing on the floor: just above it, as the sectors want their points.
VECTOR3 OnFloor(float x, float z)
{
  return VECTOR3(x, 0.1f, z);
}
} // namespace

TEST_F(GAME_PATHFINDING, LoadingMakesSectorsForEachLocationAndNamesTheirCounts)
{
  TEST_ROOM* hall = AddLocation("Hall", VECTOR3(-10, 0, -10), VECTOR3(10, 4, 10));
  ASSERT_NE(hall, nullptr);
  // Sectors no larger than 2 m (8 cells) a side.
  hall->GetProperties().Find("PF_MaxSector")->SetValue(TYPED_VALUE(int32_t(8)));
  // Off the floor, and asking for less headroom than its step: refused.
  TEST_ROOM* bad = AddLocation("Bad Tuning", VECTOR3(20, 0, 20), VECTOR3(26, 4, 26));
  ASSERT_NE(bad, nullptr);
  bad->GetProperties().Find("PF_CellHeight")->SetValue(TYPED_VALUE(0.1f));

  LOG_CAPTURE log;
  ASSERT_TRUE(LoadWorld()) << log.m_Text;
  ASSERT_EQ(Pathfinder().GetLocationCount(), 2);
  const PATH_LOCATION* sectors = Pathfinder().GetLocation(0);
  ASSERT_NE(sectors, nullptr);
  const size_t count = sectors->m_Sectors.size();
  EXPECT_GE(count, 100u); // 20 x 20 m of floor in pieces of at most 2 x 2
  for (const auto& sector : sectors->m_Sectors)
  {
    EXPECT_LE(sector->GetWidth(), 2.0f + 1e-4f);
    EXPECT_LE(sector->GetDepth(), 2.0f + 1e-4f);
  }
  EXPECT_NE(log.m_Text.find("location 0 \"Hall\" has " + std::to_string(count) + " pathfinding sectors"),
            std::string::npos)
      << log.m_Text;
  EXPECT_NE(log.m_Text.find("location 1 \"Bad Tuning\" has 0 pathfinding sectors"), std::string::npos)
      << log.m_Text;
  EXPECT_NE(log.m_Text.find("Bad Tuning"), log.m_Text.rfind("Bad Tuning")) << "the refusal names it too";

  // The world's pathfinder answers the entities' questions.
  EXPECT_EQ(GetWorldPathfinder(m_GameWorld.GetWorld()), &Pathfinder());
  EXPECT_TRUE(Pathfinder().IsOnWalkableArea(OnFloor(1, 1)));
  EXPECT_FALSE(Pathfinder().IsOnWalkableArea(OnFloor(30, 30)));
  GAME_PATH_SOURCE* source = dynamic_cast<GAME_PATH_SOURCE*>(Pathfinder().GetSource());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetLocationIndexAt(OnFloor(-9.9f, 9.9f)), 0);
  EXPECT_EQ(source->GetLocationIndexAt(OnFloor(10, 0)), -1); // the box is half-open
  EXPECT_EQ(source->GetLocationIndexAt(OnFloor(21, 21)), 1);

  // Unloading takes the sectors and the world's answers away.
  WORLD* world = m_GameWorld.GetWorld();
  m_GameWorld.Unload();
  EXPECT_EQ(Pathfinder().GetLocationCount(), 0);
  EXPECT_EQ(GetWorldPathfinder(world), nullptr);
  VECTOR3 spot;
  EXPECT_FALSE(FindNearestWalkablePoint(world, OnFloor(1, 1), VECTOR3(1, 1, 1), spot));
}

TEST_F(GAME_PATHFINDING, OnlyActiveObstaclesThatCannotBeWalkedThroughBlock)
{
  ASSERT_NE(AddLocation("Hall", VECTOR3(-10, 0, -10), VECTOR3(10, 4, 10)), nullptr);
  TEST_MOVABLE* crate = AddBox("Crate", VECTOR3(3, 0.5f, 3));
  TEST_MOVABLE* ghost = AddBox("Ghost", VECTOR3(-3, 0.5f, 3));
  TEST_MOVABLE* sleeper = AddBox("Sleeper", VECTOR3(3, 0.5f, -3));
  TEST_MOVABLE* plain = AddBox("Plain", VECTOR3(-3, 0.5f, -3), false);
  ASSERT_TRUE(crate && ghost && sleeper && plain);
  ghost->GetProperties().Find("Can Walk Through")->SetValue(TYPED_VALUE(true));
  sleeper->SetActive(false);
  ASSERT_TRUE(LoadWorld());
  m_GameWorld.SetFrameStamp(1000);
  ASSERT_TRUE(m_Game->AddAllToWorld());

  // The first refresh ran as the objects joined: only the crate carved its sector.
  EXPECT_FALSE(Pathfinder().IsOnWalkableArea(OnFloor(3, 3)));
  for (const VECTOR3& free : {OnFloor(-3, 3), OnFloor(3, -3), OnFloor(-3, -3), OnFloor(5, 5)})
    EXPECT_TRUE(Pathfinder().IsOnWalkableArea(free)) << free.x << ", " << free.z;
  int subdivided = 0;
  for (const auto& sector : Pathfinder().GetLocation(0)->m_Sectors)
    subdivided += sector->IsSubdivided() ? 1 : 0;
  EXPECT_GE(subdivided, 1);

  // The source names the crate once, however many entries meet the sphere.
  std::vector<PATH_OBSTACLE> obstacles;
  Pathfinder().GetSource()->GetObstacles(VECTOR3(0, 1, 0), 20.0f, obstacles);
  ASSERT_EQ(obstacles.size(), 1u);
  EXPECT_EQ(obstacles[0].m_Owner, static_cast<const void*>(static_cast<GAME_OBJECT*>(crate)));
  EXPECT_NEAR(obstacles[0].m_Centre.x, 3.0f, 1e-4f);
  EXPECT_NEAR(obstacles[0].m_Radii.y, 0.5f, 1e-4f);
  // No door has a door controller to ask yet: no door is given.
  std::vector<PATH_DOOR> doors;
  Pathfinder().GetSource()->GetDoors(doors);
  EXPECT_TRUE(doors.empty());

  // Within one frame stamp a moved crate changes nothing; the next frame's
  // refresh follows it.
  PATH_SECTOR* before = Pathfinder().FindSectorAt(OnFloor(3, 3));
  ASSERT_NE(before, nullptr);
  crate->SetPosition(VECTOR3(-6, 0.5f, 6));
  PATH_SECTOR* after = Pathfinder().FindSectorAt(OnFloor(-6, 6));
  ASSERT_NE(after, nullptr);
  Pathfinder().RefreshSectorGrid(before);
  Pathfinder().RefreshSectorGrid(after);
  EXPECT_FALSE(Pathfinder().IsOnWalkableArea(OnFloor(3, 3)));
  EXPECT_TRUE(Pathfinder().IsOnWalkableArea(OnFloor(-6, 6)));
  m_GameWorld.SetFrameStamp(1020);
  Pathfinder().RefreshSectorGrid(before);
  Pathfinder().RefreshSectorGrid(after);
  EXPECT_TRUE(Pathfinder().IsOnWalkableArea(OnFloor(3, 3)));
  EXPECT_FALSE(Pathfinder().IsOnWalkableArea(OnFloor(-6, 6)));
}

// One asking after another: each answer names what stands in its own sphere
// now, in the order met, and nothing an earlier one named.
TEST_F(GAME_PATHFINDING, EachObstacleAnswerFollowsTheObjectsAsTheyAreNow)
{
  ASSERT_NE(AddLocation("Hall", VECTOR3(-10, 0, -10), VECTOR3(10, 4, 10)), nullptr);
  TEST_MOVABLE* crate = AddBox("Crate", VECTOR3(3, 0.5f, 3));
  TEST_MOVABLE* chest = AddBox("Chest", VECTOR3(-3, 0.5f, 3));
  TEST_MOVABLE* plain = AddBox("Plain", VECTOR3(3, 0.5f, -3), false);
  ASSERT_TRUE(crate && chest && plain);
  ASSERT_TRUE(LoadWorld());
  m_GameWorld.SetFrameStamp(1000);
  ASSERT_TRUE(m_Game->AddAllToWorld());
  PATH_WORLD_SOURCE* source = Pathfinder().GetSource();
  const auto named = [&](const VECTOR3& centre, float radius) {
    std::vector<PATH_OBSTACLE> obstacles;
    source->GetObstacles(centre, radius, obstacles);
    std::vector<const void*> owners;
    for (const PATH_OBSTACLE& obstacle : obstacles)
      owners.push_back(obstacle.m_Owner);
    return owners;
  };
  const auto owner = [](TEST_MOVABLE* box) { return static_cast<const void*>(static_cast<GAME_OBJECT*>(box)); };
  std::vector<const void*> both = named(VECTOR3(0, 1, 0), 20.0f);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_TRUE((both == std::vector<const void*>{owner(crate), owner(chest)} ||
               both == std::vector<const void*>{owner(chest), owner(crate)}));

  EXPECT_EQ(named(VECTOR3(3, 1, 3), 1.0f), std::vector<const void*>{owner(crate)});
  EXPECT_TRUE(named(VECTOR3(3, 1, -3), 1.0f).empty()) << "the plain box blocks nothing";
  // The plain box turns into an obstacle, the crate can be walked through,
  // and the chest leaves the world; then the crate moves to the chest's place.
  plain->SetObstacleFlag(1);
  crate->GetProperties().Find("Can Walk Through")->SetValue(TYPED_VALUE(true));
  ASSERT_TRUE(chest->RemoveFromWorld());
  EXPECT_EQ(named(VECTOR3(0, 1, 0), 20.0f), std::vector<const void*>{owner(plain)});
  crate->GetProperties().Find("Can Walk Through")->SetValue(TYPED_VALUE(false));
  crate->SetPosition(VECTOR3(-3, 0.5f, 3));
  EXPECT_EQ(named(VECTOR3(-3, 1, 3), 1.0f), std::vector<const void*>{owner(crate)});
  EXPECT_TRUE(named(VECTOR3(3, 1, 3), 1.0f).empty());
  EXPECT_EQ(named(VECTOR3(3, 1, -3), 1.0f), std::vector<const void*>{owner(plain)});
}

TEST_F(GAME_PATHFINDING, PlaceAtFindsTheNearestFreeSpot)
{
  ASSERT_NE(AddLocation("Hall", VECTOR3(-10, 0, -10), VECTOR3(10, 4, 10)), nullptr);
  TEST_MOVABLE* crate = AddBox("Crate", VECTOR3(2, 0.5f, 2));
  TEST_MOVABLE* box = AddBox("Box", VECTOR3(-5, 0.5f, 5), false);
  ASSERT_TRUE(crate && box);
  ASSERT_TRUE(LoadWorld());
  m_GameWorld.SetFrameStamp(1);
  ASSERT_TRUE(m_Game->AddAllToWorld());

  // Onto the crate: the box lands beside it, on the floor, clear of it.
  ASSERT_TRUE(box->PlaceAt(VECTOR3(2, 0.5f, 2)));
  VECTOR3 spot = box->GetPosition();
  EXPECT_TRUE(std::fabs(spot.x - 2.0f) >= 0.99f || std::fabs(spot.z - 2.0f) >= 0.99f) << spot.x << ", " << spot.z;
  EXPECT_LT(std::fabs(spot.x - 2.0f) + std::fabs(spot.z - 2.0f), 3.0f) << spot.x << ", " << spot.z;
  EXPECT_GT(spot.y, 0.0f);
  EXPECT_LT(spot.y, 1.75f);

  // Far outside the hall: the nearest spot inside it.
  ASSERT_TRUE(box->PlaceAt(VECTOR3(40, 0.5f, 0)));
  spot = box->GetPosition();
  EXPECT_LT(spot.x, 10.0f);
  EXPECT_GT(spot.x, 8.0f);

  // Nonsense stays where it was.
  const VECTOR3 kept = box->GetPosition();
  EXPECT_FALSE(box->PlaceAt(VECTOR3(NAN, 0, 0)));
  EXPECT_EQ(box->GetPosition(), kept);
}

TEST(GAME_PATHFINDING_SAMPLE, EachSampleLocationCarriesItsSectorTuning)
{
  TEMP_FOLDER folder;
  ASSERT_TRUE(WriteSampleGame(folder.Path().c_str()));
  const std::string text = folder.ReadFile("Sample.playvarnel");
  for (const char* name : {"PF_MaxSector", "PF_WalkableDot", "PF_CellHeight", "PF_MaxStep", "PF_CellWidthScale"})
  {
    int count = 0;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
      ++count;
    EXPECT_EQ(count, 4) << name; // the two rooms, the corridor and the wing
  }
}
