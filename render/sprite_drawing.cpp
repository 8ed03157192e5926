// Screen-space drawing on the renderer's sprite and line: textures stretched
// into rectangles, filled rectangles and text boxes.
#include <algorithm>

#include "platform/graphics/d3dx_font.h"
#include "platform/graphics/d3dx_line.h"
#include "platform/graphics/d3dx_sprite.h"
#include "render/renderer.h"

namespace
{
constexpr LONG TEXT_BOX_WIDTH = 512;

// Keeps a rectangle inside the back buffer by moving it left and up.
void KeepInside(RECT& rect, int width, int height)
{
    if (rect.right >= width)
    {
        const LONG shift = rect.right - width;
        rect.left -= shift;
        rect.right -= shift;
    }
    if (rect.bottom >= height)
    {
        const LONG shift = rect.bottom - height;
        rect.top -= shift;
        rect.bottom -= shift;
    }
}
} // namespace

int RENDERER::DrawTextureRect(TEXTURE* texture, const RECT* destination, const RECT* source, const float* colour,
                              bool useAlpha, bool additive)
{
    if (!texture || !texture->GetResource())
        return 0;
    IDirect3DTexture9* surface = texture->GetTexture();
    if (!surface || !m_Sprite || !m_Device)
        return 0;
    const RECT whole = {0, 0, LONG(m_BackBufferWidth), LONG(m_BackBufferHeight)};
    const RECT all = {0, 0, LONG(texture->GetWidth()), LONG(texture->GetHeight())};
    const RECT& to = destination ? *destination : whole;
    const RECT& from = source ? *source : all;
    const float sourceWidth = float(from.right - from.left);
    const float sourceHeight = float(from.bottom - from.top);
    const float scaleX = sourceWidth != 0.0f ? float(to.right - to.left) / sourceWidth : 0.0f;
    const float scaleY = sourceHeight != 0.0f ? float(to.bottom - to.top) / sourceHeight : 0.0f;
    if (scaleX == 0.0f || scaleY == 0.0f)
        return 1; // nothing to cover

    D3DCOLOR drawColour = 0xFFFFFFFFu;
    if (colour)
    {
        auto channel = [](float value) { return DWORD(std::clamp(value, 0.0f, 1.0f) * 255.0f); };
        const DWORD alpha = useAlpha ? channel(colour[3]) : 255u;
        drawColour = D3DCOLOR_ARGB(alpha, channel(colour[0]), channel(colour[1]), channel(colour[2]));
    }

    D3DXMATRIX transform;
    D3DXMatrixScaling(&transform, scaleX, scaleY, 1.0f);
    m_Sprite->SetTransform(&transform);
    if (SUCCEEDED(m_Sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE)))
    {
        if (additive)
        {
            // The sprite's end restores the blend it saved.
            m_Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
            m_Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        }
        const D3DXVECTOR3 position(float(to.left) / scaleX, float(to.top) / scaleY, 0.0f);
        m_Sprite->Draw(surface, &from, nullptr, &position, drawColour);
        m_Sprite->End();
    }
    D3DXMatrixIdentity(&transform);
    m_Sprite->SetTransform(&transform);
    return 1;
}

bool RENDERER::DrawFilledRect(int left, int top, int right, int bottom, D3DCOLOR colour)
{
    if (!m_Line)
        return false;
    const int middle = top + (bottom - top) / 2;
    const D3DXVECTOR2 points[2] = {D3DXVECTOR2(float(left), float(middle)), D3DXVECTOR2(float(right), float(middle))};
    m_Line->SetWidth(float(bottom - top));
    if (FAILED(m_Line->Begin()))
        return false;
    m_Line->Draw(points, 2, colour);
    m_Line->End();
    return true;
}

bool RENDERER::DrawTextBox(const char* text, ID3DXFont* font, int x, int y, D3DCOLOR textColour,
                           D3DCOLOR boxColour)
{
    if (!text || !font || !m_Sprite || FAILED(m_Sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE)))
        return false;
    RECT rect = {x, y, x, y};
    DWORD format = DT_SINGLELINE;
    bool measured = font->DrawTextA(m_Sprite, text, -1, &rect, DT_CALCRECT | format, textColour) != 0;
    if (measured && rect.right - rect.left > TEXT_BOX_WIDTH)
    {
        // Wide texts wrap within a fixed width.
        rect = {x, y, x + TEXT_BOX_WIDTH, y};
        format = DT_WORDBREAK;
        measured = font->DrawTextA(m_Sprite, text, -1, &rect, DT_CALCRECT | format, textColour) != 0;
    }
    if (measured)
    {
        rect.left -= 1;
        rect.top -= 1;
        rect.right += 1;
        rect.bottom += 1;
        KeepInside(rect, m_BackBufferWidth, m_BackBufferHeight);
        if (boxColour != 0)
            DrawFilledRect(rect.left, rect.top, rect.right, rect.bottom, boxColour);
        RECT textRect = {rect.left + 1, rect.top + 1, rect.right + 1, rect.bottom + 1};
        font->DrawTextA(m_Sprite, text, -1, &textRect, format, textColour);
    }
    m_Sprite->End();
    return true;
}
