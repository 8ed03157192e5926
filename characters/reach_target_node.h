#pragma once
// Limb reaching. REACH_TARGET_NODE holds where a limb should reach: a world
// point and orientation, given directly or carried by a scene node (with an
// optional grip offset in that node's frame). ARM_REACH_NODE bends a
// two-bone limb (arm or leg) of a skeleton so that its end bone reaches the
// target, analytically, and writes the answer into the animation pose after
// the clips have run.
//
// The solver is not a free child of a graph: its owners embed it by value,
// clear its auto-delete flag, set its hold flag and update it each frame,
// reading the status afterwards.

#include <cstdint>
#include <memory>

#include "characters/anim_node.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "core/vector3.h"
#include "scene/scene_node.h"

class BONE_NODE;
class POSE;

// Result of the last solve.
enum REACH_STATUS : int32_t
{
  REACH_STATUS_SOLVED = 0,
  REACH_STATUS_OUT_OF_REACH = 1,      // farther than the two bones' lengths allow
  REACH_STATUS_OUTSIDE_CONE = 2,      // no allowed direction from the upper bone leads there
  REACH_STATUS_CHAIN_INCOMPLETE = 4,  // a bone of the chain is missing or unusable
};

constexpr int32_t REACH_SIDE_LEFT = 0;
constexpr int32_t REACH_SIDE_RIGHT = 1;
constexpr int32_t REACH_LIMB_LEG = 0;
constexpr int32_t REACH_LIMB_ARM = 1;

// Targets farther than the two lengths by more than this are out of reach.
constexpr float REACH_LENGTH_SLACK = 0.005f;
// A followed target closer than this on every axis to the stored one does not
// mark the node dirty.
constexpr float REACH_TARGET_MOVE_TOLERANCE = 0.001f;

class REACH_TARGET_NODE : public ANIM_NODE
{
public:
  explicit REACH_TARGET_NODE(SCENE_NODE* owner);
  ~REACH_TARGET_NODE() override;

  // True; the flags are left alone.
  bool Start(float t) override;
  // Follows the target node (without the offset) and solves when dirty.
  // True: the node never finishes by itself.
  bool Update(float dt, POSE* pose) override;

  // World position to reach; marks dirty.
  virtual void SetTargetPosition(const VECTOR3& position);
  // The matrix's rotation becomes the wanted world orientation of the end
  // bone; marks dirty and the rotation as explicitly given.
  virtual void SetTargetRotationFromMatrix(const MATRIX& matrix);
  virtual void SetTargetRotation(const QUATERNION& rotation);
  // Follows the node's world position (and rotation unless one is given
  // later); null stops following. The rotation is no longer explicit.
  virtual void SetTargetNode(SCENE_NODE* node);
  // Keeps a copy: the grip offset in the target node's frame.
  virtual void SetOffsetMatrix(const MATRIX& offset);
  // Drops the grip offset.
  void ClearOffsetMatrix() { m_OffsetMatrix.reset(); }
  // Computes the limb's answer; a REACH_STATUS, also kept as the status.
  virtual int Solve() = 0;

  SCENE_NODE* GetTargetNode() const { return m_TargetNode; }
  const MATRIX* GetOffsetMatrix() const { return m_OffsetMatrix.get(); }
  const VECTOR3& GetTargetPosition() const { return m_TargetPosition; }
  const QUATERNION& GetTargetRotation() const { return m_TargetRotation; }
  bool IsDirty() const { return m_Dirty != 0; }
  void SetDirty(bool dirty) { m_Dirty = dirty ? 1 : 0; }
  int GetStatus() const { return m_Status; }
  bool IsRotationSet() const { return m_RotationSet != 0; }

protected:
  // Brings the target up to date with the target node: its world transform
  // is refreshed, and with `useOffset` the grip offset is carried by it.
  // Marks dirty when the position moved by the tolerance or more.
  void FollowTargetNode(bool useOffset);

  SCENE_NODE* m_TargetNode = nullptr;     // not owned
  std::unique_ptr<MATRIX> m_OffsetMatrix; // none until given
  VECTOR3 m_TargetPosition{0.0f, 0.0f, 0.0f};
  QUATERNION m_TargetRotation{0.0f, 0.0f, 0.0f, 1.0f};
  uint8_t m_Dirty = 0;
  int32_t m_Status = REACH_STATUS_SOLVED;
  int32_t m_RotationSet = 0;
};

// Two-bone solver for one arm (with its shoulder blade) or one leg.
class ARM_REACH_NODE : public REACH_TARGET_NODE
{
public:
  // The working chain's nodes, in order from the root.
  enum WORKING_NODE : int32_t
  {
    WORKING_ROOT = 0,
    WORKING_SHOULDER_BLADE = 1,
    WORKING_SHOULDER = 2,
    WORKING_ELBOW = 3,
    WORKING_WRIST = 4,
    WORKING_NODE_COUNT = 5,
  };

  // Binds to the skeleton when one is given (the owner may bind later).
  ARM_REACH_NODE(SCENE_NODE* skeleton, int side, int limb);
  ~ARM_REACH_NODE() override;

  // Stores side and limb and, with a skeleton, finds the limb's bones by
  // name, re-links the working chain and takes the pose indices. Marks dirty.
  void Bind(SCENE_NODE* skeleton, int side, int limb);

  // Marks dirty; true. The active and finished flags are left alone.
  bool Start(float t) override;
  // Follows the target, solves against the incoming pose and, on success,
  // writes the limb's bones into the pose; then finishes (a held node stays).
  // Whether a solution was written. dt is not used.
  bool Update(float dt, POSE* pose) override;
  // Builds the answer in the working chain: the limb's local transforms
  // come from the pose being updated (the nodes' own outside an update), the
  // frames above the limb as the last update took them. A REACH_STATUS; a
  // failure leaves the chain's answer undefined.
  int Solve() override;

  SCENE_NODE* GetSkeleton() const { return m_Skeleton; }
  int GetSide() const { return m_Side; }
  int GetLimb() const { return m_Limb; }
  SCENE_NODE* GetShoulderBladeBone() const { return m_ShoulderBladeBone; }
  SCENE_NODE* GetUpperBone() const { return m_UpperBone; }
  SCENE_NODE* GetLowerBone() const { return m_LowerBone; }
  SCENE_NODE* GetEndBone() const { return m_EndBone; }
  // The upper bone after a cone failure; null otherwise.
  SCENE_NODE* GetFailingBone() const { return m_FailingBone; }
  // The target position after an out-of-reach failure; zero otherwise.
  const VECTOR3& GetFailurePosition() const { return m_FailurePosition; }
  const SCENE_NODE& GetWorkingNode(int which) const { return m_Working[which]; }
  // The posed matrices of the upper bone's parent and of the upper bone in
  // the frame of the skeleton's root, as the last update took them.
  const MATRIX& GetParentMatrix() const { return m_ParentMatrix; }
  const MATRIX& GetUpperMatrix() const { return m_UpperMatrix; }
  const VECTOR3& GetConeAxis() const { return m_ConeAxis; }
  float GetConeHalfAngle() const { return m_ConeHalfAngle; }

private:
  // Hangs the working chain as the bound bones call for.
  void LinkWorkingChain();
  // Takes the bound bones' record numbers in the skeleton's pose.
  void TakePoseIndices();
  // Copies the limb's local transforms (the pose's where it has them) and
  // the frame above the limb, as the last update took it, into the working
  // chain.
  void LoadWorkingChain();
  // Records a failed solve; the status.
  int Fail(int status);
  // Writes one working node's local transform into the pose record.
  void WriteBone(POSE* pose, int index, const SCENE_NODE& working) const;
  // Takes the limb's local transforms from the pose once per update, for
  // both the frames above the limb and the working chain.
  void TakeLimbLocals(const POSE* pose);
  // Brings the working chain's world matrices up to date, root first, the
  // wrist last (its rotation may depend on the elbow's world matrix).
  void RefreshWorkingChain(bool withWrist);

  SCENE_NODE* m_Skeleton = nullptr;         // not owned
  SCENE_NODE* m_ShoulderBladeBone = nullptr; // not owned; arms only
  SCENE_NODE* m_UpperBone = nullptr;
  SCENE_NODE* m_LowerBone = nullptr;
  SCENE_NODE* m_EndBone = nullptr;
  SCENE_NODE* m_FailingBone = nullptr;
  VECTOR3 m_FailurePosition{0.0f, 0.0f, 0.0f};
  int32_t m_Side = REACH_SIDE_LEFT;
  int32_t m_Limb = REACH_LIMB_ARM;
  // Declared root first so that members unwind leaf first, each leaving its
  // parent's list before the parent goes.
  SCENE_NODE m_Working[WORKING_NODE_COUNT];
  int32_t m_ShoulderBladeIndex = -1;
  int32_t m_UpperIndex = -1;
  int32_t m_LowerIndex = -1;
  int32_t m_EndIndex = -1;
  const POSE* m_IncomingPose = nullptr; // only during an update
  // The limb's local transforms under the incoming pose, taken once per
  // update: blade, upper, lower, end. Valid while m_LocalsTaken is set.
  enum LIMB_LOCAL_INDEX : int32_t
  {
    LOCAL_BLADE = 0,
    LOCAL_UPPER = 1,
    LOCAL_LOWER = 2,
    LOCAL_END = 3,
    LOCAL_COUNT = 4,
  };
  struct LIMB_LOCAL
  {
    VECTOR3 m_Position{0.0f, 0.0f, 0.0f};
    MATRIX m_Rotation;
  };
  LIMB_LOCAL m_Locals[LOCAL_COUNT];
  bool m_LocalsTaken = false;
  const BONE_NODE* m_UpperLength = nullptr; // the bound bones as bones, for their lengths
  const BONE_NODE* m_LowerLength = nullptr;
  MATRIX m_AboveMatrix; // the frame the chain's root takes: above the blade, else the parent
  MATRIX m_ParentMatrix;
  MATRIX m_UpperMatrix;
  MATRIX m_KneeRotation;
  QUATERNION m_FootRotation{0.0f, 0.0f, 0.0f, 1.0f};
  VECTOR3 m_ConeAxis{0.0f, -1.0f, 0.0f};
  float m_ConeHalfAngle = 1.5707964f;
};
