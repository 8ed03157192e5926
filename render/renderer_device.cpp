// The renderer's device: creation, display mode, capabilities, default
// state, loss and reset, the frame calls, materials and shutdown.
// The file sources come before the platform headers: their stream face
// declares result names that the platform layer defines as macros.
#include "core/file_reader.h"
#include <algorithm>
#include <cstring>

#include "core/diagnostics.h"
#include "core/global_tables.h"
#include "platform/graphics/d3dx_line.h"
#include "platform/graphics/d3dx_sprite.h"
#include "platform/window/window.h"
#include "platform/window/window_class.h"
#include "render/device_resource.h"
#include "render/text_console.h"
#include "platform/graphics/d3dx_object.h"
#include "render/renderer.h"

// Creates the Direct3D 9 device, brings it to a known default state, carries it through loss and
// reset, brackets each frame and takes everything down in order. CreateDevice picks a display mode
// and depth format into m_PresentParameters, makes the device, reads its surfaces and
// capabilities, then calls InitialiseDevice, which ResetDevice runs again after a reset. State
// sent to the device is mirrored in the inherited records, so both must change together or the
// compare-and-send setters skip a needed value. A frame runs BeginScene, EndScene, Present; when
// IsLost answers true the caller must reach ResetDevice before drawing goes on.
RENDERER* g_Renderer = nullptr;

void HoldTexture(TEXTURE* texture)
{
    if (texture)
        texture->AddRef();
}

void ReleaseTextureHold(TEXTURE* texture)
{
    if (!texture)
        return;
    if (g_Renderer)
        g_Renderer->ReleaseTexture(texture);
    else
        texture->ReleaseRef();
}

namespace
{
// Owns the renderer; g_Renderer is a plain alias of it. CreateGlobalRenderer and
// DestroyGlobalRenderer change the two together, so nobody else may delete through g_Renderer.
std::unique_ptr<RENDERER> g_OwnedRenderer;

// The initialiser runs for its effect, registering the maker and the destroyer under
// GLOBAL_SLOT_RENDERER. Its value carries no information; the constructor casts it to void so that
// the constant counts as used.
const bool g_RendererHooked = RegisterGlobalObject(
    GLOBAL_SLOT_RENDERER, [] { CreateGlobalRenderer(); }, [] { DestroyGlobalRenderer(); });


// Counts storage bits, so the unused bit of X1R5G5B5 and the unused byte of X8R8G8B8 are included
// (16 and 32). A format not listed gives 0, which m_BitsPerPixel then holds.
int BitsOfDisplayFormat(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return 16;
    default: return 0;
    }
}
} // namespace

// A second call makes nothing new: it returns the renderer that exists, with its device and state.
// A fresh one needs DestroyGlobalRenderer first.
RENDERER* CreateGlobalRenderer()
{
    if (!g_OwnedRenderer)
        g_OwnedRenderer = std::make_unique<RENDERER>();
    g_Renderer = g_OwnedRenderer.get();
    return g_Renderer;
}

void DestroyGlobalRenderer()
{
    // The destructor, and with it Shutdown, runs while g_Renderer still points at the object, so
    // code reached from the shutdown that goes through g_Renderer still finds it. Clearing the
    // alias first would send ReleaseTextureHold down its path without a renderer.
    g_OwnedRenderer.reset();
    g_Renderer = nullptr;
}

int CountDesktopDisplays()
{
    // The window layer reports the desktop as one display.
    int width = 0, height = 0, refresh = 0, bits = 0;
    return GetDesktopDisplayMode(&width, &height, &refresh, &bits) ? 1 : 0;
}

RENDERER::RENDERER()
{
    (void)g_RendererHooked;
}

RENDERER::~RENDERER()
{
    // Shutdown may have run before. It nulls the default textures, the console and the readers as
    // it goes, so a second run finds none of them to free twice.
    Shutdown();
}

// ---- creation ----

bool RENDERER::CreateDevice(HWND window, int width, int height, uint32_t flags, FILEREADER* reader1,
                            FILEREADER* reader2, FILEREADER* reader3)
{
    // Kept because ChooseDisplayMode falls back to m_Flags when it is given 0.
    m_Flags = flags;
    m_Window = window ? window : GetDesktopWindow();
    m_DeviceType = (flags & RENDERER_REFERENCE) ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL;

    // The Direct3D object outlives a device: a repeated CreateDevice uses it again, and Shutdown
    // releases it.
    if (!m_Direct3D)
    {
        m_Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
        if (!m_Direct3D)
            return false;
    }
    // A negative size keeps the back buffer's, or takes the window's at first.
    const bool realWindow = m_Window != GetDesktopWindow();
    // With width -1 and a real window whose client area is 1280 wide, the first call takes 1280,
    // since m_BackBufferWidth is still 0. A later call with a back buffer 1024 wide keeps 1024.
    // For the desktop the first call leaves 0, and ReadSurfaces later records the size the device
    // really chose.
    if (width < 0)
        width = m_BackBufferWidth > 0 || !realWindow ? m_BackBufferWidth : m_Window->GetClientWidth();
    if (height < 0)
        height = m_BackBufferHeight > 0 || !realWindow ? m_BackBufferHeight : m_Window->GetClientHeight();
    // Runs before the old device is released, so a failure here leaves that device in place.
    // m_Flags, m_Window and possibly m_PresentParameters have changed by then.
    if (!ChooseDisplayMode(width, height, flags))
        return false;

    // A device made earlier goes with everything made for it.
    if (m_Device)
    {
        ReleaseOwnSurfaces();
        ReleasePrograms();
        D3DXReleaseAndClear(m_Device);
    }

    DWORD behaviour = 0;
    if (flags & RENDERER_MULTITHREADED)
    {
        behaviour |= D3DCREATE_MULTITHREADED;
        m_Multithreaded = true;
    }
    if (flags & RENDERER_PURE_DEVICE)
        behaviour |= D3DCREATE_PUREDEVICE;
    HWND deviceWindow = m_Window == GetDesktopWindow() ? nullptr : m_Window;
    m_PresentParameters.hDeviceWindow = deviceWindow;
    // Tried from fastest to most widely supported: hardware, mixed, then software vertex
    // processing. The first that the driver accepts ends the loop.
    const DWORD processing[3] = {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_MIXED_VERTEXPROCESSING,
                                 D3DCREATE_SOFTWARE_VERTEXPROCESSING};
    bool created = false;
    for (DWORD mode : processing)
    {
        // A fresh copy for each attempt, because Direct3D may write into the parameters it is
        // given. Passing m_PresentParameters itself could let a failed attempt change what the
        // next one asks for.
        D3DPRESENT_PARAMETERS parameters = m_PresentParameters;
        if (SUCCEEDED(m_Direct3D->CreateDevice(0, m_DeviceType, deviceWindow, behaviour | mode, &parameters,
                                               &m_Device)))
        {
            created = true;
            break;
        }
        m_Device = nullptr;
    }
    // A pure device that failed in all three modes gets one more attempt, without the pure flag
    // and with software processing. On success the flag also leaves m_Flags, so that GetFlags
    // describes the device that was made.
    if (!created && (behaviour & D3DCREATE_PUREDEVICE))
    {
        D3DPRESENT_PARAMETERS parameters = m_PresentParameters;
        behaviour &= ~DWORD(D3DCREATE_PUREDEVICE);
        if (SUCCEEDED(m_Direct3D->CreateDevice(0, m_DeviceType, deviceWindow,
                                               behaviour | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                               &m_Device)))
        {
            created = true;
            m_Flags &= ~RENDERER_PURE_DEVICE;
        }
        else
            m_Device = nullptr;
    }
    if (!created)
        return false;
    // Both flags may be left over from an earlier device; the new one is neither lost nor waiting
    // for resources.
    m_Lost = false;
    m_RestorePending = false;

    // Pictures still held name textures and would be drawn through the sprite released below, so
    // they go first. Failing to make a sprite or the line does not fail the device: the pointer
    // stays null, and the loss and reset code tests for that.
    DropHeldPictures();
    D3DXReleaseAndClear(m_Sprite);
    D3DXReleaseAndClear(m_PictureSprite);
    D3DXReleaseAndClear(m_Line);
    if (FAILED(D3DXCreateSprite(m_Device, &m_Sprite)))
        m_Sprite = nullptr;
    if (FAILED(D3DXCreateSprite(m_Device, &m_PictureSprite)))
        m_PictureSprite = nullptr;
    if (FAILED(D3DXCreateLine(m_Device, &m_Line)))
        m_Line = nullptr;

    // Must come before the viewport and InitialiseDevice, which both use the back buffer size read
    // here rather than the size that was asked for.
    if (!ReadSurfaces())
        return false;
    m_Viewport = {0, 0, DWORD(m_BackBufferWidth), DWORD(m_BackBufferHeight), 0.0f, 1.0f};

    // The order matters: InitialiseDevice works from the capabilities that ReadDeviceCaps stores,
    // such as the texture limits, the filter bits and the colour write mask.
    if (!ReadDeviceCaps() || !InitialiseDevice())
        return false;

    CreateDepthEffect();
    m_ProgramsPending = true;

    // Asked against the back buffer's format, while ReadDeviceCaps asks against the display's. The
    // two questions differ when the back buffer carries alpha and the display does not.
    m_Dxt1Textures = SUCCEEDED(m_Direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, m_PresentParameters.BackBufferFormat,
                                                             0, D3DRTYPE_TEXTURE, D3DFMT_DXT1));

    // The readers are taken over last, so a call that returned false earlier has not taken them
    // and they still belong to the caller. A null argument keeps what its slot holds.
    FILEREADER* given[3] = {reader1, reader2, reader3};
    for (int slot = 0; slot < 3; ++slot)
    {
        if (!given[slot] || m_Readers[slot] == given[slot])
            continue;
        // A reader may sit in several slots, so it is deleted only when none is left to it. With
        // slots A, A, null, giving B for slot 0 leaves A alive in slot 1; giving B for slot 1
        // afterwards leaves A in no slot and deletes it.
        FILEREADER* old = m_Readers[slot];
        m_Readers[slot] = given[slot];
        // The renderer owns its readers: one that no slot keeps goes.
        if (old && old != m_Readers[0] && old != m_Readers[1] && old != m_Readers[2])
            delete old;
    }
    return true;
}

// Fills in only what follows from the flags and m_FullScreen. Size, formats and the device window
// stay zero, and so do the swap effect and window mode when windowed; ChooseDisplayMode must
// complete them before the record can be used.
void RENDERER::BuildPresentParameters(D3DPRESENT_PARAMETERS* parameters, uint32_t flags)
{
    *parameters = {};
    parameters->EnableAutoDepthStencil = TRUE;
    parameters->PresentationInterval =
        (flags & RENDERER_WAIT_VBLANK) ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    // Zero leaves the rate to the driver, as a windowed device requires. The full-screen search
    // replaces it with the rate of the mode it took.
    parameters->FullScreen_RefreshRateInHz = 0;
    parameters->Flags = (flags & RENDERER_LOCKABLE) ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    parameters->BackBufferCount = (flags & RENDERER_TWO_BACKBUFFERS) ? 2 : 1;
    // Direct3D 9 allows multisampling only with the discard swap effect, so both the full-screen
    // and the windowed path have to keep D3DSWAPEFFECT_DISCARD.
    parameters->MultiSampleType = (flags & RENDERER_MULTISAMPLE) ? D3DMULTISAMPLE_4_SAMPLES : D3DMULTISAMPLE_NONE;
    if (m_FullScreen)
    {
        parameters->Windowed = FALSE;
        parameters->SwapEffect = D3DSWAPEFFECT_DISCARD;
    }
}

D3DFORMAT RENDERER::ChooseDepthFormat(D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, bool stencilWanted,
                                      bool only16)
{
    // Two questions have to succeed: whether the format can be a depth surface in this display
    // mode, and whether it can be paired with this back buffer format. A format can pass the first
    // and fail the second.
    auto matches = [&](D3DFORMAT depth) {
        return SUCCEEDED(m_Direct3D->CheckDeviceFormat(0, m_DeviceType, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                       D3DRTYPE_SURFACE, depth)) &&
               SUCCEEDED(m_Direct3D->CheckDepthStencilMatch(0, m_DeviceType, adapterFormat, backBufferFormat, depth));
    };
    // Each call overwrites m_Stencil, even when no format is found. A caller that tries several
    // modes must save the answer belonging to the mode it keeps.
    m_Stencil = false;
    if (only16)
        return matches(D3DFMT_D16) ? D3DFMT_D16 : D3DFMT_UNKNOWN;
    if (stencilWanted && matches(D3DFMT_D24S8))
    {
        m_Stencil = true;
        return D3DFMT_D24S8;
    }
    // Without a stencil the deepest match wins: 32 bits, then 24, then 16. This list is also the
    // fallback when a stencil was wanted but D24S8 does not match; m_Stencil then stays false.
    for (D3DFORMAT depth : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16})
        if (matches(depth))
            return depth;
    return D3DFMT_UNKNOWN;
}

// Decides the mode without touching the device: it fills m_PresentParameters and sets m_Stencil,
// m_AlphaBackBuffer and m_BitsPerPixel. The result is the back buffer format, or D3DFMT_UNKNOWN,
// which is 0, so CreateDevice can test it with a plain negation.
D3DFORMAT RENDERER::ChooseDisplayMode(int width, int height, uint32_t flags)
{
    if (!m_Direct3D)
        return D3DFMT_UNKNOWN;
    if (flags == 0)
        flags = m_Flags;
    D3DDISPLAYMODE desktop = {};
    if (FAILED(m_Direct3D->GetAdapterDisplayMode(0, &desktop)))
        return D3DFMT_UNKNOWN;
    BuildPresentParameters(&m_PresentParameters, flags);
    m_AlphaBackBuffer = false;

    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DFORMAT depth = D3DFMT_UNKNOWN;
    if (m_FullScreen)
    {
        bool taken = false;
        UINT refresh = 0;
        bool stencil = false;
        // Goes through the adapter's modes of one format and notes the acceptable ones in the
        // locals above, each replacing the one before. It returns the number of modes listed, not
        // the number accepted, so that the caller can tell an adapter without such modes.
        auto walk = [&](D3DFORMAT adapterFormat, bool sixteen) {
            const UINT count = m_Direct3D->GetAdapterModeCount(0, adapterFormat);
            for (UINT index = 0; index < count; ++index)
            {
                D3DDISPLAYMODE mode = {};
                if (FAILED(m_Direct3D->EnumAdapterModes(0, adapterFormat, index, &mode)))
                    continue;
                D3DFORMAT modeFormat;
                D3DFORMAT modeDepth;
                bool alpha = false;
                if (!sixteen)
                {
                    if (mode.Format != D3DFMT_X8R8G8B8)
                        continue;
                    modeFormat = D3DFMT_X8R8G8B8;
                    // The display itself stays X8R8G8B8; only the back buffer gains alpha, and
                    // only if the device can render to A8R8G8B8 in that mode. Otherwise the mode
                    // is used without alpha and nothing fails.
                    if ((flags & RENDERER_ALPHA_BACKBUFFER) &&
                        SUCCEEDED(m_Direct3D->CheckDeviceFormat(0, m_DeviceType, D3DFMT_X8R8G8B8,
                                                                D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE,
                                                                D3DFMT_A8R8G8B8)))
                    {
                        modeFormat = D3DFMT_A8R8G8B8;
                        alpha = true;
                    }
                    modeDepth = ChooseDepthFormat(mode.Format, modeFormat, (flags & RENDERER_STENCIL) != 0, false);
                }
                else
                {
                    if (mode.Format != D3DFMT_R5G6B5 && mode.Format != D3DFMT_X1R5G5B5)
                        continue;
                    modeFormat = mode.Format;
                    // Sixteen-bit modes take a D16 depth buffer or none, so they end up without a
                    // stencil whatever the flags ask.
                    modeDepth = ChooseDepthFormat(mode.Format, modeFormat, false, true);
                }
                const bool exact = int(mode.Width) == width && int(mode.Height) == height;
                // Larger means larger in both directions. For a wanted 1024 x 768, a mode of 1280
                // x 1024 passes, while 1280 x 768 is skipped because its height is merely equal.
                const bool larger = int(mode.Width) > width && int(mode.Height) > height;
                if (!exact && !larger)
                    continue;
                taken = true;
                format = modeFormat;
                depth = modeDepth;
                refresh = mode.RefreshRate;
                // m_Stencil at this point describes the mode just examined. A later mode that is
                // then skipped for its size overwrites it, so the accepted mode's answer is saved
                // here and put back after the search.
                stencil = m_Stencil;
                m_AlphaBackBuffer = alpha;
                // Nothing can beat the exact size at the desktop's own refresh rate, so this is
                // the one match that ends the search early.
                if (exact && mode.RefreshRate == desktop.RefreshRate)
                    break;
            }
            return count;
        };
        // Without the 16-bit flag the 32-bit modes come first and the 16-bit ones serve as a
        // fallback. With the flag the 32-bit modes are not looked at.
        if (!(flags & RENDERER_16BIT_MODES))
            walk(D3DFMT_X8R8G8B8, false);
        if (!taken && walk(D3DFMT_R5G6B5, true) == 0)
            return D3DFMT_UNKNOWN;
        // The search accepts a mode even when no depth format matched it; that case is turned down
        // here.
        if (!taken || depth == D3DFMT_UNKNOWN)
            return D3DFMT_UNKNOWN;
        m_Stencil = stencil;
        m_PresentParameters.FullScreen_RefreshRateInHz = refresh;
    }
    else
    {
        // A 24-bit desktop gets a 32-bit back buffer; other desktop formats are used unchanged.
        // The depth check below still names the desktop's real format as the display format.
        format = desktop.Format == D3DFMT_R8G8B8 ? D3DFMT_X8R8G8B8 : desktop.Format;
        if ((flags & RENDERER_ALPHA_BACKBUFFER) && format == D3DFMT_X8R8G8B8 &&
            SUCCEEDED(m_Direct3D->CheckDeviceFormat(0, m_DeviceType, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                                    D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8)))
        {
            format = D3DFMT_A8R8G8B8;
            m_AlphaBackBuffer = true;
        }
        // Windowed, the stencil is taken whenever it matches.
        depth = ChooseDepthFormat(desktop.Format, format, true, false);
        if (depth == D3DFMT_UNKNOWN)
            return D3DFMT_UNKNOWN;
        m_PresentParameters.Windowed = TRUE;
        m_PresentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    }
    // A size below zero becomes 0, which in windowed mode tells Direct3D to use the client area of
    // the device window. ReadSurfaces then finds the real size.
    m_PresentParameters.BackBufferWidth = UINT(std::max(width, 0));
    m_PresentParameters.BackBufferHeight = UINT(std::max(height, 0));
    m_PresentParameters.BackBufferFormat = format;
    m_PresentParameters.AutoDepthStencilFormat = depth;
    m_PresentParameters.hDeviceWindow = m_Window == GetDesktopWindow() ? nullptr : m_Window;
    m_BitsPerPixel = BitsOfDisplayFormat(format);
    return format;
}

// Takes one reference each on the back buffer and the depth surface, after dropping any held
// before, so that repeated calls do not pile up references. A missing back buffer is a failure; a
// missing depth surface only leaves m_DepthSurface null.
bool RENDERER::ReadSurfaces()
{
    ReleaseOwnSurfaces();
    if (FAILED(m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m_BackBuffer)))
    {
        m_BackBuffer = nullptr;
        return false;
    }
    D3DSURFACE_DESC description = {};
    m_BackBuffer->GetDesc(&description);
    m_BackBufferWidth = int(description.Width);
    m_BackBufferHeight = int(description.Height);
    if (SUCCEEDED(m_Device->GetDepthStencilSurface(&m_DepthSurface)) && m_DepthSurface)
        m_DepthSurface->GetDesc(&m_DepthDescription);
    else
        m_DepthSurface = nullptr;
    return true;
}

void RENDERER::ReleaseOwnSurfaces()
{
    // Only the renderer's own references: others that hold the surfaces keep them.
    D3DXReleaseAndClear(m_BackBuffer);
    D3DXReleaseAndClear(m_DepthSurface);
}

// Decodes the capability bits once per device. ResetDevice does not call it, so the answers last
// until the next CreateDevice. Masked bits go straight into bool members, where any non-zero value
// becomes true.
bool RENDERER::ReadDeviceCaps()
{
    if (!m_Device || FAILED(m_Device->GetDeviceCaps(&m_Caps)))
        return false;
    const D3DCAPS9& c = m_Caps;
    m_HardwareRasterisation = c.DevCaps & D3DDEVCAPS_HWRASTERIZATION;
    m_HardwareTransformLighting = c.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    m_SeparateTextureMemories = c.DevCaps & D3DDEVCAPS_SEPARATETEXTUREMEMORIES;
    m_NonLocalVideoTextures = c.DevCaps & D3DDEVCAPS_TEXTURENONLOCALVIDMEM;
    m_SystemMemoryTextures = c.DevCaps & D3DDEVCAPS_TEXTURESYSTEMMEMORY;
    m_TlVerticesSystemMemory = c.DevCaps & D3DDEVCAPS_TLVERTEXSYSTEMMEMORY;
    m_TlVerticesVideoMemory = c.DevCaps & D3DDEVCAPS_TLVERTEXVIDEOMEMORY;
    m_WBuffer = c.RasterCaps & D3DPRASTERCAPS_WBUFFER;
    m_TexCoordSets = int(c.FVFCaps & D3DFVFCAPS_TEXCOORDCOUNTMASK);
    m_MaxTextureBlendStages = int(c.MaxTextureBlendStages);
    m_MaxSimultaneousTextures = int(c.MaxSimultaneousTextures);
    m_TexGen = c.VertexProcessingCaps & D3DVTXPCAPS_TEXGEN;
    m_Pow2Only = c.TextureCaps & D3DPTEXTURECAPS_POW2;
    m_SquareOnly = c.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY;
    m_BumpEnvMap = c.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP;
    m_DotProduct3 = c.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3;
    m_CubeTextures = c.TextureCaps & D3DPTEXTURECAPS_CUBEMAP;
    m_VolumeTextures = c.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP;
    m_ProjectedTextures = c.TextureCaps & D3DPTEXTURECAPS_PROJECTED;
    m_ColourWriteEnable = c.PrimitiveMiscCaps & D3DPMISCCAPS_COLORWRITEENABLE;
    m_MaxTextureWidth = int(c.MaxTextureWidth);
    m_MaxTextureHeight = int(c.MaxTextureHeight);
    // The macros take the version from the two low bytes: 0xFFFE0300 gives major 3 and minor 0.
    m_VertexShaderMajor = int(D3DSHADER_VERSION_MAJOR(c.VertexShaderVersion));
    m_VertexShaderMinor = int(D3DSHADER_VERSION_MINOR(c.VertexShaderVersion));
    m_PixelShaderMajor = int(D3DSHADER_VERSION_MAJOR(c.PixelShaderVersion));
    m_PixelShaderMinor = int(D3DSHADER_VERSION_MINOR(c.PixelShaderVersion));

    // Stays 0 when the device does not transform in hardware. Otherwise the driver is asked, and
    // without a usable answer the size is estimated from the pixel shader version.
    m_VertexCacheSize = 0;
    if (m_HardwareTransformLighting)
    {
        bool answered = false;
        IDirect3DQuery9* query = nullptr;
        if (SUCCEEDED(m_Device->CreateQuery(D3DQUERYTYPE_VCACHE, &query)) && query)
        {
            D3DDEVINFO_VCACHE cache = {};
            query->Issue(D3DISSUE_END);
            // The query is flushed but not waited for, so an answer that is not ready counts as
            // none. CacheSize has a meaning only when OptMethod is 1, the vertex cache method.
            if (query->GetData(&cache, sizeof cache, D3DGETDATA_FLUSH) == S_OK && cache.OptMethod == 1)
            {
                m_VertexCacheSize = int(cache.CacheSize);
                answered = true;
            }
            query->Release();
        }
        if (!answered)
        {
            // By pixel shader version: none gives 10 entries, 1.0 to 1.4 gives 18, and anything
            // later gives 24, so 1.4 yields 18 and 2.0 yields 24.
            if (m_PixelShaderMajor == 0)
                m_VertexCacheSize = 10;
            else if (m_PixelShaderMajor == 1 && m_PixelShaderMinor <= 4)
                m_VertexCacheSize = 18;
            else
                m_VertexCacheSize = 24;
        }
    }

    D3DDISPLAYMODE display = {};
    m_Device->GetDisplayMode(0, &display);
    const D3DFORMAT dxt[5] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    for (int i = 0; i < 5; ++i)
        m_DxtSupport[i] = m_Direct3D && SUCCEEDED(m_Direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, display.Format, 0,
                                                                                D3DRTYPE_TEXTURE, dxt[i]));
    if (!m_DxtSupport[0])
        m_Dxt1Compression = false;
    return true;
}

// ---- default state ----

void RENDERER::ResetStageBindings()
{
    // Runs on both sides of a reset. Before it, no texture or buffer may stay bound, since a
    // binding keeps the resource alive and Direct3D refuses to reset while default-pool resources
    // exist. Textures and stages go through the setters so that the records follow.
    for (int stage = 0; stage < RENDERER_STAGES; ++stage)
    {
        SetTexture(nullptr, stage);
        if (m_TexCoordIndex[stage] != DWORD(stage))
            SetTexCoordIndex(stage, DWORD(stage));
    }
    if (m_Device)
    {
        // The index buffer and vertex stream have no record in the state cache, so they are
        // cleared on the device directly.
        m_Device->SetIndices(nullptr);
        m_Device->SetStreamSource(0, nullptr, 0, 0);
    }
    DisableStagesFrom(0);
}

// Sends the default states directly instead of through the setters. After creation or a reset the
// records may not match the device, and a setter would skip a value that its stale record already
// holds. Send and record therefore go side by side here, and a state added to the cache needs
// both.
bool RENDERER::InitialiseDevice()
{
    if (!m_Device)
        return false;
    // The smallest limit wins: 16 simultaneous textures and 8 coordinate sets give 8, while 4
    // textures and 8 sets give 4. A count of 0 sets is taken as no limit. The cap of 8 matches the
    // number of stages that have records.
    int usable = m_MaxSimultaneousTextures;
    if (m_TexCoordSets != 0)
        usable = std::min(usable, m_TexCoordSets);
    m_UsableTextures = std::min(usable, 8);
    m_Multitexture = m_UsableTextures > 1;

    IDirect3DDevice9* d = m_Device;
    // Stages start unbound and disabled; their argument records unknown.
    for (int stage = 0; stage < RENDERER_STAGES; ++stage)
    {
        d->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        d->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        m_TexCoordIndex[stage] = DWORD(stage);
        m_TextureTransformFlags[stage] = D3DTTFF_DISABLE;
    }
    for (int stage = 0; stage < RENDERER_STAGES; ++stage)
    {
        d->SetTexture(stage, nullptr);
        d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        m_StageTextures[stage] = nullptr;
        m_ColourOp[stage] = D3DTOP_DISABLE;
        m_AlphaOp[stage] = D3DTOP_DISABLE;
        m_ColourArg1[stage] = m_ColourArg2[stage] = m_AlphaArg1[stage] = m_AlphaArg2[stage] = STATE_UNKNOWN;
    }
    // Depth records, then the projection and the identity matrices.
    m_ZEnable = TRUE;
    // Only the records change at this point; the device receives the depth states further down.
    m_ZWriteEnable = TRUE;
    // The stored angle is in radians and SetPerspective takes degrees: the initial 1.309 becomes
    // about 75. Passing the stored distances and angle keeps the camera's settings over a reset
    // while the shape follows the new back buffer.
    if (!SetPerspective(m_BackBufferWidth, m_BackBufferHeight, m_NearDistance, m_FarDistance,
                        m_FieldOfView * 180.0f / 3.14159265358979f))
        return false;
    m_Identity.SetIdentity();
    m_NodeIdentity.SetIdentity();
    // Render states with their records (a null record: no cache entry).
    auto state = [&](D3DRENDERSTATETYPE type, DWORD value, DWORD* record) {
        d->SetRenderState(type, value);
        if (record)
            *record = value;
    };
    state(D3DRS_CLIPPING, TRUE, nullptr);
    state(D3DRS_CULLMODE, D3DCULL_CCW, &m_CullMode);
    state(D3DRS_LIGHTING, TRUE, &m_Lighting);
    state(D3DRS_SPECULARENABLE, FALSE, &m_SpecularEnable);
    state(D3DRS_LOCALVIEWER, FALSE, nullptr);
    state(D3DRS_NORMALIZENORMALS, FALSE, nullptr);
    state(D3DRS_SHADEMODE, D3DSHADE_GOURAUD, &m_ShadeMode);
    state(D3DRS_FILLMODE, D3DFILL_SOLID, &m_FillMode);
    state(D3DRS_ALPHAFUNC, D3DCMP_GREATER, &m_AlphaFunc);
    state(D3DRS_ALPHAREF, 0, &m_AlphaRef);
    state(D3DRS_ALPHATESTENABLE, FALSE, &m_AlphaTestEnable);
    // Samplers take the best filters the capabilities offer.
    const DWORD filters = m_Caps.TextureFilterCaps;
    const DWORD minFilter = (filters & D3DPTFILTERCAPS_MINFANISOTROPIC) ? D3DTEXF_ANISOTROPIC
                            : (filters & D3DPTFILTERCAPS_MINFLINEAR)    ? D3DTEXF_LINEAR
                                                                        : D3DTEXF_POINT;
    const DWORD magFilter = (filters & D3DPTFILTERCAPS_MAGFANISOTROPIC) ? D3DTEXF_ANISOTROPIC
                            : (filters & D3DPTFILTERCAPS_MAGFLINEAR)    ? D3DTEXF_LINEAR
                                                                        : D3DTEXF_POINT;
    m_BestMinFilter = minFilter;
    m_BestMagFilter = magFilter;
    // Direct3D 9 has no anisotropic filter between mip levels, so linear is the best choice here.
    const DWORD mipFilter = (filters & D3DPTFILTERCAPS_MIPFLINEAR) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    for (int stage = 0; stage < RENDERER_STAGES; ++stage)
    {
        d->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        m_TexCoordIndex[stage] = DWORD(stage);
        d->SetSamplerState(stage, D3DSAMP_MINFILTER, minFilter);
        d->SetSamplerState(stage, D3DSAMP_MAGFILTER, magFilter);
        d->SetSamplerState(stage, D3DSAMP_MIPFILTER, mipFilter);
        d->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        d->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        d->SetSamplerState(stage, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
        d->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        m_MinFilter[stage] = minFilter;
        m_MagFilter[stage] = magFilter;
        m_MipFilter[stage] = mipFilter;
        m_AddressU[stage] = m_AddressV[stage] = m_AddressW[stage] = D3DTADDRESS_WRAP;
        m_TextureTransformFlags[stage] = D3DTTFF_DISABLE;
    }
    // Blending off, depth test less-or-equal.
    state(D3DRS_SRCBLEND, D3DBLEND_ONE, &m_SrcBlend);
    state(D3DRS_DESTBLEND, D3DBLEND_ZERO, &m_DestBlend);
    state(D3DRS_ALPHABLENDENABLE, FALSE, &m_AlphaBlendEnable);
    state(D3DRS_TEXTUREFACTOR, 0, &m_TextureFactor);
    state(D3DRS_ZFUNC, D3DCMP_LESSEQUAL, &m_ZFunc);
    // Every stage ends with coordinate set 0.
    for (int stage = 0; stage < RENDERER_STAGES; ++stage)
    {
        // The loops above gave stage n coordinate set n; now stage 3, for example, goes from set 3
        // to set 0. The impossible value makes the compare see a change in every stage, even stage
        // 0, whose record already holds 0.
        m_TexCoordIndex[stage] = STATE_IMPOSSIBLE;
        m_TextureTransformFlags[stage] = STATE_IMPOSSIBLE;
        SelectTexCoordSet(stage, 0);
    }
    // The shared default material, then the default textures.
    const float defaults[17] = {1, 1, 1, 1, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 1, 0};
    // The values follow the order of D3DMATERIAL9: white diffuse and ambient, half-grey specular,
    // black emissive, power 0. After a reset the same values find the same entry again, so
    // pointers to the default material stay good.
    const D3DMATERIAL9* material = FindOrAddMaterial(defaults);
    d->SetMaterial(material);
    m_DefaultMaterial = material;
    m_CurrentMaterial = material;
    // The result is not checked: a missing default texture does not fail the device.
    CreateDefaultTextures();
    // Lighting colours come from the material, not the vertices.
    state(D3DRS_AMBIENT, 0xFF000000u, &m_Ambient);
    state(D3DRS_COLORVERTEX, FALSE, nullptr);
    state(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL, nullptr);
    state(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL, nullptr);
    state(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL, nullptr);
    state(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL, nullptr);
    // Depth test and writes on.
    state(D3DRS_ZENABLE, TRUE, &m_ZEnable);
    state(D3DRS_ZFUNC, D3DCMP_LESSEQUAL, &m_ZFunc);
    state(D3DRS_ZWRITEENABLE, TRUE, &m_ZWriteEnable);
    // Stencil on: pixels are drawn where it holds 0, and nothing writes it
    // until a pass sets its operations.
    state(D3DRS_STENCILENABLE, TRUE, &m_StencilEnable);
    state(D3DRS_STENCILREF, 0, &m_StencilRef);
    state(D3DRS_STENCILFUNC, D3DCMP_EQUAL, &m_StencilFunc);
    state(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP, &m_StencilPass);
    state(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP, &m_StencilZFail);
    state(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP, &m_StencilFail);
    state(D3DRS_CCW_STENCILFUNC, D3DCMP_EQUAL, &m_CcwStencilFunc);
    state(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP, &m_CcwStencilPass);
    state(D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP, &m_CcwStencilZFail);
    state(D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP, &m_CcwStencilFail);
    state(D3DRS_STENCILMASK, 0xFFFFFFFFu, &m_StencilMask);
    state(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu, &m_StencilWriteMask);
    // Only the record is written. A device fresh from creation or reset already has two-sided
    // stencil off.
    m_TwoSidedStencilMode = FALSE;
    // 15 is red 1, green 2, blue 4 and alpha 8 together, so all channels are written.
    if (m_ColourWriteEnable)
        d->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    // No program or vertex layout is bound.
    m_VertexShader = nullptr;
    m_PixelShader = nullptr;
    m_VertexDeclaration = nullptr;
    m_FVF = 0;

    d->GetGammaRamp(0, &m_GammaRamp);
    UpdateFrustum();
    // No drawing code uses a scissor rectangle.
    m_Caps.RasterCaps &= ~DWORD(D3DPRASTERCAPS_SCISSORTEST);
    return true;
}

bool RENDERER::CreateDefaultTextures()
{
    struct DEFAULT
    {
        const char* m_Name;
        uint32_t m_Flags;
        D3DFORMAT m_Format;
        UINT m_Width, m_Height;
        float m_Colour[4];
        bool m_Fill;
    };
    // The position in this table is the index used by GetDefaultTexture, and GetBlankTexture
    // relies on entry 0. The tooltip texture is not filled here; its contents are left to the code
    // that draws into it.
    static const DEFAULT defaults[5] = {
        {BLANK_TEXTURE_NAME, TEXTURE_CREATE_BACKBUFFER_FORMAT, D3DFMT_UNKNOWN, 8, 8, {1, 1, 1, 1}, true},
        {GREY_TEXTURE_NAME, TEXTURE_CREATE_BACKBUFFER_FORMAT, D3DFMT_UNKNOWN, 8, 8, {0.5f, 0.5f, 0.5f, 1}, true},
        {BLACK_TEXTURE_NAME, TEXTURE_CREATE_BACKBUFFER_FORMAT, D3DFMT_UNKNOWN, 8, 8, {0, 0, 0, 1}, true},
        {BLANK_BUMPMAP_NAME, TEXTURE_CREATE_ALPHA_FORMAT, D3DFMT_UNKNOWN, 8, 8, {0.5f, 0.5f, 1, 0}, true},
        {TOOLTIP_TEXTURE_NAME, 0, D3DFMT_X1R5G5B5, 512, 256, {0, 0, 0, 0}, false},
    };
    bool all = true;
    for (int i = 0; i < 5; ++i)
    {
        // InitialiseDevice runs again after each reset, while textures in the managed pool survive
        // one. Existing entries are therefore kept, and only null slots are tried again.
        if (m_DefaultTextures[i])
            continue;
        const DEFAULT& entry = defaults[i];
        TEXTURE* texture = CreateNamedTexture(entry.m_Name, TEXTURE_KIND_TEXTURE, entry.m_Flags, entry.m_Format,
                                              D3DPOOL_MANAGED, 0, entry.m_Width, entry.m_Height, 0);
        m_DefaultTextures[i] = texture;
        if (!texture || !texture->GetResource())
            all = false;
        else if (entry.m_Fill)
            texture->FillColour(entry.m_Colour[0], entry.m_Colour[1], entry.m_Colour[2], entry.m_Colour[3]);
    }
    return all;
}

// ---- loss and reset ----

void RENDERER::OnLostDevice()
{
    // Must come first: the device asks for held pictures before it does anything else, so any left
    // here would be drawn by the first device call below.
    DropHeldPictures();
    ReleaseAllDeviceResources();
    if (m_Sprite)
        m_Sprite->OnLostDevice();
    if (m_PictureSprite)
        m_PictureSprite->OnLostDevice();
    if (m_Line)
        m_Line->OnLostDevice();
    ResetStageBindings();
    // Reset fails while a reference to the back buffer or depth surface is held; ReadSurfaces
    // takes new ones afterwards.
    ReleaseOwnSurfaces();
    // From here IsLost answers true without asking the device, until ResetDevice has completed or
    // a new device is made.
    m_Lost = true;
}

bool RENDERER::ResetDevice(const D3DPRESENT_PARAMETERS* parameters)
{
    if (!m_Device)
        return false;
    // Null means the stored parameters, which SetDisplaySize changes before it calls. New ones are
    // stored before the attempt, so a repeated call with null asks for the same mode.
    if (parameters)
        m_PresentParameters = *parameters;
    // Every failure after this line leaves m_Lost true, so IsLost keeps reporting that a reset is
    // due and the caller can try again.
    OnLostDevice();
    m_Device->EvictManagedResources();
    // A copy, because Reset may write into the record it is given.
    D3DPRESENT_PARAMETERS reset = m_PresentParameters;
    if (FAILED(m_Device->Reset(&reset)))
        return false;

    ResetStageBindings();
    // The resources are restored before InitialiseDevice writes the full defaults, so alpha test,
    // blending and shaders are switched off here to give them a plain starting point.
    if (m_AlphaTestEnable)
        SetAlphaTestEnable(FALSE);
    if (m_AlphaBlendEnable)
        SetAlphaBlendEnable(FALSE);
    m_Device->SetVertexShader(nullptr);
    m_Device->SetPixelShader(nullptr);
    m_VertexShader = nullptr;
    m_PixelShader = nullptr;

    // Every instance is asked, so one that fails keeps no later one from
    // coming back; the failed ones are tried again by the next frames.
    m_RestorePending = RestoreEveryDeviceResource() > 0;
    // Each reset gives the failed resources a full new set of attempts.
    m_RestoreRetries = 0;
    if (m_Sprite)
        m_Sprite->OnResetDevice();
    if (m_PictureSprite)
        m_PictureSprite->OnResetDevice();
    if (m_Line)
        m_Line->OnResetDevice();
    // InitialiseDevice builds the projection from the back buffer size, so the new surfaces have
    // to be read first. Going from 800 x 600 to 1280 x 720, the other order would keep the old 4:3
    // shape.
    if (!ReadSurfaces())
        return false;
    if (!InitialiseDevice())
        return false;
    m_Lost = false;
    return true;
}

// Without a device the answer is false unless m_Lost is set, since there is nothing to reset.
// DEVICELOST means the device cannot be reset yet and DEVICENOTRESET that it can; both count as
// lost, and other errors do not.
bool RENDERER::IsLost() const
{
    if (m_Lost)
        return true;
    if (!m_Device)
        return false;
    const HRESULT level = m_Device->TestCooperativeLevel();
    return level == D3DERR_DEVICELOST || level == D3DERR_DEVICENOTRESET;
}

bool RENDERER::RetryDeviceResources()
{
    if (!m_RestorePending || m_Lost || !m_Device)
        return !m_RestorePending;
    // The device itself is back: objects that could not be made again are
    // tried again at the next frames rather than stopping play, each alone,
    // so the restored ones are left as they are.
    if (m_RestoreRetries >= DEVICE_RESOURCE_RETRY_LIMIT)
        return false;
    m_RestorePending = RetryFailedDeviceResources() > 0;
    // The counter moves only while something is still missing. It equals the limit once per reset,
    // so the notice is logged once, and later frames return at the test above.
    if (m_RestorePending && ++m_RestoreRetries == DEVICE_RESOURCE_RETRY_LIMIT)
        LogNotice("Device resources failed to restore after a reset");
    return !m_RestorePending;
}

bool RENDERER::SetDisplaySize(int width, int height)
{
    // Compares with the size last asked for, not the one the device reports. An unchanged size
    // costs nothing, while any other goes through a full reset and returns its result. A negative
    // value casts to a huge number, so it counts as different and is stored as 0.
    if (UINT(width) == m_PresentParameters.BackBufferWidth && UINT(height) == m_PresentParameters.BackBufferHeight)
        return true;
    m_PresentParameters.BackBufferWidth = UINT(std::max(width, 0));
    m_PresentParameters.BackBufferHeight = UINT(std::max(height, 0));
    return ResetDevice(nullptr);
}

// ---- frame ----

bool RENDERER::BeginScene(float frameTime)
{
    // The frame number and the counters move on even when the scene cannot begin, so frame numbers
    // also count failed frames.
    ++m_FrameNumber;
    m_FrameTime = frameTime;
    m_Counters = RENDERER_COUNTERS{};
    m_DrawCallCount = 0;
    if (!m_Device || FAILED(m_Device->BeginScene()))
        return false;
    // Comes before the textures are updated. Its result is ignored, because a resource that is
    // still missing must not stop the frame.
    RetryDeviceResources();
    m_InScene = true;
    // The index and the size read anew on each pass keep the loop valid should an update add a
    // texture to the list; an iterator would not survive the vector growing.
    for (size_t i = 0; i < m_Textures.size(); ++i)
        m_Textures[i].m_Texture->Update(frameTime);
    return true;
}

bool RENDERER::EndScene()
{
    // Cleared before the device is asked, so IsInScene is false afterwards even when ending the
    // scene fails.
    m_InScene = false;
    return m_Device && SUCCEEDED(m_Device->EndScene());
}

void RENDERER::SubmitDrawing()
{
    // If the device offers no event query, nothing is flushed and the drawing simply goes out
    // later.
    IDirect3DQuery9* event = nullptr;
    if (!m_Device || FAILED(m_Device->CreateQuery(D3DQUERYTYPE_EVENT, &event)) || !event)
        return;
    // An event flushed and not waited for.
    if (SUCCEEDED(event->Issue(D3DISSUE_END)))
        event->GetData(nullptr, 0, D3DGETDATA_FLUSH);
    event->Release();
}

bool RENDERER::Present()
{
    if (!m_Device)
        return false;
    // Null presents to the window the device was made with, which is what full screen and the
    // desktop case use. Windowed, the renderer's own window is named.
    HWND destination = nullptr;
    if (m_PresentParameters.Windowed && m_Window != GetDesktopWindow())
        destination = m_Window;
    const HRESULT result = m_Device->Present(nullptr, nullptr, destination, nullptr);
    // Recording the loss makes IsLost answer true until a reset succeeds, even if the device would
    // report something else later.
    if (result == D3DERR_DEVICELOST || result == D3DERR_DEVICENOTRESET)
        m_Lost = true;
    // Every failure is reported; IsLost tells the caller whether a reset is due.
    return SUCCEEDED(result);
}

// Returns one shared record for each set of values, so equal materials can be compared by pointer.
// The pointer stays good until Shutdown: the list holds owning pointers, and its growth moves
// those, not the materials. Comparison is exact, so 0.5 and 0.5001 make two entries, and a set
// containing a NaN matches nothing and adds an entry on each call.
const D3DMATERIAL9* RENDERER::FindOrAddMaterial(const float values[17])
{
    for (const auto& material : m_Materials)
    {
        // Reads the material as 17 floats in a row starting at the diffuse red; the size assertion
        // below confirms that there is no padding between them.
        const float* stored = &material->Diffuse.r;
        bool equal = true;
        for (int i = 0; i < 17 && equal; ++i)
            equal = stored[i] == values[i];
        if (equal)
            return material.get();
    }
    static_assert(sizeof(D3DMATERIAL9) == 17 * sizeof(float));
    auto material = std::make_unique<D3DMATERIAL9>();
    std::memcpy(material.get(), values, sizeof(D3DMATERIAL9));
    m_Materials.push_back(std::move(material));
    return m_Materials.back().get();
}

// ---- shutdown ----

void RENDERER::Shutdown()
{
    // Held pictures refer to textures that are about to go, and the unbinding below would
    // otherwise make the device draw them.
    DropHeldPictures();
    for (TEXTURE*& texture : m_DefaultTextures)
    {
        if (texture)
        {
            // The list's one reference goes; a texture others still use stays theirs.
            ReleaseTexture(texture);
            texture = nullptr;
        }
    }
    // The renderer owns the console attached to it.
    delete m_Console;
    m_Console = nullptr;
    // Textures are unbound before their resources are released, as a bound texture is also held by
    // the device.
    if (m_Device)
        for (int stage = 0; stage < RENDERER_STAGES; ++stage)
            SetTexture(nullptr, stage);
    // Only the device resources go; the TEXTURE objects are not deleted here, as others may still
    // hold them.
    for (NAMED_TEXTURE& entry : m_Textures)
        entry.m_Texture->ReleaseResource();
    m_Textures.clear();
    // Ends the life of every pointer handed out by FindOrAddMaterial. The two kept in the records
    // are wiped near the end of this method.
    m_Materials.clear();
    if (m_Device)
    {
        // Bound objects hold the device: unbind them so that it can go.
        m_Device->SetVertexShader(nullptr);
        m_Device->SetPixelShader(nullptr);
        m_Device->SetVertexDeclaration(nullptr);
        m_Device->SetIndices(nullptr);
        m_Device->SetStreamSource(0, nullptr, 0, 0);
    }
    // The programs, line, sprites and surfaces were made by the device and hold on to it, so they
    // go before it, and the device goes before the Direct3D object that made it.
    ReleasePrograms();
    D3DXReleaseAndClear(m_Line);
    D3DXReleaseAndClear(m_Sprite);
    D3DXReleaseAndClear(m_PictureSprite);
    ReleaseOwnSurfaces();
    D3DXReleaseAndClear(m_Device);
    D3DXReleaseAndClear(m_Direct3D);
    for (int slot = 0; slot < 3; ++slot)
    {
        FILEREADER* reader = m_Readers[slot];
        if (!reader)
            continue;
        // Clears every slot that holds this reader before deleting it. With A, B, A, slot 0
        // empties slots 0 and 2 and deletes A once, slot 1 deletes B, and slot 2 is found empty.
        for (int other = slot; other < 3; ++other)
            if (m_Readers[other] == reader)
                m_Readers[other] = nullptr;
        delete reader;
    }
    m_Camera = nullptr;
    m_HasCamera = false;
    // The cast limits the assignment to the inherited records, leaving the other members alone. It
    // drops the pointers to textures, materials, lights and shaders, so that a later CreateDevice
    // on this object does not start from stale ones.
    static_cast<RENDER_STATE_RECORDS&>(*this) = RENDER_STATE_RECORDS{};
    m_InScene = false;
    m_Lost = false;
    m_RestorePending = false;
}
