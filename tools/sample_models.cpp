/*
 * Builds models from stock geometry and writes models and pictures to disk. MakeSampleMeshNode
 * colours its geometry, then runs it through MakeSampleMesh and MakeSampleNode, so a failure on
 * the way comes out as a null node.
 */
#include "tools/sample_models.h"

#include <fstream>
#include <memory>
#include <utility>

#include "platform/graphics/image_codec.h"
#include "scene/mesh.h"
#include "scene/mesh_builder.h"
#include "scene/mesh_node.h"
#include "scene/object_file.h"
#include "scene/sample_objects.h"
#include "scene/scene_node.h"

std::unique_ptr<SCENE_NODE> MakeSampleGroup(const char* name)
{
  auto root = std::make_unique<GROUP_NODE>();
  root->SetName(name);
  root->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  return root;
}

MESH* MakeSampleMesh(MESH_GEOMETRY& geometry, const VECTOR3& size, const VECTOR3& offset)
{
  // Stretch comes before the move, so the offset is not scaled: x 0.5 with size 2 and offset 1
  // lands at 2.
  for (VECTOR3& p : geometry.m_Positions)
    p = VECTOR3(p.x * size.x + offset.x, p.y * size.y + offset.y, p.z * size.z + offset.z);
  return CreateMeshFromGeometry(geometry);
}

SCENE_NODE* MakeSampleNode(MESH* mesh, const char* name, SCENE_NODE* parent, const VECTOR3& position)
{
  SCENE_NODE* node = MakeKeyedMeshNode(mesh, name);
  if (!node)
    return nullptr;
  // Placed by its parent: the world matrix follows the node's own transform.
  node->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  node->SetPosition(position);
  // Without a parent nothing here takes ownership, so the caller must keep the returned pointer.
  if (parent)
    node->SetParent(parent);
  return node;
}

SCENE_NODE* MakeSampleMeshNode(MESH_GEOMETRY geometry, const char* name, const VECTOR3& size,
                               const VECTOR3& offset, const VECTOR3& position, const float (&colour)[3],
                               SCENE_NODE* parent)
{
  // The geometry came by value, so colouring and stretching it leave the caller's shape reusable.
  for (int i = 0; i < 3; ++i)
    geometry.m_Diffuse[i] = colour[i];
  return MakeSampleNode(MakeSampleMesh(geometry, size, offset), name, parent, position);
}

bool SaveSampleModel(SCENE_NODE* root, const std::string& path)
{
  return root && SaveObjectFileAt(root, path.c_str()) != 0;
}

MESH_GEOMETRY LayAlongZ(MESH_GEOMETRY geometry)
{
  // (x, y, z) -> (x, -z, y): a quarter turn about x keeps the faces' winding.
  for (VECTOR3& p : geometry.m_Positions)
    p = VECTOR3(p.x, -p.z, p.y);
  // Normals take the same turn, or lighting would no longer match the faces; (0, 1, 0) becomes (0,
  // 0, 1).
  for (VECTOR3& n : geometry.m_Normals)
    n = VECTOR3(n.x, -n.z, n.y);
  return geometry;
}

bool WriteSampleTga(const std::string& path, const std::vector<uint32_t>& argb, uint32_t width, uint32_t height)
{
  // Widened before multiplying: in 32 bits 65536 x 65536 would wrap to 0 and match an empty
  // picture.
  if (argb.size() != size_t(width) * size_t(height))
    return false;
  std::vector<uint8_t> bytes;
  if (!EncodeImage(IMAGE_FILE_KIND::TGA, argb.data(), width, height, true, bytes))
    return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // A failed open leaves the stream failed and the write does nothing, so this one test covers
  // both.
  return bool(file);
}
