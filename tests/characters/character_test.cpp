// The character object: the sample guide made from parts and from a ready
// object file, each failure's message and the half-built character it leaves,
// the part-name suffixes, rule methods, activities with weapons disabled, the
// recoil lock, "Max Speed" and the head controller switch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "characters/anim_basic_nodes.h"
#include "characters/body_adjust_nodes.h"
#include "characters/clip_node.h"
#include "characters/cycle_node.h"
#include "characters/random_node.h"
#include "characters/viseme_node.h"
#include "characters/head_control_node.h"
#include "core/method_table.h"
#include "core/object_memory_writer.h"
#include "objects/vehicle_controller.h"
#include "scene/scene_node.h"
#include "tests/characters/character_test_support.h"

namespace
{
std::string TextOf(GAME_OBJECT* object, const char* name)
{
  PROPERTY* property = object->GetProperties().Find(name);
  return property ? property->GetValue().AsText() : std::string("<none>");
}

// Either pointer may be null and the answer is then false, so callers can pass whatever the
// getters return without checking it first.
bool HasChild(ANIM_NODE* parent, const ANIM_NODE* child)
{
  return parent && child && parent->IndexOfChild(child) >= 0;
}

// A few frames in the world, a save, and out again: what every character,
// however far it got, must survive.
void ExerciseInWorld(CHARACTER* guide)
{
  guide->SetPosition(VECTOR3(-5.0f, 0.0f, -5.0f));
  guide->AddToWorld();
  // Five steps of 0.05 come to a quarter of a second. Events are reset after each step, so none of
  // them carry over into the next one.
  for (int i = 0; i < 5; ++i)
  {
    guide->Update(0.05f);
    guide->ResetEvents();
  }
  // The shot comes just before the save, so a guide whose recoil clip loaded is written out with
  // his recoil only one 0.05 step old.
  guide->SetShot();
  guide->Update(0.05f);
  OBJECT_MEMORY_WRITER writer;
  writer.BeginObject(GetKindTag(KIND_CHARACTER));
  EXPECT_TRUE(guide->Save(writer));
  writer.EndObject();
  // Only the presence of the section is checked, because a half-built character need not write the
  // same properties as a complete one.
  EXPECT_NE(writer.GetText().find("PROPERTIES"), std::string::npos);
  // The result of AddToWorld is not tested above, so a character that never got in is not taken
  // out either.
  if (guide->IsInWorld())
    guide->RemoveFromWorld();
}

// Every property the character reacts to changes once.
void ChangeWatchedProperties(CHARACTER* guide)
{
  // The order matters for the switch: "Use Head Controller" goes off early and on again at the
  // end, so both directions run, with the walk, idle and head changes made while it is off. The
  // names used here replace deliberately bad ones such as "Nobody" in the failure rows.
  const std::pair<const char*, TYPED_VALUE> changes[] = {
      {"Max Speed", TYPED_VALUE(3.0f)},          {"Current Activity", TYPED_VALUE("Goto")},
      {"Use Head Controller", TYPED_VALUE(false)}, {"Walk Warping", TYPED_VALUE(false)},
      {"Walk Style", TYPED_VALUE("Guide")},       {"Idle Animation", TYPED_VALUE("Idle_Guide")},
      {"Head", TYPED_VALUE("guide")},             {"Use Head Controller", TYPED_VALUE(true)}};
  // A property the guide does not have is passed over, so the same list serves guides whose
  // settings left one out.
  for (const auto& [name, value] : changes)
    if (PROPERTY* property = guide->GetProperties().Find(name))
      property->SetValue(value);
}
} // namespace

TEST(Character, TheSampleGuideIsBuiltFromHisParts)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  // Starts as the opposite of what is expected, so the check below cannot pass merely because the
  // flag was never written.
  bool initialised = false;
  // Weapons are numbered process-wide, so the count is compared with what
  // came before this character.
  const int weaponsBefore = CHARACTER::GetWeaponCount();
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game(), {}, &initialised));
  ASSERT_TRUE(guide);
  EXPECT_TRUE(initialised);
  // The streamed text is evaluated only when the expectation fails, so front() is not called on
  // the empty list of a passing run.
  EXPECT_TRUE(session.Boxes().m_Texts.empty()) << session.Boxes().m_Texts.front();

  ASSERT_NE(guide->GetModel(), nullptr);
  EXPECT_NE(guide->GetHeadBone(), nullptr);
  EXPECT_STREQ(guide->GetHeadBone()->GetName(), "Head");
  EXPECT_EQ(TextOf(guide.get(), "Resistance"), "50");
  EXPECT_EQ(TextOf(guide.get(), "Current Activity"), "Idle");
  const PROPERTY* current = guide->GetProperties().Find("Current Activity");
  ASSERT_NE(current, nullptr);
  // Asserted rather than expected, because the indexed reads of choices 1 and 7 below rely on
  // there being eight.
  ASSERT_EQ(current->GetChoiceCount(), 8);
  EXPECT_STREQ(current->GetChoice(1)->GetText(), "Seek and Destroy");
  EXPECT_STREQ(current->GetChoice(7)->GetText(), "Conversation");
  for (const char* name : {"Spoken", "Heard"})
  {
    const PROPERTY* event = guide->GetProperties().Find(name);
    ASSERT_NE(event, nullptr) << name;
    EXPECT_TRUE(event->HasFlag(PROPERTY::READONLY) && event->HasFlag(PROPERTY::HIDDEN)) << name;
  }

  // The five roots and what initialisation hangs under them.
  for (int i = 0; i < CHARACTER_ROOT_COUNT; ++i)
    ASSERT_NE(guide->GetRoot(i), nullptr) << i;
  EXPECT_TRUE(HasChild(guide->GetRoot(CHARACTER_ROOT_IDLE), guide->GetIdleNode()));
  // The actions root exists but starts empty, unlike the idle, upper and face roots, which
  // initialisation fills.
  EXPECT_EQ(guide->GetRoot(CHARACTER_ROOT_ACTIONS)->GetChildCount(), 0);
  EXPECT_TRUE(HasChild(guide->GetRoot(CHARACTER_ROOT_UPPER), guide->GetHeadControl()));
  ASSERT_NE(guide->GetUpperBodyAdjust(), nullptr);
  EXPECT_TRUE(HasChild(guide->GetRoot(CHARACTER_ROOT_UPPER), guide->GetUpperBodyAdjust()));
  // The adjust node hangs in the tree from the start but stays inactive, so being attached and
  // being active are separate states.
  EXPECT_FALSE(guide->GetUpperBodyAdjust()->IsActive());
  EXPECT_TRUE(HasChild(guide->GetRoot(CHARACTER_ROOT_FACE), guide->GetVisemeNode()));
  EXPECT_TRUE(HasChild(guide->GetRoot(CHARACTER_ROOT_FACE), guide->GetBlinkChooser()));
  EXPECT_EQ(guide->GetTurnNodes().GetCount(), CHARACTER_TURN_COUNT);
  EXPECT_NE(guide->GetVehicleController(), nullptr);
  EXPECT_NE(guide->FindController(CONTROLLER_HAIRSTYLE), nullptr);
  // The sample disables weapons: no weapon, and no weapon was numbered.
  EXPECT_EQ(guide->GetWeapon(), nullptr);
  EXPECT_EQ(CHARACTER::GetWeaponCount(), weaponsBefore);
  // A character carries without limits.
  ASSERT_NE(guide->GetInventory(), nullptr);
  EXPECT_EQ(guide->GetInventory()->GetOwner(), guide.get());
  EXPECT_EQ(guide->GetInventory()->GetLimitCount(), 0);
  EXPECT_EQ(guide->GetInventory()->GetCountLimit(), nullptr);
}

// The ready object file replaces the separate body parts, but "Head" still has a job: the blink
// and viseme clip names are taken from the file it names.
TEST(Character, TheSampleGuideIsLoadedFromHisReadyObjectFile)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  bool initialised = false;
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game(), {}, &initialised, TEST_GUIDE_WHOLE_ENTRY));
  ASSERT_TRUE(guide);
  EXPECT_TRUE(initialised);
  EXPECT_TRUE(session.Boxes().m_Texts.empty()) << session.Boxes().m_Texts.front();
  ASSERT_NE(guide->GetModel(), nullptr);
  EXPECT_NE(FindNodeByName(guide->GetModel(), "Head"), nullptr);
  // The face still comes from the head file "Head" names.
  EXPECT_EQ(guide->GetHeadObjectName(), SAMPLE_GUIDE_HEAD_OBJECT);
  EXPECT_EQ(guide->GetBlinkName(), SAMPLE_BLINK_CLIP_NAME);
  // 21 serves as an index into both the guide's names and the sample's table, so the two must keep
  // the same order.
  EXPECT_EQ(guide->GetVisemeName(21), SAMPLE_VISEME_CLIP_NAMES[21]);
  EXPECT_NE(guide->GetIdleNode(), nullptr);
  EXPECT_NE(guide->GetHeadControl(), nullptr);

  STEERING_TEST_WORLD& world = session.World();
  // A second guide is made in the steering world's game so that he can be placed and updated
  // there. The first one is only inspected.
  OWNED<CHARACTER> placed(MakeTestGuide(&world.Game(), {}, &initialised, TEST_GUIDE_WHOLE_ENTRY, "Placed"));
  ASSERT_TRUE(initialised);
  ExerciseInWorld(placed.get());
}

// Each row spoils one thing, then checks the flag, the messages and that the character can still
// be updated, saved and changed. Wherever construction stopped, the object returned must be usable
// and destructible.
TEST(Character, EachFailureSaysItsOwnMessageAndLeavesASoundCharacter)
{
  struct FAILURE
  {
    const char* m_Entry;
    GUIDE_SETTINGS m_Settings;
    // Each of these must have been shown. An entry may be just a fragment of the full text, such
    // as "idle animation", and the first one also labels the trace.
    std::vector<std::string> m_Messages;
    bool m_Initialised; // animation failures do not stop initialisation
  };
  const std::string missing = MISSING_PROPERTY_MESSAGE;
  // A setting of nullopt expects the missing-property message, while a bad value expects the
  // message of the step that used it. An animation row with nullopt expects both. The first seven
  // rows stop initialisation, the next seven are animation failures that let it finish, and the
  // last three fail on a ready object file.
  const std::vector<FAILURE> failures = {
      {TEST_GUIDE_ENTRY, {{"Head", std::nullopt}}, {missing}, false},
      {TEST_GUIDE_ENTRY, {{"Legs Object", std::nullopt}}, {missing}, false},
      {TEST_GUIDE_ENTRY, {{"Torso Object", "nobody"}}, {"Failed to build character object"}, false},
      {TEST_GUIDE_ENTRY, {{"Head", "nobody"}}, {"Failed to build character object"}, false},
      {TEST_GUIDE_ENTRY, {{"Unscaled Height", std::nullopt}}, {missing}, false},
      {TEST_GUIDE_ENTRY, {{"Unscaled Radius", std::nullopt}}, {missing}, false},
      {TEST_GUIDE_ENTRY, {{"Use Head Controller", std::nullopt}}, {missing}, false},
      {TEST_GUIDE_ENTRY,
       {{"Idle Animation", "Nobody"}},
       {"Failed to initialise character's idle animation"},
       true},
      {TEST_GUIDE_ENTRY, {{"Idle Animation", std::nullopt}}, {missing, "idle animation"}, true},
      {TEST_GUIDE_ENTRY,
       {{"Recoil Animation", "NobodyRecoil"}},
       {"Failed to initialise character's Recoil animation"},
       true},
      {TEST_GUIDE_ENTRY,
       {{"Walk Style", "Nobody"}},
       {"Failed to initialise character's locomotion animation"},
       true},
      {TEST_GUIDE_ENTRY, {{"Max Speed", std::nullopt}}, {missing, "locomotion animation"}, true},
      {TEST_GUIDE_ENTRY,
       {{"Turn Animation 3", "NobodyTurns"}},
       {"Unable to load turn animation - NobodyTurns\n", "Failed to initialise character's turning animations"},
       true},
      {TEST_GUIDE_ENTRY, {{"Turn Animation 6", std::nullopt}}, {missing, "turning animations"}, true},
      {TEST_GUIDE_WHOLE_ENTRY, {{"Head", "nobody"}}, {"Failed to parse nobody.head file"}, false},
      // A name past the limit is refused, not cut down to another file.
      {TEST_GUIDE_WHOLE_ENTRY, {{"Head", std::string(CHARACTER_NAME_LIMIT, 'g')}}, {"Failed to parse ggg"}, false},
      {"test_guide_lost.character", {}, {"Failed to load character object \"lost_guide.obj\""}, false},
  };
  for (const FAILURE& failure : failures)
  {
    // The last row has no settings, so front() is called only after the empty check.
    SCOPED_TRACE(failure.m_Messages.front() + " from " + failure.m_Entry + " with " +
                 (failure.m_Settings.empty() ? std::string() : failure.m_Settings.front().m_Key));
    // A new session for each row keeps its message boxes apart, so a message from an earlier row
    // cannot satisfy a later one. The entry for the lost object is written each time, though only
    // the last row loads it.
    CHARACTER_TEST_SESSION session([](const std::filesystem::path& data) {
      return WriteTestCharacterEntry(data, "test_guide_lost.character",
                                     {{"Name", "Lost"}, {"Object", "lost_guide.obj"}});
    });
    ASSERT_TRUE(session.IsReady());
    STEERING_TEST_WORLD& world = session.World();
    // Preset to the opposite of the expected result. The row without "Head" expects false and so
    // starts from true, which makes an untouched flag fail the check.
    bool initialised = !failure.m_Initialised;
    // Declared after the session, so the guide is destroyed before the session whose world he was
    // made in.
    OWNED<CHARACTER> guide(MakeTestGuide(&world.Game(), failure.m_Settings, &initialised, failure.m_Entry));
    ASSERT_TRUE(guide);
    EXPECT_EQ(initialised, failure.m_Initialised);
    for (const std::string& message : failure.m_Messages)
      EXPECT_TRUE(session.Boxes().Said(message)) << message;
    ExerciseInWorld(guide.get());
    // What it watches still changes safely, however little was built.
    ChangeWatchedProperties(guide.get());
    // The second round runs on what the property changes left behind, for example a walk style of
    // "Guide" where the row had asked for "Nobody".
    ExerciseInWorld(guide.get());
  }
}

// Two early stops in one session: first a character whose text names no palette entry, then a
// guide who is allowed weapons in a dataset without the pickup they need.
TEST(Character, WithoutItsPaletteEntryOrWithWeaponsTheCharacterStopsEarly)
{
  // The sample's dataset without its ray gun.
  CHARACTER_TEST_SESSION session([](const std::filesystem::path& data) {
    // remove returns false when the file was not there, so the callback also reports a sample that
    // had no ray gun to begin with.
    return std::filesystem::remove(data / GetPaletteKindFolder(PALETTE_PICKUP) / "RayGun.pickup");
  });
  ASSERT_TRUE(session.IsReady());
  {
    // The inner scope destroys this character before weapons are switched on for the game that
    // both characters share.
    OWNED<CHARACTER> nobody(new CHARACTER(session.Game()));
    EXPECT_FALSE(nobody->Load("<OBJECT: PROPERTIES ></OBJECT>"));
    EXPECT_TRUE(session.Boxes().Said("Object's palette entry could not be found"));
    // A character whose Load failed has to tolerate an update as well.
    nobody->Update(0.1f);
  }
  // Weapons allowed: the dataset has no ray gun.
  GAME* armed = session.Game();
  CHARACTER_TEST_SESSION::SetWeaponsDisabled(armed, false);
  ASSERT_FALSE(armed->AreWeaponsDisabled());
  bool initialised = true;
  const int weaponsBefore = CHARACTER::GetWeaponCount();
  OWNED<CHARACTER> guide(MakeTestGuide(armed, {}, &initialised));
  EXPECT_FALSE(initialised);
  EXPECT_TRUE(session.Boxes().Said("Failed to get character's weapon index from dataset"));
  EXPECT_EQ(guide->GetWeapon(), nullptr);
  // The failure comes before a weapon is numbered, so the process-wide count stays where it was.
  EXPECT_EQ(CHARACTER::GetWeaponCount(), weaponsBefore);
}

TEST(Character, WithARayGunEntryTheWeaponStillCannotBeMadeYet)
{
  CHARACTER_TEST_SESSION session([](const std::filesystem::path& data) {
    // Binary mode keeps the carriage returns exactly as written on any platform.
    std::ofstream out(data / GetPaletteKindFolder(PALETTE_PICKUP) / "RayGun.pickup", std::ios::binary);
    out << "Name=Ray Gun\r\nObject=metresphere.obj\r\n";
    return bool(out);
  });
  ASSERT_TRUE(session.IsReady());
  ASSERT_NE(session.Dataset().FindPaletteEntry("RayGun.pickup"), nullptr);
  bool initialised = true;
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game(false), {}, &initialised));
  EXPECT_FALSE(initialised);
  // With the entry present the lookup succeeds, so the failure moves one step on, from finding the
  // weapon's index to initialising the weapon. Both expectations are needed to tell the two stages
  // apart.
  EXPECT_FALSE(session.Boxes().Said("weapon index"));
  EXPECT_TRUE(session.Boxes().Said("Failed to initialise character's weapon"));
  EXPECT_EQ(guide->GetWeapon(), nullptr);
}

TEST(Character, PartNamesLoseOnlyARealSuffix)
{
  struct CASE
  {
    const char* m_Key;
    const char* m_Given;
    // The text the property itself holds after loading: the shortened name is written back, not
    // just used to find the file.
    const char* m_Kept;
    bool m_Builds;
  };
  // The suffix is matched without regard to case and only at the very end: "guide_Torso.OBJ"
  // becomes "guide", while "guide_torso.objects" stays as given and then names nothing that can be
  // built.
  const CASE cases[] = {
      {"Head", "guide.head", "guide", true},
      {"Head", "guide.HEAD", "guide", true},
      {"Torso Object", "guide_torso.obj", "guide", true},
      {"Torso Object", "guide_Torso.OBJ", "guide", true},
      {"Legs Object", "guide_legs.obj", "guide", true},
      {"Legs Object", "guide_LEGS.obj", "guide", true},
      // Only one suffix goes, and text that merely contains one stays whole.
      {"Head", "guide.head.head", "guide.head", true},
      {"Head", "guide.headless", "guide.headless", false},
      {"Torso Object", "guide_torso.objects", "guide_torso.objects", false},
      {"Legs Object", "x_legs.obj_guide", "x_legs.obj_guide", false},
      {"Head", ".head", "", false},
  };
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(std::string(c.m_Key) + " = " + c.m_Given);
    // Again preset to the opposite of the expected result, so a flag left alone shows up as a
    // failure.
    bool initialised = !c.m_Builds;
    OWNED<CHARACTER> guide(MakeTestGuide(session.Game(), {{c.m_Key, c.m_Given}}, &initialised));
    ASSERT_TRUE(guide);
    EXPECT_EQ(TextOf(guide.get(), c.m_Key), c.m_Kept);
    EXPECT_EQ(initialised, c.m_Builds);
  }
}

TEST(Character, RuleMethodsAreRegisteredInOrderWithTheHiddenOnesMarked)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game()));
  METHOD_TABLE& table = guide->GetMethodTable();
  // Each method name is paired with whether it must be hidden. The order of the pairs is the
  // registration order being tested.
  const std::pair<const char*, bool> expected[] = {{"Say", false},          {"Turn to", true},
                                                   {"Stop", false},         {"Stop Talking", false},
                                                   {"TemporaryStop", true}, {"Start", true}};
  // The character's own in this order (controllers may add theirs between),
  // then the common ones.
  const auto indexOf = [&table](const char* name) {
    for (int i = 0; i < table.GetCount(); ++i)
      if (std::string(table.GetAt(i)->GetName()) == name)
        return i;
    return -1;
  };
  // Starting at -1 makes one comparison cover both order and presence: a missing "Say" gives -1,
  // which is not greater than -1, and the assertion fails.
  int previous = -1;
  for (const auto& [name, hidden] : expected)
  {
    const int index = indexOf(name);
    ASSERT_GT(index, previous) << name;
    EXPECT_EQ(table.GetAt(index)->IsHidden(), hidden) << name;
    previous = index;
  }
  // By now previous is the index of "Start", the last of the character's own methods, so the
  // common ones must come after that.
  EXPECT_GT(indexOf("Teleport To"), previous);
  // Empty "Turn to" is refused; "Stop" and "Start" drive the vehicle's brake.
  PROPERTY empty("Entity Name", TYPED_VALUE(""));
  // Called directly with a property built by hand. The refusal is the return value 0, where the
  // successful calls below give 1.
  EXPECT_EQ(guide->OnTurnTo(&empty), 0);
  VEHICLE_CONTROLLER* vehicle = guide->GetVehicleController();
  ASSERT_NE(vehicle, nullptr);
  // "TemporaryStop" sets the brake and "Start" releases it. Both are invoked by name through the
  // table, so the binding of name to method is tested along with the effect.
  EXPECT_EQ(table.Invoke("TemporaryStop"), 1);
  EXPECT_TRUE(vehicle->IsBraking());
  EXPECT_EQ(table.Invoke("Start"), 1);
  EXPECT_FALSE(vehicle->IsBraking());
  // "Stop" makes Idle current.
  EXPECT_EQ(table.Invoke("Stop"), 1);
  EXPECT_EQ(guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
}

TEST(Character, CurrentActivityIsComparedExactlyAndWeaponActivitiesAreSkipped)
{
  // Plain activities for every number, so the skips show.
  class PLAIN_ACTIVITY : public CHARACTER_ACTIVITY
  {
  public:
    using CHARACTER_ACTIVITY::CHARACTER_ACTIVITY;
    bool Initialise() override
    {
      // The name comes from the activity's own, as in "Idle Target", which is the property read
      // back at the end of this test.
      SetTargetProperty(GetOwner()->GetProperties().AddDefault(
          (std::string(GetActivityName(GetNumber())) + " Target").c_str(), TYPED_VALUE(""), PROPERTY::HIDDEN));
      // The base class runs last, when the target property is already set.
      return CHARACTER_ACTIVITY::Initialise();
    }
  };
  class PLAIN_BEHAVIOUR : public CHARACTER_BEHAVIOUR
  {
  public:
    using CHARACTER_BEHAVIOUR::CHARACTER_BEHAVIOUR;
  };
  // Declared before the session and the guide, so it outlives both, and in place before the guide
  // is made, since his activities and behaviours come from these two functions.
  TEST_FRAMEWORK_MAKERS makers(
      [](CHARACTER* owner, int type) { return std::make_unique<PLAIN_BEHAVIOUR>(owner, type); },
      [](CHARACTER* owner, int number) { return std::make_unique<PLAIN_ACTIVITY>(owner, number); });
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game()));
  EXPECT_EQ(guide->GetWeapon(), nullptr);
  // Two truth values are compared, so the line demands both halves: numbers 1 and 2 must be
  // absent, and each other number must be present.
  for (int number = 0; number < CHARACTER_ACTIVITY_COUNT; ++number)
    EXPECT_EQ(guide->GetActivity(number) == nullptr, number == 1 || number == 2) << number;
  for (int type = 0; type < CHARACTER_BEHAVIOUR_COUNT; ++type)
    EXPECT_EQ(guide->GetBehaviour(type) == nullptr, type == 1 || type == 2) << type;
  // A skipped behaviour must leave no properties behind either. "Watching Active" below is the
  // counter-check that the other behaviours do add theirs.
  for (const char* name : {"Gun Drawn Active", "Gun Drawn Target", "Shooting Active", "Shooting Target"})
    EXPECT_EQ(guide->GetProperties().Find(name), nullptr) << name;
  EXPECT_NE(guide->GetProperties().Find("Watching Active"), nullptr);
  EXPECT_EQ(guide->IsGunDrawn(), 0);
  ASSERT_TRUE(guide->GetActivity(0)->IsRunning());

  PROPERTY* current = guide->GetProperties().Find("Current Activity");
  // Three kinds of text are ignored: activities skipped because weapons are disabled, names in the
  // wrong case, and an unknown name. "GOTO" does nothing here, while "Goto" takes effect just
  // below.
  for (const char* ignored : {"Seek and Destroy", "Turn and Shoot", "idle", "GOTO", "Nothing"})
  {
    current->SetValue(TYPED_VALUE(ignored));
    EXPECT_EQ(guide->GetCurrentActivityNumber(), 0) << ignored;
    EXPECT_TRUE(guide->GetActivity(0)->IsRunning()) << ignored;
  }
  current->SetValue(TYPED_VALUE("Goto"));
  EXPECT_EQ(guide->GetCurrentActivityNumber(), 3);
  // A switch moves the old number into the previous one, stops the old activity and starts the new
  // one: 0 becomes previous and 3 current.
  EXPECT_EQ(guide->GetPreviousActivityNumber(), 0);
  EXPECT_FALSE(guide->GetActivity(0)->IsRunning());
  EXPECT_TRUE(guide->GetActivity(3)->IsRunning());
  // "Stop" goes back to Idle aimed at the character himself.
  EXPECT_EQ(guide->GetMethodTable().Invoke("Stop"), 1);
  EXPECT_EQ(guide->GetCurrentActivityNumber(), 0);
  EXPECT_EQ(TextOf(guide.get(), "Idle Target"), "Guide");
  // Number 1 has no activity in this guide, so starting it is refused with false.
  EXPECT_FALSE(guide->StartActivity(1, nullptr));
}

TEST(Character, ShotTwiceWithinFourSecondsRecoilsOnce)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  STEERING_TEST_WORLD& world = session.World();
  bool initialised = false;
  OWNED<CHARACTER> guide(MakeTestGuide(&world.Game(), {}, &initialised));
  ASSERT_TRUE(initialised);
  guide->SetPosition(VECTOR3(-5.0f, 0.0f, -5.0f));
  ASSERT_TRUE(guide->AddToWorld());
  VEHICLE_CONTROLLER* vehicle = guide->GetVehicleController();
  ASSERT_NE(vehicle, nullptr);
  CLIP_NODE* recoil = guide->GetRecoilNode();
  ASSERT_NE(recoil, nullptr);
  // The recoil clip is loaded but belongs to no root until a shot attaches it.
  EXPECT_EQ(recoil->GetParent(), nullptr);

  // Runs whole steps of 0.05. The small allowance in the condition stops accumulated rounding from
  // adding a step: 0.2 seconds gives exactly four updates and 1.5 seconds gives thirty.
  const auto frames = [&guide](float seconds) {
    for (float t = 0.0f; t < seconds - 1e-4f; t += 0.05f)
    {
      guide->Update(0.05f);
      guide->ResetEvents();
    }
  };
  frames(0.2f);
  guide->SetShot();
  EXPECT_TRUE(guide->IsRecoiling());
  EXPECT_FLOAT_EQ(guide->GetRecoilTimer(), 4.0f);
  // Being shot attaches the clip to the walk root, starts the four-second lock and brakes the
  // vehicle, all within the call and before the next update.
  EXPECT_EQ(recoil->GetParent(), guide->GetRoot(CHARACTER_ROOT_WALK));
  EXPECT_TRUE(vehicle->IsBraking());
  guide->ResetEvents();

  // The recoil ends with its clip and the character walks on; a second shot
  // inside the four seconds does nothing.
  frames(1.5f);
  EXPECT_FALSE(guide->IsRecoiling());
  EXPECT_FALSE(vehicle->IsBraking());
  const float left = guide->GetRecoilTimer();
  // 4.0 less the 1.5 seconds just run leaves 2.5. The tolerance is a little over one step of 0.05.
  EXPECT_NEAR(left, 2.5f, 0.06f);
  guide->SetShot();
  EXPECT_FALSE(guide->IsRecoiling());
  // A refused shot must leave the lock as it was. Restarting it would let steady fire postpone the
  // next recoil for ever.
  EXPECT_FLOAT_EQ(guide->GetRecoilTimer(), left);
  EXPECT_FALSE(vehicle->IsBraking());
  guide->ResetEvents();

  // At most 2.56 seconds can remain under the tolerance above, so 2.6 more are enough to run the
  // lock out.
  frames(2.6f);
  guide->SetShot();
  EXPECT_TRUE(guide->IsRecoiling());
  EXPECT_FLOAT_EQ(guide->GetRecoilTimer(), 4.0f);
  guide->RemoveFromWorld();
}

TEST(Character, MaxSpeedAndTheHeadControllerSwitchTakeEffect)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game()));
  VEHICLE_CONTROLLER* vehicle = guide->GetVehicleController();
  ASSERT_NE(vehicle, nullptr);
  // No update runs between the change and the checks, so the new speed has to reach the vehicle
  // controller from the property change itself.
  guide->GetProperties().Find("Max Speed")->SetValue(TYPED_VALUE(2.5f));
  EXPECT_FLOAT_EQ(vehicle->GetMaxSpeed(), 2.5f);
  EXPECT_FLOAT_EQ(vehicle->GetSlowingDistance(), 10.0f);

  HEADCONTROL_NODE* head = guide->GetHeadControl();
  ASSERT_NE(head, nullptr);
  EXPECT_FALSE(guide->HasMarker());
  PROPERTY* use = guide->GetProperties().Find("Use Head Controller");
  use->SetValue(TYPED_VALUE(false));
  // Switching off detaches the node without destroying it. The same pointer is expected back under
  // the upper root once the switch is on again.
  EXPECT_EQ(head->GetParent(), nullptr);
  // The marker is the opposite of the head controller: absent while the node is attached, present
  // while it is not.
  EXPECT_TRUE(guide->HasMarker());
  use->SetValue(TYPED_VALUE(true));
  EXPECT_EQ(head->GetParent(), guide->GetRoot(CHARACTER_ROOT_UPPER));
  // The node returns as the last child of the upper root, after whatever else hangs there.
  EXPECT_EQ(guide->GetRoot(CHARACTER_ROOT_UPPER)->IndexOfChild(head),
            guide->GetRoot(CHARACTER_ROOT_UPPER)->GetChildCount() - 1);
  // Destroyed while detached: the node still goes (ASan watches).
  use->SetValue(TYPED_VALUE(false));
}

TEST(Character, ASavedGuideLoadsAgainFromHisEntry)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  for (const char* entry : {TEST_GUIDE_ENTRY, TEST_GUIDE_WHOLE_ENTRY})
  {
    SCOPED_TRACE(entry);
    bool initialised = false;
    OWNED<CHARACTER> guide(MakeTestGuide(session.Game(), {{"Head", "guide.head"}}, &initialised, entry));
    ASSERT_TRUE(initialised);
    OBJECT_MEMORY_WRITER writer;
    writer.BeginObject(GetKindTag(KIND_CHARACTER));
    ASSERT_TRUE(guide->Save(writer));
    writer.EndObject();
    const std::string text = writer.GetText();
    // First and last occurrence being the same place means the entry's name is not written twice.
    EXPECT_EQ(text.find("DATAFILE"), text.rfind("DATAFILE"));
    EXPECT_NE(text.find(std::string(">") + entry + "<"), std::string::npos);
    OWNED<GAME_OBJECT> again(session.Game()->CreateObjectFromText(text.c_str()));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetKind(), KIND_CHARACTER);
    // Pointers are compared: the reloaded character must refer to the very same palette entry, not
    // to an equal one.
    EXPECT_EQ(again->GetPaletteEntry(), guide->GetPaletteEntry());
    // The stem was saved, not the name it was given.
    EXPECT_EQ(TextOf(again.get(), "Head"), entry == TEST_GUIDE_ENTRY ? "guide" : "guide.head");
  }
  // Checked after both rounds, so neither making, saving nor reloading may have shown a message.
  EXPECT_TRUE(session.Boxes().m_Texts.empty()) << session.Boxes().m_Texts.front();
}

TEST(Character, TransformAnswersComeFromTheModel)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game(), {{"Scale", "2"}}));
  SCENE_NODE* model = guide->GetModel();
  ASSERT_NE(model, nullptr);
  guide->SetPosition(VECTOR3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(model->m_Position, VECTOR3(1.0f, 2.0f, 3.0f));
  // A move has to reach the property as well as the model, since the property is another place the
  // position is read from.
  EXPECT_FLOAT_EQ(guide->GetProperties().Find("Position Z")->GetValue().AsFloat(), 3.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  guide->SetPosition(VECTOR3(nan, 0.0f, 0.0f));
  // A position that is not a number must not reach the model.
  EXPECT_TRUE(IsFinite(model->m_Position));
  guide->SetForwardAxis(VECTOR3(1.0f, 0.0f, 0.0f));
  guide->SetRightAxis(VECTOR3(0.0f, 0.0f, -1.0f));
  guide->SetForwardAxis(VECTOR3(nan, 0.0f, 0.0f));
  // Row 2 of the transform is the forward axis and row 0 the right axis. The forward axis that is
  // not a number is dropped, so both rows keep the values set before it.
  EXPECT_EQ(guide->GetTransform().GetRow(2), VECTOR3(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(guide->GetTransform().GetRow(0), VECTOR3(0.0f, 0.0f, -1.0f));
  EXPECT_EQ(guide->GetSize(), model->m_Scale);
  const float scale = guide->GetProperties().Find("ActualScale")->GetValue().AsFloat();
  EXPECT_FLOAT_EQ(guide->GetAvoidanceRadius(),
                  guide->GetProperties().Find("Unscaled Radius")->GetValue().AsFloat() * scale);
  VECTOR3 half;
  ASSERT_TRUE(guide->GetHalfExtents(half));
  // The half extent is half the scaled height. The unscaled figure must be multiplied by
  // "ActualScale", as the radius is above.
  EXPECT_FLOAT_EQ(half.y, guide->GetProperties().Find("Unscaled Height")->GetValue().AsFloat() * scale * 0.5f);
  // The radius as text, changed between two reads: the second reads the new
  // text, and a text of no finite number gives none.
  PROPERTY* radius = guide->GetProperties().Find("Unscaled Radius");
  // Makes sure that loading left the radius as text, because the reads below are meant to go
  // through turning text into a number.
  ASSERT_EQ(radius->GetValueKind(), VTYPE_STRING);
  radius->SetValue(TYPED_VALUE("0.75"));
  EXPECT_FLOAT_EQ(guide->GetAvoidanceRadius(), 0.75f * scale);
  radius->SetValue(TYPED_VALUE("inf"));
  // "inf" can be read as a number but is not finite, so the radius falls to zero instead of
  // growing without bound.
  EXPECT_EQ(guide->GetAvoidanceRadius(), 0.0f);
}
