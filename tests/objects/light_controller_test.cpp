// The lamp controller on a prop of a real game: its required properties,
// the fade and the three methods as tables, "State" writes, the dummy node,
// the world's dynamic lights and bad texts from games.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/method_table.h"
#include "objects/light_controller.h"
#include "platform/graphics/d3d9.h"
#include "render/lighting_path.h"
#include "render/offscreen_target.h"
#include "render/renderer.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/game_test_support.h"
#include "tests/objects/object_checks.h"
#include "tests/support/back_buffer.h"
#include "tests/support/temp_folder.h"
#include "tests/world/world_frame_support.h"

namespace
{


// The fixture builds one lamp at (2, 1, 3) with a child node "Bulb", and each test then calls
// MakeLamp to add the properties and attach a controller. Tests drive the controller through the
// lamp's method table or its "State" property, step the fade with Update, and read the result from
// GetLightState, GetLevel or the D3D light itself. Time passes only through the seconds handed to
// Update, so the expected levels can be worked out by hand.
class LIGHT_CONTROLLER_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_World.IsReady());
    m_Lamp = m_World.AddMovable("Lamp", VECTOR3(2, 1, 3));
    ASSERT_TRUE(m_Lamp);
    // A bulb half a metre above the prop's centre.
    SCENE_NODE* bulb = MakeGroupNode(VECTOR3(0, 0.5f, 0)).release();
    // The node was released from its unique_ptr, so nothing in this fixture deletes it. The tests
    // look it up by this name.
    bulb->SetName("Bulb");
    bulb->SetParent(m_Lamp->GetModel());
    // Refreshed after the bulb is attached, so that its world position combines both offsets: (2,
    // 1, 3) plus (0, 0.5, 0) gives (2, 1.5, 3).
    m_Lamp->RefreshTransforms();
  }

  // The lamp's data as a game gives it, then the controller in its slot.
  LIGHT_CONTROLLER* MakeLamp(const char* state = "Off", const char* range = "5", const char* dummy = "Bulb")
  {
    PROPERTY_MANAGER& properties = m_Lamp->GetProperties();
    // "State" and "Light Range" must exist before Initialise, which refuses the lamp without them.
    // "State" starts hidden so that a test can see Initialise clear the flag.
    properties.AddDefault("State", TYPED_VALUE(state), PROPERTY::HIDDEN);
    properties.AddDefault("Light Range", TYPED_VALUE(range));
    properties.AddDefault("Light Dummy", TYPED_VALUE(dummy));
    auto controller = std::make_unique<LIGHT_CONTROLLER>(m_Lamp);
    // Taken before the move below, which leaves the unique_ptr empty.
    LIGHT_CONTROLLER* light = controller.get();
    // Attaching comes first and hands the controller over to the lamp. The returned pointer is
    // therefore borrowed and dangles after ReleaseControllers. A failure in either step gives
    // null, which callers assert on.
    if (!m_Lamp->AttachController(std::move(controller)) || !light->Initialise())
      return nullptr;
    return light;
  }

  // The tests use the result unchecked, so call it after MakeLamp and with a name that MakeLamp
  // adds.
  PROPERTY* Property(const char* name) { return m_Lamp->GetProperties().Find(name); }
  int Invoke(const char* method) { return m_Lamp->GetMethodTable().Invoke(method); }

  TEST_ENTITY_WORLD m_World;
  TEST_MOVABLE* m_Lamp = nullptr;
};

TEST_F(LIGHT_CONTROLLER_TEST, MissingStateOrRangeIsRefusedWithTheMessage)
{
  struct CASE
  {
    bool m_State;
    bool m_Range;
  };
  // Either property missing, and both missing: the last case must still give one message, not two.
  for (const CASE& c : {CASE{false, true}, CASE{true, false}, CASE{false, false}})
  {
    TEST_ENTITY_WORLD world;
    TEST_MOVABLE* lamp = world.AddMovable("Lamp", VECTOR3(0, 1, 0));
    ASSERT_TRUE(lamp);
    if (c.m_State)
      lamp->GetProperties().AddDefault("State", TYPED_VALUE("On"));
    if (c.m_Range)
      lamp->GetProperties().AddDefault("Light Range", TYPED_VALUE("5"));
    // Must be in place before Initialise runs, so that the message box is recorded.
    BOX_RECORDER boxes;
    {
      // The inner scope destroys the controller before "State" is written below. A callback it
      // left behind would then run on a dead object.
      LIGHT_CONTROLLER light(lamp);
      EXPECT_FALSE(light.Initialise());
    }
    ASSERT_EQ(boxes.m_Texts.size(), 1u);
    EXPECT_EQ(boxes.m_Texts[0], MISSING);
    // Nothing registered, and the dropped controller watches nothing.
    EXPECT_FALSE(lamp->GetMethodTable().Find("Turn On"));
    if (PROPERTY* state = lamp->GetProperties().Find("State"))
    {
      state->SetValue(TYPED_VALUE("Off"));
      EXPECT_EQ(state->GetCallbackCount(), 1);
    }
  }
}

TEST_F(LIGHT_CONTROLLER_TEST, InitialiseShowsStateWithItsChoicesAndRegistersTheMethods)
{
  LIGHT_CONTROLLER* light = MakeLamp();
  ASSERT_TRUE(light);
  PROPERTY* state = Property("State");
  EXPECT_FALSE(state->HasFlag(PROPERTY::HIDDEN));
  ASSERT_EQ(state->GetChoiceCount(), 2);
  EXPECT_STREQ(state->GetChoice(0)->GetText(), "On");
  EXPECT_STREQ(state->GetChoice(1)->GetText(), "Off");
  const std::vector<std::pair<const char*, const char*>> methods = {
      {"Turn On", "%s turns on"}, {"Turn Off", "%s turns off"}, {"Toggle Light", "%s toggles"}};
  for (const auto& [name, sentence] : methods)
  {
    OBJECT_METHOD* method = m_Lamp->GetMethodTable().Find(name);
    ASSERT_TRUE(method) << name;
    EXPECT_STREQ(method->GetSentence(), sentence);
    EXPECT_EQ(method->GetArgumentCount(), 0);
  }
  EXPECT_EQ(light->GetType(), CONTROLLER_LIGHT);
  // The node is named "Bulb" and looked up as "bulb", so this also shows that node names match
  // whatever their case.
  EXPECT_EQ(light->GetDummyNode(), FindNodeByName(m_Lamp->GetModel(), "bulb"));
  EXPECT_FALSE(light->GetLight().CastsShadows());
}

// The level rises by 1 per second and scales range and colour alike. Half a second in, range 5
// gives 2.5, red 1.0 gives 0.5 and green 0.5 gives 0.25. A quarter second into the fade off the
// level is 0.75, so the range is 5 * 0.75 = 3.75.
TEST_F(LIGHT_CONTROLLER_TEST, FadesOnOverASecondWithRangeAndColourScaled)
{
  LIGHT_CONTROLLER* light = MakeLamp("Off", "5");
  ASSERT_TRUE(light);
  ASSERT_TRUE(light->AddToWorld());
  EXPECT_EQ(light->GetLightState(), LIGHT_CONTROLLER::OFF);
  EXPECT_EQ(Invoke("Turn On"), 1);
  EXPECT_EQ(light->GetLightState(), LIGHT_CONTROLLER::TURNING_ON);
  light->Update(0.5f);
  // A reference, not a copy: the later checks see what each following Update wrote.
  const D3DLIGHT9& d3d = light->GetLight().m_Light;
  EXPECT_TRUE(light->GetLight().m_Enabled);
  EXPECT_NEAR(d3d.Range, 2.5f, 1e-5f);
  EXPECT_NEAR(d3d.Diffuse.r, 0.5f, 1e-5f);
  EXPECT_NEAR(d3d.Diffuse.g, 0.25f, 1e-5f);
  EXPECT_NEAR(d3d.Ambient.r, 0.5f, 1e-5f);
  EXPECT_NEAR(d3d.Specular.g, 0.25f, 1e-5f);
  EXPECT_FLOAT_EQ(d3d.Attenuation0, 0.0f);
  EXPECT_FLOAT_EQ(d3d.Attenuation1, 1.0f);
  EXPECT_EQ(d3d.Type, D3DLIGHT_POINT);
  light->Update(0.5f);
  EXPECT_EQ(light->GetLightState(), LIGHT_CONTROLLER::ON);
  EXPECT_NEAR(d3d.Range, 5.0f, 1e-5f);
  // Fading off: after a second it is off and no longer lights.
  EXPECT_EQ(Invoke("Turn Off"), 1);
  light->Update(0.25f);
  EXPECT_NEAR(d3d.Range, 3.75f, 1e-5f);
  light->Update(0.75f);
  EXPECT_EQ(light->GetLightState(), LIGHT_CONTROLLER::OFF);
  EXPECT_FALSE(light->GetLight().m_Enabled);
  // The rule methods leave "State" alone.
  EXPECT_STREQ(Property("State")->GetValue().GetText(), "Off");
}

// "Turn On" and "Turn Off" do nothing when the lamp is already in that state, and "Turn Off" is
// also ignored while the lamp is turning on. "Toggle Light" does reverse a running fade, in both
// directions.
TEST_F(LIGHT_CONTROLLER_TEST, MethodsByStateTable)
{
  struct CASE
  {
    int m_From;
    const char* m_Method;
    int m_To;
  };
  const CASE cases[] = {
      {LIGHT_CONTROLLER::OFF, "Turn On", LIGHT_CONTROLLER::TURNING_ON},
      {LIGHT_CONTROLLER::ON, "Turn On", LIGHT_CONTROLLER::ON},
      {LIGHT_CONTROLLER::TURNING_OFF, "Turn On", LIGHT_CONTROLLER::TURNING_ON},
      {LIGHT_CONTROLLER::ON, "Turn Off", LIGHT_CONTROLLER::TURNING_OFF},
      {LIGHT_CONTROLLER::OFF, "Turn Off", LIGHT_CONTROLLER::OFF},
      {LIGHT_CONTROLLER::TURNING_ON, "Turn Off", LIGHT_CONTROLLER::TURNING_ON},
      {LIGHT_CONTROLLER::TURNING_ON, "Toggle Light", LIGHT_CONTROLLER::TURNING_OFF},
      {LIGHT_CONTROLLER::ON, "Toggle Light", LIGHT_CONTROLLER::TURNING_OFF},
      {LIGHT_CONTROLLER::TURNING_OFF, "Toggle Light", LIGHT_CONTROLLER::TURNING_ON},
      {LIGHT_CONTROLLER::OFF, "Toggle Light", LIGHT_CONTROLLER::TURNING_ON},
  };
  LIGHT_CONTROLLER* light = MakeLamp("Off");
  ASSERT_TRUE(light);
  for (const CASE& c : cases)
  {
    // Reach the starting state through the controller itself.
    light->Reset();
    // Fading off can only be entered from a lit lamp here, so both states first go through a full
    // one-second fade on.
    if (c.m_From == LIGHT_CONTROLLER::ON || c.m_From == LIGHT_CONTROLLER::TURNING_OFF)
    {
      Invoke("Turn On");
      light->Update(1.0f);
    }
    if (c.m_From == LIGHT_CONTROLLER::TURNING_ON)
      Invoke("Turn On");
    if (c.m_From == LIGHT_CONTROLLER::TURNING_OFF)
      Invoke("Turn Off");
    // Stops the test if the set-up did not reach the row's starting state, since the check after
    // the call would then prove nothing.
    ASSERT_EQ(light->GetLightState(), c.m_From) << c.m_Method;
    Invoke(c.m_Method);
    EXPECT_EQ(light->GetLightState(), c.m_To) << c.m_Method << " from " << c.m_From;
  }
}

// The level runs 0.3, 0.2, 0.3, 0.4 through three changes of direction or repeated calls. With a
// range of 10 the last level gives 4.0.
TEST_F(LIGHT_CONTROLLER_TEST, ReversingAFadeContinuesFromTheLevelReached)
{
  LIGHT_CONTROLLER* light = MakeLamp("Off", "10");
  ASSERT_TRUE(light);
  ASSERT_TRUE(light->AddToWorld());
  Invoke("Turn On");
  light->Update(0.3f);
  EXPECT_NEAR(light->GetLevel(), 0.3f, 1e-5f);
  Invoke("Toggle Light");
  // A step of no time makes the controller work out its level again without moving the fade. A
  // clock that was not converted on reversal would show here as 0.7 instead of 0.3.
  light->Update(0.0f);
  EXPECT_NEAR(light->GetLevel(), 0.3f, 1e-5f) << "no jump to the mirror level";
  light->Update(0.1f);
  EXPECT_NEAR(light->GetLevel(), 0.2f, 1e-5f);
  // And back on, from 0.2: a turn on during the fade off continues too.
  Invoke("Turn On");
  light->Update(0.1f);
  EXPECT_NEAR(light->GetLevel(), 0.3f, 1e-5f);
  // A second turn on while turning on does not restart from dark.
  Invoke("Turn On");
  light->Update(0.1f);
  EXPECT_NEAR(light->GetLevel(), 0.4f, 1e-5f);
  EXPECT_NEAR(light->GetLight().m_Light.Range, 4.0f, 1e-4f);
}

TEST_F(LIGHT_CONTROLLER_TEST, StateWritesSwitchTheLampAndEnteringTheWorldSetsItAtOnce)
{
  LIGHT_CONTROLLER* light = MakeLamp("On");
  ASSERT_TRUE(light);
  ASSERT_TRUE(light->AddToWorld());
  EXPECT_EQ(light->GetLightState(), LIGHT_CONTROLLER::ON) << "no fade on entering the world";
  EXPECT_FALSE(light->AddToWorld()) << "already in the world";
  PROPERTY* state = Property("State");
  state->SetValue(TYPED_VALUE("Off"));
  EXPECT_EQ(light->GetLightState(), LIGHT_CONTROLLER::TURNING_OFF);
  // Finishes the fade off, so that the next write starts from a dark lamp.
  light->Update(1.0f);
  state->SetValue(TYPED_VALUE("on"));
  EXPECT_EQ(light->GetLightState(), LIGHT_CONTROLLER::TURNING_ON) << "case is ignored";
  light->Update(1.0f);
  // A state a game invented turns the lamp off.
  state->SetValue(TYPED_VALUE("Flickering"));
  EXPECT_EQ(light->GetLightState(), LIGHT_CONTROLLER::TURNING_OFF);
  state->SetValue(TYPED_VALUE("ON"));
  // Reset takes the state straight from the property: the lamp is ON without any Update, where the
  // write alone would have started a fade.
  light->Reset();
  EXPECT_EQ(light->GetLightState(), LIGHT_CONTROLLER::ON);
}

TEST_F(LIGHT_CONTROLLER_TEST, TheLightJoinsAndLeavesTheWorldsDynamicLights)
{
  LIGHT_CONTROLLER* light = MakeLamp("On");
  ASSERT_TRUE(light);
  WORLD* world = m_World.World();
  ASSERT_TRUE(world);
  // Here the light enters through its lamp, as the whole world is added, and not by a direct call
  // on the controller as in the other tests.
  ASSERT_TRUE(m_World.AddAllToWorld());
  EXPECT_TRUE(light->IsInWorld());
  EXPECT_TRUE(world->m_DynamicLights.Contains(&light->GetLight()));
  ASSERT_TRUE(m_Lamp->RemoveFromWorld());
  EXPECT_FALSE(light->IsInWorld());
  EXPECT_FALSE(world->m_DynamicLights.Contains(&light->GetLight()));
  // Leaving the world puts the lamp out at once, even though "State" still reads "On".
  EXPECT_EQ(light->GetLightState(), LIGHT_CONTROLLER::OFF);
  EXPECT_FALSE(light->RemoveFromWorld());
  // Destroyed while in the world: the world keeps no pointer to it.
  ASSERT_TRUE(light->AddToWorld());
  // The light pointer is dead from here on, so only the world's list may be checked.
  m_Lamp->ReleaseControllers();
  EXPECT_EQ(world->m_DynamicLights.GetCount(), 0);
}

TEST_F(LIGHT_CONTROLLER_TEST, TheLightSitsAtTheDummyOrElseAtTheProp)
{
  LIGHT_CONTROLLER* light = MakeLamp("On");
  ASSERT_TRUE(light);
  ASSERT_TRUE(light->AddToWorld());
  // The position is checked after an Update, and the lamp is already ON, so the short step changes
  // no level.
  light->Update(0.02f);
  const D3DLIGHT9& d3d = light->GetLight().m_Light;
  EXPECT_NEAR(d3d.Position.x, 2.0f, 1e-4f);
  EXPECT_NEAR(d3d.Position.y, 1.5f, 1e-4f);
  EXPECT_NEAR(d3d.Position.z, 3.0f, 1e-4f);
  // A name no sub-object has, and an empty one: the prop's position.
  for (const char* name : {"Shade", ""})
  {
    // Writing the property is enough to change the node; the controller is not initialised again.
    Property("Light Dummy")->SetValue(TYPED_VALUE(name));
    EXPECT_FALSE(light->GetDummyNode()) << name;
    light->Update(0.02f);
    EXPECT_NEAR(d3d.Position.y, 1.0f, 1e-4f) << name;
  }
  Property("Light Dummy")->SetValue(TYPED_VALUE("BULB"));
  EXPECT_TRUE(light->GetDummyNode());
}

// Frame times that are NaN or negative must leave the fade where it was, so the good 2 second step
// that follows can still complete it. Range texts cover non-numbers, negatives and two kinds of
// excess: "1e39" does not fit a float, while "99999999999" does but lies far above the limit of
// 100000.
TEST_F(LIGHT_CONTROLLER_TEST, BadRangesAndFrameTimesKeepTheLightFinite)
{
  LIGHT_CONTROLLER* light = MakeLamp("Off", "5");
  ASSERT_TRUE(light);
  ASSERT_TRUE(light->AddToWorld());
  Invoke("Turn On");
  light->Update(std::nanf(""));
  light->Update(-3.0f);
  EXPECT_EQ(light->GetLightState(), LIGHT_CONTROLLER::TURNING_ON);
  light->Update(2.0f);
  EXPECT_EQ(light->GetLightState(), LIGHT_CONTROLLER::ON) << "a bad frame time does not stop the fade";
  for (const char* range : {"NaN", "inf", "-4", "lamp", "", "1e39", "99999999999"})
  {
    Property("Light Range")->SetValue(TYPED_VALUE(range));
    light->Update(0.02f);
    const float value = light->GetLight().m_Light.Range;
    EXPECT_TRUE(std::isfinite(value) && value >= 0.0f && value <= 100000.0f) << range << " gave " << value;
  }
  // A property holding a float rather than text is read too, and the light recovers from the bad
  // values before it.
  Property("Light Range")->SetValue(TYPED_VALUE(7.5f));
  light->Update(0.02f);
  EXPECT_NEAR(light->GetLight().m_Light.Range, 7.5f, 1e-5f);
}

// The method is invoked before disabling, so the state is already TURNING_ON; the fade clock must
// then stay at 0 through a step long enough to finish the fade.
TEST_F(LIGHT_CONTROLLER_TEST, ADisabledLampDoesNotFade)
{
  LIGHT_CONTROLLER* light = MakeLamp("Off");
  ASSERT_TRUE(light);
  Invoke("Turn On");
  light->SetEnabled(false);
  light->Update(2.0f);
  EXPECT_EQ(light->GetLightState(), LIGHT_CONTROLLER::TURNING_ON);
  EXPECT_FLOAT_EQ(light->GetFadeClock(), 0.0f);
}

// A lamp standing in a world drawn on the headless device (its own box is
// not added, so nothing stands between the camera and the wall).
class LAMP_IN_SCENE : public TEST_MOVABLE
{
public:
  explicit LAMP_IN_SCENE(GAME* game) : TEST_MOVABLE(game) {}
  // The lamp belongs to the test's entity world, but its light has to join the world that is
  // drawn, so this names that one. It is null until m_Scene is set.
  WORLD* GetScene() const override { return m_Scene; }
  WORLD* m_Scene = nullptr;

protected:
  ~LAMP_IN_SCENE() override = default;
};

class LIGHT_CONTROLLER_RENDER_TEST : public ::testing::Test
{
protected:
  static constexpr int WIDTH = 320;
  static constexpr int HEIGHT = 240;

  // The fixed-function switch is set before the device is created, and a renderer left by an
  // earlier test is destroyed first. A skip here still leads to TearDown, which therefore has to
  // cope with m_World being null.
  void SetUp() override
  {
    ResetLightingPathState();
    D3D9SetFixedFunctionOnly(true);
    DestroyGlobalRenderer();
    m_Renderer = CreateGlobalRenderer();
    if (!m_Renderer->CreateDevice(nullptr, WIDTH, HEIGHT, 0x605))
      GTEST_SKIP() << "no graphics device";
    SetLightingPath(LIGHTING_PATH_FIXED_FUNCTION);
    m_World = LoadSampleWorld(m_Folder.Path());
    if (!m_World)
      GTEST_SKIP() << "the sample world does not load with rendering";
  }

  void TearDown() override
  {
    // The world was loaded with this renderer, so it goes before the renderer does.
    m_World.reset();
    SetOffscreenTarget(nullptr, nullptr, false, false);
    DestroyGlobalRenderer();
    D3D9SetFixedFunctionOnly(false);
    ResetLightingPathState();
  }

  // Draws one frame and returns the red, green and blue of the pixel at the given world point
  // added up, 0 to 765. It gives -1 when the point falls outside the picture or the back buffer
  // could not be read in full.
  int Brightness(CAMERA_NODE& camera, const VECTOR3& point)
  {
    EXPECT_TRUE(m_Renderer->BeginScene(0.02f));
    m_Renderer->Clear(0);
    m_World->RenderFrame(&camera, 0.02f);
    m_Renderer->EndScene();
    const std::vector<uint32_t> pixels = ReadBackBufferPixels(m_Renderer->GetDevice());
    int x = 0, y = 0;
    if (!ProjectToScreen(point, x, y) || x < 0 || y < 0 || x >= WIDTH || y >= HEIGHT ||
        pixels.size() < size_t(WIDTH) * HEIGHT)
      return -1;
    const uint32_t c = pixels[size_t(y) * WIDTH + size_t(x)];
    return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF);
  }

  RENDERER* m_Renderer = nullptr;
  TEMP_FOLDER m_Folder;
  // Declared after the folder it was loaded from, so it is also destroyed before it.
  std::unique_ptr<WORLD> m_World;
};

TEST_F(LIGHT_CONTROLLER_RENDER_TEST, AWallByTheLampIsBrighterOnThanOff)
{
  TEST_ENTITY_WORLD game;
  ASSERT_TRUE(game.IsReady());
  LAMP_IN_SCENE* lamp = game.Add<LAMP_IN_SCENE>("Lamp");
  ASSERT_TRUE(lamp);
  // Must be set before AddToWorld, or the light would have no drawn world to join.
  lamp->m_Scene = m_World.get();
  // Room A's far wall is at z = 17; the lamp hangs a metre in front of it.
  const VECTOR3 wall(-5, 1.5f, 17);
  lamp->SetPosition(VECTOR3(-5, 1.5f, 16));
  lamp->GetProperties().AddDefault("State", TYPED_VALUE("Off"));
  // A range of 4 reaches well past the wall one metre away. There is no "Light Dummy" here, so the
  // light sits at the lamp's own position.
  lamp->GetProperties().AddDefault("Light Range", TYPED_VALUE("4"));
  auto controller = std::make_unique<LIGHT_CONTROLLER>(lamp);
  LIGHT_CONTROLLER* light = controller.get();
  ASSERT_TRUE(lamp->AttachController(std::move(controller)));
  ASSERT_TRUE(light->Initialise());
  ASSERT_TRUE(light->AddToWorld());

  CAMERA_NODE camera;
  // The camera looks straight along z from 6 metres away, which puts the measured point in the
  // middle of the picture.
  PlaceCamera(camera, VECTOR3(-5, 1.5f, 11), wall);
  light->Update(0.02f);
  // Each measurement draws one frame whose result is dropped and reads the second.
  Brightness(camera, wall);
  const int off = Brightness(camera, wall);
  ASSERT_GE(off, 0) << "the wall is not in view";

  lamp->GetProperties().Find("State")->SetValue(TYPED_VALUE("On"));
  light->Update(1.0f);
  light->Update(0.02f);
  Brightness(camera, wall);
  const int on = Brightness(camera, wall);
  // The margin of 20 out of 765 keeps small differences between frames from passing as lamp light.
  // The later check for darkness allows 6.
  EXPECT_GT(on, off + 20) << "off " << off << ", on " << on;

  // Off again: the lamp fades out and the wall is as before.
  lamp->GetMethodTable().Invoke("Turn Off");
  light->Update(1.0f);
  Brightness(camera, wall);
  EXPECT_LE(std::abs(Brightness(camera, wall) - off), 6);

  // The controller goes while m_Scene is still set, since that is the world its light joined. The
  // pointer is cleared afterwards because the fixture, not the lamp, owns that world.
  lamp->ReleaseControllers();
  EXPECT_EQ(m_World->m_DynamicLights.GetCount(), 0);
  lamp->m_Scene = nullptr;
}

} // namespace
