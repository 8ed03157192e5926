/*
 * Classifies a text as RTF, HTML or plain, and splits a link target into a kind and a name.
 * Detection tries two cheap tests first and looks for matching closing tags only when both fail.
 * Link parsing sends a target in square brackets down its own path, which reads a keyword, and
 * compares other targets with a table of prefixes. Nothing is kept between calls, and the parts of
 * a link go out through pointers that may be null.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <strings.h>

#include "hypertext/hypertext_view.h"

int32_t DetectTextFormat(const char* text)
{
    if (!text || !*text)
        return HT_FORMAT_PLAIN;
    if (strncasecmp(text, "{\\rtf", 5) == 0)
        return HT_FORMAT_RTF;
    if (std::strstr(text, "<br>"))
        return HT_FORMAT_HTML;

    const std::string_view whole(text);
    // Where each closing tag occurs last: a tag whose closing tag lies anywhere
    // after it is found by one search per distinct name, so a text full of
    // "<" stays linear in the names it holds rather than in its "<"s.
    std::map<std::string, size_t, std::less<>> lastClosing;
    // Both cursors only move forward and are searched again only once the current "<" has passed
    // them. One that finds nothing more stays at npos, so the rest of the text is not rescanned at
    // each "<".
    size_t nextGreater = whole.find('>');
    size_t nextBlank = whole.find(' ');
    for (size_t open = whole.find('<'); open != std::string_view::npos; open = whole.find('<', open + 1))
    {
        if (nextGreater != std::string_view::npos && nextGreater <= open)
            nextGreater = whole.find('>', open + 1);
        if (nextBlank != std::string_view::npos && nextBlank <= open)
            nextBlank = whole.find(' ', open + 1);
        // npos is the largest size_t, so the minimum is the nearer delimiter that exists, and npos
        // only when neither does.
        const size_t delimiter = std::min(nextGreater, nextBlank);
        if (delimiter == std::string_view::npos)
            continue;
        const std::string_view name = whole.substr(open + 1, delimiter - open - 1);
        auto known = lastClosing.find(name);
        if (known == lastClosing.end())
        {
            std::string closing = "</";
            closing.append(name);
            closing += '>';
            known = lastClosing.emplace(std::string(name), whole.rfind(closing)).first;
        }
        // An opening b tag at 2 with its ">" at 4 and the last closing b tag at 6 gives 6 > 4,
        // hence HTML. A name without a closing tag is remembered as npos and fails here without a
        // second search.
        if (known->second != std::string_view::npos && known->second > delimiter)
            return HT_FORMAT_HTML;
    }
    return HT_FORMAT_PLAIN;
}

namespace
{
bool StartsWithNoCase(const char* text, const char* prefix)
{
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

bool ParseBracketedTarget(const char* text, size_t length, int32_t* kind, std::string* name)
{
    const char* keyword = text + 1;
    int32_t found = -1;
    if (StartsWithNoCase(keyword, "AUDIO"))
        found = HT_LINK_AUDIO;
    else if (StartsWithNoCase(keyword, "HYPER"))
    {
        const bool document = std::strstr(text, ".txt") || std::strstr(text, ".html") || std::strstr(text, ".htm") ||
                              std::strstr(text, ".rtf");
        found = document ? HT_LINK_DOCUMENT : HT_LINK_ANCHOR;
    }
    else if (StartsWithNoCase(keyword, "LOAD"))
        found = HT_LINK_STORYBOARD;
    else if (StartsWithNoCase(keyword, "SECTION"))
        found = HT_LINK_SECTION;
    if (found < 0)
        return false;
    // The kind is stored before the name is looked at, so a keyword without a name returns false
    // with the kind already set.
    if (kind)
        *kind = found;

    // The name sits between the first blank and the closing bracket; a
    // keyword with no blank after it, or only blanks, names nothing.
    const char* close = text + length - 1;
    const char* start = keyword;
    while (start < close && *start != ' ')
        ++start;
    if (start >= close)
        return false;
    while (start < close && *start == ' ')
        ++start;
    const char* end = close;
    while (end > start && end[-1] == ' ')
        --end;
    if (end == start)
        return false;
    if (name)
        name->assign(start, end);
    return true;
}
} // namespace

bool ParseLinkTarget(const char* text, int32_t* kind, std::string* name, const char** rest)
{
    if (rest)
        *rest = nullptr;
    if (!text || !*text)
        return false;
    const size_t length = std::strlen(text);
    if (length >= 2 && text[0] == '[' && text[length - 1] == ']')
        return ParseBracketedTarget(text, length, kind, name);

    const char* cursor = text;
    while (*cursor == ' ')
        ++cursor;
    static const struct
    {
        const char* prefix;
        int32_t kind;
    } PREFIXES[] = {
        {"#", HT_LINK_ANCHOR},
        {"audio:", HT_LINK_AUDIO},
        {"change_screen:", HT_LINK_SCREEN},
        {"^", HT_LINK_CARET},
        {"load_storyboard:", HT_LINK_STORYBOARD},
        {"playback:", HT_LINK_PLAYBACK},
    };
    int32_t found = HT_LINK_DOCUMENT;
    for (const auto& entry : PREFIXES)
    {
        if (StartsWithNoCase(cursor, entry.prefix))
        {
            found = entry.kind;
            cursor += std::strlen(entry.prefix);
            break;
        }
    }
    if (kind)
        *kind = found;
    while (*cursor == ' ')
        ++cursor;
    const char* end = cursor;
    while (*end && *end != ';' && *end != '#')
        ++end;
    if (name)
        name->assign(cursor, end);
    // A ";" is skipped but a "#" is kept: "audio:a;b" gives the name "a" and the rest "b", while
    // "page.htm#top" gives "page.htm" and "#top", which reads as an anchor when parsed in turn.
    if (rest)
        *rest = *end == ';' ? end + 1 : end;
    return end != cursor;
}
