#pragma once
// SPECIAL_EFFECT: a prop without a mesh of its own that shows one of twelve
// built-in effects, chosen by its "State" text (case ignored), through a
// PARTICLE_EFFECT serving as its scene node. Most effects also light their
// surroundings with a flickering or pulsing light. Effects fade in when they
// enter the world or are activated, fade out when deactivated, and can ride
// on another world object ("Attached To"), keeping the offset and turn they
// had relative to it when the name was bound.

#include "render/dynamic_light.h" // first: it orders the file reader before the device types

#include "core/name_reference.h"
#include "objects/prop.h"

class PARTICLE_EFFECT;
class POINT_SPRITE_EMITTER;

// The effect types, in the order of their "State" texts.
enum SPECIAL_EFFECT_TYPE : int
{
  EFFECT_DEFAULT = 0,
  EFFECT_TELEPORTER = 1,
  EFFECT_SMOKE = 2,
  EFFECT_ELECTRICITY = 3,
  EFFECT_FIREBALL = 4,
  EFFECT_BONFIRE = 5,
  EFFECT_STEAM = 6,
  EFFECT_MIST = 7,
  EFFECT_SLIME_BUBBLES = 8,
  EFFECT_FOUNTAIN = 9,
  EFFECT_MAGIC = 10,
  EFFECT_EXPLOSION = 11,
  EFFECT_TYPE_COUNT = 12,
  // A "State" text that names no effect.
  EFFECT_UNKNOWN = 13,
};

// The "State" texts by effect type.
extern const char* const SPECIAL_EFFECT_NAMES[EFFECT_TYPE_COUNT];

// Fade states.
enum SPECIAL_EFFECT_FADE : int
{
  EFFECT_FADE_ON = 0,
  EFFECT_FADE_IN = 1,
  EFFECT_FADE_OUT = 2,
  EFFECT_FADE_OFF = 3,
};

// Flags of an effect's world entry: not lit, not met by sweeps, and ray
// queries ask the node itself.
constexpr int32_t SPECIAL_EFFECT_ENTRY_FLAGS = 0x6400;
// Where a fading effect moves its spawn point so that no new particle shows.
constexpr float SPECIAL_EFFECT_OUT_OF_SIGHT = 3.4028235e38f;
// The teleporter's ribbon grows and shrinks over this many seconds.
constexpr float TELEPORTER_FADE_TIME = 0.5f;
// The explosion's burst: three children below its node.
constexpr int EXPLOSION_CHILD_COUNT = 3;

class SPECIAL_EFFECT : public PROP
{
public:
  explicit SPECIAL_EFFECT(GAME* game);

  // ---- GAME_OBJECT and GAME_ENTITY ----
  // The prop's model steps with the effect as the model, "Scale" hidden and
  // "Attached To" declared and watched.
  bool Initialise() override;
  void Destroy() override;
  int GetKind() const override { return KIND_SPECIAL_EFFECT; }
  // The fade and the effect's animation, the entity update, then following
  // the attached object. No movement of its own.
  bool Update(float seconds) override;
  // Only the controllers' markers: an effect shows none of its own.
  void ShowMarkers() override;
  void HideMarkers() override;
  bool HasMarker() const override { return false; }
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;
  bool AddToWorld() override;
  bool RemoveFromWorld() override;
  bool OnActivated() override;
  bool OnDeactivated() override;
  // The node's scale and "ActualScale"; the effect stays where it is.
  void SetScale(const VECTOR3& scale, int keepOnGround) override;
  void OnReferenceBound(NAME_REFERENCE* reference) override;

  // ---- the placement's answers ----
  // The effect's own position (its node may stand out of sight while it
  // fades out).
  void SetPosition(const VECTOR3& position) override;
  void GetPosition(VECTOR3& out) const override;
  using GAME_ENTITY::GetPosition;
  // The position plus and minus the type's half size; always true.
  bool GetBoundingBox(VECTOR3& minimum, VECTOR3& maximum) const override;

  // ---- effects ----
  // Makes the effect named by "State" instead of loading a file.
  SCENE_NODE* LoadModel(const char* fileName) override;
  // The effect node of a type text (case ignored; owned by the caller), or
  // null with the message.
  PARTICLE_EFFECT* CreateSpecialEffect(const char* typeText);
  // "Attached To" gets "Please choose..." and the game's world objects.
  void FillPropertyChoices(PROPERTY* property);
  void SetFadeState(int state);
  void FollowAttachedObject();

  int GetEffectType() const { return m_EffectType; }
  int GetFadeState() const { return m_FadeState; }
  float GetFadeClock() const { return m_FadeClock; }
  // The fade level of the last update (0 to 1).
  float GetLevel() const { return m_Level; }
  DYNAMIC_LIGHT& GetLight() { return m_Light; }
  const DYNAMIC_LIGHT& GetLight() const { return m_Light; }
  PARTICLE_EFFECT* GetEffectNode() const;
  // The object "Attached To" names when it is another world object.
  GAME_ENTITY* GetAttachedEntity() const;
  const VECTOR3& GetAttachmentOffset() const { return m_AttachmentOffset; }

  // The type of a "State" text (case ignored); EFFECT_UNKNOWN for none.
  static int FindEffectType(const char* text);
  // Whether the type's light joins the world's dynamic lights.
  static bool HasWorldLight(int type);
  // Half the side of the type's bounding box.
  static float GetHalfSize(int type);

protected:
  ~SPECIAL_EFFECT() override;

private:
  // A frame of the effect in the world: its animation, fade and light.
  void Animate();
  // The staged burst of the explosion; u and c as its clock gives them.
  void StageExplosion();
  // The light's colours and range of the effect type for this frame.
  void SetTypeLight(const VECTOR3& position);
  // The sprite emitter of the effect node; null for other emitters.
  POINT_SPRITE_EMITTER* GetSprites() const;
  // Takes the light out of the world it was added to, when that is still
  // the scene.
  void WithdrawLight();

  int m_EffectType = EFFECT_DEFAULT;
  DYNAMIC_LIGHT m_Light;
  int m_FadeState = EFFECT_FADE_OFF;
  float m_FadeClock = 0.0f;
  float m_Level = 0.0f;
  bool m_LightOn = false;
  float m_LightRange = 0.0f;
  D3DCOLORVALUE m_Diffuse{};
  D3DCOLORVALUE m_Specular{};
  D3DCOLORVALUE m_Ambient{};
  // The world the light was added to (null when in none).
  WORLD* m_LightWorld = nullptr;
  VECTOR3 m_EffectPosition;
  PROPERTY* m_AttachedToProperty = nullptr;
  NAME_REFERENCE m_AttachedTo{this};
  VECTOR3 m_AttachmentOffset;
  MATRIX m_AttachmentTurn;
};
