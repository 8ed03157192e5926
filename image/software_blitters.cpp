// The per-pixel work of the software blitters, one loop instantiated per pair
// of depth codes and per rule so the format switch stays out of the loop.
#include "image/software_blitters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "image/pixel_format.h"

// Resolves a clipped, possibly mirrored or stretched rectangle copy into one map per axis, then
// moves the pixels those maps name while converting between palette, 16-, 24- and 32-bit layouts.
// MapBlitAxis does the clipping, and a job carries one axis for columns, one for rows, the two
// surfaces and the tables its depths need. RunBlitPixels turns the job's depths, rule, key flag
// and column kind into template arguments step by step, ending in BlitRows, which trusts the axes
// and checks no coordinate itself. Plain one-to-one copies try ConvertRow for a whole row; other
// pixels go through ReadRaw and WritePixel.
void MapBlitAxis(int32_t destination, int32_t destinationSize, int32_t source, int32_t sourceSize, bool mirrored,
                 int32_t low, int32_t high, int32_t sourceExtent, BLIT_AXIS& axis)
{
    // The early returns below leave this fresh axis behind, so a mapping from an earlier call
    // cannot survive when nothing is visible.
    axis = BLIT_AXIS{};
    if (destinationSize <= 0 || sourceSize <= 0 || high <= low || sourceExtent <= 0)
        return;
    // Wide arithmetic: positions and sizes come from files and may be extreme.
    int64_t start = destination;
    int64_t count = destinationSize;
    int64_t skipped = 0;
    // Pixels cut off at the low side are remembered in skipped, because the source has to advance
    // by the same amount. With destination -5, size 20 and the range 0 to 10, skipped is 5 and
    // count 15, which the high side then cuts to 10.
    if (start < low)
    {
        skipped = int64_t(low) - start;
        count -= skipped;
        start = low;
    }
    if (start + count > high)
        count = int64_t(high) - start;
    if (count <= 0)
        return;

    if (sourceSize == destinationSize)
    {
        // The source pixel under the first visible destination pixel. Mirrored, the walk begins at
        // the source's last pixel and runs down, so skipped is subtracted instead of added.
        const int64_t first = mirrored ? int64_t(source) + sourceSize - 1 - skipped : int64_t(source) + skipped;
        int64_t kept = 0;
        int64_t end = count;
        if (!mirrored)
        {
            // The source may begin before its surface: kept counts the leading destination pixels
            // that have no source, and end stops where the source runs out. For first -3, the
            // first three pixels are dropped and the destination start moves by 3.
            if (first < 0)
                kept = -first;
            end = std::min(end, int64_t(sourceExtent) - first);
        }
        else
        {
            // Same trimming for a falling index. Source 6, size 4 and extent 8 give first 9, so
            // kept is 2, the count is 2 and the source pixels are 7 and 6.
            if (first >= sourceExtent)
                kept = first - sourceExtent + 1;
            // A falling index reaches pixel 0 after first + 1 steps.
            end = std::min(end, first + 1);
        }
        if (end <= kept)
            return;
        axis.m_Destination = int32_t(start + kept);
        axis.m_Count = int32_t(end - kept);
        if (!mirrored)
        {
            // A linear axis needs only its first source position. The table stays empty, and
            // BlitRows steps through memory instead of looking columns up.
            axis.m_Linear = true;
            axis.m_First = int32_t(first + kept);
            return;
        }
        axis.m_Source.resize(size_t(axis.m_Count));
        for (int32_t i = 0; i < axis.m_Count; ++i)
            axis.m_Source[size_t(i)] = int32_t(first - kept - i);
        return;
    }

    // Nearest-pixel stretch: a running source position, truncated toward zero.
    float step = float(sourceSize) / float(destinationSize);
    // Stretching 3 source pixels over 6 gives a step of 0.5 and the indices 0, 0, 1, 1, 2, 2.
    // Mirrored, the walk starts at 2 with step -0.5 and gives 2, 1, 1, 0, 0, 0.
    if (mirrored)
        step = -step;
    // Pixels clipped at the low side are jumped over in one multiplication, so the visible part
    // samples nearly the same positions as an unclipped stretch would.
    float position = float(mirrored ? int64_t(source) + sourceSize - 1 : int64_t(source)) + float(skipped) * step;
    bool started = false;
    for (int64_t i = 0; i < count; ++i, position += step)
    {
        // The bound is -1 and not 0 because truncation toward zero sends everything between -1 and
        // 0 to pixel 0; the mirrored example's last position, -0.5, depends on it. The test comes
        // before the cast, since converting a float outside the int32_t range is undefined.
        const bool inside = position > -1.0f && position < float(sourceExtent);
        const int32_t index = inside ? int32_t(position) : -1;
        if (inside && index >= 0 && index < sourceExtent)
        {
            if (!started)
            {
                // Leading positions outside the source are dropped by moving the destination
                // start, so that entry 0 of the table belongs to m_Destination.
                started = true;
                axis.m_Destination = int32_t(start + i);
            }
            axis.m_Source.push_back(index);
        }
        else if (started)
            break; // the mapping is monotonic: nothing further comes back inside
    }
    axis.m_Count = int32_t(axis.m_Source.size());
}

NEAREST_PALETTE_INDEX::NEAREST_PALETTE_INDEX(const std::array<BLIT_RGB, 256>& entries) : m_Entries(entries) {}

// Looks in a one-entry-per-slot cache and scans all 256 entries on a miss. Two colours sharing a
// slot merely replace each other, which costs a new scan but does not change the answer.
uint8_t NEAREST_PALETTE_INDEX::Find(uint8_t red, uint8_t green, uint8_t blue)
{
    const uint32_t colour = uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
    // The top 12 bits of the 32-bit product select one of 4096 slots; the multiplication wraps by
    // design of unsigned arithmetic.
    const uint32_t slot = ((colour * 2654435761u) >> 20) & 0xFFF;
    // The key is stored as colour + 1, which is at least 1, so a slot holding 0 matches no colour,
    // not even black.
    if (m_Keys[slot] == colour + 1)
        return m_Values[slot];
    int best = 0;
    int32_t bestDistance = INT32_MAX;
    for (int i = 0; i < 256; ++i)
    {
        const int32_t r = int32_t(m_Entries[size_t(i)].m_Red) - red;
        const int32_t g = int32_t(m_Entries[size_t(i)].m_Green) - green;
        const int32_t b = int32_t(m_Entries[size_t(i)].m_Blue) - blue;
        const int32_t distance = r * r + g * g + b * b;
        // The strict comparison lets the lowest index win a tie: between entries with red 0 and
        // red 2, a wanted red of 1 is at distance 1 from both and gets the earlier one. Distances
        // reach at most 3 * 255 * 255 = 195075.
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
            if (distance == 0)
                break;
        }
    }
    m_Keys[slot] = colour + 1;
    m_Values[slot] = uint8_t(best);
    return uint8_t(best);
}

void TranslucentWeights(float translucency, uint32_t& sourceWeight, uint32_t& destinationWeight)
{
    // Out-of-range or undefined weights would overflow a component.
    const float t = std::isnan(translucency) ? 0.0f : std::clamp(translucency, 0.0f, 1.0f);
    // Weights are in 1024ths and each is truncated, so their sum is at most 1024 and a blended
    // component cannot pass 255. Translucency 0.25 gives 768 and 256; 0.3 gives 716 and 307, a sum
    // of 1023, which turns 255 blended over 255 into 254.
    sourceWeight = uint32_t((1.0f - t) * 1024.0f);
    destinationWeight = uint32_t(t * 1024.0f);
}

namespace
{
constexpr int BytesOf(int depth)
{
    return depth == DEPTH_8 ? 1 : depth == DEPTH_555 || depth == DEPTH_565 ? 2 : depth == DEPTH_24 ? 3 : 4;
}

// Copying through memcpy lets the address be unaligned, which matters for 24-bit rows, where a
// pixel may start at any byte.
inline uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(uint8_t* p, uint32_t v)
{
    const uint16_t w = uint16_t(v);
    std::memcpy(p, &w, 2);
}
// The word takes the machine's byte order. The layouts built on it here, blue in the lowest byte,
// hold on little-endian processors.
inline uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The raw pixel: an index, a 16-bit word, or blue | green << 8 | red << 16
// (with a 32-bit pixel's fourth byte on top).
template <int D> inline uint32_t ReadRaw(const uint8_t* p)
{
    // A 24-bit pixel is assembled from single bytes, so the last pixel of a row does not cause a
    // read beyond it.
    if constexpr (D == DEPTH_8)
        return p[0];
    else if constexpr (D == DEPTH_555 || D == DEPTH_565)
        return Load16(p);
    else if constexpr (D == DEPTH_24)
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    else
        return Load32(p);
}

// The value a colour key is compared with: a 32-bit pixel's fourth byte does
// not count.
template <int D> inline uint32_t KeyOf(uint32_t raw)
{
    // Only the pixel is masked, not the key: a key for a 32-bit source must have 0 in its top byte
    // or it matches nothing.
    if constexpr (D == DEPTH_32)
        return raw & 0x00FFFFFFu;
    else
        return raw;
}

// 8-bit components; 16-bit words unpack with the saturating rule.
template <int D> inline BLIT_RGB RgbOf(uint32_t raw, const BLIT_PIXEL_JOB& job)
{
    BLIT_RGB c;
    // The palette is needed only when the source is 8-bit. Blends with an 8-bit destination are
    // not instantiated, so this is not asked to decode a destination index.
    if constexpr (D == DEPTH_8)
        c = (*job.m_SourcePalette)[raw & 0xFF];
    else if constexpr (D == DEPTH_555)
        Unpack555Saturating(uint16_t(raw), c.m_Red, c.m_Green, c.m_Blue);
    else if constexpr (D == DEPTH_565)
        Unpack565Saturating(uint16_t(raw), c.m_Red, c.m_Green, c.m_Blue);
    else
    {
        c.m_Blue = uint8_t(raw);
        c.m_Green = uint8_t(raw >> 8);
        c.m_Red = uint8_t(raw >> 16);
    }
    return c;
}

template <int D> inline void WriteRgb(uint8_t* q, const BLIT_RGB& c)
{
    // There is no 8-bit branch, so nothing would be stored for that depth; WriteCopy handles
    // palette destinations before coming here.
    if constexpr (D == DEPTH_555)
        Store16(q, Pack555(c.m_Red, c.m_Green, c.m_Blue));
    else if constexpr (D == DEPTH_565)
        Store16(q, Pack565(c.m_Red, c.m_Green, c.m_Blue));
    else if constexpr (D == DEPTH_24)
    {
        q[0] = c.m_Blue;
        q[1] = c.m_Green;
        q[2] = c.m_Red;
    }
    else if constexpr (D == DEPTH_32)
        Store32(q, uint32_t(c.m_Blue) | uint32_t(c.m_Green) << 8 | uint32_t(c.m_Red) << 16);
}

// The copying blitter's table of conversions.
template <int S, int D> inline void WriteCopy(uint8_t* q, uint32_t raw, const BLIT_PIXEL_JOB& job)
{
    if constexpr (D == DEPTH_8)
    {
        // Indices are copied as they are, without matching the two palettes. Any other source goes
        // through the nearest-colour search, so the job must then supply m_Nearest.
        if constexpr (S == DEPTH_8)
            q[0] = uint8_t(raw);
        else
        {
            const BLIT_RGB c = RgbOf<S>(raw, job);
            q[0] = job.m_Nearest->Find(c.m_Red, c.m_Green, c.m_Blue);
        }
    }
    else if constexpr (S == D)
    {
        if constexpr (D == DEPTH_24)
        {
            q[0] = uint8_t(raw);
            q[1] = uint8_t(raw >> 8);
            q[2] = uint8_t(raw >> 16);
        }
        else if constexpr (D == DEPTH_32)
            Store32(q, raw);
        else
            Store16(q, raw);
    }
    else if constexpr (D == DEPTH_555 || D == DEPTH_565)
    {
        // The m_Packed table holds ready destination words, one per index, and must match the
        // destination's 16-bit format. Between the two 16-bit formats red and green move together
        // while blue stays: 0xFFFF becomes 0x7FFF in 5-5-5, and 0x7FFF becomes 0xFFDF in 5-6-5. An
        // unused top bit of a 5-5-5 word is shifted out and lost in Store16.
        if constexpr (S == DEPTH_8)
            Store16(q, job.m_Packed[raw & 0xFF]);
        else if constexpr (S == DEPTH_565) // to 5-5-5: drop green's low bit
            Store16(q, ((raw >> 6) << 5) | (raw & 0x1F));
        else if constexpr (S == DEPTH_555) // to 5-6-5: green's low bit 0
            Store16(q, ((raw >> 5) << 6) | (raw & 0x1F));
        else
            WriteRgb<D>(q, RgbOf<S>(raw, job));
    }
    else
        WriteRgb<D>(q, RgbOf<S>(raw, job)); // 24- and 32-bit; a 32-bit destination gets 0 on top
}

template <int S, int D, BLIT_RULE R>
inline void WritePixel(uint8_t* q, uint32_t raw, const BLIT_PIXEL_JOB& job)
{
    if constexpr (R == BLIT_RULE::COPY)
        WriteCopy<S, D>(q, raw, job);
    else
    {
        const BLIT_RGB s = RgbOf<S>(raw, job);
        // Blending reads the destination first, so its old contents matter and the surface memory
        // must be readable.
        BLIT_RGB d = RgbOf<D>(ReadRaw<D>(q), job);
        if constexpr (R == BLIT_RULE::AVERAGE)
        {
            // The sum is widened before halving, so 255 and 254 give 254 instead of wrapping in
            // eight bits.
            d.m_Red = uint8_t((uint32_t(s.m_Red) + d.m_Red) >> 1);
            d.m_Green = uint8_t((uint32_t(s.m_Green) + d.m_Green) >> 1);
            d.m_Blue = uint8_t((uint32_t(s.m_Blue) + d.m_Blue) >> 1);
        }
        else
        {
            // Dividing by 1024 is the shift by 10, so weights of 512 each turn 200 over 100 into
            // 150. The two weights must not add up to more than 1024, which TranslucentWeights
            // ensures.
            const uint32_t ws = job.m_SourceWeight, wd = job.m_DestinationWeight;
            d.m_Red = uint8_t((s.m_Red * ws + d.m_Red * wd) >> 10);
            d.m_Green = uint8_t((s.m_Green * ws + d.m_Green * wd) >> 10);
            d.m_Blue = uint8_t((s.m_Blue * ws + d.m_Blue * wd) >> 10);
        }
        WriteRgb<D>(q, d);
    }
}

inline uint16_t PackWord(int D, uint32_t red, uint32_t green, uint32_t blue)
{
    // Components must be 0 to 255. Red 255, green 128, blue 0 gives 0x7C00 | 0x0200 = 0x7E00 in
    // 5-5-5 and 0xF800 | 0x0400 = 0xFC00 in 5-6-5.
    return D == DEPTH_555 ? uint16_t((red & 0xF8) << 7 | (green & 0xF8) << 2 | blue >> 3)
                          : uint16_t((red & 0xF8) << 8 | (green & 0xFC) << 3 | blue >> 3);
}

#if defined(__x86_64__) || defined(__i386__)
// 24-bit rows to 16-bit ones sixteen pixels at a time, where the processor
// can shuffle bytes; returns how many pixels it did.
template <int D> __attribute__((target("ssse3"))) int32_t Convert24To16Wide(const uint8_t* in, uint8_t* out, int32_t count)
{
    // The processor is asked once per instantiation. The target attribute lets only this function
    // use the instructions, so the test must come before any of them runs.
    static const bool usable = __builtin_cpu_supports("ssse3");
    if (!usable)
        return 0;
    // Where each pixel's blue, green and red bytes lie in the three 16-byte
    // blocks of sixteen 24-bit pixels (-1: none).
    const __m128i blue0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    // A -1 makes the shuffle write 0, so the results of the three blocks can be joined with OR.
    // Pixel 6, for example, has its blue at byte 18, which is byte 2 of the second block, and
    // lands in position 6.
    const __m128i blue1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i blue2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    const __m128i green0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i green1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i green2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    const __m128i red0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i red1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
    const __m128i red2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
    const __m128i zero = _mm_setzero_si128();
    const __m128i redMask = _mm_set1_epi16(0xF8);
    // Green keeps five bits in 5-5-5 and six in 5-6-5; the shifts of 2 and 3 in pack go with these
    // masks.
    const __m128i greenMask = _mm_set1_epi16(D == DEPTH_555 ? 0xF8 : 0xFC);
    auto pack = [&](__m128i r, __m128i g, __m128i b) {
        r = _mm_and_si128(r, redMask);
        g = _mm_and_si128(g, greenMask);
        b = _mm_srli_epi16(b, 3);
        if constexpr (D == DEPTH_555)
            return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 7), _mm_slli_epi16(g, 2)), b);
        else
            return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 8), _mm_slli_epi16(g, 3)), b);
    };
    int32_t i = 0;
    // Each round reads exactly 48 bytes and writes 32, and runs only when sixteen whole pixels
    // remain, so neither row is overrun.
    for (; i + 16 <= count; i += 16, in += 48, out += 32)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        const __m128i blue = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, blue0), _mm_shuffle_epi8(b, blue1)),
                                          _mm_shuffle_epi8(c, blue2));
        const __m128i green = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, green0), _mm_shuffle_epi8(b, green1)),
                                           _mm_shuffle_epi8(c, green2));
        const __m128i red = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, red0), _mm_shuffle_epi8(b, red1)),
                                         _mm_shuffle_epi8(c, red2));
        // Interleaving with zero widens bytes to 16-bit lanes, giving the shifts in pack room; the
        // low half holds pixels 0 to 7 and the high half 8 to 15.
        const __m128i low = pack(_mm_unpacklo_epi8(red, zero), _mm_unpacklo_epi8(green, zero),
                                 _mm_unpacklo_epi8(blue, zero));
        const __m128i high = pack(_mm_unpackhi_epi8(red, zero), _mm_unpackhi_epi8(green, zero),
                                  _mm_unpackhi_epi8(blue, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), high);
    }
    return i;
}
#endif

// Plain conversions of whole rows between the true-colour formats, four
// pixels at a time with whole-word loads and stores: the large pictures of
// the program go through these. False when the pair has no such row.
template <int S, int D> bool ConvertRow(const uint8_t* in, uint8_t* out, int32_t count)
{
    if constexpr (S == DEPTH_24 && (D == DEPTH_555 || D == DEPTH_565))
    {
        int32_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
        // The wide loop moved its own copies of the pointers, so both are advanced here by the
        // pixels it finished. The loops below handle what is left, or the whole row if it returned
        // 0.
        i = Convert24To16Wide<D>(in, out, count);
        in += ptrdiff_t(i) * 3;
        out += ptrdiff_t(i) * 2;
#endif
        for (; i + 4 <= count; i += 4, in += 12, out += 8)
        {
            // Four pixels fill three words, lowest byte first: w0 is B0 G0 R0 B1, w1 is G1 R1 B2
            // G2, w2 is R2 B3 G3 R3. The packed words are held in 64 bits so they can be shifted
            // into place for one store.
            const uint32_t w0 = Load32(in), w1 = Load32(in + 4), w2 = Load32(in + 8);
            const uint64_t p0 = PackWord(D, (w0 >> 16) & 0xFF, (w0 >> 8) & 0xFF, w0 & 0xFF);
            const uint64_t p1 = PackWord(D, (w1 >> 8) & 0xFF, w1 & 0xFF, w0 >> 24);
            const uint64_t p2 = PackWord(D, w2 & 0xFF, w1 >> 24, (w1 >> 16) & 0xFF);
            const uint64_t p3 = PackWord(D, w2 >> 24, (w2 >> 16) & 0xFF, (w2 >> 8) & 0xFF);
            const uint64_t four = p0 | p1 << 16 | p2 << 32 | p3 << 48;
            std::memcpy(out, &four, 8);
        }
        for (; i < count; ++i, in += 3, out += 2)
            Store16(out, PackWord(D, in[2], in[1], in[0]));
        return true;
    }
    else if constexpr (S == DEPTH_32 && (D == DEPTH_555 || D == DEPTH_565))
    {
        for (int32_t i = 0; i < count; ++i, in += 4, out += 2)
        {
            const uint32_t w = Load32(in);
            Store16(out, PackWord(D, (w >> 16) & 0xFF, (w >> 8) & 0xFF, w & 0xFF));
        }
        return true;
    }
    else if constexpr (S == DEPTH_32 && D == DEPTH_24)
    {
        int32_t i = 0;
        for (; i + 4 <= count; i += 4, in += 16, out += 12)
        {
            // The fourth bytes are masked off because they would otherwise be ORed into the
            // neighbouring pixel when four pixels are squeezed into three words.
            const uint32_t a = Load32(in) & 0xFFFFFF, b = Load32(in + 4) & 0xFFFFFF, c = Load32(in + 8) & 0xFFFFFF,
                           d = Load32(in + 12) & 0xFFFFFF;
            Store32(out, a | b << 24);
            Store32(out + 4, b >> 8 | c << 16);
            Store32(out + 8, c >> 16 | d << 8);
        }
        for (; i < count; ++i, in += 4, out += 3)
        {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
        return true;
    }
    else if constexpr (S == DEPTH_24 && D == DEPTH_32)
    {
        int32_t i = 0;
        for (; i + 4 <= count; i += 4, in += 12, out += 16)
        {
            const uint32_t w0 = Load32(in), w1 = Load32(in + 4), w2 = Load32(in + 8);
            Store32(out, w0 & 0xFFFFFF);
            // The second pixel has its blue at the top of w0 and its green and red at the bottom
            // of w1. The masks clear the fourth byte; the last pixel needs none, as its shift
            // brings in zeros.
            Store32(out + 4, (w0 >> 24 | w1 << 8) & 0xFFFFFF);
            Store32(out + 8, (w1 >> 16 | w2 << 16) & 0xFFFFFF);
            Store32(out + 12, w2 >> 8);
        }
        for (; i < count; ++i, in += 3, out += 4)
            Store32(out, uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16);
        return true;
    }
    else
    {
        (void)in, (void)out, (void)count;
        // Nothing has been written at this point, so the caller can still do the row pixel by
        // pixel.
        return false;
    }
}

template <int S, int D, BLIT_RULE R, bool KEYED, bool LINEAR> void BlitRows(const BLIT_PIXEL_JOB& job)
{
    constexpr int sourceBytes = BytesOf(S);
    constexpr int destinationBytes = BytesOf(D);
    const BLIT_AXIS& columns = *job.m_Columns;
    const BLIT_AXIS& rows = *job.m_Rows;
    const int32_t count = columns.m_Count;
    const uint32_t key = job.m_Key;
    for (int32_t row = 0; row < rows.m_Count; ++row)
    {
        // Row offsets are widened to ptrdiff_t before multiplying by the pitch, so a large surface
        // does not overflow 32-bit arithmetic.
        const uint8_t* source = job.m_Source.m_Pixels + ptrdiff_t(rows.SourceAt(row)) * job.m_Source.m_Pitch;
        uint8_t* destination = job.m_Destination.m_Pixels +
                               ptrdiff_t(rows.m_Destination + row) * job.m_Destination.m_Pitch +
                               ptrdiff_t(columns.m_Destination) * destinationBytes;
        // Only this combination allows whole rows: a key needs a test per pixel, a blend needs the
        // destination, and a mirrored or stretched axis does not read neighbouring pixels in
        // order.
        if constexpr (LINEAR && !KEYED && R == BLIT_RULE::COPY)
            if (ConvertRow<S, D>(source + ptrdiff_t(columns.m_First) * sourceBytes, destination, count))
                continue;
        if constexpr (LINEAR)
        {
            const uint8_t* in = source + ptrdiff_t(columns.m_First) * sourceBytes;
            for (int32_t i = 0; i < count; ++i, in += sourceBytes, destination += destinationBytes)
            {
                const uint32_t raw = ReadRaw<S>(in);
                // The key is compared with the raw source value before any conversion, so it must
                // be in the source's own format, an index for 8-bit sources. A match leaves the
                // destination untouched, while the loop header still advances both positions.
                if constexpr (KEYED)
                    if (KeyOf<S>(raw) == key)
                        continue;
                WritePixel<S, D, R>(destination, raw, job);
            }
        }
        else
        {
            // The table holds absolute source columns, so source stays at the start of its row and
            // only the destination pointer advances.
            const int32_t* sourceColumns = columns.m_Source.data();
            for (int32_t i = 0; i < count; ++i, destination += destinationBytes)
            {
                const uint32_t raw = ReadRaw<S>(source + ptrdiff_t(sourceColumns[i]) * sourceBytes);
                if constexpr (KEYED)
                    if (KeyOf<S>(raw) == key)
                        continue;
                WritePixel<S, D, R>(destination, raw, job);
            }
        }
    }
}

template <int S, int D, BLIT_RULE R> void RunRule(const BLIT_PIXEL_JOB& job)
{
    // Only the column axis picks the loop; rows go through SourceAt in either case, so a
    // vertically mirrored copy can still use whole-row conversion.
    const bool linear = job.m_Columns->m_Linear;
    if (job.m_Keyed)
        linear ? BlitRows<S, D, R, true, true>(job) : BlitRows<S, D, R, true, false>(job);
    else
        linear ? BlitRows<S, D, R, false, true>(job) : BlitRows<S, D, R, false, false>(job);
}

template <int S, int D> void RunDepths(const BLIT_PIXEL_JOB& job)
{
    // Blends involving palette indices only copy.
    if constexpr (S == DEPTH_8 || D == DEPTH_8)
        RunRule<S, D, BLIT_RULE::COPY>(job);
    else if (job.m_Rule == BLIT_RULE::AVERAGE)
        RunRule<S, D, BLIT_RULE::AVERAGE>(job);
    else if (job.m_Rule == BLIT_RULE::TRANSLUCENT)
        RunRule<S, D, BLIT_RULE::TRANSLUCENT>(job);
    else
        RunRule<S, D, BLIT_RULE::COPY>(job);
}

template <int S> void RunSource(const BLIT_PIXEL_JOB& job)
{
    switch (job.m_Destination.m_Depth)
    {
    case DEPTH_8: RunDepths<S, DEPTH_8>(job); break;
    case DEPTH_555: RunDepths<S, DEPTH_555>(job); break;
    case DEPTH_565: RunDepths<S, DEPTH_565>(job); break;
    case DEPTH_24: RunDepths<S, DEPTH_24>(job); break;
    case DEPTH_32: RunDepths<S, DEPTH_32>(job); break;
    default: break;
    }
}
} // namespace

void RunBlitPixels(const BLIT_PIXEL_JOB& job)
{
    // This is the only check made here. The palette, packed table or nearest-colour object that
    // the pair of depths calls for must already be set in the job.
    if (!job.m_Columns || !job.m_Rows || job.m_Columns->m_Count <= 0 || job.m_Rows->m_Count <= 0)
        return;
    switch (job.m_Source.m_Depth)
    {
    case DEPTH_8: RunSource<DEPTH_8>(job); break;
    case DEPTH_555: RunSource<DEPTH_555>(job); break;
    case DEPTH_565: RunSource<DEPTH_565>(job); break;
    case DEPTH_24: RunSource<DEPTH_24>(job); break;
    case DEPTH_32: RunSource<DEPTH_32>(job); break;
    // An unknown depth code draws nothing, and RunSource treats the destination's the same way.
    default: break;
    }
}
