// Hair, a mannequin to wear it and a face with shape modifiers, built in code
// and written with the object-file writer.
#include "tools/sample_hair.h"

#include <cmath>
#include <memory>
#include <new>
#include <string>

#include "core/vector3.h"
#include "scene/bone_node.h"
#include "scene/mesh.h"
#include "scene/mesh_builder.h"
#include "scene/mesh_modifier.h"
#include "scene/mesh_node.h"
#include "scene/mesh_records.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
#include "tools/sample_models.h"

namespace
{
// The hair: strips around the back and sides of the head. Coordinates are
// the hair's own (the hair node is scaled down to the head): the first three
// rows of every strip lie within the pinning distance of the origin and stay
// on the scalp, the last three hang free.
constexpr int HAIR_STRIPS = 13;
constexpr int HAIR_ROWS = 6;
constexpr float HAIR_FIRST_ANGLE = -2.1f; // radians from the back of the head
constexpr float HAIR_ANGLE_STEP = 0.35f;
constexpr float HAIR_HALF_WIDTH = 0.09f; // radians either side of a strip's middle

// The scale the hair node is given under the head: one hair unit in metres.
constexpr float HAIR_SCALE = 0.09f;

void SetDiffuse(MESH_GEOMETRY& geometry, float r, float g, float b)
{
  geometry.m_Diffuse[0] = r;
  geometry.m_Diffuse[1] = g;
  geometry.m_Diffuse[2] = b;
}

VECTOR3 HairPoint(float angle, int row)
{
  // Outward from the head's axis and downwards, row by row.
  const VECTOR3 outward(std::sin(angle), 0.0f, -std::cos(angle));
  return outward * (0.8f + 0.12f * float(row)) + VECTOR3(0.0f, 0.75f - 0.45f * float(row), 0.0f);
}

void BuildHairGeometry(MESH_GEOMETRY& out)
{
  for (int s = 0; s < HAIR_STRIPS; ++s)
  {
    const float middle = HAIR_FIRST_ANGLE + HAIR_ANGLE_STEP * float(s);
    const VECTOR3 normal = VECTOR3(std::sin(middle), 0.3f, -std::cos(middle));
    int previous[2] = {-1, -1};
    for (int row = 0; row < HAIR_ROWS; ++row)
    {
      const float v = float(row) / float(HAIR_ROWS - 1);
      const int left = out.AddVertex(HairPoint(middle - HAIR_HALF_WIDTH, row), normal, 0.0f, v);
      const int right = out.AddVertex(HairPoint(middle + HAIR_HALF_WIDTH, row), normal, 1.0f, v);
      if (row > 0)
      {
        out.AddTriangle(previous[0], previous[1], left);
        out.AddTriangle(previous[1], right, left);
      }
      previous[0] = left;
      previous[1] = right;
    }
  }
  SetDiffuse(out, 0.35f, 0.2f, 0.1f);
}

BONE_NODE* MakeBone(const char* name, SCENE_NODE* parent, const VECTOR3& position)
{
  auto* bone = new (std::nothrow) BONE_NODE();
  if (!bone)
    return nullptr;
  bone->SetName(name);
  bone->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  bone->SetPosition(position);
  bone->SetParent(parent);
  return bone;
}

bool Save(SCENE_NODE* node, const char* path)
{
  return node && path && *path && SaveObjectFileAt(node, path) != 0;
}

// A named set of the face's vertices, each weighted by how near it lies to
// `centre` (1 there, 0 at `reach`).
WEIGHTED_VERTEX_SET* MakeVertexSet(const MESH_GEOMETRY& geometry, const char* name, const VECTOR3& centre, float reach)
{
  auto* set = new (std::nothrow) WEIGHTED_VERTEX_SET();
  if (!set)
    return nullptr;
  set->m_Name = name;
  set->m_Vector = centre;
  for (size_t i = 0; i < geometry.m_Positions.size(); ++i)
  {
    const float distance = PointDistance(geometry.m_Positions[i], centre);
    if (distance < reach)
    {
      set->m_Vertices.push_back(int32_t(i));
      set->m_Weights.push_back(1.0f - distance / reach);
    }
  }
  return set;
}

// Pushes the set's vertices out along their normals (in for a negative weight).
bool AddInflateModifier(MESH& mesh, WEIGHTED_VERTEX_SET* set, const char* name, float minimum, float maximum)
{
  if (!set)
    return false;
  mesh.m_WeightedSets.Append(set);
  auto* modifier = new (std::nothrow) INFLATE_MODIFIER();
  if (!modifier)
    return false;
  modifier->m_Name = name;
  modifier->m_SetName = set->m_Name;
  modifier->m_WeightedSet = set;
  modifier->m_Mesh = &mesh;
  modifier->m_Minimum = minimum;
  modifier->m_Maximum = maximum;
  mesh.m_Modifiers.Append(modifier);
  return true;
}
} // namespace

bool WriteSampleHairObject(const char* path)
{
  MESH_GEOMETRY geometry;
  BuildHairGeometry(geometry);
  std::unique_ptr<SCENE_NODE> hair(MakeSampleNode(CreateMeshFromGeometry(geometry), "GuideHair", nullptr, VECTOR3()));
  return Save(hair.get(), path);
}

bool WriteSampleMannequinObject(const char* path)
{
  auto root = std::make_unique<GROUP_NODE>();
  root->SetName("Mannequin");
  root->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;

  // A bust: a torso on a stand, the neck on top, a shoulder either side.
  MESH_GEOMETRY torso;
  BuildBoxGeometry(torso);
  SetDiffuse(torso, 0.85f, 0.8f, 0.7f);
  if (!MakeSampleNode(MakeSampleMesh(torso, VECTOR3(0.5f, 0.6f, 0.25f), VECTOR3(0.0f, 0.3f, 0.0f)), "Body", root.get(),
                    VECTOR3()))
    return false;
  BONE_NODE* neck = MakeBone("Neck", root.get(), VECTOR3(0.0f, 0.62f, 0.0f));
  if (!neck || !MakeBone("LShoulder", neck, VECTOR3(0.2f, -0.06f, 0.0f)) ||
      !MakeBone("RShoulder", neck, VECTOR3(-0.2f, -0.06f, 0.0f)))
    return false;
  // The hair hangs at a fixed place under the head bone; the bone sits so
  // that this place is the middle of the head.
  const VECTOR3 hairPlace(HAIR_SCALE * -1.1f, HAIR_SCALE * 0.25f, 0.0f);
  BONE_NODE* head = MakeBone("Head", neck, VECTOR3(-hairPlace.x, 0.1f, 0.0f));
  if (!head)
    return false;
  MESH_GEOMETRY skull;
  BuildSphereGeometry(skull, 16, 12);
  SetDiffuse(skull, 0.9f, 0.75f, 0.65f);
  // 0.16 m across, centred where the hair's collision spheres are.
  const VECTOR3 centre = hairPlace + VECTOR3(0.0f, HAIR_SCALE * 0.3f, 0.0f);
  if (!MakeSampleNode(MakeSampleMesh(skull, VECTOR3(0.14f, 0.16f, 0.17f), VECTOR3()), "HeadMesh", head, centre))
    return false;
  MESH_GEOMETRY neckGeometry;
  BuildCylinderGeometry(neckGeometry, 12);
  SetDiffuse(neckGeometry, 0.9f, 0.75f, 0.65f);
  if (!MakeSampleNode(MakeSampleMesh(neckGeometry, VECTOR3(0.08f, 0.12f, 0.08f), VECTOR3(0.0f, 0.0f, 0.0f)), "NeckMesh", neck,
                    VECTOR3(0.0f, 0.0f, 0.0f)))
    return false;
  return Save(root.get(), path);
}

bool WriteSampleFaceObject(const char* path)
{
  auto root = std::make_unique<GROUP_NODE>();
  root->SetName("SampleFace");
  root->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;

  // The face looks along -z: a smile lifts the corners of the mouth out of
  // it, a frown pushes the brow out.
  MESH_GEOMETRY face;
  BuildSphereGeometry(face, 16, 12);
  SetDiffuse(face, 0.9f, 0.75f, 0.65f);
  MESH* faceMesh = CreateMeshFromGeometry(face);
  if (!faceMesh)
    return false;
  const bool faceModifiers =
      AddInflateModifier(*faceMesh, MakeVertexSet(face, "MouthCorners", VECTOR3(0.0f, -0.2f, -0.45f), 0.3f),
                         SAMPLE_SMILE_MODIFIER, -0.05f, 0.08f) &&
      AddInflateModifier(*faceMesh, MakeVertexSet(face, "Brow", VECTOR3(0.0f, 0.25f, -0.4f), 0.3f),
                         SAMPLE_FROWN_MODIFIER, -0.04f, 0.06f);
  if (!MakeSampleNode(faceMesh, SAMPLE_FACE_NODE, root.get(), VECTOR3()) || !faceModifiers)
    return false;

  // A jaw of its own shape, for a deformer pointed at another mesh.
  MESH_GEOMETRY jaw;
  BuildBoxGeometry(jaw);
  MESH* jawMesh = MakeSampleMesh(jaw, VECTOR3(0.4f, 0.15f, 0.3f), VECTOR3());
  if (!jawMesh)
    return false;
  const bool jawModifier = AddInflateModifier(*jawMesh, MakeVertexSet(jaw, "Chin", VECTOR3(0.0f, -0.075f, -0.15f), 0.3f),
                                              "Open", -0.05f, 0.1f);
  if (!MakeSampleNode(jawMesh, "Jaw", root.get(), VECTOR3(0.0f, -0.45f, -0.1f)) || !jawModifier)
    return false;

  // Eyes without any modifier.
  MESH_GEOMETRY eyes;
  BuildSphereGeometry(eyes, 8, 6);
  SetDiffuse(eyes, 0.1f, 0.1f, 0.2f);
  if (!MakeSampleNode(MakeSampleMesh(eyes, VECTOR3(0.1f, 0.1f, 0.1f), VECTOR3()), "Eyes", root.get(),
                    VECTOR3(0.0f, 0.1f, -0.5f)))
    return false;
  return Save(root.get(), path);
}
