#pragma once
// A named, typed, observable setting of an engine object ("Name", "Active",
// "Health"): a TYPED_VALUE with flags, an integer tag chosen by the declaring
// class, allowed values (choices) and observers told of every change.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/pointer_array.h"
#include "core/serialisable.h"
#include "core/typed_value.h"

class PROPERTY;

// Observer of properties.
class PROPERTY_CALLBACK
{
public:
  virtual ~PROPERTY_CALLBACK() = default;
  // The property's value has just changed.
  virtual int OnPropertyChangeCallback(PROPERTY* property);
  // Kept for the shape of the interface; nothing calls it.
  virtual int OnPropertyReserved(void* argument);
  // The property is being destroyed: forget it.
  virtual int OnPropertyDestroyCallback(PROPERTY* property);
};

// The operations of PROPERTY::Apply, by number.
enum PROPERTY_OPERATION : int
{
  OPERATION_SET = 0,
  OPERATION_ADD = 1,
  OPERATION_SUBTRACT = 2,
  OPERATION_MULTIPLY = 3,
  OPERATION_DIVIDE = 4,
};

class PROPERTY : public SERIALISABLE
{
public:
  // Flags; their names are also their text in files.
  static constexpr uint32_t READONLY = 1;
  static constexpr uint32_t HIDDEN = 2;
  static constexpr uint32_t MULTILINE = 4;
  static constexpr uint32_t PATHNAME = 8;
  static constexpr uint32_t OVERRIDE = 16;
  static constexpr uint32_t DEFAULT = 32; // still the declared value; not written
  static constexpr uint32_t RIGHT_JUSTIFY = 64;

  // Nested notifications of one property stop here whatever the configured
  // limit, so observers that keep changing each other cannot exhaust the stack.
  static constexpr int32_t HARD_DEPTH_LIMIT = 64;

  PROPERTY();
  PROPERTY(const char* name, const TYPED_VALUE& value, uint32_t flags = 0, int32_t tag = -1);
  PROPERTY(const std::string& name, const TYPED_VALUE& value, uint32_t flags = 0, int32_t tag = -1);
  // Name, value, flags, tag and choices; no observers.
  PROPERTY(const PROPERTY& other);
  PROPERTY& operator=(const PROPERTY&) = delete;
  // Whether a copy of `other` would hold exactly what this holds (name, value,
  // flags, tag and choices) and this has no observers to tell of a change.
  bool IsUnobservedCopyOf(const PROPERTY& other) const;
  // Tells every observer, in order, then frees the choices.
  ~PROPERTY() override;

  const char* GetName() const { return m_Name.c_str(); }
  const std::string& GetNameText() const { return m_Name; }
  void SetName(const char* name) { m_Name = name ? name : ""; }
  void SetName(const std::string& name) { m_Name = name; }
  TYPED_VALUE& GetValue() { return m_Value; }
  const TYPED_VALUE& GetValue() const { return m_Value; }
  VTYPE GetValueKind() const { return m_Value.GetKind(); }
  uint32_t GetFlags() const { return m_Flags; }
  void SetFlags(uint32_t flags) { m_Flags = flags; }
  bool HasFlag(uint32_t flag) const { return (m_Flags & flag) != 0; }
  int32_t GetTag() const { return m_Tag; }
  void SetTag(int32_t tag) { m_Tag = tag; }
  int32_t GetDepth() const { return m_Depth; }

  // Changes the value and tells the observers; an equal value does nothing.
  void SetValue(const TYPED_VALUE& value);
  // Comparison 0..5 (equals, is not, >, <, >=, <=) with this value on the left.
  bool Compare(int comparison, const TYPED_VALUE& operand) const;
  // Operation 0 set, 1 add, 2 subtract, 3 multiply, 4 divide (the
  // PROPERTY_OPERATION numbers); false otherwise.
  bool Apply(int operation, const TYPED_VALUE& operand);

  void AddCallback(PROPERTY_CALLBACK* callback);
  void RemoveCallback(PROPERTY_CALLBACK* callback);
  int GetCallbackCount() const
  {
    return m_FirstCallback ? (m_SecondCallback ? 2 + m_Callbacks.GetCount() : 1) : 0;
  }

  void AddChoice(const TYPED_VALUE& value);
  void ClearChoices();
  int GetChoiceCount() const { return m_Choices ? m_Choices->m_Values.GetCount() : 0; }
  const TYPED_VALUE* GetChoice(int index) const { return m_Choices ? m_Choices->m_Values.GetAt(index) : nullptr; }

  bool Write(OBJECT_WRITER& writer) override;
  bool Read(const char* text) override;
  // Read from the body of a "PROPERTY" block already found (length
  // characters, not terminated).
  bool ReadBody(const char* body, size_t length);
  // The same from the attributes of such a body, already indexed.
  bool ReadFrom(const ATTRIBUTE_INDEX& attributes);

  // The configured limit of nested notifications (0: none but the hard one).
  static void SetMaximumCallbackDepth(int32_t limit);
  static int32_t GetMaximumCallbackDepth();
  // Flag names joined by " | " in table order ("READONLY | HIDDEN").
  static std::string FormatFlags(uint32_t flags);
  // Bits of every flag name found in the text (with regard to case).
  static uint32_t ParseFlags(const char* text);

private:
  // One running notification pass, so that removals during the pass keep
  // every remaining observer in line.
  struct NOTIFY_PASS
  {
    int m_Index;
    NOTIFY_PASS* m_Outer;
  };

  // The allowed values, owned. Copies of a property share one list (a rule
  // method's argument is a copy of a list of every property name) until one
  // of them changes it.
  struct CHOICE_LIST
  {
    CHOICE_LIST() = default;
    CHOICE_LIST(const CHOICE_LIST&) = delete;
    CHOICE_LIST& operator=(const CHOICE_LIST&) = delete;
    ~CHOICE_LIST() { m_Values.DeleteAll(); }
    POINTER_ARRAY<TYPED_VALUE> m_Values;
  };

  // The observer at `index` (0 .. GetCallbackCount() - 1).
  PROPERTY_CALLBACK* CallbackAt(int index) const
  {
    return index == 0 ? m_FirstCallback : index == 1 ? m_SecondCallback : m_Callbacks[index - 2];
  }

  std::string m_Name;
  TYPED_VALUE m_Value;
  uint32_t m_Flags = 0;
  int32_t m_Tag = -1;
  int32_t m_Depth = 0;
  // Nearly every property has one observer (its set) or two (its set, and
  // the name reference, object or directory that watches it): those two are
  // kept in place, so only a third one takes a list block. The list holds
  // observers 2, 3, ... in order; it is empty while the second is null, and
  // the second is null while the first is.
  PROPERTY_CALLBACK* m_FirstCallback = nullptr;
  PROPERTY_CALLBACK* m_SecondCallback = nullptr;
  POINTER_ARRAY<PROPERTY_CALLBACK> m_Callbacks;
  std::shared_ptr<CHOICE_LIST> m_Choices;
  NOTIFY_PASS* m_Passes = nullptr;
};

// A property's value as text; empty for a missing property.
std::string PropertyText(const PROPERTY* property);
// The same as a C string owned by the value (see TYPED_VALUE::GetText); ""
// for a missing property or an unknown value, never null.
const char* PropertyCText(const PROPERTY* property);
// A property's value as a truth; false for a missing property.
bool PropertyBool(const PROPERTY* property);
// A property's value as a number; `missing` for a missing property.
float PropertyFloat(const PROPERTY* property, float missing = 0.0f);

// Names of the comparisons and operations (see GetOperationName) map onto
// Compare and Apply: comparison = position, operation = position - 6.
