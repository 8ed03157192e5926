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
    if (!surface || !m_PictureSprite || !m_Device)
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

    // Held back until the device's next step: a run of pictures costs one
    // pass of the sprite, and one draw for each change of texture.
    surface->AddRef();
    m_HeldPictures.push_back({surface, from, float(to.left) / scaleX, float(to.top) / scaleY, scaleX, scaleY,
                              drawColour, additive});
    D3D9SetPendingDrawing(m_Device, &RENDERER::DrawHeldPicturesFor, this);
    return 1;
}

void RENDERER::DrawHeldPicturesFor(void* renderer)
{
    static_cast<RENDERER*>(renderer)->DrawHeldPictures();
}

void RENDERER::DrawHeldPictures()
{
    if (m_HeldPictures.empty())
        return;
    // Taken first: the sprite's own calls reach the device, which must not
    // ask for these again.
    D3D9SetPendingDrawing(m_Device, nullptr, nullptr);
    std::vector<HELD_PICTURE> pictures;
    pictures.swap(m_HeldPictures);
    D3DXMATRIX transform;
    for (size_t start = 0; start < pictures.size();)
    {
        const bool additive = pictures[start].m_Additive;
        size_t end = start;
        while (end < pictures.size() && pictures[end].m_Additive == additive)
            ++end;
        // In the order drawn: no sorting, so that later pictures cover earlier ones.
        if (SUCCEEDED(m_PictureSprite->Begin(D3DXSPRITE_ALPHABLEND)))
        {
            if (additive)
            {
                // The sprite's end restores the blend it saved.
                m_Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
                m_Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
            }
            for (size_t i = start; i < end; ++i)
            {
                const HELD_PICTURE& picture = pictures[i];
                D3DXMatrixScaling(&transform, picture.m_ScaleX, picture.m_ScaleY, 1.0f);
                m_PictureSprite->SetTransform(&transform);
                const D3DXVECTOR3 position(picture.m_X, picture.m_Y, 0.0f);
                m_PictureSprite->Draw(picture.m_Texture, &picture.m_Source, nullptr, &position, picture.m_Colour);
            }
            m_PictureSprite->End();
        }
        start = end;
    }
    D3DXMatrixIdentity(&transform);
    m_PictureSprite->SetTransform(&transform);
    for (HELD_PICTURE& picture : pictures)
        picture.m_Texture->Release();
    // Kept for the next run's storage.
    pictures.clear();
    if (m_HeldPictures.empty())
        m_HeldPictures.swap(pictures);
}

void RENDERER::DropHeldPictures()
{
    if (m_Device)
        D3D9SetPendingDrawing(m_Device, nullptr, nullptr);
    for (HELD_PICTURE& picture : m_HeldPictures)
        picture.m_Texture->Release();
    m_HeldPictures.clear();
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
    if (FillsLikeAClear(left, top, right, bottom, colour))
    {
        const D3DRECT rect{left, top, right, bottom};
        m_Device->Clear(1, &rect, D3DCLEAR_TARGET, colour, 1.0f, 0);
    }
    else
        m_Line->Draw(points, 2, colour);
    m_Line->End();
    return true;
}

// An opaque line whose every channel is 0 or 255, an even number of pixels
// wide, covers whole pixels of the rectangle (no pixel centre lies on an edge)
// and writes the colour unchanged in any target format, as a clear of the
// rectangle within the viewport does. Clearing spares a software rasteriser a
// blended pass over every pixel and the programs for it.
bool RENDERER::FillsLikeAClear(int left, int top, int right, int bottom, D3DCOLOR colour) const
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        const D3DCOLOR channel = (colour >> shift) & 0xFFu;
        if (channel != 0 && channel != 0xFFu)
            return false;
    }
    return (colour >> 24) == 0xFFu && right > left && bottom > top && (bottom - top) % 2 == 0 && m_Device;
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
