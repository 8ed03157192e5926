/*
 * Builds the paths the file sources use, tests whether a path lies in a folder, packs lengths and
 * gathers file names. The functions share no state and need no order of calls. Names put into a
 * FILE_LIST are C blocks that the list then owns.
 */
#include "core/file_reader_names.h"

#include <cstring>
#include <strings.h>
#include <vector>

#include "core/diagnostics.h"
#include "core/path_utils.h"
#include "platform/files/files.h"


std::string JoinSourcePath(const char* folder, const char* name)
{
  // The 2 is for the separator and the NUL.
  const size_t size = (folder ? std::strlen(folder) : 0) + (name ? std::strlen(name) : 0) + 2;
  std::string path(size, '\0');
  FormatPath(path.data(), size, "%s\\%s", folder ? folder : "", name ? name : "");
  path.resize(std::strlen(path.c_str()));
  return path;
}

bool IsInsideFolder(const std::string& path, const std::string& folder)
{
  std::string base = folder;
  while (base.size() > 1 && base.back() == '\\')
    base.pop_back();
  if (base == "\\" || base.empty())
    return !path.empty();
  if (path.size() < base.size() || strncasecmp(path.c_str(), base.c_str(), base.size()) != 0)
    return false;
  // The match must end at a separator, so C:\Game does not hold C:\Games\a.
  return path.size() == base.size() || path[base.size()] == '\\';
}

// Takes values of up to 28 bits. 300 gives 130 (300 >> 7 is 2, plus 128 for "more follows") and
// then 44 (300 & 127).
int EncodePackedLength(uint32_t n, uint8_t out[4])
{
  int count = 0;
  if (n & 0x0FE00000u)
  {
    out[count++] = uint8_t((n >> 21) | 128);
    out[count++] = uint8_t((n >> 14) | 128);
    out[count++] = uint8_t((n >> 7) | 128);
  }
  else if (n & 0x001FC000u)
  {
    out[count++] = uint8_t((n >> 14) | 128);
    out[count++] = uint8_t((n >> 7) | 128);
  }
  else if (n & 0x00003F80u)
  {
    out[count++] = uint8_t((n >> 7) | 128);
  }
  out[count++] = uint8_t(n & 127);
  return count;
}

void ReportOutOfMemory(const char* where, int line)
{
  LogMessage("Out of memory: %s line %d", where, line);
}

void ListFilesOfFolder(const char* folder, FILE_LIST& list)
{
  const std::string path = folder && *folder ? std::string(folder) : GetCurrentFolder();
  std::vector<FOLDER_ENTRY> entries;
  if (!ListFolderEntries(path.c_str(), entries))
    return;
  for (const FOLDER_ENTRY& entry : entries)
  {
    if (!entry.m_IsFile || list.ContainsString(entry.m_Name.c_str()))
      continue;
    char* copy = strdup(entry.m_Name.c_str());
    const int before = list.GetCount();
    // An unchanged count means the list did not take the copy, so it is freed here.
    if (copy && list.Append(copy) == before)
      std::free(copy);
  }
}
