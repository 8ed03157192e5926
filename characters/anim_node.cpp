// The animation node base: child list, follow-on hand-over and the life of
// self-deleting nodes.
#include "characters/anim_node.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Every type number with a class, with its type name (none for some).
struct TYPE_NAME
{
  int32_t m_Type;
  const char* m_Name;
};

constexpr TYPE_NAME TYPE_NAMES[] = {
    {ANIM_NODE_CLIP, "XSI"},
    {ANIM_NODE_AMIX, "AMIX"},
    {ANIM_NODE_CYCLE, "CYCLE"},
    {ANIM_NODE_EMPTY, "EMPTY"},
    {ANIM_NODE_SNAPSHOTMIX, "SNAPSHOTMIX"},
    {ANIM_NODE_TIMEWARP, "TIMEWARP"},
    {ANIM_NODE_RANDOM, "RANDOM"},
    {ANIM_NODE_VISEME, "VISEME"},
    {ANIM_NODE_MOVE, "MOVE"},
    {ANIM_NODE_TURN, "TURN"},
    {ANIM_NODE_HEADCONTROL, "HEADCONTROL"},
    {ANIM_NODE_SQUATBLEND, "SQUATBLEND"},
    {ANIM_NODE_CONDITION, "Condition"},
    {ANIM_NODE_LOWERBODYADJUST, "LOWERBODYADJUST"},
    {ANIM_NODE_UPPERBODYADJUST, "UPPERBODYADJUST"},
};

// A child that keeps finishing and handing its slot on (a loop of follow-ons
// that end at once) must not hold the frame forever.
constexpr int MAX_REPEATS_PER_PASS = 1024;

const ANIMATION_SETTINGS g_AnimationSettings;
} // namespace

const char* GetAnimNodeTypeName(int32_t type)
{
  for (const TYPE_NAME& entry : TYPE_NAMES)
    if (entry.m_Type == type)
      return entry.m_Name;
  return nullptr;
}

const ANIMATION_SETTINGS& GetAnimationSettings()
{
  return g_AnimationSettings;
}

ANIM_NODE::ANIM_NODE(SCENE_NODE* owner) : m_Owner(owner)
{
}

ANIM_NODE::~ANIM_NODE()
{
  if (m_OwnsChildren)
    DeleteChildren();
  else
  {
    for (ANIM_NODE* child : m_Children)
      if (child && child->m_Parent == this)
        child->m_Parent = nullptr;
    m_Children.Clear();
  }

  if (m_Parent)
  {
    // The back link stays while the follow-on starts: one that finishes and
    // deletes itself in its Start clears this node's link on the way out.
    const bool handedOver = m_FollowOn && HandOverSlot();
    if (!handedOver)
      RefuseHandOver();
    m_Parent = nullptr;
    if (handedOver && m_FollowOn && m_FollowOn->m_Previous == this)
      m_FollowOn->m_Previous = nullptr;
  }

  if (m_Previous)
  {
    if (m_Previous->m_FollowOn == this)
      m_Previous->m_FollowOn = nullptr;
    m_Previous = nullptr;
  }
  if (m_FollowOn)
  {
    ANIM_NODE* next = m_FollowOn;
    m_FollowOn = nullptr;
    if (next->m_Previous == this)
      next->m_Previous = nullptr;
    // A one-use follow-on that never reached a list has no other owner.
    if (next->m_AutoDelete && !next->m_Parent)
      delete next;
  }
  std::free(m_Name);
  m_Name = nullptr;
}

bool ANIM_NODE::Start(float t)
{
  (void)t;
  m_Finished = 0;
  return true;
}

void ANIM_NODE::Hook(int value)
{
  (void)value;
}

float ANIM_NODE::GetLength() const
{
  return m_Length;
}

void ANIM_NODE::ClearListeners()
{
  m_HasListener = false;
  m_Listener = nullptr;
  // A follow-on may sit above this node; visit each node once per call.
  if (m_ClearingListeners)
    return;
  m_ClearingListeners = true;
  for (int i = 0; i < m_Children.GetCount(); ++i)
  {
    ANIM_NODE* head = m_Children[i];
    for (ANIM_NODE* node = head; node; node = node->m_FollowOn)
    {
      node->ClearListeners();
      if (node->m_FollowOn == head)
        break;
    }
  }
  m_ClearingListeners = false;
}

void ANIM_NODE::SetName(const char* name)
{
  std::free(m_Name);
  m_Name = name ? strdup(name) : nullptr;
}

void ANIM_NODE::SetTime(float t)
{
  m_Time = t > 0.0f ? t : 0.0f;
}

void ANIM_NODE::SetType(int32_t type)
{
  m_Type = type;
  if (const char* name = GetAnimNodeTypeName(type))
    SetName(name);
}

bool ANIM_NODE::HandOverSlot()
{
  ANIM_NODE* parent = m_Parent;
  ANIM_NODE* next = m_FollowOn;
  if (!parent || !next || parent->IndexOfChild(this) < 0)
    return false;
  // The parent or one above it in its own list would make the graph a loop.
  if (parent->IsSelfOrAncestor(next))
    return false;
  if (next->m_Parent)
    next->m_Parent->m_Children.Remove(next);
  // Taking the follow-on out of the same list may have moved this node.
  const int index = parent->IndexOfChild(this);
  parent->m_Children[index] = next;
  next->m_Parent = parent;
  next->Start(0.0f);
  return true;
}

void ANIM_NODE::RefuseHandOver()
{
  // Never leave a dangling entry behind.
  m_Parent->m_Children.Remove(this);
  // A follow-on above this node belongs to the graph, not to this node.
  if (m_FollowOn && m_Parent->IsSelfOrAncestor(m_FollowOn))
    UnlinkFollowOn();
}

bool ANIM_NODE::Finish()
{
  if (m_Hold)
    return true;
  m_Finished = 1;
  m_Active = false;
  if (m_HasListener && m_Listener)
    m_Listener->OnNodeFinished(0, &m_Overshoot);
  if (m_Parent)
  {
    if (m_FollowOn)
    {
      const bool handedOver = HandOverSlot();
      // A refused hand-over (the follow-on sits above this node) must not
      // leave this node listed.
      if (!handedOver)
        RefuseHandOver();
      m_Parent = nullptr;
      // The parent owns a one-use follow-on now; one that was not placed
      // stays linked so that this node's destruction disposes of it.
      // (It may already be gone: a follow-on can finish in its own Start.)
      if (handedOver && m_FollowOn && m_FollowOn->m_AutoDelete)
        UnlinkFollowOn();
    }
    else
    {
      m_Parent->m_Children.Remove(this);
      m_Parent = nullptr;
    }
  }
  if (m_AutoDelete)
    delete this;
  return true;
}

void ANIM_NODE::UpdateChildren(float dt, POSE* pose)
{
  int i = 0;
  int repeats = 0;
  while (i < m_Children.GetCount())
  {
    ANIM_NODE* child = m_Children[i];
    child->Update(dt, pose);
    // The child may be gone (only its address is compared) or have moved.
    const int now = m_Children.IndexOf(child);
    if (now >= 0)
    {
      i = now + 1;
      repeats = 0;
    }
    else if (++repeats > MAX_REPEATS_PER_PASS)
    {
      ++i;
      repeats = 0;
    }
  }
}

void ANIM_NODE::StartChildren(float t)
{
  for (int i = 0; i < m_Children.GetCount(); ++i)
    m_Children[i]->Start(t);
}

bool ANIM_NODE::IsSelfOrAncestor(const ANIM_NODE* node) const
{
  for (const ANIM_NODE* walk = this; walk; walk = walk->m_Parent)
    if (walk == node)
      return true;
  return false;
}

void ANIM_NODE::AddChild(ANIM_NODE* node)
{
  if (!node || IsSelfOrAncestor(node))
    return;
  if (node->m_Parent)
    node->m_Parent->m_Children.Remove(node);
  m_Children.Append(node);
  node->m_Parent = this;
}

void ANIM_NODE::InsertChildAt(int index, ANIM_NODE* node)
{
  if (!node || IsSelfOrAncestor(node))
    return;
  if (node->m_Parent)
    node->m_Parent->m_Children.Remove(node);
  if (index < 0)
  {
    node->m_Parent = nullptr;
    return;
  }
  if (index < m_Children.GetCount())
    m_Children.InsertAt(index, node);
  else
    m_Children.Append(node);
  node->m_Parent = this;
}

void ANIM_NODE::ReplaceChildAt(int index, ANIM_NODE* node)
{
  if (!node || index < 0 || index >= m_Children.GetCount() || IsSelfOrAncestor(node))
    return;
  ANIM_NODE* old = m_Children[index];
  if (old == node)
    return;
  // The new node leaves any list it is in, so that it is never in two.
  if (node->m_Parent)
  {
    const int from = node->m_Parent == this ? IndexOfChild(node) : -1;
    node->m_Parent->m_Children.Remove(node);
    if (from >= 0 && from < index)
      --index;
  }
  if (old && old->m_Parent == this)
    old->m_Parent = nullptr;
  m_Children[index] = node;
  node->m_Parent = this;
}

int ANIM_NODE::IndexOfChild(const ANIM_NODE* node) const
{
  return m_Children.IndexOf(node);
}

void ANIM_NODE::RemoveChild(ANIM_NODE* node)
{
  m_Children.Remove(node);
}

void ANIM_NODE::SetParent(ANIM_NODE* parent)
{
  if (!parent)
    return;
  parent->AddChild(this);
}

void ANIM_NODE::DetachFromParent()
{
  if (!m_Parent)
    return;
  m_Parent->m_Children.Remove(this);
  m_Parent = nullptr;
}

void ANIM_NODE::UnlinkFollowOn()
{
  if (!m_FollowOn)
    return;
  if (m_FollowOn->m_Previous == this)
    m_FollowOn->m_Previous = nullptr;
  m_FollowOn = nullptr;
}

void ANIM_NODE::SetFollowOn(ANIM_NODE* node)
{
  if (node == this || node == m_FollowOn)
    return;
  UnlinkFollowOn();
  if (node)
  {
    // A node follows on from one node at most.
    if (node->m_Previous)
      node->m_Previous->UnlinkFollowOn();
    node->m_Previous = this;
  }
  m_FollowOn = node;
}

void ANIM_NODE::SetPrevious(ANIM_NODE* node)
{
  if (node == this || node == m_Previous)
    return;
  if (m_Previous)
    m_Previous->UnlinkFollowOn();
  if (node)
    node->SetFollowOn(this);
}

ANIM_NODE* ANIM_NODE::FindByName(const char* name)
{
  if (!name)
    return nullptr;
  if (m_Name && std::strcmp(m_Name, name) == 0)
    return this;
  for (int i = 0; i < m_Children.GetCount(); ++i)
    if (ANIM_NODE* found = m_Children[i]->FindByName(name))
      return found;
  return nullptr;
}

void ANIM_NODE::DeleteChildren()
{
  // Take the list out first: destructors that look for their slot here then
  // find none.
  std::vector<ANIM_NODE*> slots(m_Children.begin(), m_Children.end());
  m_Children.Clear();
  // Every node to delete is cut loose from the graph before any is deleted,
  // so that no deletion cascades into a node still waiting here (a follow-on
  // that is also the child of another, a node listed twice).
  std::vector<ANIM_NODE*> doomed;
  std::vector<ANIM_NODE*> kept;
  for (ANIM_NODE* head : slots)
  {
    for (ANIM_NODE* node = head; node;)
    {
      ANIM_NODE* next = node->m_FollowOn;
      node->UnlinkFollowOn();
      if (node->m_Parent == this)
        node->m_Parent = nullptr;
      // A chain that leads back to this node or above it is only cut.
      if (!IsSelfOrAncestor(node))
      {
        if (node->m_AutoDelete)
        {
          if (node->m_Previous)
            node->m_Previous->UnlinkFollowOn();
          node->DetachFromParent();
          if (std::find(doomed.begin(), doomed.end(), node) == doomed.end())
            doomed.push_back(node);
        }
        else if (node->m_OwnsChildren)
          kept.push_back(node);
      }
      node = next;
    }
  }
  for (ANIM_NODE* node : kept)
    node->DeleteChildren();
  for (ANIM_NODE* node : doomed)
    delete node;
}

void ANIM_NODE::SetListener(ANIM_NODE_LISTENER* listener)
{
  m_Listener = listener;
  m_HasListener = listener != nullptr;
}
