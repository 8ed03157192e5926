#pragma once
// The methods of an engine object by name: what rules call on it. Each
// OBJECT_METHOD has a name (unique in its table without regard to case), a
// sentence describing a call ("%s teleports to %s"), 0 to 6 arguments and one
// stored PROPERTY per argument that holds the default until a call gives
// arguments and the last given arguments after that.
//
// Registering a handler of a class:
//
//   RegisterMethod(GetMethods(), "Teleport To", "%s teleports to %s", this,
//                  &GAME_ENTITY::OnTeleportTo, {&targetArgument});
//
// The handler receives the method's own stored argument properties.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "core/diagnostics.h"
#include "core/pointer_array.h"
#include "core/property.h"

class METHOD_TABLE;
class PROPERTY_MANAGER;
class VASK_OBJECT;

// What the methods made by one registration have in common: the name, its
// folded key, the sentence and one default per argument. A class registers
// the same methods on every object it makes, so those share one description
// instead of each keeping the texts and a copy of every default. A
// description is never changed once made; the defaults are never watched.
struct METHOD_DESCRIPTION
{
  std::string m_Name;
  std::string m_Key; // the name folded for the table's searches (see core/sorted_names.h)
  std::string m_Sentence;
  std::vector<PROPERTY> m_Defaults;
};

// A description of the name, sentence and `count` defaults (a missing or
// null default stands for an empty property): one made earlier on this
// thread when it holds exactly the same, else a new one. The table the method
// is made for, when given, may know the one its class registered next.
std::shared_ptr<const METHOD_DESCRIPTION> ShareMethodDescription(const METHOD_TABLE* table, const char* name,
                                                                 const char* sentence, int count,
                                                                 std::initializer_list<const PROPERTY*> defaults);

class OBJECT_METHOD
{
public:
  static constexpr uint32_t HIDDEN_MARK = 1;
  static constexpr int MAX_ARGUMENTS = 6;
  // The flag that says a method takes `count` (1..6) arguments; 0 for none.
  static constexpr uint32_t ArgumentFlag(int count) { return count >= 1 && count <= 6 ? (1u << count) : 0u; }

  explicit OBJECT_METHOD(METHOD_TABLE* table);
  // A method of the table with that description (an empty one for null).
  OBJECT_METHOD(METHOD_TABLE* table, std::shared_ptr<const METHOD_DESCRIPTION> description);
  virtual ~OBJECT_METHOD() = default;
  OBJECT_METHOD(const OBJECT_METHOD&) = delete;
  OBJECT_METHOD& operator=(const OBJECT_METHOD&) = delete;

  // Kept for the shape of the interface; nothing calls it.
  virtual int Reserved(void*) { return 0; }
  // A concrete method overrides the one of its own argument count; the others
  // answer 0.
  virtual int Invoke6(PROPERTY*, PROPERTY*, PROPERTY*, PROPERTY*, PROPERTY*, PROPERTY*) { return 0; }
  virtual int Invoke5(PROPERTY*, PROPERTY*, PROPERTY*, PROPERTY*, PROPERTY*) { return 0; }
  virtual int Invoke4(PROPERTY*, PROPERTY*, PROPERTY*, PROPERTY*) { return 0; }
  virtual int Invoke3(PROPERTY*, PROPERTY*, PROPERTY*) { return 0; }
  virtual int Invoke2(PROPERTY*, PROPERTY*) { return 0; }
  virtual int Invoke1(PROPERTY*) { return 0; }
  virtual int Invoke0() { return 0; }
  // The stored argument 1..6, or null.
  virtual PROPERTY* GetArgument(int) const { return nullptr; }

  const char* GetName() const { return m_Description->m_Name.c_str(); }
  // Renaming or a new sentence gives this method a description of its own.
  void SetName(const char* name);
  // The name folded for the table's searches (see core/sorted_names.h).
  const char* GetKey() const { return m_Description->m_Key.c_str(); }
  const char* GetSentence() const { return m_Description->m_Sentence.c_str(); }
  void SetSentence(const char* sentence);
  uint32_t GetFlags() const { return m_Flags; }
  void SetFlags(uint32_t flags) { m_Flags = flags; }
  bool IsHidden() const { return (m_Flags & HIDDEN_MARK) != 0; }
  // 0..6 from the count bit; 0 when the flags hold none or more than one.
  int GetArgumentCount() const;
  METHOD_TABLE* GetTable() const { return m_Table; }
  VASK_OBJECT* GetOwner() const;

  // Calls the Invoke of the method's argument count with that many of the
  // arguments; 0 for a null method.
  static int Dispatch(OBJECT_METHOD* method, PROPERTY* a1 = nullptr, PROPERTY* a2 = nullptr, PROPERTY* a3 = nullptr,
                      PROPERTY* a4 = nullptr, PROPERTY* a5 = nullptr, PROPERTY* a6 = nullptr);

protected:
  const METHOD_DESCRIPTION& GetDescription() const { return *m_Description; }

private:
  friend class METHOD_TABLE;
  METHOD_TABLE* m_Table;
  std::shared_ptr<const METHOD_DESCRIPTION> m_Description; // never null
  uint32_t m_Flags = 0;
};

class METHOD_LAYOUT_BASE;
template <class TARGET>
class METHOD_LAYOUT;

// The places found for the methods of one sequence of registrations.
struct METHOD_PLACES;
struct METHOD_PLACES_STEP;

class METHOD_TABLE
{
public:
  METHOD_TABLE(VASK_OBJECT* owner, PROPERTY_MANAGER* properties) : m_Owner(owner), m_Properties(properties) {}
  virtual ~METHOD_TABLE();
  METHOD_TABLE(const METHOD_TABLE&) = delete;
  METHOD_TABLE& operator=(const METHOD_TABLE&) = delete;

  // Takes the method unless it is null or its name is taken (case ignored);
  // a refused method is destroyed here. True when added.
  bool Add(std::unique_ptr<OBJECT_METHOD> method);
  OBJECT_METHOD* Find(const char* name) const;
  // Find, then Dispatch; 0 for an unknown name.
  int Invoke(const char* name, PROPERTY* a1 = nullptr, PROPERTY* a2 = nullptr, PROPERTY* a3 = nullptr,
             PROPERTY* a4 = nullptr, PROPERTY* a5 = nullptr, PROPERTY* a6 = nullptr);
  // Sets the hidden mark on every method registered so far; their count.
  int MarkAll();
  // Registers the layout's methods on `target`, in the layout's order, as
  // RegisterMethod for each would; an empty table takes them in one step,
  // made side by side in one block of its own when one is first asked for
  // (most objects' methods never are). Should memory run out then, it is
  // reported and the layout's methods stay unmade, none of them there, until
  // a later ask makes them all. The count added.
  template <class TARGET>
  int AddLayout(const METHOD_LAYOUT<TARGET>& layout, TARGET* target);

  int GetCount() const { return m_WaitingCount + m_Methods.GetCount(); }
  // In registration order; null for a method of a layout that could not be
  // made (memory ran out).
  OBJECT_METHOD* GetAt(int index) const
  {
    if (!MakeWaiting())
      return index >= m_WaitingCount ? m_Methods.GetAt(index - m_WaitingCount) : nullptr;
    return m_Methods.GetAt(index);
  }
  VASK_OBJECT* GetOwner() const { return m_Owner; }
  PROPERTY_MANAGER* GetProperties() const { return m_Properties; }

private:
  friend class OBJECT_METHOD;
  // Takes the made methods (registration order, none null, names distinct)
  // into an empty table; false, and nothing taken, otherwise.
  bool TakeLayout(const METHOD_LAYOUT_BASE& layout, const std::vector<OBJECT_METHOD*>& made);
  // Records the places of the layout's methods, the first of an empty
  // table, as registrations one by one would.
  void RecordLayout(const METHOD_LAYOUT_BASE& layout);
  // Takes the layout into an empty table, its methods to be made by `make`
  // in a block of their own when one is first needed (see AddLayout); false,
  // and nothing taken, otherwise.
  using MAKE_WAITING = void (*)(const METHOD_LAYOUT_BASE&, METHOD_TABLE*, void*, std::byte*);
  bool TakeWaitingLayout(const METHOD_LAYOUT_BASE& layout, void* target, MAKE_WAITING make);
  // Makes the methods of a layout taken but not made yet; false when they
  // are still to be made (memory ran out; reported).
  bool MakeWaiting() const { return !m_Waiting || MakeWaitingMethods(); }
  bool MakeWaitingMethods() const;
  // Destroys a method of the table, in place when it lies in the block.
  void DestroyMethod(OBJECT_METHOD* method);
  // Makes the lookup order of the methods registered so far, when it is not
  // made yet; false when memory ran out (Find then searches in turn).
  bool MakeLookupOrder() const;
  friend std::shared_ptr<const METHOD_DESCRIPTION> ShareMethodDescription(const METHOD_TABLE*, const char*,
                                                                          const char*, int,
                                                                          std::initializer_list<const PROPERTY*>);
  // The recorded registration this table repeats next, or null.
  const METHOD_PLACES_STEP* NextRecordedStep() const;
  // Where the method goes in the lookup order when this table repeats the
  // registrations of one recorded earlier, else -1.
  int RepeatedPlace(const OBJECT_METHOD& method) const;
  // For the method just added, the last of the table.
  void RecordPlace(const OBJECT_METHOD& method, int index);
  // For the method of that description registered after `count` others.
  void RecordPlace(const std::shared_ptr<const METHOD_DESCRIPTION>& description, int index, size_t count);

  VASK_OBJECT* m_Owner;
  PROPERTY_MANAGER* m_Properties;
  // Owned. While a layout waits to be made, its methods are not listed here
  // and those registered after it are (see m_Waiting); made, it lists all.
  mutable POINTER_ARRAY<OBJECT_METHOD> m_Methods;
  // The lookup order by key. A table that repeats a recorded sequence of
  // registrations, or takes a layout, holds distinct names without a search,
  // so its order is made only when first needed (most objects' methods are
  // never looked up by name); from then on it is kept as methods join.
  mutable POINTER_ARRAY<OBJECT_METHOD> m_Sorted;
  mutable bool m_SortedMade = false;
  // The record of this thread whose first steps this table holds, exactly
  // (the same descriptions in the same order); null when it holds other.
  METHOD_PLACES* m_Places = nullptr;
  uint64_t m_PlacesStamp = 0;
  // The methods of the layout the table took first lie here (see AddLayout),
  // made when one is first needed.
  mutable std::byte* m_Block = nullptr;
  mutable size_t m_BlockSize = 0;
  // A layout whose methods are to be made in the block when one is first
  // needed: most objects' methods are never asked for, and a table that
  // makes neither block nor list for them saves what most objects would
  // never use. Its methods are the table's first, their places already
  // recorded. A layout lives as long as the tables that take it (a class
  // declares it once).
  mutable const METHOD_LAYOUT_BASE* m_Waiting = nullptr;
  mutable int m_WaitingCount = 0; // the layout's methods not made yet
  void* m_WaitingTarget = nullptr;
  MAKE_WAITING m_MakeWaiting = nullptr;
};

template <size_t>
using METHOD_ARGUMENT = PROPERTY*;

template <class OWNER, class SEQUENCE>
struct METHOD_HANDLER_OF;
template <class OWNER, size_t... I>
struct METHOD_HANDLER_OF<OWNER, std::index_sequence<I...>>
{
  using TYPE = int (OWNER::*)(METHOD_ARGUMENT<I>...);
};

// A method bound to a handler operation of OWNER, one instantiation per owner
// class and argument count.
template <class OWNER, int COUNT>
class METHOD_MANAGER : public OBJECT_METHOD
{
  static_assert(COUNT >= 0 && COUNT <= MAX_ARGUMENTS, "a method takes 0 to 6 arguments");

public:
  using HANDLER = typename METHOD_HANDLER_OF<OWNER, std::make_index_sequence<COUNT>>::TYPE;

  // The defaults (an empty property where none is given) are shared with
  // the other methods of the same registration; each stored argument is
  // copied from its default when it is first needed.
  METHOD_MANAGER(METHOD_TABLE* table, const char* name, const char* sentence, OWNER* owner, HANDLER handler,
                 std::initializer_list<const PROPERTY*> defaults, uint32_t flags)
      : OBJECT_METHOD(table, ShareMethodDescription(table, name, sentence, COUNT, defaults)), m_Handler(handler),
        m_Owner(owner)
  {
    SetFlags(flags | ArgumentFlag(COUNT));
  }

  // A method of a description made before (see METHOD_LAYOUT), which holds
  // COUNT defaults.
  METHOD_MANAGER(METHOD_TABLE* table, std::shared_ptr<const METHOD_DESCRIPTION> description, OWNER* owner,
                 HANDLER handler, uint32_t flags)
      : OBJECT_METHOD(table, std::move(description)), m_Handler(handler), m_Owner(owner)
  {
    SetFlags(flags | ArgumentFlag(COUNT));
  }

  // Last argument first, as members are destroyed.
  ~METHOD_MANAGER() override
  {
    for (int i = COUNT - 1; i >= 0; --i)
      DestroyArgument(i);
  }

  int Invoke0() override
  {
    if constexpr (COUNT == 0)
      return Call({});
    return 0;
  }
  int Invoke1(PROPERTY* a1) override
  {
    if constexpr (COUNT == 1)
      return Call({a1});
    return 0;
  }
  int Invoke2(PROPERTY* a1, PROPERTY* a2) override
  {
    if constexpr (COUNT == 2)
      return Call({a1, a2});
    return 0;
  }
  int Invoke3(PROPERTY* a1, PROPERTY* a2, PROPERTY* a3) override
  {
    if constexpr (COUNT == 3)
      return Call({a1, a2, a3});
    return 0;
  }
  int Invoke4(PROPERTY* a1, PROPERTY* a2, PROPERTY* a3, PROPERTY* a4) override
  {
    if constexpr (COUNT == 4)
      return Call({a1, a2, a3, a4});
    return 0;
  }
  int Invoke5(PROPERTY* a1, PROPERTY* a2, PROPERTY* a3, PROPERTY* a4, PROPERTY* a5) override
  {
    if constexpr (COUNT == 5)
      return Call({a1, a2, a3, a4, a5});
    return 0;
  }
  int Invoke6(PROPERTY* a1, PROPERTY* a2, PROPERTY* a3, PROPERTY* a4, PROPERTY* a5, PROPERTY* a6) override
  {
    if constexpr (COUNT == 6)
      return Call({a1, a2, a3, a4, a5, a6});
    return 0;
  }

  PROPERTY* GetArgument(int index) const override
  {
    if (index < 1 || index > COUNT)
      return nullptr;
    return StoredArgument(index - 1);
  }

private:
  static std::unique_ptr<PROPERTY> CopyArgument(const PROPERTY* source)
  {
    std::unique_ptr<PROPERTY> copy(source ? new (std::nothrow) PROPERTY(*source) : new (std::nothrow) PROPERTY());
    if (!copy)
      LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
    return copy;
  }

  // The stored argument at `i`, first copied from its default: a method
  // holds no argument of its own until it is called or its argument is asked
  // for. Null when the copy cannot be made.
  PROPERTY* StoredArgument(int i) const
  {
    if (!m_Arguments[i])
      m_Arguments[i] = CopyArgument(&GetDescription().m_Defaults[size_t(i)]).release();
    return m_Arguments[i];
  }

  int Call(std::initializer_list<PROPERTY*> given)
  {
    for (int i = 0; i < COUNT; ++i)
      StoredArgument(i);
    // Given arguments replace the stored ones only when every one is there
    // and none is already the stored one.
    bool replace = COUNT > 0;
    int i = 0;
    for (PROPERTY* argument : given)
    {
      if (!argument || argument == m_Arguments[i])
        replace = false;
      ++i;
    }
    // A rule gives the same arguments on every call: where each stored one
    // already is an unobserved copy of the given one, a new copy would be the
    // same, so the stored ones stay.
    if (replace)
    {
      bool same = true;
      i = 0;
      for (PROPERTY* argument : given)
      {
        const PROPERTY* stored = m_Arguments[i++];
        same = same && stored && stored->IsUnobservedCopyOf(*argument);
      }
      replace = !same;
    }
    if (replace)
    {
      // Copy every given argument before replacing any: a caller may pass one
      // of this method's own stored arguments in another slot.
      std::unique_ptr<PROPERTY> copies[COUNT > 0 ? COUNT : 1];
      i = 0;
      for (PROPERTY* argument : given)
        copies[i++] = CopyArgument(argument);
      for (i = 0; i < COUNT; ++i)
      {
        DestroyArgument(i);
        m_Arguments[i] = copies[i].release();
      }
    }
    return CallHandler(std::make_index_sequence<COUNT>());
  }

  template <size_t... I>
  int CallHandler(std::index_sequence<I...>)
  {
    if (!m_Owner || !m_Handler)
      return 0;
    return (m_Owner->*m_Handler)(m_Arguments[I]...);
  }

  void DestroyArgument(int i)
  {
    PROPERTY* argument = m_Arguments[i];
    m_Arguments[i] = nullptr;
    delete argument;
  }

  HANDLER m_Handler;
  OWNER* m_Owner;
  // Owned; null until first needed (see StoredArgument).
  mutable PROPERTY* m_Arguments[COUNT > 0 ? COUNT : 1] = {};
};

// Registers a handler of CLASS (called on `target`) as a method of the table.
// Answers the method, or null when the table refused it (its name is taken);
// a refused method is destroyed.
template <class CLASS, class TARGET, class... ARGS>
OBJECT_METHOD* RegisterMethod(METHOD_TABLE& table, const char* name, const char* sentence, TARGET* target,
                              int (CLASS::*handler)(ARGS...), std::initializer_list<const PROPERTY*> defaults = {},
                              uint32_t flags = 0)
{
  static_assert((std::is_same_v<ARGS, PROPERTY*> && ...), "handlers take PROPERTY* arguments");
  constexpr int count = int(sizeof...(ARGS));
  std::unique_ptr<METHOD_MANAGER<CLASS, count>> method(new (std::nothrow) METHOD_MANAGER<CLASS, count>(
      &table, name, sentence, static_cast<CLASS*>(target), handler, defaults, flags));
  if (!method)
  {
    LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
    return nullptr;
  }
  OBJECT_METHOD* result = method.get();
  return table.Add(std::move(method)) ? result : nullptr;
}

// The methods a class registers on every object it makes, described once: a
// table takes them all in one step (METHOD_TABLE::AddLayout) with the
// descriptions and lookup order found here, where registering them one by one
// compares every text and searches every place again for each object.
class METHOD_LAYOUT_BASE
{
public:
  int GetCount() const { return int(m_Descriptions.size()); }
  // Bytes of a block that holds one of each of the layout's methods.
  size_t GetBlockSize() const { return m_BlockSize; }
  // Per registration, the description of its methods.
  const std::vector<std::shared_ptr<const METHOD_DESCRIPTION>>& GetDescriptions() const { return m_Descriptions; }
  // Per registration, the place of its method in a block.
  const std::vector<size_t>& GetBlockPlaces() const { return m_BlockPlaces; }
  // Per registration, its place in the lookup order of those before it.
  const std::vector<int>& GetInsertedAt() const { return m_InsertedAt; }

protected:
  METHOD_LAYOUT_BASE() = default;
  ~METHOD_LAYOUT_BASE() = default;
  // The description of a new method of that registration; null when the
  // name is taken (the first registration keeps it, as in a table).
  std::shared_ptr<const METHOD_DESCRIPTION> Describe(const char* name, const char* sentence, int count,
                                                     std::initializer_list<const PROPERTY*> defaults);

  // The place in a block (see GetBlockSize) of a new method of that size and
  // alignment.
  size_t PlaceInBlock(size_t size, size_t alignment)
  {
    const size_t place = (m_BlockSize + alignment - 1) / alignment * alignment;
    m_BlockSize = place + size;
    m_BlockPlaces.push_back(place);
    return place;
  }

  std::vector<std::shared_ptr<const METHOD_DESCRIPTION>> m_Descriptions; // registration order
  std::vector<int> m_LookupOrder; // registration index at each place of the lookup order
  std::vector<int> m_InsertedAt;
  std::vector<size_t> m_BlockPlaces;
  size_t m_BlockSize = 0;
};

template <class TARGET>
class METHOD_LAYOUT : public METHOD_LAYOUT_BASE
{
public:
  // As RegisterMethod with a handler of TARGET or of one of its bases; false
  // when the name is taken.
  template <class CLASS, class... ARGS>
  bool Register(const char* name, const char* sentence, int (CLASS::*handler)(ARGS...),
                std::initializer_list<const PROPERTY*> defaults = {}, uint32_t flags = 0)
  {
    static_assert((std::is_same_v<ARGS, PROPERTY*> && ...), "handlers take PROPERTY* arguments");
    static_assert(std::is_base_of_v<CLASS, TARGET>, "the handler is one of the target's");
    constexpr int count = int(sizeof...(ARGS));
    std::shared_ptr<const METHOD_DESCRIPTION> description = Describe(name, sentence, count, defaults);
    if (!description)
      return false;
    using METHOD = METHOD_MANAGER<CLASS, count>;
    const size_t place = PlaceInBlock(sizeof(METHOD), alignof(METHOD));
    m_Makers.push_back(
        [description, handler, flags, place](METHOD_TABLE* table, TARGET* target, std::byte* block) -> OBJECT_METHOD* {
          if (block)
            return new (block + place) METHOD(table, description, static_cast<CLASS*>(target), handler, flags);
          return new (std::nothrow) METHOD(table, description, static_cast<CLASS*>(target), handler, flags);
        });
    return true;
  }

  // The layout's methods made for the table and target, in registration
  // order: in the block when given (GetBlockSize bytes), else each on its
  // own; empty when memory ran out.
  std::vector<OBJECT_METHOD*> Make(METHOD_TABLE* table, TARGET* target, std::byte* block = nullptr) const
  {
    std::vector<OBJECT_METHOD*> made;
    made.reserve(m_Makers.size());
    for (const MAKER& maker : m_Makers)
    {
      OBJECT_METHOD* method = maker(table, target, block);
      if (!method)
      {
        LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
        for (OBJECT_METHOD* other : made)
          delete other;
        return {};
      }
      made.push_back(method);
    }
    return made;
  }

  // Makes every method of the layout in the block, for METHOD_TABLE.
  static void MakeInBlock(const METHOD_LAYOUT_BASE& layout, METHOD_TABLE* table, void* target, std::byte* block)
  {
    for (const MAKER& maker : static_cast<const METHOD_LAYOUT&>(layout).m_Makers)
      maker(table, static_cast<TARGET*>(target), block);
  }

private:
  using MAKER = std::function<OBJECT_METHOD*(METHOD_TABLE*, TARGET*, std::byte*)>;
  std::vector<MAKER> m_Makers; // registration order
};

template <class TARGET>
int METHOD_TABLE::AddLayout(const METHOD_LAYOUT<TARGET>& layout, TARGET* target)
{
  if (GetCount() == 0 && TakeWaitingLayout(layout, target, &METHOD_LAYOUT<TARGET>::MakeInBlock))
    return layout.GetCount();
  std::vector<OBJECT_METHOD*> made = layout.Make(this, target);
  if (made.empty())
    return 0;
  if (TakeLayout(layout, made))
    return int(made.size());
  // A table that holds methods already takes each as a registration would.
  int added = 0;
  for (OBJECT_METHOD* method : made)
    if (Add(std::unique_ptr<OBJECT_METHOD>(method)))
      ++added;
  return added;
}
