// CHARACTER_ACTIVITY_GOTO and CHARACTER_ACTIVITY_FOLLOW: walking to, and
// after, another object.
#include "characters/goto_activity.h"

#include <string>

#include "characters/activity_targets.h"
#include "characters/character.h"
#include "characters/character_rule_method.h"
#include "core/property_manager.h"
#include "game/choice_lists.h"
#include "game/game.h"
#include "game/game_entity.h"

namespace
{
constexpr const char* GOTO_TARGET = "Goto Target";
constexpr const char* FOLLOW_TARGET = "Follow Target";
constexpr const char* ANYWHERE = "Anywhere";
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
  const PROPERTY argument("Idle Target Name", TYPED_VALUE(PLEASE_CHOOSE));
  RegisterCharacterMethod(m_Owner, m_Number, "Go To", "%s goes to %s", &CHARACTER_ACTIVITY_GOTO::OnGoTo, {&argument});
  return true;
}

bool CHARACTER_ACTIVITY_GOTO::Update(float seconds)
{
  if (!CHARACTER_ACTIVITY::Update(seconds))
    return false;
  GAME_ENTITY* target = GetTargetEntity(*this);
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
  // A route that cannot be planned leaves the character where it is.
  return WalkToTarget(m_Owner, m_TargetProperty, false);
}

bool CHARACTER_ACTIVITY_GOTO::OnGoTo(PROPERTY* name)
{
  const std::string text = GetPropertyText(name);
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
  const PROPERTY argument("Mobile Entity Name", TYPED_VALUE(PLEASE_CHOOSE));
  RegisterCharacterMethod(m_Owner, m_Number, "Follow", "%s starts following %s", &CHARACTER_ACTIVITY_FOLLOW::OnFollow,
                          {&argument});
  return true;
}

bool CHARACTER_ACTIVITY_FOLLOW::Update(float seconds)
{
  if (!CHARACTER_ACTIVITY::Update(seconds))
    return false;
  GAME_ENTITY* target = GetTargetEntity(*this);
  // The controller stopped on arrival; once the target has moved off the
  // route is followed again (and re-planned to it every two seconds).
  if (target && !m_Owner->IsNear(target) && m_Owner->CanTurn())
  {
    SetFollowPath(m_Owner, true);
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
  return WalkToTarget(m_Owner, m_TargetProperty, true);
}

bool CHARACTER_ACTIVITY_FOLLOW::OnFollow(PROPERTY* name)
{
  const std::string text = GetPropertyText(name);
  if (text.empty() || !m_Owner || !FindWorldObjectNamed(m_Owner, text))
    return false;
  return m_Owner->StartActivity(CHARACTER_ACTIVITY_NUMBER_FOLLOW, name);
}
