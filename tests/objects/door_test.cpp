// Doors on a real world: loaded from their block through a dataset whose
// props folder holds a door model with a "Door" node and its opening and
// closing ".ase" files; the state machine of the rule methods and "State",
// the pose at set times, a rule that opens the door as a walker enters a
// trigger, the pathfinder's door crossings and the search for a free doorway.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "characters/ase_animation.h"
#include "characters/clip_node.h"
#include "core/diagnostics.h"
#include "core/disk_source.h"
#include "core/object_memory_writer.h"
#include "core/property_manager.h"
#include "game/dataset.h"
#include "game/rule.h"
#include "game/trigger.h"
#include "objects/door.h"
#include "objects/door_controller.h"
#include "scene/object_file.h"
#include "scene/sample_objects.h"
#include "scene/scene_node.h"
#include "tests/game/entity_test_support.h"
#include "tests/objects/object_test_support.h"
#include "tests/game/game_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/world/path_graph_fixture.h"
#include "world/game_path_source.h"
#include "world/world_geometry.h"

namespace
{
constexpr const char* DOOR_MODEL = "hingedoor.obj";
constexpr const char* OPENING_FILE = "swingopen.ase";
constexpr const char* CLOSING_FILE = "swingclose.ase";
// The swing about the file's up axis, radians, over one second (three keys).
constexpr float SWING = 1.5f;
// The clip's length: the reader ends a clip one frame past its last key, so
// a clip played backwards holds its end pose for that frame first.
constexpr float CLIP_SECONDS = 1.0f + 1.0f / 30.0f;

ASE_SCENE_SAMPLES MakeSwing(bool opening)
{
  ASE_SCENE_SAMPLES scene;
  scene.m_Name = opening ? "Opening" : "Closing";
  ASE_NODE_SAMPLES door;
  door.m_NodeName = "Door";
  const float from = opening ? 0.0f : SWING;
  const float to = opening ? SWING : 0.0f;
  const VECTOR3 up(0.0f, 0.0f, 1.0f);
  door.m_Rotations = {{0, up, from}, {2400, up, 0.5f * (from + to)}, {4800, up, to}};
  scene.m_Nodes.push_back(door);
  return scene;
}

// The yaw of a node's rotation matrix (about y), in radians.
float Yaw(const SCENE_NODE* node)
{
  return std::atan2(node->m_Rotation.m[2][0], node->m_Rotation.m[0][0]);
}

using LOG_RECORDER = TEST_LOG_RECORDER;

class DoorTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(WriteEntityDatasetFolder(m_Data.Path()));
    const std::filesystem::path props = m_Data.Path() / GetPaletteKindFolder(PALETTE_DOOR);
    // The model: a one-metre box named "Door" below the file's root.
    std::unique_ptr<SCENE_NODE> box(BuildStockObject(2));
    ASSERT_TRUE(box);
    box->SetName("Door");
    ASSERT_TRUE(SaveObjectFileAt(box.get(), (props / DOOR_MODEL).string().c_str()));
    FILEWRITER_DISK writer(props.string().c_str());
    ASSERT_TRUE(SaveAseAnimation(&writer, OPENING_FILE, MakeSwing(true)));
    ASSERT_TRUE(SaveAseAnimation(&writer, CLOSING_FILE, MakeSwing(false)));

    const std::string common = std::string("Name=Door\r\nObject=") + DOOR_MODEL + "\r\nState=Closed\r\n";
    WriteEntry("swing.door", common + "Door Open Speed=2\r\nDoor Close Speed=1\r\nOpening Animation=" +
                                 OPENING_FILE + "\r\nClosing Animation=" + CLOSING_FILE + "\r\n");
    WriteEntry("plain.door", common);
    ASSERT_TRUE(LoadTestDataset(m_Dataset, m_Data.Path()));
    m_World = std::make_unique<TEST_ENTITY_WORLD>();
    ASSERT_TRUE(m_World->IsReady());
  }

  void TearDown() override
  {
    m_World.reset();
    SetApplicationDataset(nullptr);
  }

  void WriteEntry(const char* file, const std::string& lines)
  {
    m_Data.WriteFile(std::string(GetPaletteKindFolder(PALETTE_DOOR)) + "/" + file, lines);
  }

  GAME& Game() { return m_World->Game(); }

  // A door loaded from its block as a saved game holds it: the entry's file,
  // then the properties given (which the entry's values fill up).
  DOOR* LoadDoor(const char* name, std::vector<std::pair<const char*, TYPED_VALUE>> values = {},
                 const char* entry = "swing.door")
  {
    PROPERTY_MANAGER properties;
    properties.Create("Name", TYPED_VALUE(name));
    for (const auto& [key, value] : values)
      properties.Create(key, value);
    OBJECT_MEMORY_WRITER writer;
    EXPECT_TRUE(properties.Write(writer));
    const std::string body = std::string("<ATTR: DATAFILE >") + entry + "</ATTR>" + writer.GetText();
    auto* door = new DOOR(&Game());
    if (!door->Load(body.c_str()) || !door->RegisterWithGame())
    {
      door->Release();
      return nullptr;
    }
    return door;
  }

  static SCENE_NODE* Leaf(DOOR* door) { return FindNodeByName(door->GetModel(), "Door"); }
  static DOOR_CONTROLLER* Controller(DOOR* door) { return door->GetDoorController(); }
  static std::string State(DOOR* door) { return door->GetProperties().Find("State")->GetValue().AsText(); }
  static void SetState(DOOR* door, const char* text)
  {
    door->GetProperties().Find("State")->SetValue(TYPED_VALUE(text));
  }

  TEMP_FOLDER m_Data;
  DATASET m_Dataset;
  BOX_RECORDER m_Boxes;
  std::unique_ptr<TEST_ENTITY_WORLD> m_World;
};
} // namespace

TEST_F(DoorTest, LoadsWithItsControllerAndMethods)
{
  DOOR* door = LoadDoor("Front Door");
  ASSERT_NE(door, nullptr) << (m_Boxes.m_Texts.empty() ? "" : m_Boxes.m_Texts[0]);
  EXPECT_EQ(door->GetKind(), KIND_DOOR);
  EXPECT_EQ(door->GetObstacleFlag(), 0);
  DOOR_CONTROLLER* controller = Controller(door);
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(door->GetController(CONTROLLER_DOOR), controller);
  EXPECT_EQ(controller->GetState(), DOOR_CLOSED);
  EXPECT_FALSE(controller->ClosesByReversingOpening());
  EXPECT_FALSE(controller->OpensByReversingClosing());

  METHOD_TABLE& methods = door->GetMethodTable();
  const char* names[3][2] = {{"Open", "%s opens"}, {"Close", "%s closes"}, {"Toggle Open/Close", "%s toggles state"}};
  for (const auto& [name, sentence] : names)
  {
    OBJECT_METHOD* method = methods.Find(name);
    ASSERT_NE(method, nullptr) << name;
    EXPECT_STREQ(method->GetSentence(), sentence);
    EXPECT_EQ(method->GetArgumentCount(), 0);
  }
  // "State" is shown with its two choices; "Scale" is hidden and ignored.
  PROPERTY* state = door->GetProperties().Find("State");
  EXPECT_FALSE(state->HasFlag(PROPERTY::HIDDEN));
  ASSERT_EQ(state->GetChoiceCount(), 2);
  EXPECT_EQ(state->GetChoice(0)->AsText(), "Closed");
  EXPECT_EQ(state->GetChoice(1)->AsText(), "Open");
  PROPERTY* scale = door->GetProperties().Find("Scale");
  ASSERT_NE(scale, nullptr);
  EXPECT_TRUE(scale->HasFlag(PROPERTY::HIDDEN));
  const VECTOR3 size = door->GetModel()->m_Scale;
  scale->SetValue(TYPED_VALUE(3.0f));
  EXPECT_FLOAT_EQ(door->GetModel()->m_Scale.x, size.x);

  // The files a packaged game needs: both animations beside the model.
  POINTER_ARRAY<char> files;
  POINTER_ARRAY<FILEREADER> sources;
  controller->CollectRequiredFiles(files, sources);
  ASSERT_EQ(files.GetCount(), 2);
  EXPECT_STREQ(files[0], OPENING_FILE);
  EXPECT_STREQ(files[1], CLOSING_FILE);
  EXPECT_EQ(sources[0], door->GetKindFolder());
  for (int i = 0; i < files.GetCount(); ++i)
    std::free(files[i]);
}

TEST_F(DoorTest, LoadFailuresReportTheirMessages)
{
  struct CASE
  {
    const char* m_Entry;
    std::vector<std::pair<const char*, TYPED_VALUE>> m_Values;
    const char* m_Box;
  };
  const std::string missingController = std::string("Failed to create door controller \"") + DOOR_MODEL + "\"";
  const CASE cases[] = {
      // Neither animation: no controller.
      {"plain.door", {{"Door Open Speed", TYPED_VALUE(1.0f)}, {"Door Close Speed", TYPED_VALUE(1.0f)}},
       missingController.c_str()},
      // A speed missing from the data: refused at once rather than read in
      // every frame of a transition that could never end.
      {"plain.door",
       {{"Door Open Speed", TYPED_VALUE(1.0f)}, {"Opening Animation", TYPED_VALUE(OPENING_FILE)}},
       "Required default property does not exist, check data"},
      {"plain.door",
       {{"Door Close Speed", TYPED_VALUE(1.0f)}, {"Opening Animation", TYPED_VALUE(OPENING_FILE)}},
       "Required default property does not exist, check data"},
      // An animation that is not there.
      {"swing.door", {{"Closing Animation", TYPED_VALUE("nothere.ase")}}, missingController.c_str()},
  };
  for (const CASE& c : cases)
  {
    m_Boxes.m_Texts.clear();
    LOG_RECORDER log;
    EXPECT_EQ(LoadDoor("Broken", c.m_Values, c.m_Entry), nullptr) << c.m_Box;
    ASSERT_FALSE(m_Boxes.m_Texts.empty()) << c.m_Box;
    EXPECT_NE(std::find(m_Boxes.m_Texts.begin(), m_Boxes.m_Texts.end(), c.m_Box), m_Boxes.m_Texts.end()) << c.m_Box;
  }
  m_Boxes.m_Texts.clear();
  EXPECT_EQ(LoadDoor("Broken", {{"Closing Animation", TYPED_VALUE("nothere.ase")}}), nullptr);
  EXPECT_TRUE(m_Boxes.Said("Unable to load animation state 1, nothere.ase"));
  m_Boxes.m_Texts.clear();
  DOOR* door = LoadDoor("Broken", {{"State", TYPED_VALUE("Closed")}}, "missing.door");
  EXPECT_EQ(door, nullptr);
}

TEST_F(DoorTest, ARefusedControllerLeavesNoMethodsBehind)
{
  // A door-kind entity whose closing animation is missing: the controller
  // refuses, and the methods it would have registered are not there to call
  // into it once it is gone; a second try refuses the same way.
  TEST_MOVABLE* entity = m_World->AddMovable("Shed Door", {0, 0.5f, 0}, VECTOR3(1, 1, 1), KIND_DOOR);
  ASSERT_NE(entity, nullptr);
  PROPERTY_MANAGER& properties = entity->GetProperties();
  properties.Create("State", TYPED_VALUE("Closed"));
  properties.Create("Door Open Speed", TYPED_VALUE(1.0f));
  properties.Create("Door Close Speed", TYPED_VALUE(1.0f));
  properties.Create("Closing Animation", TYPED_VALUE("..\\..\\nothere.ase"));
  const int observers = properties.Find("State")->GetCallbackCount();
  for (int attempt = 0; attempt < 2; ++attempt)
  {
    m_Boxes.m_Texts.clear();
    EXPECT_EQ(entity->GetController(CONTROLLER_DOOR), nullptr);
    EXPECT_TRUE(m_Boxes.Said("Unable to load animation state 1, ..\\..\\nothere.ase"));
    EXPECT_EQ(entity->GetMethodTable().Find("Open"), nullptr);
    EXPECT_EQ(entity->FindController(CONTROLLER_DOOR), nullptr);
  }
  EXPECT_EQ(properties.Find("State")->GetCallbackCount(), observers);
}

TEST_F(DoorTest, PoseAtSetTimesWhileOpeningAndClosing)
{
  DOOR* door = LoadDoor("Door");
  ASSERT_NE(door, nullptr);
  SCENE_NODE* leaf = Leaf(door);
  ASSERT_NE(leaf, nullptr);
  ASSERT_TRUE(m_World->AddAllToWorld());
  DOOR_CONTROLLER* controller = Controller(door);
  const float closed = Yaw(leaf);
  EXPECT_NEAR(closed, 0.0f, 1e-4f);

  // "Door Open Speed" 2: the one-second clip runs in half a second.
  ASSERT_EQ(door->GetMethodTable().Invoke("Open"), 1);
  EXPECT_EQ(State(door), "Open");
  EXPECT_EQ(controller->GetState(), DOOR_OPENING);
  m_World->Run(5, 0.05f); // 0.25 s: the middle key
  const float half = std::fabs(Yaw(leaf));
  EXPECT_NEAR(half, 0.5f * SWING, 0.02f);
  EXPECT_EQ(controller->GetState(), DOOR_OPENING);
  m_World->Run(6, 0.05f);
  EXPECT_EQ(controller->GetState(), DOOR_OPEN);
  const float open = std::fabs(Yaw(leaf));
  EXPECT_NEAR(open, SWING, 0.02f);

  // "Door Close Speed" 1: a second to close.
  door->GetMethodTable().Invoke("Close");
  EXPECT_EQ(State(door), "Closed");
  EXPECT_EQ(controller->GetState(), DOOR_CLOSING);
  m_World->Run(10, 0.05f);
  EXPECT_NEAR(std::fabs(Yaw(leaf)), 0.5f * SWING, 0.02f);
  EXPECT_EQ(controller->GetState(), DOOR_CLOSING);
  m_World->Run(11, 0.05f);
  EXPECT_EQ(controller->GetState(), DOOR_CLOSED);
  EXPECT_NEAR(Yaw(leaf), closed, 0.02f);

  // An inactive door holds its transition; a disabled controller too.
  door->GetMethodTable().Invoke("Open");
  door->SetActive(false);
  m_World->Run(20, 0.05f);
  EXPECT_EQ(controller->GetState(), DOOR_OPENING);
  door->SetActive(true);
  controller->SetEnabled(false);
  m_World->Run(20, 0.05f);
  EXPECT_EQ(controller->GetState(), DOOR_OPENING);
  controller->SetEnabled(true);
  m_World->Run(20, 0.05f);
  EXPECT_EQ(controller->GetState(), DOOR_OPEN);
}

TEST_F(DoorTest, OneAnimationPlaysBackwardsForTheOther)
{
  DOOR* onlyOpening = LoadDoor("Opening Only", {{"Closing Animation", TYPED_VALUE("")}, {"State", TYPED_VALUE("Open")}});
  DOOR* onlyClosing = LoadDoor("Closing Only", {{"Opening Animation", TYPED_VALUE("")}});
  ASSERT_TRUE(onlyOpening && onlyClosing);
  DOOR_CONTROLLER* a = Controller(onlyOpening);
  DOOR_CONTROLLER* b = Controller(onlyClosing);
  EXPECT_TRUE(a->ClosesByReversingOpening());
  EXPECT_FALSE(a->OpensByReversingClosing());
  EXPECT_TRUE(b->OpensByReversingClosing());
  EXPECT_EQ(a->GetNode(1), nullptr);
  EXPECT_EQ(b->GetNode(0), nullptr);
  ASSERT_TRUE(m_World->AddAllToWorld());

  // Open at load: the end of the opening clip.
  EXPECT_NEAR(std::fabs(Yaw(Leaf(onlyOpening))), SWING, 0.02f);
  onlyOpening->GetMethodTable().Invoke("Close");
  m_World->Run(10, 0.05f); // half a second of closing at speed 1
  EXPECT_NEAR(std::fabs(Yaw(Leaf(onlyOpening))), (CLIP_SECONDS - 0.5f) * SWING, 0.02f);
  EXPECT_LT(a->GetNode(0)->GetTime(), 0.6f);
  m_World->Run(12, 0.05f);
  EXPECT_EQ(a->GetState(), DOOR_CLOSED);
  // Closed is the first frame of the opening.
  EXPECT_NEAR(Yaw(Leaf(onlyOpening)), 0.0f, 0.02f);

  // Closed at load: the end of the closing clip; opening plays it backwards.
  EXPECT_NEAR(Yaw(Leaf(onlyClosing)), 0.0f, 0.02f);
  onlyClosing->GetMethodTable().Invoke("Toggle Open/Close");
  m_World->Run(5, 0.05f); // half a second of clip at speed 2
  EXPECT_NEAR(std::fabs(Yaw(Leaf(onlyClosing))), (0.5f - (CLIP_SECONDS - 1.0f)) * SWING, 0.02f);
  m_World->Run(7, 0.05f);
  EXPECT_EQ(b->GetState(), DOOR_OPEN);
  EXPECT_NEAR(std::fabs(Yaw(Leaf(onlyClosing))), SWING, 0.02f);
}

TEST_F(DoorTest, StateByMethodTable)
{
  DOOR* door = LoadDoor("Door");
  ASSERT_NE(door, nullptr);
  DOOR_CONTROLLER* c = Controller(door);
  // Puts the door into a state: resting states through "State", the moving
  // ones through the methods.
  auto enter = [&](int state) {
    SetState(door, state == DOOR_LOCKED ? "Locked" : "Closed");
    if (state == DOOR_OPEN)
      SetState(door, "Open");
    if (state == DOOR_OPENING)
      c->Open();
    if (state == DOOR_CLOSING)
    {
      SetState(door, "Open");
      c->Close();
    }
    ASSERT_EQ(c->GetState(), state);
  };
  struct ROW
  {
    int m_From;
    const char* m_Method;
    int m_State;
    int m_Next; // -1: not compared
  };
  const ROW rows[] = {
      {DOOR_CLOSED, "Open", DOOR_OPENING, DOOR_OPEN},
      {DOOR_CLOSED, "Close", DOOR_CLOSED, DOOR_CLOSING},
      {DOOR_CLOSED, "Toggle Open/Close", DOOR_OPENING, DOOR_OPEN},
      {DOOR_OPENING, "Open", DOOR_OPENING, DOOR_OPEN},
      {DOOR_OPENING, "Close", DOOR_OPENING, DOOR_CLOSING},
      {DOOR_OPENING, "Toggle Open/Close", DOOR_OPENING, DOOR_CLOSING},
      {DOOR_OPEN, "Open", DOOR_OPEN, DOOR_OPENING},
      {DOOR_OPEN, "Close", DOOR_CLOSING, DOOR_CLOSED},
      {DOOR_OPEN, "Toggle Open/Close", DOOR_CLOSING, DOOR_CLOSED},
      {DOOR_CLOSING, "Open", DOOR_CLOSING, DOOR_OPENING},
      {DOOR_CLOSING, "Close", DOOR_CLOSING, DOOR_CLOSED},
      {DOOR_CLOSING, "Toggle Open/Close", DOOR_CLOSING, DOOR_OPENING},
      {DOOR_LOCKED, "Open", DOOR_LOCKED, DOOR_OPENING},
      {DOOR_LOCKED, "Close", DOOR_LOCKED, DOOR_CLOSING},
      {DOOR_LOCKED, "Toggle Open/Close", DOOR_LOCKED, DOOR_OPENING},
  };
  for (const ROW& row : rows)
  {
    enter(row.m_From);
    EXPECT_EQ(door->GetMethodTable().Invoke(row.m_Method), 1);
    EXPECT_EQ(c->GetState(), row.m_State) << row.m_From << " " << row.m_Method;
    EXPECT_EQ(c->GetNextState(), row.m_Next) << row.m_From << " " << row.m_Method;
  }

  // A recorded request runs when the transition ends: closing after opening,
  // and reopening after closing.
  enter(DOOR_OPENING);
  c->Close();
  m_World->Run(12, 0.05f);
  EXPECT_EQ(c->GetState(), DOOR_CLOSING);
  c->Open();
  m_World->Run(22, 0.05f);
  EXPECT_EQ(c->GetState(), DOOR_OPENING);
  m_World->Run(12, 0.05f);
  EXPECT_EQ(c->GetState(), DOOR_OPEN);

  // Toggle twice in one frame on a closed door: opens, then closes.
  enter(DOOR_CLOSED);
  c->Toggle();
  c->Toggle();
  EXPECT_EQ(c->GetState(), DOOR_OPENING);
  EXPECT_EQ(c->GetNextState(), DOOR_CLOSING);
}

TEST_F(DoorTest, StateWritesSnapLockAndRefuseBadTexts)
{
  DOOR* door = LoadDoor("Door");
  ASSERT_NE(door, nullptr);
  ASSERT_TRUE(m_World->AddAllToWorld());
  DOOR_CONTROLLER* c = Controller(door);
  SCENE_NODE* leaf = Leaf(door);

  // "Open" from a rule: the open pose at once, no animation, next state kept.
  c->Close(); // records a request while closed
  ASSERT_EQ(c->GetNextState(), DOOR_CLOSING);
  SetState(door, "oPEN");
  EXPECT_EQ(c->GetState(), DOOR_OPEN);
  EXPECT_EQ(c->GetNextState(), DOOR_CLOSING);
  EXPECT_NEAR(std::fabs(Yaw(leaf)), SWING, 0.02f);

  // Locked keeps the pose and ignores every method until "State" changes.
  SetState(door, "Locked");
  for (const char* method : {"Open", "Close", "Toggle Open/Close"})
  {
    EXPECT_EQ(door->GetMethodTable().Invoke(method), 1);
    m_World->Run(3, 0.1f);
    EXPECT_EQ(c->GetState(), DOOR_LOCKED) << method;
    EXPECT_NEAR(std::fabs(Yaw(leaf)), SWING, 0.02f) << method;
  }
  EXPECT_EQ(State(door), "Locked");
  SetState(door, "Closed");
  EXPECT_EQ(c->GetState(), DOOR_CLOSED);
  EXPECT_NEAR(Yaw(leaf), 0.0f, 0.02f);
  c->Open();
  EXPECT_EQ(c->GetState(), DOOR_OPENING);
  m_World->Run(12, 0.05f);
  EXPECT_EQ(c->GetState(), DOOR_OPEN);

  // Texts from games that name no state: reported, the door as it was, the
  // property keeping the text.
  for (const char* text : {"Ajar", "", "Open ", "NaN", "1e39", "Lockedd"})
  {
    m_Boxes.m_Texts.clear();
    SetState(door, text);
    EXPECT_TRUE(m_Boxes.Said(std::string("Invalid state for door Door ") + text + "\n")) << text;
    EXPECT_EQ(c->GetState(), DOOR_OPEN) << text;
    EXPECT_EQ(State(door), text);
    EXPECT_NEAR(std::fabs(Yaw(leaf)), SWING, 0.02f) << text;
  }
}

TEST_F(DoorTest, DoorStateAndBadSpeedsFromTheGame)
{
  // "Door State" is copied into "State" at load.
  DOOR* locked = LoadDoor("Locked Door", {{"Door State", TYPED_VALUE("Locked")}});
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(Controller(locked)->GetState(), DOOR_LOCKED);
  EXPECT_EQ(State(locked), "Locked");

  // Speeds that are not numbers a door can run by: the move completes at
  // once instead of sampling the clip off its ends; no pose turns NaN.
  const char* speeds[] = {"NaN", "-3", "inf", "1e39", "fast"};
  int index = 0;
  for (const char* speed : speeds)
  {
    const std::string name = "Door " + std::to_string(index++);
    DOOR* door = LoadDoor(name.c_str(), {{"Door Open Speed", TYPED_VALUE(speed)}});
    ASSERT_NE(door, nullptr) << speed;
    DOOR_CONTROLLER* c = Controller(door);
    c->Open();
    m_World->Run(2, 0.05f);
    const float yaw = Yaw(Leaf(door));
    EXPECT_TRUE(std::isfinite(yaw)) << speed;
    if (std::string(speed) == "fast")
    {
      // Text that reads as 0: the door stays on its way, never off the clip.
      EXPECT_EQ(c->GetState(), DOOR_OPENING);
      EXPECT_NEAR(yaw, 0.0f, 1e-4f);
    }
    else
    {
      EXPECT_EQ(c->GetState(), DOOR_OPEN) << speed;
      EXPECT_NEAR(std::fabs(yaw), SWING, 0.02f) << speed;
    }
  }
}

TEST_F(DoorTest, OpensAsAWalkerEntersATrigger)
{
  DOOR* door = LoadDoor("Gate Door", {{"Position X", TYPED_VALUE(4.0f)}});
  ASSERT_NE(door, nullptr);
  auto* trigger = new TRIGGER(&Game());
  PROPERTY_MANAGER& zone = trigger->GetProperties();
  zone.Create("Name", TYPED_VALUE("Porch"));
  zone.Create("Size", TYPED_VALUE(1.0f));
  zone.Create("TriggerType", TYPED_VALUE("Cylinder"));
  zone.Create("Height", TYPED_VALUE(1.0f));
  zone.Create("Position Y", TYPED_VALUE(1.0f));
  ASSERT_TRUE(trigger->InitialiseFrom(nullptr));
  trigger->GetNameProperty()->SetValue(TYPED_VALUE("Porch"));
  ASSERT_TRUE(trigger->RegisterWithGame());
  TEST_MOVABLE* walker = m_World->AddMovable("Walker", {-4, 0.5f, 0}, VECTOR3(1, 1, 1), KIND_CHARACTER);
  ASSERT_NE(walker, nullptr);

  auto* rule = static_cast<RULE*>(CreateGameObject(&Game(), KIND_RULE));
  ASSERT_NE(rule, nullptr);
  PROPERTY_MANAGER& properties = rule->GetProperties();
  properties.Create("Type", TYPED_VALUE("Specific Entity"));
  properties.Create("Trigger Zone", TYPED_VALUE("Porch"));
  properties.Create("Cause Entity", TYPED_VALUE("Walker"));
  properties.Create("Effect Entity", TYPED_VALUE("Gate Door"));
  properties.Create("Effect Method", TYPED_VALUE("Open"));
  ASSERT_TRUE(rule->InitialiseFrom(nullptr));
  ASSERT_TRUE(rule->RegisterWithGame());
  ASSERT_TRUE(m_World->AddAllToWorld());
  Game().SetRunning(1);

  DOOR_CONTROLLER* c = Controller(door);
  m_World->Run(3, 0.05f);
  EXPECT_EQ(c->GetState(), DOOR_CLOSED);
  walker->SetPosition({0, 0.5f, 0});
  m_World->Run(1, 0.05f);
  m_World->Run(1, 0.05f);
  EXPECT_TRUE(c->GetState() == DOOR_OPENING || c->GetState() == DOOR_OPEN);
  m_World->Run(12, 0.05f);
  EXPECT_EQ(c->GetState(), DOOR_OPEN);
  EXPECT_NEAR(std::fabs(Yaw(Leaf(door))), SWING, 0.02f);
  Game().SetRunning(0);
}

TEST_F(DoorTest, PathfinderCrossingsFollowTheDoor)
{
  // Two rooms joined through a doorway at x = 4; the crossing's centre is
  // (4, 0, 1). One door stands in it, another 1.5 m off.
  DOOR* near = LoadDoor("Near Door", {{"Position X", TYPED_VALUE(4.0f)}, {"Position Z", TYPED_VALUE(1.0f)}});
  DOOR* far = LoadDoor("Far Door", {{"Position X", TYPED_VALUE(4.0f)}, {"Position Z", TYPED_VALUE(2.5f)}});
  ASSERT_TRUE(near && far);
  ASSERT_TRUE(m_World->AddAllToWorld());

  // The game's own answers, relayed to a hand-built graph.
  class RELAY : public PLAIN_PATH_SOURCE
  {
  public:
    explicit RELAY(GAME_WORLD& world) : m_Game(world) {}
    void GetDoors(std::vector<PATH_DOOR>& doors) const override { m_Game.GetDoors(doors); }
    GAME_PATH_SOURCE m_Game;
  };
  RELAY source(m_World->GameWorld());
  PATHFINDER pathfinder;
  pathfinder.SetSource(&source);
  TWO_ROOMS rooms(pathfinder);

  std::vector<PATH_DOOR> doors;
  source.GetDoors(doors);
  ASSERT_EQ(doors.size(), 2u);

  DOOR_CONTROLLER* c = Controller(near);
  struct STEP
  {
    const char* m_State; // written to "State"; null: "Open" called
    bool m_Passable;
  };
  const STEP steps[] = {{"Closed", false}, {nullptr, true}, {"Open", true}, {"Locked", false}, {"Closed", false}};
  for (const STEP& step : steps)
  {
    if (step.m_State)
      SetState(near, step.m_State);
    else
      c->Open();
    bool open = false;
    ASSERT_TRUE(GetDoorOpenState(near, open));
    EXPECT_EQ(open, step.m_Passable);
    pathfinder.UpdateDoorCrossings();
    EXPECT_EQ(!rooms.m_Out->IsBlocked(), step.m_Passable) << (step.m_State ? step.m_State : "opening");
    EXPECT_EQ(!rooms.m_In->IsBlocked(), step.m_Passable) << (step.m_State ? step.m_State : "opening");
  }
  // Closing blocks too; the far door never mattered.
  SetState(near, "Open");
  c->Close();
  ASSERT_EQ(c->GetState(), DOOR_CLOSING);
  pathfinder.UpdateDoorCrossings();
  EXPECT_TRUE(rooms.m_Out->IsBlocked());
  SetState(far, "Closed");
  SetState(near, "Open");
  pathfinder.UpdateDoorCrossings();
  EXPECT_FALSE(rooms.m_Out->IsBlocked());

  // Something that is no door gives no answer.
  TEST_MOVABLE* box = m_World->AddMovable("Box", {0, 0.5f, 0});
  bool untouched = true;
  EXPECT_FALSE(GetDoorOpenState(box, untouched));
  EXPECT_TRUE(untouched);
}

TEST_F(DoorTest, ResetClosesAndTheEntryIsLitUp)
{
  DOOR* door = LoadDoor("Door", {{"State", TYPED_VALUE("Open")}});
  ASSERT_NE(door, nullptr);
  ASSERT_TRUE(m_World->AddAllToWorld());
  WORLD_ENTRY* entry = door->GetWorldEntry();
  ASSERT_NE(entry, nullptr);
  EXPECT_FLOAT_EQ(entry->m_AmbientOffset.x, DOOR_LIGHT_OFFSET);
  EXPECT_FLOAT_EQ(entry->m_AmbientOffset.y, DOOR_LIGHT_OFFSET);
  EXPECT_FLOAT_EQ(entry->m_AmbientOffset.z, DOOR_LIGHT_OFFSET);
  // No placement marker to show.
  EXPECT_FALSE(door->HasMarker());
  door->ShowMarkers();
  door->HideMarkers();

  DOOR_CONTROLLER* c = Controller(door);
  EXPECT_EQ(c->GetState(), DOOR_OPEN);
  c->Reset();
  EXPECT_EQ(c->GetState(), DOOR_CLOSED);
  EXPECT_EQ(State(door), "Closed");
  EXPECT_NEAR(Yaw(Leaf(door)), 0.0f, 0.02f);
}

TEST_F(DoorTest, SavedAndLoadedKeepsItsState)
{
  DOOR* door = LoadDoor("Door");
  ASSERT_NE(door, nullptr);
  SetState(door, "Open");
  OBJECT_MEMORY_WRITER writer;
  ASSERT_TRUE(door->Save(writer));
  const std::string text = writer.GetText();
  door->UnregisterFromGame();
  door->Release();

  auto* again = new DOOR(&Game());
  ASSERT_TRUE(again->Load(text.c_str()));
  ASSERT_TRUE(again->RegisterWithGame());
  EXPECT_EQ(Controller(again)->GetState(), DOOR_OPEN);
  EXPECT_NEAR(std::fabs(Yaw(Leaf(again))), SWING, 0.02f);
}

namespace
{
// A doorway of the world's first section: an upright 1 x 2 m outline at
// x = `x` about z = 1, facing +x.
void AddDoorway(WORLD* world, float x, int beyond)
{
  auto portal = std::make_unique<WORLD_PORTAL>();
  portal->m_Plane = PLANE(1.0f, 0.0f, 0.0f, -x);
  portal->m_Points = {VECTOR3(x, 0, 0.5f), VECTOR3(x, 0, 1.5f), VECTOR3(x, 2, 1.5f), VECTOR3(x, 2, 0.5f)};
  portal->m_BoxMin = VECTOR3(x, 0, 0.5f);
  portal->m_BoxMax = VECTOR3(x, 2, 1.5f);
  portal->m_Beyond = beyond;
  world->m_Sections[0]->m_Portals.Append(portal.release());
}
} // namespace

TEST_F(DoorTest, PlacedIntoTheNearestFreeDoorway)
{
  WORLD* world = m_World->World();
  ASSERT_TRUE(world && world->m_Sections.GetCount() > 0);
  DOOR* first = LoadDoor("First");
  DOOR* second = LoadDoor("Second");
  ASSERT_TRUE(first && second);

  // Without doorways nothing qualifies.
  EXPECT_FALSE(PlaceAtNearestFreeSpot(first, VECTOR3(2, 1, 1), nullptr));
  AddDoorway(world, 3.0f, -1); // leads nowhere: never a candidate
  AddDoorway(world, 4.0f, 0);
  AddDoorway(world, -6.0f, 0);

  ASSERT_TRUE(PlaceAtNearestFreeSpot(first, VECTOR3(2, 1, 1), nullptr));
  const VECTOR3 at = first->GetPosition();
  EXPECT_NEAR(at.x, 4.0f, 1e-5f);
  EXPECT_NEAR(at.y, 0.0f, 1e-5f); // on the doorway's floor
  EXPECT_NEAR(at.z, 1.0f - 0.005f, 1e-5f);
  // Local z along the doorway's normal (towards the doorway), y up.
  const MATRIX turned = first->GetTransform();
  EXPECT_NEAR(turned.m[2][0], 1.0f, 1e-5f);
  EXPECT_NEAR(turned.m[1][1], 1.0f, 1e-5f);
  EXPECT_NEAR(turned.m[0][2], -1.0f, 1e-5f);

  // The same doorway again for the first door: it does not block itself.
  ASSERT_TRUE(PlaceAtNearestFreeSpot(first, VECTOR3(2, 1, 1), nullptr));
  EXPECT_NEAR(first->GetPosition().x, 4.0f, 1e-5f);

  // Taken by the first door: the second goes to the farther doorway, whose
  // normal is turned to face away from the point.
  ASSERT_TRUE(PlaceAtNearestFreeSpot(second, VECTOR3(2, 1, 1), nullptr));
  EXPECT_NEAR(second->GetPosition().x, -6.0f, 1e-5f);
  EXPECT_NEAR(second->GetTransform().m[2][0], -1.0f, 1e-5f);

  // Looking along +x the farther doorway is behind; the near one is taken.
  second->GetPlacement().SetPosition(VECTOR3(0, 0, 0));
  const VECTOR3 ahead(1, 0, 0);
  EXPECT_FALSE(PlaceAtNearestFreeSpot(second, VECTOR3(2, 1, 1), &ahead));
  // Bad numbers from the interface place nothing.
  const VECTOR3 nan(NAN, 0, 0);
  EXPECT_FALSE(PlaceAtNearestFreeSpot(second, nan, nullptr));
  EXPECT_FALSE(PlaceAtNearestFreeSpot(second, VECTOR3(2, 1, 1), &nan));
}
