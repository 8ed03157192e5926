// The game page's events and frame on a small real world: presses in the
// view by mode, element, object kind and distance (clicks through triggers,
// reach, carrying, walking under the point-and-click scheme with its one
// "Player Destination"), the panel and map clicks, the hover cursor, and the
// key indicators with the player's on-screen buttons.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "characters/player.h"
#include "core/property.h"
#include "game/game.h"
#include "game/game_object_factory.h"
#include "game/trigger.h"
#include "objects/controller.h"
#include "objects/vehicle_controller.h"
#include "platform/window/virtual_keys.h"
#include "scene/scene_node.h"
#include "tests/objects/object_test_support.h"
#include "tests/objects/steering_test_support.h"
#include "tests/support/game_page_asc.h"
#include "tests/ui/interface_2d_fixture.h"
#include "ui/game_playing_interface.h"
#include "ui/gpi_widget.h"
#include "ui/interface_2d.h"
#include "world/game_world.h"
#include "world/world_entry.h"

namespace
{
// The view's centre and a point below it on the floor ahead.
constexpr POINT CENTRE = {INTERFACE_TEST_WIDTH / 2, INTERFACE_TEST_HEIGHT / 2};
constexpr POINT FLOOR_NEAR = {INTERFACE_TEST_WIDTH / 2, INTERFACE_TEST_HEIGHT * 5 / 6};
constexpr POINT FLOOR_FAR = {INTERFACE_TEST_WIDTH / 2 + 20, INTERFACE_TEST_HEIGHT * 3 / 4};
// The camera and the player stand in a lane along +z at this z unless a
// case moves the player nearer.
constexpr float CAMERA_Z = -9.0f;
constexpr float EYE_Y = 0.5f;

// The lanes (x) of the objects, each standing with its front at z = -0.5.
constexpr float CRATE_LANE = -8.0f;
constexpr float GATE_LANE = -6.0f;
constexpr float BALL_LANE = -4.0f;
constexpr float ROCK_LANE = -2.0f;
constexpr float GUARD_LANE = 4.0f;

std::string EventsInterfaceFile()
{
    GAME_PAGE_ASC_OPTIONS options;
    options.m_Width = INTERFACE_TEST_WIDTH;
    options.m_Height = INTERFACE_TEST_HEIGHT;
    return "*INTERFACE_ASCII\n*INTERFACE_VERSION 1\n*DIMENSIONS 0 0 " + std::to_string(INTERFACE_TEST_WIDTH) + " " +
           std::to_string(INTERFACE_TEST_HEIGHT) + "\n*NUM_SCREENS 3\n" +
           InterfaceScreen("ID_SCREEN_START", 151, 1, "", 0) + InterfaceScreen("ID_SCREEN_SECOND", 123, 0, "", 0) +
           GamePageScreenAsc(options);
}

bool WriteEventEntries(const std::filesystem::path& root)
{
    const std::filesystem::path props = root / GetPaletteKindFolder(PALETTE_PROP);
    const std::string pickup = "Object=metrebox.obj\r\nDescription=Something\r\nOn pickup=Add to Inventory\r\n"
                               "State=In World\r\nOwner=\r\nSpecial FX=None\r\nReappear After=2\r\nReappear Timer=0\r\n"
                               "Ammunition Type=N/A\r\nQuantity=0\r\n";
    WriteTestText(props / "ball.pickup", "Name=Ball\r\nWeight=1\r\n" + pickup);
    WriteTestText(props / "rock.pickup", "Name=Rock\r\nWeight=1000\r\n" + pickup);
    WriteTestText(props / "crate.prop", "Name=Crate\r\nObject=metrebox.obj\r\n");
    WriteTestText(props / "metrecylinder.trigger", "Name=Cylinder\r\nObject=metrecylinder.obj\r\nTriggerType=Cylinder\r\n");
    return true;
}

std::string EventGameText()
{
    const std::string blocks =
        TestPlacedBlock("PROP", "crate.prop", "Crate", CRATE_LANE, 0.5f, 0.0f) +
        TestPlacedBlock("PROP", "crate.prop", "Back Crate", GATE_LANE, 0.5f, 0.0f) +
        TestPlacedBlock("TRIGGER", "metrecylinder.trigger", "Gate", GATE_LANE, 0.5f, -2.0f,
                        {{"TriggerType", "Cylinder"}, {"Size", "1"}, {"Scale", "0.8"}, {"Height", "1"}}) +
        TestPlacedBlock("PICKUP", "ball.pickup", "Ball", BALL_LANE, 0.5f, 0.0f) +
        TestPlacedBlock("PICKUP", "rock.pickup", "Rock", ROCK_LANE, 0.5f, 0.0f);
    return TestGameText("Events", "1.1 Build 0", blocks);
}

bool Clicked(GAME* game, const char* name)
{
    GAME_OBJECT* object = game->FindObject(name);
    const PROPERTY* clicked = object ? object->GetProperties().Find("Clicked") : nullptr;
    return clicked && clicked->GetValue().AsBool();
}

int CountNamed(GAME* game, const char* name)
{
    int count = 0;
    for (GAME_OBJECT* object : *game->GetKindList(KIND_TRIGGER))
        if (object && object->GetName() && std::string(object->GetName()) == name)
            ++count;
    return count;
}

class GPI_EVENTS_TEST : public INTERFACE_2D_FIXTURE
{
protected:
    GPI_EVENTS_TEST() : INTERFACE_2D_FIXTURE(4, 4) {}

    void SetUp() override
    {
        INTERFACE_2D_FIXTURE::SetUp();
        if (IsSkipped())
            return;
        ClearQueryExclusions();
        m_Data = std::make_unique<TEST_DATASET_WORLD>("varnel_gpi_events", WriteEventEntries, MakeSteeringTestWorld());
        ASSERT_TRUE(m_Data->IsReady());
        GAME_WORLD& world = m_Data->GameWorld();
        m_Game = LoadTestGame(world, EventGameText());
        ASSERT_NE(m_Game, nullptr);
        ASSERT_NE(AddSteeringHall(m_Game), nullptr);
        ASSERT_TRUE(GenerateSteeringSectors(world));
        m_Guard = new TEST_CHARACTER(m_Game);
        ASSERT_NE(RegisterTestObject(m_Guard, "Guard"), nullptr);
        m_Guard->SetPosition(VECTOR3(GUARD_LANE, 0.9f, 0.0f));
        ASSERT_TRUE(m_Game->AddAllToWorld());
        SetGameFloat("Max Click Distance", 5.0f);
        SetGameFloat("Max Pickup Distance", 4.0f);

        ASSERT_TRUE(Start(EventsInterfaceFile())) << (m_Boxes.empty() ? "" : m_Boxes[0]);
        m_Interface->SetPage(INTERFACE_PAGE_GAME);
        Pane().SetGameWorld(&world);
        ASSERT_EQ(Pane().GetPage(), DISPLAY_PANE_PAGE_GAME_VIEW);
        ASSERT_TRUE(m_Interface->SetInteractionMode(INTERACTION_PLAYING));
        Mouse().m_Shown = 1;
        LookAlong(CRATE_LANE, CAMERA_Z);
    }
    void TearDown() override
    {
        PLAYER::SetScreenButtonSource(nullptr);
        ClearQueryExclusions();
        if (m_Data)
            UnloadTestGame(m_Data->GameWorld(), m_Game);
        m_Interface.reset();
        m_Data.reset();
        INTERFACE_2D_FIXTURE::TearDown();
    }

    GAME_PLAYING_INTERFACE& Pane() { return m_Interface->GetGamePlayingPane(); }
    MOUSE_INFO& Mouse() { return m_Interface->GetMouseInfo(); }
    PLAYER* Player() { return m_Game->GetPlayer(); }
    VEHICLE_CONTROLLER* Walker()
    {
        return dynamic_cast<VEHICLE_CONTROLLER*>(Player()->FindController(CONTROLLER_VEHICLE));
    }
    void SetGameFloat(const char* name, float value)
    {
        m_Game->GetProperties().Find(name)->SetValue(TYPED_VALUE(value));
    }
    void SetScheme(int scheme) { m_Game->GetProperties().Find("Control Scheme")->SetValue(TYPED_VALUE(scheme)); }

    // The camera at the lane's end looking along +z; the player where asked.
    void LookAlong(float lane, float playerZ)
    {
        GAME_VIEW& view = m_Data->GameWorld().GetView(0);
        view.m_Camera.m_Position = VECTOR3(lane, EYE_Y, CAMERA_Z);
        view.m_Camera.m_Rotation = MATRIX();
        Player()->SetPosition(VECTOR3(lane, 0.875f, playerZ));
    }
    int Press(POINT at, int32_t element = GAME_PLAYING_SCREEN_ID, int32_t code = MOUSE_LEFT_PRESSED)
    {
        Mouse().m_X = at.x;
        Mouse().m_Y = at.y;
        INTERFACE_EVENT event;
        event.m_Code = code;
        event.m_ElementId = element;
        return Pane().HandleEvent(event);
    }

    std::unique_ptr<TEST_DATASET_WORLD> m_Data;
    GAME* m_Game = nullptr;
    TEST_CHARACTER* m_Guard = nullptr;
};

struct PRESS_CASE
{
    const char* m_Name;
    int32_t m_Element;
    float m_Lane;
    float m_PlayerZ;
    int m_Handled;
    std::vector<const char*> m_Clicked;
    int32_t m_ModeAfter = INTERACTION_PLAYING;
};

// Control scheme 0: what a left press on the game view reaches.
TEST_F(GPI_EVENTS_TEST, PressesInTheViewReachObjectsByKindAndDistance)
{
    const PRESS_CASE cases[] = {
        // A prop in reach is clicked; nothing more happens, so the press is
        // left to the text log (unhandled).
        {"prop in reach", GAME_PLAYING_SCREEN_ID, CRATE_LANE, -3.0f, 0, {"Crate"}},
        // Beyond "Max Click Distance" (5) no click; the empty press is taken.
        {"prop out of reach", GAME_PLAYING_SCREEN_ID, CRATE_LANE, CAMERA_Z, 1, {}},
        // Only the display screen and the media frame reach the world.
        {"press on the inventory", ID_GPI_INVENTORY, CRATE_LANE, -3.0f, 0, {}},
        {"press on the media frame", ID_GPI_MEDIA_FRAME, CRATE_LANE, -3.0f, 0, {"Crate"}},
        // The trigger is clicked and so is the crate behind it.
        {"through a trigger", GAME_PLAYING_SCREEN_ID, GATE_LANE, -4.0f, 0, {"Gate", "Back Crate"}},
        // A pickup too heavy for the player's strength is only clicked.
        {"heavy pickup", GAME_PLAYING_SCREEN_ID, ROCK_LANE, -2.0f, 0, {"Rock"}},
        // Nobody can be spoken with yet: a character is only clicked.
        {"character", GAME_PLAYING_SCREEN_ID, GUARD_LANE, -3.0f, 0, {"Guard"}},
    };
    const char* all[] = {"Crate", "Back Crate", "Gate", "Rock", "Ball", "Guard"};
    for (const PRESS_CASE& c : cases)
    {
        m_Game->ResetEvents();
        for (const char* name : all)
            if (GAME_OBJECT* object = m_Game->FindObject(name))
                object->ResetEvents();
        LookAlong(c.m_Lane, c.m_PlayerZ);
        EXPECT_EQ(Press(CENTRE, c.m_Element), c.m_Handled) << c.m_Name;
        for (const char* name : all)
        {
            bool expected = false;
            for (const char* clicked : c.m_Clicked)
                expected = expected || std::string(clicked) == name;
            EXPECT_EQ(Clicked(m_Game, name), expected) << c.m_Name << ": " << name;
        }
        EXPECT_EQ(m_Interface->GetInteractionMode(), c.m_ModeAfter) << c.m_Name;
        // An unhandled click on an object leaves no mode target behind.
        if (!c.m_Clicked.empty())
        {
            EXPECT_EQ(m_Interface->GetModeTarget(), nullptr) << c.m_Name;
        }
        // No exclusion is left over from a press.
        for (const char* name : all)
        {
            GAME_ENTITY* entity = AsEntity(m_Game->FindObject(name));
            WORLD_ENTRY* entry = entity ? entity->GetWorldEntry() : nullptr;
            EXPECT_FALSE(entry && entry->IsExcludedFromQueries() && entry->m_Solid) << c.m_Name << ": " << name;
        }
    }
}

TEST_F(GPI_EVENTS_TEST, ALightPickupInReachIsCarriedAndItsHitPointKept)
{
    LookAlong(BALL_LANE, -2.0f);
    EXPECT_EQ(Press(CENTRE), 1);
    EXPECT_TRUE(Clicked(m_Game, "Ball"));
    EXPECT_EQ(m_Interface->GetInteractionMode(), INTERACTION_HOLD_OBJECT);
    EXPECT_EQ(m_Interface->GetModeTarget(), m_Game->FindObject("Ball"));
    // The hit is on the ball's front face.
    VECTOR3 minimum, maximum;
    ASSERT_TRUE(AsEntity(m_Game->FindObject("Ball"))->GetBoundingBox(minimum, maximum));
    EXPECT_NEAR(Pane().GetLastHitPoint().z, minimum.z, 0.01f);
    EXPECT_NEAR(Pane().GetLastHitPoint().x, BALL_LANE, 0.01f);
    // Out of "Max Pickup Distance" (4) but within reach of a click it is
    // only clicked.
    m_Interface->SetInteractionMode(INTERACTION_PLAYING);
    m_Game->FindObject("Ball")->ResetEvents();
    LookAlong(BALL_LANE, -5.0f);
    EXPECT_EQ(Press(CENTRE), 0);
    EXPECT_TRUE(Clicked(m_Game, "Ball"));
}

TEST_F(GPI_EVENTS_TEST, PointAndClickMakesOnePlayerDestinationAndMovesIt)
{
    SetScheme(2);
    ASSERT_NE(Walker(), nullptr);
    LookAlong(CRATE_LANE, CAMERA_Z);
    EXPECT_EQ(m_Game->FindObject("Player Destination"), nullptr);

    ASSERT_EQ(Press(FLOOR_NEAR), 1);
    ASSERT_EQ(CountNamed(m_Game, "Player Destination"), 1);
    auto* destination = dynamic_cast<TRIGGER*>(m_Game->FindWorldObject("Player Destination"));
    ASSERT_NE(destination, nullptr);
    const VECTOR3 first = destination->GetPosition();
    // At the walkable point for the player's size on the floor ahead,
    // raised by a quarter metre.
    EXPECT_GT(first.z, CAMERA_Z);
    EXPECT_NEAR(first.x, CRATE_LANE, 0.1f);
    VECTOR3 minimum, maximum, walkable;
    Player()->GetBoundingBox(minimum, maximum);
    ASSERT_TRUE(m_Data->GameWorld().GetPathfinder().FindNearestWalkablePoint(VECTOR3(first.x, 0.0f, first.z),
                                                                            maximum - minimum, walkable));
    EXPECT_NEAR(first.y, walkable.y + 0.25f, 0.01f);
    // Made from the cylinder entry, as tall as the player's half height, and
    // nothing collides with it.
    EXPECT_STREQ(destination->GetPaletteEntry()->GetFileName(), "metrecylinder.trigger");
    EXPECT_FLOAT_EQ(destination->GetProperties().Find("Height")->GetValue().AsFloat(), 0.875f);
    // Three players wide, in its shape and in the world.
    VECTOR3 half;
    Player()->GetHalfExtents(half);
    ASSERT_GT(half.x, 0.0f);
    ASSERT_NE(destination->GetWorldEntry(), nullptr);
    EXPECT_NEAR(destination->GetSize().x, 6.0f * half.x, 1e-4f);
    EXPECT_NEAR(destination->GetSize().z, 6.0f * half.x, 1e-4f);
    VECTOR3 box;
    destination->GetWorldEntry()->GetBoxSize(box);
    EXPECT_NEAR(box.x, 6.0f * half.x, 1e-3f);
    EXPECT_EQ(destination->GetWorldEntry()->m_Solid, 0);
    // The player walks there and stops, switched on at the route's walking
    // pace.
    EXPECT_TRUE(Walker()->StopsOnArrival());
    EXPECT_TRUE(Walker()->IsEnabled());
    EXPECT_FLOAT_EQ(Walker()->GetMaxSpeed(), 1.5f);

    // A second click moves the same destination, and the new route keeps
    // the pace.
    ASSERT_EQ(Press(FLOOR_FAR), 1);
    EXPECT_EQ(CountNamed(m_Game, "Player Destination"), 1);
    EXPECT_EQ(m_Game->FindWorldObject("Player Destination"), destination);
    EXPECT_FLOAT_EQ(Walker()->GetMaxSpeed(), 1.5f);
    const VECTOR3 second = destination->GetPosition();
    EXPECT_GT(second.z, first.z);
    EXPECT_GT(second.x, first.x);

    // An object out of reach is not clicked: the world's geometry along the
    // ray (here the far wall's foot) is walked to instead.
    LookAlong(CRATE_LANE, CAMERA_Z);
    EXPECT_EQ(Press(CENTRE), 1);
    EXPECT_FALSE(Clicked(m_Game, "Crate"));
    EXPECT_EQ(CountNamed(m_Game, "Player Destination"), 1);
    EXPECT_GT(destination->GetPosition().z, 9.0f);

    // An object in reach that nothing else takes: the player walks to it.
    LookAlong(CRATE_LANE, -3.0f);
    EXPECT_EQ(Press(CENTRE), 0);
    EXPECT_TRUE(Clicked(m_Game, "Crate"));
    const PROPERTY* goal = Player()->GetProperties().Find("Move To Entity");
    ASSERT_NE(goal, nullptr);
    EXPECT_EQ(goal->GetValue().AsText(), "Crate");
}

TEST_F(GPI_EVENTS_TEST, PointAndClickWithoutTheDestinationEntryDoesNothing)
{
    SetScheme(2);
    // Without the dataset's cylinder entry no destination can be made.
    DATASET* dataset = GetApplicationDataset();
    SetApplicationDataset(nullptr);
    EXPECT_EQ(Press(FLOOR_NEAR), 0);
    SetApplicationDataset(dataset);
    EXPECT_EQ(CountNamed(m_Game, "Player Destination"), 0);
    // Pointing at the sky (above the walls' tops there is nothing): no ground.
    EXPECT_EQ(Press(POINT{INTERFACE_TEST_WIDTH / 2, 0}), 0);
    EXPECT_EQ(CountNamed(m_Game, "Player Destination"), 0);
}

TEST_F(GPI_EVENTS_TEST, PanelMapAndCameraClicks)
{
    const bool rotating = Pane().IsMapRotating();
    EXPECT_EQ(Press(CENTRE, ID_GPI_MAP, MOUSE_LEFT_CLICKED), 0);
    EXPECT_NE(Pane().IsMapRotating(), rotating);
    EXPECT_EQ(Press(CENTRE, ID_GPI_MAP_AREA, MOUSE_LEFT_CLICKED), 0);
    EXPECT_EQ(Pane().IsMapRotating(), rotating);
    EXPECT_EQ(Press(CENTRE, ID_GPI_INVENTORY_PANEL_BUTTON, MOUSE_LEFT_CLICKED), 1);
    EXPECT_EQ(Press(CENTRE, ID_GPI_SPEECH_PANEL_BUTTON, MOUSE_LEFT_CLICKED), 1);
    EXPECT_EQ(Press(CENTRE, ID_GPI_CAMERA_BUTTON, MOUSE_LEFT_CLICKED), 1);
    EXPECT_EQ(m_Interface->GetInteractionMode(), INTERACTION_CAMERA);
    // In camera mode a press in the view reaches no object.
    LookAlong(CRATE_LANE, -3.0f);
    EXPECT_EQ(Press(CENTRE), 0);
    EXPECT_FALSE(Clicked(m_Game, "Crate"));
}

struct HOVER_CASE
{
    const char* m_Name;
    float m_Lane;
    float m_PlayerZ;
    POINT m_Mouse;
    int m_Cursor;
};

TEST_F(GPI_EVENTS_TEST, TheHoverCursorTellsWhatAPickupAllows)
{
    const HOVER_CASE cases[] = {
        {"light pickup out of reach", BALL_LANE, CAMERA_Z, CENTRE, MOUSE_CURSOR_OPEN_HAND},
        {"light pickup in reach", BALL_LANE, -2.0f, CENTRE, MOUSE_CURSOR_CAN_GRAB},
        {"heavy pickup in reach", ROCK_LANE, -2.0f, CENTRE, MOUSE_CURSOR_TOO_HEAVY},
        {"heavy pickup out of reach", ROCK_LANE, CAMERA_Z, CENTRE, MOUSE_CURSOR_OPEN_HAND},
        {"a prop", CRATE_LANE, -2.0f, CENTRE, MOUSE_CURSOR_OPEN_HAND},
        // Triggers are looked through.
        {"crate behind a trigger", GATE_LANE, -1.0f, CENTRE, MOUSE_CURSOR_OPEN_HAND},
        {"nothing", BALL_LANE, -2.0f, POINT{INTERFACE_TEST_WIDTH / 2, 2}, MOUSE_CURSOR_OPEN_HAND},
    };
    for (const HOVER_CASE& c : cases)
    {
        LookAlong(c.m_Lane, c.m_PlayerZ);
        Mouse().m_X = c.m_Mouse.x;
        Mouse().m_Y = c.m_Mouse.y;
        Mouse().m_CursorIndex = MOUSE_CURSOR_QUESTION_MARK;
        Mouse().m_Pulse = 1;
        Pane().Update(0.02f);
        EXPECT_EQ(Mouse().m_CursorIndex, c.m_Cursor) << c.m_Name;
    }
    // Over nothing the pulse stops; the object under the mouse hears of it.
    EXPECT_EQ(Mouse().m_Pulse, 0);
    LookAlong(GATE_LANE, -1.0f);
    Mouse().m_X = CENTRE.x;
    Mouse().m_Y = CENTRE.y;
    Pane().Update(0.02f);
    const PROPERTY* over = m_Game->FindObject("Back Crate")->GetProperties().Find("Mouse Over");
    EXPECT_TRUE(over->GetValue().AsBool());
    EXPECT_FALSE(m_Game->FindObject("Gate")->GetProperties().Find("Mouse Over")->GetValue().AsBool());
    // The triggers take part in queries again afterwards.
    EXPECT_FALSE(AsEntity(m_Game->FindObject("Gate"))->GetWorldEntry()->IsExcludedFromQueries());
    // A hidden cursor is left alone.
    Mouse().m_Shown = 0;
    LookAlong(BALL_LANE, -2.0f);
    Mouse().m_CursorIndex = MOUSE_CURSOR_QUESTION_MARK;
    Pane().Update(0.02f);
    EXPECT_EQ(Mouse().m_CursorIndex, MOUSE_CURSOR_QUESTION_MARK);
}

GPI_WIDGET* AddWidget(GAME* game, const char* name, int x, int y, int width, int height)
{
    auto* widget = static_cast<GPI_WIDGET*>(CreateGameObject(game, KIND_GPI_WIDGET));
    if (!widget)
        return nullptr;
    PROPERTY_MANAGER& properties = widget->GetProperties();
    properties.Create("Name", TYPED_VALUE(name));
    properties.Create("Screen", TYPED_VALUE(GPI_CUSTOM_SCREEN));
    properties.Create("Position X", TYPED_VALUE(x));
    properties.Create("Position Y", TYPED_VALUE(y));
    properties.Create("Size X", TYPED_VALUE(width));
    properties.Create("Size Y", TYPED_VALUE(height));
    if (!widget->InitialiseFrom(nullptr) || !widget->RegisterWithGame())
    {
        widget->Release();
        return nullptr;
    }
    return widget;
}

bool Flag(GAME_OBJECT* object, const char* name)
{
    const PROPERTY* property = object->GetProperties().Find(name);
    return property && property->GetValue().AsBool();
}

struct WIDGET_CASE
{
    const char* m_Name;
    POINT m_Window;
    bool m_Inside;
};

// Widgets are placed in HUD units: the window point is turned into them
// before the widget's rectangle is tested (right and bottom excluded).
TEST_F(GPI_EVENTS_TEST, WidgetsAreClickedAndHoveredInHudUnits)
{
    GPI_WIDGET* widget = AddWidget(m_Game, "Panel", 0, 0, 200, 100);
    ASSERT_NE(widget, nullptr);
    GPI_WIDGET* asleep = AddWidget(m_Game, "Asleep", 0, 0, 200, 100);
    ASSERT_NE(asleep, nullptr);
    asleep->SetActive(false);
    const RECT hud = Pane().GetHudRect();
    const float scale = Pane().GetHudScale();
    ASSERT_GT(scale, 0.0f);
    ASSERT_LT(scale, 0.5f);
    auto window = [&](float hx, float hy) {
        return POINT{hud.left + int(std::ceil(hx * scale)), hud.top + int(std::ceil(hy * scale))};
    };
    const WIDGET_CASE cases[] = {
        {"top-left corner", window(0, 0), true},
        {"inside", window(150, 80), true},
        {"right edge", window(200, 50), false},
        {"bottom edge", window(100, 100), false},
        // In window pixels this would lie inside the widget.
        {"beyond in HUD units", POINT{hud.left + 150, hud.top + 50}, false},
    };
    for (const WIDGET_CASE& c : cases)
    {
        widget->ResetEvents();
        asleep->ResetEvents();
        // Any element's press reaches the widgets.
        Press(c.m_Window, ID_GPI_INVENTORY);
        EXPECT_EQ(Flag(widget, "Clicked"), c.m_Inside) << c.m_Name;
        EXPECT_FALSE(Flag(asleep, "Clicked")) << c.m_Name;
        widget->ResetEvents();
        Pane().Update(0.02f);
        EXPECT_EQ(Flag(widget, "Mouse Over"), c.m_Inside) << c.m_Name;
        EXPECT_FALSE(Flag(asleep, "Mouse Over")) << c.m_Name;
    }
}

// ---- key indicators ----

struct INDICATOR_CASE
{
    const char* m_Name;
    // Where the mouse is: relative to the up arrow's rectangle, in its
    // widths and heights (0, 0 its top-left corner).
    float m_Across;
    float m_Down;
    bool m_Left;
    uint32_t m_Key; // 0: none
    bool m_Up, m_DownHeld, m_LeftHeld, m_RightHeld;
};

TEST_F(GPI_EVENTS_TEST, ArrowIndicatorsFollowKeysPressesAndTheSquaresBesideUp)
{
    auto element = [this](int32_t id) { return Pane().GetIndicator(id - ID_GPI_FIRST_INDICATOR); };
    INTERFACE_ELEMENT* up = element(293);
    ASSERT_NE(up, nullptr);
    const INDICATOR_CASE cases[] = {
        {"nothing", 0.5f, 0.5f, false, 0, false, false, false, false},
        {"up pressed", 0.5f, 0.5f, true, 0, true, false, false, false},
        {"mouse on up, button up", 0.5f, 0.5f, false, 0, false, false, false, false},
        {"left-of-up square", -0.5f, 0.5f, true, 0, true, false, true, false},
        {"left edge of the left square", -1.0f, 0.0f, true, 0, true, false, true, false},
        {"right-of-up square", 1.5f, 0.5f, true, 0, true, false, false, true},
        {"right square's right edge excluded", 2.0f, 0.5f, true, 0, false, false, false, false},
        {"left arrow", -0.5f, 1.5f, true, 0, false, false, true, false},
        {"down arrow", 0.5f, 1.5f, true, 0, false, true, false, false},
        {"right arrow", 1.5f, 1.5f, true, 0, false, false, false, true},
        {"key up", 0.5f, 0.5f, false, VK_UP, true, false, false, false},
        {"key down with the left square", -0.5f, 0.5f, true, VK_DOWN, true, true, true, false},
        // Outside the group the squares do nothing.
        {"outside the group", -5.0f, 0.5f, true, 0, false, false, false, false},
    };
    for (const INDICATOR_CASE& c : cases)
    {
        const RECT u = up->GetScreenRect();
        Mouse().m_X = u.left + int(c.m_Across * float(u.right - u.left));
        Mouse().m_Y = u.top + int(c.m_Down * float(u.bottom - u.top));
        Mouse().m_Left = c.m_Left ? 1 : 0;
        ReleaseKeysHeldForTests();
        if (c.m_Key)
            SetKeyHeldForTests(c.m_Key, true);
        Pane().UpdateKeyIndicators();
        EXPECT_EQ(element(293)->HasFlags(ELEMENT_LATCHED), c.m_Up) << c.m_Name;
        EXPECT_EQ(element(295)->HasFlags(ELEMENT_LATCHED), c.m_DownHeld) << c.m_Name;
        EXPECT_EQ(element(292)->HasFlags(ELEMENT_LATCHED), c.m_LeftHeld) << c.m_Name;
        EXPECT_EQ(element(294)->HasFlags(ELEMENT_LATCHED), c.m_RightHeld) << c.m_Name;
    }
    ReleaseKeysHeldForTests();
}

TEST_F(GPI_EVENTS_TEST, IndicatorsFollowTheLayoutEveryFrame)
{
    auto element = [this](int32_t id) { return Pane().GetIndicator(id - ID_GPI_FIRST_INDICATOR); };
    INTERFACE_ELEMENT* group = element(291);
    INTERFACE_ELEMENT* up = element(293);
    ASSERT_TRUE(group && up);
    auto pressUp = [&] {
        const RECT u = up->GetScreenRect();
        Mouse().m_X = (u.left + u.right) / 2;
        Mouse().m_Y = (u.top + u.bottom) / 2;
        Mouse().m_Left = 1;
        Pane().UpdateKeyIndicators();
    };
    pressUp();
    EXPECT_TRUE(up->HasFlags(ELEMENT_LATCHED));
    // The group moves (a new window size): the old place no longer counts.
    const RECT before = up->GetScreenRect();
    const RECT r = group->GetRect();
    group->SetRect(RECT{r.left + 40, r.top - 30, r.right + 40, r.bottom - 30});
    Mouse().m_X = (before.left + before.right) / 2;
    Mouse().m_Y = (before.top + before.bottom) / 2;
    Pane().UpdateKeyIndicators();
    EXPECT_FALSE(up->HasFlags(ELEMENT_LATCHED));
    pressUp();
    EXPECT_TRUE(up->HasFlags(ELEMENT_LATCHED));
}

TEST_F(GPI_EVENTS_TEST, SpaceAndTheLookAndWalkGroupsLatchWhileTheButtonIsDown)
{
    auto element = [this](int32_t id) { return Pane().GetIndicator(id - ID_GPI_FIRST_INDICATOR); };
    auto centreOf = [this](INTERFACE_ELEMENT* e) {
        const RECT r = e->GetScreenRect();
        Mouse().m_X = (r.left + r.right) / 2;
        Mouse().m_Y = (r.top + r.bottom) / 2;
    };
    INTERFACE_ELEMENT* space = element(296);
    ASSERT_NE(space, nullptr);
    // Pressed on it, then dragged away with the button down: still held.
    centreOf(space);
    Mouse().m_Left = 1;
    Pane().UpdateKeyIndicators();
    EXPECT_TRUE(space->HasFlags(ELEMENT_LATCHED));
    Mouse().m_X = 0;
    Mouse().m_Y = 0;
    Pane().UpdateKeyIndicators();
    EXPECT_TRUE(space->HasFlags(ELEMENT_LATCHED));
    Mouse().m_Left = 0;
    Pane().UpdateKeyIndicators();
    EXPECT_FALSE(space->HasFlags(ELEMENT_LATCHED));
    SetKeyHeldForTests(VK_SPACE, true);
    Pane().UpdateKeyIndicators();
    EXPECT_TRUE(space->HasFlags(ELEMENT_LATCHED));
    ReleaseKeysHeldForTests();
    Pane().UpdateKeyIndicators();
    EXPECT_FALSE(space->HasFlags(ELEMENT_LATCHED));

    // The walk group shown: its middle only while pressed on it, its arrows
    // stay held while the button is down.
    INTERFACE_ELEMENT* walk = element(303);
    ASSERT_NE(walk, nullptr);
    walk->Show(1);
    ASSERT_TRUE(walk->IsVisibleInTree());
    centreOf(element(308));
    Mouse().m_Left = 1;
    Pane().UpdateKeyIndicators();
    EXPECT_TRUE(element(308)->HasFlags(ELEMENT_LATCHED));
    centreOf(element(305));
    Pane().UpdateKeyIndicators();
    EXPECT_FALSE(element(308)->HasFlags(ELEMENT_LATCHED));
    EXPECT_TRUE(element(305)->HasFlags(ELEMENT_LATCHED));
    Mouse().m_X = 0;
    Mouse().m_Y = 0;
    Pane().UpdateKeyIndicators();
    EXPECT_TRUE(element(305)->HasFlags(ELEMENT_LATCHED));

    // The player reads them as its on-screen buttons: forward from the walk
    // group, the hidden look group's buttons never.
    PLAYER_SCREEN_BUTTONS buttons;
    ASSERT_TRUE(GAME_PLAYING_INTERFACE::ReadScreenButtons(buttons));
    EXPECT_TRUE(buttons.m_ThirdSetShown);
    EXPECT_TRUE(buttons.m_Third[1]);
    EXPECT_FALSE(buttons.m_Third[0]);
    EXPECT_TRUE(buttons.m_FirstSetShown);
    EXPECT_FALSE(buttons.m_SecondMouseLook);
    const PLAYER_BUTTON_COMMANDS commands = PLAYER::ReadButtonCommands(buttons, 0);
    EXPECT_EQ(commands.m_Flags, uint32_t(PLAYER_FORWARD));
    EXPECT_TRUE(commands.m_FromScreen);

    Mouse().m_Left = 0;
    Pane().UpdateKeyIndicators();
    EXPECT_FALSE(element(305)->HasFlags(ELEMENT_LATCHED));
    ASSERT_TRUE(GAME_PLAYING_INTERFACE::ReadScreenButtons(buttons));
    EXPECT_EQ(PLAYER::ReadButtonCommands(buttons, 0).m_Flags, 0u);

    // The frame installs the source the player reads.
    Pane().Update(0.02f);
    SetKeyHeldForTests(VK_UP, true);
    Pane().UpdateKeyIndicators();
    ReleaseKeysHeldForTests();
    ASSERT_TRUE(GAME_PLAYING_INTERFACE::ReadScreenButtons(buttons));
    EXPECT_TRUE(buttons.m_First[0]);
}

TEST_F(GPI_EVENTS_TEST, InventoryAreaIds)
{
    for (int32_t id = 0; id < 400; ++id)
    {
        const bool expected = (id >= 84 && id <= 86) || (id >= 104 && id <= 111) || id == 169 || id == 342;
        EXPECT_EQ(GAME_PLAYING_INTERFACE::IsInventoryAreaId(id), expected) << id;
    }
}
} // namespace

TEST_F(GPI_EVENTS_TEST, LeavingTheMoveModeShowsItsTargetAndDeselectingClearsTheHighlight)
{
    auto* crate = AsEntity(m_Game->FindObject("Crate"));
    auto* ball = AsEntity(m_Game->FindObject("Ball"));
    ASSERT_TRUE(crate && ball);
    WORLD_ENTRY* entry = crate->GetWorldEntry();
    ASSERT_NE(entry, nullptr);

    // An object being moved is out of the world's display; leaving the mode
    // gives it back, and a pick finds it again.
    crate->SetNodeDisplayValue(0);
    m_Interface->SetModeTarget(crate);
    m_Interface->SetInteractionMode(INTERACTION_MOVE_OBJECT);
    m_Interface->SetInteractionMode(INTERACTION_PLAYING);
    EXPECT_EQ(crate->GetNodeDisplayValue(), 1);
    EXPECT_EQ(Pane().PickObject(0.5f, 0.5f, nullptr, nullptr), crate);
    // Without a target leaving the mode touches nothing.
    crate->SetNodeDisplayValue(0);
    m_Interface->SetModeTarget(nullptr);
    m_Interface->SetInteractionMode(INTERACTION_MOVE_OBJECT);
    m_Interface->SetInteractionMode(INTERACTION_PLAYING);
    EXPECT_EQ(crate->GetNodeDisplayValue(), 0);
    crate->SetNodeDisplayValue(1);

    // The selection pulses in the world (each frame sets its entry's
    // highlight); once another object or none is selected it stops.
    m_Interface->SetSelectedObject(crate);
    entry->m_HighlightColour = 0x00402010u;
    m_Interface->SetSelectedObject(ball);
    EXPECT_EQ(entry->m_HighlightColour, 0u);
    ball->GetWorldEntry()->m_HighlightColour = 0x00402010u;
    m_Interface->SetSelectedObject(nullptr);
    EXPECT_EQ(ball->GetWorldEntry()->m_HighlightColour, 0u);
}
