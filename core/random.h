#pragma once
// Random numbers: the program's one 15-bit sequence (the C runtime's rand
// stand-in), and the Mersenne Twister (MT19937 with its original 1998 seeding)
// as a class and as one global generator.

#include <cstdint>
#include <memory>

constexpr int RAND_LIMIT = 32767;

// The next value of the program's shared sequence, 0 to 32767:
// state = state * 214013 + 2531011, value = (state >> 16) & 0x7FFF.
int Rand();
// Restarts the shared sequence (the sequence starts as if seeded with 1).
void SeedRand(uint32_t seed);
// Where the shared sequence stands: SeedRand with it goes on from there.
uint32_t GetRandState();
// Rand() * 1/32767 (the single-precision constant 3.0518509e-05): 0 to 1.
float RandomUnit();

class MERSENNE_TWISTER
{
public:
    static constexpr int STATE_WORDS = 624;
    static constexpr uint32_t DEFAULT_SEED = 4357;

    // No state yet; the first Next seeds with 4357.
    MERSENNE_TWISTER() = default;
    explicit MERSENNE_TWISTER(uint32_t seed) { Seed(seed); }
    virtual ~MERSENNE_TWISTER() = default;

    // state[0] = seed, state[i] = state[i - 1] * 69069. Allocates the state on
    // first use; when that fails nothing happens.
    void Seed(uint32_t seed);
    // The next tempered 32-bit output; 0 when no state could be allocated.
    uint32_t Next();

private:
    std::unique_ptr<uint32_t[]> m_State;
    int m_Index = 0;
};

// The global generator: never seeded until the first SeedRandom or
// RandomNumber (which seeds with 4357).
void SeedRandom(uint32_t seed);
uint32_t RandomNumber();

// Tests start clean: the shared 15-bit sequence as seeded with 1 and the
// global generator unseeded.
void ResetRandomState();
