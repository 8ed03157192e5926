/*
 * Owns the DirectDraw object and the display's surfaces, and steers where drawing on the display
 * may land. Initialise makes the DirectDraw object and two clippers, then on request calls
 * CreateDisplaySurfaces, which takes the desktop's primary surface as the drawing surface and
 * reads format, size and pitch from it. Drawing calls go through SetClipperWindow first, which
 * keeps m_ClipWindow, m_ClipRect and the display clipper in step. Release undoes it all in
 * dependency order, and also releases the other surfaces on the global list before DirectDraw
 * itself goes.
 */
#include "image/graphics_library.h"

#include <iterator>

#include "platform/window/message_box.h"
#include "platform/window/window_class.h"

// As a global it is destroyed at program exit, when its destructor calls Release. If Release has
// already run by then, that call finds only null pointers.
GRAPHICS_LIBRARY g_GraphicsLibrary;

namespace
{
// A region record of one rectangle: the header's size field says 36, as the
// display has always written it; the layer reads it as "at least a header".
std::unique_ptr<REGION_RECORD> MakeRegion(const RECT& rect)
{
    auto region = std::make_unique<REGION_RECORD>();
    region->header.dwSize = 36;
    region->header.iType = RDH_RECTANGLES;
    region->header.nCount = 1;
    region->header.nRgnSize = sizeof(RECT);
    // The bounding rectangle and the single rectangle are the same here, and SetRegionRect keeps
    // them so.
    region->header.rcBound = rect;
    region->rect = rect;
    return region;
}

// Moves the region without touching its counts and sizes, since it stays one rectangle. This
// changes only the record: both callers follow it with SetClipList so that the clipper learns of
// the new area.
void SetRegionRect(REGION_RECORD& region, const RECT& rect)
{
    region.header.rcBound = rect;
    region.rect = rect;
}

// RGNDATA is a header with the rectangles directly behind it, so the cast depends on REGION_RECORD
// having header first and rect next to it with no gap.
const RGNDATA* AsRegionData(const REGION_RECORD* region)
{
    return reinterpret_cast<const RGNDATA*>(region);
}

// Takes the pointer by reference so that the caller's own variable becomes null. A second call on
// the same variable then does nothing, which lets Release run after a partial start.
template <typename T> void ReleaseObject(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}
} // namespace

GRAPHICS_LIBRARY::GRAPHICS_LIBRARY() = default;

GRAPHICS_LIBRARY::~GRAPHICS_LIBRARY()
{
    // Passing 1 copies the back surface, if there is one, to the primary before both are released.
    Release(1);
    m_Adapters.clear();
}

// Drops any clip window first, so x and y count from the drawing surface's top left and the clip
// is the whole surface. The window stays dropped afterwards; later drawing that should follow one
// must set it again.
int GRAPHICS_LIBRARY::FillRect(uint32_t ignored, uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h)
{
    SetClipperWindow(nullptr);
    return SURFACE::FillRect(ignored, colour, x, y, w, h);
}

int GRAPHICS_LIBRARY::FillRectRGB(uint32_t ignored, uint8_t red, uint8_t green, uint8_t blue, int32_t x, int32_t y,
                                  int32_t w, int32_t h)
{
    // Packs the colour as 0xRRGGBB: red 0x12, green 0x34 and blue 0x56 give 0x123456. The call
    // reaches this class's FillRect, so the clip window is dropped here too.
    return FillRect(ignored, uint32_t{red} << 16 | uint32_t{green} << 8 | blue, x, y, w, h);
}

// Takes x and y from the window's top left corner, frame included. With the window at 200,100 on
// the screen, x 10 and y 5 become 210 and 105. SetClipperWindow must come first because it brings
// m_ClipRect up to date for the sum.
int GRAPHICS_LIBRARY::FillRectInWindow(uint32_t ignored, HWND window, uint32_t colour, int32_t x, int32_t y,
                                       int32_t w, int32_t h)
{
    SetClipperWindow(window);
    return SURFACE::FillRect(ignored, colour, x + m_ClipRect.left, y + m_ClipRect.top, w, h);
}

// Returns 1 on success and 0 on failure. A failure half way leaves the objects made so far in
// their members, and Release frees them.
int GRAPHICS_LIBRARY::Initialise(const GUID* adapter, int createSurfaces)
{
    // Index 0 stands when adapter is null or matches no entry. The index is only a record:
    // DirectDraw is given the identifier itself, found in the list or not.
    m_AdapterIndex = 0;
    if (adapter)
        for (size_t i = 0; i < m_Adapters.size(); ++i)
            if (m_Adapters[i] && m_Adapters[i]->guid == *adapter)
            {
                m_AdapterIndex = static_cast<int32_t>(i);
                break;
            }

    IDirectDraw7* directDraw = nullptr;
    // COM hands out a DirectDraw object that is not yet bound to a display, hence the Initialize
    // call below. It also fails if COM has not been initialised on this thread, and then the
    // direct call further down is tried.
    HRESULT result = CoCreateInstance(CLSID_DirectDraw, nullptr,
                                      CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                      IID_IDirectDraw7, reinterpret_cast<void**>(&directDraw));
    if (SUCCEEDED(result) && directDraw)
    {
        // A failure here releases the object and ends in the message below; DirectDrawCreateEx is
        // tried only when COM gave no object.
        result = directDraw->Initialize(adapter);
        if (FAILED(result))
            ReleaseObject(directDraw);
    }
    else
    {
        directDraw = nullptr;
        // This route returns an object already bound to the adapter, so it needs no Initialize.
        result = DirectDrawCreateEx(adapter, reinterpret_cast<void**>(&directDraw), IID_IDirectDraw7, nullptr);
        if (FAILED(result))
            directDraw = nullptr;
    }
    if (!directDraw)
    {
        // Only the lack of a DirectDraw object is shown to the user. Later failures just return 0.
        MessageBox(GetDesktopWindow(), DIRECTDRAW_MISSING_TEXT, "ERROR", MB_OK);
        return 0;
    }
    // Stored before the remaining steps so that Release, which checks this member, can clean up if
    // one of them fails.
    m_DirectDraw = directDraw;

    if (FAILED(m_DirectDraw->CreateClipper(0, &m_DisplayClipper, nullptr)))
        return 0;
    // Empty for now; CreateDisplaySurfaces fills in the real size. It must exist before that call,
    // which dereferences it without a check.
    m_DisplayRegion = MakeRegion(RECT{0, 0, 0, 0});
    if (FAILED(m_DirectDraw->CreateClipper(0, &m_SpareClipper, nullptr)))
        return 0;
    m_SpareRegion = MakeRegion(RECT{0, 0, 1, 1});
    if (FAILED(m_SpareClipper->SetClipList(AsRegionData(m_SpareRegion.get()), 0)))
        return 0;
    // DirectDraw refuses to create surfaces until a cooperative level is set, so this precedes
    // CreateDisplaySurfaces. The normal level accepts a null window.
    if (FAILED(m_DirectDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL)))
        return 0;
    // With createSurfaces 0 the start succeeds without a primary surface, and
    // CreateDisplaySurfaces can be called later.
    if (createSurfaces && !CreateDisplaySurfaces(0, 0, 0))
        return 0;
    m_State |= SURFACE_VALID;
    m_ModeChanged = 0;
    return 1;
}

// Replaces the display surfaces, so it serves both the first creation and a rebuild after loss.
// The old ones are released first; on failure they are gone and 0 is returned.
int GRAPHICS_LIBRARY::CreateDisplaySurfaces(uint32_t flags, int32_t width, int32_t height)
{
    if (!m_DirectDraw)
        return 0;
    if (m_Surface)
        m_Surface->SetClipper(nullptr);
    // m_Surface is a second name for the primary and holds no reference of its own, so it is only
    // cleared. Releasing it as well would give up the same reference twice.
    m_Surface = nullptr;
    ReleaseObject(m_Back);
    ReleaseObject(m_Primary);

    DDSURFACEDESC2 description{};
    description.dwSize = sizeof description;
    description.dwFlags = DDSD_CAPS;
    // Asks for local video memory first. If that is refused, the second attempt names only the
    // primary and leaves its placement to the driver.
    description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    HRESULT result = m_DirectDraw->CreateSurface(&description, &m_Primary, nullptr);
    if (FAILED(result))
    {
        NoteDirectDrawError(result);
        m_Primary = nullptr;
        description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        result = m_DirectDraw->CreateSurface(&description, &m_Primary, nullptr);
        if (FAILED(result))
        {
            NoteDirectDrawError(result);
            m_Primary = nullptr;
            return 0;
        }
    }

    DDSURFACEDESC2 primary{};
    primary.dwSize = sizeof primary;
    result = m_Primary->GetSurfaceDesc(&primary);
    if (FAILED(result))
    {
        NoteDirectDrawError(result);
        return 0;
    }
    // The display's format is taken whatever it is; a 16-bit display of other
    // masks counts as 5-5-5 here, and Create with format 0 refuses it.
    uint32_t format = 0;
    // A red mask of 0xF800 is five bits at the top of 16, which means 5-6-5; the 5-5-5 mask 0x7C00
    // takes the other branch. A depth not listed, such as 4, leaves format 0.
    switch (primary.ddpfPixelFormat.dwRGBBitCount)
    {
    case 8: format = SURFACE_FORMAT_8; break;
    case 16:
        format = SURFACE_FORMAT_16 |
                 (primary.ddpfPixelFormat.dwRBitMask == 0xF800 ? SURFACE_LAYOUT_565 : SURFACE_LAYOUT_555);
        break;
    case 24: format = SURFACE_FORMAT_24; break;
    case 32: format = SURFACE_FORMAT_32; break;
    default: break;
    }
    // Clears both old fields before setting the new ones, so a change from 16 to 32 bits leaves no
    // stale layout behind. Other state bits, such as SURFACE_VALID, are kept.
    m_State = (m_State & ~(SURFACE_FORMAT_MASK | SURFACE_LAYOUT_MASK)) | format;
    m_BytesPerPixel = BytesPerPixelOfFormatCode(format & SURFACE_FORMAT_MASK);

    // Runs only while the display mode is the desktop's own, when the primary is shared with other
    // windows.
    if (m_ModeChanged == 0)
    {
        result = m_DirectDraw->CreateClipper(0, &m_WindowClipper, nullptr);
        if (FAILED(result))
        {
            NoteDirectDrawError(result);
            m_WindowClipper = nullptr;
            return 0;
        }
        m_WindowClipper->SetHWnd(0, m_Window);
        result = m_Primary->SetClipper(m_WindowClipper);
        // The primary takes its own reference when the clipper is attached, so ours is given up at
        // once, before the result is tested, and the failure path leaks nothing.
        ReleaseObject(m_WindowClipper);
        if (FAILED(result))
        {
            NoteDirectDrawError(result);
            return 0;
        }
    }

    // Drawing goes straight to the primary, and no back surface is made here. No reference is
    // added, which is why m_Surface is never released by itself.
    m_Surface = m_Primary;
    m_State &= ~SURFACE_CONVERT_TO_DISPLAY;
    DDSURFACEDESC2 drawing{};
    drawing.dwSize = sizeof drawing;
    result = m_Surface->GetSurfaceDesc(&drawing);
    if (FAILED(result))
    {
        NoteDirectDrawError(result);
        return 0;
    }
    // The size comes from the surface DirectDraw gave, not from the width and height arguments.
    // The pitch is the byte distance between rows and may exceed width times bytes per pixel.
    m_Width = static_cast<int32_t>(drawing.dwWidth);
    m_Height = static_cast<int32_t>(drawing.dwHeight);
    m_Pitch = drawing.lPitch;

    // A surface has one clipper, and m_Surface is the primary, so this takes the place of the
    // window clipper attached above. From here on clipping is changed through m_DisplayClipper
    // alone.
    result = m_Surface->SetClipper(m_DisplayClipper);
    if (FAILED(result))
    {
        NoteDirectDrawError(result);
        return 0;
    }
    m_ClipRect = RECT{0, 0, m_Width, m_Height};
    SetRegionRect(*m_DisplayRegion, m_ClipRect);
    // A clipper that follows a window refuses a clip list with DDERR_CLIPPERISUSINGHWND, so the
    // window is detached before the list is set. On a 1024 by 768 display the list is the one
    // rectangle 0,0,1024,768.
    m_DisplayClipper->SetHWnd(0, nullptr);
    result = m_DisplayClipper->SetClipList(AsRegionData(m_DisplayRegion.get()), 0);
    if (FAILED(result))
    {
        NoteDirectDrawError(result);
        return 0;
    }

    // Reached only on success, so RecreateDisplaySurfaces repeats the last arguments that worked.
    // A later failure leaves them in place for another try.
    m_SavedFlags = flags;
    m_SavedWidth = width;
    m_SavedHeight = height;
    // Must agree with the clipper, which now has a list and no window. Were the old window kept
    // here, SetClipperWindow would take it as already set and not attach it again.
    m_ClipWindow = nullptr;
    m_SavedValid = true;
    return 1;
}

// Returns 0 if no earlier CreateDisplaySurfaces succeeded, since there are no arguments to repeat.
int GRAPHICS_LIBRARY::RecreateDisplaySurfaces()
{
    if (!m_SavedValid)
        return 0;
    return CreateDisplaySurfaces(m_SavedFlags, m_SavedWidth, m_SavedHeight);
}

// Gets surface memory back after a loss, rebuilding everything if the primary cannot be restored.
// Restoring does not bring back the picture, so the caller must draw again. Without a DirectDraw
// object there is nothing to restore and the result is 1.
int GRAPHICS_LIBRARY::RestoreDisplaySurfaces()
{
    if (!m_DirectDraw)
        return 1;
    if (!m_Primary)
        return RecreateDisplaySurfaces();
    if (FAILED(m_Primary->Restore()) && !RecreateDisplaySurfaces())
        return 0;
    // An attached back surface is restored along with the primary, so only a separate one needs
    // its own call. After a rebuild m_Back is null and this is skipped.
    if (m_Back && !m_BackAttached && FAILED(m_Back->Restore()))
        return 0;
    return 1;
}

// Takes things down in the reverse of their dependence: lock, clipper attachment, surfaces,
// clippers, other surfaces, then DirectDraw. Each pointer is tested, so it copes with any subset
// having been created.
void GRAPHICS_LIBRARY::Release(int finalBlit)
{
    // A start that failed half way holds DirectDraw without being valid; it
    // is released here too, so nothing outlives the display.
    if (!IsValid() && !m_DirectDraw)
        return;
    // Leaves the last drawn picture on the display. It must happen before the mode change and the
    // releases below; null rectangles mean the whole of each surface.
    if (finalBlit && m_Back && m_Primary)
    {
        DDBLTFX effects{};
        effects.dwSize = sizeof effects;
        effects.dwROP = SRCCOPY;
        m_Primary->Blt(nullptr, m_Back, nullptr, DDBLT_WAIT | DDBLT_ROP, &effects);
    }
    if (m_DirectDraw)
        m_DirectDraw->FlipToGDISurface();
    // The mode is put back before the cooperative level drops to normal, and only if it was
    // changed.
    if (m_ModeChanged == 1 && m_DirectDraw)
    {
        m_DirectDraw->RestoreDisplayMode();
        m_DirectDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
        m_ModeChanged = 0;
    }

    // One Unlock is made whatever the count, and it must come while the surface still exists. The
    // pixel pointer is meaningless afterwards, so it is cleared with the count.
    if (m_LockCount > 0 && m_Surface)
        m_Surface->Unlock(nullptr);
    m_LockCount = 0;
    m_Pixels = nullptr;
    // Detaches the clipper so that the primary no longer refers to it when the clippers are
    // released below.
    if (m_Primary)
        m_Primary->SetClipper(nullptr);
    ReleaseObject(m_Back);
    ReleaseObject(m_Primary);
    m_Surface = nullptr;

    m_DisplayRegion.reset();
    if (m_DisplayClipper)
    {
        m_DisplayClipper->SetHWnd(0, nullptr);
        m_DisplayClipper->SetClipList(nullptr, 0);
    }
    ReleaseObject(m_DisplayClipper);
    if (m_SpareClipper)
        m_SpareClipper->SetClipList(nullptr, 0);
    ReleaseObject(m_SpareClipper);
    m_SpareRegion.reset();
    m_ClipWindow = nullptr;

    // Oldest first: the far end of the list, walking towards newer surfaces.
    SURFACE* oldest = g_SurfaceList;
    while (oldest && oldest->m_Next)
        oldest = oldest->m_Next;
    // The link to the next surface is read after the current one is released, so SURFACE::Release
    // must leave m_Previous intact and the object alive. This object is on the same list and is
    // skipped, as its own members are handled here.
    for (SURFACE* surface = oldest; surface; surface = surface->m_Previous)
        if (surface != this)
            surface->SURFACE::Release();

    // Goes after the surfaces and clippers, which were made through it.
    ReleaseObject(m_DirectDraw);
    m_State &= ~(SURFACE_VALID | SURFACE_LOCKED);
}

// Prefers the primary's pixel format and falls back to the display mode only when there is no
// primary. If the query fails, or there is no DirectDraw object, the caller's record is left
// unchanged, so it should be filled beforehand.
void GRAPHICS_LIBRARY::GetSurfaceDescription(DDPIXELFORMAT* format)
{
    if (!format)
        return;
    if (m_Primary)
    {
        DDSURFACEDESC2 description{};
        description.dwSize = sizeof description;
        if (SUCCEEDED(m_Primary->GetSurfaceDesc(&description)))
            *format = description.ddpfPixelFormat;
        return;
    }
    if (m_DirectDraw)
    {
        DDSURFACEDESC2 description{};
        description.dwSize = sizeof description;
        if (SUCCEEDED(m_DirectDraw->GetDisplayMode(&description)))
            *format = description.ddpfPixelFormat;
    }
}

// Makes display drawing follow a window's visible area, or the whole surface for null. It is cheap
// to call before each drawing: with the same window it only checks whether the clipping has
// changed, and with null again it does nothing.
void GRAPHICS_LIBRARY::SetClipperWindow(HWND window)
{
    if (!m_DisplayClipper)
    {
        // Without a clipper the window is only remembered and m_ClipRect keeps its old value.
        m_ClipWindow = window;
        return;
    }
    if (window != m_ClipWindow)
    {
        // The old list goes before the window is attached, because the clipper works from either a
        // list or a window. When window is null, SetHWnd detaches the old one, which makes the new
        // list below acceptable.
        m_DisplayClipper->SetClipList(nullptr, 0);
        m_DisplayClipper->SetHWnd(0, window);
        if (window)
            GetWindowRect(window, &m_ClipRect);
        else
        {
            m_ClipRect = RECT{0, 0, m_Width, m_Height};
            if (m_DisplayRegion)
            {
                SetRegionRect(*m_DisplayRegion, m_ClipRect);
                m_DisplayClipper->SetClipList(AsRegionData(m_DisplayRegion.get()), 0);
            }
        }
        m_ClipWindow = window;
        return;
    }
    if (window)
    {
        // Moving or covering the window changes its clip list, so the screen rectangle is read
        // again only then. Without this, FillRectInWindow would go on using the window's old
        // position.
        BOOL changed = FALSE;
        if (SUCCEEDED(m_DisplayClipper->IsClipListChanged(&changed)) && changed)
            GetWindowRect(window, &m_ClipRect);
    }
}

namespace
{
// Pairs a result code with a string literal, so the text lasts as long as the program and needs no
// freeing.
struct ERROR_TEXT
{
    HRESULT result;
    const char* text;
};

// Our own short descriptions, each after the result's name.
constexpr ERROR_TEXT ERROR_TEXTS[] = {
    {DD_OK, "DD_OK : The request succeeded."},
    {DDERR_ALREADYINITIALIZED, "DDERR_ALREADYINITIALIZED : The object is already initialised."},
    {DDERR_BLTFASTCANTCLIP, "DDERR_BLTFASTCANTCLIP : A fast blit cannot clip."},
    {DDERR_CANNOTATTACHSURFACE, "DDERR_CANNOTATTACHSURFACE : The surface cannot be attached."},
    {DDERR_CANNOTDETACHSURFACE, "DDERR_CANNOTDETACHSURFACE : The surface cannot be detached."},
    {DDERR_CANTCREATEDC, "DDERR_CANTCREATEDC : No device context can be made for the surface."},
    {DDERR_CANTDUPLICATE, "DDERR_CANTDUPLICATE : The surface cannot be duplicated."},
    {DDERR_CANTLOCKSURFACE, "DDERR_CANTLOCKSURFACE : The surface cannot be locked."},
    {DDERR_CANTPAGELOCK, "DDERR_CANTPAGELOCK : The surface memory cannot be page-locked."},
    {DDERR_CANTPAGEUNLOCK, "DDERR_CANTPAGEUNLOCK : The surface memory cannot be page-unlocked."},
    {DDERR_CLIPPERISUSINGHWND, "DDERR_CLIPPERISUSINGHWND : The clipper follows a window, not a clip list."},
    {DDERR_COLORKEYNOTSET, "DDERR_COLORKEYNOTSET : No colour key is set."},
    {DDERR_CURRENTLYNOTAVAIL, "DDERR_CURRENTLYNOTAVAIL : Not available at present."},
    {DDERR_DCALREADYCREATED, "DDERR_DCALREADYCREATED : The surface already lent its device context."},
    {DDERR_DDSCAPSCOMPLEXREQUIRED, "DDERR_DDSCAPSCOMPLEXREQUIRED : The request needs a complex surface."},
    {DDERR_DEVICEDOESNTOWNSURFACE, "DDERR_DEVICEDOESNTOWNSURFACE : The surface belongs to another object."},
    {DDERR_DIRECTDRAWALREADYCREATED, "DDERR_DIRECTDRAWALREADYCREATED : The display object already exists."},
    {DDERR_EXCEPTION, "DDERR_EXCEPTION : The request raised an exception."},
    {DDERR_EXCLUSIVEMODEALREADYSET, "DDERR_EXCLUSIVEMODEALREADYSET : Exclusive mode is already taken."},
    {DDERR_EXPIRED, "DDERR_EXPIRED : The data have expired."},
    {DDERR_GENERIC, "DDERR_GENERIC : The request failed."},
    {DDERR_HEIGHTALIGN, "DDERR_HEIGHTALIGN : The height is not suitably aligned."},
    {DDERR_HWNDALREADYSET, "DDERR_HWNDALREADYSET : A window is already set."},
    {DDERR_HWNDSUBCLASSED, "DDERR_HWNDSUBCLASSED : The window is subclassed."},
    {DDERR_IMPLICITLYCREATED, "DDERR_IMPLICITLYCREATED : The surface was made implicitly."},
    {DDERR_INCOMPATIBLEPRIMARY, "DDERR_INCOMPATIBLEPRIMARY : The primary surface does not match."},
    {DDERR_INVALIDCAPS, "DDERR_INVALIDCAPS : The capabilities are invalid."},
    {DDERR_INVALIDCLIPLIST, "DDERR_INVALIDCLIPLIST : The clip list is invalid."},
    {DDERR_INVALIDDIRECTDRAWGUID, "DDERR_INVALIDDIRECTDRAWGUID : No display has this identifier."},
    {DDERR_INVALIDMODE, "DDERR_INVALIDMODE : The display mode is invalid."},
    {DDERR_INVALIDOBJECT, "DDERR_INVALIDOBJECT : The object is invalid."},
    {DDERR_INVALIDPARAMS, "DDERR_INVALIDPARAMS : A parameter is invalid."},
    {DDERR_INVALIDPIXELFORMAT, "DDERR_INVALIDPIXELFORMAT : The pixel format is invalid."},
    {DDERR_INVALIDPOSITION, "DDERR_INVALIDPOSITION : The position is invalid."},
    {DDERR_INVALIDRECT, "DDERR_INVALIDRECT : The rectangle is invalid."},
    {DDERR_INVALIDSTREAM, "DDERR_INVALIDSTREAM : The stream is invalid."},
    {DDERR_INVALIDSURFACETYPE, "DDERR_INVALIDSURFACETYPE : The surface is of the wrong kind."},
    {DDERR_LOCKEDSURFACES, "DDERR_LOCKEDSURFACES : Surfaces are locked."},
    {DDERR_MOREDATA, "DDERR_MOREDATA : More data are waiting."},
    {DDERR_NEWMODE, "DDERR_NEWMODE : The display mode changed."},
    {DDERR_NO3D, "DDERR_NO3D : No 3D support."},
    {DDERR_NOALPHAHW, "DDERR_NOALPHAHW : No alpha support."},
    {DDERR_NOBLTHW, "DDERR_NOBLTHW : No blit support."},
    {DDERR_NOCLIPLIST, "DDERR_NOCLIPLIST : No clip list is set."},
    {DDERR_NOCLIPPERATTACHED, "DDERR_NOCLIPPERATTACHED : No clipper is attached."},
    {DDERR_NOCOLORCONVHW, "DDERR_NOCOLORCONVHW : No colour conversion support."},
    {DDERR_NOCOLORKEY, "DDERR_NOCOLORKEY : The surface has no colour key."},
    {DDERR_NOCOLORKEYHW, "DDERR_NOCOLORKEYHW : No colour key support."},
    {DDERR_NOCOOPERATIVELEVELSET, "DDERR_NOCOOPERATIVELEVELSET : No cooperative level is set."},
    {DDERR_NODC, "DDERR_NODC : No device context exists."},
    {DDERR_NODDROPSHW, "DDERR_NODDROPSHW : No raster operation support."},
    {DDERR_NODIRECTDRAWHW, "DDERR_NODIRECTDRAWHW : No display hardware."},
    {DDERR_NODIRECTDRAWSUPPORT, "DDERR_NODIRECTDRAWSUPPORT : The display is not supported."},
    {DDERR_NODRIVERSUPPORT, "DDERR_NODRIVERSUPPORT : The driver does not support this."},
    {DDERR_NOEMULATION, "DDERR_NOEMULATION : No software emulation."},
    {DDERR_NOEXCLUSIVEMODE, "DDERR_NOEXCLUSIVEMODE : The request needs exclusive mode."},
    {DDERR_NOFLIPHW, "DDERR_NOFLIPHW : No flipping support."},
    {DDERR_NOFOCUSWINDOW, "DDERR_NOFOCUSWINDOW : No focus window is set."},
    {DDERR_NOGDI, "DDERR_NOGDI : No drawing interface is present."},
    {DDERR_NOHWND, "DDERR_NOHWND : No window is set."},
    {DDERR_NOMIPMAPHW, "DDERR_NOMIPMAPHW : No mipmap support."},
    {DDERR_NOMIRRORHW, "DDERR_NOMIRRORHW : No mirroring support."},
    {DDERR_NOMONITORINFORMATION, "DDERR_NOMONITORINFORMATION : Nothing is known of the monitor."},
    {DDERR_NONONLOCALVIDMEM, "DDERR_NONONLOCALVIDMEM : No non-local video memory."},
    {DDERR_NOOPTIMIZEHW, "DDERR_NOOPTIMIZEHW : No optimised surfaces."},
    {DDERR_NOOVERLAYDEST, "DDERR_NOOVERLAYDEST : The overlay has no destination."},
    {DDERR_NOOVERLAYHW, "DDERR_NOOVERLAYHW : No overlay support."},
    {DDERR_NOPALETTEATTACHED, "DDERR_NOPALETTEATTACHED : No palette is attached."},
    {DDERR_NOPALETTEHW, "DDERR_NOPALETTEHW : No palette support."},
    {DDERR_NORASTEROPHW, "DDERR_NORASTEROPHW : No raster operation support."},
    {DDERR_NOROTATIONHW, "DDERR_NOROTATIONHW : No rotation support."},
    {DDERR_NOSTEREOHARDWARE, "DDERR_NOSTEREOHARDWARE : No stereo support."},
    {DDERR_NOSTRETCHHW, "DDERR_NOSTRETCHHW : No stretching support."},
    {DDERR_NOSURFACELEFT, "DDERR_NOSURFACELEFT : No surface is left."},
    {DDERR_NOT4BITCOLOR, "DDERR_NOT4BITCOLOR : The request needs a 4-bit palette."},
    {DDERR_NOT4BITCOLORINDEX, "DDERR_NOT4BITCOLORINDEX : The request needs 4-bit indices."},
    {DDERR_NOT8BITCOLOR, "DDERR_NOT8BITCOLOR : The request needs an 8-bit palette."},
    {DDERR_NOTAOVERLAYSURFACE, "DDERR_NOTAOVERLAYSURFACE : The surface is not an overlay."},
    {DDERR_NOTEXTUREHW, "DDERR_NOTEXTUREHW : No texture support."},
    {DDERR_NOTFLIPPABLE, "DDERR_NOTFLIPPABLE : The surface cannot flip."},
    {DDERR_NOTFOUND, "DDERR_NOTFOUND : Not found."},
    {DDERR_NOTINITIALIZED, "DDERR_NOTINITIALIZED : The object is not initialised."},
    {DDERR_NOTLOADED, "DDERR_NOTLOADED : The surface has no memory."},
    {DDERR_NOTLOCKED, "DDERR_NOTLOCKED : The surface is not locked."},
    {DDERR_NOTPAGELOCKED, "DDERR_NOTPAGELOCKED : The surface memory is not page-locked."},
    {DDERR_NOTPALETTIZED, "DDERR_NOTPALETTIZED : The surface has no palette format."},
    {DDERR_NOVSYNCHW, "DDERR_NOVSYNCHW : No vertical sync support."},
    {DDERR_NOZBUFFERHW, "DDERR_NOZBUFFERHW : No depth buffer support."},
    {DDERR_NOZOVERLAYHW, "DDERR_NOZOVERLAYHW : No overlay ordering support."},
    {DDERR_OUTOFCAPS, "DDERR_OUTOFCAPS : The capability is used up."},
    {DDERR_OUTOFMEMORY, "DDERR_OUTOFMEMORY : Out of memory."},
    {DDERR_OUTOFVIDEOMEMORY, "DDERR_OUTOFVIDEOMEMORY : Out of video memory."},
    {DDERR_OVERLAPPINGRECTS, "DDERR_OVERLAPPINGRECTS : The rectangles overlap."},
    {DDERR_OVERLAYCANTCLIP, "DDERR_OVERLAYCANTCLIP : The overlay cannot clip."},
    {DDERR_OVERLAYCOLORKEYONLYONEACTIVE, "DDERR_OVERLAYCOLORKEYONLYONEACTIVE : Only one overlay key may be active."},
    {DDERR_OVERLAYNOTVISIBLE, "DDERR_OVERLAYNOTVISIBLE : The overlay is hidden."},
    {DDERR_PALETTEBUSY, "DDERR_PALETTEBUSY : The palette is in use."},
    {DDERR_PRIMARYSURFACEALREADYEXISTS, "DDERR_PRIMARYSURFACEALREADYEXISTS : A primary surface already exists."},
    {DDERR_REGIONTOOSMALL, "DDERR_REGIONTOOSMALL : The region record is too small."},
    {DDERR_SURFACEALREADYATTACHED, "DDERR_SURFACEALREADYATTACHED : The surface is already attached."},
    {DDERR_SURFACEALREADYDEPENDENT, "DDERR_SURFACEALREADYDEPENDENT : The surface already depends on another."},
    {DDERR_SURFACEBUSY, "DDERR_SURFACEBUSY : The surface is in use."},
    {DDERR_SURFACEISOBSCURED, "DDERR_SURFACEISOBSCURED : The surface is covered."},
    {DDERR_SURFACELOST, "DDERR_SURFACELOST : The surface lost its memory; restore it and draw again."},
    {DDERR_SURFACENOTATTACHED, "DDERR_SURFACENOTATTACHED : The surface is not attached."},
    {DDERR_TESTFINISHED, "DDERR_TESTFINISHED : The test is finished."},
    {DDERR_TOOBIGHEIGHT, "DDERR_TOOBIGHEIGHT : The height is too large."},
    {DDERR_TOOBIGSIZE, "DDERR_TOOBIGSIZE : The size is too large."},
    {DDERR_TOOBIGWIDTH, "DDERR_TOOBIGWIDTH : The width is too large."},
    {DDERR_UNSUPPORTED, "DDERR_UNSUPPORTED : The request is not supported."},
    {DDERR_UNSUPPORTEDFORMAT, "DDERR_UNSUPPORTEDFORMAT : The pixel format is not supported."},
    {DDERR_UNSUPPORTEDMASK, "DDERR_UNSUPPORTEDMASK : The colour masks are not supported."},
    {DDERR_UNSUPPORTEDMODE, "DDERR_UNSUPPORTEDMODE : The display mode is not supported."},
    {DDERR_VERTICALBLANKINPROGRESS, "DDERR_VERTICALBLANKINPROGRESS : The vertical blank is in progress."},
    {DDERR_VIDEONOTACTIVE, "DDERR_VIDEONOTACTIVE : The video port is not active."},
    {DDERR_WASSTILLDRAWING, "DDERR_WASSTILLDRAWING : An earlier blit on the surface is not finished."},
    {DDERR_WRONGMODE, "DDERR_WRONGMODE : The surface belongs to another display mode."},
    {DDERR_XALIGN, "DDERR_XALIGN : The position is not suitably aligned."},
};
// Stops the build when an entry is added or lost without this number being changed too. It checks
// only the count, not that each code appears once.
static_assert(std::size(ERROR_TEXTS) == 118);
} // namespace

// Searches the table from the start and returns the first match, or the fixed text at the end, so
// the result is never null. Some DirectDraw codes equal general COM ones: E_FAIL gives the
// DDERR_GENERIC text and E_INVALIDARG that of DDERR_INVALIDPARAMS. A code such as S_FALSE is not
// in the table and gets the fallback.
const char* DirectDrawErrorText(HRESULT result)
{
    for (const ERROR_TEXT& entry : ERROR_TEXTS)
        if (entry.result == result)
            return entry.text;
    return "DDERR_UNKNOWN : The result is not one DirectDraw gives.";
}
