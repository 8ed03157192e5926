#pragma once
// CHARACTER_ACTIVITY: one of a character's eight mutually exclusive plans;
// exactly one is current, named by the character's "Current Activity". Each
// derived activity declares its own target property; the base follows the
// object that property names through a late-bound reference.

#include <functional>
#include <memory>

#include "core/name_reference.h"
#include "core/pointer_array.h"
#include "core/property.h"
#include "core/property_manager.h"

class CHARACTER;
class FILEREADER;
class GAME_OBJECT;

enum CHARACTER_ACTIVITY_NUMBER : int
{
  CHARACTER_ACTIVITY_NUMBER_IDLE = 0,
  CHARACTER_ACTIVITY_NUMBER_SEEK_AND_DESTROY = 1,
  CHARACTER_ACTIVITY_NUMBER_TURN_AND_SHOOT = 2,
  CHARACTER_ACTIVITY_NUMBER_GOTO = 3,
  CHARACTER_ACTIVITY_NUMBER_FOLLOW = 4,
  CHARACTER_ACTIVITY_NUMBER_USING = 5,
  CHARACTER_ACTIVITY_NUMBER_AVOID = 6,
  CHARACTER_ACTIVITY_NUMBER_CONVERSATION = 7,
};

// What GetActivityIndex answers for a text that names no activity.
constexpr int CHARACTER_ACTIVITY_NONE = 9;

class CHARACTER_ACTIVITY : public PROPERTY_CALLBACK
{
public:
  // The owner is kept without counting a reference.
  CHARACTER_ACTIVITY(CHARACTER* owner, int number);
  // Unregisters from the target property; the reference lets go.
  ~CHARACTER_ACTIVITY() override;
  CHARACTER_ACTIVITY(const CHARACTER_ACTIVITY&) = delete;
  CHARACTER_ACTIVITY& operator=(const CHARACTER_ACTIVITY&) = delete;

  // The choices of the target property (see FillTargetChoices).
  int OnPropertyReserved(void* argument) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;
  // "Please choose..." and the game's world objects, for the target property
  // only; 0 for any other.
  virtual int FillTargetChoices(PROPERTY* property);

  // Whether the Watching behaviour may run during the activity.
  virtual bool AllowsWatching() const { return true; }
  // An interrupting activity: when it finishes the character goes back to the
  // one before it, and it is never remembered as the previous one.
  virtual bool ReturnsToPrevious() const { return false; }
  // Links the target property the derived activity declared (SetTargetProperty).
  virtual bool Initialise();
  // Follows the target; false for a character without "Resistance" left.
  virtual bool Update(float seconds);
  virtual bool Start();
  virtual bool Stop();
  // Told while GetTarget still answers the old target (the reference holds
  // the new one); Update stores the new one afterwards.
  virtual bool OnTargetChanged() { return true; }
  virtual void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources);

  // Writes the property's value ("" for none) into the target property.
  void SetTarget(PROPERTY* property);

  int GetNumber() const { return m_Number; }
  CHARACTER* GetOwner() const { return m_Owner; }
  bool IsRunning() const { return m_Running; }
  bool IsFinished() const { return m_Finished; }
  void SetFinished(bool finished) { m_Finished = finished; }
  GAME_OBJECT* GetTarget() const { return m_Target; }
  PROPERTY* GetTargetProperty() const { return m_TargetProperty; }
  bool IsTargetRefreshSet() const { return m_TargetRefresh; }
  void RequestTargetRefresh() { m_TargetRefresh = true; }
  const NAME_REFERENCE& GetTargetReference() const { return m_TargetReference; }

protected:
  // Derived activities declare their target property and hand it here
  // before calling the base Initialise.
  void SetTargetProperty(PROPERTY* property) { m_TargetProperty = property; }

  // The reference's owner: the directory is the owner character's.
  class REFERENCE_OWNER : public NAME_REFERENCE_OWNER
  {
  public:
    explicit REFERENCE_OWNER(CHARACTER_ACTIVITY* activity) : m_Activity(activity) {}
    OBJECT_DIRECTORY* GetDirectory() override;

  private:
    CHARACTER_ACTIVITY* m_Activity;
  };

  int m_Number;
  CHARACTER* m_Owner;
  bool m_Running = false;
  bool m_Finished = false;
  GAME_OBJECT* m_Target = nullptr;
  PROPERTY* m_TargetProperty = nullptr;
  bool m_TargetRefresh = false;
  bool m_Registered = false;
  // The owner's "Resistance", read on every update.
  PROPERTY_LOOKUP m_Resistance;
  REFERENCE_OWNER m_ReferenceOwner{this};
  NAME_REFERENCE m_TargetReference{&m_ReferenceOwner};
};

// "Idle", "Seek and Destroy", "Turn and Shoot", "Goto", "Follow", "Using",
// "Avoid", "Conversation"; null outside.
const char* GetActivityName(int number);
// The activity number of the name, compared exactly; CHARACTER_ACTIVITY_NONE
// when absent (and for null).
int GetActivityIndex(const char* name);
// The owner's activity of the number; null for none.
CHARACTER_ACTIVITY* FindCharacterActivity(CHARACTER* owner, int number);
// The activity of a number: from the maker in place (tests set one), else
// the built one. None for other numbers.
std::unique_ptr<CHARACTER_ACTIVITY> CreateCharacterActivity(CHARACTER* owner, int number);
// What makes the activities (see SetCharacterBehaviourMaker).
using CHARACTER_ACTIVITY_MAKER = std::function<std::unique_ptr<CHARACTER_ACTIVITY>(CHARACTER*, int)>;
CHARACTER_ACTIVITY_MAKER SetCharacterActivityMaker(CHARACTER_ACTIVITY_MAKER maker);
