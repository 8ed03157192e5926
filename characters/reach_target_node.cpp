// Two-bone limb reaching. The limb is solved in the frame of the upper
// bone's parent: the elbow angle from the law of cosines, the upper bone
// turned off the target line by the shoulder angle inside a bend plane that
// holds the line and the parent's z axis. Bones run along their local -x and
// an elbow bends about its local z.
#include "characters/reach_target_node.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "scene/bone_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

namespace
{

// Below this the target sits on the shoulder and gives no direction.
constexpr float SMALLEST_REACH = 1.0e-5f;
// Below this the target line runs along z and the bend plane needs another axis.
constexpr float SMALLEST_BEND_AXIS = 1.0e-6f;

const char* const WORKING_NAMES[ARM_REACH_NODE::WORKING_NODE_COUNT] = {
    "WorldRoot", "WorkingShoulderBlade", "WorkingShoulder", "WorkingElbow", "WorkingWrist"};

// Bone names by limb and side: shoulder blade, upper, lower, end.
const char* const ARM_BONES[2][4] = {{"LShoulder", "LBicep", "LForearm", "LHand"},
                                     {"RShoulder", "RBicep", "RForearm", "RHand"}};
const char* const LEG_BONES[2][3] = {{"LThigh", "LShin", "LFoot"}, {"RThigh", "RShin", "RFoot"}};

bool MovedFrom(const VECTOR3& a, const VECTOR3& b)
{
  return std::fabs(a.x - b.x) >= REACH_TARGET_MOVE_TOLERANCE || std::fabs(a.y - b.y) >= REACH_TARGET_MOVE_TOLERANCE ||
         std::fabs(a.z - b.z) >= REACH_TARGET_MOVE_TOLERANCE;
}

// The orientation of a matrix whose rows may carry scale.
QUATERNION RotationOf(const MATRIX& matrix)
{
  MATRIX rotation;
  rotation.SetRotationOnly(matrix);
  rotation.NormaliseRows();
  QUATERNION q;
  q.SetFromMatrix(rotation);
  return q;
}

bool IsUnitScale(const VECTOR3& s)
{
  return s.x == 1.0f && s.y == 1.0f && s.z == 1.0f;
}

// The node's local transform as the incoming pose has it, the node's own
// values standing in where the pose has none.
void PosedLocal(const SCENE_NODE& node, int index, const POSE* pose, VECTOR3& position, MATRIX& rotation)
{
  const POSE_BONE* bone = pose ? pose->GetBone(index) : nullptr;
  position = bone && (bone->m_Flags & POSE_POSITION) ? bone->m_Position : node.m_Position;
  if (bone && (bone->m_Flags & POSE_ROTATION))
    bone->m_Rotation.ToMatrix(rotation);
  else
    rotation.SetRotationOnly(node.m_Rotation);
}

// The local matrix (scale, rotation, position) from a posed local transform.
void LocalMatrix(const SCENE_NODE& node, const VECTOR3& position, const MATRIX& rotation, MATRIX& out)
{
  if (&out != &rotation)
    out = rotation;
  out.SetTranslation(position);
  if (!IsUnitScale(node.m_Scale))
    out.ScaleRows(node.m_Scale);
}

// The node's local matrix (scale, rotation, position) under the pose.
void PosedLocalMatrix(const SCENE_NODE& node, int index, const POSE* pose, MATRIX& out)
{
  VECTOR3 position;
  PosedLocal(node, index, pose, position, out);
  LocalMatrix(node, position, out, out);
}

// The node's matrix in the frame the skeleton's root sits in (the root's own
// transform included), built from the pose where it has values; the
// identity when the node is none or lies outside the skeleton.
void PosedFrame(SCENE_NODE* skeleton, SCENE_NODE* node, const POSE* pose, MATRIX& out)
{
  if (!node)
  {
    out.SetIdentity();
    return;
  }
  PosedLocalMatrix(*node, node->m_BoneIndex, pose, out);
  MATRIX local;
  for (SCENE_NODE* up = node; up; up = up->GetParent())
  {
    if (up != node)
    {
      PosedLocalMatrix(*up, up->m_BoneIndex, pose, local);
      MatrixMultiplyAffine(out, out, local);
    }
    if (up == skeleton)
      return;
  }
  out.SetIdentity();
}

// SCENE_NODE::UpdateWorldTransform for a node whose matrix derives from its
// transform, inline: the working chain is refreshed on every solve.
// `parentMatrix` is the parent's unscaled world matrix and receives this
// node's; `scale` is the scale accumulated down to the node.
void RefreshDerived(SCENE_NODE& node, MATRIX& parentMatrix, const VECTOR3& scale)
{
  VECTOR3 t = node.m_Position;
  if (const SCENE_NODE* parent = node.GetParent())
    TransformPoint(t, node.m_Position, parent->m_WorldMatrix);
  MatrixMultiplyRotation(parentMatrix, node.m_Rotation, parentMatrix);
  parentMatrix.SetTranslation(t);
  parentMatrix.ClearFourthColumn();
  // The world matrix is written element by element from the unscaled one: a
  // matrix copied whole straight after scalar writes stalls on the reloads.
  const auto& unscaled = parentMatrix.m;
  auto& world = node.m_WorldMatrix.m;
  const bool unit = IsUnitScale(scale);
  const float k[3] = {scale.x, scale.y, scale.z};
  for (int i = 0; i < 3; ++i)
  {
    for (int j = 0; j < 3; ++j)
      world[i][j] = unit ? unscaled[i][j] : unscaled[i][j] * k[i];
    world[i][3] = 0.0f;
  }
  world[3][0] = t.x;
  world[3][1] = t.y;
  world[3][2] = t.z;
  world[3][3] = 1.0f;
  node.m_TransformFlags &= ~TRANSFORM_OUT_OF_DATE;
}

// A local transform into a working node, as SetPosition and SetRotation.
void LoadWorking(SCENE_NODE& working, const VECTOR3& position, const MATRIX& rotation)
{
  working.m_Position = position;
  working.m_Rotation.CopyRotation(rotation);
  working.m_TransformFlags |= TRANSFORM_CHANGED;
}

// Brings the node's world matrix up to date from the root of its tree down,
// whatever the out-of-date marks say. `unscaled` receives what its children
// take as their parent matrix.
void RefreshNodeTransform(SCENE_NODE* node, MATRIX& unscaled, VECTOR3& scale)
{
  if (node->GetParent())
    RefreshNodeTransform(node->GetParent(), unscaled, scale);
  else
  {
    unscaled.SetIdentity();
    scale.Set(1.0f, 1.0f, 1.0f);
  }
  VECTOR3 own;
  node->m_Scale.MultiplyComponents(own, scale);
  scale = own;
  const BRANCH_WALK_MARK mark(*node);
  if (node->HasKind(NODE_KIND_DERIVED_TRANSFORM))
    RefreshDerived(*node, unscaled, scale);
  else if (!node->UpdateWorldTransform(unscaled, scale))
  {
    // A node placed by hand keeps its matrix and hands it down unscaled.
    unscaled = node->m_WorldMatrix;
    unscaled.NormaliseRows();
  }
}

void RefreshNodeTransform(SCENE_NODE* node)
{
  MATRIX unscaled;
  VECTOR3 scale;
  RefreshNodeTransform(node, unscaled, scale);
}

// Two sides `near` and `far` joined at the exterior angle `bend` (0 when
// straight): the angle at the free end of `near` between it and the line to
// the free end of `far`. atan2 stays right where that angle is obtuse, where
// the law of sines would give its supplement, and needs no clamping.
float CornerAngle(float near, float far, float bend)
{
  return std::atan2(far * std::sin(bend), near + far * std::cos(bend));
}

// The same with the bend's sine and cosine already known.
float CornerAngle(float near, float far, float sinBend, float cosBend)
{
  return std::atan2(far * sinBend, near + far * cosBend);
}

} // namespace

// ---- REACH_TARGET_NODE ----

REACH_TARGET_NODE::REACH_TARGET_NODE(SCENE_NODE* owner) : ANIM_NODE(owner)
{
  SetType(ANIM_NODE_REACH);
}

REACH_TARGET_NODE::~REACH_TARGET_NODE() = default;

bool REACH_TARGET_NODE::Start(float t)
{
  (void)t;
  return true;
}

bool REACH_TARGET_NODE::Update(float dt, POSE* pose)
{
  (void)dt;
  (void)pose;
  FollowTargetNode(false);
  if (m_Dirty)
  {
    Solve();
    m_Dirty = 0;
  }
  return true;
}

void REACH_TARGET_NODE::SetTargetPosition(const VECTOR3& position)
{
  m_TargetPosition = position;
  m_Dirty = 1;
}

void REACH_TARGET_NODE::SetTargetRotationFromMatrix(const MATRIX& matrix)
{
  m_TargetRotation = RotationOf(matrix);
  m_Dirty = 1;
  m_RotationSet = 1;
}

void REACH_TARGET_NODE::SetTargetRotation(const QUATERNION& rotation)
{
  m_TargetRotation = rotation;
  m_Dirty = 1;
  m_RotationSet = 1;
}

void REACH_TARGET_NODE::SetTargetNode(SCENE_NODE* node)
{
  m_TargetNode = node;
  m_RotationSet = 0;
}

void REACH_TARGET_NODE::SetOffsetMatrix(const MATRIX& offset)
{
  m_OffsetMatrix = std::make_unique<MATRIX>(offset);
}

void REACH_TARGET_NODE::FollowTargetNode(bool useOffset)
{
  if (!m_TargetNode)
    return;
  RefreshNodeTransform(m_TargetNode);
  const MATRIX& world = m_TargetNode->m_WorldMatrix;
  VECTOR3 candidate = world.GetTranslation();
  // A rotation given explicitly stays whatever the node does.
  if (useOffset && m_OffsetMatrix)
  {
    MATRIX worldRotation;
    worldRotation.CopyRotation(world);
    worldRotation.NormaliseRows();
    MATRIX carried;
    MatrixMultiplyRotation(carried, *m_OffsetMatrix, worldRotation);
    TransformPoint(candidate, m_OffsetMatrix->GetTranslation(), world);
    if (!m_RotationSet)
      m_TargetRotation = RotationOf(carried);
  }
  else if (!m_RotationSet)
    m_TargetRotation = RotationOf(world);
  if (MovedFrom(candidate, m_TargetPosition))
    m_Dirty = 1;
  m_TargetPosition = candidate;
}

// ---- ARM_REACH_NODE ----

ARM_REACH_NODE::ARM_REACH_NODE(SCENE_NODE* skeleton, int side, int limb) : REACH_TARGET_NODE(skeleton)
{
  // Always embedded in its owner: a finish must never delete it.
  SetAutoDelete(false);
  for (int i = 0; i < WORKING_NODE_COUNT; ++i)
  {
    m_Working[i].SetName(WORKING_NAMES[i]);
    m_Working[i].m_Kind = NODE_KIND_DERIVED_TRANSFORM;
  }
  Bind(skeleton, side, limb);
}

ARM_REACH_NODE::~ARM_REACH_NODE()
{
  // The chain's nodes are members: each leaves its parent before any goes.
  for (int i = WORKING_NODE_COUNT - 1; i >= 0; --i)
    m_Working[i].SetParent(nullptr);
}

void ARM_REACH_NODE::Bind(SCENE_NODE* skeleton, int side, int limb)
{
  m_Side = side;
  m_Limb = limb;
  m_Skeleton = skeleton;
  m_ShoulderBladeBone = m_UpperBone = m_LowerBone = m_EndBone = nullptr;
  if (skeleton && (side == REACH_SIDE_LEFT || side == REACH_SIDE_RIGHT))
  {
    if (limb == REACH_LIMB_ARM)
    {
      m_ShoulderBladeBone = FindNodeByName(skeleton, ARM_BONES[side][0]);
      m_UpperBone = FindNodeByName(skeleton, ARM_BONES[side][1]);
      m_LowerBone = FindNodeByName(skeleton, ARM_BONES[side][2]);
      m_EndBone = FindNodeByName(skeleton, ARM_BONES[side][3]);
      // A bone of that name elsewhere in the tree (a rest for hair, say) is
      // no shoulder blade: the chain would pivot about the wrong point.
      if (m_ShoulderBladeBone && m_UpperBone && m_UpperBone->GetParent() != m_ShoulderBladeBone)
        m_ShoulderBladeBone = nullptr;
    }
    else
    {
      m_UpperBone = FindNodeByName(skeleton, LEG_BONES[side][0]);
      m_LowerBone = FindNodeByName(skeleton, LEG_BONES[side][1]);
      m_EndBone = FindNodeByName(skeleton, LEG_BONES[side][2]);
    }
  }
  m_UpperLength = dynamic_cast<const BONE_NODE*>(m_UpperBone);
  m_LowerLength = dynamic_cast<const BONE_NODE*>(m_LowerBone);
  LinkWorkingChain();
  TakePoseIndices();
  m_Dirty = 1;
}

void ARM_REACH_NODE::TakePoseIndices()
{
  m_ShoulderBladeIndex = m_ShoulderBladeBone ? m_ShoulderBladeBone->m_BoneIndex : -1;
  m_UpperIndex = m_UpperBone ? m_UpperBone->m_BoneIndex : -1;
  m_LowerIndex = m_LowerBone ? m_LowerBone->m_BoneIndex : -1;
  m_EndIndex = m_EndBone ? m_EndBone->m_BoneIndex : -1;
}

void ARM_REACH_NODE::LinkWorkingChain()
{
  for (int i = WORKING_NODE_COUNT - 1; i > WORKING_ROOT; --i)
    m_Working[i].SetParent(nullptr);
  if (m_ShoulderBladeBone)
  {
    m_Working[WORKING_SHOULDER_BLADE].SetParent(&m_Working[WORKING_ROOT]);
    m_Working[WORKING_SHOULDER].SetParent(&m_Working[WORKING_SHOULDER_BLADE]);
  }
  else
    m_Working[WORKING_SHOULDER].SetParent(&m_Working[WORKING_ROOT]);
  m_Working[WORKING_ELBOW].SetParent(&m_Working[WORKING_SHOULDER]);
  m_Working[WORKING_WRIST].SetParent(&m_Working[WORKING_ELBOW]);
}

bool ARM_REACH_NODE::Start(float t)
{
  (void)t;
  m_Dirty = 1;
  return true;
}

bool ARM_REACH_NODE::Update(float dt, POSE* pose)
{
  (void)dt;
  FollowTargetNode(true);
  // The pose may have been captured after the binding.
  TakePoseIndices();
  m_IncomingPose = pose;
  TakeLimbLocals(pose);
  if (m_UpperBone)
  {
    // One walk up to the skeleton's root serves the chain's root and the
    // upper bone's parent: the shoulder blade is that parent.
    SCENE_NODE* parent = m_UpperBone->GetParent();
    SCENE_NODE* above = m_ShoulderBladeBone ? m_ShoulderBladeBone->GetParent() : parent;
    PosedFrame(m_Skeleton, above, pose, m_AboveMatrix);
    if (!m_ShoulderBladeBone)
      m_ParentMatrix = m_AboveMatrix;
    else if (parent == m_ShoulderBladeBone)
    {
      const LIMB_LOCAL& local = m_Locals[LOCAL_BLADE];
      MATRIX blade;
      LocalMatrix(*m_ShoulderBladeBone, local.m_Position, local.m_Rotation, blade);
      MatrixMultiplyAffine(m_ParentMatrix, blade, m_AboveMatrix);
    }
    else
      PosedFrame(m_Skeleton, parent, pose, m_ParentMatrix);
    const LIMB_LOCAL& local = m_Locals[LOCAL_UPPER];
    MATRIX upper;
    LocalMatrix(*m_UpperBone, local.m_Position, local.m_Rotation, upper);
    MatrixMultiplyAffine(m_UpperMatrix, upper, m_ParentMatrix);
  }
  if (m_Limb == REACH_LIMB_LEG && m_LowerBone && m_EndBone)
  {
    m_KneeRotation = m_Locals[LOCAL_LOWER].m_Rotation;
    m_FootRotation.SetFromMatrix(m_Locals[LOCAL_END].m_Rotation);
  }
  const bool solved = Solve() == REACH_STATUS_SOLVED;
  m_IncomingPose = nullptr;
  m_LocalsTaken = false;
  bool written = false;
  if (solved && pose && pose->GetBone(m_UpperIndex) && pose->GetBone(m_LowerIndex) && pose->GetBone(m_EndIndex) &&
      (!m_ShoulderBladeBone || pose->GetBone(m_ShoulderBladeIndex)))
  {
    if (m_ShoulderBladeBone)
      WriteBone(pose, m_ShoulderBladeIndex, m_Working[WORKING_SHOULDER_BLADE]);
    WriteBone(pose, m_UpperIndex, m_Working[WORKING_SHOULDER]);
    WriteBone(pose, m_LowerIndex, m_Working[WORKING_ELBOW]);
    WriteBone(pose, m_EndIndex, m_Working[WORKING_WRIST]);
    written = true;
  }
  m_Dirty = 0;
  // Held by its owners, so this only marks the node when someone forgot to.
  Finish();
  return written;
}

void ARM_REACH_NODE::TakeLimbLocals(const POSE* pose)
{
  SCENE_NODE* const bones[LOCAL_COUNT] = {m_ShoulderBladeBone, m_UpperBone, m_LowerBone, m_EndBone};
  const int32_t indices[LOCAL_COUNT] = {m_ShoulderBladeIndex, m_UpperIndex, m_LowerIndex, m_EndIndex};
  for (int i = 0; i < LOCAL_COUNT; ++i)
    if (bones[i])
      PosedLocal(*bones[i], indices[i], pose, m_Locals[i].m_Position, m_Locals[i].m_Rotation);
  m_LocalsTaken = true;
}

void ARM_REACH_NODE::WriteBone(POSE* pose, int index, const SCENE_NODE& working) const
{
  POSE_BONE* bone = pose->GetBone(index);
  bone->m_Rotation.SetFromMatrix(working.m_Rotation);
  bone->m_Rotation.Normalise();
  bone->m_Position = working.m_Position;
  bone->m_Flags |= POSE_POSITION | POSE_ROTATION;
}

void ARM_REACH_NODE::LoadWorkingChain()
{
  // Outside an update the bones' own values stand in.
  if (!m_LocalsTaken)
  {
    TakeLimbLocals(nullptr);
    m_LocalsTaken = false;
  }
  LoadWorking(m_Working[WORKING_WRIST], m_Locals[LOCAL_END].m_Position, m_Locals[LOCAL_END].m_Rotation);
  LoadWorking(m_Working[WORKING_ELBOW], m_Locals[LOCAL_LOWER].m_Position, m_Locals[LOCAL_LOWER].m_Rotation);
  LoadWorking(m_Working[WORKING_SHOULDER], m_Locals[LOCAL_UPPER].m_Position, m_Locals[LOCAL_UPPER].m_Rotation);
  if (m_ShoulderBladeBone)
  {
    // The blade keeps the rotation the solve was made against, so that
    // writing it back leaves the frame of the answer where it was.
    LoadWorking(m_Working[WORKING_SHOULDER_BLADE], m_Locals[LOCAL_BLADE].m_Position,
                m_Locals[LOCAL_BLADE].m_Rotation);
  }
  MATRIX root;
  root.SetRotationOnly(m_AboveMatrix);
  root.NormaliseRows();
  LoadWorking(m_Working[WORKING_ROOT], m_AboveMatrix.GetTranslation(), root);
}

void ARM_REACH_NODE::RefreshWorkingChain(bool withWrist)
{
  // The walk a forced tree update makes, without its recursion and copies.
  MATRIX matrix;
  VECTOR3 scale(1.0f, 1.0f, 1.0f);
  for (int i = WORKING_ROOT; i < (withWrist ? WORKING_NODE_COUNT : WORKING_WRIST); ++i)
  {
    if (i == WORKING_SHOULDER_BLADE && !m_ShoulderBladeBone)
      continue;
    SCENE_NODE& node = m_Working[i];
    VECTOR3 own;
    node.m_Scale.MultiplyComponents(own, scale);
    scale = own;
    RefreshDerived(node, matrix, scale);
  }
}

int ARM_REACH_NODE::Fail(int status)
{
  m_Status = status;
  m_FailingBone = status == REACH_STATUS_OUTSIDE_CONE ? m_UpperBone : nullptr;
  m_FailurePosition = status == REACH_STATUS_OUT_OF_REACH ? m_TargetPosition : VECTOR3(0.0f, 0.0f, 0.0f);
  return status;
}

int ARM_REACH_NODE::Solve()
{
  if (!m_UpperBone || !m_LowerBone || !m_EndBone)
    return Fail(REACH_STATUS_CHAIN_INCOMPLETE);
  // Lengths come from files: a bone without length leaves no triangle.
  const float a1 = m_UpperLength ? m_UpperLength->m_Length : 1.0f;
  const float a2 = m_LowerLength ? m_LowerLength->m_Length : 1.0f;
  if (!(a1 > 0.0f) || !(a2 > 0.0f) || !std::isfinite(a1) || !std::isfinite(a2))
    return Fail(REACH_STATUS_CHAIN_INCOMPLETE);
  LoadWorkingChain();
  MATRIX inverse = m_ParentMatrix;
  if (!inverse.InvertAffine())
    return Fail(REACH_STATUS_CHAIN_INCOMPLETE);

  VECTOR3 target;
  TransformPoint(target, m_TargetPosition, inverse);
  const VECTOR3 shoulder = m_Working[WORKING_SHOULDER].m_Position;
  VECTOR3 dir = target - shoulder;
  const float d = dir.Length();
  if (!std::isfinite(d) || !IsFinite(shoulder) || a1 + a2 + REACH_LENGTH_SLACK < d)
    return Fail(REACH_STATUS_OUT_OF_REACH);
  // A target on the shoulder itself gives the upper bone no direction.
  if (d < SMALLEST_REACH)
    return Fail(REACH_STATUS_OUTSIDE_CONE);
  dir *= 1.0f / d;
  if (DotProduct(dir, m_ConeAxis) < std::cos(m_ConeHalfAngle))
    return Fail(REACH_STATUS_OUTSIDE_CONE);

  const bool arm = m_Limb == REACH_LIMB_ARM;
  const float c = std::clamp((a1 * a1 + a2 * a2 - d * d) / (2.0f * a1 * a2), -1.0f, 1.0f);
  const float bend = std::numbers::pi_v<float> - std::acos(c);
  // Taken once: the corner angles and the elbow's rotation all need them.
  const float sinBend = std::sin(bend), cosBend = std::cos(bend);
  const float s = CornerAngle(a1, a2, sinBend, cosBend);

  // The bend plane holds the target line and z; a left arm turns the other
  // way so that it mirrors the right one.
  const VECTOR3 z(0.0f, 0.0f, 1.0f);
  const bool leftArm = arm && m_Side == REACH_SIDE_LEFT;
  VECTOR3 axis = leftArm ? CrossProduct(z, dir) : CrossProduct(dir, z);
  if (axis.Normalise() < SMALLEST_BEND_AXIS)
    axis = VECTOR3(leftArm ? 1.0f : -1.0f, 0.0f, 0.0f); // the limit of a line coming up to level
  const VECTOR3 w = -RotateAboutAxis(dir, axis, s);
  // The pole lies across the upper bone inside the bend plane, on the side
  // the elbow sticks out to. (Taken from the target line itself it would lie
  // along that line: near-straight limbs then fall back to an arbitrary up
  // vector, and a leg reaching nearer than its thigh bends the wrong way.)
  const VECTOR3 pole = CrossProduct(w, axis);

  {
    // A turn by bend about z (by -bend for a leg): cosine even, sine odd.
    const float sz = arm ? sinBend : -sinBend;
    SCENE_NODE& elbow = m_Working[WORKING_ELBOW];
    float(&m)[4][4] = elbow.m_Rotation.m;
    m[0][0] = cosBend;
    m[0][1] = sz;
    m[0][2] = 0.0f;
    m[1][0] = -sz;
    m[1][1] = cosBend;
    m[1][2] = 0.0f;
    m[2][0] = 0.0f;
    m[2][1] = 0.0f;
    m[2][2] = 1.0f;
    elbow.m_TransformFlags |= TRANSFORM_CHANGED;
  }
  MATRIX upper;
  upper.FromDirectionAndUpSwapped(w, arm ? pole : -pole);
  m_Working[WORKING_SHOULDER].SetRotation(upper);
  // The wrist's world matrix is made once, below, when its rotation is known.
  RefreshWorkingChain(false);

  if (m_OffsetMatrix)
  {
    // The hand's world orientation becomes the target's.
    MATRIX elbowWorld;
    elbowWorld.CopyRotation(m_Working[WORKING_ELBOW].m_WorldMatrix);
    elbowWorld.NormaliseRows();
    elbowWorld.Transpose();
    MATRIX wrist;
    MatrixMultiplyRotation(wrist, m_TargetRotation.ToMatrix(), elbowWorld);
    m_Working[WORKING_WRIST].SetRotation(wrist);
  }
  if (m_RotationSet)
    m_Working[WORKING_WRIST].SetRotation(m_TargetRotation.ToMatrix());

  if (!arm)
  {
    // The foot keeps its angle to the ground: it turns back by what the
    // angle at the ankle changed from the incoming pose.
    const float phi1 = CornerAngle(a2, a1, sinBend, cosBend);
    const float c0 = std::clamp(m_KneeRotation.m[0][0], -1.0f, 1.0f);
    const float phi0 = CornerAngle(a2, a1, std::acos(c0));
    QUATERNION turn;
    turn.SetFromAxisAngle(z, phi0 - phi1);
    QUATERNION foot;
    QuaternionMultiply(foot, m_FootRotation, turn);
    MATRIX footRotation;
    foot.ToMatrix(footRotation);
    SCENE_NODE& wrist = m_Working[WORKING_WRIST];
    LoadWorking(wrist, wrist.m_Position, footRotation);
  }
  MATRIX elbowFrame = m_Working[WORKING_ELBOW].m_WorldMatrix;
  RefreshDerived(m_Working[WORKING_WRIST], elbowFrame, VECTOR3(1.0f, 1.0f, 1.0f));

  m_Status = REACH_STATUS_SOLVED;
  m_FailingBone = nullptr;
  m_FailurePosition = VECTOR3(0.0f, 0.0f, 0.0f);
  return m_Status;
}
