/*
 * Reorders a skinned mesh so that vertices with the same number of influences lie together, sorted
 * by their first bone. BuildWeightSortedGroups sorts old vertex numbers into lists, fills the four
 * groups from the skin, and builds a table from old to new numbers. It then applies that table to
 * the mesh's per-vertex arrays, faces, split lists, index buffers and weighted sets, which must
 * all agree on one numbering. The skin itself keeps its old order.
 */
#include "scene/weight_sorted_groups.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "scene/mesh.h"

namespace
{

// The skin of the mesh being built, for the comparison.
const MESH_SKIN* s_SortSkin = nullptr;

// Moves each vertex's run of perVertex values to its new place, reading from a copy because the
// moves overlap. With perVertex 2, vertex 3 becoming 7 takes elements 6 and 7 to 14 and 15. An
// array too short for all vertices, such as an empty one, is left alone.
template <typename T>
void Renumber(std::vector<T>& values, const std::vector<int>& newNumber, size_t perVertex)
{
    if (values.size() < newNumber.size() * perVertex)
        return;
    const std::vector<T> old = values;
    for (size_t v = 0; v < newNumber.size(); ++v)
        for (size_t c = 0; c < perVertex; ++c)
            values[size_t(newNumber[v]) * perVertex + c] = old[v * perVertex + c];
}

} // namespace

// Orders two old vertex numbers by their first bone, negative when a's is lower. It works only
// while s_SortSkin is set.
int CompareVertexFirstBone(const int* a, const int* b)
{
    return s_SortSkin->m_Entries[size_t(*a)].m_Bones[0] - s_SortSkin->m_Entries[size_t(*b)].m_Bones[0];
}

void BuildWeightSortedGroups(MESH* mesh)
{
    if (!mesh || !mesh->m_Skin || mesh->m_GroupsBuilt)
        return;
    const MESH_SKIN& skin = *mesh->m_Skin;
    const int vertexCount = std::min<int>(mesh->m_VertexCount, int(skin.m_Entries.size()));
    // Every vertex needs an entry, a rest position and a rest normal. Otherwise the mesh is left
    // untouched and m_GroupsBuilt stays 0.
    if (vertexCount != mesh->m_VertexCount || skin.m_RestPositions.size() < size_t(vertexCount) ||
        skin.m_RestNormals.size() < size_t(vertexCount))
        return;

    std::vector<int> lists[5];
    for (int v = 0; v < vertexCount; ++v)
        lists[std::clamp(skin.m_Entries[size_t(v)].m_InfluenceCount, 0, 4)].push_back(v);
    // qsort passes no context to its comparison, so the skin travels through this static. The
    // order among vertices with equal first bones is unspecified.
    s_SortSkin = &skin;
    for (int k = 1; k <= 4; ++k)
        if (lists[k].size() > 1)
            std::qsort(lists[k].data(), lists[k].size(), sizeof(int), [](const void* a, const void* b) {
            return CompareVertexFirstBone(static_cast<const int*>(a), static_cast<const int*>(b));
        });
    s_SortSkin = nullptr;

    // Indexed by old number, holding the new one. Four vertices with influence counts 2, 0, 1, 1
    // and first bones 7 for vertex 2 and 3 for vertex 3 are renumbered 2, 3, 1, 0.
    std::vector<int> newNumber(size_t(vertexCount), 0);
    int next = 0;
    for (int k = 1; k <= 4; ++k)
    {
        WEIGHTED_VERTEX_GROUP& group = mesh->m_Groups[k - 1];
        group.Clear();
        group.m_Count = uint32_t(lists[k].size());
        group.m_Influences = uint32_t(k);
        for (int v : lists[k])
        {
            const SKIN_ENTRY& entry = skin.m_Entries[size_t(v)];
            group.m_Positions.push_back(skin.m_RestPositions[size_t(v)]);
            group.m_Normals.push_back(skin.m_RestNormals[size_t(v)]);
            for (int j = 0; j < k; ++j)
                group.m_Pairs.push_back(BONE_WEIGHT{entry.m_Bones[j], entry.m_Weights[j]});
            newNumber[size_t(v)] = next++;
        }
    }
    // Vertices without influences belong to no group: they follow the four
    // groups, so that no face or index is left naming another vertex.
    for (int v : lists[0])
        newNumber[size_t(v)] = next++;

    const size_t sets = size_t(mesh->m_TexCoordSetCount) * 2;
    Renumber(mesh->m_SkinnedTexCoords, newNumber, sets);
    // Faces name vertices by number, so they must follow the move to keep the same triangles.
    for (MESH_FACE& face : mesh->m_Faces)
        for (uint16_t& v : face.m_Vertices)
            if (v < vertexCount)
                v = uint16_t(newNumber[v]);
    Renumber(mesh->m_Tangents, newNumber, 1);
    Renumber(mesh->m_Binormals, newNumber, 1);
    Renumber(mesh->m_VertexRestNormals, newNumber, 1);
    Renumber(mesh->m_VertexTags, newNumber, 1);

    mesh->m_GroupOrderPositions.assign(size_t(vertexCount), VECTOR3());
    // Read by old number and written by new. DeformGroups takes the positions of vertices without
    // influences from here.
    for (int v = 0; v < vertexCount; ++v)
        mesh->m_GroupOrderPositions[size_t(newNumber[size_t(v)])] =
            size_t(v) < mesh->m_PositionCache.size() ? mesh->m_PositionCache[size_t(v)] : skin.m_RestPositions[size_t(v)];

    if (mesh->m_HasSplitLists)
    {
        std::vector<SPLIT_VERTEX_LIST> lists(mesh->m_SplitLists.size());
        for (size_t v = 0; v < mesh->m_SplitLists.size(); ++v)
        {
            SPLIT_VERTEX_LIST list = mesh->m_SplitLists[v];
            for (uint16_t& index : list.m_Vertices)
                if (index < vertexCount)
                    index = uint16_t(newNumber[index]);
            // A list moves to its vertex's new slot, and the indices inside it were renumbered
            // above; lists beyond the vertex count keep their slot.
            lists[v < newNumber.size() ? size_t(newNumber[v]) : v] = std::move(list);
        }
        mesh->m_SplitLists = std::move(lists);
    }

    for (MESH_SUBSET* subset : mesh->m_Subsets)
    {
        void* data = nullptr;
        if (!subset->m_IndexBuffer || subset->m_IndexCount == 0 ||
            subset->m_IndexBuffer->Lock(0, 0, &data, 0) != D3D_OK || !data)
            continue;
        for (int i = 0; i < subset->m_IndexCount; ++i)
        {
            if (subset->Is32Bit())
            {
                uint32_t& index = static_cast<uint32_t*>(data)[i];
                if (index < uint32_t(vertexCount))
                    index = uint32_t(newNumber[index]);
            }
            else
            {
                uint16_t& index = static_cast<uint16_t*>(data)[i];
                if (index < vertexCount)
                    index = uint16_t(newNumber[index]);
            }
        }
        subset->m_IndexBuffer->Unlock();
    }
    // Negative entries and those past the vertex count stay as they are.
    for (WEIGHTED_VERTEX_SET* set : mesh->m_WeightedSets)
        for (int32_t& v : set->m_Vertices)
            if (v >= 0 && v < vertexCount)
                v = newNumber[size_t(v)];
    // The whole-mesh index buffer is rebuilt from the renumbered faces on demand.
    if (mesh->m_IndexBuffer)
    {
        mesh->m_IndexBuffer->Release();
        mesh->m_IndexBuffer = nullptr;
    }
    // Set last, and it stops a second call from applying the old skin order to arrays that have
    // already moved.
    mesh->m_GroupsBuilt = 1;
    // Makes HighestSkinBone compute its answer again, now with the groups included.
    mesh->m_HighestSkinBone = -2;
}
