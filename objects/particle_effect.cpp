#include "objects/particle_effect.h"

#include "core/file_reader.h" // first: the device types expect the file reader declared

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/random.h"
#include "game/dataset.h"
#include "objects/lightning_emitter.h"
#include "objects/ribbon_emitters.h"
#include "render/node_drawing.h"
#include "render/renderer.h"
#include "scene/geometry.h"
#include "scene/object_file.h"

namespace
{

std::unique_ptr<VECTOR3[]> g_Directions;

// The 15-bit sequence of the program's shared generator, but private, so that
// building the table neither reseeds nor advances the shared one.
class DIRECTION_SEQUENCE
{
public:
  int Next()
  {
    m_State = m_State * 214013u + 2531011u;
    return int((m_State >> 16) & 0x7FFF);
  }

private:
  uint32_t m_State = 0;
};

const VECTOR3& RandomDirection()
{
  return g_Directions[size_t(Rand() & (PARTICLE_DIRECTION_COUNT - 1))];
}

uint32_t PackChannel(float value)
{
  return uint32_t(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

struct SPRITE_VERTEX
{
  float m_X, m_Y, m_Z;
  uint32_t m_Colour;
};
static_assert(sizeof(SPRITE_VERTEX) == POINT_SPRITE_EMITTER::VERTEX_SIZE);

DWORD FloatBits(float value)
{
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The particle arrays as runs of floats, three a particle.
static_assert(sizeof(VECTOR3) == 3 * sizeof(float));
float* ParticleFloats(VECTOR3* particles)
{
  return reinterpret_cast<float*>(particles);
}

// Four floats in one vector register (a compiler extension of GCC and Clang).
typedef float FLOAT4 __attribute__((vector_size(16)));

FLOAT4 LoadFloat4(const float* from)
{
  FLOAT4 value;
  std::memcpy(&value, from, sizeof value);
  return value;
}

void StoreFloat4(float* to, FLOAT4 value)
{
  std::memcpy(to, &value, sizeof value);
}

// The ring walked as one run of floats, four particles (twelve floats, three
// vectors) at a time. Every float gets position += velocity x elapsed and
// velocity = velocity x k + add, where add is the fall for y and -0 for x and
// z: adding -0 leaves every value, -0 included, exactly as it was, so the
// results are those of the particle-by-particle formulas.
void MoveParticleRun(float* position, float* velocity, int count, float elapsed, float k, float fall)
{
  const float z = -0.0f;
  const FLOAT4 add[3] = {{z, fall, z, z}, {fall, z, z, fall}, {z, z, fall, z}};
  const FLOAT4 e = {elapsed, elapsed, elapsed, elapsed};
  const FLOAT4 kk = {k, k, k, k};
  int j = 0;
  for (; j + 12 <= count; j += 12)
    for (int c = 0; c < 3; ++c)
    {
      const FLOAT4 v = LoadFloat4(velocity + j + 4 * c);
      StoreFloat4(position + j + 4 * c, LoadFloat4(position + j + 4 * c) + v * e);
      StoreFloat4(velocity + j + 4 * c, v * kk + add[c]);
    }
  for (int c = 0; j < count; ++j, ++c)
  {
    position[j] += velocity[j] * elapsed;
    velocity[j] = velocity[j] * k + add[c / 4][c % 4];
  }
}

// Each vertex takes sixteen bytes from its particle in one copy (the three
// floats and the next particle's first, which the colour then overwrites);
// the last of a run, which may end the array, copies only its own twelve.
void WriteVertexRun(SPRITE_VERTEX* vertex, const VECTOR3* position, const uint32_t* colour, int count)
{
  if (count <= 0)
    return;
  const int last = count - 1;
  for (int i = 0; i < last; ++i)
  {
    std::memcpy(&vertex[i], &position[i], sizeof(SPRITE_VERTEX));
    vertex[i].m_Colour = colour[i];
  }
  std::memcpy(&vertex[last], &position[last], sizeof(VECTOR3));
  vertex[last].m_Colour = colour[last];
}

// Four 32-bit words in one vector register, for masking.
typedef uint32_t WORD4 __attribute__((vector_size(16)));

// One particle's motion and vertex, as MoveParticleRun and WriteVertexRun.
void MoveAndWriteParticle(VECTOR3& p, VECTOR3& v, SPRITE_VERTEX& vertex, uint32_t colour, float elapsed, float k,
                          float fall)
{
  p += v * elapsed;
  v.x *= k;
  v.z *= k;
  v.y = v.y * k + fall;
  vertex = SPRITE_VERTEX{p.x, p.y, p.z, colour};
}

// Motion and vertex write in one pass over a run of particles that is
// contiguous in the ring and in the buffer (its colours from the table's
// entry `colourStart` on): each particle is read once, and its vertex is
// made from the new position still in registers. The arithmetic is
// MoveParticleRun's, so the results are the same.
void MoveAndWriteRun(VECTOR3* positions, VECTOR3* velocities, SPRITE_VERTEX* vertex, const uint32_t* colourTable,
                     int colourStart, int count, float elapsed, float k, float fall)
{
  const uint32_t* colours = colourTable + colourStart;
  int i = 0;
  // A vertex's colour is read as the last of four table words, so the first
  // three entries of the table are written one by one.
  for (const int lead = std::min(count, std::max(0, 3 - colourStart)); i < lead; ++i)
    MoveAndWriteParticle(positions[i], velocities[i], vertex[i], colours[i], elapsed, k, fall);
  float* position = ParticleFloats(positions);
  float* velocity = ParticleFloats(velocities);
  const float z = -0.0f;
  const FLOAT4 add[3] = {{z, fall, z, z}, {fall, z, z, fall}, {z, z, fall, z}};
  const FLOAT4 e = {elapsed, elapsed, elapsed, elapsed};
  const FLOAT4 kk = {k, k, k, k};
  const WORD4 xyz = {~0u, ~0u, ~0u, 0u};
  for (; i + 4 <= count; i += 4)
  {
    float* p = position + 3 * i;
    float* v = velocity + 3 * i;
    const FLOAT4 v0 = LoadFloat4(v), v1 = LoadFloat4(v + 4), v2 = LoadFloat4(v + 8);
    const FLOAT4 p0 = LoadFloat4(p) + v0 * e;
    const FLOAT4 p1 = LoadFloat4(p + 4) + v1 * e;
    const FLOAT4 p2 = LoadFloat4(p + 8) + v2 * e;
    StoreFloat4(p, p0);
    StoreFloat4(p + 4, p1);
    StoreFloat4(p + 8, p2);
    StoreFloat4(v, v0 * kk + add[0]);
    StoreFloat4(v + 4, v1 * kk + add[1]);
    StoreFloat4(v + 8, v2 * kk + add[2]);
    // p0..p2 hold x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3: each vertex's
    // three come to the front of a register, and its colour, the last of
    // the four table words read, fills the fourth float.
    const FLOAT4 t[4] = {p0, __builtin_shufflevector(__builtin_shufflevector(p0, p1, 3, 3, 4, 4), p1, 0, 2, 5, 5),
                         __builtin_shufflevector(p1, p2, 2, 3, 4, 4), __builtin_shufflevector(p2, p2, 1, 2, 3, 3)};
    for (int j = 0; j < 4; ++j)
    {
      WORD4 colour;
      std::memcpy(&colour, colours + i + j - 3, sizeof colour);
      const WORD4 w = ((WORD4)t[j] & xyz) | (colour & ~xyz);
      std::memcpy(vertex + i + j, &w, sizeof w);
    }
  }
  for (; i < count; ++i)
    MoveAndWriteParticle(positions[i], velocities[i], vertex[i], colours[i], elapsed, k, fall);
}

} // namespace

const VECTOR3* GetRandomDirectionTable()
{
  if (!g_Directions)
  {
    std::unique_ptr<VECTOR3[]> table(new (std::nothrow) VECTOR3[PARTICLE_DIRECTION_COUNT]);
    if (!table)
      return nullptr;
    DIRECTION_SEQUENCE sequence;
    for (int i = 0; i < PARTICLE_DIRECTION_COUNT; ++i)
    {
      const int x = sequence.Next() - sequence.Next();
      const int y = sequence.Next() - sequence.Next();
      const int z = sequence.Next() - sequence.Next();
      const VECTOR3 direction{float(x), float(y), float(z)};
      const float length = direction.Length();
      table[i] = length > 0.0f ? direction * (1.0f / length) : VECTOR3(0.0f, 0.0f, 0.0f);
    }
    g_Directions = std::move(table);
  }
  return g_Directions.get();
}

// ---- POINT_SPRITE_EMITTER ----

POINT_SPRITE_EMITTER::POINT_SPRITE_EMITTER(PARTICLE_EFFECT* owner) : m_Owner(owner)
{
}

POINT_SPRITE_EMITTER::~POINT_SPRITE_EMITTER()
{
  POINT_SPRITE_EMITTER::OnLostDevice();
}

void POINT_SPRITE_EMITTER::OnLostDevice()
{
  if (m_VertexBuffer)
  {
    m_VertexBuffer->Release();
    m_VertexBuffer = nullptr;
  }
}

bool POINT_SPRITE_EMITTER::OnResetDevice()
{
  POINT_SPRITE_EMITTER::OnLostDevice();
  IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
  if (!device)
    return false;
  IDirect3DVertexBuffer9* buffer = nullptr;
  if (FAILED(device->CreateVertexBuffer(PARTICLE_RING_SIZE * VERTEX_SIZE,
                                        D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_POINTS, VERTEX_FVF,
                                        D3DPOOL_DEFAULT, &buffer, nullptr)) ||
      !buffer)
    return false;
  m_VertexBuffer = buffer;
  return true;
}

bool POINT_SPRITE_EMITTER::Initialise()
{
  BuildColourTable();
  if (!GetRandomDirectionTable())
    return false;
  return OnResetDevice();
}

void POINT_SPRITE_EMITTER::Update(float elapsed)
{
  // A broken frame time would poison every particle for good.
  if (!std::isfinite(elapsed) || elapsed < 0.0f)
    elapsed = 0.0f;
  SpawnParticles(elapsed);
  // Without jitter (which draws random directions slot by slot after the
  // motion) the motion and the vertex write share one pass.
  const bool jitter = g_Directions && (m_VelocityJitter != 0.0f || m_PositionJitter != 0.0f);
  void* data = nullptr;
  if (jitter || !m_VertexBuffer || FAILED(m_VertexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) || !data)
  {
    MoveParticles(elapsed);
    if (jitter)
      WriteVertices();
    return;
  }
  const float k = 1.0f + elapsed * m_Damping;
  const float fall = elapsed * m_Gravity;
  SPRITE_VERTEX* vertex = static_cast<SPRITE_VERTEX*>(data);
  const int next = std::min(m_NextSlot, m_LiveCount);
  const int older = m_LiveCount - next;
  MoveAndWriteRun(m_Positions + next, m_Velocities + next, vertex, m_Colours, 0, older, elapsed, k, fall);
  MoveAndWriteRun(m_Positions, m_Velocities, vertex + older, m_Colours, older, next, elapsed, k, fall);
  m_VertexBuffer->Unlock();
}

void POINT_SPRITE_EMITTER::BuildColourTable()
{
  float colour[4], step[4];
  for (int c = 0; c < 4; ++c)
  {
    colour[c] = m_DeathColour[c];
    step[c] = (m_BirthColour[c] - m_DeathColour[c]) / float(PARTICLE_RING_SIZE);
  }
  for (int i = 0; i < PARTICLE_RING_SIZE; ++i)
  {
    m_Colours[i] = PackChannel(colour[3]) << 24 | PackChannel(colour[0]) << 16 | PackChannel(colour[1]) << 8 |
                   PackChannel(colour[2]);
    for (int c = 0; c < 4; ++c)
      colour[c] += step[c];
  }
}

VECTOR3 POINT_SPRITE_EMITTER::GetOrigin() const
{
  return m_Owner ? m_Owner->m_Position : VECTOR3(0.0f, 0.0f, 0.0f);
}

void POINT_SPRITE_EMITTER::SpawnParticles(float elapsed)
{
  m_SpawnClock += elapsed;
  if (!std::isfinite(m_SpawnClock))
    m_SpawnClock = 0.0f;
  if (m_SpawnInterval == 0.0f || !g_Directions)
    return;
  const float births = m_SpawnClock / m_SpawnInterval;
  m_SpawnClock = std::fmod(m_SpawnClock, m_SpawnInterval);
  // A clock gone wrong (NaN, a negative interval) gives no births.
  if (!(births >= 1.0f))
    return;
  const int count = births >= float(PARTICLE_RING_SIZE) ? PARTICLE_RING_SIZE : int(births);
  const VECTOR3 origin = GetOrigin();
  int highest = -1;
  for (int i = 0; i < count; ++i)
  {
    int slot = m_NextSlot;
    if (slot >= PARTICLE_RING_SIZE)
      slot = 0;
    const VECTOR3& spawn = RandomDirection();
    const VECTOR3& spread = RandomDirection();
    m_Positions[slot] = VECTOR3(origin.x + m_SpawnExtent.x * spawn.x, origin.y + m_SpawnExtent.y * spawn.y,
                                origin.z + m_SpawnExtent.z * spawn.z);
    m_Velocities[slot] =
        VECTOR3(m_BaseVelocity.x + m_VelocitySpread.x * spread.x, m_BaseVelocity.y + m_VelocitySpread.y * spread.y,
                m_BaseVelocity.z + m_VelocitySpread.z * spread.z);
    highest = std::max(highest, slot);
    m_NextSlot = slot + 1;
  }
  m_LiveCount = std::max(m_LiveCount, highest + 1);
}

void POINT_SPRITE_EMITTER::MoveParticles(float elapsed)
{
  const float k = 1.0f + elapsed * m_Damping;
  const float fall = elapsed * m_Gravity;
  MoveParticleRun(ParticleFloats(m_Positions), ParticleFloats(m_Velocities), m_LiveCount * 3, elapsed, k, fall);
  if (!g_Directions)
    return;
  if (m_VelocityJitter != 0.0f)
  {
    const float push = elapsed * m_VelocityJitter;
    for (int i = 0; i < m_LiveCount; ++i)
      m_Velocities[i] += RandomDirection() * push;
  }
  if (m_PositionJitter != 0.0f)
  {
    const float push = elapsed * m_PositionJitter;
    for (int i = 0; i < m_LiveCount; ++i)
      m_Positions[i] += RandomDirection() * push;
  }
}

void POINT_SPRITE_EMITTER::WriteVertices()
{
  if (!m_VertexBuffer)
    return;
  void* data = nullptr;
  if (FAILED(m_VertexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) || !data)
    return;
  // Oldest first: the slots from the next one up, then those below it; the
  // two runs are contiguous in the ring and in the buffer alike.
  SPRITE_VERTEX* vertex = static_cast<SPRITE_VERTEX*>(data);
  const int next = std::min(m_NextSlot, m_LiveCount);
  const int older = m_LiveCount - next;
  WriteVertexRun(vertex, m_Positions + next, m_Colours, older);
  WriteVertexRun(vertex + older, m_Positions, m_Colours + older, next);
  m_VertexBuffer->Unlock();
}

void POINT_SPRITE_EMITTER::Prewarm(float time)
{
  if (!g_Directions)
    return;
  if (!std::isfinite(time))
    time = 0.0f;
  m_LiveCount = PARTICLE_RING_SIZE;
  const float a0 = std::fmod(time, 0.01f);
  // Only the index modulo the table size matters; this keeps any time in range.
  const int base = int(std::fmod(std::trunc(double(time) * 100.0), double(PARTICLE_DIRECTION_COUNT)));
  const VECTOR3 origin = GetOrigin();
  for (int k = 0; k < PARTICLE_RING_SIZE; ++k)
  {
    const float age = a0 + float(PARTICLE_RING_SIZE - k) * 0.01f;
    int index = (base + k) % PARTICLE_DIRECTION_COUNT;
    if (index < 0)
      index += PARTICLE_DIRECTION_COUNT;
    const VECTOR3& d = g_Directions[size_t(index)];
    m_Positions[k].x = origin.x + d.x * m_SpawnExtent.x + (d.x * m_VelocitySpread.x + m_BaseVelocity.x) * age;
    m_Positions[k].y = origin.y + d.y * m_SpawnExtent.y + (d.y * m_VelocitySpread.y + m_BaseVelocity.y) * age +
                       0.5f * m_Gravity * age * age;
    m_Positions[k].z = origin.z + d.z * m_SpawnExtent.z + (d.z * m_VelocitySpread.z + m_BaseVelocity.z) * age;
    m_Velocities[k] = VECTOR3(0.0f, 0.0f, 0.0f);
  }
  WriteVertices();
}

bool POINT_SPRITE_EMITTER::Render()
{
  RENDERER* r = g_Renderer;
  IDirect3DDevice9* device = r ? r->GetDevice() : nullptr;
  if (!device || !m_VertexBuffer)
    return false;
  r->DisableStagesFrom(1);
  r->SetColourOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  r->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  r->SetFVF(VERTEX_FVF);
  r->SetVertexShader(nullptr);
  r->SetPixelShader(nullptr);
  r->SetAlphaBlendEnable((m_SourceBlend == D3DBLEND_ONE && m_DestBlend == D3DBLEND_ZERO) ? 0 : 1);
  r->SetSrcBlend(DWORD(m_SourceBlend));
  r->SetDestBlend(DWORD(m_DestBlend));
  r->SetLighting(0);
  r->SetSpecularEnable(0);
  r->SetAlphaTestEnable(DWORD(m_AlphaTest));
  r->SetZWriteEnable(DWORD(m_DepthWrite));

  device->SetRenderState(D3DRS_POINTSPRITEENABLE, 1);
  device->SetRenderState(D3DRS_POINTSCALEENABLE, 1);
  device->SetRenderState(D3DRS_POINTSIZE_MIN, FloatBits(0.0f));
  device->SetRenderState(D3DRS_POINTSIZE_MAX, FloatBits(256.0f));
  device->SetRenderState(D3DRS_POINTSIZE, FloatBits(m_PointSize));
  device->SetRenderState(D3DRS_POINTSCALE_A, FloatBits(m_PointScaleA));
  device->SetRenderState(D3DRS_POINTSCALE_B, FloatBits(m_PointScaleB));
  device->SetRenderState(D3DRS_POINTSCALE_C, FloatBits(m_PointScaleC));

  r->SetTexture(m_Texture, 0);
  device->SetStreamSource(0, m_VertexBuffer, 0, VERTEX_SIZE);
  const HRESULT result = m_LiveCount > 0 ? device->DrawPrimitive(D3DPT_POINTLIST, 0, UINT(m_LiveCount)) : D3D_OK;

  // Left on, the sprite states would turn the next plain point list into
  // sprites; the device's own defaults are restored.
  device->SetRenderState(D3DRS_POINTSPRITEENABLE, 0);
  device->SetRenderState(D3DRS_POINTSCALEENABLE, 0);
  device->SetRenderState(D3DRS_POINTSIZE, FloatBits(1.0f));
  device->SetRenderState(D3DRS_POINTSIZE_MIN, FloatBits(1.0f));
  return SUCCEEDED(result);
}

// ---- STATIC_POINT_SPRITE_EMITTER ----

bool STATIC_POINT_SPRITE_EMITTER::Initialise()
{
  const bool made = POINT_SPRITE_EMITTER::Initialise();
  Prewarm(0.0f);
  return made;
}

bool STATIC_POINT_SPRITE_EMITTER::OnResetDevice()
{
  if (!POINT_SPRITE_EMITTER::OnResetDevice())
    return false;
  WriteVertices();
  return true;
}

// ---- PARTICLE_EFFECT ----

PARTICLE_EFFECT::PARTICLE_EFFECT()
{
  m_Kind = PARTICLE_KIND_NONE;
}

PARTICLE_EFFECT::PARTICLE_EFFECT(int type) : m_Type(type)
{
  // Each type's emitter comes from its own family's file; a node whose
  // emitter could not be made draws nothing.
  switch (type)
  {
  case 0:
  case 1:
  case 2:
  case 3:
    m_Emitter = CreateRibbonFamilyEmitter(type);
    m_Kind = PARTICLE_KIND_RIBBON;
    break;
  case 4:
  case 5:
  case 8:
  case 9:
    m_Emitter = CreateLightningEmitter(type, m_Position);
    m_Kind = PARTICLE_KIND_LIGHTNING;
    break;
  case 6:
  case 7:
    m_Emitter = CreateRibbonFamilyEmitter(type);
    m_Kind = PARTICLE_KIND_FUNNEL;
    break;
  case PARTICLE_TYPE_POINT_SPRITES:
    m_Emitter.reset(new (std::nothrow) POINT_SPRITE_EMITTER(this));
    m_Kind = PARTICLE_KIND_SPRITES;
    break;
  case PARTICLE_TYPE_STATIC_POINT_SPRITES:
    m_Emitter.reset(new (std::nothrow) STATIC_POINT_SPRITE_EMITTER(this));
    m_Kind = PARTICLE_KIND_SPRITES;
    break;
  default:
    m_Kind = PARTICLE_KIND_NONE;
    break;
  }
  // A failed emitter draws nothing; the node stays as made.
  if (m_Emitter)
    m_Emitter->Initialise();
}

PARTICLE_EFFECT::~PARTICLE_EFFECT()
{
  m_Emitter.reset();
  if (m_LoadedTexture && g_Renderer)
    g_Renderer->ReleaseTexture(m_LoadedTexture);
}

POINT_SPRITE_EMITTER* PARTICLE_EFFECT::GetSpriteEmitter() const
{
  return dynamic_cast<POINT_SPRITE_EMITTER*>(m_Emitter.get());
}

int PARTICLE_EFFECT::Save(BINARY_FILE& out)
{
  return SCENE_NODE::Save(out);
}

int PARTICLE_EFFECT::Load(FILEREADER& in, FILEREADER& textureSource)
{
  if (!SCENE_NODE::Load(in, textureSource))
    return 0;
  std::unique_ptr<STATIC_POINT_SPRITE_EMITTER> emitter(new (std::nothrow) STATIC_POINT_SPRITE_EMITTER(this));
  if (!emitter)
    return 0;
  emitter->Initialise();
  m_Kind = PARTICLE_KIND_SPRITES;
  if (g_Renderer && !m_LoadedTexture)
    m_LoadedTexture = g_Renderer->LoadTextureEx(0x18, "smoke2.tga", false, D3DFMT_UNKNOWN, nullptr);
  emitter->m_Texture = m_LoadedTexture;
  m_Emitter = std::move(emitter);
  return 1;
}

int PARTICLE_EFFECT::IntersectSegment(const VECTOR3& start, VECTOR3& end, float& distance, int flags,
                                      VECTOR3* normalOut)
{
  int hit = 0;
  if (m_Type == 0 && m_Emitter)
  {
    POINT_LIST points;
    IntersectSegmentSphere(start, end, GetWorldPosition(), m_Emitter->GetRadius(), points);
    if (points.GetCount() > 0)
    {
      const float first = (points[0] - start).Length();
      if (first < distance)
      {
        end = points[points.GetCount() - 1];
        distance = first;
        hit = 1;
      }
    }
  }
  for (int i = 0; i < GetChildCount(); ++i)
    if (SCENE_NODE* child = GetChild(i))
      if (child->IntersectRay(start, end, distance, flags, normalOut, nullptr))
        hit = 1;
  return hit;
}

// ---- hooks ----

SCENE_NODE* CreateParticleNode()
{
  return new (std::nothrow) PARTICLE_EFFECT();
}

void UpdateParticleNode(SCENE_NODE* node, float frameTime)
{
  if (!node || !(node->m_Kind & NODE_KIND_PARTICLE_EFFECT))
    return;
  if (PARTICLE_EFFECT* effect = dynamic_cast<PARTICLE_EFFECT*>(node))
    if (PARTICLE_EMITTER* emitter = effect->GetEmitter())
      emitter->Update(frameTime);
}

bool DrawParticleNode(SCENE_NODE* node, CAMERA_NODE*)
{
  if (!node || !(node->m_Kind & NODE_KIND_PARTICLE_EFFECT))
    return false;
  PARTICLE_EFFECT* effect = dynamic_cast<PARTICLE_EFFECT*>(node);
  PARTICLE_EMITTER* emitter = effect ? effect->GetEmitter() : nullptr;
  return emitter && emitter->Render();
}

float GetParticleNodeRadius(SCENE_NODE* node)
{
  PARTICLE_EFFECT* effect = dynamic_cast<PARTICLE_EFFECT*>(node);
  PARTICLE_EMITTER* emitter = effect ? effect->GetEmitter() : nullptr;
  return emitter ? emitter->GetRadius() : 1.0f;
}

void InstallParticleEffects(RENDERER* renderer)
{
  SetParticleNodeFactory(CreateParticleNode);
  if (!renderer)
    return;
  renderer->m_NodeOperations.m_UpdateParticles = UpdateParticleNode;
  renderer->m_NodeOperations.m_Draw = DrawParticleNode;
  renderer->m_NodeRadius = GetParticleNodeRadius;
}

void SetColourFloats(float (&colour)[4], float red, float green, float blue, float alpha)
{
  colour[0] = red;
  colour[1] = green;
  colour[2] = blue;
  colour[3] = alpha;
}

TEXTURE* GetDatasetParticleTexture(int index)
{
  DATASET* dataset = GetApplicationDataset();
  return dataset ? dataset->GetParticleTexture(index) : nullptr;
}
