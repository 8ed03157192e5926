// Presenting: the back buffer into the device's window.
#include <SDL.h>

#include <string>

#include "platform/graphics/device.h"

namespace d3d9gl {

namespace {
// One triangle over the whole viewport; each window pixel fetches the texel
// that lands on it, so the picture is copied exactly, not filtered.
constexpr const char* TURN_OVER_VERTEX =
    "#version 330 core\n"
    "void main() {\n"
    "  vec2 corner = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));\n"
    "  gl_Position = vec4(corner, 0.0, 1.0);\n"
    "}\n";
constexpr const char* TURN_OVER_PIXEL =
    "#version 330 core\n"
    "uniform sampler2D picture;\n"
    "uniform ivec2 offset;\n"
    "out vec4 colour;\n"
    "void main() {\n"
    "  ivec2 at = ivec2(gl_FragCoord.xy);\n"
    "  colour = texelFetch(picture, ivec2(at.x + offset.x, offset.y - at.y), 0);\n"
    "}\n";
}  // namespace

HRESULT DEVICE::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void*) {
  DrawPending();
  CheckFullScreenFocus();
  if (m_Lost != DEVICE_OPERATIONAL) return D3DERR_DEVICELOST;
  if (m_InScene) return D3DERR_INVALIDCALL;
  MakeCurrent();
  HWND target = destWindow ? destWindow : m_Window;
  if (target != m_Window) return D3D_OK;  // one context per window: other windows are not drawn
  int windowWidth = m_Window->GetClientWidth(), windowHeight = m_Window->GetClientHeight();
  const LONG width = static_cast<LONG>(m_BackBuffer->Width()), height = static_cast<LONG>(m_BackBuffer->Height());
  RECT source = sourceRect ? *sourceRect : RECT{0, 0, width, height};
  RECT dest = destRect ? *destRect : RECT{0, 0, windowWidth, windowHeight};
  if (!m_BackBuffer->Storage()->HasGl()) return D3DERR_DRIVERINTERNALERROR;
  bool sameSize = (source.right - source.left) == (dest.right - dest.left) &&
                  (source.bottom - source.top) == (dest.bottom - dest.top);
  bool inside = source.left >= 0 && source.top >= 0 && source.right <= width && source.bottom <= height &&
                source.right > source.left && source.bottom > source.top;
  if (!(sameSize && inside && DrawBackBufferTurnedOver(source, dest, windowHeight))) {
    if (!BindBlitFramebuffer(GL_READ_FRAMEBUFFER, m_BackBuffer)) return D3DERR_DRIVERINTERNALERROR;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    m_BlendSent.Mask = 0xFu;
    // The back buffer is stored top row first; the window's first row is its bottom.
    glBlitFramebuffer(source.left, source.top, source.right, source.bottom, dest.left, windowHeight - dest.top,
                      dest.right, windowHeight - dest.bottom, GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
  }
  SDL_GL_SwapWindow(static_cast<SDL_Window*>(m_Window->GetNativeHandle()));
  m_BoundFramebuffer = 0;
  m_Dirty |= DIRTY_FRAMEBUFFER | DIRTY_RASTER | DIRTY_BLEND | DIRTY_SCISSOR;
  return D3D_OK;
}

// The back buffer is stored top row first and the window's first row is its
// bottom. A blit that turns the picture over makes a software rasteriser build
// a blit program of its own at every start (tens of milliseconds before the
// first frame); drawing it with this program of ours costs the same per frame
// and is kept in the driver's shader cache between runs. False when the
// program cannot be made: the caller blits instead.
bool DEVICE::DrawBackBufferTurnedOver(const RECT& source, const RECT& dest, int windowHeight) {
  if (!MakeTurnOverProgram()) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(dest.left, windowHeight - dest.bottom, dest.right - dest.left, dest.bottom - dest.top);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  for (int i = 0; i < D3DMAXUSERCLIPPLANES; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  m_BlendSent.Valid = false;
  glUseProgram(m_TurnOverProgram);
  // Window pixel (x, y) shows texel (x + offset.x, offset.y - y).
  glUniform2i(m_TurnOverOffset, source.left - dest.left, source.top + windowHeight - dest.top - 1);
  BindScratchTexture(GL_TEXTURE_2D, m_BackBuffer->Storage()->Name());
  glBindVertexArray(m_TurnOverVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(m_Vao);
  m_Program = nullptr;
  m_Dirty |= DIRTY_VIEWPORT | DIRTY_DEPTH | DIRTY_STENCIL | DIRTY_PROGRAM;
  return true;
}

bool DEVICE::MakeTurnOverProgram() {
  if (m_TurnOverProgram) return true;
  if (m_TurnOverFailed) return false;
  SHADER_STAGE vertex(GL_VERTEX_SHADER, 0), pixel(GL_FRAGMENT_SHADER, 0);
  std::string log;
  GLint linked = GL_FALSE;
  if (vertex.Compile(TURN_OVER_VERTEX, &log) && pixel.Compile(TURN_OVER_PIXEL, &log)) {
    m_TurnOverProgram = glCreateProgram();
    glAttachShader(m_TurnOverProgram, vertex.Name());
    glAttachShader(m_TurnOverProgram, pixel.Name());
    glLinkProgram(m_TurnOverProgram);
    glGetProgramiv(m_TurnOverProgram, GL_LINK_STATUS, &linked);
  }
  if (!linked) {
    ReleaseTurnOverProgram();
    m_TurnOverFailed = true;
    return false;
  }
  m_TurnOverOffset = glGetUniformLocation(m_TurnOverProgram, "offset");
  glUseProgram(m_TurnOverProgram);
  glUniform1i(glGetUniformLocation(m_TurnOverProgram, "picture"), m_ScratchUnit);
  glGenVertexArrays(1, &m_TurnOverVao);
  return true;
}

void DEVICE::ReleaseTurnOverProgram() {
  if (m_TurnOverProgram) glDeleteProgram(m_TurnOverProgram);
  if (m_TurnOverVao) glDeleteVertexArrays(1, &m_TurnOverVao);
  m_TurnOverProgram = 0;
  m_TurnOverVao = 0;
}

}  // namespace d3d9gl
