// Presenting: the back buffer into the device's window.
#include <SDL.h>

#include <string>

#include "platform/graphics/device.h"

namespace d3d9gl {

namespace {
// A quad over the whole viewport; each window pixel's centre lands on the
// centre of its texel, so the nearest sample copies the picture exactly.
// The pixel program takes the same inputs, in the same order, as the fixed
// pipeline's textured one (a colour, then texture coordinates), so that a
// software rasteriser reuses the triangle set-up it built for those draws
// instead of building one more at every start. The colour is white, and
// multiplying by one leaves every texel as it was; it comes from a constant
// attribute because a literal or a uniform would be folded into the pixel
// program at link time, taking the input away.
constexpr const char* TURN_OVER_VERTEX =
    "#version 330 core\n"
    "uniform vec4 mapping;\n"
    "layout(location = 0) in vec4 white;\n"
    "out vec4 v_Diffuse;\n"
    "out vec4 v_TexCoord[1];\n"
    "void main() {\n"
    "  vec2 corner = vec2(float(gl_VertexID & 1) * 2.0 - 1.0, float(gl_VertexID & 2) - 1.0);\n"
    "  v_Diffuse = white;\n"
    "  v_TexCoord[0] = vec4(corner * mapping.xy + mapping.zw, 1.0, 0.0);\n"
    "  gl_Position = vec4(corner, 0.0, 1.0);\n"
    "}\n";
constexpr const char* TURN_OVER_PIXEL =
    "#version 330 core\n"
    "uniform sampler2D picture;\n"
    "in vec4 v_Diffuse;\n"
    "in vec4 v_TexCoord[1];\n"
    "out vec4 colour;\n"
    "void main() {\n"
    "  colour = texture(picture, v_TexCoord[0].xy) * v_Diffuse;\n"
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
// first frame); drawing it with this program of ours is kept in the driver's
// shader cache between runs, and a plain nearest-texel quad lets a software
// rasteriser copy it as fast as the blit. False when the program cannot be
// made: the caller blits instead.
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
  // The viewport's corners (-1 to 1) onto the source rectangle turned over,
  // in texture coordinates: each pixel centre lands on a texel centre.
  const float width = static_cast<float>(m_BackBuffer->Width()), height = static_cast<float>(m_BackBuffer->Height());
  const float w = static_cast<float>(dest.right - dest.left), h = static_cast<float>(dest.bottom - dest.top);
  glUniform4f(m_TurnOverMapping, w / (2.0f * width), -h / (2.0f * height),
              (static_cast<float>(source.left) + w / 2.0f) / width, (static_cast<float>(source.top) + h / 2.0f) / height);
  BindScratchTexture(GL_TEXTURE_2D, m_BackBuffer->Storage()->Name());
  glBindSampler(static_cast<GLuint>(m_ScratchUnit), m_TurnOverSampler);
  glBindVertexArray(m_TurnOverVao);
  glVertexAttrib4f(0, 1.0f, 1.0f, 1.0f, 1.0f);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindSampler(static_cast<GLuint>(m_ScratchUnit), 0);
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
  m_TurnOverMapping = glGetUniformLocation(m_TurnOverProgram, "mapping");
  glUseProgram(m_TurnOverProgram);
  glUniform1i(glGetUniformLocation(m_TurnOverProgram, "picture"), m_ScratchUnit);
  glGenVertexArrays(1, &m_TurnOverVao);
  glGenSamplers(1, &m_TurnOverSampler);
  glSamplerParameteri(m_TurnOverSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(m_TurnOverSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glSamplerParameteri(m_TurnOverSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(m_TurnOverSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return true;
}

void DEVICE::ReleaseTurnOverProgram() {
  if (m_TurnOverProgram) glDeleteProgram(m_TurnOverProgram);
  if (m_TurnOverVao) glDeleteVertexArrays(1, &m_TurnOverVao);
  if (m_TurnOverSampler) glDeleteSamplers(1, &m_TurnOverSampler);
  m_TurnOverSampler = 0;
  m_TurnOverProgram = 0;
  m_TurnOverVao = 0;
}

}  // namespace d3d9gl
