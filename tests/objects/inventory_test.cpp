// The inventory: count and weight limits, ammunition kept as one item per
// type, taking units of it, the load, removal and the references held on
// carried objects. Items are real movable objects of a game whose player
// carries them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "characters/player.h"
#include "core/property_manager.h"
#include "objects/controller.h"
#include "objects/inventory.h"
#include "tests/game/entity_test_support.h"
#include "tests/objects/object_test_support.h"

namespace
{
// A pickup's controller as far as the inventory asks for one.
class TEST_PICKUP_CONTROLLER : public CONTROLLER
{
public:
  // Hands its owner and the pickup kind to the base class, and the overrides do nothing. An item
  // that has it differs from a plain one only in having a pickup controller, which decides what
  // happens when its last unit is used.
  explicit TEST_PICKUP_CONTROLLER(GAME_ENTITY* owner) : CONTROLLER(owner, CONTROLLER_PICKUP) {}
  bool Initialise() override { return true; }
  bool Update(float) override { return true; }
  void Reset() override {}
};

// What an item carries: its "Weight" (none when the kind is unknown), its
// "Ammunition Type" (none when null) and its "Quantity" (none when < 0).
struct ITEM
{
  // A typed value rather than a number, so that rows can give weights as integers, floats or text.
  // Left at its default it has the unknown kind, and the item gets no "Weight" at all, which is
  // not the same as a weight of 0.
  TYPED_VALUE m_Weight;
  const char* m_Ammunition = nullptr;
  int m_Quantity = -1;
};

class INVENTORY_TEST : public ::testing::Test
{
protected:
  // A fatal assertion here keeps the test body from running, so the tests use m_Player and
  // m_Inventory without checking them again.
  void SetUp() override
  {
    ASSERT_TRUE(m_World.IsReady());
    m_Player = m_World.Game().GetPlayer();
    ASSERT_NE(m_Player, nullptr);
    m_Inventory = m_Player->GetInventory();
    ASSERT_NE(m_Inventory, nullptr);
  }

  // Adds a pickup to the world and gives it just the properties the item asks for. Returns null
  // when the world gives no object, so callers check the result before they use it.
  TEST_MOVABLE* MakeItem(const ITEM& item)
  {
    // The counter starts at 0 for each test, because the fixture is built anew. The first item of
    // a test is therefore "Item 0", a name one test compares against.
    const std::string name = "Item " + std::to_string(m_Made++);
    TEST_MOVABLE* object =
        m_World.AddMovable(name.c_str(), VECTOR3(0.0f, 0.5f, 0.0f), VECTOR3(0.4f, 0.4f, 0.4f), KIND_PICKUP);
    if (!object)
      return nullptr;
    PROPERTY_MANAGER& properties = object->GetProperties();
    if (item.m_Weight.GetKind() != VTYPE_UNKNOWN)
      properties.Create("Weight", item.m_Weight);
    if (item.m_Ammunition)
      properties.Create("Ammunition Type", TYPED_VALUE(item.m_Ammunition));
    // Zero still creates the property: an item with a "Quantity" of 0 is empty ammunition, while a
    // negative value leaves the property out.
    if (item.m_Quantity >= 0)
      properties.Create("Quantity", TYPED_VALUE(int32_t(item.m_Quantity)));
    return object;
  }

  // Owns the game that the player and its inventory are taken from. The two pointers below are
  // borrowed and are of no use once the world is gone.
  TEST_ENTITY_WORLD m_World;
  PLAYER* m_Player = nullptr;
  INVENTORY* m_Inventory = nullptr;
  int m_Made = 0;
};

TEST(InventoryAmmunition, NamesBecomeTypes)
{
  struct CASE
  {
    const char* m_Name;
    int m_Type;
  };
  // Case is ignored but the rest must match exactly: "energy" is found, while "Energy " with its
  // trailing space is not. Unknown names and null give AMMUNITION_NONE instead of failing.
  const CASE cases[] = {
    {"Energy", AMMUNITION_ENERGY}, {"energy", AMMUNITION_ENERGY}, {"MAGIC", AMMUNITION_MAGIC},
    {"N/A", AMMUNITION_NONE},      {"n/a", AMMUNITION_NONE},      {"", AMMUNITION_NONE},
    {"Bullets", AMMUNITION_NONE},  {"Energy ", AMMUNITION_NONE},  {nullptr, AMMUNITION_NONE},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(GetAmmunitionType(c.m_Name), c.m_Type) << (c.m_Name ? c.m_Name : "(null)");
  EXPECT_STREQ(AMMUNITION_TYPE_NAMES[2], "");
  EXPECT_STREQ(AMMUNITION_TYPE_NAMES[AMMUNITION_NONE], "N/A");
}

TEST_F(INVENTORY_TEST, ThePlayerDeclaresItsLimitsAndTheWeightRecordFollows)
{
  PROPERTY* count = m_Player->GetProperties().Find("Inventory Count Limit");
  PROPERTY* weight = m_Player->GetProperties().Find("Inventory Weight Limit");
  ASSERT_TRUE(count && weight);
  EXPECT_EQ(count->GetValue().AsInt(), 5);
  EXPECT_EQ(weight->GetValue().AsInt(), 100);
  // Two limits are declared but one record is expected. The record is the weight's; the count
  // limit is not among the records.
  ASSERT_EQ(m_Inventory->GetLimitCount(), 1);
  INVENTORY_LIMIT* record = m_Inventory->GetWeightRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->GetName(), "Weight");
  EXPECT_EQ(record->GetMode(), INVENTORY_LIMIT_TOTAL);
  EXPECT_EQ(record->GetValue().AsInt(), 100);

  // The record follows the property without another Initialise. With the limit now 40, an item
  // weighing 41 is refused even by an empty inventory.
  weight->SetValue(TYPED_VALUE(int32_t(40)));
  EXPECT_EQ(record->GetValue().AsInt(), 40);
  TEST_MOVABLE* heavy = MakeItem({TYPED_VALUE(int32_t(41))});
  ASSERT_NE(heavy, nullptr);
  EXPECT_EQ(m_Inventory->Add(heavy), nullptr);

  // Initialising again keeps the data's values and one record.
  ASSERT_TRUE(m_Player->Initialise());
  EXPECT_EQ(m_Inventory->GetLimitCount(), 1);
  ASSERT_NE(m_Inventory->GetWeightRecord(), nullptr);
  EXPECT_EQ(m_Inventory->GetWeightRecord()->GetValue().AsInt(), 40);
  // Finds the property again instead of using the earlier pointer, so the check does not depend on
  // that pointer outliving the second Initialise.
  m_Player->GetProperties().Find("Inventory Weight Limit")->SetValue(TYPED_VALUE(int32_t(60)));
  EXPECT_EQ(m_Inventory->GetWeightRecord()->GetValue().AsInt(), 60);
}

// Items added in order: which were taken, what is held and the load after.
TEST_F(INVENTORY_TEST, LimitsAndMergingFollowTheEdgeList)
{
  const TYPED_VALUE one(int32_t(1));
  // m_Taken runs parallel to m_Items and is read at the same index, so it needs an entry for every
  // item. Merged ammunition counts as taken, since Add returns an entry for it too.
  struct ROW
  {
    const char* m_What;
    std::vector<ITEM> m_Items;
    std::vector<bool> m_Taken;
    int m_Count;
    float m_Load;
    int m_Energy;
  };
  // The load is the larger of the two used shares. Items of 50 and 30 fill 2/5 = 0.4 of the count
  // and 80/100 = 0.8 of the weight, giving 0.8; five items of weight 1 give 5/5 = 1.0 although
  // they weigh 5 of 100. The text weights are summed as numbers: 60 + 41 = 101 is over 100, so the
  // second is refused and the load stays 0.6.
  const ROW rows[] = {
    {"a sixth item is refused", {{one}, {one}, {one}, {one}, {one}, {one}}, {1, 1, 1, 1, 1, 0}, 5, 1.0f, 0},
    {"ammunition merges whatever the count",
     {{one, "Energy", 10}, {one}, {one}, {one}, {one}, {one, "Energy", 5}},
     {1, 1, 1, 1, 1, 1}, 5, 1.0f, 15},
    {"ammunition merges whatever the weight",
     {{TYPED_VALUE(int32_t(100)), "energy", 3}, {TYPED_VALUE(int32_t(100)), "Energy", 4}},
     {1, 1}, 1, 1.0f, 7},
    {"a total equal to the limit is taken, one more refused",
     {{TYPED_VALUE(int32_t(60))}, {TYPED_VALUE(int32_t(40))}, {one}}, {1, 1, 0}, 2, 1.0f, 0},
    {"float weights", {{TYPED_VALUE(60.5f)}, {TYPED_VALUE(39.5f)}, {TYPED_VALUE(0.5f)}}, {1, 1, 0}, 2, 1.0f, 0},
    {"2 of 5 items weighing 80 of 100", {{TYPED_VALUE(int32_t(50))}, {TYPED_VALUE(int32_t(30))}}, {1, 1}, 2, 0.8f, 0},
    {"an item without a weight weighs nothing", {{TYPED_VALUE()}, {TYPED_VALUE(int32_t(100))}}, {1, 1}, 2, 1.0f, 0},
    {"weights given as text are added", {{TYPED_VALUE("60")}, {TYPED_VALUE("41")}}, {1, 0}, 1, 0.6f, 0},
    {"nothing carried", {}, {}, 0, 0.0f, 0},
  };
  for (const ROW& row : rows)
  {
    SCOPED_TRACE(row.m_What);
    // The rows share one inventory, so each must start empty or the items of the row before would
    // count against its limits.
    m_Inventory->Clear();
    for (size_t i = 0; i < row.m_Items.size(); ++i)
    {
      TEST_MOVABLE* item = MakeItem(row.m_Items[i]);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(m_Inventory->Add(item) != nullptr, bool(row.m_Taken[i])) << "item " << i;
    }
    EXPECT_EQ(m_Inventory->GetCount(), row.m_Count);
    EXPECT_NEAR(m_Inventory->GetLoad(), row.m_Load, 1e-5f);
    EXPECT_EQ(m_Inventory->GetAmmunitionCount(AMMUNITION_ENERGY), row.m_Energy);
  }
  m_Inventory->Clear();
}

TEST_F(INVENTORY_TEST, AmmunitionIsOneItemPerTypeUntilItIsTakenOut)
{
  TEST_MOVABLE* first = MakeItem({TYPED_VALUE(int32_t(1)), "Energy", 10});
  TEST_MOVABLE* second = MakeItem({TYPED_VALUE(int32_t(1)), "Energy", 5});
  TEST_MOVABLE* wand = MakeItem({TYPED_VALUE(int32_t(1)), "N/A", 2});
  ASSERT_TRUE(first && second && wand);
  // Read before any Add, as the figure to compare with after the merge.
  const int32_t secondReferences = second->GetReferenceCount();

  INVENTORY_ENTRY* entry = m_Inventory->Add(first);
  ASSERT_NE(entry, nullptr);
  // Merging returns the entry already there, now with 10 + 5 = 15 units. The second object gets no
  // entry and no reference, so the inventory does not keep it alive.
  EXPECT_EQ(m_Inventory->Add(second), entry);
  EXPECT_EQ(m_Inventory->FindEntry(second), nullptr);
  EXPECT_EQ(second->GetReferenceCount(), secondReferences);
  EXPECT_EQ(entry->GetQuantity(), 15);
  // Merging copies the units and leaves the source's own "Quantity" alone. That is why adding this
  // object again further down starts a fresh entry at 5.
  EXPECT_EQ(second->GetProperties().Find("Quantity")->GetValue().AsInt(), 5);
  EXPECT_TRUE(entry->IsAmmunition());
  EXPECT_EQ(entry->GetAmmunitionType(), AMMUNITION_ENERGY);
  EXPECT_EQ(m_Inventory->GetAmmunitionEntry(AMMUNITION_ENERGY), entry);

  // Not ammunition: its own item, and no slot.
  INVENTORY_ENTRY* other = m_Inventory->Add(wand);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->IsAmmunition());
  EXPECT_EQ(other->GetQuantity(), 2);
  EXPECT_EQ(m_Inventory->GetCount(), 2);
  EXPECT_EQ(m_Inventory->GetAmmunitionCount(AMMUNITION_MAGIC), 0);
  EXPECT_EQ(m_Inventory->GetAmmunitionCount(AMMUNITION_NONE), 0);
  EXPECT_EQ(m_Inventory->GetAmmunitionIcon(AMMUNITION_NONE), nullptr);
  EXPECT_EQ(m_Inventory->UseAmmunition(AMMUNITION_NONE), 0);
  EXPECT_EQ(m_Inventory->UseAmmunition(AMMUNITION_MAGIC), 0);

  // Taking the ammunition out clears its slot: the next pickup starts anew.
  EXPECT_EQ(m_Inventory->Remove(first), first);
  EXPECT_EQ(m_Inventory->GetAmmunitionEntry(AMMUNITION_ENERGY), nullptr);
  EXPECT_EQ(m_Inventory->GetAmmunitionCount(AMMUNITION_ENERGY), 0);
  INVENTORY_ENTRY* fresh = m_Inventory->Add(second);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->GetObject(), second);
  EXPECT_EQ(m_Inventory->GetAmmunitionCount(AMMUNITION_ENERGY), 5);
  // Removing the first item moved the wand down to index 0, so the newly added ammunition lands at
  // index 1.
  EXPECT_EQ(m_Inventory->GetItemObject(1), second);
  m_Inventory->Clear();
}

TEST_F(INVENTORY_TEST, UsingAmmunitionDownToNothing)
{
  TEST_MOVABLE* cell = MakeItem({TYPED_VALUE(int32_t(1)), "Magic", 2});
  // Empty ammunition is still taken and fills its type's slot, with nothing to give.
  TEST_MOVABLE* empty = MakeItem({TYPED_VALUE(int32_t(1)), "Energy", 0});
  ASSERT_TRUE(cell && empty);
  // Only this item gets a pickup controller. The other one goes without, so the two show both
  // outcomes of running out.
  ASSERT_NE(AttachTestController<TEST_PICKUP_CONTROLLER>(cell), nullptr);
  ASSERT_NE(m_Inventory->Add(cell), nullptr);
  ASSERT_NE(m_Inventory->Add(empty), nullptr);

  // The return value is the number of units taken, here 1 while any are left: the quantity goes 2,
  // 1, 0, and the call after that returns 0.
  EXPECT_EQ(m_Inventory->UseAmmunition(AMMUNITION_MAGIC), 1);
  EXPECT_EQ(m_Inventory->GetAmmunitionCount(AMMUNITION_MAGIC), 1);
  EXPECT_TRUE(cell->IsActive());
  // The last unit sends a pickup back inactive.
  EXPECT_EQ(m_Inventory->UseAmmunition(AMMUNITION_MAGIC), 1);
  EXPECT_EQ(cell->GetProperties().Find("Quantity")->GetValue().AsInt(), 0);
  EXPECT_FALSE(cell->IsActive());
  EXPECT_EQ(m_Inventory->UseAmmunition(AMMUNITION_MAGIC), 0);

  // Without a pickup controller the empty item simply stays.
  EXPECT_EQ(m_Inventory->UseAmmunition(AMMUNITION_ENERGY), 0);
  EXPECT_TRUE(empty->IsActive());
  // The units are read from the object's property at each use, so setting it directly refills the
  // item. Using that one unit brings it back to 0, yet the item stays active because it has no
  // controller.
  empty->GetProperties().Find("Quantity")->SetValue(TYPED_VALUE(int32_t(1)));
  EXPECT_EQ(m_Inventory->UseAmmunition(AMMUNITION_ENERGY), 1);
  EXPECT_TRUE(empty->IsActive());
  // An ammunition item that lost its "Quantity" gives nothing.
  empty->GetProperties().DeleteByName("Quantity");
  EXPECT_EQ(m_Inventory->UseAmmunition(AMMUNITION_ENERGY), 0);
  EXPECT_EQ(m_Inventory->GetAmmunitionCount(AMMUNITION_ENERGY), 0);
  m_Inventory->Clear();
}

TEST_F(INVENTORY_TEST, EntriesHoldReferencesAndKeepTheirOrder)
{
  std::vector<TEST_MOVABLE*> items;
  for (int i = 0; i < 4; ++i)
  {
    items.push_back(MakeItem({TYPED_VALUE(int32_t(10))}));
    ASSERT_NE(items.back(), nullptr);
  }
  // The figure before anything is added. The checks at the end compare all four items with it,
  // which works because they are made the same way.
  const int32_t references = items[0]->GetReferenceCount();
  INVENTORY_ENTRY* entry = m_Inventory->Add(items[0]);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(items[0]->GetReferenceCount(), references + 1);
  // The same object again: the same entry, nothing changed.
  EXPECT_EQ(m_Inventory->Add(items[0]), entry);
  EXPECT_EQ(m_Inventory->GetCount(), 1);
  EXPECT_EQ(items[0]->GetReferenceCount(), references + 1);
  // One item of five is 0.2, more than its weight share of 10/100 = 0.1. Had the repeated Add
  // counted, this would be 0.4.
  EXPECT_NEAR(m_Inventory->GetLoad(), 0.2f, 1e-6f);

  EXPECT_EQ(entry->GetInventory(), m_Inventory);
  EXPECT_EQ(entry->GetModel(), items[0]->GetModel());
  EXPECT_STREQ(entry->GetName(), "Item 0");
  EXPECT_STREQ(entry->GetDisplayName(), items[0]->GetName());
  EXPECT_FLOAT_EQ(entry->GetRadius(), items[0]->GetBoundingRadius());
  EXPECT_EQ(entry->GetWeaponType(), AMMUNITION_NONE);
  // These items have no "Quantity", which reads as 0 and not as one unit.
  EXPECT_EQ(entry->GetQuantity(), 0);
  EXPECT_EQ(entry->GetIcon(), nullptr);

  for (int i = 1; i < 4; ++i)
    ASSERT_NE(m_Inventory->Add(items[i]), nullptr);
  TYPED_VALUE total;
  // The result tells whether a sum was found, not how many items had the property: four items of
  // 10 give 1 and a total of 40. A property that no item has gives 0.
  EXPECT_EQ(m_Inventory->SumProperty("Weight", total), 1);
  EXPECT_EQ(total.AsInt(), 40);
  TYPED_VALUE none;
  EXPECT_EQ(m_Inventory->SumProperty("Wingspan", none), 0);

  // Removal closes the gap; bad indexes and strangers give null.
  EXPECT_EQ(m_Inventory->RemoveAt(1), items[1]);
  EXPECT_EQ(items[1]->GetReferenceCount(), references);
  ASSERT_EQ(m_Inventory->GetCount(), 3);
  EXPECT_EQ(m_Inventory->GetItemObject(1), items[2]);
  // With three entries left, 3 is the first index past the end.
  for (int index : {-1, 3, 1000})
  {
    EXPECT_EQ(m_Inventory->RemoveAt(index), nullptr) << index;
    EXPECT_EQ(m_Inventory->GetEntry(index), nullptr) << index;
    EXPECT_EQ(m_Inventory->GetItemObject(index), nullptr) << index;
  }
  EXPECT_EQ(m_Inventory->Remove(items[1]), nullptr);
  EXPECT_EQ(m_Inventory->Remove(nullptr), nullptr);
  EXPECT_EQ(m_Inventory->Add(nullptr), nullptr);
  // A valid object can be refused too: the player cannot be put into its own inventory.
  EXPECT_EQ(m_Inventory->Add(m_Player), nullptr);
  EXPECT_EQ(m_Inventory->GetCount(), 3);

  // An object the inventory alone holds lives until it is taken out.
  auto* loose = new TEST_MOVABLE(&m_World.Game(), KIND_PICKUP);
  ASSERT_TRUE(loose->InitialiseFrom(nullptr));
  ASSERT_NE(m_Inventory->Add(loose), nullptr);
  // Gives up the test's own reference, leaving the inventory's as the last one. Clear drops that
  // as well, so loose must not be used after it.
  loose->Release();
  EXPECT_EQ(loose->GetReferenceCount(), 1);
  EXPECT_EQ(m_Inventory->GetItemObject(3), loose);

  m_Inventory->Clear();
  EXPECT_EQ(m_Inventory->GetCount(), 0);
  for (TEST_MOVABLE* item : items)
    EXPECT_EQ(item->GetReferenceCount(), references);
}

TEST_F(INVENTORY_TEST, WhatThePlayerCarriesGoesWithTheGame)
{
  // Released with the game while still carried (the leak checker watches).
  auto* loose = new TEST_MOVABLE(&m_World.Game(), KIND_PICKUP);
  ASSERT_TRUE(loose->InitialiseFrom(nullptr));
  ASSERT_NE(m_Inventory->Add(loose), nullptr);
  loose->Release();
  ASSERT_NE(m_Inventory->Add(MakeItem({TYPED_VALUE(int32_t(5)), "Energy", 3})), nullptr);
  EXPECT_EQ(m_Inventory->GetCount(), 2);
}

TEST(InventoryLimits, AnInventoryWithoutLimitsTakesAnything)
{
  TEST_ENTITY_WORLD world;
  ASSERT_TRUE(world.IsReady());
  TEST_MOVABLE* holder = world.AddMovable("Holder", VECTOR3());
  ASSERT_NE(holder, nullptr);
  // Declared after the world, so it is destroyed first, while the game its objects belong to still
  // exists. Constructing it sets no limits; that is left to Initialise.
  INVENTORY inventory(holder);
  EXPECT_EQ(inventory.GetCountLimit(), nullptr);
  EXPECT_EQ(inventory.GetLimitCount(), 0);
  for (int i = 0; i < 8; ++i)
  {
    const std::string name = "Boulder " + std::to_string(i);
    TEST_MOVABLE* boulder = world.AddMovable(name.c_str(), VECTOR3());
    ASSERT_NE(boulder, nullptr);
    boulder->GetProperties().Create("Weight", TYPED_VALUE(int32_t(1000)));
    EXPECT_NE(inventory.Add(boulder), nullptr);
  }
  EXPECT_EQ(inventory.GetCount(), 8);
  // With no limit to measure against, the load stays 0 even though the boulders weigh 8 × 1000.
  EXPECT_EQ(inventory.GetLoad(), 0.0f);
  EXPECT_EQ(holder->GetProperties().Find("Inventory Count Limit"), nullptr);

  // The owner's limit properties may go before the inventory.
  EXPECT_EQ(inventory.Initialise(), 1);
  EXPECT_EQ(inventory.Add(world.AddMovable("One Too Many", VECTOR3())), nullptr);
  holder->GetProperties().DeleteByName("Inventory Weight Limit");
  holder->GetProperties().DeleteByName("Inventory Count Limit");
  // Once the properties are deleted the getters must return null, not a pointer to a deleted
  // property. The inventory is also destroyed in this state when the test ends.
  EXPECT_EQ(inventory.GetWeightLimit(), nullptr);
  EXPECT_EQ(inventory.GetCountLimit(), nullptr);
}
} // namespace
