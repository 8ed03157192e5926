// Props and active props loaded from game texts into a real world, with a
// dataset on disk whose entries name the stock object files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/centroid.h"
#include "game/dataset.h"
#include "game/game.h"
#include "objects/prop.h"
#include "scene/geometry.h"
#include "scene/object_file.h"
#include "scene/sample_objects.h"
#include "scene/scene_node.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/game_test_support.h"
#include "tests/objects/object_game_test.h"
#include "tests/objects/object_test_support.h"
#include "world/world_entry.h"

namespace
{
using PROPS = TEST_PROPS;

// Builds one object element in game text: the type tag, an optional DATAFILE attribute, then a
// PROPERTIES child holding the name followed by the extras in their given order. A null dataFile
// leaves the attribute out, which is how the tests get an object without a palette entry.
std::string ObjectBlock(const char* tag, const char* dataFile, const std::string& name, const PROPS& extra)
{
  std::string block = std::string("<OBJECT: ") + tag + " >";
  if (dataFile)
    block += std::string("<ATTR: DATAFILE >") + dataFile + "</ATTR>";
  block += "<OBJECT: PROPERTIES >" + TestPropertyText("Name", name);
  // The rfind call with position 0 is a starts-with test. "Position X" becomes a float, while
  // "Platform Position" and "Target Y Position" stay strings because the word is not at their
  // start.
  for (const auto& [key, value] : extra)
    block += TestPropertyText(key, value, key.rfind("Position", 0) == 0 || key == "Scale" ? "VTYPE_FLOAT" : "VTYPE_STRING");
  return block + "</OBJECT></OBJECT>";
}

std::string GameText(const char* appVersion, const std::string& objects)
{
  return TestGameText("Prop Game", appVersion, objects);
}

// std::to_string writes six decimals, so 0.5 goes into the text as "0.500000".
PROPS At(float x, float y, float z)
{
  return {{"Position X", std::to_string(x)}, {"Position Y", std::to_string(y)}, {"Position Z", std::to_string(z)}};
}

// The dataset (stock shapes plus the entries below) and the entity test
// world, shared by every test of this file.
TEST_DATASET_WORLD* MakePropFixture()
{
  // The callback fills the dataset folder and returns false as soon as the box model can't be
  // built or saved.
  return new TEST_DATASET_WORLD("varnel_props", [](const std::filesystem::path& root) {
    const std::filesystem::path props = root / GetPaletteKindFolder(PALETTE_PROP);
    const std::filesystem::path aprops = root / GetPaletteKindFolder(PALETTE_APROP);
    WriteTestText(props / "crate.prop", "Name=Crate\r\nObject=metrebox.obj\r\n");
    // A box standing on its origin, so that the re-centring moves it.
    {
      std::unique_ptr<SCENE_NODE> tall(new GROUP_NODE());
      SCENE_NODE* box = BuildStockObject(2);
      if (!box)
        return false;
      box->SetParent(tall.get());
      box->SetPosition(VECTOR3(0, 0.5f, 0));
      tall->SetName("Tall Box");
      if (!SaveObjectFileAt(tall.get(), (props / "tallbox.obj").string().c_str()))
        return false;
    }
    WriteTestText(props / "tall.prop", "Name=Tall\r\nObject=tallbox.obj\r\n");
    // No nothere.obj is written here, so the palette entry exists while its model can't be loaded.
    // That keeps this case apart from an object with no palette entry at all.
    WriteTestText(props / "ghost.prop", "Name=Ghost\r\nObject=nothere.obj\r\n");
    // The relative path climbs out of the dataset folder. The failure test expects it to be
    // refused like a missing file, with the path quoted unchanged in the message.
    WriteTestText(props / "escape.prop", "Name=Escape\r\nObject=../../../../etc/passwd\r\n");
    WriteTestText(aprops / "plain.aprop", "Name=Plain\r\nObject=metrebox.obj\r\nFunction=Decoration\r\n");
    WriteTestText(aprops / "lift.aprop", "Name=Lift\r\nObject=metrebox.obj\r\nFunction=Elevator\r\n");
    WriteTestText(aprops / "walker.aprop", "Name=Walker\r\nObject=metrebox.obj\r\nFunction=Robot Walker\r\n");
    // Has no Function line, which active props require.
    WriteTestText(aprops / "bare.aprop", "Name=Bare\r\nObject=metrebox.obj\r\n");
    WriteTestText(aprops / "lost.aprop", "Name=Lost\r\nObject=nothere.obj\r\nFunction=Light\r\n");
    // One Function text that names two controller types at once.
    WriteTestText(aprops / "both.aprop", "Name=Both\r\nObject=metrebox.obj\r\nFunction=Platform and Light\r\n");
    return true;
  });
}

// A game loaded from text into the fixture's world, taken out again at the end.
class PropTest : public OBJECT_GAME_TEST<MakePropFixture>
{
protected:

  GAME* Load(const std::string& text) { return LoadGame(text); }
  // Gives null when no game is loaded, when the name is unknown or when the object is not a PROP.
  // Active props are found too, since they pass the same cast.
  PROP* Find(const char* name) const { return m_Game ? dynamic_cast<PROP*>(m_Game->FindObject(name)) : nullptr; }
  WORLD* World() const { return s_Fixture->GameWorld().GetWorld(); }
  // Steps the game in fixed slices of 0.05 seconds, so 80 frames make 4 seconds of game time.
  // Update stands before "&& ok" so that the remaining frames still run after one has failed.
  bool Run(int frames)
  {
    bool ok = true;
    for (int i = 0; i < frames; ++i)
      ok = m_Game->Update(0.05f) && ok;
    return ok;
  }

  // Collects the message texts that the tests look up with Said. They pile up over several loads
  // within a test, so a loop that checks messages must clear m_Texts first.
  BOX_RECORDER m_Boxes;
};

// A controller that records what its owner tells it.
class RECORDING_CONTROLLER : public CONTROLLER
{
public:
  RECORDING_CONTROLLER(GAME_ENTITY* owner, int type) : CONTROLLER(owner, type) {}
  bool Initialise() override { return true; }
  bool Update(float) override { return true; }
  void Reset() override {}
  bool AddToWorld() override
  {
    // A count rather than a flag, so that a second notification for the same add would show.
    ++m_Added;
    return true;
  }
  bool RemoveFromWorld() override
  {
    ++m_Removed;
    return true;
  }
  int m_Added = 0;
  int m_Removed = 0;
};
} // namespace

TEST_F(PropTest, StoredPositionIsCorrectedOnlyForGamesBeforeTheFix)
{
  struct CASE
  {
    const char* version;
    // True when y is expected to be shifted by the model's re-centring offset. "1.0 Build 99" is
    // corrected and "1.1 Build 0" is not, so the build number must not outweigh the version in
    // front of it.
    bool corrected;
  };
  // Text in neither version form parses as 0: older than the fix.
  const CASE cases[] = {{"1.1 Build 0", false}, {"1.1 Build 7", false}, {"2.0 Build 0", false},
                        {"1.0 Build 99", true}, {"0.9 Build 0", true},  {nullptr, true},
                        {"not a version", true}, {"", true}};
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.version ? c.version : "(none)");
    ASSERT_TRUE(Load(GameText(c.version, ObjectBlock("PROP", "tall.prop", "Crate", At(1, 2, 3)))));
    // Looked up afresh in each pass, because the load above has replaced the game that held the
    // previous prop.
    PROP* crate = Find("Crate");
    ASSERT_TRUE(crate);
    SCENE_NODE* root = crate->GetModel();
    ASSERT_TRUE(root);
    ASSERT_EQ(root->GetChildCount(), 1);
    // Re-centring moved the child down inside its root, so this is negative. With an offset of
    // -0.5, a stored y of 2 would be expected at 1.5 for an old game and at 2 for a current one.
    const float offset = root->GetChild(0)->m_Position.y;
    // The box stands on its origin, so the correction shows.
    ASSERT_LT(offset, -0.1f);
    VECTOR3 at;
    crate->GetPosition(at);
    EXPECT_FLOAT_EQ(at.x, 1.0f);
    EXPECT_FLOAT_EQ(at.y, c.corrected ? 2.0f + offset : 2.0f);
    EXPECT_FLOAT_EQ(at.z, 3.0f);
  }
}

TEST_F(PropTest, PropJoinsTheWorldOnceAndLeavesIt)
{
  ASSERT_TRUE(Load(GameText("1.1 Build 0", ObjectBlock("PROP", "crate.prop", "Crate", At(0, 0.5f, 0)))));
  PROP* crate = Find("Crate");
  ASSERT_TRUE(crate);
  EXPECT_EQ(crate->GetKind(), KIND_PROP);
  EXPECT_EQ(crate->GetObstacleFlag(), 1);
  EXPECT_FALSE(crate->IsInWorld());
  // Outside the world the prop still answers with a radius, but it has no planes of either sort to
  // give.
  EXPECT_FLOAT_EQ(crate->GetBoundingRadius(), 0.5f);
  PLANE planes[6];
  EXPECT_FALSE(crate->GetBoundingPlanes(planes));
  EXPECT_EQ(crate->GetOrientedBoundingPlanes(), nullptr);

  auto recorder = std::make_unique<RECORDING_CONTROLLER>(crate, CONTROLLER_COUNTER);
  // Taken before the move below, which leaves the unique_ptr empty. The prop owns the controller
  // from then on, and the counts are read through this pointer.
  RECORDING_CONTROLLER* counter = recorder.get();
  ASSERT_TRUE(crate->AttachController(std::move(recorder)));
  // Not in the world: nothing to remove, and the controllers hear nothing.
  EXPECT_FALSE(crate->RemoveFromWorld());
  EXPECT_EQ(counter->m_Removed, 0);

  ASSERT_TRUE(crate->AddToWorld());
  EXPECT_EQ(counter->m_Added, 1);
  WORLD_ENTRY* entry = crate->GetWorldEntry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->m_GameObject, static_cast<GAME_OBJECT*>(crate));
  EXPECT_TRUE(entry->m_Flags & WORLD_ENTRY_TREE_BOUNDS);
  EXPECT_GT(crate->GetBoundingRadius(), 0.0f);
  // Half the extent of the entry's box: a box from y 0 to y 1 gives 0.5, which the prop must
  // report as its y radius.
  const VECTOR3 half = (entry->m_BoxMax - entry->m_BoxMin) * 0.5f;
  EXPECT_NEAR(crate->GetRadii().y, half.y, 1e-4f);
  EXPECT_TRUE(crate->GetBoundingPlanes(planes));

  // A second add is refused and keeps the first entry.
  EXPECT_FALSE(crate->AddToWorld());
  EXPECT_TRUE(m_Boxes.Said("Can't add prop to world - already has world entry, suggesting it's already in the world"));
  EXPECT_EQ(crate->GetWorldEntry(), entry);
  EXPECT_EQ(counter->m_Added, 1);

  ASSERT_TRUE(crate->RemoveFromWorld());
  EXPECT_EQ(counter->m_Removed, 1);
  EXPECT_FALSE(crate->IsInWorld());
  // Searches by owner instead of by the old entry pointer, which need not be valid once the prop
  // has left. The list may hold null slots, hence the check.
  for (const WORLD_ENTRY* left : World()->m_Entries)
    EXPECT_FALSE(left && left->m_GameObject == static_cast<GAME_OBJECT*>(crate));
}

TEST_F(PropTest, ScalingKeepsTheBottomAndTheOrientedPlanesFollow)
{
  ASSERT_TRUE(Load(GameText("1.1 Build 0", ObjectBlock("PROP", "crate.prop", "Crate", At(0, 3, 0)))));
  PROP* crate = Find("Crate");
  ASSERT_TRUE(crate);
  ASSERT_TRUE(m_Game->AddAllToWorld());
  ASSERT_TRUE(crate->IsInWorld());
  // Let it fall onto the floor and come to rest.
  Run(80);
  crate->UpdateModelTransforms();
  VECTOR3 low, high;
  ASSERT_TRUE(crate->GetBoundingBox(low, high));
  EXPECT_NEAR(low.y, 0.0f, 0.05f);
  const float height = high.y - low.y;
  // The scale in force before the change. The expected height is worked out from it, so the test
  // doesn't rely on the crate starting at scale 1.
  const float before = crate->GetSize().x;

  crate->SetScale(VECTOR3(2, 2, 2), 1);
  crate->UpdateModelTransforms();
  ASSERT_TRUE(crate->GetBoundingBox(low, high));
  // Scaling about the centre would fail here: a box from 0 to 1 doubled that way would span -0.5
  // to 1.5 and sink into the floor.
  EXPECT_NEAR(low.y, 0.0f, 0.05f);
  EXPECT_NEAR(high.y - low.y, height * 2.0f / before, 0.05f);
  EXPECT_FLOAT_EQ(crate->GetSize().x, 2.0f);

  // Unusable scales leave the prop as it is.
  for (const VECTOR3& bad : {VECTOR3(NAN, 1, 1), VECTOR3(0, 0, 0), VECTOR3(-1, 1, 1), VECTOR3(INFINITY, 1, 1)})
  {
    // The size is checked after each bad value, so one that slipped through would be caught at
    // once and not hidden by the next.
    crate->SetScale(bad, 1);
    EXPECT_FLOAT_EQ(crate->GetSize().x, 2.0f);
  }

  // Turned a quarter about y: the planes enclose the centre and not a point
  // just beyond the (scaled) half extent.
  MATRIX quarter;
  // The rows are perpendicular unit vectors with determinant 1, so the matrix is a pure turn
  // without scaling or mirroring.
  quarter.SetRow(0, VECTOR3(0, 0, -1));
  quarter.SetRow(1, VECTOR3(0, 1, 0));
  quarter.SetRow(2, VECTOR3(1, 0, 0));
  crate->SetOrientation(quarter);
  // The row keeps length 1 although the prop's scale is 2, so the transform carries the turn only.
  // The scale has to be applied by hand further down.
  EXPECT_NEAR(crate->GetTransform().GetRow(0).z, -1.0f, 1e-6f);
  const PLANE* planes = crate->GetOrientedBoundingPlanes();
  ASSERT_TRUE(planes);
  VECTOR3 centre;
  crate->GetPosition(centre);
  // The box's centre in its own frame, where the planes are built.
  VECTOR3 localCentre;
  // The average of the eight corners is the middle of the box, which need not coincide with the
  // prop's position.
  ASSERT_TRUE(GetCentroid(std::span<const VECTOR3>(crate->GetWorldEntry()->m_LocalCorners, 8), localCentre));
  VECTOR3 turned;
  TransformNormal(turned, localCentre, crate->GetTransform());
  // The factor 2 is the scale set above. A local centre at y 0.5 ends up 1 above the prop's
  // position, as a turn about y leaves y alone.
  const VECTOR3 inside = centre + VECTOR3(turned.x * 2, turned.y * 2, turned.z * 2);
  // Ten units from the box's centre, far beyond the half extent of the scaled box.
  const VECTOR3 outside = inside + VECTOR3(0, 0, 10);
  bool allBehind = true;
  bool anyInFront = false;
  for (int i = 0; i < 6; ++i)
  {
    // A point is enclosed only if it lies behind all six planes, with a small tolerance for
    // rounding. Being in front of a single plane is enough to be outside.
    allBehind = allBehind && planes[i].DistanceTo(inside) <= 1e-3f;
    anyInFront = anyInFront || planes[i].DistanceTo(outside) > 0.0f;
  }
  EXPECT_TRUE(allBehind);
  EXPECT_TRUE(anyInFront);
}

TEST_F(PropTest, InitialisationFailuresReportTheirMessages)
{
  struct CASE
  {
    const char* tag;
    const char* dataFile;
    const char* message;
  };
  const CASE cases[] = {
    {"PROP", nullptr, "Object's palette entry could not be found"},
    {"PROP", "ghost.prop", "Failed to load prop object \"nothere.obj\""},
    {"PROP", "escape.prop", "Failed to load prop object \"../../../../etc/passwd\""},
    {"ACTIVE_PROP", nullptr, "Object's palette entry could not be found"},
    {"ACTIVE_PROP", "lost.aprop", "Failed to load active prop object \"nothere.obj\""},
    {"ACTIVE_PROP", "bare.aprop", "Required default property does not exist, check data"},
    // Flagged, but no class serves the type.
    {"ACTIVE_PROP", "lift.aprop", "Failed to create Elevator controller"},
    // A type whose class is not part of this program: the whole text shows.
    {"ACTIVE_PROP", "walker.aprop", "Failed to create Robot Walker controller"},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(std::string(c.tag) + " " + (c.dataFile ? c.dataFile : "(none)"));
    // Without this, a message from an earlier pass could satisfy a later case, as the palette
    // entry message is expected twice.
    m_Boxes.m_Texts.clear();
    // The load itself succeeds: an object that fails to initialise is dropped from the game and
    // reported, without failing the whole text.
    ASSERT_TRUE(Load(GameText("1.1 Build 0", ObjectBlock(c.tag, c.dataFile, "Thing", At(0, 1, 0)))));
    EXPECT_EQ(m_Game->FindObject("Thing"), nullptr);
    EXPECT_TRUE(m_Boxes.Said(c.message));
  }
}

TEST_F(PropTest, ActivePropWithoutControllersLoadsAndRuns)
{
  ASSERT_TRUE(Load(GameText("1.1 Build 0", ObjectBlock("ACTIVE_PROP", "plain.aprop", "Plain", At(2, 1, 2)))));
  PROP* plain = Find("Plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->GetKind(), KIND_ACTIVE_PROP);
  // No grasp actions are looked up for active props, and none are written
  // for the crate's file either.
  EXPECT_EQ(plain->GetGraspActions().GetCount(), 0);
  for (int type = 0; type < CONTROLLER_TYPE_COUNT; ++type)
  {
    // The audio controller is exempt, so this test neither demands nor forbids it.
    if (type != CONTROLLER_AUDIO)
    {
      EXPECT_EQ(plain->FindController(type), nullptr) << type;
    }
  }
  ASSERT_TRUE(m_Game->AddAllToWorld());
  EXPECT_TRUE(plain->IsInWorld());
  EXPECT_TRUE(Run(10));
}

TEST_F(PropTest, FunctionNamingSeveralTypesMakesEachOfThem)
{
  // The settings both controllers need, as the editor writes them.
  PROPS settings = At(0, 1, 0);
  // None of these names starts with "Position", so ObjectBlock writes their values as strings.
  for (const char* name : {"Platform Step Size", "Platform Speed", "End Height", "Target Y Position", "Light Range"})
    settings.push_back({name, "2"});
  for (const char* name : {"Start Height", "Platform Current Step", "Platform Position", "Target X Position",
                           "Target Z Position"})
    settings.push_back({name, "0"});
  settings.push_back({"State", "At Start"});
  const std::string objects = ObjectBlock("ACTIVE_PROP", "both.aprop", "Both", settings);
  ASSERT_TRUE(Load(GameText("1.1 Build 0", objects)));
  PROP* both = Find("Both");
  ASSERT_TRUE(both);
  // Both lookups matter: matching that stopped at the first type named would leave one of them
  // null.
  EXPECT_TRUE(both->FindController(CONTROLLER_PLATFORM));
  EXPECT_TRUE(both->FindController(CONTROLLER_LIGHT));
}

TEST_F(PropTest, BadPropertyTextsFromGamesLeaveUsablePositions)
{
  // Covers non-finite texts, numbers beyond the float range (1e39 against a maximum of about
  // 3.4e38), plain words, unusable scales and unknown state names. 1e30 does fit a float, but its
  // square does not.
  const PROPS bad[] = {
    {{"Position X", "NaN"}, {"Position Y", "inf"}, {"Position Z", "-nan"}},
    {{"Position X", "1e39"}, {"Position Y", "-1e39"}, {"Position Z", "3"}},
    {{"Position X", "abc"}, {"Scale", "NaN"}},
    {{"Scale", "-4"}, {"Position Y", "2"}},
    {{"Scale", "1e30"}},
    {{"Scale", "0"}},
    {{"State", "Flying Sideways"}, {"CollisionType", "Jelly"}},
  };
  std::string objects;
  int index = 0;
  for (const PROPS& props : bad)
  {
    // The same settings go to a prop and an active prop, so both loading paths meet them. The
    // index keeps the names unique for the lookups below.
    objects += ObjectBlock("PROP", "crate.prop", "Crate " + std::to_string(index), props);
    objects += ObjectBlock("ACTIVE_PROP", "plain.aprop", "Plain " + std::to_string(index), props);
    ++index;
  }
  // A version older than 1.1, so the position correction also runs on these values.
  ASSERT_TRUE(Load(GameText("1.0 Build 1", objects)));
  // The results of adding and running are ignored on purpose: what counts is that the props exist
  // and hold usable numbers afterwards.
  m_Game->AddAllToWorld();
  Run(20);
  for (int i = 0; i < index; ++i)
    for (const std::string& name : {"Crate " + std::to_string(i), "Plain " + std::to_string(i)})
    {
      SCOPED_TRACE(name);
      PROP* prop = Find(name.c_str());
      ASSERT_TRUE(prop);
      VECTOR3 at;
      prop->GetPosition(at);
      EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
      const VECTOR3 size = prop->GetSize();
      // Zero and negative scales must have been replaced by something positive, not merely by
      // something finite.
      EXPECT_TRUE(std::isfinite(size.x) && size.x > 0.0f);
    }
}

TEST_F(PropTest, SavedPropComesBackWhereItWas)
{
  ASSERT_TRUE(Load(GameText("1.1 Build 0", ObjectBlock("PROP", "crate.prop", "Crate", At(-3, 0.5f, 4)))));
  PROP* crate = Find("Crate");
  ASSERT_TRUE(crate);
  // Differs from the loaded position on all three axes, so a save that wrote the loaded values
  // back would fail. The numbers are exact in binary.
  crate->SetPosition(VECTOR3(-2, 1.25f, 5));
  std::string saved = SaveGameText(*m_Game);
  // What this program writes counts as a current game whatever its version.
  const std::string tag = "<ATTR: NAME >AppVersion</ATTR><ATTR: VTYPE >VTYPE_STRING</ATTR><ATTR: VALUE >";
  const size_t at = saved.find(tag);
  if (at != std::string::npos)
  {
    // The value runs from the end of the tag to the next closing ATTR, and only that stretch is
    // replaced. When the tag is absent the text is loaded as saved.
    const size_t end = saved.find("</ATTR>", at + tag.size());
    saved.replace(at + tag.size(), end - at - tag.size(), "1.1 Build 0");
  }
  ASSERT_TRUE(Load(saved));
  // The old pointer belongs to the game that the reload replaced, so the prop must be looked up
  // again.
  crate = Find("Crate");
  ASSERT_TRUE(crate);
  VECTOR3 back;
  crate->GetPosition(back);
  EXPECT_FLOAT_EQ(back.x, -2.0f);
  EXPECT_FLOAT_EQ(back.y, 1.25f);
  EXPECT_FLOAT_EQ(back.z, 5.0f);
}

TEST(PointCentroid, SharedByPointListsAndOutlines)
{
  POINT_LIST list;
  // Starts away from the default vector, so the check below shows that an empty list resets the
  // output even though the call returns false.
  VECTOR3 centre(7, 7, 7);
  EXPECT_FALSE(list.GetCentroid(centre));
  EXPECT_TRUE(centre == VECTOR3());
  list.Append(VECTOR3(0, 0, 0));
  list.Append(VECTOR3(2, 4, 6));
  list.Append(VECTOR3(4, 2, 0));
  ASSERT_TRUE(list.GetCentroid(centre));
  // The plain average on each axis: (0+2+4)/3, (0+4+2)/3 and (0+6+0)/3 all give 2.
  EXPECT_FLOAT_EQ(centre.x, 2.0f);
  EXPECT_FLOAT_EQ(centre.y, 2.0f);
  EXPECT_FLOAT_EQ(centre.z, 2.0f);
}
