#pragma once
// The registry of one game's named objects. Names compare without regard to
// case. While live it keeps the names sorted, makes new names unique ("Box"
// -> "Box 1") and binds references at once; while bulk loading it only appends
// and lets references wait until it goes live again.
//
// Reading a game text: SetLive(false); create and Read each object block, then
// Initialise it (names are kept as stored) and attach its references;
// SetLive(true) binds every reference that waited for an object read later.

#include <cstdint>
#include <string>

#include "core/pointer_array.h"
#include "core/property.h"

class NAME_PROPERTY;
class NAME_REFERENCE;
class VASK_OBJECT;

class OBJECT_DIRECTORY : public PROPERTY_CALLBACK
{
public:
  OBJECT_DIRECTORY() = default;
  // Frees its lists; registered names and waiting references forget it.
  ~OBJECT_DIRECTORY() override;
  OBJECT_DIRECTORY(const OBJECT_DIRECTORY&) = delete;
  OBJECT_DIRECTORY& operator=(const OBJECT_DIRECTORY&) = delete;

  VASK_OBJECT* Find(const char* name) const;
  bool IsLive() const { return m_Live; }
  // Going live sorts the names and binds every waiting reference it can.
  void SetLive(bool on);

  void Register(NAME_PROPERTY* name);
  // Bound references are unbound (owners told) and wait for the name again.
  void Unregister(NAME_PROPERTY* name);
  void UnregisterObject(VASK_OBJECT* object);
  // The name, or its stem followed by " " and the next free number.
  std::string MakeUniqueName(const char* name) const;

  // Binds the references waiting for this property's name.
  void BindPending(NAME_PROPERTY* name);
  // Moves the references waiting for the name into `out`.
  void TakePendingRange(const char* name, POINTER_ARRAY<NAME_REFERENCE>& out);

  int GetCount() const { return m_Names.GetCount() - m_NameHoles; }
  NAME_PROPERTY* GetAt(int index) const;
  int GetPendingCount() const { return m_Pending.GetCount() - m_PendingHoles; }
  NAME_REFERENCE* GetPendingAt(int index) const;

  // A registered name changed: the directory follows the rename.
  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;

  // True only while a rename is written into referring properties.
  static bool IsRenaming();

private:
  friend class NAME_REFERENCE;
  void AddPending(NAME_REFERENCE* reference);
  void RemovePending(NAME_REFERENCE* reference);
  void SortNames();
  void SortPending();
  void CloseEmptySlots();

  // While bulk loading, names and references that leave empty their slots
  // (see core/slot_list.h); going live closes them.
  POINTER_ARRAY<NAME_PROPERTY> m_Names;
  POINTER_ARRAY<NAME_REFERENCE> m_Pending;
  // Counts every change to the names or their keys, so that a copy of the
  // keys taken while going live knows when it no longer holds.
  uint64_t m_NameChanges = 0;
  int m_NameHoles = 0;
  int m_PendingHoles = 0;
  bool m_Live = true;
};
