#include "world/world_sounds.h"

#include <cstdlib>
#include <memory>
#include <strings.h>

#include "core/file_reader.h"

namespace
{
constexpr std::string_view BLOCK_MARK = "*SOUND";
// Longer number words are cut before parsing: no real number needs more.
constexpr size_t NUMBER_WORD_MAXIMUM = 63;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The position of the "}" that closes the "{" at `open`, or npos.
size_t FindClosingBrace(std::string_view text, size_t open)
{
    size_t depth = 0;
    for (size_t i = open; i < text.size(); ++i)
    {
        if (text[i] == '{')
            ++depth;
        else if (text[i] == '}' && --depth == 0)
            return i;
    }
    return std::string_view::npos;
}

// The next word of the body from `at` (blanks skipped); `at` moves past it.
std::string_view ReadWord(std::string_view body, size_t& at)
{
    while (at < body.size() && IsBlank(body[at]))
        ++at;
    const size_t start = at;
    while (at < body.size() && !IsBlank(body[at]))
        ++at;
    return body.substr(start, at - start);
}

// The keyword after a "*": a word that ends at a blank or an "=".
std::string_view ReadKeyword(std::string_view body, size_t& at)
{
    while (at < body.size() && IsBlank(body[at]))
        ++at;
    const size_t start = at;
    while (at < body.size() && !IsBlank(body[at]) && body[at] != '=' && body[at] != '*')
        ++at;
    return body.substr(start, at - start);
}

// A number word, parsed from its start as far as it reads as a number; a
// word that does not start with one leaves the value as it was.
void ReadFloat(std::string_view body, size_t& at, float& value)
{
    const std::string word(ReadWord(body, at).substr(0, NUMBER_WORD_MAXIMUM));
    char* end = nullptr;
    const float parsed = std::strtof(word.c_str(), &end);
    if (end != word.c_str())
        value = parsed;
}

void ReadUnsigned(std::string_view body, size_t& at, uint32_t& value)
{
    const std::string word(ReadWord(body, at).substr(0, NUMBER_WORD_MAXIMUM));
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(word.c_str(), &end, 10);
    if (end != word.c_str())
        value = uint32_t(parsed);
}

bool IsKeyword(std::string_view keyword, std::string_view name)
{
    return keyword.size() == name.size() && strncasecmp(keyword.data(), name.data(), name.size()) == 0;
}

void ReadSettings(std::string_view body, WORLD_SOUND& sound)
{
    size_t at = 0;
    for (;;)
    {
        const size_t star = body.find('*', at);
        if (star == std::string_view::npos)
            return;
        at = star + 1;
        const std::string_view keyword = ReadKeyword(body, at);
        // The "=" must come before the next setting: one without it is skipped.
        const size_t next = body.find('*', at);
        const size_t equals = body.find('=', at);
        if (equals == std::string_view::npos || (next != std::string_view::npos && equals > next))
            continue;
        at = equals + 1;
        if (IsKeyword(keyword, "NAME"))
            sound.m_Name = std::string(ReadWord(body, at).substr(0, WORLD_SOUND_NAME_MAXIMUM));
        else if (IsKeyword(keyword, "POS"))
        {
            ReadFloat(body, at, sound.m_Position.x);
            ReadFloat(body, at, sound.m_Position.y);
            ReadFloat(body, at, sound.m_Position.z);
        }
        else if (IsKeyword(keyword, "DIR"))
        {
            ReadFloat(body, at, sound.m_Direction.x);
            ReadFloat(body, at, sound.m_Direction.y);
            ReadFloat(body, at, sound.m_Direction.z);
        }
        else if (IsKeyword(keyword, "FLAGS"))
            ReadUnsigned(body, at, sound.m_Flags);
        else if (IsKeyword(keyword, "INNERCONE"))
            ReadFloat(body, at, sound.m_InnerCone);
        else if (IsKeyword(keyword, "OUTERCONE"))
            ReadFloat(body, at, sound.m_OuterCone);
        else if (IsKeyword(keyword, "MINDIST"))
            ReadFloat(body, at, sound.m_MinimumDistance);
        else if (IsKeyword(keyword, "MAXDIST"))
            ReadFloat(body, at, sound.m_MaximumDistance);
        else if (IsKeyword(keyword, "RANDOMPERCENT"))
            ReadFloat(body, at, sound.m_RandomPercent);
        else if (IsKeyword(keyword, "RANDOMINTERVAL"))
            ReadFloat(body, at, sound.m_RandomInterval);
        else
            at = equals; // unknown: its value is not read
    }
}
} // namespace

int ReadWorldSoundsText(std::string_view text, WORLD_SOUND_LIST& sounds)
{
    text = text.substr(0, text.find('\0'));
    int added = 0;
    size_t at = text.find(BLOCK_MARK);
    while (at != std::string_view::npos)
    {
        const size_t open = text.find('{', at + BLOCK_MARK.size());
        if (open == std::string_view::npos)
            break;
        const size_t close = FindClosingBrace(text, open);
        if (close == std::string_view::npos)
            break;
        auto sound = std::make_unique<WORLD_SOUND>();
        ReadSettings(text.substr(open + 1, close - open - 1), *sound);
        if (!sounds.Grow())
            break;
        sounds.Append(sound.release());
        ++added;
        at = text.find(BLOCK_MARK, close + 1);
    }
    return added;
}

bool ReadWorldSounds(WORLD_SOUND_LIST& sounds, FILEREADER& reader, bool keepText)
{
    const char* data = reader.GetData();
    const int64_t size = reader.GetSize();
    if (!data || size < 0)
        return false;
    ReadWorldSoundsText(std::string_view(data, size_t(size)), sounds);
    if (!keepText)
        reader.Close();
    return true;
}
