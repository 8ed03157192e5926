// Pickups in a real world: picking up into the player's inventory, using,
// throwing, dropping, the older "State" words, the holder's renaming, the
// reappearing pickup, ammunition, saving and loading; and a guide that
// carries a pickup, drops it and lets go of it when knocked out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "characters/character.h"
#include "characters/player.h"
#include "core/method_table.h"
#include "core/random.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/palette_entry.h"
#include "objects/inventory.h"
#include "objects/pickup.h"
#include "tests/characters/character_test_support.h"
#include "tests/game/game_test_support.h"
#include "tests/objects/object_game_test.h"
#include "tests/objects/object_test_support.h"
#include "ui/interface_input.h"

namespace
{
// The pickup properties every entry below carries.
std::string PickupLines()
{
  return "Object=metrebox.obj\r\nDescription=Something to carry\r\nOn pickup=Add to Inventory\r\n"
         "State=In World\r\nOwner=\r\nSpecial FX=None\r\nReappear After=2\r\nReappear Timer=0\r\nWeight=1\r\n";
}

TEST_DATASET_WORLD* MakePickupFixture()
{
  return new TEST_DATASET_WORLD("varnel_pickups", [](const std::filesystem::path& root) {
    const std::filesystem::path folder = root / GetPaletteKindFolder(PALETTE_PICKUP);
    WriteTestText(folder / "ball.pickup",
                  "Name=Ball\r\nIcon=ball_icon.tga\r\nAmmunition Type=N/A\r\nQuantity=0\r\n" + PickupLines());
    WriteTestText(folder / "cells.pickup", "Name=Cells\r\nAmmunition Type=Energy\r\nQuantity=1\r\n" + PickupLines());
    // Everything but "State".
    std::string broken = PickupLines();
    broken.erase(broken.find("State=In World\r\n"), std::strlen("State=In World\r\n"));
    WriteTestText(folder / "broken.pickup", "Name=Broken\r\n" + broken);
    return true;
  });
}

std::string PickupBlock(const std::string& entry, const std::string& name, const TEST_PROPS& extra = {})
{
  return TestPlacedBlock("PICKUP", entry, name, 1.0f, 0.5f, 2.0f, extra);
}

std::string TextOf(GAME_OBJECT* object, const char* name)
{
  const PROPERTY* property = object ? object->GetProperties().Find(name) : nullptr;
  return property ? property->GetValue().AsText() : "<none>";
}

float FloatOf(GAME_OBJECT* object, const char* name)
{
  const PROPERTY* property = object ? object->GetProperties().Find(name) : nullptr;
  return property ? property->GetValue().AsFloat() : NAN;
}

class PickupTest : public OBJECT_GAME_TEST<MakePickupFixture>
{
protected:
  // A game of the blocks, in the world; the player at the origin.
  bool LoadPickups(const std::string& blocks)
  {
    return LoadText(TestGameText("Pickup Game", "1.1 Build 0", blocks));
  }
  bool LoadText(const std::string& text)
  {
    if (!LoadGame(text) || !m_Game->AddAllToWorld())
      return false;
    m_Player = m_Game->GetPlayer();
    m_Inventory = m_Player ? m_Player->GetInventory() : nullptr;
    return m_Inventory != nullptr;
  }
  PICKUP* Find(const char* name) const
  {
    return m_Game ? dynamic_cast<PICKUP*>(m_Game->FindObject(name)) : nullptr;
  }
  PICKUP_CONTROLLER* Controller(const char* name) const
  {
    PICKUP* pickup = Find(name);
    return pickup ? pickup->GetPickupController() : nullptr;
  }
  bool IsHeld(PICKUP* pickup) const { return m_Inventory->FindEntry(pickup) != nullptr; }

  PLAYER* m_Player = nullptr;
  INVENTORY* m_Inventory = nullptr;
  BOX_RECORDER m_Boxes;
};

TEST_F(PickupTest, PickingUpCarriesTheBallAndDroppingPutsItBack)
{
  ASSERT_TRUE(LoadPickups(PickupBlock("ball.pickup", "Ball 1")));
  PICKUP* ball = Find("Ball 1");
  PICKUP_CONTROLLER* controller = Controller("Ball 1");
  ASSERT_TRUE(ball && controller);
  EXPECT_EQ(ball->GetKind(), KIND_PICKUP);
  EXPECT_TRUE(ball->IsInWorld());
  EXPECT_EQ(TextOf(ball, "State"), "In World");
  EXPECT_FALSE(ball->CanBeUsed());

  // The rules' methods, hidden from composing rules.
  for (const char* name : {"Pickup", "Throw", "Drop", "Use"})
  {
    const OBJECT_METHOD* method = ball->GetMethodTable().Find(name);
    ASSERT_NE(method, nullptr) << name;
    EXPECT_TRUE(method->IsHidden()) << name;
  }

  EXPECT_EQ(ball->GetMethodTable().Invoke("Pickup"), 1);
  EXPECT_EQ(TextOf(ball, "State"), "Owned By Player");
  EXPECT_EQ(TextOf(ball, "Owner"), "Player");
  EXPECT_EQ(controller->GetOwner(), static_cast<GAME_ENTITY*>(m_Player));
  EXPECT_TRUE(IsPickupOwned(ball));
  EXPECT_FALSE(ball->IsInWorld());
  EXPECT_TRUE(IsHeld(ball));
  // Already carried: a second pickup is refused and changes nothing.
  EXPECT_EQ(controller->Pickup(), 0);
  EXPECT_EQ(m_Inventory->GetCount(), 1);

  // Carried, it goes where the player goes.
  m_Player->SetPosition(VECTOR3(-3.0f, 1.0f, 4.0f));
  controller->Update(0.05f);
  const VECTOR3 at = ball->GetPosition();
  EXPECT_FLOAT_EQ(at.x, -3.0f);
  EXPECT_FLOAT_EQ(at.z, 4.0f);

  EXPECT_EQ(ball->GetMethodTable().Invoke("Drop"), 1);
  EXPECT_EQ(TextOf(ball, "State"), "In World");
  EXPECT_EQ(TextOf(ball, "Owner"), "");
  EXPECT_TRUE(ball->IsInWorld());
  EXPECT_EQ(m_Inventory->GetCount(), 0);
  EXPECT_EQ(controller->GetOwner(), nullptr);
}

// Refused by the limits, the pickup stays in the world with no holder
// named, also after a save and load.
TEST_F(PickupTest, AFullInventoryRefusesAndNamesNoHolder)
{
  ASSERT_TRUE(LoadPickups(PickupBlock("ball.pickup", "Ball 1") + PickupBlock("ball.pickup", "Ball 2")));
  m_Player->GetProperties().Find("Inventory Count Limit")->SetValue(TYPED_VALUE(int32_t(1)));
  ASSERT_EQ(Controller("Ball 1")->Pickup(), 1);
  EXPECT_EQ(Controller("Ball 2")->Pickup(), 0);
  PICKUP* left = Find("Ball 2");
  EXPECT_EQ(TextOf(left, "State"), "In World");
  EXPECT_EQ(TextOf(left, "Owner"), "");
  EXPECT_TRUE(left->IsInWorld());
  EXPECT_FALSE(IsHeld(left));

  ASSERT_TRUE(LoadText(SaveGameText(*m_Game)));
  EXPECT_EQ(m_Inventory->GetCount(), 1);
  EXPECT_TRUE(IsHeld(Find("Ball 1")));
  EXPECT_TRUE(Find("Ball 2")->IsInWorld());
}

TEST_F(PickupTest, UsingGivesItsValuesToThePlayer)
{
  struct ROW
  {
    const char* m_What;
    TEST_PROPS m_Props;
    float m_Health;
    int m_Points;
    std::string m_UsesAfter;
    bool m_ActiveAfter;
  };
  const ROW rows[] = {
      {"the last use", {{"Uses", "1"}, {"Health Value", "10"}, {"Points", "5"}}, 10.0f, 5, "0", false},
      {"a use of several", {{"Uses", "3"}, {"Nutritional Value", "4"}, {"Points", "2"}}, 0.0f, 2, "2", true},
      {"unlimited uses", {{"Uses", "-1"}, {"Health Value", "7"}}, 7.0f, 0, "-2", true},
      {"no uses at all", {{"Health Value", "10"}, {"Points", "5"}}, 0.0f, 0, "<none>", false},
      // From an entry file the count is text; at the int's lower end it
      // wraps as int arithmetic does and stays unlimited.
      {"the lowest count", {{"Uses", "-2147483648"}, {"Health Value", "7"}}, 7.0f, 0, "2147483647", true},
  };
  for (const ROW& row : rows)
  {
    SCOPED_TRACE(row.m_What);
    ASSERT_TRUE(LoadPickups(PickupBlock("ball.pickup", "Food", row.m_Props)));
    PICKUP* food = Find("Food");
    ASSERT_TRUE(food && food->GetPickupController());
    EXPECT_TRUE(food->CanBeUsed());
    // Start below the maximum so that the gain shows.
    m_Player->GetProperties().Find("Health Current")->SetValue(TYPED_VALUE(500.0f));
    ASSERT_EQ(food->GetPickupController()->Pickup(), 1);
    ASSERT_TRUE(IsHeld(food));

    EXPECT_EQ(food->GetMethodTable().Invoke("Use"), 1);
    EXPECT_FLOAT_EQ(FloatOf(m_Player, "Health Current"), 500.0f + row.m_Health);
    EXPECT_EQ(TextOf(m_Player, "Score"), std::to_string(row.m_Points));
    EXPECT_EQ(TextOf(food, "Uses"), row.m_UsesAfter);
    EXPECT_EQ(food->IsActive(), row.m_ActiveAfter);
    // Used up, it lies in the world again, out of the inventory.
    EXPECT_EQ(IsHeld(food), row.m_ActiveAfter);
    EXPECT_EQ(food->IsInWorld(), !row.m_ActiveAfter);
    if (!row.m_ActiveAfter)
    {
      EXPECT_EQ(TextOf(food, "State"), "In World");
    }
  }
  // Nutrition makes the player fuller.
  ASSERT_TRUE(LoadPickups(PickupBlock("ball.pickup", "Bread", {{"Uses", "1"}, {"Nutritional Value", "40"}})));
  m_Player->GetProperties().Find("Fullness Current")->SetValue(TYPED_VALUE(500.0f));
  EXPECT_EQ(Controller("Bread")->Use(), 1);
  EXPECT_FLOAT_EQ(FloatOf(m_Player, "Fullness Current"), 540.0f);
}

TEST_F(PickupTest, TimeBonusAddsToTheCountdown)
{
  ASSERT_TRUE(LoadPickups(PickupBlock("ball.pickup", "Clock", {{"Uses", "2"}, {"Time Bonus", "15"}})));
  PROPERTY* countdown = m_Game->GetProperties().Find("Current Countdown");
  ASSERT_NE(countdown, nullptr);
  const float before = countdown->GetValue().AsFloat();
  EXPECT_TRUE(Find("Clock")->CanBeUsed());
  EXPECT_EQ(Controller("Clock")->Use(), 1);
  EXPECT_FLOAT_EQ(countdown->GetValue().AsFloat(), before + 15.0f);
}

// One use gives "Health Value" once, also when the pickup comes back later:
// the reappearing pickup is used exactly as every other way of using it.
TEST_F(PickupTest, DisappearAndReplaceLaterGivesOneUseAndComesBack)
{
  ASSERT_TRUE(LoadPickups(PickupBlock(
      "ball.pickup", "Apple", {{"On pickup", "Disappear and replace later"}, {"Uses", "2"}, {"Health Value", "10"}})));
  PICKUP* apple = Find("Apple");
  PICKUP_CONTROLLER* controller = Controller("Apple");
  ASSERT_TRUE(apple && controller);
  const VECTOR3 start = apple->GetPosition();
  m_Player->GetProperties().Find("Health Current")->SetValue(TYPED_VALUE(500.0f));

  EXPECT_EQ(controller->Pickup(), 1);
  EXPECT_FLOAT_EQ(FloatOf(m_Player, "Health Current"), 510.0f);
  EXPECT_EQ(TextOf(apple, "Uses"), "1");
  EXPECT_FALSE(apple->IsInWorld());
  EXPECT_TRUE(apple->IsActive());
  EXPECT_TRUE(controller->IsWaitingToReappear());
  EXPECT_EQ(TextOf(apple, "State"), "In World");
  EXPECT_EQ(m_Inventory->GetCount(), 0);

  // Moved while away; "Reappear After" is 2 seconds.
  apple->SetPosition(VECTOR3(5.0f, 5.0f, 5.0f));
  controller->Update(1.5f);
  EXPECT_FALSE(apple->IsInWorld());
  EXPECT_FLOAT_EQ(FloatOf(apple, "Reappear Timer"), 1.5f);
  controller->Update(1.0f);
  EXPECT_TRUE(apple->IsInWorld());
  EXPECT_FALSE(controller->IsWaitingToReappear());
  const VECTOR3 back = apple->GetPosition();
  EXPECT_FLOAT_EQ(back.x, start.x);
  EXPECT_FLOAT_EQ(back.y, start.y);
  EXPECT_FLOAT_EQ(back.z, start.z);

  // The last use: used up, it does not come back.
  EXPECT_EQ(controller->Pickup(), 1);
  EXPECT_FLOAT_EQ(FloatOf(m_Player, "Health Current"), 520.0f);
  EXPECT_FALSE(apple->IsActive());
  EXPECT_FALSE(controller->IsWaitingToReappear());

  // A reset brings back one that is away.
  ASSERT_TRUE(LoadPickups(PickupBlock("ball.pickup", "Fig", {{"On pickup", "Disappear and replace later"}, {"Uses", "5"}})));
  ASSERT_EQ(Controller("Fig")->Pickup(), 1);
  ASSERT_FALSE(Find("Fig")->IsInWorld());
  Controller("Fig")->Reset();
  EXPECT_TRUE(Find("Fig")->IsInWorld());
  EXPECT_FALSE(Controller("Fig")->IsWaitingToReappear());

  // "Disappear" uses it and it is gone.
  ASSERT_TRUE(LoadPickups(PickupBlock("ball.pickup", "Pear", {{"On pickup", "Disappear"}, {"Uses", "5"}, {"Points", "3"}})));
  EXPECT_EQ(Controller("Pear")->Pickup(), 1);
  EXPECT_EQ(TextOf(m_Player, "Score"), "3");
  EXPECT_FALSE(Find("Pear")->IsActive());
  // Any other action does nothing but succeeds.
  ASSERT_TRUE(LoadPickups(PickupBlock("ball.pickup", "Plum", {{"On pickup", "Juggle"}})));
  EXPECT_EQ(Controller("Plum")->Pickup(), 1);
  EXPECT_TRUE(Find("Plum")->IsInWorld());
  EXPECT_EQ(m_Inventory->GetCount(), 0);
}

TEST_F(PickupTest, ThrowingLeavesFromTheEyesAlongTheView)
{
  struct ROW
  {
    const char* m_What;
    VECTOR3 m_Facing;
    float m_Speed;
  };
  const ROW rows[] = {
      {"level", VECTOR3(0.0f, 0.0f, 1.0f), 10.0f},
      {"straight down", VECTOR3(0.0f, -1.0f, 0.0f), 0.0f},
      {"straight up", VECTOR3(0.0f, 1.0f, 0.0f), 20.0f},
      {"not a unit vector", VECTOR3(3.0f, 0.0f, 0.0f), 10.0f},
  };
  for (const ROW& row : rows)
  {
    SCOPED_TRACE(row.m_What);
    ASSERT_TRUE(LoadPickups(PickupBlock("ball.pickup", "Ball 1")));
    PICKUP* ball = Find("Ball 1");
    ASSERT_EQ(ball->GetPickupController()->Pickup(), 1);
    ball->ClearVelocity();
    m_Player->SetPosition(VECTOR3(2.0f, 1.0f, -1.0f));
    m_Player->SetForwardAxis(row.m_Facing);

    EXPECT_EQ(ball->GetMethodTable().Invoke("Throw"), 1);
    EXPECT_TRUE(ball->IsInWorld());
    EXPECT_EQ(m_Inventory->GetCount(), 0);
    EXPECT_EQ(TextOf(ball, "State"), "In World");
    EXPECT_NEAR(ball->GetMoveVelocity().Length(), row.m_Speed, 1e-4f);
    const VECTOR3 eye = m_Player->GetEyePosition();
    const VECTOR3 at = ball->GetPosition();
    EXPECT_NEAR(at.x, eye.x, 1e-4f);
    EXPECT_NEAR(at.y, eye.y, 1e-4f);
    EXPECT_NEAR(at.z, eye.z, 1e-4f);
  }
}

TEST_F(PickupTest, OlderStateWordsAndChangesOfState)
{
  // What a game file's "State" (and "Owner") become once loaded.
  struct ROW
  {
    const char* m_State;
    const char* m_Owner;
    const char* m_StateAfter;
    bool m_Held;
  };
  const ROW rows[] = {
      {"In Inventory", "", "Owned By Player", true},
      {"Owned By Player", "", "Owned By Player", true},
      {"Owned By Player", "Player", "Owned By Player", true},
      {"Gathering Dust", "", "In World", false},
      {"Held", "", "In World", false},
      {"In World", "", "In World", false},
      // A holder that is not there: in the world, with no holder named.
      {"Owned By Nobody", "Nobody", "In World", false},
  };
  for (const ROW& row : rows)
  {
    SCOPED_TRACE(std::string(row.m_State) + " / " + row.m_Owner);
    ASSERT_TRUE(LoadPickups(PickupBlock("ball.pickup", "Ball 1", {{"State", row.m_State}, {"Owner", row.m_Owner}})));
    PICKUP* ball = Find("Ball 1");
    ASSERT_TRUE(ball && ball->GetPickupController());
    EXPECT_EQ(TextOf(ball, "State"), row.m_StateAfter);
    EXPECT_EQ(TextOf(ball, "Owner"), row.m_Held ? "Player" : "");
    EXPECT_EQ(IsHeld(ball), row.m_Held);
    EXPECT_EQ(ball->IsInWorld(), !row.m_Held);
  }

  // Changing "State" moves it.
  ASSERT_TRUE(LoadPickups(PickupBlock("ball.pickup", "Ball 1")));
  PICKUP* ball = Find("Ball 1");
  PROPERTY* state = ball->GetProperties().Find("State");
  ASSERT_GE(state->GetChoiceCount(), 2);
  EXPECT_EQ(state->GetChoice(0)->AsText(), "In World");
  EXPECT_EQ(state->GetChoice(1)->AsText(), "Owned By Player");

  state->SetValue(TYPED_VALUE("Owned By Player"));
  EXPECT_TRUE(IsHeld(ball));
  EXPECT_EQ(TextOf(ball, "Owner"), "Player");
  EXPECT_FALSE(ball->IsInWorld());
  // The new text has already been written when the change arrives: the
  // pickup still leaves the inventory it is in.
  state->SetValue(TYPED_VALUE("In World"));
  EXPECT_FALSE(IsHeld(ball));
  EXPECT_TRUE(ball->IsInWorld());
  EXPECT_EQ(TextOf(ball, "Owner"), "");

  state->SetValue(TYPED_VALUE("In Inventory"));
  EXPECT_TRUE(IsHeld(ball));
  EXPECT_EQ(TextOf(ball, "State"), "Owned By Player");
  // An unknown word, or a holder that is not there, leaves it in the world.
  for (const char* text : {"Lost In Space", "Owned By Nobody"})
  {
    SCOPED_TRACE(text);
    state->SetValue(TYPED_VALUE(text));
    EXPECT_FALSE(IsHeld(ball));
    EXPECT_TRUE(ball->IsInWorld());
    EXPECT_EQ(TextOf(ball, "State"), "In World");
    EXPECT_EQ(TextOf(ball, "Owner"), "");
    state->SetValue(TYPED_VALUE("Owned By Player"));
    ASSERT_TRUE(IsHeld(ball));
  }

  // Reset puts it back into the world.
  ball->GetPickupController()->Reset();
  EXPECT_FALSE(IsHeld(ball));
  EXPECT_TRUE(ball->IsInWorld());
  EXPECT_EQ(TextOf(ball, "State"), "In World");
}

TEST_F(PickupTest, RenamingTheHolderRewritesTheState)
{
  ASSERT_TRUE(LoadPickups(PickupBlock("ball.pickup", "Ball 1")));
  PICKUP* ball = Find("Ball 1");
  ASSERT_EQ(ball->GetPickupController()->Pickup(), 1);
  m_Player->GetNameProperty()->SetValue(TYPED_VALUE("Hero"));
  EXPECT_EQ(TextOf(ball, "State"), "Owned By Hero");
  EXPECT_EQ(TextOf(ball, "Owner"), "Hero");
  EXPECT_TRUE(IsHeld(ball));
  // Dropped, it comes back into the world.
  EXPECT_EQ(ball->GetPickupController()->Drop(), 1);
  EXPECT_FALSE(IsHeld(ball));
  EXPECT_TRUE(ball->IsInWorld());
}

TEST_F(PickupTest, QuantityIsShownOnlyForAmmunition)
{
  ASSERT_TRUE(LoadPickups(PickupBlock("ball.pickup", "Ball 1") + PickupBlock("cells.pickup", "Cells 1")));
  PICKUP* ball = Find("Ball 1");
  PICKUP* cells = Find("Cells 1");
  ASSERT_TRUE(ball && cells);
  EXPECT_TRUE(ball->GetProperties().Find("Quantity")->HasFlag(PROPERTY::HIDDEN));
  EXPECT_FALSE(cells->GetProperties().Find("Quantity")->HasFlag(PROPERTY::HIDDEN));
  EXPECT_FALSE(ball->HasAmmunitionType());
  EXPECT_EQ(cells->GetAmmunitionType(), AMMUNITION_ENERGY);
  EXPECT_EQ(cells->GetQuantity(), 1);
  EXPECT_EQ(ball->GetWeaponType(), 3);
}

TEST_F(PickupTest, TheLastUnitOfAmmunitionReturnsItsPickupInactive)
{
  ASSERT_TRUE(LoadPickups(PickupBlock("cells.pickup", "Cells 1", {{"Quantity", "2"}})));
  PICKUP* cells = Find("Cells 1");
  ASSERT_EQ(cells->GetPickupController()->Pickup(), 1);
  EXPECT_EQ(m_Inventory->GetAmmunitionCount(AMMUNITION_ENERGY), 2);

  EXPECT_EQ(m_Inventory->UseAmmunition(AMMUNITION_ENERGY), 1);
  EXPECT_TRUE(IsHeld(cells));
  EXPECT_TRUE(cells->IsActive());
  EXPECT_EQ(m_Inventory->UseAmmunition(AMMUNITION_ENERGY), 1);
  EXPECT_EQ(m_Inventory->GetCount(), 0);
  EXPECT_FALSE(cells->IsActive());
  EXPECT_TRUE(cells->IsInWorld());
  EXPECT_EQ(TextOf(cells, "State"), "In World");
  EXPECT_EQ(m_Inventory->UseAmmunition(AMMUNITION_ENERGY), 0);
}

// More of a type joins the item already carried; the pickup it came in is
// spent rather than left "Owned By" with its units, which a reload would
// add a second time.
TEST_F(PickupTest, MergedAmmunitionIsCountedOnceAcrossASaveAndLoad)
{
  ASSERT_TRUE(LoadPickups(PickupBlock("cells.pickup", "Cells 1", {{"Quantity", "3"}}) +
                          PickupBlock("cells.pickup", "Cells 2", {{"Quantity", "4"}})));
  ASSERT_EQ(Controller("Cells 1")->Pickup(), 1);
  ASSERT_EQ(Controller("Cells 2")->Pickup(), 1);
  EXPECT_EQ(m_Inventory->GetCount(), 1);
  EXPECT_EQ(m_Inventory->GetAmmunitionCount(AMMUNITION_ENERGY), 7);
  PICKUP* spent = Find("Cells 2");
  EXPECT_FALSE(spent->IsActive());
  EXPECT_EQ(spent->GetQuantity(), 0);
  EXPECT_EQ(TextOf(spent, "State"), "In World");

  ASSERT_TRUE(LoadText(SaveGameText(*m_Game)));
  EXPECT_EQ(m_Inventory->GetAmmunitionCount(AMMUNITION_ENERGY), 7);
  EXPECT_EQ(m_Inventory->GetCount(), 1);
}

TEST_F(PickupTest, AnOwnedPickupStaysOwnedAcrossASaveAndLoad)
{
  ASSERT_TRUE(LoadPickups(PickupBlock("ball.pickup", "Ball 1") + PickupBlock("ball.pickup", "Ball 2")));
  ASSERT_EQ(Controller("Ball 1")->Pickup(), 1);

  ASSERT_TRUE(LoadText(SaveGameText(*m_Game)));
  PICKUP* carried = Find("Ball 1");
  PICKUP* lying = Find("Ball 2");
  ASSERT_TRUE(carried && lying);
  EXPECT_EQ(TextOf(carried, "State"), "Owned By Player");
  EXPECT_TRUE(IsHeld(carried));
  EXPECT_FALSE(carried->IsInWorld());
  EXPECT_EQ(TextOf(lying, "State"), "In World");
  EXPECT_TRUE(lying->IsInWorld());
  EXPECT_EQ(m_Inventory->GetCount(), 1);
}

// A rule may delete a carried pickup: it lives on through the inventory
// alone. Its methods must neither free it during the call nor put an object
// the game no longer knows in the world.
TEST_F(PickupTest, ACarriedPickupDeletedFromTheGameRefusesItsMethods)
{
  ASSERT_TRUE(LoadPickups(PickupBlock("ball.pickup", "Ball 1", {{"Uses", "1"}, {"Health Value", "10"}})));
  PICKUP* ball = Find("Ball 1");
  ASSERT_EQ(ball->GetPickupController()->Pickup(), 1);
  ASSERT_TRUE(m_Game->DeleteObject(ball));
  ASSERT_EQ(m_Inventory->GetItemObject(0), static_cast<GAME_ENTITY*>(ball));
  for (const char* name : {"Use", "Throw", "Drop", "Pickup"})
  {
    SCOPED_TRACE(name);
    EXPECT_EQ(ball->GetMethodTable().Invoke(name), 0);
    EXPECT_EQ(m_Inventory->GetItemObject(0), static_cast<GAME_ENTITY*>(ball));
    EXPECT_FALSE(ball->IsInWorld());
  }
}

TEST_F(PickupTest, AMissingPropertyMakesNoPickup)
{
  // The game keeps the objects that load; the broken one is not among them.
  ASSERT_TRUE(LoadPickups(PickupBlock("broken.pickup", "Broken 1") + PickupBlock("ball.pickup", "Ball 1")));
  EXPECT_TRUE(m_Boxes.Said("Required default property does not exist, check data"));
  EXPECT_TRUE(m_Boxes.Said("Failed to create pickup controller \"metrebox.obj\""));
  EXPECT_EQ(m_Game->FindObject("Broken 1"), nullptr);
  EXPECT_EQ(m_Game->GetKindList(KIND_PICKUP)->GetCount(), 1);
  ASSERT_NE(Controller("Ball 1"), nullptr);
}

TEST_F(PickupTest, DescriptionIsTheShownNameAndFilesIncludeTheCursors)
{
  ASSERT_TRUE(LoadPickups(PickupBlock("ball.pickup", "Ball 1", {{"Description", "A red ball"}})));
  PICKUP* ball = Find("Ball 1");
  EXPECT_STREQ(ball->GetName(), "Ball 1");
  EXPECT_STREQ(ball->GetDisplayName(), "A red ball");
  EXPECT_TRUE(ball->GetProperties().Find("Description")->HasFlag(PROPERTY::MULTILINE));
  EXPECT_EQ(m_Game->FindObject("Ball 1"), static_cast<GAME_OBJECT*>(ball));
  ball->GetProperties().Find("Description")->SetValue(TYPED_VALUE(""));
  EXPECT_STREQ(ball->GetDisplayName(), "Ball 1");

  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  ball->CollectRequiredFiles(names, sources);
  ball->CollectRequiredFiles(names, sources);
  EXPECT_EQ(names.GetCount(), sources.GetCount());
  for (const char* file : {"metrebox.obj", "ball_icon.tga", "cursor_cangrab.tga", "cursor_closedhand.tga",
                           "cursor_too_heavy.tga"})
    EXPECT_GE(names.FindString(file), 0) << file;
  std::vector<std::string> listed;
  for (int i = 0; i < names.GetCount(); ++i)
    listed.emplace_back(names.GetAt(i));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
  for (int i = 0; i < names.GetCount(); ++i)
    std::free(names.GetAt(i));
}

// ---- a guide that carries a pickup ----

constexpr const char* GUIDE_BALL_ENTRY = "test_ball.pickup";

TEST(PickupHolders, AGuideCarriesDropsAndLetsGoWhenKnockedOut)
{
  CHARACTER_TEST_SESSION session([](const std::filesystem::path& data) {
    std::ofstream out(data / GetPaletteKindFolder(PALETTE_PICKUP) / GUIDE_BALL_ENTRY, std::ios::binary);
    std::string lines = PickupLines();
    lines.replace(lines.find("metrebox.obj"), std::strlen("metrebox.obj"), "metresphere.obj");
    out << "Name=Test Ball\r\n" << lines;
    return bool(out);
  });
  ASSERT_TRUE(session.IsReady());
  STEERING_TEST_WORLD& world = session.World();
  ASSERT_TRUE(world.IsReady());
  GUIDE_IN_WORLD guide(MakeTestGuide(&world.Game(), {}, nullptr, TEST_GUIDE_ENTRY, "Guide"));
  ASSERT_TRUE(guide);
  guide->GetPlacement().SetPosition(VECTOR3(4.0f, 1.0f, 4.0f));
  ASSERT_TRUE(guide->AddToWorld());
  INVENTORY* carried = guide->GetInventory();
  ASSERT_NE(carried, nullptr);

  auto* ball = new PICKUP(&world.Game());
  const std::string body = std::string("<ATTR: DATAFILE >") + GUIDE_BALL_ENTRY + "</ATTR><OBJECT: PROPERTIES >" +
                           TestPropertyText("Name", "Ball") + "</OBJECT>";
  if (!ball->Load(body.c_str()) || !ball->RegisterWithGame())
  {
    ball->Release();
    FAIL() << "the ball did not load";
  }
  ASSERT_TRUE(ball->AddToWorld());
  PROPERTY* state = ball->GetProperties().Find("State");

  state->SetValue(TYPED_VALUE("Owned By Guide"));
  EXPECT_EQ(TextOf(ball, "Owner"), "Guide");
  EXPECT_NE(carried->FindEntry(ball), nullptr);
  EXPECT_FALSE(ball->IsInWorld());
  EXPECT_EQ(ball->GetPickupController()->GetOwner(), static_cast<GAME_ENTITY*>(guide.get()));
  // It follows the guide.
  ball->GetPickupController()->Update(0.05f);
  EXPECT_FLOAT_EQ(ball->GetPosition().x, guide->GetPosition().x);
  EXPECT_FLOAT_EQ(ball->GetPosition().z, guide->GetPosition().z);

  // Dropped from the guide's inventory, not looked for in the player's.
  EXPECT_EQ(ball->GetMethodTable().Invoke("Drop"), 1);
  EXPECT_EQ(carried->GetCount(), 0);
  EXPECT_TRUE(ball->IsInWorld());
  EXPECT_EQ(TextOf(ball, "State"), "In World");

  // Knocked out, the guide puts down what it carries.
  state->SetValue(TYPED_VALUE("Owned By Guide"));
  ASSERT_NE(carried->FindEntry(ball), nullptr);
  SeedRand(3);
  guide->GetProperties().Find("Resistance")->SetValue(TYPED_VALUE(0));
  EXPECT_EQ(carried->GetCount(), 0);
  EXPECT_TRUE(ball->IsActive());
  EXPECT_TRUE(ball->IsInWorld());
  EXPECT_EQ(TextOf(ball, "State"), "In World");
  EXPECT_EQ(TextOf(ball, "Owner"), "");
  EXPECT_LE(std::fabs(ball->GetPosition().x - 4.0f), 1.2f);
  EXPECT_LE(std::fabs(ball->GetPosition().z - 4.0f), 1.2f);
  EXPECT_FALSE(session.Boxes().Said("Could not"));
  ball->RemoveFromWorld();
}

} // namespace
