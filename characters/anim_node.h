#pragma once
// ANIM_NODE: the base of every node of an animation graph. A node has a type
// number, a current time and a length, an optional parent, an ordered child
// list, and an optional follow-on that takes its slot in the parent's list
// when it finishes or is destroyed. Each frame the graph's owner updates its
// root nodes with the elapsed time and the skeleton's POSE; each node writes
// bone values into the pose and passes the call on to its children.
//
// Ownership: a node whose auto-delete flag is set belongs to the graph; it is
// deleted by its own Finish and by its parent's destruction. Owners that keep
// a node for reuse clear the flag and hold it themselves.

#include <cstdint>

#include "core/pointer_array.h"

class POSE;
class SCENE_NODE;

// Node type numbers; numbers not listed name no class.
enum ANIM_NODE_TYPE : int32_t
{
  ANIM_NODE_CLIP = 0,
  ANIM_NODE_AMIX = 1,
  ANIM_NODE_CYCLE = 2,
  ANIM_NODE_EMPTY = 4,
  ANIM_NODE_SNAPSHOTMIX = 5,
  ANIM_NODE_TIMEWARP = 9,
  ANIM_NODE_RANDOM = 10,
  ANIM_NODE_VISEME = 15,
  ANIM_NODE_MOVE = 19,
  ANIM_NODE_TURN = 20,
  ANIM_NODE_HEADCONTROL = 23,
  ANIM_NODE_SQUATBLEND = 24,
  ANIM_NODE_REACH = 25,
  ANIM_NODE_CONDITION = 26,
  ANIM_NODE_LOWERBODYADJUST = 27,
  ANIM_NODE_UPPERBODYADJUST = 28,
  ANIM_NODE_DEFAULT = 30,
};

// The type name of a type number ("XSI", "AMIX", ...); null when the number
// has none.
const char* GetAnimNodeTypeName(int32_t type);

// Tolerances several node types read; built in, never changed at run time.
struct ANIMATION_SETTINGS
{
  int32_t m_InterpolateKeys = 1;     // 1 slerps between rotation keys, 0 takes the next key
  float m_FirstAngle = 0.349066f;    // radians
  float m_TurnDeadZone = 0.349066f;  // smaller turns are not animated
  float m_PathAngle = 0.349066f;     // path building
};
const ANIMATION_SETTINGS& GetAnimationSettings();

class ANIM_NODE_LISTENER
{
public:
  virtual ~ANIM_NODE_LISTENER() = default;
  // Told when a node finishes; `overshoot` points at the node's overshoot.
  virtual void OnNodeFinished(int value, float* overshoot) = 0;
};

class ANIM_NODE
{
public:
  explicit ANIM_NODE(SCENE_NODE* owner);
  virtual ~ANIM_NODE();
  ANIM_NODE(const ANIM_NODE&) = delete;
  ANIM_NODE& operator=(const ANIM_NODE&) = delete;

  // Clears finished; node types extend it. True.
  virtual bool Start(float t);
  // Advances by dt seconds and writes into the pose; false when the node
  // finished during this call (it may then have been deleted: touch it no more).
  virtual bool Update(float dt, POSE* pose) = 0;
  // Takes one value and does nothing.
  virtual void Hook(int value);
  virtual float GetLength() const;
  // Clears the listener here, on every child and on every node of each
  // child's follow-on chain.
  virtual void ClearListeners();

  // Replaces the name with a copy of `name` (null leaves none).
  void SetName(const char* name);
  const char* GetName() const { return m_Name; }
  // time = t when t > 0, else 0.
  void SetTime(float t);
  float GetTime() const { return m_Time; }

  // Ends the node: hands its slot to the follow-on, tells the listener and
  // deletes the node when it is auto-delete. Nothing at all while held.
  // True. The node may be gone when it returns.
  bool Finish();
  // Updates every child, re-reading the list after each so that a child
  // that left (or whose follow-on took its slot) does not cause a skip.
  void UpdateChildren(float dt, POSE* pose);
  void StartChildren(float t);

  // Child list. A node is in at most one list; a node cannot become a child
  // of itself or of one of its descendants (refused).
  void AddChild(ANIM_NODE* node);
  void InsertChildAt(int index, ANIM_NODE* node);
  // The old child is left without parent, neither deleted nor started.
  void ReplaceChildAt(int index, ANIM_NODE* node);
  int IndexOfChild(const ANIM_NODE* node) const;
  // Takes the node out of the list; its parent link is kept.
  void RemoveChild(ANIM_NODE* node);
  void SetParent(ANIM_NODE* parent);
  void DetachFromParent();
  int GetChildCount() const { return m_Children.GetCount(); }
  ANIM_NODE* GetChild(int index) const { return m_Children.GetAt(index); }
  ANIM_NODE* GetParent() const { return m_Parent; }

  // Follow-on and back links, kept consistent both ways. A node cannot be
  // its own follow-on (refused).
  void SetFollowOn(ANIM_NODE* node);
  void SetPrevious(ANIM_NODE* node);
  ANIM_NODE* GetFollowOn() const { return m_FollowOn; }
  ANIM_NODE* GetPrevious() const { return m_Previous; }

  // This node when its name equals `name` (case-sensitive), else the first
  // match among the descendants, depth first; null when none.
  ANIM_NODE* FindByName(const char* name);
  // Disposes of every child slot and its follow-on chain: auto-delete nodes
  // are deleted, the others lose their parent and their own children.
  void DeleteChildren();

  void SetListener(ANIM_NODE_LISTENER* listener);
  ANIM_NODE_LISTENER* GetListener() const { return m_Listener; }
  bool HasListener() const { return m_HasListener; }

  int32_t GetType() const { return m_Type; }
  SCENE_NODE* GetOwner() const { return m_Owner; }
  bool IsActive() const { return m_Active; }
  void SetActive(bool active) { m_Active = active; }
  bool IsFinished() const { return m_Finished != 0; }
  bool IsAutoDelete() const { return m_AutoDelete; }
  void SetAutoDelete(bool autoDelete) { m_AutoDelete = autoDelete; }
  bool OwnsChildren() const { return m_OwnsChildren; }
  void SetOwnsChildren(bool owns) { m_OwnsChildren = owns; }
  bool IsHeld() const { return m_Hold != 0; }
  void SetHold(bool hold) { m_Hold = hold ? 1 : 0; }
  float GetOvershoot() const { return m_Overshoot; }
  void SetOvershoot(float overshoot) { m_Overshoot = overshoot; }
  void SetLength(float length) { m_Length = length; }
  float GetStartTime() const { return m_StartTime; }
  float GetEndTime() const { return m_EndTime; }

protected:
  // Sets the type number and names the node after it (types without a type
  // name keep their current name).
  void SetType(int32_t type);

  char* m_Name = nullptr; // std::malloc'd
  float m_Overshoot = 0.0f;
  ANIM_NODE* m_Parent = nullptr;   // not owned
  ANIM_NODE* m_FollowOn = nullptr; // owned only while it has no parent and is auto-delete
  ANIM_NODE* m_Previous = nullptr; // back link: the node whose follow-on this is
  int32_t m_Type = ANIM_NODE_DEFAULT;
  float m_StartTime = 0.0f;
  float m_EndTime = 0.0f;
  float m_Length = 0.0f;
  float m_Time = 0.0f;
  SCENE_NODE* m_Owner = nullptr; // not owned
  bool m_AutoDelete = true;
  bool m_OwnsChildren = true;
  bool m_Active = true;
  bool m_HasListener = false;
  ANIM_NODE_LISTENER* m_Listener = nullptr; // not owned
  int32_t m_Finished = 0;
  POINTER_ARRAY<ANIM_NODE> m_Children;
  int32_t m_Hold = 0;

private:
  // Puts the follow-on into this node's slot of the parent's list and starts
  // it; true when it was placed.
  bool HandOverSlot();
  // What a parent-held node does when its follow-on cannot take its slot:
  // leaves the list, and lets go of a follow-on that sits above it.
  void RefuseHandOver();
  // True when `node` is this node or one of its ancestors.
  bool IsSelfOrAncestor(const ANIM_NODE* node) const;
  // Breaks the link from this node to its follow-on, both ways.
  void UnlinkFollowOn();

  bool m_ClearingListeners = false; // guards ClearListeners against loops through follow-ons
};
