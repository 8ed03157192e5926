#pragma once
// MOVABLE_OBJECT: the entity that moves under its own velocity (characters,
// the player, props, doors, active props, pickups, special effects). Each
// frame it sweeps its collision ellipsoid by velocity x time with
// collide-and-slide, probes the ground (standing on another object stacks
// it there), applies gravity and damping, and comes to rest when it stops;
// an object at rest costs nothing until something moves it again.

#include <cstdint>

#include "game/game_entity.h"

class WORLD;

// Movement flags (MOVABLE_OBJECT::GetMovementFlags).
enum MOVEMENT_FLAGS : int32_t
{
  MOVE_WITH_COLLISION = 1, // else the position simply advances
  MOVE_WITH_GRAVITY = 2,
  MOVE_AGAINST_ENTRIES = 4, // sweeps and the ground probe meet other objects too
};

// World query masks of the sweep with and without MOVE_AGAINST_ENTRIES.
constexpr int MOVABLE_SWEEP_MASK = 15;
constexpr int MOVABLE_SWEEP_WORLD_MASK = 13;

class MOVABLE_OBJECT : public GAME_ENTITY
{
public:
  explicit MOVABLE_OBJECT(GAME* game);

  // One step of motion (see game/movable_object.cpp); false while inactive.
  bool Update(float seconds) override;
  void SetVelocity(const VECTOR3& velocity) override { m_Velocity = velocity; }
  VECTOR3 GetVelocity() const override { return m_Velocity; }
  // The velocity the next update moves by (the moving flag untouched).
  virtual void SetMoveVelocity(const VECTOR3& velocity) { m_MoveVelocity = velocity; }

  // Adds to the move velocity and sets the moving flag.
  void AddVelocity(const VECTOR3& velocity);
  void ClearVelocity();
  const VECTOR3& GetMoveVelocity() const { return m_MoveVelocity; }

  // Collide-and-slide of the collision ellipsoid: horizontal with the step
  // lift, then vertical; `position` becomes where it stopped.
  void SweepMove(VECTOR3& position, const VECTOR3& displacement, float seconds);
  // Casts down from the position: on-ground, standing, and stacking on what
  // is stood on (leaving the base when nothing is).
  void ProbeGround(const VECTOR3& position);
  // The segment against the collision ellipsoid around the position.
  bool IntersectEllipsoid(const VECTOR3& start, const VECTOR3& end, VECTOR3& hit, float& distance) const;
  // Excludes every entry of the world with the ghost flag from the
  // following queries.
  static void ExcludeGhostEntries(WORLD* world);

  int32_t GetMovementFlags() const { return m_MovementFlags; }
  void SetMovementFlags(int32_t flags) { m_MovementFlags = flags; }
  const VECTOR3& GetRadii() const { return m_Radii; }
  void SetRadii(const VECTOR3& radii) { m_Radii = radii; }
  bool IsMoving() const { return m_Moving != 0; }
  void SetMoving(bool moving) { m_Moving = moving ? 1 : 0; }
  bool IsOnGround() const { return m_OnGround != 0; }
  bool IsStanding() const { return m_Standing != 0; }

protected:
  ~MOVABLE_OBJECT() override = default;
  // What the sweep ignores of the object itself: its world entry, else its
  // own octree entry (the player).
  void* GetSweepSelf() const;

  int32_t m_MovementFlags = MOVE_WITH_COLLISION | MOVE_WITH_GRAVITY | MOVE_AGAINST_ENTRIES;
  VECTOR3 m_Radii{1.0f, 1.0f, 1.0f};
  VECTOR3 m_Velocity;
  VECTOR3 m_MoveVelocity;
  int32_t m_Moving = 1;
  int32_t m_OnGround = 0;
  int32_t m_Standing = 0;
};
