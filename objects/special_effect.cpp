// Special effects: the twelve built-in effects, their lights, the fades that
// bring them in and out of the world, the explosion's staged burst and the
// ride on an attached object.
#include "objects/special_effect.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <strings.h>

#include "app/app_frame.h"
#include "core/property.h"
#include "game/choice_lists.h"
#include "game/dataset.h"
#include "game/game.h"
#include "objects/lightning_emitter.h"
#include "objects/particle_effect.h"
#include "objects/ribbon_emitters.h"
#include "render/renderer.h"
#include "scene/scene_node.h"
#include "world/world.h"
#include "world/world_entry.h"
#include "world/world_materials.h"

// Builds a particle node for the effect type that the "State" text names, then drives its
// parameters, light and fades. LoadModel creates the node as the object's model, AddToWorld enters
// it with its light and starts the fade in, and Update runs Animate and then the ride on the
// attached object. Fade state and fade clock are shared by these steps: SetFadeState restarts the
// clock, StepFade turns it into a level, and Animate scales the light by that level.
// m_EffectPosition holds the true place, because a sprite node may stand out of sight while it
// fades out.
const char* const SPECIAL_EFFECT_NAMES[EFFECT_TYPE_COUNT] = {
    "Default", "Teleporter", "Smoke",        "Electricity", "Fireball", "Bonfire",
    "Steam",   "Mist",       "SlimeBubbles", "Fountain",    "Magic",    "Explosion",
};

namespace
{
// The %s takes the type text, so this is passed as a format together with that text.
constexpr const char* NO_EMITTER_MESSAGE =
    "SPECIAL_EFFECT Error: EFFECTOBJECT was created, but EFFECT pointer was NULL\n"
    "Failed to create special effect of type \"%s\"";

// The dataset's particle textures the effects use.
constexpr int SPRITE_TEXTURE = 0;
// This number picks the texture through GetDatasetParticleTexture, while the file names below go
// into the list of required files; number and name must stay in step.
constexpr int CLOUD_TEXTURE = 3;
constexpr const char* SPRITE_TEXTURE_NAME = "pointsprite.tga";
constexpr const char* CLOUD_TEXTURE_NAME = "pointsprite_clouds2.tga";

constexpr uint32_t ELECTRICITY_COLOUR = 0x202020FF;
// With ONE the picture behind a sprite is kept in full and the sprite adds light to it; with
// INVSRCALPHA the sprite's alpha covers what is behind.
constexpr int DEST_BLEND_ONE = 2;          // D3DBLEND_ONE
constexpr int DEST_BLEND_INVSRCALPHA = 6;  // D3DBLEND_INVSRCALPHA

// Where Animate puts a sprite node during its fade out, so that new particles are born out of view
// while the old ones live on.
const VECTOR3 OUT_OF_SIGHT(SPECIAL_EFFECT_OUT_OF_SIGHT, SPECIAL_EFFECT_OUT_OF_SIGHT, SPECIAL_EFFECT_OUT_OF_SIGHT);

D3DCOLORVALUE Colour(float r, float g, float b, float a)
{
  return D3DCOLORVALUE{r, g, b, a};
}

// The sprite parameters of each particle type; the defaults stay where a
// type names nothing.
const SPRITE_PARAMETERS SMOKE{.m_BirthColour = {4.0f, 2.0f, 1.0f, 0.25f},
                              .m_DeathColour = {0.5f, 0.5f, 0.5f, 0.0f},
                              .m_BaseVelocity = VECTOR3(0.0f, 1.0f, 0.0f),
                              .m_VelocitySpread = VECTOR3(0.25f, 0.25f, 0.25f),
                              .m_SpawnExtent = VECTOR3(),
                              .m_SpawnInterval = 0.01f,
                              .m_VelocityJitter = 1.0f,
                              .m_PositionJitter = 0.0f,
                              .m_Gravity = 0.1f,
                              .m_Damping = -1.0f,
                              .m_PointSize = 1.0f,
                              .m_DestBlend = DEST_BLEND_INVSRCALPHA};

// Used for the fireball itself and as the starting values of the explosion's children. The spawn
// interval also sets the fade time, as Animate multiplies it by the ring size: 0.005 fades in half
// the time of the smoke's 0.01.
const SPRITE_PARAMETERS FIREBALL{.m_BirthColour = {0.75f, 0.5f, 0.25f, 1.0f},
                                 .m_DeathColour = {-2.0f, -3.0f, -4.0f, 0.0f},
                                 .m_BaseVelocity = VECTOR3(),
                                 .m_VelocitySpread = VECTOR3(0.5f, 0.5f, 0.5f),
                                 .m_SpawnExtent = VECTOR3(),
                                 .m_SpawnInterval = 0.005f,
                                 .m_VelocityJitter = 10.0f,
                                 .m_PositionJitter = 0.0f,
                                 .m_Gravity = 5.0f,
                                 .m_Damping = -0.5f,
                                 .m_PointSize = 1.0f,
                                 .m_DestBlend = DEST_BLEND_ONE};

// The base velocity here is just a start; Animate replaces it with the draught on each update in
// the world.
const SPRITE_PARAMETERS BONFIRE{.m_BirthColour = {1.0f, 0.75f, 0.5f, 1.0f},
                                .m_DeathColour = {1.0f, 0.0f, -5.0f, 0.25f},
                                .m_BaseVelocity = VECTOR3(),
                                .m_VelocitySpread = VECTOR3(),
                                .m_SpawnExtent = VECTOR3(0.25f, 0.25f, 0.25f),
                                .m_SpawnInterval = 0.003f,
                                .m_VelocityJitter = 1.0f,
                                .m_PositionJitter = 0.0f,
                                .m_Gravity = 1.0f,
                                .m_Damping = 2.0f,
                                .m_PointSize = 2.0f,
                                .m_DestBlend = DEST_BLEND_ONE};

const SPRITE_PARAMETERS STEAM{.m_BirthColour = {1.0f, 1.0f, 1.0f, 0.15f},
                              .m_DeathColour = {1.0f, 1.0f, 1.0f, 0.0f},
                              .m_BaseVelocity = VECTOR3(0.0f, 0.5f, 0.0f),
                              .m_VelocitySpread = VECTOR3(0.5f, 0.5f, 0.5f),
                              .m_SpawnExtent = VECTOR3(),
                              .m_SpawnInterval = 0.01f,
                              .m_VelocityJitter = 2.0f,
                              .m_PositionJitter = 0.0f,
                              .m_Gravity = 0.2f,
                              .m_Damping = -1.0f,
                              .m_PointSize = 1.0f,
                              .m_DestBlend = DEST_BLEND_ONE};

// Birth and death colours are equal, alpha included, so a particle does not dim as it ages.
const SPRITE_PARAMETERS MIST{.m_BirthColour = {1.0f, 1.0f, 1.0f, 0.15f},
                             .m_DeathColour = {1.0f, 1.0f, 1.0f, 0.15f},
                             .m_BaseVelocity = VECTOR3(),
                             .m_VelocitySpread = VECTOR3(),
                             .m_SpawnExtent = VECTOR3(3.0f, 0.0f, 3.0f),
                             .m_SpawnInterval = 0.01f,
                             .m_VelocityJitter = 2.0f,
                             .m_PositionJitter = 0.0f,
                             .m_Gravity = 0.0f,
                             .m_Damping = 0.0f,
                             .m_PointSize = 5.0f,
                             .m_DestBlend = DEST_BLEND_ONE};

// The shortest spawn interval of these sets, hence the shortest fade; it is also the one set that
// names alpha test and depth write.
const SPRITE_PARAMETERS SLIME_BUBBLES{.m_BirthColour = {0.5f, 2.0f, 0.5f, 1.0f},
                                      .m_DeathColour = {-1.0f, 1.0f, -2.0f, 0.5f},
                                      .m_BaseVelocity = VECTOR3(),
                                      .m_VelocitySpread = VECTOR3(0.25f, 0.0f, 0.25f),
                                      .m_SpawnExtent = VECTOR3(0.5f, 0.0f, 0.5f),
                                      .m_SpawnInterval = 0.0015f,
                                      .m_VelocityJitter = 0.0f,
                                      .m_PositionJitter = 0.1f,
                                      .m_Gravity = 0.0f,
                                      .m_Damping = 2.0f,
                                      .m_PointSize = 1.0f,
                                      .m_DestBlend = DEST_BLEND_INVSRCALPHA,
                                      .m_AlphaTest = 1,
                                      .m_DepthWrite = 1};

// The one set with negative gravity, which works against the upward base velocity of 5.
const SPRITE_PARAMETERS FOUNTAIN{.m_BirthColour = {1.0f, 1.0f, 1.0f, 0.5f},
                                 .m_DeathColour = {0.0f, 0.0f, 0.0f, 0.1f},
                                 .m_BaseVelocity = VECTOR3(0.0f, 5.0f, 0.0f),
                                 .m_VelocitySpread = VECTOR3(0.5f, 0.0f, 0.5f),
                                 .m_SpawnExtent = VECTOR3(0.001f, 0.0f, 0.001f),
                                 .m_SpawnInterval = 0.003f,
                                 .m_VelocityJitter = 1.0f,
                                 .m_PositionJitter = 0.0f,
                                 .m_Gravity = -10.0f,
                                 .m_Damping = 0.0f,
                                 .m_PointSize = 0.25f,
                                 .m_DestBlend = DEST_BLEND_INVSRCALPHA};

const SPRITE_PARAMETERS MAGIC{.m_BirthColour = {1.0f, 1.0f, 0.0f, 1.0f},
                              .m_DeathColour = {1.0f, 0.0f, 1.0f, 0.0f},
                              .m_BaseVelocity = VECTOR3(),
                              .m_VelocitySpread = VECTOR3(0.0f, 0.5f, 0.0f),
                              .m_SpawnExtent = VECTOR3(0.25f, 0.25f, 0.25f),
                              .m_SpawnInterval = 0.002f,
                              .m_VelocityJitter = 0.0f,
                              .m_PositionJitter = 0.0f,
                              .m_Gravity = 0.0f,
                              .m_Damping = 0.5f,
                              .m_PointSize = 0.5f,
                              .m_DestBlend = DEST_BLEND_ONE};

// A point-sprite node of the given parameters and texture, its colour table
// built; null (with the message) when it has no emitter.
std::unique_ptr<PARTICLE_EFFECT> MakeSpriteNode(const SPRITE_PARAMETERS* parameters, int texture,
                                                const char* typeText)
{
  // A failed allocation and a node without a sprite emitter take the same way out below: a message
  // and null.
  std::unique_ptr<PARTICLE_EFFECT> node(new (std::nothrow) PARTICLE_EFFECT(PARTICLE_TYPE_POINT_SPRITES));
  POINT_SPRITE_EMITTER* sprites = node ? node->GetSpriteEmitter() : nullptr;
  if (!sprites)
  {
    APP_FRAME::ReportError(NO_EMITTER_MESSAGE, typeText);
    return nullptr;
  }
  // The cast copies the parameter part of the emitter and leaves the rest of it alone. Null
  // parameters keep the emitter's defaults.
  if (parameters)
    static_cast<SPRITE_PARAMETERS&>(*sprites) = *parameters;
  // Has to follow the copy above, since the texture is one of the copied parameters and would be
  // overwritten. A negative number means no texture.
  sprites->m_Texture = texture >= 0 ? GetDatasetParticleTexture(texture) : nullptr;
  // The table comes from the birth and death colours, so it is built after they are set;
  // StageExplosion rebuilds it whenever it changes them.
  sprites->BuildColourTable();
  return node;
}

// Tells which types fade by the lifetime of their particles and are parked out of sight while
// fading out. The teleporter has a fixed fade time instead, and a number outside the name table
// gives false.
bool IsSpriteType(int type)
{
  return type != EFFECT_TELEPORTER && type != EFFECT_ELECTRICITY && type >= 0 && type < EFFECT_TYPE_COUNT;
}

// The fade level when `t` of the fade has gone by (1 and more: all of it). A
// finished fade in leaves the effect on; a finished fade out takes it out of
// the world.
float StepFade(SPECIAL_EFFECT& effect, float t)
{
  if (effect.GetFadeState() == EFFECT_FADE_IN)
  {
    // SetFadeState also restarts the clock, so time in the "on" state counts from zero; the
    // explosion's main stage relies on that.
    if (t >= 1.0f)
      effect.SetFadeState(EFFECT_FADE_ON);
    return std::min(t, 1.0f);
  }
  if (effect.GetFadeState() == EFFECT_FADE_OUT)
  {
    // A quarter of the way through a fade out, t = 0.25, the level is 0.75.
    if (t < 1.0f)
      return 1.0f - t;
    // Removal sets the state to off and withdraws the light; Animate looks at the state afterwards
    // so as not to switch the light on again.
    effect.RemoveFromWorld();
    return 0.0f;
  }
  return 1.0f;
}
} // namespace

// ---- construction ----

SPECIAL_EFFECT::SPECIAL_EFFECT(GAME* game) : PROP(game)
{
  m_Light.m_WorldShadows = false;
  m_Light.m_ObjectShadows = false;
  // Nothing is lit before an update has placed the light.
  m_Light.m_Enabled = false;
}

SPECIAL_EFFECT::~SPECIAL_EFFECT()
{
  // The world must not keep a light that goes with this object.
  WithdrawLight();
}

// The remembered world is touched only while it is still the current scene, as the pointer to a
// replaced world may no longer be valid. A repeated call does no harm, which matters because
// removal, Destroy and the destructor each come through here.
void SPECIAL_EFFECT::WithdrawLight()
{
  if (m_LightWorld && m_LightWorld == GetScene())
    m_LightWorld->RemoveDynamicLight(&m_Light);
  m_LightWorld = nullptr;
  m_Light.m_Enabled = false;
}

// The index found is the type, so the order of the name table must match the type numbers. Case is
// ignored, and null ends the loop at once with EFFECT_UNKNOWN.
int SPECIAL_EFFECT::FindEffectType(const char* text)
{
  for (int type = 0; text && type < EFFECT_TYPE_COUNT; ++type)
    if (strcasecmp(text, SPECIAL_EFFECT_NAMES[type]) == 0)
      return type;
  return EFFECT_UNKNOWN;
}

// These are the types for which Animate turns the light on. A type added in one place needs the
// other too, or its light is registered but stays dark, or is lit without being in the world.
bool SPECIAL_EFFECT::HasWorldLight(int type)
{
  switch (type)
  {
  case EFFECT_TELEPORTER:
  case EFFECT_FIREBALL:
  case EFFECT_BONFIRE:
  case EFFECT_SLIME_BUBBLES:
  case EFFECT_MAGIC:
  case EFFECT_EXPLOSION:
    return true;
  default:
    return false;
  }
}

// Half the edge of the cube that GetBoundingBox reports: a bonfire's 0.5 gives a cube one unit
// wide. The object's scale does not enter into it.
float SPECIAL_EFFECT::GetHalfSize(int type)
{
  switch (type)
  {
  case EFFECT_TELEPORTER:
  case EFFECT_BONFIRE:
  case EFFECT_MAGIC:
    return 0.5f;
  case EFFECT_FIREBALL:
    return 0.2f;
  default:
    return 0.05f;
  }
}

// Null without a model or when the model is some other kind of node, so callers have to test it.
PARTICLE_EFFECT* SPECIAL_EFFECT::GetEffectNode() const
{
  return dynamic_cast<PARTICLE_EFFECT*>(m_Model.get());
}

POINT_SPRITE_EMITTER* SPECIAL_EFFECT::GetSprites() const
{
  PARTICLE_EFFECT* node = GetEffectNode();
  return node ? node->GetSpriteEmitter() : nullptr;
}

// Decides m_EffectType as well as making the node, and the type stays set even if the node then
// fails. The caller takes over the returned node; null means failure, and an unknown name is
// reported here.
PARTICLE_EFFECT* SPECIAL_EFFECT::CreateSpecialEffect(const char* typeText)
{
  const char* text = typeText ? typeText : "";
  m_EffectType = FindEffectType(text);
  if (m_EffectType == EFFECT_UNKNOWN)
  {
    APP_FRAME::ReportError("Failed to create special effect of type \"%s\"", text);
    return nullptr;
  }

  if (m_EffectType == EFFECT_TELEPORTER)
    return new (std::nothrow) PARTICLE_EFFECT(0);

  if (m_EffectType == EFFECT_ELECTRICITY)
  {
    // The node is accepted only if its emitter really is a lightning emitter, as the colour is set
    // through that type.
    std::unique_ptr<PARTICLE_EFFECT> node(new (std::nothrow) PARTICLE_EFFECT(4));
    auto* bolt = node ? dynamic_cast<LIGHTNING_EMITTER*>(node->GetEmitter()) : nullptr;
    if (!bolt)
    {
      APP_FRAME::ReportError(NO_EMITTER_MESSAGE, text);
      return nullptr;
    }
    bolt->m_Colour = ELECTRICITY_COLOUR;
    return node.release();
  }

  if (m_EffectType == EFFECT_EXPLOSION)
  {
    // The node keeps the default parameters and no texture; its burst is
    // three fireball-like children drawn with it.
    std::unique_ptr<PARTICLE_EFFECT> node = MakeSpriteNode(nullptr, -1, text);
    if (!node)
      return nullptr;
    for (int i = 0; i < EXPLOSION_CHILD_COUNT; ++i)
    {
      std::unique_ptr<PARTICLE_EFFECT> child = MakeSpriteNode(&FIREBALL, SPRITE_TEXTURE, text);
      if (!child)
        return nullptr;
      // The parent node takes the child from here on, so the local pointer gives it up first.
      // StageExplosion finds the children again by their index.
      child.release()->SetParent(node.get());
    }
    return node.release();
  }

  const SPRITE_PARAMETERS* parameters = nullptr;
  // The cloud texture is the starting choice; the types that draw with the plain sprite replace it
  // below. CollectRequiredFiles repeats this division and has to change along with it.
  int texture = CLOUD_TEXTURE;
  switch (m_EffectType)
  {
  case EFFECT_SMOKE: parameters = &SMOKE; break;
  case EFFECT_FIREBALL: parameters = &FIREBALL; break;
  case EFFECT_BONFIRE: parameters = &BONFIRE; break;
  case EFFECT_STEAM: parameters = &STEAM; break;
  case EFFECT_MIST: parameters = &MIST; break;
  case EFFECT_SLIME_BUBBLES: parameters = &SLIME_BUBBLES; texture = SPRITE_TEXTURE; break;
  case EFFECT_FOUNTAIN: parameters = &FOUNTAIN; texture = SPRITE_TEXTURE; break;
  case EFFECT_MAGIC: parameters = &MAGIC; texture = SPRITE_TEXTURE; break;
  // Parameters stay null here, so the emitter keeps its own default values.
  default: texture = SPRITE_TEXTURE; break; // "Default"
  }
  return MakeSpriteNode(parameters, texture, text).release();
}

SCENE_NODE* SPECIAL_EFFECT::LoadModel(const char* fileName)
{
  (void)fileName;
  // The file name plays no part: the text of "State" at this moment chooses the effect, so that
  // property must be found before the model is loaded. The copy keeps the text alive through the
  // call.
  const std::string state = m_StateProperty ? m_StateProperty->GetValue().AsText() : std::string();
  return CreateSpecialEffect(state.c_str());
}

// ---- initialisation ----

bool SPECIAL_EFFECT::Initialise()
{
  // The prop's start: palette entry, "State", then the effect as the model.
  if (!InitialiseModel("prop"))
    return false;
  // The effect is its own scene node: no root above it, as its particles
  // spawn at the node's own position.
  m_EffectPosition = ComputeInitialPosition();
  // The node is placed by hand from the stored position, which the attachment at the end of this
  // method needs as well.
  m_Model->SetPosition(m_EffectPosition);
  const float scale = m_ActualScale ? m_ActualScale->GetValue().AsFloat() : 1.0f;
  // A stored scale that is zero, negative or not finite is refused by SetScale, and the node keeps
  // the scale it had.
  SetScale(VECTOR3(scale, scale, scale), 0);
  m_Model->MarkChanged();

  if (m_Scale)
    m_Scale->SetFlags(m_Scale->GetFlags() | PROPERTY::HIDDEN);
  m_AttachedToProperty = GetProperties().AddDefault("Attached To", TYPED_VALUE(PLEASE_CHOOSE), 0);
  if (!m_AttachedToProperty)
  {
    ReportMissingProperty();
    return false;
  }
  m_AttachedTo.Attach(m_AttachedToProperty);
  m_AttachedToProperty->AddCallback(this);
  // If the name already leads to an object, the binding is handled by hand so that offset and turn
  // are taken from the starting position.
  if (GetAttachedEntity())
    OnReferenceBound(&m_AttachedTo);
  return RegisterMethods();
}

void SPECIAL_EFFECT::Destroy()
{
  // The base's Destroy ends with the object deleted.
  WithdrawLight();
  PROP::Destroy();
}

// Refuses a scale with any part that is not finite and above zero, leaving the old one. Only x is
// written back, so (2, 3, 4) scales the node by all three but stores 2.
void SPECIAL_EFFECT::SetScale(const VECTOR3& scale, int keepOnGround)
{
  (void)keepOnGround;
  if (!m_Model || !IsFinite(scale) || !(scale.x > 0.0f && scale.y > 0.0f && scale.z > 0.0f))
    return;
  m_Model->SetScale(scale);
  if (m_ActualScale)
    m_ActualScale->SetValue(TYPED_VALUE(scale.x));
  m_Model->MarkChanged();
}

// ---- placement ----

void SPECIAL_EFFECT::SetPosition(const VECTOR3& position)
{
  m_EffectPosition = UsablePosition(position);
  // A node standing out of sight while its particles die stays there, or
  // new particles would show where it was.
  const bool parked = IsSpriteType(m_EffectType) && m_FadeState == EFFECT_FADE_OUT && IsInWorld();
  if (m_Model && !parked)
    m_Model->SetPosition(m_EffectPosition);
  // Written even when the node is parked, so the properties show the true place and not the one
  // out of sight.
  WritePositionProperties(m_EffectPosition);
}

void SPECIAL_EFFECT::GetPosition(VECTOR3& out) const
{
  // The stored position is given instead of the node's own, which may be far away during a fade
  // out.
  if (m_Model)
    out = m_EffectPosition;
  else
    GAME_ENTITY::GetPosition(out);
}

bool SPECIAL_EFFECT::GetBoundingBox(VECTOR3& minimum, VECTOR3& maximum) const
{
  VECTOR3 position;
  GetPosition(position);
  // A fireball at (1, 2, 3) has a half size of 0.2 and so spans (0.8, 1.8, 2.8) to (1.2, 2.2,
  // 3.2).
  const float half = GetHalfSize(m_EffectType);
  const VECTOR3 extent(half, half, half);
  minimum = position - extent;
  maximum = position + extent;
  return true;
}

// ---- markers and files ----

void SPECIAL_EFFECT::ShowMarkers()
{
  // Only the controllers are told; the base class's version is not called.
  for (auto& controller : m_Controllers)
    if (controller)
      controller->ShowMarkers();
}

void SPECIAL_EFFECT::HideMarkers()
{
  for (auto& controller : m_Controllers)
    if (controller)
      controller->HideMarkers();
}

void SPECIAL_EFFECT::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  // The palette entry's object file and its kind's defaults.
  GAME_OBJECT::CollectRequiredFiles(names, sources);

  DATASET* dataset = GetApplicationDataset();
  FILEREADER* effects = dataset ? dataset->GetKindSource(PALETTE_EFFECT) : nullptr;
  // Goes by the type fixed when the node was created and does not read "State" again.
  switch (m_EffectType)
  {
  case EFFECT_DEFAULT:
  case EFFECT_SLIME_BUBBLES:
  case EFFECT_FOUNTAIN:
  case EFFECT_MAGIC:
    AddRequiredFile(names, sources, SPRITE_TEXTURE_NAME, effects);
    break;
  case EFFECT_ELECTRICITY:
  case EFFECT_UNKNOWN:
    break;
  case EFFECT_EXPLOSION:
    // Its burst draws with both textures: a packaged game needs them.
    AddRequiredFile(names, sources, SPRITE_TEXTURE_NAME, effects);
    AddRequiredFile(names, sources, CLOUD_TEXTURE_NAME, effects);
    break;
  // Teleporter, smoke, fireball, bonfire, steam and mist come here.
  default:
    // The cloud texture, or the plain one when the cloud is listed already.
    AddRequiredFile(names, sources, names.ContainsString(CLOUD_TEXTURE_NAME) ? SPRITE_TEXTURE_NAME : CLOUD_TEXTURE_NAME,
                    effects);
    break;
  }
  // What its controllers read (a sound, say) goes into a package too.
  for (auto& controller : m_Controllers)
    if (controller)
      controller->CollectRequiredFiles(names, sources);
}

void SPECIAL_EFFECT::FillPropertyChoices(PROPERTY* property)
{
  if (property && property == m_AttachedToProperty)
    FillWorldObjectChoices(property, this);
}

// ---- the world ----

bool SPECIAL_EFFECT::AddToWorld()
{
  WORLD* world = GetScene();
  if (!world)
    return false;
  // With a live entry this part is skipped, so a repeated call adds neither a second entry nor a
  // second light; it puts the node back in place and starts the fade in again.
  if (m_Model && !GetLiveEntry())
  {
    ForgetEntry();
    WORLD_ENTRY* entry = world->AddObject(m_Model.get(), 0, true);
    if (!entry)
    {
      APP_FRAME::ReportError("Failed to create editor world entry for special effect \"%s\"", GetLogName());
      return false;
    }
    m_WorldEntry = entry;
    m_EntryWorld = world;
    entry->m_Flags |= SPECIAL_EFFECT_ENTRY_FLAGS;
    entry->m_GameObject = static_cast<GAME_OBJECT*>(this);
    if (HasWorldLight(m_EffectType))
    {
      // The world keeps a pointer to the member light, so the world is remembered for
      // WithdrawLight to take it out again.
      world->AddDynamicLight(&m_Light);
      m_LightWorld = world;
    }
  }
  if (m_Model)
  {
    // Done for an existing entry too, which brings back a node that was parked. The world
    // transform is worked out at once, so it does not wait for the next update.
    m_Model->SetRotation(GetTransform());
    m_Model->SetPosition(m_EffectPosition);
    m_Model->MarkChanged();
    MATRIX parent;
    if (g_Renderer)
      g_Renderer->UpdateNodeWorldTransform(m_Model.get(), parent, GetSize());
    else
      m_Model->UpdateWorldTransform(parent, GetSize());
  }
  m_FadeState = EFFECT_FADE_IN;
  m_FadeClock = 0.0f;
  return GAME_ENTITY::AddToWorld();
}

bool SPECIAL_EFFECT::RemoveFromWorld()
{
  // If the base refuses, light and fade state stay as they were.
  if (!PROP::RemoveFromWorld())
    return false;
  WithdrawLight();
  // Set directly and not through SetFadeState, which would call this method again for the off
  // state.
  m_FadeState = EFFECT_FADE_OFF;
  m_FadeClock = 0.0f;
  return true;
}

void SPECIAL_EFFECT::SetFadeState(int state)
{
  // The clock counts seconds within the current state, so it restarts even when the same state is
  // set again.
  m_FadeState = state;
  m_FadeClock = 0.0f;
  if (state == EFFECT_FADE_OFF)
  {
    if (IsInWorld())
      RemoveFromWorld();
    return;
  }
  // An effect already in the world keeps the state just stored. Otherwise AddToWorld runs and,
  // once it succeeds, leaves the state at fade in, whatever was asked for.
  if (WORLD_ENTRY* entry = GetLiveEntry())
    entry->m_Solid = 1;
  else
    AddToWorld();
}

bool SPECIAL_EFFECT::OnActivated()
{
  // Only an effect that is off fades in. One caught in the middle of a fade goes straight to fully
  // on, and its next Animate brings a parked node back.
  SetFadeState(m_FadeState == EFFECT_FADE_OFF ? EFFECT_FADE_IN : EFFECT_FADE_ON);
  return true;
}

bool SPECIAL_EFFECT::OnDeactivated()
{
  // Only an effect that is fully on fades out; in the middle of a fade it is removed at once, so a
  // second deactivation cuts the fade out short.
  SetFadeState(m_FadeState == EFFECT_FADE_ON ? EFFECT_FADE_OUT : EFFECT_FADE_OFF);
  return true;
}

// ---- per frame ----

bool SPECIAL_EFFECT::Update(float seconds)
{
  // A broken frame time would stop every fade for good.
  if (!std::isfinite(seconds) || seconds < 0.0f)
    seconds = 0.0f;
  // Advanced before Animate, so the fade seen this frame already includes this frame's time.
  m_FadeClock += seconds;
  if (IsInWorld() && m_Model)
    Animate();
  else
    m_Light.m_Enabled = false;
  if (!GAME_ENTITY::Update(seconds))
    return false;
  // Runs after Animate, so the node moves now but the light catches up on the next update.
  FollowAttachedObject();
  return true;
}

void SPECIAL_EFFECT::Animate()
{
  const VECTOR3 position = m_EffectPosition;
  float level = 1.0f;
  m_LightOn = false;
  const float clock = m_FadeClock;

  switch (m_EffectType)
  {
  case EFFECT_TELEPORTER:
  {
    // The level serves as the ribbon's radius too: it grows from 0 to 1 on the way in and shrinks
    // back on the way out.
    level = StepFade(*this, clock / TELEPORTER_FADE_TIME);
    if (PARTICLE_EFFECT* node = GetEffectNode())
      if (auto* ribbon = dynamic_cast<RIBBON_EMITTER*>(node->GetEmitter()))
        ribbon->SetRadius(level);
    m_LightOn = true;
    SetTypeLight(position);
    break;
  }
  case EFFECT_ELECTRICITY:
    if (PARTICLE_EFFECT* node = GetEffectNode())
      if (auto* bolt = dynamic_cast<LIGHTNING_EMITTER*>(node->GetEmitter()))
        bolt->m_Origin = position;
    break;
  case EFFECT_FIREBALL:
  case EFFECT_SLIME_BUBBLES:
  case EFFECT_MAGIC:
    m_LightOn = true;
    SetTypeLight(position);
    break;
  case EFFECT_BONFIRE:
  {
    m_LightOn = true;
    SetTypeLight(position);
    // A wandering draught.
    if (POINT_SPRITE_EMITTER* sprites = GetSprites())
    {
      // Gives just the direction, which wanders with the clock; its length is replaced below. At
      // clock 1 it is about (0.34, 0, 0.04).
      VECTOR3 draught(std::sin(std::fmod(clock, 2.0f)) - 0.5f, std::fmod(clock, 1.0f), std::cos(clock) - 0.5f);
      const float length = draught.Length();
      // The strength swings between 0 and 0.2; at clock 1 it is about 0.17. The test for zero
      // length below avoids a division by zero.
      const float wanted = std::fabs(std::sin(clock)) * 0.2f;
      sprites->m_BaseVelocity = length > 0.0f ? draught * (wanted / length) : VECTOR3();
    }
    break;
  }
  case EFFECT_EXPLOSION:
    m_LightOn = true;
    StageExplosion();
    break;
  default:
    break;
  }

  if (IsSpriteType(m_EffectType) && IsInWorld())
  {
    POINT_SPRITE_EMITTER* sprites = GetSprites();
    // The time in which the ring of particles is filled once, taken as the length of the fade. The
    // explosion shortens its interval as its clock runs, so its fades end sooner than the first
    // value suggests. The clock is read afresh below because StageExplosion may just have
    // restarted it.
    const float lifetime = sprites ? sprites->m_SpawnInterval * float(PARTICLE_RING_SIZE) : 0.0f;
    // Without a usable lifetime the fade is over at once.
    const float t = lifetime > 0.0f && std::isfinite(lifetime) ? m_FadeClock / lifetime : 1.0f;
    // While fading out no new particle shows.
    const VECTOR3 at = m_FadeState == EFFECT_FADE_OUT && t < 1.0f ? OUT_OF_SIGHT : position;
    // Called after the place is chosen, since it can change the state or remove the effect. When a
    // fade out ends, t has reached 1, so the node returns to its true place.
    level = StepFade(*this, t);
    if (m_Model)
    {
      m_Model->SetPosition(at);
      m_Model->MarkChanged();
    }
  }

  // StepFade may have removed the effect just now; without this the light would be enabled again
  // after it was withdrawn.
  if (m_FadeState == EFFECT_FADE_OFF)
    m_LightOn = false;
  m_Level = level;
  m_Light.m_Enabled = m_LightOn;
  // Range and colours shrink together with the fade: magic's range of 1.5 becomes 0.75 at half
  // level.
  if (m_LightOn)
    m_Light.SetPoint(position, m_LightRange * level, ScaleColourValue(m_Diffuse, level), ScaleColourValue(m_Specular, level),
                     ScaleColourValue(m_Ambient, level), 0.0f, 1.0f, 0.0f);
}

// Sets the light at full strength; Animate applies the fade level afterwards. Position enters the
// waves so that effects in different places need not pulse together.
void SPECIAL_EFFECT::SetTypeLight(const VECTOR3& position)
{
  const float clock = m_FadeClock;
  switch (m_EffectType)
  {
  case EFFECT_TELEPORTER:
  {
    // A very slow phase: a full colour cycle takes 2 pi / 0.0125, about 503 seconds. Halving the
    // sine and adding 0.5 keeps each channel between 0 and 1.
    const float a = clock * 0.0125f;
    m_LightRange = 2.0f;
    m_Diffuse = Colour(0.5f * std::sin(position.x + a) + 0.5f, 0.5f * std::sin(position.y + a) + 0.5f,
                       0.5f * std::sin(position.z + a) + 0.5f, 0.5f * std::sin(a) + 0.5f);
    m_Specular = ScaleColourValue(m_Diffuse, 0.5f);
    m_Ambient = Colour(0.0f, 0.0f, 0.0f, 0.0f);
    break;
  }
  case EFFECT_FIREBALL:
  case EFFECT_BONFIRE:
  {
    // Flickers between 0.75 and 1, faster the further the effect lies from x = 0; exactly there it
    // stays at 0.875.
    const float f = 0.125f * std::sin(std::fabs(position.x) * clock) + 0.875f;
    m_LightRange = m_EffectType == EFFECT_BONFIRE ? 4.0f : 2.0f;
    m_Diffuse = Colour(f, 0.5f, 0.0f, 1.0f);
    m_Specular = ScaleColourValue(m_Diffuse, 0.2f);
    m_Ambient = Colour(1.0f, 0.5f, 0.5f, 1.0f);
    break;
  }
  case EFFECT_SLIME_BUBBLES:
  {
    // Starts at 0.75 and stays between 0.5 and 1. Dividing by at least 2500 makes the change very
    // slow.
    const float g = 0.25f * std::sin(clock / (std::fabs(position.x) + 2500.0f)) + 0.75f;
    m_LightRange = 1.5f;
    m_Diffuse = Colour(0.0f, g, 0.0f, 1.0f);
    m_Specular = ScaleColourValue(m_Diffuse, 0.2f);
    m_Ambient = Colour(0.0f, 0.5f, 0.0f, 1.0f);
    break;
  }
  case EFFECT_MAGIC:
    m_LightRange = 1.5f;
    m_Diffuse = Colour(1.0f, 0.5f, 1.0f, 1.0f);
    m_Specular = ScaleColourValue(m_Diffuse, 0.2f);
    m_Ambient = Colour(1.0f, 1.0f, 0.0f, 1.0f);
    break;
  default:
    break;
  }
}

void SPECIAL_EFFECT::StageExplosion()
{
  // Seconds within the current stage: fade in, on and fade out each start again from 0, and the
  // values below are functions of this time.
  const float c = m_FadeClock;
  // Past one second the parameters are left alone. Only the "on" stage moves on from here; the
  // fades are ended by StepFade.
  if (c >= 1.0f)
  {
    // The burst is over: it fades out by itself.
    if (m_FadeState == EFFECT_FADE_ON)
      SetFadeState(EFFECT_FADE_OUT);
    return;
  }
  // Falls from 1 towards 0 but stays above it, as c is below 1 here; that keeps the parent's spawn
  // interval, and with it the fade time, above zero.
  const float u = 1.0f - c;
  const VECTOR3 position = m_EffectPosition;
  POINT_SPRITE_EMITTER* parent = GetSprites();
  const bool fadingOut = m_FadeState == EFFECT_FADE_OUT;

  if (parent)
  {
    SPRITE_PARAMETERS& p = *parent;
    if (!fadingOut)
    {
      // Blue drains away with time: 1.3 at the start and 0.8 at c = 0.5, where the death colour's
      // blue is -8.
      SetColourFloats(p.m_BirthColour, 1.3f, 0.3f, 1.3f - c, 1.0f);
      SetColourFloats(p.m_DeathColour, 0.0f, -1.0f, -10.0f * (1.3f - c), 0.0f);
      p.m_BaseVelocity = VECTOR3(0.0f, 5.0f * c, 0.0f);
      p.m_VelocitySpread = VECTOR3(2.0f * u + 1.0f, 2.0f * u + 1.0f, 2.0f * u + 1.0f);
      p.m_PositionJitter = 0.0f;
      p.m_Gravity = m_FadeState == EFFECT_FADE_IN ? c * 0.5f : 4.0f;
      p.m_Damping = c;
      // The parent node was created without a texture, so it gets one here before it is of use.
      p.m_Texture = GetDatasetParticleTexture(CLOUD_TEXTURE);
      p.m_PointSize = c + 4.0f;
      p.m_PointScaleC = 25.0f;
      p.m_SpawnInterval = u * 0.01f;
      p.m_DestBlend = DEST_BLEND_ONE;
    }
    else
    {
      // Point size, position jitter and texture are not set in this stage and carry over from the
      // one before.
      SetColourFloats(p.m_BirthColour, 1.0f, 1.0f, 1.0f, u);
      SetColourFloats(p.m_DeathColour, 0.0f, -1.0f, -10.0f, 0.0f);
      p.m_BaseVelocity = VECTOR3();
      p.m_VelocitySpread = VECTOR3(c, c, c);
      p.m_Gravity = c * 0.5f;
      p.m_VelocityJitter = 10.0f * c;
      p.m_PointScaleC = 25.0f;
      p.m_SpawnInterval = u * 0.01f;
      p.m_Damping = c;
      p.m_DestBlend = DEST_BLEND_ONE;
    }
  }
  if (!fadingOut)
  {
    // A flash that dies down within the stage: at c = 0.25 the range is 4.5 and the colour (7.5,
    // 3.75, 0.75). Animate still multiplies this by the fade level.
    m_LightRange = 6.0f * u;
    m_Diffuse = Colour(10.0f * u, 5.0f * u, u, 1.0f);
  }
  else
  {
    // Steady values, dimmed by the fade level alone.
    m_LightRange = 1.0f;
    m_Diffuse = Colour(1.0f, 0.5f, 0.0f, 1.0f);
  }
  m_Specular = m_Diffuse;
  m_Ambient = m_Diffuse;

  PARTICLE_EFFECT* node = GetEffectNode();
  // Bounded by the real child count as well as the expected one, and a child of another kind is
  // skipped.
  for (int i = 0; node && i < node->GetChildCount() && i < EXPLOSION_CHILD_COUNT; ++i)
  {
    auto* childNode = dynamic_cast<PARTICLE_EFFECT*>(node->GetChild(i));
    POINT_SPRITE_EMITTER* child = childNode ? childNode->GetSpriteEmitter() : nullptr;
    if (!child)
      continue;
    SPRITE_PARAMETERS& p = *child;
    p.m_PointScaleC = 10.0f;
    p.m_VelocityJitter = 10.0f;
    VECTOR3 at = position;
    if (m_FadeState == EFFECT_FADE_IN)
    {
      // The children swell from nothing: at c = 0.5 the alpha is 0.5, the spawn extent 0.25 and
      // the point size 1.
      p.m_BaseVelocity = VECTOR3();
      p.m_VelocityJitter = 10.0f * c;
      p.m_DestBlend = DEST_BLEND_ONE;
      p.m_SpawnInterval = 0.1f;
      p.m_VelocitySpread = VECTOR3(0.2f, 0.2f, 0.2f);
      SetColourFloats(p.m_BirthColour, 0.75f, 0.5f, 0.25f, c);
      SetColourFloats(p.m_DeathColour, -2.0f, -3.0f, -4.0f, 0.0f);
      p.m_SpawnExtent = VECTOR3(c * c, c * c, c * c);
      p.m_PointSize = 2.0f * c;
      p.m_PositionJitter = 1.0f;
      p.m_Gravity = 10.0f * c;
    }
    else if (fadingOut)
    {
      SetColourFloats(p.m_BirthColour, 0.25f, 0.25f, 0.25f, 0.25f);
      SetColourFloats(p.m_DeathColour, 0.25f, 0.25f, 0.25f, 0.0f);
      p.m_SpawnInterval = 0.1f;
      p.m_Gravity = 5.0f;
      p.m_VelocityJitter = 10.0f;
      // No new child particle shows during the fade out, while those already born live out their
      // time.
      at = OUT_OF_SIGHT;
    }
    else
    {
      p.m_BaseVelocity = VECTOR3(0.0f, 5.0f * u, 0.0f);
      p.m_Gravity = 0.0f;
      p.m_VelocitySpread = VECTOR3(6.0f * u, 0.0f, 6.0f * u);
      // Of the three children the middle one covers what is behind it, and the outer two add light
      // and get a rounder spread in place of the flat one above.
      if (i % 2 == 1)
      {
        SetColourFloats(p.m_BirthColour, u, 0.5f, 0.25f, c);
        SetColourFloats(p.m_DeathColour, -2.0f, -3.0f, -4.0f, 0.0f);
        p.m_DestBlend = DEST_BLEND_INVSRCALPHA;
      }
      else
      {
        SetColourFloats(p.m_BirthColour, u + 0.75f, u + 0.5f, u + 0.25f, u / 2.0f + 1.0f);
        SetColourFloats(p.m_DeathColour, u - 2.0f, u - 3.0f, u - 4.0f, u);
        p.m_DestBlend = DEST_BLEND_ONE;
        p.m_VelocitySpread = VECTOR3(c + 1.0f, c + 1.0f, c + 1.0f);
      }
      p.m_VelocityJitter = 10.0f;
      p.m_SpawnInterval = 0.01f;
      p.m_PositionJitter = 0.0f;
      p.m_PointSize = 2.0f * c + 2.0f;
    }
    // The colours changed above, and without a rebuild the sprites would go on using the old
    // table.
    child->BuildColourTable();
    // The child is given the effect's position itself, not an offset from its parent.
    childNode->SetPosition(at);
    childNode->MarkChanged();
  }
  if (parent)
    parent->BuildColourTable();
}

// ---- attachment ----

GAME_ENTITY* SPECIAL_EFFECT::GetAttachedEntity() const
{
  auto* object = dynamic_cast<GAME_OBJECT*>(m_AttachedTo.GetObject());
  // An effect that names itself counts as unattached, or it would follow its own movement.
  if (!object || object == static_cast<const GAME_OBJECT*>(this) || !object->IsWorldObject())
    return nullptr;
  return AsEntity(object);
}

namespace
{
// The object's rotation with its position as translation.
MATRIX PlacedTransform(const GAME_ENTITY& entity)
{
  MATRIX transform;
  transform.CopyRotation(entity.GetTransform());
  // The position is asked of the object itself, so the result does not depend on what its
  // transform holds as translation.
  transform.SetTranslation(entity.GetPosition());
  return transform;
}
} // namespace

void SPECIAL_EFFECT::OnReferenceBound(NAME_REFERENCE* reference)
{
  if (reference != &m_AttachedTo)
    return;
  GAME_ENTITY* target = GetAttachedEntity();
  if (!target)
    return;
  MATRIX inverse = PlacedTransform(*target);
  // A transform that cannot be inverted leaves the earlier offset and turn in place.
  if (!inverse.InvertAffine())
    return;
  MATRIX inverseTurn;
  inverseTurn.CopyRotation(inverse);
  MATRIX own;
  own.CopyRotation(GetTransform());
  // Stores the effect's rotation relative to the target; multiplying by the target's transform in
  // FollowAttachedObject undoes the inverse and gives the original back.
  m_AttachmentTurn = own * inverseTurn;
  // With an unturned target at (10, 0, 0) and the effect at (12, 1, 0) the offset is (2, 1, 0);
  // when the target moves to (20, 0, 0), the effect goes to (22, 1, 0).
  TransformPoint(m_AttachmentOffset, m_EffectPosition, inverse);
}

void SPECIAL_EFFECT::FollowAttachedObject()
{
  GAME_ENTITY* target = GetAttachedEntity();
  if (!target)
    return;
  const MATRIX transform = PlacedTransform(*target);
  VECTOR3 position;
  // Worked out from the stored offset each time, so errors do not pile up. A move of the effect
  // itself does not change the offset and is undone here while it stays attached.
  TransformPoint(position, m_AttachmentOffset, transform);
  // An unchanged position is not set again, which spares the property writes while the target
  // rests; one that is not finite is ignored.
  if (IsFinite(position) && !(position == m_EffectPosition))
    SetPosition(position);
  // The stored turn comes first and the target's transform second, the order that matches how the
  // turn was taken.
  const MATRIX turn = m_AttachmentTurn * transform;
  MATRIX rotation;
  rotation.CopyRotation(turn);
  // A target whose rotation is not a number would spread it to the effect.
  for (int row = 0; row < 3; ++row)
    if (!IsFinite(rotation.GetRow(row)))
      return;
  SetOrientation(rotation);
}
