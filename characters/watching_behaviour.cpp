// CHARACTER_BEHAVIOUR_WATCHING: head follows a visible object ahead; the body
// turns toward it when it is well off to one side and the activity allows.
#include "characters/watching_behaviour.h"

#include <cmath>

#include "characters/character.h"
#include "characters/character_rule_method.h"
#include "characters/character_activity.h"
#include "core/method_table.h"
#include "game/choice_lists.h"
#include "game/game_entity.h"

namespace
{
} // namespace

CHARACTER_BEHAVIOUR_WATCHING::CHARACTER_BEHAVIOUR_WATCHING(CHARACTER* owner)
    : CHARACTER_BEHAVIOUR(owner, CHARACTER_BEHAVIOUR_TYPE_WATCHING)
{
}

// The owner must still exist here, since ReleaseHead calls into it. Unlike Stop, this leaves a
// look target on some other object alone.
CHARACTER_BEHAVIOUR_WATCHING::~CHARACTER_BEHAVIOUR_WATCHING()
{
  // The head must not keep looking at an object this behaviour no longer watches.
  ReleaseHead(m_Target);
}

bool CHARACTER_BEHAVIOUR_WATCHING::Initialise()
{
  if (!CHARACTER_BEHAVIOUR::Initialise())
    return false;
  PROPERTY entityName("Entity Name", TYPED_VALUE(PLEASE_CHOOSE));
  RegisterCharacterMethod(m_Owner, m_Type, "Watch", "%s starts watching %s", &CHARACTER_BEHAVIOUR_WATCHING::OnWatch,
                          {&entityName});
  RegisterCharacterMethod(m_Owner, m_Type, "Stop Watching", "%s stops watching %s",
                          &CHARACTER_BEHAVIOUR_WATCHING::OnStopWatching);
  // An active value that is already set starts the behaviour here; a failed Start does not fail
  // Initialise.
  if (GetActiveValue() != 0)
    Start();
  return true;
}

bool CHARACTER_BEHAVIOUR_WATCHING::Start()
{
  if (!CHARACTER_BEHAVIOUR::Start())
    return false;
  // A target that is no GAME_ENTITY casts to null, which clears the look target.
  if (m_Target && m_Owner)
    m_Owner->SetLookTarget(dynamic_cast<GAME_ENTITY*>(m_Target));
  return true;
}

bool CHARACTER_BEHAVIOUR_WATCHING::Stop()
{
  if (!CHARACTER_BEHAVIOUR::Stop())
    return false;
  if (m_Owner)
    m_Owner->SetLookTarget(nullptr);
  return true;
}

int CHARACTER_BEHAVIOUR_WATCHING::OnWatch(PROPERTY* name)
{
  return StartOnTargetName(name);
}

int CHARACTER_BEHAVIOUR_WATCHING::Update(float seconds)
{
  const int active = CHARACTER_BEHAVIOUR::Update(seconds);
  if (!active)
    return 0;
  auto* target = dynamic_cast<GAME_ENTITY*>(m_Target);
  if (!target || !m_Owner)
    return 1;
  // Losing sight only frees the head. The behaviour stays active, so the head follows again once
  // CanSee returns true.
  if (!m_Owner->CanSee(target, true, nullptr, nullptr))
  {
    m_Owner->SetLookTarget(nullptr);
    return 1;
  }
  CHARACTER_ACTIVITY* activity = m_Owner->GetActivity(m_Owner->GetCurrentActivityNumber());
  // Without a current activity the body may turn. CHARACTER_ACTIVITY_USING refuses through
  // AllowsWatching, and then only the head follows.
  if (m_Owner->CanTurn() && (!activity || activity->AllowsWatching()))
  {
    VECTOR3 from;
    VECTOR3 to;
    m_Owner->GetPosition(from);
    target->GetPosition(to);
    VECTOR3 direction = to - from;
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // A target on the character's own spot gives no direction to turn to.
    if (length > 0.0f && std::isfinite(length))
    {
      direction = direction * (1.0f / length);
      const VECTOR3 forward = m_Owner->GetForwardAxis();
      // With a unit forward axis this is the cosine of the angle to the target, so a smaller value
      // means a wider angle. A target 3 ahead and 4 to the side gives 0.6, below the default 0.9,
      // and the body turns; 4 ahead and 1 to the side gives about 0.97 and it does not. Height
      // counts too.
      const float facing = direction.x * forward.x + direction.y * forward.y + direction.z * forward.z;
      if (facing < m_FacingThreshold)
        m_Owner->TurnToFace(target);
    }
  }
  m_Owner->SetLookTarget(target);
  return 1;
}

void CHARACTER_BEHAVIOUR_WATCHING::OnTargetLost(GAME_OBJECT* lost)
{
  ReleaseHead(lost);
  CHARACTER_BEHAVIOUR::OnTargetLost(lost);
}

void CHARACTER_BEHAVIOUR_WATCHING::ReleaseHead(GAME_OBJECT* target)
{
  if (!m_Owner || !target)
    return;
  GAME_ENTITY* looked = m_Owner->GetLookTarget();
  // Comparing first keeps a look target that has since been set to another object.
  if (looked && static_cast<GAME_OBJECT*>(looked) == target)
    m_Owner->SetLookTarget(nullptr);
}
