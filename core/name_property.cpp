#include "core/name_property.h"

#include "core/global_tables.h"
#include "core/name_reference.h"
#include "core/object_directory.h"
#include "core/slot_list.h"
#include "core/sorted_names.h"
#include "core/vask_object.h"

const char* const NAME_PROPERTY_NAME = NAME_TEXT;

NAME_PROPERTY::NAME_PROPERTY(VASK_OBJECT* owner, const std::string& name, uint32_t flags, int32_t tag)
    : PROPERTY(NAME_PROPERTY_NAME, TYPED_VALUE(name), flags, tag), m_Owner(owner)
{
  RefreshKey();
}

void NAME_PROPERTY::RefreshKey()
{
  m_Key = FoldName(GetValue().GetText());
}

NAME_PROPERTY::~NAME_PROPERTY()
{
  if (m_Directory)
    m_Directory->Unregister(this);
  if (m_Owner)
    m_Owner->ForgetNameProperty(this);
}

NAME_REFERENCE* NAME_PROPERTY::GetReferrerAt(int index) const
{
  return FilledSlotAt(m_Referrers, m_ReferrerHoles, index);
}

void NAME_PROPERTY::AddReferrer(NAME_REFERENCE* reference)
{
  if (!reference)
    return;
  reference->m_Slot = m_Referrers.GetCount();
  m_Referrers.Append(reference);
}

void NAME_PROPERTY::RemoveReferrer(NAME_REFERENCE* reference)
{
  EmptySlot(m_Referrers, m_ReferrerHoles, static_cast<const NAME_REFERENCE*>(reference),
            reference ? reference->m_Slot : -1, [](NAME_REFERENCE* item, int slot) { item->m_Slot = slot; });
}

POINTER_ARRAY<NAME_REFERENCE> NAME_PROPERTY::TakeReferrers()
{
  CloseSlots(m_Referrers, m_ReferrerHoles, [](NAME_REFERENCE*, int) {});
  POINTER_ARRAY<NAME_REFERENCE> taken(std::move(m_Referrers));
  m_Referrers.Clear();
  m_ReferrerHoles = 0;
  return taken;
}
