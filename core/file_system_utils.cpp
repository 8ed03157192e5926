/*
 * Finds, lists, creates and deletes files, folders and registry keys, and makes temporary files
 * under names not yet in use. The folder walks run in recursive helpers that carry a depth, which
 * MAX_TREE_DEPTH bounds. Names put into a NAME_LIST are copies that the list owns until FreeAll.
 * The one shared state is the generator of temporary names, guarded by g_NameLock. Temporary files
 * are made by CreateSafeTemporaryFile, which draws a name, asks the sources about it and then
 * claims it on disk.
 */
#include "core/file_system_utils.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "core/diagnostics.h"
#include "core/file_reader.h"
#include "core/path_utils.h"
#include "core/string_utils.h"
#include "platform/files/files.h"
#include "platform/time/time.h"

namespace
{
// Room of the folder and registry-key texts, as the callers size their buffers.
constexpr size_t FOLDER_TEXT_SIZE = 772;
// A folder path this long or longer is turned down by CreateUniqueFile and
// DeleteTempFilesWithPrefix.
constexpr size_t NAME_TEXT_SIZE = 260;
// Folder walks go no deeper than this, so a link back up the tree cannot loop.
constexpr int MAX_TREE_DEPTH = 64;
constexpr int TEMPORARY_NAME_TRIES = 999999;
constexpr uint32_t UNIQUE_FILE_TRIES = 1u << 20;

// FormatPath into a text of any length.
std::string FormatPathText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats twice: the first pass only measures, the second writes. The first pass uses up its
// argument list, so the second needs the copy taken beforehand. The room for the NUL is cut off
// again at the end, along with whatever the separator clean-up shortened. A formatting error gives
// an empty text.
std::string FormatPathText(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (n > 0)
  {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(std::strlen(NormalisePathSeparators(text.data())));
  }
  va_end(again);
  return text;
}

// The list owns the copy only if its count grew; otherwise the copy is freed here and the result
// is false.
bool AppendName(NAME_LIST* list, const char* name)
{
  char* copy = DuplicateString(name);
  if (!copy)
    return false;
  int before = list->GetCount();
  if (list->Append(copy) == before)
  {
    std::free(copy);
    return false;
  }
  return true;
}

// Adds the entries of one folder, not of the whole tree. It calls itself only to learn whether a
// subfolder has folders of its own, and that inner call asks for LIST_ALL_FOLDERS, which never
// looks deeper.
void ListFolderAt(const char* folder, NAME_LIST* list, uint32_t flags, int depth)
{
  if (!flags || !list || depth > MAX_TREE_DEPTH)
    return;
  std::string base = (folder && *folder) ? folder : GetCurrentFolder();
  if (base.empty() || !IsPathSeparator(base.back()))
    base += '\\';
  std::vector<FOLDER_ENTRY> entries;
  if (!ListFolderEntries(base.c_str(), entries))
    return;
  for (const FOLDER_ENTRY& entry : entries)
  {
    const char* name = entry.m_Name.c_str();
    if (IsDotsOnly(name) || list->ContainsString(name))
      continue;
    if (entry.m_IsFolder)
    {
      uint32_t folderBits = flags & LIST_ALL_FOLDERS;
      if (!folderBits)
        continue;
      // With both folder bits set the answer would not matter, so the subfolder is not read.
      if (folderBits != LIST_ALL_FOLDERS)
      {
        NAME_LIST inner;
        ListFolderAt(FormatPathText("%s%s", base.c_str(), name).c_str(), &inner, LIST_ALL_FOLDERS, depth + 1);
        bool hasSubfolders = inner.GetCount() > 0;
        inner.FreeAll();
        // For a folder without subfolders, LIST_FOLDERS_WITH_SUBFOLDERS compares false with true
        // and skips it, while LIST_FOLDERS_WITHOUT_SUBFOLDERS compares false with false and keeps
        // it.
        if (hasSubfolders != (folderBits == LIST_FOLDERS_WITH_SUBFOLDERS))
          continue;
      }
      AppendName(list, name);
    }
    else if (flags & LIST_FILES)
      AppendName(list, name);
  }
}

// Tries the name directly in the folder, then goes through the entries in the order they are
// listed, entering each subfolder as it comes. A match deep in an early subfolder therefore wins
// over one in a later subfolder. The caller owns the text returned.
char* FindInTree(const char* name, const char* folder, int depth)
{
  std::string direct = FormatPathText("%s\\%s", folder, name);
  if (FileExists(direct.c_str()))
    return DuplicateString(direct.c_str());
  if (depth > MAX_TREE_DEPTH)
    return nullptr;
  std::string base = *folder ? folder : GetCurrentFolder();
  while (!base.empty() && (base.back() == '\\' || base.back() == '/'))
    base.pop_back();
  base += '\\';
  std::vector<FOLDER_ENTRY> entries;
  if (!ListFolderEntries(base.c_str(), entries))
    return nullptr;
  for (const FOLDER_ENTRY& entry : entries)
  {
    std::string path = FormatPathText("%s%s", base.c_str(), entry.m_Name.c_str());
    // The direct test above may depend on case; this one finds the entry in any case and returns
    // it as spelt on disk.
    if (strcasecmp(entry.m_Name.c_str(), name) == 0)
      return DuplicateString(path.c_str());
    // Links are not entered, as they could lead out of the tree or back up it; names that begin
    // with a dot are passed over too.
    if (entry.m_IsFolder && !entry.m_IsLink && entry.m_Name[0] != '.')
      if (char* found = FindInTree(name, path.c_str(), depth + 1))
        return found;
  }
  return nullptr;
}

// Goes on after a failure, so that as much as possible is removed, and reports the failure at the
// end. A folder that is already gone counts as deleted.
bool DeleteTree(const char* folder, int depth)
{
  if (!PathExists(folder))
    return true;
  if (depth > MAX_TREE_DEPTH)
    return false;
  std::vector<FOLDER_ENTRY> entries;
  bool ok = ListFolderEntries(folder, entries);
  for (const FOLDER_ENTRY& entry : entries)
  {
    std::string path = FormatPathText("%s\\%s", folder, entry.m_Name.c_str());
    // A link is removed itself: what it points to is not part of the tree.
    if (entry.m_IsFolder && !entry.m_IsLink)
      ok = DeleteTree(path.c_str(), depth + 1) && ok;
    else if (DeleteFileAt(path.c_str()) != FILE_OK)
      ok = false;
  }
  return DeleteFolder(folder) == FILE_OK && ok;
}

// The temporary names' own generator: the classic linear congruential one with
// results 0 to 32767, seeded per process so two copies do not walk in step.
std::mutex g_NameLock;
uint32_t g_NameState = 0;
bool g_NameSeeded = false;

// The caller must hold g_NameLock, since the state is read and written without further protection.
// From state 1 the next state is 2745024, whose upper half gives 41.
int NextNameRandom()
{
  if (!g_NameSeeded)
  {
    g_NameState = static_cast<uint32_t>(std::time(nullptr)) ^ (static_cast<uint32_t>(::getpid()) << 16) ^ GetTickCount();
    g_NameSeeded = true;
  }
  g_NameState = g_NameState * 214013u + 2531011u;
  return static_cast<int>((g_NameState >> 16) & 0x7FFF);
}
} // namespace

bool FileExists(const char* name)
{
  if (!name || !*name)
    return false;
  std::vector<FOLDER_ENTRY> entries;
  return FindEntries(name, entries) && !entries.empty();
}

bool FileExistsByStat(const char* name)
{
  return name && *name && PathExists(name);
}

bool FileExistsByAttributes(const char* name)
{
  return name && *name && PathExists(name);
}

int FileAccess(const char* name)
{
  return (name && *name && PathExists(name)) ? 0 : -1;
}

bool IsDotsOnly(const char* name)
{
  if (!name)
    return true;
  for (; *name; ++name)
    if (*name != '.')
      return false;
  return true;
}

// The caller frees the block with std::free. An empty file gives null, just like one that cannot
// be opened, while a read that stops early keeps the bytes it got.
char* LoadTextFile(const char* name)
{
  if (!name || !*name)
    return nullptr;
  std::FILE* file = OpenFileStream(name, "rb");
  if (!file)
    return nullptr;
  char* block = nullptr;
  size_t got = 0;
  if (std::fseek(file, 0, SEEK_END) == 0)
  {
    long length = std::ftell(file);
    if (length >= 0 && std::fseek(file, 0, SEEK_SET) == 0)
    {
      // The extra byte is for the NUL; folding line ends only ever shortens the text.
      block = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
      if (block)
        got = std::fread(block, 1, static_cast<size_t>(length), file);
    }
  }
  bool closed = std::fclose(file) == 0;
  if (!block || got == 0 || !closed)
  {
    std::free(block);
    return nullptr;
  }
  // Text mode: CR-LF reads as LF.
  size_t out = 0;
  for (size_t in = 0; in < got; ++in)
  {
    // Only a CR directly before LF is dropped, so a lone CR stays, even as the last byte. The
    // bytes A CR LF B become A LF B, moved down within the same block.
    if (block[in] == '\r' && in + 1 < got && block[in + 1] == '\n')
      continue;
    block[out++] = block[in];
  }
  block[out] = 0;
  return block;
}

uint32_t CreateUniqueFile(const char* folder, const char* prefix, const char* ext, uint32_t number, char* out,
                          size_t outSize)
{
  if (!folder || !out || outSize == 0)
    return 0;
  out[0] = 0;
  std::string full = GetFullPath(folder);
  if (full.empty() || full.size() >= NAME_TEXT_SIZE || !IsFolder(full.c_str()))
    return 0;
  if (!prefix)
    prefix = "";
  if (!ext)
    ext = "";
  auto makeName = [&](uint32_t n) {
    // Number 26 with prefix "tmp" and extension "dat" gives tmp0000001a.dat in the folder.
    std::string name = FormatPathText("%s\\%s%08x.%s", full.c_str(), prefix, n, ext);
    if (name.size() >= outSize)
      return false;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
  };
  // A number from the caller only yields the name: the disk is not asked whether it is free, and
  // no file is made.
  if (number)
    return makeName(number) ? number : 0;
  number = GetTickCount();
  for (uint32_t tries = 0; tries < UNIQUE_FILE_TRIES; ++tries, ++number)
  {
    if (number == 0)
      continue; // 0 means failure to the caller
    if (!makeName(number))
      return 0;
    FILE_RESULT result = CreateNewFile(out);
    if (result == FILE_OK)
      return number;
    // Only a name already in use is worth another number; other errors would meet the next name as
    // well.
    if (result != FILE_ALREADY_EXISTS)
      break;
  }
  out[0] = 0;
  return 0;
}

bool CreateFoldersForPath(const char* path)
{
  if (!path || !*path)
    return false;
  std::vector<char> text(path, path + std::strlen(path) + 1);
  GetFolderPart(text.data());
  size_t before = std::strlen(text.data());
  StripTrailingSeparators(text.data());
  bool stripped = std::strlen(text.data()) != before;
  const char* folder = text.data();
  if (*folder && PathExists(folder))
    return true;
  FILE_RESULT result = CreateFolder(folder);
  if (result == FILE_OK)
    return true;
  // Without a separator taken off, there is no shorter path to go on with, and this ends the
  // recursion.
  if (!stripped)
    return false;
  if (result == FILE_NOT_FOUND && CreateFoldersForPath(folder))
    return CreateFolder(folder) == FILE_OK;
  return false;
}

bool CopyFileClearAttributes(const char* from, const char* to)
{
  if (CopyFileNoOverwrite(from, to) != FILE_OK)
    return false;
  MakeFileWritable(to);
  return true;
}

char* FindFileInTree(const char* name, const char* folder)
{
  if (!name || !folder)
    return nullptr;
  return FindInTree(name, folder, 0);
}

void ListFolder(const char* folder, NAME_LIST* list, uint32_t flags)
{
  ListFolderAt(folder, list, flags, 0);
}

void ListSubfolders(const char* folder, NAME_LIST* list, bool withSubfolders)
{
  if (!list)
    return;
  ListFolder(folder, list, withSubfolders ? LIST_FOLDERS_WITH_SUBFOLDERS : LIST_ALL_FOLDERS);
}

bool DeleteFolderTree(const char* folder)
{
  if (!folder || !*folder)
    return true;
  return DeleteTree(folder, 0);
}

// Subkeys go first, because RegDeleteKey on Windows refuses a key that still has some. A failure
// in one branch does not stop the others, but makes the result false.
bool DeleteRegistryKeyTree(const char* subkey, HKEY root)
{
  if (!subkey)
    return false;
  if (!root)
    root = HKEY_LOCAL_MACHINE;
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, subkey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return false;
  bool ok = true;
  NAME_LIST names;
  // The names are collected before anything is deleted, as deleting during the enumeration would
  // shift the indexes and skip keys.
  for (uint32_t index = 0;; ++index)
  {
    char name[FOLDER_TEXT_SIZE];
    uint32_t size = sizeof name;
    int32_t result = RegEnumKeyEx(key, index, name, &size);
    if (result == ERROR_NO_MORE_ITEMS)
      break;
    if (result != ERROR_SUCCESS)
    {
      ok = false;
      break;
    }
    AppendName(&names, name);
  }
  RegCloseKey(key);
  for (char* name : names)
  {
    char path[FOLDER_TEXT_SIZE];
    int n = std::snprintf(path, sizeof path, "%s\\%s", subkey, name);
    // A path cut short by the buffer could name another key, so it is not used and counts as a
    // failure.
    ok = (n > 0 && static_cast<size_t>(n) < sizeof path && DeleteRegistryKeyTree(path, root)) && ok;
  }
  names.FreeAll();
  return RegDeleteKey(root, subkey) == ERROR_SUCCESS && ok;
}

bool IsInTempFolder(const char* path)
{
  if (!path || !*path)
    return false;
  std::string temp = GetTempFolder();
  if (temp.empty())
    return false;
  const char* last = nullptr;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':')
      last = p;
  if (!last)
    return false;
  // The comparison is exact, including case and the final separator. A file in a subfolder of the
  // temporary folder does not count.
  return std::string(path, static_cast<size_t>(last - path + 1)) == temp;
}

void DeleteTempFilesWithPrefix(const char* prefix)
{
  std::string temp = GetTempFolder();
  if (temp.empty() || temp.size() >= NAME_TEXT_SIZE)
    return;
  std::vector<FOLDER_ENTRY> entries;
  // A null prefix leaves the pattern *.*, which does not narrow the deletion to the player's own
  // files.
  FindEntries(FormatPathText("%s\\%s*.*", temp.c_str(), prefix ? prefix : "").c_str(), entries);
  for (const FOLDER_ENTRY& entry : entries)
  {
    if (entry.m_IsFolder || (!entry.m_IsFile && !entry.m_IsLink))
      continue;
    DeleteFileAt(FormatPathText("%s\\%s", temp.c_str(), entry.m_Name.c_str()).c_str());
  }
}

// The disk is asked only when both pointers are null. With a source or a list given, even an empty
// list, a file on disk goes unnoticed here and is caught by the exclusive open in
// CreateSafeTemporaryFile.
bool IsNameTaken(const char* name, FILEREADER_BASE* source, POINTER_ARRAY<FILEREADER_BASE>* sources)
{
  if (source && source->FileExists(name))
    return true;
  if (sources)
  {
    for (FILEREADER_BASE* member : *sources)
      if (member && member->FileExists(name))
        return true;
  }
  if (!source && !sources)
    return FileExists(name);
  return false;
}

int GetSafeTemporaryFilename(char* out, size_t size, const char* prefix, const char* ext, FILEREADER_BASE* source,
                             POINTER_ARRAY<FILEREADER_BASE>* sources)
{
  const int handle = CreateSafeTemporaryFile(out, size, prefix, ext, source, sources);
  if (handle < 0)
    return 0;
  // The empty file stays on disk and keeps the name taken.
  CloseFileHandle(handle);
  return 1;
}

int CreateSafeTemporaryFile(char* out, size_t size, const char* prefix, const char* ext, FILEREADER_BASE* source,
                            POINTER_ARRAY<FILEREADER_BASE>* sources)
{
  if (!out || size == 0)
    return -1;
  out[0] = 0;
  std::string temp = GetTempFolder();
  if (temp.empty() || temp.size() >= size)
  {
    LogMessage("Failed to get temp directory");
    return -1;
  }
  if (!prefix)
    prefix = "";
  if (!ext)
    ext = "";
  // Held for the whole search, including the calls to the sources' FileExists. Those must not come
  // back here or to SeedTemporaryNames, as the mutex is not recursive.
  std::lock_guard<std::mutex> lock(g_NameLock);
  for (int tries = 0; tries < TEMPORARY_NAME_TRIES; ++tries)
  {
    uint32_t high = static_cast<uint32_t>(NextNameRandom()) & 0xFF;
    uint32_t low = static_cast<uint32_t>(NextNameRandom()) & 0xFFFF;
    // After SeedTemporaryNames(1) the draws are 41 (0x29) and 18467 (0x4823), which make 294823. A
    // draw has 15 bits, so bit 15 of the number stays 0.
    uint32_t number = (high << 16) | low;
    int n = std::snprintf(out, size, "%s%s%06x.%s", temp.c_str(), prefix, number, ext);
    if (n < 0 || static_cast<size_t>(n) >= size)
      break; // the name cannot fit: no try will do better
    if (IsNameTaken(out, source, sources))
      continue;
    // The name is claimed on disk at once, so nothing that exists (a link
    // included) is ever reused or followed.
    errno = 0;
    const int handle = OpenFileHandle(out, OPEN_READ_WRITE | OPEN_CREATE | OPEN_EXCLUSIVE | OPEN_BINARY);
    if (handle >= 0)
      return handle;
    // A name that turns out to be in use leads to another draw. Any other error, such as a folder
    // that cannot be written, ends the search.
    if (errno != EEXIST && !PathExists(out))
      break;
  }
  LogMessage("GetSafeTemporaryFilename failed to find unique name!");
  out[0] = 0;
  return -1;
}

bool IsZipArchiveFile(FILEREADER* reader, const char* name)
{
  if (!reader || !reader->OpenFile(name, FILE_MODE_BINARY, 0))
    return false;
  uint8_t header[30] = {};
  size_t got = reader->Read(header, 1, sizeof header);
  // The reader is left closed whatever the answer.
  reader->Close();
  if (got < 4)
    return false;
  // Put together low byte first: 50 4B 03 04 in the file gives 0x04034B50. The cast keeps a last
  // byte of 128 or more from overflowing a signed int.
  uint32_t signature = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<uint32_t>(header[3]) << 24);
  return signature == 0x04034B50u || signature == 0x04034B51u;
}

void SeedTemporaryNames(uint32_t seed)
{
  std::lock_guard<std::mutex> lock(g_NameLock);
  g_NameState = seed;
  // Keeps NextNameRandom from replacing the given seed with one from the clock.
  g_NameSeeded = true;
}
