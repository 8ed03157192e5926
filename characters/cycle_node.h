#pragma once
// CYCLE_NODE: plays one ANIM_CLIP in a loop (a character's stand and walk
// cycles, looping animations of controllers). It can add its values to what
// the pose already holds, stop after a number of loops, remap its time over
// the clip's phase markers, and, for clips with markers, measures once how
// far the feet travel over one cycle (the stride) so that its owner can
// match the playing rate to the speed at which the character moves.

#include "characters/anim_node.h"
#include "characters/clip_binding.h"
#include "core/vector3.h"

class ANIM_CLIP;
class BLEND_MAP;
class POSE;
class SCENE_NODE;

class CYCLE_NODE_BASE : public ANIM_NODE
{
public:
  explicit CYCLE_NODE_BASE(SCENE_NODE* owner) : ANIM_NODE(owner) {}

  virtual bool CheckFirst(int value) = 0;
  virtual bool CheckSecond(int value) = 0;
  virtual void SetAdditive(bool additive) { m_Additive = additive; }
  virtual bool IsAdditive() const { return m_Additive; }
  virtual bool IsActive() const { return m_Active; }

protected:
  bool m_Additive = false;
};

// The phase markers P1..P10 and the derived intervals D1..D10 of a clip.
enum CYCLE_MARKER : int
{
  CYCLE_P1, CYCLE_P2, CYCLE_P3, CYCLE_P4, CYCLE_P5,
  CYCLE_P6, CYCLE_P7, CYCLE_P8, CYCLE_P9, CYCLE_P10,
};
enum CYCLE_INTERVAL : int
{
  CYCLE_D1, CYCLE_D2, CYCLE_D3, CYCLE_D4, CYCLE_D5,
  CYCLE_D6, CYCLE_D7, CYCLE_D8, CYCLE_D9, CYCLE_D10,
};

// Bones the stride measurement looks for under the owner.
constexpr const char* CYCLE_UPPER_BODY_BONE = "UpperBody";
constexpr const char* CYCLE_LEFT_FOOT_BONE = "LFoot";
constexpr const char* CYCLE_RIGHT_FOOT_BONE = "RFoot";

class CYCLE_NODE : public CYCLE_NODE_BASE
{
public:
  // No clip bound.
  explicit CYCLE_NODE(SCENE_NODE* owner);
  CYCLE_NODE(ANIM_CLIP* clip, SCENE_NODE* owner);
  CYCLE_NODE(ANIM_CLIP* clip, BLEND_MAP* map, SCENE_NODE* owner);
  ~CYCLE_NODE() override;

  // Binds the tracks to the skeleton's bones (a "GlobalSRT" track is set
  // aside when the clip has phase markers: cycles move no root), sets start,
  // end and length from the clip and, with markers, measures the stride. True.
  bool Bind(ANIM_CLIP* clip, SCENE_NODE* skeleton);
  // time = t, active, loop count 0, then the base Start and the children. True.
  bool Start(float t) override;
  // Loops the clip (or, while measuring, samples it at dt itself). False only
  // when the loop limit finished the node (it may then be gone).
  bool Update(float dt, POSE* pose) override;
  // Samples the clip at the foot markers into a scratch pose and derives the
  // stride, the foot positions and the upper-body height. True.
  bool MeasureStride();

  bool CheckFirst(int value) override;
  bool CheckSecond(int value) override;

  // Stride: forward foot travel per unit of cycle time.
  virtual float GetStride() const { return m_Stride; }
  virtual bool HasPhaseMarkers() const;
  // A marker or interval of the clip times the clip's end time; 0 without a clip.
  virtual float GetMarkerTime(CYCLE_MARKER marker) const;
  virtual float GetIntervalTime(CYCLE_INTERVAL interval) const;
  // Positions measured relative to "GlobalSRT": the left foot at P5, the
  // right foot at P7.
  virtual void GetLeftFootPosition(VECTOR3* out) const;
  virtual void GetRightFootPosition(VECTOR3* out) const;
  // The height of "UpperBody" over "GlobalSRT" measured at P9.
  virtual float GetUpperBodyHeight() const { return m_UpperBodyHeight; }

  bool UsesBone(int boneIndex) const { return m_Binding.UsesBone(boneIndex); }
  std::unique_ptr<CLIP_MAPPING> RemoveMapping(int boneIndex) { return m_Binding.RemoveMapping(boneIndex); }
  void AppendMapping(std::unique_ptr<CLIP_MAPPING> mapping) { m_Binding.AppendMapping(std::move(mapping)); }
  int GetMappingCount() const { return m_Binding.GetCount(); }
  const CLIP_MAPPING* GetMapping(int index) const { return m_Binding.Get(index); }

  // While set, Update takes dt as the time itself (absolute sampling).
  void SetMeasuring(bool measuring) { m_Measuring = measuring; }
  bool IsMeasuring() const { return m_Measuring; }
  // 0 loops forever.
  void SetMaxLoops(int loops) { m_MaxLoops = loops; }
  int GetMaxLoops() const { return m_MaxLoops; }
  int GetLoopCount() const { return m_LoopCount; }
  void SetLoopCount(int count) { m_LoopCount = count; }
  void SetWarp(bool warp) { m_Warp = warp; }
  bool GetWarp() const { return m_Warp; }
  // The piecewise time remap over the markers: slopes w0..w5, offsets b1..b5.
  void SetWarpCoefficients(const float slopes[6], const float offsets[5]);

  ANIM_CLIP* GetClip() const { return m_Clip; }
  SCENE_NODE* GetSkeleton() const { return m_Skeleton; }
  BLEND_MAP* GetBlendMap() const { return m_BlendMap; }
  void SetBlendMap(BLEND_MAP* map) { m_BlendMap = map; }
  const VECTOR3& GetPositionScale() const { return m_PositionScale; }

private:
  // The time remapped over the markers when warping; t itself otherwise.
  float WarpTime(float t) const;
  bool IsMasked(int bone) const;
  // Writes the bound tracks at clip time t (warped when warping) into the pose.
  void Sample(float t, POSE* pose);

  bool m_Measuring = false;
  int m_MaxLoops = 0;
  int m_LoopCount = 0;
  bool m_Warp = false;
  // Nothing in the system computes them: Bind starts them as the identity
  // (slopes 1, each offset the start of its segment), so warping changes nothing
  // until someone sets them.
  float m_WarpSlopes[6] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  float m_WarpOffsets[5] = {};
  float m_Stride = 0.0f;
  float m_UpperBodyHeight = 0.0f;
  SCENE_NODE* m_Skeleton = nullptr; // not owned
  ANIM_CLIP* m_Clip = nullptr;      // not owned
  CLIP_BINDING m_Binding;
  VECTOR3 m_PositionScale{1.0f, 1.0f, 1.0f};
  VECTOR3 m_LeftFootPosition{0.0f, 0.0f, 0.0f};
  VECTOR3 m_RightFootPosition{0.0f, 0.0f, 0.0f};
  BLEND_MAP* m_BlendMap = nullptr; // not owned
  SCENE_NODE* m_RootBone = nullptr;
  SCENE_NODE* m_UpperBodyBone = nullptr;
  SCENE_NODE* m_LeftFootBone = nullptr;
  SCENE_NODE* m_RightFootBone = nullptr;
};
