// Counter props in a game loaded from text: the count and its mirror in
// "State", the wrap at "Count Max" both ways, out-of-range maxima, and the
// count kept through a save.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/method_table.h"
#include "core/property_manager.h"
#include "game/dataset.h"
#include "game/game.h"
#include "objects/counter_controller.h"
#include "objects/prop.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/game_test_support.h"
#include "tests/objects/object_game_test.h"
#include "tests/objects/object_test_support.h"

namespace
{
// A score board, then the extras (which replace a default of the same
// name; "<none>" leaves one out).
std::string BoardText(const TEST_PROPS& extra)
{
  // The block names "board.prop", the same entry MakeBoardFixture writes, so the two file names
  // have to change together.
  const TEST_PROPS props = MergeTestProps({{"Name", "Board"}}, extra);
  return TestGameText("Counter Game", "1.1 Build 0", TestObjectBlock("PROP", "board.prop", props));
}

// Neither this entry nor BoardText sets "Count Max", so the 9 that the first test expects is a
// default and not data.
TEST_DATASET_WORLD* MakeBoardFixture()
{
  return new TEST_DATASET_WORLD("varnel_counter", [](const std::filesystem::path& root) {
    WriteTestText(root / GetPaletteKindFolder(PALETTE_PROP) / "board.prop", "Name=Board\r\nObject=metrebox.obj\r\n");
    return true;
  });
}

// Another part of the owner that answers to "Reset" first.
class OTHER_RESET
{
public:
  // Returns 1 because the test expects that from Invoke whichever "Reset" runs; m_Calls is what
  // tells the two apart.
  int Reset()
  {
    ++m_Calls;
    return 1;
  }
  int m_Calls = 0;
};

class CounterTest : public OBJECT_GAME_TEST<MakeBoardFixture>
{
protected:
  // Loads a game and attaches a counter to its board, returning null at the first step that fails.
  // Tests call it repeatedly, each time replacing the board. The table calls into `before`, so
  // that object has to outlive any use of its method.
  COUNTER_CONTROLLER* LoadBoard(const std::string& text, OTHER_RESET* before = nullptr)
  {
    // Cleared first, so a failed load cannot leave a pointer to the previous game's board.
    m_Board = nullptr;
    if (!LoadGame(text))
      return nullptr;
    m_Board = dynamic_cast<PROP*>(m_Game->FindObject("Board"));
    if (!m_Board)
      return nullptr;
    // Has to come before the controller is attached, or the controller would claim "Reset" first.
    if (before)
      RegisterMethod(m_Board->GetMethodTable(), "Reset", "%s starts over", before, &OTHER_RESET::Reset);
    return AttachTestController<COUNTER_CONTROLLER>(m_Board);
  }
  // Null for an unknown name. Count, State and Choices use the result unchecked, so they need a
  // board that loaded and has its counter attached.
  PROPERTY* Property(const char* name) const { return m_Board->GetProperties().Find(name); }
  int Count() const { return Property("Count")->GetValue().AsInt(); }
  std::string State() const { return Property("State")->GetValue().AsText(); }
  int Invoke(const char* method) { return m_Board->GetMethodTable().Invoke(method); }
  // The choices of "State" as numbers.
  std::vector<int> Choices() const
  {
    std::vector<int> values;
    const PROPERTY* state = Property("State");
    for (int i = 0; i < state->GetChoiceCount(); ++i)
      values.push_back(state->GetChoice(i)->AsInt());
    return values;
  }
  // The numbers 0 to `last` inclusive: Range(3) gives 0, 1, 2, 3 and Range(0) just 0.
  static std::vector<int> Range(int last)
  {
    std::vector<int> values;
    for (int i = 0; i <= last; ++i)
      values.push_back(i);
    return values;
  }

  // Found in the game loaded last, and valid only until the next load.
  PROP* m_Board = nullptr;
  TEST_LOG_RECORDER m_Log;
};
} // namespace

TEST_F(CounterTest, CountsUpAndDownThroughTheMaximum)
{
  COUNTER_CONTROLLER* counter = LoadBoard(BoardText({}));
  ASSERT_TRUE(counter);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(State(), "0");
  EXPECT_FALSE(Property("Count")->HasFlag(PROPERTY::HIDDEN));
  EXPECT_TRUE(Property("Count Max")->HasFlag(PROPERTY::HIDDEN));
  EXPECT_FALSE(Property("State")->HasFlag(PROPERTY::HIDDEN));
  EXPECT_EQ(Property("Count Max")->GetValue().AsInt(), 9);
  // Every value the count can reach, 9 included.
  EXPECT_EQ(Choices(), Range(9));
  struct METHOD
  {
    const char* m_Name;
    const char* m_Sentence;
  };
  for (const METHOD& m : {METHOD{"Reset", "%s resets"}, METHOD{"Increment", "%s increments"},
                          METHOD{"Decrement", "%s decrements"}})
  {
    const OBJECT_METHOD* method = m_Board->GetMethodTable().Find(m.m_Name);
    ASSERT_TRUE(method) << m.m_Name;
    EXPECT_STREQ(method->GetSentence(), m.m_Sentence);
    EXPECT_EQ(method->GetArgumentCount(), 0);
  }

  std::vector<int> seen;
  // Nine steps reach 9, the tenth wraps to 0, and the eleventh shows that counting goes on after
  // the wrap.
  for (int i = 0; i < 11; ++i)
  {
    ASSERT_EQ(Invoke("Increment"), 1);
    seen.push_back(Count());
    EXPECT_EQ(State(), std::to_string(Count()));
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));

  ASSERT_EQ(Invoke("Reset"), 1);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(State(), "0");
  seen.clear();
  // Starting from 0, the first step down wraps to 9.
  for (int i = 0; i < 4; ++i)
  {
    ASSERT_EQ(Invoke("Decrement"), 1);
    seen.push_back(Count());
    EXPECT_EQ(State(), std::to_string(Count()));
  }
  EXPECT_EQ(seen, (std::vector<int>{9, 8, 7, 6}));
  // Called directly with the count at 6, it has to update "State" just as the call through the
  // method table does.
  counter->Reset();
  EXPECT_EQ(State(), "0");
}

TEST_F(CounterTest, AMaximumOfZeroStaysAtZero)
{
  COUNTER_CONTROLLER* counter = LoadBoard(BoardText({{"Count Max", "0"}}));
  ASSERT_TRUE(counter);
  EXPECT_EQ(Choices(), Range(0));
  // With a maximum of 0 both ends of the range are the same number, so a step either way wraps
  // back onto 0.
  for (const char* method : {"Increment", "Increment", "Decrement", "Decrement", "Increment"})
  {
    ASSERT_EQ(Invoke(method), 1);
    EXPECT_EQ(Count(), 0) << method;
    EXPECT_EQ(State(), "0") << method;
  }
}

TEST_F(CounterTest, StateAndCountFollowEachOther)
{
  COUNTER_CONTROLLER* counter = LoadBoard(BoardText({{"Count", "3"}}));
  ASSERT_TRUE(counter);
  EXPECT_EQ(State(), "3");

  // A rule sets "State": the count follows, and counts on from there.
  Property("State")->SetValue(TYPED_VALUE(5));
  EXPECT_EQ(Count(), 5);
  ASSERT_EQ(Invoke("Increment"), 1);
  EXPECT_EQ(Count(), 6);
  EXPECT_EQ(State(), "6");
  // Text is accepted as well as a number: "2" gives a count of 2.
  Property("State")->SetValue(TYPED_VALUE("2"));
  EXPECT_EQ(Count(), 2);
  // A rule sets "Count": "State" follows.
  Property("Count")->SetValue(TYPED_VALUE(8));
  EXPECT_EQ(State(), "8");
  EXPECT_EQ(counter->GetCount(), 8);

  // A count that is no number counts as 0.
  counter = LoadBoard(BoardText({{"Count", "lots"}}));
  ASSERT_TRUE(counter);
  EXPECT_EQ(counter->GetCount(), 0);
  ASSERT_EQ(Invoke("Increment"), 1);
  // Counting starts from the 0 that "lots" was read as.
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(State(), "1");
}

TEST_F(CounterTest, MaximaOutOfRangeAreClampedAndSaid)
{
  struct CASE
  {
    const char* m_Max;
    int m_Used;
    bool m_Said;
  };
  // "many" reads as 0, which is within range, so nothing is logged; "-3" also ends as 0, but by
  // clamping, and that is logged.
  const CASE cases[] = {{"-3", 0, true},       {"100000", COUNTER_MAX_LIMIT, true}, {"2147483647", COUNTER_MAX_LIMIT, true},
                        {"many", 0, false},    {"1000", 1000, false},               {"12", 12, false}};
  for (const CASE& c : cases)
  {
    // Without this, a message from an earlier case could pass for one from this case.
    m_Log.m_Lines.clear();
    COUNTER_CONTROLLER* counter = LoadBoard(BoardText({{"Count Max", c.m_Max}}));
    ASSERT_TRUE(counter) << c.m_Max;
    EXPECT_EQ(m_Log.Has("\"Count Max\""), c.m_Said) << c.m_Max;
    EXPECT_EQ(counter->GetCountMax(), c.m_Used) << c.m_Max;
    // The clamped value is written back to the property, so the property and the counter agree.
    EXPECT_EQ(Property("Count Max")->GetValue().AsInt(), c.m_Used) << c.m_Max;
    EXPECT_EQ(Choices(), Range(c.m_Used)) << c.m_Max;
    // Down from 0 it wraps to the maximum in use.
    ASSERT_EQ(Invoke("Decrement"), 1);
    EXPECT_EQ(Count(), c.m_Used) << c.m_Max;
  }

  // A rule that changes the maximum later rebuilds the choices.
  ASSERT_TRUE(LoadBoard(BoardText({{"Count Max", "3"}})));
  // The maximum grows from 3 to 5, given as text, and the choices become 0 to 5.
  Property("Count Max")->SetValue(TYPED_VALUE("5"));
  EXPECT_EQ(Choices(), Range(5));
}

TEST_F(CounterTest, TheCountIsKeptThroughASave)
{
  ASSERT_TRUE(LoadBoard(BoardText({{"Count Max", "4"}})));
  // The first step wraps from 0 to 4 and the second gives 3, a count that differs from the default
  // of 0.
  Invoke("Decrement");
  Invoke("Decrement");
  ASSERT_EQ(Count(), 3);
  // The save text is complete before LoadBoard runs, so replacing the game it came from does no
  // harm.
  COUNTER_CONTROLLER* counter = LoadBoard(SaveGameText(*m_Game));
  ASSERT_TRUE(counter);
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(State(), "3");
  EXPECT_EQ(Choices(), Range(4));
  // From 3 to 4, then round to 0: the saved maximum of 4 is in force, since the default of 9 would
  // give 5.
  Invoke("Increment");
  Invoke("Increment");
  EXPECT_EQ(Count(), 0);
}

TEST_F(CounterTest, AnEarlierResetStaysWithItsOwner)
{
  OTHER_RESET other;
  COUNTER_CONTROLLER* counter = LoadBoard(BoardText({{"Count", "4"}}), &other);
  ASSERT_TRUE(counter);
  EXPECT_TRUE(m_Log.Has("\"Reset\" is already registered"));
  ASSERT_EQ(Invoke("Reset"), 1);
  EXPECT_EQ(other.m_Calls, 1);
  // Still 4, so the counter's own Reset did not run.
  EXPECT_EQ(Count(), 4);
  // Losing one name does not stop the controller from registering its other methods.
  EXPECT_TRUE(m_Board->GetMethodTable().Find("Increment"));
  EXPECT_TRUE(m_Board->GetMethodTable().Find("Decrement"));
}

TEST_F(CounterTest, AnOwnerWithoutAModelHasNoCounter)
{
  ASSERT_TRUE(LoadGame(BoardText({})));
  auto* room = new TEST_ROOM(m_Game);
  ASSERT_EQ(room->GetModel(), nullptr);
  {
    // The inner scope destroys the counter while the room it was given still exists.
    COUNTER_CONTROLLER counter(room);
    EXPECT_FALSE(counter.Initialise());
  }
  // A refused Initialise leaves no properties or methods behind; a method left in the table would
  // call into a counter that is already gone.
  EXPECT_FALSE(room->GetProperties().Find("Count"));
  EXPECT_FALSE(room->GetMethodTable().Find("Increment"));
  room->Release();
}
