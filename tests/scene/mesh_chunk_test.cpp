/*
 * Checks that a MESH survives being written to chunk bytes and read back, and that damaged bytes
 * are refused. Most tests build a small mesh, pass it through ChunkBytes and ReadChunk, then
 * compare the copy with its source or expect a null result after altering the mesh or its bytes.
 * Several tests patch the bytes at positions that follow from the chunk's layout, so a change to
 * that layout must be carried over here. The rest work on the mesh in memory: vertex stride,
 * quantisation, modifiers, sharing, buffer locks, ray hits and normals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/binary_file.h"
#include "scene/chunk_input.h"
#include "scene/mesh_modifier.h"
#include "scene_test_support.h"

using namespace scene_test;

namespace
{

// The chunk with its version word replaced.
std::vector<uint8_t> WithVersion(std::vector<uint8_t> bytes, int32_t version)
{
    // "IMSH" is stored as one length byte and four characters.
    std::memcpy(bytes.data() + 5, &version, 4);
    // The parameter is a copy, so the caller's chunk keeps its own version and can be stamped
    // again with another.
    return bytes;
}

} // namespace

TEST(MESH, StrideTable)
{
    // The sizes add up from 12 bytes of position, 12 more for the first flag, 4 for the second and
    // 8 for each counted coordinate set: 12 + 12 + 4 + 2 * 8 = 44.
    EXPECT_EQ(ComputeVertexStride(true, true, 2), 44);
    EXPECT_EQ(ComputeVertexStride(true, false, 2), 40);
    EXPECT_EQ(ComputeVertexStride(false, false, 0), 12);
    EXPECT_EQ(ComputeVertexStride(true, true, 4), 60);
}

TEST(MESH, ChunkRoundTrip)
{
    // Declared ahead of the mesh, so it is destroyed after the mesh and its copy are gone.
    SCENE_STATE_RESET reset;
    auto mesh = MakeMesh(SphereGeometry);
    ASSERT_TRUE(mesh);
    // A value set by hand shows that the tangent is carried in the chunk and not worked out afresh
    // on reading.
    mesh->m_Tangents[3] = VECTOR3(0.25f, 0.5f, 0.75f);
    const auto bytes = ChunkBytes(*mesh);
    auto copy = ReadChunk(bytes);
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->GetVertexCount(), mesh->GetVertexCount());
    ASSERT_EQ(copy->GetFaceCount(), mesh->GetFaceCount());
    for (int f = 0; f < mesh->GetFaceCount(); ++f)
        EXPECT_EQ(std::memcmp(copy->m_Faces[size_t(f)].m_Vertices, mesh->m_Faces[size_t(f)].m_Vertices, 6), 0);
    const uint8_t* a = mesh->LockVerticesReadOnly();
    ASSERT_TRUE(a);
    const uint8_t* b = copy->LockVerticesReadOnly();
    ASSERT_TRUE(b);
    for (int i = 0; i < mesh->GetVertexCount(); ++i)
    {
        EXPECT_EQ(copy->GetVertexPosition(b, i), mesh->GetVertexPosition(a, i));
        float u0, v0, u1, v1;
        mesh->GetVertexTexCoord(a, i, 0, u0, v0);
        copy->GetVertexTexCoord(b, i, 0, u1, v1);
        EXPECT_EQ(u0, u1);
        EXPECT_EQ(v0, v1);
        // Normals come back quantised to signed bytes.
        const VECTOR3 n0 = mesh->GetVertexNormal(a, i), n1 = copy->GetVertexNormal(b, i);
        // A component of 1 comes back as 127 / 127.5, about 0.0039 short, which is inside this
        // tolerance. The byte comparison at the end also needs each dequantised normal to quantise
        // to the same byte again.
        EXPECT_NEAR(n0.x, n1.x, 1.0f / 127.0f);
        EXPECT_NEAR(n0.y, n1.y, 1.0f / 127.0f);
    }
    mesh->UnlockVertices();
    copy->UnlockVertices();
    EXPECT_EQ(copy->m_Tangents[3], VECTOR3(0.25f, 0.5f, 0.75f));
    EXPECT_EQ(copy->m_BoxMin, mesh->m_BoxMin);
    EXPECT_EQ(copy->m_Subsets.GetCount(), 1);
    EXPECT_EQ(copy->m_Subsets[0]->m_IndexCount, mesh->m_Subsets[0]->m_IndexCount);
    // Written again, the bytes are the same.
    EXPECT_EQ(ChunkBytes(*copy), bytes);
}

TEST(MESH, QuantisationEdges)
{
    EXPECT_FLOAT_EQ(DequantiseNormalComponent(QuantiseNormalComponent(1.0f)), 127.0f / 127.5f);
    // The range is symmetric: -1 gives -127, not -128, and input beyond 1 is clamped, not wrapped.
    EXPECT_EQ(QuantiseNormalComponent(-1.0f), -127);
    EXPECT_EQ(QuantiseNormalComponent(5.0f), 127);
    EXPECT_EQ(QuantiseWeight(1.0f), 65535);
    EXPECT_EQ(QuantiseWeight(-1.0f), 0);
    // Half of 65535 is 32767.5, which no integer holds, so the weight can only come back to within
    // one step.
    EXPECT_NEAR(DequantiseWeight(QuantiseWeight(0.5f)), 0.5f, 1.0f / 65535.0f);
}

TEST(MESH, OlderVersionsEndEarlier)
{
    SCENE_STATE_RESET reset;
    auto mesh = MakeMesh(BuildBoxGeometry);
    // Version 9 with no split lists, sets, modifiers and groups ends with
    // three counts and the groups flag: 4 + 4 + 4 + 1 bytes after section 18.
    const auto nine = ChunkBytes(*mesh);
    // Dropping all 13 bytes leaves a version 6 chunk, which has neither the three counts nor the
    // flag.
    std::vector<uint8_t> six(nine.begin(), nine.end() - 13);
    EXPECT_TRUE(ReadChunk(WithVersion(six, 6)));
    // Versions 7 and 8 still have the three counts, so only the flag byte goes.
    std::vector<uint8_t> seven(nine.begin(), nine.end() - 1);
    EXPECT_TRUE(ReadChunk(WithVersion(seven, 7)));
    EXPECT_TRUE(ReadChunk(WithVersion(seven, 8)));
    // The body is complete here, so the version word alone causes the refusal.
    EXPECT_FALSE(ReadChunk(WithVersion(nine, 10)));
    EXPECT_FALSE(ReadChunk(WithVersion(nine, -1)));
}

TEST(MESH, WeightedSetsAndModifiersRoundTrip)
{
    SCENE_STATE_RESET reset;
    auto mesh = MakeMesh(BuildBoxGeometry);
    auto* set = new WEIGHTED_VERTEX_SET();
    set->m_Name = "Nose";
    set->m_Vertices = {0, 1, 2};
    set->m_Weights = {1.0f, 0.5f, 0.25f};
    set->m_Vector = VECTOR3(1, 2, 3);
    mesh->m_WeightedSets.Append(set);
    auto* scale = new SCALE_MODIFIER();
    scale->m_Name = "Nose size";
    scale->m_WeightedSet = set;
    scale->m_Minimum = -0.5f;
    scale->m_Maximum = 2.0f;
    scale->m_Axes[1].m_FollowsInput = true;
    scale->m_Pivot = VECTOR3(0, 1, 0);
    scale->m_Mesh = mesh.get();
    mesh->m_Modifiers.Append(scale);
    auto* inflate = new INFLATE_MODIFIER();
    inflate->m_Name = "Puff";
    // No set has this name. The chunk must still load, with a null set pointer and the name kept
    // for the next write.
    inflate->m_SetName = "Missing";
    inflate->m_InputScalesStrength = true;
    inflate->m_Mesh = mesh.get();
    mesh->m_Modifiers.Append(inflate);

    auto copy = ReadChunk(ChunkBytes(*mesh));
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->m_WeightedSets.GetCount(), 1);
    EXPECT_EQ(copy->m_WeightedSets[0]->m_Vector, VECTOR3(1, 2, 3));
    ASSERT_EQ(copy->m_Modifiers.GetCount(), 2);
    auto* readScale = dynamic_cast<SCALE_MODIFIER*>(copy->m_Modifiers[0]);
    ASSERT_TRUE(readScale);
    EXPECT_EQ(readScale->m_Name, "Nose size");
    // The link must lead to the copy's own set; a pointer to the source mesh's set would dangle
    // once that mesh is gone.
    EXPECT_EQ(readScale->m_WeightedSet, copy->m_WeightedSets[0]);
    EXPECT_TRUE(readScale->m_Axes[1].m_FollowsInput);
    EXPECT_EQ(readScale->m_Pivot, VECTOR3(0, 1, 0));
    const float inputs[5] = {-1, -0.5f, 0, 0.5f, 1};
    // Negative input is scaled by the minimum's size and positive input by the maximum: -0.5 * 0.5
    // = -0.25 and 0.5 * 2 = 1. Zero stays zero.
    const float mapped[5] = {-0.5f, -0.25f, 0, 1, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(readScale->MapInput(inputs[i]), mapped[i]);
    auto* readInflate = dynamic_cast<INFLATE_MODIFIER*>(copy->m_Modifiers[1]);
    ASSERT_TRUE(readInflate);
    EXPECT_EQ(readInflate->m_WeightedSet, nullptr);
    EXPECT_EQ(readInflate->m_SetName, "Missing");
    EXPECT_TRUE(readInflate->m_InputScalesStrength);
    // A mesh with modifiers keeps its owner and is never shared.
    EXPECT_EQ(ChunkBytes(*copy), ChunkBytes(*mesh));

    // An unknown modifier kind fails the chunk.
    auto bytes = ChunkBytes(*mesh);
    // The kind is a four-byte zero, too common to search for alone, so the pattern takes in the
    // name that follows it: a length byte of 9 and nine characters.
    const uint8_t scaleKind[] = {0, 0, 0, 0, 9, 'N', 'o', 's', 'e', ' ', 's', 'i', 'z', 'e'};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(scaleKind), std::end(scaleKind));
    ASSERT_NE(at, bytes.end());
    *at = 7;
    EXPECT_FALSE(ReadChunk(bytes));
}

TEST(MESH, InflateModifierMovesSetAlongNormals)
{
    SCENE_STATE_RESET reset;
    auto mesh = MakeMesh(BuildBoxGeometry);
    auto* set = new WEIGHTED_VERTEX_SET();
    set->m_Name = "Top";
    set->m_Vertices = {8};
    set->m_Weights = {0.5f};
    mesh->m_WeightedSets.Append(set);
    INFLATE_MODIFIER inflate;
    inflate.m_Mesh = mesh.get();
    inflate.m_WeightedSet = set;
    const uint8_t* before = mesh->LockVerticesReadOnly();
    // Both values are copied out before the unlock, as the update then rewrites this vertex in the
    // buffer.
    const VECTOR3 rest = mesh->GetVertexPosition(before, 8), normal = mesh->GetVertexNormal(before, 8);
    mesh->UnlockVertices();
    // Full input moves the vertex along its normal by its weight, 0.5.
    inflate.Update(1.0f, true);
    const uint8_t* after = mesh->LockVerticesReadOnly();
    EXPECT_EQ(mesh->GetVertexPosition(after, 8), rest + normal * 0.5f);
    mesh->UnlockVertices();
    EXPECT_FLOAT_EQ(inflate.m_Input, 1.0f);
}

TEST(MESH, SplitListsKeepWholeCounts)
{
    SCENE_STATE_RESET reset;
    MESH_GEOMETRY geometry;
    BuildGridGeometry(geometry, 20, 1.0f); // 441 vertices
    std::unique_ptr<MESH> mesh(CreateMeshFromGeometry(geometry));
    mesh->m_HasSplitLists = true;
    mesh->m_SplitLists.resize(size_t(mesh->GetVertexCount()));
    // 300 entries do not fit a one-byte count, which would keep only 300 - 256 = 44. The indices 1
    // to 300 stay below the grid's 21 * 21 = 441 vertices.
    for (int i = 0; i < 300; ++i)
        mesh->m_SplitLists[0].m_Vertices.push_back(uint16_t(i + 1));
    mesh->m_SplitLists[1].m_Vertices.push_back(7);
    auto copy = ReadChunk(ChunkBytes(*mesh));
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->m_HasSplitLists);
    EXPECT_EQ(copy->m_SplitLists[0].m_Vertices.size(), 300u);
    EXPECT_EQ(copy->m_SplitLists[1].m_Vertices, std::vector<uint16_t>{7});

    // A list naming a vertex the mesh lacks is refused.
    mesh->m_SplitLists[1].m_Vertices[0] = 60000;
    EXPECT_FALSE(ReadChunk(ChunkBytes(*mesh)));
}

TEST(MESH, MalformedChunksAreRefused)
{
    SCENE_STATE_RESET reset;
    auto mesh = MakeMesh(BuildBoxGeometry);
    const auto bytes = ChunkBytes(*mesh);
    // Every truncation fails cleanly.
    for (size_t n = 0; n < bytes.size(); n += 7)
        EXPECT_FALSE(ReadChunk(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)))) << n;
    // A face naming a vertex beyond the count.
    auto broken = MakeMesh(BuildBoxGeometry);
    // The box has 24 vertices, so index 200 is out of range although it fits the field.
    broken->m_Faces[0].m_Vertices[1] = 200;
    EXPECT_FALSE(ReadChunk(ChunkBytes(*broken)));
    // A stride that is not the layout's.
    auto strided = ChunkBytes(*mesh);
    // Stride 32 (position, normal, one coordinate set) and vertex count 24, each as four bytes
    // with the lowest first.
    const uint8_t strideAndCount[] = {32, 0, 0, 0, 24, 0, 0, 0};
    auto at = std::search(strided.begin(), strided.end(), std::begin(strideAndCount), std::end(strideAndCount));
    ASSERT_NE(at, strided.end());
    // The untouched chunk is read first, so the later refusal can only come from the changed
    // stride.
    EXPECT_TRUE(ReadChunk(strided));
    *at = 36;
    EXPECT_FALSE(ReadChunk(strided));
}

TEST(MESH, SharingAndCopyOnWrite)
{
    SCENE_STATE_RESET reset;
    // The pointer is released because the reference count governs the mesh's lifetime from here
    // on.
    MESH* mesh = MakeMesh(BuildBoxGeometry).release();
    mesh->m_CacheKey = "file:node";
    AddSharedMesh(mesh);
    mesh->AddReference();
    mesh->AddReference();
    // The key is found whatever its case.
    EXPECT_EQ(FindSharedMesh("FILE:NODE"), mesh);
    // With two users a private copy is made.
    MESH* copy = mesh->MakeUnique();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, mesh);
    // The copy starts with no references, while the caller's reference to the shared mesh is given
    // up, taking it from 2 to 1.
    EXPECT_EQ(copy->GetReferenceCount(), 0);
    EXPECT_EQ(mesh->GetReferenceCount(), 1);
    EXPECT_EQ(copy->GetFaceCount(), mesh->GetFaceCount());
    // The last user takes the mesh itself, which leaves the cache.
    EXPECT_EQ(mesh->MakeUnique(), mesh);
    EXPECT_EQ(FindSharedMesh("file:node"), nullptr);
    EXPECT_EQ(mesh->ReleaseReference(), -1);
    EXPECT_EQ(copy->ReleaseReference(), -1);
}

TEST(MESH, LockFailuresAreReported)
{
    SCENE_STATE_RESET reset;
    auto mesh = MakeMesh(BuildBoxGeometry);
    FailNextMeshBufferLocks(1);
    // The armed failure is used up by this call, so the next lock succeeds. A failed lock needs no
    // unlock: one unlock balances the pair and a second reports false.
    EXPECT_EQ(mesh->LockVerticesUnchecked(), nullptr);
    EXPECT_NE(mesh->LockVerticesUnchecked(), nullptr);
    EXPECT_TRUE(mesh->UnlockVertices());
    EXPECT_FALSE(mesh->UnlockVertices());
}

TEST(MESH, RayAndFacePlanes)
{
    SCENE_STATE_RESET reset;
    auto mesh = MakeMesh(BuildBoxGeometry);
    VECTOR3 hit;
    ASSERT_EQ(mesh->IntersectRay(VECTOR3(-5, 0.1f, 0.1f), VECTOR3(5, 0.1f, 0.1f), hit), 1);
    // The ray crosses the box at x = -0.5 and x = 0.5; the hit nearer its start is returned.
    EXPECT_NEAR(hit.x, -0.5f, 1e-5f);
    EXPECT_EQ(mesh->IntersectRay(VECTOR3(-5, 3, 0), VECTOR3(5, 3, 0), hit), 0);
    // Marking the planes stale makes the call below recompute them, and it must clear the mark.
    mesh->m_FacePlanesStale = 1;
    mesh->ComputeFacePlanes();
    EXPECT_EQ(mesh->m_FacePlanesStale, 0);
    for (const PLANE& plane : mesh->m_FacePlanes)
    {
        EXPECT_NEAR(plane.GetNormal().Length(), 1.0f, 0.002f);
        // Outward faces: the centre lies behind every plane.
        EXPECT_LT(plane.DistanceTo(VECTOR3(0, 0, 0)), 0.0f);
    }
    mesh->RecomputeNormals();
    const uint8_t* v = mesh->LockVerticesReadOnly();
    EXPECT_NEAR(mesh->GetVertexNormal(v, 0).Length(), 1.0f, 1e-5f);
    mesh->UnlockVertices();
}
