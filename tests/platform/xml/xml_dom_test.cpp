// The XML document layer: parsing, selecting, texts and attributes, child
// lists, saving, and what it refuses to follow.
#include "platform/xml/xml_dom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/files.h"
#include "tests/support/temp_folder.h"

namespace
{
// Gives null both when no document can be made and when the text does not parse, so callers check
// the result before using it.
std::unique_ptr<XML_DOCUMENT> Parse(const std::string& text)
{
  std::unique_ptr<XML_DOCUMENT> document = CreateXmlDocument();
  if (!document || !document->LoadXml(text.data(), text.size()))
    return nullptr;
  return document;
}

// Holds the cases the first test looks for: a value with a trailing blank, one that is only a
// blank, an empty one, and a child list with line breaks and a comment that must not be counted.
const char* const SCRIPT = "<?xml version=\"1.0\"?>\r\n"
                           "<Script>\r\n"
                           "  <Properties><Text>Hello there</Text><AudioSource>TTS </AudioSource>"
                           "<Blank> </Blank><Empty></Empty></Properties>\r\n"
                           "  <Events>\r\n"
                           "    <!-- a comment is not an event -->\r\n"
                           "    <Event Id=\"5\" Time=\"10\"/>\r\n"
                           "    <Other Id=\"8\"/>\r\n"
                           "    <Event Id=\"2\"/>\r\n"
                           "  </Events>\r\n"
                           "</Script>\r\n";
} // namespace

TEST(XmlDom, SelectsElementsAndReadsTextsAndAttributes)
{
  auto document = Parse(SCRIPT);
  ASSERT_TRUE(document);
  EXPECT_FALSE(document->SelectSingleNode("script")); // names keep their case
  XML_ELEMENT script = document->SelectSingleNode("Script");
  ASSERT_TRUE(script);
  EXPECT_EQ(script.GetName(), "Script");
  XML_ELEMENT properties = script.SelectSingleNode("Properties");
  ASSERT_TRUE(properties);
  EXPECT_FALSE(properties.SelectSingleNode("Missing"));

  // Values keep their blanks, even a blank alone.
  EXPECT_EQ(properties.SelectSingleNode("Text").GetText(), "Hello there");
  EXPECT_EQ(properties.SelectSingleNode("AudioSource").GetText(), "TTS ");
  EXPECT_EQ(properties.SelectSingleNode("Blank").GetText(), " ");
  EXPECT_EQ(properties.SelectSingleNode("Empty").GetText(), "");

  XML_NODE_LIST events = script.SelectSingleNode("Events").GetChildNodes();
  // Two Event elements and one Other; the comment and the blanks between them are left out.
  EXPECT_EQ(events.GetLength(), 3);
  std::vector<std::string> names;
  std::string value;
  // The end of the list is an element that tests false. The position stays there until Reset, as
  // the next calls check.
  for (XML_ELEMENT event = events.NextNode(); event; event = events.NextNode())
    names.push_back(event.GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"Event", "Other", "Event"}));
  EXPECT_FALSE(events.NextNode());
  events.Reset();
  XML_ELEMENT first = events.NextNode();
  ASSERT_TRUE(first.GetAttribute("Time", value));
  EXPECT_EQ(value, "10");
  EXPECT_FALSE(first.GetAttribute("Length", value));
  EXPECT_FALSE(first.GetAttribute("time", value));
  // A list made without a document behaves as an empty one.
  EXPECT_EQ(XML_NODE_LIST().GetLength(), 0);
  EXPECT_FALSE(XML_NODE_LIST().NextNode());
}

TEST(XmlDom, TextOfAnElementGathersItsDescendantsAndDecodesReferences)
{
  auto document = Parse("<a>one <b>two <c>three</c></b><![CDATA[ <four> ]]>&lt;&amp;&#65;&#x42;</a>");
  ASSERT_TRUE(document);
  // In document order: the texts of a, b and c give "one two three", the CDATA section adds the
  // word four with its angle brackets as plain text, and the references add a less-than sign, an
  // ampersand, then character 65 (A) and 0x42 = 66 (B).
  EXPECT_EQ(document->SelectSingleNode("a").GetText(), "one two three <four> <&AB");
}

TEST(XmlDom, TextsThatDoNotParseFailAndLeaveTheDocumentEmpty)
{
  const char* const broken[] = {
      "",
      "   ",
      "just text",
      "<Script><Events></Script>",
      "<Script><Events>",
      "<Script a=\"1></Script>",
      "<Script></Script><",
  };
  for (const char* text : broken)
  {
    auto document = CreateXmlDocument();
    // A document that loads comes first (the text is 9 characters long), so the check after the
    // broken text shows that the old content was dropped, not kept.
    ASSERT_TRUE(document->LoadXml("<Script/>", 9));
    EXPECT_FALSE(document->LoadXml(text, std::string(text).size())) << text;
    EXPECT_FALSE(document->SelectSingleNode("Script")) << text;
  }
  EXPECT_FALSE(CreateXmlDocument()->LoadXml(nullptr, 0));
}

TEST(XmlDom, DoctypeIsSkippedAndItsEntitiesAreNeverExpanded)
{
  TEMP_FOLDER temp;
  const std::string secret = (temp.Path() / "secret.txt").string();
  // The file really exists, so an entity that was followed would put its content in the text and
  // break the comparison.
  temp.WriteFile("secret.txt", "SECRET");
  const std::string text = "<!DOCTYPE Script [\n"
                           "  <!ENTITY inner \"expanded\">\n"
                           "  <!ENTITY outside SYSTEM \"file://" + secret + "\">\n"
                           "  <!ENTITY % remote SYSTEM \"http://127.0.0.1:1/x.dtd\"> %remote;\n"
                           "]>\n"
                           "<Script><Properties><Text>&inner;&outside;&undeclared; &amp;</Text></Properties></Script>";
  auto document = Parse(text);
  ASSERT_TRUE(document);
  // References to the declared, outside and undeclared entities stay as written; only the built-in
  // one for the ampersand is decoded.
  EXPECT_EQ(document->SelectSingleNode("Script").SelectSingleNode("Properties").SelectSingleNode("Text").GetText(),
            "&inner;&outside;&undeclared; &");
}

TEST(XmlDom, BytesComeBackAsTheyWereWritten)
{
  // Every byte is the character of its code: 8-bit text and UTF-8 alike
  // read back unchanged, and a character beyond 8 bits reads as '?'.
  std::string text = "<Script a=\"\xE9\x80\"><Text>caf\xE9 \xC3\xA9 \x9F&#x263A;</Text></Script>";
  auto document = Parse(text);
  ASSERT_TRUE(document);
  XML_ELEMENT script = document->SelectSingleNode("Script");
  // 0xC3 0xA9 stays two characters and is not joined into one; U+263A is above 0xFF and becomes
  // '?'.
  EXPECT_EQ(script.SelectSingleNode("Text").GetText(), "caf\xE9 \xC3\xA9 \x9F?");
  std::string value;
  ASSERT_TRUE(script.GetAttribute("a", value));
  EXPECT_EQ(value, "\xE9\x80");

  // Attributes visited in order, in the same form, until the visitor stops.
  auto document2 = Parse("<e a=\"1\" b=\"caf\xE9\" c=\"3\"/>");
  ASSERT_TRUE(document2);
  std::vector<std::string> seen;
  document2->SelectSingleNode("e").VisitAttributes(
      [](void* user, const char* name, const char* text) {
        auto* list = static_cast<std::vector<std::string>*>(user);
        list->push_back(std::string(name) + "=" + text);
        // After a=1 the list holds 1 and the visit goes on; after b it holds 2, so the visitor
        // returns false and c is never visited.
        return list->size() < 2;
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "b=caf\xE9"}));

  // Set, saved and read again the same.
  ASSERT_TRUE(script.SelectSingleNode("Text").SetText("na\xEFve <&> \xFF"));
  std::string saved;
  ASSERT_TRUE(document->SaveToText(saved));
  // rfind with position 0 only matches at the start, so the declaration must come first.
  // ISO-8859-1 fits because there each byte is the character of its code.
  EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 0), 0u);
  EXPECT_NE(saved.find("na\xEFve &lt;&amp;&gt; \xFF"), std::string::npos);
  auto again = Parse(saved);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->SelectSingleNode("Script").SelectSingleNode("Text").GetText(), "na\xEFve <&> \xFF");
}

TEST(XmlDom, SetTextReplacesEverythingInTheElement)
{
  auto document = Parse("<Script><Text>a<b>c</b>d<!-- x --></Text><Next/></Script>");
  ASSERT_TRUE(document);
  XML_ELEMENT script = document->SelectSingleNode("Script");
  XML_ELEMENT element = script.SelectSingleNode("Text");
  ASSERT_TRUE(element.SetText("new"));
  EXPECT_EQ(element.GetText(), "new");
  EXPECT_FALSE(element.SelectSingleNode("b"));
  ASSERT_TRUE(element.SetText(""));
  EXPECT_EQ(element.GetText(), "");
  // Only the inside of Text is replaced, so the sibling after it is still found.
  EXPECT_TRUE(script.SelectSingleNode("Next"));
  EXPECT_FALSE(XML_ELEMENT().SetText("x"));
  EXPECT_FALSE(element.SetText(nullptr));
}

TEST(XmlDom, DeepNestingIsWalkedWithoutRecursion)
{
  // Parsing, reading, saving and replacing each meet 200000 nested elements; a function that
  // called itself once per level could run out of stack.
  const int depth = 200000;
  std::string text = "<Script><Text>";
  for (int i = 0; i < depth; ++i)
    text += "<a>";
  text += "x";
  for (int i = 0; i < depth; ++i)
    text += "</a>";
  text += "</Text></Script>";
  auto document = Parse(text);
  ASSERT_TRUE(document);
  XML_ELEMENT element = document->SelectSingleNode("Script").SelectSingleNode("Text");
  EXPECT_EQ(element.GetText(), "x");
  std::string saved;
  EXPECT_TRUE(document->SaveToText(saved));
  // The opening and closing tags of one level take 3 + 4 = 7 characters, so the saved text must
  // exceed 200000 * 7 = 1400000.
  EXPECT_GT(saved.size(), size_t(depth) * 7);
  ASSERT_TRUE(element.SetText("flat"));
  EXPECT_EQ(element.GetText(), "flat");
}

TEST(XmlDom, SavesToAFileByTheSystemPath)
{
  TEMP_FOLDER temp;
  auto document = Parse("<Script><Properties><Text>old</Text></Properties></Script>");
  ASSERT_TRUE(document);
  ASSERT_TRUE(document->SelectSingleNode("Script").SelectSingleNode("Properties").SelectSingleNode("Text").SetText("new"));
  // Save takes the path in the form ToSystemPath gives, joined with backslashes; reading back
  // through the temporary folder proves that the file landed there.
  const std::string folder = ToSystemPath(temp.Path().string());
  ASSERT_TRUE(document->Save((folder + "\\saved.tsf").c_str()));
  auto again = Parse(temp.ReadFile("saved.tsf"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->SelectSingleNode("Script").SelectSingleNode("Properties").SelectSingleNode("Text").GetText(), "new");
  // Missing folders are not made on the way, so the save fails.
  EXPECT_FALSE(document->Save((folder + "\\missing\\saved.tsf").c_str()));
  EXPECT_FALSE(document->Save(""));
}
