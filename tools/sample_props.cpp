// The sample's props: their models and the fan's spin written with the
// system's own writers, their palette entries, and the objects and rules the
// game gains. Positions keep the props clear of the views the end-to-end runs
// check: crates and lamp low in room one, in front of the start; the door in
// the doorway from the corridor into room two; lift, turntable and fan behind
// the start.
#include "tools/sample_props.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "characters/ase_animation.h"
#include "core/disk_source.h"
#include "core/file_system_utils.h"
#include "core/object_memory_writer.h"
#include "core/property_manager.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_object_factory.h"
#include "game/rule.h"
#include "objects/prop.h"
#include "scene/mesh.h"
#include "scene/mesh_builder.h"
#include "scene/mesh_node.h"
#include "scene/object_file.h"
#include "scene/sample_objects.h"
#include "scene/scene_node.h"
#include "tools/sample_animation.h"
#include "tools/sample_game_objects.h"
#include "tools/sample_hall.h"
#include "tools/sample_models.h"
#include "tools/sample_movers.h"

namespace
{
using SETTINGS = SAMPLE_SETTINGS;


// A keyed mesh node of a one-metre box stretched by `size` and moved by
// `offset` (file axes); null on failure.
SCENE_NODE* MakeBoxNode(const char* name, const VECTOR3& size, const VECTOR3& offset)
{
  MESH_GEOMETRY geometry;
  BuildBoxGeometry(geometry);
  return MakeSampleNode(MakeSampleMesh(geometry, size, offset), name, nullptr, VECTOR3());
}

// The door leaf: hinged at the origin, a metre wide along +x, two high and
// ten centimetres thick, in the node the door's animations drive.
bool WriteDoorModel(const std::string& folder)
{
  // Under a root of its own: the animations pose the leaf in its parent's
  // space, and the root is what the door is placed by.
  auto root = std::make_unique<GROUP_NODE>();
  root->SetName("SampleDoor");
  root->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  SCENE_NODE* leaf = MakeBoxNode("Door", VECTOR3(1.0f, 2.0f, 0.1f), VECTOR3(0.5f, 1.0f, 0.0f));
  if (!leaf)
    return false;
  leaf->SetParent(root.get());
  return SaveObjectFileAt(root.get(), (folder + "/" + SAMPLE_DOOR_MODEL).c_str()) != 0;
}

// The fan: a flat bar of blades that spins about its middle.
bool WriteFanModel(const std::string& folder)
{
  std::unique_ptr<SCENE_NODE> fan(MakeBoxNode(SAMPLE_FAN_BLADES, VECTOR3(1.2f, 0.1f, 0.2f), VECTOR3()));
  return fan && SaveObjectFileAt(fan.get(), (folder + "/" + SAMPLE_FAN_MODEL).c_str()) != 0;
}

// One turn of the blades about the file's up axis (z) a second.
ASE_SCENE_SAMPLES MakeFanSpin()
{
  ASE_SCENE_SAMPLES scene;
  scene.m_Name = "FanSpin";
  ASE_NODE_SAMPLES blades;
  blades.m_NodeName = SAMPLE_FAN_BLADES;
  constexpr float QUARTER = 1.5707964f;
  for (int i = 0; i <= 4; ++i)
    blades.m_Rotations.push_back({i * 1200, VECTOR3(0.0f, 0.0f, 1.0f), QUARTER * float(i)});
  scene.m_Nodes.push_back(blades);
  return scene;
}

SETTINGS At(float x, float y, float z)
{
  return SampleSettingsAt(x, y, z);
}

// A rule that calls `method` of `entity` once, `seconds` into the game.
RULE* AddTimedRule(GAME& game, const char* name, float seconds, const char* entity, const char* method)
{
  const std::string level = std::to_string(int(seconds));
  const char* gameName = game.GetName();
  return AddSampleRule(game, name,
                       {{"Description", TYPED_VALUE(name)},
                        {"Type", TYPED_VALUE("Attribute On Object")},
                        {"TriggerOnceOnly", TYPED_VALUE(true)},
                        {"Cause Entity", TYPED_VALUE(gameName ? gameName : "")},
                        {"Cause Property", TYPED_VALUE("Elapsed Game Time")},
                        {"Property Comparison", TYPED_VALUE("is greater than")},
                        {"Cause Property Level", TYPED_VALUE(level.c_str())},
                        {"Effect Entity", TYPED_VALUE(entity)},
                        {"Effect Method", TYPED_VALUE(method)},
                        {"Effect Method Parameter", TYPED_VALUE("N/A")},
                        {"Effect Method Parameter 2", TYPED_VALUE("N/A")}});
}

// A rule that calls `method` of `entity` as anything walks into the zone
// (games have no player entity of their own to name yet).
RULE* AddZoneRule(GAME& game, const char* name, const char* entity, const char* method)
{
  return AddSampleRule(game, name,
                       {{"Description", TYPED_VALUE(name)},
                        {"Type", TYPED_VALUE("Any Entity")},
                        {"Trigger Zone", TYPED_VALUE(SAMPLE_DOOR_ZONE)},
                        {"Effect Entity", TYPED_VALUE(entity)},
                        {"Effect Method", TYPED_VALUE(method)},
                        {"Effect Method Parameter", TYPED_VALUE("N/A")},
                        {"Effect Method Parameter 2", TYPED_VALUE("N/A")}});
}
} // namespace

bool WriteSampleProps(const char* dataFolder)
{
  if (!dataFolder || !*dataFolder)
    return false;
  const std::string props = std::string(dataFolder) + "/" + GetPaletteKindFolder(PALETTE_PROP);
  const std::string doors = std::string(dataFolder) + "/" + GetPaletteKindFolder(PALETTE_DOOR);
  const std::string aprops = std::string(dataFolder) + "/" + GetPaletteKindFolder(PALETTE_APROP);
  bool ok = true;
  for (const std::string& folder : {props, doors, aprops})
    ok = CreateFoldersForPath((folder + "/").c_str()) && ok;
  // The models and clips are read from each kind's folder: they go into
  // each distinct one (all the same folder in this dataset).
  std::vector<std::string> folders;
  for (const std::string& folder : {props, doors, aprops})
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  for (const std::string& folder : folders)
  {
    ok = WriteStockObjects(folder.c_str()) && ok;
    ok = WriteDoorModel(folder) && ok;
    ok = WriteFanModel(folder) && ok;
    FILEWRITER_DISK writer(folder.c_str());
    ok = SaveAseAnimation(&writer, SAMPLE_FAN_ANIMATION, MakeFanSpin()) && ok;
    ok = WritePlatformArrow(folder.c_str()) && ok;
  }

  ok = WriteSamplePaletteEntry(props, SAMPLE_CRATE_ENTRY,
                  {{"Name", "Crate"}, {"Description", "A wooden crate"}, {"Object", SAMPLE_BOX_MODEL}}) &&
       ok;
  ok = WriteSamplePaletteEntry(doors, SAMPLE_DOOR_ENTRY,
                  {{"Name", "Sample Door"},
                   {"Description", "A hinged door"},
                   {"Object", SAMPLE_DOOR_MODEL},
                   {"State", "Closed"},
                   {"Door Open Speed", "1.5"},
                   {"Door Close Speed", "1.5"},
                   {"Opening Animation", SAMPLE_DOOR_OPENING_FILE},
                   {"Closing Animation", SAMPLE_DOOR_CLOSING_FILE}}) &&
       ok;
  ok = WriteSamplePaletteEntry(aprops, SAMPLE_LAMP_ENTRY,
                  {{"Name", "Lamp"},
                   {"Description", "A pillar that glows"},
                   {"Object", SAMPLE_CYLINDER_MODEL},
                   {"Function", "Light"},
                   {"State", "Off"},
                   {"Light Range", "6"},
                   {"Light Dummy", ""}}) &&
       ok;
  ok = WriteSamplePaletteEntry(aprops, SAMPLE_LIFT_ENTRY,
                  {{"Name", "Lift"},
                   {"Description", "A platform that rides up and down"},
                   {"Object", SAMPLE_BOX_MODEL},
                   {"Function", "Platform"}}) &&
       ok;
  ok = WriteSamplePaletteEntry(aprops, SAMPLE_TURNTABLE_ENTRY,
                  {{"Name", "Turntable"},
                   {"Description", "A table that turns a quarter at a time"},
                   {"Object", SAMPLE_BOX_MODEL},
                   {"Function", "Rotator"}}) &&
       ok;
  ok = WriteSamplePaletteEntry(aprops, SAMPLE_FAN_ENTRY,
                  {{"Name", "Fan"},
                   {"Description", "A fan that spins up and winds down"},
                   {"Object", SAMPLE_FAN_MODEL},
                   {"Function", "Two State Anim"}}) &&
       ok;
  // The modelled hall, whose pillar the scene compiler imports as a prop.
  ok = WriteSampleHall(dataFolder) && ok;
  // The things that move or change by themselves come with them.
  ok = WriteSampleMovers(dataFolder) && ok;
  if (!ok)
    std::fprintf(stderr, "WriteSampleProps: cannot write the props into %s\n", dataFolder);
  return ok;
}

bool AddSampleProps(GAME& game)
{
  // Positions are stored as placed: the game is of a version that keeps
  // them, not one whose props were shifted by their re-centring.
  // Flagged as a loaded game keeps it, so that the sample saves back alike.
  if (PROPERTY* version = game.GetProperties().Find("AppVersion"))
  {
    version->SetValue(TYPED_VALUE(PROP_POSITION_FIX_VERSION));
    version->SetFlags(PROPERTY::READONLY);
  }

  bool ok = true;
  auto place = [&game, &ok](int kind, const char* entry, const char* name, const SETTINGS& settings) {
    ok = AddSamplePlacedObject(game, kind, entry, name, settings) != nullptr && ok;
  };
  // Crates on the floor of room one, low in front of the start.
  const float crates[][2] = {{-6.0f, 14.0f}, {-12.0f, 14.0f}, {-12.0f, 15.2f}};
  for (size_t i = 0; i < std::size(SAMPLE_CRATE_NAMES); ++i)
    place(KIND_PROP, SAMPLE_CRATE_ENTRY, SAMPLE_CRATE_NAMES[i], At(crates[i][0], 0.5f, crates[i][1]));
  // The door: hinged on the left post, on the corridor side of the doorway
  // into room two.
  place(KIND_DOOR, SAMPLE_DOOR_ENTRY, SAMPLE_DOOR_NAME, At(-10.0f, 0.0f, 23.85f));
  // The zone before it, in the corridor.
  place(KIND_TRIGGER, SAMPLE_ZONE_ENTRY, SAMPLE_DOOR_ZONE,
        SampleSettingsWith(At(-9.0f, 1.0f, 20.5f), {{"Scale", TYPED_VALUE(1.5f)},
                                      {"Height", TYPED_VALUE(1.0f)},
                                      {"TriggerType", TYPED_VALUE("Cylinder")}}));
  // The lamp beside the crates, dark until someone heads for the door.
  place(KIND_ACTIVE_PROP, SAMPLE_LAMP_ENTRY, SAMPLE_LAMP_NAME,
        SampleSettingsWith(At(-7.0f, 0.5f, 16.5f), {{"State", TYPED_VALUE("Off")},
                                      {"Light Range", TYPED_VALUE("6")},
                                      {"Light Dummy", TYPED_VALUE("")}}));
  // The lift rises two metres over two seconds.
  place(KIND_ACTIVE_PROP, SAMPLE_LIFT_ENTRY, SAMPLE_LIFT_NAME,
        SampleSettingsWith(At(-4.0f, 0.5f, 4.0f), {{"Platform Step Size", TYPED_VALUE(2.0f)},
                                     {"Platform Speed", TYPED_VALUE(1.0f)},
                                     {"Start Height", TYPED_VALUE(0.0f)},
                                     {"End Height", TYPED_VALUE(1.0f)},
                                     {"Platform Current Step", TYPED_VALUE(int32_t(0))},
                                     {"State", TYPED_VALUE("At Start")},
                                     {"Platform Position", TYPED_VALUE(0.0f)},
                                     {"Target X Position", TYPED_VALUE(0.0f)},
                                     {"Target Y Position", TYPED_VALUE(2.0f)},
                                     {"Target Z Position", TYPED_VALUE(0.0f)}}));
  place(KIND_ACTIVE_PROP, SAMPLE_TURNTABLE_ENTRY, SAMPLE_TURNTABLE_NAME,
        SampleSettingsWith(At(-4.0f, 0.5f, 9.0f), {{"Turn size (degrees)", TYPED_VALUE("90")},
                                     {"Time To Turn", TYPED_VALUE("2")},
                                     {"State", TYPED_VALUE("Stopped")}}));
  place(KIND_ACTIVE_PROP, SAMPLE_FAN_ENTRY, SAMPLE_FAN_NAME,
        SampleSettingsWith(At(-16.0f, 1.5f, 10.0f), {{"Running Animation", TYPED_VALUE(SAMPLE_FAN_ANIMATION)},
                                       {"Animation Speed", TYPED_VALUE("1")},
                                       {"Starting Label", TYPED_VALUE("Spinning Up")},
                                       {"Running Label", TYPED_VALUE("Spinning")},
                                       {"Stopping Label", TYPED_VALUE("Winding Down")},
                                       {"Stopped Label", TYPED_VALUE("Still")},
                                       {"Animation State", TYPED_VALUE("Still")},
                                       {"Start Method Label", TYPED_VALUE("Switch On")},
                                       {"Stop Method Label", TYPED_VALUE("Switch Off")}}));
  // The pillar of the modelled hall.
  ok = AddSampleHallPillar(game) && ok;
  if (!ok)
    return false;

  // Anyone heading for the door opens it and lights the lamp; a few seconds
  // in, the lift rises, the turntable turns and the fan starts.
  return AddZoneRule(game, "Open the door", SAMPLE_DOOR_NAME, "Open") &&
         AddZoneRule(game, "Light the lamp", SAMPLE_LAMP_NAME, "Turn On") &&
         AddTimedRule(game, "Raise the lift", 2.0f, SAMPLE_LIFT_NAME, "Go to End") &&
         AddTimedRule(game, "Turn the table", 2.0f, SAMPLE_TURNTABLE_NAME, "Turn Clockwise") &&
         AddTimedRule(game, "Start the fan", 2.0f, SAMPLE_FAN_NAME, "Switch On");
}
