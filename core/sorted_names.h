#pragma once
// Lists kept sorted by name without regard to case (ASCII letters folded, as
// stricmp compares), searched by halving.

#include <strings.h>

#include "core/pointer_array.h"

// The first position whose name does not sort before `name`.
template <typename T, typename NAME_OF>
int LowerBoundByName(const POINTER_ARRAY<T>& list, const char* name, NAME_OF nameOf)
{
  int low = 0;
  int high = list.GetCount();
  while (low < high)
  {
    int middle = (low + high) / 2;
    if (strcasecmp(nameOf(list[middle]), name) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

// The position of the first element of that name, or -1.
template <typename T, typename NAME_OF>
int FindByName(const POINTER_ARRAY<T>& list, const char* name, NAME_OF nameOf)
{
  if (!name)
    return -1;
  int index = LowerBoundByName(list, name, nameOf);
  if (index < list.GetCount() && strcasecmp(nameOf(list[index]), name) == 0)
    return index;
  return -1;
}

// Where a new element of that name goes: after those of the same name.
template <typename T, typename NAME_OF>
int UpperBoundByName(const POINTER_ARRAY<T>& list, const char* name, NAME_OF nameOf)
{
  int index = LowerBoundByName(list, name, nameOf);
  while (index < list.GetCount() && strcasecmp(nameOf(list[index]), name) == 0)
    ++index;
  return index;
}

// Removes the item, looking first among the elements of its name when the
// list is sorted (its name may have changed since it was filed, so the whole
// list is the fallback). True when it was there.
template <typename T, typename NAME_OF>
bool RemoveSortedByName(POINTER_ARRAY<T>& list, const T* item, NAME_OF nameOf, bool sorted)
{
  if (sorted)
  {
    const char* name = nameOf(item);
    for (int i = LowerBoundByName(list, name, nameOf); i < list.GetCount() && strcasecmp(nameOf(list[i]), name) == 0;
         ++i)
      if (list[i] == item)
      {
        list.RemoveAt(i);
        return true;
      }
  }
  return list.Remove(item);
}
