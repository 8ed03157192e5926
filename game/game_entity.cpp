// GAME_ENTITY: the properties every in-world object shares, its per-frame
// events, damage and hit flash, the controller slots, the marker hand-over,
// persistence of the orientation, and the answers of the placement.
// Moves and sight are in game/entity_moves.cpp, stacking in
// game/entity_stacking.cpp.
#include "game/game_entity.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "app/app_frame.h"
#include "app/stock_objects.h"
#include "characters/character_services.h"
#include "core/diagnostics.h"
#include "core/object_reader.h"
#include "core/property.h"
#include "core/object_writer.h"
#include "game/choice_lists.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/location.h"
#include "game/movable_object.h"
#include "game/palette_entry.h"
#include "game/rule.h"
#include "render/renderer.h"
#include "scene/scene_node.h"
#include "ui/interface_2d.h"
#include "ui/interface_input.h"
#include "world/game_world.h"
#include "world/world.h"
#include "world/world_entry.h"

// The position in this table is what m_CursorIndex stores, so the order matters: entry 0 is both
// the default of "Mouse Over Cursor" and the fallback for a name that is not listed.
const char* const ENTITY_CURSORS[ENTITY_CURSOR_COUNT] = {
  "cursor_openhand.tga", "cursor_zoom.tga",      "cursor_cangrab.tga",       "cursor_closedhand.tga",
  "cursor_mouth.tga",    "cursor_too_heavy.tga", "cursor_question_mark.tga",
};
// Runs parallel to COLLISION_TYPE_SHAPES, so a type added or moved here needs the same change
// there. Entry 0 is the default that Initialise declares.
const char* const ENTITY_COLLISION_TYPES[ENTITY_COLLISION_TYPE_COUNT] = {"Mesh", "Ellipsoid", "Box", "Cylinder"};

namespace
{
constexpr uint32_t READONLY_HIDDEN = PROPERTY::READONLY | PROPERTY::HIDDEN;
// Positions beyond this are not in any world the player can build.
constexpr float POSITION_LIMIT = 1.0e6f;
// The stock shape each collision type selects; -1 for the model itself.
constexpr int COLLISION_TYPE_SHAPES[ENTITY_COLLISION_TYPE_COUNT] = {-1, STOCK_SPHERE, STOCK_BOX, STOCK_CYLINDER};
// Shared by the declaration in Initialise and the comparison in HasClickRule, so that a rule's
// cause property and the real property name cannot drift apart.
constexpr const char* CLICKED_BY = "Clicked By";

float Clamp01(float value)
{
  // NaN falls to 0 as well.
  return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

} // namespace

GAME_ENTITY::GAME_ENTITY(GAME* game) : GAME_OBJECT(game) {}

GAME_ENTITY::~GAME_ENTITY()
{
  // The properties are gone by now (the object dies through Destroy).
  m_PositionX = m_PositionY = m_PositionZ = nullptr;
  m_Size = m_Scale = m_ActualScale = m_Resistance = nullptr;
  m_Clicked = m_ClickedBy = m_MouseOver = m_Shot = nullptr;
  m_CanWalkThrough = m_Highlighted = m_CollisionType = m_MouseOverCursor = nullptr;
  m_StackingEntity = m_StackingSubObject = nullptr;
  m_ActiveProperty = m_StateProperty = nullptr;
  // The movable part is gone too.
  m_Movable = 0;
  // Does nothing after a normal Destroy, which has already emptied the slots; it matters for an
  // entity that is deleted without one.
  ReleaseControllers();
  // Nobody may keep a pointer to a dead entity: off its base, riders off it.
  if (m_StackBase)
    StackOn(nullptr, nullptr);
  if (m_Stacked.GetCount() > 0)
    UnstackAll();
  // The qualified call goes past the override in ENTITY_PLACEMENT, which asks the entity whether
  // it has a marker first. A marker entry that exists at this point must go whatever that answer
  // would be.
  if (m_Placement.GetMarkerEntry())
    m_Placement.WORLD_PLACEMENT::HideMarker();
}

// Gives text that can go straight into a "%s" of a log message: a null or an empty name becomes a
// placeholder.
const char* GAME_ENTITY::GetLogName() const
{
  const char* name = GetName();
  return name && name[0] ? name : "(unnamed)";
}

// ---- initialisation ----

bool GAME_ENTITY::Initialise()
{
  if (!GAME_OBJECT::Initialise())
    return false;
  PROPERTY_MANAGER& properties = GetProperties();

  // The properties of every entity, declared once; those of some kinds only
  // are declared per object below.
  static const PROPERTY_LAYOUT layout = [] {
    // Built on the first call and shared by all entities after that. The order of the declarations
    // is the order of the slots in the array below, so a new property belongs at the end, or the
    // indices after it shift.
    PROPERTY_LAYOUT declared;
    declared.AddDefault("Position X", TYPED_VALUE(0.0f), READONLY_HIDDEN);
    declared.AddDefault("Position Y", TYPED_VALUE(0.0f), READONLY_HIDDEN);
    declared.AddDefault("Position Z", TYPED_VALUE(0.0f), READONLY_HIDDEN);
    declared.AddDefault("Scale", TYPED_VALUE(1.0f), 0);
    declared.AddDefault("Size", TYPED_VALUE(0.5f), READONLY_HIDDEN);
    declared.AddDefault("ActualScale", TYPED_VALUE(1.0f), READONLY_HIDDEN);
    declared.AddDefault("Clicked", TYPED_VALUE(false), READONLY_HIDDEN);
    declared.AddDefault(CLICKED_BY, TYPED_VALUE(""), READONLY_HIDDEN);
    declared.AddDefault("Shot", TYPED_VALUE(false), READONLY_HIDDEN);
    declared.AddDefault("Mouse Over", TYPED_VALUE(false), READONLY_HIDDEN);
    declared.AddDefault("StackingEntity", TYPED_VALUE(""), READONLY_HIDDEN);
    declared.AddDefault("StackingSubObject", TYPED_VALUE(""), READONLY_HIDDEN);
    declared.AddDefault("Can Walk Through", TYPED_VALUE(false), READONLY_HIDDEN);
    declared.AddDefault("Mouse Over Cursor", TYPED_VALUE(ENTITY_CURSORS[0]), PROPERTY::HIDDEN);
    return declared;
  }();
  // One slot for each declaration of the layout, in the same order: "Scale" is declared fourth and
  // is therefore read from index 3. The array size has to grow with the layout.
  PROPERTY* taken[14] = {};
  properties.AddDefaults(layout, taken);
  m_PositionX = taken[0];
  m_PositionY = taken[1];
  m_PositionZ = taken[2];
  {
    // The three values may not be usable as a position. They are written back only if something
    // was replaced; a NaN compares unequal to everything, so it takes that path too. The start
    // position is then taken from the repaired values.
    const VECTOR3 read(PropertyFloat(m_PositionX), PropertyFloat(m_PositionY), PropertyFloat(m_PositionZ));
    const VECTOR3 position = SanitisePosition(read, VECTOR3());
    if (!(position == read))
      WritePositionProperties(position);
    m_StartPosition = position;
  }

  m_Scale = taken[3];
  m_Size = taken[4];
  if (m_Scale)
    m_Scale->AddCallback(this);
  if (m_Size)
    m_Size->AddCallback(this);
  m_ActualScale = taken[5];
  // Derived, not stored by hand: the defaults, Scale 1 and Size 0.5, give 0.5, unless the minimum
  // scale is larger. It is set here because the callbacks on Scale and Size only run on later
  // changes.
  if (m_ActualScale)
    m_ActualScale->SetValue(TYPED_VALUE(ComputeActualScale()));

  m_Clicked = taken[6];
  m_ClickedBy = taken[7];
  m_Shot = taken[8];
  m_MouseOver = taken[9];
  // Checked at once because the callback is added to it without another test. Properties that are
  // only used behind null checks can wait for the test at the end.
  if (!m_MouseOver)
  {
    ReportMissingProperty();
    return false;
  }
  m_MouseOver->AddCallback(this);

  // Looked up and not declared: only an entity that already has the property can be damaged. For
  // the others the pointer stays null and ApplyDamage reports no damage.
  m_Resistance = properties.Find("Resistance");
  if (m_Resistance)
    m_Resistance->AddCallback(this);

  m_StackingEntity = taken[10];
  m_StackingSubObject = taken[11];
  m_CanWalkThrough = taken[12];
  if (!m_CanWalkThrough)
  {
    ReportMissingProperty();
    return false;
  }

  m_MouseOverCursor = taken[13];
  if (m_MouseOverCursor)
  {
    // Emptied first so that the list holds each cursor once, whatever choices the property had
    // before.
    m_MouseOverCursor->ClearChoices();
    for (const char* cursor : ENTITY_CURSORS)
      m_MouseOverCursor->AddChoice(TYPED_VALUE(cursor));
    // The present value is turned into an index before the callback is added; from then on the
    // callback keeps the index in step with the property.
    SetMouseOverCursor(PropertyText(m_MouseOverCursor).c_str());
    m_MouseOverCursor->AddCallback(this);
  }

  // Entities of other kinds keep a null m_CollisionType, and AddToWorld then leaves the collision
  // shape of their entry alone.
  const int kind = GetKind();
  if (kind == KIND_CHARACTER || kind == KIND_PROP || kind == KIND_ACTIVE_PROP || kind == KIND_PICKUP)
  {
    m_CollisionType = properties.AddDefault("CollisionType", TYPED_VALUE(ENTITY_COLLISION_TYPES[0]), PROPERTY::HIDDEN);
    if (!m_CollisionType)
    {
      ReportMissingProperty();
      return false;
    }
    m_CollisionType->ClearChoices();
    for (const char* type : ENTITY_COLLISION_TYPES)
      m_CollisionType->AddChoice(TYPED_VALUE(type));
    m_CollisionType->AddCallback(this);
  }

  m_Highlighted = properties.AddDefault("Highlighted", TYPED_VALUE(false), 0);
  if (!m_Highlighted)
  {
    ReportMissingProperty();
    return false;
  }
  m_Highlighted->AddCallback(this);
  // Every entity may play sounds; the slot stays empty when no audio
  // controller can be made.
  GetController(CONTROLLER_AUDIO);
  RegisterMethod(GetMethods(), "Set Cursor", "Cursor set to %s ", this, &GAME_ENTITY::OnSetCursor);

  // Covers the properties not tested on the way. "Clicked By" and "Mouse Over Cursor" are left
  // out, as their users cope with a null pointer.
  return m_PositionX && m_PositionY && m_PositionZ && m_ActualScale && m_Scale && m_Size && m_Clicked && m_Shot &&
         m_StackingEntity && m_StackingSubObject;
}

bool GAME_ENTITY::RegisterMethods()
{
  if (!GAME_OBJECT::RegisterMethods())
    return false;
  const int kind = GetKind();
  // An active prop counts as moving only if its robot controller is in its slot by now, so the
  // controller has to be there before the methods are registered. FindController is used because
  // asking must not create one.
  const bool moves = kind == KIND_CHARACTER || kind == KIND_PICKUP || kind == KIND_PLAYER ||
                     (kind == KIND_ACTIVE_PROP && FindController(CONTROLLER_ROBOT));
  if (!moves)
    return true;
  METHOD_TABLE& table = GetMethods();
  PROPERTY destination("Teleport Destination", TYPED_VALUE("Please choose..."));
  // TeleportTo and Telefrag are overloaded, and the casts pick the versions that take the chosen
  // destination as a property.
  RegisterMethod(table, "Teleport To", "%s teleports to %s", this,
                 static_cast<int (GAME_ENTITY::*)(PROPERTY*)>(&GAME_ENTITY::TeleportTo), {&destination});
  RegisterMethod(table, "Telefrag", "%s telefrags %s", this,
                 static_cast<int (GAME_ENTITY::*)(PROPERTY*)>(&GAME_ENTITY::Telefrag), {&destination},
                 OBJECT_METHOD::HIDDEN_MARK);
  return true;
}

// ---- property changes ----

float GAME_ENTITY::ComputeActualScale() const
{
  // Scale 2 with Size 0.5 gives 1. Zero and negative products are raised to ENTITY_MINIMUM_SCALE,
  // while an infinite or NaN product, which no floor could repair, becomes 1.
  const float scale = PropertyFloat(m_Scale) * PropertyFloat(m_Size);
  if (!std::isfinite(scale))
  {
    LogMessage("%s: \"Scale\" x \"Size\" is not a number; 1 is used\n", GetLogName());
    return 1.0f;
  }
  return std::max(scale, ENTITY_MINIMUM_SCALE);
}

int GAME_ENTITY::OnPropertyChangeCallback(PROPERTY* property)
{
  GAME_OBJECT::OnPropertyChangeCallback(property);
  // Must stay ahead of the comparisons: members for properties this entity lacks are null as well,
  // so a null argument would match one of them, such as m_Resistance, and be dereferenced.
  if (!property)
    return 0;
  if (property == m_Scale || property == m_Size)
  {
    // The raw product is kept next to the corrected one because the test below needs it: a product
    // under the floor changes only "ActualScale", not the model. A NaN product is not less than
    // the floor, so the model does get the substitute scale of 1.
    const float scale = PropertyFloat(m_Scale) * PropertyFloat(m_Size);
    const float actual = ComputeActualScale();
    if (m_ActualScale)
      m_ActualScale->SetValue(TYPED_VALUE(actual));
    // Below the floor the model keeps the scale it has.
    if (!(scale < ENTITY_MINIMUM_SCALE))
      SetScale(VECTOR3(actual, actual, actual), 1);
  }
  else if (property == m_Resistance)
  {
    // Resistance decides whether the entity is alive. Raising it above zero brings an inactive
    // entity back; zero or less takes it out. ApplyDamage relies on this and only writes the
    // property.
    if (property->GetValue().AsInt() > 0)
    {
      if (!IsActive())
        SetActive(true);
    }
    else
    {
      // Only an explode controller that already exists is used; none is made for an entity that is
      // about to go. When the explosion does start, the entity is not deactivated here.
      CONTROLLER* explode = FindController(CONTROLLER_EXPLODE);
      // An explosion that cannot happen still takes the entity out.
      if (!explode || !ExplodeController(explode))
        SetActive(false);
      if (GetWorldKind() == WORLD_KIND_CHARACTER)
        DropCarriedItems(this);
    }
  }
  else if (property == m_CollisionType)
    ApplyCollisionType(GetWorldEntry(), PropertyText(property).c_str());
  else if (property == m_MouseOverCursor)
    SetMouseOverCursor(PropertyText(property).c_str());
  else if (property == m_Highlighted)
  {
    // Only switching off acts here: it wipes the colour left in the world entry. Switching on just
    // changes the property, which IsHighlighted reads.
    if (!property->GetValue().AsBool())
      if (WORLD_ENTRY* entry = GetWorldEntry())
        entry->m_HighlightColour = 0;
  }
  return 0;
}

void GAME_ENTITY::SetMouseOverCursor(const char* name)
{
  // The comparison ignores case. A null name skips the loop and ends like an unknown one, with an
  // error report and cursor 0, so m_CursorIndex is a valid index either way.
  for (int i = 0; name && i < ENTITY_CURSOR_COUNT; ++i)
    if (strcasecmp(name, ENTITY_CURSORS[i]) == 0)
    {
      m_CursorIndex = i;
      return;
    }
  APP_FRAME::ReportError("Unknown mouse over cursors type!");
  m_CursorIndex = 0;
}

MESH* GAME_ENTITY::GetStockCollisionShape(int index)
{
  return GetStockMesh(index);
}

// A name that matches no type leaves the entry's shape as it was. "Mesh" maps to -1 and clears the
// shape, while "Box" puts the stock box in its place. Without an entry nothing happens, which is
// why AddToWorld applies the type again.
void GAME_ENTITY::ApplyCollisionType(WORLD_ENTRY* entry, const char* name)
{
  if (!entry || !name)
    return;
  for (int i = 0; i < ENTITY_COLLISION_TYPE_COUNT; ++i)
    if (strcasecmp(name, ENTITY_COLLISION_TYPES[i]) == 0)
    {
      const int shape = COLLISION_TYPE_SHAPES[i];
      entry->m_CollisionShape = shape < 0 ? nullptr : GetStockCollisionShape(shape);
      return;
    }
}

// Packs as alpha, red, green, blue from the top byte down, cutting fractions off. Red 1, green
// 0.5, blue 0 and alpha 0 give 255, 127, 0 and 0, that is 0x00FF7F00. Clamping first keeps a
// channel from spilling into its neighbour.
uint32_t GAME_ENTITY::PackColour(float red, float green, float blue, float alpha)
{
  auto channel = [](float value) { return uint32_t(Clamp01(value) * 255.0f); };
  return channel(alpha) << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
}

// ---- per frame ----

bool GAME_ENTITY::Update(float seconds)
{
  if (!GAME_OBJECT::Update(seconds))
    return false;
  m_Placement.UpdateMarker(seconds);
  for (auto& controller : m_Controllers)
    if (controller)
      controller->Update(seconds);
  // Comes after the controllers, so that the pose applied includes whatever they changed in it
  // during this frame.
  if (SCENE_NODE* model = GetModel())
    if (model->m_Pose)
      model->ApplyPose(nullptr);
  // ApplyDamage starts the countdown at 1. With 0.25 left, red is 0.75, green 0.5 and blue 0.25,
  // which packs to 0x00BF7F3F. The step that reaches zero still writes its colour, which is 0 and
  // so removes the highlight; after that this block is skipped and the colour is left to others.
  if (m_HitFlash != 0.0f)
  {
    m_HitFlash -= seconds;
    if (!(m_HitFlash > 0.0f))
      m_HitFlash = 0.0f;
    // White through yellow and red to black over the second.
    const float t = m_HitFlash;
    if (WORLD_ENTRY* entry = GetWorldEntry())
      entry->m_HighlightColour = PackColour(std::min(3.0f * t, 1.0f), std::min(2.0f * t, 1.0f), t, 0.0f);
  }
  return true;
}

// OnClicked, SetShot and SetMouseOver only raise these marks; this is where they are lowered.
// Until it is called an event stays visible to whoever reads the properties.
void GAME_ENTITY::ResetEvents()
{
  if (m_Clicked)
    m_Clicked->SetValue(TYPED_VALUE(false));
  if (m_ClickedBy)
    m_ClickedBy->SetValue(TYPED_VALUE(""));
  if (m_Shot)
    m_Shot->SetValue(TYPED_VALUE(false));
  if (m_MouseOver)
    m_MouseOver->SetValue(TYPED_VALUE(false));
}

void GAME_ENTITY::OnClicked(const char* clickerName)
{
  // The two kinds of click exclude each other: a named clicker is recorded in "Clicked By" and
  // leaves "Clicked" alone, and only a click without a name sets "Clicked".
  if (clickerName && clickerName[0])
  {
    if (m_ClickedBy)
      m_ClickedBy->SetValue(TYPED_VALUE(clickerName));
  }
  else if (m_Clicked)
    m_Clicked->SetValue(TYPED_VALUE(true));
}

void GAME_ENTITY::SetShot()
{
  if (m_Shot)
    m_Shot->SetValue(TYPED_VALUE(true));
}

void GAME_ENTITY::SetMouseOver()
{
  if (m_MouseOver)
    m_MouseOver->SetValue(TYPED_VALUE(true));
}

// Tells whether an active rule waits for this very clicker to click this entity. The rule must
// have this entity as its cause, "Clicked By" as the cause property and the clicker's name as the
// level; names are compared without regard to case. No clicker means no match.
bool GAME_ENTITY::HasClickRule(GAME_OBJECT* clicker)
{
  const char* clickerName = clicker ? clicker->GetName() : nullptr;
  POINTER_ARRAY<GAME_OBJECT>* rules = m_Game ? m_Game->GetKindList(KIND_RULE) : nullptr;
  if (!clickerName || !rules)
    return false;
  for (GAME_OBJECT* object : *rules)
  {
    // The cast depends on the KIND_RULE list holding nothing but rules; null entries are skipped
    // below.
    RULE* rule = static_cast<RULE*>(object);
    if (!rule || !rule->IsActive() || rule->GetCauseObject() != this)
      continue;
    const PROPERTY_MANAGER& properties = rule->GetProperties();
    if (strcasecmp(PropertyText(properties.Find("Cause Property")).c_str(), CLICKED_BY) == 0 &&
        strcasecmp(PropertyText(properties.Find("Cause Property Level")).c_str(), clickerName) == 0)
      return true;
  }
  return false;
}

bool GAME_ENTITY::IsHighlighted() const
{
  return PropertyBool(m_Highlighted);
}

bool GAME_ENTITY::CanWalkThrough() const
{
  return PropertyBool(m_CanWalkThrough);
}

int GAME_ENTITY::OnSetCursor()
{
  INTERFACE_2D* interface = GetApplicationInterface();
  if (!interface)
    return 0;
  // An entity without a palette entry hands over null instead of itself, and the method still
  // reports success.
  interface->GetMouseInfo().SetObjectCursor(m_PaletteEntry ? this : nullptr);
  return 1;
}

// ---- damage ----

int GAME_ENTITY::ApplyDamage(int amount, int ignored)
{
  (void)ignored;
  // Zero damage and an entity without "Resistance" end here, before the hit flash is started.
  if (amount == 0 || !m_Resistance)
    return DAMAGE_NONE;
  const int32_t resistance = m_Resistance->GetValue().AsInt();
  // An entity already at zero is not touched again. That holds for healing too: a negative amount
  // cannot revive it, only writing the property directly can.
  if (resistance <= 0)
    return DAMAGE_NONE;
  // Wide, so that no amount from a rule can overflow.
  const int64_t left = int64_t(resistance) - int64_t(amount);
  // With a resistance of 10, damage of 4 leaves 6 and is survived; 5 leaves 5, no more than the
  // hit itself, and is heavy; 10 leaves 0 and destroys; -3 leaves 13 and heals. So heavy means
  // that the same hit again would destroy.
  int result = DAMAGE_SURVIVED;
  if (amount < 0)
    result = DAMAGE_HEALED;
  else if (left <= 0)
    result = DAMAGE_DESTROYED;
  else if (left <= amount)
    result = DAMAGE_HEAVY;
  // Healing flashes as well. The flash and the result are settled before the property is written,
  // because that write can set off the entity's deactivation.
  m_HitFlash = 1.0f;
  // Healing 10 by 2147483648 would give 2147483658, which does not fit in 32 bits; the largest
  // value, 2147483647, is stored instead.
  const int32_t stored = int32_t(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX));
  m_Resistance->SetValue(TYPED_VALUE(stored));
  return result;
}

int GAME_ENTITY::OnShot(int amount, int ignored, int ignored2, int extra)
{
  (void)ignored;
  (void)ignored2;
  // The shot is recorded even if it does no damage, so it also shows on an entity without
  // resistance.
  SetShot();
  return ApplyDamage(amount, extra);
}

// ---- the world ----

bool GAME_ENTITY::AddToWorld()
{
  // A new entry (perhaps where an old one was) has its bounds refreshed.
  m_RefreshedEntry = nullptr;
  for (auto& controller : m_Controllers)
    if (controller)
      controller->AddToWorld();
  // A change of the property while there was no entry had no effect, so the present type is put on
  // the entry now.
  if (m_CollisionType)
    if (WORLD_ENTRY* entry = GetWorldEntry())
      ApplyCollisionType(entry, PropertyText(m_CollisionType).c_str());
  return true;
}

bool GAME_ENTITY::RemoveFromWorld()
{
  m_RefreshedEntry = nullptr;
  m_Placement.HideMarker();
  // Stacking is undone in both directions: first this entity leaves its base, then whatever stands
  // on it is let go. No link then leads to an object that is no longer in the world.
  StackOn(nullptr, nullptr);
  UnstackAll();
  for (auto& controller : m_Controllers)
    if (controller)
      controller->RemoveFromWorld();
  return true;
}

void GAME_ENTITY::ShowMarkers()
{
  m_Placement.ShowMarker();
  for (auto& controller : m_Controllers)
    if (controller)
      controller->ShowMarkers();
}

void GAME_ENTITY::HideMarkers()
{
  m_Placement.HideMarker();
  for (auto& controller : m_Controllers)
    if (controller)
      controller->HideMarkers();
}

bool GAME_ENTITY::OnActivated()
{
  // While the game runs, activity means presence in the world, and false is returned if the entity
  // was there already. Otherwise the entry stays in place and only its hidden flag is cleared.
  if (m_Game && m_Game->IsRunning())
    return IsInWorld() ? false : AddToWorld();
  if (WORLD_ENTRY* entry = GetWorldEntry())
    entry->m_Flags &= ~ENTITY_ENTRY_HIDDEN;
  return true;
}

bool GAME_ENTITY::OnDeactivated()
{
  // The counterpart of OnActivated: a running game takes the entity out of the world, otherwise
  // its entry is merely flagged as hidden and can be shown again without being rebuilt.
  if (m_Game && m_Game->IsRunning())
    return IsInWorld() ? RemoveFromWorld() : false;
  if (WORLD_ENTRY* entry = GetWorldEntry())
    entry->m_Flags |= ENTITY_ENTRY_HIDDEN;
  return true;
}

// Where locations overlap, the first one in the game's list wins. Null means that no location
// contains the entity or that there is no list.
LOCATION* GAME_ENTITY::GetLocation()
{
  POINTER_ARRAY<GAME_OBJECT>* locations = m_Game ? m_Game->GetKindList(KIND_LOCATION) : nullptr;
  if (!locations)
    return nullptr;
  for (GAME_OBJECT* object : *locations)
  {
    LOCATION* location = static_cast<LOCATION*>(object);
    if (location && location->ContainsEntity(this, false))
      return location;
  }
  return nullptr;
}

int GAME_ENTITY::GetNodeDisplayValue() const
{
  // A result of 0 can mean a stored 0 or no entry at all; SetNodeDisplayValue does tell the two
  // apart through its return value.
  const WORLD_ENTRY* entry = GetWorldEntry();
  return entry ? entry->m_Solid : 0;
}

bool GAME_ENTITY::SetNodeDisplayValue(int value)
{
  WORLD_ENTRY* entry = GetWorldEntry();
  if (!entry)
    return false;
  entry->m_Solid = value;
  return true;
}

TEXTURE* GAME_ENTITY::GetMapIconTexture()
{
  return GAME_OBJECT::GetMapIconTexture();
}

// ---- geometry ----

void GAME_ENTITY::SetScale(const VECTOR3& scale, int flag)
{
  (void)flag;
  // Only x is kept, so the property describes the whole scale only if it is uniform, as it is when
  // it comes from OnPropertyChangeCallback. It is updated even when there is no entry to resize.
  if (m_ActualScale)
    m_ActualScale->SetValue(TYPED_VALUE(scale.x));
  WORLD_ENTRY* entry = GetWorldEntry();
  if (!entry || !entry->m_Owner)
    return;
  SCENE_NODE* owner = entry->m_Owner;
  // Nodes of these two kinds keep the radius they have; it is not worked out from their hierarchy.
  if (!owner->HasKind(ENTRY_NODE_UNIT_RADIUS | ENTRY_NODE_HALF_RADIUS))
  {
    const VECTOR3& s = owner->m_Scale;
    // The hierarchy's radius times the mean of the node's three scale factors: a radius of 2 with
    // factors 1, 2 and 3 gives 4.
    const float radius = ComputeHierarchyRadius(owner) * (s.x + s.y + s.z) * 0.33333334f;
    entry->SetRadius(std::isfinite(radius) ? radius : 0.0f);
  }
  // The order counts: the local box comes first, then the bounds, and the refiling last, because
  // the grid level is chosen from the extents.
  entry->m_LocalBoxBottom = entry->ComputeLocalBox();
  entry->UpdateBounds(0.0f);
  RefileEntry(entry);
}

void GAME_ENTITY::RefileEntry(WORLD_ENTRY* entry)
{
  // The grid level follows the extents, the cell the position.
  VECTOR3 position;
  entry->GetPosition(position);
  entry->UpdateLevel();
  entry->Moved(position);
}

namespace
{
// Searches depth first and stops at the first stale node. A single stale child is enough to make
// the whole tree count as out of date.
bool IsTreeOutOfDate(const SCENE_NODE* node)
{
  if (node->m_TransformFlags & TRANSFORM_OUT_OF_DATE)
    return true;
  for (const SCENE_NODE* child : node->GetChildren())
    if (child && IsTreeOutOfDate(child))
      return true;
  return false;
}
} // namespace

void GAME_ENTITY::UpdateModelTransforms()
{
  SCENE_NODE* model = GetModel();
  if (!model)
    return;
  // Every world object comes here every frame; one whose nodes did not
  // change keeps the world matrices and entry bounds it has.
  WORLD_ENTRY* entry = GetWorldEntry();
  // Both tests are needed: an unchanged model may have been given a new entry whose bounds were
  // never computed, and a known entry may belong to a model that has moved.
  if (entry == m_RefreshedEntry && !IsTreeOutOfDate(model))
    return;
  if (g_Renderer)
    g_Renderer->UpdateTreeTransforms(model, false);
  else
    UpdateTreeWorldTransforms(model, false);
  // Remembered even when it is null, so a model without an entry is not recomputed every frame
  // either. Once it gets an entry the pointers differ and a refresh follows.
  m_RefreshedEntry = entry;
  if (!entry)
    return;
  entry->UpdateBounds(0.0f);
  RefileEntry(entry);
}

bool GAME_ENTITY::GetBoundingBox(VECTOR3& minimum, VECTOR3& maximum) const
{
  // Written as negated comparisons so that a NaN bound fails as well as an inverted box. On
  // failure the caller's vectors are left untouched.
  const WORLD_ENTRY* entry = GetWorldEntry();
  if (!entry || !(entry->m_BoxMin.x <= entry->m_BoxMax.x) || !(entry->m_BoxMin.y <= entry->m_BoxMax.y) ||
      !(entry->m_BoxMin.z <= entry->m_BoxMax.z))
    return false;
  minimum = entry->m_BoxMin;
  maximum = entry->m_BoxMax;
  return true;
}

bool GAME_ENTITY::GetHalfExtents(VECTOR3& out) const
{
  VECTOR3 minimum, maximum;
  if (!GetBoundingBox(minimum, maximum))
    return false;
  // Measured from the centre of the box: x from -1 to 3 gives a half extent of 2.
  out = (maximum - minimum) * 0.5f;
  return true;
}

const VECTOR3* GAME_ENTITY::GetEntryCorners() const
{
  // Asks for the collision entry, not the world entry that the box methods use. The result points
  // into that entry and must not be used after it is gone.
  const WORLD_ENTRY* entry = GetCollisionEntry();
  return entry ? entry->m_WorldCorners : nullptr;
}

bool GAME_ENTITY::GetBoundingPlanes(PLANE (&planes)[6]) const
{
  VECTOR3 lo, hi;
  if (!GetBoundingBox(lo, hi))
    return false;
  // The four corners at the low z go round the face in a loop, and the other four repeat that loop
  // at the high z. The plane computation receives nothing but these points, so their order has to
  // stay.
  const VECTOR3 corners[8] = {
    {lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z},
    {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z},
  };
  const PLANE* faces = ComputeBoxFacePlanes(corners);
  // Copied into the caller's array, so that the caller does not depend on the storage behind the
  // returned pointer.
  std::copy(faces, faces + 6, planes);
  return true;
}

void GAME_ENTITY::WritePositionProperties(const VECTOR3& position)
{
  if (m_PositionX)
    m_PositionX->SetValue(TYPED_VALUE(position.x));
  if (m_PositionY)
    m_PositionY->SetValue(TYPED_VALUE(position.y));
  if (m_PositionZ)
    m_PositionZ->SetValue(TYPED_VALUE(position.z));
}

// Works component by component: (5, NaN, 2) with the fallback (1, 1, 1) becomes (5, 1, 2). The
// limit itself is still accepted. The fallback is not checked, so the caller must pass a usable
// one.
VECTOR3 GAME_ENTITY::SanitisePosition(const VECTOR3& position, const VECTOR3& fallback) const
{
  auto usable = [](float value) { return std::isfinite(value) && std::fabs(value) <= POSITION_LIMIT; };
  if (usable(position.x) && usable(position.y) && usable(position.z))
    return position;
  LogMessage("%s: position (%g, %g, %g) is not usable; (%g, %g, %g) is used\n", GetLogName(), double(position.x),
             double(position.y), double(position.z), double(fallback.x), double(fallback.y), double(fallback.z));
  return VECTOR3(usable(position.x) ? position.x : fallback.x, usable(position.y) ? position.y : fallback.y,
                 usable(position.z) ? position.z : fallback.z);
}

VECTOR3 GAME_ENTITY::UsablePosition(const VECTOR3& position) const
{
  // A finite position passes unchanged, even beyond POSITION_LIMIT. The limit only plays a part
  // once some component is NaN or infinite; then the current position fills the gaps.
  if (IsFinite(position))
    return position;
  VECTOR3 current;
  GetPosition(current);
  return SanitisePosition(position, current);
}

void GAME_ENTITY::SetPosition(const VECTOR3& position)
{
  // Changes the properties alone; no scene node or world entry is moved by this version.
  WritePositionProperties(position);
}

void GAME_ENTITY::GetPosition(VECTOR3& out) const
{
  out = VECTOR3(PropertyFloat(m_PositionX), PropertyFloat(m_PositionY), PropertyFloat(m_PositionZ));
}

VECTOR3 GAME_ENTITY::GetPosition() const
{
  VECTOR3 out;
  GetPosition(out);
  return out;
}

WORLD* GAME_ENTITY::GetScene() const
{
  GAME_WORLD* world = m_Game ? m_Game->GetWorld() : nullptr;
  return world ? world->GetWorld() : nullptr;
}

VECTOR3 GAME_ENTITY::GetOffsetFromPlayer() const
{
  GAME_ENTITY* player = GetGamePlayer(m_Game);
  // Without a player a default vector is returned, and GetDistanceToPlayer then gives the length
  // of that.
  if (!player)
    return VECTOR3();
  return GetPosition() - player->GetPosition();
}

float GAME_ENTITY::GetDistanceToPlayer() const
{
  return GetOffsetFromPlayer().Length();
}

VECTOR3 GAME_ENTITY::PredictPosition(float seconds) const
{
  // A straight line at the present velocity: from x 10 with a speed of 4 along x, half a second
  // leads to 12.
  return GetPosition() + GetVelocity() * seconds;
}

MOVABLE_OBJECT* GAME_ENTITY::AsMovable()
{
  // The unchecked cast is valid only while m_Movable is set. The destructor clears it because by
  // then the derived part no longer exists.
  return m_Movable ? static_cast<MOVABLE_OBJECT*>(this) : nullptr;
}

bool GAME_ENTITY::CreateSceneNode(bool recentre)
{
  SCENE_NODE* model = GetModel();
  if (!model)
    return false;
  SCENE_NODE* root = model->InsertRootNode(recentre, GetName());
  // If no root could be inserted the entity keeps its present node, and the method still returns
  // true; false means only that there is no model.
  if (root)
    SetSceneNode(root);
  return true;
}

// ---- controllers ----

CONTROLLER* GAME_ENTITY::FindController(int type) const
{
  // Never creates anything: null stands for an empty slot or a type out of range. Use
  // GetController to have a missing controller made.
  return type >= 0 && type < CONTROLLER_TYPE_COUNT ? m_Controllers[type].get() : nullptr;
}

CONTROLLER* GAME_ENTITY::GetController(int type)
{
  if (type < 0 || type >= CONTROLLER_TYPE_COUNT)
    return nullptr;
  if (m_Controllers[type])
    return m_Controllers[type].get();
  // In the slot before Initialise, so that a controller that looks at its
  // owner's controllers while it starts finds itself rather than making a
  // second one.
  m_Controllers[type].reset(CreateController(this, type));
  // A controller that fails to start is removed again, so callers get null and not a half-started
  // one, and a later call tries afresh.
  if (m_Controllers[type] && !m_Controllers[type]->Initialise())
    m_Controllers[type].reset();
  return m_Controllers[type].get();
}

bool GAME_ENTITY::AttachController(std::unique_ptr<CONTROLLER> controller)
{
  if (!controller)
    return false;
  const int type = controller->GetType();
  // The first controller of a type stays. A refused one is destroyed on return, as this method
  // took ownership of it with the argument. An accepted one is not initialised here.
  if (type < 0 || type >= CONTROLLER_TYPE_COUNT || m_Controllers[type])
    return false;
  m_Controllers[type] = std::move(controller);
  return true;
}

void GAME_ENTITY::ReleaseControllers()
{
  for (auto& controller : m_Controllers)
    controller.reset();
}

// ---- files ----

void GAME_ENTITY::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  GAME_OBJECT::CollectRequiredFiles(names, sources);
  FILEREADER* folder = GetKindFolder();

  // The entity's own "Filename" goes first; the object file of its palette entry is used only if
  // that is missing or empty.
  std::string model = PropertyText(GetProperties().Find("Filename"));
  if (model.empty() && m_PaletteEntry && m_PaletteEntry->GetObjectFile())
    model = m_PaletteEntry->GetObjectFile();
  AddRequiredFile(names, sources, model.c_str(), folder);
  if (SCENE_NODE* node = GetModel())
    CollectNodeTextureFiles(node, names, sources, folder);

  for (auto& controller : m_Controllers)
    if (controller)
      controller->CollectRequiredFiles(names, sources);

  INTERFACE_2D* interface = GetApplicationInterface();
  FILEREADER* interfaceSource = interface ? &interface->GetFileSources() : nullptr;
  // The index is clamped so that a value out of range cannot read past the cursor table.
  AddRequiredFile(names, sources, ENTITY_CURSORS[std::clamp(int(m_CursorIndex), 0, ENTITY_CURSOR_COUNT - 1)],
                  interfaceSource);

  DATASET* dataset = GetApplicationDataset();
  FILEREADER* characters = dataset ? dataset->GetKindSource(PALETTE_CHARACTER) : nullptr;
  const PROPERTY_MANAGER& properties = GetProperties();
  const std::string grasp = PropertyText(properties.Find("Grasp"));
  const std::string walk = PropertyText(properties.Find("Walk"));
  const std::string idle = PropertyText(properties.Find("Idle"));
  AddRequiredFile(names, sources, grasp.c_str(), characters);
  // "Walk" is stored without its extension, unlike the other two names, which are passed on as
  // they are. The test keeps an empty value from turning into a file called ".anim".
  if (!walk.empty())
    AddRequiredFile(names, sources, (walk + ".anim").c_str(), characters);
  AddRequiredFile(names, sources, idle.c_str(), characters);
}

// ---- persistence ----

bool GAME_ENTITY::Save(OBJECT_WRITER& writer)
{
  bool ok = GAME_OBJECT::Save(writer);
  // The rotation alone: a transform may carry its model's scale in its rows.
  MATRIX transform = GetTransform();
  for (int row = 0; row < 3; ++row)
  {
    // Dividing each row by its length takes the scale out: (0, 2, 0) becomes (0, 1, 0). A row of
    // nearly zero or non-finite length is left as it is, since dividing by it would only produce
    // worse numbers.
    const float length = std::sqrt(transform.m[row][0] * transform.m[row][0] +
                                   transform.m[row][1] * transform.m[row][1] +
                                   transform.m[row][2] * transform.m[row][2]);
    if (length > 1.0e-12f && std::isfinite(length))
      for (int column = 0; column < 3; ++column)
        transform.m[row][column] /= length;
  }
  QUATERNION rotation;
  rotation.SetFromMatrix(transform);
  // The file holds w first, whereas the QUATERNION constructor takes it last; Load swaps the order
  // back.
  const float orientation[4] = {rotation.w, rotation.x, rotation.y, rotation.z};
  // The write stands before "&& ok" so that it still takes place after an earlier failure; the
  // controllers below follow the same pattern.
  ok = writer.WriteVector4("ORIENTATION", orientation) && ok;
  for (auto& controller : m_Controllers)
    if (controller)
      ok = controller->Save(writer) && ok;
  return ok;
}

bool GAME_ENTITY::Load(const char* text)
{
  if (!GAME_OBJECT::Load(text))
    return false;
  static const float IDENTITY[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  float wxyz[4];
  // Text without the attribute yields the identity given here, w = 1 and the rest 0, so the entity
  // loads unrotated.
  ReadVector4Attribute(text, "ORIENTATION", IDENTITY, wxyz);
  QUATERNION orientation(wxyz[1], wxyz[2], wxyz[3], wxyz[0]);
  const float length = orientation.Length();
  // A length near zero cannot be normalised, and NaN or infinity would spread into the matrix, so
  // the identity rotation replaces such a value and loading goes on.
  if (!std::isfinite(length) || length < 1.0e-6f)
  {
    LogMessage("%s: \"ORIENTATION\" (%g, %g, %g, %g) is not a rotation; none is used\n", GetLogName(),
               double(wxyz[0]), double(wxyz[1]), double(wxyz[2]), double(wxyz[3]));
    orientation = QUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
  }
  else
    orientation.Normalise();
  StoreOrientation(orientation);
  SetOrientation(orientation.ToMatrix());
  bool ok = true;
  for (auto& controller : m_Controllers)
    if (controller)
      ok = controller->Load(text) && ok;
  return ok;
}

void GAME_ENTITY::Destroy()
{
  // Taken apart while the properties still live.
  m_Placement.HideMarker();
  // The links to other entities are cut before the controllers are released and the base class
  // takes the object down, because StackOn and UnstackAll may still need the properties.
  if (m_StackBase)
    StackOn(nullptr, nullptr);
  if (m_Stacked.GetCount() > 0)
    UnstackAll();
  ReleaseControllers();
  GAME_OBJECT::Destroy();
}

// ---- the entity's placement ----

bool GAME_ENTITY::ENTITY_PLACEMENT::ShowMarker()
{
  // An entity that has no marker reports success, so callers do not take the missing marker for a
  // failure. Hiding and updating answer in the same way.
  return m_Entity->HasMarker() ? WORLD_PLACEMENT::ShowMarker() : true;
}

bool GAME_ENTITY::ENTITY_PLACEMENT::HideMarker()
{
  return m_Entity->HasMarker() ? WORLD_PLACEMENT::HideMarker() : true;
}

bool GAME_ENTITY::ENTITY_PLACEMENT::UpdateMarker(float seconds)
{
  return m_Entity->HasMarker() ? WORLD_PLACEMENT::UpdateMarker(seconds) : true;
}
