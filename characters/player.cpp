// PLAYER: properties, initialisation, statistics, damage, rule methods, the
// octree face, the placement and the start position. The movement update
// and the key tables are in player_movement.cpp.
#include "characters/player.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "audio/media_speech.h"
#include "core/diagnostics.h"
#include "core/method_table.h"
#include "core/object_reader.h"
#include "core/object_writer.h"
#include "core/property.h"
#include "core/quaternion.h"
#include "game/game.h"
#include "objects/vehicle_controller.h"
#include "platform/time/time.h"
#include "ui/interface_2d.h"
#include "world/world.h"

namespace
{
constexpr uint32_t HIDDEN = PROPERTY::HIDDEN;
constexpr uint32_t READONLY_HIDDEN = PROPERTY::READONLY | PROPERTY::HIDDEN;
// Where a new player stands, and where a block without a start puts it.
constexpr float DEFAULT_START[3] = {-9.0f, 1.0f, 9.0f};
// Damage and being trapped flash the screen red for a second.
constexpr uint32_t DAMAGE_FLASH_COLOUR = 0x800000FF;
constexpr uint32_t DAMAGE_FLASH_MILLISECONDS = 1000;
// Shared by the "State" choices, its default and OnKill, so the text a kill writes is one of the
// offered choices.
constexpr const char* STATE_ALIVE = "Alive";
constexpr const char* STATE_DEAD = "Dead";

// Pairs a "Player Mode" text with the whole movement word it stands for.
struct MODE_WORD
{
  const char* m_Name;
  uint32_t m_Word;
};
// Each word is a full set of PLAYER_MODE_BITS, not a single bit. "Freeview" is 0xC3, that is 0x80
// + 0x40 + 0x2 + 0x1: damping, flying, no gravity and no collision.
constexpr MODE_WORD MODE_WORDS[] = {
  {"Playing", PLAYER_MODE_PLAYING},
  {"Edit", PLAYER_MODE_EDIT},
  {"Freeview", PLAYER_MODE_FREEVIEW},
  {"Freeplay", PLAYER_MODE_FREEPLAY},
};

// Subscribes once, however often the player is initialised (a property
// keeps each observer once).
void Watch(PROPERTY* property, PROPERTY_CALLBACK* observer)
{
  // Callers hand over the result of a property lookup unchecked, so a null property is passed over
  // here.
  if (property)
    property->AddCallback(observer);
}

void SetChoices(PROPERTY* property, std::initializer_list<const char*> choices)
{
  if (!property)
    return;
  // Emptied first, so that a second initialisation does not list each choice twice.
  property->ClearChoices();
  for (const char* choice : choices)
    property->AddChoice(TYPED_VALUE(choice));
}

VECTOR3 DefaultStart()
{
  return VECTOR3(DEFAULT_START[0], DEFAULT_START[1], DEFAULT_START[2]);
}
} // namespace

// Leaves word untouched when it returns false. The property callback relies on this: an unknown
// mode text keeps the mode the player already has.
bool GetPlayerModeWord(const char* mode, uint32_t& word)
{
  if (!mode)
    return false;
  for (const MODE_WORD& entry : MODE_WORDS)
    if (strcasecmp(mode, entry.m_Name) == 0)
    {
      word = entry.m_Word;
      return true;
    }
  return false;
}

// The radii are half sizes and equal the halved body defaults, width 0.5 and standing height 1.75,
// so the box is usable before DeclareBody applies the properties.
PLAYER::PLAYER(GAME* game) : MOVABLE_OBJECT(game)
{
  m_EntryKind = OCTREE_ENTRY_PLAYER;
  m_Transform.m_Rotation.SetIdentity();
  m_StartPosition = DefaultStart();
  m_Radii = VECTOR3(0.25f, 0.875f, 0.25f);
}

PLAYER::~PLAYER()
{
  // The octree link goes with the OCTREE_ENTRY base; nothing else is held.
}

// ---- the octree face ----

void PLAYER::GetPosition(VECTOR3& out) const
{
  out = m_Transform.m_Position;
}

// The largest half extent, 0.875 with the default body, not the half diagonal of the box.
float PLAYER::GetRadius() const
{
  return std::max(m_Radii.x, std::max(m_Radii.y, m_Radii.z));
}

// ---- initialisation ----

bool PLAYER::Initialise()
{
  PROPERTY_MANAGER& properties = GetProperties();
  properties.AddDefault("Name", TYPED_VALUE("Player"), HIDDEN);
  // A new player starts where players start, not where the position
  // properties' defaults would put it.
  const bool fresh = properties.Find("Position X") == nullptr;
  // Kept aside because the base initialisation may replace m_StartPosition. It is put back only if
  // "Position X" did not exist beforehand, which is why that test also has to come before the base
  // call.
  const VECTOR3 start = m_StartPosition;
  if (!MOVABLE_OBJECT::Initialise())
    return false;
  if (fresh)
    m_StartPosition = start;

  HideActiveMembers();
  if (!DeclareBody())
    return false;
  // The entity's properties and the body's are the program's business.
  properties.HideAll();
  // Declared after HideAll, so the statistics keep the flags they are given here, while everything
  // declared earlier is hidden.
  if (!DeclareStatistics())
    return false;

  // The shot property is watched so that OnPropertyChangeCallback can end a running conversation.
  Watch(m_Shot, this);
  m_Inventory.Initialise();
  if (m_Scale)
    m_Scale->SetFlags(m_Scale->GetFlags() | HIDDEN);
  // Comes after DeclareStatistics, which adds the "State" property.
  BindStateProperty();
  POINTER_ARRAY<GAME_OBJECT>* list = m_Game ? m_Game->GetKindList(KIND_PLAYER) : nullptr;
  // Registers only when the player list exists and does not hold this player yet, so initialising
  // again adds no second entry. Without a game the step is skipped and is no failure.
  if (list && list->IndexOf(this) < 0 && !RegisterWithGame())
    return false;
  // Needs the final m_StartPosition, so it must stay behind the restoring of the start above.
  ReturnToStartPosition(true);

  if (!SetUpVehicleController())
    return false;
  // The player's own methods are registered once per object. The flag is set only after success,
  // so a failed attempt is repeated at the next initialisation.
  if (!m_MethodsRegistered)
  {
    if (!RegisterPlayerMethods())
      return false;
    m_MethodsRegistered = 1;
  }
  // The result is held back rather than returned at once, because the hiding below has to happen
  // whether or not this succeeds.
  const bool common = RegisterMethods();
  // The common methods include the switches the player keeps hidden.
  HideActiveMembers();
  return common;
}

// Creates the four body sizes and applies them through the same callback that handles later edits.
// With the defaults, m_Radii becomes (0.25, 0.875, 0.25).
bool PLAYER::DeclareBody()
{
  PROPERTY_MANAGER& properties = GetProperties();
  m_StandingHeight = properties.AddDefault("Standing Height", TYPED_VALUE(1.75f), HIDDEN);
  m_CrouchingHeight = properties.AddDefault("Crouching Height", TYPED_VALUE(1.1f), HIDDEN);
  m_ForeheadHeight = properties.AddDefault("Forehead Height", TYPED_VALUE(0.1f), READONLY_HIDDEN);
  m_PlayerWidth = properties.AddDefault("Player Width", TYPED_VALUE(0.5f), HIDDEN);
  // All four members must be assigned before this loop, since the callback recognises a property
  // by comparing its pointer with them.
  for (PROPERTY* property : {m_StandingHeight, m_CrouchingHeight, m_ForeheadHeight, m_PlayerWidth})
  {
    if (!property)
    {
      ReportMissingProperty();
      return false;
    }
    Watch(property, this);
    // The body takes the values it was given at once.
    OnPropertyChangeCallback(property);
  }
  return true;
}

// Statistics may end up null here and are checked where they are used. The movement properties
// from "Jump Force" on are required, and one that is absent fails the initialisation.
bool PLAYER::DeclareStatistics()
{
  PROPERTY_MANAGER& properties = GetProperties();
  PROPERTY* state = properties.AddDefault("State", TYPED_VALUE(STATE_ALIVE), 0);
  SetChoices(state, {STATE_ALIVE, STATE_DEAD});
  Watch(state, this);

  // Each "Current" starts from its "Start" at every initialisation.
  auto current = [&](const char* name, PROPERTY* start) {
    // A start property that could not be made counts as 0. Each call below must therefore follow
    // the line that creates its "Start" property.
    const TYPED_VALUE value = start ? start->GetValue() : TYPED_VALUE(0.0f);
    PROPERTY* property = properties.AddDefault(name, value, READONLY_HIDDEN);
    if (property)
      property->SetValue(value);
    return property;
  };
  m_HealthStart = properties.AddDefault("Health Start", TYPED_VALUE(800.0f), 0);
  m_HealthRate = properties.AddDefault("Health Rate", TYPED_VALUE(1.0f), 0);
  m_HealthMaximum = properties.AddDefault("Health Maximum", TYPED_VALUE(1000.0f), 0);
  m_HealthCurrent = current("Health Current", m_HealthStart);
  m_StrengthStart = properties.AddDefault("Strength Start", TYPED_VALUE(800.0f), 0);
  m_StrengthRate = properties.AddDefault("Strength Rate", TYPED_VALUE(1.0f), 0);
  m_StrengthMaximum = properties.AddDefault("Strength Maximum", TYPED_VALUE(1000.0f), 0);
  m_StrengthCurrent = current("Strength Current", m_StrengthStart);
  m_FullnessStart = properties.AddDefault("Fullness Start", TYPED_VALUE(1000.0f), 0);
  m_FullnessRate = properties.AddDefault("Fullness Rate", TYPED_VALUE(2.0f), 0);
  m_FullnessMaximum = properties.AddDefault("Fullness Maximum", TYPED_VALUE(1000.0f), 0);
  // A fraction of "Fullness Maximum", not an amount: 0.3 of 1000 puts the limit at 300. Draining
  // at 2 a second from 1000, the player gets there after 350 seconds.
  m_FullnessThreshold = properties.AddDefault("Fullness Threshold", TYPED_VALUE(0.3f), HIDDEN);
  m_FullnessCurrent = current("Fullness Current", m_FullnessStart);
  m_Score = properties.AddDefault("Score", TYPED_VALUE(0), 0);

  m_PlayerMode = properties.AddDefault("Player Mode", TYPED_VALUE("Edit"), HIDDEN);
  SetChoices(m_PlayerMode, {"Edit", "Playing", "Freeview", "Freeplay"});
  Watch(m_PlayerMode, this);
  // Applies the value the property holds now, so that m_MovementMode agrees with it without
  // waiting for a change.
  if (m_PlayerMode)
    OnPropertyChangeCallback(m_PlayerMode);

  m_JumpForce = properties.AddDefault("Jump Force", TYPED_VALUE(6.0f), 0);
  m_WalkTurnSpeed = properties.AddDefault("Walk Turn Speed", TYPED_VALUE(70.0f), 0);
  m_RunTurnSpeed = properties.AddDefault("Run Turn Speed", TYPED_VALUE(140.0f), 0);
  m_TurnAcceleration = properties.AddDefault("Turn Acceleration", TYPED_VALUE(300.0f), 0);
  m_LookDownLimit = properties.AddDefault("Look Down Limit", TYPED_VALUE(179.0f), 0);
  m_LookUpLimit = properties.AddDefault("Look Up Limit", TYPED_VALUE(1.0f), 0);
  m_WalkAcceleration = properties.AddDefault("Walk Acceleration", TYPED_VALUE(15.0f), 0);
  m_RunAcceleration = properties.AddDefault("Run Acceleration", TYPED_VALUE(30.0f), 0);
  m_CrouchAcceleration = properties.AddDefault("Crouch Acceleration", TYPED_VALUE(5.0f), 0);
  m_TurnScreenBorder = properties.AddDefault("Turn Screen Border", TYPED_VALUE(0.1f), 0);
  // Checked in one place after all are created, so an early failure does not leave later ones
  // undeclared.
  for (PROPERTY* required : {m_JumpForce, m_WalkTurnSpeed, m_RunTurnSpeed, m_TurnAcceleration, m_LookDownLimit,
                             m_LookUpLimit, m_WalkAcceleration, m_RunAcceleration, m_CrouchAcceleration,
                             m_TurnScreenBorder})
    if (!required)
    {
      ReportMissingProperty();
      return false;
    }
  // Both texts last until ResetEvents empties them.
  m_Spoken = properties.AddDefault("Spoken", TYPED_VALUE(""), READONLY_HIDDEN);
  m_Heard = properties.AddDefault("Heard", TYPED_VALUE(""), READONLY_HIDDEN);
  return true;
}

// Makes sure the player has a vehicle controller, switched off to begin with. Failing to create or
// attach one still returns true; only an absent "FollowPath" property after a controller is in
// place counts as an error.
bool PLAYER::SetUpVehicleController()
{
  // A player initialised again reuses its controller instead of attaching a second one.
  if (CONTROLLER* existing = FindController(CONTROLLER_VEHICLE))
  {
    existing->Initialise();
    existing->SetEnabled(false);
  }
  else
  {
    // The nothrow form gives null when memory runs out, which the test below handles. Until
    // AttachController takes it, the unique_ptr deletes the controller on each early return.
    std::unique_ptr<VEHICLE_CONTROLLER> vehicle(new (std::nothrow) VEHICLE_CONTROLLER(this));
    // Without a controller a click cannot walk the player; it still plays.
    if (!vehicle || !vehicle->Initialise())
      return true;
    vehicle->SetEnabled(false);
    if (!AttachController(std::move(vehicle)))
      return true;
  }
  // Looked up only once a controller has been initialised; the early returns above do not reach
  // it.
  m_FollowPath = GetProperties().Find("FollowPath");
  if (!m_FollowPath)
  {
    ReportMissingProperty();
    return false;
  }
  return true;
}

bool PLAYER::RegisterPlayerMethods()
{
  METHOD_TABLE& table = GetMethods();
  // Parameter descriptions shared by the registrations below, each with a default amount of 10.
  PROPERTY add("AddAmount", TYPED_VALUE(10));
  PROPERTY subtract("SubtractAmount", TYPED_VALUE(10));
  // These two must be registered before MarkAll and the others after it, so that the marking does
  // not take in the rule methods below.
  RegisterMethod(table, "Fly", "player can fly", this, &PLAYER::OnFly);
  RegisterMethod(table, "Land", "player confined to the ground", this, &PLAYER::OnLand);
  // Flying and landing are the program's own switches.
  table.MarkAll();
  // In these texts the first %s is for the player and a second one for the amount, so a method
  // with an amount needs two and "Kill" only one.
  RegisterMethod(table, "Kill", "%s is killed", this, &PLAYER::OnKill);
  RegisterMethod(table, "Add To Score", "%s gains %s score points", this, &PLAYER::OnAddToScore, {&add});
  RegisterMethod(table, "Reduce Score By", "%s loses %s score points", this, &PLAYER::OnReduceScoreBy, {&subtract});
  RegisterMethod(table, "Add To Health", "%s gains %s health points", this, &PLAYER::OnAddToHealth, {&add});
  RegisterMethod(table, "Reduce Health By", "%s loses %s health points", this, &PLAYER::OnReduceHealthBy,
                 {&subtract});
  RegisterMethod(table, "Add To Hunger", "%s increases hunger by %s", this, &PLAYER::OnAddToHunger, {&add});
  RegisterMethod(table, "Reduce Hunger By", "%s decreases hunger by %s", this, &PLAYER::OnReduceHungerBy,
                 {&subtract});
  RegisterMethod(table, "Add To Strength", "%s gains %s strength points", this, &PLAYER::OnAddToStrength, {&add});
  RegisterMethod(table, "Reduce Strength By", "%s loses %s strength points", this, &PLAYER::OnReduceStrengthBy,
                 {&subtract});
  RegisterMethod(table, "Clear Speech List", "player speech list is cleared", this, &PLAYER::OnClearSpeechList);
  return true;
}

// ---- property changes ----

int PLAYER::OnPropertyChangeCallback(PROPERTY* property)
{
  // The base sees each change first, a null property included; the null test guards only the
  // player's own handling.
  MOVABLE_OBJECT::OnPropertyChangeCallback(property);
  if (!property)
    return 0;
  // A size that is no usable length leaves the body as it was.
  auto half = [](const PROPERTY* size, float& radius) {
    const float value = size->GetValue().AsFloat();
    if (std::isfinite(value) && value > 0.0f)
      radius = value * 0.5f;
  };
  // "Standing Height" sets the vertical half size and "Player Width" both horizontal ones: a width
  // of 0.5 gives 0.25 on x and z. "Crouching Height" and "Forehead Height" change nothing here.
  if (property == m_StandingHeight)
    half(property, m_Radii.y);
  else if (property == m_PlayerWidth)
  {
    half(property, m_Radii.x);
    half(property, m_Radii.z);
  }
  else if (property == m_PlayerMode)
  {
    const std::string mode = property->GetValue().AsText();
    // Replaces the whole word, so an aiming bit set by SetAiming is dropped by a mode change. An
    // unknown text leaves the word alone.
    GetPlayerModeWord(mode.c_str(), m_MovementMode);
  }
  else if (property == m_Shot && property->GetValue().AsBool())
  {
    // Shot while talking: the conversation ends and play goes on.
    INTERFACE_2D* interface = GetApplicationInterface();
    // Leaves the other interaction modes as they are.
    if (interface && interface->GetInteractionMode() == INTERACTION_SPEAK)
      interface->SetInteractionMode(INTERACTION_PLAYING);
  }
  return 0;
}

// ---- statistics ----

void PLAYER::UpdateStatistics(float seconds)
{
  // All three current values are needed; without one of them neither the statistics nor the kill
  // test runs.
  if (!m_HealthCurrent || !m_FullnessCurrent || !m_StrengthCurrent)
    return;
  const float health = PropertyFloat(m_HealthCurrent);
  // No health left (or none that is a number) and no time left both kill.
  if (!(health > 0.0f) || (m_Game && m_Game->GetCurrentCountdown() <= 0.0f))
  {
    // Nothing else is updated on this path, so the statistics stay frozen while health or time is
    // used up.
    OnKill();
    return;
  }
  // Placed after the kill test, so that an unusable frame time cannot keep a player without health
  // alive.
  if (!std::isfinite(seconds))
    return;
  // std::max returns its first argument when that is NaN, so a bad rate stays visible to the
  // isfinite test below instead of turning into 0.
  const float fullness = std::max(PropertyFloat(m_FullnessCurrent) - PropertyFloat(m_FullnessRate) * seconds, 0.0f);
  const float healthRate = PropertyFloat(m_HealthRate) * seconds;
  float newHealth;
  // Above the threshold health grows, at or below it health shrinks. With the defaults and one
  // second, fullness goes from 1000 to 998, which is over 300, and health from 800 to 801.
  if (fullness > PropertyFloat(m_FullnessThreshold) * PropertyFloat(m_FullnessMaximum))
    newHealth = std::min(health + healthRate, PropertyFloat(m_HealthMaximum));
  else
    newHealth = std::max(health - healthRate, 0.0f);
  const float strength = PropertyFloat(m_StrengthCurrent);
  const float strengthRate = PropertyFloat(m_StrengthRate) * seconds;
  float newStrength;
  // Strength follows health, and the new health at that: 801 against a strength of 800 raises
  // strength to 801. Had hunger taken health to 799, strength would drop to 799 as well.
  if (newHealth >= strength)
    newStrength = std::min(strength + strengthRate, PropertyFloat(m_StrengthMaximum));
  else
    newStrength = std::max(strength - strengthRate, 0.0f);
  // A rate or limit that is no number changes nothing.
  if (std::isfinite(fullness))
    m_FullnessCurrent->SetValue(TYPED_VALUE(fullness));
  if (std::isfinite(newHealth))
    m_HealthCurrent->SetValue(TYPED_VALUE(newHealth));
  if (std::isfinite(newStrength))
    m_StrengthCurrent->SetValue(TYPED_VALUE(newStrength));
}

// Does the work for health, strength and hunger. With a maximum of 1000, 990 plus 20 is kept as
// 1000, and 5 minus 10 as 0.
bool PLAYER::AddClamped(PROPERTY* current, PROPERTY* maximum, float amount)
{
  if (!current || !maximum || !std::isfinite(amount))
    return false;
  const float value = std::min(current->GetValue().AsFloat() + amount, maximum->GetValue().AsFloat());
  // Written as a test for greater than zero so that a NaN current value also becomes 0.
  current->SetValue(TYPED_VALUE(value > 0.0f ? value : 0.0f));
  return true;
}

bool PLAYER::AddToHealth(float amount)
{
  return AddClamped(m_HealthCurrent, m_HealthMaximum, amount);
}

bool PLAYER::AddToStrength(float amount)
{
  return AddClamped(m_StrengthCurrent, m_StrengthMaximum, amount);
}

// Adding 10 to hunger takes fullness from 300 to 290. A negative amount feeds the player, up to
// "Fullness Maximum".
bool PLAYER::AddToHunger(float amount)
{
  // Hunger is fullness the other way round.
  return AddClamped(m_FullnessCurrent, m_FullnessMaximum, -amount);
}

bool PLAYER::AddToScore(float amount)
{
  if (!m_Score || !std::isfinite(amount))
    return false;
  // The sum is made in double, which holds each int32_t exactly and cannot overflow here. The
  // fraction is cut towards zero, so 2.9 adds 2 and -2.9 takes away 2.
  const double value = double(m_Score->GetValue().AsInt()) + std::trunc(double(amount));
  // Limited to 0..INT32_MAX before the cast, because converting a double outside the integer's
  // range is undefined.
  const double kept = value >= 0.0 ? std::min(value, double(INT32_MAX)) : 0.0;
  m_Score->SetValue(TYPED_VALUE(int32_t(kept)));
  return true;
}

// Changes the one bit on top of the current mode word; the "Player Mode" property is not touched.
void PLAYER::SetAiming(bool aiming)
{
  if (aiming)
    m_MovementMode |= PLAYER_MODE_AIMING;
  else
    m_MovementMode &= ~uint32_t(PLAYER_MODE_AIMING);
}

VECTOR3 PLAYER::GetEyePosition() const
{
  // The position is the middle of the body, so half the height reaches the top of the head. With
  // the defaults the eyes are 1.75 / 2 - 0.1 = 0.775 above it. Without the property the height
  // comes from the radii.
  const float standing = PropertyFloat(m_StandingHeight, m_Radii.y * 2.0f);
  float raise = standing * 0.5f - PropertyFloat(m_ForeheadHeight);
  if (!std::isfinite(raise))
    raise = 0.0f;
  return m_Transform.m_Position + VECTOR3(0.0f, raise, 0.0f);
}

// ---- damage ----

int PLAYER::ApplyDamage(int amount, int ignored)
{
  (void)ignored;
  // No source point: the player takes the damage without a push.
  return ApplyDamage(amount, m_Transform.m_Position);
}

// A negative amount heals. This method never sets the dead state itself: health that reaches 0 is
// noticed by the next UpdateStatistics, which calls OnKill.
int PLAYER::ApplyDamage(int amount, const VECTOR3& source)
{
  if (WORLD* world = GetScene())
    world->StartScreenFlash(DAMAGE_FLASH_COLOUR, timeGetTime(), DAMAGE_FLASH_MILLISECONDS);
  // False only when a health property is absent, as an int amount is always finite; it does not
  // tell whether the player has any health left.
  const bool taken = AddToHealth(-float(amount));
  // Away from the source; a source at the player (or no usable one) gives
  // no direction and so no push.
  const VECTOR3 away = m_Transform.m_Position - source;
  const float length = away.Length();
  // Dividing by the length makes the push depend on the amount alone. For an amount of 10 from a
  // source 2 units away the factor is 10 * 0.5 / 2 = 2.5, giving a speed change of 5. The lower
  // limit avoids a division by almost zero.
  if (std::isfinite(length) && length > 1.0e-6f)
    AddVelocity(away * (float(amount) * 0.5f / length));
  if (amount < 0)
    return DAMAGE_HEALED;
  if (!taken)
    return DAMAGE_DESTROYED;
  // An amount of 0 is reported as survived, anything from 1 up as heavy.
  return amount < 1 ? DAMAGE_SURVIVED : DAMAGE_HEAVY;
}

// ---- the entity's answers ----

void PLAYER::ResetEvents()
{
  MOVABLE_OBJECT::ResetEvents();
  if (m_Spoken)
    m_Spoken->SetValue(TYPED_VALUE(""));
  if (m_Heard)
    m_Heard->SetValue(TYPED_VALUE(""));
}

// Sets only the live rotation. The orientation that Save writes is m_Orientation, which is not
// changed here.
void PLAYER::SetOrientation(const MATRIX& rotation)
{
  m_Transform.m_Rotation.CopyRotation(rotation);
  m_Transform.m_TransformFlags |= TRANSFORM_CHANGED;
}

// Rotation and position only; the scale is left out and is answered by GetSize.
MATRIX PLAYER::GetTransform() const
{
  MATRIX transform;
  transform.CopyRotation(m_Transform.m_Rotation);
  transform.SetTranslation(m_Transform.m_Position);
  return transform;
}

void PLAYER::SetScale(const VECTOR3& scale, int flag)
{
  // Checked before the base call, so that base and transform either both take the scale or both
  // keep the old one.
  if (!IsFinite(scale))
    return;
  MOVABLE_OBJECT::SetScale(scale, flag);
  m_Transform.m_Scale = scale;
  m_Transform.m_TransformFlags |= TRANSFORM_CHANGED;
}

bool PLAYER::GetHalfExtents(VECTOR3& out) const
{
  out = m_Radii;
  return true;
}

void PLAYER::SetForwardAxis(const VECTOR3& axis)
{
  if (!IsFinite(axis))
    return;
  // Right, up and forward are rows 0, 1 and 2. Each setter writes its own row without normalising
  // it or adjusting the other two, so a caller that turns the player has to supply all three as a
  // matching set.
  m_Transform.m_Rotation.SetRow(2, axis);
  m_Transform.m_TransformFlags |= TRANSFORM_CHANGED;
}

void PLAYER::SetRightAxis(const VECTOR3& axis)
{
  if (!IsFinite(axis))
    return;
  m_Transform.m_Rotation.SetRow(0, axis);
  m_Transform.m_TransformFlags |= TRANSFORM_CHANGED;
}

void PLAYER::SetUpAxis(const VECTOR3& axis)
{
  if (!IsFinite(axis))
    return;
  m_Transform.m_Rotation.SetRow(1, axis);
  m_Transform.m_TransformFlags |= TRANSFORM_CHANGED;
}

// Horizontal size only, 0.25 with the default body, where GetRadius would give the 0.875 of the
// height.
float PLAYER::GetAvoidanceRadius() const
{
  return std::max(m_Radii.x, m_Radii.z);
}

// Points at a member, so it is never null, is not the caller's to delete and ends with the player.
INVENTORY* PLAYER::GetInventory()
{
  return &m_Inventory;
}

void PLAYER::Destroy()
{
  // Carried objects go back to their other holders while the player is
  // still whole.
  m_Inventory.Clear();
  MOVABLE_OBJECT::Destroy();
}

bool PLAYER::AddToWorld()
{
  if (WORLD* world = GetScene())
  {
    // A link into a world that has gone is let go first.
    if (m_Link && m_Link->m_Grid != &world->m_EntryGrid)
      DeleteLink();
    // A link that already belongs to this world is kept, so adding twice does not insert twice.
    if (!m_Link)
      Insert(&world->m_EntryGrid);
  }
  return MOVABLE_OBJECT::AddToWorld();
}

bool PLAYER::RemoveFromWorld()
{
  DeleteLink();
  return MOVABLE_OBJECT::RemoveFromWorld();
}

// ---- the placement ----

void PLAYER::SetPosition(const VECTOR3& position)
{
  // The old position stays in force when any part of the new one is not finite.
  if (!IsFinite(position))
    return;
  m_Transform.m_Position = position;
  m_Transform.m_TransformFlags |= TRANSFORM_CHANGED;
  // Keeps the position properties in step with the transform.
  WritePositionProperties(position);
  if (!m_Link)
    return;
  WORLD* world = GetScene();
  // The octree is told of the move only if the link belongs to the current world. A link into
  // another one is dropped, and AddToWorld makes a new one later.
  if (world && m_Link->m_Grid == &world->m_EntryGrid)
    Moved(position);
  else
    DeleteLink();
}

// The box stays aligned with the world axes whatever the rotation. A default body at height 1
// spans 0.125 to 1.875 vertically.
bool PLAYER::GetBoundingBox(VECTOR3& minimum, VECTOR3& maximum) const
{
  minimum = m_Transform.m_Position - m_Radii;
  maximum = m_Transform.m_Position + m_Radii;
  return true;
}

// ---- rule methods ----

int PLAYER::OnFly()
{
  if (!m_PlayerMode)
    return 0;
  // Goes through the property rather than SetMovementMode, so that the text and the mode word,
  // which the callback derives from it, agree.
  m_PlayerMode->SetValue(TYPED_VALUE("Freeplay"));
  return 1;
}

int PLAYER::OnLand()
{
  if (!m_PlayerMode)
    return 0;
  m_PlayerMode->SetValue(TYPED_VALUE("Playing"));
  return 1;
}

int PLAYER::OnKill()
{
  if (!m_StateProperty)
    return 0;
  // Only the state changes; health and score keep their values.
  m_StateProperty->SetValue(TYPED_VALUE(STATE_DEAD));
  return 1;
}

// The amount methods from here on share one pattern: they return 1 when the change was made and 0
// for a null amount, an unusable number or an absent property. The "Reduce" forms pass the negated
// amount.
int PLAYER::OnAddToScore(PROPERTY* amount)
{
  return amount && AddToScore(amount->GetValue().AsFloat()) ? 1 : 0;
}

int PLAYER::OnReduceScoreBy(PROPERTY* amount)
{
  return amount && AddToScore(-amount->GetValue().AsFloat()) ? 1 : 0;
}

int PLAYER::OnAddToHealth(PROPERTY* amount)
{
  return amount && AddToHealth(amount->GetValue().AsFloat()) ? 1 : 0;
}

int PLAYER::OnReduceHealthBy(PROPERTY* amount)
{
  return amount && AddToHealth(-amount->GetValue().AsFloat()) ? 1 : 0;
}

int PLAYER::OnAddToHunger(PROPERTY* amount)
{
  return amount && AddToHunger(amount->GetValue().AsFloat()) ? 1 : 0;
}

int PLAYER::OnReduceHungerBy(PROPERTY* amount)
{
  // Negated here and again in AddToHunger, so an amount of 10 raises fullness by 10.
  return amount && AddToHunger(-amount->GetValue().AsFloat()) ? 1 : 0;
}

int PLAYER::OnAddToStrength(PROPERTY* amount)
{
  return amount && AddToStrength(amount->GetValue().AsFloat()) ? 1 : 0;
}

int PLAYER::OnReduceStrengthBy(PROPERTY* amount)
{
  return amount && AddToStrength(-amount->GetValue().AsFloat()) ? 1 : 0;
}

int PLAYER::OnClearSpeechList()
{
  // Having no game or no media is no failure: there is nothing to clear and the answer is still 1.
  POINTER_ARRAY<GAME_OBJECT>* media = m_Game ? m_Game->GetKindList(KIND_MEDIA) : nullptr;
  if (media)
    for (GAME_OBJECT* object : *media)
      if (auto* speech = dynamic_cast<MEDIA_SPEECH*>(object))
        speech->RemoveFromPlayerList();
  return 1;
}

// ---- persistence ----

bool PLAYER::Save(OBJECT_WRITER& writer)
{
  return SaveStartPosition(writer);
}

bool PLAYER::Load(const char* text)
{
  // Null text fails outright. Text without a "PROPERTIES" tag succeeds only for a player that has
  // no name property yet, which is then initialised from nothing; for one already set up it
  // returns false.
  if (!text)
    return false;
  // A block without properties (an empty one) leaves the player as a new
  // player is.
  if (!FindNamedTag(text, "PROPERTIES", false))
    return !GetNameProperty() && InitialiseFrom(nullptr);
  return LoadStartPosition(text);
}

bool PLAYER::SaveStartPosition(OBJECT_WRITER& writer)
{
  bool ok = MOVABLE_OBJECT::Save(writer);
  const float start[3] = {m_StartPosition.x, m_StartPosition.y, m_StartPosition.z};
  // The write stands before "&& ok" so that it is still carried out after an earlier failure,
  // while the result remembers that failure.
  ok = writer.WriteVector3("START_POSITION", start) && ok;
  const QUATERNION& q = m_Orientation;
  // Written with w first; LoadStartPosition reads the same order.
  const float orientation[4] = {q.w, q.x, q.y, q.z};
  ok = writer.WriteVector4("START_ORIENTATION", orientation) && ok;
  return ok;
}

bool PLAYER::LoadStartPosition(const char* text)
{
  // Runs first so that the start attributes below have the last word over what the base block
  // sets.
  if (!MOVABLE_OBJECT::Load(text))
    return false;
  float start[3];
  // Without the attribute the default start is used, and SanitisePosition gets the same default as
  // its fallback.
  ReadVector3Attribute(text, "START_POSITION", DEFAULT_START, start);
  const VECTOR3 position = SanitisePosition(VECTOR3(start[0], start[1], start[2]), DefaultStart());
  SetStartPosition(position);
  // Moves the player as well as its start, so that after loading both are the same place.
  m_Placement.SetPosition(position);

  QUATERNION current;
  // The rotation left by the base load serves twice: as the default for an absent attribute and as
  // the replacement for an unusable one.
  current.SetFromMatrix(m_Transform.m_Rotation);
  const float defaults[4] = {current.w, current.x, current.y, current.z};
  float wxyz[4];
  ReadVector4Attribute(text, "START_ORIENTATION", defaults, wxyz);
  // The text has w first, the constructor takes it last: "1 0 0 0" becomes x, y, z = 0 and w = 1,
  // no rotation.
  QUATERNION orientation(wxyz[1], wxyz[2], wxyz[3], wxyz[0]);
  const float length = orientation.Length();
  // A length near zero has no direction and could not be normalised.
  if (!std::isfinite(length) || length < 1.0e-6f)
  {
    LogMessage("%s: \"START_ORIENTATION\" is not a rotation; the current one is used\n", GetLogName());
    orientation = current;
  }
  // A unit quaternion is kept exactly as read, so that saving it again
  // writes the same text.
  else if (std::fabs(length - 1.0f) > 1.0e-6f)
    orientation.Normalise();
  // Stored as read, within the tolerance, for the next save. The normalised copy below is used
  // only to build the matrix.
  StoreOrientation(orientation);
  // The rotation as a return to the start builds it.
  QUATERNION unit = orientation;
  unit.Normalise();
  SetOrientation(unit.ToMatrix());
  return true;
}
