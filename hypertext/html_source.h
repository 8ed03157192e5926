#pragma once
// The HTML tokenizer: cuts the text of an HTML document into items, one per
// call - tags with the attributes their tag keeps, entity references, words
// and runs of white space. It knows a fixed vocabulary of tags, attributes
// and entities; anything else is passed over, nothing is an error.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Item types, as HTML_ITEM::GetType answers.
enum HTML_ITEM_TYPE : int32_t
{
    HTML_ITEM_TAG = 0,
    HTML_ITEM_ENTITY = 1,
    HTML_ITEM_TEXT = 2,
    HTML_ITEM_SPACE = 3,
};

// Tag ids the reader and the styles act on (rows of the tag table).
enum HTML_TAG_ID : int32_t
{
    HTML_TAG_UNKNOWN = -1,
    HTML_TAG_COMMENT = 0,
    HTML_TAG_A = 1,
    HTML_TAG_B = 7,
    HTML_TAG_BODY = 13,
    HTML_TAG_BR = 14,
    HTML_TAG_CENTER = 17,
    HTML_TAG_FONT = 31,
    HTML_TAG_H1 = 35,
    HTML_TAG_H2 = 36,
    HTML_TAG_H3 = 37,
    HTML_TAG_H4 = 38,
    HTML_TAG_H5 = 39,
    HTML_TAG_H6 = 40,
    HTML_TAG_HEAD = 41,
    HTML_TAG_HR = 42,
    HTML_TAG_I = 44,
    HTML_TAG_IMG = 46,
    HTML_TAG_LINK = 54,
    HTML_TAG_P = 64,
    HTML_TAG_SCRIPT = 70,
    HTML_TAG_STRONG = 75,
    HTML_TAG_STYLE = 76,
    HTML_TAG_TABLE = 79,
    HTML_TAG_TD = 81,
    HTML_TAG_TR = 87,
    HTML_TAG_U = 89,
    HTML_TAG_O_P = 92,
};

// Attribute ids the reader and the styles read (rows of the attribute table).
enum HTML_ATTRIBUTE_ID : int32_t
{
    HTML_ATTRIBUTE_UNKNOWN = -1,
    HTML_ATTRIBUTE_ALIGN = 5,
    HTML_ATTRIBUTE_BACKGROUND = 10,
    HTML_ATTRIBUTE_BGCOLOR = 11,
    HTML_ATTRIBUTE_BORDER = 12,
    HTML_ATTRIBUTE_BORDERCOLOR = 13,
    HTML_ATTRIBUTE_CELLPADDING = 14,
    HTML_ATTRIBUTE_CELLSPACING = 15,
    HTML_ATTRIBUTE_CLASS = 21,
    HTML_ATTRIBUTE_COLOR = 27,
    HTML_ATTRIBUTE_FACE = 40,
    HTML_ATTRIBUTE_HEIGHT = 45,
    HTML_ATTRIBUTE_HREF = 46,
    HTML_ATTRIBUTE_NAME = 63,
    HTML_ATTRIBUTE_REL = 90,
    HTML_ATTRIBUTE_RULES = 93,
    HTML_ATTRIBUTE_SIZE = 99,
    HTML_ATTRIBUTE_SRC = 101,
    HTML_ATTRIBUTE_STYLE = 104,
    HTML_ATTRIBUTE_VALIGN = 112,
    HTML_ATTRIBUTE_WIDTH = 118,
};

// Entity ids the reader gives text to (rows of the entity table).
enum HTML_ENTITY_ID : int32_t
{
    HTML_ENTITY_UNKNOWN = -1,
    HTML_ENTITY_AMP = 35,
    HTML_ENTITY_GT = 55,
    HTML_ENTITY_LT = 63,
    HTML_ENTITY_NBSP = 67,
    HTML_ENTITY_QUOT = 81,
    HTML_ENTITY_REG = 83,
};

constexpr int32_t HTML_TAG_COUNT = 93;
constexpr int32_t HTML_ATTRIBUTE_COUNT = 119;
constexpr int32_t HTML_ENTITY_COUNT = 101;

// The character input of one source: bytes 0 to 255 of one text up to its
// first NUL, -1 past the end. Reads never go beyond the text, and putting
// back at the start does nothing, so any mix of calls stays in bounds.
class HTML_STREAM
{
public:
    explicit HTML_STREAM(const char* text);

    // The next character without taking it, or -1 at the end.
    int32_t PeekCharacter() const;
    // Takes the next character, or answers -1 at the end.
    int32_t TakeCharacter();
    // Steps back over the last character taken.
    void PutBackCharacter();
    bool IsAtEnd() const { return m_Position >= m_Text.size(); }
    void Rewind() { m_Position = 0; }
    size_t GetPosition() const { return m_Position; }
    size_t GetLength() const { return m_Text.size(); }

private:
    std::string m_Text;
    size_t m_Position = 0;
};

class HTML_ATTRIBUTE
{
public:
    HTML_ATTRIBUTE() = default;
    HTML_ATTRIBUTE(int32_t id, std::string value) : m_Id(id), m_Value(std::move(value)) {}

    int32_t m_Id = -1;
    std::string m_Value; // lower case
};

class HTML_ITEM
{
public:
    virtual ~HTML_ITEM() = default;
    virtual int32_t GetType() const = 0;
};

class HTML_TAG : public HTML_ITEM
{
public:
    int32_t GetType() const override { return HTML_ITEM_TAG; }
    // A copy of the value of the first attribute with that id, or empty.
    std::string GetAttribute(int32_t id) const;

    int32_t m_Id = -1;
    uint8_t m_Opening = 1; // 0 for a closing tag
    std::vector<HTML_ATTRIBUTE> m_Attributes;
};

class HTML_ENTITY : public HTML_ITEM
{
public:
    int32_t GetType() const override { return HTML_ITEM_ENTITY; }

    int32_t m_Id = -1;
    std::string m_Name; // as written, for references the table does not know
};

class HTML_TEXT : public HTML_ITEM
{
public:
    int32_t GetType() const override { return HTML_ITEM_TEXT; }

    std::string m_Text; // never holds a 0 byte
};

class HTML_SPACE : public HTML_ITEM
{
public:
    int32_t GetType() const override { return HTML_ITEM_SPACE; }
};

class HTML_SOURCE
{
public:
    // The text is copied up to its first NUL; a null text gives no stream.
    explicit HTML_SOURCE(const char* text);

    // Back to the first character.
    void Rewind();
    // The next item, or null at the end (always null without a stream). The
    // style-sheet reader may read the stream directly between calls.
    std::unique_ptr<HTML_ITEM> NextItem();
    // Null for a source made from a null text.
    HTML_STREAM* GetStream() { return m_Stream.get(); }

private:
    std::unique_ptr<HTML_ITEM> ReadEntity();
    std::unique_ptr<HTML_ITEM> ReadTag();

    std::unique_ptr<HTML_STREAM> m_Stream;
};

// Reads one "name=value" pair of a tag into id and value. False when the name
// or the value is empty or the name is not in the attribute table.
bool ReadHtmlAttribute(HTML_STREAM& stream, int32_t& id, std::string& value);

// White space: the C locale's isspace, or 160 (the no-break space).
bool IsHtmlSpace(int32_t character);

// The tag table's name for an id, or null.
const char* HtmlTagName(int32_t id);
// The table ids for a name (exact comparison), or -1.
int32_t FindHtmlTag(const std::string& name);
int32_t FindHtmlAttribute(const std::string& name);
int32_t FindHtmlEntity(const std::string& name);
// Whether a tag of that id keeps an attribute of that id.
bool IsHtmlAttributeAllowed(int32_t tagId, int32_t attributeId);
// The text an entity stands for, in code page 1252: one space for "nbsp",
// the character of every other table entity that names one, and empty for
// the rest (and for -1).
std::string HtmlEntityText(int32_t id);
// Text for a document's body: '&', '<', '>' and '"' become the entities the
// reader turns back into them.
std::string EscapeHtmlText(std::string_view text);
