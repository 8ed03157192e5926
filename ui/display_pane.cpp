#include "ui/display_pane.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <vector>

#include "app/app.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/location.h"
#include "objects/platform_controller.h"
#include "platform/time/time.h"
#include "render/camera_frustum.h"
#include "render/renderer.h"
#include "scene/scene_node.h"
#include "ui/interface_2d.h"
#include "ui/map_drawing.h"
#include "world/game_world.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// Which pane draws into which screen. A pane leaves it when it is destroyed,
// so an entry never outlives its pane.
std::map<int32_t, DISPLAY_PANE*>& GetPaneRegistry()
{
    static std::map<int32_t, DISPLAY_PANE*> registry;
    return registry;
}

// Texture factors of the map page's tile map and the overview page's grid.
constexpr DWORD MAP_TEXTURE_FACTOR = 0xFFFFFFFFu;
constexpr DWORD OVERVIEW_TEXTURE_FACTOR = 0x00808080u;

// The model preview's light, as the renderer takes colours (r, g, b, a).
constexpr float PREVIEW_DIFFUSE[4] = {240.0f / 255.0f, 240.0f / 255.0f, 240.0f / 255.0f, 240.0f / 255.0f};
constexpr float PREVIEW_AMBIENT[4] = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr float PREVIEW_SPECULAR[4] = {64.0f / 255.0f, 64.0f / 255.0f, 64.0f / 255.0f, 64.0f / 255.0f};

// The fractions of a point over a rectangle; false for a rectangle without
// width or height, which has no fractions.
bool FractionsOver(const RECT& rect, POINT point, float& fx, float& fy)
{
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    if (width == 0 || height == 0)
        return false;
    fx = float(point.x - rect.left) / float(width);
    fy = float(point.y - rect.top) / float(height);
    return true;
}

// The pane's screen rectangle through the window offset the interface gives
// the routine (the parent's top-left corner).
RECT ElementWindowRect(const INTERFACE_ELEMENT* element, int x, int y)
{
    return RECT{x + element->GetLeft(), y + element->GetTop(), x + element->GetRight(), y + element->GetBottom()};
}

void DrawTileMap(TILE_MAP& map, const RECT& rect, DWORD factor)
{
    if (!g_Renderer)
        return;
    g_Renderer->SetTextureFactor(factor);
    // The tile map sets the device's viewport itself; the record follows so
    // that a later reset reaches the device.
    g_Renderer->SetViewport(DWORD(rect.left), DWORD(rect.top), DWORD(rect.right - rect.left),
                            DWORD(rect.bottom - rect.top), 0.0f, 1.0f);
    map.Draw(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, false, 0.0f, 0.0f, 0.0f);
    ForgetTileMapStates(*g_Renderer);
}

// ---- the map objects ----

// A corner of a footprint or bar on the map, coloured.
struct MAP_COLOUR_VERTEX
{
    float x, y, z;
    D3DCOLOR colour;
};
constexpr DWORD MAP_COLOUR_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// A corner of the player's icon.
struct MAP_ICON_VERTEX
{
    float x, y, z;
    float u, v;
};
constexpr DWORD MAP_ICON_FVF = D3DFVF_XYZ | D3DFVF_TEX1;

constexpr D3DCOLOR MAP_FOOTPRINT_FILL = 0xFF000000u;
// A door's bar about its own axes.
constexpr float DOOR_BAR_HALF_LENGTH = 1.15f;
constexpr float DOOR_BAR_HALF_DEPTH = 0.18f;
// Alpha test of the map objects: alpha above this passes.
constexpr DWORD MAP_ALPHA_REFERENCE = 128;

// A world point on the map, which mirrors x.
void ToMap(const VECTOR3& point, float& x, float& y)
{
    x = -point.x;
    y = point.z;
}

// A point of the object's own frame through a matrix whose rows are right,
// up, forward and position.
VECTOR3 ThroughRows(const MATRIX& m, const VECTOR3& p)
{
    return m.GetRow(0) * p.x + m.GetRow(1) * p.y + m.GetRow(2) * p.z + m.GetRow(3);
}

// The footprint of an object's world entry box (its bottom face) through
// the object's matrix, or its platform's rotation and position. False
// without an entry.
bool GetBoxFootprint(GAME_ENTITY* entity, float corners[4][2])
{
    const WORLD_ENTRY* entry = entity->GetWorldEntry();
    if (!entry)
        return false;
    MATRIX matrix = entity->GetTransform();
    if (auto* platform = static_cast<PLATFORM_CONTROLLER*>(entity->FindController(CONTROLLER_PLATFORM)))
    {
        matrix = platform->GetRotation();
        matrix.SetTranslation(platform->GetPosition());
    }
    const VECTOR3 scale = entry->m_Owner ? entry->m_Owner->m_Scale : VECTOR3(1.0f, 1.0f, 1.0f);
    // The bottom face's corners, round the rectangle.
    static constexpr int BOTTOM[4] = {0, 3, 7, 4};
    for (int i = 0; i < 4; ++i)
    {
        const VECTOR3& local = entry->m_LocalCorners[BOTTOM[i]];
        ToMap(ThroughRows(matrix, VECTOR3(local.x * scale.x, local.y * scale.y, local.z * scale.z)), corners[i][0],
              corners[i][1]);
    }
    return true;
}

void GetDoorBar(GAME_ENTITY* door, float corners[4][2])
{
    const MATRIX matrix = door->GetTransform();
    const float a = DOOR_BAR_HALF_LENGTH, b = DOOR_BAR_HALF_DEPTH;
    const VECTOR3 local[4] = {{-a, 0.0f, -b}, {a, 0.0f, -b}, {a, 0.0f, b}, {-a, 0.0f, b}};
    for (int i = 0; i < 4; ++i)
        ToMap(ThroughRows(matrix, local[i]), corners[i][0], corners[i][1]);
}

// The part of the map the view can show: the map's view rectangle taken back
// through the turn the device's world transform holds, as a box of map
// coordinates. False when it cannot be told (everything is then drawn).
bool GetVisibleMapBox(IDirect3DDevice9* device, const TILE_MAP& map, float box[4])
{
    D3DMATRIX raw = {};
    if (FAILED(device->GetTransform(D3DTS_WORLD, &raw)))
        return false;
    MATRIX back;
    std::memcpy(&back.m[0][0], &raw, sizeof(raw));
    if (!back.InvertAffine())
        return false;
    float width = 0.0f, height = 0.0f;
    map.GetViewScale(width, height);
    const float x = map.GetViewX(), y = map.GetViewY();
    const float corners[4][2] = {{x, y}, {x + width, y}, {x, y + height}, {x + width, y + height}};
    box[0] = box[1] = FLT_MAX;
    box[2] = box[3] = -FLT_MAX;
    for (const auto& corner : corners)
    {
        const VECTOR3 p = back.GetRow(0) * corner[0] + back.GetRow(1) * corner[1] + back.GetRow(3);
        box[0] = std::min(box[0], p.x);
        box[1] = std::min(box[1], p.y);
        box[2] = std::max(box[2], p.x);
        box[3] = std::max(box[3], p.y);
    }
    return std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) && std::isfinite(box[3]);
}

// Whether any corner's box meets the visible box.
bool MeetsBox(const float corners[4][2], const float box[4])
{
    float left = corners[0][0], right = left, top = corners[0][1], bottom = top;
    for (int i = 1; i < 4; ++i)
    {
        left = std::min(left, corners[i][0]);
        right = std::max(right, corners[i][0]);
        top = std::min(top, corners[i][1]);
        bottom = std::max(bottom, corners[i][1]);
    }
    return right >= box[0] && left <= box[2] && bottom >= box[1] && top <= box[3];
}

// What the map objects are drawn from: fills and outlines by depth, the
// player's icon alone.
struct MAP_OBJECT_BATCHES
{
    std::vector<MAP_COLOUR_VERTEX> m_Fills;    // triangle list
    std::vector<MAP_COLOUR_VERTEX> m_Outlines; // line list
    MAP_ICON_VERTEX m_Icon[6] = {};
    TEXTURE* m_IconTexture = nullptr;
    bool m_HasIcon = false;

    void AddFill(const float c[4][2], float z, D3DCOLOR colour)
    {
        for (const int i : {0, 1, 2, 0, 2, 3})
            m_Fills.push_back({c[i][0], c[i][1], z, colour});
    }
    void AddOutline(const float c[4][2], float z, D3DCOLOR colour)
    {
        for (int i = 0; i < 4; ++i)
        {
            const int j = (i + 1) & 3;
            m_Outlines.push_back({c[i][0], c[i][1], z, colour});
            m_Outlines.push_back({c[j][0], c[j][1], z, colour});
        }
    }
};

// The player's icon: a square of twice its collision half-width either
// side of its map position, turned with its heading (the map's x is
// mirrored, so it turns the other way from the compass).
void AddPlayerIcon(MAP_OBJECT_BATCHES& batches, GAME_ENTITY* player, float z)
{
    VECTOR3 position;
    player->GetPosition(position);
    float mx = 0.0f, my = 0.0f;
    ToMap(position, mx, my);
    const VECTOR3 forward = player->GetTransform().GetRow(2);
    float x = forward.x, fz = forward.z;
    const float length = std::sqrt(x * x + fz * fz);
    if (length > 0.0f)
    {
        x /= length;
        fz /= length;
    }
    const float g = std::acos(std::clamp(fz, -1.0f, 1.0f));
    const float a = x >= 0.0f ? g + std::numbers::pi_v<float> : std::numbers::pi_v<float> - g;
    VECTOR3 halfExtents(0.0f, 0.0f, 0.0f);
    player->GetHalfExtents(halfExtents);
    const float h = 2.0f * halfExtents.x;
    const float c = h * std::cos(a), s = h * std::sin(a);
    const MAP_ICON_VERTEX topLeft = {mx - c + s, my - c - s, z, 0.0f, 0.0f};
    const MAP_ICON_VERTEX topRight = {mx + c + s, my - c + s, z, 1.0f, 0.0f};
    const MAP_ICON_VERTEX bottomLeft = {mx - c - s, my + c - s, z, 0.0f, 1.0f};
    const MAP_ICON_VERTEX bottomRight = {mx + c - s, my + c + s, z, 1.0f, 1.0f};
    const MAP_ICON_VERTEX corners[6] = {topLeft, topRight, bottomLeft, bottomLeft, topRight, bottomRight};
    std::copy(std::begin(corners), std::end(corners), batches.m_Icon);
    batches.m_IconTexture = player->GetMapIconTexture();
    batches.m_HasIcon = true;
}
} // namespace

DISPLAY_PANE::DISPLAY_PANE(INTERFACE_2D* owner) : INTERFACE_PANEL(DISPLAY_PANE_PAGE_COUNT), m_Owner(owner) {}

DISPLAY_PANE::~DISPLAY_PANE()
{
    auto& registry = GetPaneRegistry();
    for (auto it = registry.begin(); it != registry.end();)
        it = it->second == this ? registry.erase(it) : std::next(it);
    DISPLAY_PANE::Shutdown();
}

// ---- start-up ----

int DISPLAY_PANE::Initialise()
{
    const int32_t id = GetScreenId();
    GetPaneRegistry()[id] = this;
    m_DisplayScreen = FindElementById(id);
    if (!m_DisplayScreen)
    {
        APP_FRAME::ReportError("DISPLAY_PANE::Initialise - Couldn't locate display screen ID ( %d )", int(id));
        return 0;
    }
    m_PaneRect = m_DisplayScreen->GetScreenRect();
    for (int page = 0; page < DISPLAY_PANE_PAGE_COUNT; ++page)
        m_Pages.SetPageScreen(page, id);
    SetPage(GetStartPage());
    if (m_PlaceholderTexture)
        return 1;
    m_PlaceholderTexture = m_Owner ? m_Owner->LoadInterfaceTexture(DISPLAY_PANE_PLACEHOLDER_TEXTURE, true) : nullptr;
    if (!m_PlaceholderTexture)
    {
        APP_FRAME::ReportError("DISPLAY_PANE::Initialise - Couldn't load \"%s\" texture",
                               DISPLAY_PANE_PLACEHOLDER_TEXTURE);
        return 0;
    }
    return 1;
}

void DISPLAY_PANE::Shutdown()
{
    ReleaseTextureHold(m_PlaceholderTexture);
    m_PlaceholderTexture = nullptr;
}

int DISPLAY_PANE::OnEnterPage(int page)
{
    if (!m_DisplayScreen)
        return 0;
    switch (page)
    {
    case DISPLAY_PANE_PAGE_MAP: m_DisplayScreen->SetDrawCallback(&DISPLAY_PANE::DrawMapPage); break;
    case DISPLAY_PANE_PAGE_GAME_VIEW:
        m_DisplayScreen->SetDrawCallbackWithData(&DISPLAY_PANE::DrawGameViewPage, nullptr, 0);
        break;
    case DISPLAY_PANE_PAGE_OVERVIEW: m_DisplayScreen->SetDrawCallback(&DISPLAY_PANE::DrawOverviewPage); break;
    default: m_DisplayScreen->SetDrawCallback(nullptr); break;
    }
    // The routine replaces the screen's own drawing, which it calls itself.
    m_DisplayScreen->AddFlags(ELEMENT_MANUALDRAW);
    return 1;
}

// ---- the game shown ----

GAME_WORLD* DISPLAY_PANE::GetGameWorld() const
{
    if (m_GameWorld)
        return m_GameWorld;
    APP* application = m_Owner ? m_Owner->GetApplication() : nullptr;
    return application ? &application->GetGameWorld() : nullptr;
}

GAME* DISPLAY_PANE::GetGame() const
{
    const GAME_WORLD* world = GetGameWorld();
    return world ? world->GetGame() : nullptr;
}

CAMERA_NODE* DISPLAY_PANE::GetPageCamera(int page) const
{
    GAME_WORLD* world = GetGameWorld();
    if (page < 0 || page >= DISPLAY_PANE_PAGE_COUNT || !world)
        return nullptr;
    const int view = DISPLAY_PANE_PAGE_VIEWS[page];
    return GAME_WORLD::IsValidView(view) ? &world->GetView(view).m_Camera : nullptr;
}

// ---- fractions and rays ----

bool DISPLAY_PANE::ToViewFraction(POINT point, float& fx, float& fy) const
{
    return FractionsOver(m_PaneRect, point, fx, fy);
}

bool DISPLAY_PANE::ToGameViewFraction(POINT point, float& fx, float& fy) const
{
    if (GetPage() != DISPLAY_PANE_PAGE_GAME_VIEW)
        return ToViewFraction(point, fx, fy);
    const GAME* game = GetGame();
    const RECT picture = game ? FitRectToAspect(m_PaneRect, game->GetAspectRatio()) : m_PaneRect;
    return FractionsOver(picture, point, fx, fy);
}

bool DISPLAY_PANE::GetPickRay(float fx, float fy, VECTOR3& nearPoint, VECTOR3& farPoint) const
{
    const GAME_WORLD* world = GetGameWorld();
    if (GetPage() != DISPLAY_PANE_PAGE_GAME_VIEW || !world)
        return false;
    return world->GetPickRay(fx, fy, 0, nearPoint, farPoint);
}

WORLD_ENTRY* DISPLAY_PANE::PickEntry(float fx, float fy, VECTOR3* hitPoint, VECTOR3* hitNormal)
{
    WORLD_ENTRY* entry = nullptr;
    SCENE_NODE* node = nullptr;
    VECTOR3 nearPoint, farPoint;
    GAME_WORLD* gameWorld = GetGameWorld();
    WORLD* world = gameWorld ? gameWorld->GetWorld() : nullptr;
    if (world && GetPickRay(fx, fy, nearPoint, farPoint))
    {
        // Only solid entries stop a click; what this pick leaves out takes
        // part in later queries again, what the caller left out stays so.
        const int excluded = WORLD_ENTRY::GetExcludedCount();
        gameWorld->ExcludeNonSolidEntries();
        float distance = FLT_MAX;
        VECTOR3 end = farPoint;
        world->RayTest(nearPoint, end, distance, 1, hitNormal, &entry, &node);
        KeepQueryExclusions(excluded);
        if (hitPoint)
            *hitPoint = end;
    }
    if (m_Owner)
        m_Owner->SetLastHit(entry, node);
    return entry;
}

GAME_OBJECT* DISPLAY_PANE::PickObject(float fx, float fy, VECTOR3* hitPoint, VECTOR3* hitNormal)
{
    WORLD_ENTRY* entry = PickEntry(fx, fy, hitPoint, hitNormal);
    return entry ? static_cast<GAME_OBJECT*>(entry->m_GameObject) : nullptr;
}

// ---- camera and preview ----

bool DISPLAY_PANE::SelectViewCamera()
{
    CAMERA_NODE* camera = GetPageCamera(DISPLAY_PANE_PAGE_GAME_VIEW);
    return camera && g_Renderer && g_Renderer->SetCamera(camera);
}

float DISPLAY_PANE::GetPreviewAngle(uint32_t milliseconds)
{
    // In double so that the turn stays exact however long the program runs.
    return float(std::fmod(double(milliseconds) * 0.001, 2.0 * std::numbers::pi));
}

bool DISPLAY_PANE::DrawModelPreview(SCENE_NODE* model, float radius, const RECT& rectangle)
{
    if (!model || !g_Renderer)
        return false;
    const POINT centre = {(rectangle.left + rectangle.right) / 2, (rectangle.top + rectangle.bottom) / 2};
    float centreX = 0.0f, centreY = 0.0f, edgeX = 0.0f, edgeY = 0.0f;
    if (!ToGameViewFraction(centre, centreX, centreY) ||
        !ToGameViewFraction(POINT{rectangle.left, centre.y}, edgeX, edgeY))
        return false;
    // A rectangle without width has no size to fill.
    const float across = std::fabs(edgeX - centreX);
    if (!(across > 0.0f))
        return false;
    VECTOR3 start, end;
    if (!GetPickRay(centreX, centreY, start, end))
        return false;
    const float distance = radius / across;

    const VECTOR3 keptPosition = model->m_Position;
    const MATRIX keptRotation = model->m_Rotation;
    MATRIX turn;
    turn.SetRotationY(GetPreviewAngle(timeGetTime()));
    model->SetRotation(turn);

    if (CAMERA_NODE* camera = GetPageCamera(GetPage()))
        g_Renderer->SetCamera(camera);
    VECTOR3 direction = end - start;
    if (direction.LengthSquared() > 0.0f)
        direction.Normalise();
    const VECTOR3 place = start + direction * distance;
    model->SetPosition(place);

    const D3DRECT clearRect = {rectangle.left, rectangle.top, rectangle.right, rectangle.bottom};
    g_Renderer->ClearRects(D3DCLEAR_ZBUFFER, &clearRect, 1);
    const VECTOR3 light = place - direction * (2.0f * radius);
    const float lightPosition[4] = {light.x, light.y, light.z, 1.0f};
    g_Renderer->DrawObjectPreview(model, lightPosition, 3.0f * radius, PREVIEW_DIFFUSE, PREVIEW_AMBIENT,
                                  PREVIEW_SPECULAR);

    model->m_Position = keptPosition;
    model->m_Rotation = keptRotation;
    model->MarkChanged();
    return true;
}

// ---- the plan map ----

void DISPLAY_PANE::DrawMapObjects(const RECT& rectangle)
{
    RENDERER* renderer = g_Renderer;
    IDirect3DDevice9* device = renderer ? renderer->GetDevice() : nullptr;
    GAME* game = GetGame();
    const int width = rectangle.right - rectangle.left;
    const int height = rectangle.bottom - rectangle.top;
    if (!device || !game || !m_Owner || width < 1 || height < 1)
        return;

    // Lowest boxes first, so that higher objects come over them; objects
    // without a box go first of all.
    struct ORDERED
    {
        GAME_ENTITY* m_Entity;
        float m_Bottom;
    };
    std::vector<ORDERED> objects;
    const GAME_OBJECT_LIST& lists = game->GetWorldLists();
    const int count = lists.GetCount();
    objects.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
    {
        auto* entity = dynamic_cast<GAME_ENTITY*>(lists.GetAt(i));
        if (!entity)
            continue;
        VECTOR3 minimum, maximum;
        const float bottom = entity->GetBoundingBox(minimum, maximum) ? minimum.y : -FLT_MAX;
        objects.push_back({entity, bottom});
    }
    std::stable_sort(objects.begin(), objects.end(),
                     [](const ORDERED& a, const ORDERED& b) { return a.m_Bottom < b.m_Bottom; });

    const GAME_OBJECT* selected = m_Owner->GetSelectedObject();
    const bool onGamePage = m_Owner->GetPage() == INTERFACE_PAGE_GAME;
    const POINTER_ARRAY<GAME_OBJECT>* locations = game->GetKindList(KIND_LOCATION);
    const bool hasLocations = locations && locations->GetCount() > 0;
    // Objects wholly outside what the view shows are left out (a large
    // map shows a part of the level).
    TILE_MAP& map = m_Owner->GetTileMap();
    float visible[4] = {-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX};
    if (float found[4]; GetVisibleMapBox(device, map, found))
        std::copy(std::begin(found), std::end(found), std::begin(visible));

    // One draw per batch: the order of the objects becomes depth, each one
    // step nearer than the one before it, so that the depth test keeps a
    // higher object's fill over a lower one's outline as drawing them one
    // by one would.
    MAP_OBJECT_BATCHES batches;
    batches.m_Fills.reserve(objects.size() * 6);
    batches.m_Outlines.reserve(objects.size() * 8);
    const float step = 1.0f / float(objects.size() + 1);
    float corners[4][2];
    for (size_t rank = 0; rank < objects.size(); ++rank)
    {
        GAME_ENTITY* entity = objects[rank].m_Entity;
        const float z = 1.0f - float(rank + 1) * step;
        const D3DCOLOR colour = entity->GetKindColour();
        const bool isSelected = entity == selected;
        bool footprint = false;
        switch (entity->GetKind())
        {
        case KIND_LOCATION:
            if (isSelected)
                if (auto* location = dynamic_cast<LOCATION*>(entity))
                {
                    VECTOR3 minimum, maximum;
                    location->GetLocationBox(minimum, maximum);
                    const VECTOR3 box[4] = {{minimum.x, 0.0f, minimum.z},
                                            {maximum.x, 0.0f, minimum.z},
                                            {maximum.x, 0.0f, maximum.z},
                                            {minimum.x, 0.0f, maximum.z}};
                    for (int i = 0; i < 4; ++i)
                        ToMap(box[i], corners[i][0], corners[i][1]);
                    if (MeetsBox(corners, visible))
                        batches.AddOutline(corners, z, colour);
                }
            continue;
        case KIND_DOOR:
            GetDoorBar(entity, corners);
            footprint = true;
            break;
        case KIND_PLAYER:
            if (hasLocations)
                AddPlayerIcon(batches, entity, z);
            continue;
        case KIND_TRIGGER:
            if (onGamePage)
                continue;
            footprint = GetBoxFootprint(entity, corners);
            break;
        case KIND_CHARACTER:
        case KIND_PROP:
        case KIND_ACTIVE_PROP:
        case KIND_PICKUP: footprint = GetBoxFootprint(entity, corners); break;
        default: continue;
        }
        if (!footprint || !MeetsBox(corners, visible))
            continue;
        batches.AddFill(corners, z, isSelected ? colour : MAP_FOOTPRINT_FILL);
        if (!isSelected)
            batches.AddOutline(corners, z, colour);
    }

    renderer->SetViewport(DWORD(rectangle.left), DWORD(rectangle.top), DWORD(width), DWORD(height), 0.0f, 1.0f);
    device->SetTransform(D3DTS_PROJECTION, AsDeviceMatrix(map.GetViewProjection()));
    const MATRIX identity;
    device->SetTransform(D3DTS_VIEW, AsDeviceMatrix(identity));
    const D3DRECT area = {rectangle.left, rectangle.top, rectangle.right, rectangle.bottom};
    renderer->ClearRects(D3DCLEAR_ZBUFFER, &area, 1);

    const DWORD keptDepthTest = renderer->m_ZFunc;
    renderer->SetZEnable(TRUE);
    renderer->SetZWriteEnable(TRUE);
    renderer->SetCachedRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    renderer->SetAlphaBlendEnable(FALSE);
    renderer->SetAlphaRef(MAP_ALPHA_REFERENCE);
    renderer->SetAlphaFunc(D3DCMP_GREATER);
    renderer->SetAlphaTestEnable(TRUE);
    renderer->SetAddressU(0, D3DTADDRESS_CLAMP);
    renderer->SetAddressV(0, D3DTADDRESS_CLAMP);

    UseMapVertexFormat(*renderer, MAP_COLOUR_FVF);
    UseMapStageSource(*renderer, D3DTA_DIFFUSE);
    renderer->SetTexture(nullptr, 0);
    if (!batches.m_Fills.empty())
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(batches.m_Fills.size() / 3), batches.m_Fills.data(),
                                sizeof(MAP_COLOUR_VERTEX));
    if (!batches.m_Outlines.empty())
        device->DrawPrimitiveUP(D3DPT_LINELIST, UINT(batches.m_Outlines.size() / 2), batches.m_Outlines.data(),
                                sizeof(MAP_COLOUR_VERTEX));
    if (batches.m_HasIcon)
    {
        UseMapVertexFormat(*renderer, MAP_ICON_FVF);
        UseMapStageSource(*renderer, D3DTA_TEXTURE);
        renderer->SetTexture(batches.m_IconTexture, 0);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, batches.m_Icon, sizeof(MAP_ICON_VERTEX));
        renderer->SetTexture(nullptr, 0);
    }

    renderer->SetZEnable(FALSE);
    renderer->SetZWriteEnable(FALSE);
    if (keptDepthTest != STATE_UNKNOWN && keptDepthTest != 0)
        renderer->SetCachedRenderState(D3DRS_ZFUNC, keptDepthTest);
}

// ---- the registry ----

DISPLAY_PANE* DISPLAY_PANE::FindForScreen(int32_t screenId)
{
    auto& registry = GetPaneRegistry();
    const auto found = registry.find(screenId);
    return found == registry.end() ? nullptr : found->second;
}

bool DISPLAY_PANE::IsMapPageForScreen(int32_t screenId)
{
    const DISPLAY_PANE* pane = FindForScreen(screenId);
    return pane && pane->GetPage() == DISPLAY_PANE_PAGE_MAP;
}

// ---- drawing ----

bool DISPLAY_PANE::RenderGameView(INTERFACE_ELEMENT* element, int view)
{
    GAME_WORLD* world = GetGameWorld();
    if (!world || !element)
        return false;
    const INTERFACE_ROOT* root = m_Owner ? m_Owner->GetRoot() : nullptr;
    BeginOverlayRendering(root);
    const bool drawn = world->Render(element->GetScreenRect(), view);
    EndOverlayRendering(root);
    // The world is drawn while the page's screens are laid over it.
    if (g_Renderer)
        g_Renderer->SubmitDrawing();
    return drawn;
}

int32_t DISPLAY_PANE::DrawMapPage(INTERFACE_ELEMENT* element, void*, int x, int y, int)
{
    DISPLAY_PANE* pane = element ? FindForScreen(element->GetId()) : nullptr;
    if (!pane)
        return 0;
    if (pane->m_Owner)
    {
        const RECT rect = ElementWindowRect(element, x, y);
        DrawTileMap(pane->m_Owner->GetTileMap(), rect, MAP_TEXTURE_FACTOR);
        pane->DrawMapObjects(rect);
        if (g_Renderer)
            g_Renderer->ResetViewport();
    }
    return 1;
}

int32_t DISPLAY_PANE::DrawGameViewPage(INTERFACE_ELEMENT* element, void* context, int x, int y, int force, void*,
                                       int32_t)
{
    DISPLAY_PANE* pane = element ? FindForScreen(element->GetId()) : nullptr;
    if (!pane)
        return 0;
    pane->RenderGameView(element, DISPLAY_PANE_PAGE_VIEWS[DISPLAY_PANE_PAGE_GAME_VIEW]);
    element->Draw(context, x, y, force);
    pane->DrawGameViewOverlays();
    return 1;
}

int32_t DISPLAY_PANE::DrawOverviewPage(INTERFACE_ELEMENT* element, void* context, int x, int y, int force)
{
    DISPLAY_PANE* pane = element ? FindForScreen(element->GetId()) : nullptr;
    if (!pane)
        return 0;
    pane->RenderGameView(element, DISPLAY_PANE_PAGE_VIEWS[DISPLAY_PANE_PAGE_OVERVIEW]);
    if (pane->m_Owner)
        DrawTileMap(pane->m_Owner->GetWidgetGrid(), ElementWindowRect(element, x, y), OVERVIEW_TEXTURE_FACTOR);
    element->Draw(context, x, y, force);
    return 1;
}
