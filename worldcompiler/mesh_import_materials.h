#pragma once
// Small helpers of the mesh import: comparing materials so that equal
// submaterials share one subset, wrapping texture coordinates into 0..1,
// and growing lists of 16-bit indices.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "worldcompiler/tile_records.h"

// True when both names are absent (null or empty), or both present and
// equal without regard to case.
bool NamesEqual(const char* a, const char* b);
bool NamesEqual(const std::string& a, const std::string& b);

// Everything a material record holds that decides how it draws: colours,
// shine, transparency, self-illumination, layer count, the null-texture and
// blend bytes, the per-submaterial texture records and the names of the
// diffuse, bump and generic map slots (names without regard to case).
bool MaterialsEqual(const MATERIAL_DATA& a, const MATERIAL_DATA& b);

// The index of the first material of the list equal to the one at `index`
// (`index` itself when none comes before it); -1 when `index` is outside the
// list. Null entries equal only null entries.
int FindEqualMaterial(const std::vector<std::unique_ptr<MATERIAL_DATA>>& materials, int index);

// The value brought into 0..1 by whole steps: above 1 it loses whole units
// down to (0, 1], below 0 it gains them up to [0, 1). Values too large for a
// float to hold a fraction give 1 (above) or 0 (below); NaN gives 0.
float WrapUnit(float value);

// Appends the value to the list at `index`, making the lists up to it when
// absent; false (nothing changed) for a negative index.
bool AppendToIndexList(std::vector<std::vector<uint16_t>>& lists, int index, uint16_t value);
