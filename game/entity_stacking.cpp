// Stacking: an entity standing on another (a box on a moving platform)
// follows the sub-object it stands on every frame. The names of the base and
// the sub-object are kept as properties so that the stacking survives a save
// and a reload. Chains of bases come from game files, so every walk over
// them is iterative and bounded, and a base that would close a loop is
// refused.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/property.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/movable_object.h"
#include "scene/scene_node.h"
#include "ui/interface_2d.h"
#include "world/game_world.h"

namespace
{
// The most entities a walk over bases or riders visits.
constexpr int STACK_STEP_LIMIT = 1024;
// A follow that ends farther than this from where the base took the entity
// was blocked.
constexpr float FOLLOW_TOLERANCE = 0.0001f;

uint32_t g_StackingStamp = 1;

void SetText(PROPERTY* property, const char* text)
{
  if (property && PropertyText(property) != text)
    property->SetValue(TYPED_VALUE(text));
}

int32_t GetInterfaceMode()
{
  const INTERFACE_2D* interface = GetApplicationInterface();
  return interface ? interface->GetInteractionMode() : 0;
}

bool IsInteractionTarget(const GAME_OBJECT* object)
{
  const INTERFACE_2D* interface = GetApplicationInterface();
  return interface && interface->GetModeTarget() == object;
}
} // namespace

void GAME_ENTITY::RaiseStackingStamp()
{
  if (++g_StackingStamp == 0)
    g_StackingStamp = 1;
}

void GAME_ENTITY::LeaveStackBase()
{
  if (m_StackBase)
    m_StackBase->m_Stacked.Remove(this);
  m_StackBase = nullptr;
  m_StackSubObject = nullptr;
}

void GAME_ENTITY::StoreStackFrame()
{
  if (!m_StackSubObject)
    return;
  const MATRIX& frame = m_StackSubObject->m_WorldMatrix;
  m_StackMatrix = frame;
  MATRIX inverse = frame;
  if (!inverse.InvertAffine())
    inverse.SetIdentity();
  VECTOR3 position;
  GetPlacement().GetPosition(position);
  TransformPoint(m_StackLocalPosition, position, inverse);
  MATRIX relative;
  MatrixMultiplyRotation(relative, GetTransform(), inverse);
  relative.NormaliseRows();
  m_StackRelativeRotation = relative;
}

bool GAME_ENTITY::StackOn(GAME_ENTITY* base, SCENE_NODE* subObject)
{
  if (base)
  {
    if (base == this)
      return false;
    // A base that stands on this entity, directly or through others, would
    // make a loop of bases.
    int steps = 0;
    for (GAME_ENTITY* below = base->m_StackBase; below; below = below->m_StackBase)
      if (below == this || ++steps > STACK_STEP_LIMIT)
        return false;
    if (base != m_StackBase)
    {
      SCENE_NODE* node = subObject ? subObject : base->GetModel();
      if (!node)
        return false;
      LeaveStackBase();
      m_StackBase = base;
      m_StackSubObject = node;
      base->m_Stacked.Append(this);
      SetText(m_StackingEntity, base->GetName() ? base->GetName() : "");
      SetText(m_StackingSubObject, node->GetName() ? node->GetName() : "");
    }
    StoreStackFrame();
    return true;
  }

  if (!m_StackBase)
  {
    // No link to leave. Names without a link are those ClearStacking kept
    // while the world is taken down (removing the entity from the world
    // comes here next): they stay for ApplyStacking.
    m_StackSubObject = nullptr;
    return true;
  }
  LeaveStackBase();
  SetText(m_StackingEntity, "");
  SetText(m_StackingSubObject, "");
  // Leaving a base lets a movable fall, unless the interface is holding it.
  // (Asked dynamically: an entity being destroyed leaves its base too, when
  // it is no longer a movable.)
  if (IsMovable() && !IsInteractionTarget(this))
    if (auto* movable = dynamic_cast<MOVABLE_OBJECT*>(this))
      movable->SetMoving(true);
  return true;
}

void GAME_ENTITY::UnstackAll()
{
  // StackOn takes each rider out of the list; work from a copy.
  POINTER_ARRAY<GAME_ENTITY> riders(m_Stacked);
  for (GAME_ENTITY* rider : riders)
    if (rider && rider->m_StackBase == this)
      rider->StackOn(nullptr, nullptr);
  m_Stacked.Clear();
}

void GAME_ENTITY::ClearStacking()
{
  m_StackBase = nullptr;
  m_StackSubObject = nullptr;
  m_Stacked.Clear();
}

void GAME_ENTITY::ApplyStacking()
{
  const std::string baseName = PropertyText(m_StackingEntity);
  GAME_ENTITY* base = nullptr;
  if (!baseName.empty() && m_Game)
    base = AsEntity(m_Game->FindWorldObject(baseName.c_str()));
  if (base && base->GetModel())
  {
    // The base's model where its controllers put it this frame.
    for (std::unique_ptr<CONTROLLER>& controller : base->m_Controllers)
      if (controller)
        controller->Update(0.0f);
    base->UpdateModelTransforms();
    const std::string subName = PropertyText(m_StackingSubObject);
    SCENE_NODE* subObject = subName.empty() ? nullptr : FindNodeByName(base->GetModel(), subName.c_str());
    if ((subName.empty() || subObject) && StackOn(base, subObject))
      return;
  }
  if (!baseName.empty())
    LogMessage("%s: cannot stand on \"%s\"; stacking cleared\n", GetName() ? GetName() : "", baseName.c_str());
  LeaveStackBase();
  SetText(m_StackingEntity, "");
  SetText(m_StackingSubObject, "");
}

void GAME_ENTITY::FollowStackBase(float seconds)
{
  (void)seconds;
  UpdateModelTransforms();
  if (!m_StackBase || m_StackStamp == g_StackingStamp)
    return;
  // Bases follow their own bases first: the chain is gathered upwards
  // (stamping each entity, so none is taken twice) and followed from the
  // lowest base. Short chains need no allocation.
  constexpr int SHORT_CHAIN = 8;
  GAME_ENTITY* shortChain[SHORT_CHAIN];
  std::vector<GAME_ENTITY*> longChain;
  int count = 0;
  GAME_ENTITY* entity = this;
  for (; entity && entity->m_StackBase && entity->m_StackStamp != g_StackingStamp && count < STACK_STEP_LIMIT;
       entity = entity->m_StackBase)
  {
    entity->m_StackStamp = g_StackingStamp;
    if (count < SHORT_CHAIN)
      shortChain[count] = entity;
    else
    {
      if (longChain.empty())
        longChain.assign(shortChain, shortChain + SHORT_CHAIN);
      longChain.push_back(entity);
    }
    ++count;
  }
  // The lowest base stands on nothing: its model where it is now.
  if (entity && !entity->m_StackBase)
    entity->UpdateModelTransforms();
  GAME_ENTITY* const* chain = longChain.empty() ? shortChain : longChain.data();
  for (int i = count - 1; i >= 0; --i)
  {
    if (chain[i] != this)
      chain[i]->UpdateModelTransforms();
    chain[i]->FollowStackBaseStep();
  }
}

void GAME_ENTITY::FollowStackBaseStep()
{
  if (!m_StackBase || !m_StackSubObject)
    return;
  const MATRIX now = m_StackSubObject->m_WorldMatrix;
  if (std::memcmp(now.m, m_StackMatrix.m, sizeof(now.m)) == 0)
    return;

  const bool isPlayer = GetWorldKind() == WORLD_KIND_PLAYER;
  MATRIX rotation;
  if (!isPlayer)
  {
    MATRIX frame = now;
    frame.NormaliseRows();
    MatrixMultiplyRotation(rotation, m_StackRelativeRotation, frame);
  }
  else
  {
    // The player keeps its own heading, turned by what the base turned.
    MATRIX change = m_StackMatrix;
    if (!change.InvertAffine())
      change.SetIdentity();
    MatrixMultiplyRotation(change, change, now);
    change.NormaliseRows();
    MatrixMultiplyRotation(rotation, GetTransform(), change);
  }
  rotation.NormaliseRows();
  rotation.SetTranslation(0.0f, 0.0f, 0.0f);
  SetOrientation(rotation);

  VECTOR3 target;
  TransformPoint(target, m_StackLocalPosition, now);
  const int32_t mode = GetInterfaceMode();
  GAME_WORLD* world = m_Game ? m_Game->GetWorld() : nullptr;
  VECTOR3 half;
  if (MOVABLE_OBJECT* movable = AsMovable())
    half = movable->GetRadii();
  else if (!GetHalfExtents(half))
    half = VECTOR3();
  const bool solid = half.x > 0.0f && half.y > 0.0f && half.z > 0.0f;
  if (mode == 4 || mode == 5 || mode == 9 || !world || !world->HasWorld() || !solid)
    GetPlacement().SetPosition(target);
  else
  {
    COLLISION_BODY body;
    body.m_Node = GetModel();
    body.m_Entry = GetWorldEntry();
    body.m_BoxMin = half * -1.0f;
    body.m_BoxMax = half;
    const float scale = m_ActualScale ? m_ActualScale->GetValue().AsFloat() : 1.0f;
    body.m_Scale = VECTOR3(scale, scale, scale);
    VECTOR3 position;
    GetPlacement().GetPosition(position);
    world->MoveWithCollision(body, position, nullptr, target, false, true, false, false);
    GetPlacement().SetPosition(position);
    if (std::fabs(position.x - target.x) > FOLLOW_TOLERANCE || std::fabs(position.y - target.y) > FOLLOW_TOLERANCE ||
        std::fabs(position.z - target.z) > FOLLOW_TOLERANCE)
    {
      // Blocked: it stays where it stopped and no longer rides.
      StackOn(nullptr, nullptr);
      return;
    }
  }

  m_StackMatrix = now;
  UpdateModelTransforms();
  MOVABLE_OBJECT* movable = AsMovable();
  if (movable && !movable->IsMoving() && !isPlayer)
  {
    VECTOR3 up = GetTransform().GetRow(1);
    up.Normalise();
    if (!IsUpFacing(up))
    {
      // Tilted past 45 degrees: it slides off.
      movable->AddVelocity(up);
      VECTOR3 position;
      GetPlacement().GetPosition(position);
      GetPlacement().SetPosition(position + up * GetBoundingRadius());
      SetOrientation(MATRIX());
    }
  }
}

void GAME_ENTITY::GetStackBounds(VECTOR3& minimum, VECTOR3& maximum)
{
  std::vector<GAME_ENTITY*> pending{this};
  for (int steps = 0; !pending.empty() && steps < STACK_STEP_LIMIT; ++steps)
  {
    GAME_ENTITY* entity = pending.back();
    pending.pop_back();
    VECTOR3 low, high;
    if (entity->GetBoundingBox(low, high))
    {
      minimum = VECTOR3(std::fmin(minimum.x, low.x), std::fmin(minimum.y, low.y), std::fmin(minimum.z, low.z));
      maximum = VECTOR3(std::fmax(maximum.x, high.x), std::fmax(maximum.y, high.y), std::fmax(maximum.z, high.z));
    }
    for (GAME_ENTITY* rider : entity->m_Stacked)
      if (rider)
        pending.push_back(rider);
  }
}

VECTOR3& GAME_ENTITY::GetStackHalfExtents(VECTOR3& out)
{
  VECTOR3 minimum(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
  VECTOR3 maximum = minimum * -1.0f;
  GetStackBounds(minimum, maximum);
  out = (maximum - minimum) * 0.5f;
  return out;
}
