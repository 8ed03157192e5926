#pragma once
// The display of tests that draw into surfaces and read the pixels back:
// started on a small 32-bit memory primary, and ended with its settings.
#include "image/graphics_library.h"
#include "platform/ddraw/ddraw.h"

// Ends any earlier start first; false when the library did not start.
inline bool StartMemoryDisplay()
{
    g_GraphicsLibrary.Release(1);
    DirectDrawResetSettings();
    DirectDrawSetDisplaySize(64, 48);
    DirectDrawSetDisplayFormat(DDRAW_DISPLAY_FORMAT::X8R8G8B8);
    return g_GraphicsLibrary.Initialise(nullptr, 1) == 1;
}

inline void StopMemoryDisplay()
{
    g_GraphicsLibrary.Release(1);
    DirectDrawResetSettings();
}
