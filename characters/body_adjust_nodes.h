#pragma once
// Corrections on top of the pose the clips produce.
//
// LOWERBODYADJUST_NODE lengthens or shortens a character's steps: after its
// children have run it takes each foot's position relative to the model,
// scales the foot's forward (z) offset by a curve and pulls the foot there
// with a held leg solver; it can also lift or lower "Upperbody" by a curve.
//
// UPPERBODYADJUST_NODE twists the spine from "Neck" upwards so that the upper
// body turns towards a world direction, a quarter of the turn on each of the
// four links nearest the neck.
//
// World and renderer are optional pointers: without a world the targets are
// simply not registered (the solvers follow them all the same); without a
// renderer the world transforms are brought up to date by the scene nodes'
// own transform step, the same arithmetic.

#include <memory>

#include "characters/anim_curve.h"
#include "characters/anim_node.h"
#include "characters/reach_target_node.h"
#include "core/pointer_array.h"
#include "core/quaternion.h"
#include "core/vector3.h"
#include "scene/scene_node.h"

class POSE;
struct POSE_BONE;
class RENDERER;
class WORLD;

// Brings the node's world matrix (and those above it) up to date from the
// top of its tree: through the renderer when there is one, else by the
// nodes' own transform step. Nodes whose world matrix is not derived from
// their transform (bones take theirs from the applied pose) are left as they
// are. False for a null node.
bool RefreshWorldTransformFromRoot(SCENE_NODE* node, RENDERER* renderer);

// The node's local rotation as the pose has it this frame: the pose's record
// when it belongs to the node and holds a rotation, else the node's own.
QUATERNION PosedLocalRotation(const SCENE_NODE& node, const POSE* pose);
// The pose's record of the node; null when the pose has none for it.
POSE_BONE* PoseRecordOf(const SCENE_NODE& node, POSE* pose);

class LOWERBODYADJUST_NODE : public ANIM_NODE
{
public:
  // Builds the two targets and the two leg solvers on the owner (neither
  // auto-delete nor owning children); no curves. With a renderer the
  // targets' world transforms are refreshed through it when they move.
  explicit LOWERBODYADJUST_NODE(SCENE_NODE* owner, RENDERER* renderer = nullptr);
  ~LOWERBODYADJUST_NODE() override;

  // Starts and holds both solvers on their targets, finds "Upperbody"
  // under the owner; time 0. True.
  bool Start(float t) override;
  // Children first, then the feet and the upper-body height. True.
  bool Update(float dt, POSE* pose) override;

  // Rebinds the solvers to the legs of another skeleton.
  void BindLegs(SCENE_NODE* skeleton);
  // Registers the two targets with the world, and takes them out; a null
  // world does nothing.
  void AddTargetsToWorld(WORLD* world);
  void RemoveTargetsFromWorld(WORLD* world);

  // Each replaces (and frees) the curve held before; null removes it.
  void SetLeftStrideCurve(std::unique_ptr<ANIM_CURVE> curve);
  void SetRightStrideCurve(std::unique_ptr<ANIM_CURVE> curve);
  void SetUpperBodyHeightCurve(std::unique_ptr<ANIM_CURVE> curve);
  ANIM_CURVE* GetLeftStrideCurve() const { return m_LeftStrideCurve.get(); }
  ANIM_CURVE* GetRightStrideCurve() const { return m_RightStrideCurve.get(); }
  ANIM_CURVE* GetUpperBodyHeightCurve() const { return m_UpperBodyHeightCurve.get(); }

  SCENE_NODE* GetUpperBody() const { return m_UpperBody; }
  GROUP_NODE& GetLeftTarget() { return m_LeftTarget; }
  GROUP_NODE& GetRightTarget() { return m_RightTarget; }
  ARM_REACH_NODE& GetLeftSolver() { return m_LeftSolver; }
  ARM_REACH_NODE& GetRightSolver() { return m_RightSolver; }

private:
  // Places the side's target where the solver's foot is, the stride
  // applied; false (target left where it was) when the foot cannot be placed.
  bool PlaceTarget(const ARM_REACH_NODE& solver, const ANIM_CURVE* stride, GROUP_NODE& target, const POSE& pose);
  // Lifts or lowers "Upperbody" in the pose by the height curve.
  void AdjustUpperBody(POSE& pose);

  RENDERER* m_Renderer = nullptr;    // not owned
  SCENE_NODE* m_UpperBody = nullptr; // not owned
  // Where "Upperbody" stood at Start: the base of the height change in a
  // frame whose animation leaves the bone's position alone, so that the
  // change never piles up from frame to frame.
  VECTOR3 m_UpperBodyRest{0.0f, 0.0f, 0.0f};
  GROUP_NODE m_LeftTarget;
  GROUP_NODE m_RightTarget;
  ARM_REACH_NODE m_LeftSolver;
  ARM_REACH_NODE m_RightSolver;
  std::unique_ptr<ANIM_CURVE> m_LeftStrideCurve;
  std::unique_ptr<ANIM_CURVE> m_RightStrideCurve;
  std::unique_ptr<ANIM_CURVE> m_UpperBodyHeightCurve;
};

// Links of the spine that share the twist.
constexpr int UPPERBODY_TWIST_LINKS = 4;
// Facing within acos of this of the direction needs no twist.
constexpr float UPPERBODY_TURN_THRESHOLD = 0.98f;

class UPPERBODYADJUST_NODE : public ANIM_NODE
{
public:
  // Builds the chain from "Neck" up to the top of the owner's hierarchy;
  // with a renderer the neck's world transform is refreshed first.
  explicit UPPERBODYADJUST_NODE(SCENE_NODE* owner, RENDERER* renderer = nullptr);
  ~UPPERBODYADJUST_NODE() override;

  // time 0, base Start. True.
  bool Start(float t) override;
  // Children first, then the twist towards the direction. True.
  bool Update(float dt, POSE* pose) override;

  // World direction the upper body turns to.
  void SetDirection(const VECTOR3& direction) { m_Direction = direction; }
  const VECTOR3& GetDirection() const { return m_Direction; }
  int GetChainCount() const { return m_Chain.GetCount(); }
  SCENE_NODE* GetChainLink(int index) const { return m_Chain.GetAt(index); }

private:
  RENDERER* m_Renderer = nullptr;    // not owned
  POINTER_ARRAY<SCENE_NODE> m_Chain; // "Neck" first, then upwards; not owned
  VECTOR3 m_Direction{0.0f, 0.0f, 1.0f};
};
