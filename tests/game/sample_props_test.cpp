// The sample's props: written by make-sample's writers, the game loads with
// crates, a door, a lamp, a lift, a turntable and a fan, each with its
// controller ready; in a running game the door opens and the lamp lights as
// something walks into the zone before the door, and two seconds in the lift
// rises by its length over its speed, the turntable turns and the fan starts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <string>

#include "app/app_frame.h"
#include "core/folder_source.h"
#include "game/dataset.h"
#include "game/location.h"
#include "game/trigger.h"
#include "game_test_support.h"
#include "loaded_sample_game.h"
#include "sample_session.h"
#include "objects/door.h"
#include "objects/door_controller.h"
#include "objects/light_controller.h"
#include "objects/platform_controller.h"
#include "objects/prop.h"
#include "objects/rotator_controller.h"
#include "objects/two_state_anim_controller.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
#include "tests/game/entity_test_support.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_game.h"
#include "tools/sample_props.h"
#include "world/game_world.h"
#include "world/tile_map.h"

namespace
{
template <typename CONTROLLER_CLASS> CONTROLLER_CLASS* Find(GAME& game, const char* name, int type)
{
  auto* entity = dynamic_cast<GAME_ENTITY*>(game.FindWorldObject(name));
  return entity ? dynamic_cast<CONTROLLER_CLASS*>(entity->GetController(type)) : nullptr;
}

std::string Text(GAME& game, const char* name, const char* property)
{
  GAME_OBJECT* object = game.FindWorldObject(name);
  const PROPERTY* found = object ? object->GetProperties().Find(property) : nullptr;
  return found ? found->GetValue().AsText() : "<none>";
}
} // namespace

TEST(SampleProps, TheSampleWritesTheSameBytesTwice)
{
  TEMP_FOLDER one, two;
  ASSERT_TRUE(WriteSampleGame(one.Path().c_str()));
  ASSERT_TRUE(WriteSampleGame(two.Path().c_str()));
  EXPECT_EQ(one.ReadFile("Sample.playvarnel"), two.ReadFile("Sample.playvarnel"));
  const std::string props = GetPaletteKindFolder(PALETTE_PROP);
  for (const char* file : {SAMPLE_DOOR_MODEL, SAMPLE_FAN_MODEL, SAMPLE_FAN_ANIMATION, SAMPLE_CRATE_ENTRY,
                           SAMPLE_LAMP_ENTRY, SAMPLE_FAN_ENTRY, "platformarrow.obj"})
  {
    const std::string bytes = one.ReadFile(props + "/" + file);
    EXPECT_FALSE(bytes.empty()) << file;
    EXPECT_EQ(bytes, two.ReadFile(props + "/" + file)) << file;
  }
  // The door's leaf is the node its animations drive, hinged at the origin.
  FILEREADER_FOLDER reader((one.Path() / props).string().c_str());
  std::unique_ptr<SCENE_NODE> door(LoadObjectFile(SAMPLE_DOOR_MODEL, &reader, nullptr));
  ASSERT_NE(door, nullptr);
  EXPECT_NE(FindNodeByName(door.get(), "Door"), nullptr);
  const std::string opening = one.ReadFile(props + "/dooropen.ase");
  EXPECT_NE(opening.find("\"Door\""), std::string::npos);
  EXPECT_NE(one.ReadFile(props + "/" + SAMPLE_FAN_ANIMATION).find(SAMPLE_FAN_BLADES), std::string::npos);
  // Each active prop's entry names its function.
  const std::string aprops = GetPaletteKindFolder(PALETTE_APROP);
  for (const auto& [entry, function] : {std::pair{SAMPLE_LAMP_ENTRY, "Function=Light"},
                                        std::pair{SAMPLE_LIFT_ENTRY, "Function=Platform"},
                                        std::pair{SAMPLE_TURNTABLE_ENTRY, "Function=Rotator"},
                                        std::pair{SAMPLE_FAN_ENTRY, "Function=Two State Anim"}})
    EXPECT_NE(one.ReadFile(aprops + "/" + entry).find(function), std::string::npos) << entry;
}

TEST(SampleProps, TheirControllersRunInTheSample)
{
  LOADED_SAMPLE_GAME sample;
  ASSERT_TRUE(sample.Load());
  BOX_RECORDER& boxes = sample.Session().Boxes();
  DATASET& dataset = sample.Session().Dataset();
  GAME* game = sample.Game();
  EXPECT_NE(sample.Text().find("1.1 Build 0"), std::string::npos);
  // The crates, the desk lamp the guide uses and the modelled hall's pillar.
  EXPECT_EQ(game->GetKindList(KIND_PROP)->GetCount(), 5);
  EXPECT_EQ(game->GetKindList(KIND_DOOR)->GetCount(), 1);
  // With the movers, the exploding crate and the sparking posts.
  EXPECT_EQ(game->GetKindList(KIND_ACTIVE_PROP)->GetCount(), 11);
  DOOR_CONTROLLER* door = Find<DOOR_CONTROLLER>(*game, SAMPLE_DOOR_NAME, CONTROLLER_DOOR);
  LIGHT_CONTROLLER* lamp = Find<LIGHT_CONTROLLER>(*game, SAMPLE_LAMP_NAME, CONTROLLER_LIGHT);
  PLATFORM_CONTROLLER* lift = Find<PLATFORM_CONTROLLER>(*game, SAMPLE_LIFT_NAME, CONTROLLER_PLATFORM);
  ROTATOR_CONTROLLER* table = Find<ROTATOR_CONTROLLER>(*game, SAMPLE_TURNTABLE_NAME, CONTROLLER_ROTATOR);
  TWO_STATE_ANIM_CONTROLLER* fan = Find<TWO_STATE_ANIM_CONTROLLER>(*game, SAMPLE_FAN_NAME, CONTROLLER_TWO_STATE_ANIM);
  ASSERT_TRUE(door && lamp && lift && table && fan);
  EXPECT_EQ(door->GetState(), DOOR_CLOSED);
  EXPECT_NE(door->GetNode(0), nullptr);
  EXPECT_NE(door->GetNode(1), nullptr);
  EXPECT_EQ(table->GetDirection(), ROTATOR_STOPPED);
  EXPECT_EQ(fan->GetState(), TWO_STATE_STOPPED);
  EXPECT_NE(fan->GetClip(TWO_STATE_SLOT_RUNNING), nullptr);

  TILE_MAP map;
  ASSERT_TRUE(MakeSampleLocationMap(map, dataset) && FitSampleLocations(*game, map) && game->BuildWorld(map));
  // Something to walk into the zone, away from it at first.
  auto* visitor = new TEST_MOVABLE(game, KIND_CHARACTER);
  visitor->GetProperties().AddDefault("Name", TYPED_VALUE("Visitor"));
  ASSERT_TRUE(visitor->InitialiseFrom(nullptr));
  ASSERT_TRUE(visitor->RegisterWithGame());
  visitor->SetPosition(VECTOR3(-9.0f, 0.5f, 12.0f));
  game->SetRunning(1);
  ASSERT_TRUE(game->AddAllToWorld());
  const float liftStart = lift->GetPosition().y;
  for (const char* crate : SAMPLE_CRATE_NAMES)
  {
    auto* prop = dynamic_cast<PROP*>(game->FindWorldObject(crate));
    ASSERT_NE(prop, nullptr) << crate;
    // On the floor: its bottom at 0 (positions are kept as placed).
    VECTOR3 lo, hi;
    ASSERT_TRUE(prop->GetBoundingBox(lo, hi)) << crate;
    EXPECT_NEAR(lo.y, 0.0f, 0.02f) << crate;
    EXPECT_NEAR(hi.y, 1.0f, 0.02f) << crate;
  }
  // The door fills half the doorway into room two, from its floor up.
  {
    auto* entity = dynamic_cast<GAME_ENTITY*>(game->FindWorldObject(SAMPLE_DOOR_NAME));
    ASSERT_NE(entity, nullptr);
    VECTOR3 lo, hi;
    ASSERT_TRUE(entity->GetBoundingBox(lo, hi));
    EXPECT_NEAR(lo.y, 0.0f, 0.02f);
    EXPECT_NEAR(hi.y, 2.0f, 0.02f);
    EXPECT_GE(lo.x, -10.02f);
    EXPECT_LE(hi.x, -8.98f);
    EXPECT_NEAR(0.5f * (lo.z + hi.z), 24.0f, 0.2f);
    game->Update(0.0f);
    SCENE_NODE* leaf = FindNodeByName(entity->GetModel(), "Door");
    ASSERT_NE(leaf, nullptr);
    // The leaf stands where the door does, not at the world's origin.
    UpdateTreeWorldTransforms(entity->GetModel(), true);
    const VECTOR3 at = leaf->m_WorldMatrix.GetTranslation();
    EXPECT_NEAR(at.x, -10.0f, 0.02f);
    EXPECT_NEAR(at.y, 0.0f, 0.02f);
    EXPECT_NEAR(at.z, 24.0f, 0.2f);
  }

  for (int i = 0; i < 10; ++i)
    game->Update(0.1f);
  EXPECT_EQ(door->GetState(), DOOR_CLOSED);
  EXPECT_EQ(lamp->GetLightState(), LIGHT_CONTROLLER::OFF);
  EXPECT_EQ(lift->GetState(), PLATFORM_AT_START);

  // In the zone: the door opens and the lamp lights.
  visitor->SetPosition(VECTOR3(-9.0f, 0.5f, 20.5f));
  for (int i = 0; i < 2; ++i)
    game->Update(0.1f);
  EXPECT_TRUE(door->GetState() == DOOR_OPENING || door->GetState() == DOOR_OPEN) << door->GetState();
  EXPECT_TRUE(lamp->GetLightState() == LIGHT_CONTROLLER::TURNING_ON ||
              lamp->GetLightState() == LIGHT_CONTROLLER::ON);

  // Two seconds in, the lift rises 2 m at 1 m/s, the table turns and the fan starts.
  game->GetProperties().Find("Elapsed Game Time")->SetValue(TYPED_VALUE(2.5f));
  game->Update(0.1f);
  EXPECT_EQ(lift->GetState(), PLATFORM_TO_END);
  EXPECT_EQ(table->GetDirection(), ROTATOR_CLOCKWISE);
  EXPECT_TRUE(fan->GetState() == TWO_STATE_STARTING || fan->GetState() == TWO_STATE_RUNNING);
  for (int i = 0; i < 17; ++i)
    game->Update(0.1f);
  EXPECT_EQ(lift->GetState(), PLATFORM_TO_END) << "not before length / speed";
  for (int i = 0; i < 5; ++i)
    game->Update(0.1f);
  EXPECT_EQ(lift->GetState(), PLATFORM_AT_END);
  EXPECT_NEAR(lift->GetPosition().y - liftStart, 2.0f, 0.05f);
  EXPECT_EQ(Text(*game, SAMPLE_LIFT_NAME, "State"), "At End");
  EXPECT_EQ(door->GetState(), DOOR_OPEN);
  {
    // Swung about its hinge by the opening clip's 1.5 radians.
    auto* entity = dynamic_cast<GAME_ENTITY*>(game->FindWorldObject(SAMPLE_DOOR_NAME));
    const SCENE_NODE* leaf = FindNodeByName(entity->GetModel(), "Door");
    ASSERT_NE(leaf, nullptr);
    EXPECT_NEAR(std::fabs(std::atan2(leaf->m_Rotation.m[2][0], leaf->m_Rotation.m[0][0])), 1.5f, 0.03f);
  }
  EXPECT_EQ(lamp->GetLightState(), LIGHT_CONTROLLER::ON);
  EXPECT_NEAR(table->GetCurrentAngle(), table->GetTargetAngle(), 1e-3f);
  EXPECT_NEAR(std::fabs(table->GetTargetAngle()), 1.5707964f, 1e-3f);
  EXPECT_EQ(fan->GetState(), TWO_STATE_RUNNING);
  EXPECT_EQ(Text(*game, SAMPLE_FAN_NAME, "Animation State"), "Spinning");
  // Running, the blades turn from frame to frame.
  auto* fanProp = dynamic_cast<GAME_ENTITY*>(game->FindWorldObject(SAMPLE_FAN_NAME));
  SCENE_NODE* blades = fanProp ? FindNodeByName(fanProp->GetModel(), SAMPLE_FAN_BLADES) : nullptr;
  ASSERT_NE(blades, nullptr);
  const MATRIX before = blades->m_Rotation;
  game->Update(0.1f);
  float change = 0.0f;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      change += std::fabs(blades->m_Rotation.m[r][c] - before.m[r][c]);
  EXPECT_GT(change, 0.1f);

  for (const std::string& box : boxes.m_Texts)
    ADD_FAILURE() << box;
  game->RemoveAllFromWorld();
}
