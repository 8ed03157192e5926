#pragma once
// HEADCONTROL_NODE turns a character's "Head" bone towards something to look
// at: a world point, an object, or (by default) two metres ahead of the
// character. It writes the head's pose after the animations below it have
// run, turning at a limited angular speed with smooth acceleration and
// braking, and lets the head follow the animation again when the target lies
// too far to the side.
//
// The eye and lid bones are found but left to the animations, and the angle
// limits are kept but not enforced: the reach test of TurnHead is what bounds
// the head.

#include "characters/anim_node.h"
#include "characters/body_adjust_nodes.h"
#include "core/vector3.h"

class POSE;
class RENDERER;
struct POSE_BONE;

// The widest gaze angle the head follows, in radians (80 degrees).
constexpr float HEAD_REACH_LIMIT = 1.3962634f;
// Sideways deviations count this many times in the reach test.
constexpr float HEAD_STRETCH_FACTOR = 3.0f;
// Angular acceleration (rad/s^2) and top speed (rad/s) of the head.
constexpr float HEAD_TURN_ACCELERATION = 3.5f;
constexpr float HEAD_TOP_TURN_SPEED = 3.5f;
// Slowest speed while still moving (rad/s).
constexpr float HEAD_MINIMUM_TURN_SPEED = 0.1f;
// Remaining angles at or below this stop the head (rad).
constexpr float HEAD_STOP_ANGLE = 0.025f;
// The default mode is settled once the head's facing and the owner's forward
// axis agree beyond this dot product.
constexpr float HEAD_SETTLED_DOT = 0.99998f;

enum HEAD_EYE_BONE : int
{
  HEAD_EYE_LEFT,
  HEAD_EYE_RIGHT,
  HEAD_TOP_LID_LEFT,
  HEAD_TOP_LID_RIGHT,
  HEAD_BOTTOM_LID_LEFT,
  HEAD_BOTTOM_LID_RIGHT,
  HEAD_EYE_BONE_COUNT,
};

class HEADCONTROL_NODE : public ANIM_NODE
{
public:
  // Finds "Head" under the owner and the eye and lid bones under it. With a
  // renderer the head's world transform is refreshed through it each frame;
  // without one through the scene nodes' own transform step.
  explicit HEADCONTROL_NODE(SCENE_NODE* owner, RENDERER* renderer = nullptr);
  ~HEADCONTROL_NODE() override;

  // time 0, base Start; the upper-body adjustment is started and left
  // inactive. True.
  bool Start(float t) override;
  // Turns the head towards the wanted direction, then the children. True.
  bool Update(float dt, POSE* pose) override;

  // Object mode (null: default mode); clears point mode and settled.
  void SetLookObject(SCENE_NODE* object);
  // Point mode, world coordinates; settled is left as it is.
  void SetLookPoint(const VECTOR3& point);
  // Stops driving the head: it keeps its current local rotation (written to
  // its pose record when it has one) until a look object is set.
  void LookForward();
  // The unit direction the node wants now (a zero vector stays zero).
  VECTOR3 GetLookDirection();

  // One frame's solve: writes the head's pose record `bone` from the wanted
  // world direction; the direction chosen, in world coordinates.
  VECTOR3 TurnHead(SCENE_NODE* head, POSE_BONE& bone, const VECTOR3& wanted, float dt, float& speed, float limit,
                   float stretch);
  // The speed law; true with `step` set when the head moves this frame.
  static bool StepTurnSpeed(float angle, float dt, float& speed, float& step);

  SCENE_NODE* GetHead() const { return m_Head; }
  SCENE_NODE* GetEyeBone(int which) const;
  SCENE_NODE* GetLookObject() const { return m_LookObject; }
  bool IsLookingAtPoint() const { return m_LookAtPoint; }
  const VECTOR3& GetLookPoint() const { return m_LookPoint; }
  bool IsSettled() const { return m_Settled; }
  float GetTurnSpeed() const { return m_TurnSpeed; }
  void SetTurnSpeed(float speed) { m_TurnSpeed = speed; }
  UPPERBODYADJUST_NODE& GetUpperBodyAdjust() { return m_UpperBodyAdjust; }
  // Pairs (upper, lower), radians; kept for the owner, not applied.
  float GetAngleLimit(int pair, int which) const { return m_AngleLimits[pair][which]; }

private:
  // Brings the node's world matrix up to date from the top of its tree.
  void RefreshTransform(SCENE_NODE* node) const;

  RENDERER* m_Renderer = nullptr; // not owned
  float m_AngleLimits[3][2] = {{0.785398f, -0.785398f}, {0.785398f, -0.785398f}, {0.785398f, -0.785398f}};
  float m_AngleLimitTangents[3][2] = {};
  bool m_Settled = false;
  UPPERBODYADJUST_NODE m_UpperBodyAdjust;
  SCENE_NODE* m_LookObject = nullptr; // not owned
  SCENE_NODE* m_Head = nullptr;       // not owned
  SCENE_NODE* m_EyeBones[HEAD_EYE_BONE_COUNT] = {};
  bool m_LookAtPoint = false;
  VECTOR3 m_LookPoint{0.0f, 1.7f, 0.0f};
  float m_TurnSpeed = 0.0f;
};
