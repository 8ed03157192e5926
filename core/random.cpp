/*
 * Runs two unrelated generators: a 15-bit congruential sequence held in one word, and a 624-word
 * twister that the class and the global functions step through the same helpers. Seeding fills a
 * block and marks it used up, so the next draw regenerates all of it before handing out one
 * tempered word per call.
 */
#include "core/random.h"

#include <new>

namespace {

constexpr int N = MERSENNE_TWISTER::STATE_WORDS;
constexpr int M = 397;
constexpr uint32_t MATRIX_A = 0x9908B0DFu;
constexpr uint32_t UPPER_MASK = 0x80000000u;
constexpr uint32_t LOWER_MASK = 0x7FFFFFFFu;
// Differs from N, which means seeded but used up.
constexpr int UNSEEDED = N + 1;

uint32_t s_randState = 1;

uint32_t s_globalState[N];
int s_globalIndex = UNSEEDED;

void SeedState(uint32_t* state, uint32_t seed)
{
    state[0] = seed;
    for (int i = 1; i < N; ++i)
        state[i] = state[i - 1] * 69069u;
}

uint32_t Twist(uint32_t upper, uint32_t lower, uint32_t far)
{
    const uint32_t y = (upper & UPPER_MASK) | (lower & LOWER_MASK);
    return far ^ (y >> 1) ^ ((y & 1u) ? MATRIX_A : 0u);
}

void Regenerate(uint32_t* state)
{
    // Works in place, so the order matters: the first loop (k up to 226) reads old words M ahead,
    // the second reads words already renewed in this pass, and the last word wraps round to the
    // new word 0.
    int k = 0;
    for (; k < N - M; ++k)
        state[k] = Twist(state[k], state[k + 1], state[k + M]);
    for (; k < N - 1; ++k)
        state[k] = Twist(state[k], state[k + 1], state[k + M - N]);
    state[N - 1] = Twist(state[N - 1], state[0], state[M - 1]);
}

uint32_t Temper(uint32_t y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

// One step of a generator whose state exists.
uint32_t NextFrom(uint32_t* state, int& index)
{
    if (index >= N)
    {
        Regenerate(state);
        index = 0;
    }
    return Temper(state[index++]);
}

}  // namespace

int Rand()
{
    // From state 1 this gives 2745024, whose upper half is 41.
    s_randState = s_randState * 214013u + 2531011u;
    return int((s_randState >> 16) & 0x7FFFu);
}

void SeedRand(uint32_t seed) { s_randState = seed; }

uint32_t GetRandState() { return s_randState; }

float RandomUnit() { return float(Rand()) * 3.0518509e-05f; }

void MERSENNE_TWISTER::Seed(uint32_t seed)
{
    if (!m_State)
    {
        m_State.reset(new (std::nothrow) uint32_t[N]);
        if (!m_State)
            return;
    }
    SeedState(m_State.get(), seed);
    m_Index = N;
}

uint32_t MERSENNE_TWISTER::Next()
{
    if (!m_State)
    {
        Seed(DEFAULT_SEED);
        if (!m_State)
            return 0;
    }
    return NextFrom(m_State.get(), m_Index);
}

void SeedRandom(uint32_t seed)
{
    SeedState(s_globalState, seed);
    s_globalIndex = N;
}

uint32_t RandomNumber()
{
    if (s_globalIndex == UNSEEDED)
        SeedRandom(MERSENNE_TWISTER::DEFAULT_SEED);
    return NextFrom(s_globalState, s_globalIndex);
}

void ResetRandomState()
{
    s_randState = 1;
    // The old words can stay: SeedRandom overwrites them before they are read.
    s_globalIndex = UNSEEDED;
}
