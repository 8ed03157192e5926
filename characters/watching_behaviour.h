#pragma once
// CHARACTER_BEHAVIOUR_WATCHING: the character follows a world object with
// its eyes while it is in sight ahead, and turns its whole body toward it
// when the object is well off to one side and the current activity allows.

#include "characters/character_behaviour.h"

class CHARACTER_BEHAVIOUR_WATCHING : public CHARACTER_BEHAVIOUR
{
public:
  // The cosine of the angle (about 25.8 degrees) beyond which the body turns.
  static constexpr float DEFAULT_FACING_THRESHOLD = 0.9f;

  explicit CHARACTER_BEHAVIOUR_WATCHING(CHARACTER* owner);
  ~CHARACTER_BEHAVIOUR_WATCHING() override;

  // Registers "Watch" and "Stop Watching"; starts when "%s Active" is set.
  bool Initialise() override;
  int Update(float seconds) override;
  // Aims the head at a resolved target.
  bool Start() override;
  // Releases the head; false when not active.
  bool Stop() override;

  // "Watch": the name becomes the target; Start when it resolves, else Stop.
  int OnWatch(PROPERTY* name);
  // "Stop Watching".
  int OnStopWatching() { return Stop() ? 1 : 0; }

  float GetFacingThreshold() const { return m_FacingThreshold; }

protected:
  void OnTargetLost(GAME_OBJECT* lost) override;

private:
  // Clears the owner's look target when it is this behaviour's `target`.
  void ReleaseHead(GAME_OBJECT* target);

  float m_FacingThreshold = DEFAULT_FACING_THRESHOLD;
};
