/*
 * Keeps a registry of keys and values in one text file. A key handle holds nothing but a path; the
 * calls that touch stored data take g_StoreLock, load the whole file into a map, look up the path
 * in lower case and, after a change, write the whole file back. Because no contents are cached in
 * a handle, it can outlive its key, and later calls on it then report that the key is not found.
 * The four roots are static objects and count as existing even with no section in the file.
 */
#include "platform/registry/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

struct REGISTRY_KEY
{
  std::string m_Path; // full path from the root, such as "HKEY_LOCAL_MACHINE\Software"
};

namespace
{
REGISTRY_KEY g_ClassesRoot{"HKEY_CLASSES_ROOT"};
REGISTRY_KEY g_CurrentUser{"HKEY_CURRENT_USER"};
REGISTRY_KEY g_LocalMachine{"HKEY_LOCAL_MACHINE"};
REGISTRY_KEY g_Users{"HKEY_USERS"};

// Compares addresses, not paths: a root opened again through RegOpenKeyEx is a heap handle with
// the same path, and RegCloseKey must free it.
bool IsRoot(HKEY key)
{
  return key == &g_ClassesRoot || key == &g_CurrentUser || key == &g_LocalMachine || key == &g_Users;
}

// Lowers ASCII letters alone, whatever the locale, and leaves other bytes as they are. The length
// never changes, which RegEnumKeyEx needs when it cuts a name out of a path.
std::string Fold(const std::string& text)
{
  std::string folded = text;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return folded;
}

// m_Name keeps the caller's spelling for the file, while lookups use the folded map key. m_Bytes
// is raw data and may contain NULs.
struct VALUE
{
  std::string m_Name;
  uint32_t m_Type = REG_NONE;
  std::string m_Bytes;
};

struct KEY
{
  std::string m_Path;
  std::map<std::string, VALUE> m_Values; // by folded name
};

// The whole store, by folded key path.
using STORE = std::map<std::string, KEY>;

// Held from load to save, so two threads cannot start from the same old store and lose one of
// their changes. The helpers expect the caller to hold it and must not lock it again, as it is not
// recursive.
std::mutex g_StoreLock;

// An empty XDG_CONFIG_HOME counts as unset. With no HOME either, the path is empty: loading then
// gives an empty store and saving fails.
std::filesystem::path StoreFile()
{
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  if (config && *config)
    base = config;
  else
  {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
      return {};
    base = std::filesystem::path(home) / ".config";
  }
  return base / "halvern" / "registry.txt";
}

// Keeps a value on one line of the file, since line breaks and quotes inside it would otherwise
// end it early. Unescape must undo whatever is written here.
std::string Escape(const std::string& text)
{
  std::string out;
  // Unsigned, so bytes from 128 up are not taken for control characters and pass through
  // unchanged.
  for (unsigned char c : text)
  {
    switch (c)
    {
    case '\\': out += "\\\\"; break;
    case '"': out += "\\\""; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 32 || c == 127)
      {
        char hex[8];
        // Two digits are written in every case, because Unescape reads exactly two: a NUL becomes
        // \x00 and cannot swallow a digit that follows it.
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
      }
      else
        out += static_cast<char>(c);
    }
  }
  return out;
}

// Reads a quoted, escaped text starting at line[pos] == '"'; pos ends after the closing quote.
bool Unescape(const std::string& line, size_t& pos, std::string& out)
{
  if (pos >= line.size() || line[pos] != '"')
    return false;
  ++pos;
  out.clear();
  while (pos < line.size())
  {
    char c = line[pos++];
    if (c == '"')
      return true;
    if (c != '\\')
    {
      out += c;
      continue;
    }
    if (pos >= line.size())
      return false;
    char e = line[pos++];
    switch (e)
    {
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case 't': out += '\t'; break;
    case 'x':
      if (pos + 2 > line.size())
        return false;
      out += static_cast<char>(std::strtol(line.substr(pos, 2).c_str(), nullptr, 16));
      pos += 2;
      break;
    // Covers the escaped backslash and quote, which stand for themselves.
    default: out += e; break;
    }
  }
  // The line ended before a closing quote; `out` may hold part of the text, so the caller has to
  // drop it.
  return false;
}

// Store format, one key per section:
//   [HKEY_LOCAL_MACHINE\Software\Halvern]
//   "Name"=<type>:"escaped bytes"
STORE LoadStore()
{
  // Lines that do not parse are skipped rather than failing the load, and a missing file gives an
  // empty store, as on a first run.
  STORE store;
  std::filesystem::path file = StoreFile();
  if (file.empty())
    return store;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  // The pointer stays good while further sections are added, because a std::map does not move its
  // elements.
  KEY* current = nullptr;
  while (std::getline(in, line))
  {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
    {
      std::string path = line.substr(1, line.size() - 2);
      // Sections whose names differ only in case share one entry: their values are merged and the
      // last spelling is kept.
      KEY& key = store[Fold(path)];
      key.m_Path = path;
      current = &key;
      continue;
    }
    if (!current || line.empty() || line[0] != '"')
      continue;
    size_t pos = 0;
    VALUE value;
    if (!Unescape(line, pos, value.m_Name) || pos >= line.size() || line[pos] != '=')
      continue;
    char* end = nullptr;
    // For "Name"=1:"x" the '=' is at 6, so parsing starts at 7 and stops at the ':' at 8; the
    // quoted bytes begin at 9.
    value.m_Type = static_cast<uint32_t>(std::strtoul(line.c_str() + pos + 1, &end, 10));
    pos = static_cast<size_t>(end - line.c_str());
    if (pos >= line.size() || line[pos] != ':')
      continue;
    ++pos;
    if (!Unescape(line, pos, value.m_Bytes))
      continue;
    current->m_Values[Fold(value.m_Name)] = value;
  }
  return store;
}

bool SaveStore(const STORE& store)
{
  std::filesystem::path file = StoreFile();
  if (file.empty())
    return false;
  std::error_code error;
  // The result is not tested here: if the folder is missing, opening the temporary file fails
  // below.
  std::filesystem::create_directories(file.parent_path(), error);
  // Written beside the store and renamed over it, so a reader never sees half a file.
  std::filesystem::path temporary = file;
  // The process id keeps two processes from writing the same temporary file; g_StoreLock does that
  // for threads.
  temporary += "." + std::to_string(::getpid()) + ".new";
  {
    // The inner block closes the stream before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out)
      return false;
    for (const auto& [folded, key] : store)
    {
      out << '[' << key.m_Path << "]\n";
      for (const auto& [name, value] : key.m_Values)
        out << '"' << Escape(value.m_Name) << "\"=" << value.m_Type << ":\"" << Escape(value.m_Bytes) << "\"\n";
      out << '\n';
    }
    // Pushes buffered output to the system so that a failed write shows now, while the old store
    // is still in place.
    out.flush();
    if (!out)
    {
      std::filesystem::remove(temporary, error);
      return false;
    }
  }
  std::filesystem::rename(temporary, file, error);
  return !error;
}

// Joins a subkey to a key's path, dropping separators at either end of the subkey.
bool JoinPath(HKEY root, const char* subkey, std::string& path)
{
  // With HKEY_CURRENT_USER, the subkey "\Software\" gives "HKEY_CURRENT_USER\Software"; a null or
  // empty one gives the key's own path.
  if (!root)
    return false;
  path = root->m_Path;
  if (!subkey)
    return true;
  std::string rest = subkey;
  while (!rest.empty() && rest.front() == '\\')
    rest.erase(0, 1);
  while (!rest.empty() && rest.back() == '\\')
    rest.pop_back();
  if (!rest.empty())
    path += "\\" + rest;
  return true;
}

// A path without a backslash is a root, which exists before it has a section.
bool KeyExists(const STORE& store, const std::string& path)
{
  return store.count(Fold(path)) != 0 || path.find('\\') == std::string::npos;
}

// Both paths must be folded. Under "hkey_users\a", "hkey_users\a\b" passes; "hkey_users\abc" fails
// for want of a backslash at 12, and "hkey_users\a\b\c" fails on its further backslash.
bool IsDirectChild(const std::string& parentFolded, const std::string& childFolded)
{
  return childFolded.size() > parentFolded.size() + 1 && childFolded.compare(0, parentFolded.size(), parentFolded) == 0 &&
         childFolded[parentFolded.size()] == '\\' && childFolded.find('\\', parentFolded.size() + 1) == std::string::npos;
}

// The caller owns the result and gives it back through RegCloseKey.
HKEY NewHandle(const std::string& path)
{
  return new REGISTRY_KEY{path};
}

// The checks every open takes: an out handle to fill (cleared first) and a path.
int32_t PrepareOpen(HKEY root, const char* subkey, HKEY* result, std::string& path)
{
  // Clearing the handle here means that an open which fails later leaves null in it, not an old
  // value.
  if (!result)
    return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return JoinPath(root, subkey, path) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
} // namespace

HKEY const HKEY_CLASSES_ROOT = &g_ClassesRoot;
HKEY const HKEY_CURRENT_USER = &g_CurrentUser;
HKEY const HKEY_LOCAL_MACHINE = &g_LocalMachine;
HKEY const HKEY_USERS = &g_Users;

int32_t RegOpenKeyEx(HKEY root, const char* subkey, uint32_t, uint32_t, HKEY* result)
{
  std::string path;
  if (int32_t error = PrepareOpen(root, subkey, result, path))
    return error;
  std::lock_guard<std::mutex> lock(g_StoreLock);
  if (!KeyExists(LoadStore(), path))
    return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(path);
  return ERROR_SUCCESS;
}

int32_t RegCreateKeyEx(HKEY root, const char* subkey, uint32_t, uint32_t, HKEY* result, uint32_t* disposition)
{
  std::string path;
  if (int32_t error = PrepareOpen(root, subkey, result, path))
    return error;
  std::lock_guard<std::mutex> lock(g_StoreLock);
  STORE store = LoadStore();
  bool existed = KeyExists(store, path);
  if (!existed)
  {
    // Every missing key on the way is made, as a parent must exist.
    for (size_t cut = path.find('\\'); ; cut = path.find('\\', cut + 1))
    {
      // For "HKEY_USERS\A\B" the parts are "HKEY_USERS", "HKEY_USERS\A" and the full path. The
      // root is passed over, and parents already present keep their spelling and values.
      std::string part = cut == std::string::npos ? path : path.substr(0, cut);
      if (part.find('\\') != std::string::npos && !store.count(Fold(part)))
        store[Fold(part)].m_Path = part;
      if (cut == std::string::npos)
        break;
    }
    // Saved before the handle is made, so a failed write gives the caller no handle to a key that
    // was not stored.
    if (!SaveStore(store))
      return ERROR_WRITE_FAULT;
  }
  if (disposition)
    *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = NewHandle(path);
  return ERROR_SUCCESS;
}

int32_t RegCloseKey(HKEY key)
{
  if (!key)
    return ERROR_INVALID_HANDLE;
  // The roots are static objects, so closing one succeeds without freeing it.
  if (!IsRoot(key))
    delete key;
  return ERROR_SUCCESS;
}

int32_t RegQueryValueEx(HKEY key, const char* name, uint32_t*, uint32_t* type, uint8_t* data, uint32_t* size)
{
  if (!key)
    return ERROR_INVALID_HANDLE;
  if (data && !size)
    return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_StoreLock);
  STORE store = LoadStore();
  auto found = store.find(Fold(key->m_Path));
  if (found == store.end())
    return ERROR_FILE_NOT_FOUND;
  auto value = found->second.m_Values.find(Fold(name ? name : ""));
  if (value == found->second.m_Values.end())
    return ERROR_FILE_NOT_FOUND;
  const VALUE& v = value->second;
  if (type)
    *type = v.m_Type;
  uint32_t needed = static_cast<uint32_t>(v.m_Bytes.size());
  if (size)
  {
    // The room is read before *size is overwritten with the needed size. Text "abc" is stored as 4
    // bytes: with room for 3 the call sets *size to 4, copies nothing and returns ERROR_MORE_DATA.
    // With null data it reports the size alone.
    uint32_t room = *size;
    *size = needed;
    if (data)
    {
      if (room < needed)
        return ERROR_MORE_DATA;
      std::memcpy(data, v.m_Bytes.data(), needed);
    }
  }
  return ERROR_SUCCESS;
}

int32_t RegSetValueEx(HKEY key, const char* name, uint32_t, uint32_t type, const uint8_t* data, uint32_t size)
{
  if (!key)
    return ERROR_INVALID_HANDLE;
  if (!data && size)
    return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_StoreLock);
  STORE store = LoadStore();
  std::string folded = Fold(key->m_Path);
  // A key deleted since the handle was opened is not brought back: a path below a root must still
  // have its section.
  if (!store.count(folded))
  {
    if (!KeyExists(store, key->m_Path))
      return ERROR_FILE_NOT_FOUND;
    store[folded].m_Path = key->m_Path; // a root gets its section on first use
  }
  VALUE value;
  value.m_Name = name ? name : "";
  value.m_Type = type;
  value.m_Bytes.assign(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const uint8_t*>("")), size);
  // A text is kept with exactly one NUL after it, whatever size the caller gave.
  if (type == REG_SZ)
  {
    // Cuts at the first NUL and then adds one: "ab" given with size 2, or with a NUL and more
    // bytes behind it, is stored as 3 bytes.
    size_t nul = value.m_Bytes.find('\0');
    if (nul != std::string::npos)
      value.m_Bytes.resize(nul);
    value.m_Bytes.push_back('\0');
  }
  // Replaces the entry whole, so type and spelling follow the latest call.
  store[folded].m_Values[Fold(value.m_Name)] = value;
  return SaveStore(store) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

int32_t RegDeleteValue(HKEY key, const char* name)
{
  if (!key)
    return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(g_StoreLock);
  STORE store = LoadStore();
  auto found = store.find(Fold(key->m_Path));
  // A missing value returns before the save, so the file is not rewritten for nothing.
  if (found == store.end() || !found->second.m_Values.erase(Fold(name ? name : "")))
    return ERROR_FILE_NOT_FOUND;
  return SaveStore(store) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

int32_t RegDeleteKey(HKEY root, const char* subkey)
{
  std::string path;
  if (!JoinPath(root, subkey, path))
    return ERROR_INVALID_HANDLE;
  if (path == root->m_Path && IsRoot(root))
    return ERROR_ACCESS_DENIED;
  std::lock_guard<std::mutex> lock(g_StoreLock);
  STORE store = LoadStore();
  std::string folded = Fold(path);
  auto found = store.find(folded);
  if (found == store.end())
    return ERROR_FILE_NOT_FOUND;
  // Refusing here keeps subkeys from being left without a parent section.
  for (const auto& [other, key] : store)
    if (IsDirectChild(folded, other))
      return ERROR_ACCESS_DENIED;
  store.erase(found);
  return SaveStore(store) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

// The index is counted afresh over the current store at each call. Deleting subkey 0 makes the
// former subkey 1 the new 0, so a loop that deletes as it goes should keep asking for index 0.
int32_t RegEnumKeyEx(HKEY key, uint32_t index, char* name, uint32_t* nameSize)
{
  if (!key)
    return ERROR_INVALID_HANDLE;
  if (!name || !nameSize)
    return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_StoreLock);
  STORE store = LoadStore();
  std::string folded = Fold(key->m_Path);
  if (!KeyExists(store, key->m_Path))
    return ERROR_FILE_NOT_FOUND;
  uint32_t seen = 0;
  for (const auto& [other, child] : store)
  {
    if (!IsDirectChild(folded, other))
      continue;
    if (seen++ != index)
      continue;
    // Taken from the stored spelling, not the folded one. Below HKEY_USERS, 10 characters long,
    // the name starts at 11, past the backslash.
    std::string leaf = child.m_Path.substr(key->m_Path.size() + 1);
    // "Software" needs room for 9 with its NUL; too little room reports 9, and success reports 8.
    if (leaf.size() + 1 > *nameSize)
    {
      *nameSize = static_cast<uint32_t>(leaf.size() + 1);
      return ERROR_MORE_DATA;
    }
    std::memcpy(name, leaf.c_str(), leaf.size() + 1);
    *nameSize = static_cast<uint32_t>(leaf.size());
    return ERROR_SUCCESS;
  }
  return ERROR_NO_MORE_ITEMS;
}
