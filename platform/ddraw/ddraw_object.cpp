// The DirectDraw object, its creation paths, palettes and clippers, and the
// settings of the display it stands for.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/ddraw_format.h"
#include "platform/window/window_class.h"

// Hands out the DirectDraw object and makes surfaces, palettes and clippers from it, sizing and
// formatting the primary after one shared display record. Settings calls write that record, and
// later creation and mode queries read it, so a change does not touch surfaces that already exist.
// An object from CoCreateInstance must pass Initialize before it serves anything, while
// DirectDrawCreateEx gives one that is ready; both need SetCooperativeLevel before CreateSurface.
// Creation calls null the caller's pointer first, check arguments, then return an object holding
// one reference. Palettes keep their own copy of the colours, and clippers answer either from a
// stored rectangle list or from a window's current rectangle.
const GUID CLSID_DirectDraw = {0xD7B70EE0, 0x4340, 0x11CF, {0xB0, 0x63, 0x00, 0x20, 0xAF, 0xC2, 0xCD, 0x35}};
const GUID IID_IDirectDraw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};

namespace
{
// The member initialisers are the defaults, and DirectDrawResetSettings relies on them by
// assigning a fresh record. A new setting therefore needs its default here to be reset properly.
struct DISPLAY_SETTINGS
{
    DDRAW_DISPLAY_FORMAT format = DDRAW_DISPLAY_FORMAT::X8R8G8B8;
    // Zero means not set. Both sides must be positive before DisplaySize uses them.
    int width = 0;
    int height = 0;
    // DDRAW_REFUSE_* bits; each creation path tests only its own bit, so one can be refused while
    // the other works.
    DWORD refused = 0;
};
DISPLAY_SETTINGS g_Display;

constexpr int DEFAULT_DISPLAY_WIDTH = 640;
constexpr int DEFAULT_DISPLAY_HEIGHT = 480;

// The primary stands for the client area of the program's window.
void DisplaySize(HWND window, int& width, int& height)
{
    // A half-set size is ignored: after DirectDrawSetDisplaySize(800, 0) the size still comes from
    // a window. A configured size also returns before the cap at the end, so it is passed on as
    // given.
    if (g_Display.width > 0 && g_Display.height > 0)
    {
        width = g_Display.width;
        height = g_Display.height;
        return;
    }
    // The stored window may have been destroyed since SetCooperativeLevel, so it is asked for its
    // size only if still live; otherwise the first listed platform window stands in.
    if (!window || !PLATFORM_WINDOW::IsLive(window))
    {
        const std::vector<HWND> windows = ListPlatformWindows();
        window = windows.empty() ? nullptr : windows.front();
    }
    width = window ? window->GetClientWidth() : 0;
    height = window ? window->GetClientHeight() : 0;
    // Reached with no window at all, or with one whose client area is empty on either side. Both
    // sides are replaced together, so 0 x 300 becomes 640 x 480, not 640 x 300.
    if (width <= 0 || height <= 0)
    {
        width = DEFAULT_DISPLAY_WIDTH;
        height = DEFAULT_DISPLAY_HEIGHT;
    }
    width = std::min<int>(width, int(DDRAW_MAX_SIDE));
    height = std::min<int>(height, int(DDRAW_MAX_SIDE));
}
} // namespace

// ---------------------------------------------------------------------------
// Settings

void DirectDrawSetDisplayFormat(DDRAW_DISPLAY_FORMAT format) { g_Display.format = format; }
DDRAW_DISPLAY_FORMAT DirectDrawGetDisplayFormat() { return g_Display.format; }
void DirectDrawSetDisplaySize(int width, int height)
{
    // Negative sides become 0, which reads as not set.
    g_Display.width = std::max(0, width);
    g_Display.height = std::max(0, height);
}
void DirectDrawRefuseCreation(DWORD paths) { g_Display.refused = paths; }
// Also lifts any refusal of the creation paths, since that lives in the same record.
void DirectDrawResetSettings() { g_Display = DISPLAY_SETTINGS{}; }

DDPIXELFORMAT DisplayPixelFormat()
{
    // The default format leaves the switch and shares the final return, so a value outside the
    // enumeration also gives 32-bit. The masks must stay among those IsServedFormat accepts,
    // because the primary's format is not checked again.
    switch (g_Display.format)
    {
    case DDRAW_DISPLAY_FORMAT::R5G5B5: return MakeRgbFormat(16, 0x7C00, 0x03E0, 0x001F, 0);
    case DDRAW_DISPLAY_FORMAT::R5G6B5: return MakeRgbFormat(16, 0xF800, 0x07E0, 0x001F, 0);
    case DDRAW_DISPLAY_FORMAT::A4R4G4B4: return MakeRgbFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    case DDRAW_DISPLAY_FORMAT::R8G8B8: return MakeRgbFormat(24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    case DDRAW_DISPLAY_FORMAT::X8R8G8B8: break;
    }
    return MakeRgbFormat(32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
}

// ---------------------------------------------------------------------------
// Creation

HRESULT CoCreateInstance(const GUID& classId, void* outer, DWORD context, const GUID& iid, void** result)
{
    if (!result)
        return E_INVALIDARG;
    *result = nullptr;
    if (outer)
        return E_INVALIDARG;
    // A refused path looks just like an unregistered class. The class is judged before the
    // interface, so a wrong class with a wrong interface answers REGDB_E_CLASSNOTREG.
    if (!(classId == CLSID_DirectDraw) || !(context & CLSCTX_ALL) || (g_Display.refused & DDRAW_REFUSE_COM))
        return REGDB_E_CLASSNOTREG;
    if (!(iid == IID_IDirectDraw7))
        return E_NOINTERFACE;
    // Starts uninitialised: the caller must still call Initialize, unlike with DirectDrawCreateEx.
    IDirectDraw7* object = new (std::nothrow) IDirectDraw7(false);
    if (!object)
        return E_OUTOFMEMORY;
    *result = object;
    return S_OK;
}

HRESULT DirectDrawCreateEx(const GUID* adapter, void** result, const GUID& iid, void* outer)
{
    if (!result)
        return DDERR_INVALIDPARAMS;
    *result = nullptr;
    if (outer)
        return DDERR_INVALIDPARAMS;
    if (!(iid == IID_IDirectDraw7))
        return E_NOINTERFACE;
    if (g_Display.refused & DDRAW_REFUSE_CREATE_EX)
        return DDERR_NODIRECTDRAWSUPPORT;
    // One display, the primary, which has no identifier of its own.
    if (adapter)
        return DDERR_INVALIDDIRECTDRAWGUID;
    // Already initialised, so a later Initialize answers DDERR_ALREADYINITIALIZED.
    IDirectDraw7* object = new (std::nothrow) IDirectDraw7(true);
    if (!object)
        return DDERR_OUTOFMEMORY;
    *result = object;
    return DD_OK;
}

// ---------------------------------------------------------------------------
// IDirectDraw7

ULONG IDirectDraw7::AddRef() { return ++m_References; }

ULONG IDirectDraw7::Release()
{
    // The count is kept in a local because the member is gone once the object deletes itself.
    // Surfaces, palettes and clippers hold no pointer back to this object, so they may outlive it.
    const ULONG left = --m_References;
    if (left == 0)
        delete this;
    return left;
}

HRESULT IDirectDraw7::QueryInterface(const GUID& iid, void** result)
{
    if (!result)
        return DDERR_INVALIDPARAMS;
    *result = nullptr;
    if (!(iid == IID_IDirectDraw7))
        return E_NOINTERFACE;
    // The result is this same object with one more reference, which the caller must Release
    // separately.
    AddRef();
    *result = this;
    return DD_OK;
}

HRESULT IDirectDraw7::Initialize(const GUID* adapter)
{
    if (m_Initialised)
        return DDERR_ALREADYINITIALIZED;
    if (adapter)
        return DDERR_INVALIDDIRECTDRAWGUID;
    m_Initialised = true;
    return DD_OK;
}

HRESULT IDirectDraw7::SetCooperativeLevel(HWND window, DWORD flags)
{
    if (!m_Initialised)
        return DDERR_NOTINITIALIZED;
    // Tested before DDSCL_NORMAL, so a full-screen or exclusive bit combined with it is still
    // refused. A refused call leaves the earlier window and level in place.
    if (flags & (DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE))
        return DDERR_UNSUPPORTED;
    if (!(flags & DDSCL_NORMAL))
        return DDERR_INVALIDPARAMS;
    // Only the pointer is kept, with no reference; DisplaySize checks that it is live at each use.
    // Null is accepted and leaves the choice of window to DisplaySize.
    m_Window = window;
    m_Cooperative = true;
    return DD_OK;
}

HRESULT IDirectDraw7::CreateSurface(DDSURFACEDESC2* description, IDirectDrawSurface7** surface, void* outer)
{
    if (!surface)
        return DDERR_INVALIDPARAMS;
    *surface = nullptr;
    // The size field is checked before any other field is read, since a record of another size
    // would have its fields elsewhere.
    if (!description || description->dwSize != sizeof(DDSURFACEDESC2) || outer)
        return DDERR_INVALIDPARAMS;
    if (!m_Initialised)
        return DDERR_NOTINITIALIZED;
    if (!m_Cooperative)
        return DDERR_NOCOOPERATIVELEVELSET;

    const DWORD flags = description->dwFlags;
    // Fields count only when their flag is set; without DDSD_CAPS the caps start at zero and the
    // request becomes an off-screen plain surface.
    DWORD caps = (flags & DDSD_CAPS) ? description->ddsCaps.dwCaps : 0;
    // Chains (flipping, mipmaps) are not served.
    if ((caps & (DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_MIPMAP | DDSCAPS_BACKBUFFER)) ||
        ((flags & DDSD_BACKBUFFERCOUNT) && description->dwBackBufferCount != 0) ||
        ((flags & DDSD_MIPMAPCOUNT) && description->dwMipMapCount > 1))
        return DDERR_UNSUPPORTED;
    const DWORD videoCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM;
    // Asking for both placements is a contradiction and gets its own error. It must come before
    // the next test, which would otherwise report it as full video memory and invite a pointless
    // retry.
    if ((caps & videoCaps) && (caps & DDSCAPS_SYSTEMMEMORY))
        return DDERR_INVALIDCAPS;
    if (caps & videoCaps)
        return DDERR_OUTOFVIDEOMEMORY;

    int width = 0, height = 0;
    // Starts as the display's format and is replaced only when an off-screen request names its
    // own.
    DDPIXELFORMAT format = DisplayPixelFormat();
    if (caps & DDSCAPS_PRIMARYSURFACE)
    {
        // The primary takes the display's size and format; none may be asked.
        if (flags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT))
            return DDERR_INVALIDPARAMS;
        DisplaySize(m_Window, width, height);
    }
    else
    {
        if (!(flags & DDSD_WIDTH) || !(flags & DDSD_HEIGHT))
            return DDERR_INVALIDPARAMS;
        // Zero sides are refused here and large ones just below while still unsigned, so the casts
        // to int cannot turn negative.
        if (description->dwWidth == 0 || description->dwHeight == 0)
            return DDERR_INVALIDPARAMS;
        if (description->dwWidth > DDRAW_MAX_SIDE)
            return DDERR_TOOBIGWIDTH;
        if (description->dwHeight > DDRAW_MAX_SIDE)
            return DDERR_TOOBIGHEIGHT;
        width = int(description->dwWidth);
        height = int(description->dwHeight);
        if (flags & DDSD_PIXELFORMAT)
        {
            if (description->ddpfPixelFormat.dwSize != sizeof(DDPIXELFORMAT) ||
                !IsServedFormat(description->ddpfPixelFormat))
                return DDERR_INVALIDPIXELFORMAT;
            // Copied whole, so an alpha flag or mask that IsServedFormat did not look at stays in
            // the surface's format.
            format = description->ddpfPixelFormat;
        }
        if (!(caps & (DDSCAPS_TEXTURE | DDSCAPS_OFFSCREENPLAIN)))
            caps |= DDSCAPS_OFFSCREENPLAIN;
    }
    // Served formats have 8, 16, 24 or 32 bits, so this division is exact and gives 1 to 4.
    const int bytesPerPixel = int(format.dwRGBBitCount / 8);
    // Rows are padded to four bytes; sides are capped, so this cannot overflow.
    const uint64_t pitch = (uint64_t(width) * uint64_t(bytesPerPixel) + 3) & ~uint64_t{3};
    // The side limits alone are not enough. 16384 x 16384 at 8 bits is exactly 2^28 bytes and
    // passes; at 16 bits it is 2^29 and fails.
    if (pitch * uint64_t(height) > DDRAW_MAX_BYTES)
        return DDERR_TOOBIGSIZE;

    IDirectDrawSurface7* created = new (std::nothrow) IDirectDrawSurface7;
    if (!created)
        return DDERR_OUTOFMEMORY;
    if (!created->m_Pixels.Allocate(size_t(pitch) * size_t(height), (caps & DDSCAPS_PRIMARYSURFACE) != 0))
    {
        // Drops the only reference, which destroys the surface; its palette, clipper and context
        // are still null at this point.
        created->Release();
        return DDERR_OUTOFMEMORY;
    }
    // Set even when the caller named no placement, so the stored caps tell where the pixels are.
    created->m_Caps = caps | DDSCAPS_SYSTEMMEMORY;
    created->m_Format = format;
    created->m_Width = width;
    created->m_Height = height;
    created->m_BytesPerPixel = bytesPerPixel;
    // For example, 5 pixels at 24 bits take 15 bytes and get a pitch of 16.
    created->m_Pitch = int(pitch);
    if (flags & DDSD_CKSRCBLT)
    {
        created->m_HasSourceKey = true;
        created->m_SourceKey = description->ddckCKSrcBlt;
    }
    *surface = created;
    return DD_OK;
}

HRESULT IDirectDraw7::CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** palette,
                                    void* outer)
{
    if (!palette)
        return DDERR_INVALIDPARAMS;
    *palette = nullptr;
    if (!entries || outer)
        return DDERR_INVALIDPARAMS;
    if (!m_Initialised)
        return DDERR_NOTINITIALIZED;
    // DDPCAPS_8BIT is required and DDPCAPS_ALLOW256 optional; any other bit is refused.
    if (!(flags & DDPCAPS_8BIT) || (flags & ~(DDPCAPS_8BIT | DDPCAPS_ALLOW256)))
        return DDERR_UNSUPPORTED;
    IDirectDrawPalette* created = new (std::nothrow) IDirectDrawPalette;
    if (!created)
        return DDERR_OUTOFMEMORY;
    created->m_Caps = flags;
    // Reads 256 entries whatever the flags, so the caller's array must be that long. It may be
    // freed afterwards.
    std::memcpy(created->m_Entries, entries, sizeof(created->m_Entries));
    *palette = created;
    return DD_OK;
}

HRESULT IDirectDraw7::CreateClipper(DWORD flags, IDirectDrawClipper** clipper, void* outer)
{
    if (!clipper)
        return DDERR_INVALIDPARAMS;
    *clipper = nullptr;
    if (flags != 0 || outer)
        return DDERR_INVALIDPARAMS;
    if (!m_Initialised)
        return DDERR_NOTINITIALIZED;
    IDirectDrawClipper* created = new (std::nothrow) IDirectDrawClipper;
    if (!created)
        return DDERR_OUTOFMEMORY;
    *clipper = created;
    return DD_OK;
}

HRESULT IDirectDraw7::GetDisplayMode(DDSURFACEDESC2* description)
{
    if (!description || description->dwSize != sizeof(DDSURFACEDESC2))
        return DDERR_INVALIDPARAMS;
    if (!m_Initialised)
        return DDERR_NOTINITIALIZED;
    int width = 0, height = 0;
    DisplaySize(m_Window, width, height);
    const DDPIXELFORMAT format = DisplayPixelFormat();
    // Clears the caller's size field too, so it is written again on the next line. Fields without
    // a flag in dwFlags come back as zero.
    std::memset(description, 0, sizeof(*description));
    description->dwSize = sizeof(DDSURFACEDESC2);
    description->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    description->dwWidth = DWORD(width);
    description->dwHeight = DWORD(height);
    // Same rounding as in CreateSurface, so a primary made under the same settings and window size
    // has this pitch.
    description->lPitch = LONG((width * int(format.dwRGBBitCount / 8) + 3) & ~3);
    description->ddpfPixelFormat = format;
    return DD_OK;
}

HRESULT IDirectDraw7::FlipToGDISurface()
{
    // Nothing flips: the primary is always what the window shows.
    return m_Initialised ? DD_OK : DDERR_NOTINITIALIZED;
}

HRESULT IDirectDraw7::RestoreDisplayMode()
{
    // The mode is never changed.
    return m_Initialised ? DD_OK : DDERR_NOTINITIALIZED;
}

// ---------------------------------------------------------------------------
// IDirectDrawPalette

ULONG IDirectDrawPalette::AddRef() { return ++m_References; }

ULONG IDirectDrawPalette::Release()
{
    const ULONG left = --m_References;
    if (left == 0)
        delete this;
    return left;
}

HRESULT IDirectDrawPalette::GetCaps(DWORD* caps)
{
    if (!caps)
        return DDERR_INVALIDPARAMS;
    *caps = m_Caps;
    return DD_OK;
}

HRESULT IDirectDrawPalette::GetEntries(DWORD /*flags*/, DWORD first, DWORD count, PALETTEENTRY* entries)
{
    // Written as a subtraction so that a huge count cannot wrap: first 250 allows a count of 6 but
    // not 7. First 256 with count 0 passes and copies nothing.
    if (!entries || first > 256 || count > 256 - first)
        return DDERR_INVALIDPARAMS;
    std::memcpy(entries, m_Entries + first, count * sizeof(PALETTEENTRY));
    return DD_OK;
}

HRESULT IDirectDrawPalette::SetEntries(DWORD /*flags*/, DWORD first, DWORD count, const PALETTEENTRY* entries)
{
    if (!entries || first > 256 || count > 256 - first)
        return DDERR_INVALIDPARAMS;
    // The source may overlap the palette's own array, which Entries() exposes, hence memmove.
    std::memmove(m_Entries + first, entries, count * sizeof(PALETTEENTRY));
    return DD_OK;
}

// ---------------------------------------------------------------------------
// IDirectDrawClipper

ULONG IDirectDrawClipper::AddRef() { return ++m_References; }

ULONG IDirectDrawClipper::Release()
{
    const ULONG left = --m_References;
    if (left == 0)
        delete this;
    return left;
}

HRESULT IDirectDrawClipper::SetHWnd(DWORD /*flags*/, HWND window)
{
    // Window and list exclude each other. Setting a window discards the list, and removing the
    // window later does not bring it back.
    m_Window = window;
    m_HasList = false;
    m_Rects.clear();
    m_LastWindowRect = {0, 0, 0, 0};
    // Records the starting position, so IsClipListChanged compares against the moment of
    // attachment and not against a zero rectangle.
    if (window)
        GetWindowRect(window, &m_LastWindowRect);
    return DD_OK;
}

HRESULT IDirectDrawClipper::GetHWnd(HWND* window)
{
    if (!window)
        return DDERR_INVALIDPARAMS;
    *window = m_Window;
    return DD_OK;
}

HRESULT IDirectDrawClipper::SetClipList(const RGNDATA* list, DWORD flags)
{
    if (flags != 0)
        return DDERR_INVALIDPARAMS;
    if (m_Window)
        return DDERR_CLIPPERISUSINGHWND;
    // No list at all, which differs from a list of zero rectangles: that one sets m_HasList and
    // GetClipList succeeds with it.
    if (!list)
    {
        m_HasList = false;
        m_Rects.clear();
        return DD_OK;
    }
    const RGNDATAHEADER& header = list->rdh;
    if (header.dwSize < sizeof(RGNDATAHEADER) || header.iType != RDH_RECTANGLES ||
        header.nCount > DDRAW_MAX_CLIP_RECTS)
        return DDERR_INVALIDCLIPLIST;
    // Built aside and moved in only after every rectangle passes, so a rejected call keeps the
    // previous list. The count was capped above, which bounds this allocation.
    std::vector<RECT> rects(header.nCount);
    if (header.nCount)
        // The rectangles follow the header's fixed layout, whatever its size
        // field says (callers are known to write 36 there).
        std::memcpy(rects.data(), list->Buffer, header.nCount * sizeof(RECT));
    // Only inverted rectangles are refused; those of zero width or height are stored and later
    // dropped by GetClipList.
    for (const RECT& rect : rects)
        if (rect.right < rect.left || rect.bottom < rect.top)
            return DDERR_INVALIDCLIPLIST;
    m_Rects = std::move(rects);
    m_HasList = true;
    return DD_OK;
}

std::vector<RECT> IDirectDrawClipper::CurrentRects() const
{
    if (m_Window)
    {
        // Read afresh at each call, so the clip follows the window as it moves. If the rectangle
        // cannot be read the result is empty, though HasClipList still answers true.
        RECT rect = {0, 0, 0, 0};
        if (!GetWindowRect(m_Window, &rect))
            return {};
        return {rect};
    }
    return m_HasList ? m_Rects : std::vector<RECT>{};
}

HRESULT IDirectDrawClipper::GetClipList(const RECT* clip, RGNDATA* list, DWORD* size)
{
    if (!size)
        return DDERR_INVALIDPARAMS;
    if (!HasClipList())
        return DDERR_NOCLIPLIST;
    std::vector<RECT> rects;
    for (RECT rect : CurrentRects())
    {
        if (clip)
            rect = {std::max(rect.left, clip->left), std::max(rect.top, clip->top),
                    std::min(rect.right, clip->right), std::min(rect.bottom, clip->bottom)};
        // Rectangles that miss the clip end up with left >= right or top >= bottom and are
        // dropped. Cutting {0, 0, 100, 100} to {50, 50, 200, 200} leaves {50, 50, 100, 100}.
        if (rect.left < rect.right && rect.top < rect.bottom)
            rects.push_back(rect);
    }
    // Depends on the clip, so the size query must pass the same one as the real call. Two
    // remaining rectangles need 32 + 2 * 16 = 64 bytes.
    const DWORD needed = DWORD(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    if (!list)
    {
        *size = needed;
        return DD_OK;
    }
    if (*size < needed)
    {
        *size = needed;
        return DDERR_REGIONTOOSMALL;
    }
    // Updated only once the caller's buffer is large enough. A size query or a failed call does
    // not count as reading the list, so a pending change is still reported.
    if (m_Window)
        GetWindowRect(m_Window, &m_LastWindowRect);
    RGNDATAHEADER header = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, DWORD(rects.size()),
                            DWORD(rects.size() * sizeof(RECT)), {0, 0, 0, 0}};
    if (!rects.empty())
    {
        // Starts from the first rectangle, as starting from zeros would pull the bounds to the
        // origin. {10, 10, 20, 20} and {30, 5, 40, 15} give {10, 5, 40, 20}; an empty list keeps
        // zero bounds.
        header.rcBound = rects.front();
        for (const RECT& rect : rects)
            header.rcBound = {std::min(header.rcBound.left, rect.left), std::min(header.rcBound.top, rect.top),
                              std::max(header.rcBound.right, rect.right),
                              std::max(header.rcBound.bottom, rect.bottom)};
    }
    std::memcpy(list, &header, sizeof(header));
    if (!rects.empty())
        std::memcpy(reinterpret_cast<uint8_t*>(list) + sizeof(header), rects.data(), rects.size() * sizeof(RECT));
    return DD_OK;
}

HRESULT IDirectDrawClipper::IsClipListChanged(BOOL* changed)
{
    if (!changed)
        return DDERR_INVALIDPARAMS;
    *changed = FALSE;
    // Without a window the answer stays FALSE, even after SetClipList replaced the list.
    if (m_Window)
    {
        RECT rect = {0, 0, 0, 0};
        // The remembered rectangle is not updated here, so after a move the answer stays TRUE
        // until GetClipList delivers the list or SetHWnd is called.
        GetWindowRect(m_Window, &rect);
        *changed = std::memcmp(&rect, &m_LastWindowRect, sizeof(RECT)) != 0;
    }
    return DD_OK;
}
