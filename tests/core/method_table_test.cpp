#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/method_table.h"
#include "core/object_directory.h"
#include "core/sorted_names.h"
#include "core/vask_object.h"

namespace
{
// Counts live method objects, so a refused registration can be seen to go.
int g_LiveMethods = 0;

class COUNTED_METHOD : public OBJECT_METHOD
{
public:
  COUNTED_METHOD(METHOD_TABLE* table, const char* name) : OBJECT_METHOD(table)
  {
    SetName(name);
    ++g_LiveMethods;
  }
  ~COUNTED_METHOD() override { --g_LiveMethods; }
  int Invoke0() override { return 77; }
};

class ROBOT : public VASK_OBJECT
{
public:
  ROBOT()
  {
    GetProperties().Create("Name", TYPED_VALUE("Robot"));
    Initialise(nullptr);
    PROPERTY amount("Amount", TYPED_VALUE(1));
    PROPERTY target("Target", TYPED_VALUE("Please choose..."));
    PROPERTY second("Second", TYPED_VALUE(2.5f));
    RegisterMethod(GetMethods(), "Set Active", "%s is activated", this, &ROBOT::OnActivate);
    RegisterMethod(GetMethods(), "Add Health", "%s gains %s health points", this, &ROBOT::OnAddHealth, {&amount});
    RegisterMethod(GetMethods(), "Teleport To", "%s teleports to %s", this, &ROBOT::OnTwo, {&target, &second});
    RegisterMethod(GetMethods(), "Six", "%s takes six", this, &ROBOT::OnSix, {&amount});
  }
  OBJECT_DIRECTORY* GetDirectory() override { return nullptr; }

  int OnActivate()
  {
    m_Calls.push_back("activate");
    return 1;
  }
  int OnAddHealth(PROPERTY* amount)
  {
    m_Calls.push_back("health " + amount->GetValue().AsText());
    return amount->GetValue().AsInt();
  }
  int OnTwo(PROPERTY* a, PROPERTY* b)
  {
    m_Calls.push_back("two " + a->GetValue().AsText() + " " + b->GetValue().AsText());
    return 2;
  }
  int OnSix(PROPERTY* a, PROPERTY* b, PROPERTY* c, PROPERTY* d, PROPERTY* e, PROPERTY* f)
  {
    std::string text = "six";
    for (PROPERTY* p : {a, b, c, d, e, f})
      text += " " + (p ? p->GetValue().AsText() : std::string("null"));
    m_Calls.push_back(text);
    return 6;
  }

  std::vector<std::string> m_Calls;
};

// Counts the destructions of the properties it watches.
struct DESTROY_COUNTER : PROPERTY_CALLBACK
{
  int OnPropertyDestroyCallback(PROPERTY*) override { return ++m_Count; }
  int m_Count = 0;
};
} // namespace

TEST(MethodTable, InvokeByNameWithoutRegardToCase)
{
  ROBOT* robot = new ROBOT;
  METHOD_TABLE& methods = robot->GetMethods();
  EXPECT_EQ(methods.GetCount(), 4);
  EXPECT_EQ(methods.Invoke("set active"), 1);
  EXPECT_EQ(methods.Invoke("SET ACTIVE"), 1);
  EXPECT_EQ(methods.Invoke("Unknown"), 0);
  EXPECT_EQ(robot->m_Calls, std::vector<std::string>({"activate", "activate"}));
  OBJECT_METHOD* teleport = methods.Find("teleport to");
  ASSERT_NE(teleport, nullptr);
  EXPECT_STREQ(teleport->GetSentence(), "%s teleports to %s");
  EXPECT_EQ(teleport->GetFlags(), 4u);
  EXPECT_EQ(teleport->GetArgumentCount(), 2);
  EXPECT_EQ(teleport->GetOwner(), robot);
  EXPECT_STREQ(teleport->GetArgument(1)->GetName(), "Target");
  EXPECT_EQ(teleport->GetArgument(3), nullptr);
  robot->Release();
}

TEST(MethodTable, StoredArgumentsRememberTheLastCall)
{
  ROBOT* robot = new ROBOT;
  METHOD_TABLE& methods = robot->GetMethods();
  EXPECT_EQ(methods.Invoke("Add Health"), 1); // the default
  PROPERTY five("Amount", TYPED_VALUE(5));
  EXPECT_EQ(methods.Invoke("Add Health", &five), 5);
  five.SetValue(TYPED_VALUE(6)); // the method keeps its own copy
  EXPECT_EQ(methods.Invoke("Add Health"), 5);

  PROPERTY where("Target", TYPED_VALUE("Hall"));
  PROPERTY how("Second", TYPED_VALUE(1.0f));
  methods.Invoke("Teleport To", &where); // only one given: both stored ones are used
  methods.Invoke("Teleport To", &where, &how);
  methods.Invoke("Teleport To");
  EXPECT_EQ(robot->m_Calls, std::vector<std::string>({"health 1", "health 5", "health 5", "two Please choose... 2.5",
                                                      "two Hall 1.0", "two Hall 1.0"}));
  robot->Release();
}

TEST(MethodTable, UpToSixArguments)
{
  ROBOT* robot = new ROBOT;
  PROPERTY a("a", TYPED_VALUE(1)), b("b", TYPED_VALUE(2)), c("c", TYPED_VALUE(3)), d("d", TYPED_VALUE(4)),
      e("e", TYPED_VALUE(5)), f("f", TYPED_VALUE(6));
  EXPECT_EQ(robot->GetMethods().Invoke("six"), 6);
  EXPECT_EQ(robot->GetMethods().Invoke("six", &a, &b, &c, &d, &e, &f), 6);
  EXPECT_EQ(robot->m_Calls.front(), "six 1" + std::string(5, ' ')); // unset defaults are empty
  EXPECT_EQ(robot->m_Calls.back(), "six 1 2 3 4 5 6");
  robot->Release();
}

TEST(MethodTable, DispatchFollowsTheCountBit)
{
  ROBOT* robot = new ROBOT;
  OBJECT_METHOD* health = robot->GetMethods().Find("Add Health");
  health->SetFlags(3); // hidden mark and one argument
  PROPERTY seven("Amount", TYPED_VALUE(7));
  PROPERTY eight("Other", TYPED_VALUE(8));
  EXPECT_EQ(OBJECT_METHOD::Dispatch(health, &seven, &eight), 7);
  EXPECT_EQ(OBJECT_METHOD::Dispatch(nullptr, &seven), 0);
  health->SetFlags(6); // two count bits: called without arguments, which it does not take
  EXPECT_EQ(OBJECT_METHOD::Dispatch(health, &seven), 0);
  EXPECT_EQ(robot->GetMethods().MarkAll(), 4);
  EXPECT_TRUE(robot->GetMethods().Find("Six")->IsHidden());
  robot->Release();
}

TEST(MethodTable, RefusedDuplicatesAreDestroyed)
{
  ROBOT* robot = new ROBOT;
  METHOD_TABLE& methods = robot->GetMethods();
  g_LiveMethods = 0;
  std::vector<std::string> logged;
  SetLogMessageHook([&logged](const char* text) { logged.emplace_back(text); });
  EXPECT_TRUE(methods.Add(std::make_unique<COUNTED_METHOD>(&methods, "Extra")));
  EXPECT_FALSE(methods.Add(std::make_unique<COUNTED_METHOD>(&methods, "EXTRA")));
  EXPECT_FALSE(methods.Add(std::make_unique<COUNTED_METHOD>(&methods, "set active")));
  EXPECT_FALSE(methods.Add(nullptr));
  SetLogMessageHook(nullptr);
  // Each refused name is said, so that a clash between two controllers'
  // methods (or a data label) does not pass unnoticed.
  EXPECT_EQ(logged, (std::vector<std::string>{"Method \"EXTRA\" is already registered; the later one is ignored\n",
                                               "Method \"set active\" is already registered; the later one is ignored\n"}));
  EXPECT_EQ(g_LiveMethods, 1);
  EXPECT_EQ(methods.Invoke("extra"), 77);
  EXPECT_EQ(RegisterMethod(methods, "Set Active", "again", robot, &ROBOT::OnActivate), nullptr);
  EXPECT_EQ(methods.Invoke("Set Active"), 1);
  EXPECT_STREQ(methods.Find("Set Active")->GetSentence(), "%s is activated");
  robot->Release();
  EXPECT_EQ(g_LiveMethods, 0);
}

TEST(MethodTable, StoredArgumentsPassedInOtherSlotsAreCopiedBeforeReplacing)
{
  ROBOT* robot = new ROBOT;
  METHOD_TABLE& methods = robot->GetMethods();
  OBJECT_METHOD* teleport = methods.Find("Teleport To");
  ASSERT_NE(teleport, nullptr);
  PROPERTY where("Target", TYPED_VALUE("Hall"));
  // The stored first argument given as the second one.
  EXPECT_EQ(methods.Invoke("Teleport To", &where, teleport->GetArgument(1)), 2);
  // The two stored arguments given the other way round.
  EXPECT_EQ(methods.Invoke("Teleport To", teleport->GetArgument(2), teleport->GetArgument(1)), 2);
  EXPECT_EQ(robot->m_Calls,
            std::vector<std::string>({"two Hall Please choose...", "two Please choose... Hall"}));
  robot->Release();
}

TEST(MethodTable, EachStoredArgumentIsDestroyedOnce)
{
  DESTROY_COUNTER defaults, copies;
  ROBOT* robot = new ROBOT;
  OBJECT_METHOD* teleport = robot->GetMethods().Find("Teleport To");
  teleport->GetArgument(1)->AddCallback(&defaults);
  teleport->GetArgument(2)->AddCallback(&defaults);
  PROPERTY where("Target", TYPED_VALUE("Hall"));
  PROPERTY how("Second", TYPED_VALUE(1.0f));
  robot->GetMethods().Invoke("Teleport To", &where, &how);
  EXPECT_EQ(defaults.m_Count, 2); // the defaults went when the call replaced them
  EXPECT_NE(teleport->GetArgument(1), &where);
  teleport->GetArgument(1)->AddCallback(&copies);
  robot->GetMethods().Invoke("Teleport To", &how, &where);
  EXPECT_EQ(copies.m_Count, 1);
  EXPECT_EQ(teleport->GetArgument(1)->GetValue().AsText(), "1.0");
  teleport->GetArgument(2)->AddCallback(&copies);
  robot->Release();
  EXPECT_EQ(defaults.m_Count, 2);
  EXPECT_EQ(copies.m_Count, 2);
}

TEST(MethodTable, TheSameArgumentGivenAgainIsStoredAsItIsNow)
{
  ROBOT* robot = new ROBOT;
  METHOD_TABLE& methods = robot->GetMethods();
  OBJECT_METHOD* health = methods.Find("Add Health");
  PROPERTY five("Amount", TYPED_VALUE(5));
  EXPECT_EQ(methods.Invoke("Add Health", &five), 5);
  EXPECT_EQ(methods.Invoke("Add Health", &five), 5);
  // The stored copy changed in place: the given argument replaces it again.
  health->GetArgument(1)->SetValue(TYPED_VALUE(9));
  EXPECT_EQ(methods.Invoke("Add Health"), 9);
  EXPECT_EQ(methods.Invoke("Add Health", &five), 5);
  // The same value with other flags, tag or choices is another argument.
  five.SetFlags(PROPERTY::HIDDEN);
  five.SetTag(3);
  five.AddChoice(TYPED_VALUE(5));
  methods.Invoke("Add Health", &five);
  PROPERTY* stored = health->GetArgument(1);
  EXPECT_EQ(stored->GetFlags(), PROPERTY::HIDDEN);
  EXPECT_EQ(stored->GetTag(), 3);
  ASSERT_EQ(stored->GetChoiceCount(), 1);
  EXPECT_EQ(stored->GetChoice(0)->AsInt(), 5);
  // A stored argument someone watches goes, telling them, even when the given
  // one is equal to it.
  DESTROY_COUNTER watcher;
  stored->AddCallback(&watcher);
  methods.Invoke("Add Health", &five);
  EXPECT_EQ(watcher.m_Count, 1);
  EXPECT_EQ(health->GetArgument(1)->GetValue().AsInt(), 5);
  robot->Release();
}

namespace
{
// Registers one method whose default comes from the object, at one place in
// the code for every object.
class DIAL : public VASK_OBJECT
{
public:
  DIAL(int start, uint32_t flags = 0)
  {
    GetProperties().Create("Name", TYPED_VALUE("Dial"));
    Initialise(nullptr);
    PROPERTY amount("Amount", TYPED_VALUE(start), flags);
    RegisterMethod(GetMethods(), "Turn", "%s turns by %s", this, &DIAL::OnTurn, {&amount});
  }
  OBJECT_DIRECTORY* GetDirectory() override { return nullptr; }
  int OnTurn(PROPERTY* amount) { return amount ? amount->GetValue().AsInt() : -1; }
};
} // namespace

TEST(MethodTable, EachObjectKeepsItsOwnMethodsWhatEverItsClassRegisteredBefore)
{
  ROBOT* first = new ROBOT;
  ROBOT* second = new ROBOT;
  OBJECT_METHOD* firstHealth = first->GetMethods().Find("Add Health");
  OBJECT_METHOD* secondHealth = second->GetMethods().Find("Add Health");
  ASSERT_NE(firstHealth->GetArgument(1), nullptr);
  EXPECT_NE(firstHealth->GetArgument(1), secondHealth->GetArgument(1));
  // A call or a change on one object's stored argument leaves the other's.
  PROPERTY five("Amount", TYPED_VALUE(5));
  EXPECT_EQ(first->GetMethods().Invoke("Add Health", &five), 5);
  EXPECT_EQ(second->GetMethods().Invoke("Add Health"), 1);
  secondHealth->GetArgument(1)->SetValue(TYPED_VALUE(8));
  EXPECT_EQ(first->GetMethods().Invoke("Add Health"), 5);
  EXPECT_EQ(second->GetMethods().Invoke("Add Health"), 8);
  // Renaming one object's method, or giving it another sentence, leaves the other's.
  firstHealth->SetSentence("%s heals");
  firstHealth->SetName("Heal");
  EXPECT_STREQ(secondHealth->GetName(), "Add Health");
  EXPECT_STREQ(secondHealth->GetKey(), "add health");
  EXPECT_STREQ(secondHealth->GetSentence(), "%s gains %s health points");
  EXPECT_STREQ(firstHealth->GetKey(), "heal");
  EXPECT_STREQ(firstHealth->GetSentence(), "%s heals");
  // A fresh object of the class starts from the class's defaults.
  ROBOT* third = new ROBOT;
  EXPECT_EQ(third->GetMethods().Invoke("Add Health"), 1);
  EXPECT_EQ(third->GetMethods().Find("Teleport To")->GetArgument(2)->GetValue().AsText(), "2.5");
  first->Release();
  second->Release();
  third->Release();

  // Defaults given at the same place that differ from one object to the
  // next, in value or in flags, each stay the object's own.
  std::vector<DIAL*> dials = {new DIAL(1), new DIAL(2), new DIAL(1), new DIAL(1, PROPERTY::HIDDEN)};
  EXPECT_EQ(dials[0]->GetMethods().Invoke("Turn"), 1);
  EXPECT_EQ(dials[1]->GetMethods().Invoke("Turn"), 2);
  EXPECT_EQ(dials[2]->GetMethods().Invoke("Turn"), 1);
  EXPECT_EQ(dials[3]->GetMethods().Find("Turn")->GetArgument(1)->GetFlags(), PROPERTY::HIDDEN);
  EXPECT_EQ(dials[0]->GetMethods().Find("Turn")->GetArgument(1)->GetFlags(), 0u);
  for (DIAL* dial : dials)
    dial->Release();
}

namespace
{
// An object that registers the methods it is told, in that order, renaming
// one of them (by its place) straight after it is registered when asked.
class SWITCHBOARD : public VASK_OBJECT
{
public:
  SWITCHBOARD(const std::vector<const char*>& names, int renamed = -1, const char* newName = nullptr)
  {
    for (int i = 0; i < int(names.size()); ++i)
    {
      OBJECT_METHOD* method = RegisterMethod(GetMethods(), names[size_t(i)], "%s switches", this, &SWITCHBOARD::OnCall);
      if (method && i == renamed)
        method->SetName(newName);
    }
  }
  OBJECT_DIRECTORY* GetDirectory() override { return nullptr; }
  int OnCall() { return 1; }
};
} // namespace

TEST(MethodTable, TablesThatRegisterAlikeOrNotEachFindEveryMethod)
{
  // Objects of one class register alike and later ones take the places the
  // first found; tables that part from that sequence (other methods, a
  // refused duplicate, a rename while the method is the only one, more
  // methods, names longer or shorter than the recorded ones) must still find
  // every name.
  const std::vector<const char*> same = {"Open", "Close", "Lock", "Unlock", "Spin"};
  const std::vector<const char*> parting = {"Open", "Close", "Zap", "Apple", "Lock"};
  const std::vector<const char*> duplicate = {"Open", "OPEN", "Close", "Lock", "Unlock", "Spin"};
  const std::vector<const char*> longer = {"Open", "Close", "Lock", "Unlock", "Spin", "Alpha", "Middle"};
  // Names that the recorded ones begin, or that begin them.
  const std::vector<const char*> extended = {"Open", "Close", "Locker", "Unlock", "Spin"};
  const std::vector<const char*> cut = {"Open", "Close", "Loc", "Unlock", "Spin"};
  struct CASE
  {
    const std::vector<const char*>* m_Names;
    int m_Renamed;
    std::vector<std::string> m_Found;
  };
  const CASE same_case = {&same, -1, {"open", "close", "lock", "unlock", "spin"}};
  const CASE cases[] = {
      same_case,
      {&parting, -1, {"open", "close", "zap", "apple", "lock"}},
      same_case,
      {&same, 0, {"zzz", "close", "lock", "unlock", "spin"}},
      same_case,
      {&duplicate, -1, {"open", "close", "lock", "unlock", "spin"}},
      {&longer, -1, {"open", "close", "lock", "unlock", "spin", "alpha", "middle"}},
      same_case,
      {&longer, -1, {"open", "close", "lock", "unlock", "spin", "alpha", "middle"}},
      {&parting, -1, {"open", "close", "zap", "apple", "lock"}},
      same_case,
      {&extended, -1, {"open", "close", "locker", "unlock", "spin"}},
      {&cut, -1, {"open", "close", "loc", "unlock", "spin"}},
      same_case,
  };
  for (size_t i = 0; i < std::size(cases); ++i)
  {
    SCOPED_TRACE(i);
    const CASE& c = cases[i];
    SWITCHBOARD* board = new SWITCHBOARD(*c.m_Names, c.m_Renamed, "Zzz");
    const METHOD_TABLE& table = board->GetMethods();
    ASSERT_EQ(table.GetCount(), int(c.m_Found.size()));
    for (int m = 0; m < table.GetCount(); ++m)
    {
      EXPECT_EQ(table.GetAt(m)->GetKey(), c.m_Found[size_t(m)]);
      EXPECT_EQ(table.Find(c.m_Found[size_t(m)].c_str()), table.GetAt(m));
    }
    for (const char* missing : {"Aardvark", "Nothing", "Zzzz", "Zap", "Open", "Middle"})
      if (std::find(c.m_Found.begin(), c.m_Found.end(), FoldName(missing)) == c.m_Found.end())
        EXPECT_EQ(table.Find(missing), nullptr) << missing;
    board->Release();
  }
}

// A table of a class whose registrations are recorded orders its methods
// for lookup only when first asked; one asked after every registration keeps
// its order from the start. Both answer every lookup alike, with a method
// renamed among the others too.
TEST(MethodTable, TablesOrderedLateLookUpAsTablesOrderedEarly)
{
  const std::vector<const char*> names = {"Quench", "Rattle", "Sway", "Tumble", "Vault", "Amble"};
  const std::vector<const char*> probes = {"quench", "RATTLE", "sway", "Tumble", "vault", "amble",
                                           "Zzz",    "Aaa",    "",     "Vaul",   "Vaults"};
  const auto lookups = [&](const METHOD_TABLE& table) {
    std::vector<std::string> found;
    for (const char* probe : probes)
    {
      const OBJECT_METHOD* method = table.Find(probe);
      found.push_back(method ? method->GetKey() : "-");
    }
    return found;
  };
  for (int renamed : {-1, 0, 2, 5})
  {
    SCOPED_TRACE(renamed);
    const char* newName = renamed == 2 ? "Zzz" : "Aaa";
    SWITCHBOARD* early = new SWITCHBOARD({});
    for (int i = 0; i < int(names.size()); ++i)
    {
      OBJECT_METHOD* method =
          RegisterMethod(early->GetMethods(), names[size_t(i)], "%s switches", early, &SWITCHBOARD::OnCall);
      early->GetMethods().Find("");
      if (method && i == renamed)
        method->SetName(newName);
    }
    const std::vector<std::string> expected = lookups(early->GetMethods());
    early->Release();
    for (int object = 0; object < 2; ++object)
    {
      SWITCHBOARD* late = new SWITCHBOARD(names, renamed, newName);
      EXPECT_EQ(lookups(late->GetMethods()), expected) << object;
      late->Release();
    }
  }
}
