// Rotator active props in a game loaded from text: turns on request, in
// the world's own time, kept through a save.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "core/method_table.h"
#include "core/property_manager.h"
#include "game/dataset.h"
#include "game/game.h"
#include "objects/prop.h"
#include "objects/rotator_controller.h"
#include "scene/scene_node.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/game_test_support.h"
#include "tests/objects/object_checks.h"
#include "tests/objects/object_game_test.h"
#include "tests/objects/object_test_support.h"

namespace
{

// A turntable of 90 degrees a turn taking 2 seconds, then the extras (which
// replace a default of the same name; "<none>" leaves one out).
std::string TableText(const TEST_PROPS& extra)
{
  const TEST_PROPS props = MergeTestProps(
      {{"Name", "Table"}, {"Turn size (degrees)", "90"}, {"Time To Turn", "2"}, {"State", "Stopped"}}, extra);
  return TestGameText("Table Game", "1.1 Build 0", TestObjectBlock("ACTIVE_PROP", "table.aprop", props));
}

TEST_DATASET_WORLD* MakeTableFixture()
{
  return new TEST_DATASET_WORLD("varnel_rotator", [](const std::filesystem::path& root) {
    // Same file name as in TableText's object block: the two must change together, or the table in
    // the game text has no palette file behind it.
    WriteTestText(root / GetPaletteKindFolder(PALETTE_APROP) / "table.aprop",
                  "Name=Table\r\nObject=metrebox.obj\r\nFunction=Decoration\r\n");
    return true;
  });
}

// Something else of the owner that already answers to "Turn Clockwise".
class OTHER_TURNER
{
public:
  // Returns 1, the same result the tests expect from the rotator's own methods, so the return
  // value can't tell which one ran; m_Calls does.
  int Turn()
  {
    ++m_Calls;
    return 1;
  }
  int m_Calls = 0;
};

class RotatorTest : public OBJECT_GAME_TEST<MakeTableFixture>
{
protected:
  // Loads the table and gives it a rotator, put in its slot and initialised
  // as the entity's own request does; null when that fails.
  ROTATOR_CONTROLLER* LoadTable(const std::string& text, OTHER_TURNER* before = nullptr)
  {
    // Cleared first, so that a load that fails leaves null here and not the table of an earlier
    // load.
    m_Table = nullptr;
    if (!LoadGame(text))
      return nullptr;
    m_Table = dynamic_cast<PROP*>(m_Game->FindObject("Table"));
    if (!m_Table)
      return nullptr;
    // Registered before the controller is attached, so the name is already taken when the rotator
    // comes to register its own methods.
    if (before)
      RegisterMethod(m_Table->GetMethodTable(), "Turn Clockwise", "%s turns its own way", before, &OTHER_TURNER::Turn);
    // m_Table stays set even when this gives null, which lets a test look at the entity after a
    // refused controller.
    return AttachTestController<ROTATOR_CONTROLLER>(m_Table);
  }
  // Needs a LoadTable that found the table: neither m_Table nor the property is checked for null.
  std::string State() const { return m_Table->GetProperties().Find("State")->GetValue().AsText(); }
  bool Logged(const std::string& text) const { return m_Log.Has(text); }
  // The turned model's angle about y from its rotation (m13 = sin), in
  // -180..180 degrees.
  static float ModelAngle(const ROTATOR_CONTROLLER* rotator)
  {
    // Sine and cosine together give the quadrant: at -135 degrees both are about -0.707 and atan2
    // gives -135, where the cosine alone would also fit 135. The result is in radians, so callers
    // compare it with degrees times DEGREE.
    const MATRIX& m = rotator->GetModel()->m_Rotation;
    return std::atan2(m.m[0][2], m.m[0][0]);
  }
  static void Run(ROTATOR_CONTROLLER* rotator, float seconds)
  {
    // Rounded, not cut off, since a quotient just under a whole number would lose a frame: 2.5
    // seconds are 50 steps. A failed ASSERT leaves only this function; the calling test goes on.
    for (int i = 0; i < int(std::lround(seconds / 0.05f)); ++i)
      ASSERT_TRUE(rotator->Update(0.05f));
  }

  PROP* m_Table = nullptr;
  // The recorders gather over all the loads of one test, so a test that checks a message from a
  // later load clears them before it.
  TEST_LOG_RECORDER m_Log;
  BOX_RECORDER m_Boxes;
};
} // namespace

TEST_F(RotatorTest, TurnsUnderItsOwnRootKeepingThePlace)
{
  ROTATOR_CONTROLLER* rotator = LoadTable(TableText({{"Position X", "2"}, {"Position Z", "-3"}}));
  ASSERT_TRUE(rotator);
  // The root takes the model's place in the entity and takes over its position (2, -3), while the
  // model hangs below it at 0 and does the turning. The entity's model and the rotator's model are
  // therefore different nodes from here on.
  SCENE_NODE* root = rotator->GetRootNode();
  ASSERT_TRUE(root);
  EXPECT_EQ(m_Table->GetModel(), root);
  EXPECT_STREQ(root->GetName(), "Table Rotator Root");
  EXPECT_EQ(rotator->GetModel()->GetParent(), root);
  EXPECT_FLOAT_EQ(root->m_Position.x, 2.0f);
  EXPECT_FLOAT_EQ(root->m_Position.z, -3.0f);
  EXPECT_FLOAT_EQ(rotator->GetModel()->m_Position.x, 0.0f);
  EXPECT_EQ(State(), "Stopped");
  const PROPERTY* state = m_Table->GetProperties().Find("State");
  // Asserted because the next check reads index 2. The index is also the direction number:
  // SetDirection(2) leads to this same text.
  ASSERT_EQ(state->GetChoiceCount(), 3);
  EXPECT_EQ(state->GetChoice(2)->AsText(), "Rotating Anti-Clockwise");
  EXPECT_TRUE(state->HasFlag(PROPERTY::READONLY));
  EXPECT_FALSE(m_Table->GetProperties().Find("Turn size (degrees)")->HasFlag(PROPERTY::HIDDEN));
}

TEST_F(RotatorTest, RequestsAddUpAndReverse)
{
  struct STEP
  {
    int request; // 0: none
    float seconds;
    // The angle reached since the load, not the change in this step; clockwise is negative.
    float degrees;
    const char* state;
  };
  struct CASE
  {
    const char* name;
    std::vector<STEP> steps;
  };
  // The speed is 90 / 2 = 45 degrees a second. Two requests: 0.5 s gives -22.5, the second moves
  // the target from -90 to -180, 1.5 s more gives -90 and 2 s the rest. Reversed: at -45 the
  // target goes back to 0, 0.5 s gives -22.5, and the last second holds at 0 once it is reached.
  // The last case runs half a second too long to show that the turn doesn't overshoot.
  const CASE cases[] = {
      {"one clockwise turn at 45 a second", {{1, 1.0f, -45, "Rotating Clockwise"}, {0, 1.0f, -90, "Stopped"}}},
      {"two in a row turn twice as far",
       {{1, 0.5f, -22.5f, "Rotating Clockwise"}, {1, 1.5f, -90, "Rotating Clockwise"}, {0, 2.0f, -180, "Stopped"}}},
      {"reversed half way",
       {{1, 1.0f, -45, "Rotating Clockwise"}, {2, 0.5f, -22.5f, "Rotating Anti-Clockwise"}, {0, 1.0f, 0, "Stopped"}}},
      {"anti-clockwise", {{2, 2.5f, 90, "Stopped"}}},
  };
  for (const CASE& c : cases)
  {
    // A fresh load for each case, so that every one starts at angle 0 with no turn pending.
    ROTATOR_CONTROLLER* rotator = LoadTable(TableText({}));
    ASSERT_TRUE(rotator) << c.name;
    for (const STEP& step : c.steps)
    {
      if (step.request)
        rotator->SetDirection(step.request);
      Run(rotator, step.seconds);
      EXPECT_NEAR(rotator->GetCurrentAngle(), step.degrees * DEGREE, 1e-4f) << c.name;
      EXPECT_NEAR(rotator->GetModel()->m_Rotation.m[0][0], std::cos(step.degrees * DEGREE), 1e-4f) << c.name;
      EXPECT_NEAR(rotator->GetModel()->m_Rotation.m[0][2], std::sin(step.degrees * DEGREE), 1e-4f) << c.name;
      EXPECT_EQ(State(), step.state) << c.name;
    }
  }
  // Directions outside 0..2 change nothing.
  ROTATOR_CONTROLLER* rotator = LoadTable(TableText({}));
  ASSERT_TRUE(rotator);
  rotator->SetDirection(7);
  rotator->SetDirection(-1);
  EXPECT_EQ(rotator->GetDirection(), ROTATOR_STOPPED);
  EXPECT_FLOAT_EQ(rotator->GetTargetAngle(), 0.0f);
}

TEST_F(RotatorTest, RuleMethodsTurnAndAnEarlierNameIsKept)
{
  ROTATOR_CONTROLLER* rotator = LoadTable(TableText({}));
  ASSERT_TRUE(rotator);
  METHOD_TABLE& methods = m_Table->GetMethodTable();
  ASSERT_TRUE(methods.Find("Turn Clockwise"));
  EXPECT_STREQ(methods.Find("Turn Clockwise")->GetSentence(), "%s rotates clockwise");
  EXPECT_STREQ(methods.Find("Turn Anti-Clockwise")->GetSentence(), "%s rotates anti-clockwise");
  // Lower case on purpose: the name is found whatever its case.
  EXPECT_EQ(methods.Invoke("turn anti-clockwise"), 1);
  EXPECT_EQ(rotator->GetDirection(), ROTATOR_ANTI_CLOCKWISE);
  // The request alone moves the target; no Update has run yet.
  EXPECT_NEAR(rotator->GetTargetAngle(), 90 * DEGREE, 1e-5f);

  // Another part of the owner registered the name first: it keeps it, and
  // the refusal is said.
  OTHER_TURNER other;
  // Drops the lines of the first load, so that the refusal found below comes from the second.
  m_Log.m_Lines.clear();
  rotator = LoadTable(TableText({}), &other);
  ASSERT_TRUE(rotator);
  EXPECT_TRUE(Logged("\"Turn Clockwise\" is already registered"));
  EXPECT_EQ(m_Table->GetMethodTable().Invoke("Turn Clockwise"), 1);
  EXPECT_EQ(other.m_Calls, 1);
  EXPECT_EQ(rotator->GetDirection(), ROTATOR_STOPPED);
  // One refused name costs neither the controller nor its other method.
  EXPECT_TRUE(m_Table->GetMethodTable().Find("Turn Anti-Clockwise"));
}

TEST_F(RotatorTest, AngleReachedSurvivesSaveAndLoad)
{
  ROTATOR_CONTROLLER* rotator = LoadTable(TableText({}));
  ASSERT_TRUE(rotator);
  rotator->SetDirection(ROTATOR_CLOCKWISE);
  Run(rotator, 2.0f);
  rotator->SetDirection(ROTATOR_CLOCKWISE);
  Run(rotator, 1.0f);
  // One whole turn of -90 and one second of the next at 45 degrees a second.
  ASSERT_NEAR(rotator->GetCurrentAngle(), -135 * DEGREE, 1e-4f);

  // Saved half way through the second turn: it comes back there and ends it.
  rotator = LoadTable(SaveGameText(*m_Game));
  // The argument is evaluated before LoadTable runs, so the text is taken from the old game before
  // the new one is loaded. The earlier rotator pointer is overwritten and must not be kept.
  ASSERT_TRUE(rotator);
  EXPECT_NEAR(rotator->GetCurrentAngle(), -135 * DEGREE, 1e-4f);
  EXPECT_NEAR(ModelAngle(rotator), -135 * DEGREE, 1e-4f);
  EXPECT_EQ(State(), "Rotating Clockwise");
  // The remaining 45 degrees take one second, which shows that the target came back as well as the
  // angle.
  Run(rotator, 1.0f);
  EXPECT_NEAR(rotator->GetCurrentAngle(), -180 * DEGREE, 1e-4f);
  EXPECT_EQ(State(), "Stopped");

  rotator = LoadTable(SaveGameText(*m_Game));
  ASSERT_TRUE(rotator);
  // 180 and -180 are the same rotation, and rounding in a sine near 0 decides which one atan2
  // gives, hence the absolute value.
  EXPECT_NEAR(std::fabs(ModelAngle(rotator)), 180 * DEGREE, 1e-4f);
  EXPECT_EQ(rotator->GetDirection(), ROTATOR_STOPPED);
  EXPECT_EQ(State(), "Stopped");
}

TEST_F(RotatorTest, OddTimesAndSizesArriveOrHoldWithoutPoison)
{
  struct CASE
  {
    const char* size;
    const char* time;
    bool arrives; // within one frame
  };
  // A size or time that is no number, or is 0, ends within the first frame. The others must still
  // be turning after 0.05 s.
  const CASE cases[] = {
      {"0", "0", true}, {"90", "0", true}, {"nan", "2", true}, {"abc", "2", true},  {"0", "2", true},
      {"1e30", "2", false}, {"90", "nan", true}, {"90", "-2", false}, {"-90", "2", false}, {"90", "1e30", false},
  };
  for (const CASE& c : cases)
  {
    ROTATOR_CONTROLLER* rotator = LoadTable(TableText({{"Turn size (degrees)", c.size}, {"Time To Turn", c.time}}));
    ASSERT_TRUE(rotator) << c.size << " " << c.time;
    rotator->SetDirection(ROTATOR_CLOCKWISE);
    ASSERT_TRUE(rotator->Update(0.05f));
    EXPECT_TRUE(std::isfinite(rotator->GetCurrentAngle())) << c.size << " " << c.time;
    EXPECT_TRUE(std::isfinite(rotator->GetModel()->m_Rotation.m[0][0])) << c.size << " " << c.time;
    // Compared both ways: a turn that should still be running fails the test if it has already
    // stopped.
    EXPECT_EQ(State() == "Stopped", c.arrives) << c.size << " " << c.time;
    // Whatever the data, the turn ends where it was asked to.
    if (!c.arrives && std::string(c.time) != "1e30")
    {
      // Longer than the 2 seconds these cases take; a time of 1e30 is left out because no run
      // could reach its end.
      Run(rotator, 3.0f);
      EXPECT_EQ(State(), "Stopped") << c.size << " " << c.time;
    }
  }
}

TEST_F(RotatorTest, MissingSettingsRefuseWithTheMessage)
{
  for (const char* missing : {"Turn size (degrees)", "Time To Turn"})
  {
    // Without this, the message of the first missing property would satisfy the check for the
    // second.
    m_Boxes.m_Texts.clear();
    EXPECT_FALSE(LoadTable(TableText({{missing, "<none>"}}))) << missing;
    // A failed load would give null too; the message shows that it was the controller that
    // refused.
    EXPECT_TRUE(m_Boxes.Said("Required default property does not exist, check data")) << missing;
    // The model is left as it was.
    EXPECT_EQ(m_Table->FindController(CONTROLLER_ROTATOR), nullptr);
    // The refusal must come before the root is put in, or the entity would keep a changed model
    // with no controller to turn it.
    EXPECT_EQ(FindNodeByName(m_Table->GetModel(), "Table Rotator Root"), nullptr);
  }
}
