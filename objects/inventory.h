#pragma once
// INVENTORY: what a character or the player carries, in the order it was
// picked up. Two limits can apply: a number of items ("Inventory Count
// Limit") and a total weight ("Inventory Weight Limit"), both properties of
// the owner. All ammunition of one type shares a single item whose
// "Quantity" grows as more is picked up.
//
// The inventory is a plain member of its owner. Every entry holds a
// reference on its object, so a carried pickup outlives its place in the
// game's lists until it leaves the inventory.

#include <cstdint>

#include "core/pointer_array.h"
#include "core/property.h"

class GAME_ENTITY;
class INVENTORY;
class SCENE_NODE;
class TEXTURE;

// Ammunition types; 2 is never produced.
enum AMMUNITION_TYPE : int
{
  AMMUNITION_ENERGY = 0,
  AMMUNITION_MAGIC = 1,
  AMMUNITION_NONE = 3,
};
// Types 0 and 1 have a slot of their own.
constexpr int AMMUNITION_SLOT_COUNT = 2;
constexpr int AMMUNITION_NAME_COUNT = 4;
// "Energy", "Magic", "" and "N/A", indexed by type.
extern const char* const AMMUNITION_TYPE_NAMES[AMMUNITION_NAME_COUNT];

// The type of an ammunition name: "N/A" (exactly) gives 3; otherwise the
// first of "Energy" and "Magic" equal to it without regard to case; anything
// else (null included) gives 3.
int GetAmmunitionType(const char* name);
// The type of an object's "Ammunition Type" text; 3 without one.
int GetObjectAmmunitionType(const GAME_ENTITY* object);
// The weapon type of an object's weapon controller; 3 without one.
int GetObjectWeaponType(const GAME_ENTITY* object);

// The mode of a limit whose total over all entries is limited.
constexpr int32_t INVENTORY_LIMIT_TOTAL = 2;

// A limit on a property that carried objects have: the name is the
// property's, the value the largest total allowed.
class INVENTORY_LIMIT : public PROPERTY
{
public:
  INVENTORY_LIMIT(const char* name, const TYPED_VALUE& value, int32_t mode) : PROPERTY(name, value), m_Mode(mode) {}
  int32_t GetMode() const { return m_Mode; }

private:
  int32_t m_Mode;
};

// One carried item (or one type's ammunition).
class INVENTORY_ENTRY
{
public:
  // Takes a reference on the object.
  INVENTORY_ENTRY(INVENTORY* inventory, GAME_ENTITY* object);
  // Releases it.
  virtual ~INVENTORY_ENTRY();
  INVENTORY_ENTRY(const INVENTORY_ENTRY&) = delete;
  INVENTORY_ENTRY& operator=(const INVENTORY_ENTRY&) = delete;

  INVENTORY* GetInventory() const { return m_Inventory; }
  GAME_ENTITY* GetObject() const { return m_Object; }
  SCENE_NODE* GetModel() const;
  TEXTURE* GetIcon() const;
  // The registered name and the name shown (a pickup's "Description").
  const char* GetName() const;
  const char* GetDisplayName() const;
  // The object's bounding radius when it was added.
  float GetRadius() const { return m_Radius; }
  int GetWeaponType() const { return m_WeaponType; }
  // The ammunition type when it was added.
  int GetAmmunitionType() const { return m_AmmunitionType; }
  // The object's ammunition type read afresh is not 3.
  bool IsAmmunition() const;
  // The object's "Quantity", or null.
  PROPERTY* GetQuantityProperty() const;
  // The quantity as an int; 0 without one.
  int GetQuantity() const;

private:
  INVENTORY* m_Inventory;
  GAME_ENTITY* m_Object;
  float m_Radius = 0.0f;
  int32_t m_WeaponType = AMMUNITION_NONE;
  int32_t m_AmmunitionType = AMMUNITION_NONE;
};

class INVENTORY : public PROPERTY_CALLBACK
{
public:
  // No limits until Initialise.
  explicit INVENTORY(GAME_ENTITY* owner);
  // Every entry released, every limit deleted.
  ~INVENTORY() override;
  INVENTORY(const INVENTORY&) = delete;
  INVENTORY& operator=(const INVENTORY&) = delete;

  // The weight record follows the weight limit.
  int OnPropertyChangeCallback(PROPERTY* property) override;
  // A limit property going away is forgotten.
  int OnPropertyDestroyCallback(PROPERTY* property) override;

  // Declares "Inventory Count Limit" (5) and "Inventory Weight Limit" (100)
  // on the owner (kept when the data has them) and makes the "Weight" limit.
  // Running it again replaces the limits rather than adding more. 1.
  virtual int Initialise();

  // The entry now holding the object or its ammunition; null when the
  // limits refuse it.
  INVENTORY_ENTRY* Add(GAME_ENTITY* object);
  // 1 when the limits allow the object in.
  int CanAdd(GAME_ENTITY* object);
  // The object taken out, or null when nothing held it. The entry's
  // reference is released: a caller that goes on using an object no one
  // else holds takes its own reference first.
  GAME_ENTITY* Remove(GAME_ENTITY* object);
  GAME_ENTITY* RemoveAt(int index);
  // Everything taken out, last first.
  void Clear();

  int GetCount() const { return m_Entries.GetCount(); }
  // Null outside 0 .. count - 1.
  INVENTORY_ENTRY* GetEntry(int index) const;
  GAME_ENTITY* GetItemObject(int index) const;
  // The entry holding the object; null when none does.
  INVENTORY_ENTRY* FindEntry(const GAME_ENTITY* object) const;

  // Types 0 and 1 only; any other gives 0 / null / 0.
  int GetAmmunitionCount(int type) const;
  TEXTURE* GetAmmunitionIcon(int type) const;
  // One unit of the type taken: 1, or 0 when there was none.
  int UseAmmunition(int type);
  INVENTORY_ENTRY* GetAmmunitionEntry(int type) const;

  // The largest fraction of a limit in use (1 = full).
  float GetLoad();
  // The property of that name added up over the carried objects (the
  // first found assigned, the rest added); 1 when any object has it.
  int SumProperty(const char* name, TYPED_VALUE& total) const;

  GAME_ENTITY* GetOwner() const { return m_Owner; }
  PROPERTY* GetCountLimit() const { return m_CountLimit; }
  PROPERTY* GetWeightLimit() const { return m_WeightLimit; }
  INVENTORY_LIMIT* GetWeightRecord() const { return m_WeightRecord; }
  int GetLimitCount() const { return m_Limits.GetCount(); }
  INVENTORY_LIMIT* GetLimit(int index) const;

private:
  // Takes the entry out of the list and the ammunition slots, deletes it
  // and answers its object.
  GAME_ENTITY* TakeOut(int index);
  // Limits and their subscriptions dropped.
  void DropLimits();

  GAME_ENTITY* m_Owner;
  PROPERTY* m_CountLimit = nullptr;
  PROPERTY* m_WeightLimit = nullptr;
  INVENTORY_LIMIT* m_WeightRecord = nullptr;
  POINTER_ARRAY<INVENTORY_ENTRY> m_Entries; // owned
  POINTER_ARRAY<INVENTORY_LIMIT> m_Limits;  // owned
  INVENTORY_ENTRY* m_AmmunitionEntries[AMMUNITION_SLOT_COUNT] = {};
};
