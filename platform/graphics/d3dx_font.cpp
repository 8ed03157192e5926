/*
 * Draws text as sprites cut from textures of glyphs, which are rasterised the first time a byte
 * needs them. The creation functions open a face and wrap it in the font object; DrawTextA then
 * lays the text out, fills the in-memory pages, uploads the changed ones and queues a sprite for
 * each visible glyph. Measuring, preloading and drawing share one glyph table and one list of
 * pages. Entries refer to pages by index, so pages must keep their order.
 */
#include "platform/graphics/d3dx_font.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/graphics/d3dx_object.h"
#include "platform/graphics/d3dx_surface_io.h"

namespace {

// One texture of glyphs, filled shelf by shelf, with a copy in memory that
// goes up to the device before drawing when it changed.
struct GLYPH_PAGE {
    IDirect3DTexture9* texture = nullptr;
    std::vector<uint32_t> texels;
    int size = 0;
    // The next glyph goes at (shelfX, shelfY); shelfHeight is the tallest glyph on the open shelf
    // and decides where the next shelf starts.
    int shelfX = 0, shelfY = 0, shelfHeight = 0;
    bool dirty = false;
};

// `loaded` means that rendering was tried, not that it worked. `left` and `top` are offsets from
// the pen and the baseline, with `top` counted upwards.
struct GLYPH_ENTRY {
    bool loaded = false;
    int page = -1; // -1: nothing to draw (a space)
    RECT source{};
    int left = 0, top = 0, advance = 0;
};

class D3DX_FONT final : public D3DX_OBJECT<ID3DXFont> {
public:
    D3DX_FONT(IDirect3DDevice9* device, const D3DXFONT_DESCA& desc, std::unique_ptr<FONT_FACE> face)
        : m_Device(device), m_Desc(desc), m_Face(std::move(face))
    {
        m_Device->AddRef();
        int largest = std::max(m_Face->LineHeight() * 2, 64);
        // The side doubles until it holds two line heights, up to 2048: a line height of 100 stays
        // at 256, one of 200 needs 400 and gets 512.
        m_PageSize = 256;
        while (m_PageSize < largest && m_PageSize < 2048)
            m_PageSize *= 2;
    }

    HRESULT GetDevice(IDirect3DDevice9** device) override { return D3DXHandOut(m_Device, device); }

    HRESULT GetDescA(D3DXFONT_DESCA* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = m_Desc;
        return D3D_OK;
    }

    HRESULT PreloadCharacters(UINT first, UINT last) override
    {
        // The second bound stops at the end of the byte table; larger values would wrap in the
        // cast.
        for (UINT c = first; c <= last && c < 256; ++c)
            Glyph(uint8_t(c));
        return D3D_OK;
    }

    // Fills only the memory copy of the pages; the upload waits for the next DrawTextA.
    HRESULT PreloadTextA(const char* text, INT count) override
    {
        if (!text)
            return D3DERR_INVALIDCALL;
        size_t length = count < 0 ? std::strlen(text) : size_t(count);
        for (size_t i = 0; i < length; ++i)
            Glyph(uint8_t(text[i]));
        return D3D_OK;
    }

    INT DrawTextA(ID3DXSprite* sprite, const char* text, INT count, RECT* rect, DWORD format, D3DCOLOR colour) override
    {
        if (!text || !rect)
            return 0;
        std::string content(text, count < 0 ? std::strlen(text) : size_t(count));
        if (content.empty())
            return 0;
        // Measuring goes through the glyph cache, so even a DT_CALCRECT call can rasterise glyphs
        // and create pages.
        TEXT_LAYOUT_RESULT layout =
            LayoutText(content, rect->left, rect->top, rect->right, rect->bottom, format, m_Face->LineHeight(),
                       [this](uint8_t c) { return Advance(c); });
        int height = layout.bottom - layout.top;
        if (format & DT_CALCRECT) {
            rect->right = rect->left + (layout.right - layout.left);
            rect->bottom = rect->top + height;
            return height;
        }
        ID3DXSprite* drawer = sprite;
        if (!drawer) {
            // The own sprite is made on first use and kept. A caller's sprite gets neither Begin
            // nor End here, so its batch stays under the caller's control.
            if (!m_OwnSprite && FAILED(D3DXCreateSprite(m_Device, &m_OwnSprite)))
                return 0;
            if (FAILED(m_OwnSprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE)))
                return 0;
            drawer = m_OwnSprite;
        }
        // Glyphs first, so the pages are complete before they go up.
        for (const TEXT_LINE& line : layout.lines)
            for (char c : line.text)
                Glyph(uint8_t(c));
        UploadPages();
        bool clip = !(format & DT_NOCLIP);
        for (const TEXT_LINE& line : layout.lines) {
            int penX = line.x, baseline = line.y + m_Face->Ascent();
            for (char c : line.text) {
                const GLYPH_ENTRY& glyph = Glyph(uint8_t(c));
                // A glyph without a page or texture is skipped but still moves the pen, so the
                // rest of the line keeps its place.
                if (glyph.page >= 0 && m_Pages[size_t(glyph.page)].texture)
                    DrawGlyph(drawer, glyph, penX + glyph.left, baseline - glyph.top, clip ? rect : nullptr, colour);
                penX += glyph.advance;
            }
        }
        if (!sprite)
            m_OwnSprite->End();
        return height;
    }

    // Only the own sprite is told: the pages are in the managed pool, which Direct3D 9 keeps
    // across a device reset.
    HRESULT OnLostDevice() override
    {
        if (m_OwnSprite)
            m_OwnSprite->OnLostDevice();
        return D3D_OK;
    }

    HRESULT OnResetDevice() override
    {
        if (m_OwnSprite)
            m_OwnSprite->OnResetDevice();
        return D3D_OK;
    }

private:
    // The device reference goes last, after the textures and the sprite that were made from it.
    ~D3DX_FONT() override
    {
        for (GLYPH_PAGE& page : m_Pages)
            D3DXReleaseAndClear(page.texture);
        D3DXReleaseAndClear(m_OwnSprite);
        m_Device->Release();
    }

    // Width of a byte for the layout. A tab counts as eight spaces, so a space of 5 pixels makes
    // it 40.
    int Advance(uint8_t c)
    {
        if (c == '\t')
            return Glyph(' ').advance * 8;
        return Glyph(c).advance;
    }

    // Gives the cached entry, rasterising it on first use. The reference points into a fixed
    // array, so it stays valid when later glyphs add pages.
    const GLYPH_ENTRY& Glyph(uint8_t c)
    {
        GLYPH_ENTRY& entry = m_Glyphs[c];
        if (entry.loaded)
            return entry;
        // Set before rendering, so a byte that fails is not tried again; it stays blank with no
        // advance.
        entry.loaded = true;
        FONT_GLYPH glyph;
        if (!m_Face->RenderGlyph(CharacterOfAnsiByte(c), glyph))
            return entry;
        entry.advance = glyph.advance;
        entry.left = glyph.left;
        entry.top = glyph.top;
        if (glyph.width == 0 || glyph.height == 0)
            return entry;
        // One texel of space around each glyph keeps filtering from bleeding.
        int w = glyph.width + 1, h = glyph.height + 1;
        // A glyph larger than a whole page keeps its advance but is never drawn.
        if (w > m_PageSize || h > m_PageSize)
            return entry;
        // Only the newest page is tried; space left on earlier pages stays empty.
        if (m_Pages.empty() || !Fits(m_Pages.back(), w, h))
            NewPage();
        GLYPH_PAGE& page = m_Pages.back();
        // Fits has already made sure that the new shelf has room. On a 256 page with shelfX 250, a
        // glyph 10 wide moves to x 0, below the tallest glyph of the old shelf.
        if (page.shelfX + w > page.size) {
            page.shelfY += page.shelfHeight;
            page.shelfX = 0;
            page.shelfHeight = 0;
        }
        int x = page.shelfX, y = page.shelfY;
        // Coverage becomes alpha over white, so 128 is stored as 0x80FFFFFF and the sprite's
        // colour can tint it.
        for (int row = 0; row < glyph.height; ++row)
            for (int column = 0; column < glyph.width; ++column)
                page.texels[size_t(y + row) * page.size + x + column] =
                    (uint32_t(glyph.coverage[size_t(row) * glyph.width + column]) << 24) | 0x00FFFFFFu;
        page.shelfX += w;
        page.shelfHeight = std::max(page.shelfHeight, h);
        page.dirty = true;
        entry.page = int(m_Pages.size() - 1);
        entry.source = RECT{x, y, x + glyph.width, y + glyph.height};
        return entry;
    }

    // Tries the open shelf, which may grow taller, then a new shelf below it. Glyph repeats only
    // the width test, because a glyph too tall for the open shelf cannot fit below it either.
    static bool Fits(const GLYPH_PAGE& page, int w, int h)
    {
        if (page.shelfX + w <= page.size && page.shelfY + std::max(page.shelfHeight, h) <= page.size)
            return true;
        return page.shelfY + page.shelfHeight + h <= page.size;
    }

    // A page whose texture cannot be created is still added, so that indices and texel writes stay
    // valid; uploading and drawing pass over it.
    void NewPage()
    {
        GLYPH_PAGE page;
        page.size = m_PageSize;
        page.texels.assign(size_t(page.size) * page.size, 0x00FFFFFFu);
        if (FAILED(m_Device->CreateTexture(UINT(page.size), UINT(page.size), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                           &page.texture, nullptr)))
            page.texture = nullptr;
        page.dirty = true;
        m_Pages.push_back(std::move(page));
    }

    void UploadPages()
    {
        for (GLYPH_PAGE& page : m_Pages) {
            if (!page.dirty || !page.texture)
                continue;
            IDirect3DSurface9* surface = nullptr;
            if (SUCCEEDED(page.texture->GetSurfaceLevel(0, &surface))) {
                // A page whose write does not succeed stays dirty, so the next draw tries it
                // again.
                page.dirty = !D3DXWriteSurfaceArgb(surface, nullptr, page.texels.data(), UINT(page.size), UINT(page.size));
                surface->Release();
            }
        }
    }

    void DrawGlyph(ID3DXSprite* sprite, const GLYPH_ENTRY& glyph, int x, int y, const RECT* clip, D3DCOLOR colour)
    {
        RECT source = glyph.source;
        if (clip) {
            // Cut the glyph to the rectangle, texel for pixel.
            int w = source.right - source.left, h = source.bottom - source.top;
            // With the clip's left edge at 10, a glyph 8 wide at x 7 loses 3 texels: its source
            // starts 3 further right and it is drawn at x 10. Cuts that use up the whole width or
            // height leave nothing to draw.
            int cutLeft = std::max(0, int(clip->left) - x), cutTop = std::max(0, int(clip->top) - y);
            int cutRight = std::max(0, x + w - int(clip->right)), cutBottom = std::max(0, y + h - int(clip->bottom));
            if (cutLeft + cutRight >= w || cutTop + cutBottom >= h)
                return;
            source.left += cutLeft;
            source.top += cutTop;
            source.right -= cutRight;
            source.bottom -= cutBottom;
            x += cutLeft;
            y += cutTop;
        }
        D3DXVECTOR3 position(float(x), float(y), 0.0f);
        sprite->Draw(m_Pages[size_t(glyph.page)].texture, &source, nullptr, &position, colour);
    }

    IDirect3DDevice9* m_Device;
    D3DXFONT_DESCA m_Desc;
    std::unique_ptr<FONT_FACE> m_Face;
    std::array<GLYPH_ENTRY, 256> m_Glyphs{};
    std::vector<GLYPH_PAGE> m_Pages;
    ID3DXSprite* m_OwnSprite = nullptr;
    int m_PageSize = 256;
};

} // namespace

HRESULT D3DXCreateFontIndirectA(IDirect3DDevice9* device, const D3DXFONT_DESCA* desc, ID3DXFont** font)
{
    if (font)
        *font = nullptr;
    if (!device || !desc || !font)
        return D3DERR_INVALIDCALL;
    // The copy lets the name be terminated without touching the caller's record, even when all its
    // bytes are in use.
    D3DXFONT_DESCA copy = *desc;
    copy.FaceName[LF_FACESIZE - 1] = '\0';
    std::unique_ptr<FONT_FACE> face = FONT_FACE::Open(copy.FaceName, copy.Height, int(copy.Weight), copy.Italic != 0);
    if (!face)
        return D3DERR_NOTAVAILABLE;
    *font = new D3DX_FONT(device, copy, std::move(face));
    return D3D_OK;
}

HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic,
                        DWORD charSet, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily,
                        const char* faceName, ID3DXFont** font)
{
    D3DXFONT_DESCA desc{};
    desc.Height = height;
    desc.Width = width;
    desc.Weight = weight;
    desc.MipLevels = mipLevels;
    desc.Italic = italic;
    desc.CharSet = BYTE(charSet);
    desc.OutputPrecision = BYTE(outputPrecision);
    desc.Quality = BYTE(quality);
    desc.PitchAndFamily = BYTE(pitchAndFamily);
    // Copies at most 31 bytes into the zeroed field, so a longer name is cut and still ends in a
    // zero.
    if (faceName)
        std::strncpy(desc.FaceName, faceName, LF_FACESIZE - 1);
    return D3DXCreateFontIndirectA(device, &desc, font);
}
