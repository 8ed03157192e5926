// Two-state animated active props (a fan) in a game loaded from text, with
// ".ase" animations written into the dataset's active-prop folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "characters/ase_animation.h"
#include "characters/cycle_node.h"
#include "core/diagnostics.h"
#include "core/method_table.h"
#include "core/property_manager.h"
#include "game/dataset.h"
#include "game/game.h"
#include "objects/prop.h"
#include "objects/rotator_controller.h"
#include "objects/two_state_anim_controller.h"
#include "scene/scene_node.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/game_test_support.h"
#include "tests/objects/object_game_test.h"
#include "tests/objects/object_test_support.h"

namespace
{
using PROPS = TEST_PROPS;

// The fan's block: its labels, speed and animations, then the extras (which
// replace a default of the same name).
std::string FanText(const PROPS& extra)
{
  // No animation is among the defaults, so each test names the clips it needs and a fan without
  // extras has none.
  const PROPS props = MergeTestProps({{"Name", "Fan"},
                                      {"Animation Speed", "1"},
                                      {"Starting Label", "Spinning Up"},
                                      {"Running Label", "Spinning"},
                                      {"Stopping Label", "Winding Down"},
                                      {"Stopped Label", "Still"},
                                      {"Animation State", "Still"},
                                      {"Start Method Label", "Spin Up"},
                                      {"Stop Method Label", "Wind Down"}},
                                     extra);
  return TestGameText("Fan Game", "1.1 Build 0", TestObjectBlock("ACTIVE_PROP", "fan.aprop", props));
}

// One turn of the box about the file's z axis over `frames` frames (30 a
// second); no frames gives a file without samples (a clip of no length).
std::string AseText(int frames)
{
  // A scene left without nodes is what makes the clip of no length.
  ASE_SCENE_SAMPLES scene;
  scene.m_Name = "fan";
  if (frames > 0)
  {
    ASE_NODE_SAMPLES node;
    node.m_NodeName = "metrebox";
    // Key times are in ticks, so the frame count is scaled before it is divided into quarters.
    const int ticks = frames * ASE_DEFAULT_TICKS_PER_FRAME;
    // Five keys at 0, 1/4, 1/2, 3/4 and the end. Each angle is a step from the key before, so the
    // first is 0 and four quarter turns of 1.5707964 radians add up to the full turn.
    for (int i = 0; i <= 4; ++i)
      node.m_Rotations.push_back({ticks * i / 4, VECTOR3(0.0f, 0.0f, 1.0f), i == 0 ? 0.0f : 1.5707964f});
    scene.m_Nodes.push_back(node);
  }
  return FormatAseAnimation(scene);
}

TEST_DATASET_WORLD* MakeFanFixture()
{
  // The files are written under the dataset's root, in the folder where active props look for
  // their animations.
  return new TEST_DATASET_WORLD("varnel_fan", [](const std::filesystem::path& root) {
    const std::filesystem::path aprops = root / GetPaletteKindFolder(PALETTE_APROP);
    WriteTestText(aprops / "fan.aprop", "Name=Fan\r\nObject=metrebox.obj\r\nFunction=Decoration\r\n");
    // At 30 frames a second the three clips last about 1, 0.5 and 0.67 seconds. The tests choose
    // their update steps and loop limits to fit, so a change here can move a state change into
    // another update.
    WriteTestText(aprops / "spin.ase", AseText(30));
    WriteTestText(aprops / "rise.ase", AseText(15));
    WriteTestText(aprops / "fall.ase", AseText(20));
    WriteTestText(aprops / "empty.ase", AseText(0));
    return true;
  });
}

class TwoStateAnimTest : public OBJECT_GAME_TEST<MakeFanFixture>
{
protected:
  // Loads the fan; its controller is made, put in its slot and initialised
  // as the entity's own request does. Null controller when that fails.
  TWO_STATE_ANIM_CONTROLLER* LoadFan(const std::string& text)
  {
    // Cleared first, so a load that fails leaves no pointer to the fan of an earlier call.
    m_Fan = nullptr;
    if (!LoadGame(text))
      return nullptr;
    // Null when the object is missing or is not a PROP.
    m_Fan = dynamic_cast<PROP*>(m_Game->FindObject("Fan"));
    if (!m_Fan)
      return nullptr;
    // When only the controller fails, null is returned but m_Fan stays set, so a test can still
    // look at what was left on the owner.
    return AttachTestController<TWO_STATE_ANIM_CONTROLLER>(m_Fan);
  }
  std::string Text(const char* name) const
  {
    const PROPERTY* property = m_Fan->GetProperties().Find(name);
    return property ? property->GetValue().AsText() : "<none>";
  }
  // The position as a fraction of the clip, 0 at its start and 1 at its end, not in seconds.
  float Time() const { return m_Fan->GetProperties().Find("Anim Current Time")->GetValue().AsFloat(); }
  // Setting a value also runs the controller's rules for that property, so a state can change
  // without an update.
  void Set(const char* name, const char* value) { m_Fan->GetProperties().Find(name)->SetValue(TYPED_VALUE(value)); }
  bool Logged(const std::string& text) const { return m_Log.Has(text); }
  // Looked up on every call, because a load brings a new model and a rotator can put another root
  // above the box.
  SCENE_NODE* Box() const { return FindNodeByName(m_Fan->GetModel(), "metrebox"); }

  // Points at an object of the current game, so it holds only until the next LoadFan.
  PROP* m_Fan = nullptr;
  // Both recorders gather across loads, so a test clears them before it checks for a message or
  // for silence.
  TEST_LOG_RECORDER m_Log;
  BOX_RECORDER m_Boxes;
};
} // namespace

TEST_F(TwoStateAnimTest, RunningLoopAloneEasesInAndOutOverTwoLengths)
{
  TWO_STATE_ANIM_CONTROLLER* fan = LoadFan(FanText({{"Running Animation", "spin.ase"}}));
  ASSERT_TRUE(fan);
  CYCLE_NODE* loop = fan->GetNode(TWO_STATE_SLOT_RUNNING);
  ASSERT_TRUE(loop);
  const float length = loop->GetLength();
  // Makes sure the clip was read with its real length, as all the timing below is derived from it.
  ASSERT_GT(length, 0.9f);
  EXPECT_EQ(fan->GetState(), TWO_STATE_STOPPED);
  EXPECT_EQ(Text("State"), "Still");

  fan->Start();
  EXPECT_EQ(fan->GetState(), TWO_STATE_STARTING);
  EXPECT_EQ(Text("Animation State"), "Spinning Up");
  // "State" shows only the settled labels, so it stays at "Still" through the whole start.
  EXPECT_EQ(Text("State"), "Still");
  // Starting: shown at L f^2 with f = run time / 2L.
  const float step = 0.1f;
  float run = 0.0f;
  // Ends one step before the transition does, and the 0.01 keeps rounding in the sum from deciding
  // it. With a length of 1 second it leaves run at 1.9, and the next update reaches 2.0.
  while (run + step < 2.0f * length - 0.01f)
  {
    ASSERT_TRUE(fan->Update(step));
    run += step;
    const float f = run / (2.0f * length);
    ASSERT_EQ(fan->GetState(), TWO_STATE_STARTING) << run;
    EXPECT_NEAR(fan->GetRunTime(), run, 1e-4f);
    // Halfway, f = 0.5 shows a quarter of the clip. The speed grows from nothing to one clip per
    // length at f = 1, which is the loop's own speed, so running takes over without a jump. That
    // is why the transition needs two lengths.
    EXPECT_NEAR(Time(), f * f, 2e-3f) << run;
  }
  ASSERT_TRUE(fan->Update(step));
  EXPECT_EQ(fan->GetState(), TWO_STATE_RUNNING);
  EXPECT_EQ(Text("Animation State"), "Spinning");
  EXPECT_EQ(Text("State"), "Spinning");
  EXPECT_FALSE(loop->IsMeasuring());

  // A stop waits for the end of the loop, then winds down at L (1 - f^2)
  // with f = (run time - 2L) / 2L.
  fan->Stop();
  EXPECT_TRUE(fan->IsStopRequested());
  int frames = 0;
  // The limit on frames keeps a stop that is never taken up from hanging the test.
  while (fan->GetState() == TWO_STATE_RUNNING && frames++ < 100)
    ASSERT_TRUE(fan->Update(step));
  ASSERT_EQ(fan->GetState(), TWO_STATE_STOPPING);
  // The request is used up once stopping begins.
  EXPECT_FALSE(fan->IsStopRequested());
  EXPECT_EQ(Text("Animation State"), "Winding Down");
  // Counted afresh, because the run time of stopping starts again from zero.
  run = 0.0f;
  while (run + step < 2.0f * length - 0.01f)
  {
    ASSERT_TRUE(fan->Update(step));
    run += step;
    const float f = (run - 2.0f * length) / (2.0f * length);
    ASSERT_EQ(fan->GetState(), TWO_STATE_STOPPING) << run;
    // Here f goes from -1 to 0, so the clip plays forwards from 0 to 1, starting at the loop's
    // speed and slowing to rest. With a length of 1, a run of 0.1 gives f = -0.95 and a time of
    // 0.0975.
    EXPECT_NEAR(Time(), 1.0f - f * f, 2e-3f) << run;
  }
  ASSERT_TRUE(fan->Update(step));
  // The loop may leave the first of these updates up to 0.01 seconds short of the end, and the
  // second covers that.
  ASSERT_TRUE(fan->Update(step));
  EXPECT_EQ(fan->GetState(), TWO_STATE_STOPPED);
  EXPECT_EQ(Text("Animation State"), "Still");
  EXPECT_EQ(Text("State"), "Still");
}

TEST_F(TwoStateAnimTest, StartingAnimationAlonePlaysBackwardsToStop)
{
  TWO_STATE_ANIM_CONTROLLER* fan = LoadFan(FanText({{"Starting Animation", "rise.ase"}}));
  ASSERT_TRUE(fan);
  CYCLE_NODE* rise = fan->GetNode(TWO_STATE_SLOT_STARTING);
  ASSERT_TRUE(rise);
  const float length = rise->GetLength();
  fan->Start();
  ASSERT_TRUE(fan->Update(length * 0.5f));
  EXPECT_NEAR(Time(), 0.5f, 1e-3f);
  // Together 1.1 lengths, which passes the end of the clip.
  ASSERT_TRUE(fan->Update(length * 0.6f));
  EXPECT_EQ(fan->GetState(), TWO_STATE_RUNNING);
  // Running without a loop: the end of starting, held.
  EXPECT_NEAR(rise->GetTime(), 1.0f, 1e-5f);

  fan->Stop();
  // With no loop to play out, the next update already takes up the stop.
  ASSERT_TRUE(fan->Update(0.05f));
  ASSERT_EQ(fan->GetState(), TWO_STATE_STOPPING);
  // Read after that update, which may have moved the clip already, so the check below measures
  // only the quarter length that follows.
  const float before = rise->GetTime();
  ASSERT_TRUE(fan->Update(length * 0.25f));
  EXPECT_NEAR(rise->GetTime(), before - 0.25f, 1e-3f);
  EXPECT_LT(rise->GetTime(), before);
  // A whole length is more than what is left, so the start is reached wherever the clip stood.
  ASSERT_TRUE(fan->Update(length));
  EXPECT_EQ(fan->GetState(), TWO_STATE_STOPPED);
  // Stopped shows the start of the starting animation.
  EXPECT_NEAR(rise->GetTime(), 0.0f, 1e-5f);
}

TEST_F(TwoStateAnimTest, StopsByTheRulesOfEachState)
{
  // Each block below loads its own fan from these, so no state carries over from one rule to the
  // next.
  const PROPS all = {{"Running Animation", "spin.ase"}, {"Starting Animation", "rise.ase"},
                     {"Stopping Animation", "fall.ase"}};
  {
    // Immediately: the stopped pose at once, every node finished.
    TWO_STATE_ANIM_CONTROLLER* fan = LoadFan(FanText(all));
    ASSERT_TRUE(fan);
    Set("Stop Immediately", "true");
    fan->Start();
    // Two seconds are well past the starting clip of about half a second.
    ASSERT_TRUE(fan->Update(2.0f));
    ASSERT_EQ(fan->GetState(), TWO_STATE_RUNNING);
    fan->Stop();
    // Checked without an update in between, as the stop must take effect within the call.
    EXPECT_EQ(fan->GetState(), TWO_STATE_STOPPED);
    EXPECT_EQ(Text("State"), "Still");
    EXPECT_TRUE(fan->GetNode(TWO_STATE_SLOT_RUNNING)->IsFinished());
  }
  {
    // Stop while starting: it stops once it has started, through stopping.
    TWO_STATE_ANIM_CONTROLLER* fan = LoadFan(FanText(all));
    ASSERT_TRUE(fan);
    fan->Start();
    fan->Stop();
    // The stop is queued as the next state and the starting clip still plays to its end.
    EXPECT_EQ(fan->GetNextState(), TWO_STATE_STOPPING);
    // Two steps of 0.3 seconds pass the starting clip's half second but leave most of the stopping
    // clip to play, so the fan is seen in stopping and not already beyond it.
    ASSERT_TRUE(fan->Update(0.3f));
    ASSERT_TRUE(fan->Update(0.3f));
    EXPECT_EQ(fan->GetState(), TWO_STATE_STOPPING);
    // Start while stopping: the end of stopping leads into starting.
    fan->Start();
    EXPECT_EQ(fan->GetNextState(), TWO_STATE_STARTING);
    // Twenty steps are 2 seconds, three times the stopping clip, so the limit is met only if the
    // state never changes.
    for (int i = 0; i < 20 && fan->GetState() == TWO_STATE_STOPPING; ++i)
      ASSERT_TRUE(fan->Update(0.1f));
    EXPECT_EQ(fan->GetState(), TWO_STATE_STARTING);
    // The next state is back to running, so the earlier stop does not act a second time.
    EXPECT_EQ(fan->GetNextState(), TWO_STATE_RUNNING);
    for (int i = 0; i < 20 && fan->GetState() == TWO_STATE_STARTING; ++i)
      ASSERT_TRUE(fan->Update(0.1f));
    EXPECT_EQ(fan->GetState(), TWO_STATE_RUNNING);
  }
  {
    // Start during a pending stop calls the stop off.
    TWO_STATE_ANIM_CONTROLLER* fan = LoadFan(FanText(all));
    ASSERT_TRUE(fan);
    // Puts the fan into running directly, without playing the start.
    Set("Animation State", "Spinning");
    fan->Stop();
    fan->Start();
    // Three seconds are about three turns of the loop. A stop still pending would have been taken
    // up at the end of the first.
    for (int i = 0; i < 30; ++i)
      ASSERT_TRUE(fan->Update(0.1f));
    EXPECT_EQ(fan->GetState(), TWO_STATE_RUNNING);
  }
}

TEST_F(TwoStateAnimTest, RulesJumpStatesThroughEitherProperty)
{
  TWO_STATE_ANIM_CONTROLLER* fan =
      LoadFan(FanText({{"Running Animation", "spin.ase"}, {"Starting Animation", "rise.ase"}}));
  ASSERT_TRUE(fan);
  // "State" to the running label: running at once, no transition.
  Set("State", "Spinning");
  // No update has run: the rule acts while the value is being set.
  EXPECT_EQ(fan->GetState(), TWO_STATE_RUNNING);
  EXPECT_EQ(Text("Animation State"), "Spinning");
  // Running follows on the end of starting, so a jump leaves the starting clip at its last pose.
  EXPECT_NEAR(fan->GetNode(TWO_STATE_SLOT_STARTING)->GetTime(), 1.0f, 1e-5f);

  // A transition label only through "Animation State"; "State" keeps the rest.
  Set("Animation State", "Winding Down");
  EXPECT_EQ(fan->GetState(), TWO_STATE_STOPPING);
  EXPECT_EQ(Text("State"), "Spinning");

  // Texts of no label: the message, the state and both texts stay.
  for (const char* bad : {"Whirring", "", "nan", "1e39"})
  {
    // Cleared for each text, so a message about an earlier one cannot satisfy the check.
    m_Boxes.m_Texts.clear();
    Set("Animation State", bad);
    // The text is quoted as given, so the empty one leaves two spaces in the message. "nan" and
    // "1e39" could be read as numbers but are treated as plain text.
    EXPECT_TRUE(m_Boxes.Said(std::string("Invalid state ") + bad + " in TWO_STATE_ANIM_CONTROLLER")) << bad;
    EXPECT_EQ(fan->GetState(), TWO_STATE_STOPPING) << bad;
    EXPECT_EQ(Text("Animation State"), "Winding Down") << bad;
  }
  // Refusal works the same through "State", which falls back to its last accepted label.
  Set("State", "Off and away");
  EXPECT_EQ(fan->GetState(), TWO_STATE_STOPPING);
  EXPECT_EQ(Text("State"), "Spinning");
}

TEST_F(TwoStateAnimTest, LabelsNameTheRuleMethods)
{
  // The label holds a "%s" of its own, which would ask for another argument if the sentence were
  // formatted with it as it stands.
  TWO_STATE_ANIM_CONTROLLER* fan =
      LoadFan(FanText({{"Running Animation", "spin.ase"}, {"Start Method Label", "Run at 100%s"}}));
  ASSERT_TRUE(fan);
  METHOD_TABLE& methods = m_Fan->GetMethodTable();
  const OBJECT_METHOD* start = methods.Find("Run at 100%s");
  const OBJECT_METHOD* stop = methods.Find("Wind Down");
  const OBJECT_METHOD* toggle = methods.Find("Toggle state");
  ASSERT_TRUE(start && stop && toggle);
  // A "%" of a label cannot reach the sentence's format.
  EXPECT_STREQ(start->GetSentence(), "%s changes state to Run at 100%%s");
  // The leading "%s" is the only one left to be filled in. A doubled "%%" prints as a single sign.
  EXPECT_STREQ(stop->GetSentence(), "%s changes state to Wind Down");
  EXPECT_STREQ(toggle->GetSentence(), "%s toggles state");
  EXPECT_EQ(start->GetArgumentCount(), 0);

  // Methods are found whatever the case of the name, and the result 1 shows that the call was
  // made.
  EXPECT_EQ(methods.Invoke("run at 100%S"), 1);
  EXPECT_EQ(fan->GetState(), TWO_STATE_STARTING);
  EXPECT_EQ(methods.Invoke("Toggle state"), 1);
  // The fan is still starting, so the toggle queues a stop just as Stop does.
  EXPECT_EQ(fan->GetNextState(), TWO_STATE_STOPPING);

  // A label that repeats a name keeps the first method, and says so.
  m_Log.m_Lines.clear();
  // "Spin Up" is also the default start label. The clash is only logged, and the load still
  // succeeds.
  ASSERT_TRUE(LoadFan(FanText({{"Running Animation", "spin.ase"}, {"Stop Method Label", "Spin Up"}})));
  EXPECT_TRUE(Logged("\"Spin Up\" is already registered"));
  EXPECT_STREQ(m_Fan->GetMethodTable().Find("Spin Up")->GetSentence(), "%s changes state to Spin Up");
}

TEST_F(TwoStateAnimTest, ClipsOfNoLengthChangeStateAtOnce)
{
  // Each slot is tried alone, since the other transitions are then derived from that one empty
  // clip.
  for (const char* slot : {"Running Animation", "Starting Animation", "Stopping Animation"})
  {
    TWO_STATE_ANIM_CONTROLLER* fan = LoadFan(FanText({{slot, "empty.ase"}}));
    ASSERT_TRUE(fan) << slot;
    fan->Start();
    // One short update is enough, as there is nothing to play.
    ASSERT_TRUE(fan->Update(0.05f));
    EXPECT_EQ(fan->GetState(), TWO_STATE_RUNNING) << slot;
    fan->Stop();
    // Several updates, because a stop may need one to leave running and another to leave stopping.
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(fan->Update(0.05f));
    EXPECT_EQ(fan->GetState(), TWO_STATE_STOPPED) << slot;
    // The time is a fraction of the length, so a division by the zero length would show up here as
    // not finite.
    EXPECT_TRUE(std::isfinite(Time())) << slot;
  }
}

TEST_F(TwoStateAnimTest, AnimCurrentTimeSurvivesSaveAndLoad)
{
  const PROPS props = {{"Running Animation", "spin.ase"}, {"Starting Animation", "rise.ase"}};
  TWO_STATE_ANIM_CONTROLLER* fan = LoadFan(FanText(props));
  ASSERT_TRUE(fan);
  fan->Start();
  const float length = fan->GetNode(TWO_STATE_SLOT_STARTING)->GetLength();
  ASSERT_TRUE(fan->Update(length * 0.4f));
  // Poses the box from the very value that gets saved, so the matrix copied next is what the
  // reloaded fan has to show.
  fan->ApplyTime(Time());
  const MATRIX posed = Box()->m_Rotation;
  const float saved = Time();
  EXPECT_NEAR(saved, 0.4f, 1e-3f);
  // Taken before the load, which replaces the game and the fan. The pose, the time and the length
  // are kept as plain copies for the same reason.
  const std::string text = SaveGameText(*m_Game);

  fan = LoadFan(text);
  ASSERT_TRUE(fan);
  EXPECT_EQ(fan->GetState(), TWO_STATE_STARTING);
  EXPECT_NEAR(Time(), saved, 1e-4f);
  EXPECT_NEAR(fan->GetNode(TWO_STATE_SLOT_STARTING)->GetTime(), saved, 1e-4f);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(Box()->m_Rotation.m[r][c], posed.m[r][c], 1e-4f);
  // And it goes on from there.
  ASSERT_TRUE(fan->Update(length * 0.7f));
  // 0.4 + 0.7 = 1.1 lengths, so it arrives only if the reloaded clip went on from 0.4. From the
  // start it would still be at 0.7.
  EXPECT_EQ(fan->GetState(), TWO_STATE_RUNNING);
}

TEST_F(TwoStateAnimTest, EasedTransitionResumesFromItsSavedTime)
{
  TWO_STATE_ANIM_CONTROLLER* fan = LoadFan(FanText({{"Running Animation", "spin.ase"}}));
  ASSERT_TRUE(fan);
  fan->Start();
  const float length = fan->GetNode(TWO_STATE_SLOT_RUNNING)->GetLength();
  ASSERT_TRUE(fan->Update(length));
  const float saved = Time();
  // One length of the two gives f = 0.5, shown at 0.25.
  EXPECT_NEAR(saved, 0.25f, 1e-3f);
  fan = LoadFan(SaveGameText(*m_Game));
  ASSERT_TRUE(fan);
  EXPECT_EQ(fan->GetState(), TWO_STATE_STARTING);
  // The easing is undone to get the run time back: the root of 0.25 is 0.5, and half of two
  // lengths is one length.
  EXPECT_NEAR(fan->GetRunTime(), length, 1e-3f);
  ASSERT_TRUE(fan->Update(length * 0.5f));
  // One and a half lengths of two give f = 0.75, and its square is 0.5625. Taking the saved
  // fraction as linear would give another value.
  EXPECT_NEAR(Time(), 0.5625f, 2e-3f);
}

TEST_F(TwoStateAnimTest, RefusesIncompleteData)
{
  // No animation at all, and an animation that does not load: silently.
  m_Boxes.m_Texts.clear();
  m_Log.m_Lines.clear();
  EXPECT_FALSE(LoadFan(FanText({})));
  // A named clip that cannot be loaded makes the whole controller fail instead of leaving its slot
  // empty.
  EXPECT_FALSE(LoadFan(FanText({{"Running Animation", "nothere.ase"}})));
  // No method is left aimed at the controller the owner destroyed.
  EXPECT_EQ(m_Fan->GetMethodTable().Find("Spin Up"), nullptr);
  EXPECT_EQ(m_Fan->GetMethodTable().Find("Toggle state"), nullptr);
  // A path that climbs out of the folder fails in the same silent way.
  EXPECT_FALSE(LoadFan(FanText({{"Running Animation", "../../../../etc/passwd"}})));
  // Covers all three loads above, as the recorder was cleared only before the first.
  EXPECT_TRUE(m_Boxes.m_Texts.empty());

  // Unlike a missing clip, a missing property is reported. Each is left out in turn from an
  // otherwise complete fan, so the message can come only from that one.
  for (const char* missing : {"Animation Speed", "Starting Label", "Running Label", "Stopping Label", "Stopped Label",
                              "Animation State", "Start Method Label", "Stop Method Label"})
  {
    m_Boxes.m_Texts.clear();
    EXPECT_FALSE(LoadFan(FanText({{"Running Animation", "spin.ase"}, {missing, "<none>"}}))) << missing;
    EXPECT_TRUE(m_Boxes.Said("Required default property does not exist, check data")) << missing;
  }
  // An unknown starting state is said and the object rests stopped.
  m_Boxes.m_Texts.clear();
  TWO_STATE_ANIM_CONTROLLER* fan = LoadFan(FanText({{"Running Animation", "spin.ase"}, {"Animation State", "Lost"}}));
  // An unknown label is not fatal as a missing property is: the controller is still made.
  ASSERT_TRUE(fan);
  EXPECT_TRUE(m_Boxes.Said("Invalid state Lost in TWO_STATE_ANIM_CONTROLLER"));
  EXPECT_EQ(fan->GetState(), TWO_STATE_STOPPED);
}

TEST_F(TwoStateAnimTest, BadSpeedsNeitherPoisonNorHang)
{
  // Not a number, negative, too large for a float, large but still a float, and not numeric at
  // all.
  for (const char* speed : {"nan", "-3", "1e39", "1e30", "abc"})
  {
    TWO_STATE_ANIM_CONTROLLER* fan =
        LoadFan(FanText({{"Running Animation", "spin.ase"}, {"Stopping Animation", "fall.ase"}, {"Animation Speed", speed}}));
    ASSERT_TRUE(fan) << speed;
    fan->Start();
    // At a speed of 1e30 one update covers 5e28 seconds of clip, so wrapping the loop by taking
    // off one length at a time would never finish.
    for (int i = 0; i < 5; ++i)
      ASSERT_TRUE(fan->Update(0.05f));
    EXPECT_TRUE(std::isfinite(Time())) << speed;
    EXPECT_TRUE(std::isfinite(fan->GetRunTime())) << speed;
    // One element of each row is enough to notice a pose that has stopped being finite.
    for (int r = 0; r < 3; ++r)
      EXPECT_TRUE(std::isfinite(Box()->m_Rotation.m[r][0])) << speed;
  }
}

TEST_F(TwoStateAnimTest, RequiredFilesAreTheAnimationsOnce)
{
  // "spin" without its ending names the same file as "spin.ase", so three slots need two files.
  TWO_STATE_ANIM_CONTROLLER* fan = LoadFan(FanText(
      {{"Running Animation", "spin.ase"}, {"Starting Animation", "spin"}, {"Stopping Animation", "fall.ASE"}}));
  ASSERT_TRUE(fan);
  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  fan->CollectRequiredFiles(names, sources);
  // Entries with the same index in the two arrays belong together: a name and the folder it is
  // read from.
  ASSERT_EQ(names.GetCount(), 2);
  EXPECT_STREQ(names[0], "spin.ase");
  EXPECT_STREQ(names[1], "fall.ASE");
  ASSERT_EQ(sources.GetCount(), 2);
  EXPECT_EQ(sources[0], m_Fan->GetKindFolder());
  // The names are copies the caller has to release with free. The readers are left alone, as they
  // are the fan's own folder.
  for (int i = 0; i < names.GetCount(); ++i)
    std::free(names[i]);
}

TEST_F(TwoStateAnimTest, OwnerShowsThePoseAlsoUnderARotator)
{
  // The block also carries the turn size and time that the rotator reads from the same object.
  TWO_STATE_ANIM_CONTROLLER* fan = LoadFan(FanText(
      {{"Running Animation", "spin.ase"}, {"Turn size (degrees)", "90"}, {"Time To Turn", "1"}, {"State", "Still"}}));
  ASSERT_TRUE(fan);
  // The rotator comes after, as in type order, and puts a root above.
  auto made = std::make_unique<ROTATOR_CONTROLLER>(m_Fan);
  // The plain pointer is taken before the move, which hands the rotator to the fan and empties
  // made.
  ROTATOR_CONTROLLER* rotator = made.get();
  ASSERT_TRUE(m_Fan->AttachController(std::move(made)));
  ASSERT_TRUE(rotator->Initialise());
  // The rotator's root is now the fan's model, with the animated box beneath it, so both movements
  // have to reach the shown object.
  ASSERT_EQ(m_Fan->GetModel(), rotator->GetRootNode());
  ASSERT_TRUE(m_Fan->GetModel()->m_Pose);

  const MATRIX still = Box()->m_Rotation;
  fan->Start();
  rotator->SetDirection(ROTATOR_ANTI_CLOCKWISE);
  // Updates go through the owner so that it drives both controllers. Three seconds cover the eased
  // start of about 2 seconds and the turn of 1 second.
  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(m_Fan->Update(0.05f));
  EXPECT_EQ(fan->GetState(), TWO_STATE_RUNNING);
  float moved = 0.0f;
  // Sums the change over the whole matrix, so it does not matter which axis the box turned about.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      moved += std::fabs(Box()->m_Rotation.m[r][c] - still.m[r][c]);
  EXPECT_GT(moved, 0.01f);
  // 90 degrees in radians. Updates went on after the turn was done, so this also shows that the
  // angle stays at its end.
  EXPECT_NEAR(rotator->GetCurrentAngle(), 1.5707964f, 1e-4f);
}
