#pragma once
// The skin of an imported mesh from per-vertex bone influences: weights
// copied and brought back to a total of 1, rest positions and normals taken
// through the object's matrix.

#include <memory>
#include <vector>

#include "scene/mesh_records.h"

class MATRIX;
struct IMPORT_VERTEX;

// One skin entry per influence entry (entries beyond the vertex records are
// left out, vertices without one get an empty entry). Influence counts are
// kept within 0..4. An entry with no bones, or whose weights do not add up
// to 1, is reported; weights adding up to 0 cannot be scaled and stay as
// they are. Null only when memory runs out.
std::unique_ptr<MESH_SKIN> BuildSkinWeights(const std::vector<SKIN_ENTRY>& influences,
                                            const std::vector<IMPORT_VERTEX>& vertices, const MATRIX& matrix);
