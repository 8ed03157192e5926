// The weapon controller on a real world: weapon types from names, shots by
// the player's gun through a trigger zone into a crate (ammunition, the
// zone's "Shot", damage, the shot sound heard), the rate of fire, the last
// unit of ammunition, a character's gun hitting the player, and the shot
// drawn on the headless device.
#include "core/file_reader.h" // first: the device types expect the file reader declared

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/audio_services.h"
#include "characters/character.h"
#include "characters/player.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/palette_entry.h"
#include "objects/audio_controller.h"
#include "objects/inventory.h"
#include "objects/pickup.h"
#include "objects/weapon_controller.h"
#include "platform/sound/dsound.h"
#include "scene/object_file.h"
#include "scene/sample_objects.h"
#include "scene/scene_node.h"
#include "tests/characters/character_test_support.h"
#include "tests/characters/test_gun.h"
#include "tests/game/game_test_support.h"
#include "tests/objects/object_game_test.h"
#include "tests/objects/object_test_support.h"
#include "tests/objects/particle_drawing_test.h"
#include "tests/support/riff_writer.h"
#include "tests/support/world_file_writer.h"
#include "world/world.h"

namespace
{
// The height of the player's eyes in these tests, and of what is shot.
constexpr float EYE_Y = 1.0f;

std::string ToneWav(double seconds, double hz)
{
  const int rate = 22050;
  const std::vector<int16_t> samples = MakeTone16(int(rate * seconds), rate, 1, hz, 8000.0);
  const std::vector<uint8_t> bytes = BuildPcmWav(uint32_t(rate), 1, 16, SamplesToBytes16(samples));
  return std::string(bytes.begin(), bytes.end());
}

// A gun: a slim box along +z with its muzzle node at the front.
bool WriteGunModel(const std::filesystem::path& path, bool withMuzzle)
{
  std::unique_ptr<SCENE_NODE> root = BuildTestGunBody(VECTOR3(0.1f, 0.1f, 0.4f));
  if (!root)
    return false;
  if (withMuzzle)
    AddTestGunMuzzle(root.get(), "gun_emitter", VECTOR3(0, 0, 0.3f)); // found without regard to case
  return SaveObjectFileAt(root.get(), path.string().c_str()) != 0;
}

// A pickup entry with what its controller needs and any further lines.
std::string PickupEntry(const char* name, const char* object, const std::string& extra)
{
  return std::string("Name=") + name + "\r\nObject=" + object +
         "\r\nOn pickup=Add to Inventory\r\nState=In World\r\nOwner=\r\nReappear After=10\r\nReappear Timer=0\r\n"
         "Weight=1\r\n" +
         extra;
}

// The pickups, the crate, the gun models and the shot sounds.
bool WriteWeaponData(const std::filesystem::path& root)
{
  const std::filesystem::path props = root / GetPaletteKindFolder(PALETTE_PICKUP);
  const std::filesystem::path sounds = root / GetPaletteKindFolder(PALETTE_SFX);
  const std::filesystem::path effects = root / GetPaletteKindFolder(PALETTE_EFFECT);
  if (!WriteGunModel(props / "gun.obj", true))
    return false;
  WriteTestText(props / "raygun.pickup", PickupEntry("Ray Gun", "gun.obj", "Weapon Type=Ray Gun\r\n"));
  WriteTestText(props / "lower.pickup", PickupEntry("Lower", "gun.obj", "Weapon Type=ray GUN\r\n"));
  WriteTestText(props / "wand.pickup", PickupEntry("Wand", "gun.obj", "Weapon Type=Magic Wand\r\n"));
  WriteTestText(props / "plain.pickup", PickupEntry("Plain Gun", "metrebox.obj", "Weapon Type=Ray Gun\r\n"));
  WriteTestText(props / "none.pickup", PickupEntry("None", "gun.obj", "Weapon Type=N/A\r\n"));
  WriteTestText(props / "lower_na.pickup", PickupEntry("Lower NA", "gun.obj", "Weapon Type=n/a\r\n"));
  WriteTestText(props / "laser.pickup", PickupEntry("Laser", "gun.obj", "Weapon Type=Laser\r\n"));
  WriteTestText(props / "food.pickup", PickupEntry("Food", "metrebox.obj", ""));
  WriteTestText(props / "energy.pickup", PickupEntry("Energy", "metrebox.obj", "Ammunition Type=Energy\r\n"));
  WriteTestText(props / "magic.pickup", PickupEntry("Magic", "metrebox.obj", "Ammunition Type=Magic\r\n"));
  WriteTestText(props / "crate.prop", "Name=Crate\r\nObject=metrebox.obj\r\n");
  WriteTestText(sounds / "RayGun.wav", ToneWav(0.5, 440.0));
  WriteTestText(sounds / "Wand.wav", ToneWav(0.5, 660.0));
  const std::vector<uint8_t> sprite = MakeTestTga(8, 8, 255, 255, 255);
  WriteTestText(effects / "pointsprite.tga", std::string(sprite.begin(), sprite.end()));
  WriteTestText(effects / "pointsprite_clouds2.tga", std::string(sprite.begin(), sprite.end()));
  return true;
}

TEST_DATASET_WORLD* MakeWeaponFixture()
{
  return new TEST_DATASET_WORLD("varnel_weapons", WriteWeaponData);
}

// A trigger zone's block: a sphere of radius 1 at the point.
std::string ZoneBlock(const char* name, float x, float y, float z)
{
  std::string block = "<OBJECT: TRIGGER ><OBJECT: PROPERTIES >" + TestPropertyText("Name", name) +
                      TestPropertyText("TriggerType", "Sphere") + TestPropertyText("Size", "1", "VTYPE_FLOAT") +
                      TestPropertyText("Scale", "1", "VTYPE_FLOAT") + TestPropertyText("Height", "1", "VTYPE_FLOAT");
  block += TestPropertyText("Position X", std::to_string(x), "VTYPE_FLOAT") +
           TestPropertyText("Position Y", std::to_string(y), "VTYPE_FLOAT") +
           TestPropertyText("Position Z", std::to_string(z), "VTYPE_FLOAT");
  return block + "</OBJECT></OBJECT>";
}

// The scene of most tests: the gun and "Energy" in the player's hands, a
// zone, and a crate behind it, all on the line of sight at eye height.
std::string ShootingGame(const std::string& rate, int energy, const std::string& gunEntry = "raygun.pickup",
                         const std::string& ammunitionEntry = "energy.pickup")
{
  return TestGameText("Weapons", "1.1 Build 7",
                      TestPlacedBlock("PICKUP", gunEntry, "Gun", 3, 0.5f, -3, {{"Weapon Rate", rate}}) +
                          TestPlacedBlock("PICKUP", ammunitionEntry, "Cells", -3, 0.5f, -3,
                                          {{"Quantity", std::to_string(energy)}}) +
                          ZoneBlock("Zone", 0, EYE_Y, 1) +
                          TestPlacedBlock("PROP", "crate.prop", "Crate", 0, EYE_Y, 4, {{"Resistance", "50"}}));
}

int IntOf(GAME_OBJECT* object, const char* name)
{
  const PROPERTY* property = object ? object->GetProperties().Find(name) : nullptr;
  return property ? property->GetValue().AsInt() : -9999;
}

bool BoolOf(GAME_OBJECT* object, const char* name)
{
  const PROPERTY* property = object ? object->GetProperties().Find(name) : nullptr;
  return property && property->GetValue().AsBool();
}

WEAPON_CONTROLLER* WeaponOf(GAME_OBJECT* object)
{
  auto* entity = AsEntity(object);
  return entity ? dynamic_cast<WEAPON_CONTROLLER*>(entity->FindController(CONTROLLER_WEAPON)) : nullptr;
}

// The player stands still with its eyes at EYE_Y, 3 m before the origin,
// looking along +z; view 0's camera at its eyes.
void PlacePlayer(GAME* game)
{
  PLAYER* player = game->GetPlayer();
  player->SetMovementMode(PLAYER_MODE_FREEVIEW);
  player->SetOrientation(MATRIX());
  player->SetPosition(VECTOR3(0, 0, 0));
  const float eyeOffset = player->GetEyePosition().y - player->GetPosition().y;
  player->SetPosition(VECTOR3(0, EYE_Y - eyeOffset, -3));
  game->PlaceCameraAtPlayer();
}

// The pickup handed to the player the way the interface's pickup does it.
bool GiveToPlayer(GAME* game, GAME_OBJECT* object)
{
  auto* entity = AsEntity(object);
  PROPERTY* owner = entity ? entity->GetProperties().Find("Owner") : nullptr;
  if (!owner)
    return false;
  owner->SetValue(TYPED_VALUE(game->GetPlayerName()));
  return game->GetPlayer()->GetInventory()->FindEntry(entity) != nullptr;
}

// The sound device in pull mode with everything played captured.
class SOUND_CAPTURE
{
public:
  SOUND_CAPTURE()
  {
    DirectSoundSetPullMode(true);
    m_Manager = std::make_unique<AUDIO_MANAGER>(nullptr);
    if (!m_Manager->HasDevice())
      return;
    SetAudioManager(m_Manager.get());
    DirectSoundSetCaptureHook(&SOUND_CAPTURE::Hook, this);
    m_Manager->SetListenerPosition(0, 0, 0, DS3D_IMMEDIATE);
    m_Manager->SetListenerOrientation(0, 0, 1, 0, 1, 0, DS3D_IMMEDIATE);
    Pull(64);
    m_Peak = 0;
  }
  ~SOUND_CAPTURE()
  {
    DirectSoundSetCaptureHook(nullptr, nullptr);
    DirectSoundSetPullMode(false);
    SetAudioManager(nullptr);
  }
  SOUND_CAPTURE(const SOUND_CAPTURE&) = delete;
  SOUND_CAPTURE& operator=(const SOUND_CAPTURE&) = delete;

  bool IsReady() const { return m_Manager->HasDevice(); }
  void Pull(size_t frames)
  {
    std::vector<int16_t> out(frames * 2);
    DirectSoundPullFrames(out.data(), frames);
  }
  int Peak() const { return m_Peak; }

private:
  static void Hook(void* data, const int16_t* samples, size_t frames, int channels, int)
  {
    auto* capture = static_cast<SOUND_CAPTURE*>(data);
    for (size_t i = 0; i < frames * size_t(channels); ++i)
      capture->m_Peak = std::max(capture->m_Peak, std::abs(int(samples[i])));
  }

  std::unique_ptr<AUDIO_MANAGER> m_Manager;
  int m_Peak = 0;
};
class WeaponTest : public OBJECT_GAME_TEST<MakeWeaponFixture>
{
protected:
  // The shooting game loaded, the player placed and armed.
  WEAPON_CONTROLLER* Arm(const std::string& rate, int energy, const std::string& gunEntry = "raygun.pickup")
  {
    if (!LoadGame(ShootingGame(rate, energy, gunEntry)) || !m_Game->AddAllToWorld())
      return nullptr;
    PlacePlayer(m_Game);
    if (!GiveToPlayer(m_Game, m_Game->FindObject("Gun")) || !GiveToPlayer(m_Game, m_Game->FindObject("Cells")))
      return nullptr;
    WEAPON_CONTROLLER* weapon = WeaponOf(m_Game->FindObject("Gun"));
    return weapon && weapon->GetHolder() == m_Game->GetPlayer() ? weapon : nullptr;
  }
  int Energy() { return m_Game->GetPlayer()->GetInventory()->GetAmmunitionCount(AMMUNITION_ENERGY); }

  BOX_RECORDER m_Boxes;
  std::unique_ptr<SOUND_CAPTURE> m_Sound;
};

} // namespace

TEST(WeaponTypes, NamesBecomeTypes)
{
  struct CASE
  {
    const char* m_Name;
    int m_Type;
  };
  const CASE cases[] = {{"Ray Gun", WEAPON_RAY_GUN}, {"ray gun", WEAPON_RAY_GUN},   {"MAGIC WAND", WEAPON_MAGIC_WAND},
                        {"N/A", WEAPON_NONE},        {"n/a", WEAPON_NONE},         {"", WEAPON_NONE},
                        {"Ray Gun ", WEAPON_NONE},   {"Laser", WEAPON_NONE},       {nullptr, WEAPON_NONE}};
  for (const CASE& c : cases)
    EXPECT_EQ(GetWeaponTypeFromName(c.m_Name), c.m_Type) << (c.m_Name ? c.m_Name : "(null)");
}

// Only a pickup naming a weapon gets a controller; the model's muzzle node
// is the emitter, or the whole model when there is none.
TEST_F(WeaponTest, PickupsNamingAWeaponGetAController)
{
  std::string blocks;
  for (const char* entry : {"raygun", "lower", "wand", "plain", "none", "lower_na", "laser", "food"})
    blocks += TestPlacedBlock("PICKUP", std::string(entry) + ".pickup", entry, 0, 0.5f, 0);
  ASSERT_NE(LoadGame(TestGameText("Kinds", "1.1 Build 7", blocks)), nullptr);
  ASSERT_TRUE(m_Game->AddAllToWorld());
  struct CASE
  {
    const char* m_Name;
    int m_Type;
  };
  const CASE cases[] = {{"raygun", WEAPON_RAY_GUN}, {"lower", WEAPON_RAY_GUN}, {"wand", WEAPON_MAGIC_WAND},
                        {"plain", WEAPON_RAY_GUN},  {"none", WEAPON_NONE},     {"lower_na", WEAPON_NONE},
                        {"laser", WEAPON_NONE},     {"food", WEAPON_NONE}};
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    GAME_ENTITY* pickup = AsEntity(m_Game->FindObject(c.m_Name));
    ASSERT_NE(pickup, nullptr);
    WEAPON_CONTROLLER* weapon = WeaponOf(pickup);
    EXPECT_EQ(weapon != nullptr, c.m_Type != WEAPON_NONE);
    EXPECT_EQ(GetObjectWeaponType(pickup), c.m_Type);
    if (!weapon)
      continue;
    EXPECT_EQ(weapon->GetWeaponType(), c.m_Type);
    EXPECT_EQ(weapon->GetAmmunitionType(), c.m_Type == WEAPON_RAY_GUN ? AMMUNITION_ENERGY : AMMUNITION_MAGIC);
    EXPECT_EQ(weapon->GetRate(), 100);
    EXPECT_FLOAT_EQ(weapon->GetRange(), 1000.0f);
    EXPECT_EQ(weapon->GetPower(), 10);
    EXPECT_EQ(weapon->GetShotState(), 0);
    for (int i = 0; i < 5; ++i)
      EXPECT_NE(weapon->GetEffect(i), nullptr) << i;
    EXPECT_FALSE(weapon->GetMuzzleLight().CastsShadows());
    EXPECT_FALSE(weapon->GetImpactLight().CastsShadows());
    ASSERT_NE(weapon->GetEmitter(), nullptr);
    if (std::string(c.m_Name) == "plain")
      EXPECT_EQ(weapon->GetEmitter(), pickup->GetModel());
    else
      EXPECT_STREQ(weapon->GetEmitter()->GetName(), "gun_emitter");
  }
  EXPECT_TRUE(m_Boxes.Said("subobject named \"Gun_Emitter\" was not found in weapon model"));

  // Its files: the two sprite textures and its own shot sound, once each.
  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  for (const char* name : {"raygun", "wand", "lower"})
    WeaponOf(m_Game->FindObject(name))->CollectRequiredFiles(names, sources);
  std::vector<std::string> listed;
  for (const char* name : names)
    listed.emplace_back(name);
  for (const char* expected : {"pointsprite.tga", "pointsprite_clouds2.tga", "RayGun.wav", "Wand.wav"})
    EXPECT_EQ(std::count(listed.begin(), listed.end(), expected), 1) << expected;
  DATASET* dataset = GetApplicationDataset();
  for (int i = 0; i < names.GetCount(); ++i)
  {
    const bool sound = std::string(names.GetAt(i)).find(".wav") != std::string::npos;
    EXPECT_EQ(sources.GetAt(i), dataset->GetKindSource(sound ? PALETTE_SFX : PALETTE_EFFECT)) << names.GetAt(i);
    std::free(names.GetAt(i));
  }
}

TEST_F(WeaponTest, ThePlayerShootsACrateThroughAZone)
{
  // Made before the game and ended after it: the sounds end before the device.
  m_Sound = std::make_unique<SOUND_CAPTURE>();
  SOUND_CAPTURE& sound = *m_Sound;
  ASSERT_TRUE(sound.IsReady());
  WEAPON_CONTROLLER* weapon = Arm("0", 2);
  ASSERT_NE(weapon, nullptr);
  GAME_OBJECT* zone = m_Game->FindObject("Zone");
  GAME_OBJECT* crate = m_Game->FindObject("Crate");
  ASSERT_TRUE(zone && crate);
  ASSERT_EQ(Energy(), 2);
  WORLD* world = s_Fixture->GameWorld().GetWorld();

  ASSERT_EQ(weapon->Fire(), 1);
  EXPECT_EQ(Energy(), 1);
  EXPECT_TRUE(BoolOf(zone, "Shot"));
  EXPECT_TRUE(BoolOf(crate, "Shot"));
  EXPECT_EQ(IntOf(crate, "Resistance"), 40);
  // The shot ends on the crate's near face, and the zone answers queries again.
  EXPECT_TRUE(weapon->DidShotHit());
  VECTOR3 low, high;
  ASSERT_TRUE(AsEntity(crate)->GetBoundingBox(low, high));
  EXPECT_NEAR(weapon->GetShotEnd().z, low.z, 0.01f);
  EXPECT_NEAR(weapon->GetShotEnd().y, EYE_Y, 0.01f);
  EXPECT_FALSE(AsEntity(zone)->GetWorldEntry()->IsExcludedFromQueries());
  // A shot is shown with both lights listed in the world, for a quarter second.
  EXPECT_EQ(weapon->GetShotState(), 1);
  const auto listed = [world](DYNAMIC_LIGHT* light) { return world->m_DynamicLights.Contains(light); };
  EXPECT_TRUE(listed(&weapon->GetMuzzleLight()) && listed(&weapon->GetImpactLight()));
  weapon->Update(0.2f);
  EXPECT_EQ(weapon->GetShotState(), 1);
  weapon->Update(0.1f);
  EXPECT_EQ(weapon->GetShotState(), 0);
  EXPECT_FALSE(listed(&weapon->GetMuzzleLight()) || listed(&weapon->GetImpactLight()));

  // The sound plays at the next update of the gun's sound controller.
  CONTROLLER* audio = AsEntity(m_Game->FindObject("Gun"))->FindController(CONTROLLER_AUDIO);
  ASSERT_NE(audio, nullptr);
  audio->Update(0.02f);
  sound.Pull(22050 / 5);
  EXPECT_GT(sound.Peak(), 500);

  // The second unit, the second hit.
  ASSERT_EQ(weapon->Fire(), 1);
  EXPECT_EQ(IntOf(crate, "Resistance"), 30);
  EXPECT_EQ(Energy(), 0);
}

// Shots in quick succession: each one's sound (and its reverb companion) is
// served by the one sound worker the streams share, not by threads of their
// own, and every one of them starts at the controller's next update.
TEST_F(WeaponTest, ShotsInQuickSuccessionShareOneSoundWorker)
{
  constexpr int SHOTS = 12;
  m_Sound = std::make_unique<SOUND_CAPTURE>();
  ASSERT_TRUE(m_Sound->IsReady());
  WEAPON_CONTROLLER* weapon = Arm("0", SHOTS);
  ASSERT_NE(weapon, nullptr);
  auto* audio = dynamic_cast<AUDIO_CONTROLLER*>(AsEntity(m_Game->FindObject("Gun"))->FindController(CONTROLLER_AUDIO));
  ASSERT_NE(audio, nullptr);
  const auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
  };
  const auto before = threads();
  for (int i = 0; i < SHOTS; ++i)
    ASSERT_EQ(weapon->Fire(), 1) << i;
  EXPECT_LE(threads(), before + 1);
  ASSERT_EQ(audio->GetInstanceCount(), SHOTS);
  EXPECT_EQ(audio->GetPendingCount(), SHOTS);
  audio->Update(0.02f);
  EXPECT_EQ(audio->GetPendingCount(), 0);
  for (int i = 0; i < SHOTS; ++i)
    EXPECT_TRUE(audio->GetInstance(i)->IsPlaying()) << i;
  m_Sound->Pull(22050 / 5);
  EXPECT_GT(m_Sound->Peak(), 500);
}

// A zone with nothing behind it within range: the shot reaches its range.
TEST_F(WeaponTest, AShotThroughAZoneIntoNothingReachesItsRange)
{
  WEAPON_CONTROLLER* weapon = Arm("0", 5);
  ASSERT_NE(weapon, nullptr);
  GAME_ENTITY* crate = AsEntity(m_Game->FindObject("Crate"));
  crate->RemoveFromWorld();
  m_Game->GetPlayer()->GetProperties().Find("Health Current")->SetValue(TYPED_VALUE(500.0f));
  AsEntity(m_Game->FindObject("Gun"))->GetProperties().Find("Weapon Range")->SetValue(TYPED_VALUE(int32_t(8)));
  ASSERT_EQ(weapon->Fire(), 1);
  EXPECT_FALSE(weapon->DidShotHit());
  EXPECT_NEAR(weapon->GetShotEnd().z, 5.0f, 0.01f);
  EXPECT_TRUE(BoolOf(m_Game->FindObject("Zone"), "Shot"));
  // The player's own shot never hurts the player.
  EXPECT_FLOAT_EQ(m_Game->GetPlayer()->GetProperties().Find("Health Current")->GetValue().AsFloat(), 500.0f);
}

// Shots a minute: 0 and 240 or more never hold a shot back; 100 allows the
// next 0.6 s after the start of the previous one.
TEST_F(WeaponTest, TheRateGatesShots)
{
  struct STEP
  {
    float m_Advance;
    int m_Fired;
  };
  struct CASE
  {
    const char* m_Rate;
    std::vector<STEP> m_Steps;
  };
  const CASE cases[] = {
    {"0", {{0.0f, 1}, {0.0f, 1}, {0.1f, 1}, {0.3f, 1}}},
    {"240", {{0.0f, 1}, {0.0f, 1}, {0.1f, 1}}},
    // The timer starts with the controller: the first shot waits too.
    {"100", {{0.0f, 0}, {0.34f, 0}, {0.02f, 1}, {0.0f, 0}, {0.2f, 0}, {0.06f, 0}, {0.33f, 0}, {0.03f, 1}, {0.0f, 0}}},
    {"-5", {{0.0f, 1}, {0.0f, 1}}},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_Rate);
    WEAPON_CONTROLLER* weapon = Arm(c.m_Rate, 50);
    ASSERT_NE(weapon, nullptr);
    int expectedEnergy = 50;
    for (size_t i = 0; i < c.m_Steps.size(); ++i)
    {
      if (c.m_Steps[i].m_Advance > 0.0f)
        weapon->Update(c.m_Steps[i].m_Advance);
      EXPECT_EQ(weapon->Fire(), c.m_Steps[i].m_Fired) << "step " << i;
      expectedEnergy -= c.m_Steps[i].m_Fired;
    }
    // Shots held back take no ammunition.
    EXPECT_EQ(Energy(), expectedEnergy);
  }
}

TEST_F(WeaponTest, TheLastUnitFiresThenTheGunIsEmpty)
{
  WEAPON_CONTROLLER* weapon = Arm("0", 1);
  ASSERT_NE(weapon, nullptr);
  GAME_ENTITY* cells = AsEntity(m_Game->FindObject("Cells"));
  GAME_OBJECT* crate = m_Game->FindObject("Crate");
  ASSERT_EQ(weapon->Fire(), 1);
  EXPECT_EQ(IntOf(crate, "Resistance"), 40);
  EXPECT_EQ(m_Game->GetPlayer()->GetInventory()->FindEntry(cells), nullptr);
  EXPECT_FALSE(cells->IsActive());
  EXPECT_EQ(Energy(), 0);

  // Empty: nothing happens, and the zone it would pass comes back to queries.
  AsEntity(m_Game->FindObject("Zone"))->ResetEvents();
  weapon->Update(1.0f);
  EXPECT_EQ(weapon->Fire(), 0);
  EXPECT_EQ(IntOf(crate, "Resistance"), 40);
  EXPECT_EQ(weapon->GetShotState(), 0);
  EXPECT_FALSE(BoolOf(m_Game->FindObject("Zone"), "Shot"));
  EXPECT_FALSE(AsEntity(m_Game->FindObject("Zone"))->GetWorldEntry()->IsExcludedFromQueries());
}

// The world keeps the lights of a shot in its list: a game ended during a
// shot must take them out, not leave the world pointing at freed lights.
TEST_F(WeaponTest, AGameEndedDuringAShotLeavesNoLightBehind)
{
  WORLD* world = s_Fixture->GameWorld().GetWorld();
  const int lightsBefore = world->m_DynamicLights.GetCount();
  WEAPON_CONTROLLER* weapon = Arm("0", 5);
  ASSERT_NE(weapon, nullptr);
  ASSERT_EQ(weapon->Fire(), 1);
  EXPECT_EQ(world->m_DynamicLights.GetCount(), lightsBefore + 2);
  UnloadGame();
  EXPECT_EQ(world->m_DynamicLights.GetCount(), lightsBefore);
}

// A gun nobody holds fires down its muzzle's up axis, without ammunition.
TEST_F(WeaponTest, AGunLyingInTheWorldFiresDownItsUpAxis)
{
  ASSERT_NE(LoadGame(TestGameText("Lying", "1.1 Build 7",
                                  TestPlacedBlock("PICKUP", "raygun.pickup", "Gun", 0, 3, 0, {{"Weapon Rate", "0"}}))),
            nullptr);
  ASSERT_TRUE(m_Game->AddAllToWorld());
  WEAPON_CONTROLLER* weapon = WeaponOf(m_Game->FindObject("Gun"));
  ASSERT_NE(weapon, nullptr);
  EXPECT_EQ(weapon->GetHolder(), nullptr);
  VECTOR3 start, end;
  weapon->GetShotRay(start, end, false);
  EXPECT_NEAR(start.y - end.y, 1000.0f, 0.01f);
  ASSERT_EQ(weapon->Fire(), 1);
  EXPECT_TRUE(weapon->DidShotHit());
  EXPECT_NEAR(weapon->GetShotEnd().y, 0.0f, 0.01f); // the floor
}

namespace
{
// The guide of the sample, armed from a "RayGun.pickup" entry of our own.
bool WriteGuideGun(const std::filesystem::path& dataFolder)
{
  const std::filesystem::path props = dataFolder / GetPaletteKindFolder(PALETTE_PICKUP);
  std::error_code error;
  std::filesystem::create_directories(props, error);
  return WriteGunModel(props / "test_gun.obj", true) &&
         (WriteTestText(props / "RayGun.pickup",
                        PickupEntry("Ray Gun", "test_gun.obj", "Weapon Type=Ray Gun\r\nWeapon Rate=0\r\n")),
          WriteTestText(props / "test_energy.pickup",
                        PickupEntry("Cells", "test_gun.obj", "Ammunition Type=Energy\r\nQuantity=1\r\n")),
          true);
}

// A pickup of the game, from an entry, lying nowhere yet.
GAME_ENTITY* LoadTestPickup(GAME* game, const char* entry, const char* name)
{
  auto* pickup = new PICKUP(game);
  const std::string body = std::string("<ATTR: DATAFILE >") + entry + "</ATTR><OBJECT: PROPERTIES >" +
                           TestPropertyText("Name", name) + "</OBJECT>";
  if (!pickup->Load(body.c_str()) || !pickup->RegisterWithGame())
  {
    pickup->Release();
    return nullptr;
  }
  return pickup;
}
} // namespace

TEST(CharacterWeapon, TheGuidesGunHitsThePlayerBeforeAWall)
{
  CHARACTER_TEST_SESSION session(WriteGuideGun);
  ASSERT_TRUE(session.IsReady());
  STEERING_TEST_WORLD& world = session.World(false);
  ASSERT_TRUE(world.IsReady());
  GAME* game = &world.Game();
  const int before = CHARACTER::GetWeaponCount();
  bool initialised = false;
  OWNED<CHARACTER> guide(MakeTestGuide(game, {}, &initialised));
  ASSERT_TRUE(guide && initialised);
  EXPECT_EQ(CHARACTER::GetWeaponCount(), before + 1);
  GAME_ENTITY* gun = guide->GetWeapon();
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(gun->GetName(), "Character Ray Gun " + std::to_string(before + 1));
  // Not one of the game's objects, and held by no one: not carried, so that
  // drawing it can put it in the world.
  POINTER_ARRAY<GAME_OBJECT>* pickups = game->GetKindList(KIND_PICKUP);
  EXPECT_TRUE(!pickups || !pickups->Contains(gun));
  ASSERT_TRUE(guide->RegisterWithGame());
  guide->AddRef(); // the game's reference
  EXPECT_EQ(guide->GetInventory()->FindEntry(gun), nullptr);
  WEAPON_CONTROLLER* weapon = WeaponOf(gun);
  ASSERT_NE(weapon, nullptr);
  EXPECT_EQ(weapon->GetHolder(), nullptr);

  // The guide in the east half; the player 8 m ahead of the gun, 2 m before
  // the wall. The gun, as a hand holds it, points its muzzle's down axis
  // along +z at the player's middle.
  guide->SetPosition(VECTOR3(5, 0, -2));
  guide->SetOrientation(MATRIX());
  PLAYER* player = game->GetPlayer();
  player->SetMovementMode(PLAYER_MODE_FREEVIEW);
  player->SetOrientation(MATRIX());
  player->SetPosition(VECTOR3(5, 1, 8));
  SCENE_NODE* model = gun->GetModel();
  MATRIX aim;
  aim.SetRow(0, VECTOR3(1, 0, 0));
  aim.SetRow(1, VECTOR3(0, 0, -1));
  aim.SetRow(2, VECTOR3(0, 1, 0));
  model->SetRotation(aim);
  model->SetPosition(VECTOR3(5, player->GetPosition().y - 0.3f, -1));
  PROPERTY* health = player->GetProperties().Find("Health Current");
  ASSERT_NE(health, nullptr);
  health->SetValue(TYPED_VALUE(500.0f));

  // No ammunition is carried, and none is needed.
  ASSERT_EQ(weapon->Fire(), 1);
  EXPECT_FLOAT_EQ(health->GetValue().AsFloat(), 490.0f);
  EXPECT_TRUE(BoolOf(player, "Shot"));
  EXPECT_NEAR(weapon->GetShotEnd().z, STEERING_WORLD_HALF, 0.01f); // the wall behind
  // Level from the muzzle: along its down axis.
  EXPECT_NEAR(weapon->GetShotEnd().y, weapon->GetEmitter()->GetWorldPosition().y, 0.01f);
  EXPECT_NEAR(weapon->GetShotEnd().x, 5.0f, 0.01f);

  // Standing behind the wall, the player is out of reach.
  player->SetPosition(VECTOR3(5, 1, 12));
  ASSERT_EQ(weapon->Fire(), 1);
  EXPECT_FLOAT_EQ(health->GetValue().AsFloat(), 490.0f);

  // A gun the guide carries is paid for from the guide's ammunition: none
  // carried, no shot; one unit, one shot.
  GAME_ENTITY* carried = LoadTestPickup(game, "RayGun.pickup", "Carried Gun");
  GAME_ENTITY* cells = LoadTestPickup(game, "test_energy.pickup", "Cells");
  ASSERT_TRUE(carried && cells);
  carried->GetProperties().Find("State")->SetValue(TYPED_VALUE("Owned By Guide"));
  WEAPON_CONTROLLER* carriedWeapon = WeaponOf(carried);
  ASSERT_NE(carriedWeapon, nullptr);
  ASSERT_EQ(carriedWeapon->GetHolder(), guide.get());
  EXPECT_EQ(carriedWeapon->Fire(), 0);
  cells->GetProperties().Find("State")->SetValue(TYPED_VALUE("Owned By Guide"));
  ASSERT_EQ(guide->GetInventory()->GetAmmunitionCount(AMMUNITION_ENERGY), 1);
  EXPECT_EQ(carriedWeapon->Fire(), 1);
  EXPECT_EQ(guide->GetInventory()->GetAmmunitionCount(AMMUNITION_ENERGY), 0);
}

namespace
{
// The shot drawn on the headless device: a dataset and world of the test's
// own, made after the device so that the sprite textures are the device's.
class WeaponDrawingTest : public PARTICLE_DEVICE_TEST
{
protected:
  void SetUp() override
  {
    PARTICLE_DEVICE_TEST::SetUp();
    if (IsSkipped())
      return;
    m_Fixture.reset(MakeWeaponFixture());
    ASSERT_TRUE(m_Fixture->IsReady());
  }
  void TearDown() override
  {
    if (m_Fixture)
      UnloadTestGame(m_Fixture->GameWorld(), m_Game);
    m_Fixture.reset();
    PARTICLE_DEVICE_TEST::TearDown();
  }

  std::unique_ptr<TEST_DATASET_WORLD> m_Fixture;
  GAME* m_Game = nullptr;
};
} // namespace

TEST_F(WeaponDrawingTest, AShotLightsPixelsAndTheIdleGunLess)
{
  struct CASE
  {
    const char* m_Gun;
    const char* m_Ammunition;
  };
  for (const CASE& c : {CASE{"raygun.pickup", "energy.pickup"}, CASE{"wand.pickup", "magic.pickup"}})
  {
    SCOPED_TRACE(c.m_Gun);
    UnloadTestGame(m_Fixture->GameWorld(), m_Game);
    m_Game = LoadTestGame(m_Fixture->GameWorld(), ShootingGame("0", 5, c.m_Gun, c.m_Ammunition));
    ASSERT_NE(m_Game, nullptr);
    ASSERT_TRUE(m_Game->AddAllToWorld());
    PlacePlayer(m_Game);
    ASSERT_TRUE(GiveToPlayer(m_Game, m_Game->FindObject("Gun")));
    ASSERT_TRUE(GiveToPlayer(m_Game, m_Game->FindObject("Cells")));
    WEAPON_CONTROLLER* weapon = WeaponOf(m_Game->FindObject("Gun"));
    ASSERT_NE(weapon, nullptr);
    ASSERT_TRUE(m_Renderer->SetCameraView(m_Game->GetPlayer()->GetEyePosition(), MATRIX(), false, 1.0f, 1.0f));

    const auto drawFrame = [&]() {
      BeginBlack(0.016f);
      weapon->UpdateShotEffect();
      weapon->DrawWeaponEffect();
      return CountLit(EndAndRead(), 0, 0, WIDTH, HEIGHT);
    };
    // The held gun itself is drawn when idle, over a black frame.
    const int idle = drawFrame();
    EXPECT_GT(idle, 0);
    // Lit by a light of its own 2 m ahead and the player's half height up:
    // its range is twice that distance.
    D3DLIGHT9 own{};
    ASSERT_EQ(m_Renderer->GetDevice()->GetLight(0, &own), D3D_OK);
    const float halfHeight = m_Game->GetPlayer()->GetRadii().y;
    EXPECT_NEAR(own.Range, 2.0f * std::sqrt(4.0f + halfHeight * halfHeight), 1e-3f);
    EXPECT_TRUE(weapon->IsOnTarget()); // the crate has "Resistance"
    ASSERT_EQ(weapon->Fire(), 1);
    const int shot = drawFrame();
    EXPECT_GT(shot, 2 * idle);
    EXPECT_TRUE(weapon->GetMuzzleLight().m_Enabled);
    EXPECT_TRUE(weapon->GetImpactLight().m_Enabled);

    // Once the shot is over the effects are put away and the lights go out.
    weapon->Update(0.3f);
    const int after = drawFrame();
    EXPECT_LT(after, shot);
    EXPECT_FALSE(weapon->GetMuzzleLight().m_Enabled);
    EXPECT_FALSE(weapon->GetImpactLight().m_Enabled);
  }
}
