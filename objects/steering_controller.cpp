// The abstract steered vehicle: motion state, the frame cycle, the cone of
// allowed forces at low speed, the owner's axes and the debug particles.
#include "objects/steering_controller.h"

#include "app/app_frame.h"
#include "core/diagnostics.h"
#include "core/property.h"
#include "game/dataset.h"
#include "game/game_entity.h"
#include "game/game_object.h"
#include "game/movable_object.h"
#include "objects/particle_effect.h"
#include "objects/steering_maths.h"
#include "world/world.h"
#include "world/path_nodes.h"
#include "world/pathfinder_services.h"

namespace
{
constexpr const char* USE_DEBUG_PARTICLES = "Use Debug Particles";
constexpr const char* PARTICLE_TEXTURE = "pointsprite.tga";

// The defaults Initialise gives.
constexpr float DEFAULT_MAX_SPEED = 2.0f;
constexpr float DEFAULT_MAX_FORCE = 8.0f;
// Below this fraction of the top speed the force keeps within a cone.
constexpr float CONE_SPEED_FRACTION = 0.2f;
} // namespace

STEERING_CONTROLLER::STEERING_CONTROLLER(GAME_ENTITY* owner) : CONTROLLER(owner, CONTROLLER_VEHICLE) {}

STEERING_CONTROLLER::~STEERING_CONTROLLER()
{
  if (m_UseDebugParticles)
    m_UseDebugParticles->RemoveCallback(this);
  m_UseDebugParticles = nullptr;
  DeleteDebugParticles();
}

void STEERING_CONTROLLER::ResetOnceFlags()
{
  GAME_OBJECT::ResetDevModeCache();
}

bool STEERING_CONTROLLER::Initialise()
{
  // Steering moves a movable object; anything else drops the controller
  // without a word.
  if (!GetMovableOwner())
    return false;
  Reset();
  m_MaxSpeed = DEFAULT_MAX_SPEED;
  m_MaxForce = DEFAULT_MAX_FORCE;
  m_SlowingDistance = StoppingDistance(m_Acceleration, DEFAULT_MAX_SPEED);
  SetCurrentSpeed(0.0f);

  PROPERTY* property =
      m_Owner->GetProperties().AddDefault(USE_DEBUG_PARTICLES, TYPED_VALUE(false), PROPERTY::HIDDEN);
  if (!property)
  {
    ReportMissingProperty();
    return false;
  }
  if (m_UseDebugParticles && m_UseDebugParticles != property)
    m_UseDebugParticles->RemoveCallback(this);
  m_UseDebugParticles = property;
  m_UseDebugParticles->AddCallback(this);
  if (PropertyBool(m_UseDebugParticles) && !CreateDebugParticles())
    return false;

  // The avoidance behaviours consider only entities carrying this mark.
  m_Owner->SetSteered(true);
  return true;
}

bool STEERING_CONTROLLER::Update(float seconds)
{
  if (!IsEnabled())
    return true;
  const VECTOR3 force = ComputeSteering(seconds);
  ApplySteering(force, seconds);
  return true;
}

void STEERING_CONTROLLER::Reset()
{
  m_Mass = 1.0f;
  SetCurrentSpeed(0.0f);
  m_Braking = 0;
  m_SmoothedAcceleration = VECTOR3();
}

bool STEERING_CONTROLLER::AddToWorld()
{
  WORLD* scene = m_Owner ? m_Owner->GetScene() : nullptr;
  if (m_DebugParticles && scene && !m_DebugParticlesInScene)
    m_DebugParticlesInScene = scene->AddObject(m_DebugParticles.get(), 0, true) != nullptr;
  return true;
}

bool STEERING_CONTROLLER::RemoveFromWorld()
{
  WORLD* scene = m_Owner ? m_Owner->GetScene() : nullptr;
  if (m_DebugParticles && scene && m_DebugParticlesInScene)
    scene->RemoveObject(m_DebugParticles.get());
  m_DebugParticlesInScene = false;
  return true;
}

void STEERING_CONTROLLER::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  CONTROLLER::CollectRequiredFiles(names, sources);
  // The particle texture is read from the dataset's effects, so a packaged
  // game carries it from there.
  DATASET* dataset = GetApplicationDataset();
  FILEREADER* source = dataset ? dataset->GetKindSource(PALETTE_EFFECT) : nullptr;
  AddRequiredFile(names, sources, PARTICLE_TEXTURE, source);
}

int STEERING_CONTROLLER::OnPropertyChangeCallback(PROPERTY* property)
{
  if (!property || property != m_UseDebugParticles)
    return 1;
  if (PropertyBool(property))
    CreateDebugParticles();
  else
    DeleteDebugParticles();
  return 1;
}

int STEERING_CONTROLLER::OnPropertyDestroyCallback(PROPERTY* property)
{
  if (property && property == m_UseDebugParticles)
    m_UseDebugParticles = nullptr;
  return 1;
}

void STEERING_CONTROLLER::RegenerateLocalSpace(const VECTOR3& forward, float seconds)
{
  (void)seconds;
  if (!m_Owner)
    return;
  const VECTOR3 up = m_Owner->GetTransform().GetRow(1);
  VECTOR3 side = CrossProduct(up, forward);
  side.Normalise();
  const VECTOR3 newUp = CrossProduct(forward, side);
  m_Owner->SetRightAxis(side);
  m_Owner->SetUpAxis(newUp);
  m_Owner->SetForwardAxis(forward);
}

VECTOR3 STEERING_CONTROLLER::AdjustRawSteeringForce(const VECTOR3& force, float seconds)
{
  (void)seconds;
  const float limit = CONE_SPEED_FRACTION * m_MaxSpeed;
  const float speed = GetClampedSpeed();
  if (speed > limit || force == VECTOR3() || limit < 0.0001f || !m_Owner)
    return force;
  // The cone is a half-turn wide at a fifth of the top speed and closes
  // onto the heading at rest, sharply only near the bottom.
  const float range = speed / limit;
  float power = 1.0f;
  for (int i = 0; i < 20; ++i)
    power *= range;
  const float cosine = 1.0f - 2.0f * power;
  return LimitDeviationAngle(true, force, cosine, m_Owner->GetForwardAxis());
}

VECTOR3 STEERING_CONTROLLER::GetVelocity() const
{
  return m_Owner ? m_Owner->GetForwardAxis() * m_Speed : VECTOR3();
}

void STEERING_CONTROLLER::SetCurrentSpeed(float speed)
{
  m_Speed = speed;
  if (m_Owner)
    m_Owner->SetVelocity(m_Owner->GetForwardAxis() * speed);
}

void STEERING_CONTROLLER::SetSpeed(float maximum)
{
  m_MaxSpeed = maximum;
  m_SlowingDistance = StoppingDistance(m_Acceleration, maximum);
}

void STEERING_CONTROLLER::ApplyBrakingForce(float rate, float seconds)
{
  const float speed = GetClampedSpeed() - rate * seconds;
  SetCurrentSpeed(speed > 0.0f ? speed : 0.0f);
}

void STEERING_CONTROLLER::AddDebugParticle(const VECTOR3& point)
{
  if (!HasDebugParticles() || !GAME_OBJECT::IsDevMode())
    return;
  POINT_SPRITE_EMITTER* sprites = m_DebugParticles->GetSpriteEmitter();
  if (!sprites)
    return;
  sprites->SetParticle(m_NextDebugParticle, point, VECTOR3());
  // Only slots written so far are drawn, so no cluster shows at the origin.
  if (sprites->GetLiveCount() < m_NextDebugParticle + 1)
    sprites->SetLiveCount(m_NextDebugParticle + 1);
  m_NextDebugParticle = (m_NextDebugParticle + 1) % STEERING_DEBUG_PARTICLES;
}

bool STEERING_CONTROLLER::CreateDebugParticles()
{
  if (m_DebugParticles)
    return true;
  auto effect = std::make_unique<PARTICLE_EFFECT>(PARTICLE_TYPE_POINT_SPRITES);
  POINT_SPRITE_EMITTER* sprites = effect->GetSpriteEmitter();
  if (!sprites)
    return false;
  for (int i = 0; i < 4; ++i)
    sprites->m_BirthColour[i] = sprites->m_DeathColour[i] = i == 1 || i == 2 ? 0.0f : 1.0f;
  sprites->m_BaseVelocity = VECTOR3();
  sprites->m_VelocitySpread = VECTOR3();
  sprites->m_SpawnInterval = 0.0f;
  sprites->m_VelocityJitter = 0.0f;
  sprites->m_Gravity = 0.0f;
  sprites->m_Damping = 0.0f;
  sprites->m_PointSize = 1.0f;
  sprites->m_DestBlend = 6; // D3DBLEND_INVSRCALPHA
  DATASET* dataset = GetApplicationDataset();
  sprites->m_Texture = dataset ? dataset->GetParticleTexture(0) : nullptr;
  sprites->BuildColourTable();
  for (int slot = 0; slot < PARTICLE_RING_SIZE; ++slot)
    sprites->SetParticle(slot, VECTOR3(), VECTOR3());
  sprites->SetLiveCount(0);
  m_DebugParticles = std::move(effect);
  m_NextDebugParticle = 0;
  AddToWorld();
  return true;
}

void STEERING_CONTROLLER::DeleteDebugParticles()
{
  if (m_DebugParticlesInScene)
    RemoveFromWorld();
  m_DebugParticles.reset();
  m_DebugParticlesInScene = false;
  m_NextDebugParticle = 0;
}

MOVABLE_OBJECT* STEERING_CONTROLLER::GetMovableOwner() const
{
  return dynamic_cast<MOVABLE_OBJECT*>(m_Owner);
}

PATHFINDER* STEERING_CONTROLLER::GetPathfinder() const
{
  WORLD* world = m_Owner ? m_Owner->GetScene() : nullptr;
  return world ? GetWorldPathfinder(world) : nullptr;
}

void PrepareDebugLineDrawing()
{
  // The same plain lines in the texture factor's colour, without blending and
  // without depth writes, that the pathfinder's own overlays draw.
  if (GAME_OBJECT::IsDevMode())
    BeginTextureFactorLines(false);
}
