// A game-shaped text of named objects with properties, references between
// them and embedded data, written and read back through the object model.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/name_property.h"
#include "core/name_reference.h"
#include "core/object_directory.h"
#include "core/object_memory_writer.h"
#include "core/object_reader.h"
#include "core/vask_object.h"

namespace
{
// An object whose Link property names another ITEM of the same directory; m_Link turns that name
// into an object pointer.
class ITEM : public VASK_OBJECT
{
public:
  // The constructor only hands out its own address; attaching m_Link waits for Start, since no
  // Link property exists yet.
  explicit ITEM(OBJECT_DIRECTORY* directory) : m_Directory(directory), m_Link(this) {}

  bool AddDefaultProperties() override
  {
    GetProperties().AddDefault("Name", TYPED_VALUE("Item"));
    GetProperties().AddDefault("Link", TYPED_VALUE("Please choose..."));
    GetProperties().AddDefault("Health", TYPED_VALUE(100));
    GetProperties().AddDefault("Scale", TYPED_VALUE(1.0f));
    return true;
  }
  OBJECT_DIRECTORY* GetDirectory() override { return m_Directory; }

  // After the properties exist: the reference watches "Link".
  bool Start(PROTOTYPE_SOURCE* source)
  {
    if (!Initialise(source))
      return false;
    return m_Link.Attach(GetProperties().Find("Link"));
  }

  bool Write(OBJECT_WRITER& writer) override
  {
    bool ok = writer.BeginObject("ITEM");
    ok = GetProperties().Write(writer) && ok;
    // An item without data writes no DATA block at all, and the first operand of each && here is
    // the write itself, so EndObject runs even after an earlier failure.
    if (!m_Data.empty())
      ok = writer.WriteCompressedBase64("DATA", m_Data.data(), m_Data.size()) && ok;
    return writer.EndObject() && ok;
  }

  bool Read(const char* body) override
  {
    if (!GetProperties().Read(body))
      return false;
    // Cleared first, so that a text without a DATA block leaves the item with none; that absence
    // is no error, so the result of the next call does not count.
    m_Data.clear();
    ReadCompressedBase64(body, "DATA", &m_Data);
    return true;
  }

  // Not owned: the tests declare the directory before the items, so it is destroyed after them.
  OBJECT_DIRECTORY* m_Directory;
  NAME_REFERENCE m_Link;
  std::vector<uint8_t> m_Data;
};

struct RELEASER
{
  void operator()(ITEM* item) const { item->Release(); }
};
using ITEM_POINTER = std::unique_ptr<ITEM, RELEASER>;

std::vector<ITEM_POINTER> LoadItems(const char* text, OBJECT_DIRECTORY& directory)
{
  std::vector<ITEM_POINTER> items;
  // A link may name an item further on in the text, as item 0 names item 7, so the directory is
  // not live again until every block has been read.
  directory.SetLive(false);
  const char* cursor = text;
  while (const char* tag = NextObjectBlock(&cursor))
  {
    if (!TagHasName("ITEM", tag, false))
      continue;
    ITEM_POINTER item(new ITEM(&directory));
    // Read goes before Start, so the properties of the text are already there when Initialise runs
    // and m_Link attaches to the loaded Link.
    std::string body = ExtractObject(tag, "ITEM");
    EXPECT_TRUE(item->Read(body.c_str()));
    EXPECT_TRUE(item->Start(nullptr));
    items.push_back(std::move(item));
  }
  directory.SetLive(true);
  return items;
}
} // namespace

TEST(GameText, ObjectsRoundTripWithTheirLinksAndData)
{
  OBJECT_DIRECTORY directory;
  std::vector<ITEM_POINTER> items;
  for (int i = 0; i < 50; ++i)
  {
    ITEM_POINTER item(new ITEM(&directory));
    ASSERT_TRUE(item->Start(nullptr));
    items.push_back(std::move(item));
  }
  for (int i = 0; i < 50; ++i)
  {
    PROPERTY_MANAGER& properties = items[i]->GetProperties();
    // Links run seven places ahead and wrap round: item 3 names item 10 and item 43 names item 0.
    properties.Find("Link")->SetValue(TYPED_VALUE(items[(i + 7) % 50]->GetName()));
    properties.Find("Health")->SetValue(TYPED_VALUE(i * 3 - 20));
    // The line end and the angle brackets could be taken for layout or markup, so they must
    // survive the trip as plain content.
    properties.Create("Notes", TYPED_VALUE("line\r\n<i>" + std::to_string(i) + "</i>"), PROPERTY::MULTILINE);
    // Only items 0, 10, 20, 30 and 40 carry data, so loading meets objects with and without the
    // block.
    if (i % 10 == 0)
      items[i]->m_Data.assign(size_t(300 + i), uint8_t(i));
  }
  ASSERT_EQ(items[3]->m_Link.GetObject(), items[10].get());
  // All items start with the default name "Item"; the directory keeps names apart by numbering the
  // second one "Item 1".
  EXPECT_STREQ(items[1]->GetName(), "Item 1");

  OBJECT_MEMORY_WRITER writer;
  writer.SetIndented(true);
  for (ITEM_POINTER& item : items)
    ASSERT_TRUE(item->Write(writer));
  std::string text = writer.GetText();

  OBJECT_DIRECTORY loaded;
  std::vector<ITEM_POINTER> back = LoadItems(text.c_str(), loaded);
  ASSERT_EQ(back.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i)
  {
    PROPERTY_MANAGER& was = items[i]->GetProperties();
    PROPERTY_MANAGER& now = back[i]->GetProperties();
    ASSERT_EQ(now.GetCount(), was.GetCount()) << i;
    for (int p = 0; p < was.GetCount(); ++p)
    {
      PROPERTY* property = now.Find(was.GetAt(p)->GetName());
      ASSERT_NE(property, nullptr);
      EXPECT_EQ(property->GetValueKind(), was.GetAt(p)->GetValueKind());
      EXPECT_EQ(property->GetValue().AsText(), was.GetAt(p)->GetValue().AsText());
    }
    EXPECT_EQ(back[i]->m_Data, items[i]->m_Data);
    EXPECT_EQ(back[i]->m_Link.GetObject(), back[(i + 7) % 50].get());
  }
  // Written again, the loaded objects give the same text.
  OBJECT_MEMORY_WRITER again;
  again.SetIndented(true);
  for (ITEM_POINTER& item : back)
    item->Write(again);
  EXPECT_EQ(again.GetText(), text);

  // Renaming a loaded object rewrites the links that name it.
  back[10]->GetNameProperty()->SetValue(TYPED_VALUE("Gatekeeper"));
  // Item 3 was linked to item 10, so it is the one whose text must follow the new name.
  EXPECT_EQ(back[3]->GetProperties().Find("Link")->GetValue().AsText(), "Gatekeeper");
  EXPECT_EQ(loaded.Find("GATEKEEPER"), back[10].get());
  back.clear();
  EXPECT_EQ(loaded.GetCount(), 0);
  EXPECT_EQ(loaded.GetPendingCount(), 0);
}
