// CHARACTER_ACTIVITY_IDLE: standing, strolling, gesturing and visiting
// things while nothing else is asked of the character.
#include "characters/idle_activity.h"

#include <cmath>
#include <string>
#include <vector>

#include "characters/activity_targets.h"
#include "characters/anim_basic_nodes.h"
#include "characters/anim_caches.h"
#include "characters/anim_fades.h"
#include "characters/character.h"
#include "characters/clip_node.h"
#include "core/property_manager.h"
#include "core/random.h"
#include "game/choice_lists.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/game_object_factory.h"
#include "game/palette_entry.h"
#include "game/user_data.h"
#include "objects/vehicle_controller.h"

namespace
{
constexpr const char* IDLE_TARGET = "Idle Target";
constexpr const char* IDLING_POSES = "Idling Poses";
constexpr const char* DEFAULT_IDLING_POSES = "IdlingPoses.list";
constexpr const char* IDLING_NODE_NAME = "Idling";
// The idling node's pauses between poses.
constexpr float IDLING_DELAY_MINIMUM = 1.0f;
constexpr float IDLING_DELAY_RANGE = 1.0f;
constexpr float IDLING_FADE = 0.5f;
constexpr float IDLING_HOLD_SCALE = 1.0f;
// The share of the target's avoidance radius searched for things to visit.
constexpr float VISIT_SEARCH_SHARE = 0.8f;
// How long a visited object other than a prop holds the character.
constexpr float LINGER_MINIMUM = 1.0f;
constexpr float LINGER_RANGE = 10.0f;
// A weight sum this close to the draw still picks the entry.
constexpr float ENTRY_PICK_TOLERANCE = 0.001f;

float RandUnit()
{
  return static_cast<float>(Rand()) / static_cast<float>(RAND_LIMIT);
}

bool IsLocationOrTrigger(const GAME_ENTITY* entity)
{
  return entity && (entity->GetKind() == KIND_LOCATION || entity->GetKind() == KIND_TRIGGER);
}

} // namespace

CHARACTER_ACTIVITY_IDLE::CHARACTER_ACTIVITY_IDLE(CHARACTER* owner) : CHARACTER_ACTIVITY(owner, CHARACTER_ACTIVITY_NUMBER_IDLE) {}

CHARACTER_ACTIVITY_IDLE::~CHARACTER_ACTIVITY_IDLE()
{
  DeleteGesture();
  RemoveIdlingNode();
  m_IdlingNode.reset();
  // The clips outlive every node that played them.
  m_IdlingClips.clear();
  m_IdlingPoses.Clear();
}

int CHARACTER_ACTIVITY_IDLE::FillTargetChoices(PROPERTY* property)
{
  if (!property || property != m_TargetProperty)
    return 0;
  FillDestinationChoices(property, nullptr);
  return 1;
}

float CHARACTER_ACTIVITY_IDLE::TriggerRadius(GAME_ENTITY* target)
{
  if (!target || target->GetKind() != KIND_TRIGGER)
    return -1.0f;
  const float radius = target->GetBoundingRadius();
  return std::isfinite(radius) ? radius : -1.0f;
}

bool CHARACTER_ACTIVITY_IDLE::AllowsWatching() const
{
  GAME_ENTITY* target = m_Target ? AsEntity(m_Target) : nullptr;
  const float radius = TriggerRadius(target);
  return radius >= 0.0f && radius <= SMALL_TRIGGER_RADIUS;
}

GAME_ENTITY* CHARACTER_ACTIVITY_IDLE::CurrentTarget() const
{
  auto* object = dynamic_cast<GAME_OBJECT*>(m_TargetReference.GetObject());
  if (!object || !object->IsWorldObject())
    return nullptr;
  return AsEntity(object);
}

bool CHARACTER_ACTIVITY_IDLE::Initialise()
{
  if (!m_Owner)
    return false;
  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  SetTargetProperty(properties.AddDefault(IDLE_TARGET, TYPED_VALUE(""), PROPERTY::HIDDEN, 0));
  if (!CHARACTER_ACTIVITY::Initialise())
    return false;
  m_IdlingPosesProperty =
      properties.AddDefault(IDLING_POSES, TYPED_VALUE(DEFAULT_IDLING_POSES), PROPERTY::READONLY | PROPERTY::HIDDEN, 0);
  m_NoGesturesProperty = properties.AddDefault(CHARACTER_NO_IDLING_GESTURES, TYPED_VALUE(false), PROPERTY::HIDDEN, 0);
  if (!m_IdlingPosesProperty || !m_NoGesturesProperty)
  {
    ReportMissingProperty();
    return false;
  }

  if (m_IdlingPoses.IsEmpty())
  {
    // The name comes from the game: it is read only through the characters'
    // source and only when it stays inside it. An unreadable list leaves
    // the character without gestures.
    const std::string name = m_IdlingPosesProperty->GetValue().AsText();
    if (USER_DATA::IsSafeGameFileName(name.c_str()))
      LoadPoseList(m_IdlingPoses, name.c_str());
  }
  m_TotalWeight = 0.0f;
  m_IdlingClips.clear();
  for (int i = 0; i < m_IdlingPoses.GetCount(); ++i)
  {
    const WEIGHTED_POSE& pose = m_IdlingPoses.GetAt(i);
    // A weight that is no finite positive number is never drawn.
    const float weight = std::isfinite(pose.m_Weight) && pose.m_Weight > 0.0f ? pose.m_Weight : 0.0f;
    m_TotalWeight += weight;
    m_IdlingClips.push_back(WEIGHTED_CLIP{pose.m_Clip, weight});
  }

  // Initialise may run again (the activities are remade with the model):
  // the old node goes first.
  RemoveIdlingNode();
  m_IdlingNode.reset();
  // Without a model there is no graph to vary.
  if (m_Owner->GetModel())
  {
    m_IdlingNode = std::make_unique<RANDOM_NODE>(m_Owner->GetModel());
    m_IdlingNode->SetAutoDelete(false);
    m_IdlingNode->SetName(IDLING_NODE_NAME);
    m_IdlingNode->SetPickOnce(false);
    m_IdlingNode->SetAdd(false);
    m_IdlingNode->SetBlendMap(m_Owner->GetBlendMap());
    m_IdlingNode->SetFadeTime(IDLING_FADE);
    m_IdlingNode->SetHoldScale(IDLING_HOLD_SCALE);
    m_IdlingNode->SetList(&m_IdlingClips);
    m_IdlingNode->SetTotalWeight(m_TotalWeight);
    m_IdlingNode->SetDelayMinimum(IDLING_DELAY_MINIMUM);
    m_IdlingNode->SetDelayRange(IDLING_DELAY_RANGE);
    m_IdlingNode->Start(0.0f);
  }

  ChooseWaitTime();
  return true;
}

void CHARACTER_ACTIVITY_IDLE::ChooseWaitTime()
{
  m_Timer = m_MinimumWait + RandUnit() * (m_MaximumWait - m_MinimumWait);
  const float radius = TriggerRadius(CurrentTarget());
  if (radius >= 0.0f && m_ZoneScale > 0.0f)
  {
    float scale = radius / m_ZoneScale;
    if (scale < 0.0f)
      scale = 0.0f;
    if (scale > 1.0f)
      scale = 1.0f;
    m_Timer *= scale;
  }
}

bool CHARACTER_ACTIVITY_IDLE::Start()
{
  if (!CHARACTER_ACTIVITY::Start())
    return false;
  m_Turning = 0;
  PROPERTY* followPath = m_Owner ? m_Owner->GetProperties().Find(CHARACTER_FOLLOW_PATH) : nullptr;
  if (!followPath)
  {
    ReportMissingProperty();
    // Not running after all: a later start may find the controller ready.
    CHARACTER_ACTIVITY::Stop();
    return false;
  }
  followPath->SetValue(TYPED_VALUE(false));
  // A visit from an earlier run is not taken up again.
  ForgetVisit();
  ChooseWaitTime();
  RequestTargetRefresh();
  return true;
}

bool CHARACTER_ACTIVITY_IDLE::Stop()
{
  if (!CHARACTER_ACTIVITY::Stop())
    return false;
  RemoveIdlingNode();
  return true;
}

bool CHARACTER_ACTIVITY_IDLE::OnTargetChanged()
{
  Roam();
  return true;
}

void CHARACTER_ACTIVITY_IDLE::Roam()
{
  if (!m_Owner)
    return;
  VEHICLE_CONTROLLER* vehicle = m_Owner->GetVehicleController();
  GAME_ENTITY* target = CurrentTarget();
  if (!target)
  {
    if (vehicle)
      vehicle->StopKeepingInside();
    m_Owner->OnStart();
    return;
  }
  if (target->GetKind() == KIND_LOCATION)
  {
    VECTOR3 minimum, maximum;
    if (vehicle && target->GetBoundingBox(minimum, maximum) && IsFinite(minimum) && IsFinite(maximum))
    {
      vehicle->KeepInsideBox(minimum, maximum);
      m_Owner->OnStart();
    }
    else
      m_Owner->OnTemporaryStop();
    return;
  }
  const float radius = TriggerRadius(target);
  // A zone that is no finite circle is no area to keep to: he stands.
  if (radius > SMALL_TRIGGER_RADIUS && vehicle && IsFinite(target->GetPosition()))
  {
    vehicle->KeepInsideCircle(target->GetPosition(), radius);
    m_Owner->OnStart();
    return;
  }
  m_Owner->OnTemporaryStop();
}

bool CHARACTER_ACTIVITY_IDLE::TurnAround()
{
  if (!m_Owner)
    return false;
  m_Turning = 1;
  GAME_ENTITY* target = CurrentTarget();
  VECTOR3 direction;
  if (target)
  {
    if (!IsLocationOrTrigger(target))
      return false;
    direction = target->GetPosition() - m_Owner->GetPosition();
    if (!IsFinite(direction))
      return false;
  }
  else
  {
    VEHICLE_CONTROLLER* vehicle = m_Owner->GetVehicleController();
    if (!vehicle || !vehicle->GetBehaviours().FindEscapeDirection(m_Owner->GetPosition(), direction))
    {
      direction = VECTOR3(RandUnit(), 0.0f, RandUnit());
      direction.Normalise();
    }
  }
  return m_Owner->TurnTowards(direction);
}

bool CHARACTER_ACTIVITY_IDLE::PlayGesture()
{
  if (!m_Owner)
    return false;
  if (m_NoGesturesProperty && m_NoGesturesProperty->GetValue().AsBool())
    return true;
  ChooseWaitTime();
  const float x = RandUnit() * m_TotalWeight;
  float sum = 0.0f;
  ANIM_CLIP* clip = nullptr;
  bool chosen = false;
  for (const WEIGHTED_CLIP& entry : m_IdlingClips)
  {
    sum += entry.m_Weight;
    if (x <= sum + ENTRY_PICK_TOLERANCE)
    {
      clip = entry.m_Clip;
      chosen = true;
      break;
    }
  }
  if (!chosen || !clip || !m_Owner->GetModel())
    return false;
  DeleteGesture();
  m_GestureNode = std::make_unique<CLIP_NODE>(clip, m_Owner->GetBlendMap(), m_Owner->GetModel());
  m_GestureNode->SetAutoDelete(false);
  m_Owner->OnTemporaryStop();
  return true;
}

void CHARACTER_ACTIVITY_IDLE::SetNoIdlingGestures(bool off)
{
  if (m_NoGesturesProperty)
    m_NoGesturesProperty->SetValue(TYPED_VALUE(off));
}

void CHARACTER_ACTIVITY_IDLE::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  if (!m_IdlingPosesProperty)
    return;
  const std::string name = m_IdlingPosesProperty->GetValue().AsText();
  if (!USER_DATA::IsSafeGameFileName(name.c_str()))
    return;
  // The list and its clips are listed with the source they are read from.
  FILEREADER* source = GetCharacterSource();
  AddRequiredFile(names, sources, name.c_str(), source);
  CollectPoseListFiles(names, sources, name.c_str(), source);
}

GAME_ENTITY* CHARACTER_ACTIVITY_IDLE::GetVisitedObject() const
{
  GAME* game = m_Owner ? m_Owner->GetGame() : nullptr;
  if (!game || m_VisitedName.empty())
    return nullptr;
  return AsEntity(game->FindWorldObject(m_VisitedName.c_str()));
}

void CHARACTER_ACTIVITY_IDLE::ForgetVisit()
{
  m_VisitedName.clear();
  m_Visiting = 0;
  m_VisitWalkTime = 0.0f;
}

void CHARACTER_ACTIVITY_IDLE::DeleteGesture()
{
  if (!m_GestureNode)
    return;
  m_GestureNode->SetHold(false);
  m_GestureNode->DetachFromParent();
  m_GestureNode.reset();
}

void CHARACTER_ACTIVITY_IDLE::PlaceIdlingNode()
{
  if (!m_IdlingNode || !m_Owner)
    return;
  // The root of the behaviours' poses: the head control's root runs after
  // it, so idling never turns the head from what it watches.
  EMPTY_NODE* root = m_Owner->GetRoot(CHARACTER_ROOT_ACTIONS);
  const bool wanted = root && m_Running && m_Owner->CanTurn() && !m_IdlingClips.empty();
  if (!wanted)
  {
    RemoveIdlingNode();
    return;
  }
  if (m_IdlingNode->GetParent() == root)
    return;
  RemoveIdlingNode();
  // First in the root, so a gesture added later mixes over it.
  root->InsertChildAt(0, m_IdlingNode.get());
  m_IdlingNode->Start(0.0f);
}

void CHARACTER_ACTIVITY_IDLE::RemoveIdlingNode()
{
  if (m_IdlingNode && m_IdlingNode->GetParent())
    m_IdlingNode->DetachFromParent();
}

bool CHARACTER_ACTIVITY_IDLE::VisitSomething(GAME_ENTITY* target)
{
  GAME* game = m_Owner ? m_Owner->GetGame() : nullptr;
  VEHICLE_CONTROLLER* vehicle = m_Owner ? m_Owner->GetVehicleController() : nullptr;
  if (!game || !target)
    return false;
  const VECTOR3 centre = target->GetPosition();
  const float radius = VISIT_SEARCH_SHARE * target->GetAvoidanceRadius();
  if (!std::isfinite(radius) || radius <= 0.0f || !IsFinite(centre))
    return PlayGesture();
  POINTER_ARRAY<GAME_OBJECT> found;
  game->FindObjectsInSphere(centre, radius, found, m_Owner, false);
  std::vector<GAME_ENTITY*> candidates;
  for (int i = 0; i < found.GetCount(); ++i)
  {
    GAME_ENTITY* entity = AsEntity(found.GetAt(i));
    if (!entity || entity == m_Owner || entity->GetKind() == KIND_TRIGGER)
      continue;
    if (PointDistance(entity->GetPosition(), centre) > radius)
      continue;
    candidates.push_back(entity);
  }
  if (candidates.empty())
    return PlayGesture();
  GAME_ENTITY* chosen = candidates[static_cast<size_t>(Rand()) % candidates.size()];
  const char* name = chosen->GetName();
  if (!vehicle || !name || !name[0])
    return false;
  PROPERTY entityName("Entity Name", TYPED_VALUE(name));
  if (!vehicle->MoveTo(&entityName))
    return false;
  m_VisitedName = name;
  m_Visiting = 0;
  m_VisitWalkTime = 0.0f;
  return true;
}

bool CHARACTER_ACTIVITY_IDLE::Update(float seconds)
{
  if (!CHARACTER_ACTIVITY::Update(seconds))
    return false;
  // A start that failed leaves the activity idle in the plain sense.
  if (!m_Running)
    return true;
  if (!std::isfinite(seconds) || seconds < 0.0f)
    seconds = 0.0f;
  PlaceIdlingNode();

  if (m_Turning)
  {
    if (!m_Owner->IsTurning())
    {
      Roam();
      m_Turning = 0;
    }
    return true;
  }

  GAME_ENTITY* target = m_Target ? AsEntity(m_Target) : nullptr;
  if (m_GestureNode)
  {
    if (m_GestureNode->IsFinished())
    {
      if (TriggerRadius(target) > SMALL_TRIGGER_RADIUS)
        TurnAround();
      else
        Roam();
      DeleteGesture();
    }
    else if (!m_GestureNode->GetParent() && m_Owner->CanTurn())
    {
      // Below the head control's root, like the idling node.
      EMPTY_NODE* root = m_Owner->GetRoot(CHARACTER_ROOT_ACTIONS);
      m_GestureNode->Start(0.0f);
      if (!root || !CrossFadeToNode(m_GestureNode.get(), root, GESTURE_FADE))
        DeleteGesture(); // nowhere to play it: the pause runs again
    }
    return true;
  }

  if (IsLocationOrTrigger(target))
  {
    GAME_ENTITY* visited = GetVisitedObject();
    if (!visited && !m_VisitedName.empty())
    {
      // It left the game on the way: back to roaming.
      ForgetVisit();
      ChooseWaitTime();
      Roam();
      return true;
    }
    if (visited && m_Visiting)
    {
      m_Timer -= seconds;
      if (m_Timer < 0.0f)
      {
        ChooseWaitTime();
        ForgetVisit();
        Roam();
      }
    }
    else if (visited)
    {
      // A blocked route must not hold the character for ever.
      m_VisitWalkTime += seconds;
      if (m_VisitWalkTime > VISIT_WALK_SECONDS && !m_Owner->IsNear(visited))
      {
        ForgetVisit();
        ChooseWaitTime();
        Roam();
      }
      else if (m_Owner->IsNear(visited))
      {
        m_Owner->OnTemporaryStop();
        SetFollowPath(m_Owner, false);
        m_Visiting = 1;
        m_Timer = LINGER_MINIMUM + LINGER_RANGE * RandUnit();
        if (visited->GetKind() == KIND_PROP)
        {
          m_Timer = 0.0f;
          if (PROPERTY* name = visited->GetProperties().Find("Name"))
            m_Owner->StartActivity(CHARACTER_ACTIVITY_NUMBER_USING, name);
        }
      }
    }
    else
    {
      m_Timer -= seconds;
      if (m_Timer < 0.0f)
      {
        if (Rand() % 2 == 0)
          PlayGesture();
        else
          VisitSomething(target);
      }
    }
    return true;
  }

  m_Timer -= seconds;
  if (m_Timer < 0.0f)
    PlayGesture();
  return true;
}
