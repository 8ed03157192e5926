#include "ui/display_pane.h"

#include <cfloat>
#include <cmath>
#include <map>
#include <numbers>

#include "app/app.h"
#include "core/diagnostics.h"
#include "game/game.h"
#include "platform/time/time.h"
#include "render/renderer.h"
#include "scene/scene_node.h"
#include "ui/interface_2d.h"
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

bool g_SaidMapOverlay = false;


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
    map.Draw(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, false, 0.0f, 0.0f, 0.0f);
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
        // Only solid entries stop a click.
        gameWorld->ExcludeNonSolidEntries();
        float distance = FLT_MAX;
        VECTOR3 end = farPoint;
        world->RayTest(nearPoint, end, distance, 1, hitNormal, &entry, &node);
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
    return drawn;
}

int32_t DISPLAY_PANE::DrawMapPage(INTERFACE_ELEMENT* element, void*, int x, int y, int)
{
    DISPLAY_PANE* pane = element ? FindForScreen(element->GetId()) : nullptr;
    if (!pane)
        return 0;
    if (pane->m_Owner)
        DrawTileMap(pane->m_Owner->GetTileMap(), ElementWindowRect(element, x, y), MAP_TEXTURE_FACTOR);
    LogMissingOnce(g_SaidMapOverlay, "DISPLAY_PANE", "the map's object overlay");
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
