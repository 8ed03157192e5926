#pragma once
// ROBOT_CONTROLLER: turns a prop into a toy robot driven by rule methods. It
// steps forward or backward by a set distance, turns by a set angle over a
// set time and stops by itself; it drives on blindly ("bumper mode"), goes
// to an entity or follows one through a VEHICLE_CONTROLLER it attaches to
// its owner and switches on and off with the state. The state is the text
// of the owner's "State".

#include <cstdint>
#include <memory>

#include "core/name_reference.h"
#include "objects/controller.h"

class ANIM_CLIP;
class CYCLE_NODE;
class MOVABLE_OBJECT;
class PROPERTY;
class VEHICLE_CONTROLLER;

enum ROBOT_STATE : int
{
  ROBOT_STOPPED = 0,
  ROBOT_MOVING_FORWARD = 1,
  ROBOT_MOVING_BACKWARD = 2,
  ROBOT_FORWARD_INDEFINITELY = 3,
  ROBOT_BACKWARD_INDEFINITELY = 4,
  ROBOT_TURNING_LEFT = 5,
  ROBOT_TURNING_RIGHT = 6,
  ROBOT_BUMPER_MODE = 7,
  ROBOT_GOTO = 8,
  ROBOT_FOLLOW = 9,
  ROBOT_FOLLOW_STOPPED = 10,
  ROBOT_STATE_COUNT = 11,
};

// What FindRobotState answers for a text that names no state.
constexpr int ROBOT_NO_STATE = 12;
// The names of the states as "State" holds them; index = state.
extern const char* const ROBOT_STATE_NAMES[ROBOT_STATE_COUNT];
// Animation slots: forward, backward, turn left, turn right.
constexpr int ROBOT_ANIMATION_SLOTS = 4;

// The index of the first state named by the text without regard to case;
// ROBOT_NO_STATE for none (and for null).
int FindRobotState(const char* text);

class ROBOT_CONTROLLER : public CONTROLLER
{
public:
  explicit ROBOT_CONTROLLER(GAME_ENTITY* owner);
  ~ROBOT_CONTROLLER() override;

  // ---- CONTROLLER ----
  bool Initialise() override;
  bool Update(float seconds) override;
  void Reset() override {}
  // Squares the owner's collision box about the vertical axis and makes it
  // a cylinder; false without a world or a world entry.
  bool AddToWorld() override;
  bool RemoveFromWorld() override { return true; }
  // The four animation files, from the owner's kind folder.
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;

  // ---- PROPERTY_CALLBACK ----
  // "State" enters the state it names; "Robot Speed" goes to the vehicle.
  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;

  // Enters a state (0..10) and writes its name into "State". Any other
  // number keeps the current state and writes its name back. The vehicle
  // drives in bumper mode, "Goto" and "Follow" only.
  void SetState(int state);

  // Rule method handlers; 1 when done.
  int Forward();
  int Backward();
  int Stop();
  int TurnAntiClockwise();
  int TurnClockwise();
  int BumperMode();
  int GoTo(PROPERTY* entityName);
  int Follow(PROPERTY* entityName);

  int GetState() const { return m_State; }
  float GetStateTime() const { return m_StateTime; }
  float GetTravelled() const { return m_Travelled; }
  // The owner's vehicle controller (its type-15 slot), when there is one.
  VEHICLE_CONTROLLER* GetVehicle() const;
  // The looping node of an animation slot; null when none.
  CYCLE_NODE* GetCycle(int slot) const;
  ANIM_CLIP* GetClip(int slot) const;
  // What "Target Entity" names, when that is a world object.
  GAME_ENTITY* GetTarget() const;

private:
  // Both "Go To" and "Follow": the vehicle heads for the entity.
  int HeadFor(PROPERTY* entityName, bool stopThere);
  // The rule commands accepted only at rest (stopped or waiting to follow).
  int StartFromRest(int state);
  bool LoadAnimations();
  void ReleaseAnimations();
  void LeaveProperties();
  // The log line for a "State" text that names no state.
  void ReportUnknownState(const char* text);
  // "State" := the current state's name, without reacting to it.
  void WriteStateText();
  void SetAvoidWorld(bool avoid);
  void SetOwnMotion(bool moving);
  float ReadFloat(const PROPERTY* property) const;
  MOVABLE_OBJECT* GetMovableOwner() const;

  float m_StateTime = 0.0f;
  float m_Travelled = 0.0f;
  float m_LastPosition[2] = {0.0f, 0.0f};
  float m_LastFrameTime = 0.0f;
  PROPERTY* m_RobotSpeed = nullptr;
  PROPERTY* m_StepSize = nullptr;
  PROPERTY* m_TurnAngle = nullptr;
  PROPERTY* m_TurnDuration = nullptr;
  int32_t m_State = ROBOT_STOPPED;
  PROPERTY* m_StateProperty = nullptr;
  PROPERTY* m_HeadState = nullptr;
  PROPERTY* m_TargetEntity = nullptr;
  NAME_REFERENCE m_Target;
  std::unique_ptr<ANIM_CLIP> m_Clips[ROBOT_ANIMATION_SLOTS];
  std::unique_ptr<CYCLE_NODE> m_Cycles[ROBOT_ANIMATION_SLOTS];
  // Set while the controller itself writes "State".
  int32_t m_WritingState = 0;
};
