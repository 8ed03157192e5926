#pragma once
// MOVE_NODE: walks a character along a PATH with a walk cycle and plants the
// feet. The node drives the cycle by phase (the cycle only samples), moves
// the root along the path by the distance the cycle's stride covers, plans
// each landing when a foot lifts (shortening the step where the ground
// changes height), ramps the root height between landings, and bends both
// legs with a planar two-bone solve so the feet reach their targets.
//
// The ground is whatever the builder says it is: a probe function tests a
// segment and reports how far from the segment's start it meets the ground.

#include <functional>
#include <memory>

#include "characters/anim_curve.h"
#include "characters/anim_node.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "core/vector3.h"

class CYCLE_NODE;
class PATH;
class POSE;
class SCENE_NODE;
struct POSE_BONE;

// Segment test against the ground: true when the segment from start to end
// meets it, with `offset` set to the distance from start to the meeting
// point. The node reads the offset only after a true answer.
using MOVE_GROUND_PROBE = std::function<bool(const VECTOR3& start, const VECTOR3& end, float& offset)>;

// The sub-step of the path advance and the fade-in at Start.
constexpr float MOVE_SUB_STEP = 1.0f / 30.0f;
constexpr float MOVE_FADE_IN_TIME = 0.2f;
// Step planning: landings further than this from the previous landing height
// shorten the step by the factor, until the factor drops below the floor.
constexpr float MOVE_STEP_HEIGHT_LIMIT = 0.6f;
constexpr float MOVE_STEP_SHORTENING = 0.8f;
constexpr float MOVE_STEP_FACTOR_FLOOR = 0.25f;

// Bones the node looks for under its skeleton.
constexpr const char* MOVE_ROOT_BONE = "GlobalSRT";
constexpr const char* MOVE_LEFT_FOOT_BONE = "LFoot";
constexpr const char* MOVE_RIGHT_FOOT_BONE = "RFoot";
constexpr const char* MOVE_LEFT_THIGH_BONE = "LThigh";
constexpr const char* MOVE_RIGHT_THIGH_BONE = "RThigh";
constexpr const char* MOVE_UPPER_BODY_BONE = "UpperBody";

// What a pose computation yields for the leg solve, in the skeleton root's
// parent space (where the root's pose places it).
struct MOVE_LEG_TARGETS
{
  VECTOR3 m_LeftTarget{0.0f, 0.0f, 0.0f};
  VECTOR3 m_RightTarget{0.0f, 0.0f, 0.0f};
  VECTOR3 m_LeftHip{0.0f, 0.0f, 0.0f};
  VECTOR3 m_RightHip{0.0f, 0.0f, 0.0f};
  VECTOR3 m_LeftKnee{0.0f, 0.0f, 0.0f};
  VECTOR3 m_RightKnee{0.0f, 0.0f, 0.0f};
};

class MOVE_NODE : public ANIM_NODE
{
public:
  // Finds the bones and the four leg lengths and sets the cycle's measuring
  // flag (the cycle is not owned and must outlive the node). The probe may
  // be empty: then there is no ground and heights follow the path.
  MOVE_NODE(SCENE_NODE* skeleton, CYCLE_NODE* cycle, MOVE_GROUND_PROBE probe);
  ~MOVE_NODE() override;

  // Resets the walk, settles the root on the ground, plans the first left
  // step and wraps the node in a 0.2 s fade-in. True.
  bool Start(float t) override;
  // Advances the phase, plans steps at the lift markers, moves the root and
  // bends the legs. False when the walk reached the path's end and the node
  // finished (it may then be gone).
  bool Update(float dt, POSE* pose) override;

  // Takes the path (null changes nothing); time and distance restart.
  void SetPath(std::unique_ptr<PATH> path);

  // Moves the root along the path for dt from the current phase, samples the
  // cycle at `phase` and fills the leg targets. The distance ahead: at most
  // 0 past the path's end (then nothing but the root was computed).
  float ComputePose(float dt, float phase, POSE* pose, bool planning, MOVE_LEG_TARGETS& out);
  // The landing of the step that lifts now. True.
  bool PlanLeftStep(float dt, POSE* pose, MOVE_LEG_TARGETS& out);
  bool PlanRightStep(float dt, POSE* pose, MOVE_LEG_TARGETS& out);

  // Bends a leg in the plane of hip, knee hint and target. True when the
  // target is within reach (the leg then points straight at it otherwise).
  // A degenerate leg (target or hint at the hip, a bone of length 0 or any
  // non-finite input) writes nothing and answers false.
  static bool SolveLeg(const VECTOR3& hip, const VECTOR3& target, const VECTOR3& kneeHint, POSE_BONE* thigh,
                       POSE_BONE* shin, float thighLength, float shinLength, const QUATERNION& bodyRotation);

  // The owned vertical scale curves (null: none).
  void SetLeftVerticalScaleCurve(std::unique_ptr<ANIM_CURVE> curve) { m_LeftVerticalScale = std::move(curve); }
  void SetRightVerticalScaleCurve(std::unique_ptr<ANIM_CURVE> curve) { m_RightVerticalScale = std::move(curve); }
  ANIM_CURVE* GetLeftVerticalScaleCurve() const { return m_LeftVerticalScale.get(); }
  ANIM_CURVE* GetRightVerticalScaleCurve() const { return m_RightVerticalScale.get(); }
  ANIM_CURVE* GetLeftHeightRamp() const { return m_LeftHeightRamp.get(); }
  ANIM_CURVE* GetRightHeightRamp() const { return m_RightHeightRamp.get(); }
  ANIM_CURVE* GetHeightCurve() const { return m_HeightCurve.get(); }

  CYCLE_NODE* GetCycle() const { return m_Cycle; }
  PATH* GetPath() const { return m_Path.get(); }
  float GetPathLength() const { return m_PathLength; }
  float GetDistance() const { return m_Distance; }
  float GetPhase() const { return m_Phase; }
  float GetCurrentFactor() const { return m_CurrentFactor; }
  float GetLeftFactor() const { return m_LeftFactor; }
  float GetRightFactor() const { return m_RightFactor; }
  bool IsLeftDown() const { return m_LeftDown; }
  bool IsRightDown() const { return m_RightDown; }
  bool IsLeftPlanned() const { return m_LeftPlanned; }
  bool IsRightPlanned() const { return m_RightPlanned; }
  bool IsLeftLegIK() const { return m_LeftLegIK; }
  bool IsRightLegIK() const { return m_RightLegIK; }
  bool IsEndMet() const { return m_EndMet; }
  int GetEndFoot() const { return m_EndFoot; }
  const VECTOR3& GetLeftStart() const { return m_LeftStart; }
  const VECTOR3& GetLeftEnd() const { return m_LeftEnd; }
  const VECTOR3& GetRightStart() const { return m_RightStart; }
  const VECTOR3& GetRightEnd() const { return m_RightEnd; }
  float GetLeftLandingTime() const { return m_LeftLandingTime; }
  float GetRightLandingTime() const { return m_RightLandingTime; }
  float GetCurrentLandingHeight() const { return m_CurrentLandingHeight; }
  float GetPreviousLandingHeight() const { return m_PreviousLandingHeight; }
  float GetLeftThighLength() const { return m_LeftThighLength; }
  float GetRightThighLength() const { return m_RightThighLength; }
  float GetLeftShinLength() const { return m_LeftShinLength; }
  float GetRightShinLength() const { return m_RightShinLength; }
  // The targets of the last pose computation.
  const MOVE_LEG_TARGETS& GetLegTargets() const { return m_Targets; }

private:
  // A path, a cycle of some length and a skeleton: what walking needs.
  bool CanWalk() const;
  // The cycle's marker or interval (CYCLE_MARKER, CYCLE_INTERVAL) in seconds.
  float Marker(int marker) const;
  float Interval(int interval) const;
  // Phase at the second half mark, distance and time 0, the left foot in
  // its swing and the right one planted.
  void ResetSteps();
  // Moves the root along the path by the stride over dt from the phase;
  // stores the distance unless planning. The distance ahead, or minus the
  // overshoot past the end.
  float AdvanceAlongPath(float dt, POSE* pose, bool planning);
  // The stride factor in force at a phase.
  float FactorAt(float phase) const;
  // The probe from start to end; true with `offset` set when it met ground.
  bool ProbeGround(const VECTOR3& start, const VECTOR3& end, float& offset) const;
  // Raises E onto the ground below it (with the foot's contact height).
  void SettleOnGround(VECTOR3& point, float footHeight) const;
  // Shared by the two step plans; `left` picks the side.
  bool PlanStep(bool left, float dt, POSE* pose, MOVE_LEG_TARGETS& out);
  // Puts the node under a new fade-in mix where its place allows one.
  void WrapInFadeIn();
  // The bone's record in the pose; null when the bone or record is missing.
  static POSE_BONE* PoseBoneOf(POSE* pose, SCENE_NODE* bone);

  std::unique_ptr<ANIM_CURVE> m_LeftVerticalScale;
  std::unique_ptr<ANIM_CURVE> m_RightVerticalScale;
  MOVE_GROUND_PROBE m_Probe;
  bool m_LeftDown = false;
  bool m_RightDown = false;
  bool m_LeftPlanned = false;
  bool m_RightPlanned = false;
  CYCLE_NODE* m_Cycle = nullptr; // not owned
  std::unique_ptr<ANIM_CURVE> m_LeftHeightRamp;
  std::unique_ptr<ANIM_CURVE> m_RightHeightRamp;
  std::unique_ptr<ANIM_CURVE> m_HeightCurve;
  VECTOR3 m_LeftStart{0.0f, 0.0f, 0.0f};
  VECTOR3 m_LeftEnd{0.0f, 0.0f, 0.0f};
  float m_LeftLandingTime = 0.0f;
  VECTOR3 m_RightStart{0.0f, 0.0f, 0.0f};
  VECTOR3 m_RightEnd{0.0f, 0.0f, 0.0f};
  float m_RightLandingTime = 0.0f;
  float m_CurrentLandingHeight = 0.0f;
  float m_PreviousLandingHeight = 0.0f;
  SCENE_NODE* m_RootBone = nullptr; // "GlobalSRT"; bones are not owned
  SCENE_NODE* m_LeftFootBone = nullptr;
  SCENE_NODE* m_RightFootBone = nullptr;
  SCENE_NODE* m_LeftThighBone = nullptr;
  SCENE_NODE* m_RightThighBone = nullptr;
  SCENE_NODE* m_UpperBodyBone = nullptr;
  // Where "UpperBody" sits when the cycle does not place it: the position
  // the node writes back each frame must not feed into the next.
  VECTOR3 m_UpperBodyRest{0.0f, 0.0f, 0.0f};
  float m_LeftThighLength = 0.0f;
  float m_RightThighLength = 0.0f;
  float m_LeftShinLength = 0.0f;
  float m_RightShinLength = 0.0f;
  std::unique_ptr<PATH> m_Path;
  float m_PathLength = 0.0f;
  float m_Distance = 0.0f;
  float m_CurrentFactor = 1.0f;
  float m_RightFactor = 1.0f;
  float m_LeftFactor = 1.0f;
  float m_Phase = 0.0f;
  bool m_LeftLegIK = true;
  bool m_RightLegIK = true;
  bool m_EndMet = false;
  int m_EndFoot = 0;
  MOVE_LEG_TARGETS m_Targets;
};
