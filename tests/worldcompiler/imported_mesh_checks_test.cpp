/*
 * Feeds small hand-built and random meshes to the routines that check imported faces, link
 * neighbouring faces, and work out corner normals and tangents. A fixture supplies vertex and face
 * lists plus a hook that records log text, so a test fills the lists, runs one routine, then
 * compares its result and the recorded messages. Message texts are matched whole, and they number
 * faces from 1 in mesh errors but from 0 in neighbour warnings. Loops that build several meshes
 * empty the shared lists first, since indices restart at 0 and old messages would be counted
 * again.
 */
#include "worldcompiler/imported_mesh_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "scene/mesh.h"

namespace
{

class IMPORTED_MESH_CHECKS : public ::testing::Test
{
protected:
    IMPORTED_MESH_CHECKS()
    {
        // The hook holds `this`, so it must not outlive the fixture; the destructor replaces it
        // with an empty one. Each text is copied into a string, so the logger's buffer may be
        // reused after the call.
        SetLogMessageHook([this](const char* text) { m_Messages.emplace_back(text); });
    }
    ~IMPORTED_MESH_CHECKS() override { SetLogMessageHook({}); }

    int AddVertex(float x, float y, float z, float u = 0.0f, float v = 0.0f)
    {
        IMPORT_VERTEX vertex;
        vertex.m_Position = VECTOR3(x, y, z);
        vertex.m_U = u;
        vertex.m_V = v;
        m_Vertices.push_back(vertex);
        // The index of the new vertex, ready for AddFace. It counts from 0 again once m_Vertices
        // has been cleared.
        return int(m_Vertices.size()) - 1;
    }
    void AddFace(int a, int b, int c)
    {
        MESH_FACE face;
        // Indices are narrowed to 16 bits and not compared with the vertex list, which lets a test
        // name a vertex that isn't there.
        face.m_Vertices[0] = uint16_t(a);
        face.m_Vertices[1] = uint16_t(b);
        face.m_Vertices[2] = uint16_t(c);
        m_Faces.push_back(face);
    }
    // The unit square in z = 0 as two faces wound counter-clockwise about +z.
    void AddSquare()
    {
        AddVertex(0, 0, 0);
        AddVertex(1, 0, 0);
        AddVertex(1, 1, 0);
        AddVertex(0, 1, 0);
        // Both faces run along the diagonal 0-2, from 2 to 0 here and from 0 to 2 in the next
        // face. The other four edges belong to one face each.
        AddFace(0, 1, 2);
        AddFace(0, 2, 3);
    }
    int Count(const std::string& text) const
    {
        int count = 0;
        for (const std::string& message : m_Messages)
            count += message == text;
        return count;
    }
    int CountMeshErrors() const
    {
        int count = 0;
        // rfind from position 0 can only match at the start of the text, so this counts messages
        // beginning with the prefix and passes over warnings.
        for (const std::string& message : m_Messages)
            count += message.rfind("MESH ERROR", 0) == 0;
        return count;
    }

    std::vector<IMPORT_VERTEX> m_Vertices;
    std::vector<MESH_FACE> m_Faces;
    std::vector<std::string> m_Messages;
};

} // namespace

TEST_F(IMPORTED_MESH_CHECKS, AClosedFanPassesWithoutMessages)
{
    AddSquare();
    EXPECT_TRUE(CheckImportedMesh(m_Vertices, m_Faces));
    EXPECT_TRUE(m_Messages.empty());
}

TEST_F(IMPORTED_MESH_CHECKS, AFaceRepeatingAVertexFailsAndIsReportedOnce)
{
    AddSquare();
    AddVertex(5, 5, 0);
    // Vertex 4 is named twice, leaving two distinct vertices. This is the third face added, hence
    // "face 3" in the message.
    AddFace(4, 1, 4);
    EXPECT_FALSE(CheckImportedMesh(m_Vertices, m_Faces));
    EXPECT_EQ(Count("MESH ERROR - face 3 doesn't have 3 unique vertices.\n"), 1);
}

TEST_F(IMPORTED_MESH_CHECKS, FacesOnTheSameThreeVerticesAreReportedInBothOrders)
{
    for (bool flipped : {true, false})
    {
        SCOPED_TRACE(flipped);
        m_Vertices.clear();
        m_Faces.clear();
        m_Messages.clear();
        AddSquare();
        // (2, 1, 0) is face 1 wound backwards, while (1, 2, 0) is face 1 merely started at another
        // corner. Both must count as duplicates, since only the set of vertices matters.
        if (flipped)
            AddFace(2, 1, 0);
        else
            AddFace(1, 2, 0);
        EXPECT_FALSE(CheckImportedMesh(m_Vertices, m_Faces));
        EXPECT_EQ(Count("MESH ERROR - face 1 and face 3 are double-sided duplicates of each other.\n"), 1);
        EXPECT_EQ(Count("MESH ERROR - face 3 and face 1 are double-sided duplicates of each other.\n"), 1);
        // The opposite winding also lies on face 1 facing the other way.
        EXPECT_EQ(Count("MESH ERROR - face 1 and face 3 are opposite, coplanar and overlapping.\n"), flipped ? 1 : 0);
    }
}

TEST_F(IMPORTED_MESH_CHECKS, AZeroAreaFaceIsReportedWithoutFailing)
{
    AddSquare();
    AddVertex(0.5f, 0, 0);
    // Vertex 4 lies midway along the edge from 0 to 1, so the three indices differ but the corners
    // are in one line and the area is zero.
    AddFace(0, 4, 1);
    EXPECT_TRUE(CheckImportedMesh(m_Vertices, m_Faces));
    EXPECT_EQ(Count("MESH ERROR - face 3 is degenerate (face normal is zero length).\n"), 1);
    EXPECT_EQ(Count("MESH ERROR - face 3 is degenerate (has area of less than 0.0001 m-sq).\n"), 1);
    // The total shows that the flat face sets off nothing beyond the two degenerate reports, such
    // as an overlap with face 1.
    EXPECT_EQ(CountMeshErrors(), 2);
}

TEST_F(IMPORTED_MESH_CHECKS, OppositeCoplanarFacesFailOnlyWhenTheyOverlap)
{
    struct CASE
    {
        VECTOR3 m_Corners[3];
        bool m_Overlaps;
    };
    // Seen against face 1 (0,0)-(1,0)-(1,1), each wound clockwise about +z.
    const CASE cases[] = {
        {{{0, 0, 0}, {1, 0, 0}, {1, -1, 0}}, false},         // below, sharing the edge y = 0
        {{{1, 0, 0}, {1, 1, 0}, {2, 0, 0}}, false},          // to the right, sharing the edge x = 1
        {{{0.2f, 0.1f, 0}, {0.9f, 0.8f, 0}, {0.9f, 0.1f, 0}}, true}, // inside face 1
        {{{0.5f, -1, 0.005f}, {0.5f, 1, 0.005f}, {3, 0, 0.005f}}, true}, // across it, just above the plane
        {{{0.2f, 0.1f, 0.5f}, {0.9f, 0.8f, 0.5f}, {0.9f, 0.1f, 0.5f}}, false}, // parallel, off the plane
    };
    for (const CASE& c : cases)
    {
        m_Vertices.clear();
        m_Faces.clear();
        m_Messages.clear();
        AddVertex(0, 0, 0);
        AddVertex(1, 0, 0);
        AddVertex(1, 1, 0);
        AddFace(0, 1, 2);
        for (const VECTOR3& p : c.m_Corners)
            AddVertex(p.x, p.y, p.z);
        AddFace(3, 4, 5);
        SCOPED_TRACE(testing::Message() << "second face from " << c.m_Corners[0].x << "," << c.m_Corners[0].y);
        EXPECT_EQ(CheckImportedMesh(m_Vertices, m_Faces), !c.m_Overlaps);
        // The bool converts to 0 or 1, so an overlap must be reported exactly once in each order
        // and a clear pair not at all.
        EXPECT_EQ(Count("MESH ERROR - face 1 and face 2 are opposite, coplanar and overlapping.\n"), c.m_Overlaps);
        EXPECT_EQ(Count("MESH ERROR - face 2 and face 1 are opposite, coplanar and overlapping.\n"), c.m_Overlaps);
    }
}

TEST_F(IMPORTED_MESH_CHECKS, OverlapsAreFoundWhateverWayThePlaneFaces)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
    for (int round = 0; round < 60; ++round)
    {
        m_Vertices.clear();
        m_Faces.clear();
        m_Messages.clear();
        VECTOR3 normal(spread(random), spread(random), spread(random));
        if (normal.Normalise() < 0.1f)
            continue;
        VECTOR3 side, up;
        // The helper axis is kept well away from the normal so that the cross product can't shrink
        // towards zero. With |x| below 0.9 its length is above 0.43; otherwise |y| is at most 0.44
        // and the y axis gives at least 0.9.
        CrossProduct(side, normal, std::fabs(normal.x) < 0.9f ? VECTOR3(1, 0, 0) : VECTOR3(0, 1, 0));
        side.Normalise();
        // Both inputs are unit length and perpendicular, so `up` needs no normalising.
        CrossProduct(up, normal, side);
        // A triangle in the plane and a smaller one inside it wound the other way.
        const VECTOR3 corners[] = {side * 2.0f, up * 2.0f,   VECTOR3() - side - up,
                                   side * 0.5f, (side + up) * -0.25f, up * 0.5f};
        // In (side, up) terms the outer corners are (2,0), (0,2), (-1,-1); the inner ones are
        // those divided by 4 with the last two swapped, which reverses the winding. The shift by
        // (3,-1,0) keeps the planes from all passing through the origin.
        for (const VECTOR3& p : corners)
            AddVertex(p.x + 3.0f, p.y - 1.0f, p.z);
        AddFace(0, 1, 2);
        AddFace(3, 4, 5);
        SCOPED_TRACE(round);
        EXPECT_FALSE(CheckImportedMesh(m_Vertices, m_Faces));
        EXPECT_EQ(Count("MESH ERROR - face 1 and face 2 are opposite, coplanar and overlapping.\n"), 1);
        EXPECT_EQ(Count("MESH ERROR - face 2 and face 1 are opposite, coplanar and overlapping.\n"), 1);
    }
}

TEST_F(IMPORTED_MESH_CHECKS, AFaceNamingAMissingVertexFails)
{
    AddSquare();
    AddFace(0, 2, 9);
    EXPECT_FALSE(CheckImportedMesh(m_Vertices, m_Faces));
    EXPECT_EQ(Count("MESH ERROR - face 3 uses a vertex that does not exist.\n"), 1);
}

TEST_F(IMPORTED_MESH_CHECKS, NeighboursFollowSharedEdgesAndOpenEdgesAreWarned)
{
    AddSquare();
    // Open edges bring warnings but not a false result. Slot s stands for the edge from corner s
    // to corner (s + 1) % 3, so the diagonal is slot 2 of face 0 and slot 0 of face 1.
    EXPECT_TRUE(BuildImportedFaceNeighbours(m_Faces));
    EXPECT_EQ(m_Faces[0].m_Neighbours[0], -1);
    EXPECT_EQ(m_Faces[0].m_Neighbours[1], -1);
    EXPECT_EQ(m_Faces[0].m_Neighbours[2], 1);
    EXPECT_EQ(m_Faces[1].m_Neighbours[0], 0);
    // One warning per open edge: each half of the square has two.
    EXPECT_EQ(Count("WARNING - imported mesh's face #0 is non-closed or contains a T-Junction.\n"), 2);
    EXPECT_EQ(Count("WARNING - imported mesh's face #1 is non-closed or contains a T-Junction.\n"), 2);

    // A closed tetrahedron leaves no slot empty.
    m_Faces.clear();
    m_Messages.clear();
    // Each of the six edges is used by exactly two of these four faces. Only indices matter here,
    // so vertex positions play no part.
    AddFace(0, 1, 2);
    AddFace(0, 3, 1);
    AddFace(1, 3, 2);
    AddFace(2, 3, 0);
    BuildImportedFaceNeighbours(m_Faces);
    EXPECT_TRUE(m_Messages.empty());
    EXPECT_EQ(m_Faces[0].m_Neighbours[0], 1); // edge 0-1
    EXPECT_EQ(m_Faces[0].m_Neighbours[1], 2); // edge 1-2
    EXPECT_EQ(m_Faces[0].m_Neighbours[2], 3); // edge 2-0
}

// The neighbour pass matches faces through their shared vertices; it must
// give what trying every pair of faces in order gives, degenerate faces
// included.
TEST_F(IMPORTED_MESH_CHECKS, NeighboursMatchAScanOfEveryPair)
{
    std::mt19937 random(99);
    for (int round = 0; round < 300; ++round)
    {
        m_Faces.clear();
        const int faces = 1 + int(random() % 14);
        // With just 3 to 8 vertices for up to 14 faces, repeated corners and edges shared by more
        // than two faces come up often.
        const int vertices = 3 + int(random() % 6);
        for (int f = 0; f < faces; ++f)
            AddFace(int(random() % vertices), int(random() % vertices), int(random() % vertices));
        std::vector<MESH_FACE> scanned = m_Faces;
        for (size_t f = 0; f < scanned.size(); ++f)
        {
            int16_t slots[3] = {-1, -1, -1};
            for (size_t g = 0; g < scanned.size(); ++g)
            {
                if (g == f)
                    continue;
                // The order decides which slot is filled when g matches several edges of f: slot 2
                // is tried first, then 0, then 1, and the break allows g only one.
                for (int slot : {2, 0, 1})
                {
                    const uint16_t a = scanned[f].m_Vertices[slot], b = scanned[f].m_Vertices[(slot + 1) % 3];
                    int hits = 0;
                    for (uint16_t w : scanned[g].m_Vertices)
                        hits += (w == a) + (w == b);
                    // Exactly two hits are required, which settles the degenerate cases. For edge
                    // 1-2, a face (1,1,5) matches with two hits although it lacks vertex 2, while
                    // (1,1,2) gives three and doesn't match.
                    if (hits == 2)
                    {
                        // A later g overwrites an earlier one, so the highest-numbered match stays
                        // in the slot.
                        slots[slot] = int16_t(g);
                        break;
                    }
                }
            }
            std::copy(slots, slots + 3, scanned[f].m_Neighbours);
        }
        BuildImportedFaceNeighbours(m_Faces);
        for (size_t f = 0; f < m_Faces.size(); ++f)
            for (int slot = 0; slot < 3; ++slot)
                ASSERT_EQ(m_Faces[f].m_Neighbours[slot], scanned[f].m_Neighbours[slot])
                    << "round " << round << " face " << f << " slot " << slot;
    }
}

TEST_F(IMPORTED_MESH_CHECKS, CornerNormalsSmoothOnlyGentleFolds)
{
    // Face 0 lies in z = 0; face 1 folds up by 30 degrees across the edge
    // x = 1, face 2 by 90 degrees across y = 0.
    AddVertex(0, 0, 0);
    AddVertex(1, 0, 0);
    AddVertex(1, 1, 0);
    // 0.5236 radians is 30 degrees, which tilts the normal of face 1 to about (-0.5, 0, 0.87).
    AddVertex(1 + std::cos(0.5236f), 1, std::sin(0.5236f));
    AddVertex(0, 0, -1);
    AddFace(0, 1, 2);
    AddFace(1, 3, 2);
    AddFace(0, 4, 1);
    std::vector<IMPORT_CORNER_NORMALS> corners;
    EXPECT_TRUE(ComputeImportedVertexNormals(m_Vertices, corners, m_Faces));
    ASSERT_EQ(corners.size(), 3u);
    // Vertex 0 meets only the perpendicular face 2: its own normal.
    EXPECT_EQ(corners[0].m_Normals[0], VECTOR3(0, 0, 1));
    // Vertex 2 joins faces 0 and 1: halfway, 15 degrees from each.
    const VECTOR3 smoothed = corners[0].m_Normals[2];
    // 0.2618 radians is 15 degrees, half of the fold.
    EXPECT_NEAR(DotProduct(smoothed, VECTOR3(0, 0, 1)), std::cos(0.2618f), 1e-5f);
    EXPECT_NEAR(smoothed.Length(), 1.0f, 1e-6f);
    EXPECT_EQ(corners[1].m_Normals[2], smoothed);
    // Vertex 1 joins all three; face 2 stays out of face 0's average.
    EXPECT_EQ(corners[0].m_Normals[1], smoothed);
    // Corner 2 of face 2 is vertex 1. Both other normals there are at 90 degrees to this one, so
    // it stays unblended.
    EXPECT_EQ(corners[2].m_Normals[2], VECTOR3(0, -1, 0));
}

TEST_F(IMPORTED_MESH_CHECKS, TangentsFollowTheTextureGradients)
{
    AddVertex(0, 0, 0, 0, 0);
    AddVertex(1, 0, 0, 1, 0);
    AddVertex(0, 1, 0, 0, 1);
    // A face whose coordinates are all equal adds nothing.
    AddVertex(0, 0, 0, 0.5f, 0.5f);
    AddVertex(0, 0, 1, 0.5f, 0.5f);
    // Face 1 has real area in space, but its corners share one texture point, so no direction can
    // be derived from it.
    AddVertex(1, 0, 0, 0.5f, 0.5f);
    AddFace(0, 1, 2);
    AddFace(3, 4, 5);
    for (IMPORT_VERTEX& v : m_Vertices)
        v.m_Normal = VECTOR3(0, 0, 1);
    MESH mesh;
    // Stale entries of the wrong count check that the pass resizes and overwrites the array
    // instead of adding to it.
    mesh.m_Tangents.assign(2, VECTOR3(9, 9, 9));
    EXPECT_EQ(ComputeImportedTangents(mesh, m_Vertices, m_Faces), 0);
    ASSERT_EQ(mesh.m_Tangents.size(), m_Vertices.size());
    // Texture u grows with x and v with y on face 0, so the tangent is +x and the binormal +y.
    EXPECT_EQ(mesh.m_Tangents[2], VECTOR3(1, 0, 0));
    EXPECT_EQ(mesh.m_Binormals[2], VECTOR3(0, 1, 0));
    // Vertex 3 has no gradient at all: both stay zero.
    EXPECT_EQ(mesh.m_Tangents[3], VECTOR3(0, 0, 0));
    EXPECT_EQ(mesh.m_Binormals[3], VECTOR3(0, 0, 0));
    // The further floats carry the frame.
    const float* extra = m_Vertices[2].m_Extra;
    // Tangent first, then binormal, three floats each.
    EXPECT_EQ(std::vector<float>(extra, extra + 6), (std::vector<float>{1, 0, 0, 0, 1, 0}));
}
