#pragma once
// CHARACTER_BEHAVIOUR_GRASPING: the character picks up the object its target
// names and holds it in one hand while the behaviour is active. The object's
// "Grasp" names the grasp action (hand, hand pose, grip); its optional
// "Walk", "Idle" and "Idle Time" change how the character walks and stands
// while carrying it. A near object is reached for (crouching, the arm led by
// a reach composite); a far one goes straight to the hand. While held, the
// object is out of the world's object grid and ellipsoid sweeps.

#include <memory>
#include <string>

#include "characters/character_behaviour.h"
#include "characters/grasp_action.h"

class ANIM_CLIP;
class CLIP_NODE;
class CYCLE_NODE;
class GAME_ENTITY;
class OCTREE;
class REACH_COMPOSITE_NODE;
class SCENE_NODE;
class WORLD;

class CHARACTER_BEHAVIOUR_GRASPING : public CHARACTER_BEHAVIOUR
{
public:
  // How far the character crouches, and how long crouching, standing up and
  // the fades take.
  static constexpr float CROUCH_DEPTH = 0.35f;
  static constexpr float CROUCH_SECONDS = 0.5f;
  static constexpr float FADE_SECONDS = 0.5f;
  // Reach beyond the two arm bones that a crouch makes up for.
  static constexpr float REACH_ALLOWANCE = 0.35f;
  // A curve value this close to its end counts as there.
  static constexpr float CURVE_TOLERANCE = 0.0001f;

  explicit CHARACTER_BEHAVIOUR_GRASPING(CHARACTER* owner);
  // Takes its nodes out of the graph and gives back the clips it holds; an
  // object still held goes back into the world and the walk style back.
  ~CHARACTER_BEHAVIOUR_GRASPING() override;

  // Adds "AttainingGrasp", registers "Grasp", "Release" and "Release And
  // Return"; starts when "%s Active" is set.
  bool Initialise() override;
  // Reaching: crouch and lead the hand; holding: the object follows the hand.
  int Update(float seconds) override;
  // Takes the object out of the world and sets up the reach or the hold.
  // False (everything undone) when the object cannot be held.
  bool Start() override;
  // Puts the object back into the world where it is; false when not active.
  bool Stop() override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;
  // A target name that no longer finds the held object lets go of it.
  int OnPropertyChangeCallback(PROPERTY* property) override;

  // "Grasp": the name becomes the target; Start when it resolves, else Stop.
  int OnGrasp(PROPERTY* name);
  // "Release".
  int OnRelease() { return Stop() ? 1 : 0; }
  // "Release And Return": the object also goes back to its start position
  // when the behaviour was active.
  int OnReleaseAndReturn();

  bool IsAttaining() const;
  REACH_COMPOSITE_NODE* GetReachNode() const { return m_Reach.get(); }
  CLIP_NODE* GetPoseNode() const { return m_PoseNode.get(); }
  CYCLE_NODE* GetIdleNode() const { return m_IdleNode; }
  const ACTION_DATA& GetAction() const { return m_Action; }
  ANIM_CLIP* GetHandlessPose() const { return m_HandlessPose.get(); }
  SCENE_NODE* GetHandBone() const { return m_HandBone; }
  SCENE_NODE* GetArmRootBone() const { return m_ArmRootBone; }
  const std::string& GetSavedWalkStyle() const { return m_SavedWalkStyle; }
  // Whether the object is taken out of the world by this behaviour.
  bool IsHoldingOutOfWorld() const { return m_TakenEntity != nullptr; }

protected:
  void OnTargetLost(GAME_OBJECT* lost) override;

private:
  void SetAttaining(bool attaining);
  // Gives back what a start took: the object into the world (put down where
  // it is when `putDown`), the walk style, the reach, pose and idle nodes.
  void ReleaseHeld(bool putDown);
  // Out of the grid with sweeps passing through; remembered for the return.
  void TakeOutOfWorld(GAME_ENTITY* entity);
  // Back into the grid it left, while that world is still the entity's.
  void PutBackIntoWorld();
  // Drops the taken object without touching it (it may be gone).
  void ForgetTaken();
  // Writes the character's "Walk Style" from the object's "Walk", keeping
  // the old text.
  void ApplyWalkStyle(GAME_ENTITY* entity);
  void RestoreWalkStyle();
  // A failed start: the object back in the world, the walk style back, the
  // reach and pose dropped and "%s Active" cleared.
  bool FailStart();
  // "...failed on character %s\nReason: %s"; false.
  bool ReportFailure(const char* reason) const;
  // Loads "Grasp" through the character source; names leaving it fail.
  bool LoadAction(const char* name);
  // The pose clip without the holding hand's track (a private copy).
  bool TakeHandlessPose();
  // The holding hand, arm root and forearm; false with its reason reported.
  bool FindArmBones(SCENE_NODE*& forearm);
  void BuildReach(GAME_ENTITY* entity);
  void StartIdle(GAME_ENTITY* entity);
  void SetIdlingGestures(bool allowed);
  // The lower-body node takes the upper-body ramp from `from` to `to`.
  void RampLowerBody(float from, float to);
  float LowerBodyValue() const;
  // Arrival: the arm eases from the reached pose into the holding pose.
  void HoldReachedPose();
  // The object to the hand through the inverse grip.
  void AttachToHand(GAME_ENTITY* entity);
  void DropReachAndPose();
  void DeleteIdle(bool fade);

  PROPERTY* m_Attaining = nullptr;
  SCENE_NODE* m_HandBone = nullptr;
  SCENE_NODE* m_ArmRootBone = nullptr;
  ANIM_CLIP* m_IdleClip = nullptr; // one cache hold
  CYCLE_NODE* m_IdleNode = nullptr; // owned until handed to a fade-out
  std::string m_SavedWalkStyle;
  bool m_WalkStyleSaved = false;
  ACTION_DATA m_Action;
  std::unique_ptr<REACH_COMPOSITE_NODE> m_Reach;
  std::unique_ptr<CLIP_NODE> m_PoseNode;
  // This behaviour's copy of the action's pose without the holding hand's
  // track, which the pose node plays (the cached clip is left whole).
  std::unique_ptr<ANIM_CLIP> m_HandlessPose;
  // The entity taken out of the world, the world and the grid it left.
  GAME_ENTITY* m_TakenEntity = nullptr;
  WORLD* m_TakenWorld = nullptr;
  OCTREE* m_TakenGrid = nullptr;
  bool m_WasInGrid = false;
  bool m_SetNoSweeps = false;
};
