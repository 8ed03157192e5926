#pragma once
// CHARACTER_ACTIVITY_GOTO and CHARACTER_ACTIVITY_FOLLOW: the character walks
// to another object through its vehicle controller, which plans the route
// with the pathfinder. Goto idles at its destination once there ("Anywhere"
// gives no destination: it is done at once); Follow keeps after a moving
// object, stopping when near it and setting off again when it moves away.

#include "characters/character_activity.h"

class GAME_ENTITY;

class CHARACTER_ACTIVITY_GOTO : public CHARACTER_ACTIVITY
{
public:
  explicit CHARACTER_ACTIVITY_GOTO(CHARACTER* owner);

  // The body turns only for the walk.
  bool AllowsWatching() const override { return false; }
  // Declares "Goto Target" and the "Go To" rule method.
  bool Initialise() override;
  // Hands over to Idle at the destination.
  bool Update(float seconds) override;
  // The first Update after a start plans the route.
  bool Start() override;
  // Plans the route to a bound target; without one the activity is done.
  bool OnTargetChanged() override;

  // "Go To": false for an empty name and for one that is neither a world
  // object nor "Anywhere"; otherwise the activity starts with that target.
  bool OnGoTo(PROPERTY* name);
};

class CHARACTER_ACTIVITY_FOLLOW : public CHARACTER_ACTIVITY
{
public:
  explicit CHARACTER_ACTIVITY_FOLLOW(CHARACTER* owner);

  bool AllowsWatching() const override { return false; }
  // Declares "Follow Target" and the "Follow" rule method.
  bool Initialise() override;
  // Away from a stopped-for target: the route is taken up again.
  bool Update(float seconds) override;
  bool Start() override;
  // Plans a route that stops on arrival.
  bool OnTargetChanged() override;

  // "Follow": false for an empty name or one that is no world object;
  // otherwise the activity starts with that target.
  bool OnFollow(PROPERTY* name);
};
