// The weapon controller: instant ray shots at a limited rate, ammunition,
// damage and the shot sound, and the shot's particle effects and lights.
#include "objects/weapon_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <vector>

#include "app/app_frame.h"
#include "characters/player.h"
#include "core/random.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/game_object_factory.h"
#include "objects/audio_controller.h"
#include "objects/inventory.h"
#include "objects/lightning_emitter.h"
#include "objects/particle_effect.h"
#include "objects/pickup.h"
#include "objects/ribbon_emitters.h"
#include "platform/time/time.h"
#include "render/camera_frustum.h"
#include "render/renderer.h"
#include "scene/scene_node.h"
#include "world/game_world.h"
#include "world/world.h"
#include "world/world_entry.h"
#include "world/world_materials.h"

namespace
{
// The names of the weapon types by number; the third slot is unused.
const char* const WEAPON_TYPE_NAMES[4] = {"Ray Gun", "Magic Wand", "", "N/A"};

// What sets one weapon type apart from the other. FindRow hands out a row for a checked type, and
// its null answer is how the rest of the code recognises a controller without a weapon.
struct WEAPON_ROW
{
  int m_Ammunition;
  const char* m_Sound;
  uint32_t m_TypeColour;
  uint32_t m_FlashColour;
  uint32_t m_AlternateFlashColour;
  uint32_t m_ImpactColour;
};

// Indexed directly by weapon type, so the order must follow WEAPON_RAY_GUN = 0 and
// WEAPON_MAGIC_WAND = 1. WEAPON_NONE is 3 and lies outside the table.
const WEAPON_ROW WEAPON_TABLE[2] = {
    {AMMUNITION_ENERGY, "RayGun.wav", 0xFFFF0000u, 0xFFFF0000u, 0xFFFF4040u, 0xFFFF8080u},
    {AMMUNITION_MAGIC, "Wand.wav", 0xFF0000FFu, 0xFF8080FFu, 0xFF4040FFu, 0xFF8080FFu},
};

constexpr const char* EMITTER_NODE_NAME = "Gun_Emitter";
constexpr const char* SPRITE_TEXTURE_FILE = "pointsprite.tga";
constexpr const char* CLOUD_TEXTURE_FILE = "pointsprite_clouds2.tga";
// The largest finite float: a position where idle sprite effects are parked out of sight.
constexpr float FAR_AWAY = 3.4028235e38f;
constexpr float LIGHT_RANGE = 5.0f;
// A range beyond this is taken as bad data rather than as a weapon's reach.
constexpr float LARGEST_WEAPON_RANGE = 100000.0f;

// Indices into m_Effects. The types array in CreateEffects lists its entries in this same order,
// so the two must change together.
enum EFFECT_SLOT : int
{
  EFFECT_MUZZLE = 0,
  EFFECT_BEAM = 1,
  EFFECT_IMPACT = 2,
  EFFECT_SPARKS = 3,
  EFFECT_SMOKE = 4,
};

const WEAPON_ROW* FindRow(int type)
{
  return type == WEAPON_RAY_GUN || type == WEAPON_MAGIC_WAND ? &WEAPON_TABLE[type] : nullptr;
}

// A colour word unpacked lowest byte first into red, green, blue and alpha.
D3DCOLORVALUE Unpack(uint32_t colour)
{
  return D3DCOLORVALUE{float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                       float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 24) & 0xFF) / 255.0f};
}

// One NaN or infinite component is enough to reject a vector; Fire and UpdateShotEffect give up on
// such a ray before any world query sees it.
bool IsFiniteVector(const VECTOR3& v)
{
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The node's world matrix brought up to date from its root down.
void UpdateFromRoot(SCENE_NODE* node)
{
  if (!node)
    return;
  if (g_Renderer)
  {
    g_Renderer->UpdateNodeTransformFromRoot(node);
    return;
  }
  // Without a renderer the parents are climbed by hand and the whole tree is recomputed, because a
  // node's world matrix depends on every node above it.
  SCENE_NODE* root = node;
  while (root->GetParent())
    root = root->GetParent();
  UpdateTreeWorldTransforms(root, false);
}

// The whole tree below the node brought up to date.
void UpdateTree(SCENE_NODE* node)
{
  if (!node)
    return;
  if (g_Renderer)
    g_Renderer->UpdateTreeTransforms(node, false);
  else
    UpdateTreeWorldTransforms(node, false);
}

void SetIdentityWorld()
{
  // For geometry whose points are already in world space, such as the beam and the sprites. It
  // must be set again after SetNodeWorld, which leaves a node's matrix on the device.
  if (g_Renderer && g_Renderer->GetDevice())
    g_Renderer->GetDevice()->SetTransform(D3DTS_WORLD, AsDeviceMatrix(g_Renderer->GetIdentityMatrix()));
}

// A ribbon effect draws around its own node: the node's world matrix.
void SetNodeWorld(SCENE_NODE* node)
{
  if (!g_Renderer || !node)
    return;
  g_Renderer->UpdateNodeTransformFromRoot(node);
  g_Renderer->SetWorldTransformFromNode(node);
}

RIBBON_EMITTER* Ribbon(const std::unique_ptr<PARTICLE_EFFECT>& effect)
{
  // Null both for a missing effect and for an emitter of another class, so callers can use the
  // result as their only test.
  return effect ? dynamic_cast<RIBBON_EMITTER*>(effect->GetEmitter()) : nullptr;
}

LIGHTNING_EMITTER* Lightning(const std::unique_ptr<PARTICLE_EFFECT>& effect)
{
  return effect ? dynamic_cast<LIGHTNING_EMITTER*>(effect->GetEmitter()) : nullptr;
}

POINT_SPRITE_EMITTER* Sprites(const std::unique_ptr<PARTICLE_EFFECT>& effect)
{
  return effect ? effect->GetSpriteEmitter() : nullptr;
}

GAME_ENTITY* EntityOf(const WORLD_ENTRY* entry)
{
  return entry && entry->m_GameObject ? AsEntity(static_cast<GAME_OBJECT*>(entry->m_GameObject)) : nullptr;
}

// Takes an entry out of the following queries and puts it back afterwards,
// unless someone else had already taken it out.
class QUERY_EXCLUSION
{
public:
  explicit QUERY_EXCLUSION(WORLD_ENTRY* entry)
  {
    // m_Entry is set only when this object did the excluding, so nested exclusions of one entry
    // put it back once, at the outermost one.
    if (entry && !entry->IsExcludedFromQueries() && entry->ExcludeFromQueries())
      m_Entry = entry;
  }
  ~QUERY_EXCLUSION()
  {
    if (m_Entry)
      m_Entry->IncludeInQueries();
  }
  // A copy would put the same entry back a second time.
  QUERY_EXCLUSION(const QUERY_EXCLUSION&) = delete;
  QUERY_EXCLUSION& operator=(const QUERY_EXCLUSION&) = delete;

private:
  WORLD_ENTRY* m_Entry = nullptr;
};
} // namespace

int GetWeaponTypeFromName(const char* name)
{
  if (!name || std::strcmp(name, WEAPON_TYPE_NAMES[WEAPON_NONE]) == 0)
    return WEAPON_NONE;
  // Only the two real types are tried. The empty third slot is never compared, so an empty name
  // falls through to WEAPON_NONE, as does any unknown name.
  for (int type : {WEAPON_RAY_GUN, WEAPON_MAGIC_WAND})
    if (strcasecmp(name, WEAPON_TYPE_NAMES[type]) == 0)
      return type;
  return WEAPON_NONE;
}

WEAPON_CONTROLLER::WEAPON_CONTROLLER(GAME_ENTITY* owner) : CONTROLLER(owner, CONTROLLER_WEAPON)
{
  for (DYNAMIC_LIGHT* light : {&m_MuzzleLight, &m_ImpactLight})
  {
    light->m_WorldShadows = false;
    light->m_ObjectShadows = false;
    light->m_Enabled = false;
  }
}

WEAPON_CONTROLLER::~WEAPON_CONTROLLER()
{
  // The properties hold this controller as a callback, so they must let go of it before it is
  // destroyed.
  LeaveProperties();
  // A controller going during a shot still has its lights in the world's
  // list: they must not outlive their place there.
  LeaveLightList();
  for (auto& effect : m_Effects)
    effect.reset();
}

void WEAPON_CONTROLLER::LeaveProperties()
{
  // The pointers are cleared after the callbacks are removed, so a second call does nothing.
  // Initialise relies on this to run again without registering twice.
  for (PROPERTY* property : {m_TypeProperty, m_RateProperty, m_RangeProperty, m_PowerProperty})
    if (property)
      property->RemoveCallback(this);
  m_TypeProperty = m_RateProperty = m_RangeProperty = m_PowerProperty = nullptr;
}

void WEAPON_CONTROLLER::LeaveLightList()
{
  // A null m_LightWorld means that the lights are in no world's list.
  if (!m_LightWorld)
    return;
  // Only the world the lights joined, and only while it is still the
  // owner's: a world that has gone took its list with it.
  if (m_Owner && m_Owner->GetScene() == m_LightWorld)
  {
    m_LightWorld->RemoveDynamicLight(&m_MuzzleLight);
    m_LightWorld->RemoveDynamicLight(&m_ImpactLight);
  }
  m_LightWorld = nullptr;
}

// Only the pointer is dropped; no callback is removed, since the property itself is going.
// Afterwards the matching getter returns 0: no range, no power, or, for the rate, no limit on how
// often Fire may shoot.
int WEAPON_CONTROLLER::OnPropertyDestroyCallback(PROPERTY* property)
{
  if (property == m_TypeProperty)
    m_TypeProperty = nullptr;
  if (property == m_RateProperty)
    m_RateProperty = nullptr;
  if (property == m_RangeProperty)
    m_RangeProperty = nullptr;
  if (property == m_PowerProperty)
    m_PowerProperty = nullptr;
  return 0;
}

PARTICLE_EFFECT* WEAPON_CONTROLLER::GetEffect(int index) const
{
  // Also null for a valid index before Initialise has built the effects, or after it failed to
  // build them.
  return index >= 0 && index < 5 ? m_Effects[index].get() : nullptr;
}

int WEAPON_CONTROLLER::GetAmmunitionType() const
{
  const WEAPON_ROW* row = FindRow(m_WeaponType);
  return row ? row->m_Ammunition : AMMUNITION_NONE;
}

int WEAPON_CONTROLLER::GetRate() const
{
  return m_RateProperty ? m_RateProperty->GetValue().AsInt() : 0;
}

float WEAPON_CONTROLLER::GetRange() const
{
  // Zero, negative, NaN and infinite values all give 0, and larger finite ones are capped: 1000
  // stays 1000, 250000 becomes 100000, -5 becomes 0. Infinity is thus refused, not capped.
  const float range = m_RangeProperty ? m_RangeProperty->GetValue().AsFloat() : 0.0f;
  if (!std::isfinite(range) || range <= 0.0f)
    return 0.0f;
  return std::min(range, LARGEST_WEAPON_RANGE);
}

int WEAPON_CONTROLLER::GetPower() const
{
  return m_PowerProperty ? m_PowerProperty->GetValue().AsInt() : 0;
}

GAME_ENTITY* WEAPON_CONTROLLER::GetHolder() const
{
  if (!m_Owner)
    return nullptr;
  // Null when the weapon has no pickup controller or nobody holds the pickup. GetShotRay then aims
  // along the emitter, and Fire asks for no ammunition.
  auto* pickup = dynamic_cast<PICKUP_CONTROLLER*>(m_Owner->FindController(CONTROLLER_PICKUP));
  return pickup ? pickup->GetOwner() : nullptr;
}

PLAYER* WEAPON_CONTROLLER::GetPlayer() const
{
  GAME* game = m_Owner ? m_Owner->GetGame() : nullptr;
  return game ? game->GetPlayer() : nullptr;
}

VECTOR3 WEAPON_CONTROLLER::GetCameraPosition() const
{
  GAME* game = m_Owner ? m_Owner->GetGame() : nullptr;
  // The camera of view 0 comes first; the player's eye serves only when there is no game world to
  // ask.
  if (GAME_WORLD* world = game ? game->GetWorld() : nullptr)
    return world->GetView(0).m_Camera.m_Position;
  PLAYER* player = GetPlayer();
  return player ? player->GetEyePosition() : VECTOR3();
}

// ---- initialisation ----

bool WEAPON_CONTROLLER::CreateEffects()
{
  const bool wand = m_WeaponType == WEAPON_MAGIC_WAND;
  // Types by slot: 0 must yield a ribbon emitter, 8 a single lightning emitter and 9 a bundle of
  // them. The casts below check this, so a type that yields another class fails here and not while
  // drawing.
  const int types[5] = {0, wand ? 9 : 8, 0, PARTICLE_TYPE_POINT_SPRITES, PARTICLE_TYPE_POINT_SPRITES};
  for (int i = 0; i < 5; ++i)
  {
    m_Effects[i].reset(new (std::nothrow) PARTICLE_EFFECT(types[i]));
    if (!m_Effects[i])
      return false;
  }
  RIBBON_EMITTER* muzzle = Ribbon(m_Effects[EFFECT_MUZZLE]);
  LIGHTNING_EMITTER* beam = Lightning(m_Effects[EFFECT_BEAM]);
  RIBBON_EMITTER* impact = Ribbon(m_Effects[EFFECT_IMPACT]);
  POINT_SPRITE_EMITTER* sparks = Sprites(m_Effects[EFFECT_SPARKS]);
  POINT_SPRITE_EMITTER* smoke = Sprites(m_Effects[EFFECT_SMOKE]);
  if (!muzzle || !beam || !impact || !sparks || !smoke)
    return false;
  if (wand && !dynamic_cast<LIGHTNING_BUNDLE_EMITTER*>(beam))
    return false;

  muzzle->m_DrawRibbon = 0;
  muzzle->m_ShapedGlow = 0;
  // The table is indexed without a check because Initialise turns WEAPON_NONE away before calling
  // this method.
  muzzle->m_GlowColour = WEAPON_TABLE[m_WeaponType].m_TypeColour;
  impact->m_DrawRibbon = 0;
  impact->m_ShapedGlow = 0;
  impact->m_TintOften = 1;
  if (wand)
  {
    muzzle->SetRadius(1.0f);
    impact->SetRadius(1.0f);
    impact->m_GlowColour = 0xFF0000FFu;
  }
  else
    impact->SetRadius(0.5f);

  // The ray gun gets bright sparks that fade out and slow grey smoke; the wand gets two sets of
  // blue sprites in the same slots.
  if (!wand)
  {
    SetColourFloats(sparks->m_BirthColour, 1.0f, 0.5f, 0.0f, 1.0f);
    SetColourFloats(sparks->m_DeathColour, 1.0f, 0.0f, 0.0f, 0.0f);
    sparks->m_VelocitySpread = VECTOR3(1, 1, 1);
    sparks->m_Gravity = 0.0f;
    sparks->m_Damping = 1.0f;
    sparks->m_Texture = GetDatasetParticleTexture(0);

    smoke->m_BaseVelocity = VECTOR3(0, 0, 0);
    SetColourFloats(smoke->m_BirthColour, 1.0f, 1.0f, 1.0f, 0.25f);
    SetColourFloats(smoke->m_DeathColour, 0.5f, 0.5f, 0.5f, 0.0f);
    smoke->m_VelocitySpread = VECTOR3(0.25f, 0.25f, 0.25f);
    smoke->m_VelocityJitter = 0.5f;
    smoke->m_Gravity = 0.1f;
    smoke->m_Damping = -1.0f;
    // The inverse source alpha lets the smoke cover what lies behind it instead of adding light to
    // it.
    smoke->m_DestBlend = D3DBLEND_INVSRCALPHA;
    smoke->m_PointScaleC = 10.0f;
    smoke->m_Texture = GetDatasetParticleTexture(3);
  }
  else
  {
    // Both wand emitters share one set-up and blend additively, so overlapping sprites brighten
    // each other. Only their colours differ: one runs from pale to deep blue, the other from deep
    // to pale.
    for (POINT_SPRITE_EMITTER* sprites : {sparks, smoke})
    {
      sprites->m_BaseVelocity = VECTOR3(0, 0, 0);
      sprites->m_VelocitySpread = VECTOR3(0, 0.5f, 0);
      sprites->m_SpawnExtent = VECTOR3(0.25f, 0.25f, 0.25f);
      sprites->m_SpawnInterval = 0.002f;
      sprites->m_Gravity = 0.0f;
      sprites->m_Damping = 0.5f;
      sprites->m_PointSize = 0.5f;
      sprites->m_SourceBlend = D3DBLEND_SRCALPHA;
      sprites->m_DestBlend = D3DBLEND_ONE;
      sprites->m_Texture = GetDatasetParticleTexture(0);
    }
    SetColourFloats(sparks->m_BirthColour, 0.5f, 0.5f, 1.0f, 1.0f);
    SetColourFloats(sparks->m_DeathColour, 0.0f, 0.0f, 1.0f, 0.0f);
    SetColourFloats(smoke->m_BirthColour, 0.0f, 0.0f, 1.0f, 1.0f);
    SetColourFloats(smoke->m_DeathColour, 0.5f, 0.5f, 1.0f, 0.0f);
  }
  // The tables are worked out from the birth and death colours, so they have to be built after
  // those are set and again after any later change.
  sparks->BuildColourTable();
  smoke->BuildColourTable();
  return true;
}

// Reads the weapon type, builds the effects, fetches the properties and finds the emitter node. An
// unknown type, failed effects or a missing property make it return false, while a missing model
// or emitter node is only reported.
bool WEAPON_CONTROLLER::Initialise()
{
  if (!m_Owner)
    return false;
  LeaveProperties();
  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  PROPERTY* type = properties.Find("Weapon Type");
  m_WeaponType = type ? GetWeaponTypeFromName(type->GetValue().AsText().c_str()) : WEAPON_NONE;
  if (m_WeaponType == WEAPON_NONE)
    return false;

  if (!CreateEffects())
  {
    // No partly built set is kept: later code takes a null effect as "draw nothing".
    for (auto& effect : m_Effects)
      effect.reset();
    APP_FRAME::ReportError("Error creating ray gun effects");
    return false;
  }
  for (DYNAMIC_LIGHT* light : {&m_MuzzleLight, &m_ImpactLight})
  {
    light->m_WorldShadows = false;
    light->m_ObjectShadows = false;
  }

  // The rate counts shots per minute, since Fire divides 60 by it: 100 asks for 0.6 seconds
  // between shots.
  PROPERTY* rate = properties.AddDefault("Weapon Rate", TYPED_VALUE(int32_t(100)), 0, 0);
  PROPERTY* range = properties.AddDefault("Weapon Range", TYPED_VALUE(int32_t(1000)), 0, 0);
  PROPERTY* power = properties.AddDefault("Weapon Power", TYPED_VALUE(int32_t(10)), 0, 0);
  if (!rate || !range || !power)
  {
    APP_FRAME::ReportError("WEAPON_CONTROLLER::Initialise() failed due to one or more missing weapon properties");
    return false;
  }
  // The members are filled only once all four are known to exist, so the loop below can register
  // callbacks without testing for null.
  m_TypeProperty = type;
  m_RateProperty = rate;
  m_RangeProperty = range;
  m_PowerProperty = power;
  for (PROPERTY* property : {m_TypeProperty, m_RateProperty, m_RangeProperty, m_PowerProperty})
    property->AddCallback(this);

  SetShotState(0);
  SCENE_NODE* model = m_Owner->GetModel();
  m_Emitter = model ? FindNodeByName(model, EMITTER_NODE_NAME) : nullptr;
  if (!model)
    APP_FRAME::ReportError("WEAPON_CONTROLLER::Initialise() - no weapon object loaded");
  else if (!m_Emitter)
  {
    APP_FRAME::ReportError(
        "WEAPON_CONTROLLER::Initialise() - subobject named \"Gun_Emitter\" was not found in weapon model");
    // The model's own origin then stands in for the muzzle. With no model at all m_Emitter stays
    // null, and its users test for that.
    m_Emitter = model;
  }
  return true;
}

// ---- state ----

void WEAPON_CONTROLLER::SetShotState(int state)
{
  // Any non-zero state means a shot is showing. The lights of a shot still showing leave the list
  // first, so firing again cannot list them twice.
  if (m_ShotState == 1)
    LeaveLightList();
  m_ShotState = state != 0 ? 1 : 0;
  // The timer restarts in both directions: in state 1 it measures the shot's age, in state 0 the
  // time since the display ended. Fire depends on the second meaning.
  m_ShotTimer = 0.0f;
  if (m_ShotState != 1)
    return;
  // The lights join the world dark. UpdateShotEffect places them and turns them on, so no stale
  // position or colour shows before it runs.
  m_MuzzleLight.m_Enabled = false;
  m_ImpactLight.m_Enabled = false;
  WORLD* world = m_Owner ? m_Owner->GetScene() : nullptr;
  if (!world)
    return;
  world->AddDynamicLight(&m_MuzzleLight);
  world->AddDynamicLight(&m_ImpactLight);
  m_LightWorld = world;
}

bool WEAPON_CONTROLLER::Update(float seconds)
{
  // A disabled controller stops its timer too, which freezes both a shot being shown and the wait
  // for the next one.
  if (!IsEnabled())
    return true;
  // A NaN added once would stay in the timer, and since no comparison with NaN is true, the shot
  // would never end.
  if (std::isfinite(seconds))
    m_ShotTimer += seconds;
  if (m_ShotState == 1 && m_ShotTimer > SHOT_TIME)
    SetShotState(0);
  return true;
}

void WEAPON_CONTROLLER::Reset()
{
  // This turns the lights off and parks the sprites; the state change after it takes the lights
  // out of the world's list.
  ResetEffects();
  SetShotState(0);
}

bool WEAPON_CONTROLLER::AddToWorld()
{
  // Ends any shot in progress, so its lights do not stay listed across the change.
  SetShotState(0);
  return true;
}

bool WEAPON_CONTROLLER::RemoveFromWorld()
{
  SetShotState(0);
  return true;
}

void WEAPON_CONTROLLER::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  CONTROLLER::CollectRequiredFiles(names, sources);
  DATASET* dataset = GetApplicationDataset();
  // With no dataset both sources are null and the names are still added.
  FILEREADER* particles = dataset ? dataset->GetKindSource(PALETTE_EFFECT) : nullptr;
  FILEREADER* sounds = dataset ? dataset->GetKindSource(PALETTE_SFX) : nullptr;
  AddRequiredFile(names, sources, SPRITE_TEXTURE_FILE, particles);
  AddRequiredFile(names, sources, CLOUD_TEXTURE_FILE, particles);
  // m_WeaponType comes from Initialise, so before that, or for an unknown type, only the two
  // textures are asked for.
  if (const WEAPON_ROW* row = FindRow(m_WeaponType))
    AddRequiredFile(names, sources, row->m_Sound, sounds);
}

// ---- shots ----

void WEAPON_CONTROLLER::GetShotRay(VECTOR3& start, VECTOR3& end, bool forView)
{
  const float r = GetRange();
  GAME_ENTITY* holder = GetHolder();
  PLAYER* player = GetPlayer();
  if (!holder)
  {
    // start and end keep whatever the caller put in them, so callers should not pass them in
    // unset.
    if (!m_Emitter)
      return;
    UpdateFromRoot(m_Emitter);
    start = m_Emitter->GetWorldPosition();
    // The barrel points along the emitter's negative y axis. Normalising takes out the model's
    // scale, so the segment is exactly the range long: a row of (0, 0, 2) and a range of 1000 end
    // 1000 below start in z.
    end = start - Normalised(m_Emitter->m_WorldMatrix.GetRow(1)) * r;
    return;
  }
  if (holder == player)
  {
    const VECTOR3 c = GetCameraPosition();
    const MATRIX transform = player->GetTransform();
    const VECTOR3 x = transform.GetRow(0), y = transform.GetRow(1), z = transform.GetRow(2);
    // The player's real shot runs from the camera along its forward axis, so it hits what is in
    // the middle of the view and not what the offset weapon points at.
    if (!forView)
    {
      start = c;
      end = start + z * r;
      return;
    }
    const float u = y.y;
    // The drawn start sits beside the camera and shifts with pitch. Looking level, u is 1: 0.15 to
    // the right, 0.5 ahead and 0.2 down. Looking straight up or down, u is 0: 0.35 to the right,
    // with no offset ahead or down.
    start = c + x * (0.2f * std::fabs(1.0f - u) + 0.15f) + z * (0.5f - 0.5f * (1.0f - u)) - y * (0.2f * u);
    // Measured from the camera and not from start, so the drawn line meets the real shot at its
    // far end.
    end = c + z * r;
    return;
  }
  SCENE_NODE* model = m_Owner ? m_Owner->GetModel() : nullptr;
  // A character's shot starts at the weapon but follows the holder's facing, whatever way the
  // weapon model is turned; forView makes no difference here. A holder is found only through
  // m_Owner, so m_Owner is not null at this point.
  if (model)
  {
    UpdateFromRoot(model);
    start = model->GetWorldPosition();
  }
  else
    start = m_Owner->GetPosition();
  end = start + Normalised(holder->GetForwardAxis()) * r;
}

// The checks that can refuse a shot come first and the ammunition is taken last among them, so a
// refused shot costs nothing and leaves the state and timer alone. After that the order is zones,
// display, sound and damage.
int WEAPON_CONTROLLER::Fire()
{
  if (!m_Owner || !FindRow(m_WeaponType))
    return 0;
  // The rate.
  const int rate = GetRate();
  // Once the display is over the timer counts from its end, so SHOT_TIME is added to get the time
  // since the shot. At 100 per minute the wait is 0.6 seconds, so the idle timer must reach 0.35.
  // A rate of 0 skips the test, and a negative one gives a negative wait that holds nothing back.
  if (rate != 0 && SHOT_TIME + m_ShotTimer < 60.0f / float(rate))
    return 0;

  // The ammunition and the holder's inventory (a character's or the
  // player's). A character's own gun has no holder and needs none.
  GAME_ENTITY* holder = GetHolder();
  PLAYER* player = GetPlayer();
  // Without a holder, or for a holder without an inventory, this is null and the ammunition check
  // is skipped.
  INVENTORY* inventory = holder ? holder->GetInventory() : nullptr;

  // The shot segment against the world, on through trigger zones.
  VECTOR3 start, end;
  GetShotRay(start, end, false);
  if (!IsFiniteVector(start) || !IsFiniteVector(end))
    return 0;
  WORLD* world = m_Owner->GetScene();
  // A character's shot leaves from within its own body.
  QUERY_EXCLUSION ownBody(holder && holder != player ? holder->GetWorldEntry() : nullptr);
  std::vector<GAME_ENTITY*> triggers;
  std::vector<WORLD_ENTRY*> passed;
  bool hit = false;
  VECTOR3 shotEnd = end;
  WORLD_ENTRY* hitEntry = nullptr;
  SCENE_NODE* extra = nullptr;
  if (world)
  {
    VECTOR3 from = start;
    for (;;)
    {
      // RayTest moves this end to the point it hits, so it must start from the full segment's end
      // on each pass.
      VECTOR3 to = end;
      float distance = 0.0f;
      hitEntry = nullptr;
      extra = nullptr;
      hit = world->RayTest(from, to, distance, 3, nullptr, &hitEntry, &extra);
      shotEnd = to;
      GAME_ENTITY* object = hit ? EntityOf(hitEntry) : nullptr;
      // Only a trigger zone still open to queries is passed. A miss, a plain wall or any other
      // entity ends the search, with hitEntry left as the result. Each pass takes one more entry
      // out of the queries, so the loop cannot meet the same zone forever.
      if (!object || object->GetKind() != KIND_TRIGGER || hitEntry->IsExcludedFromQueries())
        break;
      // The shot passes the zone: the zone is told and the segment goes on
      // from where it entered.
      if (!hitEntry->ExcludeFromQueries())
        break;
      triggers.push_back(object);
      passed.push_back(hitEntry);
      from = to;
    }
  }
  // Both ways out below must call this, or the zones would stay invisible to later queries.
  // Clearing the list makes a repeated call harmless.
  auto includeAgain = [&passed]() {
    for (WORLD_ENTRY* entry : passed)
      entry->IncludeInQueries();
    passed.clear();
  };

  // The player, who has no world entry of its own, meets a shot of
  // anyone else only where the shot reaches: not through the wall before it.
  bool playerHit = false;
  // The holder test keeps the player from being hit by their own shot, which starts inside them. A
  // weapon without a holder can still hit the player.
  if (player && holder != player)
  {
    VECTOR3 point;
    float distance = 0.0f;
    playerHit = player->IntersectEllipsoid(start, shotEnd, point, distance);
  }

  // The ammunition.
  if (inventory && !inventory->UseAmmunition(GetAmmunitionType()))
  {
    // No shot: the zones passed are not told, but they come back to queries.
    includeAgain();
    // The shot state and timer are untouched, so another attempt is not held back by this one.
    return 0;
  }

  // The zones passed.
  for (GAME_ENTITY* trigger : triggers)
    trigger->SetShot();
  includeAgain();

  // The shot is shown.
  SetShotState(1);
  // Kept for drawing on later frames. The hit flag tells only of the world query: a player hit on
  // the way does not change it.
  m_ShotEnd = shotEnd;
  m_ShotHit = hit ? 1 : 0;

  // The sound, from the muzzle.
  if (auto* audio = dynamic_cast<AUDIO_CONTROLLER*>(m_Owner->FindController(CONTROLLER_AUDIO)))
  {
    const float* at = nullptr;
    if (m_Emitter)
    {
      // The model may have moved since it was last drawn, so the node is refreshed before its
      // position is read. Without an emitter the sound gets a null position.
      UpdateFromRoot(m_Emitter);
      const VECTOR3 muzzle = m_Emitter->GetWorldPosition();
      m_SoundPosition[0] = muzzle.x;
      m_SoundPosition[1] = muzzle.y;
      m_SoundPosition[2] = muzzle.z;
      at = m_SoundPosition;
    }
    audio->PlaySound(WEAPON_TABLE[m_WeaponType].m_Sound, nullptr, false, at, false, 1.0f);
  }

  // The damage.
  const int power = GetPower();
  // One target at most takes the damage. The player was tested only as far as shotEnd, so they
  // stand before whatever the world query found and shield it.
  if (playerHit)
  {
    player->SetShot();
    player->ApplyDamage(power, start);
  }
  else if (GAME_ENTITY* target = hit ? EntityOf(hitEntry) : nullptr)
  {
    // Level geometry has no entity behind its entry and so takes nothing.
    target->OnShot(power, 0, 0, 0);
  }
  // A shot that hits nothing still counts as fired.
  return 1;
}

// ---- drawing ----

void WEAPON_CONTROLLER::ResetEffects()
{
  // Run for each idle frame as well as on Reset. A wand's beam is a bundle whose bolts keep points
  // of their own, so they are cleared one by one.
  if (LIGHTNING_EMITTER* beam = Lightning(m_Effects[EFFECT_BEAM]))
  {
    beam->ClearPoints();
    if (auto* bundle = dynamic_cast<LIGHTNING_BUNDLE_EMITTER*>(beam))
      for (int i = 0; i < bundle->GetBoltCount(); ++i)
        if (LIGHTNING_EMITTER* bolt = bundle->GetBolt(i))
          bolt->ClearPoints();
  }
  RIBBON_EMITTER* muzzle = Ribbon(m_Effects[EFFECT_MUZZLE]);
  RIBBON_EMITTER* impact = Ribbon(m_Effects[EFFECT_IMPACT]);
  for (RIBBON_EMITTER* ribbon : {muzzle, impact})
    if (ribbon)
    {
      ribbon->m_Sparkle = 0;
      ribbon->m_TintOften = 0;
    }
  const float dt = g_Renderer ? g_Renderer->GetFrameTime() : 0.0f;
  // The two ribbons take turns: the muzzle's is updated on odd frames and the impact's on even
  // ones. Without a renderer the impact's is updated each time, by 0 seconds.
  const bool odd = g_Renderer && (g_Renderer->GetFrameNumber() & 1) != 0;
  if (RIBBON_EMITTER* ribbon = odd ? muzzle : impact)
    ribbon->Update(dt);
  if (POINT_SPRITE_EMITTER* sparks = Sprites(m_Effects[EFFECT_SPARKS]))
    sparks->m_BaseVelocity = VECTOR3(0, 0, 0);
  // Sparks and smoke are still updated and rendered while idle, so they are moved out of sight
  // instead of being stopped.
  for (int slot : {EFFECT_SPARKS, EFFECT_SMOKE})
    if (m_Effects[slot])
      m_Effects[slot]->SetPosition(VECTOR3(FAR_AWAY, FAR_AWAY, FAR_AWAY));
  m_MuzzleLight.m_Enabled = false;
  m_ImpactLight.m_Enabled = false;
}

// Finds the aim point, places a weapon held by the player, then draws the effects and last that
// weapon itself. The order matters: the muzzle position is read only after the model has been
// moved and its tree updated.
void WEAPON_CONTROLLER::UpdateShotEffect()
{
  const WEAPON_ROW* row = FindRow(m_WeaponType);
  SCENE_NODE* model = m_Owner ? m_Owner->GetModel() : nullptr;
  if (!row || !model)
    return;
  const bool wand = m_WeaponType == WEAPON_MAGIC_WAND;
  RENDERER* renderer = g_Renderer;
  const float dt = renderer ? renderer->GetFrameTime() : 0.0f;
  const float r = GetRange();
  GAME_ENTITY* holder = GetHolder();
  PLAYER* player = GetPlayer();
  // True only for the player's weapon. Testing holder first keeps two null pointers from counting
  // as a match.
  const bool held = holder && holder == player;
  WORLD* world = m_Owner->GetScene();

  // The aim.
  VECTOR3 s, a;
  GetShotRay(s, a, true);
  if (!IsFiniteVector(s) || !IsFiniteVector(a))
    return;
  // With nothing hit the whole range counts as free space.
  float hitDistance = r;
  m_OnTarget = 0;
  if (world)
  {
    WORLD_ENTRY* entry = nullptr;
    float distance = 0.0f;
    bool hit = false;
    // The player's aim is tested from the camera, to match the shot in Fire. On a hit the end
    // point a moves to the meeting point, and the model, the impact and the beam below all use it.
    if (held)
      hit = world->RayTest(GetCameraPosition(), a, distance, 1, nullptr, &entry, nullptr);
    else
    {
      // The segment starts at the weapon itself, so its own entry must be out of the way. It comes
      // back at the end of this block.
      QUERY_EXCLUSION own(m_Owner->GetWorldEntry());
      hit = world->RayTest(s, a, distance, 1, nullptr, &entry, nullptr);
    }
    if (hit)
    {
      hitDistance = distance;
      GAME_ENTITY* object = EntityOf(entry);
      const PROPERTY* resistance = object ? object->GetProperties().Find("Resistance") : nullptr;
      // Anything with a "Resistance" above 0 counts as a target; an object without that property,
      // or plain geometry, does not.
      m_OnTarget = resistance && resistance->GetValue().AsInt() > 0 ? 1 : 0;
    }
  }

  // The fade of the shot.
  const bool showing = m_ShotState == 1 && m_ShotTimer <= SHOT_TIME;
  // Falls from 1 to 0 over the shot: 0.1 seconds in, it is 0.6. When the time is over but Update
  // has not yet ended the state, nothing is shown and the effects are not reset either.
  const float f = showing ? 1.0f - m_ShotTimer / SHOT_TIME : 0.0f;

  // The weapon held in view: pulled back near walls, kicked by recoil and
  // turned to the aim point.
  if (held)
  {
    const MATRIX transform = player->GetTransform();
    const VECTOR3 forward = transform.GetRow(2), up = transform.GetRow(1);
    // Keeps the weapon from poking through a near wall: at a distance of 0.5 it is drawn back by
    // (1.5 - 0.5) * 0.5 = 0.5.
    if (hitDistance < 1.5f)
      s -= forward * ((1.5f - hitDistance) * 0.5f);
    const float u = up.y;
    // The kick is about 0.21 at the moment of firing and sinks to 0 with the fade; the wand has
    // none.
    const float kick = wand ? 0.0f : std::sin(f) * 0.25f;
    // The axis is the one left by the last AimAt, since this frame's aim is set only after the
    // position.
    s += Normalised(model->m_Rotation.GetRow(2)) * ((1.0f - u) * 0.25f - kick);
    model->SetPosition(s);
    model->AimAt(a, up, 0.0f);
  }

  // The model's transforms; the effects neither alpha-test nor write depth.
  UpdateTree(model);
  // When the emitter is the model itself, the tree update has already covered it.
  if (m_Emitter && m_Emitter != model)
    UpdateFromRoot(m_Emitter);
  const VECTOR3 muzzle = m_Emitter ? m_Emitter->GetWorldPosition() : model->GetWorldPosition();
  const VECTOR3 modelZ = Normalised(model->m_Rotation.GetRow(2));
  if (renderer)
  {
    renderer->SetAlphaTestEnable(FALSE);
    renderer->SetZWriteEnable(FALSE);
  }

  // The sparks, in sub-steps so that a fast burst stays a stream.
  if (POINT_SPRITE_EMITTER* sparks = Sprites(m_Effects[EFFECT_SPARKS]))
  {
    // One step for every 2 milliseconds: a 17 ms frame gives 8. At least 2 are needed because the
    // alpha below divides by n - 1, and the upper bound limits the work in a slow frame: 100 ms
    // would give 50 and is cut to 15, or to 10 without a holder.
    int n = int(dt * 1000.0f * 0.5f);
    n = std::clamp(n, 2, holder ? 15 : 10);
    const float step = dt / float(n);
    if (renderer)
      renderer->SetZEnable(TRUE);
    for (int i = 1; i <= n; ++i)
    {
      sparks->m_BirthColour[3] = float(i) / float(n - 1);
      // The new birth alpha takes effect only through the rebuilt table.
      sparks->BuildColourTable();
      sparks->Update(step);
      SetIdentityWorld();
      sparks->Render();
    }
    // The held weapon's effects lie over the scene.
    if (renderer && held)
      renderer->SetZEnable(FALSE);
  }

  uint32_t c = 0;
  if (showing)
  {
    // Where the shot meets, and this frame's colour.
    const VECTOR3 impactPoint = a - modelZ * 0.01f;
    // The type's own bits stay set and the others flicker at random each frame. For the wand,
    // 0xFF0000FF keeps its highest and lowest bytes full while the middle two vary.
    c = uint32_t(Rand()) | row->m_TypeColour;

    // The muzzle flash.
    if (RIBBON_EMITTER* flash = Ribbon(m_Effects[EFFECT_MUZZLE]))
    {
      PARTICLE_EFFECT* node = m_Effects[EFFECT_MUZZLE].get();
      node->SetPosition(muzzle);
      node->SetRotation(model->m_Rotation);
      flash->SetRadius(0.15f);
      flash->m_Sparkle = 1;
      // This bit of the millisecond clock flips every 256 ms, so the flash changes colour on the
      // clock and not by the shot's age.
      flash->m_GlowColour = (timeGetTime() & 0x100) ? row->m_AlternateFlashColour : row->m_FlashColour;
      flash->m_TintOften = 1;
      flash->Update(dt);
      SetNodeWorld(node);
      // Three layers: one of fixed size and two that shrink with the fade. Halfway through, the
      // radii are 0.15, 0.08 and 0.085.
      for (float radius : {0.15f, f * 0.16f, f * 0.17f})
      {
        flash->SetRadius(radius);
        flash->Render();
      }
    }

    // The muzzle light.
    const D3DCOLORVALUE black{0.0f, 0.0f, 0.0f, 0.0f};
    m_MuzzleLight.m_Enabled = true;
    // The light was listed by SetShotState; here it follows the muzzle, and its colour is scaled
    // by f so that it dies out with the shot.
    m_MuzzleLight.SetPoint(muzzle, LIGHT_RANGE, ScaleColourValue(Unpack(c | row->m_FlashColour), f), black, black, 0.0f, 1.0f,
                           0.0f);

    // The impact.
    if (m_ShotHit)
    {
      if (RIBBON_EMITTER* glow = Ribbon(m_Effects[EFFECT_IMPACT]))
      {
        PARTICLE_EFFECT* node = m_Effects[EFFECT_IMPACT].get();
        node->SetPosition(impactPoint);
        node->SetRotation(model->m_Rotation);
        // Sets the top bit of each colour byte, so none falls below 0x80: a random 0x12 becomes
        // 0x92.
        glow->m_GlowColour = c | 0xFF808080u;
        glow->m_Sparkle = 1;
        glow->Update(dt);
        glow->SetRadius(0.5f);
        glow->m_TintOften = 1;
        SetNodeWorld(node);
        glow->Render();
      }
      // A resistant target shows the glow and the light but no debris.
      if (!m_OnTarget)
      {
        if (POINT_SPRITE_EMITTER* sparks = Sprites(m_Effects[EFFECT_SPARKS]))
        {
          m_Effects[EFFECT_SPARKS]->SetPosition(impactPoint);
          // These values replace the ones from CreateEffects, for the wand as well, and
          // ResetEffects does not bring the old ones back.
          sparks->m_SpawnInterval = 0.002f;
          sparks->m_VelocitySpread = VECTOR3(5, 5, 5);
          sparks->m_Gravity = -10.0f;
          sparks->m_Damping = 0.0f;
          // Rises from 0 through 250 at the halfway point to 1000. In Direct3D point scaling a
          // larger C makes distant sprites smaller, so the burst shrinks as it ages.
          sparks->m_PointScaleC = (1.0f - f) * (1.0f - f) * 1000.0f;
        }
        if (POINT_SPRITE_EMITTER* smoke = Sprites(m_Effects[EFFECT_SMOKE]))
        {
          m_Effects[EFFECT_SMOKE]->SetPosition(impactPoint);
          smoke->m_BaseVelocity = VECTOR3(0, 0, 0);
          smoke->m_SpawnInterval = 0.01f;
          smoke->m_VelocityJitter = 0.5f;
        }
      }
      const D3DCOLORVALUE light = ScaleColourValue(Unpack(c | row->m_ImpactColour), f);
      m_ImpactLight.m_Enabled = true;
      m_ImpactLight.SetPoint(impactPoint, LIGHT_RANGE, light, light, black, 0.0f, 1.0f, 0.0f);
    }

    // The beam.
    if (LIGHTNING_EMITTER* beam = Lightning(m_Effects[EFFECT_BEAM]))
    {
      VECTOR3 origin = muzzle;
      // On a target the wand's beam lets go of the muzzle and creeps towards the shot's end, a
      // tenth of the way by the end: 5 percent at 0.125 seconds.
      if (wand && m_OnTarget)
        origin = muzzle + (m_ShotEnd - muzzle) * (0.1f * m_ShotTimer / SHOT_TIME);
      beam->m_Origin = origin;
      // The aim of this frame and not m_ShotEnd, so the beam turns with the weapon while it shows.
      beam->m_Target = a;
      beam->m_HasTarget = 1;
      beam->m_Colour = c;
      beam->m_Width = wand ? 2.0f * f : f;
      beam->Update(dt);
      // The beam's two ends are world positions, and the ribbons drawn before it left their node's
      // matrix set.
      SetIdentityWorld();
      beam->Render();
    }
  }
  else if (m_ShotState == 0)
  {
    // Idle.
    ResetEffects();
  }

  if (renderer)
  {
    // Depth testing and writing go back on before the weapon is drawn, and for whatever is drawn
    // after it.
    renderer->SetZEnable(TRUE);
    renderer->SetZWriteEnable(TRUE);
  }

  // The held weapon drawn at once, with a light of its own.
  if (held && renderer)
  {
    const VECTOR3 forward = player->GetTransform().GetRow(2);
    // The light stands 2 units ahead of the weapon and above it by the player's vertical radius,
    // and reaches twice its own distance. With a radius of 1 and a level view that is 2 * 2.24,
    // about 4.5.
    VECTOR3 p = s + forward * 2.0f;
    p.y += player->GetRadii().y;
    const float position[4] = {p.x, p.y, p.z, 1.0f};
    const float range = 2.0f * (p - s).Length();
    const D3DCOLORVALUE impact = Unpack(row->m_ImpactColour);
    // Red is at least f, so the weapon reddens at the moment of firing and returns to the type's
    // impact colour as the shot fades.
    const float diffuse[4] = {std::max(impact.r, f), impact.g, impact.b, impact.a};
    const float specular[4] = {f, 0.0f, 0.0f, 1.0f};
    const D3DCOLORVALUE alternate = Unpack(row->m_AlternateFlashColour);
    // c holds a colour only while a shot shows, so black stands in for it otherwise.
    const D3DCOLORVALUE shot = showing ? Unpack(c) : D3DCOLORVALUE{0.0f, 0.0f, 0.0f, 0.0f};
    const float k = 0.1f * f;
    const float ambient[4] = {std::max(alternate.r + k * shot.r, 0.5f * f), alternate.g + k * shot.g,
                              alternate.b + k * shot.b, alternate.a + k * shot.a};
    renderer->DrawObjectPreview(model, position, range, diffuse, ambient, specular);
  }
}

// Moves the smoke forward and draws it, and is the only place that does: UpdateShotEffect just
// positions it. Calling it more than once a frame would therefore make the smoke run too fast.
void WEAPON_CONTROLLER::DrawWeaponEffect()
{
  SCENE_NODE* model = m_Owner ? m_Owner->GetModel() : nullptr;
  if (!FindRow(m_WeaponType) || !model)
    return;
  UpdateTree(model);
  POINT_SPRITE_EMITTER* smoke = Sprites(m_Effects[EFFECT_SMOKE]);
  if (!smoke)
    return;
  RENDERER* renderer = g_Renderer;
  if (renderer)
  {
    renderer->SetAlphaTestEnable(FALSE);
    renderer->SetZWriteEnable(FALSE);
  }
  // The smoke's particles are placed in world space, whatever matrix was set before.
  SetIdentityWorld();
  smoke->Update(renderer ? renderer->GetFrameTime() : 0.0f);
  smoke->Render();
  if (renderer)
    renderer->SetZWriteEnable(TRUE);
}
