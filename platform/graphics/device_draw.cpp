// Drawing: the one place where the raw state becomes OpenGL state, followed
// by the draw calls themselves.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/graphics/device.h"

namespace d3d9gl {

namespace {
// Some render and sampler states carry the bits of a float inside a DWORD: 0x3F800000 means 1.0. A
// numeric cast would turn that into about 1.07e9, so such states go through here, while integer
// states are cast directly.
float StateFloat(DWORD value) { return DwordAsFloat(value); }

void ColourVec(const D3DCOLORVALUE& c, float out[4]) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

// Points handed to the rasteriser at a time (see DEVICE::AfterPointDraw).
constexpr UINT POINTS_PER_FLUSH = 8192;

// Anything but D3DFMT_INDEX32 counts as 16-bit, here and in IndexSize. The two must agree, since
// one tells OpenGL how to read the indices and the other gives their byte offsets and lengths.
GLenum IndexType(D3DFORMAT format) { return format == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT; }
UINT IndexSize(D3DFORMAT format) { return format == D3DFMT_INDEX32 ? 4u : 2u; }
}  // namespace

// Sends the non-texture, non-shader state, a block per dirty bit. The bits are copied to a local
// so that one change can pull in the blocks that depend on it. Each block rereads the raw states
// in full, so several changes between two draws cost one pass.
void DEVICE::ApplyFixedState() {
  uint32_t dirty = m_Dirty;
  if (dirty & DIRTY_FRAMEBUFFER) {
    GLuint framebuffer = FramebufferFor(m_RenderTarget, m_DepthStencil);
    if (m_BoundFramebuffer != framebuffer) glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    m_BoundFramebuffer = framebuffer;
    // The depth, stencil and raster blocks look at m_DepthStencil: whether there is one, whether
    // it has stencil bits and which format sets the bias scale. A new framebuffer may change those
    // answers although no render state was touched.
    dirty |= DIRTY_DEPTH | DIRTY_STENCIL | DIRTY_RASTER;
  }
  const DWORD* rs = m_RenderStates;
  if (dirty & DIRTY_VIEWPORT) {
    glViewport(static_cast<GLint>(m_Viewport.X), static_cast<GLint>(m_Viewport.Y),
               static_cast<GLsizei>(m_Viewport.Width), static_cast<GLsizei>(m_Viewport.Height));
    glDepthRange(m_Viewport.MinZ, m_Viewport.MaxZ);
  }
  // The on/off switch is a render state and the rectangle is stored apart, so either bit has to
  // lead here.
  if (dirty & (DIRTY_RASTER | DIRTY_SCISSOR)) {
    if (rs[D3DRS_SCISSORTESTENABLE]) {
      glEnable(GL_SCISSOR_TEST);
      // glScissor rejects a negative size, so an inverted rectangle is clamped to an empty one:
      // left 100 and right 40 give width 0, which draws nothing.
      glScissor(m_Scissor.left, m_Scissor.top, std::max(0, m_Scissor.right - m_Scissor.left),
                std::max(0, m_Scissor.bottom - m_Scissor.top));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
  }
  if (dirty & DIRTY_RASTER) {
    // A zero from CullFace means that no face is culled.
    GLenum face = CullFace(rs[D3DRS_CULLMODE]);
    if (face) {
      glEnable(GL_CULL_FACE);
      glCullFace(face);
    } else {
      glDisable(GL_CULL_FACE);
    }
    GLenum fill = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                  : rs[D3DRS_FILLMODE] == D3DFILL_POINT  ? GL_POINT
                                                         : GL_FILL;
    glPolygonMode(GL_FRONT_AND_BACK, fill);
    float bias = StateFloat(rs[D3DRS_DEPTHBIAS]), slope = StateFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    // The slope factor is passed on unchanged and only the constant bias is scaled. With a bias of
    // 0.001, a 16-bit depth buffer gets 65.535 units and the others about 16777.2.
    if (bias != 0.0f || slope != 0.0f) {
      // The bias is in depth units; OpenGL counts the smallest steps of the depth buffer.
      float steps = 16777215.0f;
      if (m_DepthStencil && (m_DepthStencil->Storage()->Format() == D3DFMT_D16 ||
                             m_DepthStencil->Storage()->Format() == D3DFMT_D16_LOCKABLE))
        steps = 65535.0f;
      // OpenGL has a separate switch for each polygon mode, and the fill mode above can be any of
      // the three, so they are turned on and off together.
      glEnable(GL_POLYGON_OFFSET_FILL);
      glEnable(GL_POLYGON_OFFSET_LINE);
      glEnable(GL_POLYGON_OFFSET_POINT);
      glPolygonOffset(slope, bias * steps);
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
      glDisable(GL_POLYGON_OFFSET_LINE);
      glDisable(GL_POLYGON_OFFSET_POINT);
    }
    for (int i = 0; i < D3DMAXUSERCLIPPLANES; ++i) {
      // Bit i of the state switches plane i: a value of 5 enables planes 0 and 2 and disables the
      // rest. The plane equations travel separately, as uniforms in UploadUniforms.
      if (rs[D3DRS_CLIPPLANEENABLE] & (1u << i))
        glEnable(GL_CLIP_DISTANCE0 + i);
      else
        glDisable(GL_CLIP_DISTANCE0 + i);
    }
  }
  if (dirty & DIRTY_DEPTH) {
    // Without a depth surface the test stays off whatever the state says. Turning off
    // GL_DEPTH_TEST also stops depth writes, so the mask set below matters only while the test is
    // on.
    if (rs[D3DRS_ZENABLE] != D3DZB_FALSE && m_DepthStencil) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(CompareFunction(rs[D3DRS_ZFUNC]));
    } else {
      glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  }
  if (dirty & DIRTY_STENCIL) {
    // All three must hold: the state, a depth surface, and stencil bits in its format. Otherwise
    // the test is off and the remaining stencil states are not sent.
    bool stencil = rs[D3DRS_STENCILENABLE] && m_DepthStencil && m_DepthStencil->Storage()->GlFormat().Stencil;
    if (stencil) {
      glEnable(GL_STENCIL_TEST);
      GLint ref = static_cast<GLint>(rs[D3DRS_STENCILREF] & 0xFFu);
      GLuint mask = rs[D3DRS_STENCILMASK] & 0xFFu;
      // OpenGL's front faces are this device's clockwise ones.
      glStencilFuncSeparate(GL_FRONT, CompareFunction(rs[D3DRS_STENCILFUNC]), ref, mask);
      glStencilOpSeparate(GL_FRONT, StencilOperation(rs[D3DRS_STENCILFAIL]), StencilOperation(rs[D3DRS_STENCILZFAIL]),
                          StencilOperation(rs[D3DRS_STENCILPASS]));
      // OpenGL keeps separate settings for back faces. In one-sided mode they receive the front's
      // values, since leaving them alone would keep the ones from an earlier two-sided draw.
      // Reference and mask are shared by both sides in either mode.
      bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != FALSE;
      glStencilFuncSeparate(GL_BACK, CompareFunction(rs[twoSided ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC]), ref,
                            mask);
      glStencilOpSeparate(GL_BACK, StencilOperation(rs[twoSided ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL]),
                          StencilOperation(rs[twoSided ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL]),
                          StencilOperation(rs[twoSided ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS]));
      glStencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFFu);
    } else {
      glDisable(GL_STENCIL_TEST);
    }
  }
  if (dirty & DIRTY_BLEND) {
    // A copy of the blend values last handed to OpenGL. Each group below is compared with it and
    // sent only when it differs, so code elsewhere that changes blending or the colour mask
    // directly must keep this copy in step.
    BLEND_SENT& sent = m_BlendSent;
    bool enabled = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
    if (!sent.Valid || sent.Enabled != static_cast<int>(enabled)) {
      if (enabled)
        glEnable(GL_BLEND);
      else
        glDisable(GL_BLEND);
      sent.Enabled = enabled;
    }
    // Factors, equations and the constant colour have no effect while blending is off, so they
    // wait until it is on. Their entries in the copy stay as they were, because OpenGL still holds
    // the same values.
    if (enabled) {
      DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
      DWORD srcAlpha = src, dstAlpha = dst;
      if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
        srcAlpha = rs[D3DRS_SRCBLENDALPHA];
        dstAlpha = rs[D3DRS_DESTBLENDALPHA];
      }
      // The two BOTH modes are source settings that decide the destination as well. A source of
      // BOTHSRCALPHA with a destination of ONE becomes SRCALPHA and INVSRCALPHA, and the ONE is
      // dropped.
      auto both = [](DWORD& s, DWORD& d) {
        if (s == D3DBLEND_BOTHSRCALPHA) {
          s = D3DBLEND_SRCALPHA;
          d = D3DBLEND_INVSRCALPHA;
        } else if (s == D3DBLEND_BOTHINVSRCALPHA) {
          s = D3DBLEND_INVSRCALPHA;
          d = D3DBLEND_SRCALPHA;
        }
      };
      both(src, dst);
      // The alpha pair needs the same expansion: without separate alpha blending it was copied
      // from the colour pair before that was expanded.
      both(srcAlpha, dstAlpha);
      // The flag tells BlendFactor whether the factor is for the colour or the alpha channel.
      GLenum factors[4] = {BlendFactor(src, false), BlendFactor(dst, false), BlendFactor(srcAlpha, true),
                           BlendFactor(dstAlpha, true)};
      if (!sent.Valid || std::memcmp(factors, sent.Factors, sizeof factors) != 0) {
        glBlendFuncSeparate(factors[0], factors[1], factors[2], factors[3]);
        std::memcpy(sent.Factors, factors, sizeof factors);
      }
      // Without separate alpha blending the colour operation serves alpha too, just as the factors
      // do.
      DWORD opAlpha = rs[D3DRS_SEPARATEALPHABLENDENABLE] ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP];
      GLenum equations[2] = {BlendEquation(rs[D3DRS_BLENDOP]), BlendEquation(opAlpha)};
      if (!sent.Valid || std::memcmp(equations, sent.Equations, sizeof equations) != 0) {
        glBlendEquationSeparate(equations[0], equations[1]);
        std::memcpy(sent.Equations, equations, sizeof equations);
      }
      if (!sent.Valid || sent.Colour != rs[D3DRS_BLENDFACTOR]) {
        float c[4];
        ColourToFloats(rs[D3DRS_BLENDFACTOR], c);
        glBlendColor(c[0], c[1], c[2], c[3]);
        sent.Colour = rs[D3DRS_BLENDFACTOR];
      }
    }
    // The write mask applies with blending on or off, so it sits outside the branch above.
    DWORD mask = rs[D3DRS_COLORWRITEENABLE];
    if (!sent.Valid || sent.Mask != mask) {
      glColorMask(mask & D3DCOLORWRITEENABLE_RED ? GL_TRUE : GL_FALSE,
                  mask & D3DCOLORWRITEENABLE_GREEN ? GL_TRUE : GL_FALSE,
                  mask & D3DCOLORWRITEENABLE_BLUE ? GL_TRUE : GL_FALSE,
                  mask & D3DCOLORWRITEENABLE_ALPHA ? GL_TRUE : GL_FALSE);
      sent.Mask = mask;
    }
    sent.Valid = true;
  }
  // Clears just the bits handled here. Shader keys, program, vertex input and indices have their
  // own bits, which are cleared where that state is applied.
  m_Dirty &= ~(DIRTY_FRAMEBUFFER | DIRTY_VIEWPORT | DIRTY_SCISSOR | DIRTY_RASTER | DIRTY_DEPTH | DIRTY_STENCIL |
               DIRTY_BLEND);
  // Counts passes through this function, not single OpenGL calls.
  ++m_Statistics.StateChangesSent;
}

void DEVICE::ApplyTextures() {
  uint32_t mask = m_DirtyTextures;
  // Bit i stands for texture unit i, and the loop ends once no set bits remain. A mask of binary
  // 101 handles units 0 and 2 and stops after the third step.
  for (int i = 0; mask; ++i, mask >>= 1) {
    if (!(mask & 1u)) continue;
    TEXTURE_STORAGE* s = m_TextureStorage[i];
    if (s) s->FlushPendingUploads();
    SelectTextureUnit(i);
    if (s) {
      glBindTexture(s->Target(), s->Name());
    } else {
      // A unit has one binding per target, and the code does not record which kind was bound
      // before, so an empty slot clears all three.
      glBindTexture(GL_TEXTURE_2D, 0);
      glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
      glBindTexture(GL_TEXTURE_3D, 0);
    }
  }
  m_DirtyTextures = 0;
}

// Copies the raw sampler states into one OpenGL sampler object per unit. It reads the bound
// texture too, so a unit's sampler bit must also be set when a texture with a different mip
// situation is bound there, not only when a sampler state changes.
void DEVICE::ApplySamplers() {
  uint32_t mask = m_DirtySamplers;
  for (int i = 0; mask; ++i, mask >>= 1) {
    if (!(mask & 1u)) continue;
    const DWORD* sp = m_SamplerStates[i];
    GLuint sampler = m_Samplers[i];
    TEXTURE_STORAGE* s = m_TextureStorage[i];
    // The minification filter depends on this as well as on the states, so that a texture with a
    // single level can be told apart from one with a mip chain.
    bool hasMips = s && s->Levels() > 1;
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(sp[D3DSAMP_ADDRESSU])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(sp[D3DSAMP_ADDRESSV])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(sp[D3DSAMP_ADDRESSW])));
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER,
                        static_cast<GLint>(MinFilter(sp[D3DSAMP_MINFILTER], sp[D3DSAMP_MIPFILTER], hasMips)));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(MagFilter(sp[D3DSAMP_MAGFILTER])));
    float border[4];
    ColourToFloats(sp[D3DSAMP_BORDERCOLOR], border);
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, StateFloat(sp[D3DSAMP_MIPMAPLODBIAS]));
    // The largest mip level allowed is the smallest level of detail in OpenGL's terms. A value of
    // 2 keeps levels 0 and 1 from being sampled.
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(sp[D3DSAMP_MAXMIPLEVEL]));
    if (m_MaxAnisotropy > 1.0f) {
      // Starts at 1 so that a sampler that leaves anisotropic filtering loses its old setting,
      // which the object would otherwise keep. With a device maximum of 8, a state of 16 is sent
      // as 8 and a state of 0 as 1.
      float anisotropy = 1.0f;
      if (sp[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || sp[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC)
        anisotropy = std::clamp(static_cast<float>(sp[D3DSAMP_MAXANISOTROPY]), 1.0f, m_MaxAnisotropy);
      glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, anisotropy);
    }
  }
  m_DirtySamplers = 0;
}

// Returns the generated vertex stage for the current fixed-function state. While DIRTY_VS_KEY is
// clear the last answer is reused; otherwise a key is built and looked up, and a shader is
// generated only for a key not seen before. Everything fed into the key, including light types,
// the declaration and whether a pixel shader is set, must raise DIRTY_VS_KEY when it changes, or a
// stale stage is used.
SHADER_STAGE* DEVICE::FixedVertexStage() {
  if (m_FixedVertexStage && !(m_Dirty & DIRTY_VS_KEY)) return m_FixedVertexStage;
  // Slots without an active light stay 0, which is no valid light type since D3DLIGHTTYPE starts
  // at 1.
  uint8_t lightTypes[D3D_MAX_LIGHTS] = {};
  for (size_t i = 0; i < m_ActiveLights.size() && i < D3D_MAX_LIGHTS; ++i)
    lightTypes[i] = static_cast<uint8_t>(m_Lights[m_ActiveLights[i]].Light.Type);
  INPUT_LAYOUT layout = m_Declaration ? m_Declaration->Layout() : INPUT_LAYOUT{};
  FF_VS_KEY key = BuildVertexKey(layout, m_RenderStates, m_StageStates, lightTypes, ActiveStageCount(m_StageStates),
                                 m_PixelShader != nullptr);
  auto found = m_FixedVertex.find(key);
  if (found != m_FixedVertex.end()) {
    ++m_Statistics.ProgramCacheHits;
    m_FixedVertexStage = found->second.get();
  } else {
    auto stage = std::make_unique<SHADER_STAGE>(GL_VERTEX_SHADER, NextShaderId());
    std::string log;
    if (!stage->Compile(GenerateFixedVertexShader(key), &log)) {
      std::fprintf(stderr, "graphics: fixed-function vertex program failed: %s\n", log.c_str());
      // The dirty bit stays set and nothing is cached, so the next draw that needs this stage
      // tries again instead of using the previous one.
      return nullptr;
    }
    ++m_Statistics.ProgramsGenerated;
    // The raw pointer is taken before ownership moves into the map. It remains good while the
    // entry exists, because the map holds a pointer to the stage and not the stage itself.
    m_FixedVertexStage = stage.get();
    m_FixedVertex.emplace(key, std::move(stage));
  }
  m_Dirty &= ~DIRTY_VS_KEY;
  return m_FixedVertexStage;
}

// Works like FixedVertexStage, with its own key, map and dirty bit. The kinds of the bound
// textures and the declaration's position kind are part of the key, so changing either has to set
// DIRTY_PS_KEY.
SHADER_STAGE* DEVICE::FixedPixelStage() {
  if (m_FixedPixelStage && !(m_Dirty & DIRTY_PS_KEY)) return m_FixedPixelStage;
  bool pretransformed = m_Declaration && m_Declaration->Layout().PositionKind == 2;
  FF_PS_KEY key = BuildPixelKey(m_RenderStates, m_StageStates, m_TextureKinds, pretransformed);
  auto found = m_FixedPixel.find(key);
  if (found != m_FixedPixel.end()) {
    ++m_Statistics.ProgramCacheHits;
    m_FixedPixelStage = found->second.get();
  } else {
    auto stage = std::make_unique<SHADER_STAGE>(GL_FRAGMENT_SHADER, NextShaderId());
    std::string log;
    if (!stage->Compile(GenerateFixedPixelShader(key), &log)) {
      std::fprintf(stderr, "graphics: fixed-function pixel program failed: %s\n", log.c_str());
      return nullptr;
    }
    ++m_Statistics.ProgramsGenerated;
    m_FixedPixelStage = stage.get();
    m_FixedPixel.emplace(key, std::move(stage));
  }
  m_Dirty &= ~DIRTY_PS_KEY;
  return m_FixedPixelStage;
}

// Links each pair of stages once and keeps the result. On a miss it also leaves the new program
// current, with its uniform locations read and its samplers assigned. A failed link is deleted and
// not remembered, so the same pair is linked again on the next request.
PROGRAM* DEVICE::ProgramFor(SHADER_STAGE* vertex, SHADER_STAGE* pixel) {
  // The vertex id fills the upper half and the pixel id the lower: ids 3 and 7 give
  // 0x0000000300000007. The key is unique only as long as ids fit in 32 bits.
  uint64_t key = (vertex->Id() << 32) ^ (pixel->Id() & 0xFFFFFFFFull);
  auto found = m_Programs.find(key);
  if (found != m_Programs.end()) return found->second.get();
  auto program = std::make_unique<PROGRAM>();
  program->Name = glCreateProgram();
  glAttachShader(program->Name, vertex->Name());
  glAttachShader(program->Name, pixel->Name());
  glLinkProgram(program->Name);
  GLint ok = GL_FALSE;
  glGetProgramiv(program->Name, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(program->Name, sizeof log - 1, nullptr, log);
    std::fprintf(stderr, "graphics: program link failed: %s\n", log);
    glDeleteProgram(program->Name);
    return nullptr;
  }
  GLuint name = program->Name;
  // A location is -1 when the linked program does not use that uniform. UploadUniforms tests for
  // this and skips the work of preparing such values.
  auto at = [name](const char* uniformName) { return glGetUniformLocation(name, uniformName); };
  auto& l = program->Location;
  l.WorldViewProj = at(uniform::WorldViewProj);
  l.WorldView = at(uniform::WorldView);
  l.World = at(uniform::World);
  l.NormalMatrix = at(uniform::NormalMatrix);
  l.TexMatrix = at(uniform::TexMatrix);
  l.MatDiffuse = at(uniform::MaterialDiffuse);
  l.MatAmbient = at(uniform::MaterialAmbient);
  l.MatSpecular = at(uniform::MaterialSpecular);
  l.MatEmissive = at(uniform::MaterialEmissive);
  l.MatPower = at(uniform::MaterialPower);
  l.GlobalAmbient = at(uniform::GlobalAmbient);
  l.LightDiffuse = at(uniform::LightDiffuse);
  l.LightSpecular = at(uniform::LightSpecular);
  l.LightAmbient = at(uniform::LightAmbient);
  l.LightPosition = at(uniform::LightPosition);
  l.LightDirection = at(uniform::LightDirection);
  l.LightAtten = at(uniform::LightAttenuation);
  l.LightSpot = at(uniform::LightSpot);
  l.FogColour = at(uniform::FogColour);
  l.FogParams = at(uniform::FogParams);
  l.TFactor = at(uniform::TextureFactor);
  l.AlphaTest = at(uniform::AlphaTest);
  l.StageConstant = at(uniform::StageConstant);
  l.BumpEnv = at(uniform::BumpEnv);
  l.PixelAdjust = at(uniform::PixelAdjust);
  l.Viewport = at(uniform::Viewport);
  l.PointParams = at(uniform::PointParams);
  l.PointScale = at(uniform::PointScale);
  l.ClipPlane = at(uniform::ClipPlane);
  l.VertexConstants = at(uniform::VertexConstants);
  l.PixelConstants = at(uniform::PixelConstants);
  // glUniform1i writes to the current program, so the program must be in use before its samplers
  // are assigned.
  glUseProgram(name);
  // Sampler s0 reads unit 0, s1 unit 1 and so on, matching the unit numbers in ApplyTextures. The
  // program object remembers the assignment, so doing it once after linking is enough.
  for (int i = 0; i < D3D_MAX_SAMPLERS; ++i) {
    char sampler[8];
    std::snprintf(sampler, sizeof sampler, "s%d", i);
    GLint location = glGetUniformLocation(name, sampler);
    if (location >= 0) glUniform1i(location, i);
  }
  // OpenGL now has this program current, and m_Program has to say the same.
  m_Program = program.get();
  PROGRAM* result = program.get();
  m_Programs.emplace(key, std::move(program));
  return result;
}

// Picks the application's shader or the fixed-function stage for each half, makes the linked pair
// current and then brings its uniforms up to date. It returns false when a stage or the link
// fails, which makes the draw fail as well.
bool DEVICE::ApplyProgram() {
  // The key bits are cleared by the fixed stage functions, not here. While an application shader
  // takes the place of one, its bit stays set, so the key is rebuilt once fixed function is needed
  // again.
  if (m_Dirty & (DIRTY_VS_KEY | DIRTY_PS_KEY | DIRTY_PROGRAM) || !m_Program) {
    SHADER_STAGE* vertex = m_VertexShader ? &m_VertexShader->Stage() : FixedVertexStage();
    SHADER_STAGE* pixel = m_PixelShader ? &m_PixelShader->Stage() : FixedPixelStage();
    if (!vertex || !pixel) return false;
    PROGRAM* previous = m_Program;
    PROGRAM* program = ProgramFor(vertex, pixel);
    if (!program) return false;
    if (program != previous || m_Program != program) glUseProgram(program->Name);
    m_Program = program;
    m_Dirty &= ~DIRTY_PROGRAM;
  }
  // Runs on every draw, even with an unchanged program, because uniform values can change without
  // any dirty bit that is tested here.
  UploadUniforms(*m_Program);
  return true;
}

// Uniform values belong to each program, so every program records the serial of each group it last
// received. A program last used at serial 5 while the device is at 8 gets one upload of the
// present values and then records 8. The program must be current, since glUniform calls write to
// the current one. A state change shows up only if it raises the serial of every group that reads
// it.
void DEVICE::UploadUniforms(PROGRAM& p) {
  const auto& l = p.Location;
  const DWORD* rs = m_RenderStates;
  if (p.Serial[GROUP_TRANSFORM] != m_Serial[GROUP_TRANSFORM]) {
    const D3DMATRIX& world = m_Transforms[D3DTS_WORLD];
    D3DMATRIX worldView = MatrixMultiply(world, m_Transforms[D3DTS_VIEW]);
    D3DMATRIX worldViewProj = MatrixMultiply(worldView, m_Transforms[D3DTS_PROJECTION]);
    // Row-major matrices read as column-major are their transposes: M'v equals v M.
    if (l.WorldViewProj >= 0) glUniformMatrix4fv(l.WorldViewProj, 1, GL_FALSE, &worldViewProj._11);
    if (l.WorldView >= 0) glUniformMatrix4fv(l.WorldView, 1, GL_FALSE, &worldView._11);
    if (l.World >= 0) glUniformMatrix4fv(l.World, 1, GL_FALSE, &world._11);
    if (l.NormalMatrix >= 0) {
      D3DMATRIX normal = NormalMatrix(worldView);
      glUniformMatrix4fv(l.NormalMatrix, 1, GL_FALSE, &normal._11);
    }
    p.Serial[GROUP_TRANSFORM] = m_Serial[GROUP_TRANSFORM];
  }
  if (p.Serial[GROUP_TEXTURE_MATRICES] != m_Serial[GROUP_TEXTURE_MATRICES]) {
    // Sends eight matrices in one call, relying on the texture transforms lying next to each other
    // in m_Transforms from D3DTS_TEXTURE0 on.
    if (l.TexMatrix >= 0) glUniformMatrix4fv(l.TexMatrix, 8, GL_FALSE, &m_Transforms[D3DTS_TEXTURE0]._11);
    p.Serial[GROUP_TEXTURE_MATRICES] = m_Serial[GROUP_TEXTURE_MATRICES];
  }
  // Light positions and directions are sent in view space, so a new view matrix must raise this
  // group's serial as well as the transform one. The ambient render state belongs here too.
  if (p.Serial[GROUP_LIGHTS] != m_Serial[GROUP_LIGHTS]) {
    float ambient[4];
    ColourToFloats(rs[D3DRS_AMBIENT], ambient);
    if (l.GlobalAmbient >= 0) glUniform4fv(l.GlobalAmbient, 1, ambient);
    if (l.LightDiffuse >= 0 || l.LightPosition >= 0 || l.LightDirection >= 0) {
      // Zeroed, and always sent at full length, so slots beyond the active lights overwrite
      // whatever an earlier upload left there. D3D_MAX_LIGHTS must not exceed the 8 rows.
      float diffuse[8][4] = {}, specular[8][4] = {}, lightAmbient[8][4] = {}, position[8][4] = {},
            direction[8][4] = {}, atten[8][4] = {}, spot[8][4] = {};
      const D3DMATRIX& view = m_Transforms[D3DTS_VIEW];
      for (size_t i = 0; i < m_ActiveLights.size() && i < D3D_MAX_LIGHTS; ++i) {
        const D3DLIGHT9& light = m_Lights[m_ActiveLights[i]].Light;
        ColourVec(light.Diffuse, diffuse[i]);
        ColourVec(light.Specular, specular[i]);
        ColourVec(light.Ambient, lightAmbient[i]);
        D3DVECTOR p3 = TransformPoint(light.Position, view);
        position[i][0] = p3.x;
        position[i][1] = p3.y;
        position[i][2] = p3.z;
        position[i][3] = 1.0f;
        D3DVECTOR d = TransformDirection(light.Direction, view);
        float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A direction of zero length stays (0, 0, 0) instead of being divided by zero. Under an
        // identity view, (0, 0, 2) becomes (0, 0, 1).
        if (length > 0.0f) {
          direction[i][0] = d.x / length;
          direction[i][1] = d.y / length;
          direction[i][2] = d.z / length;
        }
        atten[i][0] = light.Attenuation0;
        atten[i][1] = light.Attenuation1;
        atten[i][2] = light.Attenuation2;
        // The fourth component is the range. Directional lights have none, so they get a value
        // close to the largest float.
        atten[i][3] = light.Type == D3DLIGHT_DIRECTIONAL ? 3.0e38f : light.Range;
        // Theta and Phi are full cone angles, while a test against the light's axis needs half of
        // them. Sending cosines lets a dot product be compared directly: a Phi of 90 degrees gives
        // cos 45, about 0.707.
        spot[i][0] = std::cos(light.Theta * 0.5f);
        spot[i][1] = std::cos(light.Phi * 0.5f);
        spot[i][2] = light.Falloff;
      }
      if (l.LightDiffuse >= 0) glUniform4fv(l.LightDiffuse, 8, &diffuse[0][0]);
      if (l.LightSpecular >= 0) glUniform4fv(l.LightSpecular, 8, &specular[0][0]);
      if (l.LightAmbient >= 0) glUniform4fv(l.LightAmbient, 8, &lightAmbient[0][0]);
      if (l.LightPosition >= 0) glUniform4fv(l.LightPosition, 8, &position[0][0]);
      if (l.LightDirection >= 0) glUniform4fv(l.LightDirection, 8, &direction[0][0]);
      if (l.LightAtten >= 0) glUniform4fv(l.LightAtten, 8, &atten[0][0]);
      if (l.LightSpot >= 0) glUniform4fv(l.LightSpot, 8, &spot[0][0]);
    }
    p.Serial[GROUP_LIGHTS] = m_Serial[GROUP_LIGHTS];
  }
  if (p.Serial[GROUP_MATERIAL] != m_Serial[GROUP_MATERIAL]) {
    float c[4];
    // The comma expression fills c and then passes it. One buffer can serve all four colours
    // because glUniform4fv copies the values before it returns.
    if (l.MatDiffuse >= 0) glUniform4fv(l.MatDiffuse, 1, (ColourVec(m_Material.Diffuse, c), c));
    if (l.MatAmbient >= 0) glUniform4fv(l.MatAmbient, 1, (ColourVec(m_Material.Ambient, c), c));
    if (l.MatSpecular >= 0) glUniform4fv(l.MatSpecular, 1, (ColourVec(m_Material.Specular, c), c));
    if (l.MatEmissive >= 0) glUniform4fv(l.MatEmissive, 1, (ColourVec(m_Material.Emissive, c), c));
    if (l.MatPower >= 0) glUniform1f(l.MatPower, m_Material.Power);
    p.Serial[GROUP_MATERIAL] = m_Serial[GROUP_MATERIAL];
  }
  if (p.Serial[GROUP_FOG] != m_Serial[GROUP_FOG]) {
    float c[4];
    ColourToFloats(rs[D3DRS_FOGCOLOR], c);
    if (l.FogColour >= 0) glUniform4fv(l.FogColour, 1, c);
    if (l.FogParams >= 0) glUniform4f(l.FogParams, StateFloat(rs[D3DRS_FOGSTART]), StateFloat(rs[D3DRS_FOGEND]), StateFloat(rs[D3DRS_FOGDENSITY]), 0.0f);
    p.Serial[GROUP_FOG] = m_Serial[GROUP_FOG];
  }
  if (p.Serial[GROUP_PIXEL] != m_Serial[GROUP_PIXEL]) {
    float c[4];
    ColourToFloats(rs[D3DRS_TEXTUREFACTOR], c);
    if (l.TFactor >= 0) glUniform4fv(l.TFactor, 1, c);
    // The first component holds the comparison, with 0 for a disabled test, which is free because
    // D3DCMPFUNC starts at 1. The reference stays on the 0 to 255 scale: GREATEREQUAL with 0x80 is
    // sent as (7, 128, 0, 0).
    if (l.AlphaTest >= 0)
      glUniform4f(l.AlphaTest, rs[D3DRS_ALPHATESTENABLE] ? static_cast<float>(rs[D3DRS_ALPHAFUNC]) : 0.0f,
                  static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFFu), 0.0f, 0.0f);
    if (l.StageConstant >= 0 || l.BumpEnv >= 0) {
      // These arrays are not zeroed, so the loop has to fill all 8 rows that are sent;
      // D3D_MAX_TEXTURE_STAGES must equal 8.
      float constants[8][4], bump[8][4];
      for (int i = 0; i < D3D_MAX_TEXTURE_STAGES; ++i) {
        ColourToFloats(m_StageStates[i][D3DTSS_CONSTANT], constants[i]);
        bump[i][0] = StateFloat(m_StageStates[i][D3DTSS_BUMPENVMAT00]);
        bump[i][1] = StateFloat(m_StageStates[i][D3DTSS_BUMPENVMAT01]);
        bump[i][2] = StateFloat(m_StageStates[i][D3DTSS_BUMPENVMAT10]);
        bump[i][3] = StateFloat(m_StageStates[i][D3DTSS_BUMPENVMAT11]);
      }
      if (l.StageConstant >= 0) glUniform4fv(l.StageConstant, 8, &constants[0][0]);
      if (l.BumpEnv >= 0) glUniform4fv(l.BumpEnv, 8, &bump[0][0]);
    }
    p.Serial[GROUP_PIXEL] = m_Serial[GROUP_PIXEL];
  }
  if (p.Serial[GROUP_VIEWPORT] != m_Serial[GROUP_VIEWPORT]) {
    float w = static_cast<float>(m_Viewport.Width), h = static_cast<float>(m_Viewport.Height);
    // Clip space is two units wide, so 1/w is half a pixel: at a width of 800 a pixel spans 0.0025
    // and the value sent is 0.00125.
    if (l.PixelAdjust >= 0) glUniform4f(l.PixelAdjust, 1.0f / w, 1.0f / h, 0.0f, 0.0f);
    if (l.Viewport >= 0)
      glUniform4f(l.Viewport, static_cast<float>(m_Viewport.X), static_cast<float>(m_Viewport.Y), w, h);
    p.Serial[GROUP_VIEWPORT] = m_Serial[GROUP_VIEWPORT];
  }
  // The viewport height is sent with the point scale factors, so a viewport change has to raise
  // this serial in addition to the viewport's own.
  if (p.Serial[GROUP_POINT] != m_Serial[GROUP_POINT]) {
    if (l.PointParams >= 0)
      glUniform4f(l.PointParams, StateFloat(rs[D3DRS_POINTSIZE]), StateFloat(rs[D3DRS_POINTSIZE_MIN]), StateFloat(rs[D3DRS_POINTSIZE_MAX]), 0.0f);
    if (l.PointScale >= 0)
      glUniform4f(l.PointScale, StateFloat(rs[D3DRS_POINTSCALE_A]), StateFloat(rs[D3DRS_POINTSCALE_B]), StateFloat(rs[D3DRS_POINTSCALE_C]),
                  static_cast<float>(m_Viewport.Height));
    p.Serial[GROUP_POINT] = m_Serial[GROUP_POINT];
  }
  if (p.Serial[GROUP_CLIP] != m_Serial[GROUP_CLIP]) {
    if (l.ClipPlane >= 0) glUniform4fv(l.ClipPlane, D3DMAXUSERCLIPPLANES, &m_ClipPlanes[0][0]);
    p.Serial[GROUP_CLIP] = m_Serial[GROUP_CLIP];
  }
  if (p.Serial[GROUP_VERTEX_CONSTANTS] != m_Serial[GROUP_VERTEX_CONSTANTS]) {
    // Only the first m_VertexConstantCount registers are sent, and a count of zero skips the call.
    // The pixel constants below follow the same rule.
    if (l.VertexConstants >= 0 && m_VertexConstantCount)
      glUniform4fv(l.VertexConstants, static_cast<GLsizei>(m_VertexConstantCount), &m_VertexConstants[0][0]);
    p.Serial[GROUP_VERTEX_CONSTANTS] = m_Serial[GROUP_VERTEX_CONSTANTS];
  }
  if (p.Serial[GROUP_PIXEL_CONSTANTS] != m_Serial[GROUP_PIXEL_CONSTANTS]) {
    if (l.PixelConstants >= 0 && m_PixelConstantCount)
      glUniform4fv(l.PixelConstants, static_cast<GLsizei>(m_PixelConstantCount), &m_PixelConstants[0][0]);
    p.Serial[GROUP_PIXEL_CONSTANTS] = m_Serial[GROUP_PIXEL_CONSTANTS];
  }
}

// Points the vertex attributes at their data. A non-null upData selects the user-pointer case; the
// pointer itself is only tested, since the vertices are read from upBuffer at upOffset. Otherwise
// each element comes from the stream it names.
void DEVICE::ApplyInput(const uint8_t* upData, UINT upStride, GLuint upBuffer, size_t upOffset) {
  GLuint enabled = 0;
  for (const INPUT_ELEMENT& in : m_Declaration->Inputs()) {
    GLuint buffer;
    size_t offset;
    GLsizei stride;
    if (upData) {
      // User-pointer draws supply stream 0 alone. Elements of other streams are skipped and end up
      // disabled below, as are those whose stream has no buffer.
      if (in.Stream != 0) continue;
      buffer = upBuffer;
      offset = upOffset + in.Offset;
      stride = static_cast<GLsizei>(upStride);
    } else {
      const STREAM& s = m_Streams[in.Stream];
      if (!s.Buffer) continue;
      buffer = s.Buffer->Storage().Name();
      offset = static_cast<size_t>(s.Offset) + in.Offset;
      stride = static_cast<GLsizei>(s.Stride);
    }
    // glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at that moment, so the
    // right one must be bound before every call.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glVertexAttribPointer(static_cast<GLuint>(in.Location), in.Attribute.Size, in.Attribute.Type,
                          in.Attribute.Normalised, stride, reinterpret_cast<const void*>(offset));
    enabled |= 1u << in.Location;
  }
  // Only inputs whose state differs are switched. With inputs 0 and 2 enabled before and 0, 1 and
  // 2 wanted now, the difference is binary 010 and a single call enables input 1.
  GLuint changed = enabled ^ m_EnabledInputs;
  for (int i = 0; changed; ++i, changed >>= 1) {
    if (!(changed & 1u)) continue;
    if (enabled & (1u << i))
      glEnableVertexAttribArray(static_cast<GLuint>(i));
    else
      glDisableVertexAttribArray(static_cast<GLuint>(i));
  }
  m_EnabledInputs = enabled;
}

// Brings everything but vertex input and indices up to date; the draw calls handle those two, as
// their source differs from call to call. A false result means that there is no declaration, no
// render target or no usable program, and the caller must not draw.
bool DEVICE::PrepareDraw() {
  if (!m_Declaration || !m_RenderTarget) return false;
  // Every OpenGL call that follows needs this device's context to be current.
  MakeCurrent();
  if (m_Dirty & (DIRTY_FRAMEBUFFER | DIRTY_VIEWPORT | DIRTY_SCISSOR | DIRTY_RASTER | DIRTY_DEPTH | DIRTY_STENCIL |
                 DIRTY_BLEND))
    ApplyFixedState();
  // Texture data can change while the texture stays bound, which sets no bit in m_DirtyTextures,
  // so all bound textures are visited. The exchange reads and clears the flag in one step, so a
  // request raised after it is kept for the next draw.
  if (m_PendingUploads.exchange(false)) {
    for (int i = 0; i < D3D_MAX_SAMPLERS; ++i)
      if (TEXTURE_STORAGE* s = m_TextureStorage[i]) s->FlushPendingUploads();
  }
  if (m_DirtyTextures) ApplyTextures();
  if (m_DirtySamplers) ApplySamplers();
  return ApplyProgram();
}

// Checks that vertices first to last lie inside the data of every element ApplyInput will use. A
// nonzero upStride selects user data of upBytes; otherwise the bound streams are measured. The
// sums are 64-bit so that large indices and strides do not wrap, and a negative first, possible
// with a negative base vertex, is refused.
bool DEVICE::StreamsCover(int64_t first, int64_t last, size_t upBytes, UINT upStride) const {
  if (first < 0 || last < first) return false;
  for (const INPUT_ELEMENT& in : m_Declaration->Inputs()) {
    int64_t end;
    int64_t available;
    if (upStride) {
      if (in.Stream != 0) continue;
      // Only the element's own bytes in the last vertex must be present, not the rest of the
      // stride. For last = 2, a stride of 24, an offset of 12 and 12 bytes, the end is 48 + 24 =
      // 72.
      end = last * upStride + in.Offset + in.Attribute.Bytes;
      available = static_cast<int64_t>(upBytes);
    } else {
      const STREAM& s = m_Streams[in.Stream];
      if (!s.Buffer) continue;
      end = static_cast<int64_t>(s.Offset) + last * s.Stride + in.Offset + in.Attribute.Bytes;
      available = s.Buffer->Storage().Length();
    }
    if (end > available) return false;
  }
  return true;
}

// A software rasteriser starts on a frame's commands only when they are
// flushed. Point sprites (particle clouds) come in tens of thousands per
// frame; handing them over in batches lets the rasteriser work on one batch
// while the next is set up, and keeps each batch's command memory small,
// instead of one frame-long batch at EndScene. Flushing never changes what
// is drawn.
void DEVICE::AfterPointDraw(UINT points) {
  m_PointsSinceFlush += points;
  // The count carries over between draws: 5000 points and then 4000 reach 9000 and cause a flush.
  // A single larger draw is not split; it is followed by one flush.
  if (m_PointsSinceFlush < POINTS_PER_FLUSH) return;
  glFlush();
  m_PointsSinceFlush = 0;
}

// The held-back drawing goes through this device's own calls, which would
// unset stream 0; the caller's stream comes back as it was.
void DEVICE::DrawPendingNow() {
  void (*flush)(void*) = m_PendingDrawing;
  void* context = m_PendingDrawingContext;
  // Cleared before the callback runs, because the draw calls it makes start with DrawPending
  // themselves and would otherwise find the same work again.
  m_PendingDrawing = nullptr;
  m_PendingDrawingContext = nullptr;
  STREAM kept = m_Streams[0];
  // Unsetting stream 0 can drop the last other reference to the buffer, so one is held here until
  // the stream has been set again.
  if (kept.Buffer) kept.Buffer->AddRef();
  flush(context);
  SetStreamSource(0, kept.Buffer, kept.Offset, kept.Stride);
  if (kept.Buffer) kept.Buffer->Release();
}

// Marks the face and level just drawn to, so that the storage knows its contents changed on the
// OpenGL side. It needs the render target that PrepareDraw has checked, and it runs only after a
// draw was issued.
void DEVICE::AfterDraw() {
  m_RenderTarget->Storage()->MarkDrawn(m_RenderTarget->Face(), m_RenderTarget->Level());
  ++m_Statistics.DrawCalls;
}

// Appends data to a streaming buffer and returns the byte offset where it was placed. Successive
// uploads go one after another, so data of earlier draws is not overwritten. The buffer is left
// bound to its target, which the indexed user-pointer draw relies on.
size_t DEVICE::StreamUpload(GLuint* buffer, size_t* capacity, size_t* offset, const void* data, size_t bytes) {
  // The address of the member passed in decides the target, so index data must come with
  // m_StreamIndices itself and not with a copy.
  GLenum target = buffer == &m_StreamIndices ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
  glBindBuffer(target, *buffer);
  if (*offset + bytes > *capacity) {
    // Fresh storage rather than waiting for draws that still read the old.
    *capacity = std::max<size_t>({*capacity, bytes, 1u << 20});
    glBufferData(target, static_cast<GLsizeiptr>(*capacity), nullptr, GL_STREAM_DRAW);
    *offset = 0;
  }
  // The next free position is rounded up to a multiple of 16: 100 bytes written at 0 move it to
  // 112. It may pass the capacity, in which case the next upload starts over in fresh storage.
  size_t at = *offset;
  glBufferSubData(target, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes), data);
  *offset = (at + bytes + 15) & ~static_cast<size_t>(15);
  return at;
}

// The other draw calls follow the same order: held-back drawing first so that the sequence is
// kept, then argument checks, then the lost-device test, then state, input and the draw. Bad
// arguments are thus reported even on a lost device.
HRESULT DEVICE::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  DrawPending();
  UINT vertices = VertexCountOf(type, primitiveCount);
  // A count of zero for a nonzero number of primitives means that the request has no valid vertex
  // count.
  if (vertices == 0 && primitiveCount) return D3DERR_INVALIDCALL;
  if (!m_Declaration) return D3DERR_INVALIDCALL;
  // A lost device or an empty request succeeds without drawing. Past this point there is at least
  // one vertex, so subtracting 1 below cannot go under the start.
  if (m_Lost != DEVICE_OPERATIONAL || primitiveCount == 0) return D3D_OK;
  if (!StreamsCover(startVertex, static_cast<int64_t>(startVertex) + vertices - 1, 0, 0)) return D3DERR_INVALIDCALL;
  if (!PrepareDraw()) return D3DERR_INVALIDCALL;
  if (m_Dirty & DIRTY_INPUT) {
    ApplyInput(nullptr, 0, 0, 0);
    m_Dirty &= ~DIRTY_INPUT;
  }
  glDrawArrays(PrimitiveMode(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertices));
  if (type == D3DPT_POINTLIST) AfterPointDraw(vertices);
  AfterDraw();
  return D3D_OK;
}

// The caller's minimum index and vertex count are left unnamed and unused; the range is found from
// the indices themselves.
HRESULT DEVICE::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT, UINT, UINT startIndex,
                                     UINT primitiveCount) {
  DrawPending();
  UINT indices = VertexCountOf(type, primitiveCount);
  if ((indices == 0 && primitiveCount) || !m_Indices || !m_Declaration) return D3DERR_INVALIDCALL;
  UINT size = IndexSize(m_Indices->Format());
  // The sum is formed in 64 bits so that a large start index cannot wrap past the check. Starting
  // at 6 with 36 indices of 2 bytes, the buffer must hold at least 84 bytes.
  if ((static_cast<uint64_t>(startIndex) + indices) * size > m_Indices->Storage().Length()) return D3DERR_INVALIDCALL;
  if (m_Lost != DEVICE_OPERATIONAL || primitiveCount == 0) return D3D_OK;
  // The indices drawn must reach only vertices that the streams hold.
  const uint8_t* indexData = m_Indices->Storage().Memory() + static_cast<size_t>(startIndex) * size;
  int64_t lowest = INT64_MAX, highest = -1;
  // Reads every index of the draw from the buffer's system-memory copy, so the cost grows with the
  // index count. There is at least one, so both bounds are set when the loop ends.
  for (UINT i = 0; i < indices; ++i) {
    int64_t index = size == 4 ? reinterpret_cast<const uint32_t*>(indexData)[i]
                              : reinterpret_cast<const uint16_t*>(indexData)[i];
    lowest = std::min(lowest, index);
    highest = std::max(highest, index);
  }
  // The base is added in 64 bits: a lowest index of 2 with a base of -4 gives -2, which
  // StreamsCover refuses.
  if (!StreamsCover(lowest + baseVertexIndex, highest + baseVertexIndex, 0, 0)) return D3DERR_INVALIDCALL;
  if (!PrepareDraw()) return D3DERR_INVALIDCALL;
  if (m_Dirty & DIRTY_INPUT) {
    ApplyInput(nullptr, 0, 0, 0);
    m_Dirty &= ~DIRTY_INPUT;
  }
  if (m_Dirty & DIRTY_INDICES) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_Indices->Storage().Name());
    m_Dirty &= ~DIRTY_INDICES;
  }
  // With an element buffer bound, the pointer argument is a byte offset into it, not an address.
  glDrawElementsBaseVertex(PrimitiveMode(type), static_cast<GLsizei>(indices), IndexType(m_Indices->Format()),
                           reinterpret_cast<const void*>(static_cast<size_t>(startIndex) * size), baseVertexIndex);
  AfterDraw();
  return D3D_OK;
}

HRESULT DEVICE::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                UINT vertexStride) {
  DrawPending();
  UINT vertices = VertexCountOf(type, primitiveCount);
  if ((vertices == 0 && primitiveCount) || !vertexData || vertexStride == 0 || !m_Declaration)
    return D3DERR_INVALIDCALL;
  // As the platform does, the call leaves stream 0 unset.
  SetStreamSource(0, nullptr, 0, 0);
  // Comes after stream 0 is unset, so a lost device or an empty request has that side effect too.
  if (m_Lost != DEVICE_OPERATIONAL || primitiveCount == 0) return D3D_OK;
  size_t bytes = static_cast<size_t>(vertices) * vertexStride;
  if (!StreamsCover(0, vertices - 1, bytes, vertexStride)) return D3DERR_INVALIDCALL;
  if (!PrepareDraw()) return D3DERR_INVALIDCALL;
  // The upload waits until all checks have passed, so a refused draw uses no streaming space.
  size_t at = StreamUpload(&m_StreamVertices, &m_StreamVerticesCapacity, &m_StreamVerticesOffset, vertexData, bytes);
  ApplyInput(static_cast<const uint8_t*>(vertexData), vertexStride, m_StreamVertices, at);
  // The attributes now point into the streaming buffer. Setting the bit makes the next
  // stream-based draw point them back at its own buffers.
  m_Dirty |= DIRTY_INPUT;
  glDrawArrays(PrimitiveMode(type), 0, static_cast<GLsizei>(vertices));
  if (type == D3DPT_POINTLIST) AfterPointDraw(vertices);
  AfterDraw();
  return D3D_OK;
}

HRESULT DEVICE::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                       const void* vertexData, UINT vertexStride) {
  DrawPending();
  UINT indices = VertexCountOf(type, primitiveCount);
  if ((indices == 0 && primitiveCount) || !indexData || !vertexData || vertexStride == 0 || !m_Declaration ||
      (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  // Stream 0 and the index buffer are both left unset, even when nothing is drawn afterwards.
  SetStreamSource(0, nullptr, 0, 0);
  SetIndices(nullptr);
  if (m_Lost != DEVICE_OPERATIONAL || primitiveCount == 0) return D3D_OK;
  // Every index must fall inside the vertices given.
  UINT limit = minVertexIndex + numVertices;
  // Indices count from the start of vertexData, not from minVertexIndex. A minimum of 10 with 20
  // vertices gives a limit of 30: index 29 passes and index 30 is refused.
  for (UINT i = 0; i < indices; ++i) {
    UINT index = indexFormat == D3DFMT_INDEX32 ? static_cast<const uint32_t*>(indexData)[i]
                                               : static_cast<const uint16_t*>(indexData)[i];
    if (index >= limit) return D3DERR_INVALIDCALL;
  }
  // Vertices before minVertexIndex are uploaded too, so the indices can be used as given, without
  // subtracting the minimum.
  size_t vertexBytes = static_cast<size_t>(limit) * vertexStride;
  // The test for zero comes first because limit - 1 is unsigned and would wrap to a huge vertex
  // number.
  if (limit == 0 || !StreamsCover(0, limit - 1, vertexBytes, vertexStride)) return D3DERR_INVALIDCALL;
  if (!PrepareDraw()) return D3DERR_INVALIDCALL;
  size_t at = StreamUpload(&m_StreamVertices, &m_StreamVerticesCapacity, &m_StreamVerticesOffset, vertexData,
                           vertexBytes);
  ApplyInput(static_cast<const uint8_t*>(vertexData), vertexStride, m_StreamVertices, at);
  size_t indexBytes = static_cast<size_t>(indices) * IndexSize(indexFormat);
  // This upload leaves m_StreamIndices bound as the element buffer, which is where glDrawElements
  // reads from below.
  size_t indexAt = StreamUpload(&m_StreamIndices, &m_StreamIndicesCapacity, &m_StreamIndicesOffset, indexData,
                                indexBytes);
  // Both the attribute pointers and the element buffer binding now belong to the streaming
  // buffers, so the next ordinary draw has to restore each of them.
  m_Dirty |= DIRTY_INPUT | DIRTY_INDICES;
  glDrawElements(PrimitiveMode(type), static_cast<GLsizei>(indices), IndexType(indexFormat),
                 reinterpret_cast<const void*>(indexAt));
  AfterDraw();
  return D3D_OK;
}

}  // namespace d3d9gl
