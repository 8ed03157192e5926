#pragma once
// The "Name" property of a registered engine object: it knows its owner and
// the name references currently bound to it.

#include "core/pointer_array.h"
#include "core/property.h"

class NAME_REFERENCE;
class OBJECT_DIRECTORY;
class VASK_OBJECT;

class NAME_PROPERTY : public PROPERTY
{
public:
  NAME_PROPERTY(VASK_OBJECT* owner, const std::string& name, uint32_t flags, int32_t tag);
  // Frees the referrer list only: the directory unbinds the references first.
  // A name destroyed while still registered (its property set emptied under
  // a live object) leaves its directory and its owner first.
  ~NAME_PROPERTY() override;

  VASK_OBJECT* GetOwner() const { return m_Owner; }
  POINTER_ARRAY<NAME_REFERENCE>& GetReferrers() { return m_Referrers; }
  OBJECT_DIRECTORY* GetDirectory() const { return m_Directory; }

private:
  friend class OBJECT_DIRECTORY;
  VASK_OBJECT* m_Owner;
  OBJECT_DIRECTORY* m_Directory = nullptr; // where it is registered
  POINTER_ARRAY<NAME_REFERENCE> m_Referrers; // not owned
};

// The text "Name" shared by every name property.
extern const char* const NAME_PROPERTY_NAME;
