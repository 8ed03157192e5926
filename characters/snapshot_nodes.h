#pragma once
// Snapshot mixes and the condition node.
//
// SNAPSHOTMIX_NODE moves the skeleton linearly over its end time from a
// snapshot pose to the pose its first child produces. The snapshot is taken
// from the incoming pose when the mix starts, or handed in beforehand with
// SetSnapshot. The child is run once, for the whole end time, into a target
// pose when the mix first updates.
//
// ROTATION_SNAPSHOTMIX_NODE is a snapshot mix whose duration follows from the
// largest bone rotation between snapshot and target, at a fixed angular rate.
//
// CONDITION_NODE runs a condition node and then, by how that node's update
// reports, a "true" node or a "false" node. Its owner sets the three nodes and
// makes them its children and owns them; the condition node never deletes them.

#include <memory>

#include "characters/anim_mix_nodes.h"
#include "characters/anim_node.h"

class POSE;
class SCENE_NODE;

class SNAPSHOTMIX_NODE : public MIX_NODE
{
public:
  explicit SNAPSHOTMIX_NODE(SCENE_NODE* owner);
  ~SNAPSHOTMIX_NODE() override;

  // Time = t, active; the target is produced by the next update. Without a
  // handed-in snapshot both poses are dropped. Children are not started
  // here. True.
  bool Start(float t) override;
  // Prepares on the first update after Start, then mixes; finishes when the
  // mix completes (or when there is nothing to mix toward). False only when
  // preparing failed (the node then finished and may be gone).
  bool Update(float dt, POSE* pose) override;

  // Interpolates from the snapshot to the target into the pose by
  // time / end time (1 once the end time is reached); false when the mix has
  // completed.
  virtual bool ApplyMix(POSE* pose);
  // Takes the snapshot (unless one was handed in) and runs the first child
  // once, for the end time, into the target; the child's result (false
  // without a child or without a pose).
  virtual bool Prepare(POSE* pose);

  // Drops both poses; with a pose, the snapshot becomes an exact copy of it
  // and the target a flag-cleared copy (nothing to mix until prepared).
  void SetSnapshot(const POSE* pose);

  bool IsCaptured() const { return m_Captured; }
  bool IsPreparePending() const { return m_PreparePending; }
  const POSE* GetSnapshotPose() const { return m_Snapshot.get(); }
  const POSE* GetTargetPose() const { return m_Target.get(); }

protected:
  bool m_Captured = false;
  std::unique_ptr<POSE> m_Snapshot;
  std::unique_ptr<POSE> m_Target;
  bool m_PreparePending = false;
};

class ROTATION_SNAPSHOTMIX_NODE : public SNAPSHOTMIX_NODE
{
public:
  explicit ROTATION_SNAPSHOTMIX_NODE(SCENE_NODE* owner);
  ~ROTATION_SNAPSHOTMIX_NODE() override;

  // The duration follows from the measured angle: setting it does nothing.
  void SetEndTime(float t) override;
  // angle / angular rate.
  float GetEndTime() const override;
  // The base Prepare, then measures the largest rotation between snapshot
  // and target (folded into [0, pi/2]). False when the base fails.
  bool Prepare(POSE* pose) override;

  float GetAngle() const { return m_Angle; }
  float GetAngularRate() const { return m_AngularRate; }

private:
  float m_Angle = 0.0f;                  // radians
  float m_AngularRate = 1.5707964f;      // radians per second
};

class CONDITION_NODE : public ANIM_NODE
{
public:
  explicit CONDITION_NODE(SCENE_NODE* owner);
  ~CONDITION_NODE() override;

  // Runs the condition node from t. True.
  bool Start(float t) override;
  // Runs the current node; switches to the true node when the condition
  // node's update returned true and it finished, to the false node (first
  // updated in the next frame) when it returned false; finishes when the
  // branch finishes or there is no branch to take.
  bool Update(float dt, POSE* pose) override;

  // The three nodes are not owned; the caller makes them children and keeps
  // them alive. A branch is asked after its update whether it finished, so
  // the setters clear the node's auto-delete flag: its own finish must not
  // delete it under this node.
  void SetConditionNode(ANIM_NODE* node);
  void SetTrueNode(ANIM_NODE* node);
  void SetFalseNode(ANIM_NODE* node);
  ANIM_NODE* GetConditionNode() const { return m_ConditionNode; }
  ANIM_NODE* GetTrueNode() const { return m_TrueNode; }
  ANIM_NODE* GetFalseNode() const { return m_FalseNode; }
  ANIM_NODE* GetCurrentNode() const { return m_Current; }
  bool IsDecided() const { return m_Decided; }
  bool GetResult() const { return m_Result; }

private:
  ANIM_NODE* m_ConditionNode = nullptr; // not owned
  ANIM_NODE* m_TrueNode = nullptr;      // not owned
  ANIM_NODE* m_FalseNode = nullptr;     // not owned
  ANIM_NODE* m_Current = nullptr;       // not owned
  bool m_Decided = false;
  bool m_Result = false;
};
