// The guide's gestures are clips made in code on his skeleton and saved by
// the clip writer; the pose lists that weigh them are the plain ".list" text
// activities read; the lamp's grasp actions go through the action writer.
#include "tools/sample_behaviours.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "characters/anim_clip.h"
#include "characters/grasp_action.h"
#include "core/disk_source.h"
#include "core/file_system_utils.h"
#include "core/object_writer.h"
#include "core/quaternion.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_object_factory.h"
#include "game/palette_entry.h"
#include "game/rule.h"
#include "scene/mesh_builder.h"
#include "scene/scene_node.h"
#include "tools/sample_animation.h"
#include "tools/sample_models.h"
#include "tools/sample_movers.h"

namespace
{
const VECTOR3 ACROSS(1.0f, 0.0f, 0.0f); // a turn about x swings a hanging bone forward (negative) or back
const VECTOR3 UPRIGHT(0.0f, 1.0f, 0.0f);
const VECTOR3 FACING(0.0f, 0.0f, 1.0f); // a turn about z swings the right arm out (negative), the left out (positive)

struct LIST_LINE
{
  const char* m_Clip;
  float m_Weight;
};

// While he speaks he explains with his hand, nods and shrugs; while he
// listens he nods, or stands.
const LIST_LINE TALKING_POSES[] = {{SAMPLE_EXPLAIN_CLIP, 2.0f}, {SAMPLE_NOD_CLIP, 1.0f}, {SAMPLE_SHRUG_CLIP, 1.0f}};
const LIST_LINE LISTENING_POSES[] = {{SAMPLE_NOD_CLIP, 2.0f}, {"GuideStand", 1.0f}};

std::vector<std::unique_ptr<ANIM_CLIP>> MakeGestures()
{
  std::vector<std::unique_ptr<ANIM_CLIP>> clips;
  // The right arm goes up at his side and the hand waves.
  auto wave = MakeSampleClip(SAMPLE_WAVE_CLIP, 2.0f);
  AddSampleSwingTrack(*wave, "RBicep", FACING, {0.0f, -2.5f, -2.6f, -2.5f, -2.6f, 0.0f});
  AddSampleSwingTrack(*wave, "RHand", FACING, {0.0f, 0.35f, -0.35f, 0.35f, -0.35f, 0.0f});
  clips.push_back(std::move(wave));
  auto nod = MakeSampleClip(SAMPLE_NOD_CLIP, 1.2f);
  AddSampleSwingTrack(*nod, "Head", ACROSS, {0.0f, 0.3f, 0.0f, 0.3f, 0.0f});
  AddSampleSwingTrack(*nod, "Neck", ACROSS, {0.0f, 0.1f, 0.0f, 0.1f, 0.0f});
  clips.push_back(std::move(nod));
  // Both arms out a little and the hands turned up, the shoulders raised.
  auto shrug = MakeSampleClip(SAMPLE_SHRUG_CLIP, 1.5f);
  AddSampleSwingTrack(*shrug, "LBicep", FACING, {0.0f, 0.45f, 0.45f, 0.0f});
  AddSampleSwingTrack(*shrug, "RBicep", FACING, {0.0f, -0.45f, -0.45f, 0.0f});
  AddSampleSwingTrack(*shrug, "LHand", UPRIGHT, {0.0f, 0.8f, 0.8f, 0.0f});
  AddSampleSwingTrack(*shrug, "RHand", UPRIGHT, {0.0f, -0.8f, -0.8f, 0.0f});
  AddSampleSwingTrack(*shrug, "UpperBody", ACROSS, {0.0f, -0.05f, -0.05f, 0.0f});
  clips.push_back(std::move(shrug));
  // The right forearm comes up in front and the hand turns as he explains.
  auto explain = MakeSampleClip(SAMPLE_EXPLAIN_CLIP, 2.0f);
  AddSampleSwingTrack(*explain, "RBicep", ACROSS, {0.0f, -0.9f, -1.1f, -0.9f, 0.0f});
  AddSampleSwingTrack(*explain, "RHand", UPRIGHT, {0.0f, 0.4f, -0.4f, 0.4f, 0.0f});
  clips.push_back(std::move(explain));
  // The hand goes back to the hip, then the arm comes up in front.
  auto draw = MakeSampleClip(SAMPLE_DRAW_GUN_CLIP, 1.0f);
  AddSampleSwingTrack(*draw, "RBicep", ACROSS, {0.0f, 0.3f, -0.6f, -1.3f});
  AddSampleSwingTrack(*draw, "RHand", ACROSS, {0.0f, -0.5f, 0.0f, 0.0f});
  clips.push_back(std::move(draw));
  // Reaching forward for a switch, leaning in a little; the hand's own
  // track is what a reach replaces.
  auto reach = MakeSampleClip(SAMPLE_LAMP_REACH_CLIP, 1.2f);
  AddSampleSwingTrack(*reach, "RBicep", ACROSS, {0.0f, -0.8f, -1.2f});
  AddSampleSwingTrack(*reach, "RHand", ACROSS, {0.0f, -0.4f, -0.2f});
  AddSampleSwingTrack(*reach, "UpperBody", ACROSS, {0.0f, 0.1f, 0.15f});
  clips.push_back(std::move(reach));
  return clips;
}

bool WriteText(const std::string& folder, const char* name, const std::string& text)
{
  FILEWRITER_DISK disk(folder.c_str());
  const bool written =
      disk.Open(name, FILE_MODE_BINARY, 0) != 0 && disk.Write(text.data(), 1, text.size()) == text.size();
  disk.Close();
  return written;
}

template <size_t N> std::string PoseListText(const LIST_LINE (&lines)[N])
{
  std::string text;
  for (const LIST_LINE& line : lines)
  {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s,%.2f\r\n", line.m_Clip, double(line.m_Weight));
    text += buffer;
  }
  return text;
}

bool WriteAction(const std::string& folder, const char* fileName, const ACTION_DATA& action)
{
  FILEWRITER_DISK disk(folder.c_str());
  OBJECT_WRITER writer;
  if (!writer.Open(fileName, &disk))
    return false;
  const bool saved = action.Save(&writer);
  if (FILEWRITER* file = writer.GetFile())
    file->Close();
  return saved && !writer.HasFailed();
}

// Two ways to take the lamp's switch: from above with the reach clip, or
// lower down with the hand turned, from the explaining gesture.
bool WriteLampActions(const std::string& characters)
{
  const char* const names[] = {"Lamp Switch High", "Lamp Switch Low"};
  const char* const poses[] = {SAMPLE_LAMP_REACH_CLIP, SAMPLE_EXPLAIN_CLIP};
  const float drops[] = {0.03f, -0.03f};
  bool ok = true;
  for (size_t i = 0; i < std::size(SAMPLE_LAMP_GRASP_FILES); ++i)
  {
    ACTION_DATA action;
    action.m_Name = names[i];
    action.m_Description = "Turning the desk lamp's switch with the right hand";
    action.m_Pose = poses[i];
    // Actions are found by the prop's model file.
    action.m_Prop = SAMPLE_DESK_LAMP_MODEL;
    action.m_LeftHanded = false;
    action.m_Matrix.SetIdentity();
    action.m_Matrix.SetTranslation(VECTOR3(0.0f, drops[i], 0.0f));
    ok = WriteAction(characters, SAMPLE_LAMP_GRASP_FILES[i], action) && ok;
  }
  return ok;
}

// A post with a shade, centred on its origin (1.6 m high), and a switch on a
// bracket at shoulder height. A prop's model holds the file's root as its
// first child, the node a reaching hand goes for: the root is the switch,
// and the rest hangs from it. (Placing the prop centres that root over the
// prop's position, so the hand aims at the post at the switch's height.)
bool WriteLampModel(const std::string& folder)
{
  const VECTOR3 switchAt(SAMPLE_DESK_LAMP_SWITCH_AT[0], SAMPLE_DESK_LAMP_SWITCH_AT[1], SAMPLE_DESK_LAMP_SWITCH_AT[2]);
  const VECTOR3 back(-switchAt.x, -switchAt.y, -switchAt.z);
  std::unique_ptr<SCENE_NODE> root = MakeSampleGroup(SAMPLE_DESK_LAMP_SWITCH);
  if (!root)
    return false;
  root->SetPosition(switchAt);
  const float red[3] = {0.8f, 0.1f, 0.1f}, grey[3] = {0.5f, 0.5f, 0.55f}, yellow[3] = {0.95f, 0.85f, 0.3f};
  MESH_GEOMETRY box;
  BuildBoxGeometry(box);
  const bool built =
      MakeSampleMeshNode(box, "Knob", VECTOR3(0.08f, 0.08f, 0.08f), VECTOR3(), VECTOR3(), red, root.get()) &&
      MakeSampleMeshNode(box, "Post", VECTOR3(0.12f, 1.6f, 0.12f), VECTOR3(), back, grey, root.get()) &&
      MakeSampleMeshNode(box, "Bracket", VECTOR3(0.04f, 0.04f, 0.04f), VECTOR3(), back * 0.5f, grey, root.get()) &&
      MakeSampleMeshNode(box, "Shade", VECTOR3(0.4f, 0.25f, 0.4f), VECTOR3(), back + VECTOR3(0.0f, 0.75f, 0.0f),
                         yellow, root.get());
  return built && SaveSampleModel(root.get(), folder + "/" + SAMPLE_DESK_LAMP_MODEL);
}
} // namespace

bool WriteSampleGestures(const char* charactersFolder, const char* animsFolder)
{
  if (!charactersFolder || !*charactersFolder || !animsFolder || !*animsFolder)
    return false;
  const std::string characters(charactersFolder), anims(animsFolder);
  bool ok = CreateFoldersForPath((characters + "/").c_str()) && CreateFoldersForPath((anims + "/").c_str());
  for (const std::unique_ptr<ANIM_CLIP>& clip : MakeGestures())
  {
    ok = SaveAnimClip(clip->m_Name.c_str(), clip.get(), characters.c_str(), nullptr) && ok;
    ok = SaveAnimClip(clip->m_Name.c_str(), clip.get(), anims.c_str(), nullptr) && ok;
  }
  ok = WriteText(characters, SAMPLE_TALKING_POSES_FILE, PoseListText(TALKING_POSES)) && ok;
  ok = WriteText(characters, SAMPLE_LISTENING_POSES_FILE, PoseListText(LISTENING_POSES)) && ok;
  ok = WriteLampActions(characters) && ok;
  if (!ok)
    std::fprintf(stderr, "WriteSampleGestures: cannot write the gestures into %s\n", charactersFolder);
  return ok;
}

bool WriteSampleBehaviours(const char* dataFolder)
{
  if (!dataFolder || !*dataFolder)
    return false;
  const std::string props = std::string(dataFolder) + "/" + GetPaletteKindFolder(PALETTE_PROP);
  bool ok = CreateFoldersForPath((props + "/").c_str());
  ok = WriteLampModel(props) && ok;
  ok = WriteSamplePaletteEntry(props, SAMPLE_DESK_LAMP_ENTRY,
                               {{"Name", "Desk Lamp"},
                                {"Description", "A lamp with a switch on its post"},
                                {"Object", SAMPLE_DESK_LAMP_MODEL},
                                // How a character picks it up ("Grasp").
                                {"Grasp", SAMPLE_LAMP_GRASP_FILES[0]}}) &&
       ok;
  if (!ok)
    std::fprintf(stderr, "WriteSampleBehaviours: cannot write the desk lamp into %s\n", dataFolder);
  return ok;
}

SAMPLE_SETTINGS SampleGuideBehaviourSettings(const char* playerName)
{
  return {{"Idle Target", TYPED_VALUE(SAMPLE_GUIDE_GOAL)},
          {"Watching Active", TYPED_VALUE(true)},
          {"Watching Target", TYPED_VALUE(playerName && *playerName ? playerName : SAMPLE_PLAYER_NAME)}};
}

bool AddSampleBehaviours(GAME& game)
{
  const float* at = SAMPLE_DESK_LAMP_SPOT;
  return AddSamplePlacedObject(game, KIND_PROP, SAMPLE_DESK_LAMP_ENTRY, SAMPLE_DESK_LAMP_NAME,
                               SampleSettingsAt(at[0], at[1], at[2])) != nullptr;
}

bool AddSampleGuideRules(GAME& game)
{
  return AddSampleRule(game, SAMPLE_GUIDE_SETTLES_RULE,
                       {{"Description", TYPED_VALUE(SAMPLE_GUIDE_SETTLES_RULE)},
                        {"Type", TYPED_VALUE("Attribute On Object")},
                        {"TriggerOnceOnly", TYPED_VALUE(true)},
                        {"Trigger Zone", TYPED_VALUE(SAMPLE_GUIDE_GOAL)},
                        {"Cause Entity", TYPED_VALUE(SAMPLE_GUIDE_NAME)},
                        {"Cause Property", TYPED_VALUE("Current Activity")},
                        {"Property Comparison", TYPED_VALUE("equals")},
                        {"Cause Property Level", TYPED_VALUE("Idle")},
                        {"Effect Entity", TYPED_VALUE(SAMPLE_GUIDE_NAME)},
                        {"Effect Method", TYPED_VALUE("Go To")},
                        {"Effect Method Parameter", TYPED_VALUE(SAMPLE_GUIDE_GOAL)},
                        {"Effect Method Parameter 2", TYPED_VALUE("N/A")}}) != nullptr;
}
