#include "objects/lightning_emitter.h"

#include "core/file_reader.h" // first: the device types expect the file reader declared

#include <cmath>
#include <new>

#include "core/fast_maths.h"
#include "core/random.h"
#include "platform/time/time.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{

// The glow is registered with the renderer under this name, so a new device
// makes it again and the renderer frees it with everything else.
constexpr const char* GLOW_TEXTURE_NAME = "*lightning glow*";
// Kept for the program's life (one per renderer; the renderer gives back its
// device object when it goes).
TEXTURE* g_Glow = nullptr;

struct BOLT_VERTEX
{
  float m_X, m_Y, m_Z;
  float m_U, m_V;
};
static_assert(sizeof(BOLT_VERTEX) == 20);
constexpr DWORD BOLT_FVF = D3DFVF_XYZ | D3DFVF_TEX1;
constexpr int BOLT_VERTEX_COUNT = LIGHTNING_POINT_COUNT * 2;
constexpr UINT BOLT_TRIANGLE_COUNT = BOLT_VERTEX_COUNT - 2;

// Shared by every bolt: positions are rewritten for each strip, the texture
// coordinates are filled once.
BOLT_VERTEX g_BoltVertices[BOLT_VERTEX_COUNT];
bool g_BoltTemplateFilled = false;

void FillBoltTemplate()
{
  if (g_BoltTemplateFilled)
    return;
  for (int k = 0; k < LIGHTNING_POINT_COUNT; ++k)
  {
    const float u = float(k) / float(LIGHTNING_POINT_COUNT - 1);
    g_BoltVertices[2 * k] = {0.0f, 0.0f, 0.0f, u, 0.0f};
    g_BoltVertices[2 * k + 1] = {0.0f, 0.0f, 0.0f, u, 1.0f};
  }
  g_BoltTemplateFilled = true;
}

float FractionOfRand()
{
  return float(std::fmod(double(Rand()) * 0.001, 1.0));
}

// The ray test of the running world; false without a world.
bool StrikeTest(const VECTOR3& start, VECTOR3& end, float& distance)
{
  WORLD* world = GetCurrentWorld();
  if (!world)
    return false;
  distance = 0.0f;
  return world->RayTest(start, end, distance, 1, nullptr, nullptr, nullptr);
}

} // namespace

VECTOR3 RandomOffset(float length)
{
  VECTOR3 v;
  v.x = FractionOfRand();
  v.x -= FractionOfRand();
  v.y = FractionOfRand();
  v.y -= FractionOfRand();
  v.z = FractionOfRand();
  v.z -= FractionOfRand();
  const uint32_t t = timeGetTime();
  const uint32_t s4 = t / 4000, s1 = t / 1000, s2 = t / 2000;
  const float u = float(std::sin(double(s4))) * 0.01f;
  v.x += u * float(std::sin(double(s1)));
  v.z += u * float(std::cos(double(s1)));
  v.y += u * float(std::cos(double(s2)));
  SetVectorLength(v, length);
  return v;
}

void FillLightningGlow(uint32_t* texels, int pitch)
{
  for (int row = 0; row < LIGHTNING_GLOW_SIZE; ++row)
    for (int column = 0; column < LIGHTNING_GLOW_SIZE; ++column)
      texels[row * pitch + column] = 0;
  // 255 to the power j / 127: 1 at the edges, 255 in the two middle rows.
  for (int j = 0; j < LIGHTNING_GLOW_SIZE / 2; ++j)
  {
    const uint32_t grey = uint32_t(std::trunc(std::pow(255.0, double(j) / 127.0)));
    const uint32_t texel = grey * 0x01010101u;
    for (int column = 0; column < LIGHTNING_GLOW_SIZE; ++column)
    {
      texels[j * pitch + column] = texel;
      texels[(LIGHTNING_GLOW_SIZE - 1 - j) * pitch + column] = texel;
    }
  }
  for (int streak = 0; streak < LIGHTNING_GLOW_STREAKS; ++streak)
  {
    int row = LIGHTNING_GLOW_SIZE / 2;
    for (int column = 0; column < LIGHTNING_GLOW_SIZE; ++column)
    {
      uint32_t& texel = texels[row * pitch + column];
      if ((texel & 0xFF) < 247)
      {
        const uint32_t r1 = uint32_t(Rand());
        const uint32_t r2 = uint32_t(Rand());
        texel += 0xFF000000u | (r1 & 255) << 16 | r2;
      }
      const int up = Rand() & 1;
      const int down = Rand() & 1;
      row += up - down;
      if (row < 0 || row >= LIGHTNING_GLOW_SIZE)
        break;
    }
  }
}

TEXTURE* GetLightningGlowTexture(bool make)
{
  RENDERER* r = g_Renderer;
  if (!r || !r->GetDevice())
    return nullptr;
  if (g_Glow && r->FindTexture(GLOW_TEXTURE_NAME) == g_Glow)
    return g_Glow;
  if (!make)
    return nullptr;
  // A glow left from an earlier renderer: that renderer gave back its device
  // object when it went, so only the record is left to delete.
  if (g_Glow && !g_Glow->GetResource())
    delete g_Glow;
  g_Glow = nullptr;
  TEXTURE* texture = r->CreateNamedTexture(GLOW_TEXTURE_NAME, TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8,
                                           D3DPOOL_MANAGED, 0, LIGHTNING_GLOW_SIZE, LIGHTNING_GLOW_SIZE, 0);
  if (!texture)
    return nullptr;
  D3DLOCKED_RECT locked{};
  if (!texture->GetTexture() || !texture->Lock(0, 0, nullptr, &locked) || !locked.pBits ||
      locked.Pitch < int(LIGHTNING_GLOW_SIZE * sizeof(uint32_t)))
  {
    if (locked.pBits)
      texture->Unlock(0, 0);
    r->ReleaseTexture(texture);
    return nullptr;
  }
  FillLightningGlow(static_cast<uint32_t*>(locked.pBits), locked.Pitch / int(sizeof(uint32_t)));
  texture->Unlock(0, 0);
  g_Glow = texture;
  return texture;
}

// ---- LIGHTNING_EMITTER ----

LIGHTNING_EMITTER::LIGHTNING_EMITTER(const VECTOR3& position) : m_Origin(position)
{
}

bool LIGHTNING_EMITTER::Initialise()
{
  m_Points.reset(new (std::nothrow) VECTOR3[LIGHTNING_POINT_COUNT]);
  m_PointCount = 0;
  return m_Points != nullptr;
}

float LIGHTNING_EMITTER::GetHalfWidth(int pair) const
{
  if (m_HasTarget)
    return m_Width;
  return LIGHTNING_FREE_HALF_WIDTH * float(LIGHTNING_POINT_COUNT - pair) / float(LIGHTNING_POINT_COUNT);
}

void LIGHTNING_EMITTER::Update(float)
{
  if (!m_Points)
    return;
  if (m_PointCount == LIGHTNING_POINT_COUNT && !GetLightningGlowTexture(false))
  {
    GetLightningGlowTexture(true);
    return;
  }
  // The carrier's own shapes must not stop its bolt.
  const bool excluded =
      m_OwnerEntry && !m_OwnerEntry->IsExcludedFromQueries() && m_OwnerEntry->ExcludeFromQueries();
  Form();
  if (excluded)
    m_OwnerEntry->IncludeInQueries();
}

void LIGHTNING_EMITTER::Form()
{
  VECTOR3* points = m_Points.get();
  // Restart: nothing yet, the origin moved, or now and then by chance.
  if (m_PointCount == 0 || !PointsNearlyEqual(points[0], m_Origin, LIGHTNING_SMALLEST_STRIKE) ||
      (Rand() & 31) == 0)
  {
    points[0] = m_Origin;
    if (m_Restrike || m_PointCount == 0)
      m_PointCount = 1;
  }

  if (m_PointCount == 1)
  {
    if (m_HasTarget)
    {
      points[1] = m_Target;
      m_PointCount = 2;
    }
    else
    {
      points[1] = points[0] + RandomOffset(LIGHTNING_STRIKE_LENGTH);
      float distance = 0.0f;
      if (StrikeTest(points[0], points[1], distance) && distance > LIGHTNING_SMALLEST_STRIKE)
        m_PointCount = 2;
    }
  }
  if (m_PointCount <= 1)
    return;

  if (m_HasTarget && !PointsNearlyEqual(points[m_PointCount - 1], m_Target, LIGHTNING_SMALLEST_STRIKE))
  {
    if (m_Restrike)
      m_PointCount = 2;
    points[m_PointCount - 1] = m_Target;
  }

  // Subdivide at random segments until the bolt has all its points.
  while (m_PointCount < LIGHTNING_POINT_COUNT)
  {
    const int c = Rand() % (m_PointCount - 1) + 1;
    for (int i = m_PointCount; i > c; --i)
      points[i] = points[i - 1];
    points[c] = (points[c - 1] + points[c + 1]) * 0.5f;
    ++m_PointCount;
  }

  // The walk accumulates, so the bolt bends more the further it goes; with a
  // target the end stays on it.
  VECTOR3 offset(0.0f, 0.0f, 0.0f);
  const int walkEnd = m_HasTarget ? m_PointCount - 1 : m_PointCount;
  for (int i = 1; i < walkEnd; ++i)
  {
    if (m_HasTarget)
      offset += RandomOffset(0.01f);
    else
    {
      const VECTOR3 step = RandomOffset(m_Jitter);
      offset += step * TableSqrt((points[i] - m_Origin).LengthSquared());
    }
    points[i] += offset;
  }

  if (m_HasTarget)
    return;
  // A free bolt stops at the first surface it crosses.
  for (int j = 0; j + 1 < m_PointCount; ++j)
  {
    VECTOR3 end = points[j + 1];
    if (j + 2 == m_PointCount)
    {
      VECTOR3 along = end - points[j];
      const float length = along.Length();
      if (length > 0.0f)
        end += along * (0.25f / length);
      else
        end += VECTOR3(0.25f, 0.25f, 0.25f);
    }
    float distance = 0.0f;
    if (StrikeTest(points[j], end, distance))
    {
      m_PointCount = j + 2;
      break;
    }
  }
}

bool LIGHTNING_EMITTER::Render()
{
  if (!m_Points || m_PointCount != LIGHTNING_POINT_COUNT)
    return false;
  RENDERER* r = g_Renderer;
  IDirect3DDevice9* device = r ? r->GetDevice() : nullptr;
  TEXTURE* glow = GetLightningGlowTexture(false);
  if (!device || !glow)
    return false;
  FillBoltTemplate();

  r->SetAlphaBlendEnable(1);
  r->SetSrcBlend(D3DBLEND_SRCALPHA);
  r->SetDestBlend(D3DBLEND_ONE);
  r->SetTextureFactor(m_Colour);
  r->SetCullMode(D3DCULL_NONE);
  r->SetAlphaTestEnable(0);
  r->SetVertexShader(nullptr);
  r->SetPixelShader(nullptr);
  r->DisableStagesFrom(1);
  r->SetColourOp(0, D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_TFACTOR);
  r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
  r->SetTexture(glow, 0);
  r->SetFVF(BOLT_FVF);

  bool drawn = true;
  // Two crossed strips, one spread on y and one on x, so the bolt shows
  // from every side.
  for (int axis = 0; axis < 2; ++axis)
  {
    for (int k = 0; k < LIGHTNING_POINT_COUNT; ++k)
    {
      const VECTOR3& p = m_Points[size_t(k)];
      const float w = GetHalfWidth(k);
      BOLT_VERTEX& a = g_BoltVertices[2 * k];
      BOLT_VERTEX& b = g_BoltVertices[2 * k + 1];
      a.m_X = b.m_X = p.x;
      a.m_Y = b.m_Y = p.y;
      a.m_Z = b.m_Z = p.z;
      if (axis == 0)
      {
        a.m_Y += w;
        b.m_Y -= w;
      }
      else
      {
        a.m_X += w;
        b.m_X -= w;
      }
    }
    drawn = SUCCEEDED(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, BOLT_TRIANGLE_COUNT, g_BoltVertices,
                                              sizeof(BOLT_VERTEX))) &&
            drawn;
  }

  // Later draws expect their usual culling and no glow bound.
  r->SetTexture(nullptr, 0);
  r->SetCullMode(D3DCULL_CCW);
  return drawn;
}

// ---- LIGHTNING_BUNDLE_EMITTER ----

LIGHTNING_BUNDLE_EMITTER::LIGHTNING_BUNDLE_EMITTER(const VECTOR3& position, int boltCount)
    : LIGHTNING_EMITTER(position)
{
  for (int i = 0; i < boltCount; ++i)
    m_Bolts.push_back(std::make_unique<LIGHTNING_EMITTER>(position));
}

bool LIGHTNING_BUNDLE_EMITTER::Initialise()
{
  bool all = true;
  for (auto& bolt : m_Bolts)
    all = bolt->Initialise() && all;
  return all;
}

void LIGHTNING_BUNDLE_EMITTER::Update(float elapsed)
{
  const int count = GetBoltCount();
  for (int i = 0; i < count; ++i)
  {
    LIGHTNING_EMITTER& bolt = *m_Bolts[size_t(i)];
    bolt.m_Origin = m_Origin;
    // Bolt 0's offset has length 0, so it keeps the exact target.
    bolt.m_Target = m_Target + RandomOffset(float(i));
    bolt.m_HasTarget = m_HasTarget && (i == 0 || (Rand() & 7) == 0) ? 1 : 0;
    bolt.m_Restrike = m_Restrike;
    bolt.m_OwnerEntry = m_OwnerEntry;
    bolt.m_Colour = m_Colour;
    bolt.m_Jitter = m_Jitter;
    bolt.m_Width = m_Width * float(count - i) / float(count);
    bolt.Update(elapsed);
  }
}

bool LIGHTNING_BUNDLE_EMITTER::Render()
{
  bool any = false;
  for (auto& bolt : m_Bolts)
    any = bolt->Render() || any;
  return any;
}

std::unique_ptr<PARTICLE_EMITTER> CreateLightningEmitter(int type, const VECTOR3& position)
{
  switch (type)
  {
  case 4:
    return std::unique_ptr<PARTICLE_EMITTER>(new (std::nothrow) LIGHTNING_EMITTER(position));
  case 8:
  {
    std::unique_ptr<LIGHTNING_EMITTER> bolt(new (std::nothrow) LIGHTNING_EMITTER(position));
    if (bolt)
      bolt->m_Colour = 0xFF000000;
    return bolt;
  }
  case 5:
    return std::unique_ptr<PARTICLE_EMITTER>(new (std::nothrow) LIGHTNING_BUNDLE_EMITTER(position, 6));
  case 9:
  {
    std::unique_ptr<LIGHTNING_BUNDLE_EMITTER> bundle(new (std::nothrow) LIGHTNING_BUNDLE_EMITTER(position, 4));
    if (bundle)
    {
      bundle->m_Colour = 0xFF8080FF;
      bundle->m_Width = 1.0f;
      bundle->m_Jitter = 0.75f;
    }
    return bundle;
  }
  default:
    return nullptr;
  }
}
