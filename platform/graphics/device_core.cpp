// The device's life: creation on a window, presentation, loss and reset,
// scenes, clearing, render targets and copies between surfaces.
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/graphics/device.h"

namespace d3d9gl {

namespace {
// OpenGL keeps a current context for each thread, so this record of it must be per thread too. It
// spares MakeCurrent a call into the window system when nothing changes.
thread_local void* g_CurrentContext = nullptr;

// Walks the list by index, because a core profile does not accept the single extension string.
// Names are compared whole, so a name that merely begins the same does not match.
bool HasExtension(const char* name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (e && std::strcmp(e, name) == 0) return true;
  }
  return false;
}

// A static downcast without a check: surfaces passed to the device must be ones this layer made.
// Null stays null, which SetDepthStencilSurface relies on.
SURFACE* AsSurface(IDirect3DSurface9* surface) { return static_cast<SURFACE*>(surface); }

// The OpenGL driver stays loaded once a device has used it, so that the next
// device does not pay its start-up again (and its memory stays accountable).
void KeepDriverLoaded() {
  // One pass for the whole process is enough, as the libraries stay loaded from then on.
  static bool done = false;
  if (done) return;
  done = true;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) -> int {
        const char* name = info->dlpi_name;
        // RTLD_NOLOAD opens only what is loaded already, and RTLD_NODELETE marks it so that a
        // later dlclose does not unload it. Libraries that match none of the names are left as
        // they are.
        if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium") || std::strstr(name, "libLLVM") ||
                     std::strstr(name, "libEGL_") || std::strstr(name, "libglapi") || std::strstr(name, "libgbm")))
          dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        // Zero lets the iteration go on to the next library; any other value would stop it.
        return 0;
      },
      nullptr);
}
}  // namespace

// Builds in two stages, because a constructor could not return the reason for a failure.
HRESULT DEVICE::Create(DIRECT3D* direct3d, HWND focusWindow, DWORD behaviourFlags, D3DPRESENT_PARAMETERS* parameters,
                       IDirect3DDevice9** result) {
  if (!result || !parameters) return D3DERR_INVALIDCALL;
  *result = nullptr;
  DEVICE* device = new DEVICE();
  HRESULT hr = device->Initialise(direct3d, focusWindow, behaviourFlags, parameters);
  if (FAILED(hr)) {
    // Drops the only reference, which runs the destructor on the partly built device.
    device->Release();
    return hr;
  }
  *result = device;
  return D3D_OK;
}

// The order matters: window, context, queries of the driver, fixed OpenGL objects, presentation
// surfaces and last the default state. The steps after the context need it to be current, and
// SetDefaultState comes when the surfaces exist.
HRESULT DEVICE::Initialise(DIRECT3D* direct3d, HWND focusWindow, DWORD behaviourFlags,
                           D3DPRESENT_PARAMETERS* parameters) {
  m_Direct3D = direct3d;
  // Taken before anything can fail, because the destructor releases it on each path.
  m_Direct3D->AddRef();
  m_Creation = {D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, focusWindow, behaviourFlags};
  FillCaps(&m_Caps, D3D9IsFixedFunctionOnly());
  for (int i = 0; i < 256; ++i) {
    // Spreads 8 bits over 16 for a straight ramp: 0 gives 0, 1 gives 257 and 255 gives 65535.
    WORD v = static_cast<WORD>(i * 257);
    m_Gamma.red[i] = m_Gamma.green[i] = m_Gamma.blue[i] = v;
  }
  // The device window has priority; the focus window is only the fallback.
  m_Window = parameters->hDeviceWindow ? parameters->hDeviceWindow : focusWindow;
  if (!PLATFORM_WINDOW::IsLive(m_Window)) m_Window = nullptr;  // the desktop: draw into a window of our own
  if (!m_Window) {
    UINT w = parameters->BackBufferWidth ? parameters->BackBufferWidth : 640;
    UINT h = parameters->BackBufferHeight ? parameters->BackBufferHeight : 480;
    m_Window = PLATFORM_WINDOW::Create("", static_cast<int>(w), static_cast<int>(h), PLATFORM_WINDOW_HIDDEN);
    if (!m_Window) return D3DERR_NOTAVAILABLE;
    // Set only after the window exists, so the destructor never destroys one that belongs to the
    // application.
    m_OwnWindow = true;
  }
  SDL_Window* native = static_cast<SDL_Window*>(m_Window->GetNativeHandle());
  // These attributes are read when the context is created, so they have to be set before that
  // call.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The window needs no depth or stencil buffer of its own: scenes are drawn into the back
  // buffer's texture, and depth lives in separate surfaces.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  m_Context = SDL_GL_CreateContext(native);
  if (!m_Context) {
    SetPlatformFailure(std::string("the OpenGL 3.3 core context was refused: ") + SDL_GetError());
    return D3DERR_NOTAVAILABLE;
  }
  // Forgets the recorded context so that MakeCurrent really binds the new one. A fresh context
  // could otherwise have the address of a deleted one and be taken for current.
  g_CurrentContext = nullptr;
  MakeCurrent();
  KeepDriverLoaded();

  m_HasS3tc = HasExtension("GL_EXT_texture_compression_s3tc");
  NoteCompressedTextures(m_HasS3tc);
  // The renderer's name is the only hint used here to recognise a software rasteriser. Without
  // compressed textures in the driver the flag stays false.
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  m_KeepCompressedDecoded =
      m_HasS3tc && renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
  // The limit may be queried only if one of the extensions exists; otherwise m_MaxAnisotropy stays
  // 1, which means no anisotropic filtering.
  if (HasExtension("GL_EXT_texture_filter_anisotropic") || HasExtension("GL_ARB_texture_filter_anisotropic"))
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &m_MaxAnisotropy);
  GLint units = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
  // Equality is refused too, because one unit beyond those of the samplers is needed for uploads.
  if (units <= D3D_MAX_SAMPLERS) {
    SetPlatformFailure("the OpenGL driver offers " + std::to_string(units) + " texture units, more than " +
                       std::to_string(D3D_MAX_SAMPLERS) + " are needed");
    return D3DERR_NOTAVAILABLE;
  }
  // Takes the last unit, but none above 47: a driver with 32 units gives 31, one with 80 gives 47.
  // The check above keeps units - 1 from being one of the sampler units.
  m_ScratchUnit = std::min(units - 1, 47);
  m_Caps.MaxAnisotropy = static_cast<DWORD>(m_MaxAnisotropy);

  // A core profile cannot draw without a bound vertex array, so one is bound here for the device's
  // ordinary use.
  glGenVertexArrays(1, &m_Vao);
  glBindVertexArray(m_Vao);
  glGenSamplers(D3D_MAX_SAMPLERS, m_Samplers);
  for (int i = 0; i < D3D_MAX_SAMPLERS; ++i) glBindSampler(static_cast<GLuint>(i), m_Samplers[i]);
  glGenFramebuffers(2, m_BlitFramebuffers);
  glGenBuffers(1, &m_StreamVertices);
  glGenBuffers(1, &m_StreamIndices);
  // Lets the vertex shader set the point size; without it OpenGL would use the fixed glPointSize.
  glEnable(GL_PROGRAM_POINT_SIZE);
  // Direct3D takes flat-shaded colours from a primitive's first vertex, while OpenGL's default is
  // the last.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  // Sprite coordinates start at the top row, which is OpenGL's lowest.
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
  glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  glFrontFace(GL_CCW);

  // The first step that makes surfaces, so the scratch unit and the blit framebuffers must exist
  // by now.
  HRESULT hr = ApplyPresentParameters(parameters);
  if (FAILED(hr)) return hr;
  SetDefaultState();
  return D3D_OK;
}

// Everything is torn down while the context is still current, and the context goes before the
// window it was created on.
DEVICE::~DEVICE() {
  // Without a context there are no OpenGL objects; only a window of our own and the reference to
  // the parent can be left.
  if (!m_Context) {
    if (m_OwnWindow) PLATFORM_WINDOW::Destroy(m_Window);
    if (m_Direct3D) m_Direct3D->Release();
    return;
  }
  MakeCurrent();
  // Bindings hold references to resources, so they are dropped before the surfaces and caches go.
  ReleaseBindings();
  ReleasePresentation();
  for (auto& entry : m_FvfDeclarations) delete entry.second;
  m_FvfDeclarations.clear();
  m_FixedVertex.clear();
  m_FixedPixel.clear();
  // The map's pointers free the PROGRAM records, but the OpenGL names are deleted here by hand,
  // before clear() loses them.
  for (auto& entry : m_Programs) glDeleteProgram(entry.second->Name);
  m_Programs.clear();
  for (auto& entry : m_Framebuffers) glDeleteFramebuffers(1, &entry.second);
  m_Framebuffers.clear();
  glDeleteFramebuffers(2, m_BlitFramebuffers);
  ReleaseTurnOverProgram();
  glDeleteSamplers(D3D_MAX_SAMPLERS, m_Samplers);
  glDeleteBuffers(1, &m_StreamVertices);
  glDeleteBuffers(1, &m_StreamIndices);
  glDeleteVertexArrays(1, &m_Vao);
  // Detaches the context from this thread first, so that deleting it takes effect at once.
  SDL_GL_MakeCurrent(static_cast<SDL_Window*>(m_Window->GetNativeHandle()), nullptr);
  SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_Context));
  // A later device might receive a context at the same address, and MakeCurrent would then wrongly
  // skip the switch.
  if (g_CurrentContext == m_Context) g_CurrentContext = nullptr;
  if (m_OwnWindow) PLATFORM_WINDOW::Destroy(m_Window);
  m_Direct3D->Release();
}

// Cheap when the context is current already, so methods call it freely before their OpenGL calls.
void DEVICE::MakeCurrent() {
  if (g_CurrentContext == m_Context) return;
  SDL_GL_MakeCurrent(static_cast<SDL_Window*>(m_Window->GetNativeHandle()), static_cast<SDL_GLContext>(m_Context));
  g_CurrentContext = m_Context;
}

void DEVICE::ChildCreated(D3DPOOL pool, bool internal) {
  ++m_Objects;
  // Internal objects are left out, because Reset must not be blocked by surfaces the device
  // replaces itself.
  if (pool == D3DPOOL_DEFAULT && !internal) ++m_DefaultPoolObjects;
}

void DEVICE::ChildDestroyed(D3DPOOL pool, bool internal) {
  --m_Objects;
  if (pool == D3DPOOL_DEFAULT && !internal) --m_DefaultPoolObjects;
}

// Looks at both attachments, since one depth storage can be part of several framebuffers with
// different colour targets.
void DEVICE::ForgetStorage(const TEXTURE_STORAGE* storage) {
  if (!m_Context) return;
  MakeCurrent();
  for (auto it = m_Framebuffers.begin(); it != m_Framebuffers.end();) {
    if (it->first.Colour == storage || it->first.Depth == storage) {
      // Deleting the bound framebuffer makes OpenGL fall back to framebuffer 0, the window. The
      // record follows it, and the dirty bit has the real target bound again.
      if (m_BoundFramebuffer == it->second) {
        m_BoundFramebuffer = 0;
        m_Dirty |= DIRTY_FRAMEBUFFER;
      }
      glDeleteFramebuffers(1, &it->second);
      // erase returns the next entry; the old iterator is no longer valid, which is why the loop
      // header does not advance it.
      it = m_Framebuffers.erase(it);
    } else {
      ++it;
    }
  }
}

// A stage can be linked with several partners, so the whole map is searched instead of one key
// looked up.
void DEVICE::ForgetStage(uint64_t id) {
  if (!m_Context) return;
  MakeCurrent();
  for (auto it = m_Programs.begin(); it != m_Programs.end();) {
    // The same id is sought in both halves of the key, so the caller need not say which kind of
    // stage is going. With the key (5 << 32) | 9, either 5 or 9 removes the program.
    if ((it->first >> 32) == id || (it->first & 0xFFFFFFFFull) == (id & 0xFFFFFFFFull)) {
      // Cleared before the erase frees the object, or m_Program would point at freed memory.
      if (m_Program == it->second.get()) {
        m_Program = nullptr;
        m_Dirty |= DIRTY_PROGRAM;
      }
      glDeleteProgram(it->second->Name);
      it = m_Programs.erase(it);
    } else {
      ++it;
    }
  }
}

void DEVICE::SelectTextureUnit(GLint unit) {
  // Changing the bound texture of a stage must not cost a unit switch each time.
  if (m_ActiveUnit == unit) return;
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  // This record is right only while unit changes come through here; a direct glActiveTexture
  // elsewhere would make it stale.
  m_ActiveUnit = unit;
}

// Leaves the scratch unit active, so code that binds a texture for a stage has to select its own
// unit first.
void DEVICE::BindScratchTexture(GLenum target, GLuint name) {
  SelectTextureUnit(m_ScratchUnit);
  glBindTexture(target, name);
}

// ---- presentation ----

HRESULT DEVICE::ApplyPresentParameters(D3DPRESENT_PARAMETERS* parameters) {
  // Checks what it can before anything is changed. More than three back buffers are refused, and 0
  // is accepted and becomes 1 further down.
  if (parameters->BackBufferCount > 3 || parameters->SwapEffect < D3DSWAPEFFECT_DISCARD ||
      parameters->SwapEffect > D3DSWAPEFFECT_COPY)
    return D3DERR_INVALIDCALL;
  // Only a windowed device may leave the size open, because it can take it from the client area.
  if (!parameters->Windowed && (parameters->BackBufferWidth == 0 || parameters->BackBufferHeight == 0))
    return D3DERR_INVALIDCALL;
  if (parameters->MultiSampleType > D3DMULTISAMPLE_NONMASKABLE) return D3DERR_NOTAVAILABLE;
  // The mode is switched before the client area is measured, so a size of 0 takes the window's
  // size in its new mode.
  m_Window->SetFullScreen(!parameters->Windowed);
  if (parameters->BackBufferWidth == 0) parameters->BackBufferWidth = static_cast<UINT>(m_Window->GetClientWidth());
  if (parameters->BackBufferHeight == 0)
    parameters->BackBufferHeight = static_cast<UINT>(m_Window->GetClientHeight());
  if (parameters->BackBufferCount == 0) parameters->BackBufferCount = 1;
  D3DFORMAT format = parameters->BackBufferFormat;
  // Unknown means a free choice for a windowed device, which gets 32-bit colour without alpha. A
  // full-screen device must name its format.
  if (format == D3DFMT_UNKNOWN) {
    if (!parameters->Windowed) return D3DERR_INVALIDCALL;
    format = D3DFMT_X8R8G8B8;
    parameters->BackBufferFormat = format;
  }
  if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8 && format != D3DFMT_R5G6B5 &&
      format != D3DFMT_X1R5G5B5 && format != D3DFMT_A1R5G5B5)
    return D3DERR_NOTAVAILABLE;

  auto backBuffer = std::make_unique<TEXTURE_STORAGE>(this, D3DRTYPE_SURFACE, parameters->BackBufferWidth,
                                                      parameters->BackBufferHeight, 1, 1, D3DUSAGE_RENDERTARGET,
                                                      format, D3DPOOL_DEFAULT);
  // On failure the unique_ptr frees the storage, and m_BackBuffer stays null.
  if (!backBuffer->Initialise()) return D3DERR_OUTOFVIDEOMEMORY;
  m_BackBuffer = new SURFACE(this, std::move(backBuffer), true);
  // Marks the surface as the device's own: its life ends with the delete in ReleasePresentation.
  m_BackBuffer->SetDeviceOwned();
  if (parameters->EnableAutoDepthStencil) {
    if (!IsDepthFormat(parameters->AutoDepthStencilFormat)) {
      // The back buffer exists by now, so a failure over depth must take it down again; the caller
      // then finds neither surface.
      ReleasePresentation();
      return D3DERR_INVALIDCALL;
    }
    auto depth = std::make_unique<TEXTURE_STORAGE>(this, D3DRTYPE_SURFACE, parameters->BackBufferWidth,
                                                   parameters->BackBufferHeight, 1, 1, D3DUSAGE_DEPTHSTENCIL,
                                                   parameters->AutoDepthStencilFormat, D3DPOOL_DEFAULT);
    if (!depth->Initialise()) {
      ReleasePresentation();
      return D3DERR_OUTOFVIDEOMEMORY;
    }
    m_AutoDepth = new SURFACE(this, std::move(depth), true);
    m_AutoDepth->SetDeviceOwned();
  }
  UINT interval = parameters->PresentationInterval;
  // Each interval other than immediate becomes one vertical blank, including those that ask for
  // two or more.
  SDL_GL_SetSwapInterval(interval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  // Stored last, so that after a failure m_Present still holds the parameters that worked before,
  // which Reset goes back to.
  m_Present = *parameters;
  return D3D_OK;
}

// Can be called with any of the four pointers null, so it also serves for cleaning up after a
// partial failure.
void DEVICE::ReleasePresentation() {
  // The references go before the deletes: the render target is often the back buffer itself, and
  // releasing it afterwards would touch freed memory.
  if (m_RenderTarget) {
    m_RenderTarget->Release();
    m_RenderTarget = nullptr;
  }
  if (m_DepthStencil) {
    m_DepthStencil->Release();
    m_DepthStencil = nullptr;
  }
  delete m_BackBuffer;
  m_BackBuffer = nullptr;
  delete m_AutoDepth;
  m_AutoDepth = nullptr;
  m_Dirty |= DIRTY_FRAMEBUFFER;
}

// Polled rather than driven by events: the state changes only when TestCooperativeLevel or another
// caller asks. Windowed devices are never lost this way.
void DEVICE::CheckFullScreenFocus() {
  if (m_Present.Windowed || !m_Window) return;
  bool minimised = m_Window->IsMinimised();
  // A device that is already lost or waiting for a reset keeps its state, and the loss is then not
  // put down to minimising.
  if (minimised && m_Lost == DEVICE_OPERATIONAL) {
    m_Lost = DEVICE_LOST;
    m_LostByMinimise = true;
  } else if (!minimised && m_LostByMinimise && m_Lost == DEVICE_LOST) {
    // Restoring the window does not bring the device back by itself; the application still has to
    // call Reset.
    m_Lost = DEVICE_NOT_RESET;
    m_LostByMinimise = false;
  }
}

// Looks at the window first, so an application polling here sees the change from lost to not reset
// as soon as its window is restored.
HRESULT DEVICE::TestCooperativeLevel() {
  CheckFullScreenFocus();
  switch (m_Lost) {
    case DEVICE_LOST: return D3DERR_DEVICELOST;
    case DEVICE_NOT_RESET: return D3DERR_DEVICENOTRESET;
    default: return D3D_OK;
  }
}

void DEVICE::SimulateLost() {
  if (m_Lost == DEVICE_OPERATIONAL) m_Lost = DEVICE_LOST;
}

void DEVICE::AllowReset() {
  // Only a lost device moves on; calling this on an operational one does nothing.
  if (m_Lost == DEVICE_LOST) m_Lost = DEVICE_NOT_RESET;
}

// Replaces the surfaces and returns the state to its defaults. It is refused while the device is
// still lost, and a device in working order may be reset too, for instance to change its size.
HRESULT DEVICE::Reset(D3DPRESENT_PARAMETERS* parameters) {
  DrawPending();
  if (!parameters) return D3DERR_INVALIDCALL;
  CheckFullScreenFocus();
  if (m_Lost == DEVICE_LOST) return D3DERR_DEVICELOST;
  // Every default-pool object must be gone first, as the platform demands.
  if (m_DefaultPoolObjects > 0) {
    // A refused reset leaves the device in need of one, so the application has to release its
    // objects and try again. A device already in that state keeps it.
    if (m_Lost == DEVICE_OPERATIONAL) m_Lost = DEVICE_NOT_RESET;
    return D3DERR_INVALIDCALL;
  }
  MakeCurrent();
  // Bound resources are let go first, then the surfaces, so that no binding refers to a deleted
  // back buffer.
  ReleaseBindings();
  ReleasePresentation();
  // ApplyPresentParameters writes defaults into its argument. Working on a copy leaves the
  // caller's structure untouched if the reset fails.
  D3DPRESENT_PARAMETERS copy = *parameters;
  HRESULT hr = ApplyPresentParameters(&copy);
  if (FAILED(hr)) {
    // Keep a usable back buffer; the device stays in need of a reset.
    D3DPRESENT_PARAMETERS previous = m_Present;
    // This also puts back the previous window mode, which the failed attempt may have changed. If
    // even this fails, the device has no back buffer, which is why GetBackBuffer tests for null.
    if (FAILED(ApplyPresentParameters(&previous))) return D3DERR_DRIVERINTERNALERROR;
    SetDefaultState();
    m_Lost = DEVICE_NOT_RESET;
    return hr;
  }
  *parameters = copy;
  // The old targets were released with the old surfaces, so the defaults are set again now that
  // new ones exist.
  SetDefaultState();
  m_InScene = false;
  m_Lost = DEVICE_OPERATIONAL;
  return D3D_OK;
}

// Each valid index gives the same surface: with a count of 2, indices 0 and 1 are one buffer. The
// caller gets a reference to release.
HRESULT DEVICE::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
  if (!surface || swapChain != 0 || index >= m_Present.BackBufferCount || !m_BackBuffer) return D3DERR_INVALIDCALL;
  m_BackBuffer->AddRef();
  *surface = m_BackBuffer;
  return D3D_OK;
}

HRESULT DEVICE::GetRasterStatus(UINT, D3DRASTER_STATUS* status) {
  if (!status) return D3DERR_INVALIDCALL;
  *status = {FALSE, 0};
  return D3D_OK;
}

void DEVICE::SetGammaRamp(UINT, DWORD, const D3DGAMMARAMP* ramp) {
  // The ramp is stored whole for GetGammaRamp; a null pointer leaves the old one in place.
  if (ramp) m_Gamma = *ramp;
}

void DEVICE::GetGammaRamp(UINT, D3DGAMMARAMP* ramp) {
  if (ramp) *ramp = m_Gamma;
}

// A constant 512 MB, or 536870912 bytes, which does not shrink as textures are made.
UINT DEVICE::GetAvailableTextureMem() { return 512u * 1024u * 1024u; }

HRESULT DEVICE::GetDirect3D(IDirect3D9** direct3d) {
  if (!direct3d) return D3DERR_INVALIDCALL;
  // The caller receives a reference of its own and must release it.
  m_Direct3D->AddRef();
  *direct3d = m_Direct3D;
  return D3D_OK;
}

HRESULT DEVICE::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  *caps = m_Caps;
  return D3D_OK;
}

HRESULT DEVICE::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
  if (swapChain != 0) return D3DERR_INVALIDCALL;
  return m_Direct3D->GetAdapterDisplayMode(0, mode);
}

HRESULT DEVICE::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) {
  if (!parameters) return D3DERR_INVALIDCALL;
  *parameters = m_Creation;
  return D3D_OK;
}

// Swap chain objects are not offered; the output is still set to null, so a caller that ignores
// the result does not use a stray pointer.
HRESULT DEVICE::GetSwapChain(UINT, IDirect3DSwapChain9** result) {
  if (result) *result = nullptr;
  return D3DERR_NOTAVAILABLE;
}

// ---- scenes and clearing ----

HRESULT DEVICE::BeginScene() {
  DrawPending();
  // Scenes do not nest: a second BeginScene fails and leaves the first one open.
  if (m_InScene) return D3DERR_INVALIDCALL;
  m_InScene = true;
  return D3D_OK;
}

HRESULT DEVICE::EndScene() {
  DrawPending();
  if (!m_InScene) return D3DERR_INVALIDCALL;
  m_InScene = false;
  // A lost device still closes its scene, keeping the pairing right, but sends nothing to OpenGL.
  if (m_Lost == DEVICE_OPERATIONAL) {
    MakeCurrent();
    glFlush();
    // The flush has sent the queued points along with everything else, so their count starts
    // again.
    m_PointsSinceFlush = 0;
  }
  return D3D_OK;
}

// Turns origin and size into edges: X 10 with width 100 gives left 10 and right 110, the right
// edge being exclusive.
RECT DEVICE::ViewportRect() const {
  return {static_cast<LONG>(m_Viewport.X), static_cast<LONG>(m_Viewport.Y),
          static_cast<LONG>(m_Viewport.X + m_Viewport.Width), static_cast<LONG>(m_Viewport.Y + m_Viewport.Height)};
}

// glClear ignores the viewport but obeys the scissor and the write masks. The scissor therefore
// carries the rectangle, and each mask is opened for what is to be cleared.
void DEVICE::ClearRectangle(const RECT& rect, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) {
  // Intersections can come out empty or inverted, and glScissor rejects a negative width or
  // height.
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  glEnable(GL_SCISSOR_TEST);
  // No turning over of rows is needed, because the top row of a target is OpenGL's lowest.
  glScissor(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    float c[4];
    ColourToFloats(colour, c);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Records the opened mask, so that the next comparison of blend state knows that all four
  // channels are on.
  m_BlendSent.Mask = 0xFu;
    glClearColor(c[0], c[1], c[2], c[3]);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_ZBUFFER) {
    // With depth writes off, glClear would leave the depth buffer as it was.
    glDepthMask(GL_TRUE);
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_STENCIL) {
    glStencilMask(0xFFu);
    // Only the low 8 bits count, so a value of 0x1FF clears to 0xFF.
    glClearStencil(static_cast<GLint>(stencil & 0xFFu));
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  glClear(mask);
}

// Clears the viewport's area, narrowed by the scissor rectangle if that test is on, and then by
// each given rectangle. Arguments are checked even on a lost device, which afterwards reports
// success without drawing.
HRESULT DEVICE::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) {
  DrawPending();
  if ((flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) || (count && !rects))
    return D3DERR_INVALIDCALL;
  // Must precede the stencil check, which reads the depth surface's format through the pointer.
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_DepthStencil) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_STENCIL) && !HasStencil(m_DepthStencil->Storage()->Format())) return D3DERR_INVALIDCALL;
  if (m_Lost != DEVICE_OPERATIONAL) return D3D_OK;
  MakeCurrent();
  // A target change may still be waiting, and the clear would then hit the framebuffer that was
  // bound before.
  if (m_Dirty & DIRTY_FRAMEBUFFER) ApplyFixedState();
  RECT area = ViewportRect();
  if (m_RenderStates[D3DRS_SCISSORTESTENABLE]) {
    area.left = std::max(area.left, m_Scissor.left);
    area.top = std::max(area.top, m_Scissor.top);
    area.right = std::min(area.right, m_Scissor.right);
    area.bottom = std::min(area.bottom, m_Scissor.bottom);
  }
  if (count == 0) {
    ClearRectangle(area, flags, colour, z, stencil);
  } else {
    for (DWORD i = 0; i < count; ++i) {
      // Rectangles are cut to the area, not rejected: x from 50 to 200 against an area from 100 to
      // 300 clears 100 to 200.
      RECT r{std::max(area.left, rects[i].x1), std::max(area.top, rects[i].y1), std::min(area.right, rects[i].x2),
             std::min(area.bottom, rects[i].y2)};
      ClearRectangle(r, flags, colour, z, stencil);
    }
  }
  // Tells the storage that this face and level were drawn to by OpenGL, which a clear of depth or
  // stencil alone does not do.
  if ((flags & D3DCLEAR_TARGET) && m_RenderTarget)
    m_RenderTarget->Storage()->MarkDrawn(m_RenderTarget->Face(), m_RenderTarget->Level());
  // ClearRectangle changed the masks and the scissor behind the state tracking, so these groups
  // have to be sent again before the next draw.
  m_Dirty |= DIRTY_BLEND | DIRTY_DEPTH | DIRTY_STENCIL | DIRTY_RASTER | DIRTY_SCISSOR;
  return D3D_OK;
}

// ---- render targets ----

GLuint DEVICE::FramebufferFor(SURFACE* colour, SURFACE* depth) {
  // A missing surface counts as a null storage with face 0 and level 0, so that equal requests
  // give equal keys.
  FRAMEBUFFER_KEY key{colour ? colour->Storage() : nullptr, colour ? colour->Face() : 0u,
                      colour ? colour->Level() : 0u, depth ? depth->Storage() : nullptr};
  auto found = m_Framebuffers.find(key);
  // A hit returns the name without binding it, whereas a miss leaves the new framebuffer bound and
  // recorded.
  if (found != m_Framebuffers.end()) return found->second;
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  if (colour) {
    TEXTURE_STORAGE* s = colour->Storage();
    // A cube map is attached one face at a time, and OpenGL numbers the face targets in sequence:
    // face 2 is GL_TEXTURE_CUBE_MAP_POSITIVE_X + 2.
    GLenum target = s->Target() == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + colour->Face() : s->Target();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, s->Name(), static_cast<GLint>(colour->Level()));
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
  } else {
    // With no colour attachment the framebuffer must not name one as its draw buffer.
    glDrawBuffer(GL_NONE);
  }
  if (depth) {
    TEXTURE_STORAGE* s = depth->Storage();
    // A format that holds stencil has to be attached to both points at once, or stencil tests
    // would have no buffer.
    GLenum attachment = s->GlFormat().Stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, s->Name(), 0);
  }
  m_Framebuffers.emplace(key, framebuffer);
  m_BoundFramebuffer = framebuffer;
  return framebuffer;
}

// Attaches any face and level to a reusable framebuffer, so copies do not fill the cache with
// surfaces that are never drawn to.
bool DEVICE::BindBlitFramebuffer(GLenum target, SURFACE* surface) {
  TEXTURE_STORAGE* s = surface->Storage();
  if (!s->HasGl()) return false;
  GLuint framebuffer = m_BlitFramebuffers[target == GL_READ_FRAMEBUFFER ? 0 : 1];
  glBindFramebuffer(target, framebuffer);
  GLenum texTarget = s->Target() == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + surface->Face() : s->Target();
  // Only one attachment at a time: clear the others.
  glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  // Detaches depth and stencil together, whichever the last use had attached.
  glFramebufferTexture2D(target, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  if (s->GlFormat().Depth) {
    GLenum attachment = s->GlFormat().Stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    glFramebufferTexture2D(target, attachment, texTarget, s->Name(), static_cast<GLint>(surface->Level()));
  } else {
    glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, texTarget, s->Name(), static_cast<GLint>(surface->Level()));
    if (target == GL_READ_FRAMEBUFFER)
      glReadBuffer(GL_COLOR_ATTACHMENT0);
    else
      glDrawBuffer(GL_COLOR_ATTACHMENT0);
  }
  // A value no cached framebuffer has. The caller must still raise DIRTY_FRAMEBUFFER to have the
  // real target bound again.
  m_BoundFramebuffer = ~0u;
  return true;
}

HRESULT DEVICE::SetRenderTarget(DWORD index, IDirect3DSurface9* target) {
  DrawPending();
  // There is one render target. Clearing a higher slot succeeds because it is empty anyway, while
  // setting one fails.
  if (index != 0) return target ? D3DERR_INVALIDCALL : D3D_OK;
  if (!target) return D3DERR_INVALIDCALL;
  SURFACE* surface = AsSurface(target);
  TEXTURE_STORAGE* s = surface->Storage();
  // Both are needed: the usage says that drawing is allowed, and without an OpenGL texture there
  // is nothing to attach.
  if (!(s->Usage() & D3DUSAGE_RENDERTARGET) || !s->HasGl()) return D3DERR_INVALIDCALL;
  // The new surface gains its reference before the old one loses its own, so setting the same
  // surface again cannot free it in between.
  surface->AddRef();
  if (m_RenderTarget) m_RenderTarget->Release();
  m_RenderTarget = surface;
  // A new target brings a viewport and scissor rectangle of its whole size.
  m_Viewport = {0, 0, surface->Width(), surface->Height(), 0.0f, 1.0f};
  m_Scissor = {0, 0, static_cast<LONG>(surface->Width()), static_cast<LONG>(surface->Height())};
  m_Dirty |= DIRTY_FRAMEBUFFER | DIRTY_VIEWPORT | DIRTY_SCISSOR;
  // Values derived from the target's size are out of date now, for the point group as well as the
  // viewport.
  ++m_Serial[GROUP_VIEWPORT];
  ++m_Serial[GROUP_POINT];
  return D3D_OK;
}

HRESULT DEVICE::GetRenderTarget(DWORD index, IDirect3DSurface9** target) {
  if (!target) return D3DERR_INVALIDCALL;
  *target = nullptr;
  // The output is null by this point, so a failed call never leaves an old pointer behind.
  if (index != 0 || !m_RenderTarget) return D3DERR_NOTFOUND;
  m_RenderTarget->AddRef();
  *target = m_RenderTarget;
  return D3D_OK;
}

HRESULT DEVICE::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  DrawPending();
  SURFACE* s = AsSurface(surface);
  // Null is valid and removes the depth buffer; another surface must have been made for depth use.
  if (s && !(s->Storage()->Usage() & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
  if (s) s->AddRef();
  if (m_DepthStencil) m_DepthStencil->Release();
  m_DepthStencil = s;
  // Depth and stencil are raised as well, since whether they can be used depends on there being a
  // surface and on its format.
  m_Dirty |= DIRTY_FRAMEBUFFER | DIRTY_DEPTH | DIRTY_STENCIL;
  return D3D_OK;
}

HRESULT DEVICE::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (!m_DepthStencil) return D3DERR_NOTFOUND;
  m_DepthStencil->AddRef();
  *surface = m_DepthStencil;
  return D3D_OK;
}

// ---- copies ----

HRESULT DEVICE::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
  DrawPending();
  // A surface cannot be copied onto itself, as reading and writing the same image in one blit is
  // undefined in OpenGL.
  if (!source || !dest || source == dest) return D3DERR_INVALIDCALL;
  SURFACE* src = AsSurface(source);
  SURFACE* dst = AsSurface(dest);
  if (!src->Storage()->HasGl() || !dst->Storage()->HasGl()) return D3DERR_INVALIDCALL;
  bool depth = src->Storage()->GlFormat().Depth;
  // Colour and depth cannot be blitted into each other; both sides must be of one kind.
  if (depth != dst->Storage()->GlFormat().Depth) return D3DERR_INVALIDCALL;
  RECT s = sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(src->Width()), static_cast<LONG>(src->Height())};
  RECT d = destRect ? *destRect : RECT{0, 0, static_cast<LONG>(dst->Width()), static_cast<LONG>(dst->Height())};
  // Rectangles are rejected rather than cut, because cutting one side alone would change the scale
  // of the stretch. Empty and mirrored ones fail too.
  if (s.left < 0 || s.top < 0 || s.right > static_cast<LONG>(src->Width()) ||
      s.bottom > static_cast<LONG>(src->Height()) || d.left < 0 || d.top < 0 ||
      d.right > static_cast<LONG>(dst->Width()) || d.bottom > static_cast<LONG>(dst->Height()) ||
      s.right <= s.left || s.bottom <= s.top || d.right <= d.left || d.bottom <= d.top)
    return D3DERR_INVALIDCALL;
  if (m_Lost != DEVICE_OPERATIONAL) return D3D_OK;
  MakeCurrent();
  // The results need no test, as both surfaces were found to have OpenGL textures above.
  BindBlitFramebuffer(GL_READ_FRAMEBUFFER, src);
  BindBlitFramebuffer(GL_DRAW_FRAMEBUFFER, dst);
  // A blit obeys the scissor of the drawing side, so a rectangle left from earlier work would cut
  // the copy.
  glDisable(GL_SCISSOR_TEST);
  GLbitfield mask = GL_COLOR_BUFFER_BIT;
  if (depth) {
    mask = GL_DEPTH_BUFFER_BIT | (src->Storage()->GlFormat().Stencil ? GL_STENCIL_BUFFER_BIT : 0u);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFFu);
  } else {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  m_BlendSent.Mask = 0xFu;
  }
  // OpenGL allows only nearest sampling when depth or stencil is copied, so the requested filter
  // is overruled there. For colour, anything other than point becomes linear.
  glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, mask,
                    filter == D3DTEXF_POINT || depth ? GL_NEAREST : GL_LINEAR);
  dst->Storage()->MarkDrawn(dst->Face(), dst->Level());
  // Both framebuffer bindings, the scissor and the write masks were changed directly, so the next
  // draw has to set them again.
  m_Dirty |= DIRTY_FRAMEBUFFER | DIRTY_RASTER | DIRTY_SCISSOR | DIRTY_BLEND | DIRTY_DEPTH | DIRTY_STENCIL;
  return D3D_OK;
}

// Copies through the storages' memory, without conversion or scaling: size and format must match,
// and the destination must be in system memory.
HRESULT DEVICE::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
  DrawPending();
  if (!renderTarget || !dest) return D3DERR_INVALIDCALL;
  SURFACE* src = AsSurface(renderTarget);
  SURFACE* dst = AsSurface(dest);
  if (src->Width() != dst->Width() || src->Height() != dst->Height() ||
      src->Storage()->Format() != dst->Storage()->Format() || dst->Storage()->Pool() != D3DPOOL_SYSTEMMEM)
    return D3DERR_INVALIDCALL;
  MakeCurrent();
  const uint8_t* from = src->Storage()->Memory(src->Face(), src->Level());
  uint8_t* to = dst->Storage()->Memory(dst->Face(), dst->Level());
  if (!from || !to) return D3DERR_INVALIDCALL;
  // A single copy of the whole level works because the equal size and format give both sides the
  // same layout.
  std::memcpy(to, from, src->Storage()->LevelBytes(src->Level()));
  return D3D_OK;
}

HRESULT DEVICE::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) {
  DrawPending();
  if (swapChain != 0 || !dest || !m_BackBuffer) return D3DERR_INVALIDCALL;
  SURFACE* dst = AsSurface(dest);
  // The destination must be 32-bit with alpha and have exactly the back buffer's size, so no
  // stretching is needed.
  if (dst->Storage()->Format() != D3DFMT_A8R8G8B8 || dst->Width() != m_BackBuffer->Width() ||
      dst->Height() != m_BackBuffer->Height())
    return D3DERR_INVALIDCALL;
  MakeCurrent();
  const uint8_t* from = m_BackBuffer->Storage()->Memory(0, 0);
  uint8_t* to = dst->Storage()->Memory(dst->Face(), dst->Level());
  size_t texels = static_cast<size_t>(dst->Width()) * dst->Height();
  if (m_BackBuffer->Storage()->Format() == D3DFMT_A8R8G8B8 || m_BackBuffer->Storage()->Format() == D3DFMT_X8R8G8B8) {
    std::memcpy(to, from, texels * 4);
    // The fourth byte of a texel in memory is alpha. It is made opaque, since the alpha of a back
    // buffer need not mean anything as a picture.
    for (size_t i = 0; i < texels; ++i) to[i * 4 + 3] = 0xFF;
  }
  return D3D_OK;
}

HRESULT DEVICE::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const POINT* destPoint) {
  DrawPending();
  if (!source || !dest) return D3DERR_INVALIDCALL;
  SURFACE* src = AsSurface(source);
  SURFACE* dst = AsSurface(dest);
  TEXTURE_STORAGE* ss = src->Storage();
  TEXTURE_STORAGE* ds = dst->Storage();
  // One direction only, from system memory to the default pool, and without format conversion.
  if (ss->Format() != ds->Format() || ss->Pool() != D3DPOOL_SYSTEMMEM || ds->Pool() != D3DPOOL_DEFAULT)
    return D3DERR_INVALIDCALL;
  RECT s = sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(src->Width()), static_cast<LONG>(src->Height())};
  POINT p = destPoint ? *destPoint : POINT{0, 0};
  LONG w = s.right - s.left, h = s.bottom - s.top;
  // The size is checked on the source, and the same width and height placed at the target point
  // must fit the destination.
  if (s.left < 0 || s.top < 0 || w <= 0 || h <= 0 || s.right > static_cast<LONG>(src->Width()) ||
      s.bottom > static_cast<LONG>(src->Height()) || p.x < 0 || p.y < 0 ||
      p.x + w > static_cast<LONG>(dst->Width()) || p.y + h > static_cast<LONG>(dst->Height()))
    return D3DERR_INVALIDCALL;
  // Compressed data moves in blocks of 4 by 4 texels. Joining the coordinates with | tests the low
  // two bits of all four at once: 4, 8, 0 and 12 pass, and a single 6 fails.
  if (D3D9IsCompressedFormat(ss->Format()) && ((s.left | s.top | p.x | p.y) & 3)) return D3DERR_INVALIDCALL;
  MakeCurrent();
  const uint8_t* from = ss->Memory(src->Face(), src->Level());
  uint8_t* to = ds->Memory(dst->Face(), dst->Level());
  bool compressed = D3D9IsCompressedFormat(ss->Format());
  // From here on the copy counts in units, a block of 8 or 16 bytes or a single texel, so one loop
  // serves both cases.
  UINT unit = compressed ? (ss->Format() == D3DFMT_DXT1 ? 8u : 16u) : D3D9BytesPerPixel(ss->Format());
  // Rounds up to whole blocks. A DXT1 area of 10 by 6 at (4, 8) gives 3 columns and 2 rows,
  // starting at block column 1 and row 2, with 24 bytes copied for each row.
  LONG rows = compressed ? (h + 3) / 4 : h;
  LONG columns = compressed ? (w + 3) / 4 : w;
  LONG srcRow = compressed ? s.top / 4 : s.top, srcCol = compressed ? s.left / 4 : s.left;
  LONG dstRow = compressed ? p.y / 4 : p.y, dstCol = compressed ? p.x / 4 : p.x;
  // Goes row by row, because each side has its own pitch and the area may be narrower than either.
  for (LONG row = 0; row < rows; ++row)
    std::memcpy(to + static_cast<size_t>(dstRow + row) * ds->Pitch(dst->Level()) + static_cast<size_t>(dstCol) * unit,
                from + static_cast<size_t>(srcRow + row) * ss->Pitch(src->Level()) + static_cast<size_t>(srcCol) * unit,
                static_cast<size_t>(columns) * unit);
  RECT region{p.x, p.y, p.x + w, p.y + h};
  // The region is given in texels, and only for uncompressed formats; compressed ones pass none,
  // as UpdateTexture does after copying a whole level.
  ds->Upload(dst->Face(), dst->Level(), compressed ? nullptr : &region);
  return D3D_OK;
}

// Copies every face and level of the destination, starting at the source level that has the same
// size. A source of width 256 and a destination of width 64 skip two levels, 256 and 128.
HRESULT DEVICE::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
  DrawPending();
  TEXTURE_STORAGE* ss = StorageOf(source);
  TEXTURE_STORAGE* ds = StorageOf(dest);
  if (!ss || !ds || ss->Type() != ds->Type() || ss->Format() != ds->Format() || ss->Pool() != D3DPOOL_SYSTEMMEM ||
      ds->Pool() != D3DPOOL_DEFAULT || ss->Levels() < ds->Levels())
    return D3DERR_INVALIDCALL;
  // The source may have more levels: match them by size.
  UINT skip = 0;
  while (skip < ss->Levels() && ss->Width(skip) > ds->Width(0)) ++skip;
  // The level count is tested first: if every source level was too wide, skip is past the end, and
  // Width(skip) must not be asked.
  if (skip + ds->Levels() > ss->Levels() || ss->Width(skip) != ds->Width(0) || ss->Height(skip) != ds->Height(0))
    return D3DERR_INVALIDCALL;
  MakeCurrent();
  for (UINT face = 0; face < ds->Faces(); ++face) {
    for (UINT level = 0; level < ds->Levels(); ++level) {
      // The number of bytes comes from the destination's level, which has the source level's size
      // by the match above.
      std::memcpy(ds->Memory(face, level), ss->Memory(face, level + skip), ds->LevelBytes(level));
      ds->Upload(face, level, nullptr);
    }
  }
  return D3D_OK;
}

// Fills by clearing through the drawing blit framebuffer, so the current render target stays set
// and is bound again later.
HRESULT DEVICE::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour) {
  DrawPending();
  if (!surface) return D3DERR_INVALIDCALL;
  SURFACE* s = AsSurface(surface);
  RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(s->Width()), static_cast<LONG>(s->Height())};
  // Bounds are checked against the surface, not cut. An empty rectangle passes and ClearRectangle
  // then does nothing.
  if (r.left < 0 || r.top < 0 || r.right > static_cast<LONG>(s->Width()) || r.bottom > static_cast<LONG>(s->Height()))
    return D3DERR_INVALIDCALL;
  TEXTURE_STORAGE* storage = s->Storage();
  // Needs a default-pool colour surface with an OpenGL texture, since the fill is a colour clear
  // of an attachment.
  if (storage->Pool() != D3DPOOL_DEFAULT || storage->GlFormat().Depth || !storage->HasGl()) return D3DERR_INVALIDCALL;
  if (m_Lost != DEVICE_OPERATIONAL) return D3D_OK;
  MakeCurrent();
  BindBlitFramebuffer(GL_DRAW_FRAMEBUFFER, s);
  ClearRectangle(r, D3DCLEAR_TARGET, colour, 0.0f, 0);
  storage->MarkDrawn(s->Face(), s->Level());
  // Depth and stencil are not raised because a clear of colour alone leaves their masks as they
  // were.
  m_Dirty |= DIRTY_FRAMEBUFFER | DIRTY_BLEND | DIRTY_RASTER | DIRTY_SCISSOR;
  return D3D_OK;
}

}  // namespace d3d9gl
