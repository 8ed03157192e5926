#include "core/name_reference.h"

#include "core/name_property.h"
#include "core/object_directory.h"
#include "core/sorted_names.h"
#include "core/vask_object.h"

NAME_REFERENCE::NAME_REFERENCE(NAME_REFERENCE_OWNER* owner, OBJECT_DIRECTORY* directory)
    : m_Owner(owner), m_Directory(directory)
{
}

NAME_REFERENCE::~NAME_REFERENCE()
{
  Leave();
  if (m_Property)
    m_Property->RemoveCallback(this);
}

// Out of the target's referrers or the directory's pending list.
void NAME_REFERENCE::Leave()
{
  if (m_Target)
  {
    if (NAME_PROPERTY* name = m_Target->GetNameProperty())
      name->RemoveReferrer(this);
    m_Target = nullptr;
  }
  if (m_Pending && m_Directory)
    m_Directory->RemovePending(this);
  m_Pending = false;
}

const char* NAME_REFERENCE::GetTargetName() const
{
  if (!m_Property)
    return "";
  const char* text = m_Property->GetValue().GetText();
  return text ? text : "";
}

bool NAME_REFERENCE::Attach(PROPERTY* property)
{
  if (!property)
    return false;
  if (m_Property != property)
  {
    Leave();
    if (m_Property)
      m_Property->RemoveCallback(this);
    m_Property = property;
    property->AddCallback(this);
  }
  m_Key = FoldName(GetTargetName());
  if (!m_Directory && m_Owner)
    m_Directory = m_Owner->GetDirectory();
  if (!m_Directory || m_Target || m_Pending)
    return true;
  if (m_Directory->IsLive() && Resolve())
    return true;
  m_Directory->AddPending(this);
  return true;
}

void NAME_REFERENCE::Bind(VASK_OBJECT* object)
{
  if (object != m_Target)
    BindTo(object, object ? object->GetNameProperty() : nullptr);
}

void NAME_REFERENCE::BindTo(VASK_OBJECT* object, NAME_PROPERTY* name)
{
  if (object == m_Target)
    return;
  // Only a registered object can be followed through renames and removal.
  if (!name)
    object = nullptr;
  Unbind();
  if (!object)
    return;
  // A reference sits only in its target's referrer list, and Unbind has just
  // taken it out of any other: it is not in this one yet.
  m_Target = object;
  name->AddReferrer(this);
  if (m_Owner)
    m_Owner->OnReferenceBound(this);
}

bool NAME_REFERENCE::Unbind()
{
  if (!m_Target)
    return false;
  if (NAME_PROPERTY* name = m_Target->GetNameProperty())
    name->RemoveReferrer(this);
  m_Target = nullptr;
  if (m_Owner)
    m_Owner->OnReferenceUnbound(this);
  return true;
}

bool NAME_REFERENCE::Resolve()
{
  Bind(m_Directory && m_Property ? m_Directory->Find(GetTargetName()) : nullptr);
  return m_Target != nullptr;
}

void NAME_REFERENCE::SetTargetName(const char* name)
{
  if (m_Property)
    m_Property->SetValue(TYPED_VALUE(name));
  if (m_Owner)
    m_Owner->OnReferenceRenamed(this);
}

int NAME_REFERENCE::OnPropertyChangeCallback(PROPERTY*)
{
  // The directory itself is writing a rename into this property.
  if (OBJECT_DIRECTORY::IsRenaming())
  {
    m_Key = FoldName(GetTargetName());
    return 0;
  }
  Unbind();
  bool now = Resolve();
  // Out of the pending list under the key it was filed with, then filed
  // again under the text it now waits for.
  if (m_Pending && m_Directory)
    m_Directory->RemovePending(this);
  m_Pending = false;
  m_Key = FoldName(GetTargetName());
  if (!now && m_Directory)
    m_Directory->AddPending(this);
  return 0;
}

int NAME_REFERENCE::OnPropertyDestroyCallback(PROPERTY* property)
{
  if (property != m_Property)
    return 0;
  Leave();
  m_Property = nullptr;
  m_Key.clear();
  return 0;
}
