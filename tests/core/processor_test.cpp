/*
 * Checks processor feature detection, a table-driven square root and two random number generators
 * against independent references such as the CPUID instruction, std::sqrt and std::mt19937. The
 * feature flags and the shared random state are global, so the tests that use them set them at the
 * start and clear them at the end, which keeps the result independent of test order. TableSqrt,
 * when given a pointer, both returns the root and overwrites its argument, so x is loaded afresh
 * before each such call.
 */
#include "core/fast_maths.h"
#include "core/processor.h"
#include "core/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

TEST(PROCESSOR_TEST, DetectsFeatures)
{
    // Starting from zero proves that the bits checked below were set by this call.
    g_CpuFeatures = 0;
    EXPECT_EQ(DetectCpuFeatures(), 1);
#if defined(__x86_64__)
    EXPECT_EQ(IsCpuidAvailable(), 1);
    // Every x86-64 processor has MMX, SSE and SSE2.
    EXPECT_EQ(g_CpuFeatures & 0x7u, 0x7u);
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid returns 0 when the processor lacks the leaf; d is then not looked at and the
    // feature counts as absent.
    const bool has3dNow = __get_cpuid(0x80000001u, &a, &b, &c, &d) && (d & bit_3DNOW);
    EXPECT_EQ((g_CpuFeatures & CPU_FEATURE_3DNOW) != 0, has3dNow);
#endif
    EXPECT_EQ(ProbeInstructionSet(16), 1);
    EXPECT_EQ(SetSinglePrecision(), 0u);
    g_CpuFeatures = 0;
}

// Keeps the sign, the exponent and the top 20 mantissa bits of the double.
uint32_t HighWord(double x) { return uint32_t(std::bit_cast<uint64_t>(x) >> 32); }

TEST(TABLE_SQRT_TEST, ExactPointsAndSpecialValues)
{
    double x = 4.0;
    EXPECT_EQ(TableSqrt(&x), 2.0);
    EXPECT_EQ(x, 2.0);
    x = 0.25;
    EXPECT_EQ(TableSqrt(&x), 0.5);
    x = 0.0;
    EXPECT_EQ(TableSqrt(&x), 0.0);
    x = 2.0;
    TableSqrt(&x);
    EXPECT_EQ(HighWord(x), HighWord(std::sqrt(2.0)));  // the first 20 mantissa bits of the root
    EXPECT_EQ(uint32_t(std::bit_cast<uint64_t>(x)), 0u);

    // Out-of-range inputs give defined results.
    x = -4.0;
    EXPECT_EQ(TableSqrt(&x), 0.0);
    x = -0.0;
    EXPECT_EQ(TableSqrt(&x), 0.0);
    x = std::numeric_limits<double>::infinity();
    EXPECT_EQ(TableSqrt(&x), std::numeric_limits<double>::infinity());
    x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(TableSqrt(&x)));
    // This is 2^-1064, still a subnormal number, while its root 2^-532 is a normal one.
    x = std::numeric_limits<double>::denorm_min() * 1024.0;
    // Must be taken before the call below, which overwrites x.
    const double root = std::sqrt(x);
    EXPECT_NEAR(TableSqrt(&x) / root, 1.0, 1.0 / 8192);
}

TEST(TABLE_SQRT_TEST, RelativeErrorOverManyMagnitudes)
{
    double worst = 0.0;
    // The factor is no power of two, so the samples spread over many mantissas and over odd and
    // even exponents.
    for (double v = 1e-30; v < 1e30; v *= 1.37)
    {
        double x = v;
        const double error = std::fabs(TableSqrt(&x) / std::sqrt(v) - 1.0);
        worst = std::fmax(worst, error);
    }
    EXPECT_LT(worst, 1.0 / 8192);  // about 2^-14 expected
    EXPECT_NEAR(TableSqrt(2.0f), std::sqrt(2.0f), 1e-4f);
}

TEST(TABLE_SQRT_TEST, PrintsTheTables)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    PrintSqrtTable(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    ASSERT_EQ(text.rfind("unsigned int sqrt_tab[] = {\n0x0,", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 3), "};\n");
    size_t entries = 0, lines = 0;
    for (char ch : text)
    {
        // The header line holds no 'x', so each one found comes from the 0x prefix of an entry.
        entries += ch == 'x';
        lines += ch == '\n';
    }
    EXPECT_EQ(entries, 16384u);
    // One header line, 16383 / 9 = 1820 breaks after full rows of nine, one break after the last
    // four entries and one after the closing brace: 1823.
    EXPECT_EQ(lines, 1 + 16383 / 9 + 1 + 1);
    const size_t firstLine = text.find('\n') + 1;
    const size_t firstBreak = text.find('\n', firstLine);
    EXPECT_EQ(std::count(text.begin() + long(firstLine), text.begin() + long(firstBreak), ','), 9);
}

TEST(RANDOM_TEST, SharedSequence)
{
    ResetRandomState();
    // The classic sequence of a generator seeded with 1.
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected)
        EXPECT_EQ(Rand(), value);
    SeedRand(0);
    EXPECT_EQ(Rand(), 38);
    SeedRand(1);
    EXPECT_EQ(Rand(), 41);

    float highest = 0.0f;
    for (int i = 0; i < 200000; ++i)
    {
        const float u = RandomUnit();
        ASSERT_GE(u, 0.0f);
        highest = std::fmax(highest, u);
    }
    EXPECT_LE(highest, 1.0f);
    EXPECT_LE(32767.0f * 3.0518509e-05f, 1.0f);
    ResetRandomState();
}

TEST(RANDOM_TEST, MersenneTwister)
{
    MERSENNE_TWISTER seeded(4357), unseeded;
    // More draws than the 624 words of state, so the block is regenerated at least once.
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(seeded.Next(), unseeded.Next());

    // The standard library's engine with the same state gives the same words.
    uint32_t state[624];
    // This fill differs from the seeding std::mt19937 does itself, so the state is handed over
    // through its stream format.
    state[0] = 12345;
    for (int i = 1; i < 624; ++i)
        state[i] = state[i - 1] * 69069u;
    std::stringstream stream;
    for (uint32_t word : state)
        stream << word << ' ';
    // The position 624 marks all words as used, so the first draw generates a new block.
    stream << 624;
    std::mt19937 reference;
    stream >> reference;
    MERSENNE_TWISTER mine(12345);
    for (int i = 0; i < 1300; ++i)
        ASSERT_EQ(mine.Next(), reference()) << i;

    ResetRandomState();
    MERSENNE_TWISTER same(4357);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(RandomNumber(), same.Next());
    SeedRandom(12345);
    MERSENNE_TWISTER again(12345);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(RandomNumber(), again.Next());
    ResetRandomState();
}

}  // namespace
