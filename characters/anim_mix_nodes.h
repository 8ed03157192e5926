#pragma once
// Nodes that mix poses over time. MIX_NODE is their base: a weight curve
// evaluated at the node's time and an end time at which the mix completes.
// AMIX_NODE lays its children's pose over the incoming one (the graph's
// cross-fades and fade-outs); SQUATBLEND_NODE moves the pose from one input
// node to the next along a rotation spline through four inputs.
// POSE_HOLD_NODE writes one stored pose every frame.

#include <memory>

#include "characters/anim_curve.h"
#include "characters/anim_node.h"
#include "scene/pose.h"

class MIX_NODE : public ANIM_NODE
{
public:
  explicit MIX_NODE(SCENE_NODE* owner);
  ~MIX_NODE() override;

  // Activates the node at time t, clears its overshoot and finished flag
  // and starts every child with t, in order. True.
  bool Start(float t) override;
  // The node time at which the mix completes; -1 (the initial value) means never.
  virtual void SetEndTime(float t);
  virtual float GetEndTime() const;

  // Installs the weight curve, deleting the one held before (null: none).
  void SetWeightCurve(std::unique_ptr<ANIM_CURVE> curve);
  ANIM_CURVE* GetWeightCurve() const { return m_WeightCurve.get(); }

protected:
  // The curve at the node's current time; 0 without a curve or when the
  // curve gives no finite value.
  float EvaluateWeight() const;

  std::unique_ptr<ANIM_CURVE> m_WeightCurve;
};

class AMIX_NODE : public MIX_NODE
{
public:
  explicit AMIX_NODE(SCENE_NODE* owner);
  ~AMIX_NODE() override;

  // Mixes the children's pose over the incoming pose by the weight; at the
  // end time hands the children to the parent (or finishes them) and
  // finishes. False when the node finished during the call (it may be gone).
  bool Update(float dt, POSE* pose) override;

  // At the end time, with a weight of 1 or more, the children take this
  // node's place under its parent. Set at construction.
  void SetHandOver(bool handOver) { m_HandOver = handOver; }
  bool GetHandOver() const { return m_HandOver; }
  // At the end time, without hand-over, every child is finished. Set at construction.
  void SetFinishChildren(bool finish) { m_FinishChildren = finish; }
  bool GetFinishChildren() const { return m_FinishChildren; }

private:
  // Runs every child into the work pose, built from `pose` with no value valid.
  void UpdateChildrenIntoWorkPose(float dt, const POSE& pose);
  // The end of the mix: overshoot, hand-over or finishing the children, then
  // this node's own Finish (after which it may be gone).
  void CompleteMix();

  bool m_HandOver = true;
  bool m_FinishChildren = true;
  POSE m_WorkPose;
};

class SQUATBLEND_NODE : public MIX_NODE
{
public:
  explicit SQUATBLEND_NODE(SCENE_NODE* owner);
  ~SQUATBLEND_NODE() override;

  // Weight 0: the second input writes; weight 1: the third (nothing while
  // leaving). Between, the pose runs along the spline through the inputs.
  // Never finishes by itself. True.
  bool Update(float dt, POSE* pose) override;

  // The four input slots: the pose before the source, the source (weight 0),
  // the target (weight 1) and the pose after. A setter stores the node (null
  // empties the slot), takes it out of any child list, clears its auto-delete
  // flag and starts it at 0. The previous occupant is neither deleted nor
  // stopped: the same node may sit in two slots while the inputs shift, so
  // the caller disposes of an input it drops, through DeleteInput. The node
  // itself or one of its ancestors is refused (it would update itself).
  void SetFirstInput(ANIM_NODE* node) { SetInput(0, node); }
  void SetSecondInput(ANIM_NODE* node) { SetInput(1, node); }
  void SetThirdInput(ANIM_NODE* node) { SetInput(2, node); }
  void SetFourthInput(ANIM_NODE* node) { SetInput(3, node); }
  ANIM_NODE* GetFirstInput() const { return m_Inputs[0]; }
  ANIM_NODE* GetSecondInput() const { return m_Inputs[1]; }
  ANIM_NODE* GetThirdInput() const { return m_Inputs[2]; }
  ANIM_NODE* GetFourthInput() const { return m_Inputs[3]; }
  // Deletes the input in slot 0-3 and empties every slot that held it.
  void DeleteInput(int slot);
  void DeleteInputs();

  // Entering: the step starts from the incoming pose (cleared by the node
  // when its weight reaches 1). Leaving: the step ends at the incoming pose.
  void SetEntering(bool entering) { m_Entering = entering; }
  bool IsEntering() const { return m_Entering; }
  void SetLeaving(bool leaving) { m_Leaving = leaving; }
  bool IsLeaving() const { return m_Leaving; }

private:
  void SetInput(int slot, ANIM_NODE* node);
  static void UpdateInput(ANIM_NODE* input, float dt, POSE* pose);
  // Writes the spline step of weight w into the output pose.
  void BlendBones(POSE& output, float w) const;

  bool m_Entering = false;
  bool m_Leaving = false;
  ANIM_NODE* m_Inputs[4] = {nullptr, nullptr, nullptr, nullptr}; // owned; a node may sit in two slots
  // Work poses of the previous, source and next inputs.
  POSE m_WorkA;
  POSE m_WorkB;
  POSE m_WorkD;
};

class POSE_HOLD_NODE : public ANIM_NODE
{
public:
  // Holds a copy of `pose` (values and flags; empty when null), independent
  // of the pose it was made from.
  POSE_HOLD_NODE(SCENE_NODE* owner, const POSE* pose);

  // Clears finished and starts every child with t. True.
  bool Start(float t) override;
  // Copies the held pose over the whole incoming pose (which takes its bone
  // count), then updates the children; with finish-when-empty set and no
  // children, finishes. False when the node finished during the call.
  bool Update(float dt, POSE* pose) override;

  void SetFinishWhenEmpty(bool finish) { m_FinishWhenEmpty = finish; }
  bool GetFinishWhenEmpty() const { return m_FinishWhenEmpty; }
  const POSE& GetHeldPose() const { return m_HeldPose; }

private:
  bool m_FinishWhenEmpty = false;
  POSE m_HeldPose;
};
