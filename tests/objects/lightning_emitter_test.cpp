#include "core/file_reader.h" // first: the device types expect the file reader declared

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/matrix.h"
#include "core/random.h"
#include "objects/lightning_emitter.h"
#include "objects/particle_effect.h"
#include "platform/graphics/d3d9.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "tests/render/render_test_fixture.h"
#include "tests/support/back_buffer.h"
#include "tests/support/test_timer.h"
#include "tests/world/world_entry_fixture.h"
#include "world/world.h"

namespace
{

constexpr int GLOW = LIGHTNING_GLOW_SIZE;

std::vector<uint32_t> MakeGlow(int seed)
{
  std::vector<uint32_t> texels(size_t(GLOW) * GLOW, 0xDEADBEEFu);
  SeedRand(seed);
  FillLightningGlow(texels.data(), GLOW);
  return texels;
}

uint32_t BaseGlow(int row)
{
  const int j = row < GLOW / 2 ? row : GLOW - 1 - row;
  return uint32_t(std::trunc(std::pow(255.0, double(j) / 127.0))) * 0x01010101u;
}

// Distance of p from the line through a and b.
float DistanceFromLine(const VECTOR3& p, const VECTOR3& a, const VECTOR3& b)
{
  const VECTOR3 d = b - a;
  const float t = ((p - a).x * d.x + (p - a).y * d.y + (p - a).z * d.z) / d.LengthSquared();
  return (p - (a + d * t)).Length();
}

} // namespace

TEST(LIGHTNING_EMITTER, GlowRowsRiseFromOneAtTheEdgesTo255InTheMiddle)
{
  // 255 to the power j / 127, truncated.
  EXPECT_EQ(BaseGlow(0), 0x01010101u);
  EXPECT_EQ(BaseGlow(1), 0x01010101u);
  EXPECT_EQ(BaseGlow(64), 0x10101010u); // 255^(64/127) = 16.3
  EXPECT_EQ(BaseGlow(126), 0xF4F4F4F4u);
  EXPECT_EQ(BaseGlow(127), 0xFFFFFFFFu);

  const std::vector<uint32_t> glow = MakeGlow(11);
  int streaked = 0;
  for (int row = 0; row < GLOW; ++row)
    for (int column = 0; column < GLOW; ++column)
    {
      const uint32_t texel = glow[size_t(row) * GLOW + size_t(column)];
      if (texel == BaseGlow(row))
        continue;
      ++streaked;
      // Streaks start at row 128 of column 0 and move at most a row a column;
      // the full-white middle rows are never added to.
      ASSERT_GE(column, 1) << row;
      ASSERT_LE(std::abs(row - 128), column) << row << "," << column;
      ASSERT_NE(row, 127);
      ASSERT_NE(row, 128);
    }
  EXPECT_GT(streaked, 1000);
  for (int column = 0; column < GLOW; ++column)
  {
    EXPECT_EQ(glow[size_t(column)], 0x01010101u);
    EXPECT_EQ(glow[size_t(255) * GLOW + size_t(column)], 0x01010101u);
  }

  // The streaks come from the shared generator: the same seed gives the same
  // texture, another seed another one.
  EXPECT_EQ(MakeGlow(11), glow);
  EXPECT_NE(MakeGlow(12), glow);
}

TEST(LIGHTNING_EMITTER, HalfWidthsOfTargetedAndFreeBolts)
{
  LIGHTNING_EMITTER bolt(VECTOR3(1, 2, 3));
  EXPECT_EQ(bolt.m_Origin, VECTOR3(1, 2, 3));
  EXPECT_EQ(bolt.m_Colour, 0x010204FFu);
  EXPECT_FLOAT_EQ(bolt.m_Width, 0.5f);
  EXPECT_FLOAT_EQ(bolt.m_Jitter, 0.15f);
  EXPECT_EQ(bolt.m_Restrike, 1);
  EXPECT_EQ(bolt.m_HasTarget, 0);
  EXPECT_FLOAT_EQ(bolt.GetRadius(), 1.0f);

  struct CASE
  {
    int pair;
    float freeWidth;
  } cases[] = {{0, 0.5f}, {18, 0.25f}, {35, 0.5f / 36.0f}};
  bolt.m_Width = 0.8f;
  for (const CASE& c : cases)
  {
    bolt.m_HasTarget = 0;
    EXPECT_FLOAT_EQ(bolt.GetHalfWidth(c.pair), c.freeWidth) << c.pair;
    bolt.m_HasTarget = 1;
    EXPECT_FLOAT_EQ(bolt.GetHalfWidth(c.pair), 0.8f) << c.pair;
  }
}

TEST(LIGHTNING_EMITTER, NodesOfTheLightningTypesGetTheirEmitters)
{
  struct CASE
  {
    int type;
    int bolts; // 0: a single bolt
    uint32_t colour;
    float width, jitter;
  } cases[] = {{4, 0, 0x010204FF, 0.5f, 0.15f},
               {8, 0, 0xFF000000, 0.5f, 0.15f},
               {5, 6, 0x010204FF, 0.5f, 0.15f},
               {9, 4, 0xFF8080FF, 1.0f, 0.75f}};
  for (const CASE& c : cases)
  {
    PARTICLE_EFFECT node(c.type);
    EXPECT_EQ(node.GetKind(), PARTICLE_KIND_LIGHTNING);
    auto* bolt = dynamic_cast<LIGHTNING_EMITTER*>(node.GetEmitter());
    ASSERT_NE(bolt, nullptr) << c.type;
    auto* bundle = dynamic_cast<LIGHTNING_BUNDLE_EMITTER*>(bolt);
    EXPECT_EQ(bundle ? bundle->GetBoltCount() : 0, c.bolts) << c.type;
    EXPECT_EQ(bolt->m_Colour, c.colour) << c.type;
    EXPECT_FLOAT_EQ(bolt->m_Width, c.width) << c.type;
    EXPECT_FLOAT_EQ(bolt->m_Jitter, c.jitter) << c.type;
    if (bundle)
      for (int i = 0; i < bundle->GetBoltCount(); ++i)
        EXPECT_NE(bundle->GetBolt(i)->GetPoints(), nullptr);
    else
      EXPECT_NE(bolt->GetPoints(), nullptr);
  }
}

// ---- bolts that need the glow texture (made on the headless device) ----

class LIGHTNING_TEST : public RENDERER_TEST
{
protected:
  void SetUp() override
  {
    RENDERER_TEST::SetUp();
    if (IsSkipped())
      return;
    SetCurrentWorld(nullptr);
  }
  void TearDown() override
  {
    SetCurrentWorld(nullptr);
    RENDERER_TEST::TearDown();
  }

  // A targeted bolt formed once, with its glow texture made.
  static void Form(LIGHTNING_EMITTER& bolt)
  {
    for (int i = 0; i < 3; ++i)
      bolt.Update(0.02f);
  }
};

TEST_F(LIGHTNING_TEST, GlowTextureIsMadeOnceFromTheSharedGenerator)
{
  EXPECT_EQ(GetLightningGlowTexture(false), nullptr);
  SeedRand(5);
  TEXTURE* glow = GetLightningGlowTexture(true);
  ASSERT_NE(glow, nullptr);
  EXPECT_EQ(glow->GetFormat(), D3DFMT_A8R8G8B8);
  EXPECT_EQ(glow->GetWidth(), 256u);
  EXPECT_EQ(GetLightningGlowTexture(true), glow);

  const std::vector<uint32_t> expected = MakeGlow(5);
  D3DLOCKED_RECT locked{};
  ASSERT_TRUE(glow->Lock(0, 0, nullptr, &locked));
  bool same = true;
  for (int row = 0; row < GLOW && same; ++row)
    same = std::memcmp(static_cast<const uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch),
                       &expected[size_t(row) * GLOW], GLOW * 4) == 0;
  glow->Unlock(0, 0);
  EXPECT_TRUE(same);
}

TEST_F(LIGHTNING_TEST, TargetedBoltRunsFromOriginToTargetAndRestrikeRemakesItsShape)
{
  SeedRand(3);
  LIGHTNING_EMITTER bolt(VECTOR3(0, 0, 0));
  ASSERT_TRUE(bolt.Initialise());
  bolt.m_HasTarget = 1;
  bolt.m_Target = VECTOR3(10, 0, 0);
  Form(bolt);
  ASSERT_EQ(bolt.GetPointCount(), LIGHTNING_POINT_COUNT);
  EXPECT_EQ(bolt.GetPoint(0), VECTOR3(0, 0, 0));
  EXPECT_EQ(bolt.GetPoint(35), VECTOR3(10, 0, 0));
  for (int i = 1; i < 35; ++i)
    EXPECT_LT(DistanceFromLine(bolt.GetPoint(i), VECTOR3(0, 0, 0), VECTOR3(10, 0, 0)), 1.2f) << i;

  // Restrike off: only the end follows the target; the body stays on the old line.
  bolt.m_Restrike = 0;
  bolt.m_Target = VECTOR3(0, 10, 0);
  bolt.Update(0.02f);
  EXPECT_EQ(bolt.GetPoint(35), VECTOR3(0, 10, 0));
  EXPECT_LT(DistanceFromLine(bolt.GetPoint(17), VECTOR3(0, 0, 0), VECTOR3(10, 0, 0)), 1.5f);

  // Restrike on: the shape starts afresh from two points toward the new target.
  bolt.m_Restrike = 1;
  bolt.m_Target = VECTOR3(0, 0, 10);
  bolt.Update(0.02f);
  ASSERT_EQ(bolt.GetPointCount(), LIGHTNING_POINT_COUNT);
  EXPECT_EQ(bolt.GetPoint(35), VECTOR3(0, 0, 10));
  for (int i = 1; i < 35; ++i)
    EXPECT_LT(DistanceFromLine(bolt.GetPoint(i), VECTOR3(0, 0, 0), VECTOR3(0, 0, 10)), 0.4f) << i;

  // A moved origin restarts the bolt there in the same update.
  bolt.m_Origin = VECTOR3(0, 5, 0);
  bolt.Update(0.02f);
  EXPECT_EQ(bolt.GetPoint(0), VECTOR3(0, 5, 0));
  EXPECT_EQ(bolt.GetPointCount(), LIGHTNING_POINT_COUNT);
}

TEST_F(LIGHTNING_TEST, RestrikeRemakesTheShapeAboutOneUpdateInThirtyTwo)
{
  for (int restrike : {1, 0})
  {
    SeedRand(17);
    LIGHTNING_EMITTER bolt(VECTOR3(0, 0, 0));
    ASSERT_TRUE(bolt.Initialise());
    bolt.m_HasTarget = 1;
    bolt.m_Target = VECTOR3(4, 0, 0);
    Form(bolt);
    bolt.m_Restrike = uint8_t(restrike);
    int remade = 0;
    constexpr int UPDATES = 3200;
    for (int i = 0; i < UPDATES; ++i)
    {
      // A marker far away survives unless the shape is laid out again.
      bolt.GetPoints()[17] = VECTOR3(0, 1000, 0);
      bolt.Update(0.02f);
      remade += bolt.GetPoint(17).y < 100.0f ? 1 : 0;
    }
    if (restrike)
    {
      EXPECT_GT(remade, 60);
      EXPECT_LT(remade, 140);
    }
    else
      EXPECT_EQ(remade, 0);
  }
}

TEST_F(LIGHTNING_TEST, BundleBoltZeroStrikesTheTargetAndWidthsFallOff)
{
  SeedRand(9);
  LIGHTNING_BUNDLE_EMITTER bundle(VECTOR3(0, 0, 0), 6);
  ASSERT_TRUE(bundle.Initialise());
  bundle.m_HasTarget = 1;
  bundle.m_Target = VECTOR3(0, 0, 6);
  bundle.m_Width = 0.6f;
  bundle.m_Colour = 0x202020FF;
  int otherTargeted = 0;
  for (int frame = 0; frame < 80; ++frame)
  {
    bundle.Update(0.02f);
    LIGHTNING_EMITTER* first = bundle.GetBolt(0);
    ASSERT_EQ(first->m_HasTarget, 1);
    ASSERT_EQ(first->m_Target, VECTOR3(0, 0, 6));
    for (int i = 1; i < 6; ++i)
    {
      otherTargeted += bundle.GetBolt(i)->m_HasTarget;
      EXPECT_NEAR((bundle.GetBolt(i)->m_Target - VECTOR3(0, 0, 6)).Length(), float(i), 1e-4f);
    }
  }
  // About one frame in eight for the other bolts.
  EXPECT_GT(otherTargeted, 20);
  EXPECT_LT(otherTargeted, 90);
  EXPECT_FLOAT_EQ(bundle.GetBolt(0)->m_Width, 0.6f);
  EXPECT_FLOAT_EQ(bundle.GetBolt(5)->m_Width, 0.1f);
  EXPECT_EQ(bundle.GetBolt(3)->m_Colour, 0x202020FFu);
  EXPECT_EQ(bundle.GetBolt(0)->GetPoint(35), VECTOR3(0, 0, 6));
}

TEST_F(LIGHTNING_TEST, FreeBoltFindsTheFloorByRayTestsAndStopsThere)
{
  std::unique_ptr<WORLD> world = LoadQueryTestWorld();
  ASSERT_TRUE(world);
  SetCurrentWorld(world.get());

  // Far above everything: no surface within 4 m, the bolt keeps one point.
  {
    LIGHTNING_EMITTER high(VECTOR3(-5, 50, -2.5f));
    ASSERT_TRUE(high.Initialise());
    for (int i = 0; i < 100; ++i)
      high.Update(0.02f);
    EXPECT_EQ(high.GetPointCount(), 1);
    EXPECT_FALSE(high.Render());
  }

  // The bolt's wander follows the clock: the clock steps with the frames,
  // from starts that include bolts which walk off the floor's edge and back
  // in beneath it.
  for (uint32_t start : {0u, 102000u, 143000u})
  {
    TEST_TIMER timer(start);
    SeedRand(23);
    LIGHTNING_EMITTER bolt(VECTOR3(-5, 0.3f, -2.5f));
    ASSERT_TRUE(bolt.Initialise());
    int drawn = 0;
    for (int frame = 0; frame < 200; ++frame, timer.Advance(20))
    {
      bolt.Update(0.02f);
      ASSERT_GE(bolt.GetPointCount(), 1);
      if (bolt.GetPointCount() != LIGHTNING_POINT_COUNT)
        continue;
      ++drawn;
      EXPECT_EQ(bolt.GetPoint(0), VECTOR3(-5, 0.3f, -2.5f));
      // No drawn bolt goes down through the floor; only its last segment,
      // the tip past the surface it struck, may. (Beneath the floor by way of
      // its edge is no crossing: the floor is seen from above only.)
      for (int i = 0; i + 2 < LIGHTNING_POINT_COUNT; ++i)
      {
        const VECTOR3& a = bolt.GetPoint(i);
        const VECTOR3& b = bolt.GetPoint(i + 1);
        if (a.y <= 1e-3f || b.y >= -1e-3f)
          continue;
        const VECTOR3 crossing = a + (b - a) * (a.y / (a.y - b.y));
        EXPECT_FALSE(crossing.x > -9.9f && crossing.x < -0.1f && crossing.z > -4.9f && crossing.z < 1.9f)
            << "start " << start << ", frame " << frame << ", segment " << i;
      }
    }
    EXPECT_GT(drawn, 10) << start;
  }
}

TEST_F(LIGHTNING_TEST, DrawnBoltLightsPixelsAlongItAndRestoresCulling)
{
  ASSERT_TRUE(m_Renderer->SetCameraView(VECTOR3(0, 0, -5), MATRIX(), false, 1.0f, 1.0f));
  LIGHTNING_EMITTER bolt(VECTOR3(-1.5f, 0, 0));
  ASSERT_TRUE(bolt.Initialise());
  bolt.m_HasTarget = 1;
  bolt.m_Target = VECTOR3(1.5f, 0, 0);
  bolt.m_Width = 0.1f;
  bolt.m_Colour = 0xFFFFFFFF;
  EXPECT_FALSE(bolt.Render()); // not formed yet
  Form(bolt);
  ASSERT_EQ(bolt.GetPointCount(), LIGHTNING_POINT_COUNT);

  m_Renderer->m_ClearColour = 0xFF000000;
  ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
  ASSERT_TRUE(m_Renderer->Clear(0));
  const D3DMATRIX identity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
  Device()->SetTransform(D3DTS_WORLD, &identity);
  EXPECT_TRUE(bolt.Render());
  DWORD cull = 0;
  Device()->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, DWORD(D3DCULL_CCW));
  IDirect3DBaseTexture9* bound = nullptr;
  Device()->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);
  if (bound)
    bound->Release();
  m_Renderer->EndScene();
  const std::vector<uint32_t> pixels = ReadBackBuffer();

  auto lit = [&](int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        count += (pixels[size_t(y) * WIDTH + size_t(x)] & 0xFFFFFF) != 0 ? 1 : 0;
    return count;
  };
  // Along the bolt across the middle, left, centre and right; nothing far off it.
  EXPECT_GT(lit(100, 110, 130, 130), 20);
  EXPECT_GT(lit(150, 110, 170, 130), 20);
  EXPECT_GT(lit(190, 110, 220, 130), 20);
  EXPECT_EQ(lit(0, 0, 320, 60), 0);
  EXPECT_EQ(lit(0, 180, 320, 240), 0);
}

TEST_F(LIGHTNING_TEST, OwnerEntryIsSkippedByTheBoltsRayTestsOnlyDuringTheUpdate)
{
  std::unique_ptr<WORLD> world = LoadQueryTestWorld();
  ASSERT_TRUE(world);
  SetCurrentWorld(world.get());
  // A slab over the floor under the origin, as the carrier's own shape.
  std::unique_ptr<SCENE_NODE> slab = MakeGroupNode();
  MakeMeshNode(MakeBoxMesh({-9.5f, 0.1f, -4.5f}, {-0.5f, 0.2f, 1.5f}), {}, slab.get());
  WORLD_ENTRY* entry = world->AddObject(slab.get(), 0, false);
  ASSERT_NE(entry, nullptr);
  UpdateTreeWorldTransforms(slab.get(), true);

  // The lowest point short of the tip of any drawn bolt over the slab.
  auto lowest = [](LIGHTNING_EMITTER& bolt, WORLD_ENTRY* owner) {
    float low = 1e9f;
    for (int frame = 0; frame < 300; ++frame)
    {
      bolt.Update(0.02f);
      EXPECT_FALSE(owner && owner->IsExcludedFromQueries());
      if (bolt.GetPointCount() != LIGHTNING_POINT_COUNT)
        continue;
      for (int i = 0; i + 1 < LIGHTNING_POINT_COUNT; ++i)
      {
        const VECTOR3& p = bolt.GetPoint(i);
        if (p.x > -9.4f && p.x < -0.6f && p.z > -4.4f && p.z < 1.4f)
          low = std::min(low, p.y);
      }
    }
    return low;
  };
  SeedRand(31);
  LIGHTNING_EMITTER blocked(VECTOR3(-5, 0.5f, -2.5f));
  ASSERT_TRUE(blocked.Initialise());
  const float onSlab = lowest(blocked, nullptr);
  EXPECT_GT(onSlab, 0.19f);
  EXPECT_LT(onSlab, 1e8f);

  SeedRand(31);
  LIGHTNING_EMITTER carried(VECTOR3(-5, 0.5f, -2.5f));
  ASSERT_TRUE(carried.Initialise());
  carried.m_OwnerEntry = entry;
  EXPECT_LT(lowest(carried, entry), 0.1f);

  // An entry the caller already excluded stays excluded.
  ASSERT_TRUE(entry->ExcludeFromQueries());
  carried.Update(0.02f);
  EXPECT_TRUE(entry->IsExcludedFromQueries());
  entry->IncludeInQueries();
  world->RemoveObject(slab.get());
}
