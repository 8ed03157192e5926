#pragma once
// STEERING_CONTROLLER: the abstract steered vehicle. It keeps the motion
// state (speed, acceleration, braking, smoothed acceleration, vertical
// speed while falling), runs the frame cycle of computing a steering force
// and applying it, narrows the force to a cone about the heading at low
// speed, keeps the owner's axes orthonormal as the heading turns, and shows
// where the steering probes hit as debug particles. The owner is always a
// movable object; its velocity is the forward axis times the speed.

#include <cstdint>
#include <memory>

#include "core/vector3.h"
#include "objects/controller.h"
#include "objects/steering_behaviours.h"

class MOVABLE_OBJECT;
class PARTICLE_EFFECT;
class PATHFINDER;

// The slowest a vehicle counts as moving at all.
constexpr float STEERING_MIN_FRAME_TIME = 0.00001f;
// Ring slots of the debug particles.
constexpr int STEERING_DEBUG_PARTICLES = 512;

class STEERING_CONTROLLER : public CONTROLLER
{
public:
  explicit STEERING_CONTROLLER(GAME_ENTITY* owner);
  ~STEERING_CONTROLLER() override;

  // ---- CONTROLLER ----
  // False (silently) when the owner is not movable; declares "Use Debug
  // Particles" and marks the owner as steered.
  bool Initialise() override;
  // ComputeSteering, then ApplySteering, while enabled.
  bool Update(float seconds) override;
  // Back to rest: mass 1, speed 0, brakes off, no smoothed acceleration.
  void Reset() override;
  bool AddToWorld() override;
  bool RemoveFromWorld() override;
  // The base's files and the particle texture "pointsprite.tga".
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;

  // ---- PROPERTY_CALLBACK ----
  // "Use Debug Particles" makes or drops the particles.
  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;

  // ---- the steered vehicle ----
  virtual VECTOR3 ComputeSteering(float seconds) = 0;
  virtual void ApplySteering(const VECTOR3& force, float seconds) = 0;
  // New side and up axes about a forward axis, set on the owner.
  virtual void RegenerateLocalSpace(const VECTOR3& forward, float seconds);
  // Below a fifth of the top speed the force keeps within a cone about the
  // heading that narrows as the vehicle slows.
  virtual VECTOR3 AdjustRawSteeringForce(const VECTOR3& force, float seconds);

  VECTOR3 GetVelocity() const;
  // The speed, and the owner's velocity along its forward axis.
  void SetCurrentSpeed(float speed);
  // The top speed and the slowing distance that goes with it.
  void SetSpeed(float maximum);
  void ApplyBrakingForce(float rate, float seconds);
  void Stop() { m_Braking = 1; }
  void Start() { m_Braking = 0; }
  bool IsBraking() const { return m_Braking != 0; }
  // Writes a point into the next ring slot of the debug particles when
  // they exist and "devmode" is set.
  void AddDebugParticle(const VECTOR3& point);
  bool CreateDebugParticles();
  void DeleteDebugParticles();
  bool HasDebugParticles() const { return m_DebugParticles != nullptr; }
  PARTICLE_EFFECT* GetDebugParticles() const { return m_DebugParticles.get(); }
  int GetNextDebugParticle() const { return m_NextDebugParticle; }
  // "devmode" is read once per run; tests start clean.
  static void ResetOnceFlags();

  // min(speed, top speed).
  float GetClampedSpeed() const { return m_Speed < m_MaxSpeed ? m_Speed : m_MaxSpeed; }
  float GetSpeed() const { return m_Speed; }
  float GetMaxSpeed() const { return m_MaxSpeed; }
  float GetMaxForce() const { return m_MaxForce; }
  void SetMaxForce(float force) { m_MaxForce = force; }
  float GetAcceleration() const { return m_Acceleration; }
  float GetSlowingDistance() const { return m_SlowingDistance; }
  // Owners that set their own slowing distance (characters' "Max Speed").
  void SetSlowingDistance(float distance) { m_SlowingDistance = distance; }
  float GetVerticalSpeed() const { return m_VerticalSpeed; }
  const VECTOR3& GetSmoothedAcceleration() const { return m_SmoothedAcceleration; }
  STEERING_BEHAVIOURS& GetBehaviours() { return m_Behaviours; }
  // The owner as a movable object (Initialise makes sure it is one).
  MOVABLE_OBJECT* GetMovableOwner() const;
  // The pathfinder of the owner's world; null without one.
  PATHFINDER* GetPathfinder() const;

protected:
  STEERING_BEHAVIOURS m_Behaviours{this};
  VECTOR3 m_SmoothedAcceleration;
  float m_VerticalSpeed = 0.0f;
  float m_SlowingDistance = 0.0f;
  float m_Acceleration = 3.0f;
  float m_Mass = 1.0f;
  float m_Speed = 0.0f;
  float m_MaxForce = 8.0f;
  float m_MaxSpeed = 2.0f;
  int32_t m_Braking = 0;
  PROPERTY* m_UseDebugParticles = nullptr;
  std::unique_ptr<PARTICLE_EFFECT> m_DebugParticles;
  // Whether the debug particles are in the owner's scene.
  bool m_DebugParticlesInScene = false;
  int32_t m_NextDebugParticle = 0;
};

// Makes the device draw untextured, unblended lines for the debug paths,
// once "devmode" is set; nothing otherwise.
void PrepareDebugLineDrawing();
