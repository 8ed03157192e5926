// JPEG and MJP pictures: fixtures made by libjpeg's compressor (and assembled
// into MJP files) at test time, loaded from files and ZIP archives into the
// display's format, compared pixel by pixel with libjpeg's own decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <jerror.h>

#include "core/folder_source.h"
#include "core/packed_archive.h"
#include "image/jpeg_source.h"
#include "image/pixel_format.h"
#include "image/surface.h"
#include "tests/image/display_fixture.h"
#include "tests/support/bytes_reader.h"
#include "tests/support/mjp_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace
{
// Checks the surface's JPEG and MJP loaders by encoding a generated pattern, loading it through a
// SURFACE and comparing the stored bytes with what an independent decode predicts. PatternJpeg
// makes the input, Reference decodes it to plain samples, Stored turns a sample into the bytes of
// the surface's depth, and ExpectPicture walks the locked surface comparing the two. The fixture
// writes each input under a fixed name in its temporary folder or packs it into a ZIP, so one
// picture can be loaded by both routes. Further tests drive the libjpeg data source directly, feed
// damaged input, and paint spans onto a bare surface.
const char* DisplayDepthName(DDRAW_DISPLAY_FORMAT format)
{
    switch (format)
    {
    case DDRAW_DISPLAY_FORMAT::R5G5B5: return "5-5-5";
    case DDRAW_DISPLAY_FORMAT::R5G6B5: return "5-6-5";
    case DDRAW_DISPLAY_FORMAT::R8G8B8: return "24-bit";
    default: return "32-bit";
    }
}

// The bytes a pixel of red, green, blue takes in a surface of a depth code.
std::vector<uint8_t> Stored(int depth, uint8_t red, uint8_t green, uint8_t blue)
{
    uint16_t word = 0;
    // Each 16-bit case drops the low bits of a channel instead of rounding. The key colour 255, 0,
    // 255 gives 0x7C1F in 5-5-5 and 0xF81F in 5-6-5, where green keeps six bits. The 32-bit case
    // expects its fourth byte to be zero, so a loader that filled it with anything else would fail
    // the comparison.
    switch (depth)
    {
    case DEPTH_555: word = uint16_t(((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3)); break;
    case DEPTH_565: word = uint16_t(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3)); break;
    case DEPTH_24: return {blue, green, red};
    default: return {blue, green, red, 0};
    }
    // Low byte first, as the word lies in memory: 0xF81F becomes 0x1F, 0xF8.
    return {uint8_t(word & 0xFF), uint8_t(word >> 8)};
}

// Reads a pixel's raw bytes, stepping rows by the pitch because a row may be longer than its
// pixels. Nothing is bounds-checked, and the surface must be locked by the caller, as
// ExpectPicture does before its loop.
std::vector<uint8_t> PixelAt(const SURFACE& surface, int32_t x, int32_t y)
{
    const uint8_t* at = surface.m_Pixels + ptrdiff_t(y) * surface.m_Pitch + ptrdiff_t(x) * surface.m_BytesPerPixel;
    return std::vector<uint8_t>(at, at + surface.m_BytesPerPixel);
}

// A picture of red, green and blue samples, top row first.
struct RGB_IMAGE
{
    int m_Width = 0;
    int m_Height = 0;
    std::vector<uint8_t> m_Samples;

    // Three samples a pixel with no padding between rows. The caller keeps x and y inside the
    // picture; ExpectPicture tests both before calling.
    const uint8_t* At(int x, int y) const { return &m_Samples[(size_t(y) * size_t(m_Width) + size_t(x)) * 3]; }
};

// Smooth gradients with a few hard edges, in sizes that are not whole blocks.
std::vector<uint8_t> PatternSamples(int width, int height, int components)
{
    std::vector<uint8_t> samples(size_t(width) * size_t(height) * size_t(components));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
            {
                // A chequerboard of cells 9 wide and 7 high, every other one raised by 60,
                // supplies the hard edges.
                const int edge = (x / 9 + y / 7) % 2 ? 60 : 0;
                // Each component gets its own slopes, so swapped channels would show up as wrong
                // pixels. Sums wrap at 256: in row 0, component 0 is 220 at x = 44, while at x =
                // 45 it is 225 + 60 = 285, stored as 29.
                samples[(size_t(y) * size_t(width) + size_t(x)) * size_t(components) + size_t(c)] =
                    uint8_t((x * (5 + 3 * c) + y * (11 - 2 * c) + edge) & 0xFF);
            }
    return samples;
}

std::string PatternJpeg(int width, int height, JPEG_TEST_COLOURS colours)
{
    // The sample count per pixel must agree with the colour kind handed to EncodeJpeg, since the
    // vector built here is sized from it. Anything other than grey or RGB is treated as four
    // components.
    const int components = colours == JPEG_TEST_COLOURS::GREY ? 1 : colours == JPEG_TEST_COLOURS::RGB ? 3 : 4;
    const std::vector<uint8_t> samples = PatternSamples(width, height, components);
    return EncodeJpeg(samples.data(), width, height, colours);
}

// Everything the decode touches is kept in the caller's frame, so it is still intact after
// libjpeg's error jump. m_Out is a buffer owned by the caller and m_OutSize its length in bytes.
struct REFERENCE_JOB
{
    jpeg_decompress_struct m_Decompressor;
    JPEG_ERROR_MANAGER m_Error;
    JSAMPLE* m_Out;
    size_t m_OutSize;
};

// libjpeg's own decode from memory into red, green, blue samples (a grey
// image as equal samples), at full or half scale. Holds no object with a
// destructor, as libjpeg's errors jump back here.
bool ReferenceDecode(REFERENCE_JOB* job, const std::string* bytes, bool half, int* width, int* height)
{
    j_decompress_ptr decompressor = &job->m_Decompressor;
    // The error manager has to be in place before the decompressor is created, because creation
    // itself can report an error through it.
    decompressor->err = InitJpegErrorManager(job->m_Error);
    // setjmp returns 0 on the way in and non-zero when a libjpeg error jumps back. The destroy
    // call copes with a decompressor whose creation failed, since its memory manager pointer is
    // then null.
    if (setjmp(job->m_Error.m_Jump))
    {
        jpeg_destroy_decompress(decompressor);
        return false;
    }
    jpeg_create_decompress(decompressor);
    jpeg_mem_src(decompressor, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    jpeg_read_header(decompressor, TRUE);
    // Has to come after the header is read, which sets the default output colour space, and before
    // decompression starts, which fixes it. For a grey file libjpeg then repeats the one sample
    // three times.
    decompressor->out_color_space = JCS_RGB;
    if (half)
        decompressor->scale_num = 1, decompressor->scale_denom = 2;
    jpeg_start_decompress(decompressor);
    *width = int(decompressor->output_width);
    *height = int(decompressor->output_height);
    // output_width and output_height are taken only after jpeg_start_decompress, which settles
    // them for the chosen scale.
    const size_t rowBytes = size_t(decompressor->output_width) * 3;
    // A picture too large for the buffer is reported as a failure before any row is written.
    if (job->m_OutSize < rowBytes * decompressor->output_height)
    {
        jpeg_destroy_decompress(decompressor);
        return false;
    }
    while (decompressor->output_scanline < decompressor->output_height)
    {
        // output_scanline moves on with each row read, so the pointer is worked out afresh every
        // time and rows land in the buffer without a gap.
        JSAMPROW row = job->m_Out + rowBytes * decompressor->output_scanline;
        jpeg_read_scanlines(decompressor, &row, 1);
    }
    jpeg_finish_decompress(decompressor);
    jpeg_destroy_decompress(decompressor);
    return true;
}

// A failed decode returns an image with no samples, which ExpectPicture rejects, so a broken
// reference cannot pass for a blank picture. The width and height may already be set in that case.
RGB_IMAGE Reference(const std::string& jpeg, bool half = false)
{
    RGB_IMAGE image;
    // 3,145,728 bytes, enough for 1024 x 1024 pixels; the largest picture decoded here, 300 x 200,
    // needs 180,000.
    std::vector<uint8_t> out(size_t(4096) * 4096 * 3 / 16);
    REFERENCE_JOB job{};
    job.m_Out = out.data();
    job.m_OutSize = out.size();
    if (ReferenceDecode(&job, &jpeg, half, &image.m_Width, &image.m_Height))
        image.m_Samples.assign(out.begin(), out.begin() + ptrdiff_t(image.m_Width) * image.m_Height * 3);
    return image;
}

// Every pixel of the surface inside the rectangle at (x, y) holds the
// reference's pixel; every other one is blank (or, where `spans` mark it, the
// key colour).
void ExpectPicture(SURFACE& surface, const RGB_IMAGE& image, int32_t left, int32_t top,
                   const std::vector<std::vector<bool>>* transparent = nullptr)
{
    // An ASSERT returns from this helper alone. The calling test carries on after it, though it is
    // marked as failed.
    ASSERT_TRUE(surface.IsValid());
    ASSERT_FALSE(image.m_Samples.empty());
    ASSERT_EQ(surface.Lock(), 1);
    const int depth = surface.GetDepthCode();
    // Gives up after five mismatches, so a wholly wrong picture does not flood the log.
    int wrong = 0;
    for (int32_t y = 0; y < surface.m_Height && wrong < 5; ++y)
        for (int32_t x = 0; x < surface.m_Width && wrong < 5; ++x)
        {
            std::vector<uint8_t> want = Stored(depth, 0, 0, 0);
            // The key colour wins over the picture beneath it, which is why it is tested first.
            // The grid is indexed without a check, so it needs at least as many rows and columns
            // as the surface.
            if (transparent && (*transparent)[size_t(y)][size_t(x)])
                want = Stored(depth, 255, 0, 255);
            else if (x >= left && y >= top && x - left < image.m_Width && y - top < image.m_Height)
            {
                // left and top may be negative: with left = -4, surface column 0 is compared with
                // picture column 4.
                const uint8_t* rgb = image.At(x - left, y - top);
                want = Stored(depth, rgb[0], rgb[1], rgb[2]);
            }
            // Whole pixels are compared as bytes, so any padding byte counts too.
            if (PixelAt(surface, x, y) != want)
            {
                ++wrong;
                ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        }
    // ADD_FAILURE does not return, so the loop always runs on to this unlock, whatever it found.
    surface.Unlock();
}

// Adds a temporary folder and the loading helpers to the display fixture. Each helper returns the
// loader's own result, leaving the test to decide whether 1 or 0 is expected.
class JPEG_FILE_TEST : public DISPLAY_TEST
{
protected:
    int LoadJpeg(SURFACE& surface, const std::string& bytes)
    {
        const std::filesystem::path path = m_Folder.WriteFile("photo.jpg", bytes);
        return surface.LoadJpegFile(0, path.string().c_str());
    }
    int LoadMjp(SURFACE& surface, const std::string& bytes)
    {
        const std::filesystem::path path = m_Folder.WriteFile("scene.mjp", bytes);
        return surface.LoadMjpFile(0, path.string().c_str());
    }
    // The entries packed into one ZIP, opened as the archive.
    bool OpenZip(ARCHIVE_FILE& archive, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // The ZIP is always written under the same name, so a test that calls this repeatedly lets
        // the previous ARCHIVE_FILE go out of scope first.
        ZIP_WRITER zip;
        for (const auto& [name, data] : entries)
            zip.Add(name, data);
        const std::filesystem::path path = m_Folder.WriteFile("pictures.zip", zip.Build());
        return archive.Open(path.string().c_str()) != 0;
    }

    TEMP_FOLDER m_Folder;
};

// ---------------------------------------------------------------- plain JPEG

TEST_F(JPEG_FILE_TEST, ColourAndGreyPicturesLoadInTheDisplayFormatFromFilesAndArchives)
{
    const std::string rgb = PatternJpeg(37, 23, JPEG_TEST_COLOURS::RGB);
    const std::string grey = PatternJpeg(19, 30, JPEG_TEST_COLOURS::GREY);
    ASSERT_FALSE(rgb.empty());
    ASSERT_FALSE(grey.empty());
    // Both pictures are loaded again for each display, because the format a surface takes follows
    // the display that is running.
    for (DDRAW_DISPLAY_FORMAT display : DISPLAYS)
    {
        SCOPED_TRACE(DisplayDepthName(display));
        StartDisplay(display);
        for (const std::string* jpeg : {&rgb, &grey})
        {
            SCOPED_TRACE(jpeg == &rgb ? "colour" : "grey");
            // One reference serves both routes, so the file and the archive loads must agree with
            // each other as well as with libjpeg.
            const RGB_IMAGE expected = Reference(*jpeg);
            SURFACE fromFile;
            ASSERT_EQ(LoadJpeg(fromFile, *jpeg), 1);
            EXPECT_EQ(fromFile.GetDepthCode(), DepthOfDisplay(display));
            EXPECT_EQ(fromFile.m_Width, expected.m_Width);
            EXPECT_EQ(fromFile.m_Height, expected.m_Height);
            ExpectPicture(fromFile, expected, 0, 0);

            ARCHIVE_FILE archive;
            ASSERT_TRUE(OpenZip(archive, {{"photo.jpg", *jpeg}}));
            SURFACE fromArchive;
            ASSERT_EQ(fromArchive.LoadJpegFromArchive(0, &archive, "photo.jpg"), 1);
            EXPECT_EQ(fromArchive.GetDepthCode(), DepthOfDisplay(display));
            ExpectPicture(fromArchive, expected, 0, 0);
        }
    }
}

TEST_F(JPEG_FILE_TEST, PictureLargerThanOneSourceBlockDecodesWholeAndLongSegmentsAreSkipped)
{
    // Several 4096-byte refills, including one cut inside a marker segment.
    const std::string jpeg = PatternJpeg(300, 200, JPEG_TEST_COLOURS::RGB);
    // Guards the test itself: a smaller file would need too few refills to exercise them.
    ASSERT_GT(jpeg.size(), 3 * JPEG_SOURCE_BLOCK);
    SURFACE surface;
    ASSERT_EQ(LoadJpeg(surface, jpeg), 1);
    ExpectPicture(surface, Reference(jpeg), 0, 0);

    // A comment segment longer than two blocks is skipped across refills.
    const std::string small = PatternJpeg(24, 16, JPEG_TEST_COLOURS::RGB);
    // 2 x 4096 + 1000 = 9192 bytes of text. The segment's length field counts its own two bytes as
    // well, giving 9194, or 0x23EA, written high byte first as 0x23, 0xEA. The field is 16 bits
    // wide, so the text could not exceed 65533 bytes.
    const size_t length = 2 * JPEG_SOURCE_BLOCK + 1000;
    // The first two bytes are the start-of-image marker, which has to stay in front. The comment
    // goes straight after it and the rest of the file follows unchanged, so the expected picture
    // is still that of the small file.
    std::string commented = small.substr(0, 2) + "\xFF\xFE";
    commented += char((length + 2) >> 8);
    commented += char((length + 2) & 0xFF);
    commented += std::string(length, 'c') + small.substr(2);
    ASSERT_EQ(LoadJpeg(surface, commented), 1);
    ExpectPicture(surface, Reference(small), 0, 0);
}

TEST_F(JPEG_FILE_TEST, CmykPictureLoadsBlank)
{
    const std::string cmyk = PatternJpeg(21, 13, JPEG_TEST_COLOURS::CMYK);
    ASSERT_FALSE(cmyk.empty());
    // A picture of 0 x 0 covers no pixel, so ExpectPicture wants every one blank. The three
    // samples are there only to get past its check for an empty reference.
    RGB_IMAGE nothing;
    nothing.m_Samples.assign(3, 0);
    for (DDRAW_DISPLAY_FORMAT display : DISPLAYS)
    {
        SCOPED_TRACE(DisplayDepthName(display));
        StartDisplay(display);
        SURFACE surface;
        ASSERT_EQ(LoadJpeg(surface, cmyk), 1);
        EXPECT_EQ(surface.m_Width, 21);
        EXPECT_EQ(surface.m_Height, 13);
        ExpectPicture(surface, nothing, 0, 0);
    }
}

TEST_F(JPEG_FILE_TEST, UnreadableJpegFailsAndLeavesTheSurfaceReleased)
{
    const std::string good = PatternJpeg(40, 24, JPEG_TEST_COLOURS::RGB);
    // A header claiming 16000 x 16000 pixels for a file of a few hundred bytes.
    std::string huge = PatternJpeg(16, 16, JPEG_TEST_COLOURS::RGB);
    // FF C0 opens a baseline frame header. The search is given an explicit length of two bytes.
    const size_t frame = huge.find("\xFF\xC0", 0, 2);
    ASSERT_NE(frame, std::string::npos);
    // After the marker come two bytes of length and one of precision, so the height lies at
    // offsets 5 and 6 and the width at 7 and 8. 0x3E80 is 16000.
    huge[frame + 5] = char(0x3E), huge[frame + 6] = char(0x80);
    huge[frame + 7] = char(0x3E), huge[frame + 8] = char(0x80);
    const struct
    {
        const char* m_Name;
        std::string m_Bytes;
    } cases[] = {
        {"cut short", good.substr(0, good.size() * 2 / 3)},
        {"end marker missing", good.substr(0, good.size() - 2)},
        {"empty", ""},
        {"not a JPEG", std::string(600, 'x')},
        {"header only", good.substr(0, 20)},
        {"size out of proportion", huge},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_Name);
        SURFACE surface;
        // A good picture is loaded first so that the failure has something to release. On a fresh
        // surface, IsValid would be false even if the loader left old contents alone.
        ASSERT_EQ(LoadJpeg(surface, good), 1);
        EXPECT_EQ(LoadJpeg(surface, test.m_Bytes), 0);
        EXPECT_FALSE(surface.IsValid());

        ARCHIVE_FILE archive;
        ASSERT_TRUE(OpenZip(archive, {{"photo.jpg", test.m_Bytes}}));
        // The surface was released by the failed file load, so it is filled again before the
        // archive route is tried.
        ASSERT_EQ(LoadJpeg(surface, good), 1);
        EXPECT_EQ(surface.LoadJpegFromArchive(0, &archive, "photo.jpg"), 0);
        EXPECT_FALSE(surface.IsValid());
    }
    SURFACE surface;
    ASSERT_EQ(LoadJpeg(surface, good), 1);
    EXPECT_EQ(surface.LoadJpegFile(0, (m_Folder.Path() / "missing.jpg").string().c_str()), 0);
    EXPECT_FALSE(surface.IsValid());
    ARCHIVE_FILE archive;
    ASSERT_TRUE(OpenZip(archive, {{"photo.jpg", good}}));
    ASSERT_EQ(LoadJpeg(surface, good), 1);
    EXPECT_EQ(surface.LoadJpegFromArchive(0, &archive, "other.jpg"), 0);
    EXPECT_FALSE(surface.IsValid());
}

// A reader of bytes in memory that counts what is read from it.
class COUNTING_READER : public BYTES_READER
{
public:
    explicit COUNTING_READER(const std::string& bytes) : BYTES_READER(bytes) {}
    size_t Read(void* destination, size_t size, size_t count) override
    {
        // The base class counts items, not bytes, hence the multiplication.
        const size_t items = BYTES_READER::Read(destination, size, count);
        m_BytesRead += items * size;
        return items;
    }
    size_t m_BytesRead = 0;
};

// A small progressive picture whose frame header claims 8192 x 8192 pixels,
// with comment segments after its first scan making it `size` bytes long.
std::string ProgressiveClaimingHugeSize(size_t size)
{
    const std::vector<uint8_t> samples = PatternSamples(64, 64, 3);
    std::string jpeg = EncodeJpeg(samples.data(), 64, 64, JPEG_TEST_COLOURS::RGB, 90, true);
    const size_t frame = jpeg.find("\xFF\xC2", 0, 2);
    const size_t scan = jpeg.find("\xFF\xDA", 0, 2);
    // An empty result fails the caller's size check, so an encoder that produced no progressive
    // file cannot go unnoticed.
    if (frame == std::string::npos || scan == std::string::npos)
        return {};
    // 0x20 and 0x00 make 0x2000 = 8192, in the height at offsets 5 and 6 and the width at 7 and 8.
    // The scans still hold only 64 x 64 pixels.
    jpeg[frame + 5] = jpeg[frame + 7] = char(0x20);
    jpeg[frame + 6] = jpeg[frame + 8] = 0;
    // The scan's data ends at the first marker that is neither a stuffed
    // byte nor a restart.
    size_t end = scan + 2 + (size_t(uint8_t(jpeg[scan + 2])) << 8 | uint8_t(jpeg[scan + 3]));
    while (end + 1 < jpeg.size() && !(uint8_t(jpeg[end]) == 0xFF && jpeg[end + 1] != 0 &&
                                      (uint8_t(jpeg[end + 1]) < 0xD0 || uint8_t(jpeg[end + 1]) > 0xD7)))
        ++end;
    // Comments may stand between two scans, so padding at this point lengthens the file without
    // upsetting its structure or its frame header.
    std::string comments;
    while (jpeg.size() + comments.size() < size)
    {
        // Each segment costs four bytes besides its payload, and the payload stops at 65533
        // because the length field holds payload + 2. If 100,000 bytes are missing, the first
        // segment takes 65,537 and the second, with a payload of 34,459, the other 34,463. Raising
        // the remainder to at least 4 keeps the subtraction from wrapping when fewer are left; the
        // file then ends up slightly longer than asked.
        const size_t payload = std::min<size_t>(65533, std::max<size_t>(size - jpeg.size() - comments.size(), 4) - 4);
        comments += std::string("\xFF\xFE", 2) + char(uint8_t((payload + 2) >> 8)) + char(uint8_t(payload + 2));
        comments += std::string(payload, 'c');
    }
    jpeg.insert(end, comments);
    return jpeg;
}

// A progressive picture (several scans) is decoded into a buffer of every
// block's coefficients before its first row: one whose header claims a size
// its bytes cannot hold (fewer bits than blocks), or whose coefficients
// alone pass the largest surface, is refused from its header, before its
// scans are read or anything is decoded.
TEST_F(JPEG_FILE_TEST, ProgressivePictureClaimingMoreThanItCanHoldIsRefusedFromItsHeader)
{
    const std::vector<uint8_t> samples = PatternSamples(64, 64, 3);
    const std::string small = EncodeJpeg(samples.data(), 64, 64, JPEG_TEST_COLOURS::RGB, 90, true);
    {
        // The control case: an honest progressive picture loads and is read to its last byte,
        // which also shows that the counter works.
        COUNTING_READER reader(small);
        SURFACE surface;
        ASSERT_EQ(surface.LoadJpegFromReader(0, &reader), 1);
        EXPECT_EQ(surface.m_Width, 64);
        EXPECT_EQ(reader.m_BytesRead, small.size());
    }
    // One size for each reason to refuse. 8192 x 8192 pixels are 1,048,576 blocks in one full-size
    // component. 132 KiB is 1,081,344 bits, too few once the other two components are added. 400
    // KiB is 3,276,800 bits, more than the 3,145,728 blocks of three full-size components, so only
    // the limit on coefficients can catch it.
    for (const size_t size : {size_t(132) << 10, size_t(400) << 10})
    {
        SCOPED_TRACE(size);
        const std::string huge = ProgressiveClaimingHugeSize(size);
        ASSERT_GE(huge.size(), size);
        COUNTING_READER reader(huge);
        SURFACE surface;
        EXPECT_EQ(surface.LoadJpegFromReader(0, &reader), 0);
        EXPECT_FALSE(surface.IsValid());
        // A few blocks are allowed for reading the header. Both files are far longer than this, so
        // reading on through the padding would break the limit.
        EXPECT_LE(reader.m_BytesRead, 4 * JPEG_SOURCE_BLOCK);
    }
}

// ---------------------------------------------------------------- the source

struct SOURCE_JOB
{
    jpeg_decompress_struct m_Decompressor;
    JPEG_ERROR_MANAGER m_Error;
    size_t m_Blocks[8];
    int m_Count;
    long m_WarningsAtEnd;
    bool m_Failed;
};

// Pulls blocks from an installed source until the end marker it makes up;
// an error of libjpeg sets m_Failed. Holds no object with a destructor.
void PullBlocks(SOURCE_JOB* job, FILEREADER* reader, ARCHIVE_FILE* archive, OPEN_ARCHIVE_ENTRY* entry,
                std::FILE* file)
{
    j_decompress_ptr decompressor = &job->m_Decompressor;
    decompressor->err = InitJpegErrorManager(job->m_Error);
    if (setjmp(job->m_Error.m_Jump))
    {
        job->m_Failed = true;
        jpeg_destroy_decompress(decompressor);
        return;
    }
    jpeg_create_decompress(decompressor);
    // The first non-null of reader and archive decides the source, and the file is used when both
    // are null. entry matters only together with archive.
    if (reader)
        InitJpegSourceFromReader(decompressor, reader);
    else if (archive)
        InitJpegSourceFromArchive(decompressor, archive, entry);
    else
        InitJpegSourceFromFile(decompressor, file);
    // The source's callbacks are called directly and no header is ever parsed, which is why the
    // data need not be a JPEG.
    jpeg_source_mgr* source = decompressor->src;
    (*source->init_source)(decompressor);
    // The limit of 8 matches the array and ends the loop if the marker never comes. Leaving by
    // break skips the increment, so the marker is recorded in m_Blocks but not counted. Nothing is
    // consumed between calls: each fill simply replaces the block before it.
    for (job->m_Count = 0; job->m_Count < 8; ++job->m_Count)
    {
        (*source->fill_input_buffer)(decompressor);
        job->m_Blocks[job->m_Count] = source->bytes_in_buffer;
        // Real data of exactly these two bytes would look the same, so the test's data must not
        // end in such a block.
        if (source->bytes_in_buffer == 2 && source->next_input_byte[0] == 0xFF &&
            source->next_input_byte[1] == JPEG_EOI)
            break;
    }
    job->m_WarningsAtEnd = decompressor->err->num_warnings;
    jpeg_destroy_decompress(decompressor);
}

TEST_F(JPEG_FILE_TEST, SourceFeedsBlocksThenAnEndMarkerWithOneWarningFromEveryKindOfSource)
{
    const std::string data(9000, 'j');
    const std::filesystem::path path = m_Folder.WriteFile("data.jpg", data);
    m_Folder.WriteFile("empty.jpg", "");
    ARCHIVE_FILE archive;
    ASSERT_TRUE(OpenZip(archive, {{"data.jpg", data}, {"empty.jpg", ""}}));
    // Kind 0 reads through a folder reader, 1 through an archive entry and 2 through a C file.
    // Each is opened anew for every round because PullBlocks reads it to the end.
    for (const char* name : {"data.jpg", "empty.jpg"})
        for (int kind = 0; kind < 3; ++kind)
        {
            SCOPED_TRACE(std::string(name) + " kind " + std::to_string(kind));
            const bool empty = std::strcmp(name, "empty.jpg") == 0;
            FILEREADER_FOLDER reader(m_Folder.Path().string().c_str());
            OPEN_ARCHIVE_ENTRY* entry = nullptr;
            std::FILE* file = nullptr;
            if (kind == 0)
                ASSERT_NE(reader.OpenFile(name), 0);
            else if (kind == 1)
                ASSERT_NE(entry = archive.OpenEntry(name), nullptr);
            else
                ASSERT_NE(file = std::fopen((m_Folder.Path() / name).string().c_str(), "rb"), nullptr);
            SOURCE_JOB job{};
            PullBlocks(&job, kind == 0 ? &reader : nullptr, kind == 1 ? &archive : nullptr, entry, file);
            // Closed before the checks below, since a failing ASSERT would return from the test
            // and leave the entry or file open.
            if (entry)
                archive.CloseEntry(entry);
            if (file)
                std::fclose(file);
            if (empty)
            {
                // Nothing at all is libjpeg's "empty input" error.
                EXPECT_TRUE(job.m_Failed);
                continue;
            }
            ASSERT_FALSE(job.m_Failed);
            // 9000 bytes make blocks of 4096, 4096 and 808, followed by the two-byte marker in
            // slot 3. Only the made-up marker raises a warning, so the full and partial blocks
            // must add none.
            ASSERT_EQ(job.m_Count, 3);
            EXPECT_EQ(job.m_Blocks[0], JPEG_SOURCE_BLOCK);
            EXPECT_EQ(job.m_Blocks[1], JPEG_SOURCE_BLOCK);
            EXPECT_EQ(job.m_Blocks[2], 9000 - 2 * JPEG_SOURCE_BLOCK);
            EXPECT_EQ(job.m_Blocks[3], 2u);
            EXPECT_EQ(job.m_WarningsAtEnd, 1);
        }
}

// ---------------------------------------------------------------- MJP

// The pixels the spans of a picture mark, clipped to it.
std::vector<std::vector<bool>> Marked(int32_t width, int32_t height, const std::vector<MASK_SPAN>& spans)
{
    std::vector<std::vector<bool>> marked(size_t(height), std::vector<bool>(size_t(width), false));
    for (const MASK_SPAN& span : spans)
        for (int32_t x = span.m_X; x < span.m_X + span.m_Length; ++x)
            if (span.m_Y < height && x < width)
                marked[span.m_Y][size_t(x)] = true;
    return marked;
}

TEST_F(JPEG_FILE_TEST, MjpPlacesItsJpegAndPaintsItsSpansInTheKeyColour)
{
    const std::string jpeg = PatternJpeg(30, 20, JPEG_TEST_COLOURS::RGB);
    const std::string grey = PatternJpeg(12, 9, JPEG_TEST_COLOURS::GREY);
    const RGB_IMAGE image = Reference(jpeg);
    const RGB_IMAGE greyImage = Reference(grey);
    // Each span is x, y, length. The third covers columns 25 to 29 of row 19, ending exactly in
    // the last pixel of a 30 x 20 picture.
    const std::vector<MASK_SPAN> spans = {{0, 0, 5}, {10, 7, 1}, {25, 19, 5}, {3, 12, 20}};
    // The placement cases show different parts of the same 30 x 20 JPEG. At (3, 2) in 24 x 16, its
    // columns 0 to 20 and rows 0 to 13 are visible; at (-4, -3), columns 4 to 27 and rows 3 to 18.
    // Of the spans past the picture, the first is cut to columns 28 and 29 and the others
    // disappear.
    const struct
    {
        const char* m_Name;
        int32_t m_Width, m_Height, m_X, m_Y;
        const std::string* m_Jpeg;
        const RGB_IMAGE* m_Image;
        std::vector<MASK_SPAN> m_Spans;
    } cases[] = {
        {"no spans", 30, 20, 0, 0, &jpeg, &image, {}},
        {"spans", 30, 20, 0, 0, &jpeg, &image, spans},
        {"placed inside a larger picture", 40, 28, 6, 5, &jpeg, &image, spans},
        {"reaching past the right and bottom", 24, 16, 3, 2, &jpeg, &image, {}},
        {"placed left of and above the picture", 24, 16, -4, -3, &jpeg, &image, {}},
        {"wholly outside the picture", 10, 10, 50, 0, &jpeg, &image, {{2, 2, 3}}},
        {"spans past the picture", 30, 20, 0, 0, &jpeg, &image,
         {{28, 5, 40}, {0, 20, 3}, {31, 2, 2}, {0, 60000, 65535}}},
        {"grey JPEG", 12, 9, 0, 0, &grey, &greyImage, {{1, 1, 2}}},
    };
    for (DDRAW_DISPLAY_FORMAT display : DISPLAYS)
    {
        SCOPED_TRACE(DisplayDepthName(display));
        StartDisplay(display);
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.m_Name);
            const std::string mjp =
                BuildMjp(test.m_Width, test.m_Height, test.m_X, test.m_Y, test.m_Spans, *test.m_Jpeg);
            const auto marked = Marked(test.m_Width, test.m_Height, test.m_Spans);
            SURFACE fromFile;
            ASSERT_EQ(LoadMjp(fromFile, mjp), 1);
            EXPECT_EQ(fromFile.GetDepthCode(), DepthOfDisplay(display));
            // Asserted, not merely expected: the marked grid has the case's size, and
            // ExpectPicture would index outside it on a larger surface.
            ASSERT_EQ(fromFile.m_Width, test.m_Width);
            ASSERT_EQ(fromFile.m_Height, test.m_Height);
            ExpectPicture(fromFile, *test.m_Image, test.m_X, test.m_Y, &marked);

            ARCHIVE_FILE archive;
            ASSERT_TRUE(OpenZip(archive, {{"scene.mjp", mjp}}));
            SURFACE fromArchive;
            ASSERT_EQ(fromArchive.LoadMjpFromArchive(0, &archive, "scene.mjp"), 1);
            ExpectPicture(fromArchive, *test.m_Image, test.m_X, test.m_Y, &marked);
        }
    }
}

TEST_F(JPEG_FILE_TEST, MjpSpansAreExactKeyWordsOnSixteenBitDisplays)
{
    const std::string jpeg = PatternJpeg(16, 8, JPEG_TEST_COLOURS::RGB);
    const std::string mjp = BuildMjp(16, 8, 0, 0, {{3, 2, 7}}, jpeg);
    // The keys are written out as numbers, so this check does not depend on Stored computing the
    // same word as the loader.
    for (const auto& [display, key] : {std::pair{DDRAW_DISPLAY_FORMAT::R5G6B5, uint16_t{0xF81F}},
                                       std::pair{DDRAW_DISPLAY_FORMAT::R5G5B5, uint16_t{0x7C1F}}})
    {
        SCOPED_TRACE(DisplayDepthName(display));
        StartDisplay(display);
        SURFACE surface;
        ASSERT_EQ(LoadMjp(surface, mjp), 1);
        ASSERT_EQ(surface.Lock(), 1);
        for (int32_t x = 0; x < 16; ++x)
        {
            uint16_t word;
            std::memcpy(&word, surface.m_Pixels + 2 * surface.m_Pitch + 2 * x, 2);
            // Works in both directions: columns 3 to 9 must hold the key and the others must not.
            // The picture's own pixels in row 2 therefore have to differ from it.
            EXPECT_EQ(word == key, x >= 3 && x < 10) << "column " << x;
        }
        surface.Unlock();
    }
}

TEST_F(JPEG_FILE_TEST, HalfSizeMjpHalvesPictureJpegAndSpans)
{
    const std::string jpeg = PatternJpeg(101, 51, JPEG_TEST_COLOURS::RGB);
    const RGB_IMAGE half = Reference(jpeg, true);
    // Half sizes round up: (101 + 1) / 2 = 51 and (51 + 1) / 2 = 26. Odd sizes are used because
    // rounding down would give 50 and 25.
    ASSERT_EQ(half.m_Width, 51);
    ASSERT_EQ(half.m_Height, 26);
    // Kept: an even row of length 2 or more; gone: length 1, an odd row.
    const std::vector<MASK_SPAN> spans = {{4, 10, 6}, {7, 20, 2}, {30, 12, 1}, {40, 13, 8}};
    // Filled in by hand because Marked knows nothing of halving. By the rounding used below, the
    // span of length 1 at x = 30 would still cover column 15, so its absence has to come from the
    // rule about lengths.
    std::vector<std::vector<bool>> marked(26, std::vector<bool>(51, false));
    for (int32_t x = 2; x < 5; ++x)
        marked[5][size_t(x)] = true; // (4 + 1) / 2 to (4 + 6 + 1) / 2 on row 5
    marked[10][4] = true;            // (7 + 1) / 2 to (7 + 2 + 1) / 2 on row 10
    const std::string mjp = BuildMjp(101, 51, 0, 0, spans, jpeg);
    for (DDRAW_DISPLAY_FORMAT display : DISPLAYS)
    {
        SCOPED_TRACE(DisplayDepthName(display));
        StartDisplay(display);
        SURFACE surface;
        // Has to be set before loading, since the load itself decides the size.
        surface.m_HalfSize = 1;
        ASSERT_EQ(LoadMjp(surface, mjp), 1);
        EXPECT_EQ(surface.m_Width, 51);
        EXPECT_EQ(surface.m_Height, 26);
        ExpectPicture(surface, half, 0, 0, &marked);
    }
    // The placement halves too: (5 + 1) / 2 and (3 + 1) / 2.
    StartDisplay(DDRAW_DISPLAY_FORMAT::X8R8G8B8);
    SURFACE placed;
    placed.m_HalfSize = 1;
    // The 121 x 61 picture halves to 61 x 31. The JPEG fills columns 3 to 53 and rows 2 to 27 of
    // it, leaving a blank border on every side that would reveal a wrong placement.
    ASSERT_EQ(LoadMjp(placed, BuildMjp(121, 61, 5, 3, {}, jpeg)), 1);
    EXPECT_EQ(placed.m_Width, 61);
    EXPECT_EQ(placed.m_Height, 31);
    ExpectPicture(placed, half, 3, 2);
}

TEST_F(JPEG_FILE_TEST, UnreadableMjpFailsAndLeavesTheSurfaceReleased)
{
    const std::string jpeg = PatternJpeg(20, 12, JPEG_TEST_COLOURS::RGB);
    const std::string good = BuildMjp(20, 12, 0, 0, {{1, 1, 3}}, jpeg);
    std::string badSpanBytes = good;
    // Offset 12 holds the span count and offset 16 the size of the spans in bytes, both four bytes
    // with the low one first. One span takes 6 bytes, so 7 contradicts the count.
    badSpanBytes[16] = 7;
    std::string tooManySpans = BuildMjp(20, 12, 0, 0, {}, "");
    // 0x40 is 64 spans and 0x0180 is 384 bytes. 64 x 6 = 384, so the two fields agree and only the
    // length of the file gives the case away.
    tooManySpans[12] = char(0x40), tooManySpans[16] = char(0x80), tooManySpans[17] = char(0x01);
    std::string negativeCount = BuildMjp(20, 12, 0, 0, {}, jpeg);
    // A count of -1 with a byte size of -6 also satisfies six bytes a span, so comparing the two
    // fields is not enough to reject it.
    std::memset(&negativeCount[12], 0xFF, 4);
    std::memcpy(&negativeCount[16], "\xFA\xFF\xFF\xFF", 4);
    const struct
    {
        const char* m_Name;
        std::string m_Bytes;
    } cases[] = {
        {"span bytes not six a span", badSpanBytes},
        {"more spans than the file holds", tooManySpans},
        {"negative span count", negativeCount},
        {"head cut short", good.substr(0, 20)},
        {"JPEG cut short", good.substr(0, good.size() - good.size() / 3)},
        {"no JPEG", BuildMjp(20, 12, 0, 0, {{1, 1, 3}}, "")},
        {"CMYK JPEG", BuildMjp(20, 12, 0, 0, {}, PatternJpeg(20, 12, JPEG_TEST_COLOURS::CMYK))},
        {"zero width", BuildMjp(0, 12, 0, 0, {}, jpeg)},
        {"picture out of proportion to the file", BuildMjp(16000, 16000, 0, 0, {}, jpeg)},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_Name);
        SURFACE surface;
        ASSERT_EQ(LoadMjp(surface, good), 1);
        EXPECT_EQ(LoadMjp(surface, test.m_Bytes), 0);
        EXPECT_FALSE(surface.IsValid());

        ARCHIVE_FILE archive;
        ASSERT_TRUE(OpenZip(archive, {{"scene.mjp", test.m_Bytes}}));
        ASSERT_EQ(LoadMjp(surface, good), 1);
        EXPECT_EQ(surface.LoadMjpFromArchive(0, &archive, "scene.mjp"), 0);
        EXPECT_FALSE(surface.IsValid());
    }
}

TEST_F(JPEG_FILE_TEST, OnAPaletteDisplayMjpFailsAndJpegKeepsItsColours)
{
    // The fixture has no 8-bit display; the display's state word says so.
    const uint32_t saved = g_GraphicsLibrary.m_State;
    // Clears the format and layout bits before setting the 8-bit format, and leaves the rest of
    // the state word as it was.
    g_GraphicsLibrary.m_State = (saved & ~(SURFACE_FORMAT_MASK | SURFACE_LAYOUT_MASK)) | SURFACE_FORMAT_8;
    const std::string jpeg = PatternJpeg(8, 8, JPEG_TEST_COLOURS::RGB);
    SURFACE mjp;
    // Results are only stored here. The state word is global, so an ASSERT that returned before it
    // was restored would leave later tests with a false display.
    const int mjpResult = LoadMjp(mjp, BuildMjp(8, 8, 0, 0, {}, jpeg));
    const bool mjpValid = mjp.IsValid();
    SURFACE plain;
    const int plainResult = LoadJpeg(plain, jpeg);
    g_GraphicsLibrary.m_State = saved;
    EXPECT_EQ(mjpResult, 0);
    EXPECT_FALSE(mjpValid);
    ASSERT_EQ(plainResult, 1);
    // No conversion to palette indices exists: the picture stays 24-bit.
    EXPECT_EQ(plain.GetDepthCode(), DEPTH_24);
    ExpectPicture(plain, Reference(jpeg), 0, 0);
}

TEST_F(JPEG_FILE_TEST, PaintMjpSpansClipsAndKeepsTheLockState)
{
    for (DDRAW_DISPLAY_FORMAT display : DISPLAYS)
    {
        SCOPED_TRACE(DisplayDepthName(display));
        StartDisplay(display);
        SURFACE surface;
        ASSERT_EQ(surface.Create(SURFACE_FORMAT_NONE, 9, 4), 1);
        // On a surface of 9 x 4, the first span is cut to columns 7 and 8 of row 1 and the second
        // fits whole. The third starts at the right edge, the fourth lies below the last row and
        // the fifth has no length, so those three paint nothing.
        const std::vector<MASK_SPAN> spans = {{7, 1, 10}, {0, 3, 2}, {9, 0, 4}, {2, 4, 3}, {0, 0, 0}};
        surface.PaintMjpSpans(spans.data(), int32_t(spans.size()));
        EXPECT_FALSE(surface.IsLocked());
        RGB_IMAGE blank;
        blank.m_Samples.assign(3, 0);
        const auto marked = Marked(9, 4, spans);
        // Besides the spans, this expects a newly created surface to be all blank.
        ExpectPicture(surface, blank, 0, 0, &marked);
        // A surface locked by its caller stays locked.
        ASSERT_EQ(surface.Lock(), 1);
        // Painting the same spans twice makes no difference to the pixels; this call is about the
        // lock alone.
        surface.PaintMjpSpans(spans.data(), int32_t(spans.size()));
        EXPECT_TRUE(surface.IsLocked());
        surface.Unlock();
    }
    SURFACE empty;
    const MASK_SPAN span{0, 0, 4};
    empty.PaintMjpSpans(&span, 1); // not valid: nothing happens
    EXPECT_FALSE(empty.IsValid());
}

// Writes the fixtures of the JPEG and MJP fuzz target; run by hand with
// --gtest_also_run_disabled_tests and copy the folder's files into
// fuzz/corpus/jpeg_mjp_reader.
TEST_F(JPEG_FILE_TEST, DISABLED_WriteFuzzFixtures)
{
    // Lies outside the fixture's own folder, and this test does not delete it, so the files can be
    // collected afterwards.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "jpeg_mjp_reader";
    std::filesystem::create_directories(folder);
    // An ASSERT in here leaves only the lambda, so one file that cannot be opened fails the test
    // while the others are still written.
    const auto write = [&folder](const char* name, const std::string& bytes) {
        std::FILE* file = std::fopen((folder / name).string().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    };
    const std::string rgb = PatternJpeg(24, 16, JPEG_TEST_COLOURS::RGB);
    const std::string grey = PatternJpeg(16, 9, JPEG_TEST_COLOURS::GREY);
    const std::string cmyk = PatternJpeg(8, 8, JPEG_TEST_COLOURS::CMYK);
    // The fuzz target's first byte: bits 0-1 the kind (0 JPEG, 1 MJP, 2 MJP
    // at half size), bits 2-3 the display (5-5-5, 5-6-5, 24-bit, 32-bit).
    const auto choice = [](int kind, int display) { return std::string(1, char(kind | display << 2)); };
    write("rgb.jpg", choice(0, 3) + rgb);
    write("rgb_565.jpg", choice(0, 1) + rgb);
    write("grey.jpg", choice(0, 0) + grey);
    write("cmyk.jpg", choice(0, 2) + cmyk);
    write("cut.jpg", choice(0, 3) + rgb.substr(0, rgb.size() / 2));
    write("spans.mjp", choice(1, 1) + BuildMjp(30, 20, 3, 2, {{0, 0, 4}, {20, 19, 30}, {5, 3, 1}}, rgb));
    write("spans_555.mjp", choice(1, 0) + BuildMjp(24, 16, 0, 0, {{2, 2, 5}}, rgb));
    // Halving meets both outcomes here: the spans on rows 0 and 4 are kept, while the one on row 3
    // is dropped as an odd row.
    write("half.mjp", choice(2, 3) + BuildMjp(25, 17, 1, 1, {{0, 0, 4}, {3, 3, 2}, {6, 4, 7}}, rgb));
    write("half_565.mjp", choice(2, 1) + BuildMjp(24, 16, 0, 0, {{0, 2, 4}}, rgb));
    write("grey.mjp", choice(1, 2) + BuildMjp(16, 9, 0, 0, {{1, 1, 1}}, grey));
    // The 24 x 16 JPEG starts left of this 10 x 6 picture and runs past its right and bottom, and
    // the span of 100 is cut to two columns.
    write("past.mjp", choice(1, 3) + BuildMjp(10, 6, -5, 3, {{8, 5, 100}}, rgb));
    write("cut.mjp", choice(1, 2) + BuildMjp(24, 16, 0, 0, {{1, 2, 3}}, rgb.substr(0, rgb.size() * 3 / 4)));
}
} // namespace
