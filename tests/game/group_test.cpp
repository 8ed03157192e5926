// Groups: members kept as a dense indexed list, found by name or object, and
// "CallMethod" passed on to every member.
#include <gtest/gtest.h>

#include "core/name_property.h"
#include "game/group.h"
#include "game_test_support.h"

TEST(Group, MembersStayADenseIndexedList)
{
  OWNED<GAME> game = MakeGame();
  GROUP* group = AddToGame<GROUP>(*game, "Gang");
  TEST_ENTITY* a = AddToGame<TEST_ENTITY>(*game, "A", int(KIND_PROP));
  TEST_ENTITY* b = AddToGame<TEST_ENTITY>(*game, "B", int(KIND_PROP));
  EXPECT_TRUE(group->AddMember(a));
  EXPECT_TRUE(group->AddMember(b));
  EXPECT_TRUE(group->AddMemberNamed("Later"));
  EXPECT_FALSE(group->AddMember(a));
  EXPECT_TRUE(group->AddMemberNamed("a")); // names compare with regard to case
  EXPECT_TRUE(group->RemoveMemberNamed("a"));
  EXPECT_EQ(group->GetCount(), 3);
  EXPECT_EQ(group->GetMemberAt(2), nullptr); // waits for an object of that name
  EXPECT_EQ(group->IndexOfMember(b), 1);

  EXPECT_TRUE(group->RemoveMember(a));
  EXPECT_FALSE(group->RemoveMember(a));
  PROPERTY_MANAGER& properties = group->GetProperties();
  EXPECT_EQ(properties.Find("Member")->GetValue().AsText(), "B");
  EXPECT_EQ(properties.Find("Member[1]")->GetValue().AsText(), "Later");
  EXPECT_EQ(properties.Find("Member[1]")->GetTag(), 1);
  EXPECT_EQ(properties.Find("Member[2]"), nullptr);
  EXPECT_TRUE(properties.Find("Member")->HasFlag(PROPERTY::READONLY));

  // A member renamed is followed; one made later binds.
  b->GetNameProperty()->SetValue(TYPED_VALUE("Bee"));
  EXPECT_TRUE(group->HasMemberNamed("Bee"));
  TEST_ENTITY* later = AddToGame<TEST_ENTITY>(*game, "Later", int(KIND_PICKUP));
  EXPECT_EQ(group->GetMemberAt(1), later);
}

TEST(Group, CallMethodReachesEveryBoundMember)
{
  OWNED<GAME> game = MakeGame();
  GROUP* group = AddToGame<GROUP>(*game, "Gang");
  TEST_ENTITY* a = AddToGame<TEST_ENTITY>(*game, "A", int(KIND_PROP));
  TEST_ENTITY* b = AddToGame<TEST_ENTITY>(*game, "B", int(KIND_PROP));
  group->AddMember(a);
  group->AddMemberNamed("Nobody");
  group->AddMember(b);
  group->AddMember(game.get());
  OBJECT_METHOD* call = group->GetCallMethod();
  ASSERT_NE(call, nullptr);
  EXPECT_TRUE(call->IsHidden());
  EXPECT_EQ(group->GetMethods().GetCount(), 1);

  PROPERTY method("MethodName", TYPED_VALUE("Set Inactive"));
  PROPERTY parameter("Parameter", TYPED_VALUE(""));
  EXPECT_TRUE(group->GetMethods().Invoke("CallMethod", &method, &parameter));
  EXPECT_FALSE(a->IsActive());
  EXPECT_FALSE(b->IsActive());

  // A one-argument method takes the group's parameter.
  PROPERTY toggle("MethodName", TYPED_VALUE("Toggle Property"));
  a->GetProperties().AddDefault("Open", TYPED_VALUE(false));
  PROPERTY open("Parameter", TYPED_VALUE("Open"));
  EXPECT_TRUE(group->GetMethods().Invoke("CallMethod", &toggle, &open));
  EXPECT_TRUE(a->GetProperties().Find("Open")->GetValue().AsBool());
  // A method no member has does nothing and still succeeds.
  PROPERTY unknown("MethodName", TYPED_VALUE("Dance"));
  EXPECT_TRUE(group->GetMethods().Invoke("CallMethod", &unknown, &parameter));
}

TEST(Group, GroupsThatHoldThemselvesAreCalledOnce)
{
  OWNED<GAME> game = MakeGame();
  GROUP* outer = AddToGame<GROUP>(*game, "Outer");
  GROUP* inner = AddToGame<GROUP>(*game, "Inner");
  TEST_ENTITY* a = AddToGame<TEST_ENTITY>(*game, "A", int(KIND_PROP));
  outer->AddMember(inner);
  outer->AddMember(outer);
  outer->AddMember(a);
  inner->AddMember(outer);
  // The group's stored arguments become "CallMethod" again: each group must
  // refuse to be entered a second time.
  PROPERTY method("MethodName", TYPED_VALUE("CallMethod"));
  PROPERTY parameter("Parameter", TYPED_VALUE("x"));
  EXPECT_TRUE(outer->GetMethods().Invoke("CallMethod", &method, &parameter));
  PROPERTY toggle("MethodName", TYPED_VALUE("Toggle Active"));
  EXPECT_TRUE(outer->GetMethods().Invoke("CallMethod", &toggle, &parameter));
  EXPECT_FALSE(a->IsActive()); // toggled once
}
