/*
 * Records metafiles, checks their bytes word by word, and plays them onto small canvases whose
 * pixels are then compared. Pictures come from two sources: the recording functions, fed by a
 * DIB24, and a BUILDER that appends raw records, including malformed ones that the functions would
 * not write. Both end as a byte vector, which CANVAS::Play fits to the canvas, or which
 * SetMetaFileBitsEx and PlayMetaFile draw at one unit a pixel. Canvases start filled with MARK, so
 * a pixel still holding it was left untouched. The shape and text pictures also feed the test that
 * writes the fuzz corpus.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/metafile.h"
#include "tests/platform/gdi/gdi_canvas.h"
#include "tests/support/temp_folder.h"

namespace
{
// Named apart from the drawing tests' helpers of the same names, which count
// colours as 0x00RRGGBB where these take COLORREF.
namespace metafile
{
// A 24-bit bottom-up DIB whose pixel (x, y), y from the top, is colour(x, y).
struct DIB24
{
    // The header and the rows lie in one block, so the whole bitmap can be copied into a record as
    // it stands.
    std::vector<uint8_t> bytes;
    int width, height;
    size_t stride;

    DIB24(int w, int h, const std::function<COLORREF(int, int)>& colour) : width(w), height(h)
    {
        // Rows are padded to whole 32-bit units. A width of 2 has 48 bits, which rounds up to 2
        // units or 8 bytes, and a width of 16 takes 48 bytes with no padding.
        stride = ((size_t(w) * 24 + 31) / 32) * 4;
        bytes.assign(sizeof(BITMAPINFOHEADER) + stride * size_t(h), 0);
        // The positive height marks the rows as bottom-up. An image size of 0 is allowed for
        // BI_RGB.
        const BITMAPINFOHEADER header = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        std::memcpy(bytes.data(), &header, sizeof(header));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const COLORREF c = colour(x, y);
                // The top row is stored last: with h = 12, y = 0 goes to stored row 11.
                uint8_t* at = bytes.data() + sizeof(BITMAPINFOHEADER) + size_t(h - 1 - y) * stride + size_t(x) * 3;
                // A COLORREF keeps red in its low byte, while a DIB pixel is stored as blue,
                // green, red.
                at[0] = uint8_t(c >> 16);
                at[1] = uint8_t(c >> 8);
                at[2] = uint8_t(c);
            }
    }
    // Only the header part may be read through this pointer. A 24-bit bitmap has no colour table
    // here, so pixel rows begin where bmiColors would be.
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(bytes.data()); }
    const uint8_t* Rows() const { return bytes.data() + sizeof(BITMAPINFOHEADER); }
};

// A 32-bit canvas filled with a marker colour, and a context over it.
constexpr uint32_t MARK = 0x00EEEEEE;
// Its At hides the one of GDI_CANVAS and swaps red and blue. MARK has three equal channels, so it
// reads the same in either order.
struct CANVAS : GDI_CANVAS
{
    CANVAS(int w, int h) : GDI_CANVAS(w, h, MARK) {}
    // As 0x00BBGGRR, like COLORREF.
    COLORREF At(int x, int y) const
    {
        const uint32_t v = pixels[size_t(y) * size_t(width) + size_t(x)];
        // The pixel 0x00FF0000 holds red in its third byte and comes back as RGB(255, 0, 0), which
        // is 0x000000FF.
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    // Plays bits fitted into the whole canvas, the window `w` by `h` units.
    BOOL Play(const std::vector<uint8_t>& bits, int w, int h)
    {
        const METAFILEPICT picture = {MM_ANISOTROPIC, w, h, nullptr};
        // Refused bits and failed drawing both come out as FALSE, so a caller expecting failure
        // does not learn which step refused.
        HENHMETAFILE enhanced = SetWinMetaFileBits(UINT(bits.size()), bits.data(), nullptr, &picture);
        if (!enhanced)
            return FALSE;
        // The rectangle's right and bottom edges belong to the picture, so a canvas 20 pixels wide
        // is covered by 0 to 19.
        const RECT rectangle = {0, 0, width - 1, height - 1};
        const BOOL played = PlayEnhMetaFile(context, enhanced, &rectangle);
        // The handle is released whether or not the picture played.
        DeleteEnhMetaFile(enhanced);
        return played;
    }
};

// Takes the metafile over: the handle is deleted here and must not be used by the caller
// afterwards. The first call, without a buffer, only asks for the size.
std::vector<uint8_t> BitsOf(HMETAFILE metafile)
{
    std::vector<uint8_t> bits(GetMetaFileBitsEx(metafile, 0, nullptr));
    EXPECT_EQ(GetMetaFileBitsEx(metafile, UINT(bits.size()), bits.data()), bits.size());
    DeleteMetaFile(metafile);
    return bits;
}

// Reads a little-endian 32-bit value. The indexing is unchecked, so callers make sure that four
// bytes remain at the offset.
uint32_t Long(const std::vector<uint8_t>& b, size_t at)
{
    // Each byte is widened before its shift, as a byte of 0x80 or more shifted by 24 would not fit
    // a signed int.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// Red grows by 16 a column and green by 20 a row. Within 16 by 12 the largest values are 240 and
// 220, so neither channel wraps, and the playback test relies on these slopes.
COLORREF Gradient(int x, int y) { return RGB(x * 16, y * 20, 128); }

// Records the gradient picture stretched over a window of its own size.
std::vector<uint8_t> RecordGradient(int stretchMode)
{
    const DIB24 dib(16, 12, Gradient);
    HDC recording = CreateMetaFileA(nullptr);
    EXPECT_NE(recording, nullptr);
    // SetMapMode returns the mode it replaces, which shows that a new recording starts in MM_TEXT.
    EXPECT_EQ(SetMapMode(recording, MM_ANISOTROPIC), MM_TEXT);
    EXPECT_TRUE(SetWindowOrgEx(recording, 0, 0, nullptr));
    EXPECT_TRUE(SetWindowExtEx(recording, 16, 12, nullptr));
    // The previous mode comes back here too: BLACKONWHITE is what a new recording starts with.
    EXPECT_EQ(SetStretchBltMode(recording, stretchMode), BLACKONWHITE);
    EXPECT_EQ(StretchDIBits(recording, 0, 0, 16, 12, 0, 0, 16, 12, dib.Rows(), dib.Info(), DIB_RGB_COLORS, SRCCOPY),
              12);
    // Closing ends the recording context and yields the metafile, which BitsOf reads and deletes.
    return BitsOf(CloseMetaFile(recording));
}

TEST(METAFILE_RECORDING, HeaderAndRecordsFollowTheFormat)
{
    const std::vector<uint8_t> bits = RecordGradient(HALFTONE);
    // The header takes 18 bytes. This has to stop the test when it fails, because the reads below
    // do not check their offsets.
    ASSERT_GE(bits.size(), 18u);
    EXPECT_EQ(Word(bits, 0), 1);      // in memory
    EXPECT_EQ(Word(bits, 2), 9);      // header words
    EXPECT_EQ(Word(bits, 4), 0x0300); // version
    // The header gives the size of the whole metafile in 16-bit words, itself included.
    EXPECT_EQ(Long(bits, 6) * 2, bits.size());
    // Walk the records: their functions in order, the largest as the header says.
    std::vector<uint16_t> functions;
    uint32_t largest = 0;
    // Six bytes are the smallest record: a 32-bit size in words and a 16-bit function number.
    for (size_t at = 18; at + 6 <= bits.size();)
    {
        const uint32_t words = Long(bits, at);
        // A size of zero would keep the walk at the same record for ever, so anything below three
        // words ends the test.
        ASSERT_GE(words, 3u);
        largest = std::max(largest, words);
        functions.push_back(Word(bits, at + 4));
        at += size_t(words) * 2;
    }
    EXPECT_EQ(functions, (std::vector<uint16_t>{META_SETMAPMODE, META_SETWINDOWORG, META_SETWINDOWEXT,
                                                META_SETSTRETCHBLTMODE, META_STRETCHDIB, META_EOF}));
    EXPECT_EQ(Long(bits, 12), largest);
    // The window extent is stored y first.
    EXPECT_EQ(Word(bits, 18 + 8 + 10 + 6), 12);
    EXPECT_EQ(Word(bits, 18 + 8 + 10 + 8), 16);
}

TEST(METAFILE_RECORDING, TheViewportExtentIsRecordedAndPlayed)
{
    // As documents record pictures for other programs: the window and the
    // viewport both the picture's size, so one unit is one pixel.
    const DIB24 dib(16, 12, Gradient);
    HDC recording = CreateMetaFileA(nullptr);
    ASSERT_NE(recording, nullptr);
    SetMapMode(recording, MM_ANISOTROPIC);
    EXPECT_TRUE(SetWindowExtEx(recording, 16, 12, nullptr));
    SIZE previous = {};
    EXPECT_TRUE(SetViewportExtEx(recording, 16, 12, &previous));
    // The viewport extent before the first call is 1 by 1.
    EXPECT_EQ(previous.cx, 1);
    EXPECT_EQ(previous.cy, 1);
    // Zero cannot be an extent and 40000 does not fit a signed 16-bit word. Neither call leaves a
    // record, as the single viewport entry in the list below confirms.
    EXPECT_FALSE(SetViewportExtEx(recording, 0, 12, nullptr));
    EXPECT_FALSE(SetViewportExtEx(recording, 16, 40000, nullptr));
    SetStretchBltMode(recording, COLORONCOLOR);
    EXPECT_EQ(StretchDIBits(recording, 0, 0, 16, 12, 0, 0, 16, 12, dib.Rows(), dib.Info(), DIB_RGB_COLORS, SRCCOPY),
              12);
    const std::vector<uint8_t> bits = BitsOf(CloseMetaFile(recording));

    // The record, its extent y first, after the window's.
    std::vector<uint16_t> functions;
    // Zero can stand for "not found" because the first record starts at byte 18.
    size_t viewport = 0;
    for (size_t at = 18; at + 6 <= bits.size(); at += size_t(Long(bits, at)) * 2)
    {
        functions.push_back(Word(bits, at + 4));
        if (functions.back() == META_SETVIEWPORTEXT)
            viewport = at;
    }
    EXPECT_EQ(functions, (std::vector<uint16_t>{META_SETMAPMODE, META_SETWINDOWEXT, META_SETVIEWPORTEXT,
                                                META_SETSTRETCHBLTMODE, META_STRETCHDIB, META_EOF}));
    ASSERT_NE(viewport, 0u);
    // Two words of size, one of function and two of extent make five.
    EXPECT_EQ(Long(bits, viewport), 5u);
    EXPECT_EQ(Word(bits, viewport + 6), 12);
    EXPECT_EQ(Word(bits, viewport + 8), 16);

    // Played as it stands, one unit a pixel.
    HMETAFILE metafile = SetMetaFileBitsEx(UINT(bits.size()), bits.data());
    // The canvas is larger than the picture, so the untouched pixels at column 16 and row 12 show
    // that it was not stretched to fit.
    CANVAS canvas(20, 16);
    ASSERT_TRUE(PlayMetaFile(canvas.context, metafile));
    DeleteMetaFile(metafile);
    EXPECT_EQ(canvas.At(0, 0), Gradient(0, 0));
    EXPECT_EQ(canvas.At(15, 11), Gradient(15, 11));
    EXPECT_EQ(canvas.At(16, 5), MARK);
    EXPECT_EQ(canvas.At(5, 12), MARK);
    // Fitted, the rectangle is the viewport.
    CANVAS fitted(32, 24);
    ASSERT_TRUE(fitted.Play(bits, 16, 12));
    // Each source pixel covers two by two here, so the last canvas pixel comes from the last
    // source pixel.
    EXPECT_EQ(fitted.At(31, 23), Gradient(15, 11));
}

TEST(METAFILE_RECORDING, RefusesWhatTheFormatCannotHold)
{
    const DIB24 dib(2, 2, Gradient);
    HDC recording = CreateMetaFileA(nullptr);
    // Record parameters are signed 16-bit words, and 40000 is beyond their largest value, 32767.
    EXPECT_FALSE(SetWindowExtEx(recording, 40000, 10, nullptr));
    EXPECT_FALSE(SetWindowExtEx(recording, 0, 10, nullptr));
    // The mapping modes run from 1 to 8.
    EXPECT_EQ(SetMapMode(recording, 9), 0);
    // The destination width has to fit a 16-bit word as well, and 70000 does not.
    EXPECT_EQ(StretchDIBits(recording, 0, 0, 70000, 2, 0, 0, 2, 2, dib.Rows(), dib.Info(), DIB_RGB_COLORS, SRCCOPY),
              GDI_ERROR);
    EXPECT_EQ(StretchDIBits(recording, 0, 0, 2, 2, 0, 0, 2, 2, dib.Rows(), dib.Info(), DIB_PAL_COLORS, SRCCOPY),
              GDI_ERROR);
    const std::vector<uint8_t> bits = BitsOf(CloseMetaFile(recording));
    // What remains is the 18-byte header and the 6-byte META_EOF record.
    EXPECT_EQ(bits.size(), 18u + 6u); // nothing was recorded
    // Ordinary contexts have no mapping to change.
    CANVAS canvas(2, 2);
    // Asking for the mode already in force succeeds, while a change of mode or a shifted origin is
    // refused.
    EXPECT_EQ(SetMapMode(canvas.context, MM_TEXT), MM_TEXT);
    EXPECT_EQ(SetMapMode(canvas.context, MM_ANISOTROPIC), 0);
    EXPECT_FALSE(SetWindowOrgEx(canvas.context, 3, 0, nullptr));
    // The context is not a recording one, so there is no metafile to hand out.
    EXPECT_EQ(CloseMetaFile(canvas.context), nullptr);
}

// A recorded picture plays back into rectangles of other sizes within what
// the stretch filter can change: every pixel is the source pixel under its
// centre, or (shrinking with HALFTONE) an average of its neighbours.
TEST(METAFILE_RECORDING, PlaysBackToItsPicture)
{
    struct CASE
    {
        int width, height, mode;
    };
    // The sizes cover the picture's own size, an exact doubling, an enlargement by one and a half,
    // an exact halving, and a shrink that differs in each direction.
    for (const CASE& c : {CASE{16, 12, COLORONCOLOR}, CASE{32, 24, HALFTONE}, CASE{24, 18, COLORONCOLOR},
                          CASE{8, 6, HALFTONE}, CASE{5, 7, HALFTONE}})
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::vector<uint8_t> bits = RecordGradient(c.mode);
        CANVAS canvas(c.width, c.height);
        ASSERT_TRUE(canvas.Play(bits, 16, 12));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                const COLORREF got = canvas.At(x, y);
                // The pixel's centre is mapped back to source coordinates. At width 32, x = 31
                // gives 31.5 * 16 / 32 - 0.5 = 15.25, so red should be near 244, and the 240 of
                // source column 15 is within the tolerance of 16.
                const double sx = (x + 0.5) * 16 / c.width - 0.5, sy = (y + 0.5) * 12 / c.height - 0.5;
                // One source pixel, or half the source pixels per destination
                // pixel each way, of colour difference.
                const double toleranceX = std::max(1.0, 16.0 / c.width) * 16, toleranceY =
                                                                               std::max(1.0, 12.0 / c.height) * 20;
                // At width 8 each pixel covers two source columns, so red may differ by 32; at
                // height 6 green may differ by 40.
                ASSERT_NEAR(int(got & 0xFF), sx * 16, toleranceX) << x << "," << y;
                ASSERT_NEAR(int((got >> 8) & 0xFF), sy * 20, toleranceY) << x << "," << y;
                // Blue is the same in every source pixel, so neither picking nor averaging may
                // change it.
                ASSERT_EQ(int((got >> 16) & 0xFF), 128);
            }
        // At the picture's own size no filtering is needed, so the tolerance is dropped and each
        // pixel must match exactly.
        if (c.width == 16)
        {
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 16; ++x)
                    ASSERT_EQ(canvas.At(x, y), Gradient(x, y));
        }
    }
}

TEST(METAFILE_RECORDING, DiskMetafilesWriteAndReadBack)
{
    TEMP_FOLDER folder;
    const std::string path = (folder.Path() / "picture.wmf").string();
    HDC recording = CreateMetaFileA(path.c_str());
    ASSERT_NE(recording, nullptr);
    EXPECT_TRUE(SetWindowExtEx(recording, 4, 4, nullptr));
    // The file is read only after CloseMetaFile has ended the recording.
    const std::vector<uint8_t> written = BitsOf(CloseMetaFile(recording));
    EXPECT_EQ(Word(written, 0), 2); // on disk
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(onDisk, written);
    HMETAFILE read = GetMetaFileA(path.c_str());
    ASSERT_NE(read, nullptr);
    // The type word stays 2 after reading back, so the bytes can be compared whole. BitsOf also
    // frees the handle.
    EXPECT_EQ(BitsOf(read), written);
    EXPECT_EQ(GetMetaFileA((folder.Path() / "missing.wmf").string().c_str()), nullptr);
    // A file that is not a metafile is refused.
    const std::string other = folder.WriteFile("text.wmf", std::string(40, 'x')).string();
    // Forty bytes are more than the 18 of a header, so it is the content that gets the file
    // refused, not its length.
    EXPECT_EQ(GetMetaFileA(other.c_str()), nullptr);
}

TEST(METAFILE_RECORDING, MetafileBitsNeedRoomAndAHeader)
{
    const std::vector<uint8_t> bits = RecordGradient(HALFTONE);
    HMETAFILE metafile = SetMetaFileBitsEx(UINT(bits.size()), bits.data());
    ASSERT_NE(metafile, nullptr);
    // One byte too few gives 0, not a partial copy, and the metafile stays usable for the full
    // read that follows.
    std::vector<uint8_t> small(bits.size() - 1);
    EXPECT_EQ(GetMetaFileBitsEx(metafile, UINT(small.size()), small.data()), 0u);
    EXPECT_EQ(BitsOf(metafile), bits);
    std::vector<uint8_t> broken = bits;
    // Byte 2 is the low half of the header size, which must be 9 words.
    broken[2] = 8; // header words
    EXPECT_EQ(SetMetaFileBitsEx(UINT(broken.size()), broken.data()), nullptr);
    // Ten bytes cannot hold the 18-byte header.
    EXPECT_EQ(SetMetaFileBitsEx(10, bits.data()), nullptr);
}

// ---- the player's shape and text records, written through the recorder ----

struct BUILDER
{
    // Records are kept in the order of the calls, which is the order they play in. The methods
    // return the builder so that calls can be chained.
    GDI_METAFILE_RECORDER recorder;

    // Parameters are given in the order they are stored, mostly the reverse of the drawing call's.
    // A rectangle is bottom, right, top, left, and a point for META_MOVETO is y, x.
    BUILDER& Words(uint16_t function, std::initializer_list<int> words)
    {
        recorder.AppendWords(function, words);
        return *this;
    }
    BUILDER& Pen(int style, int width, COLORREF colour)
    {
        // Counts the object towards the number the header declares. A creation record written
        // through Words alone is not counted, which some cases below use on purpose.
        recorder.NoteObject();
        // The colour takes two words, low half first: BLUE, 0x00FF0000, becomes 0 and 0x00FF. The
        // zero before it is the unused y part of the width.
        return Words(META_CREATEPENINDIRECT, {style, width, 0, int(colour & 0xFFFF), int(colour >> 16)});
    }
    BUILDER& Brush(int style, COLORREF colour, int hatch = 0)
    {
        recorder.NoteObject();
        return Words(META_CREATEBRUSHINDIRECT, {style, int(colour & 0xFFFF), int(colour >> 16), hatch});
    }
    // The index is a slot in the player's object table. Slots are filled from 0 in order of
    // creation, so with a pen made first and a brush second they are 0 and 1.
    BUILDER& Select(int index) { return Words(META_SELECTOBJECT, {index}); }
    std::vector<uint8_t> Bits() const { return recorder.Finish(); }
};

constexpr COLORREF RED = RGB(255, 0, 0);
constexpr COLORREF BLUE = RGB(0, 0, 255);
constexpr COLORREF BLACK = RGB(0, 0, 0);
constexpr COLORREF WHITE = RGB(255, 255, 255);

struct PIXEL
{
    int x, y;
    COLORREF colour;
};

struct SHAPE_CASE
{
    const char* name;
    std::function<void(BUILDER&)> build;
    int window; // units across the 20-pixel canvas
    std::vector<PIXEL> expected;
};

// Shared by the drawing test and the corpus writer. The writer names its files by position in this
// list, so a case inserted in the middle renames the files of those after it.
std::vector<SHAPE_CASE> ShapeCases()
{
    return {
        {"rectangle: outline inside, right and bottom left out",
         [](BUILDER& b) { b.Pen(PS_SOLID, 1, BLACK).Brush(BS_SOLID, RED).Select(0).Select(1);
                          // The corners are (2, 2) and (12, 12). Right and bottom are left out, so
                          // the outline runs along 2 and 11 and the fill covers 3 to 10.
                          b.Words(META_RECTANGLE, {12, 12, 2, 2}); },
         20,
         {{2, 2, BLACK}, {11, 11, BLACK}, {11, 5, BLACK}, {3, 3, RED}, {10, 10, RED}, {12, 12, MARK}, {1, 1, MARK}}},
        {"rectangle with a wide pen and a null brush",
         [](BUILDER& b) { b.Pen(PS_SOLID, 3, BLUE).Brush(BS_NULL, RED).Select(0).Select(1);
                          // The three-pixel outline lies wholly inside: columns 0 to 2 and 7 to 9
                          // of a box ten wide. The null brush leaves the middle as it was.
                          b.Words(META_RECTANGLE, {10, 10, 0, 0}); },
         20,
         {{0, 0, BLUE}, {2, 5, BLUE}, {3, 5, MARK}, {7, 5, BLUE}, {5, 9, BLUE}, {5, 6, MARK}, {10, 10, MARK}}},
        {"rectangle scaled by the window",
         [](BUILDER& b) { b.Pen(PS_NULL, 0, 0).Brush(BS_SOLID, RED).Select(0).Select(1);
                          // Ten units span 20 pixels, so five units reach pixel 9. With no pen the
                          // fill takes the whole box.
                          b.Words(META_RECTANGLE, {5, 5, 0, 0}); },
         10,
         {{0, 0, RED}, {9, 9, RED}, {10, 10, MARK}, {10, 0, MARK}}},
        {"ellipse: centre filled, corners untouched",
         [](BUILDER& b) { b.Pen(PS_SOLID, 1, BLACK).Brush(BS_SOLID, RED).Select(0).Select(1);
                          b.Words(META_ELLIPSE, {20, 20, 0, 0}); },
         20,
         {{10, 10, RED}, {0, 10, BLACK}, {10, 0, BLACK}, {0, 0, MARK}, {19, 19, MARK}, {10, 19, BLACK}}},
        {"lines leave their last pixel out",
         [](BUILDER& b) { b.Pen(PS_SOLID, 0, BLUE).Select(0);
                          // The points are (0, 5), (10, 5) and (10, 15). The first line leaves
                          // (10, 5) out, but the second starts there and draws it, and only (10,
                          // 15) stays untouched.
                          b.Words(META_MOVETO, {5, 0}).Words(META_LINETO, {5, 10}).Words(META_LINETO, {15, 10}); },
         20,
         {{0, 5, BLUE}, {9, 5, BLUE}, {10, 5, BLUE}, {10, 14, BLUE}, {10, 15, MARK}, {11, 5, MARK}}},
        {"polyline far outside the surface is cut, not walked",
         [](BUILDER& b) { b.Pen(PS_SOLID, 0, BLUE).Select(0);
                          // The leading 2 is the number of points. Unlike other parameters, the
                          // points are stored x first: (-32000, 3) and (32000, 3).
                          b.Words(META_POLYLINE, {2, -32000, 3, 32000, 3}); },
         20,
         {{0, 3, BLUE}, {19, 3, BLUE}, {0, 4, MARK}}},
        {"wide line",
         [](BUILDER& b) { b.Pen(PS_SOLID, 4, RED).Select(0);
                          // A width of 4 centred on y = 10 covers rows 8 to 11.
                          b.Words(META_MOVETO, {10, 4}).Words(META_LINETO, {10, 16}); },
         20,
         {{10, 8, RED}, {10, 9, RED}, {10, 10, RED}, {10, 11, RED}, {10, 7, MARK}, {10, 12, MARK}, {0, 10, MARK}}},
        {"polygon with a hole under alternate filling",
         [](BUILDER& b) { b.Pen(PS_NULL, 0, 0).Brush(BS_SOLID, RED).Select(0).Select(1);
                          // A square drawn twice around: the inner one cuts a hole.
                          b.Words(META_POLYGON,
                                  {10, 0, 0, 20, 0, 20, 20, 0, 20, 0, 0, 5, 5, 15, 5, 15, 15, 5, 15, 5, 5}); },
         20,
         {{1, 1, RED}, {18, 18, RED}, {10, 10, MARK}, {5, 5, MARK}, {4, 4, RED}}},
        {"the same polygon filled by winding has no hole",
         [](BUILDER& b) { b.Pen(PS_NULL, 0, 0).Brush(BS_SOLID, RED).Select(0).Select(1);
                          // Both squares run the same way round, so the middle is wound twice.
                          // That is not zero and gets filled, whereas alternate filling sees two
                          // crossings and leaves a hole.
                          b.Words(META_SETPOLYFILLMODE, {WINDING});
                          b.Words(META_POLYGON,
                                  {10, 0, 0, 20, 0, 20, 20, 0, 20, 0, 0, 5, 5, 15, 5, 15, 15, 5, 15, 5, 5}); },
         20,
         {{1, 1, RED}, {10, 10, RED}, {5, 5, RED}}},
        {"triangle with a one-pixel outline",
         [](BUILDER& b) { b.Pen(PS_SOLID, 1, BLACK).Brush(BS_SOLID, BLUE).Select(0).Select(1);
                          // The corners are (0, 0), (19, 0) and (0, 19), so (15, 15) lies beyond
                          // the slanted side.
                          b.Words(META_POLYGON, {3, 0, 0, 19, 0, 0, 19}); },
         20,
         {{0, 0, BLACK}, {18, 0, BLACK}, {0, 18, BLACK}, {4, 4, BLUE}, {15, 15, MARK}}},
        {"horizontal hatch over an opaque background",
         [](BUILDER& b) { b.Pen(PS_NULL, 0, 0).Brush(BS_HATCHED, BLUE, HS_HORIZONTAL).Select(0).Select(1);
                          // The background colour is red. Hatch lines fall on every eighth row, so
                          // rows 0 and 8 are blue and the rows between them show the background.
                          b.Words(META_SETBKCOLOR, {0x00FF, 0}).Words(META_RECTANGLE, {20, 20, 0, 0}); },
         20,
         {{3, 0, BLUE}, {3, 8, BLUE}, {3, 1, RED}, {3, 7, RED}}},
        {"cross hatch over a transparent background",
         [](BUILDER& b) { b.Pen(PS_NULL, 0, 0).Brush(BS_HATCHED, BLUE, HS_CROSS).Select(0).Select(1);
                          // With a transparent background only the hatch lines are painted, and
                          // the gaps keep the marker.
                          b.Words(META_SETBKMODE, {TRANSPARENT}).Words(META_RECTANGLE, {20, 20, 0, 0}); },
         20,
         {{3, 0, BLUE}, {0, 3, BLUE}, {3, 3, MARK}}},
        {"an object freed and created again takes its slot",
         [](BUILDER& b) { b.Brush(BS_SOLID, RED).Words(META_DELETEOBJECT, {0});
                          // Written without NoteObject, as the new brush reuses slot 0 and no more
                          // than two objects exist at once. The header's count of two, the first
                          // brush and the pen, is enough.
                          b.Words(META_CREATEBRUSHINDIRECT, {BS_SOLID, int(BLUE & 0xFFFF), int(BLUE >> 16), 0});
                          b.Pen(PS_NULL, 0, 0).Select(0).Select(1).Words(META_RECTANGLE, {4, 4, 0, 0}); },
         20,
         {{0, 0, BLUE}, {3, 3, BLUE}}},
        {"the defaults are a black pen and a white brush",
         [](BUILDER& b) { b.Words(META_RECTANGLE, {6, 6, 0, 0}); },
         20,
         {{0, 0, BLACK}, {5, 5, BLACK}, {3, 3, WHITE}, {6, 6, MARK}}},
        {"a bitmap placed by the window origin",
         [](BUILDER& b) {
             const DIB24 dib(2, 1, [](int x, int) { return x ? BLUE : RED; });
             // The fixed part is 22 bytes: a 32-bit raster operation, a colour usage word left at
             // 0, and eight words of geometry.
             std::vector<uint8_t> p(22);
             const int fields[] = {1, 2, 0, 0, 10, 20, 0, 0}; // source h, w, y, x; destination h, w, y, x
             p[0] = 0x20; p[1] = 0x00; p[2] = 0xCC; p[3] = 0x00; // SRCCOPY
             for (int i = 0; i < 8; ++i)
             {
                 p[6 + i * 2] = uint8_t(fields[i] & 0xFF);
                 p[7 + i * 2] = uint8_t((fields[i] >> 8) & 0xFF);
             }
             // The bitmap's header and rows follow the fixed part directly.
             p.insert(p.end(), dib.bytes.begin(), dib.bytes.end());
             // The origin is stored y first, so y = -5 moves the picture down to rows 5 to 14. Its
             // two pixels, stretched over 20 columns, take 10 each.
             b.Words(META_SETWINDOWORG, {-5, 0});
             b.recorder.Append(META_STRETCHDIB, p.data(), p.size());
         },
         20,
         {{0, 5, RED}, {9, 14, RED}, {10, 5, BLUE}, {19, 14, BLUE}, {0, 4, MARK}, {0, 15, MARK}}},
    };
}

TEST(METAFILE_PLAYER, DrawsShapeRecords)
{
    for (const SHAPE_CASE& c : ShapeCases())
    {
        SCOPED_TRACE(c.name);
        // A new builder and a new canvas for each case keep objects, modes and pixels from
        // carrying over.
        BUILDER builder;
        c.build(builder);
        CANVAS canvas(20, 20);
        ASSERT_TRUE(canvas.Play(builder.Bits(), c.window, c.window));
        for (const PIXEL& p : c.expected)
            EXPECT_EQ(canvas.At(p.x, p.y), p.colour) << p.x << "," << p.y;
    }
}

// Four W's in red, 12 pixels high, their cell's top-left at (2, 4).
std::vector<uint8_t> TextBits()
{
    BUILDER builder;
    // Eighteen bytes of fixed fields come before the face name, which takes six with its
    // terminator.
    std::vector<uint8_t> font(18 + 6, 0);
    // The height is the 16-bit value -12, stored as 0xF4 and 0xFF. Negative means the character
    // height without the internal leading.
    font[0] = uint8_t(-12 & 0xFF); // character height 12
    font[1] = 0xFF;
    font[8] = 0x90; // weight 400
    font[9] = 0x01;
    // Five letters are copied, and the sixth byte, already zero, ends the name.
    std::memcpy(font.data() + 18, "Arial", 5);
    builder.recorder.NoteObject();
    builder.recorder.Append(META_CREATEFONTINDIRECT, font.data(), font.size());
    builder.Select(0).Words(META_SETTEXTCOLOR, {0x00FF, 0}).Words(META_SETBKMODE, {TRANSPARENT});
    // The record holds the text length, the characters packed two to a word, and then y = 4 and x
    // = 2.
    builder.Words(META_TEXTOUT, {4, 'W' | 'W' << 8, 'W' | 'W' << 8, 4, 2});
    return builder.Bits();
}

TEST(METAFILE_PLAYER, DrawsTextInTheTextColour)
{
    CANVAS canvas(40, 20);
    // The window has the canvas's size, so the positions in the record are pixel positions.
    ASSERT_TRUE(canvas.Play(TextBits(), 40, 20));
    int red = 0, other = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
        {
            const COLORREF c = canvas.At(x, y);
            // Thin strokes are anti-aliased: nearly full red counts as red.
            if ((c & 0xFF) >= 0xF0 && ((c >> 8) & 0xFF) < 0x40)
                ++red;
            else if (c != MARK)
                ++other;
            if (y < 4)
            {
                EXPECT_EQ(c, MARK) << x << "," << y; // nothing above the cell
            }
            // Red blended over the grey marker: green and blue fall together.
            EXPECT_EQ((c >> 8) & 0xFF, (c >> 16) & 0xFF) << x << "," << y;
        }
    EXPECT_GT(red, 10);
    EXPECT_GT(other, 0); // the glyphs' edges are blended
    // The context's own state is given back.
    EXPECT_EQ(GetCurrentObject(canvas.context, OBJ_FONT), nullptr);
    // SetBkMode returns the mode it replaces. OPAQUE here shows that the TRANSPARENT set by the
    // metafile did not stay behind.
    EXPECT_EQ(SetBkMode(canvas.context, OPAQUE), OPAQUE);
}

TEST(METAFILE_PLAYER, RefusesRecordsItDoesNotServeOrThatDoNotFit)
{
    struct CASE
    {
        const char* name;
        std::function<void(BUILDER&)> build;
    };
    // The count checks depend on small mismatches: the polyline claims 9 points and holds 2, the
    // text claims 50 characters and holds one word, and the uncounted brush is created through
    // Words, so the header declares no objects.
    const std::vector<CASE> cases = {
        {"an arc", [](BUILDER& b) { b.Words(0x0817, {0, 0, 0, 0, 10, 10, 0, 0}); }},
        {"a viewport origin", [](BUILDER& b) { b.Words(0x020D, {10, 10}); }},
        {"a rectangle without its corners", [](BUILDER& b) { b.Words(META_RECTANGLE, {10, 10}); }},
        {"a polyline claiming more points than it holds", [](BUILDER& b) { b.Words(META_POLYLINE, {9, 0, 0, 1, 1}); }},
        {"a text longer than its record", [](BUILDER& b) { b.Words(META_TEXTOUT, {50, 'a', 0, 0}); }},
        {"selecting an object never made", [](BUILDER& b) { b.Select(0); }},
        {"deleting an object never made", [](BUILDER& b) { b.Words(META_DELETEOBJECT, {3}); }},
        {"more objects than the header declares",
         [](BUILDER& b) { b.Words(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0, 0, 0}); }},
        {"a pattern brush", [](BUILDER& b) { b.Brush(3, RED); }},
        {"a pen style past the known ones", [](BUILDER& b) { b.Pen(9, 1, RED); }},
        {"a stretch mode past the known ones", [](BUILDER& b) { b.Words(META_SETSTRETCHBLTMODE, {7}); }},
        {"a metric mapping mode played at one unit a pixel", [](BUILDER&) {}},
        {"a bitmap larger than its record",
         [](BUILDER& b) {
             const DIB24 dib(4, 4, Gradient);
             std::vector<uint8_t> p(22, 0);
             p[0] = 0x20; p[2] = 0xCC;
             // The last four bytes of the pixel rows are dropped, so the record ends before the
             // bitmap its header describes.
             p.insert(p.end(), dib.bytes.begin(), dib.bytes.end() - 4);
             b.recorder.Append(META_STRETCHDIB, p.data(), p.size());
         }},
        {"a bitmap drawn by another raster operation",
         [](BUILDER& b) {
             const DIB24 dib(1, 1, Gradient);
             std::vector<uint8_t> p(22, 0);
             p[0] = 0x46; p[2] = 0x66; // SRCINVERT
             // Source and destination are one pixel each and the bitmap is complete, which leaves
             // the raster operation as the reason to refuse.
             p[6] = 1; p[8] = 1; p[14] = 1; p[16] = 1;
             p.insert(p.end(), dib.bytes.begin(), dib.bytes.end());
             b.recorder.Append(META_STRETCHDIB, p.data(), p.size());
         }},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        BUILDER builder;
        c.build(builder);
        CANVAS canvas(8, 8);
        // This case is recognised by the word "metric" in its name, so renaming it, or using the
        // word in another name, changes the path taken. It goes through PlayMetaFile, where no
        // rectangle sets the scale.
        if (std::string(c.name).find("metric") != std::string::npos)
        {
            builder.Words(META_SETMAPMODE, {MM_LOMETRIC});
            // Bits returns a new vector on each call. The one that supplies the data lives until
            // the end of this statement, after the call has returned.
            HMETAFILE metafile = SetMetaFileBitsEx(UINT(builder.Bits().size()), builder.Bits().data());
            EXPECT_FALSE(PlayMetaFile(canvas.context, metafile));
            DeleteMetaFile(metafile);
            continue;
        }
        EXPECT_FALSE(canvas.Play(builder.Bits(), 8, 8));
    }
}

TEST(METAFILE_PLAYER, EveryCutShortMetafileFails)
{
    BUILDER builder;
    builder.Pen(PS_SOLID, 1, BLACK).Select(0).Words(META_RECTANGLE, {6, 6, 1, 1});
    const std::vector<uint8_t> whole = builder.Bits();
    CANVAS canvas(8, 8);
    // The whole metafile has to play first, otherwise the failures below would say nothing about
    // the cutting.
    ASSERT_TRUE(canvas.Play(whole, 8, 8));
    // The cuts go through the header and through every record. Even with only the final META_EOF
    // removed, where all remaining records are complete, playing must fail.
    for (size_t size = 0; size < whole.size(); ++size)
    {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + ptrdiff_t(size));
        EXPECT_FALSE(canvas.Play(cut, 8, 8)) << size;
    }
    // A record claiming to reach past the end.
    std::vector<uint8_t> overlong = whole;
    // Byte 18 is the low byte of the first record's size. The pen record has 8 words, and 255
    // words reach well past the end.
    overlong[18] = 0xFF;
    EXPECT_FALSE(canvas.Play(overlong, 8, 8));
}

TEST(METAFILE_PLAYER, PlayMetaFileDrawsOneUnitAPixel)
{
    BUILDER builder;
    builder.Pen(PS_NULL, 0, 0).Brush(BS_SOLID, RED).Select(0).Select(1);
    // The origin is y = -2, x = -1, so the three-unit square covers columns 1 to 3 and rows 2 to
    // 4.
    builder.Words(META_SETWINDOWORG, {-2, -1}).Words(META_RECTANGLE, {3, 3, 0, 0});
    const std::vector<uint8_t> bits = builder.Bits();
    HMETAFILE metafile = SetMetaFileBitsEx(UINT(bits.size()), bits.data());
    CANVAS canvas(8, 8);
    ASSERT_TRUE(PlayMetaFile(canvas.context, metafile));
    DeleteMetaFile(metafile);
    EXPECT_EQ(canvas.At(1, 2), RED);
    EXPECT_EQ(canvas.At(3, 4), RED);
    EXPECT_EQ(canvas.At(0, 2), MARK);
    EXPECT_EQ(canvas.At(4, 4), MARK);
    EXPECT_EQ(canvas.At(1, 1), MARK);
    // A recording context is nothing to play into.
    HDC recording = CreateMetaFileA(nullptr);
    // The first handle is already deleted, so a second one is made from the same bits.
    HMETAFILE again = SetMetaFileBitsEx(UINT(bits.size()), bits.data());
    EXPECT_FALSE(PlayMetaFile(recording, again));
    DeleteMetaFile(again);
    // The refused playback leaves both handles to the test. Closing the recording yields one more
    // metafile, which has to be deleted too.
    DeleteMetaFile(CloseMetaFile(recording));
}

// Writes the fixtures of the metafile player's fuzz target into the folder
// named by WMF_CORPUS_DIR: run once by hand with --gtest_also_run_disabled_tests.
TEST(METAFILE_PLAYER, DISABLED_WriteFuzzCorpus)
{
    const char* folder = std::getenv("WMF_CORPUS_DIR");
    // Stops here when the variable is not set, since the writer below builds its paths from it.
    ASSERT_NE(folder, nullptr);
    // Writes one fixture. A positive width puts a placeable header before the bits, and a width of
    // 0 writes them as they are. The folder must exist already, because opening a file does not
    // create it.
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bits, int w, int h) {
        std::vector<uint8_t> out;
        if (w > 0)
        {
            // The words are the key, low half first, a zero handle, the box as left, top, right
            // and bottom, 96 units per inch and the first half of the reserved field.
            const int header[] = {int(META_PLACEABLE_KEY & 0xFFFF), int(META_PLACEABLE_KEY >> 16), 0, 0, 0, w, h, 96,
                                  0};
            // The checksum is the XOR of the words before it. The second reserved word is zero and
            // would not change it, so it can stay out of the loop.
            int checksum = 0;
            for (int v : header)
            {
                checksum ^= v & 0xFFFF;
                out.push_back(uint8_t(v));
                out.push_back(uint8_t(v >> 8));
            }
            out.push_back(0); // the reserved word's second half
            out.push_back(0);
            out.push_back(uint8_t(checksum));
            out.push_back(uint8_t(checksum >> 8));
        }
        out.insert(out.end(), bits.begin(), bits.end());
        std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    };
    const std::vector<uint8_t> gradient = RecordGradient(HALFTONE);
    write("gradient.wmf", gradient, 16, 12);
    // The same picture without the placeable header, so the corpus holds both forms.
    write("gradient_standard.wmf", gradient, 0, 0);
    // The missing 40 bytes are the 6 of META_EOF and the last 34 of the bitmap record, while the
    // placeable header stays whole.
    write("gradient_cut.wmf", std::vector<uint8_t>(gradient.begin(), gradient.end() - 40), 16, 12);
    write("text.wmf", TextBits(), 40, 20);
    int index = 0;
    for (const SHAPE_CASE& c : ShapeCases())
    {
        BUILDER builder;
        c.build(builder);
        // The window serves as the box of the placeable header, so each file carries the extent
        // its shape was written for.
        write("shape_" + std::to_string(index++) + ".wmf", builder.Bits(), c.window, c.window);
    }
}
} // namespace metafile
} // namespace
