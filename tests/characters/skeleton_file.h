#pragma once
// The animation tests play on a skeleton as the player meets it: built from
// bone nodes, saved as an object file and loaded back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scene/bone_node.h"
#include "scene/mesh_copy_stream.h"
#include "scene/object_file.h"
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

// The small figure of the node tests: Pelvis, Spine and Head in a chain, and
// "Right Arm" on the spine, under `built`.
inline void AddFigureBones(SCENE_NODE& built)
{
  SCENE_NODE* parent = &built;
  for (const char* name : {"Pelvis", "Spine", "Head"})
  {
    auto* bone = new BONE_NODE();
    bone->SetName(name);
    bone->SetParent(parent);
    parent = bone;
  }
  auto* arm = new BONE_NODE();
  arm->SetName("Right Arm");
  arm->SetParent(FindNodeByName(&built, "Spine"));
}
