// Tooltips drawn with GDI into the tooltip texture and then onto the screen.
#include <algorithm>

#include "platform/gdi/gdi.h"
#include "render/renderer.h"

namespace
{
// The width at which text wraps and, with the height below, the largest part of the texture that
// is put on screen.
constexpr int TOOLTIP_WIDTH = 512;
constexpr int TOOLTIP_HEIGHT = 256;

// A device context over level 0 of a texture, locked while it lives.
class TEXTURE_CONTEXT
{
public:
    // Each early return leaves the context null, so callers must test Get before drawing.
    explicit TEXTURE_CONTEXT(TEXTURE* texture) : m_Texture(texture)
    {
        GDI_SURFACE surface;
        switch (texture->GetFormat())
        {
        case D3DFMT_X8R8G8B8:
        // Formats with alpha share the layout of their X twins, because the colour bits sit in the
        // same places.
        case D3DFMT_A8R8G8B8: surface.format = GDI_PIXEL_FORMAT::X8R8G8B8; break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: surface.format = GDI_PIXEL_FORMAT::X1R5G5B5; break;
        case D3DFMT_R5G6B5: surface.format = GDI_PIXEL_FORMAT::R5G6B5; break;
        default: return;
        }
        IDirect3DTexture9* object = texture->GetTexture();
        D3DSURFACE_DESC description = {};
        if (!object || FAILED(object->GetLevelDesc(0, &description)))
            return;
        D3DLOCKED_RECT locked = {};
        if (!texture->Lock(0, 0, nullptr, &locked))
            return;
        // Set before the context is created, so the destructor unlocks the texture even if that
        // creation fails.
        m_Locked = true;
        surface.pixels = locked.pBits;
        surface.pitch = int(locked.Pitch);
        surface.width = int(description.Width);
        surface.height = int(description.Height);
        m_Context = CreateSurfaceDC(surface);
    }
    ~TEXTURE_CONTEXT()
    {
        // The context draws into the locked memory, so it has to go before the unlock.
        DeleteDC(m_Context);
        if (m_Locked)
            m_Texture->Unlock(0, 0);
    }
    TEXTURE_CONTEXT(const TEXTURE_CONTEXT&) = delete;
    TEXTURE_CONTEXT& operator=(const TEXTURE_CONTEXT&) = delete;

    HDC Get() const { return m_Context; }

private:
    TEXTURE* m_Texture;
    HDC m_Context = nullptr;
    bool m_Locked = false;
};
} // namespace

// Works in two passes, measuring and then drawing, each with its own context. Text that measures
// to nothing visible still counts as success.
bool RENDERER::DrawTooltipTexture(const TOOLTIP_RECORD& tooltip)
{
    TEXTURE* texture = m_DefaultTextures[4];
    if (!tooltip.m_Text || !tooltip.m_Font || !texture || !texture->GetTexture())
        return false;

    // Measure on the texture: one line, or wrapped within the texture's width.
    RECT rect = {0, 0, 0, 0};
    UINT format = DT_SINGLELINE;
    {
        // The block ends the lock, so the fill and the second context below find the texture
        // unlocked.
        TEXTURE_CONTEXT context(texture);
        if (!context.Get())
            return false;
        SelectObject(context.Get(), tooltip.m_Font);
        // DT_CALCRECT draws nothing and only writes the needed size into rect.
        DrawTextA(context.Get(), tooltip.m_Text, -1, &rect, DT_CALCRECT | format);
        if (rect.right - rect.left > TOOLTIP_WIDTH)
        {
            // Wrapping needs a width to work with, so the single-line measurement is replaced by
            // the full width and a height of 0.
            rect = {0, 0, TOOLTIP_WIDTH, 0};
            format = DT_WORDBREAK;
            DrawTextA(context.Get(), tooltip.m_Text, -1, &rect, DT_CALCRECT | format);
        }
    }
    // A one-pixel margin all round, with the text one pixel in.
    rect = {rect.left, rect.top, rect.right + 2, rect.bottom + 2};
    // Text of 100 x 16 gives 102 x 18. Wrapped text 512 wide grows to 514 with the margin and is
    // cut back to 512.
    const int width = std::min(int(rect.right - rect.left), TOOLTIP_WIDTH);
    const int height = std::min(int(rect.bottom - rect.top), TOOLTIP_HEIGHT);
    if (width <= 0 || height <= 0)
        return true;

    // A COLORREF keeps red in the low byte: 0xFF8040 gives red 0x40, green 0x80 and blue 0xFF,
    // each divided by 255 for the fill.
    const COLORREF background = tooltip.m_BackgroundColour & 0xFFFFFFu;
    if (background != 0)
        texture->FillColour(float(background & 0xFF) / 255.0f, float((background >> 8) & 0xFF) / 255.0f,
                            float((background >> 16) & 0xFF) / 255.0f, 1.0f);
    {
        TEXTURE_CONTEXT context(texture);
        if (!context.Get())
            return false;
        // This is a new context, so the font chosen for measuring must be selected again.
        SelectObject(context.Get(), tooltip.m_Font);
        // Without this GDI would paint its own background colour behind the letters.
        SetBkMode(context.Get(), TRANSPARENT);
        SetTextColor(context.Get(), tooltip.m_TextColour & 0xFFFFFFu);
        RECT textRect = {rect.left + 1, rect.top + 1, rect.right + 1, rect.bottom + 1};
        DrawTextA(context.Get(), tooltip.m_Text, -1, &textRect, format);
    }

    // On screen at the tooltip's place, moved left and up to stay inside.
    RECT screen = {tooltip.m_X, tooltip.m_Y, tooltip.m_X + width, tooltip.m_Y + height};
    // At x 900 with width 200 on a 1024 wide back buffer, the right edge of 1100 gives a shift of
    // 76, so the tooltip covers 824 to 1024.
    const LONG shiftX = std::max<LONG>(0, screen.right - m_BackBufferWidth);
    const LONG shiftY = std::max<LONG>(0, screen.bottom - m_BackBufferHeight);
    screen = {screen.left - shiftX, screen.top - shiftY, screen.right - shiftX, screen.bottom - shiftY};
    // The same size as the screen rectangle, so the texture is drawn without scaling.
    const RECT source = {0, 0, width, height};
    const float colour[4] = {1.0f, 1.0f, 1.0f, 0.7f};
    DrawTextureRect(texture, &screen, &source, colour, true, false);
    return true;
}
