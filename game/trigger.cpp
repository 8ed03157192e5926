// TRIGGER: zone shape and size, world entry, per-frame inside/entered/left
// lists, containment tests, attachment and persistence.
#include "game/trigger.h"

// The file reader must come before the device headers.
#include "core/file_reader.h"

#include <cmath>
#include <strings.h>

#include "app/app_frame.h"
#include "app/app_options.h"
#include "characters/character_services.h"
#include "core/diagnostics.h"
#include "game/choice_lists.h"
#include "game/dataset.h"
#include "game/game.h"
#include "objects/controller.h"
#include "render/renderer.h"
#include "scene/mesh.h"
#include "scene/mesh_services.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
#include "world/world.h"
#include "world/world_entry.h"

// Indexed by trigger type, as is TRIGGER_SHAPE_FILES, so both tables must keep the same order.
// These texts are also the choices offered for "TriggerType" and what SetTriggerTypeByName
// matches, ignoring case.
const char* const TRIGGER_TYPE_NAMES[TRIGGER_TYPE_COUNT] = {"Sphere", "Cylinder"};
const char* const TRIGGER_SHAPE_FILES[TRIGGER_TYPE_COUNT] = {"metresphere.obj", "metrecylinder.obj"};

namespace
{
// Both defaults are half sizes, since GetSize doubles them: a Height of 0.5 makes a zone 1.0 tall,
// and a scale of 1.0 one 2.0 across.
constexpr float DEFAULT_HEIGHT = 0.5f;
constexpr float DEFAULT_SCALE = 1.0f;
// Sizes beyond this are no zone anyone meant.
constexpr float LARGEST_SIZE = 1.0e6f;

// -1: not read yet this run.
int s_PickupsOption = -1;

// Gives an empty text in place of null, so the result can go straight to a %s.
const char* NameOf(const GAME_OBJECT* object)
{
  const char* name = object ? object->GetName() : nullptr;
  return name ? name : "";
}

// Zero counts as usable; only NaN, infinities, negatives and values above LARGEST_SIZE are
// refused.
bool IsUsableSize(float value)
{
  return std::isfinite(value) && value >= 0.0f && value <= LARGEST_SIZE;
}

// Puts a usable value back in place of a NaN, infinite, negative or absurd
// one, saying so.
void RepairSize(GAME_OBJECT* owner, PROPERTY* property, float fallback)
{
  if (!property)
    return;
  const float value = property->GetValue().AsFloat();
  if (IsUsableSize(value))
    return;
  LogMessage("Trigger %s: \"%s\" of %g is not a usable size; %g is used", NameOf(owner), property->GetName(),
             double(value), double(fallback));
  // The fallback must itself pass IsUsableSize: once Height has its callback, this call leads back
  // into OnPropertyChangeCallback, and an unusable fallback would be repaired again without end.
  property->SetValue(TYPED_VALUE(fallback));
}

// The first mesh of a node tree, depth first.
MESH* FindFirstMesh(SCENE_NODE* node)
{
  if (!node)
    return nullptr;
  if (MESH* mesh = node->GetMesh())
    return mesh;
  for (SCENE_NODE* child : node->GetChildren())
    if (MESH* mesh = FindFirstMesh(child))
      return mesh;
  return nullptr;
}

// Gives a single-layer mesh a second layer showing the sphere map, when the
// device generates sphere-map coordinates.
void AddSphereMapLayer(MESH* mesh, FILEREADER* source)
{
  if (!mesh || !g_Renderer || !CanGenerateSphereMapCoordinates())
    return;
  MESH_SUBSET* subset = mesh->m_Subsets.GetAt(0);
  // A mesh that already has a second layer is left alone, so the sphere map is not stacked on it
  // twice.
  if (!subset || subset->GetLayerCount() != 1)
    return;
  TEXTURE* texture = g_Renderer->LoadTexture(TRIGGER_SPHERE_MAP, source);
  if (!texture)
    return;
  TEXTURE_LAYER layer;
  layer.m_Flags = TEXTURE_LAYER_SPHERE_MAP;
  // The layer names its texture by index within the mesh, so the texture has to be appended to the
  // mesh before the layer can refer to it.
  layer.m_TextureIndex = mesh->AppendTexture(texture, TRIGGER_SPHERE_MAP);
  layer.m_TexCoordSet = 0;
  subset->m_Layers.push_back(layer);
}

bool ContainsCandidate(const POINTER_ARRAY<GAME_ENTITY>& list, GAME_ENTITY* entity)
{
  for (GAME_ENTITY* item : list)
    if (item == entity)
      return true;
  return false;
}

// Those inside but no longer kept leave; kept ones not yet inside enter.
void ApplyCandidates(POINTER_ARRAY<GAME_ENTITY>& inside, POINTER_ARRAY<GAME_ENTITY>& left,
                     POINTER_ARRAY<GAME_ENTITY>& entered, const POINTER_ARRAY<GAME_ENTITY>& kept)
{
  // With A and B inside and B and C kept, A goes to left, C goes to entered, and inside ends as B
  // and C. Both change lists are cleared on each call, so they describe one frame only.
  left.Clear();
  // Runs backwards so that RemoveAt can only disturb places already looked at.
  for (int i = inside.GetCount() - 1; i >= 0; --i)
  {
    GAME_ENTITY* entity = inside.GetAt(i);
    if (!ContainsCandidate(kept, entity))
    {
      inside.RemoveAt(i);
      left.Append(entity);
    }
  }
  entered.Clear();
  // Tested against inside as it grows, so an entity named twice in kept would still enter only
  // once.
  for (GAME_ENTITY* entity : kept)
    if (!ContainsCandidate(inside, entity))
    {
      inside.Append(entity);
      entered.Append(entity);
    }
}
} // namespace

// Decides who can set off a zone at all. An active prop counts only while it has a robot
// controller; kinds not listed here are ignored however close they are.
bool IsTriggerCandidate(GAME_ENTITY* entity)
{
  if (!entity)
    return false;
  switch (entity->GetWorldKind())
  {
  case WORLD_KIND_CHARACTER:
  case WORLD_KIND_PICKUP:
  case WORLD_KIND_PLAYER:
    return true;
  case WORLD_KIND_ACTIVE_PROP:
    return entity->FindController(CONTROLLER_ROBOT) != nullptr;
  default:
    return false;
  }
}

TRIGGER::TRIGGER(GAME* game) : GAME_ENTITY(game) {}

// The world entry is given up in Destroy, not here.
TRIGGER::~TRIGGER() = default;

bool TRIGGER::PickupsInInventoryActivateTriggers()
{
  // The option is looked up by name once and then kept as 0 or 1, because this is asked during
  // containment tests. Without an application frame the answer is 0, and that is kept too until
  // ResetOptionCache.
  if (s_PickupsOption < 0)
    s_PickupsOption =
        g_AppFrame && g_AppFrame->GetOptions().FindOption("PickupsInInventoryActivateTriggers").AsBool() ? 1 : 0;
  return s_PickupsOption != 0;
}

void TRIGGER::ResetOptionCache()
{
  s_PickupsOption = -1;
}

// The order matters: sizes are repaired before callbacks are attached, the centre is known before
// a shape is loaded, and the attachment comes last because its offset is measured from that
// centre.
bool TRIGGER::Initialise()
{
  if (!GAME_ENTITY::Initialise())
    return false;
  PROPERTY_MANAGER& properties = GetProperties();

  // "Scale" exists already; declaring it again makes it saved.
  PROPERTY* scale = properties.AddDefault("Scale", TYPED_VALUE(DEFAULT_SCALE), 0);
  m_HeightProperty = properties.AddDefault("Height", TYPED_VALUE(DEFAULT_HEIGHT), 0);
  // Bad numbers from the game text are mended before anyone is told of them.
  RepairSize(this, scale, DEFAULT_SCALE);
  RepairSize(this, m_HeightProperty, DEFAULT_HEIGHT);
  if (scale)
  {
    scale->SetTag(TAG_SCALE);
    scale->AddCallback(this);
  }
  if (m_HeightProperty)
  {
    m_HeightProperty->SetTag(TAG_HEIGHT);
    m_HeightProperty->AddCallback(this);
  }

  m_RepulsiveProperty = properties.AddDefault("Repulsive", TYPED_VALUE(false), 0);
  // Unlike Scale and Height, which the code tolerates as null, a missing "Repulsive" makes the
  // whole initialisation fail.
  if (!m_RepulsiveProperty)
  {
    ReportMissingProperty();
    return false;
  }
  m_RepulsiveProperty->AddCallback(this);
  m_RepulsiveProperty->SetTag(TAG_REPULSIVE);
  // A copy of the property, kept in step by the TAG_REPULSIVE case of OnPropertyChangeCallback.
  m_Repulsive = m_RepulsiveProperty->GetValue().AsBool() ? 1 : 0;

  // The zone's centre before any shape exists, so that an attachment bound
  // below starts from the right place.
  VECTOR3 stored;
  GAME_ENTITY::GetPosition(stored);
  m_Position = SanitisePosition(stored, VECTOR3());

  if (PROPERTY* type = properties.Find("TriggerType"))
  {
    type->ClearChoices();
    for (const char* name : TRIGGER_TYPE_NAMES)
      type->AddChoice(TYPED_VALUE(name));
    type->SetTag(TAG_TYPE);
    type->AddCallback(this);
    // This is also what loads the first shape; a text that matches no type gives a cylinder.
    SetTriggerTypeByName(type->GetValue().AsText().c_str());
  }

  PROPERTY* attachedTo = properties.AddDefault("Attached To", TYPED_VALUE(PLEASE_CHOOSE), 0, TAG_ATTACHED_TO);
  if (attachedTo)
  {
    m_AttachedTo.Attach(attachedTo);
    // If the named object exists already, the offset is taken now; otherwise OnReferenceBound
    // takes it once the name is bound.
    if (m_AttachedTo.GetObject())
      RecordAttachment();
    attachedTo->AddCallback(this);
  }
  return RegisterMethods();
}

// An unknown or null name still leaves a working type, the cylinder, but returns false. For a
// known name the result tells whether its shape was loaded.
bool TRIGGER::SetTriggerTypeByName(const char* name)
{
  for (int i = 0; name && i < TRIGGER_TYPE_COUNT; ++i)
    if (strcasecmp(name, TRIGGER_TYPE_NAMES[i]) == 0)
      return SetTriggerType(i);
  SetTriggerType(TRIGGER_CYLINDER);
  return false;
}

bool TRIGGER::SetTriggerType(int index)
{
  if (index != TRIGGER_SPHERE && index != TRIGGER_CYLINDER)
    return false;
  if (m_HeightProperty)
  {
    // A sphere has one radius, so Height is made equal to the actual scale and locked against
    // editing. A cylinder has its own height, so the lock is lifted again.
    if (index == TRIGGER_SPHERE)
    {
      if (const PROPERTY* actual = FindActualScale())
        m_HeightProperty->SetValue(TYPED_VALUE(actual->GetValue().AsFloat()));
      m_HeightProperty->SetFlags(m_HeightProperty->GetFlags() | PROPERTY::READONLY);
    }
    else
      m_HeightProperty->SetFlags(m_HeightProperty->GetFlags() & ~PROPERTY::READONLY);
  }
  // Set after Height, so on a change from cylinder to sphere the Height callback still sees a
  // cylinder and does not set the scale as well.
  m_Type = index;
  return LoadTriggerObject(TRIGGER_SHAPE_FILES[index]);
}

bool TRIGGER::LoadTriggerObject(const char* fileName)
{
  const bool wasInWorld = IsInWorld();
  // Noted before the removal, so that the marker can be shown again once the zone is back.
  const bool markerShown = GetPlacement().GetMarkerEntry() != nullptr;
  // The world finds the entry by its shape, so the zone must leave before the old shape is freed.
  // Coming back also creates a fresh entry, which is how the sphere flag comes to match the new
  // type.
  if (wasInWorld)
    RemoveFromWorld();

  m_Shape.reset();
  DATASET* dataset = GetApplicationDataset();
  FILEREADER* source = dataset ? dataset->GetKindSource(PALETTE_TRIGGER) : nullptr;
  if (fileName && fileName[0])
    m_Shape.reset(LoadObjectFile(fileName, source, nullptr));
  if (!m_Shape)
    APP_FRAME::ReportError("TRIGGER::LoadTriggerObject - failed to load %s", fileName ? fileName : "");
  else
  {
    // Placed through its root, so that rays meet the zone where it is.
    m_Shape->DeriveTransformsFromLocal();
    if (MESH* mesh = FindFirstMesh(m_Shape.get()))
    {
      mesh->m_Flags |= MESH_FLAG_DEFERRED;
      AddSphereMapLayer(mesh, source);
    }
  }

  VECTOR3 stored;
  GAME_ENTITY::GetPosition(stored);
  // The new shape does not know where the zone is; this places it and brings the position
  // properties into line.
  SetPosition(SanitisePosition(stored, m_Position));

  // Without a shape it stays out, reported once above.
  if (wasInWorld && m_Shape)
  {
    AddToWorld();
    if (markerShown)
      GetPlacement().ShowMarker();
  }
  return m_Shape != nullptr;
}

int TRIGGER::OnPropertyChangeCallback(PROPERTY* property)
{
  const int result = GAME_ENTITY::OnPropertyChangeCallback(property);
  if (!property)
    return result;
  // Tags name the handling; the property must also be the one this trigger
  // declared, since a game text can give any property any tag.
  switch (property->GetTag())
  {
  case TAG_SCALE:
    // Only this trigger's own scale is accepted, either the cached property or the one found by
    // name.
    if (property != m_Scale && property != GetProperties().Find("Scale"))
      break;
    if (m_Type == TRIGGER_SPHERE && m_HeightProperty)
    {
      const float radius = property->GetValue().AsFloat();
      // For a sphere, Scale drives Height, and the Height callback then sets the uniform scale: a
      // Scale of 3 gives a Height of 3 and a zone 6 across.
      m_HeightProperty->SetValue(TYPED_VALUE(radius));
      // An unchanged Height tells no one, yet the scale must still follow.
      const float h = m_HeightProperty->GetValue().AsFloat();
      // Height is read back rather than reusing radius, because its callback may have mended it: a
      // Scale of -1 is passed on as a Height of -1, repaired to 0.5, and 0.5 is what the scale
      // then follows.
      if (!m_ActualScale || m_ActualScale->GetValue().AsFloat() != h)
        SetUniformScale(VECTOR3(h, h, h));
    }
    RebuildWorldEntry();
    break;
  case TAG_HEIGHT:
    if (property != m_HeightProperty)
      break;
    if (!IsUsableSize(property->GetValue().AsFloat()))
    {
      // Mending the value calls back here with a usable one.
      RepairSize(this, property, DEFAULT_HEIGHT);
      break;
    }
    if (m_Type == TRIGGER_SPHERE)
    {
      const float h = property->GetValue().AsFloat();
      SetUniformScale(VECTOR3(h, h, h));
    }
    RebuildWorldEntry();
    break;
  case TAG_TYPE:
    // No rebuild is needed here, since loading the shape for the new type takes the zone out of
    // the world and puts it back.
    if (property == GetProperties().Find("TriggerType"))
      SetTriggerTypeByName(property->GetValue().AsText().c_str());
    break;
  case TAG_REPULSIVE:
    if (property == m_RepulsiveProperty)
      m_Repulsive = property->GetValue().AsBool() ? 1 : 0;
    break;
  default:
    break;
  }
  return result;
}

void TRIGGER::RebuildWorldEntry()
{
  // A trigger out of the world stays out; it takes the change when added.
  if (!m_Shape || !IsInWorld())
    return;
  const bool markerShown = GetPlacement().GetMarkerEntry() != nullptr;
  RemoveFromWorld();
  AddToWorld();
  if (markerShown)
    GetPlacement().ShowMarker();
}

// Full extents, not half ones. An actual scale of 2 and a Height of 0.5 give 4 by 1 by 4; without
// a Height property the scale serves for all three axes.
VECTOR3 TRIGGER::GetSize() const
{
  const PROPERTY* actual = FindActualScale();
  if (!actual)
    return {1.0f, 1.0f, 1.0f};
  const float a = actual->GetValue().AsFloat();
  if (!m_HeightProperty)
    return {2.0f * a, 2.0f * a, 2.0f * a};
  const float h = m_HeightProperty->GetValue().AsFloat();
  return {2.0f * a, 2.0f * h, 2.0f * a};
}

float TRIGGER::GetBoundingRadius() const
{
  const VECTOR3 size = GetSize();
  const float a = size.x * 0.5f;
  if (m_Type == TRIGGER_CYLINDER)
  {
    const float h = size.y * 0.5f;
    // Half the diagonal of the bounding box, so its corners are covered too: a radius of 2 and a
    // half height of 1 give the root of 1 + 8, which is 3. Update searches with this radius, so it
    // must not be smaller than the zone.
    return std::sqrt(h * h + 2.0f * a * a);
  }
  return a;
}

float TRIGGER::GetCollisionRadius() const
{
  // The horizontal radius for both types; a cylinder's height has no part in it.
  return GetSize().x * 0.5f;
}

bool TRIGGER::GetBoundingBox(VECTOR3& minimum, VECTOR3& maximum) const
{
  // Built from the centre and size alone; the zone's rotation is not taken into account.
  const VECTOR3 half = GetSize() * 0.5f;
  minimum = m_Position - half;
  maximum = m_Position + half;
  return true;
}

void TRIGGER::SetPosition(const VECTOR3& position)
{
  // The position is held in m_Position, in the shape and in the properties, and all must agree.
  // m_Position comes first because RefreshEntry and GetBoundingBox read it.
  m_Position = position;
  if (m_Shape)
    m_Shape->SetPosition(position);
  if (GetLiveEntry())
    RefreshEntry();
  WritePositionProperties(position);
}

WORLD_ENTRY* TRIGGER::GetLiveEntry() const
{
  // The stored world is only compared, not followed, so an entry left over from an earlier scene
  // is treated as absent.
  return m_Entry && m_EntryWorld && m_EntryWorld == GetScene() ? m_Entry : nullptr;
}

void TRIGGER::RefreshEntry()
{
  if (!m_Shape)
    return;
  // Rotation, position and size go into the shape first and the transforms are worked out from
  // them, so the bounds below describe the zone as it now stands.
  m_Shape->SetRotation(GetTransform());
  m_Shape->SetPosition(m_Position);
  m_Shape->SetScale(GetSize());
  UpdateTreeWorldTransforms(m_Shape.get(), true);
  WORLD_ENTRY* entry = GetLiveEntry();
  if (!entry)
    return;
  entry->UpdateBounds(0.0f);
  // The zone's own radius and box are written after UpdateBounds so that they are the ones that
  // remain, and before the entry is told that it moved.
  entry->SetRadius(GetBoundingRadius());
  GetBoundingBox(entry->m_BoxMin, entry->m_BoxMax);
  entry->UpdateLevel();
  entry->Moved(m_Position);
}

bool TRIGGER::AddToWorld()
{
  WORLD* world = GetScene();
  if (!world)
    return false;
  if (!m_Shape)
  {
    APP_FRAME::ReportError("Trigger %s has no object", NameOf(this));
    return false;
  }
  if (m_Entry && m_EntryWorld != world)
  {
    // The world the entry lived in is gone, and the entry with it.
    m_Entry = nullptr;
    m_EntryWorld = nullptr;
  }
  // A zone that already has an entry in this world is only refreshed. The flags are set at
  // creation alone, so a change of type needs a new entry.
  if (!m_Entry)
  {
    m_Entry = world->AddObject(m_Shape.get(), 0, true);
    if (!m_Entry)
    {
      APP_FRAME::ReportError("Failed to create trigger world entry for object \"%s\"",
                             m_Shape->GetName() ? m_Shape->GetName() : "");
      return false;
    }
    m_EntryWorld = world;
    m_Entry->m_Flags |= TRIGGER_ENTRY_FLAGS;
    m_Entry->m_CastsShadows = 0;
    m_Entry->m_Lit = 0;
    m_Entry->m_GameObject = static_cast<GAME_OBJECT*>(this);
    if (m_Type == TRIGGER_SPHERE)
      m_Entry->m_Flags |= TRIGGER_ENTRY_SPHERE_FLAG;
  }
  RefreshEntry();
  return GAME_ENTITY::AddToWorld();
}

bool TRIGGER::RemoveFromWorld()
{
  if (!m_Entry)
    return false;
  // Found by its owner, so an entry whose world went is never touched.
  if (WORLD* world = GetScene(); world && world == m_EntryWorld)
    world->RemoveObject(m_Shape.get());
  // Cleared even when the world was not touched, so a later AddToWorld creates a new entry.
  m_Entry = nullptr;
  m_EntryWorld = nullptr;
  GAME_ENTITY::RemoveFromWorld();
  return true;
}

bool TRIGGER::Update(float seconds)
{
  POINTER_ARRAY<GAME_ENTITY> kept;
  if (!GAME_ENTITY::Update(seconds))
  {
    // Switched off: nothing is inside any more, so rules on this zone stop.
    ApplyCandidates(m_Inside, m_Left, m_Entered, kept);
    m_InsideCount = m_Inside.GetCount();
    return false;
  }
  // Done before the search, so that the zone is tested where its target stands this frame.
  UpdateAttachment();

  POINTER_ARRAY<GAME_OBJECT> found;
  // Searched round the zone's own centre: a location's is the middle of its
  // box, which lies anywhere on the tile map.
  VECTOR3 centre;
  GetPosition(centre);
  if (m_Game)
    m_Game->FindObjectsInSphere(centre, GetBoundingRadius(), found, this, false);
  // The search is only a coarse one round the bounding sphere; ContainsEntity makes the real
  // decision.
  for (GAME_OBJECT* object : found)
  {
    GAME_ENTITY* entity = AsEntity(object);
    // The query may name an object twice.
    if (!entity || entity == this || ContainsCandidate(kept, entity))
      continue;
    if (IsTriggerCandidate(entity) && ContainsEntity(entity, false))
      kept.Append(entity);
  }
  ApplyCandidates(m_Inside, m_Left, m_Entered, kept);
  m_InsideCount = m_Inside.GetCount();
  return true;
}

// With wholly false, touching the zone is enough; with it true, the entity's radius must fit
// within the zone's. Cheap distance tests come first and the entity's collision planes last. An
// inactive zone contains nothing.
bool TRIGGER::ContainsEntity(GAME_ENTITY* entity, bool wholly)
{
  if (!entity || !IsActive())
    return false;
  if (!entity->IsInWorld())
  {
    // A carried pickup is wherever the player is.
    if (!PickupsInInventoryActivateTriggers() || !entity->FindController(CONTROLLER_PICKUP) ||
        !IsPickupOwned(entity))
      return false;
    GAME_ENTITY* player = GetGamePlayer(m_Game);
    if (!player || player == entity || !player->IsInWorld())
      return false;
    // The player is tested in the pickup's place, and for touching only. The player was just found
    // to be in the world, so this goes no deeper than one call.
    return ContainsEntity(player, false);
  }
  if (m_Type != TRIGGER_SPHERE && m_Type != TRIGGER_CYLINDER)
    return false;

  VECTOR3 entityPosition;
  entity->GetPosition(entityPosition);
  VECTOR3 centre = m_Position;
  float rt, re;
  // Cylinders, and whole containment in either shape, are tested by height and horizontal
  // distance; a sphere that need only be touched uses the full distance.
  if (m_Type == TRIGGER_CYLINDER || wholly)
  {
    VECTOR3 minimum, maximum;
    if (!entity->GetBoundingBox(minimum, maximum))
      return false;
    const float h = m_HeightProperty ? m_HeightProperty->GetValue().AsFloat() : GetCollisionRadius();
    // The heights need only overlap. With the centre at 0 and h at 0.5, a box from 0.4 to 2 passes
    // and one from 0.6 to 2 does not.
    if (maximum.y < m_Position.y - h || minimum.y > m_Position.y + h)
      return false;
    rt = GetCollisionRadius();
    re = entity->GetCollisionRadius();
    // Only the horizontal distance counts.
    centre.y = entityPosition.y;
  }
  else
  {
    rt = GetBoundingRadius();
    re = entity->GetBoundingRadius();
  }
  // With a zone radius of 2 and an entity radius of 0.5, touching allows centres up to 2.5 apart
  // and whole containment up to 1.5. A distance exactly equal to the reach counts as outside.
  const float reach = wholly ? rt - re : rt + re;
  // An entity as wide as the zone or wider is never wholly inside it.
  if (reach <= 0.0f || reach * reach <= entityPosition.DistanceSquared(centre))
    return false;
  if (wholly)
    return true;
  PLANE planes[6];
  if (!entity->GetCollisionPlanes(planes))
    return false;
  // Narrows the round test to the entity's real shape: if the centre lies further than rt beyond
  // any one side, the two cannot touch. With rt at 2, a side 2.5 away rules the entity out even
  // when its bounding radius reached the zone.
  for (const PLANE& plane : planes)
    if (plane.DistanceTo(centre) > rt)
      return false;
  return true;
}

bool TRIGGER::ContainsEntity(GAME_OBJECT* entity, bool wholly)
{
  GAME_ENTITY* asEntity = AsEntity(entity);
  return asEntity && ContainsEntity(asEntity, wholly);
}

bool TRIGGER::ContainsPoint(const VECTOR3& point)
{
  // Answers for spheres only; with any other type the result is false for every point.
  if (m_Type != TRIGGER_SPHERE)
    return false;
  const float r = GetBoundingRadius();
  return r * r > point.DistanceSquared(m_Position);
}

void TRIGGER::ForgetEntity(GAME_OBJECT* object)
{
  GAME_ENTITY* entity = AsEntity(object);
  if (!entity)
    return;
  // The lists hold plain pointers, so an entity must be taken out of all three before it goes. It
  // does not appear in m_Left for this, as it would on walking out.
  for (POINTER_ARRAY<GAME_ENTITY>* list : {&m_Inside, &m_Entered, &m_Left})
    list->Remove(entity);
  m_InsideCount = m_Inside.GetCount();
}

GAME_OBJECT* TRIGGER::GetInsideAt(int index) const
{
  return m_Inside.GetAt(index);
}

void TRIGGER::SumInsideProperty(PROPERTY* sum)
{
  if (!sum)
    return;
  // Adds to whatever sum already holds, so the caller sets the starting value: from 0, two
  // entities with 3 and 4 give 7. Entities without a property of that name are passed over.
  for (GAME_ENTITY* entity : m_Inside)
    if (const PROPERTY* value = entity ? entity->GetProperties().Find(sum->GetName()) : nullptr)
      sum->Apply(OPERATION_ADD, value->GetValue());
}

GAME_ENTITY* TRIGGER::GetAttachedEntity() const
{
  auto* object = dynamic_cast<GAME_OBJECT*>(m_AttachedTo.GetObject());
  // A zone attached to itself counts as unattached, or it would follow its own movement.
  if (!object || object == this || !object->IsWorldObject())
    return nullptr;
  return AsEntity(object);
}

void TRIGGER::RecordAttachment()
{
  GAME_ENTITY* target = GetAttachedEntity();
  if (!target)
    return;
  MATRIX inverse = target->GetTransform();
  // A target whose transform cannot be inverted leaves the earlier offset and rotation as they
  // were.
  if (!inverse.InvertAffine())
    return;
  // The zone's place is stored as seen from the target. With an unrotated, unscaled target at x =
  // 10 and the zone at x = 12 the offset is 2, so when the target reaches 20 UpdateAttachment puts
  // the zone at 22.
  TransformPoint(m_AttachmentOffset, m_Position, inverse);
  m_AttachmentRotation = GetTransform() * inverse;
}

void TRIGGER::UpdateAttachment()
{
  GAME_ENTITY* target = GetAttachedEntity();
  if (!target)
    return;
  const MATRIX transform = target->GetTransform();
  VECTOR3 position;
  TransformPoint(position, m_AttachmentOffset, transform);
  // SetPosition refreshes the world entry and rewrites the properties, so it is skipped while the
  // target stands still.
  if (!(position == m_Position))
    SetPosition(position);
  MATRIX rotation;
  rotation.CopyRotation(transform);
  // The multiplication order mirrors RecordAttachment, which put the target's inverse on the
  // right; swapping the factors would turn the zone about the wrong axes.
  SetOrientation(m_AttachmentRotation * rotation);
}

void TRIGGER::OnReferenceBound(NAME_REFERENCE* reference)
{
  if (reference == &m_AttachedTo)
    RecordAttachment();
}

void TRIGGER::OnReferenceRenamed(NAME_REFERENCE* reference)
{
  // After a rename the offset is measured afresh from where both objects are now.
  if (reference == &m_AttachedTo)
    RecordAttachment();
}

void TRIGGER::FillPropertyChoices(PROPERTY* property)
{
  if (property && property->GetTag() == TAG_ATTACHED_TO)
    FillWorldObjectChoices(property, this);
}

bool TRIGGER::Save(OBJECT_WRITER& writer)
{
  // The saved position is where the shape is, wherever the properties say.
  PROPERTY* axes[3] = {m_PositionX, m_PositionY, m_PositionZ};
  // The properties are borrowed for the write only: their values are kept here, replaced by the
  // shape's position and put back afterwards.
  TYPED_VALUE previous[3];
  for (int i = 0; i < 3; ++i)
    if (axes[i])
      previous[i] = axes[i]->GetValue();
  if (m_Shape)
  {
    // Under a parent the shape's own position is relative to it, so the world position is saved
    // instead.
    const VECTOR3 at = m_Shape->GetParent() ? m_Shape->GetWorldPosition() : m_Shape->m_Position;
    WritePositionProperties(at);
  }
  const bool saved = GAME_ENTITY::Save(writer);
  // Put back whether or not the save succeeded, so saving does not change the running game.
  for (int i = 0; i < 3; ++i)
    if (axes[i])
      axes[i]->SetValue(previous[i]);
  return saved;
}

void TRIGGER::Destroy()
{
  if (m_RepulsiveProperty)
    m_RepulsiveProperty->RemoveCallback(this);
  // The world must not keep an entry whose shape is about to go.
  if (WORLD* world = GetScene(); world && m_Entry && world == m_EntryWorld)
    world->RemoveObject(m_Shape.get());
  // Cleared before the base class is torn down, so GetLiveEntry gives null from here on.
  m_Entry = nullptr;
  m_EntryWorld = nullptr;
  m_Shape.reset();
  GAME_ENTITY::Destroy();
}
