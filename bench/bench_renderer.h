#pragma once
// The one headless renderer of a benchmark program, made on first use on the
// offscreen driver with a back buffer of the size asked first. Without a
// device it says which benchmarks skip and its device stays null.
#include <cstdio>
#include <cstdlib>

#include "render/renderer.h"

enum class BENCH_RENDERER_END
{
    KEEP,           // left to the process's end
    DESTROY_AT_EXIT // destroyed by atexit, before the program's other statics
};

inline RENDERER* GetBenchRenderer(int width, int height, const char* skipping,
                                  BENCH_RENDERER_END end = BENCH_RENDERER_END::KEEP)
{
    static RENDERER* renderer = [&] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        RENDERER* made = CreateGlobalRenderer();
        if (end == BENCH_RENDERER_END::DESTROY_AT_EXIT)
            std::atexit(DestroyGlobalRenderer);
        if (!made->CreateDevice(nullptr, width, height, 0x605))
            std::fprintf(stderr, "no graphics device: %s\n", skipping);
        return made;
    }();
    return renderer;
}
