// CHARACTER_ACTIVITY: the base of the mutually exclusive plans and their factory.
#include "characters/character_activity.h"

#include <cstring>
#include <utility>

#include "app/app_frame.h"
#include "characters/character.h"
#include "characters/combat_activities.h"
#include "characters/conversation_activity.h"
#include "characters/goto_activity.h"
#include "characters/idle_activity.h"
#include "characters/using_activity.h"
#include "core/diagnostics.h"
#include "game/choice_lists.h"
#include "game/game_object.h"

namespace
{
// Maps activity numbers to names and back, builds the activity object for a number, and holds the
// target tracking and running state that the plans share. Initialise links the target property a
// derived class handed over and attaches the name reference to it. After that SetTarget merely
// writes text; Update reads the object the reference is bound to, tells a running activity about a
// change through OnTargetChanged, and then stores the new target. The names are indexed by
// activity number, so their order must match the enum.
constexpr const char* ACTIVITY_NAMES[CHARACTER_ACTIVITY_COUNT] = {
    "Idle", "Seek and Destroy", "Turn and Shoot", "Goto", "Follow", "Using", "Avoid", "Conversation"};

// The function-local static is built on first use, so the maker is ready whenever it is first
// asked for. An empty one tests false and leaves the choice to the switch in
// CreateCharacterActivity.
CHARACTER_ACTIVITY_MAKER& ActivityMaker()
{
  static CHARACTER_ACTIVITY_MAKER maker;
  return maker;
}
} // namespace

const char* GetActivityName(int number)
{
  return number >= 0 && number < CHARACTER_ACTIVITY_COUNT ? ACTIVITY_NAMES[number] : nullptr;
}

int GetActivityIndex(const char* name)
{
  if (!name)
    return CHARACTER_ACTIVITY_NONE;
  // The comparison minds case: "Goto" gives 3, while "goto" matches nothing and gives 9.
  for (int number = 0; number < CHARACTER_ACTIVITY_COUNT; ++number)
    if (std::strcmp(name, ACTIVITY_NAMES[number]) == 0)
      return number;
  return CHARACTER_ACTIVITY_NONE;
}

CHARACTER_ACTIVITY* FindCharacterActivity(CHARACTER* owner, int number)
{
  return owner ? owner->GetActivity(number) : nullptr;
}

std::unique_ptr<CHARACTER_ACTIVITY> CreateCharacterActivity(CHARACTER* owner, int number)
{
  // Checked before the maker is asked, so a maker never sees a null owner or a number out of
  // range.
  if (!owner || number < 0 || number >= CHARACTER_ACTIVITY_COUNT)
    return nullptr;
  // A maker set by a test wins over the built ones.
  if (ActivityMaker())
    return ActivityMaker()(owner, number);
  switch (number)
  {
  case CHARACTER_ACTIVITY_NUMBER_IDLE:
    return std::make_unique<CHARACTER_ACTIVITY_IDLE>(owner);
  case CHARACTER_ACTIVITY_NUMBER_SEEK_AND_DESTROY:
    return std::make_unique<CHARACTER_ACTIVITY_SEEK_AND_DESTROY>(owner);
  case CHARACTER_ACTIVITY_NUMBER_TURN_AND_SHOOT:
    return std::make_unique<CHARACTER_ACTIVITY_TURN_AND_SHOOT>(owner);
  case CHARACTER_ACTIVITY_NUMBER_GOTO:
    return std::make_unique<CHARACTER_ACTIVITY_GOTO>(owner);
  case CHARACTER_ACTIVITY_NUMBER_FOLLOW:
    return std::make_unique<CHARACTER_ACTIVITY_FOLLOW>(owner);
  case CHARACTER_ACTIVITY_NUMBER_USING:
    return std::make_unique<CHARACTER_ACTIVITY_USING>(owner);
  case CHARACTER_ACTIVITY_NUMBER_AVOID:
    return std::make_unique<CHARACTER_ACTIVITY_AVOID>(owner);
  case CHARACTER_ACTIVITY_NUMBER_CONVERSATION:
    return std::make_unique<CHARACTER_ACTIVITY_CONVERSATION>(owner);
  default:
    break;
  }
  return nullptr;
}

CHARACTER_ACTIVITY_MAKER SetCharacterActivityMaker(CHARACTER_ACTIVITY_MAKER maker)
{
  // Moved out before the slot is overwritten; the caller can hand the result back later to restore
  // it.
  CHARACTER_ACTIVITY_MAKER previous = std::move(ActivityMaker());
  ActivityMaker() = std::move(maker);
  return previous;
}

OBJECT_DIRECTORY* CHARACTER_ACTIVITY::REFERENCE_OWNER::GetDirectory()
{
  CHARACTER* owner = m_Activity ? m_Activity->m_Owner : nullptr;
  return owner ? owner->GetDirectory() : nullptr;
}

CHARACTER_ACTIVITY::CHARACTER_ACTIVITY(CHARACTER* owner, int number) : m_Number(number), m_Owner(owner) {}

CHARACTER_ACTIVITY::~CHARACTER_ACTIVITY()
{
  // A property may have been handed over without Initialise having run, so the flag decides
  // whether there is a callback to remove.
  if (m_TargetProperty && m_Registered)
    m_TargetProperty->RemoveCallback(this);
}

int CHARACTER_ACTIVITY::OnPropertyReserved(void* argument)
{
  return FillTargetChoices(static_cast<PROPERTY*>(argument));
}

int CHARACTER_ACTIVITY::OnPropertyDestroyCallback(PROPERTY* property)
{
  // Dropping the pointer keeps the destructor from touching a dead property; clearing the flag
  // lets a later Initialise register with a new one.
  if (property && property == m_TargetProperty)
  {
    m_TargetProperty = nullptr;
    m_Registered = false;
  }
  return 0;
}

int CHARACTER_ACTIVITY::FillTargetChoices(PROPERTY* property)
{
  if (!property || property != m_TargetProperty)
    return 0;
  FillWorldObjectChoices(property, nullptr);
  return 1;
}

bool CHARACTER_ACTIVITY::Initialise()
{
  if (!m_TargetProperty)
  {
    ReportMissingProperty();
    return false;
  }
  // A repeated Initialise must not register the callback twice.
  if (!m_Registered)
  {
    m_TargetProperty->AddCallback(this);
    m_Registered = true;
  }
  // Without a live directory the reference waits for the name: still fine.
  m_TargetReference.Attach(m_TargetProperty);
  return true;
}

bool CHARACTER_ACTIVITY::Update(float seconds)
{
  (void)seconds;
  if (!m_Owner)
    return false;
  // A dead character's plan does nothing.
  const PROPERTY* resistance = m_Resistance.Find(m_Owner->GetProperties(), "Resistance");
  // A missing property counts as no resistance left. The early return keeps the stored target and
  // a pending refresh as they were.
  if (!resistance || resistance->GetValue().AsInt() <= 0)
    return false;
  // The cast gives null both for an unbound reference and for a bound object that is no game
  // object.
  auto* candidate = dynamic_cast<GAME_OBJECT*>(m_TargetReference.GetObject());
  if (candidate && !candidate->IsWorldObject())
    candidate = nullptr;
  // A requested refresh makes an unchanged target count as changed once. While the activity is not
  // running, the change is stored without a call and the request is used up.
  if (candidate != m_Target || m_TargetRefresh)
  {
    // The activity hears of the change while it still holds the old target.
    if (m_Running)
      OnTargetChanged();
    m_TargetRefresh = false;
  }
  m_Target = candidate;
  return true;
}

bool CHARACTER_ACTIVITY::Start()
{
  if (m_Running)
    return false;
  // Cleared on a real start alone: a second Start while running returns above and leaves the flag.
  // Stop does not touch it either.
  m_Finished = false;
  m_Running = true;
  return true;
}

bool CHARACTER_ACTIVITY::Stop()
{
  if (!m_Running)
    return false;
  m_Running = false;
  return true;
}

void CHARACTER_ACTIVITY::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  (void)names;
  (void)sources;
}

void CHARACTER_ACTIVITY::SetTarget(PROPERTY* property)
{
  if (!m_TargetProperty)
    return;
  const char* text = property ? property->GetValue().GetText() : nullptr;
  // The stored target does not move here; the next Update picks up what the reference resolved.
  m_TargetProperty->SetValue(TYPED_VALUE(text ? text : ""));
}
