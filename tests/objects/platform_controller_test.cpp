// The platform controller on a real active prop in a real world: the tree it
// builds, arriving after length / speed, the resting and moving states, the
// path edited through the step size and the arrow markers, the scale floor,
// and game texts that are not numbers or not states.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/method_table.h"
#include "core/object_memory_writer.h"
#include "core/property_manager.h"
#include "game/dataset.h"
#include "objects/platform_controller.h"
#include "objects/prop.h"
#include "scene/object_file.h"
#include "scene/sample_objects.h"
#include "scene/scene_node.h"
#include "tests/game/entity_test_support.h"
#include "tests/objects/object_checks.h"
#include "tests/objects/object_test_support.h"
#include "tests/game/game_test_support.h"
#include "tests/support/temp_folder.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{

using LOG_RECORDER = TEST_LOG_RECORDER;

struct PLATFORM_SETUP
{
  float m_StartHeight = 0.5f;
  VECTOR3 m_Target{4.0f, 0.5f, 0.0f};
  float m_Speed = 2.0f;
  const char* m_State = "At Start";
  float m_StepSize = 4.0f;
};

class PlatformTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_World.IsReady());
    ASSERT_TRUE(WriteEntityDatasetFolder(m_Data.Path()));
    const std::filesystem::path props = m_Data.Path() / GetPaletteKindFolder(PALETTE_APROP);
    ASSERT_TRUE(WritePlatformArrow(props.string().c_str()));
    std::unique_ptr<SCENE_NODE> box(BuildStockObject(2));
    ASSERT_TRUE(box);
    ASSERT_TRUE(SaveObjectFileAt(box.get(), (props / "lift.obj").string().c_str()));
    m_Data.WriteFile(std::string(GetPaletteKindFolder(PALETTE_APROP)) + "/lift.aprop",
                     "Name=Lift\nObject=lift.obj\nFunction=Lift\n");
    ASSERT_TRUE(LoadTestDataset(m_Dataset, m_Data.Path()));
  }
  void TearDown() override { SetApplicationDataset(nullptr); }

  // An active prop "Lift" made from its saved block, with the platform's
  // properties; `skip` leaves one of them out.
  ACTIVE_PROP* MakeLift(const PLATFORM_SETUP& setup, const char* skip = "", const char* name = "Lift1")
  {
    PROPERTY_MANAGER properties;
    properties.Create("Name", TYPED_VALUE(name));
    properties.Create("Position X", TYPED_VALUE(1.0f));
    properties.Create("Position Y", TYPED_VALUE(0.5f));
    properties.Create("Position Z", TYPED_VALUE(2.0f));
    const std::vector<std::pair<const char*, TYPED_VALUE>> platform = {
      {"Platform Step Size", TYPED_VALUE(setup.m_StepSize)},
      {"Platform Speed", TYPED_VALUE(setup.m_Speed)},
      {"Start Height", TYPED_VALUE(setup.m_StartHeight)},
      {"End Height", TYPED_VALUE(1.0f)},
      {"Platform Current Step", TYPED_VALUE(int32_t(0))},
      {"State", TYPED_VALUE(setup.m_State)},
      {"Platform Position", TYPED_VALUE(0.0f)},
      {"Target X Position", TYPED_VALUE(setup.m_Target.x)},
      {"Target Y Position", TYPED_VALUE(setup.m_Target.y)},
      {"Target Z Position", TYPED_VALUE(setup.m_Target.z)},
    };
    for (const auto& [key, value] : platform)
      if (std::string(key) != skip)
        properties.Create(key, value);
    OBJECT_MEMORY_WRITER writer;
    EXPECT_TRUE(writer.WriteAttribute("DATAFILE", "lift.aprop"));
    EXPECT_TRUE(properties.Write(writer));
    auto* lift = new ACTIVE_PROP(&m_World.Game());
    if (!lift->Load(writer.GetText().c_str()) || !lift->RegisterWithGame())
    {
      lift->Release();
      return nullptr;
    }
    return lift;
  }

  // The controller put in the lift's slot and initialised, as the entity's
  // GetController does; null (slot emptied) when it refuses.
  static PLATFORM_CONTROLLER* Attach(ACTIVE_PROP* lift)
  {
    return AttachTestController<PLATFORM_CONTROLLER>(lift);
  }

  // A lift in the world with its controller.
  PLATFORM_CONTROLLER* MakePlatform(const PLATFORM_SETUP& setup, ACTIVE_PROP** liftOut = nullptr)
  {
    ACTIVE_PROP* lift = MakeLift(setup);
    if (!lift)
      return nullptr;
    PLATFORM_CONTROLLER* controller = Attach(lift);
    if (!controller || !lift->AddToWorld())
      return nullptr;
    if (liftOut)
      *liftOut = lift;
    return controller;
  }

  static float Float(GAME_OBJECT* object, const char* name)
  {
    PROPERTY* property = object->GetProperties().Find(name);
    return property ? property->GetValue().AsFloat() : NAN;
  }
  static std::string Text(GAME_OBJECT* object, const char* name)
  {
    PROPERTY* property = object->GetProperties().Find(name);
    return property ? property->GetValue().AsText() : std::string("(missing)");
  }
  static void Set(GAME_OBJECT* object, const char* name, const TYPED_VALUE& value)
  {
    object->GetProperties().Find(name)->SetValue(value);
  }

  // The model's place in the root's frame, after the tree walk.
  static VECTOR3 ModelOffset(PLATFORM_CONTROLLER* controller)
  {
    UpdateTreeWorldTransforms(controller->GetRootNode(), false);
    return controller->GetPosition() - controller->GetRootNode()->GetWorldPosition();
  }

  int EntriesOwnedBy(SCENE_NODE* node) const
  {
    int count = 0;
    for (WORLD_ENTRY* entry : m_World.World()->m_Entries)
      count += entry && entry->m_Owner == node ? 1 : 0;
    return count;
  }

  TEST_ENTITY_WORLD m_World;
  BOX_RECORDER m_Boxes;
  LOG_RECORDER m_Log;
  TEMP_FOLDER m_Data;
  DATASET m_Dataset;
};


TEST_F(PlatformTest, InitialiseBuildsTheTreeUnderTheOwner)
{
  ACTIVE_PROP* lift = MakeLift(PLATFORM_SETUP());
  ASSERT_NE(lift, nullptr);
  SCENE_NODE* model = lift->GetModel();
  VECTOR3 base;
  lift->GetPlacement().GetPosition(base);
  PLATFORM_CONTROLLER* platform = Attach(lift);
  ASSERT_NE(platform, nullptr);

  SCENE_NODE* root = platform->GetRootNode();
  EXPECT_EQ(lift->GetModel(), root);
  EXPECT_EQ(platform->GetModel(), model);
  EXPECT_STREQ(root->GetName(), "Lift1 Platform Root");
  EXPECT_STREQ(platform->GetOrientationNode()->GetName(), "Lift1 Orientation");
  EXPECT_STREQ(platform->GetPositionNode()->GetName(), "Lift1 Position");
  EXPECT_STREQ(platform->GetTargetNode()->GetName(), "Lift1 Target");
  ASSERT_EQ(root->GetChildCount(), 3);
  EXPECT_EQ(root->GetChild(0), model);
  EXPECT_EQ(root->GetChild(1), platform->GetOrientationNode());
  EXPECT_EQ(root->GetChild(2), platform->GetTargetNode());
  EXPECT_EQ(platform->GetPositionNode()->GetParent(), platform->GetOrientationNode());
  EXPECT_TRUE(platform->GetTargetNode()->HasKind(NODE_KIND_GROUP));

  ExpectNear(platform->GetBasePoint(), base);
  ExpectNear(root->m_Position, base);
  ExpectNear(model->m_Position, VECTOR3());
  ExpectNear(platform->GetOrientationNode()->m_Position, VECTOR3(0, 0.5f, 0));
  ExpectNear(platform->GetTargetNode()->m_Position, VECTOR3(4, 0.5f, 0));
  EXPECT_NEAR(Float(lift, "Platform Step Size"), 4.0f, 1e-5f);
  // "At Start" reads as moving back to the start from 0.
  EXPECT_EQ(platform->GetState(), PLATFORM_TO_START);

  PROPERTY_MANAGER& properties = lift->GetProperties();
  EXPECT_TRUE(properties.Find("Platform Step Size")->HasFlag(PROPERTY::HIDDEN));
  EXPECT_FALSE(properties.Find("Platform Speed")->HasFlag(PROPERTY::HIDDEN));
  EXPECT_FALSE(properties.Find("State")->HasFlag(PROPERTY::HIDDEN));
  EXPECT_TRUE(properties.Find("Platform Current Step")->HasFlag(PROPERTY::HIDDEN));
  EXPECT_TRUE(properties.Find("ActualScale")->HasFlag(PROPERTY::READONLY));
  ASSERT_GE(properties.Find("State")->GetChoiceCount(), 2);

  METHOD_TABLE& methods = lift->GetMethods();
  for (const char* name : {"Go to End", "Go to Start", "Nudge State", "Toggle"})
    ASSERT_NE(methods.Find(name), nullptr) << name;
  EXPECT_STREQ(methods.Find("Go to End")->GetSentence(), "%s moves to end");
  EXPECT_STREQ(methods.Find("Toggle")->GetSentence(), "%s nudges state");
  // A path of 4 shows "Toggle" and hides "Nudge State"...
  EXPECT_FALSE(methods.Find("Nudge State")->IsHidden());
  EXPECT_TRUE(methods.Find("Toggle")->IsHidden());
  EXPECT_TRUE(m_Boxes.m_Texts.empty());
}

TEST_F(PlatformTest, AUnitPathHidesNudgeState)
{
  PLATFORM_SETUP setup;
  setup.m_Target = VECTOR3(0, 1.5f, 0);
  ACTIVE_PROP* lift = nullptr;
  ASSERT_NE(MakePlatform(setup, &lift), nullptr);
  EXPECT_NEAR(Float(lift, "Platform Step Size"), 1.0f, 1e-5f);
  EXPECT_TRUE(lift->GetMethods().Find("Nudge State")->IsHidden());
  EXPECT_FALSE(lift->GetMethods().Find("Toggle")->IsHidden());
}

TEST_F(PlatformTest, EachMissingPropertyRefusesTheController)
{
  for (const char* name : {"Platform Step Size", "Platform Speed", "Start Height", "End Height",
                           "Platform Current Step", "State", "Platform Position", "Target X Position",
                           "Target Y Position", "Target Z Position"})
  {
    m_Boxes.m_Texts.clear();
    ACTIVE_PROP* lift = MakeLift(PLATFORM_SETUP(), name, name);
    ASSERT_NE(lift, nullptr) << name;
    SCENE_NODE* model = lift->GetModel();
    EXPECT_EQ(Attach(lift), nullptr) << name;
    EXPECT_EQ(lift->FindController(CONTROLLER_PLATFORM), nullptr);
    // The owner keeps its own model.
    EXPECT_EQ(lift->GetModel(), model) << name;
    ASSERT_FALSE(m_Boxes.m_Texts.empty()) << name;
    EXPECT_EQ(m_Boxes.m_Texts.back(), MISSING) << name;
  }
}

TEST_F(PlatformTest, ArrivesAfterLengthOverSpeed)
{
  ACTIVE_PROP* lift = nullptr;
  PLATFORM_CONTROLLER* platform = MakePlatform(PLATFORM_SETUP(), &lift);
  ASSERT_NE(platform, nullptr);
  // The first update settles it at the start.
  ASSERT_TRUE(m_World.Run(1));
  EXPECT_EQ(platform->GetState(), PLATFORM_AT_START);
  EXPECT_EQ(Text(lift, "State"), "At Start");
  ExpectNear(ModelOffset(platform), VECTOR3(0, 0.5f, 0));

  ASSERT_EQ(lift->GetMethods().Invoke("Go to End"), 1);
  EXPECT_EQ(platform->GetState(), PLATFORM_TO_END);
  // Length 4 at 2 per second: 2 s, 100 frames of 0.02 s.
  ASSERT_TRUE(m_World.Run(95));
  EXPECT_EQ(platform->GetState(), PLATFORM_TO_END);
  EXPECT_EQ(Text(lift, "State"), "At Start");
  EXPECT_NEAR(Float(lift, "Platform Position"), 3.8f, 1e-3f);
  ExpectNear(ModelOffset(platform), VECTOR3(3.8f, 0.5f, 0), 1e-3f);
  ASSERT_TRUE(m_World.Run(6));
  EXPECT_EQ(platform->GetState(), PLATFORM_AT_END);
  EXPECT_EQ(Text(lift, "State"), "At End");
  ExpectNear(ModelOffset(platform), VECTOR3(4, 0.5f, 0), 1e-3f);
  // The owner itself stays where it was placed.
  ExpectNear(platform->GetRootNode()->m_Position, platform->GetBasePoint());

  // And back through "Toggle".
  ASSERT_EQ(lift->GetMethods().Invoke("Toggle"), 1);
  EXPECT_EQ(platform->GetState(), PLATFORM_TO_START);
  ASSERT_TRUE(m_World.Run(105));
  EXPECT_EQ(platform->GetState(), PLATFORM_AT_START);
  EXPECT_EQ(Text(lift, "State"), "At Start");
  ExpectNear(ModelOffset(platform), VECTOR3(0, 0.5f, 0), 1e-3f);
}

TEST_F(PlatformTest, ASlowPlatformStillMoves)
{
  // 0.0002 a frame: less than a float property takes as a change.
  PLATFORM_SETUP setup;
  setup.m_Speed = 0.01f;
  setup.m_Target = VECTOR3(0.01f, 0.5f, 0);
  ACTIVE_PROP* lift = nullptr;
  PLATFORM_CONTROLLER* platform = MakePlatform(setup, &lift);
  ASSERT_NE(platform, nullptr);
  platform->Update(0.0f);
  platform->SetState(PLATFORM_TO_END);
  for (int i = 0; i < 40; ++i)
    platform->Update(0.02f);
  EXPECT_EQ(platform->GetState(), PLATFORM_TO_END);
  EXPECT_NEAR(ModelOffset(platform).x, 0.008f, 1e-4f);
  for (int i = 0; i < 20; ++i)
    platform->Update(0.02f);
  EXPECT_EQ(platform->GetState(), PLATFORM_AT_END);
}

TEST_F(PlatformTest, StartsAtTheEndItsStateNames)
{
  PLATFORM_SETUP setup;
  setup.m_State = "At End";
  ACTIVE_PROP* lift = nullptr;
  PLATFORM_CONTROLLER* platform = MakePlatform(setup, &lift);
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(platform->GetState(), PLATFORM_TO_END);
  EXPECT_NEAR(Float(lift, "Platform Position"), 4.0f, 1e-5f);
  platform->Update(0.0f);
  EXPECT_EQ(platform->GetState(), PLATFORM_AT_END);
  EXPECT_EQ(Text(lift, "State"), "At End");

  // "Go to End" at the end moves 0 and arrives at once.
  platform->SetState(PLATFORM_TO_END);
  platform->Update(0.02f);
  EXPECT_EQ(platform->GetState(), PLATFORM_AT_END);
  ExpectNear(ModelOffset(platform), VECTOR3(4, 0.5f, 0), 1e-3f);
}

TEST_F(PlatformTest, StateTexts)
{
  PLATFORM_SETUP setup;
  setup.m_State = "Half Way";
  ACTIVE_PROP* lift = nullptr;
  PLATFORM_CONTROLLER* platform = MakePlatform(setup, &lift);
  ASSERT_NE(platform, nullptr);
  // Replaced before it is read.
  EXPECT_EQ(Text(lift, "State"), "At Start");
  platform->Update(0.0f);
  ASSERT_EQ(platform->GetState(), PLATFORM_AT_START);

  // A rule writing an unknown state changes nothing.
  m_Boxes.m_Texts.clear();
  Set(lift, "State", TYPED_VALUE("Sideways"));
  EXPECT_TRUE(m_Boxes.Said("Invalid state Sideways in PLATFORM_CONTROLLER"));
  EXPECT_EQ(platform->GetState(), PLATFORM_AT_START);
  // Case is ignored when a state is read: the platform goes to the end.
  Set(lift, "State", TYPED_VALUE("at end"));
  EXPECT_EQ(platform->GetState(), PLATFORM_TO_END);
  platform->Update(0.0f);
  EXPECT_EQ(platform->GetState(), PLATFORM_AT_END);

  // Nudge by state; values above 3 are ignored.
  struct CASE
  {
    int m_From;
    int m_After;
  };
  for (const CASE c : {CASE{PLATFORM_AT_START, PLATFORM_TO_END}, CASE{PLATFORM_TO_START, PLATFORM_TO_END},
                       CASE{PLATFORM_TO_END, PLATFORM_TO_START}, CASE{PLATFORM_AT_END, PLATFORM_TO_START}})
  {
    platform->SetState(c.m_From);
    platform->Nudge();
    EXPECT_EQ(platform->GetState(), c.m_After) << c.m_From;
  }
  platform->SetState(7);
  EXPECT_EQ(platform->GetState(), PLATFORM_TO_START);
}

TEST_F(PlatformTest, StepSizeMovesTheEndAlongThePath)
{
  PLATFORM_SETUP setup;
  setup.m_StartHeight = 0.0f;
  setup.m_Target = VECTOR3(3, 0, 4);
  ACTIVE_PROP* lift = nullptr;
  PLATFORM_CONTROLLER* platform = MakePlatform(setup, &lift);
  ASSERT_NE(platform, nullptr);
  EXPECT_NEAR(Float(lift, "Platform Step Size"), 5.0f, 1e-5f);
  Set(lift, "Platform Step Size", TYPED_VALUE(10.0f));
  ExpectNear(platform->GetTargetNode()->m_Position, VECTOR3(6, 0, 8));
  EXPECT_NEAR(Float(lift, "Target X Position"), 6.0f, 1e-4f);
  EXPECT_NEAR(Float(lift, "Target Z Position"), 8.0f, 1e-4f);

  // Texts that are no length leave the path as it is.
  for (const char* text : {"nan", "-3", "0", "1e30", "banana"})
  {
    Set(lift, "Platform Step Size", TYPED_VALUE(text));
    ExpectNear(platform->GetTargetNode()->m_Position, VECTOR3(6, 0, 8));
    EXPECT_NEAR(Float(lift, "Platform Step Size"), 10.0f, 1e-4f) << text;
  }
}

TEST_F(PlatformTest, ScaleReachesOnlyTheModelAndHasAFloor)
{
  ACTIVE_PROP* lift = nullptr;
  PLATFORM_CONTROLLER* platform = MakePlatform(PLATFORM_SETUP(), &lift);
  ASSERT_NE(platform, nullptr);
  const float size = Float(lift, "Size");
  Set(lift, "Scale", TYPED_VALUE(2.0f / size));
  EXPECT_NEAR(Float(lift, "ActualScale"), 2.0f, 1e-4f);
  ExpectNear(platform->GetModel()->m_Scale, VECTOR3(2, 2, 2));
  ExpectNear(platform->GetRootNode()->m_Scale, VECTOR3(1, 1, 1));
  ExpectNear(platform->GetTargetNode()->m_Position, VECTOR3(4, 0.5f, 0));

  Set(lift, "Scale", TYPED_VALUE(0.001f));
  EXPECT_NEAR(Float(lift, "ActualScale"), ENTITY_MINIMUM_SCALE, 1e-6f);
  // Below the floor the model keeps the scale it had.
  ExpectNear(platform->GetModel()->m_Scale, VECTOR3(2, 2, 2));
  Set(lift, "Scale", TYPED_VALUE("nan"));
  EXPECT_TRUE(std::isfinite(Float(lift, "ActualScale")));
  EXPECT_TRUE(std::isfinite(platform->GetModel()->m_Scale.x));
}

TEST_F(PlatformTest, MarkersShowTheEndsAndEditThePath)
{
  ACTIVE_PROP* lift = nullptr;
  PLATFORM_CONTROLLER* platform = MakePlatform(PLATFORM_SETUP(), &lift);
  ASSERT_NE(platform, nullptr);
  ASSERT_TRUE(m_World.Run(1));
  ASSERT_EQ(lift->GetMethods().Invoke("Go to End"), 1);
  // Half way along.
  ASSERT_TRUE(m_World.Run(50));
  ASSERT_NEAR(Float(lift, "Platform Position"), 2.0f, 1e-3f);

  lift->ShowMarkers();
  EXPECT_EQ(platform->GetState(), PLATFORM_EDITING);
  EXPECT_EQ(platform->GetSavedState(), PLATFORM_TO_END);
  ASSERT_NE(platform->GetStartArrow(), nullptr);
  ASSERT_NE(platform->GetEndArrowHead(), nullptr);
  for (WORLD_ENTRY* entry : {platform->GetStartArrowEntry(), platform->GetEndArrowEntry()})
  {
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_Flags & PLATFORM_ARROW_ENTRY_FLAGS, PLATFORM_ARROW_ENTRY_FLAGS);
    EXPECT_EQ(entry->m_GameObject, static_cast<void*>(static_cast<GAME_OBJECT*>(lift)));
  }
  EXPECT_EQ(EntriesOwnedBy(platform->GetStartArrow()), 1);
  ExpectNear(platform->GetStartArrow()->m_Position, platform->GetRootNode()->m_Position);
  ExpectNear(platform->GetStartArrowHead()->m_Position, VECTOR3(0, 0.5f, 0));
  // The end arrow stands under the end by "End Height", its head at the end.
  const VECTOR3 end = platform->GetBasePoint() + VECTOR3(4, 0.5f, 0);
  ExpectNear(platform->GetEndArrow()->m_Position, end - VECTOR3(0, 1, 0));
  ExpectNear(platform->GetEndArrowHead()->m_Position, VECTOR3(0, 1, 0));
  // Shown again, one entry each still, and the saved state kept.
  lift->ShowMarkers();
  EXPECT_EQ(EntriesOwnedBy(platform->GetStartArrow()), 1);
  EXPECT_EQ(platform->GetSavedState(), PLATFORM_TO_END);

  // Dragging the end arrow to twice the length keeps the platform half way.
  platform->GetEndArrow()->SetPosition(platform->GetBasePoint() + VECTOR3(8, -0.5f, 0));
  platform->Update(0.02f);
  EXPECT_EQ(platform->GetState(), PLATFORM_EDITING);
  EXPECT_NEAR(Float(lift, "Platform Step Size"), 8.0f, 1e-3f);
  EXPECT_NEAR(Float(lift, "Platform Position"), 4.0f, 1e-3f);
  ExpectNear(ModelOffset(platform), VECTOR3(4, 0.5f, 0), 1e-3f);
  // A raised start arrow head lifts the start.
  platform->GetStartArrowHead()->SetPosition(VECTOR3(0, 1.5f, 0));
  platform->Update(0.02f);
  ExpectNear(platform->GetOrientationNode()->m_Position, VECTOR3(0, 1.5f, 0));

  lift->HideMarkers();
  EXPECT_EQ(platform->GetState(), PLATFORM_TO_END);
  EXPECT_EQ(EntriesOwnedBy(platform->GetStartArrow()), 0);
  EXPECT_EQ(EntriesOwnedBy(platform->GetEndArrow()), 0);
  EXPECT_NEAR(Float(lift, "Target X Position"), 8.0f, 1e-3f);
  EXPECT_NEAR(Float(lift, "Target Y Position"), 0.5f, 1e-3f);
  EXPECT_NEAR(Float(lift, "Start Height"), 1.5f, 1e-5f);
  EXPECT_NEAR(Float(lift, "End Height"), 1.0f, 1e-5f);
  // The arrows stay loaded, and the platform no longer follows them.
  EXPECT_NE(platform->GetStartArrow(), nullptr);
  ASSERT_TRUE(m_World.Run(150));
  EXPECT_EQ(platform->GetState(), PLATFORM_AT_END);
}

TEST_F(PlatformTest, ACommandGivenWhileEditingOutlivesHidingTheMarkers)
{
  ACTIVE_PROP* lift = nullptr;
  PLATFORM_CONTROLLER* platform = MakePlatform(PLATFORM_SETUP(), &lift);
  ASSERT_NE(platform, nullptr);
  ASSERT_TRUE(m_World.Run(1));
  lift->ShowMarkers();
  ASSERT_EQ(platform->GetSavedState(), PLATFORM_AT_START);
  ASSERT_EQ(lift->GetMethods().Invoke("Go to End"), 1);
  EXPECT_EQ(platform->GetState(), PLATFORM_TO_END);
  lift->HideMarkers();
  EXPECT_EQ(platform->GetState(), PLATFORM_TO_END);
  ASSERT_TRUE(m_World.Run(110));
  EXPECT_EQ(platform->GetState(), PLATFORM_AT_END);
  EXPECT_EQ(Text(lift, "State"), "At End");

  // Without a command in between, hiding resumes the saved state.
  lift->ShowMarkers();
  lift->HideMarkers();
  EXPECT_EQ(platform->GetState(), PLATFORM_AT_END);
}

TEST_F(PlatformTest, ArrivingWhileEditingBecomesTheStateToResume)
{
  ACTIVE_PROP* lift = nullptr;
  PLATFORM_CONTROLLER* platform = MakePlatform(PLATFORM_SETUP(), &lift);
  ASSERT_NE(platform, nullptr);
  ASSERT_TRUE(m_World.Run(1));
  lift->ShowMarkers();
  ASSERT_EQ(lift->GetMethods().Invoke("Go to End"), 1);
  for (int i = 0; i < 110; ++i)
    platform->Update(0.02f);
  EXPECT_EQ(platform->GetState(), PLATFORM_EDITING);
  EXPECT_EQ(platform->GetSavedState(), PLATFORM_AT_END);
  EXPECT_EQ(Text(lift, "State"), "At End");
  lift->HideMarkers();
  EXPECT_EQ(platform->GetState(), PLATFORM_AT_END);
}

TEST_F(PlatformTest, LeavingTheWorldTakesTheArrowsAlong)
{
  ACTIVE_PROP* lift = nullptr;
  PLATFORM_CONTROLLER* platform = MakePlatform(PLATFORM_SETUP(), &lift);
  ASSERT_NE(platform, nullptr);
  lift->ShowMarkers();
  ASSERT_NE(platform->GetStartArrowEntry(), nullptr);
  Set(lift, "Platform Step Size", TYPED_VALUE(3.0f));
  ASSERT_TRUE(lift->RemoveFromWorld());
  EXPECT_EQ(platform->GetStartArrowEntry(), nullptr);
  EXPECT_EQ(EntriesOwnedBy(platform->GetStartArrow()), 0);
  EXPECT_EQ(EntriesOwnedBy(platform->GetEndArrow()), 0);
  // The end moved along the path from the start point (0.5 up).
  EXPECT_NEAR(Float(lift, "Target X Position"), 3.0f, 1e-4f);
  EXPECT_NEAR(Float(lift, "Target Y Position"), 0.5f, 1e-4f);
  // Back in the world and shown again; the game is torn down with the
  // markers still shown.
  ASSERT_TRUE(lift->AddToWorld());
  lift->ShowMarkers();
  EXPECT_EQ(EntriesOwnedBy(platform->GetEndArrow()), 1);
}

TEST_F(PlatformTest, TheEntryCoversThePath)
{
  ACTIVE_PROP* lift = nullptr;
  PLATFORM_CONTROLLER* platform = MakePlatform(PLATFORM_SETUP(), &lift);
  ASSERT_NE(platform, nullptr);
  WORLD_ENTRY* entry = lift->GetWorldEntry();
  ASSERT_NE(entry, nullptr);
  // Step size 4 and start height 0.5 beyond the owner's own radius.
  EXPECT_GE(entry->GetRadius(), 4.5f);
  const float own = entry->GetRadius() - 4.5f;
  Set(lift, "Platform Step Size", TYPED_VALUE(6.0f));
  platform->UpdateEntryRadius();
  EXPECT_NEAR(entry->GetRadius(), own + 6.5f, 1e-4f);
}

TEST_F(PlatformTest, GameTextsThatAreNoNumbersLeaveNoNaN)
{
  for (const char* text : {"nan", "inf", "-1e38", "1e38", "fast"})
  {
    ACTIVE_PROP* lift = MakeLift(PLATFORM_SETUP(), "", text);
    ASSERT_NE(lift, nullptr) << text;
    for (const char* name : {"Platform Speed", "Start Height", "Target X Position", "Target Y Position"})
      Set(lift, name, TYPED_VALUE(text));
    PLATFORM_CONTROLLER* platform = Attach(lift);
    ASSERT_NE(platform, nullptr) << text;
    ASSERT_TRUE(lift->AddToWorld());
    platform->SetState(PLATFORM_TO_END);
    for (int i = 0; i < 5; ++i)
      platform->Update(0.02f);
    platform->Update(NAN);
    const VECTOR3 offset = ModelOffset(platform);
    EXPECT_TRUE(std::isfinite(offset.x) && std::isfinite(offset.y) && std::isfinite(offset.z)) << text;
    EXPECT_TRUE(std::isfinite(Float(lift, "Platform Position"))) << text;
    EXPECT_TRUE(std::isfinite(Float(lift, "Platform Step Size"))) << text;
  }
}

TEST_F(PlatformTest, ADisabledPlatformStaysPut)
{
  ACTIVE_PROP* lift = nullptr;
  PLATFORM_CONTROLLER* platform = MakePlatform(PLATFORM_SETUP(), &lift);
  ASSERT_NE(platform, nullptr);
  platform->Update(0.0f);
  platform->SetState(PLATFORM_TO_END);
  platform->SetEnabled(false);
  ASSERT_TRUE(m_World.Run(20));
  EXPECT_NEAR(Float(lift, "Platform Position"), 0.0f, 1e-6f);
  platform->SetEnabled(true);
  ASSERT_TRUE(m_World.Run(20));
  EXPECT_GT(Float(lift, "Platform Position"), 0.5f);
}

TEST_F(PlatformTest, TheOwnerGetsItsModelBackWhenTheControllerGoes)
{
  ACTIVE_PROP* lift = MakeLift(PLATFORM_SETUP());
  ASSERT_NE(lift, nullptr);
  SCENE_NODE* model = lift->GetModel();
  ASSERT_NE(Attach(lift), nullptr);
  ASSERT_NE(lift->GetModel(), model);
  lift->ReleaseControllers();
  EXPECT_EQ(lift->GetModel(), model);
  EXPECT_EQ(model->GetParent(), nullptr);
}
} // namespace
