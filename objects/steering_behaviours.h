#pragma once
// STEERING_BEHAVIOURS: the separate steering forces a steered vehicle adds
// up each frame (wandering, seeking and fleeing, staying inside a circle or
// a box, following a path, keeping clear of neighbours and of walls), and
// the way out that a stuck character turns to. Each behaviour answers
// whether it steers and, when it does, writes its force in world units; the
// callers use its x and z.

#include <cstdint>

#include "core/pointer_array.h"
#include "core/vector3.h"

class GAME_OBJECT;
class PATH;
class STEERING_CONTROLLER;

class STEERING_BEHAVIOURS
{
public:
  explicit STEERING_BEHAVIOURS(STEERING_CONTROLLER* controller) : m_Controller(controller) {}

  // A side-to-side random walk; always steers.
  VECTOR3 Wander(float seconds);
  // Toward (away from) a point; with a radius, only strictly inside it.
  bool Seek(const VECTOR3& target, float radius, VECTOR3& force) const;
  bool Flee(const VECTOR3& threat, float radius, VECTOR3& force) const;
  bool SteerToStayInsideCircle(float predictionTime, const VECTOR3& centre, float radius, VECTOR3& force) const;
  // x and z only.
  bool SteerToStayInsideBox(float predictionTime, const VECTOR3& minimum, const VECTOR3& maximum,
                            VECTOR3& force) const;
  bool SteerToFollowPath(int direction, float predictionTime, PATH& path, VECTOR3& force);
  bool SteerToAvoidCloseNeighbours(float minimumSeparation, const POINTER_ARRAY<GAME_OBJECT>& entities,
                                   VECTOR3& force) const;
  bool SteerToAvoidNeighbours(float minimumTime, const POINTER_ARRAY<GAME_OBJECT>& entities, VECTOR3& force) const;
  float PredictNearestApproachTime(GAME_OBJECT* other) const;
  float ComputeNearestApproachPositions(GAME_OBJECT* other, float time, VECTOR3& ours, VECTOR3& its) const;
  // Probes ahead along the walkable sectors (or the world's geometry off
  // them); a low-priority answer counts only when nothing else steered.
  bool SteerToAvoidWorld(float probeFactor, VECTOR3& force, bool& lowPriority);
  // Open ground around a position, as a unit direction; false when the
  // position is on no walkable ground and none is near.
  bool FindEscapeDirection(const VECTOR3& position, VECTOR3& direction) const;

  float GetPathDistance() const { return m_PathDistance; }
  float GetWanderSide() const { return m_WanderSide; }
  void SetWanderSide(float side) { m_WanderSide = side; }

private:
  STEERING_CONTROLLER* m_Controller;
  float m_PathDistance = -1.0f;
  float m_WanderSide = 0.0f;
  // Where the world probe last started on a walkable sector: a probe that
  // starts off the sectors heads back there. A point, not the sector, so a
  // regenerated pathfinder leaves nothing dangling. Never cleared.
  VECTOR3 m_LastSectorPoint;
  bool m_HasLastSector = false;
};
