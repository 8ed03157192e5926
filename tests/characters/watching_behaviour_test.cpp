// The watching behaviour on the sample's guide in the walkable hall: the head
// follows what is in sight ahead, the body turns when the target is well off
// to one side and the activity allows, and a deleted target is let go.
#include <gtest/gtest.h>

#include <cmath>

#include "characters/anim_basic_nodes.h"
#include "characters/watching_behaviour.h"
#include "scene/scene_node.h"
#include "core/method_table.h"
#include "core/random.h"
#include "tests/characters/character_test_support.h"

namespace
{
// An activity that says whether watching may turn the body.
class WATCH_TEST_ACTIVITY : public CHARACTER_ACTIVITY
{
public:
  WATCH_TEST_ACTIVITY(CHARACTER* owner, int number) : CHARACTER_ACTIVITY(owner, number) {}
  bool AllowsWatching() const override { return s_Allows; }
  bool Initialise() override
  {
    SetTargetProperty(GetOwner()->GetProperties().AddDefault(
        (std::string(GetActivityName(GetNumber())) + " Target").c_str(), TYPED_VALUE(""), PROPERTY::HIDDEN));
    return CHARACTER_ACTIVITY::Initialise();
  }
  static inline bool s_Allows = true;
};

class WATCHING_BEHAVIOUR_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_Session.IsReady());
    ASSERT_TRUE(m_Session.World().IsReady());
    SeedRand(11);
    WATCH_TEST_ACTIVITY::s_Allows = true;
    bool initialised = false;
    m_Guide.reset(MakeTestGuide(&m_Session.World().Game(), {}, &initialised));
    ASSERT_TRUE(m_Guide && initialised);
    m_Guide->SetPosition(VECTOR3(-5.0f, 0.0f, -5.0f));
    m_Watching = dynamic_cast<CHARACTER_BEHAVIOUR_WATCHING*>(m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_WATCHING));
    ASSERT_NE(m_Watching, nullptr);
  }

  // A crate in the hall at `degrees` off the guide's forward (+z), 3 m away.
  TEST_MOVABLE* CrateAt(float degrees, const char* name = "Crate")
  {
    const float radians = degrees * 3.14159265f / 180.0f;
    TEST_MOVABLE* crate =
        m_Session.World().AddMovable(name, -5.0f + 3.0f * std::sin(radians), -5.0f + 3.0f * std::cos(radians));
    EXPECT_TRUE(crate && crate->AddToWorld());
    return crate;
  }

  void RunGraph(float seconds)
  {
    POSE* pose = m_Guide->GetModel()->m_Pose;
    for (int i = 0; i < CHARACTER_ROOT_COUNT; ++i)
      if (EMPTY_NODE* root = m_Guide->GetRoot(i))
        root->Update(seconds, pose);
  }

  int Watch(const char* name)
  {
    PROPERTY argument("Entity Name", TYPED_VALUE(name));
    return m_Guide->GetMethodTable().Invoke("Watch", &argument);
  }

  // The makers give the guide a test activity (the real ones are not under
  // test here) and the behaviours of the factory.
  TEST_FRAMEWORK_MAKERS m_Makers{{}, [](CHARACTER* owner, int number) -> std::unique_ptr<CHARACTER_ACTIVITY> {
                                   return std::make_unique<WATCH_TEST_ACTIVITY>(owner, number);
                                 }};
  CHARACTER_TEST_SESSION m_Session;
  OWNED<CHARACTER> m_Guide;
  CHARACTER_BEHAVIOUR_WATCHING* m_Watching = nullptr;
};

TEST_F(WATCHING_BEHAVIOUR_TEST, TheHeadFollowsAndTheBodyTurnsOnlyBeyondTheThresholdWhenAllowed)
{
  struct CASE
  {
    float m_Degrees;
    bool m_Allows;
    bool m_Turns;
  };
  // cos 20 = 0.94 stays; cos 30 = 0.87 turns, unless the activity says no.
  const CASE cases[] = {{20.0f, true, false}, {30.0f, true, true}, {-40.0f, true, true}, {30.0f, false, false}};
  int index = 0;
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(index);
    WATCH_TEST_ACTIVITY::s_Allows = c.m_Allows;
    const std::string name = "Crate" + std::to_string(index++);
    TEST_MOVABLE* crate = CrateAt(c.m_Degrees, name.c_str());
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(Watch(name.c_str()), 1);
    EXPECT_NE(m_Watching->GetActiveValue(), 0);
    EXPECT_EQ(m_Watching->GetTarget(), crate);
    ASSERT_FALSE(m_Guide->IsTurning());
    ASSERT_NE(dynamic_cast<WATCH_TEST_ACTIVITY*>(m_Guide->GetActivity(m_Guide->GetCurrentActivityNumber())), nullptr);
    EXPECT_EQ(m_Watching->Update(0.05f), 1);
    EXPECT_EQ(m_Guide->GetLookTarget(), crate);
    EXPECT_EQ(m_Guide->IsTurning(), c.m_Turns);
    EXPECT_EQ(m_Guide->GetMethodTable().Invoke("Stop Watching"), 1);
    EXPECT_EQ(m_Guide->GetLookTarget(), nullptr);
    // A turn still playing would keep the next case from turning: let it end.
    for (int frame = 0; frame < 400 && m_Guide->IsTurning(); ++frame)
      RunGraph(0.05f);
    ASSERT_FALSE(m_Guide->IsTurning());
    m_Guide->SetOrientation(MATRIX());
    // Out of the way of the next case's line of sight.
    ASSERT_TRUE(m_Session.World().Game().DeleteObject(crate));
  }
}

TEST_F(WATCHING_BEHAVIOUR_TEST, BehindHimTheHeadLetsGoUntilSeenAgain)
{
  TEST_MOVABLE* crate = CrateAt(180.0f);
  ASSERT_NE(crate, nullptr);
  ASSERT_EQ(Watch("Crate"), 1);
  // Start aims the head at once; the first update finds it out of sight.
  m_Watching->Update(0.05f);
  EXPECT_EQ(m_Guide->GetLookTarget(), nullptr);
  EXPECT_FALSE(m_Guide->IsTurning());
  EXPECT_NE(m_Watching->GetActiveValue(), 0);

  crate->SetPosition(VECTOR3(-5.0f, 0.5f, -2.0f));
  m_Watching->Update(0.05f);
  EXPECT_EQ(m_Guide->GetLookTarget(), crate);
}

TEST_F(WATCHING_BEHAVIOUR_TEST, UnknownNamesAndStoppingWhenIdleChangeNothing)
{
  // Inactive: "Stop Watching" and an unknown name both answer Stop's false.
  EXPECT_EQ(m_Guide->GetMethodTable().Invoke("Stop Watching"), 0);
  EXPECT_EQ(Watch("Nobody"), 0);
  EXPECT_EQ(m_Watching->GetActiveValue(), 0);

  ASSERT_NE(CrateAt(0.0f), nullptr);
  ASSERT_EQ(Watch("Crate"), 1);
  // Active: an unknown name stops it.
  EXPECT_EQ(Watch("Nobody"), 1);
  EXPECT_EQ(m_Watching->GetActiveValue(), 0);
  EXPECT_EQ(m_Guide->GetLookTarget(), nullptr);
  EXPECT_EQ(m_Watching->Update(0.05f), 0);
}

TEST_F(WATCHING_BEHAVIOUR_TEST, ADeletedTargetLeavesNoDanglingPointer)
{
  TEST_MOVABLE* crate = CrateAt(0.0f);
  ASSERT_NE(crate, nullptr);
  ASSERT_EQ(Watch("Crate"), 1);
  m_Watching->Update(0.05f);
  ASSERT_EQ(m_Guide->GetLookTarget(), crate);

  ASSERT_TRUE(m_Session.World().Game().DeleteObject(crate));
  EXPECT_EQ(m_Watching->GetTarget(), nullptr);
  EXPECT_EQ(m_Guide->GetLookTarget(), nullptr);
  // Still watching, now for nothing: updates touch no freed memory.
  EXPECT_EQ(m_Watching->Update(0.05f), 1);
  m_Guide->UpdateHeadLook(0.05f);

  // A new object of the name is found again.
  TEST_MOVABLE* again = CrateAt(0.0f);
  ASSERT_NE(again, nullptr);
  m_Watching->Update(0.05f);
  EXPECT_EQ(m_Watching->GetTarget(), again);
  EXPECT_EQ(m_Guide->GetLookTarget(), again);
}

TEST_F(WATCHING_BEHAVIOUR_TEST, RebuiltBehavioursKeepTheRuleMethodsSound)
{
  ASSERT_NE(CrateAt(0.0f), nullptr);
  // The table keeps the first "Watch"; it must reach the new behaviour.
  ASSERT_TRUE(m_Guide->CreateBehaviours());
  auto* rebuilt = dynamic_cast<CHARACTER_BEHAVIOUR_WATCHING*>(m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_WATCHING));
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(Watch("Crate"), 1);
  EXPECT_NE(rebuilt->GetActiveValue(), 0);
}
} // namespace
