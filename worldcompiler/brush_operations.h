#pragma once
// The operations that finish and tidy the brushes of a modelled scene: face
// adjacency, vertex splitting along hard edges and texture seams, vertex
// normals and per-corner tangents, removal of degenerate faces, and cutting
// by planes.
//
// A brush's corner index lists (m_CornerVertices, m_CornerTextures) hold
// three entries per face, in face order. Every operation here checks each
// index against the list it names and leaves a corner with a bad one alone.

#include "core/plane.h"
#include "worldcompiler/tile_records.h"

// Corners closer than this on every axis join faces into neighbours.
constexpr float BRUSH_NEIGHBOUR_TOLERANCE = 0.005f;
// Faces whose normals have at most this dot product meet at a hard edge.
constexpr float BRUSH_HARD_EDGE_DOT = 0.0001f;
// Faces of at most this area are slivers or dots.
constexpr float BRUSH_ZERO_AREA = 0.0001f;
// Texture coordinates further apart than this on u or v make a seam.
constexpr float BRUSH_UV_SEAM_TOLERANCE = 0.0005f;
// The spacing of the cutting planes of CutBrushOnGrid.
constexpr float BRUSH_GRID_STEP = 10.0f;

// The neighbour of each edge (corner k - 1 to corner k, the first edge from
// the last corner) becomes the first other face with an edge whose two ends
// match this edge's within the tolerance, in either direction; -1 without one.
bool LinkBrushFaces(BRUSH& brush);

// Where a later face shares a vertex with an earlier one and the two meet at
// a right angle or sharper, the later faces get their own copy of the vertex
// (one copy per corner of the earlier face). Then every vertex normal becomes
// the normalised sum of the normals of the faces that use it.
bool SplitBrushHardEdges(BRUSH& brush);

// Every face's corners, texture coordinates and corner normals, taken again
// from the brush's lists through its corner index lists.
void RefillBrushFaces(BRUSH& brush);

// Per-vertex tangents and binormals from the faces' positions and texture
// coordinates, given to each face corner.
bool ComputeBrushTangents(BRUSH& brush);

// Faces of (nearly) no area are reported and removed, with their corner
// index entries; neighbour indices follow the faces that remain.
bool RemoveZeroAreaFaces(BRUSH& brush);

// Faces that span the plane are replaced by triangles of their two pieces;
// each new triangle is its own source polygon and gets corner index entries
// (new vertices and texture coordinates where the cut made new corners).
// Neighbours of the new triangles are -1: link the brush again to find them.
bool CutBrushByPlane(BRUSH& brush, const PLANE& plane);

// Cuts the brush by the planes x = k * step, then y, then z, that cross its
// box. A box that is empty, not finite, or reaches beyond the world is cut
// only inside the world.
bool CutBrushOnGrid(BRUSH& brush);

// A later corner on the same vertex as an earlier corner but with texture
// coordinates apart from its own gets a copy of the vertex, shared by every
// such later corner of that earlier corner.
bool SplitBrushUvSeams(BRUSH& brush);
