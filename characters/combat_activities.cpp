// CHARACTER_ACTIVITY_SEEK_AND_DESTROY and CHARACTER_ACTIVITY_TURN_AND_SHOOT:
// fighting through the Watching, Shooting and Gun Drawn behaviours.
#include "characters/combat_activities.h"

#include <cmath>
#include <string>

#include "characters/activity_targets.h"
#include "characters/character.h"
#include "characters/character_behaviour.h"
#include "characters/character_rule_method.h"
#include "characters/gun_drawn_behaviour.h"
#include "core/property_manager.h"
#include "game/choice_lists.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "world/world_entry.h"

namespace
{
constexpr const char* SEEK_TARGET = "Seek And Destroy Target";
constexpr const char* TURN_TARGET = "Turn And Shoot Target";
constexpr const char* NUMBER_SHOTS = "Number Shots";
constexpr const char* SHOT_INACCURACY = "ShotInaccuracy";

// The rule methods' common part: a name of a world object of the game, the
// shots to fire, then the activity.
bool StartCombat(CHARACTER* owner, int number, PROPERTY* name, int shots)
{
  // Never at himself: he could not face, so would never fire.
  GAME_OBJECT* target = owner ? FindWorldObjectNamed(owner, GetPropertyText(name)) : nullptr;
  if (!target || target == owner)
    return false;
  if (PROPERTY* count = owner->GetProperties().Find(NUMBER_SHOTS))
    count->SetValue(TYPED_VALUE(static_cast<int32_t>(shots)));
  return owner->StartActivity(number, name);
}

// The activity's target text ("" without a target property).
std::string TargetText(const CHARACTER_ACTIVITY& activity)
{
  return GetPropertyText(activity.GetTargetProperty());
}

// Aims a behaviour at the text; with `restart` an active one is stopped
// first and it is started afterwards.
void AimBehaviour(CHARACTER* owner, int type, const std::string& target, bool restart)
{
  CHARACTER_BEHAVIOUR* behaviour = FindCharacterBehaviour(owner, type);
  if (!behaviour)
    return;
  if (restart && behaviour->GetActiveValue() != 0)
    behaviour->Stop();
  behaviour->SetTargetName(target.c_str());
  if (restart)
    behaviour->Start();
}

void StopBehaviour(CHARACTER* owner, int type)
{
  if (CHARACTER_BEHAVIOUR* behaviour = FindCharacterBehaviour(owner, type))
    behaviour->Stop();
}

// The character's own gun leaves the following world queries, so that the
// gun in the hand never blocks its holder's line of sight.
void ExcludeOwnWeapon(CHARACTER* owner)
{
  GAME_ENTITY* weapon = owner ? owner->GetWeapon() : nullptr;
  if (WORLD_ENTRY* entry = weapon ? weapon->GetWorldEntry() : nullptr)
    entry->ExcludeFromQueries();
}

// The gun is out of the holster and the draw is over.
bool IsGunReady(CHARACTER* owner)
{
  const auto* gun =
      dynamic_cast<CHARACTER_BEHAVIOUR_GUN_DRAWN*>(FindCharacterBehaviour(owner, CHARACTER_BEHAVIOUR_TYPE_GUN_DRAWN));
  return gun && gun->IsReady();
}
} // namespace

// ---- Seek and Destroy ----

CHARACTER_ACTIVITY_SEEK_AND_DESTROY::CHARACTER_ACTIVITY_SEEK_AND_DESTROY(CHARACTER* owner)
    : CHARACTER_ACTIVITY(owner, CHARACTER_ACTIVITY_NUMBER_SEEK_AND_DESTROY)
{
}

int CHARACTER_ACTIVITY_SEEK_AND_DESTROY::FillTargetChoices(PROPERTY* property)
{
  if (!property || property != m_TargetProperty)
    return 0;
  FillEntityChoices(property, m_Owner);
  return 1;
}

bool CHARACTER_ACTIVITY_SEEK_AND_DESTROY::AllowsWatching() const
{
  GAME_ENTITY* target = GetTargetEntity(*this);
  return m_Owner && target && m_Owner->CanSee(target, true, nullptr, nullptr);
}

bool CHARACTER_ACTIVITY_SEEK_AND_DESTROY::Initialise()
{
  if (!m_Owner)
    return false;
  SetTargetProperty(m_Owner->GetProperties().AddDefault(SEEK_TARGET, TYPED_VALUE(""), PROPERTY::HIDDEN, 0));
  if (!CHARACTER_ACTIVITY::Initialise())
    return false;
  const PROPERTY argument("Shooting Target Name", TYPED_VALUE(PLEASE_CHOOSE));
  RegisterCharacterMethod(m_Owner, m_Number, "Seek And Destroy", "%s seeks and destroys %s",
                          &CHARACTER_ACTIVITY_SEEK_AND_DESTROY::OnSeekAndDestroy, {&argument});
  return true;
}

bool CHARACTER_ACTIVITY_SEEK_AND_DESTROY::Update(float seconds)
{
  if (!CHARACTER_ACTIVITY::Update(seconds))
    return false;
  // Gone or switched off: back to what the character did before.
  if (!m_Target || !m_Target->IsActive() || m_Target == m_Owner)
    SetFinished(true);
  const bool finished = IsFinished();

  // With the gun out and the target in sight ahead he stands to shoot;
  // otherwise he walks on after it. (A drawn gun alone would halt him for
  // good: it stays out for as long as the target lasts, so a target out of
  // sight would never be reached.) The sight test clears the query
  // exclusions, so it comes first.
  GAME_ENTITY* target = GetTargetEntity(*this);
  const bool engaged = !finished && IsGunReady(m_Owner) && target && m_Owner->CanSee(target, true, nullptr, nullptr);

  ClearQueryExclusions();
  ExcludeOwnWeapon(m_Owner);

  // Walking, or a turn playing, is left only when it may be; once done,
  // the walk is left to the activity that follows.
  if (finished)
    return true;
  if (engaged)
  {
    if (!m_Owner->CanTurn())
    {
      m_Owner->OnTemporaryStop();
      SetFollowPath(m_Owner, false);
    }
  }
  else if (m_Owner->CanTurn())
  {
    SetFollowPath(m_Owner, true);
    m_Owner->OnStart();
  }
  return true;
}

bool CHARACTER_ACTIVITY_SEEK_AND_DESTROY::Start()
{
  if (!CHARACTER_ACTIVITY::Start())
    return false;
  RequestTargetRefresh();
  return true;
}

bool CHARACTER_ACTIVITY_SEEK_AND_DESTROY::Stop()
{
  if (!CHARACTER_ACTIVITY::Stop())
    return false;
  StopBehaviour(m_Owner, CHARACTER_BEHAVIOUR_TYPE_SHOOTING);
  StopBehaviour(m_Owner, CHARACTER_BEHAVIOUR_TYPE_WATCHING);
  return true;
}

bool CHARACTER_ACTIVITY_SEEK_AND_DESTROY::OnTargetChanged()
{
  const std::string target = TargetText(*this);
  AimBehaviour(m_Owner, CHARACTER_BEHAVIOUR_TYPE_WATCHING, target, true);
  AimBehaviour(m_Owner, CHARACTER_BEHAVIOUR_TYPE_SHOOTING, target, true);
  return WalkToTarget(m_Owner, m_TargetProperty, false);
}

bool CHARACTER_ACTIVITY_SEEK_AND_DESTROY::OnSeekAndDestroy(PROPERTY* name)
{
  // No limit: the character keeps firing while the target lasts.
  return StartCombat(m_Owner, m_Number, name, 0);
}

// ---- Turn and Shoot ----

CHARACTER_ACTIVITY_TURN_AND_SHOOT::CHARACTER_ACTIVITY_TURN_AND_SHOOT(CHARACTER* owner)
    : CHARACTER_ACTIVITY(owner, CHARACTER_ACTIVITY_NUMBER_TURN_AND_SHOOT)
{
}

CHARACTER_ACTIVITY_TURN_AND_SHOOT::~CHARACTER_ACTIVITY_TURN_AND_SHOOT()
{
  // The activities are remade without being stopped: an exact aim left in
  // place would be kept as the character's own by the next start.
  if (m_Running)
    RestoreInaccuracy();
}

int CHARACTER_ACTIVITY_TURN_AND_SHOOT::FillTargetChoices(PROPERTY* property)
{
  if (!property || property != m_TargetProperty)
    return 0;
  FillEntityChoices(property, m_Owner);
  return 1;
}

bool CHARACTER_ACTIVITY_TURN_AND_SHOOT::Initialise()
{
  if (!m_Owner)
    return false;
  SetTargetProperty(m_Owner->GetProperties().AddDefault(TURN_TARGET, TYPED_VALUE(""), PROPERTY::HIDDEN, 0));
  if (!CHARACTER_ACTIVITY::Initialise())
    return false;
  const PROPERTY argument("Shooting Target Name", TYPED_VALUE(PLEASE_CHOOSE));
  RegisterCharacterMethod(m_Owner, m_Number, "Turn and Shoot", "%s turns and shoots at %s",
                          &CHARACTER_ACTIVITY_TURN_AND_SHOOT::OnTurnAndShoot, {&argument});
  return true;
}

bool CHARACTER_ACTIVITY_TURN_AND_SHOOT::Update(float seconds)
{
  if (!CHARACTER_ACTIVITY::Update(seconds))
    return false;
  GAME_ENTITY* target = GetTargetEntity(*this);
  // A target that has left the game (or is the character) ends the activity
  // too: waiting for it would hold the gun out, exact, for good.
  bool done = !target || target == m_Owner || !target->IsActive() ||
              !m_Owner->CanSee(target, false, nullptr, nullptr);
  if (!done)
  {
    CHARACTER_BEHAVIOUR* shooting = FindCharacterBehaviour(m_Owner, CHARACTER_BEHAVIOUR_TYPE_SHOOTING);
    done = !shooting || shooting->GetActiveValue() == 0;
  }
  // After the sight test, which clears the exclusions.
  ExcludeOwnWeapon(m_Owner);
  // Straight to idling: this stops the activity, which is not resumed later.
  if (done)
    m_Owner->SetCurrentActivity(CHARACTER_ACTIVITY_NUMBER_IDLE);
  return true;
}

bool CHARACTER_ACTIVITY_TURN_AND_SHOOT::Start()
{
  if (!m_Owner || !CHARACTER_ACTIVITY::Start())
    return false;
  RequestTargetRefresh();
  m_Owner->OnTemporaryStop();
  const std::string target = TargetText(*this);
  AimBehaviour(m_Owner, CHARACTER_BEHAVIOUR_TYPE_WATCHING, target, false);
  if (CHARACTER_BEHAVIOUR* watching = FindCharacterBehaviour(m_Owner, CHARACTER_BEHAVIOUR_TYPE_WATCHING))
    watching->Start();

  // The character's own inaccuracy is kept and the shot made exact. An
  // existing declaration keeps its flags (the gun hides it).
  m_SavedInaccuracy = DEFAULT_INACCURACY;
  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  PROPERTY* inaccuracy = properties.Find(SHOT_INACCURACY);
  if (!inaccuracy)
    inaccuracy = properties.AddDefault(SHOT_INACCURACY, TYPED_VALUE(DEFAULT_INACCURACY), 0, 0);
  if (inaccuracy)
  {
    const float held = inaccuracy->GetValue().AsFloat();
    if (std::isfinite(held))
      m_SavedInaccuracy = held;
    inaccuracy->SetValue(TYPED_VALUE(0.0f));
  }

  AimBehaviour(m_Owner, CHARACTER_BEHAVIOUR_TYPE_SHOOTING, target, false);
  if (CHARACTER_BEHAVIOUR* shooting = FindCharacterBehaviour(m_Owner, CHARACTER_BEHAVIOUR_TYPE_SHOOTING))
    shooting->Start();
  return true;
}

bool CHARACTER_ACTIVITY_TURN_AND_SHOOT::Stop()
{
  if (!CHARACTER_ACTIVITY::Stop())
    return false;
  StopBehaviour(m_Owner, CHARACTER_BEHAVIOUR_TYPE_SHOOTING);
  StopBehaviour(m_Owner, CHARACTER_BEHAVIOUR_TYPE_WATCHING);
  RestoreInaccuracy();
  return true;
}

bool CHARACTER_ACTIVITY_TURN_AND_SHOOT::OnTargetChanged()
{
  const std::string target = TargetText(*this);
  AimBehaviour(m_Owner, CHARACTER_BEHAVIOUR_TYPE_WATCHING, target, false);
  AimBehaviour(m_Owner, CHARACTER_BEHAVIOUR_TYPE_SHOOTING, target, false);
  return true;
}

bool CHARACTER_ACTIVITY_TURN_AND_SHOOT::OnTurnAndShoot(PROPERTY* name)
{
  return StartCombat(m_Owner, m_Number, name, 1);
}

void CHARACTER_ACTIVITY_TURN_AND_SHOOT::RestoreInaccuracy()
{
  PROPERTY* inaccuracy = m_Owner ? m_Owner->GetProperties().Find(SHOT_INACCURACY) : nullptr;
  if (inaccuracy)
    inaccuracy->SetValue(TYPED_VALUE(m_SavedInaccuracy));
}
