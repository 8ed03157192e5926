// CHARACTER_BEHAVIOUR: the base of the switchable abilities and their factory.
#include "characters/character_behaviour.h"

#include <string>
#include <utility>

#include "app/app_frame.h"
#include "characters/animating_behaviour.h"
#include "characters/character.h"
#include "characters/grasping_behaviour.h"
#include "characters/gun_drawn_behaviour.h"
#include "characters/shooting_behaviour.h"
#include "characters/watching_behaviour.h"
#include "core/diagnostics.h"
#include "game/game.h"

namespace
{
// Builds the behaviour for a type number and keeps it in step with two properties of its owner:
// one switches it on and off, the other names its target. Initialise declares both and registers
// for their changes. An outside write to the active property calls Start or Stop, whose own writes
// run under m_Guard so that the callback does not loop. A write to the target property looks the
// name up in the game, and the object is kept only if the name reference is bound to it too.
// Update retries a name that has not resolved yet.
constexpr const char* BEHAVIOUR_TYPE_NAMES[CHARACTER_BEHAVIOUR_COUNT] = {"Watching", "Gun Drawn", "Shooting",
                                                                        "Animating", "Grasping"};

// Handed out by reference so that SetCharacterBehaviourMaker can swap the content. An empty maker
// tests false, which selects the built behaviours.
CHARACTER_BEHAVIOUR_MAKER& BehaviourMaker()
{
  static CHARACTER_BEHAVIOUR_MAKER maker;
  return maker;
}

std::string PropertyName(int type, const char* suffix)
{
  // The suffix brings its own space: type 1 with " Active" gives "Gun Drawn Active". An unknown
  // type would leave the bare suffix, which is why Initialise refuses such types first.
  const char* name = GetBehaviourTypeName(type);
  return std::string(name ? name : "") + suffix;
}
} // namespace

const char* GetBehaviourTypeName(int type)
{
  return type >= 0 && type < CHARACTER_BEHAVIOUR_COUNT ? BEHAVIOUR_TYPE_NAMES[type] : nullptr;
}

std::unique_ptr<CHARACTER_BEHAVIOUR> CreateCharacterBehaviour(CHARACTER* owner, int type)
{
  // Tested ahead of the maker, which can therefore rely on an owner and a type within range.
  if (!owner || type < 0 || type >= CHARACTER_BEHAVIOUR_COUNT)
    return nullptr;
  // A maker a test put in place wins.
  if (BehaviourMaker())
    return BehaviourMaker()(owner, type);
  switch (type)
  {
  case CHARACTER_BEHAVIOUR_TYPE_WATCHING:
    return std::make_unique<CHARACTER_BEHAVIOUR_WATCHING>(owner);
  case CHARACTER_BEHAVIOUR_TYPE_GUN_DRAWN:
    return std::make_unique<CHARACTER_BEHAVIOUR_GUN_DRAWN>(owner);
  case CHARACTER_BEHAVIOUR_TYPE_SHOOTING:
    return std::make_unique<CHARACTER_BEHAVIOUR_SHOOTING>(owner);
  case CHARACTER_BEHAVIOUR_TYPE_ANIMATING:
    return std::make_unique<CHARACTER_BEHAVIOUR_ANIMATING>(owner);
  case CHARACTER_BEHAVIOUR_TYPE_GRASPING:
    return std::make_unique<CHARACTER_BEHAVIOUR_GRASPING>(owner);
  default:
    break;
  }
  return nullptr;
}

CHARACTER_BEHAVIOUR_MAKER SetCharacterBehaviourMaker(CHARACTER_BEHAVIOUR_MAKER maker)
{
  CHARACTER_BEHAVIOUR_MAKER previous = std::move(BehaviourMaker());
  BehaviourMaker() = std::move(maker);
  return previous;
}

METHOD_TABLE* GetCharacterMethodTable(CHARACTER* owner)
{
  return owner ? &owner->GetMethodTable() : nullptr;
}

CHARACTER_BEHAVIOUR* FindCharacterBehaviour(CHARACTER* owner, int type)
{
  return owner ? owner->GetBehaviour(type) : nullptr;
}

void CHARACTER_BEHAVIOUR::REFERENCE_OWNER::OnReferenceBound(NAME_REFERENCE* reference)
{
  // A rebind of the same name (the reference re-resolves on every change)
  // takes the target back.
  if (!m_Behaviour || !reference)
    return;
  // The name is looked up afresh and compared with the bound object, so the target is not taken
  // when the game and the reference disagree.
  GAME_OBJECT* found = m_Behaviour->LookUpTarget();
  if (found && reference->GetObject() == found)
    m_Behaviour->m_Target = found;
}

void CHARACTER_BEHAVIOUR::REFERENCE_OWNER::OnReferenceUnbound(NAME_REFERENCE* reference)
{
  (void)reference;
  // The virtual call passes the old pointer while m_Target still holds it, so a derived behaviour
  // can recognise and drop its own copies.
  if (m_Behaviour && m_Behaviour->m_Target)
    m_Behaviour->OnTargetLost(m_Behaviour->m_Target);
}

OBJECT_DIRECTORY* CHARACTER_BEHAVIOUR::REFERENCE_OWNER::GetDirectory()
{
  CHARACTER* owner = m_Behaviour ? m_Behaviour->m_Owner : nullptr;
  return owner ? owner->GetDirectory() : nullptr;
}

CHARACTER_BEHAVIOUR::CHARACTER_BEHAVIOUR(CHARACTER* owner, int type) : m_Type(type), m_Owner(owner) {}

CHARACTER_BEHAVIOUR::~CHARACTER_BEHAVIOUR()
{
  // Both pointers are nulled when their property is destroyed first, so no callback is removed
  // from a dead property.
  if (m_ActiveProperty)
    m_ActiveProperty->RemoveCallback(this);
  if (m_TargetProperty)
    m_TargetProperty->RemoveCallback(this);
}

bool CHARACTER_BEHAVIOUR::Initialise()
{
  if (!m_Owner || !GetBehaviourTypeName(m_Type))
    return false;
  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  PROPERTY* active = properties.AddDefault(PropertyName(m_Type, " Active").c_str(), TYPED_VALUE(false),
                                           PROPERTY::HIDDEN);
  if (!active)
  {
    ReportMissingProperty();
    return false;
  }
  // Initialise may run again: the same property keeps its single registration, and a different one
  // takes it over from the old.
  if (m_ActiveProperty != active)
  {
    if (m_ActiveProperty)
      m_ActiveProperty->RemoveCallback(this);
    m_ActiveProperty = active;
    active->AddCallback(this);
  }
  PROPERTY* target = properties.AddDefault(PropertyName(m_Type, " Target").c_str(), TYPED_VALUE(""),
                                           PROPERTY::HIDDEN);
  if (!target)
  {
    ReportMissingProperty();
    return false;
  }
  if (m_TargetProperty != target)
  {
    if (m_TargetProperty)
      m_TargetProperty->RemoveCallback(this);
    m_TargetProperty = target;
    target->AddCallback(this);
    // Without a live directory the reference waits for the name.
    m_TargetReference.Attach(target);
  }
  // Takes up a name the property already holds; later writes come through the change callback. An
  // active value that is already true starts nothing here.
  m_Target = ResolveTarget();
  return true;
}

int CHARACTER_BEHAVIOUR::OnPropertyChangeCallback(PROPERTY* property)
{
  if (!property)
    return 0;
  if (property == m_ActiveProperty)
  {
    // The behaviour's own Start and Stop write the value: no re-entry.
    if (m_Guard)
      return 1;
    // The new value is already in the property at this point. Start writes true once more, and the
    // nested callback ends at the guard.
    if (property->GetValue().AsBool())
      Start();
    else
      Stop();
    return 0;
  }
  // An empty name, or one that finds nothing, clears the target.
  if (property == m_TargetProperty)
    m_Target = ResolveTarget();
  return 0;
}

int CHARACTER_BEHAVIOUR::OnPropertyDestroyCallback(PROPERTY* property)
{
  if (property == m_ActiveProperty)
    m_ActiveProperty = nullptr;
  if (property == m_TargetProperty)
  {
    m_TargetProperty = nullptr;
    m_Target = nullptr;
  }
  return 0;
}

int CHARACTER_BEHAVIOUR::Update(float seconds)
{
  (void)seconds;
  // The named object may enter the game after the name was written, so the lookup is repeated
  // until it succeeds. An empty name costs no lookup.
  if (!m_Target && m_TargetProperty)
  {
    const char* name = m_TargetProperty->GetValue().GetText();
    if (name && name[0])
      m_Target = ResolveTarget();
  }
  return GetActiveValue();
}

bool CHARACTER_BEHAVIOUR::Start()
{
  WriteActive(true);
  return true;
}

bool CHARACTER_BEHAVIOUR::Stop()
{
  // When the property was switched off from outside, the value is already 0 here, so this answers
  // false although the behaviour was on before.
  if (GetActiveValue() == 0)
    return false;
  WriteActive(false);
  return true;
}

GAME_OBJECT* CHARACTER_BEHAVIOUR::ResolveTarget()
{
  GAME_OBJECT* found = LookUpTarget();
  if (!found)
    return nullptr;
  // Only an object the reference is bound to is kept: its deletion unbinds
  // the reference, which drops the pointer.
  if (m_TargetReference.GetObject() != found)
    m_TargetReference.Resolve();
  // If the reference cannot bind, the answer is null even though the game found the object; Update
  // then tries again.
  return m_TargetReference.GetObject() == found ? found : nullptr;
}

void CHARACTER_BEHAVIOUR::OnTargetLost(GAME_OBJECT* lost)
{
  // A notice about an earlier object leaves a newer target alone.
  if (m_Target == lost)
    m_Target = nullptr;
}

void CHARACTER_BEHAVIOUR::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  (void)names;
  (void)sources;
}

int CHARACTER_BEHAVIOUR::StartOnTargetName(PROPERTY* name)
{
  if (!name)
    return Stop() ? 1 : 0;
  // Copied first, so the text stays valid even if the caller passes the target property itself,
  // which is written next.
  const std::string text = name->GetValue().AsText();
  SetTargetName(text.c_str());
  // SetTargetName has already run the change callback, so m_Target shows whether the new name
  // resolved. A name that did not resolve stops a running behaviour.
  if (m_Target)
    return Start() ? 1 : 0;
  return Stop() ? 1 : 0;
}

void CHARACTER_BEHAVIOUR::SetTargetName(const char* name)
{
  if (m_TargetProperty)
    m_TargetProperty->SetValue(TYPED_VALUE(name ? name : ""));
}

int CHARACTER_BEHAVIOUR::GetActiveValue() const
{
  return m_ActiveProperty ? m_ActiveProperty->GetValue().AsInt() : 0;
}

void CHARACTER_BEHAVIOUR::WriteActive(bool active)
{
  if (!m_ActiveProperty)
    return;
  // The former value is restored rather than false. If a write happens inside another, the inner
  // one puts back true and the outer one stays guarded until it ends.
  const bool outer = m_Guard;
  m_Guard = true;
  m_ActiveProperty->SetValue(TYPED_VALUE(active));
  m_Guard = outer;
}

GAME_OBJECT* CHARACTER_BEHAVIOUR::LookUpTarget() const
{
  // Before Initialise, or while the owner is in no game, there is nothing to search and the target
  // stays null.
  if (!m_Owner || !m_TargetProperty || !m_Owner->GetGame())
    return nullptr;
  const char* name = m_TargetProperty->GetValue().GetText();
  return name && name[0] ? m_Owner->GetGame()->FindWorldObject(name) : nullptr;
}
