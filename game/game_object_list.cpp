/*
 * Joins several object lists into one sequence without copying their objects, so counts and
 * indexes follow the lists as they change.
 */
#include "game/game_object_list.h"

GAME_OBJECT_LIST::GAME_OBJECT_LIST(std::initializer_list<POINTER_ARRAY<GAME_OBJECT>*> lists)
{
  for (POINTER_ARRAY<GAME_OBJECT>* list : lists)
    AddList(list);
}

bool GAME_OBJECT_LIST::AddList(POINTER_ARRAY<GAME_OBJECT>* list)
{
  int before = m_Lists.GetCount();
  return list && m_Lists.Append(list) != before;
}

int GAME_OBJECT_LIST::GetCount() const
{
  int count = 0;
  for (POINTER_ARRAY<GAME_OBJECT>* list : m_Lists)
    count += list->GetCount();
  return count;
}

GAME_OBJECT* GAME_OBJECT_LIST::GetAt(int index) const
{
  if (index < 0)
    return nullptr;
  for (POINTER_ARRAY<GAME_OBJECT>* list : m_Lists)
  {
    if (index < list->GetCount())
      return list->GetAt(index);
    // With lists of 3 and 2 objects, index 4 becomes 1 here, the second list's last object.
    index -= list->GetCount();
  }
  return nullptr;
}
