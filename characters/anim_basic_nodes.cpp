// EMPTY_NODE and TIMEWARP_NODE.
#include "characters/anim_basic_nodes.h"

#include "scene/scene_node.h"

EMPTY_NODE::EMPTY_NODE(SCENE_NODE* owner) : ANIM_NODE(owner)
{
  SetType(ANIM_NODE_EMPTY);
}

bool EMPTY_NODE::Start(float t)
{
  m_Active = true;
  ANIM_NODE::Start(t);
  StartChildren(t);
  return true;
}

bool EMPTY_NODE::Update(float dt, POSE* pose)
{
  if (m_Active)
    UpdateChildren(dt, pose);
  return true;
}

TIMEWARP_NODE::TIMEWARP_NODE(SCENE_NODE* owner) : ANIM_NODE(owner)
{
  SetType(ANIM_NODE_TIMEWARP);
}

bool TIMEWARP_NODE::Start(float t)
{
  m_Active = true;
  ANIM_NODE::Start(t);
  // A restarted node runs its length again rather than finishing at once.
  SetTime(t);
  // The children catch up to t in one update; without a skeleton there is no
  // pose to write into.
  if (m_Owner && m_Owner->m_Pose)
    UpdateChildren(t, m_Owner->m_Pose);
  return true;
}

bool TIMEWARP_NODE::Update(float dt, POSE* pose)
{
  if (!m_Active)
    return true;
  m_Time += dt;
  if (m_Time <= m_Length || m_Length == 0.0f)
  {
    UpdateChildren(dt * m_Rate, pose);
    return true;
  }
  m_Overshoot = m_Time - m_Length;
  Finish();
  return false;
}
