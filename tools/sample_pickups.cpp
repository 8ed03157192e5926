// The sample's pickups. They lie low on room one's floor either side of
// the start, clear of the ways the player, the guide and the rover take to
// the corridor and below the walls the end-to-end runs look at. The camera
// lies by the ball, out of the first view, for a new player who looks round
// to find at once.
#include "tools/sample_pickups.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/file_system_utils.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_object_factory.h"
#include "scene/mesh_builder.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
#include "tools/sample_game_objects.h"
#include "tools/sample_models.h"

namespace
{
using SETTINGS = SAMPLE_SETTINGS;

constexpr float RED[3] = {0.85f, 0.12f, 0.1f};
constexpr float CELL_GREEN[3] = {0.45f, 0.85f, 0.2f};
constexpr float CELL_CAP[3] = {0.75f, 0.75f, 0.7f};
constexpr float GUN_GREY[3] = {0.45f, 0.47f, 0.5f};
constexpr float GUN_DARK[3] = {0.15f, 0.15f, 0.17f};
constexpr float MUZZLE_RED[3] = {0.9f, 0.2f, 0.15f};
constexpr float CAMERA_BODY[3] = {0.2f, 0.22f, 0.26f};
constexpr float CAMERA_LENS[3] = {0.05f, 0.05f, 0.06f};
constexpr float CAMERA_GLASS[3] = {0.35f, 0.55f, 0.85f};
constexpr float CAMERA_FLASH[3] = {0.92f, 0.92f, 0.88f};

// A ball 0.3 m across, centred on its origin.
bool WriteBallModel(const std::string& folder)
{
  MESH_GEOMETRY sphere;
  BuildSphereGeometry(sphere, 16, 12);
  std::unique_ptr<SCENE_NODE> ball(
    MakeSampleMeshNode(sphere, "Ball", VECTOR3(0.3f, 0.3f, 0.3f), VECTOR3(), VECTOR3(), RED, nullptr));
  return SaveSampleModel(ball.get(), folder + "/" + SAMPLE_BALL_MODEL);
}

// An upright cell 0.25 m tall with a cap, centred on its origin.
bool WriteEnergyModel(const std::string& folder)
{
  std::unique_ptr<SCENE_NODE> root = MakeSampleGroup("EnergyCell");
  MESH_GEOMETRY body, cap;
  BuildCylinderGeometry(body, 12);
  BuildCylinderGeometry(cap, 12);
  return MakeSampleMeshNode(body, "Cell", VECTOR3(0.12f, 0.21f, 0.12f), VECTOR3(0.0f, -0.02f, 0.0f), VECTOR3(),
                            CELL_GREEN, root.get()) &&
         MakeSampleMeshNode(cap, "Cap", VECTOR3(0.06f, 0.04f, 0.06f), VECTOR3(0.0f, 0.105f, 0.0f), VECTOR3(),
                            CELL_CAP, root.get()) &&
         SaveSampleModel(root.get(), folder + "/" + SAMPLE_ENERGY_MODEL);
}

// The gun: a body with a grip under its back and a barrel along +z (the
// way the held model is aimed); the emitter node stands at the muzzle, so
// that shots and the flash start there.
bool WriteGunModel(const std::string& folder)
{
  std::unique_ptr<SCENE_NODE> root = MakeSampleGroup("RayGun");
  MESH_GEOMETRY body, grip, barrel, tip;
  BuildBoxGeometry(body);
  BuildBoxGeometry(grip);
  BuildCylinderGeometry(barrel, 12);
  BuildBoxGeometry(tip);
  if (!MakeSampleMeshNode(body, "Body", VECTOR3(0.06f, 0.08f, 0.2f), VECTOR3(0.0f, 0.0f, 0.0f), VECTOR3(),
                          GUN_GREY, root.get()) ||
      !MakeSampleMeshNode(grip, "Grip", VECTOR3(0.05f, 0.12f, 0.06f), VECTOR3(0.0f, -0.09f, -0.06f), VECTOR3(),
                          GUN_DARK, root.get()) ||
      !MakeSampleMeshNode(LayAlongZ(barrel), "Barrel", VECTOR3(0.035f, 0.035f, 0.14f), VECTOR3(0.0f, 0.01f, 0.17f),
                          VECTOR3(), GUN_DARK, root.get()))
    return false;
  // A gun nobody holds (a character's own, one lying about) shoots along its
  // emitter's -y axis: the emitter is turned so that this runs down the
  // barrel (+z); its box is sized in the turned axes to look the same.
  SCENE_NODE* emitter = MakeSampleMeshNode(tip, SAMPLE_GUN_EMITTER, VECTOR3(0.04f, 0.02f, 0.04f), VECTOR3(),
                                           VECTOR3(0.0f, 0.01f, 0.25f), MUZZLE_RED, root.get());
  if (!emitter)
    return false;
  MATRIX alongBarrel;
  alongBarrel.SetRow(1, VECTOR3(0.0f, 0.0f, -1.0f));
  alongBarrel.SetRow(2, VECTOR3(0.0f, 1.0f, 0.0f));
  emitter->SetRotation(alongBarrel);
  return SaveSampleModel(root.get(), folder + "/" + SAMPLE_GUN_MODEL);
}

// The camera: a flat body 0.16 m wide with the lens sticking out along +z
// (its front), a flash window beside the lens and a shutter button on top;
// centred on its origin.
bool WriteCameraModel(const std::string& folder)
{
  std::unique_ptr<SCENE_NODE> root = MakeSampleGroup("Camera");
  MESH_GEOMETRY body, lens, glass, flash, shutter;
  BuildBoxGeometry(body);
  BuildCylinderGeometry(lens, 16);
  BuildCylinderGeometry(glass, 16);
  BuildBoxGeometry(flash);
  BuildBoxGeometry(shutter);
  return MakeSampleMeshNode(body, "Body", VECTOR3(0.16f, 0.1f, 0.06f), VECTOR3(), VECTOR3(), CAMERA_BODY,
                            root.get()) &&
         MakeSampleMeshNode(LayAlongZ(lens), "Lens", VECTOR3(0.06f, 0.06f, 0.04f), VECTOR3(0.01f, -0.005f, 0.05f),
                            VECTOR3(), CAMERA_LENS, root.get()) &&
         MakeSampleMeshNode(LayAlongZ(glass), "Glass", VECTOR3(0.045f, 0.045f, 0.005f),
                            VECTOR3(0.01f, -0.005f, 0.072f), VECTOR3(), CAMERA_GLASS, root.get()) &&
         MakeSampleMeshNode(flash, "Flash", VECTOR3(0.035f, 0.02f, 0.005f), VECTOR3(-0.05f, 0.03f, 0.032f),
                            VECTOR3(), CAMERA_FLASH, root.get()) &&
         MakeSampleMeshNode(shutter, "Shutter", VECTOR3(0.02f, 0.01f, 0.02f), VECTOR3(0.05f, 0.055f, 0.0f),
                            VECTOR3(), MUZZLE_RED, root.get()) &&
         SaveSampleModel(root.get(), folder + "/" + SAMPLE_CAMERA_MODEL);
}

// The icons: 32 x 32, drawn shapes on a clear ground.
constexpr uint32_t ICON_SIZE = 32;

uint32_t Argb(float alpha, float r, float g, float b)
{
  auto channel = [](float value) { return uint32_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); };
  return channel(alpha) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// An opaque rectangle of the icon, from (x0, y0) up to (x1, y1).
void FillIcon(std::vector<uint32_t>& argb, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
              const float (&colour)[3])
{
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x)
      argb[y * ICON_SIZE + x] = Argb(1.0f, colour[0], colour[1], colour[2]);
}

// The ball: a red disc lit from the upper left, its rim softened.
std::vector<uint32_t> BallIcon()
{
  std::vector<uint32_t> argb(ICON_SIZE * ICON_SIZE);
  for (uint32_t y = 0; y < ICON_SIZE; ++y)
    for (uint32_t x = 0; x < ICON_SIZE; ++x)
    {
      const float dx = (float(x) + 0.5f - 16.0f) / 13.0f, dy = (float(y) + 0.5f - 16.0f) / 13.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
      const float alpha = std::clamp((1.0f - r) * 13.0f, 0.0f, 1.0f);
      const float hx = dx + 0.4f, hy = dy + 0.4f;
      const float shine = std::max(0.0f, 1.0f - std::sqrt(hx * hx + hy * hy) * 2.5f);
      const float shade = 0.6f + 0.4f * std::max(0.0f, 1.0f - r);
      argb[y * ICON_SIZE + x] = Argb(alpha, RED[0] * shade + shine, RED[1] * shade + shine, RED[2] * shade + shine);
    }
  return argb;
}

// The cell: a green upright bar under a grey cap.
std::vector<uint32_t> EnergyIcon()
{
  std::vector<uint32_t> argb(ICON_SIZE * ICON_SIZE, 0u);
  for (uint32_t y = 4; y < 30; ++y)
    for (uint32_t x = 9; x < 23; ++x)
    {
      const bool cap = y < 8;
      if (cap && (x < 13 || x >= 19))
        continue;
      const float* colour = cap ? CELL_CAP : CELL_GREEN;
      // A lighter stripe down the left side rounds the bar.
      const float light = (x >= 11 && x < 13) ? 1.25f : 1.0f;
      argb[y * ICON_SIZE + x] = Argb(1.0f, colour[0] * light, colour[1] * light, colour[2] * light);
    }
  return argb;
}

// The gun from the side: a grey body, a dark grip and barrel, a red muzzle.
std::vector<uint32_t> GunIcon()
{
  std::vector<uint32_t> argb(ICON_SIZE * ICON_SIZE, 0u);
  FillIcon(argb, 4, 10, 20, 18, GUN_GREY);
  FillIcon(argb, 6, 18, 12, 28, GUN_DARK);
  FillIcon(argb, 20, 12, 28, 16, GUN_DARK);
  FillIcon(argb, 28, 11, 30, 17, MUZZLE_RED);
  return argb;
}

// The camera from the front: a dark body with a shutter button and a flash
// window, the lens a dark ring round blue glass.
std::vector<uint32_t> CameraIcon()
{
  std::vector<uint32_t> argb(ICON_SIZE * ICON_SIZE, 0u);
  FillIcon(argb, 3, 9, 29, 27, CAMERA_BODY);
  FillIcon(argb, 21, 6, 26, 9, MUZZLE_RED);
  FillIcon(argb, 5, 11, 10, 14, CAMERA_FLASH);
  for (uint32_t y = 9; y < 27; ++y)
    for (uint32_t x = 9; x < 25; ++x)
    {
      const float dx = float(x) + 0.5f - 17.0f, dy = float(y) + 0.5f - 18.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
      if (r < 7.0f)
        FillIcon(argb, x, y, x + 1, y + 1, r < 4.0f ? CAMERA_GLASS : CAMERA_LENS);
    }
  return argb;
}
} // namespace

bool WriteSamplePickups(const char* dataFolder)
{
  if (!dataFolder || !*dataFolder)
    return false;
  const std::string folder = std::string(dataFolder) + "/" + GetPaletteKindFolder(PALETTE_PICKUP);
  bool ok = CreateFoldersForPath((folder + "/").c_str());
  ok = WriteBallModel(folder) && ok;
  ok = WriteEnergyModel(folder) && ok;
  ok = WriteGunModel(folder) && ok;
  ok = WriteCameraModel(folder) && ok;
  ok = WriteSampleTga(folder + "/" + SAMPLE_BALL_ICON, BallIcon(), ICON_SIZE, ICON_SIZE) && ok;
  ok = WriteSampleTga(folder + "/" + SAMPLE_ENERGY_ICON, EnergyIcon(), ICON_SIZE, ICON_SIZE) && ok;
  ok = WriteSampleTga(folder + "/" + SAMPLE_GUN_ICON, GunIcon(), ICON_SIZE, ICON_SIZE) && ok;
  ok = WriteSampleTga(folder + "/" + SAMPLE_CAMERA_ICON, CameraIcon(), ICON_SIZE, ICON_SIZE) && ok;

  const std::string health = std::to_string(SAMPLE_BALL_HEALTH);
  const std::string points = std::to_string(SAMPLE_BALL_POINTS);
  const std::string quantity = std::to_string(SAMPLE_ENERGY_QUANTITY);
  // Every pickup declares what its controllers read: where it is, what
  // picking it up does, what a use gives, and what it fires or feeds.
  auto common = [](const char* ammunition, const char* quantity, const char* weapon) {
    return SAMPLE_ENTRY_LINES{{"On pickup", "Add to Inventory"},
                              {"Special FX", "None"},
                              {"State", "In World"},
                              {"Owner", ""},
                              {"Reappear After", "10"},
                              {"Reappear Timer", "0"},
                              {"Ammunition Type", ammunition},
                              {"Quantity", quantity},
                              {"Weapon Type", weapon}};
  };
  auto entry = [&common](SAMPLE_ENTRY_LINES lines, const char* ammunition, const char* quantity, const char* weapon) {
    const SAMPLE_ENTRY_LINES more = common(ammunition, quantity, weapon);
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  ok = WriteSamplePaletteEntry(folder, SAMPLE_BALL_ENTRY,
                               entry({{"Name", "Ball"},
                                      {"Description", SAMPLE_BALL_NAME},
                                      {"Object", SAMPLE_BALL_MODEL},
                                      {"Icon", SAMPLE_BALL_ICON},
                                      {"Weight", "1"},
                                      {"Uses", "1"},
                                      {"Health Value", health.c_str()},
                                      {"Nutritional Value", "0"},
                                      {"Points", points.c_str()},
                                      {"Time Bonus", "0"}},
                                     "N/A", "0", "N/A")) &&
       ok;
  ok = WriteSamplePaletteEntry(folder, SAMPLE_ENERGY_ENTRY,
                               entry({{"Name", "Energy Cell"},
                                      {"Description", SAMPLE_ENERGY_NAME},
                                      {"Object", SAMPLE_ENERGY_MODEL},
                                      {"Icon", SAMPLE_ENERGY_ICON},
                                      {"Weight", "0.5"}},
                                     "Energy", quantity.c_str(), "N/A")) &&
       ok;
  ok = WriteSamplePaletteEntry(folder, SAMPLE_GUN_ENTRY,
                               entry({{"Name", "Ray Gun"},
                                      {"Description", SAMPLE_GUN_NAME},
                                      {"Object", SAMPLE_GUN_MODEL},
                                      {"Icon", SAMPLE_GUN_ICON},
                                      {"Weight", "2"},
                                      {"Weapon Rate", "100"},
                                      {"Weapon Range", "100"},
                                      {"Weapon Power", "10"}},
                                     "N/A", "0", "Ray Gun")) &&
       ok;
  // The camera is no weapon and is not used up: its use is camera mode.
  ok = WriteSamplePaletteEntry(folder, SAMPLE_CAMERA_ENTRY,
                               entry({{"Name", "Camera"},
                                      {"Description", SAMPLE_CAMERA_NAME},
                                      {"Object", SAMPLE_CAMERA_MODEL},
                                      {"Icon", SAMPLE_CAMERA_ICON},
                                      {"Weight", "0.5"},
                                      {"Function", "Camera"}},
                                     "N/A", "0", "N/A")) &&
       ok;
  if (!ok)
    std::fprintf(stderr, "WriteSamplePickups: cannot write the pickups into %s\n", dataFolder);
  return ok;
}

int AddSamplePickups(GAME& game)
{
  struct PLACED
  {
    const char* m_Entry;
    const char* m_Name;
    VECTOR3 m_At; // the model's middle: half its height above the floor
  };
  // The ball to the left of the start, beside the crates and off the way
  // the guide and the rover take to the corridor; the gun and its
  // ammunition to the right, within reach. The camera lies by the ball: on
  // the right it stood in the rover's way to the corridor.
  const PLACED placed[] = {{SAMPLE_BALL_ENTRY, SAMPLE_BALL_NAME, VECTOR3(-13.5f, 0.15f, 12.5f)},
                           {SAMPLE_GUN_ENTRY, SAMPLE_GUN_NAME, VECTOR3(-7.8f, 0.15f, 12.8f)},
                           {SAMPLE_ENERGY_ENTRY, SAMPLE_ENERGY_NAME, VECTOR3(-7.6f, 0.125f, 13.6f)},
                           {SAMPLE_CAMERA_ENTRY, SAMPLE_CAMERA_NAME, VECTOR3(-13.2f, 0.055f, 11.4f)}};
  int added = 0;
  const std::string player = game.GetPlayerName();
  for (const PLACED& pickup : placed)
  {
    const SETTINGS settings = SampleSettingsWith(SampleSettingsAt(pickup.m_At.x, pickup.m_At.y, pickup.m_At.z),
                                                 {{"Description", TYPED_VALUE(pickup.m_Name)}});
    if (!AddSamplePlacedObject(game, KIND_PICKUP, pickup.m_Entry, pickup.m_Name, settings))
    {
      std::fprintf(stderr, "AddSamplePickups: the game is written without \"%s\"\n", pickup.m_Name);
      continue;
    }
    ++added;
    // Once only: dropping it and picking it up again scores nothing more.
    const std::string description = std::string("Score for picking up the ") + pickup.m_Name;
    const std::string owned = "Owned By " + player;
    const std::string points = std::to_string(SAMPLE_PICKUP_POINTS);
    if (!AddSampleRule(game, description.c_str(),
                       {{"Description", TYPED_VALUE(description.c_str())},
                        {"Type", TYPED_VALUE("Attribute On Object")},
                        {"TriggerOnceOnly", TYPED_VALUE(true)},
                        {"Number Uses", TYPED_VALUE(1)},
                        {"Cause Entity", TYPED_VALUE(pickup.m_Name)},
                        {"Cause Property", TYPED_VALUE("State")},
                        {"Property Comparison", TYPED_VALUE("equals")},
                        {"Cause Property Level", TYPED_VALUE(owned.c_str())},
                        {"Effect Entity", TYPED_VALUE(player.c_str())},
                        {"Effect Method", TYPED_VALUE("Add To Score")},
                        {"Effect Method Parameter", TYPED_VALUE(points.c_str())},
                        {"Effect Method Parameter 2", TYPED_VALUE("N/A")}}))
      std::fprintf(stderr, "AddSamplePickups: \"%s\" scores nothing\n", pickup.m_Name);
  }
  return added;
}
