// The platform controller: a model sliding along a line inside a small group
// tree under its owner, and the two arrow markers that edit the line.
#include "objects/platform_controller.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "app/app_frame.h"
#include "core/diagnostics.h"
#include "core/method_table.h"
#include "core/property.h"
#include "core/property_manager.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/movable_object.h"
#include "objects/controller_report.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
#include "ui/interface_2d.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
constexpr const char* NO_CONTROL_OBJECTS = "Unable to set up control objects for platform controller";
constexpr uint32_t READONLY_HIDDEN = PROPERTY::READONLY | PROPERTY::HIDDEN;
// The platform counts as arrived this close to the end.
constexpr float ARRIVAL_TOLERANCE = 0.001f;
// "Nudge State" is the visible reversal of a one-step platform.
constexpr float UNIT_STEP_TOLERANCE = 0.001f;
// No path reaches beyond this: game texts with absurd numbers are held to it
// so that lengths stay finite.
constexpr float PLATFORM_COORDINATE_LIMIT = 1.0e6f;
// Float properties take no change smaller than this.
constexpr float PROPERTY_FLOAT_TOLERANCE = 0.001f;
// A step size this close to the current length is the path's own write back.
constexpr float STEP_SIZE_ECHO = 1.0e-5f;
const VECTOR3 WORLD_UP(0.0f, 1.0f, 0.0f);

// Interaction modes of the editor in which the arrows drive the path, and in
// which the path drives the arrows.
bool ArrowsDrivePath(int mode)
{
  return mode == 0 || mode == 7 || mode == 8;
}
bool PathDrivesArrows(int mode)
{
  return mode == 4 || mode == 5 || mode == 9;
}

int GetEditorMode()
{
  const INTERFACE_2D* interface = GetApplicationInterface();
  return interface ? interface->GetInteractionMode() : 0;
}

float HoldCoordinate(float value)
{
  if (!std::isfinite(value))
    return 0.0f;
  return std::clamp(value, -PLATFORM_COORDINATE_LIMIT, PLATFORM_COORDINATE_LIMIT);
}

std::string NodeName(const char* owner, const char* suffix)
{
  std::string name = owner ? owner : "";
  name += suffix;
  return name;
}

SCENE_NODE* MakeGroup(const std::string& name)
{
  auto* node = new (std::nothrow) GROUP_NODE();
  if (!node)
    return nullptr;
  node->SetName(name.c_str());
  node->m_Kind |= NODE_KIND_GROUP | NODE_KIND_DERIVED_TRANSFORM;
  return node;
}
} // namespace

PLATFORM_CONTROLLER::PLATFORM_CONTROLLER(GAME_ENTITY* owner) : CONTROLLER(owner, CONTROLLER_PLATFORM) {}

PLATFORM_CONTROLLER::~PLATFORM_CONTROLLER()
{
  if (m_StateProperty)
    m_StateProperty->RemoveCallback(this);
  if (m_StepSizeProperty)
    m_StepSizeProperty->RemoveCallback(this);
  if (m_ScaleProperty)
    m_ScaleProperty->RemoveCallback(this);
  if (m_SizeProperty)
    m_SizeProperty->RemoveCallback(this);
  RemoveArrowEntries();
  // Only while the owner still holds the tree is it ours to take apart; an
  // owner that already let its model go freed the tree with it.
  if (m_Owner && m_RootNode && m_Owner->GetModel() == m_RootNode)
  {
    if (m_Model)
      m_Model->SetParent(nullptr);
    // The owner owns its scene node: taking the model back frees the root
    // and with it the orientation, position and target nodes.
    m_Owner->SetSceneNode(m_Model);
  }
  m_RootNode = nullptr;
}

// ---- helpers ----

float PLATFORM_CONTROLLER::ReadFloat(const PROPERTY* property)
{
  if (!property)
    return 0.0f;
  const float value = property->GetValue().AsFloat();
  return std::isfinite(value) ? value : 0.0f;
}

float PLATFORM_CONTROLLER::ReadTravel() const
{
  const float shown = ReadFloat(m_PositionProperty);
  return std::fabs(shown - m_Travel) > PROPERTY_FLOAT_TOLERANCE ? shown : m_Travel;
}

void PLATFORM_CONTROLLER::WriteTravel(float travel)
{
  m_Travel = travel;
  if (m_PositionProperty)
    m_PositionProperty->SetValue(TYPED_VALUE(travel));
}

float PLATFORM_CONTROLLER::GetPathLength() const
{
  if (!m_OrientationNode || !m_TargetNode)
    return 0.0f;
  const float length = (m_TargetNode->m_Position - m_OrientationNode->m_Position).Length();
  return std::isfinite(length) ? length : 0.0f;
}

void PLATFORM_CONTROLLER::WriteTargetProperties()
{
  if (!m_TargetNode)
    return;
  const VECTOR3 target = m_TargetNode->m_Position;
  if (m_TargetXProperty)
    m_TargetXProperty->SetValue(TYPED_VALUE(target.x));
  if (m_TargetYProperty)
    m_TargetYProperty->SetValue(TYPED_VALUE(target.y));
  if (m_TargetZProperty)
    m_TargetZProperty->SetValue(TYPED_VALUE(target.z));
}

void PLATFORM_CONTROLLER::RefreshTree()
{
  if (!m_RootNode || !m_OrientationNode || !m_PositionNode || !m_TargetNode)
    return;
  // The path nodes alone: a walk from the root would stop at the first node
  // of the model it cannot place, and the model is the owner's to refresh.
  // The root keeps its out-of-date mark so that the owner's walk still
  // brings the model along.
  const uint32_t rootFlags = m_RootNode->m_TransformFlags;
  const VECTOR3 unit(1.0f, 1.0f, 1.0f);
  MATRIX rootMatrix;
  m_RootNode->UpdateWorldTransform(rootMatrix, m_RootNode->m_Scale);
  m_RootNode->m_TransformFlags = rootFlags;
  MATRIX orientationMatrix = rootMatrix;
  m_OrientationNode->UpdateWorldTransform(orientationMatrix, unit);
  MATRIX positionMatrix = orientationMatrix;
  m_PositionNode->UpdateWorldTransform(positionMatrix, unit);
  MATRIX targetMatrix = rootMatrix;
  m_TargetNode->UpdateWorldTransform(targetMatrix, unit);
}

VECTOR3 PLATFORM_CONTROLLER::GetTargetWorldPosition()
{
  if (!m_TargetNode)
    return VECTOR3();
  RefreshTree();
  return m_TargetNode->GetWorldPosition();
}

WORLD* PLATFORM_CONTROLLER::GetLiveWorld() const
{
  // The entries belong to the world they were made in; once the game has
  // another (or none) they are gone with it.
  WORLD* world = m_Owner ? m_Owner->GetScene() : nullptr;
  return world && world == m_ArrowWorld ? world : nullptr;
}

void PLATFORM_CONTROLLER::RemoveArrowEntries()
{
  if (!m_StartArrowEntry && !m_EndArrowEntry)
  {
    m_ArrowWorld = nullptr;
    return;
  }
  if (WORLD* world = GetLiveWorld())
  {
    if (m_StartArrowEntry)
      world->RemoveEntry(m_StartArrowEntry);
    if (m_EndArrowEntry)
      world->RemoveEntry(m_EndArrowEntry);
  }
  m_StartArrowEntry = nullptr;
  m_EndArrowEntry = nullptr;
  m_ArrowWorld = nullptr;
}

// ---- initialisation ----

bool PLATFORM_CONTROLLER::Initialise()
{
  if (!m_Owner)
    return false;
  PROPERTY_MANAGER& properties = m_Owner->GetProperties();

  // Each found in turn; the first one missing fails the controller.
  struct REQUIRED
  {
    const char* m_Name;
    PROPERTY** m_Field;
    bool m_Hidden;
  };
  const REQUIRED required[] = {
    {"Platform Step Size", &m_StepSizeProperty, true},
    {"Platform Speed", &m_SpeedProperty, false},
    {"Start Height", &m_StartHeightProperty, true},
    {"End Height", &m_EndHeightProperty, true},
    {"Platform Current Step", &m_CurrentStepProperty, true},
    {"State", &m_StateProperty, false},
    {"Platform Position", &m_PositionProperty, true},
  };
  for (const REQUIRED& entry : required)
  {
    PROPERTY* property = properties.Find(entry.m_Name);
    if (!property)
    {
      ReportMissingProperty();
      return false;
    }
    *entry.m_Field = property;
    if (entry.m_Hidden)
      property->SetFlags(property->GetFlags() | PROPERTY::HIDDEN);
    else
      property->SetFlags(property->GetFlags() & ~PROPERTY::HIDDEN);
    if (property == m_StateProperty)
    {
      for (const char* choice : {PLATFORM_STATE_AT_START, PLATFORM_STATE_AT_END})
      {
        bool present = false;
        for (int i = 0; i < property->GetChoiceCount() && !present; ++i)
          present = property->GetChoice(i)->AsText() == choice;
        if (!present)
          property->AddChoice(TYPED_VALUE(choice));
      }
      const std::string text = property->GetValue().AsText();
      if (text != PLATFORM_STATE_AT_START && text != PLATFORM_STATE_AT_END)
        property->SetValue(TYPED_VALUE(PLATFORM_STATE_AT_START));
      property->AddCallback(this);
    }
  }

  m_Owner->GetPlacement().GetPosition(m_BasePoint);
  if (MOVABLE_OBJECT* movable = m_Owner->AsMovable())
    movable->SetMoving(false);

  m_TargetXProperty = properties.Find("Target X Position");
  m_TargetYProperty = m_TargetXProperty ? properties.Find("Target Y Position") : nullptr;
  m_TargetZProperty = m_TargetYProperty ? properties.Find("Target Z Position") : nullptr;
  if (!m_TargetZProperty)
  {
    ReportMissingProperty();
    return false;
  }

  SCENE_NODE* model = m_Owner->GetModel();
  const char* name = m_Owner->GetName();
  std::unique_ptr<SCENE_NODE> root(MakeGroup(NodeName(name, " Platform Root")));
  std::unique_ptr<SCENE_NODE> orientation(MakeGroup(NodeName(name, " Orientation")));
  std::unique_ptr<SCENE_NODE> position(MakeGroup(NodeName(name, " Position")));
  std::unique_ptr<SCENE_NODE> target(MakeGroup(NodeName(name, " Target")));
  // Without a model there is nothing to move.
  if (!root || !orientation || !position || !target || !model)
  {
    ReportControllerProblem("%s", NO_CONTROL_OBJECTS);
    return false;
  }

  m_Model = model;
  m_Model->SetPosition(VECTOR3());
  m_RootNode = root.release();
  m_OrientationNode = orientation.release();
  m_PositionNode = position.release();
  m_TargetNode = target.release();
  m_Model->SetParent(m_RootNode);
  m_OrientationNode->SetParent(m_RootNode);
  m_TargetNode->SetParent(m_RootNode);
  m_PositionNode->SetParent(m_OrientationNode);
  m_Owner->SetSceneNode(m_RootNode);
  m_RootNode->SetPosition(m_BasePoint);
  m_TargetNode->SetPosition(VECTOR3(HoldCoordinate(ReadFloat(m_TargetXProperty)),
                                    HoldCoordinate(ReadFloat(m_TargetYProperty)),
                                    HoldCoordinate(ReadFloat(m_TargetZProperty))));
  m_OrientationNode->SetPosition(VECTOR3(0.0f, HoldCoordinate(ReadFloat(m_StartHeightProperty)), 0.0f));
  // The turn towards the end comes with the first move.
  m_OrientationNode->AimAt(m_TargetNode->m_Position, WORLD_UP, 0.0f);

  m_StepSizeProperty->SetValue(TYPED_VALUE(GetPathLength()));
  m_StepSizeProperty->AddCallback(this);
  ReadState();

  m_ScaleProperty = properties.AddDefault("Scale", TYPED_VALUE(1.0f), 0);
  m_SizeProperty = properties.AddDefault("Size", TYPED_VALUE(0.5f), READONLY_HIDDEN);
  m_ActualScaleProperty = properties.AddDefault("ActualScale", TYPED_VALUE(1.0f), READONLY_HIDDEN);
  // The controller takes over the owner's own handling of the scale, so that
  // only the moving model is scaled.
  PROPERTY_CALLBACK* ownerCallback = m_Owner;
  for (PROPERTY* property : {m_ScaleProperty, m_SizeProperty})
    if (property)
    {
      property->RemoveCallback(ownerCallback);
      property->AddCallback(this);
    }
  if (m_ScaleProperty && m_SizeProperty && m_ActualScaleProperty)
  {
    float actual = ReadFloat(m_ScaleProperty) * ReadFloat(m_SizeProperty);
    if (!std::isfinite(actual))
      actual = 1.0f;
    m_ActualScaleProperty->SetValue(TYPED_VALUE(std::max(actual, ENTITY_MINIMUM_SCALE)));
  }

  METHOD_TABLE& table = m_Owner->GetMethods();
  RegisterMethod(table, "Go to End", "%s moves to end", this, &PLATFORM_CONTROLLER::OnGoToEnd);
  RegisterMethod(table, "Go to Start", "%s moves to start", this, &PLATFORM_CONTROLLER::OnGoToStart);
  const bool unitStep = std::fabs(ReadFloat(m_StepSizeProperty) - 1.0f) < UNIT_STEP_TOLERANCE;
  RegisterMethod(table, "Nudge State", "%s nudges state", this, &PLATFORM_CONTROLLER::OnNudge, {},
                 unitStep ? OBJECT_METHOD::HIDDEN_MARK : 0u);
  RegisterMethod(table, "Toggle", "%s nudges state", this, &PLATFORM_CONTROLLER::OnNudge, {},
                 unitStep ? 0u : OBJECT_METHOD::HIDDEN_MARK);
  return true;
}

// ---- state ----

bool PLATFORM_CONTROLLER::ReadState()
{
  if (!m_StateProperty || !m_PositionProperty)
    return false;
  const std::string text = m_StateProperty->GetValue().AsText();
  if (strcasecmp(text.c_str(), PLATFORM_STATE_AT_START) == 0)
  {
    m_PositionProperty->SetValue(TYPED_VALUE(int32_t(0)));
    m_Travel = 0.0f;
    m_State = PLATFORM_TO_START;
    return true;
  }
  if (strcasecmp(text.c_str(), PLATFORM_STATE_AT_END) == 0)
  {
    WriteTravel(GetPathLength());
    m_State = PLATFORM_TO_END;
    return true;
  }
  ReportControllerProblem("Invalid state %s in PLATFORM_CONTROLLER\n", text.c_str());
  return false;
}

void PLATFORM_CONTROLLER::SetState(int state)
{
  switch (state)
  {
  case PLATFORM_AT_START:
  case PLATFORM_AT_END:
    // Writing "State" reads it back through the callback; the resting state
    // is set after that.
    if (m_StateProperty)
      m_StateProperty->SetValue(TYPED_VALUE(state == PLATFORM_AT_START ? PLATFORM_STATE_AT_START : PLATFORM_STATE_AT_END));
    if (AreArrowsShown())
    {
      m_SavedState = state;
      m_State = PLATFORM_EDITING;
    }
    else
      m_State = state;
    break;
  case PLATFORM_TO_END:
  case PLATFORM_TO_START:
    m_State = state;
    break;
  default:
    break;
  }
}

void PLATFORM_CONTROLLER::Nudge()
{
  int from = m_State;
  if (from == PLATFORM_EDITING)
    from = m_SavedState;
  if (from == PLATFORM_AT_START || from == PLATFORM_TO_START)
    SetState(PLATFORM_TO_END);
  else if (from == PLATFORM_TO_END || from == PLATFORM_AT_END)
    SetState(PLATFORM_TO_START);
}

int PLATFORM_CONTROLLER::OnGoToEnd()
{
  SetState(PLATFORM_TO_END);
  return 1;
}

int PLATFORM_CONTROLLER::OnGoToStart()
{
  SetState(PLATFORM_TO_START);
  return 1;
}

int PLATFORM_CONTROLLER::OnNudge()
{
  Nudge();
  return 1;
}

// ---- property changes ----

int PLATFORM_CONTROLLER::OnPropertyChangeCallback(PROPERTY* property)
{
  if (!property)
    return 0;
  if (property == m_StateProperty)
    ReadState();
  else if (property == m_StepSizeProperty)
  {
    if (!m_TargetNode || !m_OrientationNode)
      return 0;
    const float current = GetPathLength();
    const float value = property->GetValue().AsFloat();
    // A step size that is no length leaves the path as it is (and says so
    // in the property again): a path of 0 would lose its direction for good.
    if (!std::isfinite(value) || value <= 0.0f || value > PLATFORM_COORDINATE_LIMIT)
    {
      property->SetValue(TYPED_VALUE(current));
      return 0;
    }
    if (std::fabs(value - current) <= STEP_SIZE_ECHO)
      return 0;
    // Along the path from the start point, so that the step size stays the
    // path's length whatever the start height.
    const VECTOR3 start = m_OrientationNode->m_Position;
    VECTOR3 direction = m_TargetNode->m_Position - start;
    if (direction.Normalise() == 0.0f)
      direction = m_OrientationNode->m_Rotation.GetRow(2);
    m_TargetNode->SetPosition(start + direction * value);
    if (AreArrowsShown())
    {
      const VECTOR3 world = GetTargetWorldPosition();
      m_EndArrow->SetPosition(world - VECTOR3(0.0f, ReadFloat(m_EndHeightProperty), 0.0f));
    }
    WriteTargetProperties();
  }
  else if (property == m_ScaleProperty || property == m_SizeProperty)
  {
    // The owner's handling first (it keeps its own bookkeeping), then the
    // scale is moved onto the model alone.
    if (m_Owner)
      m_Owner->OnPropertyChangeCallback(property);
    ApplyScale();
  }
  return 0;
}

int PLATFORM_CONTROLLER::OnPropertyDestroyCallback(PROPERTY* property)
{
  PROPERTY** fields[] = {&m_StepSizeProperty,    &m_SpeedProperty,      &m_StartHeightProperty, &m_EndHeightProperty,
                         &m_TargetXProperty,     &m_TargetYProperty,    &m_TargetZProperty,     &m_CurrentStepProperty,
                         &m_StateProperty,       &m_PositionProperty,   &m_ScaleProperty,       &m_SizeProperty,
                         &m_ActualScaleProperty};
  for (PROPERTY** field : fields)
    if (*field == property)
      *field = nullptr;
  return 0;
}

void PLATFORM_CONTROLLER::ApplyScale()
{
  // The owner's handling scales its scene node, which is now the root: the
  // path and the arrows keep unit scale.
  if (m_RootNode && !(m_RootNode->m_Scale == VECTOR3(1.0f, 1.0f, 1.0f)))
    m_RootNode->SetScale(VECTOR3(1.0f, 1.0f, 1.0f));
  float actual = ReadFloat(m_ScaleProperty) * ReadFloat(m_SizeProperty);
  if (!std::isfinite(actual))
    actual = 1.0f;
  if (actual >= ENTITY_MINIMUM_SCALE)
  {
    if (m_ActualScaleProperty)
      m_ActualScaleProperty->SetValue(TYPED_VALUE(actual));
    if (m_Model)
      m_Model->SetScale(VECTOR3(actual, actual, actual));
  }
  else if (m_ActualScaleProperty)
    m_ActualScaleProperty->SetValue(TYPED_VALUE(ENTITY_MINIMUM_SCALE));
}

// ---- per frame ----

bool PLATFORM_CONTROLLER::Update(float seconds)
{
  if (!m_Enabled || !m_RootNode)
    return true;
  const float t = std::isfinite(seconds) ? seconds : 0.0f;
  switch (m_State)
  {
  case PLATFORM_TO_END:
    MoveBy(ReadFloat(m_SpeedProperty) * t);
    if (m_Travel >= GetPathLength() - ARRIVAL_TOLERANCE)
      SetState(PLATFORM_AT_END);
    break;
  case PLATFORM_TO_START:
    MoveBy(-ReadFloat(m_SpeedProperty) * t);
    if (m_Travel <= 0.0f)
      SetState(PLATFORM_AT_START);
    break;
  case PLATFORM_EDITING:
  {
    if (!AreArrowsShown())
      break;
    const int mode = GetEditorMode();
    if (ArrowsDrivePath(mode))
      MoveBy(0.0f);
    else if (PathDrivesArrows(mode))
    {
      m_StartArrow->SetPosition(m_RootNode->m_Position);
      const float head = m_EndArrowHead ? m_EndArrowHead->m_Position.y : 0.0f;
      m_EndArrow->SetPosition(GetTargetWorldPosition() - VECTOR3(0.0f, head, 0.0f));
    }
    break;
  }
  default:
    break;
  }
  return true;
}

void PLATFORM_CONTROLLER::MoveBy(float distance)
{
  if (!m_RootNode || !m_Model)
    return;
  const bool arrows = AreArrowsShown();
  if (arrows)
    m_Owner->GetPlacement().SetPosition(m_StartArrow->m_Position);

  RefreshTree();
  MATRIX toRoot = m_RootNode->m_WorldMatrix;
  toRoot.InvertAffine();

  const float before = GetPathLength();
  if (arrows && m_EndArrowHead)
  {
    UpdateTreeWorldTransforms(m_EndArrow.get(), false);
    VECTOR3 local;
    TransformPoint(local, m_EndArrowHead->GetWorldPosition(), toRoot);
    m_TargetNode->SetPosition(
        VECTOR3(HoldCoordinate(local.x), HoldCoordinate(local.y), HoldCoordinate(local.z)));
  }
  if (arrows && m_StartArrowHead)
    m_OrientationNode->SetPosition(m_StartArrowHead->m_Position);
  m_OrientationNode->m_TurnTime = 0.0f;
  m_OrientationNode->AimAt(m_TargetNode->m_Position, WORLD_UP, 0.0f);
  const float after = GetPathLength();

  // The platform keeps its fraction of a reshaped path.
  float position = 0.0f;
  if (before != 0.0f)
  {
    position = ReadTravel() * after / before + (std::isfinite(distance) ? distance : 0.0f);
    position = std::isfinite(position) ? std::clamp(position, 0.0f, after) : 0.0f;
  }
  WriteTravel(position);
  if (m_StepSizeProperty)
    m_StepSizeProperty->SetValue(TYPED_VALUE(after));

  m_PositionNode->SetPosition(VECTOR3(0.0f, 0.0f, position));
  RefreshTree();
  VECTOR3 local;
  TransformPoint(local, m_PositionNode->GetWorldPosition(), toRoot);
  m_Model->SetPosition(local);
  m_Model->MarkChanged();
  m_RootNode->m_TransformFlags |= TRANSFORM_MOVED;
  UpdateEntryRadius();
}

void PLATFORM_CONTROLLER::UpdateEntryRadius()
{
  WORLD_ENTRY* entry = m_Owner ? m_Owner->GetWorldEntry() : nullptr;
  if (!entry)
    return;
  const bool arrows = AreArrowsShown();
  const float rise = arrows && m_StartArrowHead ? m_StartArrowHead->m_Position.y : ReadFloat(m_StartHeightProperty);
  entry->SetRadius(ReadFloat(m_StepSizeProperty) + m_OwnerEntryRadius + rise);
  if (arrows && m_StartArrowEntry && m_StartArrowHead)
    m_StartArrowEntry->SetRadius(m_StartArrowHead->m_Position.y + m_StartArrowRadius);
  if (arrows && m_EndArrowEntry && m_EndArrowHead)
    m_EndArrowEntry->SetRadius(m_EndArrowHead->m_Position.y + m_EndArrowRadius);
  entry->UpdateBounds(0.0f);
}

MATRIX PLATFORM_CONTROLLER::GetRotation() const
{
  MATRIX rotation;
  if (!m_Model)
    return rotation;
  rotation = m_Model->m_WorldMatrix;
  rotation.SetTranslation(VECTOR3());
  rotation.NormaliseRows();
  return rotation;
}

VECTOR3 PLATFORM_CONTROLLER::GetPosition() const
{
  return m_Model ? m_Model->m_WorldMatrix.GetTranslation() : VECTOR3();
}

// ---- the world and the markers ----

bool PLATFORM_CONTROLLER::AddToWorld()
{
  if (WORLD_ENTRY* entry = m_Owner ? m_Owner->GetWorldEntry() : nullptr)
    m_OwnerEntryRadius = entry->GetRadius();
  UpdateEntryRadius();
  return true;
}

bool PLATFORM_CONTROLLER::RemoveFromWorld()
{
  RemoveArrowEntries();
  WriteTargetProperties();
  return true;
}

bool PLATFORM_CONTROLLER::ShowArrow(WORLD* world, std::unique_ptr<SCENE_NODE>& arrow, SCENE_NODE*& head,
                                    WORLD_ENTRY*& entry, float& radius)
{
  if (entry)
  {
    if (GetLiveWorld())
      world->RemoveEntry(entry);
    entry = nullptr;
  }
  if (!arrow)
  {
    FILEREADER* source = GetOwnerKindFolder();
    if (!source)
      return false;
    arrow.reset(LoadObjectFile(PLATFORM_ARROW_FILE, source, source));
    if (!arrow)
      return false;
    head = FindNodeByName(arrow.get(), PLATFORM_ARROW_HEAD);
    // The arrows are moved through local positions: the chain down to the
    // head takes its world matrices from them, whatever the file says.
    for (SCENE_NODE* node = head; node; node = node->GetParent())
      node->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    arrow->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  }
  // Kept out of the entry grid, as every marker is.
  entry = world->AddObject(arrow.get(), 0, false);
  if (!entry)
    return false;
  entry->m_GameObject = static_cast<GAME_OBJECT*>(m_Owner);
  entry->m_Flags |= PLATFORM_ARROW_ENTRY_FLAGS;
  entry->m_Ambient = VECTOR4(1.0f, 1.0f, 1.0f, 1.0f);
  radius = entry->GetRadius();
  return true;
}

void PLATFORM_CONTROLLER::ShowMarkers()
{
  if (!m_Owner || !m_RootNode)
    return;
  m_Owner->GetPlacement().HideMarker();
  Update(0.0f);
  // Shown twice without hiding keeps the state of the first showing.
  if (m_State != PLATFORM_EDITING)
    m_SavedState = m_State;
  m_State = PLATFORM_EDITING;

  WORLD* world = m_Owner->GetScene();
  if (!m_Owner->GetWorldEntry() || !world)
    return;
  if (m_ArrowWorld != world)
  {
    // Entries of a world no longer current went with it.
    m_StartArrowEntry = nullptr;
    m_EndArrowEntry = nullptr;
  }
  m_ArrowWorld = world;
  m_MarkersShown = true;
  const bool start = ShowArrow(world, m_StartArrow, m_StartArrowHead, m_StartArrowEntry, m_StartArrowRadius);
  const bool end = ShowArrow(world, m_EndArrow, m_EndArrowHead, m_EndArrowEntry, m_EndArrowRadius);

  if (start)
  {
    const float height = HoldCoordinate(ReadFloat(m_StartHeightProperty));
    m_StartArrow->SetPosition(m_RootNode->m_Position);
    if (m_StartArrowHead)
    {
      m_StartArrowHead->SetPosition(VECTOR3(0.0f, height, 0.0f));
      m_StartArrowEntry->SetRadius(m_StartArrowEntry->GetRadius() + height);
    }
    UpdateTreeWorldTransforms(m_StartArrow.get(), false);
    m_StartArrowEntry->UpdateBounds(0.0f);
  }
  if (end)
  {
    const float height = HoldCoordinate(ReadFloat(m_EndHeightProperty));
    m_EndArrow->SetPosition(GetTargetWorldPosition() - VECTOR3(0.0f, height, 0.0f));
    if (m_EndArrowHead)
    {
      m_EndArrowHead->SetPosition(VECTOR3(0.0f, height, 0.0f));
      m_EndArrowEntry->SetRadius(m_EndArrowEntry->GetRadius() + height);
    }
    UpdateTreeWorldTransforms(m_EndArrow.get(), false);
    m_EndArrowEntry->UpdateBounds(0.0f);
  }
}

void PLATFORM_CONTROLLER::HideMarkers()
{
  // A movement command given while the markers were shown is newer than the
  // state saved when they were shown: it goes on.
  if (m_State == PLATFORM_EDITING)
    m_State = m_SavedState;
  const bool arrows = AreArrowsShown();
  m_MarkersShown = false;
  RemoveArrowEntries();
  WriteTargetProperties();
  if (!arrows)
    return;
  if (m_StartArrowHead && m_StartHeightProperty)
    m_StartHeightProperty->SetValue(TYPED_VALUE(m_StartArrowHead->m_Position.y));
  if (m_EndArrowHead && m_EndHeightProperty)
    m_EndHeightProperty->SetValue(TYPED_VALUE(m_EndArrowHead->m_Position.y));
}
