/*
 * Tests the ribbon, burst and funnel emitters that a PARTICLE_EFFECT node picks by its number:
 * here 0 gives a ribbon, 1 and 2 a burst, 6 and 7 a funnel. The first tests need only the nodes
 * and the random numbers; those on the fixture use a headless device to read back textures,
 * vertices and finished frames. Two things outlive a single emitter: the random sequence, which
 * tests reseed before relying on it, and the funnels' shared texture with its animation clock and
 * counter. Funnel tests therefore pass their own times to UpdateAt and compare counts with one
 * taken beforehand.
 */
#include "core/file_reader.h" // first: the device types expect the file reader declared

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/random.h"
#include "objects/particle_effect.h"
#include "objects/ribbon_emitters.h"
#include "platform/graphics/d3d9.h"
#include "platform/time/time.h"
#include "render/node_drawing.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "scene/geometry.h"
#include "scene/object_file.h"
#include "tests/objects/particle_drawing_test.h"
#include "tests/support/back_buffer.h"

namespace
{

// The texel (x, y) of a 32-bit texture's top level.
uint32_t ReadTexel(TEXTURE* texture, int x, int y)
{
  // A failed lock answers 0xDEADBEEF, which is neither 0 nor within the small byte limits tested
  // below, so a texture that cannot be read fails those checks instead of passing as black.
  D3DLOCKED_RECT locked = {};
  if (!texture || !texture->Lock(0, 0, nullptr, &locked, D3DLOCK_READONLY) || !locked.pBits)
    return 0xDEADBEEF;
  uint32_t value;
  // Rows are Pitch bytes apart, which may be more than width x 4, so the row offset must come from
  // Pitch. Copying the bytes avoids any alignment demand on the locked memory.
  std::memcpy(&value, static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch + size_t(x) * 4,
              sizeof value);
  texture->Unlock(0, 0);
  return value;
}

// Counts texels with any bit set, in whichever channel. A failed lock gives -1, so it can be
// mistaken neither for a cleared texture (0) nor for a drawn one (above 0).
int CountNonZeroTexels(TEXTURE* texture)
{
  D3DLOCKED_RECT locked = {};
  if (!texture || !texture->Lock(0, 0, nullptr, &locked, D3DLOCK_READONLY) || !locked.pBits)
    return -1;
  int count = 0;
  for (UINT y = 0; y < texture->GetHeight(); ++y)
    for (UINT x = 0; x < texture->GetWidth(); ++x)
    {
      uint32_t value;
      std::memcpy(&value, static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch + size_t(x) * 4,
                  sizeof value);
      count += value != 0 ? 1 : 0;
    }
  texture->Unlock(0, 0);
  return count;
}

// Tells whether stage 0 is empty. GetTexture adds a reference to what it returns, so a bound
// texture has to be released here or the test itself would keep it alive. A failed query counts as
// not empty.
bool NoTextureBound(IDirect3DDevice9* device)
{
  IDirect3DBaseTexture9* bound = nullptr;
  if (FAILED(device->GetTexture(0, &bound)))
    return false;
  if (!bound)
    return true;
  bound->Release();
  return false;
}

} // namespace

TEST(RIBBON_EMITTERS, RandomSignedStaysWithinOneAndFollowsTheSharedSequence)
{
  SeedRand(5);
  // Initialisers run left to right, so a is the first draw and b the second. Reseeding with 5 then
  // makes RandomSigned consume the same two: draws of 1234 and 500 would give 0.234 - 0.5 =
  // -0.266.
  const int a = Rand(), b = Rand();
  SeedRand(5);
  EXPECT_FLOAT_EQ(RandomSigned(), std::fmod(a * 0.001f, 1.0f) - std::fmod(b * 0.001f, 1.0f));
  for (int i = 0; i < 1000; ++i)
  {
    const float v = RandomSigned();
    ASSERT_GT(v, -1.0f);
    ASSERT_LT(v, 1.0f);
  }
}

TEST(RIBBON_EMITTERS, RibbonNodeAnswersASegmentBySphereOfItsRadius)
{
  PARTICLE_EFFECT node(0);
  node.SetPosition(VECTOR3(0, 0, 5));
  MATRIX identity;
  node.UpdateWorldTransform(identity, VECTOR3(1, 1, 1));
  RIBBON_EMITTER* ribbon = dynamic_cast<RIBBON_EMITTER*>(node.GetEmitter());
  ASSERT_NE(ribbon, nullptr);
  EXPECT_FLOAT_EQ(ribbon->GetRadius(), 0.5f);

  // As the hit test lists the sphere's points (the far one first), the best
  // distance becomes the far side's and the end moves to the near side.
  struct CASE
  {
    // Each case shoots from z = -10 to z = 10, shifted sideways by m_OffsetX, past a sphere
    // centred at z = 5. m_Distance and m_EndZ are the values expected afterwards, whether or not
    // it hits.
    float m_Radius;
    float m_OffsetX;
    int m_Hit;
    float m_Distance;
    float m_EndZ;
  };
  const float root3 = std::sqrt(3.0f);
  // Radius 0.5 straight on spans z 4.5 to 5.5, and the far side is 15.5 from the start. Radius 2
  // at offset 1 cuts a half chord of sqrt(4 - 1), hence 15 + root3 and 5 - root3. Radius 0.5 at
  // offset 1 misses and must leave both distance and end untouched.
  const CASE cases[] = {{0.5f, 0.0f, 1, 15.5f, 4.5f},
                        {2.0f, 0.0f, 1, 17.0f, 3.0f},
                        {0.5f, 1.0f, 0, 1e30f, 10.0f},
                        {2.0f, 1.0f, 1, 15.0f + root3, 5.0f - root3}};
  for (const CASE& c : cases)
  {
    ribbon->SetRadius(c.m_Radius);
    VECTOR3 end(c.m_OffsetX, 0, 10);
    float distance = 1e30f;
    EXPECT_EQ(node.IntersectSegment(VECTOR3(c.m_OffsetX, 0, -10), end, distance, RAY_BOTH_SIDES, nullptr), c.m_Hit)
        << c.m_Radius << " " << c.m_OffsetX;
    EXPECT_NEAR(distance, c.m_Distance, 1e-3f) << c.m_Radius << " " << c.m_OffsetX;
    EXPECT_NEAR(end.z, c.m_EndZ, 1e-3f) << c.m_Radius << " " << c.m_OffsetX;
  }

  // A closer hit already found is kept.
  ribbon->SetRadius(0.5f);
  VECTOR3 end(0, 0, 10);
  // The sphere's near side is 14.5 from the start, so a best distance of 3 beats both of its
  // points: the answer is 0 and the distance stays.
  float distance = 3.0f;
  EXPECT_EQ(node.IntersectSegment(VECTOR3(0, 0, -10), end, distance, RAY_BOTH_SIDES, nullptr), 0);
  EXPECT_EQ(distance, 3.0f);

  // A burst or a funnel does not answer for itself.
  for (int type : {1, 6})
  {
    PARTICLE_EFFECT other(type);
    // This node stays at the origin, which the segment runs straight through, so the 0 cannot come
    // from aiming past it.
    other.UpdateWorldTransform(identity, VECTOR3(1, 1, 1));
    VECTOR3 otherEnd(0, 0, 10);
    float otherDistance = 1e30f;
    EXPECT_EQ(other.IntersectSegment(VECTOR3(0, 0, -10), otherEnd, otherDistance, RAY_BOTH_SIDES, nullptr), 0);
  }
}

// ---- on the headless device ----

using RIBBON_EMITTERS_TEST = PARTICLE_DEVICE_TEST;

TEST_F(RIBBON_EMITTERS_TEST, FunnelIsAHalfCircleNarrowingDownward)
{
  FUNNEL_EMITTER funnel;
  ASSERT_TRUE(funnel.Initialise());
  std::vector<TEXTURED_VERTEX> vertices;
  ASSERT_TRUE(FUNNEL_EMITTER::ReadSharedVertices(vertices));
  ASSERT_EQ(vertices.size(), size_t(FUNNEL_VERTEX_COUNT));

  struct CASE
  {
    int m_Index;
    TEXTURED_VERTEX m_Vertex;
  };
  // Vertices run in rows of nine, so the index is row x 9 + column, with U = column / 8 and V =
  // row / 8. Index 40 is row 4, column 4: V = 0.5, height 3 x (1 - 0.5) = 1.5, radius (2 - 0.5 x
  // 0.5) / 2 = 0.875, and a quarter turn puts it all on -z.
  const CASE cases[] = {
      {0, {1.0f, 3.0f, 0.0f, 0.0f, 0.0f}},         // rim, angle 0
      {4, {0.0f, 3.0f, -1.0f, 0.5f, 0.0f}},        // rim, quarter turn
      {8, {-1.0f, 3.0f, 0.0f, 1.0f, 0.0f}},        // rim, half turn
      {40, {0.0f, 1.5f, -0.875f, 0.5f, 0.5f}},     // middle row: R = (2 - 1/4) / 2
      {72, {0.5f, 0.0f, 0.0f, 0.0f, 1.0f}},        // foot
      {80, {-0.5f, 0.0f, 0.0f, 1.0f, 1.0f}},       // foot, half turn
  };
  for (const CASE& c : cases)
  {
    const TEXTURED_VERTEX& v = vertices[size_t(c.m_Index)];
    EXPECT_NEAR(v.m_X, c.m_Vertex.m_X, 1e-5f) << c.m_Index;
    EXPECT_NEAR(v.m_Y, c.m_Vertex.m_Y, 1e-5f) << c.m_Index;
    EXPECT_NEAR(v.m_Z, c.m_Vertex.m_Z, 1e-5f) << c.m_Index;
    EXPECT_FLOAT_EQ(v.m_U, c.m_Vertex.m_U) << c.m_Index;
    EXPECT_FLOAT_EQ(v.m_V, c.m_Vertex.m_V) << c.m_Index;
  }
  // Every vertex lies on the half towards -z.
  for (const TEXTURED_VERTEX& v : vertices)
    EXPECT_LE(v.m_Z, 1e-6f);

  std::vector<uint16_t> indices;
  ASSERT_TRUE(FUNNEL_EMITTER::ReadSharedIndices(indices));
  ASSERT_EQ(indices.size(), size_t(FUNNEL_INDEX_COUNT));
  const std::vector<uint16_t> first(indices.begin(), indices.begin() + 6);
  const std::vector<uint16_t> last(indices.end() - 6, indices.end());
  // Each cell is two triangles sharing a diagonal: 0, 1, 9 and then 10, 9, 1, where 9 and 10 lie
  // one row below 0 and 1. The last cell starts at row 7, column 7, which is 70, and ends on the
  // final vertex, 80.
  EXPECT_EQ(first, (std::vector<uint16_t>{0, 1, 9, 10, 9, 1}));
  EXPECT_EQ(last, (std::vector<uint16_t>{70, 71, 79, 80, 79, 71}));
  for (uint16_t index : indices)
    ASSERT_LT(index, FUNNEL_VERTEX_COUNT);
}

TEST_F(RIBBON_EMITTERS_TEST, FunnelsShareOneTextureAnimatedAtMostEvery66Milliseconds)
{
  PARTICLE_EFFECT smoke(6), bright(7);
  FUNNEL_EMITTER* a = dynamic_cast<FUNNEL_EMITTER*>(smoke.GetEmitter());
  FUNNEL_EMITTER* b = dynamic_cast<FUNNEL_EMITTER*>(bright.GetEmitter());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->GetTargetColour(), 0x40000000u);
  EXPECT_EQ(b->GetTargetColour(), 0xFFFFFFFFu);
  TEXTURE* shared = FUNNEL_EMITTER::GetSharedTexture();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->GetWidth(), 256u);
  EXPECT_EQ(CountNonZeroTexels(shared), 0); // made cleared

  // Far from any earlier animation time, whatever the timer said before.
  const uint32_t t0 = timeGetTime() + 1000000u;
  // The counter belongs to all funnels and earlier tests may have moved it, so only differences
  // from this value mean anything.
  const int before = FUNNEL_EMITTER::GetAnimationCount();
  a->UpdateAt(t0);
  // The second funnel asks at the same millisecond, so no time has passed since the shared
  // animation and it must not run again.
  b->UpdateAt(t0);
  EXPECT_EQ(FUNNEL_EMITTER::GetAnimationCount(), before + 1);
  EXPECT_GT(CountNonZeroTexels(shared), 0);
  a->UpdateAt(t0 + 30);
  b->UpdateAt(t0 + 66); // not more than 66 ms yet
  EXPECT_EQ(FUNNEL_EMITTER::GetAnimationCount(), before + 1);
  // One millisecond beyond the limit animates once, whichever funnel asks; the other's call at the
  // same time then adds nothing.
  b->UpdateAt(t0 + 67);
  a->UpdateAt(t0 + 67);
  EXPECT_EQ(FUNNEL_EMITTER::GetAnimationCount(), before + 2);
  EXPECT_EQ(FUNNEL_EMITTER::GetSharedTexture(), shared);

  // The millisecond timer wraps: the difference still counts.
  a->UpdateAt(0xFFFFFFF0u);
  // Taken after the call above, because that call may animate by itself. Unsigned subtraction then
  // gives 0x40 - 0xFFFFFFF0 = 0x50, or 80 ms, which is over 66.
  const int wrapped = FUNNEL_EMITTER::GetAnimationCount();
  a->UpdateAt(0x00000040u); // 80 ms later
  EXPECT_EQ(FUNNEL_EMITTER::GetAnimationCount(), wrapped + 1);

  // Smoke rises and thins: nothing reaches the bottom row, no byte passes its row.
  EXPECT_EQ(ReadTexel(shared, 128, 255), 0u);
  for (int row : {1, 10, 100})
    for (int column = 1; column < 255; column += 7)
    {
      const uint32_t texel = ReadTexel(shared, column, row);
      // The four bytes are checked separately, since a limit on the whole texel would say little
      // about its lower channels. In row 10, for instance, no channel may exceed 10.
      for (int shift = 0; shift < 32; shift += 8)
        ASSERT_LE(int((texel >> shift) & 0xFF), row) << column << "," << row;
    }
}

TEST_F(RIBBON_EMITTERS_TEST, FunnelColourStepsOneBytePerUpdateTowardItsTarget)
{
  FUNNEL_EMITTER funnel;
  funnel.SetTargetColour(0xFFFFFFFF);
  uint32_t colour = 0;
  // The time stays 0 throughout, so the colour steps per call and not by elapsed time. From 0, 254
  // calls reach 0xFE in every byte, the next reaches 0xFF, and one more must not overshoot and
  // wrap.
  for (int i = 0; i < 254; ++i)
    colour = funnel.UpdateAt(0);
  EXPECT_EQ(colour, 0xFEFEFEFEu);
  EXPECT_EQ(funnel.UpdateAt(0), 0xFFFFFFFFu);
  EXPECT_EQ(funnel.UpdateAt(0), 0xFFFFFFFFu);

  // Each byte on its own: some rise, some fall, some are there already.
  funnel.SetColour(0x10204080);
  funnel.SetTargetColour(0x20100080);
  EXPECT_EQ(funnel.UpdateAt(0), 0x111F3F80u);
}

TEST_F(RIBBON_EMITTERS_TEST, BurstGrowsItsCentreThrowsItsMembersAndEndsPastRadiusTwo)
{
  struct CASE
  {
    int m_Variant;
    int m_Count;
    float m_Speed;
  };
  for (const CASE& c : {CASE{1, 10, 0.25f}, CASE{2, 5, 0.15f}, CASE{3, 5, 0.15f}})
  {
    SeedRand(3);
    RIBBON_BURST_EMITTER burst(c.m_Variant);
    ASSERT_TRUE(burst.Initialise()) << c.m_Variant;
    ASSERT_EQ(burst.GetMemberCount(), c.m_Count);
    // Member 0 is the centre, which grows in place; the others start tiny and are thrown, never
    // downward. That is why the loop below starts at 1.
    EXPECT_FLOAT_EQ(burst.GetMember(0)->GetRadius(), 0.5f);
    EXPECT_EQ(burst.GetMember(0)->m_DrawRibbon, c.m_Variant == 1 ? 0 : 1);
    for (int i = 1; i < c.m_Count; ++i)
    {
      EXPECT_FLOAT_EQ(burst.GetMember(i)->GetRadius(), 0.01f);
      EXPECT_NEAR(burst.GetMemberVelocity(i).Length(), c.m_Speed, 1e-5f);
      EXPECT_GE(burst.GetMemberVelocity(i).y, 0.0f);
      EXPECT_EQ(burst.GetMember(i)->m_DrawRibbon, 0);
      EXPECT_EQ(burst.GetMember(i)->m_NarrowBlur, c.m_Variant == 3 ? 1 : 0);
    }
    // Copied before the update, because the update also lowers the y speed and both checks below
    // need the starting velocity.
    const VECTOR3 v = burst.GetMemberVelocity(1);
    burst.Update(0.25f);
    // The centre grows by the elapsed seconds: 0.5 + 0.25. A thrown member's radius becomes its
    // speed, so in variant 1 it goes from 0.01 to 0.25.
    EXPECT_FLOAT_EQ(burst.GetMember(0)->GetRadius(), 0.75f);
    EXPECT_NEAR(burst.GetMember(1)->GetRadius(), v.Length(), 1e-5f);
    EXPECT_NEAR(burst.GetMemberVelocity(1).y, v.y - (c.m_Variant == 1 ? 0.003f : 0.002f), 1e-6f);
  }

  // Through the node: 1.5 s of frames take the centre from 0.5 to exactly 2,
  // which is not yet past; the next frame passes it and the one after ends it.
  PARTICLE_EFFECT node(1);
  RIBBON_BURST_EMITTER* burst = dynamic_cast<RIBBON_BURST_EMITTER*>(node.GetEmitter());
  ASSERT_NE(burst, nullptr);
  ASSERT_EQ(burst->GetMemberCount(), 10);
  // Quarters add up exactly in floating point, so 0.5 + 6 x 0.25 is precisely 2 and the boundary
  // can be tested. The seventh update gives 2.25 without ending the burst; the eighth ends it and
  // its members are gone.
  for (int frame = 0; frame < 6; ++frame)
    UpdateParticleNode(&node, 0.25f);
  EXPECT_FLOAT_EQ(burst->GetMember(0)->GetRadius(), 2.0f);
  UpdateParticleNode(&node, 0.25f);
  EXPECT_FALSE(burst->IsOver());
  UpdateParticleNode(&node, 0.25f);
  EXPECT_TRUE(burst->IsOver());
  EXPECT_EQ(burst->GetMember(0), nullptr);
  BeginBlack();
  EXPECT_FALSE(DrawParticleNode(&node, nullptr));
  UpdateParticleNode(&node, 0.25f); // an ended burst stays ended
  EXPECT_TRUE(burst->IsOver());
  // No pixels are read in this test, so the scene opened by BeginBlack is closed by hand.
  m_Renderer->EndScene();
}

TEST_F(RIBBON_EMITTERS_TEST, RibbonStartsRandomAndWindsWithinItsRadius)
{
  SeedRand(11);
  RIBBON_EMITTER ribbon;
  ASSERT_TRUE(ribbon.Initialise());
  ASSERT_TRUE(ribbon.HasRibbonBuffers());
  VECTOR3 p, q;
  for (int k = 0; k < RIBBON_POINT_COUNT; k += 37)
  {
    ASSERT_TRUE(ribbon.GetRibbonPoint(k, p));
    // The points are held twice over: point k and point k + RIBBON_POINT_COUNT must be equal, so a
    // change to one copy has to reach the other.
    ASSERT_TRUE(ribbon.GetRibbonPoint(k + RIBBON_POINT_COUNT, q));
    EXPECT_EQ(p, q) << k;
    EXPECT_LE(std::fabs(p.x), 1.0f);
  }

  // The glow is the shaped colour: dark at the edges, near full in the middle.
  TEXTURE* glow = ribbon.GetGlowTexture();
  ASSERT_NE(glow, nullptr);
  EXPECT_EQ(ReadTexel(glow, 0, 20), 0u);
  EXPECT_EQ(ReadTexel(glow, 20, 63) & 0xFFFFFF00u, 0u); // sin(pi) is a hair above 0
  const uint32_t middle = ReadTexel(glow, 31, 32);
  // The shade is the smaller of the two axes' sines, and each channel is cut down to a whole
  // number. Here s is about 0.9997, so 0xFF becomes 254 and 0xE0 becomes 223.
  const float s = std::min(std::sin(31 * 0.0498665f), std::sin(32 * 0.0498665f));
  for (int b = 0; b < 4; ++b)
    EXPECT_EQ(int((middle >> (8 * b)) & 0xFF), int(s * float((0xE0FFF4DFu >> (8 * b)) & 0xFF))) << b;

  // Radius 0 makes the ribbon collapse almost to a point, the case where the check for finite
  // coordinates matters most.
  for (float radius : {0.5f, 0.0f})
  {
    ribbon.SetRadius(radius);
    for (int frame = 0; frame < 5; ++frame)
      ribbon.Update(0.016f);
    // Point k lies at E x k x 0.0025 with E within 0.001 of the radius; one
    // point a frame may be stretched by 1.1.
    int stretched = 0;
    for (int k = 0; k < RIBBON_POINT_COUNT; ++k)
    {
      ASSERT_TRUE(ribbon.GetRibbonPoint(k, p));
      ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << k;
      const float length = p.Length();
      // At radius 0.5, point 400 may lie at most 0.501 x 400 x 0.0025 = 0.501 from the centre, or
      // 1.1 times that if stretched. Point 0 gets a limit of 0, so it must sit exactly on the
      // centre.
      const float limit = (radius + 0.001f) * float(k) * 0.0025f;
      ASSERT_LE(length, limit * 1.1f + 1e-5f) << radius << " " << k;
      stretched += length > limit + 1e-5f ? 1 : 0;
    }
    // Five frames have run, yet at most one point may be over its limit, so stretches must not
    // pile up from frame to frame.
    EXPECT_LE(stretched, 1) << radius;
    ASSERT_TRUE(ribbon.GetRibbonPoint(0, p));
    EXPECT_EQ(p.Length(), 0.0f);
  }
}

TEST_F(RIBBON_EMITTERS_TEST, RibbonAndFunnelLightPixelsAndLeaveStatesAsFound)
{
  PARTICLE_EFFECT ribbon(0);
  MATRIX identity;
  ribbon.UpdateWorldTransform(identity, VECTOR3(1, 1, 1));
  ASSERT_NE(dynamic_cast<RIBBON_EMITTER*>(ribbon.GetEmitter()), nullptr);
  UpdateParticleNode(&ribbon, 0.016f);

  IDirect3DDevice9* device = m_Renderer->GetDevice();
  BeginBlack();
  // An unusual ambient colour, so that finding it again after the draw shows it was put back and
  // not merely reset to a default.
  m_Renderer->SetCachedRenderState(D3DRS_AMBIENT, 0xFF102030);
  EXPECT_TRUE(m_Renderer->DrawNodeTree(&ribbon, DRAW_CHILDREN));
  DWORD zWrite = 0, cull = 0, ambient = 0;
  device->GetRenderState(D3DRS_ZWRITEENABLE, &zWrite);
  device->GetRenderState(D3DRS_CULLMODE, &cull);
  device->GetRenderState(D3DRS_AMBIENT, &ambient);
  std::vector<uint32_t> pixels = EndAndRead();
  EXPECT_EQ(zWrite, 1u);
  EXPECT_EQ(cull, DWORD(D3DCULL_CCW));
  EXPECT_EQ(ambient, 0xFF102030u);
  EXPECT_TRUE(NoTextureBound(device));
  // More than 400 of the 6400 pixels in the middle square must be lit, while two opposite corners
  // stay black, so a ribbon drawn across the entire frame would fail too.
  const int centre = CountLit(pixels, 120, 80, 200, 160);
  EXPECT_GT(centre, 400);
  EXPECT_EQ(CountLit(pixels, 0, 0, 40, 40), 0);
  EXPECT_EQ(CountLit(pixels, 280, 200, 320, 240), 0);

  // A burst draws each member where it has flown.
  PARTICLE_EFFECT burst(2);
  burst.UpdateWorldTransform(identity, VECTOR3(1, 1, 1));
  UpdateParticleNode(&burst, 0.016f);
  BeginBlack();
  EXPECT_TRUE(m_Renderer->DrawNodeTree(&burst, DRAW_CHILDREN));
  EXPECT_GT(CountLit(EndAndRead(), 0, 0, WIDTH, HEIGHT), 100);

  // A funnel at full colour over a few animations of its smoke.
  PARTICLE_EFFECT funnel(7);
  funnel.SetPosition(VECTOR3(0, -1, 0));
  funnel.UpdateWorldTransform(identity, VECTOR3(1, 1, 1));
  FUNNEL_EMITTER* emitter = dynamic_cast<FUNNEL_EMITTER*>(funnel.GetEmitter());
  ASSERT_NE(emitter, nullptr);
  const uint32_t t0 = timeGetTime() + 2000000u;
  // Steps of 70 ms exceed the 66 ms limit, so each pass can animate the smoke again.
  for (int i = 0; i < 40; ++i)
    emitter->UpdateAt(t0 + uint32_t(i) * 70u);
  // Set after the loop, because forty updates raise each colour byte by no more than 40 of 255 and
  // would leave the funnel dim.
  emitter->SetColour(0xFFFFFFFF);
  BeginBlack();
  EXPECT_TRUE(m_Renderer->DrawNodeTree(&funnel, DRAW_CHILDREN));
  EXPECT_TRUE(NoTextureBound(device));
  device->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, DWORD(D3DCULL_CCW));
  EXPECT_GT(CountLit(EndAndRead(), 0, 0, WIDTH, HEIGHT), 100);
}

// Drawing steps a ribbon; a frame drawn again with its effects held (a
// screenshot of the frame) leaves the ribbon where it was.
TEST_F(RIBBON_EMITTERS_TEST, AFrameDrawnAgainWithEffectsHeldLeavesTheRibbonAsItWas)
{
  PARTICLE_EFFECT ribbon(0);
  MATRIX identity;
  ribbon.UpdateWorldTransform(identity, VECTOR3(1, 1, 1));
  // Draws one frame and returns the ribbon's points after it. Nothing here updates the node, so
  // any movement comes from drawing. The hold is lifted again before returning, so it covers that
  // one frame only.
  const auto drawn = [&](bool held) {
    m_Renderer->HoldDrawnEffects(held);
    BeginBlack(0.016f);
    EXPECT_TRUE(m_Renderer->DrawNodeTree(&ribbon, DRAW_CHILDREN));
    EndAndRead();
    m_Renderer->HoldDrawnEffects(false);
    std::vector<VECTOR3> points(RIBBON_POINT_COUNT);
    for (int k = 0; k < RIBBON_POINT_COUNT; ++k)
      EXPECT_TRUE(static_cast<RIBBON_EMITTER*>(ribbon.GetEmitter())->GetRibbonPoint(k, points[size_t(k)]));
    return points;
  };
  // The order matters: the held frame must match the free one before it, and the last free frame
  // must differ, which shows that the match was not just a ribbon that never moves.
  const std::vector<VECTOR3> first = drawn(false);
  EXPECT_EQ(drawn(true), first);
  EXPECT_NE(drawn(false), first);
}
