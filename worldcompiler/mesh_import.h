#pragma once
// Turns an imported object as a modelling package lists it (shared
// vertices, faces with corner normals and texture-vertex indices, per-face
// material ids) into an engine MESH: vertices split where normals or
// texture coordinates conflict, one subset per distinct material, texture
// layers, buffers, bounds and faces.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/vector3.h"
#include "scene/mesh_records.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/tile_records.h"

class FILEREADER;
class MESH;

// One vertex of an import: position, normal, texture coordinates and the
// further coordinate sets the texture-gradient step fills.
struct IMPORT_VERTEX
{
    VECTOR3 m_Position{0, 0, 0};
    VECTOR3 m_Normal{0, 0, 0};
    float m_U = 0.0f;
    float m_V = 0.0f;
    float m_Extra[6] = {0, 0, 0, 0, 0, 0};
};

struct IMPORT_CORNER_NORMALS
{
    VECTOR3 m_Normals[3];
};

struct IMPORT_TEXTURE_FACE
{
    int32_t m_Corners[3] = {0, 0, 0};
};

// Vertex layouts of an imported mesh: position and normal, then 0 to 4
// coordinate sets.
constexpr int IMPORT_VERTEX_FORMAT_COUNT = 5;

// What the caller hands over. The lists are worked on in place.
struct MESH_IMPORT
{
    std::string m_ObjectName;
    MESH* m_Mesh = nullptr;
    std::vector<IMPORT_VERTEX> m_Vertices;
    std::vector<MESH_FACE> m_Faces;
    std::vector<IMPORT_TEXTURE_FACE> m_TextureFaces; // one per face, or none
    std::vector<int32_t> m_MaterialIds;              // one per face
    std::vector<TEXTURE_COORDINATE> m_TextureVertices;
    const MATERIAL_DATA* m_Material = nullptr;
    std::vector<IMPORT_CORNER_NORMALS> m_CornerNormals; // one per face
    bool m_RecomputeNormals = true;
    int m_VertexFormat = 1;
    // Empty for every import the scene compiler makes. Influences, when
    // given, are one per vertex record and follow the vertices through the
    // splits into the mesh's skin; face groups are not used.
    std::vector<SKIN_ENTRY> m_Influences;
    std::vector<int32_t> m_FaceGroups;
};

// Faces index vertices in 16 bits; the top value is left unused.
constexpr int IMPORT_VERTEX_LIMIT = 65535;
// Faces are numbered in 16 bits in subsets and neighbour slots, where the
// top value means none.
constexpr int IMPORT_FACE_LIMIT = 65535;

// 1 when the mesh was built, 0 otherwise (with a message naming the
// object). Every index of the description is checked first: a face naming a
// vertex, texture vertex or corner-normal record that does not exist, an
// unknown vertex format, or more vertices (after splitting) or faces than
// 16-bit indices reach refuse the object; a material id outside the
// material (negative too) is taken as 0 with a warning. On 0 the mesh is
// left without buffers, subsets, textures or faces. Textures come through
// `source` (null: the renderer's own).
int BuildImportedMesh(MESH_IMPORT& import, FILEREADER* source);

// The splitting steps of the import, in the order it runs them, over the
// faces' vertex indices held wide (a split may pass 16 bits before the
// import refuses the object). Each appends the vertex records it makes,
// points corners at them, keeps in `sources` (one per vertex record) the
// original vertex each record stands for, and answers how many vertices it
// duplicated. Corners naming a vertex, normal record or texture vertex that
// does not exist are left alone.
using IMPORT_CORNERS = std::array<int32_t, 3>;

// Gives every vertex the normals of its corners: a corner turned away from
// its vertex's normal (negative dot product) moves to the first vertex at the
// same position and texture coordinates that it does not turn away from, or
// to a new one. Those vertices are found through an index on position and
// coordinates, so the step grows with the corners, not with corners times
// vertices.
int SplitImportedNormals(std::vector<IMPORT_VERTEX>& vertices, std::vector<int32_t>& sources,
                         std::vector<IMPORT_CORNERS>& corners, const std::vector<IMPORT_CORNER_NORMALS>& normals);

// Gives every vertex the texture coordinates of its corners (those of faces
// with a texture face; (0, 0) without texture vertices): a corner more than
// 0.01 away moves to one of the last eight vertices at the same position with
// coordinates within 0.01 that is not another corner of its face, or to a new
// vertex.
int SplitImportedTextureCoordinates(std::vector<IMPORT_VERTEX>& vertices, std::vector<int32_t>& sources,
                                    std::vector<IMPORT_CORNERS>& corners,
                                    const std::vector<IMPORT_TEXTURE_FACE>& textureFaces,
                                    const std::vector<TEXTURE_COORDINATE>& textureVertices);
