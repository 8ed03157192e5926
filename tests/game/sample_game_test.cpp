// The bundled sample game: written with the system's writers, it loads again
// with its locations, triggers and rules, saves back the same, builds its
// world from its locations' tiles, and ten seconds in room two goes dark.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_frame.h"
#include "characters/player.h"
#include "core/folder_source.h"
#include "game/dataset.h"
#include "game/location.h"
#include "game/palette_entry.h"
#include "game/rule.h"
#include "game/trigger.h"
#include "game/user_data.h"
#include "platform/graphics/image_codec.h"
#include "game_test_support.h"
#include "sample_session.h"
#include "scene/object_file.h"
#include "scene/sample_objects.h"
#include "scene/scene_node.h"
#include "tests/game/loaded_sample_game.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_game.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_element.h"
#include "ui/interface_screen.h"
#include "tools/sample_movers.h"
#include "tools/sample_pickups.h"
#include "world/game_world.h"
#include "world/pathfinder.h"
#include "world/tile_map.h"
#include "world/world.h"
#include "world/world_lighting.h"

namespace
{
LOCATION* FindLocation(GAME& game, const char* name)
{
  return dynamic_cast<LOCATION*>(game.FindWorldObject(name));
}

} // namespace

TEST(SampleGame, WritesALoadableGameWhoseRoomsAreLocations)
{
  TEMP_FOLDER folder, temp;
  ASSERT_TRUE(WriteSampleGame(folder.Path().c_str()));
  std::string text = folder.ReadFile("Sample.playvarnel");
  ASSERT_FALSE(text.empty());
  // The same run writes the same bytes.
  {
    TEMP_FOLDER again;
    ASSERT_TRUE(WriteSampleGame(again.Path().c_str()));
    EXPECT_EQ(again.ReadFile("Sample.playvarnel"), text);
  }
  // The game names no world file: its world is built from the tiles.
  EXPECT_EQ(text.find("Sample.wld"), std::string::npos);
  // The marker, the trigger shapes and their sphere map are in the dataset.
  const std::filesystem::path triggers = folder.Path() / GetPaletteKindFolder(PALETTE_TRIGGER);
  for (const char* file : {"metresphere.obj", "metrecylinder.obj"})
  {
    FILEREADER_FOLDER reader(triggers.string().c_str());
    std::unique_ptr<SCENE_NODE> shape(LoadObjectFile(file, &reader, nullptr));
    EXPECT_NE(shape, nullptr) << file;
  }
  {
    const std::string bytes = folder.ReadFile(std::string(GetPaletteKindFolder(PALETTE_TRIGGER)) + "/" +
                                              TRIGGER_SPHERE_MAP);
    IMAGE picture;
    ASSERT_TRUE(DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), picture));
    EXPECT_EQ(picture.info.file, IMAGE_FILE_KIND::TGA);
    // Bright in the middle, darker at the rim.
    const uint32_t middle = picture.argb[picture.argb.size() / 2 + picture.info.width / 2];
    EXPECT_GT(middle & 0xFF, picture.argb[0] & 0xFF);
  }
  {
    // The marker: a platform whose child "ArrowHead" stands above it.
    FILEREADER_FOLDER props((folder.Path() / GetPaletteKindFolder(PALETTE_PROP)).string().c_str());
    std::unique_ptr<SCENE_NODE> marker(LoadObjectFile(MARKER_OBJECT_NAME, &props, nullptr));
    ASSERT_NE(marker, nullptr);
    SCENE_NODE* head = FindNodeByName(marker.get(), "ArrowHead");
    ASSERT_NE(head, nullptr);
    EXPECT_NE(head, marker.get());
    EXPECT_GT(head->m_Position.y, 0.5f);
  }

  SAMPLE_SESSION session(temp.Path());
  ASSERT_TRUE(session.Open(folder.Path()));
  BOX_RECORDER& boxes = session.Boxes();
  DATASET& dataset = session.Dataset();
  {
    GAME_WORLD world;
    OWNED<GAME> game(GAME::CreateFromText(&world, text.c_str()));
    ASSERT_TRUE(game);
    world.SetGame(game.get());
    // The picture, the lamp widget's two pictures and the media's eighteen
    // files (two sounds, five lines' timing files and sounds, the map, its
    // hotspot, the film and the three message cards).
    EXPECT_EQ(game->GetKindList(KIND_USER_DATA)->GetCount(), 21);
    // With the rule that settles the guide in his meeting place, the lamp
    // widget's, the media's five, room two's, the two of the countdown's end
    // and the four pickups' scores.
    EXPECT_EQ(game->GetKindList(KIND_RULE)->GetCount(), 28);
    EXPECT_EQ(game->GetKindList(KIND_GROUP)->GetCount(), 1);
    EXPECT_EQ(game->GetKindList(KIND_LOCATION)->GetCount(), 4);
    EXPECT_EQ(game->GetKindList(KIND_TRIGGER)->GetCount(), 4);
    EXPECT_TRUE(game->GetProperties().Find("Start immediately in player")->GetValue().AsBool());
    EXPECT_EQ(game->GetProperties().Find("WorldFile")->GetValue().AsText(), "");
    EXPECT_FALSE(game->LoadWorld());
    USER_DATA::SetEmbedFilesOnSave(true);
    EXPECT_EQ(SaveGameText(*game), text);
    USER_DATA::SetEmbedFilesOnSave(false);

    // Each location keeps its tile, its lights and acoustics of its own.
    struct EXPECTED
    {
      const char* m_Name;
      const char* m_Tile;
      const char* m_Acoustics;
      int m_Preset;
    };
    const EXPECTED expected[] = {{"Room One", "sample_room.tile", "Room", 3},
                                 {"Room Two", "sample_room.tile", "Stone Room", 6},
                                 {"Corridor", "sample_corridor.tile", "Stone Corridor", 14}};
    for (const EXPECTED& e : expected)
    {
      LOCATION* location = FindLocation(*game, e.m_Name);
      ASSERT_NE(location, nullptr) << e.m_Name;
      ASSERT_NE(location->GetPaletteEntry(), nullptr) << e.m_Name;
      EXPECT_STREQ(location->GetPaletteEntry()->GetFileName(), e.m_Tile);
      EXPECT_EQ(location->GetProperties().Find("Acoustics")->GetValue().AsText(), e.m_Acoustics);
      EXPECT_EQ(location->GetAcousticEnvironment(), e.m_Preset) << e.m_Name;
      EXPECT_EQ(location->GetProperties().Find("State")->GetValue().AsText(), "Lights On");
      for (const char* required : {"Lighting Level", "Light Label", "Dark Label"})
        EXPECT_NE(location->GetProperties().Find(required), nullptr) << e.m_Name << " " << required;
    }
    LOCATION* corridor = FindLocation(*game, "Corridor");
    ASSERT_NE(corridor, nullptr);
    EXPECT_EQ(corridor->GetProperties().Find("Sky Light")->GetValue().AsText(), "sample_sky");
    auto* sphere = dynamic_cast<TRIGGER*>(game->FindWorldObject("Sphere Zone"));
    auto* cylinder = dynamic_cast<TRIGGER*>(game->FindWorldObject("Cylinder Zone"));
    ASSERT_NE(sphere, nullptr);
    ASSERT_NE(cylinder, nullptr);
    EXPECT_EQ(sphere->GetTriggerType(), TRIGGER_SPHERE);
    EXPECT_EQ(cylinder->GetTriggerType(), TRIGGER_CYLINDER);

    // On the map, the rooms come first (their entry sorts first) and the
    // corridor joins them; the world is built from the placements.
    TILE_MAP map;
    ASSERT_TRUE(MakeSampleLocationMap(map, dataset));
    ASSERT_TRUE(FitSampleLocations(*game, map));
    LOCATION* one = FindLocation(*game, "Room One");
    LOCATION* two = FindLocation(*game, "Room Two");
    ASSERT_TRUE(one && two);
    EXPECT_LT(one->GetPaletteIndex(), corridor->GetPaletteIndex());
    VECTOR3 lo, hi;
    one->GetLocationBox(lo, hi);
    EXPECT_FLOAT_EQ(lo.x, -18.0f);
    EXPECT_FLOAT_EQ(hi.x, 0.0f);
    EXPECT_FLOAT_EQ(lo.z, 0.0f);
    EXPECT_FLOAT_EQ(hi.z, 18.0f);
    two->GetLocationBox(lo, hi);
    EXPECT_FLOAT_EQ(lo.z, 24.0f);
    EXPECT_FLOAT_EQ(hi.z, 42.0f);
    // The player starts in room one, three metres towards the corridor.
    VECTOR3 start;
    MATRIX turn;
    ASSERT_TRUE(one->GetDefaultStart(map, start, turn));
    EXPECT_NEAR(start.x, -9.0f, 1e-4f);
    EXPECT_NEAR(start.z, 12.0f, 1e-4f);
    EXPECT_TRUE(one->ContainsPoint(start));
    // The game's player keeps its own name and its start is in room one.
    PLAYER* player = game->GetPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(game->GetPlayerName(), SAMPLE_PLAYER_NAME);
    const VECTOR3 playerStart = player->GetStartPosition();
    EXPECT_NEAR(playerStart.x, SamplePlayerStart().x, 1e-4f);
    EXPECT_NEAR(playerStart.z, SamplePlayerStart().z, 1e-4f);
    EXPECT_TRUE(one->ContainsPoint(playerStart));
    EXPECT_FALSE(game->AreWeaponsDisabled()); // the guide carries his gun
    ASSERT_TRUE(game->BuildWorld(map)) << (boxes.m_Texts.empty() ? "" : boxes.m_Texts.back());
    // Placed on the world, the player stands on room one's start.
    const VECTOR3 placed = player->GAME_ENTITY::GetPosition();
    EXPECT_NEAR(placed.x, start.x, 0.05f);
    EXPECT_NEAR(placed.z, start.z, 0.05f);
    EXPECT_TRUE(one->ContainsPoint(placed));
    ASSERT_TRUE(world.HasWorld());
    EXPECT_EQ(world.GetWorld()->m_Sections.GetCount(), 4);
    EXPECT_GT(world.GetBlankingPlateCount(), 0);
    game->SetRunning(1);
    ASSERT_TRUE(game->AddAllToWorld());
    EXPECT_TRUE(sphere->IsInWorld());
    EXPECT_TRUE(cylinder->IsInWorld());
    EXPECT_TRUE(one->ContainsEntity(static_cast<GAME_ENTITY*>(sphere), false));
    EXPECT_TRUE(two->ContainsEntity(static_cast<GAME_ENTITY*>(cylinder), false));

    // The clock rule gives a minute once; at ten seconds room two goes dark
    // (one lighting set: a fifth of its light), room one stays lit; at
    // thirty the referees call the game won.
    for (int i = 0; i < 3; ++i)
      game->Update(0.1f);
    EXPECT_NEAR(game->GetCurrentCountdown(), 179.7f, 0.05f);
    EXPECT_EQ(game->GetStateProperty()->GetValue().AsText(), "Running");
    LIGHTING_LIBRARY& lighting = world.GetWorld()->m_Lighting;
    EXPECT_FLOAT_EQ(lighting.GetBrightness(two->GetLocationIndex()), 1.0f);
    game->GetProperties().Find("Elapsed Game Time")->SetValue(TYPED_VALUE(9.8f));
    game->Update(0.1f);
    EXPECT_EQ(two->GetProperties().Find("State")->GetValue().AsText(), "Lights On");
    game->GetProperties().Find("Elapsed Game Time")->SetValue(TYPED_VALUE(10.5f));
    game->Update(0.1f);
    EXPECT_EQ(two->GetProperties().Find("State")->GetValue().AsText(), "Lights Off");
    EXPECT_FLOAT_EQ(two->GetProperties().Find("Lighting Level")->GetValue().AsFloat(), 0.2f);
    EXPECT_FLOAT_EQ(lighting.GetBrightness(two->GetLocationIndex()), 0.2f);
    EXPECT_FLOAT_EQ(lighting.GetBrightness(one->GetLocationIndex()), 1.0f);
    EXPECT_EQ(one->GetProperties().Find("State")->GetValue().AsText(), "Lights On");
    game->GetProperties().Find("Elapsed Game Time")->SetValue(TYPED_VALUE(31.0f));
    game->Update(0.1f);
    EXPECT_EQ(game->GetStateProperty()->GetValue().AsText(), "Succeeded");
    for (const std::string& box : boxes.m_Texts)
      EXPECT_EQ(box.find("Required default property does not exist"), std::string::npos) << box;
    game->RemoveAllFromWorld();
    world.SetGame(nullptr);
    game.reset();
    world.Unload();
  }
}

// Room two lies far from the world's origin, as every room of a tile world
// does. The player walks from room one along the corridor into it: its rule
// adds half a minute to the clock once, on the frame he comes in.
TEST(SampleGame, WalkingIntoRoomTwoFiresItsRuleOnce)
{
  LOADED_SAMPLE_GAME sample;
  ASSERT_TRUE(sample.StartWithoutMovers());
  GAME* game = sample.Game();
  PLAYER* player = game->GetPlayer();
  LOCATION* two = FindLocation(*game, "Room Two");
  ASSERT_TRUE(player && two);
  RULE* rule = nullptr;
  for (GAME_OBJECT* object : *game->GetKindList(KIND_RULE))
    if (auto* found = dynamic_cast<RULE*>(object);
        found && found->GetNameProperty()->GetValue().AsText() == SAMPLE_ROOM_TWO_RULE)
      rule = found;
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->GetZoneObject(), two);
  VECTOR3 centre;
  two->GetPosition(centre);
  EXPECT_GT(centre.Length(), 2.0f * two->GetBoundingRadius()) << "room two is not away from the origin";

  constexpr float FRAME = 0.05f;
  sample.Frame(FRAME); // the start rule's minute
  const VECTOR3 start = player->GAME_ENTITY::GetPosition();
  ASSERT_FALSE(two->ContainsPoint(start));
  int jumps = 0;
  int enteredAt = -1, firedAt = -1;
  float countdown = game->GetCurrentCountdown();
  // Two metres a second, straight along the corridor to the middle of room
  // two.
  for (int frame = 0; frame < 200; ++frame)
  {
    const VECTOR3 at = player->GAME_ENTITY::GetPosition();
    player->SetPosition(VECTOR3(start.x, at.y, std::min(start.z + 0.1f * float(frame + 1), centre.z)));
    sample.Frame(FRAME);
    if (enteredAt < 0 && two->ContainsPoint(player->GAME_ENTITY::GetPosition()))
      enteredAt = frame;
    const float now = game->GetCurrentCountdown();
    if (now > countdown)
    {
      ++jumps;
      firedAt = frame;
      EXPECT_NEAR(now - countdown, 30.0f - FRAME, 0.01f);
    }
    countdown = now;
  }
  ASSERT_GE(enteredAt, 0) << "the walk never reached room two";
  EXPECT_EQ(jumps, 1);
  EXPECT_GE(firedAt, enteredAt);
  EXPECT_LE(firedAt, enteredAt + 1);
  bool inside = false;
  for (int i = 0; i < two->GetInsideCount(); ++i)
    inside = inside || two->GetInsideAt(i) == player;
  EXPECT_TRUE(inside);
}

// Each pickup scores its points the first time the player picks it up,
// through the item's own pickup method as a click on it calls it; dropping it
// and picking it up again scores nothing more.
TEST(SampleGame, PickingUpEachItemScoresOnce)
{
  LOADED_SAMPLE_GAME sample;
  ASSERT_TRUE(sample.StartWithoutMovers());
  GAME* game = sample.Game();
  PLAYER* player = game->GetPlayer();
  ASSERT_NE(player, nullptr);
  PROPERTY* score = player->GetProperties().Find("Score");
  ASSERT_NE(score, nullptr);
  sample.Frame(0.05f);
  ASSERT_EQ(score->GetValue().AsInt(), 0);
  int expected = 0;
  for (const char* name : {SAMPLE_BALL_NAME, SAMPLE_GUN_NAME, SAMPLE_ENERGY_NAME, SAMPLE_CAMERA_NAME})
  {
    SCOPED_TRACE(name);
    GAME_ENTITY* item = sample.Entity(name);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->GetMethodTable().Invoke("Pickup"), 1);
    sample.Frame(0.05f);
    expected += SAMPLE_PICKUP_POINTS;
    EXPECT_EQ(score->GetValue().AsInt(), expected);
  }
  GAME_ENTITY* ball = sample.Entity(SAMPLE_BALL_NAME);
  ASSERT_EQ(ball->GetMethodTable().Invoke("Drop"), 1);
  sample.Frame(0.05f);
  ASSERT_EQ(ball->GetMethodTable().Invoke("Pickup"), 1);
  sample.Frame(0.05f);
  EXPECT_EQ(score->GetValue().AsInt(), expected);
}

// A player saved where no room is (beyond a wall, in the rock beside the
// corridor) is set down on the nearest walkable ground of a room when the
// game starts; one already standing in a room keeps his place.
TEST(SampleGame, AStartPutsAPlayerOutsideEveryRoomOnWalkableGround)
{
  struct CASE
  {
    const char* m_Where;
    VECTOR3 m_At;
    bool m_Moved;
  };
  const CASE cases[] = {
    {"beyond room one's east wall", VECTOR3(2.5f, 1.0f, 12.0f), true},
    {"in the rock beside the corridor", VECTOR3(-2.0f, 1.0f, 20.0f), true},
    {"in room one", SamplePlayerStart(), false},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_Where);
    LOADED_SAMPLE_GAME sample;
    ASSERT_TRUE(sample.LoadWorld());
    sample.SitOutMovers();
    PLAYER* player = sample.Game()->GetPlayer();
    ASSERT_NE(player, nullptr);
    player->SetPosition(c.m_At);
    EXPECT_EQ(player->GetLocation() == nullptr, c.m_Moved);
    ASSERT_TRUE(sample.Start());
    const VECTOR3 now = player->GAME_ENTITY::GetPosition();
    ASSERT_NE(player->GetLocation(), nullptr) << now.x << ", " << now.y << ", " << now.z;
    PATHFINDER& pathfinder = sample.World().GetPathfinder();
    if (c.m_Moved)
    {
      EXPECT_TRUE(pathfinder.IsOnWalkableArea(now)) << now.x << ", " << now.y << ", " << now.z;
      EXPECT_TRUE(player->IsMoving()) << "set down to settle";
    }
    else
    {
      EXPECT_EQ(now, c.m_At);
    }
  }
}

// Editing the sample: a copied location and one made from a tile of the
// palette go where they are asked for in the location list, a widget from the
// widget palette into the widget list; what cannot be made or placed is told
// and leaves the lists alone. The location bounds enclose every room tightly.
TEST(SampleGame, NewLocationsAndWidgetsGoWhereAskedAndTheBoundsEncloseEveryRoom)
{
  LOADED_SAMPLE_GAME sample;
  ASSERT_TRUE(sample.LoadWorld());
  GAME* game = sample.Game();
  DATASET& dataset = sample.Session().Dataset();
  BOX_RECORDER& boxes = sample.Session().Boxes();
  POINTER_ARRAY<GAME_OBJECT>& locations = *game->GetKindList(KIND_LOCATION);
  POINTER_ARRAY<GAME_OBJECT>& widgets = *game->GetKindList(KIND_GPI_WIDGET);
  ASSERT_GE(locations.GetCount(), 2);

  VECTOR3 low, high;
  game->GetLocationBounds(low, high);
  bool touches[6] = {};
  for (int i = 0; i < locations.GetCount(); ++i)
  {
    VECTOR3 lo, hi;
    static_cast<LOCATION*>(locations.GetAt(i))->GetLocationBox(lo, hi);
    EXPECT_TRUE(lo.x >= low.x && lo.y >= low.y && lo.z >= low.z && hi.x <= high.x && hi.y <= high.y &&
                hi.z <= high.z)
      << i;
    const bool sides[6] = {lo.x == low.x, lo.y == low.y, lo.z == low.z, hi.x == high.x, hi.y == high.y, hi.z == high.z};
    for (int side = 0; side < 6; ++side)
      touches[side] = touches[side] || sides[side];
  }
  for (int side = 0; side < 6; ++side)
    EXPECT_TRUE(touches[side]) << "side " << side;
  EXPECT_LT(low.x, high.x);
  EXPECT_LT(low.z, high.z);

  const int count = locations.GetCount();
  GAME_OBJECT* first = locations.GetAt(0);
  GAME_OBJECT* copy = game->InsertNewLocation(1, -1, first);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(locations.GetCount(), count + 1);
  EXPECT_EQ(locations.GetAt(0), first);
  EXPECT_EQ(locations.GetAt(1), copy);
  EXPECT_NE(copy, first);
  EXPECT_EQ(copy->GetPaletteEntry(), first->GetPaletteEntry());
  EXPECT_STRNE(copy->GetName(), first->GetName());

  PALETTE_ENTRY* tile = dataset.GetEntry(PALETTE_TILE, 0);
  ASSERT_NE(tile, nullptr);
  GAME_OBJECT* fresh = game->InsertNewLocation(0, 0);
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(locations.GetCount(), count + 2);
  EXPECT_EQ(locations.GetAt(0), fresh);
  EXPECT_EQ(locations.GetAt(1), first);
  EXPECT_EQ(fresh->GetKind(), int(KIND_LOCATION));
  EXPECT_EQ(fresh->GetPaletteEntry(), tile);
  EXPECT_EQ(game->FindObject(fresh->GetName()), fresh);

  // Widgets live on the game screen; without the player's interface a bare
  // one stands in, as when the sample is written.
  std::unique_ptr<SCREEN> gameScreen;
  if (!FindElementById(GAME_PLAYING_SCREEN_ID))
  {
    gameScreen = std::make_unique<SCREEN>();
    gameScreen->SetId(GAME_PLAYING_SCREEN_ID);
    RegisterElementId(gameScreen.get());
  }
  const int widgetCount = widgets.GetCount();
  ASSERT_GT(dataset.GetEntryCount(PALETTE_WIDGET), 0);
  GAME_OBJECT* widget = game->InsertNewWidget(0, 0);
  ASSERT_NE(widget, nullptr);
  ASSERT_EQ(widgets.GetCount(), widgetCount + 1);
  EXPECT_EQ(widgets.GetAt(0), widget);
  EXPECT_EQ(widget->GetPaletteEntry(), dataset.GetEntry(PALETTE_WIDGET, 0));

  // Past the end of the list, an entry the palette does not have, a source
  // that is no location: each told, the lists as they were.
  boxes.m_Texts.clear();
  const int tiles = dataset.GetEntryCount(PALETTE_TILE);
  EXPECT_EQ(game->InsertNewLocation(count + 5, 0), nullptr);
  EXPECT_EQ(game->InsertNewLocation(0, tiles), nullptr);
  EXPECT_EQ(game->InsertNewLocation(0, 0, widget), nullptr);
  EXPECT_EQ(game->InsertNewWidget(widgetCount + 5, 0), nullptr);
  EXPECT_EQ(locations.GetCount(), count + 2);
  EXPECT_EQ(widgets.GetCount(), widgetCount + 1);
  const std::vector<std::string> told = {
    "GAME::InsertNewLocation( location_index = " + std::to_string(count + 5) + ". tile_palette_index = 0 ) failed",
    "GAME::InsertNewLocation( location_index = 0. tile_palette_index = " + std::to_string(tiles) + " ) failed",
    "GAME::InsertNewLocation( location_index = 0. tile_palette_index = 0 ) failed",
    "GAME::InsertNewWidget( " + std::to_string(widgetCount + 5) + ". 0 ) failed",
  };
  EXPECT_EQ(boxes.m_Texts, told);

  // Without a location the bounds are empty.
  OWNED<GAME> empty = MakeGame();
  empty->GetLocationBounds(low, high);
  EXPECT_EQ(low.x, FLT_MAX);
  EXPECT_EQ(high.z, -FLT_MAX);
}
