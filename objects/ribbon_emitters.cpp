/*
 * Animates and draws small procedural effects with Direct3D 9: a glowing quad, a jittering
 * triangle strip, bursts made of several of these, and a smoky funnel. Initialise creates the
 * buffers and textures, Update locks them and rewrites their contents on the CPU, and Render draws
 * what is there, so Initialise must succeed first. A burst owns its member emitters and moves them
 * as a group. Funnels instead share one texture and one mesh, kept alive by a user count, and
 * differ only in colour.
 */
#include "objects/ribbon_emitters.h"

#include "core/file_reader.h" // first: the device types expect the file reader declared

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/random.h"
#include "platform/time/time.h"
#include "render/renderer.h"
#include "render/texture.h"

namespace
{

constexpr float GLOW_STEP = 0.0498665f; // pi / 63
constexpr float RIBBON_LENGTH_STEP = 0.0025f;

// The glow shape, sin(x pi/63) x sin(y pi/63), and the sine it is made of.
float g_GlowShape[RIBBON_GLOW_SIZE][RIBBON_GLOW_SIZE];
float g_GlowSine[RIBBON_GLOW_SIZE];
bool g_GlowTablesBuilt = false;

// Two triangles sharing the edge 1-2. They fit the vertex order used in Render: top left, top
// right, bottom left, bottom right.
const uint16_t GLOW_QUAD_INDICES[6] = {0, 1, 2, 2, 1, 3};

// Runs its loops only for the first emitter constructed. The shape is 0 along the first row and
// column and rises to nearly 1 in the middle.
void BuildGlowTables()
{
  if (g_GlowTablesBuilt)
    return;
  for (int i = 0; i < RIBBON_GLOW_SIZE; ++i)
    g_GlowSine[i] = std::sin(float(i) * GLOW_STEP);
  for (int x = 0; x < RIBBON_GLOW_SIZE; ++x)
    for (int y = 0; y < RIBBON_GLOW_SIZE; ++y)
      g_GlowShape[x][y] = g_GlowSine[x] * g_GlowSine[y];
  g_GlowTablesBuilt = true;
}

// Index 0 is the lowest byte, which is blue in an A8R8G8B8 texel on this platform.
// Byte(0xFFFF3F00, 1) gives 0x3F.
uint8_t Byte(uint32_t word, int index)
{
  return uint8_t(word >> (8 * index));
}

IDirect3DDevice9* CurrentDevice()
{
  return g_Renderer ? g_Renderer->GetDevice() : nullptr;
}

// The pointer is cleared as well, so releasing twice does nothing. Initialise relies on this when
// it starts by releasing whatever an earlier call made.
template <typename T> void ReleaseObject(T*& object)
{
  if (object)
  {
    object->Release();
    object = nullptr;
  }
}

// The resources every funnel draws with. They go with the last funnel, so a
// device torn down and made again never sees stale ones.
struct FUNNEL_SHARED
{
  std::unique_ptr<TEXTURE> m_Texture;
  IDirect3DVertexBuffer9* m_Vertices = nullptr;
  IDirect3DIndexBuffer9* m_Indices = nullptr;
  // Shared by the funnels, so several of them updated in the same frame move the smoke on only
  // once.
  uint32_t m_LastAnimation = 0;
  int m_AnimationCount = 0;
  // Counts living FUNNEL_EMITTER objects, whether or not they were initialised.
  int m_Users = 0;

  void Release()
  {
    m_Texture.reset();
    ReleaseObject(m_Vertices);
    ReleaseObject(m_Indices);
  }
};

FUNNEL_SHARED g_Funnel;

// One byte moved a single step toward another.
uint32_t StepByte(uint32_t current, uint32_t target)
{
  // Stops exactly on the target, so a fade never overshoots; going from 0 to 255 takes 255 calls.
  if (current < target)
    return current + 1;
  if (current > target)
    return current - 1;
  return current;
}

} // namespace

// For non-negative Rand() values the result lies strictly between -1 and 1, and values near 0 are
// the most likely. Draws of 1234 and 5678 give 0.234 - 0.678 = -0.444. Separate statements fix the
// order of the two draws.
float RandomSigned()
{
  const float first = std::fmod(float(Rand()) * 0.001f, 1.0f);
  const float second = std::fmod(float(Rand()) * 0.001f, 1.0f);
  return first - second;
}

// ---- RIBBON_EMITTER ----

RIBBON_EMITTER::RIBBON_EMITTER()
{
  BuildGlowTables();
}

RIBBON_EMITTER::~RIBBON_EMITTER()
{
  ReleaseResources();
}

void RIBBON_EMITTER::ReleaseResources()
{
  ReleaseObject(m_RibbonVertices);
  ReleaseObject(m_RibbonIndices);
  m_GlowTexture.reset();
}

// Reads the draw flags, the glow colour and m_ShapedGlow, so these must be set beforehand: a
// ribbon switched on later has no buffers to draw. It may be called again, and a failure at any
// step releases everything.
bool RIBBON_EMITTER::Initialise()
{
  ReleaseResources();
  IDirect3DDevice9* device = CurrentDevice();
  if (m_DrawRibbon)
  {
    // Once false, the flag short-circuits the later calls, so none of them touches a buffer that
    // was not made.
    bool made = device != nullptr;
    // The buffer holds two runs of RIBBON_POINT_COUNT points: the current positions, which are
    // drawn, then the previous ones, which only StepRibbon uses. It lives in system memory because
    // the CPU reads it back at each step.
    made = made && SUCCEEDED(device->CreateVertexBuffer(RIBBON_POINT_COUNT * 2 * sizeof(VECTOR3), D3DUSAGE_DYNAMIC,
                                                        RIBBON_FVF, D3DPOOL_SYSTEMMEM, &m_RibbonVertices, nullptr)) &&
           m_RibbonVertices;
    made = made && SUCCEEDED(device->CreateIndexBuffer(RIBBON_POINT_COUNT * sizeof(uint16_t), 0, D3DFMT_INDEX16,
                                                       D3DPOOL_MANAGED, &m_RibbonIndices, nullptr)) &&
           m_RibbonIndices;
    void* data = nullptr;
    made = made && SUCCEEDED(m_RibbonVertices->Lock(0, 0, &data, D3DLOCK_DISCARD)) && data;
    if (made)
    {
      VECTOR3* points = static_cast<VECTOR3*>(data);
      for (int k = 0; k < RIBBON_POINT_COUNT; ++k)
      {
        // Drawn one by one because C++ does not fix the order in which constructor arguments are
        // evaluated.
        const float x = RandomSigned();
        const float y = RandomSigned();
        const float z = RandomSigned();
        points[k] = VECTOR3(x, y, z);
        points[k + RIBBON_POINT_COUNT] = points[k];
      }
      m_RibbonVertices->Unlock();
      data = nullptr;
      made = SUCCEEDED(m_RibbonIndices->Lock(0, 0, &data, 0)) && data;
    }
    if (made)
    {
      uint16_t* indices = static_cast<uint16_t*>(data);
      for (int k = 0; k < RIBBON_POINT_COUNT; ++k)
        indices[k] = uint16_t(k);
      m_RibbonIndices->Unlock();
    }
    if (!made)
    {
      ReleaseResources();
      return false;
    }
  }
  if (m_DrawGlow)
  {
    std::unique_ptr<TEXTURE> texture(new (std::nothrow) TEXTURE());
    D3DLOCKED_RECT locked = {};
    if (!texture ||
        !texture->Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, RIBBON_GLOW_SIZE,
                         RIBBON_GLOW_SIZE, 0) ||
        !texture->Lock(0, 0, nullptr, &locked) || !locked.pBits)
    {
      ReleaseResources();
      return false;
    }
    for (int y = 0; y < RIBBON_GLOW_SIZE; ++y)
    {
      // Rows are found through Pitch, which may be larger than the width times four.
      uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch);
      for (int x = 0; x < RIBBON_GLOW_SIZE; ++x)
      {
        uint32_t texel = 0;
        if (m_ShapedGlow)
        {
          // The smaller of the two sines makes a squarish falloff from full colour in the middle
          // to nothing at the edge. The clamp to 0 matters because converting a negative float to
          // an unsigned integer is undefined, and a sine near pi can round below zero.
          const float s = std::min(g_GlowSine[x], g_GlowSine[y]);
          for (int b = 0; b < 4; ++b)
            texel |= uint32_t(std::max(0.0f, s * float(Byte(m_GlowColour, b)))) << (8 * b);
        }
        row[x] = texel;
      }
    }
    texture->Unlock(0, 0);
    m_GlowTexture = std::move(texture);
  }
  return true;
}

// Indices below RIBBON_POINT_COUNT give current positions, the rest previous ones. The point is
// left untouched on failure.
bool RIBBON_EMITTER::GetRibbonPoint(int k, VECTOR3& point) const
{
  if (!m_RibbonVertices || k < 0 || k >= 2 * RIBBON_POINT_COUNT)
    return false;
  void* data = nullptr;
  if (FAILED(m_RibbonVertices->Lock(0, 0, &data, D3DLOCK_READONLY)) || !data)
    return false;
  point = static_cast<const VECTOR3*>(data)[k];
  m_RibbonVertices->Unlock();
  return true;
}

// The elapsed time is ignored: both animations advance one step per call, so their pace follows
// the frame rate.
void RIBBON_EMITTER::Update(float)
{
  if (m_DrawRibbon && m_RibbonVertices)
    StepRibbon();
  if (m_DrawGlow && m_GlowTexture)
    AnimateGlow();
}

// Moves all points first, then walks along the strip pulling neighbours together or apart, and
// finally puts each point back at its own distance from the centre. What lasts from step to step
// is therefore mainly the direction of each point. If the lock fails the ribbon just keeps its
// shape.
void RIBBON_EMITTER::StepRibbon()
{
  void* data = nullptr;
  if (FAILED(m_RibbonVertices->Lock(0, 0, &data, 0)) || !data)
    return;
  VECTOR3* p = static_cast<VECTOR3*>(data);
  VECTOR3* previous = p + RIBBON_POINT_COUNT;
  for (int k = 0; k < RIBBON_POINT_COUNT; ++k)
  {
    const VECTOR3 now = p[k];
    p[k] = now + (now - previous[k] * 0.01f);
    previous[k] = now;
  }
  const float length = RandomSigned() * 0.001f + m_Radius;
  for (int k = 0; k < RIBBON_POINT_COUNT; ++k)
  {
    // Points 400 and 401 are the previous positions of points 0 and 1.
    VECTOR3 d = p[k] - p[k + 2];
    // The factor comes to 1, which moves the point onto the one two places further on before the
    // spacing rules below act.
    p[k] -= d * (0.01f * 100.0f);
    // The last points have no such neighbour. Without these guards the spacing would write into
    // the previous positions stored behind them.
    if (k < RIBBON_POINT_COUNT - 1)
    {
      d = p[k] - p[k + 1];
      // The factor is 0 at a distance of 0.1, where 0.01 / 0.02 equals 0.5. Closer points are
      // pushed apart, farther ones drawn together, and at great distances both approach their
      // midpoint. The 0.01 in the divisor prevents a division by zero.
      const float s = 0.01f / (d.LengthSquared() + 0.01f) - 0.5f;
      p[k] += d * s;
      p[k + 1] -= d * s;
    }
    if (k < RIBBON_POINT_COUNT - 2)
    {
      d = p[k] - p[k + 2];
      // The same rule for the neighbour two places on, with its balance at a squared distance of
      // 0.018, about 0.134.
      const float s = 0.014f / (d.LengthSquared() + 0.01f) - 0.5f;
      p[k] += d * s;
      p[k + 2] -= d * s;
    }
    // Point k ends at k / 400 of the length: with a length of 0.5, point 200 lies 0.25 from the
    // centre and point 0 on it. Later passes of the loop do not touch this point again.
    const float current = p[k].Length();
    // A point blown out to infinity or NaN cannot be rescaled: it is left at
    // the centre rather than poisoning its neighbours for good.
    if (!std::isfinite(current))
      p[k] = VECTOR3(0.0f, 0.0f, 0.0f);
    else if (current > 0.0f)
      p[k] *= length * float(k) * RIBBON_LENGTH_STEP / current;
  }
  // One random point is left 10 percent too far out until the next step rescales it.
  p[Rand() % RIBBON_POINT_COUNT] *= 1.1f;
  m_RibbonVertices->Unlock();
}

// Feeds the texture back into itself: each inner texel becomes a blurred, faded or tinted mix of
// its surroundings, with random sparks on top. The work is done in place, so the neighbours above
// and to the left already hold this pass's values.
void RIBBON_EMITTER::AnimateGlow()
{
  D3DLOCKED_RECT locked = {};
  if (!m_GlowTexture->Lock(0, 0, nullptr, &locked) || !locked.pBits)
    return;
  uint8_t* bits = static_cast<uint8_t*>(locked.pBits);
  auto texel = [&](int x, int y) { return bits + size_t(y) * locked.Pitch + size_t(x) * 4; };
  // The gain swings between 1 / 10.1 and 1 / 8.1. Over nine texels that is 0.89 to 1.11 times
  // their mean, so the glow pulses; over the seven of the narrow blur it is 0.69 to 0.86, which
  // fades.
  const float f = 1.0f / (std::sin(float(timeGetTime() / 10)) + 9.1f);
  float channel[4];
  for (int b = 0; b < 4; ++b)
    channel[b] = float(Byte(m_GlowColour, b)) / 255.0f;

  // The outermost texels are skipped so that the 3 x 3 neighbourhood stays inside the texture;
  // they keep what Initialise wrote.
  for (int y = 1; y < RIBBON_GLOW_SIZE - 1; ++y)
    for (int x = 1; x < RIBBON_GLOW_SIZE - 1; ++x)
    {
      uint8_t* centre = texel(x, y);
      const float shape = g_GlowShape[x][y];
      if (m_Blur)
      {
        float v[4];
        for (int b = 0; b < 4; ++b)
        {
          int sum = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
              if (m_NarrowBlur && ((dx == 1 && dy == -1) || (dx == -1 && dy == 1)))
                continue;
              sum += texel(x + dx, y + dy)[b];
            }
          v[b] = f * float(sum);
        }
        // Chooses between keeping the blurred colour, 7 times in 8 with sparkle and otherwise
        // every second time, and the grey version in the other branch.
        const bool tint = m_Sparkle ? (Rand() & 7) != 0 : (Rand() & 1) != 0;
        if (tint)
        {
          if (m_Sparkle && (m_TintOften ? (Rand() & 1) == 0 : (Rand() & 15) == 0))
            for (int b = 0; b < 4; ++b)
              v[b] *= channel[b] + 0.9f * shape;
          for (int b = 0; b < 4; ++b)
            centre[b] = uint8_t(std::min(v[b], 255.0f));
        }
        else
        {
          for (int b = 0; b < 4; ++b)
            v[b] *= shape;
          // The colour bytes all take the darkest channel and alpha lies halfway to the brightest:
          // a lowest value of 40 and a highest of 100 give grey 40 with alpha 70.
          float lo = std::min(v[0], 255.0f);
          float hi = v[0];
          for (int b = 1; b < 4; ++b)
          {
            lo = std::min(lo, v[b]);
            hi = std::max(hi, v[b]);
          }
          const int low = int(lo);
          const int high = int(std::min(hi, 255.0f));
          centre[0] = centre[1] = centre[2] = uint8_t(low);
          centre[3] = uint8_t(low + (high - low) / 2);
        }
      }
      if (m_Sparkle && shape > 0.25f && Rand() % 255 == 254)
      {
        uint32_t colour = m_GlowColour;
        if (m_GlowColour == DEFAULT_GLOW)
        {
          // The final mask makes the random spark opaque and keeps each colour byte at 0x20 or
          // above.
          const uint32_t first = uint32_t(-Rand());
          colour = first | uint32_t(Rand()) | 0xFF202020u;
        }
        std::memcpy(centre, &colour, sizeof colour);
      }
    }
  m_GlowTexture->Unlock(0, 0);
}

// Draws around the origin of the current world transform, adding light to what is already there.
// Culling, depth writing and ambient are set again at the end, while blending, lighting and the
// shaders stay as set here, so later drawing must choose its own.
bool RIBBON_EMITTER::Render()
{
  RENDERER* r = g_Renderer;
  IDirect3DDevice9* device = r ? r->GetDevice() : nullptr;
  if (!device)
    return false;
  r->SetVertexShader(nullptr);
  r->SetPixelShader(nullptr);
  r->SetZWriteEnable(0);
  r->DisableStagesFrom(1);
  r->SetLighting(0);
  r->SetSpecularEnable(0);
  DWORD ambient = 0;
  device->GetRenderState(D3DRS_AMBIENT, &ambient);
  r->SetCachedRenderState(D3DRS_AMBIENT, 0xFF7F7F7F);
  r->SetAlphaBlendEnable(1);
  r->SetSrcBlend(D3DBLEND_ONE);
  r->SetDestBlend(D3DBLEND_ONE);
  r->SetAlphaTestEnable(0);

  // A new random colour for each call, used by the ribbon only but drawn from Rand() in either
  // case.
  uint32_t colour = 0;
  for (int shift = 24; shift >= 0; shift -= 8)
    colour |= uint32_t(std::fabs(RandomSigned()) * 255.0f) << shift;

  // Starts true, so an emitter with nothing to show still reports success. In the expressions
  // below the draw call stands first, so it is made even after an earlier failure.
  bool drawn = true;
  if (m_DrawGlow && m_GlowTexture && m_Radius > 0.0f)
  {
    const float q = m_Radius;
    const TEXTURED_VERTEX quad[4] = {
        {-q, q, 0.0f, 0.0f, 0.0f}, {q, q, 0.0f, 1.0f, 0.0f}, {-q, -q, 0.0f, 0.0f, 1.0f}, {q, -q, 0.0f, 1.0f, 1.0f}};
    r->SetTexture(m_GlowTexture.get(), 0);
    r->SetFVF(GLOW_FVF);
    r->SetColourOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    drawn = SUCCEEDED(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, GLOW_QUAD_INDICES, D3DFMT_INDEX16,
                                                     quad, sizeof(TEXTURED_VERTEX))) &&
            drawn;
  }
  if (m_DrawRibbon && m_RibbonVertices && m_RibbonIndices)
  {
    r->SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE);
    r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE);
    r->SetTextureFactor(colour);
    r->SetSrcBlend(D3DBLEND_SRCALPHA);
    r->SetFVF(RIBBON_FVF);
    device->SetStreamSource(0, m_RibbonVertices, 0, sizeof(VECTOR3));
    device->SetIndices(m_RibbonIndices);
    r->SetCullMode(D3DCULL_NONE);
    // Only the current positions are drawn: 400 points in a strip make 398 triangles. Culling is
    // off because the strip twists and shows both sides.
    drawn = SUCCEEDED(device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, RIBBON_POINT_COUNT, 0,
                                                   RIBBON_POINT_COUNT - 2)) &&
            drawn;
  }
  r->SetCullMode(D3DCULL_CCW);
  r->SetZWriteEnable(1);
  r->SetCachedRenderState(D3DRS_AMBIENT, ambient);
  // The glow texture may go with this emitter; the cache must not keep it.
  r->SetTexture(nullptr, 0);
  return drawn;
}

// ---- RIBBON_BURST_EMITTER ----

RIBBON_BURST_EMITTER::RIBBON_BURST_EMITTER(int variant) : m_Variant(variant)
{
}

RIBBON_BURST_EMITTER::~RIBBON_BURST_EMITTER() = default;

// Also null for index 0 once the burst has ended, since the members are gone then.
RIBBON_EMITTER* RIBBON_BURST_EMITTER::GetMember(int index) const
{
  return index >= 0 && index < GetMemberCount() ? m_Members[size_t(index)].get() : nullptr;
}

// Member 0 stays at the centre with zero velocity; the others get a random direction and fly off.
// If one member fails they are all dropped, so a burst is never partly built.
bool RIBBON_BURST_EMITTER::Initialise()
{
  m_Members.clear();
  const int count = m_Variant == 1 ? 10 : 5;
  m_Positions.assign(size_t(count), VECTOR3(0.0f, -0.5f, 0.0f));
  m_Velocities.assign(size_t(count), VECTOR3(0.0f, 0.0f, 0.0f));
  const float speed = m_Variant == 1 ? 0.25f : 0.15f;
  for (int i = 1; i < count; ++i)
  {
    // x and z can go either way, while y is a single draw, so with non-negative draws nothing
    // starts downward. The direction is then scaled to the same speed for each member, counted per
    // Update call.
    const int x = Rand() - Rand();
    const int y = Rand();
    const int z = Rand() - Rand();
    VECTOR3 velocity{float(x), float(y), float(z)};
    const float length = velocity.Length();
    if (length > 0.0f)
      velocity *= 1.0f / length;
    m_Velocities[size_t(i)] = velocity * speed;
  }
  for (int i = 0; i < count; ++i)
  {
    std::unique_ptr<RIBBON_EMITTER> member(new (std::nothrow) RIBBON_EMITTER());
    if (!member)
    {
      m_Members.clear();
      return false;
    }
    switch (m_Variant)
    {
    case 1:
      member->m_GlowColour = 0xFFFF3F00;
      member->m_DrawRibbon = 0;
      break;
    case 2:
    {
      const uint32_t first = uint32_t(Rand());
      const uint32_t second = uint32_t(Rand());
      // The mask keeps each colour byte at 0x80 or above and alpha at 0xF0 or above, so no random
      // colour comes out dark.
      member->m_GlowColour = (first << 24) | second | 0xF0808080u;
      if (i > 0)
        member->m_DrawRibbon = 0;
      break;
    }
    case 3:
      member->m_GlowColour = 0xF08000FF;
      if (i > 0)
      {
        member->m_DrawRibbon = 0;
        member->m_NarrowBlur = 1;
      }
      break;
    default:
      break;
    }
    if (!member->Initialise())
    {
      m_Members.clear();
      return false;
    }
    member->SetRadius(i == 0 ? 0.5f : 0.01f);
    m_Members.push_back(std::move(member));
  }
  return true;
}

// Member 0 grows from 0.5 by the elapsed time, and once past 2 the next call clears the burst,
// after a little more than 1.5 of elapsed time. Render returns false from then on.
void RIBBON_BURST_EMITTER::Update(float elapsed)
{
  if (m_Members.empty())
    return;
  if (m_Members[0]->GetRadius() > 2.0f)
  {
    m_Members.clear();
    return;
  }
  // A broken frame time would keep the burst from ever ending.
  if (!std::isfinite(elapsed) || elapsed < 0.0f)
    elapsed = 0.0f;
  m_Members[0]->SetRadius(m_Members[0]->GetRadius() + elapsed);
  m_Members[0]->Update(elapsed);
  // Flight and fall go by calls, not by elapsed time. A member rising at 0.25 with a fall of 0.003
  // starts to sink after 84 calls.
  const float fall = m_Variant == 1 ? 0.003f : 0.002f;
  for (size_t i = 1; i < m_Members.size(); ++i)
  {
    m_Positions[i] += m_Velocities[i];
    m_Velocities[i].y -= fall;
    // The radius is the distance from the centre, so a member swells as it flies away.
    m_Members[i]->SetRadius((m_Positions[i] - m_Positions[0]).Length());
    m_Members[i]->Update(elapsed);
  }
}

bool RIBBON_BURST_EMITTER::Render()
{
  IDirect3DDevice9* device = CurrentDevice();
  if (m_Members.empty() || !device)
    return false;
  D3DMATRIX world = {};
  if (FAILED(device->GetTransform(D3DTS_WORLD, &world)))
    return false;
  bool drawn = false;
  for (size_t i = 0; i < m_Members.size(); ++i)
  {
    // Each member starts from the saved matrix, so offsets do not add up. They go into the
    // translation row, which shifts along the world axes whatever the turn or scale. The saved
    // matrix is set again after the loop.
    D3DMATRIX placed = world;
    placed._41 += m_Positions[i].x;
    placed._42 += m_Positions[i].y;
    placed._43 += m_Positions[i].z;
    device->SetTransform(D3DTS_WORLD, &placed);
    drawn = m_Members[i]->Render() || drawn;
  }
  device->SetTransform(D3DTS_WORLD, &world);
  return drawn;
}

// ---- FUNNEL_EMITTER ----

FUNNEL_EMITTER::FUNNEL_EMITTER()
{
  ++g_Funnel.m_Users;
}

FUNNEL_EMITTER::~FUNNEL_EMITTER()
{
  // The last funnel to go frees the shared texture and mesh; earlier ones leave them for the rest.
  if (--g_Funnel.m_Users > 0)
    return;
  g_Funnel.m_Users = 0;
  g_Funnel.Release();
}

// Makes only the shared parts that are still missing, so a second funnel normally finds all three
// and returns true. Parts that succeeded are kept after a failure, and a later call tries the
// others again.
bool FUNNEL_EMITTER::Initialise()
{
  IDirect3DDevice9* device = CurrentDevice();
  if (!device)
    return false;
  if (!g_Funnel.m_Texture)
  {
    std::unique_ptr<TEXTURE> texture(new (std::nothrow) TEXTURE());
    D3DLOCKED_RECT locked = {};
    if (texture &&
        texture->Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, FUNNEL_TEXTURE_SIZE,
                        FUNNEL_TEXTURE_SIZE, 0) &&
        texture->Lock(0, 0, nullptr, &locked) && locked.pBits)
    {
      for (int y = 0; y < FUNNEL_TEXTURE_SIZE; ++y)
        std::memset(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, 0, FUNNEL_TEXTURE_SIZE * 4);
      texture->Unlock(0, 0);
      g_Funnel.m_Texture = std::move(texture);
    }
  }
  if (!g_Funnel.m_Vertices)
  {
    IDirect3DVertexBuffer9* buffer = nullptr;
    void* data = nullptr;
    if (SUCCEEDED(device->CreateVertexBuffer(FUNNEL_VERTEX_COUNT * sizeof(TEXTURED_VERTEX), 0, FUNNEL_FVF,
                                             D3DPOOL_MANAGED, &buffer, nullptr)) &&
        buffer && SUCCEEDED(buffer->Lock(0, 0, &data, 0)) && data)
    {
      TEXTURED_VERTEX* vertex = static_cast<TEXTURED_VERTEX*>(data);
      // A 9 x 9 grid over half a turn, nine vertices to a ring. Ring 0 is at height 3 with radius
      // 1, ring 4 at 1.5 with 0.875 and ring 8 at 0 with 0.5. The texture's top row lies on the
      // top ring.
      for (int k = 0; k <= 8; ++k)
        for (int d = 0; d <= 8; ++d)
        {
          const float row = float(k) / 8.0f;
          const float radius = (2.0f - row * row) / 2.0f;
          const float angle = float(d) * 0.39269908f; // pi / 8
          vertex[9 * k + d] = TEXTURED_VERTEX{radius * std::cos(angle), 3.0f - 0.375f * float(k),
                                              -radius * std::sin(angle), float(d) / 8.0f, row};
        }
      buffer->Unlock();
      g_Funnel.m_Vertices = buffer;
    }
    else
      ReleaseObject(buffer);
  }
  if (!g_Funnel.m_Indices)
  {
    IDirect3DIndexBuffer9* buffer = nullptr;
    void* data = nullptr;
    if (SUCCEEDED(device->CreateIndexBuffer(FUNNEL_INDEX_COUNT * sizeof(uint16_t), 0, D3DFMT_INDEX16,
                                            D3DPOOL_MANAGED, &buffer, nullptr)) &&
        buffer && SUCCEEDED(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) && data)
    {
      uint16_t* index = static_cast<uint16_t*>(data);
      for (int k = 0; k < 8; ++k)
        for (int d = 0; d < 8; ++d)
        {
          // Each cell joins two neighbouring rings with two triangles. Ring 1, step 2 has c = 11
          // and gives 11, 12, 20 and 21, 20, 12.
          const uint16_t c = uint16_t(9 * k + d);
          const uint16_t triangles[6] = {c, uint16_t(c + 1), uint16_t(c + 9), uint16_t(c + 10), uint16_t(c + 9),
                                         uint16_t(c + 1)};
          std::memcpy(index, triangles, sizeof triangles);
          index += 6;
        }
      buffer->Unlock();
      g_Funnel.m_Indices = buffer;
    }
    else
      ReleaseObject(buffer);
  }
  return g_Funnel.m_Texture && g_Funnel.m_Vertices && g_Funnel.m_Indices;
}

void FUNNEL_EMITTER::Update(float)
{
  UpdateAt(timeGetTime());
}

// The smoke advances at most once per interval for all funnels together, but this funnel's colour
// moves one step per byte on every call.
uint32_t FUNNEL_EMITTER::UpdateAt(uint32_t now)
{
  // Unsigned difference: the timer's wrap does not stall the animation.
  if (now - g_Funnel.m_LastAnimation > FUNNEL_ANIMATION_INTERVAL_MS)
  {
    AnimateSharedTexture(now);
    g_Funnel.m_LastAnimation = now;
  }
  uint32_t colour = 0;
  for (int shift = 0; shift < 32; shift += 8)
    colour |= StepByte((m_Colour >> shift) & 0xFF, (m_TargetColour >> shift) & 0xFF) << shift;
  m_Colour = colour;
  return m_Colour;
}

// Plants bright points on two swirls in the lower part of the texture, then blurs the whole
// upward. Planting comes first so that the new points feed the blur of the same pass.
void FUNNEL_EMITTER::AnimateSharedTexture(uint32_t now)
{
  if (!g_Funnel.m_Texture)
    return;
  D3DLOCKED_RECT locked = {};
  if (!g_Funnel.m_Texture->Lock(0, 0, nullptr, &locked) || !locked.pBits)
    return;
  ++g_Funnel.m_AnimationCount;
  uint8_t* bits = static_cast<uint8_t*>(locked.pBits);
  // Points outside the texture are dropped, so the jitter below needs no checks of its own.
  auto put = [&](int column, int row, uint32_t value) {
    if (column < 0 || column >= FUNNEL_TEXTURE_SIZE || row < 0 || row >= FUNNEL_TEXTURE_SIZE)
      return;
    std::memcpy(bits + size_t(row) * locked.Pitch + size_t(column) * 4, &value, sizeof value);
  };
  const float t = float(now);
  for (int n = 2; n < 1000; n += 2)
  {
    // The distance from the swirl's centre runs through the even numbers 0 to 62 again and again:
    // n = 70 gives 6. A larger n turns more slowly, since the time is divided by it.
    const float e = std::fmod(float(n), 64.0f);
    const int x = int(e * std::sin(t / float(n)));
    int column = x + (Rand() & 1);
    column -= Rand() & 1;
    int y = int(e * std::cos(t / float(n))) + 191 + (Rand() & 1);
    y -= Rand() & 1;
    uint32_t w = 0xFFFFFFFFu;
    // About one point in 256 is coloured instead of white; the 0x50 bits keep its colour bytes
    // from going dark.
    if ((Rand() & 255) == 0)
    {
      Rand();
      const uint32_t r1 = uint32_t(Rand());
      const uint32_t r2 = uint32_t(Rand());
      const uint32_t r3 = uint32_t(Rand());
      const uint32_t r4 = uint32_t(Rand());
      w = (r2 << 24) | ((r1 & 0xAF) | 0x50) << 16 | ((r3 & 0xAF) | 0x50) << 8 | ((r4 & 0xAF) | 0x50);
    }
    put(column + 128, y, w);
    int second = x + (Rand() & 1);
    second -= Rand() & 1;
    int row = y + (Rand() & 1);
    row -= Rand() & 1;
    // The mask can only clear bits, so the second swirl is never brighter than the first in any
    // channel.
    put(second + 191, row, w & uint32_t(Rand()));
  }
  // Each texel takes the mean of the three below it and itself, capped by
  // its row, so the smoke rises and thins toward the top.
  for (int r = 1; r < FUNNEL_TEXTURE_SIZE - 1; ++r)
  {
    uint8_t* row = bits + size_t(r) * locked.Pitch;
    const uint8_t* below = row + locked.Pitch;
    for (int c = 1; c < FUNNEL_TEXTURE_SIZE - 1; ++c)
      for (int b = 0; b < 4; ++b)
      {
        const int sum = below[(c - 1) * 4 + b] + below[c * 4 + b] + below[(c + 1) * 4 + b] + row[c * 4 + b];
        row[c * 4 + b] = uint8_t(std::min(r, sum / 4));
      }
  }
  g_Funnel.m_Texture->Unlock(0, 0);
}

bool FUNNEL_EMITTER::Render()
{
  RENDERER* r = g_Renderer;
  IDirect3DDevice9* device = r ? r->GetDevice() : nullptr;
  if (!device || !g_Funnel.m_Texture || !g_Funnel.m_Vertices || !g_Funnel.m_Indices)
    return false;
  r->SetAlphaBlendEnable(1);
  r->SetSrcBlend(D3DBLEND_SRCALPHA);
  r->SetDestBlend(D3DBLEND_INVSRCALPHA);
  r->DisableStagesFrom(1);
  // The texture is multiplied by m_Colour in colour and alpha, so stepping that one value fades
  // the whole funnel.
  r->SetColourOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
  r->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
  r->SetTextureFactor(m_Colour);
  r->SetVertexShader(nullptr);
  r->SetPixelShader(nullptr);
  r->SetTexture(g_Funnel.m_Texture.get(), 0);
  r->SetFVF(FUNNEL_FVF);
  device->SetIndices(g_Funnel.m_Indices);
  device->SetStreamSource(0, g_Funnel.m_Vertices, 0, sizeof(TEXTURED_VERTEX));
  // The node turns the curved half toward the camera, and from that side its
  // triangles wind the culled way: an open surface, it is drawn from both.
  r->SetCullMode(D3DCULL_NONE);
  const HRESULT result =
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, FUNNEL_VERTEX_COUNT, 0, FUNNEL_INDEX_COUNT / 3);
  r->SetCullMode(D3DCULL_CCW);
  // The texture is unbound because it may be freed with the last funnel.
  r->SetTexture(nullptr, 0);
  return SUCCEEDED(result);
}

// Null until a funnel has been initialised and again after the last one is destroyed. The shared
// set keeps ownership.
TEXTURE* FUNNEL_EMITTER::GetSharedTexture()
{
  return g_Funnel.m_Texture.get();
}

// Copies the mesh out, so the result outlives the buffer. On failure the vector keeps its old
// contents.
bool FUNNEL_EMITTER::ReadSharedVertices(std::vector<TEXTURED_VERTEX>& vertices)
{
  void* data = nullptr;
  if (!g_Funnel.m_Vertices || FAILED(g_Funnel.m_Vertices->Lock(0, 0, &data, D3DLOCK_READONLY)) || !data)
    return false;
  const TEXTURED_VERTEX* first = static_cast<const TEXTURED_VERTEX*>(data);
  vertices.assign(first, first + FUNNEL_VERTEX_COUNT);
  g_Funnel.m_Vertices->Unlock();
  return true;
}

bool FUNNEL_EMITTER::ReadSharedIndices(std::vector<uint16_t>& indices)
{
  void* data = nullptr;
  if (!g_Funnel.m_Indices || FAILED(g_Funnel.m_Indices->Lock(0, 0, &data, D3DLOCK_READONLY)) || !data)
    return false;
  const uint16_t* first = static_cast<const uint16_t*>(data);
  indices.assign(first, first + FUNNEL_INDEX_COUNT);
  g_Funnel.m_Indices->Unlock();
  return true;
}

// Counts the passes that got their lock. Release does not reset it, so it goes on rising across
// sets of funnels.
int FUNNEL_EMITTER::GetAnimationCount()
{
  return g_Funnel.m_AnimationCount;
}

// ---- factory ----

std::unique_ptr<PARTICLE_EMITTER> CreateRibbonFamilyEmitter(int type)
{
  // The emitter comes back without its resources: the caller still has to call Initialise. Null
  // means either an unknown type or a failed allocation.
  switch (type)
  {
  case 0:
    return std::unique_ptr<PARTICLE_EMITTER>(new (std::nothrow) RIBBON_EMITTER());
  case 1:
  case 2:
  case 3:
    return std::unique_ptr<PARTICLE_EMITTER>(new (std::nothrow) RIBBON_BURST_EMITTER(type));
  case 6:
  case 7:
  {
    std::unique_ptr<FUNNEL_EMITTER> funnel(new (std::nothrow) FUNNEL_EMITTER());
    // Types 6 and 7 differ only in the colour they fade to, which is reached after at most 255
    // updates.
    if (funnel)
      funnel->SetTargetColour(type == 6 ? 0x40000000u : 0xFFFFFFFFu);
    return funnel;
  }
  default:
    return nullptr;
  }
}
