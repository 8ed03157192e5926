// CHARACTER_BEHAVIOUR_SHOOTING: firing the character's own weapon at its
// target while the target is in sight, ahead and on the barrel's line.
#include "characters/shooting_behaviour.h"

#include <cmath>
#include <string>

#include "app/app_frame.h"
#include "characters/body_adjust_nodes.h"
#include "characters/character.h"
#include "characters/character_rule_method.h"
#include "characters/gun_drawn_behaviour.h"
#include "game/choice_lists.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "objects/controller.h"
#include "objects/pickup.h"
#include "objects/weapon_controller.h"
#include "render/renderer.h"
#include "scene/geometry.h"
#include "scene/scene_node.h"
#include "world/world_entry.h"

namespace
{
constexpr const char* SHOTS_PROPERTY = "Number Shots";
// The aim sphere: 1.5 x the inaccuracy per metre of distance, plus 0.1 m.
constexpr float AIM_SPREAD = 1.5f;
constexpr float AIM_MARGIN = 0.1f;

// Keeps the weapon's entry out of world queries for its lifetime.
class WEAPON_EXCLUSION
{
public:
  // A null weapon, or one without a world entry, leaves m_Entry null, and the guard then does
  // nothing.
  explicit WEAPON_EXCLUSION(GAME_ENTITY* weapon) : m_Entry(weapon ? weapon->GetWorldEntry() : nullptr)
  {
    Exclude();
  }
  ~WEAPON_EXCLUSION()
  {
    // The entry may already have been included again by a sight test, so its state is checked
    // first.
    if (m_Entry && m_Entry->IsExcludedFromQueries())
      m_Entry->IncludeInQueries();
  }
  // A copy's destructor would include the entry while the first guard still needs it left out.
  WEAPON_EXCLUSION(const WEAPON_EXCLUSION&) = delete;
  WEAPON_EXCLUSION& operator=(const WEAPON_EXCLUSION&) = delete;
  // Sight tests clear every exclusion: this puts the weapon's back.
  void Exclude()
  {
    if (m_Entry && !m_Entry->IsExcludedFromQueries())
      m_Entry->ExcludeFromQueries();
  }

private:
  WORLD_ENTRY* m_Entry;
};
} // namespace

CHARACTER_BEHAVIOUR_SHOOTING::CHARACTER_BEHAVIOUR_SHOOTING(CHARACTER* owner)
    : CHARACTER_BEHAVIOUR(owner, CHARACTER_BEHAVIOUR_TYPE_SHOOTING)
{
}

CHARACTER_BEHAVIOUR_SHOOTING::~CHARACTER_BEHAVIOUR_SHOOTING()
{
  // Removes the registration so that the property cannot call back into a destroyed behaviour. If
  // the property went first, OnPropertyDestroyCallback has already cleared the pointer.
  if (m_ShotsProperty)
    m_ShotsProperty->RemoveCallback(this);
}

bool CHARACTER_BEHAVIOUR_SHOOTING::Initialise()
{
  if (!CHARACTER_BEHAVIOUR::Initialise())
    return false;
  m_Weapon = m_Owner->GetWeapon();
  if (!m_Weapon)
  {
    APP_FRAME::ReportError("%s", "Character does not have a weapon");
    return false;
  }
  // Needs m_Weapon set above, since the lookup goes through GetLiveWeapon. It also fails for a
  // weapon that is not a PICKUP.
  if (!GetWeaponController())
  {
    APP_FRAME::ReportError("%s", "Character's weapon does not have a controller");
    return false;
  }
  m_AudioController = m_Weapon->FindController(CONTROLLER_AUDIO);
  if (!m_AudioController)
  {
    APP_FRAME::ReportError("%s", "Character's weapon does not have an audio controller");
    return false;
  }
  SCENE_NODE* skeleton = m_Owner->GetModel();
  // A missing model ends in the hand error below, so the arm root search can rely on a non-null
  // skeleton.
  m_HandBone = skeleton ? FindNodeByName(skeleton, CHARACTER_BEHAVIOUR_GUN_DRAWN::HAND_BONE) : nullptr;
  if (!m_HandBone)
  {
    APP_FRAME::ReportError("%s", "Character does not appear to have a right hand");
    return false;
  }
  m_ArmRootBone = FindNodeByName(skeleton, CHARACTER_BEHAVIOUR_GUN_DRAWN::ARM_ROOT_BONE);
  if (!m_ArmRootBone)
  {
    APP_FRAME::ReportError("%s", "Character does not appear to have a right arm root");
    return false;
  }
  // The default is one shot; Update reads 0 as no limit.
  PROPERTY* shots = m_Owner->GetProperties().AddDefault(SHOTS_PROPERTY, TYPED_VALUE(int32_t(1)), PROPERTY::HIDDEN);
  if (!shots)
  {
    ReportMissingProperty();
    return false;
  }
  // When Initialise runs again with the same property, the callback is not added twice; with
  // another property it moves over.
  if (m_ShotsProperty != shots)
  {
    if (m_ShotsProperty)
      m_ShotsProperty->RemoveCallback(this);
    m_ShotsProperty = shots;
    // Only to learn when it goes.
    shots->AddCallback(this);
  }

  PROPERTY entityName("Entity Name", TYPED_VALUE(PLEASE_CHOOSE));
  RegisterCharacterMethod(m_Owner, m_Type, "Shoot", "%s starts shooting %s", &CHARACTER_BEHAVIOUR_SHOOTING::OnShoot,
                          {&entityName}, OBJECT_METHOD::HIDDEN_MARK);
  RegisterCharacterMethod(m_Owner, m_Type, "Stop Shooting", "%s stops shooting %s",
                          &CHARACTER_BEHAVIOUR_SHOOTING::OnStopShooting, {}, OBJECT_METHOD::HIDDEN_MARK);
  // The behaviour can already be marked active here, and Start is still needed to zero the shot
  // count and start the gun-drawn behaviour.
  if (GetActiveValue() != 0)
    Start();
  return true;
}

int CHARACTER_BEHAVIOUR_SHOOTING::OnPropertyDestroyCallback(PROPERTY* property)
{
  // From here on Update falls back to one shot and the destructor has nothing to unregister.
  if (property == m_ShotsProperty)
    m_ShotsProperty = nullptr;
  return CHARACTER_BEHAVIOUR::OnPropertyDestroyCallback(property);
}

// Compares the stored pointer without dereferencing it, because the weapon it names may no longer
// exist.
GAME_ENTITY* CHARACTER_BEHAVIOUR_SHOOTING::GetLiveWeapon() const
{
  // The character may have been armed anew since: the old weapon is gone.
  return m_Owner && m_Weapon && m_Owner->GetWeapon() == m_Weapon ? m_Weapon : nullptr;
}

WEAPON_CONTROLLER* CHARACTER_BEHAVIOUR_SHOOTING::GetWeaponController() const
{
  // Asked of the weapon each time: a weapon the character no longer holds,
  // or its controller, may be gone.
  auto* pickup = dynamic_cast<PICKUP*>(GetLiveWeapon());
  return pickup ? pickup->GetWeaponController() : nullptr;
}

// A missing or empty name, or one the game cannot find, stops the shooting in progress; the result
// then tells whether it was active. The target name is replaced in either case.
int CHARACTER_BEHAVIOUR_SHOOTING::OnShoot(PROPERTY* name)
{
  SetTargetName(name ? name->GetValue().AsText().c_str() : "");
  GAME* game = m_Owner ? m_Owner->GetGame() : nullptr;
  const std::string text = name ? name->GetValue().AsText() : std::string();
  if (!name || text.empty() || !game || !game->FindWorldObject(text.c_str()))
    return Stop() ? 1 : 0;
  // Each order resets the count to one shot, so a rule that wants more must set the property after
  // this call. Starting by another route keeps the property's value.
  if (m_ShotsProperty)
    m_ShotsProperty->SetValue(TYPED_VALUE(int32_t(1)));
  return Start() ? 1 : 0;
}

bool CHARACTER_BEHAVIOUR_SHOOTING::Start()
{
  CHARACTER_BEHAVIOUR::Start();
  m_ShotCount = 0;
  if (CHARACTER_BEHAVIOUR* gun = FindCharacterBehaviour(m_Owner, CHARACTER_BEHAVIOUR_TYPE_GUN_DRAWN))
    return gun->Start();
  return true;
}

bool CHARACTER_BEHAVIOUR_SHOOTING::Stop()
{
  // Also when a rule cleared "%s Active" itself: the shot goes either way.
  const bool wasActive = CHARACTER_BEHAVIOUR::Stop();
  if (WEAPON_CONTROLLER* controller = GetWeaponController())
    controller->SetShotState(0);
  return wasActive;
}

// A non-finite value becomes 0, which shrinks the aim sphere to its bare margin. Negative values
// pass through, and IsAimOnTarget rejects the radius if it ends up at zero or below.
float CHARACTER_BEHAVIOUR_SHOOTING::GetInaccuracy() const
{
  const PROPERTY* property = m_Owner ? m_Owner->GetProperties().Find(CHARACTER_BEHAVIOUR_GUN_DRAWN::INACCURACY) : nullptr;
  if (!property)
    return DEFAULT_INACCURACY;
  const float value = property->GetValue().AsFloat();
  return std::isfinite(value) ? value : 0.0f;
}

SCENE_NODE* CHARACTER_BEHAVIOUR_SHOOTING::RefreshMuzzle() const
{
  WEAPON_CONTROLLER* controller = GetWeaponController();
  SCENE_NODE* emitter = controller ? controller->GetEmitter() : nullptr;
  // Ancestors may have moved since the matrices were last computed, so the refresh begins at the
  // root. Callers read the emitter's world matrix straight afterwards.
  if (emitter)
    RefreshWorldTransformFromRoot(emitter, g_Renderer);
  return emitter;
}

// Measures the angle between the owner's forward row and the line from the arm root to the target,
// height included. A larger dot means a smaller angle; a non-finite one counts as not ahead.
bool CHARACTER_BEHAVIOUR_SHOOTING::IsAhead(GAME_ENTITY* target) const
{
  if (!target || !m_Owner || !m_ArmRootBone)
    return false;
  RefreshWorldTransformFromRoot(m_ArmRootBone, g_Renderer);
  VECTOR3 d = target->GetPosition() - m_ArmRootBone->GetWorldPosition();
  d.Normalise();
  const float dot = DotProduct(d, m_Owner->GetTransform().GetRow(2));
  return std::isfinite(dot) && dot > AHEAD_COSINE;
}

bool CHARACTER_BEHAVIOUR_SHOOTING::IsAimOnTarget(GAME_ENTITY* target) const
{
  SCENE_NODE* emitter = RefreshMuzzle();
  if (!target || !emitter)
    return false;
  const float i = GetInaccuracy();
  const MATRIX& muzzle = emitter->m_WorldMatrix;
  const VECTOR3 s = muzzle.GetTranslation();
  VECTOR3 t = target->GetPosition();
  // The aim centre sits as high above the target's origin as the muzzle
  // is mounted above the gun's.
  VECTOR3 scale;
  // Only the x factor is used below, so the scale is taken as uniform.
  muzzle.GetScale(scale);
  const float parentHeight = emitter->GetParent() ? emitter->GetParent()->m_Position.y : 0.0f;
  t.y -= (emitter->m_Position.y + parentHeight) * scale.x;
  // The barrel points along the negative of row 1, the same direction Update hands to the sight
  // test.
  const VECTOR3 f = s - muzzle.GetRow(1) * AIM_LINE_LENGTH;
  const VECTOR3 between = t - s;
  // With an inaccuracy of 0.02 and a target 10 m away, the radius is 10 * 0.02 * 1.5 + 0.1 = 0.4
  // m.
  const float r = std::sqrt(DotProduct(between, between)) * i * AIM_SPREAD + AIM_MARGIN;
  if (!IsFinite(s) || !IsFinite(t) || !IsFinite(f) || !std::isfinite(r) || r <= 0.0f)
    return false;
  POINT_LIST points;
  return IntersectSegmentSphere(s, f, t, r, points);
}

int CHARACTER_BEHAVIOUR_SHOOTING::Update(float seconds)
{
  // An idle behaviour asks nothing of its target and weapon: the casts
  // through their bases cost more than the rest of an idle update.
  if (CHARACTER_BEHAVIOUR::Update(seconds) == 0)
    return 0;
  GAME_ENTITY* target = AsEntity(m_Target);
  GAME_ENTITY* weapon = GetLiveWeapon();
  WEAPON_CONTROLLER* controller = target && weapon ? GetWeaponController() : nullptr;
  // The behaviour stays active without a target or live weapon, so shooting can resume once both
  // are back.
  if (!controller)
    return 0;

  const int n = m_ShotsProperty ? m_ShotsProperty->GetValue().AsInt() : 1;
  // With n = 3, the third shot brings the count to 3, but stopping waits until the shot state
  // leaves 1, because Stop resets that state and would cut the shot short.
  if (n != 0 && m_ShotCount >= n && controller->GetShotState() != 1)
  {
    Stop();
    return 0;
  }

  auto* gun = dynamic_cast<CHARACTER_BEHAVIOUR_GUN_DRAWN*>(
      FindCharacterBehaviour(m_Owner, CHARACTER_BEHAVIOUR_TYPE_GUN_DRAWN));
  // Until the gun is ready, neither the weapon nor its audio controller is updated from here.
  if (gun && !gun->IsReady())
    return 0;

  {
    // The sight test starts at the muzzle, where the character's own weapon could block it. The
    // exclusion also covers the weapon's update and ends with this block.
    WEAPON_EXCLUSION excluded(weapon);
    SCENE_NODE* emitter = RefreshMuzzle();
    if (emitter && (n == 0 || m_ShotCount < n))
    {
      const VECTOR3 muzzle = emitter->GetWorldPosition();
      const VECTOR3 direction = emitter->m_WorldMatrix.GetRow(1) * -1.0f;
      const bool visible = m_Owner->CanSee(target, true, &muzzle, &direction);
      excluded.Exclude();
      // Fire comes last because it acts on the weapon; a refused shot is not counted.
      if (visible && IsAhead(target) && IsAimOnTarget(target) && controller->Fire())
      {
        ++m_ShotCount;
        if (gun)
          gun->RandomiseAimOffset();
      }
    }
    excluded.Exclude();
    // Runs even when nothing was fired, so a shot already under way keeps advancing.
    controller->Update(seconds);
  }
  // The controller stored by Initialise is used only while the weapon still reports the same one.
  if (m_AudioController && weapon->FindController(CONTROLLER_AUDIO) == m_AudioController)
    m_AudioController->Update(seconds);

  // Checked last, so the weapon and audio still get this frame's update before the stop.
  if (!target->IsActive())
  {
    Stop();
    return 0;
  }
  return 1;
}
