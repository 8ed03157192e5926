#pragma once
// The renderer's built-in vertex and pixel programs: which pass binds which
// program, and the constants each program reads.
//
// Vertex constants (four-float registers; matrices are sent transposed, one
// column per register, so clip.x = dot(p, vc[0])):
//   every program  c0..c3  world-view-projection of the vertices drawn
//   point light    c4  light position in the vertices' space, w = 1 / (2 range)
//                  c5  camera position in the vertices' space, w 0.5
//   spot light     c4..c7   the light's projection times the texture bias
//                  c8..c11  the vertices' space into the light's view
//                  c12 light position, w = 1 / range; c13 camera position
//   mesh base      c4..c7 directions towards four lights, c8..c11 their
//                  colours, c12 the ambient colour
// Light outputs: v_TexCoord[0] the base coordinates, [4] the light vector and
// [5] the half vector in the tangent frame, [6] the position from the light
// in units of its range (spot: in the light's view, w = 1 / range), [7] the
// projected spot coordinates. Depth programs (c8..c11 into the view, c12.x =
// 1 / range or far distance) write the view depth times c12.x to [0].x.
//
// Pixel constants of the light programs: c0 diffuse colour, c1 specular
// colour (w its strength), c3.x 1 when the normal map and the base texture
// sit on each other's samplers (the mesh passes bind them the other way
// round from the world passes); the shadowed spot programs read the shadow
// map on s6, offsets c10..c17 and c18 = (0, 1, 1/16, depth bias).

// Vertex programs by the pass that binds them.
constexpr int VERTEX_PROGRAM_WORLD_POINT_LOW = 0;      // shader level below 2
constexpr int VERTEX_PROGRAM_WORLD_POINT_SECOND = 1;   // the second draw at level 1
constexpr int VERTEX_PROGRAM_WORLD_POINT = 2;          // level 2 and above
constexpr int VERTEX_PROGRAM_WORLD_SPOT_LOW = 3;
constexpr int VERTEX_PROGRAM_WORLD_SPOT_SECOND = 4;
constexpr int VERTEX_PROGRAM_WORLD_SPOT = 5;           // shadow modes 0 and 1
constexpr int VERTEX_PROGRAM_WORLD_SPOT_SHADOWED = 6;  // shadow modes 2 to 4
constexpr int VERTEX_PROGRAM_LIGHT_DEPTH = 7;          // the light's world triangles into its shadow map
constexpr int VERTEX_PROGRAM_WORLD_DEPTH = 8;
constexpr int VERTEX_PROGRAM_WORLD_TEXTURED = 9;       // world batches: colour, lightmap set 0, texture set 1
constexpr int VERTEX_PROGRAM_WORLD_BUMP = 13;          // as 9, stream 1 the tangent frame, stream 2 the light vector
constexpr int VERTEX_PROGRAM_WORLD_VOLUME = 14;
constexpr int VERTEX_PROGRAM_OBJECT_VOLUME = 15;
constexpr int VERTEX_PROGRAM_MESH_POINT = 16;          // tangent and binormal from stream 1
constexpr int VERTEX_PROGRAM_SKINNED_POINT = 17;       // tangent alone from stream 1
constexpr int VERTEX_PROGRAM_MESH_SPOT = 18;
constexpr int VERTEX_PROGRAM_SKINNED_SPOT = 19;
constexpr int VERTEX_PROGRAM_MESH_BASE = 21;           // also the multiplicative pass
constexpr int VERTEX_PROGRAM_NODE_DEPTH = 30;          // meshes into a shadow map
constexpr int VERTEX_PROGRAM_MESH_DEPTH = 31;

// Pixel program slots by the pass that binds them.
constexpr int PIXEL_PROGRAM_SPOT_DIFFUSE = 1;   // level 1: the diffuse term, then
constexpr int PIXEL_PROGRAM_SPOT_SPECULAR = 2;  // the specular term in a second draw
constexpr int PIXEL_PROGRAM_POINT = 3;          // level 2 and above
constexpr int PIXEL_PROGRAM_POINT_DIFFUSE = 4;
constexpr int PIXEL_PROGRAM_POINT_SPECULAR = 5;
constexpr int PIXEL_PROGRAM_SPOT = 6;           // level 2 and above, no shadow map
constexpr int PIXEL_PROGRAM_SPOT_UNSHADOWED = 7; // soft shadows, the light's pass
constexpr int PIXEL_PROGRAM_SPOT_ONE_TAP = 8;
constexpr int PIXEL_PROGRAM_SPOT_FILTERED = 9;
constexpr int PIXEL_PROGRAM_LIGHTMAP_BUMP = 10;  // world batches with normal mapping
constexpr int PIXEL_PROGRAM_SHADOW_MASK = 12;   // soft shadows, the mask's pass
// World batches: lightmap (s0) x vertex colour x texture (s1); doubled; and
// times c0 plus c1 (brightness and lightmap boost).
constexpr int PIXEL_PROGRAM_LIGHTMAP = 15;
constexpr int PIXEL_PROGRAM_LIGHTMAP_DOUBLE = 16;
constexpr int PIXEL_PROGRAM_LIGHTMAP_SCALED = 17;
constexpr int PIXEL_PROGRAM_DEPTH = 22;
constexpr int PIXEL_PROGRAM_SHADOW_APPLY = 24;
constexpr int PIXEL_PROGRAM_SHADOW_BLUR = 25;

// The text of a built-in program; null for an empty slot.
const char* GetVertexProgramText(int index);
const char* GetPixelProgramText(int slot);
