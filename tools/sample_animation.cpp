#include "tools/sample_animation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "characters/anim_clip.h"
#include "characters/ase_animation.h"
#include "characters/blend_map.h"
#include "characters/body_parts.h"
#include "characters/grasp_action.h"
#include "core/disk_source.h"
#include "core/file_system_utils.h"
#include "core/object_writer.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "objects/hairstyle_controller.h"
#include "scene/bone_node.h"
#include "scene/mesh_builder.h"
#include "scene/mesh_node.h"
#include "scene/object_file.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tools/sample_behaviours.h"
#include "tools/sample_hair.h"
#include "tools/sample_movers.h"

namespace
{
struct SAMPLE_BONE
{
  const char* m_Name;
  int m_Parent; // index in SAMPLE_BONES, -1 under the figure
  VECTOR3 m_Offset; // from the parent, in the parent's frame, metres
  bool m_Boxed = true; // whether the body has a box around its joint
  bool m_Hanging = false; // turned a quarter about z at rest (see below)
};

// A limb that reaches runs along its bones' local -x (the two-bone solve's
// rule): the upper arms are turned a quarter about z at rest, so that their
// -x hangs down, and the elbow and wrist sit along -x below them.
constexpr float QUARTER_TURN = 1.5707964f;

// In the order a walk through the tree meets them (parents first, children
// in turn), so a bone's index is also its place in the skin's bone list. The
// shoulders carry no box: they are there for hair to rest on. Nor do the
// elbows (forearms), which a reaching arm bends. The arms are long enough
// (0.62 m) for a hand held out half the body's width along an aim, lowered.
const SAMPLE_BONE SAMPLE_BONES[] = {
    {"GlobalSRT", -1, {0.0f, 0.0f, 0.0f}},   {"UpperBody", 0, {0.0f, 1.0f, 0.0f}},
    {"Neck", 1, {0.0f, 0.45f, 0.0f}},        {"Head", 2, {0.0f, 0.12f, 0.0f}},
    {"LBicep", 1, {0.22f, 0.4f, 0.0f}, true, true}, {"LForearm", 4, {-0.32f, 0.0f, 0.0f}, false},
    {"LHand", 5, {-0.3f, 0.0f, 0.0f}},       {"RBicep", 1, {-0.22f, 0.4f, 0.0f}, true, true},
    {"RForearm", 7, {-0.32f, 0.0f, 0.0f}, false}, {"RHand", 8, {-0.3f, 0.0f, 0.0f}},
    {"LShoulder", 1, {0.16f, 0.43f, 0.0f}, false}, {"RShoulder", 1, {-0.16f, 0.43f, 0.0f}, false},
    {"LThigh", 0, {0.1f, 0.95f, 0.0f}},      {"LShin", 12, {0.0f, -0.45f, 0.0f}},
    {"LFoot", 13, {0.0f, -0.45f, 0.05f}},    {"RThigh", 0, {-0.1f, 0.95f, 0.0f}},
    {"RShin", 15, {0.0f, -0.45f, 0.0f}},     {"RFoot", 16, {0.0f, -0.45f, 0.05f}},
};
constexpr int SAMPLE_BONE_COUNT = int(sizeof(SAMPLE_BONES) / sizeof(SAMPLE_BONES[0]));

int FindSampleBone(const char* name)
{
  for (int i = 0; i < SAMPLE_BONE_COUNT; ++i)
    if (std::string(SAMPLE_BONES[i].m_Name) == name)
      return i;
  return -1;
}

// A bone's own rotation at rest.
MATRIX BoneRestRotation(int index)
{
  MATRIX rotation;
  if (index >= 0 && SAMPLE_BONES[index].m_Hanging)
    rotation.SetRotationZ(QUARTER_TURN);
  return rotation;
}

// A bone's placement in the figure at rest (its local matrix times its
// parent's, row vectors).
MATRIX BoneRestMatrix(int index)
{
  MATRIX local = BoneRestRotation(index);
  local.SetTranslation(SAMPLE_BONES[index].m_Offset);
  if (SAMPLE_BONES[index].m_Parent < 0)
    return local;
  MATRIX world;
  return MatrixMultiplyAffine(world, local, BoneRestMatrix(SAMPLE_BONES[index].m_Parent));
}

VECTOR3 BoneWorldPosition(int index)
{
  return BoneRestMatrix(index).GetTranslation();
}

// The limbs' bones carry their true lengths (to the next joint along), which
// the two-bone solves of reaching and foot planting work from; the others
// keep the default.
float BoneLength(int index)
{
  static const char* const LIMBS[] = {"LBicep", "LForearm", "RBicep", "RForearm",
                                      "LThigh", "LShin",    "RThigh", "RShin"};
  const std::string name = SAMPLE_BONES[index].m_Name;
  if (std::find(std::begin(LIMBS), std::end(LIMBS), name) == std::end(LIMBS))
    return 1.0f;
  for (int child = index + 1; child < SAMPLE_BONE_COUNT; ++child)
    if (SAMPLE_BONES[child].m_Parent == index)
      return SAMPLE_BONES[child].m_Offset.Length();
  return 1.0f;
}

// A small box around every bone's joint, each vertex bound wholly to its bone:
// coarse, but the figure visibly moves with its skeleton. `keep` picks the
// bones a body part covers (null: all).
MESH* BuildSkinnedBody(bool (*keep)(const char* bone) = nullptr)
{
  MESH_GEOMETRY geometry;
  std::vector<SKIN_ENTRY> entries;
  constexpr float half = 0.06f;
  for (int bone = 0; bone < SAMPLE_BONE_COUNT; ++bone)
  {
    if (!SAMPLE_BONES[bone].m_Boxed || (keep && !keep(SAMPLE_BONES[bone].m_Name)))
      continue;
    const VECTOR3 centre = BoneWorldPosition(bone);
    const int first = int(geometry.m_Positions.size());
    for (int corner = 0; corner < 8; ++corner)
    {
      const VECTOR3 direction((corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f, (corner & 4) ? 1.0f : -1.0f);
      const float length = std::sqrt(3.0f);
      geometry.AddVertex(VECTOR3(centre.x + direction.x * half, centre.y + direction.y * half,
                                 centre.z + direction.z * half),
                         VECTOR3(direction.x / length, direction.y / length, direction.z / length),
                         float(corner & 1), float((corner >> 1) & 1));
      SKIN_ENTRY entry;
      entry.m_InfluenceCount = 1;
      entry.m_Bones[0] = int16_t(bone);
      entry.m_Weights[0] = 1.0f;
      entries.push_back(entry);
    }
    static const int FACES[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                     {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& face : FACES)
      geometry.AddTriangle(first + face[0], first + face[1], first + face[2]);
  }
  return CreateSkinnedMeshFromGeometry(geometry, entries);
}

void AddMeshNode(SCENE_NODE* parent, const char* name, MESH* mesh)
{
  auto* node = new MESH_NODE();
  node->SetName(name);
  node->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  node->SetParent(parent);
  if (mesh)
    node->AddLevel(mesh);
}

std::unique_ptr<SCENE_NODE> BuildSkeleton(bool withBody)
{
  // Every node takes its world matrix from its own position and rotation
  // under its parent: that is what lets a pose written into the bones move
  // them, and the renderer draws no node without a way to place it.
  auto root = std::make_unique<GROUP_NODE>();
  root->SetName("Guide");
  root->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  std::vector<BONE_NODE*> bones;
  for (const SAMPLE_BONE& sample : SAMPLE_BONES)
  {
    auto* bone = new BONE_NODE();
    bone->SetName(sample.m_Name);
    bone->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    bone->m_BoneFlags = BONE_FLAG_SKIN;
    bone->SetPosition(sample.m_Offset);
    const int index = int(bones.size());
    bone->m_Length = BoneLength(index);
    if (sample.m_Hanging)
      bone->SetRotation(BoneRestRotation(index));
    // The body is modelled in the figure's space with every bone at rest: a
    // bone's palette entry (offset x world) must be the identity there, so
    // the offset is the inverse of the bone's rest placement.
    const MATRIX rest = BoneRestMatrix(index);
    bone->m_BindMatrix = rest;
    bone->m_BoneOffset = rest;
    bone->m_BoneOffset.InvertAffine();
    bone->SetParent(sample.m_Parent < 0 ? static_cast<SCENE_NODE*>(root.get()) : bones[size_t(sample.m_Parent)]);
    bones.push_back(bone);
  }
  if (withBody)
  {
    if (MESH* mesh = BuildSkinnedBody())
      AddMeshNode(root.get(), "Body", mesh);
  }
  return root;
}

// The body parts split the boxes: the head file shows the neck and head,
// the torso the upper body and arms, the legs the rest.
bool IsHeadBone(const char* bone)
{
  return std::string(bone) == "Neck" || std::string(bone) == "Head";
}

bool IsLegsBone(const char* bone)
{
  const std::string name(bone);
  return name == "GlobalSRT" || name.find("Thigh") != std::string::npos || name.find("Shin") != std::string::npos ||
         name.find("Foot") != std::string::npos;
}

bool IsTorsoBone(const char* bone)
{
  return !IsHeadBone(bone) && !IsLegsBone(bone);
}

// The head file: the whole skeleton with the face bones (unskinned, so the
// parts' skin indices stay those of the skeleton table), the head's mesh,
// and empty stand-ins for the torso and legs meshes.
std::unique_ptr<SCENE_NODE> BuildHeadPart()
{
  std::unique_ptr<SCENE_NODE> root = BuildSkeleton(false);
  SCENE_NODE* head = FindNodeByName(root.get(), "Head");
  const VECTOR3 offsets[] = {{0.0f, -0.04f, 0.05f},  {0.03f, 0.05f, 0.06f},   {-0.03f, 0.05f, 0.06f},
                             {0.03f, 0.065f, 0.06f}, {-0.03f, 0.065f, 0.06f}, {0.03f, 0.035f, 0.06f},
                             {-0.03f, 0.035f, 0.06f}};
  static_assert(std::size(offsets) == std::size(SAMPLE_FACE_BONES));
  for (size_t i = 0; i < std::size(SAMPLE_FACE_BONES); ++i)
  {
    auto* bone = new BONE_NODE();
    bone->SetName(SAMPLE_FACE_BONES[i]);
    bone->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    bone->SetPosition(offsets[i]);
    bone->SetParent(head);
  }
  AddMeshNode(root.get(), "HeadMesh", BuildSkinnedBody(IsHeadBone));
  AddMeshNode(root.get(), "TorsoMesh", nullptr);
  AddMeshNode(root.get(), "LegsMesh", nullptr);
  return root;
}

// A torso or legs file: exported from the same rig, so it carries the
// skeleton too; only its mesh is taken.
std::unique_ptr<SCENE_NODE> BuildBodyPart(const char* meshName, bool (*keep)(const char* bone))
{
  std::unique_ptr<SCENE_NODE> root = BuildSkeleton(false);
  AddMeshNode(root.get(), meshName, BuildSkinnedBody(keep));
  return root;
}

} // namespace

void AddSampleSwingTrack(ANIM_CLIP& clip, const char* bone, const VECTOR3& axis, const std::vector<float>& angles)
{
  auto track = std::make_unique<NODE_ANIMATION>();
  track->m_NodeName = bone;
  track->m_OwnerName = clip.m_Name;
  const size_t count = angles.size();
  for (size_t i = 0; i < count; ++i)
  {
    track->m_KeyTimes.push_back(count > 1 ? float(i) / float(count - 1) : 0.0f);
    track->m_RotationKeys.push_back(SampleBoneSwing(bone, axis, angles[i]));
  }
  clip.m_Tracks.push_back(std::move(track));
}

std::unique_ptr<ANIM_CLIP> MakeSampleClip(const char* name, float seconds)
{
  auto clip = std::make_unique<ANIM_CLIP>();
  clip->m_Name = name;
  clip->m_StartTime = 0.0f;
  clip->m_EndTime = seconds;
  // Key times run 0..1 over the clip (AddSampleSwingTrack), so the clip's rate
  // stretches them over its length.
  clip->m_TimeScale = 1.0f / seconds;
  return clip;
}

namespace
{

const VECTOR3 SIDEWAYS(1.0f, 0.0f, 0.0f);
const VECTOR3 UPWARDS(0.0f, 1.0f, 0.0f);

std::unique_ptr<ANIM_CLIP> MakeStandClip()
{
  auto clip = MakeSampleClip("GuideStand", 2.0f);
  AddSampleSwingTrack(*clip, "UpperBody", SIDEWAYS, {0.0f, 0.03f, 0.0f});
  AddSampleSwingTrack(*clip, "Head", UPWARDS, {0.0f, 0.1f, -0.1f, 0.0f});
  AddSampleSwingTrack(*clip, "LBicep", SIDEWAYS, {0.05f, 0.08f, 0.05f});
  AddSampleSwingTrack(*clip, "RBicep", SIDEWAYS, {0.05f, 0.08f, 0.05f});
  return clip;
}

std::unique_ptr<ANIM_CLIP> MakeWalkClip()
{
  auto clip = MakeSampleClip("GuideWalk", 1.0f);
  // Legs and arms swing in opposition over one stride of two steps.
  AddSampleSwingTrack(*clip, "LThigh", SIDEWAYS, {0.4f, 0.0f, -0.4f, 0.0f, 0.4f});
  AddSampleSwingTrack(*clip, "RThigh", SIDEWAYS, {-0.4f, 0.0f, 0.4f, 0.0f, -0.4f});
  AddSampleSwingTrack(*clip, "LShin", SIDEWAYS, {0.0f, -0.6f, 0.0f, 0.0f, 0.0f});
  AddSampleSwingTrack(*clip, "RShin", SIDEWAYS, {0.0f, 0.0f, 0.0f, -0.6f, 0.0f});
  AddSampleSwingTrack(*clip, "LBicep", SIDEWAYS, {-0.3f, 0.0f, 0.3f, 0.0f, -0.3f});
  AddSampleSwingTrack(*clip, "RBicep", SIDEWAYS, {0.3f, 0.0f, -0.3f, 0.0f, 0.3f});
  // Foot contacts and lifts as fractions of the cycle, in pairs.
  clip->m_HasPhaseMarkers = true;
  clip->m_PhaseMarkers = {0.0f, 0.1f, 0.5f, 0.6f, 0.25f, 0.75f, 0.3f, 0.8f, 0.45f, 0.95f};
  clip->UpdatePhaseIntervals();
  return clip;
}

std::unique_ptr<ANIM_CLIP> MakeRecoilClip()
{
  auto clip = MakeSampleClip("GuideRecoil", 0.5f);
  AddSampleSwingTrack(*clip, "RBicep", SIDEWAYS, {-1.4f, -1.7f, -1.4f});
  AddSampleSwingTrack(*clip, "RHand", SIDEWAYS, {0.0f, -0.3f, 0.0f});
  AddSampleSwingTrack(*clip, "UpperBody", SIDEWAYS, {0.0f, -0.08f, 0.0f});
  return clip;
}

// A turn on the spot: the root yaws through the angle while the feet step.
std::unique_ptr<ANIM_CLIP> MakeTurnClip(int index)
{
  auto clip = MakeSampleClip(SAMPLE_TURN_CLIP_NAMES[index], SAMPLE_TURN_LENGTHS[index]);
  const float angle = SAMPLE_TURN_ANGLES[index];
  // Quarter steps, so that no key pair is half a turn apart.
  AddSampleSwingTrack(*clip, "GlobalSRT", UPWARDS, {0.0f, angle * 0.25f, angle * 0.5f, angle * 0.75f, angle});
  AddSampleSwingTrack(*clip, "LThigh", SIDEWAYS, {0.0f, 0.25f, 0.0f, 0.0f, 0.0f});
  AddSampleSwingTrack(*clip, "RThigh", SIDEWAYS, {0.0f, 0.0f, 0.0f, 0.25f, 0.0f});
  return clip;
}

// A mouth shape: one frame of the jaw.
std::unique_ptr<ANIM_CLIP> MakeVisemeClip(int viseme)
{
  auto clip = MakeSampleClip(SAMPLE_VISEME_CLIP_NAMES[viseme], 0.1f);
  AddSampleSwingTrack(*clip, "Jaw", SIDEWAYS, {SampleVisemeJawAngle(viseme)});
  return clip;
}

std::unique_ptr<ANIM_CLIP> MakeBlinkClip()
{
  auto clip = MakeSampleClip(SAMPLE_BLINK_CLIP_NAME, 0.3f);
  AddSampleSwingTrack(*clip, "toplidleft", SIDEWAYS, {0.0f, 0.6f, 0.0f});
  AddSampleSwingTrack(*clip, "toplidright", SIDEWAYS, {0.0f, 0.6f, 0.0f});
  AddSampleSwingTrack(*clip, "bottomlidleft", SIDEWAYS, {0.0f, -0.3f, 0.0f});
  AddSampleSwingTrack(*clip, "bottomlidright", SIDEWAYS, {0.0f, -0.3f, 0.0f});
  return clip;
}

// Opens `fileName` in `folder` through an object writer, lets `save` write
// into it and closes it.
template <typename SAVE> bool WriteObjectText(const std::string& folder, const char* fileName, SAVE save)
{
  FILEWRITER_DISK disk(folder.c_str());
  OBJECT_WRITER writer;
  if (!writer.Open(fileName, &disk))
    return false;
  const bool saved = save(writer);
  FILEWRITER* file = writer.GetFile();
  if (file)
    file->Close();
  return saved && !writer.HasFailed();
}

ASE_SCENE_SAMPLES MakeDoorScene(const char* name, bool opening)
{
  ASE_SCENE_SAMPLES scene;
  scene.m_Name = name;
  scene.m_FramesPerSecond = 30;
  scene.m_TicksPerFrame = 160;
  ASE_NODE_SAMPLES door;
  door.m_NodeName = "Door";
  // The file's z is up: the door swings about it and lifts a little off its latch.
  const float from = opening ? 0.0f : 1.5f;
  const float to = opening ? 1.5f : 0.0f;
  door.m_Rotations = {{0, VECTOR3(0.0f, 0.0f, 1.0f), from},
                      {2400, VECTOR3(0.0f, 0.0f, 1.0f), 0.5f * (from + to)},
                      {4800, VECTOR3(0.0f, 0.0f, 1.0f), to}};
  door.m_Positions = {{0, VECTOR3(0.0f, 0.0f, 0.0f)}, {2400, VECTOR3(0.0f, 0.0f, 0.02f)}, {4800, VECTOR3(0.0f, 0.0f, 0.0f)}};
  scene.m_Nodes.push_back(door);
  return scene;
}
} // namespace

QUATERNION SampleBoneSwing(const char* bone, const VECTOR3& axis, float angle)
{
  QUATERNION swing;
  swing.SetFromAxisAngle(axis, angle);
  const int index = bone ? FindSampleBone(bone) : -1;
  bool turned = false;
  for (int i = index; i >= 0 && !turned; i = SAMPLE_BONES[i].m_Parent)
    turned = SAMPLE_BONES[i].m_Hanging;
  // Unturned bones keep the plain turn, its sign included, so that keys
  // interpolate as written.
  if (!turned)
    return swing;
  // The rest turn of the bone (W) and of its parent (P) as the figure has
  // them: the key L with v L P = v W S for the swing S in the figure's axes,
  // that is L = W S P^-1.
  MATRIX own, above;
  for (int i = index; i >= 0; i = SAMPLE_BONES[i].m_Parent)
  {
    MATRIX turned;
    MatrixMultiplyRotation(turned, own, BoneRestRotation(i));
    own = turned;
    if (i != index)
    {
      MatrixMultiplyRotation(turned, above, BoneRestRotation(i));
      above = turned;
    }
  }
  MATRIX key;
  MatrixMultiplyRotation(key, own, swing.ToMatrix());
  MATRIX back = above;
  back.Transpose();
  MatrixMultiplyRotation(key, key, back);
  QUATERNION result;
  result.SetFromMatrix(key);
  result.Normalise();
  return result;
}

float SampleVisemeJawAngle(int viseme)
{
  if (viseme <= 0 || viseme >= int(std::size(SAMPLE_VISEME_CLIP_NAMES)))
    return 0.0f;
  // Distinct openings, wide for the open vowels, narrow for the lip sounds.
  return 0.05f + 0.02f * float((viseme * 5) % 13);
}

bool WriteSampleGuideHead(const char* folder)
{
  if (!folder || !*folder)
    return false;
  std::string head = std::string("Object = ") + SAMPLE_GUIDE_HEAD_OBJECT + "\r\n";
  head += std::string("Blink = ") + SAMPLE_BLINK_CLIP_NAME + "\r\n";
  for (int i = 0; i < int(std::size(SAMPLE_VISEME_CLIP_NAMES)); ++i)
    head += "Viseme " + std::to_string(i) + " = " + SAMPLE_VISEME_CLIP_NAMES[i] + "\r\n";
  std::string poses;
  for (const SAMPLE_WEIGHTED_CLIP& pose : SAMPLE_IDLING_POSES)
  {
    char line[96];
    std::snprintf(line, sizeof(line), "%s,%.2f\r\n", pose.m_Clip, double(pose.m_Weight));
    poses += line;
  }
  FILEWRITER_DISK disk(folder);
  const auto writeText = [&](const char* name, const std::string& text) {
    const bool written =
        disk.Open(name, FILE_MODE_BINARY, 0) != 0 && disk.Write(text.data(), 1, text.size()) == text.size();
    disk.Close();
    return written;
  };
  const bool ok = writeText(SAMPLE_GUIDE_HEAD_FILE, head);
  return writeText(SAMPLE_IDLING_POSES_FILE, poses) && ok;
}

std::unique_ptr<SCENE_NODE> BuildSampleSkeleton()
{
  return BuildSkeleton(true);
}

std::unique_ptr<SCENE_NODE> BuildSampleGuideModel(const char* charactersFolder, const char* name,
                                                  const char* hairPath)
{
  if (!charactersFolder || !*charactersFolder)
    return nullptr;
  FILEREADER_DISK source(charactersFolder);
  std::unique_ptr<SCENE_NODE> body(
      AssembleCharacterModel(&source, SAMPLE_PARTS_NAME, SAMPLE_PARTS_NAME, SAMPLE_PARTS_NAME, nullptr, nullptr));
  if (!body)
    return nullptr;
  // The entity's root takes the body as its only child.
  SCENE_NODE* root = body->InsertRootNode(true, name);
  if (!root)
    return nullptr;
  body.release();
  std::unique_ptr<SCENE_NODE> model(root);
  SCENE_NODE* head = FindNodeByName(model.get(), "Head");
  if (hairPath && *hairPath && head)
  {
    const std::filesystem::path hair(hairPath);
    FILEREADER_DISK hairSource(hair.parent_path().string().c_str());
    if (SCENE_NODE* node = LoadObjectFile(hair.filename().string().c_str(), &hairSource, nullptr))
    {
      node->SetName(HAIR_NODE_NAME);
      node->SetParent(head);
    }
  }
  return model;
}

bool WriteSampleAnimation(const char* dataFolder)
{
  if (!dataFolder || !*dataFolder)
    return false;
  const std::string characters = std::string(dataFolder) + "/" + SAMPLE_CHARACTERS_FOLDER;
  const std::string anims = std::string(dataFolder) + "/" + SAMPLE_ANIMS_FOLDER;
  const std::string props = std::string(dataFolder) + "/" + SAMPLE_PROPS_FOLDER;
  bool ok = true;
  for (const std::string& folder : {characters, anims, props})
    ok = CreateFoldersForPath((folder + "/").c_str()) && ok;

  std::unique_ptr<SCENE_NODE> skeleton = BuildSkeleton(true);
  ok = SaveObjectFileAt(skeleton.get(), (characters + "/" + SAMPLE_SKELETON_FILE).c_str()) != 0 && ok;

  // Each clip goes to the clips' folder and to the characters' source.
  const auto saveClip = [&](const char* fileName, ANIM_CLIP* clip) {
    const bool saved = SaveAnimClip(fileName, clip, anims.c_str(), nullptr);
    return SaveAnimClip(fileName, clip, characters.c_str(), nullptr) && saved;
  };
  for (auto& clip : {MakeStandClip(), MakeWalkClip(), MakeRecoilClip()})
    ok = saveClip(clip->m_Name.c_str(), clip.get()) && ok;
  {
    std::unique_ptr<ANIM_CLIP> idle = MakeStandClip();
    ok = SaveAnimClip(SAMPLE_GUIDE_IDLE_CLIP, idle.get(), characters.c_str(), nullptr) && ok;
  }

  // The upper body carries gestures; the hips and legs keep walking.
  BLEND_MAP map(BLEND_MAP_DEFAULT_NAME);
  std::unique_ptr<SCENE_NODE> bare = BuildSkeleton(false);
  POSE* pose = CreatePoseFromHierarchy(bare.get());
  ok = map.BuildFromPose(pose) && ok;
  for (const char* lower : SAMPLE_LOWER_BONES)
    ok = map.SetWeight(lower, 0.0f) && ok;
  ok = map.Save(BLEND_MAP_DEFAULT_NAME, anims.c_str()) && ok;

  ACTION_DATA grasp;
  grasp.m_Name = "Small Gun Grasp";
  grasp.m_Description = "Holding a small gun in the right hand";
  grasp.m_Pose = "GuideRecoil";
  grasp.m_Prop = "sample_crate";
  grasp.m_LeftHanded = false;
  ok = WriteObjectText(characters, SAMPLE_GRASP_FILE, [&](OBJECT_WRITER& writer) { return grasp.Save(&writer); }) &&
       ok;

  POSE_TIMELINE poses;
  poses.AddPose(0.0f, false, 1.0f, 0.25f, "GuideStand");
  poses.AddPose(1.0f, true, 0.5f, 0.1f, "GuideRecoil");
  poses.AddPose(1.5f, false, 1.0f, 0.25f, "GuideStand");
  ok = WriteObjectText(characters, SAMPLE_POSES_FILE, [&](OBJECT_WRITER& writer) { return poses.Save(&writer); }) &&
       ok;

  // The same guide as three body parts.
  const auto savePart = [&](std::unique_ptr<SCENE_NODE> part, const char* fileName) {
    return SaveObjectFileAt(part.get(), (characters + "/" + fileName).c_str()) != 0;
  };
  ok = savePart(BuildHeadPart(), SAMPLE_HEAD_FILE) && ok;
  ok = savePart(BuildBodyPart("TorsoMesh", IsTorsoBone), SAMPLE_TORSO_FILE) && ok;
  ok = savePart(BuildBodyPart("LegsMesh", IsLegsBone), SAMPLE_LEGS_FILE) && ok;
  for (int i = 0; i < int(std::size(SAMPLE_TURN_CLIP_NAMES)); ++i)
  {
    std::unique_ptr<ANIM_CLIP> clip = MakeTurnClip(i);
    ok = saveClip(clip->m_Name.c_str(), clip.get()) && ok;
  }
  for (int i = 0; i < int(std::size(SAMPLE_VISEME_CLIP_NAMES)); ++i)
  {
    std::unique_ptr<ANIM_CLIP> clip = MakeVisemeClip(i);
    ok = saveClip(clip->m_Name.c_str(), clip.get()) && ok;
  }
  std::unique_ptr<ANIM_CLIP> blink = MakeBlinkClip();
  ok = saveClip(blink->m_Name.c_str(), blink.get()) && ok;
  // His gestures, which the idling list below names, with the talking and
  // listening lists and the lamp's grasp actions.
  ok = WriteSampleGestures(characters.c_str(), anims.c_str()) && ok;
  ok = WriteSampleGuideHead(characters.c_str()) && ok;

  // The character's map: entries go by the place of a node in the model's
  // pose, so it is laid out over the model as the guide assembles it, hair
  // included (the hair is read from the props, where the movers write the
  // same file).
  const std::string hair = props + "/" + SAMPLE_HAIR_MODEL;
  ok = WriteSampleHairObject(hair.c_str()) && ok;
  std::unique_ptr<SCENE_NODE> guide = BuildSampleGuideModel(characters.c_str(), SAMPLE_GUIDE_NAME, hair.c_str());
  BLEND_MAP guideMap(BLEND_MAP_DEFAULT_NAME);
  ok = guide && guideMap.BuildFromPose(CreatePoseFromHierarchy(guide.get())) && ok;
  for (const char* lower : SAMPLE_LOWER_BONES)
    ok = guideMap.SetWeight(lower, 0.0f) && ok;
  ok = guideMap.Save(BLEND_MAP_DEFAULT_NAME, characters.c_str()) && ok;

  FILEWRITER_DISK propWriter(props.c_str());
  ok = SaveAseAnimation(&propWriter, SAMPLE_DOOR_OPENING_FILE, MakeDoorScene("DoorOpening", true)) && ok;
  ok = SaveAseAnimation(&propWriter, SAMPLE_DOOR_CLOSING_FILE, MakeDoorScene("DoorClosing", false)) && ok;
  return ok;
}
