#include "core/object_directory.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <strings.h>

#include "core/name_property.h"
#include "core/name_reference.h"
#include "core/sorted_names.h"
#include "core/typed_value.h"
#include "core/vask_object.h"

namespace
{
int g_Renaming = 0;

const char* NameOf(const NAME_PROPERTY* name)
{
  const char* text = name->GetValue().GetText();
  return text ? text : "";
}

const char* WaitedName(const NAME_REFERENCE* reference)
{
  return reference->GetTargetName();
}

bool IsBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
  return c >= '0' && c <= '9';
}
} // namespace

bool OBJECT_DIRECTORY::IsRenaming()
{
  return g_Renaming > 0;
}

OBJECT_DIRECTORY::~OBJECT_DIRECTORY()
{
  for (NAME_PROPERTY* name : m_Names)
  {
    name->RemoveCallback(this);
    name->m_Directory = nullptr;
    for (NAME_REFERENCE* reference : name->GetReferrers())
      reference->m_Directory = nullptr;
  }
  for (NAME_REFERENCE* reference : m_Pending)
  {
    reference->m_Pending = false;
    reference->m_Directory = nullptr;
  }
}



void OBJECT_DIRECTORY::SortNames()
{
  std::stable_sort(m_Names.begin(), m_Names.end(),
                   [](const NAME_PROPERTY* a, const NAME_PROPERTY* b) { return strcasecmp(NameOf(a), NameOf(b)) < 0; });
}

void OBJECT_DIRECTORY::SortPending()
{
  std::stable_sort(m_Pending.begin(), m_Pending.end(), [](const NAME_REFERENCE* a, const NAME_REFERENCE* b) {
    return strcasecmp(a->GetTargetName(), b->GetTargetName()) < 0;
  });
}

VASK_OBJECT* OBJECT_DIRECTORY::Find(const char* name) const
{
  if (!name)
    return nullptr;
  if (m_Live)
  {
    int index = FindByName(m_Names, name, NameOf);
    return index < 0 ? nullptr : m_Names[index]->GetOwner();
  }
  // The registered name, as the live search compares, not a shown name.
  for (NAME_PROPERTY* registered : m_Names)
  {
    const char* owned = registered->GetOwner() ? registered->GetOwner()->GetRegisteredName() : nullptr;
    if (owned && strcasecmp(owned, name) == 0)
      return registered->GetOwner();
  }
  return nullptr;
}

void OBJECT_DIRECTORY::SetLive(bool on)
{
  if (on == m_Live)
    return;
  m_Live = on;
  if (!on)
    return;
  SortNames();
  POINTER_ARRAY<NAME_REFERENCE> waiting(std::move(m_Pending));
  for (NAME_REFERENCE* reference : waiting)
  {
    reference->m_Pending = false;
    if (reference->GetProperty() && !reference->Resolve())
    {
      reference->m_Pending = true;
      m_Pending.Append(reference);
    }
  }
  SortPending();
}

void OBJECT_DIRECTORY::Register(NAME_PROPERTY* name)
{
  if (!name || m_Names.Contains(name))
    return;
  name->AddCallback(this);
  name->m_Directory = this;
  if (!m_Live)
  {
    m_Names.Append(name);
    return;
  }
  m_Names.InsertAt(UpperBoundByName(m_Names, NameOf(name), NameOf), name);
  BindPending(name);
}

void OBJECT_DIRECTORY::Unregister(NAME_PROPERTY* name)
{
  if (!name || name->m_Directory != this)
    return;
  // Every bound reference waits again, so an object registered later under
  // the same name takes them back.
  POINTER_ARRAY<NAME_REFERENCE> unbound(std::move(name->GetReferrers()));
  for (NAME_REFERENCE* reference : unbound)
  {
    reference->m_Target = nullptr;
    AddPending(reference);
  }
  name->RemoveCallback(this);
  name->m_Directory = nullptr;
  RemoveSortedByName(m_Names, name, NameOf, m_Live);
  for (NAME_REFERENCE* reference : unbound)
    if (reference->GetOwner())
      reference->GetOwner()->OnReferenceUnbound(reference);
}

void OBJECT_DIRECTORY::UnregisterObject(VASK_OBJECT* object)
{
  if (object && object->GetNameProperty())
    Unregister(object->GetNameProperty());
}

std::string OBJECT_DIRECTORY::MakeUniqueName(const char* name) const
{
  if (!name)
    name = "";
  if (!Find(name))
    return name;
  size_t length = std::strlen(name);
  while (length > 0 && (IsBlank(name[length - 1]) || IsDigit(name[length - 1])))
    --length;
  std::string stem(name, length);
  long long best = -1;
  for (const NAME_PROPERTY* registered : m_Names)
  {
    const char* text = NameOf(registered);
    if (strncasecmp(text, stem.c_str(), length) != 0 || std::strlen(text) < length)
      continue;
    const char* p = text + length;
    while (IsBlank(*p))
      ++p;
    const char* digits = p;
    while (IsDigit(*p))
      ++p;
    if (*p)
      continue;
    long long number = digits == p ? 0 : TextToInt(digits);
    best = std::max(best, number);
  }
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, " %lld", best + 1);
  return stem + suffix;
}

void OBJECT_DIRECTORY::AddPending(NAME_REFERENCE* reference)
{
  if (!reference || reference->m_Pending)
    return;
  reference->m_Pending = true;
  if (!m_Live)
  {
    m_Pending.Append(reference);
    return;
  }
  m_Pending.InsertAt(UpperBoundByName(m_Pending, reference->GetTargetName(), WaitedName), reference);
}

void OBJECT_DIRECTORY::RemovePending(NAME_REFERENCE* reference)
{
  if (!reference)
    return;
  reference->m_Pending = false;
  RemoveSortedByName(m_Pending, reference, WaitedName, m_Live);
}

void OBJECT_DIRECTORY::TakePendingRange(const char* name, POINTER_ARRAY<NAME_REFERENCE>& out)
{
  if (!name)
    return;
  if (m_Live)
  {
    int first = LowerBoundByName(m_Pending, name, WaitedName);
    int last = first;
    while (last < m_Pending.GetCount() && strcasecmp(m_Pending[last]->GetTargetName(), name) == 0)
      ++last;
    for (int i = first; i < last; ++i)
      out.Append(m_Pending[i]);
    m_Pending.RemoveRange(first, last - first);
  }
  else
  {
    int kept = 0;
    for (int i = 0; i < m_Pending.GetCount(); ++i)
    {
      NAME_REFERENCE* reference = m_Pending[i];
      if (strcasecmp(reference->GetTargetName(), name) == 0)
        out.Append(reference);
      else
        m_Pending[kept++] = reference;
    }
    m_Pending.RemoveRange(kept, m_Pending.GetCount() - kept);
  }
  for (NAME_REFERENCE* reference : out)
    reference->m_Pending = false;
}

void OBJECT_DIRECTORY::BindPending(NAME_PROPERTY* name)
{
  if (!name)
    return;
  POINTER_ARRAY<NAME_REFERENCE> waiting;
  TakePendingRange(NameOf(name), waiting);
  for (NAME_REFERENCE* reference : waiting)
    reference->Bind(name->GetOwner());
}

int OBJECT_DIRECTORY::OnPropertyChangeCallback(PROPERTY* property)
{
  NAME_PROPERTY* name = dynamic_cast<NAME_PROPERTY*>(property);
  if (!name)
    return 0;
  if (m_Live)
    SortNames();
  const std::string newName = NameOf(name);
  POINTER_ARRAY<NAME_REFERENCE> bound(name->GetReferrers());
  ++g_Renaming;
  for (NAME_REFERENCE* reference : bound)
    reference->SetTargetName(newName.c_str());
  --g_Renaming;
  // Referring properties changed their text: their place among the waiting
  // ones is unaffected (bound references do not wait).
  BindPending(name);
  return 0;
}

int OBJECT_DIRECTORY::OnPropertyDestroyCallback(PROPERTY*)
{
  // A registered name leaves in its own destructor, while it is still whole.
  return 0;
}
