// Device state: kept raw as set, with dirty flags raised only when a value changes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/device.h"

namespace d3d9gl {

namespace {
// Keeps what the caller sets on the D3D9 device and records which derived state a later draw has
// to renew. A typical setter checks its arguments, compares with the stored value, stores the new
// one, and then raises a bit in m_Dirty, m_DirtyTextures or m_DirtySamplers, or advances a counter
// in m_Serial for a group of constants. Several setters call DrawPending first, so that draws held
// back still use the old state. Getters read the stored copies, and bound objects carry a
// reference while they sit in a slot. SetDefaultState reads m_Present, m_Caps, m_BackBuffer and
// m_AutoDepth, so those must be in place before it runs.
DWORD StateWord(float value) { return FloatAsDword(value); }

// A null storage has a kind of its own, so unbinding a texture counts as a change of kind in
// UpdateTextureKind.
uint8_t KindOf(const TEXTURE_STORAGE* s) {
  if (!s) return TEXKIND_NONE;
  switch (s->Type()) {
    case D3DRTYPE_CUBETEXTURE: return TEXKIND_CUBE;
    case D3DRTYPE_VOLUMETEXTURE: return TEXKIND_VOLUME;
    default: return TEXKIND_2D;
  }
}
// Moves a binding to a new object, keeping one reference on what is bound.
template <class T>
bool Rebind(T*& slot, T* value) {
  // The false result tells callers such as SetIndices that nothing changed, so they raise no dirty
  // flag and the reference count stays as it was.
  if (slot == value) return false;
  // The new object gains its reference before the old one loses its own, so an object kept alive
  // only through the old one is not destroyed in between.
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
  return true;
}

// Hands a binding out with a reference of its own.
template <class T, class INTERFACE>
HRESULT HandOut(T* value, INTERFACE** out) {
  // Only a null out pointer is an error. An empty slot succeeds and hands out null, without a
  // reference to give back.
  if (!out) return D3DERR_INVALIDCALL;
  *out = value;
  if (value) value->AddRef();
  return D3D_OK;
}
}  // namespace

// Writes the arrays directly instead of going through the setters, so no change is noticed on the
// way. The dirty masks and serials at the end make up for that by marking everything at once.
void DEVICE::SetDefaultState() {
  DWORD* rs = m_RenderStates;
  std::fill(rs, rs + D3DRS_COUNT, 0u);
  // Depth testing starts enabled only when the device was asked to create its own depth buffer.
  rs[D3DRS_ZENABLE] = m_Present.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  // D3D9 passes float states as the bits of a DWORD, so 1.0f is kept as 0x3F800000 and not as the
  // integer 1.
  rs[D3DRS_FOGEND] = StateWord(1.0f);
  rs[D3DRS_FOGDENSITY] = StateWord(1.0f);
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_POINTSIZE] = StateWord(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = StateWord(1.0f);
  rs[D3DRS_POINTSCALE_A] = StateWord(1.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
  // The upper limit comes from the device's caps, which therefore have to be filled in before the
  // defaults are set.
  rs[D3DRS_POINTSIZE_MAX] = StateWord(m_Caps.MaxPointSize);
  rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
      rs[D3DRS_COLORWRITEENABLE3] = 0xFu;
  rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  rs[D3DRS_POSITIONDEGREE] = 3;
  rs[D3DRS_NORMALDEGREE] = 1;
  rs[D3DRS_MAXTESSELLATIONLEVEL] = StateWord(1.0f);
  rs[D3DRS_MINTESSELLATIONLEVEL] = StateWord(1.0f);

  for (int i = 0; i < D3D_MAX_TEXTURE_STAGES; ++i) {
    DWORD* ss = m_StageStates[i];
    std::fill(ss, ss + D3DTSS_COUNT, 0u);
    // Only stage 0 takes part by default: its colour is texture times current, and its alpha is
    // the texture's alone. A disabled colour operation ends the chain, so stages 1 and up do
    // nothing until they are set.
    ss[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ss[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ss[D3DTSS_COLORARG1] = ss[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ss[D3DTSS_COLORARG2] = ss[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    ss[D3DTSS_COLORARG0] = ss[D3DTSS_ALPHAARG0] = ss[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    // Stage i reads texture coordinate set i by default, so this entry differs from stage to stage
    // and cannot be part of the zero fill.
    ss[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(i);
  }
  for (int i = 0; i < D3D_MAX_SAMPLERS; ++i) {
    DWORD* sp = m_SamplerStates[i];
    std::fill(sp, sp + D3DSAMP_COUNT, 0u);
    sp[D3DSAMP_ADDRESSU] = sp[D3DSAMP_ADDRESSV] = sp[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    sp[D3DSAMP_MAGFILTER] = sp[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    sp[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    sp[D3DSAMP_MAXANISOTROPY] = 1;
  }
  for (auto& m : m_Transforms) m = MatrixIdentity();
  m_Lights.clear();
  m_ActiveLights.clear();
  m_Material = {};
  std::memset(m_ClipPlanes, 0, sizeof m_ClipPlanes);
  std::memset(m_VertexConstants, 0, sizeof m_VertexConstants);
  std::memset(m_PixelConstants, 0, sizeof m_PixelConstants);
  // These counts are high-water marks kept by StoreConstants. They return to zero together with
  // the cleared banks.
  m_VertexConstantCount = m_PixelConstantCount = 0;
  m_Fvf = 0;

  if (m_BackBuffer) {
    // The back buffer gets its reference before the old target is released, because the two may be
    // the same object.
    m_BackBuffer->AddRef();
    if (m_RenderTarget) m_RenderTarget->Release();
    m_RenderTarget = m_BackBuffer;
  }
  if (m_DepthStencil) m_DepthStencil->Release();
  m_DepthStencil = m_AutoDepth;
  if (m_DepthStencil) m_DepthStencil->AddRef();
  // Without a back buffer the size falls back to 1 by 1, since SetViewport itself refuses an empty
  // viewport.
  UINT width = m_BackBuffer ? m_BackBuffer->Width() : 1, height = m_BackBuffer ? m_BackBuffer->Height() : 1;
  m_Viewport = {0, 0, width, height, 0.0f, 1.0f};
  m_Scissor = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  m_Dirty = DIRTY_ALL;
  // Sets the bits of units 0 to 15, one bit for each texture unit and each sampler.
  m_DirtyTextures = m_DirtySamplers = 0xFFFFu;
  m_BlendSent.Valid = false;
  // Advancing each serial makes any copy that remembers an older number out of date, which covers
  // the matrices, lights and constants reset above.
  for (auto& s : m_Serial) ++s;
}

void DEVICE::ReleaseBindings() {
  // The first SetTexture call runs DrawPending before it drops anything, so draws held back still
  // find their textures, buffers and render target bound.
  for (int i = 0; i < D3D_MAX_SAMPLERS; ++i) SetTexture(static_cast<DWORD>(i), nullptr);
  for (UINT i = 0; i < D3D_MAX_STREAMS; ++i) SetStreamSource(i, nullptr, 0, 0);
  SetIndices(nullptr);
  SetVertexShader(nullptr);
  SetPixelShader(nullptr);
  if (m_Declaration) {
    m_Declaration->Release();
    m_Declaration = nullptr;
  }
  if (m_RenderTarget) {
    m_RenderTarget->Release();
    m_RenderTarget = nullptr;
  }
  if (m_DepthStencil) {
    m_DepthStencil->Release();
    m_DepthStencil = nullptr;
  }
  // The declaration, render target and depth surface were dropped without their setters, so
  // everything is marked here instead.
  m_Dirty = DIRTY_ALL;
}

// Which derived state a render state feeds.
void DEVICE::MarkRenderState(D3DRENDERSTATETYPE state) {
  // There are two ways to report a change. A bit in m_Dirty asks for a piece of state or a program
  // key to be worked out again, while a step in m_Serial says only that the values of a constant
  // group moved.
  switch (state) {
    case D3DRS_ZENABLE:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ZFUNC: m_Dirty |= DIRTY_DEPTH; break;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_BLENDOP:
    case D3DRS_COLORWRITEENABLE:
    case D3DRS_BLENDFACTOR:
    case D3DRS_SEPARATEALPHABLENDENABLE:
    case D3DRS_SRCBLENDALPHA:
    case D3DRS_DESTBLENDALPHA:
    case D3DRS_BLENDOPALPHA: m_Dirty |= DIRTY_BLEND; break;
    case D3DRS_STENCILENABLE:
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TWOSIDEDSTENCILMODE:
    case D3DRS_CCW_STENCILFAIL:
    case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS:
    case D3DRS_CCW_STENCILFUNC: m_Dirty |= DIRTY_STENCIL; break;
    case D3DRS_FILLMODE:
    case D3DRS_CULLMODE:
    case D3DRS_SCISSORTESTENABLE:
    case D3DRS_DEPTHBIAS:
    case D3DRS_SLOPESCALEDEPTHBIAS: m_Dirty |= DIRTY_RASTER; break;
    // Enabling a clip plane touches both the raster state and the vertex key, so both bits are
    // needed.
    case D3DRS_CLIPPLANEENABLE: m_Dirty |= DIRTY_RASTER | DIRTY_VS_KEY; break;
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAFUNC:
      m_Dirty |= DIRTY_PS_KEY;
      ++m_Serial[GROUP_PIXEL];
      break;
    // These are plain values and leave the key alone. Changing D3DRS_ALPHAREF from 128 to 64
    // advances GROUP_PIXEL but does not raise DIRTY_PS_KEY, whereas changing D3DRS_ALPHAFUNC does
    // both.
    case D3DRS_ALPHAREF:
    case D3DRS_TEXTUREFACTOR: ++m_Serial[GROUP_PIXEL]; break;
    case D3DRS_FOGCOLOR:
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY: ++m_Serial[GROUP_FOG]; break;
    case D3DRS_FOGENABLE:
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGVERTEXMODE:
    case D3DRS_SPECULARENABLE: m_Dirty |= DIRTY_VS_KEY | DIRTY_PS_KEY; break;
    case D3DRS_RANGEFOGENABLE:
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
    case D3DRS_POINTSCALEENABLE: m_Dirty |= DIRTY_VS_KEY; break;
    case D3DRS_AMBIENT: ++m_Serial[GROUP_LIGHTS]; break;
    case D3DRS_SHADEMODE:
    case D3DRS_POINTSPRITEENABLE: m_Dirty |= DIRTY_PS_KEY; break;
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSIZE_MAX:
    case D3DRS_POINTSCALE_A:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C: ++m_Serial[GROUP_POINT]; break;
    default: break;  // states with no effect on this device
  }
}

HRESULT DEVICE::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  // Runs before the value is compared or stored, so draws held back are issued with the old state.
  // It also runs when the call turns out to be redundant or invalid.
  DrawPending();
  if (state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
  // Setting the same value again stops here and leaves the flags and serials alone, which keeps
  // repeated state setting cheap.
  if (m_RenderStates[state] == value) return D3D_OK;
  m_RenderStates[state] = value;
  MarkRenderState(state);
  return D3D_OK;
}

HRESULT DEVICE::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (state >= D3DRS_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = m_RenderStates[state];
  return D3D_OK;
}

HRESULT DEVICE::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  DrawPending();
  if (stage >= D3D_MAX_TEXTURE_STAGES || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
  if (m_StageStates[stage][type] == value) return D3D_OK;
  m_StageStates[stage][type] = value;
  // TEXCOORDINDEX touches only the vertex key, the constants and bump values only a serial, and
  // any type not named here falls to the pixel key.
  switch (type) {
    case D3DTSS_TEXCOORDINDEX: m_Dirty |= DIRTY_VS_KEY; break;
    case D3DTSS_TEXTURETRANSFORMFLAGS: m_Dirty |= DIRTY_VS_KEY | DIRTY_PS_KEY; break;
    case D3DTSS_CONSTANT:
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET: ++m_Serial[GROUP_PIXEL]; break;
    case D3DTSS_COLOROP: m_Dirty |= DIRTY_PS_KEY | DIRTY_VS_KEY; break;  // the stage count sets the outputs
    default: m_Dirty |= DIRTY_PS_KEY; break;
  }
  return D3D_OK;
}

HRESULT DEVICE::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (stage >= D3D_MAX_TEXTURE_STAGES || type >= D3DTSS_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = m_StageStates[stage][type];
  return D3D_OK;
}

HRESULT DEVICE::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  DrawPending();
  if (sampler >= D3D_MAX_SAMPLERS || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
  if (m_SamplerStates[sampler][type] == value) return D3D_OK;
  m_SamplerStates[sampler][type] = value;
  // One bit for each sampler: a change on sampler 3 sets 0x8 and leaves the others as they were.
  m_DirtySamplers |= 1u << sampler;
  return D3D_OK;
}

HRESULT DEVICE::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (sampler >= D3D_MAX_SAMPLERS || type >= D3DSAMP_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = m_SamplerStates[sampler][type];
  return D3D_OK;
}

void DEVICE::UpdateTextureKind(DWORD stage) {
  // Reads m_TextureStorage, so SetTexture has to store the new storage before it calls this.
  // Swapping one 2D texture for another keeps the kind and so does not raise DIRTY_PS_KEY.
  uint8_t kind = KindOf(m_TextureStorage[stage]);
  if (kind != m_TextureKinds[stage]) {
    m_TextureKinds[stage] = kind;
    m_Dirty |= DIRTY_PS_KEY;
  }
}

HRESULT DEVICE::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  DrawPending();
  if (stage >= D3D_MAX_SAMPLERS) return D3DERR_INVALIDCALL;
  if (m_Textures[stage] == texture) return D3D_OK;
  TEXTURE_STORAGE* storage = StorageOf(texture);
  // A texture whose storage reports no GL object cannot be drawn from, so it is refused before the
  // slot is touched. Null passes and unbinds the stage.
  if (texture && (!storage || !storage->HasGl())) return D3DERR_INVALIDCALL;
  Rebind(m_Textures[stage], texture);
  m_TextureStorage[stage] = storage;
  m_DirtyTextures |= 1u << stage;
  // The minification filter depends on whether there are levels to choose from.
  bool hasMips = storage && storage->Levels() > 1;
  // The sampler is marked only when the answer flips. Replacing one mipmapped texture with another
  // leaves the sampler bit alone.
  if (hasMips != m_SamplerHasMips[stage]) {
    m_SamplerHasMips[stage] = hasMips;
    m_DirtySamplers |= 1u << stage;
  }
  UpdateTextureKind(stage);
  return D3D_OK;
}

HRESULT DEVICE::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  if (stage >= D3D_MAX_SAMPLERS) return D3DERR_INVALIDCALL;
  return HandOut(m_Textures[stage], texture);
}

HRESULT DEVICE::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (state >= D3DTS_COUNT || !matrix) return D3DERR_INVALIDCALL;
  // Compares bits and not numbers: 0.0f and -0.0f count as a change, and a matrix holding the same
  // NaN bits does not.
  if (std::memcmp(&m_Transforms[state], matrix, sizeof(D3DMATRIX)) == 0) return D3D_OK;
  m_Transforms[state] = *matrix;
  ++m_Serial[state <= D3DTS_TEXTURE7 ? GROUP_TEXTURE_MATRICES : GROUP_TRANSFORM];
  // Lights and clip planes are kept in world space and moved to the view when drawn.
  if (state == D3DTS_VIEW) ++m_Serial[GROUP_LIGHTS];
  return D3D_OK;
}

HRESULT DEVICE::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  if (state >= D3DTS_COUNT || !matrix) return D3DERR_INVALIDCALL;
  *matrix = m_Transforms[state];
  return D3D_OK;
}

HRESULT DEVICE::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (state >= D3DTS_COUNT || !matrix) return D3DERR_INVALIDCALL;
  // The product goes to a local first, so that SetTransform can still compare it with the old
  // matrix. Multiplying by an identity that leaves the bits unchanged therefore advances no
  // serial.
  D3DMATRIX product = MatrixMultiply(*matrix, m_Transforms[state]);
  return SetTransform(state, &product);
}

HRESULT DEVICE::SetViewport(const D3DVIEWPORT9* viewport) {
  DrawPending();
  if (!viewport || viewport->Width == 0 || viewport->Height == 0) return D3DERR_INVALIDCALL;
  // The viewport must fit inside the render target. On a target 640 wide, X = 600 with Width = 64
  // ends at 664 and is refused. With no target bound, only the check for an empty size applies.
  if (m_RenderTarget && (viewport->X + viewport->Width > m_RenderTarget->Width() ||
                         viewport->Y + viewport->Height > m_RenderTarget->Height()))
    return D3DERR_INVALIDCALL;
  if (std::memcmp(&m_Viewport, viewport, sizeof(D3DVIEWPORT9)) == 0) return D3D_OK;
  m_Viewport = *viewport;
  m_Dirty |= DIRTY_VIEWPORT;
  ++m_Serial[GROUP_VIEWPORT];
  // D3D's scaled point sizes depend on the viewport height, so the point constants have to follow
  // the viewport.
  ++m_Serial[GROUP_POINT];
  return D3D_OK;
}

HRESULT DEVICE::GetViewport(D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = m_Viewport;
  return D3D_OK;
}

HRESULT DEVICE::SetMaterial(const D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  if (std::memcmp(&m_Material, material, sizeof(D3DMATERIAL9)) == 0) return D3D_OK;
  m_Material = *material;
  ++m_Serial[GROUP_MATERIAL];
  return D3D_OK;
}

HRESULT DEVICE::GetMaterial(D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  *material = m_Material;
  return D3D_OK;
}

HRESULT DEVICE::SetLight(DWORD index, const D3DLIGHT9* light) {
  if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  // A directional light has no range, so its Range field is ignored whatever it holds.
  if (light->Type != D3DLIGHT_DIRECTIONAL && light->Range < 0.0f) return D3DERR_INVALIDCALL;
  // The vector grows to the highest index used, so this limit holds it to 65536 slots.
  if (index > 0xFFFFu) return D3DERR_INVALIDCALL;
  // Slots skipped over get Type 0, which means never set. SetLight(5) on an empty list makes six
  // slots, and GetLight still fails for 0 to 4. The reference below is taken after the resize,
  // which may move the slots.
  if (m_Lights.size() <= index) m_Lights.resize(index + 1, LIGHT_SLOT{{}, false});
  LIGHT_SLOT& slot = m_Lights[index];
  // The type of an enabled light is part of the vertex key, while its colours and position are
  // only constants. Changes to a disabled light are stored without raising anything.
  if (slot.Enabled && slot.Light.Type != light->Type) m_Dirty |= DIRTY_VS_KEY;
  slot.Light = *light;
  if (slot.Light.Type == 0) slot.Light.Type = D3DLIGHT_DIRECTIONAL;
  if (slot.Enabled) ++m_Serial[GROUP_LIGHTS];
  return D3D_OK;
}

HRESULT DEVICE::GetLight(DWORD index, D3DLIGHT9* light) {
  if (!light || index >= m_Lights.size() || m_Lights[index].Light.Type == 0) return D3DERR_INVALIDCALL;
  *light = m_Lights[index].Light;
  return D3D_OK;
}

HRESULT DEVICE::LightEnable(DWORD index, BOOL enable) {
  if (index > 0xFFFFu) return D3DERR_INVALIDCALL;
  if (m_Lights.size() <= index) {
    // Disabling a light beyond the end succeeds without growing the list.
    if (!enable) return D3D_OK;
    m_Lights.resize(index + 1, LIGHT_SLOT{{}, false});
  }
  LIGHT_SLOT& slot = m_Lights[index];
  if (slot.Light.Type == 0) {
    // A light enabled before it was set is a white directional light along +z.
    slot.Light = {};
    slot.Light.Type = D3DLIGHT_DIRECTIONAL;
    slot.Light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    slot.Light.Direction = {0.0f, 0.0f, 1.0f};
  }
  // Any nonzero BOOL counts as on, so enabling with 1 and then with 2 is seen as no change.
  bool on = enable != FALSE;
  // An index enters m_ActiveLights only when Enabled goes from false to true, so it can never be
  // listed twice.
  if (slot.Enabled == on) return D3D_OK;
  if (on) {
    if (m_ActiveLights.size() >= m_Caps.MaxActiveLights) return D3DERR_INVALIDCALL;
    m_ActiveLights.push_back(index);
  } else {
    // The search finds its entry because Enabled and membership of the list change together.
    // Erasing keeps the remaining lights in the order they were enabled.
    m_ActiveLights.erase(std::find(m_ActiveLights.begin(), m_ActiveLights.end(), index));
  }
  slot.Enabled = on;
  m_Dirty |= DIRTY_VS_KEY;
  ++m_Serial[GROUP_LIGHTS];
  return D3D_OK;
}

HRESULT DEVICE::GetLightEnable(DWORD index, BOOL* enable) {
  if (!enable || index >= m_Lights.size() || m_Lights[index].Light.Type == 0) return D3DERR_INVALIDCALL;
  *enable = m_Lights[index].Enabled ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT DEVICE::SetClipPlane(DWORD index, const float* plane) {
  if (index >= D3DMAXUSERCLIPPLANES || !plane) return D3DERR_INVALIDCALL;
  // The caller's array must hold four floats, and all four are compared as bits.
  if (std::memcmp(m_ClipPlanes[index], plane, sizeof(float) * 4) == 0) return D3D_OK;
  std::memcpy(m_ClipPlanes[index], plane, sizeof(float) * 4);
  ++m_Serial[GROUP_CLIP];
  return D3D_OK;
}

HRESULT DEVICE::GetClipPlane(DWORD index, float* plane) {
  if (index >= D3DMAXUSERCLIPPLANES || !plane) return D3DERR_INVALIDCALL;
  std::memcpy(plane, m_ClipPlanes[index], sizeof(float) * 4);
  return D3D_OK;
}

HRESULT DEVICE::SetScissorRect(const RECT* rect) {
  DrawPending();
  if (!rect) return D3DERR_INVALIDCALL;
  if (std::memcmp(&m_Scissor, rect, sizeof(RECT)) == 0) return D3D_OK;
  m_Scissor = *rect;
  m_Dirty |= DIRTY_SCISSOR;
  return D3D_OK;
}

HRESULT DEVICE::GetScissorRect(RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  *rect = m_Scissor;
  return D3D_OK;
}

// ---- vertex input ----

HRESULT DEVICE::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  auto* d = static_cast<VERTEX_DECLARATION*>(declaration);
  // The same declaration can still need work: SetFVF(0) clears m_Fvf but keeps the declaration
  // bound, and setting it again has to restore the FVF it came from.
  if (d == m_Declaration && (!d || m_Fvf == d->FvfSource())) return D3D_OK;
  if (d) d->AddRef();
  if (m_Declaration) m_Declaration->Release();
  m_Declaration = d;
  m_Fvf = d ? d->FvfSource() : 0;
  m_Dirty |= DIRTY_INPUT | DIRTY_VS_KEY;
  return D3D_OK;
}

HRESULT DEVICE::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) {
  return HandOut(m_Declaration, declaration);
}

HRESULT DEVICE::SetFVF(DWORD fvf) {
  // m_Declaration is tested as well because ReleaseBindings drops the declaration without clearing
  // m_Fvf.
  if (fvf == m_Fvf && m_Declaration && m_Declaration->FvfSource() == fvf) return D3D_OK;
  // An FVF of zero names no layout, so the bound declaration stays and only the reported FVF
  // changes.
  if (fvf == 0) {
    m_Fvf = 0;
    return D3D_OK;
  }
  VERTEX_DECLARATION* d = DeclarationForFvf(fvf);
  if (!d) return D3DERR_INVALIDCALL;
  d->AddRef();
  if (m_Declaration) m_Declaration->Release();
  m_Declaration = d;
  m_Fvf = fvf;
  m_Dirty |= DIRTY_INPUT | DIRTY_VS_KEY;
  return D3D_OK;
}

HRESULT DEVICE::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = m_Fvf;
  return D3D_OK;
}

VERTEX_DECLARATION* DEVICE::DeclarationForFvf(DWORD fvf) {
  auto found = m_FvfDeclarations.find(fvf);
  // Each FVF is turned into a declaration once, so later calls return the same pointer. An FVF
  // that cannot be translated is not cached, and SetFVF then fails with the old binding intact.
  if (found != m_FvfDeclarations.end()) return found->second;
  std::vector<D3DVERTEXELEMENT9> elements;
  if (!FvfToElements(fvf, &elements)) return nullptr;
  auto* d = new VERTEX_DECLARATION(this, elements.data(), true);
  d->SetDeviceOwned();
  d->SetFvfSource(fvf);
  m_FvfDeclarations.emplace(fvf, d);
  return d;
}

HRESULT DEVICE::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
  if (stream >= D3D_MAX_STREAMS) return D3DERR_INVALIDCALL;
  STREAM& s = m_Streams[stream];
  auto* b = static_cast<VERTEX_BUFFER*>(buffer);
  if (b && !b->Storage().Name()) return D3DERR_INVALIDCALL;
  // Offset and stride count as part of the binding, so the same buffer at another offset is a
  // change. That is why Rebind, which compares only the pointer, is not used here.
  if (s.Buffer == b && s.Offset == offset && s.Stride == stride) return D3D_OK;
  if (b) b->AddRef();
  if (s.Buffer) s.Buffer->Release();
  s = {b, offset, stride};
  m_Dirty |= DIRTY_INPUT;
  return D3D_OK;
}

HRESULT DEVICE::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) {
  if (stream >= D3D_MAX_STREAMS || !buffer || !offset || !stride) return D3DERR_INVALIDCALL;
  const STREAM& s = m_Streams[stream];
  *buffer = s.Buffer;
  if (s.Buffer) s.Buffer->AddRef();
  *offset = s.Offset;
  *stride = s.Stride;
  return D3D_OK;
}

HRESULT DEVICE::SetIndices(IDirect3DIndexBuffer9* indices) {
  auto* b = static_cast<INDEX_BUFFER*>(indices);
  if (b && !b->Storage().Name()) return D3DERR_INVALIDCALL;
  if (Rebind(m_Indices, b)) m_Dirty |= DIRTY_INDICES;
  return D3D_OK;
}

HRESULT DEVICE::GetIndices(IDirect3DIndexBuffer9** indices) { return HandOut(m_Indices, indices); }

// ---- programs ----

HRESULT DEVICE::SetVertexShader(IDirect3DVertexShader9* shader) {
  if (Rebind(m_VertexShader, static_cast<VERTEX_SHADER*>(shader))) m_Dirty |= DIRTY_PROGRAM;
  return D3D_OK;
}

HRESULT DEVICE::GetVertexShader(IDirect3DVertexShader9** shader) { return HandOut(m_VertexShader, shader); }

HRESULT DEVICE::SetPixelShader(IDirect3DPixelShader9* shader) {
  // The fixed-function vertex stage makes more outputs for a program's pixel stage.
  if (Rebind(m_PixelShader, static_cast<PIXEL_SHADER*>(shader))) m_Dirty |= DIRTY_PROGRAM | DIRTY_VS_KEY;
  return D3D_OK;
}

HRESULT DEVICE::GetPixelShader(IDirect3DPixelShader9** shader) { return HandOut(m_PixelShader, shader); }

namespace {
// Constant registers of one bank: a range must lie inside it.
template <size_t N>
bool StoreConstants(float (&bank)[N][4], UINT& used, UINT start, const float* data, UINT count) {
  // Subtracting after the check on start avoids the wrap that start + count could have. With N =
  // 256, start 250 takes a count of 6 but not 7.
  if (!data || start > N || count > N - start) return false;
  std::memcpy(bank[start], data, sizeof(float) * 4 * count);
  // Remembers the end of the highest range written: registers 10 to 13 raise it to 14, and a later
  // write to register 2 leaves it there.
  used = std::max(used, start + count);
  return true;
}

template <size_t N>
HRESULT LoadConstants(const float (&bank)[N][4], UINT start, float* data, UINT count) {
  if (!data || start > N || count > N - start) return D3DERR_INVALIDCALL;
  std::memcpy(data, bank[start], sizeof(float) * 4 * count);
  return D3D_OK;
}
}  // namespace

HRESULT DEVICE::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
  if (!StoreConstants(m_VertexConstants, m_VertexConstantCount, start, data, count)) return D3DERR_INVALIDCALL;
  // Constants are not compared with the old ones, so each successful call advances the serial even
  // when the data is the same.
  ++m_Serial[GROUP_VERTEX_CONSTANTS];
  return D3D_OK;
}

HRESULT DEVICE::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
  return LoadConstants(m_VertexConstants, start, data, count);
}

HRESULT DEVICE::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  if (!StoreConstants(m_PixelConstants, m_PixelConstantCount, start, data, count)) return D3DERR_INVALIDCALL;
  ++m_Serial[GROUP_PIXEL_CONSTANTS];
  return D3D_OK;
}

HRESULT DEVICE::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
  return LoadConstants(m_PixelConstants, start, data, count);
}

}  // namespace d3d9gl
