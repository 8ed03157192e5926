// The status display of the game page: clock and score digits, status bars,
// crosshair, ammunition, text at the HUD's scale, the game's widgets.
#include "ui/game_playing_interface.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "audio/media_visual.h"
#include "characters/player.h"
#include "core/diagnostics.h"
#include "core/global_tables.h"
#include "game/game.h"
#include "objects/inventory.h"
#include "platform/graphics/d3dx_font.h"
#include "platform/graphics/d3dx_math.h"
#include "platform/graphics/d3dx_sprite.h"
#include "platform/graphics/font_face.h"
#include "platform/time/time.h"
#include "render/renderer.h"
#include "ui/gpi_widget.h"
#include "ui/interface_2d.h"

namespace
{

// Clock hh mm ss (indexes 0-5), then the score's five digits (6-10).
constexpr int DIGIT_DIVISORS[13] = {360000, 36000, 3600, 600, 60, 10, 1, 100000, 10000, 1000, 100, 10, 1};
constexpr int CLOCK_DIGITS = 6;

constexpr D3DCOLOR OUT_OF_AMMUNITION_COLOUR = D3DCOLOR_ARGB(240, 255, 0, 0);
constexpr D3DCOLOR OPAQUE_WHITE = 0xFFFFFFFFu;
// The count over the ammunition icon, and a number: centred, word-wrapped.
constexpr uint32_t NUMBER_FORMAT = DT_CENTER | DT_VCENTER | DT_WORDBREAK;
// A subtitle: centred at the bottom, one line.
constexpr uint32_t SUBTITLE_FORMAT = DT_CENTER | DT_BOTTOM | DT_SINGLELINE;
// The ammunition icon's box, left of the screen's centre.
constexpr int AMMUNITION_LEFT = 144;
constexpr int AMMUNITION_RIGHT = 80;
constexpr int AMMUNITION_SIDE = 64;
// A pop-up medium without a media frame: this HUD area, see-through a little.
constexpr float POP_UP_LEFT = 192.0f;
constexpr float POP_UP_TOP = 196.0f;
constexpr float POP_UP_RIGHT = 832.0f;
constexpr float POP_UP_BOTTOM = 544.0f;
constexpr float POP_UP_ALPHA = 207.0f;
constexpr D3DCOLOR SHADOW_BLACK = 0xFF000000u;
// The sign of a paused game: a dark band across the middle of the view, a
// twelfth of its height, with the word in white.
constexpr const char* PAUSED_TEXT = "Paused";
constexpr int PAUSED_BAND_PARTS = 12;
constexpr D3DCOLOR PAUSED_BAND_COLOUR = D3DCOLOR_ARGB(200, 0, 0, 0);

// A whole number of seconds from a property's value; anything that is not a
// finite non-negative number of seconds shows as 0.
int WholeSeconds(float seconds)
{
    const float rounded = seconds + 0.5f;
    if (!(rounded >= 0.0f))
        return 0;
    return rounded >= float(INT_MAX) ? INT_MAX : int(rounded);
}

const PROPERTY* FindProperty(GAME_OBJECT* object, const char* name)
{
    return object ? object->GetProperties().Find(name) : nullptr;
}

// The window rectangle of a drawn element: the routine's x and y are its
// parent's top-left corner.
RECT RoutineRect(const INTERFACE_ELEMENT* element, int x, int y)
{
    return RECT{x + element->GetLeft(), y + element->GetTop(), x + element->GetRight(), y + element->GetBottom()};
}
} // namespace

// ---- digits ----

int GAME_PLAYING_INTERFACE::GetDigit(int index)
{
    if (index < 0 || index >= GPI_DIGIT_COUNT)
    {
        LogMessage("GAME_PLAYING_INTERFACE::GetDigit : Invalid digit %d requested", index);
        return -1;
    }
    GAME* game = GetGame();
    if (index < CLOCK_DIGITS)
    {
        int seconds = 0;
        if (const PROPERTY* countdown = FindProperty(game, "Current Countdown"))
            seconds = WholeSeconds(countdown->GetValue().AsFloat());
        else if (const PROPERTY* elapsed = FindProperty(game, "Elapsed Game Time"))
            seconds = WholeSeconds(elapsed->GetValue().AsFloat());
        else
            seconds = int(timeGetTime() / 1000u);
        return seconds % DIGIT_DIVISORS[index] / DIGIT_DIVISORS[index + 1];
    }
    // A player without a score shows a score of 0.
    const PROPERTY* score = FindProperty(game ? game->GetPlayer() : nullptr, "Score");
    const int points = score ? score->GetValue().AsInt() : 0;
    return points % DIGIT_DIVISORS[index + 1] / DIGIT_DIVISORS[index + 2];
}

int32_t GAME_PLAYING_INTERFACE::DrawDigit(INTERFACE_ELEMENT* element, void*, int x, int y, int, void* data,
                                          int32_t index)
{
    auto* self = static_cast<GAME_PLAYING_INTERFACE*>(data);
    TEXTURE* strip = element ? element->GetNormalImage() : nullptr;
    if (!self || !strip || !g_Renderer)
        return 0;
    const int digit = self->GetDigit(index);
    // A negative score has no glyph.
    if (digit < 0 || digit > 9)
        return 0;
    const float glyph = float(strip->GetWidth()) * 0.1f;
    const RECT source = {LONG(float(digit) * glyph), 0, LONG(float(digit + 1) * glyph), LONG(strip->GetHeight())};
    const RECT destination = RoutineRect(element, x, y);
    g_Renderer->DrawTextureRect(strip, &destination, &source, nullptr, true, false);
    return 1;
}

// ---- bars ----

float GAME_PLAYING_INTERFACE::GetBarFraction(int index) const
{
    if (index < 0 || index >= GPI_BAR_COUNT || !m_BarValues[index] || !m_BarMaxima[index])
        return 0.0f;
    const float maximum = m_BarMaxima[index]->GetValue().AsFloat();
    // A bar without a positive maximum has nothing to show, and a value over
    // the maximum fills the bar's screen and no more.
    if (!(maximum > 0.0f))
        return 0.0f;
    const float fraction = m_BarValues[index]->GetValue().AsFloat() / maximum;
    if (!(fraction > 0.0f))
        return 0.0f;
    return std::min(fraction, 1.0f);
}

int32_t GAME_PLAYING_INTERFACE::DrawBar(INTERFACE_ELEMENT* element, void*, int x, int y, int, void* data,
                                        int32_t index)
{
    auto* self = static_cast<GAME_PLAYING_INTERFACE*>(data);
    TEXTURE* image = element ? element->GetNormalImage() : nullptr;
    if (!self || !image || !g_Renderer || index < 0 || index >= GPI_BAR_COUNT)
        return 0;
    const float fraction = self->GetBarFraction(index);
    const RECT area = RoutineRect(element, x, y);
    const int height = int(fraction * float(area.bottom - area.top));
    if (height <= 0)
        return 1;
    const float tint = self->m_BarReversed[index] ? 1.0f - fraction : fraction;
    const float colour[4] = {1.0f - tint, tint, 0.0f, 1.0f};
    const RECT destination = {area.left, area.bottom - height, area.right, area.bottom};
    g_Renderer->DrawTextureRect(image, &destination, nullptr, colour, true, false);
    return 1;
}

// ---- crosshair and ammunition ----

void GAME_PLAYING_INTERFACE::DrawCrosshair(int index)
{
    if (index < 0 || index >= GPI_CROSSHAIR_COUNT || !g_Renderer)
        return;
    TEXTURE* image = m_Crosshairs[index];
    if (!image)
        return;
    const float scale = GetHudScale();
    const int width = int(float(image->GetWidth()) * scale);
    const int height = int(float(image->GetHeight()) * scale);
    int left = m_HudRect.left + (m_HudRect.right - m_HudRect.left - width) / 2;
    int top = m_HudRect.top + (m_HudRect.bottom - m_HudRect.top - height) / 2;
    for (const INTERFACE_ELEMENT* ancestor = m_DisplayScreen ? m_DisplayScreen->GetParent() : nullptr; ancestor;
         ancestor = ancestor->GetParent())
    {
        left += ancestor->GetLeft();
        top += ancestor->GetTop();
    }
    const RECT destination = {left, top, left + width, top + height};
    g_Renderer->DrawTextureRect(image, &destination, nullptr, nullptr, true, true);
}

D3DCOLOR GAME_PLAYING_INTERFACE::GetAmmunitionColour(int count)
{
    const float level = std::clamp(float(count) * 0.1f, 0.0f, 1.0f);
    const int c = int(255.0f * level);
    return D3DCOLOR_ARGB(255, 255, c, c);
}

void GAME_PLAYING_INTERFACE::DrawAmmunition(int type)
{
    GAME* game = GetGame();
    PLAYER* player = game ? game->GetPlayer() : nullptr;
    INVENTORY* inventory = player ? player->GetInventory() : nullptr;
    TEXTURE* icon = inventory ? inventory->GetAmmunitionIcon(type) : nullptr;
    if (!icon)
    {
        if (m_Owner)
            m_Owner->DrawMessage("Out of Ammunition", OUT_OF_AMMUNITION_COLOUR, 0, nullptr);
        return;
    }
    if (!g_Renderer)
        return;
    const int width = g_Renderer->GetBackBufferWidth();
    const int height = g_Renderer->GetBackBufferHeight();
    const int top = (height - AMMUNITION_SIDE) / 2;
    const RECT box = {width / 2 - AMMUNITION_LEFT, top, width / 2 - AMMUNITION_RIGHT, top + AMMUNITION_SIDE};
    g_Renderer->DrawTextureRect(icon, &box, nullptr, nullptr, true, true);
    const int count = inventory->GetAmmunitionCount(type);
    ID3DXSprite* sprite = g_Renderer->GetSprite();
    if (!m_NumberFont || !sprite || FAILED(sprite->Begin(D3DXSPRITE_ALPHABLEND)))
        return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", count);
    RECT area = box;
    m_NumberFont->DrawTextA(sprite, text, -1, &area, NUMBER_FORMAT, GetAmmunitionColour(count));
    sprite->End();
}

// ---- text at the HUD's scale ----

void GAME_PLAYING_INTERFACE::DrawScaledText(ID3DXFont* font, const char* text, const RECT& rectangle, uint32_t format,
                                            D3DCOLOR colour, bool shadow, D3DCOLOR shadowColour)
{
    ID3DXSprite* sprite = g_Renderer ? g_Renderer->GetSprite() : nullptr;
    if (!font || !text || !sprite)
        return;
    // Before the first layout there is no scale: the text keeps its size.
    float scale = GetHudScale();
    if (!(scale > 0.0f))
        scale = 1.0f;
    if (FAILED(sprite->Begin(D3DXSPRITE_ALPHABLEND)))
        return;
    D3DXMATRIX transform;
    D3DXMatrixScaling(&transform, scale, scale, 1.0f);
    sprite->SetTransform(&transform);
    RECT area = {LONG(float(rectangle.left) / scale), LONG(float(rectangle.top) / scale),
                 LONG(float(rectangle.right) / scale), LONG(float(rectangle.bottom) / scale)};
    if (shadow)
    {
        font->DrawTextA(sprite, text, -1, &area, format, shadowColour);
        area.left -= 1;
        area.top -= 1;
        area.right -= 1;
        area.bottom -= 1;
    }
    font->DrawTextA(sprite, text, -1, &area, format, colour);
    sprite->End();
    D3DXMatrixIdentity(&transform);
    sprite->SetTransform(&transform);
}

void GAME_PLAYING_INTERFACE::DrawNumber(int number, const RECT& rectangle)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    DrawScaledText(m_NumberFont, text, rectangle, NUMBER_FORMAT, OPAQUE_WHITE, false, 0);
}

// ---- HUD units ----

float GAME_PLAYING_INTERFACE::GetHudScale() const
{
    return float(m_HudRect.right - m_HudRect.left) / GAME_PLAYING_HUD_UNITS;
}

POINT GAME_PLAYING_INTERFACE::WindowToHud(POINT point) const
{
    const float scale = GetHudScale();
    if (!(scale > 0.0f))
        return POINT{0, 0};
    return POINT{LONG(float(point.x - m_PaneRect.left - m_HudRect.left) / scale),
                 LONG(float(point.y - m_PaneRect.top - m_HudRect.top) / scale)};
}

// ---- widgets and visual media ----

int GAME_PLAYING_INTERFACE::DrawWidgets()
{
    if (!g_Renderer)
        return 0;
    const float scale = GetHudScale();
    const float left = float(m_HudRect.left + m_PaneRect.left);
    const float top = float(m_HudRect.top + m_PaneRect.top);
    for (GPI_WIDGET* widget : GetWidgets())
    {
        if (!widget->IsActive())
            continue;
        const POINT position = widget->GetPositionXY();
        const POINT size = widget->GetSizeXY();
        RECT area;
        area.left = LONG(left + float(position.x) * scale);
        area.top = LONG(top + float(position.y) * scale);
        area.right = LONG(float(area.left) + float(size.x) * scale);
        area.bottom = LONG(float(area.top) + float(size.y) * scale);
        if (TEXTURE* image = widget->GetCustomImage())
            g_Renderer->DrawTextureRect(image, &area, nullptr, nullptr, true, false);
        else if (widget->GetSubtitleFont() && !widget->GetSubtitleText().empty())
            DrawScaledText(widget->GetSubtitleFont(), widget->GetSubtitleText().c_str(), area, SUBTITLE_FORMAT, OPAQUE_WHITE,
                           false, 0);
    }
    return 1;
}

// The visual media the page shows: the game's media that are on screen and
// have a picture, in list order.
namespace
{
MEDIA_VISUAL* AsShownMedium(GAME_OBJECT* object)
{
    auto* medium = dynamic_cast<MEDIA_VISUAL*>(object);
    return medium && medium->IsShown() && medium->GetTexture() ? medium : nullptr;
}

RECT Offset(const RECT& rectangle, LONG x, LONG y)
{
    return RECT{rectangle.left + x, rectangle.top + y, rectangle.right + x, rectangle.bottom + y};
}
} // namespace

RECT GAME_PLAYING_INTERFACE::GetMediumRect(const MEDIA_VISUAL* medium)
{
    if (medium->IsFullScreen())
        return m_PaneRect;
    if (m_MediaFrame)
        return m_MediaFrame->GetScreenRect();
    const float scale = GetHudScale();
    const float left = float(m_HudRect.left + m_PaneRect.left);
    const float top = float(m_HudRect.top + m_PaneRect.top);
    return RECT{LONG(left + POP_UP_LEFT * scale), LONG(top + POP_UP_TOP * scale), LONG(left + POP_UP_RIGHT * scale),
                LONG(top + POP_UP_BOTTOM * scale)};
}

int GAME_PLAYING_INTERFACE::DrawVisualMedia()
{
    GAME* game = GetGame();
    POINTER_ARRAY<GAME_OBJECT>* media = game ? game->GetKindList(KIND_MEDIA) : nullptr;
    if (!g_Renderer || !media)
        return 0;
    bool poppedUp = false;
    for (GAME_OBJECT* object : *media)
    {
        MEDIA_VISUAL* medium = AsShownMedium(object);
        if (!medium)
            continue;
        const RECT area = GetMediumRect(medium);
        RECT textArea = area;
        if (medium->IsFullScreen())
        {
            g_Renderer->DrawTextureRect(medium->GetTexture(), &area, nullptr, nullptr, false, false);
            textArea = Offset(m_AspectRect, m_PaneRect.left, m_PaneRect.top);
        }
        else
        {
            if (m_MediaFrame)
                m_MediaFrame->Show(1);
            poppedUp = true;
            // Half a step over the alpha so that the float conversion lands on it.
            const float tint[4] = {1.0f, 1.0f, 1.0f, (POP_UP_ALPHA + 0.5f) / 255.0f};
            g_Renderer->DrawTextureRect(medium->GetTexture(), &area, nullptr, tint, true, false);
        }
        const char* text = medium->GetOverlayText();
        if (text && *text && medium->GetSubtitleFont())
        {
            const D3DCOLOR colour = medium->GetOverlayColour();
            const bool shadow = colour == g_NamedColours[NAMED_COLOUR_WHITE].m_Colour;
            DrawScaledText(medium->GetSubtitleFont(), text, textArea, medium->GetTextAlignment() | DT_VCENTER |
                           DT_WORDBREAK, colour, shadow, SHADOW_BLACK);
        }
    }
    // The frame takes the clicks over its area while a pop-up shows in it;
    // once the last has gone they reach what lies beneath again (the speech
    // panel's choices, the view).
    if (m_MediaFrame && !poppedUp)
        m_MediaFrame->Show(0);
    return 1;
}

GAME_OBJECT* GAME_PLAYING_INTERFACE::GetShownMedium(float& fx, float& fy)
{
    GAME* game = GetGame();
    POINTER_ARRAY<GAME_OBJECT>* media = game ? game->GetKindList(KIND_MEDIA) : nullptr;
    if (!media)
        return nullptr;
    for (GAME_OBJECT* object : *media)
    {
        MEDIA_VISUAL* medium = AsShownMedium(object);
        if (!medium)
            continue;
        // Not limited to the rectangle: the medium's hotspot gives no region
        // outside it.
        const RECT area = GetMediumRect(medium);
        const MOUSE_INFO& mouse = m_Owner->GetMouseInfo();
        const float width = float(area.right - area.left);
        const float height = float(area.bottom - area.top);
        fx = width > 0.0f ? float(mouse.m_X - area.left) / width : -1.0f;
        fy = height > 0.0f ? float(mouse.m_Y - area.top) / height : -1.0f;
        return medium;
    }
    return nullptr;
}

void GAME_PLAYING_INTERFACE::DrawGameViewOverlays()
{
    DrawWidgets();
    DrawVisualMedia();
    // A paused game looks like a stuck one unless it says so.
    const GAME* game = GetGame();
    if (!game || !game->IsPaused() || !m_Owner)
        return;
    const RECT view = GetPaneRect();
    const LONG middle = (view.top + view.bottom) / 2;
    const LONG half = (view.bottom - view.top) / PAUSED_BAND_PARTS / 2;
    const RECT band = {view.left, middle - half, view.right, middle + half};
    m_Owner->DrawMessage(PAUSED_TEXT, OPAQUE_WHITE, PAUSED_BAND_COLOUR, &band);
}
