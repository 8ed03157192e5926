#pragma once
// An on-screen text console: a scrolling list of text lines drawn over the
// 3D view with a texture font of 16 x 16 glyph cells, and three commands
// ("mode", "clear", "numlines").
#include <cstdint>
#include <memory>
#include <string>

#include "core/pointer_array.h"
#include "platform/graphics/d3d9.h"
#include "render/device_resource.h"

class TEXTURE;
class GDI_FONT;

struct TEXT_CONSOLE_VERTEX
{
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(TEXT_CONSOLE_VERTEX) == 28);

constexpr DWORD TEXT_CONSOLE_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr UINT TEXT_CONSOLE_VERTICES = 576; // 96 characters a batch
constexpr UINT TEXT_CONSOLE_BUFFER_BYTES = TEXT_CONSOLE_VERTICES * sizeof(TEXT_CONSOLE_VERTEX);

class TEXT_CONSOLE : public DEVICE_RESOURCE
{
public:
    TEXT_CONSOLE();
    ~TEXT_CONSOLE() override;

    // Makes the font texture from a GDI font (which the console then
    // deletes, also on failure).
    bool BuildFont(GDI_FONT* font, int cellWidth, int cellHeight);
    // Measures the glyphs of a 16 x 16 grid texture and makes the vertex
    // buffer. The console takes over one reference on the texture.
    bool SetFontTexture(TEXTURE* texture, int cellWidth, int cellHeight);
    void Print(const char* text);
    void Draw();
    bool ExecuteCommand(const char* text);
    bool DrawString(float x, float y, const char* text, const float colour[4]);
    float MeasureText(const char* text) const;
    void Clear();

    void OnLostDevice() override;
    bool OnResetDevice() override;

    // ---- state, for the owner and the tests ----
    int GetLineCount() const { return m_Lines.GetCount(); }
    const std::string& GetLine(int index) const { return *m_Lines[index]; }
    int GetMaxLines() const { return m_MaxLines; }
    bool IsTopAnchored() const { return m_TopAnchored != 0; }
    float GetGlyphWidth(int character) const { return m_GlyphWidths[(character - 32) & 0xFF]; }
    const float* GetGlyphCoordinates(int character) const { return m_GlyphCoordinates[(character - 32) & 0xFF]; }
    float GetLineHeight() const { return m_LineHeight; }
    TEXTURE* GetFontTexture() const { return m_FontTexture; }
    // Draw calls made by DrawString since construction (batches of 96).
    int GetBatchCount() const { return m_Batches; }

    float m_Alpha = 1.0f;
    float m_ScaleX = 1.0f;
    float m_ScaleY = 1.0f;

private:
    bool CreateVertexBuffer();
    void ReleaseFontTexture();
    void AppendToLastLine(const char* text, size_t length);
    void AppendLine();

    TEXTURE* m_FontTexture = nullptr;
    float m_GlyphWidths[256] = {};
    float m_LineHeight = 0.0f;
    float m_GlyphCoordinates[256][4] = {};
    IDirect3DVertexBuffer9* m_VertexBuffer = nullptr;
    int m_CellWidth = 0;
    int m_CellHeight = 0;
    POINTER_ARRAY<std::string> m_Lines;
    int m_MaxLines = 8;
    uint8_t m_TopAnchored = 0;
    int m_Batches = 0;
};
