#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/disk_source.h"
#include "core/folder_source.h"
#include "core/memory_source.h"
#include "core/object_memory_writer.h"
#include "core/object_reader.h"
#include "core/object_writer.h"
#include "core/read_limits.h"
#include "core/text_file_buffer.h"
#include "platform/files/files.h"
#include "tests/core/core_test_support.h"
#include "tests/core/log_capture.h"
#include "tests/support/temp_folder.h"

namespace
{
std::string EmbeddedBlock(const std::string& storedName, const std::string& bytes)
{
  OBJECT_MEMORY_WRITER writer;
  writer.BeginObject("FileCompresssedBase64");
  writer.WriteAttribute("Filename", storedName);
  writer.WriteCompressedBase64("FileData", bytes.data(), bytes.size());
  writer.EndObject();
  return writer.GetText();
}

// The property blocks of a set and their attributes, found in one pass, are
// what the walk of the blocks and an index of each body find.
void ExpectIndexedAsWalked(const char* text)
{
  std::vector<OBJECT_BLOCK> walked;
  const bool found = FindObjectBlocks(text, "PROPERTIES", &walked);
  std::vector<INDEXED_BLOCK> blocks;
  std::vector<ATTRIBUTE_PLACE> places;
  EXPECT_EQ(FindIndexedBlocks(text, "PROPERTIES", "PROPERTY", &blocks, &places), found) << text;
  static const char tag[] = "<OBJECT: PROPERTY >";
  size_t next = 0;
  for (const OBJECT_BLOCK& block : walked)
  {
    if (std::strncmp(block.m_Tag, tag, sizeof tag - 1) != 0)
      continue;
    ASSERT_LT(next, blocks.size()) << text;
    const INDEXED_BLOCK& indexed = blocks[next++];
    const char* body = block.m_Tag + sizeof tag - 1;
    const char* stop = block.m_End - std::strlen(OBJECT_CLOSE_TAG);
    ASSERT_EQ(indexed.m_Body, body) << text;
    ASSERT_EQ(indexed.m_Stop, stop) << text;
    const ATTRIBUTE_INDEX scanned(body, size_t(stop - body));
    const ATTRIBUTE_INDEX given(places.data() + indexed.m_FirstAttribute, indexed.m_AttributeCount, stop);
    // The names looked up together answer as each looked up alone.
    const char* const names[] = {"NAME", "VALUE", "A", "Missing"};
    const size_t nameLengths[] = {4, 5, 1, 7};
    const char* values[4] = {};
    size_t lengths[4] = {};
    const uint32_t each = given.FindEach(names, nameLengths, 4, values, lengths);
    for (size_t i = 0; i < 4; ++i)
    {
      std::string expected, value;
      EXPECT_EQ(given.ReadString(names[i], "", &value), scanned.ReadString(names[i], "", &expected)) << text;
      EXPECT_EQ(value, expected) << text << " / " << names[i];
      EXPECT_EQ((each >> i) & 1, expected.empty() ? 0u : 1u) << text << " / " << names[i];
      if ((each >> i) & 1)
        EXPECT_EQ(std::string(values[i], lengths[i]), expected) << text << " / " << names[i];
    }
  }
  EXPECT_EQ(next, blocks.size()) << text;
}
} // namespace

TEST(ObjectText, PlainAndIndentedLayout)
{
  OBJECT_MEMORY_WRITER plain;
  plain.BeginObject("A");
  plain.WriteInt("x", 1);
  plain.EndObject();
  EXPECT_EQ(plain.GetText(), "\n<OBJECT: A >\n<ATTR: x >1</ATTR>\n</OBJECT>\n");

  OBJECT_MEMORY_WRITER indented;
  indented.SetIndented(true);
  indented.BeginObject("GAME");
  indented.WriteAttribute("Title", "Quest");
  indented.BeginObject("PLAYER");
  indented.WriteBool("Flying", false);
  indented.EndObject();
  indented.EndObject();
  EXPECT_EQ(indented.GetText(), "\r\n<OBJECT: GAME >\r\n\t<ATTR: Title >Quest</ATTR>\r\n\t<OBJECT: PLAYER >"
                                "\r\n\t\t<ATTR: Flying >FALSE</ATTR>\r\n\t</OBJECT>\r\n</OBJECT>");
  EXPECT_EQ(indented.GetDepth(), 0);
}

TEST(ObjectText, TypedValuesFormats)
{
  OBJECT_MEMORY_WRITER writer;
  const float vector[3] = {1.0f, 0.5f, 0.0f};
  const float four[4] = {1.5f, 0.0f, -2.25f, 0.125f};
  const int32_t pair[2] = {3, -4};
  writer.WriteVector3("v", vector);
  writer.WriteVector4("w", four);
  writer.WriteFloatArray("list", vector, 3);
  writer.WriteIntPair("pair", pair);
  writer.WriteDouble("d", 0.1);
  writer.WriteInt("skipped", 5, 5);
  writer.WriteAttribute("same", "Yes", "YES");
  std::string text = writer.GetText();
  EXPECT_NE(text.find("<ATTR: v >1.0, 0.50, 0.0</ATTR>"), std::string::npos);
  EXPECT_NE(text.find("<ATTR: w >1.50, 0.0, -2.250, 0.1250</ATTR>"), std::string::npos);
  EXPECT_NE(text.find("<ATTR: list >1.0000000000, 0.5000000000, 0.0000000000</ATTR>"), std::string::npos);
  EXPECT_NE(text.find("<ATTR: d >0.1</ATTR>"), std::string::npos);
  EXPECT_EQ(text.find("skipped"), std::string::npos);
  EXPECT_EQ(text.find("same"), std::string::npos);

  float v[3];
  const float zero3[3] = {9, 9, 9};
  EXPECT_TRUE(ReadVector3Attribute(text.c_str(), "v", zero3, v));
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 0.5f);
  EXPECT_EQ(v[2], 0.0f);
  float w[4];
  const float defaults4[4] = {7, 7, 7, 7};
  EXPECT_FALSE(ReadVector4Attribute("<ATTR: w >1, 2,3</ATTR>", "w", defaults4, w));
  EXPECT_EQ(w[2], 3.0f);
  EXPECT_EQ(w[3], 7.0f);
  int32_t p[2];
  const int32_t zero2[2] = {0, 0};
  EXPECT_TRUE(ReadIntPairAttribute(text.c_str(), "pair", zero2, p));
  EXPECT_EQ(p[1], -4);
  float array[3] = {0, 0, 0};
  EXPECT_TRUE(ReadFloatArrayAttribute(text.c_str(), "list", array, 3));
  EXPECT_EQ(array[1], 0.5f);
  float longer[4] = {0, 0, 0, 0};
  EXPECT_FALSE(ReadFloatArrayAttribute(text.c_str(), "list", longer, 4));
  EXPECT_TRUE(ReadFloatArrayAttribute(text.c_str(), "absent", longer, 4));
  double d;
  EXPECT_TRUE(ReadDoubleAttribute(text.c_str(), "d", 0, &d));
  EXPECT_DOUBLE_EQ(d, 0.1);
}

TEST(ObjectText, ReadersKeepDefaultsForAbsentOrBadValues)
{
  const char* text = "<ATTR: Empty ></ATTR><ATTR: Nameplate >x</ATTR><ATTR: Yes >yes</ATTR>"
                     "<ATTR: Lower >true</ATTR><ATTR: Two >2</ATTR><ATTR: Big >99999999999</ATTR>"
                     "<ATTR: Neg >-1</ATTR>";
  int32_t i;
  EXPECT_FALSE(ReadIntAttribute(text, "Empty", 8, &i));
  EXPECT_EQ(i, 8);
  EXPECT_FALSE(ReadIntAttribute(text, "Name", 3, &i)); // "Nameplate" is another name
  EXPECT_EQ(ExtractAttribute("Name", text), "");
  EXPECT_TRUE(ReadIntAttribute(text, "Big", 0, &i));
  EXPECT_EQ(i, INT32_MAX);
  bool b;
  EXPECT_FALSE(ReadBoolAttribute(text, "Yes", true, &b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(ReadBoolAttribute(text, "Lower", false, &b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(ReadBoolAttribute(text, "Two", false, &b));
  EXPECT_TRUE(b);
  uint32_t u;
  EXPECT_TRUE(ReadUnsignedAttribute(text, "Neg", 0, &u));
  EXPECT_EQ(u, 0xFFFFFFFFu);
  EXPECT_FALSE(ReadIntAttributeChecked("Yes", text, &i));
  std::string s = "untouched";
  EXPECT_FALSE(ReadStringAttribute(nullptr, "Yes", "d", &s));
  EXPECT_EQ(s, "untouched");
  char buffer[4];
  EXPECT_TRUE(ReadStringAttributeInto(text, "Nameplate", "", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "x");
  EXPECT_TRUE(ReadStringAttributeInto("<ATTR: L >abcdef</ATTR>", "L", "", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "abc");
}

TEST(ObjectText, NestedBlocksAndTopLevelLookups)
{
  const char* text = "<OBJECT: OUTER ><OBJECT: INNER ><ATTR: Size >1</ATTR></OBJECT><ATTR: Size >2</ATTR>"
                     "</OBJECT><OBJECT: INNER ><ATTR: Size >3</ATTR></OBJECT>";
  // Attribute lookups see into nested blocks; the first in text order wins.
  EXPECT_EQ(ExtractAttribute("Size", ExtractObject(text, "OUTER").c_str()), "1");
  // Object lookups skip what is nested in an earlier block.
  EXPECT_EQ(ExtractObject(text, "INNER"), "<ATTR: Size >3</ATTR>");
  EXPECT_EQ(ExtractObject("<OBJECT: OPEN ><ATTR: a >1</ATTR>", "OPEN"), "");
  EXPECT_EQ(ExtractObject("<OBJECT: EMPTY ></OBJECT>", "EMPTY"), "");
  EXPECT_TRUE(TagHasName("OUTER", text, false));
  EXPECT_FALSE(TagHasName("OUT", text, false));
}

// A block walked to by NextObjectBlock gives, by its known end, what
// ExtractObject gives over a copy of it, for every name asked.
TEST(ObjectText, BlocksWalkedToGiveTheBodiesOfTheirCopies)
{
  const char* text = "<OBJECT: PROP ><OBJECT: PROP ><ATTR: a >1</ATTR></OBJECT></OBJECT>"
                     "<OBJECT: EMPTY ></OBJECT><OBJECT: PROPS ><ATTR: b >2</ATTR></OBJECT>"
                     "<OBJECT: PROP><ATTR: c >3</ATTR></OBJECT>  <OBJECT: PROP >x</OBJECT>";
  const char* const names[] = {"PROP", "PROPS", "EMPTY", "PRO", ""};
  std::vector<std::string> bodies;
  const char* cursor = text;
  while (const char* tag = NextObjectBlock(&cursor))
  {
    const std::string copy(tag, size_t(cursor - tag));
    for (const char* name : names)
    {
      EXPECT_EQ(ExtractObjectBlock(tag, cursor, name), ExtractObject(copy.c_str(), name)) << copy << " / " << name;
      bodies.push_back(ExtractObjectBlock(tag, cursor, name));
    }
  }
  ASSERT_EQ(bodies.size(), 5u * 5u);
  EXPECT_EQ(bodies[0], "<OBJECT: PROP ><ATTR: a >1</ATTR></OBJECT>");
  EXPECT_EQ(bodies[2 * 5 + 1], "<ATTR: b >2</ATTR>");
  EXPECT_EQ(bodies[4 * 5], "x");
  // Not a block: nothing.
  const char* plain = "<ATTR: a >1</ATTR>";
  EXPECT_EQ(ExtractObjectBlock(plain, plain + std::strlen(plain), "a"), "");
  EXPECT_EQ(ExtractObjectBlock(nullptr, nullptr, "PROP"), "");
}

// Object tags are found from a character they hold (a capital J) rather than
// from every '<': capitals, parts of tags and stray end tags around them must
// not move where a block starts or ends.
TEST(ObjectText, BlocksFoundWhateverLiesAroundTheirTags)
{
  struct CASE
  {
    const char* m_Text;
    std::vector<std::string> m_Blocks;
  };
  const CASE cases[] = {
      {"JJJ<OBJECT: A >J</OBJECT>J", {"<OBJECT: A >J</OBJECT>"}},
      {"<OBJECT: JO >OBJECT JOBJECT <OBJ</OBJECT>", {"<OBJECT: JO >OBJECT JOBJECT <OBJ</OBJECT>"}},
      {"<OBJECT: OUT ><OBJECT: IN >J</OBJECT>JJ</OBJECT><OBJECT: IN >K</OBJECT>",
       {"<OBJECT: OUT ><OBJECT: IN >J</OBJECT>JJ</OBJECT>", "<OBJECT: IN >K</OBJECT>"}},
      {"</OBJECT>J<OBJECT: B >x</OBJECT>", {"<OBJECT: B >x</OBJECT>"}},
      {"<OBJECT: C >a<OB</OBJEC</OBJECT>", {"<OBJECT: C >a<OB</OBJEC</OBJECT>"}},
      {"<OBJECT: D >unclosed J", {}},
  };
  for (const CASE& c : cases)
  {
    std::vector<std::string> blocks;
    const char* cursor = c.m_Text;
    while (const char* tag = NextObjectBlock(&cursor))
      blocks.emplace_back(tag, size_t(cursor - tag));
    EXPECT_EQ(blocks, c.m_Blocks) << c.m_Text;
  }
  // Within a bounded range and over the whole text, a lookup passes over the
  // first block, capitals and all, to the one of the name.
  const char* text = cases[2].m_Text;
  EXPECT_EQ(ExtractObjectBlock(text, text + std::strlen(text), "IN"), "K");
  EXPECT_EQ(ExtractObject(text, "IN"), "K");
  EXPECT_EQ(ExtractObject(ExtractObject(text, "OUT").c_str(), "IN"), "J");
}

// The attributes of a body found in one pass answer as the lookup that scans
// the body for each name.
TEST(ObjectText, AttributeIndexAnswersAsTheLookup)
{
  const char* bodies[] = {
      "<ATTR: NAME >Box</ATTR><ATTR: VTYPE >VTYPE_INT</ATTR><ATTR: VALUE >3</ATTR>",
      "<ATTR: NAMEX >no</ATTR><ATTR: NAME >yes</ATTR>",             // names match whole
      "<ATTR: NAME ></ATTR><ATTR: NAME >second</ATTR>",            // the first is empty: absent
      "<OBJECT: IN ><ATTR: VALUE >inner</ATTR></OBJECT><ATTR: VALUE >outer</ATTR>", // nested first
      "<ATTR: A ><ATTR: VALUE >held</ATTR></ATTR><ATTR: VALUE >top</ATTR>",         // inside another
      "<ATTR: NAME >open<ATTR: VALUE >1</ATTR>",                    // unclosed hides the rest
      "</ATTR><ATTR: VALUE >after a stray end</ATTR>",
      "<ATTR: A >1</ATTR><ATTR: B >2</ATTR><ATTR: C >3</ATTR><ATTR: D >4</ATTR><ATTR: E >5</ATTR>"
      "<ATTR: F >6</ATTR><ATTR: G >7</ATTR><ATTR: H >8</ATTR><ATTR: I >9</ATTR><ATTR: VALUE >10</ATTR>",
      "<ATTR: VALUE",
      "",
  };
  for (const char* body : bodies)
  {
    const std::string text(body);
    // Bounded: a body inside a longer text sees nothing past its end.
    const std::string longer = text + "<ATTR: NAME >beyond</ATTR><ATTR: VALUE >beyond</ATTR></ATTR>";
    const ATTRIBUTE_INDEX bounded(longer.c_str(), text.size());
    const ATTRIBUTE_INDEX whole(text.c_str());
    for (const char* name : {"NAME", "VALUE", "VTYPE", "A", "I", "Missing"})
    {
      const std::string expected = ExtractAttribute(name, text.c_str());
      for (const ATTRIBUTE_INDEX* index : {&bounded, &whole})
      {
        std::string found;
        EXPECT_EQ(index->ReadString(name, "", &found), !expected.empty()) << body << " / " << name;
        EXPECT_EQ(found, expected) << body << " / " << name;
      }
    }
  }
}

// Names looked up together, prepared once, answer as each looked up alone:
// names that share their first bytes, run past eight, differ only in case,
// hold " >" (so one attribute answers two names) or come twice.
TEST(ObjectText, PreparedNamesAnswerAsTheLookup)
{
  const char* bodies[] = {
      "<ATTR: NAME >n</ATTR><ATTR: VTYPE >VTYPE_INT</ATTR><ATTR: VALUE >3</ATTR><ATTR: FLAGS >HIDDEN</ATTR>",
      "<ATTR: VAL >short</ATTR><ATTR: value >case</ATTR><ATTR: VALUEX >longer</ATTR><ATTR: VALUE >v</ATTR>",
      "<ATTR: LONGNAME1 >a</ATTR><ATTR: LONGNAME2 >b</ATTR><ATTR: LONGNAME >c</ATTR>",
      "<ATTR: A >B >both</ATTR><ATTR: A >again</ATTR>",
      "<ATTR:  >blank</ATTR><ATTR: NAME ></ATTR><ATTR: NAME >later</ATTR>",
      "<ATTR: </ATTR><ATTR: N ></ATTR><ATTR: TAG >7</ATTR>",
  };
  const char* const names[] = {"NAME", "VALUE", "VAL", "LONGNAME", "LONGNAME2", "A", "A >B", "", "TAG", "N"};
  size_t nameLengths[std::size(names)];
  for (size_t i = 0; i < std::size(names); ++i)
    nameLengths[i] = std::strlen(names[i]);
  // The same names again, twice over: each copy answers.
  const char* const twice[] = {"VALUE", "NAME", "VALUE"};
  const size_t twiceLengths[] = {5, 4, 5};
  const ATTRIBUTE_NAMES prepared(names, nameLengths, std::size(names));
  const ATTRIBUTE_NAMES repeated(twice, twiceLengths, std::size(twice));
  for (const char* body : bodies)
  {
    const ATTRIBUTE_INDEX index(body);
    const char* values[std::size(names)] = {};
    size_t lengths[std::size(names)] = {};
    const uint32_t found = index.FindEach(prepared, values, lengths);
    for (size_t i = 0; i < std::size(names); ++i)
    {
      const std::string expected = ExtractAttribute(names[i], body);
      EXPECT_EQ((found >> i) & 1, expected.empty() ? 0u : 1u) << body << " / " << names[i];
      if ((found >> i) & 1)
        EXPECT_EQ(std::string(values[i], lengths[i]), expected) << body << " / " << names[i];
    }
    const char* repeatedValues[3] = {};
    size_t repeatedLengths[3] = {};
    const uint32_t each = index.FindEach(repeated, repeatedValues, repeatedLengths);
    for (size_t i = 0; i < 3; ++i)
    {
      const std::string expected = ExtractAttribute(twice[i], body);
      EXPECT_EQ((each >> i) & 1, expected.empty() ? 0u : 1u) << body << " / " << twice[i];
      if ((each >> i) & 1)
        EXPECT_EQ(std::string(repeatedValues[i], repeatedLengths[i]), expected) << body << " / " << twice[i];
    }
  }
  const char* const tooMany[33] = {};
  const size_t tooManyLengths[33] = {};
  const char* value = nullptr;
  size_t length = 0;
  EXPECT_FALSE(ATTRIBUTE_NAMES(tooMany, tooManyLengths, 33).IsValid());
  EXPECT_EQ(ATTRIBUTE_INDEX(bodies[0]).FindEach(ATTRIBUTE_NAMES(tooMany, tooManyLengths, 33), &value, &length), 0u);
  EXPECT_EQ(ATTRIBUTE_INDEX(bodies[0]).FindEach(ATTRIBUTE_NAMES(nullptr, nullptr, 1), &value, &length), 0u);
}

// The property blocks of a set and their attributes, found in one pass, are
// what the walk of the blocks and an index of each body find.
TEST(ObjectText, IndexedBlocksAnswerAsTheWalkAndTheIndex)
{
  const char* const texts[] = {
      "<OBJECT: PROPERTIES ><OBJECT: PROPERTY ><ATTR: NAME >a</ATTR><ATTR: VALUE >1</ATTR></OBJECT>"
      "<ATTR: NAME >between</ATTR><OBJECT: OTHER ><ATTR: NAME >skipped</ATTR></OBJECT>"
      "<OBJECT: PROPERTY ><OBJECT: IN ><ATTR: VALUE >inner</ATTR></OBJECT><ATTR: NAME >b</ATTR></OBJECT>"
      "</OBJECT>",
      // Stray ends, an attribute left open, an empty block, a tag without its blank.
      "<OBJECT: PROPERTIES ></ATTR><OBJECT: PROPERTY ></ATTR><ATTR: NAME >c</ATTR></OBJECT>"
      "<OBJECT: PROPERTY ><ATTR: NAME >d<ATTR: VALUE >2</ATTR></OBJECT><OBJECT: PROPERTY ></OBJECT>"
      "<OBJECT: PROPERTY><ATTR: NAME >e</ATTR></OBJECT><OBJECT: PROPERTY ><ATTR: A ><ATTR: NAME >f</ATTR></ATTR>"
      "<ATTR: NAME ></ATTR><ATTR: NAME >g</ATTR></OBJECT></OBJECT>",
      // More attributes than the index keeps in place.
      "<OBJECT: PROPERTIES ><OBJECT: PROPERTY ><ATTR: A >1</ATTR><ATTR: B >2</ATTR><ATTR: C >3</ATTR>"
      "<ATTR: D >4</ATTR><ATTR: E >5</ATTR><ATTR: F >6</ATTR><ATTR: G >7</ATTR><ATTR: H >8</ATTR>"
      "<ATTR: VALUE >9</ATTR></OBJECT></OBJECT>",
      // Failures: an inner block or the set left open, an empty set, no set.
      "<OBJECT: PROPERTIES ><OBJECT: PROPERTY ><ATTR: NAME >h</ATTR></OBJECT><OBJECT: PROPERTY >",
      "<OBJECT: PROPERTIES ><OBJECT: PROPERTY ><ATTR: NAME >i</ATTR></OBJECT>",
      "<OBJECT: PROPERTIES ></OBJECT>",
      "<OBJECT: PROPS ><OBJECT: PROPERTY ><ATTR: NAME >j</ATTR></OBJECT></OBJECT>",
      "",
  };
  for (const char* text : texts)
    ExpectIndexedAsWalked(text);
  std::vector<INDEXED_BLOCK> blocks;
  std::vector<ATTRIBUTE_PLACE> places;
  const size_t counts[] = {2, 4, 1, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < std::size(texts); ++i)
  {
    FindIndexedBlocks(texts[i], "PROPERTIES", "PROPERTY", &blocks, &places);
    EXPECT_EQ(blocks.size(), counts[i]) << texts[i];
  }
}

// The scan for the set's tags looks at the text sixteen characters at a time:
// wherever the tags, runs of '<' and the text's end fall against those steps,
// the one pass finds what the walk and the index find.
TEST(ObjectText, IndexedBlocksFoundAtEveryPlaceInTheText)
{
  const char* const bodies[] = {
      "<OBJECT: PROPERTY ><ATTR: NAME >a</ATTR><ATTR: VALUE >1</ATTR></OBJECT>",
      // Tags next to each other, inside values and among runs of '<'.
      "<OBJECT: PROPERTY ><ATTR: NAME ><<<<<<<<<<<<<<<<<<b</ATTR><ATTR: VALUE ><</ATTR></OBJECT><<<<",
      "<OBJECT: PROPERTY ><ATTR: NAME >c<OBJECT: IN ></OBJECT></ATTR></OBJECT><OBJECT: PROPERTY ></OBJECT>",
      "<OBJECT: PROPERTY >\r\n\t<ATTR: NAME >d</ATTR>\r\n\t<ATTR: VALUE ></ATTR>\r\n</OBJECT>\r\n",
      // Cut short: a tag's text is not whole at the end of the text.
      "<OBJECT: PROPERTY ><ATTR: NAME >e</ATTR></OBJECT></OBJEC",
      "<OBJECT: PROPERTY ><ATTR: NAME >f</ATT",
  };
  for (const char* body : bodies)
    for (size_t shift = 0; shift < 32; ++shift)
    {
      const std::string head = "<OBJECT: PROPERTIES >" + std::string(shift, ' ');
      ExpectIndexedAsWalked((head + body + "</OBJECT>").c_str());
      // The set's end within the last sixteen characters, or cut off.
      ExpectIndexedAsWalked((head + body).c_str());
    }
  // Many sets' worth, past the stretch of text measured at a time.
  std::string many = "<OBJECT: PROPERTIES >";
  for (int i = 0; i < 300; ++i)
    many += "<OBJECT: PROPERTY ><ATTR: NAME >P" + std::to_string(i) + "</ATTR><ATTR: VALUE ><" + std::to_string(i) +
            "</ATTR></OBJECT>\r\n";
  ExpectIndexedAsWalked((many + "</OBJECT>").c_str());
  std::vector<INDEXED_BLOCK> blocks;
  std::vector<ATTRIBUTE_PLACE> places;
  EXPECT_TRUE(FindIndexedBlocks((many + "</OBJECT>").c_str(), "PROPERTIES", "PROPERTY", &blocks, &places));
  EXPECT_EQ(blocks.size(), 300u);
  EXPECT_EQ(places.size(), 600u);
}

// A lookup over a whole text steps over its '<' sixteen characters at a time:
// wherever the attributes, stray and nested tags and the text's end fall
// against those steps, it finds what the index of the same text finds.
TEST(ObjectText, AttributesFoundAtEveryPlaceInTheText)
{
  const char* const texts[] = {
      "<ATTR: A >1</ATTR><ATTR: B >2</ATTR>",
      // Stray end tags, runs of '<', an empty value, the name only inside another.
      "</ATTR><<<<<<<<<<<<<<<<<<</ATTR><ATTR: C ><ATTR: A >in</ATTR></ATTR><ATTR: B ></ATTR><ATTR: A >3</ATTR>",
      "<OBJECT: X ><ATTR: A >\r\n<<\r\n</ATTR></OBJECT>\r\n<ATTR: B >4</ATTR>",
      // A tag without its blank, cut short at the end, or left open.
      "<ATTR: A>no</ATTR><ATTR: B >5</ATTR><ATTR: A >6</ATT",
      "<ATTR: B >7</ATTR><ATTR: A >8",
  };
  const char* const names[] = {"A", "B", "C"};
  for (const char* body : texts)
    for (size_t shift = 0; shift < 32; ++shift)
    {
      const std::string text = std::string(shift, ' ') + body;
      const ATTRIBUTE_INDEX index(text.c_str(), text.size());
      for (const char* name : names)
      {
        const char* value = nullptr;
        const char* expected = nullptr;
        size_t length = 0, expectedLength = 0;
        const bool found = FindAttributeValue(text.c_str(), name, &value, &length);
        ASSERT_EQ(found, index.Find(name, &expected, &expectedLength)) << text << " / " << name;
        if (found)
        {
          EXPECT_EQ(value, expected) << text << " / " << name;
          EXPECT_EQ(length, expectedLength) << text << " / " << name;
        }
      }
    }
  // Past the stretch of text measured at a time.
  std::string many;
  for (int i = 0; i < 500; ++i)
    many += "<ATTR: P" + std::to_string(i) + " ><" + std::to_string(i) + "</ATTR>\r\n";
  EXPECT_EQ(ExtractAttribute("P499", many.c_str()), "<499");
  EXPECT_EQ(ExtractAttribute("P500", many.c_str()), "");
}

// The tag scan walks from '<' to '<': a long run of texts is read in one pass
// (this input made the sanitizer builds quadratic), and tags of one kind are
// never taken for tags of the other.
TEST(ObjectText, LongTextsAreScannedOnce)
{
  std::string body;
  for (int i = 0; i < 20000; ++i)
    body += "<OBJECT: PROPERTY ><ATTR: NAME >P" + std::to_string(i) + "</ATTR></OBJECT>< <A <OBJECT <ATTR";
  const std::string text = "<OBJECT: PROPERTIES >" + body + "</OBJECT><ATTR: Last >end</ATTR>";
  EXPECT_EQ(ExtractObject(text.c_str(), "PROPERTIES"), body);
  EXPECT_EQ(ExtractAttribute("Last", text.c_str()), "end");
  const char* cursor = body.c_str();
  int blocks = 0;
  while (NextObjectBlock(&cursor))
    ++blocks;
  EXPECT_EQ(blocks, 20000);
}

TEST(ObjectText, ValuesHoldingTagsAreRefused)
{
  for (const char* value : {"a</ATTR>b", "x<OBJECT: Y >", "</OBJECT>", "<ATTR: z >"})
  {
    OBJECT_MEMORY_WRITER writer;
    EXPECT_FALSE(writer.WriteAttribute("Text", value)) << value;
    EXPECT_TRUE(writer.HasFailed());
    EXPECT_EQ(writer.GetSize(), 0u);
  }
  OBJECT_MEMORY_WRITER names;
  EXPECT_FALSE(names.BeginObject("A >B"));
  EXPECT_FALSE(names.WriteAttribute("x >", "1"));
  // Everything else, markup included, is kept verbatim.
  OBJECT_MEMORY_WRITER writer;
  const char* verbatim = "<b>bold</b> <ATTR x> </OBJECT >\r\n\ttab";
  EXPECT_TRUE(writer.WriteAttribute("Text", verbatim));
  EXPECT_FALSE(writer.HasFailed());
  EXPECT_EQ(ExtractAttribute("Text", writer.GetText().c_str()), verbatim);
}

TEST(ObjectText, SubstitutionsReplaceValues)
{
  OBJECT_MEMORY_WRITER writer;
  EXPECT_TRUE(writer.AddSubstitution("Path", "c:\\old", "first"));
  EXPECT_TRUE(writer.AddSubstitution("path", "C:\\OLD", "second"));
  EXPECT_FALSE(writer.AddSubstitution("Path", nullptr, "x"));
  writer.WriteAttribute("Path", "C:\\Old");
  writer.WriteAttribute("Other", "C:\\Old");
  EXPECT_EQ(writer.GetText(), "\n<ATTR: Path >second</ATTR>\n<ATTR: Other >C:\\Old</ATTR>");
}

TEST(ObjectText, CompressedBase64RoundTrip)
{
  std::vector<uint8_t> zeros(1000, 0);
  OBJECT_MEMORY_WRITER writer;
  ASSERT_TRUE(writer.WriteCompressedBase64("DATA", zeros.data(), zeros.size()));
  EXPECT_FALSE(writer.WriteCompressedBase64("DATA", zeros.data(), 0));
  std::string text = writer.GetText();
  EXPECT_NE(text.find("<ATTR: ExpandedSize >1000</ATTR>"), std::string::npos);
  std::string encoded = ExtractAttribute("DATA", text.c_str());
  EXPECT_LT(encoded.size(), 40u);
  EXPECT_EQ(encoded.find('='), std::string::npos);
  // A line break in the middle is skipped.
  text.insert(text.find(encoded) + encoded.size() / 2, "\r\n");
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadCompressedBase64(text.c_str(), "DATA", &back));
  EXPECT_EQ(back, zeros);

  std::vector<uint8_t> bytes;
  for (int i = 0; i < 5000; ++i)
    bytes.push_back(uint8_t(i * 7919 % 251));
  OBJECT_MEMORY_WRITER sixBit;
  ASSERT_TRUE(sixBit.WriteCompressedText("Packed", bytes.data(), bytes.size()));
  ASSERT_TRUE(ReadCompressedText(sixBit.GetText().c_str(), "Packed", &back));
  EXPECT_EQ(back, bytes);
}

TEST(ObjectText, CompressedSizesThatLieFailCleanly)
{
  std::vector<uint8_t> bytes(100, 'a');
  OBJECT_MEMORY_WRITER writer;
  writer.WriteCompressedBase64("DATA", bytes.data(), bytes.size());
  std::string good = writer.GetText();
  std::string data = "<ATTR: DATA >" + ExtractAttribute("DATA", good.c_str()) + "</ATTR>";
  std::vector<uint8_t> out;
  for (const char* size : {"99", "101", "0", "", "-1", "4294967297", "999999999999", "1000000000", "12abc"})
  {
    std::string text = std::string("<ATTR: ExpandedSize >") + size + "</ATTR>" + data;
    EXPECT_FALSE(ReadCompressedBase64(text.c_str(), "DATA", &out)) << size;
  }
  EXPECT_FALSE(ReadCompressedBase64("<ATTR: ExpandedSize >100</ATTR><ATTR: DATA >!!!!</ATTR>", "DATA", &out));
  EXPECT_FALSE(ReadCompressedBase64("<ATTR: ExpandedSize >100</ATTR>", "DATA", &out));
  EXPECT_TRUE(ReadCompressedBase64(good.c_str(), "DATA", &out));
}

// Compressed data whose stated size is above the whole-read ceiling is
// refused before it is decoded, inflated or written out.
TEST(ObjectText, CompressedDataBeyondTheReadCeilingIsRefused)
{
  struct CEILING
  {
    explicit CEILING(uint64_t bytes) { SetWholeReadLimit(bytes); }
    ~CEILING() { SetWholeReadLimit(0); }
  } ceiling(1000);

  const std::vector<uint8_t> small(1000, 'a');
  const std::vector<uint8_t> large(1001, 'a');
  std::vector<uint8_t> out;
  for (bool base64 : {true, false})
  {
    OBJECT_MEMORY_WRITER fits;
    OBJECT_MEMORY_WRITER over;
    if (base64)
    {
      fits.WriteCompressedBase64("DATA", small.data(), small.size());
      over.WriteCompressedBase64("DATA", large.data(), large.size());
    }
    else
    {
      fits.WriteCompressedText("DATA", small.data(), small.size());
      over.WriteCompressedText("DATA", large.data(), large.size());
    }
    auto read = [&](const std::string& text) {
      return base64 ? ReadCompressedBase64(text.c_str(), "DATA", &out)
                    : ReadCompressedText(text.c_str(), "DATA", &out);
    };
    EXPECT_TRUE(read(fits.GetText())) << base64;
    EXPECT_EQ(out, small);
    LOG_CAPTURE log;
    EXPECT_FALSE(read(over.GetText())) << base64;
    ASSERT_EQ(log.m_Lines.size(), 1u);
    EXPECT_NE(log.m_Lines[0].find("DATA is 1001 bytes"), std::string::npos) << log.m_Lines[0];
  }

  TEMP_FOLDER temp;
  const std::string folder = SystemPath(temp.Path() / "out" / "deeper");
  std::string stored;
  const std::string block = EmbeddedBlock("big.bin", std::string(1001, 'b'));
  {
    LOG_CAPTURE log;
    EXPECT_FALSE(ExtractEmbeddedFile(block.c_str(), folder.c_str(), &stored));
    ASSERT_FALSE(log.m_Lines.empty());
    EXPECT_NE(log.m_Lines[0].find("big.bin is 1001 bytes"), std::string::npos) << log.m_Lines[0];
  }
  // Nothing was made: not the file, not even its folder.
  EXPECT_FALSE(std::filesystem::exists(temp.Path() / "out"));
  ASSERT_TRUE(ExtractEmbeddedFile(EmbeddedBlock("fits.bin", std::string(1000, 'f')).c_str(), folder.c_str(), &stored));
  EXPECT_EQ(temp.ReadFile("out/deeper/fits.bin"), std::string(1000, 'f'));
}

TEST(ObjectText, Base64Codec)
{
  const uint8_t bytes[] = {'M', 'a', 'n', 'y'};
  EXPECT_EQ(EncodeBase64(bytes, 3), "TWFu");
  EXPECT_EQ(EncodeBase64(bytes, 4), "TWFueQ");
  EXPECT_EQ(EncodeBase64(bytes, 2), "TWE");
  std::vector<uint8_t> back = DecodeBase64("TW\nFu eQ==", 10);
  EXPECT_EQ(std::string(back.begin(), back.end()), "Many");
}

TEST(ObjectText, EmbeddedFileWrittenAndExtracted)
{
  TEMP_FOLDER temp;
  std::string source = SystemPath(temp.WriteFile("in/picture.png", std::string("\x89PNG\r\n\x1a\n payload", 16)));
  OBJECT_MEMORY_WRITER writer;
  ASSERT_TRUE(writer.WriteEmbeddedFile(true, source.c_str()));
  EXPECT_FALSE(writer.WriteEmbeddedFile(false, source.c_str()));
  EXPECT_FALSE(writer.WriteEmbeddedFile(true, (source + "missing").c_str()));
  std::string text = writer.GetText();
  EXPECT_NE(text.find("<OBJECT: FileCompresssedBase64 >"), std::string::npos);
  EXPECT_LT(text.find("ExpandedSize"), text.find("FileData"));

  // The stored name here is absolute, which an extractor refuses.
  std::string stored;
  std::string folder = SystemPath(temp.Path() / "out");
  EXPECT_FALSE(ExtractEmbeddedFile(text.c_str(), folder.c_str(), &stored));

  std::string block = EmbeddedBlock("media\\image\\picture.png", std::string("\x89PNG\r\n\x1a\n payload", 16));
  ASSERT_TRUE(ExtractEmbeddedFile(block.c_str(), folder.c_str(), &stored));
  EXPECT_EQ(stored, "media\\image\\picture.png");
  EXPECT_EQ(temp.ReadFile("out/picture.png"), std::string("\x89PNG\r\n\x1a\n payload", 16));
  // An existing file at the target is left alone.
  std::string other = EmbeddedBlock("picture.png", "different");
  ASSERT_TRUE(ExtractEmbeddedFile(other.c_str(), folder.c_str(), &stored));
  EXPECT_EQ(temp.ReadFile("out/picture.png"), std::string("\x89PNG\r\n\x1a\n payload", 16));
  EXPECT_FALSE(ExtractEmbeddedFile("<OBJECT: OTHER ></OBJECT>", folder.c_str(), &stored));
}

TEST(ObjectText, EmbeddedFileNamesFromOutsideAreChecked)
{
  TEMP_FOLDER temp;
  std::string folder = SystemPath(temp.Path() / "out");
  std::string stored;
  for (const char* name : {"..\\escape.txt", "media\\..\\..\\escape.txt", "\\etc\\escape.txt", "/tmp/escape.txt",
                           "C:\\escape.txt", "media\\..", "..", "media\\"})
  {
    std::string block = EmbeddedBlock(name, "data");
    EXPECT_FALSE(ExtractEmbeddedFile(block.c_str(), folder.c_str(), &stored)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(temp.Path() / "escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(temp.Path().parent_path() / "escape.txt"));

  // Without a stored name the file is called ExtractedFilename.
  OBJECT_MEMORY_WRITER writer;
  writer.BeginObject("FileCompresssedBase64");
  writer.WriteCompressedBase64("FileData", "abc", 3);
  writer.EndObject();
  ASSERT_TRUE(ExtractEmbeddedFile(writer.GetText().c_str(), folder.c_str(), &stored));
  EXPECT_EQ(stored, "ExtractedFilename");
  EXPECT_EQ(temp.ReadFile("out/ExtractedFilename"), "abc");

  // A size that lies writes nothing.
  std::string lie = EmbeddedBlock("lie.bin", "0123456789");
  lie.replace(lie.find(">10<"), 4, ">11<");
  EXPECT_FALSE(ExtractEmbeddedFile(lie.c_str(), folder.c_str(), &stored));
  EXPECT_FALSE(std::filesystem::exists(temp.Path() / "out" / "lie.bin"));
}

TEST(ObjectText, TextFileBuffer)
{
  TEMP_FOLDER temp;
  std::string path = SystemPath(temp.WriteFile("game.txt", "hello"));
  TEXT_FILE_BUFFER buffer;
  ASSERT_NE(buffer.LoadFile(path.c_str(), true), nullptr);
  EXPECT_EQ(buffer.GetSize(), 6u);
  EXPECT_STREQ(buffer.GetData(), "hello");
  ASSERT_NE(buffer.LoadFile(path.c_str(), false), nullptr);
  EXPECT_EQ(buffer.GetSize(), 5u);
  std::string empty = SystemPath(temp.WriteFile("empty.txt", ""));
  EXPECT_EQ(buffer.LoadFile(empty.c_str(), true), nullptr);
  EXPECT_EQ(buffer.LoadFile((path + "x").c_str(), true), nullptr);

  FILEREADER_FOLDER folder(SystemPath(temp.Path()).c_str());
  ASSERT_TRUE(folder.OpenFile("game.txt"));
  ASSERT_NE(buffer.LoadFromStream(&folder, true), nullptr);
  EXPECT_STREQ(buffer.GetData(), "hello");
  EXPECT_EQ(folder.GetCurrentFileName(), nullptr); // closed
  ASSERT_TRUE(folder.OpenFile("empty.txt"));
  EXPECT_EQ(buffer.LoadFromStream(&folder, true), nullptr);
  EXPECT_EQ(folder.GetCurrentFileName(), nullptr);
}

TEST(ObjectText, OpenWritesHeaderThenText)
{
  TEMP_FOLDER temp;
  temp.WriteFile("board.sv", "old contents that must go");
  FILEWRITER_DISK disk(SystemPath(temp.Path()).c_str());
  OBJECT_WRITER writer;
  ASSERT_TRUE(writer.Open("board.sv", &disk, "Board", 5));
  EXPECT_TRUE(writer.IsIndented());
  writer.BeginObject("A");
  writer.EndObject();
  writer.GetFile()->Close();
  std::string header("\x05" "Board" "\x05\0\0\0", 10);
  EXPECT_EQ(temp.ReadFile("board.sv"), header + "\r\n<OBJECT: A >\r\n</OBJECT>");
  OBJECT_WRITER unopened;
  EXPECT_FALSE(unopened.Open("x", nullptr));
  EXPECT_FALSE(unopened.WriteAttribute("a", "b"));
}

TEST(ObjectText, BufferAndScrambledOutput)
{
  OBJECT_MEMORY_WRITER buffered;
  buffered.SetTextBuffer(true);
  buffered.WriteInt("a", 1);
  EXPECT_EQ(buffered.GetTextBuffer(), "\n<ATTR: a >1</ATTR>");
  EXPECT_EQ(buffered.GetSize(), 0u);

  OBJECT_MEMORY_WRITER scrambled;
  scrambled.SetScrambling(true, 0xEF);
  std::string text(300, 'x');
  ASSERT_TRUE(scrambled.WriteText(text.c_str()));
  std::string out = scrambled.GetText();
  ASSERT_EQ(out.size(), text.size());
  // The key walks up to its bound, turns and walks down again.
  std::vector<int> keys;
  for (char c : out)
    keys.push_back((static_cast<unsigned char>(c) ^ 'x'));
  EXPECT_EQ(keys[0], 0xEF);
  EXPECT_EQ(keys[1], 0xF0);
  EXPECT_EQ(keys[2], 0xF1);
  EXPECT_EQ(keys[3], 0xF0);
  EXPECT_EQ(keys[4], 0xEF);
}

TEST(ObjectText, MetaAttributeAndKeys)
{
  OBJECT_MEMORY_WRITER writer;
  const char* texts[] = {"ab-c", "12"};
  ASSERT_TRUE(writer.WriteMetaAttribute(texts, 2));
  std::string meta = ExtractAttribute("Meta", writer.GetText().c_str());
  EXPECT_EQ(meta.size(), 5u);
  for (char c : meta)
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)));
  OBJECT_MEMORY_WRITER again;
  again.WriteMetaAttribute(texts, 2);
  EXPECT_EQ(again.GetText(), writer.GetText());
  EXPECT_EQ(OBJECT_WRITER::DeriveScrambleKey("secret", "user").size(), 6u);
  EXPECT_NE(OBJECT_WRITER::DeriveScrambleKey("secret", "user"), OBJECT_WRITER::DeriveScrambleKey("secret", "other"));
}
