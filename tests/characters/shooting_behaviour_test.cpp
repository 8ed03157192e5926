// The shooting behaviour on the sample's guide in the walkable hall, armed
// with a test gun whose muzzle fires along its model's forward axis: "Shoot"
// draws the gun, waits for it and fires at the player when he is in sight
// ahead, until "Number Shots" are fired (0: on and on) and the last shot has
// been shown; never at someone behind.
#include "core/file_reader.h" // first: the device types expect the file reader declared
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "characters/anim_basic_nodes.h"
#include "characters/gun_drawn_behaviour.h"
#include "characters/player.h"
#include "characters/shooting_behaviour.h"
#include "core/method_table.h"
#include "core/random.h"
#include "objects/pickup.h"
#include "objects/weapon_controller.h"
#include "scene/object_file.h"
#include "scene/pose.h"
#include "scene/sample_objects.h"
#include "scene/scene_node.h"
#include "tests/characters/character_test_support.h"
#include "tests/characters/test_gun.h"
#include "tests/objects/object_test_support.h"
#include "world/world_entry.h"

namespace
{

class SHOOTING_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_Session.IsReady());
    ASSERT_TRUE(m_Session.World(false).IsReady());
    SeedRand(3);
    ClearQueryExclusions();
    bool initialised = false;
    m_Guide.reset(MakeTestGuide(&Game(), {{"Draw Gun Animation", "GuideRecoil"}}, &initialised));
    ASSERT_TRUE(m_Guide && initialised);
    // The guide in the west half facing +z; the player ahead of him.
    m_Guide->SetPosition(VECTOR3(-5.0f, 0.0f, -6.0f));
    ASSERT_TRUE(m_Guide->AddToWorld());
    m_Shooting =
        dynamic_cast<CHARACTER_BEHAVIOUR_SHOOTING*>(m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_SHOOTING));
    m_Gun = dynamic_cast<CHARACTER_BEHAVIOUR_GUN_DRAWN*>(m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_GUN_DRAWN));
    ASSERT_TRUE(m_Shooting && m_Gun);
    m_Player = Game().GetPlayer();
    ASSERT_NE(m_Player, nullptr);
    m_Player->SetMovementMode(PLAYER_MODE_FREEVIEW);
    m_Player->SetOrientation(MATRIX());
    m_Health = m_Player->GetProperties().Find("Health Current");
    ASSERT_NE(m_Health, nullptr);
    m_Health->SetValue(TYPED_VALUE(500.0f));
  }

  GAME& Game() { return m_Session.World(false).Game(); }
  int Shoot(const char* name)
  {
    PROPERTY argument("Entity Name", TYPED_VALUE(name));
    return m_Guide->GetMethodTable().Invoke("Shoot", &argument);
  }
  // The character's frame without its locomotion (the hall's steering
  // would walk him about): the graph, the pose, then the behaviours.
  void Frames(int count) { RunFramesWithoutLocomotion(m_Guide.get(), count, CHARACTER_FRAME_SECONDS); }
  float Health() const { return m_Health->GetValue().AsFloat(); }
  WEAPON_CONTROLLER* Weapon() const { return m_Shooting->GetWeaponController(); }

  // No activity: nothing walks the guide about while he aims.
  TEST_FRAMEWORK_MAKERS m_Makers{{}, [](CHARACTER*, int) -> std::unique_ptr<CHARACTER_ACTIVITY> { return nullptr; }};
  CHARACTER_TEST_SESSION m_Session{WriteTestGun};
  GUIDE_IN_WORLD m_Guide;
  CHARACTER_BEHAVIOUR_SHOOTING* m_Shooting = nullptr;
  CHARACTER_BEHAVIOUR_GUN_DRAWN* m_Gun = nullptr;
  PLAYER* m_Player = nullptr;
  PROPERTY* m_Health = nullptr;
};

TEST_F(SHOOTING_TEST, ShootFiresOneShotAtThePlayerInSightAndStopsAfterItsEffect)
{
  // Without inaccuracy the one shot goes where the gun is aimed: at him.
  m_Guide->GetProperties().Find("ShotInaccuracy")->SetValue(TYPED_VALUE(0.0f));
  m_Player->SetPosition(VECTOR3(-5.0f, 1.0f, -1.0f));
  ASSERT_EQ(Shoot(m_Player->GetName()), 1);
  EXPECT_EQ(m_Guide->GetProperties().Find("Number Shots")->GetValue().AsInt(), 1);
  EXPECT_NE(m_Shooting->GetActiveValue(), 0);
  // The gun is drawn first: nothing fires before it is ready.
  EXPECT_NE(m_Gun->GetActiveValue(), 0);
  EXPECT_FALSE(m_Gun->IsReady());
  Frames(2);
  EXPECT_EQ(m_Shooting->GetShotCount(), 0);

  int frames = 0;
  while (m_Shooting->GetShotCount() == 0 && frames++ < 200)
    Frames(1);
  ASSERT_EQ(m_Shooting->GetShotCount(), 1);
  EXPECT_TRUE(m_Gun->IsReady());
  EXPECT_FLOAT_EQ(Health(), 490.0f);
  // Still on while the shot shows; off once it has gone.
  EXPECT_EQ(Weapon()->GetShotState(), 1);
  EXPECT_NE(m_Shooting->GetActiveValue(), 0);
  frames = 0;
  while (m_Shooting->GetActiveValue() != 0 && frames++ < 100)
  {
    Frames(1);
    if (Weapon()->GetShotState() == 1)
    {
      EXPECT_NE(m_Shooting->GetActiveValue(), 0);
    }
    EXPECT_EQ(m_Shooting->GetShotCount(), 1);
  }
  EXPECT_EQ(m_Shooting->GetActiveValue(), 0);
  EXPECT_EQ(Weapon()->GetShotState(), 0);
  EXPECT_FLOAT_EQ(Health(), 490.0f);
  // The gun stays out; the weapon is back in queries.
  EXPECT_NE(m_Gun->GetActiveValue(), 0);
  EXPECT_FALSE(m_Guide->GetWeapon()->GetWorldEntry()->IsExcludedFromQueries());
}

TEST_F(SHOOTING_TEST, NumberShotsZeroKeepsFiringWhileThePlayerIsAheadAndNeverBehind)
{
  m_Player->SetPosition(VECTOR3(-5.0f, 1.0f, -1.0f));
  ASSERT_EQ(Shoot(m_Player->GetName()), 1);
  m_Guide->GetProperties().Find("Number Shots")->SetValue(TYPED_VALUE(int32_t(0)));
  Frames(60);
  EXPECT_GE(m_Shooting->GetShotCount(), 3);
  EXPECT_LT(Health(), 480.0f);
  EXPECT_NE(m_Shooting->GetActiveValue(), 0);

  // Behind him (and a little to the side): dot product far below 0.6.
  m_Player->SetPosition(VECTOR3(-4.0f, 1.0f, -9.0f));
  EXPECT_FALSE(m_Shooting->IsAhead(m_Player));
  Frames(10);
  const int shots = m_Shooting->GetShotCount();
  const float health = Health();
  Frames(40);
  EXPECT_EQ(m_Shooting->GetShotCount(), shots);
  EXPECT_FLOAT_EQ(Health(), health);
  EXPECT_NE(m_Shooting->GetActiveValue(), 0);

  // "Stop Shooting" ends it; the gun stays drawn.
  EXPECT_EQ(m_Guide->GetMethodTable().Invoke("Stop Shooting"), 1);
  EXPECT_EQ(m_Shooting->GetActiveValue(), 0);
  EXPECT_EQ(Weapon()->GetShotState(), 0);
  EXPECT_NE(m_Gun->GetActiveValue(), 0);
}

TEST_F(SHOOTING_TEST, AheadMeansAboveTheCosineFromTheArmRoot)
{
  SCENE_NODE* armRoot = FindNodeByName(m_Guide->GetModel(), "RBicep");
  ASSERT_NE(armRoot, nullptr);
  m_Guide->Update(CHARACTER_FRAME_SECONDS);
  const VECTOR3 root = armRoot->GetWorldPosition();
  struct CASE
  {
    float m_Cosine;
    bool m_Ahead;
  };
  const CASE cases[] = {{1.0f, true}, {0.62f, true}, {0.58f, false}, {0.0f, false}, {-0.9f, false}};
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_Cosine);
    // 4 m from the arm root at that cosine to +z, level with it.
    const float sine = std::sqrt(1.0f - c.m_Cosine * c.m_Cosine);
    m_Player->SetPosition(root + VECTOR3(4.0f * sine, 0.0f, 4.0f * c.m_Cosine));
    const VECTOR3 at = m_Player->GetPosition();
    ASSERT_NEAR(at.x, root.x + 4.0f * sine, 1e-3f);
    ASSERT_NEAR(at.z, root.z + 4.0f * c.m_Cosine, 1e-3f);
    EXPECT_EQ(m_Shooting->IsAhead(m_Player), c.m_Ahead);
  }
}

TEST_F(SHOOTING_TEST, TheAimToleranceGrowsWithDistanceAndInaccuracy)
{
  GAME_ENTITY* weapon = m_Guide->GetWeapon();
  ASSERT_TRUE(weapon->AddToWorld());
  // The gun alone, level, its barrel along +z from (0, 1, -8).
  weapon->SetPosition(VECTOR3(0.0f, 1.0f, -8.0f));
  weapon->SetOrientation(MATRIX());
  SCENE_NODE* emitter = Weapon()->GetEmitter();
  ASSERT_NE(emitter, nullptr);
  TEST_MOVABLE* crate = m_Session.World(false).AddMovable("Crate", 0.0f, 0.0f, VECTOR3(0.2f, 0.2f, 0.2f));
  ASSERT_NE(crate, nullptr);
  PROPERTY* inaccuracy = m_Guide->GetProperties().Find("ShotInaccuracy");
  ASSERT_NE(inaccuracy, nullptr);
  struct CASE
  {
    float m_Inaccuracy;
    float m_Distance;
    float m_Aside; // off the barrel's line, as a share of the sphere's radius
    bool m_Holds;
  };
  const CASE cases[] = {{0.1f, 4.0f, 0.9f, true},  {0.1f, 4.0f, 1.1f, false}, {0.1f, 12.0f, 0.9f, true},
                        {0.1f, 12.0f, 1.1f, false}, {0.0f, 4.0f, 0.9f, true},  {0.0f, 4.0f, 1.1f, false},
                        {0.4f, 4.0f, 0.9f, true}};
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.m_Inaccuracy) + " " + std::to_string(c.m_Distance) + " " +
                 std::to_string(c.m_Aside));
    inaccuracy->SetValue(TYPED_VALUE(c.m_Inaccuracy));
    weapon->SetPosition(VECTOR3(0.0f, 1.0f, -8.0f));
    weapon->SetOrientation(MATRIX());
    ASSERT_TRUE(UpdateTreeWorldTransforms(weapon->GetModel(), true));
    const VECTOR3 muzzle = emitter->GetWorldPosition();
    VECTOR3 barrel = emitter->m_WorldMatrix.GetRow(1) * -1.0f;
    barrel.Normalise();
    ASSERT_NEAR(barrel.z, 1.0f, 1e-4f);
    // The aim centre is lowered by the muzzle's mounting height: raise the
    // crate by as much so that the centre lies level with the muzzle.
    VECTOR3 scale;
    emitter->m_WorldMatrix.GetScale(scale);
    const float mount = (emitter->m_Position.y + emitter->GetParent()->m_Position.y) * scale.x;
    const float radius = c.m_Distance * c.m_Inaccuracy * 1.5f + 0.1f;
    // The distance is to the centre, so the side step is solved for it.
    const float aside = c.m_Aside * radius;
    const float along = std::sqrt(c.m_Distance * c.m_Distance - aside * aside);
    crate->SetPosition(VECTOR3(muzzle.x + aside, muzzle.y + mount, muzzle.z + along));
    EXPECT_EQ(m_Shooting->IsAimOnTarget(crate), c.m_Holds);
  }
}

TEST_F(SHOOTING_TEST, UnknownNamesStopAndAGoneTargetEndsTheShooting)
{
  m_Player->SetPosition(VECTOR3(-5.0f, 1.0f, -1.0f));
  ASSERT_EQ(Shoot(m_Player->GetName()), 1);
  EXPECT_EQ(Shoot("Nobody"), 1); // Stop's answer: it was active
  EXPECT_EQ(m_Shooting->GetActiveValue(), 0);
  EXPECT_EQ(m_Guide->GetProperties().Find("Shooting Target")->GetValue().AsText(), "Nobody");
  EXPECT_EQ(Shoot(""), 0);
  EXPECT_EQ(m_Guide->GetMethodTable().Invoke("Stop Shooting"), 0);
  EXPECT_EQ(m_Shooting->Update(CHARACTER_FRAME_SECONDS), 0);

  // A crate that is made inactive while being shot at ends the shooting.
  TEST_MOVABLE* crate = m_Session.World(false).AddMovable("Crate", -5.0f, -3.0f);
  ASSERT_TRUE(crate && crate->AddToWorld());
  ASSERT_EQ(Shoot("Crate"), 1);
  m_Guide->GetProperties().Find("Number Shots")->SetValue(TYPED_VALUE(int32_t(0)));
  Frames(20);
  EXPECT_NE(m_Shooting->GetActiveValue(), 0);
  crate->SetActive(false);
  Frames(1);
  EXPECT_EQ(m_Shooting->GetActiveValue(), 0);
  // Deleted: no target, nothing touched.
  ASSERT_EQ(Shoot("Crate"), 1);
  ASSERT_TRUE(Game().DeleteObject(crate));
  EXPECT_EQ(m_Shooting->GetTarget(), nullptr);
  EXPECT_EQ(m_Shooting->Update(CHARACTER_FRAME_SECONDS), 0);
}

// A weapon without a weapon controller: the shooting behaviour is not made,
// with its message.
TEST(ShootingBehaviour, AWeaponWithoutAControllerIsRefused)
{
  CHARACTER_TEST_SESSION session([](const std::filesystem::path& data) { return WriteTestGunWith(data, ""); });
  ASSERT_TRUE(session.IsReady());
  STEERING_TEST_WORLD& world = session.World(false);
  OWNED<CHARACTER> guide(MakeTestGuide(&world.Game(), {{"Draw Gun Animation", "GuideRecoil"}}));
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_SHOOTING), nullptr);
  EXPECT_TRUE(session.Boxes().Said("Character's weapon does not have a controller"));
  EXPECT_TRUE(session.Boxes().Said("Unable to initialise character behaviours Shooting"));
}
} // namespace

// The weapon's controllers going while it is fired (its owner taking it
// apart): the behaviour asks the weapon each frame, so it stops firing and
// never reaches for the controller that went.
TEST_F(SHOOTING_TEST, AWeaponWhoseControllersWentIsNoLongerFired)
{
  m_Player->SetPosition(VECTOR3(-5.0f, 1.0f, -1.0f));
  ASSERT_EQ(Shoot(m_Player->GetName()), 1);
  m_Guide->GetProperties().Find("Number Shots")->SetValue(TYPED_VALUE(int32_t(0)));
  Frames(5);
  ASSERT_NE(m_Shooting->GetWeaponController(), nullptr);
  m_Guide->GetWeapon()->ReleaseControllers();
  EXPECT_EQ(m_Shooting->GetWeaponController(), nullptr);
  const int shots = m_Shooting->GetShotCount();
  Frames(3);
  EXPECT_EQ(m_Shooting->Update(CHARACTER_FRAME_SECONDS), 0);
  EXPECT_EQ(m_Shooting->GetShotCount(), shots);
  EXPECT_EQ(m_Guide->GetMethodTable().Invoke("Stop Shooting"), 1);
}
