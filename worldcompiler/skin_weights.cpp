/*
 * Makes a skin in two passes over the vertices. The first clamps the influence count of each
 * entry, checks its weight total and scales it where that is possible; the second fills the rest
 * positions and normals. All three arrays have the length of the vertex list and share its index.
 */
#include "worldcompiler/skin_weights.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/matrix.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/mesh_import.h"

std::unique_ptr<MESH_SKIN> BuildSkinWeights(const std::vector<SKIN_ENTRY>& influences,
                                            const std::vector<IMPORT_VERTEX>& vertices, const MATRIX& matrix)
{
    std::unique_ptr<MESH_SKIN> skin(new (std::nothrow) MESH_SKIN());
    if (!skin)
        return nullptr;
    const size_t count = vertices.size();
    skin->m_VertexCount = int32_t(count);
    skin->m_Entries.assign(count, SKIN_ENTRY{});
    const size_t entries = std::min(count, influences.size());
    for (size_t j = 0; j < entries; ++j)
    {
        // Works on a copy, so the caller's influences keep their original weights.
        SKIN_ENTRY entry = influences[j];
        // The count bounds the loop over m_Weights below, so it is clamped before any use.
        entry.m_InfluenceCount = std::clamp<int32_t>(entry.m_InfluenceCount, 0, MAX_INFLUENCES);
        const float sum = entry.m_Weights[0] + entry.m_Weights[1] + entry.m_Weights[2] + entry.m_Weights[3];
        if (entry.m_InfluenceCount == 0)
            PrintCompilerMessage("BONES ERROR - no bones! Total bones weighting for [%d] = %.3f\n", int(j),
                                 double(sum));
        else if (sum == 0.0f)
            // Nothing to scale: the weights are reported and kept.
            PrintCompilerMessage("BONES ERROR - total bones weighting for [%d] = %.3f - left as it is\n", int(j),
                                 double(sum));
        else if (!(std::fabs(sum - 1.0f) <= 0.00001f))
        {
            // The negated comparison also brings a NaN total here, so it is reported too.
            PrintCompilerMessage("BONES ERROR - total bones weighting for [%d] = %.3f - Renormalising\n", int(j),
                                 double(sum));
            // With two influences of 0.5 and 0.3 the total is 0.8, the scale 1.25, and the weights
            // become 0.625 and 0.375.
            const float scale = 1.0f / sum;
            for (int k = 0; k < entry.m_InfluenceCount; ++k)
                entry.m_Weights[k] *= scale;
        }
        skin->m_Entries[j] = entry;
    }
    skin->m_RestPositions.resize(count);
    skin->m_RestNormals.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        TransformPoint(skin->m_RestPositions[i], vertices[i].m_Position, matrix);
        TransformNormal(skin->m_RestNormals[i], vertices[i].m_Normal, matrix);
    }
    return skin;
}
