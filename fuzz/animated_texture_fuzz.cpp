// The frame list of ".ani" files: any bytes must parse without overrunning,
// and every name and line stays within the line limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "render/animated_texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto frames = ParseAnimationFrames(reinterpret_cast<const char*>(data), size);
    for (const ANIMATION_FRAME_LINE& frame : frames)
        if (frame.m_Name.empty() || frame.m_Name.size() > ANIMATION_LINE_LIMIT)
            std::abort();
    return 0;
}
