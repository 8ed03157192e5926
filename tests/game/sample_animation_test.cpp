// The guide's animation files in the sample: each reads back through its own
// reader, and two writes give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include "characters/anim_clip.h"
#include "characters/ase_animation.h"
#include "characters/blend_map.h"
#include "characters/body_parts.h"
#include "characters/clip_node.h"
#include "characters/grasp_action.h"
#include "characters/viseme_node.h"
#include "core/disk_source.h"
#include "scene/mesh.h"
#include "scene/mesh_node.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_animation.h"
#include "tools/sample_behaviours.h"

namespace
{
// The 18 bones of the sample figure. The tests use the list to check the skeleton, the targets of
// the clip tracks, the blend map and the bone and vertex counts, so it must match the written
// figure name for name.
const char* const BONE_NAMES[] = {"GlobalSRT", "UpperBody", "Neck",      "Head",      "LBicep", "LForearm",
                                  "LHand",     "RBicep",    "RForearm",  "RHand",     "LThigh", "LShin",
                                  "LFoot",     "RThigh",    "RShin",     "RFoot",     "LShoulder", "RShoulder"};
// The bones without a box of the body (hair rests on the shoulders; the
// elbows only bend a reaching arm).
constexpr int UNBOXED_BONES = 4;

// Writes the whole set of sample files into a temporary folder before each test; the tests then
// load them back through the program's own readers and compare names, keys and angles with what
// the sample should hold. No state passes from one test to the next, since each has its own
// folder.
class SAMPLE_ANIMATION_TEST : public ::testing::Test
{
protected:
  // A failed write is fatal here, so no test body runs on a half-filled folder.
  void SetUp() override { ASSERT_TRUE(WriteSampleAnimation(m_Folder.Path().string().c_str())); }
  // Gives the path of one sub-folder, named by one of the sample folder constants.
  std::string Folder(const char* kind) const { return (m_Folder.Path() / kind).string(); }

  TEMP_FOLDER m_Folder;
};

// Searches the node and everything below it, depth first. Null gives false, so the result of a
// failed FindNodeByName can be passed straight in.
bool HasSkinnedMesh(SCENE_NODE* node)
{
  if (!node)
    return false;
  if (auto* meshNode = dynamic_cast<MESH_NODE*>(node))
    if (meshNode->GetLevelCount() > 0 && meshNode->GetLevel(0)->IsSkinned())
      return true;
  for (int i = 0; i < node->GetChildCount(); ++i)
    if (HasSkinnedMesh(node->GetChild(i)))
      return true;
  return false;
}
} // namespace

TEST_F(SAMPLE_ANIMATION_TEST, SkeletonReloadsWithItsBonesAndBody)
{
  FILEREADER_DISK source(Folder(SAMPLE_CHARACTERS_FOLDER).c_str());
  std::unique_ptr<SCENE_NODE> root(LoadObjectFile(SAMPLE_SKELETON_FILE, &source, nullptr));
  ASSERT_TRUE(root);
  for (const char* name : BONE_NAMES)
    EXPECT_NE(FindNodeByName(root.get(), name), nullptr) << name;
  // The hands hang from the upper body, the feet from the legs.
  EXPECT_NE(FindNodeByName(FindNodeByName(root.get(), "UpperBody"), "RHand"), nullptr);
  // The right foot must not turn up below the left thigh, which shows that the legs are separate
  // branches.
  EXPECT_EQ(FindNodeByName(FindNodeByName(root.get(), "LThigh"), "RFoot"), nullptr);
  EXPECT_TRUE(HasSkinnedMesh(root.get()));
}

// Loads each listed clip and holds its tracks against the bone list; the phase markers are then
// checked on the walk alone.
TEST_F(SAMPLE_ANIMATION_TEST, ClipsLoadWithTheirTracksAndTheWalkItsMarkers)
{
  FILEREADER_DISK source(Folder(SAMPLE_ANIMS_FOLDER).c_str());
  for (const char* name : SAMPLE_CLIP_NAMES)
  {
    std::unique_ptr<ANIM_CLIP> clip = LoadAnimClip(name, &source);
    ASSERT_TRUE(clip) << name;
    EXPECT_EQ(clip->m_Name, name);
    EXPECT_GT(clip->GetTrackCount(), 0) << name;
    EXPECT_GT(clip->m_EndTime, clip->m_StartTime) << name;
    for (int i = 0; i < clip->GetTrackCount(); ++i)
    {
      const NODE_ANIMATION* track = clip->GetTrack(i);
      // Compares text and not pointers, because m_NodeName is a std::string.
      EXPECT_NE(std::find(std::begin(BONE_NAMES), std::end(BONE_NAMES), track->m_NodeName), std::end(BONE_NAMES))
          << name << " drives " << track->m_NodeName;
      // Each key time needs its rotation key; with unequal lists the keys could not be paired by
      // index.
      EXPECT_EQ(track->m_RotationKeys.size(), track->m_KeyTimes.size());
    }
    // The name is turned into a std::string so that the text is compared; among the listed clips
    // just "GuideWalk" may have markers.
    EXPECT_EQ(clip->m_HasPhaseMarkers, std::string(name) == "GuideWalk") << name;
  }
  std::unique_ptr<ANIM_CLIP> walk = LoadAnimClip("GuideWalk", &source);
  ASSERT_TRUE(walk);
  // Compared exactly, so the file must keep each float unchanged. The values are not in ascending
  // order: 0.25 follows 0.6.
  const std::array<float, ANIM_PHASE_MARKER_COUNT> markers = {0.0f, 0.1f, 0.5f, 0.6f, 0.25f,
                                                              0.75f, 0.3f, 0.8f, 0.45f, 0.95f};
  EXPECT_EQ(walk->m_PhaseMarkers, markers);
  // The intervals are derived again on reading.
  EXPECT_NE(walk->m_PhaseIntervals, (std::array<float, ANIM_PHASE_MARKER_COUNT>{}));
  // A division by zero while deriving an interval would show up here as infinity or NaN.
  for (float interval : walk->m_PhaseIntervals)
    EXPECT_TRUE(std::isfinite(interval)) << interval;
}

// The map must give weight 0 to the root and the legs and 1 to the rest, with no values in
// between.
TEST_F(SAMPLE_ANIMATION_TEST, BlendMapKeepsTheLegsOutOfTheUpperBody)
{
  FILEREADER_DISK source(Folder(SAMPLE_ANIMS_FOLDER).c_str());
  BLEND_MAP map;
  ASSERT_TRUE(map.Load(&source, "UpperBody.bmap"));
  EXPECT_EQ(map.GetName(), "UpperBody");
  int found = 0;
  for (int i = 0; i < map.GetCount(); ++i)
  {
    const BLEND_MAP_ENTRY* entry = map.GetEntry(i);
    const std::string& bone = entry->m_BoneName;
    // Entries without a bone name are passed over and not counted.
    if (bone.empty())
      continue;
    ++found;
    // Parts of names cover both sides at once: "Thigh" matches LThigh and RThigh. Of the 18 bones,
    // 7 count as lower and 11 as upper.
    const bool lower = bone == "GlobalSRT" || bone.find("Thigh") != std::string::npos ||
                       bone.find("Shin") != std::string::npos || bone.find("Foot") != std::string::npos;
    EXPECT_EQ(entry->m_Weight, lower ? 0.0f : 1.0f) << bone;
  }
  // Every bone, and the figure's own record, has its entry.
  EXPECT_EQ(found, int(std::size(BONE_NAMES)) + 1);
}

// The grasp action names its pose, "GuideRecoil", and the pose list must hold a pose of that name.
TEST_F(SAMPLE_ANIMATION_TEST, GraspActionAndPoseListReadBack)
{
  FILEREADER_DISK source(Folder(SAMPLE_CHARACTERS_FOLDER).c_str());
  ACTION_DATA action;
  ASSERT_TRUE(action.LoadFromSource(&source, SAMPLE_GRASP_FILE));
  EXPECT_EQ(action.m_Name, "Small Gun Grasp");
  EXPECT_EQ(action.m_Pose, "GuideRecoil");
  EXPECT_FALSE(action.m_LeftHanded);

  // The pose list is parsed from text in memory, so the file is read whole first.
  const std::string text = m_Folder.ReadFile(std::string(SAMPLE_CHARACTERS_FOLDER) + "/" + SAMPLE_POSES_FILE);
  POSE_TIMELINE poses;
  ASSERT_TRUE(poses.Load(text.c_str()));
  // Fatal, since pose 1 is dereferenced below.
  ASSERT_EQ(poses.GetCount(), 3);
  EXPECT_EQ(poses.GetPose(1)->m_Name, "GuideRecoil");
  EXPECT_EQ(poses.GetPose(1)->m_Time, 1.0f);
  EXPECT_TRUE(poses.GetPose(1)->m_NextEventPose);
}

// Each file must hold three keys for the door, and the two movements must meet at the same
// rotation.
TEST_F(SAMPLE_ANIMATION_TEST, DoorAnimationsOpenAndClose)
{
  FILEREADER_DISK source(Folder(SAMPLE_PROPS_FOLDER).c_str());
  std::unique_ptr<ANIM_CLIP> opening = LoadAseAnimation(SAMPLE_DOOR_OPENING_FILE, &source, "");
  std::unique_ptr<ANIM_CLIP> closing = LoadAseAnimation(SAMPLE_DOOR_CLOSING_FILE, &source, "");
  ASSERT_TRUE(opening);
  ASSERT_TRUE(closing);
  const NODE_ANIMATION* open = opening->FindTrack("Door");
  const NODE_ANIMATION* close = closing->FindTrack("Door");
  // Both tracks are checked before they are used, because a lookup that finds nothing gives null.
  ASSERT_TRUE(open && close);
  ASSERT_EQ(open->GetKeyCount(), 3);
  ASSERT_EQ(close->GetKeyCount(), 3);
  // The opening ends where the closing starts: swung about the up axis.
  EXPECT_LT(open->m_KeyTimes.front(), open->m_KeyTimes.back());
  const QUATERNION& opened = open->m_RotationKeys.back();
  const QUATERNION& closingStart = close->m_RotationKeys.front();
  // The dot product of two unit quaternions is 1 or -1 when they stand for the same rotation, as q
  // and -q turn alike; hence the absolute value.
  EXPECT_NEAR(std::fabs(opened.x * closingStart.x + opened.y * closingStart.y + opened.z * closingStart.z +
                        opened.w * closingStart.w),
              1.0f, 1e-5f);
  // A w of 1 or -1 means no rotation: the door starts shut.
  EXPECT_NEAR(std::fabs(open->m_RotationKeys.front().w), 1.0f, 1e-5f);
  // For a turn about y, the y part is the sine of half the angle, so more than 0.5 means a swing
  // of over 60 degrees.
  EXPECT_GT(std::fabs(opened.y), 0.5f);
}

// Writes the sample a second time into another folder and compares the files byte by byte, so
// nothing that differs between runs may get into them.
TEST_F(SAMPLE_ANIMATION_TEST, SecondWriteGivesTheSameBytes)
{
  TEMP_FOLDER again;
  ASSERT_TRUE(WriteSampleAnimation(again.Path().string().c_str()));
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Folder.Path()))
  {
    // The recursive walk also yields folders, which have no content to compare.
    if (!entry.is_regular_file())
      continue;
    // The two roots differ, so files are paired by their path below the root.
    const std::string relative = std::filesystem::relative(entry.path(), m_Folder.Path()).string();
    EXPECT_EQ(m_Folder.ReadFile(relative), again.ReadFile(relative)) << relative;
    ++files;
  }
  // ... + the blink clip, the head file and the idling pose list; the
  // characters' copies of every clip, the idle clip, the character's blend
  // map and the hair it was laid out with; the gestures in both folders,
  // the talking and listening lists and the lamp's grasp actions.
  const int clips = 3 + int(std::size(SAMPLE_TURN_CLIP_NAMES)) + int(std::size(SAMPLE_VISEME_CLIP_NAMES)) + 1;
  // The gesture clips count twice, as they lie in both folders; the 2 stands for the talking and
  // listening lists.
  const int gestures = 2 * int(std::size(SAMPLE_GESTURE_CLIP_NAMES)) + 2 + int(std::size(SAMPLE_LAMP_GRASP_FILES));
  // The total must change with the sample: a file added or dropped by the writer fails here even
  // when both writes agree.
  EXPECT_EQ(files, 9 + clips + 2 + clips + 1 + 1 + 1 + gestures);
}

namespace
{
// The angle of a rotation about the y axis (signed by the axis).
float Yaw(const QUATERNION& q)
{
  // Holds for turns about y alone, where y and w are the sine and cosine of half the angle. A
  // quarter turn has y and w of about 0.707, so atan2 gives 45 degrees in radians and doubling
  // gives 90.
  return 2.0f * std::atan2(q.y, q.w);
}

// Counts the node itself and everything below it. The node is dereferenced at once, so it must not
// be null.
int CountKind(SCENE_NODE* node, uint32_t kind)
{
  int count = node->HasKind(kind) ? 1 : 0;
  for (int i = 0; i < node->GetChildCount(); ++i)
    count += CountKind(node->GetChild(i), kind);
  return count;
}

// Every track of the clip drives a node of the model.
void ExpectTracksBind(const ANIM_CLIP& clip, SCENE_NODE* model)
{
  // The checks are not fatal, so one run reports each track that has no node.
  for (int i = 0; i < clip.GetTrackCount(); ++i)
    EXPECT_NE(FindNodeByName(model, clip.GetTrack(i)->m_NodeName.c_str()), nullptr)
        << clip.m_Name << " drives " << clip.GetTrack(i)->m_NodeName;
}
} // namespace

// Reads the head, torso and legs files one by one, then puts them together and checks that the
// result is one complete figure.
TEST_F(SAMPLE_ANIMATION_TEST, BodyPartsReadBackAndAssemble)
{
  FILEREADER_DISK source(Folder(SAMPLE_CHARACTERS_FOLDER).c_str());
  // The head file holds the whole skeleton, the face bones and empty stand-ins.
  std::unique_ptr<SCENE_NODE> head(LoadObjectFile(SAMPLE_HEAD_FILE, &source, nullptr));
  ASSERT_TRUE(head);
  for (const char* name : BONE_NAMES)
    EXPECT_NE(FindNodeByName(head.get(), name), nullptr) << name;
  // Searching below "Head" shows that the face bones hang from the head and not elsewhere in the
  // skeleton.
  for (const char* name : SAMPLE_FACE_BONES)
    EXPECT_NE(FindNodeByName(FindNodeByName(head.get(), "Head"), name), nullptr) << name;
  for (const char* name : {BODY_PART_TORSO_MESH, BODY_PART_LEGS_MESH})
  {
    // dynamic_cast of null gives null, so a missing node and a node of another kind both stop at
    // the next line.
    auto* placeholder = dynamic_cast<MESH_NODE*>(FindNodeByName(head.get(), name));
    ASSERT_NE(placeholder, nullptr) << name;
    EXPECT_EQ(placeholder->GetLevelCount(), 0) << name;
  }
  for (const auto& [file, mesh] : {std::pair{SAMPLE_TORSO_FILE, BODY_PART_TORSO_MESH},
                                   std::pair{SAMPLE_LEGS_FILE, BODY_PART_LEGS_MESH}})
  {
    std::unique_ptr<SCENE_NODE> part(LoadObjectFile(file, &source, nullptr));
    ASSERT_TRUE(part) << file;
    // A missing mesh node gives null here, which HasSkinnedMesh reports as false.
    EXPECT_TRUE(HasSkinnedMesh(FindNodeByName(part.get(), mesh))) << file;
  }

  std::unique_ptr<SCENE_NODE> model(
      AssembleCharacterModel(&source, SAMPLE_PARTS_NAME, SAMPLE_PARTS_NAME, SAMPLE_PARTS_NAME, nullptr, nullptr));
  ASSERT_TRUE(model);
  // Counting the bones, and not just finding them, catches a skeleton that a part brought in a
  // second time.
  EXPECT_EQ(CountKind(model.get(), NODE_KIND_BONE), int(std::size(BONE_NAMES) + std::size(SAMPLE_FACE_BONES)));
  for (const char* name : {"HeadMesh", BODY_PART_TORSO_MESH, BODY_PART_LEGS_MESH})
    EXPECT_TRUE(HasSkinnedMesh(FindNodeByName(model.get(), name))) << name;
  // The parts' boxes together are the whole figure's: every bone has one.
  int vertices = 0;
  for (const char* name : {"HeadMesh", BODY_PART_TORSO_MESH, BODY_PART_LEGS_MESH})
    vertices += FindNodeByName(model.get(), name)->GetMesh()->GetVertexCount();
  // Each box has 8 vertices: 18 bones less the 4 without a box give 14 boxes and 112 vertices.
  EXPECT_EQ(vertices, 8 * (int(std::size(BONE_NAMES)) - UNBOXED_BONES));
}

// Checks the length, start, end and direction of each turn on the root's track, then that the
// assembled figure has the nodes the clip drives.
TEST_F(SAMPLE_ANIMATION_TEST, TurnClipsYawTheRootThroughTheirAngles)
{
  FILEREADER_DISK characters(Folder(SAMPLE_CHARACTERS_FOLDER).c_str());
  std::unique_ptr<SCENE_NODE> model(AssembleCharacterModel(&characters, SAMPLE_PARTS_NAME, SAMPLE_PARTS_NAME,
                                                           SAMPLE_PARTS_NAME, nullptr, nullptr));
  ASSERT_TRUE(model);
  FILEREADER_DISK source(Folder(SAMPLE_ANIMS_FOLDER).c_str());
  // The index ties a clip name to its length and its angle, so the three arrays must keep the same
  // order.
  for (size_t i = 0; i < std::size(SAMPLE_TURN_CLIP_NAMES); ++i)
  {
    std::unique_ptr<ANIM_CLIP> clip = LoadAnimClip(SAMPLE_TURN_CLIP_NAMES[i], &source);
    ASSERT_TRUE(clip) << SAMPLE_TURN_CLIP_NAMES[i];
    EXPECT_NEAR(clip->m_EndTime - clip->m_StartTime, SAMPLE_TURN_LENGTHS[i], 1e-5f);
    const NODE_ANIMATION* root = clip->FindTrack("GlobalSRT");
    ASSERT_NE(root, nullptr);
    ASSERT_FALSE(root->m_RotationKeys.empty());
    EXPECT_NEAR(Yaw(root->m_RotationKeys.front()), 0.0f, 1e-5f);
    // Half a turn may come back as either sign; the quarter before it may not.
    const float last = Yaw(root->m_RotationKeys.back());
    EXPECT_NEAR(std::fabs(last), std::fabs(SAMPLE_TURN_ANGLES[i]), 1e-4f) << SAMPLE_TURN_CLIP_NAMES[i];
    // The last key but one stands at three quarters of the turn. For half a turn that is 135
    // degrees, where the sign is still certain.
    const QUATERNION& nearEnd = root->m_RotationKeys[root->m_RotationKeys.size() - 2];
    EXPECT_NEAR(Yaw(nearEnd), 0.75f * SAMPLE_TURN_ANGLES[i], 1e-4f) << SAMPLE_TURN_CLIP_NAMES[i];
    // The first three turn the facing from +z towards +x, the others towards -x.
    const VECTOR3 facing = nearEnd.ToMatrix().GetRow(2);
    // Row 2 of the matrix is where the +z axis ends up, so the sign of its x tells the direction
    // of the turn.
    EXPECT_EQ(facing.x > 0.0f, i < 3) << SAMPLE_TURN_CLIP_NAMES[i];
    ExpectTracksBind(*clip, model.get());
  }
}

// Turns each mouth clip into a viseme on the assembled figure and reads back the jaw rotation; the
// blink is then checked by its tracks and mappings.
TEST_F(SAMPLE_ANIMATION_TEST, MouthShapesAndBlinkDriveTheAssembledFace)
{
  FILEREADER_DISK characters(Folder(SAMPLE_CHARACTERS_FOLDER).c_str());
  std::unique_ptr<SCENE_NODE> model(AssembleCharacterModel(&characters, SAMPLE_PARTS_NAME, SAMPLE_PARTS_NAME,
                                                           SAMPLE_PARTS_NAME, nullptr, nullptr));
  ASSERT_TRUE(model);
  const int jaw = FindBoneIndex(model.get(), "Jaw");
  // Refuses a negative result and 0, so the jaw must be found and must not be the first bone.
  ASSERT_GT(jaw, 0);

  FILEREADER_DISK source(Folder(SAMPLE_ANIMS_FOLDER).c_str());
  VISEME_NODE visemes(model.get());
  for (int i = 0; i < int(std::size(SAMPLE_VISEME_CLIP_NAMES)); ++i)
  {
    std::unique_ptr<ANIM_CLIP> clip = LoadAnimClip(SAMPLE_VISEME_CLIP_NAMES[i], &source);
    ASSERT_TRUE(clip) << SAMPLE_VISEME_CLIP_NAMES[i];
    // The clip and its node live for one pass of the loop, and the shape is checked within that
    // same pass.
    CLIP_NODE clipNode(clip.get(), model.get());
    ASSERT_TRUE(visemes.AddViseme(i, &clipNode, 1.0f));
    const VISEME_POSE* shape = visemes.GetViseme(i);
    ASSERT_NE(shape, nullptr);
    // A mouth shape may move the jaw and nothing else; the size is checked first because entry 0
    // is read below.
    ASSERT_EQ(shape->m_Entries.size(), 1u) << SAMPLE_VISEME_CLIP_NAMES[i];
    EXPECT_EQ(shape->m_Entries[0].m_BoneIndex, jaw);
    // The flags must equal rotation alone, so the entry carries nothing besides the turn.
    EXPECT_EQ(shape->m_Entries[0].m_Flags, VISEME_ENTRY_ROTATION);
    // The jaw turns about x, so its angle comes from x and w, in the way Yaw takes it from y and
    // w.
    EXPECT_NEAR(2.0f * std::atan2(shape->m_Entries[0].m_Rotation.x, shape->m_Entries[0].m_Rotation.w),
                SampleVisemeJawAngle(i), 1e-5f);
  }
  // The first shape leaves the jaw unturned, yet the loop above still found one entry for it.
  EXPECT_EQ(SampleVisemeJawAngle(0), 0.0f);

  std::unique_ptr<ANIM_CLIP> blink = LoadAnimClip(SAMPLE_BLINK_CLIP_NAME, &source);
  ASSERT_TRUE(blink);
  EXPECT_EQ(blink->GetTrackCount(), 4);
  ExpectTracksBind(*blink, model.get());
  CLIP_NODE blinkNode(blink.get(), model.get());
  // As many mappings as tracks: each of the four found its node in the figure.
  EXPECT_EQ(blinkNode.GetMappingCount(), 4);
}
