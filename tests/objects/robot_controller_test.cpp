// Robot props in a game loaded from text into a real world: the state
// table and its property, steps that coast to their size, timed turns,
// bumper mode, "Go To" and "Follow" through the attached vehicle, the ".ase"
// cycles, the square cylinder it becomes in the world, and its vehicle's
// block kept through a save.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/stock_objects.h"
#include "characters/anim_clip.h"
#include "characters/ase_animation.h"
#include "characters/cycle_node.h"
#include "core/diagnostics.h"
#include "core/disk_source.h"
#include "core/method_table.h"
#include "core/object_memory_writer.h"
#include "core/property_manager.h"
#include "game/dataset.h"
#include "game/game.h"
#include "objects/prop.h"
#include "objects/robot_controller.h"
#include "objects/vehicle_controller.h"
#include "scene/object_file.h"
#include "scene/sample_objects.h"
#include "scene/scene_node.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/game_test_support.h"
#include "tests/objects/object_checks.h"
#include "tests/objects/object_game_test.h"
#include "tests/objects/object_test_support.h"
#include "tests/objects/steering_test_support.h"
#include "world/world_entry.h"

namespace
{
constexpr float FRAME = 0.05f;
const char* const ANIMATION_FILES[4] = {"robotfwd.ase", "robotback.ase", "robotleft.ase", "robotright.ase"};

// A robot of speed 2, steps of 1 m and quarter turns taking a second,
// standing on the floor west of the inner wall, then the extras (which replace a default of the
// same name; "<none>" leaves one out).
std::string RobotBlock(const TEST_PROPS& extra, const char* dataFile = "robot.prop")
{
  const TEST_PROPS props = MergeTestProps({{"Name", "Robot"},
                                           {"Position X", "-5"},
                                           {"Position Y", "0.5"},
                                           {"Robot Speed", "2"},
                                           {"Robot Step Size", "1"},
                                           {"Robot Turn Angle", "90"},
                                           {"Turn Duration", "1"}},
                                          extra);
  return TestObjectBlock("PROP", dataFile, props);
}

std::string CrateBlock(const std::string& name, float x, float z)
{
  return TestPlacedBlock("PROP", "crate.prop", name, x, 0.5f, z);
}

std::string GameText(const std::string& objects)
{
  return TestGameText("Robot Game", "1.1 Build 0", objects);
}

// A little nod of the box about the file's z axis over a second.
ASE_SCENE_SAMPLES Nod(const char* name)
{
  ASE_SCENE_SAMPLES scene;
  scene.m_Name = name;
  ASE_NODE_SAMPLES node;
  node.m_NodeName = "metrebox";
  const VECTOR3 axis(0.0f, 0.0f, 1.0f);
  node.m_Rotations = {{0, axis, 0.0f}, {4800, axis, 0.2f}};
  scene.m_Nodes.push_back(node);
  return scene;
}

TEST_DATASET_WORLD* MakeRobotFixture()
{
  return new TEST_DATASET_WORLD("varnel_robot", [](const std::filesystem::path& root) {
    const std::filesystem::path props = root / GetPaletteKindFolder(PALETTE_PROP);
    WriteTestText(props / "robot.prop", "Name=Robot\r\nObject=metrebox.obj\r\n");
    WriteTestText(props / "crate.prop", "Name=Crate\r\nObject=metrebox.obj\r\n");
    // Four metres across x, one along z: squared into a 4 x 4 footprint.
    {
      std::unique_ptr<SCENE_NODE> wide(new GROUP_NODE());
      SCENE_NODE* box = BuildStockObject(2);
      if (!box)
        return false;
      box->SetParent(wide.get());
      box->m_Scale = VECTOR3(4.0f, 1.0f, 1.0f);
      wide->SetName("Wide Bot");
      if (!SaveObjectFileAt(wide.get(), (props / "widebot.obj").string().c_str()))
        return false;
    }
    WriteTestText(props / "wide.prop", "Name=Wide\r\nObject=widebot.obj\r\n");
    FILEWRITER_DISK writer(props.string().c_str());
    for (const char* file : ANIMATION_FILES)
      if (!SaveAseAnimation(&writer, file, Nod(file)))
        return false;
    return true;
  }, MakeSteeringTestWorld());
}

// Another part of the owner that answers to a name first.
class OTHER_HANDLER
{
public:
  int Handle()
  {
    ++m_Calls;
    return 1;
  }
  int m_Calls = 0;
};

// A prop that asks for its robot as an active prop of that function does,
// so that loading it reads its controllers' blocks.
class ROBOT_PROP : public PROP
{
public:
  explicit ROBOT_PROP(GAME* game) : PROP(game) {}
  bool Initialise() override { return PROP::Initialise() && AttachTestController<ROBOT_CONTROLLER>(this); }
};

class RobotTest : public OBJECT_GAME_TEST<MakeRobotFixture>
{
protected:
  // Loads the game and gives "Robot" its controller as the entity's own
  // request does; null when that fails. `before` answers to `name` first.
  ROBOT_CONTROLLER* LoadRobot(const std::string& text, OTHER_HANDLER* before = nullptr, const char* name = nullptr,
                              bool withHall = false)
  {
    m_Robot = nullptr;
    if (!LoadGame(text))
      return nullptr;
    m_Robot = Find("Robot");
    if (!m_Robot)
      return nullptr;
    if (before)
      RegisterMethod(m_Robot->GetMethodTable(), name, "%s does its own thing", before, &OTHER_HANDLER::Handle);
    ROBOT_CONTROLLER* robot = AttachTestController<ROBOT_CONTROLLER>(m_Robot);
    // A location over the whole floor gives the pathfinder its walkable
    // sectors, made before the objects stand on them.
    if (robot && withHall && (!AddSteeringHall(m_Game) || !GenerateSteeringSectors(s_Fixture->GameWorld())))
      return nullptr;
    // The game enters the world with its robot.
    if (robot && !m_Game->AddAllToWorld())
      return nullptr;
    return robot;
  }
  // A robot initialised for "Robot" outside its slot and dropped again, as
  // the owner drops one that refuses; what Initialise answered.
  bool InitialiseAndDrop()
  {
    auto robot = std::make_unique<ROBOT_CONTROLLER>(m_Robot);
    return robot->Initialise();
  }
  PROP* Find(const char* name) const { return m_Game ? dynamic_cast<PROP*>(m_Game->FindObject(name)) : nullptr; }
  PROPERTY* Property(const char* name) const { return m_Robot->GetProperties().Find(name); }
  std::string Text(const char* name) const
  {
    const PROPERTY* property = Property(name);
    return property ? property->GetValue().AsText() : std::string("<none>");
  }
  // Whole frames of the game (every object moves and its controllers run).
  void RunGame(float seconds)
  {
    for (int i = 0; i < int(std::lround(seconds / FRAME)); ++i)
      m_Game->Update(FRAME);
  }
  // The robot's own updates alone, the owner standing still.
  static void RunRobot(ROBOT_CONTROLLER* robot, int frames, float seconds = FRAME)
  {
    for (int i = 0; i < frames; ++i)
      robot->Update(seconds);
  }
  float Yaw() const
  {
    const MATRIX& m = m_Robot->GetModel()->m_Rotation;
    return std::atan2(m.m[0][2], m.m[0][0]);
  }
  static float Horizontal(const VECTOR3& a, const VECTOR3& b)
  {
    return std::hypot(a.x - b.x, a.z - b.z);
  }

  PROP* m_Robot = nullptr;
  TEST_LOG_RECORDER m_Log;
  BOX_RECORDER m_Boxes;
};
} // namespace

TEST_F(RobotTest, StateTableNamesAndChoices)
{
  for (int state = 0; state < ROBOT_STATE_COUNT; ++state)
    EXPECT_EQ(FindRobotState(ROBOT_STATE_NAMES[state]), state) << state;
  EXPECT_EQ(FindRobotState("follow (STOPPED)"), ROBOT_FOLLOW_STOPPED);
  EXPECT_EQ(FindRobotState("bumpermode"), ROBOT_BUMPER_MODE);
  for (const char* none : {"Bumper Mode", "Go To", "", "Stopped ", "Follow (stopped"})
    EXPECT_EQ(FindRobotState(none), ROBOT_NO_STATE) << none;
  EXPECT_EQ(FindRobotState(nullptr), ROBOT_NO_STATE);

  ROBOT_CONTROLLER* robot = LoadRobot(GameText(RobotBlock({{"Running Animation", "run"}})));
  ASSERT_TRUE(robot);
  EXPECT_EQ(robot->GetState(), ROBOT_STOPPED);
  EXPECT_EQ(Text("State"), "Stopped");
  // Every state but the two indefinite moves, in table order.
  const PROPERTY* state = Property("State");
  const std::vector<std::string> choices = {"Stopped",       "Moving Forward", "Moving Backward",
                                            "Turning Left",  "Turning Right",  "BumperMode",
                                            "Goto",          "Follow",         "Follow (stopped)"};
  ASSERT_EQ(state->GetChoiceCount(), int(choices.size()));
  for (int i = 0; i < state->GetChoiceCount(); ++i)
    EXPECT_EQ(state->GetChoice(i)->AsText(), choices[size_t(i)]);
  EXPECT_TRUE(state->HasFlag(PROPERTY::HIDDEN));
  const PROPERTY* head = Property("Robot Head State");
  ASSERT_EQ(head->GetChoiceCount(), 3);
  EXPECT_EQ(head->GetChoice(2)->AsText(), "Turning Right");
  EXPECT_EQ(Text("Robot Head State"), "Stopped");
  EXPECT_EQ(Text("Target Entity"), "");
  for (const char* shown : {"Robot Speed", "Robot Step Size", "Robot Turn Angle", "Turn Duration"})
    EXPECT_FALSE(Property(shown)->HasFlag(PROPERTY::HIDDEN)) << shown;
  EXPECT_TRUE(Property("Running Animation")->HasFlag(PROPERTY::HIDDEN));

  struct METHOD
  {
    const char* m_Name;
    const char* m_Sentence;
    int m_Arguments;
  };
  const METHOD methods[] = {{"Forward", "%s moves forwards", 0},
                            {"Backward", "%s moves backwards", 0},
                            {"Stop", "%s stops", 0},
                            {"Turn Anti-clockwise", "%s turns anti-clockwise", 0},
                            {"Turn Clockwise", "%s turns clockwise", 0},
                            {"Bumper Mode", "%s changes to bumper mode", 0},
                            {"Go To", "%s goes to %s", 1},
                            {"Follow", "%s starts following %s", 1}};
  for (const METHOD& expected : methods)
  {
    OBJECT_METHOD* method = m_Robot->GetMethodTable().Find(expected.m_Name);
    ASSERT_TRUE(method) << expected.m_Name;
    EXPECT_STREQ(method->GetSentence(), expected.m_Sentence);
    EXPECT_EQ(method->GetArgumentCount(), expected.m_Arguments) << expected.m_Name;
    if (expected.m_Arguments)
    {
      EXPECT_STREQ(method->GetArgument(1)->GetName(), "Entity Name");
      EXPECT_EQ(method->GetArgument(1)->GetValue().AsText(), "Please choose...");
    }
  }

  // The vehicle it drives with: in the owner's slot, off, at the robot's
  // speed, not wandering.
  VEHICLE_CONTROLLER* vehicle = robot->GetVehicle();
  ASSERT_TRUE(vehicle);
  EXPECT_EQ(m_Robot->FindController(CONTROLLER_VEHICLE), vehicle);
  EXPECT_FALSE(vehicle->IsEnabled());
  EXPECT_FLOAT_EQ(vehicle->GetMaxSpeed(), 2.0f);
  EXPECT_EQ(Text("Wander"), "False");
  Property("Robot Speed")->SetValue(TYPED_VALUE("3.5"));
  EXPECT_FLOAT_EQ(vehicle->GetMaxSpeed(), 3.5f);
}

TEST_F(RobotTest, StateTextEntersItsStateAndUnknownTextKeepsTheState)
{
  ROBOT_CONTROLLER* robot = LoadRobot(GameText(RobotBlock({{"State", "turning right"}})));
  ASSERT_TRUE(robot);
  EXPECT_EQ(robot->GetState(), ROBOT_TURNING_RIGHT);
  EXPECT_EQ(Text("State"), "Turning Right");

  Property("State")->SetValue(TYPED_VALUE("Moving Forward Indefinitely"));
  EXPECT_EQ(robot->GetState(), ROBOT_FORWARD_INDEFINITELY);
  RunRobot(robot, 3);
  Property("State")->SetValue(TYPED_VALUE("Turning Left"));
  EXPECT_EQ(robot->GetState(), ROBOT_TURNING_LEFT);
  RunRobot(robot, 4);
  const float timeIn = robot->GetStateTime();
  ASSERT_GT(timeIn, 0.0f);

  // A text naming no state: said, the state and its time kept, the name
  // written back.
  m_Boxes.m_Texts.clear();
  Property("State")->SetValue(TYPED_VALUE("Dancing"));
  EXPECT_TRUE(m_Boxes.Said("Dancing"));
  EXPECT_EQ(robot->GetState(), ROBOT_TURNING_LEFT);
  EXPECT_FLOAT_EQ(robot->GetStateTime(), timeIn);
  EXPECT_EQ(Text("State"), "Turning Left");
  // Numbers outside the table do the same.
  robot->SetState(ROBOT_NO_STATE);
  robot->SetState(-1);
  EXPECT_EQ(robot->GetState(), ROBOT_TURNING_LEFT);
  EXPECT_EQ(Text("State"), "Turning Left");

  // A game whose "State" names nothing starts stopped, and says so.
  m_Log.m_Lines.clear();
  robot = LoadRobot(GameText(RobotBlock({{"State", "Sleeping"}})));
  ASSERT_TRUE(robot);
  EXPECT_TRUE(m_Log.Has("Sleeping"));
  EXPECT_EQ(robot->GetState(), ROBOT_STOPPED);
  EXPECT_EQ(Text("State"), "Stopped");
}

TEST_F(RobotTest, CommandsStartOnlyFromRest)
{
  using COMMAND = int (ROBOT_CONTROLLER::*)();
  struct CASE
  {
    const char* m_From;
    COMMAND m_Command;
    int m_Result;
    int m_State;
  };
  const CASE cases[] = {
      {"Stopped", &ROBOT_CONTROLLER::Forward, 1, ROBOT_MOVING_FORWARD},
      {"Follow (stopped)", &ROBOT_CONTROLLER::Backward, 1, ROBOT_MOVING_BACKWARD},
      {"Stopped", &ROBOT_CONTROLLER::TurnAntiClockwise, 1, ROBOT_TURNING_LEFT},
      {"Follow (stopped)", &ROBOT_CONTROLLER::TurnClockwise, 1, ROBOT_TURNING_RIGHT},
      {"Moving Forward", &ROBOT_CONTROLLER::Backward, 0, ROBOT_MOVING_FORWARD},
      {"Turning Left", &ROBOT_CONTROLLER::Forward, 0, ROBOT_TURNING_LEFT},
      {"BumperMode", &ROBOT_CONTROLLER::TurnClockwise, 0, ROBOT_BUMPER_MODE},
      {"Goto", &ROBOT_CONTROLLER::Forward, 0, ROBOT_GOTO},
      {"Follow", &ROBOT_CONTROLLER::Backward, 0, ROBOT_FOLLOW},
      // "Stop" and "Bumper Mode" at any time.
      {"Moving Backward", &ROBOT_CONTROLLER::Stop, 1, ROBOT_STOPPED},
      {"Follow", &ROBOT_CONTROLLER::Stop, 1, ROBOT_STOPPED},
      {"Turning Right", &ROBOT_CONTROLLER::BumperMode, 1, ROBOT_BUMPER_MODE},
      {"BumperMode", &ROBOT_CONTROLLER::BumperMode, 1, ROBOT_BUMPER_MODE},
  };
  ROBOT_CONTROLLER* robot = LoadRobot(GameText(RobotBlock({})));
  ASSERT_TRUE(robot);
  for (const CASE& c : cases)
  {
    Property("State")->SetValue(TYPED_VALUE(c.m_From));
    EXPECT_EQ((robot->*c.m_Command)(), c.m_Result) << c.m_From;
    EXPECT_EQ(robot->GetState(), c.m_State) << c.m_From;
    EXPECT_EQ(Text("State"), ROBOT_STATE_NAMES[c.m_State]) << c.m_From;
  }

  // Rules reach them through the owner's table.
  Property("State")->SetValue(TYPED_VALUE("Stopped"));
  EXPECT_EQ(m_Robot->GetMethodTable().Invoke("Turn Anti-clockwise"), 1);
  EXPECT_EQ(robot->GetState(), ROBOT_TURNING_LEFT);
  EXPECT_EQ(m_Robot->GetMethodTable().Invoke("Stop"), 1);
  EXPECT_EQ(robot->GetState(), ROBOT_STOPPED);
}

TEST_F(RobotTest, StepsCoastToTheirSize)
{
  struct CASE
  {
    const char* m_Command;
    const char* m_Step;
    float m_Sign;
  };
  const CASE cases[] = {{"Forward", "1", 1.0f}, {"Backward", "1", -1.0f}, {"Forward", "2.5", 1.0f}};
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(std::string(c.m_Command) + " " + c.m_Step);
    ROBOT_CONTROLLER* robot = LoadRobot(GameText(RobotBlock({{"Robot Step Size", c.m_Step}})));
    ASSERT_TRUE(robot);
    RunGame(1.0f); // settle on the floor
    const VECTOR3 start = m_Robot->GetPosition();
    const float step = std::strtof(c.m_Step, nullptr);
    ASSERT_EQ(m_Robot->GetMethodTable().Invoke(c.m_Command), 1);
    float stoppedAt = -1.0f;
    for (int frame = 0; frame < 400 && robot->GetState() != ROBOT_STOPPED; ++frame)
      RunGame(FRAME);
    ASSERT_EQ(robot->GetState(), ROBOT_STOPPED);
    stoppedAt = Horizontal(m_Robot->GetPosition(), start);
    // It stops pushing before the step is done and coasts the rest.
    EXPECT_LT(stoppedAt, step);
    RunGame(3.0f);
    const VECTOR3 end = m_Robot->GetPosition();
    EXPECT_NEAR(Horizontal(end, start), step, 0.15f * step);
    EXPECT_NEAR((end.z - start.z) * c.m_Sign, step, 0.15f * step);
    EXPECT_NEAR(end.x, start.x, 1e-3f);
  }
}

TEST_F(RobotTest, ForwardTwiceKeepsTheStepAndAZeroStepEndsAtOnce)
{
  ROBOT_CONTROLLER* robot = LoadRobot(GameText(RobotBlock({{"Robot Step Size", "3"}})));
  ASSERT_TRUE(robot);
  RunGame(1.0f);
  ASSERT_EQ(robot->Forward(), 1);
  RunGame(0.5f);
  const float travelled = robot->GetTravelled();
  const float time = robot->GetStateTime();
  ASSERT_GT(travelled, 0.0f);
  EXPECT_EQ(robot->Forward(), 0);
  EXPECT_EQ(robot->GetState(), ROBOT_MOVING_FORWARD);
  EXPECT_FLOAT_EQ(robot->GetTravelled(), travelled);
  EXPECT_FLOAT_EQ(robot->GetStateTime(), time);
  RunGame(0.25f);
  EXPECT_GT(robot->GetTravelled(), travelled);

  for (const char* size : {"0", "-1", "nan", "abc"})
  {
    robot = LoadRobot(GameText(RobotBlock({{"Robot Step Size", size}})));
    ASSERT_TRUE(robot) << size;
    RunGame(1.0f);
    const VECTOR3 start = m_Robot->GetPosition();
    ASSERT_EQ(robot->Forward(), 1) << size;
    robot->Update(FRAME);
    EXPECT_EQ(robot->GetState(), ROBOT_STOPPED) << size;
    RunGame(1.0f);
    EXPECT_NEAR(Horizontal(m_Robot->GetPosition(), start), 0.0f, 1e-4f) << size;
  }
}

TEST_F(RobotTest, AbsurdSpeedsKeepTheRobotInTheRoom)
{
  for (const char* speed : {"1e30", "-1e30", "inf", "nan", "fast"})
  {
    ROBOT_CONTROLLER* robot = LoadRobot(GameText(RobotBlock({{"Robot Speed", speed}, {"Robot Step Size", "50"}})));
    ASSERT_TRUE(robot) << speed;
    ASSERT_EQ(robot->Forward(), 1) << speed;
    RunGame(1.0f);
    const VECTOR3 position = m_Robot->GetPosition();
    EXPECT_TRUE(std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z)) << speed;
    EXPECT_LT(std::fabs(position.x), STEERING_WORLD_HALF) << speed;
    EXPECT_LT(std::fabs(position.z), STEERING_WORLD_HALF) << speed;
    EXPECT_TRUE(std::isfinite(robot->GetTravelled())) << speed;
  }
}

TEST_F(RobotTest, TurnsByTheAngleOverTheDuration)
{
  struct CASE
  {
    const char* m_Command;
    const char* m_Angle;
    const char* m_Duration;
    float m_Half;  // degrees after half the duration
    float m_End;   // degrees at the end
  };
  const CASE cases[] = {
      {"Turn Anti-clockwise", "90", "1", 45.0f, 90.0f},
      {"Turn Clockwise", "90", "1", -45.0f, -90.0f},
      {"Turn Clockwise", "60", "2", -30.0f, -60.0f},
      // Turns no way at all: they end on the first update.
      {"Turn Anti-clockwise", "90", "0", 0.0f, 0.0f},
      {"Turn Clockwise", "90", "-1", 0.0f, 0.0f},
      {"Turn Clockwise", "nan", "1", 0.0f, 0.0f},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(std::string(c.m_Command) + " " + c.m_Angle + " over " + c.m_Duration);
    ROBOT_CONTROLLER* robot =
        LoadRobot(GameText(RobotBlock({{"Robot Turn Angle", c.m_Angle}, {"Turn Duration", c.m_Duration}})));
    ASSERT_TRUE(robot);
    ASSERT_EQ(m_Robot->GetMethodTable().Invoke(c.m_Command), 1);
    const float duration = std::strtof(c.m_Duration, nullptr);
    if (duration > 0.0f)
    {
      RunRobot(robot, int(std::lround(duration / 2.0f / FRAME)));
      EXPECT_NEAR(Yaw(), c.m_Half * DEGREE, 1e-4f);
      EXPECT_NE(robot->GetState(), ROBOT_STOPPED);
      // A long last frame turns only what is left.
      robot->Update(duration);
    }
    robot->Update(FRAME);
    EXPECT_EQ(robot->GetState(), ROBOT_STOPPED);
    EXPECT_NEAR(Yaw(), c.m_End * DEGREE, 1e-4f);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(std::isfinite(m_Robot->GetModel()->m_Rotation.m[r][k]));
  }
}

TEST_F(RobotTest, BumperModeSwitchesWorldAvoidanceOffUntilGoTo)
{
  ROBOT_CONTROLLER* robot = LoadRobot(GameText(RobotBlock({}) + CrateBlock("Crate", 5, 0)));
  ASSERT_TRUE(robot);
  VEHICLE_CONTROLLER* vehicle = robot->GetVehicle();
  ASSERT_TRUE(vehicle);
  ASSERT_EQ(Text("Avoid World"), "True");

  EXPECT_EQ(m_Robot->GetMethodTable().Invoke("Bumper Mode"), 1);
  EXPECT_EQ(robot->GetState(), ROBOT_BUMPER_MODE);
  EXPECT_EQ(Text("Avoid World"), "False");
  EXPECT_TRUE(vehicle->IsEnabled());
  // The vehicle moves the owner now, not the owner's own velocity.
  EXPECT_FALSE(m_Robot->IsMoving());
  // Its ellipsoid: half the larger of the box's x and z across, half its height up.
  EXPECT_NEAR(m_Robot->GetRadii().x, 0.25f, 1e-4f);
  EXPECT_NEAR(m_Robot->GetRadii().y, 0.5f, 1e-4f);

  EXPECT_EQ(robot->Stop(), 1);
  EXPECT_FALSE(vehicle->IsEnabled());
  EXPECT_TRUE(m_Robot->IsMoving());
  EXPECT_EQ(Text("Avoid World"), "False");
  robot->Forward();
  RunRobot(robot, 2);
  EXPECT_EQ(Text("Avoid World"), "False");

  PROPERTY crate("Entity Name", TYPED_VALUE("Crate"));
  EXPECT_EQ(robot->GoTo(&crate), 1);
  EXPECT_EQ(Text("Avoid World"), "True");
  EXPECT_EQ(robot->GetState(), ROBOT_GOTO);
  robot->BumperMode();
  EXPECT_EQ(Text("Avoid World"), "False");
  EXPECT_EQ(robot->Follow(&crate), 1);
  EXPECT_EQ(Text("Avoid World"), "True");
}

TEST_F(RobotTest, GoToStopsAtTheTargetAndFollowWaitsNearIt)
{
  ROBOT_CONTROLLER* robot = LoadRobot(GameText(RobotBlock({}) + CrateBlock("Crate", 6, 0)));
  ASSERT_TRUE(robot);
  VEHICLE_CONTROLLER* vehicle = robot->GetVehicle();
  ASSERT_TRUE(vehicle);
  PROP* crate = Find("Crate");
  ASSERT_TRUE(crate);

  // A name that is no world object: false, only "Target Entity" changed.
  for (const char* name : {"Nobody", "Robot Game", ""})
  {
    PROPERTY target("Entity Name", TYPED_VALUE(name));
    EXPECT_EQ(robot->GoTo(&target), 0) << name;
    EXPECT_EQ(robot->Follow(&target), 0) << name;
    EXPECT_EQ(Text("Target Entity"), name);
    EXPECT_EQ(robot->GetState(), ROBOT_STOPPED);
    EXPECT_FALSE(vehicle->IsEnabled());
  }

  // Through the rule method, as a game calls it.
  PROPERTY target("Entity Name", TYPED_VALUE("Crate"));
  EXPECT_EQ(m_Robot->GetMethodTable().Invoke("Go To", &target), 1);
  EXPECT_EQ(Text("Target Entity"), "Crate");
  EXPECT_EQ(robot->GetTarget(), crate);
  EXPECT_EQ(robot->GetState(), ROBOT_GOTO);
  EXPECT_TRUE(vehicle->IsEnabled());
  RunRobot(robot, 3);
  EXPECT_EQ(robot->GetState(), ROBOT_GOTO);
  crate->SetPosition(m_Robot->GetPosition() + VECTOR3(1.0f, 0.0f, 0.0f));
  robot->Update(FRAME);
  EXPECT_EQ(robot->GetState(), ROBOT_STOPPED);
  EXPECT_FALSE(vehicle->IsEnabled());

  // "Follow" waits while the target stays near and sets off when it leaves.
  crate->SetPosition(m_Robot->GetPosition() + VECTOR3(5.0f, 0.0f, 0.0f));
  EXPECT_EQ(robot->Follow(&target), 1);
  EXPECT_EQ(robot->GetState(), ROBOT_FOLLOW);
  struct STEP
  {
    float m_Offset;
    int m_State;
  };
  const STEP steps[] = {{5.0f, ROBOT_FOLLOW},         {1.0f, ROBOT_FOLLOW_STOPPED}, {1.2f, ROBOT_FOLLOW_STOPPED},
                        {0.5f, ROBOT_FOLLOW_STOPPED}, {3.0f, ROBOT_FOLLOW},         {1.0f, ROBOT_FOLLOW_STOPPED}};
  for (const STEP& step : steps)
  {
    crate->SetPosition(m_Robot->GetPosition() + VECTOR3(step.m_Offset, 0.0f, 0.0f));
    robot->Update(FRAME);
    EXPECT_EQ(robot->GetState(), step.m_State) << step.m_Offset;
    EXPECT_EQ(vehicle->IsEnabled(), step.m_State == ROBOT_FOLLOW) << step.m_Offset;
    EXPECT_EQ(m_Robot->IsMoving(), step.m_State == ROBOT_FOLLOW_STOPPED) << step.m_Offset;
  }
  // Waiting to follow, it takes steps and turns again.
  EXPECT_EQ(robot->TurnClockwise(), 1);
  EXPECT_EQ(robot->GetState(), ROBOT_TURNING_RIGHT);
  EXPECT_FALSE(vehicle->IsEnabled());
}

TEST_F(RobotTest, FollowDrivesTheRobotTowardsItsTarget)
{
  // From the west room through the doorway to the east one.
  ROBOT_CONTROLLER* robot =
      LoadRobot(GameText(RobotBlock({{"Position X", "-6"}}) + CrateBlock("Crate", 6, 0)), nullptr, nullptr, true);
  ASSERT_TRUE(robot);
  PROP* crate = Find("Crate");
  ASSERT_TRUE(crate);
  RunGame(0.5f);
  const float before = Horizontal(m_Robot->GetPosition(), crate->GetPosition());
  PROPERTY target("Entity Name", TYPED_VALUE("Crate"));
  ASSERT_EQ(robot->Follow(&target), 1);
  for (int frame = 0; frame < 600 && robot->GetState() == ROBOT_FOLLOW; ++frame)
    RunGame(FRAME);
  // Through the doorway, waiting beside the crate with the vehicle off.
  EXPECT_EQ(robot->GetState(), ROBOT_FOLLOW_STOPPED);
  EXPECT_EQ(Text("FollowPath"), "True");
  EXPECT_LT(Horizontal(m_Robot->GetPosition(), crate->GetPosition()), std::sqrt(2.0f));
  EXPECT_GT(m_Robot->GetPosition().x, STEERING_WORLD_INNER_HALF);
  EXPECT_LT(Horizontal(m_Robot->GetPosition(), crate->GetPosition()), before);
  EXPECT_FALSE(robot->GetVehicle()->IsEnabled());
}

TEST_F(RobotTest, AnimationCyclesLoadFromTheKindFolder)
{
  TEST_PROPS animations = {{"Robot Forward Animation", ANIMATION_FILES[0]},
                           {"Robot Backward Animation", ANIMATION_FILES[1]},
                           {"Robot Turn Left Animation", "robotleft"},
                           {"Robot Turn Right Animation", ANIMATION_FILES[3]}};
  ROBOT_CONTROLLER* robot = LoadRobot(GameText(RobotBlock(animations)));
  ASSERT_TRUE(robot);
  for (int slot = 0; slot < ROBOT_ANIMATION_SLOTS; ++slot)
  {
    ASSERT_TRUE(robot->GetClip(slot)) << slot;
    CYCLE_NODE* cycle = robot->GetCycle(slot);
    ASSERT_TRUE(cycle) << slot;
    EXPECT_EQ(cycle->GetClip(), robot->GetClip(slot));
    EXPECT_EQ(cycle->GetSkeleton(), m_Robot->GetModel());
    EXPECT_TRUE(cycle->IsActive());
    EXPECT_FLOAT_EQ(cycle->GetTime(), 0.0f);
    EXPECT_FALSE(cycle->IsAutoDelete());
  }
  EXPECT_TRUE(m_Robot->GetModel()->m_Pose);
  // A packaged game carries them.
  POINTER_ARRAY<char> files;
  POINTER_ARRAY<FILEREADER> sources;
  robot->CollectRequiredFiles(files, sources);
  ASSERT_EQ(files.GetCount(), 4);
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_STREQ(files[i], ANIMATION_FILES[i]);
    EXPECT_EQ(sources[i], m_Robot->GetKindFolder());
    std::free(files[i]);
  }

  // Only the slots named get a cycle.
  robot = LoadRobot(GameText(RobotBlock({{"Robot Turn Right Animation", ANIMATION_FILES[3]}})));
  ASSERT_TRUE(robot);
  EXPECT_FALSE(robot->GetCycle(0));
  EXPECT_TRUE(robot->GetCycle(3));

  // A file that is not there, or a name reaching out of the folder, refuses
  // the robot with its slot and name, and leaves neither a vehicle nor
  // methods behind.
  struct CASE
  {
    const char* m_Property;
    const char* m_Name;
    const char* m_Line;
  };
  const CASE cases[] = {
      {"Robot Backward Animation", "missing.ase", "Unable to create acton for animation state 1, missing.ase"},
      // Only the file part of a name counts: nothing is read outside the folder.
      {"Robot Turn Right Animation", "/etc/passwd", "animation state 3, /etc/passwd"},
  };
  for (const CASE& c : cases)
  {
    m_Boxes.m_Texts.clear();
    ASSERT_TRUE(LoadGame(GameText(RobotBlock({{c.m_Property, c.m_Name}}))));
    m_Robot = Find("Robot");
    ASSERT_TRUE(m_Robot);
    const int watchers = Property("Robot Speed")->GetCallbackCount();
    EXPECT_FALSE(InitialiseAndDrop()) << c.m_Name;
    EXPECT_TRUE(m_Boxes.Said(c.m_Line)) << c.m_Name;
    EXPECT_FALSE(m_Robot->FindController(CONTROLLER_VEHICLE));
    EXPECT_FALSE(m_Robot->GetMethodTable().Find("Forward"));
    EXPECT_EQ(Property("Robot Speed")->GetCallbackCount(), watchers);
  }
}

TEST_F(RobotTest, InTheWorldItIsASquareCylinder)
{
  ROBOT_CONTROLLER* robot = LoadRobot(GameText(RobotBlock({}, "wide.prop")));
  ASSERT_TRUE(robot);
  ASSERT_TRUE(m_Robot->RemoveFromWorld());
  // The owner tells its controllers as it enters the world.
  ASSERT_TRUE(m_Robot->AddToWorld());
  WORLD_ENTRY* entry = m_Robot->GetWorldEntry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->m_Flags & WORLD_ENTRY_TREE_BOUNDS, 0);
  for (const VECTOR3& corner : entry->m_LocalCorners)
  {
    EXPECT_NEAR(std::fabs(corner.x), 2.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(corner.z), 2.0f, 1e-4f);
  }
  // The world box: the square at the model's scale.
  const VECTOR3 scale = m_Robot->GetModel()->m_Scale;
  EXPECT_NEAR(entry->m_BoxMax.x - entry->m_BoxMin.x, 4.0f * scale.x, 1e-3f);
  EXPECT_NEAR(entry->m_BoxMax.z - entry->m_BoxMin.z, 4.0f * scale.z, 1e-3f);
  EXPECT_NEAR(entry->m_BoxMax.y - entry->m_BoxMin.y, 1.0f * scale.y, 1e-3f);
  EXPECT_FLOAT_EQ(entry->m_LocalCentre.x, 0.0f);
  EXPECT_EQ(Text("CollisionType"), "Cylinder");
  EXPECT_EQ(entry->m_CollisionShape, GAME_ENTITY::GetStockCollisionShape(STOCK_CYLINDER));
  EXPECT_NEAR(m_Robot->GetRadii().x, 1.0f, 1e-4f);
  EXPECT_NEAR(m_Robot->GetRadii().y, 0.5f, 1e-4f);
  EXPECT_NEAR(m_Robot->GetRadii().z, 1.0f, 1e-4f);
  // Turned a quarter, its box stays the same.
  robot->TurnClockwise();
  RunRobot(robot, 30);
  m_Robot->UpdateModelTransforms();
  EXPECT_NEAR(entry->m_BoxMax.x - entry->m_BoxMin.x, 4.0f * scale.x, 1e-3f);
  EXPECT_NEAR(entry->m_BoxMax.z - entry->m_BoxMin.z, 4.0f * scale.z, 1e-3f);

  // Out of the world there is no box to square.
  ASSERT_TRUE(m_Robot->RemoveFromWorld());
  EXPECT_FALSE(robot->AddToWorld());
}

TEST_F(RobotTest, RefusalsSayWhy)
{
  for (const char* missing : {"Robot Speed", "Robot Step Size", "Robot Turn Angle", "Turn Duration"})
  {
    m_Boxes.m_Texts.clear();
    ASSERT_TRUE(LoadGame(GameText(RobotBlock({{missing, "<none>"}}))));
    m_Robot = Find("Robot");
    ASSERT_TRUE(m_Robot);
    EXPECT_FALSE(InitialiseAndDrop()) << missing;
    EXPECT_TRUE(m_Boxes.Said("Required default property does not exist, check data")) << missing;
    EXPECT_FALSE(m_Robot->FindController(CONTROLLER_VEHICLE)) << missing;
    EXPECT_FALSE(m_Robot->GetMethodTable().Find("Stop")) << missing;
  }

  // The owner already drives a vehicle of its own: it keeps it.
  ASSERT_TRUE(LoadGame(GameText(RobotBlock({}))));
  m_Robot = Find("Robot");
  ASSERT_TRUE(m_Robot);
  auto own = std::make_unique<VEHICLE_CONTROLLER>(m_Robot);
  VEHICLE_CONTROLLER* kept = own.get();
  ASSERT_TRUE(m_Robot->AttachController(std::move(own)));
  m_Boxes.m_Texts.clear();
  EXPECT_FALSE(InitialiseAndDrop());
  EXPECT_TRUE(m_Boxes.Said("Failed to create vehicle controller for robot"));
  EXPECT_EQ(m_Robot->FindController(CONTROLLER_VEHICLE), kept);
  EXPECT_FALSE(m_Robot->GetMethodTable().Find("Forward"));
}

TEST_F(RobotTest, EarlierMethodNamesStayWithTheirOwners)
{
  // Another controller of the owner took "Stop" first: it keeps it, the
  // refusal is logged, and the robot's other methods are all there.
  OTHER_HANDLER other;
  ROBOT_CONTROLLER* robot = LoadRobot(GameText(RobotBlock({})), &other, "Stop");
  ASSERT_TRUE(robot);
  EXPECT_TRUE(m_Log.Has("\"Stop\" is already registered"));
  robot->Forward();
  EXPECT_EQ(m_Robot->GetMethodTable().Invoke("Stop"), 1);
  EXPECT_EQ(other.m_Calls, 1);
  EXPECT_EQ(robot->GetState(), ROBOT_MOVING_FORWARD);
  // The robot still stops through its "State".
  Property("State")->SetValue(TYPED_VALUE("Stopped"));
  EXPECT_EQ(robot->GetState(), ROBOT_STOPPED);
  for (const char* name : {"Forward", "Backward", "Turn Anti-clockwise", "Turn Clockwise", "Bumper Mode", "Go To",
                           "Follow"})
    EXPECT_TRUE(m_Robot->GetMethodTable().Find(name)) << name;
}

TEST_F(RobotTest, TheVehicleBlockSurvivesSaveAndLoad)
{
  ROBOT_CONTROLLER* robot = LoadRobot(GameText(RobotBlock({{"FollowPath", "True"}})));
  ASSERT_TRUE(robot);
  VEHICLE_CONTROLLER* vehicle = robot->GetVehicle();
  ASSERT_TRUE(vehicle);
  ASSERT_TRUE(vehicle->GetPathPointSet());
  const VECTOR3 points[3] = {{1.0f, 0.0f, 2.0f}, {3.5f, 0.0f, -1.25f}, {-4.0f, 0.5f, 6.0f}};
  ASSERT_TRUE(vehicle->GetPathPointSet()->SetPoints(3, points));

  OBJECT_MEMORY_WRITER writer;
  ASSERT_TRUE(m_Robot->Save(writer));
  const std::string block = writer.GetText();
  EXPECT_NE(block.find("NUMPOINTS"), std::string::npos);

  // A robot loaded from that block reads its vehicle's points back.
  auto* copy = new ROBOT_PROP(m_Game);
  ASSERT_TRUE(copy->Load(block.c_str()));
  auto* copied = dynamic_cast<VEHICLE_CONTROLLER*>(copy->FindController(CONTROLLER_VEHICLE));
  ASSERT_TRUE(copied);
  ASSERT_TRUE(copy->FindController(CONTROLLER_ROBOT));
  ASSERT_TRUE(copied->GetPathPointSet());
  ASSERT_EQ(copied->GetPathPointSet()->GetCount(), 3);
  for (int i = 0; i < 3; ++i)
  {
    const VECTOR3& point = copied->GetPathPointSet()->GetPoints()[size_t(i)];
    EXPECT_NEAR(point.x, points[i].x, 1e-4f);
    EXPECT_NEAR(point.y, points[i].y, 1e-4f);
    EXPECT_NEAR(point.z, points[i].z, 1e-4f);
  }
  copy->Release();
}
