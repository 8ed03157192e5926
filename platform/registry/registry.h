#pragma once
// Registry keys and values, kept in a small text store of the user's:
// $XDG_CONFIG_HOME/halvern/registry.txt (XDG_CONFIG_HOME defaults to ~/.config).
// Key and value names compare without regard to case; the store is read on every
// call and written back after every change, so tests start clean by pointing
// XDG_CONFIG_HOME at a folder of their own.

#include <cstdint>

struct REGISTRY_KEY;
using HKEY = REGISTRY_KEY*;

// The roots; each is a key of the store like any other.
extern HKEY const HKEY_CLASSES_ROOT;
extern HKEY const HKEY_CURRENT_USER;
extern HKEY const HKEY_LOCAL_MACHINE;
extern HKEY const HKEY_USERS;

// Results of the registry calls.
enum : int32_t
{
  ERROR_SUCCESS = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_MORE_DATA = 234,
  ERROR_NO_MORE_ITEMS = 259,
  ERROR_WRITE_FAULT = 29,
};

// Value types.
enum : uint32_t
{
  REG_NONE = 0,
  REG_SZ = 1,
  REG_BINARY = 3,
  REG_DWORD = 4,
};

// Access masks: accepted and not enforced, the store being the user's own.
enum : uint32_t
{
  KEY_QUERY_VALUE = 0x0001,
  KEY_SET_VALUE = 0x0002,
  KEY_CREATE_SUB_KEY = 0x0004,
  KEY_ENUMERATE_SUB_KEYS = 0x0008,
  KEY_READ = 0x0009,
  KEY_WRITE = 0x0006,
  KEY_ALL_ACCESS = 0x000F,
};

// Dispositions reported by RegCreateKeyEx.
enum : uint32_t
{
  REG_CREATED_NEW_KEY = 1,
  REG_OPENED_EXISTING_KEY = 2,
};

// Opens an existing key (a null or empty subkey opens `root` again).
int32_t RegOpenKeyEx(HKEY root, const char* subkey, uint32_t options, uint32_t access, HKEY* result);
// Opens a key, creating it and any missing parents first.
int32_t RegCreateKeyEx(HKEY root, const char* subkey, uint32_t options, uint32_t access, HKEY* result,
                       uint32_t* disposition);
int32_t RegCloseKey(HKEY key);
// Reads a value: its type, and its bytes when `data` is given (REG_SZ with its NUL).
// `size` holds the room in `data` and receives the value's size; ERROR_MORE_DATA
// when the room is too small. A null or empty name is the key's default value.
int32_t RegQueryValueEx(HKEY key, const char* name, uint32_t* reserved, uint32_t* type, uint8_t* data,
                        uint32_t* size);
int32_t RegSetValueEx(HKEY key, const char* name, uint32_t reserved, uint32_t type, const uint8_t* data,
                      uint32_t size);
int32_t RegDeleteValue(HKEY key, const char* name);
// Deletes a key with its values; a key that still has subkeys is not deleted
// (ERROR_ACCESS_DENIED).
int32_t RegDeleteKey(HKEY root, const char* subkey);
// The name of the index-th direct subkey (in order of name). `nameSize` holds the
// room in `name` and receives the length without NUL.
int32_t RegEnumKeyEx(HKEY key, uint32_t index, char* name, uint32_t* nameSize);
