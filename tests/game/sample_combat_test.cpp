// The sample guide fights on rules' orders: "Draw Gun", "Shoot", "Turn and
// Shoot" and "Seek And Destroy" invoked by name through his method table in
// the real game update of the written sample, on the world built from the
// sample's tiles with the real pathfinder, Rand seeded, armed with the
// sample's own ray gun. Each shot that reaches the player costs him health.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "characters/anim_caches.h"
#include "characters/anim_clip.h"
#include "characters/character.h"
#include "characters/character_activity.h"
#include "characters/character_behaviour.h"
#include "characters/gun_drawn_behaviour.h"
#include "characters/player.h"
#include "characters/shooting_behaviour.h"
#include "core/random.h"
#include "game/game.h"
#include "objects/weapon_controller.h"
#include "scene/scene_node.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/loaded_sample_game.h"
#include "tools/sample_game.h"
#include "tools/sample_movers.h"

namespace
{
constexpr float START_HEALTH = 100.0f;

class SAMPLE_COMBAT : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SeedRand(3);
    ClearAnimCaches();
    ClearQueryExclusions();
    InstallDatasetActionHook();
    ASSERT_TRUE(m_Sample.LoadWorld());
    m_Game = m_Sample.Game();
    // The rover and the robot sit it out: nothing else in the line of fire.
    m_Sample.SitOutMovers();
    m_Guide = m_Sample.Guide();
    ASSERT_NE(m_Guide, nullptr);
    m_Player = m_Game->GetPlayer();
    ASSERT_NE(m_Player, nullptr);
    ASSERT_TRUE(m_Sample.Start());
    m_Health = m_Player->GetProperties().Find("Health Current");
    ASSERT_NE(m_Health, nullptr);
    m_Gun = dynamic_cast<CHARACTER_BEHAVIOUR_GUN_DRAWN*>(m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_GUN_DRAWN));
    m_Shooting = dynamic_cast<CHARACTER_BEHAVIOUR_SHOOTING*>(m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_SHOOTING));
    ASSERT_NE(m_Gun, nullptr);
    ASSERT_NE(m_Shooting, nullptr);
  }
  void TearDown() override
  {
    m_Sample.Close();
    RemoveDatasetActionHook();
    ClearAnimCaches();
  }

  void Frame()
  {
    m_Sample.Frame(SAMPLE_FRAME_SECONDS);
  }
  void Frames(int count)
  {
    for (int i = 0; i < count; ++i)
      Frame();
  }
  int Invoke(const char* method, const char* argumentName, const char* argument)
  {
    PROPERTY value(argumentName ? argumentName : "", TYPED_VALUE(argument ? argument : ""));
    return m_Guide->GetMethods().Invoke(method, argumentName ? &value : nullptr);
  }
  PROPERTY* Property(const char* name) { return m_Guide->GetProperties().Find(name); }
  std::string Text(const char* name)
  {
    const PROPERTY* found = Property(name);
    return found ? found->GetValue().AsText() : std::string("<none>");
  }
  int Current() const { return m_Guide->GetCurrentActivityNumber(); }
  float Health() const { return m_Health->GetValue().AsFloat(); }
  std::string PlayerName() const { return m_Player->GetName() ? m_Player->GetName() : SAMPLE_PLAYER_NAME; }
  VECTOR3 Bone(const char* name)
  {
    SCENE_NODE* bone = FindNodeByName(m_Guide->GetModel(), name);
    if (!bone)
      return VECTOR3(NAN, NAN, NAN);
    SCENE_NODE* root = bone;
    while (root->GetParent())
      root = root->GetParent();
    UpdateTreeWorldTransforms(root, true);
    return bone->m_WorldMatrix.GetTranslation();
  }
  // Idling where he stands in room one, without gestures (after the first
  // frame, in which the start rule sends him to the lamp); the player at
  // full health, not healing.
  void StandIdling()
  {
    Frame();
    PROPERTY zone("Entity Name", TYPED_VALUE(SAMPLE_GUIDE_GOAL));
    ASSERT_TRUE(m_Guide->StartActivity(CHARACTER_ACTIVITY_NUMBER_IDLE, &zone));
    Property("No idling gestures")->SetValue(TYPED_VALUE(true));
    Frames(50);
    ASSERT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_IDLE);
    ASSERT_FALSE(m_Guide->IsWalking());
    // No healing over time: every drop is a hit, whole.
    PROPERTY* rate = m_Player->GetProperties().Find("Health Rate");
    ASSERT_NE(rate, nullptr);
    rate->SetValue(TYPED_VALUE(0.0f));
    m_Health->SetValue(TYPED_VALUE(START_HEALTH));
  }
  // The player `metres` from the guide, `degrees` off his facing (a turn
  // about y from his forward axis towards +x), standing at his height.
  void PlacePlayer(float degrees, float metres)
  {
    const VECTOR3 forward = FlatDirection(m_Guide->GetForwardAxis());
    const float a = degrees * 3.14159265f / 180.0f;
    const VECTOR3 direction(forward.x * std::cos(a) + forward.z * std::sin(a), 0.0f,
                            forward.z * std::cos(a) - forward.x * std::sin(a));
    const VECTOR3 at = m_Guide->GetPosition();
    m_Player->SetPosition(VECTOR3(at.x + direction.x * metres, at.y + 0.1f, at.z + direction.z * metres));
  }
  float FacingCosine()
  {
    return DotProduct(FlatDirection(m_Guide->GetForwardAxis()), FlatDirection(m_Player->GetPosition() - m_Guide->GetPosition()));
  }
  float GunToHand()
  {
    const VECTOR3 hand = Bone("RHand");
    return (m_Gun->GetWeapon()->GetPosition() - hand).Length();
  }
  // Runs frames while `going` holds, at most `limit`; the health each hit
  // took, in order.
  template <class GOING> std::vector<float> Hits(int limit, GOING going, int* frames = nullptr)
  {
    std::vector<float> hits;
    float health = Health();
    int frame = 0;
    for (; frame < limit && going(); ++frame)
    {
      Frame();
      if (Health() < health)
        hits.push_back(health - Health());
      health = Health();
    }
    if (frames)
      *frames = frame;
    return hits;
  }

  LOADED_SAMPLE_GAME m_Sample;
  GAME* m_Game = nullptr;
  CHARACTER* m_Guide = nullptr;
  PLAYER* m_Player = nullptr;
  PROPERTY* m_Health = nullptr;
  CHARACTER_BEHAVIOUR_GUN_DRAWN* m_Gun = nullptr;
  CHARACTER_BEHAVIOUR_SHOOTING* m_Shooting = nullptr;
};
} // namespace

// "Draw Gun": the gun is not in the world at the call, enters it as the draw
// clip plays, ends up in his right hand and is ready once the clip is over;
// "Replace Gun" puts it away.
TEST_F(SAMPLE_COMBAT, DrawGunPutsTheGunInHisHandReadyAfterTheClip)
{
  StandIdling();
  if (HasFatalFailure())
    return;
  GAME_ENTITY* weapon = m_Gun->GetWeapon();
  ASSERT_NE(weapon, nullptr);
  ASSERT_EQ(weapon, m_Guide->GetWeapon());
  EXPECT_FALSE(m_Gun->IsWeaponInWorld());
  ASSERT_NE(m_Gun->GetDrawClip(), nullptr);

  EXPECT_EQ(Invoke("Draw Gun", nullptr, nullptr), 1);
  EXPECT_NE(m_Gun->GetActiveValue(), 0);
  EXPECT_FALSE(m_Gun->IsReady()) << "the draw clip plays first";
  EXPECT_FALSE(m_Gun->IsWeaponInWorld()) << "not at the call";
  Frame();
  EXPECT_TRUE(m_Gun->IsWeaponInWorld()) << "on the first update of the draw";

  const ANIM_CLIP* clip = m_Gun->GetDrawClip();
  const float length = clip->m_EndTime - clip->m_StartTime;
  ASSERT_GT(length, 0.0f);
  int frame = 1;
  for (; frame < 1000 && !m_Gun->IsReady(); ++frame)
    Frame();
  EXPECT_TRUE(m_Gun->IsReady());
  EXPECT_GE(frame * SAMPLE_FRAME_SECONDS, length * 0.9f) << "ready only once the clip is over";
  EXPECT_LE(frame * SAMPLE_FRAME_SECONDS, length + 0.5f);
  Frames(5);
  EXPECT_TRUE(m_Gun->IsReady());
  EXPECT_LT(GunToHand(), 0.25f) << "in his hand";
  const VECTOR3 at = weapon->GetPosition();
  EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));

  EXPECT_EQ(Invoke("Replace Gun", nullptr, nullptr), 1);
  EXPECT_EQ(m_Gun->GetActiveValue(), 0);
  EXPECT_FALSE(m_Gun->IsWeaponInWorld());
  EXPECT_FALSE(m_Gun->IsReady());
}

// "Shoot" the player standing ahead, with an exact aim (his default spread
// may miss a body 0.5 m across at 4 m, as meant): the gun comes out, one
// shot reaches him and costs him the gun's power, and the behaviour ends
// once the shot is no longer shown. A name that finds nobody stops it.
TEST_F(SAMPLE_COMBAT, ShootHitsThePlayerOnceAndEnds)
{
  StandIdling();
  if (HasFatalFailure())
    return;
  ASSERT_NE(Property("ShotInaccuracy"), nullptr);
  Property("ShotInaccuracy")->SetValue(TYPED_VALUE(0.0f));
  PlacePlayer(10.0f, 4.0f);
  EXPECT_EQ(Invoke("Shoot", "Entity Name", PlayerName().c_str()), 1);
  EXPECT_EQ(Text("Number Shots"), "1");
  EXPECT_NE(m_Shooting->GetActiveValue(), 0);
  EXPECT_NE(m_Gun->GetActiveValue(), 0) << "the gun is drawn";

  int frames = 0;
  const std::vector<float> hits = Hits(1500, [&] { return m_Shooting->GetActiveValue() != 0; }, &frames);
  EXPECT_EQ(m_Shooting->GetActiveValue(), 0) << "still shooting after " << frames << " frames";
  EXPECT_EQ(m_Shooting->GetShotCount(), 1);
  ASSERT_EQ(hits.size(), 1u) << "one shot, and it hit; health " << Health();
  EXPECT_FLOAT_EQ(hits[0], 10.0f) << "the ray gun's power";
  EXPECT_EQ(m_Shooting->GetWeaponController()->GetShotState(), 0);
  // Done: no further shot.
  const float health = Health();
  Frames(100);
  EXPECT_FLOAT_EQ(Health(), health);

  // Nobody of that name: stopped, nothing fired.
  EXPECT_EQ(Invoke("Shoot", "Entity Name", PlayerName().c_str()), 1);
  EXPECT_NE(m_Shooting->GetActiveValue(), 0);
  Invoke("Shoot", "Entity Name", "Nobody At All");
  EXPECT_EQ(m_Shooting->GetActiveValue(), 0);
  Frames(100);
  EXPECT_FLOAT_EQ(Health(), health);
}

// "Turn and Shoot" the player well off his facing: he turns to him, fires
// exactly one exact shot ("ShotInaccuracy" 0 meanwhile), idles again and has
// his own "ShotInaccuracy" back.
TEST_F(SAMPLE_COMBAT, TurnAndShootTurnsFiresOnceThenIdlesWithHisOwnAim)
{
  StandIdling();
  if (HasFatalFailure())
    return;
  PROPERTY* inaccuracy = Property("ShotInaccuracy");
  ASSERT_NE(inaccuracy, nullptr);
  inaccuracy->SetValue(TYPED_VALUE(0.3f));
  PlacePlayer(60.0f, 4.0f);
  ASSERT_LT(FacingCosine(), 0.6f);

  EXPECT_EQ(Invoke("Turn and Shoot", "Shooting Target Name", PlayerName().c_str()), 1);
  ASSERT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_TURN_AND_SHOOT);
  EXPECT_EQ(Text("Turn And Shoot Target"), PlayerName());
  EXPECT_EQ(Text("Number Shots"), "1");
  EXPECT_EQ(inaccuracy->GetValue().AsFloat(), 0.0f);

  bool exact = true;
  int frames = 0;
  const std::vector<float> hits = Hits(
      1500,
      [&] {
        const bool running = Current() == CHARACTER_ACTIVITY_NUMBER_TURN_AND_SHOOT;
        exact = exact && (!running || inaccuracy->GetValue().AsFloat() == 0.0f);
        return running;
      },
      &frames);
  EXPECT_TRUE(exact) << "the aim stays exact while he shoots";
  ASSERT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_IDLE) << "after " << frames << " frames";
  ASSERT_EQ(hits.size(), 1u) << "one shot, and it hit";
  EXPECT_FLOAT_EQ(hits[0], 10.0f);
  EXPECT_GT(FacingCosine(), 0.6f) << "he turned to the player";
  EXPECT_FLOAT_EQ(inaccuracy->GetValue().AsFloat(), 0.3f);
  EXPECT_EQ(m_Shooting->GetActiveValue(), 0);

  const float health = Health();
  Frames(100);
  EXPECT_FLOAT_EQ(Health(), health);
  EXPECT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_IDLE);
}

// Sight from a given eye (the gun's muzzle for the guide) starts at that
// point, for the guide and the player alike: from just below the other's
// aim point, looking straight up, the sight line climbs and is in view; an
// eye raised by a share of the viewer's height would look down on it.
TEST_F(SAMPLE_COMBAT, SightFromAGivenEyeStartsThereForTheGuideAndThePlayer)
{
  StandIdling();
  if (HasFatalFailure())
    return;
  PlacePlayer(0.0f, 3.0f);
  const VECTOR3 up(0.0f, 1.0f, 0.0f);
  const std::pair<GAME_ENTITY*, GAME_ENTITY*> pairs[] = {{m_Guide, m_Player}, {m_Player, m_Guide}};
  for (const auto& [viewer, target] : pairs)
  {
    const VECTOR3 aim = target->GetPosition() + up * (0.3f * target->GetSize().y);
    const VECTOR3 at = viewer->GetPosition();
    const VECTOR3 eye(at.x, aim.y - 0.05f, at.z);
    EXPECT_TRUE(viewer->CanSee(target, true, &eye, &up)) << viewer->GetName();
    const VECTOR3 down(0.0f, -1.0f, 0.0f);
    EXPECT_FALSE(viewer->CanSee(target, true, &eye, &down)) << viewer->GetName();
    EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 0);
  }
}

// "Seek And Destroy" the player out of his sight, in room two's far corner:
// he walks after him through the corridor and hits him (a hit knocks the
// player back); the player deactivated, the activity ends on the next
// update and he goes back to idling.
TEST_F(SAMPLE_COMBAT, SeekAndDestroyWalksAfterThePlayerHitsHimAndEndsWhenHeIsDeactivated)
{
  StandIdling();
  if (HasFatalFailure())
    return;
  const VECTOR3 start = m_Guide->GetPosition();
  m_Player->SetPosition(VECTOR3(-4.0f, start.y + 0.1f, 36.0f));
  ASSERT_FALSE(m_Guide->CanSee(m_Player, false, nullptr, nullptr)) << "out of his sight";

  EXPECT_EQ(Invoke("Seek And Destroy", "Shooting Target Name", PlayerName().c_str()), 1);
  ASSERT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_SEEK_AND_DESTROY);
  EXPECT_EQ(Text("Seek And Destroy Target"), PlayerName());
  EXPECT_EQ(Text("Number Shots"), "0");

  int frames = 0;
  const std::vector<float> hits = Hits(
      4000,
      [&] { return Current() == CHARACTER_ACTIVITY_NUMBER_SEEK_AND_DESTROY && Health() > START_HEALTH - 15.0f; },
      &frames);
  ASSERT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_SEEK_AND_DESTROY);
  EXPECT_GT(m_Guide->GetPosition().z, 18.0f) << "he left room one after the player";
  ASSERT_FALSE(hits.empty()) << "after " << frames << " frames, at " << m_Guide->GetPosition().x << ", "
                             << m_Guide->GetPosition().z;
  for (float hit : hits)
    EXPECT_FLOAT_EQ(hit, 10.0f);

  m_Player->SetActive(false);
  Frames(2);
  EXPECT_EQ(Current(), CHARACTER_ACTIVITY_NUMBER_IDLE) << "back to what he did before";
  EXPECT_EQ(m_Shooting->GetActiveValue(), 0);
  const float health = Health();
  Frames(100);
  EXPECT_FLOAT_EQ(Health(), health);
}
