/*
 * Deforms small skinned meshes with a palette of known translations and compares the resulting
 * vertices with sums worked out by hand. A test makes a mesh, fills the palette, selects a mode if
 * the default will not do, calls SkinMesh and then reads the vertices under a lock. Palette, mode
 * and settings are process-wide, so each test starts with a SCENE_STATE_RESET. The weight-sorted
 * modes also renumber vertices and faces, which is why several checks find a vertex by its texture
 * coordinate or through a face.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/processor.h"
#include "scene/weight_sorted_groups.h"
#include "scene_test_support.h"

using namespace scene_test;

namespace
{

// The influence count doubles as the next free slot. Weights are kept as given, without scaling
// them to a sum of 1, and an empty list makes a vertex that follows no bone.
SKIN_ENTRY Entry(std::initializer_list<std::pair<int, float>> influences)
{
    SKIN_ENTRY entry;
    for (const auto& [bone, weight] : influences)
    {
        entry.m_Bones[entry.m_InfluenceCount] = int16_t(bone);
        entry.m_Weights[entry.m_InfluenceCount] = weight;
        ++entry.m_InfluenceCount;
    }
    return entry;
}

// Palette: bone 0 moves by (10, 0, 0), bone 1 by (0, 10, 0).
void FillPalette()
{
    // Append adds behind what is already there, so without the reset the two matrices would not be
    // bones 0 and 1.
    g_BonePalette.Reset();
    MATRIX a, b;
    a.SetTranslation(10, 0, 0);
    b.SetTranslation(0, 10, 0);
    g_BonePalette.Append(a);
    g_BonePalette.Append(b);
}

// Weights pass through 16 bits in the chunk.
void ExpectNear(const VECTOR3& a, const VECTOR3& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
}

// The position is copied out before the unlock, because the data pointer is good only while the
// lock is held.
VECTOR3 Position(MESH& mesh, int v)
{
    const uint8_t* data = mesh.LockVerticesReadOnly();
    const VECTOR3 p = mesh.GetVertexPosition(data, v);
    mesh.UnlockVertices();
    return p;
}

} // namespace

TEST(SKINNING, ModesWeighInfluencesAsStored)
{
    SCENE_STATE_RESET reset;
    const std::vector<VECTOR3> positions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The weights of the first two vertices add up to just 0.5, so that modes which treat such
    // sums differently give different results.
    const std::vector<SKIN_ENTRY> entries = {Entry({{0, 0.5f}}), Entry({{0, 0.25f}, {1, 0.25f}}), Entry({{1, 1.0f}})};
    // For the first vertex, bone 0 moves (1, 0, 0) to (11, 0, 0). The simple mode multiplies that
    // by the weight 0.5 and gets 5.5; the others take a lone influence at full strength.
    struct EXPECTED
    {
        const char* mode;
        VECTOR3 single;
    } cases[] = {{"SOFTWARE_ORIGINAL", {11, 0, 0}},
                 {"software_simple", {5.5f, 0, 0}},
                 {"SOFTWARE_WEIGHTSORTED", {11, 0, 0}},
                 {"SOFTWARE_WEIGHTSORTED_SSE", {11, 0, 0}}};
    for (const auto& c : cases)
    {
        // Each mode gets a fresh mesh, since a weight-sorted one leaves the vertices renumbered
        // for the next.
        auto mesh = MakeSkinnedMesh(positions, entries, 1);
        ASSERT_TRUE(mesh);
        FillPalette();
        // Mode names are matched without regard to case, and 0 means that the name was accepted.
        EXPECT_EQ(SelectSkinningMode(c.mode), 0);
        ASSERT_TRUE(SkinMesh(mesh.get())) << c.mode;
        EXPECT_TRUE(mesh->m_Flags & MESH_FLAG_SKIN_CHANGED);
        EXPECT_EQ(mesh->m_FacePlanesStale, 1);
        // Find each vertex by its texture coordinate (the weight-sorted modes renumber).
        const uint8_t* data = mesh->LockVerticesReadOnly();
        for (int v = 0; v < 3; ++v)
        {
            float u, w;
            // In the first coordinate set u is the vertex's original number, which survives the
            // renumbering.
            mesh->GetVertexTexCoord(data, v, 0, u, w);
            const VECTOR3 p = mesh->GetVertexPosition(data, v);
            if (u == 0.0f)
                ExpectNear(p, c.single, c.mode);
            else if (u == 1.0f) // two influences of 0.25: drawn toward the origin
                ExpectNear(p, VECTOR3(2.5f, 3.0f, 0), c.mode);
            else
                ExpectNear(p, VECTOR3(0, 10, 1), c.mode);
            EXPECT_EQ(mesh->m_PositionCache[size_t(v)], p);
        }
        mesh->UnlockVertices();
    }
}

TEST(SKINNING, VerticesWithoutInfluences)
{
    SCENE_STATE_RESET reset;
    const std::vector<VECTOR3> positions = {{1, 2, 3}, {0, 1, 0}, {0, 0, 1}};
    const std::vector<SKIN_ENTRY> entries = {Entry({}), Entry({{1, 1.0f}}), Entry({{0, 1.0f}})};
    auto simple = MakeSkinnedMesh(positions, entries, 0);
    FillPalette();
    SelectSkinningMode("SOFTWARE_SIMPLE");
    ASSERT_TRUE(SkinMesh(simple.get()));
    // The simple mode sums over no influences and ends at the origin, while the original mode
    // leaves the vertex at its rest position.
    EXPECT_EQ(Position(*simple, 0), VECTOR3(0, 0, 0));
    auto original = MakeSkinnedMesh(positions, entries, 0);
    SelectSkinningMode("SOFTWARE_ORIGINAL");
    ASSERT_TRUE(SkinMesh(original.get()));
    EXPECT_EQ(Position(*original, 0), VECTOR3(1, 2, 3));

    // Regrouped: the rigid vertex follows the groups and keeps its rest
    // position; the face follows it instead of naming another vertex.
    auto sorted = MakeSkinnedMesh(positions, entries, 0);
    SelectSkinningMode("SOFTWARE_WEIGHTSORTED");
    ASSERT_TRUE(SkinMesh(sorted.get()));
    // Bone 0 comes before bone 1 in the group of single influences, so old vertex 2 becomes 0, 1
    // stays 1, and the rigid vertex 0 becomes 2. The face (0, 1, 2) therefore turns into (2, 1,
    // 0).
    EXPECT_EQ(sorted->m_Groups[0].m_Count, 2u);
    const MESH_FACE& face = sorted->m_Faces[0];
    EXPECT_EQ(face.m_Vertices[0], 2);
    EXPECT_EQ(Position(*sorted, face.m_Vertices[0]), VECTOR3(1, 2, 3));
    EXPECT_EQ(Position(*sorted, face.m_Vertices[1]), VECTOR3(0, 11, 0));
    EXPECT_EQ(Position(*sorted, face.m_Vertices[2]), VECTOR3(10, 0, 1));
}

TEST(SKINNING, OutputFollowsTheMeshLayout)
{
    SCENE_STATE_RESET reset;
    const std::vector<VECTOR3> positions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::vector<SKIN_ENTRY> entries = {Entry({{0, 1.0f}}), Entry({{0, 1.0f}}), Entry({{0, 1.0f}})};
    for (int sets : {0, 1, 2, 3})
    {
        auto mesh = MakeSkinnedMesh(positions, entries, sets);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->m_VertexStride, ComputeVertexStride(true, false, sets));
        FillPalette();
        // The reset leaves the weight-sorted mode selected. The vertices share one bone and one
        // influence count, so sorting keeps their order and v still indexes the rest positions.
        ASSERT_TRUE(SkinMesh(mesh.get()));
        const uint8_t* data = mesh->LockVerticesReadOnly();
        for (int v = 0; v < 3; ++v)
        {
            EXPECT_EQ(mesh->GetVertexPosition(data, v), positions[size_t(v)] + VECTOR3(10, 0, 0));
            // The unit normal comes back slightly short, at about 0.9961 instead of 1.
            EXPECT_NEAR(mesh->GetVertexNormal(data, v).y, 127.0f / 127.5f, 1e-6f);
            for (int s = 0; s < sets; ++s)
            {
                float u, w;
                mesh->GetVertexTexCoord(data, v, s, u, w);
                // For vertex 1 and set 2 this expects u = 1 + 0.25 * 2 = 1.5 and w = 2.
                EXPECT_FLOAT_EQ(u, float(v) + 0.25f * float(s)) << sets;
                EXPECT_FLOAT_EQ(w, float(s));
            }
        }
        mesh->UnlockVertices();
    }
}

TEST(SKINNING, PaletteAndLockChecks)
{
    SCENE_STATE_RESET reset;
    const std::vector<VECTOR3> positions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::vector<SKIN_ENTRY> entries = {Entry({{5, 1.0f}}), Entry({{0, 1.0f}}), Entry({{0, 1.0f}})};
    auto mesh = MakeSkinnedMesh(positions, entries, 1);
    FillPalette();
    // Bone 5 is not in a palette of two.
    EXPECT_FALSE(SkinMesh(mesh.get()));
    EXPECT_FALSE(mesh->m_Flags & MESH_FLAG_SKIN_CHANGED);

    // Filling the palette to its capacity also brings bone 5 into range, so the next failure can
    // come only from the lock. One Append more is refused and leaves the count as it was.
    g_BonePalette.Reset();
    for (int i = 0; i < BONE_PALETTE_CAPACITY; ++i)
        EXPECT_TRUE(g_BonePalette.Append(MATRIX()));
    EXPECT_FALSE(g_BonePalette.Append(MATRIX()));
    EXPECT_EQ(g_BonePalette.GetCount(), BONE_PALETTE_CAPACITY);

    // A failed lock is not a success.
    FailNextMeshBufferLocks(1);
    EXPECT_FALSE(SkinMesh(mesh.get()));
    EXPECT_FALSE(mesh->m_Flags & MESH_FLAG_SKIN_CHANGED);
    EXPECT_TRUE(SkinMesh(mesh.get()));

    // With re-skinning off a mesh is deformed once only.
    auto once = MakeSkinnedMesh(positions, entries, 1);
    g_SkinningSettings.m_Reskin = false;
    EXPECT_TRUE(SkinMesh(once.get()));
    // The palette still holds the matrices from the capacity check. This result is the reference
    // for the second call, and comparing the same index twice makes the renumbering harmless.
    const VECTOR3 first = Position(*once, 1);
    MATRIX moved;
    moved.SetTranslation(50, 0, 0);
    g_BonePalette.Reset();
    // Six matrices keep bone 5 in range, so the second call succeeds and the unchanged position
    // shows that the mesh was not deformed again.
    for (int i = 0; i < 6; ++i)
        g_BonePalette.Append(moved);
    EXPECT_TRUE(SkinMesh(once.get()));
    EXPECT_EQ(Position(*once, 1), first);
}

TEST(SKINNING, SelectModeAndSse)
{
    SCENE_STATE_RESET reset;
    // An unknown name is reported with a nonzero result and leaves the current mode in place.
    EXPECT_NE(SelectSkinningMode("SOFTWARE_FASTEST"), 0);
    EXPECT_EQ(g_SkinningMode, SKINNING_WEIGHTSORTED);
    // The feature word is replaced to imitate processors with and without SSE, and is put back by
    // hand afterwards.
    const uint32_t saved = g_CpuFeatures;
    g_CpuFeatures = 0;
    // Without SSE the request still succeeds but selects the plain weight-sorted mode.
    EXPECT_EQ(SelectSkinningMode("SOFTWARE_WEIGHTSORTED_SSE"), 0);
    EXPECT_EQ(g_SkinningMode, SKINNING_WEIGHTSORTED);
    g_CpuFeatures = CPU_FEATURE_SSE;
    SelectSkinningMode("SOFTWARE_WEIGHTSORTED_SSE");
    EXPECT_EQ(g_SkinningMode, SKINNING_WEIGHTSORTED_SSE);
    g_CpuFeatures = saved;

    // Two-influence normals come out of unit length when tangents are written.
    const std::vector<VECTOR3> positions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The two weights of 0.3 add up to 0.6. Both bones only translate, so the summed normal is 0.6
    // times its stored length unless it is normalised.
    const std::vector<SKIN_ENTRY> entries = {Entry({{0, 0.3f}, {1, 0.3f}}), Entry({{0, 1.0f}}), Entry({{0, 1.0f}})};
    for (const bool tangents : {false, true})
    {
        auto mesh = MakeSkinnedMesh(positions, entries, 1);
        // The presence of a tangent buffer is what makes skinning write tangents; it has 24 bytes
        // for each of the three vertices. The SSE mode selected above is still in force here.
        if (tangents)
        {
            ASSERT_EQ(CreateMeshVertexBuffer(3 * 24, 0, 0, D3DPOOL_DEFAULT, &mesh->m_TangentBuffer), D3D_OK);
        }
        FillPalette();
        ASSERT_TRUE(SkinMesh(mesh.get()));
        const uint8_t* data = mesh->LockVerticesReadOnly();
        float length = 0.0f;
        // The vertex with two influences comes right after the group of single influences, here at
        // index 2. If the groups came out otherwise, the length would stay 0 and the check below
        // would fail.
        for (int v = 0; v < 3; ++v)
            if (mesh->m_Groups[1].m_Count == 1 && v == int(mesh->m_Groups[0].m_Count))
                length = mesh->GetVertexNormal(data, v).Length();
        mesh->UnlockVertices();
        EXPECT_NEAR(length, tangents ? 1.0f : 0.6f * 127.0f / 127.5f, tangents ? 0.0004f : 1e-4f);
    }
}

TEST(WEIGHT_SORTED_GROUPS, RenumbersTheMesh)
{
    SCENE_STATE_RESET reset;
    const std::vector<VECTOR3> positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}};
    const std::vector<SKIN_ENTRY> entries = {Entry({{5, 0.5f}, {0, 0.5f}}), Entry({{3, 1.0f}}),
                                             Entry({{1, 0.5f}, {0, 0.5f}}), Entry({{2, 1.0f}}),
                                             Entry({{0, 0.4f}, {1, 0.3f}, {2, 0.3f}}), Entry({{1, 1.0f}})};
    auto mesh = MakeSkinnedMesh(positions, entries, 1);
    ASSERT_TRUE(mesh);
    // Called directly, without skinning, so no palette is needed for the bones named above.
    BuildWeightSortedGroups(mesh.get());
    ASSERT_EQ(mesh->m_GroupsBuilt, 1);
    EXPECT_EQ(mesh->m_Groups[0].m_Count, 3u);
    EXPECT_EQ(mesh->m_Groups[1].m_Count, 2u);
    EXPECT_EQ(mesh->m_Groups[2].m_Count, 1u);
    EXPECT_EQ(mesh->m_Groups[3].m_Count, 0u);
    // New 0 = old 5, 1 = old 3, 2 = old 1, 3 = old 2, 4 = old 0, 5 = old 4.
    const int oldOf[6] = {5, 3, 1, 2, 0, 4};
    for (int n = 0; n < 6; ++n)
    {
        EXPECT_EQ(mesh->m_GroupOrderPositions[size_t(n)], positions[size_t(oldOf[n])]) << n;
        // With one coordinate set there are two floats per vertex, so 2 * n is the u that holds
        // the old number.
        EXPECT_FLOAT_EQ(mesh->m_SkinnedTexCoords[size_t(2 * n)], float(oldOf[n])) << n;
    }
    // The face named old vertices 0, 1 and 2, which are now 4, 2 and 3.
    EXPECT_EQ(mesh->m_Faces[0].m_Vertices[0], 4);
    EXPECT_EQ(mesh->m_Faces[0].m_Vertices[1], 2);
    EXPECT_EQ(mesh->m_Faces[0].m_Vertices[2], 3);
    // A second build changes nothing; the groups survive a chunk round trip.
    BuildWeightSortedGroups(mesh.get());
    EXPECT_EQ(mesh->m_Faces[0].m_Vertices[0], 4);
    auto copy = ReadChunk(ChunkBytes(*mesh));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->m_GroupsBuilt, 1);
    EXPECT_EQ(copy->m_Groups[2].m_Count, 1u);
    EXPECT_EQ(copy->m_GroupOrderPositions, mesh->m_GroupOrderPositions);
    EXPECT_EQ(copy->m_Faces[0].m_Vertices[0], 4);
}
