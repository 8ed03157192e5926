#pragma once
// The checks and derived data of a mesh the scene compiler imports: whether
// its faces are fit to import, which face lies across each edge, smoothed
// corner normals and per-vertex tangent frames. Messages go through
// PrintCompilerMessage; face numbers in messages count from 1 unless a
// message says otherwise.

#include <vector>

#include "worldcompiler/mesh_import.h"

class MESH;

// False when the mesh must not be imported: a face without three different
// vertices, two faces on the same three vertices (each pair reported in
// both orders), two coplanar faces facing each other that overlap, or a face
// naming a vertex that does not exist. Zero-length normals and tiny areas are
// reported without failing. Every problem is reported, not just the first.
bool CheckImportedMesh(const std::vector<IMPORT_VERTEX>& vertices, const std::vector<MESH_FACE>& faces);

// Fills every face's neighbour slots (slot k: across the edge from vertex k
// to vertex k + 1, slot 2 back to vertex 0; -1 none) and warns of each slot
// left empty. Faces are matched through the vertices they share, so the pass
// grows with the faces around each vertex rather than with all pairs of
// faces; the result is that of trying every pair in order. True.
bool BuildImportedFaceNeighbours(std::vector<MESH_FACE>& faces);

// One record per face: each corner's normal is the face's own normal
// averaged with those of the other faces at that vertex turned less than
// about 45 degrees from it. A face naming a vertex that does not exist
// counts as having a zero normal. True.
bool ComputeImportedVertexNormals(const std::vector<IMPORT_VERTEX>& vertices,
                                  std::vector<IMPORT_CORNER_NORMALS>& cornerNormals,
                                  const std::vector<MESH_FACE>& faces);

// Replaces the mesh's tangent and binormal arrays with ones built from the
// texture-coordinate gradients of the faces, and copies each vertex's
// tangent and binormal into its further coordinate floats (the extra
// coordinate sets of the wider vertex layouts). Gradients that disagree at a
// vertex are summed, never split: the count of vertices duplicated is 0.
int ComputeImportedTangents(MESH& mesh, std::vector<IMPORT_VERTEX>& vertices, const std::vector<MESH_FACE>& faces);
