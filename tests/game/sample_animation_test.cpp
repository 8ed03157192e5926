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
#include "characters/grasp_action.h"
#include "core/disk_source.h"
#include "scene/mesh.h"
#include "scene/mesh_node.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_animation.h"

namespace
{
const char* const BONE_NAMES[] = {"GlobalSRT", "UpperBody", "Neck",   "Head",  "LBicep", "LHand", "RBicep",
                                  "RHand",     "LThigh",    "LShin",  "LFoot", "RThigh", "RShin", "RFoot"};

class SAMPLE_ANIMATION_TEST : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(WriteSampleAnimation(m_Folder.Path().string().c_str())); }
  std::string Folder(const char* kind) const { return (m_Folder.Path() / kind).string(); }

  TEMP_FOLDER m_Folder;
};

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
  EXPECT_EQ(FindNodeByName(FindNodeByName(root.get(), "LThigh"), "RFoot"), nullptr);
  EXPECT_TRUE(HasSkinnedMesh(root.get()));
}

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
      EXPECT_NE(std::find(std::begin(BONE_NAMES), std::end(BONE_NAMES), track->m_NodeName), std::end(BONE_NAMES))
          << name << " drives " << track->m_NodeName;
      EXPECT_EQ(track->m_RotationKeys.size(), track->m_KeyTimes.size());
    }
    EXPECT_EQ(clip->m_HasPhaseMarkers, std::string(name) == "GuideWalk") << name;
  }
  std::unique_ptr<ANIM_CLIP> walk = LoadAnimClip("GuideWalk", &source);
  ASSERT_TRUE(walk);
  const std::array<float, ANIM_PHASE_MARKER_COUNT> markers = {0.0f, 0.1f, 0.5f, 0.6f, 0.25f,
                                                              0.75f, 0.3f, 0.8f, 0.45f, 0.95f};
  EXPECT_EQ(walk->m_PhaseMarkers, markers);
  // The intervals are derived again on reading.
  EXPECT_NE(walk->m_PhaseIntervals, (std::array<float, ANIM_PHASE_MARKER_COUNT>{}));
  for (float interval : walk->m_PhaseIntervals)
    EXPECT_TRUE(std::isfinite(interval)) << interval;
}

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
    if (bone.empty())
      continue;
    ++found;
    const bool lower = bone == "GlobalSRT" || bone.find("Thigh") != std::string::npos ||
                       bone.find("Shin") != std::string::npos || bone.find("Foot") != std::string::npos;
    EXPECT_EQ(entry->m_Weight, lower ? 0.0f : 1.0f) << bone;
  }
  // Every bone, and the figure's own record, has its entry.
  EXPECT_EQ(found, int(std::size(BONE_NAMES)) + 1);
}

TEST_F(SAMPLE_ANIMATION_TEST, GraspActionAndPoseListReadBack)
{
  FILEREADER_DISK source(Folder(SAMPLE_CHARACTERS_FOLDER).c_str());
  ACTION_DATA action;
  ASSERT_TRUE(action.LoadFromSource(&source, SAMPLE_GRASP_FILE));
  EXPECT_EQ(action.m_Name, "Small Gun Grasp");
  EXPECT_EQ(action.m_Pose, "GuideRecoil");
  EXPECT_FALSE(action.m_LeftHanded);

  const std::string text = m_Folder.ReadFile(std::string(SAMPLE_CHARACTERS_FOLDER) + "/" + SAMPLE_POSES_FILE);
  POSE_TIMELINE poses;
  ASSERT_TRUE(poses.Load(text.c_str()));
  ASSERT_EQ(poses.GetCount(), 3);
  EXPECT_EQ(poses.GetPose(1)->m_Name, "GuideRecoil");
  EXPECT_EQ(poses.GetPose(1)->m_Time, 1.0f);
  EXPECT_TRUE(poses.GetPose(1)->m_NextEventPose);
}

TEST_F(SAMPLE_ANIMATION_TEST, DoorAnimationsOpenAndClose)
{
  FILEREADER_DISK source(Folder(SAMPLE_PROPS_FOLDER).c_str());
  std::unique_ptr<ANIM_CLIP> opening = LoadAseAnimation(SAMPLE_DOOR_OPENING_FILE, &source, "");
  std::unique_ptr<ANIM_CLIP> closing = LoadAseAnimation(SAMPLE_DOOR_CLOSING_FILE, &source, "");
  ASSERT_TRUE(opening);
  ASSERT_TRUE(closing);
  const NODE_ANIMATION* open = opening->FindTrack("Door");
  const NODE_ANIMATION* close = closing->FindTrack("Door");
  ASSERT_TRUE(open && close);
  ASSERT_EQ(open->GetKeyCount(), 3);
  ASSERT_EQ(close->GetKeyCount(), 3);
  // The opening ends where the closing starts: swung about the up axis.
  EXPECT_LT(open->m_KeyTimes.front(), open->m_KeyTimes.back());
  const QUATERNION& opened = open->m_RotationKeys.back();
  const QUATERNION& closingStart = close->m_RotationKeys.front();
  EXPECT_NEAR(std::fabs(opened.x * closingStart.x + opened.y * closingStart.y + opened.z * closingStart.z +
                        opened.w * closingStart.w),
              1.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(open->m_RotationKeys.front().w), 1.0f, 1e-5f);
  EXPECT_GT(std::fabs(opened.y), 0.5f);
}

TEST_F(SAMPLE_ANIMATION_TEST, SecondWriteGivesTheSameBytes)
{
  TEMP_FOLDER again;
  ASSERT_TRUE(WriteSampleAnimation(again.Path().string().c_str()));
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Folder.Path()))
  {
    if (!entry.is_regular_file())
      continue;
    const std::string relative = std::filesystem::relative(entry.path(), m_Folder.Path()).string();
    EXPECT_EQ(m_Folder.ReadFile(relative), again.ReadFile(relative)) << relative;
    ++files;
  }
  EXPECT_EQ(files, 9);
}
