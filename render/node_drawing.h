#pragma once
// Drawing of scene-node trees and their meshes (the RENDERER methods are
// declared in render/renderer.h): draw flags, the mesh and texture bits the
// drawing reads, and small state helpers shared with the light passes.

#include <cstdint>

#include "core/matrix.h"
#include "platform/graphics/d3d9.h"

class MESH;
class RENDERER;
class SCENE_NODE;
class TEXTURE;

// Draw flags passed down a tree.
constexpr uint32_t DRAW_TRANSLUCENT = 0x001;
constexpr uint32_t DRAW_CHILDREN = 0x002;
constexpr uint32_t DRAW_UPDATE_ONLY = 0x004;
constexpr uint32_t DRAW_RECOMPUTE = 0x008;
constexpr uint32_t DRAW_BASE_LIGHT = 0x010;
constexpr uint32_t DRAW_LIGHT = 0x020;
constexpr uint32_t DRAW_SHADER_PATH = 0x040;
constexpr uint32_t DRAW_MULTIPLY = 0x080;
constexpr uint32_t DRAW_DEPTH = 0x100;
constexpr uint32_t DRAW_UNLIT_TEXTURES = 0x200; // internal to the fixed-function path
constexpr uint32_t DRAW_ONLY_TRANSLUCENT = 0x400;
constexpr uint32_t DRAW_NO_CULLING = 0x800;
constexpr uint32_t DRAW_TINT = 0x8000;

// Node kinds the drawing handles beyond those of scene/scene_node.h.
constexpr uint32_t NODE_KIND_BILLBOARD = 0x0400;
constexpr uint32_t NODE_KIND_SELF_DRAW = 0x0800;
constexpr uint32_t NODE_KIND_SELF_DRAW_PLACED = 0x2000;
constexpr uint32_t NODE_KIND_CAMERA_ROWS = 0x8000;

// Mesh flag bits as the drawing reads them.
constexpr uint32_t MESH_DRAW_COLOURS = 0x0001;
constexpr uint32_t MESH_DRAW_TRANSLUCENT = 0x0004;
constexpr uint32_t MESH_DRAW_SKINNED = 0x0020;
constexpr uint32_t MESH_DRAW_SKIN_OUT_OF_DATE = 0x0040;
constexpr uint32_t MESH_DRAW_FIXED_ONLY = 0x0300;
constexpr uint32_t MESH_DRAW_PER_TEXTURE_LIGHTING = 0x0400;
constexpr uint32_t MESH_DRAW_NO_SHADOW = 0x0800;
constexpr uint32_t MESH_DRAW_ALPHA_BLENDED_TESTED = 0x1000;

// Subset flags.
constexpr int32_t SUBSET_DRAW_ALPHA_TESTED = 0x04;
constexpr int32_t SUBSET_DRAW_TWO_SIDED = 0x10;

// Texture layer kinds of a mesh's second layer.
constexpr int32_t LAYER_KIND_REFLECTION = 0x40000;
constexpr int32_t LAYER_KIND_DETAIL_MASK = 0x700;

// Texture marks read by the mesh drawing.
constexpr uint32_t TEXTURE_MARK_UNLIT = 0x80;

// Sends four vertex-shader constants: the transpose of the matrix, so that
// clip.x = dot(p, c[start]).
void SetTransposedVertexConstants(int start, const MATRIX& matrix);
// The stage's texture-transform flags through their record.
void SetTextureTransformFlags(int stage, DWORD flags);
// Blending ONE/ONE on.
void SetAdditiveBlending();
// Only pixels no shadow volume marked (stencil 0) are lit.
void SetStencilTestForLitPixels();
// Meshes flagged to be drawn by fixed function only.
bool MeshNeedsFixedFunction(const MESH* mesh);
bool MeshIsTranslucent(const MESH* mesh);
// The mesh texture of a subset's layer, or null.
TEXTURE* GetLayerTexture(MESH* mesh, int layerTextureIndex);

// The passes of one mesh for a draw-flag word (debug views first, then the
// depth, light or plain pass); counts the mesh's triangles.
bool DrawMeshForFlags(RENDERER& renderer, SCENE_NODE* node, MESH* mesh, uint32_t flags);
