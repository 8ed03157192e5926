// A character's body clips, walking on its vehicle controller, turning on the
// spot and where its head looks: the sample's guide on the real controller.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_caches.h"
#include "characters/anim_curve.h"
#include "characters/anim_mix_nodes.h"
#include "characters/blend_map.h"
#include "characters/body_adjust_nodes.h"
#include "characters/clip_node.h"
#include "characters/cycle_node.h"
#include "characters/head_control_node.h"
#include "characters/player.h"
#include "characters/turn_node.h"
#include "core/random.h"
#include "objects/path_point_set.h"
#include "objects/vehicle_controller.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/character_test_support.h"

namespace
{

class CHARACTER_LOCOMOTION_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_Session.IsReady());
    SeedRand(7);
  }

  // A guide of the game, initialised (a test that expects a failure passes
  // `expectInitialised` false).
  CHARACTER* MakeGuide(GAME* game, const GUIDE_SETTINGS& settings = {}, bool expectInitialised = true)
  {
    bool initialised = false;
    m_Guide.reset(MakeTestGuide(game, settings, &initialised));
    EXPECT_TRUE(m_Guide);
    EXPECT_EQ(initialised, expectInitialised);
    return m_Guide.get();
  }

  // The guide of the plain game standing at the origin facing +z.
  CHARACTER* MakeWalker()
  {
    CHARACTER* guide = MakeGuide(m_Session.Game());
    EXPECT_NE(guide->GetVehicleController(), nullptr);
    EXPECT_NE(guide->GetWalkTimeWarp(), nullptr);
    return guide;
  }

  // A clip of the characters folder copied under another name.
  void CopyClip(const char* from, const std::string& to)
  {
    const std::filesystem::path folder = m_Session.DataFolder() / SAMPLE_CHARACTERS_FOLDER;
    std::filesystem::copy_file(folder / (std::string(from) + ".anim"), folder / to,
                               std::filesystem::copy_options::overwrite_existing);
  }

  // The vehicle controller moving at `speed` with `setSpeed` as its top.
  static void Drive(CHARACTER* guide, float speed, float setSpeed = 1.4f)
  {
    VEHICLE_CONTROLLER* vehicle = guide->GetVehicleController();
    vehicle->SetSpeed(setSpeed);
    vehicle->SetCurrentSpeed(speed);
  }

  // Runs the five roots of the graph for `seconds`.
  static void RunGraph(CHARACTER* guide, float seconds, float step = 0.05f)
  {
    POSE* pose = guide->GetModel()->m_Pose;
    for (float t = 0.0f; t < seconds; t += step)
      for (int i = 0; i < CHARACTER_ROOT_COUNT; ++i)
        if (EMPTY_NODE* root = guide->GetRoot(i))
          root->Update(step, pose);
  }

  static float CurveValue(const ANIM_CURVE* curve)
  {
    return curve ? curve->Evaluate(0.0f) : NAN;
  }

  CHARACTER_TEST_SESSION m_Session;
  OWNED<CHARACTER> m_Guide;
};

// ---- clips ----

TEST_F(CHARACTER_LOCOMOTION_TEST, TheGuideGetsHisClipsAndNodes)
{
  CHARACTER* guide = MakeWalker();
  ASSERT_NE(guide->GetBlendMap(), nullptr);
  EXPECT_EQ(guide->GetBlendMap()->GetName(), "UpperBody");

  CYCLE_NODE* idle = guide->GetIdleNode();
  ASSERT_NE(idle, nullptr);
  EXPECT_STREQ(idle->GetName(), "STAND");
  EXPECT_FALSE(idle->IsAutoDelete());
  EXPECT_EQ(idle->GetParent(), guide->GetRoot(CHARACTER_ROOT_IDLE));

  ASSERT_NE(guide->GetRecoilNode(), nullptr);
  EXPECT_EQ(guide->GetRecoilNode()->GetParent(), nullptr);

  // The walk cycle hangs under its time-warp, which waits outside the graph.
  CYCLE_NODE* walk = guide->GetWalkNode();
  ASSERT_NE(walk, nullptr);
  EXPECT_STREQ(walk->GetName(), "WALK");
  EXPECT_EQ(walk->GetParent(), guide->GetWalkTimeWarp());
  EXPECT_EQ(guide->GetWalkTimeWarp()->GetParent(), nullptr);
  EXPECT_GT(walk->GetStride(), 0.0f);

  LOWERBODYADJUST_NODE* lower = guide->GetLowerBodyAdjust();
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(lower->GetParent(), guide->GetRoot(CHARACTER_ROOT_UPPER));
  EXPECT_FALSE(lower->IsActive());

  ASSERT_EQ(guide->GetTurnNodes().GetCount(), CHARACTER_TURN_COUNT);
  for (CLIP_NODE* turn : guide->GetTurnNodes())
    EXPECT_FALSE(turn->IsAutoDelete());

  // The walk style's choices are the walk files of the characters' folder.
  PROPERTY* style = guide->GetProperties().Find("Walk Style");
  ASSERT_NE(style, nullptr);
  bool offered = false;
  for (int i = 0; i < style->GetChoiceCount(); ++i)
    offered = offered || style->GetChoice(i)->AsText() == SAMPLE_GUIDE_WALK_STYLE;
  EXPECT_TRUE(offered);
}

TEST_F(CHARACTER_LOCOMOTION_TEST, TheOldDefaultIdleNameIsRewritten)
{
  CopyClip(SAMPLE_GUIDE_IDLE_CLIP, "Idle_Default_Stand.anim");
  CHARACTER* guide = MakeGuide(m_Session.Game(), {{"Idle Animation", "Idle_Default_Stand"}});
  EXPECT_EQ(guide->GetProperties().Find("Idle Animation")->GetValue().AsText(), "Idle_Default");
  // The clip loaded is the one "%s_Stand.anim" forms from the new value.
  const ANIM_CACHE_ENTRY* entry = GetAnimCache().FindEntry("Idle_Default_Stand");
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(guide->GetIdleNode(), nullptr);
  EXPECT_EQ(guide->GetIdleNode()->GetClip(), entry->m_Clip.get());
  EXPECT_EQ(GetAnimCache().FindEntry("Idle_Default_Stand_Stand"), nullptr);

  // A later change to the old name is rewritten the same way.
  PROPERTY* idle = guide->GetProperties().Find("Idle Animation");
  idle->SetValue(TYPED_VALUE(SAMPLE_GUIDE_IDLE));
  EXPECT_NE(guide->GetIdleNode()->GetClip(), entry->m_Clip.get());
  idle->SetValue(TYPED_VALUE("Idle_Default_Stand"));
  EXPECT_EQ(idle->GetValue().AsText(), "Idle_Default");
  ASSERT_NE(guide->GetIdleNode(), nullptr);
  EXPECT_EQ(guide->GetIdleNode()->GetClip(), entry->m_Clip.get());
  EXPECT_EQ(guide->GetIdleNode()->GetParent(), guide->GetRoot(CHARACTER_ROOT_IDLE));
  EXPECT_EQ(guide->GetRoot(CHARACTER_ROOT_IDLE)->GetChildCount(), 1);
}

TEST_F(CHARACTER_LOCOMOTION_TEST, AnOldWalkAnimationBecomesTheWalkStyle)
{
  struct CASE
  {
    const char* m_Old;
    const char* m_Style;
  };
  const CASE cases[] = {
      {"WalkGirly.anim", "Whimsical"}, // renamed
      {"WalkGuide.anim", "Guide"},
      {"Walk", "Default"}, // too short to name a style
      {"", "Default"},
      {"WalkGuide", "Guide"}, // no extension to remove
  };
  CopyClip("GuideWalk", "WhimsicalWalk.anim");
  CopyClip("GuideWalk", "DefaultWalk.anim");
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_Old);
    CHARACTER* guide = MakeGuide(m_Session.Game(), {{"Walk Animation", c.m_Old}});
    EXPECT_EQ(guide->GetProperties().Find("Walk Style")->GetValue().AsText(), c.m_Style);
    EXPECT_EQ(guide->GetProperties().Find("Walk Animation"), nullptr);
    EXPECT_NE(guide->GetWalkNode(), nullptr);
    m_Guide.reset();
  }
}

TEST_F(CHARACTER_LOCOMOTION_TEST, OverlongWalkNamesAreRefusedNotCut)
{
  // Walk styles beyond 762 characters and old walk values beyond 772 form
  // no file name at all.
  const std::string longStyle(CHARACTER_WALK_STYLE_LIMIT + 1, 'a');
  CHARACTER* guide = MakeGuide(m_Session.Game(), {{"Walk Style", longStyle}});
  EXPECT_EQ(guide->GetWalkNode(), nullptr);
  EXPECT_EQ(guide->GetWalkTimeWarp(), nullptr);
  EXPECT_TRUE(m_Session.Boxes().Said("Failed to initialise character's locomotion animation"));
  // Walking without a walk does nothing and breaks nothing.
  Drive(guide, 1.4f);
  guide->UpdateLocomotion(0.05f);
  EXPECT_FALSE(guide->IsWalking());
  m_Guide.reset();

  const std::string longOld = "Walk" + std::string(CHARACTER_NAME_LIMIT, 'b');
  guide = MakeGuide(m_Session.Game(), {{"Walk Animation", longOld}});
  EXPECT_EQ(guide->GetProperties().Find("Walk Style")->GetValue().AsText(), SAMPLE_GUIDE_WALK_STYLE);
  EXPECT_EQ(guide->GetWalkNode(), nullptr);
}

TEST_F(CHARACTER_LOCOMOTION_TEST, AMissingTurnClipIsNamed)
{
  CHARACTER* guide = MakeGuide(m_Session.Game(), {{"Turn Animation 3", "NoSuchTurn"}});
  EXPECT_TRUE(m_Session.Boxes().Said("Unable to load turn animation - NoSuchTurn\n"));
  EXPECT_TRUE(m_Session.Boxes().Said("Failed to initialise character's turning animations"));
  // The two clips before it were loaded; a turn asked of him still does no harm.
  EXPECT_EQ(guide->GetTurnNodes().GetCount(), 2);
  EXPECT_TRUE(guide->TurnTowards(VECTOR3(0.0f, 0.0f, -1.0f)));
  RunGraph(guide, 2.0f);
}

// ---- walking ----

TEST_F(CHARACTER_LOCOMOTION_TEST, FullSpeedWalksWithoutStrideAdjustment)
{
  CHARACTER* guide = MakeWalker();
  Drive(guide, 1.4f);
  guide->UpdateLocomotion(0.05f);
  EXPECT_TRUE(guide->IsWalking());
  // Blended in under the walk root.
  ANIM_NODE* mix = guide->GetWalkTimeWarp()->GetParent();
  ASSERT_NE(mix, nullptr);
  EXPECT_EQ(mix->GetType(), ANIM_NODE_AMIX);
  EXPECT_EQ(mix->GetParent(), guide->GetRoot(CHARACTER_ROOT_WALK));
  EXPECT_FALSE(guide->GetLowerBodyAdjust()->IsActive());
  // The cycle plays at the speed its stride walks.
  EXPECT_NEAR(guide->GetWalkTimeWarp()->GetRate(), 1.4f / guide->GetWalkNode()->GetStride(), 1e-4f);

  // Once blended in, the walk is the root's own child.
  RunGraph(guide, 0.7f);
  EXPECT_EQ(guide->GetWalkTimeWarp()->GetParent(), guide->GetRoot(CHARACTER_ROOT_WALK));
}

TEST_F(CHARACTER_LOCOMOTION_TEST, HalfSpeedShortensTheStride)
{
  CHARACTER* guide = MakeWalker();
  Drive(guide, 0.7f);
  guide->UpdateLocomotion(0.05f);
  LOWERBODYADJUST_NODE* lower = guide->GetLowerBodyAdjust();
  EXPECT_TRUE(lower->IsActive());
  EXPECT_FLOAT_EQ(CurveValue(lower->GetLeftStrideCurve()), 0.5f);
  EXPECT_FLOAT_EQ(CurveValue(lower->GetRightStrideCurve()), 0.5f);
  EXPECT_FLOAT_EQ(CurveValue(lower->GetUpperBodyHeightCurve()), 0.0f);
  // s / (stride x ratio): the same rate as at full speed.
  EXPECT_NEAR(guide->GetWalkTimeWarp()->GetRate(), 1.4f / guide->GetWalkNode()->GetStride(), 1e-4f);

  // Within the tolerance of the set speed the adjustment is off again.
  Drive(guide, 1.4f * 0.995f);
  guide->UpdateLocomotion(0.05f);
  EXPECT_FALSE(lower->IsActive());
}

TEST_F(CHARACTER_LOCOMOTION_TEST, AWalkWithoutStrideMarkersPlaysAtItsOwnPace)
{
  // The stand clip has no phase markers, so no stride is measured.
  CopyClip(SAMPLE_GUIDE_IDLE_CLIP, "StillWalk.anim");
  CHARACTER* guide = MakeGuide(m_Session.Game(), {{"Walk Style", "Still"}});
  ASSERT_NE(guide->GetWalkNode(), nullptr);
  EXPECT_EQ(guide->GetWalkNode()->GetStride(), 0.0f);
  Drive(guide, 0.7f);
  guide->UpdateLocomotion(0.05f);
  EXPECT_TRUE(guide->IsWalking());
  EXPECT_EQ(guide->GetWalkTimeWarp()->GetRate(), 1.0f);
}

TEST_F(CHARACTER_LOCOMOTION_TEST, StoppingFadesTheWalkOutAndStartingAgainTakesItBack)
{
  CHARACTER* guide = MakeWalker();
  Drive(guide, 1.4f);
  guide->UpdateLocomotion(0.05f);
  RunGraph(guide, 0.7f);

  Drive(guide, 0.0f);
  guide->UpdateLocomotion(0.05f);
  EXPECT_FALSE(guide->IsWalking());
  ANIM_NODE* fade = guide->GetWalkTimeWarp()->GetParent();
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->GetType(), ANIM_NODE_AMIX);

  // Moving again before the fade ends: the walk comes back rather than
  // fading out under a walking character.
  RunGraph(guide, 0.2f);
  Drive(guide, 1.4f);
  guide->UpdateLocomotion(0.05f);
  EXPECT_TRUE(guide->IsWalking());
  RunGraph(guide, 1.0f);
  EXPECT_EQ(guide->GetWalkTimeWarp()->GetParent(), guide->GetRoot(CHARACTER_ROOT_WALK));

  // A stop that runs its course leaves the walk outside the graph.
  Drive(guide, 0.0f);
  guide->UpdateLocomotion(0.05f);
  RunGraph(guide, 1.0f);
  EXPECT_EQ(guide->GetWalkTimeWarp()->GetParent(), nullptr);
  ASSERT_NE(guide->GetWalkNode(), nullptr);
  EXPECT_EQ(guide->GetWalkNode()->GetParent(), guide->GetWalkTimeWarp());
}

TEST_F(CHARACTER_LOCOMOTION_TEST, ANewWalkStyleWhileWalkingTakesOverAtOnce)
{
  CopyClip(SAMPLE_GUIDE_IDLE_CLIP, "StillWalk.anim");
  CHARACTER* guide = MakeWalker();
  Drive(guide, 1.4f);
  guide->UpdateLocomotion(0.05f);
  RunGraph(guide, 0.2f); // the old walk is still blending in
  guide->GetProperties().Find("Walk Style")->SetValue(TYPED_VALUE("Still"));
  ASSERT_NE(guide->GetWalkNode(), nullptr);
  EXPECT_EQ(guide->GetWalkNode()->GetStride(), 0.0f);
  EXPECT_EQ(guide->GetWalkTimeWarp()->GetParent(), guide->GetRoot(CHARACTER_ROOT_WALK));
  guide->UpdateLocomotion(0.05f);
  EXPECT_EQ(guide->GetWalkTimeWarp()->GetRate(), 1.0f);
  RunGraph(guide, 1.0f);
  EXPECT_EQ(guide->GetRoot(CHARACTER_ROOT_WALK)->GetChildCount(), 1);
}

TEST_F(CHARACTER_LOCOMOTION_TEST, TemporaryStopBrakesAndStartReleases)
{
  CHARACTER* guide = MakeWalker();
  VEHICLE_CONTROLLER* vehicle = guide->GetVehicleController();
  Drive(guide, 1.4f);
  guide->UpdateLocomotion(0.05f);
  RunGraph(guide, 0.7f);

  EXPECT_TRUE(guide->OnTemporaryStop());
  EXPECT_TRUE(vehicle->IsBraking());
  ANIM_NODE* fade = guide->GetWalkTimeWarp()->GetParent();
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->GetType(), ANIM_NODE_AMIX);
  EXPECT_TRUE(guide->OnTemporaryStop()); // braking already: nothing more

  EXPECT_TRUE(guide->OnStart());
  EXPECT_FALSE(vehicle->IsBraking());
  RunGraph(guide, 1.0f);
  EXPECT_EQ(guide->GetWalkTimeWarp()->GetParent(), guide->GetRoot(CHARACTER_ROOT_WALK));
}

TEST_F(CHARACTER_LOCOMOTION_TEST, ACostumeChangeWhileWalkingAndBrakingMovesTheLegAdjustmentToTheNewBody)
{
  CHARACTER* guide = MakeWalker();
  SCENE_NODE* model = guide->GetModel();
  const auto isOfTheBody = [&](const SCENE_NODE* node) {
    for (const SCENE_NODE* up = node; up; up = up->GetParent())
      if (up == model)
        return true;
    return false;
  };
  // Each names the part the guide has, by another spelling: the body is
  // made again all the same.
  const std::pair<const char*, const char*> changes[] = {
      {"Torso Object", "Guide"}, {"Legs Object", "Guide"}, {"Head", "guide.head"}};
  for (const auto& [part, value] : changes)
  {
    // Slower than the set speed, the legs are adjusted; then the brakes.
    Drive(guide, 0.7f);
    guide->UpdateLocomotion(0.05f);
    RunGraph(guide, 0.3f);
    ASSERT_TRUE(guide->GetLowerBodyAdjust()->IsActive()) << part;
    EXPECT_TRUE(guide->OnTemporaryStop());
    EXPECT_TRUE(guide->GetVehicleController()->IsBraking());

    const SCENE_NODE* oldBody = model->GetChild(0);
    guide->GetProperties().Find(part)->SetValue(TYPED_VALUE(value));
    EXPECT_TRUE(m_Session.Boxes().m_Texts.empty()) << part << ": " << m_Session.Boxes().m_Texts.front();
    ASSERT_EQ(guide->GetModel(), model);
    ASSERT_NE(model->GetChild(0), oldBody) << part << ": a new body";
    LOWERBODYADJUST_NODE* lower = guide->GetLowerBodyAdjust();
    ASSERT_NE(lower, nullptr);
    for (const ARM_REACH_NODE* solver : {&lower->GetLeftSolver(), &lower->GetRightSolver()})
    {
      ASSERT_NE(solver->GetEndBone(), nullptr) << part;
      EXPECT_TRUE(isOfTheBody(solver->GetEndBone())) << part;
      EXPECT_TRUE(isOfTheBody(solver->GetUpperBone())) << part;
    }
    if (lower->GetUpperBody())
    {
      EXPECT_TRUE(isOfTheBody(lower->GetUpperBody())) << part;
    }

    // Walking on, braking and adjusting, on the new body.
    EXPECT_TRUE(guide->OnStart());
    Drive(guide, 0.7f);
    guide->UpdateLocomotion(0.05f);
    EXPECT_TRUE(lower->IsActive()) << part;
    RunGraph(guide, 0.3f);
  }
}

TEST_F(CHARACTER_LOCOMOTION_TEST, StopWalkAnimationCutsTheWalkAtOnce)
{
  CHARACTER* guide = MakeWalker();
  Drive(guide, 0.7f);
  guide->UpdateLocomotion(0.05f);
  ASSERT_TRUE(guide->GetLowerBodyAdjust()->IsActive());
  EXPECT_FALSE(guide->CanTurn());
  guide->StopWalkAnimation();
  EXPECT_FALSE(guide->IsWalking());
  EXPECT_FALSE(guide->GetLowerBodyAdjust()->IsActive());
  EXPECT_EQ(guide->GetWalkTimeWarp()->GetParent(), nullptr);
  EXPECT_TRUE(guide->CanTurn());
}

// ---- turning ----

TEST_F(CHARACTER_LOCOMOTION_TEST, ATurnAskedWhileWalkingWaitsForTheStop)
{
  CHARACTER* guide = MakeWalker();
  Drive(guide, 1.4f);
  guide->UpdateLocomotion(0.05f);
  ASSERT_TRUE(guide->IsWalking());

  EXPECT_FALSE(guide->TurnTowards(VECTOR3(1.0f, 0.0f, 0.0f)));
  ASSERT_NE(guide->GetTurnNode(), nullptr);
  EXPECT_FALSE(guide->IsTurning());
  EXPECT_EQ(guide->GetTurnNode()->GetParent(), nullptr);
  // A second request before the stop replaces the pending turn.
  EXPECT_FALSE(guide->TurnTowards(VECTOR3(0.0f, 0.0f, -1.0f)));
  ASSERT_NE(guide->GetTurnNode(), nullptr);
  EXPECT_NEAR(guide->GetTurnNode()->GetDirection().z, -1.0f, 1e-6f);

  // Still moving: still pending.
  guide->UpdateLocomotion(0.05f);
  EXPECT_FALSE(guide->IsTurning());

  Drive(guide, 0.0f);
  guide->UpdateLocomotion(0.05f);
  EXPECT_FALSE(guide->IsWalking());
  EXPECT_TRUE(guide->IsTurning());
  EXPECT_EQ(guide->GetTurnNode()->GetParent(), guide->GetRoot(CHARACTER_ROOT_IDLE));
  const int sector = guide->GetTurnNode()->GetSector();
  EXPECT_TRUE(sector == TURN_SECTOR_LARGE_POSITIVE || sector == TURN_SECTOR_LARGE_NEGATIVE) << sector;
  // The walk is cut, not faded, so that the turn plays alone.
  EXPECT_EQ(guide->GetWalkTimeWarp()->GetParent(), nullptr);
  EXPECT_FALSE(guide->CanTurn());
}

TEST_F(CHARACTER_LOCOMOTION_TEST, ATurnWhileTurningIsRefused)
{
  CHARACTER* guide = MakeWalker();
  EXPECT_TRUE(guide->CanTurn());
  ASSERT_TRUE(guide->TurnTowards(VECTOR3(1.0f, 0.0f, 0.0f)));
  ASSERT_TRUE(guide->IsTurning());
  TURN_NODE* turn = guide->GetTurnNode();
  EXPECT_EQ(turn->GetParent(), guide->GetRoot(CHARACTER_ROOT_IDLE));

  EXPECT_FALSE(guide->TurnTowards(VECTOR3(-1.0f, 0.0f, 0.0f)));
  EXPECT_EQ(guide->GetTurnNode(), turn);
  EXPECT_NEAR(turn->GetDirection().x, 1.0f, 1e-6f);

  // Played out, the turn leaves the graph and a new one may start.
  RunGraph(guide, 2.0f);
  EXPECT_FALSE(guide->IsTurning());
  EXPECT_TRUE(guide->CanTurn());
  EXPECT_TRUE(guide->TurnTowards(VECTOR3(-1.0f, 0.0f, 0.0f)));
}

TEST_F(CHARACTER_LOCOMOTION_TEST, AFinishedTurnIsNotPlayedAgainAtTheNextStop)
{
  CHARACTER* guide = MakeWalker();
  ASSERT_TRUE(guide->TurnTowards(VECTOR3(1.0f, 0.0f, 0.0f)));
  RunGraph(guide, 2.0f);
  ASSERT_TRUE(guide->GetTurnNode()->IsFinished());

  Drive(guide, 1.4f);
  guide->UpdateLocomotion(0.05f);
  RunGraph(guide, 0.7f);
  Drive(guide, 0.0f);
  guide->UpdateLocomotion(0.05f);
  EXPECT_FALSE(guide->IsTurning());
  // An ordinary stop: the walk fades out.
  ANIM_NODE* fade = guide->GetWalkTimeWarp()->GetParent();
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->GetType(), ANIM_NODE_AMIX);
}

TEST_F(CHARACTER_LOCOMOTION_TEST, ATurnWithinTheDeadZoneNeedsNoAnimation)
{
  CHARACTER* guide = MakeWalker();
  EXPECT_TRUE(guide->TurnTowards(VECTOR3(0.1f, 0.0f, 1.0f)));
  EXPECT_FALSE(guide->IsTurning());
  EXPECT_TRUE(guide->CanTurn());
  EXPECT_EQ(guide->GetTurnNode()->GetParent(), nullptr);
}

// ---- looking ----

TEST_F(CHARACTER_LOCOMOTION_TEST, IsFacingHoldsWithinFourDegrees)
{
  STEERING_TEST_WORLD& world = m_Session.World();
  ASSERT_TRUE(world.IsReady());
  CHARACTER* guide = MakeGuide(&world.Game());
  guide->SetPosition(VECTOR3(0.0f, 0.0f, -5.0f));
  struct CASE
  {
    float m_Degrees;
    float m_Height;
    bool m_Facing;
  };
  const CASE cases[] = {
      {0.0f, 0.0f, true}, {3.9f, 0.0f, true},   {-3.9f, 0.0f, true},  {4.1f, 0.0f, false},
      {-4.1f, 0.0f, false}, {90.0f, 0.0f, false}, {180.0f, 0.0f, false},
      {0.0f, 3.0f, true}, // height does not count
  };
  int index = 0;
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_Degrees);
    const float a = c.m_Degrees * PI / 180.0f;
    const std::string name = "Target " + std::to_string(++index);
    TEST_MOVABLE* target =
        world.AddMovableAt(name.c_str(), VECTOR3(3.0f * std::sin(a), c.m_Height, -5.0f + 3.0f * std::cos(a)));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(guide->IsFacing(target), c.m_Facing);
  }
  EXPECT_FALSE(guide->IsFacing(nullptr));
}

TEST_F(CHARACTER_LOCOMOTION_TEST, WithoutTheHeadControllerTheHeadIsLeftAlone)
{
  STEERING_TEST_WORLD& world = m_Session.World();
  ASSERT_TRUE(world.IsReady());
  CHARACTER* guide = MakeGuide(&world.Game(), {{"Use Head Controller", "False"}});
  guide->SetPosition(VECTOR3(-5.0f, 0.0f, -5.0f));
  TEST_MOVABLE* fast = world.AddMovable("Fast", -5.0f, -3.0f);
  ASSERT_TRUE(fast && fast->AddToWorld());
  fast->SetVelocity(VECTOR3(3.0f, 0.0f, 0.0f));
  ASSERT_TRUE(guide->AddToWorld());
  for (int frame = 0; frame < 40; ++frame)
    EXPECT_TRUE(guide->Update(0.05f));
  // Nothing drew the look: the head-look update never ran.
  EXPECT_EQ(guide->GetLookTimer(), 0.0f);
  ASSERT_NE(guide->GetHeadControl(), nullptr);
  EXPECT_FALSE(guide->GetHeadControl()->IsLookingAtPoint());
  EXPECT_TRUE(guide->RemoveFromWorld());
}

TEST_F(CHARACTER_LOCOMOTION_TEST, WithNothingAroundTheHeadLooksAhead)
{
  STEERING_TEST_WORLD& world = m_Session.World();
  ASSERT_TRUE(world.IsReady());
  CHARACTER* guide = MakeGuide(&world.Game());
  guide->SetPosition(VECTOR3(-5.0f, 0.0f, -5.0f));
  HEADCONTROL_NODE* head = guide->GetHeadControl();
  ASSERT_NE(head, nullptr);
  head->SetLookPoint(VECTOR3(0.0f, 1.0f, 0.0f));
  // The first frame only draws the time of the first glance; past several
  // glances (each due within 11 s) there is nothing to glance at.
  guide->UpdateHeadLook(0.05f);
  for (int frame = 0; frame < 600; ++frame)
  {
    guide->UpdateHeadLook(0.05f);
    ASSERT_FALSE(head->IsLookingAtPoint()) << frame;
    ASSERT_EQ(head->GetLookObject(), nullptr);
  }
}

TEST_F(CHARACTER_LOCOMOTION_TEST, AGlanceGoesToSomethingAheadForASecond)
{
  STEERING_TEST_WORLD& world = m_Session.World();
  ASSERT_TRUE(world.IsReady());
  CHARACTER* guide = MakeGuide(&world.Game());
  guide->SetPosition(VECTOR3(-5.0f, 0.0f, -5.0f));
  TEST_MOVABLE* ahead = world.AddMovable("Crate", -5.5f, -3.0f);
  TEST_MOVABLE* behind = world.AddMovable("Barrel", -5.0f, -7.5f);
  ASSERT_TRUE(ahead && behind && ahead->AddToWorld() && behind->AddToWorld());
  HEADCONTROL_NODE* head = guide->GetHeadControl();
  int glancing = 0;
  for (int frame = 0; frame < 600; ++frame)
  {
    guide->UpdateHeadLook(0.05f);
    if (head->IsLookingAtPoint())
    {
      ++glancing;
      EXPECT_NEAR((head->GetLookPoint() - ahead->GetPosition()).Length(), 0.0f, 1e-4f);
    }
  }
  // At least one glance of 1 s, never at what is behind.
  EXPECT_GE(glancing, 19);
  EXPECT_LT(glancing, 600);
}

TEST_F(CHARACTER_LOCOMOTION_TEST, AFastObjectAheadDrawsTheLook)
{
  STEERING_TEST_WORLD& world = m_Session.World();
  ASSERT_TRUE(world.IsReady());
  CHARACTER* guide = MakeGuide(&world.Game());
  guide->SetPosition(VECTOR3(-5.0f, 0.0f, -5.0f));
  TEST_MOVABLE* slow = world.AddMovable("Slow", -5.0f, -3.5f);
  TEST_MOVABLE* fast = world.AddMovable("Fast", -4.0f, -3.0f);
  TEST_MOVABLE* behind = world.AddMovable("Behind", -5.0f, -7.0f);
  ASSERT_TRUE(slow && fast && behind && slow->AddToWorld() && fast->AddToWorld() && behind->AddToWorld());
  fast->SetVelocity(VECTOR3(1.5f, 0.0f, 0.0f)); // 2.25 squared
  behind->SetVelocity(VECTOR3(3.0f, 0.0f, 0.0f));
  slow->SetVelocity(VECTOR3(1.0f, 0.0f, 1.0f)); // 2.0 squared: not fast

  HEADCONTROL_NODE* head = guide->GetHeadControl();
  guide->UpdateHeadLook(0.05f);
  EXPECT_TRUE(head->IsLookingAtPoint());
  EXPECT_NEAR((head->GetLookPoint() - fast->GetPosition()).Length(), 0.0f, 1e-4f);
  EXPECT_NEAR(guide->GetLookTimer(), 0.45f, 1e-5f);

  // Once it slows, the look still lasts out its half second.
  fast->SetVelocity(VECTOR3());
  guide->UpdateHeadLook(0.2f);
  EXPECT_NEAR(guide->GetLookTimer(), 0.25f, 1e-5f);
  EXPECT_NEAR((head->GetLookPoint() - fast->GetPosition()).Length(), 0.0f, 1e-4f);
}

// What stood near in one frame is not carried into the next: an object that
// has left the world draws no look, however fast it goes.
TEST_F(CHARACTER_LOCOMOTION_TEST, AFastObjectThatLeftTheWorldNoLongerDrawsTheLook)
{
  STEERING_TEST_WORLD& world = m_Session.World();
  ASSERT_TRUE(world.IsReady());
  CHARACTER* guide = MakeGuide(&world.Game());
  guide->SetPosition(VECTOR3(-5.0f, 0.0f, -5.0f));
  TEST_MOVABLE* fast = world.AddMovable("Fast", -4.0f, -3.0f);
  ASSERT_TRUE(fast && fast->AddToWorld());
  fast->SetVelocity(VECTOR3(1.5f, 0.0f, 0.0f));

  guide->UpdateHeadLook(0.05f);
  EXPECT_NEAR(guide->GetLookTimer(), 0.45f, 1e-5f);
  ASSERT_TRUE(fast->RemoveFromWorld());
  // Each frame would draw the look afresh while the object were still listed.
  for (int frame = 0; frame < 5; ++frame)
    guide->UpdateHeadLook(0.05f);
  EXPECT_NEAR(guide->GetLookTimer(), 0.2f, 1e-5f);
}

TEST_F(CHARACTER_LOCOMOTION_TEST, TheApproachingPlayerIsLookedInTheEyes)
{
  STEERING_TEST_WORLD& world = m_Session.World();
  ASSERT_TRUE(world.IsReady());
  PLAYER* player = world.Game().GetPlayer();
  ASSERT_NE(player, nullptr);
  CHARACTER* guide = MakeGuide(&world.Game());
  guide->SetPosition(VECTOR3(-5.0f, 0.0f, -5.0f));
  ASSERT_TRUE(player->AddToWorld());
  player->SetPosition(VECTOR3(-5.0f, 1.0f, -2.0f));
  player->SetVelocity(VECTOR3(0.0f, 0.0f, -2.0f));
  guide->UpdateHeadLook(0.05f);
  ASSERT_TRUE(guide->GetHeadControl()->IsLookingAtPoint());
  EXPECT_NEAR((guide->GetHeadControl()->GetLookPoint() - player->GetEyePosition()).Length(), 0.0f, 1e-4f);
  EXPECT_NEAR((guide->GetLookPoint(player) - player->GetEyePosition()).Length(), 0.0f, 1e-6f);
}

TEST_F(CHARACTER_LOCOMOTION_TEST, ALookTargetIsFollowed)
{
  STEERING_TEST_WORLD& world = m_Session.World();
  ASSERT_TRUE(world.IsReady());
  CHARACTER* guide = MakeGuide(&world.Game());
  guide->SetPosition(VECTOR3(-5.0f, 0.0f, -5.0f));
  // Behind him and not moving: only the target makes him look there.
  TEST_MOVABLE* target = world.AddMovable("Target", -5.0f, -8.0f);
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(guide->SetLookTarget(target));
  guide->UpdateHeadLook(0.05f);
  EXPECT_TRUE(guide->GetHeadControl()->IsLookingAtPoint());
  EXPECT_NEAR((guide->GetHeadControl()->GetLookPoint() - target->GetPosition()).Length(), 0.0f, 1e-4f);
  EXPECT_TRUE(guide->SetLookTarget(nullptr));
  EXPECT_EQ(guide->GetLookTarget(), nullptr);
}

TEST_F(CHARACTER_LOCOMOTION_TEST, AFollowedPathIsLookedAlongOrTheGoalWatched)
{
  STEERING_TEST_WORLD& world = m_Session.World();
  ASSERT_TRUE(world.IsReady());
  CHARACTER* guide = MakeGuide(&world.Game());
  guide->SetPosition(VECTOR3(-5.0f, 0.0f, -8.0f));
  // The goal lies far beyond the look radius: it draws no glance.
  TEST_MOVABLE* goal = world.AddMovable("Goal", -5.0f, 8.0f);
  ASSERT_NE(goal, nullptr);
  guide->GetProperties().Find("Move To Entity")->SetValue(TYPED_VALUE("Goal"));
  VEHICLE_CONTROLLER* vehicle = guide->GetVehicleController();
  guide->GetProperties().Find("FollowPath")->SetValue(TYPED_VALUE(true));
  if (!vehicle->GetPathPointSet())
  {
    ASSERT_TRUE(vehicle->CreatePathPointSet());
  }
  const VECTOR3 points[] = {{-5.0f, 0.0f, -8.0f}, {-5.0f, 0.0f, -4.0f}, {-5.0f, 0.0f, 0.0f}, {-5.0f, 0.0f, 4.0f}};
  vehicle->GetPathPointSet()->SetPoints(4, points);
  ASSERT_NE(vehicle->GetPathPointSet()->GetPath(), nullptr);

  // Near a glance (random timer at most 5 s) the head looks 3 m on along the
  // path; otherwise at the goal.
  HEADCONTROL_NODE* head = guide->GetHeadControl();
  int alongPath = 0;
  int atGoal = 0;
  for (int frame = 0; frame < 800; ++frame)
  {
    guide->UpdateHeadLook(0.05f);
    ASSERT_TRUE(head->IsLookingAtPoint());
    const VECTOR3 look = head->GetLookPoint();
    if ((look - goal->GetPosition()).Length() < 1e-4f)
      ++atGoal;
    else
    {
      EXPECT_NEAR(look.x, -5.0f, 0.05f);
      EXPECT_NEAR(look.z, -5.0f, 0.2f);
      ++alongPath;
    }
  }
  EXPECT_GT(alongPath, 0);
  EXPECT_GT(atGoal, 0);
}

TEST_F(CHARACTER_LOCOMOTION_TEST, TurnToFaceTurnsAndLooks)
{
  STEERING_TEST_WORLD& world = m_Session.World();
  ASSERT_TRUE(world.IsReady());
  CHARACTER* guide = MakeGuide(&world.Game());
  guide->SetPosition(VECTOR3(-5.0f, 0.0f, -5.0f));
  TEST_MOVABLE* target = world.AddMovable("Target", -2.0f, -5.0f);
  ASSERT_NE(target, nullptr);
  EXPECT_FALSE(guide->TurnToFace(nullptr));
  EXPECT_TRUE(guide->TurnToFace(target));
  EXPECT_TRUE(guide->IsTurning());
  EXPECT_NEAR(guide->GetTurnNode()->GetDirection().x, 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(guide->GetLookTimer(), 2.0f);
  EXPECT_NEAR((guide->GetLookPointMember() - target->GetPosition()).Length(), 0.0f, 1e-4f);
  // While he turns, another is refused.
  EXPECT_FALSE(guide->TurnToFace(target));
}

TEST_F(CHARACTER_LOCOMOTION_TEST, ACharacterIsLookedAtInTheFaceOrOverTheBack)
{
  STEERING_TEST_WORLD& world = m_Session.World();
  ASSERT_TRUE(world.IsReady());
  CHARACTER* guide = MakeGuide(&world.Game());
  guide->SetPosition(VECTOR3(-5.0f, 0.0f, -5.0f));
  bool initialised = false;
  OWNED<CHARACTER> other(MakeTestGuide(&world.Game(), {}, &initialised, TEST_GUIDE_ENTRY, "Other"));
  ASSERT_TRUE(other && initialised);
  ASSERT_NE(other->GetHeadBone(), nullptr);

  // Both face +z. Ahead of the guide, the other shows him his back.
  other->SetPosition(VECTOR3(-5.0f, 0.0f, -2.0f));
  const VECTOR3 back = guide->GetLookPoint(other.get());
  EXPECT_NEAR((back - (other->GetPosition() + VECTOR3(0.0f, 0.25f, 0.0f))).Length(), 0.0f, 1e-5f);
  // Behind the guide, the other faces him: his head.
  other->SetPosition(VECTOR3(-5.0f, 0.0f, -8.0f));
  const VECTOR3 face = guide->GetLookPoint(other.get());
  EXPECT_NEAR((face - other->GetHeadBone()->GetWorldPosition()).Length(), 0.0f, 1e-5f);
  other.reset();
}

TEST_F(CHARACTER_LOCOMOTION_TEST, TheGuideWalksToAGoalAndStandsThere)
{
  STEERING_TEST_WORLD& world = m_Session.World();
  ASSERT_TRUE(world.IsReady());
  CHARACTER* guide = MakeGuide(&world.Game());
  guide->SetPosition(VECTOR3(-5.0f, 0.0f, -6.0f));
  TEST_MOVABLE* goal = world.AddMovable("Goal", -5.0f, 2.0f);
  ASSERT_TRUE(goal && goal->AddToWorld());
  ASSERT_TRUE(guide->AddToWorld());
  PROPERTY name("Entity Name", TYPED_VALUE("Goal"));
  ASSERT_EQ(guide->GetVehicleController()->MoveToAndStop(&name), 1);
  bool walked = false;
  for (int frame = 0; frame < 600; ++frame)
  {
    ASSERT_TRUE(guide->Update(0.02f));
    walked = walked || guide->IsWalking();
    ASSERT_TRUE(IsFinite(guide->GetPosition()));
    if (guide->IsWalking())
    {
      const float rate = guide->GetWalkTimeWarp()->GetRate();
      ASSERT_TRUE(std::isfinite(rate) && rate > 0.0f) << rate;
    }
  }
  EXPECT_TRUE(walked);
  EXPECT_LT((guide->GetPosition() - goal->GetPosition()).Length(), 4.0f);
  EXPECT_FALSE(guide->IsWalking());
  EXPECT_TRUE(guide->RemoveFromWorld());
}
} // namespace
