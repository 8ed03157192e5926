/*
 * Keeps an object's name as a property, with a folded key and the references that point at it. A
 * sole referrer sits in a plain pointer; a second moves both into a slot list, where each
 * reference carries its slot number for removal. Destruction withdraws the property from its
 * directory and owner.
 */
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
  // The list is empty while this pointer is set, so only index 0 can answer.
  if (m_OnlyReferrer)
    return index == 0 ? m_OnlyReferrer : nullptr;
  return FilledSlotAt(m_Referrers, m_ReferrerHoles, index);
}

void NAME_PROPERTY::AddReferrer(NAME_REFERENCE* reference)
{
  if (!reference)
    return;
  if (!m_OnlyReferrer && m_Referrers.GetCount() == 0)
  {
    reference->m_Slot = 0;
    m_OnlyReferrer = reference;
    return;
  }
  // A second one: the first moves into the list ahead of it. Without a
  // block for the list the first stays where it is.
  if (m_OnlyReferrer)
  {
    if (m_Referrers.Append(m_OnlyReferrer) == 0)
      return;
    m_OnlyReferrer = nullptr;
  }
  // The count before appending is the new slot: with the first referrer at 0, the second gets 1.
  reference->m_Slot = m_Referrers.GetCount();
  m_Referrers.Append(reference);
}

void NAME_PROPERTY::RemoveReferrer(NAME_REFERENCE* reference)
{
  if (reference && reference == m_OnlyReferrer)
  {
    m_OnlyReferrer = nullptr;
    return;
  }
  EmptySlot(m_Referrers, m_ReferrerHoles, static_cast<const NAME_REFERENCE*>(reference),
            reference ? reference->m_Slot : -1, [](NAME_REFERENCE* item, int slot) { item->m_Slot = slot; });
}

NAME_PROPERTY::TAKEN_REFERRERS NAME_PROPERTY::TakeReferrers()
{
  TAKEN_REFERRERS taken;
  taken.m_Only = m_OnlyReferrer;
  m_OnlyReferrer = nullptr;
  // The empty callback leaves each m_Slot unchanged, so taken references may carry outdated slot
  // numbers.
  CloseSlots(m_Referrers, m_ReferrerHoles, [](NAME_REFERENCE*, int) {});
  taken.m_List = std::move(m_Referrers);
  // An empty list lets the next AddReferrer use the single pointer again.
  m_Referrers.Clear();
  m_ReferrerHoles = 0;
  return taken;
}
