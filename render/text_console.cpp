// TEXT_CONSOLE: the texture font, glyph measurement, printing with line
// wrapping, drawing in batches and the console's commands.
// The file sources come before the platform headers: their stream face
// declares result names that the platform layer defines as macros.
#include "core/file_reader.h"
#include "render/text_console.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"
#include "render/renderer.h"

namespace
{
// A texture holds 16 by 16 cells, and the glyph for a byte sits in cell (byte - 32), so the
// highest byte, 255, reaches cell 223 of 256.
constexpr int GRID = 16;
constexpr size_t COMMAND_WORD_LIMIT = 255;

// Tells whether a texel counts as part of a glyph when SetFontTexture measures it. It looks at
// colour and not alpha: in a 1-5-5-5 texel the mask 0x7FFF drops the alpha bit, so opaque black
// (0x8000) is background.
bool IsInk(const uint8_t* texel, D3DFORMAT format)
{
    uint16_t word = 0;
    switch (format)
    {
    case D3DFMT_R8G8B8: return texel[1] != 0 || texel[2] != 0;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return texel[0] != 0 || texel[1] != 0 || texel[2] != 0;
    case D3DFMT_R5G6B5:
        std::memcpy(&word, texel, 2);
        return word != 0;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        std::memcpy(&word, texel, 2);
        return (word & 0x7FFF) != 0;
    case D3DFMT_A4R4G4B4:
        std::memcpy(&word, texel, 2);
        return (word & 0x0FFF) != 0;
    default: return false;
    }
}

// One texel of the font texture from the drawn picture.
void WriteFontTexel(uint8_t* texel, D3DFORMAT format, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    switch (format)
    {
    case D3DFMT_A1R5G5B5:
    {
        // The alpha bit too, or the glyphs would never show.
        const uint16_t word =
            uint16_t((alpha ? 0x8000 : 0) | ((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3));
        // Copied as bytes, so the texel pointer needs no cast to a 16-bit type. Opaque white comes
        // out as 0xFFFF, and black with zero alpha as 0.
        std::memcpy(texel, &word, 2);
        break;
    }
    case D3DFMT_A4R4G4B4:
    {
        // Keeps the top four bits of each channel: opaque pure red becomes 0xFF00.
        const uint16_t word = uint16_t(((alpha >> 4) << 12) | ((red >> 4) << 8) | ((green >> 4) << 4) | (blue >> 4));
        std::memcpy(texel, &word, 2);
        break;
    }
    default: WriteTexelColour(texel, format, red, green, blue, alpha); break;
    }
}
} // namespace

TEXT_CONSOLE::TEXT_CONSOLE() = default;

TEXT_CONSOLE::~TEXT_CONSOLE()
{
    if (m_VertexBuffer)
        m_VertexBuffer->Release();
    m_VertexBuffer = nullptr;
    // The line list holds raw pointers, so the strings must be deleted here.
    Clear();
    ReleaseFontTexture();
}

// Gives up the console's reference. The renderer does it while there is one; without it the
// reference is dropped here and the texture deleted at zero. The pointer is cleared, so a second
// call does nothing.
void TEXT_CONSOLE::ReleaseFontTexture()
{
    if (!m_FontTexture)
        return;
    if (g_Renderer)
        g_Renderer->ReleaseTexture(m_FontTexture);
    else if (m_FontTexture->ReleaseRef() <= 0)
        delete m_FontTexture;
    m_FontTexture = nullptr;
}

// Draws the printable ASCII characters into a bitmap, copies that into a new texture and hands it
// to SetFontTexture, which measures the glyphs from the texels. A null font or a cell side outside
// 1 to 1024 is refused before the cell size is changed.
bool TEXT_CONSOLE::BuildFont(GDI_FONT* font, int cellWidth, int cellHeight)
{
    // The console owns the font from here, whatever happens.
    std::unique_ptr<GDI_FONT, decltype([](GDI_FONT* f) { DeleteObject(f); })> owned(font);
    if (!font || cellWidth <= 0 || cellHeight <= 0 || cellWidth > 1024 || cellHeight > 1024)
        return false;
    m_CellWidth = cellWidth;
    m_CellHeight = cellHeight;
    // The smallest power of two that holds 16 of the longer cell side: cells of 12 by 20 need 320,
    // so the edge is 512.
    UINT edge = 1;
    while (edge < UINT(GRID * std::max(cellWidth, cellHeight)))
        edge *= 2;

    // White glyphs drawn on a black 32-bit bitmap through a device context,
    // each centred on one line in its cell.
    std::vector<uint32_t> bitmap(size_t(edge) * edge, 0);
    // The surface only points into the bitmap, so the bitmap must outlive the device context. The
    // pitch is in bytes, not pixels.
    GDI_SURFACE surface;
    surface.pixels = bitmap.data();
    surface.pitch = int(edge * sizeof(uint32_t));
    surface.format = GDI_PIXEL_FORMAT::X8R8G8B8;
    surface.width = surface.height = int(edge);
    HDC context = CreateSurfaceDC(surface);
    if (!context)
        return false;
    SelectObject(context, font);
    SetTextColor(context, RGB(255, 255, 255));
    SetBkColor(context, RGB(0, 0, 0));
    // The 95 characters fill cells 0 to 94 and the rest stay black. "A" (65) goes to cell 33,
    // which is column 1 of row 2; with cells of 12 by 20 its corner is (12, 40).
    for (int code = 32; code <= 126; ++code)
    {
        const int cell = code - 32;
        const LONG cellX = (cell % GRID) * cellWidth, cellY = (cell / GRID) * cellHeight;
        // "<" and "|" cells hold "," and "\".
        const char drawn = code == '<' ? ',' : code == '|' ? '\\' : char(code);
        RECT rect = {cellX, cellY, cellX + cellWidth, cellY + cellHeight};
        // DT_NOPREFIX makes "&" draw as itself instead of being taken as an underline mark.
        DrawTextA(context, &drawn, 1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    // The context goes first, because a GDI font must not be deleted while it is selected into
    // one.
    DeleteDC(context);
    owned.reset();

    auto texture = std::make_unique<TEXTURE>();
    if (!texture->Create(TEXTURE_KIND_TEXTURE, TEXTURE_CREATE_ALPHA_FORMAT, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 0, edge,
                         edge, 0))
        return false;
    D3DLOCKED_RECT locked = {};
    if (!texture->Lock(0, 0, nullptr, &locked))
        return false;
    const UINT bytes = texture->GetBytesPerTexel();
    for (UINT y = 0; y < edge; ++y)
        for (UINT x = 0; x < edge; ++x)
        {
            const uint32_t pixel = bitmap[size_t(y) * edge + x];
            const uint8_t red = uint8_t(pixel >> 16), green = uint8_t(pixel >> 8), blue = uint8_t(pixel);
            // Alpha is all or nothing: a pixel with any colour gets 255 and the black background
            // 0, which is what lets DrawString blend only the glyphs.
            WriteFontTexel(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch) + x * bytes,
                           texture->GetFormat(), red, green, blue, (red | green | blue) ? 255 : 0);
        }
    texture->Unlock(0, 0);
    return SetFontTexture(texture.release(), cellWidth, cellHeight);
}

// Takes a reference to the texture, then measures every cell: left and right edges for each glyph,
// but one top and bottom shared by all. A cell width or height of zero or less asks for the size
// to be worked out from the texture.
bool TEXT_CONSOLE::SetFontTexture(TEXTURE* texture, int cellWidth, int cellHeight)
{
    if (!texture || !texture->GetTexture())
        return false;
    // Setting the texture already held takes no second reference, but still measures it again.
    if (texture != m_FontTexture)
    {
        texture->AddRef();
        ReleaseFontTexture();
        m_FontTexture = texture;
    }
    D3DSURFACE_DESC description = {};
    // The texture must be square, since both coordinates are divided by the same edge.
    if (FAILED(texture->GetTexture()->GetLevelDesc(0, &description)) || description.Width != description.Height)
        return false;
    // Relies on the seven formats from R8G8B8 to A4R4G4B4 having consecutive values; IsInk has a
    // case for each of them.
    if (description.Format < D3DFMT_R8G8B8 || description.Format > D3DFMT_A4R4G4B4)
        return false;
    const int edge = int(description.Width);
    // An edge of 256 gives cells of 16 by 16.
    if (cellWidth <= 0 || cellHeight <= 0)
        cellWidth = cellHeight = edge / GRID;
    if (cellWidth <= 0 || cellWidth * GRID > edge || cellHeight * GRID > edge)
        return false; // the grid must lie inside the texture
    m_CellWidth = cellWidth;
    m_CellHeight = cellHeight;
    m_ScaleX = m_ScaleY = 1.0f;
    m_LineHeight = float(cellHeight);
    const int backBufferHeight = g_Renderer ? g_Renderer->GetBackBufferHeight() : 0;
    // Counted in whole cells, less one: a back buffer 600 high with cells 16 high allows 37 - 1 =
    // 36 lines.
    m_MaxLines = backBufferHeight / cellHeight - 1;

    D3DLOCKED_RECT locked = {};
    if (!texture->Lock(0, 0, nullptr, &locked, D3DLOCK_READONLY))
        return false;
    const UINT bytes = BytesPerTexelOfFormat(description.Format);
    auto texel = [&](int x, int y) {
        return static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch) + size_t(x) * bytes;
    };
    // Both start outside the cell, so the first ink found replaces them, and a bottommost still at
    // -1 after the loop means that no cell had ink.
    int topmost = cellHeight, bottommost = -1;
    int running = 0;
    for (int cell = 0; cell < GRID * GRID; ++cell)
    {
        const int cellX = (cell % GRID) * cellWidth, cellY = (cell / GRID) * cellHeight;
        int leftmost = cellWidth, rightmost = -1;
        for (int y = 0; y < cellHeight; ++y)
            for (int x = 0; x < cellWidth; ++x)
                if (IsInk(texel(cellX + x, cellY + y), description.Format))
                {
                    leftmost = std::min(leftmost, x);
                    rightmost = std::max(rightmost, x);
                    topmost = std::min(topmost, y);
                    bottommost = std::max(bottommost, y);
                }
        // A cell without ink takes its full width.
        if (rightmost < 0)
        {
            leftmost = 0;
            rightmost = cellWidth - 1;
        }
        m_GlyphCoordinates[cell][0] = float(cellX + leftmost) / float(edge);
        m_GlyphCoordinates[cell][2] = float(cellX + rightmost + 1) / float(edge);
        int width = rightmost + 1 - leftmost;
        if (width <= 0 || width > cellWidth)
            width = cellWidth;
        m_GlyphWidths[cell] = float(width);
        // Works out the width of the space, which has no ink to measure. Each glyph wider than the
        // running value replaces it with half its own width, so the order of cells matters: 16
        // gives 8, a following 6 changes nothing, and a 10 makes it 5. A font from BuildFont ends
        // in blank cells and so gets half a cell.
        if (width > running)
            running = width / 2;
    }
    m_GlyphWidths[0] = float(running);
    if (bottommost < 0)
    {
        topmost = 0;
        bottommost = cellHeight - 1;
    }
    // All glyphs are cut at the same rows of their cells, so they keep their height relative to
    // each other along a line.
    for (int cell = 0; cell < GRID * GRID; ++cell)
    {
        const int row = cell / GRID;
        m_GlyphCoordinates[cell][1] = float(topmost + cellHeight * row) / float(edge);
        m_GlyphCoordinates[cell][3] = float(bottommost + cellHeight * row) / float(edge);
    }
    // Ink in rows 3 to 14 gives 13, one more than the 12 rows it covers.
    m_LineHeight = float(bottommost - topmost + 2);
    texture->Unlock(0, 0);
    return CreateVertexBuffer();
}

// Keeps a buffer that already exists, so it can be called after every font change and device
// reset.
bool TEXT_CONSOLE::CreateVertexBuffer()
{
    if (m_VertexBuffer)
        return true;
    IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
    if (!device)
        return false;
    // DrawString locks with D3DLOCK_DISCARD, which Direct3D allows only on a dynamic buffer.
    DWORD usage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
    if (!g_Renderer->m_HardwareTransformLighting)
        usage |= D3DUSAGE_SOFTWAREPROCESSING;
    if (FAILED(device->CreateVertexBuffer(TEXT_CONSOLE_BUFFER_BYTES, usage, TEXT_CONSOLE_FVF, D3DPOOL_DEFAULT,
                                          &m_VertexBuffer, nullptr)))
    {
        m_VertexBuffer = nullptr;
        return false;
    }
    return true;
}

// A buffer in the default pool must be released before the device can be reset; OnResetDevice
// makes it again.
void TEXT_CONSOLE::OnLostDevice()
{
    if (m_VertexBuffer)
        m_VertexBuffer->Release();
    m_VertexBuffer = nullptr;
}

bool TEXT_CONSOLE::OnResetDevice()
{
    // Without a font there was no buffer to make again.
    return !m_FontTexture || CreateVertexBuffer();
}

// Width in pixels after scaling; null text measures 0. Control characters add nothing, and the
// cast to uint8_t keeps bytes above 127 from becoming negative indices.
float TEXT_CONSOLE::MeasureText(const char* text) const
{
    float width = 0.0f;
    for (const char* c = text; c && *c; ++c)
        if (uint8_t(*c) >= 32)
            width += m_GlyphWidths[uint8_t(*c) - 32];
    return width * m_ScaleX;
}

// Starts a line when the list is empty, so Print need not make the first one.
void TEXT_CONSOLE::AppendToLastLine(const char* text, size_t length)
{
    if (m_Lines.IsEmpty())
        AppendLine();
    if (!m_Lines.IsEmpty())
        m_Lines[m_Lines.GetCount() - 1]->append(text, length);
}

void TEXT_CONSOLE::AppendLine()
{
    auto line = std::make_unique<std::string>();
    // The list owns the string only once Append has succeeded; otherwise the unique_ptr still
    // frees it.
    if (m_Lines.Append(line.get()) >= 0)
        line.release();
}

// Continues the last line, and starts a new one at each line feed or once the line is wider than
// the screen. Text ending in a line feed leaves an empty line open for the next call.
void TEXT_CONSOLE::Print(const char* text)
{
    if (!text)
        return;
    const float screenWidth = g_Renderer ? float(g_Renderer->GetBackBufferWidth()) : 0.0f;
    auto dropOldestWhenFull = [this] {
        if (m_Lines.GetCount() > 0 && m_Lines.GetCount() >= m_MaxLines)
        {
            delete m_Lines[0];
            m_Lines.RemoveAt(0);
        }
    };
    for (;;)
    {
        if (*text == '\n')
        {
            // A leading line feed makes a new line like any other, so the
            // console keeps to its maximum.
            dropOldestWhenFull();
            AppendLine();
            ++text;
        }
        if (!*text)
            return;
        float width = m_Lines.IsEmpty() ? 0.0f : MeasureText(m_Lines[m_Lines.GetCount() - 1]->c_str());
        const char* stop = text;
        bool byWidth = false;
        for (; *stop; ++stop)
        {
            if (*stop == '\n')
                break;
            // Tested before the next glyph is added, so a line can overrun by part of a glyph: on
            // a 640 screen, glyphs 100 wide break after the seventh, at 700. An empty line has
            // width 0 and accepts at least one character, so the loop always advances.
            if (width > screenWidth)
            {
                byWidth = true;
                break;
            }
            if (uint8_t(*stop) >= 32)
                width += m_GlyphWidths[uint8_t(*stop) - 32] * m_ScaleX;
        }
        AppendToLastLine(text, size_t(stop - text));
        if (!*stop)
            return;
        dropOldestWhenFull();
        AppendLine();
        // A line feed is skipped, but the character at a width break is kept to begin the new
        // line.
        text = byWidth ? stop : stop + 1;
    }
}

void TEXT_CONSOLE::Clear()
{
    for (std::string* line : m_Lines)
        delete line;
    m_Lines.Clear();
}

void TEXT_CONSOLE::Draw()
{
    static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const int count = m_Lines.GetCount();
    const float height = g_Renderer ? float(g_Renderer->GetBackBufferHeight()) : 0.0f;
    for (int i = 0; i < count; ++i)
    {
        // Lines are 16 scaled pixels apart, whatever the measured line height. Anchored at the
        // bottom, three lines on a height of 600 start at 536, 552 and 568, leaving one row free
        // below.
        const float y = m_TopAnchored ? 16.0f * m_ScaleY * float(i) : height - 16.0f * m_ScaleY * float(count + 1 - i);
        DrawString(0.0f, y, m_Lines[i]->c_str(), white);
    }
}

// Draws one line with its top left corner at (x, y) in pixels, two triangles a glyph. False means
// that nothing was drawn.
bool TEXT_CONSOLE::DrawString(float x, float y, const char* text, const float colour[4])
{
    if (!text || !colour)
        return false;
    bool printable = false;
    for (const char* c = text; *c && !printable; ++c)
        printable = uint8_t(*c) >= 32;
    RENDERER* r = g_Renderer;
    IDirect3DDevice9* device = r ? r->GetDevice() : nullptr;
    if (!printable || !device || !m_VertexBuffer || !m_FontTexture)
        return false;

    r->SetTexture(m_FontTexture, 0);
    // The colour comes from the vertices and the alpha from the texture, so the texture supplies
    // only the glyph's shape.
    r->SetColourOp(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    r->DisableStagesFrom(1);
    r->SetSrcBlend(D3DBLEND_SRCALPHA);
    r->SetDestBlend(D3DBLEND_INVSRCALPHA);
    r->SetAlphaBlendEnable(TRUE);
    r->SetTexCoordIndex(0, 0);
    r->SetVertexShader(nullptr);
    r->SetPixelShader(nullptr);
    r->SetFVF(TEXT_CONSOLE_FVF);
    device->SetStreamSource(0, m_VertexBuffer, 0, sizeof(TEXT_CONSOLE_VERTEX));

    auto byte = [](float value) { return DWORD(std::clamp(value, 0.0f, 1.0f) * 255.0f) & 0xFF; };
    const D3DCOLOR argb = (byte(m_Alpha) << 24) | (byte(colour[0]) << 16) | (byte(colour[1]) << 8) | byte(colour[2]);
    void* data = nullptr;
    // Discarding gives fresh memory, so the device can still be reading the vertices of an earlier
    // batch.
    if (FAILED(m_VertexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) || !data)
        return false;
    auto* vertices = static_cast<TEXT_CONSOLE_VERTEX*>(data);
    UINT used = 0;
    const float bottom = y + m_LineHeight * m_ScaleY;
    for (const char* c = text; *c; ++c)
    {
        const uint8_t code = uint8_t(*c);
        if (code < 32)
            continue;
        const float width = m_GlyphWidths[code - 32] * m_ScaleX;
        const float* uv = m_GlyphCoordinates[code - 32];
        const TEXT_CONSOLE_VERTEX topLeft = {x, y, 1.0f, 1.0f, argb, uv[0], uv[1]};
        const TEXT_CONSOLE_VERTEX topRight = {x + width, y, 1.0f, 1.0f, argb, uv[2], uv[1]};
        const TEXT_CONSOLE_VERTEX bottomLeft = {x, bottom, 1.0f, 1.0f, argb, uv[0], uv[3]};
        const TEXT_CONSOLE_VERTEX bottomRight = {x + width, bottom, 1.0f, 1.0f, argb, uv[2], uv[3]};
        // The two triangles share the diagonal from bottom left to top right.
        for (const TEXT_CONSOLE_VERTEX& vertex : {topLeft, topRight, bottomLeft, bottomLeft, topRight, bottomRight})
            vertices[used++] = vertex;
        x += width;
        // A full buffer is drawn and locked afresh. The test is for equality, so the capacity must
        // be a multiple of the six vertices a glyph adds.
        if (used == TEXT_CONSOLE_VERTICES)
        {
            m_VertexBuffer->Unlock();
            device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, used / 3);
            ++m_Batches;
            used = 0;
            // True, because the batch before this lock has already been drawn.
            if (FAILED(m_VertexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) || !data)
                return true;
            vertices = static_cast<TEXT_CONSOLE_VERTEX*>(data);
        }
    }
    m_VertexBuffer->Unlock();
    // Nothing is left over when the last glyph exactly filled the buffer.
    if (used > 0)
    {
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, used / 3);
        ++m_Batches;
    }
    return true;
}

// Accepts a word with or without a leading dot and ends it at a space or another dot; matching is
// case-sensitive. False means the text was no command.
bool TEXT_CONSOLE::ExecuteCommand(const char* text)
{
    if (!text)
        return false;
    if (*text == '.')
        ++text;
    const size_t length = std::strcspn(text, " .");
    if (length > COMMAND_WORD_LIMIT)
        return false; // no command is that long
    const std::string word(text, length);
    if (word == "mode")
    {
        m_TopAnchored = m_TopAnchored ? 0 : 1;
        return true;
    }
    if (word == "clear")
    {
        Clear();
        return true;
    }
    if (word == "numlines")
    {
        const char* rest = text + length;
        // ".numlines 20" sets 20; a missing or non-numeric argument sets 0. Lines already held are
        // not trimmed: Print drops one for each it adds, so above the limit the count merely stops
        // growing.
        m_MaxLines = *rest == ' ' ? std::atoi(rest + 1) : 0;
        return true;
    }
    return false;
}
