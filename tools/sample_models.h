#pragma once
// Small building blocks of the sample's models and pictures: coloured,
// stretched stock shapes as named mesh nodes, and pictures with an alpha
// channel written as TGA files.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/vector3.h"

class MESH;
class SCENE_NODE;
struct MESH_GEOMETRY;

// An empty group node named `name` that holds a model's parts.
std::unique_ptr<SCENE_NODE> MakeSampleGroup(const char* name);

// A mesh of `geometry` stretched by `size` and moved by `offset` (the
// geometry itself is changed, so that vertex sets picked from it afterwards
// match the mesh). Null on failure.
MESH* MakeSampleMesh(MESH_GEOMETRY& geometry, const VECTOR3& size, const VECTOR3& offset);

// A keyed mesh node named `name` showing `mesh`, which it takes (and
// releases on failure), standing at `position` in `parent` (none when
// null), which then owns it. Null on failure, a null mesh included.
SCENE_NODE* MakeSampleNode(MESH* mesh, const char* name, SCENE_NODE* parent, const VECTOR3& position);

// A keyed mesh node named `name` showing `geometry` stretched by `size` and
// moved by `offset` (model axes, y up), coloured `colour` (red, green,
// blue), standing at `position` in its parent (none when null), which then
// owns it. Null on failure.
SCENE_NODE* MakeSampleMeshNode(MESH_GEOMETRY geometry, const char* name, const VECTOR3& size,
                               const VECTOR3& offset, const VECTOR3& position, const float (&colour)[3],
                               SCENE_NODE* parent);

// Saves a model as an object file at `path`; false without a model or when
// it cannot be written.
bool SaveSampleModel(SCENE_NODE* root, const std::string& path);

// The same shape turned so that its y axis runs along z (a cylinder lying
// along the line of a barrel).
MESH_GEOMETRY LayAlongZ(MESH_GEOMETRY geometry);

// Writes `argb` (width x height, top row first) as a 32-bit TGA at `path`;
// false when it cannot be encoded or written.
bool WriteSampleTga(const std::string& path, const std::vector<uint32_t>& argb, uint32_t width, uint32_t height);
