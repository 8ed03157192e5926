// The character in the game around it: entering and leaving the world with
// its collision box, scaling with the feet kept in place, the file choices of
// its part properties, the files a game holding it needs, speech and putting
// down carried items.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "audio/media_base.h"
#include "characters/character_activity.h"
#include "characters/character_behaviour.h"
#include "characters/character_services.h"
#include "characters/viseme_node.h"
#include "core/diagnostics.h"
#include "core/property_manager.h"
#include "core/random.h"
#include "objects/audio_controller.h"
#include "objects/explode_controller.h"
#include "objects/inventory.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/character_test_support.h"
#include "tests/game/entity_test_support.h"
#include "world/world_entry.h"

namespace
{
// Runs characters through a live game: each test builds its own CHARACTER_TEST_SESSION, makes a
// guide from the sample entry and compares its state, its world entry and the recorded message
// boxes with expected values. Tests that need space use the session's steering world; the others
// use a game without a world. Behaviours and activities can be replaced by recording ones, which
// report through the globals g_WorldCalls and g_RefusingType. The replacements must be in place
// before a guide is made, and a guide is declared after its session so that it is released while
// its game still exists.
float FloatProperty(CHARACTER& guide, const char* name)
{
  PROPERTY* property = guide.GetProperties().Find(name);
  // A missing property gives NaN rather than 0, because NaN fails every ordered comparison: a
  // check such as h > 0 then fails instead of working on with a plausible number.
  return property ? property->GetValue().AsFloat() : std::numeric_limits<float>::quiet_NaN();
}

// Copies the names into strings of its own, so the result stays usable after FreeAll has released
// the originals.
std::vector<std::string> Names(const POINTER_ARRAY<char>& names)
{
  std::vector<std::string> out;
  // A null name becomes an empty string instead of being skipped, so an index in the result is
  // also the index in the array and in its parallel array of sources.
  for (int i = 0; i < names.GetCount(); ++i)
    out.emplace_back(names.GetAt(i) ? names.GetAt(i) : "");
  return out;
}

// Finds the first match regardless of letter case. The -1 for a missing name also fails the order
// checks, which expect an index greater than an earlier one of 0 or more.
int IndexOf(const std::vector<std::string>& names, const std::string& name)
{
  for (size_t i = 0; i < names.size(); ++i)
    if (strcasecmp(names[i].c_str(), name.c_str()) == 0)
      return int(i);
  return -1;
}

// A medium of a given type that is no speech, as the rule "Say" meets one.
class TEST_MEDIUM : public GAME_OBJECT
{
public:
  // The caller chooses the media type, so the object can be of the media kind and still not be
  // speech.
  TEST_MEDIUM(GAME* game, int type) : GAME_OBJECT(game), m_Type(type) {}
  int GetKind() const override { return KIND_MEDIA; }
  int GetMediaType() const override { return m_Type; }

private:
  int m_Type;
};

// A behaviour that writes down its world calls, refuses to enter the world
// when told, and needs one file.
std::vector<std::string> g_WorldCalls;
// The behaviour type whose AddToWorld fails. The value -1 matches none of the types met here, so
// nothing refuses.
int g_RefusingType = -1;

class WORLD_BEHAVIOUR : public CHARACTER_BEHAVIOUR
{
public:
  WORLD_BEHAVIOUR(CHARACTER* owner, int type) : CHARACTER_BEHAVIOUR(owner, type) {}
  bool AddToWorld() override
  {
    // The call is recorded before the answer is decided, so a refused entry shows up in the log
    // too.
    g_WorldCalls.push_back("add " + std::to_string(GetType()));
    return GetType() != g_RefusingType;
  }
  bool RemoveFromWorld() override
  {
    // Only the order of leaving is of interest, so this records the call and lets it succeed.
    g_WorldCalls.push_back("remove " + std::to_string(GetType()));
    return true;
  }
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override
  {
    // The type is part of the name, so type 3 asks for "Behaviour3.anim" and the position of each
    // behaviour's file in the list can be checked separately.
    AddRequiredFile(names, sources, ("Behaviour" + std::to_string(GetType()) + ".anim").c_str(), nullptr);
  }
};

// An activity that needs one file, named after its number, and brings its own target property.
class FILE_ACTIVITY : public CHARACTER_ACTIVITY
{
public:
  FILE_ACTIVITY(CHARACTER* owner, int number) : CHARACTER_ACTIVITY(owner, number) {}
  bool Initialise() override
  {
    // The target is a hidden property with an empty default, named from the activity's name plus "
    // Target". It is set before the base class does its own initialisation.
    SetTargetProperty(GetOwner()->GetProperties().AddDefault(
        (std::string(GetActivityName(GetNumber())) + " Target").c_str(), TYPED_VALUE(""), PROPERTY::HIDDEN));
    return CHARACTER_ACTIVITY::Initialise();
  }
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override
  {
    AddRequiredFile(names, sources, ("Activity" + std::to_string(GetNumber()) + ".list").c_str(), nullptr);
  }
};

// Guides made while one lives get these behaviours and activities.
class WORLD_MAKERS
{
public:
  // The log and the refusing type are globals that outlast a test, so they are reset here. Guides
  // that left the world at the end of an earlier test may have added to the log.
  WORLD_MAKERS()
  {
    g_WorldCalls.clear();
    g_RefusingType = -1;
    // The setter returns the maker it replaces, which is kept so that the destructor can put it
    // back.
    m_Behaviours = SetCharacterBehaviourMaker([](CHARACTER* owner, int type) {
      return std::unique_ptr<CHARACTER_BEHAVIOUR>(new WORLD_BEHAVIOUR(owner, type));
    });
    m_Activities = SetCharacterActivityMaker([](CHARACTER* owner, int number) {
      // Only activities 0 and 3 are made; for any other number the character gets null. That is
      // why the tests look for "Activity0.list" and "Activity3.list" alone.
      return std::unique_ptr<CHARACTER_ACTIVITY>(number == 0 || number == 3 ? new FILE_ACTIVITY(owner, number) : nullptr);
    });
  }
  // Puts the former makers back even when a failed assertion ends the test early, so later tests
  // do not get the recording ones.
  ~WORLD_MAKERS()
  {
    SetCharacterBehaviourMaker(m_Behaviours);
    SetCharacterActivityMaker(m_Activities);
  }

private:
  CHARACTER_BEHAVIOUR_MAKER m_Behaviours;
  CHARACTER_ACTIVITY_MAKER m_Activities;
};

// A guide of the steering world standing on its floor at (x, z), in the world.
CHARACTER* AddGuideToWorld(CHARACTER_TEST_SESSION& session, float x, float z, const char* name = "Guide")
{
  // The returned guide carries the caller's one reference. Callers hand it to GUIDE_IN_WORLD,
  // which takes it out of the world before releasing it.
  CHARACTER* guide = MakeTestGuide(&session.World().Game(), {}, nullptr, TEST_GUIDE_ENTRY, name);
  if (!guide)
    return nullptr;
  // The position is the middle of the body, so the guide stands on the floor at y = 0 when raised
  // by half its scaled height. With a height of 1.8 and a scale of 1 the centre goes to y = 0.9.
  const float height = FloatProperty(*guide, "Unscaled Height") * FloatProperty(*guide, "ActualScale");
  guide->GetPlacement().SetPosition(VECTOR3(x, height * 0.5f, z));
  // The result is not passed on: a guide that was refused is still returned, so callers have to
  // check IsInWorld themselves.
  guide->AddToWorld();
  return guide;
}

// A crate and a pickup gem in the world, taken out of play as carried items
// are (inactive, at rest); the gem's "State" as given, its "Owner" the guide.
void AddCarriedItems(STEERING_TEST_WORLD& world, const char* gemState, TEST_MOVABLE*& crate, TEST_MOVABLE*& gem)
{
  crate = world.AddMovable("Crate", -6.0f, -6.0f, VECTOR3(0.3f, 0.3f, 0.3f));
  gem = world.AddMovable("Gem", -7.0f, -6.0f, VECTOR3(0.2f, 0.2f, 0.2f), KIND_PICKUP);
  // A failed ASSERT only returns from this helper, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop there instead of using null items.
  ASSERT_TRUE(crate && gem);
  // Only the gem gets "State" and "Owner". The crate goes without, which lets a test check that
  // putting it down does not add them.
  gem->GetProperties().AddDefault("State", TYPED_VALUE(gemState));
  gem->GetProperties().AddDefault("Owner", TYPED_VALUE("Guide"));
  for (TEST_MOVABLE* item : {crate, gem})
  {
    ASSERT_TRUE(item->AddToWorld());
    item->SetActive(false);
    // With the velocity at zero here, any movement found later must come from the item being put
    // down.
    item->ClearVelocity();
  }
}

// An item put down near `at`, back in play and on its way.
void ExpectPutDownNear(TEST_MOVABLE* item, const VECTOR3& at)
{
  EXPECT_TRUE(item->IsActive());
  const VECTOR3 placed = item->GetPosition();
  // The limit holds for each axis separately and height is left out. For a guide at (4, 4), x and
  // z must both lie between 2.8 and 5.2, far from the corner where the items started.
  EXPECT_LE(std::fabs(placed.x - at.x), 1.2f);
  EXPECT_LE(std::fabs(placed.z - at.z), 1.2f);
  EXPECT_GT(item->GetMoveVelocity().LengthSquared(), 0.0f);
}

} // namespace

// Checks the entry in three stages: first entry, leaving, and entering again. The corners and the
// box from the first stage are kept as the reference for the third.
TEST(CharacterWorld, EntersWithItsUprightBoxAndLeavesAndReentersWithTheSameBox)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  ASSERT_TRUE(session.World().IsReady());
  GUIDE_IN_WORLD guide(AddGuideToWorld(session, 3.0f, 4.0f));
  ASSERT_TRUE(guide);
  ASSERT_TRUE(guide->IsInWorld()) << (session.Boxes().m_Texts.empty() ? "" : session.Boxes().m_Texts[0]);

  // Height and radius are unscaled and the scale is kept apart, because the entry's corners are
  // compared without the scale while the radii and the bounding box include it.
  const float h = FloatProperty(*guide, "Unscaled Height");
  const float r = FloatProperty(*guide, "Unscaled Radius");
  const float s = FloatProperty(*guide, "ActualScale");
  ASSERT_GT(h, 0.0f);
  ASSERT_GT(r, 0.0f);
  WORLD_ENTRY* entry = guide->GetWorldEntry();
  ASSERT_NE(entry, nullptr);
  // The box is centred on the origin, the radius serving as half width in both x and z. The order
  // of the corners matters, since they are compared index by index.
  const VECTOR3 corners[8] = {
      {-r, -h / 2, -r}, {-r, h / 2, -r}, {r, h / 2, -r}, {r, -h / 2, -r},
      {-r, -h / 2, r},  {-r, h / 2, r},  {r, h / 2, r},  {r, -h / 2, r},
  };
  for (int i = 0; i < 8; ++i)
    ExpectNear(entry->m_LocalCorners[i], corners[i], 1e-6f, "corner");
  // Masking with the two expected flags leaves any other flags of the entry out of the comparison.
  EXPECT_EQ(entry->m_Flags & (WORLD_ENTRY_CHARACTER | WORLD_ENTRY_NO_SWEEPS),
            WORLD_ENTRY_CHARACTER | WORLD_ENTRY_NO_SWEEPS);
  EXPECT_EQ(entry->m_GameObject, static_cast<GAME_OBJECT*>(guide.get()));
  ExpectNear(entry->m_LocalCentre, VECTOR3(), 0.0f, "offset");
  ExpectNear(guide->GetRadii(), VECTOR3(s * r, s * h / 2, s * r), 1e-5f, "half extents");
  EXPECT_GT(guide->GetBoundingRadius(), 0.0f);
  PLANE planes[6];
  EXPECT_TRUE(guide->GetBoundingPlanes(planes));

  VECTOR3 low, high;
  ASSERT_TRUE(guide->GetBoundingBox(low, high));
  // The guide stands at (3, s * h / 2, 4), so the box reaches from y = 0 to y = s * h, and s * r
  // to either side in x and z.
  ExpectNear(low, VECTOR3(3.0f - s * r, 0.0f, 4.0f - s * r), 1e-4f, "box minimum");
  ExpectNear(high, VECTOR3(3.0f + s * r, s * h, 4.0f + s * r), 1e-4f, "box maximum");

  // Earlier messages are dropped so that the text found next must come from the second AddToWorld.
  session.Boxes().m_Texts.clear();
  EXPECT_FALSE(guide->AddToWorld());
  EXPECT_TRUE(session.Boxes().Said(
      "Can't add character to world - already has world entry, suggesting it's already in the world"));

  ASSERT_TRUE(guide->RemoveFromWorld());
  EXPECT_FALSE(guide->IsInWorld());
  EXPECT_EQ(guide->GetWorldEntry(), nullptr);
  // Out of the world the guide has no bounds: the radius is 0 and the queries for planes and box
  // return false.
  EXPECT_EQ(guide->GetBoundingRadius(), 0.0f);
  EXPECT_FALSE(guide->GetBoundingPlanes(planes));
  VECTOR3 gone, gone2;
  EXPECT_FALSE(guide->GetBoundingBox(gone, gone2));
  // Leaving a second time is refused, as there is no entry left to remove.
  EXPECT_FALSE(guide->RemoveFromWorld());

  // Entering again must build the box from the same unscaled sizes; a scale applied twice would
  // show up in both the corners and the box.
  ASSERT_TRUE(guide->AddToWorld());
  VECTOR3 low2, high2;
  ASSERT_TRUE(guide->GetBoundingBox(low2, high2));
  ExpectNear(low2, low, 1e-6f, "box minimum again");
  ExpectNear(high2, high, 1e-6f, "box maximum again");
  for (int i = 0; i < 8; ++i)
    ExpectNear(guide->GetWorldEntry()->m_LocalCorners[i], corners[i], 1e-6f, "corner again");
  // It animates in the world with that entry.
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(guide->Update(0.05f));
  EXPECT_TRUE(guide->IsInWorld());
}

TEST(CharacterWorld, EachRefusalToEnterHasItsMessage)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  // This guide is complete but its game has no world, so the missing world is what stops it. It
  // never enters one, so plain ownership is enough.
  OWNED<CHARACTER> worldless(MakeTestGuide(session.Game()));
  ASSERT_TRUE(worldless);
  EXPECT_FALSE(worldless->AddToWorld());
  EXPECT_TRUE(session.Boxes().Said("Can't add character to world because world doesn't exist"));
  EXPECT_FALSE(worldless->IsInWorld());

  // The reverse case: the game has a world, but the character was never loaded and has no object
  // to place.
  OWNED<CHARACTER> bare(new CHARACTER(&session.World().Game()));
  EXPECT_FALSE(bare->AddToWorld());
  EXPECT_TRUE(session.Boxes().Said("Can't add character to world because it doesn't have an object"));
  EXPECT_FALSE(bare->RemoveFromWorld());
}

TEST(CharacterWorld, BehavioursEnterAndLeaveInTypeOrderAndARefusalLeavesTheCharacterOut)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  ASSERT_TRUE(session.World().IsReady());
  // Must come before the guide is made, because a character gets its behaviours from the maker in
  // place at that time. Declared after the session and before the guide, it also outlives the
  // guide.
  WORLD_MAKERS makers;
  GUIDE_IN_WORLD guide(AddGuideToWorld(session, 2.0f, -3.0f));
  ASSERT_TRUE(guide && guide->IsInWorld());
  // Weapons are disabled: no Gun Drawn (1) and no Shooting (2).
  EXPECT_EQ(g_WorldCalls, (std::vector<std::string>{"add 0", "add 3", "add 4"}));
  g_WorldCalls.clear();
  ASSERT_TRUE(guide->RemoveFromWorld());
  // An ordinary departure runs in ascending type order, the same as entering.
  EXPECT_EQ(g_WorldCalls, (std::vector<std::string>{"remove 0", "remove 3", "remove 4"}));

  // The third refuses: the two before it leave again and so does the entry.
  g_WorldCalls.clear();
  g_RefusingType = 4;
  session.Boxes().m_Texts.clear();
  // The guide is whole and was in the world a moment ago, so the refusing behaviour is the only
  // thing that changed.
  EXPECT_FALSE(guide->AddToWorld());
  EXPECT_TRUE(session.Boxes().Said("Failed to add Grasping behaviour to the world"));
  // Undoing a failed entry runs backwards, 3 before 0, unlike an ordinary departure. Type 4 gets
  // no "remove" because it never entered.
  EXPECT_EQ(g_WorldCalls, (std::vector<std::string>{"add 0", "add 3", "add 4", "remove 3", "remove 0"}));
  EXPECT_FALSE(guide->IsInWorld());
  // The world is asked as well, by the guide's model, because the guide could have lost its own
  // pointer while the world still kept the entry.
  EXPECT_EQ(session.World().World()->FindEntryByOwner(guide->GetModel()), nullptr);
  // A character that failed to enter can still be updated; the result is not examined.
  guide->Update(0.05f);

  // The failed attempt must leave nothing behind that blocks the next one.
  g_RefusingType = -1;
  EXPECT_TRUE(guide->AddToWorld());
  EXPECT_TRUE(guide->IsInWorld());

  // Their files and the activities' come after the blend map, behaviours
  // first, unless the shared character file was listed before.
  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  guide->CollectRequiredFiles(names, sources);
  const std::vector<std::string> listed = Names(names);
  // The blend map's index is the lower bound for the first name, and each name found becomes the
  // bound for the next, so the loop checks presence and order together.
  int previous = IndexOf(listed, SAMPLE_GUIDE_BLEND_MAP_FILE);
  ASSERT_GE(previous, 0);
  for (const char* name : {"Behaviour0.anim", "Behaviour3.anim", "Behaviour4.anim", "Activity0.list", "Activity3.list"})
  {
    const int at = IndexOf(listed, name);
    EXPECT_GT(at, previous) << name;
    previous = at;
  }
  POINTER_ARRAY<char> later;
  POINTER_ARRAY<FILEREADER> laterSources;
  // Listing the shared character file beforehand is what makes the guide leave out these files.
  AddRequiredFile(later, laterSources, "Default.character", nullptr);
  guide->CollectRequiredFiles(later, laterSources);
  for (const char* name : {"Behaviour0.anim", "Activity0.list", SAMPLE_GUIDE_BLEND_MAP_FILE})
    EXPECT_EQ(IndexOf(Names(later), name), -1) << name;
  // FreeAll releases the name strings, which the list holds. The sources are pointers to readers
  // that belong elsewhere, so they are not freed here.
  names.FreeAll();
  later.FreeAll();
}

TEST(CharacterWorld, ScalingByTwoDoublesTheHalfExtentsAndKeepsTheFeet)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  ASSERT_TRUE(session.World().IsReady());
  GUIDE_IN_WORLD guide(AddGuideToWorld(session, -4.0f, 2.0f));
  ASSERT_TRUE(guide && guide->IsInWorld());
  const float s = FloatProperty(*guide, "ActualScale");
  const VECTOR3 radii = guide->GetRadii();
  const VECTOR3 position = guide->GetPosition();
  // The feet are the centre minus half the scaled height, and they are what must stay put when the
  // size changes.
  const float feet = position.y - radii.y;

  // The second argument asks for repositioning. Take a half height of 0.9 with the centre at 0.9
  // and the feet at 0: doubled, the half height is 1.8, so the centre must rise to 1.8 to keep the
  // feet at 0.
  guide->SetScale(VECTOR3(2 * s, 2 * s, 2 * s), 1);
  ExpectNear(guide->GetRadii(), radii * 2.0f, 1e-5f, "half extents");
  ExpectNear(guide->GetSize(), VECTOR3(2 * s, 2 * s, 2 * s), 1e-6f, "size");
  EXPECT_FLOAT_EQ(FloatProperty(*guide, "ActualScale"), 2 * s);
  const VECTOR3 raised = guide->GetPosition();
  // The rise equals the old half height, which is the amount by which the half height grew.
  EXPECT_NEAR(raised.y, position.y + radii.y, 0.02f);
  EXPECT_NEAR(raised.y - guide->GetRadii().y, feet, 0.02f);
  EXPECT_NEAR(raised.x, position.x, 1e-4f);
  EXPECT_NEAR(raised.z, position.z, 1e-4f);
  VECTOR3 low, high;
  ASSERT_TRUE(guide->GetBoundingBox(low, high));
  EXPECT_NEAR(low.y, feet, 0.02f);
  // The doubled half height counts twice over the full box, so the box is four times the old half
  // height: 3.6 for 0.9.
  EXPECT_NEAR(high.y - low.y, 4.0f * radii.y, 1e-3f);

  // Without repositioning the size follows but the character is not moved.
  guide->SetScale(VECTOR3(s, s, s), 0);
  ExpectNear(guide->GetRadii(), radii, 1e-5f, "half extents back");
  // The centre stays where the doubling left it. In the numbers above it remains at 1.8 with a
  // half height of 0.9, so the feet are now 0.9 above the floor.
  EXPECT_NEAR(guide->GetPosition().y, raised.y, 1e-5f);
}

TEST(CharacterWorld, AScaleOfZeroOrNotANumberIsRefused)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  ASSERT_TRUE(session.World().IsReady());
  GUIDE_IN_WORLD guide(AddGuideToWorld(session, 5.0f, -5.0f));
  ASSERT_TRUE(guide && guide->IsInWorld());
  const VECTOR3 size = guide->GetSize();
  const VECTOR3 radii = guide->GetRadii();
  const VECTOR3 position = guide->GetPosition();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The last case has a single zero axis: one bad component is enough to refuse the whole scale.
  for (const VECTOR3& bad : {VECTOR3(0, 0, 0), VECTOR3(nan, nan, nan), VECTOR3(-1, -1, -1), VECTOR3(inf, inf, inf),
                             VECTOR3(1, 0, 1)})
  {
    guide->SetScale(bad, 1);
    // The tolerance is 0 because a refused scale must change nothing at all, not even by rounding.
    ExpectNear(guide->GetSize(), size, 0.0f, "size");
    ExpectNear(guide->GetRadii(), radii, 0.0f, "half extents");
    ExpectNear(guide->GetPosition(), position, 0.0f, "position");
  }
  // A model whose scale is 0 gives no ratio to scale by either.
  guide->GetModel()->SetScale(VECTOR3(0, 0, 0));
  guide->SetScale(VECTOR3(1, 1, 1), 1);
  ExpectNear(guide->GetRadii(), radii, 0.0f, "half extents from a zero scale");
  // Gives the model its real scale back, so the guide leaves the world in the state it entered
  // with.
  guide->GetModel()->SetScale(size);
}

TEST(CharacterWorld, TheRequiredFilesComeInOrderEachOnce)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game()));
  // The same entry under another name, so both guides need the same files.
  OWNED<CHARACTER> second(MakeTestGuide(session.Game(), {}, nullptr, TEST_GUIDE_ENTRY, "Second"));
  ASSERT_TRUE(guide && second);

  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  guide->CollectRequiredFiles(names, sources);
  // The two arrays run in parallel: the source at an index is where the name at that index is read
  // from.
  ASSERT_EQ(names.GetCount(), sources.GetCount());
  const std::vector<std::string> listed = Names(names);

  // These names must appear in this order, but other files may stand between them, so the list is
  // not compared as a whole.
  std::vector<std::string> expected = {SAMPLE_GUIDE_HEAD_OBJECT};
  for (const char* viseme : SAMPLE_VISEME_CLIP_NAMES)
    expected.push_back(std::string(viseme) + ".anim");
  expected.push_back(SAMPLE_GUIDE_HEAD_FILE);
  expected.push_back(SAMPLE_TORSO_FILE);
  expected.push_back(SAMPLE_LEGS_FILE);
  expected.push_back(std::string(SAMPLE_GUIDE_IDLE_CLIP) + ".anim");
  expected.push_back(std::string(SAMPLE_GUIDE_RECOIL) + ".anim");
  for (const char* turn : SAMPLE_TURN_CLIP_NAMES)
    expected.push_back(std::string(turn) + ".anim");
  // A walk clip's name is the style followed by "Walk.anim", unlike the other clips, which only
  // get the extension.
  expected.push_back(std::string(SAMPLE_GUIDE_WALK_STYLE) + "Walk.anim");
  expected.push_back(SAMPLE_GUIDE_BLEND_MAP_FILE);
  int previous = -1;
  for (const std::string& name : expected)
  {
    const int at = IndexOf(listed, name);
    ASSERT_GE(at, 0) << name;
    EXPECT_GT(at, previous) << name;
    // Compares the pointer itself: each of these files is to be read from the folder of the
    // guide's kind.
    EXPECT_EQ(sources.GetAt(at), guide->GetKindFolder()) << name;
    previous = at;
  }
  EXPECT_GE(IndexOf(listed, "cursor_mouth.tga"), 0);
  std::set<std::string> distinct;
  for (std::string name : listed)
  {
    // Lower case makes the set treat names that differ only in case as one file. The cast is
    // needed because std::tolower is undefined for negative char values.
    for (char& c : name)
      c = char(std::tolower(static_cast<unsigned char>(c)));
    // insert reports false for a name already in the set, which marks a duplicate.
    EXPECT_TRUE(distinct.insert(name).second) << name;
  }

  // A second guide of the same kind needs nothing more: its stand and walk
  // clips are tested against the list like every other name.
  second->CollectRequiredFiles(names, sources);
  EXPECT_EQ(Names(names), listed);

  // With the shared character file already listed, the blend map and what
  // behaviours and activities need are not the character's to list.
  POINTER_ARRAY<char> later;
  POINTER_ARRAY<FILEREADER> laterSources;
  AddRequiredFile(later, laterSources, "Default.character", guide->GetKindFolder());
  guide->CollectRequiredFiles(later, laterSources);
  const std::vector<std::string> laterListed = Names(later);
  EXPECT_EQ(IndexOf(laterListed, SAMPLE_GUIDE_BLEND_MAP_FILE), -1);
  // Only the shared files are left out; the guide's own parts are still listed.
  EXPECT_GE(IndexOf(laterListed, SAMPLE_GUIDE_HEAD_FILE), 0);
  later.FreeAll();
  names.FreeAll();
}

TEST(CharacterWorld, NamesBeyondTheLimitsAreNotListed)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  // One character over each limit, the smallest length that must be turned away.
  const std::string walk(CHARACTER_WALK_STYLE_LIMIT + 1, 'w');
  const std::string idle(CHARACTER_NAME_LIMIT + 1, 'i');
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game(), {{"Walk Style", walk}, {"Idle Animation", idle}}));
  ASSERT_TRUE(guide);
  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  guide->CollectRequiredFiles(names, sources);
  for (const std::string& name : Names(names))
    EXPECT_LE(name.size(), CHARACTER_NAME_LIMIT + 16) << name.substr(0, 16);
  names.FreeAll();
}

TEST(CharacterWorld, ThePartPropertiesOfferTheMatchingDataFiles)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game()));
  ASSERT_TRUE(guide);
  // Each property is paired with a choice it must offer; further choices are allowed.
  const std::pair<const char*, const char*> cases[] = {
      {"Head", SAMPLE_PARTS_NAME},
      {"Torso Object", SAMPLE_PARTS_NAME},
      {"Legs Object", SAMPLE_PARTS_NAME},
      {"Walk Style", SAMPLE_GUIDE_WALK_STYLE},
      {"Idle Animation", SAMPLE_GUIDE_IDLE},
  };
  for (const auto& [name, choice] : cases)
  {
    PROPERTY* property = guide->GetProperties().Find(name);
    ASSERT_NE(property, nullptr) << name;
    // A choice that matches no file is planted first, to show that filling replaces the old list
    // instead of adding to it.
    property->AddChoice(TYPED_VALUE("stale"));
    EXPECT_EQ(guide->FillPartChoices(property), 1) << name;
    std::vector<std::string> choices;
    for (int i = 0; i < property->GetChoiceCount(); ++i)
      choices.push_back(property->GetChoice(i)->AsText());
    EXPECT_GE(IndexOf(choices, choice), 0) << name;
    EXPECT_EQ(IndexOf(choices, "stale"), -1) << name;
  }
  PROPERTY* other = guide->GetProperties().Find("Name");
  ASSERT_NE(other, nullptr);
  other->AddChoice(TYPED_VALUE("kept"));
  // "Name" is no part property, so the call returns 0 and must leave the choice planted here
  // alone.
  EXPECT_EQ(guide->FillPartChoices(other), 0);
  EXPECT_EQ(other->GetChoiceCount(), 1);
}

TEST(CharacterWorld, SaySaysNothingForAnythingButASpeechMedium)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  GAME* game = session.Game();
  OWNED<CHARACTER> guide(MakeTestGuide(game));
  ASSERT_TRUE(guide);
  // "Beep" exists and is of the media kind, so only its type can keep it from being said.
  ASSERT_NE(RegisterTestObject(new TEST_MEDIUM(game, 0), "Beep"), nullptr);
  ASSERT_NE(RegisterTestObject(CreateMediaObject(game, MEDIA_TYPE_SPEECH), "Hello"), nullptr);
  int said = 0;
  // The hook holds a reference to the local counter, so it has to be removed before the test
  // returns.
  SetLogMessageHook([&said](const char* text) { said += std::strstr(text, "speech media") ? 1 : 0; });

  PROPERTY_MANAGER arguments;
  PROPERTY* name = arguments.Create("Speech Media Name", TYPED_VALUE(""));
  // A name is needed, and only a speech medium is said: any other object,
  // or none, is no line and the rule hears so.
  const std::pair<const char*, bool> cases[] = {{"", false},     {"Nobody", false}, {"Beep", false},
                                                {"Guide", false}, {"Hello", true},   {"Hello", true}};
  for (const auto& [text, spoken] : cases)
  {
    // One property is reused for every case. "Hello" comes twice, and each case goes through both
    // OnSay and OnSayMethod, so the log has several chances to repeat its message.
    name->SetValue(TYPED_VALUE(text));
    EXPECT_EQ(guide->OnSay(name), spoken) << text;
    EXPECT_EQ(guide->OnSayMethod(name), spoken ? 1 : 0) << text;
  }
  EXPECT_FALSE(guide->OnSay(nullptr));
  // An inactive character stays silent even for the speech medium that was accepted before.
  guide->SetActive(false);
  name->SetValue(TYPED_VALUE("Hello"));
  EXPECT_FALSE(guide->OnSay(name));
  SetLogMessageHook({});
  // The missing speech path says so at most once.
  EXPECT_LE(said, 1);
  EXPECT_TRUE(guide->GetSpeechText().empty());
}

TEST(CharacterWorld, StopSpeakingSilencesTheCharacterAndLeavesOthersLines)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  GAME* game = session.Game();
  OWNED<CHARACTER> guide(MakeTestGuide(game));
  ASSERT_TRUE(guide && guide->GetVisemeNode());
  ASSERT_NE(guide->GetController(CONTROLLER_AUDIO), nullptr);
  // The game's spoken text belongs to no one here, so it must survive when this guide stops.
  ASSERT_TRUE(game->SetSpeech("Someone else's line", nullptr, 0, nullptr));

  // Stopping succeeds even though the guide was saying nothing.
  EXPECT_TRUE(guide->StopSpeaking());
  EXPECT_EQ(guide->OnStopTalking(), 1);
  EXPECT_EQ(game->GetSpokenText(), "Someone else's line");
  EXPECT_TRUE(guide->GetSpeechText().empty());
  EXPECT_EQ(guide->GetVisemeNode()->GetEventCount(), 0u);

  // A character without a viseme node or sounds stops as well.
  OWNED<CHARACTER> bare(new CHARACTER(game));
  EXPECT_TRUE(bare->StopSpeaking());
}

TEST(CharacterWorld, ResetEventsClearsWhatWasSpokenAndHeard)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game()));
  ASSERT_TRUE(guide);
  for (const char* name : {"Spoken", "Heard"})
  {
    PROPERTY* property = guide->GetProperties().Find(name);
    ASSERT_NE(property, nullptr) << name;
    // Both properties are filled first, as an empty one would pass the later check without any
    // reset.
    property->SetValue(TYPED_VALUE("Hello there"));
  }
  // The shot event is raised as well, because ResetEvents has to clear it along with the two
  // texts.
  guide->SetShot();
  guide->ResetEvents();
  for (const char* name : {"Spoken", "Heard"})
    EXPECT_EQ(guide->GetProperties().Find(name)->GetValue().AsText(), "") << name;
  EXPECT_FALSE(guide->GetProperties().Find("Shot")->GetValue().AsBool());
}

TEST(CharacterWorld, CarriedItemsArePutDownAroundTheCharacter)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  STEERING_TEST_WORLD& world = session.World();
  ASSERT_TRUE(world.IsReady());
  GUIDE_IN_WORLD guide(AddGuideToWorld(session, 4.0f, 4.0f));
  ASSERT_TRUE(guide && guide->IsInWorld());
  // Carrying nothing, there is nothing to drop.
  EXPECT_EQ(guide->DropCarriedItems(), 0);
  EXPECT_EQ(guide->GetInventory()->GetCount(), 0);

  TEST_MOVABLE* crate = nullptr;
  TEST_MOVABLE* gem = nullptr;
  ASSERT_NO_FATAL_FAILURE(AddCarriedItems(world, "Carried", crate, gem));

  // A fixed seed keeps random choices the same from run to run, so a failure can be repeated.
  SeedRand(5);
  const VECTOR3 at = guide->GetPosition();
  for (TEST_MOVABLE* item : {crate, gem})
  {
    // The items were never added to the inventory: PutDownItem works on the object it is given.
    ASSERT_TRUE(guide->PutDownItem(item));
    ExpectPutDownNear(item, at);
    EXPECT_TRUE(item->IsMoving());
  }
  // Putting a pickup down also rewrites its record: it is back in the world and has no owner.
  EXPECT_EQ(gem->GetProperties().Find("State")->GetValue().AsText(), "In World");
  EXPECT_EQ(gem->GetProperties().Find("Owner")->GetValue().AsText(), "");

  // Something that is no object of the character's game is left alone.
  OWNED<TEST_MOVABLE> stranger(new TEST_MOVABLE(&world.Game()));
  stranger->SetActive(false);
  // The stranger was constructed for this game but never registered with it. The refusal must come
  // before any change, which is why it is still inactive afterwards.
  EXPECT_FALSE(guide->PutDownItem(stranger.get()));
  EXPECT_FALSE(guide->PutDownItem(nullptr));
  EXPECT_FALSE(stranger->IsActive());

  // The free function accepts any game object: it returns true for a character, even one with an
  // empty inventory, and false for the crate, which is no character.
  EXPECT_TRUE(DropCarriedItems(guide.get()));
  EXPECT_FALSE(DropCarriedItems(crate));
}

TEST(CharacterWorld, AKnockedOutCharacterDropsWhatItCarriesAroundItself)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  STEERING_TEST_WORLD& world = session.World();
  ASSERT_TRUE(world.IsReady());
  GUIDE_IN_WORLD guide(AddGuideToWorld(session, 4.0f, 4.0f));
  ASSERT_TRUE(guide && guide->IsInWorld());
  INVENTORY* inventory = guide->GetInventory();
  ASSERT_NE(inventory, nullptr);

  // Picked up from the world: inactive and carried.
  TEST_MOVABLE* crate = nullptr;
  TEST_MOVABLE* gem = nullptr;
  ASSERT_NO_FATAL_FAILURE(AddCarriedItems(world, "Owned By Guide", crate, gem));
  // Here the items really are in the inventory, so dropping them must also empty it.
  for (TEST_MOVABLE* item : {crate, gem})
    ASSERT_NE(inventory->Add(item), nullptr);
  // Something of no game's lists, held by the inventory alone.
  auto* stranger = new TEST_MOVABLE(&world.Game(), KIND_PICKUP);
  ASSERT_TRUE(stranger->InitialiseFrom(nullptr));
  stranger->SetActive(false);
  ASSERT_NE(inventory->Add(stranger), nullptr);
  // Gives up the creating reference, leaving the inventory's as the last one. The pointer must not
  // be used from here on, since emptying the inventory may end the object.
  stranger->Release();
  ASSERT_EQ(inventory->GetCount(), 3);

  SeedRand(11);
  const VECTOR3 at = guide->GetPosition();
  // Setting the property is the trigger itself: no separate call knocks the guide out, and the
  // explosion is already running when it is checked below.
  guide->GetProperties().Find("Resistance")->SetValue(TYPED_VALUE(0));
  // The guide blows up and leaves play once the explosion has faded.
  auto* explode = dynamic_cast<EXPLODE_CONTROLLER*>(guide->FindController(CONTROLLER_EXPLODE));
  ASSERT_NE(explode, nullptr);
  EXPECT_TRUE(explode->IsExploding());
  // A single step of the full duration brings the explosion to its end, with no need for many
  // small updates.
  explode->Update(EXPLODE_CONTROLLER::EXPLOSION_DURATION);
  EXPECT_FALSE(guide->IsActive());
  // All three items are gone from the inventory, including the stranger that could not be put down
  // in the world.
  EXPECT_EQ(inventory->GetCount(), 0);
  for (TEST_MOVABLE* item : {crate, gem})
  {
    SCOPED_TRACE(item->GetName());
    EXPECT_TRUE(item->IsInWorld());
    ExpectPutDownNear(item, at);
  }
  EXPECT_EQ(gem->GetProperties().Find("State")->GetValue().AsText(), "In World");
  EXPECT_EQ(gem->GetProperties().Find("Owner")->GetValue().AsText(), "");
  // A crate is no pickup: it gets no pickup properties.
  EXPECT_EQ(crate->GetProperties().Find("Owner"), nullptr);
}
