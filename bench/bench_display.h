#pragma once
// The small off-screen display the 2D benchmarks draw their surfaces on,
// made once per program. False when the graphics library cannot start.
#include "image/graphics_library.h"
#include "platform/ddraw/ddraw.h"

inline bool BenchDisplay()
{
    static const bool ready = [] {
        DirectDrawSetDisplaySize(64, 48);
        return g_GraphicsLibrary.Initialise(nullptr, 1) == 1;
    }();
    return ready;
}
