/*
 * Exercises ReadBseFile by building brush records in memory, turning them into bytes with the
 * writer's helpers and reading them back through a memory stream or a folder on disk. The fixture
 * resets the compile state that lives outside it (planes, settings, scene lists, log hook) around
 * each test, and holds the group, materials and settings that a read fills or marks. Small
 * hand-made records pin single rules: axes, corner order, vertex sharing, materials, cluster order
 * and lightmaps. A table of spoiled records then checks how much of a file survives a bad one.
 * Last, generated files are read and everything built from them is folded into one pinned hash.
 */
#include "worldcompiler/bse_reader.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "core/diagnostics.h"
#include "core/disk_source.h"
#include "scene/mesh_copy_stream.h"
#include "tests/support/temp_folder.h"
#include "tools/bse_writer.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/scene_lists.h"
#include "tests/worldcompiler/vector_expect.h"

namespace
{

// One triangle in the modelling package's ground plane (z up), at x offset
// `x`, so brushes can be told apart by their first vertex.
BSE_BRUSH_RECORD MakeTriangle(int32_t cluster = 0, float x = 0.0f)
{
    BSE_BRUSH_RECORD brush;
    brush.m_Cluster = cluster;
    // The largest coordinate is x + 1, so triangles made at 50 and 60 give scene extents of 51 and
    // 61 in the tests of bad records.
    brush.m_Vertices = {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}};
    brush.m_TextureCoordinates = {{0, 0}, {1, 0}, {0, 1}};
    BSE_FACE_RECORD face;
    face.m_Vertices[0] = 0, face.m_Vertices[1] = 1, face.m_Vertices[2] = 2;
    face.m_Textures[0] = 0, face.m_Textures[1] = 1, face.m_Textures[2] = 2;
    brush.m_Faces = {face};
    return brush;
}

std::unique_ptr<MATERIAL_DATA> MakeMaterial(int submaterials = 0)
{
    auto material = std::make_unique<MATERIAL_DATA>();
    for (int i = 0; i < submaterials; ++i)
        material->m_Submaterials.push_back(std::make_unique<MATERIAL_DATA>());
    return material;
}

// A read adds to m_World and marks m_Materials without clearing them first, so a test that reads
// more than once sees the sum of its reads unless it clears m_Brushes itself.
class BSE_READER : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Planes, settings and scene lists are reached through free functions and outlive a
        // fixture, so they are reset here as well as in TearDown; otherwise plane indices and
        // extents would depend on which test ran before.
        ClearCompilerPlanes();
        ApplyCompileSettings(SCENE_COMPILE_SETTINGS());
        ClearSceneLists();
        // A plain material, one with three submaterials, a plain one again.
        m_Materials.push_back(MakeMaterial());
        m_Materials.push_back(MakeMaterial(3));
        m_Materials.push_back(MakeMaterial());
        // Messages are appended, not replaced, so a test that compares the whole log has to clear
        // m_Log between reads.
        SetLogMessageHook([this](const char* text) { m_Log += text; });
    }
    void TearDown() override
    {
        // The hook holds a pointer to this fixture, so it has to be taken out before the fixture
        // is destroyed.
        SetLogMessageHook({});
        ClearSceneLists();
        ClearCompilerPlanes();
    }

    // The bytes go in under the same name each time, and a second read in one test relies on the
    // later bytes being the ones found. That name also appears in the expected messages.
    bool Read(const std::vector<uint8_t>& bytes)
    {
        m_Source.AddFile("scene.bse", bytes.data(), bytes.size());
        return ReadBseFile("scene.bse", m_World, m_Materials, m_Settings, &m_Source);
    }
    bool Read(const std::vector<BSE_BRUSH_RECORD>& brushes) { return Read(BuildBseFile(brushes)); }

    // at() throws on an index past the end, so a read that built too few brushes fails the test
    // instead of reading stray memory.
    const BRUSH& Brush(size_t i) const { return *m_World.m_Brushes.at(i); }

    MESH_COPY_STREAM m_Source{"test"};
    SCENE_GROUP m_World;
    MATERIAL_LIST m_Materials;
    SCENE_COMPILE_SETTINGS m_Settings;
    std::string m_Log;
};

} // namespace

TEST_F(BSE_READER, AMissingFileIsReportedAndAnEmptyOneHasNoBrushes)
{
    EXPECT_FALSE(ReadBseFile("absent.bse", m_World, m_Materials, m_Settings, &m_Source));
    EXPECT_EQ(m_Log, "ERROR - couldn't open Binary Scene Export (.BSE) file \n");
    m_Log.clear();
    // The vector's type is spelled out because a bare {} would fit both overloads of Read.
    EXPECT_TRUE(Read(std::vector<uint8_t>()));
    EXPECT_TRUE(m_World.m_Brushes.empty());
    EXPECT_EQ(m_Log, "");
    // A few stray bytes are no record either.
    EXPECT_TRUE(Read(std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(m_World.m_Brushes.empty());
}

// Exchanging two axes mirrors the geometry and would turn each face to its other side; reversing
// the corner order undoes that, which is why the two changes belong together.
TEST_F(BSE_READER, FacesTakeReversedCornersEngineAxesAndTheRecordsFlags)
{
    BSE_BRUSH_RECORD record = MakeTriangle(4);
    // In engine axes these become (1, 3, 2), (4, 3, 2) and (1, 3, 5), the source of the expected
    // box, extent and face points below.
    record.m_Vertices = {{1, 2, 3}, {4, 2, 3}, {1, 5, 3}};
    record.m_TextureCoordinates = {{0.5f, 0.25f}, {1, 0}, {0, 1}};
    record.m_Faces[0].m_Value = 77;
    record.m_Kind = 5;
    record.m_Flags = 0;
    ASSERT_TRUE(Read({record}));
    ASSERT_EQ(m_World.m_Brushes.size(), 1u);
    const BRUSH& brush = Brush(0);
    // (x, y, z) becomes (x, z, y), unscaled.
    ExpectNear(brush.m_Vertices[1], VECTOR3(4, 3, 2));
    EXPECT_EQ(brush.m_CornerVertices, (SLOT_VECTOR<int32_t>{2, 1, 0}));
    EXPECT_EQ(brush.m_CornerTextures, (SLOT_VECTOR<int32_t>{2, 1, 0}));
    // Kind 5 arrives as 2, while the second read below shows that kind 1 is kept.
    EXPECT_EQ(brush.m_Kind, 2);
    EXPECT_EQ(brush.m_Cluster, 4);
    EXPECT_EQ(brush.m_Flags, 0);
    EXPECT_FALSE(brush.m_HasName);
    // The box is in engine axes: the smallest x comes first and the largest z last, and that z of
    // 5 was the record's y.
    EXPECT_EQ(brush.m_Box[0], 1.0f);
    EXPECT_EQ(brush.m_Box[5], 5.0f);
    // The count follows the highest cluster number and not the number of brushes: a single brush
    // in cluster 4 gives 4.
    EXPECT_EQ(GetSceneLists().m_ClusterCount, 4);
    EXPECT_EQ(GetSceneLists().m_LargestCoordinate, 5.0f);
    EXPECT_EQ(GetCompileParameters().m_SceneMax[1], 3.0f);

    ASSERT_EQ(brush.m_Faces.size(), 1u);
    const POLY& face = *brush.m_Faces[0];
    // A face fresh from the file has not been cut from another one, so it names itself as its
    // source.
    EXPECT_EQ(face.m_Source, &face);
    EXPECT_EQ(face.m_Cluster, 4);
    EXPECT_EQ(face.m_SceneValue, 77);
    // The record's bits grant shadows and lightmapping while the polygon's bits deny them, so a
    // record with no bits set yields both denying flags.
    EXPECT_EQ(face.m_Flags, POLY_FLAG_WHOLE_POLYGON | POLY_FLAG_NO_SHADOWS | POLY_FLAG_NOT_LIGHTMAPPED);
    // Corner 0 of the face is the record's corner 2, and corner 2 is the record's corner 0; the
    // texture coordinates checked below are reversed in the same way.
    ExpectNear(face[0], VECTOR3(1, 3, 5));
    ExpectNear(face[2], VECTOR3(1, 3, 2));
    // v is turned over.
    EXPECT_EQ(face.m_TextureCoordinates[2].u, 0.5f);
    EXPECT_EQ(face.m_TextureCoordinates[2].v, -0.25f);
    EXPECT_GE(face.m_PlaneIndex, 0);
    EXPECT_EQ(face.m_Neighbours.GetCount(), 3);
    EXPECT_EQ(face.m_CornerVectors[0].GetCount(), 3);
    // The face's normal reaches its corners.
    const VECTOR3 normal = GetCompilerPlane(face.m_PlaneIndex)->GetNormal();
    // With no second face to blend with, each corner's normal has to equal the plane's own.
    for (int k = 0; k < 3; ++k)
        ExpectNear(face.m_Normals[k], normal);

    // Both flag bits set: the polygon casts shadows and is lightmapped.
    record.m_Flags = BSE_BRUSH_CASTS_SHADOWS | BSE_BRUSH_LIGHTMAPPED;
    record.m_Kind = 1;
    // The group still holds the first brush. Both are in cluster 4 and the newer goes in front, so
    // Brush(0) is the one just read.
    ASSERT_TRUE(Read({record}));
    EXPECT_EQ(Brush(0).m_Faces[0]->m_Flags, POLY_FLAG_WHOLE_POLYGON);
    EXPECT_EQ(Brush(0).m_Kind, 1);
}

TEST_F(BSE_READER, RightAngledFacesGetTheirOwnVertices)
{
    // A floor, a wall standing on its edge 0-1, and a slope rising from its
    // edge 1-2 at less than a right angle.
    BSE_BRUSH_RECORD record = MakeTriangle();
    // In the record's axes the floor's normal is (0, 0, 1) and the wall's (0, 1, 0), which makes
    // exactly a right angle. The slope's is (-1, -1, 1) before scaling, whose cosine with the
    // floor is 1 / sqrt(3), or about 55 degrees.
    record.m_Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 2, 1}};
    // One texture coordinate serves all three faces, so the loop below points each texture index
    // at 0; the indices left by MakeTriangle would be out of range.
    record.m_TextureCoordinates = {{0, 0}};
    BSE_FACE_RECORD wall, slope;
    wall.m_Vertices[0] = 0, wall.m_Vertices[1] = 3, wall.m_Vertices[2] = 1;
    slope.m_Vertices[0] = 2, slope.m_Vertices[1] = 1, slope.m_Vertices[2] = 4;
    record.m_Faces = {record.m_Faces[0], wall, slope};
    for (BSE_FACE_RECORD& face : record.m_Faces)
        face.m_Textures[0] = face.m_Textures[1] = face.m_Textures[2] = 0;
    ASSERT_TRUE(Read({record}));
    const BRUSH& brush = Brush(0);
    // The wall gets copies of the floor's vertices 1 and 0 (5 and 6); the
    // slope shares 1 and 2 with the floor.
    ASSERT_EQ(brush.m_Vertices.size(), 7u);
    // The wall's corners 0, 3, 1 reverse to 1, 3, 0 and come out as 5, 3, 6: the two vertices it
    // has in common with the floor are copied to the end of the list, and vertex 3, which no other
    // face uses, stays as it is.
    EXPECT_EQ(brush.m_CornerVertices, (SLOT_VECTOR<int32_t>{2, 1, 0, 5, 3, 6, 4, 1, 2}));
    // Floor and slope share, so their normals meet half way.
    const VECTOR3 shared = brush.m_VertexNormals[2];
    EXPECT_NEAR(std::sqrt(DotProduct(shared, shared)), 1.0f, 1e-5f);
    // Vertex 2 is the floor's corner 0 and the slope's corner 2 once both are reversed, so both
    // corners have to carry the same blended normal.
    ExpectNear(brush.m_Faces[0]->m_Normals[0], shared);
    ExpectNear(brush.m_Faces[2]->m_Normals[2], shared);
    const VECTOR3 wallNormal = GetCompilerPlane(brush.m_Faces[1]->m_PlaneIndex)->GetNormal();
    // The wall keeps its flat normal at all three corners, which is what its own copies of the
    // vertices are for.
    for (int k = 0; k < 3; ++k)
        ExpectNear(brush.m_Faces[1]->m_Normals[k], wallNormal);
}

TEST_F(BSE_READER, MaterialIdsBecomeFlattenedIndices)
{
    // A null texture changes the face's index to -1, but the last case still expects the material
    // to be marked as used.
    m_Materials[2]->m_NullTexture = 1;
    struct CASE
    {
        int32_t m_Material;
        int16_t m_Id;
        int32_t m_Face;  // the face's flattened material
        int32_t m_Brush; // the brush's material
        MATERIAL_DATA* m_Used;
    };
    // In the flattened list a material's submaterials stand from the material's own position
    // onwards. Plain material 0 takes entry 0, so material 1 starts at entry 1 and its submaterial
    // 2 is 1 + 2 = 3. The brush itself keeps the unflattened number.
    const CASE cases[] = {
        {-1, 9, 0, 0, m_Materials[0].get()},                       // -1 is the first; a plain one ignores ids
        {1, 5, 1 + 2, 1, m_Materials[1]->m_Submaterials[2].get()}, // 5 of three is the third
        {1, 1, 1 + 1, 1, m_Materials[1]->m_Submaterials[1].get()},
        {2, 0, -1, 2, m_Materials[2].get()}, // a null texture draws nothing
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Face);
        // The brushes go but the used marks stay from case to case, so the two checks after the
        // loop cover all four reads.
        m_World.m_Brushes.clear();
        BSE_BRUSH_RECORD record = MakeTriangle();
        record.m_Material = c.m_Material;
        record.m_Faces[0].m_MaterialId = c.m_Id;
        ASSERT_TRUE(Read({record}));
        ASSERT_EQ(m_World.m_Brushes.size(), 1u);
        EXPECT_EQ(Brush(0).m_Material, c.m_Brush);
        EXPECT_EQ(Brush(0).m_Faces[0]->m_Material, c.m_Face);
        EXPECT_EQ(c.m_Used->m_Used, 1);
    }
    // No case picks submaterial 0, and a material with submaterials is not marked itself; the mark
    // goes to the submaterial that a face uses.
    EXPECT_EQ(m_Materials[1]->m_Submaterials[0]->m_Used, 0);
    EXPECT_EQ(m_Materials[1]->m_Used, 0);
}

TEST_F(BSE_READER, BrushesAreKeptInClusterOrderNewestFirst)
{
    // The order grows as 0; then 10, 0; then 10, 20, 0; and at last 10, 30, 20, 0, because a brush
    // goes in front of those already there in its own cluster.
    ASSERT_TRUE(Read({MakeTriangle(3, 0), MakeTriangle(1, 10), MakeTriangle(2, 20), MakeTriangle(2, 30)}));
    ASSERT_EQ(m_World.m_Brushes.size(), 4u);
    const float expected[] = {10, 30, 20, 0};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(Brush(i).m_Vertices[0].x, expected[i]) << i;
    EXPECT_EQ(GetSceneLists().m_ClusterCount, 3);
}

// A group that already holds brushes: each one read goes before the first
// whose cluster is not below its own, in cluster order or not.
TEST_F(BSE_READER, BrushesReadIntoAFilledGroupGoBeforeItsOwnOfTheirCluster)
{
    ASSERT_TRUE(Read({MakeTriangle(3, 0), MakeTriangle(1, 10)}));
    ASSERT_TRUE(Read({MakeTriangle(1, 40), MakeTriangle(2, 50), MakeTriangle(3, 60)}));
    // The first read leaves 10 (cluster 1) and 0 (cluster 3). Then 40 goes before 10, 50 before 0,
    // and 60 before 0 as well, since 0 shares its cluster.
    const float expected[] = {40, 10, 50, 60, 0};
    ASSERT_EQ(m_World.m_Brushes.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(Brush(i).m_Vertices[0].x, expected[i]) << i;

    std::swap(m_World.m_Brushes.front(), m_World.m_Brushes.back()); // out of order: 0 (3), 10, 50, 60, 40 (1)
    ASSERT_TRUE(Read({MakeTriangle(2, 70)}));
    // The clusters now run 3, 1, 2, 3, 1, and the front brush is already not below 2, so 70 goes
    // first. A search by halving would look at the middle one and settle in front of 50, so the
    // place has to be found by walking from the front.
    const float unordered[] = {70, 0, 10, 50, 60, 40};
    ASSERT_EQ(m_World.m_Brushes.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(Brush(i).m_Vertices[0].x, unordered[i]) << i;
}

TEST_F(BSE_READER, LightmapSetsTurnVOverAndTheLastSetWins)
{
    BSE_BRUSH_RECORD record = MakeTriangle();
    ASSERT_TRUE(Read({record}));
    EXPECT_FALSE(Brush(0).m_Faces[0]->m_Lightmap);
    EXPECT_EQ(m_Settings.m_HasLightmapCoordinates, 0);

    BSE_LIGHTMAP_SET_RECORD first, second;
    // Both sets cover face 0. The nines would show up in the coordinates below if the first set
    // were kept or the two were mixed.
    first.m_Coordinates = {{9, 9}, {9, 9}, {9, 9}};
    first.m_Faces = {{{0, 1, 2}}};
    // The v values 0.25, 0.5 and 1 are exact in binary, so 1 - v is free of rounding and can be
    // compared with EXPECT_EQ.
    second.m_Coordinates = {{0.1f, 0.25f}, {0.2f, 0.5f}, {0.3f, 1.0f}};
    second.m_Faces = {{{0, 1, 2}}, {{0, 0, 0}}}; // the second entry has no face
    record.m_LightmapSets = {first, second};
    m_World.m_Brushes.clear();
    ASSERT_TRUE(Read({record}));
    const POLY_LIGHTMAP* lightmap = Brush(0).m_Faces[0]->m_Lightmap.get();
    ASSERT_NE(lightmap, nullptr);
    ASSERT_EQ(lightmap->m_Coordinates.GetCount(), 3);
    // Corners reversed like the face's; v becomes 1 - v.
    EXPECT_EQ(lightmap->m_Coordinates[2].u, 0.1f);
    // This is the record's corner 0, with 1 - 0.25 = 0.75. Ordinary texture coordinates are
    // negated instead, so the two kinds must not share one conversion.
    EXPECT_EQ(lightmap->m_Coordinates[2].v, 0.75f);
    EXPECT_EQ(lightmap->m_Coordinates[0].u, 0.3f);
    EXPECT_EQ(lightmap->m_Coordinates[0].v, 0.0f);
    // The count stays 1 although two sets covered the face, since the later set takes the earlier
    // one's place.
    EXPECT_EQ(lightmap->m_Count, 1);
    EXPECT_EQ(lightmap->m_Page, 0);
    EXPECT_EQ(lightmap->m_Height, -1);
    EXPECT_EQ(m_Settings.m_HasLightmapCoordinates, 1);
}

TEST_F(BSE_READER, ReadsThroughTheWorkingFolderAndClosesTheFile)
{
    TEMP_FOLDER folder;
    // The file is written by its full path but read by its bare name, so the read works only if
    // the name is resolved against the reader's folder.
    ASSERT_TRUE(WriteBseFile((folder.Path() / "hall.bse").string().c_str(), {MakeTriangle(), MakeTriangle(1)}));
    FILEREADER_DISK disk(folder.Path().string().c_str());
    ASSERT_TRUE(ReadBseFile("hall.bse", m_World, m_Materials, m_Settings, &disk));
    EXPECT_EQ(m_World.m_Brushes.size(), 2u);
    // No current file name means that the reader left nothing open; the same is checked for the
    // memory stream below.
    EXPECT_EQ(disk.GetCurrentFileName(), nullptr);

    ASSERT_TRUE(Read({MakeTriangle()}));
    EXPECT_EQ(m_Source.GetCurrentFileName(), nullptr);
}

namespace
{
// The lambdas in the table become plain function pointers and so can capture nothing; they reach
// this value at namespace scope.
float g_NotANumber = std::numeric_limits<float>::quiet_NaN();

// One spoiled record between two good ones (x = 50 and x = 60, all of
// cluster 0).
struct BAD_RECORD_CASE
{
    // The name labels a failure through SCOPED_TRACE; it takes no part in the check.
    const char* m_Name;
    // Runs before the record is turned into bytes; null where only the bytes are spoiled.
    void (*m_ChangeRecord)(BSE_BRUSH_RECORD& record);
    // Applied to the spoiled record's bytes alone.
    void (*m_ChangeBytes)(const BSE_BRUSH_RECORD& record, std::vector<uint8_t>& bytes);
    // What is read: 1, the read ended at the spoiled record; 2, the record was
    // dropped; 3, only its second face was.
    size_t m_Brushes;
    // Searched for anywhere in the log, so a fragment is enough. Cases of a kind already given in
    // full need only the part that differs.
    const char* m_Message;
};

// Where the count of lightmap sets lies from the record's start: after the header, 12 bytes per
// vertex, 8 per texture coordinate and the faces. It holds for the record as it was serialized.
// The first set's coordinate count lies 8 bytes further on, and for a set without coordinates the
// covered face count follows at 12.
size_t LightmapSetCountOffset(const BSE_BRUSH_RECORD& r)
{
    return BSE_RECORD_HEADER_BYTES + 12 * r.m_Vertices.size() + 8 * r.m_TextureCoordinates.size() +
           BSE_FACE_BYTES * r.m_Faces.size();
}

BSE_LIGHTMAP_SET_RECORD LightmapSet(std::vector<BSE_COORDINATE> coordinates,
                                    std::vector<BSE_LIGHTMAP_SET_RECORD::FACE> faces)
{
    BSE_LIGHTMAP_SET_RECORD set;
    set.m_Coordinates = std::move(coordinates);
    set.m_Faces = std::move(faces);
    return set;
}

// A record's length follows from its counts, so a bad count hides where the next record starts and
// ends the read (1 brush left). Bad contents leave the length known, and reading goes on (2 or 3
// left). The huge counts also probe the size arithmetic: 1 << 30 texture coordinates of 8 bytes
// are 2^33 bytes, which 32 bits would cut to 0 and so seem to fit.
const BAD_RECORD_CASE BAD_RECORD_CASES[] = {
    {"negative vertex count", nullptr,
     [](const BSE_BRUSH_RECORD&, std::vector<uint8_t>& b) { PatchBseInt(b, BSE_VERTEX_COUNT_OFFSET, -1); }, 1,
     "ERROR - brush 1 of 'scene.bse' has a negative count (brush dropped)\n"},
    {"vertex count beyond the file", nullptr,
     [](const BSE_BRUSH_RECORD&, std::vector<uint8_t>& b) { PatchBseInt(b, BSE_VERTEX_COUNT_OFFSET, INT32_MAX); }, 1,
     "ERROR - brush 1 of 'scene.bse' is cut short (brush dropped)\n"},
    {"texture count beyond the file", nullptr,
     [](const BSE_BRUSH_RECORD&, std::vector<uint8_t>& b) { PatchBseInt(b, BSE_TEXTURE_COUNT_OFFSET, 1 << 30); }, 1,
     "brush 1 of 'scene.bse' is cut short"},
    {"face count beyond the file", nullptr,
     [](const BSE_BRUSH_RECORD&, std::vector<uint8_t>& b) { PatchBseInt(b, BSE_FACE_COUNT_OFFSET, 100000000); }, 1,
     "brush 1 of 'scene.bse' is cut short"},
    {"lightmap set count beyond the file", nullptr,
     [](const BSE_BRUSH_RECORD& r, std::vector<uint8_t>& b) { PatchBseInt(b, LightmapSetCountOffset(r), INT32_MAX); },
     1, "brush 1 of 'scene.bse' is cut short"},
    {"negative lightmap set count", nullptr,
     [](const BSE_BRUSH_RECORD& r, std::vector<uint8_t>& b) { PatchBseInt(b, LightmapSetCountOffset(r), -5); }, 1,
     "brush 1 of 'scene.bse' has a negative count"},
    {"negative lightmap coordinate count", [](BSE_BRUSH_RECORD& r) { r.m_LightmapSets = {LightmapSet({}, {})}; },
     [](const BSE_BRUSH_RECORD& r, std::vector<uint8_t>& b) { PatchBseInt(b, LightmapSetCountOffset(r) + 8, -1); }, 1,
     "brush 1 of 'scene.bse' has a negative count"},
    {"covered face count beyond the file", [](BSE_BRUSH_RECORD& r) { r.m_LightmapSets = {LightmapSet({}, {})}; },
     [](const BSE_BRUSH_RECORD& r, std::vector<uint8_t>& b) { PatchBseInt(b, LightmapSetCountOffset(r) + 12, 9999); },
     1, "brush 1 of 'scene.bse' is cut short"},
    {"vertex index past the end", [](BSE_BRUSH_RECORD& r) { r.m_Faces[1].m_Vertices[1] = 3; }, nullptr, 3,
     "ERROR - brush 1 of 'scene.bse' face 1 has a bad vertex index (face dropped)\n"},
    {"negative vertex index", [](BSE_BRUSH_RECORD& r) { r.m_Faces[1].m_Vertices[0] = -1; }, nullptr, 3,
     "brush 1 of 'scene.bse' face 1 has a bad vertex index"},
    {"texture index past the end", [](BSE_BRUSH_RECORD& r) { r.m_Faces[1].m_Textures[2] = 3; }, nullptr, 3,
     "face 1 has a bad texture coordinate index"},
    {"negative texture index", [](BSE_BRUSH_RECORD& r) { r.m_Faces[1].m_Textures[2] = INT32_MIN; }, nullptr, 3,
     "face 1 has a bad texture coordinate index"},
    {"lightmap index past the end",
     [](BSE_BRUSH_RECORD& r) {
         // Entry 0 covers face 0 and is valid; entry 1 uses index 3 of three coordinates, so face
         // 1 alone is lost.
         r.m_LightmapSets = {LightmapSet({{0, 0}, {1, 0}, {0, 1}}, {{{0, 1, 2}}, {{0, 3, 2}}})};
     },
     nullptr, 3, "face 1 has a bad lightmap coordinate index"},
    {"negative lightmap index",
     [](BSE_BRUSH_RECORD& r) {
         r.m_LightmapSets = {LightmapSet({{0, 0}}, {{{0, 0, 0}}, {{-1, 0, 0}}})};
     },
     nullptr, 3, "face 1 has a bad lightmap coordinate index"},
    {"negative submaterial id",
     [](BSE_BRUSH_RECORD& r) {
         // Material 1 is the one with submaterials. A plain material ignores the id, and -3 would
         // then pass unnoticed.
         r.m_Material = 1;
         r.m_Faces[1].m_MaterialId = -3;
     },
     nullptr, 3, "face 1 has a bad submaterial index"},
    {"material past the end", [](BSE_BRUSH_RECORD& r) { r.m_Material = 3; }, nullptr, 2,
     "ERROR - brush 1 of 'scene.bse' uses material 3, which the scene does not have (brush dropped)\n"},
    {"negative material", [](BSE_BRUSH_RECORD& r) { r.m_Material = -2; }, nullptr, 2, "uses material -2"},
    {"position not finite", [](BSE_BRUSH_RECORD& r) { r.m_Vertices[2].y = g_NotANumber; }, nullptr, 2,
     "ERROR - brush 1 of 'scene.bse' has a coordinate that is not finite or exceeds the world maximum (brush "
     "dropped)\n"},
    {"position at the world maximum", [](BSE_BRUSH_RECORD& r) { r.m_Vertices[2].z = -SCENE_WORLD_MAXIMUM; }, nullptr, 2,
     "not finite or exceeds the world maximum"},
    {"position far beyond the world", [](BSE_BRUSH_RECORD& r) { r.m_Vertices[0].x = FLT_MAX; }, nullptr, 2,
     "not finite or exceeds the world maximum"},
    {"texture coordinate not finite", [](BSE_BRUSH_RECORD& r) { r.m_TextureCoordinates[0].u = g_NotANumber; }, nullptr,
     2, "not finite or exceeds the world maximum"},
    {"lightmap coordinate not finite",
     [](BSE_BRUSH_RECORD& r) {
         // No face uses this coordinate, yet the brush is refused: the coordinates are checked as
         // a whole, not through the faces.
         r.m_LightmapSets = {LightmapSet({{0, g_NotANumber}}, {})};
     },
     nullptr, 2, "not finite or exceeds the world maximum"},
    {"cluster beyond 16 bits", [](BSE_BRUSH_RECORD& r) { r.m_Cluster = 40000; }, nullptr, 2,
     "ERROR - brush 1 of 'scene.bse' has a bad cluster 40000 (brush dropped)\n"},
};
} // namespace

TEST_F(BSE_READER, BadRecordsAreDroppedWithAMessage)
{
    // The table also marks out two limits. A position of exactly the world maximum is already
    // refused, on the negative side too, and cluster 40000 lies past 32767, the largest signed
    // 16-bit number.
    for (const BAD_RECORD_CASE& c : BAD_RECORD_CASES)
    {
        SCOPED_TRACE(c.m_Name);
        m_World.m_Brushes.clear();
        m_Log.clear();
        // The largest coordinate would otherwise carry over, and the 61 of an earlier case would
        // hide the 51 expected when the read ends early.
        ClearSceneLists();
        std::vector<uint8_t> bytes;
        AppendBseBrush(bytes, MakeTriangle(0, 50));
        // Two faces, so that a bad face can go alone.
        BSE_BRUSH_RECORD spoiled = MakeTriangle();
        spoiled.m_Faces.push_back(spoiled.m_Faces[0]);
        if (c.m_ChangeRecord)
            c.m_ChangeRecord(spoiled);
        // The spoiled record gets its own buffer because the patch offsets count from the start of
        // a record, not from the start of the file.
        std::vector<uint8_t> record;
        AppendBseBrush(record, spoiled);
        if (c.m_ChangeBytes)
            c.m_ChangeBytes(spoiled, record);
        bytes.insert(bytes.end(), record.begin(), record.end());
        AppendBseBrush(bytes, MakeTriangle(0, 60));

        // A bad record does not make the read fail. The result stays true and the loss shows only
        // in the log and in the number of brushes.
        ASSERT_TRUE(Read(bytes));
        EXPECT_NE(m_Log.find(c.m_Message), std::string::npos) << m_Log;
        ASSERT_EQ(m_World.m_Brushes.size(), c.m_Brushes);
        // Same cluster: the newest brush comes first.
        EXPECT_EQ(Brush(c.m_Brushes - 1).m_Vertices[0].x, 50.0f);
        // Finding the brush at 60 proves that the reader stepped over exactly the spoiled record's
        // bytes and took up the next one at its start.
        if (c.m_Brushes >= 2)
        {
            EXPECT_EQ(Brush(0).m_Vertices[0].x, 60.0f);
        }
        // The order is then 60, the spoiled brush, 50. The middle one keeps its good face, and the
        // dropped face must leave no corners behind: 3, not 6.
        if (c.m_Brushes == 3)
        {
            EXPECT_EQ(Brush(1).m_Faces.size(), 1u);
            EXPECT_EQ(Brush(1).m_CornerVertices.size(), 3u);
        }
        // Nothing of a refused brush reaches the scene's extent.
        EXPECT_EQ(GetSceneLists().m_LargestCoordinate, c.m_Brushes == 1 ? 51.0f : 61.0f);
    }
}

TEST_F(BSE_READER, ARecordCutShortIsDroppedWhole)
{
    // Cuts of 1 and 3 bytes break into the lightmap set count that closes a record without sets;
    // the longer ones reach further back. Each must leave the first record whole.
    for (size_t cut : {size_t(1), size_t(3), size_t(30), size_t(60)})
    {
        SCOPED_TRACE(cut);
        m_World.m_Brushes.clear();
        m_Log.clear();
        std::vector<uint8_t> bytes = BuildBseFile({MakeTriangle(0, 50), MakeTriangle()});
        bytes.resize(bytes.size() - cut);
        ASSERT_TRUE(Read(bytes));
        ASSERT_EQ(m_World.m_Brushes.size(), 1u);
        // The whole log is compared, so a second message about the same record would fail here.
        EXPECT_EQ(m_Log, "ERROR - brush 1 of 'scene.bse' is cut short (brush dropped)\n");
    }
}

TEST_F(BSE_READER, WithoutMaterialsEveryBrushIsDropped)
{
    m_Materials.clear();
    BSE_BRUSH_RECORD record = MakeTriangle();
    // Material -1 normally stands for the first material, but here there is none to fall back on.
    // The message gives the number as the record had it.
    record.m_Material = -1;
    ASSERT_TRUE(Read({record}));
    EXPECT_TRUE(m_World.m_Brushes.empty());
    EXPECT_NE(m_Log.find("uses material -1, which the scene does not have"), std::string::npos);
}

namespace
{

// A steady stream of numbers for generated brush files, the same on every
// machine.
class BRUSH_RANDOM
{
public:
    explicit BRUSH_RANDOM(uint64_t seed) : m_State(seed) {}
    // SplitMix64: the state moves on by a fixed odd step and the output is a scrambled copy of it,
    // so even a seed of 0 works. Unsigned 64-bit arithmetic wraps by definition, which keeps the
    // stream the same everywhere.
    uint64_t Next()
    {
        uint64_t z = (m_State += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // 0 .. count - 1.
    int32_t Below(int32_t count) { return int32_t(Next() % uint64_t(count)); }
    // Mostly 0; now and then a step near the plane and neighbour tolerances.
    float Jitter()
    {
        static constexpr float STEPS[] = {0.0001f, 0.00019f, 0.0003f, 0.004f, 0.006f};
        // Three calls in four return 0, so most points stay exactly on the lattice and still share
        // planes and edges.
        if (Below(4) != 0)
            return 0.0f;
        return STEPS[Below(5)] * (Below(2) ? 1.0f : -1.0f);
    }

private:
    uint64_t m_State;
};

// A brush of faces between points of a small lattice (so that faces share
// planes, edges and vertices, some meeting at right angles, some flat or
// doubled), with the odd index, material or cluster out of range.
BSE_BRUSH_RECORD MakeRandomBrush(BRUSH_RANDOM& random)
{
    // The draws are part of the pinned result: adding, removing or moving one shifts all the
    // numbers after it, in this brush and in the later files, and changes the digest.
    BSE_BRUSH_RECORD brush;
    brush.m_Flags = random.Below(4);
    brush.m_Kind = random.Below(3);
    // Gives 0 to 5; one brush in twenty is lowered by 3 to between -3 and 2, so a few clusters are
    // negative.
    brush.m_Cluster = random.Below(6) - (random.Below(20) == 0 ? 3 : 0);
    // Gives -1 to 3. With the fixture's three materials, -1 means the first and 3 is past the end,
    // so about one brush in five is refused for it.
    brush.m_Material = random.Below(5) - 1;
    const int32_t vertices = 3 + random.Below(22);
    const float origin[3] = {float(random.Below(40) - 20), float(random.Below(40) - 20), float(random.Below(10))};
    for (int32_t v = 0; v < vertices; ++v)
    {
        // Each axis has seven positions, from -1.5 to 1.5 around the origin in steps of 0.5, few
        // enough for faces to meet often.
        float at[3];
        for (int axis = 0; axis < 3; ++axis)
            at[axis] = origin[axis] + 0.5f * float(random.Below(7) - 3) + random.Jitter();
        brush.m_Vertices.push_back(VECTOR3(at[0], at[1], at[2]));
    }
    const int32_t textures = 1 + random.Below(8);
    for (int32_t t = 0; t < textures; ++t)
        brush.m_TextureCoordinates.push_back({0.125f * float(random.Below(17) - 4), 0.125f * float(random.Below(17))});
    const int32_t faces = 1 + random.Below(30);
    // One index in sixty equals the count, the first value out of range, and so costs the reader
    // that face.
    const auto index = [&random](int32_t count) { return random.Below(60) == 0 ? count : random.Below(count); };
    for (int32_t f = 0; f < faces; ++f)
    {
        BSE_FACE_RECORD face;
        for (int k = 0; k < 3; ++k)
        {
            face.m_Vertices[k] = index(vertices);
            face.m_Textures[k] = index(textures);
        }
        // Ids run from -1 to 6, so material 1 with its three submaterials meets negative and too
        // large ids as well as good ones.
        face.m_MaterialId = int16_t(random.Below(8) - 1);
        face.m_Value = random.Below(1000);
        brush.m_Faces.push_back(face);
    }
    const int32_t sets = random.Below(3);
    for (int32_t s = 0; s < sets; ++s)
    {
        BSE_LIGHTMAP_SET_RECORD set;
        set.m_Number = s;
        const int32_t coordinates = random.Below(7);
        for (int32_t c = 0; c < coordinates; ++c)
            set.m_Coordinates.push_back({0.25f * float(random.Below(5)), 0.25f * float(random.Below(5))});
        // A set without coordinates covers nothing, because index(0) would divide by zero.
        // Otherwise a set may list up to two faces more than the brush has.
        const int32_t covered = coordinates > 0 ? random.Below(faces + 3) : 0;
        for (int32_t g = 0; g < covered; ++g)
        {
            BSE_LIGHTMAP_SET_RECORD::FACE corners;
            for (int32_t& corner : corners.m_Corners)
                corner = index(coordinates);
            set.m_Faces.push_back(corners);
        }
        brush.m_LightmapSets.push_back(std::move(set));
    }
    // One brush in forty gets a position that is not a number, which refuses it whole.
    if (random.Below(40) == 0)
        brush.m_Vertices[0].x = std::numeric_limits<float>::quiet_NaN();
    return brush;
}

// FNV-1a over the bytes of everything a read builds.
class READ_DIGEST
{
public:
    template <typename T>
    void Add(const T& value)
    {
        // The bytes are hashed as they lie in memory, so callers pass single numbers and flags. A
        // struct with padding would bring in bytes of no fixed value, which is why vectors and
        // coordinates are added part by part.
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        for (size_t i = 0; i < sizeof(T); ++i)
            m_Value = (m_Value ^ bytes[i]) * 0x100000001b3ull;
    }
    template <typename T>
    void AddAll(std::span<const T> values)
    {
        // The length goes in first so that the same values split differently between neighbouring
        // lists give different digests.
        Add(values.size());
        for (const T& value : values)
            Add(value);
    }
    void AddVector(const VECTOR3& v)
    {
        Add(v.x);
        Add(v.y);
        Add(v.z);
    }
    void AddPoints(std::span<const VECTOR3> points)
    {
        Add(points.size());
        for (const VECTOR3& p : points)
            AddVector(p);
    }
    void AddCoordinates(std::span<const TEXTURE_COORDINATE> coordinates)
    {
        Add(coordinates.size());
        for (const TEXTURE_COORDINATE& c : coordinates)
        {
            Add(c.u);
            Add(c.v);
        }
    }
    void AddBrush(const BRUSH& brush)
    {
        for (float bound : brush.m_Box)
            Add(bound);
        AddPoints(brush.m_Vertices);
        AddPoints(brush.m_VertexNormals);
        AddCoordinates(brush.m_TextureCoordinates);
        AddAll(std::span<const int32_t>(brush.m_CornerVertices));
        AddAll(std::span<const int32_t>(brush.m_CornerTextures));
        Add(brush.m_Flags);
        Add(brush.m_Kind);
        Add(brush.m_Material);
        Add(brush.m_Cluster);
        Add(brush.m_HasName);
        Add(brush.m_Name.size());
        Add(brush.m_Faces.size());
        for (const auto& face : brush.m_Faces)
        {
            Add(face->m_Flags);
            AddPoints(face->GetPoints());
            Add(face->m_PlaneIndex);
            AddCoordinates(face->m_TextureCoordinates.GetSpan());
            Add(face->m_Material);
            Add(face->m_SceneValue);
            // The pointer's value differs from run to run, so only whether the face is its own
            // source goes into the digest.
            Add(face->m_Source == face.get());
            Add(face->m_OutputIndex);
            AddAll(face->m_Neighbours.GetSpan());
            AddPoints(face->m_Normals.GetSpan());
            AddPoints(face->m_CornerVectors[0].GetSpan());
            AddPoints(face->m_CornerVectors[1].GetSpan());
            Add(face->m_StageValue);
            Add(face->m_Cluster);
            // Added for a face without a lightmap too, so that having none and having one leave
            // different traces.
            Add(face->m_Lightmap != nullptr);
            if (const POLY_LIGHTMAP* lightmap = face->m_Lightmap.get())
            {
                AddCoordinates(lightmap->m_Coordinates.GetSpan());
                Add(lightmap->m_Count);
                Add(lightmap->m_Page);
            }
        }
    }
    uint64_t GetValue() const { return m_Value; }

private:
    // The starting value of 64-bit FNV-1a.
    uint64_t m_Value = 0xcbf29ce484222325ull;
};

} // namespace

TEST_F(BSE_READER, GeneratedFilesReadAsPinned)
{
    // What a read builds is pinned whole, bit for bit: brushes, faces, the
    // plane list and the compile's records, over files that share planes
    // and edges every which way, with a few bad records among them.
    BRUSH_RANDOM random(64);
    READ_DIGEST digest;
    for (int file = 0; file < 40; ++file)
    {
        std::vector<BSE_BRUSH_RECORD> brushes;
        const int32_t count = 1 + random.Below(12);
        for (int32_t b = 0; b < count; ++b)
            brushes.push_back(MakeRandomBrush(random));
        // Only the brushes are cleared. Planes, scene lists, material marks and the log carry
        // over, so each file's digest also depends on the files before it, and the plane indices
        // with them.
        m_World.m_Brushes.clear();
        ASSERT_TRUE(Read(brushes));
        for (const auto& brush : m_World.m_Brushes)
            digest.AddBrush(*brush);
        for (const auto& material : m_Materials)
        {
            digest.Add(material->m_Used);
            for (const auto& submaterial : material->m_Submaterials)
                digest.Add(submaterial->m_Used);
        }
        digest.Add(m_Settings.m_HasLightmapCoordinates);
        digest.Add(GetSceneLists().m_ClusterCount);
        digest.Add(GetSceneLists().m_LargestCoordinate);
        for (int axis = 0; axis < 3; ++axis)
        {
            digest.Add(GetCompileParameters().m_SceneMin[axis]);
            digest.Add(GetCompileParameters().m_SceneMax[axis]);
        }
    }
    // The plane list grows over all the files, as in one compile.
    digest.Add(GetCompilerPlaneCount());
    for (int p = 0; p < GetCompilerPlaneCount(); ++p)
    {
        const PLANE& plane = *GetCompilerPlane(p);
        digest.Add(plane.a);
        digest.Add(plane.b);
        digest.Add(plane.c);
        digest.Add(plane.d);
        digest.Add(GetCompilerPlaneGridMark(p));
    }
    // The messages count too: a changed wording or order changes the digest even if the brushes
    // stay the same.
    for (char c : m_Log)
        digest.Add(c);
    // Makes sure that the generator still yields plenty of geometry, and tells a collapse of the
    // plane list apart from a small change in the digest.
    EXPECT_GT(GetCompilerPlaneCount(), 200);
    // A mismatch says only that something differs, not what. The value is printed in hex so that
    // it can be compared with the pinned one.
    EXPECT_EQ(digest.GetValue(), 0x5db3b23db3fe1f43ull) << std::hex << digest.GetValue();
}
