#pragma once
// The constants the renderer's built-in vertex and pixel programs read.
//
// Vertex programs (all transform the position by the world-view-projection):
//   vc[0..3]   world-view-projection, one column per register (clip.x = dot(p, vc[0]))
//   vc[4..7]   world matrix, the same way
//   vc[8]      light position in the object's space, w = 1 / range
//   vc[9]      camera position in the object's space
//   vc[10..13] the light's projection (projected lookups and shadow maps)
// Outputs: v_TexCoord[0..3] the vertex's coordinate sets, v_TexCoord[4] the
// light vector and v_TexCoord[5] the half vector in tangent space,
// v_TexCoord[6] attenuation coordinates (0..1 over the light's range),
// v_TexCoord[7] projected coordinates, v_Diffuse the vertex colour.
//
// Pixel programs read samplers s0..s7 and constants pc[0..7] (colours, scale
// and bias, tap offsets and weights) as each program's text says.

constexpr int VERTEX_CONSTANT_WORLD_VIEW_PROJECTION = 0;
constexpr int VERTEX_CONSTANT_WORLD = 4;
constexpr int VERTEX_CONSTANT_LIGHT = 8;
constexpr int VERTEX_CONSTANT_CAMERA = 9;
constexpr int VERTEX_CONSTANT_LIGHT_PROJECTION = 10;

// The text of a built-in program; null for an empty slot.
const char* GetVertexProgramText(int index);
const char* GetPixelProgramText(int slot);
