#pragma once
// CHARACTER_ACTIVITY_USING: the character walks to a prop, turns to face it
// and reaches for it with the right hand, playing one of the prop's grasp
// actions picked at random; done, it idles. CHARACTER_ACTIVITY_AVOID keeps
// its target and, while that target is close, walks off to open ground on
// the far side of it.

#include <memory>

#include "characters/character_activity.h"
#include "core/vector3.h"

class ACTION_DATA;
class ANIM_CLIP;
class GAME_ENTITY;
class PROP;
class REACH_CLIP_NODE;

class CHARACTER_ACTIVITY_USING : public CHARACTER_ACTIVITY
{
public:
  explicit CHARACTER_ACTIVITY_USING(CHARACTER* owner);
  // Takes the reach node out of the graph before it goes.
  ~CHARACTER_ACTIVITY_USING() override;

  // The body turns for the walk and to face the prop.
  bool AllowsWatching() const override { return false; }
  // Declares "Using Target" and the "Use" rule method.
  bool Initialise() override;
  // Walks, turns to face within the facing tolerance, then reaches.
  bool Update(float seconds) override;
  // The first Update after a start plans the route.
  bool Start() override;
  bool Stop() override;
  // A prop: the route to it; anything else ends the activity.
  bool OnTargetChanged() override;

  // "Use": false for an empty name and for one that is no prop of the game;
  // otherwise the activity starts with that target.
  bool OnUse(PROPERTY* name);

  // The reach of the current use; null before one is built.
  REACH_CLIP_NODE* GetReachNode() const { return m_ReachNode.get(); }
  // The action the current use plays (the action cache's); null before.
  const ACTION_DATA* GetAction() const { return m_Action; }
  // The reach's own copy of the action's pose clip, its "RHand" track
  // without keys; null before a reach is built.
  const ANIM_CLIP* GetPoseClip() const { return m_PoseClip.get(); }

private:
  // Whether he is done coming up to the prop: the grip within the arm's
  // reach, or no nearer for a while (blocked), or nothing to measure. Until
  // then he is drawn on towards the grip.
  bool HasApproached(GAME_ENTITY* target, float seconds);
  // The distance from the right shoulder to the farthest of the prop's
  // action grips, the arm's reach, both in the world, and the grips' middle;
  // false when they cannot be had (no action, grip node or arm).
  bool MeasureGrip(GAME_ENTITY* target, float& distance, float& reach, VECTOR3& grip) const;
  // Ends the approach: the draw towards the grip is let go and he pauses.
  void EndApproach(bool pause);
  // A turn too small for the turn clips: the body yaws toward the target
  // at a walking pace. False when the turn is large enough to animate.
  bool TurnInPlace(GAME_ENTITY* target, float seconds);
  // Detaches and deletes the reach node, then its clip.
  void DeleteReach();
  // Builds and attaches the reach for one of the prop's actions; false
  // when the prop has none or the action's pose cannot be had.
  bool BuildReach(PROP* prop);

  // Declared before the node, which plays it: the node goes first.
  std::unique_ptr<ANIM_CLIP> m_PoseClip;
  std::unique_ptr<REACH_CLIP_NODE> m_ReachNode;
  const ACTION_DATA* m_Action = nullptr; // not owned
  // The approach of the current use: done, under way (drawn by a circle
  // around the grip), the nearest the shoulder came and for how long it has
  // come no nearer.
  bool m_Approached = false;
  bool m_Approaching = false;
  float m_ClosestGrip = 0.0f;
  float m_StallSeconds = 0.0f;
};

class CHARACTER_ACTIVITY_AVOID : public CHARACTER_ACTIVITY
{
public:
  explicit CHARACTER_ACTIVITY_AVOID(CHARACTER* owner);
  ~CHARACTER_ACTIVITY_AVOID() override;

  // Declares "Avoid Target".
  bool Initialise() override;
  // While the target is within reach, heads for open ground away from it.
  bool Update(float seconds) override;
  bool Start() override;
  // Lets the character's containment go.
  bool Stop() override;
  // The next Update decides afresh; true.
  bool OnTargetChanged() override;

  // Whether the activity is moving the character off.
  bool IsEscaping() const { return m_Escaping; }
  const VECTOR3& GetRefuge() const { return m_Refuge; }

private:
  // Chooses open ground away from the threat and keeps the character
  // inside a circle there; false when no walkable ground is found.
  bool HeadAway(const VECTOR3& threat);
  // Lets go of the containment set by HeadAway.
  void StopEscaping();

  bool m_Escaping = false;
  float m_ReplanTimer = 0.0f;
  VECTOR3 m_Refuge{0.0f, 0.0f, 0.0f};
};
