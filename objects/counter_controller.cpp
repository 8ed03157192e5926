// The counter controller: a count that rules reset, increment and decrement,
// mirrored into "State" so that rule conditions can test it.
#include "objects/counter_controller.h"

#include <cstdint>

#include "app/app_frame.h"
#include "core/diagnostics.h"
#include "core/method_table.h"
#include "core/property.h"
#include "core/property_manager.h"
#include "game/game_entity.h"

namespace
{
constexpr const char* COUNT_PROPERTY = "Count";
constexpr const char* COUNT_MAX_PROPERTY = "Count Max";
constexpr int32_t DEFAULT_COUNT_MAX = 9;
} // namespace

COUNTER_CONTROLLER::COUNTER_CONTROLLER(GAME_ENTITY* owner) : CONTROLLER(owner, CONTROLLER_COUNTER) {}

COUNTER_CONTROLLER::~COUNTER_CONTROLLER()
{
  LeaveProperties();
}

void COUNTER_CONTROLLER::LeaveProperties()
{
  if (m_State)
    m_State->RemoveCallback(this);
  if (m_Count)
    m_Count->RemoveCallback(this);
  if (m_CountMax)
    m_CountMax->RemoveCallback(this);
  m_State = nullptr;
  m_Count = nullptr;
  m_CountMax = nullptr;
}

bool COUNTER_CONTROLLER::Initialise()
{
  if (!m_Owner || !m_Owner->GetModel())
    return false;
  LeaveProperties();
  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  PROPERTY* count = properties.AddDefault(COUNT_PROPERTY, TYPED_VALUE(int32_t(0)), 0);
  PROPERTY* countMax = properties.AddDefault(COUNT_MAX_PROPERTY, TYPED_VALUE(DEFAULT_COUNT_MAX), PROPERTY::HIDDEN);
  PROPERTY* state = count ? properties.AddDefault(STATE_PROPERTY, count->GetValue(), 0) : nullptr;
  if (!count || !countMax || !state)
  {
    ReportMissingProperty();
    return false;
  }

  // A game file may hold any number here, and every value up to it becomes
  // a choice of "State": a negative one could never be counted to and a
  // huge one would build a list nobody can use, so both are clamped and
  // written back.
  const int32_t asked = countMax->GetValue().AsInt();
  if (asked < 0 || asked > COUNTER_MAX_LIMIT)
  {
    const int32_t used = asked < 0 ? 0 : COUNTER_MAX_LIMIT;
    const char* name = m_Owner->GetName();
    LogMessage("\"Count Max\" %d of %s is out of range; %d is used\n", int(asked), name ? name : "", int(used));
    countMax->SetValue(TYPED_VALUE(used));
  }

  m_Count = count;
  m_CountMax = countMax;
  m_State = state;
  m_Count->AddCallback(this);
  m_CountMax->AddCallback(this);

  m_State->ClearChoices();
  m_Mirroring = 1;
  m_State->SetValue(m_Count->GetValue());
  m_Mirroring = 0;
  RebuildChoices();
  m_State->SetFlags(m_State->GetFlags() & ~PROPERTY::HIDDEN);
  m_State->AddCallback(this);

  METHOD_TABLE& methods = m_Owner->GetMethodTable();
  RegisterMethod(methods, "Reset", "%s resets", this, &COUNTER_CONTROLLER::OnReset);
  RegisterMethod(methods, "Increment", "%s increments", this, &COUNTER_CONTROLLER::Increment);
  RegisterMethod(methods, "Decrement", "%s decrements", this, &COUNTER_CONTROLLER::Decrement);
  return true;
}

void COUNTER_CONTROLLER::RebuildChoices()
{
  if (!m_State)
    return;
  m_State->ClearChoices();
  // Every value the count can take, the largest included.
  const int32_t maximum = GetCountMax();
  for (int32_t value = 0; value <= maximum; ++value)
    m_State->AddChoice(TYPED_VALUE(value));
}

bool COUNTER_CONTROLLER::Update(float seconds)
{
  (void)seconds;
  return true;
}

void COUNTER_CONTROLLER::Reset()
{
  if (m_Count)
    m_Count->SetValue(TYPED_VALUE(int32_t(0)));
}

int COUNTER_CONTROLLER::GetCount() const
{
  return m_Count ? m_Count->GetValue().AsInt() : 0;
}

int COUNTER_CONTROLLER::GetCountMax() const
{
  const int32_t value = m_CountMax ? m_CountMax->GetValue().AsInt() : DEFAULT_COUNT_MAX;
  return value < 0 ? 0 : (value > COUNTER_MAX_LIMIT ? COUNTER_MAX_LIMIT : value);
}

int COUNTER_CONTROLLER::OnPropertyChangeCallback(PROPERTY* property)
{
  if (!property)
    return 0;
  if (property == m_Count)
  {
    if (!m_Mirroring && m_State)
      m_State->SetValue(m_Count->GetValue());
  }
  else if (property == m_State)
  {
    // The flag keeps the copy from bouncing back into "State".
    m_Mirroring = 1;
    if (m_Count)
      m_Count->SetValue(m_State->GetValue());
    m_Mirroring = 0;
  }
  else if (property == m_CountMax)
    RebuildChoices();
  return 0;
}

int COUNTER_CONTROLLER::OnPropertyDestroyCallback(PROPERTY* property)
{
  if (property == m_State)
    m_State = nullptr;
  if (property == m_Count)
    m_Count = nullptr;
  if (property == m_CountMax)
    m_CountMax = nullptr;
  return 0;
}

int COUNTER_CONTROLLER::OnReset()
{
  Reset();
  return 1;
}

int COUNTER_CONTROLLER::Increment()
{
  if (!m_Count)
    return 1;
  // Wide enough that a count at the integer limit cannot overflow.
  const int64_t next = int64_t(m_Count->GetValue().AsInt()) + 1;
  m_Count->SetValue(TYPED_VALUE(int32_t(int64_t(GetCountMax()) < next ? 0 : next)));
  return 1;
}

int COUNTER_CONTROLLER::Decrement()
{
  if (!m_Count)
    return 1;
  const int64_t next = int64_t(m_Count->GetValue().AsInt()) - 1;
  m_Count->SetValue(TYPED_VALUE(int32_t(next < 0 ? GetCountMax() : next)));
  return 1;
}
