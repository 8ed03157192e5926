#pragma once
// CHARACTER: a non-player character of a game (kind 1). It owns an
// articulated model, put together from a ready object file or from a head
// file with torso and legs objects, and an animation graph of five roots:
//   root 1  the idle cycle and turns
//   root 2  the walk time-warp and the recoil
//   root 3  what grasping and animating behaviours add
//   root 4  head control, upper-body and lower-body adjustment
//   root 5  visemes and the blink chooser
// Its vehicle controller (slot 15) moves it; it reads that controller's speed
// to drive the walk. Behaviours run side by side; exactly one activity is
// current, named by "Current Activity".
//
// The class is spread over several files by concern:
//   character.cpp             initialisation, update, activities, callbacks
//   character_head.cpp        the head file, stitching, visemes and blinking
//   character_locomotion.cpp  body clips, walking, turning and looking
//   character_world.cpp       speech, world entry, scale, files, dropping

#include <cstdint>
#include <memory>
#include <string>

#include "characters/character_motion.h"
#include "core/pointer_array.h"
#include "core/vector3.h"
#include "characters/speech_timing.h"
#include "game/movable_object.h"
#include "objects/inventory.h"

class ANIM_CLIP;
class ANIM_NODE;
class BLEND_MAP;
class CHARACTER_ACTIVITY;
class CHARACTER_BEHAVIOUR;
class CLIP_NODE;
class CYCLE_NODE;
class EMPTY_NODE;
class FILEREADER;
class HEADCONTROL_NODE;
class LOWERBODYADJUST_NODE;
class RANDOM_NODE;
class SCENE_NODE;
class TIMEWARP_NODE;
class TURN_NODE;
class UPPERBODYADJUST_NODE;
class VEHICLE_CONTROLLER;
class VISEME_NODE;
class WORLD_ENTRY;

constexpr int CHARACTER_ROOT_COUNT = 5;
constexpr int CHARACTER_BEHAVIOUR_COUNT = 5;
constexpr int CHARACTER_ACTIVITY_COUNT = 8;
constexpr int CHARACTER_TURN_COUNT = 6;
constexpr int CHARACTER_VISEME_COUNT = 22;
// The longest part, walk, idle, recoil and turn value that forms a file name.
constexpr size_t CHARACTER_NAME_LIMIT = 772;
constexpr size_t CHARACTER_WALK_STYLE_LIMIT = 762;
// Properties of a character that more than one of its parts reads.
constexpr const char* CHARACTER_WALK_STYLE = "Walk Style";
constexpr const char* CHARACTER_RESISTANCE = "Resistance";
constexpr const char* CHARACTER_NO_IDLING_GESTURES = "No idling gestures";
constexpr const char* CHARACTER_FOLLOW_PATH = "FollowPath";

// Root roles (index into the root array).
enum CHARACTER_ROOT : int
{
  CHARACTER_ROOT_IDLE = 0,
  CHARACTER_ROOT_WALK = 1,
  CHARACTER_ROOT_ACTIONS = 2,
  CHARACTER_ROOT_UPPER = 3,
  CHARACTER_ROOT_FACE = 4,
};

class CHARACTER : public MOVABLE_OBJECT, public CHARACTER_MOTION
{
public:
  explicit CHARACTER(GAME* game);

  // ---- GAME_OBJECT and GAME_ENTITY ----
  int OnPropertyChangeCallback(PROPERTY* property) override;
  // The choices of the part, walk and idle properties (see FillPartChoices).
  int OnPropertyReserved(void* argument) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;
  bool Initialise() override;
  void Destroy() override;
  int GetKind() const override { return KIND_CHARACTER; }
  bool Update(float seconds) override;
  void ResetEvents() override;
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;
  void SetOrientation(const MATRIX& rotation) override;
  MATRIX GetTransform() const override;
  // Keeps the feet where they were; with `reposition` the position is
  // written back and the character dropped to the ground.
  void SetScale(const VECTOR3& scale, int reposition) override;
  VECTOR3 GetSize() const override;
  bool GetHalfExtents(VECTOR3& out) const override;
  void SetForwardAxis(const VECTOR3& axis) override;
  void SetRightAxis(const VECTOR3& axis) override;
  void SetUpAxis(const VECTOR3& axis) override;
  bool GetBoundingPlanes(PLANE (&planes)[6]) const override;
  void SetSceneNode(SCENE_NODE* node) override;
  SCENE_NODE* GetModel() const override { return m_Model.get(); }
  WORLD_ENTRY* GetWorldEntry() const override;
  float GetBoundingRadius() const override;
  float GetAvoidanceRadius() const override;
  INVENTORY* GetInventory() override;
  bool IsInWorld() const override { return GetWorldEntry() != nullptr; }
  bool AddToWorld() override;
  bool RemoveFromWorld() override;
  // The placement's marker shows only while "Use Head Controller" exists and
  // is false.
  bool HasMarker() const override;

  // ---- the placement's answers ----
  void SetPosition(const VECTOR3& position) override;
  void GetPosition(VECTOR3& out) const override;
  using GAME_ENTITY::GetPosition;
  bool GetBoundingBox(VECTOR3& minimum, VECTOR3& maximum) const override;

  // ---- CHARACTER_MOTION (steering asks these) ----
  bool IsTurning() const override;
  bool CanTurn() const override;
  bool TurnTowards(const VECTOR3& direction) override;
  void StopWalkAnimation() override;

  // ---- activities and behaviours ----
  // Gives the activity its target (the property's value, "" for none) and
  // makes it current; false at once when that activity was not created.
  bool StartActivity(int number, PROPERTY* target);
  bool SetCurrentActivity(int number);
  // Switches to the activity "Current Activity" names.
  bool SwitchActivity();
  void UpdateActivities(float seconds);
  void UpdateBehaviours(float seconds);
  bool CreateBehaviours();
  bool CreateActivities();
  void DestroyBehaviours();
  void DestroyActivities();
  int GetCurrentActivityNumber() const { return m_CurrentActivity; }
  int GetPreviousActivityNumber() const { return m_PreviousActivity; }
  CHARACTER_ACTIVITY* GetActivity(int number) const;
  CHARACTER_BEHAVIOUR* GetBehaviour(int type) const;
  // The value of the Gun Drawn behaviour's "%s Active"; 0 without it.
  int IsGunDrawn() const;

  // ---- animation set-up (character_head.cpp, character_locomotion.cpp) ----
  bool InitialiseAnimation();
  bool LoadHead();
  bool CreateVisemes();
  bool LoadBlendMap();
  bool LoadIdleAnimation();
  bool LoadRecoilAnimation();
  bool LoadWalkAnimation();
  bool LoadTurnAnimations();

  // ---- locomotion and looking (character_locomotion.cpp) ----
  void UpdateLocomotion(float seconds);
  void UpdateHeadLook(float seconds);
  // Pause and resume the walk; false without a vehicle controller.
  bool OnTemporaryStop();
  bool OnStart();
  bool SetLookTarget(GAME_ENTITY* target);
  GAME_ENTITY* GetLookTarget() const { return m_LookTarget; }
  VECTOR3 GetLookPoint(GAME_ENTITY* entity) const;
  bool IsFacing(GAME_ENTITY* entity) const;
  bool TurnToFace(GAME_ENTITY* entity);

  // ---- speech, world and files (character_world.cpp) ----
  bool OnSay(PROPERTY* speechMediaName);
  bool StopSpeaking();
  // Fills the choices of "Head", "Torso Object", "Legs Object", "Walk Style"
  // and "Idle Animation" from the data files; other properties untouched.
  int FillPartChoices(PROPERTY* property);
  // Puts down everything carried around the character; 0.
  int DropCarriedItems();
  // One carried item put down near the character: made active (a pickup
  // back "In World" without owner), placed at a random spot around it and,
  // once in the world, given a random push. False (nothing done) for an
  // item that is not an object of the character's game.
  bool PutDownItem(GAME_ENTITY* item);

  // ---- rule methods ----
  int OnSayMethod(PROPERTY* speechMediaName) { return OnSay(speechMediaName) ? 1 : 0; }
  int OnTurnTo(PROPERTY* entityName);
  int OnStop();
  int OnStopTalking() { return StopSpeaking() ? 1 : 0; }
  int OnTemporaryStopMethod() { return OnTemporaryStop() ? 1 : 0; }
  int OnStartMethod() { return OnStart() ? 1 : 0; }

  // ---- what behaviours, activities and the world read ----
  VEHICLE_CONTROLLER* GetVehicleController() const;
  // The blend map; null when "Use blendmap" is false.
  BLEND_MAP* GetBlendMap() const;
  SCENE_NODE* GetHeadBone() const { return m_HeadBone; }
  EMPTY_NODE* GetRoot(int index) const;
  GAME_ENTITY* GetWeapon() const { return m_Weapon; }
  const std::string& GetSpeechText() const { return m_SpeechText; }
  const std::string& GetHeadObjectName() const { return m_HeadObjectName; }
  const std::string& GetBlinkName() const { return m_BlinkName; }
  const std::string& GetVisemeName(int index) const { return m_VisemeNames[index]; }
  bool IsWalking() const { return m_Walking != 0; }
  bool IsRecoiling() const { return m_RecoilPlaying != 0; }
  float GetRecoilTimer() const { return m_RecoilTimer; }
  VISEME_NODE* GetVisemeNode() const { return m_VisemeNode; }
  RANDOM_NODE* GetBlinkChooser() const { return m_BlinkChooser; }
  CYCLE_NODE* GetIdleNode() const { return m_IdleNode; }
  CYCLE_NODE* GetWalkNode() const { return m_WalkNode; }
  TIMEWARP_NODE* GetWalkTimeWarp() const { return m_WalkTimeWarp; }
  CLIP_NODE* GetRecoilNode() const { return m_RecoilNode; }
  TURN_NODE* GetTurnNode() const { return m_TurnNode; }
  HEADCONTROL_NODE* GetHeadControl() const { return m_HeadControl; }
  LOWERBODYADJUST_NODE* GetLowerBodyAdjust() const { return m_LowerBodyAdjust; }
  UPPERBODYADJUST_NODE* GetUpperBodyAdjust() const { return m_UpperBodyAdjust; }
  const POINTER_ARRAY<CLIP_NODE>& GetTurnNodes() const { return m_TurnNodes; }
  const VECTOR3& GetLookPointMember() const { return m_LookPoint; }
  float GetLookTimer() const { return m_LookTimer; }

  // The clip cache through the application's data source (null when the
  // clip cannot be had); one release per acquire.
  static ANIM_CLIP* AcquireAnimClip(const char* name);
  static void ReleaseAnimClip(ANIM_CLIP* clip);
  // The process-wide counter that numbers characters' weapons.
  static int GetWeaponCount();

protected:
  ~CHARACTER() override;

private:
  // Destroy's order, also used when Initialise runs again.
  void ReleaseTurnAnimations();
  void ReleaseBlink();
  // The weapon from "RayGun.pickup", unless weapons are disabled.
  bool CreateWeapon();
  // A new head-control node under root 4 in place of the old one.
  bool ReplaceHeadControl();
  // A new, disabled upper-body adjustment under root 4 for the body there is.
  bool ReplaceUpperBodyAdjust();
  // Initialise's model: the head file beside a ready object file, or the
  // body put together from its parts.
  bool LoadHeadFileOnly();
  bool LoadModelFromParts();
  // "Use Head Controller": the head-control node joins or leaves root 4.
  void ApplyHeadControllerSwitch();
  // "Shot": a recoil, unless one played within the last four seconds.
  void StartRecoil();
  // Every clip hold, kept node, root and the model; safe on a half-built
  // character and when run twice.
  void ReleaseGraph();
  // The world entry while it belongs to the current world.
  WORLD_ENTRY* GetLiveEntry() const;

  // ---- model and world ----
  std::unique_ptr<SCENE_NODE> m_Model;
  SCENE_NODE* m_HeadBone = nullptr;
  WORLD_ENTRY* m_WorldEntry = nullptr;
  WORLD* m_EntryWorld = nullptr;
  std::string m_HeadObjectName;
  PROPERTY* m_Head = nullptr;
  PROPERTY* m_TorsoObject = nullptr;
  PROPERTY* m_LegsObject = nullptr;
  PROPERTY* m_CurrentActivityProperty = nullptr;
  PROPERTY* m_IdleAnimation = nullptr;
  PROPERTY* m_UnscaledHeight = nullptr;
  PROPERTY* m_UnscaledRadius = nullptr;
  // "Unscaled Radius" as steering reads it, for every neighbour in every
  // frame: a dataset gives it as text, parsed again only when that changes.
  mutable std::string m_RadiusText;
  mutable float m_RadiusFromText = 0.0f;
  mutable bool m_HasRadiusText = false;
  PROPERTY* m_UseHeadController = nullptr;
  PROPERTY* m_RecoilAnimation = nullptr;

  // ---- the animation graph (nodes the character keeps: auto-delete off) ----
  EMPTY_NODE* m_Roots[CHARACTER_ROOT_COUNT] = {};
  std::unique_ptr<BLEND_MAP> m_BlendMap;
  ANIM_CLIP* m_IdleClip = nullptr;
  CYCLE_NODE* m_IdleNode = nullptr;
  ANIM_CLIP* m_RecoilClip = nullptr;
  CLIP_NODE* m_RecoilNode = nullptr;
  float m_RecoilTimer = 0.0f;
  int32_t m_RecoilPlaying = 0;
  ANIM_CLIP* m_WalkClip = nullptr;
  CYCLE_NODE* m_WalkNode = nullptr;
  TIMEWARP_NODE* m_WalkTimeWarp = nullptr;
  LOWERBODYADJUST_NODE* m_LowerBodyAdjust = nullptr;
  UPPERBODYADJUST_NODE* m_UpperBodyAdjust = nullptr;
  HEADCONTROL_NODE* m_HeadControl = nullptr;
  VECTOR3 m_LookPoint;
  float m_LookTimer = 0.0f;
  float m_RandomLookTimer = 0.0f;
  GAME_ENTITY* m_LookTarget = nullptr;
  // The head look's list of what stands near, kept so that each frame's
  // query does not allocate it again.
  POINTER_ARRAY<GAME_OBJECT> m_Nearby;
  std::string m_BlinkName;
  ANIM_CLIP* m_BlinkClip = nullptr;
  CLIP_NODE* m_BlinkNode = nullptr;
  RANDOM_NODE* m_BlinkChooser = nullptr;
  std::string m_TurnNames[CHARACTER_TURN_COUNT];
  POINTER_ARRAY<ANIM_CLIP> m_TurnClips;
  POINTER_ARRAY<CLIP_NODE> m_TurnNodes;
  // The same clip nodes as the turn node takes them (it borrows the list).
  POINTER_ARRAY<ANIM_NODE> m_TurnSet;
  TURN_NODE* m_TurnNode = nullptr;

  // ---- carried items: constructed with the character, never given limits ----
  INVENTORY m_Inventory{this};

  // ---- weapon, activities, behaviours ----
  // The character's own weapon: not in the game's lists; released on Destroy.
  GAME_ENTITY* m_Weapon = nullptr;
  CHARACTER_ACTIVITY* m_Activities[CHARACTER_ACTIVITY_COUNT] = {};
  int32_t m_CurrentActivity = 0;
  int32_t m_PreviousActivity = 0;
  CHARACTER_BEHAVIOUR* m_Behaviours[CHARACTER_BEHAVIOUR_COUNT] = {};

  // ---- walking and speech ----
  PROPERTY* m_WalkStyle = nullptr;
  PROPERTY* m_AlternativeWalk = nullptr;
  PROPERTY* m_WalkWarping = nullptr;
  PROPERTY* m_WalkBlend = nullptr;
  PROPERTY* m_MaxSpeed = nullptr;
  PROPERTY* m_Spoken = nullptr;
  PROPERTY* m_Heard = nullptr;
  PROPERTY* m_UseBlendMap = nullptr;
  int32_t m_Walking = 0;
  std::string m_SpeechText;
  std::string m_VisemeNames[CHARACTER_VISEME_COUNT];
  VISEME_NODE* m_VisemeNode = nullptr;
  std::unique_ptr<SPEECH_TIMING_EVENT[]> m_SpeechTimings;
  int32_t m_SpeechTimingCount = 0;
};
