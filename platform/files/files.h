#pragma once
// The one door between the system's paths and the host's file system.
//
// Paths inside the system use "\" (and may start with a drive such as "C:");
// they turn into host paths here and nowhere else. Every name is resolved
// without regard to letter case: a component that does not exist as written
// is looked up case-insensitively in its folder, so data made on a
// case-insensitive file system opens whatever the case of its names.
// Paths handed back to the system are in its own form again ("\" separators).

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Results of the operations that can fail in more than one way.
enum FILE_RESULT
{
  FILE_OK = 0,
  FILE_ALREADY_EXISTS = 1,
  FILE_NOT_FOUND = 2, // the name, or a folder on its way, does not exist
  FILE_FAILED = 3,    // any other failure (access, full disk, not empty...)
};

// Flags of OpenFileHandle, in the manner of the C runtime's open flags.
enum : uint32_t
{
  OPEN_READ_ONLY = 0x0000,
  OPEN_WRITE_ONLY = 0x0001,
  OPEN_READ_WRITE = 0x0002,
  OPEN_APPEND = 0x0008,
  OPEN_CREATE = 0x0100,
  OPEN_TRUNCATE = 0x0200,
  OPEN_EXCLUSIVE = 0x0400,
  OPEN_TEXT = 0x4000,   // accepted for callers' sake; the host makes no line-end change
  OPEN_BINARY = 0x8000, // likewise: every handle is binary here
};

struct FOLDER_ENTRY
{
  std::string m_Name; // base name as stored on disk
  bool m_IsFolder = false;
  bool m_IsFile = false; // a regular file (neither folder nor device nor socket)
  bool m_IsLink = false; // a symbolic link; the two flags above describe its target
  int64_t m_Size = 0;
};

// System path ("\", optional drive) -> host path ("/"), each component resolved
// without regard to case where it does not exist as written. A component that
// cannot be found stays as written, so the result can name a file to create.
std::string ToHostPath(const char* systemPath);
// While one lives, the case-insensitive look-ups of ToHostPath on its thread
// read each folder once and answer later look-ups in the same folder from
// what they read. It is for one pass that looks for many names whose folders
// do not change while it runs (the interface's pictures, most of which are not
// loose on disk): without it each name missing as written reads its folder
// again. Names that exist as written are still found on disk. A scope made
// while another lives on the thread leaves the outer one in charge.
class FOLDER_LISTING_SCOPE
{
public:
  FOLDER_LISTING_SCOPE();
  ~FOLDER_LISTING_SCOPE();
  FOLDER_LISTING_SCOPE(const FOLDER_LISTING_SCOPE&) = delete;
  FOLDER_LISTING_SCOPE& operator=(const FOLDER_LISTING_SCOPE&) = delete;

  // The entry names of a host folder, read on first asking; null when it
  // cannot be read.
  const std::vector<std::string>* FindNames(const std::string& hostFolder);
  // How many folders this scope has read from disk.
  int GetFoldersRead() const { return m_FoldersRead; }

private:
  struct LISTING
  {
    bool m_Readable = false;
    std::vector<std::string> m_Names;
  };
  std::map<std::string, LISTING> m_Listings;
  int m_FoldersRead = 0;
};

// Host path -> system path: "/" becomes "\".
std::string ToSystemPath(const std::string& hostPath);
// Text for a person (message boxes, standard error, the scene compiler's
// lines, the trace when shown): the system's "\" separators in the paths it
// holds become "/", as a path is typed on Linux. The system's own texts use
// "\" for nothing else, so the whole text is turned, not each path in it.
std::string ToUserText(const char* text);

// Absolute system path of a name, "." and ".." folded; relative names are taken
// from the current folder. Empty for a null or empty name.
std::string GetFullPath(const char* systemPath);
// The current folder, in system form without a trailing separator.
std::string GetCurrentFolder();
// The executable's own path (from /proc/self/exe), in system form; empty on failure.
std::string GetExecutablePath();
// The temporary folder ($TMPDIR, else /tmp) in system form, ending with "\".
std::string GetTempFolder();

// Where the player keeps what it saves for the user without asking where:
// $XDG_DATA_HOME/halvern/storyboards ($XDG_DATA_HOME defaulting to
// ~/.local/share), made when missing; system form, ending with "\". Empty
// when there is no home or the folder cannot be made.
std::string GetPlayerSaveFolder();

// The program's own data (its shader effects) lives in a folder "data" beside
// the executable, so that the program runs from any current folder; the build
// copies the repository's data folder to <build>/bin/data. A relative path
// whose first component is "data" (any case) names that data: it resolves to
// the file beside the executable when that exists there. Any other path, or
// one not found beside the executable, comes back as given, to be taken from
// the current folder as before.
std::string ResolveProgramDataPath(const char* systemPath);
// The same lookup beside a given program folder (system form) in place of the
// executable's.
std::string ResolveProgramDataPath(const char* systemPath, const std::string& programFolder);

bool PathExists(const char* systemPath);
bool IsFolder(const char* systemPath);
bool IsRegularFile(const char* systemPath);
// Size in bytes of a file; -1 when it does not exist.
int64_t GetFileSize(const char* systemPath);

// Creates a new, empty file; never touches an existing one.
FILE_RESULT CreateNewFile(const char* systemPath);
FILE_RESULT CreateFolder(const char* systemPath);
// Removes an empty folder.
FILE_RESULT DeleteFolder(const char* systemPath);
FILE_RESULT DeleteFileAt(const char* systemPath);
// Gives a file a new name, replacing a file of that name (a whole file takes
// the place of the old one at once).
FILE_RESULT RenameFileAt(const char* fromPath, const char* toPath);
// Copies a file to a new name; fails with FILE_ALREADY_EXISTS rather than overwrite.
FILE_RESULT CopyFileNoOverwrite(const char* fromPath, const char* toPath);
// Gives the owner read and write access to the file (no longer read-only).
bool MakeFileWritable(const char* systemPath);

// The entries of a folder, without "." and "..", sorted by name. False when the
// folder cannot be read.
bool ListFolderEntries(const char* systemFolder, std::vector<FOLDER_ENTRY>& entries);
// The entries that match a pattern: the last component may hold the wild cards
// "*" and "?", matched without regard to case ("*.*" matches every name). A
// pattern without wild cards finds the one entry it names.
bool FindEntries(const char* systemPattern, std::vector<FOLDER_ENTRY>& entries);
// Whether a name matches a wild-card pattern, without regard to case.
bool MatchesWildcard(const char* pattern, const char* name);

// Handles over host files, in the manner of the C runtime's low-level calls.
// OpenFileHandle answers -1 on failure; the others answer -1 on failure.
int OpenFileHandle(const char* systemPath, uint32_t flags);
int CloseFileHandle(int handle);
// Origins 0 start, 1 current, 2 end. Answers the new position.
int64_t SeekFileHandle(int handle, int64_t offset, int origin);
int64_t ReadFileHandle(int handle, void* buffer, size_t n);
int64_t WriteFileHandle(int handle, const void* data, size_t n);

// A C stream on a host file ("rb", "wb", ...); null on failure. A mode with "x"
// creates the file exclusively.
std::FILE* OpenFileStream(const char* systemPath, const char* mode);
// A C stream over a handle of OpenFileHandle, which it then owns (closing the
// stream closes the handle); null on failure, the handle left open.
std::FILE* OpenStreamOnHandle(int handle, const char* mode);
