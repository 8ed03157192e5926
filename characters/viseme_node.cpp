// VISEME_NODE: mouth shapes from the first frames of clips, blended by speech events.
#include "characters/viseme_node.h"

#include <cmath>

#include "characters/anim_clip.h"
#include "characters/anim_mix_nodes.h"
#include "characters/clip_node.h"
#include "scene/pose.h"

namespace
{
// Moves one component towards its target by u.
float Towards(float from, float to, float u)
{
  // No clamp is applied here, so Update has to limit u before blending. From 1 to 3 with u 0.25
  // gives 1.5.
  return from + (to - from) * u;
}

VECTOR3 Towards(const VECTOR3& from, const VECTOR3& to, float u)
{
  return VECTOR3(Towards(from.x, to.x, u), Towards(from.y, to.y, u), Towards(from.z, to.z, u));
}

// The track's three curves of one kind at time 0; false unless all three exist.
bool FirstValues(const std::unique_ptr<ANIM_CURVE>& x, const std::unique_ptr<ANIM_CURVE>& y,
                 const std::unique_ptr<ANIM_CURVE>& z, VECTOR3& out)
{
  // A missing curve returns before out is written, but a value that is not finite returns false
  // after it, so the caller resets its field on false.
  if (!x || !y || !z)
    return false;
  out = VECTOR3(x->Evaluate(0.0f), y->Evaluate(0.0f), z->Evaluate(0.0f));
  return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}
} // namespace

VISEME_NODE::VISEME_NODE(SCENE_NODE* head) : ANIM_NODE(head)
{
  SetType(ANIM_NODE_VISEME);
}

VISEME_NODE::~VISEME_NODE() = default;

bool VISEME_NODE::AddViseme(int index, CLIP_NODE* clipNode, float weight)
{
  if (index < 0 || index >= VISEME_COUNT || !clipNode)
    return false;
  auto viseme = std::make_unique<VISEME_POSE>();
  viseme->m_Weight = weight;
  const ANIM_CLIP* clip = clipNode->GetClip();
  if (clip && clip->GetTrackCount() > 0)
    viseme->m_Name = clip->GetTrack(0)->m_OwnerName;
  // A clip node without a clip still makes a shape: it has no entries, replaces the one in the
  // slot and moves no bone.
  for (int i = 0; clip && i < clipNode->GetMappingCount(); ++i)
  {
    const CLIP_MAPPING* mapping = clipNode->GetMapping(i);
    const NODE_ANIMATION* track = mapping ? clip->GetTrack(mapping->m_Track) : nullptr;
    if (!track)
      continue;
    VISEME_POSE_ENTRY entry;
    if (FirstValues(track->m_PositionX, track->m_PositionY, track->m_PositionZ, entry.m_Position))
      entry.m_Flags |= VISEME_ENTRY_POSITION;
    else
      entry.m_Position = VECTOR3(0.0f, 0.0f, 0.0f);
    if (FirstValues(track->m_ScaleX, track->m_ScaleY, track->m_ScaleZ, entry.m_Scale))
      entry.m_Flags |= VISEME_ENTRY_SCALE;
    else
      entry.m_Scale = VECTOR3(1.0f, 1.0f, 1.0f);
    // Rotation comes from the first key whatever its time, while the curves above are evaluated at
    // time 0. Without keys the flag stays clear and the bone's rotation is left alone.
    if (!track->m_RotationKeys.empty())
    {
      entry.m_Rotation = track->m_RotationKeys.front();
      entry.m_Flags |= VISEME_ENTRY_ROTATION;
    }
    entry.m_BoneIndex = mapping->m_Bone;
    entry.m_BoneName = track->m_NodeName;
    viseme->m_Entries.push_back(std::move(entry));
  }
  // A shape handed in twice replaces the first one, which goes.
  m_Visemes[size_t(index)] = std::move(viseme);
  return true;
}

void VISEME_NODE::SetSpeechEvents(const SPEECH_TIMING_EVENT* events, unsigned count)
{
  // Update only tests this pointer for null and takes its data from m_Timeline. m_Time is not
  // reset here; Start does that.
  m_Events = events && count > 0 ? events : nullptr;
  m_EventCount = m_Events ? count : 0;
  m_Timeline.clear();
  if (!m_Events)
    return;
  // The line ends at its first end event: anything timed later, or listed
  // after it, is past the end.
  double end = HUGE_VAL;
  unsigned listed = m_EventCount;
  for (unsigned i = 0; i < m_EventCount; ++i)
    if (m_Events[i].m_Kind == SPEECH_EVENT_END)
    {
      end = double(m_Events[i].m_TimeMs);
      listed = i + 1;
      break;
    }
  m_Timeline.reserve(listed);
  double latest = 0.0;
  for (unsigned i = 0; i < listed; ++i)
  {
    const SPEECH_TIMING_EVENT& event = m_Events[i];
    const double ms = double(event.m_TimeMs);
    // The first event anchors the line, whatever its kind: the mouth rests
    // from its time until the first shape.
    const bool used = event.m_Kind == SPEECH_EVENT_END || event.m_Kind == SPEECH_EVENT_WORD ||
                      event.m_Kind == SPEECH_EVENT_VISEME;
    // Equal times are kept; only a step backwards is dropped. With the end at 500 ms, events at
    // 100, 300, 200, 600 and 500 leave 100, 300 and 500. A dropped event does not move latest, so
    // the one at 600 does not block the end.
    if (i > 0 && (!used || ms < latest || ms > end))
      continue;
    TIMED_EVENT timed;
    timed.m_Kind = event.m_Kind;
    timed.m_Viseme = event.m_Kind == SPEECH_EVENT_VISEME ? GetSpeechEventViseme(event) : 0;
    timed.m_Time = float(ms * 0.001);
    latest = ms;
    m_Timeline.push_back(timed);
  }
}

bool VISEME_NODE::Start(float t)
{
  m_FromViseme = 0;
  m_ToViseme = 0;
  m_FromTime = 0.0f;
  m_ToTime = 0.0f;
  m_Time = 0.0f;
  ANIM_NODE::Start(t);
  // The mouth is not faded in by a parent mix: it takes its place at once.
  if (m_Parent && m_Parent->GetType() == ANIM_NODE_AMIX)
    if (auto* mix = dynamic_cast<MIX_NODE*>(m_Parent))
      mix->SetWeightCurve(nullptr);
  return true;
}

bool VISEME_NODE::Update(float dt, POSE* pose)
{
  if (!m_Active)
    return true;
  UpdateChildren(dt, pose);
  m_Time += dt;

  if (m_Events)
  {
    // Both indices start at the first event, so an anchor that is neither word nor viseme still
    // serves as the earlier event of the first shape, standing for viseme 0. The loop stops at the
    // first word or viseme not earlier than m_Time. With an anchor at 0, shapes at 0.1 and 0.3 and
    // a time of 0.2, previous is the shape at 0.1 and last the one at 0.3, so u becomes 0.5.
    size_t previous = 0;
    size_t last = 0;
    bool stopped = false;
    for (size_t i = 0; i < m_Timeline.size(); ++i)
    {
      const TIMED_EVENT& event = m_Timeline[i];
      if (event.m_Kind == SPEECH_EVENT_WORD || event.m_Kind == SPEECH_EVENT_VISEME)
      {
        previous = last;
        last = i;
        if (event.m_Time >= m_Time)
        {
          stopped = true;
          break;
        }
      }
      else if (event.m_Kind == SPEECH_EVENT_END)
      {
        // Past the last shape but before the end, the node stays active and adds no mouth shape to
        // the pose.
        if (event.m_Time > m_Time)
          return true;
        // The overshoot is the time since the end: an end at 0.5 reached at 0.52 reports 0.02. The
        // listener is called before m_Active is cleared.
        TellListener(m_Time - event.m_Time);
        m_Active = false;
        return true;
      }
    }
    // The events ran out without an end, so there is no end time to measure from and the whole
    // step is reported.
    if (!stopped)
    {
      TellListener(dt);
      m_Active = false;
      return true;
    }
    const TIMED_EVENT& from = m_Timeline[previous];
    const TIMED_EVENT& to = m_Timeline[last];
    m_FromViseme = from.m_Kind == SPEECH_EVENT_VISEME ? from.m_Viseme : 0;
    m_FromTime = from.m_Time;
    m_ToViseme = to.m_Kind == SPEECH_EVENT_VISEME ? to.m_Viseme : 0;
    m_ToTime = to.m_Time;
  }
  else
  {
    // Without events the pair keeps its last values, so once m_Time reaches m_ToTime the later
    // shape is held. The node stays active.
    TellListener(dt);
  }

  // From m_ToTime on, the later shape counts in full. Equal times would divide by zero and give 0
  // instead.
  float u = 1.0f;
  if (m_Time < m_ToTime)
    u = m_ToTime > m_FromTime ? (m_Time - m_FromTime) / (m_ToTime - m_FromTime) : 0.0f;
  // Before the anchor u is negative: with the anchor at 0.2, a shape at 0.4 and a time of 0.1 it
  // is -0.5, and the mouth is left as the pose has it.
  if (u > 0.0f && u <= 1.0f && pose)
  {
    // The earlier shape is written in full first so that the blend starts from it. If its slot is
    // empty, the blend starts from what the pose already holds; if the later slot is empty, the
    // earlier shape stands.
    if (const VISEME_POSE* from = GetViseme(m_FromViseme))
      ApplyViseme(*from, pose);
    if (const VISEME_POSE* to = GetViseme(m_ToViseme))
      BlendViseme(*to, u, pose);
  }
  return true;
}

const VISEME_POSE* VISEME_NODE::GetViseme(int index) const
{
  return index >= 0 && index < VISEME_COUNT ? m_Visemes[size_t(index)].get() : nullptr;
}

void VISEME_NODE::ApplyViseme(const VISEME_POSE& viseme, POSE* pose) const
{
  for (const VISEME_POSE_ENTRY& entry : viseme.m_Entries)
  {
    POSE_BONE* bone = pose->GetBone(entry.m_BoneIndex);
    if (!bone)
      continue;
    if (entry.m_Flags & VISEME_ENTRY_POSITION)
    {
      bone->m_Position = entry.m_Position;
      bone->m_Flags |= POSE_POSITION;
    }
    if (entry.m_Flags & VISEME_ENTRY_SCALE)
    {
      bone->m_Scale = entry.m_Scale;
      bone->m_Flags |= POSE_SCALE;
    }
    if (entry.m_Flags & VISEME_ENTRY_ROTATION)
    {
      bone->m_Rotation = entry.m_Rotation;
      bone->m_Flags |= POSE_ROTATION;
    }
  }
}

void VISEME_NODE::BlendViseme(const VISEME_POSE& viseme, float u, POSE* pose) const
{
  for (const VISEME_POSE_ENTRY& entry : viseme.m_Entries)
  {
    POSE_BONE* bone = pose->GetBone(entry.m_BoneIndex);
    if (!bone)
      continue;
    if (entry.m_Flags & VISEME_ENTRY_POSITION)
    {
      // The start is the bone's current value, so a bone the earlier shape lacks moves from the
      // pose's own value.
      bone->m_Position = Towards(bone->m_Position, entry.m_Position, u);
      bone->m_Flags |= POSE_POSITION;
    }
    if (entry.m_Flags & VISEME_ENTRY_SCALE)
    {
      bone->m_Scale = Towards(bone->m_Scale, entry.m_Scale, u);
      bone->m_Flags |= POSE_SCALE;
    }
    if (entry.m_Flags & VISEME_ENTRY_ROTATION)
    {
      QUATERNION blended;
      blended.Slerp(bone->m_Rotation, entry.m_Rotation, u);
      bone->m_Rotation = blended;
      bone->m_Flags |= POSE_ROTATION;
    }
  }
}

void VISEME_NODE::TellListener(float overshoot)
{
  if (!m_HasListener || !m_Listener)
    return;
  // The listener gets the address of a member, which stays valid after this call for as long as
  // the node lives.
  m_Overshoot = overshoot;
  m_Listener->OnNodeFinished(0, &m_Overshoot);
}
