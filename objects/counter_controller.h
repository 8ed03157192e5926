#pragma once
// COUNTER_CONTROLLER: a whole-number counter on an entity that rules reset,
// increment and decrement. The count is mirrored into the owner's "State",
// whose choices are the count values, so rule conditions on "State" see it;
// setting either property sets the other.

#include <cstdint>

#include "objects/controller.h"

class PROPERTY;

// The largest "Count Max" honoured: every value up to it becomes a choice of
// "State", so a game asking for more is clamped (and one asking for less
// than 0 gets 0).
constexpr int COUNTER_MAX_LIMIT = 1000;

class COUNTER_CONTROLLER : public CONTROLLER
{
public:
  explicit COUNTER_CONTROLLER(GAME_ENTITY* owner);
  ~COUNTER_CONTROLLER() override;

  // ---- CONTROLLER ----
  bool Initialise() override;
  bool Update(float seconds) override;
  // "Count" := 0.
  void Reset() override;

  // ---- PROPERTY_CALLBACK ----
  // "Count" and "State" copy each other; "Count Max" rebuilds the choices.
  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;

  // Rule method handlers; 1.
  int OnReset();
  int Increment();
  int Decrement();

  int GetCount() const;
  // "Count Max" as used: 0..COUNTER_MAX_LIMIT.
  int GetCountMax() const;

private:
  void LeaveProperties();
  // The choices of "State": 0 to "Count Max".
  void RebuildChoices();

  int32_t m_Mirroring = 0;
  PROPERTY* m_State = nullptr;
  PROPERTY* m_Count = nullptr;
  PROPERTY* m_CountMax = nullptr;
};
