#pragma once
// The programs of the shader lighting path (GLSL, made on first use for the
// current device): the base pass of meshes, the point and spot light passes
// of meshes and of the gathered world triangles, and their vertex
// declarations.
//
// Vertex constants of the light programs:
//   c0..c3  transposed world-view-projection (view-projection for world
//           triangles and skinned meshes)
//   point:  c4 light position in the vertices' space, w = 1 / (2 range);
//           c5 camera position, w 0.5
//   spot:   c4..c7 light projection with texture bias, c8..c11 transform
//           into the light's view, c12 light position (w = 1 / range),
//           c13 camera position
//   base:   c4..c7 directions towards four lights, c8..c11 their colours,
//           c12 ambient colour
// Pixel constants: c0 diffuse colour, c1 specular colour (w its strength).

#include "platform/graphics/d3d9.h"

enum LIGHT_VERTEX_PROGRAM
{
    LIGHT_VERTEX_MESH_BASE,
    LIGHT_VERTEX_POINT,
    LIGHT_VERTEX_SPOT,
    LIGHT_VERTEX_PROGRAM_COUNT
};

// Which terms a pixel program adds: both in one pass, or the diffuse and
// the specular term in two passes (shader level 1).
enum LIGHT_PIXEL_PART
{
    LIGHT_PART_FULL,
    LIGHT_PART_DIFFUSE,
    LIGHT_PART_SPECULAR
};

IDirect3DVertexShader9* GetLightVertexProgram(LIGHT_VERTEX_PROGRAM program);
// A light's pixel program reading the normal map and the base texture from
// the given samplers.
// Spot lights with a shadow map on sampler 6 add `shadow`: 2 one
// comparison, 3 sixteen offset comparisons (offsets c10..c17), 4 the shadow
// mask (red one comparison, green the sixteen, blue the depth term); c18.w
// is the depth bias.
IDirect3DPixelShader9* GetLightPixelProgram(bool spot, int normalSampler, int baseSampler, LIGHT_PIXEL_PART part,
                                            int shadow = 0);
// The soft-shadow screen passes: the depth-aware blur of the mask's green
// channel (mask on s0, depth on s2; c0..c3 tap offsets with weights in w,
// c4.x the depth threshold) and the application of the light target (s0)
// through the latest mask (s1) as alpha.
IDirect3DPixelShader9* GetShadowBlurProgram();
IDirect3DPixelShader9* GetShadowApplyProgram();
// Mesh vertices (position, normal, optional colour, coordinates at
// texCoordOffset) with, from stream 1, a tangent (tangentStream true).
IDirect3DVertexDeclaration9* GetMeshLightDeclaration(int texCoordOffset, bool tangentStream);
// Gathered world vertices: position, coordinates, normal, tangent (44 bytes).
IDirect3DVertexDeclaration9* GetWorldLightDeclaration();
// Drops every program and declaration (the next use makes them again).
void ReleaseLightPrograms();
// The GLSL text of the programs, for tests.
const char* GetLightVertexProgramText(LIGHT_VERTEX_PROGRAM program);
