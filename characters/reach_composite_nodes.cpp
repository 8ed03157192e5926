// REACH_COMPOSITE_NODE and REACH_CLIP_NODE: the arm solver run inside
// rotation snapshot mixes.
#include "characters/reach_composite_nodes.h"

#include <limits>
#include <memory>

#include "characters/anim_curve.h"
#include "scene/pose.h"

namespace
{

// The parts live inside their composite: nothing may delete them, and
// none of them disposes of the others.
void KeepPart(ANIM_NODE& part)
{
  part.SetAutoDelete(false);
  part.SetOwnsChildren(false);
}

} // namespace

REACH_COMPOSITE_NODE::REACH_COMPOSITE_NODE(SCENE_NODE* skeleton, int side)
    : ANIM_NODE(skeleton), m_Skeleton(skeleton), m_RotationMix(skeleton), m_Arm(skeleton, side, REACH_LIMB_ARM)
{
  KeepPart(m_RotationMix);
  KeepPart(m_Arm);
  m_Arm.SetParent(&m_RotationMix);
}

REACH_COMPOSITE_NODE::~REACH_COMPOSITE_NODE() = default;

void REACH_COMPOSITE_NODE::BindArm(SCENE_NODE* skeleton, int side)
{
  m_Arm.Bind(skeleton, side, REACH_LIMB_ARM);
}

bool REACH_COMPOSITE_NODE::Start(float t)
{
  m_RotationMix.SetSnapshot(nullptr);
  m_Arrived = false;
  ANIM_NODE::Start(t);
  return true;
}

bool REACH_COMPOSITE_NODE::Update(float dt, POSE* pose)
{
  m_Arrived = false;
  // The arm solves afresh every frame (its target may move) and is run by
  // the mix for the mix's whole end time; held, so its finish keeps it.
  m_Arm.Start(0.0f);
  m_Arm.SetHold(true);
  m_Arm.SetParent(&m_RotationMix);
  // The mix goes back to time 0 but keeps the snapshot of last frame's
  // output: each frame turns at most dt's worth from where the arm is.
  m_RotationMix.Start(0.0f);

  bool result = false;
  bool arrived = false;
  if (m_RotationMix.Update(dt, pose))
  {
    arrived = m_RotationMix.IsFinished();
    result = true;
  }
  m_RotationMix.SetSnapshot(pose);
  m_Arrived = arrived;
  // Last, since finishing may delete this node.
  if (arrived)
    Finish();
  return result;
}

void REACH_COMPOSITE_NODE::SetTargetNode(SCENE_NODE* node)
{
  m_Skeleton = node;
  m_Arm.SetTargetNode(node);
}

bool REACH_COMPOSITE_NODE::RunToArrival(POSE* pose)
{
  // Kept alive across the run so that arrival can be read; disposed of
  // afterwards as its own finish would have done.
  const bool autoDelete = IsAutoDelete();
  SetAutoDelete(false);
  bool result = false;
  for (int i = 0; i < REACH_RUN_MAX_UPDATES; ++i)
  {
    result = Update(1.0f, pose);
    if (m_Arrived || !result)
      break;
  }
  SetAutoDelete(autoDelete);
  if (autoDelete && IsFinished())
    delete this;
  return result;
}

// ---------------------------------------------------------------------------

REACH_CLIP_NODE::REACH_CLIP_NODE(SCENE_NODE* skeleton, ANIM_CLIP* clip, int side)
    : ANIM_NODE(skeleton), m_RotationMix(skeleton), m_Arm(nullptr, side, REACH_LIMB_ARM), m_Condition(skeleton),
      m_ClipMix(skeleton), m_ClipNode(skeleton)
{
  SetType(ANIM_NODE_REACH);
  KeepPart(m_RotationMix);
  KeepPart(m_Arm);
  KeepPart(m_Condition);
  KeepPart(m_ClipMix);
  KeepPart(m_ClipNode);
  if (clip)
    Bind(skeleton, clip, side);
}

REACH_CLIP_NODE::~REACH_CLIP_NODE() = default;

void REACH_CLIP_NODE::Bind(SCENE_NODE* skeleton, ANIM_CLIP* clip, int side)
{
  m_Arm.Bind(skeleton, side, REACH_LIMB_ARM);
  if (clip)
    m_ClipNode.Bind(clip, skeleton);
}

bool REACH_CLIP_NODE::Start(float t)
{
  m_RotationMix.SetSnapshot(nullptr);
  m_RotationMix.Start(0.0f);
  m_Arm.Start(0.0f);
  m_Arm.SetHold(true);
  m_Arm.SetTargetNode(m_TargetNode);
  m_Arm.SetParent(&m_RotationMix);

  m_ClipMix.SetSnapshot(nullptr);
  m_ClipMix.Start(0.0f);
  m_ClipMix.SetEndTime(REACH_CLIP_BLEND_TIME);
  m_ClipMix.SetWeightCurve(std::make_unique<SMOOTH_RAMP_CURVE>(0.0f, REACH_CLIP_BLEND_TIME, 0.0f, 1.0f));
  m_ClipNode.Start(0.0f);
  m_ClipNode.SetParent(&m_ClipMix);
  m_ClipNode.SetHold(true);
  // The clip mix runs the clip node once for its whole four seconds and takes
  // a clip that ends within them as a failure: it would finish before it
  // showed anything. Sampled past its last key, a clip holds its end pose,
  // which is the pose the mix then moves to.
  m_ClipNode.SetLength(std::numeric_limits<float>::max());

  for (ANIM_NODE* old : {m_Condition.GetConditionNode(), m_Condition.GetTrueNode()})
    if (old && old->GetParent() == &m_Condition)
      old->DetachFromParent();
  m_Condition.SetConditionNode(&m_RotationMix);
  m_Condition.SetTrueNode(&m_ClipMix);
  m_RotationMix.SetParent(&m_Condition);
  m_ClipMix.SetParent(&m_Condition);
  m_Condition.Start(0.0f);
  m_Condition.SetParent(this);

  m_ClipMixPrimed = false;
  ANIM_NODE::Start(t);
  return true;
}

bool REACH_CLIP_NODE::Update(float dt, POSE* pose)
{
  if (GetChildCount() == 0)
    return true;
  ANIM_NODE* first = GetChild(0);
  first->Update(dt, pose);
  // Only the condition is known to outlive its own update.
  if (first != &m_Condition)
    return true;
  if (m_Condition.IsDecided() && m_Condition.GetResult() && !m_ClipMixPrimed &&
      m_Condition.GetCurrentNode() == &m_ClipMix)
  {
    PrimeClipMix(pose);
    m_ClipMixPrimed = true;
  }
  if (m_Condition.IsFinished())
    Finish(); // may delete this node
  return true;
}

void REACH_CLIP_NODE::SetTargetNode(SCENE_NODE* node)
{
  m_TargetNode = node;
  m_Arm.SetTargetNode(node);
}

void REACH_CLIP_NODE::PrimeClipMix(POSE* pose)
{
  if (!pose)
    return;
  // The pose has just been landed on the reach's answer by the rotation mix:
  // that is where the clip mix starts. Handing in a snapshot clears the mix's
  // target, so the target is prepared from the clip once more; otherwise the
  // mix would move toward nothing for its whole run.
  m_ClipMix.SetSnapshot(pose);
  m_ClipMix.Start(0.0f);
  m_ClipMix.Update(0.0f, pose);
}

bool RunNodeToEnd(ANIM_NODE* node, POSE* pose)
{
  if (!node || node->IsFinished())
    return false;
  // Kept alive across the run so that its finished flag can be read;
  // disposed of afterwards as its own finish would have done.
  const bool autoDelete = node->IsAutoDelete();
  node->SetAutoDelete(false);
  bool result = false;
  for (int i = 0; i < REACH_RUN_MAX_UPDATES && !node->IsFinished(); ++i)
    result = node->Update(1.0f, pose);
  node->SetAutoDelete(autoDelete);
  if (autoDelete && node->IsFinished())
    delete node;
  return result;
}
