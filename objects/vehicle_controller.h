#pragma once
// VEHICLE_CONTROLLER: moves its owner by steering. It follows a route the
// pathfinder finds to a named entity ("Move To", "Move To And Stop"),
// re-plans it every two seconds, slows and stops at its end, wanders when it
// has no route, keeps clear of walls and of other steered entities, can flee
// the player and be kept inside a box or a circle. Its motion model (how a
// force becomes a swept move) is in vehicle_motion.cpp.

#include <cstdint>
#include <memory>

#include "core/name_reference.h"
#include "core/pointer_array.h"
#include "objects/path_point_set.h"
#include "objects/steering_controller.h"

class VEHICLE_CONTROLLER : public STEERING_CONTROLLER
{
public:
  explicit VEHICLE_CONTROLLER(GAME_ENTITY* owner);
  ~VEHICLE_CONTROLLER() override;

  // ---- CONTROLLER ----
  // The path point set's attributes, when there is one.
  bool Save(OBJECT_WRITER& writer) override;
  bool Load(const char* text) override;
  bool Initialise() override;
  bool Update(float seconds) override;
  bool AddToWorld() override;
  bool RemoveFromWorld() override;

  // ---- PROPERTY_CALLBACK ----
  // "FollowPath" switches the route speed and the path point set.
  int OnPropertyChangeCallback(PROPERTY* property) override;
  // The choices of "Move To Entity": "Please choose..." and the game's
  // world objects.
  int FillPropertyChoices(PROPERTY* property);
  int OnPropertyDestroyCallback(PROPERTY* property) override;

  // ---- STEERING_CONTROLLER ----
  VECTOR3 ComputeSteering(float seconds) override;
  // The motion model: accelerate, brake, fall, sweep through the world,
  // recover when stuck, turn along a wall.
  void ApplySteering(const VECTOR3& force, float seconds) override;

  // ---- rule methods ("Entity Name"); 1 on success ----
  int MoveTo(PROPERTY* entityName);
  int MoveToAndStop(PROPERTY* entityName);

  bool KeepInsideBox(const VECTOR3& minimum, const VECTOR3& maximum);
  bool KeepInsideCircle(const VECTOR3& centre, float radius);
  bool StopKeepingInside();
  // "FollowPath", true when the property does not exist.
  bool GetFollowPath() const;

  bool CreatePathPointSet();
  void DeletePathPointSet();
  PATH_POINT_SET* GetPathPointSet() const { return m_PathPoints.get(); }
  bool IsNearGoal() const { return m_NearGoal != 0; }
  bool IsWaitingForTurn() const { return m_WaitingForTurn != 0; }
  bool StopsOnArrival() const { return m_StopOnArrival != 0; }
  float GetReplanTimer() const { return m_ReplanTimer; }
  int GetTurnSide() const { return m_TurnSide; }

protected:
  // One slice of a frame: the turn waited for, the re-plan, the steering.
  void UpdateSlice(float seconds);

  PROPERTY* m_AvoidNeighbours = nullptr;
  PROPERTY* m_AvoidWorld = nullptr;
  PROPERTY* m_FleePlayer = nullptr;
  PROPERTY* m_Wander = nullptr;
  PROPERTY* m_FollowPath = nullptr;
  NAME_REFERENCE m_MoveToTarget;
  PROPERTY* m_MoveToEntity = nullptr;
  int32_t m_StopOnArrival = 0;
  int32_t m_NearGoal = 0;
  int32_t m_WaitingForTurn = 0;
  int32_t m_KeepInsideBox = 0;
  VECTOR3 m_BoxMin;
  VECTOR3 m_BoxMax;
  int32_t m_KeepInsideCircle = 0;
  VECTOR3 m_CircleCentre;
  float m_CircleRadius = 0.0f;
  std::unique_ptr<PATH_POINT_SET> m_PathPoints;
  int32_t m_PathDirection = 1;
  float m_ReplanTimer = 1.0f;
  float m_FreeSpeed = 1.1f;
  float m_PathSpeed = 1.5f;
  int32_t m_TurnSide = 0;
  // The neighbour query's list, kept so that each slice's query does not
  // allocate it again.
  POINTER_ARRAY<GAME_OBJECT> m_Neighbours;
};
