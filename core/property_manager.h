#pragma once
// The property set of one engine object: its PROPERTYs in declaration order,
// with a second list sorted by name (without regard to case) for lookup.
// Properties named "name", "name[1]", "name[2]" ... form a list.

#include <cstdint>
#include <string>
#include <vector>

#include "core/pointer_array.h"
#include "core/property.h"
#include "core/serialisable.h"

class NAME_PROPERTY;
class PROPERTY_LAYOUT;
class VASK_OBJECT;

class PROPERTY_MANAGER : public PROPERTY_CALLBACK, public SERIALISABLE
{
public:
  PROPERTY_MANAGER();
  ~PROPERTY_MANAGER() override;
  PROPERTY_MANAGER(const PROPERTY_MANAGER&) = delete;
  PROPERTY_MANAGER& operator=(const PROPERTY_MANAGER&) = delete;

  int GetCount() const { return m_Properties.GetCount(); }
  // In declaration order.
  PROPERTY* GetAt(int index) const { return m_Properties.GetAt(index); }
  // Binary search without regard to case; with duplicate names either is found.
  PROPERTY* Find(const char* name) const;
  PROPERTY* Find(const std::string& name) const { return Find(name.c_str()); }
  // The property of that name and its "name[i]" elements, ordered by i. 0
  // (out untouched) when the base property does not exist.
  int FindIndexed(const char* name, POINTER_ARRAY<PROPERTY>& out) const;

  // Takes ownership; appends, indexes and subscribes to it.
  PROPERTY* Add(PROPERTY* property);
  PROPERTY* Create(const char* name, const TYPED_VALUE& value, uint32_t flags = 0, int32_t tag = -1);
  PROPERTY* Create(const std::string& name, const TYPED_VALUE& value, uint32_t flags = 0, int32_t tag = -1)
  {
    return Create(name.c_str(), value, flags, tag);
  }
  // Existing: renamed to this spelling, SetValue, flags and tag replaced.
  // Otherwise created.
  PROPERTY* Set(const char* name, const TYPED_VALUE& value, uint32_t flags = 0, int32_t tag = -1);
  PROPERTY* Replace(const char* name, const TYPED_VALUE& value, uint32_t flags = 0, int32_t tag = -1);
  // The declaration of a class's property: an existing one (loaded from a
  // file) keeps its value and tag and takes the flags without DEFAULT; a new
  // one is created with DEFAULT.
  PROPERTY* AddDefault(const char* name, const TYPED_VALUE& value, uint32_t flags = 0, int32_t tag = -1);
  // AddDefault for each declaration of the layout, in its order, in one pass
  // over the set. The count of properties declared; `declared`, when given,
  // receives per declaration what AddDefault would have returned.
  int AddDefaults(const PROPERTY_LAYOUT& layout, PROPERTY** declared = nullptr);
  // Each property of the other set: Set when honouring overrides and it has
  // OVERRIDE, else AddDefault. The count of properties produced.
  int Merge(const PROPERTY_MANAGER& other, bool honourOverrides);
  // Existing properties take the other's values; missing ones are created.
  int Assign(const PROPERTY_MANAGER& other);
  int HideAll();
  void ClearDefaultFlags();

  // Out of the set without being destroyed; null when it was not in it.
  PROPERTY* Detach(PROPERTY* property);
  bool Delete(PROPERTY* property);
  bool DeleteByName(const char* name);
  void DeleteAll();

  // Renames elements from `firstIndex` on to name / name[i] and keeps the
  // lookup order right.
  void RenameIndexed(const char* name, POINTER_ARRAY<PROPERTY>& elements, int firstIndex);
  // Sorts the lookup list again after properties were renamed from outside.
  void Resort();

  // Turns "Name" into the NAME_PROPERTY of the owner.
  NAME_PROPERTY* FinaliseNameProperty(VASK_OBJECT* owner);

  // Observers of the whole set: told of every change of its properties.
  void AddObserver(PROPERTY_CALLBACK* observer);
  void RemoveObserver(PROPERTY_CALLBACK* observer);
  int OnPropertyChangeCallback(PROPERTY* property) override;

  // A "PROPERTIES" block; nothing for an empty set.
  bool Write(OBJECT_WRITER& writer) override;
  bool Read(const char* text) override;

  // One text property (DEFAULT, tag 0) per key=value line.
  void ParseKeyValueText(const char* text);

  // Changes whenever a property joins or leaves the set or the lookup order
  // is rebuilt, and is never shared by two sets nor reused: a property found
  // by name stays the one Find gives while the stamp and the set are the same.
  uint64_t GetLayoutStamp() const { return m_LayoutStamp; }

private:
  void InsertSorted(PROPERTY* property, int index);
  // Appends, puts it at that place of the lookup list and subscribes to it.
  PROPERTY* AddAt(PROPERTY* property, int sortedIndex);
  void MarkLayoutChanged();

  POINTER_ARRAY<PROPERTY> m_Properties; // owned
  POINTER_ARRAY<PROPERTY> m_Sorted;
  POINTER_ARRAY<PROPERTY_CALLBACK> m_Observers;
  uint64_t m_LayoutStamp = 0;
};

// The default properties a class declares on every object it makes,
// declared once: a set takes them all in one step (AddDefaults), where
// declaring them one by one makes each value and searches for each name again
// for every object.
class PROPERTY_LAYOUT
{
public:
  // As PROPERTY_MANAGER::AddDefault; false for a null name.
  bool AddDefault(const char* name, const TYPED_VALUE& value, uint32_t flags = 0, int32_t tag = -1);
  int GetCount() const { return int(m_Declared.size()); }

private:
  friend class PROPERTY_MANAGER;
  std::vector<PROPERTY> m_Declared; // declaration order, flags as given
  // Per declaration, the first declaration of an equal name (maybe itself).
  std::vector<int> m_First;
  // Declaration indices in lookup order, equal names in declaration order.
  std::vector<int> m_LookupOrder;
};

// A property of one set found by name, looked up again only when the set
// changed its layout since (see GetLayoutStamp): a by-name read each frame
// without keeping a pointer the set could free. The name must stay the same
// until Forget.
class PROPERTY_LOOKUP
{
public:
  PROPERTY* Find(const PROPERTY_MANAGER& set, const char* name)
  {
    if (m_Set != &set || m_Stamp != set.GetLayoutStamp())
    {
      m_Set = &set;
      m_Stamp = set.GetLayoutStamp();
      m_Property = set.Find(name);
    }
    return m_Property;
  }
  void Forget() { m_Set = nullptr; }

private:
  const PROPERTY_MANAGER* m_Set = nullptr;
  uint64_t m_Stamp = 0;
  PROPERTY* m_Property = nullptr;
};

// name for index 0, else "name[index]".
std::string IndexedPropertyName(const char* name, int index);
// Renames the array's elements from `firstIndex` on; the owning set must be
// resorted afterwards (PROPERTY_MANAGER::RenameIndexed does both).
void RenameIndexedProperties(const char* name, POINTER_ARRAY<PROPERTY>& elements, int firstIndex);
