// The game page's interface events and per-frame update, by interaction
// mode: clicks on widgets and on the world's objects (through triggers,
// within reach, picking up, walking there under the point-and-click scheme),
// the hover cursor, the weapon's fire, and the key indicators that mirror the
// movement keys and serve as the player's on-screen buttons.
#include <cmath>
#include <new>
#include <string>

#include "audio/media_visual.h"
#include "audio/speech_event.h"
#include "characters/player.h"
#include "core/diagnostics.h"
#include "core/property.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/palette_entry.h"
#include "game/trigger.h"
#include "objects/controller.h"
#include "objects/pickup.h"
#include "objects/vehicle_controller.h"
#include "objects/weapon_controller.h"
#include "platform/window/virtual_keys.h"
#include "ui/game_playing_interface.h"
#include "ui/gpi_widget.h"
#include "ui/interface_2d.h"
#include "ui/interface_root.h"
#include "world/game_world.h"
#include "world/pathfinder.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// The name of the object the player walks to under the point-and-click scheme.
constexpr const char* PLAYER_DESTINATION = "Player Destination";
// The dataset entry the destination is made from.
constexpr const char* DESTINATION_ENTRY = "metrecylinder.trigger";
// How fast the player walks to a clicked point or object.
constexpr float CLICK_WALK_SPEED = 8.0f;
// The destination stands this far above the walkable point.
constexpr float DESTINATION_RAISE = 0.25f;
// The point-and-click control scheme.
constexpr int CLICK_TO_WALK_SCHEME = 2;
// Ray test flags: world geometry only.
constexpr int GEOMETRY_ONLY_QUERY = 5;

// Element ids of the key indicators.
constexpr int32_t ARROWS_GROUP = 291;
constexpr int32_t ARROW_LEFT = 292;
constexpr int32_t ARROW_UP = 293;
constexpr int32_t ARROW_RIGHT = 294;
constexpr int32_t ARROW_DOWN = 295;
constexpr int32_t SPACE_INDICATOR = 296;
constexpr int32_t LOOK_GROUP = 297;
constexpr int32_t LOOK_LEFT = 298;
constexpr int32_t LOOK_UP = 299;
constexpr int32_t LOOK_DOWN = 300;
constexpr int32_t LOOK_RIGHT = 301;
constexpr int32_t LOOK_CENTRE = 302;
constexpr int32_t WALK_GROUP = 303;
constexpr int32_t WALK_LEFT = 304;
constexpr int32_t WALK_UP = 305;
constexpr int32_t WALK_DOWN = 306;
constexpr int32_t WALK_RIGHT = 307;
constexpr int32_t WALK_CENTRE = 308;

float PropertyFloat(GAME_OBJECT* object, const char* name, float fallback)
{
    const PROPERTY* property = object ? object->GetProperties().Find(name) : nullptr;
    return property ? property->GetValue().AsFloat() : fallback;
}

bool IsKeyDown(uint32_t key)
{
    return (GetAsyncKeyState(key) & 0x8000) != 0;
}

// Left and top included, right and bottom excluded.
bool RectContains(const RECT& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool IsShown(const INTERFACE_ELEMENT* element)
{
    return element && element->IsVisibleInTree();
}

bool IsLatched(const INTERFACE_ELEMENT* element)
{
    return element && element->HasFlags(ELEMENT_LATCHED);
}

void Latch(INTERFACE_ELEMENT* element, bool on)
{
    if (element)
        element->SetLatched(on ? 1 : 0);
}

// Whether a widget's rectangle in HUD units holds the point.
bool WidgetContains(GPI_WIDGET* widget, POINT hud)
{
    const POINT position = widget->GetPositionXY();
    const POINT size = widget->GetSizeXY();
    return hud.x >= position.x && hud.x < position.x + size.x && hud.y >= position.y && hud.y < position.y + size.y;
}

struct REACH
{
    bool m_InClickReach = false;
    bool m_InPickupReach = false;
    bool m_StrongEnough = false;
};

// How the object hit at the point stands to the player.
REACH MeasureReach(GAME* game, GAME_ENTITY* entity, const VECTOR3& hitPoint)
{
    REACH reach;
    PLAYER* player = game ? game->GetPlayer() : nullptr;
    if (!player || !entity)
        return reach;
    const float distanceSquared = hitPoint.DistanceSquared(player->GetPosition());
    const float click = PropertyFloat(game, "Max Click Distance", 0.0f);
    const float pickup = PropertyFloat(game, "Max Pickup Distance", 0.0f);
    reach.m_InClickReach = distanceSquared <= click * click;
    reach.m_InPickupReach = distanceSquared <= pickup * pickup;
    reach.m_StrongEnough =
        PropertyFloat(entity, "Weight", 0.0f) <= PropertyFloat(player, "Strength Current", 0.0f);
    return reach;
}

// The player's steering walks it to the named object and stops there. A
// walk under way ends first, so that every click's route starts afresh at
// the route's own pace (a route that begins sets it).
void WalkPlayerTo(PLAYER* player, const char* name)
{
    auto* vehicle = player ? dynamic_cast<VEHICLE_CONTROLLER*>(player->FindController(CONTROLLER_VEHICLE)) : nullptr;
    if (!vehicle || !name)
        return;
    if (PROPERTY* following = player->GetProperties().Find("FollowPath"))
        following->SetValue(TYPED_VALUE(false));
    vehicle->SetSpeed(CLICK_WALK_SPEED);
    PROPERTY target("Entity Name", TYPED_VALUE(name));
    vehicle->MoveToAndStop(&target);
}

// The game's "Player Destination", made from the dataset's cylinder trigger
// the first time; null when it cannot be made.
GAME_ENTITY* FindOrMakeDestination(GAME* game, PLAYER* player)
{
    if (GAME_ENTITY* existing = AsEntity(game->FindWorldObject(PLAYER_DESTINATION)))
        return existing;
    DATASET* dataset = GetApplicationDataset();
    PALETTE_ENTRY* entry = dataset ? dataset->FindPaletteEntry(DESTINATION_ENTRY) : nullptr;
    if (!entry)
        return nullptr;
    auto* trigger = new (std::nothrow) TRIGGER(game);
    if (!trigger)
        return nullptr;
    // Made as a game file's block makes a trigger of the entry.
    const std::string body = std::string("<ATTR: DATAFILE >") + entry->GetFileName() +
                             "</ATTR><OBJECT: PROPERTIES ><OBJECT: PROPERTY ><ATTR: NAME >Name</ATTR><ATTR: VTYPE "
                             ">VTYPE_STRING</ATTR><ATTR: VALUE >" +
                             PLAYER_DESTINATION + "</ATTR></OBJECT></OBJECT>";
    if (!trigger->Load(body.c_str()))
    {
        trigger->Release();
        return nullptr;
    }
    VECTOR3 half;
    player->GetHalfExtents(half);
    if (PROPERTY* height = trigger->GetProperties().Find("Height"))
        height->SetValue(TYPED_VALUE(half.y));
    // The marker's model size is 6 x the player's half width across: a
    // cylinder's radius is "Scale" x "Size", so that is what "Scale" gives.
    const PROPERTY* size = trigger->GetProperties().Find("Size");
    const float unit = size ? size->GetValue().AsFloat() : 0.0f;
    if (PROPERTY* scale = trigger->GetProperties().Find("Scale"); scale && unit > 0.0f)
        scale->SetValue(TYPED_VALUE(6.0f * half.x / (2.0f * unit)));
    if (!trigger->RegisterWithGame())
    {
        trigger->Release();
        return nullptr;
    }
    trigger->AddToWorld();
    // The player walks into it; nothing should collide with it or pick it.
    if (WORLD_ENTRY* worldEntry = trigger->GetWorldEntry())
        worldEntry->m_Solid = 0;
    return trigger;
}
} // namespace

// ---- events ----

int GAME_PLAYING_INTERFACE::HandleEvent(const INTERFACE_EVENT& event)
{
    int handled = 0;
    if (event.m_ElementId == ID_GPI_EXAMINE_WINDOW &&
        (event.m_Code == MOUSE_LEFT_PRESSED || event.m_Code == MOUSE_LEFT_CLICKED))
    {
        HideExamineWindow();
        if (m_ExamineButton)
            m_ExamineButton->SetLatched(0);
        handled = 1;
    }
    if (m_Owner && GetPage() == DISPLAY_PANE_PAGE_GAME_VIEW)
    {
        switch (m_Owner->GetInteractionMode())
        {
        case INTERACTION_PLAYING:
        case INTERACTION_SPEAK:
            if (HandlePlayingEvent(event))
                handled = 1;
            break;
        case INTERACTION_WEAPON_DRAWN:
            if (event.m_Code == MOUSE_LEFT_PRESSED && FireWeapon())
                handled = 1;
            else if (event.m_Code == MOUSE_RIGHT_PRESSED)
            {
                m_Owner->SetInteractionMode(INTERACTION_PLAYING);
                handled = 1;
            }
            break;
        case INTERACTION_CAMERA:
            if (HandleCameraEvent(event))
                handled = 1;
            break;
        default: break;
        }
    }
    return handled ? 1 : m_TextLogPanel.HandleEvent(event);
}

int GAME_PLAYING_INTERFACE::HandlePlayingEvent(const INTERFACE_EVENT& event)
{
    const int32_t id = event.m_ElementId;
    switch (event.m_Code)
    {
    case MOUSE_LEFT_PRESSED:
    {
        const MOUSE_INFO& mouse = m_Owner->GetMouseInfo();
        const POINT hud = WindowToHud(POINT{mouse.m_X, mouse.m_Y});
        for (GPI_WIDGET* widget : GetWidgets())
            if (widget && widget->IsActive() && WidgetContains(widget, hud))
                widget->SetClicked();
        if (id != GAME_PLAYING_SCREEN_ID && id != ID_GPI_MEDIA_FRAME)
            return 0;
        return HandleViewPress(event);
    }
    case MOUSE_LEFT_CLICKED:
    {
        const int inventory = HandleInventoryEvent(event.m_Code, id);
        if (inventory >= 0)
            return inventory;
        switch (id)
        {
        case ID_GPI_MAP:
        case ID_GPI_MAP_AREA: ToggleMapRotation(); return 0;
        case ID_GPI_INVENTORY_PANEL_BUTTON: ShowModePanel(GPI_PANEL_INVENTORY); return 1;
        case ID_GPI_SPEECH_PANEL_BUTTON: ShowModePanel(GPI_PANEL_SPEECH); return 1;
        case ID_GPI_CAMERA_BUTTON: m_Owner->SetInteractionMode(INTERACTION_CAMERA); return 1;
        default: return 0;
        }
    }
    case MOUSE_LEFT_DRAGGED:
    {
        const int inventory = HandleInventoryEvent(event.m_Code, id);
        return inventory > 0 ? 1 : 0;
    }
    default: return 0;
    }
}

int GAME_PLAYING_INTERFACE::HandleViewPress(const INTERFACE_EVENT& event)
{
    float fx = 0.0f, fy = 0.0f;
    if (GAME_OBJECT* shown = GetShownMedium(fx, fy))
    {
        // While a picture is shown the view's presses are the medium's.
        if (auto* medium = dynamic_cast<MEDIA_VISUAL*>(shown))
            medium->SetClickedAt(fx, fy);
        return 1;
    }
    MOUSE_INFO& mouse = m_Owner->GetMouseInfo();
    const bool inView = ToGameViewFraction(POINT{mouse.m_X, mouse.m_Y}, fx, fy);
    VECTOR3 hit;
    GAME_OBJECT* object = inView ? PickObject(fx, fy, &hit, nullptr) : nullptr;
    m_Owner->SetModeTarget(object);
    if (object)
        m_LastHitPoint = hit;

    GAME* game = GetGame();
    GAME_ENTITY* entity = AsEntity(object);
    if (entity && game && MeasureReach(game, entity, hit).m_InClickReach)
        return ClickObject(entity, event);

    if (game && game->GetControlScheme() == CLICK_TO_WALK_SCHEME)
        return inView ? WalkToGround(fx, fy) : 0;
    if (mouse.m_CursorObject)
        mouse.SetObjectCursor(nullptr);
    return 1;
}

int GAME_PLAYING_INTERFACE::ClickObject(GAME_ENTITY* entity, const INTERFACE_EVENT& event)
{
    MOUSE_INFO& mouse = m_Owner->GetMouseInfo();
    GAME* game = GetGame();
    GAME_OBJECT* held = mouse.m_CursorObject;
    entity->OnClicked(held ? held->GetName() : nullptr);
    if (held)
        mouse.SetObjectCursor(nullptr);

    const int kind = entity->GetKind();
    if (kind == KIND_TRIGGER)
    {
        // The object behind the trigger is clicked too. An entry that cannot
        // be left out of the pick would be picked again for ever.
        WORLD_ENTRY* worldEntry = entity->GetWorldEntry();
        if (!worldEntry || !worldEntry->ExcludeFromQueries())
            return 0;
        const int result = HandleViewPress(event);
        worldEntry->IncludeInQueries();
        return result;
    }
    const REACH reach = MeasureReach(game, entity, m_LastHitPoint);
    if (kind == KIND_PICKUP && reach.m_InPickupReach && reach.m_StrongEnough)
    {
        StartCarrying(entity, m_LastHitPoint);
        return 1;
    }
    if (kind == KIND_CHARACTER && CanSpeakWith(entity))
    {
        m_Owner->SetInteractionMode(INTERACTION_SPEAK);
        return 1;
    }
    if (game && game->GetControlScheme() == CLICK_TO_WALK_SCHEME)
        WalkPlayerTo(game->GetPlayer(), entity->GetName());
    m_Owner->SetModeTarget(nullptr);
    return 0;
}

int GAME_PLAYING_INTERFACE::WalkToGround(float fx, float fy)
{
    GAME* game = GetGame();
    GAME_WORLD* gameWorld = GetGameWorld();
    WORLD* world = gameWorld ? gameWorld->GetWorld() : nullptr;
    PLAYER* player = game ? game->GetPlayer() : nullptr;
    VECTOR3 nearPoint, farPoint;
    if (!world || !player || !GetPickRay(fx, fy, nearPoint, farPoint))
        return 0;
    float distance = 0.0f;
    VECTOR3 ground = farPoint;
    if (!world->RayTest(nearPoint, ground, distance, GEOMETRY_ONLY_QUERY, nullptr, nullptr, nullptr))
        return 0;
    VECTOR3 minimum, maximum, walkable;
    player->GetBoundingBox(minimum, maximum);
    if (!gameWorld->GetPathfinder().FindNearestWalkablePoint(ground, maximum - minimum, walkable))
        return 0;
    GAME_ENTITY* destination = FindOrMakeDestination(game, player);
    if (!destination)
        return 0;
    destination->SetPosition(walkable + VECTOR3(0.0f, DESTINATION_RAISE, 0.0f));
    // Standing again where it is ends the walk it was on.
    player->SetPosition(player->GetPosition());
    WalkPlayerTo(player, PLAYER_DESTINATION);
    return 1;
}

int GAME_PLAYING_INTERFACE::FireWeapon()
{
    auto* pickup = m_Owner ? dynamic_cast<PICKUP*>(m_Owner->GetModeTarget()) : nullptr;
    WEAPON_CONTROLLER* weapon = pickup ? pickup->GetWeaponController() : nullptr;
    if (!weapon)
        return 0;
    return weapon->IsAlternateMode() ? weapon->FireAlternate() : weapon->Fire();
}

// ---- the frame ----

void GAME_PLAYING_INTERFACE::Update(float frameTime)
{
    PLAYER::SetScreenButtonSource(&GAME_PLAYING_INTERFACE::ReadScreenButtons);
    ClampInventoryScroll();
    if (m_Owner && GetPage() == DISPLAY_PANE_PAGE_GAME_VIEW)
    {
        MOUSE_INFO& mouse = m_Owner->GetMouseInfo();
        GAME* game = GetGame();
        if (PLAYER* player = game ? game->GetPlayer() : nullptr)
        {
            const VECTOR3 position = player->GetPosition();
            m_Owner->GetTileMap().CentreViewOnPlayer(position.x, position.z);
        }
        INTERFACE_ROOT* root = m_Owner->GetRoot();
        INTERFACE_ELEMENT* under = root ? root->HitTest(mouse.m_X, mouse.m_Y) : nullptr;
        UpdateInventoryDrag(under && IsInventoryAreaId(under->GetId()));
        switch (m_Owner->GetInteractionMode())
        {
        case INTERACTION_PLAYING:
            if (mouse.m_Shown)
                UpdateHoverCursor();
            break;
        case INTERACTION_HOLD_OBJECT: UpdateCarrying(); break;
        case INTERACTION_WEAPON_DRAWN:
            if (mouse.m_Left)
            {
                auto* pickup = dynamic_cast<PICKUP*>(m_Owner->GetModeTarget());
                WEAPON_CONTROLLER* weapon = pickup ? pickup->GetWeaponController() : nullptr;
                if (weapon && weapon->GetRate() != 0 && weapon->GetShotState() == 0)
                    FireWeapon();
            }
            break;
        case INTERACTION_SPEAK:
        {
            // The conversation is over when it has nothing left to show.
            SPEECH_EVENT* conversation = m_Owner->GetConversation();
            if (!conversation || !conversation->UpdateSubtitles(frameTime))
                m_Owner->SetInteractionMode(INTERACTION_PLAYING);
            break;
        }
        default: break;
        }
    }
    RevealMap(frameTime);
    UpdateItemButtons();
    if (IsShown(m_SpeechScreen))
        RefreshSpeechChoices();
    if (m_Owner)
    {
        const MOUSE_INFO& mouse = m_Owner->GetMouseInfo();
        const POINT hud = WindowToHud(POINT{mouse.m_X, mouse.m_Y});
        for (GPI_WIDGET* widget : GetWidgets())
            if (widget && widget->IsActive() && WidgetContains(widget, hud))
                widget->SetMouseOver();
    }
    UpdateKeyIndicators();
    m_TextLogPanel.Update(frameTime);
}

void GAME_PLAYING_INTERFACE::UpdateHoverCursor()
{
    MOUSE_INFO& mouse = m_Owner->GetMouseInfo();
    float fx = 0.0f, fy = 0.0f;
    if (auto* medium = dynamic_cast<MEDIA_VISUAL*>(GetShownMedium(fx, fy)))
        medium->SetMouseOverAt(fx, fy);

    GAME* game = GetGame();
    GAME_OBJECT* object = nullptr;
    VECTOR3 hit;
    if (game && ToGameViewFraction(POINT{mouse.m_X, mouse.m_Y}, fx, fy))
    {
        // The cursor tells about what lies behind the invisible zones.
        if (POINTER_ARRAY<GAME_OBJECT>* triggers = game->GetKindList(KIND_TRIGGER))
            for (GAME_OBJECT* trigger : *triggers)
                if (GAME_ENTITY* entity = AsEntity(trigger))
                    if (WORLD_ENTRY* entry = entity->GetWorldEntry())
                        entry->ExcludeFromQueries();
        object = PickObject(fx, fy, &hit, nullptr);
        ClearQueryExclusions();
    }
    GAME_ENTITY* entity = AsEntity(object);
    int index = MOUSE_CURSOR_OPEN_HAND;
    if (!entity)
        mouse.m_Pulse = 0;
    else
    {
        entity->SetMouseOver();
        const REACH reach = MeasureReach(game, entity, hit);
        if (mouse.m_CursorObject && entity->HasClickRule(mouse.m_CursorObject))
            mouse.m_Pulse = 1;
        else if (entity->GetCursorIndex() != 0)
            index = entity->GetCursorIndex();
        else if (entity->GetKind() == KIND_CHARACTER && CanSpeakWith(entity))
            index = MOUSE_CURSOR_MOUTH;
        else if (entity->GetKind() == KIND_PICKUP && reach.m_InPickupReach)
            index = reach.m_StrongEnough ? MOUSE_CURSOR_CAN_GRAB : MOUSE_CURSOR_TOO_HEAVY;
    }
    mouse.m_CursorIndex = index;
    mouse.UpdateCursor();
}

// ---- key indicators ----

void GAME_PLAYING_INTERFACE::UpdateKeyIndicators()
{
    if (!m_Owner)
        return;
    const MOUSE_INFO& mouse = m_Owner->GetMouseInfo();
    const int x = mouse.m_X;
    const int y = mouse.m_Y;
    const bool leftDown = mouse.m_Left != 0;
    auto indicator = [this](int32_t id) { return m_Indicators[id - ID_GPI_FIRST_INDICATOR]; };
    // Rectangles are read every frame so that they follow the layout.
    auto inside = [x, y](const INTERFACE_ELEMENT* element)
    { return element && RectContains(element->GetScreenRect(), x, y); };

    if (IsShown(indicator(ARROWS_GROUP)))
    {
        INTERFACE_ELEMENT* up = indicator(ARROW_UP);
        INTERFACE_ELEMENT* down = indicator(ARROW_DOWN);
        INTERFACE_ELEMENT* left = indicator(ARROW_LEFT);
        INTERFACE_ELEMENT* right = indicator(ARROW_RIGHT);
        bool upHeld = IsKeyDown(VK_UP);
        bool downHeld = IsKeyDown(VK_DOWN);
        bool leftHeld = IsKeyDown(VK_LEFT);
        bool rightHeld = IsKeyDown(VK_RIGHT);
        if (leftDown && inside(indicator(ARROWS_GROUP)))
        {
            upHeld = upHeld || inside(up);
            downHeld = downHeld || inside(down);
            leftHeld = leftHeld || inside(left);
            rightHeld = rightHeld || inside(right);
            if (up)
            {
                // The squares beside the up arrow go diagonally.
                const RECT u = up->GetScreenRect();
                const int width = u.right - u.left;
                if (RectContains(RECT{u.left - width, u.top, u.left, u.bottom}, x, y))
                    leftHeld = upHeld = true;
                if (RectContains(RECT{u.right, u.top, u.right + width, u.bottom}, x, y))
                    rightHeld = upHeld = true;
            }
        }
        Latch(up, upHeld);
        Latch(down, downHeld);
        Latch(left, leftHeld);
        Latch(right, rightHeld);
    }

    if (INTERFACE_ELEMENT* space = indicator(SPACE_INDICATOR); IsShown(space))
        Latch(space, IsKeyDown(VK_SPACE) || (leftDown && (inside(space) || IsLatched(space))));

    // The look and walk groups: the middle one only while pressed on it, the
    // arrows stay held while the button is down.
    for (const int32_t group : {LOOK_GROUP, WALK_GROUP})
    {
        if (!IsShown(indicator(group)))
            continue;
        const int32_t centre = group == LOOK_GROUP ? LOOK_CENTRE : WALK_CENTRE;
        Latch(indicator(centre), leftDown && inside(indicator(centre)));
        for (int32_t id = group + 1; id < group + 6; ++id)
            if (id != centre)
            {
                INTERFACE_ELEMENT* element = indicator(id);
                Latch(element, leftDown && (IsLatched(element) || inside(element)));
            }
    }
}

bool GAME_PLAYING_INTERFACE::IsInventoryAreaId(int32_t id)
{
    return (id >= ID_GPI_INVENTORY && id <= ID_GPI_INVENTORY_FORWARD) ||
           (id >= ID_GPI_LOAD_BAR && id <= ID_GPI_THROW_BUTTON) || id == ID_GPI_USE_BUTTON ||
           id == ID_GPI_CAMERA_BUTTON;
}

bool GAME_PLAYING_INTERFACE::IsPointerOnHud() const
{
    if (!m_Owner)
        return false;
    const MOUSE_INFO& mouse = m_Owner->GetMouseInfo();
    if (mouse.m_Relative)
        return false;
    // The deepest element shown under the pointer, whether or not it passes
    // clicks on to the view (the gauges and the compass do); the game view
    // and the HUD's container over the whole of it are no part of the HUD.
    INTERFACE_ROOT* root = m_Owner->GetRoot();
    const INTERFACE_ELEMENT* under = root ? root->HitTest(mouse.m_X, mouse.m_Y) : nullptr;
    if (under && under != root && under->GetId() != GAME_PLAYING_SCREEN_ID && under->GetId() != ID_GPI_HUD_CONTAINER)
        return true;
    // Widgets draw their pictures on the game view without elements of their own.
    const POINT hud = WindowToHud(POINT{mouse.m_X, mouse.m_Y});
    for (GPI_WIDGET* widget : GetWidgets())
        if (widget && widget->IsActive() && widget->GetCustomImage() && WidgetContains(widget, hud))
            return true;
    return false;
}

bool GAME_PLAYING_INTERFACE::ReadScreenButtons(PLAYER_SCREEN_BUTTONS& buttons)
{
    auto* pane = dynamic_cast<GAME_PLAYING_INTERFACE*>(DISPLAY_PANE::FindForScreen(GAME_PLAYING_SCREEN_ID));
    if (!pane)
        return false;
    auto shown = [pane](int32_t id) { return IsShown(pane->GetIndicator(id - ID_GPI_FIRST_INDICATOR)); };
    auto pressed = [pane](int32_t id)
    {
        const INTERFACE_ELEMENT* element = pane->GetIndicator(id - ID_GPI_FIRST_INDICATOR);
        return IsShown(element) && IsLatched(element);
    };
    buttons = PLAYER_SCREEN_BUTTONS();
    // The arrows: forward, back, turn left, turn right.
    buttons.m_FirstSetShown = shown(ARROWS_GROUP);
    buttons.m_First[0] = pressed(ARROW_UP);
    buttons.m_First[1] = pressed(ARROW_DOWN);
    buttons.m_First[2] = pressed(ARROW_LEFT);
    buttons.m_First[3] = pressed(ARROW_RIGHT);
    buttons.m_Single = pressed(SPACE_INDICATOR);
    // The look group: mouse look in the middle, looking up and down and
    // turning round it; the walk group's sides step.
    buttons.m_SecondSetShown = shown(LOOK_GROUP) || shown(WALK_GROUP);
    buttons.m_SecondMouseLook = pressed(LOOK_CENTRE);
    buttons.m_SecondArrows[0] = pressed(LOOK_UP);
    buttons.m_SecondArrows[1] = pressed(LOOK_DOWN);
    buttons.m_SecondArrows[2] = pressed(LOOK_LEFT);
    buttons.m_SecondArrows[3] = pressed(LOOK_RIGHT);
    buttons.m_SecondArrows[4] = pressed(WALK_LEFT);
    buttons.m_SecondArrows[5] = pressed(WALK_RIGHT);
    // The walk group: forward with mouse look in the middle, forward, back.
    buttons.m_ThirdSetShown = shown(WALK_GROUP);
    buttons.m_Third[0] = pressed(WALK_CENTRE);
    buttons.m_Third[1] = pressed(WALK_UP);
    buttons.m_Third[2] = pressed(WALK_DOWN);
    return true;
}
