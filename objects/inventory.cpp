/*
 * Keeps the objects an owner carries, each wrapped in an entry that holds a reference to it, and
 * decides what else fits. An object offered to the inventory is first looked up among the entries,
 * then merged into carried ammunition of its type, and only then tested against the limits and
 * given an entry. The count limit is read straight from the owner's property, while the weight
 * limit is copied into a record that the property callback keeps current. The ammunition slots
 * point at entries of the main list, so whatever removes an entry must clear its slot too.
 * Initialise must run before the limits apply.
 */
#include "objects/inventory.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "core/property_manager.h"
#include "game/game_entity.h"
#include "objects/weapon_controller.h"

namespace
{
constexpr const char* COUNT_LIMIT = "Inventory Count Limit";
constexpr const char* WEIGHT_LIMIT_PROPERTY = "Inventory Weight Limit";
constexpr const char* WEIGHT = "Weight";
constexpr const char* QUANTITY = "Quantity";
constexpr const char* AMMUNITION_TYPE_PROPERTY = "Ammunition Type";
constexpr int32_t DEFAULT_COUNT_LIMIT = 5;
constexpr int32_t DEFAULT_WEIGHT_LIMIT = 100;

// Guards the indexing of m_AmmunitionEntries: a type outside the slots is carried as an ordinary
// object and never merged.
bool IsSlotType(int type)
{
  return type >= 0 && type < AMMUNITION_SLOT_COUNT;
}

// A carried object's value of a limited property. Text values are added
// up as numbers: a sum of texts would never grow.
TYPED_VALUE NumericValue(const TYPED_VALUE& value)
{
  if (value.GetKind() == VTYPE_INT || value.GetKind() == VTYPE_FLOAT)
    return value;
  // A text that gives infinity or NaN counts as 0, so that one odd value cannot spoil the whole
  // sum.
  const float number = value.AsFloat();
  return TYPED_VALUE(std::isfinite(number) ? number : 0.0f);
}

// Fraction of a limit in use; a limit of 0 or less is full as soon as
// anything counts against it.
float Fraction(float used, float limit)
{
  // A sum that is no longer finite reads as full. The result is not capped: 3 of 5 gives 0.6, but
  // 7 of 5 gives 1.4.
  if (!std::isfinite(used))
    return 1.0f;
  if (limit <= 0.0f || !std::isfinite(limit))
    return used > 0.0f ? 1.0f : 0.0f;
  return used / limit;
}
} // namespace

const char* const AMMUNITION_TYPE_NAMES[AMMUNITION_NAME_COUNT] = {"Energy", "Magic", "", "N/A"};

int GetAmmunitionType(const char* name)
{
  if (!name)
    return AMMUNITION_NONE;
  if (std::strcmp(name, AMMUNITION_TYPE_NAMES[AMMUNITION_NONE]) == 0)
    return AMMUNITION_NONE;
  // Only the slot types are matched regardless of case; null and unknown names end as
  // AMMUNITION_NONE.
  for (int type = 0; type < AMMUNITION_SLOT_COUNT; ++type)
    if (strcasecmp(name, AMMUNITION_TYPE_NAMES[type]) == 0)
      return type;
  return AMMUNITION_NONE;
}

int GetObjectAmmunitionType(const GAME_ENTITY* object)
{
  const PROPERTY* property = object ? object->GetProperties().Find(AMMUNITION_TYPE_PROPERTY) : nullptr;
  if (!property)
    return AMMUNITION_NONE;
  const std::string text = property->GetValue().AsText();
  return GetAmmunitionType(text.c_str());
}

int GetObjectWeaponType(const GAME_ENTITY* object)
{
  // Only a weapon controller knows its weapon type.
  const CONTROLLER* controller = object ? object->FindController(CONTROLLER_WEAPON) : nullptr;
  // The cast of a null pointer is null, so a missing object, a missing controller and a controller
  // of another class all end as WEAPON_NONE.
  const auto* weapon = dynamic_cast<const WEAPON_CONTROLLER*>(controller);
  return weapon ? weapon->GetWeaponType() : WEAPON_NONE;
}

// ---- INVENTORY_ENTRY ----

INVENTORY_ENTRY::INVENTORY_ENTRY(INVENTORY* inventory, GAME_ENTITY* object) : m_Inventory(inventory), m_Object(object)
{
  if (!m_Object)
    return;
  // The reference lasts as long as the entry. Radius and types are taken once here and do not
  // follow later changes of the object, unlike the quantity, which is read afresh.
  m_Object->AddRef();
  m_Radius = m_Object->GetBoundingRadius();
  m_WeaponType = GetObjectWeaponType(m_Object);
  m_AmmunitionType = GetObjectAmmunitionType(m_Object);
}

INVENTORY_ENTRY::~INVENTORY_ENTRY()
{
  if (GAME_ENTITY* object = m_Object)
  {
    // Cleared before the release, which may destroy the object, so that the entry no longer points
    // at it by then.
    m_Object = nullptr;
    object->Release();
  }
}

SCENE_NODE* INVENTORY_ENTRY::GetModel() const
{
  return m_Object ? m_Object->GetModel() : nullptr;
}

TEXTURE* INVENTORY_ENTRY::GetIcon() const
{
  return m_Object ? m_Object->GetIconTexture() : nullptr;
}

const char* INVENTORY_ENTRY::GetName() const
{
  return m_Object ? m_Object->GetRegisteredName() : nullptr;
}

const char* INVENTORY_ENTRY::GetDisplayName() const
{
  // A pickup shows its "Description".
  return m_Object ? m_Object->GetDisplayName() : nullptr;
}

bool INVENTORY_ENTRY::IsAmmunition() const
{
  // Reads the property as it is now, so the answer can differ from the type stored when the entry
  // was made.
  return GetObjectAmmunitionType(m_Object) != AMMUNITION_NONE;
}

PROPERTY* INVENTORY_ENTRY::GetQuantityProperty() const
{
  // Looked up each time: a reload of the object's properties must not leave
  // the entry pointing at a deleted one.
  return m_Object ? m_Object->GetProperties().Find(QUANTITY) : nullptr;
}

int INVENTORY_ENTRY::GetQuantity() const
{
  const PROPERTY* quantity = GetQuantityProperty();
  return quantity ? quantity->GetValue().AsInt() : 0;
}

// ---- INVENTORY ----

INVENTORY::INVENTORY(GAME_ENTITY* owner) : m_Owner(owner) {}

INVENTORY::~INVENTORY()
{
  Clear();
  DropLimits();
}

void INVENTORY::DropLimits()
{
  // The properties belong to the owner and may outlive this inventory, so they must not keep a
  // callback to it.
  if (m_WeightLimit)
    m_WeightLimit->RemoveCallback(this);
  if (m_CountLimit && m_CountLimit != m_WeightLimit)
    m_CountLimit->RemoveCallback(this);
  m_WeightLimit = nullptr;
  m_CountLimit = nullptr;
  m_WeightRecord = nullptr;
  // Deletes the weight record as well, which is why m_WeightRecord is nulled first.
  m_Limits.DeleteAll();
}

int INVENTORY::Initialise()
{
  // Makes a repeated call harmless: without this the callbacks and the weight record would be
  // there twice.
  DropLimits();
  if (!m_Owner)
    return 1;
  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  m_CountLimit = properties.AddDefault(COUNT_LIMIT, TYPED_VALUE(DEFAULT_COUNT_LIMIT), 0, 0);
  m_WeightLimit = properties.AddDefault(WEIGHT_LIMIT_PROPERTY, TYPED_VALUE(DEFAULT_WEIGHT_LIMIT), 0, 0);
  // The count limit is watched only to learn when it goes away.
  if (m_CountLimit)
    m_CountLimit->AddCallback(this);
  if (m_WeightLimit)
  {
    m_WeightLimit->AddCallback(this);
    // The record carries the name of the property to add up over the objects, not the name of the
    // owner's limit property.
    m_WeightRecord = new INVENTORY_LIMIT(WEIGHT, m_WeightLimit->GetValue(), INVENTORY_LIMIT_TOTAL);
    m_Limits.Append(m_WeightRecord);
  }
  return 1;
}

int INVENTORY::OnPropertyChangeCallback(PROPERTY* property)
{
  // Only the weight limit needs copying; CanAdd and GetLoad read the count limit from its property
  // each time.
  if (property && property == m_WeightLimit && m_WeightRecord)
    m_WeightRecord->GetValue() = property->GetValue();
  return 1;
}

int INVENTORY::OnPropertyDestroyCallback(PROPERTY* property)
{
  if (property == m_CountLimit)
    m_CountLimit = nullptr;
  // The weight record stays in m_Limits with its last value and still applies, whereas the count
  // limit ends with its property.
  if (property == m_WeightLimit)
    m_WeightLimit = nullptr;
  return 1;
}

INVENTORY_ENTRY* INVENTORY::FindEntry(const GAME_ENTITY* object) const
{
  if (!object)
    return nullptr;
  for (INVENTORY_ENTRY* entry : m_Entries)
    if (entry && entry->GetObject() == object)
      return entry;
  return nullptr;
}

INVENTORY_ENTRY* INVENTORY::Add(GAME_ENTITY* object)
{
  // An owner carrying itself would hold its own last reference for ever.
  if (!object || object == m_Owner)
    return nullptr;
  // Must come before the merging below, or adding a carried ammunition object again would add its
  // quantity to itself.
  if (INVENTORY_ENTRY* held = FindEntry(object))
    return held;

  // More of a type already carried joins that type's item, whatever the
  // limits say.
  const int type = GetObjectAmmunitionType(object);
  if (IsSlotType(type) && m_AmmunitionEntries[type])
  {
    INVENTORY_ENTRY* ammunition = m_AmmunitionEntries[type];
    const PROPERTY* added = object->GetProperties().Find(QUANTITY);
    const int32_t amount = added ? added->GetValue().AsInt() : 0;
    if (PROPERTY* quantity = ammunition->GetQuantityProperty())
    {
      // Summed in 64 bits and clamped, so 2147483647 plus 1 stays 2147483647 instead of
      // overflowing.
      const int64_t sum = int64_t(quantity->GetValue().AsInt()) + amount;
      quantity->SetValue(TYPED_VALUE(int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX))));
    }
    // The object offered gets no entry and no reference here; a caller can tell by comparing the
    // returned entry's object with its own.
    return ammunition;
  }

  if (!CanAdd(object))
    return nullptr;
  auto* entry = new INVENTORY_ENTRY(this, object);
  m_Entries.Append(entry);
  // A filled slot would have led to the merging above, so no other entry is displaced.
  if (IsSlotType(entry->GetAmmunitionType()))
    m_AmmunitionEntries[entry->GetAmmunitionType()] = entry;
  return entry;
}

int INVENTORY::CanAdd(GAME_ENTITY* object)
{
  if (!object)
    return 0;
  // With a limit of 5, the fifth object is accepted and the sixth refused.
  if (m_CountLimit && GetCount() >= m_CountLimit->GetValue().AsInt())
    return 0;
  for (INVENTORY_LIMIT* limit : m_Limits)
  {
    if (!limit || limit->GetMode() != INVENTORY_LIMIT_TOTAL)
      continue;
    // An object without the property weighs nothing; refusing it would keep
    // it out of every limited inventory for good.
    const PROPERTY* own = object->GetProperties().Find(limit->GetNameText());
    const TYPED_VALUE value = own ? NumericValue(own->GetValue()) : TYPED_VALUE(int32_t(0));
    TYPED_VALUE total;
    if (SumProperty(limit->GetName(), total))
      total.Add(value);
    else
      total.Assign(value);
    // Reaching a limit exactly is allowed: with 90 carried and a limit of 100, an object of 10
    // fits and one of 11 does not.
    if (total.IsGreaterThan(limit->GetValue()))
      return 0;
  }
  return 1;
}

// Returns 0 and leaves the total untouched when no carried object has the property. Each object
// counts once, whatever its quantity.
int INVENTORY::SumProperty(const char* name, TYPED_VALUE& total) const
{
  if (!name)
    return 0;
  int found = 0;
  for (INVENTORY_ENTRY* entry : m_Entries)
  {
    const GAME_ENTITY* object = entry ? entry->GetObject() : nullptr;
    const PROPERTY* property = object ? object->GetProperties().Find(name) : nullptr;
    if (!property)
      continue;
    const TYPED_VALUE value = NumericValue(property->GetValue());
    if (found)
      total.Add(value);
    else
      total.Assign(value);
    found = 1;
  }
  return found;
}

// The index must be valid; the callers check it. Deleting the entry gives up its reference, so a
// caller that goes on to use the returned object needs a reference of its own.
GAME_ENTITY* INVENTORY::TakeOut(int index)
{
  INVENTORY_ENTRY* entry = m_Entries.GetAt(index);
  m_Entries.RemoveAt(index);
  if (!entry)
    return nullptr;
  // A slot left pointing at the deleted entry would be used by the next Add or UseAmmunition of
  // that type.
  for (INVENTORY_ENTRY*& slot : m_AmmunitionEntries)
    if (slot == entry)
      slot = nullptr;
  GAME_ENTITY* object = entry->GetObject();
  delete entry;
  return object;
}

GAME_ENTITY* INVENTORY::Remove(GAME_ENTITY* object)
{
  if (!object)
    return nullptr;
  for (int index = 0; index < GetCount(); ++index)
  {
    const INVENTORY_ENTRY* entry = m_Entries.GetAt(index);
    if (entry && entry->GetObject() == object)
      return TakeOut(index);
  }
  return nullptr;
}

GAME_ENTITY* INVENTORY::RemoveAt(int index)
{
  if (index < 0 || index >= GetCount())
    return nullptr;
  return TakeOut(index);
}

void INVENTORY::Clear()
{
  // The count is read anew on each turn, and taking from the end leaves the other indices as they
  // are.
  while (GetCount() > 0)
    TakeOut(GetCount() - 1);
}

INVENTORY_ENTRY* INVENTORY::GetEntry(int index) const
{
  return index >= 0 && index < GetCount() ? m_Entries.GetAt(index) : nullptr;
}

GAME_ENTITY* INVENTORY::GetItemObject(int index) const
{
  const INVENTORY_ENTRY* entry = GetEntry(index);
  return entry ? entry->GetObject() : nullptr;
}

INVENTORY_LIMIT* INVENTORY::GetLimit(int index) const
{
  return index >= 0 && index < m_Limits.GetCount() ? m_Limits.GetAt(index) : nullptr;
}

// Null both for a type without a slot and for an empty slot, which the count, the icon and
// UseAmmunition rely on.
INVENTORY_ENTRY* INVENTORY::GetAmmunitionEntry(int type) const
{
  return IsSlotType(type) ? m_AmmunitionEntries[type] : nullptr;
}

int INVENTORY::GetAmmunitionCount(int type) const
{
  const INVENTORY_ENTRY* entry = GetAmmunitionEntry(type);
  return entry ? entry->GetQuantity() : 0;
}

TEXTURE* INVENTORY::GetAmmunitionIcon(int type) const
{
  const INVENTORY_ENTRY* entry = GetAmmunitionEntry(type);
  return entry ? entry->GetIcon() : nullptr;
}

int INVENTORY::UseAmmunition(int type)
{
  INVENTORY_ENTRY* entry = GetAmmunitionEntry(type);
  GAME_ENTITY* object = entry ? entry->GetObject() : nullptr;
  PROPERTY* quantity = entry ? entry->GetQuantityProperty() : nullptr;
  if (!object || !quantity)
    return 0;
  const int32_t units = quantity->GetValue().AsInt();
  if (units <= 0)
    return 0;
  // Observers of "Quantity" and the return to the world may take the
  // pickup out of this inventory, deleting the entry: the object is held
  // until this is done with it.
  object->AddRef();
  // From here on the entry may be gone, so only the held object and the units read beforehand are
  // used.
  quantity->SetValue(TYPED_VALUE(units - 1));
  // The count before the change was 1, so this use took the last unit and the pickup leaves its
  // owner.
  if (units == 1 && object->FindController(CONTROLLER_PICKUP))
  {
    ReturnPickupToWorld(object);
    object->SetActive(false);
  }
  object->Release();
  return 1;
}

// The fullest limit decides, not the sum: 2 of 5 objects and 60 of 100 in weight give 0.6. The
// result passes 1 when a limit is lowered below what is carried.
float INVENTORY::GetLoad()
{
  float load = 0.0f;
  if (m_CountLimit)
    load = Fraction(float(GetCount()), m_CountLimit->GetValue().AsFloat());
  for (INVENTORY_LIMIT* limit : m_Limits)
  {
    if (!limit || limit->GetMode() != INVENTORY_LIMIT_TOTAL)
      continue;
    TYPED_VALUE total;
    if (!SumProperty(limit->GetName(), total))
      continue;
    const float fraction = Fraction(total.AsFloat(), limit->GetValue().AsFloat());
    if (fraction > load)
      load = fraction;
  }
  return load;
}
