/*
 * Keeps a named value, tells its observers when it changes or is destroyed, and converts it to and
 * from the text of a PROPERTY block. Apply computes a new value and hands it to SetValue, which
 * notifies; reading stores into m_Value directly and tells nobody. Each notification loop links a
 * NOTIFY_PASS on its own stack into m_Passes, where RemoveCallback finds it and corrects its
 * position. Choices live in a list shared between copies, which AddChoice duplicates before
 * changing it.
 */
#include "core/property.h"

#include <array>
#include <cstring>
#include <new>

#include "core/diagnostics.h"
#include "core/object_reader.h"
#include "core/object_writer.h"

namespace
{
int32_t g_MaximumCallbackDepth = 0;

struct FLAG_NAME
{
  uint32_t m_Bit;
  const char* m_Name;
};

// ParseFlags matches these spellings in stored text, so a renamed entry no longer matches text
// written before; the order here is the order FormatFlags prints.
const FLAG_NAME g_FlagNames[] = {
    {PROPERTY::READONLY, "READONLY"}, {PROPERTY::HIDDEN, "HIDDEN"},     {PROPERTY::MULTILINE, "MULTILINE"},
    {PROPERTY::PATHNAME, "PATHNAME"}, {PROPERTY::OVERRIDE, "OVERRIDE"}, {PROPERTY::DEFAULT, "DEFAULT"},
    {PROPERTY::RIGHT_JUSTIFY, "RIGHT_JUSTIFY"},
};
} // namespace

// The default does nothing, so an observer overrides only what it needs; the passes in PROPERTY
// ignore the returned number.
int PROPERTY_CALLBACK::OnPropertyChangeCallback(PROPERTY*)
{
  return 0;
}

int PROPERTY_CALLBACK::OnPropertyReserved(void*)
{
  return 0;
}

int PROPERTY_CALLBACK::OnPropertyDestroyCallback(PROPERTY*)
{
  return 0;
}

PROPERTY::PROPERTY() = default;

PROPERTY::PROPERTY(const char* name, const TYPED_VALUE& value, uint32_t flags, int32_t tag)
    : m_Name(name ? name : ""), m_Value(value), m_Flags(flags), m_Tag(tag)
{
}

PROPERTY::PROPERTY(const std::string& name, const TYPED_VALUE& value, uint32_t flags, int32_t tag)
    : m_Name(name), m_Value(value), m_Flags(flags), m_Tag(tag)
{
}

// Copying the pointer to the choices raises the use count that AddChoice checks. Depth and running
// passes start afresh, as they belong to the other property's notifications.
PROPERTY::PROPERTY(const PROPERTY& other)
    : SERIALISABLE(), m_Name(other.m_Name), m_Value(other.m_Value), m_Flags(other.m_Flags), m_Tag(other.m_Tag),
      m_Choices(other.m_Choices)
{
}

bool PROPERTY::IsUnobservedCopyOf(const PROPERTY& other) const
{
  if (GetCallbackCount() != 0 || m_Flags != other.m_Flags || m_Tag != other.m_Tag || m_Name != other.m_Name ||
      !m_Value.IsCopyOf(other.m_Value))
    return false;
  // The same list, or none on both sides, needs no comparison entry by entry.
  if (m_Choices == other.m_Choices)
    return true;
  const int count = GetChoiceCount();
  if (count != other.GetChoiceCount())
    return false;
  for (int i = 0; i < count; ++i)
    if (!GetChoice(i)->IsCopyOf(*other.GetChoice(i)))
      return false;
  return true;
}

PROPERTY::~PROPERTY()
{
  // Observers may leave the list while they are told; the pass keeps its place.
  NOTIFY_PASS pass{0, m_Passes};
  m_Passes = &pass;
  // Observers are told while name, value and choices are still intact, so they can read them.
  for (; pass.m_Index < GetCallbackCount(); ++pass.m_Index)
    CallbackAt(pass.m_Index)->OnPropertyDestroyCallback(this);
  m_Passes = pass.m_Outer;
  m_FirstCallback = nullptr;
  m_SecondCallback = nullptr;
  m_Callbacks.Clear();
  m_Choices.reset();
}

// One limit serves all properties. A negative one becomes 0, which SetValue takes as
// HARD_DEPTH_LIMIT; 100 is stored and returned as 100 but acts as 64.
void PROPERTY::SetMaximumCallbackDepth(int32_t limit)
{
  g_MaximumCallbackDepth = limit < 0 ? 0 : limit;
}

int32_t PROPERTY::GetMaximumCallbackDepth()
{
  return g_MaximumCallbackDepth;
}

void PROPERTY::SetValue(const TYPED_VALUE& value)
{
  // Leaving here also keeps DEFAULT set, and it ends a cycle of observers that set the same value
  // again.
  if (m_Value.Equals(value))
    return;
  m_Value.Assign(value);
  m_Flags &= ~DEFAULT;
  int32_t limit = g_MaximumCallbackDepth;
  if (limit <= 0 || limit > HARD_DEPTH_LIMIT)
    limit = HARD_DEPTH_LIMIT;
  // The value has already changed here; only the notification is dropped. With a limit of 2, the
  // outer call (depth 0) and one nested call (depth 1) notify, and a third at depth 2 is logged.
  if (m_Depth >= limit)
  {
    LogMessage("Exceeded maximum OnPropertyChangeCallback depth ( %d / %d ) for %s", m_Depth, limit, m_Name.c_str());
    return;
  }
  ++m_Depth;
  NOTIFY_PASS pass{0, m_Passes};
  // A nested SetValue puts its own pass in front of this one, so passes must be unlinked in
  // reverse order.
  m_Passes = &pass;
  // The count is read anew each step: observers added during the pass are told.
  for (; pass.m_Index < GetCallbackCount(); ++pass.m_Index)
    CallbackAt(pass.m_Index)->OnPropertyChangeCallback(this);
  m_Passes = pass.m_Outer;
  --m_Depth;
}

bool PROPERTY::Compare(int comparison, const TYPED_VALUE& operand) const
{
  switch (comparison)
  {
  case 0: return m_Value.Equals(operand);
  case 1: return m_Value.NotEquals(operand);
  case 2: return m_Value.IsGreaterThan(operand);
  case 3: return m_Value.IsLessThan(operand);
  // Made of two tests rather than a negated "less than", so operands that are neither greater nor
  // equal give false.
  case 4: return m_Value.IsGreaterThan(operand) || m_Value.Equals(operand);
  case 5: return m_Value.IsLessThan(operand) || m_Value.Equals(operand);
  default: return false;
  }
}

bool PROPERTY::Apply(int operation, const TYPED_VALUE& operand)
{
  if (operation == 0)
  {
    SetValue(operand);
    return true;
  }
  // Working on a copy leaves the old value for SetValue to compare with, and untouched when the
  // operation is unknown.
  TYPED_VALUE result(m_Value);
  switch (operation)
  {
  case 1: result.Add(operand); break;
  case 2: result.Subtract(operand); break;
  case 3: result.Multiply(operand); break;
  case 4: result.Divide(operand); break;
  default: return false;
  }
  SetValue(result);
  return true;
}

void PROPERTY::AddCallback(PROPERTY_CALLBACK* callback)
{
  if (!callback || callback == m_FirstCallback || callback == m_SecondCallback)
    return;
  // Places fill from the front without gaps, because GetCallbackCount stops at the first null one.
  if (!m_FirstCallback)
    m_FirstCallback = callback;
  else if (!m_SecondCallback)
    m_SecondCallback = callback;
  else if (!m_Callbacks.Contains(callback))
    m_Callbacks.Append(callback);
}

// Example: of A, B, C and D, B removes itself while a pass at index 1 is telling it. C moves into
// the second place, D becomes the list's first, and the pass drops to 0, so its next step reaches
// C at 1.
void PROPERTY::RemoveCallback(PROPERTY_CALLBACK* callback)
{
  if (!callback)
    return;
  int index;
  if (callback == m_FirstCallback || callback == m_SecondCallback)
  {
    // The observers after it move up one place, the list's first into the
    // second place.
    index = callback == m_FirstCallback ? 0 : 1;
    if (index == 0)
      m_FirstCallback = m_SecondCallback;
    m_SecondCallback = m_Callbacks.GetAt(0);
    if (m_SecondCallback)
      m_Callbacks.RemoveAt(0);
  }
  else
  {
    index = m_Callbacks.IndexOf(callback);
    if (index < 0)
      return;
    m_Callbacks.RemoveAt(index);
    // From list position to the numbering of CallbackAt, where the list starts at 2.
    index += 2;
  }
  // Running passes at or past the removed slot step back one, so the observer
  // that moved into it is still told.
  for (NOTIFY_PASS* pass = m_Passes; pass; pass = pass->m_Outer)
    if (index <= pass->m_Index)
      --pass->m_Index;
}

void PROPERTY::AddChoice(const TYPED_VALUE& value)
{
  // A list shared with copies is copied before it changes.
  if (!m_Choices || m_Choices.use_count() > 1)
  {
    // Built aside and installed only when complete: if memory runs out, m_Choices is unchanged and
    // the partial list deletes its own entries.
    std::shared_ptr<CHOICE_LIST> own(new (std::nothrow) CHOICE_LIST());
    if (!own)
    {
      LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
      return;
    }
    for (int i = 0; i < GetChoiceCount(); ++i)
    {
      TYPED_VALUE* copy = new (std::nothrow) TYPED_VALUE(*GetChoice(i));
      int before = own->m_Values.GetCount();
      // An unchanged count means the list did not take the pointer, so it must be deleted here.
      if (!copy || own->m_Values.Append(copy) == before)
      {
        delete copy;
        LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
        return;
      }
    }
    m_Choices = std::move(own);
  }
  TYPED_VALUE* choice = new (std::nothrow) TYPED_VALUE(value);
  if (!choice)
  {
    LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
    return;
  }
  int before = m_Choices->m_Values.GetCount();
  if (m_Choices->m_Values.Append(choice) == before)
    delete choice;
}

void PROPERTY::ClearChoices()
{
  // Gives up only this property's share; copies holding the list keep their choices.
  m_Choices.reset();
}

std::string PROPERTY::FormatFlags(uint32_t flags)
{
  std::string text;
  for (const FLAG_NAME& flag : g_FlagNames)
  {
    // Bits without a name in the table are left out: 129 (1 + 128) gives just "READONLY".
    if (!(flags & flag.m_Bit))
      continue;
    if (!text.empty())
      text += " | ";
    text += flag.m_Name;
  }
  return text;
}

// Separators play no part: "HIDDEN,READONLY" gives 3, as "READONLY | HIDDEN" does. Null gives 0.
uint32_t PROPERTY::ParseFlags(const char* text)
{
  uint32_t flags = 0;
  if (!text)
    return flags;
  // One pass over the text: each name is tried where the text holds its
  // first letter, which finds every name that occurs anywhere in it.
  for (const char* p = text; *p; ++p)
    for (const FLAG_NAME& flag : g_FlagNames)
      if (*p == flag.m_Name[0] && !(flags & flag.m_Bit) &&
          std::strncmp(p, flag.m_Name, std::strlen(flag.m_Name)) == 0)
        flags |= flag.m_Bit;
  return flags;
}

bool PROPERTY::Write(OBJECT_WRITER& writer)
{
  // Being skipped counts as success, so callers combining results see no failure.
  if (m_Flags & DEFAULT)
    return true;
  bool ok = writer.BeginObject("PROPERTY");
  // The call stands before "&& ok" so that it runs even after a failure, and EndObject is still
  // reached.
  ok = writer.WriteAttribute("NAME", m_Name) && ok;
  ok = m_Value.Write(writer) && ok;
  // Zero can be omitted because ReadFrom starts from 0 when FLAGS is absent.
  if (m_Flags)
    ok = writer.WriteAttribute("FLAGS", FormatFlags(m_Flags)) && ok;
  ok = writer.EndObject() && ok;
  return ok;
}

bool PROPERTY::Read(const char* text)
{
  const char* body;
  size_t length;
  if (!FindObjectBody(text, "PROPERTY", &body, &length))
    return false;
  return ReadBody(body, length);
}

bool PROPERTY::ReadBody(const char* body, size_t length)
{
  // One pass finds every attribute of the block; the lookups below scan no text.
  return ReadFrom(ATTRIBUTE_INDEX(body, length));
}

bool PROPERTY::ReadFrom(const ATTRIBUTE_INDEX& attributes)
{
  // Every attribute a property reads, in one walk over the index.
  enum
  {
    NAME,
    KIND,
    VALUE,
    TAG,
    FLAGS,
    COUNT
  };
  static constexpr const char* names[COUNT] = {"NAME", "VTYPE", "VALUE", "TAG", "FLAGS"};
  static constexpr auto nameLengths = [] {
    std::array<size_t, COUNT> lengths{};
    for (size_t i = 0; i < COUNT; ++i)
      lengths[i] = std::char_traits<char>::length(names[i]);
    return lengths;
  }();
  static const ATTRIBUTE_NAMES prepared(names, nameLengths.data(), COUNT);
  const char* values[COUNT] = {};
  size_t lengths[COUNT] = {};
  // Bit i of the result stands for names[i], so the enum and the table must keep the same order.
  const uint32_t found = attributes.FindEach(prepared, values, lengths);
  // Checked before anything is stored: a block without a name leaves the property as it was.
  if (!(found & (1u << NAME)))
    return false;
  m_Name.assign(values[NAME], lengths[NAME]);
  // On failure here the name has already been replaced, so the caller should discard the property.
  if (!m_Value.ReadKindAndText(values[KIND], lengths[KIND], values[VALUE], lengths[VALUE]))
    return false;
  // Flags start from 0, which also drops DEFAULT, whereas an absent TAG keeps the current tag (-1
  // in a new property).
  m_Flags = 0;
  if (found & (1u << TAG))
    m_Tag = TextToInt(std::string(values[TAG], lengths[TAG]).c_str());
  // The attribute text is not terminated, and ParseFlags reads up to a terminator, hence the
  // temporary string.
  if (found & (1u << FLAGS))
    m_Flags = ParseFlags(std::string(values[FLAGS], lengths[FLAGS]).c_str());
  return true;
}

std::string PropertyText(const PROPERTY* property)
{
  return property ? property->GetValue().AsText() : std::string();
}

const char* PropertyCText(const PROPERTY* property)
{
  const char* text = property ? property->GetValue().GetText() : nullptr;
  // Covers both a missing property and a null from GetText.
  return text ? text : "";
}

bool PropertyBool(const PROPERTY* property)
{
  return property && property->GetValue().AsBool();
}

float PropertyFloat(const PROPERTY* property, float missing)
{
  return property ? property->GetValue().AsFloat() : missing;
}
