#pragma once
// CHARACTER_ACTIVITY_IDLE: what a character does when nothing else is asked
// of it. It stands or strolls inside the area "Idle Target" names (a
// location's box, a trigger's circle, or anywhere), now and then plays a
// gesture drawn by weight from its "Idling Poses" list, and now and then
// walks up to an object near the target, lingers there and, for a prop,
// hands over to the Using activity. While it idles standing, the idling
// node varies the upper body through the same poses from the character's
// fourth root.

#include <memory>
#include <string>

#include "characters/character_activity.h"
#include "characters/pose_list.h"
#include "characters/random_node.h"

class CLIP_NODE;
class GAME_ENTITY;

class CHARACTER_ACTIVITY_IDLE : public CHARACTER_ACTIVITY
{
public:
  // The longest walk to a visited object before the visit is given up.
  static constexpr float VISIT_WALK_SECONDS = 60.0f;
  // The pause between idle events and the trigger radius at which a zone no
  // longer shortens it.
  static constexpr float MINIMUM_WAIT = 20.0f;
  static constexpr float MAXIMUM_WAIT = 45.0f;
  static constexpr float ZONE_SCALE = 5.0f;
  // Triggers up to this radius are a spot to stand on, not a zone to roam.
  static constexpr float SMALL_TRIGGER_RADIUS = 2.0f;
  static constexpr float GESTURE_FADE = 0.5f;

  explicit CHARACTER_ACTIVITY_IDLE(CHARACTER* owner);
  // The idling node leaves the graph; the gesture goes; the poses' clips go
  // back to the cache.
  ~CHARACTER_ACTIVITY_IDLE() override;

  // "Please choose...", "Anywhere", then the game's world objects.
  int FillTargetChoices(PROPERTY* property) override;
  // Only while standing at a small trigger.
  bool AllowsWatching() const override;
  // Declares the properties, loads the poses and builds the idling node.
  bool Initialise() override;
  bool Update(float seconds) override;
  // Stops the controller's route, draws a pause; the next update roams.
  bool Start() override;
  // The idling node leaves the graph.
  bool Stop() override;
  bool OnTargetChanged() override;
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;

  // Writes "No idling gestures".
  void SetNoIdlingGestures(bool off);

  // The pause before the next idle event, shortened in small zones.
  void ChooseWaitTime();
  // Containment and walking for the target.
  void Roam();
  // Starts a turn back towards the target (or away into open ground without
  // one); false when there is nothing to turn towards.
  bool TurnAround();
  // A gesture drawn by weight; false when none could be had.
  bool PlayGesture();

  float GetTimer() const { return m_Timer; }
  void SetTimer(float seconds) { m_Timer = seconds; }
  bool IsVisiting() const { return m_Visiting != 0; }
  // The object walked to or lingered at, while it is still in the game.
  GAME_ENTITY* GetVisitedObject() const;
  bool IsTurningAround() const { return m_Turning != 0; }
  const WEIGHTED_POSE_LIST& GetIdlingPoses() const { return m_IdlingPoses; }
  float GetTotalWeight() const { return m_TotalWeight; }
  RANDOM_NODE* GetIdlingNode() const { return m_IdlingNode.get(); }
  CLIP_NODE* GetGestureNode() const { return m_GestureNode.get(); }

private:
  // The target as the reference now names it (OnTargetChanged hears of a new
  // target before the base stores it).
  GAME_ENTITY* CurrentTarget() const;
  // The target's bounding radius when it is a trigger; negative otherwise.
  static float TriggerRadius(GAME_ENTITY* target);
  // Looks for an object near the target to walk to; false when none was
  // taken on.
  bool VisitSomething(GAME_ENTITY* target);
  void DeleteGesture();
  void ForgetVisit();
  // The idling node joins root 3 while the character stands idling and
  // leaves it while it walks or turns, so those keep their own motion.
  void PlaceIdlingNode();
  void RemoveIdlingNode();

  float m_MinimumWait = MINIMUM_WAIT;
  float m_MaximumWait = MAXIMUM_WAIT;
  float m_ZoneScale = ZONE_SCALE;
  float m_Timer = -1.0f;
  int m_Visiting = 0;
  // Held by name: the object may leave the game while it is visited.
  std::string m_VisitedName;
  // How long the walk to it has taken.
  float m_VisitWalkTime = 0.0f;
  int m_Turning = 0;
  PROPERTY* m_IdlingPosesProperty = nullptr;
  PROPERTY* m_NoGesturesProperty = nullptr;
  WEIGHTED_POSE_LIST m_IdlingPoses;
  // The same clips as the idling node reads them.
  WEIGHTED_CLIP_LIST m_IdlingClips;
  float m_TotalWeight = 0.0f;
  std::unique_ptr<RANDOM_NODE> m_IdlingNode;
  std::unique_ptr<CLIP_NODE> m_GestureNode;
};
