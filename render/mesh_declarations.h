#pragma once
// Vertex declarations for the mesh layouts that the built-in programs' own
// declarations do not describe: vertices with a colour slot or without
// normals (their coordinates then sit elsewhere than at byte 24), and meshes
// without a tangent buffer. Made on first use for the current device.

#include "platform/graphics/d3d9.h"

// Position, a normal when the coordinates start after byte 12, the first
// coordinate set at texCoordOffset and, with tangentStream, a tangent from
// stream 1.
IDirect3DVertexDeclaration9* GetMeshLayoutDeclaration(int texCoordOffset, bool tangentStream);
// Drops every declaration (the next use makes them again).
void ReleaseMeshLayoutDeclarations();
