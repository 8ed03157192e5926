// The electricity controller on a post of a real world: the arc following
// "State" through the two labels, its ends on sub-objects of the model as
// the post moves, free strikes, the required properties; and the smoke
// controller, which only has to exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/random.h"
#include "game/game.h"
#include "game/location.h"
#include "objects/electricity_controller.h"
#include "objects/explode_controller.h"
#include "objects/lightning_emitter.h"
#include "objects/particle_effect.h"
#include "scene/scene_node.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/game_test_support.h"
#include "tests/objects/object_checks.h"
#include "tests/objects/object_test_support.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{

struct ARC_DATA
{
  const char* m_State = "Off";
  const char* m_Origin = "Spark";
  const char* m_Target = "Tip";
  bool m_Running = false;
};

class ElectricityTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_World.IsReady());
    m_Post = MakePost(m_World);
    ASSERT_TRUE(m_Post);
  }

  // A post in the world with two sub-objects: the spark on top, the tip off
  // to one side.
  static TEST_MOVABLE* MakePost(TEST_ENTITY_WORLD& world, const VECTOR3& at = VECTOR3(0, 1, 0))
  {
    TEST_MOVABLE* post = world.AddMovable("Post", at);
    if (!post)
      return nullptr;
    for (const auto& [name, offset] :
         {std::pair{"Spark", VECTOR3(0, 0.5f, 0)}, std::pair{"Tip", VECTOR3(1.5f, 0.5f, 0)}})
    {
      SCENE_NODE* node = MakeGroupNode(offset).release();
      node->SetName(name);
      node->SetParent(post->GetModel());
    }
    post->RefreshTransforms();
    return world.AddAllToWorld() ? post : nullptr;
  }

  // The post's data as a game declares it; each name given in `leaveOut`
  // is left undeclared.
  void Declare(const ARC_DATA& data, const std::vector<std::string>& leaveOut = {})
  {
    PROPERTY_MANAGER& properties = m_Post->GetProperties();
    auto add = [&](const char* name, const TYPED_VALUE& value) {
      for (const std::string& left : leaveOut)
        if (left == name)
          return;
      properties.AddDefault(name, value);
    };
    add("Electricity State", TYPED_VALUE(data.m_Running));
    add("Origin", TYPED_VALUE(data.m_Origin));
    add("Target", TYPED_VALUE(data.m_Target));
    add("State", TYPED_VALUE(data.m_State));
    add("Running Label", TYPED_VALUE("Running"));
    add("Stopped Label", TYPED_VALUE("Stopped"));
  }
  ELECTRICITY_CONTROLLER* MakeArc(const ARC_DATA& data = {})
  {
    Declare(data);
    return AttachTestController<ELECTRICITY_CONTROLLER>(m_Post);
  }

  PROPERTY* Property(const char* name) { return m_Post->GetProperties().Find(name); }
  bool Running() { return Property("Electricity State")->GetValue().AsBool(); }
  bool InScene(ELECTRICITY_CONTROLLER* arc)
  {
    return arc->GetEffect() && m_Post->GetScene()->FindEntryByOwner(arc->GetEffect()) != nullptr;
  }
  VECTOR3 At(const char* node) { return FindNodeByName(m_Post->GetModel(), node)->GetWorldPosition(); }

  TEST_ENTITY_WORLD m_World;
  TEST_MOVABLE* m_Post = nullptr;
};
} // namespace

TEST_F(ElectricityTest, StateLabelsStartAndStopTheArcAndOtherTextsLeaveIt)
{
  Declare(ARC_DATA{});
  const int watchers = Property("State")->GetCallbackCount();
  ELECTRICITY_CONTROLLER* arc = AttachTestController<ELECTRICITY_CONTROLLER>(m_Post);
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->GetType(), CONTROLLER_ELECTRICITY);
  // Neither label: the arc is not made yet.
  EXPECT_FALSE(Running());
  EXPECT_EQ(arc->GetEffect(), nullptr);

  struct STEP
  {
    const char* m_State;
    bool m_Running;
  };
  PARTICLE_EFFECT* effect = nullptr;
  for (const STEP& step : {STEP{"Running", true}, STEP{"Paused", true}, STEP{"Stopped", false}, STEP{"running", false},
                           STEP{"Running", true}})
  {
    SCOPED_TRACE(step.m_State);
    Property("State")->SetValue(TYPED_VALUE(step.m_State));
    EXPECT_EQ(Running(), step.m_Running);
    EXPECT_EQ(InScene(arc), step.m_Running);
    EXPECT_EQ(arc->IsShown(), step.m_Running);
    ASSERT_NE(arc->GetEffect(), nullptr);
    // The effect is made once and kept while stopped.
    if (!effect)
      effect = arc->GetEffect();
    EXPECT_EQ(arc->GetEffect(), effect);
    EXPECT_EQ(effect->GetType(), 4);
  }

  // "Electricity State" itself switches it too, without touching "State".
  Property("Electricity State")->SetValue(TYPED_VALUE(false));
  EXPECT_FALSE(InScene(arc));
  Property("Electricity State")->SetValue(TYPED_VALUE(true));
  EXPECT_TRUE(InScene(arc));

  // Leaving the world takes the arc out; coming back brings it while running.
  ASSERT_TRUE(m_Post->RemoveFromWorld());
  EXPECT_FALSE(InScene(arc));
  EXPECT_EQ(arc->GetBolt()->m_OwnerEntry, nullptr);
  ASSERT_TRUE(m_Post->AddToWorld());
  EXPECT_TRUE(InScene(arc));
  EXPECT_EQ(arc->GetBolt()->m_OwnerEntry, m_Post->GetWorldEntry());
  Property("State")->SetValue(TYPED_VALUE("Stopped"));
  ASSERT_TRUE(m_Post->RemoveFromWorld());
  ASSERT_TRUE(m_Post->AddToWorld());
  EXPECT_FALSE(InScene(arc));

  // Dropping the controller leaves the world and the properties clean.
  Property("State")->SetValue(TYPED_VALUE("Running"));
  ASSERT_TRUE(InScene(arc));
  m_Post->ReleaseControllers();
  EXPECT_EQ(m_World.World()->FindEntryByOwner(effect), nullptr);
  EXPECT_EQ(Property("State")->GetCallbackCount(), watchers);
  Property("State")->SetValue(TYPED_VALUE("Stopped"));
}

TEST_F(ElectricityTest, ARunningLabelAtTheStartShowsTheArcAtOnce)
{
  ARC_DATA data;
  data.m_State = "Running";
  ELECTRICITY_CONTROLLER* arc = MakeArc(data);
  ASSERT_NE(arc, nullptr);
  EXPECT_TRUE(Running());
  EXPECT_TRUE(InScene(arc));
  // So does a true "Electricity State" with a "State" naming neither label.
  m_Post->ReleaseControllers();
  Property("State")->SetValue(TYPED_VALUE("Humming"));
  ELECTRICITY_CONTROLLER* again = AttachTestController<ELECTRICITY_CONTROLLER>(m_Post);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(InScene(again));
}

TEST_F(ElectricityTest, TheArcJoinsItsSubObjectsAndFollowsThemAsTheModelMoves)
{
  struct CASE
  {
    const char* m_Origin;
    const char* m_Target;
  };
  // An origin that names no sub-object is the post itself; the target is
  // followed with or without an origin sub-object.
  for (const CASE& c : {CASE{"Spark", "Tip"}, CASE{"", "Tip"}, CASE{"Nowhere", "Tip"}, CASE{"Spark", ""}})
  {
    SCOPED_TRACE(std::string(c.m_Origin) + " -> " + c.m_Target);
    TEST_ENTITY_WORLD world;
    m_Post = MakePost(world);
    ASSERT_TRUE(m_Post);
    ARC_DATA data;
    data.m_Origin = c.m_Origin;
    data.m_Target = c.m_Target;
    data.m_State = "Running";
    ELECTRICITY_CONTROLLER* arc = MakeArc(data);
    ASSERT_NE(arc, nullptr);
    LIGHTNING_EMITTER* bolt = arc->GetBolt();
    ASSERT_NE(bolt, nullptr);
    EXPECT_EQ(bolt->m_Restrike, 0);
    EXPECT_EQ(bolt->m_OwnerEntry, m_Post->GetWorldEntry());
    const bool fromSpark = std::string(c.m_Origin) == "Spark";
    const bool toTip = *c.m_Target != 0;
    EXPECT_EQ(bolt->m_HasTarget, toTip ? 1 : 0);

    for (const VECTOR3& place : {VECTOR3(0, 1, 0), VECTOR3(3, 1.5f, -2)})
    {
      m_Post->SetPosition(place);
      EXPECT_TRUE(arc->Update(0.02f));
      const VECTOR3 origin = fromSpark ? At("Spark") : m_Post->GetPosition();
      EXPECT_EQ(bolt->m_Origin, origin);
      EXPECT_EQ(arc->GetEffect()->m_Position, origin);
      if (fromSpark)
      {
        EXPECT_EQ(origin, place + VECTOR3(0, 0.5f, 0));
      }
      if (toTip)
      {
        EXPECT_EQ(bolt->m_Target, At("Tip"));
        EXPECT_EQ(bolt->m_Target, place + VECTOR3(1.5f, 0.5f, 0));
      }
    }
  }
}

TEST_F(ElectricityTest, AFreeArcStrikesTheNearestSurfacePastThePost)
{
  ARC_DATA data;
  data.m_Origin = "";
  data.m_Target = "";
  data.m_State = "Running";
  ELECTRICITY_CONTROLLER* arc = MakeArc(data);
  ASSERT_NE(arc, nullptr);
  ASSERT_TRUE(InScene(arc));
  LIGHTNING_EMITTER* bolt = arc->GetBolt();
  ASSERT_NE(bolt, nullptr);
  EXPECT_EQ(bolt->m_HasTarget, 0);
  SetCurrentWorld(m_World.World());

  // The post a metre over the floor, its box around the origin: strikes
  // start at the post and end on the floor below it. Without jitter the
  // bolt is straight, so its tip is the point struck.
  bolt->m_Jitter = 0.0f;
  SeedRand(23);
  for (int i = 0; i < 200 && bolt->GetPointCount() != LIGHTNING_POINT_COUNT; ++i)
  {
    EXPECT_TRUE(arc->Update(0.02f));
    UpdateParticleNode(arc->GetEffect(), 0.02f);
    EXPECT_FALSE(m_Post->GetWorldEntry()->IsExcludedFromQueries());
  }
  ASSERT_EQ(bolt->GetPointCount(), LIGHTNING_POINT_COUNT);
  EXPECT_EQ(bolt->GetPoint(0), VECTOR3(0, 1, 0));
  const VECTOR3 tip = bolt->GetPoint(LIGHTNING_POINT_COUNT - 1);
  EXPECT_NEAR(tip.y, 0.0f, 1e-3f);
  EXPECT_LE((tip - VECTOR3(0, 1, 0)).Length(), LIGHTNING_STRIKE_LENGTH + 0.05f);

  // Far above every surface nothing is struck.
  m_Post->ReleaseControllers();
  m_Post->SetPosition(VECTOR3(0, 60, 0));
  ELECTRICITY_CONTROLLER* high = AttachTestController<ELECTRICITY_CONTROLLER>(m_Post);
  ASSERT_NE(high, nullptr);
  for (int i = 0; i < 100; ++i)
  {
    EXPECT_TRUE(high->Update(0.02f));
    UpdateParticleNode(high->GetEffect(), 0.02f);
  }
  EXPECT_EQ(high->GetBolt()->GetPointCount(), 1);
  EXPECT_EQ(high->GetBolt()->GetPoint(0), VECTOR3(0, 60, 0));
}

TEST_F(ElectricityTest, EachMissingRequiredPropertyIsReportedAndTheControllerDropped)
{
  for (const char* missing : {"Electricity State", "State", "Running Label", "Stopped Label"})
  {
    SCOPED_TRACE(missing);
    TEST_ENTITY_WORLD world;
    m_Post = MakePost(world);
    ASSERT_TRUE(m_Post);
    Declare(ARC_DATA{}, {missing});
    std::vector<int> watchers;
    for (const char* name : {"Electricity State", "State"})
      watchers.push_back(Property(name) ? Property(name)->GetCallbackCount() : -1);
    BOX_RECORDER boxes;
    EXPECT_EQ(m_Post->GetController(CONTROLLER_ELECTRICITY), nullptr);
    EXPECT_EQ(m_Post->FindController(CONTROLLER_ELECTRICITY), nullptr);
    ASSERT_EQ(boxes.m_Texts.size(), 1u);
    EXPECT_EQ(boxes.m_Texts[0], MISSING);
    // The dropped controller watches nothing.
    EXPECT_EQ(Property("Electricity State") ? Property("Electricity State")->GetCallbackCount() : -1, watchers[0]);
    EXPECT_EQ(Property("State") ? Property("State")->GetCallbackCount() : -1, watchers[1]);
  }
  // Optional ones may be missing.
  TEST_ENTITY_WORLD world;
  m_Post = MakePost(world);
  ASSERT_TRUE(m_Post);
  Declare(ARC_DATA{}, {"Origin", "Target"});
  EXPECT_NE(m_Post->GetController(CONTROLLER_ELECTRICITY), nullptr);
  // An owner without a model drops it without a word.
  BOX_RECORDER boxes;
  LOCATION* room = AddTestBoxedLocation(&world.Game(), "Room", VECTOR3(-1, 0, -1), VECTOR3(1, 2, 1));
  ASSERT_TRUE(room);
  room->GetProperties().AddDefault("Electricity State", TYPED_VALUE(true));
  EXPECT_EQ(room->GetController(CONTROLLER_ELECTRICITY), nullptr);
  EXPECT_TRUE(boxes.m_Texts.empty());
  world.Game().RemoveAllFromWorld();
}

TEST_F(ElectricityTest, TheFactoryMakesTheThreeAndSmokeDoesNothing)
{
  struct CASE
  {
    const char* m_Name;
    int m_Type;
  };
  for (const CASE& c : {CASE{"Explode", CONTROLLER_EXPLODE}, CASE{"electricity", CONTROLLER_ELECTRICITY},
                        CASE{"SMOKE", CONTROLLER_SMOKE}})
  {
    std::unique_ptr<CONTROLLER> made(CreateControllerByName(nullptr, c.m_Name));
    ASSERT_NE(made, nullptr) << c.m_Name;
    EXPECT_EQ(made->GetType(), c.m_Type);
  }
  std::unique_ptr<CONTROLLER> explode(CreateController(nullptr, CONTROLLER_EXPLODE));
  EXPECT_NE(dynamic_cast<EXPLODE_CONTROLLER*>(explode.get()), nullptr);

  const int entries = m_World.World()->m_Entries.GetCount();
  CONTROLLER* smoke = m_Post->GetController(CONTROLLER_SMOKE);
  ASSERT_NE(dynamic_cast<SMOKE_CONTROLLER*>(smoke), nullptr);
  EXPECT_TRUE(smoke->Update(0.5f));
  smoke->Reset();
  EXPECT_TRUE(smoke->AddToWorld());
  EXPECT_TRUE(smoke->RemoveFromWorld());
  EXPECT_TRUE(smoke->Load(""));
  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  smoke->CollectRequiredFiles(names, sources);
  EXPECT_EQ(names.GetCount(), 0);
  ASSERT_TRUE(m_World.Run(3));
  EXPECT_EQ(m_World.World()->m_Entries.GetCount(), entries);
}
