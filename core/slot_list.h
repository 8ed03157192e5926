#pragma once
// Ordered pointer lists from which many items leave one by one (a whole game
// being torn down): a leaving item empties its slot instead of shifting every
// item after it, and one later pass closes the empty slots. Each item keeps a
// hint of its slot, checked before use, so finding it costs no walk while the
// list is only appended to.

#include "core/pointer_array.h"

// The item's position: the hint when it still holds the item, else a search.
template <typename T>
int FindSlot(const POINTER_ARRAY<T>& list, const T* item, int hint)
{
  if (hint >= 0 && hint < list.GetCount() && list[hint] == item)
    return hint;
  return list.IndexOf(item);
}

// Removes the empty slots, keeping the order of the rest; `renumber(item,
// index)` records each item's new slot.
template <typename T, typename RENUMBER>
void CloseSlots(POINTER_ARRAY<T>& list, int& holes, RENUMBER renumber)
{
  if (holes == 0)
    return;
  int kept = 0;
  for (int i = 0; i < list.GetCount(); ++i)
    if (T* item = list[i])
    {
      list[kept] = item;
      renumber(item, kept);
      ++kept;
    }
  list.RemoveRange(kept, list.GetCount() - kept);
  holes = 0;
}

// Empties the item's slot; true when it was there. Once more than half the
// slots are empty they are closed, so the list never grows past twice its items.
template <typename T, typename RENUMBER>
bool EmptySlot(POINTER_ARRAY<T>& list, int& holes, const T* item, int hint, RENUMBER renumber)
{
  const int slot = FindSlot(list, item, hint);
  if (slot < 0)
    return false;
  list[slot] = nullptr;
  ++holes;
  if (holes * 2 > list.GetCount())
    CloseSlots(list, holes, renumber);
  return true;
}

// The index-th item, counting filled slots only.
template <typename T>
T* FilledSlotAt(const POINTER_ARRAY<T>& list, int holes, int index)
{
  if (holes == 0)
    return list.GetAt(index);
  for (T* item : list)
    if (item && index-- == 0)
      return item;
  return nullptr;
}
