// The sample's effects and sparking props. The teleporter glows in room
// two's far corner with the exploding crate beside it, in view as the player
// comes through the door; the fountain plays and the posts spark behind the
// start. All stand out of the lines of sight the end-to-end runs check.
#include "tools/sample_effects.h"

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

constexpr float CRATE_RED[3] = {0.7f, 0.25f, 0.12f};
constexpr float CRATE_BAND[3] = {0.95f, 0.8f, 0.15f};
constexpr float POST_GREY[3] = {0.35f, 0.35f, 0.4f};
constexpr float TERMINAL_COPPER[3] = {0.85f, 0.5f, 0.25f};

// A smooth step from 1 at the middle to 0 at the rim of a square picture.
float Falloff(unsigned x, unsigned y, unsigned size)
{
  const float half = 0.5f * float(size);
  const float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
  const float inside = std::max(0.0f, 1.0f - (dx * dx + dy * dy));
  return inside * inside;
}

// A value at a lattice point, from a fixed hash (the same every run).
float LatticeValue(int x, int y)
{
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Value noise: the lattice values about (x, y), smoothly blended.
float Noise(float x, float y)
{
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const float fx = x - float(x0), fy = y - float(y0);
  const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
  const float top = LatticeValue(x0, y0) + (LatticeValue(x0 + 1, y0) - LatticeValue(x0, y0)) * sx;
  const float bottom = LatticeValue(x0, y0 + 1) + (LatticeValue(x0 + 1, y0 + 1) - LatticeValue(x0, y0 + 1)) * sx;
  return top + (bottom - top) * sy;
}

unsigned ToByte(float value)
{
  return unsigned(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

bool WriteParticleTexture(const std::string& path, unsigned size, unsigned (*alpha)(unsigned, unsigned))
{
  std::vector<uint32_t> argb(size_t(size) * size);
  for (unsigned y = 0; y < size; ++y)
    for (unsigned x = 0; x < size; ++x)
      argb[size_t(y) * size + x] = uint32_t(alpha(x, y)) << 24 | 0x00FFFFFFu;
  return WriteSampleTga(path, argb, size, size);
}

// A crate of 0.8 m, centred on its origin, with a yellow band round it
// that marks it as dangerous.
bool WriteExplodingModel(const std::string& folder)
{
  std::unique_ptr<SCENE_NODE> root = MakeSampleGroup("ExplodingCrate");
  MESH_GEOMETRY box, band;
  BuildBoxGeometry(box);
  BuildBoxGeometry(band);
  return MakeSampleMeshNode(box, "Crate", VECTOR3(0.8f, 0.8f, 0.8f), VECTOR3(), VECTOR3(), CRATE_RED, root.get()) &&
         MakeSampleMeshNode(band, "Band", VECTOR3(0.82f, 0.12f, 0.82f), VECTOR3(), VECTOR3(), CRATE_BAND,
                            root.get()) &&
         SaveSampleModel(root.get(), folder + "/" + SAMPLE_EXPLODING_MODEL);
}

// Two posts 1.6 m tall, two metres apart along x, standing on the origin's
// floor; a copper ball on each top is a sub-object the arc joins (its node
// stands where the arc ends, so the node's own position is the end).
bool WriteArcModel(const std::string& folder)
{
  std::unique_ptr<SCENE_NODE> root = MakeSampleGroup("ArcPosts");
  bool ok = true;
  const struct
  {
    const char* m_Post;
    const char* m_Top;
    float m_X;
  } posts[] = {{"Post A", SAMPLE_ARC_ORIGIN, -1.0f}, {"Post B", SAMPLE_ARC_TARGET, 1.0f}};
  for (const auto& post : posts)
  {
    MESH_GEOMETRY column, ball;
    BuildCylinderGeometry(column, 10);
    BuildSphereGeometry(ball, 10, 8);
    ok = ok &&
         MakeSampleMeshNode(column, post.m_Post, VECTOR3(0.1f, 1.6f, 0.1f), VECTOR3(0.0f, 0.8f, 0.0f),
                            VECTOR3(post.m_X, 0.0f, 0.0f), POST_GREY, root.get()) &&
         MakeSampleMeshNode(ball, post.m_Top, VECTOR3(0.16f, 0.16f, 0.16f), VECTOR3(), VECTOR3(post.m_X, 1.65f, 0.0f),
                            TERMINAL_COPPER, root.get());
  }
  return ok && SaveSampleModel(root.get(), folder + "/" + SAMPLE_ARC_MODEL);
}

GAME_OBJECT* Place(GAME& game, int kind, const char* entry, const char* name, const SETTINGS& settings)
{
  GAME_OBJECT* object = AddSamplePlacedObject(game, kind, entry, name, settings);
  if (!object)
    std::fprintf(stderr, "AddSampleEffects: the game is written without \"%s\"\n", name);
  return object;
}
} // namespace

unsigned SampleSpriteAlpha(unsigned x, unsigned y)
{
  return ToByte(Falloff(x, y, SAMPLE_SPRITE_SIZE));
}

unsigned SampleCloudAlpha(unsigned x, unsigned y)
{
  // Three octaves of noise, softened to the rim: a puff with ragged edges.
  const float u = float(x) / float(SAMPLE_CLOUD_SIZE), v = float(y) / float(SAMPLE_CLOUD_SIZE);
  const float noise = 0.55f * Noise(u * 4.0f, v * 4.0f) + 0.3f * Noise(u * 8.0f + 17.0f, v * 8.0f) +
                      0.15f * Noise(u * 16.0f, v * 16.0f + 31.0f);
  return ToByte(Falloff(x, y, SAMPLE_CLOUD_SIZE) * (0.35f + 0.9f * noise));
}

bool WriteSampleEffects(const char* dataFolder)
{
  if (!dataFolder || !*dataFolder)
    return false;
  const std::string effects = std::string(dataFolder) + "/" + GetPaletteKindFolder(PALETTE_EFFECT);
  const std::string aprops = std::string(dataFolder) + "/" + GetPaletteKindFolder(PALETTE_APROP);
  bool ok = CreateFoldersForPath((effects + "/").c_str()) && CreateFoldersForPath((aprops + "/").c_str());
  // The dataset loads its particle textures from the effects' folder.
  ok = WriteParticleTexture(effects + "/" + SAMPLE_SPRITE_TEXTURE, SAMPLE_SPRITE_SIZE, SampleSpriteAlpha) && ok;
  ok = WriteParticleTexture(effects + "/" + SAMPLE_CLOUD_TEXTURE, SAMPLE_CLOUD_SIZE, SampleCloudAlpha) && ok;
  ok = WriteExplodingModel(aprops) && ok;
  ok = WriteArcModel(aprops) && ok;

  // An effect draws no model: its "State" names what it shows. The entry
  // still names an object file, as a game keeps the entry of only those
  // objects whose entry names one.
  ok = WriteSamplePaletteEntry(effects, SAMPLE_TELEPORTER_ENTRY,
                               {{"Name", "Teleporter"},
                                {"Description", "A ring of light that pulses in colour"},
                                {"Object", "metresphere.obj"},
                                {"State", "Teleporter"}}) &&
       ok;
  ok = WriteSamplePaletteEntry(effects, SAMPLE_FOUNTAIN_ENTRY,
                               {{"Name", "Fountain"},
                                {"Description", "A jet of water that falls back"},
                                {"Object", "metresphere.obj"},
                                {"State", "Fountain"}}) &&
       ok;
  // Blows up when shot; its audio controller plays the bang.
  const std::string resistance = std::to_string(SAMPLE_EXPLODING_RESISTANCE);
  ok = WriteSamplePaletteEntry(aprops, SAMPLE_EXPLODING_ENTRY,
                               {{"Name", "Exploding Crate"},
                                {"Description", "A crate that blows apart when shot"},
                                {"Object", SAMPLE_EXPLODING_MODEL},
                                {"Function", "Explode, Audio"},
                                {"Resistance", resistance.c_str()}}) &&
       ok;
  ok = WriteSamplePaletteEntry(aprops, SAMPLE_ARC_ENTRY,
                               {{"Name", "Arc Posts"},
                                {"Description", "Two posts with lightning between them"},
                                {"Object", SAMPLE_ARC_MODEL},
                                {"Function", "Electricity"},
                                {"Electricity State", "True"},
                                {"Origin", SAMPLE_ARC_ORIGIN},
                                {"Target", SAMPLE_ARC_TARGET},
                                {"State", "Sparking"},
                                {"Running Label", "Sparking"},
                                {"Stopped Label", "Quiet"}}) &&
       ok;
  if (!ok)
    std::fprintf(stderr, "WriteSampleEffects: cannot write the effects into %s\n", dataFolder);
  return ok;
}

int AddSampleEffects(GAME& game)
{
  int added = 0;
  auto count = [&added](GAME_OBJECT* object) { added += object ? 1 : 0; };
  count(Place(game, KIND_SPECIAL_EFFECT, SAMPLE_TELEPORTER_ENTRY, SAMPLE_TELEPORTER_NAME,
              SampleSettingsWith(SampleSettingsAt(-15.5f, 1.0f, 39.5f), {{"State", TYPED_VALUE("Teleporter")}})));
  count(Place(game, KIND_SPECIAL_EFFECT, SAMPLE_FOUNTAIN_ENTRY, SAMPLE_FOUNTAIN_NAME,
              SampleSettingsWith(SampleSettingsAt(-14.5f, 0.1f, 2.5f), {{"State", TYPED_VALUE("Fountain")}})));
  count(Place(game, KIND_ACTIVE_PROP, SAMPLE_EXPLODING_ENTRY, SAMPLE_EXPLODING_NAME,
              SampleSettingsWith(SampleSettingsAt(SAMPLE_EXPLODING_AT.x, SAMPLE_EXPLODING_AT.y, SAMPLE_EXPLODING_AT.z),
                                 {{"Resistance", TYPED_VALUE(int32_t(SAMPLE_EXPLODING_RESISTANCE))}})));
  count(Place(game, KIND_ACTIVE_PROP, SAMPLE_ARC_ENTRY, SAMPLE_ARC_NAME,
              SampleSettingsWith(SampleSettingsAt(-2.0f, 0.0f, 6.5f),
                                 {{"Electricity State", TYPED_VALUE(true)},
                                  {"Origin", TYPED_VALUE(SAMPLE_ARC_ORIGIN)},
                                  {"Target", TYPED_VALUE(SAMPLE_ARC_TARGET)},
                                  {"State", TYPED_VALUE("Sparking")},
                                  {"Running Label", TYPED_VALUE("Sparking")},
                                  {"Stopped Label", TYPED_VALUE("Quiet")}})));
  return added;
}
