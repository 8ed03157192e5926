/*
 * Reads and writes text and 4-byte values in the registry and lists the subkeys of a key. The
 * reads, the writes and the listing go through OpenKey, which completes the key name first, so a
 * value is read back under the name it was written with. Each call closes the handle it opened,
 * and nothing is kept between calls.
 */
#include "app/registry_settings.h"

#include <cstring>
#include <string>

#include "core/string_utils.h"
#include "platform/registry/registry.h"

namespace
{
constexpr size_t KEY_NAME_SIZE = 772;

// Opens the full key of a key name; null when it cannot be opened (or made).
HKEY OpenKey(const char* key, bool create, uint32_t access)
{
  char name[KEY_NAME_SIZE];
  BuildRegistryKeyName(key, name, sizeof name);
  HKEY handle = nullptr;
  // Creating also opens a key that already exists, so a write needs no check first; a read does
  // not make keys.
  int32_t result = create ? RegCreateKeyEx(HKEY_LOCAL_MACHINE, name, 0, access, &handle, nullptr)
                          : RegOpenKeyEx(HKEY_LOCAL_MACHINE, name, 0, access, &handle);
  return result == ERROR_SUCCESS ? handle : nullptr;
}

int WriteValue(const char* key, const char* valueName, uint32_t type, const void* data, uint32_t size)
{
  if (!key || !*key || !valueName || !*valueName)
    return 0;
  HKEY handle = OpenKey(key, true, KEY_ALL_ACCESS);
  if (!handle)
    return 0;
  int32_t result = RegSetValueEx(handle, valueName, 0, type, static_cast<const uint8_t*>(data), size);
  RegCloseKey(handle);
  return result == ERROR_SUCCESS ? 1 : 0;
}
} // namespace

const char* GetCompanyName()
{
  return "Halvern";
}

void BuildRegistryKeyName(const char* key, char* buffer, size_t size)
{
  if (!buffer || size == 0)
    return;
  std::string name;
  // The comparison ignores case and needs the backslash: "software\Tools" stays as it is, while
  // "Software" alone gets the prefix. A null key yields the prefix by itself.
  if (!key || std::strlen(key) < 9 || strncasecmp(key, "Software\\", 9) != 0)
  {
    name = "Software\\";
    name += GetCompanyName();
    name += "\\";
  }
  name += key ? key : "";
  SafeStrCopy(buffer, name.c_str(), size);
}

int ReadRegistryString(const char* key, const char* valueName, char* buffer, uint32_t size)
{
  if (!key || !*key || !valueName || !*valueName || !buffer || size == 0)
    return 0;
  HKEY handle = OpenKey(key, false, KEY_QUERY_VALUE);
  if (!handle)
    return 0;
  uint32_t type = REG_NONE;
  // Goes in as the capacity and comes back as the bytes stored. With a size of 8, an unterminated
  // "abc" gets its zero at index 3; 8 full bytes get it at index 7, over the last one.
  uint32_t got = size;
  int32_t result = RegQueryValueEx(handle, valueName, nullptr, &type, reinterpret_cast<uint8_t*>(buffer), &got);
  RegCloseKey(handle);
  if (result != ERROR_SUCCESS)
    return 0;
  // A value stored without its terminator still comes back as a text.
  buffer[got < size ? got : size - 1] = 0;
  return 1;
}

int ReadRegistryDword(const char* key, const char* valueName, uint32_t* value)
{
  if (!key || !*key || !valueName || !*valueName || !value)
    return 0;
  HKEY handle = OpenKey(key, false, KEY_QUERY_VALUE);
  if (!handle)
    return 0;
  uint32_t type = REG_NONE;
  uint32_t data = 0;
  uint32_t size = sizeof data;
  int32_t result = RegQueryValueEx(handle, valueName, nullptr, &type, reinterpret_cast<uint8_t*>(&data), &size);
  RegCloseKey(handle);
  // A 2-byte value is refused too, and the caller's variable stays untouched on failure.
  if (result != ERROR_SUCCESS || size != sizeof data)
    return 0;
  *value = data;
  return 1;
}

int WriteRegistryString(const char* key, const char* valueName, const char* text)
{
  if (!text)
    return 0;
  return WriteValue(key, valueName, REG_SZ, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

int WriteRegistryDword(const char* key, const char* valueName, uint32_t value)
{
  return WriteValue(key, valueName, REG_DWORD, &value, sizeof value);
}

void ListRegistrySubkeys(const char* key, POINTER_ARRAY<char>* list)
{
  if (!key || !*key || !list)
    return;
  HKEY handle = OpenKey(key, false, KEY_ENUMERATE_SUB_KEYS);
  if (!handle)
    return;
  char name[KEY_NAME_SIZE];
  for (uint32_t index = 0;; ++index)
  {
    // The call overwrites the length with that of the name found, so the full capacity is set
    // again each round.
    uint32_t length = sizeof name;
    if (RegEnumKeyEx(handle, index, name, &length) != ERROR_SUCCESS)
      break;
    list->Append(DuplicateString(name));
  }
  RegCloseKey(handle);
}
