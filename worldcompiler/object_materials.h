#pragma once
// The one material an embedded object is drawn with, gathered from the
// materials its faces use.

#include <cstdint>
#include <memory>
#include <vector>

#include "worldcompiler/tile_records.h"

// `references` holds each part's material (an index into `materials`) and
// `materialIds` each part's per-face material ids. Every face's material
// (the submaterial its id names, clamped to the last one, or the material
// itself when it has none) becomes a submaterial of the result, equal ones
// shared, and its id is rewritten to that submaterial's index. The result
// copies the colours of the first part's material and holds one texture
// record (names only) per submaterial. Null when a reference names no
// material or the lists do not match.
std::unique_ptr<MATERIAL_DATA> MergeObjectMaterials(const std::vector<int32_t>& references,
                                                    std::vector<std::vector<int32_t>>& materialIds,
                                                    const std::vector<std::unique_ptr<MATERIAL_DATA>>& materials);
