// In-world entities on a real world: damage and the hit flash, the per-frame
// events, the scale floor, cursors and collision types, controllers told of
// the entity's life, "ORIENTATION" and bad numbers from game files, click
// rules, "Set Cursor" and activation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/stock_objects.h"
#include "characters/player.h"
#include "core/diagnostics.h"
#include "core/folder_source.h"
#include "core/object_memory_writer.h"
#include "core/object_reader.h"
#include "game/dataset.h"
#include "game/location.h"
#include "game/rule.h"
#include "scene/sample_objects.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/game_test_support.h"
#include "tests/support/temp_folder.h"
#include "ui/interface_2d.h"
#include "ui/interface_input.h"

namespace
{
// A controller that counts what its owner tells it.
class COUNTING_CONTROLLER : public CONTROLLER
{
public:
  // The counts live outside the controller because the entity takes ownership of it. The test
  // keeps the struct and reads the totals without reaching into the entity.
  struct COUNTS
  {
    int m_Add = 0, m_Remove = 0, m_Update = 0, m_Save = 0, m_Load = 0, m_Show = 0, m_Hide = 0;
  };

  // Attaching with saves set to false makes Save refuse while the other calls still succeed, so a
  // test can single out a failed save.
  COUNTING_CONTROLLER(GAME_ENTITY* owner, int type, COUNTS& counts, bool saves = true)
      : CONTROLLER(owner, type), m_Counts(counts), m_Saves(saves)
  {
  }
  bool Initialise() override { return true; }
  // The comma operator bumps the count, discards it and yields true. The calls below that return a
  // value use the same form.
  bool Update(float) override { return ++m_Counts.m_Update, true; }
  void Reset() override {}
  bool AddToWorld() override { return ++m_Counts.m_Add, true; }
  bool RemoveFromWorld() override { return ++m_Counts.m_Remove, true; }
  void ShowMarkers() override { ++m_Counts.m_Show; }
  void HideMarkers() override { ++m_Counts.m_Hide; }
  // The call is counted before m_Saves is returned, so a refused save still shows up in the count.
  bool Save(OBJECT_WRITER&) override { return ++m_Counts.m_Save, m_Saves; }
  bool Load(const char*) override { return ++m_Counts.m_Load, true; }

  COUNTS& m_Counts;
  bool m_Saves;
};

// Gives each test a fresh game on the fixture's world, ways to make named objects in it, and a
// record of logged messages. Objects made through the helpers below are registered with the game,
// so a test keeps plain pointers and releases nothing itself.
class EntityTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // A fatal failure here makes the framework skip the test body, so the tests can use the world
    // without checking it again.
    ASSERT_TRUE(m_World.IsReady());
    // The hook is set after the world was built, so m_Log starts without anything logged while
    // loading it.
    SetLogMessageHook([this](const char* text) { m_Log.emplace_back(text); });
  }
  // The hook captures this fixture, so it has to go before m_Log is destroyed. Closing the game
  // happens later, in the destructor of m_World, and may no longer write to the log.
  void TearDown() override { SetLogMessageHook({}); }

  // Searches every message since the test began or last cleared m_Log. Clear the log first when an
  // earlier message could contain the same text.
  bool Logged(const std::string& part) const
  {
    for (const std::string& line : m_Log)
      if (line.find(part) != std::string::npos)
        return true;
    return false;
  }

  // A box with properties set before it is initialised, as a game file
  // would leave them; registered with the game.
  TEST_MOVABLE* MakeWith(const char* name, const std::vector<std::pair<const char*, TYPED_VALUE>>& properties,
                         int kind = KIND_PROP)
  {
    return Register(new TEST_MOVABLE(&m_World.Game(), kind), name, properties);
  }

  // Any object class taking the game, named and registered.
  template <class T>
  T* Make(const char* name, const std::vector<std::pair<const char*, TYPED_VALUE>>& properties = {})
  {
    return Register(new T(&m_World.Game()), name, properties);
  }

  // Unlike RegisterTestObject, this puts the properties in place before InitialiseFrom, so
  // initialising sees them as loaded values. The result is null when initialising or registering
  // fails, so callers assert on it before use.
  template <class T>
  static T* Register(T* object, const char* name, const std::vector<std::pair<const char*, TYPED_VALUE>>& properties)
  {
    object->GetProperties().Create("Name", TYPED_VALUE(name));
    for (const auto& [property, value] : properties)
      object->GetProperties().Create(property, value);
    // The short circuit matters: an object that failed to initialise is never registered, and the
    // release below then applies to both failures.
    if (!object->InitialiseFrom(nullptr) || !object->RegisterWithGame())
    {
      object->Release();
      return nullptr;
    }
    return object;
  }

  // Sets the start position as well as the current one. The start position is what the round-trip
  // test finds again in a loaded copy.
  TEST_MOVABLE* Box(const char* name, const VECTOR3& position, int kind = KIND_PROP)
  {
    TEST_MOVABLE* object = MakeWith(name, {}, kind);
    if (object)
    {
      object->SetPosition(position);
      object->SetStartPosition(position);
    }
    return object;
  }

  // The object's block body as the game writes it.
  static std::string SaveBody(GAME_ENTITY& entity)
  {
    // Save writes into an open block, so the writer needs BeginObject first. ExtractObject then
    // takes the wrapper off again, leaving the body that Load accepts. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    OBJECT_MEMORY_WRITER writer;
    EXPECT_TRUE(writer.BeginObject("PROP"));
    EXPECT_TRUE(entity.Save(writer));
    EXPECT_TRUE(writer.EndObject());
    return ExtractObject(writer.GetText().c_str(), "PROP");
  }

  // A new box loaded from a body; registered with the game.
  TEST_MOVABLE* LoadBody(const std::string& body, bool* loaded = nullptr)
  {
    auto* object = new TEST_MOVABLE(&m_World.Game());
    const bool ok = object->Load(body.c_str());
    if (loaded)
      *loaded = ok;
    // Registers even when Load failed, so the pointer is never null and failure is reported
    // through `loaded` alone. The model is not moved to the saved position here, as
    // TEST_ENTITY_WORLD::LoadMovable does.
    object->RegisterWithGame();
    return object;
  }

  // The property must exist, since the result of Find is used unchecked.
  static float Value(GAME_OBJECT* object, const char* name)
  {
    return object->GetProperties().Find(name)->GetValue().AsFloat();
  }

  // Declared first, so it is destroyed last: the game closes after the recorder and the log are
  // gone.
  TEST_ENTITY_WORLD m_World;
  BOX_RECORDER m_Boxes;
  std::vector<std::string> m_Log;
};

// Runs ApplyDamage over a table of starting resistance and amount, checking the result code, the
// resistance left, the hit flash and whether the entity stays active.
TEST_F(EntityTest, ApplyDamageFollowsTheResistanceTable)
{
  struct CASE
  {
    bool m_HasResistance;
    int m_Resistance;
    int m_Amount;
    int m_Result;
    int m_ResistanceAfter;
    bool m_ActiveAfter;
  };
  // A hit of 3 on 10 leaves 7 and is survived; 5 on 10 or on 6 is heavy; 5 on 5 reaches zero, and
  // destroyed wins over heavy. Negative amounts heal, so -3 takes 10 to 13. With INT32_MIN the sum
  // 2 + 2147483648 does not fit in an int, and the result must stop at INT32_MAX instead of
  // wrapping.
  const CASE cases[] = {
      {true, 10, 3, DAMAGE_SURVIVED, 7, true},   {true, 10, 5, DAMAGE_HEAVY, 5, true},
      {true, 6, 5, DAMAGE_HEAVY, 1, true},       {true, 5, 5, DAMAGE_DESTROYED, 0, false},
      {true, 10, -3, DAMAGE_HEALED, 13, true},   {true, 0, 4, DAMAGE_NONE, 0, true},
      {false, 0, 4, DAMAGE_NONE, 0, true},       {true, 10, 0, DAMAGE_NONE, 10, true},
      {true, 2, INT32_MIN, DAMAGE_HEALED, INT32_MAX, true},
  };
  int index = 0;
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(index);
    // Targets of earlier rows stay registered in the same game, so each row needs its own name.
    // The trace above uses the index before it is raised, so it gives the row number.
    const std::string name = "target" + std::to_string(index++);
    std::vector<std::pair<const char*, TYPED_VALUE>> properties;
    if (c.m_HasResistance)
      properties.emplace_back("Resistance", TYPED_VALUE(int32_t(c.m_Resistance)));
    TEST_MOVABLE* target = MakeWith(name.c_str(), properties);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->ApplyDamage(c.m_Amount, 0), c.m_Result);
    // Rows without the property skip this check, as Find may have nothing to return for them.
    if (c.m_HasResistance)
    {
      EXPECT_EQ(target->GetProperties().Find("Resistance")->GetValue().AsInt(), c.m_ResistanceAfter);
    }
    // Anything but DAMAGE_NONE starts the flash at 1, healing and destruction included.
    EXPECT_EQ(target->GetHitFlashTime(), c.m_Result == DAMAGE_NONE ? 0.0f : 1.0f);
    EXPECT_EQ(target->IsActive(), c.m_ActiveAfter);
  }
}

// Reaching zero resistance must deactivate the entity even with the explode slot filled by a
// controller that does nothing, and raising the resistance must bring it back.
TEST_F(EntityTest, ResistanceAtZeroTakesTheEntityOutEvenWhenItCannotExplode)
{
  COUNTING_CONTROLLER::COUNTS counts;
  TEST_MOVABLE* barrel = MakeWith("barrel", {{"Resistance", TYPED_VALUE(int32_t(4))}});
  ASSERT_TRUE(barrel);
  ASSERT_TRUE(barrel->AttachController(std::make_unique<COUNTING_CONTROLLER>(barrel, CONTROLLER_EXPLODE, counts)));
  EXPECT_EQ(barrel->ApplyDamage(4, 0), DAMAGE_DESTROYED);
  // No explosion can happen yet: the barrel still leaves play.
  EXPECT_FALSE(barrel->IsActive());
  // Healed above zero, it comes back.
  EXPECT_EQ(barrel->ApplyDamage(-2, 0), DAMAGE_NONE);
  // Negative damage cannot revive it, because ApplyDamage does nothing at zero resistance, as the
  // table test also shows. Writing the property directly is what reactivates the entity.
  barrel->GetProperties().Find("Resistance")->SetValue(TYPED_VALUE(int32_t(3)));
  EXPECT_TRUE(barrel->IsActive());
}

// Follows the flash from the shot to its end through the colour stored on the world entry, driving
// Update by hand with chosen times.
TEST_F(EntityTest, HitFlashFadesFromWhiteToBlackInTheEntryHighlight)
{
  TEST_MOVABLE* target = MakeWith("target", {{"Resistance", TYPED_VALUE(int32_t(10))}});
  ASSERT_TRUE(target);
  target->SetPosition(VECTOR3(0, 0.5f, 0));
  // GetWorldEntry is null until the object is in the world, so this has to come before the
  // highlight checks.
  ASSERT_TRUE(m_World.AddAllToWorld());
  // Shot: the event is set and the damage taken.
  EXPECT_EQ(target->OnShot(3, 0, 0, 0), DAMAGE_SURVIVED);
  EXPECT_TRUE(target->GetProperties().Find("Shot")->GetValue().AsBool());
  ASSERT_TRUE(target->Update(0.5f));
  // Half a second of the flash is left. Blue is 0.5 * 255 = 127.5, cut to 127 or 0x7F, while red
  // and green are still full and the top byte is zero.
  EXPECT_EQ(target->GetWorldEntry()->m_HighlightColour, 0x00FFFF7Fu);
  ASSERT_TRUE(target->Update(1.0f));
  // The update of 1.0 is longer than the 0.5 left, so the time must stop at zero and not go
  // negative.
  EXPECT_EQ(target->GetHitFlashTime(), 0.0f);
  EXPECT_EQ(target->GetWorldEntry()->m_HighlightColour, 0u);
  // "Highlighted" switched off clears whatever highlight there is.
  target->GetWorldEntry()->m_HighlightColour = 0x12345678u;
  // The colour set by hand is not zero, so the zero read afterwards must come from the property.
  // Going through true first makes the step to false a real change.
  target->GetProperties().Find("Highlighted")->SetValue(TYPED_VALUE(true));
  target->GetProperties().Find("Highlighted")->SetValue(TYPED_VALUE(false));
  EXPECT_EQ(target->GetWorldEntry()->m_HighlightColour, 0u);
}

TEST_F(EntityTest, PackColourTruncatesEachChannelAndClampsNonsense)
{
  // The arguments are red, green, blue and alpha, packed with alpha in the top byte.
  EXPECT_EQ(GAME_ENTITY::PackColour(1, 1, 0.5f, 0), 0x00FFFF7Fu);
  // Truncation, not rounding: 0.1 * 255 = 25.5 gives 25 (0x19) and 0.3 * 255 = 76.5 gives 76
  // (0x4C), while 0.2 gives 51 (0x33).
  EXPECT_EQ(GAME_ENTITY::PackColour(0.1f, 0.2f, 0.3f, 1), 0xFF19334Cu);
  // Below range gives 0 and above range 255. A value that is not a number also gives 0, and
  // infinity gives 255.
  EXPECT_EQ(GAME_ENTITY::PackColour(-1, 2, NAN, INFINITY), 0xFF00FF00u);
}

TEST_F(EntityTest, ClickedByAndClickedAreNeverBothSetAndResetClearsTheEvents)
{
  TEST_MOVABLE* box = Box("box", VECTOR3(0, 0.5f, 0));
  ASSERT_TRUE(box);
  PROPERTY_MANAGER& p = box->GetProperties();
  box->OnClicked("Player");
  EXPECT_EQ(p.Find("Clicked By")->GetValue().AsText(), "Player");
  EXPECT_FALSE(p.Find("Clicked")->GetValue().AsBool());
  // Without this reset the clicker left by the first call could be mistaken for a result of the
  // second.
  box->ResetEvents();
  box->OnClicked("");
  box->SetMouseOver();
  EXPECT_TRUE(p.Find("Clicked")->GetValue().AsBool());
  EXPECT_EQ(p.Find("Clicked By")->GetValue().AsText(), "");
  EXPECT_TRUE(p.Find("Mouse Over")->GetValue().AsBool());
  box->SetShot();
  box->ResetEvents();
  for (const char* event : {"Clicked", "Shot", "Mouse Over"})
    EXPECT_FALSE(p.Find(event)->GetValue().AsBool()) << event;
}

TEST_F(EntityTest, ScaleBelowTheFloorLeavesTheModelAloneAndAboveItResizesTheEntry)
{
  TEST_MOVABLE* box = Box("box", VECTOR3(0, 3, 0));
  ASSERT_TRUE(box);
  ASSERT_TRUE(m_World.AddAllToWorld());
  PROPERTY* scale = box->GetProperties().Find("Scale");
  // 0.04 lies under the floor of 0.05. The property reports the floor, but the model keeps the
  // scale it had.
  scale->SetValue(TYPED_VALUE(0.04f));
  EXPECT_FLOAT_EQ(Value(box, "ActualScale"), 0.05f);
  EXPECT_FLOAT_EQ(box->GetModel()->m_Scale.x, 1.0f);

  scale->SetValue(TYPED_VALUE(2.0f));
  EXPECT_FLOAT_EQ(Value(box, "ActualScale"), 2.0f);
  EXPECT_FLOAT_EQ(box->GetModel()->m_Scale.y, 2.0f);
  VECTOR3 half;
  ASSERT_TRUE(box->GetHalfExtents(half));
  // The box is 1 high and scaled by 2, so half its height is 1. Centred on y = 3, it now spans 2
  // to 4.
  EXPECT_NEAR(half.y, 1.0f, 1e-4f);
  // The six planes of the box face out of it.
  PLANE planes[6];
  ASSERT_TRUE(box->GetBoundingPlanes(planes));
  for (const PLANE& plane : planes)
    EXPECT_LT(plane.DistanceTo(VECTOR3(0, 3, 0)), 0.0f);
  // A point just past one face is in front of that face only.
  for (const VECTOR3& outside : {VECTOR3(1.5f, 3, 0), VECTOR3(-1.5f, 3, 0), VECTOR3(0, 4.5f, 0), VECTOR3(0, 1.5f, 0),
                                 VECTOR3(0, 3, 1.5f), VECTOR3(0, 3, -1.5f)})
  {
    // Each point lies 1.5 from the centre along one axis, half a unit past the face at 1 and
    // within the other five. A repeated or flipped plane would change the count for some point.
    int inFront = 0;
    for (const PLANE& plane : planes)
      inFront += plane.DistanceTo(outside) > 0.0f ? 1 : 0;
    EXPECT_EQ(inFront, 1);
  }
  // A scale that is not a number is not applied.
  scale->SetValue(TYPED_VALUE(NAN));
  // The scale falls back to 1; the 2 set earlier is not kept. The log message must name the
  // object.
  EXPECT_FLOAT_EQ(Value(box, "ActualScale"), 1.0f);
  EXPECT_TRUE(Logged("box"));
}

// Checks that a cursor name selects its index without regard to case, and that an unknown name
// falls back to index 0 with one message box.
TEST_F(EntityTest, MouseOverCursorFollowsTheTableAndReportsUnknownNames)
{
  TEST_MOVABLE* box = Box("box", VECTOR3(0, 0.5f, 0));
  ASSERT_TRUE(box);
  PROPERTY* cursor = box->GetProperties().Find("Mouse Over Cursor");
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->GetChoiceCount(), ENTITY_CURSOR_COUNT);
  const struct
  {
    const char* m_Name;
    int m_Index;
  } cases[] = {{"cursor_zoom.tga", 1},      {"CURSOR_MOUTH.TGA", 4}, {"cursor_question_mark.tga", 6},
               {"cursor_openhand.tga", 0},  {"cursor_too_heavy.tga", 5}};
  for (const auto& c : cases)
  {
    cursor->SetValue(TYPED_VALUE(c.m_Name));
    EXPECT_EQ(box->GetCursorIndex(), c.m_Index) << c.m_Name;
  }
  // Names from the table must not raise a box, so the single box counted below belongs to the
  // unknown name.
  EXPECT_TRUE(m_Boxes.m_Texts.empty());
  // Index 1 is chosen first so that the 0 after the unknown name shows a fallback and not a value
  // left from before.
  cursor->SetValue(TYPED_VALUE("cursor_zoom.tga"));
  cursor->SetValue(TYPED_VALUE("hand.tga"));
  EXPECT_EQ(box->GetCursorIndex(), 0);
  ASSERT_EQ(m_Boxes.m_Texts.size(), 1u);
  EXPECT_NE(m_Boxes.m_Texts[0].find("Unknown mouse over cursors type!"), std::string::npos);
}

TEST_F(EntityTest, CollisionTypeSelectsTheStockShapes)
{
  TEMP_FOLDER folder;
  ASSERT_TRUE(WriteStockObjects(folder.Path().c_str()));
  FILEREADER_FOLDER source(folder.Path().c_str());
  // Must come before the table of cases below, which copies the stock mesh pointers when it is
  // built.
  ASSERT_TRUE(LoadStockObjectFiles(&source));
  // A kind without the property has none.
  EXPECT_FALSE(Box("zone", VECTOR3(), KIND_TRIGGER)
                   ->GetProperties()
                   .Find("CollisionType"));
  TEST_MOVABLE* box = MakeWith("box", {{"CollisionType", TYPED_VALUE("Box")}});
  ASSERT_TRUE(box);
  ASSERT_TRUE(m_World.AddAllToWorld());
  // Changing the type alters this same entry in place, so the pointer stays good for all the rows.
  WORLD_ENTRY* entry = box->GetWorldEntry();
  // Adding to the world applies the loaded type.
  EXPECT_EQ(entry->m_CollisionShape, GetStockMesh(STOCK_BOX));
  PROPERTY* type = box->GetProperties().Find("CollisionType");
  // The lower-case "box" shows that case is ignored, and it follows "Mesh", which leaves no shape,
  // so the shape has to be set again. "Pyramid" is not a known type and ends with the box shape.
  const struct
  {
    const char* m_Name;
    MESH* m_Shape;
  } cases[] = {{"Ellipsoid", GetStockMesh(STOCK_SPHERE)}, {"Cylinder", GetStockMesh(STOCK_CYLINDER)},
               {"Mesh", nullptr},
               {"box", GetStockMesh(STOCK_BOX)},
               {"Pyramid", GetStockMesh(STOCK_BOX)}};
  for (const auto& c : cases)
  {
    type->SetValue(TYPED_VALUE(c.m_Name));
    EXPECT_EQ(entry->m_CollisionShape, c.m_Shape) << c.m_Name;
  }
  ReleaseStockObjects();
}

// Takes one entity through entering the world, updates, markers, saving, leaving and loading, and
// checks that its controller hears of each step once, or once per frame for updates.
TEST_F(EntityTest, ControllersAreToldOfTheEntitysLife)
{
  COUNTING_CONTROLLER::COUNTS counts;
  TEST_MOVABLE* box = Box("box", VECTOR3(0, 0.5f, 0));
  ASSERT_TRUE(box);
  ASSERT_TRUE(box->AttachController(std::make_unique<COUNTING_CONTROLLER>(box, CONTROLLER_LIGHT, counts)));
  // A slot holds one controller per type, so a second light controller is refused. The next line
  // is refused because CONTROLLER_TYPE_COUNT is past the last valid type.
  EXPECT_FALSE(box->AttachController(std::make_unique<COUNTING_CONTROLLER>(box, CONTROLLER_LIGHT, counts)));
  EXPECT_FALSE(box->AttachController(std::make_unique<COUNTING_CONTROLLER>(box, CONTROLLER_TYPE_COUNT, counts)));
  EXPECT_EQ(box->GetController(CONTROLLER_LIGHT), box->FindController(CONTROLLER_LIGHT));
  ASSERT_TRUE(box->FindController(CONTROLLER_LIGHT));
  // No controller class can be made yet: the slot stays empty.
  EXPECT_EQ(box->GetController(CONTROLLER_DOOR), nullptr);
  EXPECT_EQ(box->FindController(CONTROLLER_DOOR), nullptr);

  ASSERT_TRUE(m_World.AddAllToWorld());
  EXPECT_EQ(counts.m_Add, 1);
  ASSERT_TRUE(m_World.Run(3));
  // One call per game update, so three frames give three.
  EXPECT_EQ(counts.m_Update, 3);
  box->ShowMarkers();
  box->HideMarkers();
  EXPECT_EQ(counts.m_Show, 1);
  EXPECT_EQ(counts.m_Hide, 1);
  const std::string body = SaveBody(*box);
  EXPECT_EQ(counts.m_Save, 1);
  ASSERT_TRUE(m_World.Game().RemoveAllFromWorld());
  EXPECT_EQ(counts.m_Remove, 1);

  // A loaded entity's controllers read the same block.
  COUNTING_CONTROLLER::COUNTS loaded;
  auto* copy = new TEST_MOVABLE(&m_World.Game());
  // Attached before Load, since the controller has to be there when the block is read.
  ASSERT_TRUE(copy->AttachController(std::make_unique<COUNTING_CONTROLLER>(copy, CONTROLLER_LIGHT, loaded)));
  EXPECT_TRUE(copy->Load(body.c_str()));
  copy->RegisterWithGame();
  EXPECT_EQ(loaded.m_Load, 1);

  // One controller that fails to save fails the save.
  COUNTING_CONTROLLER::COUNTS failing;
  ASSERT_TRUE(copy->AttachController(std::make_unique<COUNTING_CONTROLLER>(copy, CONTROLLER_FADE, failing, false)));
  OBJECT_MEMORY_WRITER writer;
  // Both controllers are asked once, yet the one refusal makes the whole save fail.
  EXPECT_FALSE(copy->Save(writer));
  EXPECT_EQ(failing.m_Save, 1);
  EXPECT_EQ(loaded.m_Save, 1);
}

TEST_F(EntityTest, APickupIsOwnedByItsStateOnlyWithAPickupController)
{
  COUNTING_CONTROLLER::COUNTS counts;
  TEST_MOVABLE* coin = MakeWith("coin", {{"State", TYPED_VALUE("Owned By Hero")}}, KIND_PICKUP);
  ASSERT_TRUE(coin);
  // The state already reads as owned, so the missing controller is what makes this false.
  EXPECT_FALSE(IsPickupOwned(coin));
  ASSERT_TRUE(coin->AttachController(std::make_unique<COUNTING_CONTROLLER>(coin, CONTROLLER_PICKUP, counts)));
  EXPECT_TRUE(IsPickupOwned(coin));
  // With the controller still attached, the state alone now decides.
  coin->GetProperties().Find("State")->SetValue(TYPED_VALUE("In World"));
  EXPECT_FALSE(IsPickupOwned(coin));
  EXPECT_FALSE(IsPickupOwned(nullptr));
  EXPECT_STREQ(GetControllerTypeName(CONTROLLER_VERTEX_DEFORMER), "Vertexdeformer");
  // The count is not a type, so it has no name and gives null.
  EXPECT_EQ(GetControllerTypeName(CONTROLLER_TYPE_COUNT), nullptr);
  // The seams refuse.
  EXPECT_FALSE(ReturnPickupToWorld(coin));
}

TEST_F(EntityTest, OrientationRoundTripsAsWxyz)
{
  TEST_MOVABLE* box = Box("box", VECTOR3(1, 0.5f, 2));
  ASSERT_TRUE(box);
  QUATERNION turn;
  // A turn of 0.6 about y has w = cos 0.3, about 0.955, and y = sin 0.3, about 0.296, with x and z
  // zero. Since w and y differ, a wrong order in the file would show.
  turn.SetFromAxisAngle(VECTOR3(0, 1, 0), 0.6f);
  box->SetOrientation(turn.ToMatrix());
  const std::string body = SaveBody(*box);
  std::string text;
  ASSERT_TRUE(ReadStringAttribute(body.c_str(), "ORIENTATION", "", &text));
  // w first, then x, y, z, joined by ", " with ten decimals at most.
  EXPECT_EQ(std::count(text.begin(), text.end(), ','), 3) << text;
  EXPECT_NE(text.find(", "), std::string::npos);
  // Zeros as the defaults, so a missing attribute could not pass for the expected w and y.
  const float none[4] = {};
  float wxyz[4];
  ASSERT_TRUE(ReadVector4Attribute(body.c_str(), "ORIENTATION", none, wxyz));
  EXPECT_NEAR(wxyz[0], turn.w, 1e-7f);
  EXPECT_NEAR(wxyz[2], turn.y, 1e-7f);
  EXPECT_NEAR(wxyz[1], 0.0f, 1e-7f);
  EXPECT_NEAR(wxyz[3], 0.0f, 1e-7f);
  // No letters are allowed, which rules out exponent notation for very small components.
  for (char c : text)
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == ',' || c == ' ' || c == '-') << text;

  TEST_MOVABLE* copy = LoadBody(body);
  const QUATERNION& q = copy->GetOrientation();
  // A quaternion and its negation are the same rotation, so the sign of the dot product is
  // ignored.
  EXPECT_NEAR(std::fabs(QuaternionDot(q, turn)), 1.0f, 1e-6f);
  const MATRIX a = box->GetTransform();
  const MATRIX b = copy->GetTransform();
  // Compares the rotation part alone, because the copy was not placed at the saved position.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f);
  EXPECT_FLOAT_EQ(copy->GetStartPosition().z, 2.0f);
}

TEST_F(EntityTest, BadOrientationsAndPositionsFromTheFileBecomeDefaults)
{
  TEST_MOVABLE* box = Box("box", VECTOR3(1, 2, 3));
  ASSERT_TRUE(box);
  const std::string body = SaveBody(*box);
  std::string good;
  ASSERT_TRUE(ReadStringAttribute(body.c_str(), "ORIENTATION", "", &good));
  // A zero quaternion has no direction to normalise, and 1e39 is beyond the largest float, about
  // 3.4e38, so it cannot be held as a finite number.
  for (const char* bad : {"0, 0, 0, 0", "nan, 0, 1, 0", "inf, 0, 0, 0", "1e39, 1, 0, 0"})
  {
    SCOPED_TRACE(bad);
    // Cleared on each pass so that a message from an earlier bad value cannot satisfy the check
    // below.
    m_Log.clear();
    std::string text = body;
    text.replace(text.find(good), good.size(), bad);
    bool loaded = false;
    TEST_MOVABLE* copy = LoadBody(text, &loaded);
    // A bad orientation is replaced and logged; it does not fail the load.
    EXPECT_TRUE(loaded);
    EXPECT_EQ(copy->GetOrientation(), QUATERNION(0, 0, 0, 1));
    EXPECT_FLOAT_EQ(copy->GetTransform().m[0][0], 1.0f);
    EXPECT_TRUE(Logged(copy->GetName())) << copy->GetName();
  }
  // Positions that are not numbers or lie beyond any world.
  m_Log.clear();
  TEST_MOVABLE* far = MakeWith("far", {{"Position X", TYPED_VALUE(NAN)},
                                       {"Position Y", TYPED_VALUE(2.0e6f)},
                                       {"Position Z", TYPED_VALUE(-INFINITY)}});
  ASSERT_TRUE(far);
  EXPECT_EQ(far->GetStartPosition(), VECTOR3());
  // The properties are corrected along with the start position, so the bad number does not survive
  // in either.
  EXPECT_EQ(Value(far, "Position X"), 0.0f);
  EXPECT_EQ(Value(far, "Position Y"), 0.0f);
  EXPECT_TRUE(Logged("far"));
  TEST_MOVABLE* near = MakeWith("near", {{"Position Y", TYPED_VALUE(-999999.0f)}});
  ASSERT_TRUE(near);
  // Accepted unchanged, while 2.0e6 above was not: the limit lies somewhere between these two
  // sizes.
  EXPECT_EQ(near->GetStartPosition().y, -999999.0f);
}

// Starts from a rule that matches, then changes one condition at a time: the clicker, the clicked
// entity, no clicker, and the rule switched off.
TEST_F(EntityTest, HasClickRuleWantsAnActiveClickedByRuleOfThisEntityAndClicker)
{
  TEST_MOVABLE* door = Box("Door", VECTOR3(0, 0.5f, 0));
  TEST_MOVABLE* player = Box("Hero", VECTOR3(2, 0.5f, 0));
  TEST_MOVABLE* other = Box("Other", VECTOR3(4, 0.5f, 0));
  ASSERT_TRUE(door && player && other);
  EXPECT_FALSE(door->HasClickRule(player));
  auto* rule = static_cast<RULE*>(CreateGameObject(&m_World.Game(), KIND_RULE));
  PROPERTY_MANAGER& p = rule->GetProperties();
  // Set before InitialiseFrom, as a loaded rule would have them. The cause property and the
  // clicker's name are written in another case than the entity's own, so both must match
  // regardless of case.
  p.Create("Type", TYPED_VALUE("Attribute On Object"));
  p.Create("Cause Entity", TYPED_VALUE("Door"));
  p.Create("Cause Property", TYPED_VALUE("clicked by"));
  p.Create("Cause Property Level", TYPED_VALUE("HERO"));
  ASSERT_TRUE(rule->InitialiseFrom(nullptr));
  ASSERT_TRUE(rule->RegisterWithGame());
  EXPECT_TRUE(door->HasClickRule(player));
  EXPECT_FALSE(door->HasClickRule(other));
  EXPECT_FALSE(other->HasClickRule(player));
  EXPECT_FALSE(door->HasClickRule(nullptr));
  rule->SetActive(false);
  EXPECT_FALSE(door->HasClickRule(player));
}

TEST_F(EntityTest, TeleportMethodsOnlyForThingsThatMove)
{
  // An active prop appears twice: alone it cannot teleport, but with a robot controller it can, so
  // the kind by itself does not decide.
  const struct
  {
    int m_Kind;
    bool m_Teleports;
    bool m_Robot;
  } cases[] = {{KIND_CHARACTER, true, false},
               {KIND_PICKUP, true, false},
               {KIND_PROP, false, false},
               {KIND_ACTIVE_PROP, false, false},
               {KIND_ACTIVE_PROP, true, true}};
  COUNTING_CONTROLLER::COUNTS counts;
  int index = 0;
  for (const auto& c : cases)
  {
    const std::string name = "thing" + std::to_string(index++);
    TEST_MOVABLE* thing = Box(name.c_str(), VECTOR3(), c.m_Kind);
    ASSERT_TRUE(thing);
    if (c.m_Robot)
    {
      // The controller has to be attached before RegisterMethods below, which takes it into
      // account when choosing the methods.
      ASSERT_TRUE(thing->AttachController(std::make_unique<COUNTING_CONTROLLER>(thing, CONTROLLER_ROBOT, counts)));
    }
    ASSERT_TRUE(thing->RegisterMethods());
    METHOD_TABLE& table = thing->GetMethods();
    ASSERT_TRUE(table.Find("Set Active"));
    ASSERT_TRUE(table.Find("Set Cursor"));
    OBJECT_METHOD* teleport = table.Find("Teleport To");
    OBJECT_METHOD* telefrag = table.Find("Telefrag");
    EXPECT_EQ(teleport != nullptr, c.m_Teleports) << c.m_Kind;
    EXPECT_EQ(telefrag != nullptr, c.m_Teleports) << c.m_Kind;
    if (teleport && telefrag)
    {
      // Both methods come together, but Telefrag is registered as hidden.
      EXPECT_FALSE(teleport->IsHidden());
      EXPECT_TRUE(telefrag->IsHidden());
    }
  }
}

TEST_F(EntityTest, SetCursorNeedsTheInterface)
{
  TEST_MOVABLE* box = Box("box", VECTOR3(0, 0.5f, 0));
  ASSERT_TRUE(box);
  // Without an application nothing can show the cursor.
  EXPECT_EQ(box->GetMethods().Invoke("Set Cursor"), 0);
  // Constructing the application is what lets the same call succeed: it returned 0 above and
  // returns 1 below.
  APP app;
  MOUSE_INFO& mouse = app.GetInterface().GetMouseInfo();
  // Set to a real object first, so that the null afterwards shows the method cleared it.
  mouse.m_CursorObject = box;
  // Without a palette entry the object cursor is cleared.
  EXPECT_EQ(box->GetMethods().Invoke("Set Cursor"), 1);
  EXPECT_EQ(mouse.m_CursorObject, nullptr);
}

TEST_F(EntityTest, ActivationHidesTheEntryBeforeTheGameRunsAndTakesItOutWhileItRuns)
{
  TEST_MOVABLE* box = Box("box", VECTOR3(0, 0.5f, 0));
  ASSERT_TRUE(box);
  ASSERT_TRUE(m_World.AddAllToWorld());
  box->SetActive(false);
  ASSERT_TRUE(box->IsInWorld());
  // Before the game runs, a deactivated object keeps its entry and is only flagged as hidden.
  EXPECT_NE(box->GetWorldEntry()->m_Flags & ENTITY_ENTRY_HIDDEN, 0);
  box->SetActive(true);
  EXPECT_EQ(box->GetWorldEntry()->m_Flags & ENTITY_ENTRY_HIDDEN, 0);

  m_World.Game().SetRunning(1);
  box->SetActive(false);
  // While the game runs, deactivating drops the entry, so GetWorldEntry is null until the object
  // is activated again. Activating adds it anew, so an entry pointer kept from before must not be
  // used.
  EXPECT_FALSE(box->IsInWorld());
  // The object is already out of the world, so a second notice has nothing to do and returns
  // false. OnActivated below behaves the same way once it is back in.
  EXPECT_FALSE(box->OnDeactivated());
  box->SetActive(true);
  EXPECT_TRUE(box->IsInWorld());
  EXPECT_FALSE(box->OnActivated());
  m_World.Game().SetRunning(0);

  EXPECT_EQ(box->GetNodeDisplayValue(), 1);
  EXPECT_TRUE(box->SetNodeDisplayValue(0));
  // The display value reaches the entry as m_Solid, so the object must be back in the world by
  // now.
  EXPECT_EQ(box->GetWorldEntry()->m_Solid, 0);
}

// Checks which files an entity asks for and in what order: the model, then the cursor, then the
// character's actions.
TEST_F(EntityTest, RequiredFilesNameTheModelTheCursorAndTheCharacterActions)
{
  TEST_MOVABLE* guard = MakeWith("guard",
                                 {{"Filename", TYPED_VALUE("guard.obj")},
                                  {"Mouse Over Cursor", TYPED_VALUE("cursor_mouth.tga")},
                                  {"Grasp", TYPED_VALUE("grasp.anim")},
                                  {"Walk", TYPED_VALUE("stroll")},
                                  {"Idle", TYPED_VALUE("")}},
                                 KIND_CHARACTER);
  ASSERT_TRUE(guard);
  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  guard->CollectRequiredFiles(names, sources);
  // Twice adds nothing new.
  guard->CollectRequiredFiles(names, sources);
  // Copied into strings because the raw names are freed at the end of the test.
  std::vector<std::string> listed;
  for (int i = 0; i < names.GetCount(); ++i)
    listed.emplace_back(names[i]);
  // "stroll" has no extension and gets ".anim"; "grasp.anim" already has it and is left alone.
  EXPECT_EQ(listed, (std::vector<std::string>{"guard.obj", "cursor_mouth.tga", "grasp.anim", "stroll.anim"}));
  // The two arrays run in parallel, with one source slot for each name.
  EXPECT_EQ(sources.GetCount(), names.GetCount());
  // The caller owns the collected names and must release them with free, not delete.
  for (int i = 0; i < names.GetCount(); ++i)
    std::free(names[i]);
}

// Destroys an entity in the middle of a stack while its marker is showing, then checks that the
// links above and below it and its world entries are all gone.
TEST_F(EntityTest, ADestroyedEntityLeavesNoMarkerAndNoStackingBehind)
{
  TEMP_FOLDER data;
  std::filesystem::create_directories(data.Path() / "Props");
  ASSERT_TRUE(WritePlatformArrow((data.Path() / "Props").string().c_str()));
  DATASET dataset;
  dataset.SetDiskMode(1);
  ASSERT_TRUE(dataset.Load(data.Path().string().c_str()));
  // Makes the dataset available to the whole application; the marker model is in its "Props"
  // folder.
  SetApplicationDataset(&dataset);

  TEST_MOVABLE* floor = Box("floor", VECTOR3(0, 0.5f, 0));
  ASSERT_TRUE(floor);
  ASSERT_TRUE(m_World.AddAllToWorld());
  // Objects outside the game's lists, taken apart by their last release.
  auto make = [this](const char* name, const VECTOR3& at) {
    // Never registered with the game, so the test holds the last reference and Release destroys
    // the object.
    auto* object = new TEST_MOVABLE(&m_World.Game());
    object->GetProperties().Create("Name", TYPED_VALUE(name));
    EXPECT_TRUE(object->InitialiseFrom(nullptr));
    object->SetPosition(at);
    EXPECT_TRUE(object->AddToWorld());
    return object;
  };
  // The baseline is taken with the floor box already in the world, so later counts show just what
  // this test adds.
  const int entries = m_World.World()->m_Entries.GetCount();
  TEST_MOVABLE* platform = make("platform", VECTOR3(3, 0.5f, 0));
  TEST_MOVABLE* rider = make("rider", VECTOR3(3, 1.5f, 0));
  ASSERT_TRUE(rider->StackOn(platform, nullptr));
  ASSERT_TRUE(platform->StackOn(floor, nullptr));
  platform->ShowMarkers();
  ASSERT_TRUE(platform->GetPlacement().GetMarkerEntry());
  // The three extra entries are the platform, the rider and the platform's marker.
  EXPECT_EQ(m_World.World()->m_Entries.GetCount(), entries + 3);

  platform->Release();
  // The rider outlives its base, so its pointer has to be cleared or it would refer to a destroyed
  // object. The floor must likewise drop the platform from its list.
  EXPECT_EQ(rider->GetStackBase(), nullptr);
  EXPECT_EQ(floor->GetStackedEntities().GetCount(), 0);
  // The platform and its marker are both gone, leaving the rider.
  EXPECT_EQ(m_World.World()->m_Entries.GetCount(), entries + 1);
  rider->Release();
  EXPECT_EQ(m_World.World()->m_Entries.GetCount(), entries);
  // The dataset is a local, so the application must stop pointing to it before the test returns.
  SetApplicationDataset(nullptr);
}

TEST_F(EntityTest, TheLocationIsTheFirstRoomHoldingTheEntity)
{
  const std::vector<std::pair<const char*, TYPED_VALUE>> room = {{"Lighting Level", TYPED_VALUE(1.0f)},
                                                                 {"Light Label", TYPED_VALUE("")},
                                                                 {"Dark Label", TYPED_VALUE("")},
                                                                 {"State", TYPED_VALUE("Lights On")}};
  TEST_ROOM* hall = Make<TEST_ROOM>("Hall", room);
  TEST_ROOM* den = Make<TEST_ROOM>("Den", room);
  ASSERT_TRUE(hall && den);
  // The hall covers the negative x and z quarter of the floor and the den the positive one. The
  // three positions below fall in the den, in the hall and outside both, which gives null.
  hall->SetBox(VECTOR3(-10, 0, -10), VECTOR3(0, 4, 0));
  den->SetBox(VECTOR3(0, 0, 0), VECTOR3(10, 4, 10));
  TEST_MOVABLE* box = Box("box", VECTOR3(2, 0.5f, 3));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->GetLocation(), den);
  box->SetPosition(VECTOR3(-2, 0.5f, -3));
  EXPECT_EQ(box->GetLocation(), hall);
  box->SetPosition(VECTOR3(20, 0.5f, 3));
  EXPECT_EQ(box->GetLocation(), nullptr);
}

TEST_F(EntityTest, TheOffsetIsFromTheGamesPlayerAndZeroBeforeItJoins)
{
  TEST_MOVABLE* box = Box("box", VECTOR3(3, 0.5f, 0));
  ASSERT_TRUE(box);
  PLAYER* player = m_World.Game().GetPlayer();
  ASSERT_NE(player, nullptr);
  player->SetPosition(VECTOR3(-1, 0.5f, 4));
  // The offset is the entity's position minus the player's: 3 - (-1) = 4 in x and 0 - 4 = -4 in z.
  // Its length is the square root of 16 + 16 = 32, about 5.66.
  EXPECT_EQ(box->GetOffsetFromPlayer(), VECTOR3(4, 0, -4));
  EXPECT_NEAR(box->GetDistanceToPlayer(), std::sqrt(32.0f), 1e-5f);

  // A player not (yet) in the game's player list is not there to be met.
  POINTER_ARRAY<GAME_OBJECT>* players = m_World.Game().GetKindList(KIND_PLAYER);
  // Taken off the list but not released: the pointer is kept and put back below, so the game
  // closes with its list complete.
  ASSERT_TRUE(players && players->Remove(player));
  EXPECT_EQ(box->GetOffsetFromPlayer(), VECTOR3());
  EXPECT_EQ(box->GetDistanceToPlayer(), 0.0f);
  players->Append(player);

  box->SetVelocity(VECTOR3(1, 0, 0));
  // Reads the velocity back instead of assuming 1, so the check rests on the speed the object
  // really holds. At a velocity of 1, two seconds would take x from 3 to 5.
  EXPECT_NEAR(box->PredictPosition(2.0f).x, 3.0f + box->GetVelocity().x * 2.0f, 1e-5f);
}
} // namespace
