#pragma once
// A game world for steering: a world file built in code, a location over it
// so the pathfinder has walkable sectors, steered movable boxes placed where
// a test wants them, and a test character that records what steering asks of
// it. Without the test framework, so fuzz targets and benchmarks can use it.
//
// The world: a floor at y = 0 over x, z in -10..10; outer walls on all four
// sides, 3 m high, facing in; an inner wall along x = 0 (0.2 m thick) from
// z = -10 to 10 with a gap (a doorway without a door) where |z| < 1.5. The
// location "Steering Hall" covers the whole floor.

#include <memory>
#include <vector>

#include "characters/character_motion.h"
#include "core/property.h"
#include "core/vector3.h"
#include "game/game.h"
#include "tests/game/entity_test_support.h"
#include "tests/objects/object_test_support.h"
#include "tests/support/bytes_reader.h"
#include "tests/support/world_file_octree.h"
#include "tests/support/world_file_writer.h"
#include "tests/world/world_entry_world.h"
#include "world/game_world.h"
#include "world/pathfinder.h"
#include "world/pathfinder_services.h"
#include "world/world_entry.h"

// Where the steering world's features are.
constexpr float STEERING_WORLD_HALF = 10.0f;       // outer walls at +-10 on x and z
constexpr float STEERING_WORLD_WALL_HEIGHT = 3.0f;
constexpr float STEERING_WORLD_INNER_HALF = 0.1f;  // inner wall faces at x = +-0.1
constexpr float STEERING_WORLD_GAP_HALF = 1.5f;    // the doorway: |z| < 1.5

// A wall face from (x0, z0) to (x1, z1) on the floor, up to the wall height,
// facing along (z0 - z1, 0, x1 - x0).
inline void AddSteeringWallFace(TEST_WORLD_FILE& w, float x0, float z0, float x1, float z1)
{
  const float h = STEERING_WORLD_WALL_HEIGHT;
  AddTestQuad(w, {x0, 0, z0}, {x1, 0, z1}, {x1, h, z1}, {x0, h, z0}, 0);
}

// The steering world's file (see the top of this file).
inline TEST_WORLD_FILE MakeSteeringTestWorld()
{
  const float s = STEERING_WORLD_HALF;
  const float t = STEERING_WORLD_INNER_HALF;
  const float g = STEERING_WORLD_GAP_HALF;
  TEST_WORLD_FILE w;
  w.m_Version = 3;
  w.m_Materials.resize(1);
  AddTestFloor(w, 20, 20, -s, -s, 0, 0);
  // Outer walls facing into the room.
  AddSteeringWallFace(w, -s, -s, s, -s); // z = -10, faces +z
  AddSteeringWallFace(w, s, -s, s, s);   // x = 10, faces -x
  AddSteeringWallFace(w, s, s, -s, s);   // z = 10, faces -z
  AddSteeringWallFace(w, -s, s, -s, -s); // x = -10, faces +x
  // The inner wall, both sides, in two pieces either side of the doorway,
  // with the doorway's jambs.
  AddSteeringWallFace(w, -t, g, -t, s);   // west face, north piece, faces -x
  AddSteeringWallFace(w, -t, -s, -t, -g); // west face, south piece
  AddSteeringWallFace(w, t, s, t, g);     // east face, north piece, faces +x
  AddSteeringWallFace(w, t, -g, t, -s);   // east face, south piece
  AddSteeringWallFace(w, t, g, -t, g);    // north jamb, faces -z
  AddSteeringWallFace(w, -t, -g, t, -g);  // south jamb, faces +z
  TEST_WORLD_SECTION section;
  section.m_Index = 0;
  section.m_Centre = {0, 1.5f, 0};
  section.m_Radius = 16;
  section.m_Box = {-s, 0, -s, s, STEERING_WORLD_WALL_HEIGHT, s};
  w.m_Sections = {section};
  BuildTestWorldOctree(w, 1.0f);
  return w;
}

// The hall location over the whole steering world.
inline TEST_ROOM* AddSteeringHall(GAME* game)
{
  const float s = STEERING_WORLD_HALF;
  return AddTestBoxedLocation(game, "Steering Hall", VECTOR3(-s, 0, -s), VECTOR3(s, STEERING_WORLD_WALL_HEIGHT, s));
}

// Regenerates the sectors of a loaded game world from its game's locations
// (for a game made after its world loaded, e.g. with TEST_DATASET_WORLD and
// MakeSteeringTestWorld()); false without sectors.
inline bool GenerateSteeringSectors(GAME_WORLD& gameWorld)
{
  if (!gameWorld.HasWorld())
    return false;
  PATHFINDER& pathfinder = gameWorld.GetPathfinder();
  if (!pathfinder.GenerateSectors())
    return false;
  return pathfinder.GetLocationCount() > 0 && pathfinder.GetLocation(0) &&
         !pathfinder.GetLocation(0)->m_Sectors.empty();
}

// A movable box of the character kind that offers the walking interface
// steering uses: whether it is turning and may turn are set by the test;
// the turns and walk stops asked of it are recorded. With m_ApplyTurns set,
// a turn takes effect at once (the forward axis becomes the direction's
// horizontal part).
class TEST_CHARACTER : public TEST_MOVABLE, public CHARACTER_MOTION
{
public:
  explicit TEST_CHARACTER(GAME* game, const VECTOR3& size = VECTOR3(0.6f, 1.8f, 0.6f))
      : TEST_MOVABLE(game, KIND_CHARACTER, size)
  {
  }

  bool IsTurning() const override { return m_Turning; }
  bool CanTurn() const override { return m_CanTurn; }
  bool TurnTowards(const VECTOR3& direction) override
  {
    if (!m_CanTurn)
      return false;
    m_Turns.push_back(direction);
    VECTOR3 flat(direction.x, 0.0f, direction.z);
    if (m_ApplyTurns && flat.LengthSquared() > 1e-12f)
    {
      flat.Normalise();
      SetForwardAxis(flat);
      SetRightAxis(CrossProduct(VECTOR3(0, 1, 0), flat));
      SetUpAxis(VECTOR3(0, 1, 0));
    }
    return true;
  }
  void StopWalkAnimation() override { ++m_WalkStops; }

  bool m_Turning = false;
  bool m_CanTurn = true;
  bool m_ApplyTurns = false;
  std::vector<VECTOR3> m_Turns;
  int m_WalkStops = 0;

protected:
  ~TEST_CHARACTER() override = default;
};

// A game (made with `new`, kept by the fixture) whose GAME_WORLD holds the
// steering world, with the hall location in place before the world loads,
// so loading generates the walkable sectors; the world's pathfinder is then
// the one GetWorldPathfinder answers. Objects made here are initialised
// without a source, named and registered with the game (the game keeps
// them); none is in the world until AddAllToWorld or its own AddToWorld.
class STEERING_TEST_WORLD
{
public:
  STEERING_TEST_WORLD()
  {
    ClearQueryExclusions();
    m_Game.reset(new GAME(&m_GameWorld));
    m_Initialised = m_Game->InitialiseFrom(nullptr);
    m_GameWorld.SetGame(m_Game.get());
    m_Hall = AddSteeringHall(m_Game.get());
    const std::vector<uint8_t> bytes = WriteTestWorldFile(MakeSteeringTestWorld());
    BYTES_READER reader(bytes);
    m_Loaded = m_GameWorld.Load(reader, &reader);
  }
  ~STEERING_TEST_WORLD()
  {
    CloseTestGame(m_GameWorld, m_Game);
  }
  STEERING_TEST_WORLD(const STEERING_TEST_WORLD&) = delete;
  STEERING_TEST_WORLD& operator=(const STEERING_TEST_WORLD&) = delete;

  // The world loaded, the game initialised and the hall has sectors.
  bool IsReady() const
  {
    const PATHFINDER& pathfinder = m_GameWorld.GetPathfinder();
    return m_Loaded && m_Initialised && m_Hall && m_GameWorld.HasWorld() && pathfinder.GetLocationCount() > 0 &&
           pathfinder.GetLocation(0) && !pathfinder.GetLocation(0)->m_Sectors.empty();
  }
  GAME& Game() { return *m_Game; }
  GAME_WORLD& GameWorld() { return m_GameWorld; }
  WORLD* World() const { return m_GameWorld.GetWorld(); }
  PATHFINDER& Pathfinder() { return m_GameWorld.GetPathfinder(); }
  TEST_ROOM* Hall() const { return m_Hall; }

  // A movable box standing on the floor with its centre over (x, z), facing
  // +z; registered, not yet in the world.
  TEST_MOVABLE* AddMovable(const char* name, float x, float z, const VECTOR3& size = VECTOR3(1, 1, 1),
                           int kind = KIND_PROP)
  {
    auto* object = new TEST_MOVABLE(m_Game.get(), kind, size);
    return Place(object, name, VECTOR3(x, size.y * 0.5f, z)) ? object : nullptr;
  }
  // The same at an exact position (e.g. in the air, to fall).
  TEST_MOVABLE* AddMovableAt(const char* name, const VECTOR3& position, const VECTOR3& size = VECTOR3(1, 1, 1),
                             int kind = KIND_PROP)
  {
    auto* object = new TEST_MOVABLE(m_Game.get(), kind, size);
    return Place(object, name, position) ? object : nullptr;
  }
  TEST_CHARACTER* AddCharacter(const char* name, float x, float z, const VECTOR3& size = VECTOR3(0.6f, 1.8f, 0.6f))
  {
    auto* object = new TEST_CHARACTER(m_Game.get(), size);
    return Place(object, name, VECTOR3(x, size.y * 0.5f, z)) ? object : nullptr;
  }

  // A steering controller class made for the owner, put in its slot and
  // initialised; null when that fails.
  template <class CONTROLLER_CLASS>
  CONTROLLER_CLASS* Attach(GAME_ENTITY* owner)
  {
    return AttachTestController<CONTROLLER_CLASS>(owner);
  }

  bool AddAllToWorld() { return m_Game->AddAllToWorld(); }
  // `frames` game updates of `seconds` each, each with a new frame stamp
  // (the pathfinder refreshes a sector once per stamp); false when one
  // refused.
  bool Run(int frames, float seconds = 0.02f)
  {
    bool ok = true;
    for (int i = 0; i < frames; ++i)
    {
      m_GameWorld.SetFrameStamp(++m_Stamp);
      ok = m_Game->Update(seconds) && ok;
    }
    return ok;
  }

private:
  bool Place(TEST_MOVABLE* object, const char* name, const VECTOR3& position)
  {
    if (!RegisterTestObject(object, name))
      return false;
    object->SetPosition(position);
    object->SetStartPosition(position);
    return true;
  }

  GAME_WORLD m_GameWorld;
  std::unique_ptr<GAME, ENTITY_GAME_RELEASER> m_Game;
  TEST_ROOM* m_Hall = nullptr;
  bool m_Loaded = false;
  bool m_Initialised = false;
  uint32_t m_Stamp = 0;
};
