#pragma once
// ELECTRICITY_CONTROLLER: an arc of lightning from the prop, or from a named
// sub-object of its model ("Origin"), to another named sub-object ("Target")
// or, without one, to the nearest surface. It runs while the prop's
// "Electricity State" is true, which follows the prop's "State" through the
// "Running Label" and "Stopped Label" texts.
// SMOKE_CONTROLLER: a controller that does nothing, so that data naming it
// still loads.

#include <memory>

#include "objects/controller.h"

class PARTICLE_EFFECT;
class LIGHTNING_EMITTER;
class SCENE_NODE;
class WORLD;
class WORLD_ENTRY;

class ELECTRICITY_CONTROLLER : public CONTROLLER
{
public:
  explicit ELECTRICITY_CONTROLLER(GAME_ENTITY* owner);
  ~ELECTRICITY_CONTROLLER() override;

  bool Initialise() override;
  bool Update(float seconds) override;
  void Reset() override {}
  bool AddToWorld() override;
  bool RemoveFromWorld() override;
  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;

  // Makes the arc on first use, places its ends and shows it while the
  // owner is in the world.
  bool Start();

  PARTICLE_EFFECT* GetEffect() const { return m_Effect.get(); }
  // The arc's bolt; null before the first start.
  LIGHTNING_EMITTER* GetBolt() const;
  // Whether the arc's node is in the owner's world.
  bool IsShown() const;
  // "Electricity State" reads true.
  bool IsRunning() const;
  SCENE_NODE* GetOriginNode() const { return m_OriginNode; }
  SCENE_NODE* GetTargetNode() const { return m_TargetNode; }

private:
  // Sets "Electricity State" from "State" and the two labels.
  void FollowState();
  void LeaveProperties();
  // The bolt's origin (and the node) at the sub-object or the owner, and its
  // target at the target sub-object when there is one.
  void PlaceEnds();
  // The arc's node out of the world it was put in.
  void LeaveScene();

  std::unique_ptr<PARTICLE_EFFECT> m_Effect;
  SCENE_NODE* m_OriginNode = nullptr;
  SCENE_NODE* m_TargetNode = nullptr;
  WORLD_ENTRY* m_Added = nullptr;
  WORLD* m_AddedTo = nullptr;
  PROPERTY* m_ElectricityState = nullptr;
  PROPERTY* m_Origin = nullptr;
  PROPERTY* m_Target = nullptr;
  PROPERTY* m_State = nullptr;
  PROPERTY* m_RunningLabel = nullptr;
  PROPERTY* m_StoppedLabel = nullptr;
};

class SMOKE_CONTROLLER : public CONTROLLER
{
public:
  explicit SMOKE_CONTROLLER(GAME_ENTITY* owner) : CONTROLLER(owner, CONTROLLER_SMOKE) {}

  bool Initialise() override { return true; }
  bool Update(float) override { return true; }
  void Reset() override {}
};
