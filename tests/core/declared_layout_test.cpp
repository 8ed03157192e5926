// Declarations made once per class (PROPERTY_LAYOUT, METHOD_LAYOUT) and taken
// by each object: the same sets and tables as declaring one by one, and each
// object's own afterwards.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/core/log_capture.h"
#include "tests/support/declared_description.h"
#include "core/method_table.h"
#include "core/object_memory_writer.h"
#include "core/property_manager.h"
#include "core/vask_object.h"

namespace
{
struct DECLARATION
{
  const char* m_Name;
  TYPED_VALUE m_Value;
  uint32_t m_Flags;
  int32_t m_Tag;
};


const std::vector<DECLARATION>& CrateDeclarations()
{
  static const std::vector<DECLARATION> declarations = {
      {"Name", TYPED_VALUE("Crate"), 0, -1},
      {"Health", TYPED_VALUE(100), 0, 7},
      {"Description", TYPED_VALUE("A crate"), PROPERTY::MULTILINE, -1},
      {"Active", TYPED_VALUE(true), 0, -1},
      {"Model", TYPED_VALUE("crate.obj"), PROPERTY::PATHNAME | PROPERTY::DEFAULT, 3},
      {"health", TYPED_VALUE(5), PROPERTY::READONLY, 9}, // again, in another case
      {"Zone", TYPED_VALUE(1.5f), 0, -1},
      {"a", TYPED_VALUE(0), PROPERTY::HIDDEN, -1},
  };
  return declarations;
}

PROPERTY_LAYOUT LayoutOf(const std::vector<DECLARATION>& declarations)
{
  PROPERTY_LAYOUT layout;
  for (const DECLARATION& d : declarations)
    EXPECT_TRUE(layout.AddDefault(d.m_Name, d.m_Value, d.m_Flags, d.m_Tag));
  return layout;
}
} // namespace

TEST(PropertyLayout, ASetTakesItAsDeclarationsOneByOne)
{
  // What each set held before it was declared: nothing, names of the layout
  // in other cases with values of their own, a name twice, names between and
  // around the layout's, and a set read from text.
  struct START
  {
    const char* m_Label;
    std::function<void(PROPERTY_MANAGER&)> m_Fill;
  };
  const std::vector<START> starts = {
      {"empty", [](PROPERTY_MANAGER&) {}},
      {"loaded",
       [](PROPERTY_MANAGER& set) {
         set.Create("NAME", TYPED_VALUE("Crate 12"), PROPERTY::HIDDEN, 4);
         set.Create("model", TYPED_VALUE("other.obj"));
         set.Create("Extra", TYPED_VALUE(3));
       }},
      {"twice",
       [](PROPERTY_MANAGER& set) {
         set.Create("Health", TYPED_VALUE(1));
         set.Create("HEALTH", TYPED_VALUE(2));
         set.Create("0 first", TYPED_VALUE(0));
         set.Create("zz last", TYPED_VALUE(0));
       }},
      {"read",
       [](PROPERTY_MANAGER& set) {
         PROPERTY_MANAGER written;
         written.Create("Zone", TYPED_VALUE(2.5f));
         written.Create("Name", TYPED_VALUE("Crate 3"));
         written.Create("Notes", TYPED_VALUE("line one\r\nline two"), PROPERTY::MULTILINE);
         OBJECT_MEMORY_WRITER writer;
         written.Write(writer);
         set.Read(writer.GetText().c_str());
       }},
  };
  const PROPERTY_LAYOUT layout = LayoutOf(CrateDeclarations());
  EXPECT_EQ(layout.GetCount(), int(CrateDeclarations().size()));
  for (const START& start : starts)
  {
    SCOPED_TRACE(start.m_Label);
    PROPERTY_MANAGER one, all;
    start.m_Fill(one);
    start.m_Fill(all);
    // Each declaration gives back what AddDefault returned, by its place in
    // the set.
    auto placeIn = [](const PROPERTY_MANAGER& set, const PROPERTY* property) {
      for (int i = 0; i < set.GetCount(); ++i)
        if (set.GetAt(i) == property)
          return i;
      return -1;
    };
    int declared = 0;
    std::vector<int> returned;
    for (const DECLARATION& d : CrateDeclarations())
    {
      const PROPERTY* property = one.AddDefault(d.m_Name, d.m_Value, d.m_Flags, d.m_Tag);
      declared += property ? 1 : 0;
      returned.push_back(placeIn(one, property));
    }
    const uint64_t stamp = all.GetLayoutStamp();
    std::vector<PROPERTY*> taken(CrateDeclarations().size(), nullptr);
    EXPECT_EQ(all.AddDefaults(layout, taken.data()), declared);
    EXPECT_NE(all.GetLayoutStamp(), stamp);
    EXPECT_EQ(DescribeSet(all), DescribeSet(one));
    for (size_t i = 0; i < taken.size(); ++i)
      EXPECT_EQ(placeIn(all, taken[i]), returned[i]) << CrateDeclarations()[i].m_Name;
    // Declared again (a populated object declares before it starts): nothing
    // new, as one by one.
    for (const DECLARATION& d : CrateDeclarations())
      one.AddDefault(d.m_Name, d.m_Value, d.m_Flags, d.m_Tag);
    EXPECT_EQ(all.AddDefaults(layout, taken.data()), declared);
    EXPECT_EQ(DescribeSet(all), DescribeSet(one));
    for (size_t i = 0; i < taken.size(); ++i)
      EXPECT_EQ(placeIn(all, taken[i]), returned[i]) << CrateDeclarations()[i].m_Name;
  }
  PROPERTY_LAYOUT none;
  EXPECT_FALSE(none.AddDefault(nullptr, TYPED_VALUE(1)));
  PROPERTY_MANAGER set;
  EXPECT_EQ(set.AddDefaults(none), 0);
  EXPECT_EQ(set.GetCount(), 0);
}

TEST(PropertyLayout, EachSetOwnsWhatItTook)
{
  const PROPERTY_LAYOUT crate = LayoutOf(CrateDeclarations());
  const PROPERTY_LAYOUT barrel = LayoutOf({{"Name", TYPED_VALUE("Barrel"), 0, -1}, {"Health", TYPED_VALUE(40), 0, 2}});
  PROPERTY_MANAGER fresh, first, second, other;
  fresh.AddDefaults(crate);
  first.AddDefaults(crate);
  second.AddDefaults(crate);
  other.AddDefaults(barrel);
  const std::string untouched = DescribeSet(fresh);
  EXPECT_EQ(DescribeSet(second), untouched);

  // One object's changes: a value, flags, a property gone, one added, one
  // renamed.
  first.Find("Health")->SetValue(TYPED_VALUE(3));
  first.Find("Zone")->SetFlags(PROPERTY::READONLY);
  EXPECT_TRUE(first.DeleteByName("Model"));
  first.Create("Model", TYPED_VALUE("own.obj"));
  first.Create("Score", TYPED_VALUE(9));
  first.Find("Description")->SetName("Notes");
  first.Resort();
  EXPECT_EQ(DescribeSet(second), untouched);
  EXPECT_EQ(first.Find("health")->GetValue().AsInt(), 3);
  EXPECT_EQ(first.Find("notes")->GetValue().AsText(), "A crate");

  // Another of the class, after those changes, starts from the declarations.
  PROPERTY_MANAGER later;
  later.AddDefaults(crate);
  EXPECT_EQ(DescribeSet(later), untouched);
  EXPECT_EQ(second.Find("Health")->GetValue().AsInt(), 100);
  // Another class's objects have their own declarations.
  EXPECT_EQ(other.GetCount(), 2);
  EXPECT_EQ(other.Find("name")->GetValue().AsText(), "Barrel");
  EXPECT_EQ(other.Find("health")->GetTag(), 2);
  EXPECT_EQ(other.Find("Zone"), nullptr);
}

TEST(PropertyLayout, ReadThenDeclaredWritesTheSameText)
{
  const PROPERTY_LAYOUT crate = LayoutOf(CrateDeclarations());
  PROPERTY_MANAGER original;
  original.Create("Name", TYPED_VALUE("Crate 1"));
  original.AddDefaults(crate);
  original.Find("Health")->SetValue(TYPED_VALUE(12));
  original.Find("Description")->SetValue(TYPED_VALUE("Broken\r\nopen"));
  OBJECT_MEMORY_WRITER writer;
  writer.SetIndented(true);
  ASSERT_TRUE(original.Write(writer));

  PROPERTY_MANAGER back;
  ASSERT_TRUE(back.Read(writer.GetText().c_str()));
  back.AddDefaults(crate);
  OBJECT_MEMORY_WRITER again;
  again.SetIndented(true);
  ASSERT_TRUE(back.Write(again));
  EXPECT_EQ(again.GetText(), writer.GetText());
  EXPECT_EQ(back.Find("MODEL")->GetValue().AsText(), "crate.obj");
}

namespace
{
class LAYOUT_ROBOT : public VASK_OBJECT
{
public:
  explicit LAYOUT_ROBOT(const char* name)
  {
    GetProperties().Create("Name", TYPED_VALUE(name));
    Initialise(nullptr);
  }
  OBJECT_DIRECTORY* GetDirectory() override { return nullptr; }

  int OnStop() { return Record("stop"); }
  int OnAmount(PROPERTY* amount) { return Record("amount " + amount->GetValue().AsText()); }
  int OnTwo(PROPERTY* a, PROPERTY* b) { return Record("two " + a->GetValue().AsText() + " " + b->GetValue().AsText()); }

  int Record(const std::string& call)
  {
    m_Calls.push_back(std::string(GetName()) + ": " + call);
    return int(m_Calls.size());
  }

  std::vector<std::string> m_Calls;
};

// The registrations of the class, as a layout or one by one.
struct ROBOT_REGISTRATION
{
  const char* m_Name;
  int m_Handler; // 0 stop, 1 amount, 2 two
  uint32_t m_Flags;
};
const std::vector<ROBOT_REGISTRATION> ROBOT_METHODS = {
    {"Stop", 0, 0}, {"Add Amount", 1, 0}, {"Two Things", 2, OBJECT_METHOD::HIDDEN_MARK}, {"aim", 1, 0}, {"Zap", 0, 0}};

const PROPERTY& RobotAmount()
{
  static const PROPERTY amount("Amount", TYPED_VALUE(4));
  return amount;
}

const METHOD_LAYOUT<LAYOUT_ROBOT>& RobotLayout()
{
  static const METHOD_LAYOUT<LAYOUT_ROBOT> layout = [] {
    METHOD_LAYOUT<LAYOUT_ROBOT> made;
    for (const ROBOT_REGISTRATION& r : ROBOT_METHODS)
    {
      bool added = r.m_Handler == 0   ? made.Register(r.m_Name, "%s stops", &LAYOUT_ROBOT::OnStop, {}, r.m_Flags)
                   : r.m_Handler == 1 ? made.Register(r.m_Name, "%s adds %s", &LAYOUT_ROBOT::OnAmount,
                                                      {&RobotAmount()}, r.m_Flags)
                                      : made.Register(r.m_Name, "%s does %s and %s", &LAYOUT_ROBOT::OnTwo,
                                                      {&RobotAmount()}, r.m_Flags);
      EXPECT_TRUE(added);
    }
    return made;
  }();
  return layout;
}

void RegisterOneByOne(LAYOUT_ROBOT* robot)
{
  METHOD_TABLE& table = robot->GetMethods();
  for (const ROBOT_REGISTRATION& r : ROBOT_METHODS)
  {
    if (r.m_Handler == 0)
      RegisterMethod(table, r.m_Name, "%s stops", robot, &LAYOUT_ROBOT::OnStop, {}, r.m_Flags);
    else if (r.m_Handler == 1)
      RegisterMethod(table, r.m_Name, "%s adds %s", robot, &LAYOUT_ROBOT::OnAmount, {&RobotAmount()}, r.m_Flags);
    else
      RegisterMethod(table, r.m_Name, "%s does %s and %s", robot, &LAYOUT_ROBOT::OnTwo, {&RobotAmount()}, r.m_Flags);
  }
}

struct ROBOT_RELEASER
{
  void operator()(LAYOUT_ROBOT* robot) const { robot->Release(); }
};
using ROBOT_POINTER = std::unique_ptr<LAYOUT_ROBOT, ROBOT_RELEASER>;
} // namespace

TEST(MethodLayout, ATableTakesItAsRegistrationsOneByOne)
{
  ROBOT_POINTER one(new LAYOUT_ROBOT("One"));
  ROBOT_POINTER taken(new LAYOUT_ROBOT("Taken"));
  RegisterOneByOne(one.get());
  EXPECT_EQ(taken->GetMethods().AddLayout(RobotLayout(), taken.get()), int(ROBOT_METHODS.size()));
  EXPECT_EQ(DescribeTable(taken->GetMethods()), DescribeTable(one->GetMethods()));

  // Calls reach the handlers of the table's own object, as one by one.
  PROPERTY given("Amount", TYPED_VALUE(8));
  for (LAYOUT_ROBOT* robot : {one.get(), taken.get()})
  {
    METHOD_TABLE& table = robot->GetMethods();
    EXPECT_EQ(table.Invoke("STOP"), 1);
    EXPECT_EQ(table.Invoke("add amount"), 2);
    EXPECT_EQ(table.Invoke("Aim", &given), 3);
    EXPECT_EQ(table.Invoke("two things", &given, &given), 4);
    EXPECT_EQ(table.Find("aim")->GetOwner(), robot);
  }
  EXPECT_EQ(taken->m_Calls, (std::vector<std::string>{"Taken: stop", "Taken: amount 4", "Taken: amount 8",
                                                      "Taken: two 8 8"}));
  EXPECT_EQ(one->m_Calls.size(), taken->m_Calls.size());
  EXPECT_EQ(DescribeTable(taken->GetMethods()), DescribeTable(one->GetMethods()));

  // Registrations after the layout find its names taken, as after one by one.
  LOG_CAPTURE log;
  EXPECT_EQ(RegisterMethod(taken->GetMethods(), "ZAP", "%s zaps", taken.get(), &LAYOUT_ROBOT::OnStop), nullptr);
  EXPECT_NE(RegisterMethod(taken->GetMethods(), "Beep", "%s beeps", taken.get(), &LAYOUT_ROBOT::OnStop), nullptr);
  EXPECT_EQ(log.m_Lines, (std::vector<std::string>{"Method \"ZAP\" is already registered; the later one is ignored\n"}));
  EXPECT_EQ(taken->GetMethods().Invoke("beep"), 5);
}

// A table makes the methods of the layout it took when one is first asked
// for, whichever way: each way finds them as registrations one by one made
// them, the object's own registration after them included, and a table
// whose layout methods were never made lets go of the rest alone.
TEST(MethodLayout, MethodsAreMadeWhenFirstAskedForAnyWay)
{
  enum FIRST_ASK
  {
    BY_PLACE,
    BY_NAME,
    BY_CALL,
    BY_MARK,
    BY_NEW_NAME,
    NEVER
  };
  for (FIRST_ASK ask : {BY_PLACE, BY_NAME, BY_CALL, BY_MARK, BY_NEW_NAME, NEVER})
  {
    SCOPED_TRACE(int(ask));
    ROBOT_POINTER one(new LAYOUT_ROBOT("Robot"));
    ROBOT_POINTER taken(new LAYOUT_ROBOT("Robot"));
    RegisterOneByOne(one.get());
    ASSERT_EQ(taken->GetMethods().AddLayout(RobotLayout(), taken.get()), int(ROBOT_METHODS.size()));
    PROPERTY given("Amount", TYPED_VALUE(6));
    for (LAYOUT_ROBOT* robot : {one.get(), taken.get()})
    {
      METHOD_TABLE& table = robot->GetMethods();
      RegisterMethod(table, "Beep", "%s beeps", robot, &LAYOUT_ROBOT::OnAmount, {&RobotAmount()});
      switch (ask)
      {
      case BY_PLACE: EXPECT_STREQ(table.GetAt(1)->GetName(), "Add Amount"); break;
      case BY_NAME: EXPECT_EQ(table.Find("TWO THINGS"), table.GetAt(2)); break;
      case BY_CALL: EXPECT_EQ(table.Invoke("aim", &given), 1); break;
      case BY_MARK: EXPECT_EQ(table.MarkAll(), int(ROBOT_METHODS.size()) + 1); break;
      case BY_NEW_NAME:
        EXPECT_NE(RegisterMethod(table, "Apple", "%s stops", robot, &LAYOUT_ROBOT::OnStop), nullptr);
        break;
      case NEVER: break;
      }
      EXPECT_EQ(table.GetCount(), int(ROBOT_METHODS.size()) + (ask == BY_NEW_NAME ? 2 : 1));
    }
    if (ask == NEVER)
      continue;
    EXPECT_EQ(DescribeTable(taken->GetMethods()), DescribeTable(one->GetMethods()));
    EXPECT_EQ(taken->GetMethods().Find("zap")->GetOwner(), taken.get());
    EXPECT_EQ(taken->GetMethods().Invoke("Add Amount", &given), one->GetMethods().Invoke("Add Amount", &given));
  }
}

// Should memory run out when a table's layout methods are first asked for,
// it is reported and none of them is there, whichever way they were asked
// for; the table still counts them, and a later ask makes them all, the
// object's own registrations after them included, as one by one would.
TEST(MethodLayout, LayoutMethodsThatCannotBeMadeAreNoneOfThemThereUntilMade)
{
  enum FIRST_ASK
  {
    BY_PLACE,
    BY_NAME,
    BY_CALL,
    BY_MARK
  };
  const int count = int(ROBOT_METHODS.size());
  for (FIRST_ASK ask : {BY_PLACE, BY_NAME, BY_CALL, BY_MARK})
  {
    SCOPED_TRACE(int(ask));
    ROBOT_POINTER one(new LAYOUT_ROBOT("Robot"));
    ROBOT_POINTER taken(new LAYOUT_ROBOT("Robot"));
    RegisterOneByOne(one.get());
    ASSERT_EQ(taken->GetMethods().AddLayout(RobotLayout(), taken.get()), count);
    METHOD_TABLE& table = taken->GetMethods();
    PROPERTY given("Amount", TYPED_VALUE(6));
    {
      LOG_CAPTURE log;
      ARRAY_STORAGE::FailNextAllocations(1);
      switch (ask)
      {
      case BY_PLACE: EXPECT_EQ(table.GetAt(0), nullptr); break;
      case BY_NAME: EXPECT_EQ(table.Find("stop"), nullptr); break;
      case BY_CALL: EXPECT_EQ(table.Invoke("aim", &given), 0); break;
      case BY_MARK: EXPECT_EQ(table.MarkAll(), 0); break;
      }
      ARRAY_STORAGE::FailNextAllocations(0);
      EXPECT_EQ(table.GetCount(), count);
      ASSERT_EQ(log.m_Lines.size(), 1u);
      EXPECT_EQ(log.m_Lines[0].rfind("Out of memory", 0), 0u) << log.m_Lines[0];
    }
    EXPECT_TRUE(taken->m_Calls.empty());
    for (LAYOUT_ROBOT* robot : {one.get(), taken.get()})
      ASSERT_NE(RegisterMethod(robot->GetMethods(), "Beep", "%s beeps", robot, &LAYOUT_ROBOT::OnStop), nullptr);
    EXPECT_EQ(DescribeTable(table), DescribeTable(one->GetMethods()));
    EXPECT_EQ(table.Find("aim")->GetOwner(), taken.get());
    EXPECT_EQ(table.Invoke("Aim", &given), 1);
    EXPECT_EQ(table.Invoke("beep"), 2);
  }
}

// A class's layout is a static that the program's end may destroy before a
// table still kept: a table whose layout methods were never made lets go of
// its own methods without reading the layout.
TEST(MethodLayout, ATableOutlivesTheLayoutItTook)
{
  auto layout = std::make_unique<METHOD_LAYOUT<LAYOUT_ROBOT>>(RobotLayout());
  ROBOT_POINTER taken(new LAYOUT_ROBOT("Taken"));
  ASSERT_EQ(taken->GetMethods().AddLayout(*layout, taken.get()), int(ROBOT_METHODS.size()));
  layout.reset();
  taken.reset();
}

TEST(MethodLayout, RegistrationsAfterTheLayoutPlaceAsAfterOneByOne)
{
  // Objects in turn take the layout and register their own after it: names
  // before, between and after the layout's, the later objects following the
  // places the first recorded, the last going another way.
  const std::vector<std::vector<const char*>> ownNames = {{"Alpha", "Middle", "Zulu"},
                                                          {"Alpha", "Middle", "Zulu"},
                                                          {"Alpha", "Middle", "Zulu"},
                                                          {"Alpha", "Yankee", "Bravo"}};
  std::vector<ROBOT_POINTER> kept;
  for (const std::vector<const char*>& names : ownNames)
  {
    ROBOT_POINTER one(new LAYOUT_ROBOT("One"));
    ROBOT_POINTER taken(new LAYOUT_ROBOT("Taken"));
    RegisterOneByOne(one.get());
    taken->GetMethods().AddLayout(RobotLayout(), taken.get());
    for (const char* name : names)
    {
      RegisterMethod(one->GetMethods(), name, "%s adds %s", one.get(), &LAYOUT_ROBOT::OnAmount, {&RobotAmount()});
      RegisterMethod(taken->GetMethods(), name, "%s adds %s", taken.get(), &LAYOUT_ROBOT::OnAmount, {&RobotAmount()});
    }
    EXPECT_EQ(DescribeTable(taken->GetMethods()), DescribeTable(one->GetMethods()));
    kept.push_back(std::move(one));
    kept.push_back(std::move(taken));
  }
}

TEST(MethodLayout, EachObjectKeepsItsOwnMethods)
{
  ROBOT_POINTER first(new LAYOUT_ROBOT("First"));
  ROBOT_POINTER second(new LAYOUT_ROBOT("Second"));
  first->GetMethods().AddLayout(RobotLayout(), first.get());
  second->GetMethods().AddLayout(RobotLayout(), second.get());
  const std::string untouched = DescribeTable(second->GetMethods());

  // One object's call with its own argument, hidden marks and a renaming.
  PROPERTY given("Amount", TYPED_VALUE(11));
  first->GetMethods().Invoke("Add Amount", &given);
  first->GetMethods().MarkAll();
  first->GetMethods().Find("Zap")->SetSentence("%s zaps");
  EXPECT_EQ(first->GetMethods().Find("add amount")->GetArgument(1)->GetValue().AsInt(), 11);
  EXPECT_EQ(DescribeTable(second->GetMethods()), untouched);
  EXPECT_EQ(second->GetMethods().Invoke("Add Amount"), 1);
  EXPECT_EQ(second->m_Calls, (std::vector<std::string>{"Second: amount 4"}));

  ROBOT_POINTER later(new LAYOUT_ROBOT("Later"));
  later->GetMethods().AddLayout(RobotLayout(), later.get());
  EXPECT_EQ(DescribeTable(later->GetMethods()), untouched);
}

TEST(MethodLayout, TakenNamesAreRefused)
{
  LOG_CAPTURE log;
  METHOD_LAYOUT<LAYOUT_ROBOT> layout;
  EXPECT_TRUE(layout.Register("Stop", "%s stops", &LAYOUT_ROBOT::OnStop));
  EXPECT_FALSE(layout.Register("STOP", "%s stops again", &LAYOUT_ROBOT::OnStop));
  EXPECT_TRUE(layout.Register("Go", "%s goes", &LAYOUT_ROBOT::OnStop));
  EXPECT_EQ(layout.GetCount(), 2);
  EXPECT_EQ(log.m_Lines, (std::vector<std::string>{"Method \"STOP\" is already registered; the later one is ignored\n"}));

  // A table holding one of the names already takes the others only.
  ROBOT_POINTER robot(new LAYOUT_ROBOT("Robot"));
  RegisterMethod(robot->GetMethods(), "go", "%s went", robot.get(), &LAYOUT_ROBOT::OnStop);
  EXPECT_EQ(robot->GetMethods().AddLayout(layout, robot.get()), 1);
  ASSERT_EQ(robot->GetMethods().GetCount(), 2);
  EXPECT_STREQ(robot->GetMethods().GetAt(0)->GetSentence(), "%s went");
  EXPECT_STREQ(robot->GetMethods().GetAt(1)->GetName(), "Stop");
  EXPECT_EQ(robot->GetMethods().Find("STOP"), robot->GetMethods().GetAt(1));
}

TEST(MethodLayout, ALaterLayoutJoinsTheFirstAsRegistrationsWould)
{
  METHOD_LAYOUT<LAYOUT_ROBOT> more;
  ASSERT_TRUE(more.Register("Beep", "%s beeps", &LAYOUT_ROBOT::OnStop));
  ASSERT_TRUE(more.Register("Count", "%s adds %s", &LAYOUT_ROBOT::OnAmount, {&RobotAmount()}));
  ROBOT_POINTER one(new LAYOUT_ROBOT("One"));
  ROBOT_POINTER taken(new LAYOUT_ROBOT("Taken"));
  RegisterOneByOne(one.get());
  RegisterMethod(one->GetMethods(), "Beep", "%s beeps", one.get(), &LAYOUT_ROBOT::OnStop);
  RegisterMethod(one->GetMethods(), "Count", "%s adds %s", one.get(), &LAYOUT_ROBOT::OnAmount, {&RobotAmount()});
  EXPECT_EQ(taken->GetMethods().AddLayout(RobotLayout(), taken.get()), int(ROBOT_METHODS.size()));
  EXPECT_EQ(taken->GetMethods().AddLayout(more, taken.get()), 2);
  EXPECT_EQ(DescribeTable(taken->GetMethods()), DescribeTable(one->GetMethods()));

  // Methods of both layouts keep what calls store in them until the object goes.
  PROPERTY given("Amount", TYPED_VALUE(9));
  EXPECT_EQ(taken->GetMethods().Invoke("count", &given), 1);
  EXPECT_EQ(taken->GetMethods().Invoke("Aim", &given), 2);
  EXPECT_EQ(taken->GetMethods().MarkAll(), int(ROBOT_METHODS.size()) + 2);
  EXPECT_TRUE(taken->GetMethods().Find("beep")->IsHidden());
  EXPECT_EQ(taken->GetMethods().Find("Count")->GetArgument(1)->GetValue().AsInt(), 9);
  EXPECT_EQ(taken->m_Calls, (std::vector<std::string>{"Taken: amount 9", "Taken: amount 9"}));
}
