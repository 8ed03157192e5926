// The sample's movers. The rover waits beside the guide's spot in room one;
// the robot, the counter, the mannequin and the face stand behind the
// player's start, out of the views the end-to-end runs check.
//
// The route into room two leads through the open half of the doorway, past
// the door's leaf. The door's own rule opens it for whoever zones report
// (characters, the player, robots); a rover is none of those, so a rule of
// its own opens the door as the rover comes into the zone before it.
#include "tools/sample_movers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/file_system_utils.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_object_factory.h"
#include "game/palette_entry.h"
#include "game/rule.h"
#include "tools/sample_behaviours.h"
#include "tools/sample_game_objects.h"
#include "tools/sample_hair.h"
#include "tools/sample_props.h"

namespace
{
using SETTINGS = SAMPLE_SETTINGS;


// A place, a scale and the models' own size.
SETTINGS At(const VECTOR3& at, float scale = 1.0f)
{
  return SampleSettingsWith(SampleSettingsAt(at.x, at.y, at.z), {{"Scale", TYPED_VALUE(scale)}});
}

// The effect part of a rule: `method` of `entity` with one argument.
SETTINGS Effect(const char* entity, const char* method, const char* parameter, const char* parameter2 = "N/A")
{
  return {{"Effect Entity", TYPED_VALUE(entity)},
          {"Effect Method", TYPED_VALUE(method)},
          {"Effect Method Parameter", TYPED_VALUE(parameter)},
          {"Effect Method Parameter 2", TYPED_VALUE(parameter2)}};
}

// Fires once, on the game's first frame: a condition that never holds,
// negated.
bool AddStartRule(GAME& game, const char* description, const SETTINGS& effect)
{
  return AddSampleRule(game, description,
                       SampleSettingsWith({{"Description", TYPED_VALUE(description)},
                             {"Negate Condition", TYPED_VALUE(true)},
                             {"Number Uses", TYPED_VALUE(1)}},
                            effect)) != nullptr;
}

// Fires once each time `entity` comes into `zone` (it need not be a kind
// that zones report: the zone is asked about the entity itself).
bool AddArrivalRule(GAME& game, const char* description, const char* entity, const char* zone, const SETTINGS& effect)
{
  return AddSampleRule(game, description,
                       SampleSettingsWith({{"Description", TYPED_VALUE(description)},
                             {"Type", TYPED_VALUE("Attribute On Object")},
                             {"TriggerOnceOnly", TYPED_VALUE(true)},
                             {"Trigger Zone", TYPED_VALUE(zone)},
                             {"Cause Entity", TYPED_VALUE(entity)},
                             {"Cause Property", TYPED_VALUE("Active")},
                             {"Property Comparison", TYPED_VALUE("equals")},
                             {"Cause Property Level", TYPED_VALUE("True")}},
                            effect)) != nullptr;
}
} // namespace

bool WriteSampleMovers(const char* dataFolder)
{
  if (!dataFolder || !*dataFolder)
    return false;
  const std::string aprops = std::string(dataFolder) + "/" + GetPaletteKindFolder(PALETTE_APROP);
  bool ok = CreateFoldersForPath((aprops + "/").c_str());
  // The hair is read from the props' folder, the models from the active
  // props': each distinct folder gets them.
  std::vector<std::string> folders{aprops};
  const std::string props = std::string(dataFolder) + "/" + GetPaletteKindFolder(PALETTE_PROP);
  if (props != aprops)
    folders.push_back(props);
  for (const std::string& folder : folders)
  {
    ok = CreateFoldersForPath((folder + "/").c_str()) && ok;
    ok = WriteSampleHairObject((folder + "/" + SAMPLE_HAIR_MODEL).c_str()) && ok;
    ok = WriteSampleMannequinObject((folder + "/" + SAMPLE_MANNEQUIN_MODEL).c_str()) && ok;
    ok = WriteSampleFaceObject((folder + "/" + SAMPLE_FACE_MODEL).c_str()) && ok;
  }

  ok = WriteSamplePaletteEntry(aprops, SAMPLE_ROVER_ENTRY,
                  {{"Name", "Rover"},
                   {"Description", "A cart that drives itself"},
                   {"Object", SAMPLE_BOX_MODEL},
                   {"Function", "Vehicle"}}) &&
       ok;
  ok = WriteSamplePaletteEntry(aprops, SAMPLE_ROBOT_ENTRY,
                  {{"Name", "Robot"},
                   {"Description", "A toy robot"},
                   {"Object", SAMPLE_CYLINDER_MODEL},
                   {"Function", "Robot"},
                   {"State", "Stopped"},
                   {"Robot Speed", "1.2"},
                   {"Robot Step Size", "1"},
                   {"Robot Turn Angle", "90"},
                   {"Turn Duration", "1"}}) &&
       ok;
  const std::string countMax = std::to_string(SAMPLE_COUNT_MAX);
  ok = WriteSamplePaletteEntry(aprops, SAMPLE_COUNTER_ENTRY,
                  {{"Name", "Counter"},
                   {"Description", "Counts the visits to a zone"},
                   {"Object", SAMPLE_BOX_MODEL},
                   {"Function", "Counter"},
                   {"Count Max", countMax.c_str()}}) &&
       ok;
  ok = WriteSamplePaletteEntry(aprops, SAMPLE_MANNEQUIN_ENTRY,
                  {{"Name", "Mannequin"},
                   {"Description", "A stand that wears hair"},
                   {"Object", SAMPLE_MANNEQUIN_MODEL},
                   {"Function", "Hairstyle"},
                   {"Hair Style", SAMPLE_HAIR_MODEL}}) &&
       ok;
  ok = WriteSamplePaletteEntry(aprops, SAMPLE_FACE_ENTRY,
                  {{"Name", "Face"},
                   {"Description", "A face that can smile"},
                   {"Object", SAMPLE_FACE_MODEL},
                   {"Function", "Vertexdeformer"},
                   {"Mesh Name", SAMPLE_FACE_NODE}}) &&
       ok;
  if (!ok)
    std::fprintf(stderr, "WriteSampleMovers: cannot write the movers into %s\n", dataFolder);
  return ok;
}

bool AddSampleMovers(GAME& game)
{
  bool ok = true;
  auto place = [&game, &ok](const char* entry, const char* name, const SETTINGS& settings) {
    ok = AddSamplePlacedObject(game, KIND_ACTIVE_PROP, entry, name, settings) != nullptr && ok;
  };
  // A small cart beside the guide's spot, that keeps still unless sent.
  VECTOR3 rover = SampleRoverSpot();
  rover.y = 0.3f;
  place(SAMPLE_ROVER_ENTRY, SAMPLE_ROVER_NAME, SampleSettingsWith(At(rover, 0.6f), {{"Wander", TYPED_VALUE(false)}}));
  place(SAMPLE_ROBOT_ENTRY, SAMPLE_ROBOT_NAME,
        SampleSettingsWith(At(VECTOR3(-6.0f, 0.25f, 7.0f), 0.5f), {{"State", TYPED_VALUE("Stopped")}}));
  // The counter stands beside the zone it counts.
  place(SAMPLE_COUNTER_ENTRY, SAMPLE_COUNTER_NAME,
        SampleSettingsWith(At(VECTOR3(-16.5f, 0.25f, 7.0f), 0.5f),
             {{"Count", TYPED_VALUE(int32_t(0))}, {"Count Max", TYPED_VALUE(int32_t(SAMPLE_COUNT_MAX))}}));
  place(SAMPLE_MANNEQUIN_ENTRY, SAMPLE_MANNEQUIN_NAME,
        SampleSettingsWith(At(VECTOR3(-7.5f, 0.0f, 3.0f)), {{"Hair Style", TYPED_VALUE(SAMPLE_HAIR_MODEL)}}));
  place(SAMPLE_FACE_ENTRY, SAMPLE_FACE_NAME,
        SampleSettingsWith(At(VECTOR3(-11.0f, 1.5f, 2.0f)),
             {{"Mesh Name", TYPED_VALUE(SAMPLE_FACE_NODE)}, {SAMPLE_SMILE_MODIFIER, TYPED_VALUE(0.0f)}}));
  if (!ok)
    return false;

  // The robot follows the player whenever it stands still: the rule tries
  // again each frame until there is a player to follow.
  const std::string named = game.GetPlayerName();
  const std::string player = named.empty() ? SAMPLE_PLAYER_NAME : named;
  ok = AddSampleRule(game, "Robot follows the player",
                     SampleSettingsWith({{"Description", TYPED_VALUE("Robot follows the player")},
                           {"Type", TYPED_VALUE("Attribute On Object")},
                           {"Cause Entity", TYPED_VALUE(SAMPLE_ROBOT_NAME)},
                           {"Cause Property", TYPED_VALUE("State")},
                           {"Property Comparison", TYPED_VALUE("equals")},
                           {"Cause Property Level", TYPED_VALUE("Stopped")}},
                          Effect(SAMPLE_ROBOT_NAME, "Follow", player.c_str()))) != nullptr;
  // Each visit to the sphere zone counts once; the first makes the face smile.
  ok = ok && AddSampleRule(game, "Count the visits",
                           SampleSettingsWith({{"Description", TYPED_VALUE("Count the visits")},
                                 {"Type", TYPED_VALUE("Any Entity")},
                                 {"TriggerOnceOnly", TYPED_VALUE(true)},
                                 {"Trigger Zone", TYPED_VALUE(SAMPLE_COUNTED_ZONE)}},
                                Effect(SAMPLE_COUNTER_NAME, "Increment", "N/A"))) != nullptr;
  ok = ok && AddSampleRule(game, "Smile at the first visit",
                           SampleSettingsWith({{"Description", TYPED_VALUE("Smile at the first visit")},
                                 {"Type", TYPED_VALUE("Attribute On Object")},
                                 {"TriggerOnceOnly", TYPED_VALUE(true)},
                                 {"Cause Entity", TYPED_VALUE(SAMPLE_COUNTER_NAME)},
                                 {"Cause Property", TYPED_VALUE("Count")},
                                 {"Property Comparison", TYPED_VALUE("is greater than")},
                                 {"Cause Property Level", TYPED_VALUE("0")}},
                                Effect(SAMPLE_FACE_NAME, "Set Property", SAMPLE_SMILE_MODIFIER, "1"))) != nullptr;
  // At the start the rover and the guide set off through the door into room
  // two: the guide to use the desk lamp beside his meeting place, where he
  // then idles.
  return ok &&
         AddStartRule(game, "Rover drives into room two",
                      Effect(SAMPLE_ROVER_NAME, "Move To And Stop", SAMPLE_ROVER_GOAL)) &&
         AddArrivalRule(game, "Rover opens the door", SAMPLE_ROVER_NAME, SAMPLE_DOOR_ZONE,
                        Effect(SAMPLE_DOOR_NAME, "Open", "N/A")) &&
         AddStartRule(game, "Guide walks into room two", Effect(SAMPLE_GUIDE_NAME, "Use", SAMPLE_DESK_LAMP_NAME));
}
