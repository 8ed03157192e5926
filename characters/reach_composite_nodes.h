#pragma once
// Composite reaching nodes. The arm solver's answer must not snap the arm
// into place: these nodes run it inside a rotation snapshot mix, so that the
// arm turns toward its solution at a limited angular rate, frame by frame.
//
// REACH_COMPOSITE_NODE reaches and reports arrival. REACH_CLIP_NODE reaches
// and then, over four seconds, moves from the reached pose to the pose of a
// clip. Both hold their parts by value and link them into a small graph of
// their own; the parts are never auto-delete and never own their children.

#include "characters/anim_node.h"
#include "characters/clip_node.h"
#include "characters/reach_target_node.h"
#include "characters/snapshot_nodes.h"

class ANIM_CLIP;
class POSE;
class SCENE_NODE;

// How long REACH_CLIP_NODE takes to move from the reached pose to the clip.
constexpr float REACH_CLIP_BLEND_TIME = 4.0f;
// RunToArrival and RunNodeToEnd give up after this many updates of 1 s.
constexpr int REACH_RUN_MAX_UPDATES = 4096;

class REACH_COMPOSITE_NODE : public ANIM_NODE
{
public:
  // The arm is bound to the skeleton's arm on `side` when a skeleton is given.
  REACH_COMPOSITE_NODE(SCENE_NODE* skeleton, int side);
  ~REACH_COMPOSITE_NODE() override;

  void BindArm(SCENE_NODE* skeleton, int side);

  // Drops the last frame's pose; not arrived. True.
  bool Start(float t) override;
  // Moves the arm from last frame's output toward the solution, at most
  // pi/2 radians per second of the largest bone rotation. True when the arm
  // moved (on arrival the node also finishes: an auto-delete node is then
  // gone); false when the arm could not be solved.
  bool Update(float dt, POSE* pose) override;

  // The arm's target follows the node (null stops following).
  void SetTargetNode(SCENE_NODE* node);

  // Updates with 1 s steps until arrival or a failed update; the last
  // result. An auto-delete node that arrives is gone when this returns.
  bool RunToArrival(POSE* pose);

  bool HasArrived() const { return m_Arrived; }
  SCENE_NODE* GetSkeleton() const { return m_Skeleton; }
  ARM_REACH_NODE& GetArm() { return m_Arm; }
  const ARM_REACH_NODE& GetArm() const { return m_Arm; }
  ROTATION_SNAPSHOTMIX_NODE& GetRotationMix() { return m_RotationMix; }

private:
  SCENE_NODE* m_Skeleton = nullptr; // not owned; the target node once one is set
  ROTATION_SNAPSHOTMIX_NODE m_RotationMix;
  ARM_REACH_NODE m_Arm;
  bool m_Arrived = false;
};

class REACH_CLIP_NODE : public ANIM_NODE
{
public:
  // With a clip, binds the arm on `side` and the clip node to the clip. The
  // clip stays the caller's and must outlive the node.
  REACH_CLIP_NODE(SCENE_NODE* skeleton, ANIM_CLIP* clip, int side);
  ~REACH_CLIP_NODE() override;

  void Bind(SCENE_NODE* skeleton, ANIM_CLIP* clip, int side);

  // Links the parts afresh: the reach as the condition, the clip mix as the
  // branch taken when the reach arrives. True.
  bool Start(float t) override;
  // Runs the condition; once the reach has arrived, the clip mix moves from
  // the reached pose to the clip's pose. Finishes with the condition (an
  // auto-delete node is then gone). True.
  bool Update(float dt, POSE* pose) override;

  // The arm's target follows the node from the next start on, and at once.
  void SetTargetNode(SCENE_NODE* node);

  SCENE_NODE* GetTargetNode() const { return m_TargetNode; }
  bool IsClipMixPrimed() const { return m_ClipMixPrimed; }
  ARM_REACH_NODE& GetArm() { return m_Arm; }
  ROTATION_SNAPSHOTMIX_NODE& GetRotationMix() { return m_RotationMix; }
  CONDITION_NODE& GetCondition() { return m_Condition; }
  SNAPSHOTMIX_NODE& GetClipMix() { return m_ClipMix; }
  CLIP_NODE& GetClipNode() { return m_ClipNode; }

private:
  // Hands the reached pose to the clip mix as the pose it starts from and
  // prepares its target from the clip afresh.
  void PrimeClipMix(POSE* pose);

  SCENE_NODE* m_TargetNode = nullptr; // not owned
  ROTATION_SNAPSHOTMIX_NODE m_RotationMix;
  ARM_REACH_NODE m_Arm;
  CONDITION_NODE m_Condition;
  SNAPSHOTMIX_NODE m_ClipMix;
  CLIP_NODE m_ClipNode;
  bool m_ClipMixPrimed = false;
};

// Updates any node with 1 s steps until it finishes; the last result (false
// when it had already finished). An auto-delete node that finishes is gone
// when this returns.
bool RunNodeToEnd(ANIM_NODE* node, POSE* pose);
