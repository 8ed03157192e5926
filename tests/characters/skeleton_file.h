#pragma once
// The animation tests play on a skeleton as the player meets it: built from
// bone nodes, saved as an object file and loaded back.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "scene/bone_node.h"
#include "scene/mesh_copy_stream.h"
#include "scene/object_file.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/support/temp_folder.h"

// The hierarchy under `built` after a trip through an object file; null (with
// a test failure) when it does not come back.
inline std::unique_ptr<SCENE_NODE> ReloadThroughObjectFile(SCENE_NODE* built)
{
  TEMP_FOLDER folder;
  const std::string path = (folder.Path() / "figure.obj").string();
  EXPECT_TRUE(SaveObjectFileAt(built, path.c_str()));
  const std::string bytes = folder.ReadFile("figure.obj");
  MESH_COPY_STREAM source;
  source.AddFile("figure.obj", bytes.data(), bytes.size());
  std::unique_ptr<SCENE_NODE> root(LoadObjectFile("figure.obj", &source, nullptr));
  EXPECT_TRUE(root);
  return root;
}

// Bones named in order, each the child of the one before, the first under
// `parent` (which owns them all); the last one added.
inline SCENE_NODE* AddBoneChain(SCENE_NODE* parent, std::initializer_list<const char*> names)
{
  for (const char* name : names)
  {
    auto* bone = new BONE_NODE();
    bone->SetName(name);
    bone->SetParent(parent);
    parent = bone;
  }
  return parent;
}

// The small figure of the node tests: Pelvis, Spine and Head in a chain, and
// "Right Arm" on the spine, under `built`.
inline void AddFigureBones(SCENE_NODE& built)
{
  AddBoneChain(&built, {"Pelvis", "Spine", "Head"});
  AddBoneChain(FindNodeByName(&built, "Spine"), {"Right Arm"});
}

// A hand-built figure after a trip through an object file, with the pose its
// root owns; bones found by name (Node, Record) or pre-order index (Bone).
class LOADED_FIGURE
{
public:
  // Reloads `built` as this figure; false when no pose comes back.
  bool Load(SCENE_NODE& built)
  {
    m_Root = ReloadThroughObjectFile(&built);
    if (m_Root)
      m_Pose = CreatePoseFromHierarchy(m_Root.get());
    return m_Pose != nullptr;
  }

  SCENE_NODE* Node(const char* name) const { return FindNodeByName(m_Root.get(), name); }
  int Index(const char* name) const { return Node(name)->m_BoneIndex; }
  POSE_BONE& Record(const char* name) { return m_Pose->GetBones()[Index(name)]; }
  // The bone's matrix in the frame the root sits in, as the pose has it.
  MATRIX World(const char* name) const
  {
    MATRIX m;
    EXPECT_TRUE(ComputePosedNodeMatrix(m_Root.get(), Node(name), *m_Pose, m));
    return m;
  }
  VECTOR3 WorldPosition(const char* name) const { return World(name).GetTranslation(); }
  POSE_BONE& Bone(int index) { return *m_Pose->GetBone(index); }
  void ClearFlags()
  {
    for (int i = 0; i < m_Pose->GetCount(); ++i)
      m_Pose->GetBone(i)->m_Flags = 0;
  }

  std::unique_ptr<SCENE_NODE> m_Root;
  POSE* m_Pose = nullptr; // owned by the root
};

// The small figure of AddFigureBones under a root "Figure" of the given world
// scale, through an object file, with its pose. Pre-order bone indices:
// Figure 0, Pelvis 1, Spine 2, Head 3, Right Arm 4.
class POSED_FIGURE : public LOADED_FIGURE
{
public:
  explicit POSED_FIGURE(VECTOR3 worldScale = {1.0f, 1.0f, 1.0f})
  {
    GROUP_NODE built;
    built.SetName("Figure");
    built.m_WorldScale = worldScale;
    AddFigureBones(built);
    Load(built);
  }
};
