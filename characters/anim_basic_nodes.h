#pragma once
// The two simplest node types: EMPTY_NODE holds children and does nothing
// else (a character's graph hangs from five of them); TIMEWARP_NODE plays its
// children at a rate for a limited time.

#include "characters/anim_node.h"

class EMPTY_NODE : public ANIM_NODE
{
public:
  explicit EMPTY_NODE(SCENE_NODE* owner);

  // Activates the node and starts every child with t.
  bool Start(float t) override;
  // Updates the children while active. True.
  bool Update(float dt, POSE* pose) override;
};

class TIMEWARP_NODE : public ANIM_NODE
{
public:
  explicit TIMEWARP_NODE(SCENE_NODE* owner);

  // Activates the node at time t and gives every child one Update(t) with
  // the owner's pose (their Start is not called).
  bool Start(float t) override;
  // Advances the time; while it is within the length (or the length is 0)
  // the children run at dt x rate and the result is true; past it the node
  // finishes (and may be deleted) and the result is false.
  bool Update(float dt, POSE* pose) override;

  float GetRate() const { return m_Rate; }
  void SetRate(float rate) { m_Rate = rate; }

protected:
  float m_Rate = 1.0f;
};
