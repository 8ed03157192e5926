/*
 * Turns system paths into host paths and carries out POSIX file calls on them. Functions that
 * reach a named file pass the name through ToHostPath, which keeps a path that exists as written
 * and otherwise walks its components, looking each missing one up in its folder without regard to
 * case. Outcomes come back as a FILE_RESULT made from errno, or as false, -1, null or an empty
 * string. The one piece of shared state is a per-thread pointer to a listing scope, which lets the
 * walk reuse folder listings instead of reading them again.
 */
#include "platform/files/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Folds ASCII letters only and ignores the locale, so the bytes of accented letters in UTF-8 names
// must match exactly.
char FoldCase(char c)
{
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool EqualNoCase(const std::string& a, const char* b)
{
  size_t n = a.size();
  if (std::strlen(b) != n)
    return false;
  for (size_t i = 0; i < n; ++i)
    if (FoldCase(a[i]) != FoldCase(b[i]))
      return false;
  return true;
}

// Uses lstat, so a symbolic link whose target is gone still counts as existing and keeps its
// spelling; deleting or renaming then acts on the link itself. StatHost follows links and answers
// false for the same name.
bool HostExists(const std::string& host)
{
  struct stat info;
  return ::lstat(host.c_str(), &info) == 0;
}

// ENOTDIR means that something on the way to the name is not a folder, so the name cannot exist
// and counts as not found. A folder that is not empty, a refused access or a full disk all end up
// as FILE_FAILED.
FILE_RESULT ResultOfErrno(int error)
{
  switch (error)
  {
  case EEXIST: return FILE_ALREADY_EXISTS;
  case ENOENT:
  case ENOTDIR: return FILE_NOT_FOUND;
  default: return FILE_FAILED;
  }
}

// Runs a host call on the host form of a path and turns its outcome into a result.
FILE_RESULT ApplyToPath(const char* systemPath, int (*call)(const char* host))
{
  if (!systemPath || !*systemPath)
    return FILE_NOT_FOUND;
  if (call(ToHostPath(systemPath).c_str()) != 0)
    return ResultOfErrno(errno);
  return FILE_OK;
}

// Splits on "/" keeping no empty parts.
std::vector<std::string> SplitComponents(const std::string& path)
{
  // "/a//b/" gives "a" and "b". The leading and trailing slashes leave no trace in the parts, so
  // callers that need them must note them beforehand.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size())
  {
    size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    if (end > start)
      parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The FOLDER_LISTING_SCOPE in charge on this thread, the outermost of those
// living; null when none lives.
thread_local FOLDER_LISTING_SCOPE* t_ListingScope = nullptr;

// Calls `visit` with the name of each entry of a host folder, as readdir gives
// them; false when the folder cannot be read.
template <class VISIT>
bool VisitFolderNames(const std::string& folder, VISIT visit)
{
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir)
    return false;
  while (dirent* entry = ::readdir(dir))
    visit(entry->d_name);
  ::closedir(dir);
  return true;
}

// The entry of a host folder whose name equals `name` ignoring case; the
// smallest such name when several differ only in case, so the choice is stable.
bool FindEntryNoCase(const std::string& folder, const std::string& name, std::string& found)
{
  bool any = false;
  auto consider = [&](const char* entry) {
    // Comparing with the name held so far makes the result independent of readdir's order: for
    // "readme", a folder holding both "Readme" and "README" always gives "README", as "E" sorts
    // before "e".
    if (EqualNoCase(name, entry) && (!any || found > entry))
    {
      found = entry;
      any = true;
    }
  };
  if (t_ListingScope)
  {
    const std::vector<std::string>* names = t_ListingScope->FindNames(folder);
    if (!names)
      return false;
    for (const std::string& entry : *names)
      consider(entry.c_str());
    return any;
  }
  return VisitFolderNames(folder, consider) && any;
}

// An empty folder stands for the current one, so the name stays relative; a "/" placed before it
// would make it absolute.
std::string JoinHost(const std::string& folder, const std::string& name)
{
  if (folder.empty())
    return name;
  if (folder.back() == '/')
    return folder + name;
  return folder + "/" + name;
}

// Host form of a system path, before any case resolution.
std::string HostSpelling(const char* systemPath)
{
  // "C:\Data\a.txt" becomes "/Data/a.txt" and "C:" alone becomes "/". Only a null or empty input
  // gives an empty result, which GetFullPath relies on when it looks at the first character.
  std::string path = systemPath ? systemPath : "";
  // A drive prefix has no meaning on the host: "C:\a" is "/a".
  if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
  {
    path.erase(0, 2);
    if (path.empty())
      path = "/";
  }
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool StatHost(const std::string& host, struct stat& info)
{
  return !host.empty() && ::stat(host.c_str(), &info) == 0;
}

// Works on the text alone and never asks the disk, so the path need not exist and links are not
// followed. "/a/./b/../c" becomes "/a/c".
std::string FoldDots(const std::string& host)
{
  bool absolute = !host.empty() && host[0] == '/';
  std::vector<std::string> kept;
  for (const std::string& part : SplitComponents(host))
  {
    if (part == ".")
      continue;
    if (part == "..")
    {
      // A ".." removes the part before it unless that is itself a kept "..". With nothing to
      // remove, an absolute path drops it ("/.." is "/") while a relative one must keep it ("../a"
      // stays "../a").
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!absolute)
        kept.push_back(part);
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i)
  {
    if (i)
      out += '/';
    out += kept[i];
  }
  return out.empty() ? "." : out;
}
} // namespace

std::string ToHostPath(const char* systemPath)
{
  std::string path = HostSpelling(systemPath);
  // The common case costs one lstat and reads no folder. It also establishes that the whole path
  // is missing, which the walk below uses.
  if (path.empty() || HostExists(path))
    return path;

  // Splitting loses both the leading and the trailing slash, so they are noted here and put back
  // by hand. A lone "/" does not count as trailing.
  bool absolute = path[0] == '/';
  bool trailing = path.size() > 1 && path.back() == '/';
  const std::vector<std::string> parts = SplitComponents(path);
  std::string current = absolute ? "/" : "";
  size_t first = 0;
  // When the folder holding the last component exists as written, so does
  // every folder on its way: the walk starts at the last component.
  if (parts.size() > 1)
  {
    std::string folder = current;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
      folder = JoinHost(folder, parts[i]);
    // For "/data/fx/GLOW.TXT" with "/data/fx" present, only "GLOW.TXT" is looked up. If that
    // folder is missing as written, the walk starts at the first component and corrects each one
    // in turn.
    if (HostExists(folder))
    {
      current = folder;
      first = parts.size() - 1;
    }
  }
  bool parentMissing = false;
  for (size_t i = first; i < parts.size(); ++i)
  {
    const std::string& part = parts[i];
    std::string candidate = JoinHost(current, part);
    // The whole path as written is already known to be missing.
    if (!parentMissing && part != "." && part != ".." && (candidate == path || !HostExists(candidate)))
    {
      std::string found;
      if (FindEntryNoCase(current, part, found))
        candidate = JoinHost(current, found);
      else
        parentMissing = true; // nothing below a missing folder can be found
    }
    current = candidate;
  }
  if (trailing && !current.empty() && current.back() != '/')
    current += '/';
  return current;
}

// Only the outermost scope registers itself; one made inside it is never consulted by ToHostPath.
// The pointer is per thread, so a scope must be destroyed on the thread that made it.
FOLDER_LISTING_SCOPE::FOLDER_LISTING_SCOPE()
{
  if (!t_ListingScope)
    t_ListingScope = this;
}

FOLDER_LISTING_SCOPE::~FOLDER_LISTING_SCOPE()
{
  // An inner scope ending first must not clear the pointer, or the outer one would stop serving
  // look-ups while still alive.
  if (t_ListingScope == this)
    t_ListingScope = nullptr;
}

const std::vector<std::string>* FOLDER_LISTING_SCOPE::FindNames(const std::string& hostFolder)
{
  // The entry is made before the folder is read, so a folder that cannot be read is remembered too
  // and not tried again. Map nodes do not move, so the returned pointer stays valid while the
  // scope lives, even as other folders are added. Names created after the first reading are not
  // seen.
  auto [listing, added] = m_Listings.try_emplace(hostFolder);
  if (added)
  {
    ++m_FoldersRead;
    listing->second.m_Readable = VisitFolderNames(
        hostFolder, [&names = listing->second.m_Names](const char* name) { names.emplace_back(name); });
  }
  return listing->second.m_Readable ? &listing->second.m_Names : nullptr;
}

std::string ToSystemPath(const std::string& hostPath)
{
  std::string path = hostPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string ToUserText(const char* text)
{
  std::string shown = text ? text : "";
  std::replace(shown.begin(), shown.end(), '\\', '/');
  return shown;
}

std::string GetCurrentFolder()
{
  char buffer[PATH_MAX];
  if (!::getcwd(buffer, sizeof buffer))
    return std::string();
  return ToSystemPath(buffer);
}

// Does not resolve letter case, and the result need not exist. With the current folder "/home/u",
// "..\x\a.txt" gives "\home\x\a.txt".
std::string GetFullPath(const char* systemPath)
{
  if (!systemPath || !*systemPath)
    return std::string();
  std::string host = HostSpelling(systemPath);
  if (host[0] != '/')
  {
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer))
      return std::string();
    host = JoinHost(buffer, host);
  }
  return ToSystemPath(FoldDots(host));
}

std::string GetExecutablePath()
{
  char buffer[PATH_MAX];
  // readlink does not end its answer with a zero, so one byte of the buffer is kept back for it.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0)
    return std::string();
  buffer[n] = 0;
  return ToSystemPath(buffer);
}

std::string GetTempFolder()
{
  const char* base = std::getenv("TMPDIR");
  std::string folder = (base && *base) ? base : "/tmp";
  folder = ToSystemPath(folder);
  if (folder.back() != '\\')
    folder += '\\';
  return folder;
}

std::string GetPlayerSaveFolder()
{
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string folder;
  if (data && *data == '/')
    folder = data;
  else
  {
    // A relative value does not count (XDG base directory rules).
    const char* home = std::getenv("HOME");
    if (!home || *home != '/')
      return {};
    folder = std::string(home) + "/.local/share";
  }
  // From here the path is a host path built from the environment, so the host calls are made on it
  // directly, without ToHostPath.
  folder += "/halvern/storyboards";
  // Each missing folder on the way is made, private to the user as a data
  // home should be.
  for (size_t slash = 1; slash <= folder.size(); ++slash)
  {
    if (slash < folder.size() && folder[slash] != '/')
      continue;
    const std::string part = folder.substr(0, slash);
    struct stat info;
    if (::stat(part.c_str(), &info) == 0)
    {
      if (!S_ISDIR(info.st_mode))
        return {};
      continue;
    }
    // EEXIST is accepted because another process may make the folder between the stat and this
    // call.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return {};
  }
  std::string system = ToSystemPath(folder);
  if (system.back() != '\\')
    system += '\\';
  return system;
}

std::string ResolveProgramDataPath(const char* systemPath)
{
  std::string folder = GetExecutablePath();
  size_t separator = folder.find_last_of('\\');
  folder = separator == std::string::npos ? std::string() : folder.substr(0, separator);
  return ResolveProgramDataPath(systemPath, folder);
}

std::string ResolveProgramDataPath(const char* systemPath, const std::string& programFolder)
{
  if (!systemPath)
    return std::string();
  std::string path = systemPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  // The fifth character decides whether "data" is a whole component: "DATA\fx" and "data" qualify,
  // "database\fx" does not.
  bool programData = path.size() >= 4 && EqualNoCase(path.substr(0, 4), "data") &&
                     (path.size() == 4 || path[4] == '\\');
  if (!programData || programFolder.empty())
    return systemPath;
  std::string beside = programFolder;
  if (beside.back() != '\\')
    beside += '\\';
  beside += path;
  // The fallback returns the caller's own text, not the copy whose separators were changed.
  return PathExists(beside.c_str()) ? beside : std::string(systemPath);
}

bool PathExists(const char* systemPath)
{
  // A null or empty path becomes an empty host path, which StatHost refuses, so the answer is
  // false. IsFolder, IsRegularFile and GetFileSize treat it the same way.
  struct stat info;
  return StatHost(ToHostPath(systemPath), info);
}

bool IsFolder(const char* systemPath)
{
  struct stat info;
  return StatHost(ToHostPath(systemPath), info) && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const char* systemPath)
{
  struct stat info;
  return StatHost(ToHostPath(systemPath), info) && S_ISREG(info.st_mode);
}

int64_t GetFileSize(const char* systemPath)
{
  struct stat info;
  if (!StatHost(ToHostPath(systemPath), info))
    return -1;
  return static_cast<int64_t>(info.st_size);
}

FILE_RESULT CreateNewFile(const char* systemPath)
{
  if (!systemPath || !*systemPath)
    return FILE_NOT_FOUND;
  // O_EXCL makes the check for an existing file and the creation one step, so two callers cannot
  // both succeed. The process's umask reduces the 0666.
  int handle = ::open(ToHostPath(systemPath).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (handle < 0)
    return ResultOfErrno(errno);
  ::close(handle);
  return FILE_OK;
}

FILE_RESULT CreateFolder(const char* systemPath)
{
  return ApplyToPath(systemPath, [](const char* host) { return ::mkdir(host, 0777); });
}

FILE_RESULT DeleteFolder(const char* systemPath)
{
  return ApplyToPath(systemPath, ::rmdir);
}

FILE_RESULT DeleteFileAt(const char* systemPath)
{
  return ApplyToPath(systemPath, ::unlink);
}

FILE_RESULT RenameFileAt(const char* fromPath, const char* toPath)
{
  if (!fromPath || !*fromPath || !toPath || !*toPath)
    return FILE_NOT_FOUND;
  // rename works only within one file system; across two it fails and gives FILE_FAILED, and
  // nothing is copied instead.
  if (::rename(ToHostPath(fromPath).c_str(), ToHostPath(toPath).c_str()) != 0)
    return ResultOfErrno(errno);
  return FILE_OK;
}

FILE_RESULT CopyFileNoOverwrite(const char* fromPath, const char* toPath)
{
  if (!fromPath || !*fromPath || !toPath || !*toPath)
    return FILE_NOT_FOUND;
  int from = ::open(ToHostPath(fromPath).c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0)
    return ResultOfErrno(errno);
  struct stat info;
  // Asks the open handle rather than the path, so the type and mode belong to the very file that
  // will be read. Folders and devices are refused.
  if (::fstat(from, &info) != 0 || !S_ISREG(info.st_mode))
  {
    ::close(from);
    return FILE_FAILED;
  }
  // The target name is resolved without regard to case, so copying to "Report.txt" beside an
  // existing "report.txt" gives FILE_ALREADY_EXISTS.
  std::string target = ToHostPath(toPath);
  int to = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
  if (to < 0)
  {
    // Kept before closing the source, as close may change errno.
    int error = errno;
    ::close(from);
    return ResultOfErrno(error);
  }
  char buffer[65536];
  bool ok = true;
  for (;;)
  {
    ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    // Zero is the end of the file and a good finish; a negative count is a read error.
    if (n <= 0)
    {
      ok = n == 0;
      break;
    }
    // write may take fewer bytes than asked: if it takes 40000 of 65536, the next round offers the
    // remaining 25536.
    for (ssize_t done = 0; done < n;)
    {
      ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0)
      {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok)
      break;
  }
  ::close(from);
  // Some file systems report a failed write only on close, so its result counts towards the
  // success of the copy.
  if (::close(to) != 0)
    ok = false;
  // A partial copy is removed. O_EXCL guarantees that this call created the target, so no earlier
  // file is lost.
  if (!ok)
  {
    ::unlink(target.c_str());
    return FILE_FAILED;
  }
  return FILE_OK;
}

bool MakeFileWritable(const char* systemPath)
{
  std::string host = ToHostPath(systemPath);
  struct stat info;
  if (!StatHost(host, info))
    return false;
  // The mask drops the file type bits and keeps the permissions, to which the owner's are added:
  // 0444 becomes 0644.
  return ::chmod(host.c_str(), (info.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0;
}

bool ListFolderEntries(const char* systemFolder, std::vector<FOLDER_ENTRY>& entries)
{
  std::string folder = ToHostPath(systemFolder);
  if (folder.empty())
    folder = ".";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir)
    return false;
  // Collected apart so that only the new entries are sorted; what the caller's vector already held
  // stays in front, untouched. The order is by byte, so "B" comes before "a".
  std::vector<FOLDER_ENTRY> found;
  while (dirent* entry = ::readdir(dir))
  {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
      continue;
    FOLDER_ENTRY item;
    item.m_Name = entry->d_name;
    std::string host = JoinHost(folder, item.m_Name);
    struct stat info;
    // lstat tells whether the entry is a link, then stat describes its target. A link without a
    // target is still listed, with both kind flags false and size 0.
    item.m_IsLink = ::lstat(host.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    if (::stat(host.c_str(), &info) == 0)
    {
      item.m_IsFolder = S_ISDIR(info.st_mode);
      item.m_IsFile = S_ISREG(info.st_mode);
      item.m_Size = item.m_IsFile ? static_cast<int64_t>(info.st_size) : 0;
    }
    found.push_back(std::move(item));
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), [](const FOLDER_ENTRY& a, const FOLDER_ENTRY& b) { return a.m_Name < b.m_Name; });
  entries.insert(entries.end(), found.begin(), found.end());
  return true;
}

bool MatchesWildcard(const char* pattern, const char* name)
{
  if (!pattern || !name)
    return false;
  if (std::strcmp(pattern, "*.*") == 0 || std::strcmp(pattern, "*") == 0)
    return true;
  // Iterative match with back-tracking to the last star.
  const char* star = nullptr;
  // The place in the name from which the last star's match is tried again after a mismatch.
  const char* resume = nullptr;
  while (*name)
  {
    if (*pattern == '*')
    {
      star = pattern++;
      resume = name;
    }
    else if (*pattern == '?' || (*pattern && FoldCase(*pattern) == FoldCase(*name)))
    {
      ++pattern;
      ++name;
    }
    else if (star)
    {
      // Lets the last star take one more character and tries again. For "*b" against "abb", the
      // star first takes "a", then "ab", and the final "b" matches. Earlier stars never need
      // another try.
      pattern = star + 1;
      name = ++resume;
    }
    else
      return false;
  }
  // Stars left over match the empty rest of the name.
  while (*pattern == '*')
    ++pattern;
  // "name.*" also matches "name", as the wild-card search always did.
  if (pattern[0] == '.' && pattern[1] == '*' && pattern[2] == 0)
    return true;
  return *pattern == 0;
}

bool FindEntries(const char* systemPattern, std::vector<FOLDER_ENTRY>& entries)
{
  if (!systemPattern || !*systemPattern)
    return false;
  std::string pattern = systemPattern;
  size_t cut = pattern.find_last_of("\\/");
  std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
  std::string leaf = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  // "C:*.txt" has no separator to cut at, so the drive is split off here; otherwise "C:" would be
  // compared with the entry names.
  if (folder.empty() && pattern.size() >= 2 && pattern[1] == ':')
  {
    folder = pattern.substr(0, 2);
    leaf = pattern.substr(2);
  }
  if (leaf.empty())
  {
    // A folder named with its trailing separator: the folder itself.
    std::string host = ToHostPath(folder.c_str());
    struct stat info;
    if (!StatHost(host, info) || !S_ISDIR(info.st_mode))
      return false;
    FOLDER_ENTRY item;
    // "/data/fx/" is trimmed to "/data/fx" and reported as "fx". A lone "/" is not trimmed.
    std::string trimmed = host;
    while (trimmed.size() > 1 && trimmed.back() == '/')
      trimmed.pop_back();
    size_t slash = trimmed.find_last_of('/');
    item.m_Name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    item.m_IsFolder = true;
    entries.push_back(item);
    return true;
  }
  std::vector<FOLDER_ENTRY> all;
  if (!ListFolderEntries(folder.empty() ? "." : folder.c_str(), all))
    return false;
  bool any = false;
  for (FOLDER_ENTRY& item : all)
  {
    if (MatchesWildcard(leaf.c_str(), item.m_Name.c_str()))
    {
      entries.push_back(std::move(item));
      any = true;
    }
  }
  // True only when this call added something; a folder that can be read but holds no match gives
  // false.
  return any;
}

int OpenFileHandle(const char* systemPath, uint32_t flags)
{
  if (!systemPath || !*systemPath)
    return -1;
  int host = O_CLOEXEC;
  // The low two bits hold the access mode; a value of 3 falls to read-only.
  switch (flags & 3)
  {
  case OPEN_WRITE_ONLY: host |= O_WRONLY; break;
  case OPEN_READ_WRITE: host |= O_RDWR; break;
  default: host |= O_RDONLY; break;
  }
  if (flags & OPEN_APPEND)
    host |= O_APPEND;
  if (flags & OPEN_CREATE)
    host |= O_CREAT;
  if (flags & OPEN_TRUNCATE)
    host |= O_TRUNC;
  if (flags & OPEN_EXCLUSIVE)
    host |= O_EXCL;
  std::string path = ToHostPath(systemPath);
  struct stat info;
  // Folders open on the host but are not files to the system.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return -1;
  return ::open(path.c_str(), host, 0666);
}

int CloseFileHandle(int handle)
{
  return handle >= 0 ? ::close(handle) : -1;
}

int64_t SeekFileHandle(int handle, int64_t offset, int origin)
{
  // An unknown origin becomes -1 and is refused before lseek is called.
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (handle < 0 || whence < 0)
    return -1;
  return static_cast<int64_t>(::lseek(handle, static_cast<off_t>(offset), whence));
}

// Repeats short reads until n bytes are in, so a smaller count means the end of the file or an
// error. An error after some bytes gives the count so far, and -1 is answered only when nothing
// was read.
int64_t ReadFileHandle(int handle, void* buffer, size_t n)
{
  if (handle < 0)
    return -1;
  size_t done = 0;
  while (done < n)
  {
    ssize_t got = ::read(handle, static_cast<char*>(buffer) + done, n - done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return done ? static_cast<int64_t>(done) : -1;
    if (got == 0)
      break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

int64_t WriteFileHandle(int handle, const void* data, size_t n)
{
  if (handle < 0)
    return -1;
  size_t done = 0;
  while (done < n)
  {
    ssize_t put = ::write(handle, static_cast<const char*>(data) + done, n - done);
    if (put < 0 && errno == EINTR)
      continue;
    // A write that takes nothing counts as a failure too, as repeating it could loop for ever.
    if (put <= 0)
      return done ? static_cast<int64_t>(done) : -1;
    done += static_cast<size_t>(put);
  }
  return static_cast<int64_t>(done);
}

std::FILE* OpenStreamOnHandle(int handle, const char* mode)
{
  if (handle < 0 || !mode)
    return nullptr;
  // The mode must agree with the access the handle was opened with, or fdopen may fail.
  return ::fdopen(handle, mode);
}

std::FILE* OpenFileStream(const char* systemPath, const char* mode)
{
  if (!systemPath || !*systemPath || !mode)
    return nullptr;
  std::string path = ToHostPath(systemPath);
  struct stat info;
  // fopen can open a folder for reading on Linux and fail only at the first read, so folders are
  // refused beforehand.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return nullptr;
  return std::fopen(path.c_str(), mode);
}
