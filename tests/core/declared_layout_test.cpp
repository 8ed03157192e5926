// Declarations made once per class (PROPERTY_LAYOUT) and taken by each
// object: the same sets as declaring one by one, and each object's own
// afterwards.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "core/object_memory_writer.h"
#include "core/property_manager.h"

namespace
{
struct DECLARATION
{
  const char* m_Name;
  TYPED_VALUE m_Value;
  uint32_t m_Flags;
  int32_t m_Tag;
};

// Everything observable of a set: each property in order, which one each
// spelling of each name finds, and the written text.
std::string DescribeSet(const PROPERTY_MANAGER& set)
{
  std::string text;
  std::vector<std::string> spellings;
  for (int i = 0; i < set.GetCount(); ++i)
  {
    const PROPERTY* property = set.GetAt(i);
    text += std::string(property->GetName()) + "|" + std::to_string(int(property->GetValueKind())) + "|" +
            property->GetValue().AsText() + "|" + std::to_string(property->GetFlags()) + "|" +
            std::to_string(property->GetTag()) + "|" + std::to_string(property->GetCallbackCount()) + "\n";
    std::string upper = property->GetName();
    for (char& c : upper)
      c = char(std::toupper(static_cast<unsigned char>(c)));
    spellings.push_back(property->GetName());
    spellings.push_back(upper);
  }
  spellings.push_back("missing");
  for (const std::string& spelling : spellings)
  {
    const PROPERTY* found = set.Find(spelling);
    int index = -1;
    for (int i = 0; i < set.GetCount(); ++i)
      if (set.GetAt(i) == found)
        index = i;
    text += spelling + "->" + std::to_string(index) + "\n";
  }
  OBJECT_MEMORY_WRITER writer;
  writer.SetIndented(true);
  const_cast<PROPERTY_MANAGER&>(set).Write(writer);
  return text + writer.GetText();
}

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
    int declared = 0;
    for (const DECLARATION& d : CrateDeclarations())
      declared += one.AddDefault(d.m_Name, d.m_Value, d.m_Flags, d.m_Tag) ? 1 : 0;
    const uint64_t stamp = all.GetLayoutStamp();
    EXPECT_EQ(all.AddDefaults(layout), declared);
    EXPECT_NE(all.GetLayoutStamp(), stamp);
    EXPECT_EQ(DescribeSet(all), DescribeSet(one));
    // Declared again (a populated object declares before it starts): nothing
    // new, as one by one.
    for (const DECLARATION& d : CrateDeclarations())
      one.AddDefault(d.m_Name, d.m_Value, d.m_Flags, d.m_Tag);
    EXPECT_EQ(all.AddDefaults(layout), declared);
    EXPECT_EQ(DescribeSet(all), DescribeSet(one));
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
