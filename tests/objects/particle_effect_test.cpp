/*
 * Checks how particle nodes and their sprite emitters bear, move, colour and draw particles. The
 * first group needs no device: it makes nodes directly, drives an emitter by hand through
 * SpawnParticles, MoveParticles or Prewarm, and reads its ring of 512 slots back. The second group
 * runs on the headless renderer, where a frame goes from BeginBlack through the draw to EndAndRead
 * and the lit pixels are counted. Several expected numbers rest on the emitter's default velocity,
 * damping and gravity, so a changed default fails here.
 */
#include "core/file_reader.h" // first: the device types expect the file reader declared

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/random.h"
#include "objects/particle_effect.h"
#include "platform/graphics/d3d9.h"
#include "render/node_drawing.h"
#include "render/renderer.h"
#include "scene/mesh_cache.h"
#include "scene/mesh_copy_stream.h"
#include "scene/object_file.h"
#include "tests/objects/particle_drawing_test.h"
#include "tests/support/back_buffer.h"
#include "tests/support/temp_folder.h"

namespace
{

// Births at 1/256 s are exact in binary, so batch sizes come out exactly.
constexpr float TICK = 1.0f / 256.0f;

// One byte of a packed ARGB colour: shift 24 gives alpha, 16 red, 8 green and 0 blue.
int Channel(uint32_t argb, int shift)
{
  return int((argb >> shift) & 0xFF);
}

// A still sprite emitter: no spread, no gravity, no damping.
void MakeStill(POINT_SPRITE_EMITTER& emitter)
{
  emitter.m_VelocitySpread = VECTOR3(0, 0, 0);
  emitter.m_BaseVelocity = VECTOR3(0, 0, 0);
  emitter.m_Gravity = 0.0f;
  emitter.m_Damping = 0.0f;
}

} // namespace

TEST(PARTICLE_EFFECT, DefaultColourTableRunsFromGreyToWhiteYellow)
{
  PARTICLE_EFFECT node;
  POINT_SPRITE_EMITTER emitter(&node);
  emitter.BuildColourTable();
  EXPECT_EQ(emitter.GetColour(0), 0x007F7F7Fu);
  EXPECT_EQ(emitter.GetColour(511), 0x3FFFFFFEu); // (63, 255, 255, 254)
  // The channels climb at different rates: red first reaches 255 at entry 74, green at entry 171,
  // and blue stops at 254 in the last entry, which leaves the faint yellow.
  EXPECT_EQ(Channel(emitter.GetColour(73), 16), 254);
  EXPECT_EQ(Channel(emitter.GetColour(74), 16), 255);
  EXPECT_LT(Channel(emitter.GetColour(170), 8), 255);
  EXPECT_EQ(Channel(emitter.GetColour(171), 8), 255);
  for (int i = 0; i < PARTICLE_RING_SIZE; ++i)
    ASSERT_LT(Channel(emitter.GetColour(i), 0), 255) << i;
}

TEST(PARTICLE_EFFECT, DirectionTableIsTheZeroSeedTableAndLeavesTheSharedSequenceAlone)
{
  SeedRand(7);
  // The first number after seed 7 is noted, then the seed is set again. If fetching the table drew
  // from the shared sequence or left it reseeded, the next Rand would give another number.
  const int expectedFirst = Rand();
  SeedRand(7);
  const VECTOR3* table = GetRandomDirectionTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(Rand(), expectedFirst);

  // Rebuilds the table by hand: each entry takes six draws, two for each axis, and is scaled to
  // length 1. One draw more or less per entry would put all later entries out of step.
  SeedRand(0);
  for (int i = 0; i < PARTICLE_DIRECTION_COUNT; ++i)
  {
    const int x = Rand() - Rand();
    const int y = Rand() - Rand();
    const int z = Rand() - Rand();
    const float length = std::sqrt(float(x) * float(x) + float(y) * float(y) + float(z) * float(z));
    ASSERT_NEAR(table[i].x, float(x) / length, 1e-6f) << i;
    ASSERT_NEAR(table[i].y, float(y) / length, 1e-6f) << i;
    ASSERT_NEAR(table[i].z, float(z) / length, 1e-6f) << i;
  }
}

TEST(PARTICLE_EFFECT, RingFillsWrapsAndCapsBirths)
{
  ASSERT_NE(GetRandomDirectionTable(), nullptr);
  PARTICLE_EFFECT node;
  POINT_SPRITE_EMITTER emitter(&node);
  emitter.m_SpawnInterval = TICK;

  // 510 births fill slots 0 to 509, so the next slot is 510 and the ring is not yet full.
  emitter.SpawnParticles(510 * TICK);
  EXPECT_EQ(emitter.GetNextSlot(), 510);
  EXPECT_EQ(emitter.GetLiveCount(), 510);

  // A batch passing slot 511 continues at slot 0.
  emitter.SpawnParticles(5 * TICK);
  // The five births take slots 510, 511, 0, 1 and 2. The live count stops at the ring's size, 512,
  // although 515 were born.
  EXPECT_EQ(emitter.GetNextSlot(), 3);
  EXPECT_EQ(emitter.GetLiveCount(), 512);

  // Longer than 512 intervals: 512 births at most, the whole ring once.
  emitter.SpawnParticles(1000 * TICK);
  // A full round of 512 births from slot 3 ends at slot 3 again.
  EXPECT_EQ(emitter.GetNextSlot(), 3);
  EXPECT_EQ(emitter.GetLiveCount(), 512);

  // Filling slot 511 exactly leaves the next slot at 512; the next birth goes to 0.
  POINT_SPRITE_EMITTER exact(&node);
  exact.m_SpawnInterval = TICK;
  exact.SpawnParticles(512 * TICK);
  EXPECT_EQ(exact.GetNextSlot(), 512);
  exact.SpawnParticles(TICK);
  EXPECT_EQ(exact.GetNextSlot(), 1);
  EXPECT_EQ(exact.GetLiveCount(), 512);
}

TEST(PARTICLE_EFFECT, BirthAndMotionFollowVelocityDampingAndGravity)
{
  ASSERT_NE(GetRandomDirectionTable(), nullptr);
  PARTICLE_EFFECT node;
  node.SetPosition(VECTOR3(1, 2, 3));
  POINT_SPRITE_EMITTER emitter(&node);
  emitter.m_SpawnInterval = TICK;
  emitter.m_VelocitySpread = VECTOR3(0, 0, 0);
  emitter.m_BaseVelocity = VECTOR3(1, 2, 0);
  emitter.SpawnParticles(TICK);
  ASSERT_EQ(emitter.GetLiveCount(), 1);
  EXPECT_FLOAT_EQ(emitter.GetParticlePosition(0).y, 2.0f);

  // Position moves by the old velocity; then k = 1 + 0.5 x -2 = 0.
  emitter.MoveParticles(0.5f);
  // In half a second at velocity (1, 2) the particle goes from (1, 2) to (1.5, 3). The factor k =
  // 0 then wipes out the old velocity, and gravity adds -2 x 0.5 = -1 to y. Gravity has to come
  // after damping: the other way round, y would end at 0.
  EXPECT_FLOAT_EQ(emitter.GetParticlePosition(0).x, 1.5f);
  EXPECT_FLOAT_EQ(emitter.GetParticlePosition(0).y, 3.0f);
  EXPECT_FLOAT_EQ(emitter.GetParticleVelocity(0).x, 0.0f);
  EXPECT_FLOAT_EQ(emitter.GetParticleVelocity(0).y, -1.0f);

  // A spawn interval of 0 stops births; the particle keeps moving.
  emitter.m_SpawnInterval = 0.0f;
  emitter.SpawnParticles(10.0f);
  emitter.MoveParticles(0.5f);
  EXPECT_EQ(emitter.GetLiveCount(), 1);
  EXPECT_EQ(emitter.GetNextSlot(), 1);
  // The velocity of -1 left by the first move acts for half a second: 3 - 0.5 = 2.5.
  EXPECT_FLOAT_EQ(emitter.GetParticlePosition(0).y, 2.5f);

  // Broken frame times and prewarm times leave every particle finite.
  emitter.m_SpawnInterval = TICK;
  for (float bad : {std::nanf(""), INFINITY, -1.0f})
    emitter.Update(bad);
  emitter.SpawnParticles(std::nanf(""));
  emitter.SpawnParticles(TICK);
  // The slot was 1 before the broken times, and only the one good TICK moves it on. So NaN,
  // infinity and a negative time bear no particles, and they do not spoil the births that follow.
  EXPECT_EQ(emitter.GetNextSlot(), 2);
  emitter.Prewarm(1e30f);
  emitter.Prewarm(-3.0f);
  for (int i = 0; i < emitter.GetLiveCount(); ++i)
    ASSERT_TRUE(std::isfinite(emitter.GetParticlePosition(i).y)) << i;
}

TEST(PARTICLE_EFFECT, PrewarmLaysOutAgesFromFiveSecondsDownToOneHundredth)
{
  const VECTOR3* directions = GetRandomDirectionTable();
  ASSERT_NE(directions, nullptr);
  PARTICLE_EFFECT node;
  node.SetPosition(VECTOR3(1, 2, 3));
  POINT_SPRITE_EMITTER emitter(&node);
  emitter.m_VelocitySpread = VECTOR3(1, 0, 0);
  emitter.m_SpawnExtent = VECTOR3(0, 0, 0.5f);
  emitter.Prewarm(0.0f);
  EXPECT_EQ(emitter.GetLiveCount(), 512);
  for (int k : {0, 1, 255, 511})
  {
    // Slot 0 is the oldest at 5.12 s and slot 511 the youngest at 0.01 s. For slot 0 the height is
    // 2 + 3 x 5.12 - 5.12 x 5.12 = -8.8544. Damping has no part in this formula, unlike in
    // MoveParticles. The slot's one direction serves both the velocity spread (x) and the spawn
    // extent (z).
    const float age = float(512 - k) * 0.01f;
    const VECTOR3& d = directions[k];
    const VECTOR3& p = emitter.GetParticlePosition(k);
    EXPECT_NEAR(p.x, 1.0f + d.x * age, 1e-4f) << k;
    EXPECT_NEAR(p.y, 2.0f + 3.0f * age - age * age, 1e-3f) << k; // half of gravity -2
    EXPECT_NEAR(p.z, 3.0f + d.z * 0.5f, 1e-5f) << k;
    // Prewarm leaves the y velocity at 0 rather than at the speed the formula would have reached
    // by that age.
    EXPECT_EQ(emitter.GetParticleVelocity(k).y, 0.0f);
  }
  // Five seconds and a bit later the directions start one round on, at the same index.
  emitter.Prewarm(5.12f + 0.005f);
  // 5.125 s is 512 steps of 0.01 s plus half a step. The whole steps bring slot 0 back to
  // direction 0, and the half step shows as extra age.
  EXPECT_NEAR(emitter.GetParticlePosition(0).x, 1.0f + directions[0].x * (5.12f + 0.005f), 1e-3f);
}

TEST(PARTICLE_EFFECT, TypeTableGivesKindsAndEmitters)
{
  struct CASE
  {
    int m_Type;
    uint32_t m_Kind;
    bool m_Sprites;
  };
  // Types 4 and 9 share kind 0x201 with 10 and 11 but have no sprite emitter, so the kind alone
  // does not tell whether GetSpriteEmitter gives one. The out-of-range types -1 and 13 get kind
  // 0x20, like 12, while GetType still returns the number they were made with.
  const CASE cases[] = {{0, 0x602, false},  {3, 0x602, false},    {4, 0x201, false}, {6, 0x8202, false},
                        {9, 0x201, false},  {10, 0x201, true},    {11, 0x201, true}, {12, 0x20, false},
                        {-1, 0x20, false},  {13, 0x20, false}};
  for (const CASE& c : cases)
  {
    PARTICLE_EFFECT node(c.m_Type);
    EXPECT_EQ(node.GetType(), c.m_Type);
    EXPECT_EQ(node.GetKind(), c.m_Kind) << c.m_Type;
    EXPECT_EQ(node.GetSpriteEmitter() != nullptr, c.m_Sprites) << c.m_Type;
    if (c.m_Kind == 0x20)
    {
      // There is no renderer in this test, so only nodes of kind 0x20 are drawn with null; they
      // must be refused.
      EXPECT_FALSE(DrawParticleNode(&node, nullptr)) << c.m_Type;
    }
  }
  PARTICLE_EFFECT empty;
  EXPECT_EQ(empty.GetType(), PARTICLE_TYPE_EMPTY);
  EXPECT_EQ(empty.GetKind(), 0x20u);
  EXPECT_EQ(empty.GetEmitter(), nullptr);
  // Only a ribbon answers a segment itself; a sprite node only asks its children.
  PARTICLE_EFFECT sprites(PARTICLE_TYPE_POINT_SPRITES);
  VECTOR3 end(0, 0, 10);
  float distance = 1e30f;
  // The segment runs straight through the node's origin, and still there is no hit and the
  // caller's distance stays as it was.
  EXPECT_EQ(sprites.IntersectSegment(VECTOR3(0, 0, -10), end, distance, RAY_BOTH_SIDES, nullptr), 0);
  EXPECT_EQ(distance, 1e30f);
}

// ---- on the headless device ----

class PARTICLE_DRAWING_TEST : public PARTICLE_DEVICE_TEST
{
protected:
  void SetUp() override
  {
    PARTICLE_DEVICE_TEST::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be asked for again
    // before the renderer is used.
    if (IsSkipped())
      return;
    m_White = m_Renderer->CreateNamedTexture("particle white", TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8,
                                             D3DPOOL_MANAGED, 0, 8, 8, 0);
    ASSERT_NE(m_White, nullptr);
    m_White->FillColour(1, 1, 1, 1);
  }

  void TearDown() override
  {
    // The emitters point at m_White, so the nodes go before the texture is released, and both go
    // before the base teardown. m_White is null when SetUp was skipped.
    m_Nodes.clear();
    if (m_White)
      m_Renderer->ReleaseTexture(m_White);
    PARTICLE_DEVICE_TEST::TearDown();
  }

  // A sprite node with opaque white particles drawn without blending.
  PARTICLE_EFFECT* AddWhiteEmitter(const VECTOR3& position)
  {
    // m_Nodes owns the node; the returned pointer holds until the node is popped or the test ends.
    m_Nodes.push_back(std::make_unique<PARTICLE_EFFECT>(PARTICLE_TYPE_POINT_SPRITES));
    PARTICLE_EFFECT* node = m_Nodes.back().get();
    node->SetPosition(position);
    POINT_SPRITE_EMITTER* emitter = node->GetSpriteEmitter();
    EXPECT_TRUE(emitter && emitter->HasVertexBuffer());
    MakeStill(*emitter);
    for (int c = 0; c < 4; ++c)
      emitter->m_BirthColour[c] = emitter->m_DeathColour[c] = 1.0f;
    emitter->m_SourceBlend = D3DBLEND_ONE;
    emitter->m_DestBlend = D3DBLEND_ZERO;
    emitter->m_Texture = m_White;
    // The table has to be built again after the colours change. With birth and death both opaque
    // white, a particle's age has no effect on its brightness.
    emitter->BuildColourTable();
    return node;
  }

  TEXTURE* m_White = nullptr;
  std::vector<std::unique_ptr<PARTICLE_EFFECT>> m_Nodes;
};

TEST_F(PARTICLE_DRAWING_TEST, EmitterDrawnByTheRendererLightsPixelsAroundIt)
{
  PARTICLE_EFFECT* node = AddWhiteEmitter(VECTOR3(0, 0, 0));
  POINT_SPRITE_EMITTER* emitter = node->GetSpriteEmitter();
  emitter->m_SpawnInterval = TICK;
  emitter->m_SpawnExtent = VECTOR3(0.4f, 0.4f, 0.4f);

  // A frame of 40 ticks at one birth per tick gives the 40 live particles checked below, with no
  // Update call by the test.
  BeginBlack(40 * TICK); // the renderer hands the frame time to the emitter
  EXPECT_TRUE(m_Renderer->DrawNodeTree(node, DRAW_CHILDREN));
  const std::vector<uint32_t> pixels = EndAndRead();
  ASSERT_EQ(pixels.size(), size_t(WIDTH) * HEIGHT);
  EXPECT_EQ(emitter->GetLiveCount(), 40);
  EXPECT_GT(CountLit(pixels, 130, 90, 190, 150), 200);
  EXPECT_EQ(CountLit(pixels, 0, 0, 60, 60), 0);
  EXPECT_EQ(CountLit(pixels, 260, 180, 320, 240), 0);
}

TEST_F(PARTICLE_DRAWING_TEST, SpritesShrinkWithDistanceAndALaterPlainPointIsNoSprite)
{
  auto litAt = [&](float z) {
    PARTICLE_EFFECT* node = AddWhiteEmitter(VECTOR3(0, 0, z));
    POINT_SPRITE_EMITTER* emitter = node->GetSpriteEmitter();
    emitter->m_SpawnInterval = TICK;
    emitter->Update(TICK); // one particle at the node
    BeginBlack(0.0f);
    // Render is called directly here, not through DrawNodeTree, so the test must set the node's
    // world transform itself.
    m_Renderer->SetWorldTransformFromNode(node);
    EXPECT_TRUE(emitter->Render());
    const int lit = CountLit(EndAndRead(), 0, 0, WIDTH, HEIGHT);
    m_Nodes.pop_back();
    return lit;
  };
  const int near = litAt(0.0f);  // 5 m away
  const int far = litAt(5.0f);   // 10 m away
  EXPECT_GT(near, 40);
  EXPECT_GT(far, 4);
  // At twice the distance a sprite half as wide and half as high covers about a quarter of the
  // pixels. Asking for a factor of 2 leaves room for rounding to whole pixels.
  EXPECT_GT(near, far * 2);

  // After the sprites the device's point states are back to plain points.
  IDirect3DDevice9* device = m_Renderer->GetDevice();
  // Both start at 1, so a query that fails to write its value cannot pass for a state that is off.
  DWORD sprite = 1, scale = 1;
  device->GetRenderState(D3DRS_POINTSPRITEENABLE, &sprite);
  device->GetRenderState(D3DRS_POINTSCALEENABLE, &scale);
  EXPECT_EQ(sprite, 0u);
  EXPECT_EQ(scale, 0u);

  struct VERTEX
  {
    float x, y, z;
    uint32_t colour;
  };
  const VERTEX point{0, 0, 0, 0xFFFFFFFF};
  BeginBlack(0.0f);
  // This node only lends its transform at the origin; its emitter is not drawn.
  m_Renderer->SetWorldTransformFromNode(AddWhiteEmitter(VECTOR3(0, 0, 0)));
  m_Renderer->SetTexture(nullptr, 0);
  m_Renderer->SetFVF(POINT_SPRITE_EMITTER::VERTEX_FVF);
  // With no texture and the diffuse colour selected, the pixel takes the vertex's white as it is.
  m_Renderer->SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE);
  device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point);
  const int plain = CountLit(EndAndRead(), 0, 0, WIDTH, HEIGHT);
  EXPECT_GE(plain, 1);
  // A plain point covers about one pixel. Leftover sprite scaling would show as a far larger
  // patch, as the more than 40 pixels of the near sprite do.
  EXPECT_LE(plain, 4);
}

TEST_F(PARTICLE_DRAWING_TEST, ObjectFileCloudRedrawsTheSameAfterALostDevice)
{
  // Written by the system's own writer from a node, read back through the reader.
  TEMP_FOLDER folder;
  const std::string path = (folder.Path() / "cloud.obj").string();
  {
    PARTICLE_EFFECT saved(PARTICLE_TYPE_STATIC_POINT_SPRITES);
    saved.SetName("Steam");
    ASSERT_TRUE(SaveObjectFileAt(&saved, path.c_str()));
  }
  const std::string bytes = folder.ReadFile("cloud.obj");
  MESH_COPY_STREAM source("cloud");
  source.AddFile("cloud.obj", bytes.data(), bytes.size());
  std::unique_ptr<SCENE_NODE> loaded(LoadObjectFile("cloud.obj", &source, nullptr));
  ASSERT_NE(loaded, nullptr);
  auto* cloud = dynamic_cast<PARTICLE_EFFECT*>(loaded.get());
  ASSERT_NE(cloud, nullptr);
  // The type written is not restored: the loaded node reports the empty type, and its kind and the
  // class of its emitter show what it is.
  EXPECT_EQ(cloud->GetType(), PARTICLE_TYPE_EMPTY);
  EXPECT_EQ(cloud->GetKind(), 0x201u);
  POINT_SPRITE_EMITTER* emitter = cloud->GetSpriteEmitter();
  ASSERT_NE(emitter, nullptr);
  EXPECT_NE(dynamic_cast<STATIC_POINT_SPRITE_EMITTER*>(emitter), nullptr);
  EXPECT_EQ(emitter->GetLiveCount(), 512);
  EXPECT_NE(emitter->m_Texture, nullptr); // smoke2.tga, or the renderer's stand-in
  // With the white texture the picture does not depend on which texture the load found.
  emitter->m_Texture = m_White;

  auto draw = [&] {
    // Each draw passes 0.1 s, yet the two pictures must be equal, so the static cloud may not
    // change with time.
    BeginBlack(0.1f);
    EXPECT_TRUE(m_Renderer->DrawNodeTree(cloud, DRAW_CHILDREN));
    return EndAndRead();
  };
  const std::vector<uint32_t> before = draw();
  // Without this, two black frames would compare equal and the test would pass with nothing drawn.
  ASSERT_GT(CountLit(before, 0, 0, WIDTH, HEIGHT), 100);

  ASSERT_TRUE(m_Renderer->ResetDevice(nullptr));
  EXPECT_TRUE(emitter->HasVertexBuffer());
  // A reset brings back the default projection; a frame sets its camera again.
  ASSERT_TRUE(m_Renderer->SetCameraView(VECTOR3(0, 0, -5), MATRIX(), false, 1.0f, 1.0f));
  const std::vector<uint32_t> after = draw();
  EXPECT_TRUE(before == after);
  // The node goes before the shared mesh cache is reset; left to the end of the scope, it would
  // outlive that reset.
  loaded.reset();
  ResetSharedMeshCache();
}
