// MIX_NODE, AMIX_NODE, SQUATBLEND_NODE and POSE_HOLD_NODE.
#include "characters/anim_mix_nodes.h"

#include <algorithm>
#include <cmath>
#include <vector>

MIX_NODE::MIX_NODE(SCENE_NODE* owner) : ANIM_NODE(owner)
{
  // Negative means no end: AMIX_NODE::Update completes a mix only for an end time of 0 or more.
  m_EndTime = -1.0f;
}

MIX_NODE::~MIX_NODE() = default;

// Restarts the children attached at this moment too. The fade builders therefore start a mix
// before they put the node under it, so that the node's own time is not reset.
bool MIX_NODE::Start(float t)
{
  m_Active = true;
  m_Time = t;
  m_Overshoot = 0.0f;
  ANIM_NODE::Start(t);
  StartChildren(t);
  return true;
}

void MIX_NODE::SetEndTime(float t)
{
  m_EndTime = t;
}

float MIX_NODE::GetEndTime() const
{
  return m_EndTime;
}

void MIX_NODE::SetWeightCurve(std::unique_ptr<ANIM_CURVE> curve)
{
  m_WeightCurve = std::move(curve);
}

float MIX_NODE::EvaluateWeight() const
{
  if (!m_WeightCurve)
    return 0.0f;
  const float w = m_WeightCurve->Evaluate(m_Time);
  // A broken curve must not spread NaN through every bone it blends.
  return std::isfinite(w) ? w : 0.0f;
}

// ---------------------------------------------------------------------------

AMIX_NODE::AMIX_NODE(SCENE_NODE* owner) : MIX_NODE(owner)
{
  // RunningFade looks for this type on a node's parent to recognise a fade it can continue.
  SetType(ANIM_NODE_AMIX);
}

AMIX_NODE::~AMIX_NODE() = default;

void AMIX_NODE::UpdateChildrenIntoWorkPose(float dt, const POSE& pose)
{
  // If the copy fails, the children are not updated in this call, so their time stands still.
  if (!m_WorkPose.CopyFrom(pose, 1))
    return;
  UpdateChildren(dt, &m_WorkPose);
}

// Advances the mix, then lets the weight decide where the children write: to a scratch pose that
// is dropped at 0, straight into the pose from 1 up, and otherwise to a scratch pose that is
// blended in. False means the mix has finished.
bool AMIX_NODE::Update(float dt, POSE* pose)
{
  if (!m_Active)
    return true;
  m_Time += dt;
  if (GetChildCount() == 0)
  {
    // Nothing left to mix.
    Finish();
    return false;
  }

  const float w = EvaluateWeight();
  if (w == 0.0f || !m_WeightCurve)
  {
    // The children's time runs on; nothing of them shows.
    if (pose)
      UpdateChildrenIntoWorkPose(dt, *pose);
    else
      UpdateChildren(dt, nullptr);
  }
  else if (w >= 1.0f)
    UpdateChildren(dt, pose);
  else if (pose)
  {
    // The children work on a copy, so the incoming pose survives as the base of the blend.
    UpdateChildrenIntoWorkPose(dt, *pose);
    pose->BlendTowards(m_WorkPose, w);
  }
  else
    UpdateChildren(dt, nullptr);

  // Tested after the children's update, so the last step still shows. An end time of 0 completes
  // on the first update that does not move time backwards.
  if (m_EndTime >= 0.0f && m_Time >= m_EndTime)
  {
    CompleteMix();
    return false;
  }
  return true;
}

// Handing over needs full weight at the current time. A ramp up to 1 qualifies, while a cross-fade
// envelope past its last time gives 0, so its children stay under the mix. m_FinishChildren counts
// only when m_HandOver is off.
void AMIX_NODE::CompleteMix()
{
  // An end time of 0.3 reached at 0.35 leaves 0.05.
  m_Overshoot = m_Time - m_EndTime;
  if (GetChildCount() > 0 && m_HandOver)
  {
    // Without a parent there is nowhere to hand over to: the children stay
    // and go with this node.
    if (EvaluateWeight() >= 1.0f && m_Parent)
    {
      // Collected first, because moving a child to the parent changes the list that GetChild
      // indexes.
      std::vector<ANIM_NODE*> children;
      for (int i = 0; i < GetChildCount(); ++i)
        children.push_back(GetChild(i));
      ANIM_NODE* parent = m_Parent;
      for (ANIM_NODE* child : children)
        parent->AddChild(child);
    }
  }
  else if (m_FinishChildren)
  {
    // A snapshot: a finishing child leaves the list (or its follow-on takes
    // its slot), and a held child stays. Only nodes still listed are touched,
    // since a finished one may have been deleted.
    std::vector<ANIM_NODE*> children;
    for (int i = 0; i < GetChildCount(); ++i)
      children.push_back(GetChild(i));
    for (ANIM_NODE* child : children)
      if (IndexOfChild(child) >= 0)
        child->Finish();
  }
  Finish();
}

// ---------------------------------------------------------------------------

SQUATBLEND_NODE::SQUATBLEND_NODE(SCENE_NODE* owner) : MIX_NODE(owner)
{
  SetType(ANIM_NODE_SQUATBLEND);
}

SQUATBLEND_NODE::~SQUATBLEND_NODE()
{
  // The inputs are not children and have auto-delete off, so this node has to delete them itself.
  DeleteInputs();
}

// Puts a node in one of the slots 0 to 3 and restarts it at 0. The slot's former node is not
// deleted, only forgotten; DeleteInput is what deletes.
void SQUATBLEND_NODE::SetInput(int slot, ANIM_NODE* node)
{
  if (slot < 0 || slot > 3)
    return;
  if (node)
  {
    // Refuses this node itself and its ancestors, which would otherwise end up updating themselves
    // in a loop.
    for (const ANIM_NODE* up = this; up; up = up->GetParent())
      if (up == node)
        return;
    // The node updates its inputs itself; one left in a graph would run twice
    // and have two owners.
    node->DetachFromParent();
    node->SetAutoDelete(false);
  }
  m_Inputs[slot] = node;
  if (node)
    node->Start(0.0f);
}

void SQUATBLEND_NODE::DeleteInput(int slot)
{
  if (slot < 0 || slot > 3 || !m_Inputs[slot])
    return;
  ANIM_NODE* node = m_Inputs[slot];
  // One node may sit in several slots. Clearing them all first means DeleteInputs finds null in
  // the later ones and does not delete it twice.
  for (ANIM_NODE*& input : m_Inputs)
    if (input == node)
      input = nullptr;
  delete node;
}

void SQUATBLEND_NODE::DeleteInputs()
{
  for (int slot = 0; slot < 4; ++slot)
    DeleteInput(slot);
}

void SQUATBLEND_NODE::UpdateInput(ANIM_NODE* input, float dt, POSE* pose)
{
  if (input)
    input->Update(dt, pose);
}

// Slots 0 to 3 act as the previous, source, target and next keys of a spline, and the weight runs
// from source to target. The end time is not consulted and the result is always true, so the node
// does not finish by itself.
bool SQUATBLEND_NODE::Update(float dt, POSE* pose)
{
  if (!m_Active)
    return true;
  m_Time += dt;
  const float w = EvaluateWeight();
  ANIM_NODE* previous = m_Inputs[0];
  ANIM_NODE* source = m_Inputs[1];
  ANIM_NODE* target = m_Inputs[2];
  ANIM_NODE* next = m_Inputs[3];

  if (w == 0.0f)
  {
    UpdateInput(source, dt, pose);
    return true;
  }
  if (w == 1.0f)
  {
    // When leaving, the target is the incoming pose itself, so at full weight that pose passes
    // through untouched.
    if (m_Leaving)
      return true;
    UpdateInput(target, dt, pose);
    // Entering ends once the target is fully reached; later blends use all four inputs unless
    // m_Leaving is set.
    m_Entering = false;
    return true;
  }
  if (!pose)
    return true;

  // m_WorkD is refreshed even where no input writes to it, because BlendBones reads its flags in
  // every mode.
  if (!m_WorkA.CopyFrom(*pose, 1) || !m_WorkB.CopyFrom(*pose, 1) || !m_WorkD.CopyFrom(*pose, 1))
    return true;
  // Entering blends from the incoming pose to the target in m_WorkA, with next in m_WorkB as the
  // outer key. Leaving blends from the source in m_WorkB to the incoming pose.
  if (m_Entering)
  {
    UpdateInput(target, dt, &m_WorkA);
    UpdateInput(next, dt, &m_WorkB);
  }
  else if (m_Leaving)
  {
    UpdateInput(previous, dt, &m_WorkA);
    UpdateInput(source, dt, &m_WorkB);
  }
  else
  {
    UpdateInput(previous, dt, &m_WorkA);
    UpdateInput(source, dt, &m_WorkB);
    UpdateInput(target, dt, pose);
    UpdateInput(next, dt, &m_WorkD);
  }
  BlendBones(*pose, w);
  return true;
}

void SQUATBLEND_NODE::BlendBones(POSE& output, float w) const
{
  // An input may resize its work pose (a held pose of fewer bones): bones a
  // work pose lacks count as unset there.
  static const POSE_BONE unset{};
  const int count = output.GetCount();
  for (int i = 0; i < count; ++i)
  {
    POSE_BONE& p = output.GetBones()[i];
    const POSE_BONE* a = m_WorkA.GetBone(i);
    const POSE_BONE* b = m_WorkB.GetBone(i);
    const POSE_BONE* d = m_WorkD.GetBone(i);
    const POSE_BONE& A = a ? *a : unset;
    const POSE_BONE& B = b ? *b : unset;
    const POSE_BONE& D = d ? *d : unset;
    const uint32_t any = A.m_Flags | B.m_Flags | D.m_Flags;

    if (any & POSE_POSITION)
    {
      // Only the two inner keys count here. Entering at w = 0.25 from 0 to 4 gives 1; otherwise,
      // from 8 in B to 4 in the pose gives 7.
      p.m_Position = m_Entering ? p.m_Position + (A.m_Position - p.m_Position) * w
                                : B.m_Position + (p.m_Position - B.m_Position) * w;
      p.m_Flags |= POSE_POSITION;
    }
    if (any & POSE_SCALE)
    {
      p.m_Scale = m_Entering ? p.m_Scale + (A.m_Scale - p.m_Scale) * w : B.m_Scale + (p.m_Scale - B.m_Scale) * w;
      p.m_Flags |= POSE_SCALE;
    }
    if (any & POSE_ROTATION)
    {
      const QUATERNION here = p.m_Rotation;
      QUATERNION result;
      // Where one outer key is missing, the incoming rotation is passed twice to stand in for it.
      if (m_Entering)
        result.Spline(here, here, A.m_Rotation, B.m_Rotation, w);
      else if (m_Leaving)
        result.Spline(A.m_Rotation, B.m_Rotation, here, here, w);
      else
        result.Spline(A.m_Rotation, B.m_Rotation, here, D.m_Rotation, w);
      p.m_Rotation = result;
      p.m_Flags |= POSE_ROTATION;
    }
  }
}

// ---------------------------------------------------------------------------

POSE_HOLD_NODE::POSE_HOLD_NODE(SCENE_NODE* owner, const POSE* pose) : ANIM_NODE(owner)
{
  if (pose)
    m_HeldPose.CopyFrom(*pose, 0);
}

bool POSE_HOLD_NODE::Start(float t)
{
  ANIM_NODE::Start(t);
  StartChildren(t);
  return true;
}

bool POSE_HOLD_NODE::Update(float dt, POSE* pose)
{
  // The held pose goes in first, so the children work on top of it.
  if (pose)
    pose->CopyFrom(m_HeldPose, 0);
  UpdateChildren(dt, pose);
  // Checked after the children's update, so one that left during it already counts.
  if (m_FinishWhenEmpty && GetChildCount() == 0)
  {
    Finish();
    return false;
  }
  return true;
}
