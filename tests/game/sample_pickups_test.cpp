// The sample's pickups, effects and sparking props: make-sample's writers
// give the same files every run and the player's readers take them back
// (particle textures, icons, models with the sub-objects the controllers
// look for, palette entries naming the right functions); the written game
// holds them with their controllers ready, the ball gives what it promises
// when used, the crate stands in the line of fire of a player coming into
// room two and blows up when its "Resistance" is gone, and the guide carries
// the ray gun.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "characters/character.h"
#include "characters/player.h"
#include "core/folder_source.h"
#include "core/random.h"
#include "game/dataset.h"
#include "game/palette_entry.h"
#include "game_test_support.h"
#include "loaded_sample_game.h"
#include "objects/electricity_controller.h"
#include "objects/explode_controller.h"
#include "objects/inventory.h"
#include "objects/pickup.h"
#include "objects/special_effect.h"
#include "objects/weapon_controller.h"
#include "platform/graphics/image_codec.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_dataset.h"
#include "tools/sample_effects.h"
#include "tools/sample_game.h"
#include "tools/sample_movers.h"
#include "tools/sample_pickups.h"
#include "tools/sample_sounds.h"
#include "world/game_world.h"
#include "world/tile_map.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
bool Decode(const std::string& bytes, IMAGE& image)
{
  return !bytes.empty() && DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image);
}

uint32_t Alpha(const IMAGE& image, uint32_t x, uint32_t y)
{
  return image.argb[size_t(y) * image.info.width + x] >> 24;
}

std::string Text(const PALETTE_ENTRY* entry, const char* name)
{
  const PROPERTY* property = entry ? entry->GetProperties().Find(name) : nullptr;
  return property ? property->GetValue().AsText() : "<none>";
}

VECTOR3 WorldPosition(SCENE_NODE* root, const char* name)
{
  SCENE_NODE* node = FindNodeByName(root, name);
  if (!node)
    return VECTOR3(-1000.0f, -1000.0f, -1000.0f);
  UpdateTreeWorldTransforms(root, true);
  return node->m_WorldMatrix.GetTranslation();
}
} // namespace

TEST(SamplePickups, TheirFilesAreTheSameEveryRunAndReadBack)
{
  TEMP_FOLDER one, two;
  ASSERT_TRUE(WriteSampleDataset(one.Path().c_str()));
  ASSERT_TRUE(WriteSampleDataset(two.Path().c_str()));
  const std::string pickups = GetPaletteKindFolder(PALETTE_PICKUP);
  const std::string effects = GetPaletteKindFolder(PALETTE_EFFECT);
  const std::string aprops = GetPaletteKindFolder(PALETTE_APROP);
  const std::string sounds = GetPaletteKindFolder(PALETTE_SFX);
  std::vector<std::string> files;
  for (const char* file : {SAMPLE_BALL_ENTRY, SAMPLE_ENERGY_ENTRY, SAMPLE_GUN_ENTRY, SAMPLE_CAMERA_ENTRY,
                           SAMPLE_BALL_MODEL, SAMPLE_ENERGY_MODEL, SAMPLE_GUN_MODEL, SAMPLE_CAMERA_MODEL,
                           SAMPLE_BALL_ICON, SAMPLE_ENERGY_ICON, SAMPLE_GUN_ICON, SAMPLE_CAMERA_ICON})
    files.push_back(pickups + "/" + file);
  for (const char* file : {SAMPLE_SPRITE_TEXTURE, SAMPLE_CLOUD_TEXTURE, SAMPLE_TELEPORTER_ENTRY, SAMPLE_FOUNTAIN_ENTRY})
    files.push_back(effects + "/" + file);
  for (const char* file : {SAMPLE_EXPLODING_ENTRY, SAMPLE_EXPLODING_MODEL, SAMPLE_ARC_ENTRY, SAMPLE_ARC_MODEL})
    files.push_back(aprops + "/" + file);
  for (const SAMPLE_SOUND& sound : SAMPLE_EFFECT_SOUNDS)
    files.push_back(sounds + "/" + sound.m_Name);
  for (const std::string& file : files)
  {
    const std::string bytes = one.ReadFile(file);
    EXPECT_FALSE(bytes.empty()) << file;
    EXPECT_EQ(bytes, two.ReadFile(file)) << file;
  }

  // The particle textures: white, the shape in the alpha channel; the blob
  // opaque in the middle and clear at the rim, the cloud ragged.
  IMAGE sprite, cloud;
  ASSERT_TRUE(Decode(one.ReadFile(effects + "/" + SAMPLE_SPRITE_TEXTURE), sprite));
  ASSERT_TRUE(Decode(one.ReadFile(effects + "/" + SAMPLE_CLOUD_TEXTURE), cloud));
  ASSERT_EQ(sprite.info.width, SAMPLE_SPRITE_SIZE);
  ASSERT_EQ(sprite.info.height, SAMPLE_SPRITE_SIZE);
  ASSERT_EQ(cloud.info.width, SAMPLE_CLOUD_SIZE);
  ASSERT_EQ(cloud.info.height, SAMPLE_CLOUD_SIZE);
  const uint32_t middle = SAMPLE_SPRITE_SIZE / 2;
  EXPECT_GT(Alpha(sprite, middle, middle), 240u);
  EXPECT_GT(Alpha(sprite, middle, middle), Alpha(sprite, middle + 8, middle));
  EXPECT_EQ(Alpha(sprite, 0, 0), 0u);
  EXPECT_EQ(Alpha(sprite, middle, 0), SampleSpriteAlpha(middle, 0));
  EXPECT_EQ(sprite.argb[middle * SAMPLE_SPRITE_SIZE + middle] & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(Alpha(cloud, 0, SAMPLE_CLOUD_SIZE - 1), 0u);
  uint32_t lowest = 255, highest = 0;
  for (uint32_t x = 16; x < 48; ++x)
  {
    lowest = std::min(lowest, Alpha(cloud, x, SAMPLE_CLOUD_SIZE / 2));
    highest = std::max(highest, Alpha(cloud, x, SAMPLE_CLOUD_SIZE / 2));
  }
  EXPECT_GT(highest, 60u);
  EXPECT_GT(highest - lowest, 20u) << "a cloud, not a plain blob";

  // The icons: 32 x 32, something drawn on a clear ground.
  for (const char* icon : {SAMPLE_BALL_ICON, SAMPLE_ENERGY_ICON, SAMPLE_GUN_ICON, SAMPLE_CAMERA_ICON})
  {
    IMAGE image;
    ASSERT_TRUE(Decode(one.ReadFile(pickups + "/" + icon), image)) << icon;
    EXPECT_EQ(image.info.width, 32u) << icon;
    EXPECT_EQ(Alpha(image, 0, 0), 0u) << icon;
    EXPECT_EQ(Alpha(image, 16, 14), 255u) << icon;
  }

  // The gun's emitter is at the front of its barrel (+z, where the held
  // model aims); the arc's ends are the posts' tops, two metres apart.
  FILEREADER_FOLDER pickupReader((one.Path() / pickups).string().c_str());
  std::unique_ptr<SCENE_NODE> gun(LoadObjectFile(SAMPLE_GUN_MODEL, &pickupReader, nullptr));
  ASSERT_NE(gun, nullptr);
  const VECTOR3 muzzle = WorldPosition(gun.get(), SAMPLE_GUN_EMITTER);
  EXPECT_GT(muzzle.z, 0.2f);
  EXPECT_GT(muzzle.z, WorldPosition(gun.get(), "Barrel").z);
  FILEREADER_FOLDER apropReader((one.Path() / aprops).string().c_str());
  std::unique_ptr<SCENE_NODE> posts(LoadObjectFile(SAMPLE_ARC_MODEL, &apropReader, nullptr));
  ASSERT_NE(posts, nullptr);
  const VECTOR3 start = WorldPosition(posts.get(), SAMPLE_ARC_ORIGIN);
  const VECTOR3 end = WorldPosition(posts.get(), SAMPLE_ARC_TARGET);
  EXPECT_NEAR((end - start).Length(), 2.0f, 1e-3f);
  EXPECT_NEAR(start.y, 1.65f, 1e-3f);
  EXPECT_NEAR(end.y, 1.65f, 1e-3f);

  // The dataset reads the entries as the player does.
  DATASET dataset;
  dataset.SetDiskMode(1);
  ASSERT_TRUE(dataset.Load(one.Path().c_str()));
  const PALETTE_ENTRY* gunEntry = dataset.FindPaletteEntry(SAMPLE_GUN_ENTRY);
  ASSERT_NE(gunEntry, nullptr) << "characters are armed from this entry";
  EXPECT_EQ(Text(gunEntry, "Weapon Type"), "Ray Gun");
  EXPECT_EQ(Text(dataset.FindPaletteEntry(SAMPLE_ENERGY_ENTRY), "Ammunition Type"), "Energy");
  const PALETTE_ENTRY* ball = dataset.FindPaletteEntry(SAMPLE_BALL_ENTRY);
  EXPECT_EQ(Text(ball, "On pickup"), "Add to Inventory");
  EXPECT_EQ(Text(ball, "State"), "In World");
  EXPECT_EQ(Text(dataset.FindPaletteEntry(SAMPLE_CAMERA_ENTRY), "Function"), "Camera");
  for (const char* entry : {SAMPLE_BALL_ENTRY, SAMPLE_ENERGY_ENTRY, SAMPLE_GUN_ENTRY, SAMPLE_CAMERA_ENTRY})
    EXPECT_TRUE(std::filesystem::exists(one.Path() / pickups / Text(dataset.FindPaletteEntry(entry), "Icon")))
      << entry;
  EXPECT_EQ(Text(dataset.FindPaletteEntry(SAMPLE_TELEPORTER_ENTRY), "State"), "Teleporter");
  EXPECT_EQ(Text(dataset.FindPaletteEntry(SAMPLE_FOUNTAIN_ENTRY), "State"), "Fountain");
  const auto* crate = dynamic_cast<const ACTIVE_PROP_PALETTE_ENTRY*>(dataset.FindPaletteEntry(SAMPLE_EXPLODING_ENTRY));
  const auto* arc = dynamic_cast<const ACTIVE_PROP_PALETTE_ENTRY*>(dataset.FindPaletteEntry(SAMPLE_ARC_ENTRY));
  ASSERT_TRUE(crate && arc);
  EXPECT_TRUE(crate->HasFunction(CONTROLLER_EXPLODE));
  EXPECT_TRUE(crate->HasFunction(CONTROLLER_AUDIO));
  EXPECT_TRUE(arc->HasFunction(CONTROLLER_ELECTRICITY));
  EXPECT_FALSE(arc->HasFunction(CONTROLLER_EXPLODE));
  // The controllers play their sounds from the sound effects' kind source.
  FILEREADER* sfx = dataset.GetKindSource(PALETTE_SFX);
  ASSERT_NE(sfx, nullptr);
  for (const char* sound : {"RayGun.wav", "Explosion 1.wav", "Explosion 2.wav", "Explosion 3.wav"})
    EXPECT_TRUE(sfx->FileExists(sound)) << sound;
}

TEST(SamplePickups, TheGameHoldsThemReadyAndTheyWorkInTheWorld)
{
  // The debris, smoke and shot effects draw on Rand: every run alike.
  SeedRand(1);
  LOADED_SAMPLE_GAME sample;
  ASSERT_TRUE(sample.Load());
  GAME* game = sample.Game();
  EXPECT_FALSE(game->AreWeaponsDisabled());
  EXPECT_EQ(game->GetKindList(KIND_PICKUP)->GetCount(), 4);
  EXPECT_EQ(game->GetKindList(KIND_SPECIAL_EFFECT)->GetCount(), 2);

  auto* ball = dynamic_cast<PICKUP*>(game->FindWorldObject(SAMPLE_BALL_NAME));
  auto* cell = dynamic_cast<PICKUP*>(game->FindWorldObject(SAMPLE_ENERGY_NAME));
  auto* gun = dynamic_cast<PICKUP*>(game->FindWorldObject(SAMPLE_GUN_NAME));
  auto* camera = dynamic_cast<PICKUP*>(game->FindWorldObject(SAMPLE_CAMERA_NAME));
  ASSERT_TRUE(ball && cell && gun && camera);
  EXPECT_TRUE(camera->IsCamera());
  EXPECT_FALSE(ball->IsCamera());
  EXPECT_EQ(camera->GetWeaponController(), nullptr);
  ASSERT_NE(ball->GetPickupController(), nullptr);
  EXPECT_TRUE(ball->CanBeUsed());
  EXPECT_EQ(ball->GetWeaponController(), nullptr);
  EXPECT_EQ(cell->GetAmmunitionType(), 0);
  EXPECT_EQ(cell->GetQuantity(), SAMPLE_ENERGY_QUANTITY);
  WEAPON_CONTROLLER* weapon = gun->GetWeaponController();
  ASSERT_NE(weapon, nullptr);
  EXPECT_EQ(weapon->GetWeaponType(), 0);
  ASSERT_NE(weapon->GetEmitter(), nullptr);
  EXPECT_STREQ(weapon->GetEmitter()->GetName(), SAMPLE_GUN_EMITTER);

  auto* teleporter = dynamic_cast<SPECIAL_EFFECT*>(game->FindWorldObject(SAMPLE_TELEPORTER_NAME));
  auto* fountain = dynamic_cast<SPECIAL_EFFECT*>(game->FindWorldObject(SAMPLE_FOUNTAIN_NAME));
  ASSERT_TRUE(teleporter && fountain);
  auto* crate = dynamic_cast<GAME_ENTITY*>(game->FindWorldObject(SAMPLE_EXPLODING_NAME));
  auto* arc = dynamic_cast<GAME_ENTITY*>(game->FindWorldObject(SAMPLE_ARC_NAME));
  ASSERT_TRUE(crate && arc);
  auto* explode = dynamic_cast<EXPLODE_CONTROLLER*>(crate->FindController(CONTROLLER_EXPLODE));
  ASSERT_NE(explode, nullptr);
  EXPECT_NE(crate->FindController(CONTROLLER_AUDIO), nullptr);
  auto* electricity = dynamic_cast<ELECTRICITY_CONTROLLER*>(arc->FindController(CONTROLLER_ELECTRICITY));
  ASSERT_NE(electricity, nullptr);
  EXPECT_NE(electricity->GetOriginNode(), nullptr);
  EXPECT_NE(electricity->GetTargetNode(), nullptr);

  // The guide is armed from the gun's entry.
  auto* guide = dynamic_cast<CHARACTER*>(game->FindWorldObject(SAMPLE_GUIDE_NAME));
  ASSERT_NE(guide, nullptr) << "the written game holds no guide";
  EXPECT_NE(guide->GetWeapon(), nullptr);

  TILE_MAP map;
  ASSERT_TRUE(MakeSampleLocationMap(map, sample.Session().Dataset()) && FitSampleLocations(*game, map) &&
              game->BuildWorld(map));
  game->SetRunning(1);
  ASSERT_TRUE(game->AddAllToWorld());
  for (int i = 0; i < 3; ++i)
    game->Update(0.1f);
  EXPECT_TRUE(electricity->IsShown()) << "the arc runs from the start";

  // Picked up and used, the ball gives 10 health and 5 points.
  PLAYER* player = game->GetPlayer();
  ASSERT_NE(player, nullptr);
  PICKUP_CONTROLLER* ballControl = ball->GetPickupController();
  ASSERT_EQ(ballControl->Pickup(), 1);
  EXPECT_TRUE(ballControl->IsOwned());
  ASSERT_NE(player->GetInventory(), nullptr);
  EXPECT_NE(player->GetInventory()->FindEntry(ball), nullptr);
  PROPERTY* health = player->GetProperties().Find("Health Current");
  PROPERTY* score = player->GetProperties().Find("Score");
  ASSERT_TRUE(health && score);
  const float healthBefore = health->GetValue().AsFloat();
  const float scoreBefore = score->GetValue().AsFloat();
  ASSERT_EQ(ballControl->Use(), 1);
  EXPECT_NEAR(health->GetValue().AsFloat() - healthBefore, float(SAMPLE_BALL_HEALTH), 1e-3f);
  EXPECT_NEAR(score->GetValue().AsFloat() - scoreBefore, float(SAMPLE_BALL_POINTS), 1e-3f);
  EXPECT_FALSE(ball->IsActive()) << "its one use is spent";

  // The cell's "Energy" goes into the player's inventory.
  ASSERT_EQ(cell->GetPickupController()->Pickup(), 1);
  EXPECT_EQ(player->GetInventory()->GetAmmunitionCount(0), SAMPLE_ENERGY_QUANTITY);

  // The player takes the gun and, just through the door into room two,
  // shoots the crate: one "Energy" less, and with its "Resistance" gone it
  // blows up.
  ASSERT_EQ(gun->GetPickupController()->Pickup(), 1);
  EXPECT_EQ(weapon->GetHolder(), player);
  // Its rate (100 a minute) lets the first shot go 0.6 s after it was made.
  for (int i = 0; i < 6; ++i)
    game->Update(0.1f);
  const VECTOR3 muzzle(-9.0f, SAMPLE_EXPLODING_AT.y, 25.5f);
  sample.World().GetView(0).m_Camera.m_Position = muzzle;
  VECTOR3 aim = SAMPLE_EXPLODING_AT - muzzle;
  aim.Normalise();
  // Turned about the vertical, whichever way its rotation runs.
  for (float sign : {1.0f, -1.0f})
  {
    MATRIX turn;
    turn.SetRotationY(sign * std::atan2(aim.x, aim.z));
    player->SetOrientation(turn);
    if (DotProduct(player->GetTransform().GetRow(2), aim) > 0.999f)
      break;
  }
  ASSERT_GT(DotProduct(player->GetTransform().GetRow(2), aim), 0.999f);
  // Placed as the renderer places it each frame: shots meet its meshes
  // where they are drawn.
  UpdateTreeWorldTransforms(crate->GetModel(), true);
  EXPECT_EQ(crate->GetProperties().Find("Resistance")->GetValue().AsInt(), SAMPLE_EXPLODING_RESISTANCE);
  ASSERT_EQ(weapon->Fire(), 1);
  EXPECT_TRUE(weapon->DidShotHit());
  EXPECT_NEAR((weapon->GetShotEnd() - SAMPLE_EXPLODING_AT).Length(), 0.4f, 0.1f) << "the crate's near face";
  EXPECT_EQ(player->GetInventory()->GetAmmunitionCount(0), SAMPLE_ENERGY_QUANTITY - 1);
  EXPECT_TRUE(explode->IsExploding());

  // The fade over, it is gone.
  for (int i = 0; i < 52; ++i)
    game->Update(0.1f);
  EXPECT_FALSE(crate->IsActive());
  EXPECT_FALSE(explode->IsExploding());
}
