// The rule panel over the player's own interface file, with a small game
// for the objects it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "characters/player.h"
#include "core/method_table.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "tests/game/game_test_support.h"
#include "tests/support/back_buffer.h"
#include "tests/support/tga_writer.h"
#include "tests/ui/interface_2d_fixture.h"
#include "ui/interface_screen.h"
#include "ui/interface_text_box.h"
#include "ui/rule_panel.h"
#include "world/game_world.h"

namespace
{
// The interface file's own size, so that element rectangles are window pixels.
constexpr int RULE_SCREEN_WIDTH = 1024;
constexpr int RULE_SCREEN_HEIGHT = 768;

// Binary mode hands the bytes over unchanged. A file that cannot be opened gives an empty string
// here, not an error, so the callers check the result of Start.
std::string ReadInterfaceFile()
{
    std::ifstream file(std::string(VARNEL_SOURCE_DIR) + "/data/interface/default.asc", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A media object that speaks lines (or, with another type, does not).
class TEST_SPEECH : public TEST_ENTITY
{
public:
    TEST_SPEECH(GAME* game, int mediaType) : TEST_ENTITY(game, KIND_MEDIA), m_MediaType(mediaType) {}
    // The completeness test relies on this value: with trigger type 4, an object of media type 2
    // makes a complete rule and one of type 1 does not.
    int GetMediaType() const override { return m_MediaType; }
    int m_MediaType;
};

// Starts the interface from the real file, hangs a world and a game on it and builds an empty
// panel on page 0. The tests then drive the panel through its setters and read back its sentences,
// boxes and elements. m_Boxes, from the base fixture, collects the messages that would have been
// shown.
class RULE_PANEL_TEST : public INTERFACE_2D_FIXTURE
{
protected:
    RULE_PANEL_TEST() : INTERFACE_2D_FIXTURE(4, 4, RULE_SCREEN_WIDTH, RULE_SCREEN_HEIGHT) {}

    void SetUp() override
    {
        INTERFACE_2D_FIXTURE::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // rest would run on a fixture that was not set up.
        if (IsSkipped())
            return;
        // The first recorded message is printed on failure; the test for empty keeps the index
        // valid when nothing was reported.
        ASSERT_TRUE(Start(ReadInterfaceFile())) << (m_Boxes.empty() ? "" : m_Boxes[0]);
        m_World = std::make_unique<GAME_WORLD>();
        m_Game = MakeGame();
        ASSERT_NE(m_Game, nullptr);
        m_World->SetGame(m_Game.get());
        // The panel's constructor receives only the interface, so the world and its game are put
        // on the playing pane before the panel is made.
        m_Interface->GetGamePlayingPane().SetGameWorld(m_World.get());
        // The game holds the zone and the door; these are plain pointers to them. A test that
        // deletes one through the game sets its pointer to null afterwards.
        m_Zone = AddToGame<TEST_ZONE>(*m_Game, "Zone 1");
        m_Door = AddToGame<TEST_ENTITY>(*m_Game, "Door 1", int(KIND_DOOR));
        m_Panel = std::make_unique<RULE_PANEL>(m_Interface.get());
        // Drops whatever Start reported, so that the text printed below can come only from
        // Initialise.
        m_Boxes.clear();
        ASSERT_EQ(m_Panel->Initialise(), 1) << (m_Boxes.empty() ? "" : m_Boxes[0]);
        EXPECT_EQ(m_Panel->GetPage(), 0);
    }

    void TearDown() override
    {
        // The order matters. The panel keeps callbacks on the objects' names and was given a raw
        // interface pointer, so it goes while both still exist. The interface's pane was given the
        // world's pointer, so it goes before the world, and the world lets go of the game before
        // the game is destroyed.
        m_Panel.reset();
        m_Interface.reset();
        // The world is missing when SetUp returned early, either skipped or after a failed Start.
        if (m_World)
            m_World->SetGame(nullptr);
        m_Game.reset();
        m_World.reset();
        INTERFACE_2D_FIXTURE::TearDown();
    }

    // A rule method of the object with the sentence given.
    OBJECT_METHOD* Method(GAME_OBJECT* object, const char* sentence, const char* name = "Set Active")
    {
        // The sentence is written to the method found in the object's own table. A second call
        // with the same object and name therefore finds that same method and replaces its
        // sentence.
        OBJECT_METHOD* method = object->GetMethods().Find(name);
        // An EXPECT, since a fatal assertion cannot be used in a function that returns a value;
        // hence also the test for null before the sentence is set.
        EXPECT_NE(method, nullptr);
        if (method)
            method->SetSentence(sentence);
        return method;
    }

    // Appends an effect calling the object's method with the sentence.
    void AddEffect(GAME_OBJECT* object, const char* sentence)
    {
        // The new effect starts without a method and is filled through its index, count - 1. The
        // assertion below leaves only this helper when it fails, and the calling test goes on.
        m_Panel->AddEffect();
        ASSERT_EQ(m_Panel->SetEffect(m_Panel->GetEffectCount() - 1, Method(object, sentence)), 1);
    }

    // A complete rule: anything inside Zone 1 opens Door 1.
    void BuildZoneRule()
    {
        // The trigger type has to come before the zone, because choosing another trigger drops the
        // condition object.
        m_Panel->SetPage(1);
        m_Panel->SetTriggerType(0);
        m_Panel->SetConditionObject(m_Zone);
        m_Panel->SetCauseType(0);
        AddEffect(m_Door, "%s opens");
    }

    // Gives null both for an id without an element and for an element that is not a text box.
    TEXTBOX_CONTROL* Box(int32_t id) { return dynamic_cast<TEXTBOX_CONTROL*>(FindElementById(id)); }

    std::string BoxText(int32_t id)
    {
        // GetText hands over an array that the caller owns, and a null one reads as empty text.
        // The box itself must exist, because the result of Box is used without a test.
        std::unique_ptr<char[]> text = Box(id)->GetText();
        return text ? text.get() : "";
    }

    // Destruction in reverse order of declaration would take the panel, the game and then the
    // world, but the interface lives in the base and would outlast them all. TearDown therefore
    // releases them by hand.
    std::unique_ptr<GAME_WORLD> m_World;
    OWNED<GAME> m_Game;
    TEST_ZONE* m_Zone = nullptr;
    TEST_ENTITY* m_Door = nullptr;
    std::unique_ptr<RULE_PANEL> m_Panel;
};
} // namespace

TEST_F(RULE_PANEL_TEST, TheZoneAndDoorRuleReadsAsOneSentence)
{
    BuildZoneRule();
    // Setting the minimum to 2 lifts the maximum from 0 to 2 as well; the next call then moves the
    // maximum on to 5. Whole numbers go in, and the sentence and the boxes show them as "2.0" and
    // "5.0".
    m_Panel->SetMinimumDelay(TYPED_VALUE(2));
    m_Panel->SetMaximumDelay(TYPED_VALUE(5));
    // The sentence is the cause, the condition, a comma, the effects and then the delay clause.
    // The three parts checked below hold the same words without the comma and the delay.
    EXPECT_STREQ(m_Panel->BuildRuleSentence(),
                 "If anything is inside Zone 1, Door 1 opens after between 2.0 and 5.0 seconds");
    EXPECT_STREQ(m_Panel->GetCausePart().GetText(), "If anything");
    EXPECT_STREQ(m_Panel->GetConditionPart().GetText(), "is inside Zone 1");
    EXPECT_STREQ(m_Panel->GetEffectPart().GetText(), "Door 1 opens");
    EXPECT_STREQ(FindElementById(ID_RULE_EFFECT_TEXT)->GetTooltip(), "Door 1 opens");
    EXPECT_TRUE(FindElementById(ID_RULE_CAUSE_TEXT)->IsVisible());
    EXPECT_EQ(BoxText(ID_RULE_DELAY_BOX), "2.0");
    EXPECT_EQ(BoxText(ID_RULE_MAXIMUM_DELAY_BOX), "5.0");
    // One effect: no stepping buttons.
    EXPECT_FALSE(FindElementById(ID_RULE_NEXT_EFFECT)->IsVisible());
    EXPECT_FALSE(FindElementById(ID_RULE_PREVIOUS_EFFECT)->IsVisible());
}

TEST_F(RULE_PANEL_TEST, IfAndWhileOpenTheCause)
{
    m_Panel->SetPage(1);
    m_Panel->SetTriggerType(3);
    // No cause object is set here: the panel itself chooses the player for this trigger and cause,
    // as the next check shows.
    m_Panel->SetCauseType(8);
    EXPECT_EQ(m_Panel->GetCauseObject(), m_Game->GetPlayer());
    EXPECT_STREQ(m_Panel->GetCausePart().GetText(), "If player's health reaches zero");
    // Wrapping the expected name in std::string compares the characters, whatever string type the
    // getter returns.
    EXPECT_EQ(m_Panel->GetActivatorPictureName(), std::string("rule_activator_select.tga"));
    // The flag starts as 1, which gives "If" and an event ("reaches zero"). With 0 the same cause
    // becomes a lasting state ("is zero"), so the verb changes along with the first word.
    m_Panel->SetIf(0);
    EXPECT_STREQ(m_Panel->GetCausePart().GetText(), "While player's health is zero");
    EXPECT_EQ(m_Panel->GetActivatorPictureName(), std::string("rule_activator_while.tga"));

    // A conversation's cause begins with "If" whatever the flag.
    TEST_ENTITY* bob = AddToGame<TEST_ENTITY>(*m_Game, "Bob", int(KIND_CHARACTER));
    m_Panel->SetTriggerType(4);
    m_Panel->SetCauseType(13);
    m_Panel->SetCauseObject(bob);
    m_Panel->SetIf(0);
    EXPECT_STREQ(m_Panel->GetCausePart().GetText(), "If Bob");
    // Renaming the object rewrites the cause.
    bob->GetNameProperty()->SetValue(TYPED_VALUE("Robert"));
    // No setter of the panel is called between the renaming and this check; the panel hears of the
    // new name through its callback on the name property.
    EXPECT_STREQ(m_Panel->GetCausePart().GetText(), "If Robert");
}

TEST_F(RULE_PANEL_TEST, EveryTurnsInsideToOutsideAndTheZonePictureFollows)
{
    // The trigger pictures come from the interface's files.
    m_Files.WriteFile("rule_triggertype1_base.tga", MakeSolidTestTga(4, 4, 0xFF00FF00));
    // The two files differ in size, 4 against 8 pixels, so the width of the element's image tells
    // which one was loaded. They are written before the trigger is chosen, since choosing it
    // already shows the base picture. Trigger type 0 uses the files numbered 1.
    m_Files.WriteFile("rule_triggertype1_exit.tga", MakeSolidTestTga(8, 8, 0xFFFF0000));
    m_Panel->SetPage(1);
    m_Panel->SetTriggerType(0);
    m_Panel->SetCauseType(0);
    auto* conditionText = dynamic_cast<SCREEN*>(FindElementById(ID_RULE_CONDITION_TEXT));
    ASSERT_NE(conditionText, nullptr);
    // Before a zone: the base picture and no activator.
    EXPECT_EQ(m_Panel->GetTriggerPictureName(), std::string("rule_triggertype1_base.tga"));
    ASSERT_NE(conditionText->GetImage(), nullptr);
    EXPECT_EQ(conditionText->GetImage()->GetWidth(), 4u);
    // Trigger and cause are both chosen by now, yet the cause stays hidden and the condition empty
    // until there is a zone.
    EXPECT_FALSE(FindElementById(ID_RULE_CAUSE_TEXT)->IsVisible());
    EXPECT_STREQ(m_Panel->GetConditionPart().GetText(), "");

    m_Panel->SetConditionObject(m_Zone);
    // No file of this name was written, so only the name is checked here and not the image.
    EXPECT_EQ(m_Panel->GetTriggerPictureName(), std::string("rule_triggertype1_enter.tga"));
    EXPECT_TRUE(FindElementById(ID_RULE_CAUSE_TEXT)->IsVisible());
    // The every flag changes two parts at once: "anything" becomes "everything" in the cause and
    // "inside" becomes "outside" in the condition. The if flag changes only the opening word.
    m_Panel->SetEvery(1);
    m_Panel->SetIf(0);
    EXPECT_STREQ(m_Panel->GetCausePart().GetText(), "While everything");
    EXPECT_STREQ(m_Panel->GetConditionPart().GetText(), "is outside Zone 1");
    EXPECT_EQ(m_Panel->GetTriggerPictureName(), std::string("rule_triggertype1_exit.tga"));
    EXPECT_EQ(conditionText->GetImage()->GetWidth(), 8u);

    // Choosing another trigger drops the zone and the every flag.
    m_Panel->SetTriggerType(1);
    EXPECT_EQ(m_Panel->GetConditionObject(), nullptr);
    EXPECT_EQ(m_Panel->GetEvery(), 0);
    EXPECT_STREQ(m_Panel->GetConditionPart().GetText(), "is clicked");
}

TEST_F(RULE_PANEL_TEST, EffectsAreJoinedWithCommasAndAnd)
{
    BuildZoneRule();
    EXPECT_STREQ(m_Panel->BuildRuleSentence(), "If anything is inside Zone 1, Door 1 opens");
    // Only the effects go. The sentence below still has its cause and its condition.
    m_Panel->ClearEffects();
    for (const char* name : {"A", "B", "C"})
        AddEffect(AddToGame<TEST_ENTITY>(*m_Game, name, int(KIND_PROP)), "%s");
    EXPECT_STREQ(m_Panel->BuildRuleSentence(), "If anything is inside Zone 1, A, B and C");
    // The stepping buttons follow the current effect.
    EXPECT_EQ(m_Panel->SetCurrentEffect(1), 1);
    EXPECT_TRUE(FindElementById(ID_RULE_NEXT_EFFECT)->IsVisible());
    EXPECT_TRUE(FindElementById(ID_RULE_PREVIOUS_EFFECT)->IsVisible());
    EXPECT_STREQ(m_Panel->GetEffectPart().GetText(), "B");
    // Valid indices run from 0 to 2, so an index equal to the count is refused with 0.
    EXPECT_EQ(m_Panel->SetCurrentEffect(3), 0);
}

TEST_F(RULE_PANEL_TEST, TheDelayClauseFollowsTheTwoDelays)
{
    BuildZoneRule();
    const std::string start = "If anything is inside Zone 1, Door 1 opens";
    struct CASE
    {
        float m_Minimum;
        float m_Maximum;
        const char* m_Clause;
    };
    // One case for each form of the clause: both zero gives none, a zero minimum gives "up to",
    // equal delays give a single figure, and the rest give "between". Figures keep at least one
    // decimal but no padding beyond it, as in 4.0, 1.5 and 2.25.
    for (const CASE& c : {CASE{0, 0, ""}, CASE{0, 4, " after up to 4.0 seconds"}, CASE{3, 3, " after 3.0 seconds"},
                          CASE{1.5f, 2.25f, " after between 1.5 and 2.25 seconds"}})
    {
        // Starts each case from zero and zero, so that no clause depends on the case before it.
        // For 3 and 3, the minimum already lifts the maximum to 3 and the second setter leaves it
        // there.
        m_Panel->ResetDelays();
        m_Panel->SetMinimumDelay(TYPED_VALUE(c.m_Minimum));
        m_Panel->SetMaximumDelay(TYPED_VALUE(c.m_Maximum));
        EXPECT_EQ(m_Panel->BuildRuleSentence(), start + c.m_Clause) << c.m_Minimum << " " << c.m_Maximum;
    }
}

TEST_F(RULE_PANEL_TEST, DelaysKeepTheMaximumAtOrAboveTheMinimum)
{
    m_Panel->SetPage(1);
    m_Panel->SetMaximumDelay(TYPED_VALUE(2));
    // A minimum above the maximum of 2 pushes the maximum up to 6 with it.
    m_Panel->SetMinimumDelay(TYPED_VALUE(6));
    EXPECT_FLOAT_EQ(m_Panel->GetMaximumDelay().AsFloat(), 6.0f);
    // Text is turned into a float first and then held to the minimum: "3" becomes 3.0 and is
    // raised to 6.0, while "7.5" further down is above the minimum and stays.
    m_Panel->SetMaximumDelay(TYPED_VALUE("3"));
    EXPECT_EQ(m_Panel->GetMaximumDelay().GetKind(), VTYPE_FLOAT);
    EXPECT_FLOAT_EQ(m_Panel->GetMaximumDelay().AsFloat(), 6.0f);
    m_Panel->SetMaximumDelay(TYPED_VALUE("7.5"));
    EXPECT_FLOAT_EQ(m_Panel->GetMaximumDelay().AsFloat(), 7.5f);
    EXPECT_EQ(BoxText(ID_RULE_MAXIMUM_DELAY_BOX), "7.5");
    m_Panel->ResetDelays();
    EXPECT_FLOAT_EQ(m_Panel->GetMinimumDelay().AsFloat(), 0.0f);
    EXPECT_FLOAT_EQ(m_Panel->GetMaximumDelay().AsFloat(), 0.0f);
    EXPECT_FALSE(FindElementById(ID_RULE_DELAY_RANGE_SCREEN)->IsVisible());
}

TEST_F(RULE_PANEL_TEST, IsRuleCompleteFollowsTheTriggersNeeds)
{
    TEST_ENTITY* bob = AddToGame<TEST_ENTITY>(*m_Game, "Bob", int(KIND_CHARACTER));
    TEST_ENTITY* lamp = AddToGame<TEST_ENTITY>(*m_Game, "Lamp", int(KIND_PROP));
    TEST_SPEECH* hello = AddToGame<TEST_SPEECH>(*m_Game, "Hello", 2);
    TEST_SPEECH* music = AddToGame<TEST_SPEECH>(*m_Game, "Music", 1);
    // Gives the lamp two state texts, "Lit" as the value and "Broken" as a further choice.
    // "Melted" in the table below is neither, and a rule that waits for it is incomplete.
    lamp->GetProperties().AddDefault("State", TYPED_VALUE("Lit"));
    lamp->GetProperties().Find("State")->AddChoice(TYPED_VALUE("Broken"));

    m_Panel->SetPage(1);
    m_Panel->SetTriggerType(0);
    m_Panel->SetConditionObject(m_Zone);
    m_Panel->SetCauseType(0);
    // No effect, then an effect without a method: never complete.
    EXPECT_FALSE(m_Panel->IsRuleComplete());
    m_Panel->AddEffect();
    EXPECT_FALSE(m_Panel->IsRuleComplete());
    // From here on the effect is complete, so the cases below turn on the trigger, the cause, the
    // objects and the level alone.
    ASSERT_EQ(m_Panel->SetEffect(0, Method(m_Door, "%s opens")), 1);

    struct CASE
    {
        int m_Trigger;
        int m_Cause;
        // Null means that SetCauseObject is not called, which leaves the object that the panel
        // chose for the trigger and cause. The condition object, in contrast, is passed on even
        // when it is null.
        GAME_OBJECT* m_CauseObject;
        GAME_OBJECT* m_ConditionObject;
        TYPED_VALUE m_Level;
        bool m_Complete;
    };
    // Most rows come in contrasting pairs. Trigger 0 with cause 1 fails without an object and
    // passes with Bob; trigger 4 passes with Hello and fails with Music. Trigger 2 takes
    // "inACTIVE", whatever its case and though it is not among the lamp's choices, but refuses the
    // number 1. Trigger 3 with cause 6 needs no object from the test, while cause 10 does.
    const CASE cases[] = {
        {0, 0, nullptr, m_Zone, TYPED_VALUE(0), true},       {0, 11, nullptr, m_Zone, TYPED_VALUE(0), true},
        {0, 0, nullptr, nullptr, TYPED_VALUE(0), false},     {0, 1, nullptr, m_Zone, TYPED_VALUE(0), false},
        {0, 1, bob, m_Zone, TYPED_VALUE(0), true},           {0, 5, nullptr, m_Zone, TYPED_VALUE(0), false},
        {1, 1, nullptr, nullptr, TYPED_VALUE(0), false},     {1, 1, lamp, nullptr, TYPED_VALUE(0), true},
        {5, 1, lamp, nullptr, TYPED_VALUE(0), true},         {2, 10, lamp, nullptr, TYPED_VALUE("inACTIVE"), true},
        {2, 10, lamp, nullptr, TYPED_VALUE("Broken"), true}, {2, 10, lamp, nullptr, TYPED_VALUE("Melted"), false},
        {2, 10, lamp, nullptr, TYPED_VALUE(1), false},       {3, 6, nullptr, nullptr, TYPED_VALUE(0), true},
        {3, 10, nullptr, nullptr, TYPED_VALUE(0), false},    {4, 11, nullptr, hello, TYPED_VALUE(0), true},
        {4, 11, nullptr, music, TYPED_VALUE(0), false},      {4, 13, bob, hello, TYPED_VALUE(0), true},
        {4, 14, lamp, hello, TYPED_VALUE(0), false},         {7, 0, nullptr, nullptr, TYPED_VALUE(0), false},
    };
    for (const CASE& c : cases)
    {
        // The setters run from the widest choice to the narrowest, because a change of trigger
        // drops the condition object; set earlier, it would be lost.
        m_Panel->SetTriggerType(c.m_Trigger);
        m_Panel->SetCauseType(c.m_Cause);
        if (c.m_CauseObject)
            m_Panel->SetCauseObject(c.m_CauseObject);
        m_Panel->SetConditionObject(c.m_ConditionObject);
        m_Panel->SetLevel(c.m_Level);
        EXPECT_EQ(m_Panel->IsRuleComplete(), c.m_Complete)
            << "trigger " << c.m_Trigger << " cause " << c.m_Cause << " level " << c.m_Level.AsText();
    }
    // The state trigger names the level in the condition.
    m_Panel->SetTriggerType(2);
    m_Panel->SetCauseType(10);
    m_Panel->SetCauseObject(lamp);
    m_Panel->SetLevel(TYPED_VALUE("Broken"));
    // With the every flag the state condition turns into its opposite, "ceases to be", and the
    // level is quoted in it.
    m_Panel->SetEvery(1);
    EXPECT_EQ(m_Panel->BuildConditionSentence(), "ceases to be \"Broken\"");
    EXPECT_EQ(m_Panel->BuildCauseSentence(), "If Lamp's state");
}

TEST_F(RULE_PANEL_TEST, DelayBoxesTakeDigitsOnePointAndEnterOnly)
{
    m_Panel->SetPage(1);
    struct CASE
    {
        int32_t m_Id;
        const char* m_Text;
        uint32_t m_Key;
        int m_Accepted;
    };
    // 13 is the Enter key. A point is taken after "12" but not after "1.2", which already has one.
    // The last two rows show that the filter leaves other elements alone: '#' passes in the name
    // box, and '$' passes for an id that belongs to no box.
    for (const CASE& c : {CASE{ID_RULE_DELAY_BOX, "", '#', 0}, CASE{ID_RULE_DELAY_BOX, "", '$', 0},
                          CASE{ID_RULE_MINIMUM_DELAY_BOX, "", 'a', 0}, CASE{ID_RULE_MAXIMUM_DELAY_BOX, "", '-', 0},
                          CASE{ID_RULE_DELAY_BOX, "", '7', 1}, CASE{ID_RULE_DELAY_BOX, "", 13, 1},
                          CASE{ID_RULE_DELAY_BOX, "12", '.', 1}, CASE{ID_RULE_MINIMUM_DELAY_BOX, "1.2", '.', 0},
                          CASE{ID_RULE_NAME_BOX, "", '#', 1}, CASE{999, "", '$', 1}})
    {
        // The rule for the point depends on what the box already holds, so the text goes in first.
        // Id 999 has no box, which the condition allows for.
        if (TEXTBOX_CONTROL* box = Box(c.m_Id))
            box->SetText(c.m_Text);
        EXPECT_EQ(m_Panel->FilterDelayKey(c.m_Id, c.m_Key), c.m_Accepted) << c.m_Id << " " << c.m_Key;
    }
    // Typed into the box, through the filter the panel gave it.
    TEXTBOX_CONTROL* box = Box(ID_RULE_DELAY_BOX);
    box->SetText("");
    // The box is made the focused one by hand for the typing and the role is cleared afterwards,
    // so that no pointer to it stays behind in the global.
    g_InterfaceRoles.m_Focused = box;
    // Of "1#$.5.x" the filter lets through '1', the first '.' and '5'; the second point and the
    // 'x' are refused, which leaves "1.5".
    for (char key : std::string("1#$.5.x"))
        box->OnChar(uint8_t(key));
    g_InterfaceRoles.m_Focused = nullptr;
    EXPECT_EQ(BoxText(ID_RULE_DELAY_BOX), "1.5");
}

TEST_F(RULE_PANEL_TEST, ADelayTakesEffectWhenItsBoxLosesTheFocus)
{
    m_Panel->SetPage(1);
    Box(ID_RULE_DELAY_BOX)->SetText("4.5");
    // SetText changes only what the box shows; losing the focus is what hands 4.5 to the panel.
    // With the range hidden, this one box sets both delays.
    Box(ID_RULE_DELAY_BOX)->OnLoseFocus();
    EXPECT_FLOAT_EQ(m_Panel->GetMinimumDelay().AsFloat(), 4.5f);
    EXPECT_FLOAT_EQ(m_Panel->GetMaximumDelay().AsFloat(), 4.5f);

    // With the range shown, the first box sets the minimum only.
    FindElementById(ID_RULE_DELAY_RANGE_SCREEN)->Show(1);
    Box(ID_RULE_MINIMUM_DELAY_BOX)->SetText("1");
    m_Panel->CommitDelayText(ID_RULE_MINIMUM_DELAY_BOX);
    EXPECT_FLOAT_EQ(m_Panel->GetMinimumDelay().AsFloat(), 1.0f);
    EXPECT_FLOAT_EQ(m_Panel->GetMaximumDelay().AsFloat(), 4.5f);
    // 0.5 lies below the minimum of 1, so the maximum becomes 1.0, and the box is rewritten to
    // show the value in force.
    Box(ID_RULE_MAXIMUM_DELAY_BOX)->SetText("0.5");
    m_Panel->CommitDelayText(ID_RULE_MAXIMUM_DELAY_BOX);
    EXPECT_FLOAT_EQ(m_Panel->GetMaximumDelay().AsFloat(), 1.0f);
    EXPECT_EQ(BoxText(ID_RULE_MAXIMUM_DELAY_BOX), "1.0");
    // Another element changes nothing.
    m_Panel->CommitDelayText(ID_RULE_NAME_BOX);
    EXPECT_FLOAT_EQ(m_Panel->GetMinimumDelay().AsFloat(), 1.0f);
}

TEST_F(RULE_PANEL_TEST, MethodSentencesFillOnlyTheirTextConversions)
{
    BuildZoneRule();
    const TYPED_VALUE health("Health");
    const TYPED_VALUE amount(5);
    // The first %s takes the object's name, and the next two take "Health" and 5. The other
    // conversions stay in the text as they are, %% becomes a single percent sign, and the last %s
    // has no value left and becomes empty, which is why the result ends in a blank.
    ASSERT_EQ(m_Panel->SetEffect(0, Method(m_Door, "%s sets %d%n %x%p %s to %s, 100%% %s"), &health, &amount), 1);
    EXPECT_STREQ(m_Panel->GetEffectPart().GetText(), "Door 1 sets %d%n %x%p Health to 5, 100% ");
    // A long sentence is cut to a part's length, and the whole rule to its own.
    const std::string longName(300, 'n');
    // Null parameters leave the object's name as the whole effect, so the long name alone decides
    // the length.
    ASSERT_EQ(m_Panel->SetEffect(0, Method(m_Door, "%s"), nullptr, nullptr), 1);
    m_Door->GetNameProperty()->SetValue(TYPED_VALUE(longName));
    m_Panel->UpdateDisplay();
    EXPECT_EQ(std::string(m_Panel->GetEffectPart().GetText()), longName.substr(0, RULE_PART_TEXT_LIMIT));
    // The limit counts the characters produced: "ab" and "cd" are cut after three, before the lone
    // percent sign at the end matters.
    EXPECT_EQ(FormatRuleSentence("%s%s%", {"ab", "cd"}, 3), "abc");
    // Twenty more effects, each naming the door with its 300 characters, take the rule well past
    // its own limit.
    for (int i = 0; i < 20; ++i)
        AddEffect(m_Door, "%s");
    const std::string sentence = m_Panel->BuildRuleSentence();
    // A cut rule is one character longer than the limit, with the three dots counted in.
    EXPECT_EQ(sentence.size(), RULE_SENTENCE_LIMIT + 1);
    EXPECT_EQ(sentence.substr(sentence.size() - 3), "...");
}

TEST_F(RULE_PANEL_TEST, DestroyingTheOnlyEffectsObjectClosesThePanel)
{
    BuildZoneRule();
    TEST_ENTITY* lamp = AddToGame<TEST_ENTITY>(*m_Game, "Lamp", int(KIND_PROP));
    AddEffect(lamp, "%s lights");
    EXPECT_EQ(m_Panel->GetEffectCount(), 2);
    // One of two: the other stays, and the page with it.
    ASSERT_TRUE(m_Game->DeleteObject(lamp));
    EXPECT_EQ(m_Panel->GetEffectCount(), 1);
    EXPECT_EQ(m_Panel->GetPage(), 1);
    EXPECT_STREQ(m_Panel->GetEffectPart().GetText(), "Door 1 opens");
    // The zone goes: the condition with it.
    ASSERT_TRUE(m_Game->DeleteObject(m_Zone));
    // The object no longer exists, so the fixture's pointer must not be used again.
    m_Zone = nullptr;
    EXPECT_EQ(m_Panel->GetConditionObject(), nullptr);
    EXPECT_EQ(m_Panel->GetTriggerType(), RULE_TRIGGER_NONE);
    EXPECT_STREQ(m_Panel->GetConditionPart().GetText(), "");
    // The last effect's object goes: the panel closes and empties.
    ASSERT_TRUE(m_Game->DeleteObject(m_Door));
    m_Door = nullptr;
    EXPECT_EQ(m_Panel->GetPage(), 0);
    EXPECT_TRUE(m_Panel->IsEmpty());
}

TEST_F(RULE_PANEL_TEST, LeavingACompleteRuleUnderANewNameAsksThenEmptiesThePanel)
{
    // The count before a rule is built serves as the baseline: a rule that uses the door adds
    // exactly one callback, and emptying the panel must take it away again.
    const int observers = m_Door->GetNameProperty()->GetCallbackCount();
    struct CASE
    {
        const char* m_Name;
        bool m_Asked;
    };
    // A name an object of the game already has is no new rule.
    for (const CASE& test : {CASE{"A brand new rule", true}, CASE{"Door 1", false}})
    {
        SCOPED_TRACE(test.m_Name);
        // The second pass builds the rule again in a panel that the first pass has emptied, which
        // also shows that the panel can be used again.
        BuildZoneRule();
        EXPECT_EQ(m_Door->GetNameProperty()->GetCallbackCount(), observers + 1);
        Box(ID_RULE_NAME_BOX)->SetText(test.m_Name);
        ASSERT_TRUE(m_Panel->IsRuleComplete());
        // Clears earlier messages so that the count below covers only what leaving the page brings
        // up.
        m_Boxes.clear();
        m_Panel->SetPage(0);
        if (test.m_Asked)
        {
            ASSERT_EQ(m_Boxes.size(), 1u);
            EXPECT_EQ(m_Boxes[0], "Would you like to add this new rule to your game?\n"
                                  "\"If anything is inside Zone 1, Door 1 opens\"");
        }
        else
        {
            EXPECT_TRUE(m_Boxes.empty());
        }
        EXPECT_TRUE(m_Panel->IsEmpty());
        // The emptied panel goes back to "If", its starting value.
        EXPECT_EQ(m_Panel->GetIf(), 1);
        EXPECT_FALSE(FindElementById(ID_RULE_BUILD_SCREEN)->IsVisible());
        // Nothing is watched any more.
        EXPECT_EQ(m_Door->GetNameProperty()->GetCallbackCount(), observers);
    }
    // An incomplete rule is emptied without a word.
    m_Panel->SetPage(1);
    m_Panel->SetTriggerType(0);
    m_Boxes.clear();
    m_Panel->SetPage(0);
    EXPECT_TRUE(m_Boxes.empty());
    EXPECT_TRUE(m_Panel->IsEmpty());
}

TEST_F(RULE_PANEL_TEST, ThePartsTextIsDrawnInItsElement)
{
    BuildZoneRule();
    // A second effect is needed for the counter to be drawn; a single effect shows none.
    AddEffect(m_Door, "%s closes");
    FindElementById(ID_RULE_PANEL_SCREEN)->Show(1);
    // A white page under the parts, whatever lies beneath the panel.
    auto* page = dynamic_cast<SCREEN*>(FindElementById(ID_RULE_BUILD_SCREEN));
    ASSERT_NE(page, nullptr);
    page->SetImage(g_Renderer->GetBlankTexture());
    INTERFACE_ELEMENT* effectText = FindElementById(ID_RULE_EFFECT_TEXT);
    // The window has the interface file's own size, so these rectangles can index the frame's
    // pixels directly.
    const RECT rect = effectText->GetScreenRect();
    const RECT counter = FindElementById(ID_RULE_EFFECT_COUNTER)->GetScreenRect();
    // Counts the pixels whose red, green and blue are all below 0x60, leaving the top byte out.
    // The area is clipped to the window, so a rectangle that reaches outside it cannot index past
    // the pixels.
    auto darkIn = [](const std::vector<uint32_t>& pixels, const RECT& area)
    {
        int dark = 0;
        for (int y = std::max(0, int(area.top)); y < std::min(RULE_SCREEN_HEIGHT, int(area.bottom)); ++y)
            for (int x = std::max(0, int(area.left)); x < std::min(RULE_SCREEN_WIDTH, int(area.right)); ++x)
            {
                const uint32_t p = pixels[size_t(y * RULE_SCREEN_WIDTH + x)];
                dark += ((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60;
            }
        return dark;
    };
    auto drawFrame = [this]
    {
        EXPECT_TRUE(g_Renderer->BeginScene(0.0f));
        // A white ground means that dark pixels come from what the interface draws and not from an
        // earlier frame.
        g_Renderer->Clear(0xFFFFFFFF);
        EXPECT_EQ(m_Interface->Draw(), 1);
        g_Renderer->EndScene();
        return ReadBackBufferPixels(g_Renderer->GetDevice());
    };
    std::vector<uint32_t> pixels = drawFrame();
    // Stops the test before the counting if the frame could not be read in full, since the lambda
    // indexes without checking the size.
    ASSERT_EQ(pixels.size(), size_t(RULE_SCREEN_WIDTH * RULE_SCREEN_HEIGHT));
    const int withText = darkIn(pixels, rect);
    EXPECT_GT(withText, 0);
    EXPECT_GT(darkIn(pixels, counter), 0);

    // The same frame with no effect text and one effect (no counter) has none.
    m_Panel->ClearEffects();
    m_Panel->UpdateDisplay();
    pixels = drawFrame();
    ASSERT_EQ(pixels.size(), size_t(RULE_SCREEN_WIDTH * RULE_SCREEN_HEIGHT));
    // Only a smaller count is asked for here, so other dark pixels in the element's area do no
    // harm. The counter's area must have none at all.
    EXPECT_LT(darkIn(pixels, rect), withText);
    EXPECT_EQ(darkIn(pixels, counter), 0);
}

// The player's interface file with one of the panel's boxes taken out.
class RULE_PANEL_MISSING_TEST : public INTERFACE_2D_FIXTURE
{
protected:
    // A fixture of its own without a SetUp, because RULE_PANEL_TEST insists that Initialise
    // succeeds, while here an element has to be removed before the panel is made.
    RULE_PANEL_MISSING_TEST() : INTERFACE_2D_FIXTURE(4, 4, RULE_SCREEN_WIDTH, RULE_SCREEN_HEIGHT) {}
};

TEST_F(RULE_PANEL_MISSING_TEST, MissingElementsAreReportedAndRefused)
{
    ASSERT_TRUE(Start(ReadInterfaceFile()));
    INTERFACE_ELEMENT* box = FindElementById(ID_RULE_MAXIMUM_DELAY_BOX);
    ASSERT_NE(box, nullptr);
    // DetachChild hands over the element's ownership, and the reset destroys it at once. The next
    // check makes sure that no other element answers to the same id.
    box->GetParent()->DetachChild(box).reset();
    ASSERT_EQ(FindElementById(ID_RULE_MAXIMUM_DELAY_BOX), nullptr);
    m_Boxes.clear();
    // A local panel is destroyed at the end of the test body, before TearDown can release the
    // interface it was given.
    RULE_PANEL panel(m_Interface.get());
    EXPECT_EQ(panel.Initialise(), 0);
    // One message lists what is missing and a second says that the panel failed. The font stays
    // null after such a failure.
    ASSERT_EQ(m_Boxes.size(), 2u);
    EXPECT_EQ(m_Boxes[0], RULE_PANEL_MISSING_ITEMS_MESSAGE);
    EXPECT_EQ(m_Boxes[1], RULE_PANEL_FAILED_MESSAGE);
    EXPECT_EQ(panel.GetFont(), nullptr);
}
