#include "platform/graphics/font_face.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <strings.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

namespace {

std::mutex g_FontLock;
FT_Library g_Library = nullptr;

FT_Library Library()
{
    if (!g_Library && FT_Init_FreeType(&g_Library) != 0)
        g_Library = nullptr;
    return g_Library;
}

// Our own fontconfig configuration, loaded once and freed at exit, so that
// the library's shared default is left to whoever else uses it. (The FreeType
// library stays: fonts held by other static objects may outlive this one.)
struct FONT_CONFIGURATION {
    FcConfig* config = nullptr;
    ~FONT_CONFIGURATION()
    {
        if (config)
            FcConfigDestroy(config);
        config = nullptr;
    }
};
FONT_CONFIGURATION g_Configuration;

FcConfig* Configuration()
{
    if (!g_Configuration.config)
        g_Configuration.config = FcInitLoadConfigAndFonts();
    return g_Configuration.config;
}

// Faces the system names, and the metric-compatible faces that stand for them.
const struct {
    const char* asked;
    const char* family;
} FACE_MAP[] = {
    {"Arial", "Liberation Sans"},
    {"Arial Narrow", "Liberation Sans Narrow"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
    {"Helvetica", "Liberation Sans"},
};

// Fontconfig's answers, the slowest part of opening a face, by what was asked
// (weight only as bold or not, all the match looks at). Guarded by
// g_FontLock; emptied when full, as names come from documents.
struct FONT_FILE_MATCH {
    bool found = false;
    std::string path;
    int index = 0;
};
std::map<std::tuple<std::string, bool, bool>, FONT_FILE_MATCH> g_FontFiles;
constexpr size_t FONT_FILE_CACHE_SIZE = 64;

// The thread PrepareFontFaces starts. Defined after what it fills, so that
// at exit it is done before they go.
struct FONT_PREPARATION {
    std::once_flag started;
    std::thread thread;
    ~FONT_PREPARATION()
    {
        if (thread.joinable())
            thread.join();
    }
};
FONT_PREPARATION g_Preparation;

bool MatchFontFile(const std::string& faceName, int weight, bool italic, std::string& path, int& index);

bool FindFontFile(const std::string& faceName, int weight, bool italic, std::string& path, int& index)
{
    auto key = std::make_tuple(faceName, weight >= 600, italic);
    auto known = g_FontFiles.find(key);
    if (known == g_FontFiles.end()) {
        FONT_FILE_MATCH match;
        match.found = MatchFontFile(faceName, weight, italic, match.path, match.index);
        if (g_FontFiles.size() >= FONT_FILE_CACHE_SIZE)
            g_FontFiles.clear();
        known = g_FontFiles.emplace(std::move(key), std::move(match)).first;
    }
    if (!known->second.found)
        return false;
    path = known->second.path;
    index = known->second.index;
    return true;
}

bool MatchFontFile(const std::string& faceName, int weight, bool italic, std::string& path, int& index)
{
    std::string family = faceName.empty() ? "Liberation Sans" : faceName;
    for (const auto& entry : FACE_MAP)
        if (strcasecmp(entry.asked, family.c_str()) == 0)
            family = entry.family;
    FcConfig* config = Configuration();
    if (!config)
        return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // A narrow face that is not installed falls back on the plain one.
    if (family == "Liberation Sans Narrow")
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Liberation Sans"));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    FcChar8* file = nullptr;
    bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
    if (found) {
        path = reinterpret_cast<const char*>(file);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch)
            index = 0;
    }
    FcPatternDestroy(match);
    return found;
}

const uint16_t CP1252_HIGH[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                  0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                  0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

void PrepareFontFaces(std::vector<std::string> faceNames)
{
    std::call_once(g_Preparation.started, [&faceNames] {
        // Loading the configuration reads and parses all of its files, the
        // longest part of opening the first face; the thread leaves what the
        // first Open would have made itself.
        g_Preparation.thread = std::thread([names = std::move(faceNames)] {
            std::lock_guard<std::mutex> lock(g_FontLock);
            if (!Library() || !Configuration())
                return;
            std::string path;
            int index = 0;
            for (const std::string& name : names)
                for (int weight : {400, 700})
                    FindFontFile(name, weight, false, path, index);
        });
    });
}

namespace {

// Faces of one file are read once: each size of it is a size object of its
// own on the shared face, made current for each of its glyphs, so that a
// glyph comes out as it would from a face of its own. Guarded by g_FontLock;
// a file goes when the last face of it does.
struct OPEN_FONT_FILE {
    FT_Face face = nullptr;
    int users = 0;
};
using OPEN_FONT_FILES = std::map<std::pair<std::string, int>, OPEN_FONT_FILE>;

// Never destroyed, as the library: fonts held by other static objects may go
// after this file's own.
OPEN_FONT_FILES& OpenFiles()
{
    static OPEN_FONT_FILES* const files = new OPEN_FONT_FILES();
    return *files;
}

FT_Face UseFontFile(const std::string& path, int index)
{
    OPEN_FONT_FILE& file = OpenFiles()[{path, index}];
    if (!file.face && FT_New_Face(g_Library, path.c_str(), index, &file.face) != 0) {
        OpenFiles().erase({path, index});
        return nullptr;
    }
    ++file.users;
    return file.face;
}

void LeaveFontFile(const std::string& path, int index)
{
    auto file = OpenFiles().find({path, index});
    if (file == OpenFiles().end() || --file->second.users > 0)
        return;
    FT_Done_Face(file->second.face);
    OpenFiles().erase(file);
}

} // namespace

void AwaitFontPreparation()
{
    if (g_Preparation.thread.joinable())
        g_Preparation.thread.join();
}

struct FONT_FACE::IMPLEMENTATION {
    FT_Face face = nullptr;
    FT_Size size = nullptr;
    int index = 0;

    // The shared face with this font's size current.
    FT_Face Select()
    {
        FT_Activate_Size(size);
        return face;
    }
};

uint32_t CharacterOfAnsiByte(uint8_t byte) { return byte >= 0x80 && byte < 0xA0 ? CP1252_HIGH[byte - 0x80] : byte; }

std::unique_ptr<FONT_FACE> FONT_FACE::Open(const std::string& faceName, int height, int weight, bool italic)
{
    std::lock_guard<std::mutex> lock(g_FontLock);
    std::string path;
    int index = 0;
    if (!Library() || !FindFontFile(faceName, weight, italic, path, index))
        return nullptr;
    FT_Face face = UseFontFile(path, index);
    if (!face)
        return nullptr;
    int pixels;
    if (height < 0) {
        pixels = -height;
    } else {
        int cell = height == 0 ? 16 : height;
        int span = face->ascender - face->descender;
        pixels = span > 0 ? int(std::lround(double(cell) * face->units_per_EM / span)) : cell;
    }
    pixels = std::clamp(pixels, 1, 1024);
    // A failure is undone here, under the lock this holds: the font's
    // destructor would take the lock again.
    FT_Size size = nullptr;
    if (FT_New_Size(face, &size) != 0 || FT_Activate_Size(size) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)) != 0) {
        if (size)
            FT_Done_Size(size);
        LeaveFontFile(path, index);
        return nullptr;
    }
    std::unique_ptr<FONT_FACE> font(new FONT_FACE());
    font->m_Implementation = std::make_unique<IMPLEMENTATION>();
    font->m_Implementation->face = face;
    font->m_Implementation->size = size;
    font->m_Implementation->index = index;
    font->m_Path = path;
    font->m_Ascent = int((face->size->metrics.ascender + 63) >> 6);
    font->m_Descent = int((-face->size->metrics.descender + 63) >> 6);
    return font;
}

FONT_FACE::~FONT_FACE()
{
    std::lock_guard<std::mutex> lock(g_FontLock);
    if (!m_Implementation || !m_Implementation->face)
        return;
    if (m_Implementation->size)
        FT_Done_Size(m_Implementation->size);
    LeaveFontFile(m_Path, m_Implementation->index);
}

bool FONT_FACE::RenderGlyph(uint32_t character, FONT_GLYPH& glyph)
{
    std::lock_guard<std::mutex> lock(g_FontLock);
    FT_Face face = m_Implementation->Select();
    glyph = FONT_GLYPH{};
    if (FT_Load_Char(face, character, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0)
        return false;
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.advance = int((slot->advance.x + 32) >> 6);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0)
        return true;
    glyph.width = int(bitmap.width);
    glyph.height = int(bitmap.rows);
    glyph.coverage.resize(size_t(glyph.width) * glyph.height);
    for (int y = 0; y < glyph.height; ++y) {
        const uint8_t* row = bitmap.pitch >= 0 ? bitmap.buffer + size_t(y) * bitmap.pitch
                                               : bitmap.buffer + size_t(glyph.height - 1 - y) * size_t(-bitmap.pitch);
        std::memcpy(glyph.coverage.data() + size_t(y) * glyph.width, row, size_t(glyph.width));
    }
    return true;
}

int FONT_FACE::Advance(uint32_t character)
{
    std::lock_guard<std::mutex> lock(g_FontLock);
    FT_Face face = m_Implementation->Select();
    if (FT_Load_Char(face, character, FT_LOAD_DEFAULT) != 0)
        return 0;
    return int((face->glyph->advance.x + 32) >> 6);
}

TEXT_LAYOUT_RESULT LayoutText(const std::string& text, int left, int top, int right, int bottom, uint32_t format,
                              int lineHeight, const std::function<int(uint8_t)>& advance)
{
    auto measure = [&](const std::string& s) {
        int width = 0;
        for (char c : s)
            width += advance(uint8_t(c));
        return width;
    };

    // Paragraphs: explicit line ends, unless the text is one line.
    std::vector<std::string> paragraphs(1);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (format & DT_SINGLELINE)
                continue;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            paragraphs.emplace_back();
            continue;
        }
        paragraphs.back() += c;
    }

    TEXT_LAYOUT_RESULT result;
    int limit = right - left;
    bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
    for (const std::string& paragraph : paragraphs) {
        if (!wrap) {
            result.lines.push_back({paragraph, 0, 0, measure(paragraph)});
            continue;
        }
        // Greedy filling by words; a word wider than the rectangle keeps a line of its own.
        auto finish = [&](const std::string& line) {
            size_t end = line.find_last_not_of(' ');
            std::string finished = end == std::string::npos ? std::string() : line.substr(0, end + 1);
            result.lines.push_back({finished, 0, 0, measure(finished)});
        };
        // Widths run along with the line: with its trailing spaces, and without.
        std::string line;
        int lineWidth = 0;
        bool hasWord = false;
        for (size_t at = 0;;) {
            size_t space = paragraph.find(' ', at);
            size_t wordEnd = space == std::string::npos ? paragraph.size() : space;
            std::string word = paragraph.substr(at, wordEnd - at);
            int wordWidth = measure(word);
            if (hasWord && !word.empty() && lineWidth + wordWidth > limit) {
                finish(line);
                line = word;
                lineWidth = wordWidth;
            } else {
                line += word;
                lineWidth += wordWidth;
            }
            hasWord = hasWord || !word.empty();
            if (space == std::string::npos)
                break;
            line += ' ';
            lineWidth += advance(' ');
            at = space + 1;
        }
        finish(line);
    }

    int total = int(result.lines.size()) * lineHeight;
    int y = top;
    if (format & DT_VCENTER)
        y = top + (bottom - top - total) / 2;
    else if (format & DT_BOTTOM)
        y = bottom - total;
    result.left = right;
    result.right = left;
    for (TEXT_LINE& line : result.lines) {
        if (format & DT_CENTER)
            line.x = left + (limit - line.width) / 2;
        else if (format & DT_RIGHT)
            line.x = right - line.width;
        else
            line.x = left;
        line.y = y;
        y += lineHeight;
        result.left = std::min(result.left, line.x);
        result.right = std::max(result.right, line.x + line.width);
    }
    if (result.lines.empty() || result.left > result.right)
        result.left = result.right = left;
    result.top = result.lines.empty() ? top : result.lines.front().y;
    result.bottom = result.top + total;
    return result;
}
