#pragma once
// The guide's skinned figure as the sample writes it, loaded from its object
// file onto the headless device, with what the figure tests read back: the
// figure drawn unlit over a plain clear colour, where bones land on the
// screen, and which pixels are the figure's.
#include "render_test_fixture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/disk_source.h"
#include "render/lighting_path.h"
#include "render/lighting_textures.h"
#include "render/mesh_declarations.h"
#include "render/node_drawing.h"
#include "scene/object_file.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "scene/skinning.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_animation.h"

class GUIDE_FIGURE_TEST : public RENDERER_TEST
{
protected:
  static constexpr uint32_t CLEAR_COLOUR = 0x3040C0u;

  struct SPOT
  {
    float x = 0.0f;
    float y = 0.0f;
  };

  static float Distance(const SPOT& a, const SPOT& b) { return std::hypot(a.x - b.x, a.y - b.y); }
  static bool IsFigure(uint32_t pixel) { return (pixel & 0xFFFFFFu) != CLEAR_COLOUR; }

  void SetUp() override
  {
    RENDERER_TEST::SetUp();
    if (!m_Created)
      return;
    ResetLightingPathState();
    ResetSkinningState();
    ASSERT_TRUE(WriteSampleAnimation(m_Folder.Path().string().c_str()));
    FILEREADER_DISK source((m_Folder.Path() / SAMPLE_CHARACTERS_FOLDER).string().c_str());
    m_Figure.reset(LoadObjectFile(SAMPLE_SKELETON_FILE, &source, nullptr));
    ASSERT_TRUE(m_Figure);
    m_Pose = CreatePoseFromHierarchy(m_Figure.get());
    ASSERT_TRUE(m_Pose);
    // In front of the figure, level with its hips; its left is on the right.
    ASSERT_TRUE(m_Renderer->SetCameraView(VECTOR3(0.0f, 0.9f, -2.6f), MATRIX(), false, 1.0f, 1.0f));
  }

  void TearDown() override
  {
    m_Figure.reset(); // its buffers go before the device
    ReleaseLightingTextures();
    ReleaseMeshLayoutDeclarations();
    ResetLightingPathState();
    RENDERER_TEST::TearDown();
  }

  // Writes the pose into the bones, brings the tree and its skin up to date
  // as the world's update of an entry does, draws it unlit and reads the
  // frame back.
  std::vector<uint32_t> DrawFigure()
  {
    m_Pose->ApplyToNodes();
    EXPECT_TRUE(m_Renderer->UpdateNodeTree(m_Figure.get()));
    m_Renderer->m_ClearColour = 0xFF000000u | CLEAR_COLOUR;
    EXPECT_TRUE(m_Renderer->BeginScene(0.0f));
    EXPECT_TRUE(m_Renderer->Clear(0));
    m_Renderer->SetLighting(FALSE);
    m_Renderer->SetCullMode(D3DCULL_NONE);
    EXPECT_TRUE(m_Renderer->DrawNodeTree(m_Figure.get(), DRAW_CHILDREN));
    m_Renderer->EndScene();
    return ReadBackBuffer();
  }

  // Where a point of the world lands on the screen.
  SPOT Project(const VECTOR3& p) const
  {
    const MATRIX m = m_Renderer->GetViewMatrix() * m_Renderer->GetProjectionMatrix();
    float clip[4];
    for (int j = 0; j < 4; ++j)
      clip[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
    return {(clip[0] / clip[3] + 1.0f) * 0.5f * float(WIDTH), (1.0f - clip[1] / clip[3]) * 0.5f * float(HEIGHT)};
  }

  // Where the named bone's joint is on the screen, as last updated.
  SPOT Joint(const char* name) const
  {
    SCENE_NODE* bone = FindNodeByName(m_Figure.get(), name);
    EXPECT_NE(bone, nullptr) << name;
    return bone ? Project(bone->m_WorldMatrix.GetTranslation()) : SPOT{};
  }

  // Figure pixels of `frame` within `radius` of a spot.
  static int FigureNear(const std::vector<uint32_t>& frame, const SPOT& spot, float radius)
  {
    int count = 0;
    for (int y = 0; y < HEIGHT; ++y)
      for (int x = 0; x < WIDTH; ++x)
        if (IsFigure(frame[size_t(y) * WIDTH + size_t(x)]) && Distance({float(x), float(y)}, spot) <= radius)
          ++count;
    return count;
  }

  // Figure pixels of `frame` in a rectangle (right and bottom excluded).
  static int FigureIn(const std::vector<uint32_t>& frame, int left, int top, int right, int bottom)
  {
    int count = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, int(HEIGHT)); ++y)
      for (int x = std::max(left, 0); x < std::min(right, int(WIDTH)); ++x)
        count += IsFigure(frame[size_t(y) * WIDTH + size_t(x)]) ? 1 : 0;
    return count;
  }

  TEMP_FOLDER m_Folder;
  std::unique_ptr<SCENE_NODE> m_Figure;
  POSE* m_Pose = nullptr; // owned by the figure
};
