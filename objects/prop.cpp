// PROP and ACTIVE_PROP: the model loaded from the palette entry's object
// file under a root re-centred on its vertical middle, the world entry, the
// scaling that keeps the bottom where it was, and the controllers an active
// prop's "Function" asks for.
#include "objects/prop.h"

#include <cmath>
#include <string>

#include "app/app_frame.h"
#include "characters/anim_caches.h"
#include "core/diagnostics.h"
#include "core/string_utils.h"
#include "game/game.h"
#include "game/model_entity.h"
#include "game/palette_entry.h"
#include "render/renderer.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// SetScale divides by the size in force, so a zero accepted here would spoil the ratios of the
// next call.
bool IsUsableScale(const VECTOR3& s)
{
  return IsFinite(s) && s.x > 0.0f && s.y > 0.0f && s.z > 0.0f;
}

// The node's world matrices after a change of its local transform.
void RefreshTree(SCENE_NODE* node, bool force)
{
  // Both branches bring the tree's matrices up to date, so a prop can be measured and filed in the
  // world even when no renderer exists.
  if (g_Renderer)
    g_Renderer->UpdateTreeTransforms(node, force);
  else
    UpdateTreeWorldTransforms(node, force);
}
} // namespace

// ---- PROP ----

PROP::PROP(GAME* game) : MOVABLE_OBJECT(game)
{
  // The pathfinder blocks the cells under a prop unless it can be walked
  // through.
  m_Obstacle = 1;
  m_PropFlag = 1;
}

PROP::~PROP()
{
  // Controllers may hold parts of the model: they go first.
  ReleaseControllers();
  // The entry goes while its node still exists: m_Model is a member and is destroyed only after
  // this body has run.
  if (WORLD_ENTRY* entry = GetLiveEntry())
    m_EntryWorld->RemoveEntry(entry);
  ForgetEntry();
}

const char* PROP::GetObjectFileName() const
{
  return m_PaletteEntry ? m_PaletteEntry->GetObjectFile() : nullptr;
}

// Each step relies on the one before: the base's Initialise runs before the palette entry is
// checked, and the entry supplies the file name. The first failure returns false and undoes
// nothing done so far.
bool PROP::InitialiseModel(const char* noun)
{
  if (!MOVABLE_OBJECT::Initialise())
    return false;
  if (!m_PaletteEntry)
  {
    APP_FRAME::ReportError("Object's palette entry could not be found");
    return false;
  }
  BindStateProperty();

  const char* fileName = GetObjectFileName();
  // LoadModel is virtual, so a derived kind can load in its own way. The result is owned here, and
  // any earlier model is freed.
  m_Model.reset(LoadModel(fileName));
  if (!m_Model)
  {
    APP_FRAME::ReportError("Failed to load %s object \"%s\"", noun, fileName ? fileName : "");
    return false;
  }
  return true;
}

bool PROP::Initialise()
{
  if (!InitialiseModel("prop"))
    return false;
  GetActionCache().FindForProp(GetObjectFileName(), &m_GraspActions);
  PlaceModel();
  return RegisterMethods();
}

void PROP::PlaceModel()
{
  // The model moves with its root.
  if (m_Model)
    m_Model->DeriveTransformsFromLocal();
  CreateSceneNode(true);
  // One number serves all three axes, and 1 is used when the property is missing. An unusable
  // stored value is logged by SetScale and the model keeps its size.
  const float scale = m_ActualScale ? m_ActualScale->GetValue().AsFloat() : 1.0f;
  SetScale(VECTOR3(scale, scale, scale), 0);
  // This follows CreateSceneNode because the correction for older games reads the offset of the
  // root's first child. It is written to the node alone, so the position properties keep the
  // stored value here.
  m_Model->SetPosition(ComputeInitialPosition());
  m_Model->MarkChanged();
}

SCENE_NODE* PROP::LoadModel(const char* fileName)
{
  if (!fileName || !fileName[0])
    return nullptr;
  // The textures come from a clone of the kind's source.
  return LoadObjectFile(fileName, GetKindFolder(), nullptr);
}

VECTOR3 PROP::ComputeInitialPosition() const
{
  VECTOR3 stored;
  GAME_ENTITY::GetPosition(stored);
  // A game without the property counts as old and is corrected. With a stored y of 2 and a child
  // offset of 0.5 the prop is placed at 2.5, while a version equal to or above the limit gives 2.
  PROPERTY* version = m_Game ? m_Game->GetProperties().Find("AppVersion") : nullptr;
  if (version)
  {
    const std::string text = version->GetValue().AsText();
    if (CompareVersionStrings(text.c_str(), PROP_POSITION_FIX_VERSION) >= 0)
      return stored;
  }
  // Older games stored the position before the re-centring under the root.
  if (m_Model && m_Model->GetChildCount() > 0)
    if (SCENE_NODE* child = m_Model->GetChild(0))
      if (std::isfinite(child->m_Position.y))
        stored.y += child->m_Position.y;
  return stored;
}

void PROP::Destroy()
{
  // Leaving the world comes first, while the model and the entry both still exist. ForgetEntry
  // below also covers a world that is already gone or that refused the removal.
  if (IsInWorld())
    RemoveFromWorld();
  // Controllers may hold parts of the model: they go before it.
  ReleaseControllers();
  m_Model.reset();
  ForgetEntry();
  GAME_ENTITY::Destroy();
}

// ---- transform ----

void PROP::SetOrientation(const MATRIX& rotation)
{
  SetModelOrientation(m_Model.get(), rotation);
}

MATRIX PROP::GetTransform() const
{
  return GetModelTransform(m_Model.get());
}

void PROP::SetRightAxis(const VECTOR3& axis)
{
  SetModelAxis(m_Model.get(), 0, axis);
}

void PROP::SetUpAxis(const VECTOR3& axis)
{
  SetModelAxis(m_Model.get(), 1, axis);
}

void PROP::SetForwardAxis(const VECTOR3& axis)
{
  SetModelAxis(m_Model.get(), 2, axis);
}

VECTOR3 PROP::GetSize() const
{
  return GetModelSize(m_Model.get());
}

// Works from the ratio of new to old size: the collision radii and the entry are multiplied by it
// instead of being measured afresh. An unusable scale changes nothing. With keepOnGround zero the
// node's position is not written here.
void PROP::SetScale(const VECTOR3& scale, int keepOnGround)
{
  if (!m_Model)
    return;
  if (!IsUsableScale(scale))
  {
    LogMessage("%s: scale (%g, %g, %g) is not usable; the prop keeps its size\n", GetLogName(), double(scale.x),
               double(scale.y), double(scale.z));
    return;
  }
  // Size and position are read before the node takes the new scale, as the ratios below compare
  // the two states.
  const VECTOR3 old = GetSize();
  VECTOR3 p;
  GetPlacement().GetPosition(p);

  m_Model->SetScale(scale);
  if (m_ActualScale)
    m_ActualScale->SetValue(TYPED_VALUE(scale.x));

  // An old size of zero would give infinity or NaN, so the radii then stay as they are. Otherwise,
  // going from scale 1 to 2 with a half height of 0.5 and y at 0.5, r is 2, the half height
  // becomes 1 and y becomes 1: the bottom is at 0 both times.
  float r = scale.x / old.x;
  if (!std::isfinite(r) || !(r > 0.0f))
    r = 1.0f;
  const float oldHalfHeight = m_Radii.y;
  m_Radii = m_Radii * r;
  // The bottom stays where it was.
  p.y = p.y - oldHalfHeight + m_Radii.y;
  if (keepOnGround && IsFinite(p))
    GetPlacement().SetPosition(p);

  WORLD_ENTRY* entry = GetLiveEntry();
  if (entry)
  {
    // The entry's radius follows the y ratio. The matrices are then refreshed before the entry
    // works out its local box and bounds from the scaled model.
    const float ratio = scale.y / old.y;
    if (std::isfinite(ratio) && ratio > 0.0f)
      entry->SetRadius(entry->GetRadius() * ratio);
    RefreshTree(m_Model.get(), true);
    entry->m_LocalBoxBottom = entry->ComputeLocalBox();
    entry->UpdateBounds(0.0f);
  }
  if (keepOnGround && IsFinite(p))
    DropToGround(p, 1.0f, true);
  // Refiled last, once the drop to the ground has settled where the prop stands.
  if (entry)
    RefileEntry(entry);
  m_Model->MarkChanged();
  StackOn(nullptr, nullptr);
  UnstackAll();
}

bool PROP::GetBoundingPlanes(PLANE (&planes)[6]) const
{
  return GetEntryFacePlanes(GetLiveEntry(), planes);
}

const PLANE* PROP::GetOrientedBoundingPlanes() const
{
  const WORLD_ENTRY* entry = GetLiveEntry();
  if (!entry || !m_Model)
    return nullptr;
  // Each corner is turned, then scaled along the world axes, then moved. With three equal factors
  // this gives the same corner as scaling before the turn.
  const MATRIX transform = GetTransform();
  const VECTOR3& s = m_Model->m_Scale;
  const VECTOR3& at = m_Model->m_Position;
  VECTOR3 corners[8];
  for (int i = 0; i < 8; ++i)
  {
    VECTOR3 turned;
    TransformNormal(turned, entry->m_LocalCorners[i], transform);
    corners[i] = VECTOR3(turned.x * s.x + at.x, turned.y * s.y + at.y, turned.z * s.z + at.z);
  }
  // The shared buffer of the plane helper.
  return ComputeBoxFacePlanes(corners);
}

void PROP::SetSceneNode(SCENE_NODE* node)
{
  ReplaceModel(m_Model, node);
}

float PROP::GetBoundingRadius() const
{
  const WORLD_ENTRY* entry = GetLiveEntry();
  return entry ? entry->GetRadius() : 0.5f;
}

// ---- placement ----

void PROP::SetPosition(const VECTOR3& position)
{
  // The node and the properties get the same checked value, so the two records of the position
  // agree.
  const VECTOR3 at = UsablePosition(position);
  if (m_Model)
    m_Model->SetPosition(at);
  WritePositionProperties(at);
}

void PROP::GetPosition(VECTOR3& out) const
{
  if (!GetModelPosition(m_Model.get(), out))
    GAME_ENTITY::GetPosition(out);
}

bool PROP::GetBoundingBox(VECTOR3& minimum, VECTOR3& maximum) const
{
  return GetLiveEntry() && GAME_ENTITY::GetBoundingBox(minimum, maximum);
}

// ---- the world ----

WORLD_ENTRY* PROP::GetLiveEntry() const
{
  return GetLiveWorldEntry(m_WorldEntry, m_EntryWorld, *this);
}

void PROP::ForgetEntry()
{
  m_WorldEntry = nullptr;
  m_EntryWorld = nullptr;
}

// A box from 0 to 2 on an axis gives a radius of 1. Without a live entry, or with a box that is
// not finite, the old radii stay.
void PROP::SetHalfExtentsFromEntry()
{
  const WORLD_ENTRY* entry = GetLiveEntry();
  if (!entry)
    return;
  const VECTOR3 half = (entry->m_BoxMax - entry->m_BoxMin) * 0.5f;
  if (IsFinite(half))
    m_Radii = half;
}

bool PROP::AddToWorld()
{
  WORLD* world = FindWorldToJoin(*this, m_Model.get(), "prop", m_WorldEntry, m_EntryWorld);
  if (!world)
    return false;
  // Reading the position and writing it back passes it through the check in SetPosition and copies
  // the node's value to the properties, which PlaceModel did not write. The matrices are refreshed
  // before the entry is made from them.
  VECTOR3 position;
  GetPlacement().GetPosition(position);
  GetPlacement().SetPosition(position);
  RefreshTree(m_Model.get(), true);

  WORLD_ENTRY* entry = world->AddObject(m_Model.get(), 0, true);
  if (!entry)
  {
    ReportWorldEntryFailure(m_Model.get(), "prop");
    return false;
  }
  // Both fields are filled before SetHalfExtentsFromEntry, which finds the entry through
  // GetLiveEntry and would otherwise leave the radii alone.
  m_WorldEntry = entry;
  m_EntryWorld = world;
  entry->m_GameObject = static_cast<GAME_OBJECT*>(this);
  entry->m_Flags |= WORLD_ENTRY_TREE_BOUNDS;
  m_Model->MarkChanged();
  SetHalfExtentsFromEntry();
  return MOVABLE_OBJECT::AddToWorld();
}

bool PROP::RemoveFromWorld()
{
  WORLD_ENTRY* entry = GetLiveEntry();
  if (!entry)
  {
    ForgetEntry();
    return false;
  }
  // If the world refuses, the entry is kept and the prop still counts as being in the world, so
  // the call can be repeated.
  if (!m_EntryWorld->RemoveEntry(entry))
    return false;
  ForgetEntry();
  return MOVABLE_OBJECT::RemoveFromWorld();
}

bool PROP::Update(float seconds)
{
  if (!IsInWorld())
    return GAME_ENTITY::Update(seconds);
  // The prop must not collide with itself while it moves. The result is held in a variable so that
  // the exclusions are cleared whether or not it moved.
  ExcludeFromCollision();
  SetHalfExtentsFromEntry();
  const bool moved = MOVABLE_OBJECT::Update(seconds);
  ClearQueryExclusions();
  return moved;
}

// ---- ACTIVE_PROP ----

ACTIVE_PROP::ACTIVE_PROP(GAME* game) : PROP(game) {}

bool ACTIVE_PROP::Initialise()
{
  if (!InitialiseModel("active prop"))
    return false;
  PlaceModel();

  PROPERTY* function = GetProperties().Find("Function");
  if (!function)
  {
    ReportMissingProperty();
    return false;
  }
  // Which controllers are made is the palette entry's word alone.
  const auto* entry = dynamic_cast<const ACTIVE_PROP_PALETTE_ENTRY*>(m_PaletteEntry);
  // This loop creates nothing: it checks that each type the palette entry asks for already has a
  // controller. The property's text only serves the error message, and a palette entry of another
  // class skips the check.
  for (int type = 0; entry && type < CONTROLLER_TYPE_COUNT; ++type)
    if (entry->HasFunction(type) && !GetController(type))
    {
      const std::string text = function->GetValue().AsText();
      APP_FRAME::ReportError("Failed to create %s controller", text.c_str());
      return false;
    }
  return RegisterMethods();
}
