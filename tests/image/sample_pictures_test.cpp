// The sample's pictures as make-sample writes them: every kind loads through
// the loading dispatch and shows the sign it was made from (the lossy kinds
// within a tolerance), and the mask layer cuts its band out of the scene.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "image/surface.h"
#include "platform/graphics/image_codec.h"
#include "tests/image/display_fixture.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_pictures.h"

namespace
{
constexpr uint32_t MAGENTA = 0xFF00FF;

// The colour of a pixel as 0x00RRGGBB, for the 8-bit (palette), 24- and 32-bit surfaces.
uint32_t ColourAt(SURFACE& surface, int x, int y)
{
    const uint8_t* pixel = surface.m_Pixels + y * surface.m_Pitch + x * surface.m_BytesPerPixel;
    if (surface.m_BytesPerPixel == 1)
    {
        PALETTEENTRY entry = {};
        surface.GetPalette(pixel[0], 1, &entry);
        return uint32_t(entry.peRed) << 16 | uint32_t(entry.peGreen) << 8 | entry.peBlue;
    }
    return uint32_t(pixel[2]) << 16 | uint32_t(pixel[1]) << 8 | pixel[0];
}

int Difference(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

class SAMPLE_PICTURES_TEST : public DISPLAY_TEST
{
protected:
    void SetUp() override
    {
        // The writer starts and releases the display itself.
        ASSERT_TRUE(WriteSamplePictures(m_Folder.Path().string().c_str()));
        DISPLAY_TEST::SetUp();
    }
    std::string PathOf(const char* name) const
    {
        return (m_Folder.Path() / SAMPLE_PICTURES_FOLDER / name).string();
    }

    TEMP_FOLDER m_Folder;
};
} // namespace

TEST_F(SAMPLE_PICTURES_TEST, EveryKindShowsTheSign)
{
    struct CASE
    {
        const char* name;
        int tolerance; // 0 for the lossless kinds
    };
    const CASE cases[] = {{"Sign.bm", 0},   {"Sign.tga", 0},  {"Photo.bmp", 0},
                          {"Tiles.iff", 0}, {"Photo.jpg", 40}, {"Scene.mjp", 40}};
    for (const CASE& test : cases)
    {
        SCOPED_TRACE(test.name);
        SURFACE surface;
        ASSERT_EQ(surface.LoadImageFile(0, PathOf(test.name).c_str()), 1);
        ASSERT_EQ(surface.m_Width, SAMPLE_PICTURE_WIDTH);
        ASSERT_EQ(surface.m_Height, SAMPLE_PICTURE_HEIGHT);
        ASSERT_EQ(surface.Lock(), 1);
        int wrong = 0;
        // Away from the colour edges, where a lossy picture blurs.
        for (int y = 0; y < SAMPLE_PICTURE_HEIGHT; ++y)
            for (int x = 0; x < SAMPLE_PICTURE_WIDTH; ++x)
            {
                const bool nearEdge = test.tolerance && (x < 5 || y < 5 || x > SAMPLE_PICTURE_WIDTH - 6 ||
                                                         y > SAMPLE_PICTURE_HEIGHT - 6 ||
                                                         std::abs(x - SAMPLE_PICTURE_WIDTH / 2) < 3 ||
                                                         std::abs(y - SAMPLE_PICTURE_HEIGHT / 2) < 3);
                if (!nearEdge && Difference(ColourAt(surface, x, y), SamplePicturePixel(x, y)) > test.tolerance)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        surface.Unlock();
    }
}

// A metafile is fitted to 640 x 480: each of the sign's pixels becomes a
// block of ten, whose middle keeps its colour.
TEST_F(SAMPLE_PICTURES_TEST, TheMetafileShowsTheSignFittedToTheScreen)
{
    SURFACE surface;
    ASSERT_EQ(surface.LoadImageFile(0, PathOf("Plan.wmf").c_str()), 1);
    ASSERT_EQ(surface.m_Width, 640);
    ASSERT_EQ(surface.m_Height, 480);
    ASSERT_EQ(surface.Lock(), 1);
    int wrong = 0;
    for (int y = 0; y < SAMPLE_PICTURE_HEIGHT; ++y)
        for (int x = 0; x < SAMPLE_PICTURE_WIDTH; ++x)
            if (ColourAt(surface, x * 10 + 5, y * 10 + 5) != SamplePicturePixel(x, y))
                ++wrong;
    EXPECT_EQ(wrong, 0);
    surface.Unlock();
}

TEST_F(SAMPLE_PICTURES_TEST, TheMaskLayerCutsItsBandOutOfTheScene)
{
    SURFACE surface;
    ASSERT_EQ(surface.LoadImageFile(0, PathOf("Scene_l1.msk").c_str()), 1);
    ASSERT_EQ(surface.Lock(), 1);
    for (int y = 0; y < SAMPLE_PICTURE_HEIGHT; ++y)
    {
        const bool band = y >= SAMPLE_MASK_FIRST_ROW && y <= SAMPLE_MASK_LAST_ROW;
        const uint32_t colour = ColourAt(surface, SAMPLE_PICTURE_WIDTH / 4, y);
        if (band)
        {
            EXPECT_EQ(colour, MAGENTA) << "row " << y;
        }
        else if (y > 5)
        {
            EXPECT_NE(colour, MAGENTA) << "row " << y;
        }
    }
    // The scene's own spans cut its top-left corner.
    EXPECT_EQ(ColourAt(surface, 1, 1), MAGENTA);
    surface.Unlock();
}

// The interface draws its TGA pictures through the graphics layer's decoder:
// what the surfaces' writer wrote must come back there the right way up, in
// both codings.
TEST_F(SAMPLE_PICTURES_TEST, TheTextureDecoderReadsTheWrittenTga)
{
    for (uint32_t coding : {0u, 1u})
    {
        SCOPED_TRACE(coding ? "plain" : "run-length");
        SURFACE surface;
        ASSERT_EQ(surface.Create(SURFACE_FORMAT_24, SAMPLE_PICTURE_WIDTH, SAMPLE_PICTURE_HEIGHT), 1);
        ASSERT_EQ(surface.Lock(), 1);
        for (int y = 0; y < SAMPLE_PICTURE_HEIGHT; ++y)
            for (int x = 0; x < SAMPLE_PICTURE_WIDTH; ++x)
            {
                const uint32_t colour = SamplePicturePixel(x, y) ^ uint32_t(y);
                uint8_t* pixel = surface.m_Pixels + y * surface.m_Pitch + x * 3;
                pixel[0] = uint8_t(colour);
                pixel[1] = uint8_t(colour >> 8);
                pixel[2] = uint8_t(colour >> 16);
            }
        surface.Unlock();
        const std::string path = (m_Folder.Path() / "decoded.tga").string();
        ASSERT_EQ(surface.SaveSurfaceTga(coding, path.c_str()), 1);
        const std::string bytes = m_Folder.ReadFile("decoded.tga");
        IMAGE image;
        ASSERT_TRUE(DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image));
        ASSERT_EQ(image.argb.size(), size_t(SAMPLE_PICTURE_WIDTH) * SAMPLE_PICTURE_HEIGHT);
        int wrong = 0;
        for (int y = 0; y < SAMPLE_PICTURE_HEIGHT; ++y)
            for (int x = 0; x < SAMPLE_PICTURE_WIDTH; ++x)
                if ((image.argb[size_t(y) * SAMPLE_PICTURE_WIDTH + size_t(x)] & 0xFFFFFF) !=
                    (SamplePicturePixel(x, y) ^ uint32_t(y)))
                    ++wrong;
        EXPECT_EQ(wrong, 0);
    }
}
