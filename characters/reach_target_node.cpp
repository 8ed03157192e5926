// Two-bone limb reaching. The limb is solved in the frame of the upper
// bone's parent: the elbow angle from the law of cosines, the upper bone
// turned off the target line by the shoulder angle inside a bend plane that
// holds the line and the parent's z axis. Bones run along their local -x and
// an elbow bends about its local z.
#include "characters/reach_target_node.h"

#include <algorithm>
#include <cmath>

#include "scene/bone_node.h"
#include "scene/pose.h"

namespace
{

constexpr float PI = 3.14159265f;
// Below this the target sits on the shoulder and gives no direction.
constexpr float SMALLEST_REACH = 1.0e-5f;
// Below this the target line runs along z and the bend plane needs another axis.
constexpr float SMALLEST_AXIS = 1.0e-6f;

const char* const WORKING_NAMES[ARM_REACH_NODE::WORKING_NODE_COUNT] = {
    "WorldRoot", "WorkingShoulderBlade", "WorkingShoulder", "WorkingElbow", "WorkingWrist"};

// Bone names by limb and side: shoulder blade, upper, lower, end.
const char* const ARM_BONES[2][4] = {{"LShoulder", "LBicep", "LForearm", "LHand"},
                                     {"RShoulder", "RBicep", "RForearm", "RHand"}};
const char* const LEG_BONES[2][3] = {{"LThigh", "LShin", "LFoot"}, {"RThigh", "RShin", "RFoot"}};

bool IsFinite(const VECTOR3& v)
{
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool MovedFrom(const VECTOR3& a, const VECTOR3& b)
{
  return std::fabs(a.x - b.x) >= REACH_TARGET_MOVE_TOLERANCE || std::fabs(a.y - b.y) >= REACH_TARGET_MOVE_TOLERANCE ||
         std::fabs(a.z - b.z) >= REACH_TARGET_MOVE_TOLERANCE;
}

// Rows 1 to 3 of `from` made unit length into `out`, the rest of `out` the
// identity's: CopyRotation and NormaliseRows on a new matrix, inline, as the
// target is followed on every update. `out` may be `from`.
void UnitRows(const MATRIX& from, MATRIX& out)
{
  for (int r = 0; r < 3; ++r)
  {
    VECTOR3 row = from.GetRow(r);
    row.Normalise();
    out.m[r][0] = row.x;
    out.m[r][1] = row.y;
    out.m[r][2] = row.z;
    out.m[r][3] = 0.0f;
    out.m[3][r] = 0.0f;
  }
  out.m[3][3] = 1.0f;
}

// QUATERNION::Normalise's arithmetic, inline.
void NormaliseQuaternion(QUATERNION& q)
{
  const float length = std::sqrt(q.LengthSquared());
  if (length == 0.0f)
    return;
  const float k = 1.0f / length;
  q = QUATERNION(q.x * k, q.y * k, q.z * k, q.w * k);
}

// QUATERNION::SetFromMatrix's arithmetic, inline: each update turns several
// rotations of the limb into quaternions.
QUATERNION QuaternionOf(const MATRIX& matrix)
{
  const auto& m = matrix.m;
  float q[4]; // x, y, z, w
  const float trace = m[0][0] + m[1][1] + m[2][2];
  if (trace > 1e-7f)
  {
    const float s = std::sqrt(trace + 1.0f);
    const float k = s != 0.0f ? 0.5f / s : 0.0f;
    q[3] = 0.5f * s;
    q[0] = (m[2][1] - m[1][2]) * k;
    q[1] = (m[0][2] - m[2][0]) * k;
    q[2] = (m[1][0] - m[0][1]) * k;
  }
  else
  {
    int i = 0;
    if (m[1][1] > m[0][0])
      i = 1;
    if (m[2][2] > m[i][i])
      i = 2;
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    // A non-rotation can make the radicand negative; 0 keeps NaN out.
    const float s = std::sqrt(std::max(0.0f, m[i][i] - (m[k][k] + m[j][j]) + 1.0f));
    const float f = s != 0.0f ? 0.5f / s : 0.0f;
    q[i] = 0.5f * s;
    q[3] = (m[k][j] - m[j][k]) * f;
    q[j] = (m[j][i] + m[i][j]) * f;
    q[k] = (m[k][i] + m[i][k]) * f;
  }
  QUATERNION out(q[0], q[1], q[2], q[3]);
  const float lengthSquared = out.LengthSquared();
  if (std::fabs(lengthSquared - 1.0f) > 1e-7f && lengthSquared != 0.0f)
    NormaliseQuaternion(out);
  return out;
}

// The orientation of a matrix whose rows may carry scale.
QUATERNION RotationOf(const MATRIX& matrix)
{
  MATRIX rotation;
  UnitRows(matrix, rotation);
  return QuaternionOf(rotation);
}

// QUATERNION::ToMatrix's arithmetic written straight into `out`: it runs
// for every bone of a limb on every update, so it is kept inline.
void RotationFromQuaternion(const QUATERNION& q, MATRIX& out)
{
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  float(&m)[4][4] = out.m;
  m[0][0] = 1.0f - 2.0f * (y * y + z * z);
  m[0][1] = 2.0f * (x * y - z * w);
  m[0][2] = 2.0f * (x * z + y * w);
  m[1][0] = 2.0f * (x * y + z * w);
  m[1][1] = 1.0f - 2.0f * (x * x + z * z);
  m[1][2] = 2.0f * (y * z - x * w);
  m[2][0] = 2.0f * (x * z - y * w);
  m[2][1] = 2.0f * (y * z + x * w);
  m[2][2] = 1.0f - 2.0f * (x * x + y * y);
  m[0][3] = m[1][3] = m[2][3] = 0.0f;
  m[3][0] = m[3][1] = m[3][2] = 0.0f;
  m[3][3] = 1.0f;
}

// The upper 3x3 of `from` into `out`, the rest of `out` the identity's.
void RotationOnly(const MATRIX& from, MATRIX& out)
{
  for (int r = 0; r < 3; ++r)
  {
    for (int c = 0; c < 3; ++c)
      out.m[r][c] = from.m[r][c];
    out.m[r][3] = 0.0f;
    out.m[3][r] = 0.0f;
  }
  out.m[3][3] = 1.0f;
}

// a x b for affine matrices: MatrixMultiply's sums less the terms of the
// zero fourth column. `out` may be `a` or `b`.
void MultiplyAffine(MATRIX& out, const MATRIX& a, const MATRIX& b)
{
  float r[4][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  for (int j = 0; j < 3; ++j)
    r[3][j] = a.m[3][0] * b.m[0][j] + a.m[3][1] * b.m[1][j] + a.m[3][2] * b.m[2][j] + b.m[3][j];
  for (int i = 0; i < 4; ++i)
  {
    for (int j = 0; j < 3; ++j)
      out.m[i][j] = r[i][j];
    out.m[i][3] = i == 3 ? 1.0f : 0.0f;
  }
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
    RotationFromQuaternion(bone->m_Rotation, rotation);
  else
    RotationOnly(node.m_Rotation, rotation);
}

// The local matrix (scale, rotation, position) from a posed local transform.
void LocalMatrix(const SCENE_NODE& node, const VECTOR3& position, const MATRIX& rotation, MATRIX& out)
{
  if (&out != &rotation)
    out = rotation;
  out.m[3][0] = position.x;
  out.m[3][1] = position.y;
  out.m[3][2] = position.z;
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
      MultiplyAffine(out, out, local);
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
  {
    const auto& m = parent->m_WorldMatrix.m;
    const VECTOR3& p = node.m_Position;
    t = VECTOR3(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]);
  }
  const auto& a = node.m_Rotation.m;
  const auto& b = parentMatrix.m;
  float r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  // Both copies are written element by element from the same values: a
  // matrix copied whole straight after scalar writes stalls on the reloads.
  auto& world = node.m_WorldMatrix.m;
  auto& unscaled = parentMatrix.m;
  const bool unit = IsUnitScale(scale);
  const float k[3] = {scale.x, scale.y, scale.z};
  for (int i = 0; i < 3; ++i)
  {
    for (int j = 0; j < 3; ++j)
    {
      unscaled[i][j] = r[i][j];
      world[i][j] = unit ? r[i][j] : r[i][j] * k[i];
    }
    unscaled[i][3] = world[i][3] = 0.0f;
  }
  unscaled[3][0] = world[3][0] = t.x;
  unscaled[3][1] = world[3][1] = t.y;
  unscaled[3][2] = world[3][2] = t.z;
  unscaled[3][3] = world[3][3] = 1.0f;
  node.m_TransformFlags &= ~TRANSFORM_OUT_OF_DATE;
}

// A local transform into a working node, as SetPosition and SetRotation.
void LoadWorking(SCENE_NODE& working, const VECTOR3& position, const MATRIX& rotation)
{
  working.m_Position = position;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      working.m_Rotation.m[r][c] = rotation.m[r][c];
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

// The rotation of v by angle about the unit axis (right-hand rule).
VECTOR3 Rotate(const VECTOR3& v, const VECTOR3& axis, float angle)
{
  const float c = std::cos(angle), s = std::sin(angle);
  return v * c + CrossProduct(axis, v) * s + axis * (DotProduct(axis, v) * (1.0f - c));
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
      MultiplyAffine(m_ParentMatrix, blade, m_AboveMatrix);
    }
    else
      PosedFrame(m_Skeleton, parent, pose, m_ParentMatrix);
    const LIMB_LOCAL& local = m_Locals[LOCAL_UPPER];
    MATRIX upper;
    LocalMatrix(*m_UpperBone, local.m_Position, local.m_Rotation, upper);
    MultiplyAffine(m_UpperMatrix, upper, m_ParentMatrix);
  }
  if (m_Limb == REACH_LIMB_LEG && m_LowerBone && m_EndBone)
  {
    m_KneeRotation = m_Locals[LOCAL_LOWER].m_Rotation;
    m_FootRotation = QuaternionOf(m_Locals[LOCAL_END].m_Rotation);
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
  bone->m_Rotation = QuaternionOf(working.m_Rotation);
  NormaliseQuaternion(bone->m_Rotation);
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
  UnitRows(m_AboveMatrix, root);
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
  const float bend = PI - std::acos(c);
  // Taken once: the corner angles and the elbow's rotation all need them.
  const float sinBend = std::sin(bend), cosBend = std::cos(bend);
  const float s = CornerAngle(a1, a2, sinBend, cosBend);

  // The bend plane holds the target line and z; a left arm turns the other
  // way so that it mirrors the right one.
  const VECTOR3 z(0.0f, 0.0f, 1.0f);
  const bool leftArm = arm && m_Side == REACH_SIDE_LEFT;
  VECTOR3 axis = leftArm ? CrossProduct(z, dir) : CrossProduct(dir, z);
  if (axis.Normalise() < SMALLEST_AXIS)
    axis = VECTOR3(leftArm ? 1.0f : -1.0f, 0.0f, 0.0f); // the limit of a line coming up to level
  const VECTOR3 w = -Rotate(dir, axis, s);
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
    // SetFromAxisAngle about z, QuaternionMultiply and ToMatrix, inline.
    const float half = (phi0 - phi1) * 0.5f;
    const float sinHalf = std::sin(half);
    QUATERNION turn(z.x * sinHalf, z.y * sinHalf, z.z * sinHalf, std::cos(half));
    NormaliseQuaternion(turn);
    const QUATERNION& a = m_FootRotation;
    const QUATERNION& b = turn;
    const QUATERNION foot(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    MATRIX footRotation;
    RotationFromQuaternion(foot, footRotation);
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
