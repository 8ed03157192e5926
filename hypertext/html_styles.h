#pragma once
// The small part of CSS that HTML documents get: style sheets of rules whose
// selectors are tag names, class names or tag-and-class names, and the font
// and alignment every opening tag produces from its meaning, its attributes,
// the sheet and its "style" attribute.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hypertext/hypertext_object.h"

class HTML_SOURCE;
class HTML_TAG;
class HYPERTEXT_VIEW;

class STYLE_PROPERTY
{
public:
    STYLE_PROPERTY() = default;
    STYLE_PROPERTY(std::string name, std::string value) : m_Name(std::move(name)), m_Value(std::move(value)) {}

    std::string m_Name;  // lower case
    std::string m_Value; // lower case, no leading or trailing spaces
};

class STYLE_RULE
{
public:
    STYLE_RULE() = default;
    explicit STYLE_RULE(std::string name) : m_Name(std::move(name)) {}
    // A copy of the name and of every property.
    STYLE_RULE(const STYLE_RULE& source);
    STYLE_RULE& operator=(const STYLE_RULE&) = delete;

    // The first property of exactly that name, or null.
    STYLE_PROPERTY* FindProperty(const std::string& name) const;

    std::string m_Name; // the selector as written, lower case
    std::vector<std::unique_ptr<STYLE_PROPERTY>> m_Properties;
};

class STYLE_SHEET
{
public:
    // The first rule of exactly that name, or null.
    STYLE_RULE* FindRule(const std::string& name) const;
    // Each rule of the other sheet merged in order; null does nothing.
    void Merge(const STYLE_SHEET* other);
    // A new name is appended as a copy; for a known one each incoming
    // property replaces the value of the existing property of its name or is
    // appended.
    void MergeRule(const STYLE_RULE& rule);

    std::vector<std::unique_ptr<STYLE_RULE>> m_Rules;
};

// Reads a sheet from the source's stream at its current position up to the
// next '<' (the closing tag), a character 0 or the end. Null when the source
// has no stream or the text is malformed; the reading still ends at the stop. Selectors other than a tag name, a
// class or a tag and class (descendants, '*', ids, pseudo-classes) are
// skipped with their rule; comments are passed over.
std::unique_ptr<STYLE_SHEET> ParseStyleSheet(HTML_SOURCE& source);

// The class rule's value when it has a non-empty one, else the tag rule's,
// else empty. Either rule may be null.
std::string GetStyleValue(const std::string& name, const STYLE_RULE* tagRule, const STYLE_RULE* classRule);

// The font an opening tag produces from the current one: its own meaning
// (links, bold, headings, cells ...), the sheet (may be null), its "align",
// "color" and "style" attributes and, for "font", its face and size.
// `alignment` (may be null) is the paragraph alignment code to adjust.
HYPERTEXT_REF<HYPERTEXT_FONT> ParseInlineStyle(const HTML_TAG& tag, const STYLE_SHEET* sheet, HYPERTEXT_VIEW* view,
                                               const HYPERTEXT_FONT& font, int32_t* alignment);

// 2 for a text beginning "center" or "middle", 1 for "right", 0 for "left"
// or "justify", the default otherwise.
int32_t ParseAlignment(const std::string& text, int32_t defaultCode);

// Tags that do not push the reader's stacks: comments, "br", "hr", "img" and
// a named anchor without a link.
bool IsEmptyHtmlTag(const HTML_TAG& tag);

// The seven HTML font sizes: 1 to 7 as points, and points as the nearest
// size at or below (0 points counts as size 3).
int32_t HtmlSizeToPoints(int32_t htmlSize);
int32_t PointsToHtmlSize(int32_t points);
