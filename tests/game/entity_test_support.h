#pragma once
// In-world objects on a real world, without the test framework (benchmarks
// and fuzz targets use it too): a movable object whose model is a box, and a
// game whose world is loaded from a world file built in code.
//
// The world: a floor at y = 0 over x, z in -10..10; walls at x = 10 (facing
// -x) and z = 10 (facing -z), 4 m high; a low ceiling at y = 2 over x -10..-6,
// z -10..-6 (facing down); a 50-degree slope over x 2..4, z -9..-6 rising
// towards +x from y = 0 to about 2.38. The rest of the floor is open for
// triggers, locations and platforms.

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/matrix.h"
#include "core/name_property.h"
#include "core/property_manager.h"
#include "core/vector3.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/location.h"
#include "game/movable_object.h"
#include "game/trigger.h"
#include "scene/mesh_node.h"
#include "scene/sample_objects.h"
#include "scene/scene_node.h"
#include "tests/support/bytes_reader.h"
#include "tests/support/world_file_writer.h"
#include "tests/world/world_entry_world.h"
#include "world/game_world.h"
#include "world/world.h"
#include "world/world_entry.h"

// A dataset folder for in-world objects: every kind's folder, and in the
// trigger kind's folder (where trigger shapes, their sphere map and markers
// are read from) the stock shapes, the sphere map and the marker model.
inline bool WriteEntityDatasetFolder(const std::filesystem::path& root)
{
  std::error_code error;
  for (int kind = 0; kind < PALETTE_KIND_COUNT; ++kind)
    std::filesystem::create_directories(root / GetPaletteKindFolder(kind), error);
  if (error)
    return false;
  const std::filesystem::path shapes = root / GetPaletteKindFolder(PALETTE_TRIGGER);
  const std::vector<uint8_t> tga = MakeTestTga(8, 8, 200, 220, 255);
  std::FILE* file = std::fopen((shapes / TRIGGER_SPHERE_MAP).string().c_str(), "wb");
  const bool written = file && std::fwrite(tga.data(), 1, tga.size(), file) == tga.size();
  if (file)
    std::fclose(file);
  const std::string folder = shapes.string();
  return written && WriteStockObjects(folder.c_str()) && WritePlatformArrow(folder.c_str());
}

// Where the fixture's features are.
constexpr float ENTITY_WORLD_CEILING_Y = 2.0f;
constexpr float ENTITY_WORLD_SLOPE_DEGREES = 50.0f;
constexpr float ENTITY_WORLD_WALL_X = 10.0f;

// A location whose box the test sets.
class TEST_ROOM : public LOCATION
{
public:
  using LOCATION::LOCATION;
  void SetBox(const VECTOR3& minimum, const VECTOR3& maximum)
  {
    m_BoxMin = minimum;
    m_BoxMax = maximum;
  }
};

// A movable object of a chosen kind whose model is a box of the given size
// centred on the object's position (the mesh node is named "Box").
class TEST_MOVABLE : public MOVABLE_OBJECT
{
public:
  explicit TEST_MOVABLE(GAME* game, int kind = KIND_PROP, const VECTOR3& size = VECTOR3(1.0f, 1.0f, 1.0f))
      : MOVABLE_OBJECT(game), m_Kind(kind), m_BoxSize(size)
  {
    m_Root = MakeGroupNode();
    MESH_NODE* box = MakeMeshNode(MakeBoxMesh(size * -0.5f, size * 0.5f), VECTOR3(), m_Root.get());
    box->SetName("Box");
    m_Root->SetName("Test Movable");
    UpdateTreeWorldTransforms(m_Root.get(), true);
    m_Radii = size * 0.5f;
  }

  int GetKind() const override { return m_Kind; }
  bool Initialise() override
  {
    // A unit "Size" so that "ActualScale" starts at 1 and the box keeps
    // its size.
    GetProperties().AddDefault("Name", TYPED_VALUE("Movable"));
    GetProperties().AddDefault("Size", TYPED_VALUE(1.0f));
    return MOVABLE_OBJECT::Initialise();
  }

  bool IsInWorld() const override { return m_Entry != nullptr; }
  MATRIX GetTransform() const override
  {
    MATRIX m;
    m.CopyRotation(m_Root->m_Rotation);
    m.SetTranslation(m_Root->m_Position);
    return m;
  }
  void SetOrientation(const MATRIX& rotation) override
  {
    m_Root->SetRotation(rotation);
    RefreshTransforms();
  }
  VECTOR3 GetSize() const override
  {
    return VECTOR3(m_BoxSize.x * m_Root->m_Scale.x, m_BoxSize.y * m_Root->m_Scale.y, m_BoxSize.z * m_Root->m_Scale.z);
  }
  void SetScale(const VECTOR3& scale, int flag) override
  {
    m_Root->SetScale(scale);
    UpdateTreeWorldTransforms(m_Root.get(), true);
    GAME_ENTITY::SetScale(scale, flag);
    m_Radii = GetSize() * 0.5f;
  }
  // Rows of the root's rotation (side, up, forward).
  void SetRightAxis(const VECTOR3& axis) override { SetRotationRow(0, axis); }
  void SetUpAxis(const VECTOR3& axis) override { SetRotationRow(1, axis); }
  void SetForwardAxis(const VECTOR3& axis) override { SetRotationRow(2, axis); }
  SCENE_NODE* GetModel() const override { return m_Root.get(); }
  WORLD_ENTRY* GetWorldEntry() const override { return m_Entry; }
  float GetBoundingRadius() const override { return GetSize().Length() * 0.5f; }

  void SetPosition(const VECTOR3& position) override
  {
    m_Root->SetPosition(position);
    WritePositionProperties(position);
    RefreshTransforms();
  }
  void GetPosition(VECTOR3& out) const override { out = m_Root->m_Position; }
  using GAME_ENTITY::GetPosition;

  bool AddToWorld() override
  {
    if (m_Entry)
      return true;
    WORLD* world = GetScene();
    if (!world)
      return false;
    m_Root->SetName(GetName());
    UpdateTreeWorldTransforms(m_Root.get(), true);
    m_Entry = world->AddObject(m_Root.get(), 0, true);
    if (!m_Entry)
      return false;
    m_Entry->m_GameObject = static_cast<GAME_OBJECT*>(this);
    m_EntryWorld = world;
    m_Radii = GetSize() * 0.5f;
    return MOVABLE_OBJECT::AddToWorld();
  }
  bool RemoveFromWorld() override
  {
    if (!m_Entry)
      return true;
    const bool removed = MOVABLE_OBJECT::RemoveFromWorld();
    DropEntry();
    return removed;
  }

  // The box's place in the world: the model's transforms, then the entry.
  void RefreshTransforms()
  {
    if (m_Entry)
      UpdateModelTransforms();
    else
      UpdateTreeWorldTransforms(m_Root.get(), true);
  }

  int m_Kind;
  VECTOR3 m_BoxSize;

protected:
  ~TEST_MOVABLE() override { DropEntry(); }

private:
  void SetRotationRow(int row, const VECTOR3& axis)
  {
    MATRIX rotation = m_Root->m_Rotation;
    rotation.SetRow(row, axis);
    m_Root->SetRotation(rotation);
    RefreshTransforms();
  }
  void DropEntry()
  {
    if (m_Entry && m_EntryWorld && m_EntryWorld == GetScene())
      m_EntryWorld->RemoveObject(m_Root.get());
    m_Entry = nullptr;
    m_EntryWorld = nullptr;
  }

  std::unique_ptr<SCENE_NODE> m_Root;
  WORLD_ENTRY* m_Entry = nullptr;
  WORLD* m_EntryWorld = nullptr;
};

// A quad a-b-c-d whose front faces along (b - a) x (c - a).
inline void AddEntityWorldQuad(TEST_WORLD_FILE& w, TEST_POINT a, TEST_POINT b, TEST_POINT c, TEST_POINT d)
{
  AddTestQuad(w, a, b, c, d, 0);
}

// The fixture's world file (see the top of this file).
inline TEST_WORLD_FILE MakeEntityTestWorld()
{
  TEST_WORLD_FILE w;
  w.m_Version = 3;
  w.m_Materials.resize(1);
  AddTestFloor(w, 20, 20, -10, -10, 0, 0);
  // Walls facing into the room.
  AddEntityWorldQuad(w, {10, 0, -10}, {10, 0, 10}, {10, 4, 10}, {10, 4, -10});
  AddEntityWorldQuad(w, {-10, 0, 10}, {-10, 4, 10}, {10, 4, 10}, {10, 0, 10});
  // The low ceiling, facing down.
  const float c = ENTITY_WORLD_CEILING_Y;
  AddEntityWorldQuad(w, {-10, c, -10}, {-6, c, -10}, {-6, c, -6}, {-10, c, -6});
  // The slope: rises towards +x at 50 degrees, facing up and -x.
  const float top = 2.0f * std::tan(ENTITY_WORLD_SLOPE_DEGREES * 3.14159265f / 180.0f);
  AddEntityWorldQuad(w, {2, 0, -9}, {2, 0, -6}, {4, top, -6}, {4, top, -9});
  TEST_WORLD_SECTION section;
  section.m_Index = 0;
  section.m_Centre = {0, 2, 0};
  section.m_Radius = 16;
  section.m_Box = {-10, 0, -10, 10, 4, 10};
  w.m_Sections = {section};
  BuildTestWorldOctree(w, 1.0f);
  return w;
}

// Names `object` (made with `new`; without a palette entry nothing else
// names it), initialises it without a source and registers it with its
// game, which keeps it; released and null when either step fails.
template <class OBJECT_CLASS> OBJECT_CLASS* RegisterTestObject(OBJECT_CLASS* object, const char* name)
{
  object->GetProperties().AddDefault("Name", TYPED_VALUE(name));
  if (!object->InitialiseFrom(nullptr))
  {
    object->Release();
    return nullptr;
  }
  object->GetNameProperty()->SetValue(TYPED_VALUE(name));
  if (!object->RegisterWithGame())
  {
    object->Release();
    return nullptr;
  }
  return object;
}

// A location of the game over a box, as a saved game would give it (lit,
// with its light labels); null when it does not initialise or register.
template <class LOCATION_CLASS = TEST_ROOM>
LOCATION_CLASS* AddTestBoxedLocation(GAME* game, const char* name, const VECTOR3& minimum, const VECTOR3& maximum)
{
  auto* location = new LOCATION_CLASS(game);
  PROPERTY_MANAGER& properties = location->GetProperties();
  properties.Create("Name", TYPED_VALUE(name));
  properties.Create("Lighting Level", TYPED_VALUE(1.0f));
  properties.Create("Light Label", TYPED_VALUE("Set0"));
  properties.Create("Dark Label", TYPED_VALUE("Set1"));
  properties.Create("State", TYPED_VALUE("Lights On"));
  if (!location->InitialiseFrom(nullptr))
  {
    location->Release();
    return nullptr;
  }
  location->GetNameProperty()->SetValue(TYPED_VALUE(name));
  location->SetBox(minimum, maximum);
  if (!location->RegisterWithGame())
  {
    location->Release();
    return nullptr;
  }
  return location;
}

struct ENTITY_GAME_RELEASER
{
  void operator()(VASK_OBJECT* object) const
  {
    if (object)
      object->Release();
  }
};

// Ends a test's game: its objects out of the world, the game released
// while the world is still there, then the world unloaded.
template <class GAME_HOLDER> void CloseTestGame(GAME_WORLD& gameWorld, GAME_HOLDER& game)
{
  if (game)
    game->RemoveAllFromWorld();
  ClearQueryExclusions();
  gameWorld.SetGame(nullptr);
  game.reset();
  gameWorld.Unload();
}

// A game whose GAME_WORLD holds the fixture's world. Objects made here are
// created with `new`, initialised without a source, named and registered
// with the game (the game keeps them).
class TEST_ENTITY_WORLD
{
public:
  TEST_ENTITY_WORLD()
  {
    const std::vector<uint8_t> bytes = WriteTestWorldFile(MakeEntityTestWorld());
    BYTES_READER reader(bytes);
    m_Loaded = m_GameWorld.Load(reader, &reader);
    m_Game.reset(new GAME(&m_GameWorld));
    m_Initialised = m_Game->InitialiseFrom(nullptr);
    m_GameWorld.SetGame(m_Game.get());
  }
  ~TEST_ENTITY_WORLD()
  {
    CloseTestGame(m_GameWorld, m_Game);
  }
  TEST_ENTITY_WORLD(const TEST_ENTITY_WORLD&) = delete;
  TEST_ENTITY_WORLD& operator=(const TEST_ENTITY_WORLD&) = delete;

  // True when the world loaded and the game initialised.
  bool IsReady() const { return m_Loaded && m_Initialised && m_GameWorld.HasWorld(); }
  GAME& Game() { return *m_Game; }
  GAME_WORLD& GameWorld() { return m_GameWorld; }
  WORLD* World() const { return m_GameWorld.GetWorld(); }

  // Any game object class taking the game as its only argument.
  template <class T>
  T* Add(const char* name)
  {
    return RegisterTestObject(new T(m_Game.get()), name);
  }

  TEST_MOVABLE* AddMovable(const char* name, const VECTOR3& position, const VECTOR3& size = VECTOR3(1, 1, 1),
                           int kind = KIND_PROP)
  {
    auto* object = RegisterTestObject(new TEST_MOVABLE(m_Game.get(), kind, size), name);
    if (!object)
      return nullptr;
    object->SetPosition(position);
    object->SetStartPosition(position);
    return object;
  }

  // A movable loaded from the body of its saved block (properties and
  // "ORIENTATION"), registered and put at its saved position.
  TEST_MOVABLE* LoadMovable(const char* body, const VECTOR3& size = VECTOR3(1, 1, 1), int kind = KIND_PROP)
  {
    auto* object = new TEST_MOVABLE(m_Game.get(), kind, size);
    if (!object->Load(body) || !object->RegisterWithGame())
    {
      object->Release();
      return nullptr;
    }
    object->SetPosition(object->GetStartPosition());
    return object;
  }

  bool AddAllToWorld() { return m_Game->AddAllToWorld(); }
  // `frames` game updates of `seconds` each; false when one refused.
  bool Run(int frames, float seconds = 0.02f)
  {
    bool ok = true;
    for (int i = 0; i < frames; ++i)
      ok = m_Game->Update(seconds) && ok;
    return ok;
  }

private:
  GAME_WORLD m_GameWorld;
  std::unique_ptr<GAME, ENTITY_GAME_RELEASER> m_Game;
  bool m_Loaded = false;
  bool m_Initialised = false;
};
