// The sample's movers: make-sample writes the rover, robot, counter,
// mannequin and face entries and models byte for byte alike every run; the
// models read back; the game loads with each object and its controller
// ready, the rules that drive them in place (the guide's among them, naming
// him before he joins, harmlessly), and saves back to the same text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "core/folder_source.h"
#include "game/rule.h"
#include "game/user_data.h"
#include "game_test_support.h"
#include "loaded_sample_game.h"
#include "objects/counter_controller.h"
#include "objects/hairstyle_controller.h"
#include "objects/robot_controller.h"
#include "objects/vehicle_controller.h"
#include "objects/vertex_deformer_controller.h"
#include "sample_session.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_game.h"
#include "tools/sample_hair.h"
#include "tools/sample_behaviours.h"
#include "tools/sample_movers.h"
#include "tools/sample_props.h"
#include "world/game_world.h"

namespace
{
// The rule whose "Description" is the text; null when none.
RULE* FindRule(GAME& game, const std::string& description)
{
  for (GAME_OBJECT* object : *game.GetKindList(KIND_RULE))
  {
    auto* rule = dynamic_cast<RULE*>(object);
    if (rule && description == rule->GetName())
      return rule;
  }
  return nullptr;
}

std::string PropertyText(GAME_OBJECT* object, const char* property)
{
  const PROPERTY* found = object ? object->GetProperties().Find(property) : nullptr;
  return found ? found->GetValue().AsText() : "<none>";
}
} // namespace

TEST(SampleMovers, TheSampleWritesThemTheSameTwiceAndTheModelsReadBack)
{
  TEMP_FOLDER one, two;
  ASSERT_TRUE(WriteSampleGame(one.Path().c_str()));
  ASSERT_TRUE(WriteSampleGame(two.Path().c_str()));
  EXPECT_EQ(one.ReadFile("Sample.playvarnel"), two.ReadFile("Sample.playvarnel"));
  const std::string aprops = GetPaletteKindFolder(PALETTE_APROP);
  for (const char* file : {SAMPLE_ROVER_ENTRY, SAMPLE_ROBOT_ENTRY, SAMPLE_COUNTER_ENTRY, SAMPLE_MANNEQUIN_ENTRY,
                           SAMPLE_FACE_ENTRY, SAMPLE_HAIR_MODEL, SAMPLE_MANNEQUIN_MODEL, SAMPLE_FACE_MODEL})
  {
    const std::string bytes = one.ReadFile(aprops + "/" + file);
    EXPECT_FALSE(bytes.empty()) << file;
    EXPECT_EQ(bytes, two.ReadFile(aprops + "/" + file)) << file;
  }
  // Each entry names its function.
  for (const auto& [entry, function] : {std::pair{SAMPLE_ROVER_ENTRY, "Function=Vehicle"},
                                        std::pair{SAMPLE_ROBOT_ENTRY, "Function=Robot"},
                                        std::pair{SAMPLE_COUNTER_ENTRY, "Function=Counter"},
                                        std::pair{SAMPLE_MANNEQUIN_ENTRY, "Function=Hairstyle"},
                                        std::pair{SAMPLE_FACE_ENTRY, "Function=Vertexdeformer"}})
    EXPECT_NE(one.ReadFile(aprops + "/" + entry).find(function), std::string::npos) << entry;
  // The models read back: the mannequin has the bones hair hangs from, the
  // face its smile.
  FILEREADER_FOLDER reader((one.Path() / aprops).string().c_str());
  std::unique_ptr<SCENE_NODE> hair(LoadObjectFile(SAMPLE_HAIR_MODEL, &reader, nullptr));
  EXPECT_NE(hair, nullptr);
  std::unique_ptr<SCENE_NODE> mannequin(LoadObjectFile(SAMPLE_MANNEQUIN_MODEL, &reader, nullptr));
  ASSERT_NE(mannequin, nullptr);
  for (const char* bone : {"Head", "Neck", "LShoulder", "RShoulder"})
    EXPECT_NE(FindNodeByName(mannequin.get(), bone), nullptr) << bone;
  std::unique_ptr<SCENE_NODE> face(LoadObjectFile(SAMPLE_FACE_MODEL, &reader, nullptr));
  ASSERT_NE(face, nullptr);
  EXPECT_NE(FindNodeByName(face.get(), SAMPLE_FACE_NODE), nullptr);
}

TEST(SampleMovers, TheGameLoadsThemWithTheirControllersAndRules)
{
  LOADED_SAMPLE_GAME sample;
  ASSERT_TRUE(sample.Load());
  const std::string& text = sample.Text();
  SAMPLE_SESSION& session = sample.Session();
  GAME* game = sample.Game();
  auto entity = [game](const char* name) { return dynamic_cast<GAME_ENTITY*>(game->FindWorldObject(name)); };
  const std::pair<const char*, int> controllers[] = {{SAMPLE_ROVER_NAME, CONTROLLER_VEHICLE},
                                                     {SAMPLE_ROBOT_NAME, CONTROLLER_ROBOT},
                                                     {SAMPLE_ROBOT_NAME, CONTROLLER_VEHICLE},
                                                     {SAMPLE_COUNTER_NAME, CONTROLLER_COUNTER},
                                                     {SAMPLE_MANNEQUIN_NAME, CONTROLLER_HAIRSTYLE},
                                                     {SAMPLE_FACE_NAME, CONTROLLER_VERTEX_DEFORMER}};
  for (const auto& [name, type] : controllers)
  {
    GAME_ENTITY* owner = entity(name);
    ASSERT_NE(owner, nullptr) << name;
    EXPECT_NE(owner->FindController(type), nullptr) << name << " " << GetControllerTypeName(type);
  }
  // The rover waits for its rule; the robot stands still; the counter
  // starts at 0 of 9; the face is straight.
  auto* rover = dynamic_cast<VEHICLE_CONTROLLER*>(entity(SAMPLE_ROVER_NAME)->FindController(CONTROLLER_VEHICLE));
  ASSERT_NE(rover, nullptr);
  EXPECT_FALSE(rover->GetFollowPath());
  EXPECT_EQ(PropertyText(entity(SAMPLE_ROVER_NAME), "Wander"), "False");
  auto* robot = dynamic_cast<ROBOT_CONTROLLER*>(entity(SAMPLE_ROBOT_NAME)->FindController(CONTROLLER_ROBOT));
  ASSERT_NE(robot, nullptr);
  EXPECT_EQ(robot->GetState(), ROBOT_STOPPED);
  EXPECT_EQ(PropertyText(entity(SAMPLE_COUNTER_NAME), "Count"), "0");
  EXPECT_EQ(PropertyText(entity(SAMPLE_COUNTER_NAME), "Count Max"), std::to_string(SAMPLE_COUNT_MAX));
  EXPECT_EQ(entity(SAMPLE_FACE_NAME)->GetProperties().Find(SAMPLE_SMILE_MODIFIER)->GetValue().AsFloat(), 0.0f);
  EXPECT_EQ(PropertyText(entity(SAMPLE_MANNEQUIN_NAME), "Hair Style"), SAMPLE_HAIR_MODEL);

  // The rules, each naming its object and method.
  struct EXPECTED_RULE
  {
    std::string m_Description;
    const char* m_Entity;
    const char* m_Method;
  };
  const EXPECTED_RULE rules[] = {{"Robot follows the player", SAMPLE_ROBOT_NAME, "Follow"},
                                 {"Count the visits", SAMPLE_COUNTER_NAME, "Increment"},
                                 {"Smile at the first visit", SAMPLE_FACE_NAME, "Set Property"},
                                 {"Rover drives into room two", SAMPLE_ROVER_NAME, "Move To And Stop"},
                                 {"Rover opens the door", SAMPLE_DOOR_NAME, "Open"},
                                 {"Guide walks into room two", SAMPLE_GUIDE_NAME, "Use"}};
  for (const EXPECTED_RULE& expected : rules)
  {
    RULE* rule = FindRule(*game, expected.m_Description);
    ASSERT_NE(rule, nullptr) << expected.m_Description;
    ASSERT_EQ(rule->GetEffectCount(), 1) << expected.m_Description;
    EXPECT_STREQ(rule->GetEffectAt(0)->GetEntityName(), expected.m_Entity) << expected.m_Description;
    EXPECT_STREQ(rule->GetEffectAt(0)->GetMethodName(), expected.m_Method) << expected.m_Description;
  }
  // The robot follows the player by the player's own default name.
  EXPECT_EQ(PropertyText(FindRule(*game, "Robot follows the player"), "Effect Method Parameter"), SAMPLE_PLAYER_NAME);
  // The guide stands in the game and his rule is bound to him.
  EXPECT_NE(game->FindWorldObject(SAMPLE_GUIDE_NAME), nullptr);
  EXPECT_EQ(FindRule(*game, "Guide walks into room two")->GetEffectAt(0)->GetEntity(),
            game->FindWorldObject(SAMPLE_GUIDE_NAME));
  // He goes to use the desk lamp beside his meeting place.
  EXPECT_EQ(PropertyText(FindRule(*game, "Guide walks into room two"), "Effect Method Parameter"), SAMPLE_DESK_LAMP_NAME);
  EXPECT_EQ(FindRule(*game, "Rover drives into room two")->GetEffectAt(0)->GetEntity(),
            game->FindWorldObject(SAMPLE_ROVER_NAME));

  // Saved back (carrying its files, as make-sample saves it), the game is
  // the text it was read from.
  const bool embedding = USER_DATA::IsEmbeddingFilesOnSave();
  USER_DATA::SetEmbedFilesOnSave(true);
  const std::string saved = SaveGameText(*game);
  USER_DATA::SetEmbedFilesOnSave(embedding);
  EXPECT_TRUE(saved == text) << "the saved game differs from the written one";

  for (const std::string& box : session.Boxes().m_Texts)
    ADD_FAILURE() << box;
}
