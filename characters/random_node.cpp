// RANDOM_NODE: repeat, pick once, add and idle variation.
#include "characters/random_node.h"

#include <memory>

#include "characters/anim_clip.h"
#include "characters/anim_curve.h"
#include "characters/clip_node.h"
#include "core/random.h"

namespace
{
// Clips shorter than this are one-frame poses: they are held for a while.
constexpr float ONE_FRAME_CLIP = 0.034f;
// An input's end lies this far past its step so that it never finishes by
// itself; the blend moves on long before.
constexpr float INPUT_END_MARGIN = 10000.0f;
// A running sum this close to the drawn value still counts as reaching it.
constexpr float INPUT_PICK_TOLERANCE = 0.001f;
// The chance per action that idle variation settles into a hold.
constexpr float HOLD_CHANCE = 0.2f;

// The clip played by an input, when the input is a clip node.
const ANIM_CLIP* ClipOf(const ANIM_NODE* node)
{
  const auto* clipNode = dynamic_cast<const CLIP_NODE*>(node);
  return clipNode ? clipNode->GetClip() : nullptr;
}

// An index moved to a neighbour: up when it can, else down.
int MoveIndex(int index, int count)
{
  return index < count - 1 ? index + 1 : index - 1;
}

// Plays the input from 0 until `end`, never finishing on its own before.
void SetInputSpan(ANIM_NODE* node, float end)
{
  auto* clipNode = dynamic_cast<CLIP_NODE*>(node);
  if (!clipNode)
    return;
  clipNode->SetStartTime(0.0f);
  clipNode->SetEndTime(end);
  clipNode->SetLength(end);
}
} // namespace

RANDOM_NODE::RANDOM_NODE(SCENE_NODE* owner) : ANIM_NODE(owner), m_Blend(owner)
{
  SetType(ANIM_NODE_RANDOM);
  m_Blend.SetAutoDelete(false);
}

RANDOM_NODE::~RANDOM_NODE()
{
  // The blend is a member, not a node of the graph: it leaves the child list
  // here, before the base destructor disposes of the children it finds.
  m_Blend.DetachFromParent();
  m_Blend.DeleteInputs();
}

int RANDOM_NODE::PickByWeight() const
{
  if (!m_List)
    return -1;
  const float x = RandomUnit() * m_TotalWeight;
  float sum = 0.0f;
  const int count = static_cast<int>(m_List->size());
  for (int i = 0; i < count; ++i)
  {
    sum += (*m_List)[i].m_Weight;
    if (sum + INPUT_PICK_TOLERANCE >= x)
      return i;
  }
  return -1;
}

AMIX_NODE* RANDOM_NODE::MakeClipInstance(ANIM_CLIP* clip)
{
  if (!clip)
    return nullptr;
  auto c = std::make_unique<CLIP_NODE>(clip, m_BlendMap, m_Owner);
  float length = clip->m_EndTime;
  // A one-frame pose (or a broken end time) is held for a random while.
  if (!(length >= ONE_FRAME_CLIP))
    length = (RandomUnit() * 1.5f + 1.0f) * m_HoldScale;
  c->SetStartTime(0.0f);
  c->SetEndTime(length);
  c->SetLength(length);

  float fade = m_FadeTime;
  if (2.0f * fade > length)
    fade = length * 0.25f;

  auto mix = std::make_unique<AMIX_NODE>(m_Owner);
  mix->AddChild(c.release());
  mix->SetWeightCurve(std::make_unique<ENVELOPE_CURVE>(0.0f, fade, length - fade, length, 0.0f, 1.0f));
  mix->SetEndTime(length);
  return mix.release();
}

CLIP_NODE* RANDOM_NODE::MakeInput(ANIM_CLIP* clip, float end)
{
  auto node = std::make_unique<CLIP_NODE>(clip, m_BlendMap, m_Owner);
  node->SetAutoDelete(false);
  if (end >= 0.0f)
    SetInputSpan(node.get(), end);
  return node.release();
}

void RANDOM_NODE::BuildInputs()
{
  const float hold = (RandomUnit() * 2.0f + 1.5f) * m_HoldScale;
  const int count = static_cast<int>(m_List->size());
  int index[4];
  for (int& i : index)
  {
    i = PickByWeight();
    if (i < 0)
      i = 0;
  }
  // Neighbouring inputs of the same entry would make a step that goes nowhere.
  for (int k = 1; k < 4; ++k)
    if (index[k] == index[k - 1])
      index[k] = MoveIndex(index[k], count);

  m_Blend.DeleteInputs();
  const float end = hold + INPUT_END_MARGIN;
  m_Blend.SetFirstInput(MakeInput((*m_List)[index[0]].m_Clip, end));
  m_Blend.SetSecondInput(MakeInput((*m_List)[index[1]].m_Clip, end));
  m_Blend.SetThirdInput(MakeInput((*m_List)[index[2]].m_Clip, end));
  m_Blend.SetFourthInput(MakeInput((*m_List)[index[3]].m_Clip, end));
  m_Blend.SetWeightCurve(std::make_unique<LINEAR_RAMP_CURVE>(0.0f, hold, 0.0f, 1.0f));
  m_Blend.SetEndTime(hold);
}

bool RANDOM_NODE::Start(float t)
{
  ANIM_NODE::Start(t);
  m_Active = true;
  if (m_Add)
  {
    m_Time = t - m_DelayMinimum;
    m_NextTime = RandomUnit() * m_DelayRange;
    if (m_Blend.GetParent())
      m_Blend.DetachFromParent();
    return true;
  }

  m_Time = 0.0f;
  m_NextTime = t;
  if (m_List && m_List->size() > 3 && !m_Blend.GetFirstInput())
    BuildInputs();
  if (m_Blend.GetFirstInput())
    m_Blend.SetParent(this);
  return true;
}

void RANDOM_NODE::ShiftInputs(float end)
{
  m_Blend.DeleteInput(0);
  m_Blend.SetFirstInput(m_Blend.GetSecondInput());
  m_Blend.SetSecondInput(m_Blend.GetThirdInput());
  m_Blend.SetThirdInput(m_Blend.GetFourthInput());
  SetInputSpan(m_Blend.GetFirstInput(), end);
  SetInputSpan(m_Blend.GetSecondInput(), end);
  SetInputSpan(m_Blend.GetThirdInput(), end);
}

void RANDOM_NODE::BeginHold()
{
  const float hold = (RandomUnit() * 3.0f + 0.5f) * m_HoldScale;
  const float end = hold + INPUT_END_MARGIN;
  m_Blend.SetEntering(false);
  m_Blend.SetLeaving(true);
  m_RestartPending = true;
  m_Blend.DeleteInput(0);
  m_Blend.SetFirstInput(m_Blend.GetSecondInput());
  m_Blend.SetSecondInput(m_Blend.GetThirdInput());
  SetInputSpan(m_Blend.GetFirstInput(), end);
  SetInputSpan(m_Blend.GetSecondInput(), end);
  m_Blend.SetThirdInput(nullptr);
  m_Blend.DeleteInput(3);
  m_Blend.SetWeightCurve(std::make_unique<SMOOTH_RAMP_CURVE>(0.0f, hold, 0.0f, 1.0f));
  m_Blend.SetEndTime(hold);
  m_Blend.Start(0.0f);
  Start(hold + RandomUnit() * m_DelayRange + m_DelayMinimum);
}

bool RANDOM_NODE::TakeVariationStep()
{
  const int count = static_cast<int>(m_List->size());
  int choice = PickByWeight();
  if (choice < 0)
  {
    m_Varying = false;
    return false;
  }
  const float hold = (RandomUnit() * 3.0f + 0.5f) * m_HoldScale;
  const float end = hold + INPUT_END_MARGIN;
  ShiftInputs(end);
  // The new target must differ from the pose the step leaves.
  const ANIM_CLIP* target = ClipOf(m_Blend.GetThirdInput());
  const ANIM_CLIP* chosen = (*m_List)[choice].m_Clip;
  if (target && chosen && target->m_Name == chosen->m_Name)
    choice = choice == 0 ? count - 1 : MoveIndex(choice, count);
  m_Blend.SetFourthInput(MakeInput((*m_List)[choice].m_Clip, end));
  if (m_Varying)
    m_Blend.SetWeightCurve(std::make_unique<SMOOTH_RAMP_CURVE>(0.0f, hold, 0.0f, 1.0f));
  else
    m_Blend.SetWeightCurve(std::make_unique<LINEAR_RAMP_CURVE>(0.0f, hold, 0.0f, 1.0f));
  m_Blend.SetEndTime(hold);
  m_Blend.Start(0.0f);
  Start(hold);
  m_Varying = false;
  return true;
}

void RANDOM_NODE::AddInstance()
{
  const int count = static_cast<int>(m_List->size());
  if (count == 0)
    return;
  const int choice = count == 1 ? 0 : PickByWeight();
  if (choice < 0)
    return;
  AMIX_NODE* mix = MakeClipInstance((*m_List)[choice].m_Clip);
  if (!mix)
    return;
  AddChild(mix);
  mix->Start(0.0f);
  Start(0.0f);
}

bool RANDOM_NODE::ReplaceWithInstance()
{
  const int count = static_cast<int>(m_List->size());
  const int choice = count > 1 ? PickByWeight() : (count == 1 ? 0 : -1);
  AMIX_NODE* mix = choice >= 0 ? MakeClipInstance((*m_List)[choice].m_Clip) : nullptr;
  if (mix)
  {
    const int index = m_Parent ? m_Parent->IndexOfChild(this) : -1;
    if (index >= 0)
    {
      // The follow-on of this node follows the instance that takes its place.
      if (m_FollowOn)
        mix->SetFollowOn(m_FollowOn);
      m_Parent->ReplaceChildAt(index, mix);
      mix->Start(0.0f);
    }
    else
      delete mix; // nowhere to put it: nothing would ever own or play it
  }
  Finish();
  return false;
}

bool RANDOM_NODE::Update(float dt, POSE* pose)
{
  if (!m_Active)
    return true;
  m_Time += dt;
  if (m_Time < m_NextTime)
  {
    UpdateChildren(dt, pose);
    return true;
  }

  if (!m_List)
  {
    if (m_RepeatNode)
    {
      m_RepeatNode->SetParent(this);
      m_RepeatNode->Start(0.0f);
      Start(0.0f);
    }
    UpdateChildren(dt, pose);
    return true;
  }

  if (m_PickOnce)
  {
    // Taking itself out of the list while held would leave the node with no
    // owner: it waits until it is let go.
    if (m_Hold)
    {
      UpdateChildren(dt, pose);
      return true;
    }
    return ReplaceWithInstance();
  }

  if (m_Add || m_List->size() <= 1)
  {
    AddInstance();
    UpdateChildren(dt, pose);
    return true;
  }

  if (m_RestartPending)
  {
    m_Varying = true;
    m_RestartPending = false;
    m_Blend.SetEntering(true);
    m_Blend.SetLeaving(false);
    const int k = PickByWeight();
    if (k >= 0)
    {
      // The step enters from the incoming pose: no first input.
      m_Blend.DeleteInputs();
      ANIM_CLIP* clip = (*m_List)[k].m_Clip;
      m_Blend.SetSecondInput(MakeInput(clip, -1.0f));
      m_Blend.SetThirdInput(MakeInput(clip, -1.0f));
      m_Blend.SetFourthInput(MakeInput(clip, -1.0f));
    }
  }

  if (!m_Varying && RandomUnit() < HOLD_CHANCE)
    BeginHold();
  else
    TakeVariationStep();
  UpdateChildren(dt, pose);
  return true;
}
