#pragma once
// The program's settings in the registry, under HKEY_LOCAL_MACHINE. A key that
// does not begin with "Software\" is taken under "Software\Halvern\".

#include <cstddef>
#include <cstdint>

#include "core/pointer_array.h"

// The company word of the registry keys.
const char* GetCompanyName();
// The full key for a key name, by the rule above.
void BuildRegistryKeyName(const char* key, char* buffer, size_t size);

// Reads a text value into the buffer (at most `size` bytes, always terminated);
// 1 on success, 0 when an argument is missing or the key or value cannot be read.
int ReadRegistryString(const char* key, const char* valueName, char* buffer, uint32_t size);
// Reads a 4-byte value.
int ReadRegistryDword(const char* key, const char* valueName, uint32_t* value);
// Creates the key when needed and stores the text with its terminator.
int WriteRegistryString(const char* key, const char* valueName, const char* text);
int WriteRegistryDword(const char* key, const char* valueName, uint32_t value);
// Appends a copy (std::malloc) of the name of every subkey of the key.
void ListRegistrySubkeys(const char* key, POINTER_ARRAY<char>* list);
