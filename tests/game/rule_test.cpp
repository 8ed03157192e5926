// Rules: causes tested each frame, delays drawn, uses counted, effects invoked
// by name with their parameters.
#include <gtest/gtest.h>

#include <utility>

#include "core/random.h"
#include "game/group.h"
#include "game/rule.h"
#include "game_test_support.h"

namespace
{
using SETTINGS = std::vector<std::pair<const char*, TYPED_VALUE>>;

// Builds a small game with a zone, two props and a pickup, then drives rules by calling their
// Update or EvaluateCondition directly. A test stages a cause by writing the zone's m_Inside list,
// and reads firings back from the target's "Weight", which a rule from MakeRule raises by 1 per
// firing. The game is made anew for each test, but rules made within one test share the target, so
// later totals include the firings of earlier rules.
class RuleTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Delays are drawn from a shared random sequence, so it is reset first; otherwise a draw could
    // depend on the tests that ran before.
    ResetRandomState();
    m_Game = MakeGame();
    // A fatal failure in SetUp keeps the test body from running, and the lines below dereference
    // m_Game.
    ASSERT_TRUE(m_Game);
    m_Zone = AddToGame<TEST_ZONE>(*m_Game, "Zone");
    m_Crate = AddToGame<TEST_ENTITY>(*m_Game, "Crate", int(KIND_PROP));
    // The one pickup among the three entities; the "Any Pickup" cases tell it from the crate by
    // its kind.
    m_Coin = AddToGame<TEST_ENTITY>(*m_Game, "Coin", int(KIND_PICKUP));
    m_Target = AddToGame<TEST_ENTITY>(*m_Game, "Target", int(KIND_PROP));
  }

  // A rule whose one effect adds 1 to the target's "Weight".
  RULE* MakeRule(const SETTINGS& settings)
  {
    auto* rule = static_cast<RULE*>(CreateGameObject(m_Game.get(), KIND_RULE));
    PROPERTY_MANAGER& properties = rule->GetProperties();
    // InitialiseFrom counts the effect properties by name, so the effect must be complete before
    // it runs.
    properties.Create("Effect Entity", TYPED_VALUE("Target"));
    properties.Create("Effect Method", TYPED_VALUE("Add To Property"));
    properties.Create("Effect Method Parameter", TYPED_VALUE("Weight"));
    properties.Create("Effect Method Parameter 2", TYPED_VALUE("1"));
    // Applied before InitialiseFrom, so the rule initialises with these values in place; the test
    // of old level texts depends on that order.
    for (const auto& [name, value] : settings)
      properties.Set(name, value);
    // EXPECT and not ASSERT, because a fatal gtest assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(rule->InitialiseFrom(nullptr));
    EXPECT_TRUE(rule->RegisterWithGame());
    return rule;
  }

  // The target's "Weight" starts at 1, so three firings make it 4 and give 3 here. It holds only
  // while nothing but "Add To Property" effects of 1 changes that weight.
  int Fired() const { return m_Target->GetProperties().Find("Weight")->GetValue().AsInt() - 1; }
  // The result of Update is ignored, so a rule that has switched itself off goes on being called,
  // which the use-count tests rely on.
  void Frames(RULE* rule, int n, float seconds = 0.1f)
  {
    for (int i = 0; i < n; ++i)
      rule->Update(seconds);
  }

  OWNED<GAME> m_Game;
  // Plain pointers filled in by SetUp; the fixture does not delete these objects itself.
  TEST_ZONE* m_Zone = nullptr;
  TEST_ENTITY* m_Crate = nullptr;
  TEST_ENTITY* m_Coin = nullptr;
  TEST_ENTITY* m_Target = nullptr;
};
} // namespace

// Runs one rule per table row, each over three frames with the zone's contents held still.
TEST_F(RuleTest, CauseTypesTestTheZoneEachFrame)
{
  struct CASE
  {
    const char* m_Type;
    // Becomes the zone's whole content for the row; an empty list leaves nobody to cause anything.
    std::vector<GAME_OBJECT*> m_Inside;
    bool m_Fires;
  };
  // One match among the objects inside is enough: the crate and the coin together fire "Any
  // Pickup" because of the coin, while the crate alone does not.
  const CASE cases[] = {
      {"Specific Entity", {m_Crate}, true},   {"specific entity", {m_Coin}, false},
      {"Any Entity", {m_Crate}, true},        {"Any Entity", {}, false},
      {"Any Pickup", {m_Crate, m_Coin}, true}, {"Any Pickup", {m_Crate}, false},
      {"Any Character", {m_Coin}, false},     {"N/A", {m_Crate}, false},
  };
  for (const CASE& c : cases)
  {
    // "Cause Entity" names the crate in every row, yet "Any Pickup" still fires for the coin, so
    // that type does not look at the named entity.
    RULE* rule = MakeRule({{"Type", TYPED_VALUE(c.m_Type)}, {"Trigger Zone", TYPED_VALUE("Zone")},
                           {"Cause Entity", TYPED_VALUE("Crate")}});
    m_Zone->m_Inside = c.m_Inside;
    // The target's weight carries over from row to row: after the first row Fired() is already 3,
    // so the check needs the difference.
    int before = Fired();
    Frames(rule, 3);
    // Without "TriggerOnceOnly" a true condition fires every frame.
    EXPECT_EQ(Fired() - before, c.m_Fires ? 3 : 0) << c.m_Type;
    // Removes the rule, so the next row starts without the rules of earlier rows in the game.
    m_Game->DeleteObject(rule);
  }
}

// With no cause type the condition is false, so negating it makes it true on each frame. Other
// tests use this setting as a rule that fires without any staging.
TEST_F(RuleTest, NegatedConditionOfNoCauseFiresEveryFrame)
{
  RULE* rule = MakeRule({{"Negate Condition", TYPED_VALUE(true)}});
  EXPECT_EQ(rule->GetCauseType(), RULE::CAUSE_NONE);
  Frames(rule, 4);
  EXPECT_EQ(Fired(), 4);
  // "Triggered" records that the condition held at the last frame.
  EXPECT_TRUE(rule->GetProperties().Find("Triggered")->GetValue().AsBool());
}

// The three rules add to one target, so the expected totals run on: 2, still 2, then 52.
TEST_F(RuleTest, NumberUsesCountsFiringsLeft)
{
  // Two uses over five frames: it fires in the first two and is off for the other three.
  RULE* once = MakeRule({{"Negate Condition", TYPED_VALUE(true)}, {"Number Uses", TYPED_VALUE(2)}});
  Frames(once, 5);
  // The last allowed use still runs its effects, then the rule is off.
  EXPECT_EQ(Fired(), 2);
  EXPECT_FALSE(once->IsActive());
  // An inactive rule reports false from Update and runs no effects.
  EXPECT_FALSE(once->Update(0.1f));
  // Switching the rule on again does not refill its uses, so the total stays at 2.
  once->SetActive(true);
  Frames(once, 3);
  EXPECT_EQ(Fired(), 2);

  // No uses left: the rule never fires and switches itself off.
  RULE* none = MakeRule({{"Negate Condition", TYPED_VALUE(true)}, {"Number Uses", TYPED_VALUE(0)}});
  Frames(none, 3);
  EXPECT_EQ(Fired(), 2);
  EXPECT_FALSE(none->IsActive());

  // Without "Number Uses" there is no limit: 50 frames add 50 to the 2 from before, and the rule
  // stays active.
  RULE* unlimited = MakeRule({{"Negate Condition", TYPED_VALUE(true)}});
  Frames(unlimited, 50);
  EXPECT_EQ(Fired(), 52);
  EXPECT_TRUE(unlimited->IsActive());
}

// Equal bounds make the drawn delay exactly 2 seconds, and steps of 0.5 are exact in binary, so
// the countdown has no rounding error.
TEST_F(RuleTest, DelaysAreDrawnAndRunOutEvenWhenTheCauseLeaves)
{
  RULE* rule = MakeRule({{"Type", TYPED_VALUE("Any Entity")}, {"Trigger Zone", TYPED_VALUE("Zone")},
                         {"Minimum Delay", TYPED_VALUE(2.0f)}, {"Maximum Delay", TYPED_VALUE(2.0f)}});
  m_Zone->m_Inside = {m_Crate};
  // The frame that finds the condition true draws the delay but takes nothing off it: 2.0 is
  // pending, not 1.5.
  rule->Update(0.5f);
  EXPECT_FLOAT_EQ(rule->GetPendingDelay(), 2.0f);
  // The cause is gone from here on; a delay once drawn still runs out and fires.
  m_Zone->m_Inside.clear();
  // Three frames take off 1.5 seconds and leave 0.5, so nothing has fired yet.
  Frames(rule, 3, 0.5f);
  EXPECT_EQ(Fired(), 0);
  rule->Update(0.5f);
  EXPECT_EQ(Fired(), 1);
  // The zone is empty by now, so no new delay is drawn after the firing.
  EXPECT_FLOAT_EQ(rule->GetPendingDelay(), 0.0f);

  // Reversed bounds draw between them the other way round, with the shared
  // 15-bit sequence.
  RULE* reversed = MakeRule({{"Negate Condition", TYPED_VALUE(true)}, {"Minimum Delay", TYPED_VALUE(3.0f)},
                             {"Maximum Delay", TYPED_VALUE(1.0f)}});
  // Seeds twice with the same value: the first run reveals the number that the rule will draw, the
  // second puts the sequence back for it. Any other draw in between would break the match.
  SeedRand(7);
  int draw = Rand();
  SeedRand(7);
  reversed->Update(0.0f);
  // The delay is the minimum plus the scaled draw times maximum minus minimum. With 3 and 1, a
  // draw of 0 gives 3.0, 16384 gives about 2.0 and 32767 about 1.0, so the result stays between
  // the bounds although they are reversed.
  EXPECT_FLOAT_EQ(reversed->GetPendingDelay(), 3.0f + float(draw) * 3.0518509e-05f * (1.0f - 3.0f));
  EXPECT_LE(reversed->GetPendingDelay(), 3.0f);
  EXPECT_GE(reversed->GetPendingDelay(), 1.0f);
}

// A once-only rule fires when its condition becomes true and then holds still while it remains
// true. The second rule shows the same setting without the reset.
TEST_F(RuleTest, TriggerOnceOnlyWithAndWithoutReset)
{
  RULE* again = MakeRule({{"Type", TYPED_VALUE("Specific Entity")}, {"Trigger Zone", TYPED_VALUE("Zone")},
                          {"Cause Entity", TYPED_VALUE("Crate")}, {"TriggerOnceOnly", TYPED_VALUE(true)}});
  m_Zone->m_Inside = {m_Crate};
  Frames(again, 3);
  EXPECT_EQ(Fired(), 1);
  // One frame with the condition false re-arms the rule. Without that frame the crate's return
  // would go unnoticed and the total would stay at 1.
  m_Zone->m_Inside.clear();
  Frames(again, 1);
  m_Zone->m_Inside = {m_Crate};
  Frames(again, 3);
  EXPECT_EQ(Fired(), 2);
  m_Game->DeleteObject(again);

  // The crate is still in the zone, so this rule fires on its first frame and brings the total to
  // 3. With the reset off, the crate leaving and coming back adds nothing.
  RULE* forGood = MakeRule({{"Type", TYPED_VALUE("Specific Entity")}, {"Trigger Zone", TYPED_VALUE("Zone")},
                            {"Cause Entity", TYPED_VALUE("Crate")}, {"TriggerOnceOnly", TYPED_VALUE(true)},
                            {"ResetWhenNoLongerTrue", TYPED_VALUE(false)}});
  Frames(forGood, 2);
  m_Zone->m_Inside.clear();
  Frames(forGood, 1);
  m_Zone->m_Inside = {m_Crate};
  Frames(forGood, 2);
  EXPECT_EQ(Fired(), 3);
}

// Asks EvaluateCondition directly, so no frames are run and firings are not counted.
TEST_F(RuleTest, AttributeCauses)
{
  m_Crate->GetProperties().Find("Weight")->SetValue(TYPED_VALUE(4));
  m_Coin->GetProperties().Find("Weight")->SetValue(TYPED_VALUE(3));
  m_Zone->m_Inside = {m_Crate, m_Coin};
  // "Attribute In Zone" adds the property up over the objects inside: 4 + 3 equals the level 7,
  // which is given as text.
  RULE* sum = MakeRule({{"Type", TYPED_VALUE("Attribute In Zone")}, {"Trigger Zone", TYPED_VALUE("Zone")},
                        {"Cause Property", TYPED_VALUE("Weight")},
                        {"Property Comparison", TYPED_VALUE("equals")}, {"Cause Property Level", TYPED_VALUE("7")}});
  EXPECT_TRUE(sum->EvaluateCondition());
  // A property that no object inside has makes the condition false.
  sum->GetProperties().Find("Cause Property")->SetValue(TYPED_VALUE("Nothing Has This"));
  EXPECT_FALSE(sum->EvaluateCondition());

  // "Attribute On Object" reads the coin alone: its 3 is greater than 2, and no zone is needed.
  RULE* on = MakeRule({{"Type", TYPED_VALUE("Attribute On Object")}, {"Cause Entity", TYPED_VALUE("Coin")},
                       {"Cause Property", TYPED_VALUE("Weight")},
                       {"Property Comparison", TYPED_VALUE("is greater than")},
                       {"Cause Property Level", TYPED_VALUE("2")}});
  EXPECT_TRUE(on->EvaluateCondition());
  // With a zone, only objects inside count.
  on->GetProperties().Find("Trigger Zone")->SetValue(TYPED_VALUE("Zone"));
  // The coin's weight is still 3, but it is now outside the zone, so it no longer counts.
  m_Zone->m_Inside = {m_Crate};
  EXPECT_FALSE(on->EvaluateCondition());
  // "N/A" as comparison gives false even with the coin back inside.
  on->GetProperties().Find("Property Comparison")->SetValue(TYPED_VALUE("N/A"));
  m_Zone->m_Inside = {m_Coin};
  EXPECT_FALSE(on->EvaluateCondition());
}

// A group can stand as the cause entity; its members are then tested in its place, and a member
// that is not a world object is passed over.
TEST_F(RuleTest, GroupCausesCountWorldMembersOnly)
{
  GROUP* group = AddToGame<GROUP>(*m_Game, "Gang");
  group->AddMember(m_Coin);
  group->AddMember(m_Game.get()); // not a world object
  RULE* rule = MakeRule({{"Type", TYPED_VALUE("Specific Entity")}, {"Cause Entity", TYPED_VALUE("Gang")}});
  m_Zone->m_Inside = {m_Coin};
  EXPECT_FALSE(rule->EvaluateCondition()); // no zone set
  rule->GetProperties().Find("Trigger Zone")->SetValue(TYPED_VALUE("Zone"));
  // The coin, a member, is inside; the crate in the next step is not a member and does not count.
  EXPECT_TRUE(rule->EvaluateCondition());
  m_Zone->m_Inside = {m_Crate};
  EXPECT_FALSE(rule->EvaluateCondition());

  // The coin still has its starting weight of 1, and with no zone set it counts wherever it is.
  RULE* attribute = MakeRule({{"Type", TYPED_VALUE("Attribute On Object")}, {"Cause Entity", TYPED_VALUE("Gang")},
                              {"Cause Property", TYPED_VALUE("Weight")},
                              {"Property Comparison", TYPED_VALUE("equals")},
                              {"Cause Property Level", TYPED_VALUE("1")}});
  EXPECT_TRUE(attribute->EvaluateCondition());
}

// Builds its rule by hand, since MakeRule gives a rule a single effect and this test needs three
// in a row.
TEST_F(RuleTest, EffectsInvokeMethodsByNameWithTheirParameters)
{
  auto* rule = static_cast<RULE*>(CreateGameObject(m_Game.get(), KIND_RULE));
  PROPERTY_MANAGER& properties = rule->GetProperties();
  // "Nobody" names no object in the game; the rule still initialises, counts three effects and
  // runs the other two.
  const char* entities[3] = {"Target", "Crate", "Nobody"};
  const char* methods[3] = {"Set Property", "Set Inactive", "Set Active"};
  for (int i = 0; i < 3; ++i)
  {
    // The same index ties an entity, its method and its parameters into one effect, so each pass
    // must create the full set.
    properties.Create(IndexedPropertyName("Effect Entity", i), TYPED_VALUE(entities[i]));
    properties.Create(IndexedPropertyName("Effect Method", i), TYPED_VALUE(methods[i]));
    properties.Create(IndexedPropertyName("Effect Method Parameter", i), TYPED_VALUE("Weight"));
    properties.Create(IndexedPropertyName("Effect Method Parameter 2", i), TYPED_VALUE("42"));
  }
  properties.Set("Negate Condition", TYPED_VALUE(true));
  // Fatal, because the checks below index into the effects that this call builds.
  ASSERT_TRUE(rule->InitialiseFrom(nullptr));
  ASSERT_TRUE(rule->RegisterWithGame());
  ASSERT_EQ(rule->GetEffectCount(), 3);
  EXPECT_STREQ(rule->GetEffectAt(1)->GetEntityName(), "Crate");
  // One frame runs the whole list: "Set Property" writes 42 into the target's weight and "Set
  // Inactive" switches the crate off.
  rule->Update(0.1f);
  EXPECT_EQ(m_Target->GetProperties().Find("Weight")->GetValue().AsInt(), 42);
  EXPECT_FALSE(m_Crate->IsActive());

  // A renamed target is followed by the effect's property.
  m_Target->GetNameProperty()->SetValue(TYPED_VALUE("Bullseye"));
  EXPECT_STREQ(rule->GetEffectAt(0)->GetEntityName(), "Bullseye");
}

// Three entities against two methods cannot be paired up, so InitialiseFrom must refuse the rule
// and say what it counted.
TEST_F(RuleTest, MismatchedEffectListsFailWithTheEnumeration)
{
  // Must exist before InitialiseFrom, so that the error text is collected in m_Texts for the
  // checks below.
  BOX_RECORDER boxes;
  auto* rule = static_cast<RULE*>(CreateGameObject(m_Game.get(), KIND_RULE));
  // The rule is not registered with the game here, so the test owns it and deletes it.
  OWNED<RULE> owned(rule);
  PROPERTY_MANAGER& properties = rule->GetProperties();
  properties.Create("Name", TYPED_VALUE("Broken"));
  for (int i = 0; i < 3; ++i)
    properties.Create(IndexedPropertyName("Effect Entity", i), TYPED_VALUE("Target"));
  for (int i = 0; i < 2; ++i)
    properties.Create(IndexedPropertyName("Effect Method", i), TYPED_VALUE("Set Active"));
  EXPECT_FALSE(rule->InitialiseFrom(nullptr));
  ASSERT_EQ(boxes.m_Texts.size(), 1u);
  // The text is compared whole, line breaks included. Both parameter counts read 1 although this
  // test creates no parameters.
  EXPECT_EQ(boxes.m_Texts[0], "RULE::Initialise() error: There is a problem with the actions in rule Broken:\n"
                              "Property enumeration found:\n3 Effect Entity\n2 Effect Method\n1 Effect Parameter\n"
                              "1 Effect Parameter 2\n");
}

// The level text of an older file is converted while the rule is set up: "Held" reads back as "In
// World".
TEST_F(RuleTest, OldLevelsAndOwnerNames)
{
  RULE* held = MakeRule({{"Cause Property Level", TYPED_VALUE("Held")}});
  EXPECT_EQ(held->GetProperties().Find("Cause Property Level")->GetValue().AsText(), "In World");
  EXPECT_STREQ(held->GetOwnerName(), "");

  // What follows "Owned By " is the owner's name, so "Owned By Crate" gives "Crate".
  RULE* owned = MakeRule({{"Cause Property Level", TYPED_VALUE("Owned By Crate")}});
  EXPECT_STREQ(owned->GetOwnerName(), "Crate");
  // The owner renamed: the level follows.
  m_Crate->GetNameProperty()->SetValue(TYPED_VALUE("Box"));
  EXPECT_EQ(owned->GetProperties().Find("Cause Property Level")->GetValue().AsText(), "Owned By Box");
  owned->GetProperties().Find("Cause Property Level")->SetValue(TYPED_VALUE("In World"));
  // A level without an owner gives an empty string and not null; EXPECT_STREQ would fail on null.
  EXPECT_STREQ(owned->GetOwnerName(), "");
}

// Changing the type also changes which properties are hidden, so each switch is checked by the
// flags it leaves behind.
TEST_F(RuleTest, SetCauseTypeShowsTheFieldsOfTheType)
{
  RULE* rule = MakeRule({});
  ASSERT_TRUE(rule->SetCauseType(RULE::CAUSE_ATTRIBUTE_IN_ZONE));
  EXPECT_EQ(rule->GetCauseType(), RULE::CAUSE_ATTRIBUTE_IN_ZONE);
  // A sum over the zone needs no entity, but does need the property to add up.
  EXPECT_TRUE(rule->GetProperties().Find("Cause Entity")->HasFlag(PROPERTY::HIDDEN));
  EXPECT_FALSE(rule->GetProperties().Find("Cause Property")->HasFlag(PROPERTY::HIDDEN));
  // Switching back reverses the flags: the entity is shown again and the level is hidden.
  ASSERT_TRUE(rule->SetCauseType(RULE::CAUSE_SPECIFIC_ENTITY));
  EXPECT_FALSE(rule->GetProperties().Find("Cause Entity")->HasFlag(PROPERTY::HIDDEN));
  EXPECT_TRUE(rule->GetProperties().Find("Cause Property Level")->HasFlag(PROPERTY::HIDDEN));
  // The actors: active props, pickups, the player, characters.
  const PROPERTY* cause = rule->GetProperties().Find("Cause Property");
  // For this type "Cause Property" offers actors as its choices. The crate and the target are not
  // among them.
  ASSERT_EQ(cause->GetChoiceCount(), 2);
  EXPECT_EQ(cause->GetChoice(0)->AsText(), "Coin");
  EXPECT_EQ(cause->GetChoice(1)->AsText(), "Player");
  // 6 is no cause type, so the call returns false.
  EXPECT_FALSE(rule->SetCauseType(6));
}

// File names are picked out of both parameters of each effect, without their folders and without
// repeats.
TEST_F(RuleTest, RequiredFilesAreTheParametersThatNameFiles)
{
  auto* rule = static_cast<RULE*>(CreateGameObject(m_Game.get(), KIND_RULE));
  PROPERTY_MANAGER& properties = rule->GetProperties();
  // One row per effect. "Sounds\\wave.WAV" and "wave.wav" count as the same file once the folder
  // and letter case are ignored, and the first spelling is kept; "Hello" names no file.
  const char* parameters[2][2] = {{"Sounds\\wave.WAV", "Hello"}, {"wave.wav", "Greeting.poses"}};
  for (int i = 0; i < 2; ++i)
  {
    properties.Create(IndexedPropertyName("Effect Entity", i), TYPED_VALUE("Target"));
    properties.Create(IndexedPropertyName("Effect Method", i), TYPED_VALUE("Say"));
    properties.Create(IndexedPropertyName("Effect Method Parameter", i), TYPED_VALUE(parameters[i][0]));
    properties.Create(IndexedPropertyName("Effect Method Parameter 2", i), TYPED_VALUE(parameters[i][1]));
  }
  ASSERT_TRUE(rule->InitialiseFrom(nullptr));
  OWNED<RULE> owned(rule);
  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  rule->CollectRequiredFiles(names, sources);
  ASSERT_EQ(names.GetCount(), 2);
  EXPECT_STREQ(names[0], "wave.WAV");
  EXPECT_STREQ(names[1], "Greeting.poses");
  // The sources run parallel to the names, one for each.
  EXPECT_EQ(sources.GetCount(), 2);
  // The caller owns the collected names and frees them; the sources are left alone.
  names.FreeAll();
}

// A rule has two names: GetName gives the description, while lookups go by the registered name.
TEST_F(RuleTest, ARuleIsShownByItsDescriptionAndFoundByItsName)
{
  RULE* rule = MakeRule({{"Name", TYPED_VALUE("Rule 7")}, {"Description", TYPED_VALUE("Open the gate")}});
  // GetName is called through both base types, since each must give the description.
  VASK_OBJECT* engineObject = rule;
  GAME_OBJECT* gameObject = rule;
  EXPECT_STREQ(engineObject->GetName(), "Open the gate");
  EXPECT_STREQ(gameObject->GetName(), "Open the gate");
  EXPECT_STREQ(rule->GetRegisteredName(), "Rule 7");
  EXPECT_STREQ(static_cast<VASK_OBJECT*>(m_Crate)->GetName(), "Crate"); // other objects: their name

  // The directory and groups know the rule by its name, live or loading.
  EXPECT_EQ(m_Game->FindObject("rule 7"), rule);
  EXPECT_EQ(m_Game->FindObject("Open the gate"), nullptr);
  // Repeats the lookups with the directory not live; the results must not differ. It is set live
  // again before the group is added.
  m_Game->GetDirectory()->SetLive(false);
  EXPECT_EQ(m_Game->FindObject("RULE 7"), rule);
  EXPECT_EQ(m_Game->FindObject("Open the gate"), nullptr);
  m_Game->GetDirectory()->SetLive(true);
  GROUP* group = AddToGame<GROUP>(*m_Game, "Gang");
  EXPECT_TRUE(group->AddMember(rule));
  EXPECT_EQ(group->GetMemberAt(0), rule);

  // A missing description gives an empty string and not null.
  RULE* plain = MakeRule({});
  EXPECT_STREQ(static_cast<GAME_OBJECT*>(plain)->GetName(), ""); // no description yet
}

// EvaluateCondition must see each change made since its last call, so nothing it keeps between
// calls may go stale: not the property found, its value, the level, the comparison or the type.
TEST_F(RuleTest, ChangesAfterTheFirstFrameAreSeenByTheNextTest)
{
  RULE* rule = MakeRule({{"Type", TYPED_VALUE("Attribute On Object")}, {"Cause Entity", TYPED_VALUE("Coin")},
                         {"Cause Property", TYPED_VALUE("Shine")},
                         {"Property Comparison", TYPED_VALUE("is greater than")},
                         {"Cause Property Level", TYPED_VALUE("2")}});
  PROPERTY_MANAGER& coin = m_Coin->GetProperties();
  EXPECT_FALSE(rule->EvaluateCondition()); // the coin has no "Shine" yet
  PROPERTY* shine = coin.Create("Shine", TYPED_VALUE(3));
  EXPECT_TRUE(rule->EvaluateCondition());
  shine->SetValue(TYPED_VALUE(1));
  EXPECT_FALSE(rule->EvaluateCondition());
  // The coin's "Shine" is 1 by now, which is greater than 0.5 but, after the next change, not less
  // than it.
  rule->GetProperties().Find("Cause Property Level")->SetValue(TYPED_VALUE("0.5"));
  EXPECT_TRUE(rule->EvaluateCondition());
  rule->GetProperties().Find("Property Comparison")->SetValue(TYPED_VALUE("is less than"));
  EXPECT_FALSE(rule->EvaluateCondition());
  // Another property of the same name takes the place of the deleted one.
  ASSERT_TRUE(coin.Delete(shine));
  // A missing property is not read as 0: 0 would be less than 0.5 and make this true.
  EXPECT_FALSE(rule->EvaluateCondition());
  coin.Create("Shine", TYPED_VALUE(0.25f));
  EXPECT_TRUE(rule->EvaluateCondition());
  // The coin's weight is 1, which is not less than 0.5.
  rule->GetProperties().Find("Cause Property")->SetValue(TYPED_VALUE("Weight"));
  EXPECT_FALSE(rule->EvaluateCondition());

  // A new type takes effect at once, and so does the cause text as written.
  m_Zone->m_Inside = {m_Crate};
  rule->GetProperties().Find("Trigger Zone")->SetValue(TYPED_VALUE("Zone"));
  ASSERT_TRUE(rule->SetCauseType(RULE::CAUSE_ANY_ENTITY));
  EXPECT_EQ(rule->GetCauseType(), RULE::CAUSE_ANY_ENTITY);
  EXPECT_TRUE(rule->EvaluateCondition());
  // The type text is matched without regard to case. The crate inside is a prop, so the condition
  // turns false.
  rule->GetProperties().Find("Type")->SetValue(TYPED_VALUE("any pickup"));
  EXPECT_EQ(rule->GetCauseType(), RULE::CAUSE_ANY_PICKUP);
  EXPECT_FALSE(rule->EvaluateCondition());
  // A text that names no type counts as no cause.
  rule->GetProperties().Find("Type")->SetValue(TYPED_VALUE("Nothing"));
  EXPECT_EQ(rule->GetCauseType(), RULE::CAUSE_NONE);
}

// One rule is carried through the whole test, so each step starts from the flags and the total
// that the step before left behind.
TEST_F(RuleTest, FlagsChangedBetweenFramesTakeEffectAtTheNextFrame)
{
  RULE* rule = MakeRule({{"Negate Condition", TYPED_VALUE(true)}});
  PROPERTY_MANAGER& properties = rule->GetProperties();
  PROPERTY* triggered = properties.Find("Triggered");
  Frames(rule, 2);
  EXPECT_EQ(Fired(), 2);
  EXPECT_TRUE(triggered->GetValue().AsBool());

  // With the default reset, a frame with a false condition clears "Triggered".
  properties.Find("Negate Condition")->SetValue(TYPED_VALUE(false));
  Frames(rule, 2);
  EXPECT_EQ(Fired(), 2);
  EXPECT_FALSE(triggered->GetValue().AsBool());

  // Fired once for good: not even a false condition re-arms it until
  // "Triggered" is cleared from outside.
  properties.Find("Negate Condition")->SetValue(TYPED_VALUE(true));
  properties.Find("TriggerOnceOnly")->SetValue(TYPED_VALUE(true));
  properties.Find("ResetWhenNoLongerTrue")->SetValue(TYPED_VALUE(false));
  // "Triggered" is false at this point, so the rule fires in the first of the three frames and
  // raises the total from 2 to 3.
  Frames(rule, 3);
  EXPECT_EQ(Fired(), 3);
  properties.Find("Negate Condition")->SetValue(TYPED_VALUE(false));
  Frames(rule, 2);
  EXPECT_TRUE(triggered->GetValue().AsBool());
  // Clearing the flag by hand re-arms the rule; when the condition turns true again it fires once,
  // from 3 to 4.
  triggered->SetValue(TYPED_VALUE(false));
  Frames(rule, 1);
  properties.Find("Negate Condition")->SetValue(TYPED_VALUE(true));
  Frames(rule, 3);
  EXPECT_EQ(Fired(), 4);
  // Set from outside while the rule holds it false: the once-only rule waits.
  properties.Find("TriggerOnceOnly")->SetValue(TYPED_VALUE(false));
  // With once-only off, the next frame lets the rule clear its own flag, so the true written after
  // it comes from outside.
  properties.Find("Negate Condition")->SetValue(TYPED_VALUE(false));
  Frames(rule, 1);
  triggered->SetValue(TYPED_VALUE(true));
  properties.Find("TriggerOnceOnly")->SetValue(TYPED_VALUE(true));
  properties.Find("Negate Condition")->SetValue(TYPED_VALUE(true));
  Frames(rule, 2);
  // The rule takes the outside value as a firing already done, so the total stays at 4.
  EXPECT_EQ(Fired(), 4);

  // Switched off and on from outside.
  properties.Find("TriggerOnceOnly")->SetValue(TYPED_VALUE(false));
  rule->SetActive(false);
  EXPECT_FALSE(rule->Update(0.1f));
  EXPECT_EQ(Fired(), 4);
  rule->SetActive(true);
  EXPECT_TRUE(rule->Update(0.1f));
  EXPECT_EQ(Fired(), 5);

  // A delay set now holds the next firing back.
  properties.Find("Minimum Delay")->SetValue(TYPED_VALUE(1.0f));
  properties.Find("Maximum Delay")->SetValue(TYPED_VALUE(1.0f));
  // This frame draws the delay of 1 second and does not fire; the two frames of 0.5 after it use
  // the delay up and raise the total from 5 to 6.
  rule->Update(0.5f);
  EXPECT_FLOAT_EQ(rule->GetPendingDelay(), 1.0f);
  EXPECT_EQ(Fired(), 5);
  Frames(rule, 2, 0.5f);
  EXPECT_EQ(Fired(), 6);

  // Uses given now are counted from now.
  properties.Find("Minimum Delay")->SetValue(TYPED_VALUE(0.0f));
  properties.Find("Maximum Delay")->SetValue(TYPED_VALUE(0.0f));
  // The six earlier firings do not count against the new limit: two more make 8, then the rule
  // switches itself off.
  properties.Find("Number Uses")->SetValue(TYPED_VALUE(2));
  Frames(rule, 4);
  EXPECT_EQ(Fired(), 8);
  EXPECT_FALSE(rule->IsActive());
}
