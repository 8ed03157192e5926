/*
 * Checks the tokenizer by turning short C strings into items and comparing them with tables of
 * expected strings. Tokenize runs a source to its end and passes the items through Describe, and
 * ExpectItems compares the resulting lists row by row. Show follows the same loop but joins what a
 * reader would see, so it can test decoding and escaping. The remaining tests call the name tables
 * directly or take characters from the source's stream between two items. Items and direct reads
 * share one stream position, so the order of those calls matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hypertext/html_source.h"

namespace
{

// One line per item: "<name id=value ...>" for tags ("</" closing, "?" for
// unknown names, "<!--" for comments), "&id" for entities, the word for
// texts and "_" for spaces.
std::string Describe(const HTML_ITEM& item)
{
    // GetType decides which static_cast is valid, so a new item type needs its own case here
    // before any of its fields are read.
    switch (item.GetType())
    {
    case HTML_ITEM_TAG:
    {
        const auto& tag = static_cast<const HTML_TAG&>(item);
        // Comments are handled first and printed without attributes, so their rows compare only
        // that one item was made.
        if (tag.m_Id == HTML_TAG_COMMENT)
            return tag.m_Opening ? "<!--" : "</!--";
        std::string text = tag.m_Opening ? "<" : "</";
        // An unknown tag has id -1, for which HtmlTagName returns null. Appending null to a
        // std::string is undefined, hence the test of the sign.
        text += tag.m_Id >= 0 ? HtmlTagName(tag.m_Id) : "?";
        // Attributes are printed in stored order with duplicates kept, so a row also checks order:
        // two colours give "27=red 27=blue".
        for (const HTML_ATTRIBUTE& attribute : tag.m_Attributes)
            text += " " + std::to_string(attribute.m_Id) + "=" + attribute.m_Value;
        return text + ">";
    }
    case HTML_ITEM_ENTITY: return "&" + std::to_string(static_cast<const HTML_ENTITY&>(item).m_Id);
    case HTML_ITEM_TEXT: return static_cast<const HTML_TEXT&>(item).m_Text;
    case HTML_ITEM_SPACE: return "_";
    }
    return "bad type";
}

std::vector<std::string> Tokenize(const char* text)
{
    HTML_SOURCE source(text);
    // Rewinding a source that has not been read yet must change nothing, and this also runs for
    // the null text.
    source.Rewind();
    std::vector<std::string> items;
    while (auto item = source.NextItem())
    {
        items.push_back(Describe(*item));
        // A tokenizer that stops advancing would loop for ever. The list is cut at 1001 items, so
        // such a case ends as a mismatch instead.
        if (items.size() > 1000)
            break;
    }
    return items;
}

// What a reader shows: words, entity texts and single spaces.
std::string Show(const char* text)
{
    // Tags add nothing to the result. A run of white space is one item and so one blank, which
    // means that only texts with single blanks can read back unchanged.
    HTML_SOURCE source(text);
    std::string shown;
    while (auto item = source.NextItem())
    {
        if (item->GetType() == HTML_ITEM_TEXT)
            shown += static_cast<HTML_TEXT&>(*item).m_Text;
        else if (item->GetType() == HTML_ITEM_ENTITY)
            shown += HtmlEntityText(static_cast<HTML_ENTITY&>(*item).m_Id);
        else if (item->GetType() == HTML_ITEM_SPACE)
            shown += ' ';
    }
    return shown;
}

using ITEMS = std::vector<std::string>;

struct TOKEN_CASE
{
    const char* m_Text;
    ITEMS m_Items;
};

void ExpectItems(const std::vector<TOKEN_CASE>& cases)
{
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the input in the
    // message tells which row failed.
    for (const TOKEN_CASE& c : cases)
        EXPECT_EQ(Tokenize(c.m_Text), c.m_Items) << "input: " << c.m_Text;
}

} // namespace

TEST(HtmlSource, EntityReferences)
{
    // An id of -1 stands for a name the table does not hold, including the empty name. In "AT&T
    // second" the name "T" ends at the space and consumes it, so no "_" comes before "second".
    ExpectItems({
        {"&nbsp;word", {"&67", "word"}},
        // The space that ends an unknown reference belongs to it.
        {"AT&T second", {"AT", "&-1", "second"}},
        // Other white space is left for the next item, so no word is lost.
        {"&nbsp\nword more", {"&67", "_", "word", "_", "more"}},
        {"&nbsp\tword", {"&67", "_", "word"}},
        // Names keep their case and are compared exactly.
        {"&Eacute;&eacute;&EACUTE;", {"&9", "&47", "&-1"}},
        {"AT&amp;T", {"AT", "&35", "T"}},
        // Markup and another '&' end a name, so an unended reference keeps the tag after it.
        {"&amp<b>x", {"&35", "<b>", "x"}},
        {"&lt&gt;", {"&63", "&55"}},
        {"& alone", {"&-1", "alone"}},
        {"&;x", {"&-1", "x"}},
        {"end&amp", {"end", "&35"}},
    });
}

TEST(HtmlSource, NumericReferencesMakeOneWord)
{
    // A number is reduced to one byte: 321 - 256 = 65 and -191 + 256 = 65, both 'A'. The overlong
    // number gives 0xFF, the low byte of the largest signed value. Decoded characters and the
    // plain letters after them form one text item, so "&#65;&#66;C" is a single word.
    ExpectItems({
        {"&#65;&#66;C", {"ABC"}},
        {"&#321;", {"A"}},                  // the low 8 bits
        {"&#x41;&#X62;c", {"Abc"}},         // hexadecimal, either case
        {"&#xE9;", {"\xE9"}},
        {"&#65&#66;", {"AB"}},              // without ';' the next reference still joins
        {"&#65 B", {"A", "_", "B"}},        // a space after the number ends the word
        {"&#65;x&y", {"Ax", "&-1"}},        // a named reference after the word is its own item
        {"&#65;<b>", {"A", "<b>"}},
        {"&#-191;", {"A"}},                 // read as atoi reads it
        {"&#99999999999999999999;", {"\xFF"}},
    });
}

TEST(HtmlSource, NumericReferencesNeverMakeACharacterZero)
{
    // A value whose low byte is 0 adds no character, but the item is still made: "&#256;" gives an
    // empty text. In "&#x100;&#66;" the first reference adds nothing and the second supplies "B".
    ExpectItems({
        {"&#0;x", {"x"}},
        {"&#256;", {""}},
        {"&#x;y", {"y"}},
        {"&#;", {""}},
        {"&#x100;&#66;", {"B"}},
    });
    // 512 is 2 * 256, so all three references reduce to 0. They still join into one text item,
    // after which the source is at its end.
    HTML_SOURCE source("&#0;&#x0;&#512;");
    auto item = source.NextItem();
    ASSERT_TRUE(item);
    ASSERT_EQ(item->GetType(), HTML_ITEM_TEXT);
    // The search covers the string's full length. A comparison through c_str() would stop at an
    // embedded zero and miss it.
    EXPECT_EQ(static_cast<HTML_TEXT&>(*item).m_Text.find('\0'), std::string::npos);
    EXPECT_FALSE(source.NextItem());
}

TEST(HtmlSource, EscapedCharactersReadBack)
{
    // A no-break space reads back as a plain blank. Unknown names read back as nothing, so
    // "caf&eacute; &score; &shi;" keeps just its two blanks after the word.
    EXPECT_EQ(Show("AT&amp;T says &quot;hi&quot; &lt;b&gt; &reg;&nbsp;&copy;"),
              "AT&T says \"hi\" <b> \xAE \xA9");
    EXPECT_EQ(Show("caf&eacute; &score; &shi;"), "caf\xE9  ");
    // Escaped text reads back as written, markup characters included.
    const std::string written = "</b><a href=\"x\">Q&A & 'yes' &amp;";
    // The temporary string from EscapeHtmlText lives until the end of the full expression, so its
    // c_str() stays valid during Show.
    EXPECT_EQ(Show(EscapeHtmlText(written).c_str()), written);

    // The last two rows lie just outside the table on either side and must give an empty text.
    const struct
    {
        int32_t id;
        std::string text;
    } CASES[] = {
        {HTML_ENTITY_AMP, "&"}, {HTML_ENTITY_LT, "<"},   {HTML_ENTITY_GT, ">"},  {HTML_ENTITY_QUOT, "\""},
        {HTML_ENTITY_NBSP, " "}, {HTML_ENTITY_REG, "\xAE"}, {0, "\xC6"},         {100, "\xFF"},
        {-1, ""},               {HTML_ENTITY_COUNT, ""},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(HtmlEntityText(c.id), c.text) << c.id;
}

TEST(HtmlSource, TagNamesAndAttributes)
{
    // A tag name runs to white space or '>'. An attribute name not directly followed by '=' takes
    // the next word as its value, so "nowrap width=50" stores "width=50" under nowrap, and "align
    // = center" stores "=". Attributes without a value, or not kept for that tag, are dropped. The
    // literal with "\xA0" is split before "border" because 'b' is a hexadecimal digit and would
    // extend the escape.
    ExpectItems({
        {"<BR>", {"<br>"}},
        {"<br >", {"<br>"}},
        {"<br/>", {"<?>"}},  // the '/' belongs to the name
        {"<br />", {"<br>"}}, // the '/' is a name without a value
        {"<foo a=b>", {"<?>"}},
        {"</foo a=b>", {"</?>"}},
        {"</b>", {"</b>"}},
        {"<>x</>", {"<?>", "x", "</?>"}},
        {"<o:p class=x>", {"<o:p>"}},
        {"<a href=\"HTTP://Example.COM/Page.HTML\">", {"<a 46=http://example.com/page.html>"}},
        {"<IMG SRC='Pic.BMP' ALT=Logo onclick=go()>", {"<img 101=pic.bmp 7=logo>"}},
        {"<td nowrap>", {"<td>"}},
        {"<td nowrap width=50>", {"<td 67=width=50>"}},
        {"<td href=x bgcolor=red>", {"<td 46=x 11=red>"}},
        {"<th href=x>", {"<th>"}},
        {"<p align = center>", {"<p 5==>"}},
        {"</td width=5>", {"</td 118=5>"}},
        {"<center align=x>", {"<center>"}},
        {"<font color=red color=blue size=+1>", {"<font 27=red 27=blue 99=+1>"}},
        {"<a href='a>b'>x", {"<a 46=a>b>", "x"}},
        {"<a title=\"one two\" href=x>", {"<a 109=one two 46=x>"}},
        {"<table\xA0" "border=1\xA0>", {"<table 12=1>"}},
        {"a<b>c</b>d", {"a", "<b>", "c", "</b>", "d"}},
    });
    HTML_SOURCE source("<font color=red size=2 color=blue>");
    auto item = source.NextItem();
    // ASSERT leaves the test when there is no tag, so the cast below cannot act on null or on
    // another item type.
    ASSERT_TRUE(item && item->GetType() == HTML_ITEM_TAG);
    const auto& tag = static_cast<HTML_TAG&>(*item);
    // With a repeated attribute the first one wins, and an absent one gives an empty string.
    EXPECT_EQ(tag.GetAttribute(HTML_ATTRIBUTE_COLOR), "red");
    EXPECT_EQ(tag.GetAttribute(HTML_ATTRIBUTE_SIZE), "2");
    EXPECT_EQ(tag.GetAttribute(HTML_ATTRIBUTE_FACE), "");
}

TEST(HtmlSource, Comments)
{
    // The text inside a comment makes no items, even when it holds tags. In "<!-->x-->y" the first
    // '>' does not close it, so the end is the later "-->".
    ExpectItems({
        {"<!-- note -->x", {"<!--", "x"}},
        {"<!-- a <b> c -->x", {"<!--", "x"}},
        {"<!-- a -- b --->x", {"<!--", "x"}},
        // A comment without spaces ends at its own "-->", not the next one.
        {"<!--note-->Hello<!-- more -->World", {"<!--", "Hello", "<!--", "World"}},
        {"<!---->x", {"<!--", "x"}},
        {"<!--x--y-->z", {"<!--", "z"}},
        {"<!-->x-->y", {"<!--", "y"}}, // the name's own dashes do not end it
        {"<!-- never ended <b>", {"<!--"}},
        {"<!DOCTYPE html>x", {"<?>", "x"}},
    });
}

TEST(HtmlSource, SpacesWordsAndStrays)
{
    // A stray '>' makes no item but still separates words, so "a>b" gives two texts without "_"
    // between them. Bytes above 0x7F are word characters except 0xA0. Input that ends inside a tag
    // still gives the tag with what was read so far.
    ExpectItems({
        {" \t\r\n\v\f\xA0 ", {"_"}},
        {"a>b", {"a", "b"}},
        {">>>x", {"x"}},
        {"one  two\xA0three", {"one", "_", "two", "_", "three"}},
        {"\x80\xFF", {"\x80\xFF"}},
        {"", {}},
        {nullptr, {}},
        // Ends of the text inside every kind of item.
        {"<b", {"<b>"}},
        {"<a href='x", {"<a 46=x>"}},
        {"<a href=", {"<a>"}},
        {"<a href", {"<a>"}},
        {"&", {"&-1"}},
        {"&#", {""}},
        {"<", {"<?>"}},
        {"<!--", {"<!--"}},
    });
}

TEST(HtmlSource, WhiteSpaceIsTheCLocalesAndTheNoBreakSpace)
{
    // The range starts at -1, the value the stream gives at its end, which must not count as white
    // space.
    for (int32_t c = -1; c < 256; ++c)
    {
        const bool expected = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 160;
        EXPECT_EQ(IsHtmlSpace(c), expected) << c;
    }
}

TEST(HtmlSource, Tables)
{
    // Every tag id names its row and its name finds it again.
    for (int32_t id = 0; id < HTML_TAG_COUNT; ++id)
    {
        const char* name = HtmlTagName(id);
        // The name goes on to FindHtmlTag, so a null must end the test first.
        ASSERT_NE(name, nullptr) << id;
        EXPECT_EQ(FindHtmlTag(name), id) << name;
    }
    // The loop above would still pass if rows were reordered. These fixed pairs pin the numbers
    // themselves.
    const struct
    {
        int32_t id;
        const char* name;
    } TAGS[] = {
        {0, "!--"}, {1, "a"},      {13, "body"}, {35, "h1"},  {40, "h6"},  {59, "noscript"}, {60, "object"},
        {64, "p"},  {79, "table"}, {81, "td"},   {87, "tr"},  {91, "var"}, {92, "o:p"},
    };
    for (const auto& t : TAGS)
        EXPECT_STREQ(HtmlTagName(t.id), t.name);
    EXPECT_EQ(HtmlTagName(-1), nullptr);
    EXPECT_EQ(HtmlTagName(HTML_TAG_COUNT), nullptr);
    // The lookup compares exactly and takes no prefixes. "<BR>" is found because the tokenizer
    // lowers the name first.
    EXPECT_EQ(FindHtmlTag("TD"), -1);
    EXPECT_EQ(FindHtmlTag("t"), -1);

    EXPECT_EQ(FindHtmlAttribute("abbr"), 0);
    // One of these names begins with the other, so a prefix comparison would confuse them.
    EXPECT_EQ(FindHtmlAttribute("accept-charset"), 1);
    EXPECT_EQ(FindHtmlAttribute("accept"), 2);
    EXPECT_EQ(FindHtmlAttribute("bgcolor"), HTML_ATTRIBUTE_BGCOLOR);
    EXPECT_EQ(FindHtmlAttribute("rules"), HTML_ATTRIBUTE_RULES);
    EXPECT_EQ(FindHtmlAttribute("width"), 118);
    EXPECT_EQ(FindHtmlAttribute("Width"), -1);

    // Case separates two different entities here, so entity names must not be lowered the way tag
    // names are.
    EXPECT_EQ(FindHtmlEntity("AElig"), 0);
    EXPECT_EQ(FindHtmlEntity("aelig"), 33);
    EXPECT_EQ(FindHtmlEntity("nbsp"), HTML_ENTITY_NBSP);
    EXPECT_EQ(FindHtmlEntity("reg"), HTML_ENTITY_REG);
    EXPECT_EQ(FindHtmlEntity("yuml"), 100);
    EXPECT_EQ(FindHtmlEntity("NBSP"), -1);
    EXPECT_EQ(FindHtmlEntity(""), -1);
}

TEST(HtmlSource, AttributesEachTagKeeps)
{
    // For a new row with false, use names that the tables hold. An unknown name becomes -1, which
    // is refused for any tag, so the row would test nothing.
    const struct
    {
        const char* tag;
        const char* attribute;
        bool kept;
    } CASES[] = {
        {"td", "href", true},        {"th", "href", false},     {"tr", "bgcolor", true},   {"tr", "nowrap", true},
        {"option", "selected", true}, {"optgroup", "selected", false}, {"optgroup", "label", true},
        {"center", "align", false},  {"base", "href", true},    {"base", "class", false},  {"font", "face", true},
        {"basefont", "size", true},  {"span", "align", true},   {"b", "align", false},     {"b", "style", true},
        {"img", "src", true},        {"img", "onclick", false}, {"body", "background", true}, {"table", "rules", true},
        {"link", "rel", true},       {"head", "profile", true}, {"title", "title", false}, {"var", "lang", true},
        {"!--", "class", false},     {"o:p", "class", false},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(IsHtmlAttributeAllowed(FindHtmlTag(c.tag), FindHtmlAttribute(c.attribute)), c.kept)
            << c.tag << " " << c.attribute;
    // Ids outside either table are refused instead of being used as an index.
    EXPECT_FALSE(IsHtmlAttributeAllowed(-1, HTML_ATTRIBUTE_HREF));
    EXPECT_FALSE(IsHtmlAttributeAllowed(HTML_TAG_A, -1));
    EXPECT_FALSE(IsHtmlAttributeAllowed(HTML_TAG_A, HTML_ATTRIBUTE_COUNT));
}

TEST(HtmlSource, DirectReadsOfTheStreamMixWithItems)
{
    HTML_SOURCE source("<style>h1 {color:red}</style>after");
    auto item = source.NextItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(Describe(*item), "<style>");

    // A sheet reader takes the body up to the closing tag.
    HTML_STREAM* stream = source.GetStream();
    ASSERT_NE(stream, nullptr);
    std::string body;
    // Both conditions are needed: at the end PeekCharacter gives -1, which is not '<', so the
    // first alone would never stop. The '<' itself stays unread, and the next item is therefore
    // the whole "</style>".
    while (stream->PeekCharacter() != '<' && !stream->IsAtEnd())
        body += char(stream->TakeCharacter());
    EXPECT_EQ(body, "h1 {color:red}");

    EXPECT_EQ(Describe(*source.NextItem()), "</style>");
    EXPECT_EQ(Describe(*source.NextItem()), "after");
    EXPECT_FALSE(source.NextItem());
    // The pointer taken earlier still follows the source, as the items read since then moved this
    // same stream.
    EXPECT_TRUE(stream->IsAtEnd());
    EXPECT_EQ(stream->TakeCharacter(), -1);

    source.Rewind();
    EXPECT_EQ(stream->PeekCharacter(), '<');
    stream->PutBackCharacter(); // nothing before the start
    EXPECT_EQ(stream->GetPosition(), 0u);
    EXPECT_EQ(Describe(*source.NextItem()), "<style>");
}

TEST(HtmlSource, ASourceWithoutTextYieldsNothing)
{
    // A null text leaves the source without a stream, and Rewind and NextItem must both cope with
    // that.
    HTML_SOURCE source(nullptr);
    EXPECT_EQ(source.GetStream(), nullptr);
    source.Rewind();
    EXPECT_FALSE(source.NextItem());

    std::string text = "ab";
    // The zero is added as a single char, because appending it as a C string would add nothing.
    text += '\0';
    text += "<b>cd";
    HTML_SOURCE cut(text.c_str()); // the text ends at its first NUL
    ASSERT_NE(cut.GetStream(), nullptr);
    EXPECT_EQ(cut.GetStream()->GetLength(), 2u);
}
