#pragma once
// The set-up shared by the hypertext fuzz targets: a display started once per
// process on a memory primary, memory surfaces for views to draw on, and a
// view whose typed text uses a known fixed-width face.
#include <cstdint>
#include <memory>

#include "hypertext/hypertext_view.h"
#include "image/graphics_library.h"
#include "image/surface.h"
#include "platform/ddraw/ddraw.h"

// The display every surface belongs to; false when it cannot be started.
inline bool StartHypertextDisplay()
{
    static const bool ready = [] {
        g_GraphicsLibrary.Release(1);
        DirectDrawResetSettings();
        DirectDrawSetDisplaySize(64, 48);
        DirectDrawSetDisplayFormat(DDRAW_DISPLAY_FORMAT::X8R8G8B8);
        return g_GraphicsLibrary.Initialise(nullptr, 1) == 1;
    }();
    return ready;
}

// A page of the display's format, or null when it cannot be made.
inline std::unique_ptr<SURFACE> MakeHypertextPage(int32_t width, int32_t height)
{
    auto surface = std::make_unique<SURFACE>();
    if (surface->Create(SURFACE_CONVERT_TO_DISPLAY, width, height) != 1)
        return nullptr;
    return surface;
}

// A view that types in 10-point Courier New.
inline HYPERTEXT_REF<HYPERTEXT_VIEW> MakeHypertextView()
{
    auto font = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT);
    font->m_FaceName = "Courier New";
    font->m_Size = 10;
    auto view = HYPERTEXT_REF<HYPERTEXT_VIEW>::Adopting(new HYPERTEXT_VIEW);
    view->SetInsertionFont(font.Get());
    return view;
}
