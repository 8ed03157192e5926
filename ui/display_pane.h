#pragma once
// DISPLAY_PANE: a panel that shows the game world inside one screen element
// of the interface. It installs the drawing routine of that element by page,
// turns window points inside it into view fractions and pick rays, finds the
// world entry and the game object under a point, and draws a turning preview
// of a model into a rectangle of the pane.
//
// The class is abstract: a subclass names its screen element and start page
// and handles the interface events. Every pane that has been initialised is
// found by its screen id until it is destroyed.

#include <cstdint>

#include "core/vector3.h"
#include "platform/window/window.h"
#include "ui/interface_panel.h"

class CAMERA_NODE;
class GAME;
class GAME_OBJECT;
class GAME_WORLD;
class INTERFACE_2D;
class SCENE_NODE;
class TEXTURE;
class WORLD_ENTRY;

// The pane's pages. Every page shows the same screen; the page chooses what
// is drawn there and which camera view picking uses.
enum DISPLAY_PANE_PAGE : int
{
    DISPLAY_PANE_PAGE_EMPTY = 0,
    DISPLAY_PANE_PAGE_MAP = 1,
    DISPLAY_PANE_PAGE_GAME_VIEW = 2,
    DISPLAY_PANE_PAGE_OVERVIEW = 3,
    DISPLAY_PANE_PAGE_COUNT = 4,
};

// Page flags: 0x11 together mark the map page, 0x12 the game-view page.
constexpr uint32_t DISPLAY_PANE_PAGE_FLAGS[DISPLAY_PANE_PAGE_COUNT] = {0x00, 0x11, 0x12, 0x18};
// The game world view each page's camera comes from; -1 for none.
constexpr int DISPLAY_PANE_PAGE_VIEWS[DISPLAY_PANE_PAGE_COUNT] = {-1, -1, 0, 1};

// The placeholder image the pane keeps for its subclasses.
inline constexpr const char* DISPLAY_PANE_PLACEHOLDER_TEXTURE = "nocando.tga";

class DISPLAY_PANE : public INTERFACE_PANEL
{
public:
    // Four pages, no screen, no placeholder, a zero rectangle.
    explicit DISPLAY_PANE(INTERFACE_2D* owner);
    // Leaves the registry and releases the placeholder.
    ~DISPLAY_PANE() override;

    // Enters the pane in the registry, finds its screen (reported and 0 when
    // missing), takes its window rectangle, gives every page that screen,
    // shows the start page and loads the placeholder once. 1 on success.
    int Initialise() override;
    // Releases the placeholder texture.
    void Shutdown() override;
    // Installs the drawing routine of the page on the display screen.
    int OnEnterPage(int page) override;
    // The subclass's start page and screen element.
    int GetStartPage() override = 0;
    virtual int32_t GetScreenId() const = 0;

    // ---- the game shown ----
    // The game world the pane draws and picks in; until one is set (and
    // after null), the application's. Not owned: the application's world
    // outlives the interface.
    void SetGameWorld(GAME_WORLD* world) { m_GameWorld = world; }
    GAME_WORLD* GetGameWorld() const;
    // The world's game, or null.
    GAME* GetGame() const;

    // ---- fractions and rays ----
    // (x - left) / width and (y - top) / height over the pane rectangle, not
    // clamped. False (and nothing written) when the pane has no width or no
    // height.
    bool ToViewFraction(POINT point, float& fx, float& fy) const;
    // On the game-view page the same over the pane rectangle fitted to the
    // game's aspect ratio; on other pages ToViewFraction.
    bool ToGameViewFraction(POINT point, float& fx, float& fy) const;
    // The pick ray through a view fraction: only on the game-view page, from
    // the game world's view 0. False on other pages or without a world.
    bool GetPickRay(float fx, float fy, VECTOR3& nearPoint, VECTOR3& farPoint) const;
    // The solid world entry under a view fraction, or null. The hit point
    // (the far point when nothing was hit) and normal are written when asked
    // for and a ray was cast. On every page the result and the ray test's
    // node are stored as the owner's last hit.
    WORLD_ENTRY* PickEntry(float fx, float fy, VECTOR3* hitPoint, VECTOR3* hitNormal);
    // The game object that owns the entry PickEntry finds, or null.
    GAME_OBJECT* PickObject(float fx, float fy, VECTOR3* hitPoint, VECTOR3* hitNormal);

    // ---- camera and preview ----
    // Makes the camera of the game world's view 0 the renderer's camera;
    // false without a world or renderer.
    bool SelectViewCamera();
    // Draws the model turning once every 2 pi seconds into the rectangle
    // (window pixels), sized so that its radius reaches the rectangle's left
    // edge; the model's position and rotation are given back afterwards.
    // False, and nothing drawn, without a model, a ray, or with a rectangle
    // or pane of no width.
    bool DrawModelPreview(SCENE_NODE* model, float radius, const RECT& rectangle);
    // The preview's turn at a millisecond time: (t x 0.001) modulo 2 pi.
    static float GetPreviewAngle(uint32_t milliseconds);

    // ---- the plan map ----
    // The game's world objects over the owner's tile map in the rectangle
    // (window pixels), with the map's view and the turn the tile map's
    // drawing left: black footprints outlined in their kind colours
    // (mirrored in x: map x = -world x, map y = world z), doors as bars, the
    // player as its icon turned with its heading; triggers only off the
    // owner's game page, the player only in a game with locations. Objects
    // whose boxes stand higher are drawn over lower ones.
    void DrawMapObjects(const RECT& rectangle);

    // ---- the registry ----
    // The pane that draws into the screen, or null.
    static DISPLAY_PANE* FindForScreen(int32_t screenId);
    // Whether that pane shows the map page.
    static bool IsMapPageForScreen(int32_t screenId);

    // ---- parts ----
    INTERFACE_2D* GetOwner() const { return m_Owner; }
    INTERFACE_ELEMENT* GetDisplayScreen() const { return m_DisplayScreen; }
    TEXTURE* GetPlaceholderTexture() const { return m_PlaceholderTexture; }
    const RECT& GetPaneRect() const { return m_PaneRect; }
    // The subclass's layout refreshes it.
    void SetPaneRect(const RECT& rectangle) { m_PaneRect = rectangle; }
    // The camera of the game world's view of a page; null for a page
    // without a view or without a world.
    CAMERA_NODE* GetPageCamera(int page) const;

    // The drawing routines of the pages (element, context, window offset,
    // force). The pane reaches itself through its screen's registry entry.
    static int32_t DrawMapPage(INTERFACE_ELEMENT* element, void* context, int x, int y, int force);
    static int32_t DrawGameViewPage(INTERFACE_ELEMENT* element, void* context, int x, int y, int force, void* data,
                                    int32_t value);
    static int32_t DrawOverviewPage(INTERFACE_ELEMENT* element, void* context, int x, int y, int force);

protected:
    // Drawn after the game view and the screen's own drawing on the game-view
    // page (the subclass's widgets and media); nothing here.
    virtual void DrawGameViewOverlays() {}

    // A view of the game world into the screen's window rectangle, within
    // the interface's overlay states.
    bool RenderGameView(INTERFACE_ELEMENT* element, int view);

    TEXTURE* m_PlaceholderTexture = nullptr; // one reference
    INTERFACE_2D* m_Owner = nullptr;
    INTERFACE_ELEMENT* m_DisplayScreen = nullptr;
    RECT m_PaneRect = {0, 0, 0, 0};
    GAME_WORLD* m_GameWorld = nullptr;
};
