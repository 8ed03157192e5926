// The player: its properties and their flags, the "Player Mode" words, the
// statistics, the adders and rule methods, damage, the start position saved
// and read back, its place in the game (the camera at its eyes, the octree,
// the start of play).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/app.h"
#include "characters/character_services.h"
#include "characters/player.h"
#include "core/method_table.h"
#include "core/object_memory_writer.h"
#include "core/object_reader.h"
#include "core/quaternion.h"
#include "game/game.h"
#include "objects/controller.h"
#include "tests/game/game_test_support.h"
#include "tests/objects/steering_test_support.h"
#include "ui/interface_2d.h"
#include "ui/interface_element.h"
#include "world/world.h"

namespace
{
// A missing property gives the text "<missing>" instead of a null dereference, so a wrong name
// shows up as a readable mismatch in the calling test.
std::string TextOf(PLAYER& player, const char* name)
{
  PROPERTY* property = player.GetProperties().Find(name);
  return property ? property->GetValue().AsText() : "<missing>";
}

// NAN equals nothing, not even itself, so a comparison against a missing property fails whatever
// value was expected.
float FloatOf(PLAYER& player, const char* name)
{
  PROPERTY* property = player.GetProperties().Find(name);
  return property ? property->GetValue().AsFloat() : NAN;
}

// A fatal assertion leaves only the function it stands in, so a missing property is reported here
// while the calling test runs on. It also needs a void return type, which is why nothing is handed
// back.
void SetValue(PLAYER& player, const char* name, const TYPED_VALUE& value)
{
  PROPERTY* property = player.GetProperties().Find(name);
  ASSERT_NE(property, nullptr) << name;
  property->SetValue(value);
}

// A missing property counts as not hidden. EXPECT_TRUE therefore catches a wrong name but
// EXPECT_FALSE does not, so a check for a shown property needs a separate proof that it exists.
bool IsHidden(PLAYER& player, const char* name)
{
  PROPERTY* property = player.GetProperties().Find(name);
  return property && property->HasFlag(PROPERTY::HIDDEN);
}

// A new game whose countdown has not run out, so the player lives.
class PlayerTest : public ::testing::Test
{
protected:
  // Runs before each test on a fresh fixture, so no test sees another's changes. The assertions
  // are fatal because the test bodies dereference both pointers unchecked.
  void SetUp() override
  {
    m_Game = MakeGame();
    ASSERT_TRUE(m_Game);
    m_Game->GetProperties().Find("Current Countdown")->SetValue(TYPED_VALUE(300.0f));
    m_Player = m_Game->GetPlayer();
    ASSERT_NE(m_Player, nullptr);
  }

  // Declared before the game, so it is constructed first and destroyed last. Keep this order if
  // the recorder is to cover the game's whole life, its teardown included.
  BOX_RECORDER m_Boxes;
  OWNED<GAME> m_Game;
  // A plain pointer fetched from m_Game, not owned by the fixture, so it must not be used after
  // the game is gone.
  PLAYER* m_Player = nullptr;
};
} // namespace

TEST_F(PlayerTest, ANewGameHasOnePlayerWithItsDefaultsAndFlags)
{
  PLAYER& player = *m_Player;
  EXPECT_EQ(m_Game->GetKindList(KIND_PLAYER)->GetCount(), 1);
  EXPECT_EQ(m_Game->GetKindList(KIND_PLAYER)->GetAt(0), &player);
  // The casts convert to the base type before the addresses are compared. An object with several
  // bases can have a different address for each, so the same player must be viewed through the
  // same base on both sides.
  EXPECT_EQ(GetGamePlayer(m_Game.get()), static_cast<GAME_ENTITY*>(&player));
  EXPECT_FALSE(m_Game->CanDelete(&player));
  EXPECT_EQ(m_Game->GetPlayerName(), "Player");
  EXPECT_EQ(player.GetKind(), KIND_PLAYER);
  EXPECT_EQ(player.m_EntryKind, OCTREE_ENTRY_PLAYER);
  EXPECT_EQ(player.GetOctreeEntry(), static_cast<OCTREE_ENTRY*>(&player));

  struct EXPECTED
  {
    const char* m_Name;
    float m_Value;
    uint32_t m_Flags; // HIDDEN and READONLY as declared
  };
  constexpr uint32_t H = PROPERTY::HIDDEN, R = PROPERTY::READONLY;
  const EXPECTED numbers[] = {
    {"Standing Height", 1.75f, H},   {"Crouching Height", 1.1f, H},  {"Forehead Height", 0.1f, R | H},
    {"Player Width", 0.5f, H},       {"Health Start", 800, 0},       {"Health Rate", 1, 0},
    {"Health Maximum", 1000, 0},     {"Health Current", 800, R | H}, {"Strength Start", 800, 0},
    {"Strength Rate", 1, 0},         {"Strength Maximum", 1000, 0},  {"Strength Current", 800, R | H},
    {"Fullness Start", 1000, 0},     {"Fullness Rate", 2, 0},        {"Fullness Maximum", 1000, 0},
    {"Fullness Threshold", 0.3f, H}, {"Fullness Current", 1000, R | H}, {"Score", 0, 0},
    {"Jump Force", 6, 0},            {"Walk Turn Speed", 70, 0},     {"Run Turn Speed", 140, 0},
    {"Turn Acceleration", 300, 0},   {"Look Down Limit", 179, 0},    {"Look Up Limit", 1, 0},
    {"Walk Acceleration", 15, 0},    {"Run Acceleration", 30, 0},    {"Crouch Acceleration", 5, 0},
    {"Turn Screen Border", 0.1f, 0},
  };
  for (const EXPECTED& expected : numbers)
  {
    PROPERTY* property = player.GetProperties().Find(expected.m_Name);
    ASSERT_NE(property, nullptr) << expected.m_Name;
    // AsFloat reads whole-number properties as well, which lets "Score" share the table. It cannot
    // tell an int 0 from a float 0, so the kind of "Score" is checked separately after the loop.
    EXPECT_FLOAT_EQ(property->GetValue().AsFloat(), expected.m_Value) << expected.m_Name;
    // Masked to the two flags under test, so other flags on a property do not matter here.
    EXPECT_EQ(property->GetFlags() & (H | R), expected.m_Flags) << expected.m_Name;
  }
  EXPECT_EQ(player.GetProperties().Find("Score")->GetValueKind(), VTYPE_INT);
  EXPECT_EQ(TextOf(player, "Name"), "Player");
  EXPECT_EQ(TextOf(player, "State"), "Alive");
  EXPECT_FALSE(IsHidden(player, "State"));
  EXPECT_EQ(TextOf(player, "Player Mode"), "Edit");
  EXPECT_TRUE(IsHidden(player, "Player Mode"));
  for (const char* event : {"Spoken", "Heard"})
  {
    EXPECT_EQ(TextOf(player, event), "");
    EXPECT_EQ(player.GetProperties().Find(event)->GetFlags() & (H | R), H | R);
  }
  // Everything declared before "State" is hidden, and so are the switch
  // and the scale.
  for (const char* hidden : {"Name", "Active", "Scale", "Position X", "Size", "Highlighted"})
    EXPECT_TRUE(IsHidden(player, hidden)) << hidden;

  PROPERTY* state = player.GetProperties().Find("State");
  ASSERT_EQ(state->GetChoiceCount(), 2);
  EXPECT_EQ(state->GetChoice(0)->AsText(), "Alive");
  EXPECT_EQ(state->GetChoice(1)->AsText(), "Dead");
  PROPERTY* mode = player.GetProperties().Find("Player Mode");
  ASSERT_EQ(mode->GetChoiceCount(), 4);
  EXPECT_EQ(mode->GetChoice(3)->AsText(), "Freeplay");

  // The body, the mode word and the start.
  EXPECT_EQ(player.GetMovementMode(), PLAYER_MODE_EDIT);
  VECTOR3 half;
  // The half extents come from the sizes above: 1.75 / 2 = 0.875 upwards and 0.5 / 2 = 0.25
  // sideways. The radius equals the half height, while the avoidance radius equals the half width.
  ASSERT_TRUE(player.GetHalfExtents(half));
  EXPECT_FLOAT_EQ(half.y, 0.875f);
  EXPECT_FLOAT_EQ(half.x, 0.25f);
  EXPECT_FLOAT_EQ(player.GetRadius(), 0.875f);
  EXPECT_FLOAT_EQ(player.GetAvoidanceRadius(), 0.25f);
  EXPECT_TRUE(player.GetStartPosition() == VECTOR3(-9, 1, 9));
  EXPECT_TRUE(player.GetPosition() == VECTOR3(-9, 1, 9));
  EXPECT_FLOAT_EQ(FloatOf(player, "Position Z"), 9.0f);
  EXPECT_TRUE(player.GetTransformState().m_Rotation == MATRIX());
  const VECTOR3 eye = player.GetEyePosition();
  // The position is the middle of the body, not the feet. From y = 1, half the standing height
  // leads to the top of the head and "Forehead Height" comes back off: 1 + 0.875 - 0.1 = 1.775.
  EXPECT_FLOAT_EQ(eye.y, 1.0f + 0.875f - 0.1f);

  // The vehicle controller waits, switched off, with its "FollowPath".
  CONTROLLER* vehicle = player.FindController(CONTROLLER_VEHICLE);
  ASSERT_NE(vehicle, nullptr);
  EXPECT_FALSE(vehicle->IsEnabled());
  EXPECT_NE(player.GetProperties().Find("FollowPath"), nullptr);

  // Rule methods: "Fly" and "Land" (and what came before) hidden, the
  // statistics' methods shown, the active switches hidden.
  METHOD_TABLE& methods = player.GetMethods();
  for (const char* hidden : {"Fly", "Land", "Set Active", "Set Inactive", "Toggle Active"})
  {
    ASSERT_NE(methods.Find(hidden), nullptr) << hidden;
    EXPECT_TRUE(methods.Find(hidden)->IsHidden()) << hidden;
  }
  for (const char* shown : {"Kill", "Add To Score", "Reduce Strength By", "Clear Speech List", "Teleport To"})
  {
    ASSERT_NE(methods.Find(shown), nullptr) << shown;
    EXPECT_FALSE(methods.Find(shown)->IsHidden()) << shown;
  }
  // Building the game and its player must not have raised a message box.
  EXPECT_TRUE(m_Boxes.m_Texts.empty());
}

TEST_F(PlayerTest, PlayerModeWordsAndTheRulesThatSetThem)
{
  struct CASE
  {
    const char* m_Mode;
    uint32_t m_Word;
  };
  // Unknown words leave the mode as it was (Freeview, from the row before).
  const CASE cases[] = {
    {"Playing", 0x30}, {"Freeview", 0xC3}, {"Walking", 0xC3}, {"fREEPLAY", 0x42}, {"", 0x42}, {"EDIT", 0x130},
  };
  // The rows share one player and depend on their order. "fREEPLAY" and "EDIT" show that case is
  // ignored, and the empty text is one more unknown word, so it keeps the 0x42 set just before it.
  for (const CASE& c : cases)
  {
    SetValue(*m_Player, "Player Mode", TYPED_VALUE(c.m_Mode));
    EXPECT_EQ(m_Player->GetMovementMode(), c.m_Word) << c.m_Mode;
  }
  // The 7 is a marker: a failed lookup must return false and leave the caller's variable
  // untouched, for a null name as well as for an unknown one.
  uint32_t word = 7;
  EXPECT_FALSE(GetPlayerModeWord(nullptr, word));
  EXPECT_FALSE(GetPlayerModeWord("Flying", word));
  EXPECT_EQ(word, 7u);

  // The rule goes through the property, so the word shown in "Player Mode" and the movement mode
  // change together. Invoke answers 1 when the method ran.
  EXPECT_EQ(m_Player->GetMethods().Invoke("Fly"), 1);
  EXPECT_EQ(TextOf(*m_Player, "Player Mode"), "Freeplay");
  EXPECT_EQ(m_Player->GetMovementMode(), PLAYER_MODE_FREEPLAY);
  EXPECT_EQ(m_Player->GetMethods().Invoke("Land"), 1);
  EXPECT_EQ(m_Player->GetMovementMode(), PLAYER_MODE_PLAYING);

  // Aiming is a bit laid over the current mode. Switching it off removes that bit alone and the
  // playing mode underneath survives.
  m_Player->SetAiming(true);
  EXPECT_EQ(m_Player->GetMovementMode(), PLAYER_MODE_PLAYING | PLAYER_MODE_AIMING);
  m_Player->SetAiming(false);
  EXPECT_EQ(m_Player->GetMovementMode(), PLAYER_MODE_PLAYING);

  // Playing is a mode: starting play leaves "State" alone.
  SetValue(*m_Player, "Player Mode", TYPED_VALUE("Edit"));
  EXPECT_TRUE(m_Game->SetPlayerPlaying());
  EXPECT_EQ(TextOf(*m_Player, "Player Mode"), "Playing");
  EXPECT_EQ(m_Player->GetMovementMode(), PLAYER_MODE_PLAYING);
  EXPECT_EQ(TextOf(*m_Player, "State"), "Alive");
}

TEST_F(PlayerTest, BodySizesFollowTheirProperties)
{
  SetValue(*m_Player, "Standing Height", TYPED_VALUE(2.0f));
  SetValue(*m_Player, "Player Width", TYPED_VALUE(0.8f));
  VECTOR3 half;
  // Each size is halved: a width of 0.8 gives 0.4 along both x and z, and a height of 2.0 gives
  // 1.0 along y.
  m_Player->GetHalfExtents(half);
  EXPECT_TRUE(half == VECTOR3(0.4f, 1.0f, 0.4f));
  // Sizes that are no length are refused.
  SetValue(*m_Player, "Standing Height", TYPED_VALUE(NAN));
  SetValue(*m_Player, "Player Width", TYPED_VALUE(-1.0f));
  // Neither NAN nor the negative width reaches the body, which keeps the last good sizes.
  m_Player->GetHalfExtents(half);
  EXPECT_TRUE(half == VECTOR3(0.4f, 1.0f, 0.4f));
  VECTOR3 low, high;
  // The box is the position plus and minus the half extents. Around (-9, 1, 9) that spans x from
  // -9.4 to -8.6, y from 0 to 2 and z from 8.6 to 9.4, so the feet stand at y = 0.
  ASSERT_TRUE(m_Player->GetBoundingBox(low, high));
  EXPECT_TRUE(low == VECTOR3(-9.4f, 0.0f, 8.6f));
  EXPECT_TRUE(high == VECTOR3(-8.6f, 2.0f, 9.4f));
}

// The rows pin down the order inside a step: fullness falls first, health is judged by the new
// fullness, and strength by the new health. In the last row strength 999.9 lies above the old
// health of 999.5 but below the new 1000, and it grows. In the starving row strength equals the
// new health, both 0, and still grows to 1, so equal counts as growing.
TEST_F(PlayerTest, StatisticsFollowTheFullnessThreshold)
{
  struct CASE
  {
    float m_Fullness, m_Health, m_Strength;
    float m_Seconds;
    float m_WantFullness, m_WantHealth, m_WantStrength;
  };
  // Rates 2 (fullness), 1 (health), 1 (strength); threshold 30% of 1000.
  const CASE cases[] = {
    // Well fed: health grows, and strength follows health up.
    {1000, 800, 700, 1, 998, 801, 701},
    // Just above the threshold after this step's loss: still growing.
    {302, 500, 600, 0.5f, 301, 500.5f, 599.5f},
    // At the threshold (not above): health falls.
    {302, 500, 400, 1, 300, 499, 401},
    // Starving: health falls to 0 at most; fullness stops at 0.
    {1, 0.5f, 0, 1, 0, 0, 1},
    // Growth stops at the maxima.
    {1000, 999.5f, 999.9f, 1, 998, 1000, 1000},
  };
  for (const CASE& c : cases)
  {
    // All three values are set afresh, so a row does not depend on the results of the one before.
    SetValue(*m_Player, "Fullness Current", TYPED_VALUE(c.m_Fullness));
    SetValue(*m_Player, "Health Current", TYPED_VALUE(c.m_Health));
    SetValue(*m_Player, "Strength Current", TYPED_VALUE(c.m_Strength));
    // For the second row: 302 - 2 * 0.5 = 301 is above 300, so health gains 0.5. Strength at 600
    // is above health, so it loses 0.5 and ends at 599.5.
    m_Player->UpdateStatistics(c.m_Seconds);
    EXPECT_FLOAT_EQ(FloatOf(*m_Player, "Fullness Current"), c.m_WantFullness) << c.m_Fullness;
    EXPECT_FLOAT_EQ(FloatOf(*m_Player, "Health Current"), c.m_WantHealth) << c.m_Fullness;
    EXPECT_FLOAT_EQ(FloatOf(*m_Player, "Strength Current"), c.m_WantStrength) << c.m_Fullness;
    // Even the row that ends with health 0 leaves the player alive, because a step tests for death
    // before it lowers the values. The death shows in the following step.
    EXPECT_EQ(TextOf(*m_Player, "State"), "Alive");
  }
}

TEST_F(PlayerTest, NoHealthOrNoTimeLeftKills)
{
  // Health reaching 0 kills in the next step, which changes nothing else.
  SetValue(*m_Player, "Health Current", TYPED_VALUE(0.0f));
  m_Player->UpdateStatistics(1.0f);
  EXPECT_EQ(TextOf(*m_Player, "State"), "Dead");
  // An ordinary step of one second would have taken 2 from fullness and left 998. The full 1000
  // shows that the step stopped at the death.
  EXPECT_FLOAT_EQ(FloatOf(*m_Player, "Fullness Current"), 1000.0f);

  // A separate game, since the fixture's player is already dead. Its health stays at the default
  // 800, so only the countdown can kill here.
  OWNED<GAME> other = MakeGame();
  PLAYER& player = *other->GetPlayer();
  other->GetProperties().Find("Current Countdown")->SetValue(TYPED_VALUE(0.5f));
  player.UpdateStatistics(0.1f);
  EXPECT_EQ(TextOf(player, "State"), "Alive");
  // One second is more than the 0.5 left, so the countdown has run out when the statistics are
  // next updated.
  other->UpdateTimers(1.0f);
  player.UpdateStatistics(0.1f);
  EXPECT_EQ(TextOf(player, "State"), "Dead");

  // Health that is below 0 or no number (from a game file) is none.
  for (float health : {-3.0f, NAN})
  {
    OWNED<GAME> odd = MakeGame();
    // Plenty of time is left, so the odd health must be what kills. A plain test for "health
    // equals 0" would miss both values, and NAN would also slip past "health is 0 or less".
    odd->GetProperties().Find("Current Countdown")->SetValue(TYPED_VALUE(300.0f));
    SetValue(*odd->GetPlayer(), "Health Current", TYPED_VALUE(health));
    odd->GetPlayer()->UpdateStatistics(0.1f);
    EXPECT_EQ(TextOf(*odd->GetPlayer(), "State"), "Dead") << health;
  }

  // "Kill" from a rule does the same.
  OWNED<GAME> third = MakeGame();
  // The rule kills at once, with no statistics step in between.
  EXPECT_EQ(third->GetPlayer()->GetMethods().Invoke("Kill"), 1);
  EXPECT_EQ(TextOf(*third->GetPlayer(), "State"), "Dead");
}

TEST_F(PlayerTest, AddersAndTheirRuleMethods)
{
  METHOD_TABLE& methods = m_Player->GetMethods();
  SetValue(*m_Player, "Score", TYPED_VALUE(20));
  PROPERTY fifty("SubtractAmount", TYPED_VALUE(50));
  // 20 - 50 would be -30, but the score stops at 0. It must also stay an int, which the kind check
  // below confirms.
  EXPECT_EQ(methods.Invoke("Reduce Score By", &fifty), 1);
  EXPECT_EQ(m_Player->GetProperties().Find("Score")->GetValue().AsInt(), 0);
  EXPECT_EQ(m_Player->GetProperties().Find("Score")->GetValueKind(), VTYPE_INT);
  EXPECT_EQ(methods.Invoke("Add To Score"), 1); // the default 10
  EXPECT_EQ(m_Player->GetProperties().Find("Score")->GetValue().AsInt(), 10);

  struct CASE
  {
    const char* m_Method;
    float m_Amount;
    const char* m_Property;
    float m_Want;
  };
  // From health 800, strength 800, fullness 1000, each maximum 1000.
  const CASE cases[] = {
    {"Add To Health", 150, "Health Current", 950},        {"Add To Health", 150, "Health Current", 1000},
    {"Reduce Health By", 2000, "Health Current", 0},      {"Add To Strength", 5, "Strength Current", 805},
    {"Reduce Strength By", 5, "Strength Current", 800},   {"Add To Hunger", 400, "Fullness Current", 600},
    {"Reduce Hunger By", 1000, "Fullness Current", 1000}, {"Add To Hunger", 5000, "Fullness Current", 0},
  };
  // The rows build on each other: health goes 800, 950, then 1100 cut to 1000, then 0. Hunger is
  // the reverse of fullness, so adding 400 hunger takes fullness from 1000 to 600 and reducing
  // hunger raises it again.
  for (const CASE& c : cases)
  {
    PROPERTY amount("Amount", TYPED_VALUE(c.m_Amount));
    EXPECT_EQ(methods.Invoke(c.m_Method, &amount), 1) << c.m_Method;
    EXPECT_FLOAT_EQ(FloatOf(*m_Player, c.m_Property), c.m_Want) << c.m_Method << " " << c.m_Amount;
  }
  // An amount that is no number is refused with false.
  EXPECT_FALSE(m_Player->AddToHealth(NAN));
  EXPECT_EQ(methods.Invoke("Clear Speech List"), 1);

  // A player without its properties changes nothing and says so; a game
  // whose player never joined it has none to show.
  OWNED<GAME> unmade(new GAME());
  // The game object already holds a player before it is set up, but GetGamePlayer and
  // GetPlayerName do not report it until it has joined the game.
  EXPECT_NE(unmade->GetPlayer(), nullptr);
  EXPECT_EQ(GetGamePlayer(unmade.get()), nullptr);
  EXPECT_EQ(unmade->GetPlayerName(), "");
  // Constructed but not initialised, so it has no statistics properties. Each adder has to notice
  // this and return false, and OnKill returns 0.
  OWNED<PLAYER> bare(new PLAYER(m_Game.get()));
  EXPECT_FALSE(bare->AddToHealth(1));
  EXPECT_FALSE(bare->AddToStrength(1));
  EXPECT_FALSE(bare->AddToHunger(1));
  EXPECT_FALSE(bare->AddToScore(1));
  EXPECT_EQ(bare->OnKill(), 0);
}

TEST_F(PlayerTest, DamageCodesAndThePush)
{
  struct CASE
  {
    int m_Amount;
    int m_Code;
    float m_Health;
  };
  const CASE cases[] = {{-5, DAMAGE_HEALED, 805}, {0, DAMAGE_SURVIVED, 805}, {1, DAMAGE_HEAVY, 804},
                        {300, DAMAGE_HEAVY, 504}};
  // Health carries over from row to row. A negative amount heals, so -5 gives 805, zero changes
  // nothing, and then 1 and 300 are taken off to leave 504.
  for (const CASE& c : cases)
  {
    EXPECT_EQ(m_Player->ApplyDamage(c.m_Amount, 0), c.m_Code) << c.m_Amount;
    EXPECT_FLOAT_EQ(FloatOf(*m_Player, "Health Current"), c.m_Health) << c.m_Amount;
  }
  // Damage from the player's own position: no direction, so no push (and
  // no velocity that is not a number).
  m_Player->ClearVelocity();
  // Source and player coincide, so the difference vector has zero length. Dividing by that length
  // would put NAN into the velocity, so this case has to be caught.
  EXPECT_EQ(m_Player->ApplyDamage(10, m_Player->GetPosition()), DAMAGE_HEAVY);
  EXPECT_TRUE(m_Player->GetMoveVelocity() == VECTOR3());
  // From 2 m to the player's left: pushed right at half the amount.
  EXPECT_EQ(m_Player->ApplyDamage(10, m_Player->GetPosition() - VECTOR3(2, 0, 0)), DAMAGE_HEAVY);
  // The push is a unit direction times half the damage: 10 / 2 = 5 along x. The distance of 2 m
  // has no effect, otherwise the result would be 10.
  EXPECT_NEAR(m_Player->GetMoveVelocity().x, 5.0f, 1e-5f);
  EXPECT_NEAR(m_Player->GetMoveVelocity().y, 0.0f, 1e-5f);
  EXPECT_TRUE(m_Player->IsMoving());

  OWNED<PLAYER> bare(new PLAYER(m_Game.get()));
  // Without a health property there is nothing to subtract from, so any real damage counts as
  // destroying the player, while a negative amount is still reported as healing.
  EXPECT_EQ(bare->ApplyDamage(10, VECTOR3()), DAMAGE_DESTROYED);
  EXPECT_EQ(bare->ApplyDamage(-10, VECTOR3()), DAMAGE_HEALED);
}

TEST_F(PlayerTest, EventsAxesAndScale)
{
  SetValue(*m_Player, "Spoken", TYPED_VALUE("hello"));
  SetValue(*m_Player, "Heard", TYPED_VALUE("hi"));
  m_Player->SetShot();
  // One call clears the two texts and the "Shot" flag, so events last only until the next reset.
  m_Player->ResetEvents();
  EXPECT_EQ(TextOf(*m_Player, "Spoken"), "");
  EXPECT_EQ(TextOf(*m_Player, "Heard"), "");
  EXPECT_FALSE(m_Player->GetProperties().Find("Shot")->GetValue().AsBool());

  m_Player->SetForwardAxis(VECTOR3(1, 0, 0));
  m_Player->SetRightAxis(VECTOR3(0, 0, -1));
  m_Player->SetUpAxis(VECTOR3(NAN, 1, 0));
  // The axes are the rows of the transform: right is row 0, up row 1 and forward row 2. The up
  // axis containing NAN was refused as a whole, so row 1 is still (0, 1, 0). Turning leaves the
  // translation alone.
  const MATRIX transform = m_Player->GetTransform();
  EXPECT_TRUE(transform.GetRow(2) == VECTOR3(1, 0, 0));
  EXPECT_TRUE(transform.GetRow(0) == VECTOR3(0, 0, -1));
  EXPECT_TRUE(transform.GetRow(1) == VECTOR3(0, 1, 0));
  EXPECT_TRUE(transform.GetTranslation() == VECTOR3(-9, 1, 9));

  m_Player->SetScale(VECTOR3(2, 2, 2), 0);
  EXPECT_TRUE(m_Player->GetSize() == VECTOR3(2, 2, 2));
  EXPECT_FLOAT_EQ(FloatOf(*m_Player, "ActualScale"), 2.0f);
  // One component that is not finite rejects the whole scale, not just that component.
  m_Player->SetScale(VECTOR3(INFINITY, 1, 1), 0);
  EXPECT_TRUE(m_Player->GetSize() == VECTOR3(2, 2, 2));

  // Positions that are not numbers are refused.
  m_Player->SetPosition(VECTOR3(1, NAN, 2));
  EXPECT_TRUE(m_Player->GetPosition() == VECTOR3(-9, 1, 9));
}

TEST_F(PlayerTest, StartAttributesAreWrittenWFirstAndReadBack)
{
  // Standing elsewhere, turned a quarter round about y.
  const QUATERNION quarter(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));
  // The order matters: the new start and the turn are stored first, and then the player is sent to
  // that start, so the saved text describes a player standing there.
  m_Player->SetStartPosition(VECTOR3(3, 1.5f, -4));
  m_Player->StoreOrientation(quarter);
  m_Player->ReturnToStartPosition(true);
  m_Player->GetNameProperty()->SetValue(TYPED_VALUE("Hero"));
  SetValue(*m_Player, "Jump Force", TYPED_VALUE(9.0f));

  OBJECT_MEMORY_WRITER writer;
  ASSERT_TRUE(m_Player->Save(writer));
  const std::string text = writer.GetText();
  const float none[4] = {0, 0, 0, 0};
  float wxyz[4];
  // The turn has x = z = 0 and y = w, about 0.707. Written w first, the values stand at indices 0
  // and 2. With w last, both of those places would hold 0 and the checks below would fail.
  ASSERT_TRUE(ReadVector4Attribute(text.c_str(), "START_ORIENTATION", none, wxyz));
  EXPECT_FLOAT_EQ(wxyz[0], quarter.w);
  EXPECT_FLOAT_EQ(wxyz[2], quarter.y);
  float start[3];
  ASSERT_TRUE(ReadVector3Attribute(text.c_str(), "START_POSITION", none, start));
  EXPECT_FLOAT_EQ(start[2], -4.0f);
  // The entity's own block comes first.
  EXPECT_LT(text.find("ORIENTATION"), text.find("START_POSITION"));
  // "START_ORIENTATION" contains "ORIENTATION" too, so the search above takes the first match.
  // That match can lie before "START_POSITION" only if the entity's block wrote its own
  // orientation earlier.
  EXPECT_LT(text.find("START_POSITION"), text.find("START_ORIENTATION"));

  // A bare game, so everything checked on its player has to come from the text or from Load
  // itself.
  OWNED<GAME> other(new GAME());
  PLAYER& read = *other->GetPlayer();
  ASSERT_TRUE(read.Load(text.c_str()));
  EXPECT_STREQ(read.GetName(), "Hero");
  EXPECT_FLOAT_EQ(FloatOf(read, "Jump Force"), 9.0f);
  EXPECT_TRUE(read.GetStartPosition() == VECTOR3(3, 1.5f, -4));
  EXPECT_TRUE(read.GetPosition() == VECTOR3(3, 1.5f, -4));
  EXPECT_FLOAT_EQ(read.GetOrientation().w, quarter.w);
  EXPECT_FLOAT_EQ(read.GetOrientation().y, quarter.y);
  // A quarter turn about y: forward is along x.
  const VECTOR3 forward = read.GetTransform().GetRow(2);
  // Only the axis matters here, not the sign, hence the absolute value.
  EXPECT_NEAR(std::fabs(forward.x), 1.0f, 1e-5f);
  EXPECT_NEAR(forward.z, 0.0f, 1e-5f);
  OBJECT_MEMORY_WRITER again;
  ASSERT_TRUE(read.Save(again));
  // Saving what was read must give the same text character for character, so nothing is lost or
  // reordered on the way through.
  EXPECT_EQ(again.GetText(), text);

  // Missing or broken start attributes: the default start, the current turn.
  OWNED<GAME> third(new GAME());
  std::string broken = text;
  // The 14 is the length of "START_POSITION". With the name changed, the reader cannot find the
  // attribute and must fall back to its default.
  broken.replace(broken.find("START_POSITION"), 14, "START_ELSEWHERE");
  // The 19 is the length of "START_ORIENTATION >", so the index points at the first character of
  // the value, and the next line replaces everything up to the closing tag.
  const size_t at = broken.find("START_ORIENTATION >") + 19;
  broken.replace(at, broken.find("</ATTR>", at) - at, "0, 0, 0, 0");
  ASSERT_TRUE(third->GetPlayer()->Load(broken.c_str()));
  EXPECT_TRUE(third->GetPlayer()->GetStartPosition() == VECTOR3(-9, 1, 9));
  // A quaternion of four zeros has no length to normalise by. A finite w shows that it was not
  // divided by zero and taken over.
  EXPECT_TRUE(std::isfinite(third->GetPlayer()->GetOrientation().w));
}

TEST_F(PlayerTest, ReadingTheBlockAgainRegistersTheRulesOnce)
{
  const int count = m_Player->GetMethods().GetCount();
  SetValue(*m_Player, "Health Current", TYPED_VALUE(10.0f));
  SetValue(*m_Player, "Health Start", TYPED_VALUE(500.0f));
  // Initialise runs again (as it does when a block is read): the current
  // values start again and no method is registered twice.
  ASSERT_TRUE(m_Player->Initialise());
  // The repeated Initialise took "Health Current" from the changed "Health Start", 500 rather than
  // 10. The kind list and the choices of "State" must not grow either.
  EXPECT_EQ(m_Player->GetMethods().GetCount(), count);
  EXPECT_FLOAT_EQ(FloatOf(*m_Player, "Health Current"), 500.0f);
  EXPECT_EQ(m_Game->GetKindList(KIND_PLAYER)->GetCount(), 1);
  EXPECT_EQ(m_Player->GetProperties().Find("State")->GetChoiceCount(), 2);
}

// ---- in the world ----

namespace
{
class PlayerWorldTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_World.IsReady());
    m_Player = m_World.Game().GetPlayer();
    ASSERT_NE(m_Player, nullptr);
    m_World.Game().GetProperties().Find("Current Countdown")->SetValue(TYPED_VALUE(300.0f));
  }

  // Comes before the world for the same reason as in the other fixture: it is destroyed after it.
  BOX_RECORDER m_Boxes;
  STEERING_TEST_WORLD m_World;
  PLAYER* m_Player = nullptr;
};
} // namespace

TEST_F(PlayerWorldTest, TheOctreeHoldsThePlayerWhileItIsInTheWorld)
{
  WORLD* world = m_World.World();
  ASSERT_TRUE(m_Player->AddToWorld());
  ASSERT_NE(m_Player->m_Link, nullptr);
  // The link records where the player is filed, here the world's own entry grid. It is null while
  // the player is outside the world.
  EXPECT_EQ(m_Player->m_Link->m_Grid, &world->m_EntryGrid);
  // A second add files it once only.
  ASSERT_TRUE(m_Player->AddToWorld());

  m_Player->SetPosition(VECTOR3(4, 1, -3));
  // Moving refiles the player at once, with no game step needed. Otherwise a search near the new
  // place would miss it.
  EXPECT_TRUE(m_Player->m_Link->m_FiledPosition == VECTOR3(4, 1, -3));
  EXPECT_FLOAT_EQ(m_Player->GetProperties().Find("Position X")->GetValue().AsFloat(), 4.0f);
  POINTER_ARRAY<GAME_OBJECT> found;
  m_World.Game().FindObjectsInSphere(VECTOR3(4, 1, -3), 1.0f, found, nullptr, false);
  EXPECT_GE(found.IndexOf(m_Player), 0);

  ASSERT_TRUE(m_Player->RemoveFromWorld());
  EXPECT_EQ(m_Player->m_Link, nullptr);
  // Emptied first, so a hit left over from the earlier search cannot be mistaken for a new one.
  found.Clear();
  m_World.Game().FindObjectsInSphere(VECTOR3(4, 1, -3), 1.0f, found, nullptr, false);
  EXPECT_LT(found.IndexOf(m_Player), 0);
}

TEST_F(PlayerWorldTest, DamageFlashesTheScreen)
{
  WORLD* world = m_World.World();
  // Reset first, so the 1000 found afterwards can only come from this hit.
  world->m_FlashDuration = 0;
  m_Player->ApplyDamage(5, VECTOR3());
  EXPECT_EQ(world->m_FlashColour, 0x800000FFu);
  EXPECT_EQ(world->m_FlashDuration, 1000u);
}

TEST_F(PlayerWorldTest, TheCameraFollowsThePlayersEyes)
{
  GAME& game = m_World.Game();
  // Loading the world put the view where the player starts.
  CAMERA_NODE& camera = m_World.GameWorld().GetView(0).m_Camera;
  EXPECT_TRUE(camera.m_Position == m_Player->GetEyePosition());

  m_Player->SetPosition(VECTOR3(5, 2, -5));
  MATRIX turned;
  turned.SetRotationY(0.5f);
  m_Player->SetOrientation(turned);
  SetValue(*m_Player, "Standing Height", TYPED_VALUE(1.9f));
  // A step of zero seconds lets no time pass, yet the camera must still take over the player's new
  // place, turn and height.
  ASSERT_TRUE(game.Update(0.0f));
  // Half of the new 1.9 height is 0.95, less 0.1 for the forehead, so the eyes are 0.85 above the
  // middle of the body, at y = 2.85.
  const VECTOR3 eye = m_Player->GetPosition() + VECTOR3(0, 0.95f - 0.1f, 0);
  EXPECT_NEAR(camera.m_Position.x, eye.x, 1e-5f);
  EXPECT_NEAR(camera.m_Position.y, eye.y, 1e-5f);
  EXPECT_NEAR(camera.m_Position.z, eye.z, 1e-5f);
  for (int row = 0; row < 3; ++row)
  {
    const VECTOR3 want = m_Player->GetTransformState().m_Rotation.GetRow(row);
    const VECTOR3 got = camera.m_Rotation.GetRow(row);
    EXPECT_NEAR((got - want).Length(), 0.0f, 1e-6f) << row;
  }
}

namespace
{
// An element that says it is a text box.
class TYPING_BOX : public INTERFACE_ELEMENT
{
public:
  // The text box flag is what the key test needs. Drawing is only a stub so that the class can be
  // instantiated.
  TYPING_BOX() { m_Flags = ELEMENT_TEXTBOX | ELEMENT_VISIBLE; }
  int Draw(void*, int, int, int) override { return 1; }
};
} // namespace

TEST_F(PlayerWorldTest, KeysAreReadWhilePlayingAndNotWhileTyping)
{
  GAME& game = m_World.Game();
  // No application: the player reads keys once the world is there.
  EXPECT_TRUE(game.ShouldPlayerReadKeys());
  // This game has no world loaded, which is enough to keep the player from reading keys.
  OWNED<GAME> unloaded = MakeGame();
  EXPECT_FALSE(unloaded->ShouldPlayerReadKeys());

  // From here on an application exists, so its interface has a say: another interaction mode takes
  // the keys away and INTERACTION_NONE gives them back.
  APP app;
  INTERFACE_2D& ui = app.GetInterface();
  ASSERT_EQ(ui.SetInteractionMode(INTERACTION_ZOOM), 1);
  EXPECT_FALSE(game.ShouldPlayerReadKeys());
  ASSERT_EQ(ui.SetInteractionMode(INTERACTION_NONE), 1);
  EXPECT_TRUE(game.ShouldPlayerReadKeys());
  TYPING_BOX box;
  // The focus is a global pointer to a local object. It has to be cleared before the box goes out
  // of scope, or later code would follow a dangling pointer.
  g_InterfaceRoles.m_Focused = &box;
  EXPECT_FALSE(game.ShouldPlayerReadKeys());
  // While playing the keys are the player's whatever has the focus.
  ASSERT_EQ(ui.SetInteractionMode(INTERACTION_PLAYING), 1);
  EXPECT_TRUE(game.ShouldPlayerReadKeys());
  g_InterfaceRoles.m_Focused = nullptr;
  ui.SetInteractionMode(INTERACTION_NONE);
}

namespace
{
// An application whose current game the test sets.
class F11_APP : public APP
{
public:
  // Gives up the reference while this class is still whole, so the base destructor finds no
  // current game.
  ~F11_APP() override { SetGame(nullptr); }
  // Holds one counted reference to the current game. The old game is released before the new one
  // is taken, so the caller must hold its own reference when passing the same game again. Null
  // simply lets go.
  void SetGame(GAME* game)
  {
    if (m_CurrentGame)
      m_CurrentGame->Release();
    m_CurrentGame = game;
    if (game)
      game->AddRef();
  }
};
} // namespace

TEST_F(PlayerTest, F11StepsTheMovementModeOnTheGamePage)
{
  F11_APP app;
  // A maker's key: nothing without development mode.
  app.SetGame(m_Game.get());
  // Starts from a known mode, so an unwanted step would be visible as a different word.
  m_Player->SetMovementMode(PLAYER_MODE_PLAYING);
  app.GetInterface().SetPage(INTERFACE_PAGE_GAME);
  app.OnMessage(WM_KEYDOWN, VK_F11, 0);
  EXPECT_EQ(m_Player->GetMovementMode(), PLAYER_MODE_PLAYING);
  app.SetGame(nullptr);
  ASSERT_TRUE(app.GetOptions().SetDefaults());
  // Set after the defaults, which would otherwise overwrite it. The key works from here on.
  app.GetOptions().SetOption(APP_OPTIONS::OPTION_DEVMODE, TYPED_VALUE(true));
  // No game: nothing to step.
  app.OnMessage(WM_KEYDOWN, VK_F11, 0);
  app.SetGame(m_Game.get());
  m_Player->SetMovementMode(PLAYER_MODE_PLAYING);
  // Only on the game page.
  app.GetInterface().SetPage(INTERFACE_PAGE_START);
  app.OnMessage(WM_KEYDOWN, VK_F11, 0);
  EXPECT_EQ(m_Player->GetMovementMode(), PLAYER_MODE_PLAYING);
  app.GetInterface().SetPage(INTERFACE_PAGE_GAME);
  ASSERT_EQ(app.GetInterface().GetPage(), INTERFACE_PAGE_GAME);
  const uint32_t steps[] = {PLAYER_MODE_EDIT, PLAYER_MODE_FREEVIEW, PLAYER_MODE_FREEPLAY, PLAYER_MODE_PLAYING};
  // Starting from Playing, each key press moves one place along the list, and the fourth brings
  // the mode back to Playing.
  for (uint32_t want : steps)
  {
    app.OnMessage(WM_KEYDOWN, VK_F11, 0);
    EXPECT_EQ(m_Player->GetMovementMode(), want);
  }
  // Any other word (aiming added) starts the cycle again.
  m_Player->SetMovementMode(PLAYER_MODE_EDIT | PLAYER_MODE_AIMING);
  app.OnMessage(WM_KEYDOWN, VK_F11, 0);
  // Plain Edit would have stepped to Freeview. With the aiming bit the word matches no entry in
  // the cycle, so it goes to Playing and the bit is dropped.
  EXPECT_EQ(m_Player->GetMovementMode(), PLAYER_MODE_PLAYING);
  app.SetGame(nullptr);
}
