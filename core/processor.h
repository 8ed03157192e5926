#pragma once
// Processor feature probe, run once at start-up as the maths library step.

#include <cstdint>

enum CPU_FEATURE : uint32_t
{
    CPU_FEATURE_MMX = 0x1,
    CPU_FEATURE_SSE = 0x2,
    CPU_FEATURE_SSE2 = 0x4,
    CPU_FEATURE_3DNOW = 0x8,
};

// The process-wide feature word: 0 until DetectCpuFeatures runs; written once
// on the main thread at start-up and only read afterwards (tests may reset it).
extern uint32_t g_CpuFeatures;

// Fills g_CpuFeatures and the square-root tables; always succeeds (1).
int DetectCpuFeatures();
// 1 when the processor answers the identification instruction, else 0.
int IsCpuidAvailable();
// 1 when the instruction set of that feature bit is present, else 0; any
// value other than the four feature bits succeeds.
int ProbeInstructionSet(uint32_t bit);

// The frame loop asks for 24-bit floating-point precision around each frame.
// On x86-64 float arithmetic runs in SSE registers at single precision
// already, so there is no precision-control word to set: both calls are
// no-ops kept so the loop reads as designed.
uint32_t SetSinglePrecision();
void RestoreFloatPrecision(uint32_t saved);
