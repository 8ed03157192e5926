#pragma once
// EXPLODE_CONTROLLER: blows its owner apart when its "Resistance" runs out.
// The owner's meshes shatter into a ring of 512 glowing points that fly
// outward and fall, smoke rises where it stood, a light flashes and dies
// away, everything within a metre takes damage, an explosion sound plays,
// and once the fade is over the owner deactivates itself.

#include <vector>

#include "render/dynamic_light.h" // first: it orders the file reader before the device types
#include "objects/controller.h"
#include "objects/particle_effect.h"

class WORLD;

class EXPLODE_CONTROLLER : public CONTROLLER
{
public:
  // How long the fade lasts before the owner goes, in seconds.
  static constexpr float EXPLOSION_DURATION = 5.0f;
  // Damage dealt to everything within DAMAGE_RADIUS metres.
  static constexpr int EXPLOSION_DAMAGE = 10;
  static constexpr float DAMAGE_RADIUS = 1.0f;
  static constexpr float DEBRIS_SPEED = 5.0f;

  explicit EXPLODE_CONTROLLER(GAME_ENTITY* owner);
  ~EXPLODE_CONTROLLER() override;

  // Gives both effects their textures; false when either has no emitter.
  bool Initialise() override;
  bool Update(float seconds) override;
  // Idle again: both effects and the light leave the owner's world.
  void Reset() override;
  bool AddToWorld() override;
  bool RemoveFromWorld() override;
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;

  // Starts the explosion; false outside the world, without a scene, while
  // exploding already, or when the owner has no mesh to shatter (then
  // nothing starts and the owner stays as it was).
  bool Explode();

  float GetCountdown() const { return m_Countdown; }
  bool IsExploding() const { return m_Countdown != 0.0f; }
  PARTICLE_EFFECT& GetDebris() { return m_Debris; }
  PARTICLE_EFFECT& GetSmoke() { return m_Smoke; }
  DYNAMIC_LIGHT& GetLight() { return m_Light; }
  // The global vertex indices the last explosion sampled, in particle order.
  const std::vector<int>& GetSampledVertices() const { return m_Sampled; }

private:
  // Writes the debris ring from the owner's meshes; the number of particles
  // taken from vertices, 0 without any mesh.
  int SampleDebris(POINT_SPRITE_EMITTER& debris);
  void DamageNeighbours(const VECTOR3& centre);
  void PlayExplosionSound();
  // Both effect nodes and the light out of the world they were put in.
  void LeaveScene();

  PARTICLE_EFFECT m_Debris{PARTICLE_TYPE_POINT_SPRITES};
  PARTICLE_EFFECT m_Smoke{PARTICLE_TYPE_POINT_SPRITES};
  DYNAMIC_LIGHT m_Light;
  float m_Countdown = 0.0f;
  std::vector<int> m_Sampled;
  // The world the effects and the light were put in; null while idle.
  WORLD* m_Scene = nullptr;
  // Set while the owner's entry is kept from showing by the explosion.
  bool m_HidOwner = false;
};
