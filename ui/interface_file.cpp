#include "ui/interface_file.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/diagnostics.h"
#include "core/packed_archive.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "ui/interface_button.h"
#include "ui/interface_element.h"
#include "ui/interface_hypertext_box.h"
#include "ui/interface_root.h"
#include "ui/interface_screen.h"
#include "ui/interface_scroll_bar.h"
#include "ui/interface_text_box.h"

namespace
{

// The keywords that begin a definition; the keys of one definition are looked
// for only before the next of these, so that a key missing from one
// definition is never taken from the next.
constexpr std::string_view DEFINITION_KEYWORDS[] = {"*SCREEN", "*BUTTON", "*SCROLLBAR", "*TEXTBOX", "*HYPERTEXTBOX"};
constexpr std::string_view COUNT_KEYWORDS[] = {"*NUM_CONTROLS", "*NUM_SCREENS"};

constexpr std::string_view SAMPLE_KEYS[] = {"*SAMPLE_PRESS", "*SAMPLE_RELEASE", "*SAMPLE_MOUSEOVER",
                                            "*SAMPLE_MOUSENOTOVER"};
constexpr std::string_view IMAGE_KEYS[] = {"*IMAGE_NORMAL", "*IMAGE_PRESSED", "*IMAGE_MOUSEOVER"};
constexpr int IMAGE_SLOTS[] = {ELEMENT_IMAGE_NORMAL, ELEMENT_IMAGE_PRESSED, ELEMENT_IMAGE_MOUSEOVER};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The definition kinds a control list may hold.
enum class CONTROL_KIND
{
    NONE,
    BUTTON,
    SCROLLBAR,
    TEXTBOX,
    HYPERTEXTBOX,
};

class INTERFACE_PARSER
{
public:
    INTERFACE_PARSER(const char* text, size_t size) : m_Begin(text), m_End(text + size) { FindQuotedTexts(); }

    const std::string& GetMessage() const { return m_Message; }

    // The first place of the key in [from, limit), or null.
    const char* Find(const char* from, const char* limit, std::string_view key) const
    {
        if (!from || from >= limit || key.empty())
            return nullptr;
        const char* p = from;
        while (p < limit && size_t(limit - p) >= key.size())
        {
            const void* hit = std::memchr(p, key[0], size_t(limit - p) - key.size() + 1);
            if (!hit)
                return nullptr;
            p = static_cast<const char*>(hit);
            if (const char* after = AfterQuotedText(p); after != p)
                p = after;
            else if (std::memcmp(p, key.data(), key.size()) == 0)
                return p;
            else
                ++p;
        }
        return nullptr;
    }

    // Where the next definition (or, with counts, also the next count) begins
    // after `from`; the end of the text when none does. One pass over the
    // asterisks, so that a long file is read in linear time.
    const char* FindBoundary(const char* from, bool counts) const
    {
        const char* p = from;
        while (p && p < m_End)
        {
            const void* hit = std::memchr(p, '*', size_t(m_End - p));
            if (!hit)
                break;
            p = static_cast<const char*>(hit);
            if (const char* after = AfterQuotedText(p); after != p)
            {
                p = after;
                continue;
            }
            const std::string_view rest(p, size_t(m_End - p));
            for (std::string_view keyword : DEFINITION_KEYWORDS)
                if (rest.substr(0, keyword.size()) == keyword)
                    return p;
            if (counts)
                for (std::string_view keyword : COUNT_KEYWORDS)
                    if (rest.substr(0, keyword.size()) == keyword)
                        return p;
            ++p;
        }
        return m_End;
    }

    // 0, with the message (the first failure's only) naming the line of `at`.
    int Fail(const char* at, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        if (!m_Message.empty())
            return 0;
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        int line = 1;
        if (at)
        {
            const char* stop = at < m_End ? at : m_End;
            for (const char* p = m_Begin; p < stop; ++p)
                line += *p == '\n';
        }
        m_Message = "line " + std::to_string(line) + ": " + text;
        return 0;
    }

    // The key, searched in [from, limit); the position after it, or null with
    // the message.
    const char* Expect(const char* from, const char* limit, std::string_view key, const char* owner)
    {
        const char* at = Find(from, limit, key);
        if (!at)
        {
            Fail(from, "%.*s missing in %s", int(key.size()), key.data(), owner);
            return nullptr;
        }
        return at + key.size();
    }

    // An integer on the key's line: blanks, an optional sign, digits. The
    // header reads C literals (0x hexadecimal, a leading 0 octal); the rest
    // decimal. Null with the message when there is none or it overflows.
    const char* ReadInteger(const char* p, int32_t& value, bool literal, std::string_view key)
    {
        while (p < m_End && IsBlank(*p))
            ++p;
        bool negative = false;
        if (p < m_End && (*p == '-' || *p == '+'))
            negative = *p++ == '-';
        int base = 10;
        if (literal && p < m_End && *p == '0')
        {
            base = 8;
            if (m_End - p >= 3 && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2])))
            {
                base = 16;
                p += 2;
            }
        }
        int64_t magnitude = 0;
        int digits = 0;
        for (; p < m_End; ++p, ++digits)
        {
            const char c = *p;
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0 || digit >= base)
                break;
            magnitude = magnitude * base + digit;
            if (magnitude > int64_t(INT32_MAX) + 1)
            {
                Fail(p, "the number after %.*s is too large", int(key.size()), key.data());
                return nullptr;
            }
        }
        if (digits == 0)
        {
            Fail(p, "no number after %.*s", int(key.size()), key.data());
            return nullptr;
        }
        // The rest of the word goes with the number: "0x320" read as a
        // decimal is 0, and the next number starts after it.
        while (p < m_End && !IsSpace(*p))
            ++p;
        if (!negative && magnitude > INT32_MAX)
        {
            Fail(p, "the number after %.*s is too large", int(key.size()), key.data());
            return nullptr;
        }
        value = int32_t(negative ? -magnitude : magnitude);
        return p;
    }

    // The key and its integer.
    const char* ReadKeyInteger(const char* from, const char* limit, std::string_view key, const char* owner,
                               int32_t& value)
    {
        const char* p = Expect(from, limit, key, owner);
        return p ? ReadInteger(p, value, false, key) : nullptr;
    }

    // Four integers: left, top, right, bottom, each within the coordinate
    // limit so that widths and positions computed from them cannot overflow.
    const char* ReadRect(const char* p, RECT& rect, bool literal, std::string_view key)
    {
        int32_t v[4] = {};
        for (int32_t& each : v)
        {
            if (!p || !(p = ReadInteger(p, each, literal, key)))
                return nullptr;
            if (each < -INTERFACE_COORDINATE_LIMIT || each > INTERFACE_COORDINATE_LIMIT)
            {
                Fail(p, "%d after %.*s lies beyond %d", each, int(key.size()), key.data(),
                     INTERFACE_COORDINATE_LIMIT);
                return nullptr;
            }
        }
        rect = {v[0], v[1], v[2], v[3]};
        return p;
    }

    // A quoted text right after the key and its blanks; null with the message
    // when the quote is missing, the text runs past its line or is too long.
    const char* ReadQuoted(const char* p, std::string& text, std::string_view key)
    {
        while (p < m_End && IsBlank(*p))
            ++p;
        if (p >= m_End || *p != '"')
        {
            Fail(p, "no opening quote after %.*s", int(key.size()), key.data());
            return nullptr;
        }
        const char* start = ++p;
        while (p < m_End && *p != '"' && *p != '\n' && *p != '\r')
        {
            if (size_t(p - start) >= INTERFACE_TEXT_LIMIT)
            {
                Fail(p, "the text after %.*s is longer than %zu characters", int(key.size()), key.data(),
                     INTERFACE_TEXT_LIMIT);
                return nullptr;
            }
            ++p;
        }
        if (p >= m_End || *p != '"')
        {
            Fail(start, "no closing quote after %.*s", int(key.size()), key.data());
            return nullptr;
        }
        text.assign(start, size_t(p - start));
        return p + 1;
    }

    const char* ReadKeyQuoted(const char* from, const char* limit, std::string_view key, const char* owner,
                              std::string& text)
    {
        const char* p = Expect(from, limit, key, owner);
        return p ? ReadQuoted(p, text, key) : nullptr;
    }

    // A flag key: non-zero sets the bits, 0 clears them.
    const char* ReadFlag(const char* from, const char* limit, std::string_view key, const char* owner,
                         INTERFACE_ELEMENT& element, uint32_t bits)
    {
        int32_t value = 0;
        const char* p = ReadKeyInteger(from, limit, key, owner, value);
        if (p)
        {
            if (value)
                element.AddFlags(bits);
            else
                element.RemoveFlags(bits);
        }
        return p;
    }

    // An optional flag: taken only when it stands in [from, limit); `from`
    // when it does not.
    const char* ReadOptionalFlag(const char* from, const char* limit, std::string_view key, const char* owner,
                                 INTERFACE_ELEMENT& element, uint32_t bits)
    {
        if (!Find(from, limit, key))
            return from;
        return ReadFlag(from, limit, key, owner, element, bits);
    }

    // "*DIMENSIONS": rectangle and defined rectangle.
    const char* ReadDimensions(const char* from, const char* limit, const char* owner, RECT& rect)
    {
        const char* p = Expect(from, limit, "*DIMENSIONS", owner);
        return p ? ReadRect(p, rect, false, "*DIMENSIONS") : nullptr;
    }

    // "*DIMENSIONS" as the element's rectangle and its defined rectangle.
    const char* ReadPlacement(const char* from, const char* limit, const char* owner, INTERFACE_ELEMENT& element)
    {
        RECT rect = {};
        const char* p = ReadDimensions(from, limit, owner, rect);
        if (p)
        {
            element.SetRect(rect);
            element.SetDefinedRect(rect);
        }
        return p;
    }

    // An optional tooltip in [from, limit): "NONE" gives none.
    const char* ReadOptionalTooltip(const char* from, const char* limit, const char* owner,
                                    INTERFACE_ELEMENT& element)
    {
        const char* at = Find(from, limit, "*TOOLTIP");
        if (!at)
            return from;
        std::string text;
        const char* p = ReadKeyQuoted(at, limit, "*TOOLTIP", owner, text);
        if (p)
            element.SetTooltip(text == "NONE" ? nullptr : text.c_str());
        return p;
    }

    // The optional tooltip before "*IMAGE_NORMAL", then the images and samples.
    const char* ReadTooltipAndImages(const char* from, const char* limit, const char* owner,
                                     INTERFACE_ELEMENT& element)
    {
        const char* image = Find(from, limit, "*IMAGE_NORMAL");
        if (!image)
            return Fail(from, "*IMAGE_NORMAL missing in %s", owner), nullptr;
        const char* p = ReadOptionalTooltip(from, image, owner, element);
        return p ? ReadImagesAndSamples(p, limit, owner, element) : nullptr;
    }

    // The three image keys, then the four sample keys (read and not kept).
    const char* ReadImagesAndSamples(const char* p, const char* limit, const char* owner,
                                     INTERFACE_ELEMENT& element)
    {
        for (int i = 0; i < 3 && p; ++i)
        {
            std::string name;
            p = ReadKeyQuoted(p, limit, IMAGE_KEYS[i], owner, name);
            if (p)
            {
                const std::string file = GetInterfaceFileName(name.data(), name.size());
                element.SetStateImageName(IMAGE_SLOTS[i], file.empty() ? nullptr : file.c_str());
            }
        }
        for (std::string_view key : SAMPLE_KEYS)
        {
            std::string ignored;
            if (p)
                p = ReadKeyQuoted(p, limit, key, owner, ignored);
        }
        return p;
    }

    // Skips the keyword and blanks, demands the quoted name and gives it to
    // the element; the position after it, or null.
    const char* ReadName(const char* at, std::string_view keyword, INTERFACE_ELEMENT& element, std::string& name)
    {
        if (!at || at < m_Begin || at > m_End || size_t(m_End - at) < keyword.size())
        {
            Fail(at, "%.*s expected", int(keyword.size()), keyword.data());
            return nullptr;
        }
        const char* p = ReadQuoted(at + keyword.size(), name, keyword);
        if (p)
            element.SetName(name.c_str());
        return p;
    }

    // "*ID": the four scroll-bar part names keep the ids their names gave.
    const char* ReadId(const char* from, const char* limit, const char* owner, INTERFACE_ELEMENT& element,
                       const std::string& name)
    {
        int32_t id = 0;
        const char* p = ReadKeyInteger(from, limit, "*ID", owner, id);
        if (p)
        {
            element.SetId(id);
            element.SetName(name.c_str());
        }
        return p;
    }

    // "*ID", "*ACTIVE", "*COLOURKEYED" and "*MANUALDRAW", in that order.
    const char* ReadIdAndFlags(const char* from, const char* limit, const char* owner, INTERFACE_ELEMENT& element,
                               const std::string& name)
    {
        const char* p = ReadId(from, limit, owner, element, name);
        if (p)
            p = ReadFlag(p, limit, "*ACTIVE", owner, element, ELEMENT_VISIBLE);
        if (p)
            p = ReadFlag(p, limit, "*COLOURKEYED", owner, element, ELEMENT_COLOURKEYED);
        if (p)
            p = ReadFlag(p, limit, "*MANUALDRAW", owner, element, ELEMENT_MANUALDRAW);
        return p;
    }

    const char* ReadCount(const char* from, const char* limit, std::string_view key, const char* owner,
                          int32_t& count)
    {
        const char* p = ReadKeyInteger(from, limit, key, owner, count);
        if (p && (count < 0 || count > INTERFACE_COUNT_LIMIT))
        {
            Fail(p, "%.*s %d in %s is out of range", int(key.size()), key.data(), count, owner);
            return nullptr;
        }
        return p;
    }

    // The next word after the next blank: where a control keyword stands.
    const char* ReadControlWord(const char* p, std::string_view& word)
    {
        while (p < m_End && !IsBlank(*p))
            ++p;
        while (p < m_End && IsSpace(*p))
            ++p;
        const char* start = p;
        while (p < m_End && !IsSpace(*p))
            ++p;
        word = std::string_view(start, size_t(p - start));
        return start;
    }

    // The start of an element's definition: its name, the name messages give
    // it, and where its own keys end (before its children).
    struct ELEMENT_HEAD
    {
        std::string m_Name;
        std::string m_Owner;
        const char* m_End = nullptr;
    };
    // The keyword and name; the position after them, or null.
    const char* ReadElementHead(const char* at, std::string_view keyword, const char* kind,
                                INTERFACE_ELEMENT& element, ELEMENT_HEAD& head);
    // Refuses nesting past the limit (false, with the failure).
    bool CheckDepth(const char* at, int depth, const char* what);
    // Where the element's "*DIMENSIONS" begin; null, with the failure, when
    // it has none.
    const char* FindDimensions(const char* p, const ELEMENT_HEAD& head);
    const char* ReadScreen(const char* at, SCREEN& screen, int depth);
    const char* ReadButton(const char* at, BUTTON_CONTROL& button);
    const char* ReadScrollBar(const char* at, SCROLLBAR_CONTROL& bar, int depth);
    template <class BOX> const char* ReadTextBox(const char* at, std::string_view keyword, BOX& box);

    // n control definitions of the kinds allowed; a word that is none of them
    // creates nothing and still counts, but a count or a screen where a
    // control should stand means the count promised more than there is.
    const char* ReadControls(const char* p, int32_t count, INTERFACE_ELEMENT& parent, bool allKinds, int depth,
                             const char* owner);
    // n screen definitions, each found as the next "*SCREEN".
    const char* ReadScreens(const char* p, int32_t count, INTERFACE_ELEMENT& parent, int depth, const char* owner,
                            bool first);
    // "*NUM_CONTROLS" and its controls, then "*NUM_SCREENS" and its screens.
    const char* ReadChildren(const char* p, INTERFACE_ELEMENT& parent, bool allKinds, int depth, const char* owner);

    // The header up to (and with dimensions, including) "*DIMENSIONS".
    const char* ReadHeader(const char* p, INTERFACE_ROOT& root, bool dimensions)
    {
        // The header ends where the screens begin: a key missing from it is
        // not taken from a screen.
        const char* head = FindBoundary(p, true);
        p = Expect(p, head, "*INTERFACE_ASCII", "the header");
        int32_t version = 0;
        if (p)
            p = Expect(p, head, "*INTERFACE_VERSION", "the header");
        if (p)
            p = ReadInteger(p, version, true, "*INTERFACE_VERSION");
        if (!p)
            return nullptr;
        // An extension's version is read and not kept: the root's stays.
        if (!dimensions)
            return p;
        root.SetVersion(version);
        RECT rect = {};
        p = Expect(p, head, "*DIMENSIONS", "the header");
        if (p)
            p = ReadRect(p, rect, true, "*DIMENSIONS");
        if (p)
        {
            root.SetRect(rect);
            root.SetDefinedRect(rect);
        }
        return p;
    }

    const char* m_Begin;
    const char* m_End;

private:
    // Quoted text is text: a keyword spelt inside a name or a tooltip neither
    // ends a definition nor answers a search. The quoted texts are found once,
    // in order, each opening right after a key and its blanks and closing on
    // its own line (one without its closing quote is no quoted text, and its
    // reader says so).
    void FindQuotedTexts()
    {
        const char* p = m_Begin;
        while (p < m_End)
        {
            const void* hit = std::memchr(p, '*', size_t(m_End - p));
            if (!hit)
                return;
            p = static_cast<const char*>(hit) + 1;
            while (p < m_End && (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_'))
                ++p;
            while (p < m_End && IsBlank(*p))
                ++p;
            if (p >= m_End || *p != '"')
                continue;
            const char* close = p + 1;
            while (close < m_End && *close != '"' && *close != '\n' && *close != '\r')
                ++close;
            if (close < m_End && *close == '"')
            {
                m_Quoted.push_back({p, close + 1});
                p = close + 1;
            }
            else
                p = close;
        }
    }

    // The position after the quoted text that holds `p`, or `p` itself when
    // it stands outside every quoted text.
    const char* AfterQuotedText(const char* p) const
    {
        auto after = std::upper_bound(m_Quoted.begin(), m_Quoted.end(), p,
                                      [](const char* at, const QUOTED& quoted) { return at < quoted.m_Begin; });
        if (after == m_Quoted.begin())
            return p;
        --after;
        return p > after->m_Begin && p < after->m_End ? after->m_End : p;
    }

    struct QUOTED
    {
        const char* m_Begin; // the opening quote
        const char* m_End;   // after the closing quote
    };
    std::vector<QUOTED> m_Quoted;
    std::string m_Message;
};

// A readable name of the element for messages.
std::string Describe(const char* kind, const std::string& name)
{
    return std::string(kind) + " \"" + name.substr(0, 64) + "\"";
}

const char* INTERFACE_PARSER::ReadElementHead(const char* at, std::string_view keyword, const char* kind,
                                              INTERFACE_ELEMENT& element, ELEMENT_HEAD& head)
{
    const char* p = ReadName(at, keyword, element, head.m_Name);
    if (!p)
        return nullptr;
    head.m_Owner = Describe(kind, head.m_Name);
    head.m_End = FindBoundary(p, true);
    return p;
}

bool INTERFACE_PARSER::CheckDepth(const char* at, int depth, const char* what)
{
    if (depth <= INTERFACE_DEPTH_LIMIT)
        return true;
    Fail(at, "%s nested deeper than %d levels", what, INTERFACE_DEPTH_LIMIT);
    return false;
}

const char* INTERFACE_PARSER::FindDimensions(const char* p, const ELEMENT_HEAD& head)
{
    const char* dimensions = Find(p, head.m_End, "*DIMENSIONS");
    if (!dimensions)
        Fail(p, "*DIMENSIONS missing in %s", head.m_Owner.c_str());
    return dimensions;
}

const char* INTERFACE_PARSER::ReadScreen(const char* at, SCREEN& screen, int depth)
{
    if (!CheckDepth(at, depth, "screens"))
        return nullptr;
    ELEMENT_HEAD h;
    const char* p = ReadElementHead(at, "*SCREEN", "screen", screen, h);
    if (!p)
        return nullptr;
    const char* o = h.m_Owner.c_str();
    const char* head = h.m_End;
    screen.SetFlags(ELEMENT_SCREEN);
    p = ReadIdAndFlags(p, head, o, screen, h.m_Name);
    // The optional flags count only before this screen's own dimensions.
    const char* dimensions = p ? FindDimensions(p, h) : nullptr;
    if (!dimensions)
        return nullptr;
    p = ReadOptionalFlag(p, dimensions, "*TILED", o, screen, ELEMENT_TILED);
    if (p)
        p = ReadOptionalFlag(p, dimensions, "*PASSTHROUGHMOUSE", o, screen, ELEMENT_PASSTHROUGHMOUSE);
    if (p)
        p = ReadOptionalFlag(p, dimensions, "*DRAGSTART", o, screen, ELEMENT_DRAGSTART);
    if (p)
        p = ReadPlacement(p, head, o, screen);
    if (p)
        p = ReadTooltipAndImages(p, head, o, screen);
    return p ? ReadChildren(p, screen, true, depth, o) : nullptr;
}

const char* INTERFACE_PARSER::ReadChildren(const char* p, INTERFACE_ELEMENT& parent, bool allKinds, int depth,
                                           const char* owner)
{
    int32_t controls = 0;
    p = ReadCount(p, FindBoundary(p, false), "*NUM_CONTROLS", owner, controls);
    if (p)
        p = ReadControls(p, controls, parent, allKinds, depth, owner);
    int32_t screens = 0;
    if (p)
        p = ReadCount(p, FindBoundary(p, false), "*NUM_SCREENS", owner, screens);
    if (p)
        p = ReadScreens(p, screens, parent, depth + 1, owner, false);
    return p;
}

const char* INTERFACE_PARSER::ReadButton(const char* at, BUTTON_CONTROL& button)
{
    ELEMENT_HEAD h;
    const char* p = ReadElementHead(at, "*BUTTON", "button", button, h);
    if (!p)
        return nullptr;
    const char* o = h.m_Owner.c_str();
    const char* head = h.m_End;
    p = ReadIdAndFlags(p, head, o, button, h.m_Name);
    const char* dimensions = p ? FindDimensions(p, h) : nullptr;
    if (!dimensions)
        return nullptr;
    p = ReadOptionalFlag(p, dimensions, "*DRAGSTART", o, button, ELEMENT_DRAGSTART);
    if (p)
        p = ReadPlacement(p, head, o, button);
    return p ? ReadTooltipAndImages(p, head, o, button) : nullptr;
}

const char* INTERFACE_PARSER::ReadScrollBar(const char* at, SCROLLBAR_CONTROL& bar, int depth)
{
    if (!CheckDepth(at, depth, "scroll bars"))
        return nullptr;
    ELEMENT_HEAD h;
    const char* p = ReadElementHead(at, "*SCROLLBAR", "scroll bar", bar, h);
    if (!p)
        return nullptr;
    const char* o = h.m_Owner.c_str();
    const char* head = h.m_End;
    p = ReadIdAndFlags(p, head, o, bar, h.m_Name);
    int32_t horizontal = 0;
    if (p)
        p = ReadKeyInteger(p, head, "*HORIZONTAL", o, horizontal);
    if (!p)
        return nullptr;
    // Exactly one of the two directions.
    bar.RemoveFlags(ELEMENT_HORIZONTAL | ELEMENT_VERTICAL);
    bar.AddFlags(horizontal ? ELEMENT_HORIZONTAL : ELEMENT_VERTICAL);
    const char* dimensions = FindDimensions(p, h);
    if (!dimensions)
        return nullptr;
    p = ReadOptionalFlag(p, dimensions, "*DRAGSTART", o, bar, ELEMENT_DRAGSTART);
    if (p)
        p = ReadPlacement(p, head, o, bar);
    if (p)
        p = ReadImagesAndSamples(p, head, o, bar);
    return p ? ReadChildren(p, bar, false, depth, o) : nullptr;
}

template <class BOX> const char* INTERFACE_PARSER::ReadTextBox(const char* at, std::string_view keyword, BOX& box)
{
    ELEMENT_HEAD h;
    const char* p = ReadElementHead(at, keyword, keyword == "*TEXTBOX" ? "text box" : "hypertext box", box, h);
    if (!p)
        return nullptr;
    const std::string& name = h.m_Name;
    const char* o = h.m_Owner.c_str();
    const char* head = h.m_End;
    p = ReadId(p, head, o, box, name);
    if (p)
        p = ReadFlag(p, head, "*ACTIVE", o, box, ELEMENT_VISIBLE);
    int32_t focus = 0;
    if (p)
        p = ReadKeyInteger(p, head, "*CANHAVEFOCUS", o, focus);
    if (p)
    {
        box.SetCanHaveFocus(focus);
        p = ReadFlag(p, head, "*COLOURKEYED", o, box, ELEMENT_COLOURKEYED);
    }
    if (p)
        p = ReadFlag(p, head, "*MANUALDRAW", o, box, ELEMENT_MANUALDRAW);
    const char* readOnlyKey = p ? Find(p, head, "*READONLY") : nullptr;
    if (p && !readOnlyKey)
        return Fail(p, "*READONLY missing in %s", o), nullptr;
    if (p)
        p = ReadOptionalFlag(p, readOnlyKey, "*DRAGSTART", o, box, ELEMENT_DRAGSTART);
    int32_t readOnly = 0, singleLine = 0, justify = 0;
    if (p)
        p = ReadKeyInteger(p, head, "*READONLY", o, readOnly);
    if (p)
        p = ReadKeyInteger(p, head, "*SINGLELINE", o, singleLine);
    if (p)
        p = ReadKeyInteger(p, head, "*JUSTIFYSTYLE", o, justify);
    RECT rect = {};
    if (p)
        p = ReadDimensions(p, head, o, rect);
    if (!p)
        return nullptr;
    // The box draws its text into a picture of its own size.
    const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width < 0 || height < 0 || width > INTERFACE_BOX_LIMIT || height > INTERFACE_BOX_LIMIT)
        return Fail(p, "%s is %d x %d, not within 0 to %d each way", o, width, height, INTERFACE_BOX_LIMIT), nullptr;
    // A hypertext box applies the word to its document here (only 1 makes it
    // read-only), so a box defined read-only cannot be edited.
    box.SetReadOnly(readOnly);
    box.SetSingleLine(singleLine);
    box.SetJustifyStyle(justify);
    box.SetDefinedRect(rect);
    if constexpr (std::is_same_v<BOX, TEXTBOX_CONTROL>)
        box.SetLayoutRect(rect);
    else
        box.SetRect(rect);
    // The tooltip counts up to the next definition or count.
    return ReadOptionalTooltip(p, head, o, box);
}

const char* INTERFACE_PARSER::ReadControls(const char* p, int32_t count, INTERFACE_ELEMENT& parent, bool allKinds,
                                           int depth, const char* owner)
{
    for (int32_t i = 0; i < count && p; ++i)
    {
        std::string_view word;
        const char* at = ReadControlWord(p, word);
        if (word.empty() || word == "*NUM_CONTROLS" || word == "*NUM_SCREENS" || word == "*SCREEN")
        {
            Fail(at, "%s announces %d controls and defines %d", owner, count, i);
            return nullptr;
        }
        CONTROL_KIND kind = CONTROL_KIND::NONE;
        if (word == "*BUTTON")
            kind = CONTROL_KIND::BUTTON;
        else if (word == "*SCROLLBAR")
            kind = CONTROL_KIND::SCROLLBAR;
        else if (allKinds && word == "*TEXTBOX")
            kind = CONTROL_KIND::TEXTBOX;
        else if (allKinds && word == "*HYPERTEXTBOX")
            kind = CONTROL_KIND::HYPERTEXTBOX;
        switch (kind)
        {
        case CONTROL_KIND::NONE:
            p = at + word.size();
            break;
        case CONTROL_KIND::BUTTON:
        {
            auto button = std::make_unique<BUTTON_CONTROL>();
            p = ReadButton(at, *button);
            if (p)
                parent.AddControl(std::move(button));
            break;
        }
        case CONTROL_KIND::SCROLLBAR:
        {
            auto bar = std::make_unique<SCROLLBAR_CONTROL>();
            p = ReadScrollBar(at, *bar, depth + 1);
            if (p)
                parent.AddControl(std::move(bar));
            break;
        }
        case CONTROL_KIND::TEXTBOX:
        {
            auto box = std::make_unique<TEXTBOX_CONTROL>();
            p = ReadTextBox(at, "*TEXTBOX", *box);
            if (p)
                parent.AddControl(std::move(box));
            break;
        }
        case CONTROL_KIND::HYPERTEXTBOX:
        {
            auto box = std::make_unique<HYPERTEXTBOX_CONTROL>();
            p = ReadTextBox(at, "*HYPERTEXTBOX", *box);
            if (p)
                parent.AddControl(std::move(box));
            break;
        }
        }
    }
    return p;
}

const char* INTERFACE_PARSER::ReadScreens(const char* p, int32_t count, INTERFACE_ELEMENT& parent, int depth,
                                          const char* owner, bool first)
{
    for (int32_t i = 0; i < count && p; ++i)
    {
        const char* at = Find(p, m_End, "*SCREEN");
        if (!at)
        {
            Fail(p, "%s announces %d screens and defines %d", owner, count, i);
            return nullptr;
        }
        auto screen = std::make_unique<SCREEN>();
        p = ReadScreen(at, *screen, depth);
        if (!p)
            return nullptr;
        if (first)
            parent.InsertScreen(std::move(screen), 0);
        else
            parent.AddScreen(std::move(screen));
    }
    return p;
}

// Gives the loader's texture to the element's state image, or gives the
// blank texture of a failed load back.
TEXTURE* LoadInterfaceImage(const char* name, FILEREADER* source)
{
    if (!g_Renderer || !source)
        return nullptr;
    // No mip chain, managed, the alpha-capable back-buffer format.
    TEXTURE* texture = g_Renderer->LoadTextureEx(24, name, false, D3DFMT_UNKNOWN, source);
    if (texture && texture == g_Renderer->GetBlankTexture())
    {
        g_Renderer->ReleaseTexture(texture);
        texture = nullptr;
    }
    return texture;
}

int ReadRoot(INTERFACE_ROOT& root, const char* text, size_t size, int createChildren, std::string* message)
{
    if (message)
        message->clear();
    INTERFACE_PARSER parser(text ? text : "", text ? size : 0);
    const char* p = parser.ReadHeader(parser.m_Begin, root, true);
    int32_t count = 0;
    if (p && createChildren)
    {
        p = parser.ReadCount(p, parser.m_End, "*NUM_SCREENS", "the header", count);
        if (p)
            p = parser.ReadScreens(p, count, root, 0, "the header", false);
        // A screen left over means some count promised fewer than there are.
        if (p && parser.Find(p, parser.m_End, "*SCREEN"))
            p = (parser.Fail(parser.Find(p, parser.m_End, "*SCREEN"),
                             "a screen stands beyond those the counts announce"),
                 nullptr);
    }
    if (!p && message)
        *message = parser.GetMessage();
    return p ? 1 : 0;
}

} // namespace

std::string GetInterfaceFileName(const char* name, size_t length)
{
    std::string_view text(name ? name : "", name ? length : 0);
    if (text == "NONE")
        return {};
    const size_t separator = text.find_last_of("\\/:");
    if (separator != std::string_view::npos)
        text.remove_prefix(separator + 1);
    if (text == "." || text == "..")
        return {};
    return std::string(text);
}

int ReadInterfaceText(INTERFACE_ROOT& root, const char* text, size_t size, int createChildren, std::string* message)
{
    return ReadRoot(root, text, size, createChildren, message);
}

int ReadInterfaceExtensionText(INTERFACE_ROOT& root, const char* text, size_t size, int screenIndex,
                               std::string* message)
{
    if (message)
        message->clear();
    INTERFACE_PARSER parser(text ? text : "", text ? size : 0);
    const char* p = parser.ReadHeader(parser.m_Begin, root, false);
    INTERFACE_ELEMENT* parent = screenIndex >= 0 ? root.GetScreen(size_t(screenIndex)) : nullptr;
    if (p && !parent)
        p = (parser.Fail(p, "the interface has no screen %d to extend", screenIndex), nullptr);
    int32_t count = 0;
    if (p)
        p = parser.ReadCount(p, parser.m_End, "*NUM_SCREENS", "the header", count);
    if (p)
        p = parser.ReadScreens(p, count, *parent, 1, "the header", true);
    if (p && parser.Find(p, parser.m_End, "*SCREEN"))
        p = (parser.Fail(parser.Find(p, parser.m_End, "*SCREEN"), "a screen stands beyond those the counts announce"),
             nullptr);
    if (!p && message)
        *message = parser.GetMessage();
    return p ? 1 : 0;
}

int WriteSampleLines(std::FILE* file, const char* prefix)
{
    if (!file)
        return 0;
    if (!prefix)
        prefix = "";
    for (std::string_view key : SAMPLE_KEYS)
        std::fprintf(file, "%s%.*s \"%s\"\n", prefix, int(key.size()), key.data(), "NONE");
    return 1;
}

// ---- the members the reader gives the element classes ----

int INTERFACE_ROOT::ReadInterface(const char* text, int createChildren)
{
    std::string message;
    const int result = ReadRoot(*this, text, text ? std::strlen(text) : 0, createChildren, &message);
    if (!result)
        LogMessage("The interface file cannot be read: %s", message.c_str());
    return result;
}

int INTERFACE_ROOT::ReadInterfaceEntry(ARCHIVE_FILE* archive, const char* entryName)
{
    if (!archive || !entryName)
        return 0;
    int size = 0;
    char* text = archive->LoadEntry(entryName, &size);
    if (!text)
        return 0;
    // The size counts the terminator the loader adds.
    std::string message;
    const int result = ReadRoot(*this, text, size > 0 ? size_t(size - 1) : 0, 1, &message);
    std::free(text);
    if (!result)
        LogMessage("The interface file %s cannot be read: %s", entryName, message.c_str());
    return result;
}

int INTERFACE_ROOT::ReadInterfaceExtension(const char* text, int screenIndex)
{
    std::string message;
    const int result = ReadInterfaceExtensionText(*this, text, text ? std::strlen(text) : 0, screenIndex, &message);
    if (!result)
        LogMessage("The interface extension cannot be read: %s", message.c_str());
    return result;
}

int INTERFACE_ROOT::ReadInterfaceExtensionEntry(ARCHIVE_FILE* archive, const char* entryName, int screenIndex)
{
    if (!archive || !entryName)
        return 0;
    int size = 0;
    char* text = archive->LoadEntry(entryName, &size);
    if (!text)
        return 0;
    std::string message;
    const int result = ReadInterfaceExtensionText(*this, text, size > 0 ? size_t(size - 1) : 0, screenIndex, &message);
    std::free(text);
    if (!result)
        LogMessage("The interface extension %s cannot be read: %s", entryName, message.c_str());
    return result;
}

const char* SCREEN::ReadDefinition(const char* text, int depth)
{
    if (!text)
        return nullptr;
    INTERFACE_PARSER parser(text, std::strlen(text));
    return parser.ReadScreen(text, *this, depth);
}

int INTERFACE_ELEMENT::LoadImages(FILEREADER* first, FILEREADER* second)
{
    for (int i = 0; i < ELEMENT_IMAGE_COUNT; ++i)
    {
        const char* name = GetStateImageName(i);
        if (!name)
            continue;
        // Only the file-name part travels to the sources.
        const std::string file = GetInterfaceFileName(name, std::strlen(name));
        if (file.empty())
            continue;
        LogMessage("Loading interface graphic %s...", file.c_str());
        TEXTURE* texture = LoadInterfaceImage(file.c_str(), first);
        if (!texture)
            texture = LoadInterfaceImage(file.c_str(), second);
        if (!texture)
            continue;
        SetStateImageName(i, file.c_str());
        SetStateImage(i, texture);
        // The element holds its own reference now.
        g_Renderer->ReleaseTexture(texture);
    }
    for (size_t i = 0; i < GetScreenCount(); ++i)
        GetScreen(i)->LoadImages(first, second);
    for (size_t i = 0; i < GetControlCount(); ++i)
        GetControl(i)->LoadImages(first, second);
    if (TEXTURE* normal = GetNormalImage())
    {
        if (auto* screen = dynamic_cast<SCREEN*>(this))
            screen->SetImage(normal);
        else if (auto* button = dynamic_cast<BUTTON_CONTROL*>(this))
            button->SetCurrentImage(normal);
    }
    return 1;
}
