#pragma once
// The headless device of the particle tests: the camera 5 units back looking
// along +z, the particle node operations installed, and frames cleared to
// black and read back.
#include "core/file_reader.h" // first: the device types expect the file reader declared

#include <cstdint>
#include <vector>

#include "objects/particle_effect.h"
#include "scene/object_file.h"
#include "tests/render/render_test_fixture.h"
#include "tests/support/back_buffer.h"

class PARTICLE_DEVICE_TEST : public RENDERER_TEST
{
protected:
  void SetUp() override
  {
    RENDERER_TEST::SetUp();
    if (IsSkipped())
      return;
    ASSERT_TRUE(m_Renderer->SetCameraView(VECTOR3(0, 0, -5), MATRIX(), false, 1.0f, 1.0f));
    InstallParticleEffects(m_Renderer);
  }

  void TearDown() override
  {
    SetParticleNodeFactory(nullptr);
    RENDERER_TEST::TearDown();
  }

  void BeginBlack(float frameTime = 0.0f)
  {
    m_Renderer->m_ClearColour = 0xFF000000;
    ASSERT_TRUE(m_Renderer->BeginScene(frameTime));
    ASSERT_TRUE(m_Renderer->Clear(0));
  }

  std::vector<uint32_t> EndAndRead()
  {
    m_Renderer->EndScene();
    return ReadBackBufferPixels(m_Renderer->GetDevice());
  }

  // The pixels of the rectangle that are not black.
  static int CountLit(const std::vector<uint32_t>& pixels, int left, int top, int right, int bottom)
  {
    int count = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        count += (pixels[size_t(y) * WIDTH + size_t(x)] & 0xFFFFFF) != 0 ? 1 : 0;
    return count;
  }
};
