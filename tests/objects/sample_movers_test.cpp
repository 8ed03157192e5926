// Steering on the sample world: the sample game as make-sample writes it,
// loaded and built into its world with the real pathfinder. A walker sent
// from where the guide stands into room two, facing away from the route,
// turns first, then walks through the open door, brakes at 3 units/s² and
// drops its route at rest; every frame it stands on walkable ground. The
// sample's own rules send the guide into room two and drive the rover there
// (opening the door for it), the robot follows the game's player from the
// start, the counter counts the player's visits to the sphere zone and the
// face smiles at the first. Odd robots, counters and vehicles from a game
// text load, run and save without harm.
//
// "Walkable" is PATHFINDER::IsOnWalkableArea of the walker's position
// lowered to 0.1 above the floor (the sample's floors are flat, at 0), with
// no tolerance, except where only the walker's own footprint is cut out of
// a sector: an obstacle that moves (the rover) blocks the cells under
// itself, and a sector keeps those cells blocked until a search reaches it
// again, which may be never once the walker has gone on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "characters/character.h"
#include "characters/character_services.h"
#include "characters/player.h"
#include "core/object_memory_writer.h"
#include "core/random.h"
#include "game/game.h"
#include "game/location.h"
#include "objects/counter_controller.h"
#include "objects/door_controller.h"
#include "objects/hairstyle_controller.h"
#include "objects/robot_controller.h"
#include "objects/vehicle_controller.h"
#include "objects/vertex_deformer_controller.h"
#include "tests/game/loaded_sample_game.h"
#include "tests/game/sample_session.h"
#include "tests/objects/object_test_support.h"
#include "tests/objects/steering_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_timer.h"
#include "tools/sample_game.h"
#include "tools/sample_hair.h"
#include "tools/sample_movers.h"
#include "tools/sample_props.h"
#include "world/game_world.h"
#include "world/pathfinder.h"
#include "world/tile_map.h"

namespace
{
// Long enough to cross room one, the corridor and the doorway at 1.5 m/s.
constexpr int MAX_FRAMES = 3000;

// The written sample loaded into a game, its world built from the tiles
// (with the pathfinder's sectors) and the game running.
class SAMPLE_MOVERS_WORLD : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SeedRand(1);
    ClearQueryExclusions();
    ASSERT_TRUE(m_Sample.LoadWorld());
    m_Game = m_Sample.Game();
    ASSERT_EQ(Pathfinder().GetLocationCount(), 4);
  }
  void TearDown() override
  {
    m_Sample.Close();
  }

  PATHFINDER& Pathfinder() { return m_Sample.World().GetPathfinder(); }

  GAME_ENTITY* Entity(const char* name) { return m_Sample.Entity(name); }
  template <class CONTROLLER_CLASS> static CONTROLLER_CLASS* Controller(GAME& game, const char* name, int type)
  {
    auto* entity = dynamic_cast<GAME_ENTITY*>(game.FindWorldObject(name));
    return entity ? dynamic_cast<CONTROLLER_CLASS*>(entity->FindController(type)) : nullptr;
  }
  template <class CONTROLLER_CLASS> CONTROLLER_CLASS* Controller(const char* name, int type)
  {
    return Controller<CONTROLLER_CLASS>(*m_Game, name, type);
  }

  // A character standing on the guide's spot, facing `forward`; registered
  // with the game, not yet in the world.
  TEST_CHARACTER* AddCharacter(const char* name, const VECTOR3& forward)
  {
    auto* character = RegisterTestObject(new TEST_CHARACTER(m_Game), name);
    if (!character)
      return nullptr;
    VECTOR3 spot = SampleGuideSpot();
    spot.y = 0.9f;
    character->SetPosition(spot);
    character->SetStartPosition(spot);
    character->SetForwardAxis(forward);
    character->SetRightAxis(CrossProduct(VECTOR3(0, 1, 0), forward));
    character->SetUpAxis(VECTOR3(0, 1, 0));
    return character;
  }

  // The sample's own guide, as the game made him from his palette entry,
  // and the vehicle controller that walks him; null when either is missing.
  CHARACTER* Guide() { return dynamic_cast<CHARACTER*>(m_Game->FindWorldObject(SAMPLE_GUIDE_NAME)); }
  VEHICLE_CONTROLLER* GuideVehicle() { return Controller<VEHICLE_CONTROLLER>(SAMPLE_GUIDE_NAME, CONTROLLER_VEHICLE); }

  void Frame()
  {
    m_Timer.Advance(uint32_t(SAMPLE_FRAME_SECONDS * 1000.0f));
    m_Sample.Frame(SAMPLE_FRAME_SECONDS);
  }

  bool IsWalkable(const VECTOR3& position, const GAME_OBJECT* walker) const
  {
    const PATHFINDER& pathfinder = m_Sample.World().GetPathfinder();
    const VECTOR3 point(position.x, 0.1f, position.z);
    if (pathfinder.IsOnWalkableArea(point))
      return true;
    const PATH_SECTOR* sector = pathfinder.FindSectorAt(point);
    if (!sector || !walker)
      return false;
    // Cut out of a sector: walkable when no other object's box covers it.
    return std::none_of(sector->m_Obstacles.begin(), sector->m_Obstacles.end(),
                        [&](const PATH_OBSTACLE_RECORD& record) {
                          return record.m_Owner != walker && point.x >= record.m_Min.x && point.x < record.m_Max.x &&
                                 point.z >= record.m_Min.z && point.z < record.m_Max.z;
                        });
  }

  bool InRoomTwo(GAME_ENTITY* entity)
  {
    return entity->IsNear(Entity(SAMPLE_MOVERS_GOAL));
  }

  // Opens the sample's door and lets it swing fully open.
  void OpenTheDoor()
  {
    auto* door = Controller<DOOR_CONTROLLER>(SAMPLE_DOOR_NAME, CONTROLLER_DOOR);
    ASSERT_NE(door, nullptr);
    door->Open();
    for (int i = 0; i < 200 && door->GetState() != DOOR_OPEN; ++i)
      Frame();
    ASSERT_EQ(door->GetState(), DOOR_OPEN);
  }

  // What a walk looked like, frame by frame, until the vehicle came to rest
  // with its route dropped (or the frames ran out).
  struct WALK
  {
    std::vector<VECTOR3> m_Positions;
    std::vector<float> m_Speeds;
    std::vector<bool> m_Braking;
    int m_Unwalkable = 0;
    VECTOR3 m_FirstUnwalkable;
    bool m_Ended = false;
  };
  WALK Walk(GAME_ENTITY* walker, VEHICLE_CONTROLLER* vehicle, int frames = MAX_FRAMES)
  {
    WALK walk;
    for (int i = 0; i < frames; ++i)
    {
      Frame();
      const VECTOR3 at = walker->GetPosition();
      walk.m_Positions.push_back(at);
      walk.m_Speeds.push_back(vehicle->GetSpeed());
      walk.m_Braking.push_back(vehicle->IsBraking());
      if (!IsWalkable(at, walker) && walk.m_Unwalkable++ == 0)
        walk.m_FirstUnwalkable = at;
      if (!vehicle->GetFollowPath())
      {
        walk.m_Ended = true;
        break;
      }
    }
    return walk;
  }

  // Every frame that starts braking at some speed loses 3 units/s x the
  // frame time, but the last, which stops at 0.
  static void ExpectBrakingAtThree(const WALK& walk)
  {
    int braked = 0;
    for (size_t i = 1; i < walk.m_Speeds.size(); ++i)
      if (walk.m_Braking[i] && walk.m_Braking[i - 1] && walk.m_Speeds[i] > 0.0f)
      {
        EXPECT_NEAR((walk.m_Speeds[i - 1] - walk.m_Speeds[i]) / SAMPLE_FRAME_SECONDS, 3.0f, 0.05f) << "frame " << i;
        ++braked;
      }
    EXPECT_GE(braked, 3) << "the walker braked to a stop";
    ASSERT_FALSE(walk.m_Speeds.empty());
    EXPECT_LT(walk.m_Speeds.back(), 1e-4f);
  }

  // The steering's probes breathe with the timer: it follows the frames
  // here, so that a busy machine walks the same way as an idle one.
  TEST_TIMER m_Timer;
  LOADED_SAMPLE_GAME m_Sample;
  GAME* m_Game = nullptr;
};

std::string ReadTextFile(const std::string& path)
{
  std::ifstream stream(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// The walk's frames that stand beyond the doorway into room two.
bool PassedTheDoor(const std::vector<VECTOR3>& positions)
{
  for (const VECTOR3& p : positions)
    if (p.z > 24.5f && p.x > -10.0f && p.x < -8.0f)
      return true;
  return false;
}
} // namespace

TEST_F(SAMPLE_MOVERS_WORLD, AWalkerTurnsFirstThenWalksThroughTheOpenDoorAndBrakesInRoomTwo)
{
  // The sample's own movers stay out of the way (the guide stands on the
  // walker's spot).
  for (const char* name : {SAMPLE_ROVER_NAME, SAMPLE_ROBOT_NAME, SAMPLE_GUIDE_NAME})
    if (GAME_ENTITY* entity = Entity(name))
      entity->SetActive(false);
  // Facing away from the route, which leaves towards the corridor (+z).
  TEST_CHARACTER* walker = AddCharacter("Walker", VECTOR3(0, 0, -1));
  ASSERT_NE(walker, nullptr);
  walker->m_ApplyTurns = true;
  walker->m_Turning = true;
  auto* vehicle = AttachTestController<VEHICLE_CONTROLLER>(walker);
  ASSERT_NE(vehicle, nullptr);
  m_Game->SetRunning(1);
  ASSERT_TRUE(m_Game->AddAllToWorld());
  OpenTheDoor();
  ASSERT_TRUE(IsWalkable(walker->GetPosition(), walker));

  // To the zone in room two's far corner.
  PROPERTY goal("Entity Name", TYPED_VALUE(SAMPLE_ROVER_GOAL));
  ASSERT_TRUE(vehicle->MoveToAndStop(&goal));
  EXPECT_TRUE(vehicle->GetFollowPath());
  // It turns on the spot towards the route before it walks.
  EXPECT_TRUE(vehicle->IsWaitingForTurn());
  ASSERT_EQ(walker->m_Turns.size(), 1u);
  EXPECT_GT(walker->m_Turns[0].z, 0.5f);
  EXPECT_GT(walker->GetForwardAxis().z, 0.5f);
  const VECTOR3 before = walker->GetPosition();
  for (int i = 0; i < 10; ++i)
    Frame();
  const VECTOR3 turning = walker->GetPosition();
  EXPECT_NEAR(turning.x, before.x, 1e-3f);
  EXPECT_NEAR(turning.z, before.z, 1e-3f);
  EXPECT_TRUE(vehicle->IsWaitingForTurn());

  // The turn done, it walks.
  walker->m_Turning = false;
  const WALK walk = Walk(walker, vehicle);
  EXPECT_FALSE(vehicle->IsWaitingForTurn());
  ASSERT_TRUE(walk.m_Ended) << "still on its way at " << walk.m_Positions.back().x << ", "
                            << walk.m_Positions.back().z;
  EXPECT_EQ(walk.m_Unwalkable, 0) << "first off the walkable ground at " << walk.m_FirstUnwalkable.x << ", "
                                  << walk.m_FirstUnwalkable.z;
  EXPECT_TRUE(PassedTheDoor(walk.m_Positions));
  EXPECT_TRUE(InRoomTwo(walker));
  EXPECT_TRUE(walker->IsNear(Entity(SAMPLE_ROVER_GOAL)));
  ExpectBrakingAtThree(walk);
  EXPECT_FALSE(vehicle->GetFollowPath());
  EXPECT_EQ(vehicle->GetPathPointSet(), nullptr);
}

TEST_F(SAMPLE_MOVERS_WORLD, TheGuidesRuleWalksHimThroughTheOpenDoorIntoRoomTwo)
{
  for (const char* name : {SAMPLE_ROVER_NAME, SAMPLE_ROBOT_NAME})
    if (GAME_ENTITY* entity = Entity(name))
      entity->SetActive(false);
  // The sample's guide on his spot, whose rule sends him to the desk lamp
  // by his meeting place inside room two.
  CHARACTER* guide = Guide();
  ASSERT_NE(guide, nullptr);
  VEHICLE_CONTROLLER* vehicle = GuideVehicle();
  ASSERT_NE(vehicle, nullptr);
  EXPECT_EQ(guide->GetVehicleController(), vehicle);
  const VECTOR3 spot = SampleGuideSpot();
  EXPECT_NEAR(guide->GetPosition().x, spot.x, 1e-3f);
  EXPECT_NEAR(guide->GetPosition().z, spot.z, 1e-3f);
  m_Game->SetRunning(1);
  ASSERT_TRUE(m_Game->AddAllToWorld());
  auto* door = Controller<DOOR_CONTROLLER>(SAMPLE_DOOR_NAME, CONTROLLER_DOOR);
  ASSERT_NE(door, nullptr);
  // His rule ("Use" the desk lamp beside his meeting place) fires in the
  // first frame and his use plans the route in the next.
  Frame();
  Frame();
  ASSERT_TRUE(vehicle->GetFollowPath());

  const WALK walk = Walk(guide, vehicle);
  ASSERT_TRUE(walk.m_Ended) << "still on his way at " << walk.m_Positions.back().x << ", "
                            << walk.m_Positions.back().z;
  EXPECT_EQ(walk.m_Unwalkable, 0) << "first off the walkable ground at " << walk.m_FirstUnwalkable.x << ", "
                                  << walk.m_FirstUnwalkable.z;
  // He opened the door on his way (the door's own rule), came along the
  // corridor and through the open doorway, and stops at his meeting place,
  // clear of the way in.
  EXPECT_TRUE(door->IsOpen());
  const VECTOR3 at = guide->GetPosition();
  EXPECT_TRUE(InRoomTwo(guide)) << at.x << ", " << at.z;
  EXPECT_TRUE(PassedTheDoor(walk.m_Positions));
  EXPECT_TRUE(guide->IsNear(Entity(SAMPLE_GUIDE_GOAL))) << at.x << ", " << at.z;
  EXPECT_GT(at.z, 25.0f);
  ExpectBrakingAtThree(walk);
}

TEST_F(SAMPLE_MOVERS_WORLD, TheRoversRulesOpenTheDoorAndDriveItIntoRoomTwo)
{
  auto* rover = Controller<VEHICLE_CONTROLLER>(SAMPLE_ROVER_NAME, CONTROLLER_VEHICLE);
  ASSERT_NE(rover, nullptr);
  GAME_ENTITY* roverEntity = Entity(SAMPLE_ROVER_NAME);
  auto* door = Controller<DOOR_CONTROLLER>(SAMPLE_DOOR_NAME, CONTROLLER_DOOR);
  ASSERT_NE(door, nullptr);
  m_Game->SetRunning(1);
  ASSERT_TRUE(m_Game->AddAllToWorld());

  std::vector<VECTOR3> path;
  bool doorOpenFirst = true;
  int i = 0;
  for (; i < MAX_FRAMES; ++i)
  {
    Frame();
    path.push_back(roverEntity->GetPosition());
    if (path.back().z > 23.0f && !door->IsOpen())
      doorOpenFirst = false;
    if (i > 10 && !rover->GetFollowPath())
      break;
  }
  EXPECT_GT(i, 10) << "the rule sent it on its way at the start";
  EXPECT_TRUE(doorOpenFirst);
  EXPECT_TRUE(PassedTheDoor(path));
  EXPECT_TRUE(InRoomTwo(roverEntity)) << roverEntity->GetPosition().x << ", " << roverEntity->GetPosition().z;
  EXPECT_TRUE(roverEntity->IsNear(Entity(SAMPLE_ROVER_GOAL)));
  EXPECT_FALSE(rover->GetFollowPath());
  int unwalkable = 0;
  for (const VECTOR3& p : path)
    unwalkable += IsWalkable(p, roverEntity) ? 0 : 1;
  EXPECT_EQ(unwalkable, 0);
}

// The guide and the rover set off side by side at the start: both get
// through the doorway and arrive.
TEST_F(SAMPLE_MOVERS_WORLD, TheRoverAndTheGuideSetOffTogetherAndBothArrive)
{
  auto* rover = Controller<VEHICLE_CONTROLLER>(SAMPLE_ROVER_NAME, CONTROLLER_VEHICLE);
  GAME_ENTITY* roverEntity = Entity(SAMPLE_ROVER_NAME);
  ASSERT_TRUE(rover && roverEntity);
  CHARACTER* guide = Guide();
  VEHICLE_CONTROLLER* walker = GuideVehicle();
  ASSERT_TRUE(guide && walker);
  m_Game->SetRunning(1);
  ASSERT_TRUE(m_Game->AddAllToWorld());
  for (int i = 0; i < MAX_FRAMES; ++i)
  {
    Frame();
    if (i > 10 && !rover->GetFollowPath() && !walker->GetFollowPath())
      break;
  }
  EXPECT_TRUE(InRoomTwo(roverEntity)) << roverEntity->GetPosition().x << ", " << roverEntity->GetPosition().z;
  EXPECT_TRUE(roverEntity->IsNear(Entity(SAMPLE_ROVER_GOAL)));
  EXPECT_TRUE(InRoomTwo(guide)) << guide->GetPosition().x << ", " << guide->GetPosition().z;
  EXPECT_TRUE(guide->IsNear(Entity(SAMPLE_GUIDE_GOAL)));
  EXPECT_FALSE(rover->GetFollowPath());
  EXPECT_FALSE(walker->GetFollowPath());
}

TEST_F(SAMPLE_MOVERS_WORLD, TheCounterCountsVisitsAndTheFaceSmilesAtTheFirst)
{
  auto* counter = Controller<COUNTER_CONTROLLER>(SAMPLE_COUNTER_NAME, CONTROLLER_COUNTER);
  auto* robot = Controller<ROBOT_CONTROLLER>(SAMPLE_ROBOT_NAME, CONTROLLER_ROBOT);
  GAME_ENTITY* face = Entity(SAMPLE_FACE_NAME);
  ASSERT_TRUE(counter && robot && face);
  ASSERT_NE(face->FindController(CONTROLLER_VERTEX_DEFORMER), nullptr);
  ASSERT_NE(Controller<HAIRSTYLE_CONTROLLER>(SAMPLE_MANNEQUIN_NAME, CONTROLLER_HAIRSTYLE), nullptr);
  // The one who walks into the sphere zone and out again is the player.
  PLAYER* player = m_Game->GetPlayer();
  ASSERT_NE(player, nullptr);
  const VECTOR3 outside(-9.0f, 0.9f, 3.0f);
  const VECTOR3 inside(-14.0f, 0.9f, 5.0f);
  player->SetPosition(outside);
  m_Game->SetRunning(1);
  ASSERT_TRUE(m_Game->AddAllToWorld());
  GAME_ENTITY* counterEntity = Entity(SAMPLE_COUNTER_NAME);
  auto smile = [face] { return face->GetProperties().Find(SAMPLE_SMILE_MODIFIER)->GetValue().AsFloat(); };
  auto count = [counterEntity] { return counterEntity->GetProperties().Find("Count")->GetValue().AsInt(); };

  TEST_LOG_RECORDER log;
  for (int i = 0; i < 5; ++i)
    Frame();
  // The robot sets off after the player at once; following it frame after
  // frame adds nothing to the log, and neither comes into the zone.
  EXPECT_TRUE(robot->GetState() == ROBOT_FOLLOW || robot->GetState() == ROBOT_FOLLOW_STOPPED) << robot->GetState();
  const size_t said = log.m_Lines.size();
  for (int i = 0; i < 20; ++i)
    Frame();
  EXPECT_EQ(log.m_Lines.size(), said) << log.m_Lines.back();
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(smile(), 0.0f);

  for (int visit = 1; visit <= 3; ++visit)
  {
    player->SetPosition(inside);
    for (int i = 0; i < 3; ++i)
      Frame();
    EXPECT_EQ(count(), visit) << "each visit counts once";
    EXPECT_EQ(smile(), 1.0f);
    player->SetPosition(outside);
    for (int i = 0; i < 3; ++i)
      Frame();
    EXPECT_EQ(count(), visit) << "leaving counts nothing";
    EXPECT_EQ(smile(), 1.0f);
  }
  // The robot, following behind, never reached the zone.
  EXPECT_FALSE(Entity(SAMPLE_ROBOT_NAME)->IsNear(Entity(SAMPLE_COUNTED_ZONE)));
}

// Robots, counters and vehicles with odd values (the game text fixture of
// the game text reader) against the sample's entries: the game loads, runs
// and saves without harm, and the odd values are refused or read as numbers.
TEST_F(SAMPLE_MOVERS_WORLD, OddMoversFromAGameTextLoadRunAndSave)
{
  const std::string text = ReadTextFile(std::string(VARNEL_SOURCE_DIR) +
                                        "/fuzz/corpus/game_text/robots_counters_and_vehicles.txt");
  ASSERT_FALSE(text.empty());
  GAME_WORLD world;
  TEST_LOG_RECORDER log;
  OWNED<GAME> game(GAME::CreateFromText(&world, text.c_str()));
  ASSERT_TRUE(game);
  world.SetGame(game.get());
  // Refused: a path point count that is negative or more than the block
  // holds, and a robot whose animation is not there ("Failed to create").
  for (const char* name : {"Robot", "Follower", "Counter", "Big Counter", "Calm Rover"})
    EXPECT_NE(game->FindWorldObject(name), nullptr) << name;
  for (const char* name : {"Huge Rover", "Negative Rover", "Lost Robot"})
    EXPECT_EQ(game->FindWorldObject(name), nullptr) << name;
  EXPECT_TRUE(log.Has("\"Dancing\"")) << "a state no robot has is reported";

  game->SetRunning(1);
  game->AddAllToWorld();
  for (int i = 0; i < 20; ++i)
    game->Update(SAMPLE_FRAME_SECONDS);
  auto* robot = Controller<ROBOT_CONTROLLER>(*game, "Robot", CONTROLLER_ROBOT);
  ASSERT_NE(robot, nullptr);
  EXPECT_EQ(robot->GetState(), ROBOT_STOPPED);
  for (const char* name : {"Robot", "Follower", "Calm Rover", "Counter", "Big Counter"})
    if (auto* entity = dynamic_cast<GAME_ENTITY*>(game->FindWorldObject(name)))
    {
      const VECTOR3 at = entity->GetPosition();
      EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z)) << name;
    }
  OBJECT_MEMORY_WRITER writer;
  EXPECT_TRUE(game->Save(writer));
  game->RemoveAllFromWorld();
  world.SetGame(nullptr);
  game.reset();
  world.Unload();
}

// The robot's rule follows whatever answers to the player's name, and the
// game always has its player: the robot sets off after it from the first
// frame, waits when it is near and sets off again when the player moves away.
TEST_F(SAMPLE_MOVERS_WORLD, TheRobotFollowsThePlayerFromTheStart)
{
  auto* robot = Controller<ROBOT_CONTROLLER>(SAMPLE_ROBOT_NAME, CONTROLLER_ROBOT);
  GAME_ENTITY* robotEntity = Entity(SAMPLE_ROBOT_NAME);
  ASSERT_TRUE(robot && robotEntity);
  PLAYER* player = m_Game->GetPlayer();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(m_Game->GetPlayerName(), SAMPLE_PLAYER_NAME);
  EXPECT_EQ(m_Game->FindWorldObject(SAMPLE_PLAYER_NAME), player);
  EXPECT_EQ(GetGamePlayer(m_Game), player);
  EXPECT_EQ(robot->GetState(), ROBOT_STOPPED) << "nothing moves before the game runs";
  m_Game->SetRunning(1);
  ASSERT_TRUE(m_Game->AddAllToWorld());

  const float before = robotEntity->GetPosition().DistanceSquared(player->GetPosition());
  Frame();
  EXPECT_EQ(robot->GetState(), ROBOT_FOLLOW);
  EXPECT_EQ(robot->GetTarget(), player);
  for (int i = 0; i < 400 && robot->GetState() == ROBOT_FOLLOW; ++i)
    Frame();
  EXPECT_EQ(robot->GetState(), ROBOT_FOLLOW_STOPPED);
  EXPECT_LT(robotEntity->GetPosition().DistanceSquared(player->GetPosition()), before);
  EXPECT_TRUE(robotEntity->IsNear(player));

  // The player steps away across room one: the robot follows again.
  player->SetPosition(VECTOR3(-9.0f, 0.9f, 3.0f));
  const float away = robotEntity->GetPosition().DistanceSquared(player->GetPosition());
  Frame();
  EXPECT_EQ(robot->GetState(), ROBOT_FOLLOW);
  for (int i = 0; i < 600 && robot->GetState() == ROBOT_FOLLOW; ++i)
    Frame();
  EXPECT_EQ(robot->GetState(), ROBOT_FOLLOW_STOPPED);
  EXPECT_LT(robotEntity->GetPosition().DistanceSquared(player->GetPosition()), away);
  EXPECT_TRUE(robotEntity->IsNear(player));
}
