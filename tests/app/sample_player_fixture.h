#pragma once
// The real player started headless in the test's own process over a start
// folder that holds the sample's interface archive, with message boxes
// recorded and the back buffer read back in rectangles.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/player_app.h"
#include "platform/window/message_box.h"
#include "render/renderer.h"
#include "tests/app/player_folders.h"
#include "tests/app/player_window.h"
#include "tests/app/sample_interface.h"
#include "tests/support/back_buffer.h"
#include "ui/interface_2d.h"
#include "ui/interface_input.h"

class SAMPLE_PLAYER_FIXTURE : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ResetInterfaceInputState();
    SetMessageBoxHook([this](const char* text, const char*, uint32_t) {
      m_Boxes.emplace_back(text ? text : "");
      return IDOK;
    });
    std::string problem;
    ASSERT_TRUE(CopySampleInterface(m_Folders.Path() / "start" / "interface.dat", &problem)) << problem;
  }
  void TearDown() override
  {
    m_App.reset();
    DestroyGlobalRenderer();
    SetMessageBoxHook(nullptr);
    ResetInterfaceInputState();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  // The interface drawn once; the pixels of a rectangle of the back buffer
  // as 0x00RRGGBB, row by row. Empty when the scene did not begin or the
  // rectangle is not wholly on the buffer.
  std::vector<uint32_t> DrawnRect(const RECT& rect)
  {
    std::vector<uint32_t> inside;
    if (!g_Renderer->BeginScene(0.0f))
      return inside;
    g_Renderer->Clear(0);
    m_App->GetInterface().Draw();
    g_Renderer->EndScene();
    const std::vector<uint32_t> pixels = ReadBackBufferPixels(g_Renderer->GetDevice());
    const int width = g_Renderer->GetBackBufferWidth();
    const int height = g_Renderer->GetBackBufferHeight();
    if (rect.left < 0 || rect.top < 0 || rect.right > width || rect.bottom > height ||
        pixels.size() < size_t(width) * size_t(height))
      return inside;
    for (int y = rect.top; y < rect.bottom; ++y)
      for (int x = rect.left; x < rect.right; ++x)
        inside.push_back(pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF);
    return inside;
  }

  PLAYER_FOLDERS m_Folders;
  std::vector<std::string> m_Boxes;
  std::unique_ptr<PLAYER_APP> m_App;
};
