// The game page's map and compass: the visited fog (its texture, the
// reveal around the player and the shimmering grid that darkens the map
// where the player has not been), the map area's drawing and the compass
// needle.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/app_frame.h"
#include "characters/player.h"
#include "core/matrix.h"
#include "game/game.h"
#include "platform/time/time.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_2d.h"
#include "ui/interface_root.h"
#include "ui/map_drawing.h"

namespace
{
constexpr const char* VISITED_TEXTURE_FAILURE = "Couldn't create map 'visited' fog overlay texture";
// "Map All or Visited" shows the whole map with this value.
constexpr const char* MAP_MODE_ALL = "All";

// The needle is this many pixels across whatever the HUD's scale.
constexpr int NEEDLE_HALF_SIZE = 47;

// A pre-transformed, textured corner of the needle.
struct NEEDLE_VERTEX
{
    // Six floats in the order NEEDLE_FVF declares: position with rhw, then one texture pair. There
    // is no diffuse colour, so the stage has to take its colour from the texture.
    float x, y, z, rhw;
    float u, v;
};
constexpr DWORD NEEDLE_FVF = D3DFVF_XYZRHW | D3DFVF_TEX1;

RECT WindowRectOf(const INTERFACE_ELEMENT* element, int x, int y)
{
    return RECT{x + element->GetLeft(), y + element->GetTop(), x + element->GetRight(), y + element->GetBottom()};
}

bool ShowsWholeMap(const PROPERTY* mode)
{
    // Without the property the map counts as visited-only, and the fog stays on.
    return mode && mode->GetValue().AsText() == MAP_MODE_ALL;
}
} // namespace

// Gives the heading in radians, from 0 to 2 pi, out of x and z in the matrix's third row; y is
// left out, so tilting up or down does not turn it. z = 1 gives pi, x = 1 gives pi / 2, z = -1
// gives 0 and x = -1 gives 3 pi / 2. acos covers only half a turn, and the sign of x picks the
// half.
float CompassAngleFromMatrix(const MATRIX& matrix)
{
    float x = matrix.m[2][0];
    float z = matrix.m[2][2];
    const float length = std::sqrt(x * x + z * z);
    // With no horizontal part there is nothing to divide by: x and z stay 0, and the result is pi
    // / 2.
    if (length > 0.0f)
    {
        x /= length;
        z /= length;
    }
    // Rounding can take the normalised z just past 1.
    const float g = std::acos(std::clamp(z, -1.0f, 1.0f));
    return x < 0.0f ? g + std::numbers::pi_v<float> : std::numbers::pi_v<float> - g;
}

// ---- the visited map ----

bool GAME_PLAYING_INTERFACE::ResetMap()
{
    m_MapRotate = true;
    // The texture is made once and kept; later calls only clear it. After a failure m_MapVisited
    // stays null, which RevealMap and DrawMapFog test for, and the next call tries again.
    if (!m_MapVisited)
    {
        // A managed texture keeps its contents through a device reset, so the ground already
        // visited is not lost with it.
        TEXTURE* made = g_Renderer ? g_Renderer->CreateNamedTexture(MAP_VISITED_TEXTURE_NAME, TEXTURE_KIND_TEXTURE, 0,
                                                                    D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0,
                                                                    MAP_VISITED_SIZE, MAP_VISITED_SIZE, 0)
                                   : nullptr;
        // The renderer lists a texture whose device object could not be made.
        if (made && !made->GetTexture())
        {
            ReleaseTextureHold(made);
            made = nullptr;
        }
        if (!made)
        {
            APP_FRAME::ReportError(VISITED_TEXTURE_FAILURE);
            return false;
        }
        m_MapVisited = made;
    }
    // Alpha 0 means not visited: DrawMapFog multiplies the map by it and gets black.
    m_MapVisited->FillColour(0.0f, 0.0f, 0.0f, 0.0f);
    return true;
}

void GAME_PLAYING_INTERFACE::RevealMap(float seconds)
{
    // While the whole map is shown nothing is recorded and the timer stands still, so ground first
    // crossed in that mode is still dark after a switch back.
    if (ShowsWholeMap(m_MapMode))
        return;
    float& timer = GetMapRevealTimer();
    timer += seconds;
    if (timer < MAP_REVEAL_INTERVAL)
        return;
    // One interval is taken off instead of clearing the timer, so the remainder counts on. A step
    // of 2.5 intervals from zero reveals once and leaves 1.5, and the next call reveals again.
    timer -= MAP_REVEAL_INTERVAL;

    const GAME* game = GetGame();
    const PLAYER* player = game ? game->GetPlayer() : nullptr;
    if (!m_MapVisited || !player || !m_Owner)
        return;
    const TILE_MAP& map = m_Owner->GetTileMap();
    VECTOR3 position;
    player->GetPosition(position);
    // A map without size has no texels to find.
    int column = 0, row = 0;
    if (GetMapRevealTexel(position.x, position.z, map.GetWidth(), map.GetHeight(), column, row))
        RevealMapAt(m_MapVisited, column, row);
}

void GAME_PLAYING_INTERFACE::DrawMapFog()
{
    RENDERER* renderer = g_Renderer;
    IDirect3DDevice9* device = renderer ? renderer->GetDevice() : nullptr;
    if (!device || !m_MapVisited || !m_Owner)
        return;
    const TILE_MAP& map = m_Owner->GetTileMap();
    MAP_FOG_GRID& grid = GetMapFogGrid();
    grid.Build(map.GetWidth(), map.GetHeight());
    grid.Shimmer(timeGetTime());

    // These corners have no rhw, unlike the needle's, so they depend on the transforms in force
    // when DrawMap gets here after drawing the tile map.
    UseMapVertexFormat(*renderer, D3DFVF_XYZ | D3DFVF_TEX1);
    UseMapStageSource(*renderer, D3DTA_TEXTURE);
    renderer->SetTexture(m_MapVisited, 0);
    // Clamping keeps filtering at the texture's border from blending in texels of the opposite
    // edge.
    renderer->SetAddressU(0, D3DTADDRESS_CLAMP);
    renderer->SetAddressV(0, D3DTADDRESS_CLAMP);
    renderer->SetZEnable(FALSE);
    renderer->SetZWriteEnable(FALSE);
    // The fog's alpha is the visited level: every level multiplies, down to
    // black where the player has not been.
    renderer->SetAlphaTestEnable(FALSE);
    renderer->SetAlphaBlendEnable(TRUE);
    // The fog's own colour counts for nothing: the result is the map times the alpha, so 0.5
    // leaves half the brightness and 1 leaves the map as it was.
    renderer->SetSrcBlend(D3DBLEND_ZERO);
    renderer->SetDestBlend(D3DBLEND_SRCALPHA);
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, MAP_FOG_VERTEX_COUNT, MAP_FOG_TRIANGLE_COUNT,
                                   grid.GetIndices(), D3DFMT_INDEX16, grid.GetVertices(), sizeof(MAP_FOG_VERTEX));
    renderer->SetAlphaBlendEnable(FALSE);
    renderer->SetTexture(nullptr, 0);
}

// ---- drawing routines ----

int32_t GAME_PLAYING_INTERFACE::DrawMap(INTERFACE_ELEMENT* element, void* context, int x, int y, int force)
{
    if (!element)
        return 0;
    GAME_PLAYING_INTERFACE* page = FindGamePage();
    RENDERER* renderer = g_Renderer;
    INTERFACE_2D* owner = page ? page->m_Owner : nullptr;
    if (!owner || !renderer || !renderer->GetDevice())
        return element->Draw(context, x, y, force);

    const RECT rect = WindowRectOf(element, x, y);
    const int width = rect.right - rect.left;
    // A negative width or height is taken to 0 for the viewport below, since a DWORD would turn -1
    // into 4294967295.
    const int height = rect.bottom - rect.top;
    const INTERFACE_ROOT* root = owner->GetRoot();
    // Overlay rendering is ended only after the early returns above, so that the end is matched by
    // BeginOverlayRendering further down.
    EndOverlayRendering(root);

    renderer->DrawTextureRect(renderer->GetBlankTexture(), &rect, nullptr, nullptr, false, false);

    const GAME* game = page->GetGame();
    const PLAYER* player = game ? game->GetPlayer() : nullptr;
    VECTOR3 position;
    float heading = 0.0f;
    if (player)
    {
        player->GetPosition(position);
        heading = CompassAngleFromMatrix(player->GetTransform());
    }
    TILE_MAP& map = owner->GetTileMap();
    // The tile map sets the device's viewport itself; the record follows so
    // that the reset below reaches the device.
    renderer->SetViewport(DWORD(rect.left), DWORD(rect.top), DWORD(std::max(width, 0)), DWORD(std::max(height, 0)),
                          0.0f, 1.0f);
    renderer->SetTextureFactor(0xFFFFFFFFu);
    // The map turns only when m_MapRotate is set and there is a player to take the heading from.
    map.Draw(rect.left, rect.top, width, height, page->m_MapRotate && player, position.x, position.z, heading);
    // The tile map changes device states without the renderer, whose record of them has to be
    // dropped before its own calls follow.
    ForgetTileMapStates(*renderer);

    // Objects are drawn before the fog, so those on unvisited ground are darkened with it. The
    // element's own drawing comes last, over the map.
    page->DrawMapObjects(rect);
    if (!ShowsWholeMap(page->m_MapMode))
        page->DrawMapFog();
    renderer->ResetViewport();
    BeginOverlayRendering(root);
    return element->Draw(context, x, y, force);
}

int32_t GAME_PLAYING_INTERFACE::DrawCompass(INTERFACE_ELEMENT* element, void* context, int x, int y, int force)
{
    if (!element)
        return 0;
    // The compass itself is drawn first, under the needle, and its result is returned even when
    // the needle cannot be drawn.
    const int32_t drawn = element->Draw(context, x, y, force);
    GAME_PLAYING_INTERFACE* page = FindGamePage();
    RENDERER* renderer = g_Renderer;
    IDirect3DDevice9* device = renderer ? renderer->GetDevice() : nullptr;
    const GAME* game = page ? page->GetGame() : nullptr;
    const PLAYER* player = game ? game->GetPlayer() : nullptr;
    // The needle's picture comes from the element's first screen or, when it has no screens, from
    // its first control.
    INTERFACE_ELEMENT* needleScreen = element->GetScreenCount() ? element->GetScreen(0) : element->GetControl(0);
    TEXTURE* needle = needleScreen ? needleScreen->GetNormalImage() : nullptr;
    if (!device || !player || !needle || !needle->GetBaseTexture() || !element->IsVisible())
        return drawn;

    const float angle = CompassAngleFromMatrix(player->GetTransform());
    const RECT rect = WindowRectOf(element, x, y);
    const float cx = float(rect.left + (rect.right - rect.left) / 2);
    const float cy = float(rect.top + (rect.bottom - rect.top) / 2);
    // The corners lie 47 pixels from the centre on each axis before turning, a square of 94. As y
    // runs down the screen, a growing angle turns the needle clockwise: at pi / 2, c is 0 and s is
    // 47, and the image's top left corner lands at the top right.
    const float c = float(NEEDLE_HALF_SIZE) * std::cos(angle);
    const float s = float(NEEDLE_HALF_SIZE) * std::sin(angle);
    const NEEDLE_VERTEX topLeft = {cx - c + s, cy - c - s, 0.0f, 1.0f, 0.0f, 0.0f};
    const NEEDLE_VERTEX topRight = {cx + c + s, cy - c + s, 0.0f, 1.0f, 1.0f, 0.0f};
    const NEEDLE_VERTEX bottomLeft = {cx - c - s, cy + c - s, 0.0f, 1.0f, 0.0f, 1.0f};
    const NEEDLE_VERTEX bottomRight = {cx + c - s, cy + c + s, 0.0f, 1.0f, 1.0f, 1.0f};
    // Both triangles run clockwise on the screen and share the diagonal from top right to bottom
    // left; reversing one could get it culled.
    const NEEDLE_VERTEX corners[6] = {topLeft, topRight, bottomLeft, bottomLeft, topRight, bottomRight};

    UseMapVertexFormat(*renderer, NEEDLE_FVF);
    UseMapStageSource(*renderer, D3DTA_TEXTURE);
    renderer->SetTexture(needle, 0);
    renderer->SetZEnable(FALSE);
    renderer->SetZWriteEnable(FALSE);
    renderer->SetAlphaBlendEnable(TRUE);
    renderer->SetSrcBlend(D3DBLEND_SRCALPHA);
    renderer->SetDestBlend(D3DBLEND_INVSRCALPHA);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, corners, sizeof(NEEDLE_VERTEX));
    renderer->SetAlphaBlendEnable(FALSE);
    renderer->SetTexture(nullptr, 0);
    return drawn;
}
