/*
 * Splits HTML text into items, one for each call of NextItem: words, runs of white space,
 * references and tags. The next character in the stream chooses the reader. Names of tags,
 * attributes and entities become ids through constant tables, and a set of bits built at compile
 * time decides which attributes a tag keeps. The state between calls is the position in the
 * stream, so each reader must leave it just behind what it used. Names and attribute values of
 * tags are lowered on the way; words keep their case.
 */
#include "hypertext/html_source.h"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>

namespace
{

// ---------------------------------------------------------------------------
// The vocabulary

struct TAG_ROW
{
    std::string_view m_Name;
    // Stored, not taken from the row number, because the row of "o:p" does not match its id.
    int32_t m_Id;
};

// Ordered by name in byte order for the binary search; "o:p" came late and
// keeps the id after the others.
constexpr TAG_ROW TAG_TABLE[HTML_TAG_COUNT] = {
    {"!--", 0},       {"a", 1},         {"abbr", 2},      {"acronym", 3},   {"address", 4},   {"applet", 5},
    {"area", 6},      {"b", 7},         {"base", 8},      {"basefont", 9},  {"bdo", 10},      {"big", 11},
    {"blockquote", 12}, {"body", 13},   {"br", 14},       {"button", 15},   {"caption", 16},  {"center", 17},
    {"cite", 18},     {"code", 19},     {"col", 20},      {"colgroup", 21}, {"dd", 22},       {"del", 23},
    {"dfn", 24},      {"dir", 25},      {"div", 26},      {"dl", 27},       {"dt", 28},       {"em", 29},
    {"fieldset", 30}, {"font", 31},     {"form", 32},     {"frame", 33},    {"frameset", 34}, {"h1", 35},
    {"h2", 36},       {"h3", 37},       {"h4", 38},       {"h5", 39},       {"h6", 40},       {"head", 41},
    {"hr", 42},       {"html", 43},     {"i", 44},        {"iframe", 45},   {"img", 46},      {"input", 47},
    {"ins", 48},      {"isindex", 49},  {"kbd", 50},      {"label", 51},    {"legend", 52},   {"li", 53},
    {"link", 54},     {"map", 55},      {"menu", 56},     {"meta", 57},     {"noframes", 58}, {"noscript", 59},
    {"o:p", 92},      {"object", 60},   {"ol", 61},       {"optgroup", 62}, {"option", 63},   {"p", 64},
    {"param", 65},    {"pre", 66},      {"q", 67},        {"s", 68},        {"samp", 69},     {"script", 70},
    {"select", 71},   {"small", 72},    {"span", 73},     {"strike", 74},   {"strong", 75},   {"style", 76},
    {"sub", 77},      {"sup", 78},      {"table", 79},    {"tbody", 80},    {"td", 81},       {"textarea", 82},
    {"tfoot", 83},    {"th", 84},       {"thead", 85},    {"title", 86},    {"tr", 87},       {"tt", 88},
    {"u", 89},        {"ul", 90},       {"var", 91},
};

// Row numbers are the ids; the order is not alphabetical ("accept-charset"
// precedes "accept"), so names are found by a plain scan.
constexpr std::string_view ATTRIBUTE_TABLE[HTML_ATTRIBUTE_COUNT] = {
    "abbr",         "accept-charset", "accept",     "accesskey",   "action",      "align",       "alink",
    "alt",          "archive",        "axis",       "background",  "bgcolor",     "border",      "bordercolor",
    "cellpadding",  "cellspacing",    "char",       "charoff",     "charset",     "checked",     "cite",
    "class",        "classid",        "clear",      "code",        "codebase",    "codetype",    "color",
    "cols",         "colspan",        "compact",    "content",     "coords",      "data",        "datetime",
    "declare",      "defer",          "dir",        "disabled",    "enctype",     "face",        "for",
    "frame",        "frameborder",    "headers",    "height",      "href",        "hreflang",    "hspace",
    "http-equiv",   "id",             "ismap",      "label",       "lang",        "language",    "link",
    "longdesc",     "marginheight",   "marginwidth", "maxlength",  "media",       "method",      "multiple",
    "name",         "nohref",         "noresize",   "noshade",     "nowrap",      "object",      "onblur",
    "onchange",     "onclick",        "ondblclick", "onfocus",     "onkeydown",   "onkeypress",  "onkeyup",
    "onload",       "onmousedown",    "onmousemove", "onmouseout", "onmouseover", "onmouseup",   "onreset",
    "onselect",     "onsubmit",       "onunload",   "profile",     "prompt",      "readonly",    "rel",
    "rows",         "rowspan",        "rules",      "scheme",      "scope",       "scrolling",   "selected",
    "shape",        "size",           "span",       "src",         "standby",     "start",       "style",
    "summary",      "tabindex",       "target",     "text",        "title",       "type",        "usemap",
    "valign",       "value",          "valuetype",  "version",     "vlink",       "vspace",      "width",
};

struct ENTITY_ROW
{
    std::string_view m_Name;
    uint8_t m_Character; // code page 1252; 0 for names that stand for nothing
};

// Ordered by name in byte order (capitals first); the row number is the id.
constexpr ENTITY_ROW ENTITY_TABLE[HTML_ENTITY_COUNT] = {
    {"AElig", 0xC6},  {"Aacute", 0xC1}, {"Acirc", 0xC2},  {"Agrave", 0xC0}, {"Aring", 0xC5},  {"Atilde", 0xC3},
    {"Auml", 0xC4},   {"Ccedil", 0xC7}, {"ETH", 0xD0},    {"Eacute", 0xC9}, {"Ecirc", 0xCA},  {"Egrave", 0xC8},
    {"Euml", 0xCB},   {"Iacute", 0xCD}, {"Icirc", 0xCE},  {"Igrave", 0xCC}, {"Iuml", 0xCF},   {"Ntilde", 0xD1},
    {"Oacute", 0xD3}, {"Ocirc", 0xD4},  {"Ograve", 0xD2}, {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"Ouml", 0xD6},
    {"THORN", 0xDE},  {"Uacute", 0xDA}, {"Ucirc", 0xDB},  {"Ugrave", 0xD9}, {"Uuml", 0xDC},   {"Yacute", 0xDD},
    {"aacute", 0xE1}, {"acirc", 0xE2},  {"acute", 0xB4},  {"aelig", 0xE6},  {"agrave", 0xE0}, {"amp", '&'},
    {"aring", 0xE5},  {"atilde", 0xE3}, {"auml", 0xE4},   {"brvbar", 0xA6}, {"ccedil", 0xE7}, {"cedil", 0xB8},
    {"cent", 0xA2},   {"copy", 0xA9},   {"curren", 0xA4}, {"deg", 0xB0},    {"divide", 0xF7}, {"eacute", 0xE9},
    {"ecirc", 0xEA},  {"egrave", 0xE8}, {"eth", 0xF0},    {"euml", 0xEB},   {"frac12", 0xBD}, {"frac14", 0xBC},
    {"frac34", 0xBE}, {"gt", '>'},      {"iacute", 0xED}, {"icirc", 0xEE},  {"iexcl", 0xA1},  {"igrave", 0xEC},
    {"iquest", 0xBF}, {"iuml", 0xEF},   {"laquo", 0xAB},  {"lt", '<'},      {"macr", 0xAF},   {"micro", 0xB5},
    {"middot", 0xB7}, {"nbsp", ' '},    {"not", 0xAC},    {"ntilde", 0xF1}, {"oacute", 0xF3}, {"ocirc", 0xF4},
    {"ograve", 0xF2}, {"ordf", 0xAA},   {"ordm", 0xBA},   {"oslash", 0xF8}, {"otilde", 0xF5}, {"ouml", 0xF6},
    {"para", 0xB6},   {"plusmn", 0xB1}, {"pound", 0xA3},  {"quot", '"'},    {"raquo", 0xBB},  {"reg", 0xAE},
    {"score", 0},     {"sect", 0xA7},   {"shi", 0},       {"sup1", 0xB9},   {"sup2", 0xB2},   {"sup3", 0xB3},
    {"szlig", 0xDF},  {"thorn", 0xFE},  {"times", 0xD7},  {"uacute", 0xFA}, {"ucirc", 0xFB},  {"ugrave", 0xF9},
    {"uml", 0xA8},    {"uuml", 0xFC},   {"yacute", 0xFD}, {"yen", 0xA5},    {"yuml", 0xFF},
};

// lower_bound gives the first row not below the name, so equality still has to be tested. "foo"
// lands on "form" and gives -1; "o:p" finds its own row and gives 92. The comparison is by exact
// bytes, so the name must already be in lower case.
constexpr int32_t LookUpTag(std::string_view name)
{
    const auto* end = std::end(TAG_TABLE);
    const auto* row = std::lower_bound(std::begin(TAG_TABLE), end, name,
                                       [](const TAG_ROW& a, std::string_view b) { return a.m_Name < b; });
    return row != end && row->m_Name == name ? row->m_Id : -1;
}

constexpr int32_t LookUpAttribute(std::string_view name)
{
    for (int32_t id = 0; id < HTML_ATTRIBUTE_COUNT; ++id)
        if (ATTRIBUTE_TABLE[id] == name)
            return id;
    return -1;
}

// The case of the name counts here, since "Eacute" and "eacute" are different characters. An
// unknown name gives -1.
constexpr int32_t LookUpEntity(std::string_view name)
{
    const auto* end = std::end(ENTITY_TABLE);
    const auto* row = std::lower_bound(std::begin(ENTITY_TABLE), end, name,
                                       [](const ENTITY_ROW& a, std::string_view b) { return a.m_Name < b; });
    return row != end && row->m_Name == name ? int32_t(row - std::begin(ENTITY_TABLE)) : -1;
}

// Calls visit for every space-separated word of a list.
template <class VISIT> constexpr void ForEachWord(std::string_view list, VISIT visit)
{
    size_t start = 0;
    while (start < list.size())
    {
        // The last word has no space behind it; min turns the npos of that search into the end of
        // the list. An empty list makes no call, and neither does the gap between two spaces.
        const size_t space = std::min(list.find(' ', start), list.size());
        if (space > start)
            visit(list.substr(start, space - start));
        start = space + 1;
    }
}

// The attributes each tag keeps, by groups of tags with the same set.
struct ALLOWED_ROW
{
    // Words separated by spaces, as ForEachWord splits them; their order within a row has no
    // effect.
    std::string_view m_Tags;
    std::string_view m_Attributes;
};

// A list spread over several literals is joined without a separator, so each piece but the last
// must end with a space: "samp" and "small" would otherwise become one unknown word and
// CheckTables would stop the build. The cell tag has a row apart from "th tr" because it also
// keeps "href", which the reader uses for cell links.
constexpr ALLOWED_ROW ALLOWED_TABLE[] = {
    {"abbr acronym address b bdo big cite code dd dfn dir dl dt em fieldset i kbd menu noframes noscript q s samp "
     "small strike strong sub sup tt u var",
     "class dir id lang style title"},
    {"caption div h1 h2 h3 h4 h5 h6 p span", "align class dir id lang style title"},
    {"tbody tfoot thead", "align char charoff class dir id lang style title valign"},
    {"basefont font", "class color dir face id lang size style title"},
    {"col colgroup", "class dir id lang span style title width"},
    {"del ins", "cite class datetime dir id lang style title"},
    {"th tr",
     "abbr align axis bgcolor char charoff class colspan dir headers height id lang nowrap rowspan scope style title "
     "valign width"},
    {"td",
     "abbr align axis bgcolor char charoff class colspan dir headers height id lang nowrap rowspan scope style title "
     "valign width href"},
    {"a", "accesskey charset class coords dir href hreflang id name rel shape style tabindex target title type"},
    {"applet", "align alt archive class code codebase height hspace id name object style title vspace width"},
    {"area", "accesskey alt class coords dir href id lang name nohref shape style tabindex target title"},
    {"base", "href target"},
    {"blockquote", "cite class dir id lang style title"},
    {"body", "alink background bgcolor class dir id lang link style text title vlink"},
    {"br", "class clear id style title"},
    {"button", "accesskey class dir disabled id lang name style tabindex title type value"},
    {"center", ""},
    {"form", "accept accept-charset action class dir enctype id lang method style target title"},
    {"frame", "class frameborder id longdesc marginheight marginwidth name noresize scrolling src style target title"},
    {"frameset", "class cols id rows style title"},
    {"head", "dir lang profile"},
    {"hr", "align class dir id lang noshade size style title width"},
    {"html", "dir lang version"},
    {"iframe",
     "align class frameborder height id longdesc marginheight marginwidth name scrolling src style target title width"},
    {"img", "align alt border class dir height hspace id ismap lang longdesc src style title usemap vspace width"},
    {"input",
     "accept accesskey align alt checked class dir disabled id lang maxlength name readonly size src style tabindex "
     "title type usemap value"},
    {"isindex", "class dir id lang prompt style title"},
    {"label", "accesskey class dir for id lang style title"},
    {"legend", "accesskey align class dir id lang style title"},
    {"li", "class compact dir id lang style title type value"},
    {"link", "charset class dir href hreflang id lang media rel style target title type"},
    {"map", "class dir id lang name style title"},
    {"meta", "content dir http-equiv lang name scheme"},
    {"object",
     "align archive border class classid codebase codetype data declare dir height hspace id lang name standby style "
     "tabindex title type usemap vspace width"},
    {"ol", "class compact dir id lang start style title type"},
    {"optgroup", "class dir disabled id label lang style title"},
    {"option", "class dir disabled id label lang style title selected value"},
    {"param", "id name type value valuetype"},
    {"pre", "class dir id lang style title width"},
    {"script", "charset defer language src type"},
    {"select", "class dir disabled id lang multiple name size style tabindex title"},
    {"style", "dir lang media title type"},
    {"table",
     "align bgcolor border bordercolor cellpadding cellspacing class dir frame id lang rules style summary title width"},
    {"textarea", "class cols dir disabled id lang name readonly rows style tabindex title"},
    {"title", "dir lang"},
    {"ul", "class compact dir id lang style title type"},
};

// One bit for each attribute id, with room for ids 0 to 127. Neither method checks its argument,
// so callers must bring an id in range.
struct ATTRIBUTE_SET
{
    uint64_t m_Bits[2] = {0, 0};

    // The "width" attribute has id 118 and lands in word 1 (118 / 64), bit 54 (118 % 64).
    constexpr void Add(int32_t id) { m_Bits[id / 64] |= uint64_t(1) << (id % 64); }
    constexpr bool Holds(int32_t id) const { return (m_Bits[id / 64] >> (id % 64)) & 1; }
};

// Turns the word lists into one set for each tag id. Names that are not in the vocabulary are
// skipped here; CheckTables is what makes them an error.
constexpr std::array<ATTRIBUTE_SET, HTML_TAG_COUNT> BuildAllowedSets()
{
    std::array<ATTRIBUTE_SET, HTML_TAG_COUNT> sets{};
    for (const ALLOWED_ROW& row : ALLOWED_TABLE)
        ForEachWord(row.m_Tags, [&](std::string_view tag) {
            const int32_t tagId = LookUpTag(tag);
            ForEachWord(row.m_Attributes, [&](std::string_view attribute) {
                const int32_t id = LookUpAttribute(attribute);
                if (tagId >= 0 && id >= 0)
                    sets[size_t(tagId)].Add(id);
            });
        });
    return sets;
}

// Built by the compiler, so the question whether a tag keeps an attribute costs one bit test at
// run time.
constexpr std::array<ATTRIBUTE_SET, HTML_TAG_COUNT> ALLOWED_SETS = BuildAllowedSets();

// The tables as the vocabulary defines them: sorted where they are searched,
// every allowed-attribute row naming real tags and attributes, and exactly
// one row for each tag from 1 to 91.
constexpr bool CheckTables()
{
    // The strict comparison refuses a repeated name as well as a wrong order; the binary search
    // depends on both being absent.
    for (size_t i = 1; i < std::size(TAG_TABLE); ++i)
        if (!(TAG_TABLE[i - 1].m_Name < TAG_TABLE[i].m_Name))
            return false;
    for (size_t i = 1; i < std::size(ENTITY_TABLE); ++i)
        if (!(ENTITY_TABLE[i - 1].m_Name < ENTITY_TABLE[i].m_Name))
            return false;
    std::array<int32_t, HTML_TAG_COUNT> rows{};
    bool known = true;
    for (const ALLOWED_ROW& row : ALLOWED_TABLE)
    {
        ForEachWord(row.m_Tags, [&](std::string_view tag) {
            const int32_t id = LookUpTag(tag);
            // The comment tag (0) and "o:p" (92) may not appear in the table, so their sets stay
            // empty and they keep no attributes.
            if (id < 1 || id > 91)
                known = false;
            else
                ++rows[size_t(id)];
        });
        ForEachWord(row.m_Attributes, [&](std::string_view attribute) {
            if (LookUpAttribute(attribute) < 0)
                known = false;
        });
    }
    for (int32_t id = 1; id <= 91; ++id)
        if (rows[size_t(id)] != 1)
            return false;
    return known;
}

static_assert(CheckTables());
// These tie the constants of the header to the tables. Attribute and entity ids are row numbers,
// so a row inserted in the middle shifts the ids behind it, and the checks catch this for the
// names listed.
static_assert(LookUpTag("o:p") == HTML_TAG_O_P && LookUpTag("td") == HTML_TAG_TD && LookUpTag("u") == HTML_TAG_U);
static_assert(LookUpAttribute("width") == HTML_ATTRIBUTE_WIDTH && LookUpAttribute("src") == HTML_ATTRIBUTE_SRC);
static_assert(LookUpEntity("nbsp") == HTML_ENTITY_NBSP && LookUpEntity("reg") == HTML_ENTITY_REG &&
              LookUpEntity("quot") == HTML_ENTITY_QUOT && LookUpEntity("amp") == HTML_ENTITY_AMP);

// ---------------------------------------------------------------------------
// Reading

// The "C" locale's tolower, whatever locale the process runs in.
char LowerCase(int32_t character)
{
    // Only the 26 capitals change; bytes from 128 up pass through as they are.
    if (character >= 'A' && character <= 'Z')
        character += 'a' - 'A';
    return char(character);
}

// The nothrow form gives null when memory runs out. NextItem hands that null on, and its caller
// takes it for the end of the text.
template <class T> std::unique_ptr<T> MakeItem()
{
    return std::unique_ptr<T>(new (std::nothrow) T);
}

void SkipSpace(HTML_STREAM& stream)
{
    while (IsHtmlSpace(stream.PeekCharacter()))
        stream.TakeCharacter();
}

// The name of a reference after its '&', in its own case. Markup and another
// '&' end it too, so a reference without ';' cannot swallow a tag.
std::string ReadReferenceName(HTML_STREAM& stream)
{
    std::string name;
    for (;;)
    {
        const int32_t c = stream.PeekCharacter();
        // The character that ends the name stays in the stream. At the end of the text, or
        // directly before one of these characters, the name may be empty.
        if (c < 0 || IsHtmlSpace(c) || c == ';' || c == '>' || c == '<' || c == '&')
            return name;
        name += char(stream.TakeCharacter());
    }
}

// The character of a numeric reference ("#65", "#x41"): the low 8 bits of
// its number, decimal read as atoi reads it, hexadecimal after 'x'.
uint8_t ReferenceCharacter(std::string_view name)
{
    // Unsigned, so a long number wraps without harm to the low 8 bits: "#321" gives 321 - 256 =
    // 65, the same as "#65" and "#x41".
    uint32_t value = 0;
    size_t i = 1; // after the '#'
    if (i < name.size() && (name[i] == 'x' || name[i] == 'X'))
    {
        for (++i; i < name.size(); ++i)
        {
            const char c = LowerCase(uint8_t(name[i]));
            if (c >= '0' && c <= '9')
                value = value * 16 + uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                value = value * 16 + uint32_t(c - 'a' + 10);
            else
                break;
        }
        return uint8_t(value);
    }
    // A sign is accepted as atoi accepts one, and subtracting from 0 wraps: "#-191" gives 256 -
    // 191 = 65. No digits at all give 0.
    bool negative = false;
    if (i < name.size() && (name[i] == '+' || name[i] == '-'))
        negative = name[i++] == '-';
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
        value = value * 10 + uint32_t(name[i] - '0'); // wraps: only the low bits count
    return uint8_t(negative ? 0u - value : value);
}

// A ';' ending a reference belongs to it; anything else that stopped the
// name is left for the next item.
void TakeReferenceEnd(HTML_STREAM& stream)
{
    if (stream.PeekCharacter() == ';')
        stream.TakeCharacter();
}

} // namespace

// ---------------------------------------------------------------------------
// The stream and the items

HTML_STREAM::HTML_STREAM(const char* text) : m_Text(text ? text : "")
{
}

// Bytes come back as 0 to 255, so -1 for the end cannot be confused with a character. Without the
// cast to uint8_t, byte 0xFF could look like the end where char is signed.
int32_t HTML_STREAM::PeekCharacter() const
{
    return IsAtEnd() ? -1 : int32_t(uint8_t(m_Text[m_Position]));
}

int32_t HTML_STREAM::TakeCharacter()
{
    return IsAtEnd() ? -1 : int32_t(uint8_t(m_Text[m_Position++]));
}

// Undoes one TakeCharacter that gave a character. After a take that returned -1 it would step back
// over a character already used.
void HTML_STREAM::PutBackCharacter()
{
    if (m_Position > 0)
        --m_Position;
}

// The first of several attributes with the same id wins. ReadTag stores no empty values, so for
// its tags an empty result means that the attribute is absent.
std::string HTML_TAG::GetAttribute(int32_t id) const
{
    for (const HTML_ATTRIBUTE& attribute : m_Attributes)
        if (attribute.m_Id == id)
            return attribute.m_Value;
    return {};
}

// ---------------------------------------------------------------------------
// The source

HTML_SOURCE::HTML_SOURCE(const char* text)
{
    if (text)
        m_Stream = std::make_unique<HTML_STREAM>(text);
}

void HTML_SOURCE::Rewind()
{
    if (m_Stream)
        m_Stream->Rewind();
}

// Gives the next item, or null at the end of the text, without a text or when memory runs out.
// White space of any length becomes one item. A word runs up to white space, '&' or an angle
// bracket, which stays for the next call.
std::unique_ptr<HTML_ITEM> HTML_SOURCE::NextItem()
{
    if (!m_Stream)
        return nullptr;
    HTML_STREAM& stream = *m_Stream;
    // Stray ends of tags are dropped.
    while (stream.PeekCharacter() == '>')
        stream.TakeCharacter();
    const int32_t next = stream.PeekCharacter();
    if (next < 0)
        return nullptr;
    if (next == '&')
        return ReadEntity();
    if (next == '<')
        return ReadTag();
    if (IsHtmlSpace(next))
    {
        auto space = MakeItem<HTML_SPACE>();
        SkipSpace(stream);
        return space;
    }
    auto text = MakeItem<HTML_TEXT>();
    if (!text)
        return nullptr;
    for (;;)
    {
        const int32_t c = stream.PeekCharacter();
        if (c < 0 || IsHtmlSpace(c) || c == '&' || c == '<' || c == '>')
            break;
        text->m_Text += char(stream.TakeCharacter());
    }
    return text;
}

// A named reference becomes an entity item that holds its id. A numeric one becomes text at once,
// because its character is known from the number alone.
std::unique_ptr<HTML_ITEM> HTML_SOURCE::ReadEntity()
{
    HTML_STREAM& stream = *m_Stream;
    stream.TakeCharacter(); // '&'
    std::string name = ReadReferenceName(stream);
    if (name.empty() || name[0] != '#')
    {
        auto entity = MakeItem<HTML_ENTITY>();
        if (!entity)
            return nullptr;
        // An unknown name gives id -1 and still makes an item; its text is kept in m_Name. The
        // lookup has to come before the name is moved away.
        entity->m_Id = FindHtmlEntity(name);
        entity->m_Name = std::move(name);
        // A space after the name ends the reference as a ';' does.
        if (stream.PeekCharacter() == ' ')
            stream.TakeCharacter();
        else
            TakeReferenceEnd(stream);
        return entity;
    }

    // Numeric references become text, joined with the references and
    // letters that follow them directly into one word. A character 0 is
    // never made: it would end the word for every reader after us.
    auto text = MakeItem<HTML_TEXT>();
    if (!text)
        return nullptr;
    // Each turn adds one numeric reference and the letters behind it: "&#72;ello&#33;" gives 'H',
    // then "ello", then '!', all in one item "Hello!". White space, an angle bracket or the end of
    // the text finishes the word.
    for (;;)
    {
        const uint8_t character = ReferenceCharacter(name);
        if (character != 0)
            text->m_Text += char(character);
        TakeReferenceEnd(stream);
        for (;;)
        {
            const int32_t c = stream.PeekCharacter();
            if (c < 0 || IsHtmlSpace(c) || c == '<' || c == '>')
                return text;
            if (c == '&')
                break;
            text->m_Text += char(stream.TakeCharacter());
        }
        stream.TakeCharacter(); // '&'
        // Only another numeric reference continues the word. The '&' of a named one goes back, so
        // that the next call of NextItem starts from it.
        if (stream.PeekCharacter() != '#')
        {
            stream.PutBackCharacter();
            return text;
        }
        name = ReadReferenceName(stream);
    }
}

// Reads the name first, then branches: a comment is skipped to its end, a known tag has its
// attributes read, and the rest up to '>' is taken in either case. An unknown name still gives an
// item, so the caller can count its opening or closing.
std::unique_ptr<HTML_ITEM> HTML_SOURCE::ReadTag()
{
    HTML_STREAM& stream = *m_Stream;
    stream.TakeCharacter(); // '<'
    auto tag = MakeItem<HTML_TAG>();
    if (!tag)
        return nullptr;
    std::string name;
    for (;;)
    {
        const int32_t c = stream.PeekCharacter();
        if (c < 0 || IsHtmlSpace(c) || c == '>')
            break;
        name += LowerCase(stream.TakeCharacter());
    }

    if (name.compare(0, 3, "!--") == 0)
    {
        // The comment ends at the first "-->" after its opening; a comment
        // without spaces holds its end in the name already.
        tag->m_Id = HTML_TAG_COMMENT;
        // `last` holds the latest characters of the comment. For the comment text "x" the name
        // loop stopped before '>', so `last` starts as "x--"; the next '>' makes it "-->" and the
        // loop ends.
        std::string last = name.substr(3);
        for (;;)
        {
            if (last.size() >= 3 && last.compare(last.size() - 3, 3, "-->") == 0)
                break;
            const int32_t c = stream.TakeCharacter();
            if (c < 0)
                break;
            // Cut to two characters before the next is added, so a long comment never keeps more
            // than three here once reading is under way.
            if (last.size() >= 3)
                last.erase(0, last.size() - 2);
            last += char(c);
        }
        return tag;
    }

    // Closing tags are closing whether or not the name is known, so a reader
    // that pops at every closing tag stays in step with its pushes.
    if (!name.empty() && name[0] == '/')
    {
        name.erase(0, 1);
        tag->m_Opening = 0;
    }
    const int32_t id = FindHtmlTag(name);
    if (id >= 0)
    {
        // Attributes are read for known names alone, because the sets of allowed ones are indexed
        // by the tag id.
        tag->m_Id = id;
        if (!stream.IsAtEnd())
        {
            // The first turn runs even for a tag without attributes: ReadHtmlAttribute then sees
            // '>' at once, takes nothing and returns false. When another character comes next it
            // takes at least one, so the loop moves forward.
            do
            {
                int32_t attributeId = -1;
                std::string value;
                // An attribute the tag does not keep has been read to its end all the same, so the
                // stream stands at the following one.
                if (ReadHtmlAttribute(stream, attributeId, value) && IsHtmlAttributeAllowed(id, attributeId))
                    tag->m_Attributes.emplace_back(attributeId, std::move(value));
                SkipSpace(stream);
            } while (stream.PeekCharacter() != '>' && !stream.IsAtEnd());
        }
    }
    int32_t c = 0;
    do
        c = stream.TakeCharacter();
    while (c >= 0 && c != '>');
    return tag;
}

// ---------------------------------------------------------------------------
// Free functions

bool ReadHtmlAttribute(HTML_STREAM& stream, int32_t& id, std::string& value)
{
    // Both results are reset first, so a false return leaves -1 and an empty value, not those of
    // an earlier call.
    id = -1;
    value.clear();
    SkipSpace(stream);
    std::string name;
    for (;;)
    {
        // The closing '>' is looked at but not taken, because ReadTag needs it to see where the
        // tag ends.
        const int32_t c = stream.PeekCharacter();
        if (c < 0 || c == '>')
            break;
        stream.TakeCharacter();
        if (IsHtmlSpace(c) || c == '=')
            break;
        name += LowerCase(c);
    }
    SkipSpace(stream);
    const int32_t first = stream.PeekCharacter();
    if (first == '"' || first == '\'')
    {
        // A quoted value runs to the same kind of quote and may hold spaces, '>' and the other
        // quote. Without a closing quote it runs to the end of the text. Its letters are lowered:
        // "A.HTM" is stored as "a.htm".
        stream.TakeCharacter();
        for (int32_t c = stream.TakeCharacter(); c >= 0 && c != first; c = stream.TakeCharacter())
            value += LowerCase(c);
    }
    else
    {
        for (;;)
        {
            const int32_t c = stream.PeekCharacter();
            if (c < 0 || c == '>')
                break;
            stream.TakeCharacter();
            if (IsHtmlSpace(c))
                break;
            value += LowerCase(c);
        }
    }
    // The id is looked up within the condition, after the tests for empty name and value, and an
    // unknown name counts as a failure too. The stream has moved on in each case.
    if (name.empty() || value.empty() || (id = FindHtmlAttribute(name)) < 0)
    {
        id = -1;
        value.clear();
        return false;
    }
    return true;
}

// Takes the codes PeekCharacter gives, 0 to 255 or -1. Tab to carriage return are 9 to 13, and 160
// is the no-break space of code page 1252. A signed char holding that byte would arrive as -96 and
// not match.
bool IsHtmlSpace(int32_t character)
{
    return character == ' ' || (character >= '\t' && character <= '\r') || character == 160;
}

const char* HtmlTagName(int32_t id)
{
    // Scanned by id, since the rows are ordered by name and the ids do not follow that order
    // throughout. An id without a row gives null.
    for (const TAG_ROW& row : TAG_TABLE)
        if (row.m_Id == id)
            return row.m_Name.data(); // the literals are NUL-terminated
    return nullptr;
}

// Expects the name in lower case and without the '/' of a closing tag, as ReadTag prepares it.
int32_t FindHtmlTag(const std::string& name)
{
    return LookUpTag(name);
}

int32_t FindHtmlAttribute(const std::string& name)
{
    return LookUpAttribute(name);
}

int32_t FindHtmlEntity(const std::string& name)
{
    return LookUpEntity(name);
}

// The range test comes first because both ids are used as indexes, and -1 stands for an unknown
// name.
bool IsHtmlAttributeAllowed(int32_t tagId, int32_t attributeId)
{
    if (tagId < 0 || tagId >= HTML_TAG_COUNT || attributeId < 0 || attributeId >= HTML_ATTRIBUTE_COUNT)
        return false;
    return ALLOWED_SETS[size_t(tagId)].Holds(attributeId);
}

// Gives one byte of code page 1252, or an empty text for an id out of range and for names that
// stand for nothing. The no-break space comes out as an ordinary space.
std::string HtmlEntityText(int32_t id)
{
    if (id < 0 || id >= HTML_ENTITY_COUNT || ENTITY_TABLE[id].m_Character == 0)
        return {};
    return std::string(1, char(ENTITY_TABLE[id].m_Character));
}

// Works on one input character at a time, so the '&' of a reference just written is not escaped
// again. The single quote is left as it is, so the result fits between double quotes but not
// between single ones.
std::string EscapeHtmlText(std::string_view text)
{
    std::string escaped;
    // A lower bound: each escaped character grows to four, five or six, and the string extends
    // itself then.
    escaped.reserve(text.size());
    for (const char c : text)
    {
        switch (c)
        {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}
