#pragma once
// A list of per-kind lists seen as one sequence (every object of the world,
// every actor).

#include <initializer_list>

#include "core/pointer_array.h"

class GAME_OBJECT;

class GAME_OBJECT_LIST
{
public:
  GAME_OBJECT_LIST() = default;
  GAME_OBJECT_LIST(std::initializer_list<POINTER_ARRAY<GAME_OBJECT>*> lists);

  bool AddList(POINTER_ARRAY<GAME_OBJECT>* list);
  int GetListCount() const { return m_Lists.GetCount(); }
  // The sum of the lists' counts.
  int GetCount() const;
  // Walks the lists in order; null when the index is not below the count.
  GAME_OBJECT* GetAt(int index) const;
  // The first object, in the order GetAt counts them, that passes `test`
  // (which must leave the lists as they are); null when none does. One
  // pass over the lists, where asking GetAt for each index walks them anew.
  template <typename TEST>
  GAME_OBJECT* FindFirst(TEST test) const
  {
    for (POINTER_ARRAY<GAME_OBJECT>* list : m_Lists)
      for (GAME_OBJECT* object : *list)
        if (object && test(object))
          return object;
    return nullptr;
  }

private:
  POINTER_ARRAY<POINTER_ARRAY<GAME_OBJECT>> m_Lists;
};
