#pragma once
// The query fixture without the test framework (the fuzz target uses it
// too): a world with a floor, walls, a ramp and a doorway between two
// sections, and node trees built from plain meshes.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "core/plane.h"
#include "scene/geometry.h"
#include "scene/mesh.h"
#include "scene/mesh_node.h"
#include "scene/mesh_records.h"
#include "scene/scene_node.h"
#include "tests/support/world_file_octree.h"
#include "tests/support/world_file_writer.h"

inline void AddTestTriangle(TEST_WORLD_FILE& w, TEST_POINT a, TEST_POINT b, TEST_POINT c, int section)
{
    TEST_WORLD_POLYGON p;
    p.m_Section = section;
    p.m_Positions = {a, b, c};
    w.m_Polygons.push_back(p);
}

// A quad as two triangles a-b-c and a-c-d (front side by that winding).
inline void AddTestQuad(TEST_WORLD_FILE& w, TEST_POINT a, TEST_POINT b, TEST_POINT c, TEST_POINT d, int section)
{
    AddTestTriangle(w, a, b, c, section);
    AddTestTriangle(w, a, c, d, section);
}

// A world of one polygon, front side by its winding, in one section.
inline TEST_WORLD_FILE MakeOnePolygonWorld(std::vector<TEST_POINT> corners, TEST_POINT centre, float radius,
                                           std::array<float, 6> box)
{
    TEST_WORLD_FILE w;
    w.m_Version = 3;
    w.m_Materials.resize(1);
    w.m_Materials[0].m_Diffuse = "floor.tga";
    TEST_WORLD_POLYGON polygon;
    polygon.m_Positions = std::move(corners);
    w.m_Polygons.push_back(polygon);
    TEST_WORLD_SECTION section;
    section.m_Centre = centre;
    section.m_Radius = radius;
    section.m_Box = box;
    w.m_Sections = {section};
    BuildTestWorldOctree(w, 1.0f);
    return w;
}

// Floor y = 0 over x -10..10, z -5..5 (section 0 for x < 0, 1 beyond);
// a double-sided wall at x = 0 with a doorway for |z| < 1 up to y = 2.5;
// a one-sided wall at x = 8 facing -x; a ramp over x -9..-5, z 2..5 rising
// to y = 2 at x = -9.
inline TEST_WORLD_FILE MakeQueryTestWorld()
{
    TEST_WORLD_FILE w;
    w.m_Version = 3;
    w.m_Materials.resize(1);
    w.m_Materials[0].m_Diffuse = "floor.tga";
    AddTestFloor(w, 10, 10, -10, -5, 0, 0);
    AddTestFloor(w, 10, 10, 0, -5, 0, 1);
    // The dividing wall, both faces, leaving the doorway open.
    for (auto [z0, z1] : {std::pair{-5.0f, -1.0f}, std::pair{1.0f, 5.0f}})
    {
        AddTestQuad(w, {0, 0, z0}, {0, 3, z0}, {0, 3, z1}, {0, 0, z1}, 0);         // faces -x
        AddTestQuad(w, {0, 0, z0}, {0, 0, z1}, {0, 3, z1}, {0, 3, z0}, 1);         // faces +x
    }
    AddTestQuad(w, {0, 2.5f, -1}, {0, 3, -1}, {0, 3, 1}, {0, 2.5f, 1}, 0);
    AddTestQuad(w, {0, 2.5f, -1}, {0, 2.5f, 1}, {0, 3, 1}, {0, 3, -1}, 1);
    AddTestQuad(w, {8, 0, -5}, {8, 0, 5}, {8, 4, 5}, {8, 4, -5}, 1);
    AddTestQuad(w, {-5, 0, 2}, {-9, 2, 2}, {-9, 2, 5}, {-5, 0, 5}, 0);
    TEST_WORLD_SECTION a, b;
    a.m_Index = 0;
    a.m_Centre = {-5, 1.5f, 0};
    a.m_Radius = 8;
    a.m_Box = {-10, 0, -5, 0, 4, 5};
    b.m_Index = 1;
    b.m_Centre = {5, 1.5f, 0};
    b.m_Radius = 8;
    b.m_Box = {0, 0, -5, 10, 4, 5};
    w.m_Sections = {a, b};
    // The loader wants each section's polygons together.
    std::stable_sort(w.m_Polygons.begin(), w.m_Polygons.end(),
                     [](const TEST_WORLD_POLYGON& l, const TEST_WORLD_POLYGON& r) { return l.m_Section < r.m_Section; });
    BuildTestWorldOctree(w, 1.0f);
    return w;
}

// A mesh of the given triangles (positions cached, bounds computed).
inline MESH* MakeTestMesh(const std::vector<VECTOR3>& positions, const std::vector<std::array<int, 3>>& faces)
{
    auto mesh = std::make_unique<MESH>();
    mesh->m_PositionCache = positions;
    mesh->m_HasPositionCache = true;
    mesh->m_VertexCount = int32_t(positions.size());
    for (const auto& f : faces)
    {
        MESH_FACE face;
        for (int k = 0; k < 3; ++k)
            face.m_Vertices[k] = uint16_t(f[size_t(k)]);
        mesh->m_Faces.push_back(face);
    }
    VECTOR3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const VECTOR3& p : positions)
    {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    mesh->ComputeBounds();
    mesh->m_SphereCentre = (lo + hi) * 0.5f;
    mesh->m_SphereRadius = (hi - lo).Length() * 0.5f;
    return mesh.release();
}

// A closed box with outward faces.
inline MESH* MakeBoxMesh(const VECTOR3& lo, const VECTOR3& hi)
{
    std::vector<VECTOR3> v;
    for (int i = 0; i < 8; ++i)
        v.emplace_back(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<std::array<int, 3>> faces;
    const VECTOR3 centre = (lo + hi) * 0.5f;
    for (const auto& q : quads)
        for (auto tri : {std::array<int, 3>{q[0], q[1], q[2]}, std::array<int, 3>{q[0], q[2], q[3]}})
        {
            const VECTOR3 n = CrossProduct(v[size_t(tri[1])] - v[size_t(tri[0])], v[size_t(tri[2])] - v[size_t(tri[0])]);
            if (DotProduct(n, v[size_t(tri[0])] - centre) < 0.0f)
                std::swap(tri[1], tri[2]);
            faces.push_back(tri);
        }
    return MakeTestMesh(v, faces);
}

// A node showing the mesh (owned), placed by its parent's transform.
inline MESH_NODE* MakeMeshNode(MESH* mesh, const VECTOR3& position = VECTOR3(), SCENE_NODE* parent = nullptr)
{
    auto* node = new MESH_NODE();
    node->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    node->AddLevel(mesh);
    node->m_Position = position;
    if (parent)
        node->SetParent(parent);
    return node;
}

inline std::unique_ptr<SCENE_NODE> MakeGroupNode(const VECTOR3& position = VECTOR3())
{
    auto node = std::make_unique<GROUP_NODE>();
    node->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    node->m_Position = position;
    return node;
}

// The crate: a root with two box meshes set 5 units away from it.
inline std::unique_ptr<SCENE_NODE> MakeCrate(const VECTOR3& position)
{
    auto root = MakeGroupNode(position);
    MakeMeshNode(MakeBoxMesh({-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}), {5, 0, 0}, root.get());
    MakeMeshNode(MakeBoxMesh({-0.25f, 0, -0.25f}, {0.25f, 0.5f, 0.25f}), {5, 1, 0}, root.get());
    UpdateTreeWorldTransforms(root.get(), true);
    return root;
}

// The brute-force answer the ray queries are checked against: the squared
// distance from s at which the segment crosses the front of the triangle, or -1.
inline float CrossFront(const VECTOR3& s, const VECTOR3& e, const VECTOR3& a, const VECTOR3& b, const VECTOR3& c)
{
    PLANE plane;
    plane.FromPoints(a, b, c);
    const float ds = plane.DistanceTo(s), de = plane.DistanceTo(e);
    if (!(ds > 0.0f && de < 0.0f))
        return -1.0f;
    const VECTOR3 h = s + (e - s) * (ds / (ds - de));
    return PointInTriangleInclusive(h, a, b, c) ? h.DistanceSquared(s) : -1.0f;
}
