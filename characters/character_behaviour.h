#pragma once
// CHARACTER_BEHAVIOUR: one of a character's five switchable abilities. It is
// switched on and off through the character's boolean "%s Active" property
// and aimed through its text "%s Target" property ("%s" being its type name).
// Behaviours run side by side; the character owns them.

#include <functional>
#include <memory>

#include "core/name_reference.h"
#include "core/pointer_array.h"
#include "core/property.h"

class CHARACTER;
class FILEREADER;
class GAME_OBJECT;
class METHOD_TABLE;

enum CHARACTER_BEHAVIOUR_TYPE : int
{
  CHARACTER_BEHAVIOUR_TYPE_WATCHING = 0,
  CHARACTER_BEHAVIOUR_TYPE_GUN_DRAWN = 1,
  CHARACTER_BEHAVIOUR_TYPE_SHOOTING = 2,
  CHARACTER_BEHAVIOUR_TYPE_ANIMATING = 3,
  CHARACTER_BEHAVIOUR_TYPE_GRASPING = 4,
};

class CHARACTER_BEHAVIOUR : public PROPERTY_CALLBACK
{
public:
  // The owner is kept without counting a reference.
  CHARACTER_BEHAVIOUR(CHARACTER* owner, int type);
  // Unregisters from both properties.
  ~CHARACTER_BEHAVIOUR() override;
  CHARACTER_BEHAVIOUR(const CHARACTER_BEHAVIOUR&) = delete;
  CHARACTER_BEHAVIOUR& operator=(const CHARACTER_BEHAVIOUR&) = delete;

  // "%s Active" starts or stops (not while the behaviour writes it itself);
  // "%s Target" resolves the target.
  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;

  // Declares and links "%s Active" and "%s Target" on the owner.
  virtual bool Initialise();
  // Resolves a named but unresolved target; the value of "%s Active".
  virtual int Update(float seconds);
  // Sets "%s Active" true without re-entering; true.
  virtual bool Start();
  // Sets "%s Active" false when it was set; false when it was not.
  virtual bool Stop();
  virtual bool AddToWorld() { return true; }
  virtual bool RemoveFromWorld() { return true; }
  virtual void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources);

  // Writes the text into "%s Target", whose change resolves the target.
  void SetTargetName(const char* name);
  // A rule method's aim: the name goes into "%s Target"; the behaviour starts
  // when it names an object and stops otherwise (or without a name). 1 for
  // what Start or Stop answered true.
  int StartOnTargetName(PROPERTY* name);

  int GetType() const { return m_Type; }
  CHARACTER* GetOwner() const { return m_Owner; }
  PROPERTY* GetActiveProperty() const { return m_ActiveProperty; }
  PROPERTY* GetTargetProperty() const { return m_TargetProperty; }
  GAME_OBJECT* GetTarget() const { return m_Target; }
  // The value of "%s Active" (0 before Initialise).
  int GetActiveValue() const;
  bool IsWritingActive() const { return m_Guard; }

protected:
  // Writes "%s Active" with the re-entry guard set.
  void WriteActive(bool active);
  // The world object the target text names; null for none.
  GAME_OBJECT* LookUpTarget() const;
  // LookUpTarget, kept only when the deletion watch is bound to it.
  GAME_OBJECT* ResolveTarget();
  // The target object has gone (deleted or renamed away): the behaviour lets
  // go of it. Derived behaviours drop what they hold of it too.
  virtual void OnTargetLost(GAME_OBJECT* lost);

  // Tells the behaviour when the object its target names leaves the game,
  // so the borrowed target pointer never outlives the object.
  class REFERENCE_OWNER : public NAME_REFERENCE_OWNER
  {
  public:
    explicit REFERENCE_OWNER(CHARACTER_BEHAVIOUR* behaviour) : m_Behaviour(behaviour) {}
    void OnReferenceBound(NAME_REFERENCE* reference) override;
    void OnReferenceUnbound(NAME_REFERENCE* reference) override;
    OBJECT_DIRECTORY* GetDirectory() override;

  private:
    CHARACTER_BEHAVIOUR* m_Behaviour;
  };

  int m_Type;
  bool m_Guard = false;
  CHARACTER* m_Owner;
  PROPERTY* m_ActiveProperty = nullptr;
  PROPERTY* m_TargetProperty = nullptr;
  GAME_OBJECT* m_Target = nullptr;
  REFERENCE_OWNER m_ReferenceOwner{this};
  NAME_REFERENCE m_TargetReference{&m_ReferenceOwner};
};

// "Watching", "Gun Drawn", "Shooting", "Animating", "Grasping"; null outside.
const char* GetBehaviourTypeName(int type);
// The behaviour of a type: from the maker in place (tests set one), else the
// built one. None for other numbers.
std::unique_ptr<CHARACTER_BEHAVIOUR> CreateCharacterBehaviour(CHARACTER* owner, int type);
// What tests put in place of the built behaviours. Answers the maker it
// replaces; an empty one restores the built ones.
using CHARACTER_BEHAVIOUR_MAKER = std::function<std::unique_ptr<CHARACTER_BEHAVIOUR>(CHARACTER*, int)>;
CHARACTER_BEHAVIOUR_MAKER SetCharacterBehaviourMaker(CHARACTER_BEHAVIOUR_MAKER maker);

// The character's rule methods table (for the behaviours' rule methods).
METHOD_TABLE* GetCharacterMethodTable(CHARACTER* owner);
CHARACTER_BEHAVIOUR* FindCharacterBehaviour(CHARACTER* owner, int type);
