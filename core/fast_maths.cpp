/*
 * Approximates square roots by halving the binary exponent and looking up the upper mantissa bits
 * of the root. BuildSqrtTable fills one table for even exponents and one for odd ones; TableSqrt
 * builds them on first use, and s_tableBuilt tells that they are ready.
 */
#include "core/fast_maths.h"

#include <atomic>
#include <bit>
#include <cmath>

uint32_t g_SqrtTable[2 * SQRT_TABLE_ENTRIES];

namespace {

std::atomic<bool> s_tableBuilt{false};

uint32_t HighWord(double x) { return uint32_t(std::bit_cast<uint64_t>(x) >> 32); }

double FromWords(uint32_t high, uint32_t low) { return std::bit_cast<double>((uint64_t(high) << 32) | low); }

uint32_t MantissaBitsOfRoot(uint32_t highWord) { return HighWord(std::sqrt(FromWords(highWord, 0))) & 0xFFFFF; }

}  // namespace

void BuildSqrtTable()
{
    for (uint32_t i = 0; i < SQRT_TABLE_ENTRIES; ++i)
    {
        // Shifting by 7 puts the 13-bit index at the top of the 20 mantissa bits: i = 2048 gives
        // 0x3FF40000, which is 1.25.
        g_SqrtTable[i] = MantissaBitsOfRoot(0x3FF00000u | (i << 7));
        g_SqrtTable[SQRT_TABLE_ENTRIES + i] = MantissaBitsOfRoot(0x40000000u | (i << 7));
    }
    // Pairs with the acquire loads: a thread that sees the flag set also sees the entries.
    s_tableBuilt.store(true, std::memory_order_release);
}

double TableSqrt(double* x)
{
    if (!s_tableBuilt.load(std::memory_order_acquire))
        BuildSqrtTable();
    const uint64_t bits = std::bit_cast<uint64_t>(*x);
    const uint32_t high = uint32_t(bits >> 32);
    const uint32_t low = uint32_t(bits);
    const uint32_t exponentField = (high >> 20) & 0x7FF;
    if (bits == 0 || (high & 0x80000000u))
    {
        // Zero, and negatives (which would index the table with a bogus
        // exponent), give 0.
        *x = 0.0;
        return *x;
    }
    if (exponentField == 0x7FF)
        return *x;  // infinity or NaN
    if (exponentField == 0)
    {
        // Subnormal: the mantissa is not normalised, so scale by 2^54 first
        // and halve the exponent change afterwards (2^-27).
        double scaled = *x * 0x1p54;
        *x = TableSqrt(&scaled) * 0x1p-27;
        return *x;
    }
    const int e = int(exponentField) - 1023;
    uint32_t m = high & 0xFFFFF;
    // An odd exponent leaves a factor of 2 under the root, so bit 20 selects the second table: 9
    // is 1.125 * 2^3, entry 9216 holds the bits of 1.5, and the result is 1.5 * 2^1 = 3.
    if (e & 1)
        m |= 0x100000;
    const uint32_t entry = g_SqrtTable[m >> 7];
    // The shift rounds down, as the second table needs: 0.5 has e = -1 and gets exponent -1.
    const uint32_t newHigh = ((uint32_t((e >> 1) + 1023) << 20) & 0xFFF00000u) | entry;
    *x = FromWords(newHigh, low);
    return *x;
}

float TableSqrt(float value)
{
    double x = value;
    return float(TableSqrt(&x));
}

void PrintSqrtTable(FILE* out)
{
    if (!s_tableBuilt.load(std::memory_order_acquire))
        BuildSqrtTable();
    std::fputs("unsigned int sqrt_tab[] = {\n", out);
    const int count = 2 * SQRT_TABLE_ENTRIES;
    for (int i = 0; i < count - 1; ++i)
    {
        std::fprintf(out, "0x%x,", unsigned(g_SqrtTable[i]));
        if ((i + 1) % 9 == 0)
            std::fputc('\n', out);
    }
    std::fprintf(out, "0x%x\n", unsigned(g_SqrtTable[count - 1]));
    std::fputs("};\n", out);
}
