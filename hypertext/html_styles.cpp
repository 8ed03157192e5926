// Style sheets and the font of an opening tag.
#include "hypertext/html_styles.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "hypertext/html_colour.h"
#include "hypertext/html_source.h"
#include "hypertext/hypertext_document.h"

namespace
{
// Point sizes of the seven HTML font sizes.
constexpr int32_t HTML_SIZE_POINTS[7] = {6, 10, 12, 13, 18, 24, 36};
// Sizes from sheets are clamped so a document cannot ask for a giant face.
constexpr int32_t MAX_STYLE_POINTS = 400;
// Numbers saturate here, well past any size that means anything.
constexpr int32_t MAX_NUMBER = 1000000;

// Plain ASCII ranges, so the answer does not depend on the locale and bytes above 127 are never
// letters here.
bool IsAsciiLetterOrDigit(int32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool StartsWith(const std::string& text, size_t position, const char* prefix)
{
    // The size test must come first: compare throws when the position lies beyond the end of the
    // text, and callers pass any position.
    const size_t length = std::char_traits<char>::length(prefix);
    return text.size() >= position + length && text.compare(position, length, prefix) == 0;
}

std::string TrimSpaces(const std::string& text)
{
    // Only the blank itself is trimmed; tabs and line breaks stay. A text of nothing but blanks
    // gives an empty string.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// The C library's atoi without its overflow: leading white space, a sign,
// then digits, saturating.
int32_t ReadNumber(const std::string& text, size_t position = 0)
{
    // The casts keep bytes above 127 from reaching isspace as negative values, which it does not
    // accept.
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position])))
        ++position;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-'))
        negative = text[position++] == '-';
    int32_t value = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9')
    {
        // Saturating at each digit keeps the product within 32 bits: at most 1000000 * 10 + 9.
        // Reading stops at the first non-digit, so "12pt" gives 12 and "large" gives 0.
        value = std::min(MAX_NUMBER, value * 10 + (text[position] - '0'));
        ++position;
    }
    return negative ? -value : value;
}

// The reading of one sheet, one lower-cased character at a time.
class STYLE_SHEET_READER
{
public:
    // The sheet is kept by reference and filled as rules close, so it must outlive the reader.
    explicit STYLE_SHEET_READER(STYLE_SHEET& sheet) : m_Sheet(sheet) {}

    // False once the text is malformed.
    bool Take(int32_t c)
    {
        // The state alone decides what a character means. The skipped state cannot fail, whatever
        // its block holds, so an unsupported rule never makes the whole sheet malformed.
        switch (m_State)
        {
        case STATE_SELECTOR:
            return TakeSelectorCharacter(c);
        case STATE_PROPERTY:
            return TakePropertyCharacter(c);
        case STATE_VALUE:
            return TakeValueCharacter(c);
        case STATE_SKIPPED_RULE:
            TakeSkippedCharacter(c);
            return true;
        }
        return false;
    }

private:
    // A rule runs from selector to property, then back and forth between property and value, and
    // returns to selector at its '}'. A skipped rule goes from selector to skipped and back.
    enum STATE
    {
        STATE_SELECTOR,
        STATE_PROPERTY,
        STATE_VALUE,
        // The block of a rule none of whose selectors is supported, nested
        // blocks included.
        STATE_SKIPPED_RULE,
    };

    bool TakeSelectorCharacter(int32_t c)
    {
        if (c == '.' || c == '_' || c == '-' || IsAsciiLetterOrDigit(c))
        {
            // A second word after a blank is a descendant selector.
            if (m_SelectorGap)
                m_SelectorUnsupported = true;
            m_Selector += static_cast<char>(c);
        }
        else if (IsHtmlSpace(c))
        {
            // Blanks before a selector are ignored. A blank after one only matters if another word
            // follows: "p {" is fine, while "p b {" is dropped.
            if (!m_Selector.empty())
                m_SelectorGap = true;
        }
        else if (c == ',')
        {
            EndSelector();
        }
        else if (c == '{')
        {
            EndSelector();
            // A group is skipped only if none of its selectors can be used. In "p, a:hover {" the
            // second is dropped and the block still applies to "p"; "@media print {" has nothing
            // usable, so its block is passed over.
            const bool groupSkipped = m_GroupHadUnsupported && !m_GroupHadSupported;
            m_GroupHadUnsupported = false;
            m_GroupHadSupported = false;
            if (groupSkipped)
            {
                m_State = STATE_SKIPPED_RULE;
                // The '{' just taken counts as the first level.
                m_SkipDepth = 1;
                return true;
            }
            // A block with no selector at all, neither from this group nor left by an earlier rule
            // without declarations, makes the sheet malformed.
            if (m_Selectors.empty())
                return false;
            m_State = STATE_PROPERTY;
            // A name cut short by the previous rule's '}' is still held here and would run into
            // this rule's first name.
            m_PropertyName.clear();
        }
        else if (c == '}')
        {
            return false;
        }
        else if (c != ';')
        {
            // '*', '#', ':', '[', '>', '+', '~', '@' ...: selectors this
            // sheet does not support.
            m_SelectorUnsupported = true;
        }
        return true;
    }

    void EndSelector()
    {
        // Called at each ',' and at the '{'. It files the selector just read and records for the
        // whole group whether it was usable; an empty one, as after a doubled comma, counts as
        // neither.
        if (m_SelectorUnsupported)
        {
            m_GroupHadUnsupported = true;
        }
        else if (!m_Selector.empty())
        {
            m_GroupHadSupported = true;
            // The set keeps a repeated selector, as in "p, p", from receiving the same
            // declarations twice, while the vector keeps the written order.
            if (m_SelectorSet.insert(m_Selector).second)
                m_Selectors.push_back(m_Selector);
        }
        m_Selector.clear();
        m_SelectorUnsupported = false;
        m_SelectorGap = false;
    }

    bool TakePropertyCharacter(int32_t c)
    {
        // Blanks and other characters outside a name are dropped, so "color :" still reads as
        // "color".
        if (c == '-' || IsAsciiLetterOrDigit(c))
        {
            m_PropertyName += static_cast<char>(c);
        }
        else if (c == ':')
        {
            if (m_PropertyName.empty())
                return false;
            m_State = STATE_VALUE;
            m_Value.clear();
        }
        else if (c == '{')
        {
            return false;
        }
        else if (c == '}')
        {
            EndRule();
        }
        return true;
    }

    bool TakeValueCharacter(int32_t c)
    {
        // Characters not listed are left out of the value without ending it. Quotes vanish this
        // way: a quoted "times new roman" is kept as the bare words.
        if (c == ' ' || c == '#' || c == ',' || c == '-' || c == '.' || IsAsciiLetterOrDigit(c))
        {
            m_Value += static_cast<char>(c);
        }
        else if (c == ';')
        {
            EndValue();
            m_State = STATE_PROPERTY;
        }
        else if (c == '}')
        {
            // The last declaration may lack its ';', as in "p{color:red}". The value has to be
            // filed first, because EndRule looks at the declarations gathered so far.
            EndValue();
            EndRule();
        }
        else if (c == '{')
        {
            return false;
        }
        return true;
    }

    void TakeSkippedCharacter(int32_t c)
    {
        // Counts nested blocks. For "@media print { p { color: red } }" the depth goes 1, 2, 1, 0,
        // and only the last '}' returns to reading selectors.
        if (c == '{')
        {
            ++m_SkipDepth;
        }
        else if (c == '}' && --m_SkipDepth == 0)
        {
            m_State = STATE_SELECTOR;
        }
    }

    void EndValue()
    {
        // Blanks inside the value stay, those around it go: " times new roman " becomes "times new
        // roman".
        const std::string value = TrimSpaces(m_Value);
        if (!value.empty())
            m_Properties.emplace_back(m_PropertyName, value);
        // An empty declaration is dropped whole, so its name does not run
        // into the next one.
        m_PropertyName.clear();
        m_Value.clear();
    }

    void EndRule()
    {
        // A rule without declarations leaves its selectors for the next one.
        if (!m_Properties.empty())
        {
            for (const std::string& selector : m_Selectors)
            {
                // The reference is to the map's own slot, null for a selector not met before, so
                // assigning to it below also records the new rule. A selector met again later in
                // the sheet adds to its first rule instead of making a second one.
                STYLE_RULE*& rule = m_RulesByName[selector];
                if (!rule)
                {
                    m_Sheet.m_Rules.push_back(std::make_unique<STYLE_RULE>(selector));
                    rule = m_Sheet.m_Rules.back().get();
                }
                // Each selector's rule gets its own copies, so a later change to one rule of a
                // group does not reach the others.
                for (const auto& [name, value] : m_Properties)
                    rule->m_Properties.push_back(std::make_unique<STYLE_PROPERTY>(name, value));
            }
            m_Properties.clear();
            m_Selectors.clear();
            m_SelectorSet.clear();
        }
        m_State = STATE_SELECTOR;
    }

    STYLE_SHEET& m_Sheet;
    STATE m_State = STATE_SELECTOR;
    std::string m_Selector;
    // These two describe the selector being read and are cleared by EndSelector; the two group
    // flags last until the '{'.
    bool m_SelectorUnsupported = false;
    bool m_SelectorGap = false;
    bool m_GroupHadUnsupported = false;
    bool m_GroupHadSupported = false;
    // The vector and the set hold the same names and must be changed and cleared together.
    std::vector<std::string> m_Selectors;
    std::unordered_set<std::string> m_SelectorSet;
    std::string m_PropertyName;
    std::string m_Value;
    // Declarations of the open rule only. They reach the sheet at the closing '}', so a rule cut
    // off by the end of the text adds nothing.
    std::vector<std::pair<std::string, std::string>> m_Properties;
    int32_t m_SkipDepth = 0;
    // The pointers are borrowed from the sheet. They stay valid while its vector grows, because
    // each rule is a separate allocation, but not if a rule were removed during reading.
    std::unordered_map<std::string, STYLE_RULE*> m_RulesByName;
};

// Where the sheet's reading stops: the closing tag's '<', a 0 or the end.
bool IsSheetStop(int32_t c)
{
    // The end of the stream is -1, so one comparison covers it and 0. Callers only peek at the
    // stop, which leaves the '<' for the tokenizer to read as a tag.
    return c <= 0 || c == '<';
}

// Takes a comment after its "/*" up to its "*/" or the stop.
void SkipComment(HTML_STREAM& stream)
{
    int32_t previous = 0;
    while (!IsSheetStop(stream.PeekCharacter()))
    {
        const int32_t c = stream.TakeCharacter();
        if (previous == '*' && c == '/')
            return;
        previous = c;
    }
}

// The first family of a list, as a face name.
std::string FaceFromFamily(const std::string& family)
{
    // Without a comma, find gives npos and the whole text is taken. "arial, helvetica" passes on
    // "arial"; an empty first entry gives an empty text, which callers test for.
    return CapitaliseWords(TrimSpaces(family.substr(0, family.find(','))));
}

// "color:" that is not the end of a longer name such as a background's.
bool IsColourDeclaration(const std::string& style, size_t position)
{
    if (!StartsWith(style, position, "color:"))
        return false;
    if (position == 0)
        return true;
    // The character before decides: "background-color:red" is refused for its '-', while
    // "top:0;color:red" is accepted at the ';'.
    const char before = style[position - 1];
    return before != '-' && !IsAsciiLetterOrDigit(static_cast<unsigned char>(before));
}

void ApplyTagMeaning(const HTML_TAG& tag, HYPERTEXT_FONT& font, int32_t* alignment)
{
    // Sets what the tag itself implies, on a font that already holds the surrounding values. It
    // runs before sheets and attributes so that they can override it.
    switch (tag.m_Id)
    {
    case HTML_TAG_A:
        // An anchor without a target is only a named place and keeps the look of the text around
        // it.
        if (!tag.GetAttribute(HTML_ATTRIBUTE_HREF).empty())
        {
            font.SetColourByName("blue");
            font.m_Underline = 1;
        }
        break;
    case HTML_TAG_B:
    case HTML_TAG_STRONG:
        font.m_Bold = 1;
        break;
    case HTML_TAG_CENTER:
        if (alignment)
            *alignment = HT_LINE_CENTRE;
        break;
    case HTML_TAG_H1:
    case HTML_TAG_H2:
    case HTML_TAG_H3:
    case HTML_TAG_H4:
    case HTML_TAG_H5:
    case HTML_TAG_H6:
        font.m_Bold = 1;
        // Relies on the heading ids being consecutive: h1 gives 20 points, h2 gives 18, down to 20
        // - 2 * 5 = 10 for h6.
        font.m_Size = 20 - 2 * (tag.m_Id - HTML_TAG_H1);
        break;
    case HTML_TAG_I:
        font.m_Italic = 1;
        break;
    case HTML_TAG_TD:
        // A cell does not inherit these settings from the text around the table. The face name is
        // not reset, and size 0 later counts as HTML size 3 when a relative size is applied.
        font.m_Size = 0;
        font.m_Colour = 0;
        font.m_Bold = 0;
        font.m_Italic = 0;
        font.m_Underline = 0;
        break;
    case HTML_TAG_U:
        font.m_Underline = 1;
        break;
    default:
        break;
    }
}

void ApplySheet(const HTML_TAG& tag, const STYLE_SHEET& sheet, HYPERTEXT_FONT& font)
{
    // An id without a name gives an empty tag name, which rules out a tag rule but still lets a
    // class rule apply.
    const char* name = HtmlTagName(tag.m_Id);
    const std::string tagName = name ? name : "";
    const STYLE_RULE* tagRule = tagName.empty() ? nullptr : sheet.FindRule(tagName);
    const STYLE_RULE* classRule = nullptr;
    const std::string className = tag.GetAttribute(HTML_ATTRIBUTE_CLASS);
    if (!className.empty())
    {
        // For class "note" on a "p" tag the names tried are "note", "p.note" and ".note". The
        // first rule found is the only class rule used; the three are not combined.
        classRule = sheet.FindRule(className);
        if (!classRule)
            classRule = sheet.FindRule(tagName + "." + className);
        // A class selector as written in CSS, with its dot.
        if (!classRule)
            classRule = sheet.FindRule("." + className);
    }

    const std::string family = GetStyleValue("font-family", tagRule, classRule);
    if (!family.empty())
    {
        const std::string face = FaceFromFamily(family);
        if (!face.empty())
            font.m_FaceName = face;
    }
    const std::string weight = GetStyleValue("font-weight", tagRule, classRule);
    // Other weights leave the font as it was, so bold from the tag or its surroundings survives
    // them.
    if (weight == "bold")
        font.m_Bold = 1;
    else if (weight == "normal")
        font.m_Bold = 0;
    // Any unit reads as points.
    const int32_t size = ReadNumber(GetStyleValue("font-size", tagRule, classRule));
    // Zero stands for a missing or non-numeric size and leaves the font alone. A negative size
    // becomes 1 and 500 becomes 400.
    if (size != 0)
        font.m_Size = std::clamp(size, 1, MAX_STYLE_POINTS);
    const std::string colour = GetStyleValue("color", tagRule, classRule);
    if (!colour.empty())
        font.SetColourByName(colour.c_str());
    const std::string decoration = GetStyleValue("text-decoration", tagRule, classRule);
    if (decoration == "none")
        font.m_Underline = 0;
    else if (decoration == "underline")
        font.m_Underline = 1;
}

void ApplyStyleAttribute(const std::string& style, HYPERTEXT_FONT& font, int32_t* alignment)
{
    // Scans every position instead of splitting at ';'. Later declarations overwrite earlier ones,
    // so the last colour in the attribute wins.
    for (size_t i = 0; i < style.size(); ++i)
    {
        if (IsColourDeclaration(style, i))
        {
            // 6 is the length of "color:".
            size_t end = i + 6;
            while (end < style.size() && style[end] == ' ')
                ++end;
            const size_t first = end;
            // Only lower-case letters are looked for, since attribute values are stored in lower
            // case. In "color: #ff0000; top:0" the scan takes "#ff0000" and stops at the ';'.
            while (end < style.size() && (style[end] == '#' || std::isdigit(static_cast<unsigned char>(style[end])) ||
                                          (style[end] >= 'a' && style[end] <= 'z')))
                ++end;
            if (end > first)
                font.SetColourByName(style.substr(first, end - first).c_str());
        }
        else if (StartsWith(style, i, "text-align:"))
        {
            // 11 is the length of "text-align:".
            i += 11;
            while (i < style.size() && style[i] == ' ')
                ++i;
            // Seven characters cover the longest keyword, "justify". A shorter one may bring
            // trailing text along, as in "left;to", which is harmless because ParseAlignment
            // compares beginnings only.
            if (alignment && i < style.size())
                *alignment = ParseAlignment(style.substr(i, 7), *alignment);
            // The loop's step would pass over the value's first character,
            // which cannot begin a declaration of interest anyway.
        }
    }
}

void ApplyFontSize(const std::string& value, HYPERTEXT_FONT& font)
{
    // Relative sizes count in HTML steps, not points. A 12-point font is size 3, so "+2" gives
    // size 5, which is 18 points. The caller passes a value that is not empty.
    const int32_t current = PointsToHtmlSize(font.m_Size);
    int32_t size;
    if (value[0] == '+')
        size = std::min(current + ReadNumber(value, 1), 7);
    else if (value[0] == '-')
        size = std::max(current - ReadNumber(value, 1), 1);
    else
        size = ReadNumber(value);
    // The clamp also catches absolute values outside the scale: "0" becomes 1 and "12" becomes 7.
    font.m_Size = HtmlSizeToPoints(std::clamp(size, 1, 7));
}
} // namespace

// The properties are held through unique pointers, so a copy needs new objects. Afterwards the two
// rules can be changed independently.
STYLE_RULE::STYLE_RULE(const STYLE_RULE& source) : m_Name(source.m_Name)
{
    m_Properties.reserve(source.m_Properties.size());
    for (const auto& property : source.m_Properties)
        m_Properties.push_back(std::make_unique<STYLE_PROPERTY>(*property));
}

STYLE_PROPERTY* STYLE_RULE::FindProperty(const std::string& name) const
{
    // Names are compared exactly and the first match answers. The rule keeps ownership of the
    // property returned.
    for (const auto& property : m_Properties)
    {
        if (property->m_Name == name)
            return property.get();
    }
    return nullptr;
}

STYLE_RULE* STYLE_SHEET::FindRule(const std::string& name) const
{
    // The comparison is exact, and parsed sheets hold lower-case selectors, so the name must be
    // lower case too.
    for (const auto& rule : m_Rules)
    {
        if (rule->m_Name == name)
            return rule.get();
    }
    return nullptr;
}

void STYLE_SHEET::Merge(const STYLE_SHEET* other)
{
    // The other sheet is left unchanged, and its values win where both define the same property.
    // Merging in order therefore lets later sheets override earlier ones.
    if (!other || other == this)
        return;
    for (const auto& rule : other->m_Rules)
        MergeRule(*rule);
}

void STYLE_SHEET::MergeRule(const STYLE_RULE& rule)
{
    STYLE_RULE* existing = FindRule(rule.m_Name);
    if (!existing)
    {
        // The rule is copied, so this sheet does not depend on the other one's lifetime.
        m_Rules.push_back(std::make_unique<STYLE_RULE>(rule));
        return;
    }
    if (existing == &rule)
        return;
    for (const auto& property : rule.m_Properties)
    {
        // Merging "p" with color red and size 12 into "p" with color blue and weight bold leaves
        // red, 12 and bold: shared properties are replaced, the rest are kept.
        if (STYLE_PROPERTY* known = existing->FindProperty(property->m_Name))
            known->m_Value = property->m_Value;
        else
            existing->m_Properties.push_back(std::make_unique<STYLE_PROPERTY>(*property));
    }
}

std::unique_ptr<STYLE_SHEET> ParseStyleSheet(HTML_SOURCE& source)
{
    HTML_STREAM* stream = source.GetStream();
    // A source made from a null text has no stream and so no sheet. Text without any rule gives an
    // empty sheet instead, so callers can tell the two apart.
    if (!stream)
        return nullptr;
    auto sheet = std::make_unique<STYLE_SHEET>();
    STYLE_SHEET_READER reader(*sheet);
    while (!IsSheetStop(stream->PeekCharacter()))
    {
        const int32_t c = stream->TakeCharacter();
        // Comments are removed before the reader sees them, so they may stand anywhere, even
        // inside a name or a value. A '/' without a star goes to the reader like any other
        // character.
        if (c == '/' && stream->PeekCharacter() == '*')
        {
            stream->TakeCharacter();
            SkipComment(*stream);
            continue;
        }
        // The stop test has already excluded -1, so tolower receives a byte from 1 to 255, within
        // the range it accepts.
        if (!reader.Take(std::tolower(c)))
        {
            // The rest of a malformed sheet is passed over too, so that it
            // never shows as text of the document.
            while (!IsSheetStop(stream->PeekCharacter()))
                stream->TakeCharacter();
            return nullptr;
        }
    }
    return sheet;
}

std::string GetStyleValue(const std::string& name, const STYLE_RULE* tagRule, const STYLE_RULE* classRule)
{
    // The class rule wins over the tag rule for each property separately: with a class giving only
    // a colour, the size still comes from the tag rule. An empty result means neither gives a
    // value.
    if (classRule)
    {
        const STYLE_PROPERTY* property = classRule->FindProperty(name);
        if (property && !property->m_Value.empty())
            return property->m_Value;
    }
    if (tagRule)
    {
        if (const STYLE_PROPERTY* property = tagRule->FindProperty(name))
            return property->m_Value;
    }
    return {};
}

HYPERTEXT_REF<HYPERTEXT_FONT> ParseInlineStyle(const HTML_TAG& tag, const STYLE_SHEET* sheet, HYPERTEXT_VIEW*,
                                               const HYPERTEXT_FONT& font, int32_t* alignment)
{
    // The work is done on a copy, so the caller's font stays as it was for the text after the tag
    // closes.
    auto result = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT(font));
    // The order of the steps sets the precedence, each overwriting the one before: tag meaning,
    // sheet, align and color attributes, style attribute, then the face and size of a font tag. A
    // link is blue at first, but a sheet or its own style can change that.
    ApplyTagMeaning(tag, *result, alignment);
    if (sheet && !IsEmptyHtmlTag(tag))
        ApplySheet(tag, *sheet, *result);
    // On entry the alignment holds the surrounding value, which stays if nothing here sets
    // another. A null pointer means the caller does not want it.
    if (alignment)
        *alignment = ParseAlignment(tag.GetAttribute(HTML_ATTRIBUTE_ALIGN), *alignment);
    const std::string colour = tag.GetAttribute(HTML_ATTRIBUTE_COLOR);
    if (!colour.empty())
        result->SetColourByName(colour.c_str());
    ApplyStyleAttribute(tag.GetAttribute(HTML_ATTRIBUTE_STYLE), *result, alignment);
    if (tag.m_Id == HTML_TAG_FONT)
    {
        const std::string face = FaceFromFamily(tag.GetAttribute(HTML_ATTRIBUTE_FACE));
        if (!face.empty())
            result->m_FaceName = face;
        const std::string size = tag.GetAttribute(HTML_ATTRIBUTE_SIZE);
        if (!size.empty())
            ApplyFontSize(size, *result);
    }
    return result;
}

int32_t ParseAlignment(const std::string& text, int32_t defaultCode)
{
    // Seven characters are enough for the longest keyword, so a long attribute is not lower-cased
    // in full.
    std::string lower = text.substr(0, 7);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (StartsWith(lower, 0, "center") || StartsWith(lower, 0, "middle"))
        return HT_LINE_CENTRE;
    if (StartsWith(lower, 0, "right"))
        return HT_LINE_RIGHT;
    // Justified text is laid out as left-aligned.
    if (StartsWith(lower, 0, "left") || StartsWith(lower, 0, "justify"))
        return HT_LINE_LEFT;
    return defaultCode;
}

bool IsEmptyHtmlTag(const HTML_TAG& tag)
{
    switch (tag.m_Id)
    {
    case HTML_TAG_COMMENT:
    case HTML_TAG_BR:
    case HTML_TAG_HR:
    case HTML_TAG_IMG:
        return true;
    case HTML_TAG_A:
        // An anchor with a name and no target is a bookmark and counts as empty; one with a target
        // does not, even if it also has a name.
        return !tag.GetAttribute(HTML_ATTRIBUTE_NAME).empty() && tag.GetAttribute(HTML_ATTRIBUTE_HREF).empty();
    default:
        return false;
    }
}

int32_t HtmlSizeToPoints(int32_t htmlSize)
{
    // The clamp keeps the index within the seven entries: 0 gives 6 points and 9 gives 36.
    return HTML_SIZE_POINTS[std::clamp(htmlSize, 1, 7) - 1];
}

int32_t PointsToHtmlSize(int32_t points)
{
    // Size 0 is a font without a set size and counts as the middle size, 3.
    if (points == 0)
        return 3;
    // The limits must be tested from the largest down. Each table size maps back to its own step,
    // and sizes between fall to the lower one: 20 points give 5 and 11 give 2. Anything below 10,
    // negative values included, gives 1.
    if (points >= 36)
        return 7;
    if (points >= 24)
        return 6;
    if (points >= 18)
        return 5;
    if (points >= 13)
        return 4;
    if (points == 12)
        return 3;
    if (points >= 10)
        return 2;
    return 1;
}
