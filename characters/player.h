#pragma once
// PLAYER: the one first-person body of a game (kind 7), owned by the GAME and
// saved as its "PLAYER" block. It is an octree entry of the world of its own
// (it has no world entry), so sweeps of other movers and the world's sphere
// queries meet it through that face. Every frame the game calls its movement
// update: keys, mouse and the interface's on-screen buttons turn, pitch,
// walk, run, crouch, jump or fly it by the game's control scheme; it notices
// being trapped, keeps health, strength and fullness, and carries the 3D
// sound listener with it.
//
//   player.cpp           properties, initialisation, statistics, damage,
//                        rule methods, the start position
//   player_movement.cpp  the movement update and the key tables

#include <cstdint>

#include "game/movable_object.h"
#include "objects/inventory.h"
#include "scene/octree.h"
#include "scene/scene_node.h"

// Movement mode bits ("Player Mode" sets the word; the application's F11
// steps it).
enum PLAYER_MODE_BITS : uint32_t
{
  PLAYER_MODE_NO_COLLISION = 0x1,
  PLAYER_MODE_NO_GRAVITY = 0x2,
  PLAYER_MODE_ALWAYS_RUN = 0x4,
  PLAYER_MODE_JUMP = 0x10,
  PLAYER_MODE_CROUCH_HEIGHT = 0x20,
  PLAYER_MODE_FLYING = 0x40,
  PLAYER_MODE_DAMPING = 0x80,
  PLAYER_MODE_REDUCED_QUERY = 0x100,
  PLAYER_MODE_AIMING = 0x200,
};
constexpr uint32_t PLAYER_MODE_PLAYING = 0x30;
constexpr uint32_t PLAYER_MODE_EDIT = 0x130;
constexpr uint32_t PLAYER_MODE_FREEVIEW = 0xC3;
constexpr uint32_t PLAYER_MODE_FREEPLAY = 0x42;

// Command flags of one frame (keys, mouse buttons, on-screen buttons).
enum PLAYER_COMMAND : uint32_t
{
  PLAYER_FORWARD = 0x1,
  PLAYER_BACK = 0x2,
  PLAYER_STEP_LEFT = 0x4,
  PLAYER_STEP_RIGHT = 0x8,
  PLAYER_TURN_LEFT = 0x10,
  PLAYER_TURN_RIGHT = 0x20,
  PLAYER_LOOK_UP = 0x40,
  PLAYER_LOOK_DOWN = 0x80,
  PLAYER_JUMP = 0x200,
  PLAYER_MOUSE_LOOK = 0x800,
  PLAYER_RUN = 0x1000,
  PLAYER_CROUCH = 0x2000,
  PLAYER_TURN_KEYS_STEP = 0x4000,
};

// The interface's on-screen movement buttons as one frame finds them: which
// sets are shown and which buttons are pressed.
struct PLAYER_SCREEN_BUTTONS
{
  bool m_FirstSetShown = false;
  bool m_First[4] = {}; // forward, back, turn left, turn right
  bool m_Single = false; // forward with mouse look; looked at whether shown or not
  bool m_SecondSetShown = false;
  bool m_SecondMouseLook = false;
  bool m_SecondArrows[6] = {}; // look up, look down, turn left, turn right, step left, step right
  bool m_ThirdSetShown = false;
  bool m_Third[3] = {}; // forward with mouse look, forward, back
};

// What the pressed on-screen buttons command in one frame.
struct PLAYER_BUTTON_COMMANDS
{
  uint32_t m_Flags = 0;
  bool m_FromScreen = false; // a screen button moved the player (the cursor stays hidden)
  bool m_HoldYaw = false;    // a look button that pitches only
  bool m_HoldPitch = false;  // a look button that turns only
};

// Where the player finds the on-screen buttons: the interface installs it;
// false (no buttons this frame) when there are none.
using PLAYER_SCREEN_BUTTON_SOURCE = bool (*)(PLAYER_SCREEN_BUTTONS& buttons);

// The movement mode word of a "Player Mode" text (case ignored); false for
// any other text.
bool GetPlayerModeWord(const char* mode, uint32_t& word);

class PLAYER : public OCTREE_ENTRY, public MOVABLE_OBJECT
{
public:
  explicit PLAYER(GAME* game);

  // ---- OCTREE_ENTRY ----
  void GetPosition(VECTOR3& out) const override;
  const MATRIX& GetRotation() const override { return m_Transform.m_Rotation; }
  void GetBoxSize(VECTOR3& out) const override { out = m_Radii; }
  float GetRadius() const override;

  // ---- GAME_OBJECT and GAME_ENTITY ----
  int OnPropertyChangeCallback(PROPERTY* property) override;
  bool Initialise() override;
  // Lets go of what is carried, then the entity's own destruction.
  void Destroy() override;
  int GetKind() const override { return KIND_PLAYER; }
  TEXTURE* GetIconTexture() override { return nullptr; }
  TEXTURE* GetMapIconTexture() override { return nullptr; }
  void ResetEvents() override;
  OCTREE_ENTRY* GetOctreeEntry() const override { return const_cast<PLAYER*>(this); }
  void SetOrientation(const MATRIX& rotation) override;
  MATRIX GetTransform() const override;
  // The entity's scaling with repositioning, then the transform's scale.
  void SetScale(const VECTOR3& scale, int flag) override;
  VECTOR3 GetSize() const override { return m_Transform.m_Scale; }
  bool GetHalfExtents(VECTOR3& out) const override;
  void SetForwardAxis(const VECTOR3& axis) override;
  void SetRightAxis(const VECTOR3& axis) override;
  void SetUpAxis(const VECTOR3& axis) override;
  float GetBoundingRadius() const override { return GetRadius(); }
  float GetAvoidanceRadius() const override;
  INVENTORY* GetInventory() override;
  bool IsInWorld() const override { return true; }
  bool AddToWorld() override;
  bool RemoveFromWorld() override;
  int ApplyDamage(int amount, int ignored) override;
  // The source point of the damage (the push goes away from it).
  int ApplyDamage(int amount, const VECTOR3& source);
  // The entity's own block, then "START_POSITION" and "START_ORIENTATION".
  bool Load(const char* text) override;
  bool Save(OBJECT_WRITER& writer) override;

  // ---- the placement's answers ----
  void SetPosition(const VECTOR3& position) override;
  using GAME_ENTITY::GetPosition;
  bool GetBoundingBox(VECTOR3& minimum, VECTOR3& maximum) const override;
  bool HasMarker() const override { return false; }

  // ---- movement (player_movement.cpp) ----
  // One frame: statistics, commands, trap check, turning, body height,
  // walking, the physics step and the sound listener. True.
  bool UpdateMovement(float seconds, bool readKeys);
  // The command flags the keys of a control scheme give now (a scheme
  // outside 0..5 counts as 0).
  static uint32_t ReadKeyCommands(int scheme);
  // The trap check's counter, shared by the program run; tests reset it
  // (with the trap options, read again at the next check).
  static void ResetTrapCheck();
  // The commands of the pressed on-screen buttons under a control scheme.
  static PLAYER_BUTTON_COMMANDS ReadButtonCommands(const PLAYER_SCREEN_BUTTONS& buttons, int scheme);
  // Null: no on-screen buttons.
  static void SetScreenButtonSource(PLAYER_SCREEN_BUTTON_SOURCE source);

  // ---- statistics ----
  void UpdateStatistics(float seconds);
  bool AddToHealth(float amount);
  bool AddToStrength(float amount);
  bool AddToHunger(float amount);
  bool AddToScore(float amount);
  void SetAiming(bool aiming);
  uint32_t GetMovementMode() const { return m_MovementMode; }
  void SetMovementMode(uint32_t mode) { m_MovementMode = mode; }
  // Where the eyes are: the transform's position raised by half the height
  // less "Forehead Height".
  VECTOR3 GetEyePosition() const;
  const TRANSFORM& GetTransformState() const { return m_Transform; }
  float GetYawSpeed() const { return m_YawSpeed; }
  float GetPitchSpeed() const { return m_PitchSpeed; }

  // ---- rule methods ----
  int OnFly();
  int OnLand();
  int OnKill();
  int OnAddToScore(PROPERTY* amount);
  int OnReduceScoreBy(PROPERTY* amount);
  int OnAddToHealth(PROPERTY* amount);
  int OnReduceHealthBy(PROPERTY* amount);
  int OnAddToHunger(PROPERTY* amount);
  int OnReduceHungerBy(PROPERTY* amount);
  int OnAddToStrength(PROPERTY* amount);
  int OnReduceStrengthBy(PROPERTY* amount);
  int OnClearSpeechList();

protected:
  ~PLAYER() override;

private:
  bool DeclareBody();
  bool DeclareStatistics();
  bool RegisterPlayerMethods();
  bool SetUpVehicleController();
  // min(current + amount, maximum), at least 0; false without the properties.
  static bool AddClamped(PROPERTY* current, PROPERTY* maximum, float amount);
  // The start position's attributes after the entity's own block.
  bool SaveStartPosition(OBJECT_WRITER& writer);
  bool LoadStartPosition(const char* text);

  TRANSFORM m_Transform;
  uint32_t m_MovementMode = PLAYER_MODE_EDIT;
  int32_t m_MethodsRegistered = 0;
  float m_YawSpeed = 0.0f;
  float m_PitchSpeed = 0.0f;

  PROPERTY* m_StandingHeight = nullptr;
  PROPERTY* m_CrouchingHeight = nullptr;
  PROPERTY* m_ForeheadHeight = nullptr;
  PROPERTY* m_PlayerWidth = nullptr;
  PROPERTY* m_HealthStart = nullptr;
  PROPERTY* m_HealthRate = nullptr;
  PROPERTY* m_HealthMaximum = nullptr;
  PROPERTY* m_HealthCurrent = nullptr;
  PROPERTY* m_StrengthStart = nullptr;
  PROPERTY* m_StrengthRate = nullptr;
  PROPERTY* m_StrengthMaximum = nullptr;
  PROPERTY* m_StrengthCurrent = nullptr;
  PROPERTY* m_FullnessStart = nullptr;
  PROPERTY* m_FullnessRate = nullptr;
  PROPERTY* m_FullnessMaximum = nullptr;
  PROPERTY* m_FullnessThreshold = nullptr;
  PROPERTY* m_FullnessCurrent = nullptr;
  PROPERTY* m_Score = nullptr;
  PROPERTY* m_PlayerMode = nullptr;
  PROPERTY* m_JumpForce = nullptr;
  PROPERTY* m_WalkTurnSpeed = nullptr;
  PROPERTY* m_RunTurnSpeed = nullptr;
  PROPERTY* m_TurnAcceleration = nullptr;
  PROPERTY* m_LookDownLimit = nullptr;
  PROPERTY* m_LookUpLimit = nullptr;
  PROPERTY* m_WalkAcceleration = nullptr;
  PROPERTY* m_RunAcceleration = nullptr;
  PROPERTY* m_CrouchAcceleration = nullptr;
  PROPERTY* m_TurnScreenBorder = nullptr;
  PROPERTY* m_Spoken = nullptr;
  PROPERTY* m_Heard = nullptr;
  PROPERTY* m_FollowPath = nullptr;
  // What the player carries; its limits are the player's properties.
  INVENTORY m_Inventory{this};
};
