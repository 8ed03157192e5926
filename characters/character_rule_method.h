#pragma once
// Rule methods of a character's behaviours and activities. The character's
// method table keeps the first method of a name and outlives any one
// behaviour or activity, which the character may rebuild during its life; so
// a method holds no pointer to either but finds the owner's current one of
// its number at each call (none there: the call answers 0).

#include <initializer_list>
#include <memory>
#include <type_traits>

#include "characters/character_activity.h"
#include "characters/character_behaviour.h"
#include "core/method_table.h"

// The owner's current behaviour or activity of the number, when it is a PART.
template <class PART>
PART* FindCharacterPart(CHARACTER* owner, int number)
{
  if constexpr (std::is_base_of_v<CHARACTER_BEHAVIOUR, PART>)
    return dynamic_cast<PART*>(FindCharacterBehaviour(owner, number));
  else
    return dynamic_cast<PART*>(FindCharacterActivity(owner, number));
}

template <class PART, class RESULT, class... ARGS>
class CHARACTER_RULE_RELAY
{
public:
  using HANDLER = RESULT (PART::*)(ARGS...);
  CHARACTER_RULE_RELAY(CHARACTER* owner, int number, HANDLER handler)
      : m_Owner(owner), m_Number(number), m_Handler(handler)
  {
  }
  int Call(ARGS... arguments)
  {
    PART* part = FindCharacterPart<PART>(m_Owner, m_Number);
    if (!part)
      return 0;
    if constexpr (std::is_same_v<RESULT, bool>)
      return (part->*m_Handler)(arguments...) ? 1 : 0;
    else
      return static_cast<int>((part->*m_Handler)(arguments...));
  }

private:
  CHARACTER* m_Owner;
  int m_Number;
  HANDLER m_Handler;
};

template <class PART, class RESULT, class... ARGS>
class CHARACTER_RULE_METHOD
    : public METHOD_MANAGER<CHARACTER_RULE_RELAY<PART, RESULT, ARGS...>, int(sizeof...(ARGS))>
{
  using RELAY = CHARACTER_RULE_RELAY<PART, RESULT, ARGS...>;
  using BASE = METHOD_MANAGER<RELAY, int(sizeof...(ARGS))>;

public:
  // The relay is a member: the base keeps only its address until a call.
  CHARACTER_RULE_METHOD(METHOD_TABLE* table, const char* name, const char* sentence, CHARACTER* owner, int number,
                        RESULT (PART::*handler)(ARGS...), std::initializer_list<const PROPERTY*> defaults,
                        uint32_t flags)
      : BASE(table, name, sentence, &m_Relay, &RELAY::Call, defaults, flags), m_Relay(owner, number, handler)
  {
  }

private:
  RELAY m_Relay;
};

// Adds the method to the owner's table unless one of that name is there
// (then the existing one, which relays the same way, stays). True when the
// table holds the method afterwards. Handlers take PROPERTY* arguments and
// answer int or bool.
template <class PART, class RESULT, class... ARGS>
bool RegisterCharacterMethod(CHARACTER* owner, int number, const char* name, const char* sentence,
                             RESULT (PART::*handler)(ARGS...), std::initializer_list<const PROPERTY*> defaults = {},
                             uint32_t flags = 0)
{
  static_assert((std::is_same_v<ARGS, PROPERTY*> && ...), "handlers take PROPERTY* arguments");
  static_assert(std::is_same_v<RESULT, int> || std::is_same_v<RESULT, bool>, "handlers answer int or bool");
  METHOD_TABLE* table = GetCharacterMethodTable(owner);
  if (!table)
    return false;
  if (table->Find(name))
    return true;
  return table->Add(std::make_unique<CHARACTER_RULE_METHOD<PART, RESULT, ARGS...>>(table, name, sentence, owner,
                                                                                    number, handler, defaults, flags));
}
