#pragma once
// A font face chosen by name through fontconfig and rasterised by FreeType,
// and the layout of text in a rectangle by the text-format flags (DT_*).
// Knows nothing of the device: glyphs come out as 8-bit coverage.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Text-format flags of DrawText; the numbers are the ones callers store.
#ifndef DT_TOP
#define DT_TOP 0x00000000u
#define DT_LEFT 0x00000000u
#define DT_CENTER 0x00000001u
#define DT_RIGHT 0x00000002u
#define DT_VCENTER 0x00000004u
#define DT_BOTTOM 0x00000008u
#define DT_WORDBREAK 0x00000010u
#define DT_SINGLELINE 0x00000020u
#define DT_EXPANDTABS 0x00000040u
#define DT_TABSTOP 0x00000080u
#define DT_NOCLIP 0x00000100u
#define DT_EXTERNALLEADING 0x00000200u
#define DT_CALCRECT 0x00000400u
#define DT_NOPREFIX 0x00000800u
#endif

struct FONT_GLYPH {
    int width = 0, height = 0; // bitmap size
    int left = 0, top = 0;     // bitmap offset from the pen: right of it and above the baseline
    int advance = 0;           // pen movement in pixels
    std::vector<uint8_t> coverage;
};

class FONT_FACE {
public:
    // height < 0: character height in pixels (the em square); height > 0:
    // cell height (ascent plus descent); 0: 16-pixel cells. Weight as the
    // platform's 0..1000 (700 bold). Null when no font file can be found.
    static std::unique_ptr<FONT_FACE> Open(const std::string& faceName, int height, int weight, bool italic);
    ~FONT_FACE();

    int Ascent() const { return m_Ascent; }
    int Descent() const { return m_Descent; }
    int LineHeight() const { return m_Ascent + m_Descent; }
    const std::string& FilePath() const { return m_Path; }
    // A character code of the text (Windows-1252 bytes map to their Unicode letters).
    bool RenderGlyph(uint32_t character, FONT_GLYPH& glyph);
    int Advance(uint32_t character);

private:
    FONT_FACE() = default;
    struct IMPLEMENTATION;
    std::unique_ptr<IMPLEMENTATION> m_Implementation;
    int m_Ascent = 0, m_Descent = 0;
    std::string m_Path;
};

// Starts, once, a thread that loads the font configuration and the
// rasteriser and finds the files of these faces, plain and bold, while the
// caller goes on with other work; a face opened meanwhile waits for it.
void PrepareFontFaces(std::vector<std::string> faceNames);
// Returns once that thread, if one was started, is done: before anything
// that may fork, whose child could find a lock the thread held taken for good.
void AwaitFontPreparation();

// The Unicode code point of one byte of Windows-1252 text.
uint32_t CharacterOfAnsiByte(uint8_t byte);

// A laid-out line: its characters and where the line starts.
struct TEXT_LINE {
    std::string text;
    int x = 0, y = 0, width = 0;
};

struct TEXT_LAYOUT_RESULT {
    std::vector<TEXT_LINE> lines;
    int left = 0, top = 0, right = 0, bottom = 0; // extent of the text
};

// Places text in the rectangle by the format flags. `advance` gives the pen
// movement of one byte of the text; lines are `lineHeight` apart.
TEXT_LAYOUT_RESULT LayoutText(const std::string& text, int left, int top, int right, int bottom, uint32_t format,
                              int lineHeight, const std::function<int(uint8_t)>& advance);
