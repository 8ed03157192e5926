/*
 * Deforms skinned meshes on the processor, from the bone matrices of a shared palette into a
 * locked vertex buffer. SkinMesh decides whether a mesh can be skinned and picks a pass by
 * g_SkinningMode; the pass gives RunPass a deform function to call between locking and unlocking
 * the buffers. The deform functions walk either the skin entries or the weight-sorted groups,
 * blend each vertex and store it through SKIN_TARGET::Write. The palette must hold the bones of
 * the mesh's tree before SkinMesh is called, because influences name bones by palette index.
 */
#include "core/file_reader.h" // before the device headers: see mesh_records.h
#include "scene/skinning.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "core/processor.h"
#include "render/renderer.h"
#include "scene/mesh.h"
#include "scene/weight_sorted_groups.h"

int32_t g_SkinningMode = SKINNING_WEIGHTSORTED;
BONE_PALETTE g_BonePalette;
SKINNING_SETTINGS g_SkinningSettings;

bool BONE_PALETTE::Append(const MATRIX& matrix)
{
    // The count is also the next free index, so with 256 matrices stored the last one sits at
    // index 255 and a further append changes nothing.
    if (m_Count >= BONE_PALETTE_CAPACITY)
        return false;
    m_Matrices[m_Count++] = matrix;
    return true;
}

void ResetSkinningState()
{
    g_SkinningMode = SKINNING_WEIGHTSORTED;
    g_BonePalette.Reset();
    g_SkinningSettings = SKINNING_SETTINGS{};
}

int SelectSkinningMode(const char* name)
{
    // The position of a name in this table is its SKINNING_MODE value, so the two orders must stay
    // the same: "software_simple" matches index 1, SKINNING_SIMPLE.
    static const char* const names[] = {"SOFTWARE_ORIGINAL", "SOFTWARE_SIMPLE", "SOFTWARE_WEIGHTSORTED",
                                        "SOFTWARE_WEIGHTSORTED_SSE"};
    int result = 1;
    for (int i = 0; name && i < 4; ++i)
        if (strcasecmp(name, names[i]) == 0)
        {
            g_SkinningMode = i;
            result = 0;
        }
    // Checked after the loop so that it covers the mode just chosen. Asking for the SSE mode
    // without the processor feature leaves mode 2 in force and still answers 0, since the name was
    // known.
    if (g_SkinningMode == SKINNING_WEIGHTSORTED_SSE && !(g_CpuFeatures & CPU_FEATURE_SSE))
        g_SkinningMode = SKINNING_WEIGHTSORTED;
    return result;
}

void AccumulateWeightedMatrix(MATRIX& out, const MATRIX& m, float w)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] += w * m.m[r][c];
}

void StoreWeightedMatrix(MATRIX& out, const MATRIX& m, float w)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = w * m.m[r][c];
}

namespace
{

// The locked outputs of one pass, written in the mesh's own vertex layout.
struct SKIN_TARGET
{
    // The mesh is not owned. Both pointers are valid only while RunPass holds the locks.
    MESH* m_Mesh = nullptr;
    uint8_t* m_Vertices = nullptr;
    float* m_Tangents = nullptr; // 3 floats per vertex, or null
    // Byte offsets inside one vertex; -1 means the layout has no such field and Write skips it.
    int m_NormalOffset = -1;
    int m_ColourOffset = -1;
    int m_TexCoordOffset = 0;
    int m_Sets = 0;

    // Stores one finished vertex. The buffer was locked with D3DLOCK_DISCARD, which drops its old
    // contents, so the constant colour and the unchanged texture coordinates have to be written
    // again with every pass.
    void Write(int v, const VECTOR3& position, const VECTOR3& normal, const VECTOR3& tangent) const
    {
        uint8_t* vertex = m_Vertices + size_t(v) * size_t(m_Mesh->m_VertexStride);
        const float p[3] = {position.x, position.y, position.z};
        std::memcpy(vertex, p, 12);
        if (m_NormalOffset >= 0)
        {
            const float n[3] = {normal.x, normal.y, normal.z};
            std::memcpy(vertex + m_NormalOffset, n, 12);
        }
        if (m_ColourOffset >= 0)
        {
            const uint32_t white = 0xFFFFFFFFu;
            std::memcpy(vertex + m_ColourOffset, &white, 4);
        }
        // Texture coordinates are two floats per set. With 2 sets, vertex 5 starts at float 20 and
        // copies 16 bytes; the size test skips the copy when the array ends before that.
        const size_t first = size_t(v) * size_t(2 * m_Sets);
        if (m_Sets > 0 && first + size_t(2 * m_Sets) <= m_Mesh->m_SkinnedTexCoords.size())
            std::memcpy(vertex + m_TexCoordOffset, m_Mesh->m_SkinnedTexCoords.data() + first, size_t(8 * m_Sets));
        if (m_Tangents)
        {
            m_Tangents[3 * v] = tangent.x;
            m_Tangents[3 * v + 1] = tangent.y;
            m_Tangents[3 * v + 2] = tangent.z;
        }
        // The cache receives the same position as the buffer, so processor-side code can read the
        // deformed shape without locking. RunPass has already sized it to the vertex count.
        m_Mesh->m_PositionCache[size_t(v)] = position;
    }
};

// A vertex beyond the tangent array gets a default vector, so the passes run unchanged on meshes
// without tangents.
VECTOR3 TangentOf(const MESH& mesh, int v)
{
    return size_t(v) < mesh.m_Tangents.size() ? mesh.m_Tangents[size_t(v)] : VECTOR3();
}

// p x M summed over the influences, each transformed separately.
void BlendSeparately(const VECTOR3& p, const VECTOR3& n, const VECTOR3& t, const BONE_WEIGHT* pairs, int count,
                     VECTOR3& position, VECTOR3& normal, VECTOR3& tangent)
{
    position = normal = tangent = VECTOR3();
    for (int j = 0; j < count; ++j)
    {
        const MATRIX& m = g_BonePalette[pairs[j].m_Bone];
        const float w = pairs[j].m_Weight;
        VECTOR3 a, b, c;
        TransformPoint(a, p, m);
        TransformNormal(b, n, m);
        TransformNormal(c, t, m);
        // Each bone's result counts by its weight: if one bone takes x to 2 with weight 0.75 and
        // another takes it to 6 with weight 0.25, the sum is 3.
        position += a * w;
        normal += b * w;
        tangent += c * w;
    }
}

// The same through one blended matrix.
void BlendMatrix(const VECTOR3& p, const VECTOR3& n, const VECTOR3& t, const BONE_WEIGHT* pairs, int count,
                 VECTOR3& position, VECTOR3& normal, VECTOR3& tangent)
{
    // Needs at least one pair, because the first is stored over whatever the matrix held and only
    // the others are added. The transforms are linear, so the result equals BlendSeparately up to
    // rounding, with one transform per vector instead of one per influence.
    MATRIX blended;
    StoreWeightedMatrix(blended, g_BonePalette[pairs[0].m_Bone], pairs[0].m_Weight);
    for (int j = 1; j < count; ++j)
        AccumulateWeightedMatrix(blended, g_BonePalette[pairs[j].m_Bone], pairs[j].m_Weight);
    TransformPoint(position, p, blended);
    TransformNormal(normal, n, blended);
    TransformNormal(tangent, t, blended);
}

// The factor that brings a vector to about unit length, given its squared length: 0.25 gives about
// 2. The SSE instruction is an estimate good to roughly 12 bits, so results differ slightly from
// the square-root branch.
float ApproximateReciprocalSquareRoot(float value)
{
#if defined(__SSE__)
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(value)));
#else
    return value > 0.0f ? 1.0f / std::sqrt(value) : INFINITY;
#endif
}

// The highest bone index the mesh's skin data names (entries and groups).
int HighestSkinBone(MESH& mesh)
{
    // -2 means not yet computed; BuildWeightSortedGroups puts it back after filling the groups. A
    // result of -1 means that no bone is named, and it is cached like any other.
    if (mesh.m_HighestSkinBone != -2)
        return mesh.m_HighestSkinBone;
    int highest = mesh.m_Skin ? mesh.m_Skin->GetHighestBone() : -1;
    if (mesh.m_GroupsBuilt)
        for (const WEIGHTED_VERTEX_GROUP& group : mesh.m_Groups)
            for (const BONE_WEIGHT& pair : group.m_Pairs)
                highest = std::max(highest, pair.m_Bone);
    mesh.m_HighestSkinBone = highest;
    return highest;
}

using DEFORM = void (*)(const SKIN_TARGET&, bool sse);

// The frame common to the passes: lock, deform, unlock.
bool RunPass(MESH* mesh, bool weightSorted, bool sse, DEFORM deform)
{
    if (!mesh->m_VertexBuffer)
        return false;
    // Must come before the cache is resized below: the grouping takes positions from
    // m_PositionCache where it has them and from the skin's rest positions otherwise, and freshly
    // sized entries would hide the rest positions. It also renumbers the texture coordinates that
    // Write copies.
    if (weightSorted && !mesh->m_GroupsBuilt)
        BuildWeightSortedGroups(mesh);
    void* vertices = nullptr;
    if (mesh->m_VertexBuffer->Lock(0, 0, &vertices, D3DLOCK_DISCARD) != D3D_OK || !vertices)
        return false;
    // Stays null when tangents are switched off or the mesh has no tangent buffer. Write then
    // skips them, and DeformGroups chooses its blending by the same pointer.
    void* tangents = nullptr;
    if (g_SkinningSettings.m_WriteTangents && mesh->m_TangentBuffer &&
        (mesh->m_TangentBuffer->Lock(0, 0, &tangents, D3DLOCK_DISCARD) != D3D_OK || !tangents))
    {
        // The vertex buffer is already locked here, so it has to be released before giving up.
        mesh->UnlockVertices();
        return false;
    }
    mesh->m_PositionCache.resize(size_t(mesh->m_VertexCount));
    mesh->m_HasPositionCache = true;
    SKIN_TARGET target;
    target.m_Mesh = mesh;
    target.m_Vertices = static_cast<uint8_t*>(vertices);
    target.m_Tangents = static_cast<float*>(tangents);
    target.m_NormalOffset = mesh->HasNormals() ? mesh->GetNormalOffset() : -1;
    target.m_ColourOffset = mesh->HasColourSlot() ? mesh->GetColourOffset() : -1;
    target.m_TexCoordOffset = mesh->GetTexCoordOffset();
    target.m_Sets = mesh->m_TexCoordSetCount;
    deform(target, sse);
    if (tangents)
        mesh->m_TangentBuffer->Unlock();
    return mesh->UnlockVertices();
}

// Handles vertex v through skin entry v, so it may run only on a mesh that EntriesMatchVertices
// accepts. The flag chooses between one blended matrix and separate transforms.
void DeformEntries(const SKIN_TARGET& target, bool simple)
{
    MESH& mesh = *target.m_Mesh;
    const MESH_SKIN& skin = *mesh.m_Skin;
    for (int v = 0; v < mesh.m_VertexCount; ++v)
    {
        const SKIN_ENTRY& entry = skin.m_Entries[size_t(v)];
        const VECTOR3& p = skin.m_RestPositions[size_t(v)];
        const VECTOR3& n = skin.m_RestNormals[size_t(v)];
        const VECTOR3 t = TangentOf(mesh, v);
        BONE_WEIGHT pairs[MAX_INFLUENCES];
        for (int j = 0; j < entry.m_InfluenceCount; ++j)
            pairs[j] = BONE_WEIGHT{entry.m_Bones[j], entry.m_Weights[j]};
        VECTOR3 position, normal, tangent;
        // This branch uses the weights as stored, even for a single influence, whereas the
        // branches below treat a single bone as full strength.
        if (simple)
        {
            MATRIX blended;
            StoreWeightedMatrix(blended, blended, 0.0f);
            for (int j = 0; j < entry.m_InfluenceCount; ++j)
                AccumulateWeightedMatrix(blended, g_BonePalette[pairs[j].m_Bone], pairs[j].m_Weight);
            TransformPoint(position, p, blended);
            TransformNormal(normal, n, blended);
            TransformNormal(tangent, t, blended);
        }
        else if (entry.m_InfluenceCount == 0)
        {
            // Without influences there is no bone to follow, so the rest values pass through
            // unchanged.
            position = p;
            normal = n;
            tangent = t;
        }
        else if (entry.m_InfluenceCount == 1)
        {
            const BONE_WEIGHT full{pairs[0].m_Bone, 1.0f};
            BlendSeparately(p, n, t, &full, 1, position, normal, tangent);
        }
        else
            BlendSeparately(p, n, t, pairs, entry.m_InfluenceCount, position, normal, tangent);
        target.Write(v, position, normal, tangent);
    }
}

// Relies on the numbering made by BuildWeightSortedGroups: the vertices with one influence come
// first, then those with two, three and four, then those with none. With groups of 10, 6, 0 and 2
// in a mesh of 20, the second group starts at vertex 10, the fourth at 16, and vertices 18 and 19
// stay at rest.
void DeformGroups(const SKIN_TARGET& target, bool sse)
{
    MESH& mesh = *target.m_Mesh;
    int first = 0;
    for (int k = 1; k <= 4; ++k)
    {
        const WEIGHTED_VERTEX_GROUP& group = mesh.m_Groups[k - 1];
        // Limits the group to the vertices still left, so that no write goes past the locked
        // buffer.
        const int count = std::min<int>(int(group.m_Count), mesh.m_VertexCount - first);
        for (int i = 0; i < count; ++i)
        {
            const int v = first + i;
            // Pairs lie flat, k to a vertex: in the group of three influences, vertex 4 owns pairs
            // 12 to 14.
            const BONE_WEIGHT* pairs = group.m_Pairs.data() + size_t(i) * size_t(k);
            VECTOR3 position, normal, tangent;
            const VECTOR3 t = TangentOf(mesh, v);
            if (k == 1)
            {
                // One bone moves its vertices at full strength.
                const BONE_WEIGHT full{pairs[0].m_Bone, 1.0f};
                BlendSeparately(group.m_Positions[size_t(i)], group.m_Normals[size_t(i)], t, &full, 1, position,
                                normal, tangent);
            }
            else if (target.m_Tangents)
                BlendMatrix(group.m_Positions[size_t(i)], group.m_Normals[size_t(i)], t, pairs, k, position, normal,
                            tangent);
            else
                BlendSeparately(group.m_Positions[size_t(i)], group.m_Normals[size_t(i)], t, pairs, k, position,
                                normal, tangent);
            // Blending two rotations shortens the normal, and this stretches it back to about unit
            // length. It applies to two-bone vertices in the SSE pass with tangents on; other
            // normals keep their blended length.
            if (sse && k == 2 && target.m_Tangents)
                normal *= ApproximateReciprocalSquareRoot(normal.LengthSquared());
            target.Write(v, position, normal, tangent);
        }
        first += count;
    }
    // Vertices without influences stay at rest.
    for (int v = first; v < mesh.m_VertexCount; ++v)
    {
        const VECTOR3 position = size_t(v) < mesh.m_GroupOrderPositions.size() ? mesh.m_GroupOrderPositions[size_t(v)]
                                                                                : VECTOR3();
        const VECTOR3 normal = size_t(v) < mesh.m_VertexRestNormals.size() ? mesh.m_VertexRestNormals[size_t(v)]
                                                                             : VECTOR3();
        target.Write(v, position, normal, TangentOf(mesh, v));
    }
}

// The per-entry passes address vertex v as skin entry v, which a regrouped
// mesh no longer matches: such a mesh is skinned from its groups.
bool EntriesMatchVertices(const MESH& mesh)
{
    // Grouping renumbers the mesh but leaves the skin entries in their old order, so m_GroupsBuilt
    // alone rules the entry passes out.
    return !mesh.m_GroupsBuilt && mesh.m_Skin && int(mesh.m_Skin->m_Entries.size()) == mesh.m_VertexCount &&
           int(mesh.m_Skin->m_RestPositions.size()) == mesh.m_VertexCount &&
           int(mesh.m_Skin->m_RestNormals.size()) == mesh.m_VertexCount;
}

} // namespace

bool SkinSoftwareOriginal(MESH* mesh)
{
    // A mesh grouped earlier under another mode lands here after a mode change and is still
    // skinned correctly from its groups.
    if (!EntriesMatchVertices(*mesh))
        return SkinSoftwareWeightSorted(mesh);
    return RunPass(mesh, false, false, [](const SKIN_TARGET& target, bool) { DeformEntries(target, false); });
}

bool SkinSoftwareSimple(MESH* mesh)
{
    if (!EntriesMatchVertices(*mesh))
        return SkinSoftwareWeightSorted(mesh);
    return RunPass(mesh, false, false, [](const SKIN_TARGET& target, bool) { DeformEntries(target, true); });
}

bool SkinSoftwareWeightSorted(MESH* mesh)
{
    return RunPass(mesh, true, false, DeformGroups);
}

bool SkinSoftwareWeightSortedSSE(MESH* mesh)
{
    return RunPass(mesh, true, true, DeformGroups);
}

bool SkinMesh(MESH* mesh)
{
    if (!mesh)
        return false;
    // A stamp of -1 marks a mesh that has not been through here yet. With m_Reskin off, any other
    // stamp ends the call with success and leaves the buffers as they are.
    if (!g_SkinningSettings.m_Reskin && mesh->m_SkinStamp != -1)
        return true;
    mesh->m_SkinStamp = int32_t(g_Renderer ? g_Renderer->GetFrameNumber() : g_SkinningSettings.m_FrameNumber);
    if (!(mesh->m_Flags & MESH_FLAG_SKINNED) || !mesh->m_Skin)
        return false;
    // Every bone the skin names must be in the palette the draw filled.
    if (HighestSkinBone(*mesh) >= g_BonePalette.GetCount())
        return false;
    bool done;
    switch (g_SkinningMode)
    {
    case SKINNING_ORIGINAL:
        done = SkinSoftwareOriginal(mesh);
        break;
    case SKINNING_SIMPLE:
        done = SkinSoftwareSimple(mesh);
        break;
    case SKINNING_WEIGHTSORTED:
        done = SkinSoftwareWeightSorted(mesh);
        break;
    case SKINNING_WEIGHTSORTED_SSE:
        done = SkinSoftwareWeightSortedSSE(mesh);
        break;
    // A mode outside the four deforms nothing and reports failure.
    default:
        return false;
    }
    // A pass that could not lock its buffers wrote nothing: not a success.
    if (!done)
        return false;
    // The deformed positions no longer fit the stored face planes, so their users must be told to
    // compute them again.
    if (g_SkinningSettings.m_MarkFacePlanes)
        mesh->m_FacePlanesStale = 1;
    mesh->m_Flags |= MESH_FLAG_SKIN_CHANGED;
    return true;
}
