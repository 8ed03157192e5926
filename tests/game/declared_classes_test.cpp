// The game's classes declare their properties and methods once per class:
// each object, made fresh or read from a game text, must carry exactly what
// the declarations one by one gave it. The digests pin what objects declared
// one by one carried; a failure prints what the object now carries.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/group.h"
#include "game/rule.h"
#include "game_test_support.h"
#include "tests/support/declared_description.h"

namespace
{
// Everything observable of an object's set and table, and each method's
// arguments with their choices (a game object's are its own properties).
std::string DescribeObject(GAME_OBJECT& object)
{
  const METHOD_TABLE& table = object.GetMethods();
  std::string text = DescribeSet(object.GetProperties()) + DescribeTable(table) + "\n";
  for (int i = 0; i < table.GetCount(); ++i)
  {
    const OBJECT_METHOD* method = table.GetAt(i);
    for (int a = 1; a <= method->GetArgumentCount(); ++a)
    {
      const PROPERTY* argument = method->GetArgument(a);
      text += std::string(argument->GetName()) + "[";
      for (int c = 0; c < argument->GetChoiceCount(); ++c)
        text += argument->GetChoice(c)->AsText() + ",";
      text += "]";
    }
    text += "\n";
  }
  return text;
}

uint64_t Digest(const std::string& text)
{
  uint64_t hash = 14695981039346656037ull;
  for (const char c : text)
    hash = (hash ^ uint8_t(c)) * 1099511628211ull;
  return hash;
}

// Made and registered with the game; whether each step succeeded (a zone
// without a world fails the first) is part of what the digest pins.
GAME_OBJECT* MakeObject(GAME& game, int kind, const std::vector<std::pair<const char*, TYPED_VALUE>>& present,
                        std::string& steps)
{
  GAME_OBJECT* object = CreateGameObject(&game, kind);
  if (!object)
    return nullptr;
  for (const auto& [name, value] : present)
    object->GetProperties().Create(name, value);
  steps = std::to_string(int(object->InitialiseFrom(nullptr)));
  steps += std::to_string(int(object->RegisterWithGame())) + "\n";
  return object;
}
} // namespace

TEST(DeclaredClasses, ObjectsCarryWhatTheDeclarationsOneByOneGave)
{
  OWNED<GAME> game = MakeGame();
  ASSERT_TRUE(game);
  struct CASE
  {
    const char* m_What;
    int m_Kind;
    std::vector<std::pair<const char*, TYPED_VALUE>> m_Present;
    uint64_t m_Digest;
  };
  const CASE cases[] = {
      {"default rule", KIND_RULE, {}, 18018489320336625097ull},
      {"rule read with some properties, one of another kind and extra effects",
       KIND_RULE,
       {{"Name", TYPED_VALUE("Rule 7")},
        {"Number Uses", TYPED_VALUE("3")},
        {"Type", TYPED_VALUE("Attribute On Object")},
        {"Effect Method Parameter 2", TYPED_VALUE("2")},
        {"Effect Entity", TYPED_VALUE("Crate")},
        {"Effect Method", TYPED_VALUE("Set Active")},
        {"Effect Entity[2]", TYPED_VALUE("Crate")},
        {"Effect Method[2]", TYPED_VALUE("Hide")},
        {"Effect Method Parameter 2[2]", TYPED_VALUE("N/A")},
        {"Effect Method Parameter[2]", TYPED_VALUE("N/A")},
        {"Zeta", TYPED_VALUE(4)},
        {"Active", TYPED_VALUE(false)}},
       6754167693767688331ull},
      {"default group", KIND_GROUP, {}, 12773268090048973311ull},
      {"group read with members",
       KIND_GROUP,
       {{"Name", TYPED_VALUE("Team")}, {"Member", TYPED_VALUE("Rule 7")}},
       9181006553985675690ull},
      {"default trigger", KIND_TRIGGER, {}, 13079639297592648214ull},
      {"trigger read with some properties",
       KIND_TRIGGER,
       {{"Name", TYPED_VALUE("Zone")},
        {"Position Y", TYPED_VALUE(2.5f)},
        {"Highlighted", TYPED_VALUE(true)},
        {"Scale", TYPED_VALUE("2")}},
       9661171092713766897ull},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_What);
    std::string steps;
    GAME_OBJECT* object = MakeObject(*game, c.m_Kind, c.m_Present, steps);
    ASSERT_TRUE(object);
    const std::string described = steps + DescribeObject(*object);
    EXPECT_EQ(Digest(described), c.m_Digest) << described;
  }
  {
    SCOPED_TRACE("the game");
    const std::string described = DescribeObject(*game);
    EXPECT_EQ(Digest(described), 901448443833003125ull) << described;
  }
  // Written, read back and written again, as before.
  const std::string text = SaveGameText(*game);
  EXPECT_EQ(Digest(text), 3920244694797648716ull) << text;
  OWNED<GAME> read(GAME::CreateFromText(nullptr, text.c_str()));
  ASSERT_TRUE(read);
  const std::string again = SaveGameText(*read);
  EXPECT_EQ(Digest(again), 14261035990774036339ull) << again;
  std::string readAll;
  for (const int kind : {int(KIND_RULE), int(KIND_GROUP), int(KIND_TRIGGER)})
    for (GAME_OBJECT* object : *read->GetKindList(kind))
      readAll += DescribeObject(*object);
  EXPECT_EQ(Digest(readAll), 5403781929658375654ull) << readAll;
}
