/*
 * Checks how BuildImportedMesh turns a mesh description into a MESH, and tests the splitting,
 * material, index-list and skin-weight helpers directly. The fixture grows a consistent
 * MESH_IMPORT through AddVertex, AddFace and AddFan; a test then alters the part it cares about
 * and builds. It judges the result by the return value (1 built, 0 refused), the mesh, the
 * description as the import has rewritten it, and the log text. The description points at the
 * fixture's own mesh and material, so tests that loop over cases tear the fixture down and set it
 * up again before adding faces. Normal splitting is measured against a plain scan written here as
 * the reference.
 */
#include "worldcompiler/mesh_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/matrix.h"
#include "render/renderer.h"
#include "scene/mesh.h"
#include "scene/mesh_services.h"
#include "worldcompiler/mesh_import_materials.h"
#include "worldcompiler/skin_weights.h"

namespace
{

// Also the geometric normal of both AddFan triangles, which is why recomputed normals can be
// compared with it.
const VECTOR3 UP(0, 0, 1);

// Watches the compiler's messages through the log.
class MESSAGE_WATCH
{
public:
    MESSAGE_WATCH()
    {
        // The hook keeps a pointer to this object, so the watch must stay at one address until its
        // destructor puts an empty hook in place.
        SetLogMessageHook([this](const char* text) { m_Messages.emplace_back(text); });
    }
    ~MESSAGE_WATCH() { SetLogMessageHook({}); }

    // Matches the whole text, so the expected string needs the message's closing newline too.
    int Count(const std::string& text) const
    {
        int count = 0;
        for (const std::string& message : m_Messages)
            count += message == text;
        return count;
    }
    int CountStarting(const std::string& start) const
    {
        int count = 0;
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a prefix test.
        for (const std::string& message : m_Messages)
            count += message.rfind(start, 0) == 0;
        return count;
    }

    // Messages in the order they were logged. Public so that a test looping over cases can empty
    // it between them.
    std::vector<std::string> m_Messages;
};

// An import description built up face by face, with a renderer (no device)
// whose mesh-check switch is on.
class MESH_IMPORT_TEST : public ::testing::Test
{
protected:
    // Also called by hand in tests that run several cases, so it has to reset the whole
    // description. m_Material is overwritten in place and keeps its address, while m_Mesh is a new
    // object, so the raw pointers in m_Import are set again here.
    void SetUp() override
    {
        DestroyGlobalRenderer();
        CreateGlobalRenderer()->m_CheckImportedMeshes = true;
        m_Mesh = std::make_unique<MESH>();
        m_Material = MATERIAL_DATA();
        // The number of records sets the range of valid material ids: with one record, AddFace's
        // default id 0 is valid and anything else is out of range.
        m_Material.m_SubmaterialRecords.resize(1);
        m_Import = MESH_IMPORT();
        m_Import.m_ObjectName = "Crate";
        m_Import.m_Mesh = m_Mesh.get();
        m_Import.m_Material = &m_Material;
        // Makes the import use the corner normals handed to AddFace instead of deriving them from
        // the triangles.
        m_Import.m_RecomputeNormals = false;
    }
    void TearDown() override
    {
        // The mesh goes first, while the renderer it was built under still exists.
        m_Mesh.reset();
        DestroyGlobalRenderer();
    }

    // Returns the index of the new vertex. Normal and texture coordinates keep their defaults,
    // since faces supply both per corner.
    int AddVertex(float x, float y, float z)
    {
        IMPORT_VERTEX vertex;
        vertex.m_Position = VECTOR3(x, y, z);
        m_Import.m_Vertices.push_back(vertex);
        return int(m_Import.m_Vertices.size()) - 1;
    }
    // A face with one normal at every corner and its own three texture
    // vertices (u, v) at each corner.
    void AddFace(int a, int b, int c, const VECTOR3& normal = UP, int32_t material = 0,
                 std::vector<TEXTURE_COORDINATE> uv = {{0, 0}, {1, 0}, {0, 1}})
    {
        MESH_FACE face;
        face.m_Vertices[0] = uint16_t(a);
        face.m_Vertices[1] = uint16_t(b);
        face.m_Vertices[2] = uint16_t(c);
        // The face, material id, corner normal and texture face lists grow together, one entry per
        // face. Tests of refused input break this agreement on purpose.
        m_Import.m_Faces.push_back(face);
        m_Import.m_MaterialIds.push_back(material);
        m_Import.m_CornerNormals.push_back({{normal, normal, normal}});
        IMPORT_TEXTURE_FACE texture;
        for (int k = 0; k < 3; ++k)
        {
            // Texture vertices are not shared between faces, so corner k of face f uses texture
            // vertex 3 * f + k. Tests rely on this: m_TextureVertices[3] is the first corner of
            // face 1.
            texture.m_Corners[k] = int32_t(m_Import.m_TextureVertices.size());
            m_Import.m_TextureVertices.push_back(uv[size_t(k)]);
        }
        m_Import.m_TextureFaces.push_back(texture);
    }
    // Two triangles sharing vertex 0 (and nothing else).
    void AddFan(const VECTOR3& first, const VECTOR3& second)
    {
        // Both triangles wind counter-clockwise seen from +z. With the default coordinates both
        // also have (0, 0) at vertex 0, so the two normals alone decide whether that vertex is
        // split.
        AddVertex(0, 0, 0);
        AddVertex(1, 0, 0);
        AddVertex(0, 1, 0);
        AddVertex(-1, 0, 0);
        AddVertex(0, -1, 0);
        AddFace(0, 1, 2, first);
        AddFace(0, 3, 4, second);
    }
    // The state a refused import must leave behind: the mesh looks as it did when newly made, with
    // no buffer, subset, texture, face or cached position.
    void ExpectNothingBuilt() const
    {
        EXPECT_EQ(m_Mesh->m_VertexBuffer, nullptr);
        EXPECT_EQ(m_Mesh->m_Subsets.GetCount(), 0);
        EXPECT_EQ(m_Mesh->m_Textures.GetCount(), 0);
        EXPECT_TRUE(m_Mesh->m_TextureNames.empty());
        EXPECT_EQ(m_Mesh->GetFaceCount(), 0);
        EXPECT_EQ(m_Mesh->GetVertexCount(), 0);
        EXPECT_FALSE(m_Mesh->HasPositionCache());
    }
    std::string Attention(int count, const char* cause) const
    {
        // The import logs this line even when the count is 0, so a test can demand exactly zero
        // duplicates instead of a missing message.
        return "ATTENTION : " + std::to_string(count) + " vertices were duplicated due to " + cause + " conflicts !!\n";
    }

    // Lives as long as the test object, not from SetUp to TearDown, so messages from an earlier
    // case stay until a test clears them.
    MESSAGE_WATCH m_Watch;
    // Owns the mesh that m_Import.m_Mesh points to.
    std::unique_ptr<MESH> m_Mesh;
    MATERIAL_DATA m_Material;
    MESH_IMPORT m_Import;
};

} // namespace

TEST_F(MESH_IMPORT_TEST, BuildsBuffersFacesBoundsAndTheSummary)
{
    AddVertex(0, 0, 0);
    AddVertex(2, 0, 0);
    AddVertex(2, 2, 0);
    AddVertex(0, 2, 0);
    // The two faces agree on the coordinates at both shared corners, (0, 0) at vertex 0 and (1, 1)
    // at vertex 2. The square therefore keeps its 4 vertices.
    AddFace(0, 1, 2, UP, 0, {{0, 0}, {1, 0}, {1, 1}});
    AddFace(0, 2, 3, UP, 0, {{0, 0}, {1, 1}, {0, 1}});
    m_Material.m_SubmaterialRecords[0].m_Diffuse = "crate.tga";
    ASSERT_EQ(BuildImportedMesh(m_Import, nullptr), 1);

    MESH& mesh = *m_Mesh;
    ASSERT_EQ(mesh.GetVertexCount(), 4);
    // Three floats of position, three of normal and two of texture coordinates: 8 * 4 = 32 bytes.
    EXPECT_EQ(mesh.m_VertexStride, 32);
    EXPECT_EQ(mesh.m_VertexFormat, DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    const uint8_t* vertices = mesh.LockVerticesReadOnly();
    ASSERT_NE(vertices, nullptr);
    float vertex2[8];
    // Vertex 2 starts at byte 64 and should read position (2, 2, 0), normal (0, 0, 1), coordinates
    // (1, 1).
    std::memcpy(vertex2, vertices + 2 * 32, sizeof vertex2);
    mesh.UnlockVertices();
    EXPECT_EQ(std::vector<float>(vertex2, vertex2 + 8), (std::vector<float>{2, 2, 0, 0, 0, 1, 1, 1}));

    ASSERT_EQ(mesh.m_Subsets.GetCount(), 1);
    const MESH_SUBSET& subset = *mesh.m_Subsets[0];
    EXPECT_EQ(subset.m_IndexCount, 6);
    EXPECT_EQ(subset.m_TriangleCount, 2);
    EXPECT_EQ(subset.m_Values[1], 4);
    EXPECT_EQ(subset.m_FaceNumbers, (std::vector<uint16_t>{0, 1}));
    void* data = nullptr;
    ASSERT_EQ(subset.m_IndexBuffer->Lock(0, 0, &data, 0), D3D_OK);
    const auto* indices = static_cast<const uint16_t*>(data);
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    subset.m_IndexBuffer->Unlock();

    ASSERT_EQ(mesh.GetFaceCount(), 2);
    EXPECT_EQ(mesh.m_FacePlanes.size(), 2u);
    // The diagonal 0-2 joins the faces: face 0's slot 2 (2 to 0), face 1's slot 0 (0 to 2).
    EXPECT_EQ(mesh.m_Faces[0].m_Neighbours[2], 1);
    EXPECT_EQ(mesh.m_Faces[1].m_Neighbours[0], 0);
    EXPECT_EQ(mesh.m_BoxMin, VECTOR3(0, 0, 0));
    EXPECT_EQ(mesh.m_BoxMax, VECTOR3(2, 2, 0));
    // The centre is the middle of the box from (0, 0, 0) to (2, 2, 0), and the radius reaches its
    // corners: half of the diagonal 2 * sqrt(2).
    EXPECT_EQ(mesh.m_SphereCentre, VECTOR3(1, 1, 0));
    EXPECT_FLOAT_EQ(mesh.m_SphereRadius, std::sqrt(2.0f));
    ASSERT_EQ(mesh.m_Tangents.size(), 4u);
    // The tangent follows growing u, which here runs from 0 to 1 between x = 0 and x = 2, hence
    // +x.
    EXPECT_EQ(mesh.m_Tangents[0], VECTOR3(1, 0, 0));

    EXPECT_EQ(m_Watch.Count(Attention(0, "mapping coordinate")), 1);
    EXPECT_EQ(m_Watch.Count(Attention(0, "vertex normal")), 1);
    EXPECT_EQ(m_Watch.Count(Attention(0, "texture gradient")), 1);
    EXPECT_EQ(m_Watch.Count("'Crate' - 4 vertices (4 original), 2 faces, 1 textures\n"), 1);
}

TEST_F(MESH_IMPORT_TEST, OppositeCornerNormalsMakeOneDuplicate)
{
    // The dot product of the two normals at vertex 0 is -1, so they cannot share it. The copy is
    // appended after the 5 originals and becomes vertex 5; face 0 came first and keeps vertex 0,
    // face 1 is pointed at the copy.
    AddFan(UP, -UP);
    ASSERT_EQ(BuildImportedMesh(m_Import, nullptr), 1);
    EXPECT_EQ(m_Mesh->GetVertexCount(), 6);
    EXPECT_EQ(m_Mesh->m_Faces[1].m_Vertices[0], 5);
    EXPECT_EQ(m_Mesh->m_PositionCache[5], VECTOR3(0, 0, 0));
    EXPECT_EQ(m_Watch.Count(Attention(1, "vertex normal")), 1);
    EXPECT_EQ(m_Watch.Count("'Crate' - 6 vertices (5 original), 2 faces, 0 textures\n"), 1);
}

TEST_F(MESH_IMPORT_TEST, APerpendicularCornerJoinsItsVertex)
{
    // The boundary case, a dot product of exactly 0. It must blend into the existing vertex
    // instead of making a copy: half of (1, 0, 1), scaled to unit length, has x and z equal to
    // sqrt(0.5).
    AddFan(UP, VECTOR3(1, 0, 0));
    ASSERT_EQ(BuildImportedMesh(m_Import, nullptr), 1);
    EXPECT_EQ(m_Mesh->GetVertexCount(), 5);
    EXPECT_EQ(m_Watch.Count(Attention(0, "vertex normal")), 1);
    const IMPORT_VERTEX& joined = m_Import.m_Vertices[0];
    EXPECT_NEAR(joined.m_Normal.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(joined.m_Normal.z, std::sqrt(0.5f), 1e-6f);
}

TEST_F(MESH_IMPORT_TEST, CloseTextureCoordinatesShareAVertexAndFarOnesSplit)
{
    struct CASE
    {
        float m_Offset;
        int m_Splits;
    };
    // The tolerance lies between 0.005 and 0.02 and holds in both directions.
    for (const CASE& c : {CASE{0.005f, 0}, CASE{-0.005f, 0}, CASE{0.02f, 1}, CASE{-0.02f, 1}})
    {
        SCOPED_TRACE(c.m_Offset);
        // A build rewrites both the mesh and the description, so each case starts from fresh ones.
        TearDown();
        SetUp();
        m_Watch.m_Messages.clear();
        AddFan(UP, UP);
        // Texture vertices 0 and 3 are the corners of faces 0 and 1 that meet at vertex 0. They
        // differ in v by the offset alone.
        m_Import.m_TextureVertices[0] = {0.5f, 0.5f};
        m_Import.m_TextureVertices[3] = {0.5f, 0.5f + c.m_Offset};
        ASSERT_EQ(BuildImportedMesh(m_Import, nullptr), 1);
        EXPECT_EQ(m_Mesh->GetVertexCount(), 5 + c.m_Splits);
        EXPECT_EQ(m_Watch.Count(Attention(c.m_Splits, "mapping coordinate")), 1);
    }
}

TEST_F(MESH_IMPORT_TEST, ARecentCopyWithTheSameCoordinatesIsReused)
{
    AddFan(UP, UP);
    AddVertex(1, -1, 0);
    // Three faces now meet at vertex 0. Face 0 has (0, 0) there and keeps the original; face 1 has
    // (0.5, 0.5) and gets copy 6; face 2 asks for the same coordinates and must take copy 6 again.
    // At vertex 1 this face repeats face 0's (1, 0), so nothing else splits.
    AddFace(0, 5, 1, UP, 0, {{0.5f, 0.5f}, {1.0f, 1.0f}, {1.0f, 0.0f}});
    m_Import.m_TextureVertices[3] = {0.5f, 0.5f};
    ASSERT_EQ(BuildImportedMesh(m_Import, nullptr), 1);
    EXPECT_EQ(m_Mesh->GetVertexCount(), 7);
    EXPECT_EQ(m_Mesh->m_Faces[1].m_Vertices[0], 6);
    EXPECT_EQ(m_Mesh->m_Faces[2].m_Vertices[0], 6);
    EXPECT_EQ(m_Watch.Count(Attention(1, "mapping coordinate")), 1);
}

TEST_F(MESH_IMPORT_TEST, MaterialIdsOutsideTheMaterialBecomeZeroWithAWarning)
{
    struct CASE
    {
        int32_t m_Id;
        int32_t m_Expected;
        int m_Warnings;
    };
    // With three records the valid ids are 0 to 2, so 3 is the first one too high. Both faces
    // carry the bad id, yet one warning per object is expected.
    for (const CASE& c : {CASE{7, 0, 1}, CASE{3, 0, 1}, CASE{-1, 0, 1}, CASE{2, 2, 0}})
    {
        SCOPED_TRACE(c.m_Id);
        TearDown();
        SetUp();
        m_Watch.m_Messages.clear();
        m_Material.m_SubmaterialRecords.resize(3);
        AddFan(UP, UP);
        m_Import.m_MaterialIds = {c.m_Id, c.m_Id};
        ASSERT_EQ(BuildImportedMesh(m_Import, nullptr), 1);
        // The correction is written back into the description, not just applied to the mesh.
        EXPECT_EQ(m_Import.m_MaterialIds, (std::vector<int32_t>{c.m_Expected, c.m_Expected}));
        EXPECT_EQ(m_Mesh->m_Subsets.GetCount(), 1);
        EXPECT_EQ(m_Watch.Count("WARNING - object 'Crate' has bad material ids assigned to its faces.\n"),
                  c.m_Warnings);
    }
}

TEST_F(MESH_IMPORT_TEST, EqualSubmaterialsShareASubset)
{
    for (int i = 0; i < 3; ++i)
    {
        auto sub = std::make_unique<MATERIAL_DATA>();
        // Submaterials 0 and 2 differ only in the case of the bitmap name and count as equal;
        // submaterial 1 has another diffuse colour.
        sub->m_Diffuse[0] = i == 1 ? 0.9f : 0.5f;
        sub->m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = i == 2 ? "WOOD.TGA" : "wood.tga";
        m_Material.m_Submaterials.push_back(std::move(sub));
    }
    m_Material.m_SubmaterialRecords.resize(3);
    AddFan(UP, UP);
    AddVertex(1, 1, 0);
    AddFace(1, 5, 2, UP);
    // Id 2 is replaced by 0, the first equal submaterial, giving {0, 1, 0}. Faces 0 and 2 then
    // land in one subset although a face of another material lies between them.
    m_Import.m_MaterialIds = {2, 1, 0};
    ASSERT_EQ(BuildImportedMesh(m_Import, nullptr), 1);
    EXPECT_EQ(m_Import.m_MaterialIds, (std::vector<int32_t>{0, 1, 0}));
    ASSERT_EQ(m_Mesh->m_Subsets.GetCount(), 2);
    EXPECT_EQ(m_Mesh->m_Subsets[0]->m_FaceNumbers, (std::vector<uint16_t>{0, 2}));
    EXPECT_EQ(m_Mesh->m_Subsets[1]->m_FaceNumbers, (std::vector<uint16_t>{1}));
}

TEST_F(MESH_IMPORT_TEST, TexturesAndLayersFollowEachSubsetsRecord)
{
    // The four records cover a diffuse name with both other names, a diffuse name alone, the third
    // name alone, and no names at all.
    m_Material.m_SubmaterialRecords = {{"wall.tga", "wall_bump.tga", "shine.tga", 0},
                                       {"floor.tga", "", "", 1},
                                       {"", "", "chrome.tga", 0},
                                       {"", "", "", 0}};
    for (int i = 0; i < 4; ++i)
    {
        AddVertex(float(i), 0, 0);
        AddVertex(float(i), 1, 0);
        AddVertex(float(i), 0, 1);
    }
    // Face i has its own three vertices and material i, so subset i follows record i. The
    // triangles lie in planes of constant x, which is why their normal is +x.
    for (int i = 0; i < 4; ++i)
        AddFace(3 * i, 3 * i + 1, 3 * i + 2, VECTOR3(1, 0, 0), i);
    m_Import.m_VertexFormat = 0;
    ASSERT_EQ(BuildImportedMesh(m_Import, nullptr), 1);

    const MESH& mesh = *m_Mesh;
    // Names are gathered record by record, the diffuse name before the third one. The bump list
    // runs parallel to it: both textures of record 0 carry wall_bump.tga, and a texture without a
    // bump map gets the blank name so that the indices still match.
    EXPECT_EQ(mesh.m_TextureNames, (std::vector<std::string>{"wall.tga", "shine.tga", "floor.tga", "chrome.tga"}));
    EXPECT_EQ(mesh.m_BumpMapNames, (std::vector<std::string>{"wall_bump.tga", "wall_bump.tga", BLANK_BUMPMAP_NAME,
                                                             BLANK_BUMPMAP_NAME}));
    EXPECT_EQ(mesh.m_Textures.GetCount(), 4);
    ASSERT_EQ(mesh.m_Subsets.GetCount(), 4);
    using LAYERS = std::vector<TEXTURE_LAYER>;
    // The second member of a layer is its index into the texture list. The third name gets
    // different flags when it follows a diffuse layer (0x10200) than when it is the subset's first
    // layer (0x10500).
    EXPECT_EQ(mesh.m_Subsets[0]->m_Layers, (LAYERS{{0x500, 0, 0}, {0x10200, 1, 0}}));
    EXPECT_EQ(mesh.m_Subsets[1]->m_Layers, (LAYERS{{0x500, 2, 0}}));
    EXPECT_EQ(mesh.m_Subsets[2]->m_Layers, (LAYERS{{0x10500, 3, 0}}));
    EXPECT_TRUE(mesh.m_Subsets[3]->m_Layers.empty());
    EXPECT_EQ(mesh.m_Subsets[1]->m_Flags, SUBSET_FLAG_ALPHA_TESTED);
    EXPECT_EQ(mesh.m_Subsets[0]->m_Flags, 0);
    // One alpha-tested subset is enough to mark the whole mesh.
    EXPECT_TRUE(mesh.m_Flags & MESH_FLAG_ALPHA_TESTED);
    // Layers need coordinates even where the format asked for none.
    EXPECT_EQ(mesh.m_TexCoordSetCount, 1);
    EXPECT_EQ(mesh.m_VertexStride, 32);
}

TEST_F(MESH_IMPORT_TEST, TransparencyAndWiderLayoutsReachTheMesh)
{
    m_Material.m_Transparency = 0.25f;
    AddFan(UP, UP);
    m_Import.m_VertexFormat = 4;
    ASSERT_EQ(BuildImportedMesh(m_Import, nullptr), 1);
    EXPECT_TRUE(m_Mesh->m_Flags & MESH_FLAG_DEFERRED);
    EXPECT_EQ(m_Mesh->m_HeaderValue, 0.25f);
    // 24 bytes of position and normal plus four coordinate pairs of 8 bytes: 24 + 32 = 56.
    EXPECT_EQ(m_Mesh->m_VertexStride, 56);
    // The further sets carry the tangent and binormal.
    const uint8_t* vertices = m_Mesh->LockVerticesReadOnly();
    ASSERT_NE(vertices, nullptr);
    float sets[8];
    // Reads vertex 1: one stride in, then past its position and normal. Floats 0 and 1 are its
    // texture coordinates; the next six are the tangent (1, 0, 0) and the binormal (0, 1, 0),
    // since u grows along x and v along y in face 0.
    std::memcpy(sets, vertices + 56 + 24, sizeof sets);
    m_Mesh->UnlockVertices();
    EXPECT_EQ(std::vector<float>(sets + 2, sets + 8), (std::vector<float>{1, 0, 0, 0, 1, 0}));
}

TEST_F(MESH_IMPORT_TEST, MissingListsAreRefused)
{
    struct CASE
    {
        const char* m_Message;
        void (*m_Break)(MESH_IMPORT&);
    };
    // Each case empties one list of an otherwise valid fan, so the message expected can come from
    // that list alone.
    const CASE cases[] = {
        {"ERROR - object 'Crate' has no vertices!\n", [](MESH_IMPORT& i) { i.m_Vertices.clear(); }},
        {"ERROR - object 'Crate' has no faces!\n", [](MESH_IMPORT& i) { i.m_Faces.clear(); }},
        {"ERROR - object 'Crate' has no t-faces (materials) !\n", [](MESH_IMPORT& i) { i.m_MaterialIds.clear(); }},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Message);
        TearDown();
        SetUp();
        m_Watch.m_Messages.clear();
        AddFan(UP, UP);
        c.m_Break(m_Import);
        EXPECT_EQ(BuildImportedMesh(m_Import, nullptr), 0);
        EXPECT_EQ(m_Watch.Count(c.m_Message), 1);
        ExpectNothingBuilt();
    }
}

TEST_F(MESH_IMPORT_TEST, EveryIndexOfTheDescriptionIsChecked)
{
    struct CASE
    {
        const char* m_Message;
        void (*m_Break)(MESH_IMPORT&);
    };
    // Messages number faces from 1, so m_Faces[1] is reported as face 2. The fan has vertices 0 to
    // 4 and texture vertices 0 to 5, which makes 6 the first index past the end; -1 covers the
    // other side. Influences may be left out entirely, but a list that is present must match the
    // vertex count.
    const CASE cases[] = {
        {"ERROR - object 'Crate' face 2 uses vertex 9, which does not exist!\n",
         [](MESH_IMPORT& i) { i.m_Faces[1].m_Vertices[2] = 9; }},
        {"ERROR - object 'Crate' face 1 uses texture vertex 6, which does not exist!\n",
         [](MESH_IMPORT& i) { i.m_TextureFaces[0].m_Corners[1] = 6; }},
        {"ERROR - object 'Crate' face 2 uses texture vertex -1, which does not exist!\n",
         [](MESH_IMPORT& i) { i.m_TextureFaces[1].m_Corners[0] = -1; }},
        {"ERROR - object 'Crate' has vertex normals for 1 of its 2 faces!\n",
         [](MESH_IMPORT& i) { i.m_CornerNormals.pop_back(); }},
        {"ERROR - object 'Crate' has an unknown vertex format (5)!\n", [](MESH_IMPORT& i) { i.m_VertexFormat = 5; }},
        {"ERROR - object 'Crate' has bone influences for 2 of its 5 vertices!\n",
         [](MESH_IMPORT& i) { i.m_Influences.resize(2); }},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Message);
        TearDown();
        SetUp();
        m_Watch.m_Messages.clear();
        AddFan(UP, UP);
        c.m_Break(m_Import);
        EXPECT_EQ(BuildImportedMesh(m_Import, nullptr), 0);
        EXPECT_EQ(m_Watch.Count(c.m_Message), 1);
        ExpectNothingBuilt();
    }
}

TEST_F(MESH_IMPORT_TEST, RecomputedNormalsNeedNoRecordsOfTheirOwn)
{
    AddFan(UP, UP);
    // With recomputation on, an empty list is not an error: the import fills in one record per
    // face. Both triangles face +z, so the results equal UP exactly.
    m_Import.m_CornerNormals.clear();
    m_Import.m_RecomputeNormals = true;
    ASSERT_EQ(BuildImportedMesh(m_Import, nullptr), 1);
    ASSERT_EQ(m_Import.m_CornerNormals.size(), 2u);
    EXPECT_EQ(m_Import.m_CornerNormals[1].m_Normals[0], UP);
    EXPECT_EQ(m_Import.m_Vertices[0].m_Normal, UP);
}

TEST_F(MESH_IMPORT_TEST, ARefusedBufferLeavesNothingHalfBuilt)
{
    AddFan(UP, UP);
    // A texture name gives the import something to put in the texture and bump lists, so the
    // checks below would notice leftovers.
    m_Material.m_SubmaterialRecords[0].m_Diffuse = "crate.tga";
    FailNextMeshBufferLocks(1);
    EXPECT_EQ(BuildImportedMesh(m_Import, nullptr), 0);
    // Clears the failure count whether or not the lock was reached, so that it cannot spill into a
    // later test.
    FailNextMeshBufferLocks(0);
    ExpectNothingBuilt();
    EXPECT_TRUE(m_Mesh->m_BumpMapNames.empty());
}

TEST_F(MESH_IMPORT_TEST, SplittingPastSixteenBitIndicesIsRefused)
{
    AddFan(UP, -UP);
    // The filler vertices belong to no face but count towards the limit. The description starts
    // exactly at the limit, and the one copy forced by the opposite normals takes it over, to the
    // 65536 in the message.
    while (m_Import.m_Vertices.size() < size_t(IMPORT_VERTEX_LIMIT))
        AddVertex(5, 5, float(m_Import.m_Vertices.size()));
    EXPECT_EQ(BuildImportedMesh(m_Import, nullptr), 0);
    EXPECT_EQ(m_Watch.Count("ERROR - object 'Crate' has too many vertices (65536) after splitting!\n"), 1);
    ExpectNothingBuilt();
    // One vertex fewer to start with fits.
    TearDown();
    SetUp();
    AddFan(UP, -UP);
    // Now the copy brings the total exactly to the limit, which is still accepted.
    while (m_Import.m_Vertices.size() < size_t(IMPORT_VERTEX_LIMIT - 1))
        AddVertex(5, 5, float(m_Import.m_Vertices.size()));
    ASSERT_EQ(BuildImportedMesh(m_Import, nullptr), 1);
    EXPECT_EQ(m_Mesh->GetVertexCount(), IMPORT_VERTEX_LIMIT);
}

TEST_F(MESH_IMPORT_TEST, TheMeshCheckRefusesBrokenFacesOnlyWhenSwitchedOn)
{
    AddFan(UP, UP);
    // Vertex 1 appears twice, so the triangle has no area. Its indices are all in range, which
    // leaves the mesh check as the step that refuses it.
    AddFace(1, 1, 2);
    EXPECT_EQ(BuildImportedMesh(m_Import, nullptr), 0);
    EXPECT_EQ(m_Watch.Count("MESH ERROR - face 3 doesn't have 3 unique vertices.\n"), 1);
    EXPECT_EQ(m_Watch.Count("BIG ERROR DETECTED - Mesh had too many errors to import - please fix the above errors, "
                            "and re-export it!\n"),
              1);
    ExpectNothingBuilt();

    // The same description, degenerate face included, is built once the switch is off.
    g_Renderer->m_CheckImportedMeshes = false;
    EXPECT_EQ(BuildImportedMesh(m_Import, nullptr), 1);
}

TEST_F(MESH_IMPORT_TEST, InfluencesFollowTheirVerticesIntoTheSkin)
{
    AddFan(UP, -UP);
    m_Import.m_Influences.resize(5);
    for (size_t i = 0; i < 5; ++i)
    {
        m_Import.m_Influences[i].m_InfluenceCount = 1;
        // Vertex i gets bone 10 + i, so a bone number in the skin tells which original vertex an
        // entry came from.
        m_Import.m_Influences[i].m_Bones[0] = int16_t(10 + i);
        m_Import.m_Influences[i].m_Weights[0] = 1.0f;
    }
    ASSERT_EQ(BuildImportedMesh(m_Import, nullptr), 1);
    ASSERT_TRUE(m_Mesh->IsSkinned());
    ASSERT_NE(m_Mesh->m_Skin, nullptr);
    ASSERT_EQ(m_Mesh->m_Skin->m_Entries.size(), 6u);
    // The copy of vertex 0 is moved by vertex 0's bone.
    EXPECT_EQ(m_Mesh->m_Skin->m_Entries[5].m_Bones[0], 10);
    // Two values for each of the 6 vertices, the copy included.
    EXPECT_EQ(m_Mesh->m_SkinnedTexCoords.size(), 12u);
    EXPECT_EQ(m_Mesh->m_VertexBuffer->GetPool(), D3DPOOL_DEFAULT);
}

// The normal split looks vertices up by position and coordinates; it must
// decide exactly as a scan over every vertex in index order would.
namespace
{

VECTOR3 Blend(const VECTOR3& n, const VECTOR3& m)
{
    // A corner joins the normal blended so far, so later corners weigh more than earlier ones.
    // Visiting the corners in another order would give other floats.
    VECTOR3 blend = (n + m) * 0.5f;
    blend.Normalise();
    return blend;
}

// The reference for SplitImportedNormals. It rewrites vertices and corners in place and returns
// the number of copies made. Corners are visited face by face, because the first normal to reach a
// vertex claims it and later ones are judged against the running blend.
int ScanSplitNormals(std::vector<IMPORT_VERTEX>& vertices, std::vector<IMPORT_CORNERS>& corners,
                     const std::vector<IMPORT_CORNER_NORMALS>& normals)
{
    // Whether a vertex has received a normal yet. Its stored normal means nothing before that, so
    // it must not be compared.
    std::vector<bool> has(vertices.size(), false);
    int duplicated = 0;
    for (size_t f = 0; f < corners.size(); ++f)
        for (int c = 0; c < 3; ++c)
        {
            const int32_t v = corners[f][size_t(c)];
            const VECTOR3 n = normals[f].m_Normals[c];
            if (!has[size_t(v)])
            {
                vertices[size_t(v)].m_Normal = n;
                has[size_t(v)] = true;
                continue;
            }
            // Strictly positive here, whereas the search below also accepts 0. A perpendicular
            // normal therefore goes through the search and may join a lower-numbered vertex before
            // it gets back to its own.
            if (DotProduct(n, vertices[size_t(v)].m_Normal) > 0.0f)
            {
                vertices[size_t(v)].m_Normal = Blend(n, vertices[size_t(v)].m_Normal);
                continue;
            }
            const IMPORT_VERTEX here = vertices[size_t(v)];
            bool found = false;
            // The lowest matching index wins, and copies made earlier are candidates as well. This
            // order is what an indexed lookup has to reproduce.
            for (size_t w = 0; w < vertices.size() && !found; ++w)
            {
                IMPORT_VERTEX& other = vertices[w];
                // Float equality sets the rule: 0.0 and -0.0 match, while a NaN position does not
                // match even itself, so a corner that reaches this search with one gets a copy.
                if (!(other.m_Position == here.m_Position) || other.m_U != here.m_U || other.m_V != here.m_V)
                    continue;
                // A vertex without a normal takes whatever comes. The negated form also skips the
                // vertex when the dot product is NaN.
                if (has[w] && !(DotProduct(other.m_Normal, n) >= 0.0f))
                    continue;
                other.m_Normal = has[w] ? Blend(n, other.m_Normal) : n;
                has[w] = true;
                corners[f][size_t(c)] = int32_t(w);
                found = true;
            }
            if (found)
                continue;
            IMPORT_VERTEX copy;
            copy.m_Position = here.m_Position;
            copy.m_U = here.m_U;
            copy.m_V = here.m_V;
            copy.m_Normal = n;
            // Taken before the push, the size is the index the copy will have.
            corners[f][size_t(c)] = int32_t(vertices.size());
            vertices.push_back(copy);
            // Kept parallel to vertices; the copy already holds a normal.
            has.push_back(true);
            ++duplicated;
        }
    return duplicated;
}

} // namespace

TEST(MESH_IMPORT_SPLITTING, TheNormalIndexDecidesAsAFullScanWould)
{
    // A fixed seed, so that a failing round can be repeated.
    std::mt19937 random(1234);
    // Few values make shared positions frequent. The two zeros are equal but differ in their bits,
    // which would trip a lookup keyed on raw bytes. NaN stands last so that "% 3" leaves it out.
    const float values[] = {0.0f, -0.0f, 1.0f, NAN};
    // Chosen so that pairs give positive, zero and negative dot products, with a zero-length
    // normal among them.
    const VECTOR3 directions[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 0.6f, 0.8f}, {0, 0, 0}, {0, -1, 0}};
    int splits = 0;
    for (int round = 0; round < 200; ++round)
    {
        std::vector<IMPORT_VERTEX> vertices(3 + random() % 10);
        for (IMPORT_VERTEX& v : vertices)
        {
            // NaN can turn up in y alone, and in every fifth round, so most rounds test ordinary
            // matching.
            v.m_Position = VECTOR3(values[random() % 3], values[random() % (round % 5 == 0 ? 4 : 3)], 0.0f);
            v.m_U = values[random() % 3];
        }
        std::vector<IMPORT_CORNERS> corners(1 + random() % 12);
        std::vector<IMPORT_CORNER_NORMALS> normals(corners.size());
        for (size_t f = 0; f < corners.size(); ++f)
            for (int c = 0; c < 3; ++c)
            {
                corners[f][size_t(c)] = int32_t(random() % vertices.size());
                normals[f].m_Normals[c] = directions[random() % 6];
            }
        std::vector<IMPORT_VERTEX> scanned = vertices;
        std::vector<IMPORT_CORNERS> scannedCorners = corners;
        const int expected = ScanSplitNormals(scanned, scannedCorners, normals);
        std::vector<int32_t> sources;
        ASSERT_EQ(SplitImportedNormals(vertices, sources, corners, normals), expected) << "round " << round;
        ASSERT_EQ(corners, scannedCorners) << "round " << round;
        ASSERT_EQ(vertices.size(), scanned.size());
        // Compared byte by byte, because == would fail on equal NaN positions and would accept 0.0
        // in place of -0.0.
        for (size_t i = 0; i < vertices.size(); ++i)
            ASSERT_EQ(std::memcmp(&vertices[i], &scanned[i], sizeof(IMPORT_VERTEX)), 0) << "round " << round;
        // One source per vertex, copies included, so data kept beside the vertices can follow a
        // split.
        ASSERT_EQ(sources.size(), vertices.size());
        splits += expected;
    }
    EXPECT_GT(splits, 100); // the rounds did exercise the splitting
}

TEST(MESH_IMPORT_MATERIALS, NamesCompareWithoutCaseAndAbsentEqualsAbsent)
{
    EXPECT_TRUE(NamesEqual(nullptr, nullptr));
    // An empty name and a null pointer both mean absent.
    EXPECT_TRUE(NamesEqual("", nullptr));
    EXPECT_TRUE(NamesEqual("Maps\\Brick.TGA", "maps\\brick.tga"));
    EXPECT_FALSE(NamesEqual("brick.tga", nullptr));
    EXPECT_FALSE(NamesEqual(std::string("brick.tga"), std::string("brick2.tga")));
}

TEST(MESH_IMPORT_MATERIALS, EveryComparedFieldTellsMaterialsApart)
{
    MATERIAL_DATA base;
    base.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = "a.tga";
    base.m_SubmaterialRecords = {{"a.tga", "", "", 0}};
    using CHANGE = void (*)(MATERIAL_DATA&);
    // Each change touches one field of a material that is otherwise equal to base. The added
    // record checks that lists of different length are unequal.
    const CHANGE changes[] = {
        [](MATERIAL_DATA& m) { m.m_Ambient[2] = 0.5f; },
        [](MATERIAL_DATA& m) { m.m_Specular[0] = 0.5f; },
        [](MATERIAL_DATA& m) { m.m_ShineStrength = 0.5f; },
        [](MATERIAL_DATA& m) { m.m_Transparency = 0.5f; },
        [](MATERIAL_DATA& m) { m.m_SelfIllumination = 0.5f; },
        [](MATERIAL_DATA& m) { m.m_LayerCount = 1; },
        [](MATERIAL_DATA& m) { m.m_NullTexture = 1; },
        [](MATERIAL_DATA& m) { m.m_Blend = 1; },
        [](MATERIAL_DATA& m) { m.m_SubmaterialRecords[0].m_Opacity = 1; },
        [](MATERIAL_DATA& m) { m.m_SubmaterialRecords.emplace_back(); },
        [](MATERIAL_DATA& m) { m.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = "b.tga"; },
        [](MATERIAL_DATA& m) { m.m_Slots[MATERIAL_SLOT_BUMP].m_MapName = "Bump"; },
        [](MATERIAL_DATA& m) { m.m_Slots[MATERIAL_SLOT_GENERIC].m_BitmapName = "g.tga"; },
    };
    for (size_t i = 0; i < std::size(changes); ++i)
    {
        MATERIAL_DATA changed;
        changed.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = "A.TGA";
        changed.m_SubmaterialRecords = {{"A.tga", "", "", 0}};
        // Equality is confirmed before the change, so the inequality afterwards can come from that
        // change alone. The names differ in case to show that this does not matter.
        EXPECT_TRUE(MaterialsEqual(base, changed));
        changes[i](changed);
        EXPECT_FALSE(MaterialsEqual(base, changed)) << "change " << i;
    }
    // Slots the comparison leaves out.
    MATERIAL_DATA other;
    other.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = "a.tga";
    other.m_SubmaterialRecords = {{"a.tga", "", "", 0}};
    other.m_Slots[MATERIAL_SLOT_REFLECT].m_BitmapName = "r.tga";
    // The material's own m_Opacity is ignored, unlike the m_Opacity of a submaterial record, which
    // is among the changes above.
    other.m_Opacity = 1;
    EXPECT_TRUE(MaterialsEqual(base, other));
}

TEST(MESH_IMPORT_MATERIALS, FindEqualMaterialAnswersTheFirstEqualOne)
{
    std::vector<std::unique_ptr<MATERIAL_DATA>> list;
    for (float shine : {1.0f, 2.0f, 1.0f})
    {
        list.push_back(std::make_unique<MATERIAL_DATA>());
        list.back()->m_Shine = shine;
    }
    list.push_back(nullptr);
    list.push_back(nullptr);
    // The list is shine 1, 2, 1, then two null entries. Index 2 finds its equal at 0, index 1
    // finds itself, and null equals null, so index 4 answers 3. Indices outside the five entries
    // give -1.
    EXPECT_EQ(FindEqualMaterial(list, 2), 0);
    EXPECT_EQ(FindEqualMaterial(list, 1), 1);
    EXPECT_EQ(FindEqualMaterial(list, 4), 3);
    EXPECT_EQ(FindEqualMaterial(list, 5), -1);
    EXPECT_EQ(FindEqualMaterial(list, -1), -1);
}

TEST(MESH_IMPORT_MATERIALS, WrapUnitStepsIntoTheUnitRangeAndAlwaysEnds)
{
    struct CASE
    {
        float m_In, m_Out;
    };
    // Both ends belong to the range: 2.0 stops at 1.0 and -1.0 stops at 0.0. At 1e30 subtracting 1
    // no longer changes the float, so plain stepping would not end; such values and infinities
    // give the end they approach, 1 from above and 0 from below. NaN gives 0.
    for (const CASE& c : {CASE{0.25f, 0.25f}, CASE{1.0f, 1.0f}, CASE{0.0f, 0.0f}, CASE{2.0f, 1.0f},
                          CASE{3.75f, 0.75f}, CASE{-0.25f, 0.75f}, CASE{-1.0f, 0.0f}, CASE{-2.5f, 0.5f},
                          CASE{1e30f, 1.0f}, CASE{-1e30f, 0.0f}, CASE{INFINITY, 1.0f}, CASE{-INFINITY, 0.0f},
                          CASE{NAN, 0.0f}})
        EXPECT_EQ(WrapUnit(c.m_In), c.m_Out) << c.m_In;
    // The same float a step at a time would give.
    for (float value : {5.3f, -7.1f, 100.01f, -0.3f})
    {
        float stepped = value;
        // Each step can round, so a shortcut might end on a neighbouring float. The comparison is
        // exact: 5.3 takes five steps down, -7.1 takes eight up.
        while (stepped > 1.0f)
            stepped -= 1.0f;
        while (stepped < 0.0f)
            stepped += 1.0f;
        EXPECT_EQ(WrapUnit(value), stepped) << value;
    }
}

TEST(MESH_IMPORT_MATERIALS, AppendToIndexListMakesTheListsItNeeds)
{
    std::vector<std::vector<uint16_t>> lists;
    // Appending to list 2 of an empty set creates lists 0 to 2; list 1 stays empty to the end. A
    // negative index is refused and changes nothing.
    EXPECT_TRUE(AppendToIndexList(lists, 2, 7));
    EXPECT_TRUE(AppendToIndexList(lists, 2, 9));
    EXPECT_TRUE(AppendToIndexList(lists, 0, 1));
    EXPECT_FALSE(AppendToIndexList(lists, -1, 1));
    EXPECT_EQ(lists, (std::vector<std::vector<uint16_t>>{{1}, {}, {7, 9}}));
}

TEST(SKIN_WEIGHTS, WeightsAreRenormalisedOrReportedAndPlacedByTheMatrix)
{
    MESSAGE_WATCH watch;
    std::vector<SKIN_ENTRY> influences(4);
    // An entry is the influence count, the bones and the weights. Here the weights add up to 0.5,
    // so they are doubled to 0.5 each.
    influences[0] = {2, {1, 2, 0, 0}, {0.25f, 0.25f, 0, 0}};
    influences[1] = {0, {0, 0, 0, 0}, {0.5f, 0, 0, 0}};
    influences[2] = {1, {3, 0, 0, 0}, {0, 0, 0, 0}};
    // The count of 9 exceeds the four slots and is cut to 4. The four weights add up to 1, so no
    // message is expected.
    influences[3] = {9, {1, 2, 3, 4}, {0.25f, 0.25f, 0.25f, 0.25f}};
    std::vector<IMPORT_VERTEX> vertices(4);
    vertices[1].m_Position = VECTOR3(1, 2, 3);
    vertices[1].m_Normal = VECTOR3(0, 0, 1);
    MATRIX matrix;
    // A quarter turn about z followed by a move of 10 along x: (1, 2, 3) turns to (-2, 1, 3) and
    // ends at (8, 1, 3).
    matrix.SetRotationZ(1.5707964f);
    matrix.SetTranslation(10, 0, 0);

    const std::unique_ptr<MESH_SKIN> skin = BuildSkinWeights(influences, vertices, matrix);
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->m_VertexCount, 4);
    EXPECT_EQ(skin->m_Entries[0].m_Weights[0], 0.5f);
    EXPECT_EQ(skin->m_Entries[0].m_Weights[1], 0.5f);
    EXPECT_EQ(watch.Count("BONES ERROR - total bones weighting for [0] = 0.500 - Renormalising\n"), 1);
    EXPECT_EQ(watch.Count("BONES ERROR - no bones! Total bones weighting for [1] = 0.500\n"), 1);
    // Weights adding up to 0 cannot be scaled: kept, and said so.
    EXPECT_EQ(skin->m_Entries[2].m_Weights[0], 0.0f);
    // Dividing by the sum of 0 would have produced NaN.
    EXPECT_FALSE(std::isnan(skin->m_Entries[2].m_Weights[0]));
    EXPECT_EQ(watch.CountStarting("BONES ERROR - total bones weighting for [2] = 0.000"), 1);
    EXPECT_EQ(skin->m_Entries[3].m_InfluenceCount, 4);
    EXPECT_EQ(watch.CountStarting("BONES ERROR - total bones weighting for [3]"), 0);
    EXPECT_NEAR(skin->m_RestPositions[1].x, 8.0f, 1e-5f);
    EXPECT_NEAR(skin->m_RestPositions[1].y, 1.0f, 1e-5f);
    EXPECT_NEAR(skin->m_RestPositions[1].z, 3.0f, 1e-5f);
    // Normals are turned but not moved. +z is the axis of the turn, so this one stays as it was,
    // where adding the translation would have changed it.
    EXPECT_EQ(skin->m_RestNormals[1], VECTOR3(0, 0, 1));
}
