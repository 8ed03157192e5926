/*
 * Builds a progressive mesh from a grid, moves it between levels of detail and checks the record,
 * face and index counts that result. Build has to run first, because it creates the collapse
 * records that SetDetail, Coarsen and Refine step through. The mesh is also written to a stream
 * and read back, once intact and once with a damaged record, and the records made under several
 * random seeds are compared.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "scene/progressive_mesh.h"
#include "scene_test_support.h"

using namespace scene_test;

namespace
{

// A plain grid mesh is written to chunk bytes, and the base class reader, called explicitly as
// MESH::ReadMeshChunk, fills the MESH part of the progressive mesh from them. The result has no
// collapse records until Build runs, and is null when the reader refuses the bytes.
std::unique_ptr<PROGRESSIVE_MESH> BuildGrid(int cells)
{
    MESH_GEOMETRY geometry;
    BuildGridGeometry(geometry, cells, 2.0f);
    std::unique_ptr<MESH> plain(CreateMeshFromGeometry(geometry));
    const auto bytes = ChunkBytes(*plain);
    MESH_COPY_STREAM source("grid");
    source.AddFile("grid", bytes.data(), bytes.size());
    source.OpenFile("grid");
    auto mesh = std::make_unique<PROGRESSIVE_MESH>();
    if (!mesh->MESH::ReadMeshChunk(nullptr, source, &source))
        return nullptr;
    mesh->m_HasSplitLists = true;
    // One split list per vertex, each still empty.
    mesh->m_SplitLists.resize(size_t(mesh->GetVertexCount()));
    return mesh;
}

} // namespace

TEST(PROGRESSIVE_MESH, DetailSteps)
{
    SCENE_STATE_RESET reset;
    auto mesh = BuildGrid(6);
    ASSERT_TRUE(mesh);
    EXPECT_FLOAT_EQ(mesh->GetDetail(), 1.0f);
    EXPECT_EQ(mesh->SetDetail(0.3f), 1); // no records yet: nothing happens
    ASSERT_EQ(mesh->Build(), 1);
    const int n = mesh->GetRecordCount();
    ASSERT_GE(n, 10);
    EXPECT_EQ(mesh->GetRefinedCount(), n);
    EXPECT_EQ(mesh->GetActiveFaceCount(), mesh->GetFaceCount());
    const int fullIndices = mesh->m_Subsets[0]->m_IndexCount;

    // Half detail undoes n / 2 records, rounded down: with n = 11, five are undone and 6 stay
    // refined. Each undone record takes two faces out, here 10, and the subset holds three indices
    // for each face left.
    mesh->SetDetail(0.5f);
    EXPECT_EQ(mesh->GetRefinedCount(), n - n / 2);
    EXPECT_EQ(mesh->GetActiveFaceCount(), mesh->GetFaceCount() - 2 * (n - mesh->GetRefinedCount()));
    EXPECT_EQ(mesh->m_Subsets[0]->m_IndexCount, 3 * mesh->GetActiveFaceCount());
    // Coarsening past the coarsest level stops there, refining at n.
    mesh->Coarsen(n * 3);
    EXPECT_EQ(mesh->GetRefinedCount(), 0);
    EXPECT_FLOAT_EQ(mesh->GetDetail(), 0.0f);
    mesh->Refine(n * 3);
    EXPECT_EQ(mesh->GetRefinedCount(), n);
    EXPECT_EQ(mesh->m_Subsets[0]->m_IndexCount, fullIndices);

    // Inactive faces are not tested by rays.
    mesh->SetMinimumDetail();
    int active = 0;
    for (int f = 0; f < mesh->GetFaceCount(); ++f)
        active += mesh->IsFaceActive(f) ? 1 : 0;
    EXPECT_EQ(active, mesh->GetActiveFaceCount());
}

TEST(PROGRESSIVE_MESH, WrittenAndReadAtFullDetail)
{
    SCENE_STATE_RESET reset;
    auto mesh = BuildGrid(5);
    ASSERT_EQ(mesh->Build(), 1);
    // Copied before coarsening, as the reference for the faces read back below.
    const std::vector<MESH_FACE> faces = mesh->m_Faces;
    mesh->SetDetail(0.2f);
    MEMORY_STREAM stream;
    mesh->WriteMeshChunk(stream);
    EXPECT_FLOAT_EQ(mesh->GetDetail(), 1.0f);
    MESH_COPY_STREAM source("pm");
    source.AddFile("pm", stream.GetBuffer(), size_t(stream.GetSize()));
    source.OpenFile("pm");
    PROGRESSIVE_MESH copy;
    ASSERT_EQ(copy.ReadMeshChunk(nullptr, source, &source), 1);
    EXPECT_FLOAT_EQ(copy.GetDetail(), 1.0f);
    ASSERT_EQ(copy.m_Faces.size(), faces.size());
    // Six bytes cover the three 16-bit vertex indices of a face.
    for (size_t f = 0; f < faces.size(); ++f)
        EXPECT_EQ(std::memcmp(copy.m_Faces[f].m_Vertices, faces[f].m_Vertices, 6), 0);

    // Records naming faces the mesh lacks are refused.
    mesh->m_Records[0].m_Face1 = 60000;
    MEMORY_STREAM corrupt;
    mesh->WriteMeshChunk(corrupt);
    MESH_COPY_STREAM broken("pm");
    broken.AddFile("pm", corrupt.GetBuffer(), size_t(corrupt.GetSize()));
    broken.OpenFile("pm");
    PROGRESSIVE_MESH refused;
    EXPECT_EQ(refused.ReadMeshChunk(nullptr, broken, &broken), 0);
}

// The edges are taken in a shuffled order, so on a flat grid, where many
// collapses cost the same, the order of the collapses follows the random
// numbers: the same seed gives the same records, another seed others.
TEST(PROGRESSIVE_MESH, EqualCollapsesFollowTheShuffledEdgeOrder)
{
    SCENE_STATE_RESET reset;
    auto collapses = [](unsigned seed) {
        // Seeding comes before the mesh is made, so that equal seeds start from the same point in
        // the random sequence.
        std::srand(seed);
        auto mesh = BuildGrid(6);
        std::vector<std::vector<int>> records;
        // A failed build gives an empty list, which the check on the first run catches.
        if (!mesh || mesh->Build() != 1)
            return records;
        for (int i = 0; i < mesh->GetRecordCount(); ++i)
        {
            const COLLAPSE_RECORD& r = mesh->m_Records[size_t(i)];
            records.push_back({r.m_Face1, r.m_Face2, r.m_U, r.m_V, r.m_W});
        }
        return records;
    };
    const auto first = collapses(1);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(collapses(1), first);
    // Another seed could give the same order by chance, so seeds 2 to 5 are tried until one
    // differs.
    bool differs = false;
    for (unsigned seed = 2; seed < 6 && !differs; ++seed)
        differs = collapses(seed) != first;
    EXPECT_TRUE(differs);
}
