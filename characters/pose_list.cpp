// Weighted pose lists read through the clip cache.
#include "characters/pose_list.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "characters/anim_caches.h"
#include "core/file_reader.h"
#include "game/dataset.h"
#include "game/game_object.h"
#include "game/palette_entry.h"

namespace
{
bool IsBlank(char c)
{
  // The cast matters because isspace is undefined for negative values, which a plain char holding
  // a byte above 127 can have.
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// One line: the last comma becomes a blank, then a word and a number.
POSE_LIST_LINE ReadLine(std::string line)
{
  POSE_LIST_LINE result;
  // Only the last comma separates, so "Walk,2,0.5" gives the name "Walk,2" and the weight 0.5. A
  // blank also ends the name: "Big Walk,0.5" gives "Big", and the weight stays 0 because "Walk" is
  // no number.
  const size_t comma = line.find_last_of(',');
  if (comma != std::string::npos)
    line[comma] = ' ';
  size_t p = 0;
  while (p < line.size() && IsBlank(line[p]))
    ++p;
  const size_t start = p;
  while (p < line.size() && !IsBlank(line[p]))
    ++p;
  // A name past the limit is refused whole, never cut into another clip's name.
  if (p == start || p - start > POSE_LIST_NAME_LIMIT)
    return result;
  result.m_Name = line.substr(start, p - start);
  while (p < line.size() && IsBlank(line[p]))
    ++p;
  const char* number = line.c_str() + p;
  char* end = nullptr;
  const float weight = std::strtof(number, &end);
  // When strtof finds no number it leaves end at number. An overflowing one comes back infinite,
  // so both cases keep the default 0.
  if (end != number && std::isfinite(weight))
    result.m_Weight = weight;
  return result;
}

// The whole file as text; false when it cannot be opened or read.
bool ReadListFile(const char* fileName, FILEREADER* source, std::string& text)
{
  if (!source || !fileName || !*fileName || !source->OpenFile(fileName, FILE_MODE_TEXT, 0))
    return false;
  char* data = source->DetachData();
  source->Close();
  if (!data)
    return false;
  // The copy stops at the first zero byte. The detached buffer belongs to this function, which
  // must free it.
  text.assign(data);
  std::free(data);
  return true;
}

} // namespace

WEIGHTED_POSE_LIST::~WEIGHTED_POSE_LIST()
{
  Clear();
}

void WEIGHTED_POSE_LIST::Append(ANIM_CLIP* clip, float weight)
{
  if (clip)
    m_Poses.push_back(WEIGHTED_POSE{clip, weight});
}

void WEIGHTED_POSE_LIST::Clear()
{
  // One release for each entry, so a clip listed twice gives back both of its holds.
  for (const WEIGHTED_POSE& pose : m_Poses)
    GetAnimCache().Release(pose.m_Clip);
  m_Poses.clear();
}

std::vector<POSE_LIST_LINE> ReadPoseListText(const char* text)
{
  std::vector<POSE_LIST_LINE> lines;
  if (!text)
    return lines;
  const char* p = text;
  while (*p)
  {
    const char* end = p;
    while (*end && *end != '\r' && *end != '\n')
      ++end;
    POSE_LIST_LINE line = ReadLine(std::string(p, end));
    if (!line.m_Name.empty())
      lines.push_back(std::move(line));
    p = end;
    // "\r\n" is taken as one line end. Blank lines yield an empty name and are dropped above.
    if (*p == '\r')
      ++p;
    if (*p == '\n')
      ++p;
  }
  return lines;
}

bool LoadPoseList(WEIGHTED_POSE_LIST& list, const char* fileName, FILEREADER* source)
{
  std::string text;
  // The source is closed again before the loop below hands it to the cache to load clips.
  if (!ReadListFile(fileName, source, text))
    return false;
  ANIM_CACHE& cache = GetAnimCache();
  for (const POSE_LIST_LINE& line : ReadPoseListText(text.c_str()))
  {
    ANIM_CLIP* clip = cache.Acquire(line.m_Name.c_str(), source);
    if (clip)
      list.Append(clip, line.m_Weight);
    else
      cache.ReleaseByName(line.m_Name.c_str()); // the failed attempt's hold
  }
  // True means the file was read, even if no clip was added.
  return true;
}

bool LoadPoseList(WEIGHTED_POSE_LIST& list, const char* fileName)
{
  return LoadPoseList(list, fileName, GetCharacterSource());
}

void CollectPoseListFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources, const char* fileName,
                          FILEREADER* source)
{
  std::string text;
  if (!ReadListFile(fileName, source, text))
    return;
  // Uses the same parser as LoadPoseList, so both see the same names; the weights are ignored
  // here.
  for (const POSE_LIST_LINE& line : ReadPoseListText(text.c_str()))
    AddRequiredFile(names, sources, line.m_Name.c_str(), source);
}

void CollectPoseListFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources, const char* fileName)
{
  // A null source ends in ReadListFile's check and adds nothing.
  CollectPoseListFiles(names, sources, fileName, GetCharacterSource());
}
