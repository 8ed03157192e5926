#pragma once
// What the activities that walk to, after or at a named object share: the
// text a name argument holds, the world object it names in the owner's game,
// the entity an activity's target is, the owner's "FollowPath" switch and
// the walk towards the target property.

#include <string>

class CHARACTER;
class CHARACTER_ACTIVITY;
class GAME_ENTITY;
class GAME_OBJECT;
class PROPERTY;

// The text of the property's value (a name argument's name); "" for none.
std::string GetPropertyText(const PROPERTY* name);
// The world object the name gives in the owner's game; null for an empty
// name, no owner or no game.
GAME_OBJECT* FindWorldObjectNamed(CHARACTER* owner, const std::string& name);
// The entity the activity's resolved target is; null for none.
GAME_ENTITY* GetTargetEntity(const CHARACTER_ACTIVITY& activity);
// Sets the owner's "FollowPath" where he has one.
void SetFollowPath(CHARACTER* owner, bool follow);
// Sends the owner's vehicle controller to the object the property names,
// out of any area it kept to; `stopThere` halts it on arrival. False
// without a controller or a route.
bool WalkToTarget(CHARACTER* owner, PROPERTY* target, bool stopThere);
