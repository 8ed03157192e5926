/*
 * Exercises a named, ordered set of properties: lookup in any case, creation, merging, indexed
 * names, and reading and writing of its text form. Most tests build a set by hand, run one
 * operation and compare "name=value" strings in declaration order, so that content and order are
 * checked together. Round trips pass the text gathered by an OBJECT_MEMORY_WRITER straight back to
 * Read. A LOG_CAPTURE has to exist before the call whose messages are examined.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/core/log_capture.h"
#include "core/object_memory_writer.h"
#include "core/property_manager.h"

namespace
{
// Keeps the order of the list and dereferences every entry, so the list must not hold null
// pointers.
std::vector<std::string> Names(const POINTER_ARRAY<PROPERTY>& list)
{
  std::vector<std::string> names;
  for (const PROPERTY* property : list)
    names.push_back(property->GetName());
  return names;
}

// Walks the set by index, so the result shows storage order; values appear as AsText gives them,
// for example true as "Active=True".
std::vector<std::string> NamesOf(const PROPERTY_MANAGER& set)
{
  std::vector<std::string> names;
  for (int i = 0; i < set.GetCount(); ++i)
    names.push_back(std::string(set.GetAt(i)->GetName()) + "=" + set.GetAt(i)->GetValue().AsText());
  return names;
}
} // namespace

TEST(PropertyManager, FindIgnoresCaseAndKeepsDeclarationOrder)
{
  PROPERTY_MANAGER set;
  set.Create("Name", TYPED_VALUE("Box"));
  set.Create("Active", TYPED_VALUE(true));
  set.Create("zeta", TYPED_VALUE(1));
  ASSERT_NE(set.Find("NAME"), nullptr);
  EXPECT_STREQ(set.Find("NAME")->GetName(), "Name");
  EXPECT_EQ(set.Find("missing"), nullptr);
  EXPECT_EQ(NamesOf(set), std::vector<std::string>({"Name=Box", "Active=True", "zeta=1"}));
  // Deletion ignores case just as lookup does, and the property is then gone from both the name
  // lookup and the count.
  EXPECT_TRUE(set.DeleteByName("ACTIVE"));
  EXPECT_EQ(set.Find("Active"), nullptr);
  EXPECT_EQ(set.GetCount(), 2);
}

// Names with signs that sort between the capitals and the small letters are
// found in any case, whether the set was built one by one or read whole.
TEST(PropertyManager, NamesWithSignsAreFoundInAnyCase)
{
  // '[' and '_' follow 'Z' but come before 'a' in ASCII. "[box]" therefore sorts after "alpha"
  // when letters are folded to capitals and before it when they are folded to small ones, so a
  // sorted index has to use one folding for both building and searching.
  const char* names[] = {"Zed", "_under", "alpha", "[box]", "Turn size (degrees)", "z_a", "Z[b"};
  PROPERTY_MANAGER built;
  for (const char* name : names)
    built.Create(name, TYPED_VALUE(name));
  OBJECT_MEMORY_WRITER writer;
  ASSERT_TRUE(built.Write(writer));
  PROPERTY_MANAGER read;
  ASSERT_TRUE(read.Read(writer.GetText().c_str()));
  for (const PROPERTY_MANAGER* set : {&built, &read})
    for (const char* name : names)
    {
      std::string upper(name);
      std::string lower(name);
      // The cast matters because toupper and tolower are undefined for negative char values other
      // than EOF.
      for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
      for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
      for (const std::string& asked : {upper, lower})
      {
        const PROPERTY* found = set->Find(asked.c_str());
        ASSERT_NE(found, nullptr) << asked;
        EXPECT_STREQ(found->GetName(), name);
      }
    }
}

TEST(PropertyManager, AddDefaultKeepsLoadedValueAndTag)
{
  PROPERTY_MANAGER set;
  set.Create("Speed", TYPED_VALUE(9), PROPERTY::HIDDEN, 3);
  // The property exists already, so its value 9 and tag 3 win over the declared ones. The flags
  // are replaced, which drops HIDDEN, and DEFAULT is left out although it was asked for.
  PROPERTY* speed = set.AddDefault("Speed", TYPED_VALUE(1), PROPERTY::DEFAULT | PROPERTY::READONLY, 8);
  EXPECT_EQ(speed->GetValue().AsInt(), 9);
  EXPECT_EQ(speed->GetTag(), 3);
  EXPECT_EQ(speed->GetFlags(), PROPERTY::READONLY);
  // A name not yet in the set takes the given value and tag, and gains DEFAULT even with flags of
  // 0.
  PROPERTY* fresh = set.AddDefault("Size", TYPED_VALUE(2.0f), 0, 4);
  EXPECT_EQ(fresh->GetFlags(), PROPERTY::DEFAULT);
  EXPECT_EQ(fresh->GetTag(), 4);
}

TEST(PropertyManager, MergeHonoursOverrides)
{
  PROPERTY_MANAGER target;
  target.Create("Colour", TYPED_VALUE("Red"));
  target.Create("Size", TYPED_VALUE(1));
  PROPERTY_MANAGER source;
  source.Create("Colour", TYPED_VALUE("Blue"), PROPERTY::OVERRIDE);
  source.Create("Size", TYPED_VALUE(5));
  source.Create("Extra", TYPED_VALUE("x"));
  // The count covers all three source properties, including Size, whose value is kept. Colour
  // changes because its source carries OVERRIDE, and Extra is created.
  EXPECT_EQ(target.Merge(source, true), 3);
  EXPECT_EQ(target.Find("Colour")->GetValue().AsText(), "Blue");
  EXPECT_EQ(target.Find("Size")->GetValue().AsInt(), 1);
  EXPECT_TRUE(target.Find("Extra")->HasFlag(PROPERTY::DEFAULT));

  PROPERTY_MANAGER plain;
  plain.Create("Colour", TYPED_VALUE("Red"));
  // With false as the second argument the OVERRIDE flag has no effect and the existing value
  // stays.
  plain.Merge(source, false);
  EXPECT_EQ(plain.Find("Colour")->GetValue().AsText(), "Red");
}

TEST(PropertyManager, AssignTakesValuesAndCreatesMissing)
{
  PROPERTY_MANAGER target;
  target.Create("A", TYPED_VALUE(1));
  PROPERTY_MANAGER source;
  source.Create("A", TYPED_VALUE(2), PROPERTY::DEFAULT);
  source.Create("B", TYPED_VALUE("b"));
  // Unlike Merge, this overwrites an existing value without needing OVERRIDE, and takes the
  // source's DEFAULT flag along with it. The result counts one property updated and one created.
  EXPECT_EQ(target.Assign(source), 2);
  EXPECT_EQ(target.Find("A")->GetValue().AsInt(), 2);
  EXPECT_TRUE(target.Find("A")->HasFlag(PROPERTY::DEFAULT));
  EXPECT_EQ(target.Find("B")->GetValue().AsText(), "b");
  EXPECT_EQ(target.HideAll(), 2);
  EXPECT_TRUE(target.Find("B")->HasFlag(PROPERTY::HIDDEN));
  target.ClearDefaultFlags();
  EXPECT_FALSE(target.Find("A")->HasFlag(PROPERTY::DEFAULT));
}

TEST(PropertyManager, SetRenamesToTheGivenSpelling)
{
  PROPERTY_MANAGER set;
  set.Create("health", TYPED_VALUE(1), PROPERTY::HIDDEN, 2);
  // The existing entry is matched without regard to case, then its name, value, flags and tag are
  // all overwritten, so HIDDEN is lost and no second entry appears.
  PROPERTY* health = set.Set("Health", TYPED_VALUE(5), PROPERTY::READONLY, 9);
  EXPECT_EQ(set.GetCount(), 1);
  EXPECT_STREQ(health->GetName(), "Health");
  EXPECT_EQ(health->GetValue().AsInt(), 5);
  EXPECT_EQ(health->GetFlags(), PROPERTY::READONLY);
  EXPECT_EQ(health->GetTag(), 9);
  // The kind of the value may change here, from integer to string, while the count stays at one.
  PROPERTY* replaced = set.Replace("Health", TYPED_VALUE("x"), 0, 1);
  EXPECT_EQ(replaced->GetValueKind(), VTYPE_STRING);
  EXPECT_EQ(set.GetCount(), 1);
}

TEST(PropertyManager, IndexedProperties)
{
  PROPERTY_MANAGER set;
  set.Create("Member", TYPED_VALUE("a"));
  // Element 2 is created before element 1, so the order of the result must come from the index and
  // not from declaration.
  set.Create("Member[2]", TYPED_VALUE("c"));
  set.Create("Member[1]", TYPED_VALUE("b"));
  // This name and the next start with "Member" but have no bracketed index, so they must not be
  // taken for elements.
  set.Create("MemberCount", TYPED_VALUE(3));
  set.Create("Member Other", TYPED_VALUE(0));
  POINTER_ARRAY<PROPERTY> members;
  EXPECT_EQ(set.FindIndexed("Member", members), 3);
  EXPECT_EQ(Names(members), std::vector<std::string>({"Member", "Member[1]", "Member[2]"}));

  PROPERTY_MANAGER orphans;
  // The list starts at the plain name, which stands for element 0. Without it nothing is found,
  // even though element 1 exists.
  orphans.Create("Member[1]", TYPED_VALUE("b"));
  POINTER_ARRAY<PROPERTY> untouched;
  // A marker entry: a failed search has to leave the caller's array as it was and not clear it.
  untouched.Append(nullptr);
  EXPECT_EQ(orphans.FindIndexed("Member", untouched), 0);
  EXPECT_EQ(untouched.GetCount(), 1);

  EXPECT_EQ(IndexedPropertyName("Member", 0), "Member");
  EXPECT_EQ(IndexedPropertyName("Member", 12), "Member[12]");
  // Removing element 1 and renaming the rest keeps the list findable.
  set.Delete(members[1]);
  // Delete takes the property out of the set only, so the array has to drop its own entry before
  // the renaming walks over it.
  members.RemoveAt(1);
  // The array now holds "Member" and "Member[2]". Starting at position 1, the second becomes
  // "Member[1]" and keeps its value "c"; lookup by the new name must work too.
  set.RenameIndexed("Member", members, 1);
  POINTER_ARRAY<PROPERTY> after;
  EXPECT_EQ(set.FindIndexed("Member", after), 2);
  EXPECT_EQ(Names(after), std::vector<std::string>({"Member", "Member[1]"}));
  EXPECT_EQ(after[1]->GetValue().AsText(), "c");
  EXPECT_EQ(set.Find("member[1]"), after[1]);
}

TEST(PropertyManager, WriteSkipsDefaultsAndEmptySets)
{
  OBJECT_MEMORY_WRITER empty;
  PROPERTY_MANAGER none;
  EXPECT_TRUE(none.Write(empty));
  EXPECT_EQ(empty.GetSize(), 0u);

  OBJECT_MEMORY_WRITER defaults;
  PROPERTY_MANAGER declared;
  declared.AddDefault("A", TYPED_VALUE(1));
  EXPECT_TRUE(declared.Write(defaults));
  // A set with no properties writes nothing, but one holding only defaults still writes an empty
  // body.
  EXPECT_EQ(defaults.GetText(), "\n<OBJECT: PROPERTIES >\n</OBJECT>\n");
}

TEST(PropertyManager, WrittenSetReadsBackUnchanged)
{
  PROPERTY_MANAGER set;
  set.Create("Name", TYPED_VALUE("Front Door"));
  set.Create("Open", TYPED_VALUE(true), PROPERTY::READONLY | PROPERTY::RIGHT_JUSTIFY);
  set.Create("Speed", TYPED_VALUE(2.5f), PROPERTY::PATHNAME);
  set.Create("Count", TYPED_VALUE(-4));
  // The line break and the angle brackets must survive a format that itself uses angle brackets
  // for its tags.
  set.Create("Notes", TYPED_VALUE("line one\r\nline two <b>bold</b>"), PROPERTY::MULTILINE);
  // Create accepts a name already present, and both entries have to come back in their places.
  set.Create("Notes", TYPED_VALUE("duplicate"));
  OBJECT_MEMORY_WRITER writer;
  // Indentation adds white space between the blocks, which Read has to pass over.
  writer.SetIndented(true);
  ASSERT_TRUE(set.Write(writer));
  PROPERTY_MANAGER back;
  ASSERT_TRUE(back.Read(writer.GetText().c_str()));
  ASSERT_EQ(back.GetCount(), set.GetCount());
  for (int i = 0; i < set.GetCount(); ++i)
  {
    EXPECT_STREQ(back.GetAt(i)->GetName(), set.GetAt(i)->GetName());
    EXPECT_EQ(back.GetAt(i)->GetValueKind(), set.GetAt(i)->GetValueKind());
    EXPECT_EQ(back.GetAt(i)->GetValue().AsText(), set.GetAt(i)->GetValue().AsText());
    EXPECT_EQ(back.GetAt(i)->GetFlags(), set.GetAt(i)->GetFlags());
  }
  EXPECT_EQ(back.Find("OPEN"), back.GetAt(1));
}

TEST(PropertyManager, ABadPropertyLosesOnlyItself)
{
  LOG_CAPTURE log;
  PROPERTY_MANAGER set;
  set.Create("Old", TYPED_VALUE(1));
  // A and C are sound, B has an unknown value type, and the property inside NESTED is no direct
  // child of the body. Only B is logged; the nested one is passed over silently.
  const char* text = "<OBJECT: PROPERTIES >"
                     "<OBJECT: PROPERTY ><ATTR: NAME >A</ATTR><ATTR: VTYPE >VTYPE_INT</ATTR><ATTR: VALUE >1</ATTR></OBJECT>"
                     "<OBJECT: PROPERTY ><ATTR: NAME >B</ATTR><ATTR: VTYPE >VTYPE_WRONG</ATTR></OBJECT>"
                     "<OBJECT: NESTED ><OBJECT: PROPERTY ><ATTR: NAME >Hidden</ATTR></OBJECT></OBJECT>"
                     "<OBJECT: PROPERTY ><ATTR: NAME >C</ATTR><ATTR: VTYPE >VTYPE_STRING</ATTR><ATTR: VALUE >c</ATTR></OBJECT>"
                     "</OBJECT>";
  // Losing one property is not a failure of the whole read, and "Old" is gone because Read
  // replaces the contents.
  EXPECT_TRUE(set.Read(text));
  EXPECT_EQ(NamesOf(set), std::vector<std::string>({"A=1", "C=c"}));
  EXPECT_EQ(std::count(log.m_Lines.begin(), log.m_Lines.end(), "PROPERTY failed to load"), 1);
  // Text without a properties body also succeeds and leaves the set empty.
  EXPECT_TRUE(set.Read("no properties here"));
  EXPECT_EQ(set.GetCount(), 0);
}

TEST(PropertyManager, ReadsOnlyTheBlocksOfAClosedPropertiesBody)
{
  const std::string a = "<OBJECT: PROPERTY ><ATTR: NAME >A</ATTR><ATTR: VTYPE >VTYPE_INT</ATTR><ATTR: VALUE >1</ATTR></OBJECT>";
  const std::string b = "<OBJECT: PROPERTY ><ATTR: NAME >B</ATTR><ATTR: VTYPE >VTYPE_INT</ATTR><ATTR: VALUE >2</ATTR></OBJECT>";
  // Each case pairs a text with the contents expected after reading it. The opening tag with two
  // spaces before '>' loads nothing, since the tag has to match exactly.
  const struct
  {
    std::string m_Text;
    std::vector<std::string> m_Names;
  } cases[] = {
      {"<OBJECT: PROPERTIES >" + a + b + "</OBJECT>", {"A=1", "B=2"}},
      // Blocks after the body's end are not the set's.
      {"<OBJECT: PROPERTIES >" + a + "</OBJECT>" + b, {"A=1"}},
      {"<OBJECT: PROPERTIES >" + a + "</OBJECT></OBJECT>" + b, {"A=1"}},
      // The body is found at the top level, past other blocks and their contents.
      {"<OBJECT: OTHER ><OBJECT: PROPERTIES >" + b + "</OBJECT></OBJECT><OBJECT: PROPERTIES >" + a + "</OBJECT>",
       {"A=1"}},
      // An unclosed body (or one whose last block is unclosed) loads nothing.
      {"<OBJECT: PROPERTIES >" + a + b, {}},
      {"<OBJECT: PROPERTIES >" + a + "<OBJECT: PROPERTY ><ATTR: NAME >C</ATTR>", {}},
      {"<OBJECT: PROPERTIES ></OBJECT>" + a, {}},
      {"<OBJECT: PROPERTIES  >" + a + "</OBJECT>", {}},
      // End tags of attributes and text between blocks do not end the body.
      {"<OBJECT: PROPERTIES > </ATTR> x < y " + a + "\n" + b + "</OBJECT>", {"A=1", "B=2"}},
  };
  for (const auto& c : cases)
  {
    PROPERTY_MANAGER set;
    // Gives the cases that load nothing something to clear; otherwise an untouched set would pass
    // them.
    set.Create("Old", TYPED_VALUE(1));
    EXPECT_TRUE(set.Read(c.m_Text.c_str())) << c.m_Text;
    EXPECT_EQ(NamesOf(set), c.m_Names) << c.m_Text;
  }
}

TEST(PropertyManager, KeyValueText)
{
  PROPERTY_MANAGER set;
  // Lines end at \n with \r trimmed, and blanks and tabs around key and value are dropped. "=x"
  // has no key, and "no equals here" and the empty line have no '=', so all three are skipped.
  set.ParseKeyValueText("a=1\r\nb = two words \n=x\nc=3\nno equals here\nd=4\n\n  e\t=  5");
  EXPECT_EQ(NamesOf(set), std::vector<std::string>({"a=1", "b=two words", "c=3", "d=4", "e=5"}));
  for (int i = 0; i < set.GetCount(); ++i)
  {
    EXPECT_EQ(set.GetAt(i)->GetValueKind(), VTYPE_STRING);
    EXPECT_EQ(set.GetAt(i)->GetFlags(), PROPERTY::DEFAULT);
    EXPECT_EQ(set.GetAt(i)->GetTag(), 0);
  }
  PROPERTY_MANAGER repeated;
  // Only the first '=' splits a line, so the address keeps its second one. A repeated key adds
  // another entry and does not replace the first.
  repeated.ParseKeyValueText("k=1\nk=2\nurl=http://x/?a=b");
  EXPECT_EQ(NamesOf(repeated), std::vector<std::string>({"k=1", "k=2", "url=http://x/?a=b"}));
}

TEST(PropertyManager, FinaliseNamePropertyNeedsAName)
{
  LOG_CAPTURE log;
  PROPERTY_MANAGER set;
  set.Create("Other", TYPED_VALUE(1));
  // Without a name property in the set the call logs an error, returns null and creates nothing.
  EXPECT_EQ(set.FinaliseNameProperty(nullptr), nullptr);
  EXPECT_EQ(log.m_Lines.back(), "FinaliseNameProperty Error: Prototypical name property does not exist");
  EXPECT_EQ(set.GetCount(), 1);
}

// A kept lookup answers as Find would after every change to the set's layout,
// and a second set is looked up on its own.
TEST(PropertyManager, KeptLookupFollowsTheSetsLayout)
{
  PROPERTY_MANAGER set;
  PROPERTY_LOOKUP lookup;
  // This miss must not be held on to, because the property is created next and has to be found.
  EXPECT_EQ(lookup.Find(set, "Resistance"), nullptr);
  PROPERTY* first = set.Create("Resistance", TYPED_VALUE(3));
  EXPECT_EQ(lookup.Find(set, "resistance"), first);
  set.Create("Other", TYPED_VALUE(1));
  EXPECT_EQ(lookup.Find(set, "Resistance"), first);
  EXPECT_TRUE(set.Delete(first));
  // The pointer found before belongs to a deleted property, so the lookup must notice the deletion
  // and not return it.
  EXPECT_EQ(lookup.Find(set, "Resistance"), nullptr);
  PROPERTY* second = set.Create("Resistance", TYPED_VALUE(5));
  EXPECT_EQ(lookup.Find(set, "Resistance"), second);
  PROPERTY_MANAGER other;
  PROPERTY* third = other.Create("Resistance", TYPED_VALUE(7));
  EXPECT_EQ(lookup.Find(other, "Resistance"), third);
  // Going back to the first set must not return the answer just found for the other one.
  EXPECT_EQ(lookup.Find(set, "Resistance"), second);
  // All calls so far asked for one name; what is kept is dropped before a different name is asked
  // for.
  lookup.Forget();
  EXPECT_EQ(lookup.Find(set, "Other"), set.Find("Other"));
}
