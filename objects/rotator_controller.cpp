// ROTATOR_CONTROLLER: quarter turns and the like on request.
#include "objects/rotator_controller.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "core/diagnostics.h"
#include "core/matrix.h"
#include "core/method_table.h"
#include "core/property_manager.h"
#include "game/game_entity.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

const char* const ROTATOR_STATES[3] = {"Stopped", "Rotating Clockwise", "Rotating Anti-Clockwise"};

namespace
{
constexpr const char* TURN_SIZE = "Turn size (degrees)";
constexpr const char* TIME_TO_TURN = "Time To Turn";
// The target kept beside the angle, so a turn saved half way goes on.
constexpr const char* ROTATOR_TARGET_PROPERTY = "Rotator Target";
constexpr float FULL_TURN = 6.2831855f;

float ReadFinite(const PROPERTY* property)
{
  if (!property)
    return 0.0f;
  const float value = property->GetValue().AsFloat();
  return std::isfinite(value) ? value : 0.0f;
}

// A stored angle: finite, else none.
bool ReadStoredAngle(const PROPERTY* property, float& out)
{
  if (!property)
    return false;
  const float value = property->GetValue().AsFloat();
  if (!std::isfinite(value))
    return false;
  out = value;
  return true;
}
// Kept exactly: a change below the comparison tolerance of values would be
// dropped by SetValue, and nothing watches these hidden properties.
void StoreAngle(PROPERTY* property, float angle)
{
  if (property)
    property->GetValue().Assign(TYPED_VALUE(angle));
}
} // namespace

ROTATOR_CONTROLLER::ROTATOR_CONTROLLER(GAME_ENTITY* owner) : CONTROLLER(owner, CONTROLLER_ROTATOR) {}

ROTATOR_CONTROLLER::~ROTATOR_CONTROLLER() = default;

bool ROTATOR_CONTROLLER::Initialise()
{
  if (!m_Owner)
    return false;
  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  m_TurnSizeProperty = properties.Find(TURN_SIZE);
  m_TimeToTurnProperty = m_TurnSizeProperty ? properties.Find(TIME_TO_TURN) : nullptr;
  m_StateProperty = m_TimeToTurnProperty ? properties.Find(STATE_PROPERTY) : nullptr;
  if (!m_StateProperty)
  {
    ReportMissingProperty();
    return false;
  }
  m_TurnSizeProperty->SetFlags(m_TurnSizeProperty->GetFlags() & ~PROPERTY::HIDDEN);
  m_TimeToTurnProperty->SetFlags(m_TimeToTurnProperty->GetFlags() & ~PROPERTY::HIDDEN);
  m_StateProperty->SetFlags(m_StateProperty->GetFlags() & ~PROPERTY::HIDDEN);
  // A second initialisation must not double the choices.
  m_StateProperty->ClearChoices();
  for (const char* state : ROTATOR_STATES)
    m_StateProperty->AddChoice(TYPED_VALUE(state));
  m_StateProperty->SetFlags(m_StateProperty->GetFlags() | PROPERTY::READONLY);

  // The model turns under a root of its own that keeps the owner's place
  // and orientation, so the turn is about the model's own vertical axis.
  m_RootNode = nullptr;
  m_Model = nullptr;
  SCENE_NODE* model = m_Owner->GetModel();
  std::unique_ptr<GROUP_NODE> root(model ? new (std::nothrow) GROUP_NODE() : nullptr);
  if (root)
  {
    char name[512];
    std::snprintf(name, sizeof(name), "%s Rotator Root", m_Owner->GetName() ? m_Owner->GetName() : "");
    root->SetName(name);
    root->m_Kind |= NODE_KIND_GROUP | NODE_KIND_DERIVED_TRANSFORM;
    SCENE_NODE* const formerParent = model->GetParent();
    const VECTOR3 position = model->m_Position;
    const MATRIX rotation = model->m_Rotation;
    root->m_Position = position;
    root->m_Rotation.CopyRotation(rotation);
    root->MarkChanged();
    model->m_Position = VECTOR3();
    model->m_Rotation.CopyRotation(MATRIX());
    model->MarkChanged();
    model->SetParent(root.get());
    SCENE_NODE* const rootNode = root.release();
    m_Owner->SetSceneNode(rootNode);
    if (m_Owner->GetModel() == rootNode)
    {
      m_RootNode = rootNode;
      m_Model = model;
      // A pose captured from the model (an animation controller made first)
      // is captured again from the new root, which the owner applies and
      // which frees it; the model, no longer a root, would do neither.
      if (POSE* former = model->m_Pose)
      {
        const bool owned = former->m_Count == 0 || former->m_Bones[0].m_Node == model;
        if (CreatePoseFromHierarchy(rootNode) && owned)
          delete former;
      }
    }
    else
    {
      // An owner that does not take a scene node keeps its model as it was.
      model->SetParent(formerParent);
      model->m_Position = position;
      model->m_Rotation.CopyRotation(rotation);
      model->MarkChanged();
      delete rootNode;
      m_Model = model;
    }
  }
  else
  {
    m_Model = model;
  }

  m_CurrentAngle = 0.0f;
  m_TargetAngle = 0.0f;
  m_Direction = ROTATOR_STOPPED;

  // The angle reached and the target come back from a saved game.
  m_AngleProperty = properties.Find(ROTATOR_ANGLE_PROPERTY);
  PROPERTY* target = properties.Find(ROTATOR_TARGET_PROPERTY);
  float angle = 0.0f;
  if (ReadStoredAngle(m_AngleProperty, angle))
  {
    m_CurrentAngle = angle;
    float goal = angle;
    m_TargetAngle = ReadStoredAngle(target, goal) ? goal : angle;
    ApplyAngle();
    if (m_TargetAngle < m_CurrentAngle)
      m_Direction = ROTATOR_CLOCKWISE;
    else if (m_TargetAngle > m_CurrentAngle)
      m_Direction = ROTATOR_ANTI_CLOCKWISE;
  }
  // "State" read from a game says what was, not what is.
  WriteState(m_Direction);
  if (!m_AngleProperty)
    m_AngleProperty = properties.Create(ROTATOR_ANGLE_PROPERTY, TYPED_VALUE(0.0f), PROPERTY::HIDDEN | PROPERTY::READONLY);
  if (!target)
    properties.Create(ROTATOR_TARGET_PROPERTY, TYPED_VALUE(0.0f), PROPERTY::HIDDEN | PROPERTY::READONLY);

  METHOD_TABLE& methods = m_Owner->GetMethodTable();
  RegisterMethod(methods, "Turn Clockwise", "%s rotates clockwise", this, &ROTATOR_CONTROLLER::OnTurnClockwise);
  RegisterMethod(methods, "Turn Anti-Clockwise", "%s rotates anti-clockwise", this,
                 &ROTATOR_CONTROLLER::OnTurnAntiClockwise);
  return true;
}

float ROTATOR_CONTROLLER::GetTurnSize() const
{
  const float radians = ReadFinite(m_TurnSizeProperty) * 3.1415927f * 0.0055555557f;
  return std::isfinite(radians) ? radians : 0.0f;
}

void ROTATOR_CONTROLLER::WriteState(int direction)
{
  if (m_StateProperty && direction >= ROTATOR_STOPPED && direction <= ROTATOR_ANTI_CLOCKWISE)
    m_StateProperty->SetValue(TYPED_VALUE(ROTATOR_STATES[direction]));
}

void ROTATOR_CONTROLLER::SetDirection(int direction)
{
  switch (direction)
  {
  case ROTATOR_STOPPED:
    break;
  case ROTATOR_CLOCKWISE:
    m_TargetAngle -= GetTurnSize();
    break;
  case ROTATOR_ANTI_CLOCKWISE:
    m_TargetAngle += GetTurnSize();
    break;
  default:
    return;
  }
  m_Direction = direction;
  WriteState(direction);
  StoreAngle(m_Owner ? m_Owner->GetProperties().Find(ROTATOR_TARGET_PROPERTY) : nullptr, m_TargetAngle);
}

bool ROTATOR_CONTROLLER::Update(float seconds)
{
  if (!m_Enabled || m_Direction == ROTATOR_STOPPED)
    return true;
  const float turn = std::fabs(GetTurnSize());
  const float timeToTurn = std::fabs(ReadFinite(m_TimeToTurnProperty));
  const float elapsed = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
  // A turn of no time is made at once; so is a turn of no size in no time
  // (0 / 0 would leave the model short of its target for ever).
  float step = turn * elapsed / timeToTurn;
  if (!(step == step))
    step = INFINITY;
  if (m_TargetAngle < m_CurrentAngle)
    m_CurrentAngle = std::fmax(m_CurrentAngle - step, m_TargetAngle);
  else
    m_CurrentAngle = std::fmin(m_CurrentAngle + step, m_TargetAngle);
  if (!std::isfinite(m_CurrentAngle))
    m_CurrentAngle = m_TargetAngle;

  const bool arrived = std::fabs(m_CurrentAngle - m_TargetAngle) <= FLT_MIN;
  if (arrived)
  {
    // Whole turns are dropped at rest so that many requests never leave
    // the angles too large to move by one step.
    const float rest = std::fmod(m_TargetAngle, FULL_TURN);
    m_CurrentAngle = m_TargetAngle = rest;
  }
  ApplyAngle();
  StoreAngle(m_AngleProperty, m_CurrentAngle);
  if (arrived)
    SetDirection(ROTATOR_STOPPED);
  return true;
}

void ROTATOR_CONTROLLER::ApplyAngle()
{
  if (!m_Model)
    return;
  MATRIX rotation;
  rotation.SetRotationY(m_CurrentAngle);
  m_Model->m_Rotation.CopyRotation(rotation);
  m_Model->MarkChanged();
}

int ROTATOR_CONTROLLER::OnTurnClockwise()
{
  SetDirection(ROTATOR_CLOCKWISE);
  return 1;
}

int ROTATOR_CONTROLLER::OnTurnAntiClockwise()
{
  SetDirection(ROTATOR_ANTI_CLOCKWISE);
  return 1;
}
