#pragma once
// GRAPHICS_LIBRARY: the one display object. A SURFACE over the screen's
// primary surface that owns the DirectDraw object every other surface is
// made from, two clippers with their region records and the display's pixel
// format. Made at start-up, released at shutdown.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "image/surface.h"

// A clipper's clip list of one rectangle: the header (whose size field says
// 36, as the display always wrote it) and the rectangle.
struct REGION_RECORD
{
    RGNDATAHEADER header;
    RECT rect;
};

// An adapter the display may be asked for, by GUID.
struct GRAPHICS_ADAPTER
{
    GUID guid;
};

class GRAPHICS_LIBRARY : public SURFACE
{
public:
    GRAPHICS_LIBRARY();
    ~GRAPHICS_LIBRARY() override;

    // The clip window is dropped first: the fill covers the drawing surface.
    int FillRect(uint32_t ignored, uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h) override;
    int FillRectRGB(uint32_t ignored, uint8_t red, uint8_t green, uint8_t blue, int32_t x, int32_t y, int32_t w,
                    int32_t h) override;
    // Fills in the window's coordinates on the screen.
    int FillRectInWindow(uint32_t ignored, HWND window, uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h);

    int Initialise(const GUID* adapter, int createSurfaces);
    int CreateDisplaySurfaces(uint32_t flags, int32_t width, int32_t height);
    int RecreateDisplaySurfaces();
    int RestoreDisplaySurfaces();
    // Takes the pixels of every listed surface, oldest first, then DirectDraw.
    // Nothing happens unless the display is valid.
    void Release(int finalBlit);
    void GetSurfaceDescription(DDPIXELFORMAT* format);
    void SetClipperWindow(HWND window);
    // For callers that serialise display access; nothing in the system does.
    void Lock() { m_CriticalSection.lock(); }
    void Unlock() { m_CriticalSection.unlock(); }

    IDirectDrawSurface7* m_Primary = nullptr;
    IDirectDrawSurface7* m_Back = nullptr; // never created here
    IDirectDraw7* m_DirectDraw = nullptr;
    IDirectDrawClipper* m_DisplayClipper = nullptr;
    std::unique_ptr<REGION_RECORD> m_DisplayRegion;
    IDirectDrawClipper* m_SpareClipper = nullptr;
    std::unique_ptr<REGION_RECORD> m_SpareRegion;
    IDirectDrawClipper* m_WindowClipper = nullptr;
    int32_t m_BackAttached = 0;
    int32_t m_ModeChanged = 0;
    HWND m_ClipWindow = nullptr;
    RECT m_ClipRect = {0, 0, 0, 0};
    std::vector<std::unique_ptr<GRAPHICS_ADAPTER>> m_Adapters;
    int32_t m_AdapterIndex = 0;
    HWND m_Window = nullptr;

private:
    std::recursive_mutex m_CriticalSection;
    // The last successful CreateDisplaySurfaces, for RecreateDisplaySurfaces.
    uint32_t m_SavedFlags = 0;
    int32_t m_SavedWidth = 0;
    int32_t m_SavedHeight = 0;
    bool m_SavedValid = false;
};

extern GRAPHICS_LIBRARY g_GraphicsLibrary;

// A short description of a DirectDraw result, with its name.
const char* DirectDrawErrorText(HRESULT result);

// Shown when DirectDraw cannot be made.
inline constexpr const char* DIRECTDRAW_MISSING_TEXT =
    "Unable to initialize DirectDraw.  Please ensure you have DirectX installed.\n";
