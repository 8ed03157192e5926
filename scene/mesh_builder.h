#pragma once
// Meshes made from code: positions, normals, one set of texture coordinates
// and triangles become a MESH with one subset, ready to draw, test and write
// (stock shapes, sample data, tests and benchmarks).

#include <cstdint>
#include <string>
#include <vector>

#include "core/vector3.h"
#include "scene/mesh_records.h"

class MESH;

struct MESH_GEOMETRY
{
    std::vector<VECTOR3> m_Positions;
    std::vector<VECTOR3> m_Normals;   // one per position
    std::vector<float> m_TexCoords;   // two per position, or empty
    std::vector<uint16_t> m_Indices;  // three per triangle
    std::string m_TextureName;        // empty: no texture
    float m_Diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    // Appends a vertex; its index.
    int AddVertex(const VECTOR3& position, const VECTOR3& normal, float u, float v);
    void AddTriangle(int a, int b, int c);
};

// A new mesh (reference count 0), or null when the geometry is malformed
// (indices out of range, more than 65536 vertices) or buffers cannot be made.
MESH* CreateMeshFromGeometry(const MESH_GEOMETRY& geometry);

// A skinned mesh (dynamic buffers, rest data, weights) with one skin entry
// per position; faces and coordinates from the geometry. Null when malformed.
MESH* CreateSkinnedMeshFromGeometry(const MESH_GEOMETRY& geometry, const std::vector<SKIN_ENTRY>& entries);

// Shapes one metre across, centred on the origin.
void BuildSphereGeometry(MESH_GEOMETRY& out, int slices, int stacks);
void BuildCylinderGeometry(MESH_GEOMETRY& out, int slices);
void BuildBoxGeometry(MESH_GEOMETRY& out);
// A square grid in the x-z plane of cells x cells squares (two triangles
// each), `size` metres across, heights from a smooth ripple.
void BuildGridGeometry(MESH_GEOMETRY& out, int cells, float size);
