// Metafile writer and player. Records are little-endian 16-bit words; the
// player checks every record's size against its parameters before it reads
// them and draws only inside the context's surface.
#include "platform/gdi/metafile.h"
#include "platform/gdi/gdi_context.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "platform/files/files.h"

namespace
{
// A metafile's sizes are 32-bit counts of words; keep well inside them.
constexpr size_t MAX_METAFILE_BYTES = size_t(1) << 30;
// Device coordinates are held to this range so that no sum overflows.
constexpr double MAX_DEVICE = double(1 << 24);

// Joining single bytes works at any alignment and on any byte order. The caller must have checked
// that both bytes exist.
uint16_t Word(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }
// Goes through the unsigned word to get the sign back: the bytes FF FF read as -1.
int16_t Short(const uint8_t* at) { return int16_t(Word(at)); }
uint32_t Long(const uint8_t* at) { return uint32_t(Word(at)) | uint32_t(Word(at + 2)) << 16; }

// Keeps the low 16 bits, low byte first. Negative numbers arrive in two's complement, so -2 is
// written as FE FF and read back by Short.
void PutWord(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutLong(std::vector<uint8_t>& out, uint32_t v)
{
    PutWord(out, v & 0xFFFF);
    PutWord(out, v >> 16);
}

// A standard header at the start of `data`, of a size the data can hold.
bool IsMetafileHeader(const uint8_t* data, size_t size)
{
    // The null and size tests come first because the reads below reach into the header.
    if (!data || size < META_HEADER_SIZE || size > MAX_METAFILE_BYTES)
        return false;
    // Type 1 is a metafile in memory and 2 one on disk. The header is 9 words, or 18 bytes, long.
    // Only these fields are checked here; the records are checked one at a time during play.
    const uint16_t type = Word(data), headerWords = Word(data + 2), version = Word(data + 4);
    return (type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == META_VERSION);
}

// Record parameters are signed 16-bit words, so a coordinate such as 40000 has to be refused
// rather than wrap to a negative one.
bool FitsShort(int v) { return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max(); }

// Bytes of a DIB's header and colour table, and of its rows; false for a kind
// of bitmap the drawing layer does not serve.
bool MeasureDib(const BITMAPINFOHEADER& header, size_t& headerBytes, size_t& rowBytes)
{
    // Both the recorder and the player size a bitmap through this function, so they agree on which
    // bitmaps are possible. The limits on header size, width and height keep the products below
    // within 64 bits.
    const int bits = header.biBitCount;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biSize > 1024 || header.biWidth <= 0 ||
        header.biHeight == 0 || header.biWidth > 65536 || std::llabs(int64_t(header.biHeight)) > 65536 ||
        header.biPlanes != 1 || header.biCompression != BI_RGB ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return false;
    size_t colours = 0;
    // Zero in biClrUsed means a full table, so an 8-bit bitmap then has 256 entries, or 1024
    // bytes. A larger count than the depth allows is cut to the full table.
    if (bits <= 8)
        colours = header.biClrUsed ? std::min<size_t>(header.biClrUsed, size_t(1) << bits) : size_t(1) << bits;
    headerBytes = header.biSize + colours * sizeof(RGBQUAD);
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, which round up to 8 double
    // words, or 32 bytes. The height may be negative for a top-down bitmap, so its absolute value
    // counts the rows.
    const size_t stride = ((size_t(header.biWidth) * size_t(bits) + 31) / 32) * 4;
    rowBytes = stride * size_t(std::llabs(int64_t(header.biHeight)));
    return true;
}

// A null result covers both no context and an ordinary drawing context; the functions below use it
// to tell recording from drawing.
GDI_METAFILE_RECORDER* RecorderOf(HDC context) { return context ? context->recorder.get() : nullptr; }
} // namespace

// ---- writing ----

bool GDI_METAFILE_RECORDER::Append(uint16_t function, const void* parameters, size_t bytes)
{
    // Three words hold the size and the function number, and the parameters are rounded up to
    // whole words: 5 bytes give 3 + 3 = 6 words.
    const size_t words = 3 + (bytes + 1) / 2;
    // The first test bounds bytes before the sum uses it. The sum leaves room for the header and
    // the 6-byte end record, so Finish stays within the limit too.
    if (bytes > MAX_METAFILE_BYTES || m_Records.size() + words * 2 + META_HEADER_SIZE + 6 > MAX_METAFILE_BYTES)
        return false;
    PutLong(m_Records, uint32_t(words));
    PutWord(m_Records, function);
    const auto* p = static_cast<const uint8_t*>(parameters);
    if (bytes)
        m_Records.insert(m_Records.end(), p, p + bytes);
    // The size field counts words, so an odd block needs this byte or the next record would start
    // one byte early.
    if (bytes & 1)
        m_Records.push_back(0);
    m_LargestRecord = std::max<uint32_t>(m_LargestRecord, uint32_t(words));
    return true;
}

// Writes the words in the order given. Metafile records store their parameters last to first, so
// callers pass y before x.
bool GDI_METAFILE_RECORDER::AppendWords(uint16_t function, std::initializer_list<int> words)
{
    std::vector<uint8_t> bytes;
    for (int w : words)
        PutWord(bytes, uint32_t(w) & 0xFFFF);
    return Append(function, bytes.data(), bytes.size());
}

// Assembles the result without changing the recorder. The size in the header counts header,
// records and end record: with no records it is (18 + 0 + 6) / 2 = 12 words.
std::vector<uint8_t> GDI_METAFILE_RECORDER::Finish() const
{
    std::vector<uint8_t> out;
    out.reserve(META_HEADER_SIZE + m_Records.size() + 6);
    const size_t words = (META_HEADER_SIZE + m_Records.size() + 6) / 2;
    PutWord(out, 1); // in memory
    PutWord(out, 9);
    PutWord(out, META_VERSION);
    PutLong(out, uint32_t(words));
    // The player makes its object table exactly this long, so this count limits how many objects
    // can exist at once.
    PutWord(out, m_Objects);
    PutLong(out, m_LargestRecord);
    PutWord(out, 0);
    out.insert(out.end(), m_Records.begin(), m_Records.end());
    // The end record is three words with no parameters. Play reports failure if it runs out of
    // data without meeting it.
    PutLong(out, 3);
    PutWord(out, META_EOF);
    return out;
}

// A null name records in memory, while an empty one is refused. The file itself is not opened
// until CloseMetaFile, so a bad path shows up there.
HDC CreateMetaFileA(const char* fileName)
{
    auto recorder = std::make_shared<GDI_METAFILE_RECORDER>();
    if (fileName)
    {
        if (!*fileName)
            return nullptr;
        recorder->m_FileName = fileName;
    }
    auto context = std::make_unique<GDI_CONTEXT>();
    context->recorder = std::move(recorder);
    // The handle is the context itself, freed by CloseMetaFile or DeleteDC.
    return context.release();
}

GDI_METAFILE_RECORDER* GetMetafileRecorder(HDC context) { return RecorderOf(context); }

// Ends the recording and returns a handle the caller frees with DeleteMetaFile. The context is
// gone whenever it was a recording one, even if writing the file then fails.
HMETAFILE CloseMetaFile(HDC context)
{
    if (!RecorderOf(context))
        return nullptr;
    // This second reference keeps the recorder alive past DeleteDC, which destroys the context
    // that held the first.
    const std::shared_ptr<GDI_METAFILE_RECORDER> recorder = context->recorder;
    DeleteDC(context);
    auto metafile = std::make_unique<GDI_METAFILE>();
    metafile->bits = recorder->Finish();
    if (!recorder->m_FileName.empty())
    {
        // Changes the low byte of the type word from 1 to 2; the high byte is already 0.
        metafile->bits[0] = 2; // on disk
        std::FILE* file = OpenFileStream(recorder->m_FileName.c_str(), "wb");
        if (!file)
            return nullptr;
        const bool written = std::fwrite(metafile->bits.data(), 1, metafile->bits.size(), file) ==
                             metafile->bits.size();
        // Closing flushes the stream, so a full disk may show up only here. A half-written file is
        // removed, and the unique_ptr frees the metafile.
        if (std::fclose(file) != 0 || !written)
        {
            DeleteFileAt(recorder->m_FileName.c_str());
            return nullptr;
        }
    }
    return metafile.release();
}

int SetMapMode(HDC context, int mode)
{
    if (!context || mode < MM_TEXT || mode > MM_ANISOTROPIC)
        return 0;
    if (GDI_METAFILE_RECORDER* recorder = RecorderOf(context))
    {
        // The record goes in before the stored mode changes, so a failed append leaves the state
        // matching what was recorded.
        if (!recorder->AppendWords(META_SETMAPMODE, {mode}))
            return 0;
        // Returns the mode that was in force before, as the Windows call does; 0 stands for
        // failure.
        return std::exchange(recorder->m_MapMode, mode);
    }
    // Ordinary contexts draw one pixel per unit.
    return mode == MM_TEXT ? MM_TEXT : 0;
}

// An extent record (window or viewport) on a metafile context; on others the
// extent is fixed in MM_TEXT and setting it changes nothing.
static BOOL SetExtent(HDC context, uint16_t function, SIZE GDI_METAFILE_RECORDER::*extent, int x, int y,
                      SIZE* previous)
{
    if (!context)
        return FALSE;
    if (GDI_METAFILE_RECORDER* recorder = RecorderOf(context))
    {
        // A zero extent cannot be recorded because playing divides by the window's extent. The
        // record takes y first.
        if (x == 0 || y == 0 || !FitsShort(x) || !FitsShort(y) || !recorder->AppendWords(function, {y, x}))
            return FALSE;
        // The old value is handed out only once the record is in, so a failed call leaves the
        // caller's variable alone.
        if (previous)
            *previous = recorder->*extent;
        recorder->*extent = SIZE{x, y};
        return TRUE;
    }
    if (previous)
        *previous = SIZE{1, 1};
    return TRUE;
}

BOOL SetWindowExtEx(HDC context, int x, int y, SIZE* previous)
{
    return SetExtent(context, META_SETWINDOWEXT, &GDI_METAFILE_RECORDER::m_WindowExtent, x, y, previous);
}

BOOL SetViewportExtEx(HDC context, int x, int y, SIZE* previous)
{
    return SetExtent(context, META_SETVIEWPORTEXT, &GDI_METAFILE_RECORDER::m_ViewportExtent, x, y, previous);
}

// On a recording context the origin is recorded and remembered. On an ordinary one the single
// accepted origin is (0, 0), which is already in force.
BOOL SetWindowOrgEx(HDC context, int x, int y, POINT* previous)
{
    if (!context)
        return FALSE;
    if (GDI_METAFILE_RECORDER* recorder = RecorderOf(context))
    {
        if (!FitsShort(x) || !FitsShort(y) || !recorder->AppendWords(META_SETWINDOWORG, {y, x}))
            return FALSE;
        if (previous)
            *previous = recorder->m_WindowOrigin;
        recorder->m_WindowOrigin = POINT{x, y};
        return TRUE;
    }
    if (x != 0 || y != 0)
        return FALSE; // the drawing layer has no origin to move
    if (previous)
        *previous = POINT{0, 0};
    return TRUE;
}

// Serves recording contexts; 0 tells the caller that nothing was recorded.
int RecordStretchBltMode(HDC context, int mode)
{
    GDI_METAFILE_RECORDER* recorder = RecorderOf(context);
    if (!recorder || !recorder->AppendWords(META_SETSTRETCHBLTMODE, {mode}))
        return 0;
    return std::exchange(recorder->m_StretchMode, mode);
}

// Copies the whole bitmap into one record: operation, usage and eight coordinates in 4 + 2 + 16 =
// 22 bytes, then header with colour table, then rows. StretchDib reads the same layout back.
int RecordStretchDIBits(HDC context, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                        int sourceHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    GDI_METAFILE_RECORDER* recorder = RecorderOf(context);
    if (!recorder || !bits || !info || usage != DIB_RGB_COLORS)
        return GDI_ERROR;
    for (int v : {x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight})
        if (!FitsShort(v))
            return GDI_ERROR;
    size_t headerBytes = 0, rowBytes = 0;
    // These sizes decide how much is read from info and bits, so the caller must supply the
    // complete bitmap even when the source rectangle is a small part of it.
    if (!MeasureDib(info->bmiHeader, headerBytes, rowBytes) || headerBytes + rowBytes + 22 > MAX_METAFILE_BYTES)
        return GDI_ERROR;
    std::vector<uint8_t> parameters;
    parameters.reserve(22 + headerBytes + rowBytes);
    PutLong(parameters, rop);
    PutWord(parameters, usage);
    // Last parameter first, as in the other records; each value passed FitsShort, so the mask
    // loses nothing but sign extension.
    for (int v : {sourceHeight, sourceWidth, sourceY, sourceX, height, width, y, x})
        PutWord(parameters, uint32_t(v) & 0xFFFF);
    const auto* header = reinterpret_cast<const uint8_t*>(info);
    // The colour table must follow the header directly in the caller's memory, because both are
    // copied as one run.
    parameters.insert(parameters.end(), header, header + headerBytes);
    const auto* rows = static_cast<const uint8_t*>(bits);
    parameters.insert(parameters.end(), rows, rows + rowBytes);
    if (!recorder->Append(META_STRETCHDIB, parameters.data(), parameters.size()))
        return GDI_ERROR;
    // The number of source rows on success, like StretchDIBits.
    return std::abs(sourceHeight);
}

// ---- metafile handles ----

HMETAFILE GetMetaFileA(const char* fileName)
{
    if (!fileName || !*fileName)
        return nullptr;
    const int64_t size = GetFileSize(fileName);
    // The size is checked before the buffer is allocated, so neither a stub nor a huge file gets
    // that far.
    if (size < int64_t(META_HEADER_SIZE) || size > int64_t(MAX_METAFILE_BYTES))
        return nullptr;
    std::FILE* file = OpenFileStream(fileName, "rb");
    if (!file)
        return nullptr;
    auto metafile = std::make_unique<GDI_METAFILE>();
    metafile->bits.resize(size_t(size));
    const bool read = std::fread(metafile->bits.data(), 1, metafile->bits.size(), file) == metafile->bits.size();
    std::fclose(file);
    // A short read or a foreign header gives null. The records are not looked at until the
    // metafile is played.
    if (!read || !IsMetafileHeader(metafile->bits.data(), metafile->bits.size()))
        return nullptr;
    return metafile.release();
}

// Takes its own copy, so the caller may free the data at once and frees the handle with
// DeleteMetaFile.
HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* data)
{
    if (!IsMetafileHeader(data, size))
        return nullptr;
    auto metafile = std::make_unique<GDI_METAFILE>();
    metafile->bits.assign(data, data + size);
    return metafile.release();
}

// Meant to be called twice: with a null buffer it returns the size needed, then it copies. A
// buffer that is too small gets nothing and the result is 0.
UINT GetMetaFileBitsEx(HMETAFILE metafile, UINT size, void* buffer)
{
    if (!metafile)
        return 0;
    const size_t bytes = metafile->bits.size();
    if (!buffer)
        return UINT(bytes);
    if (size < bytes)
        return 0;
    std::memcpy(buffer, metafile->bits.data(), bytes);
    return UINT(bytes);
}

// The records are kept as they are, not converted to the enhanced format; PlayEnhMetaFile runs
// them through the same player. The extents of the picture become the window it starts with there.
HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* data, HDC /*reference*/, const METAFILEPICT* picture)
{
    if (!IsMetafileHeader(data, size))
        return nullptr;
    auto metafile = std::make_unique<GDI_ENHMETAFILE>();
    metafile->bits.assign(data, data + size);
    if (picture)
    {
        metafile->mapMode = int(picture->mm);
        metafile->xExt = int(picture->xExt);
        metafile->yExt = int(picture->yExt);
    }
    return metafile.release();
}

BOOL DeleteMetaFile(HMETAFILE metafile)
{
    if (!metafile)
        return FALSE;
    delete metafile;
    return TRUE;
}

BOOL DeleteEnhMetaFile(HENHMETAFILE metafile)
{
    if (!metafile)
        return FALSE;
    delete metafile;
    return TRUE;
}

// ---- playing ----

namespace
{
struct PEN
{
    // These defaults are the pen in use until the metafile selects one: solid, black and one pixel
    // wide.
    int style = PS_SOLID;
    int width = 0; // logical; 0 is one pixel
    COLORREF colour = 0;
};
struct BRUSH
{
    // Until a brush is selected, shapes are filled with solid white.
    int style = BS_SOLID;
    COLORREF colour = 0xFFFFFF;
    int hatch = 0;
};
struct FONT_OBJECT
{
    LOGFONTA description{};
    HFONT font = nullptr; // made when first selected
};

enum class OBJECT_KIND
{
    PEN,
    BRUSH,
    FONT,
};
// The kind says which of the three members counts; the others just keep their defaults.
struct OBJECT
{
    OBJECT_KIND kind = OBJECT_KIND::PEN;
    PEN pen;
    BRUSH brush;
    FONT_OBJECT font;
};

// Positions stay fractional until something is drawn, because the fills compare them with pixel
// centres.
struct DEVICE_POINT
{
    double x, y;
};

// Runs a metafile's records against a context's surface. Set the viewport and window first, then
// call Play once. Shapes are drawn by the class itself, while text and bitmaps go through the
// context's own functions. That changes the context's font, colours and modes, so the constructor
// saves them and the destructor puts them back; the context must outlive the player.
class PLAYER
{
public:
    PLAYER(HDC context, bool fit) : m_Context(context), m_Surface(context->surface), m_Writer(m_Surface), m_Fit(fit)
    {
    }
    ~PLAYER()
    {
        // Give the context back its state and free every font made here.
        SelectObject(m_Context, m_SavedFont);
        // Clears the field directly when no font was selected before, so the context cannot keep
        // one that the loop below deletes. Restoring must stay ahead of that loop.
        if (!m_SavedFont)
            m_Context->font = nullptr;
        m_Context->textColour = m_SavedText;
        m_Context->backColour = m_SavedBack;
        m_Context->backMode = m_SavedMode;
        m_Context->stretchMode = m_SavedStretch;
        for (HFONT font : m_Fonts)
            DeleteObject(font);
    }

    // Viewport and the window that starts on it.
    void SetViewport(double x, double y, double w, double h)
    {
        m_ViewportX = x;
        m_ViewportY = y;
        m_ViewportW = w;
        m_ViewportH = h;
    }
    void SetWindow(double x, double y, double w, double h)
    {
        m_WindowX = x;
        m_WindowY = y;
        m_WindowW = w;
        m_WindowH = h;
    }

    bool Play(const std::vector<uint8_t>& bits)
    {
        if (!IsMetafileHeader(bits.data(), bits.size()))
            return false;
        // Offset 10 in the header is the object count. The slots start out null, which means free.
        m_Objects.resize(Word(bits.data() + 10));
        size_t at = Word(bits.data() + 2) * size_t(2);
        // Six bytes is the smallest record: a 4-byte size and a 2-byte function number.
        while (at + 6 <= bits.size())
        {
            const uint32_t words = Long(bits.data() + at);
            const uint16_t function = Word(bits.data() + at + 4);
            // The end record is recognised by its function alone, before its size is looked at.
            if (function == META_EOF)
                return true;
            // At least 3 words keeps the parameter size from going below zero and makes each turn
            // move forward. Dividing the remaining bytes avoids overflow: with 40 bytes left, up
            // to 20 words are accepted.
            if (words < 3 || words > (bits.size() - at) / 2)
                return false;
            // A refused record ends the play, but what earlier records drew stays on the surface.
            if (!PlayRecord(function, bits.data() + at + 6, size_t(words) * 2 - 6))
                return false;
            at += size_t(words) * 2;
        }
        return false; // no end record
    }

private:
    // Here p points past the record's size and function, and n is the number of parameter bytes.
    // Each case must check n before it reads. False abandons the whole metafile, which is also the
    // answer to an unknown function.
    bool PlayRecord(uint16_t function, const uint8_t* p, size_t n)
    {
        switch (function)
        {
        case META_SETMAPMODE:
        {
            if (n < 2)
                return false;
            const int mode = Word(p);
            if (mode < MM_TEXT || mode > MM_ANISOTROPIC)
                return false;
            // Played unfitted, only text and the scalable modes are served.
            if (!m_Fit && mode != MM_TEXT && mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC)
                return false;
            m_MapMode = mode;
            return true;
        }
        case META_SETWINDOWORG:
            if (n < 4)
                return false;
            // Parameters are stored last to first, so y lies at p and x at p + 2. The same holds
            // for the other coordinate records.
            m_WindowX = Short(p + 2);
            m_WindowY = Short(p);
            return true;
        case META_SETWINDOWEXT:
            if (n < 4)
                return false;
            // A zero extent is refused and the old one kept, as a context would.
            if (Short(p) != 0 && Short(p + 2) != 0)
            {
                // Extents may be negative, which turns the axis round: a window height of -100 on
                // a viewport 200 high gives a scale of -2, so y = -50 lands 100 pixels down.
                m_WindowW = Short(p + 2);
                m_WindowH = Short(p);
            }
            return true;
        case META_SETVIEWPORTEXT:
            if (n < 4)
                return false;
            // Fitted, the rectangle is the viewport; as it stands, the
            // picture's own extent says how many pixels its window covers.
            if (!m_Fit && Short(p) != 0 && Short(p + 2) != 0)
            {
                m_ViewportW = Short(p + 2);
                m_ViewportH = Short(p);
            }
            return true;
        case META_SETSTRETCHBLTMODE:
            return n >= 2 && SetStretchBltMode(m_Context, Word(p)) != 0;
        case META_SETBKMODE:
            return n >= 2 && SetBkMode(m_Context, Word(p)) != 0;
        case META_SETBKCOLOR:
            if (n < 4)
                return false;
            // The mask drops the top byte, leaving plain red, green and blue.
            SetBkColor(m_Context, Long(p) & 0xFFFFFF);
            return true;
        case META_SETTEXTCOLOR:
            if (n < 4)
                return false;
            SetTextColor(m_Context, Long(p) & 0xFFFFFF);
            return true;
        case META_SETTEXTALIGN:
            if (n < 2)
                return false;
            // Kept here rather than in the context, because DrawText works out the alignment
            // itself.
            m_TextAlign = Word(p);
            return true;
        case META_SETPOLYFILLMODE:
            if (n < 2 || (Word(p) != ALTERNATE && Word(p) != WINDING))
                return false;
            m_FillMode = Word(p);
            return true;
        case META_CREATEPENINDIRECT:
        {
            if (n < 10)
                return false;
            OBJECT object;
            object.kind = OBJECT_KIND::PEN;
            // The low byte holds the line style; flags above it are dropped.
            object.pen.style = Word(p) & 0xFF;
            // The width is a point in the record. Its y half at p + 4 is skipped, which is why the
            // colour starts at p + 6.
            object.pen.width = Short(p + 2);
            object.pen.colour = Long(p + 6) & 0xFFFFFF;
            if (object.pen.style > PS_INSIDEFRAME)
                return false;
            return AddObject(std::move(object));
        }
        case META_CREATEBRUSHINDIRECT:
        {
            if (n < 8)
                return false;
            OBJECT object;
            object.kind = OBJECT_KIND::BRUSH;
            object.brush.style = Word(p);
            object.brush.colour = Long(p + 2) & 0xFFFFFF;
            object.brush.hatch = Word(p + 6);
            // The hatch number is checked only for hatched brushes, as other styles do not use it.
            if (object.brush.style > BS_HATCHED ||
                (object.brush.style == BS_HATCHED && object.brush.hatch > HS_DIAGCROSS))
                return false;
            return AddObject(std::move(object));
        }
        case META_CREATEFONTINDIRECT:
        {
            if (n < 18)
                return false;
            OBJECT object;
            object.kind = OBJECT_KIND::FONT;
            LOGFONTA& f = object.font.description;
            f.lfHeight = Short(p);
            f.lfWidth = Short(p + 2);
            f.lfEscapement = Short(p + 4);
            f.lfOrientation = Short(p + 6);
            f.lfWeight = Short(p + 8);
            f.lfItalic = p[10];
            f.lfUnderline = p[11];
            f.lfStrikeOut = p[12];
            f.lfCharSet = p[13];
            f.lfOutPrecision = p[14];
            f.lfClipPrecision = p[15];
            f.lfQuality = p[16];
            f.lfPitchAndFamily = p[17];
            // The name is whatever follows the 18 fixed bytes, cut to 31 characters. The
            // description starts zeroed, so the name is terminated even when the record's own
            // terminator is missing.
            std::memcpy(f.lfFaceName, p + 18, std::min<size_t>(n - 18, LF_FACESIZE - 1));
            return AddObject(std::move(object));
        }
        case META_SELECTOBJECT:
            return n >= 2 && SelectIndex(Word(p));
        case META_DELETEOBJECT:
        {
            if (n < 2 || Word(p) >= m_Objects.size() || !m_Objects[Word(p)])
                return false;
            m_Objects[Word(p)].reset(); // its font stays in m_Fonts while selected
            // Lowering the mark keeps the rule AddObject relies on, that no slot below it is free.
            m_FreeFrom = std::min<size_t>(m_FreeFrom, Word(p));
            return true;
        }
        case META_MOVETO:
            if (n < 4)
                return false;
            m_CurrentX = Short(p + 2);
            m_CurrentY = Short(p);
            return true;
        case META_LINETO:
        {
            if (n < 4)
                return false;
            const double x = Short(p + 2), y = Short(p);
            // The line starts at the current position, which then moves to its end so that the
            // next one carries on from there.
            DrawLine(ToDevice(m_CurrentX, m_CurrentY), ToDevice(x, y));
            m_CurrentX = x;
            m_CurrentY = y;
            return true;
        }
        case META_POLYLINE:
        case META_POLYGON:
        {
            // Each point takes 4 bytes after the 2-byte count, so 3 points need 14 bytes in all.
            if (n < 2 || size_t(Word(p)) * 4 > n - 2)
                return false;
            std::vector<DEVICE_POINT> points(Word(p));
            for (size_t i = 0; i < points.size(); ++i)
                points[i] = ToDevice(Short(p + 2 + i * 4), Short(p + 4 + i * 4));
            // The inside is filled first so that the outline lies on top. Repeating the first
            // point then closes the outline.
            if (function == META_POLYGON)
            {
                if (points.size() >= 3)
                    FillPolygon(points, m_FillMode == WINDING, Brush());
                if (!points.empty())
                    points.push_back(points.front());
            }
            for (size_t i = 1; i < points.size(); ++i)
                DrawLine(points[i - 1], points[i]);
            return true;
        }
        case META_RECTANGLE:
        case META_ELLIPSE:
        {
            if (n < 8)
                return false;
            // The order is bottom, right, top, left. Either axis may be mirrored by the mapping,
            // so the corners are sorted below before the shape is drawn.
            const DEVICE_POINT a = ToDevice(Short(p + 6), Short(p + 4)), b = ToDevice(Short(p + 2), Short(p));
            const int left = int(std::lround(std::min(a.x, b.x))), right = int(std::lround(std::max(a.x, b.x)));
            const int top = int(std::lround(std::min(a.y, b.y))), bottom = int(std::lround(std::max(a.y, b.y)));
            if (function == META_RECTANGLE)
                DrawRectangle(left, top, right, bottom);
            else
                DrawEllipse(left, top, right, bottom);
            return true;
        }
        case META_TEXTOUT:
        {
            if (n < 2)
                return false;
            // The text is padded to a whole word, and y and x follow it. For 5 characters, padded
            // is 6, y is at offset 8, x at 10, and the record needs 12 bytes.
            const size_t length = Word(p), padded = (length + 1) & ~size_t(1);
            if (padded + 6 > n)
                return false;
            return DrawText(Short(p + 2 + padded + 2), Short(p + 2 + padded), reinterpret_cast<const char*>(p + 2),
                            int(length));
        }
        case META_STRETCHDIB: return StretchDib(p, n);
        default: return false;
        }
    }

    // ---- objects ----

    bool AddObject(OBJECT object)
    {
        // The lowest free slot; none below m_FreeFrom is free.
        while (m_FreeFrom < m_Objects.size() && m_Objects[m_FreeFrom])
            ++m_FreeFrom;
        if (m_FreeFrom >= m_Objects.size())
            return false; // more objects than the header declared
        // Later records name objects by slot number, so the choice of slot is part of the format:
        // with 0, 1 and 2 in use and 1 deleted, the next object must become 1.
        m_Objects[m_FreeFrom] = std::make_unique<OBJECT>(std::move(object));
        return true;
    }

    // Selects by slot. Pens and brushes are copied into the player, so deleting the object
    // afterwards does not disturb the current one.
    bool SelectIndex(size_t index)
    {
        if (index >= m_Objects.size() || !m_Objects[index])
            return false;
        OBJECT& object = *m_Objects[index];
        switch (object.kind)
        {
        case OBJECT_KIND::PEN: m_Pen = object.pen; return true;
        case OBJECT_KIND::BRUSH: m_Brush = object.brush; return true;
        case OBJECT_KIND::FONT: break;
        }
        // The font is made at first selection, with the scale in force then, and selecting the
        // object again reuses it.
        if (!object.font.font)
        {
            LOGFONTA scaled = object.font.description;
            // Taking the scale's absolute value keeps the sign of the height, which tells
            // character height from cell height: -12 at a scale of 2.5 becomes -30.
            scaled.lfHeight = LONG(std::lround(scaled.lfHeight * std::fabs(ScaleY())));
            // A height of 0 would ask for the default size, so a small font that rounds to nothing
            // is held at one pixel instead.
            if (scaled.lfHeight == 0 && object.font.description.lfHeight != 0)
                scaled.lfHeight = object.font.description.lfHeight < 0 ? -1 : 1;
            scaled.lfHeight = std::clamp<LONG>(scaled.lfHeight, -2048, 2048);
            // Fonts asked for alike are made once.
            std::string key(reinterpret_cast<const char*>(&scaled), offsetof(LOGFONTA, lfFaceName));
            // The key is the raw bytes of the fields before the name plus the name up to its
            // terminator, so leftover bytes behind the name do not make equal fonts differ.
            key.append(scaled.lfFaceName, strnlen(scaled.lfFaceName, LF_FACESIZE));
            HFONT& made = m_FontsByDescription[key];
            // Looking up an absent key adds a null entry, so null here means not made yet.
            if (!made)
            {
                made = CreateFontIndirectA(&scaled);
                if (!made)
                    return false;
                // Several objects can share one font, so this list owns it and frees it once;
                // objects and map merely point to it.
                m_Fonts.push_back(made);
            }
            object.font.font = made;
        }
        SelectObject(m_Context, object.font.font);
        return true;
    }

    // ---- mapping ----

    bool Scaled() const { return m_Fit || m_MapMode == MM_ISOTROPIC || m_MapMode == MM_ANISOTROPIC; }
    // A window 200 wide on a viewport 100 wide gives 0.5. The divisor is not zero: the window
    // starts at 1 or a positive size, and zero extents are refused by the record.
    double ScaleX() const { return Scaled() ? m_ViewportW / m_WindowW : 1.0; }
    double ScaleY() const { return Scaled() ? m_ViewportH / m_WindowH : 1.0; }
    // Moves from the window's origin to the viewport's and scales between. With the window at 0, a
    // scale of 0.5 and the viewport at 10, x = 50 becomes 35. The clamp keeps later rounding to
    // integers in range.
    DEVICE_POINT ToDevice(double x, double y) const
    {
        const double dx = (x - m_WindowX) * ScaleX() + m_ViewportX;
        const double dy = (y - m_WindowY) * ScaleY() + m_ViewportY;
        return {std::clamp(dx, -MAX_DEVICE, MAX_DEVICE), std::clamp(dy, -MAX_DEVICE, MAX_DEVICE)};
    }
    int PenWidth() const
    {
        // The horizontal scale alone sets the width. A pen of 3 at a scale of 0.25 rounds to 1,
        // and widths of zero or less also end up as one pixel.
        const double w = m_Pen.width * std::fabs(ScaleX());
        return std::max(1, int(std::min(std::lround(w), 4096L)));
    }

    // ---- painting ----

    struct PAINT
    {
        bool none = false;
        bool hatched = false;
        int hatch = 0;
        COLORREF colour = 0;
    };
    // Turns the current brush into what Span needs. Pen does the same for outlines, which are not
    // hatched.
    PAINT Brush() const
    {
        PAINT paint;
        paint.none = m_Brush.style == BS_NULL;
        paint.hatched = m_Brush.style == BS_HATCHED;
        paint.hatch = m_Brush.hatch;
        paint.colour = m_Brush.colour;
        return paint;
    }
    PAINT Pen() const
    {
        PAINT paint;
        paint.none = m_Pen.style == PS_NULL;
        paint.colour = m_Pen.colour;
        return paint;
    }

    static bool OnHatch(int hatch, int x, int y)
    {
        // The added 8 makes the remainder positive for negative values too: -1 becomes 7. The
        // pattern hangs on the surface's corner rather than the shape's, so hatches of
        // neighbouring shapes line up.
        const int h = ((y % 8) + 8) % 8, v = ((x % 8) + 8) % 8, f = (((x - y) % 8) + 8) % 8,
                  b = (((x + y) % 8) + 8) % 8;
        switch (hatch)
        {
        case HS_HORIZONTAL: return h == 0;
        case HS_VERTICAL: return v == 0;
        case HS_FDIAGONAL: return f == 0;
        case HS_BDIAGONAL: return b == 0;
        case HS_CROSS: return h == 0 || v == 0;
        default: return f == 0 || b == 0;
        }
    }

    // Pixels [x0, x1) of row y, cut to the surface.
    void Span(int y, int64_t x0, int64_t x1, const PAINT& paint)
    {
        if (paint.none || y < 0 || y >= m_Surface.height)
            return;
        // Clipping before the loop bounds the work by the surface's width, however far the shape
        // reaches. An empty or reversed span draws nothing.
        x0 = std::max<int64_t>(x0, 0);
        x1 = std::min<int64_t>(x1, m_Surface.width);
        for (int64_t x = x0; x < x1; ++x)
        {
            // Solid paint covers each pixel. With a hatch, the gaps between the lines take the
            // background colour in opaque mode and are left alone in transparent mode.
            if (!paint.hatched)
                m_Writer.Write(int(x), y, paint.colour);
            else if (OnHatch(paint.hatch, int(x), y))
                m_Writer.Write(int(x), y, paint.colour);
            else if (m_Context->backMode == OPAQUE)
                m_Writer.Write(int(x), y, m_Context->backColour);
        }
    }

    // Rows of the surface that [top, bottom) covers.
    int FirstRow(double top) const { return int(std::clamp(std::ceil(top - 0.5), 0.0, double(m_Surface.height))); }
    // A row belongs when its centre lies in the half-open range. From 2.3 to 4.5 the rows are 2
    // and 3; the centre of row 4, at 4.5, is already outside, so shapes that share an edge do not
    // overlap.
    int EndRow(double bottom) const
    {
        return int(std::clamp(std::ceil(bottom - 0.5), 0.0, double(m_Surface.height)));
    }

    // Pixels whose centres lie inside the polygon.
    void FillPolygon(const std::vector<DEVICE_POINT>& points, bool winding, const PAINT& paint)
    {
        if (paint.none || points.size() < 3)
            return;
        double top = points[0].y, bottom = points[0].y;
        for (const DEVICE_POINT& point : points)
        {
            top = std::min(top, point.y);
            bottom = std::max(bottom, point.y);
        }
        std::vector<std::pair<double, int>> crossings;
        for (int y = FirstRow(top), end = EndRow(bottom); y < end; ++y)
        {
            const double centre = y + 0.5;
            crossings.clear();
            for (size_t i = 0; i < points.size(); ++i)
            {
                const DEVICE_POINT& a = points[i];
                const DEVICE_POINT& b = points[(i + 1) % points.size()];
                // An edge counts when its ends lie on different sides of the row's centre. A
                // corner exactly on the centre is thus counted once per passing edge side, and
                // horizontal edges drop out, so the division below is not by zero.
                if ((a.y <= centre) == (b.y <= centre))
                    continue;
                const double x = a.x + (centre - a.y) * (b.x - a.x) / (b.y - a.y);
                // The sign records whether the edge runs down or up, which the winding rule adds
                // together.
                crossings.emplace_back(x, b.y > a.y ? 1 : -1);
            }
            std::sort(crossings.begin(), crossings.end());
            int inside = 0;
            for (size_t i = 0; i + 1 < crossings.size(); ++i)
            {
                // For two nested squares drawn the same way round, a middle row has signs 1, 1,
                // -1, -1. Winding counts 1, 2, 1 and fills it all; alternate gives 1, 0, 1 and
                // leaves the inner one open.
                inside = winding ? inside + crossings[i].second : (inside ^ 1);
                if (inside != 0)
                    Span(y, int64_t(std::ceil(crossings[i].first - 0.5)),
                         int64_t(std::ceil(crossings[i + 1].first - 0.5)), paint);
            }
        }
    }

    // Pixels whose centres lie inside the ellipse of the box, less the inner
    // ellipse `inset` pixels in.
    void FillEllipse(double left, double top, double right, double bottom, double inset, const PAINT& paint)
    {
        if (paint.none)
            return;
        const double cx = (left + right) / 2, cy = (top + bottom) / 2;
        const double a = (right - left) / 2, b = (bottom - top) / 2;
        const double ia = a - inset, ib = b - inset;
        if (a <= 0 || b <= 0)
            return;
        for (int y = FirstRow(top), end = EndRow(bottom); y < end; ++y)
        {
            // The row's distance from the middle as a part of the half height. With a = 10, a
            // value of 0.6 gives a half width of 10 * 0.8 = 8.
            const double dy = (y + 0.5 - cy) / b;
            if (std::fabs(dy) >= 1)
                continue;
            const double half = a * std::sqrt(1 - dy * dy);
            const int64_t x0 = int64_t(std::ceil(cx - half - 0.5)), x1 = int64_t(std::ceil(cx + half - 0.5));
            // Stays negative when this row has no hole, either because no inset was asked for, the
            // inset swallows the shape, or the row lies above or below the inner ellipse.
            double innerHalf = -1;
            if (inset > 0 && ia > 0 && ib > 0)
            {
                const double idy = (y + 0.5 - cy) / ib;
                if (std::fabs(idy) < 1)
                    innerHalf = ia * std::sqrt(1 - idy * idy);
            }
            if (innerHalf < 0)
            {
                Span(y, x0, x1, paint);
                continue;
            }
            const int64_t i0 = int64_t(std::ceil(cx - innerHalf - 0.5)), i1 = int64_t(std::ceil(cx + innerHalf - 0.5));
            Span(y, x0, i0, paint);
            Span(y, i1, x1, paint);
        }
    }

    // A line in the pen, without its last pixel for a thin pen; wide pens
    // have round ends.
    void DrawLine(DEVICE_POINT from, DEVICE_POINT to)
    {
        const PAINT paint = Pen();
        if (paint.none)
            return;
        const int width = PenWidth();
        if (width > 1)
        {
            const double dx = to.x - from.x, dy = to.y - from.y, length = std::hypot(dx, dy);
            const double r = width / 2.0;
            if (length > 0)
            {
                // A vector across the line, half the pen's width long. For a line along x with a
                // width of 4 it is (0, 2), so the four corners lie 2 above and 2 below. A line of
                // no length skips this and is drawn as its round ends.
                const double nx = -dy / length * r, ny = dx / length * r;
                FillPolygon({{from.x + nx, from.y + ny}, {to.x + nx, to.y + ny}, {to.x - nx, to.y - ny},
                             {from.x - nx, from.y - ny}},
                            true, paint);
            }
            // The discs round off the ends and also fill the corners where the lines of a polygon
            // meet.
            FillEllipse(from.x - r, from.y - r, from.x + r, from.y + r, 0, paint);
            FillEllipse(to.x - r, to.y - r, to.x + r, to.y + r, 0, paint);
            return;
        }
        // Cut the line to the surface (one pixel around it) first, so a line
        // from far away costs no more than one across the picture.
        const double ddx = to.x - from.x, ddy = to.y - from.y;
        // The part of the line to draw, as fractions of its length. Each cut narrows it against
        // one side of the surface.
        double t0 = 0, t1 = 1;
        // Here p is how fast the line moves towards a side and q how far away that side is. With p
        // = 0 the line runs parallel and is kept if it lies inside. From x = -101 with ddx = 200,
        // the left side gives -100 / -200, so drawing starts halfway, at x = -1.
        auto cut = [&](double p, double q) {
            if (p == 0)
                return q >= 0;
            const double r = q / p;
            if (p < 0)
                t0 = std::max(t0, r);
            else
                t1 = std::min(t1, r);
            return t0 <= t1;
        };
        if (!cut(-ddx, from.x + 1) || !cut(ddx, m_Surface.width - from.x) || !cut(-ddy, from.y + 1) ||
            !cut(ddy, m_Surface.height - from.y))
            return;
        int64_t x0 = std::llround(from.x + t0 * ddx), y0 = std::llround(from.y + t0 * ddy);
        const int64_t x1 = std::llround(from.x + t1 * ddx), y1 = std::llround(from.y + t1 * ddy);
        const bool lastPixel = t1 < 1; // a cut end is not the line's own end
        const int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
        const int64_t stepX = x0 < x1 ? 1 : -1, stepY = y0 < y1 ? 1 : -1;
        // Bresenham's method in whole numbers: error tracks how far the pixels stray from the
        // line, with dy held negative, and decides whether x, y or both step next.
        int64_t error = dx + dy;
        for (;;)
        {
            const bool end = x0 == x1 && y0 == y1;
            // The cut leaves a margin of one pixel, so the bounds still have to be tested for each
            // write.
            if ((!end || lastPixel) && x0 >= 0 && y0 >= 0 && x0 < m_Surface.width && y0 < m_Surface.height)
                m_Writer.Write(int(x0), int(y0), paint.colour);
            if (end)
                break;
            const int64_t twice = 2 * error;
            if (twice >= dy)
            {
                error += dy;
                x0 += stepX;
            }
            if (twice <= dx)
            {
                error += dx;
                y0 += stepY;
            }
        }
    }

    void DrawRectangle(int left, int top, int right, int bottom)
    {
        if (right <= left || bottom <= top)
            return;
        // The right column and bottom row are outside the shape. Rows are cut to the surface here
        // and columns in Span.
        for (int y = std::max(top, 0), end = std::min(bottom, m_Surface.height); y < end; ++y)
            Span(y, left, right, Brush());
        const PAINT pen = Pen();
        if (pen.none)
            return;
        // The frame lies wholly inside the box, so its width is capped at half the box, rounded
        // up: a pen of 10 on a box 5 wide becomes 3 and covers it all.
        const int w = std::min({PenWidth(), (right - left + 1) / 2, (bottom - top + 1) / 2});
        for (int y = std::max(top, 0), end = std::min(bottom, m_Surface.height); y < end; ++y)
        {
            if (y < top + w || y >= bottom - w)
                Span(y, left, right, pen);
            else
            {
                Span(y, left, int64_t(left) + w, pen);
                Span(y, int64_t(right) - w, right, pen);
            }
        }
    }

    void DrawEllipse(int left, int top, int right, int bottom)
    {
        const PAINT pen = Pen();
        if (pen.none)
        {
            FillEllipse(left, top, right, bottom, 0, Brush());
            return;
        }
        const double inset = PenWidth();
        // The pen draws a ring just inside the box and the brush fills the ellipse it leaves. A
        // pen wide enough to leave no inner ellipse makes the first call solid and the second draw
        // nothing.
        FillEllipse(left, top, right, bottom, inset, pen);
        FillEllipse(left + inset, top + inset, right - inset, bottom - inset, 0, Brush());
    }

    bool DrawText(double x, double y, const char* text, int length)
    {
        if (!m_Context->font)
        {
            // Text before any font is chosen takes a plain face.
            HFONT font = CreateFontA(-16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
            if (!font)
                return false;
            // Listing the font here gets it deleted with the rest when the player ends.
            m_Fonts.push_back(font);
            SelectObject(m_Context, font);
        }
        // With this flag the text starts at the current position and the record's own coordinates
        // are ignored.
        if ((m_TextAlign & TA_UPDATECP) != 0)
        {
            x = m_CurrentX;
            y = m_CurrentY;
        }
        SIZE extent{};
        TEXT_HEIGHTS heights;
        if (!GetTextExtentPoint32A(m_Context, text, length, &extent) || !GetTextHeights(m_Context, &heights))
            return false;
        const DEVICE_POINT at = ToDevice(x, y);
        double left = at.x, top = at.y;
        // The horizontal values overlap in their bits, TA_RIGHT being 2 and TA_CENTER 6, so the
        // masked value is compared whole. The extent is in pixels, so the shift comes after the
        // mapping.
        switch (m_TextAlign & TA_CENTER)
        {
        case TA_RIGHT: left -= extent.cx; break;
        case TA_CENTER: left -= extent.cx / 2.0; break;
        default: break;
        }
        // TA_BASELINE (24) includes the bit of TA_BOTTOM (8) and must be tested first, or baseline
        // text would be placed as bottom text.
        if ((m_TextAlign & TA_BASELINE) == TA_BASELINE)
            top -= heights.ascent;
        else if ((m_TextAlign & TA_BOTTOM) != 0)
            top -= extent.cy;
        // The width goes back to logical units before it moves the position: 30 pixels at a scale
        // of 0.5 are 60 units.
        if ((m_TextAlign & TA_UPDATECP) != 0 && ScaleX() != 0)
            m_CurrentX += extent.cx / ScaleX();
        TextOutA(m_Context, int(std::lround(left)), int(std::lround(top)), text, length);
        return true;
    }

    bool StretchDib(const uint8_t* p, size_t n)
    {
        // The 22 fixed bytes and a whole bitmap header must be there before MeasureDib may read
        // the header.
        if (n < 22 + sizeof(BITMAPINFOHEADER))
            return false;
        // The bitmap is copied so that its header is aligned.
        std::vector<uint32_t> copy((n - 22 + 3) / 4);
        std::memcpy(copy.data(), p + 22, n - 22);
        const auto* info = reinterpret_cast<const BITMAPINFO*>(copy.data());
        size_t headerBytes = 0, rowBytes = 0;
        // The sizes come from the bitmap's own header, so they are compared with the bytes the
        // record really has.
        if (!MeasureDib(info->bmiHeader, headerBytes, rowBytes) || headerBytes + rowBytes > n - 22)
            return false;
        const DWORD rop = Long(p);
        if (Word(p + 4) != DIB_RGB_COLORS)
            return false;
        const int sourceHeight = Short(p + 6), sourceWidth = Short(p + 8), sourceY = Short(p + 10),
                  sourceX = Short(p + 12);
        const int height = Short(p + 14), width = Short(p + 16), y = Short(p + 18), x = Short(p + 20);
        // Both corners are mapped and the size taken from the rounded results, so strips of one
        // picture meet without gaps. At a scale of 0.5, strips from 0 to 3 and 3 to 6 cover rows 0
        // to 2 and 2 to 3.
        const DEVICE_POINT a = ToDevice(x, y), b = ToDevice(double(x) + width, double(y) + height);
        const int64_t left = std::llround(a.x), top = std::llround(a.y);
        const int64_t w = std::llround(b.x) - left, h = std::llround(b.y) - top;
        if (w == 0 || h == 0)
            return true; // nothing to cover
        if (std::llabs(w) > INT32_MAX / 2 || std::llabs(h) > INT32_MAX / 2)
            return false;
        return StretchDIBits(m_Context, int(left), int(top), int(w), int(h), sourceX, sourceY, sourceWidth,
                             sourceHeight, reinterpret_cast<const uint8_t*>(copy.data()) + headerBytes, info,
                             DIB_RGB_COLORS, rop) != GDI_ERROR;
    }

    HDC m_Context;
    // Refers to the surface inside the context, so it is valid as long as the context is.
    const GDI_SURFACE& m_Surface;
    GDI_PIXEL_WRITER m_Writer;
    bool m_Fit;
    int m_MapMode = MM_TEXT;
    // Window and viewport both start as one by one at the origin, so units are pixels until
    // something changes them.
    double m_WindowX = 0, m_WindowY = 0, m_WindowW = 1, m_WindowH = 1;
    double m_ViewportX = 0, m_ViewportY = 0, m_ViewportW = 1, m_ViewportH = 1;
    double m_CurrentX = 0, m_CurrentY = 0;
    UINT m_TextAlign = TA_LEFT | TA_TOP;
    int m_FillMode = ALTERNATE;
    PEN m_Pen;
    BRUSH m_Brush;
    std::vector<std::unique_ptr<OBJECT>> m_Objects;
    // Where the search for a free slot starts; raised by AddObject and lowered by deletion.
    size_t m_FreeFrom = 0;
    std::vector<HFONT> m_Fonts;
    std::map<std::string, HFONT> m_FontsByDescription;
    // These initialisers read m_Context and so depend on it being declared first, since members
    // are initialised in the order of declaration. They also run before any record can change the
    // context.
    GDI_FONT* m_SavedFont = m_Context->font;
    COLORREF m_SavedText = m_Context->textColour;
    COLORREF m_SavedBack = m_Context->backColour;
    int m_SavedMode = m_Context->backMode;
    int m_SavedStretch = m_Context->stretchMode;
};

// A context the player can draw into: one over pixels, not a recording.
bool CanPlayInto(HDC context)
{
    return context && !context->recorder && context->surface.pixels && context->surface.width > 0 &&
           context->surface.height > 0;
}
} // namespace

// Fits the picture to the rectangle: its viewport records are ignored and the rectangle takes
// their place.
BOOL PlayEnhMetaFile(HDC context, HENHMETAFILE metafile, const RECT* rectangle)
{
    if (!CanPlayInto(context) || !metafile || !rectangle)
        return FALSE;
    // The rectangle's right and bottom edges are included, so 10 to 109 is 100 pixels. Converting
    // to double first keeps the difference from overflowing.
    const double width = double(rectangle->right) - rectangle->left + 1;
    const double height = double(rectangle->bottom) - rectangle->top + 1;
    if (width < 1 || height < 1)
        return FALSE;
    PLAYER player(context, true);
    player.SetViewport(rectangle->left, rectangle->top, width, height);
    // The picture's extent is the window until a record of its own replaces it. Without one, a
    // logical unit starts out as one pixel.
    if (metafile->xExt > 0 && metafile->yExt > 0)
        player.SetWindow(0, 0, metafile->xExt, metafile->yExt);
    else
        player.SetWindow(0, 0, width, height);
    return player.Play(metafile->bits) ? TRUE : FALSE;
}

BOOL PlayMetaFile(HDC context, HMETAFILE metafile)
{
    if (!CanPlayInto(context) || !metafile)
        return FALSE;
    // Unfitted, the picture's own viewport records decide its size, and it starts at the surface's
    // corner.
    PLAYER player(context, false);
    return player.Play(metafile->bits) ? TRUE : FALSE;
}
