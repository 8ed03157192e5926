// Trigger zones on a real world: shapes from a dataset's triggers folder,
// containment, the inside/entered/left lists over frames, attachment, rules
// reading the zone, the sphere-map layer and persistence.
#include "core/file_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/app_frame.h"
#include "core/diagnostics.h"
#include "core/object_memory_writer.h"
#include "game/choice_lists.h"
#include "game/dataset.h"
#include "game/movable_object.h"
#include "game/rule.h"
#include "game/trigger.h"
#include "objects/controller.h"
#include "platform/graphics/d3d9.h"
#include "render/renderer.h"
#include "scene/mesh.h"
#include "scene/sample_objects.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/game_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/world_file_writer.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// A robot controller that only counts its updates.
class UPDATE_COUNTING_CONTROLLER : public CONTROLLER
{
public:
  UPDATE_COUNTING_CONTROLLER(GAME_ENTITY* owner, int type) : CONTROLLER(owner, type) {}
  bool Initialise() override { return true; }
  bool Update(float) override
  {
    ++m_Updates;
    return true;
  }
  void Reset() override {}
  int m_Updates = 0;
};

struct TRIGGER_SETUP
{
  const char* m_Type = "Sphere"; // null: no "TriggerType"
  VECTOR3 m_Position;
  float m_Scale = 1.0f;
  float m_Height = 0.5f;
};

// A dataset whose triggers folder holds the stock shapes and the sphere map,
// and a game on the entity test world.
class TriggerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    TRIGGER::ResetOptionCache();
    ASSERT_TRUE(WriteEntityDatasetFolder(m_Data.Path()));
    m_Dataset.SetDiskMode(1);
    ASSERT_TRUE(m_Dataset.Load(m_Data.Path().string().c_str()));
    SetApplicationDataset(&m_Dataset);
    m_World = std::make_unique<TEST_ENTITY_WORLD>();
    ASSERT_TRUE(m_World->IsReady());
    m_Boxes.m_Texts.clear();
  }

  void TearDown() override
  {
    ClearQueryExclusions();
    m_World.reset();
    SetApplicationDataset(nullptr);
    SetChoicesGame(nullptr);
    SetLogMessageHook({});
    TRIGGER::ResetOptionCache();
  }

  GAME& Game() { return m_World->Game(); }

  // Made as the game text would make it: the properties first, then the
  // class's own initialisation, then the name and the game.
  TRIGGER* AddTrigger(const char* name, const TRIGGER_SETUP& setup)
  {
    auto* trigger = new TRIGGER(&Game());
    PROPERTY_MANAGER& properties = trigger->GetProperties();
    properties.Create("Name", TYPED_VALUE(name));
    // A unit "Size" makes "ActualScale" equal "Scale".
    properties.Create("Size", TYPED_VALUE(1.0f));
    properties.Create("Scale", TYPED_VALUE(setup.m_Scale));
    properties.Create("Height", TYPED_VALUE(setup.m_Height));
    properties.Create("Position X", TYPED_VALUE(setup.m_Position.x));
    properties.Create("Position Y", TYPED_VALUE(setup.m_Position.y));
    properties.Create("Position Z", TYPED_VALUE(setup.m_Position.z));
    if (setup.m_Type)
      properties.Create("TriggerType", TYPED_VALUE(setup.m_Type));
    if (!trigger->InitialiseFrom(nullptr))
    {
      trigger->Release();
      return nullptr;
    }
    trigger->GetNameProperty()->SetValue(TYPED_VALUE(name));
    EXPECT_TRUE(trigger->RegisterWithGame());
    return trigger;
  }

  TEST_MOVABLE* AddMovable(const char* name, const VECTOR3& at, int kind = KIND_CHARACTER,
                           const VECTOR3& size = VECTOR3(1, 1, 1))
  {
    return m_World->AddMovable(name, at, size, kind);
  }

  static float Number(GAME_OBJECT* object, const char* name)
  {
    const PROPERTY* property = object->GetProperties().Find(name);
    return property ? property->GetValue().AsFloat() : NAN;
  }

  static std::vector<std::string> Names(const POINTER_ARRAY<GAME_ENTITY>& list)
  {
    std::vector<std::string> names;
    for (GAME_ENTITY* entity : list)
      names.emplace_back(entity ? entity->GetName() : "?");
    return names;
  }

  TEMP_FOLDER m_Data;
  DATASET m_Dataset;
  BOX_RECORDER m_Boxes;
  std::unique_ptr<TEST_ENTITY_WORLD> m_World;
};

using STRINGS = std::vector<std::string>;
} // namespace

TEST_F(TriggerTest, TypesSizesAndRadii)
{
  TRIGGER* sphere = AddTrigger("Ball", {"Sphere", {0, 1, 0}, 1.0f, 0.5f});
  ASSERT_TRUE(sphere);
  EXPECT_EQ(sphere->GetTriggerType(), TRIGGER_SPHERE);
  ASSERT_TRUE(sphere->GetModel());
  // A sphere's Height is its radius and cannot be edited.
  EXPECT_FLOAT_EQ(Number(sphere, "Height"), 1.0f);
  EXPECT_TRUE(sphere->GetProperties().Find("Height")->HasFlag(PROPERTY::READONLY));
  sphere->GetProperties().Find("Scale")->SetValue(TYPED_VALUE(3.0f));
  EXPECT_FLOAT_EQ(Number(sphere, "Height"), 3.0f);
  EXPECT_FLOAT_EQ(Number(sphere, "ActualScale"), 3.0f);
  EXPECT_FLOAT_EQ(sphere->GetBoundingRadius(), 3.0f);
  EXPECT_EQ(sphere->GetSize(), VECTOR3(6, 6, 6));

  TRIGGER* cylinder = AddTrigger("Drum", {"Cylinder", {5, 1, 5}, 2.0f, 1.0f});
  ASSERT_TRUE(cylinder);
  EXPECT_EQ(cylinder->GetTriggerType(), TRIGGER_CYLINDER);
  EXPECT_FALSE(cylinder->GetProperties().Find("Height")->HasFlag(PROPERTY::READONLY));
  EXPECT_FLOAT_EQ(cylinder->GetBoundingRadius(), 3.0f); // sqrt(1 + 2 x 4)
  EXPECT_FLOAT_EQ(cylinder->GetCollisionRadius(), 2.0f);
  EXPECT_EQ(cylinder->GetSize(), VECTOR3(4, 2, 4));
  VECTOR3 low, high;
  EXPECT_TRUE(cylinder->GetBoundingBox(low, high));
  EXPECT_EQ(low, VECTOR3(3, 0, 3));
  EXPECT_EQ(high, VECTOR3(7, 2, 7));

  // A type the table does not know becomes a cylinder, and says so.
  TRIGGER* box = AddTrigger("Crate Zone", {"Box", {-5, 1, 5}, 1.0f, 0.5f});
  ASSERT_TRUE(box);
  EXPECT_EQ(box->GetTriggerType(), TRIGGER_CYLINDER);
  EXPECT_FALSE(box->SetTriggerTypeByName("Box"));
  EXPECT_TRUE(box->SetTriggerTypeByName("sphere"));
  EXPECT_EQ(box->GetTriggerType(), TRIGGER_SPHERE);
  EXPECT_FALSE(box->SetTriggerType(2));
  EXPECT_EQ(box->GetTriggerType(), TRIGGER_SPHERE);
  EXPECT_TRUE(m_Boxes.m_Texts.empty());
}

TEST_F(TriggerTest, WorldEntryFollowsShapeAndSize)
{
  TRIGGER* sphere = AddTrigger("Ball", {"Sphere", {1, 1, 2}, 2.0f, 0.5f});
  TRIGGER* cylinder = AddTrigger("Drum", {"Cylinder", {-3, 1, 2}, 1.0f, 1.0f});
  ASSERT_TRUE(sphere && cylinder);
  EXPECT_FALSE(sphere->IsInWorld());
  ASSERT_TRUE(m_World->AddAllToWorld());

  WORLD_ENTRY* entry = sphere->GetWorldEntry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->m_Flags & 0x6400, 0x6400);
  EXPECT_EQ(entry->m_GameObject, static_cast<void*>(static_cast<GAME_OBJECT*>(sphere)));
  EXPECT_EQ(entry->m_CastsShadows, 0);
  EXPECT_EQ(entry->m_Lit, 0);
  EXPECT_FLOAT_EQ(entry->GetRadius(), 2.0f);
  EXPECT_EQ(entry->m_BoxMin, VECTOR3(-1, -1, 0));
  EXPECT_EQ(entry->m_BoxMax, VECTOR3(3, 3, 4));
  EXPECT_EQ(sphere->GetModel()->m_Scale, VECTOR3(4, 4, 4));
  // Drawn in the later, sorted pass.
  EXPECT_TRUE(sphere->GetModel()->GetMesh()->m_Flags & MESH_FLAG_DEFERRED);

  WORLD_ENTRY* drum = cylinder->GetWorldEntry();
  ASSERT_TRUE(drum);
  EXPECT_EQ(drum->m_Flags & 0x6400, 0x2400);
  EXPECT_FLOAT_EQ(drum->GetRadius(), std::sqrt(3.0f));

  // A new size rebuilds the entry in place.
  sphere->GetProperties().Find("Scale")->SetValue(TYPED_VALUE(3.0f));
  ASSERT_TRUE(sphere->GetWorldEntry());
  EXPECT_FLOAT_EQ(sphere->GetWorldEntry()->GetRadius(), 3.0f);
  EXPECT_EQ(sphere->GetWorldEntry()->m_BoxMax, VECTOR3(4, 4, 5));
  cylinder->GetProperties().Find("Height")->SetValue(TYPED_VALUE(2.0f));
  EXPECT_EQ(cylinder->GetWorldEntry()->m_BoxMax.y, 3.0f);

  // Changing the shape keeps the trigger in the world with the new entry.
  EXPECT_TRUE(cylinder->SetTriggerType(TRIGGER_SPHERE));
  ASSERT_TRUE(cylinder->IsInWorld());
  EXPECT_TRUE(cylinder->GetWorldEntry()->m_Flags & TRIGGER_ENTRY_SPHERE_FLAG);

  EXPECT_TRUE(sphere->RemoveFromWorld());
  EXPECT_FALSE(sphere->IsInWorld());
  EXPECT_FALSE(sphere->RemoveFromWorld());
  EXPECT_EQ(m_World->World()->FindEntryByOwner(sphere->GetModel()), nullptr);
  // Out of the world it stays out when its size changes.
  sphere->GetProperties().Find("Scale")->SetValue(TYPED_VALUE(1.0f));
  EXPECT_FALSE(sphere->IsInWorld());
}

TEST_F(TriggerTest, ContainmentOfSphereAndCylinder)
{
  // Sphere of radius 2 and cylinder of radius 2 and half height 1, both
  // centred 1 m above the floor; 1 m boxes (collision radius sqrt(3)/2).
  TRIGGER* sphere = AddTrigger("Ball", {"Sphere", {0, 1, 0}, 2.0f, 0.5f});
  TRIGGER* cylinder = AddTrigger("Drum", {"Cylinder", {0, 1, 0}, 2.0f, 1.0f});
  TEST_MOVABLE* box = AddMovable("Walker", {0, 0.5f, 0});
  TEST_MOVABLE* big = AddMovable("Giant", {0, 2.5f, 0}, KIND_CHARACTER, VECTOR3(5, 5, 5));
  ASSERT_TRUE(sphere && cylinder && box && big);
  ASSERT_TRUE(m_World->AddAllToWorld());

  struct CASE
  {
    TRIGGER* m_Zone;
    VECTOR3 m_At;
    bool m_Touching;
    bool m_Wholly;
  };
  const CASE cases[] = {
      {sphere, {0, 1, 0}, true, true},
      {sphere, {2.4f, 1, 0}, true, false},   // the box reaches into the zone
      {sphere, {2.5f, 1, 0}, true, false},   // its face exactly on the zone's reach
      {sphere, {2.6f, 1, 0}, false, false},  // the spheres meet, the box does not
      {sphere, {0, 1, 1.2f}, true, false},
      {cylinder, {0, 0.5f, 0}, true, true},
      {cylinder, {1.0f, 0.5f, 0}, true, true},
      {cylinder, {1.2f, 0.5f, 0}, true, false},
      {cylinder, {2.4f, 0.5f, 0}, true, false},
      {cylinder, {2.6f, 0.5f, 0}, false, false},
      {cylinder, {0, 2.5f, 0}, true, true},    // its bottom exactly on the top of the slab
      {cylinder, {0, 2.6f, 0}, false, false},  // above the slab
      {cylinder, {0, -0.6f, 0}, false, false}, // below it
  };
  for (const CASE& c : cases)
  {
    box->SetPosition(c.m_At);
    const std::string where = std::string(c.m_Zone->GetName()) + " at " + std::to_string(c.m_At.x) + ", " +
                              std::to_string(c.m_At.y) + ", " + std::to_string(c.m_At.z);
    EXPECT_EQ(c.m_Zone->ContainsEntity(box, false), c.m_Touching) << where;
    EXPECT_EQ(c.m_Zone->ContainsEntity(box, true), c.m_Wholly) << where;
  }

  // Wider than the zone: it touches, but is never wholly inside.
  EXPECT_TRUE(sphere->ContainsEntity(big, false));
  EXPECT_FALSE(sphere->ContainsEntity(big, true));
  EXPECT_FALSE(cylinder->ContainsEntity(big, true));

  // Exactly on the whole-containment edge: an entity whose radius is 1 at
  // distance 1 from a zone of radius 2 is not inside.
  TRIGGER* small = AddTrigger("Pebble", {"Cylinder", {1, 1, 0}, 1.0f, 0.5f});
  ASSERT_TRUE(small && small->AddToWorld());
  EXPECT_FALSE(cylinder->ContainsEntity(small, true));
  small->SetPosition({0.99f, 1, 0});
  EXPECT_TRUE(cylinder->ContainsEntity(small, true));

  // Points: only a sphere answers.
  EXPECT_TRUE(sphere->ContainsPoint({1.9f, 1, 0}));
  EXPECT_FALSE(sphere->ContainsPoint({2.0f, 1, 0}));
  EXPECT_FALSE(cylinder->ContainsPoint({0, 1, 0}));

  // Switched off, a zone contains nothing.
  box->SetPosition({0, 0.5f, 0});
  sphere->SetActive(false);
  EXPECT_FALSE(sphere->ContainsEntity(box, false));
  EXPECT_TRUE(sphere->IsInWorld());
  // The rule face: a plain object is never inside.
  GAME_ZONE* zone = cylinder->GetZone();
  ASSERT_EQ(zone, static_cast<GAME_ZONE*>(cylinder));
  EXPECT_TRUE(zone->ContainsEntity(static_cast<GAME_OBJECT*>(box), false));
  EXPECT_FALSE(zone->ContainsEntity(static_cast<GAME_OBJECT*>(&Game()), false));
}

TEST_F(TriggerTest, ListsFollowAWalkerOverFrames)
{
  TRIGGER* zone = AddTrigger("Gate", {"Cylinder", {0, 1, 0}, 1.0f, 1.0f});
  TEST_MOVABLE* walker = AddMovable("Walker", {-4, 0.5f, 0});
  ASSERT_TRUE(zone && walker);
  ASSERT_TRUE(m_World->AddAllToWorld());

  struct FRAME
  {
    float m_X;
    STRINGS m_Inside, m_Entered, m_Left;
  };
  // The box's near face reaches the 1 m zone from 1.5 m away.
  const FRAME frames[] = {
      {-3, {}, {}, {}},
      {-1, {"Walker"}, {"Walker"}, {}},
      {0, {"Walker"}, {}, {}},
      {1.4f, {"Walker"}, {}, {}},
      {2, {}, {}, {"Walker"}},
      {3, {}, {}, {}},
      {0.5f, {"Walker"}, {"Walker"}, {}},
  };
  for (const FRAME& f : frames)
  {
    walker->SetPosition({f.m_X, 0.5f, 0});
    ASSERT_TRUE(m_World->Run(1));
    EXPECT_EQ(Names(zone->GetInsideList()), f.m_Inside) << f.m_X;
    EXPECT_EQ(Names(zone->GetEnteredList()), f.m_Entered) << f.m_X;
    EXPECT_EQ(Names(zone->GetLeftList()), f.m_Left) << f.m_X;
    EXPECT_EQ(zone->GetInsideCount(), int(f.m_Inside.size())) << f.m_X;
  }
  EXPECT_EQ(zone->GetInsideAt(0), static_cast<GAME_OBJECT*>(walker));
  EXPECT_EQ(zone->GetInsideAt(1), nullptr);

  // Switched off, it keeps its entry but empties on the next update, and
  // the walker counts as having left.
  zone->SetActive(false);
  EXPECT_TRUE(zone->IsInWorld());
  m_World->Run(1);
  EXPECT_EQ(zone->GetInsideCount(), 0);
  EXPECT_TRUE(zone->GetInsideList().IsEmpty());
  EXPECT_EQ(Names(zone->GetLeftList()), STRINGS{"Walker"});
  m_World->Run(1);
  EXPECT_TRUE(zone->GetLeftList().IsEmpty());
  zone->SetActive(true);
  m_World->Run(1);
  EXPECT_EQ(Names(zone->GetEnteredList()), STRINGS{"Walker"});

  // An object going away leaves every list at once.
  zone->ForgetEntity(walker);
  EXPECT_EQ(zone->GetInsideCount(), 0);
  EXPECT_TRUE(zone->GetInsideList().IsEmpty());
  EXPECT_TRUE(zone->GetEnteredList().IsEmpty());
}

TEST_F(TriggerTest, OnlyCharactersPickupsAndRobotsEnter)
{
  TRIGGER* zone = AddTrigger("Pad", {"Sphere", {0, 1, 0}, 2.0f, 0.5f});
  TEST_MOVABLE* prop = AddMovable("Barrel", {0.5f, 0.5f, 0}, KIND_PROP);
  TEST_MOVABLE* machine = AddMovable("Machine", {-0.5f, 0.5f, 0}, KIND_ACTIVE_PROP);
  TEST_MOVABLE* coin = AddMovable("Coin", {0, 0.5f, 0.5f}, KIND_PICKUP);
  ASSERT_TRUE(zone && prop && machine && coin);
  ASSERT_TRUE(m_World->AddAllToWorld());
  m_World->Run(2);
  EXPECT_EQ(Names(zone->GetInsideList()), STRINGS{"Coin"});
  EXPECT_FALSE(IsTriggerCandidate(prop));
  EXPECT_FALSE(IsTriggerCandidate(machine));
  EXPECT_TRUE(IsTriggerCandidate(coin));
  EXPECT_FALSE(IsTriggerCandidate(zone));
  EXPECT_FALSE(IsTriggerCandidate(nullptr));

  // A robot controller makes the active prop count; on a plain prop it
  // changes nothing.
  auto robot = std::make_unique<UPDATE_COUNTING_CONTROLLER>(machine, CONTROLLER_ROBOT);
  UPDATE_COUNTING_CONTROLLER* counter = robot.get();
  ASSERT_TRUE(machine->AttachController(std::move(robot)));
  ASSERT_TRUE(prop->AttachController(std::make_unique<UPDATE_COUNTING_CONTROLLER>(prop, CONTROLLER_ROBOT)));
  EXPECT_TRUE(IsTriggerCandidate(machine));
  EXPECT_FALSE(IsTriggerCandidate(prop));
  m_World->Run(1);
  EXPECT_EQ(Names(zone->GetEnteredList()), STRINGS{"Machine"});
  EXPECT_EQ(zone->GetInsideCount(), 2);
  EXPECT_GT(counter->m_Updates, 0);
}

TEST_F(TriggerTest, AttachedToFollowsItsObject)
{
  TEST_MOVABLE* cart = AddMovable("Cart", {2, 0.5f, 2}, KIND_PROP);
  TRIGGER* zone = AddTrigger("Cart Zone", {"Sphere", {3, 1.5f, 2}, 1.0f, 0.5f});
  ASSERT_TRUE(cart && zone);
  ASSERT_TRUE(m_World->AddAllToWorld());
  zone->GetProperties().Find("Attached To")->SetValue(TYPED_VALUE("Cart"));

  // Moved and turned, the cart takes the zone along: 1 m along its right
  // axis, 1 m above.
  cart->SetPosition({-3, 0.5f, 4});
  MATRIX turn;
  turn.SetRotationY(1.2f);
  cart->SetOrientation(turn);
  m_World->Run(1);
  // Where the cart's update left it.
  const MATRIX moved = cart->GetTransform();
  ASSERT_NEAR(moved.GetTranslation().x, -3.0f, 0.01f);
  const VECTOR3 expected = moved.GetTranslation() + moved.GetRow(0) + VECTOR3(0, 1, 0);
  VECTOR3 at;
  zone->GetPosition(at);
  EXPECT_NEAR(at.x, expected.x, 1e-4f);
  EXPECT_NEAR(at.y, expected.y, 1e-4f);
  EXPECT_NEAR(at.z, expected.z, 1e-4f);
  EXPECT_NEAR(Number(zone, "Position X"), expected.x, 1e-4f);
  // The entry went along too.
  VECTOR3 entryAt;
  zone->GetWorldEntry()->GetPosition(entryAt);
  EXPECT_NEAR(entryAt.z, expected.z, 1e-4f);

  // Naming itself or an object outside the world changes nothing.
  RULE* rule = static_cast<RULE*>(CreateGameObject(&Game(), KIND_RULE));
  ASSERT_TRUE(rule->InitialiseFrom(nullptr));
  rule->GetNameProperty()->SetValue(TYPED_VALUE("Some Rule"));
  ASSERT_TRUE(rule->RegisterWithGame());
  for (const char* name : {"Cart Zone", "Some Rule"})
  {
    zone->GetProperties().Find("Attached To")->SetValue(TYPED_VALUE(name));
    zone->SetPosition({6, 1, 6});
    cart->SetPosition({-6, 0.5f, -2});
    m_World->Run(1);
    zone->GetPosition(at);
    EXPECT_EQ(at, VECTOR3(6, 1, 6)) << name;
  }
}

TEST_F(TriggerTest, AttributeInZoneRuleSumsThoseInside)
{
  TRIGGER* zone = AddTrigger("Scales", {"Cylinder", {0, 1, 0}, 2.0f, 1.0f});
  TEST_MOVABLE* first = AddMovable("First", {-0.5f, 0.5f, 0});
  TEST_MOVABLE* second = AddMovable("Second", {6, 0.5f, 6});
  // The effect counts on another zone, far off.
  TRIGGER* target = AddTrigger("Target", {"Sphere", {-6, 1, 6}, 0.5f, 0.5f});
  ASSERT_TRUE(zone && first && second && target);
  first->GetProperties().Create("Weight", TYPED_VALUE(4));
  second->GetProperties().Create("Weight", TYPED_VALUE(3));
  target->GetProperties().Create("Hits", TYPED_VALUE(0));

  auto* rule = static_cast<RULE*>(CreateGameObject(&Game(), KIND_RULE));
  ASSERT_TRUE(rule);
  PROPERTY_MANAGER& properties = rule->GetProperties();
  properties.Create("Type", TYPED_VALUE("Attribute In Zone"));
  properties.Create("Trigger Zone", TYPED_VALUE("Scales"));
  properties.Create("Cause Property", TYPED_VALUE("Weight"));
  properties.Create("Property Comparison", TYPED_VALUE("equals"));
  properties.Create("Cause Property Level", TYPED_VALUE("7"));
  properties.Create("Effect Entity", TYPED_VALUE("Target"));
  properties.Create("Effect Method", TYPED_VALUE("Add To Property"));
  properties.Create("Effect Method Parameter", TYPED_VALUE("Hits"));
  properties.Create("Effect Method Parameter 2", TYPED_VALUE("1"));
  ASSERT_TRUE(rule->InitialiseFrom(nullptr));
  ASSERT_TRUE(rule->RegisterWithGame());
  ASSERT_TRUE(m_World->AddAllToWorld());
  Game().SetRunning(1);

  auto hits = [&] { return target->GetProperties().Find("Hits")->GetValue().AsInt(); };
  m_World->Run(2);
  EXPECT_EQ(hits(), 0); // 4 inside
  second->SetPosition({0.5f, 0.5f, 0.5f});
  m_World->Run(1);
  EXPECT_EQ(hits(), 1); // 4 + 3
  // The sum itself: added to whatever the property held.
  PROPERTY sum("Weight", TYPED_VALUE(10));
  zone->SumInsideProperty(&sum);
  EXPECT_EQ(sum.GetValue().AsInt(), 17);
  PROPERTY none("Nobody Has This", TYPED_VALUE());
  zone->SumInsideProperty(&none);
  EXPECT_EQ(none.GetValueKind(), VTYPE_UNKNOWN);

  // Switched off, the zone stops the rule on the next frame.
  zone->SetActive(false);
  m_World->Run(3);
  EXPECT_EQ(hits(), 1);
  Game().SetRunning(0);
}

TEST_F(TriggerTest, MissingShapesAreReported)
{
  // Without "TriggerType" there is no shape: out of the world, nothing inside.
  TRIGGER* bare = AddTrigger("Bare", {nullptr, {0, 1, 0}, 1.0f, 0.5f});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->GetTriggerType(), TRIGGER_NO_SHAPE);
  EXPECT_FALSE(bare->AddToWorld());
  EXPECT_EQ(m_Boxes.m_Texts, STRINGS{"Trigger Bare has no object"});
  TEST_MOVABLE* walker = AddMovable("Walker", {0, 0.5f, 0});
  ASSERT_TRUE(walker && walker->AddToWorld());
  EXPECT_FALSE(bare->ContainsEntity(walker, false));

  TRIGGER* zone = AddTrigger("Zone", {"Sphere", {0, 1, 0}, 1.0f, 0.5f});
  ASSERT_TRUE(zone && zone->AddToWorld());
  m_Boxes.m_Texts.clear();
  EXPECT_FALSE(zone->LoadTriggerObject("nothere.obj"));
  EXPECT_EQ(m_Boxes.m_Texts, STRINGS{"TRIGGER::LoadTriggerObject - failed to load nothere.obj"});
  EXPECT_FALSE(zone->IsInWorld());
  EXPECT_EQ(zone->GetModel(), nullptr);
  // Loading the shape again puts it back.
  EXPECT_TRUE(zone->SetTriggerType(TRIGGER_SPHERE));
  EXPECT_FALSE(zone->IsInWorld());
  EXPECT_TRUE(zone->AddToWorld());
}

TEST_F(TriggerTest, BadNumbersFromTheGameTextBecomeDefaults)
{
  std::vector<std::string> log;
  SetLogMessageHook([&](const char* text) { log.emplace_back(text); });
  TRIGGER* broken = AddTrigger("Broken", {"Cylinder", {0, 1, 0}, NAN, -2.0f});
  ASSERT_TRUE(broken);
  EXPECT_FLOAT_EQ(Number(broken, "Scale"), 1.0f);
  EXPECT_FLOAT_EQ(Number(broken, "Height"), 0.5f);
  auto reported = [&](const char* property) {
    for (const std::string& line : log)
      if (line.find("Broken") != std::string::npos && line.find(property) != std::string::npos)
        return true;
    return false;
  };
  EXPECT_TRUE(reported("\"Scale\""));
  EXPECT_TRUE(reported("\"Height\""));
  EXPECT_TRUE(std::isfinite(broken->GetBoundingRadius()));

  TRIGGER* huge = AddTrigger("Huge", {"Cylinder", {0, 1, 0}, INFINITY, 1.0e9f});
  ASSERT_TRUE(huge);
  EXPECT_FLOAT_EQ(Number(huge, "Scale"), 1.0f);
  EXPECT_FLOAT_EQ(Number(huge, "Height"), 0.5f);
  // A rule setting a negative height is mended the same way.
  huge->GetProperties().Find("Height")->SetValue(TYPED_VALUE(-1.0f));
  EXPECT_FLOAT_EQ(Number(huge, "Height"), 0.5f);
}

TEST_F(TriggerTest, SavedAtTheShapesPosition)
{
  TRIGGER* zone = AddTrigger("Zone", {"Sphere", {1, 1, 1}, 1.0f, 0.5f});
  ASSERT_TRUE(zone && zone->AddToWorld());
  zone->GetProperties().Find("Scale")->SetValue(TYPED_VALUE(2.5f));
  // Something moved the shape itself (the editor's dragging does).
  zone->GetModel()->SetPosition({4, 2, -3});
  OBJECT_MEMORY_WRITER writer;
  ASSERT_TRUE(zone->Save(writer));
  const std::string text = writer.GetText();
  auto saved = [&text](const char* name) {
    const size_t at = text.find(std::string(name) + "<");
    const size_t value = text.find("VALUE >", at);
    if (at == std::string::npos || value == std::string::npos)
      return std::string("(none)");
    return text.substr(value + 7, text.find('<', value) - value - 7);
  };
  EXPECT_EQ(saved("Position X"), "4.0") << text;
  EXPECT_EQ(saved("Position Y"), "2.0") << text;
  EXPECT_EQ(saved("Position Z"), "-3.0") << text;
  // The properties hold what they held before.
  EXPECT_FLOAT_EQ(Number(zone, "Position X"), 1.0f);
  EXPECT_FLOAT_EQ(Number(zone, "Position Z"), 1.0f);

  // Read back through the game text: the same zone where the shape was.
  OBJECT_MEMORY_WRITER block;
  ASSERT_TRUE(Game().WriteObject(zone, block));
  OWNED<GAME_OBJECT> copy(Game().CreateObjectFromText(block.GetText().c_str()));
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->GetKind(), KIND_TRIGGER);
  auto* loaded = static_cast<TRIGGER*>(copy.get());
  EXPECT_EQ(loaded->GetTriggerType(), TRIGGER_SPHERE);
  EXPECT_FLOAT_EQ(loaded->GetBoundingRadius(), 2.5f);
  EXPECT_EQ(loaded->GetPosition(), VECTOR3(4, 2, -3));
}

TEST_F(TriggerTest, AttachedToChoicesAreTheWorldObjects)
{
  TRIGGER* zone = AddTrigger("Zone", {"Sphere", {0, 1, 0}, 1.0f, 0.5f});
  ASSERT_TRUE(zone && AddMovable("Cart", {2, 0.5f, 2}, KIND_PROP));
  SetChoicesGame(&Game());
  PROPERTY* attached = zone->GetProperties().Find("Attached To");
  ASSERT_TRUE(attached);
  EXPECT_EQ(attached->GetTag(), TRIGGER::TAG_ATTACHED_TO);
  zone->FillPropertyChoices(attached);
  STRINGS choices;
  for (int i = 0; i < attached->GetChoiceCount(); ++i)
    choices.push_back(attached->GetChoice(i)->AsText());
  // World-list order, the game's player among them; not the trigger itself.
  EXPECT_EQ(choices, (STRINGS{PLEASE_CHOOSE, "Cart", "Player"}));
  // Other properties keep their choices.
  PROPERTY* type = zone->GetProperties().Find("TriggerType");
  zone->FillPropertyChoices(type);
  EXPECT_EQ(type->GetChoiceCount(), TRIGGER_TYPE_COUNT);
}

TEST_F(TriggerTest, CarriedPickupsFollowTheOption)
{
  APP_FRAME frame;
  TRIGGER* zone = AddTrigger("Zone", {"Sphere", {0, 1, 0}, 2.0f, 0.5f});
  TEST_MOVABLE* coin = AddMovable("Coin", {0, 0.5f, 0}, KIND_PICKUP);
  ASSERT_TRUE(zone && coin && zone->AddToWorld());
  EXPECT_FALSE(TRIGGER::PickupsInInventoryActivateTriggers());
  frame.GetOptions().AddOption("PickupsInInventoryActivateTriggers", TYPED_VALUE(true));
  // Read once per run.
  EXPECT_FALSE(TRIGGER::PickupsInInventoryActivateTriggers());
  TRIGGER::ResetOptionCache();
  EXPECT_TRUE(TRIGGER::PickupsInInventoryActivateTriggers());

  // Carried (out of the world, owned): it is where the player is, and
  // until the player joins there is none to be.
  ASSERT_TRUE(coin->AttachController(std::make_unique<UPDATE_COUNTING_CONTROLLER>(coin, CONTROLLER_PICKUP)));
  coin->GetProperties().AddDefault("State", TYPED_VALUE("Owned By Player"));
  ASSERT_TRUE(coin->BindStateProperty());
  EXPECT_FALSE(coin->IsInWorld());
  EXPECT_FALSE(zone->ContainsEntity(coin, false));
  ASSERT_TRUE(coin->AddToWorld());
  EXPECT_TRUE(zone->ContainsEntity(coin, false));
}

// The shape's second layer shows the sphere map only where the device makes
// sphere-map coordinates.
TEST_F(TriggerTest, SphereMapLayerFollowsTheDeviceCaps)
{
  // Whatever happens, later tests get a whole device and no renderer.
  struct DEVICE_GUARD
  {
    GAME& m_Game;
    TRIGGER* m_Zone = nullptr;
    ~DEVICE_GUARD()
    {
      // The zone's textures go back before the renderer does.
      if (m_Zone)
        m_Game.DeleteObject(m_Zone);
      D3D9SetMaskedVertexProcessingCaps(0);
      DestroyGlobalRenderer();
    }
  };
  struct CASE
  {
    DWORD m_Masked;
    int m_Layers;
  };
  for (const CASE c : {CASE{0, 2}, CASE{D3DVTXPCAPS_TEXGEN_SPHEREMAP, 1}})
  {
    DEVICE_GUARD guard{Game()};
    D3D9SetMaskedVertexProcessingCaps(c.m_Masked);
    DestroyGlobalRenderer();
    RENDERER* renderer = CreateGlobalRenderer();
    if (!renderer->CreateDevice(nullptr, 320, 240, 0x605))
      GTEST_SKIP() << "no graphics device";
    EXPECT_EQ((renderer->GetCaps().VertexProcessingCaps & D3DVTXPCAPS_TEXGEN_SPHEREMAP) != 0, c.m_Masked == 0);
    guard.m_Zone = AddTrigger(c.m_Masked ? "Plain" : "Shiny", {"Sphere", {0, 1, 0}, 1.0f, 0.5f});
    ASSERT_TRUE(guard.m_Zone && guard.m_Zone->GetModel());
    MESH* mesh = guard.m_Zone->GetModel()->GetMesh();
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->m_Flags & MESH_FLAG_DEFERRED);
    MESH_SUBSET* subset = mesh->m_Subsets.GetAt(0);
    ASSERT_TRUE(subset);
    EXPECT_EQ(subset->GetLayerCount(), c.m_Layers) << c.m_Masked;
    if (c.m_Layers == 2)
    {
      TEXTURE_LAYER layer;
      ASSERT_TRUE(subset->GetLayer(1, layer));
      EXPECT_EQ(uint32_t(layer.m_Flags), D3DTSS_TCI_SPHEREMAP);
      ASSERT_TRUE(mesh->m_Textures.GetAt(layer.m_TextureIndex));
      EXPECT_STREQ(mesh->GetTextureName(layer.m_TextureIndex), TRIGGER_SPHERE_MAP);
    }
  }
}

// Zones in the world's queries: the shape a trigger loads stands where the
// zone is, so rays (clicks, shots) meet it there; things that move pass
// through it while the zone sees them come and go, and a start inside a zone
// is free room.
TEST_F(TriggerTest, RaysMeetTheZoneWhereItStands)
{
  TRIGGER* ball = AddTrigger("Ball", {"Sphere", {4, 1, 0}, 1.0f, 1.0f});
  TRIGGER* drum = AddTrigger("Drum", {"Cylinder", {-4, 1, 0}, 1.0f, 1.0f});
  ASSERT_TRUE(ball && drum);
  ASSERT_TRUE(m_World->AddAllToWorld());

  struct CASE
  {
    TRIGGER* m_Zone;
    VECTOR3 m_End;
    float m_HitX; // NAN: the ray passes the zone by
  };
  const CASE cases[] = {
      {ball, {8, 1, 0}, 3.0f},
      {drum, {-8, 1, 0}, -3.0f},
      {ball, {8, 1, 2.5f}, NAN},
      {drum, {-8, 5, 0}, NAN}, // over its top (y 2) where it meets its side
  };
  for (const CASE& c : cases)
  {
    VECTOR3 end = c.m_End;
    float distance = 0.0f;
    WORLD_ENTRY* hit = nullptr;
    const bool met = m_World->World()->RayTest(VECTOR3(0, 1, 0), end, distance, 1, nullptr, &hit, nullptr);
    if (std::isnan(c.m_HitX))
    {
      EXPECT_NE(hit, c.m_Zone->GetWorldEntry()) << c.m_Zone->GetName() << " " << c.m_End.y << " " << c.m_End.z;
      continue;
    }
    ASSERT_TRUE(met) << c.m_Zone->GetName();
    EXPECT_EQ(hit, c.m_Zone->GetWorldEntry()) << c.m_Zone->GetName();
    EXPECT_NEAR(end.x, c.m_HitX, 0.1f) << c.m_Zone->GetName();
  }

  // Moved, the shape goes with it.
  ball->SetPosition(VECTOR3(4, 1, 5));
  VECTOR3 end(8, 1, 5);
  float distance = 0.0f;
  WORLD_ENTRY* hit = nullptr;
  ASSERT_TRUE(m_World->World()->RayTest(VECTOR3(0, 1, 5), end, distance, 1, nullptr, &hit, nullptr));
  EXPECT_EQ(hit, ball->GetWorldEntry());
  EXPECT_NEAR(end.x, 3.0f, 0.1f);
}

TEST_F(TriggerTest, MoversPassThroughTheZoneAndItSeesThemComeAndGo)
{
  TRIGGER* gate = AddTrigger("Gate", {"Cylinder", {0, 1, 0}, 1.0f, 1.0f});
  TEST_MOVABLE* walker = m_World->AddMovable("Walker", {-4, 0.5f, 0}, VECTOR3(1, 1, 1), KIND_CHARACTER);
  ASSERT_TRUE(gate && walker);
  ASSERT_TRUE(m_World->AddAllToWorld());

  // The shape is there for a test that counts every entry, not for one
  // that stands for a walker (the pathfinder's cell probe): a probe astride
  // its side wall (x 1).
  const VECTOR3 probe(0.25f, 0.5f, 0.25f);
  EXPECT_TRUE(m_World->World()->TestEllipsoid(10, VECTOR3(1, 1, 0), probe, nullptr, nullptr));
  EXPECT_FALSE(m_World->World()->TestEllipsoid(10 | WORLD_QUERY_SOLID_ENTRIES, VECTOR3(1, 1, 0), probe, nullptr, nullptr));

  // Walking through it on its own physics, against other objects.
  walker->SetMovementFlags(MOVE_WITH_COLLISION | MOVE_WITH_GRAVITY | MOVE_AGAINST_ENTRIES);
  bool entered = false, left = false;
  int frame = 0;
  for (; frame < 400 && walker->GetPosition().x < 4.0f; ++frame)
  {
    walker->SetMoveVelocity(VECTOR3(3, walker->GetMoveVelocity().y, 0));
    ASSERT_TRUE(m_World->Run(1));
    entered = entered || gate->GetEnteredList().Contains(walker);
    left = left || gate->GetLeftList().Contains(walker);
  }
  EXPECT_GE(walker->GetPosition().x, 4.0f) << "stopped at " << walker->GetPosition().x;
  EXPECT_NEAR(walker->GetPosition().z, 0.0f, 0.01f);
  EXPECT_TRUE(entered);
  EXPECT_TRUE(left);
  EXPECT_EQ(gate->GetInsideCount(), 0);
}

TEST_F(TriggerTest, AStartInsideAZoneIsFreeRoom)
{
  TRIGGER* gate = AddTrigger("Gate", {"Cylinder", {0, 1, 0}, 1.0f, 1.0f});
  TEST_MOVABLE* crate = m_World->AddMovable("Crate", {0.5f, 0.5f, 0}, VECTOR3(1, 1, 1), KIND_PICKUP);
  ASSERT_TRUE(gate && crate);
  ASSERT_TRUE(m_World->AddAllToWorld());
  crate->SetPosition(VECTOR3(-6, 0.5f, 4));
  ASSERT_TRUE(crate->ReturnToStartPosition(false));
  EXPECT_EQ(crate->GetPosition(), VECTOR3(0.5f, 0.5f, 0));
  // Left out for that test only: clicks and shots meet the zone again.
  EXPECT_FALSE(gate->GetWorldEntry()->IsExcludedFromQueries());
}
