#include "core/object_directory.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/name_property.h"
#include "core/name_reference.h"
#include "core/slot_list.h"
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

// Searches and sorts go by the folded keys kept with the names.
const char* KeyOf(const NAME_PROPERTY* name)
{
  return name->GetKey();
}

const char* WaitedKey(const NAME_REFERENCE* reference)
{
  return reference->GetTargetKey();
}

// Removes the item, looking first among the elements of its key (the whole
// list is the fallback). True when it was there.
template <typename T, typename KEY_OF>
bool RemoveSortedByKey(POINTER_ARRAY<T>& list, const T* item, KEY_OF keyOf)
{
  const char* key = keyOf(item);
  for (int i = LowerBoundByKey(list, key, keyOf); i < list.GetCount() && std::strcmp(keyOf(list[i]), key) == 0; ++i)
    if (list[i] == item)
    {
      list.RemoveAt(i);
      return true;
    }
  return list.Remove(item);
}

// The keys of the sorted names copied side by side, found through a table of
// their hashes: going live binds every waiting reference with a search each,
// and one probe that compares in this copy stays in the cache where halving
// over the names' own keys would not.
class NAME_KEYS
{
public:
  // Room for `count` names, added by Add.
  explicit NAME_KEYS(int count)
  {
    size_t slots = 16;
    while (slots < size_t(count) * 2)
      slots *= 2;
    m_Mask = slots - 1;
    m_Slots.assign(slots, SLOT{0, -1, 0, nullptr, nullptr});
  }

  // Names are added in the order of the list before it is sorted: of names
  // with equal keys the first stays, the one a stable sort puts first.
  void Add(NAME_PROPERTY* name)
  {
    const char* key = name->GetKey();
    const uint32_t hash = HashFolded(key);
    size_t slot = hash & m_Mask;
    for (; m_Slots[slot].m_Index >= 0; slot = (slot + 1) & m_Mask)
      if (m_Slots[slot].m_Hash == hash && std::strcmp(m_Text.c_str() + m_Slots[slot].m_Start, key) == 0)
        return;
    const size_t start = m_Text.size();
    m_Text.append(key);
    m_Text.push_back('\0');
    // The owner's own name is what binding to it reads of it: read here, in
    // the pass over the names in the order they were made, rather than from
    // an object anywhere in memory for each reference. It stays the owner's
    // until a name leaves or joins, which the directory counts.
    VASK_OBJECT* owner = name->GetOwner();
    m_Slots[slot] = SLOT{hash, m_Count++, uint32_t(start), owner,
                         owner && owner->GetNameProperty() == name ? name : nullptr};
  }

  // As OBJECT_DIRECTORY::Find over the names the table was made of: the
  // owner of the first whose key matches, or null. The owners are kept in the
  // table, read in one pass while it is made, so that binding a reference
  // does not wait for each name to come from memory. `ownName`, when given,
  // receives the owner's name property when the found name is it, else null.
  VASK_OBJECT* Find(const char* name, NAME_PROPERTY** ownName = nullptr) const
  {
    const SLOT* entry = FindSlot(name);
    if (ownName)
      *ownName = entry ? entry->m_OwnName : nullptr;
    return entry ? entry->m_Owner : nullptr;
  }

  // Asks memory for what binding to the object of that name reads, without
  // waiting for it: its name, or the object too where the name is not its own.
  void Prefetch(const char* name) const
  {
    if (const SLOT* entry = FindSlot(name))
    {
      if (entry->m_OwnName)
        entry->m_OwnName->PrefetchBinding();
      else
        __builtin_prefetch(entry->m_Owner);
    }
  }

private:
  struct SLOT
  {
    uint32_t m_Hash;
    int m_Index; // -1: empty
    uint32_t m_Start; // of the key in the copy
    VASK_OBJECT* m_Owner;
    NAME_PROPERTY* m_OwnName; // the owner's name property when it is this name
  };

  const SLOT* FindSlot(const char* name) const
  {
    const uint32_t hash = HashFolded(name);
    for (size_t slot = hash & m_Mask;; slot = (slot + 1) & m_Mask)
    {
      const SLOT& entry = m_Slots[slot];
      if (entry.m_Index < 0)
        return nullptr;
      if (entry.m_Hash == hash && CompareFolded(m_Text.c_str() + entry.m_Start, name) == 0)
        return &entry;
    }
  }

  // FNV-1a over the name with its ASCII letters folded, so a key and any
  // spelling of its name hash alike.
  static uint32_t HashFolded(const char* name)
  {
    uint32_t hash = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    {
      unsigned c = *p;
      if (c >= 'A' && c <= 'Z')
        c += 'a' - 'A';
      hash = (hash ^ c) * 16777619u;
    }
    return hash;
  }

  std::string m_Text;
  std::vector<SLOT> m_Slots;
  size_t m_Mask = 0;
  int m_Count = 0;
};

// The 8 bytes of the key from `offset` on (zeros past its end, which lies
// at or after `offset`) as a number that orders as the bytes do.
uint64_t KeyPrefix(const char* key, size_t offset)
{
  uint64_t value = 0;
  bool ended = false;
  for (size_t i = 0; i < 8; ++i)
  {
    const unsigned char c = ended ? 0 : static_cast<unsigned char>(key[offset + i]);
    ended = c == 0;
    value = (value << 8) | c;
  }
  return value;
}

// A stable sort by the elements' keys, as CompareKeys orders them. Each key's
// first 16 bytes are sorted beside its element, so that a comparison reads
// an element's key only where those are the same: a list of thousands of
// names then costs no visit to each name per comparison. `visit` is given
// each element, in the order before the sort, while its key is at hand.
struct NO_VISIT
{
  template <typename T>
  void operator()(T*) const
  {
  }
};

template <typename T, typename KEY_OF, typename VISIT = NO_VISIT>
void StableSortByKey(POINTER_ARRAY<T>& list, KEY_OF keyOf, VISIT visit = {})
{
  struct ENTRY
  {
    uint64_t m_High;
    uint64_t m_Low;
    T* m_Item;
  };
  std::vector<ENTRY> entries;
  entries.reserve(size_t(list.GetCount()));
  for (T* item : list)
  {
    const char* key = keyOf(item);
    const uint64_t high = KeyPrefix(key, 0);
    entries.push_back(ENTRY{high, (high & 0xFF) ? KeyPrefix(key, 8) : 0, item});
    visit(item);
  }
  std::stable_sort(entries.begin(), entries.end(), [keyOf](const ENTRY& a, const ENTRY& b) {
    if (a.m_High != b.m_High)
      return a.m_High < b.m_High;
    if (a.m_Low != b.m_Low)
      return a.m_Low < b.m_Low;
    return (a.m_Low & 0xFF) && CompareKeys(keyOf(a.m_Item), keyOf(b.m_Item)) < 0;
  });
  for (size_t i = 0; i < entries.size(); ++i)
    list[int(i)] = entries[i].m_Item;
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
    if (!name)
      continue;
    name->RemoveCallback(this);
    name->m_Directory = nullptr;
    name->VisitReferrerSlots([](NAME_REFERENCE* reference) {
      if (reference)
        reference->m_Directory = nullptr;
    });
  }
  for (NAME_REFERENCE* reference : m_Pending)
  {
    if (!reference)
      continue;
    reference->m_Pending = false;
    reference->m_Directory = nullptr;
  }
}

// Empty slots exist only while bulk loading (or tearing down): the sorted
// searches of the live directory never meet one.
void OBJECT_DIRECTORY::CloseEmptySlots()
{
  CloseSlots(m_Names, m_NameHoles, [](NAME_PROPERTY* name, int slot) { name->m_Slot = slot; });
  CloseSlots(m_Pending, m_PendingHoles, [](NAME_REFERENCE* reference, int slot) { reference->m_Slot = slot; });
}

NAME_PROPERTY* OBJECT_DIRECTORY::GetAt(int index) const
{
  return FilledSlotAt(m_Names, m_NameHoles, index);
}

NAME_REFERENCE* OBJECT_DIRECTORY::GetPendingAt(int index) const
{
  return FilledSlotAt(m_Pending, m_PendingHoles, index);
}



void OBJECT_DIRECTORY::SortNames()
{
  StableSortByKey(m_Names, KeyOf);
}

void OBJECT_DIRECTORY::SortPending()
{
  StableSortByKey(m_Pending, WaitedKey);
}

VASK_OBJECT* OBJECT_DIRECTORY::Find(const char* name) const
{
  if (!name)
    return nullptr;
  if (m_Live)
  {
    int index = LowerBoundByKey(m_Names, name, KeyOf);
    if (index < m_Names.GetCount() && CompareFolded(m_Names[index]->GetKey(), name) == 0)
      return m_Names[index]->GetOwner();
    return nullptr;
  }
  // The registered name, as the live search compares, not a shown name.
  for (NAME_PROPERTY* registered : m_Names)
  {
    if (!registered)
      continue;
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
  {
    // Live insertions moved items about: their slot hints are set afresh.
    for (int i = 0; i < m_Names.GetCount(); ++i)
      m_Names[i]->m_Slot = i;
    for (int i = 0; i < m_Pending.GetCount(); ++i)
      m_Pending[i]->m_Slot = i;
    return;
  }
  CloseEmptySlots();
  // The copy of the keys is made in the pass that reads them for the sort.
  NAME_KEYS keys(m_Names.GetCount());
  StableSortByKey(m_Names, KeyOf, [&keys](NAME_PROPERTY* name) { keys.Add(name); });
  POINTER_ARRAY<NAME_REFERENCE> waiting(std::move(m_Pending));
  m_Pending.Clear();
  const uint64_t changes = m_NameChanges;
  const int count = waiting.GetCount();
  for (int i = 0; i < count; ++i)
  {
    // The references, the texts they wait for and the objects of those names
    // lie all over memory: each is asked for in stages some steps before it
    // is bound, so that the waits overlap instead of coming one after another.
    // Nothing is bound from what is found ahead.
    if (i + 16 < count)
      __builtin_prefetch(waiting[i + 16]);
    if (i + 8 < count)
      __builtin_prefetch(waiting[i + 8]->m_Property);
    if (i + 4 < count && waiting[i + 4]->m_Property && m_NameChanges == changes)
      keys.Prefetch(waiting[i + 4]->GetTargetName());
    NAME_REFERENCE* reference = waiting[i];
    reference->m_Pending = false;
    if (!reference->GetProperty())
      continue;
    bool bound;
    // A reference told of its binding may change the names; the copy of the
    // keys serves only while they are as it was taken.
    if (m_Live && m_NameChanges == changes && reference->m_Directory == this)
    {
      NAME_PROPERTY* ownName;
      VASK_OBJECT* object = keys.Find(reference->GetTargetName(), &ownName);
      if (ownName)
        reference->BindTo(object, ownName);
      else
        reference->Bind(object);
      bound = reference->GetObject() != nullptr;
    }
    else
      bound = reference->Resolve();
    if (!bound)
    {
      reference->m_Pending = true;
      m_Pending.Append(reference);
    }
  }
  SortPending();
}

void OBJECT_DIRECTORY::Register(NAME_PROPERTY* name)
{
  // A registered name knows its directory: membership costs no scan.
  if (!name || name->m_Directory == this)
    return;
  name->AddCallback(this);
  name->m_Directory = this;
  name->RefreshKey();
  ++m_NameChanges;
  if (!m_Live)
  {
    name->m_Slot = m_Names.GetCount();
    m_Names.Append(name);
    return;
  }
  m_Names.InsertAt(UpperBoundByKey(m_Names, name->GetKey(), KeyOf), name);
  BindPending(name);
}

void OBJECT_DIRECTORY::Unregister(NAME_PROPERTY* name)
{
  if (!name || name->m_Directory != this)
    return;
  // Every bound reference waits again, so an object registered later under
  // the same name takes them back.
  const NAME_PROPERTY::TAKEN_REFERRERS unbound(name->TakeReferrers());
  for (NAME_REFERENCE* reference : unbound)
  {
    reference->m_Target = nullptr;
    AddPending(reference);
  }
  name->RemoveCallback(this);
  name->m_Directory = nullptr;
  ++m_NameChanges;
  if (m_Live)
    RemoveSortedByKey(m_Names, static_cast<const NAME_PROPERTY*>(name), KeyOf);
  else
    EmptySlot(m_Names, m_NameHoles, static_cast<const NAME_PROPERTY*>(name), name->m_Slot,
              [](NAME_PROPERTY* item, int slot) { item->m_Slot = slot; });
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
    if (!registered)
      continue;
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
    reference->m_Slot = m_Pending.GetCount();
    m_Pending.Append(reference);
    return;
  }
  m_Pending.InsertAt(UpperBoundByKey(m_Pending, reference->GetTargetKey(), WaitedKey), reference);
}

void OBJECT_DIRECTORY::RemovePending(NAME_REFERENCE* reference)
{
  if (!reference)
    return;
  reference->m_Pending = false;
  if (m_Live)
    RemoveSortedByKey(m_Pending, static_cast<const NAME_REFERENCE*>(reference), WaitedKey);
  else
    EmptySlot(m_Pending, m_PendingHoles, static_cast<const NAME_REFERENCE*>(reference), reference->m_Slot,
              [](NAME_REFERENCE* item, int slot) { item->m_Slot = slot; });
}

void OBJECT_DIRECTORY::TakePendingRange(const char* name, POINTER_ARRAY<NAME_REFERENCE>& out)
{
  if (!name)
    return;
  if (m_Live)
  {
    int first = LowerBoundByKey(m_Pending, name, WaitedKey);
    int last = first;
    while (last < m_Pending.GetCount() && CompareFolded(m_Pending[last]->GetTargetKey(), name) == 0)
      ++last;
    for (int i = first; i < last; ++i)
      out.Append(m_Pending[i]);
    m_Pending.RemoveRange(first, last - first);
  }
  else
  {
    // One pass that also closes the empty slots.
    int kept = 0;
    for (int i = 0; i < m_Pending.GetCount(); ++i)
    {
      NAME_REFERENCE* reference = m_Pending[i];
      if (!reference)
        continue;
      if (CompareFolded(reference->GetTargetKey(), name) == 0)
        out.Append(reference);
      else
      {
        reference->m_Slot = kept;
        m_Pending[kept++] = reference;
      }
    }
    m_Pending.RemoveRange(kept, m_Pending.GetCount() - kept);
    m_PendingHoles = 0;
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
  name->RefreshKey();
  ++m_NameChanges;
  if (m_Live)
    SortNames();
  const std::string newName = NameOf(name);
  POINTER_ARRAY<NAME_REFERENCE> bound;
  name->VisitReferrerSlots([&bound](NAME_REFERENCE* reference) {
    if (reference)
      bound.Append(reference);
  });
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
