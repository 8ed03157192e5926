#pragma once
// ROTATOR_CONTROLLER: turns an active prop about its vertical axis by a
// fixed angle each time a rule asks (a turntable, a revolving door, a valve
// wheel). Requests add up; the model turns towards the target at the speed
// that completes one turn in "Time To Turn" seconds, then stops.

#include <cstdint>

#include "objects/controller.h"

class PROPERTY;
class SCENE_NODE;

// The directions of SetDirection.
enum ROTATOR_DIRECTION : int
{
  ROTATOR_STOPPED = 0,
  ROTATOR_CLOCKWISE = 1,
  ROTATOR_ANTI_CLOCKWISE = 2,
};

// The choices of "State", index = direction.
extern const char* const ROTATOR_STATES[3];
// The hidden owner property that keeps the angle reached (radians) through
// a save, so a loaded game starts where it was left.
constexpr const char* ROTATOR_ANGLE_PROPERTY = "Rotator Angle";

class ROTATOR_CONTROLLER : public CONTROLLER
{
public:
  explicit ROTATOR_CONTROLLER(GAME_ENTITY* owner);
  ~ROTATOR_CONTROLLER() override;

  bool Initialise() override;
  bool Update(float seconds) override;
  void Reset() override {}

  // 0 stops, 1 adds a clockwise turn to the target, 2 an anti-clockwise one;
  // other values change nothing.
  void SetDirection(int direction);

  // Rule method handlers; 1.
  int OnTurnClockwise();
  int OnTurnAntiClockwise();

  float GetCurrentAngle() const { return m_CurrentAngle; }
  float GetTargetAngle() const { return m_TargetAngle; }
  int GetDirection() const { return m_Direction; }
  SCENE_NODE* GetRootNode() const { return m_RootNode; }
  SCENE_NODE* GetModel() const { return m_Model; }

private:
  // The turn size in radians; 0 when it is not a finite number.
  float GetTurnSize() const;
  // The model's rotation from the current angle.
  void ApplyAngle();
  void WriteState(int direction);

  PROPERTY* m_TurnSizeProperty = nullptr;
  PROPERTY* m_TimeToTurnProperty = nullptr;
  PROPERTY* m_StateProperty = nullptr;
  float m_CurrentAngle = 0.0f;
  float m_TargetAngle = 0.0f;
  SCENE_NODE* m_RootNode = nullptr; // owned by the owner once its scene node
  SCENE_NODE* m_Model = nullptr;    // not owned
  int32_t m_Direction = ROTATOR_STOPPED;
  PROPERTY* m_AngleProperty = nullptr;
};
