// Behaviours and activities: the name tables, the factories, the guarded
// "%s Active" switch, targets, activity switching (exact names, returning
// activities, restarts, refused stops and starts) and their rebuilding with
// the character, on the sample guide with small test behaviours and
// activities.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/characters/character_test_support.h"

namespace
{
int g_LiveBehaviours = 0;
int g_LiveActivities = 0;

// Counts its calls; fails its Initialise on request.
class TEST_BEHAVIOUR : public CHARACTER_BEHAVIOUR
{
public:
  TEST_BEHAVIOUR(CHARACTER* owner, int type, bool failInitialise = false)
      : CHARACTER_BEHAVIOUR(owner, type), m_FailInitialise(failInitialise)
  {
    ++g_LiveBehaviours;
  }
  ~TEST_BEHAVIOUR() override { --g_LiveBehaviours; }
  bool Initialise() override { return !m_FailInitialise && CHARACTER_BEHAVIOUR::Initialise(); }
  // Writes "%s Active" itself through the base.
  bool Start() override
  {
    ++m_Starts;
    return CHARACTER_BEHAVIOUR::Start();
  }
  bool Stop() override
  {
    ++m_Stops;
    return CHARACTER_BEHAVIOUR::Stop();
  }
  int Update(float seconds) override
  {
    ++m_Updates;
    return CHARACTER_BEHAVIOUR::Update(seconds);
  }
  bool m_FailInitialise;
  int m_Starts = 0;
  int m_Stops = 0;
  int m_Updates = 0;
};

// Declares "<name> Target" (unless told not to) and counts its calls.
class TEST_ACTIVITY : public CHARACTER_ACTIVITY
{
public:
  TEST_ACTIVITY(CHARACTER* owner, int number) : CHARACTER_ACTIVITY(owner, number) { ++g_LiveActivities; }
  ~TEST_ACTIVITY() override { --g_LiveActivities; }
  bool Initialise() override
  {
    if (m_DeclareTarget)
      SetTargetProperty(GetOwner()->GetProperties().AddDefault(
          (std::string(GetActivityName(GetNumber())) + " Target").c_str(), TYPED_VALUE(""), PROPERTY::HIDDEN));
    return CHARACTER_ACTIVITY::Initialise();
  }
  bool ReturnsToPrevious() const override { return m_Returns; }
  bool Start() override
  {
    ++m_Starts;
    return !m_RefuseStart && CHARACTER_ACTIVITY::Start();
  }
  bool Stop() override
  {
    ++m_Stops;
    return !m_RefuseStop && CHARACTER_ACTIVITY::Stop();
  }
  bool OnTargetChanged() override
  {
    ++m_TargetChanges;
    m_TargetSeen = GetTarget();
    return true;
  }
  bool m_DeclareTarget = true;
  bool m_Returns = false;
  bool m_RefuseStart = false;
  bool m_RefuseStop = false;
  int m_Starts = 0;
  int m_Stops = 0;
  int m_TargetChanges = 0;
  GAME_OBJECT* m_TargetSeen = nullptr;
};

TEST_BEHAVIOUR* Behaviour(CHARACTER* guide, int type)
{
  return dynamic_cast<TEST_BEHAVIOUR*>(guide->GetBehaviour(type));
}
TEST_ACTIVITY* Activity(CHARACTER* guide, int number)
{
  return dynamic_cast<TEST_ACTIVITY*>(guide->GetActivity(number));
}

// The sample guide with test behaviours and activities of every kind.
class CharacterFrameworkTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_Session.IsReady());
    m_Game = m_Session.Game();
    m_Crate = AddToGame<TEST_ENTITY>(*m_Game, "Crate", KIND_PROP);
    bool initialised = false;
    m_Guide.reset(MakeTestGuide(m_Game, {}, &initialised));
    ASSERT_TRUE(initialised);
    ASSERT_TRUE(m_Session.Boxes().m_Texts.empty()) << m_Session.Boxes().m_Texts.front();
  }

  TEST_FRAMEWORK_MAKERS m_Makers{
      [](CHARACTER* owner, int type) { return std::make_unique<TEST_BEHAVIOUR>(owner, type); },
      [](CHARACTER* owner, int number) { return std::make_unique<TEST_ACTIVITY>(owner, number); }};
  CHARACTER_TEST_SESSION m_Session;
  GAME* m_Game = nullptr;
  TEST_ENTITY* m_Crate = nullptr;
  OWNED<CHARACTER> m_Guide;
};
} // namespace

TEST(CharacterFramework, NameTablesAndTheActivityIndex)
{
  const std::pair<const char*, int> indices[] = {
      {"Idle", 0},  {"Seek and Destroy", 1}, {"Turn and Shoot", 2}, {"Goto", 3},       {"Follow", 4},
      {"Using", 5}, {"Avoid", 6},            {"Conversation", 7},  {"idle", 9},       {"Idle ", 9},
      {"", 9},      {"Watching", 9},         {"conversation", 9},  {"Seek and destroy", 9}};
  for (const auto& [name, index] : indices)
    EXPECT_EQ(GetActivityIndex(name), index) << name;
  EXPECT_EQ(GetActivityIndex(nullptr), CHARACTER_ACTIVITY_NONE);
  EXPECT_STREQ(GetActivityName(6), "Avoid");
  EXPECT_EQ(GetActivityName(8), nullptr);
  EXPECT_EQ(GetActivityName(-1), nullptr);
  const char* types[] = {"Watching", "Gun Drawn", "Shooting", "Animating", "Grasping"};
  for (int type = 0; type < CHARACTER_BEHAVIOUR_COUNT; ++type)
    EXPECT_STREQ(GetBehaviourTypeName(type), types[type]);
  EXPECT_EQ(GetBehaviourTypeName(5), nullptr);
}

TEST(CharacterFramework, FactoriesBuildEveryTypeAndAMakerWins)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  // A character that was never initialised is enough to own them, and is
  // released cleanly.
  OWNED<CHARACTER> bare(new CHARACTER(session.Game()));
  for (int i = -1; i <= 8; ++i)
  {
    // Every type is built in, and of its own number; numbers outside give none.
    std::unique_ptr<CHARACTER_BEHAVIOUR> behaviour = CreateCharacterBehaviour(bare.get(), i);
    EXPECT_EQ(behaviour != nullptr, i >= 0 && i < CHARACTER_BEHAVIOUR_COUNT) << i;
    if (behaviour)
    {
      EXPECT_EQ(behaviour->GetType(), i);
    }
    std::unique_ptr<CHARACTER_ACTIVITY> activity = CreateCharacterActivity(bare.get(), i);
    EXPECT_EQ(activity != nullptr, i >= 0 && i < CHARACTER_ACTIVITY_COUNT) << i;
    if (activity)
    {
      EXPECT_EQ(activity->GetNumber(), i);
    }
  }
  int asked = 0;
  TEST_FRAMEWORK_MAKERS makers(
      [&asked](CHARACTER* owner, int type) {
        ++asked;
        return std::make_unique<TEST_BEHAVIOUR>(owner, type);
      },
      [&asked](CHARACTER* owner, int number) {
        ++asked;
        return std::make_unique<TEST_ACTIVITY>(owner, number);
      });
  EXPECT_NE(CreateCharacterBehaviour(bare.get(), 4), nullptr);
  EXPECT_EQ(CreateCharacterBehaviour(bare.get(), 5), nullptr);
  EXPECT_NE(CreateCharacterActivity(bare.get(), 7), nullptr);
  EXPECT_EQ(CreateCharacterActivity(bare.get(), 8), nullptr);
  EXPECT_EQ(CreateCharacterActivity(nullptr, 0), nullptr);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(g_LiveBehaviours, 0);
  EXPECT_EQ(g_LiveActivities, 0);
}

TEST_F(CharacterFrameworkTest, ActiveSwitchesWithoutReentryAndStopOnlyWhenActive)
{
  TEST_BEHAVIOUR* watching = Behaviour(m_Guide.get(), CHARACTER_BEHAVIOUR_TYPE_WATCHING);
  ASSERT_NE(watching, nullptr);
  PROPERTY* active = m_Guide->GetProperties().Find("Watching Active");
  PROPERTY* target = m_Guide->GetProperties().Find("Watching Target");
  ASSERT_TRUE(active && target);
  EXPECT_TRUE(active->HasFlag(PROPERTY::HIDDEN));
  EXPECT_TRUE(target->HasFlag(PROPERTY::HIDDEN));
  EXPECT_FALSE(active->GetValue().AsBool());
  EXPECT_EQ(watching->GetActiveProperty(), active);

  // The rule's write starts it once: its own write under the guard does not
  // come back to it.
  active->SetValue(TYPED_VALUE(true));
  EXPECT_EQ(watching->m_Starts, 1);
  EXPECT_TRUE(active->GetValue().AsBool());
  active->SetValue(TYPED_VALUE(true));
  EXPECT_EQ(watching->m_Starts, 1);
  EXPECT_EQ(watching->Update(0.1f), 1);

  active->SetValue(TYPED_VALUE(false));
  EXPECT_EQ(watching->m_Stops, 1);
  EXPECT_FALSE(active->GetValue().AsBool());
  // Already off: Stop answers false and writes nothing.
  EXPECT_FALSE(watching->Stop());
  EXPECT_FALSE(active->GetValue().AsBool());
  EXPECT_TRUE(watching->Start());
  EXPECT_EQ(watching->m_Starts, 2);
  EXPECT_TRUE(active->GetValue().AsBool());

  // Every existing behaviour is updated each frame, in type order.
  m_Guide->UpdateBehaviours(0.1f);
  for (int type : {0, 3, 4})
    EXPECT_GE(Behaviour(m_Guide.get(), type)->m_Updates, 1) << type;
  EXPECT_EQ(m_Guide->IsGunDrawn(), 0);
}

TEST_F(CharacterFrameworkTest, BehaviourTargetsResolveNowOrOnALaterUpdate)
{
  TEST_BEHAVIOUR* watching = Behaviour(m_Guide.get(), CHARACTER_BEHAVIOUR_TYPE_WATCHING);
  ASSERT_NE(watching, nullptr);
  watching->SetTargetName("Crate");
  EXPECT_EQ(watching->GetTarget(), m_Crate);
  watching->SetTargetName("Barrel");
  EXPECT_EQ(watching->GetTarget(), nullptr);
  watching->Update(0.1f);
  EXPECT_EQ(watching->GetTarget(), nullptr);
  TEST_ENTITY* barrel = AddToGame<TEST_ENTITY>(*m_Game, "Barrel", KIND_PROP);
  watching->Update(0.1f);
  EXPECT_EQ(watching->GetTarget(), barrel);
  // A rule object is no world object.
  AddToGame<TEST_ENTITY>(*m_Game, "Plan", KIND_RULE);
  watching->SetTargetName("Plan");
  EXPECT_EQ(watching->GetTarget(), nullptr);
}

TEST_F(CharacterFrameworkTest, ActivityTargetsFollowTheirObjectAndTheRefreshFlag)
{
  PROPERTY crateName("Name", TYPED_VALUE("Crate"));
  ASSERT_TRUE(m_Guide->StartActivity(CHARACTER_ACTIVITY_NUMBER_GOTO, &crateName));
  TEST_ACTIVITY* go = Activity(m_Guide.get(), CHARACTER_ACTIVITY_NUMBER_GOTO);
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(m_Guide->GetProperties().Find("Goto Target")->GetValue().AsText(), "Crate");
  EXPECT_TRUE(go->IsRunning());

  m_Guide->UpdateActivities(0.1f);
  EXPECT_EQ(go->GetTarget(), m_Crate);
  EXPECT_EQ(go->m_TargetChanges, 1);
  EXPECT_EQ(go->m_TargetSeen, nullptr); // told before the new target is stored
  m_Guide->UpdateActivities(0.1f);
  EXPECT_EQ(go->m_TargetChanges, 1);
  go->RequestTargetRefresh();
  m_Guide->UpdateActivities(0.1f);
  EXPECT_EQ(go->m_TargetChanges, 2);
  EXPECT_FALSE(go->IsTargetRefreshSet());

  // The object leaves the game: the target goes with the next update.
  ASSERT_TRUE(m_Game->DeleteObject(m_Crate));
  m_Crate = nullptr;
  m_Guide->UpdateActivities(0.1f);
  EXPECT_EQ(go->GetTarget(), nullptr);
  EXPECT_EQ(go->m_TargetChanges, 3);

  // A character without resistance left no longer follows.
  TEST_ENTITY* again = AddToGame<TEST_ENTITY>(*m_Game, "Crate", KIND_PROP);
  m_Guide->GetProperties().Find("Resistance")->SetValue(TYPED_VALUE(0));
  EXPECT_FALSE(go->Update(0.1f));
  EXPECT_EQ(go->GetTarget(), nullptr);
  m_Guide->GetProperties().Find("Resistance")->SetValue(TYPED_VALUE(10));
  EXPECT_TRUE(go->Update(0.1f));
  EXPECT_EQ(go->GetTarget(), again);
  // Nor without the property, which is found again once it is back.
  ASSERT_TRUE(m_Guide->GetProperties().DeleteByName("Resistance"));
  EXPECT_FALSE(go->Update(0.1f));
  m_Guide->GetProperties().Create("Resistance", TYPED_VALUE(10));
  EXPECT_TRUE(go->Update(0.1f));

  // Not running: the change is stored without telling.
  ASSERT_TRUE(go->Stop());
  go->SetTarget(nullptr);
  go->Update(0.1f);
  EXPECT_EQ(go->GetTarget(), nullptr);
  EXPECT_EQ(go->m_TargetChanges, 4);
}

TEST_F(CharacterFrameworkTest, SwitchingRestartsReturnsAndRefuses)
{
  TEST_ACTIVITY* idle = Activity(m_Guide.get(), 0);
  TEST_ACTIVITY* go = Activity(m_Guide.get(), 3);
  TEST_ACTIVITY* follow = Activity(m_Guide.get(), 4);
  TEST_ACTIVITY* avoid = Activity(m_Guide.get(), 6);
  ASSERT_TRUE(idle && go && follow && avoid);
  EXPECT_TRUE(idle->IsRunning());
  const int starts = idle->m_Starts;
  const int stops = idle->m_Stops;

  // The current one again: stopped and started once more.
  EXPECT_TRUE(m_Guide->SetCurrentActivity(0));
  EXPECT_EQ(idle->m_Stops, stops + 1);
  EXPECT_EQ(idle->m_Starts, starts + 1);
  EXPECT_TRUE(idle->IsRunning());
  // The same name written by a rule changes nothing.
  m_Guide->GetProperties().Find("Current Activity")->SetValue(TYPED_VALUE("Idle"));
  EXPECT_EQ(idle->m_Starts, starts + 1);

  // An interrupting activity goes back where it came from and is never the
  // one to go back to.
  ASSERT_TRUE(m_Guide->SetCurrentActivity(3));
  avoid->m_Returns = true;
  ASSERT_TRUE(m_Guide->SetCurrentActivity(6));
  EXPECT_EQ(m_Guide->GetPreviousActivityNumber(), 3);
  avoid->SetFinished(true);
  m_Guide->UpdateActivities(0.1f);
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), 3);
  EXPECT_EQ(m_Guide->GetPreviousActivityNumber(), 3);
  EXPECT_TRUE(go->IsRunning());
  EXPECT_FALSE(avoid->IsRunning());
  // Any other finished activity hands over to Idle, without a target.
  go->SetFinished(true);
  m_Guide->UpdateActivities(0.1f);
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), 0);
  EXPECT_EQ(m_Guide->GetPreviousActivityNumber(), 3);
  EXPECT_EQ(m_Guide->GetProperties().Find("Idle Target")->GetValue().AsText(), "");

  // A stop that fails keeps the activity; a start that fails says so.
  idle->m_RefuseStop = true;
  EXPECT_FALSE(m_Guide->SetCurrentActivity(4));
  EXPECT_TRUE(m_Session.Boxes().Said("Unable to stop activity Idle\n"));
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), 0);
  idle->m_RefuseStop = false;
  follow->m_RefuseStart = true;
  EXPECT_FALSE(m_Guide->StartActivity(4, nullptr));
  EXPECT_TRUE(m_Session.Boxes().Said("Unable to start activity Follow\n"));
  // Activities skipped for weapons never become current.
  EXPECT_FALSE(m_Guide->SetCurrentActivity(1));
  EXPECT_FALSE(m_Guide->SetCurrentActivity(8));
}

TEST_F(CharacterFrameworkTest, ANewBodyRebuildsThemAndReleasesTheOldOnes)
{
  const int behaviours = g_LiveBehaviours;
  const int activities = g_LiveActivities;
  EXPECT_EQ(behaviours, 3); // weapons disabled: no Gun Drawn, no Shooting
  EXPECT_EQ(activities, 6);
  TEST_BEHAVIOUR* before = Behaviour(m_Guide.get(), 0);
  ASSERT_TRUE(m_Guide->SetCurrentActivity(5));
  // The same head by another spelling of its name builds the body again.
  m_Guide->GetProperties().Find("Head")->SetValue(TYPED_VALUE("guide.head"));
  EXPECT_TRUE(m_Session.Boxes().m_Texts.empty()) << m_Session.Boxes().m_Texts.front();
  EXPECT_EQ(g_LiveBehaviours, behaviours);
  EXPECT_EQ(g_LiveActivities, activities);
  EXPECT_NE(Behaviour(m_Guide.get(), 0), nullptr);
  (void)before;
  // The activity "Current Activity" names runs again.
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), 5);
  EXPECT_TRUE(Activity(m_Guide.get(), 5)->IsRunning());
  EXPECT_NE(m_Guide->GetHeadControl(), nullptr);
}

TEST(CharacterFramework, FailedInitialisationsAreReportedByName)
{
  {
    TEST_FRAMEWORK_MAKERS makers(
        [](CHARACTER* owner, int type) {
          return std::make_unique<TEST_BEHAVIOUR>(owner, type, type == CHARACTER_BEHAVIOUR_TYPE_ANIMATING);
        },
        [](CHARACTER* owner, int number) { return std::make_unique<TEST_ACTIVITY>(owner, number); });
    CHARACTER_TEST_SESSION session;
    ASSERT_TRUE(session.IsReady());
    bool initialised = false;
    OWNED<CHARACTER> guide(MakeTestGuide(session.Game(), {}, &initialised));
    // The animation set-up failed; the character itself stands.
    EXPECT_TRUE(initialised);
    EXPECT_TRUE(session.Boxes().Said("Unable to initialise character behaviours Animating\n"));
    EXPECT_TRUE(session.Boxes().Said("Failed to initalise character Behaviours"));
    EXPECT_NE(guide->GetBehaviour(0), nullptr);
    EXPECT_EQ(guide->GetBehaviour(3), nullptr);
    EXPECT_EQ(guide->GetBehaviour(4), nullptr);
    EXPECT_EQ(guide->GetActivity(0), nullptr);
    EXPECT_EQ(g_LiveBehaviours, 1);
  }
  {
    TEST_FRAMEWORK_MAKERS makers(
        [](CHARACTER* owner, int type) { return std::make_unique<TEST_BEHAVIOUR>(owner, type); },
        [](CHARACTER* owner, int number) {
          auto activity = std::make_unique<TEST_ACTIVITY>(owner, number);
          activity->m_DeclareTarget = number != CHARACTER_ACTIVITY_NUMBER_USING;
          return activity;
        });
    CHARACTER_TEST_SESSION session;
    ASSERT_TRUE(session.IsReady());
    bool initialised = false;
    OWNED<CHARACTER> guide(MakeTestGuide(session.Game(), {}, &initialised));
    EXPECT_TRUE(initialised);
    EXPECT_TRUE(session.Boxes().Said(MISSING_PROPERTY_MESSAGE));
    EXPECT_TRUE(session.Boxes().Said("Unable to initialise character activities Using\n"));
    EXPECT_TRUE(session.Boxes().Said("Failed to initalise character Activities"));
    EXPECT_NE(guide->GetActivity(4), nullptr);
    EXPECT_EQ(guide->GetActivity(5), nullptr);
    EXPECT_EQ(guide->GetActivity(7), nullptr);
    guide->Update(0.1f);
  }
  EXPECT_EQ(g_LiveBehaviours, 0);
  EXPECT_EQ(g_LiveActivities, 0);
}

TEST_F(CharacterFrameworkTest, TheActivityACharacterIsMadeWithTakesEffect)
{
  bool initialised = false;
  OWNED<CHARACTER> other(
      MakeTestGuide(m_Game, {{"Current Activity", "Using"}}, &initialised, TEST_GUIDE_ENTRY, "Other"));
  ASSERT_TRUE(initialised);
  EXPECT_EQ(other->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_USING);
  EXPECT_EQ(other->GetPreviousActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
  EXPECT_TRUE(Activity(other.get(), 5)->IsRunning());
  EXPECT_FALSE(Activity(other.get(), 0)->IsRunning());
  // A name that is no activity leaves Idle current.
  OWNED<CHARACTER> third(
      MakeTestGuide(m_Game, {{"Current Activity", "Dancing"}}, &initialised, TEST_GUIDE_ENTRY, "Third"));
  ASSERT_TRUE(initialised);
  EXPECT_EQ(third->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
  EXPECT_TRUE(Activity(third.get(), 0)->IsRunning());
}
