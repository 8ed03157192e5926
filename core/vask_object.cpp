/*
 * Carries an object from its first reference to its deletion. Initialise fills the property set,
 * lets the class add its defaults and ends in FinaliseAndRegisterName, which makes the name unique
 * and keeps the finished name property. Release counts down to Destroy, which takes the object out
 * of the directory before its properties go.
 */
#include "core/vask_object.h"

#include "core/diagnostics.h"
#include "core/name_property.h"
#include "core/object_directory.h"
#include "core/prototype_source.h"

VASK_OBJECT::VASK_OBJECT() : m_Methods(this, &m_Properties) {}

int32_t VASK_OBJECT::Release()
{
  if (m_ReferenceCount == 1)
  {
    m_ReferenceCount = 0;
    Destroy();
    return 0;
  }
  return --m_ReferenceCount;
}

void VASK_OBJECT::Destroy()
{
  if (OBJECT_DIRECTORY* directory = GetDirectory())
    directory->UnregisterObject(this);
  m_Properties.DeleteAll();
  // The pointer led into the set just emptied.
  m_NameProperty = nullptr;
  delete this;
}

const char* VASK_OBJECT::GetRegisteredName() const
{
  if (m_NameProperty)
    return m_NameProperty->GetValue().GetText();
  const PROPERTY* name = m_Properties.Find(NAME_PROPERTY_NAME);
  return name ? name->GetValue().GetText() : nullptr;
}

bool VASK_OBJECT::Initialise(PROTOTYPE_SOURCE* source)
{
  if (source)
  {
    m_Prototype = source->GetPrototype();
    source->FillProperties(m_Properties);
    // Without a prototype to come back to, everything the source gave is
    // saved with the object.
    if (!m_Prototype)
      m_Properties.ClearDefaultFlags();
  }
  if (!AddDefaultProperties())
    return false;
  return FinaliseAndRegisterName();
}

bool VASK_OBJECT::FinaliseAndRegisterName()
{
  // One success per object: a second call, or a second Initialise, stops here.
  if (m_NameProperty)
  {
    LogMessage("FinaliseAndRegisterName(): Object's name property pointer is already initialised");
    return false;
  }
  OBJECT_DIRECTORY* directory = GetDirectory();
  if (directory && directory->IsLive())
  {
    PROPERTY* name = m_Properties.Find(NAME_PROPERTY_NAME);
    if (!name)
    {
      LogMessage("FinaliseAndRegisterName(): Object has no prototypical name property");
      return false;
    }
    // Settled before the property is finalised, so Register is given the unique name. Without a
    // live directory the name stays as it is.
    name->SetValue(TYPED_VALUE(directory->MakeUniqueName(name->GetValue().AsText().c_str())));
  }
  NAME_PROPERTY* nameProperty = m_Properties.FinaliseNameProperty(this);
  if (!nameProperty)
    return false;
  m_NameProperty = nameProperty;
  if (directory)
    directory->Register(nameProperty);
  return true;
}
