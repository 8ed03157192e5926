#include "core/method_table.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "core/diagnostics.h"
#include "core/sorted_names.h"

namespace
{
const char* MethodKey(const OBJECT_METHOD* method)
{
  return method->GetKey();
}
} // namespace

// A class registers the same methods in the same order on every object it
// makes: the places the first object's table found for them are recorded, and
// a later table that holds the same descriptions in the same order puts each
// method where the record says, without a search. Each thread keeps a few
// records, one per first description, so classes made in turn keep theirs.
struct METHOD_PLACES_STEP
{
  std::shared_ptr<const METHOD_DESCRIPTION> m_Description; // held: its address stays its own
  int m_Index;
};

struct METHOD_PLACES
{
  uint64_t m_Stamp = 0; // new for every record begun
  std::vector<METHOD_PLACES_STEP> m_Steps;
};

namespace
{
constexpr size_t PLACE_RECORDS = 8;
thread_local METHOD_PLACES t_Places[PLACE_RECORDS];
thread_local size_t t_NextPlaces = 0;
// Stamps are never repeated, on any thread: a table whose record went with
// its thread never takes a record begun later at that address for its own.
std::atomic<uint64_t> s_LastPlacesStamp{0};

bool IsThreadPlaces(const METHOD_PLACES* places)
{
  // A table filled on another thread holds a record of that thread.
  const uintptr_t address = reinterpret_cast<uintptr_t>(places);
  return address >= reinterpret_cast<uintptr_t>(t_Places) &&
         address < reinterpret_cast<uintptr_t>(t_Places + PLACE_RECORDS);
}
} // namespace

namespace
{
const std::shared_ptr<const METHOD_DESCRIPTION>& EmptyDescription()
{
  static const std::shared_ptr<const METHOD_DESCRIPTION> empty = std::make_shared<METHOD_DESCRIPTION>();
  return empty;
}

// Whether the description's defaults are what copies of the given ones would
// hold (a missing one being an empty property).
bool HoldsDefaults(const METHOD_DESCRIPTION& description, int count, std::initializer_list<const PROPERTY*> defaults)
{
  if (description.m_Defaults.size() != size_t(count))
    return false;
  static const PROPERTY empty;
  auto given = defaults.begin();
  for (int i = 0; i < count; ++i)
  {
    const PROPERTY* source = given != defaults.end() ? *given++ : nullptr;
    if (!description.m_Defaults[size_t(i)].IsUnobservedCopyOf(source ? *source : empty))
      return false;
  }
  return true;
}

// Registrations name their texts by literals, so the texts' addresses pick
// the slot; the texts themselves are compared before a description is shared.
size_t SlotOf(const char* name, const char* sentence, size_t slots)
{
  const uint64_t mixed = (uint64_t(reinterpret_cast<uintptr_t>(name)) * 0x9E3779B97F4A7C15ull) ^
                         uint64_t(reinterpret_cast<uintptr_t>(sentence));
  return size_t((mixed * 0xBF58476D1CE4E5B9ull) >> 40) % slots;
}

// Whether the text is exactly the string: the library's comparison, which
// takes many characters a step and stops at the first difference or at the
// given text's end, where comparing as strings measures the text first. The
// terminator is compared too: a longer given text differs there.
bool IsSameText(const std::string& text, const char* given)
{
  return std::strncmp(given, text.c_str(), text.size() + 1) == 0;
}

// Whether the description is the one a registration of these would make.
bool Describes(const METHOD_DESCRIPTION& description, const char* name, const char* sentence, int count,
               std::initializer_list<const PROPERTY*> defaults)
{
  return IsSameText(description.m_Name, name) && IsSameText(description.m_Sentence, sentence) &&
         HoldsDefaults(description, count, defaults);
}
} // namespace

std::shared_ptr<const METHOD_DESCRIPTION> ShareMethodDescription(const METHOD_TABLE* table, const char* name,
                                                                 const char* sentence, int count,
                                                                 std::initializer_list<const PROPERTY*> defaults)
{
  if (!name)
    name = "";
  if (!sentence)
    sentence = "";
  // An object repeating its class's registrations is offered the description
  // the class registered next: no slot is looked up.
  if (const METHOD_PLACES_STEP* step = table ? table->NextRecordedStep() : nullptr)
    if (Describes(*step->m_Description, name, sentence, count, defaults))
      return step->m_Description;
  // The last descriptions made, per thread so that no lock is needed: a
  // class registers the same few methods again for every object, and finds
  // them here. A registration may use any of a few neighbouring slots, so
  // that two whose texts pick the same slot do not push each other out and
  // be made anew for every object.
  static constexpr size_t SLOTS = 512;
  static constexpr size_t WAYS = 4;
  thread_local std::shared_ptr<const METHOD_DESCRIPTION> recent[SLOTS];
  thread_local size_t replaced = 0;
  const size_t first = SlotOf(name, sentence, SLOTS);
  std::shared_ptr<const METHOD_DESCRIPTION>* vacant = nullptr;
  for (size_t way = 0; way < WAYS; ++way)
  {
    std::shared_ptr<const METHOD_DESCRIPTION>& slot = recent[(first + way) % SLOTS];
    if (!slot)
    {
      if (!vacant)
        vacant = &slot;
      continue;
    }
    if (Describes(*slot, name, sentence, count, defaults))
      return slot;
  }
  // No slot free: the ways take turns to be replaced.
  std::shared_ptr<const METHOD_DESCRIPTION>& slot = vacant ? *vacant : recent[(first + replaced++ % WAYS) % SLOTS];
  auto made = std::make_shared<METHOD_DESCRIPTION>();
  made->m_Name = name;
  made->m_Key = made->m_Name;
  FoldInPlace(made->m_Key);
  made->m_Sentence = sentence;
  made->m_Defaults.reserve(size_t(count));
  auto given = defaults.begin();
  for (int i = 0; i < count; ++i)
  {
    const PROPERTY* source = given != defaults.end() ? *given++ : nullptr;
    if (source)
      made->m_Defaults.emplace_back(*source);
    else
      made->m_Defaults.emplace_back();
  }
  slot = made;
  return made;
}

OBJECT_METHOD::OBJECT_METHOD(METHOD_TABLE* table) : m_Table(table), m_Description(EmptyDescription()) {}

OBJECT_METHOD::OBJECT_METHOD(METHOD_TABLE* table, std::shared_ptr<const METHOD_DESCRIPTION> description)
    : m_Table(table), m_Description(description ? std::move(description) : EmptyDescription())
{
}

void OBJECT_METHOD::SetName(const char* name)
{
  // The table's lookup order no longer follows the recorded one. An order
  // not made yet is made of the names as they were, as it would have been
  // made when the method joined.
  if (m_Table)
  {
    m_Table->MakeLookupOrder();
    m_Table->m_Places = nullptr;
  }
  auto changed = std::make_shared<METHOD_DESCRIPTION>(*m_Description);
  changed->m_Name = name ? name : "";
  // Folded in place: no second text is made for the key.
  changed->m_Key.assign(changed->m_Name);
  FoldInPlace(changed->m_Key);
  m_Description = std::move(changed);
}

void OBJECT_METHOD::SetSentence(const char* sentence)
{
  auto changed = std::make_shared<METHOD_DESCRIPTION>(*m_Description);
  changed->m_Sentence = sentence ? sentence : "";
  m_Description = std::move(changed);
}

int OBJECT_METHOD::GetArgumentCount() const
{
  switch (m_Flags & ~HIDDEN_MARK)
  {
  case 2: return 1;
  case 4: return 2;
  case 8: return 3;
  case 16: return 4;
  case 32: return 5;
  case 64: return 6;
  default: return 0;
  }
}

VASK_OBJECT* OBJECT_METHOD::GetOwner() const
{
  return m_Table ? m_Table->GetOwner() : nullptr;
}

int OBJECT_METHOD::Dispatch(OBJECT_METHOD* method, PROPERTY* a1, PROPERTY* a2, PROPERTY* a3, PROPERTY* a4, PROPERTY* a5,
                            PROPERTY* a6)
{
  if (!method)
    return 0;
  switch (method->GetArgumentCount())
  {
  case 1: return method->Invoke1(a1);
  case 2: return method->Invoke2(a1, a2);
  case 3: return method->Invoke3(a1, a2, a3);
  case 4: return method->Invoke4(a1, a2, a3, a4);
  case 5: return method->Invoke5(a1, a2, a3, a4, a5);
  case 6: return method->Invoke6(a1, a2, a3, a4, a5, a6);
  default: return method->Invoke0();
  }
}

METHOD_TABLE::~METHOD_TABLE()
{
  m_Sorted.Clear();
  // The methods of a layout never made are not listed: nothing reads the
  // layout, which may be gone by the time a table kept to the end of the
  // program is.
  for (OBJECT_METHOD* method : m_Methods)
    DestroyMethod(method);
  m_Methods.Clear();
  ::operator delete(m_Block);
}

void METHOD_TABLE::DestroyMethod(OBJECT_METHOD* method)
{
  const std::byte* address = reinterpret_cast<const std::byte*>(method);
  if (m_Block && address >= m_Block && address < m_Block + m_BlockSize)
    method->~OBJECT_METHOD();
  else
    delete method;
}

int METHOD_TABLE::RepeatedPlace(const OBJECT_METHOD& method) const
{
  const size_t count = size_t(GetCount());
  const METHOD_DESCRIPTION* description = method.m_Description.get();
  if (method.m_Table != this)
    return -1;
  // An empty table takes its first method at the start, whatever it is.
  if (count == 0)
    return 0;
  // The table holds the descriptions of the steps before this one, whose
  // keys all differ from this step's: the method is new to the table and
  // its name is free.
  const METHOD_PLACES_STEP* step = NextRecordedStep();
  return step && step->m_Description.get() == description ? step->m_Index : -1;
}

const METHOD_PLACES_STEP* METHOD_TABLE::NextRecordedStep() const
{
  const size_t count = size_t(GetCount());
  if (count == 0 || !m_Places || !IsThreadPlaces(m_Places) || m_Places->m_Stamp != m_PlacesStamp ||
      count >= m_Places->m_Steps.size())
    return nullptr;
  return &m_Places->m_Steps[count];
}

void METHOD_TABLE::RecordPlace(const OBJECT_METHOD& method, int index)
{
  if (method.m_Table != this)
  {
    m_Places = nullptr;
    return;
  }
  RecordPlace(method.m_Description, index, size_t(GetCount()) - 1);
}

void METHOD_TABLE::RecordPlace(const std::shared_ptr<const METHOD_DESCRIPTION>& description, int index,
                               size_t count)
{
  if (count == 0)
  {
    METHOD_PLACES* found = nullptr;
    for (METHOD_PLACES& places : t_Places)
      if (!places.m_Steps.empty() && places.m_Steps[0].m_Description == description)
        found = &places;
    if (!found)
    {
      found = &t_Places[t_NextPlaces++ % PLACE_RECORDS];
      found->m_Stamp = s_LastPlacesStamp.fetch_add(1, std::memory_order_relaxed) + 1;
      found->m_Steps.clear();
      found->m_Steps.push_back(METHOD_PLACES_STEP{description, index});
    }
    m_Places = found;
    m_PlacesStamp = found->m_Stamp;
    return;
  }
  if (!m_Places || !IsThreadPlaces(m_Places) || m_Places->m_Stamp != m_PlacesStamp)
  {
    m_Places = nullptr;
    return;
  }
  std::vector<METHOD_PLACES_STEP>& steps = m_Places->m_Steps;
  if (count < steps.size() && steps[count].m_Description == description)
    return;
  if (count != steps.size())
  {
    // This table goes another way than the record: it follows it no further.
    m_Places = nullptr;
    return;
  }
  steps.push_back(METHOD_PLACES_STEP{description, index});
}

bool METHOD_TABLE::MakeLookupOrder() const
{
  if (m_SortedMade)
    return true;
  if (!MakeWaiting())
    return false;
  // The keys are distinct: sorted, they lie as insertions one by one put them.
  if (m_Methods.GetCount() == 0)
    m_Sorted.Clear();
  else if (!m_Sorted.CopyFrom(m_Methods))
    return false;
  std::sort(m_Sorted.begin(), m_Sorted.end(),
            [](const OBJECT_METHOD* a, const OBJECT_METHOD* b) { return CompareKeys(a->GetKey(), b->GetKey()) < 0; });
  m_SortedMade = true;
  return true;
}

bool METHOD_TABLE::Add(std::unique_ptr<OBJECT_METHOD> method)
{
  if (!method)
    return false;
  int index = RepeatedPlace(*method);
  // A table that already follows a record and repeats its next step follows
  // it still: there is nothing to record.
  const bool following = index >= 0 && GetCount() > 0;
  if (index >= 0 && !m_SortedMade)
  {
    // Its name is free (see RepeatedPlace): the lookup order waits.
    const int before = m_Methods.GetCount();
    if (m_Methods.Append(method.get()) == before)
      return false;
    if (!following)
      RecordPlace(*method, index);
    method.release();
    return true;
  }
  if (index < 0)
  {
    if (m_Methods.Contains(method.get()))
    {
      method.release(); // already ours: the table keeps owning it
      return false;
    }
    if (!MakeLookupOrder())
      return false;
    // One search finds both a taken name and the place of a new one.
    // Both sides are folded keys: they compare byte by byte.
    const char* key = method->GetKey();
    index = PartitionPoint(m_Sorted, [key](const OBJECT_METHOD* other) { return CompareKeys(other->GetKey(), key) < 0; });
    if (index < m_Sorted.GetCount() && CompareKeys(m_Sorted[index]->GetKey(), key) == 0)
    {
      // The first registration keeps the name (controllers register in type
      // order); a clash would otherwise go unnoticed by the game's author.
      LogMessage("Method \"%s\" is already registered; the later one is ignored\n", method->GetName());
      return false;
    }
  }
  int before = m_Methods.GetCount();
  if (m_Methods.Append(method.get()) == before)
    return false;
  if (!m_Sorted.InsertAt(index, method.get()))
  {
    m_Methods.RemoveAt(before);
    return false;
  }
  if (!following)
    RecordPlace(*method, index);
  method.release();
  return true;
}

OBJECT_METHOD* METHOD_TABLE::Find(const char* name) const
{
  if (!name)
    return nullptr;
  if (!MakeLookupOrder())
  {
    // Memory ran out: those listed are searched in turn (a layout's methods
    // that could not be made are not there to find).
    for (OBJECT_METHOD* method : m_Methods)
      if (CompareFolded(method->GetKey(), name) == 0)
        return method;
    return nullptr;
  }
  int index = LowerBoundByKey(m_Sorted, name, MethodKey);
  if (index < m_Sorted.GetCount() && CompareFolded(m_Sorted[index]->GetKey(), name) == 0)
    return m_Sorted[index];
  return nullptr;
}

int METHOD_TABLE::Invoke(const char* name, PROPERTY* a1, PROPERTY* a2, PROPERTY* a3, PROPERTY* a4, PROPERTY* a5,
                         PROPERTY* a6)
{
  return OBJECT_METHOD::Dispatch(Find(name), a1, a2, a3, a4, a5, a6);
}

int METHOD_TABLE::MarkAll()
{
  MakeWaiting();
  for (OBJECT_METHOD* method : m_Methods)
    method->SetFlags(method->GetFlags() | OBJECT_METHOD::HIDDEN_MARK);
  return m_Methods.GetCount();
}

std::shared_ptr<const METHOD_DESCRIPTION> METHOD_LAYOUT_BASE::Describe(const char* name, const char* sentence,
                                                                       int count,
                                                                       std::initializer_list<const PROPERTY*> defaults)
{
  std::shared_ptr<const METHOD_DESCRIPTION> description =
      ShareMethodDescription(nullptr, name, sentence, count, defaults);
  const char* key = description->m_Key.c_str();
  const auto place = std::partition_point(m_LookupOrder.begin(), m_LookupOrder.end(), [&](int index) {
    return CompareKeys(m_Descriptions[size_t(index)]->m_Key.c_str(), key) < 0;
  });
  if (place != m_LookupOrder.end() && CompareKeys(m_Descriptions[size_t(*place)]->m_Key.c_str(), key) == 0)
  {
    LogMessage("Method \"%s\" is already registered; the later one is ignored\n", description->m_Name.c_str());
    return nullptr;
  }
  m_InsertedAt.push_back(int(place - m_LookupOrder.begin()));
  m_LookupOrder.insert(place, int(m_Descriptions.size()));
  m_Descriptions.push_back(description);
  return description;
}

void METHOD_TABLE::RecordLayout(const METHOD_LAYOUT_BASE& layout)
{
  const int count = layout.GetCount();
  const std::vector<int>& insertedAt = layout.GetInsertedAt();
  const std::vector<std::shared_ptr<const METHOD_DESCRIPTION>>& descriptions = layout.GetDescriptions();
  // Recorded so that the object's own registrations after these still find
  // their places recorded.
  for (int i = 0; i < count; ++i)
  {
    // A step the record the table follows holds already is passed over as
    // RecordPlace would: the record stays the thread's and unchanged meanwhile.
    if (i > 0 && m_Places && size_t(i) < m_Places->m_Steps.size() &&
        m_Places->m_Steps[size_t(i)].m_Description == descriptions[size_t(i)])
      continue;
    RecordPlace(descriptions[size_t(i)], insertedAt[size_t(i)], size_t(i));
  }
  // The layout's names are distinct: the lookup order is made when first
  // needed.
  m_Sorted.Clear();
  m_SortedMade = false;
}

bool METHOD_TABLE::TakeLayout(const METHOD_LAYOUT_BASE& layout, const std::vector<OBJECT_METHOD*>& made)
{
  if (GetCount() != 0 || made.size() != size_t(layout.GetCount()))
    return false;
  for (size_t i = 0; i < made.size(); ++i)
    if (m_Methods.Append(made[i]) != int(i) + 1)
    {
      m_Methods.Clear();
      return false;
    }
  RecordLayout(layout);
  return true;
}

bool METHOD_TABLE::TakeWaitingLayout(const METHOD_LAYOUT_BASE& layout, void* target, MAKE_WAITING make)
{
  const int count = layout.GetCount();
  if (GetCount() != 0 || m_Block || !make || count == 0 || layout.GetBlockPlaces().size() != size_t(count) ||
      layout.GetBlockSize() == 0)
    return false;
  RecordLayout(layout);
  m_Waiting = &layout;
  m_WaitingCount = count;
  m_WaitingTarget = target;
  m_MakeWaiting = make;
  return true;
}

bool METHOD_TABLE::MakeWaitingMethods() const
{
  const METHOD_LAYOUT_BASE& layout = *m_Waiting;
  const int count = m_WaitingCount;
  const std::vector<size_t>& places = layout.GetBlockPlaces();
  // The block and the room in the list for the layout's methods are made
  // before anything changes: should either fail, the table stays as it was.
  // The list grows at its end as for any registration (the block it has
  // mostly holds the room already), then its methods move up behind them.
  auto* block = static_cast<std::byte*>(::operator new(layout.GetBlockSize(), std::nothrow));
  const int listed = m_Methods.GetCount();
  int room = 0;
  while (block && room < count && m_Methods.Append(nullptr) == listed + room + 1)
    ++room;
  if (room < count)
  {
    LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
    m_Methods.RemoveRange(listed, room);
    ::operator delete(block);
    return false;
  }
  OBJECT_METHOD** items = m_Methods.GetItems();
  if (listed > 0)
    std::memmove(items + count, items, sizeof(OBJECT_METHOD*) * size_t(listed));
  for (int i = 0; i < count; ++i)
    items[i] = reinterpret_cast<OBJECT_METHOD*>(block + places[size_t(i)]);
  m_Waiting = nullptr;
  m_WaitingCount = 0;
  m_Block = block;
  m_BlockSize = layout.GetBlockSize();
  // Made in the places listed for them: a method made in the block takes no
  // memory of its own and cannot fail.
  m_MakeWaiting(layout, const_cast<METHOD_TABLE*>(this), m_WaitingTarget, block);
  return true;
}
