// Idling on the sample world: the written sample game loaded and built into
// its world with the real pathfinder, the guide idling with the real
// activity. Using is a small recorder of the hand over; the others are the
// built ones. The generator is seeded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_clip.h"
#include "characters/character.h"
#include "characters/character_activity.h"
#include "characters/clip_node.h"
#include "characters/goto_activity.h"
#include "characters/idle_activity.h"
#include "core/random.h"
#include "game/choice_lists.h"
#include "game/game.h"
#include "game/trigger.h"
#include "objects/vehicle_controller.h"
#include "scene/scene_node.h"
#include "tests/characters/character_test_support.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/loaded_sample_game.h"
#include "tests/game/sample_location_map.h"
#include "tests/game/sample_session.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_animation.h"
#include "tools/sample_game.h"
#include "tools/sample_movers.h"
#include "tools/sample_props.h"
#include "world/game_world.h"
#include "world/tile_map.h"

namespace
{
constexpr const char* MISSING = "Required default property does not exist, check data";

// Using as far as the hand over needs it: its target and its starts.
class RECORDING_USING : public CHARACTER_ACTIVITY
{
public:
  explicit RECORDING_USING(CHARACTER* owner) : CHARACTER_ACTIVITY(owner, CHARACTER_ACTIVITY_NUMBER_USING) {}
  bool Initialise() override
  {
    SetTargetProperty(GetOwner()->GetProperties().AddDefault("Using Target", TYPED_VALUE(""), PROPERTY::HIDDEN, 0));
    return CHARACTER_ACTIVITY::Initialise();
  }
  bool Start() override
  {
    ++m_Starts;
    m_StartTarget = GetTargetProperty()->GetValue().AsText();
    return CHARACTER_ACTIVITY::Start();
  }
  int m_Starts = 0;
  std::string m_StartTarget;
};

std::unique_ptr<CHARACTER_ACTIVITY> IdlingMaker(CHARACTER* owner, int number)
{
  switch (number)
  {
  case CHARACTER_ACTIVITY_NUMBER_IDLE:
    return std::make_unique<CHARACTER_ACTIVITY_IDLE>(owner);
  case CHARACTER_ACTIVITY_NUMBER_GOTO:
    return std::make_unique<CHARACTER_ACTIVITY_GOTO>(owner);
  case CHARACTER_ACTIVITY_NUMBER_USING:
    return std::make_unique<RECORDING_USING>(owner);
  default:
    return nullptr;
  }
}

// The angle between two rotations (upper-left 3x3), in radians.
float AngleBetween(const MATRIX& a, const MATRIX& b)
{
  float trace = 0.0f;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      trace += a.m[i][j] * b.m[i][j];
  return std::acos(std::clamp((trace - 1.0f) * 0.5f, -1.0f, 1.0f));
}

class IDLE_SAMPLE : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Makers = std::make_unique<TEST_FRAMEWORK_MAKERS>(CHARACTER_BEHAVIOUR_MAKER(), IdlingMaker);
    SeedRand(7);
    ClearQueryExclusions();
    ASSERT_TRUE(m_Sample.LoadWorld([this](const std::filesystem::path& data) { return WriteExtra(data); }));
    m_Game = m_Sample.Game();
    m_Sample.SitOutMovers();
    m_Guide = m_Sample.Guide();
    ASSERT_NE(m_Guide, nullptr);
    m_Idle = dynamic_cast<CHARACTER_ACTIVITY_IDLE*>(m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_IDLE));
    ASSERT_NE(m_Idle, nullptr);
    m_Using = dynamic_cast<RECORDING_USING*>(m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_USING));
    ASSERT_NE(m_Using, nullptr);
    ASSERT_TRUE(m_Sample.Start());
    Frame();
  }
  void TearDown() override
  {
    m_Sample.Close();
    m_Makers.reset();
  }

  // Files a fixture adds to the written sample (its data folder) before it loads.
  virtual bool WriteExtra(const std::filesystem::path&) { return true; }

  GAME_ENTITY* Entity(const char* name) { return m_Sample.Entity(name); }
  void Frame()
  {
    m_Sample.Frame(SAMPLE_FRAME_SECONDS);
  }
  void Frames(float seconds)
  {
    for (float t = 0.0f; t < seconds; t += SAMPLE_FRAME_SECONDS)
      Frame();
  }
  // Idles with the target named (empty: none).
  bool IdleAt(const char* target)
  {
    PROPERTY name("Name", TYPED_VALUE(target));
    return m_Guide->StartActivity(CHARACTER_ACTIVITY_NUMBER_IDLE, &name);
  }
  // The sphere zone as a trigger of the radius, centred at the point.
  TRIGGER* Zone(float radius, const VECTOR3& centre)
  {
    auto* zone = dynamic_cast<TRIGGER*>(Entity("Sphere Zone"));
    if (!zone)
      return nullptr;
    PROPERTY* scale = zone->GetProperties().Find("Scale");
    if (!scale)
      return nullptr;
    zone->SetPosition(centre);
    scale->SetValue(TYPED_VALUE(radius));
    return std::fabs(zone->GetBoundingRadius() - radius) < 1e-3f ? zone : nullptr;
  }
  // The guide's right upper arm as the graph last posed it.
  MATRIX ArmRotation() const
  {
    SCENE_NODE* arm = FindNodeByName(m_Guide->GetModel(), "RBicep");
    return arm ? arm->m_Rotation : MATRIX();
  }
  bool Said(const char* text) { return m_Sample.Session().Boxes().Said(text); }

  std::unique_ptr<TEST_FRAMEWORK_MAKERS> m_Makers;
  LOADED_SAMPLE_GAME m_Sample;
  GAME* m_Game = nullptr;
  CHARACTER* m_Guide = nullptr;
  CHARACTER_ACTIVITY_IDLE* m_Idle = nullptr;
  RECORDING_USING* m_Using = nullptr;
};

// The guide's idling poses are the recoil alone, which swings his right arm.
class IDLE_GESTURE : public IDLE_SAMPLE
{
protected:
  bool WriteExtra(const std::filesystem::path& data) override
  {
    std::ofstream out(data / SAMPLE_CHARACTERS_FOLDER / SAMPLE_IDLING_POSES_FILE,
                      std::ios::binary | std::ios::trunc);
    out << SAMPLE_GUIDE_RECOIL << ",1\r\n";
    return bool(out);
  }
};
} // namespace

// Declared properties, the weighted poses of the sample's list, the idling
// node as built, and the choices of the target.
TEST_F(IDLE_SAMPLE, InitialisationDeclaresLoadsAndBuilds)
{
  const PROPERTY_MANAGER& properties = m_Guide->GetProperties();
  ASSERT_NE(properties.Find("Idle Target"), nullptr);
  const PROPERTY* poses = properties.Find("Idling Poses");
  ASSERT_NE(poses, nullptr);
  EXPECT_EQ(poses->GetValue().AsText(), SAMPLE_IDLING_POSES_FILE);
  EXPECT_EQ(poses->GetFlags() & (PROPERTY::READONLY | PROPERTY::HIDDEN), PROPERTY::READONLY | PROPERTY::HIDDEN);
  ASSERT_NE(properties.Find("No idling gestures"), nullptr);
  EXPECT_FALSE(properties.Find("No idling gestures")->GetValue().AsBool());

  ASSERT_EQ(m_Idle->GetIdlingPoses().GetCount(), int(std::size(SAMPLE_IDLING_POSES)));
  float total = 0.0f;
  for (const SAMPLE_WEIGHTED_CLIP& pose : SAMPLE_IDLING_POSES)
    total += pose.m_Weight;
  EXPECT_FLOAT_EQ(m_Idle->GetTotalWeight(), total);

  RANDOM_NODE* node = m_Idle->GetIdlingNode();
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->GetName(), "Idling");
  EXPECT_FALSE(node->IsAutoDelete());
  EXPECT_FALSE(node->GetPickOnce());
  EXPECT_FALSE(node->GetAdd());
  EXPECT_EQ(node->GetBlendMap(), m_Guide->GetBlendMap());
  EXPECT_NE(node->GetBlendMap(), nullptr);
  EXPECT_FLOAT_EQ(node->GetFadeTime(), 0.5f);
  EXPECT_FLOAT_EQ(node->GetDelayMinimum(), 1.0f);
  EXPECT_FLOAT_EQ(node->GetDelayRange(), 1.0f);
  EXPECT_FLOAT_EQ(node->GetTotalWeight(), total);
  ASSERT_NE(node->GetList(), nullptr);
  EXPECT_EQ(node->GetList()->size(), std::size(SAMPLE_IDLING_POSES));

  PROPERTY* target = m_Idle->GetTargetProperty();
  GAME* before = GetChoicesGame();
  SetChoicesGame(m_Game);
  ASSERT_EQ(m_Idle->FillTargetChoices(target), 1);
  SetChoicesGame(before);
  ASSERT_GE(target->GetChoiceCount(), 3);
  bool room = false;
  for (int i = 2; i < target->GetChoiceCount(); ++i)
    room = room || target->GetChoice(i)->AsText() == SAMPLE_MOVERS_GOAL;
  EXPECT_TRUE(room) << "the world objects follow";
  EXPECT_EQ(target->GetChoice(0)->AsText(), "Please choose...");
  EXPECT_EQ(target->GetChoice(1)->AsText(), "Anywhere");
  EXPECT_EQ(m_Idle->FillTargetChoices(m_Guide->GetProperties().Find("Idling Poses")), 0);
}

// The pause between idle events by target: 20 to 45 seconds, shortened by
// a trigger's radius over 5 metres (radius 1 gives 4 to 9 seconds).
TEST_F(IDLE_SAMPLE, WaitTablesFollowTheTriggerRadius)
{
  struct CASE
  {
    const char* m_Target;
    float m_Radius; // of the sphere zone, when it is the target
    float m_Low, m_High;
  };
  const CASE cases[] = {{"", 0.0f, 20.0f, 45.0f},           {"Anywhere", 0.0f, 20.0f, 45.0f},
                        {"Sphere Zone", 1.0f, 4.0f, 9.0f},  {"Sphere Zone", 2.5f, 10.0f, 22.5f},
                        {"Sphere Zone", 5.0f, 20.0f, 45.0f}, {"Sphere Zone", 9.0f, 20.0f, 45.0f},
                        {"Room Two", 0.0f, 20.0f, 45.0f}};
  for (const CASE& c : cases)
  {
    if (c.m_Radius > 0.0f)
    {
      ASSERT_NE(Zone(c.m_Radius, VECTOR3(-14.0f, 1.0f, 5.0f)), nullptr);
    }
    ASSERT_TRUE(IdleAt(c.m_Target)) << c.m_Target;
    EXPECT_GE(m_Idle->GetTimer(), c.m_Low) << c.m_Target << " " << c.m_Radius;
    EXPECT_LE(m_Idle->GetTimer(), c.m_High) << c.m_Target << " " << c.m_Radius;
    float low = 1e9f, high = -1e9f;
    for (int i = 0; i < 400; ++i)
    {
      m_Idle->ChooseWaitTime();
      low = std::min(low, m_Idle->GetTimer());
      high = std::max(high, m_Idle->GetTimer());
    }
    const float span = c.m_High - c.m_Low;
    EXPECT_GE(low, c.m_Low) << c.m_Target << " " << c.m_Radius;
    EXPECT_LE(high, c.m_High) << c.m_Target << " " << c.m_Radius;
    EXPECT_LT(low, c.m_Low + 0.1f * span) << "the whole range is drawn";
    EXPECT_GT(high, c.m_High - 0.1f * span);
  }
}

// At a small trigger the guide stands, may turn to watch, and his first
// gesture comes after the zone's shortened pause; at a large one, or
// anywhere, he strolls and watching may not turn him.
TEST_F(IDLE_SAMPLE, SmallTriggerStandsWatchesAndGesturesWithinItsPause)
{
  ASSERT_NE(Zone(1.0f, m_Guide->GetPosition()), nullptr);
  ASSERT_TRUE(IdleAt("Sphere Zone"));
  EXPECT_FALSE(m_Guide->GetVehicleController()->GetFollowPath());
  Frame();
  EXPECT_TRUE(m_Idle->AllowsWatching());
  const float wait = m_Idle->GetTimer();
  ASSERT_GE(wait, 4.0f);
  ASSERT_LE(wait, 9.0f);
  float elapsed = 0.0f;
  while (!m_Idle->GetGestureNode() && !m_Idle->GetVisitedObject() && elapsed < 10.0f)
  {
    Frame();
    elapsed += SAMPLE_FRAME_SECONDS;
  }
  EXPECT_NEAR(elapsed, wait, 2.0f * SAMPLE_FRAME_SECONDS);
  EXPECT_FALSE(m_Guide->IsWalking());

  ASSERT_NE(Zone(3.0f, m_Guide->GetPosition()), nullptr);
  Frame();
  EXPECT_FALSE(m_Idle->AllowsWatching());
  ASSERT_TRUE(IdleAt("Anywhere"));
  Frame();
  EXPECT_EQ(m_Idle->GetTarget(), nullptr);
  EXPECT_FALSE(m_Idle->AllowsWatching());
}

// A gesture plays into the third root with the blend map and moves the
// arm; once over it goes and the pause runs again. The idling node stands
// in the same root while the guide idles standing, and leaves it with the
// activity. That root runs before the head control's, so neither overrides
// where the head looks.
TEST_F(IDLE_GESTURE, AGestureMovesTheArmAndTheIdlingNodeJoinsTheGraph)
{
  ASSERT_NE(Zone(1.0f, m_Guide->GetPosition()), nullptr);
  ASSERT_TRUE(IdleAt("Sphere Zone"));
  Frames(0.5f);
  EMPTY_NODE* root = m_Guide->GetRoot(CHARACTER_ROOT_ACTIONS);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(m_Guide->GetHeadControl(), nullptr);
  const int headRoot = CharacterRootOf(*m_Guide, m_Guide->GetHeadControl());
  EXPECT_GT(headRoot, CHARACTER_ROOT_ACTIONS) << "the head control runs after the gestures";
  RANDOM_NODE* idling = m_Idle->GetIdlingNode();
  // He may still be turning from his walk: the node waits for that.
  for (int i = 0; i < 300 && !m_Guide->CanTurn(); ++i)
  {
    Frame();
    if (!m_Guide->CanTurn())
    {
      EXPECT_EQ(idling->GetParent(), nullptr);
    }
  }
  Frame();
  ASSERT_EQ(idling->GetParent(), root) << "placed while he stands idling";
  // The idling variations still, so that only the gesture moves the arm.
  idling->SetActive(false);
  Frames(0.2f);
  const MATRIX rest = ArmRotation();

  ASSERT_EQ(m_Idle->GetIdlingPoses().GetCount(), 1);
  ASSERT_TRUE(m_Idle->PlayGesture());
  ASSERT_NE(m_Idle->GetGestureNode(), nullptr);
  EXPECT_EQ(m_Idle->GetGestureNode()->GetClip()->m_Name, SAMPLE_GUIDE_RECOIL);
  CLIP_NODE* gesture = m_Idle->GetGestureNode();
  EXPECT_EQ(gesture->GetBlendMap(), m_Guide->GetBlendMap());
  EXPECT_FALSE(gesture->IsAutoDelete());
  float swing = 0.0f;
  for (int i = 0; i < 40 && m_Idle->GetGestureNode(); ++i)
  {
    Frame();
    if (m_Idle->GetGestureNode() && m_Idle->GetGestureNode()->GetParent())
    {
      EXPECT_EQ(m_Idle->GetGestureNode()->GetParent()->GetParent(), root) << "faded in under the third root";
      EXPECT_LT(CharacterRootOf(*m_Guide, m_Idle->GetGestureNode()), headRoot);
    }
    swing = std::max(swing, AngleBetween(rest, ArmRotation()));
  }
  EXPECT_GT(swing, 0.7f) << "the recoil raises the arm";
  EXPECT_EQ(m_Idle->GetGestureNode(), nullptr) << "deleted once over";
  Frames(0.6f);
  EXPECT_LT(AngleBetween(rest, ArmRotation()), 0.2f) << "and the arm comes back";

  // Another activity takes the idling node out of the graph.
  ASSERT_TRUE(m_Guide->StartActivity(CHARACTER_ACTIVITY_NUMBER_GOTO, nullptr));
  EXPECT_EQ(idling->GetParent(), nullptr);
}

// With gestures off none is played, and the odd draws still look for
// something to visit; a prop found is walked to and handed to Using as soon
// as the guide is near it.
TEST_F(IDLE_SAMPLE, APropInTheZoneIsWalkedToAndHandedToUsing)
{
  GAME_ENTITY* crate = Entity(SAMPLE_CRATE_NAMES[0]);
  ASSERT_NE(crate, nullptr);
  ASSERT_EQ(crate->GetKind(), KIND_PROP);
  ASSERT_NE(Zone(1.0f, crate->GetPosition() + VECTOR3(0.0f, 0.5f, 0.0f)), nullptr);
  ASSERT_TRUE(IdleAt("Sphere Zone"));
  m_Idle->SetNoIdlingGestures(true);
  EXPECT_TRUE(m_Guide->GetProperties().Find("No idling gestures")->GetValue().AsBool());
  m_Idle->SetTimer(0.0f);
  int frames = 0;
  for (; frames < 50 && !m_Idle->GetVisitedObject(); ++frames)
  {
    Frame();
    EXPECT_EQ(m_Idle->GetGestureNode(), nullptr);
  }
  ASSERT_EQ(m_Idle->GetVisitedObject(), crate);
  EXPECT_FALSE(m_Idle->IsVisiting());
  EXPECT_TRUE(m_Guide->GetVehicleController()->GetFollowPath()) << "the move order was taken";
  const int starts = m_Using->m_Starts;
  for (frames = 0; frames < 3000 && m_Guide->GetCurrentActivityNumber() == CHARACTER_ACTIVITY_NUMBER_IDLE; ++frames)
    Frame();
  ASSERT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_USING);
  EXPECT_GT(frames, 50) << "he walked there";
  EXPECT_TRUE(m_Guide->IsNear(crate));
  EXPECT_EQ(m_Using->m_Starts, starts + 1);
  EXPECT_EQ(m_Using->m_StartTarget, SAMPLE_CRATE_NAMES[0]);
  EXPECT_EQ(m_Guide->GetPreviousActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
  EXPECT_FALSE(m_Idle->IsRunning());
  EXPECT_EQ(m_Idle->GetIdlingNode()->GetParent(), nullptr);
}

// Something in the zone that is not a prop is lingered at for 1 to 11
// seconds; then roaming resumes with a new pause.
TEST_F(IDLE_SAMPLE, ANonPropIsLingeredAtThenRoamingResumes)
{
  GAME_ENTITY* lamp = Entity(SAMPLE_LAMP_NAME);
  ASSERT_NE(lamp, nullptr);
  ASSERT_NE(lamp->GetKind(), KIND_PROP);
  ASSERT_NE(Zone(1.0f, lamp->GetPosition() + VECTOR3(0.0f, 0.5f, 0.0f)), nullptr);
  ASSERT_TRUE(IdleAt("Sphere Zone"));
  m_Idle->SetNoIdlingGestures(true);
  m_Idle->SetTimer(0.0f);
  int frames = 0;
  for (; frames < 50 && !m_Idle->GetVisitedObject(); ++frames)
    Frame();
  ASSERT_EQ(m_Idle->GetVisitedObject(), lamp);
  for (frames = 0; frames < 3000 && !m_Idle->IsVisiting(); ++frames)
    Frame();
  ASSERT_TRUE(m_Idle->IsVisiting());
  EXPECT_TRUE(m_Guide->IsNear(lamp));
  EXPECT_FALSE(m_Guide->GetVehicleController()->GetFollowPath());
  const float linger = m_Idle->GetTimer();
  EXPECT_GE(linger, 1.0f);
  EXPECT_LE(linger, 11.0f);
  float elapsed = 0.0f;
  while (m_Idle->IsVisiting() && elapsed < 12.0f)
  {
    Frame();
    elapsed += SAMPLE_FRAME_SECONDS;
  }
  EXPECT_NEAR(elapsed, linger, 2.0f * SAMPLE_FRAME_SECONDS);
  EXPECT_EQ(m_Idle->GetVisitedObject(), nullptr);
  EXPECT_GE(m_Idle->GetTimer(), 4.0f - SAMPLE_FRAME_SECONDS) << "a new pause of the small zone";
  EXPECT_LE(m_Idle->GetTimer(), 9.0f);
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
  EXPECT_EQ(m_Using->m_Starts, 0);
}

// Without the controller's "FollowPath" Idle cannot start and says why.
TEST_F(IDLE_SAMPLE, StartWithoutFollowPathIsRefused)
{
  ASSERT_TRUE(m_Guide->StartActivity(CHARACTER_ACTIVITY_NUMBER_GOTO, nullptr));
  m_Guide->GetProperties().DeleteByName("FollowPath");
  IdleAt("Anywhere");
  EXPECT_TRUE(Said(MISSING));
  EXPECT_TRUE(Said("Unable to start activity Idle"));
  EXPECT_FALSE(m_Idle->IsRunning());
  Frames(0.1f);
}

// Pose lists named by the game are read, and listed for packing, only inside
// the characters' folder: an absolute or ".." name leaves the guide without
// gestures and lists nothing; one inside it is read and listed with its
// clips, once.
TEST(IDLE_POSE_NAMES, OnlyNamesInsideTheCharactersFolderAreReadOrListed)
{
  const std::string list = std::string(SAMPLE_GUIDE_RECOIL) + ",1\r\n";
  CHARACTER_TEST_SESSION session([&list](const std::filesystem::path& data) {
    std::ofstream(data / "Outside.list", std::ios::binary) << list;
    std::ofstream(data / SAMPLE_CHARACTERS_FOLDER / "Inside.list", std::ios::binary) << list;
    return true;
  });
  ASSERT_TRUE(session.IsReady());
  const std::string absolute = (session.DataFolder() / "Outside.list").string();
  struct CASE
  {
    std::string m_Name;
    int m_Count;
  };
  for (const CASE& c : {CASE{"../Outside.list", 0}, CASE{absolute, 0}, CASE{"..\\Outside.list", 0},
                        CASE{"Inside.list", 1}, CASE{"", 0}})
  {
    bool initialised = false;
    OWNED<CHARACTER> guide(MakeTestGuide(session.Game(), {{"Idling Poses", c.m_Name}}, &initialised));
    ASSERT_TRUE(guide && initialised) << c.m_Name;
    auto* idle = dynamic_cast<CHARACTER_ACTIVITY_IDLE*>(guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_IDLE));
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->GetIdlingPoses().GetCount(), c.m_Count) << c.m_Name;
    struct NAMES : POINTER_ARRAY<char>
    {
      ~NAMES() { FreeAll(); }
    } names;
    POINTER_ARRAY<FILEREADER> sources;
    idle->CollectRequiredFiles(names, sources);
    idle->CollectRequiredFiles(names, sources);
    EXPECT_EQ(names.GetCount(), sources.GetCount());
    if (c.m_Count == 0)
    {
      EXPECT_FALSE(idle->PlayGesture()) << "no gestures";
      EXPECT_EQ(names.GetCount(), 0) << c.m_Name;
    }
    else
    {
      EXPECT_TRUE(idle->PlayGesture());
      EXPECT_NE(idle->GetGestureNode(), nullptr);
      ASSERT_EQ(names.GetCount(), 2);
      EXPECT_STREQ(names.GetAt(0), "Inside.list");
      EXPECT_STREQ(names.GetAt(1), SAMPLE_GUIDE_RECOIL);
      EXPECT_NE(sources.GetAt(0), nullptr);
    }
  }
}

// A walk to something that never ends (the guide is held fast) is given up
// after a minute: he roams again with a new pause, and nothing is used.
TEST_F(IDLE_SAMPLE, AVisitThatNeverArrivesIsGivenUp)
{
  GAME_ENTITY* crate = Entity(SAMPLE_CRATE_NAMES[0]);
  ASSERT_NE(crate, nullptr);
  ASSERT_NE(Zone(1.0f, crate->GetPosition() + VECTOR3(0.0f, 0.5f, 0.0f)), nullptr);
  ASSERT_TRUE(IdleAt("Sphere Zone"));
  m_Idle->SetNoIdlingGestures(true);
  m_Idle->SetTimer(0.0f);
  for (int frames = 0; frames < 50 && !m_Idle->GetVisitedObject(); ++frames)
    Frame();
  ASSERT_EQ(m_Idle->GetVisitedObject(), crate);
  const VECTOR3 held = m_Guide->GetPosition();
  float elapsed = 0.0f;
  while (m_Idle->GetVisitedObject() && elapsed < 70.0f)
  {
    m_Guide->SetPosition(held);
    Frame();
    elapsed += SAMPLE_FRAME_SECONDS;
  }
  EXPECT_EQ(m_Idle->GetVisitedObject(), nullptr);
  EXPECT_NEAR(elapsed, CHARACTER_ACTIVITY_IDLE::VISIT_WALK_SECONDS, 0.1f);
  EXPECT_GE(m_Idle->GetTimer(), 4.0f - SAMPLE_FRAME_SECONDS);
  EXPECT_EQ(m_Using->m_Starts, 0);
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
}

// In a large zone a finished gesture turns the guide back towards the
// zone's centre; once the turn is over he roams again.
TEST_F(IDLE_GESTURE, AfterAGestureInALargeZoneHeTurnsBackToItsCentre)
{
  // The centre behind him, so that facing it takes a turn.
  const VECTOR3 at = m_Guide->GetPosition();
  ASSERT_NE(Zone(3.0f, at - m_Guide->GetForwardAxis() * 2.0f), nullptr);
  ASSERT_TRUE(IdleAt("Sphere Zone"));
  Frame();
  EXPECT_FALSE(m_Idle->AllowsWatching());
  ASSERT_TRUE(m_Idle->PlayGesture());
  int frames = 0;
  for (; frames < 500 && m_Idle->GetGestureNode(); ++frames)
    Frame();
  ASSERT_EQ(m_Idle->GetGestureNode(), nullptr);
  EXPECT_TRUE(m_Idle->IsTurningAround());
  for (frames = 0; frames < 500 && m_Idle->IsTurningAround(); ++frames)
    Frame();
  EXPECT_FALSE(m_Idle->IsTurningAround());
  EXPECT_GT(frames, 5) << "a turn played";
  const VECTOR3 toCentre = m_Idle->GetTarget() ? AsEntity(m_Idle->GetTarget())->GetPosition() - m_Guide->GetPosition()
                                               : VECTOR3();
  VECTOR3 flat(toCentre.x, 0.0f, toCentre.z);
  flat.Normalise();
  const VECTOR3 forward = m_Guide->GetForwardAxis();
  EXPECT_GT(flat.x * forward.x + flat.z * forward.z, 0.5f) << "he faces the centre";
}

// The activities made again while a gesture plays (a new body): the old
// gesture and idling node leave the graph with their activity, and the
// game runs on with the new one's.
TEST_F(IDLE_GESTURE, ActivitiesMadeAgainDuringAGestureLeaveNothingInTheGraph)
{
  ASSERT_NE(Zone(1.0f, m_Guide->GetPosition()), nullptr);
  ASSERT_TRUE(IdleAt("Sphere Zone"));
  for (int i = 0; i < 300 && !m_Guide->CanTurn(); ++i)
    Frame();
  Frame();
  ASSERT_TRUE(m_Idle->PlayGesture());
  for (int i = 0; i < 3; ++i)
    Frame();
  ASSERT_NE(m_Idle->GetGestureNode(), nullptr);
  ASSERT_NE(m_Idle->GetGestureNode()->GetParent(), nullptr);
  EMPTY_NODE* root = m_Guide->GetRoot(CHARACTER_ROOT_ACTIONS);
  const ANIM_NODE* oldIdling = m_Idle->GetIdlingNode();
  ASSERT_EQ(oldIdling->GetParent(), root);

  ASSERT_TRUE(m_Guide->CreateActivities());
  for (int i = 0; i < root->GetChildCount(); ++i)
    EXPECT_NE(root->GetChild(i), oldIdling);
  m_Idle = dynamic_cast<CHARACTER_ACTIVITY_IDLE*>(m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_IDLE));
  ASSERT_NE(m_Idle, nullptr);
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
  Frames(2.0f);
  EXPECT_EQ(m_Idle->GetIdlingNode()->GetParent(), root);
}
