/*
 * Tests a single property: its value, flags, choices, text form and above all its observers. The
 * observers are small PROPERTY_CALLBACK classes, most of which write to a journal owned by the
 * test, so one vector shows who was told and in what order. SetValue and Apply notify before they
 * return, which is why an observer can leave, or change the property again, in the middle of a
 * notification. Journals and observers are declared before the property and so outlive it, as its
 * destructor still calls them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/log_capture.h"
#include "core/object_memory_writer.h"
#include "core/property.h"

namespace
{
// Records what it is told, in a shared journal.
class RECORDER : public PROPERTY_CALLBACK
{
public:
  // The journal is borrowed, not owned, and may be shared by several recorders, so it must outlive
  // them all.
  RECORDER(std::vector<std::string>* journal, const char* name) : m_Journal(journal), m_Name(name) {}
  int OnPropertyChangeCallback(PROPERTY* property) override
  {
    // The name comes first, so tests with one-letter names can read the order from the first
    // character of each line.
    m_Journal->push_back(m_Name + " change " + property->GetValue().AsText());
    return 0;
  }
  int OnPropertyDestroyCallback(PROPERTY*) override
  {
    m_Journal->push_back(m_Name + " destroy");
    return 0;
  }

  std::vector<std::string>* m_Journal;
  std::string m_Name;
};

// Removes itself from the property the first time it is told.
class LEAVER : public RECORDER
{
public:
  using RECORDER::RECORDER;
  int OnPropertyChangeCallback(PROPERTY* property) override
  {
    // Recording comes before leaving, so the journal shows that the observer was told once.
    RECORDER::OnPropertyChangeCallback(property);
    // This alters the observer list while the property is still going through it.
    property->RemoveCallback(this);
    return 0;
  }
  int OnPropertyDestroyCallback(PROPERTY* property) override
  {
    RECORDER::OnPropertyDestroyCallback(property);
    // Leaving during destruction must be as harmless to the observers that follow as leaving
    // during a change.
    property->RemoveCallback(this);
    return 0;
  }
};

// Keeps changing the property it hears about.
class INCREMENTER : public PROPERTY_CALLBACK
{
public:
  int OnPropertyChangeCallback(PROPERTY* property) override
  {
    ++m_Calls;
    // Operation 1 adds, so each call makes a new change and with it a nested call. Nothing here
    // ends the recursion; the property's depth limit does.
    property->Apply(1, TYPED_VALUE(1));
    return 0;
  }
  int m_Calls = 0;
};
} // namespace

TEST(Property, EqualValuesChangeNothing)
{
  std::vector<std::string> journal;
  RECORDER observer(&journal, "a");
  PROPERTY speed("Speed", TYPED_VALUE(2.0f), PROPERTY::DEFAULT);
  speed.AddCallback(&observer);
  // A difference of 0.0005 counts as equal, so no observer is told and DEFAULT stays. The change
  // to 3.0 below does both: it notifies and clears the flag.
  speed.SetValue(TYPED_VALUE(2.0005f));
  EXPECT_TRUE(journal.empty());
  EXPECT_TRUE(speed.HasFlag(PROPERTY::DEFAULT));
  speed.SetValue(TYPED_VALUE(3.0f));
  EXPECT_EQ(journal, std::vector<std::string>({"a change 3.0"}));
  EXPECT_FALSE(speed.HasFlag(PROPERTY::DEFAULT));

  PROPERTY text("Text", TYPED_VALUE("door"));
  text.AddCallback(&observer);
  // Text is compared with regard to case, so a new capital is a change.
  text.SetValue(TYPED_VALUE("Door"));
  EXPECT_EQ(journal.back(), "a change Door");
}

TEST(Property, ApplyAndCompare)
{
  std::vector<std::string> journal;
  RECORDER observer(&journal, "a");
  PROPERTY health("Health", TYPED_VALUE(10));
  health.AddCallback(&observer);
  EXPECT_TRUE(health.Apply(1, TYPED_VALUE(5)));
  EXPECT_EQ(health.GetValue().AsInt(), 15);
  EXPECT_EQ(journal.size(), 1u);
  // The operation is accepted and returns true, but the value stays at 15.
  EXPECT_TRUE(health.Apply(4, TYPED_VALUE(0))); // a rule dividing by zero
  EXPECT_EQ(health.GetValue().AsInt(), 15);
  // 5 names no operation, so the result is false.
  EXPECT_FALSE(health.Apply(5, TYPED_VALUE(1)));

  PROPERTY label("Label", TYPED_VALUE("x"));
  label.AddCallback(&observer);
  // This operation does nothing to text. The journal still holds only the line from adding 5, so
  // the division by zero told nobody either.
  label.Apply(3, TYPED_VALUE(2));
  EXPECT_EQ(journal.size(), 1u);

  PROPERTY three("Three", TYPED_VALUE(3));
  EXPECT_TRUE(three.Compare(2, TYPED_VALUE(2)));
  EXPECT_TRUE(three.Compare(4, TYPED_VALUE(3)));
  EXPECT_FALSE(three.Compare(3, TYPED_VALUE(3)));
  EXPECT_FALSE(three.Compare(6, TYPED_VALUE(3)));
  EXPECT_FALSE(three.Compare(7, TYPED_VALUE(3)));
}

TEST(Property, ObserverLeavingDuringNotificationDoesNotHideTheNext)
{
  std::vector<std::string> journal;
  LEAVER first(&journal, "first");
  RECORDER second(&journal, "second");
  PROPERTY property("P", TYPED_VALUE(0));
  property.AddCallback(&first);
  property.AddCallback(&first); // one entry only
  property.AddCallback(&second);
  property.SetValue(TYPED_VALUE(1));
  EXPECT_EQ(journal, std::vector<std::string>({"first change 1", "second change 1"}));
  // Only the second observer is left, as the double registration of the first was a single entry
  // and went with one removal.
  EXPECT_EQ(property.GetCallbackCount(), 1);
  // Leaving from any place: those after it move up and are still told.
  for (int place = 0; place < 4; ++place)
  {
    // Also drops the destroy lines that the property of the previous round wrote as it went out of
    // scope.
    journal.clear();
    RECORDER a(&journal, "a"), b(&journal, "b"), c(&journal, "c");
    LEAVER leaver(&journal, "x");
    std::vector<RECORDER*> order = {&a, &b, &c};
    // Place 0 puts the leaver before all the others and place 3 after them.
    order.insert(order.begin() + place, &leaver);
    PROPERTY other("Q", TYPED_VALUE(0));
    for (RECORDER* observer : order)
      other.AddCallback(observer);
    other.SetValue(TYPED_VALUE(1));
    std::string names;
    for (const std::string& line : journal)
      names += line.substr(0, 1);
    std::string expected = "abc";
    // For place 2 the expected order is "abxc": the leaver is still told once, and c is not
    // skipped when it moves up.
    expected.insert(size_t(place), "x");
    EXPECT_EQ(names, expected) << place;
    EXPECT_EQ(other.GetCallbackCount(), 3);
  }
}

TEST(Property, ObserversKeepTheirOrderAsTheyComeAndGo)
{
  std::vector<std::string> journal;
  RECORDER a(&journal, "a"), b(&journal, "b"), c(&journal, "c"), d(&journal, "d");
  PROPERTY property("P", TYPED_VALUE(0));
  int value = 0;
  // Changes the property and returns the initials of the observers told, in order. The value is
  // raised each time because setting an equal one would notify nobody.
  auto told = [&]() {
    journal.clear();
    property.SetValue(TYPED_VALUE(++value));
    std::string names;
    for (const std::string& line : journal)
      names += line.substr(0, 1);
    return names;
  };
  property.RemoveCallback(&a); // absent: nothing happens
  property.RemoveCallback(nullptr);
  property.AddCallback(nullptr);
  EXPECT_EQ(property.GetCallbackCount(), 0);
  EXPECT_EQ(told(), "");
  property.AddCallback(&a);
  property.AddCallback(&b);
  property.AddCallback(&c);
  // Adding an observer that is already present neither duplicates it nor moves it to the end.
  property.AddCallback(&a);
  EXPECT_EQ(told(), "abc");
  property.RemoveCallback(&a); // the first leaves: the second takes its place
  property.AddCallback(&d);
  EXPECT_EQ(told(), "bcd");
  property.AddCallback(&b); // still one entry after moving
  property.RemoveCallback(&c);
  EXPECT_EQ(told(), "bd");
  EXPECT_EQ(property.GetCallbackCount(), 2);
  property.RemoveCallback(&b);
  property.RemoveCallback(&d);
  EXPECT_EQ(property.GetCallbackCount(), 0);
  EXPECT_EQ(told(), "");
  property.AddCallback(&c);
  property.AddCallback(&a);
  EXPECT_EQ(told(), "ca");
  property.AddCallback(&b);
  property.AddCallback(&d);
  // At this point the order is c, a, b, d, so the duplicate has to be recognised beyond the first
  // places of the list too.
  property.AddCallback(&b);
  EXPECT_EQ(told(), "cabd");
  property.RemoveCallback(&a); // the second leaves: the third takes its place
  EXPECT_EQ(told(), "cbd");
  property.RemoveCallback(&c);
  // An observer that left and returns joins at the end, not at its former place.
  property.AddCallback(&a);
  EXPECT_EQ(told(), "bda");
  property.RemoveCallback(&a);
  EXPECT_EQ(told(), "bd");
  EXPECT_EQ(property.GetCallbackCount(), 2);
}

TEST(Property, DestructionTellsEachObserverOnceInOrder)
{
  std::vector<std::string> journal;
  LEAVER first(&journal, "first");
  RECORDER second(&journal, "second");
  RECORDER third(&journal, "third");
  {
    // The inner scope destroys the property while the journal and the observers are still alive.
    PROPERTY property("P", TYPED_VALUE(0));
    property.AddCallback(&first);
    property.AddCallback(&second);
    property.AddCallback(&third);
  }
  EXPECT_EQ(journal, std::vector<std::string>({"first destroy", "second destroy", "third destroy"}));
}

TEST(Property, NestedNotificationsAreBounded)
{
  LOG_CAPTURE log;
  INCREMENTER observer;
  PROPERTY counter("Counter", TYPED_VALUE(0));
  counter.AddCallback(&observer);
  counter.SetValue(TYPED_VALUE(1));
  // Every notification nests inside the one before, so the number of calls equals the depth
  // reached.
  EXPECT_EQ(observer.m_Calls, PROPERTY::HARD_DEPTH_LIMIT);
  // The depth counter has to unwind fully, or later changes would have fewer levels left.
  EXPECT_EQ(counter.GetDepth(), 0);
  ASSERT_FALSE(log.m_Lines.empty());
  EXPECT_NE(log.m_Lines.back().find("Exceeded maximum OnPropertyChangeCallback depth ( 64 / 64 ) for Counter"),
            std::string::npos);

  PROPERTY::SetMaximumCallbackDepth(3);
  INCREMENTER limited;
  PROPERTY other("Other", TYPED_VALUE(0));
  other.AddCallback(&limited);
  // Setting 1 makes the first call, which raises the value to 2; the second raises it to 3 and the
  // third to 4. That last change is past the limit and is not announced.
  other.SetValue(TYPED_VALUE(1));
  // The limit belongs to the class and not to one property, so a 3 left here would carry over into
  // later tests.
  PROPERTY::SetMaximumCallbackDepth(0);
  EXPECT_EQ(limited.m_Calls, 3);
  EXPECT_EQ(other.GetValue().AsInt(), 4); // the last change stays assigned
}

TEST(Property, CopyTakesChoicesButNoObservers)
{
  std::vector<std::string> journal;
  RECORDER observer(&journal, "a");
  PROPERTY colour("Colour", TYPED_VALUE("Red"), PROPERTY::HIDDEN, 7);
  colour.AddCallback(&observer);
  colour.AddChoice(TYPED_VALUE("Red"));
  colour.AddChoice(TYPED_VALUE("Blue"));
  // Value, flags, tag and choices are copied, but observers registered with the original and not
  // with the copy.
  PROPERTY copy(colour);
  EXPECT_EQ(copy.GetChoiceCount(), 2);
  EXPECT_EQ(copy.GetChoice(1)->AsText(), "Blue");
  EXPECT_EQ(copy.GetCallbackCount(), 0);
  EXPECT_EQ(copy.GetTag(), 7);
  EXPECT_EQ(copy.GetFlags(), PROPERTY::HIDDEN);
  // Each keeps its own list whichever of them changes it later.
  PROPERTY second(copy);
  second.AddChoice(TYPED_VALUE("Green"));
  EXPECT_EQ(second.GetChoiceCount(), 3);
  EXPECT_EQ(second.GetChoice(2)->AsText(), "Green");
  EXPECT_EQ(copy.GetChoiceCount(), 2);
  // Clearing the original's choices must not reach the copies made from it; asking for a choice in
  // an empty list gives null.
  colour.ClearChoices();
  EXPECT_EQ(colour.GetChoiceCount(), 0);
  EXPECT_EQ(colour.GetChoice(0), nullptr);
  ASSERT_EQ(copy.GetChoiceCount(), 2);
  EXPECT_EQ(copy.GetChoice(0)->AsText(), "Red");
  colour.AddChoice(TYPED_VALUE("Black"));
  EXPECT_EQ(colour.GetChoiceCount(), 1);
  EXPECT_EQ(copy.GetChoiceCount(), 2);
  EXPECT_EQ(second.GetChoiceCount(), 3);
}

TEST(Property, WritesOnlyChangedPropertiesWithTheirFlags)
{
  OBJECT_MEMORY_WRITER writer;
  PROPERTY declared("Speed", TYPED_VALUE(1), PROPERTY::DEFAULT | PROPERTY::HIDDEN);
  // Skipping a property still at its default counts as success and writes no bytes.
  EXPECT_TRUE(declared.Write(writer));
  EXPECT_EQ(writer.GetSize(), 0u);
  // The change clears DEFAULT, so the property is now written and its flags list only HIDDEN.
  declared.SetValue(TYPED_VALUE(2));
  EXPECT_TRUE(declared.Write(writer));
  EXPECT_EQ(writer.GetText(), "\n<OBJECT: PROPERTY >\n<ATTR: NAME >Speed</ATTR>\n<ATTR: VTYPE >VTYPE_INT</ATTR>"
                              "\n<ATTR: VALUE >2</ATTR>\n<ATTR: FLAGS >HIDDEN</ATTR>\n</OBJECT>\n");

  PROPERTY back;
  // Set beforehand to show that a text without a tag leaves the current one alone.
  back.SetTag(5);
  ASSERT_TRUE(back.Read(writer.GetText().c_str()));
  EXPECT_STREQ(back.GetName(), "Speed");
  EXPECT_EQ(back.GetValue().AsInt(), 2);
  EXPECT_EQ(back.GetFlags(), PROPERTY::HIDDEN);
  EXPECT_EQ(back.GetTag(), 5); // the tag is not stored
}

TEST(Property, ReadsFlagNamesWithRegardToCase)
{
  PROPERTY property;
  ASSERT_TRUE(property.Read("<OBJECT: PROPERTY ><ATTR: NAME >A</ATTR><ATTR: VTYPE >VTYPE_BOOL</ATTR>"
                            "<ATTR: VALUE >true</ATTR><ATTR: FLAGS >HIDDEN | OVERRIDE</ATTR>"
                            "<ATTR: TAG >12</ATTR></OBJECT>"));
  EXPECT_EQ(property.GetFlags(), PROPERTY::HIDDEN | PROPERTY::OVERRIDE);
  // Write leaves the tag out, yet Read accepts one where the text has it.
  EXPECT_EQ(property.GetTag(), 12);
  EXPECT_TRUE(property.GetValue().AsBool());
  ASSERT_TRUE(property.Read("<OBJECT: PROPERTY ><ATTR: NAME >A</ATTR><ATTR: VTYPE >VTYPE_INT</ATTR>"
                            "<ATTR: FLAGS >hidden | readonly</ATTR></OBJECT>"));
  // The names in small letters match nothing, and the flags left from the previous read are
  // replaced, not added to. The missing VALUE does not make the read fail.
  EXPECT_EQ(property.GetFlags(), 0u);
  // A name counts wherever it stands in the text, also run into another.
  ASSERT_TRUE(property.Read("<OBJECT: PROPERTY ><ATTR: NAME >A</ATTR><ATTR: VTYPE >VTYPE_INT</ATTR>"
                            "<ATTR: FLAGS >PATHNAMEREADONLY,RIGHT_JUSTIFY xDEFAULTx READONLY</ATTR></OBJECT>"));
  EXPECT_EQ(property.GetFlags(), PROPERTY::PATHNAME | PROPERTY::READONLY | PROPERTY::RIGHT_JUSTIFY | PROPERTY::DEFAULT);
  // A property without a name is refused, as is a block of another type below.
  EXPECT_FALSE(property.Read("<OBJECT: PROPERTY ><ATTR: VTYPE >VTYPE_INT</ATTR></OBJECT>"));
  EXPECT_FALSE(property.Read("<OBJECT: OTHER ><ATTR: NAME >A</ATTR></OBJECT>"));
}
