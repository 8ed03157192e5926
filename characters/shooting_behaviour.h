#pragma once
// CHARACTER_BEHAVIOUR_SHOOTING: the character fires its own weapon at the
// target. It draws the gun through the gun-drawn behaviour, waits until the
// gun is out and fires whenever the target is in sight of the muzzle, ahead
// of the character and near enough the barrel's line, until "Number Shots"
// shots are fired (0: no limit) or the target is no longer active. The
// weapon controller decides the rate, the damage and the effects.

#include "characters/character_behaviour.h"
#include "core/vector3.h"

class CONTROLLER;
class GAME_ENTITY;
class SCENE_NODE;
class WEAPON_CONTROLLER;

class CHARACTER_BEHAVIOUR_SHOOTING : public CHARACTER_BEHAVIOUR
{
public:
  // The cosine the target's direction from the arm root must exceed.
  static constexpr float AHEAD_COSINE = 0.6f;
  // How far along the barrel the aim line reaches.
  static constexpr float AIM_LINE_LENGTH = 1000.0f;
  static constexpr float DEFAULT_INACCURACY = 0.1f;

  explicit CHARACTER_BEHAVIOUR_SHOOTING(CHARACTER* owner);
  ~CHARACTER_BEHAVIOUR_SHOOTING() override;

  // Registers "Shoot" and "Stop Shooting"; starts when "%s Active" is set.
  bool Initialise() override;
  int Update(float seconds) override;
  // Shot count back to 0; the gun is drawn.
  bool Start() override;
  // Takes the shot away; false when not active.
  bool Stop() override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;

  // "Shoot": one shot at the named object; an unknown name stops.
  int OnShoot(PROPERTY* name);
  // "Stop Shooting".
  int OnStopShooting() { return Stop() ? 1 : 0; }

  // The barrel's line from the muzzle meets the sphere around the target's
  // aim centre whose radius grows with the distance and "ShotInaccuracy".
  bool IsAimOnTarget(GAME_ENTITY* target) const;
  // The target's direction from the arm root lies within the forward cone.
  bool IsAhead(GAME_ENTITY* target) const;

  int GetShotCount() const { return m_ShotCount; }
  // The weapon's controller while the weapon is still the character's.
  WEAPON_CONTROLLER* GetWeaponController() const;

private:
  // The weapon while it is still the character's (arming anew replaces it).
  GAME_ENTITY* GetLiveWeapon() const;
  float GetInaccuracy() const;
  // The muzzle's world matrix brought up to date; null without one.
  SCENE_NODE* RefreshMuzzle() const;

  GAME_ENTITY* m_Weapon = nullptr;                 // the character's; not counted
  CONTROLLER* m_AudioController = nullptr;         // the weapon's
  SCENE_NODE* m_HandBone = nullptr;
  SCENE_NODE* m_ArmRootBone = nullptr;
  PROPERTY* m_ShotsProperty = nullptr;
  int m_ShotCount = 0;
};
