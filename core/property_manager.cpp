#include "core/property_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

#include "core/diagnostics.h"
#include "core/name_property.h"
#include "core/object_reader.h"
#include "core/object_writer.h"
#include "core/sorted_names.h"

namespace
{
bool IsLineEnd(char c)
{
  return c == '\n' || c == '\f' || c == '\r';
}

bool IsTrimmed(char c)
{
  return c == ' ' || c == '\t' || IsLineEnd(c);
}

std::string Trim(const char* begin, const char* end)
{
  while (begin < end && IsTrimmed(*begin))
    ++begin;
  while (end > begin && IsTrimmed(end[-1]))
    --end;
  return std::string(begin, size_t(end - begin));
}

// A function object rather than a function: the searches by name take it
// as their own type and read the name in place, with no call per step.
constexpr auto PropertyName = [](const PROPERTY* property) { return property->GetName(); };

bool NameLess(const PROPERTY* a, const PROPERTY* b)
{
  return CompareNames(a->GetName(), b->GetName()) < 0;
}

int IndexOfElement(const PROPERTY* property, size_t baseLength)
{
  const char* name = property->GetName();
  if (std::strlen(name) <= baseLength || name[baseLength] != '[')
    return 0;
  return std::atoi(name + baseLength + 1);
}
} // namespace

std::string IndexedPropertyName(const char* name, int index)
{
  std::string text(name ? name : "");
  if (index == 0)
    return text;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "[%d]", index);
  return text + buffer;
}

void RenameIndexedProperties(const char* name, POINTER_ARRAY<PROPERTY>& elements, int firstIndex)
{
  for (int i = firstIndex < 0 ? 0 : firstIndex; i < elements.GetCount(); ++i)
    if (elements[i])
      elements[i]->SetName(IndexedPropertyName(name, i));
}

PROPERTY_MANAGER::~PROPERTY_MANAGER()
{
  DeleteAll();
}


PROPERTY* PROPERTY_MANAGER::Find(const char* name) const
{
  int index = FindByName(m_Sorted, name, PropertyName);
  return index < 0 ? nullptr : m_Sorted[index];
}

int PROPERTY_MANAGER::FindIndexed(const char* name, POINTER_ARRAY<PROPERTY>& out) const
{
  int index = FindByName(m_Sorted, name, PropertyName);
  if (index < 0)
    return 0;
  out.Clear();
  out.Append(m_Sorted[index]);
  size_t baseLength = std::strlen(name);
  for (int i = index + 1; i < m_Sorted.GetCount(); ++i)
  {
    PROPERTY* property = m_Sorted[i];
    if (std::strncmp(property->GetName(), name, baseLength) != 0)
      break;
    if (property->GetName()[baseLength] != '[')
      continue;
    out.Append(property);
  }
  std::stable_sort(out.begin(), out.end(), [baseLength](const PROPERTY* a, const PROPERTY* b) {
    return IndexOfElement(a, baseLength) < IndexOfElement(b, baseLength);
  });
  return out.GetCount();
}

void PROPERTY_MANAGER::MarkLayoutChanged()
{
  // One counter for every set, so a set made where another was freed never
  // repeats that one's stamp. Each thread takes the stamps in runs, so that
  // declaring a property costs no shared counter.
  static constexpr uint64_t RUN = 1024;
  static std::atomic<uint64_t> s_LastStamp{0};
  thread_local uint64_t t_Next = 0;
  thread_local uint64_t t_End = 0;
  if (t_Next == t_End)
  {
    t_Next = s_LastStamp.fetch_add(RUN, std::memory_order_relaxed) + 1;
    t_End = t_Next + RUN;
  }
  m_LayoutStamp = t_Next++;
}

PROPERTY_MANAGER::PROPERTY_MANAGER()
{
  MarkLayoutChanged();
}

void PROPERTY_MANAGER::InsertSorted(PROPERTY* property, int index)
{
  MarkLayoutChanged();
  m_Sorted.InsertAt(index, property);
}

void PROPERTY_MANAGER::Resort()
{
  MarkLayoutChanged();
  // A set read from a file holds tens of properties: sorted by insertion in
  // place, which keeps equal names in order as the stable sort does, without
  // the buffer that one allocates.
  static constexpr int SMALL_SET = 32;
  if (m_Sorted.GetCount() > SMALL_SET)
  {
    std::stable_sort(m_Sorted.begin(), m_Sorted.end(), NameLess);
    return;
  }
  PROPERTY** items = m_Sorted.begin();
  for (int i = 1; i < m_Sorted.GetCount(); ++i)
  {
    PROPERTY* property = items[i];
    int j = i;
    for (; j > 0 && NameLess(property, items[j - 1]); --j)
      items[j] = items[j - 1];
    items[j] = property;
  }
}

PROPERTY* PROPERTY_MANAGER::Add(PROPERTY* property)
{
  if (!property)
    return nullptr;
  // After any equal names, so insertion keeps declaration order among them.
  return AddAt(property, UpperBoundByName(m_Sorted, property->GetName(), PropertyName));
}

PROPERTY* PROPERTY_MANAGER::AddAt(PROPERTY* property, int sortedIndex)
{
  int before = m_Properties.GetCount();
  if (m_Properties.Append(property) == before)
  {
    LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
    delete property;
    return nullptr;
  }
  InsertSorted(property, sortedIndex);
  property->AddCallback(this);
  return property;
}

namespace
{
PROPERTY* MakeProperty(const char* name, const TYPED_VALUE& value, uint32_t flags, int32_t tag)
{
  PROPERTY* property = new (std::nothrow) PROPERTY(name, value, flags, tag);
  if (!property)
    LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
  return property;
}
} // namespace

PROPERTY* PROPERTY_MANAGER::Create(const char* name, const TYPED_VALUE& value, uint32_t flags, int32_t tag)
{
  return Add(MakeProperty(name, value, flags, tag));
}

PROPERTY* PROPERTY_MANAGER::Set(const char* name, const TYPED_VALUE& value, uint32_t flags, int32_t tag)
{
  PROPERTY* property = Find(name);
  if (!property)
    return Create(name, value, flags, tag);
  property->SetName(name); // same name but for case: the lookup order holds
  property->SetValue(value);
  property->SetFlags(flags);
  property->SetTag(tag);
  return property;
}

PROPERTY* PROPERTY_MANAGER::Replace(const char* name, const TYPED_VALUE& value, uint32_t flags, int32_t tag)
{
  DeleteByName(name);
  return Create(name, value, flags, tag);
}

PROPERTY* PROPERTY_MANAGER::AddDefault(const char* name, const TYPED_VALUE& value, uint32_t flags, int32_t tag)
{
  if (!name)
    return Create(name, value, flags | PROPERTY::DEFAULT, tag);
  // A class declares every property on every object it makes: one search
  // finds the existing property or the place of the new one.
  const int index = LowerBoundByName(m_Sorted, name, PropertyName);
  if (index < m_Sorted.GetCount() && CompareNames(m_Sorted[index]->GetName(), name) == 0)
  {
    PROPERTY* property = m_Sorted[index];
    property->SetFlags(flags & ~PROPERTY::DEFAULT);
    return property;
  }
  // No property sorts equal to the name, so its first place is also the one
  // after every equal name.
  PROPERTY* property = MakeProperty(name, value, flags | PROPERTY::DEFAULT, tag);
  return property ? AddAt(property, index) : nullptr;
}

bool PROPERTY_LAYOUT::AddDefault(const char* name, const TYPED_VALUE& value, uint32_t flags, int32_t tag)
{
  if (!name)
    return false;
  // After any equal names, so that the first declaration of a name comes first.
  const auto place = std::partition_point(m_LookupOrder.begin(), m_LookupOrder.end(), [&](int index) {
    return CompareNames(m_Declared[size_t(index)].GetName(), name) <= 0;
  });
  const int index = int(m_Declared.size());
  int first = index;
  if (place != m_LookupOrder.begin() && CompareNames(m_Declared[size_t(place[-1])].GetName(), name) == 0)
    first = m_First[size_t(place[-1])];
  m_LookupOrder.insert(place, index);
  m_First.push_back(first);
  m_Declared.emplace_back(name, value, flags, tag);
  return true;
}

int PROPERTY_MANAGER::AddDefaults(const PROPERTY_LAYOUT& layout, PROPERTY** declared)
{
  // Per first declaration of a name: the property of the set it finds, or
  // the place in the lookup list before which the one it makes goes. The
  // set's lookup list and the layout's are walked together, both in order.
  // The lists are the thread's own, kept from one object to the next.
  const size_t count = layout.m_Declared.size();
  thread_local std::vector<PROPERTY*> t_Properties;
  thread_local std::vector<int> t_Places;
  std::vector<PROPERTY*> properties = std::move(t_Properties);
  std::vector<int> places = std::move(t_Places);
  properties.assign(count, nullptr);
  places.assign(count, -1);
  const int existing = m_Sorted.GetCount();
  int next = 0;
  for (const int index : layout.m_LookupOrder)
  {
    if (layout.m_First[size_t(index)] != index)
      continue;
    const char* name = layout.m_Declared[size_t(index)].GetName();
    // Each name of the set is compared once per declaration it meets.
    int order = 1;
    while (next < existing && (order = CompareNames(m_Sorted[next]->GetName(), name)) < 0)
      ++next;
    if (next < existing && order == 0)
      properties[size_t(index)] = m_Sorted[next];
    else
      places[size_t(index)] = next;
  }
  // In declaration order, as AddDefault one by one: a property there takes
  // the declared flags without DEFAULT, a missing one is made and appended.
  int taken = 0;
  int made = 0;
  for (size_t i = 0; i < count; ++i)
  {
    const PROPERTY& declaration = layout.m_Declared[i];
    const size_t first = size_t(layout.m_First[i]);
    if (PROPERTY* property = properties[first]; property || first != i)
    {
      if (property)
      {
        property->SetFlags(declaration.GetFlags() & ~PROPERTY::DEFAULT);
        ++taken;
      }
      if (declared)
        declared[i] = property;
      continue;
    }
    PROPERTY* property = MakeProperty(declaration.GetName(), declaration.GetValue(),
                                      declaration.GetFlags() | PROPERTY::DEFAULT, declaration.GetTag());
    const int before = m_Properties.GetCount();
    if (!property || m_Properties.Append(property) == before)
    {
      if (property)
        LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
      delete property;
      places[i] = -1;
      if (declared)
        declared[i] = nullptr;
      continue;
    }
    property->AddCallback(this);
    properties[i] = property;
    if (declared)
      declared[i] = property;
    ++made;
    ++taken;
  }
  if (made > 0)
  {
    // The made ones join the lookup list at their places, moved in from the
    // back: those places follow the lookup order of the layout.
    bool grown = true;
    for (int i = 0; grown && i < made; ++i)
      grown = m_Sorted.Append(nullptr) == existing + i + 1;
    if (grown)
    {
      int from = existing - 1;
      int to = existing + made - 1;
      for (auto index = layout.m_LookupOrder.rbegin(); index != layout.m_LookupOrder.rend(); ++index)
      {
        const int place = places[size_t(*index)];
        if (place < 0)
          continue;
        while (from >= place)
          m_Sorted[to--] = m_Sorted[from--];
        m_Sorted[to--] = properties[size_t(*index)];
      }
      MarkLayoutChanged();
    }
    else
    {
      m_Sorted.CopyFrom(m_Properties);
      Resort();
    }
  }
  t_Properties = std::move(properties);
  t_Places = std::move(places);
  return taken;
}

int PROPERTY_MANAGER::Merge(const PROPERTY_MANAGER& other, bool honourOverrides)
{
  int count = 0;
  for (int i = 0; i < other.GetCount(); ++i)
  {
    const PROPERTY* source = other.GetAt(i);
    if (!source)
      continue;
    PROPERTY* result;
    if (honourOverrides && source->HasFlag(PROPERTY::OVERRIDE))
      result = Set(source->GetName(), source->GetValue(), source->GetFlags(), source->GetTag());
    else
      result = AddDefault(source->GetName(), source->GetValue(), source->GetFlags(), source->GetTag());
    if (result)
      ++count;
  }
  return count;
}

int PROPERTY_MANAGER::Assign(const PROPERTY_MANAGER& other)
{
  int count = 0;
  for (int i = 0; i < other.GetCount(); ++i)
  {
    const PROPERTY* source = other.GetAt(i);
    if (!source)
      continue;
    PROPERTY* target = Find(source->GetName());
    if (target)
    {
      target->SetValue(source->GetValue());
      ++count;
      if (source->HasFlag(PROPERTY::DEFAULT))
        target->SetFlags(target->GetFlags() | PROPERTY::DEFAULT);
    }
    else if (Set(source->GetName(), source->GetValue(), source->GetFlags(), source->GetTag()))
      ++count;
  }
  return count;
}

int PROPERTY_MANAGER::HideAll()
{
  for (PROPERTY* property : m_Properties)
    property->SetFlags(property->GetFlags() | PROPERTY::HIDDEN);
  return m_Properties.GetCount();
}

void PROPERTY_MANAGER::ClearDefaultFlags()
{
  for (PROPERTY* property : m_Properties)
    property->SetFlags(property->GetFlags() & ~PROPERTY::DEFAULT);
}

PROPERTY* PROPERTY_MANAGER::Detach(PROPERTY* property)
{
  if (!property || !m_Properties.Remove(property))
    return nullptr;
  m_Sorted.Remove(property);
  MarkLayoutChanged();
  property->RemoveCallback(this);
  return property;
}

bool PROPERTY_MANAGER::Delete(PROPERTY* property)
{
  if (!Detach(property))
    return false;
  delete property;
  return true;
}

bool PROPERTY_MANAGER::DeleteByName(const char* name)
{
  return Delete(Find(name));
}

void PROPERTY_MANAGER::DeleteAll()
{
  // Taken out of the lists first, so observers told of a destruction see a
  // consistent set.
  POINTER_ARRAY<PROPERTY> properties(std::move(m_Properties));
  m_Sorted.Clear();
  MarkLayoutChanged();
  for (PROPERTY* property : properties)
  {
    if (!property)
      continue;
    property->RemoveCallback(this);
    delete property;
  }
}

void PROPERTY_MANAGER::RenameIndexed(const char* name, POINTER_ARRAY<PROPERTY>& elements, int firstIndex)
{
  RenameIndexedProperties(name, elements, firstIndex);
  Resort();
}

NAME_PROPERTY* PROPERTY_MANAGER::FinaliseNameProperty(VASK_OBJECT* owner)
{
  PROPERTY* old = Find(NAME_PROPERTY_NAME);
  if (!old)
  {
    LogMessage("FinaliseNameProperty Error: Prototypical name property does not exist");
    return nullptr;
  }
  NAME_PROPERTY* name =
      new (std::nothrow) NAME_PROPERTY(owner, old->GetValue().AsText(), old->GetFlags() & ~PROPERTY::DEFAULT, old->GetTag());
  if (!name)
  {
    LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
    return nullptr;
  }
  for (PROPERTY*& slot : m_Properties)
    if (slot == old)
      slot = name;
  for (PROPERTY*& slot : m_Sorted)
    if (slot == old)
      slot = name;
  MarkLayoutChanged();
  old->RemoveCallback(this);
  name->AddCallback(this);
  delete old;
  return name;
}

void PROPERTY_MANAGER::AddObserver(PROPERTY_CALLBACK* observer)
{
  if (observer && !m_Observers.Contains(observer))
    m_Observers.Append(observer);
}

void PROPERTY_MANAGER::RemoveObserver(PROPERTY_CALLBACK* observer)
{
  m_Observers.Remove(observer);
}

int PROPERTY_MANAGER::OnPropertyChangeCallback(PROPERTY* property)
{
  int count = m_Observers.GetCount();
  for (int i = 0; i < count && i < m_Observers.GetCount(); ++i)
    m_Observers[i]->OnPropertyChangeCallback(property);
  return count;
}

bool PROPERTY_MANAGER::Write(OBJECT_WRITER& writer)
{
  if (m_Properties.GetCount() == 0)
    return true;
  bool ok = writer.BeginObject("PROPERTIES");
  for (PROPERTY* property : m_Properties)
    if (property)
      ok = property->Write(writer) && ok;
  ok = writer.EndObject() && ok;
  return ok;
}

bool PROPERTY_MANAGER::Read(const char* text)
{
  DeleteAll();
  // The property blocks and their attributes are found in place, in one pass
  // over the body: nothing is copied. The lists are the thread's own, kept
  // from one set to the next so that reading many objects allocates none.
  thread_local std::vector<INDEXED_BLOCK> t_Blocks;
  thread_local std::vector<ATTRIBUTE_PLACE> t_Attributes;
  std::vector<INDEXED_BLOCK> blocks = std::move(t_Blocks);
  std::vector<ATTRIBUTE_PLACE> attributes = std::move(t_Attributes);
  FindIndexedBlocks(text, "PROPERTIES", "PROPERTY", &blocks, &attributes);
  for (const INDEXED_BLOCK& block : blocks)
  {
    PROPERTY* property = new (std::nothrow) PROPERTY();
    if (!property)
    {
      LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
      continue;
    }
    if (block.m_Stop <= block.m_Body ||
        !property->ReadFrom(
            ATTRIBUTE_INDEX(attributes.data() + block.m_FirstAttribute, block.m_AttributeCount, block.m_Stop)))
    {
      // One bad block loses only itself; the ones after it still load.
      LogMessage("PROPERTY failed to load");
      delete property;
      continue;
    }
    int before = m_Properties.GetCount();
    if (m_Properties.Append(property) == before)
    {
      LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
      delete property;
      continue;
    }
    property->AddCallback(this);
  }
  // Lists grown by an outsized set are let go rather than held for good.
  constexpr size_t KEPT = 4096;
  if (blocks.capacity() <= KEPT)
    t_Blocks = std::move(blocks);
  if (attributes.capacity() <= KEPT)
    t_Attributes = std::move(attributes);
  m_Sorted.CopyFrom(m_Properties);
  Resort();
  return true;
}

void PROPERTY_MANAGER::ParseKeyValueText(const char* text)
{
  if (!text)
    return;
  const char* p = text;
  for (;;)
  {
    const char* equals = std::strchr(p, '=');
    if (!equals)
      return;
    // The key starts on the line of its "=": a line without one is skipped.
    const char* keyStart = equals;
    while (keyStart > p && !IsLineEnd(keyStart[-1]))
      --keyStart;
    const char* valueEnd = equals + 1;
    while (*valueEnd && !IsLineEnd(*valueEnd))
      ++valueEnd;
    std::string key = Trim(keyStart, equals);
    if (!key.empty())
      Create(key, TYPED_VALUE(Trim(equals + 1, valueEnd)), PROPERTY::DEFAULT, 0);
    if (!*valueEnd)
      return;
    p = valueEnd + 1;
  }
}
