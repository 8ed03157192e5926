#pragma once
// RULE: how a learner programs a game without code. It waits for a cause
// (something entering a zone, a property reaching a level), optionally a
// random delay, then calls methods of other objects by name, each call a
// RULE_EFFECT with up to two arguments.

#include <cstdint>
#include <vector>

#include "core/name_reference.h"
#include "core/pointer_array.h"
#include "core/property.h"
#include "game/game_object.h"

class RULE;

class RULE_EFFECT : public NAME_REFERENCE_OWNER
{
public:
  RULE_EFFECT(RULE* rule, PROPERTY* entity, PROPERTY* method, PROPERTY* parameter, PROPERTY* parameter2);

  OBJECT_DIRECTORY* GetDirectory() override;
  const char* GetMethodName() const;
  const char* GetEntityName() const;
  GAME_OBJECT* GetEntity() const;
  // Calls the method on the bound entity with both parameters; 0 when unbound.
  int Invoke();
  // The media object through which the asking object speaks in this effect.
  GAME_OBJECT* GetSpeaker(GAME_OBJECT* asking) const;
  PROPERTY* GetParameter(int index) const { return index == 0 ? m_Parameter : m_Parameter2; }

private:
  RULE* m_Rule;
  PROPERTY* m_Entity;
  PROPERTY* m_Method;
  PROPERTY* m_Parameter;
  PROPERTY* m_Parameter2;
  NAME_REFERENCE m_EntityReference;
  NAME_REFERENCE m_ParameterReference;
  NAME_REFERENCE m_Parameter2Reference;
};

class RULE : public GAME_OBJECT
{
public:
  enum CAUSE_TYPE : int
  {
    CAUSE_SPECIFIC_ENTITY = 0,
    CAUSE_ANY_ENTITY = 1,
    CAUSE_ANY_PICKUP = 2,
    CAUSE_ANY_CHARACTER = 3,
    CAUSE_ATTRIBUTE_IN_ZONE = 4,
    CAUSE_ATTRIBUTE_ON_OBJECT = 5,
    CAUSE_NONE = 7,
  };

  explicit RULE(GAME* game);

  int GetKind() const override { return KIND_RULE; }
  bool Initialise() override;
  bool Update(float seconds) override;
  int OnPropertyChangeCallback(PROPERTY* property) override;
  void OnReferenceRenamed(NAME_REFERENCE* reference) override;
  // A rule is shown by its "Description"; the directory still knows it by
  // "Name".
  const char* GetName() const override;

  void Fire();
  int GetCauseType() const;
  bool SetCauseType(int type);
  // Whether the cause holds this frame (before "Negate Condition").
  bool EvaluateCondition();

  // The files the effects' parameters name, read from the dataset's
  // character source.
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;

  int GetEffectCount() const { return m_Effects.GetCount(); }
  RULE_EFFECT* GetEffectAt(int index) const { return m_Effects.GetAt(index); }
  float GetPendingDelay() const { return m_PendingDelay; }
  bool HasFired() const { return m_Fired != 0; }
  const char* GetOwnerName() const;
  GAME_OBJECT* GetZoneObject() const;
  GAME_OBJECT* GetCauseObject() const;

  // The name of a cause type (0..5), or null.
  static const char* GetCauseTypeName(int type);

protected:
  ~RULE() override;

private:
  void SetOwnerNameFromLevel();
  // Index is the group member's (0 for a single cause).
  bool TestProperty(GAME_OBJECT* object, int index);
  // The cause type, comparison and level in the form the frame tests use,
  // worked out from their texts after any of them changed.
  void ResolveCause() const;
  // The flags a frame reads, taken from their properties after any of them
  // changed.
  void ResolveFlags();

  int32_t m_Fired = 0;
  float m_PendingDelay = 0.0f;
  PROPERTY* m_Description = nullptr;
  PROPERTY* m_Type = nullptr;
  PROPERTY* m_TriggerOnceOnly = nullptr;
  PROPERTY* m_Triggered = nullptr;
  PROPERTY* m_ResetWhenNoLongerTrue = nullptr;
  PROPERTY* m_NegateCondition = nullptr;
  PROPERTY* m_MinimumDelay = nullptr;
  PROPERTY* m_MaximumDelay = nullptr;
  PROPERTY* m_NumberUses = nullptr;
  PROPERTY* m_BreakOnTrigger = nullptr;
  PROPERTY* m_TriggerZone = nullptr;
  PROPERTY* m_CauseEntity = nullptr;
  PROPERTY* m_CauseProperty = nullptr;
  PROPERTY* m_PropertyComparison = nullptr;
  PROPERTY* m_CausePropertyLevel = nullptr;
  NAME_REFERENCE m_ZoneReference;
  NAME_REFERENCE m_CauseReference;
  PROPERTY m_OwnerName;
  NAME_REFERENCE m_OwnerReference;
  POINTER_ARRAY<RULE_EFFECT> m_Effects; // owned
  mutable bool m_CauseResolved = false;
  mutable int m_ResolvedCauseType = CAUSE_NONE;
  mutable int m_ResolvedComparison = 0;
  mutable bool m_ComparisonIsNone = true; // "N/A": attribute tests fail
  // The flags as resolved. "Triggered" is kept as whether it already holds
  // false or true, so that a frame sets it only when that changes it.
  bool m_FlagsResolved = false;
  bool m_ActiveNow = false;
  bool m_OnceOnly = false;
  bool m_ResetWhenFalse = false;
  bool m_Negate = false;
  bool m_TriggeredNow = false;
  bool m_TriggeredIsFalse = false;
  bool m_TriggeredIsTrue = false;
  int32_t m_UsesLeft = -1;
  float m_MinimumDelayValue = 0.0f;
  float m_MaximumDelayValue = 0.0f;
  // The level converted to the kind of the property it was last compared with.
  VTYPE m_LevelKind = VTYPE_UNKNOWN;
  TYPED_VALUE m_ConvertedLevel;
  std::vector<PROPERTY_LOOKUP> m_Lookups;
};
