// The controller factory by number and by name, and an entity's slots filled
// on demand with real controllers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/method_table.h"
#include "objects/controller.h"
#include "tests/game/entity_test_support.h"

namespace
{

struct FACTORY_CASE
{
  int m_Type;
  bool m_HasClass;
};

} // namespace

TEST(ControllerFactory, MakesTheTypesWhoseClassesExistAndNothingElse)
{
  // Four type numbers never have a class; the others not listed as made come
  // with later subsystems; numbers outside the table make nothing.
  const FACTORY_CASE cases[] = {
    {-1, false},
    {CONTROLLER_PICKUP, true},
    {CONTROLLER_TWO_STATE_ANIM, true},
    {CONTROLLER_DOOR, true},
    {CONTROLLER_PLATFORM, true},
    {CONTROLLER_ELEVATOR, false},
    {CONTROLLER_CONVEYOR, false},
    {CONTROLLER_ROTATOR, true},
    {CONTROLLER_ROBOT, true},
    {CONTROLLER_EXPLODE, true},
    {CONTROLLER_ELECTRICITY, true},
    {CONTROLLER_FADE, false},
    {CONTROLLER_JITTER, false},
    {CONTROLLER_SMOKE, true},
    {CONTROLLER_AUDIO, true},
    {CONTROLLER_VEHICLE, true},
    {CONTROLLER_LIGHT, true},
    {CONTROLLER_BILLBOARD, true},
    {CONTROLLER_HAIRSTYLE, true},
    {CONTROLLER_VERTEX_DEFORMER, true},
    {CONTROLLER_COUNTER, true},
    {CONTROLLER_TYPE_COUNT, false},
  };
  for (const FACTORY_CASE& c : cases)
  {
    std::unique_ptr<CONTROLLER> made(CreateController(nullptr, c.m_Type));
    EXPECT_EQ(made != nullptr, c.m_HasClass) << c.m_Type;
    if (made)
    {
      EXPECT_EQ(made->GetType(), c.m_Type);
      EXPECT_TRUE(made->IsEnabled());
    }
  }
}

TEST(ControllerFactory, NamesCompareWholeWithoutRegardToCase)
{
  std::unique_ptr<CONTROLLER> door(CreateControllerByName(nullptr, "dOoR"));
  ASSERT_TRUE(door);
  EXPECT_EQ(door->GetType(), CONTROLLER_DOOR);
  std::unique_ptr<CONTROLLER> fan(CreateControllerByName(nullptr, "two state ANIM"));
  ASSERT_TRUE(fan);
  EXPECT_EQ(fan->GetType(), CONTROLLER_TWO_STATE_ANIM);
  for (const char* name : {"Doors", "Door ", "Do", "", "Elevator"})
    EXPECT_EQ(std::unique_ptr<CONTROLLER>(CreateControllerByName(nullptr, name)), nullptr) << name;
  EXPECT_EQ(CreateControllerByName(nullptr, nullptr), nullptr);
  EXPECT_EQ(FindControllerType("vertexDEFORMER"), CONTROLLER_VERTEX_DEFORMER);
}

TEST(ControllerFactory, AnEntitysSlotIsFilledOnceAndInitialisedOnce)
{
  TEST_ENTITY_WORLD world;
  ASSERT_TRUE(world.IsReady());
  std::vector<std::string> logged;
  SetLogMessageHook([&logged](const char* text) { logged.emplace_back(text); });
  TEST_MOVABLE* box = world.AddMovable("Box", VECTOR3(0.0f, 0.5f, 0.0f));
  ASSERT_TRUE(box);
  // Every entity asks for its sound source as it starts.
  CONTROLLER* audio = box->FindController(CONTROLLER_AUDIO);
  ASSERT_TRUE(audio);
  EXPECT_EQ(box->GetController(CONTROLLER_AUDIO), audio);
  EXPECT_EQ(box->GetController(CONTROLLER_AUDIO), audio);
  // A second Initialise would have registered its methods again (and said so).
  EXPECT_TRUE(box->GetMethodTable().Find("Emit Sound"));
  for (const std::string& line : logged)
    EXPECT_EQ(line.find("already registered"), std::string::npos) << line;
  // Types without a class leave the slot empty every time.
  for (int type : {CONTROLLER_ELEVATOR, CONTROLLER_CONVEYOR, CONTROLLER_FADE, CONTROLLER_JITTER})
  {
    EXPECT_EQ(box->GetController(type), nullptr) << type;
    EXPECT_EQ(box->GetController(type), nullptr) << type;
    EXPECT_EQ(box->FindController(type), nullptr) << type;
  }
  SetLogMessageHook(nullptr);
  world.Game().RemoveAllFromWorld();
}
