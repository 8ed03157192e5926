#pragma once
// Table-driven square root: one table read and integer operations. The index
// uses the top 13 mantissa bits, so the relative error is about 2^-14.

#include <cstdint>
#include <cstdio>

constexpr int SQRT_TABLE_ENTRIES = 8192;

// Two tables one after the other: entry i of the first holds the upper 20
// mantissa bits of sqrt(1 + i/8192), of the second those of sqrt(2 (1 + i/8192)).
extern uint32_t g_SqrtTable[2 * SQRT_TABLE_ENTRIES];

// Fills both tables (start-up does it; TableSqrt also does on first use).
void BuildSqrtTable();

// Replaces the double at x by its approximate square root and returns it.
// The low word of the result is the input's low word. 0 and negative values
// give 0; infinity and NaN come back unchanged; subnormals are scaled first.
double TableSqrt(double* x);
float TableSqrt(float value);

// Writes both tables as a C array initialiser ("unsigned int sqrt_tab[] = {").
void PrintSqrtTable(FILE* out = stdout);
