// The character head file reader.
#include "characters/head_file.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/file_reader.h"
#include "game/dataset.h"
#include "game/palette_entry.h"

// Parses a head file's text into the names of a CHARACTER_HEAD. Loading derives the file name,
// takes the whole text from the source and splits it into lines; each line is matched by its
// leading word, then read by small cursor helpers bounded by the line's end. Nothing resets the
// head first, so names from an earlier read stay until a statement replaces them.
const float VISEME_WEIGHTS[VISEME_COUNT] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f, 0.1f,
                                            1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

namespace
{
enum WORD_RESULT
{
  WORD_NONE,
  WORD_READ,
  WORD_TOO_LONG,
};

const char* SkipBlanks(const char* p, const char* end)
{
  // The cast matters: isspace is undefined for negative char values, which bytes above 127 can
  // give.
  while (p < end && std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  return p;
}

// "= <word>" after blanks, as the statements write it. A word past the limit
// is refused whole rather than cut into some other name.
WORD_RESULT ReadAssignedWord(const char* p, const char* end, std::string& word)
{
  p = SkipBlanks(p, end);
  if (p == end || *p != '=')
    return WORD_NONE;
  p = SkipBlanks(p + 1, end);
  const char* start = p;
  // The word ends at the first blank, so "= big head" gives "big" and the rest is ignored.
  while (p < end && !std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  const size_t length = static_cast<size_t>(p - start);
  if (length == 0)
    return WORD_NONE;
  if (length > HEAD_FILE_NAME_LIMIT)
    return WORD_TOO_LONG;
  word.assign(start, length);
  return WORD_READ;
}

// A decimal number with an optional sign; false without digits. Numbers too
// large for any viseme are held at a value outside the range.
bool ReadNumber(const char*& p, const char* end, int& number)
{
  // The caller's p moves past the number, so parsing can go on from there.
  p = SkipBlanks(p, end);
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-'))
  {
    negative = *p == '-';
    ++p;
  }
  if (p == end || !std::isdigit(static_cast<unsigned char>(*p)))
    return false;
  long value = 0;
  while (p < end && std::isdigit(static_cast<unsigned char>(*p)))
  {
    // Growth stops at seven digits, so value can't overflow: 12345678 becomes 1234567. The
    // remaining digits are still consumed, leaving p after the whole number.
    if (value < 1000000)
      value = value * 10 + (*p - '0');
    ++p;
  }
  number = static_cast<int>(negative ? -value : value);
  return true;
}

bool LineStartsWith(const char* p, const char* end, const char* word)
{
  const size_t length = std::strlen(word);
  // The length test comes first so that memcmp stays within the line. Leading blanks aren't
  // skipped, so an indented statement doesn't match.
  return static_cast<size_t>(end - p) >= length && std::memcmp(p, word, length) == 0;
}

void ReadStatement(CHARACTER_HEAD& head, const char* line, const char* end)
{
  std::string name;
  if (LineStartsWith(line, end, "Viseme"))
  {
    const char* p = line + 6;
    int number = -1;
    // Unlike "Object" and "Blink", a viseme line without a name leaves its slot unchanged.
    if (ReadNumber(p, end, number) && ReadAssignedWord(p, end, name) == WORD_READ && number >= 0 &&
        number < VISEME_COUNT)
      head.m_Visemes[number] = name;
  }
  else if (LineStartsWith(line, end, "Object") || LineStartsWith(line, end, "Blink"))
  {
    const bool object = line[0] == 'O';
    const WORD_RESULT result = ReadAssignedWord(line + (object ? 6 : 5), end, name);
    // An overlong name keeps the earlier one.
    if (result == WORD_TOO_LONG)
      return;
    std::string& target = object ? head.m_HeadObject : head.m_Blink;
    // A later statement of the kind replaces the earlier, even with no name.
    target = result == WORD_READ ? name : std::string();
  }
}
} // namespace

bool CHARACTER_HEAD::HasAllVisemes() const
{
  for (const std::string& viseme : m_Visemes)
    if (viseme.empty())
      return false;
  return true;
}

std::string MakeHeadFileName(const char* name)
{
  if (!name || !*name)
    return std::string();
  std::string file(name);
  if (file.find(".head") != std::string::npos)
    return file;
  const size_t slash = file.find_last_of("/\\");
  const size_t dot = file.find_last_of('.');
  // Only a dot after the last slash starts an extension: "bob.txt" gives "bob.head", but
  // "v1.2/bob" gives "v1.2/bob.head".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    file.erase(dot);
  return file + ".head";
}

// The text must end with a zero byte.
void ReadCharacterHeadText(CHARACTER_HEAD& head, const char* text)
{
  if (!text)
    return;
  const char* p = text;
  while (*p)
  {
    const char* end = p;
    while (*end && *end != '\r' && *end != '\n')
      ++end;
    ReadStatement(head, p, end);
    p = end;
    // CR, LF or CR LF ends a line; a blank line between does no harm.
    if (*p == '\r')
      ++p;
    if (*p == '\n')
      ++p;
  }
}

bool LoadCharacterHead(CHARACTER_HEAD& head, const char* fileName, FILEREADER* source)
{
  const std::string file = MakeHeadFileName(fileName);
  if (!source || file.empty() || !source->OpenFile(file.c_str(), FILE_MODE_TEXT, 0))
    return false;
  char* text = source->DetachData();
  source->Close();
  if (!text)
    return false;
  ReadCharacterHeadText(head, text);
  // The detached buffer belongs to this function and outlives Close, so it is freed here once
  // parsed.
  std::free(text);
  return head.HasAllVisemes();
}

bool LoadCharacterHead(CHARACTER_HEAD& head, const char* fileName)
{
  DATASET* dataset = GetApplicationDataset();
  // A null source makes the other overload return false.
  return LoadCharacterHead(head, fileName, dataset ? dataset->GetKindSource(PALETTE_CHARACTER) : nullptr);
}
