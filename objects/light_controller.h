#pragma once
// LIGHT_CONTROLLER: turns a prop into a lamp. It owns a point light of the
// renderer (no shadows) placed at the prop or at a named sub-object of its
// model ("Light Dummy"), fading on and off over one second. Rules switch it
// with "Turn On", "Turn Off" and "Toggle Light", or through the prop's
// "State" ("On" or "Off").

#include "objects/controller.h"
#include "render/dynamic_light.h" // first: it orders the file reader before the device types

class SCENE_NODE;

class LIGHT_CONTROLLER : public CONTROLLER
{
public:
  enum LIGHT_STATE : int
  {
    TURNING_ON = 0,
    ON = 1,
    TURNING_OFF = 2,
    OFF = 3,
  };

  static constexpr float FADE_TIME = 1.0f;

  explicit LIGHT_CONTROLLER(GAME_ENTITY* owner);
  ~LIGHT_CONTROLLER() override;

  bool Initialise() override;
  bool Update(float seconds) override;
  void Reset() override;
  bool AddToWorld() override;
  bool RemoveFromWorld() override;
  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;

  // Rule method handlers.
  int TurnOn();
  int TurnOff();
  int ToggleLight();

  int GetLightState() const { return m_LightState; }
  float GetFadeClock() const { return m_FadeClock; }
  // The strength 0..1 the last update lit the lamp with.
  float GetLevel() const { return m_Level; }
  bool IsInWorld() const { return m_InWorld; }
  SCENE_NODE* GetDummyNode() const { return m_DummyNode; }
  DYNAMIC_LIGHT& GetLight() { return m_Light; }

private:
  // Whether "State" reads "On" (case ignored).
  bool IsStateOn() const;
  // "Light Range" as a number; 0 for a text that is not a finite, sane one.
  float ReadRange() const;
  void FindDummyNode();
  // Starts a fade towards the other end from the current level.
  void StartFade(int state);
  void LeaveProperties();

  int m_LightState = TURNING_ON;
  PROPERTY* m_State = nullptr;
  PROPERTY* m_LightDummy = nullptr;
  PROPERTY* m_LightRange = nullptr;
  D3DCOLORVALUE m_Ambient{1.0f, 0.5f, 0.0f, 1.0f};
  D3DCOLORVALUE m_Specular{1.0f, 0.5f, 0.0f, 1.0f};
  D3DCOLORVALUE m_Diffuse{1.0f, 0.5f, 0.0f, 1.0f};
  SCENE_NODE* m_DummyNode = nullptr;
  DYNAMIC_LIGHT m_Light;
  float m_FadeTime = FADE_TIME;
  float m_FadeClock = 0.0f;
  float m_Level = 0.0f;
  bool m_InWorld = false;
};
