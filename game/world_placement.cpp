// WORLD_PLACEMENT: the marker under an object placed in the world - a
// platform on the ground with an arrow whose head reaches up to the object -
// and how it follows the object, or the object it, by the interface's
// interaction mode.
#include "game/world_placement.h"

#include <cmath>

#include "core/vector3.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/movable_object.h"
#include "game/palette_entry.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
#include "ui/interface_2d.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// The marker stands this far above whatever it rests on.
constexpr float MARKER_LIFT = 0.005f;
// How far below the object the ground is looked for.
constexpr float MARKER_PROBE_DEPTH = 100.0f;
// World queries against polygons and entries.
constexpr int MARKER_RAY_FLAGS = 1;

int GetInteractionMode()
{
  const INTERFACE_2D* interface = GetApplicationInterface();
  return interface ? interface->GetInteractionMode() : 0;
}
} // namespace

WORLD_PLACEMENT::WORLD_PLACEMENT() = default;

WORLD_PLACEMENT::~WORLD_PLACEMENT() = default;

float WORLD_PLACEMENT::GetOwnerHeight() const
{
  VECTOR3 minimum, maximum;
  if (!GetBoundingBox(minimum, maximum))
    return 0.0f;
  const float height = maximum.y - minimum.y;
  return std::isfinite(height) && height > 0.0f ? height : 0.0f;
}

void WORLD_PLACEMENT::RefreshMarker()
{
  // Queries made before the next frame see the marker where it now is.
  if (!m_MarkerModel)
    return;
  UpdateTreeWorldTransforms(m_MarkerModel.get(), false);
  if (m_MarkerEntry)
    m_MarkerEntry->UpdateBounds(0.0f);
}

bool WORLD_PLACEMENT::ShowMarker()
{
  WORLD* scene = GetScene();
  if (m_MarkerEntry)
  {
    if (scene && m_MarkerModel)
      scene->RemoveObject(m_MarkerModel.get());
    m_MarkerEntry = nullptr;
  }
  if (!m_MarkerModel)
  {
    DATASET* dataset = GetApplicationDataset();
    FILEREADER* props = dataset ? dataset->GetKindSource(PALETTE_PROP) : nullptr;
    if (!props)
      return true;
    m_MarkerModel.reset(LoadObjectFile(MARKER_MODEL_FILE, props, props));
    if (!m_MarkerModel)
      return true;
    m_ArrowHead = FindNodeByName(m_MarkerModel.get(), MARKER_ARROW_HEAD);
    // The marker is moved through local positions: the model and the chain
    // down to the arrow head take their world matrices from them, whatever
    // the file says.
    for (SCENE_NODE* node = m_ArrowHead; node; node = node->GetParent())
      node->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    m_MarkerModel->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  }
  if (!scene)
    return true;

  // Kept out of the entry grid: a sphere query near the floor must not find
  // the object through its marker.
  m_MarkerEntry = scene->AddObject(m_MarkerModel.get(), 0, false);
  if (!m_MarkerEntry)
    return true;
  GAME_ENTITY* owner = GetOwner();
  m_MarkerEntry->m_GameObject = owner ? static_cast<GAME_OBJECT*>(owner) : nullptr;
  m_MarkerEntry->m_Flags |= MARKER_ENTRY_FLAGS;
  m_BaseRadius = m_MarkerEntry->GetRadius();
  m_MarkerEntry->m_Ambient = VECTOR4(1.0f, 1.0f, 1.0f, 1.0f);

  const float height = GetOwnerHeight();
  float half = height * 0.5f;
  VECTOR3 position;
  GetPosition(position);
  VECTOR3 base = position;
  if (GetInteractionMode() == 4)
  {
    base.y = position.y - half;
    half = height;
  }
  else
  {
    ClearQueryExclusions();
    if (WORLD_ENTRY* own = owner ? owner->GetWorldEntry() : nullptr)
      own->ExcludeFromQueries();
    // The marker itself is not the ground it stands on.
    m_MarkerEntry->ExcludeFromQueries();
    VECTOR3 end = position - VECTOR3(0.0f, MARKER_PROBE_DEPTH, 0.0f);
    float distance = 0.0f;
    if (scene->RayTest(position, end, distance, MARKER_RAY_FLAGS, nullptr, nullptr, nullptr))
    {
      base = end + VECTOR3(0.0f, MARKER_LIFT, 0.0f);
      half = distance - MARKER_LIFT + half;
    }
    ClearQueryExclusions();
  }
  m_MarkerModel->SetPosition(base + VECTOR3(0.0f, MARKER_LIFT, 0.0f));
  if (m_ArrowHead)
  {
    m_ArrowHead->SetPosition(VECTOR3(0.0f, half, 0.0f));
    m_MarkerEntry->SetRadius(half + m_BaseRadius);
  }
  RefreshMarker();
  return true;
}

bool WORLD_PLACEMENT::HideMarker()
{
  if (m_MarkerEntry)
  {
    // Found again by its model: the entry may already have gone with the
    // world's own entries.
    WORLD* scene = GetScene();
    if (scene && m_MarkerModel)
      scene->RemoveObject(m_MarkerModel.get());
    m_MarkerEntry = nullptr;
  }
  return true;
}

bool WORLD_PLACEMENT::UpdateMarker(float seconds)
{
  (void)seconds;
  if (!m_MarkerEntry)
    return true;
  const float height = GetOwnerHeight();
  VECTOR3 position;
  GetPosition(position);
  SCENE_NODE* model = m_MarkerModel.get();
  const int mode = GetInteractionMode();
  switch (mode)
  {
  case 4:
  case 5:
    if (!model || m_Owner)
      return true;
    model->SetPosition(VECTOR3(position.x, position.y - height * 0.5f + MARKER_LIFT, position.z));
    if (m_ArrowHead)
    {
      m_ArrowHead->SetPosition(VECTOR3(0.0f, height, 0.0f));
      m_MarkerEntry->SetRadius(height + m_BaseRadius);
    }
    break;
  case 7:
  case 8:
  {
    const INTERFACE_2D* interface = GetApplicationInterface();
    GAME_ENTITY* owner = GetOwner();
    const GAME_OBJECT* target = interface ? interface->GetModeTarget() : nullptr;
    if (target && target != static_cast<GAME_OBJECT*>(owner))
      return true;
    if (!model || !m_ArrowHead)
      return true;
    // The object follows the arrow head.
    UpdateTreeWorldTransforms(model, false);
    const VECTOR3 head = m_ArrowHead->GetWorldPosition();
    SetPosition(head - VECTOR3(0.0f, height * 0.5f, 0.0f));
    m_MarkerEntry->SetRadius(m_ArrowHead->m_Position.y + m_BaseRadius);
    if (MOVABLE_OBJECT* movable = owner ? owner->AsMovable() : nullptr)
      movable->ProbeGround(model->m_Position);
    break;
  }
  case 10:
  case 11:
    if (!model)
      return true;
    if (m_ArrowHead)
    {
      const float top = position.y + height * 0.5f - MARKER_LIFT;
      m_ArrowHead->SetPosition(VECTOR3(0.0f, top, 0.0f));
      m_MarkerEntry->SetRadius(top + m_BaseRadius);
    }
    break;
  default:
    if (!model || m_Owner)
      return true;
    if (m_ArrowHead)
    {
      const float above = m_ArrowHead->m_Position.y - height * 0.5f;
      model->SetPosition(VECTOR3(position.x, position.y - above + MARKER_LIFT, position.z));
      m_MarkerEntry->SetRadius(above + m_BaseRadius + height);
    }
    else
      model->SetPosition(VECTOR3(position.x, position.y - height * 0.5f, position.z));
    break;
  }
  RefreshMarker();
  return true;
}

void WORLD_PLACEMENT::ExcludeMarker()
{
  if (m_MarkerEntry)
    m_MarkerEntry->ExcludeFromQueries();
}
