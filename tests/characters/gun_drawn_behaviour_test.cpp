// The gun-drawn behaviour on the sample's guide in the walkable hall, armed
// with a test gun whose muzzle fires along its model's forward axis: drawing
// brings the gun into the world in the right hand, the arm points it at the
// shooting or watching target, "Replace Gun" and a low "Resistance" put it
// away, and the grip pose never changes the shared cached clip.
#include "core/file_reader.h" // first: the device types expect the file reader declared
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_caches.h"
#include "characters/anim_clip.h"
#include "characters/clip_node.h"
#include "characters/gun_drawn_behaviour.h"
#include "characters/shooting_behaviour.h"
#include "core/method_table.h"
#include "core/random.h"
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
constexpr const char* DRAW_CLIP = "GuideRecoil"; // 0.5 s

class GUN_DRAWN_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_Session.IsReady());
    ASSERT_TRUE(m_Session.World(false).IsReady());
    SeedRand(7);
    ClearQueryExclusions();
    bool initialised = false;
    m_Guide.reset(MakeTestGuide(&Game(), {{"Draw Gun Animation", DRAW_CLIP}}, &initialised));
    ASSERT_TRUE(m_Guide && initialised);
    m_Guide->SetPosition(VECTOR3(-5.0f, 0.0f, -5.0f));
    ASSERT_TRUE(m_Guide->AddToWorld());
    m_Gun = dynamic_cast<CHARACTER_BEHAVIOUR_GUN_DRAWN*>(m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_GUN_DRAWN));
    ASSERT_NE(m_Gun, nullptr);
    ASSERT_NE(m_Guide->GetWeapon(), nullptr);
  }

  GAME& Game() { return m_Session.World(false).Game(); }
  // The character's frame without its locomotion (the hall's steering
  // would walk him about): the graph, the pose, then the behaviours.
  void Frames(int count) { RunFramesWithoutLocomotion(m_Guide.get(), count, CHARACTER_FRAME_SECONDS); }
  // Draws and waits for the draw clip to end.
  void DrawAndWait()
  {
    ASSERT_EQ(m_Guide->GetMethodTable().Invoke("Draw Gun"), 1);
    for (int i = 0; i < 100 && !m_Gun->IsReady(); ++i)
      Frames(1);
    ASSERT_TRUE(m_Gun->IsReady());
  }
  TEST_MOVABLE* CrateAt(const char* name, float x, float z)
  {
    TEST_MOVABLE* crate = m_Session.World(false).AddMovable(name, x, z, VECTOR3(0.5f, 1.5f, 0.5f));
    EXPECT_TRUE(crate && crate->AddToWorld());
    return crate;
  }
  VECTOR3 HandPosition()
  {
    SCENE_NODE* hand = FindNodeByName(m_Guide->GetModel(), "RHand");
    return hand ? hand->GetWorldPosition() : VECTOR3();
  }
  static float Distance(const VECTOR3& a, const VECTOR3& b)
  {
    const VECTOR3 d = a - b;
    return std::sqrt(DotProduct(d, d));
  }
  bool InUpperRoot(ANIM_NODE* node) { return node->GetParent() == m_Guide->GetRoot(CHARACTER_ROOT_UPPER); }

  // No activity: nothing walks the guide about while he aims.
  TEST_FRAMEWORK_MAKERS m_Makers{{}, [](CHARACTER*, int) -> std::unique_ptr<CHARACTER_ACTIVITY> { return nullptr; }};
  CHARACTER_TEST_SESSION m_Session{WriteTestGun};
  GUIDE_IN_WORLD m_Guide;
  CHARACTER_BEHAVIOUR_GUN_DRAWN* m_Gun = nullptr;
};

TEST_F(GUN_DRAWN_TEST, DrawingBringsTheGunIntoTheHandAndIsReadyAfterTheClip)
{
  GAME_ENTITY* weapon = m_Guide->GetWeapon();
  EXPECT_FALSE(m_Gun->IsReady());
  ASSERT_EQ(m_Guide->GetMethodTable().Invoke("Draw Gun"), 1);
  EXPECT_NE(m_Guide->IsGunDrawn(), 0);
  // Not at Start: the draw clip plays first.
  EXPECT_FALSE(weapon->IsInWorld());
  EXPECT_TRUE(InUpperRoot(m_Gun->GetDrawNode()));
  EXPECT_FALSE(m_Gun->IsReady());

  Frames(1);
  ASSERT_TRUE(weapon->IsInWorld());
  EXPECT_LT(m_Gun->GetDrawNode()->GetTime(), 0.5f * m_Gun->GetDrawNode()->GetLength());
  // Held: out of the octree and passed by sweeps, and in the right hand
  // (the sample's grip puts the gun's origin at the hand).
  WORLD_ENTRY* entry = weapon->GetWorldEntry();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->m_Link, nullptr);
  EXPECT_NE(entry->m_Flags & 0x2000, 0);
  EXPECT_LT(Distance(weapon->GetPosition(), HandPosition()), 0.01f);
  EXPECT_FALSE(m_Gun->IsReady());

  // Ready once the clip is over, not before.
  int frames = 1;
  while (!m_Gun->IsReady() && frames < 100)
  {
    Frames(1);
    ++frames;
  }
  EXPECT_TRUE(m_Gun->IsReady());
  EXPECT_GE(frames * CHARACTER_FRAME_SECONDS, m_Gun->GetDrawClip()->m_EndTime - m_Gun->GetDrawClip()->m_StartTime - 1e-3f);
  EXPECT_EQ(m_Gun->GetDrawNode()->GetParent(), nullptr);
  // The gun follows the hand as the guide moves.
  m_Guide->SetPosition(VECTOR3(-4.0f, 0.0f, -5.0f));
  Frames(1);
  EXPECT_LT(Distance(weapon->GetPosition(), HandPosition()), 0.01f);

  // Drawing again while it is out plays no second draw.
  ASSERT_EQ(m_Guide->GetMethodTable().Invoke("Draw Gun"), 1);
  EXPECT_EQ(m_Gun->GetDrawNode()->GetParent(), nullptr);
  EXPECT_TRUE(m_Gun->IsReady());
}

TEST_F(GUN_DRAWN_TEST, ReplacingTheGunOrLowResistancePutsItAwayAndStopsShooting)
{
  PROPERTY* resistance = m_Guide->GetProperties().Find("Resistance");
  ASSERT_NE(resistance, nullptr);
  CHARACTER_BEHAVIOUR* shooting = m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_SHOOTING);
  ASSERT_NE(shooting, nullptr);
  const auto expectHolstered = [&]() {
    EXPECT_EQ(m_Gun->GetActiveValue(), 0);
    EXPECT_EQ(shooting->GetActiveValue(), 0);
    EXPECT_FALSE(m_Guide->GetWeapon()->IsInWorld());
    EXPECT_FALSE(m_Gun->IsReady());
    EXPECT_EQ(m_Gun->GetReachComposite().GetParent(), nullptr);
    EXPECT_EQ(m_Gun->GetPoseClipNode().GetParent(), nullptr);
    EXPECT_EQ(m_Gun->GetDrawNode()->GetParent(), nullptr);
  };
  TEST_MOVABLE* crate = CrateAt("Crate", -5.0f, -2.0f);
  ASSERT_NE(crate, nullptr);
  m_Guide->GetProperties().Find("Number Shots")->SetValue(TYPED_VALUE(int32_t(0)));
  shooting->SetTargetName("Crate");

  // "Replace Gun" while aiming and shooting.
  DrawAndWait();
  ASSERT_TRUE(shooting->Start());
  Frames(2);
  EXPECT_TRUE(m_Gun->IsAiming());
  EXPECT_EQ(m_Guide->GetMethodTable().Invoke("Replace Gun"), 1);
  expectHolstered();
  Frames(2);
  EXPECT_FALSE(m_Guide->GetWeapon()->IsInWorld());
  EXPECT_EQ(m_Guide->GetMethodTable().Invoke("Replace Gun"), 0);

  // "Replace Gun" half way through the draw.
  ASSERT_EQ(m_Guide->GetMethodTable().Invoke("Draw Gun"), 1);
  Frames(1);
  EXPECT_EQ(m_Guide->GetMethodTable().Invoke("Replace Gun"), 1);
  expectHolstered();

  // A resistance of 1 keeps the gun out; below 1 it goes away.
  DrawAndWait();
  ASSERT_TRUE(shooting->Start());
  resistance->SetValue(TYPED_VALUE(int32_t(1)));
  EXPECT_NE(m_Gun->GetActiveValue(), 0);
  EXPECT_TRUE(m_Guide->GetWeapon()->IsInWorld());
  resistance->SetValue(TYPED_VALUE(int32_t(0)));
  expectHolstered();
}

TEST_F(GUN_DRAWN_TEST, TheArmPointsAtTheShootingTargetBeforeTheWatchedOneAndEasesBack)
{
  TEST_MOVABLE* watched = CrateAt("Watched", -6.5f, -1.0f);
  TEST_MOVABLE* shot = CrateAt("Shot", -3.5f, -1.0f);
  ASSERT_TRUE(watched && shot);
  DrawAndWait();
  EXPECT_FALSE(m_Gun->IsAiming());

  CHARACTER_BEHAVIOUR* watching = m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_WATCHING);
  CHARACTER_BEHAVIOUR* shooting = m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_SHOOTING);
  ASSERT_TRUE(watching && shooting);
  watching->SetTargetName("Watched");
  ASSERT_TRUE(watching->Start());
  Frames(1);
  ASSERT_TRUE(m_Gun->IsAiming());
  EXPECT_TRUE(InUpperRoot(&m_Gun->GetReachComposite()));
  EXPECT_TRUE(InUpperRoot(&m_Gun->GetPoseClipNode()));
  const auto facing = [this](GAME_ENTITY* target) {
    SCENE_NODE* aim = m_Gun->GetAimNode();
    VECTOR3 to = target->GetPosition() - aim->GetWorldPosition();
    to.y = 0.0f;
    to.Normalise();
    VECTOR3 forward = aim->m_WorldMatrix.GetRow(2);
    forward.y = 0.0f;
    forward.Normalise();
    return DotProduct(to, forward);
  };
  EXPECT_GT(facing(watched), 0.99f);

  // "Number Shots" 0 so that the shooting target stays.
  m_Guide->GetProperties().Find("Number Shots")->SetValue(TYPED_VALUE(int32_t(0)));
  shooting->SetTargetName("Shot");
  ASSERT_TRUE(shooting->Start());
  Frames(1);
  EXPECT_TRUE(m_Gun->IsAiming());
  EXPECT_GT(facing(shot), 0.99f);
  EXPECT_LT(facing(watched), 0.9f);

  // Neither any more: the reach leaves the graph and a pose fade takes over.
  ASSERT_TRUE(shooting->Stop());
  ASSERT_TRUE(watching->Stop());
  EMPTY_NODE* upper = m_Guide->GetRoot(CHARACTER_ROOT_UPPER);
  const int before = upper->GetChildCount();
  Frames(1);
  EXPECT_FALSE(m_Gun->IsAiming());
  EXPECT_EQ(m_Gun->GetReachComposite().GetParent(), nullptr);
  EXPECT_EQ(upper->GetChildCount(), before); // the fade's mix took the reach's slot
  // The fade ends and leaves the graph.
  Frames(int(2.0f * CHARACTER_BEHAVIOUR_GUN_DRAWN::FADE_BACK_SECONDS / CHARACTER_FRAME_SECONDS) + 2);
  EXPECT_EQ(upper->GetChildCount(), before - 1);
  EXPECT_NE(m_Gun->GetActiveValue(), 0);
}

TEST_F(GUN_DRAWN_TEST, TheHandPointFollowsClosenessAndTheAimFollowsInaccuracy)
{
  DrawAndWait();
  SCENE_NODE* armRoot = FindNodeByName(m_Guide->GetModel(), "RBicep");
  ASSERT_NE(armRoot, nullptr);
  const MATRIX transform = m_Guide->GetTransform();
  const VECTOR3 forward = transform.GetRow(2), side = transform.GetRow(0);
  const float s = m_Guide->GetSize().x;
  const VECTOR3 at = m_Guide->GetPosition();
  struct CASE
  {
    VECTOR3 m_Offset; // from the guide's position
    float m_Closeness;
  };
  // Right at him: 1; one metre: 0.5; beyond sqrt 2: 0.
  const CASE cases[] = {{VECTOR3(0, 0, 0), 1.0f}, {VECTOR3(0, 0, 1), 0.5f}, {VECTOR3(0, 1, 3), 0.0f}};
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_Closeness);
    const VECTOR3 target = at + c.m_Offset;
    VECTOR3 hand;
    ASSERT_TRUE(m_Gun->ComputeHandPoint(target, hand));
    const VECTOR3 root = armRoot->GetWorldPosition();
    VECTOR3 d = target - root;
    d.Normalise();
    const float a = c.m_Closeness;
    VECTOR3 expected = root + d * (0.5f * s) - forward * (0.2f * a) + side * (0.1f * a);
    expected.y -= ((1.0f - a) * 0.15f + 0.1f) * s;
    EXPECT_LT(Distance(hand, expected), 1e-4f);
  }
  VECTOR3 unused;
  EXPECT_FALSE(m_Gun->ComputeHandPoint(VECTOR3(NAN, 0, 0), unused));

  // No inaccuracy: the gun points exactly at the aim centre; a change draws
  // a new offset at once, within the inaccuracy per metre.
  PROPERTY* inaccuracy = m_Guide->GetProperties().Find("ShotInaccuracy");
  ASSERT_NE(inaccuracy, nullptr);
  EXPECT_NE(inaccuracy->GetFlags() & PROPERTY::HIDDEN, 0u);
  inaccuracy->SetValue(TYPED_VALUE(0.0f));
  EXPECT_FLOAT_EQ(m_Gun->GetAimOffset().x, 0.0f);
  EXPECT_FLOAT_EQ(m_Gun->GetAimOffset().y, 0.0f);
  EXPECT_FLOAT_EQ(m_Gun->GetAimOffset().z, 0.0f);
  const VECTOR3 hand(0, 1, 0), target(0, 1, 4);
  const VECTOR3 centre = m_Gun->ComputeAimPoint(hand, target);
  EXPECT_FLOAT_EQ(centre.x, target.x);
  EXPECT_FLOAT_EQ(centre.z, target.z);
  inaccuracy->SetValue(TYPED_VALUE(0.5f));
  const VECTOR3 offset = m_Gun->GetAimOffset();
  EXPECT_GT(std::fabs(offset.x) + std::fabs(offset.y) + std::fabs(offset.z), 0.0f);
  for (float value : {offset.x, offset.y, offset.z})
    EXPECT_LE(std::fabs(value), 0.5f);
  const VECTOR3 moved = m_Gun->ComputeAimPoint(hand, target);
  EXPECT_NEAR(moved.x, target.x + 4.0f * offset.x, 1e-4f);
  EXPECT_NEAR(moved.y - centre.y, 4.0f * offset.y, 1e-4f);
  // A value that is no number aims without offset rather than at NaN.
  inaccuracy->SetValue(TYPED_VALUE(NAN));
  EXPECT_FLOAT_EQ(m_Gun->GetAimOffset().x, 0.0f);
}

TEST_F(GUN_DRAWN_TEST, TheGripPoseLeavesTheCachedClipsHandTrackAlone)
{
  ANIM_CLIP* shared = m_Gun->GetSharedGripClip();
  ANIM_CLIP* grip = m_Gun->GetGripClip();
  ASSERT_TRUE(shared && grip && shared != grip);
  ASSERT_NE(shared->FindTrack("RHand"), nullptr);
  EXPECT_GT(shared->FindTrack("RHand")->GetKeyCount(), 0);
  ASSERT_NE(grip->FindTrack("RHand"), nullptr);
  EXPECT_EQ(grip->FindTrack("RHand")->GetKeyCount(), 0);
  // The cache hands out the untouched clip to everyone else.
  ANIM_CLIP* again = CHARACTER::AcquireAnimClip(m_Gun->GetGripAction().m_Pose.c_str());
  ASSERT_EQ(again, shared);
  CHARACTER::ReleaseAnimClip(again);

  // After aiming with the grip pose, "Play Animation" of the clip still
  // moves the hand.
  TEST_MOVABLE* crate = CrateAt("Crate", -5.0f, -2.0f);
  ASSERT_NE(crate, nullptr);
  DrawAndWait();
  CHARACTER_BEHAVIOUR* watching = m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_WATCHING);
  watching->SetTargetName("Crate");
  ASSERT_TRUE(watching->Start());
  Frames(3);
  ASSERT_TRUE(m_Gun->IsAiming());
  ASSERT_EQ(m_Guide->GetMethodTable().Invoke("Replace Gun"), 1);
  ASSERT_TRUE(watching->Stop());
  Frames(20);

  SCENE_NODE* hand = FindNodeByName(m_Guide->GetModel(), "RHand");
  ASSERT_NE(hand, nullptr);
  const MATRIX restRotation = hand->m_Rotation;
  PROPERTY name("Animation Name", TYPED_VALUE(DRAW_CLIP));
  ASSERT_EQ(m_Guide->GetMethodTable().Invoke("Play Animation", &name), 1);
  float largest = 0.0f;
  for (int i = 0; i < 10; ++i)
  {
    Frames(1);
    for (int r = 0; r < 3; ++r)
      largest = std::fmax(largest, Distance(hand->m_Rotation.GetRow(r), restRotation.GetRow(r)));
  }
  EXPECT_GT(largest, 0.01f);
}

TEST_F(GUN_DRAWN_TEST, RequiredFilesNameTheClipsAndTheGripOnce)
{
  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  m_Gun->CollectRequiredFiles(names, sources);
  m_Gun->CollectRequiredFiles(names, sources);
  const std::string pose = m_Gun->GetGripAction().m_Pose;
  for (const std::string& expected : {std::string(DRAW_CLIP) + ".anim", std::string("SmallGunGrasp.action")})
  {
    int found = 0;
    for (int i = 0; i < names.GetCount(); ++i)
      found += expected == names.GetAt(i) ? 1 : 0;
    EXPECT_EQ(found, 1) << expected;
  }
  EXPECT_GE(names.FindString((pose.substr(0, pose.find('.')) + ".anim").c_str()), 0);
  EXPECT_EQ(names.GetCount(), sources.GetCount());
  for (int i = 0; i < sources.GetCount(); ++i)
    EXPECT_EQ(sources.GetAt(i), m_Guide->GetKindFolder());
  for (int i = 0; i < names.GetCount(); ++i)
    std::free(names.GetAt(i));
}

// Initialise's failures, each with its reason; the character then stands
// without behaviours.
TEST(GunDrawnBehaviour, InitialiseNamesWhatIsMissing)
{
  CHARACTER_TEST_SESSION session(WriteTestGun);
  ASSERT_TRUE(session.IsReady());
  STEERING_TEST_WORLD& world = session.World(false);
  ASSERT_TRUE(world.IsReady());
  const std::string prefix = "CHARACTER_BEHAVIOUR_GUN_DRAWN::Initialise() failed on character Guide\nReason: ";
  struct CASE
  {
    const char* m_Clip; // null: no "Draw Gun Animation"
    const char* m_Reason;
  };
  const CASE cases[] = {
      {nullptr, "drawGunAnimationName"},
      {"NoSuchClip", "Unable to load draw gun animation"},
      {"../../../../../../../../etc/hostname", "Unable to load draw gun animation"},
      {"/etc/passwd", "Unable to load draw gun animation"},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_Reason);
    session.Boxes().m_Texts.clear();
    GUIDE_SETTINGS settings;
    if (c.m_Clip)
      settings.push_back({"Draw Gun Animation", std::string(c.m_Clip)});
    else
      settings.push_back({"Draw Gun Animation", std::nullopt});
    OWNED<CHARACTER> guide(MakeTestGuide(&world.Game(), settings));
    ASSERT_TRUE(guide);
    // The character stands without behaviours.
    EXPECT_EQ(guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_GUN_DRAWN), nullptr);
    EXPECT_TRUE(session.Boxes().Said(prefix + c.m_Reason));
    EXPECT_TRUE(session.Boxes().Said("Unable to initialise character behaviours Gun Drawn"));
  }

  // Without the grip action file.
  session.Boxes().m_Texts.clear();
  std::filesystem::remove(session.DataFolder() / SAMPLE_CHARACTERS_FOLDER / "SmallGunGrasp.action");
  OWNED<CHARACTER> guide(MakeTestGuide(&world.Game(), {{"Draw Gun Animation", DRAW_CLIP}}));
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_GUN_DRAWN), nullptr);
  EXPECT_TRUE(session.Boxes().Said(prefix + "Unable to load gun grasp action"));
}

// A character without a weapon (weapons disabled, so none is made): the
// behaviour made by hand refuses to start.
TEST(GunDrawnBehaviour, WithoutAWeaponInitialiseFails)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  bool initialised = false;
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game(true), {{"Draw Gun Animation", DRAW_CLIP}}, &initialised));
  ASSERT_TRUE(guide && initialised);
  ASSERT_EQ(guide->GetWeapon(), nullptr);
  EXPECT_EQ(guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_GUN_DRAWN), nullptr);
  CHARACTER_BEHAVIOUR_GUN_DRAWN gun(guide.get());
  EXPECT_FALSE(gun.Initialise());
  EXPECT_TRUE(session.Boxes().Said(
      "CHARACTER_BEHAVIOUR_GUN_DRAWN::Initialise() failed on character Guide\nReason: Character does not have a weapon"));
  CHARACTER_BEHAVIOUR_SHOOTING shooting(guide.get());
  EXPECT_FALSE(shooting.Initialise());
  EXPECT_TRUE(session.Boxes().Said("Character does not have a weapon"));
}
} // namespace

// The behaviours made again while the gun aims (a new body): the old one's
// nodes leave the graph with it, and the new one, still active, draws the
// gun again and aims at the watched crate; nothing freed is left in the
// graph for the frames that follow.
TEST_F(GUN_DRAWN_TEST, BehavioursMadeAgainWhileAimingDrawAndAimAfresh)
{
  TEST_MOVABLE* watched = CrateAt("Watched", -6.5f, -1.0f);
  ASSERT_NE(watched, nullptr);
  DrawAndWait();
  CHARACTER_BEHAVIOUR* watching = m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_WATCHING);
  ASSERT_NE(watching, nullptr);
  watching->SetTargetName("Watched");
  ASSERT_TRUE(watching->Start());
  Frames(2);
  ASSERT_TRUE(m_Gun->IsAiming());
  EMPTY_NODE* upper = m_Guide->GetRoot(CHARACTER_ROOT_UPPER);
  const ANIM_NODE* oldReach = &m_Gun->GetReachComposite();
  const ANIM_NODE* oldPose = &m_Gun->GetPoseClipNode();

  ASSERT_TRUE(m_Guide->CreateBehaviours());
  for (int i = 0; i < upper->GetChildCount(); ++i)
  {
    EXPECT_NE(upper->GetChild(i), oldReach);
    EXPECT_NE(upper->GetChild(i), oldPose);
  }
  m_Gun = dynamic_cast<CHARACTER_BEHAVIOUR_GUN_DRAWN*>(m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_GUN_DRAWN));
  ASSERT_NE(m_Gun, nullptr);
  EXPECT_NE(m_Gun->GetActiveValue(), 0);
  for (int i = 0; i < 100 && !m_Gun->IsReady(); ++i)
    Frames(1);
  ASSERT_TRUE(m_Gun->IsReady());
  EXPECT_TRUE(m_Guide->GetWeapon()->IsInWorld());
  Frames(2);
  EXPECT_TRUE(m_Gun->IsAiming());
  EXPECT_LT(Distance(m_Guide->GetWeapon()->GetPosition(), HandPosition()), 0.5f);
}

// A game's "ShotInaccuracy" too large for the aim point to be a number:
// the gun aims at the target itself and no bone is left without a place.
TEST_F(GUN_DRAWN_TEST, AnInaccuracyBeyondNumbersAimsAtTheTargetItself)
{
  TEST_MOVABLE* watched = CrateAt("Watched", -6.5f, -1.0f);
  ASSERT_NE(watched, nullptr);
  DrawAndWait();
  m_Guide->GetProperties().Find("ShotInaccuracy")->SetValue(TYPED_VALUE(3.0e38f));
  CHARACTER_BEHAVIOUR* watching = m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_WATCHING);
  ASSERT_NE(watching, nullptr);
  watching->SetTargetName("Watched");
  ASSERT_TRUE(watching->Start());
  Frames(5);
  ASSERT_TRUE(m_Gun->IsAiming());
  const MATRIX& aim = m_Gun->GetAimNode()->m_WorldMatrix;
  for (int row = 0; row < 4; ++row)
    EXPECT_TRUE(IsFinite(aim.GetRow(row))) << "row " << row;
  EXPECT_TRUE(IsFinite(HandPosition()));
  EXPECT_TRUE(IsFinite(m_Guide->GetWeapon()->GetPosition()));
}
