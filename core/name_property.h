#pragma once
// The "Name" property of a registered engine object: it knows its owner and
// the name references currently bound to it.

#include <string>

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
  OBJECT_DIRECTORY* GetDirectory() const { return m_Directory; }
  // The name folded for the directory's searches (see core/sorted_names.h);
  // the directory refreshes it when it registers the name and when it hears
  // of a change.
  const char* GetKey() const { return m_Key.c_str(); }
  void RefreshKey();

  // The bound references in the order they bound.
  int GetReferrerCount() const { return m_OnlyReferrer ? 1 : m_Referrers.GetCount() - m_ReferrerHoles; }
  NAME_REFERENCE* GetReferrerAt(int index) const;
  void AddReferrer(NAME_REFERENCE* reference);
  // Constant time for a reference that has not moved since it bound.
  void RemoveReferrer(NAME_REFERENCE* reference);
  // The references a name hands over when it forgets them, in the order
  // they bound.
  class TAKEN_REFERRERS
  {
  public:
    NAME_REFERENCE* const* begin() const { return m_Only ? &m_Only : m_List.begin(); }
    NAME_REFERENCE* const* end() const { return m_Only ? &m_Only + 1 : m_List.end(); }

  private:
    friend class NAME_PROPERTY;
    NAME_REFERENCE* m_Only = nullptr;
    POINTER_ARRAY<NAME_REFERENCE> m_List;
  };
  // Hands the references over in order and forgets them.
  TAKEN_REFERRERS TakeReferrers();
  // Asks memory for what binding a reference to this name reads, without
  // waiting for it.
  void PrefetchBinding() const { __builtin_prefetch(&m_OnlyReferrer); }

private:
  friend class OBJECT_DIRECTORY;
  // Every slot of the referrers in order, empty ones (null) included.
  template <typename VISIT>
  void VisitReferrerSlots(VISIT visit) const
  {
    if (m_OnlyReferrer)
      visit(m_OnlyReferrer);
    for (NAME_REFERENCE* reference : m_Referrers)
      visit(reference);
  }

  // What binding a reference reads and writes lies together, first.
  VASK_OBJECT* m_Owner;
  // Most names are referred to by one reference at most: that one is kept
  // here, and a list block is taken only when a second one binds. While it
  // is set the list is empty.
  NAME_REFERENCE* m_OnlyReferrer = nullptr;
  POINTER_ARRAY<NAME_REFERENCE> m_Referrers; // not owned; may hold empty slots
  int m_ReferrerHoles = 0;
  std::string m_Key;
  OBJECT_DIRECTORY* m_Directory = nullptr; // where it is registered
  int m_Slot = -1;                           // hint of its place in the directory's list
};

// The text "Name" shared by every name property.
extern const char* const NAME_PROPERTY_NAME;
