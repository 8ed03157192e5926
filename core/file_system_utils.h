#pragma once
// Files, folders, temporary names and the registry, over the platform's file
// and registry layers. Names are system paths ("\" separators).

#include <cstddef>
#include <cstdint>

#include "core/pointer_array.h"
#include "platform/registry/registry.h"

class FILEREADER;
class FILEREADER_BASE;

// A list of names: owned texts (std::malloc'd), released with FreeAll.
using NAME_LIST = POINTER_ARRAY<char>;

// Flags of ListFolder.
enum : uint32_t
{
  LIST_FOLDERS_WITH_SUBFOLDERS = 1, // folders that hold at least one folder
  LIST_FOLDERS_WITHOUT_SUBFOLDERS = 2,
  LIST_ALL_FOLDERS = 3,
  LIST_FILES = 4,
};

// The prefix of the temporary files the player makes.
constexpr const char* TEMP_FILE_PREFIX = "halv_varnel_player_";

// True when a file or folder matches the name (wild cards "*" and "?" allowed).
bool FileExists(const char* name);
bool FileExistsByStat(const char* name);
bool FileExistsByAttributes(const char* name);
// 0 when the name exists, -1 otherwise.
int FileAccess(const char* name);
// True for an empty name or one made only of ".".
bool IsDotsOnly(const char* name);
// The whole file read as text (CR-LF read as LF), NUL-terminated; null when
// nothing could be read.
char* LoadTextFile(const char* name);
// Creates a new empty file "folder\<prefix><number as 8 hex digits>.<ext>"
// (number 0: the first free number from the tick count on) and writes its name
// into out; with a non-zero number only the name is made. Returns the number
// used, 0 on failure. Never opens an existing file.
uint32_t CreateUniqueFile(const char* folder, const char* prefix, const char* ext, uint32_t number, char* out,
                          size_t outSize);
// Creates the folder part of a path, parents first; true when it exists or was made.
bool CreateFoldersForPath(const char* path);
// Copies a file to a new name (never over an existing file) and makes the copy writable.
bool CopyFileClearAttributes(const char* from, const char* to);
// A new text with the path of a file or folder called `name` in the folder or,
// depth first, in its subfolders; null when absent.
char* FindFileInTree(const char* name, const char* folder);
// Appends the base names of a folder's entries (LIST_* flags) to the list,
// skipping names already in it (ignoring case) and names made of dots.
void ListFolder(const char* folder, NAME_LIST* list, uint32_t flags);
void ListSubfolders(const char* folder, NAME_LIST* list, bool withSubfolders);
// Deletes a folder with everything in it (links are removed, never followed);
// true when everything went.
bool DeleteFolderTree(const char* folder);
// Deletes a registry key with all its subkeys (root null: HKEY_LOCAL_MACHINE).
bool DeleteRegistryKeyTree(const char* subkey, HKEY root);

// Whether the folder part of the path is exactly the temporary folder.
bool IsInTempFolder(const char* path);
// Deletes the files of the temporary folder whose names begin with the prefix.
void DeleteTempFilesWithPrefix(const char* prefix);
// Whether the source, or else any source of the list, holds the name; with
// neither, whether the file exists on disk.
bool IsNameTaken(const char* name, FILEREADER_BASE* source, POINTER_ARRAY<FILEREADER_BASE>* sources);
// A new, empty file "<temp folder><prefix><6 hex digits>.<ext>" that no source
// holds, made exclusively so nothing existing is ever overwritten; its path
// goes into out. 1 on success, 0 with an empty out on failure.
int GetSafeTemporaryFilename(char* out, size_t size, const char* prefix, const char* ext, FILEREADER_BASE* source,
                             POINTER_ARRAY<FILEREADER_BASE>* sources);
// The same, keeping the new file open for writing: the handle (platform/files
// OpenFileHandle's) of the file made exclusively, -1 on failure. Writing
// through it, not reopening the name, keeps a link planted at the name in the
// meantime from redirecting the data.
int CreateSafeTemporaryFile(char* out, size_t size, const char* prefix, const char* ext, FILEREADER_BASE* source,
                            POINTER_ARRAY<FILEREADER_BASE>* sources);
// Whether the named file of the reader starts with a ZIP local-header signature.
bool IsZipArchiveFile(FILEREADER* reader, const char* name);

// Seeds the generator of temporary names (tests make the names repeatable).
void SeedTemporaryNames(uint32_t seed);
