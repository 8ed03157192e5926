// The explode controller: debris sampled from the owner's meshes, smoke, a
// fading light, damage around the owner and a sound, then the owner goes.
#include "objects/explode_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "characters/player.h"
#include "core/matrix.h"
#include "core/random.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/game_object_list.h"
#include "objects/audio_controller.h"
#include "objects/particle_effect.h"
#include "scene/mesh.h"
#include "scene/scene_node.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// The dataset's particle textures the two effects use.
constexpr int DEBRIS_TEXTURE = 0;
constexpr int SMOKE_TEXTURE = 3;
constexpr const char* DEBRIS_TEXTURE_NAME = "pointsprite.tga";
constexpr const char* SMOKE_TEXTURE_NAME = "pointsprite_clouds2.tga";
constexpr int EXPLOSION_SOUND_COUNT = 3;
// D3DBLEND_INVSRCALPHA: the smoke darkens what lies behind it.
constexpr int BLEND_INVERSE_SOURCE_ALPHA = 6;

// Every node of the tree with a mesh, node first, then its children.
void ListMeshNodes(SCENE_NODE* node, std::vector<SCENE_NODE*>& out)
{
  if (!node)
    return;
  if (MESH* mesh = node->GetMesh())
    if (mesh->GetVertexCount() > 0)
      out.push_back(node);
  for (int i = 0; i < node->GetChildCount(); ++i)
    ListMeshNodes(node->GetChild(i), out);
}

// The positions of one mesh where the debris starts: the scaled copy as it
// is stored, else the vertices through the node's world matrix.
std::vector<VECTOR3> GetDebrisPositions(SCENE_NODE* node)
{
  MESH* mesh = node->GetMesh();
  const int count = mesh->GetVertexCount();
  std::vector<VECTOR3> positions;
  // A skinned mesh's scaled copy is its position cache, in world space.
  if (mesh->m_HasScaledPositions && mesh->GetScaledPositions())
    return std::vector<VECTOR3>(mesh->GetScaledPositions(), mesh->GetScaledPositions() + count);
  positions.resize(size_t(count));
  if (mesh->HasPositionCache() && mesh->m_PositionCache.size() >= size_t(count))
  {
    for (int i = 0; i < count; ++i)
      TransformPoint(positions[size_t(i)], mesh->m_PositionCache[size_t(i)], node->m_WorldMatrix);
    return positions;
  }
  const uint8_t* vertices = mesh->LockVerticesReadOnly();
  if (!vertices)
    return {};
  for (int i = 0; i < count; ++i)
    TransformPoint(positions[size_t(i)], mesh->GetVertexPosition(vertices, i), node->m_WorldMatrix);
  mesh->UnlockVertices();
  return positions;
}

// (position - origin) x 10, worked in double so that a far-off vertex keeps
// its direction; shrunk to fit a float where it would not.
VECTOR3 DebrisVelocity(const VECTOR3& position, const VECTOR3& origin)
{
  const double x = (double(position.x) - double(origin.x)) * 10.0;
  const double y = (double(position.y) - double(origin.y)) * 10.0;
  const double z = (double(position.z) - double(origin.z)) * 10.0;
  constexpr double LARGEST = 1.0e37;
  const double largest = std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
  const double k = largest > LARGEST ? LARGEST / largest : 1.0;
  return VECTOR3(float(x * k), float(y * k), float(z * k));
}

// The velocity at the debris speed, its direction kept even where its plain
// length would overflow.
VECTOR3 AtDebrisSpeed(VECTOR3 velocity, float speed)
{
  if (!IsFinite(velocity))
    velocity = VECTOR3();
  if (!std::isfinite(velocity.LengthSquared()))
  {
    const float largest = std::max({std::fabs(velocity.x), std::fabs(velocity.y), std::fabs(velocity.z)});
    velocity = VECTOR3(velocity.x / largest, velocity.y / largest, velocity.z / largest);
  }
  SetVectorLength(velocity, speed);
  return velocity;
}
} // namespace

EXPLODE_CONTROLLER::EXPLODE_CONTROLLER(GAME_ENTITY* owner) : CONTROLLER(owner, CONTROLLER_EXPLODE)
{
  m_Light.m_WorldShadows = false;
  m_Light.m_ObjectShadows = false;
}

EXPLODE_CONTROLLER::~EXPLODE_CONTROLLER()
{
  // The world's entries point at the embedded nodes: they must not outlive them.
  LeaveScene();
}

bool EXPLODE_CONTROLLER::Initialise()
{
  POINT_SPRITE_EMITTER* debris = m_Debris.GetSpriteEmitter();
  POINT_SPRITE_EMITTER* smoke = m_Smoke.GetSpriteEmitter();
  if (!debris || !smoke)
    return false;
  if (DATASET* dataset = GetApplicationDataset())
  {
    debris->m_Texture = dataset->GetParticleTexture(DEBRIS_TEXTURE);
    smoke->m_Texture = dataset->GetParticleTexture(SMOKE_TEXTURE);
  }
  return true;
}

void EXPLODE_CONTROLLER::LeaveScene()
{
  if (!m_Scene)
    return;
  // A world replaced since the explosion took its entries with it.
  WORLD* scene = m_Owner ? m_Owner->GetScene() : nullptr;
  if (scene == m_Scene)
  {
    scene->RemoveObject(&m_Debris);
    scene->RemoveObject(&m_Smoke);
    scene->RemoveDynamicLight(&m_Light);
  }
  m_Scene = nullptr;
}

void EXPLODE_CONTROLLER::Reset()
{
  m_Countdown = 0.0f;
  LeaveScene();
  // The owner shows whole again when it comes back.
  if (m_HidOwner && m_Owner)
    if (WORLD_ENTRY* entry = m_Owner->GetWorldEntry())
      entry->m_Solid = 1;
  m_HidOwner = false;
}

bool EXPLODE_CONTROLLER::AddToWorld()
{
  Reset();
  return true;
}

bool EXPLODE_CONTROLLER::RemoveFromWorld()
{
  Reset();
  return true;
}

void EXPLODE_CONTROLLER::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  DATASET* dataset = GetApplicationDataset();
  FILEREADER* effects = dataset ? dataset->GetKindSource(PALETTE_EFFECT) : nullptr;
  FILEREADER* sounds = dataset ? dataset->GetKindSource(PALETTE_SFX) : nullptr;
  AddRequiredFile(names, sources, DEBRIS_TEXTURE_NAME, effects);
  AddRequiredFile(names, sources, SMOKE_TEXTURE_NAME, effects);
  for (int number = 1; number <= EXPLOSION_SOUND_COUNT; ++number)
  {
    char name[32];
    std::snprintf(name, sizeof(name), "Explosion %d.wav", number);
    AddRequiredFile(names, sources, name, sounds);
  }
}

int EXPLODE_CONTROLLER::SampleDebris(POINT_SPRITE_EMITTER& debris)
{
  m_Sampled.clear();
  std::vector<SCENE_NODE*> nodes;
  ListMeshNodes(m_Owner->GetModel(), nodes);
  int64_t total = 0;
  for (SCENE_NODE* node : nodes)
    total += node->GetMesh()->GetVertexCount();
  if (total <= 0)
    return 0;

  const int64_t step = std::max<int64_t>(1, total / PARTICLE_RING_SIZE);
  const int wanted = int(std::min<int64_t>(total, PARTICLE_RING_SIZE));
  const VECTOR3 centre = m_Owner->GetPosition();
  const VECTOR3 origin = centre - VECTOR3(0.0f, m_Owner->GetBoundingRadius(), 0.0f);

  // Vertex k x step for particle k: the first vertex is used and the last
  // index stays below the total.
  int written = 0;
  size_t mesh = 0;
  int64_t meshStart = 0;
  std::vector<VECTOR3> positions;
  bool loaded = false;
  for (int k = 0; k < wanted; ++k)
  {
    const int64_t index = int64_t(k) * step;
    while (mesh < nodes.size() && index >= meshStart + nodes[mesh]->GetMesh()->GetVertexCount())
    {
      meshStart += nodes[mesh]->GetMesh()->GetVertexCount();
      ++mesh;
      loaded = false;
    }
    if (mesh >= nodes.size())
      break;
    if (!loaded)
    {
      positions = GetDebrisPositions(nodes[mesh]);
      loaded = true;
    }
    const size_t local = size_t(index - meshStart);
    if (local >= positions.size())
      continue; // a mesh whose vertices could not be read gives none
    VECTOR3 position = positions[local];
    if (!IsFinite(position))
      position = centre;
    debris.SetParticle(written, position, DebrisVelocity(position, origin));
    m_Sampled.push_back(int(index));
    ++written;
  }
  return written;
}

bool EXPLODE_CONTROLLER::Explode()
{
  if (!m_Owner || m_Countdown != 0.0f || !m_Owner->IsInWorld())
    return false;
  WORLD* scene = m_Owner->GetScene();
  POINT_SPRITE_EMITTER* debris = m_Debris.GetSpriteEmitter();
  POINT_SPRITE_EMITTER* smoke = m_Smoke.GetSpriteEmitter();
  if (!scene || !debris || !smoke)
    return false;

  const VECTOR3 position = m_Owner->GetPosition();
  m_Debris.SetPosition(position);

  // Nothing to shatter: nothing starts, and the owner stays as it is.
  const int written = SampleDebris(*debris);
  if (written <= 0)
    return false;

  m_Countdown = EXPLOSION_DURATION;
  if (WORLD_ENTRY* entry = m_Owner->GetWorldEntry())
  {
    entry->m_Solid = 0;
    m_HidOwner = true;
  }

  // The rest of the ring: midpoints of two sampled particles (halved before
  // they are added, so that two far-off points do not overflow).
  for (int slot = written; slot < PARTICLE_RING_SIZE; ++slot)
  {
    const int i = Rand() % written;
    const int j = Rand() % written;
    debris->SetParticle(slot, debris->GetParticlePosition(i) * 0.5f + debris->GetParticlePosition(j) * 0.5f,
                        debris->GetParticleVelocity(i) * 0.5f + debris->GetParticleVelocity(j) * 0.5f);
  }
  for (int slot = 0; slot < PARTICLE_RING_SIZE; ++slot)
    debris->SetParticle(slot, debris->GetParticlePosition(slot),
                        AtDebrisSpeed(debris->GetParticleVelocity(slot), DEBRIS_SPEED));

  SetColourFloats(debris->m_BirthColour, 0.75f, 0.5f, 0.25f, 1.0f);
  SetColourFloats(debris->m_DeathColour, 0.75f, 0.5f, 0.25f, 1.0f);
  debris->m_SpawnInterval = 0.0f;
  debris->m_Damping = 0.0f;
  debris->m_Gravity = -10.0f;
  debris->SetLiveCount(PARTICLE_RING_SIZE);
  debris->BuildColourTable();
  m_Scene = scene;
  scene->AddObject(&m_Debris, 0, true);

  // The smoke sits a little beyond the object as the player sees it.
  VECTOR3 smokePosition = position + m_Owner->GetOffsetFromPlayer() * 0.1f;
  if (!IsFinite(smokePosition))
    smokePosition = position;
  m_Smoke.SetPosition(smokePosition);
  smoke->ClearParticles(); // a fresh cloud, not the last explosion's
  smoke->m_BaseVelocity = VECTOR3();
  smoke->m_DestBlend = BLEND_INVERSE_SOURCE_ALPHA;
  smoke->m_VelocitySpread = VECTOR3(1.0f, 1.0f, 1.0f);
  smoke->m_VelocityJitter = 30.0f;
  smoke->m_Gravity = 4.0f;
  smoke->m_Damping = 1.0f;
  scene->AddObject(&m_Smoke, 0, true);

  scene->AddDynamicLight(&m_Light);
  const D3DCOLORVALUE black{0.0f, 0.0f, 0.0f, 0.0f};
  m_Light.SetPoint(position, 0.0f, black, black, black, 0.0f, 1.0f, 0.0f);

  DamageNeighbours(position);
  PlayExplosionSound();
  return true;
}

void EXPLODE_CONTROLLER::DamageNeighbours(const VECTOR3& centre)
{
  GAME* game = m_Owner->GetGame();
  if (!game)
    return;
  // Taken first: damage may set off further explosions and deactivations.
  std::vector<GAME_ENTITY*> near;
  const GAME_OBJECT_LIST& lists = game->GetWorldLists();
  const int count = lists.GetCount();
  for (int i = 0; i < count; ++i)
  {
    GAME_ENTITY* entity = AsEntity(lists.GetAt(i));
    if (entity && entity->IsInWorld() &&
        entity->GetPosition().DistanceSquared(centre) <= DAMAGE_RADIUS * DAMAGE_RADIUS)
      near.push_back(entity);
  }
  for (GAME_ENTITY* entity : near)
  {
    // The player is also thrown away from the blast.
    if (auto* player = dynamic_cast<PLAYER*>(entity))
      player->ApplyDamage(EXPLOSION_DAMAGE, centre);
    else
      entity->ApplyDamage(EXPLOSION_DAMAGE, 0);
  }
}

void EXPLODE_CONTROLLER::PlayExplosionSound()
{
  auto* audio = dynamic_cast<AUDIO_CONTROLLER*>(m_Owner->FindController(CONTROLLER_AUDIO));
  if (!audio)
    return;
  char name[32];
  std::snprintf(name, sizeof(name), "Explosion %d.wav", Rand() % EXPLOSION_SOUND_COUNT + 1);
  audio->PlaySound(name, nullptr, false, nullptr, false, 1.0f);
}

bool EXPLODE_CONTROLLER::Update(float seconds)
{
  if (!IsEnabled() || m_Countdown == 0.0f || !m_Owner)
    return true;
  if (std::isfinite(seconds) && seconds > 0.0f)
    m_Countdown -= seconds;
  if (m_Countdown <= 0.0f)
  {
    m_Owner->SetActive(false);
    // Outside a running game deactivation only hides the owner, so the
    // reset that leaving the world brings is done here as well.
    Reset();
    return true;
  }

  const float a = m_Countdown / EXPLOSION_DURATION;
  const float a2 = a * a;
  const float a4 = a2 * a2;
  const VECTOR3 position = m_Owner->GetPosition();

  if (POINT_SPRITE_EMITTER* debris = m_Debris.GetSpriteEmitter())
  {
    SetColourFloats(debris->m_BirthColour, 1.0f, a / 2.0f, a / 4.0f, a);
    SetColourFloats(debris->m_DeathColour, 1.0f, a / 2.0f, a / 4.0f, a);
    debris->m_PointSize = 1.0f;
    debris->m_VelocityJitter = 10.0f * a;
    debris->BuildColourTable();
  }

  if (POINT_SPRITE_EMITTER* smoke = m_Smoke.GetSpriteEmitter())
  {
    SetColourFloats(smoke->m_BirthColour, 1.0f, 0.8f, a2, a4);
    SetColourFloats(smoke->m_DeathColour, 0.0f, -1.0f, -2.0f, a4);
    const float radius = m_Owner->GetBoundingRadius();
    smoke->m_SpawnExtent = VECTOR3(radius, radius, radius);
    smoke->m_PointSize = (1.0f - a) * 4.0f + 2.0f;
    smoke->m_VelocityJitter = (1.0f - a) * 10.0f + 2.0f;
    smoke->m_BaseVelocity = VECTOR3(0.0f, 2.0f * a2, 0.0f);
    smoke->m_SpawnInterval = 0.01f;
    const float spread = (1.0f - a) / 4.0f + 0.25f;
    smoke->m_VelocitySpread = VECTOR3(spread, spread, spread);
    smoke->m_Damping = -1.0f;
    smoke->m_DestBlend = BLEND_INVERSE_SOURCE_ALPHA;
    smoke->m_Gravity = 0.5f - a2;
    if (DATASET* dataset = GetApplicationDataset())
      smoke->m_Texture = dataset->GetParticleTexture(SMOKE_TEXTURE);
    smoke->BuildColourTable();
  }

  const D3DCOLORVALUE colour{1.0f * a2, a / 2.0f * a2, a / 4.0f * a2, a * a2};
  m_Light.SetPoint(position, 5.0f * a2, colour, colour, colour, 0.0f, 1.0f, 0.0f);
  return true;
}
