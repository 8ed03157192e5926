#pragma once
// The base of every engine and game object: reference counted (created with a
// count of one, destroyed through Destroy when the last reference goes), with
// a property set, a method table, the prototype it was made from, and a name:
// the value of its "Name" property, registered in an OBJECT_DIRECTORY.
//
// A class declares its properties in AddDefaultProperties (base class first)
// and registers its rule methods after Initialise has run that:
//
//   bool DOOR::AddDefaultProperties()
//   {
//     if (!GAME_OBJECT::AddDefaultProperties()) return false;
//     GetProperties().AddDefault("Open", TYPED_VALUE(false), 0, TAG_OPEN);
//     return true;
//   }

#include <cstdint>

#include "core/method_table.h"
#include "core/name_reference.h"
#include "core/property_manager.h"
#include "core/serialisable.h"

class NAME_PROPERTY;
class OBJECT_DIRECTORY;
class PROTOTYPE_SOURCE;

class VASK_OBJECT : public PROPERTY_CALLBACK, public NAME_REFERENCE_OWNER, public SERIALISABLE
{
public:
  VASK_OBJECT();
  VASK_OBJECT(const VASK_OBJECT&) = delete;
  VASK_OBJECT& operator=(const VASK_OBJECT&) = delete;

  int32_t AddRef() { return ++m_ReferenceCount; }
  // The new count; 0 after the last reference destroyed the object.
  int32_t Release();
  int32_t GetReferenceCount() const { return m_ReferenceCount; }

  // Kept for the shape of the interface; nothing calls it.
  virtual int Reserved(void*) { return 0; }
  // Declares the class's default properties; derived classes call their base
  // first.
  virtual bool AddDefaultProperties() { return true; }
  // Unregisters the name, destroys the properties (observers told), deletes.
  virtual void Destroy();

  // The name shown for the object; classes whose visible name is another
  // property override it. The base answers the registered name.
  virtual const char* GetName() const { return GetRegisteredName(); }
  // The name the directory knows the object by: the name property's value;
  // before registration the text of "Name"; null without either.
  const char* GetRegisteredName() const;
  NAME_PROPERTY* GetNameProperty() const { return m_NameProperty; }
  PROPERTY_MANAGER& GetProperties() { return m_Properties; }
  const PROPERTY_MANAGER& GetProperties() const { return m_Properties; }
  METHOD_TABLE& GetMethods() { return m_Methods; }
  VASK_OBJECT* GetPrototype() const { return m_Prototype; }

  // Properties from the source (when given), then AddDefaultProperties, then
  // the name is made unique (while the directory is live) and registered.
  bool Initialise(PROTOTYPE_SOURCE* source);
  bool FinaliseAndRegisterName();

  bool Write(OBJECT_WRITER&) override { return true; }
  bool Read(const char*) override { return true; }

protected:
  // Objects die through Release and Destroy, never directly.
  ~VASK_OBJECT() override = default;

private:
  friend class NAME_PROPERTY;
  void ForgetNameProperty(NAME_PROPERTY* name)
  {
    if (m_NameProperty == name)
      m_NameProperty = nullptr;
  }

  int32_t m_ReferenceCount = 1;
  NAME_PROPERTY* m_NameProperty = nullptr;
  VASK_OBJECT* m_Prototype = nullptr;
  PROPERTY_MANAGER m_Properties;
  METHOD_TABLE m_Methods; // destroyed before the properties
};
