// Creation of the device's resources.
#include <cstring>
#include <string>

#include "platform/graphics/device.h"

namespace d3d9gl {

namespace {
// The D3DPOOL values run from D3DPOOL_DEFAULT (0) to D3DPOOL_SCRATCH (3), so one upper bound is
// enough: a cast value such as 4 fails.
bool ValidPool(D3DPOOL pool) { return pool <= D3DPOOL_SCRATCH; }

// Usage bits a texture may carry, and the pool they need.
bool ValidTextureUsage(DWORD usage, D3DPOOL pool) {
  // Masks out the four accepted bits; anything left over refuses the call, so D3DUSAGE_WRITEONLY,
  // for example, is rejected for textures.
  if (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP))
    return false;
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) return false;
  // Dynamic is refused only with the managed pool; the default, system memory and scratch pools
  // pass.
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return false;
  return true;
}

// Common path for the 2D, volume and cube textures: TEXTURE is the class to build and INTERFACE
// the type of the caller's pointer. The result is cleared before the arguments are checked, so a
// failure after that point leaves the caller with null.
template <class TEXTURE, class INTERFACE>
HRESULT MakeTexture(DEVICE* device, D3DRESOURCETYPE type, UINT width, UINT height, UINT depth, UINT levels,
                    DWORD usage, D3DFORMAT format, D3DPOOL pool, INTERFACE** result) {
  if (!result) return D3DERR_INVALIDCALL;
  *result = nullptr;
  if (!ValidPool(pool) || !ValidTextureUsage(usage, pool) || width == 0 || height == 0 || depth == 0)
    return D3DERR_INVALIDCALL;
  if (width > device->Caps().MaxTextureWidth || height > device->Caps().MaxTextureHeight)
    return D3DERR_INVALIDCALL;
  // Both sides are bools, so this refuses either mismatch: a depth format without
  // D3DUSAGE_DEPTHSTENCIL, and that usage with a colour format.
  if (IsDepthFormat(format) != ((usage & D3DUSAGE_DEPTHSTENCIL) != 0)) return D3DERR_INVALIDCALL;
  // Only the yes or no answer matters here, hence the null second argument. Running it before the
  // compression check makes an unknown format an invalid call, while a known one that lacks S3TC
  // is reported as not available.
  if (!TranslateFormat(format, nullptr)) return D3DERR_INVALIDCALL;
  if (D3D9IsCompressedFormat(format) && !device->HasS3tc()) return D3DERR_NOTAVAILABLE;
  // The unique_ptr owns the storage until it is moved into the texture, so the early return on a
  // failed Initialise frees it.
  auto storage = std::make_unique<TEXTURE_STORAGE>(device, type, width, height, depth, levels, usage, format, pool);
  if (!storage->Initialise()) return D3DERR_OUTOFVIDEOMEMORY;
  *result = new TEXTURE(device, std::move(storage));
  return D3D_OK;
}

// Builds the storage behind every standalone surface. Neither pool nor usage is checked here, so
// each caller must pass a valid pair.
HRESULT MakeSurface(DEVICE* device, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                    IDirect3DSurface9** result) {
  if (!result) return D3DERR_INVALIDCALL;
  *result = nullptr;
  if (width == 0 || height == 0 || !TranslateFormat(format, nullptr)) return D3DERR_INVALIDCALL;
  if (D3D9IsCompressedFormat(format) && !device->HasS3tc()) return D3DERR_NOTAVAILABLE;
  // A surface is stored as a texture with depth 1 and a single level.
  auto storage =
      std::make_unique<TEXTURE_STORAGE>(device, D3DRTYPE_SURFACE, width, height, 1, 1, usage, format, pool);
  if (!storage->Initialise()) return D3DERR_OUTOFVIDEOMEMORY;
  *result = new SURFACE(device, std::move(storage), false);
  return D3D_OK;
}
}  // namespace

// Depth is passed as 1 because MakeTexture refuses a zero dimension.
HRESULT DEVICE::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, void*) {
  return MakeTexture<TEXTURE_2D>(this, D3DRTYPE_TEXTURE, width, height, 1, levels, usage, format, pool, texture);
}

HRESULT DEVICE::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool, IDirect3DVolumeTexture9** texture, void*) {
  // MakeTexture would accept a render target in the default pool, so the limits specific to
  // volumes have to be applied before calling it.
  if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL) || D3D9IsCompressedFormat(format))
    return D3DERR_INVALIDCALL;
  return MakeTexture<VOLUME_TEXTURE>(this, D3DRTYPE_VOLUMETEXTURE, width, height, depth, levels, usage, format, pool,
                                     texture);
}

HRESULT DEVICE::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** texture, void*) {
  // With this usage refused, depth formats fail too, since MakeTexture demands that format and
  // usage agree.
  if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;
  return MakeTexture<CUBE_TEXTURE>(this, D3DRTYPE_CUBETEXTURE, edge, edge, 1, levels, usage, format, pool, texture);
}

HRESULT DEVICE::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   void*) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  // An fvf of 0 means no vertex format was given and skips the size test; a nonzero code must
  // describe a vertex of nonzero size.
  if (length == 0 || !ValidPool(pool) || (fvf && FvfVertexSize(fvf) == 0)) return D3DERR_INVALIDCALL;
  auto* b = new VERTEX_BUFFER(this, length, usage, fvf, pool);
  if (!b->Initialise()) {
    // The buffer is reference counted, so it is given up through Release. The caller's pointer is
    // still null at this point.
    b->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *buffer = b;
  return D3D_OK;
}

HRESULT DEVICE::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, void*) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (length == 0 || !ValidPool(pool) || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  auto* b = new INDEX_BUFFER(this, length, usage, format, pool);
  if (!b->Initialise()) {
    b->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *buffer = b;
  return D3D_OK;
}

HRESULT DEVICE::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD,
                                   BOOL, IDirect3DSurface9** surface, void*) {
  // D3DMULTISAMPLE_NONE is 0 and D3DMULTISAMPLE_NONMASKABLE is 1, so a request for two or more
  // explicit samples is refused. The accepted value is not passed on to MakeSurface.
  if (multiSample > D3DMULTISAMPLE_NONMASKABLE || IsDepthFormat(format)) return D3DERR_INVALIDCALL;
  return MakeSurface(this, width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, surface);
}

HRESULT DEVICE::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD, BOOL, IDirect3DSurface9** surface, void*) {
  // Tested ahead of the arguments, so while it holds even an invalid request gets the out of
  // memory result.
  if (D3D9RefusesDepthSurfaces()) return D3DERR_OUTOFVIDEOMEMORY;
  if (multiSample > D3DMULTISAMPLE_NONMASKABLE || !IsDepthFormat(format)) return D3DERR_INVALIDCALL;
  return MakeSurface(this, width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, surface);
}

HRESULT DEVICE::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, void*) {
  // Managed passes ValidPool and needs its own test, leaving default, system memory and scratch.
  // Depth formats are refused because the surface is created with usage 0.
  if (!ValidPool(pool) || pool == D3DPOOL_MANAGED || IsDepthFormat(format)) return D3DERR_INVALIDCALL;
  return MakeSurface(this, width, height, format, 0, pool, surface);
}

HRESULT DEVICE::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration) {
  if (!elements || !declaration) return D3DERR_INVALIDCALL;
  *declaration = nullptr;
  int count = 0;
  // Stream 0xFF marks the end of the list, as D3DDECL_END writes it. A list holding only that
  // marker passes with a count of 0.
  for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e) {
    // The count is raised before it is compared, so exactly MAXD3DDECLLENGTH elements are accepted
    // and one more is refused. This also bounds the walk when the end marker is absent.
    if (++count > MAXD3DDECLLENGTH || e->Stream >= D3D_MAX_STREAMS || !TranslateDeclType(e->Type, nullptr))
      return D3DERR_INVALIDCALL;
  }
  *declaration = new VERTEX_DECLARATION(this, elements, false);
  return D3D_OK;
}

HRESULT DEVICE::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
  if (!function || !shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  if (m_Caps.VertexShaderVersion == 0) return D3DERR_NOTAVAILABLE;
  // The program is handed on as a char pointer, not as DWORD tokens. Its id is drawn before
  // Initialise runs, so a rejected program has used the call as well.
  auto* s = new VERTEX_SHADER(this, reinterpret_cast<const char*>(function), NextShaderId());
  std::string log;
  // Initialise reports details through the log; they go to stderr because the HRESULT can't carry
  // text.
  if (!s->Initialise(&log)) {
    std::fprintf(stderr, "graphics: vertex program rejected: %s\n", log.c_str());
    s->Release();
    return D3DERR_INVALIDCALL;
  }
  *shader = s;
  return D3D_OK;
}

HRESULT DEVICE::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  if (!function || !shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  if (m_Caps.PixelShaderVersion == 0) return D3DERR_NOTAVAILABLE;
  auto* s = new PIXEL_SHADER(this, reinterpret_cast<const char*>(function), NextShaderId());
  std::string log;
  // Same order as for vertex shaders: the caller's pointer is set only after Initialise succeeds,
  // and a rejected shader is released.
  if (!s->Initialise(&log)) {
    std::fprintf(stderr, "graphics: pixel program rejected: %s\n", log.c_str());
    s->Release();
    return D3DERR_INVALIDCALL;
  }
  *shader = s;
  return D3D_OK;
}

HRESULT DEVICE::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) {
  // The type is tested before the pointer, so a caller probing with a null query still learns that
  // a type is unsupported.
  if (type != D3DQUERYTYPE_VCACHE && type != D3DQUERYTYPE_EVENT && type != D3DQUERYTYPE_OCCLUSION)
    return D3DERR_NOTAVAILABLE;
  if (!query) return D3D_OK;  // asking whether the type is supported
  // GL commands act on the context current on the thread, so this must stay ahead of constructing
  // the QUERY.
  MakeCurrent();
  *query = new QUERY(this, type);
  return D3D_OK;
}

}  // namespace d3d9gl
