#pragma once
// A DirectDraw-7-shaped 2D layer over surfaces in system memory (our own
// declarations and values). There is no video memory here: a request for it
// fails as a full video memory would, so callers fall back to system memory.
// The primary surface is a memory surface of the main window's client size in
// a configurable pixel format; what reaches the screen goes through the
// graphics layer as a texture. Surfaces are never lost.
//
// Objects are reference counted: every Create/Get that hands out an object adds
// a reference, Release drops one and destroys the object at zero. Surfaces hold
// a reference to their palette and their clipper.
//
// Records with a dwSize field must have it set to sizeof(the record).
#include <cstdint>
#include <vector>

#include "platform/ddraw/surface_memory.h"
#include "platform/gdi/gdi.h"       // HDC, SRCCOPY
#include "platform/window/window.h" // base types, RECT, HWND, PALETTEENTRY


extern const GUID CLSID_DirectDraw;
extern const GUID IID_IDirectDraw7;

#ifndef REGDB_E_CLASSNOTREG
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154u)
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#endif
#ifndef CO_E_NOTINITIALIZED
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0u)
#endif

// Where CoCreateInstance may find a class.
enum : DWORD
{
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_ALL = 0x7,
};

// Results. The general values DirectDraw shares with the component model are
// those values; the others are our own (each distinct).
enum : HRESULT
{
    DD_OK = 0,
    DDERR_UNSUPPORTED = E_NOTIMPL,
    DDERR_GENERIC = E_FAIL,
    DDERR_NOTINITIALIZED = CO_E_NOTINITIALIZED,
    DDERR_OUTOFMEMORY = E_OUTOFMEMORY,
    DDERR_INVALIDPARAMS = E_INVALIDARG,
    DDERR_ALREADYINITIALIZED = (HRESULT)0x88760001u,
    DDERR_BLTFASTCANTCLIP = (HRESULT)0x88760002u,
    DDERR_CANNOTATTACHSURFACE = (HRESULT)0x88760003u,
    DDERR_CANNOTDETACHSURFACE = (HRESULT)0x88760004u,
    DDERR_CANTCREATEDC = (HRESULT)0x88760005u,
    DDERR_CANTDUPLICATE = (HRESULT)0x88760006u,
    DDERR_CANTLOCKSURFACE = (HRESULT)0x88760007u,
    DDERR_CANTPAGELOCK = (HRESULT)0x88760008u,
    DDERR_CANTPAGEUNLOCK = (HRESULT)0x88760009u,
    DDERR_CLIPPERISUSINGHWND = (HRESULT)0x8876000Au,
    DDERR_COLORKEYNOTSET = (HRESULT)0x8876000Bu,
    DDERR_CURRENTLYNOTAVAIL = (HRESULT)0x8876000Cu,
    DDERR_DCALREADYCREATED = (HRESULT)0x8876000Du,
    DDERR_DDSCAPSCOMPLEXREQUIRED = (HRESULT)0x8876000Eu,
    DDERR_DEVICEDOESNTOWNSURFACE = (HRESULT)0x8876000Fu,
    DDERR_DIRECTDRAWALREADYCREATED = (HRESULT)0x88760010u,
    DDERR_EXCEPTION = (HRESULT)0x88760011u,
    DDERR_EXCLUSIVEMODEALREADYSET = (HRESULT)0x88760012u,
    DDERR_EXPIRED = (HRESULT)0x88760013u,
    DDERR_HEIGHTALIGN = (HRESULT)0x88760014u,
    DDERR_HWNDALREADYSET = (HRESULT)0x88760015u,
    DDERR_HWNDSUBCLASSED = (HRESULT)0x88760016u,
    DDERR_IMPLICITLYCREATED = (HRESULT)0x88760017u,
    DDERR_INCOMPATIBLEPRIMARY = (HRESULT)0x88760018u,
    DDERR_INVALIDCAPS = (HRESULT)0x88760019u,
    DDERR_INVALIDCLIPLIST = (HRESULT)0x8876001Au,
    DDERR_INVALIDDIRECTDRAWGUID = (HRESULT)0x8876001Bu,
    DDERR_INVALIDMODE = (HRESULT)0x8876001Cu,
    DDERR_INVALIDOBJECT = (HRESULT)0x8876001Du,
    DDERR_INVALIDPIXELFORMAT = (HRESULT)0x8876001Eu,
    DDERR_INVALIDPOSITION = (HRESULT)0x8876001Fu,
    DDERR_INVALIDRECT = (HRESULT)0x88760020u,
    DDERR_INVALIDSTREAM = (HRESULT)0x88760021u,
    DDERR_INVALIDSURFACETYPE = (HRESULT)0x88760022u,
    DDERR_LOCKEDSURFACES = (HRESULT)0x88760023u,
    DDERR_MOREDATA = (HRESULT)0x88760024u,
    DDERR_NEWMODE = (HRESULT)0x88760025u,
    DDERR_NO3D = (HRESULT)0x88760026u,
    DDERR_NOALPHAHW = (HRESULT)0x88760027u,
    DDERR_NOBLTHW = (HRESULT)0x88760028u,
    DDERR_NOCLIPLIST = (HRESULT)0x88760029u,
    DDERR_NOCLIPPERATTACHED = (HRESULT)0x8876002Au,
    DDERR_NOCOLORCONVHW = (HRESULT)0x8876002Bu,
    DDERR_NOCOLORKEY = (HRESULT)0x8876002Cu,
    DDERR_NOCOLORKEYHW = (HRESULT)0x8876002Du,
    DDERR_NOCOOPERATIVELEVELSET = (HRESULT)0x8876002Eu,
    DDERR_NODC = (HRESULT)0x8876002Fu,
    DDERR_NODDROPSHW = (HRESULT)0x88760030u,
    DDERR_NODIRECTDRAWHW = (HRESULT)0x88760031u,
    DDERR_NODIRECTDRAWSUPPORT = (HRESULT)0x88760032u,
    DDERR_NODRIVERSUPPORT = (HRESULT)0x88760033u,
    DDERR_NOEMULATION = (HRESULT)0x88760034u,
    DDERR_NOEXCLUSIVEMODE = (HRESULT)0x88760035u,
    DDERR_NOFLIPHW = (HRESULT)0x88760036u,
    DDERR_NOFOCUSWINDOW = (HRESULT)0x88760037u,
    DDERR_NOGDI = (HRESULT)0x88760038u,
    DDERR_NOHWND = (HRESULT)0x88760039u,
    DDERR_NOMIPMAPHW = (HRESULT)0x8876003Au,
    DDERR_NOMIRRORHW = (HRESULT)0x8876003Bu,
    DDERR_NOMONITORINFORMATION = (HRESULT)0x8876003Cu,
    DDERR_NONONLOCALVIDMEM = (HRESULT)0x8876003Du,
    DDERR_NOOPTIMIZEHW = (HRESULT)0x8876003Eu,
    DDERR_NOOVERLAYDEST = (HRESULT)0x8876003Fu,
    DDERR_NOOVERLAYHW = (HRESULT)0x88760040u,
    DDERR_NOPALETTEATTACHED = (HRESULT)0x88760041u,
    DDERR_NOPALETTEHW = (HRESULT)0x88760042u,
    DDERR_NORASTEROPHW = (HRESULT)0x88760043u,
    DDERR_NOROTATIONHW = (HRESULT)0x88760044u,
    DDERR_NOSTEREOHARDWARE = (HRESULT)0x88760045u,
    DDERR_NOSTRETCHHW = (HRESULT)0x88760046u,
    DDERR_NOSURFACELEFT = (HRESULT)0x88760047u,
    DDERR_NOT4BITCOLOR = (HRESULT)0x88760048u,
    DDERR_NOT4BITCOLORINDEX = (HRESULT)0x88760049u,
    DDERR_NOT8BITCOLOR = (HRESULT)0x8876004Au,
    DDERR_NOTAOVERLAYSURFACE = (HRESULT)0x8876004Bu,
    DDERR_NOTEXTUREHW = (HRESULT)0x8876004Cu,
    DDERR_NOTFLIPPABLE = (HRESULT)0x8876004Du,
    DDERR_NOTFOUND = (HRESULT)0x8876004Eu,
    DDERR_NOTLOADED = (HRESULT)0x8876004Fu,
    DDERR_NOTLOCKED = (HRESULT)0x88760050u,
    DDERR_NOTPAGELOCKED = (HRESULT)0x88760051u,
    DDERR_NOTPALETTIZED = (HRESULT)0x88760052u,
    DDERR_NOVSYNCHW = (HRESULT)0x88760053u,
    DDERR_NOZBUFFERHW = (HRESULT)0x88760054u,
    DDERR_NOZOVERLAYHW = (HRESULT)0x88760055u,
    DDERR_OUTOFCAPS = (HRESULT)0x88760056u,
    DDERR_OUTOFVIDEOMEMORY = (HRESULT)0x88760057u,
    DDERR_OVERLAPPINGRECTS = (HRESULT)0x88760058u,
    DDERR_OVERLAYCANTCLIP = (HRESULT)0x88760059u,
    DDERR_OVERLAYCOLORKEYONLYONEACTIVE = (HRESULT)0x8876005Au,
    DDERR_OVERLAYNOTVISIBLE = (HRESULT)0x8876005Bu,
    DDERR_PALETTEBUSY = (HRESULT)0x8876005Cu,
    DDERR_PRIMARYSURFACEALREADYEXISTS = (HRESULT)0x8876005Du,
    DDERR_REGIONTOOSMALL = (HRESULT)0x8876005Eu,
    DDERR_SURFACEALREADYATTACHED = (HRESULT)0x8876005Fu,
    DDERR_SURFACEALREADYDEPENDENT = (HRESULT)0x88760060u,
    DDERR_SURFACEBUSY = (HRESULT)0x88760061u,
    DDERR_SURFACEISOBSCURED = (HRESULT)0x88760062u,
    DDERR_SURFACELOST = (HRESULT)0x88760063u,
    DDERR_SURFACENOTATTACHED = (HRESULT)0x88760064u,
    DDERR_TESTFINISHED = (HRESULT)0x88760065u,
    DDERR_TOOBIGHEIGHT = (HRESULT)0x88760066u,
    DDERR_TOOBIGSIZE = (HRESULT)0x88760067u,
    DDERR_TOOBIGWIDTH = (HRESULT)0x88760068u,
    DDERR_UNSUPPORTEDFORMAT = (HRESULT)0x88760069u,
    DDERR_UNSUPPORTEDMASK = (HRESULT)0x8876006Au,
    DDERR_UNSUPPORTEDMODE = (HRESULT)0x8876006Bu,
    DDERR_VERTICALBLANKINPROGRESS = (HRESULT)0x8876006Cu,
    DDERR_VIDEONOTACTIVE = (HRESULT)0x8876006Du,
    DDERR_WASSTILLDRAWING = (HRESULT)0x8876006Eu,
    DDERR_WRONGMODE = (HRESULT)0x8876006Fu,
    DDERR_XALIGN = (HRESULT)0x88760070u,
};

// Cooperative levels. Only the normal (windowed) level is served: the display
// mode is never changed.
enum : DWORD
{
    DDSCL_NORMAL = 0x0008,
    DDSCL_FULLSCREEN = 0x0001,
    DDSCL_EXCLUSIVE = 0x0010,
};

// Which fields of a surface description are valid.
enum : DWORD
{
    DDSD_CAPS = 0x00000001,
    DDSD_HEIGHT = 0x00000002,
    DDSD_WIDTH = 0x00000004,
    DDSD_PITCH = 0x00000008,
    DDSD_BACKBUFFERCOUNT = 0x00000020,
    DDSD_CKSRCBLT = 0x00010000,
    DDSD_PIXELFORMAT = 0x00001000,
    DDSD_MIPMAPCOUNT = 0x00020000,
    DDSD_LPSURFACE = 0x00000800,
};

// Surface capabilities. Placement: system memory, or (refused here) video memory.
enum : DWORD
{
    DDSCAPS_BACKBUFFER = 0x00000004,
    DDSCAPS_COMPLEX = 0x00000008,
    DDSCAPS_FLIP = 0x00000010,
    DDSCAPS_OFFSCREENPLAIN = 0x00000040,
    DDSCAPS_PRIMARYSURFACE = 0x00000200,
    DDSCAPS_SYSTEMMEMORY = 0x00000800,
    DDSCAPS_TEXTURE = 0x00001000,
    DDSCAPS_3DDEVICE = 0x00002000,
    DDSCAPS_VIDEOMEMORY = 0x00004000,
    DDSCAPS_MIPMAP = 0x00400000,
    DDSCAPS_LOCALVIDMEM = 0x10000000,
    DDSCAPS_NONLOCALVIDMEM = 0x20000000,
};

// Pixel format kinds.
enum : DWORD
{
    DDPF_ALPHAPIXELS = 0x00000001,
    DDPF_FOURCC = 0x00000004,
    DDPF_PALETTEINDEXED8 = 0x00000020,
    DDPF_RGB = 0x00000040,
};

// Lock flags (the lock never waits: nothing draws behind the caller's back).
enum : DWORD
{
    DDLOCK_SURFACEMEMORYPTR = 0x00000000,
    DDLOCK_WAIT = 0x00000001,
    DDLOCK_READONLY = 0x00000010,
    DDLOCK_WRITEONLY = 0x00000020,
    DDLOCK_NOSYSLOCK = 0x00000800,
};

// Blit flags.
enum : DWORD
{
    DDBLT_COLORFILL = 0x00000400,
    DDBLT_DDFX = 0x00000800,
    DDBLT_KEYDEST = 0x00002000,
    DDBLT_KEYDESTOVERRIDE = 0x00004000,
    DDBLT_KEYSRC = 0x00008000,
    DDBLT_KEYSRCOVERRIDE = 0x00010000,
    DDBLT_ROP = 0x00020000,
    DDBLT_ASYNC = 0x00000200,
    DDBLT_WAIT = 0x01000000,
    DDBLT_DONOTWAIT = 0x08000000,
};

// Effects of DDBLTFX::dwDDFX.
enum : DWORD
{
    DDBLTFX_MIRRORLEFTRIGHT = 0x00000002,
    DDBLTFX_MIRRORUPDOWN = 0x00000004,
};

// Which colour key SetColorKey/GetColorKey address.
enum : DWORD
{
    DDCKEY_COLORSPACE = 0x00000001,
    DDCKEY_DESTBLT = 0x00000002,
    DDCKEY_SRCBLT = 0x00000008,
};

// Palette capabilities: only 8-bit palettes of 256 entries exist.
enum : DWORD
{
    DDPCAPS_8BIT = 0x00000004,
    DDPCAPS_ALLOW256 = 0x00000040,
};

// Region data kinds.
enum : DWORD
{
    RDH_RECTANGLES = 1,
};

struct DDCOLORKEY
{
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};

struct DDPIXELFORMAT
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    DWORD dwRGBBitCount;
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};

struct DDSCAPS2
{
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    DWORD dwCaps4;
};

struct DDSURFACEDESC2
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwMipMapCount;
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    void* lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS2 ddsCaps;
    DWORD dwTextureStage;
};

// The effects of one blit: mirrors, a raster operation (SRCCOPY only), a fill
// colour packed in the destination's format, colour keys.
struct DDBLTFX
{
    DWORD dwSize;
    DWORD dwDDFX;
    DWORD dwROP;
    DWORD dwFillColor;
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
};

// A clip list: the header, then nCount rectangles.
struct RGNDATAHEADER
{
    DWORD dwSize; // at least sizeof(RGNDATAHEADER)
    DWORD iType;  // RDH_RECTANGLES
    DWORD nCount;
    DWORD nRgnSize;
    RECT rcBound;
};
static_assert(sizeof(RGNDATAHEADER) == 32);
struct RGNDATA
{
    RGNDATAHEADER rdh;
    char Buffer[1];
};

// Limits of a surface: each side at most this many pixels, and at most this
// many bytes of pixels. Larger requests fail with DDERR_TOOBIG*.
inline constexpr DWORD DDRAW_MAX_SIDE = 16384;
inline constexpr uint64_t DDRAW_MAX_BYTES = uint64_t{1} << 28;
// Clip lists hold at most this many rectangles.
inline constexpr DWORD DDRAW_MAX_CLIP_RECTS = 4096;

class IDirectDrawSurface7;
class IDirectDrawPalette;
class IDirectDrawClipper;

// The DirectDraw object: creates surfaces, palettes and clippers.
class IDirectDraw7
{
public:
    ULONG AddRef();
    ULONG Release();
    // Only IID_IDirectDraw7.
    HRESULT QueryInterface(const GUID& iid, void** result);
    // For an object made through CoCreateInstance: binds it to the display
    // (null: the primary display, the only one). Everything else fails with
    // DDERR_NOTINITIALIZED before it.
    HRESULT Initialize(const GUID* adapter);
    // DDSCL_NORMAL (the window may be null); exclusive full-screen levels fail.
    HRESULT SetCooperativeLevel(HWND window, DWORD flags);
    // A primary (caps DDSCAPS_PRIMARYSURFACE, no size or format) or an
    // off-screen plain or texture surface of the given size, in the given pixel
    // format (or the display's): 8-bit palette indices, 16-bit 5-5-5, 5-6-5 or
    // 4-4-4-4, 24-bit or 32-bit RGB. Video-memory placements fail with
    // DDERR_OUTOFVIDEOMEMORY; mipmap chains and back buffers are not served.
    // Needs a cooperative level.
    HRESULT CreateSurface(DDSURFACEDESC2* description, IDirectDrawSurface7** surface, void* outer);
    // DDPCAPS_8BIT with 256 initial entries.
    HRESULT CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** palette, void* outer);
    HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, void* outer);
    // The display's size and pixel format.
    HRESULT GetDisplayMode(DDSURFACEDESC2* description);
    HRESULT FlipToGDISurface();
    HRESULT RestoreDisplayMode();

private:
    friend HRESULT DirectDrawCreateEx(const GUID*, void**, const GUID&, void*);
    friend HRESULT CoCreateInstance(const GUID&, void*, DWORD, const GUID&, void**);
    explicit IDirectDraw7(bool initialised) : m_Initialised(initialised) {}
    ~IDirectDraw7() = default;
    ULONG m_References = 1;
    bool m_Initialised;
    bool m_Cooperative = false;
    HWND m_Window = nullptr;
};

// 256 colours; a surface holds a reference to the palette attached to it.
class IDirectDrawPalette
{
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT GetCaps(DWORD* caps);
    // first + count at most 256.
    HRESULT GetEntries(DWORD flags, DWORD first, DWORD count, PALETTEENTRY* entries);
    HRESULT SetEntries(DWORD flags, DWORD first, DWORD count, const PALETTEENTRY* entries);

    // For the layer: the current colours.
    const PALETTEENTRY* Entries() const { return m_Entries; }

private:
    friend class IDirectDraw7;
    IDirectDrawPalette() = default;
    ~IDirectDrawPalette() = default;
    ULONG m_References = 1;
    DWORD m_Caps = 0;
    PALETTEENTRY m_Entries[256] = {};
};

// Clips blits onto the surface it is attached to: by a list of rectangles, or
// by a window's rectangle (the window's GetWindowRect, the coordinates the
// system gives the primary).
class IDirectDrawClipper
{
public:
    ULONG AddRef();
    ULONG Release();
    // A null window removes it. Replaces any clip list.
    HRESULT SetHWnd(DWORD flags, HWND window);
    HRESULT GetHWnd(HWND* window);
    // Null removes the list. DDERR_CLIPPERISUSINGHWND while a window is set;
    // DDERR_INVALIDCLIPLIST for a record that is not RDH_RECTANGLES, holds
    // inverted rectangles or more than DDRAW_MAX_CLIP_RECTS.
    HRESULT SetClipList(const RGNDATA* list, DWORD flags);
    // The list (or the window's rectangle) cut to `clip` when given; with a
    // null `list`, *size receives the bytes needed. DDERR_NOCLIPLIST without
    // list or window; DDERR_REGIONTOOSMALL when *size is too small.
    HRESULT GetClipList(const RECT* clip, RGNDATA* list, DWORD* size);
    // True when the window's rectangle moved since the list was last read.
    HRESULT IsClipListChanged(BOOL* changed);

    // For the layer: the rectangles that clip now (empty: none).
    bool HasClipList() const { return m_Window || m_HasList; }
    std::vector<RECT> CurrentRects() const;

private:
    friend class IDirectDraw7;
    IDirectDrawClipper() = default;
    ~IDirectDrawClipper() = default;
    ULONG m_References = 1;
    HWND m_Window = nullptr;
    bool m_HasList = false;
    std::vector<RECT> m_Rects;
    RECT m_LastWindowRect = {0, 0, 0, 0};
};

// A surface in system memory. Row 0 is the top; rows are pitch bytes apart
// (the row's bytes rounded up to a multiple of four).
class IDirectDrawSurface7
{
public:
    ULONG AddRef();
    ULONG Release();
    // Locks nest: every Lock needs an Unlock. With a rectangle, lpSurface
    // points at its first pixel (DDERR_INVALIDRECT outside the surface).
    HRESULT Lock(RECT* rect, DDSURFACEDESC2* description, DWORD flags, void* event);
    // DDERR_NOTLOCKED when not locked.
    HRESULT Unlock(RECT* rect);
    HRESULT GetSurfaceDesc(DDSURFACEDESC2* description);
    HRESULT GetPixelFormat(DDPIXELFORMAT* format);
    HRESULT GetCaps(DDSCAPS2* caps);
    // DDCKEY_SRCBLT (a null key removes it); the key is a pixel value.
    HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key);
    HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key);
    // Palettes attach to 8-bit surfaces only (DDERR_NOTPALETTIZED); null detaches.
    HRESULT SetPalette(IDirectDrawPalette* palette);
    HRESULT GetPalette(IDirectDrawPalette** palette);
    // Null detaches.
    HRESULT SetClipper(IDirectDrawClipper* clipper);
    HRESULT GetClipper(IDirectDrawClipper** clipper);
    // Between surfaces of one pixel format: copy, stretch (nearest pixel),
    // mirror (DDBLT_DDFX with DDBLTFX_MIRROR*), source colour key
    // (DDBLT_KEYSRC, or DDBLT_KEYSRCOVERRIDE with the record's key; compared
    // on the colour bits), DDBLT_ROP with SRCCOPY; a colour fill
    // (DDBLT_COLORFILL, no source). Null rectangles mean the whole surface.
    // Without a clipper both rectangles must lie inside their surfaces
    // (DDERR_INVALIDRECT); with one, the destination is cut to its list and the
    // surface. Any other combination (different formats, other flags,
    // effects or raster operations) answers DDERR_UNSUPPORTED (E_NOTIMPL).
    HRESULT Blt(RECT* destination, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags, DDBLTFX* effects);
    // Never lost: DD_OK.
    HRESULT IsLost();
    HRESULT Restore();
    // A device context over the pixels (formats 8-bit with a palette, 5-5-5,
    // 5-6-5, 24 and 32 bits); one at a time (DDERR_DCALREADYCREATED). The
    // bitmap selected into it is the surface (GetCurrentObject OBJ_BITMAP).
    HRESULT GetDC(HDC* context);
    HRESULT ReleaseDC(HDC context);

private:
    friend class IDirectDraw7;
    IDirectDrawSurface7() = default;
    ~IDirectDrawSurface7();
    HRESULT FillColour(const RECT& destination, DWORD colour);
    bool ClipRects(const RECT& destination, std::vector<RECT>& out) const;
    void FillDescription(DDSURFACEDESC2& description) const;

    ULONG m_References = 1;
    DWORD m_Caps = 0;
    DDPIXELFORMAT m_Format = {};
    int m_Width = 0;
    int m_Height = 0;
    int m_BytesPerPixel = 0;
    int m_Pitch = 0;
    SURFACE_MEMORY m_Pixels;
    int m_LockCount = 0;
    bool m_HasSourceKey = false;
    DDCOLORKEY m_SourceKey = {0, 0};
    IDirectDrawPalette* m_Palette = nullptr;
    IDirectDrawClipper* m_Clipper = nullptr;
    HDC m_Context = nullptr;
    std::vector<COLORREF> m_ContextPalette;
};

// The two ways to make the DirectDraw object: through the component model
// (CLSID_DirectDraw for IID_IDirectDraw7, then Initialize), or directly.
// The adapter must be null (the primary display).
HRESULT CoCreateInstance(const GUID& classId, void* outer, DWORD context, const GUID& iid, void** result);
HRESULT DirectDrawCreateEx(const GUID* adapter, void** result, const GUID& iid, void* outer);

// Settings of the display that DirectDraw stands for.
enum class DDRAW_DISPLAY_FORMAT
{
    R5G5B5,
    R5G6B5,
    A4R4G4B4, // a 16-bit display neither 5-5-5 nor 5-6-5 (for tests)
    R8G8B8,
    X8R8G8B8, // the default
};
void DirectDrawSetDisplayFormat(DDRAW_DISPLAY_FORMAT format);
DDRAW_DISPLAY_FORMAT DirectDrawGetDisplayFormat();
// The primary's size: by default (0, 0) the client size of the window given to
// SetCooperativeLevel, else of the first live platform window, else 640 x 480.
void DirectDrawSetDisplaySize(int width, int height);
// For tests: which creation paths refuse (DDRAW_REFUSE_*), as on a system
// without DirectDraw.
enum : DWORD
{
    DDRAW_REFUSE_COM = 0x1,       // CoCreateInstance answers REGDB_E_CLASSNOTREG
    DDRAW_REFUSE_CREATE_EX = 0x2, // DirectDrawCreateEx answers DDERR_NODIRECTDRAWSUPPORT
};
void DirectDrawRefuseCreation(DWORD paths);
// Back to the defaults: 32-bit, size from the window, both paths served.
void DirectDrawResetSettings();
