#pragma once
// DOOR_CONTROLLER: swings or slides a door's model open and shut by playing
// node animations from ".ase" files. Five states (closed, opening, open,
// closing, locked) follow the rule methods "Open", "Close" and "Toggle
// Open/Close" and writes to the owner's "State". A door with only one of the
// two animations plays it backwards for the other direction. The pathfinder
// lets walkers through while the door is open or opening.

#include <cstdint>
#include <memory>

#include "objects/controller.h"

class ANIM_CLIP;
class CLIP_NODE;
class POSE;
class PROPERTY;

enum DOOR_STATE : int
{
  DOOR_CLOSED = 0,
  DOOR_OPENING = 1,
  DOOR_OPEN = 2,
  DOOR_CLOSING = 3,
  DOOR_LOCKED = 4,
};

class DOOR_CONTROLLER : public CONTROLLER
{
public:
  explicit DOOR_CONTROLLER(GAME_ENTITY* owner);
  ~DOOR_CONTROLLER() override;

  // ---- CONTROLLER ----
  bool Initialise() override;
  bool Update(float seconds) override;
  void Reset() override;
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;

  // ---- PROPERTY_CALLBACK ----
  // A "State" written by anyone but the controller snaps the door to it.
  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;

  // 1 starts opening (unless open), 3 starts closing (unless closed), 0, 2
  // and 4 enter that state; then "State" is written. Other values change
  // nothing.
  void SetState(int request);
  // The state from the text of "State" (case ignored); false, the state
  // kept, for any text but "Open", "Closed" and "Locked".
  bool ReadState();
  // Writes the pose of the resting state into the model.
  void ApplyStatePose();

  // Rule method handlers; 1.
  int Open();
  int Close();
  int Toggle();

  // Open or opening: walkers may pass.
  bool IsOpen() const { return m_State == DOOR_OPENING || m_State == DOOR_OPEN; }
  int GetState() const { return m_State; }
  int GetNextState() const { return m_NextState; }
  bool ClosesByReversingOpening() const { return m_CloseByReversingOpening != 0; }
  bool OpensByReversingClosing() const { return m_OpenByReversingClosing != 0; }
  // 0 opening, 1 closing; null when the door has no such animation.
  CLIP_NODE* GetNode(int index) const;

private:
  // The node that plays the running transition and the direction it plays.
  CLIP_NODE* GetTransitionNode(bool& backwards) const;
  // Starts a node, optionally at the end of its clip, and evaluates it there.
  void StartNode(CLIP_NODE* node, bool atEnd, bool evaluate);
  void WriteStateText();
  void ReleaseAnimations();
  POSE* GetPose() const;

  PROPERTY* m_StateProperty = nullptr;
  PROPERTY* m_OpenSpeedProperty = nullptr;
  PROPERTY* m_CloseSpeedProperty = nullptr;
  int32_t m_State = DOOR_CLOSED;
  int32_t m_NextState = DOOR_CLOSED;
  std::unique_ptr<ANIM_CLIP> m_Clips[2];
  std::unique_ptr<CLIP_NODE> m_Nodes[2];
  int32_t m_CloseByReversingOpening = 0;
  int32_t m_OpenByReversingClosing = 0;
  int32_t m_WritingState = 0;
};
