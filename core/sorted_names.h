#pragma once
// Lists kept sorted by name without regard to case (ASCII letters folded, as
// stricmp compares), searched by halving.

#include <string>
#include <strings.h>

#include "core/pointer_array.h"

// strcasecmp of two names as the "C" locale compares them (ASCII letters
// folded), inline: every property lookup by name makes several.
inline int CompareNames(const char* a, const char* b)
{
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y)
  {
    int p = *x;
    int q = *y;
    // Names compared mostly share their first characters: those need no folding.
    if (p == q)
    {
      if (p == 0)
        return 0;
      continue;
    }
    if (p >= 'A' && p <= 'Z')
      p += 'a' - 'A';
    if (q >= 'A' && q <= 'Z')
      q += 'a' - 'A';
    if (p != q || p == 0)
      return p - q;
  }
}

// The first position at which `before` turns false: the list is sorted so
// that it holds for a leading run of elements. Searched by halving.
template <typename T, typename BEFORE>
int PartitionPoint(const POINTER_ARRAY<T>& list, BEFORE before)
{
  int low = 0;
  int high = list.GetCount();
  while (low < high)
  {
    int middle = (low + high) / 2;
    if (before(list[middle]))
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

// The first position whose name does not sort before `name`.
template <typename T, typename NAME_OF>
int LowerBoundByName(const POINTER_ARRAY<T>& list, const char* name, NAME_OF nameOf)
{
  return PartitionPoint(list, [&](T* element) { return CompareNames(nameOf(element), name) < 0; });
}

// The first position whose name sorts after `name`: where a new element of
// that name goes, after those of the same name.
template <typename T, typename NAME_OF>
int UpperBoundByName(const POINTER_ARRAY<T>& list, const char* name, NAME_OF nameOf)
{
  return PartitionPoint(list, [&](T* element) { return CompareNames(nameOf(element), name) <= 0; });
}

// The position of the first element of that name, or -1.
template <typename T, typename NAME_OF>
int FindByName(const POINTER_ARRAY<T>& list, const char* name, NAME_OF nameOf)
{
  if (!name)
    return -1;
  int index = LowerBoundByName(list, name, nameOf);
  if (index < list.GetCount() && CompareNames(nameOf(list[index]), name) == 0)
    return index;
  return -1;
}

// Lists searched often keep each name's key: the name with its ASCII letters
// folded to lower case, so that keys compare byte by byte in the order
// strcasecmp gives the names, without folding them again on every comparison.
inline void FoldInPlace(std::string& key)
{
  for (char& c : key)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
}

inline std::string FoldName(const char* name)
{
  std::string key(name ? name : "");
  FoldInPlace(key);
  return key;
}

// strcmp of two keys, inline: short keys compare quicker here than through
// a call.
inline int CompareKeys(const char* a, const char* b)
{
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (; *x && *x == *y; ++x, ++y)
  {
  }
  return int(*x) - int(*y);
}

// strcasecmp of the name a key was made from and a name as given.
inline int CompareFolded(const char* key, const char* name)
{
  const unsigned char* a = reinterpret_cast<const unsigned char*>(key);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(name);
  for (;; ++a, ++b)
  {
    int folded = *b;
    if (folded >= 'A' && folded <= 'Z')
      folded += 'a' - 'A';
    if (*a != folded || *a == 0)
      return int(*a) - folded;
  }
}

// The first position whose key does not sort before the name.
template <typename T, typename KEY_OF>
int LowerBoundByKey(const POINTER_ARRAY<T>& list, const char* name, KEY_OF keyOf)
{
  return PartitionPoint(list, [&](T* element) { return CompareFolded(keyOf(element), name) < 0; });
}

// The first position whose key sorts after the name: where a new element of
// that name goes, after those of the same name, found by halving so that a
// long run of one name (many references waiting for one object) costs no walk.
template <typename T, typename KEY_OF>
int UpperBoundByKey(const POINTER_ARRAY<T>& list, const char* name, KEY_OF keyOf)
{
  return PartitionPoint(list, [&](T* element) { return CompareFolded(keyOf(element), name) <= 0; });
}
