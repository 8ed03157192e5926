// The sample's guide: his palette entry puts him together from parts, and
// every name it holds forms a file the dataset's sources give (the head
// file, the parts, each clip, the hair, the blend map). In the written game
// he stands in room one as a character carrying the ray gun, his blend map lines
// up with his model's pose, the game saves back the same, and his rule walks
// him into room two.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "characters/anim_clip.h"
#include "characters/blend_map.h"
#include "characters/body_parts.h"
#include "characters/character.h"
#include "characters/head_file.h"
#include "game/dataset.h"
#include "game/location.h"
#include "game/palette_entry.h"
#include "game/user_data.h"
#include "game_test_support.h"
#include "loaded_sample_game.h"
#include "objects/controller.h"
#include "objects/hairstyle_controller.h"
#include "objects/vehicle_controller.h"
#include "sample_session.h"
#include "scene/object_file.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_animation.h"
#include "tools/sample_dataset.h"
#include "tools/sample_game.h"
#include "tools/sample_hair.h"
#include "tools/sample_movers.h"
#include "world/game_world.h"
#include "world/tile_map.h"

namespace
{
const char* const REQUIRED[] = {"Unscaled Height",  "Unscaled Radius",  "Use Head Controller", "Idle Animation",
                                "Recoil Animation", "Walk Style",       "Max Speed",           "Turn Animation 1",
                                "Turn Animation 2", "Turn Animation 3", "Turn Animation 4",    "Turn Animation 5",
                                "Turn Animation 6", "Head",             "Torso Object",        "Legs Object"};

bool IsLowerBone(const std::string& name)
{
  for (const char* lower : SAMPLE_LOWER_BONES)
    if (name == lower)
      return true;
  return false;
}

// The clip loads from the source and every track drives a node of the model.
void ExpectClipBinds(const std::string& name, FILEREADER* source, SCENE_NODE* model)
{
  std::unique_ptr<ANIM_CLIP> clip = LoadAnimClip(name.c_str(), source);
  ASSERT_NE(clip, nullptr) << name;
  EXPECT_GT(clip->GetTrackCount(), 0) << name;
  for (int i = 0; i < clip->GetTrackCount(); ++i)
    EXPECT_NE(FindNodeByName(model, clip->GetTrack(i)->m_NodeName.c_str()), nullptr)
        << name << " drives " << clip->GetTrack(i)->m_NodeName;
}
} // namespace

TEST(SampleGuide, EntryNamesFilesTheCharacterSourceHolds)
{
  TEMP_FOLDER folder;
  ASSERT_TRUE(WriteSampleDataset(folder.Path().c_str()));
  DATASET dataset;
  dataset.SetDiskMode(1);
  ASSERT_TRUE(dataset.Load(folder.Path().c_str()));
  auto* entry = dynamic_cast<CHARACTER_PALETTE_ENTRY*>(dataset.FindPaletteEntry(SAMPLE_GUIDE_ENTRY));
  ASSERT_NE(entry, nullptr);
  // Put together from parts: no ready model.
  EXPECT_EQ(entry->GetObjectFile(), nullptr);
  for (const char* key : REQUIRED)
  {
    const char* value = entry->GetText(key);
    ASSERT_NE(value, nullptr) << key;
    EXPECT_STRNE(value, "") << key;
  }
  const auto text = [entry](const char* key) { return std::string(entry->GetText(key) ? entry->GetText(key) : ""); };
  const auto number = [entry](const char* key) { return entry->GetProperties().Find(key)->GetValue().AsFloat(); };
  EXPECT_FLOAT_EQ(number("Unscaled Height"), 1.8f);
  EXPECT_FLOAT_EQ(number("Unscaled Radius"), 0.3f);
  EXPECT_FLOAT_EQ(number("Max Speed"), 1.4f);
  EXPECT_TRUE(entry->GetProperties().Find("Use Head Controller")->GetValue().AsBool());
  EXPECT_EQ(text("Current Activity"), "Idle");
  EXPECT_EQ(text("Hair Style"), SAMPLE_HAIR_MODEL);

  // The head file "guide.head", read by the "Head" value, names the head
  // object the parts are stitched from.
  FILEREADER* source = dataset.GetKindSource(PALETTE_CHARACTER);
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / SAMPLE_CHARACTERS_FOLDER / SAMPLE_GUIDE_HEAD_FILE));
  CHARACTER_HEAD head;
  ASSERT_TRUE(LoadCharacterHead(head, text("Head").c_str(), source));
  char partFile[BODY_PART_NAME_LIMIT + 1];
  ASSERT_TRUE(FormBodyPartFileName(head.m_HeadObject.c_str(), "_Head.obj", partFile, sizeof partFile));
  EXPECT_STREQ(partFile, SAMPLE_HEAD_FILE);
  std::unique_ptr<SCENE_NODE> model(AssembleCharacterModel(source, head.m_HeadObject.c_str(), text("Torso Object").c_str(),
                                                           text("Legs Object").c_str(), nullptr, nullptr));
  ASSERT_NE(model, nullptr);

  // Every clip the character asks for, by the names it forms.
  ExpectClipBinds(text("Idle Animation") + "_Stand.anim", source, model.get());
  ExpectClipBinds(text("Walk Style") + "Walk.anim", source, model.get());
  ExpectClipBinds(text("Recoil Animation"), source, model.get());
  for (int i = 1; i <= 6; ++i)
    ExpectClipBinds(text(("Turn Animation " + std::to_string(i)).c_str()), source, model.get());
  ExpectClipBinds(head.m_Blink, source, model.get());
  for (const std::string& viseme : head.m_Visemes)
    ExpectClipBinds(viseme, source, model.get());
  std::unique_ptr<ANIM_CLIP> walk = LoadAnimClip((text("Walk Style") + "Walk.anim").c_str(), source);
  ASSERT_NE(walk, nullptr);
  EXPECT_TRUE(walk->m_HasPhaseMarkers);

  // The hair hangs from bones the guide has; it is read from the props.
  for (const char* bone : {"Head", "Neck", "LShoulder", "RShoulder"})
    EXPECT_NE(FindNodeByName(model.get(), bone), nullptr) << bone;
  std::unique_ptr<SCENE_NODE> hair(
      LoadObjectFile(text("Hair Style").c_str(), dataset.GetKindSource(PALETTE_PROP), nullptr));
  EXPECT_NE(hair, nullptr);

  // The blend map leaves out the legs and the root bone, nothing else.
  BLEND_MAP map;
  ASSERT_TRUE(map.Load(source, SAMPLE_GUIDE_BLEND_MAP_FILE));
  EXPECT_EQ(map.GetName(), BLEND_MAP_DEFAULT_NAME);
  int zero = 0;
  for (int i = 0; i < map.GetCount(); ++i)
  {
    const BLEND_MAP_ENTRY* bone = map.GetEntry(i);
    EXPECT_EQ(bone->m_Weight, IsLowerBone(bone->m_BoneName) ? 0.0f : 1.0f) << bone->m_BoneName;
    zero += bone->m_Weight == 0.0f ? 1 : 0;
  }
  EXPECT_EQ(zero, int(std::size(SAMPLE_LOWER_BONES)));
}

TEST(SampleGuide, StandsInRoomOneWithHisGunAndHisRuleWalksHimIntoRoomTwo)
{
  LOADED_SAMPLE_GAME sample;
  ASSERT_TRUE(sample.Load());
  const std::string& text = sample.Text();
  SAMPLE_SESSION& session = sample.Session();
  GAME_WORLD& world = sample.World();
  GAME* game = sample.Game();
  EXPECT_FALSE(game->AreWeaponsDisabled());
  auto* guide = dynamic_cast<CHARACTER*>(game->FindWorldObject(SAMPLE_GUIDE_NAME));
  ASSERT_NE(guide, nullptr) << "the written game holds no guide";
  ASSERT_NE(guide->GetPaletteEntry(), nullptr);
  EXPECT_STREQ(guide->GetPaletteEntry()->GetFileName(), SAMPLE_GUIDE_ENTRY);
  // Armed from the dataset's ray gun.
  EXPECT_NE(guide->GetWeapon(), nullptr);
  EXPECT_EQ(guide->GetHeadObjectName(), SAMPLE_GUIDE_HEAD_OBJECT);
  EXPECT_NE(guide->FindController(CONTROLLER_VEHICLE), nullptr);
  EXPECT_NE(guide->FindController(CONTROLLER_HAIRSTYLE), nullptr);
  ASSERT_NE(guide->GetHeadBone(), nullptr);
  EXPECT_NE(FindNodeByName(guide->GetHeadBone(), HAIR_NODE_NAME), nullptr);

  // The map's entries are the model's pose, place by place.
  SCENE_NODE* model = guide->GetModel();
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->m_Pose, nullptr);
  BLEND_MAP* map = guide->GetBlendMap();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetCount(), model->m_Pose->GetCount());
  for (int i = 0; i < map->GetCount() && i < model->m_Pose->GetCount(); ++i)
  {
    const SCENE_NODE* node = model->m_Pose->GetBone(i)->m_Node;
    ASSERT_NE(node, nullptr) << i;
    EXPECT_EQ(map->GetEntry(i)->m_BoneName, node->GetName()) << i;
  }

  // The game saves back as it was written (carrying its files, as
  // make-sample saves it).
  const bool embedding = USER_DATA::IsEmbeddingFilesOnSave();
  USER_DATA::SetEmbedFilesOnSave(true);
  EXPECT_TRUE(SaveGameText(*game) == text) << "the saved game differs from the written one";
  USER_DATA::SetEmbedFilesOnSave(embedding);

  // He stands in room one.
  TILE_MAP tiles;
  ASSERT_TRUE(MakeSampleLocationMap(tiles, session.Dataset()) && FitSampleLocations(*game, tiles));
  ASSERT_TRUE(game->BuildWorld(tiles));
  game->SetRunning(1);
  ASSERT_TRUE(game->AddAllToWorld());
  EXPECT_TRUE(guide->IsInWorld());
  auto* one = dynamic_cast<LOCATION*>(game->FindWorldObject("Room One"));
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(one->ContainsEntity(guide, false));
  // His rule walks him through the corridor into room two, where he
  // stops and waits for the player.
  auto* two = dynamic_cast<LOCATION*>(game->FindWorldObject(SAMPLE_MOVERS_GOAL));
  auto* vehicle = dynamic_cast<VEHICLE_CONTROLLER*>(guide->FindController(CONTROLLER_VEHICLE));
  ASSERT_TRUE(two && vehicle);
  bool walked = false;
  uint32_t stamp = 1000;
  int frame = 0;
  for (; frame < 3000; ++frame)
  {
    stamp += 20;
    world.SetFrameStamp(stamp);
    game->Update(0.02f);
    walked = walked || guide->IsWalking();
    if (frame > 10 && !vehicle->GetFollowPath() && !guide->IsWalking())
      break;
  }
  EXPECT_LT(frame, 3000) << "still on his way";
  EXPECT_TRUE(walked);
  EXPECT_TRUE(guide->IsInWorld());
  EXPECT_TRUE(two->ContainsEntity(guide, false))
      << guide->GetPosition().x << ", " << guide->GetPosition().z;
  game->RemoveAllFromWorld();
  for (const std::string& box : session.Boxes().m_Texts)
    ADD_FAILURE() << box;
}
