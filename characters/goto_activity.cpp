// CHARACTER_ACTIVITY_GOTO and CHARACTER_ACTIVITY_FOLLOW: walking to, and
// after, another object.
#include "characters/goto_activity.h"

#include <string>

#include "characters/character.h"
#include "characters/character_rule_method.h"
#include "core/property_manager.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "objects/vehicle_controller.h"

namespace
{
constexpr const char* GOTO_TARGET = "Goto Target";
constexpr const char* FOLLOW_TARGET = "Follow Target";
constexpr const char* ANYWHERE = "Anywhere";
constexpr const char* FOLLOW_PATH = "FollowPath";
constexpr const char* PLEASE_CHOOSE_TEXT = "Please choose...";

std::string NameOf(const PROPERTY* name)
{
  return name ? name->GetValue().AsText() : std::string();
}

// The world object the name gives in the owner's game, or null.
GAME_OBJECT* FindWorldObjectNamed(CHARACTER* owner, const std::string& name)
{
  GAME* game = owner ? owner->GetGame() : nullptr;
  return game && !name.empty() ? game->FindWorldObject(name.c_str()) : nullptr;
}

// The entity the activity's resolved target is, or null.
GAME_ENTITY* TargetEntity(const CHARACTER_ACTIVITY& activity)
{
  return activity.GetTarget() ? AsEntity(activity.GetTarget()) : nullptr;
}
} // namespace

// ---- Goto ----

CHARACTER_ACTIVITY_GOTO::CHARACTER_ACTIVITY_GOTO(CHARACTER* owner)
    : CHARACTER_ACTIVITY(owner, CHARACTER_ACTIVITY_NUMBER_GOTO)
{
}

bool CHARACTER_ACTIVITY_GOTO::Initialise()
{
  if (!m_Owner)
    return false;
  SetTargetProperty(m_Owner->GetProperties().AddDefault(GOTO_TARGET, TYPED_VALUE(""), PROPERTY::HIDDEN, 0));
  if (!CHARACTER_ACTIVITY::Initialise())
    return false;
  // A table that has the method already (the activities were remade) keeps
  // it: it reaches whichever Goto the character holds.
  const PROPERTY argument("Idle Target Name", TYPED_VALUE(PLEASE_CHOOSE_TEXT));
  RegisterCharacterMethod(m_Owner, m_Number, "Go To", "%s goes to %s", &CHARACTER_ACTIVITY_GOTO::OnGoTo, {&argument});
  return true;
}

bool CHARACTER_ACTIVITY_GOTO::Update(float seconds)
{
  if (!CHARACTER_ACTIVITY::Update(seconds))
    return false;
  GAME_ENTITY* target = TargetEntity(*this);
  // Without an Idle activity the change is refused and the character stays
  // here, trying again on the next frame.
  if (target && m_Owner->IsNear(target))
    m_Owner->StartActivity(CHARACTER_ACTIVITY_NUMBER_IDLE, m_TargetProperty);
  return true;
}

bool CHARACTER_ACTIVITY_GOTO::Start()
{
  if (!CHARACTER_ACTIVITY::Start())
    return false;
  RequestTargetRefresh();
  return true;
}

bool CHARACTER_ACTIVITY_GOTO::OnTargetChanged()
{
  if (!m_TargetReference.GetObject())
  {
    // No destination ("Anywhere"): done, so the character idles freely.
    SetFinished(true);
    return true;
  }
  VEHICLE_CONTROLLER* vehicle = m_Owner ? m_Owner->GetVehicleController() : nullptr;
  if (!vehicle)
    return false;
  vehicle->StopKeepingInside();
  // A route that cannot be planned leaves the character where it is.
  return vehicle->MoveTo(m_TargetProperty) != 0;
}

bool CHARACTER_ACTIVITY_GOTO::OnGoTo(PROPERTY* name)
{
  const std::string text = NameOf(name);
  if (text.empty() || !m_Owner)
    return false;
  if (text != ANYWHERE && !FindWorldObjectNamed(m_Owner, text))
    return false;
  return m_Owner->StartActivity(CHARACTER_ACTIVITY_NUMBER_GOTO, name);
}

// ---- Follow ----

CHARACTER_ACTIVITY_FOLLOW::CHARACTER_ACTIVITY_FOLLOW(CHARACTER* owner)
    : CHARACTER_ACTIVITY(owner, CHARACTER_ACTIVITY_NUMBER_FOLLOW)
{
}

bool CHARACTER_ACTIVITY_FOLLOW::Initialise()
{
  if (!m_Owner)
    return false;
  SetTargetProperty(m_Owner->GetProperties().AddDefault(FOLLOW_TARGET, TYPED_VALUE(""), PROPERTY::HIDDEN, 0));
  if (!CHARACTER_ACTIVITY::Initialise())
    return false;
  const PROPERTY argument("Mobile Entity Name", TYPED_VALUE(PLEASE_CHOOSE_TEXT));
  RegisterCharacterMethod(m_Owner, m_Number, "Follow", "%s starts following %s", &CHARACTER_ACTIVITY_FOLLOW::OnFollow,
                          {&argument});
  return true;
}

bool CHARACTER_ACTIVITY_FOLLOW::Update(float seconds)
{
  if (!CHARACTER_ACTIVITY::Update(seconds))
    return false;
  GAME_ENTITY* target = TargetEntity(*this);
  // The controller stopped on arrival; once the target has moved off the
  // route is followed again (and re-planned to it every two seconds).
  if (target && !m_Owner->IsNear(target) && m_Owner->CanTurn())
  {
    if (PROPERTY* followPath = m_Owner->GetProperties().Find(FOLLOW_PATH))
      followPath->SetValue(TYPED_VALUE(true));
    m_Owner->OnStart();
  }
  return true;
}

bool CHARACTER_ACTIVITY_FOLLOW::Start()
{
  if (!CHARACTER_ACTIVITY::Start())
    return false;
  RequestTargetRefresh();
  return true;
}

bool CHARACTER_ACTIVITY_FOLLOW::OnTargetChanged()
{
  VEHICLE_CONTROLLER* vehicle = m_Owner ? m_Owner->GetVehicleController() : nullptr;
  if (!vehicle)
    return false;
  vehicle->StopKeepingInside();
  return vehicle->MoveToAndStop(m_TargetProperty) != 0;
}

bool CHARACTER_ACTIVITY_FOLLOW::OnFollow(PROPERTY* name)
{
  const std::string text = NameOf(name);
  if (text.empty() || !m_Owner || !FindWorldObjectNamed(m_Owner, text))
    return false;
  return m_Owner->StartActivity(CHARACTER_ACTIVITY_NUMBER_FOLLOW, name);
}
