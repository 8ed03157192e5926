#include "tools/sample_dataset.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/disk_source.h"
#include "core/file_system_utils.h"
#include "core/property_manager.h"
#include "game/dataset.h"
#include "game/trigger.h"
#include "platform/graphics/image_codec.h"
#include "scene/sample_objects.h"
#include "tools/sample_animation.h"
#include "tools/sample_behaviours.h"
#include "tools/sample_effects.h"
#include "tools/sample_hair.h"
#include "tools/sample_pickups.h"
#include "tools/sample_pictures.h"
#include "tools/sample_props.h"
#include "tools/sample_sounds.h"
#include "tools/sample_tiles.h"

const GUIDE_ENTRY_SETTINGS& GetSampleGuideSettings()
{
  static const GUIDE_ENTRY_SETTINGS settings = {
      {"Head", SAMPLE_PARTS_NAME},
      {"Torso Object", SAMPLE_PARTS_NAME},
      {"Legs Object", SAMPLE_PARTS_NAME},
      {"Unscaled Height", "1.8"}, // SAMPLE_GUIDE_HEIGHT
      {"Unscaled Radius", "0.3"},
      {"Use Head Controller", "True"},
      {"Idle Animation", SAMPLE_GUIDE_IDLE},
      {"Recoil Animation", SAMPLE_GUIDE_RECOIL},
      {"Walk Style", SAMPLE_GUIDE_WALK_STYLE},
      {"Max Speed", "1.4"},
      {"Turn Animation 1", SAMPLE_TURN_CLIP_NAMES[0]},
      {"Turn Animation 2", SAMPLE_TURN_CLIP_NAMES[1]},
      {"Turn Animation 3", SAMPLE_TURN_CLIP_NAMES[2]},
      {"Turn Animation 4", SAMPLE_TURN_CLIP_NAMES[3]},
      {"Turn Animation 5", SAMPLE_TURN_CLIP_NAMES[4]},
      {"Turn Animation 6", SAMPLE_TURN_CLIP_NAMES[5]},
  };
  return settings;
}

namespace
{
using KEY_VALUES = std::initializer_list<std::pair<const char*, const char*>>;

struct SAMPLE_FILE
{
  int m_Kind;
  const char* m_Name; // without the extension, which the kind gives
  KEY_VALUES m_Values;
  // Settings shared with others, written after m_Values, then m_After.
  const GUIDE_ENTRY_SETTINGS* m_Shared = nullptr;
  KEY_VALUES m_After = {};
};

// One entry per kind (the pickups and the effects come with their own
// writers, sample_pickups.h and sample_effects.h), then the defaults of every
// kind.
const SAMPLE_FILE SAMPLE_FILES[] = {
    {PALETTE_TILE, "sample_room",
     {{"Name", "Sample Room"},
      {"Description", "A square room with four doorways"},
      {"Size X", "18"},
      {"Size Y", "18"},
      {"Filename", "sample_room.til"},
      {"Blanking Plate Filename", SAMPLE_PLATE_OBJECT},
      {"Map Icon", SAMPLE_ROOM_PLAN}}},
    {PALETTE_PROP, "sample_crate", {{"Name", "Crate"}, {"Description", "A wooden crate"}, {"Object", "metrebox.obj"}}},
    {PALETTE_DOOR, "sample_door", {{"Name", "Door"}, {"Description", "A sliding door"}, {"Object", "metrebox.obj"}}},
    {PALETTE_APROP, "sample_lamp",
     {{"Name", "Lamp"}, {"Description", "A pillar that glows"}, {"Object", "metrecylinder.obj"}, {"Function", "Light"}}},
    {PALETTE_TRIGGER, "sample_zone",
     {{"Name", "Zone"}, {"Description", "A box that notices who enters"}, {"Object", "metrebox.obj"}}},
    // What the point-and-click scheme makes the player's destination from.
    {PALETTE_TRIGGER, "metrecylinder",
     {{"Name", "Destination"},
      {"Description", "Where a click sends the player"},
      {"Object", "metrecylinder.obj"},
      {"TriggerType", "Cylinder"}}},
    {PALETTE_SFX, "sample_chime", {{"Name", "Chime"}, {"Description", "A short chime"}, {"Object", "chime.wav"}}},
    {PALETTE_IMAGE, "sample_sign", {{"Name", "Sign"}, {"Description", "A welcome sign"}, {"Object", "sign.jpg"}}},
    // The guide is put together from his parts ("guide_Head.obj", ...) and
    // his head file "guide.head"; no "Object" names a ready model. He
    // stands where he is put until a rule sends him somewhere.
    {PALETTE_CHARACTER, "sample_guide",
     {{"Name", "Guide"}, {"Description", "A friendly guide"}},
     &GetSampleGuideSettings(),
     {{"Current Activity", "Idle"},
      {"Hair Style", SAMPLE_HAIR_MODEL},
      {"Wander", "False"},
      {"Draw Gun Animation", SAMPLE_DRAW_GUN_CLIP}}},
    {PALETTE_VIDEO, "sample_intro", {{"Name", "Intro"}, {"Description", "The opening film"}, {"Object", "intro.avi"}}},
    {PALETTE_WIDGET, "sample_score",
     {{"Name", "Score"}, {"Description", "Shows the score"}, {"Size X", "64"}, {"Size Y", "32"}}},
    {PALETTE_SPEECH, "sample_hello", {{"Name", "Hello"}, {"Description", "A spoken greeting"}, {"Object", "hello.wav"}}},
    // What every location needs of its own: a location made from a tile
    // (as an editor places one) starts lit, with no lighting set named.
    {PALETTE_TILE, "default",
     {{"Ambient Light", "64"}, {"Lighting Level", "1.0"}, {"State", "Lights On"}, {"Light Label", ""},
      {"Dark Label", ""}}},
    {PALETTE_PROP, "default", {{"Collision", "True"}, {"Mass", "10"}}},
    {PALETTE_PICKUP, "default", {{"Collision", "True"}, {"Value", "1"}}},
    {PALETTE_DOOR, "default", {{"Door Open Speed", "1.5"}, {"Door Close Speed", "1.5"}}},
    {PALETTE_APROP, "default", {{"Collision", "True"}}},
    {PALETTE_TRIGGER, "default", {{"Visible", "False"}}},
    {PALETTE_SFX, "default", {{"Volume", "100"}, {"Looping", "False"}}},
    {PALETTE_IMAGE, "default", {{"Opacity", "100"}}},
    {PALETTE_CHARACTER, "default", {{"Health", "100"}, {"Walk Speed", "1.4"}}},
    {PALETTE_EFFECT, "default", {{"Duration", "2"}}},
    {PALETTE_VIDEO, "default", {{"Looping", "False"}}},
    // A widget whose entry names no screen of the interface shows pictures
    // of its own.
    {PALETTE_WIDGET, "default", {{"Visible", "True"}, {"Screen", "CUSTOM_SCREEN"}}},
    {PALETTE_SPEECH, "default", {{"Volume", "100"}}},
};

// The key=value lines of a property set, as the dataset reads them.
bool WriteKeyValueFile(FILEWRITER& writer, const char* name, const PROPERTY_MANAGER& properties)
{
  if (!writer.OpenFile(name, FILE_MODE_BINARY, 0))
    return false;
  bool ok = true;
  for (int i = 0; i < properties.GetCount(); ++i)
  {
    const PROPERTY* property = properties.GetAt(i);
    ok = writer.Printf("%s=%s\r\n", property->GetName(), property->GetValue().GetText()) > 0 && ok;
  }
  writer.Close();
  return ok;
}

// The sphere map trigger shapes show: a small, soft highlight on blue, bright
// in the middle and darker towards the rim, as a shiny ball reflects.
bool WriteSphereMap(const std::string& folder)
{
  constexpr uint32_t size = 16;
  std::vector<uint32_t> argb(size * size);
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x)
    {
      const float dx = (float(x) + 0.5f) / float(size) * 2.0f - 1.0f;
      const float dy = (float(y) + 0.5f) / float(size) * 2.0f - 1.0f;
      const float light = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
      const auto channel = [light](float base) { return uint32_t(std::lround(base + (255.0f - base) * light)); };
      argb[y * size + x] = 0xFF000000u | channel(40.0f) << 16 | channel(90.0f) << 8 | channel(170.0f);
    }
  std::vector<uint8_t> bytes;
  if (!EncodeImage(IMAGE_FILE_KIND::TGA, argb.data(), size, size, false, bytes))
    return false;
  std::ofstream file(folder + "/" + TRIGGER_SPHERE_MAP, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(file);
}
} // namespace

bool WriteSampleDataset(const char* dataFolder)
{
  if (!dataFolder || !*dataFolder)
    return false;
  bool ok = true;
  for (const SAMPLE_FILE& file : SAMPLE_FILES)
  {
    const std::string folder = std::string(dataFolder) + "\\" + GetPaletteKindFolder(file.m_Kind);
    ok = CreateFoldersForPath((folder + "\\").c_str()) && ok;
    FILEWRITER_DISK writer(folder.c_str());
    PROPERTY_MANAGER properties;
    for (const auto& [key, value] : file.m_Values)
      properties.Create(key, TYPED_VALUE(value));
    if (file.m_Shared)
      for (const auto& [key, value] : *file.m_Shared)
        properties.Create(key, TYPED_VALUE(value));
    for (const auto& [key, value] : file.m_After)
      properties.Create(key, TYPED_VALUE(value));
    const std::string name = std::string(file.m_Name) + "." + GetPaletteKindExtension(file.m_Kind);
    if (!WriteKeyValueFile(writer, name.c_str(), properties))
    {
      std::fprintf(stderr, "WriteSampleDataset: cannot write %s\\%s\n", folder.c_str(), name.c_str());
      ok = false;
    }
  }
  // The props and effects are built from the stock shapes.
  for (const char* kindFolder : {"Props", "Effects", "Tiles"})
    ok = WriteStockObjects((std::string(dataFolder) + "\\" + kindFolder).c_str()) && ok;
  // The marker under placed objects, read from the props' folder.
  ok = WritePlatformArrow((std::string(dataFolder) + "/" + GetPaletteKindFolder(PALETTE_PROP)).c_str()) && ok;
  // Triggers load their shapes (the stock sphere and cylinder) and the
  // sphere map from their own kind's folder.
  const std::string triggers = std::string(dataFolder) + "/" + GetPaletteKindFolder(PALETTE_TRIGGER);
  ok = CreateFoldersForPath((triggers + "/").c_str()) && WriteStockObjects(triggers.c_str()) && ok;
  ok = WriteSphereMap(triggers) && ok;
  // The sounds the sample plays.
  ok = WriteSampleSounds(dataFolder) && ok;
  // One picture of each kind the 2D side reads.
  ok = WriteSamplePictures(dataFolder) && ok;
  // The guide's skeleton, clips and actions, and the door's animations.
  ok = WriteSampleAnimation(dataFolder) && ok;
  ok = WriteSampleProps(dataFolder) && ok;
  // The desk lamp the guide uses.
  ok = WriteSampleBehaviours(dataFolder) && ok;
  // The pickups, the effects and the props that spark or blow up, with the
  // particle textures they draw with.
  ok = WriteSamplePickups(dataFolder) && ok;
  ok = WriteSampleEffects(dataFolder) && ok;
  return ok;
}
