#pragma once
// The pixel work of the three software blitters on locked memory, apart from
// surfaces, locks and the display: how destination columns and rows map onto
// source columns and rows, and the per-pixel rules of each blitter.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// What a drawn destination pixel becomes.
enum class BLIT_RULE
{
    COPY,        // the source pixel converted to the destination's format
    TRANSLUCENT, // (source x Ws + destination x Wd) >> 10 per component
    AVERAGE,     // (source + destination) >> 1 per component
};

struct BLIT_RGB
{
    uint8_t m_Red = 0;
    uint8_t m_Green = 0;
    uint8_t m_Blue = 0;
};

// Which source column (or row) each drawn destination column (or row) reads.
// Only destination positions whose source lies inside the source picture are
// kept, so the mapping never reads outside either picture.
struct BLIT_AXIS
{
    int32_t m_Destination = 0; // first drawn destination position
    int32_t m_Count = 0;       // drawn positions; 0 draws nothing
    bool m_Linear = false;     // source = m_First + i (plain forward copy)
    int32_t m_First = 0;
    std::vector<int32_t> m_Source; // otherwise the source of each position
    int32_t SourceAt(int32_t i) const { return m_Linear ? m_First + i : m_Source[size_t(i)]; }
};

// Maps one axis. destination/destinationSize: where and how large the blit
// lands; source/sourceSize: where it reads; low/high: the destination bounds
// (high exclusive); sourceExtent: the source picture's size on this axis.
// Same sizes step one pixel at a time; different sizes sample the nearest
// source pixel with a step of sourceSize / destinationSize. A mirrored axis
// reads backwards from source + sourceSize - 1.
void MapBlitAxis(int32_t destination, int32_t destinationSize, int32_t source, int32_t sourceSize, bool mirrored,
                 int32_t low, int32_t high, int32_t sourceExtent, BLIT_AXIS& axis);

// The nearest entry of a palette to a colour (squared distance, lowest index
// on a tie), cached because pictures repeat their colours.
class NEAREST_PALETTE_INDEX
{
public:
    explicit NEAREST_PALETTE_INDEX(const std::array<BLIT_RGB, 256>& entries);
    uint8_t Find(uint8_t red, uint8_t green, uint8_t blue);

private:
    std::array<BLIT_RGB, 256> m_Entries;
    std::array<uint32_t, 4096> m_Keys{}; // colour + 1, 0 for an empty slot
    std::array<uint8_t, 4096> m_Values{};
};

// One locked picture.
struct BLIT_PLANE
{
    uint8_t* m_Pixels = nullptr;
    int32_t m_Pitch = 0;
    int m_Depth = 0; // depth code 1-5
};

struct BLIT_PIXEL_JOB
{
    BLIT_RULE m_Rule = BLIT_RULE::COPY;
    BLIT_PLANE m_Destination;
    BLIT_PLANE m_Source;
    const BLIT_AXIS* m_Columns = nullptr;
    const BLIT_AXIS* m_Rows = nullptr;
    bool m_Keyed = false;
    uint32_t m_Key = 0; // index, 16-bit word, or blue | green << 8 | red << 16
    uint32_t m_SourceWeight = 1024;
    uint32_t m_DestinationWeight = 0;
    // An 8-bit source's palette, and the same packed for a 16-bit destination.
    const std::array<BLIT_RGB, 256>* m_SourcePalette = nullptr;
    std::array<uint16_t, 256> m_Packed{};
    // Finds indices for an 8-bit destination fed by any other depth.
    NEAREST_PALETTE_INDEX* m_Nearest = nullptr;
};

// Draws every mapped pixel; the caller has locked both planes and checked the
// depth codes, palettes and mapping.
void RunBlitPixels(const BLIT_PIXEL_JOB& job);

// The translucent blitter's weights for a translucency t: trunc((1 - t) x 1024)
// and trunc(t x 1024).
void TranslucentWeights(float translucency, uint32_t& sourceWeight, uint32_t& destinationWeight);
