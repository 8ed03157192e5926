#pragma once
// WEAPON_CONTROLLER: the ray gun or magic wand of a weapon pickup. It fires
// instant shots along a ray at a limited rate, takes one unit of ammunition
// from the holder's inventory per shot, tells what it hits that it was shot,
// plays the shot sound and shows the shot with five particle effects and two
// short-lived lights. The player fires it through the interface, characters
// through their behaviours; the world view draws it every frame.

#include <memory>

#include "objects/controller.h"
#include "render/dynamic_light.h" // first: it orders the file reader before the device types
#include "core/vector3.h"

class PARTICLE_EFFECT;
class PLAYER;
class SCENE_NODE;
class WORLD;

enum WEAPON_TYPE : int
{
  WEAPON_RAY_GUN = 0,
  WEAPON_MAGIC_WAND = 1,
  WEAPON_NONE = 3,
};

// "N/A" exactly gives 3, else the first of "Ray Gun", "Magic Wand" equal to
// the name without regard to case, else 3.
int GetWeaponTypeFromName(const char* name);

class WEAPON_CONTROLLER : public CONTROLLER
{
public:
  static constexpr float SHOT_TIME = 0.25f;

  explicit WEAPON_CONTROLLER(GAME_ENTITY* owner);
  ~WEAPON_CONTROLLER() override;

  bool Initialise() override;
  bool Update(float seconds) override;
  void Reset() override;
  bool AddToWorld() override;
  bool RemoveFromWorld() override;
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;
  // A watched property going away is forgotten.
  int OnPropertyDestroyCallback(PROPERTY* property) override;

  int GetWeaponType() const { return m_WeaponType; }
  // The ammunition type of the weapon type (3 for none).
  int GetAmmunitionType() const;
  int GetShotState() const { return m_ShotState; }
  float GetShotTimer() const { return m_ShotTimer; }
  // "Weapon Rate" as an int.
  int GetRate() const;
  // "Weapon Range" in metres (0 for a value that is not a sane distance).
  float GetRange() const;
  // "Weapon Power" as an int.
  int GetPower() const;
  // The pickup's holder (its pickup controller's owner); null when none.
  GAME_ENTITY* GetHolder() const;
  SCENE_NODE* GetEmitter() const { return m_Emitter; }
  bool IsOnTarget() const { return m_OnTarget != 0; }
  bool IsAlternateMode() const { return false; }
  int FireAlternate() { return 0; }

  // 1 when a shot was fired.
  int Fire();
  // The segment of a shot; forView selects the start used for drawing.
  void GetShotRay(VECTOR3& start, VECTOR3& end, bool forView);
  void SetShotState(int state);
  void ResetEffects();
  // Every frame, for a weapon held drawn (the player's, or a character's).
  void UpdateShotEffect();
  // Every frame, for every weapon pickup of the game.
  void DrawWeaponEffect();

  const VECTOR3& GetShotEnd() const { return m_ShotEnd; }
  bool DidShotHit() const { return m_ShotHit != 0; }
  PARTICLE_EFFECT* GetEffect(int index) const;
  DYNAMIC_LIGHT& GetMuzzleLight() { return m_MuzzleLight; }
  DYNAMIC_LIGHT& GetImpactLight() { return m_ImpactLight; }

private:
  bool CreateEffects();
  void LeaveProperties();
  // Takes both lights out of the world they joined for a shot.
  void LeaveLightList();
  PLAYER* GetPlayer() const;
  // Where the player's view is: the world's first camera.
  VECTOR3 GetCameraPosition() const;

  int m_WeaponType = WEAPON_NONE;
  int m_ShotState = 0;
  float m_ShotTimer = 0.0f;
  VECTOR3 m_ShotEnd;
  int m_ShotHit = 0;
  int m_OnTarget = 0;
  PROPERTY* m_TypeProperty = nullptr;
  PROPERTY* m_RateProperty = nullptr;
  PROPERTY* m_RangeProperty = nullptr;
  PROPERTY* m_PowerProperty = nullptr;
  DYNAMIC_LIGHT m_MuzzleLight;
  DYNAMIC_LIGHT m_ImpactLight;
  SCENE_NODE* m_Emitter = nullptr; // borrowed from the pickup's model
  WORLD* m_LightWorld = nullptr;   // where the lights were listed for a shot
  float m_SoundPosition[3] = {};   // where the last shot sounds from (the sound reads it while it plays)
  std::unique_ptr<PARTICLE_EFFECT> m_Effects[5];
};
