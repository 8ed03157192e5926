/*
 * Asks the CPUID instruction which of four instruction sets the processor has, collects the
 * answers as bits of g_CpuFeatures and then builds the square-root table. Where CPUID is not
 * compiled in, the probes answer 0 and the word gains no bits, but the table is still built.
 */
#include "core/processor.h"

#include "core/fast_maths.h"

#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define VARNEL_HAVE_CPUID 1
#else
#define VARNEL_HAVE_CPUID 0
#endif

uint32_t g_CpuFeatures = 0;

int IsCpuidAvailable()
{
#if VARNEL_HAVE_CPUID
    return __get_cpuid_max(0, nullptr) != 0 ? 1 : 0;
#else
    return 0;
#endif
}

int ProbeInstructionSet(uint32_t bit)
{
#if VARNEL_HAVE_CPUID
    unsigned int a = 0, b = 0, c = 0, d = 0;
    switch (bit)
    {
    case CPU_FEATURE_MMX:
        return __get_cpuid(1, &a, &b, &c, &d) && (d & bit_MMX) ? 1 : 0;
    case CPU_FEATURE_SSE:
        return __get_cpuid(1, &a, &b, &c, &d) && (d & bit_SSE) ? 1 : 0;
    case CPU_FEATURE_SSE2:
        return __get_cpuid(1, &a, &b, &c, &d) && (d & bit_SSE2) ? 1 : 0;
    case CPU_FEATURE_3DNOW:
        // 3DNow! is reported in an extended leaf; __get_cpuid returns 0 when the processor lacks
        // that leaf, so d is not tested then.
        return __get_cpuid(0x80000001u, &a, &b, &c, &d) && (d & bit_3DNOW) ? 1 : 0;
    default:
        return 1;
    }
#else
    switch (bit)
    {
    case CPU_FEATURE_MMX:
    case CPU_FEATURE_SSE:
    case CPU_FEATURE_SSE2:
    case CPU_FEATURE_3DNOW:
        return 0;
    default:
        return 1;
    }
#endif
}

int DetectCpuFeatures()
{
    if (IsCpuidAvailable())
    {
        // Bits are only added: a repeated run keeps those already set.
        for (uint32_t bit : {CPU_FEATURE_MMX, CPU_FEATURE_SSE, CPU_FEATURE_SSE2, CPU_FEATURE_3DNOW})
            if (ProbeInstructionSet(bit))
                g_CpuFeatures |= bit;
    }
    BuildSqrtTable();
    return 1;
}

uint32_t SetSinglePrecision() { return 0; }

void RestoreFloatPrecision(uint32_t) {}
