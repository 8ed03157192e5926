/*
 * Runs game rules: a rule tests a condition on objects or a zone and, when it holds, calls methods
 * on the entities its effects name. Initialise declares the properties, builds the effects from
 * them and starts watching for changes, and must succeed before the rule is updated. Update then
 * counts down a pending delay or evaluates the condition, and Fire spends a use and invokes the
 * effects. The settings live in properties, while the per-frame code works from resolved copies;
 * OnPropertyChangeCallback marks those copies stale and ResolveCause and ResolveFlags refill them
 * when next needed.
 */
#include "game/rule.h"

#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <strings.h>

#include "app/app_frame.h"
#include "characters/anim_clip.h"
#include "characters/grasp_action.h"
#include "core/diagnostics.h"
#include "core/path_utils.h"
#include "core/property.h"
#include "core/random.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/group.h"
#include "game/palette_entry.h"

namespace
{
// The position is the cause type: ResolveCause turns a text into its index here and
// GetCauseTypeName goes the other way. The order therefore has to follow the CAUSE_ constants,
// with "Attribute On Object" last.
constexpr const char* CAUSE_TYPE_NAMES[] = {"Specific Entity",   "Any Entity",         "Any Pickup",
                                            "Any Character",     "Attribute In Zone",  "Attribute On Object"};
constexpr const char* OWNED_BY = "Owned By ";
// The length of OWNED_BY with its trailing space. The two must change together, or the owner's
// name is cut at the wrong place.
constexpr size_t OWNED_BY_LENGTH = 9;
// This is 1/32767, so a random draw of 32767 scales to 1 and a draw of 0 to 0.
constexpr float RAND_SCALE = 3.0518509e-05f;
constexpr int SPEAKING_MEDIA = 2;

GAME_OBJECT* AsGameObject(VASK_OBJECT* object)
{
  return dynamic_cast<GAME_OBJECT*>(object);
}

void SetHidden(PROPERTY* property, bool hidden)
{
  if (!property)
    return;
  // Just the HIDDEN bit changes; the property's other flags are written back as they were.
  uint32_t flags = property->GetFlags();
  property->SetFlags(hidden ? flags | PROPERTY::HIDDEN : flags & ~PROPERTY::HIDDEN);
}
} // namespace

// ---------------------------------------------------------------- RULE_EFFECT

RULE_EFFECT::RULE_EFFECT(RULE* rule, PROPERTY* entity, PROPERTY* method, PROPERTY* parameter, PROPERTY* parameter2)
    : m_Rule(rule), m_Entity(entity), m_Method(method), m_Parameter(parameter), m_Parameter2(parameter2),
      m_EntityReference(this), m_ParameterReference(this), m_Parameter2Reference(this)
{
  m_EntityReference.Attach(entity);
  // A parameter that names an object follows its renames.
  if (parameter && parameter->GetValueKind() == VTYPE_STRING)
    m_ParameterReference.Attach(parameter);
  if (parameter2 && parameter2->GetValueKind() == VTYPE_STRING)
    m_Parameter2Reference.Attach(parameter2);
}

OBJECT_DIRECTORY* RULE_EFFECT::GetDirectory()
{
  return m_Rule ? m_Rule->GetDirectory() : nullptr;
}

const char* RULE_EFFECT::GetMethodName() const
{
  return PropertyCText(m_Method);
}

const char* RULE_EFFECT::GetEntityName() const
{
  return PropertyCText(m_Entity);
}

GAME_OBJECT* RULE_EFFECT::GetEntity() const
{
  return AsGameObject(m_EntityReference.GetObject());
}

// The entity is resolved at the moment of the call. When the name leads to no game object nothing
// is invoked and the result is 0.
int RULE_EFFECT::Invoke()
{
  GAME_OBJECT* entity = GetEntity();
  if (!entity)
    return 0;
  return entity->GetMethods().Invoke(GetMethodName(), m_Parameter, m_Parameter2);
}

GAME_OBJECT* RULE_EFFECT::GetSpeaker(GAME_OBJECT* asking) const
{
  GAME_OBJECT* entity = GetEntity();
  if (!entity || !m_Rule)
    return nullptr;
  const char* parameter = m_Parameter ? m_Parameter->GetValue().GetText() : nullptr;
  if (entity == asking)
  {
    if (std::strcmp(GetMethodName(), "Say") != 0 || !parameter || !parameter[0] || !m_Rule->GetGame())
      return nullptr;
    GAME_OBJECT* media = m_Rule->GetGame()->FindObject(parameter);
    return media && media->GetMediaType() == SPEAKING_MEDIA ? media : nullptr;
  }
  const char* askingName = asking ? asking->GetRegisteredName() : nullptr;
  // The method name must match exactly, while the speaker's name is compared without regard to
  // case.
  if (entity->GetMediaType() == SPEAKING_MEDIA && std::strcmp(GetMethodName(), "Say By") == 0 && parameter &&
      parameter[0] && askingName && strcasecmp(parameter, askingName) == 0)
    return entity;
  return nullptr;
}

// ----------------------------------------------------------------------- RULE

RULE::RULE(GAME* game)
    : GAME_OBJECT(game), m_ZoneReference(this), m_CauseReference(this), m_OwnerName("Owner", TYPED_VALUE("")),
      m_OwnerReference(this)
{
}

RULE::~RULE()
{
  // The effects point back to this rule, so they are destroyed while its members still exist.
  m_Effects.DeleteAll();
  m_OwnerName.RemoveCallback(this);
}

const char* RULE::GetCauseTypeName(int type)
{
  return type >= 0 && type <= CAUSE_ATTRIBUTE_ON_OBJECT ? CAUSE_TYPE_NAMES[type] : nullptr;
}

const char* RULE::GetName() const
{
  return PropertyCText(m_Description);
}

const char* RULE::GetOwnerName() const
{
  return PropertyCText(&m_OwnerName);
}

bool RULE::Initialise()
{
  PROPERTY_MANAGER& properties = GetProperties();
  constexpr uint32_t HIDDEN = PROPERTY::HIDDEN;
  // "Name" is declared ahead of the base initialisation, so it is already in the set when the base
  // class runs.
  if (!properties.AddDefault("Name", TYPED_VALUE("Rule 1"), HIDDEN))
  {
    APP_FRAME::ReportError("RULE::Initialise error: Couldn't init property %s", "Name");
    return false;
  }
  if (!GAME_OBJECT::Initialise())
    return false;

  // The class's properties past "Name" and "Active", declared once: the
  // rule's own, kept by the rule, then its first effect's.
  struct DECLARATION
  {
    const char* m_Name;
    TYPED_VALUE m_Value;
    PROPERTY* RULE::*m_Kept;
  };
  // Each row ties a property name and its default to the member that keeps the pointer. The row
  // number is also the index into `taken` below, so a new kept property needs just a new row here.
  static const DECLARATION declarations[] = {
      {"Description", TYPED_VALUE(""), &RULE::m_Description},
      {"Type", TYPED_VALUE("N/A"), &RULE::m_Type},
      {"TriggerOnceOnly", TYPED_VALUE(false), &RULE::m_TriggerOnceOnly},
      {"Triggered", TYPED_VALUE(false), &RULE::m_Triggered},
      {"ResetWhenNoLongerTrue", TYPED_VALUE(true), &RULE::m_ResetWhenNoLongerTrue},
      {"Negate Condition", TYPED_VALUE(false), &RULE::m_NegateCondition},
      {"Minimum Delay", TYPED_VALUE(0.0f), &RULE::m_MinimumDelay},
      {"Maximum Delay", TYPED_VALUE(0.0f), &RULE::m_MaximumDelay},
      {"Trigger Zone", TYPED_VALUE("Please choose..."), &RULE::m_TriggerZone},
      {"Cause Entity", TYPED_VALUE("Please choose..."), &RULE::m_CauseEntity},
      {"Cause Property", TYPED_VALUE("N/A"), &RULE::m_CauseProperty},
      {"Property Comparison", TYPED_VALUE("N/A"), &RULE::m_PropertyComparison},
      {"Cause Property Level", TYPED_VALUE("N/A"), &RULE::m_CausePropertyLevel},
      {"Number Uses", TYPED_VALUE(-1), &RULE::m_NumberUses},
      {"Break on trigger", TYPED_VALUE(false), &RULE::m_BreakOnTrigger},
  };
  constexpr size_t KEPT = std::size(declarations);
  static constexpr const char* EFFECT_NAMES[4] = {"Effect Entity", "Effect Method", "Effect Method Parameter",
                                                  "Effect Method Parameter 2"};
  // The layout is built on the first call and shared by all rules. The kept rows come first and
  // the four effect names follow them.
  static const PROPERTY_LAYOUT layout = [] {
    PROPERTY_LAYOUT declared;
    for (const DECLARATION& declaration : declarations)
      declared.AddDefault(declaration.m_Name, declaration.m_Value, HIDDEN);
    declared.AddDefault(EFFECT_NAMES[0], TYPED_VALUE("Please choose..."), HIDDEN);
    for (int i = 1; i < 4; ++i)
      declared.AddDefault(EFFECT_NAMES[i], TYPED_VALUE("N/A"), HIDDEN);
    return declared;
  }();
  // With 15 kept rows there are 19 slots. The loop below checks and stores the first 15; the
  // effect properties are collected by name further down, because a rule may hold several of each.
  PROPERTY* taken[KEPT + 4] = {};
  properties.AddDefaults(layout, taken);
  for (size_t i = 0; i < KEPT; ++i)
  {
    if (!taken[i])
    {
      APP_FRAME::ReportError("RULE::Initialise error: Couldn't init property %s", declarations[i].m_Name);
      return false;
    }
    this->*declarations[i].m_Kept = taken[i];
  }
  m_ZoneReference.Attach(m_TriggerZone);
  m_CauseReference.Attach(m_CauseEntity);

  // Effect n is made from the n-th property of each of the four lists, so the lists must be
  // equally long. Three entities and three methods with two parameters, for example, cannot be
  // paired up, and the rule is refused.
  POINTER_ARRAY<PROPERTY> lists[4];
  for (int i = 0; i < 4; ++i)
    properties.FindIndexed(EFFECT_NAMES[i], lists[i]);
  int count = lists[0].GetCount();
  if (count == 0 || lists[1].GetCount() != count || lists[2].GetCount() != count || lists[3].GetCount() != count)
  {
    APP_FRAME::ReportError("RULE::Initialise() error: There is a problem with the actions in rule %s:\n"
                           "Property enumeration found:\n%d Effect Entity\n%d Effect Method\n%d Effect Parameter\n"
                           "%d Effect Parameter 2\n",
                           PropertyCText(properties.Find("Name")), lists[0].GetCount(), lists[1].GetCount(),
                           lists[2].GetCount(), lists[3].GetCount());
    return false;
  }
  // Effects from an earlier initialisation go first, so running this again does not double them.
  m_Effects.DeleteAll();
  for (int i = 0; i < count; ++i)
  {
    RULE_EFFECT* effect = new (std::nothrow)
        RULE_EFFECT(this, lists[0].GetAt(i), lists[1].GetAt(i), lists[2].GetAt(i), lists[3].GetAt(i));
    int before = m_Effects.GetCount();
    // An unchanged count means the list did not take the effect. It is then deleted here, as
    // nothing else owns it, and the loop goes on with the next one.
    if (!effect || m_Effects.Append(effect) == before)
    {
      LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
      delete effect;
    }
  }

  BindStateProperty();

  // Levels of older games.
  const char* level = PropertyCText(m_CausePropertyLevel);
  if (std::strcmp(level, "In Inventory") == 0 || std::strcmp(level, "Owned By Player") == 0)
  {
    // For a player named "Anna" the old level becomes "Owned By Anna", the form that
    // SetOwnerNameFromLevel takes apart.
    std::string owned = OWNED_BY + (m_Game ? m_Game->GetPlayerName() : std::string());
    m_CausePropertyLevel->SetValue(TYPED_VALUE(owned));
  }
  else if (std::strcmp(level, "Gathering Dust") == 0 || std::strcmp(level, "Held") == 0)
    m_CausePropertyLevel->SetValue(TYPED_VALUE("In World"));
  // Has to follow the rewriting above, so that the owner name is taken from the final level.
  SetOwnerNameFromLevel();

  // The watch on the level is added after the rewriting; the direct call above has already done
  // what the callback would do for it.
  m_CausePropertyLevel->AddCallback(this);
  // The cause and the flags as resolved follow their properties.
  for (PROPERTY* watched : {m_Type, m_CauseProperty, m_PropertyComparison, m_TriggerOnceOnly, m_Triggered,
                            m_ResetWhenNoLongerTrue, m_NegateCondition, m_MinimumDelay, m_MaximumDelay, m_NumberUses})
    watched->AddCallback(this);
  // Both sets of copies start out stale, so the first use reads the properties as they now stand.
  m_CauseResolved = false;
  m_FlagsResolved = false;
  m_OwnerReference.Attach(&m_OwnerName);
  m_OwnerName.AddCallback(this);
  return RegisterMethods();
}

// Copies the owner out of the level into a property of its own, so that a name reference can
// follow it: "Owned By Anna" gives "Anna", and a level such as "In World" gives an empty name. The
// prefix must match in case.
void RULE::SetOwnerNameFromLevel()
{
  const char* level = PropertyCText(m_CausePropertyLevel);
  const char* owner = std::strncmp(level, OWNED_BY, OWNED_BY_LENGTH) == 0 ? level + OWNED_BY_LENGTH : "";
  m_OwnerName.SetValue(TYPED_VALUE(owner));
}

int RULE::OnPropertyChangeCallback(PROPERTY* property)
{
  // The null test matters because the members compared with are null until Initialise fills them,
  // and a null property would otherwise match. A change here can alter the property's name, the
  // comparison or the level, so the lookups and the converted level are dropped along with the
  // cause.
  if (property && (property == m_Type || property == m_CauseProperty || property == m_PropertyComparison ||
                   property == m_CausePropertyLevel))
  {
    m_CauseResolved = false;
    m_LevelKind = VTYPE_UNKNOWN;
    m_Lookups.clear();
  }
  // These properties feed ResolveFlags. Changes made by the rule itself, such as writing
  // "Triggered" or spending a use, pass through here too.
  if (property && (property == GetActiveProperty() || property == m_TriggerOnceOnly || property == m_Triggered ||
                   property == m_ResetWhenNoLongerTrue || property == m_NegateCondition || property == m_MinimumDelay ||
                   property == m_MaximumDelay || property == m_NumberUses))
    m_FlagsResolved = false;
  // A level change ends here and is not passed to the base class; the other properties go on to
  // it.
  if (property && property == m_CausePropertyLevel)
  {
    SetOwnerNameFromLevel();
    return 0;
  }
  return GAME_OBJECT::OnPropertyChangeCallback(property);
}

// Keeps the level in step when the owner is renamed: if "Anna" becomes "Eve", the level becomes
// "Owned By Eve". Writing the level in turn updates m_OwnerName through the callback. Renames seen
// by the zone and cause references need nothing here.
void RULE::OnReferenceRenamed(NAME_REFERENCE* reference)
{
  if (reference != &m_OwnerReference || !m_CausePropertyLevel)
    return;
  VASK_OBJECT* owner = reference->GetObject();
  const char* name = owner ? owner->GetRegisteredName() : nullptr;
  m_CausePropertyLevel->SetValue(TYPED_VALUE(std::string(OWNED_BY) + (name ? name : "")));
}

void RULE::ResolveCause() const
{
  // A text that matches no name, such as the default "N/A", leaves CAUSE_NONE, for which
  // EvaluateCondition answers false.
  m_ResolvedCauseType = CAUSE_NONE;
  const char* type = m_Type ? m_Type->GetValue().GetText() : nullptr;
  for (int i = 0; type && i <= CAUSE_ATTRIBUTE_ON_OBJECT; ++i)
    if (strcasecmp(type, CAUSE_TYPE_NAMES[i]) == 0)
    {
      m_ResolvedCauseType = i;
      break;
    }
  const char* comparison = PropertyCText(m_PropertyComparison);
  m_ComparisonIsNone = strcasecmp(comparison, "N/A") == 0;
  m_ResolvedComparison = GetComparisonIndex(comparison);
  m_CauseResolved = true;
}

void RULE::ResolveFlags()
{
  m_ActiveNow = IsActive();
  m_OnceOnly = PropertyBool(m_TriggerOnceOnly);
  m_ResetWhenFalse = PropertyBool(m_ResetWhenNoLongerTrue);
  m_Negate = PropertyBool(m_NegateCondition);
  m_TriggeredNow = PropertyBool(m_Triggered);
  // Kept apart from m_TriggeredNow so that the property is written only when its value really
  // differs. A value equal to neither false nor true leaves both flags off, and either write then
  // goes ahead.
  m_TriggeredIsFalse = m_Triggered && m_Triggered->GetValue().Equals(TYPED_VALUE(false));
  m_TriggeredIsTrue = m_Triggered && m_Triggered->GetValue().Equals(TYPED_VALUE(true));
  // A missing property counts as -1, which means no limit.
  m_UsesLeft = m_NumberUses ? m_NumberUses->GetValue().AsInt() : -1;
  m_MinimumDelayValue = PropertyFloat(m_MinimumDelay);
  m_MaximumDelayValue = PropertyFloat(m_MaximumDelay);
  m_FlagsResolved = true;
}

int RULE::GetCauseType() const
{
  // The texts are read again only after one of them changed (the rule
  // watches them), not in every frame of every rule.
  if (!m_CauseResolved)
    ResolveCause();
  return m_ResolvedCauseType;
}

// Sets the type and shows just the properties it uses. "Attribute In Zone", for instance, hides
// the cause entity and shows the property, comparison and level. An unknown type is refused before
// anything changes.
bool RULE::SetCauseType(int type)
{
  const char* name = GetCauseTypeName(type);
  if (!name || !m_Type)
    return false;
  PROPERTY* fields[3] = {m_CauseProperty, m_PropertyComparison, m_CausePropertyLevel};
  bool showEntity = type == CAUSE_SPECIFIC_ENTITY || type == CAUSE_ATTRIBUTE_ON_OBJECT;
  bool showFields = type == CAUSE_ATTRIBUTE_IN_ZONE || type == CAUSE_ATTRIBUTE_ON_OBJECT;
  SetHidden(m_CauseEntity, !showEntity);
  for (PROPERTY* field : fields)
    SetHidden(field, !showFields);
  if (type == CAUSE_SPECIFIC_ENTITY && m_CauseProperty && m_Game)
  {
    m_CauseProperty->ClearChoices();
    const GAME_OBJECT_LIST& actors = m_Game->GetActorLists();
    for (int i = 0; i < actors.GetCount(); ++i)
      if (const char* actor = actors.GetAt(i)->GetName())
        m_CauseProperty->AddChoice(TYPED_VALUE(actor));
  }
  m_Type->SetValue(TYPED_VALUE(name));
  return true;
}

// An object is returned only if it is a trigger or location that has a zone, so the caller can
// take GetZone() from a non-null result without another test.
GAME_OBJECT* RULE::GetZoneObject() const
{
  GAME_OBJECT* zone = AsGameObject(m_ZoneReference.GetObject());
  if (!zone || (zone->GetKind() != KIND_TRIGGER && zone->GetKind() != KIND_LOCATION) || !zone->GetZone())
    return nullptr;
  return zone;
}

GAME_OBJECT* RULE::GetCauseObject() const
{
  return AsGameObject(m_CauseReference.GetObject());
}

// Compares one object's property with the level. The index gives each tested object its own cached
// lookup: a group member passes its position, a single cause passes 0.
bool RULE::TestProperty(GAME_OBJECT* object, int index)
{
  if (!m_CauseResolved)
    ResolveCause();
  if (m_ComparisonIsNone || !m_CausePropertyLevel)
    return false;
  // The property is looked up by name again only when the object's set
  // changed its layout since the last frame.
  if (index < 0)
    return false;
  if (size_t(index) >= m_Lookups.size())
    m_Lookups.resize(size_t(index) + 1);
  PROPERTY* property = m_Lookups[size_t(index)].Find(object->GetProperties(), PropertyCText(m_CauseProperty));
  if (!property)
    return false;
  // Each comparison reads its operand as the kind of the compared value, so
  // the level converted once to that kind compares the same.
  const VTYPE kind = property->GetValueKind();
  // The converted level is kept until the level changes or a property of another kind comes along.
  // Against an integer property the text "50" is converted to the number once and then reused. A
  // group whose members hold different kinds converts again at each switch.
  if (kind != m_LevelKind)
  {
    const TYPED_VALUE& level = m_CausePropertyLevel->GetValue();
    switch (kind)
    {
    case VTYPE_STRING: m_ConvertedLevel = TYPED_VALUE(level.AsText()); break;
    case VTYPE_INT: m_ConvertedLevel = TYPED_VALUE(level.AsInt()); break;
    case VTYPE_FLOAT: m_ConvertedLevel = TYPED_VALUE(level.AsFloat()); break;
    case VTYPE_BOOL: m_ConvertedLevel = TYPED_VALUE(level.AsBool()); break;
    default: m_ConvertedLevel = level; break;
    }
    m_LevelKind = kind;
  }
  return property->Compare(m_ResolvedComparison, m_ConvertedLevel);
}

// Answers the bare condition; Update applies "Negate Condition" afterwards. A zone or cause that a
// type needs but that cannot be resolved gives false.
bool RULE::EvaluateCondition()
{
  GAME_OBJECT* zoneObject = GetZoneObject();
  GAME_ZONE* zone = zoneObject ? zoneObject->GetZone() : nullptr;
  GAME_OBJECT* cause = GetCauseObject();
  // The kind is what justifies the static_cast, so it must be tested first.
  GROUP* group = cause && cause->GetKind() == KIND_GROUP ? static_cast<GROUP*>(cause) : nullptr;

  const int causeType = GetCauseType();
  switch (causeType)
  {
  case CAUSE_SPECIFIC_ENTITY:
  {
    if (!zone)
      return false;
    // A cause that is a world object is tested by itself. Otherwise, if it is a group, one member
    // inside the zone is enough.
    GAME_OBJECT* entity = cause && cause->IsWorldObject() ? cause : nullptr;
    auto inside = [zone](GAME_OBJECT* object) {
      for (int i = 0; i < zone->GetInsideCount(); ++i)
        if (zone->GetInsideAt(i) == object)
          return true;
      return false;
    };
    if (entity)
      return inside(entity);
    if (group)
      for (int i = 0; i < group->GetCount(); ++i)
      {
        GAME_OBJECT* member = group->GetMemberAt(i);
        if (member && member->IsWorldObject() && inside(member))
          return true;
      }
    return false;
  }
  case CAUSE_ANY_ENTITY:
    return zone && zone->GetInsideCount() != 0;
  case CAUSE_ANY_PICKUP:
  case CAUSE_ANY_CHARACTER:
  {
    if (!zone || zone->GetInsideCount() == 0)
      return false;
    // Compares world kinds instead of the objects' own kinds, so all kinds that map to the wanted
    // one count.
    int wanted = causeType == CAUSE_ANY_PICKUP ? WORLD_KIND_PICKUP : WORLD_KIND_CHARACTER;
    for (int i = 0; i < zone->GetInsideCount(); ++i)
    {
      GAME_OBJECT* object = zone->GetInsideAt(i);
      if (object && GetKindWorldKind(object->GetKind()) == wanted)
        return true;
    }
    return false;
  }
  case CAUSE_ATTRIBUTE_IN_ZONE:
  {
    if (!zone || !m_CausePropertyLevel)
      return false;
    // The total starts without a type and takes one from what the zone adds up. If it is still
    // VTYPE_UNKNOWN there is nothing to compare, and the condition is false.
    PROPERTY sum(PropertyCText(m_CauseProperty), TYPED_VALUE());
    zone->SumInsideProperty(&sum);
    if (sum.GetValueKind() == VTYPE_UNKNOWN)
      return false;
    if (!m_CauseResolved)
      ResolveCause();
    return sum.Compare(m_ResolvedComparison, m_CausePropertyLevel->GetValue());
  }
  case CAUSE_ATTRIBUTE_ON_OBJECT:
  {
    if (!cause)
      return false;
    // The zone is optional for this type: without one any object counts, with one it must be a
    // world object that the zone contains.
    auto counts = [zone](GAME_OBJECT* object) {
      return !zone || (object->IsWorldObject() && zone->ContainsEntity(object, false));
    };
    if (group)
    {
      for (int i = 0; i < group->GetCount(); ++i)
      {
        GAME_OBJECT* member = group->GetMemberAt(i);
        // The first member that passes decides, so the group satisfies the condition as soon as
        // one member does.
        if (member && counts(member) && TestProperty(member, i))
          return true;
      }
      return false;
    }
    return counts(cause) && TestProperty(cause, 0);
  }
  default:
    return false;
  }
}

// Returns whether the rule is active, not whether it fired. An inactive rule leaves before the
// countdown, so a pending delay stands still until the rule is active again.
bool RULE::Update(float seconds)
{
  // The flags, "Active" among them, are read from their properties again
  // only after one of them changed (the rule watches them), not in every
  // frame of every rule.
  if (!m_FlagsResolved)
    ResolveFlags();
  // What the base update answers: whether the rule is active.
  if (!m_ActiveNow)
    return false;
  // While a delay runs the condition is not tested again, so the rule fires even if it has stopped
  // holding. With 0.5 pending and frames of 0.2 the value goes to 0.3, 0.1 and then below zero,
  // and the third frame fires.
  if (m_PendingDelay != 0.0f)
  {
    m_PendingDelay -= seconds;
    if (m_PendingDelay > 0.0f)
      return true;
    m_PendingDelay = 0.0f;
    Fire();
    return true;
  }
  const bool onceOnly = m_OnceOnly;
  // Without resetting, a once-only rule that has triggered is finished and skips the evaluation.
  // With resetting it goes on, because a false condition below makes it ready again.
  if (onceOnly && m_TriggeredNow && !m_ResetWhenFalse)
    return true;

  bool condition = EvaluateCondition();
  // A callback may have marked the flags stale during the evaluation, so they are refreshed before
  // m_Negate is read.
  if (!m_FlagsResolved)
    ResolveFlags();
  // Negation also turns the false given for a missing zone or cause into true.
  if (m_Negate)
    condition = !condition;
  if (!condition)
  {
    // Written only when it differs, so a condition that stays false does not set the property in
    // each frame.
    if (m_Triggered && !m_TriggeredIsFalse)
      m_Triggered->SetValue(TYPED_VALUE(false));
    m_Fired = 0;
    return true;
  }
  // A once-only rule fires once for each stretch in which the condition holds, since m_Fired is
  // cleared above when it turns false. Without "TriggerOnceOnly" the rule fires again in later
  // frames for as long as it holds.
  if (onceOnly && m_Fired)
    return true;

  const float minimum = m_MinimumDelayValue;
  const float maximum = m_MaximumDelayValue;
  // Picks a point between the two delays: with 2 and 6, a draw of about half the scale gives a
  // delay near 4. When both are 0 the delay is 0 and the rule fires in this same frame.
  float delay = minimum + float(Rand()) * RAND_SCALE * (maximum - minimum);
  if (delay != 0.0f)
  {
    m_PendingDelay = delay;
    return true;
  }
  Fire();
  return true;
}

namespace
{
// A character file a rule names, and the files it names in turn: every pose
// clip of a timed pose list, the pose clip of a grasp action.
void AddCharacterFile(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources, const char* text,
                      FILEREADER* characters)
{
  const char* fileName = GetFileName(text);
  const char* extension = GetFileExtension(fileName);
  // Effect parameters also hold texts that are not files; without an extension they are passed
  // over.
  if (!extension || !extension[0])
    return;
  AddRequiredFile(names, sources, fileName, characters);
  if (strcasecmp(extension, POSE_LIST_FILE_EXTENSION) == 0)
  {
    // The list has to be loaded to learn which clips it names. If that fails, the list file itself
    // has still been added above.
    POSE_TIMELINE poses;
    if (poses.LoadFromSource(characters, fileName))
      for (int i = 0; i < poses.GetCount(); ++i)
        AddRequiredFile(names, sources, AnimClipFileName(poses.GetPose(i)->m_Name.c_str()).c_str(), characters);
  }
  else if (strcasecmp(extension, ACTION_FILE_EXTENSION) == 0)
  {
    ACTION_DATA action;
    if (action.LoadFromSource(characters, fileName))
      AddRequiredFile(names, sources, AnimClipFileName(action.m_Pose.c_str()).c_str(), characters);
  }
}
} // namespace

void RULE::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  DATASET* dataset = GetApplicationDataset();
  FILEREADER* characters = dataset ? dataset->GetKindSource(PALETTE_CHARACTER) : nullptr;
  for (RULE_EFFECT* effect : m_Effects)
  {
    // Both parameters are tried whatever the method is; AddCharacterFile sorts out the texts that
    // are files.
    for (int i = 0; i < 2; ++i)
      AddCharacterFile(names, sources, PropertyCText(effect->GetParameter(i)), characters);
    // A grasped object's grasp file goes along with the rule.
    if (strcasecmp(effect->GetMethodName(), "Grasp") == 0 && m_Game)
    {
      // For "Grasp" the first parameter names the object, and the file stands in that object's own
      // "Grasp" property.
      GAME_OBJECT* grasped = m_Game->FindWorldObject(PropertyCText(effect->GetParameter(0)));
      if (PROPERTY* grasp = grasped ? grasped->GetProperties().Find("Grasp") : nullptr)
        AddCharacterFile(names, sources, PropertyCText(grasp), characters);
    }
    // "Set Cursor" shows the cursor picture of its entity's palette entry.
    if (std::strcmp(effect->GetMethodName(), "Set Cursor") == 0 && m_Game)
    {
      GAME_OBJECT* entity = m_Game->FindObject(effect->GetEntityName());
      PALETTE_ENTRY* entry = entity ? entity->GetPaletteEntry() : nullptr;
      // A cursor is found only by way of an entity, so `entity` is not null inside the branch. The
      // picture is taken from the folder of the entity's kind, not from the character source.
      if (const char* cursor = entry ? entry->GetCursorFile() : nullptr)
        AddRequiredFile(names, sources, cursor, entity->GetKindFolder());
    }
  }
}

// Spends a use, runs the effects and then records the firing, in that order. Update calls it
// either at once or when a delay has run out.
void RULE::Fire()
{
  // "Number Uses" counts the firings left: 0 has none left, a negative count
  // has no limit.
  if (m_NumberUses)
  {
    if (!m_FlagsResolved)
      ResolveFlags();
    const int32_t uses = m_UsesLeft;
    // With no uses left the rule switches itself off and runs no effect.
    if (uses == 0)
    {
      SetActive(false);
      return;
    }
    if (uses > 0)
    {
      // The use is spent before the effects run, so an effect that reads "Number Uses" sees what
      // remains. A count of 3 becomes 2; a count of 1 becomes 0 and switches the rule off, and -1
      // is not touched at all.
      m_NumberUses->Apply(OPERATION_SUBTRACT, TYPED_VALUE(1));
      if (m_NumberUses->GetValue().AsInt() == 0)
        SetActive(false);
    }
  }
  // The effects of the last allowed use still run.
  for (RULE_EFFECT* effect : m_Effects)
    effect->Invoke();
  m_Fired = 1;
  // Spending a use or running an effect may have changed a watched property, so the flags are
  // refreshed before deciding whether "Triggered" still needs to be set.
  if (!m_FlagsResolved)
    ResolveFlags();
  if (m_Triggered && !m_TriggeredIsTrue)
    m_Triggered->SetValue(TYPED_VALUE(true));
}
