#pragma once
// A late-bound link from a property whose text names an object to the object
// of that name. It binds when an object of that name is registered in the
// owner's directory, follows renames (rewriting the property's text), and lets
// go when its target is unregistered, waiting for the name to come back.

#include <string>

#include "core/property.h"

class NAME_PROPERTY;
class NAME_REFERENCE;
class OBJECT_DIRECTORY;
class VASK_OBJECT;

// Told of every change of its references; answers the directory they live in.
class NAME_REFERENCE_OWNER
{
public:
  virtual ~NAME_REFERENCE_OWNER() = default;
  virtual void OnReferenceRenamed(NAME_REFERENCE*) {}
  virtual void OnReferenceBound(NAME_REFERENCE*) {}
  virtual void OnReferenceUnbound(NAME_REFERENCE*) {}
  virtual OBJECT_DIRECTORY* GetDirectory() = 0;
};

class NAME_REFERENCE : public PROPERTY_CALLBACK
{
public:
  // The directory is asked of the owner when the reference is first attached
  // (so a reference may be a member of its owner), or given here.
  explicit NAME_REFERENCE(NAME_REFERENCE_OWNER* owner, OBJECT_DIRECTORY* directory = nullptr);
  // Leaves the target's referrers or the pending list; the owner is not told.
  ~NAME_REFERENCE() override;
  NAME_REFERENCE(const NAME_REFERENCE&) = delete;
  NAME_REFERENCE& operator=(const NAME_REFERENCE&) = delete;

  // Watches the property; binds at once in a live directory, else waits.
  bool Attach(PROPERTY* property);
  VASK_OBJECT* GetObject() const { return m_Target; }
  PROPERTY* GetProperty() const { return m_Property; }
  NAME_REFERENCE_OWNER* GetOwner() const { return m_Owner; }
  OBJECT_DIRECTORY* GetDirectory() const { return m_Directory; }
  // The watched text (the name waited for); "" without a property.
  const char* GetTargetName() const;
  // The watched text folded for the directory's searches, kept as it changes.
  const char* GetTargetKey() const { return m_Key.c_str(); }
  bool IsPending() const { return m_Pending; }

  // Makes the object the target (owner told of the unbind and the bind).
  void Bind(VASK_OBJECT* object);
  // True when it was bound.
  bool Unbind();
  // Binds to the directory's object of the watched name; true when bound.
  bool Resolve();
  // Writes the target's new name into the watched property.
  void SetTargetName(const char* name);

  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;

private:
  friend class OBJECT_DIRECTORY;
  friend class NAME_PROPERTY;
  void Leave();
  // Bind with the object's name property read already (null: none).
  void BindTo(VASK_OBJECT* object, NAME_PROPERTY* name);

  NAME_REFERENCE_OWNER* m_Owner;
  OBJECT_DIRECTORY* m_Directory;
  PROPERTY* m_Property = nullptr;
  VASK_OBJECT* m_Target = nullptr;
  bool m_Pending = false; // in the directory's pending list
  int m_Slot = -1;        // hint of its place in the pending or referrer list
  std::string m_Key;
};
