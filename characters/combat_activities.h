#pragma once
// CHARACTER_ACTIVITY_SEEK_AND_DESTROY and CHARACTER_ACTIVITY_TURN_AND_SHOOT:
// the character fights through its behaviours. Watching turns the head and
// body to the target, Shooting draws and fires the weapon, Gun Drawn says
// whether the gun is out. Both interrupt: Seek and Destroy walks after its
// target and shoots until the target is gone, then the character goes back
// to what it did before; Turn and Shoot stands, fires one exact shot and
// idles. Neither exists in a game with weapons disabled.

#include "characters/character_activity.h"

class CHARACTER_ACTIVITY_SEEK_AND_DESTROY : public CHARACTER_ACTIVITY
{
public:
  explicit CHARACTER_ACTIVITY_SEEK_AND_DESTROY(CHARACTER* owner);

  // "Please choose...", the player, then the game's characters, props,
  // pickups and active props, leaving this character out.
  int FillTargetChoices(PROPERTY* property) override;
  // The body may turn only to a target seen in front.
  bool AllowsWatching() const override;
  bool ReturnsToPrevious() const override { return true; }
  // Declares "Seek And Destroy Target" and the "Seek And Destroy" rule method.
  bool Initialise() override;
  // Finishes once the target is gone or inactive; pauses the walk while the
  // drawn gun makes the character turn.
  bool Update(float seconds) override;
  // The first Update after a start aims the behaviours and plans the route.
  bool Start() override;
  // Shooting, then Watching, stop.
  bool Stop() override;
  // Watching and Shooting restart on the target; the route is planned to it.
  bool OnTargetChanged() override;

  // "Seek And Destroy": false for an empty name or one that is no world
  // object; otherwise unlimited shots and the activity starts on it.
  bool OnSeekAndDestroy(PROPERTY* name);
};

class CHARACTER_ACTIVITY_TURN_AND_SHOOT : public CHARACTER_ACTIVITY
{
public:
  // What "ShotInaccuracy" is taken to be when nothing else is known.
  static constexpr float DEFAULT_INACCURACY = 0.1f;

  explicit CHARACTER_ACTIVITY_TURN_AND_SHOOT(CHARACTER* owner);
  // A character torn down mid-shot still gets its own aim back.
  ~CHARACTER_ACTIVITY_TURN_AND_SHOOT() override;

  // As Seek and Destroy's.
  int FillTargetChoices(PROPERTY* property) override;
  bool AllowsWatching() const override { return true; }
  bool ReturnsToPrevious() const override { return true; }
  // Declares "Turn And Shoot Target" and the "Turn and Shoot" rule method.
  bool Initialise() override;
  // Hands over to Idle once the shot is done or the target is lost.
  bool Update(float seconds) override;
  // Stops walking, aims Watching and Shooting at the target and makes the
  // shot exact ("ShotInaccuracy" 0), keeping the value it replaces.
  bool Start() override;
  // Shooting, then Watching, stop; "ShotInaccuracy" gets its value back.
  bool Stop() override;
  // Watching and Shooting follow the new target without restarting.
  bool OnTargetChanged() override;

  // "Turn and Shoot": false for an empty name or one that is no world
  // object; otherwise one shot and the activity starts on it.
  bool OnTurnAndShoot(PROPERTY* name);

  float GetSavedInaccuracy() const { return m_SavedInaccuracy; }

private:
  // Puts the kept "ShotInaccuracy" back, when the property exists.
  void RestoreInaccuracy();

  float m_SavedInaccuracy = DEFAULT_INACCURACY;
};
