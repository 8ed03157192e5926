#include "game/group.h"

#include <cstring>
#include <new>
#include <string>

#include "core/diagnostics.h"

namespace
{
constexpr const char* MEMBER = "Member";
}

GROUP_MEMBER::GROUP_MEMBER(GROUP* group, PROPERTY* property) : m_Property(property), m_Reference(group)
{
  m_Reference.Attach(property);
}

GAME_OBJECT* GROUP_MEMBER::GetObject() const
{
  return dynamic_cast<GAME_OBJECT*>(m_Reference.GetObject());
}

GROUP::GROUP(GAME* game) : GAME_OBJECT(game) {}

GROUP::~GROUP()
{
  m_Members.DeleteAll();
}

bool GROUP::Initialise()
{
  PROPERTY_MANAGER& properties = GetProperties();
  properties.AddDefault("Name", TYPED_VALUE("Group 1"), PROPERTY::READONLY | PROPERTY::HIDDEN);
  if (!GAME_OBJECT::Initialise())
    return false;
  BindStateProperty();
  POINTER_ARRAY<PROPERTY> members;
  properties.FindIndexed(MEMBER, members);
  m_Members.DeleteAll();
  for (PROPERTY* property : members)
  {
    GROUP_MEMBER* member = new (std::nothrow) GROUP_MEMBER(this, property);
    int before = m_Members.GetCount();
    if (!member || m_Members.Append(member) == before)
    {
      LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
      delete member;
    }
  }
  m_ActiveProperty->SetFlags(m_ActiveProperty->GetFlags() | PROPERTY::READONLY | PROPERTY::HIDDEN);
  PROPERTY methodName("MethodName", TYPED_VALUE(""));
  PROPERTY parameter("Parameter", TYPED_VALUE(""));
  // A group has no other rule methods.
  if (!m_CallMethod)
    m_CallMethod = RegisterMethod(GetMethods(), "CallMethod", "%s %s %s", this, &GROUP::OnCallMethod,
                                  {&methodName, &parameter}, OBJECT_METHOD::HIDDEN_MARK);
  return true;
}

GAME_OBJECT* GROUP::GetMemberAt(int index) const
{
  GROUP_MEMBER* member = m_Members.GetAt(index);
  return member ? member->GetObject() : nullptr;
}

int GROUP::IndexOfMemberNamed(const char* name) const
{
  if (!name)
    return -1;
  for (int i = 0; i < m_Members.GetCount(); ++i)
  {
    const char* text = m_Members[i]->GetProperty()->GetValue().GetText();
    if (text && std::strcmp(text, name) == 0)
      return i;
  }
  return -1;
}

int GROUP::IndexOfMember(const GAME_OBJECT* object) const
{
  if (!object)
    return -1;
  for (int i = 0; i < m_Members.GetCount(); ++i)
    if (m_Members[i]->GetObject() == object)
      return i;
  return -1;
}

bool GROUP::AddMember(GAME_OBJECT* object)
{
  // Members are bound through the directory, so by the registered name.
  return object && AddMemberNamed(object->GetRegisteredName());
}

bool GROUP::AddMemberNamed(const char* name)
{
  if (!name || HasMemberNamed(name))
    return false;
  int count = m_Members.GetCount();
  PROPERTY* property =
      GetProperties().Create(IndexedPropertyName(MEMBER, count), TYPED_VALUE(name), PROPERTY::READONLY, count);
  if (!property)
    return false;
  GROUP_MEMBER* member = new (std::nothrow) GROUP_MEMBER(this, property);
  if (!member || m_Members.Append(member) == count)
  {
    delete member;
    GetProperties().Delete(property);
    return false;
  }
  return true;
}

bool GROUP::RemoveMemberAt(int index)
{
  GROUP_MEMBER* member = m_Members.GetAt(index);
  if (!member)
    return false;
  m_Members.RemoveAt(index);
  PROPERTY* property = member->GetProperty();
  delete member;
  GetProperties().Delete(property);
  POINTER_ARRAY<PROPERTY> remaining;
  for (GROUP_MEMBER* kept : m_Members)
    remaining.Append(kept->GetProperty());
  GetProperties().RenameIndexed(MEMBER, remaining, 0);
  for (int i = 0; i < remaining.GetCount(); ++i)
    remaining[i]->SetTag(i);
  return true;
}

int GROUP::OnCallMethod(PROPERTY* methodName, PROPERTY* parameter)
{
  const char* name = methodName ? methodName->GetValue().GetText() : nullptr;
  // A group that holds itself, directly or through other groups, would call
  // itself without end.
  if (!name || m_Calling)
    return 1;
  m_Calling = true;
  std::string method = name;
  for (int i = 0; i < m_Members.GetCount(); ++i)
    if (GAME_OBJECT* object = m_Members[i]->GetObject())
      object->GetMethods().Invoke(method.c_str(), parameter);
  m_Calling = false;
  return 1;
}
