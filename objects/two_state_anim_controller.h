#pragma once
// TWO_STATE_ANIM_CONTROLLER: gives an active prop two resting states,
// stopped and running, joined by two transitions, starting and stopping (a
// fan that spins up, runs and winds down). Each phase may have an ".ase"
// animation; a missing transition plays the other one backwards or eases the
// running loop in and out. State names and the two rule methods come from
// the object's own label properties.

#include <cstdint>
#include <memory>

#include "objects/controller.h"

class ANIM_CLIP;
class ANIM_NODE;
class CYCLE_NODE;
class POSE;
class PROPERTY;
class SCENE_NODE;

enum TWO_STATE : int
{
  TWO_STATE_STOPPED = 0,
  TWO_STATE_STARTING = 1,
  TWO_STATE_RUNNING = 2,
  TWO_STATE_STOPPING = 3,
};

// Clip and node slots.
enum TWO_STATE_SLOT : int
{
  TWO_STATE_SLOT_RUNNING = 0,
  TWO_STATE_SLOT_STARTING = 1,
  TWO_STATE_SLOT_STOPPING = 2,
  TWO_STATE_SLOT_COUNT = 3,
};

// The animation properties, index = slot.
extern const char* const TWO_STATE_ANIMATION_PROPERTIES[TWO_STATE_SLOT_COUNT];

class TWO_STATE_ANIM_CONTROLLER : public CONTROLLER
{
public:
  explicit TWO_STATE_ANIM_CONTROLLER(GAME_ENTITY* owner);
  ~TWO_STATE_ANIM_CONTROLLER() override;

  bool Initialise() override;
  bool Update(float seconds) override;
  void Reset() override {}
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;
  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;

  void SetState(int state);
  // Enters the state "Animation State" names; false for a text that is none
  // of the labels.
  bool ReadState();
  // Puts the current state's animation at the time and shows it.
  void ApplyTime(float t);
  void Start();
  void Stop();
  void Toggle();

  // Rule method handlers; 1.
  int OnStart();
  int OnStop();
  int OnToggle();

  int GetState() const { return m_State; }
  int GetNextState() const { return m_NextState; }
  bool IsStopRequested() const { return m_StopRequested != 0; }
  float GetRunTime() const { return m_RunTime; }
  CYCLE_NODE* GetNode(int slot) const;
  ANIM_CLIP* GetClip(int slot) const;

private:
  // Starts the node at time 0 and stores its time.
  void StartNode(CYCLE_NODE* node);
  // Sets the node's time (normalised) and stores it.
  void SetNodeTime(CYCLE_NODE* node, float t);
  // The node's update into the model's pose by dt.
  void Evaluate(CYCLE_NODE* node, float dt);
  // The node whose time is stored for the current state; null when none.
  CYCLE_NODE* GetPlayingNode() const;
  void StoreTime(CYCLE_NODE* node);
  void CheckOwnerScale();
  float GetSpeed() const;
  // The node's length in seconds (0 for none or a broken one).
  static float GetNodeLength(const CYCLE_NODE* node);
  void ReleaseAnimations();
  void StopAtOnce();
  // The owner's model with the pose the nodes write into; the nodes are
  // bound again (times kept) when a controller put a new root above the
  // model since they were bound. Null without a model.
  SCENE_NODE* GetPosedModel();

  int32_t m_State = TWO_STATE_STOPPED;
  int32_t m_NextState = TWO_STATE_STOPPED;
  std::unique_ptr<ANIM_CLIP> m_Clips[TWO_STATE_SLOT_COUNT];
  std::unique_ptr<CYCLE_NODE> m_Nodes[TWO_STATE_SLOT_COUNT];
  PROPERTY* m_AnimationStateProperty = nullptr;
  PROPERTY* m_StateProperty = nullptr;
  PROPERTY* m_SpeedProperty = nullptr;
  PROPERTY* m_CurrentTimeProperty = nullptr;
  PROPERTY* m_StopImmediatelyProperty = nullptr;
  PROPERTY* m_StartingLabelProperty = nullptr;
  PROPERTY* m_RunningLabelProperty = nullptr;
  PROPERTY* m_StoppingLabelProperty = nullptr;
  PROPERTY* m_StoppedLabelProperty = nullptr;
  float m_RunTime = 0.0f;
  int32_t m_StopRequested = 0;
  int32_t m_WritingState = 0;
  // The pose the nodes were bound against.
  POSE* m_BoundPose = nullptr;
};
