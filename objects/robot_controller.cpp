// The robot controller: its state machine, the steps and turns it makes
// itself, and the vehicle controller it drives with in bumper mode, "Go To"
// and "Follow".
#include "objects/robot_controller.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <strings.h>

#include "app/app_frame.h"
#include "characters/anim_clip.h"
#include "characters/cycle_node.h"
#include "core/diagnostics.h"
#include "core/matrix.h"
#include "core/method_table.h"
#include "core/property.h"
#include "core/property_manager.h"
#include "game/choice_lists.h"
#include "game/game_entity.h"
#include "game/movable_object.h"
#include "objects/controller_animation.h"
#include "objects/controller_report.h"
#include "objects/vehicle_controller.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "world/world_entry.h"

// Indexed by state number, so entry i must be the text of state i and a new state needs its entry
// at the same place. The same texts are written to the "State" property and matched against it, so
// changing one changes what FindRobotState accepts.
const char* const ROBOT_STATE_NAMES[ROBOT_STATE_COUNT] = {
  "Stopped",
  "Moving Forward",
  "Moving Backward",
  "Moving Forward Indefinitely",
  "Moving Backward Indefinitely",
  "Turning Left",
  "Turning Right",
  "BumperMode",
  "Goto",
  "Follow",
  "Follow (stopped)",
};

namespace
{
constexpr const char* HEAD_STATE_PROPERTY = "Robot Head State";
constexpr const char* TARGET_PROPERTY = "Target Entity";
constexpr const char* SPEED_PROPERTY = "Robot Speed";
constexpr const char* STEP_SIZE_PROPERTY = "Robot Step Size";
constexpr const char* TURN_ANGLE_PROPERTY = "Robot Turn Angle";
constexpr const char* TURN_DURATION_PROPERTY = "Turn Duration";
constexpr const char* RUNNING_ANIMATION_PROPERTY = "Running Animation";
constexpr const char* AVOID_WORLD_PROPERTY = "Avoid World";
constexpr const char* WANDER_PROPERTY = "Wander";
constexpr const char* COLLISION_TYPE_PROPERTY = "CollisionType";
constexpr const char* ANIMATION_PROPERTIES[ROBOT_ANIMATION_SLOTS] = {
  "Robot Forward Animation", "Robot Backward Animation", "Robot Turn Left Animation", "Robot Turn Right Animation"};
constexpr const char* HEAD_STATES[3] = {"Stopped", "Turning Left", "Turning Right"};

// The frame time a state starts from, so that the first speed estimate of a
// step divides by something.
constexpr float ENTRY_FRAME_TIME = 0.0001f;
// Floor for the frame time h that the steps use and that Update keeps as m_LastFrameTime, so the
// next speed estimate has a positive divisor. Turns use the unfloored time.
constexpr float MINIMUM_FRAME_TIME = 0.001f;
// The coasting estimate gives up below this speed or after this many frames.
constexpr float COASTING_SPEED_FLOOR = 0.0001f;
// At h = 1/60 a speed of 1 falls below the floor after about 143 passes. At h = 0.001 each pass
// divides by only 1.004, so the cap ends the loop first.
constexpr int COASTING_FRAMES = 500;
constexpr float DEGREES_TO_RADIANS = 3.14159265358979f / 180.0f;

// Guards the lookups in ROBOT_STATE_NAMES by m_State and lets SetState refuse what FindRobotState
// could not match.
bool IsRobotState(int state)
{
  return state >= ROBOT_STOPPED && state < ROBOT_STATE_COUNT;
}

// The largest corner and the height of the entry's own box.
void GetEntryBoxExtent(const WORLD_ENTRY* entry, VECTOR3& maximum, float& height)
{
  // Starts from a real corner rather than from zero, so a box that does not contain the origin
  // still gives its true limits. The maximum is a coordinate, not a width: x from -1 to 3 gives 3,
  // while the height is the full difference.
  VECTOR3 lo = entry->m_LocalCorners[0];
  VECTOR3 hi = entry->m_LocalCorners[0];
  for (const VECTOR3& corner : entry->m_LocalCorners)
  {
    lo = VECTOR3(std::min(lo.x, corner.x), std::min(lo.y, corner.y), std::min(lo.z, corner.z));
    hi = VECTOR3(std::max(hi.x, corner.x), std::max(hi.y, corner.y), std::max(hi.z, corner.z));
  }
  maximum = hi;
  height = hi.y - lo.y;
}
} // namespace

// Compares without regard to case, so "turning left" finds ROBOT_TURNING_LEFT. Null or unmatched
// text gives ROBOT_NO_STATE, which callers must test or hand to SetState, where it is refused.
int FindRobotState(const char* text)
{
  if (!text)
    return ROBOT_NO_STATE;
  for (int state = 0; state < ROBOT_STATE_COUNT; ++state)
    if (strcasecmp(ROBOT_STATE_NAMES[state], text) == 0)
      return state;
  return ROBOT_NO_STATE;
}

// Only ties the controller to its owner; everything that can fail waits for Initialise, which must
// succeed before the robot has a state property to follow.
ROBOT_CONTROLLER::ROBOT_CONTROLLER(GAME_ENTITY* owner) : CONTROLLER(owner, CONTROLLER_ROBOT), m_Target(this) {}

ROBOT_CONTROLLER::~ROBOT_CONTROLLER()
{
  LeaveProperties();
  ReleaseAnimations();
}

// Takes the robot off the three properties it registers itself with, so that none calls a
// destroyed controller. Clearing the pointers makes a second call harmless, which matters because
// both Initialise and the destructor come here.
void ROBOT_CONTROLLER::LeaveProperties()
{
  if (m_StateProperty)
    m_StateProperty->RemoveCallback(this);
  if (m_HeadState)
    m_HeadState->RemoveCallback(this);
  if (m_RobotSpeed)
    m_RobotSpeed->RemoveCallback(this);
  m_StateProperty = nullptr;
  m_HeadState = nullptr;
  m_RobotSpeed = nullptr;
}

void ROBOT_CONTROLLER::ReleaseAnimations()
{
  // Cycles before the clips they play.
  for (int i = 0; i < ROBOT_ANIMATION_SLOTS; ++i)
  {
    m_Cycles[i].reset();
    m_Clips[i].reset();
  }
}

// Null for a slot out of range and also for one whose animation property was empty. The controller
// keeps ownership, and the pointer dies with the next ReleaseAnimations.
CYCLE_NODE* ROBOT_CONTROLLER::GetCycle(int slot) const
{
  return slot >= 0 && slot < ROBOT_ANIMATION_SLOTS ? m_Cycles[slot].get() : nullptr;
}

ANIM_CLIP* ROBOT_CONTROLLER::GetClip(int slot) const
{
  return slot >= 0 && slot < ROBOT_ANIMATION_SLOTS ? m_Clips[slot].get() : nullptr;
}

// Searches the owner on each call instead of keeping a pointer, because the attached vehicle
// belongs to the owner. A robot may run without one, so callers must handle null.
VEHICLE_CONTROLLER* ROBOT_CONTROLLER::GetVehicle() const
{
  return m_Owner ? dynamic_cast<VEHICLE_CONTROLLER*>(m_Owner->FindController(CONTROLLER_VEHICLE)) : nullptr;
}

MOVABLE_OBJECT* ROBOT_CONTROLLER::GetMovableOwner() const
{
  return m_Owner ? m_Owner->AsMovable() : nullptr;
}

// A null property also reads as 0. That keeps Update working after a property is destroyed: a
// missing step size or turn duration simply ends the step or turn.
float ROBOT_CONTROLLER::ReadFloat(const PROPERTY* property) const
{
  // Games may hold any text here: what is not a finite number counts as 0.
  const float value = property ? property->GetValue().AsFloat() : 0.0f;
  return std::isfinite(value) ? value : 0.0f;
}

// Runs in a fixed order: find the settings, load the animations, attach the vehicle, enter the
// starting state, then listen for changes and register the methods. False means the robot must not
// be used.
bool ROBOT_CONTROLLER::Initialise()
{
  if (!GetPosedOwnerModel(m_Owner))
    return false;

  // Drops the callbacks of an earlier call before the properties are looked up again, so the robot
  // does not stay registered through a pointer it is about to overwrite.
  LeaveProperties();
  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  m_RobotSpeed = properties.Find(SPEED_PROPERTY);
  if (m_RobotSpeed)
    m_RobotSpeed->AddCallback(this);
  m_StepSize = properties.Find(STEP_SIZE_PROPERTY);
  m_TurnAngle = properties.Find(TURN_ANGLE_PROPERTY);
  m_TurnDuration = properties.Find(TURN_DURATION_PROPERTY);
  // These four must already exist on the owner; unlike the state, head state and target below,
  // they get no default here.
  if (!m_RobotSpeed || !m_StepSize || !m_TurnAngle || !m_TurnDuration)
  {
    ReportMissingProperty();
    return false;
  }
  for (PROPERTY* shown : {m_RobotSpeed, m_StepSize, m_TurnAngle, m_TurnDuration})
    shown->SetFlags(shown->GetFlags() & ~PROPERTY::HIDDEN);
  if (PROPERTY* running = properties.Find(RUNNING_ANIMATION_PROPERTY))
    running->SetFlags(running->GetFlags() | PROPERTY::HIDDEN);

  PROPERTY* state = properties.AddDefault(STATE_PROPERTY, TYPED_VALUE(ROBOT_STATE_NAMES[ROBOT_STOPPED]), PROPERTY::HIDDEN);
  PROPERTY* headState =
      properties.AddDefault(HEAD_STATE_PROPERTY, TYPED_VALUE(ROBOT_STATE_NAMES[ROBOT_STOPPED]), PROPERTY::HIDDEN);
  m_TargetEntity = properties.AddDefault(TARGET_PROPERTY, TYPED_VALUE(""), PROPERTY::HIDDEN);
  if (!state || !headState || !m_TargetEntity)
  {
    ReportMissingProperty();
    return false;
  }

  // Everything that can fail comes before the vehicle joins the owner and
  // the methods join its table: a refused robot is destroyed, and it would
  // otherwise leave a vehicle that blocks the next robot, or methods aimed
  // at itself.
  if (!LoadAnimations())
    return false;
  if (m_Owner->FindController(CONTROLLER_VEHICLE))
  {
    ReportControllerProblem("Failed to create vehicle controller for robot");
    return false;
  }
  auto vehicle = std::unique_ptr<VEHICLE_CONTROLLER>(new (std::nothrow) VEHICLE_CONTROLLER(m_Owner));
  if (vehicle && vehicle->Initialise())
  {
    // Taken before the move, since the unique pointer is empty once the owner has the vehicle.
    VEHICLE_CONTROLLER* attached = vehicle.get();
    if (!m_Owner->AttachController(std::move(vehicle)))
    {
      ReportControllerProblem("Failed to create vehicle controller for robot");
      return false;
    }
    // The robot switches it on and off with its state.
    attached->SetEnabled(false);
    // The speed callback reports only later changes, so the vehicle needs the present value here.
    attached->SetSpeed(ReadFloat(m_RobotSpeed));
    if (PROPERTY* wander = properties.Find(WANDER_PROPERTY))
      wander->SetValue(TYPED_VALUE(false));
  }
  // A vehicle that cannot start is dropped here; the robot still steps and
  // turns without one.

  m_StateProperty = state;
  m_HeadState = headState;
  m_Target.Attach(m_TargetEntity);
  // The text now in "State" chooses the starting state. Text that names no state is logged and
  // m_State is kept.
  const std::string text = PropertyText(m_StateProperty);
  int entered = FindRobotState(text.c_str());
  if (!IsRobotState(entered))
  {
    ReportUnknownState(text.c_str());
    entered = m_State;
  }
  // Must follow the attaching of the vehicle, because entering a state switches it on or off, and
  // must precede AddCallback, so that this first write does not come back as a change.
  SetState(entered);
  m_StateProperty->ClearChoices();
  // The two indefinite states are left out of the offered choices, yet FindRobotState still
  // accepts their names when written as text.
  for (int i = 0; i < ROBOT_STATE_COUNT; ++i)
    if (i != ROBOT_FORWARD_INDEFINITELY && i != ROBOT_BACKWARD_INDEFINITELY)
      m_StateProperty->AddChoice(TYPED_VALUE(ROBOT_STATE_NAMES[i]));
  m_StateProperty->AddCallback(this);
  m_HeadState->ClearChoices();
  for (const char* choice : HEAD_STATES)
    m_HeadState->AddChoice(TYPED_VALUE(choice));
  m_HeadState->AddCallback(this);

  // A name another controller of the owner registered first stays with it;
  // the table logs the refusal and the robot's own is lost for rules.
  METHOD_TABLE& methods = m_Owner->GetMethodTable();
  const PROPERTY ENTITY_ARGUMENT("Entity Name", TYPED_VALUE(PLEASE_CHOOSE));
  RegisterMethod(methods, "Forward", "%s moves forwards", this, &ROBOT_CONTROLLER::Forward);
  RegisterMethod(methods, "Backward", "%s moves backwards", this, &ROBOT_CONTROLLER::Backward);
  RegisterMethod(methods, "Stop", "%s stops", this, &ROBOT_CONTROLLER::Stop);
  RegisterMethod(methods, "Turn Anti-clockwise", "%s turns anti-clockwise", this, &ROBOT_CONTROLLER::TurnAntiClockwise);
  RegisterMethod(methods, "Turn Clockwise", "%s turns clockwise", this, &ROBOT_CONTROLLER::TurnClockwise);
  RegisterMethod(methods, "Bumper Mode", "%s changes to bumper mode", this, &ROBOT_CONTROLLER::BumperMode);
  RegisterMethod(methods, "Go To", "%s goes to %s", this, &ROBOT_CONTROLLER::GoTo, {&ENTITY_ARGUMENT});
  RegisterMethod(methods, "Follow", "%s starts following %s", this, &ROBOT_CONTROLLER::Follow, {&ENTITY_ARGUMENT});
  return true;
}

// Fills one clip and cycle per slot from the owner's animation properties. An empty name is
// allowed and leaves its slot null, but one named animation that fails to load releases all slots,
// so the robot never runs with only part of its set.
bool ROBOT_CONTROLLER::LoadAnimations()
{
  SCENE_NODE* model = m_Owner ? m_Owner->GetModel() : nullptr;
  ReleaseAnimations();
  for (int i = 0; i < ROBOT_ANIMATION_SLOTS; ++i)
  {
    const std::string name = PropertyText(m_Owner ? m_Owner->GetProperties().Find(ANIMATION_PROPERTIES[i]) : nullptr);
    if (name.empty())
      continue;
    if (LoadControllerAnimation(name, GetOwnerKindFolder(), model, m_Clips[i], m_Cycles[i]) !=
        CONTROLLER_ANIMATION_LOADED)
    {
      ReportControllerProblem("Unable to create acton for animation state %d, %s\n", i, name.c_str());
      ReleaseAnimations();
      return false;
    }
  }
  return true;
}

// Reads the same properties and folder as LoadAnimations; the two must stay in step or a package
// would lack a file that loading asks for.
void ROBOT_CONTROLLER::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  // A packaged game needs the animations, or its robots would not start.
  if (!m_Owner)
    return;
  for (const char* propertyName : ANIMATION_PROPERTIES)
    AddRequiredAnimationFile(names, sources, PropertyText(m_Owner->GetProperties().Find(propertyName)), GetOwnerKindFolder());
}

void ROBOT_CONTROLLER::ReportUnknownState(const char* text)
{
  const char* owner = m_Owner ? m_Owner->GetName() : nullptr;
  // The message indexes the name table, so an m_State outside it falls back to "Stopped".
  const int kept = IsRobotState(m_State) ? m_State : ROBOT_STOPPED;
  ReportControllerProblem("Robot %s has no state \"%s\"; it stays \"%s\"\n", owner ? owner : "", text ? text : "",
             ROBOT_STATE_NAMES[kept]);
}

// The flag marks the write as the robot's own, and OnPropertyChangeCallback ignores it. Without it
// a write from SetState would come back through the callback and enter SetState again.
void ROBOT_CONTROLLER::WriteStateText()
{
  if (!m_StateProperty || !IsRobotState(m_State))
    return;
  m_WritingState = 1;
  m_StateProperty->SetValue(TYPED_VALUE(ROBOT_STATE_NAMES[m_State]));
  m_WritingState = 0;
}

void ROBOT_CONTROLLER::SetOwnMotion(bool moving)
{
  if (MOVABLE_OBJECT* movable = GetMovableOwner())
    movable->SetMoving(moving);
}

void ROBOT_CONTROLLER::SetAvoidWorld(bool avoid)
{
  if (PROPERTY* avoidWorld = m_Owner ? m_Owner->GetProperties().Find(AVOID_WORLD_PROPERTY) : nullptr)
    avoidWorld->SetValue(TYPED_VALUE(avoid));
}

// The one place where m_State changes. It shows the state in "State", hands the owner either to
// the vehicle or to its own velocity, and restarts the step and turn counters. Entering the
// current state again therefore starts its step or turn afresh.
void ROBOT_CONTROLLER::SetState(int state)
{
  // A number outside the table names nothing: the robot keeps its state and
  // "State" shows it again.
  if (!IsRobotState(state))
  {
    WriteStateText();
    return;
  }
  m_State = state;
  WriteStateText();
  VEHICLE_CONTROLLER* vehicle = GetVehicle();
  if (state == ROBOT_BUMPER_MODE || state == ROBOT_GOTO || state == ROBOT_FOLLOW)
  {
    if (state == ROBOT_BUMPER_MODE)
      SetAvoidWorld(false);
    WORLD_ENTRY* entry = m_Owner ? m_Owner->GetWorldEntry() : nullptr;
    MOVABLE_OBJECT* movable = GetMovableOwner();
    if (entry && movable)
    {
      VECTOR3 maximum;
      float height = 0.0f;
      GetEntryBoxExtent(entry, maximum, height);
      // The larger of x and z serves both horizontal radii, so they do not depend on which way the
      // robot faces. A maximum of x = 2, z = 3 and a height of 4 give radii 1.5, 2, 1.5, as
      // AddToWorld computes them.
      const float half = 0.5f * std::max(maximum.x, maximum.z);
      movable->SetRadii(VECTOR3(half, 0.5f * height, half));
    }
    // The vehicle moves the owner now.
    SetOwnMotion(false);
    if (vehicle)
      vehicle->SetEnabled(true);
  }
  else
  {
    // Every other state moves the owner by its own velocity; the vehicle
    // would otherwise keep driving under a step or a turn.
    SetOwnMotion(true);
    if (vehicle)
      vehicle->SetEnabled(false);
  }
  // Distance and time count from the moment of entry, and the present position becomes the
  // starting point, so earlier movement does not shorten the new step.
  m_StateTime = 0.0f;
  m_Travelled = 0.0f;
  m_LastFrameTime = ENTRY_FRAME_TIME;
  const VECTOR3 position = m_Owner ? m_Owner->GetPosition() : VECTOR3();
  m_LastPosition[0] = position.x;
  m_LastPosition[1] = position.z;
}

// Text written to "State" from outside enters that state at once, without the rest test of
// StartFromRest or the target test of HeadFor. A speed change is passed on only to the vehicle,
// because steps read the property every frame.
int ROBOT_CONTROLLER::OnPropertyChangeCallback(PROPERTY* property)
{
  if (!property)
    return 0;
  if (property == m_StateProperty)
  {
    if (m_WritingState)
      return 0;
    const std::string text = PropertyText(property);
    const int state = FindRobotState(text.c_str());
    if (!IsRobotState(state))
      ReportUnknownState(text.c_str());
    // Called for unknown text too: SetState refuses the number and writes the kept state's name
    // back over it.
    SetState(state);
  }
  else if (property == m_RobotSpeed)
  {
    if (VEHICLE_CONTROLLER* vehicle = GetVehicle())
      vehicle->SetSpeed(ReadFloat(m_RobotSpeed));
  }
  return 0;
}

// Forgets a property that is going away, so no later frame or LeaveProperties touches it. The
// readers all treat null as absent.
int ROBOT_CONTROLLER::OnPropertyDestroyCallback(PROPERTY* property)
{
  if (property == m_StateProperty)
    m_StateProperty = nullptr;
  if (property == m_HeadState)
    m_HeadState = nullptr;
  if (property == m_TargetEntity)
    m_TargetEntity = nullptr;
  if (property == m_RobotSpeed)
    m_RobotSpeed = nullptr;
  if (property == m_StepSize)
    m_StepSize = nullptr;
  if (property == m_TurnAngle)
    m_TurnAngle = nullptr;
  if (property == m_TurnDuration)
    m_TurnDuration = nullptr;
  return 0;
}

// Lets a step or turn begin only when the robot is stopped or waiting beside the entity it
// follows. Returns 1 when the state was entered and 0 when it was refused, as for Forward during a
// turn.
int ROBOT_CONTROLLER::StartFromRest(int state)
{
  if (m_State != ROBOT_STOPPED && m_State != ROBOT_FOLLOW_STOPPED)
    return 0;
  SetState(state);
  return 1;
}

int ROBOT_CONTROLLER::Forward()
{
  return StartFromRest(ROBOT_MOVING_FORWARD);
}

int ROBOT_CONTROLLER::Backward()
{
  return StartFromRest(ROBOT_MOVING_BACKWARD);
}

// Anti-clockwise is the left turn, which Update makes with a positive angle about Y; the right
// turn negates it.
int ROBOT_CONTROLLER::TurnAntiClockwise()
{
  return StartFromRest(ROBOT_TURNING_LEFT);
}

int ROBOT_CONTROLLER::TurnClockwise()
{
  return StartFromRest(ROBOT_TURNING_RIGHT);
}

// Works from any state, unlike the steps and turns. Entering "Stopped" also switches the vehicle
// off, which ends bumper mode, "Go To" and "Follow".
int ROBOT_CONTROLLER::Stop()
{
  SetState(ROBOT_STOPPED);
  return 1;
}

int ROBOT_CONTROLLER::BumperMode()
{
  SetState(ROBOT_BUMPER_MODE);
  return 1;
}

int ROBOT_CONTROLLER::GoTo(PROPERTY* entityName)
{
  return HeadFor(entityName, true);
}

int ROBOT_CONTROLLER::Follow(PROPERTY* entityName)
{
  return HeadFor(entityName, false);
}

// Resolves the target through m_Target on each call, so callers get the present object. Null when
// there is none or when it is not an entity in the world.
GAME_ENTITY* ROBOT_CONTROLLER::GetTarget() const
{
  auto* object = dynamic_cast<GAME_OBJECT*>(m_Target.GetObject());
  return object && object->IsWorldObject() ? AsEntity(object) : nullptr;
}

// Shared by GoTo and Follow, and allowed from any state. Without a target or a vehicle it returns
// 0 and leaves the state, the avoidance setting and the vehicle as they were.
int ROBOT_CONTROLLER::HeadFor(PROPERTY* entityName, bool stopThere)
{
  // Must come before GetTarget, which resolves the name through this property.
  if (entityName && m_TargetEntity)
    m_TargetEntity->SetValue(TYPED_VALUE(entityName->GetValue().AsText()));
  VEHICLE_CONTROLLER* vehicle = GetVehicle();
  if (!GetTarget() || !vehicle)
    return 0;
  // Bumper mode may have switched it off.
  SetAvoidWorld(true);
  if (stopThere)
    vehicle->MoveToAndStop(entityName);
  else
    vehicle->MoveTo(entityName);
  vehicle->SetEnabled(true);
  SetState(stopThere ? ROBOT_GOTO : ROBOT_FOLLOW);
  return 1;
}

// Advances the current state by one frame. Steps push the owner through its velocity, turns set
// its orientation directly, and the driven states only watch the distance to the target while the
// vehicle moves the owner.
bool ROBOT_CONTROLLER::Update(float seconds)
{
  if (!m_Enabled || !m_Owner)
    return true;
  // A frame time that is not a number would end no step and no turn.
  const float dt = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
  // Steps use h, turns use dt: a frame time of 0 gives h = 0.001 but turns the robot by nothing.
  const float h = std::max(dt, MINIMUM_FRAME_TIME);
  SCENE_NODE* model = m_Owner->GetModel();
  MOVABLE_OBJECT* movable = GetMovableOwner();
  const VECTOR3 position = m_Owner->GetPosition();

  switch (m_State)
  {
  case ROBOT_MOVING_FORWARD:
  case ROBOT_MOVING_BACKWARD:
  {
    m_StateTime += h;
    // Measures how far the owner really moved since the last frame, whatever moved it. Only x and
    // z count, so a rise or fall does not use up the step.
    const float dx = position.x - m_LastPosition[0];
    const float dz = position.z - m_LastPosition[1];
    const float d = std::sqrt(dx * dx + dz * dz);
    // The owner's speed decays by 1 / (1 + 4 h) each frame: the distance it
    // would still coast counts towards the step, so the robot stops on it.
    float u = m_LastFrameTime > 0.0f ? d / m_LastFrameTime : 0.0f;
    float coast = 0.0f;
    // Each pass is one future frame without a push. The sum tends to u / 4 for any h: with u = 1
    // and h = 0.1 the passes add 0.071, 0.051, 0.036 and so on towards 0.25.
    for (int i = 0; i < COASTING_FRAMES && u > COASTING_SPEED_FLOOR; ++i)
    {
      u /= 4.0f * h + 1.0f;
      coast += h * u;
    }
    // A distance that is not finite is left out, since one such sum would spoil the total for the
    // rest of the step.
    m_Travelled += std::isfinite(d) ? d : 0.0f;
    // With a step size of 3 and a speed of 2, the coast is about 0.5: at 2.4 travelled the robot
    // is still pushed, at 2.5 it enters "Stopped" and coasts the rest.
    if (ReadFloat(m_StepSize) > m_Travelled + coast)
    {
      if (movable && model)
      {
        const float sign = m_State == ROBOT_MOVING_BACKWARD ? -1.0f : 1.0f;
        // Row 2 of the rotation is the direction the model faces. The push is scaled by h, so
        // "Robot Speed" acts as an acceleration: 4 with h = 0.05 adds 0.2 to the velocity each
        // frame.
        movable->AddVelocity(model->m_Rotation.GetRow(2) * (sign * ReadFloat(m_RobotSpeed) * h));
      }
    }
    else
      SetState(ROBOT_STOPPED);
    break;
  }
  // No distance is counted here, so these states last until another state is set.
  case ROBOT_FORWARD_INDEFINITELY:
  case ROBOT_BACKWARD_INDEFINITELY:
    if (movable && model)
    {
      const float sign = m_State == ROBOT_BACKWARD_INDEFINITELY ? -1.0f : 1.0f;
      movable->AddVelocity(model->m_Rotation.GetRow(2) * (sign * ReadFloat(m_RobotSpeed) * h));
    }
    break;
  case ROBOT_TURNING_LEFT:
  case ROBOT_TURNING_RIGHT:
  {
    const float duration = ReadFloat(m_TurnDuration);
    // Since m_StateTime is not negative, passing this test means the duration is above 0 and can
    // be divided by. A duration of 0 or less ends the turn at once.
    if (duration > m_StateTime)
    {
      const float left = duration - m_StateTime;
      // The last step is cut to the time left, so the steps add up to the full angle. A 90 degree
      // turn over 1 second in frames of 0.4 turns 36, 36 and then 18 degrees.
      const float step = left <= dt ? left : dt;
      float angle = step / duration * ReadFloat(m_TurnAngle) * DEGREES_TO_RADIANS;
      if (m_State == ROBOT_TURNING_RIGHT)
        angle = -angle;
      if (std::isfinite(angle) && model)
      {
        MATRIX rotation = m_Owner->GetTransform();
        MATRIX turn;
        turn.SetRotationY(angle);
        MatrixMultiplyRotation(rotation, rotation, turn);
        // Only the orientation is to change, so the owner's position is taken out of the matrix
        // before it is handed over.
        rotation.SetTranslation(0.0f, 0.0f, 0.0f);
        m_Owner->SetOrientation(rotation);
        model->MarkChanged();
      }
      SetOwnMotion(true);
    }
    else
      SetState(ROBOT_STOPPED);
    // Counted after the turning, so the first frame still sees the whole duration left.
    m_StateTime += dt;
    break;
  }
  // Arrival enters "Stopped", which also switches the vehicle off.
  case ROBOT_GOTO:
    if (m_Owner->IsNear(GetTarget()))
      SetState(ROBOT_STOPPED);
    break;
  // Following swaps between this state and "Follow (stopped)" as the target comes near and moves
  // away. SetState turns the vehicle off and on with each swap, and the target is resolved anew
  // each frame.
  case ROBOT_FOLLOW:
    if (m_Owner->IsNear(GetTarget()))
      SetState(ROBOT_FOLLOW_STOPPED);
    break;
  case ROBOT_FOLLOW_STOPPED:
    if (!m_Owner->IsNear(GetTarget()))
      SetState(ROBOT_FOLLOW);
    break;
  default:
    // Stopped does nothing; in bumper mode the vehicle drives.
    break;
  }

  // The next frame compares its position with this one and divides by this frame's h, so position
  // and time must be stored together.
  const VECTOR3 now = m_Owner->GetPosition();
  m_LastPosition[0] = now.x;
  m_LastPosition[1] = now.z;
  m_LastFrameTime = h;
  return true;
}

// Shapes the owner's collision box and radii for a robot that turns in place. Returns false, with
// nothing changed, when the owner has no scene or no world entry yet.
bool ROBOT_CONTROLLER::AddToWorld()
{
  if (!m_Owner || !m_Owner->GetScene())
    return false;
  WORLD_ENTRY* entry = m_Owner->GetWorldEntry();
  if (!entry)
    return false;
  VECTOR3 maximum;
  float height = 0.0f;
  GetEntryBoxExtent(entry, maximum, height);
  const float a = maximum.x;
  const float b = maximum.z;
  // Square about the vertical axis, so that the box stays the same as the
  // robot turns. Corners 0-3 are the lower-z face, 4-7 the upper-z face;
  // 0, 1, 4, 5 the lower-x face and 2, 3, 6, 7 the upper-x face.
  VECTOR3* corners = entry->m_LocalCorners;
  // Only the axis with the smaller maximum is widened. With x = 1 and z = 3 the x corners become
  // -3 and 3 and z is left alone; equal values take the second branch.
  if (a > b)
  {
    for (int i = 0; i < 4; ++i)
    {
      corners[i].z = -a;
      corners[i + 4].z = a;
    }
  }
  else
  {
    for (int i : {0, 1, 4, 5})
      corners[i].x = -b;
    for (int i : {2, 3, 6, 7})
      corners[i].x = b;
  }
  entry->m_Flags &= ~WORLD_ENTRY_TREE_BOUNDS;
  // Must follow the corner changes, since the bounds would otherwise still describe the old box.
  entry->UpdateBounds(0.0f);
  entry->m_LocalCentre = VECTOR3();
  if (PROPERTY* collisionType = m_Owner->GetProperties().Find(COLLISION_TYPE_PROPERTY))
    collisionType->SetValue(TYPED_VALUE("Cylinder"));
  if (MOVABLE_OBJECT* movable = GetMovableOwner())
  {
    // The same formula as in SetState, from the maxima read before the widening: 1 and 3 with a
    // height of 2 give radii 1.5, 1, 1.5. Change both places together.
    const float m = std::max(a, b);
    movable->SetRadii(VECTOR3(0.5f * m, 0.5f * height, 0.5f * m));
  }
  return true;
}
