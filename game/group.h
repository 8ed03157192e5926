#pragma once
// GROUP: a named set of other game objects. Rules use a group as a cause and
// call its one method, "CallMethod", which calls a named method on every
// member. Members are kept as the indexed property list "Member", "Member[1]"...

#include "core/name_reference.h"
#include "core/pointer_array.h"
#include "game/game_object.h"

class GROUP;

class GROUP_MEMBER
{
public:
  GROUP_MEMBER(GROUP* group, PROPERTY* property);

  PROPERTY* GetProperty() const { return m_Property; }
  GAME_OBJECT* GetObject() const;

private:
  PROPERTY* m_Property;
  NAME_REFERENCE m_Reference;
};

class GROUP : public GAME_OBJECT
{
public:
  explicit GROUP(GAME* game);

  int GetKind() const override { return KIND_GROUP; }
  bool Initialise() override;
  int OnPropertyChangeCallback(PROPERTY*) override { return 0; }

  int GetCount() const { return m_Members.GetCount(); }
  GAME_OBJECT* GetMemberAt(int index) const;
  int IndexOfMemberNamed(const char* name) const;
  bool HasMemberNamed(const char* name) const { return IndexOfMemberNamed(name) != -1; }
  int IndexOfMember(const GAME_OBJECT* object) const;
  bool HasMember(const GAME_OBJECT* object) const { return IndexOfMember(object) != -1; }
  bool AddMember(GAME_OBJECT* object);
  bool AddMemberNamed(const char* name);
  bool RemoveMember(const GAME_OBJECT* object) { return RemoveMemberAt(IndexOfMember(object)); }
  bool RemoveMemberNamed(const char* name) { return RemoveMemberAt(IndexOfMemberNamed(name)); }
  OBJECT_METHOD* GetCallMethod() const { return m_CallMethod; }
  int OnCallMethod(PROPERTY* methodName, PROPERTY* parameter);

protected:
  ~GROUP() override;

private:
  bool RemoveMemberAt(int index);

  POINTER_ARRAY<GROUP_MEMBER> m_Members; // owned
  OBJECT_METHOD* m_CallMethod = nullptr;
  bool m_Calling = false; // a group among its own members is called once
};
