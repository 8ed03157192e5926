// Special effects loaded from game texts into a real world: the twelve fades
// as a table, the teleporter's ribbon, a smoke fading out, the lights, the
// explosion's replay, riding on a moving prop, unknown types, the files a
// packaged game needs and a save and reload.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_reader.h"
#include "core/pointer_array.h"
#include "game/choice_lists.h"
#include "game/dataset.h"
#include "game/game.h"
#include "objects/lightning_emitter.h"
#include "objects/particle_effect.h"
#include "objects/prop.h"
#include "objects/ribbon_emitters.h"
#include "objects/special_effect.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/game_test_support.h"
#include "tests/objects/object_game_test.h"
#include "tests/objects/object_test_support.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{

TEST_DATASET_WORLD* MakeEffectFixture()
{
  return new TEST_DATASET_WORLD("varnel_effects", [](const std::filesystem::path& root) {
    WriteTestText(root / GetPaletteKindFolder(PALETTE_EFFECT) / "fx.effect", "Name=Effect\r\nObject=effect.obj\r\n");
    // An entry naming no object file: the effect is made from "State" alone.
    WriteTestText(root / GetPaletteKindFolder(PALETTE_EFFECT) / "plain.effect", "Name=Plain\r\nObject=\r\n");
    WriteTestText(root / GetPaletteKindFolder(PALETTE_PROP) / "crate.prop", "Name=Crate\r\nObject=metrebox.obj\r\n");
    return true;
  });
}

std::string EffectBlock(const std::string& name, const std::string& state, float x, float y, float z,
                        const TEST_PROPS& extra = {})
{
  TEST_PROPS props = {{"State", state}};
  props.insert(props.end(), extra.begin(), extra.end());
  return TestPlacedBlock("SPECIAL_EFFECT", "fx.effect", name, x, y, z, props);
}

std::string CrateBlock(float x, float y, float z)
{
  return TestPlacedBlock("PROP", "crate.prop", "Crate", x, y, z);
}

class SpecialEffectTest : public OBJECT_GAME_TEST<MakeEffectFixture>
{
protected:
  GAME* Load(const std::string& blocks) { return LoadGame(TestGameText("Effects", "1.1 Build 0", blocks)); }

  // One effect named "FX" of the state at the point, added to the world.
  SPECIAL_EFFECT* LoadEffect(const std::string& state, const VECTOR3& at = VECTOR3(1, 1, 2))
  {
    if (!Load(EffectBlock("FX", state, at.x, at.y, at.z)) || !m_Game->AddAllToWorld())
      return nullptr;
    return Effect("FX");
  }

  SPECIAL_EFFECT* Effect(const char* name) const
  {
    return m_Game ? dynamic_cast<SPECIAL_EFFECT*>(m_Game->FindObject(name)) : nullptr;
  }
  WORLD* World() const { return s_Fixture->GameWorld().GetWorld(); }
  bool LightInWorld(SPECIAL_EFFECT* effect) const
  {
    return World()->m_DynamicLights.Contains(&effect->GetLight());
  }

  // Updates in steps of dt until the clock has run `seconds` (the effect
  // may change state on the way, which restarts its clock).
  static void Run(SPECIAL_EFFECT* effect, float seconds, float dt)
  {
    for (float done = 0.0f; done + dt * 0.5f < seconds; done += dt)
      effect->Update(dt);
  }

  BOX_RECORDER m_Boxes;
};

// The explosion's fades end when the clock c meets the lifetime its burst
// sets, (1 - c) x 0.01 x 512.
constexpr float EXPLOSION_FADE = 5.12f / 6.12f;

float ExplosionLevelAt(float c)
{
  return c / ((1.0f - c) * 5.12f);
}

} // namespace

TEST_F(SpecialEffectTest, TheTwelveEffectsFadeInAndOutAsTimed)
{
  struct CASE
  {
    const char* m_State;
    float m_Fade;       // seconds of each fade; 0: none
    bool m_Staged;      // the explosion's lifetime shrinks with its clock
    bool m_WorldLight;
    float m_HalfSize;
  };
  const CASE cases[] = {
      {"Default", 0.003f * 512, false, false, 0.05f},      {"Teleporter", 0.5f, false, true, 0.5f},
      {"Smoke", 0.01f * 512, false, false, 0.05f},         {"Electricity", 0.0f, false, false, 0.05f},
      {"Fireball", 0.005f * 512, false, true, 0.2f},       {"Bonfire", 0.003f * 512, false, true, 0.5f},
      {"Steam", 0.01f * 512, false, false, 0.05f},         {"Mist", 0.01f * 512, false, false, 0.05f},
      {"SlimeBubbles", 0.0015f * 512, false, true, 0.05f}, {"Fountain", 0.003f * 512, false, false, 0.05f},
      {"Magic", 0.002f * 512, false, true, 0.5f},          {"Explosion", EXPLOSION_FADE, true, true, 0.05f},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_State);
    SPECIAL_EFFECT* effect = LoadEffect(c.m_State, VECTOR3(1, 1, 2));
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->GetKind(), KIND_SPECIAL_EFFECT);
    EXPECT_EQ(effect->GetEffectType(), SPECIAL_EFFECT::FindEffectType(c.m_State));
    ASSERT_TRUE(effect->IsInWorld());
    WORLD_ENTRY* entry = effect->GetWorldEntry();
    EXPECT_EQ(entry->m_Flags & SPECIAL_EFFECT_ENTRY_FLAGS, SPECIAL_EFFECT_ENTRY_FLAGS);
    EXPECT_EQ(entry->m_GameObject, static_cast<GAME_OBJECT*>(effect));
    EXPECT_EQ(LightInWorld(effect), c.m_WorldLight);
    EXPECT_FALSE(effect->GetLight().CastsShadows());
    VECTOR3 low, high;
    ASSERT_TRUE(effect->GetBoundingBox(low, high));
    EXPECT_NEAR(high.x - 1.0f, c.m_HalfSize, 1e-6f);
    EXPECT_NEAR(2.0f - low.z, c.m_HalfSize, 1e-6f);
    EXPECT_EQ(effect->GetFadeState(), EFFECT_FADE_IN);

    if (c.m_Fade == 0.0f)
    {
      // The bolt has no fade: it stays as it came in until switched off,
      // and then it goes at once.
      Run(effect, 3.0f, 0.1f);
      EXPECT_EQ(effect->GetFadeState(), EFFECT_FADE_IN);
      EXPECT_FLOAT_EQ(effect->GetLevel(), 1.0f);
      effect->SetActive(false);
      EXPECT_EQ(effect->GetFadeState(), EFFECT_FADE_OFF);
      EXPECT_FALSE(effect->IsInWorld());
      continue;
    }

    const float dt = c.m_Fade / 200.0f;
    const float half = c.m_Fade * 0.5f;
    Run(effect, half, dt);
    const float inLevel = c.m_Staged ? ExplosionLevelAt(half) : 0.5f;
    EXPECT_NEAR(effect->GetLevel(), inLevel, 0.01f);
    Run(effect, half - 2 * dt, dt);
    EXPECT_EQ(effect->GetFadeState(), EFFECT_FADE_IN);
    Run(effect, 3 * dt, dt);
    EXPECT_EQ(effect->GetFadeState(), EFFECT_FADE_ON);
    EXPECT_FLOAT_EQ(effect->GetLevel(), 1.0f);

    effect->SetActive(false);
    EXPECT_EQ(effect->GetFadeState(), EFFECT_FADE_OUT);
    Run(effect, half, dt);
    EXPECT_NEAR(effect->GetLevel(), 1.0f - inLevel, 0.01f);
    Run(effect, half - 2 * dt, dt);
    EXPECT_TRUE(effect->IsInWorld());
    EXPECT_EQ(effect->GetFadeState(), EFFECT_FADE_OUT);
    Run(effect, 3 * dt, dt);
    EXPECT_EQ(effect->GetFadeState(), EFFECT_FADE_OFF);
    EXPECT_FALSE(effect->IsInWorld());
    EXPECT_FALSE(LightInWorld(effect));
    EXPECT_FALSE(effect->GetLight().m_Enabled);
  }
  EXPECT_TRUE(m_Boxes.m_Texts.empty());
}

TEST_F(SpecialEffectTest, TeleporterRibbonGrowsFromNothingToFullOverHalfASecond)
{
  SPECIAL_EFFECT* effect = LoadEffect("Teleporter");
  ASSERT_TRUE(effect);
  auto* ribbon = dynamic_cast<RIBBON_EMITTER*>(effect->GetEffectNode()->GetEmitter());
  ASSERT_TRUE(ribbon);
  effect->Update(0.0f);
  EXPECT_FLOAT_EQ(ribbon->GetRadius(), 0.0f);
  float last = 0.0f;
  for (int step = 1; step <= 4; ++step)
  {
    effect->Update(0.1f);
    EXPECT_NEAR(ribbon->GetRadius(), 0.2f * float(step), 1e-5f);
    EXPECT_GT(ribbon->GetRadius(), last);
    last = ribbon->GetRadius();
  }
  effect->Update(0.1f);
  EXPECT_FLOAT_EQ(ribbon->GetRadius(), 1.0f);
  EXPECT_EQ(effect->GetFadeState(), EFFECT_FADE_ON);
  effect->Update(1.0f);
  EXPECT_FLOAT_EQ(ribbon->GetRadius(), 1.0f);
}

TEST_F(SpecialEffectTest, SmokeSwitchedOffKeepsItsParticlesForOneLifetimeThenLeaves)
{
  const VECTOR3 at(-2, 0.5f, 3);
  SPECIAL_EFFECT* effect = LoadEffect("Smoke", at);
  ASSERT_TRUE(effect);
  PARTICLE_EFFECT* node = effect->GetEffectNode();
  POINT_SPRITE_EMITTER* smoke = node->GetSpriteEmitter();
  ASSERT_TRUE(smoke);
  // What the renderer does each frame: the effect, then its particles.
  auto frame = [&](float dt) {
    effect->Update(dt);
    UpdateParticleNode(node, dt);
  };
  for (int i = 0; i < 60; ++i)
    frame(0.1f);
  ASSERT_EQ(effect->GetFadeState(), EFFECT_FADE_ON);
  EXPECT_EQ(node->m_Position, at);
  EXPECT_EQ(smoke->GetLiveCount(), PARTICLE_RING_SIZE);

  effect->SetActive(false);
  ASSERT_EQ(effect->GetFadeState(), EFFECT_FADE_OUT);
  frame(0.1f);
  // New particles are born out of sight; the ones alive stay near the effect.
  EXPECT_EQ(node->m_Position.x, SPECIAL_EFFECT_OUT_OF_SIGHT);
  VECTOR3 position;
  effect->GetPosition(position);
  EXPECT_EQ(position, at);
  const int newest = (smoke->GetNextSlot() + PARTICLE_RING_SIZE - 1) % PARTICLE_RING_SIZE;
  const int older = (smoke->GetNextSlot() + PARTICLE_RING_SIZE - 30) % PARTICLE_RING_SIZE;
  EXPECT_GT(smoke->GetParticlePosition(newest).x, 1e30f);
  EXPECT_LT((smoke->GetParticlePosition(older) - at).Length(), 20.0f);
  EXPECT_NEAR(effect->GetLevel(), 1.0f - 0.1f / 5.12f, 1e-4f);

  // Moved while fading out (as when riding on something), it keeps its new
  // place without bringing the spawn point back into sight.
  const VECTOR3 moved(-1, 0.5f, 3);
  effect->GetPlacement().SetPosition(moved);
  EXPECT_EQ(node->m_Position.y, SPECIAL_EFFECT_OUT_OF_SIGHT);
  EXPECT_EQ(effect->GetPosition(), moved);
  for (int i = 0; i < 49; ++i)
    frame(0.1f);
  // 5.0 s of 5.12: still in the world and drawing what is left.
  EXPECT_TRUE(effect->IsInWorld());
  EXPECT_EQ(effect->GetFadeState(), EFFECT_FADE_OUT);
  EXPECT_NEAR(effect->GetLevel(), 1.0f - 5.0f / 5.12f, 1e-3f);
  frame(0.1f);
  EXPECT_TRUE(effect->IsInWorld());
  frame(0.1f);
  EXPECT_FALSE(effect->IsInWorld());
  EXPECT_EQ(effect->GetFadeState(), EFFECT_FADE_OFF);
  for (const WORLD_ENTRY* entry : World()->m_Entries)
    EXPECT_FALSE(entry && entry->m_GameObject == static_cast<GAME_OBJECT*>(effect));
  // The "Active" switch brings it back, fading in where it now is.
  effect->SetActive(true);
  EXPECT_EQ(effect->GetFadeState(), EFFECT_FADE_IN);
  EXPECT_TRUE(effect->IsInWorld());
  frame(0.1f);
  EXPECT_EQ(node->m_Position, moved);
}

TEST_F(SpecialEffectTest, LightsFollowTheTypeAndTheFadeLevel)
{
  {
    SPECIAL_EFFECT* magic = LoadEffect("Magic", VECTOR3(1, 1, 2));
    ASSERT_TRUE(magic);
    Run(magic, 0.512f, 0.064f); // half of its 1.024 s fade
    const DYNAMIC_LIGHT& light = magic->GetLight();
    ASSERT_TRUE(light.m_Enabled);
    const D3DLIGHT9& d3d = light.m_Light;
    EXPECT_EQ(d3d.Type, D3DLIGHT_POINT);
    EXPECT_NEAR(d3d.Range, 0.75f, 1e-4f);
    EXPECT_NEAR(d3d.Diffuse.r, 0.5f, 1e-4f);
    EXPECT_NEAR(d3d.Diffuse.g, 0.25f, 1e-4f);
    EXPECT_NEAR(d3d.Specular.r, 0.1f, 1e-4f);
    EXPECT_NEAR(d3d.Ambient.g, 0.5f, 1e-4f);
    EXPECT_NEAR(d3d.Ambient.b, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(d3d.Attenuation0, 0.0f);
    EXPECT_FLOAT_EQ(d3d.Attenuation1, 1.0f);
    EXPECT_NEAR(d3d.Position.z, 2.0f, 1e-5f);
  }
  {
    // A fireball flickers with its x and the clock once fully on.
    SPECIAL_EFFECT* fire = LoadEffect("Fireball", VECTOR3(2, 1, 0));
    ASSERT_TRUE(fire);
    Run(fire, 2.6f, 0.1f);
    ASSERT_EQ(fire->GetFadeState(), EFFECT_FADE_ON);
    fire->Update(0.3f);
    const float clock = fire->GetFadeClock();
    const float f = 0.125f * std::sin(2.0f * clock) + 0.875f;
    const D3DLIGHT9& d3d = fire->GetLight().m_Light;
    EXPECT_NEAR(d3d.Range, 2.0f, 1e-5f);
    EXPECT_NEAR(d3d.Diffuse.r, f, 1e-4f);
    EXPECT_NEAR(d3d.Specular.r, 0.2f * f, 1e-4f);
    EXPECT_NEAR(d3d.Ambient.g, 0.5f, 1e-5f);
  }
  {
    // Smoke lights nothing and lends the world no light.
    SPECIAL_EFFECT* smoke = LoadEffect("Smoke");
    ASSERT_TRUE(smoke);
    Run(smoke, 1.0f, 0.1f);
    EXPECT_FALSE(smoke->GetLight().m_Enabled);
    EXPECT_FALSE(LightInWorld(smoke));
  }
}

TEST_F(SpecialEffectTest, ExplosionBurstsFadesByItselfAndReplaysWhenActivatedAgain)
{
  const VECTOR3 at(0, 1, 4);
  SPECIAL_EFFECT* boom = LoadEffect("Explosion", at);
  ASSERT_TRUE(boom);
  PARTICLE_EFFECT* node = boom->GetEffectNode();
  ASSERT_EQ(node->GetChildCount(), EXPLOSION_CHILD_COUNT);
  POINT_SPRITE_EMITTER* parent = node->GetSpriteEmitter();
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->m_Texture, nullptr);
  for (int i = 0; i < EXPLOSION_CHILD_COUNT; ++i)
  {
    auto* child = dynamic_cast<PARTICLE_EFFECT*>(node->GetChild(i));
    ASSERT_TRUE(child && child->GetSpriteEmitter());
    EXPECT_FLOAT_EQ(child->GetSpriteEmitter()->m_Gravity, 5.0f); // the fireball's
  }

  auto play = [&] {
    EXPECT_EQ(boom->GetFadeState(), EFFECT_FADE_IN);
    boom->Update(0.25f);
    // Fading in at c = 0.25: the burst widens and the light blazes.
    EXPECT_NEAR(parent->m_SpawnInterval, 0.75f * 0.01f, 1e-6f);
    EXPECT_NEAR(parent->m_Gravity, 0.125f, 1e-6f);
    EXPECT_NEAR(parent->m_PointSize, 4.25f, 1e-6f);
    const D3DLIGHT9& d3d = boom->GetLight().m_Light;
    const float level = ExplosionLevelAt(0.25f);
    EXPECT_NEAR(d3d.Range, 6.0f * 0.75f * level, 1e-4f);
    EXPECT_NEAR(d3d.Diffuse.r, 7.5f * level, 1e-3f);
    EXPECT_NEAR(d3d.Ambient.g, 3.75f * level, 1e-3f);
    auto* child = dynamic_cast<PARTICLE_EFFECT*>(node->GetChild(1));
    EXPECT_EQ(child->m_Position, at);
    EXPECT_NEAR(child->GetSpriteEmitter()->m_SpawnExtent.x, 0.0625f, 1e-6f);
    Run(boom, 0.65f, 0.05f);
    EXPECT_EQ(boom->GetFadeState(), EFFECT_FADE_ON);
    // A second on, then it fades out by itself and leaves.
    Run(boom, 1.1f, 0.05f);
    EXPECT_EQ(boom->GetFadeState(), EFFECT_FADE_OUT);
    EXPECT_GT(child->m_Position.y, 1e30f);
    Run(boom, 0.9f, 0.05f);
    EXPECT_EQ(boom->GetFadeState(), EFFECT_FADE_OFF);
    EXPECT_FALSE(boom->IsInWorld());
    EXPECT_FALSE(LightInWorld(boom));
  };
  play();
  // Made active again (as a rule's "Set Active" after "Set Inactive"), it
  // plays from the start.
  boom->SetActive(false);
  boom->SetActive(true);
  ASSERT_TRUE(boom->IsInWorld());
  EXPECT_TRUE(LightInWorld(boom));
  play();
}

TEST_F(SpecialEffectTest, AttachedEffectKeepsItsOffsetAndTurnOnAMovingProp)
{
  ASSERT_TRUE(Load(CrateBlock(0, 0.5f, 0) + EffectBlock("FX", "Magic", 1, 1.5f, 0)));
  ASSERT_TRUE(m_Game->AddAllToWorld());
  SPECIAL_EFFECT* effect = Effect("FX");
  auto* crate = dynamic_cast<PROP*>(m_Game->FindObject("Crate"));
  ASSERT_TRUE(effect && crate);
  EXPECT_EQ(effect->GetAttachedEntity(), nullptr);

  // The crate turned a quarter about y: right (0, 0, -1), forward (1, 0, 0);
  // the effect a quarter about x: up (0, 0, 1), forward (0, -1, 0).
  MATRIX quarter;
  quarter.SetRow(0, VECTOR3(0, 0, -1));
  quarter.SetRow(2, VECTOR3(1, 0, 0));
  crate->SetOrientation(quarter);
  MATRIX tilt;
  tilt.SetRow(1, VECTOR3(0, 0, 1));
  tilt.SetRow(2, VECTOR3(0, -1, 0));
  effect->SetOrientation(tilt);
  effect->GetProperties().Find("Attached To")->SetValue(TYPED_VALUE("Crate"));
  ASSERT_EQ(effect->GetAttachedEntity(), crate);
  // In the crate's frame the effect is 1 up and 1 forward.
  const VECTOR3 offset = effect->GetAttachmentOffset();
  EXPECT_NEAR(offset.x, 0.0f, 1e-5f);
  EXPECT_NEAR(offset.y, 1.0f, 1e-5f);
  EXPECT_NEAR(offset.z, 1.0f, 1e-5f);

  // The crate moves and turns half round: right (-1, 0, 0), forward (0, 0, -1).
  MATRIX half;
  half.SetRow(0, VECTOR3(-1, 0, 0));
  half.SetRow(2, VECTOR3(0, 0, -1));
  crate->GetPlacement().SetPosition(VECTOR3(3, 0.5f, 2));
  crate->SetOrientation(half);
  effect->Update(0.1f);
  VECTOR3 position;
  effect->GetPosition(position);
  EXPECT_NEAR(position.x, 3.0f, 1e-5f);
  EXPECT_NEAR(position.y, 1.5f, 1e-5f);
  EXPECT_NEAR(position.z, 1.0f, 1e-5f);
  EXPECT_NEAR(effect->GetProperties().Find("Position Z")->GetValue().AsFloat(), 1.0f, 1e-5f);
  // Its turn relative to the crate is kept (worked by hand: tilt, the
  // crate's first turn undone, its new turn).
  const MATRIX turn = effect->GetTransform();
  const VECTOR3 rows[3] = {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      EXPECT_NEAR(turn.m[row][column], (&rows[row].x)[column], 1e-5f) << row << ", " << column;
  // The light goes with it from the next frame.
  effect->Update(0.1f);
  EXPECT_NEAR(effect->GetLight().m_Light.Position.z, 1.0f, 1e-5f);
}

TEST_F(SpecialEffectTest, StateIsReadWithoutRegardToCase)
{
  for (const char* state : {"fIREBALL", "FIREBALL", "fireball"})
  {
    SCOPED_TRACE(state);
    SPECIAL_EFFECT* effect = LoadEffect(state);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->GetEffectType(), EFFECT_FIREBALL);
    POINT_SPRITE_EMITTER* sprites = effect->GetEffectNode()->GetSpriteEmitter();
    ASSERT_TRUE(sprites);
    EXPECT_FLOAT_EQ(sprites->m_SpawnInterval, 0.005f);
    EXPECT_FLOAT_EQ(sprites->m_Gravity, 5.0f);
    EXPECT_FLOAT_EQ(sprites->m_VelocityJitter, 10.0f);
    EXPECT_FLOAT_EQ(sprites->m_DeathColour[2], -4.0f);
  }
  SPECIAL_EFFECT* bolt = LoadEffect("eLECTRICITY");
  ASSERT_TRUE(bolt);
  auto* emitter = dynamic_cast<LIGHTNING_EMITTER*>(bolt->GetEffectNode()->GetEmitter());
  ASSERT_TRUE(emitter);
  EXPECT_EQ(emitter->m_Colour, 0x202020FFu);
  bolt->Update(0.1f);
  EXPECT_EQ(emitter->m_Origin, VECTOR3(1, 1, 2));
}

TEST_F(SpecialEffectTest, UnknownStateIsReportedAndMakesNoEffect)
{
  for (const char* state : {"Firebal", "", "Fireball "})
  {
    SCOPED_TRACE(state);
    m_Boxes.m_Texts.clear();
    ASSERT_TRUE(Load(EffectBlock("FX", state, 0, 1, 0) + CrateBlock(2, 0.5f, 0)));
    EXPECT_TRUE(m_Boxes.Said(std::string("Failed to create special effect of type \"") + state + "\""));
    EXPECT_EQ(Effect("FX"), nullptr);
    // The rest of the game is unharmed.
    EXPECT_TRUE(m_Game->FindObject("Crate"));
    ASSERT_TRUE(m_Game->AddAllToWorld());
    for (const WORLD_ENTRY* entry : World()->m_Entries)
      EXPECT_FALSE(entry && entry->m_Owner && dynamic_cast<const PARTICLE_EFFECT*>(entry->m_Owner));
  }
}

TEST_F(SpecialEffectTest, RequiredFilesNameTheTexturesEachTypeDrawsWith)
{
  struct CASE
  {
    const char* m_State;
    std::vector<std::string> m_Textures;
  };
  const CASE cases[] = {
      {"Default", {"pointsprite.tga"}},
      {"Magic", {"pointsprite.tga"}},
      {"Smoke", {"pointsprite_clouds2.tga"}},
      {"Teleporter", {"pointsprite_clouds2.tga"}},
      {"Electricity", {}},
      // Both of the burst's textures, so that a packaged game keeps them.
      {"Explosion", {"pointsprite.tga", "pointsprite_clouds2.tga"}},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_State);
    SPECIAL_EFFECT* effect = LoadEffect(c.m_State);
    ASSERT_TRUE(effect);
    POINTER_ARRAY<char> names;
    POINTER_ARRAY<FILEREADER> sources;
    effect->CollectRequiredFiles(names, sources);
    std::vector<std::string> listed;
    for (char* name : names)
      listed.emplace_back(name);
    std::vector<std::string> expected = {"Default.obj", "effect.obj"};
    expected.insert(expected.end(), c.m_Textures.begin(), c.m_Textures.end());
    EXPECT_EQ(listed, expected);
    FILEREADER* effects = GetApplicationDataset()->GetKindSource(PALETTE_EFFECT);
    for (int i = 2; i < sources.GetCount(); ++i)
      EXPECT_EQ(sources[i], effects);
    for (char* name : names)
      std::free(name);
  }
  // A cloud texture listed already brings the plain sprite instead.
  SPECIAL_EFFECT* steam = LoadEffect("Steam");
  ASSERT_TRUE(steam);
  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  AddRequiredFile(names, sources, "pointsprite_clouds2.tga", nullptr);
  steam->CollectRequiredFiles(names, sources);
  ASSERT_EQ(names.GetCount(), 4);
  EXPECT_STREQ(names[3], "pointsprite.tga");
  for (char* name : names)
    std::free(name);
}

TEST_F(SpecialEffectTest, SaveAndReloadKeepStateAndAttachment)
{
  ASSERT_TRUE(Load(CrateBlock(0, 0.5f, 0) + EffectBlock("FX", "Bonfire", 0, 1.5f, 0, {{"Attached To", "Crate"}}) +
                   TestPlacedBlock("SPECIAL_EFFECT", "plain.effect", "Plain", 2, 1, 0, {{"State", "Magic"}})));
  ASSERT_TRUE(Effect("Plain"));
  SPECIAL_EFFECT* effect = Effect("FX");
  ASSERT_TRUE(effect);
  ASSERT_TRUE(effect->GetAttachedEntity());
  PROPERTY* scale = effect->GetProperties().Find("Scale");
  ASSERT_TRUE(scale);
  EXPECT_TRUE(scale->HasFlag(PROPERTY::HIDDEN));
  // The choices of "Attached To": the game's world objects besides itself.
  PROPERTY* attached = effect->GetProperties().Find("Attached To");
  SetChoicesGame(m_Game);
  effect->FillPropertyChoices(attached);
  SetChoicesGame(nullptr);
  std::vector<std::string> choices;
  for (int i = 0; i < attached->GetChoiceCount(); ++i)
    choices.push_back(attached->GetChoice(i)->AsText());
  ASSERT_GE(choices.size(), 2u);
  EXPECT_EQ(choices[0], "Please choose...");
  EXPECT_NE(std::find(choices.begin(), choices.end(), "Crate"), choices.end());
  EXPECT_EQ(std::find(choices.begin(), choices.end(), "FX"), choices.end());

  const std::string text = SaveGameText(*m_Game);
  ASSERT_NE(text.find("SPECIAL_EFFECT"), std::string::npos);
  ASSERT_TRUE(LoadGame(text));
  SPECIAL_EFFECT* again = Effect("FX");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetProperties().Find("State")->GetValue().AsText(), "Bonfire");
  EXPECT_EQ(again->GetEffectType(), EFFECT_BONFIRE);
  EXPECT_EQ(again->GetProperties().Find("Attached To")->GetValue().AsText(), "Crate");
  EXPECT_EQ(again->GetAttachedEntity(), m_Game->FindObject("Crate"));
  VECTOR3 position;
  again->GetPosition(position);
  EXPECT_NEAR(position.y, 1.5f, 1e-5f);
  // An effect whose entry names no object file keeps its entry.
  SPECIAL_EFFECT* plain = Effect("Plain");
  ASSERT_TRUE(plain);
  ASSERT_TRUE(plain->GetPaletteEntry());
  EXPECT_STREQ(plain->GetPaletteEntry()->GetFileName(), "plain.effect");
  EXPECT_EQ(plain->GetEffectType(), EFFECT_MAGIC);
}

TEST_F(SpecialEffectTest, ShowsNoMarkerOfItsOwn)
{
  SPECIAL_EFFECT* effect = LoadEffect("Mist");
  ASSERT_TRUE(effect);
  effect->ShowMarkers();
  EXPECT_EQ(effect->GetPlacement().GetMarkerEntry(), nullptr);
  effect->HideMarkers();
}

TEST_F(SpecialEffectTest, AGameDeletedWithItsEffectsInTheWorldLeavesNoLightOrNodeBehind)
{
  const int lights = World()->m_DynamicLights.GetCount();
  ASSERT_TRUE(Load(EffectBlock("A", "Magic", 1, 1, 2) + EffectBlock("B", "Explosion", 2, 1, 2) +
                   EffectBlock("C", "Teleporter", 0, 1, 2)));
  ASSERT_TRUE(m_Game->AddAllToWorld());
  Effect("A")->Update(0.1f);
  ASSERT_EQ(World()->m_DynamicLights.GetCount(), lights + 3);
  // The world outlives the game: it must keep nothing of the effects.
  ExpectGameLeavesNoTrace(lights);
}
