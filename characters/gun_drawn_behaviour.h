#pragma once
// CHARACTER_BEHAVIOUR_GUN_DRAWN: while active, the character's own weapon is
// in the world, held in the right hand. Starting plays the "Draw Gun
// Animation" (the gun appears half way through it); afterwards, whenever the
// shooting or watching behaviour has a target in sight, the arm is raised
// through a reach composite and the gun pointed at the target, with a small
// random aim offset that follows "ShotInaccuracy" and a recoil while a shot
// shows. Without such a target the arm eases back through a short pose fade.
// "Resistance" below 1 puts the gun away.

#include <memory>

#include "characters/character_behaviour.h"
#include "characters/clip_node.h"
#include "characters/grasp_action.h"
#include "characters/reach_composite_nodes.h"
#include "core/vector3.h"

class ANIM_CLIP;
class GAME_ENTITY;
class SCENE_NODE;
class WEAPON_CONTROLLER;

class CHARACTER_BEHAVIOUR_GUN_DRAWN : public CHARACTER_BEHAVIOUR
{
public:
  // The grip the hand takes on the gun, from the character source.
  static constexpr const char* GRIP_ACTION_FILE = "SmallGunGrasp.action";
  // How long the raised arm takes to ease back when the target goes.
  static constexpr float FADE_BACK_SECONDS = 0.5f;
  static constexpr float DEFAULT_INACCURACY = 0.1f;
  // The bones that hold and raise the gun, and the owner's property of how
  // far shots stray; the shooting behaviour uses the same.
  static constexpr const char* HAND_BONE = "RHand";
  static constexpr const char* ARM_ROOT_BONE = "RBicep";
  static constexpr const char* INACCURACY = "ShotInaccuracy";

  explicit CHARACTER_BEHAVIOUR_GUN_DRAWN(CHARACTER* owner);
  // Leaves the watched properties, takes its nodes out of the graph and
  // gives the clips back.
  ~CHARACTER_BEHAVIOUR_GUN_DRAWN() override;

  // The base's "%s Active" and "%s Target"; "Resistance" below 1 stops;
  // "ShotInaccuracy" draws a new aim offset.
  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;
  bool Initialise() override;
  int Update(float seconds) override;
  // Draws the gun (the draw clip plays) or, when it is out already, holds it.
  bool Start() override;
  // Puts the gun away and stops shooting; false when not active.
  bool Stop() override;
  // The character entering the world brings a drawn gun with it.
  bool AddToWorld() override;
  bool RemoveFromWorld() override;
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;

  // Active and the draw clip over: the gun may fire.
  bool IsReady() const;
  // Each offset drawn in [-i, i] for i = "ShotInaccuracy" (0.1 without it).
  void RandomiseAimOffset();

  // Rule methods "Draw Gun" and "Replace Gun".
  int OnDrawGun() { return Start() ? 1 : 0; }
  int OnReplaceGun() { return Stop() ? 1 : 0; }

  // Where the hand is put to aim at `target` from the arm root (closeness,
  // size and the recoil of a shot showing). False when the arm root is
  // unknown or a value is not finite.
  bool ComputeHandPoint(const VECTOR3& target, VECTOR3& out) const;
  // The point the gun is turned to for `target` seen from the hand point:
  // lowered by the muzzle's height and moved by the aim offset per metre
  // (the target's point itself when that is no number).
  VECTOR3 ComputeAimPoint(const VECTOR3& handPoint, const VECTOR3& target) const;

  bool IsAiming() const { return m_Aiming; }
  const VECTOR3& GetAimOffset() const { return m_AimOffset; }
  GAME_ENTITY* GetWeapon() const { return m_Weapon; }
  bool IsWeaponInWorld() const;
  ANIM_CLIP* GetDrawClip() const { return m_DrawClip; }
  CLIP_NODE* GetDrawNode() const { return m_DrawNode.get(); }
  // The grip pose as the hand-held gun plays it (its hand track empty).
  ANIM_CLIP* GetGripClip() const { return m_GripClip.get(); }
  ANIM_CLIP* GetSharedGripClip() const { return m_SharedGripClip; }
  const ACTION_DATA& GetGripAction() const { return m_GripAction; }
  SCENE_NODE* GetAimNode() const { return m_AimNode.get(); }
  REACH_COMPOSITE_NODE& GetReachComposite() { return m_Reach; }
  CLIP_NODE& GetPoseClipNode() { return m_PoseClipNode; }

private:
  // The shooting behaviour's target when it is active, else the watching
  // behaviour's; null when neither has one.
  GAME_ENTITY* FindAimTarget() const;
  // The weapon while it is still the character's (arming anew replaces it).
  GAME_ENTITY* GetLiveWeapon() const;
  WEAPON_CONTROLLER* GetWeaponController() const;
  // Puts the weapon where the grip puts it in the right hand.
  void AttachGunToHand();
  // Places and turns the aim node; the first time also joins the reach and
  // the grip pose to the graph.
  void PointGun(const VECTOR3& handPoint, const VECTOR3& target);
  // The arm lets go of the target: the reach leaves the graph and its last
  // pose fades out.
  void ReleaseAim();
  // Nodes of ours out of the graph.
  void DetachNodes();
  // The first child of the weapon's model gets its saved position back.
  void RestoreGunOffset();
  float GetInaccuracy() const;
  void Fail(const char* reason);

  GAME_ENTITY* m_Weapon = nullptr; // the character's; not counted
  SCENE_NODE* m_HandBone = nullptr;
  SCENE_NODE* m_ArmRootBone = nullptr;
  PROPERTY* m_Resistance = nullptr;
  PROPERTY* m_Inaccuracy = nullptr;
  ANIM_CLIP* m_DrawClip = nullptr;        // one cache hold
  std::unique_ptr<CLIP_NODE> m_DrawNode;  // kept: auto-delete cleared
  ACTION_DATA m_GripAction;
  ANIM_CLIP* m_SharedGripClip = nullptr;  // one cache hold; never edited
  std::unique_ptr<ANIM_CLIP> m_GripClip;  // the private copy the pose node plays
  std::unique_ptr<SCENE_NODE> m_AimNode;
  VECTOR3 m_SavedGunOffset;
  REACH_COMPOSITE_NODE m_Reach{nullptr, 1};
  CLIP_NODE m_PoseClipNode{nullptr};
  bool m_Aiming = false;
  VECTOR3 m_AimOffset;
};
