// Lower-body and upper-body corrections. Matrices are row-major with points
// as row vectors; a node's world rotation is its local rotation times those
// above it, so a quaternion product q_link x q_parent x ... is its world
// orientation.
#include "characters/body_adjust_nodes.h"

#include <algorithm>
#include <cmath>

#include "core/matrix.h"
#include "render/renderer.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "world/world.h"

namespace
{

// The walk of the renderer's own refresh: every node from the top down is
// recomputed; a node that keeps its stored matrix hands it down unscaled.
void RefreshChain(SCENE_NODE* node, MATRIX& matrix, VECTOR3& scale)
{
  if (SCENE_NODE* parent = node->GetParent())
  {
    RefreshChain(parent, matrix, scale);
    VECTOR3 incoming = scale;
    incoming.MultiplyComponents(scale, node->m_Scale);
  }
  else
  {
    matrix.SetIdentity();
    scale = node->m_Scale;
  }
  const BRANCH_WALK_MARK mark(*node);
  if (!node->UpdateWorldTransform(matrix, scale))
  {
    matrix = node->m_WorldMatrix;
    matrix.NormaliseRows();
  }
}

// The node's local position as the pose has it this frame.
VECTOR3 PosedLocalPosition(const SCENE_NODE& node, const POSE* pose)
{
  const POSE_BONE* bone = pose ? pose->GetBone(node.m_BoneIndex) : nullptr;
  if (bone && bone->m_Node == &node && (bone->m_Flags & POSE_POSITION))
    return bone->m_Position;
  return node.m_Position;
}

// The node's local rotation as the pose has it this frame, translation
// row zero.
void PosedRotation(const SCENE_NODE& node, const POSE* pose, MATRIX& out)
{
  const POSE_BONE* bone = pose ? pose->GetBone(node.m_BoneIndex) : nullptr;
  if (bone && bone->m_Node == &node && (bone->m_Flags & POSE_ROTATION))
    bone->m_Rotation.ToMatrix(out);
  else
    out.SetRotationOnly(node.m_Rotation);
}

// The node's origin in the frame of `top` (an ancestor, or the node itself),
// `top`'s own local transform included, from the pose where it has values:
// the translation of their posed matrix, walked as a point. False when `top`
// is not above the node.
bool PosedOriginIn(SCENE_NODE* top, SCENE_NODE* node, const POSE& pose, VECTOR3& out)
{
  // The node's own rotation and scale do not move its origin.
  VECTOR3 p = PosedLocalPosition(*node, &pose);
  if (node == top)
  {
    out = p;
    return true;
  }
  for (SCENE_NODE* up = node->GetParent(); up; up = up->GetParent())
  {
    VECTOR3 scaled;
    p.MultiplyComponents(scaled, up->m_Scale);
    MATRIX rotation;
    PosedRotation(*up, &pose, rotation);
    TransformNormal(p, scaled, rotation);
    p += PosedLocalPosition(*up, &pose);
    if (up == top)
    {
      out = p;
      return true;
    }
  }
  return false;
}

// The child of `ancestor` on the way down to `node`; null when `node` is not
// below `ancestor`.
SCENE_NODE* ChildTowards(SCENE_NODE* ancestor, SCENE_NODE* node)
{
  for (SCENE_NODE* up = node; up; up = up->GetParent())
    if (up->GetParent() == ancestor)
      return up;
  return nullptr;
}

const char* const UPPER_BODY_BONE = "Upperbody";
const char* const NECK_BONE = "Neck";

} // namespace

bool RefreshWorldTransformFromRoot(SCENE_NODE* node, RENDERER* renderer)
{
  if (!node)
    return false;
  // Only a node whose matrix is derived from its transform can change by a
  // refresh; bones and other kept nodes get theirs from the applied pose.
  if (!node->HasKind(NODE_KIND_DERIVED_TRANSFORM))
    return true;
  if (renderer)
    return renderer->UpdateNodeTransformFromRoot(node);
  MATRIX matrix;
  VECTOR3 scale;
  RefreshChain(node, matrix, scale);
  return true;
}

POSE_BONE* PoseRecordOf(const SCENE_NODE& node, POSE* pose)
{
  POSE_BONE* bone = pose ? pose->GetBone(node.m_BoneIndex) : nullptr;
  // Nodes outside the pose's tree keep an index that may name another record.
  return bone && bone->m_Node == &node ? bone : nullptr;
}

QUATERNION PosedLocalRotation(const SCENE_NODE& node, const POSE* pose)
{
  const POSE_BONE* bone = pose ? pose->GetBone(node.m_BoneIndex) : nullptr;
  QUATERNION q;
  if (bone && bone->m_Node == &node && (bone->m_Flags & POSE_ROTATION))
    q = bone->m_Rotation;
  else
    q.SetFromMatrix(node.m_Rotation);
  return q;
}

// ---- LOWERBODYADJUST_NODE ----

LOWERBODYADJUST_NODE::LOWERBODYADJUST_NODE(SCENE_NODE* owner, RENDERER* renderer)
    : ANIM_NODE(owner), m_Renderer(renderer), m_LeftSolver(owner, REACH_SIDE_LEFT, REACH_LIMB_LEG),
      m_RightSolver(owner, REACH_SIDE_RIGHT, REACH_LIMB_LEG)
{
  SetType(ANIM_NODE_LOWERBODYADJUST);
  m_LeftTarget.SetName("LeftFootTarget");
  m_RightTarget.SetName("RightFootTarget");
  for (GROUP_NODE* target : {&m_LeftTarget, &m_RightTarget})
    target->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  for (ARM_REACH_NODE* solver : {&m_LeftSolver, &m_RightSolver})
  {
    solver->SetAutoDelete(false);
    solver->SetOwnsChildren(false);
  }
}

LOWERBODYADJUST_NODE::~LOWERBODYADJUST_NODE()
{
  // The solvers follow the targets by pointer; both are members, so let go
  // before either unwinds.
  m_LeftSolver.SetTargetNode(nullptr);
  m_RightSolver.SetTargetNode(nullptr);
}

bool LOWERBODYADJUST_NODE::Start(float t)
{
  m_LeftSolver.Start(0.0f);
  m_LeftSolver.SetHold(true);
  m_LeftSolver.SetTargetNode(&m_LeftTarget);
  m_RightSolver.Start(0.0f);
  m_RightSolver.SetHold(true);
  m_RightSolver.SetTargetNode(&m_RightTarget);
  m_UpperBody = m_Owner ? FindNodeByName(m_Owner, UPPER_BODY_BONE) : nullptr;
  if (m_UpperBody)
    m_UpperBodyRest = m_UpperBody->m_Position;
  m_Time = 0.0f;
  return ANIM_NODE::Start(t);
}

bool LOWERBODYADJUST_NODE::PlaceTarget(const ARM_REACH_NODE& solver, const ANIM_CURVE* stride, GROUP_NODE& target,
                                       const POSE& pose)
{
  // The model is the owner, unless the legs were bound to another skeleton:
  // the target must be in the frame that skeleton's solver works in.
  SCENE_NODE* model = solver.GetSkeleton() ? solver.GetSkeleton() : m_Owner;
  SCENE_NODE* foot = solver.GetEndBone();
  if (!foot || !model)
    return false;
  // The foot relative to the model (the model's child it hangs from, with
  // that child's own transform): the frame the stride scales in. That child
  // is normally the model's first.
  SCENE_NODE* top = ChildTowards(model, foot);
  if (!top)
    return false;
  VECTOR3 p;
  if (!PosedOriginIn(top, foot, pose, p))
    return false;
  if (stride)
    p.z *= stride->Evaluate(m_Time);
  // Then through the model's own posed transform (rotation and position),
  // into the frame the leg solvers work in.
  MATRIX modelMatrix;
  PosedRotation(*model, &pose, modelMatrix);
  modelMatrix.SetTranslation(PosedLocalPosition(*model, &pose));
  VECTOR3 placed;
  TransformPoint(placed, p, modelMatrix);
  // A curve or pose gone wrong leaves the target where it was.
  if (!IsFinite(placed))
    return false;
  target.SetPosition(placed);
  if (m_Renderer)
    m_Renderer->UpdateNodeTransformFromRoot(&target);
  return true;
}

void LOWERBODYADJUST_NODE::AdjustUpperBody(POSE& pose)
{
  if (!m_UpperBodyHeightCurve || !m_UpperBody)
    return;
  POSE_BONE* bone = PoseRecordOf(*m_UpperBody, &pose);
  if (!bone)
    return;
  const float lift = m_UpperBodyHeightCurve->Evaluate(m_Time);
  if (!std::isfinite(lift))
    return;
  if (!(bone->m_Flags & POSE_POSITION))
    bone->m_Position = m_UpperBodyRest;
  bone->m_Position.y += lift;
  bone->m_Flags |= POSE_POSITION;
}

bool LOWERBODYADJUST_NODE::Update(float dt, POSE* pose)
{
  if (!m_Active)
    return true;
  m_Time += dt;
  // The feet are adjusted on top of the animation below.
  UpdateChildren(dt, pose);
  if (pose)
  {
    PlaceTarget(m_LeftSolver, m_LeftStrideCurve.get(), m_LeftTarget, *pose);
    PlaceTarget(m_RightSolver, m_RightStrideCurve.get(), m_RightTarget, *pose);
    AdjustUpperBody(*pose);
  }
  m_LeftSolver.Update(dt, pose);
  m_RightSolver.Update(dt, pose);
  return true;
}

void LOWERBODYADJUST_NODE::BindLegs(SCENE_NODE* skeleton)
{
  m_LeftSolver.Bind(skeleton, REACH_SIDE_LEFT, REACH_LIMB_LEG);
  m_RightSolver.Bind(skeleton, REACH_SIDE_RIGHT, REACH_LIMB_LEG);
}

void LOWERBODYADJUST_NODE::AddTargetsToWorld(WORLD* world)
{
  if (!world)
    return;
  // Helpers without geometry: listed with the world, not placed in its grid.
  world->AddObject(&m_LeftTarget, 0, false);
  world->AddObject(&m_RightTarget, 0, false);
}

void LOWERBODYADJUST_NODE::RemoveTargetsFromWorld(WORLD* world)
{
  if (!world)
    return;
  world->RemoveObject(&m_LeftTarget);
  world->RemoveObject(&m_RightTarget);
}

void LOWERBODYADJUST_NODE::SetLeftStrideCurve(std::unique_ptr<ANIM_CURVE> curve)
{
  m_LeftStrideCurve = std::move(curve);
}

void LOWERBODYADJUST_NODE::SetRightStrideCurve(std::unique_ptr<ANIM_CURVE> curve)
{
  m_RightStrideCurve = std::move(curve);
}

void LOWERBODYADJUST_NODE::SetUpperBodyHeightCurve(std::unique_ptr<ANIM_CURVE> curve)
{
  m_UpperBodyHeightCurve = std::move(curve);
}

// ---- UPPERBODYADJUST_NODE ----

UPPERBODYADJUST_NODE::UPPERBODYADJUST_NODE(SCENE_NODE* owner, RENDERER* renderer)
    : ANIM_NODE(owner), m_Renderer(renderer)
{
  SetType(ANIM_NODE_UPPERBODYADJUST);
  SCENE_NODE* neck = owner ? FindNodeByName(owner, NECK_BONE) : nullptr;
  if (!neck)
    return;
  if (renderer)
    renderer->UpdateNodeTransformFromRoot(neck);
  for (SCENE_NODE* link = neck; link; link = link->GetParent())
    m_Chain.Append(link);
}

UPPERBODYADJUST_NODE::~UPPERBODYADJUST_NODE() = default;

bool UPPERBODYADJUST_NODE::Start(float t)
{
  m_Time = 0.0f;
  return ANIM_NODE::Start(t);
}

bool UPPERBODYADJUST_NODE::Update(float dt, POSE* pose)
{
  if (!m_Active)
    return true;
  m_Time += dt;
  UpdateChildren(dt, pose);
  if (m_Chain.GetCount() == 0 || !m_Owner || !pose)
    return true;

  RefreshWorldTransformFromRoot(m_Owner, m_Renderer);
  VECTOR3 f = m_Owner->m_WorldMatrix.GetRow(2);
  VECTOR3 d = m_Direction;
  // Scaled models and loose directions: compare unit vectors, so acos stays
  // in its domain.
  if (f.Normalise() == 0.0f || d.Normalise() == 0.0f || !IsFinite(f) || !IsFinite(d))
    return true;
  const float c = DotProduct(f, d);
  if (c >= UPPERBODY_TURN_THRESHOLD)
    return true;
  VECTOR3 axis = CrossProduct(d, f);
  if (axis.Normalise() < 1.0e-6f)
  {
    // Straight behind: any axis across the facing turns; the model's up.
    axis = m_Owner->m_WorldMatrix.GetRow(1);
    if (axis.Normalise() == 0.0f)
      return true;
  }
  QUATERNION twist;
  twist.SetFromAxisAngle(axis, std::acos(std::clamp(c, -1.0f, 1.0f)) * (1.0f / UPPERBODY_TWIST_LINKS));

  QUATERNION s(0.0f, 0.0f, 0.0f, 1.0f);
  for (int i = m_Chain.GetCount() - 1; i >= 0; --i)
  {
    SCENE_NODE* link = m_Chain.GetAt(i);
    QUATERNION r;
    r.SetConjugate(s);
    const QUATERNION own = PosedLocalRotation(*link, pose);
    QuaternionMultiply(s, own, s);
    if (i >= UPPERBODY_TWIST_LINKS)
      continue;
    POSE_BONE* bone = PoseRecordOf(*link, pose);
    if (!bone)
      continue;
    QUATERNION turned;
    QuaternionMultiply(turned, s, twist);
    QuaternionMultiply(turned, turned, r);
    turned.Normalise();
    bone->m_Rotation = turned;
    bone->m_Flags |= POSE_ROTATION;
  }
  return true;
}
