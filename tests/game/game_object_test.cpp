// Game objects: the kind tables and the factory, the common rule methods, the
// loading of one object block and copies.
#include <gtest/gtest.h>

#include "core/name_property.h"
#include "core/object_memory_writer.h"
#include "game/group.h"
#include "game/rule.h"
#include "game_test_support.h"

TEST(GameObjectFactory, MakesTheKindsWhoseClassesExist)
{
  OWNED<GAME> game = MakeGame();
  // Starts one below the first kind and ends one past the last, so the factory must answer
  // out-of-range numbers with null.
  for (int kind = -1; kind <= GAME_KIND_COUNT; ++kind)
  {
    OWNED<GAME_OBJECT> object(CreateGameObject(game.get(), kind));
    const bool inWorld = kind == KIND_LOCATION || kind == KIND_TRIGGER || kind == KIND_PROP || kind == KIND_DOOR ||
                         kind == KIND_ACTIVE_PROP || kind == KIND_CHARACTER || kind == KIND_PICKUP ||
                         kind == KIND_SPECIAL_EFFECT;
    // Kinds outside this list, such as the player, must come back as null although the tables
    // below describe them.
    bool made = kind == KIND_RULE || kind == KIND_GROUP || kind == KIND_USER_DATA || kind == KIND_GPI_WIDGET || inWorld;
    EXPECT_EQ(object != nullptr, made) << kind;
    if (object)
    {
      EXPECT_EQ(object->GetKind(), kind);
      EXPECT_EQ(object->GetGame(), game.get());
      // A count of 1 while the holder has the object means that no other reference is outstanding,
      // so the object goes when the holder does.
      EXPECT_EQ(object->GetReferenceCount(), 1);
      EXPECT_EQ(object->IsWorldObject(), inWorld);
    }
  }
  // The tables: world kinds, palette lists, save order.
  EXPECT_EQ(GetKindWorldKind(KIND_SPECIAL_EFFECT), 8);
  EXPECT_EQ(GetKindWorldKind(KIND_GPI_WIDGET), WORLD_KIND_NONE);
  EXPECT_EQ(GetKindPaletteKind(KIND_CHARACTER), 8);
  EXPECT_EQ(GetKindColour(KIND_RULE), 0xF0A000D6u);
  EXPECT_FALSE(IsKindDeletable(KIND_PLAYER));
  // Kinds 7 and 10 are missing because they have no place in the save order. GetSavedKindAt counts
  // from 0 but m_SavePosition from 1: kind 11 is found at position 0 and stores 1.
  const int order[SAVED_KIND_COUNT] = {11, 0, 2, 3, 4, 5, 6, 9, 8, 1, 12, 13, 14};
  for (int position = 0; position < SAVED_KIND_COUNT; ++position)
  {
    EXPECT_EQ(GetSavedKindAt(position), order[position]);
    EXPECT_EQ(GetKindInfo(order[position])->m_SavePosition, position + 1);
  }
  EXPECT_STREQ(GetKindTag(KIND_PLAYER), "N/A");
}

TEST(GameObject, CommonRuleMethods)
{
  OWNED<GAME> game = MakeGame();
  TEST_ENTITY* crate = AddToGame<TEST_ENTITY>(*game, "Crate", int(KIND_PROP));
  crate->GetProperties().AddDefault("Speed", TYPED_VALUE(1.5f));
  crate->GetProperties().AddDefault("Open", TYPED_VALUE(false));
  METHOD_TABLE& methods = crate->GetMethods();
  // The choice lists follow the property set at registration: "Weight" is
  // the one numeric property then.
  EXPECT_EQ(methods.Find("Multiply Property")->GetArgument(1)->GetChoiceCount(), 1);
  EXPECT_EQ(methods.Find("Set Property")->GetArgument(1)->GetChoiceCount(), 3);
  // Both arguments travel as text, and the method converts the value to the type of the property
  // it changes. The two properties live for one call only. "Speed" and "Open" were added after
  // registration, yet calls naming them work: the choice lists do not limit what may be invoked.
  auto call = [&](const char* method, const char* name, const char* value) {
    PROPERTY first("Property", TYPED_VALUE(name));
    PROPERTY second("Value", TYPED_VALUE(value));
    return methods.Invoke(method, &first, &second);
  };
  EXPECT_FALSE(call("Toggle Property", "Weight", "")); // not a boolean
  EXPECT_TRUE(call("Toggle Property", "Open", ""));
  EXPECT_TRUE(crate->GetProperties().Find("Open")->GetValue().AsBool());
  // 1.5 plus 2.25 gives 3.75, a sum that binary floats hold exactly.
  EXPECT_TRUE(call("Add To Property", "Speed", "2.25"));
  EXPECT_FLOAT_EQ(crate->GetProperties().Find("Speed")->GetValue().AsFloat(), 3.75f);
  // Weight starts at 1: times 6 is 6, less 2 is 4, and the division by 0 leaves 4 while still
  // reporting success.
  EXPECT_TRUE(call("Multiply Property", "Weight", "6"));
  EXPECT_TRUE(call("Reduce Property by", "Weight", "2"));
  EXPECT_TRUE(call("Divide Property", "Weight", "0")); // integer division by 0 changes nothing
  EXPECT_EQ(crate->GetProperties().Find("Weight")->GetValue().AsInt(), 4);
  EXPECT_TRUE(call("Set Property", "Weight", "17"));
  EXPECT_EQ(crate->GetProperties().Find("Weight")->GetValue().AsInt(), 17);
  // False is kept for a property that cannot be found or has the wrong type, as with the toggle of
  // "Weight" above.
  EXPECT_FALSE(call("Set Property", "Nothing", "1"));

  // "Active" takes a world object into and out of the world.
  EXPECT_TRUE(methods.Invoke("Set Inactive"));
  // The counter falls to -1 on leaving the world and is back at 0 after the return, so each switch
  // acts exactly once.
  EXPECT_EQ(crate->m_Activations, -1);
  EXPECT_TRUE(methods.Invoke("Toggle Active"));
  EXPECT_TRUE(crate->IsActive());
  EXPECT_EQ(crate->m_Activations, 0);

  // The property methods are hidden outside devmode, the activation ones
  // are not; a second registration keeps the first.
  EXPECT_TRUE(methods.Find("Set Property")->IsHidden());
  EXPECT_FALSE(methods.Find("Set Active")->IsHidden());
  int count = methods.GetCount();
  EXPECT_TRUE(crate->RegisterMethods());
  EXPECT_EQ(methods.GetCount(), count);
}

TEST(GameObject, LoadsItsBlock)
{
  // Collects the message texts raised during loading. It is declared before the game, so it is
  // destroyed after it.
  BOX_RECORDER boxes;
  OWNED<GAME> game = MakeGame();
  const std::string properties =
      "<OBJECT: PROPERTIES ><OBJECT: PROPERTY ><ATTR: NAME >Name</ATTR><ATTR: VTYPE >VTYPE_STRING</ATTR><ATTR: VALUE >Gang</ATTR>"
      "</OBJECT></OBJECT>";
  struct CASE
  {
    std::string m_Body;
    bool m_Loads;
    // Null means the messages are not examined for that case.
    const char* m_Box;
  };
  // Position decides what a data file name means: ahead of the properties it must be in the
  // dataset, after them it is ignored. The last case names the same file without properties and
  // gets the other message, so missing properties are reported before the file is looked up.
  const CASE cases[] = {
      {properties, true, nullptr},
      // A data file after the properties, or an empty one, means none.
      {properties + "<ATTR: DATAFILE >crate.prop</ATTR>", true, nullptr},
      {"<ATTR: DATAFILE ></ATTR>" + properties, true, nullptr},
      {"<ATTR: DATAFILE >crate.prop</ATTR>" + properties, false,
       "Couldn't load object derived from file \"crate.prop\" because it is not in the dataset"},
      {"<ATTR: DATAFILE >crate.prop</ATTR>", false, "GAME_OBJECT::Load() ERROR: Object has no properties. Corrupt file?"},
  };
  for (const CASE& c : cases)
  {
    boxes.m_Texts.clear();
    // A new group for each pass, released before the next one. The lookup of "Gang" must therefore
    // find this group and not an earlier one.
    OWNED<GAME_OBJECT> group(CreateGameObject(game.get(), KIND_GROUP));
    EXPECT_EQ(group->Load(c.m_Body.c_str()), c.m_Loads) << c.m_Body;
    if (c.m_Loads)
    {
      // Null and -1 together stand for an object with no palette entry.
      EXPECT_EQ(group->GetPaletteEntry(), nullptr);
      EXPECT_EQ(group->GetPaletteIndex(), -1);
      EXPECT_EQ(game->FindObject("Gang"), group.get());
    }
    if (c.m_Box)
    {
      // Exactly one message is required, which also makes the index on the next line valid.
      ASSERT_EQ(boxes.m_Texts.size(), 1u);
      EXPECT_EQ(boxes.m_Texts[0], c.m_Box);
    }
  }
}

TEST(GameObject, ClonesThroughTheGameText)
{
  OWNED<GAME> game = MakeGame();
  auto* group = AddToGame<GROUP>(*game, "Gang");
  group->AddMemberNamed("Castle");
  // "Gang" is already taken, so the copy is named "Gang 1", while its member names carry over
  // unchanged. It knows its game but is not in the kind list: adding it there is left to the
  // caller, who owns it.
  OWNED<GAME_OBJECT> copy(group->Clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetKind(), KIND_GROUP);
  EXPECT_EQ(copy->GetGame(), game.get());
  EXPECT_STREQ(copy->GetName(), "Gang 1");
  EXPECT_TRUE(static_cast<GROUP*>(copy.get())->HasMemberNamed("Castle"));
  EXPECT_EQ(game->GetKindList(KIND_GROUP)->IndexOf(copy.get()), -1);
  // The directory forgets a name that is unregistered.
  copy->UnregisterName();
  EXPECT_EQ(copy->GetNameProperty(), nullptr);
  EXPECT_EQ(game->FindObject("Gang 1"), nullptr);
}
