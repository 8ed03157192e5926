// The adapter object: display modes, format checks, capabilities, devices.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/graphics/device.h"

namespace {
// Once this is 0 or 1 it stays settled, so calling D3D9SetFixedFunctionOnly before the first query
// keeps the environment from being read.
std::atomic<int> g_FixedFunctionOnly{-1};  // -1: not yet read from the environment
// Starts true, so CheckDeviceFormat accepts compressed formats until NoteCompressedTextures
// reports otherwise.
std::atomic<bool> g_CompressedTextures{true};
std::atomic<bool> g_RefuseDepthSurfaces{false};
// Bits set here are cleared by FillCaps when it runs; capability structures filled earlier keep
// their old values.
std::atomic<DWORD> g_MaskedVertexProcessingCaps{0};
}

bool d3d9gl::CompressedTexturesSupported() { return g_CompressedTextures; }
void d3d9gl::NoteCompressedTextures(bool supported) { g_CompressedTextures = supported; }

void D3D9SetFixedFunctionOnly(bool on) { g_FixedFunctionOnly = on ? 1 : 0; }

void D3D9SetRefuseDepthSurfaces(bool on) { g_RefuseDepthSurfaces = on; }
bool D3D9RefusesDepthSurfaces() { return g_RefuseDepthSurfaces; }

void D3D9SetMaskedVertexProcessingCaps(DWORD bits) { g_MaskedVertexProcessingCaps = bits; }
DWORD D3D9GetMaskedVertexProcessingCaps() { return g_MaskedVertexProcessingCaps; }

// Reads the environment on first use and caches the answer, so later changes to the variable are
// not seen. Only the exact text "1" turns the mode on; an unset variable, "true" or "01" gives
// false.
bool D3D9IsFixedFunctionOnly() {
  int value = g_FixedFunctionOnly;
  if (value < 0) {
    const char* setting = std::getenv("VARNEL_GFX_FIXED_FUNCTION");
    value = setting && std::strcmp(setting, "1") == 0 ? 1 : 0;
    g_FixedFunctionOnly = value;
  }
  return value == 1;
}

// The version is compared before the platform video is started, so a mismatched caller gets null
// without side effects. A failed video start also gives null.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  if (!StartPlatformVideo()) return nullptr;
  return new d3d9gl::DIRECT3D();
}

// The empty initialiser leaves the remaining fields zero, which means no multisampling, no flags
// and the zero refresh rate that windowed mode requires.
D3DPRESENT_PARAMETERS D3D9WindowedParameters(UINT width, UINT height, HWND window) {
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = width;
  p.BackBufferHeight = height;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.hDeviceWindow = window;
  p.Windowed = TRUE;
  p.EnableAutoDepthStencil = TRUE;
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return p;
}

// The cast is unchecked here and in the helpers below, so the pointer must come from
// DIRECT3D::CreateDevice. A null device is ignored.
void D3D9SimulateDeviceLost(IDirect3DDevice9* device) {
  if (device) static_cast<d3d9gl::DEVICE*>(device)->SimulateLost();
}

void D3D9AllowDeviceReset(IDirect3DDevice9* device) {
  if (device) static_cast<d3d9gl::DEVICE*>(device)->AllowReset();
}

void D3D9GetStatistics(IDirect3DDevice9* device, D3D9_DEVICE_STATISTICS* statistics) {
  if (device && statistics) *statistics = static_cast<d3d9gl::DEVICE*>(device)->Statistics();
}

void D3D9SetPendingDrawing(IDirect3DDevice9* device, void (*flush)(void* context), void* context) {
  if (device) static_cast<d3d9gl::DEVICE*>(device)->SetPendingDrawing(flush, context);
}

// Relies on Statistics() returning a reference; with a copy this would still compile but reset
// nothing.
void D3D9ResetStatistics(IDirect3DDevice9* device) {
  if (device) static_cast<d3d9gl::DEVICE*>(device)->Statistics() = {};
}

// False also covers a texture for which StorageOf finds no storage, so it does not prove that the
// texture has transparent pixels.
bool D3D9IsTextureOpaque(IDirect3DBaseTexture9* texture) {
  const d3d9gl::TEXTURE_STORAGE* storage = d3d9gl::StorageOf(texture);
  return storage && storage->IsOpaque();
}

namespace d3d9gl {

// Clears the whole structure first, so a capability not set below reads as unsupported. The
// fixed-function switch changes only the shader fields at the end.
void FillCaps(D3DCAPS9* caps, bool fixedFunctionOnly) {
  std::memset(caps, 0, sizeof *caps);
  caps->DeviceType = D3DDEVTYPE_HAL;
  caps->Caps2 = D3DCAPS2_CANMANAGERESOURCE | D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANAUTOGENMIPMAP |
                D3DCAPS2_FULLSCREENGAMMA;
  caps->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
  caps->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TLVERTEXVIDEOMEMORY |
                  D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                  D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION |
                  D3DDEVCAPS_PUREDEVICE;
  caps->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                            D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP |
                            D3DPMISCCAPS_SEPARATEALPHABLEND | D3DPMISCCAPS_PERSTAGECONSTANT;
  caps->RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                     D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_ANISOTROPY |
                     D3DPRASTERCAPS_ZFOG | D3DPRASTERCAPS_COLORPERSPECTIVE | D3DPRASTERCAPS_SCISSORTEST |
                     D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
  caps->ZCmpCaps = caps->AlphaCmpCaps = 0xFFu;
  caps->SrcBlendCaps = caps->DestBlendCaps = 0x7FFFu;
  caps->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                    D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
  // The power-of-two and square-only bits are restrictions rather than features. Leaving them out
  // tells callers that textures of other sizes and shapes are accepted.
  caps->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                      D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP |
                      D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
  DWORD filters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                  D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                  D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
  caps->TextureFilterCaps = caps->CubeTextureFilterCaps = caps->VolumeTextureFilterCaps = filters;
  caps->TextureAddressCaps = caps->VolumeTextureAddressCaps =
      D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER |
      D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
  caps->MaxTextureWidth = caps->MaxTextureHeight = 8192;
  caps->MaxVolumeExtent = 2048;
  caps->MaxTextureRepeat = 8192;
  caps->MaxTextureAspectRatio = 8192;
  caps->MaxAnisotropy = 16;
  caps->MaxVertexW = 1.0e10f;
  caps->StencilCaps = 0x1FFu;
  // The low word of this field is a count, not a set of flags: eight texture coordinate sets, with
  // the point size flag added above it.
  caps->FVFCaps = 8 | D3DFVFCAPS_PSIZE;
  caps->TextureOpCaps = 0x3FFFFFFu;
  caps->MaxTextureBlendStages = D3D_MAX_TEXTURE_STAGES;
  caps->MaxSimultaneousTextures = D3D_MAX_TEXTURE_STAGES;
  caps->VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                               D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER | D3DVTXPCAPS_TEXGEN_SPHEREMAP;
  // Has to follow the assignment above, which would otherwise put the masked bits back. Masking
  // D3DVTXPCAPS_TEXGEN_SPHEREMAP, for example, leaves the other five bits set.
  caps->VertexProcessingCaps &= ~g_MaskedVertexProcessingCaps.load();
  caps->MaxActiveLights = D3D_MAX_LIGHTS;
  caps->MaxUserClipPlanes = D3DMAXUSERCLIPPLANES;
  caps->MaxPointSize = 256.0f;
  caps->MaxPrimitiveCount = 0xFFFFFFu;
  caps->MaxVertexIndex = 0xFFFFFFu;
  caps->MaxStreams = D3D_MAX_STREAMS;
  caps->MaxStreamStride = 255;
  caps->NumSimultaneousRTs = 1;
  caps->StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                                D3DPTFILTERCAPS_MAGFLINEAR;
  // Version zero tells callers that there are no programmable shaders. PixelShader1xMaxValue is
  // not written in this branch and keeps its zero from the memset.
  if (fixedFunctionOnly) {
    caps->VertexShaderVersion = 0;
    caps->PixelShaderVersion = 0;
    caps->MaxVertexShaderConst = 0;
  } else {
    caps->VertexShaderVersion = D3DVS_VERSION(2, 0);
    caps->PixelShaderVersion = D3DPS_VERSION(2, 0);
    caps->MaxVertexShaderConst = D3D_MAX_VERTEX_CONSTANTS;
    caps->PixelShader1xMaxValue = 8.0f;
  }
}

DIRECT3D::DIRECT3D() = default;

HRESULT DIRECT3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) {
  if (adapter != 0 || !identifier) return D3DERR_INVALIDCALL;
  std::memset(identifier, 0, sizeof *identifier);
  // strncpy adds no terminator when the source fills the count. Copying at most one byte less than
  // the field into cleared memory keeps a zero at the end.
  std::strncpy(identifier->Driver, "opengl", sizeof identifier->Driver - 1);
  std::strncpy(identifier->Description, "OpenGL 3.3 device", sizeof identifier->Description - 1);
  std::strncpy(identifier->DeviceName, "display0", sizeof identifier->DeviceName - 1);
  return D3D_OK;
}

namespace {
// The depth matters only for X8R8G8B8. A 32-bit mode therefore matches all three formats, while a
// 16-bit mode matches just the two sixteen-bit ones.
bool ModeFormatMatches(D3DFORMAT format, int bits) {
  switch (format) {
    case D3DFMT_X8R8G8B8: return bits >= 24;
    // Sixteen-bit modes are offered by reusing the desktop's sizes.
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5: return true;
    default: return false;
  }
}
}  // namespace

// Must skip the same modes as EnumAdapterModes, so that each index below this count can be
// enumerated while the platform's list stays unchanged. Modes that cannot be read are left out.
UINT DIRECT3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
  if (adapter != 0) return 0;
  int count = CountPlatformDisplayModes();
  UINT matching = 0;
  for (int i = 0; i < count; ++i) {
    PLATFORM_DISPLAY_MODE mode;
    if (GetPlatformDisplayMode(i, &mode) && ModeFormatMatches(format, mode.BitsPerPixel)) ++matching;
  }
  return matching;
}

// The index counts matching modes, not platform modes. With platform depths 32, 16, 32 and format
// X8R8G8B8, index 1 skips the second mode and returns the third. The result carries the requested
// format, so a 32-bit mode can be reported as R5G6B5.
HRESULT DIRECT3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* result) {
  if (adapter != 0 || !result) return D3DERR_INVALIDCALL;
  int count = CountPlatformDisplayModes();
  UINT matching = 0;
  for (int i = 0; i < count; ++i) {
    PLATFORM_DISPLAY_MODE mode;
    if (!GetPlatformDisplayMode(i, &mode) || !ModeFormatMatches(format, mode.BitsPerPixel)) continue;
    // Compares before counting, so index 0 selects the first match. An index past the last match
    // falls out of the loop and gives D3DERR_INVALIDCALL, which ends a caller's enumeration.
    if (matching++ == index) {
      *result = {static_cast<UINT>(mode.Width), static_cast<UINT>(mode.Height), static_cast<UINT>(mode.RefreshRate),
                 format};
      return D3D_OK;
    }
  }
  return D3DERR_INVALIDCALL;
}

// Only a depth of exactly 16 is reported as R5G6B5; other depths, such as 24, become X8R8G8B8. If
// the desktop query fails, the caller's structure is left untouched.
HRESULT DIRECT3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
  if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
  int width = 0, height = 0, refresh = 0, bits = 32;
  if (!GetDesktopDisplayMode(&width, &height, &refresh, &bits)) return D3DERR_NOTAVAILABLE;
  *mode = {static_cast<UINT>(width), static_cast<UINT>(height), static_cast<UINT>(refresh),
           bits == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8};
  return D3D_OK;
}

// The two formats are tested independently, so an R5G6B5 display with an A8R8G8B8 back buffer
// passes. D3DFMT_UNKNOWN is accepted for the back buffer, and the windowed flag has no effect on
// the answer.
HRESULT DIRECT3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                                  BOOL) {
  if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  bool adapterOk = adapterFormat == D3DFMT_X8R8G8B8 || adapterFormat == D3DFMT_R5G6B5 ||
                   adapterFormat == D3DFMT_X1R5G5B5;
  bool backOk = backBufferFormat == D3DFMT_UNKNOWN || backBufferFormat == D3DFMT_X8R8G8B8 ||
                backBufferFormat == D3DFMT_A8R8G8B8 || backBufferFormat == D3DFMT_R5G6B5 ||
                backBufferFormat == D3DFMT_X1R5G5B5 || backBufferFormat == D3DFMT_A1R5G5B5;
  return adapterOk && backOk ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// The display format is ignored; the answer depends on usage, resource type and the format being
// checked. DXT1 as a cube texture passes while compressed textures are supported, but as a volume
// texture or render target it is refused.
HRESULT DIRECT3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
  if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  GL_FORMAT format;
  if (!TranslateFormat(checkFormat, &format)) return D3DERR_NOTAVAILABLE;
  // Depth usage is settled completely here, before the general refusal of depth formats below.
  // D24S8 thus passes as a surface or texture with this usage and fails without it.
  if (usage & D3DUSAGE_DEPTHSTENCIL) {
    return format.Depth && (resourceType == D3DRTYPE_SURFACE || resourceType == D3DRTYPE_TEXTURE)
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
  }
  if (format.Depth) return D3DERR_NOTAVAILABLE;
  if (usage & D3DUSAGE_RENDERTARGET) {
    // Renderable colour formats of OpenGL 3.3.
    if (format.Compressed || checkFormat == D3DFMT_R8G8B8 || checkFormat == D3DFMT_L8 || checkFormat == D3DFMT_A8 ||
        checkFormat == D3DFMT_A8L8 || checkFormat == D3DFMT_V8U8 || checkFormat == D3DFMT_Q8W8V8U8 ||
        checkFormat == D3DFMT_L16)
      return D3DERR_NOTAVAILABLE;
    if (resourceType == D3DRTYPE_VOLUMETEXTURE) return D3DERR_NOTAVAILABLE;
  }
  if (format.Compressed && (resourceType == D3DRTYPE_VOLUMETEXTURE || !CompressedTexturesSupported()))
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT DIRECT3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, BOOL,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  // Written even when the sample type is then refused, so callers must go by the return value and
  // not by the level count.
  if (qualityLevels) *qualityLevels = 1;
  return multiSample == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// Only the depth format decides. The display and render target formats are ignored, so a
// sixteen-bit target may be paired with a 24-bit depth buffer.
HRESULT DIRECT3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT depthFormat) {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  switch (depthFormat) {
    case D3DFMT_D16:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D32: return D3D_OK;
    default: return D3DERR_NOTAVAILABLE;
  }
}

// The fixed-function setting is looked up on each successful call, so switching it changes the
// next answer without a new adapter object.
HRESULT DIRECT3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  FillCaps(caps, D3D9IsFixedFunctionOnly());
  return D3D_OK;
}

HRESULT DIRECT3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviourFlags,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) {
  // The output is cleared before the other arguments are checked, so a caller that passes a valid
  // pointer finds null there after each early failure below.
  if (!device) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (adapter != 0 || !parameters) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  // Comparing the masked bits for equality demands exactly one processing mode. Hardware plus
  // D3DCREATE_PUREDEVICE passes because the extra flag is masked off; hardware plus software, or
  // no mode at all, fails. The device still receives the full, unmasked flags.
  DWORD processing = behaviourFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                       D3DCREATE_MIXED_VERTEXPROCESSING);
  if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      processing != D3DCREATE_MIXED_VERTEXPROCESSING)
    return D3DERR_INVALIDCALL;
  return DEVICE::Create(this, focusWindow, behaviourFlags, parameters, device);
}

}  // namespace d3d9gl
