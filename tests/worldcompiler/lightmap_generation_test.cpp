// Lightmap generation: the lightmap laid over each polygon, its texels, the
// blur, and a whole generation over lighting sets into saved pages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "render/texture.h"
#include "tests/support/temp_folder.h"
#include "world/world_octree.h"
#include "worldcompiler/bsp_tree.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/light_sampling.h"
#include "worldcompiler/lightmap_generation.h"
#include "tests/worldcompiler/lighting_test_support.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/scene_lists.h"
#include "worldcompiler/tile_records.h"

namespace
{

// A rectangle at height y facing up.
std::unique_ptr<POLY> MakeFloor(float x0, float z0, float x1, float z1, float y = 0.0f)
{
    // The first edge runs along z and the second along x, and z cross x points up. Reversing the
    // order would turn the floor over and put the lights above it behind it.
    return MakeLitPolygon({{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}});
}

// The other light kinds of these tests start from this one and change its type. The shadow flag
// set here has no effect while shadows are switched off for the whole lighting state.
std::unique_ptr<SCENE_LIGHT> MakeOmni(const VECTOR3& position, float range, float red, float green, float blue)
{
    auto light = std::make_unique<SCENE_LIGHT>();
    light->m_Type = LIGHT_TYPE_OMNI;
    light->m_Position = position;
    light->m_Range = range;
    light->m_Colour[0] = red;
    light->m_Colour[1] = green;
    light->m_Colour[2] = blue;
    light->m_CastsShadows = 1;
    return light;
}

// Straight down from height 10 over everything near the origin.
std::unique_ptr<SCENE_LIGHT> MakeSun(float red, float green, float blue)
{
    // The range of 1000 and the inner width of 500 keep small polygons near the origin at
    // practically full strength, so expected colours can be worked out by hand.
    auto light = MakeOmni(VECTOR3(0, 10, 0), 1000.0f, red, green, blue);
    light->m_Type = LIGHT_TYPE_DIRECTIONAL;
    light->m_Direction = VECTOR3(0, -1, 0);
    // The planes are built from the light's position and direction, so both must be set by now.
    // The first two measure the distance sideways from the axis, the third the distance along it.
    light->m_Planes[0].FromPointAndNormal(light->m_Position, VECTOR3(0, 0, 1));
    light->m_Planes[1].FromPointAndNormal(light->m_Position, VECTOR3(1, 0, 0));
    light->m_Planes[2].FromPointAndNormal(light->m_Position, light->m_Direction);
    light->m_InnerWidth = 500.0f;
    light->m_OuterWidth = 1000.0f;
    return light;
}

// The members stand in memory order: a 32-bit A8R8G8B8 texel is stored with blue first, and so is
// a 32-bit TGA texel. Reordering them would swap colours in both readers below.
struct TEXEL
{
    uint8_t blue, green, red, alpha;
};

// Copies the top level row by row into one tightly packed list, so texel (column, row) sits at row
// * width + column. A null image or a failed lock gives an empty list, which a caller must rule
// out before it indexes or loops, since a loop over nothing passes.
std::vector<TEXEL> ReadImage(TEXTURE* image)
{
    std::vector<TEXEL> texels;
    D3DLOCKED_RECT locked = {};
    if (!image || !image->Lock(0, 0, nullptr, &locked))
        return texels;
    for (UINT row = 0; row < image->GetHeight(); ++row)
    {
        // Pitch is the length of a row in bytes and may be more than width * 4, so the start of a
        // row is found from it and not by running on from the row before.
        const uint8_t* bytes = static_cast<const uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch);
        for (UINT column = 0; column < image->GetWidth(); ++column, bytes += 4)
            texels.push_back({bytes[0], bytes[1], bytes[2], bytes[3]});
    }
    image->Unlock(0, 0);
    return texels;
}

// The largest red byte of an uncompressed 32-bit TGA file; -1 when unreadable.
int LargestRed(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A TGA header is 18 bytes long and its byte 16 holds the bits per pixel.
    if (bytes.size() < 18 || uint8_t(bytes[16]) != 32)
        return -1;
    int largest = 0;
    // Texels are four bytes with red third, so the scan starts 2 bytes behind the header. It
    // counts on a file with no ID field and with nothing after the pixels.
    for (size_t i = 18 + 2; i < bytes.size(); i += 4)
        largest = std::max(largest, int(uint8_t(bytes[i])));
    return largest;
}

// The texel of a saved 32-bit TGA page under page coordinates (u, v);
// all zero when the file cannot be read there.
TEXEL PageTexel(const std::filesystem::path& path, float u, float v)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 18 || uint8_t(bytes[16]) != 32)
        return {};
    // The header stores both sizes as 16-bit numbers with the low byte first, width at 12 and
    // height at 14.
    const int width = uint8_t(bytes[12]) | uint8_t(bytes[13]) << 8;
    const int height = uint8_t(bytes[14]) | uint8_t(bytes[15]) << 8;
    // The cast rounds down, so u = 0.5 on a page 256 wide gives column 128. A coordinate of
    // exactly 1 gives x = width and is turned away by the bounds check below.
    const int x = int(u * float(width)), y = int(v * float(height));
    // Rows run downwards when bit 5 of the descriptor is set, else upwards.
    const int row = (uint8_t(bytes[17]) & 0x20) ? y : height - 1 - y;
    // Byte 0 of the header is the length of an optional ID field that lies between the header and
    // the pixels.
    const size_t at = 18 + uint8_t(bytes[0]) + (size_t(row) * size_t(width) + size_t(x)) * 4;
    // The bounds are checked before a byte is read. The zero texel returned here has alpha 0, so a
    // test that expects an opaque texel fails on it instead of passing by accident.
    if (x < 0 || x >= width || row < 0 || row >= height || at + 4 > bytes.size())
        return {};
    return {uint8_t(bytes[at]), uint8_t(bytes[at + 1]), uint8_t(bytes[at + 2]), uint8_t(bytes[at + 3])};
}

// The middle of the polygon's lightmap on its page.
std::pair<float, float> LightmapMiddle(const POLY& polygon)
{
    // Averages the corner coordinates, which for a convex polygon gives a point inside it, away
    // from the border texels. It is a place on the page only once packing has turned texel
    // coordinates into page fractions, and the polygon must have a lightmap.
    float u = 0.0f, v = 0.0f;
    const int count = polygon.m_Lightmap->m_Coordinates.GetCount();
    for (int i = 0; i < count; ++i)
    {
        u += polygon.m_Lightmap->m_Coordinates[i].u / float(count);
        v += polygon.m_Lightmap->m_Coordinates[i].v / float(count);
    }
    return {u, v};
}

// Gives the tests an empty compiler state, small plain settings and a captured log. A test adds
// its polygons, builds the tree if it is going to light them, and then calls the generation steps
// itself in the order it needs.
class LIGHTMAP_GENERATION : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Planes, octree and lighting state are global, so whatever an earlier test left would
        // otherwise take part in this one.
        ClearCompilerPlanes();
        ClearCompiledOctree();
        ResetLightingState();
        SetLightmapNormalMaps(false);
        m_Settings.m_TexelSize = 0.5f;
        m_Settings.m_MaxLightmapSize = 64;
        // With no ambient light, a texel that is not black owes its colour to a lamp or to the
        // material's glow, unless a test sets the ambient itself.
        m_Settings.m_Ambient[0] = m_Settings.m_Ambient[1] = m_Settings.m_Ambient[2] = 0.0f;
        SetLogMessageHook([this](const char* text) { m_Log += text; });
    }
    void TearDown() override
    {
        // The hook captured this, so it has to be removed before the fixture is destroyed.
        SetLogMessageHook({});
        ResetLightingState();
        SetLightmapNormalMaps(false);
        ClearCompiledOctree();
        // The polygons go before the images are released, because their lightmaps hold those
        // images until then. m_List still contains the old pointers afterwards, so nothing may
        // walk it from here on.
        m_Polygons.clear();
        ReleaseUnheldLightmapImages();
        ClearCompilerPlanes();
    }

    POLY* Add(std::unique_ptr<POLY> polygon)
    {
        // The raw pointer is listed before the move empties the local one. Both containers grow
        // together, so an index means the same polygon in each, and the returned pointer stays
        // valid because growing the vector moves only the owners.
        m_List.Append(polygon.get());
        m_Polygons.push_back(std::move(polygon));
        return m_Polygons.back().get();
    }

    // Call it after the last Add: the octree is built from the list as it stands at this moment.
    void BuildTree() { ASSERT_NE(BuildOctree(m_List), nullptr); }

    // An ambient light of 0.2 on a white material of ambient 0.5 that
    // glows 0.05 of its own: 0.15 in every channel before any light.
    void UseAmbientAndGlow()
    {
        // The sum is 0.2 * 0.5 + 0.05 = 0.15, which becomes the byte 38 (0.15 * 255 = 38.25, cut
        // off). The diffuse of 1 lets the colour of a lamp through unscaled.
        m_Settings.m_Ambient[0] = m_Settings.m_Ambient[1] = m_Settings.m_Ambient[2] = 0.2f;
        for (float& c : m_Material.m_Ambient)
            c = 0.5f;
        for (float& c : m_Material.m_Diffuse)
            c = 1.0f;
        m_Material.m_SelfIllumination = 0.05f;
    }

    SCENE_COMPILE_SETTINGS m_Settings;
    MATERIAL_DATA m_Material;
    // Owns the polygons; m_List below only points at them.
    std::vector<std::unique_ptr<POLY>> m_Polygons;
    POINTER_ARRAY<POLY> m_List;
    std::string m_Log;
};

TEST_F(LIGHTMAP_GENERATION, LightmapCoversThePolygonWithABorderOfTwoTexels)
{
    // The triangle is tilted and lines up with no axis, so a lightmap laid out by dropping one
    // coordinate would get its edge lengths wrong.
    POLY* polygon = Add(MakeLitPolygon({{0.3f, 1, -0.7f}, {0.1f, 1.2f, 2.0f}, {2.4f, 0.6f, 1.1f}}));
    ASSERT_TRUE(SetupPolygonLightmap(*polygon, false, m_Material, m_Settings));
    const POLY_LIGHTMAP& lightmap = *polygon->m_Lightmap;
    ASSERT_EQ(lightmap.m_Coordinates.GetCount(), 3);
    EXPECT_EQ(lightmap.m_Count, 3);
    // No page is assigned until the lightmaps are packed.
    EXPECT_EQ(lightmap.m_Page, -1);
    EXPECT_EQ(lightmap.m_Uniform, 1);
    EXPECT_EQ(lightmap.m_Scale, 1);
    float minU = 1e9f, maxU = -1e9f, minV = 1e9f, maxV = -1e9f;
    for (int i = 0; i < 3; ++i)
    {
        const TEXTURE_COORDINATE c = lightmap.m_Coordinates[i];
        minU = std::min(minU, c.u), maxU = std::max(maxU, c.u);
        minV = std::min(minV, c.v), maxV = std::max(maxV, c.v);
        // Texel distances are world distances over the texel size.
        const TEXTURE_COORDINATE n = lightmap.m_Coordinates[(i + 1) % 3];
        // For example the first edge, (-0.2, 0.2, 2.7), is about 2.71 long and must span about
        // 5.43 texels of size 0.5.
        const float edge = ((*polygon)[(i + 1) % 3] - (*polygon)[i]).Length();
        EXPECT_NEAR(std::hypot(n.u - c.u, n.v - c.v) * m_Settings.m_TexelSize, edge, 1e-4f);
    }
    // The bounds are widened by half a texel, cut towards zero and then moved out by the border. A
    // smallest u of 0.6 gives trunc(0.1) - 2 = -2, and one of -1.2 gives trunc(-1.7) - 2 = -3.
    EXPECT_EQ(lightmap.m_OriginU, std::trunc(minU - 0.5f) - 2.0f);
    EXPECT_EQ(lightmap.m_OriginV, std::trunc(minV - 0.5f) - 2.0f);
    // The 5 is two border texels on either side plus one because both end texels count. With u
    // from 0.6 to 4.2 this is 4 - 0 + 5 = 9, the texels -2 to 6.
    EXPECT_EQ(lightmap.m_Width, int(std::trunc(maxU + 0.5f) - std::trunc(minU - 0.5f)) + 5);
    EXPECT_EQ(lightmap.m_Height, int(std::trunc(maxV + 0.5f) - std::trunc(minV - 0.5f)) + 5);
    TEXTURE* image = lightmap.GetTexture(0);
    ASSERT_NE(image, nullptr);
    // The TEXEL layout and the four-byte steps of ReadImage depend on this format.
    EXPECT_EQ(image->GetFormat(), D3DFMT_A8R8G8B8);
    EXPECT_EQ(int(image->GetWidth()), lightmap.m_Width);
    EXPECT_EQ(int(image->GetHeight()), lightmap.m_Height);
    // Slot 1 is for the normal map, which SetUp switched off.
    EXPECT_EQ(lightmap.GetTexture(1), nullptr);
    // The plane lies flat at the depth: every corner's depth is the same.
    EXPECT_NE(lightmap.m_Depth, 0.0f);
}

TEST_F(LIGHTMAP_GENERATION, SizesAreAtLeastFiveAndAtMostTheMaximum)
{
    // At texel size 1 the square spans a hundredth of a texel. Both widened bounds are cut to 0,
    // which leaves just the 5 texels of border and end.
    POLY* tiny = Add(MakeFloor(0.0f, 0.0f, 0.01f, 0.01f));
    m_Settings.m_TexelSize = 1.0f;
    ASSERT_TRUE(SetupPolygonLightmap(*tiny, false, m_Material, m_Settings));
    EXPECT_EQ(tiny->m_Lightmap->m_Width, 5);
    EXPECT_EQ(tiny->m_Lightmap->m_Height, 5);
    EXPECT_EQ(m_Log, "");

    // At 0.125 the strip is 800 by 8 texels. The width would be 800 + 5 = 805 and is held to 512,
    // while the height of 13 fits and must stay untouched.
    POLY* wide = Add(MakeFloor(-50.0f, 0.0f, 50.0f, 1.0f));
    m_Settings.m_TexelSize = 0.125f;
    m_Settings.m_MaxLightmapSize = 512;
    ASSERT_TRUE(SetupPolygonLightmap(*wide, false, m_Material, m_Settings));
    const POLY_LIGHTMAP& lightmap = *wide->m_Lightmap;
    EXPECT_EQ(lightmap.m_Width, 512);
    EXPECT_EQ(lightmap.m_Height, 8 + 5);
    // The whole log is compared, so the height must not be reported as well.
    EXPECT_EQ(m_Log, "ERROR - lightmap width larger than 512.\n");
    // The image has to be made at the limited size, or code that walks it by m_Width would run
    // past its rows.
    EXPECT_EQ(int(lightmap.GetTexture(0)->GetWidth()), lightmap.m_Width);
}

TEST_F(LIGHTMAP_GENERATION, TexelSizeNotAboveZeroIsRefused)
{
    POLY* polygon = Add(MakeFloor(0.0f, 0.0f, 1.0f, 1.0f));
    // NaN is neither above nor below zero, so a test for "zero or less" would let it through; only
    // a test for "above zero" turns it away.
    for (float texel : {0.0f, -0.5f, std::nanf("")})
    {
        SCOPED_TRACE(texel);
        // Cleared on each pass and again before the second call, so that an earlier message cannot
        // satisfy a later check.
        m_Log.clear();
        m_Settings.m_TexelSize = texel;
        EXPECT_FALSE(SetupPolygonLightmap(*polygon, false, m_Material, m_Settings));
        EXPECT_EQ(polygon->m_Lightmap, nullptr);
        EXPECT_NE(m_Log.find("ERROR - lightmap texel size"), std::string::npos);
        BBLIGHTLIST set;
        set.m_Name = "Day";
        m_Log.clear();
        // A whole generation has to refuse the size too, and before its first set: no "Generating"
        // line may appear and the polygon must still be without a lightmap.
        EXPECT_FALSE(GenerateLightmaps("SCENE", nullptr, nullptr, m_List, {&set}, {&m_Material}, m_Settings));
        EXPECT_NE(m_Log.find("ERROR - lightmap texel size"), std::string::npos);
        EXPECT_EQ(m_Log.find("Generating"), std::string::npos);
        EXPECT_EQ(polygon->m_Lightmap, nullptr);
    }
}

TEST_F(LIGHTMAP_GENERATION, NewLightmapsHoldTheSelfIlluminationOrWhite)
{
    POLY* polygon = Add(MakeFloor(0.0f, 0.0f, 1.0f, 1.0f));
    m_Material.m_SelfIllumination = 0.5f;
    ASSERT_TRUE(SetupPolygonLightmap(*polygon, false, m_Material, m_Settings));
    // 0.5 * 255 = 127.5 is cut to 127. Alpha is 0 here, whereas LightPolygon writes 255.
    for (const TEXEL& t : ReadImage(polygon->m_Lightmap->GetTexture(0)))
        ASSERT_TRUE(t.red == 127 && t.green == 127 && t.blue == 127 && t.alpha == 0);
    // Unclamped, 3 * 255 = 765 would wrap to 253 in a byte, so the exact 255 below tells clamping
    // from wrapping.
    m_Material.m_SelfIllumination = 3.0f; // clamped
    ASSERT_TRUE(SetupPolygonLightmap(*polygon, false, m_Material, m_Settings));
    EXPECT_EQ(ReadImage(polygon->m_Lightmap->GetTexture(0)).front().red, 255);
    // With the second argument set, the image starts white and opaque whatever the material glows.
    ASSERT_TRUE(SetupPolygonLightmap(*polygon, true, m_Material, m_Settings));
    for (const TEXEL& t : ReadImage(polygon->m_Lightmap->GetTexture(0)))
        ASSERT_TRUE(t.red == 255 && t.green == 255 && t.blue == 255 && t.alpha == 255);
}

TEST_F(LIGHTMAP_GENERATION, TexelsTakeAmbientLightAndSelfIllumination)
{
    POLY* polygon = Add(MakeFloor(-1.0f, -1.0f, 1.0f, 1.0f));
    BuildTree();
    auto sun = MakeSun(0.5f, 0.25f, 0.0f);
    UseAmbientAndGlow();
    ASSERT_TRUE(SetupPolygonLightmap(*polygon, false, m_Material, m_Settings));
    ASSERT_TRUE(LightPolygon(LIGHT_LIST{sun.get()}, *polygon, m_Material, m_Settings));
    // 10 m from a light of range 1000: 0.9999 of it.
    const float a = 1.0f - 0.0001f;
    // Ambient, lamp and glow are added before the one conversion to a byte, which cuts off: red is
    // 165 and blue 38. Green is 0.399975 * 255 = 101.99, so 101; leaving out the lamp's slight
    // fading would make it 102.
    const uint8_t red = uint8_t((0.1f + 0.5f * a + 0.05f) * 255.0f);
    const uint8_t green = uint8_t((0.1f + 0.25f * a + 0.05f) * 255.0f);
    const uint8_t blue = uint8_t((0.1f + 0.05f) * 255.0f);
    const std::vector<TEXEL> texels = ReadImage(polygon->m_Lightmap->GetTexture(0));
    // Checked first, because the loop below would pass on an empty list.
    ASSERT_EQ(texels.size(), size_t(polygon->m_Lightmap->m_Width * polygon->m_Lightmap->m_Height));
    // The border texels are included: they are lit like those under the polygon, so filtering at
    // its edge does not pull in a foreign colour.
    for (const TEXEL& t : texels)
        ASSERT_TRUE(t.red == red && t.green == green && t.blue == blue && t.alpha == 255)
            << int(t.red) << " " << int(t.green) << " " << int(t.blue) << " " << int(t.alpha);
    EXPECT_NE(polygon->m_Flags & POLY_FLAG_LIT, 0u);
    EXPECT_EQ(GetLightingPolygon(), polygon);
    // It stays uniform because no shadow ray was traced and the polygon has no corner normals.
    EXPECT_EQ(polygon->m_Lightmap->m_Uniform, 1);

    // A decided shadow test, or corner normals off the plane's, make it non-uniform.
    SetCastShadows(true);
    // Nothing stands in the sun's way, but a traced ray that finds the way open counts as decided
    // too, and that alone ends uniformity.
    ASSERT_TRUE(LightPolygon(LIGHT_LIST{sun.get()}, *polygon, m_Material, m_Settings));
    EXPECT_EQ(polygon->m_Lightmap->m_Uniform, 0);
    SetCastShadows(false);
    // Setting up again starts from a uniform lightmap, and shadows are off once more, so the 0
    // expected below can come only from the corner normals.
    ASSERT_TRUE(SetupPolygonLightmap(*polygon, false, m_Material, m_Settings));
    ASSERT_TRUE(polygon->m_Normals.Allocate(4));
    for (int i = 0; i < 4; ++i)
        polygon->m_Normals[i] = VECTOR3(0, 1, 0);
    // A lean of a thousandth in a single corner must be enough.
    polygon->m_Normals[2] = VECTOR3(0.001f, 1, 0);
    ASSERT_TRUE(LightPolygon(LIGHT_LIST{sun.get()}, *polygon, m_Material, m_Settings));
    EXPECT_EQ(polygon->m_Lightmap->m_Uniform, 0);

    // Without an image nothing is written.
    polygon->m_Lightmap->SetTexture(0, nullptr);
    EXPECT_FALSE(LightPolygon(LIGHT_LIST{sun.get()}, *polygon, m_Material, m_Settings));
}

TEST_F(LIGHTMAP_GENERATION, BlurKeepsAUniformLightmapAndSpreadsASpot)
{
    POLY* polygon = Add(MakeFloor(0.0f, 0.0f, 3.0f, 2.0f));
    // A glow of 0.6 fills the image with 153. The blur has to give back the same bytes up to the
    // outermost texels, where a kernel losing the weights that fall outside would darken the edge.
    m_Material.m_SelfIllumination = 0.6f;
    ASSERT_TRUE(SetupPolygonLightmap(*polygon, false, m_Material, m_Settings));
    TEXTURE* image = polygon->m_Lightmap->GetTexture(0);
    const std::vector<TEXEL> before = ReadImage(image);
    ASSERT_TRUE(BlurLightmap(*polygon));
    const std::vector<TEXEL> after = ReadImage(image);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_TRUE(after[i].red == before[i].red && after[i].green == before[i].green &&
                    after[i].blue == before[i].blue && after[i].alpha == before[i].alpha)
            << i;

    // One white texel in black spreads by the kernel: 8 of 48 stays at its place.
    D3DLOCKED_RECT locked = {};
    ASSERT_TRUE(image->Lock(0, 0, nullptr, &locked));
    // Only width * 4 bytes of a row are cleared, which leaves any padding up to the pitch alone.
    for (UINT row = 0; row < image->GetHeight(); ++row)
        std::memset(static_cast<uint8_t*>(locked.pBits) + row * size_t(locked.Pitch), 0, image->GetWidth() * 4);
    // Row 4, column 4. The image is 6 + 5 by 4 + 5 texels, so the spot keeps at least four texels
    // to each side and its spread does not touch an edge.
    uint8_t* centre = static_cast<uint8_t*>(locked.pBits) + 4 * size_t(locked.Pitch) + 4 * 4;
    // 240 is a multiple of 48, so the shares come out whole: 240 * 8 / 48 = 40 in place and 240 *
    // 4 / 48 = 20 beside it. Three texels away the kernel no longer reaches.
    centre[0] = centre[1] = centre[2] = 240;
    image->Unlock(0, 0);
    ASSERT_TRUE(BlurLightmap(*polygon));
    const std::vector<TEXEL> spread = ReadImage(image);
    EXPECT_EQ(spread[4 * image->GetWidth() + 4].red, 40);
    EXPECT_EQ(spread[4 * image->GetWidth() + 5].red, 20);
    EXPECT_EQ(spread[4 * image->GetWidth() + 7].red, 0);
}

TEST_F(LIGHTMAP_GENERATION, LightsAreCollectedWhenTheyCanReachThePolygon)
{
    POLY* polygon = Add(MakeFloor(0.0f, 0.0f, 2.0f, 2.0f));
    BBLIGHTLIST set;
    set.m_Lights.push_back(MakeOmni(VECTOR3(1, 3, 1), 5.0f, 1, 1, 1));    // 0: above
    set.m_Lights.push_back(MakeOmni(VECTOR3(1, -3, 1), 5.0f, 1, 1, 1));   // 1: below
    // Six above the plane with a range of 5.
    set.m_Lights.push_back(MakeOmni(VECTOR3(1, 6, 1), 5.0f, 1, 1, 1));    // 2: out of reach of the plane
    // Close enough to the plane, but 7 beyond the edge at x = 2.
    set.m_Lights.push_back(MakeOmni(VECTOR3(9, 1, 1), 5.0f, 1, 1, 1));    // 3: out of reach of the edges
    // 4 beyond the edge and 1 above it, so about 4.12 away and within the range of 5.
    set.m_Lights.push_back(MakeOmni(VECTOR3(6, 1, 1), 5.0f, 1, 1, 1));    // 4: within reach of an edge
    set.m_Lights.push_back(nullptr);                                      // 5
    set.m_Lights.push_back(MakeOmni(VECTOR3(1, 1, 1), 5.0f, 1, 1, 1));    // 6: unknown type
    set.m_Lights.back()->m_Type = 0;
    set.m_Lights.push_back(MakeSun(1, 1, 1));                             // 7: directional above
    // This spot and the next differ only in direction, so their aim decides which of them is
    // collected.
    set.m_Lights.push_back(MakeOmni(VECTOR3(1, -3, 1), 5.0f, 1, 1, 1));   // 8: spot below aiming up...
    set.m_Lights.back()->m_Type = LIGHT_TYPE_SPOT;
    set.m_Lights.back()->m_Direction = VECTOR3(0, 1, 0);
    set.m_Lights.push_back(MakeOmni(VECTOR3(1, -3, 1), 5.0f, 1, 1, 1));   // 9: ...and aiming down
    set.m_Lights.back()->m_Type = LIGHT_TYPE_SPOT;
    set.m_Lights.back()->m_Direction = VECTOR3(0, -1, 0);
    // If the list were not emptied first, light 0 would appear in it twice.
    LIGHT_LIST lights{set.m_Lights[0].get()}; // emptied first
    ASSERT_TRUE(CollectPolygonLights(set, *polygon, lights));
    // The collected lights keep the order they have in the set.
    const LIGHT_LIST expected{set.m_Lights[0].get(), set.m_Lights[4].get(), set.m_Lights[7].get(),
                              set.m_Lights[8].get()};
    EXPECT_EQ(lights, expected);

    BBLIGHTLIST none;
    none.m_Lights.push_back(MakeOmni(VECTOR3(1, -3, 1), 5.0f, 1, 1, 1));
    // False means that no light was found, and the result of the call before must be gone from the
    // list.
    EXPECT_FALSE(CollectPolygonLights(none, *polygon, lights));
    EXPECT_TRUE(lights.empty());
}

TEST_F(LIGHTMAP_GENERATION, NormalMapsAreMadeOnlyWhenSwitchedOn)
{
    POLY* polygon = Add(MakeFloor(-1.0f, -1.0f, 1.0f, 1.0f));
    BuildTree();
    ASSERT_TRUE(SetupPolygonLightmap(*polygon, false, m_Material, m_Settings));
    EXPECT_EQ(polygon->m_Lightmap->GetTexture(1), nullptr);
    SetLightmapNormalMaps(true);
    // The switch is read when a lightmap is set up, so turning it on does nothing for one already
    // made and the setup has to be repeated.
    ASSERT_TRUE(SetupPolygonLightmap(*polygon, false, m_Material, m_Settings));
    TEXTURE* normalMap = polygon->m_Lightmap->GetTexture(1);
    ASSERT_NE(normalMap, nullptr);
    // The plane normal (0, 1, 0) as (128, 255, 128).
    const TEXEL flat = ReadImage(normalMap).front();
    // Components from -1 to 1 are mapped to 0 to 255, so 0 lands in the middle at 128 and 1 at
    // 255.
    EXPECT_EQ(flat.red, 128);
    EXPECT_EQ(flat.green, 255);
    EXPECT_EQ(flat.blue, 128);
    EXPECT_EQ(flat.alpha, 255);
    // Lit from high above: the direction is (nearly) up.
    auto above = MakeOmni(VECTOR3(0, 100, 0), 1000.0f, 1, 1, 1);
    auto below = MakeOmni(VECTOR3(0, -5, 0), 1000.0f, 1, 1, 1);
    ASSERT_TRUE(LightPolygon(LIGHT_LIST{above.get()}, *polygon, m_Material, m_Settings));
    // The image is 9 texels wide, so 12 is row 1, column 3, about 1.6 from the centre. Under a
    // lamp 100 up the direction leans by about 0.016, some 2 byte steps, which the tolerance of 3
    // covers.
    const TEXEL up = ReadImage(normalMap)[12];
    EXPECT_EQ(up.green, 255);
    EXPECT_NEAR(up.red, 128, 3);
    EXPECT_NEAR(up.blue, 128, 3);
    // A texel no light reaches keeps what it held.
    ASSERT_TRUE(LightPolygon(LIGHT_LIST{below.get()}, *polygon, m_Material, m_Settings));
    // The lamp below is behind the floor and adds no direction, so the value of the run before
    // must survive.
    EXPECT_EQ(ReadImage(normalMap)[12].green, 255);
}

// Adds what a whole generation needs: a folder for the pages, and a cluster count of 1 to go with
// the cluster 0 that MakeLitPolygon gives its polygons.
class LIGHTMAP_GENERATION_RUN : public LIGHTMAP_GENERATION
{
protected:
    void SetUp() override
    {
        LIGHTMAP_GENERATION::SetUp();
        // The count belongs to the global scene lists, so the old value is kept and put back in
        // TearDown.
        m_Clusters = GetSceneLists().m_ClusterCount;
        GetSceneLists().m_ClusterCount = 1;
    }
    void TearDown() override
    {
        GetSceneLists().m_ClusterCount = m_Clusters;
        LIGHTMAP_GENERATION::TearDown();
    }

    int32_t m_Clusters = 0;
    TEMP_FOLDER m_Folder;
};

TEST_F(LIGHTMAP_GENERATION_RUN, LightsEverySetButTheSimplifiedOnesAndPacksAfterTheLast)
{
    POLY* floor = Add(MakeFloor(-1.0f, -1.0f, 1.0f, 1.0f));
    POLY* skipped = Add(MakeFloor(3.0f, 3.0f, 4.0f, 4.0f));
    // Three ways to be passed over follow: the flag, a material of -1, and an index of 9 where the
    // list holds a single material.
    skipped->m_Flags |= POLY_FLAG_NOT_LIGHTMAPPED;
    POLY* noMaterial = Add(MakeFloor(5.0f, 5.0f, 6.0f, 6.0f));
    noMaterial->m_Material = -1;
    POLY* badMaterial = Add(MakeFloor(7.0f, 7.0f, 8.0f, 8.0f));
    badMaterial->m_Material = 9;
    BuildTree();
    for (float& c : m_Material.m_Diffuse)
        c = 1.0f;

    // Each set has a lamp of its own colour, red, green or blue, so light that strays into another
    // set's page can be recognised.
    BBLIGHTLIST day, simplified, night;
    day.m_Name = "Day";
    day.m_Lights.push_back(MakeOmni(VECTOR3(0, 2, 0), 10.0f, 1, 0, 0));
    simplified.m_Name = "Day_Simplified";
    simplified.m_Lights.push_back(MakeOmni(VECTOR3(0, 2, 0), 10.0f, 0, 1, 0));
    night.m_Name = "Night";
    // Far away: it reaches nothing, and the floor must not keep the day's light.
    night.m_Lights.push_back(MakeOmni(VECTOR3(0, 50, 0), 10.0f, 0, 0, 1));

    const std::string folder = m_Folder.Path().string();
    // The null entry among the sets has to be stepped over like the simplified one.
    ASSERT_TRUE(GenerateLightmaps("SCENE", folder.c_str(), nullptr, m_List, {&day, nullptr, &simplified, &night},
                                  {&m_Material}, m_Settings));

    EXPECT_NE(m_Log.find("> Generating Lightmaps for lighting set Day\n"), std::string::npos);
    EXPECT_NE(m_Log.find("> Generating Lightmaps for lighting set Night\n"), std::string::npos);
    EXPECT_EQ(m_Log.find("Day_Simplified"), std::string::npos);
    EXPECT_NE(m_Log.find("[0 of 4] \r"), std::string::npos);
    EXPECT_NE(m_Log.find("> Saving lightmaps                               \n"), std::string::npos);
    EXPECT_NE(m_Log.find("Lighting took "), std::string::npos);
    // Polygons without a usable material are passed over silently, not reported.
    EXPECT_EQ(m_Log.find("ERROR"), std::string::npos);

    ASSERT_FALSE(day.m_Lightmaps.empty());
    ASSERT_FALSE(night.m_Lightmaps.empty());
    EXPECT_TRUE(simplified.m_Lightmaps.empty());
    const std::string& name = day.m_Lightmaps[0];
    // The folder part is cut at either kind of slash, since only the file name is fixed: scene,
    // set and page number.
    EXPECT_EQ(name.substr(name.find_last_of("\\/") + 1), "SCENE_Day_lmap0.tga");
    const std::filesystem::path dayPage = m_Folder.Path() / "SCENE_Day_lmap0.tga";
    const std::filesystem::path nightPage = m_Folder.Path() / "SCENE_Night_lmap0.tga";
    ASSERT_TRUE(std::filesystem::exists(dayPage));
    ASSERT_TRUE(std::filesystem::exists(nightPage));
    // The lamp is 2 above the floor with range 10, so the centre gets about 1 - 0.04 = 0.96 of
    // full red, roughly 244.
    EXPECT_GT(LargestRed(dayPage), 200);
    // No red in the entire page shows that the floor was set up afresh for Night and did not carry
    // over the lamp of Day.
    EXPECT_EQ(LargestRed(nightPage), 0);

    // Only the lightmapped polygon with a material has a lightmap; the final
    // packing (after Night) gave it page coordinates and released its image.
    ASSERT_NE(floor->m_Lightmap, nullptr);
    EXPECT_EQ(floor->m_Lightmap->GetTexture(0), nullptr);
    EXPECT_EQ(floor->m_Lightmap->m_Page, 0);
    for (int i = 0; i < floor->m_Lightmap->m_Coordinates.GetCount(); ++i)
    {
        // Before packing these were texel coordinates and could be negative or above 1.
        EXPECT_GE(floor->m_Lightmap->m_Coordinates[i].u, 0.0f);
        EXPECT_LE(floor->m_Lightmap->m_Coordinates[i].u, 1.0f);
    }
    EXPECT_EQ(skipped->m_Lightmap, nullptr);
    EXPECT_EQ(noMaterial->m_Lightmap, nullptr);
    EXPECT_EQ(badMaterial->m_Lightmap, nullptr);
    // Day lit the floor and Night did not, so the flag must outlast a later set that reaches
    // nothing.
    EXPECT_NE(floor->m_Flags & POLY_FLAG_LIT, 0u);
    // Nothing of the generation stays reachable.
    EXPECT_EQ(GetLightingPolygon(), nullptr);
    EXPECT_EQ(GetLightingPolygons(), nullptr);
}

TEST_F(LIGHTMAP_GENERATION_RUN, APolygonNoLightReachesShowsTheAmbientLightAndItsGlow)
{
    // The floor faces the day's lamp; the low ceiling beside it faces down,
    // away from the lamp above it, and the night's light reaches nothing.
    POLY* floor = Add(MakeFloor(-1.0f, -1.0f, 1.0f, 1.0f));
    // Here the first edge runs along x and the second along z, the reverse of MakeFloor, which
    // makes the polygon face down.
    POLY* ceiling = Add(MakeLitPolygon({{3, 1, 0}, {4, 1, 0}, {4, 1, 1}, {3, 1, 1}}));
    BuildTree();
    UseAmbientAndGlow();
    BBLIGHTLIST day, night;
    day.m_Name = "Day";
    day.m_Lights.push_back(MakeOmni(VECTOR3(0, 2, 0), 10.0f, 1, 0, 0));
    night.m_Name = "Night";
    night.m_Lights.push_back(MakeOmni(VECTOR3(0, 50, 0), 10.0f, 0, 0, 1));
    const std::string folder = m_Folder.Path().string();
    ASSERT_TRUE(GenerateLightmaps("SCENE", folder.c_str(), nullptr, m_List, {&day, &night}, {&m_Material}, m_Settings));
    ASSERT_EQ(m_Log.find("ERROR"), std::string::npos) << m_Log;
    // A lamp behind the polygon must not flag it, so the ceiling goes through the unlit case in
    // both sets.
    EXPECT_EQ(ceiling->m_Flags & POLY_FLAG_LIT, 0u);

    // Ambient 0.2 times the material's 0.5, and 0.05 of its own, in every
    // channel, opaque: what a texel every light is shadowed from shows.
    const uint8_t base = uint8_t((0.1f + 0.05f) * 255.0f);
    // Pairs a saved page with the polygon to look up on it.
    struct SEEN
    {
        const char* m_Page;
        const POLY* m_Polygon;
    };
    // The floor by day is left out because the lamp reaches it; it is checked after the loop.
    for (const SEEN& seen : {SEEN{"SCENE_Day_lmap0.tga", ceiling}, SEEN{"SCENE_Night_lmap0.tga", ceiling},
                             SEEN{"SCENE_Night_lmap0.tga", floor}})
    {
        ASSERT_NE(seen.m_Polygon->m_Lightmap, nullptr);
        ASSERT_EQ(seen.m_Polygon->m_Lightmap->m_Page, 0);
        // The coordinates come from the packing after the last set, yet they are used on the Day
        // page as well, so the pages of both sets must share one layout.
        const auto [u, v] = LightmapMiddle(*seen.m_Polygon);
        const TEXEL t = PageTexel(m_Folder.Path() / seen.m_Page, u, v);
        EXPECT_TRUE(t.red == base && t.green == base && t.blue == base && t.alpha == 255)
            << seen.m_Page << (seen.m_Polygon == floor ? " floor: " : " ceiling: ") << int(t.red) << " "
            << int(t.green) << " " << int(t.blue) << " " << int(t.alpha);
    }
    // The lamp's red shows on the floor by day.
    const auto [u, v] = LightmapMiddle(*floor);
    // 2 * 38 = 76 is far below what the lamp gives at the centre, where its 0.96 comes on top of
    // the 0.15.
    EXPECT_GT(PageTexel(m_Folder.Path() / "SCENE_Day_lmap0.tga", u, v).red, 2 * base);
}

TEST_F(LIGHTMAP_GENERATION_RUN, ABadNormalIsReportedAndLitAnyway)
{
    Add(MakeFloor(-1.0f, -1.0f, 1.0f, 1.0f));
    // A plane whose normal is half a unit long.
    auto made = std::make_unique<POLY>();
    // Built by hand, since MakeLitPolygon would look up the proper plane for these corners.
    const VECTOR3 corners[4] = {{-1, 5, -1}, {-1, 5, 1}, {1, 5, 1}, {1, 5, -1}};
    ASSERT_TRUE(made->SetPoints(corners));
    made->m_Material = 0;
    made->m_Cluster = 0;
    POLY* broken = Add(std::move(made));
    // 0.5 * y - 2.5 = 0 still means y = 5, so the corners lie on this plane and only the length of
    // its normal is wrong.
    broken->m_PlaneIndex = FindPlane(*broken, PLANE(0.0f, 0.5f, 0.0f, -2.5f));
    ASSERT_GE(broken->m_PlaneIndex, 0);
    // Makes sure the plane list kept the short normal; had it been brought to unit length, the
    // rest would test nothing.
    ASSERT_NEAR(GetCompilerPlane(broken->m_PlaneIndex)->b, 0.5f, 1e-6f);
    BuildTree();
    BBLIGHTLIST day;
    day.m_Name = "Day";
    const std::string folder = m_Folder.Path().string();
    // A bad normal is logged but does not make the generation fail, and a set without lights still
    // gives the polygon its lightmap.
    EXPECT_TRUE(GenerateLightmaps("SCENE", folder.c_str(), nullptr, m_List, {&day}, {&m_Material}, m_Settings));
    EXPECT_NE(m_Log.find("ERROR - bad poly normal!\n"), std::string::npos);
    EXPECT_NE(broken->m_Lightmap, nullptr);
}

// The sample's hall: an 8 x 8 x 3 m room of 1 m tiles with a pillar, three
// shadow-casting lights, a quarter-metre texel.
TEST_F(LIGHTMAP_GENERATION_RUN, AHallIsLitQuickly)
{
    // Lays columns * rows parallelograms from origin, stepping by across and up. Swapping the two
    // vectors, with their counts, covers the same area but turns the tiles to face the other way.
    auto tiles = [this](const VECTOR3& origin, const VECTOR3& across, const VECTOR3& up, int columns, int rows) {
        // Each tile faces the way of up x across.
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < rows; ++r)
            {
                const VECTOR3 a = origin + across * float(c) + up * float(r);
                // The first edge is up and the second across, which is where the facing of up x
                // across comes from.
                Add(MakeLitPolygon({a, a + up, a + up + across, a + across}));
            }
    };
    // Floor, ceiling and walls, all facing into the room.
    tiles(VECTOR3(-4, 0, -4), VECTOR3(0.5f, 0, 0), VECTOR3(0, 0, 0.5f), 16, 16);
    tiles(VECTOR3(-4, 3, -4), VECTOR3(0, 0, 1), VECTOR3(1, 0, 0), 8, 8);
    // Here across is the vertical, so the 3 counts the height and the 8 the length; in the next
    // call it is the other way round.
    tiles(VECTOR3(-4, 0, -4), VECTOR3(0, 1, 0), VECTOR3(1, 0, 0), 3, 8);
    tiles(VECTOR3(-4, 0, 4), VECTOR3(1, 0, 0), VECTOR3(0, 1, 0), 8, 3);
    tiles(VECTOR3(-4, 0, -4), VECTOR3(0, 0, 1), VECTOR3(0, 1, 0), 8, 3);
    tiles(VECTOR3(4, 0, -4), VECTOR3(0, 1, 0), VECTOR3(0, 0, 1), 3, 8);
    // A pillar facing out.
    tiles(VECTOR3(-0.5f, 0, -0.5f), VECTOR3(1, 0, 0), VECTOR3(0, 1, 0), 1, 3);
    tiles(VECTOR3(-0.5f, 0, 0.5f), VECTOR3(0, 1, 0), VECTOR3(1, 0, 0), 3, 1);
    tiles(VECTOR3(-0.5f, 0, -0.5f), VECTOR3(0, 1, 0), VECTOR3(0, 0, 1), 3, 1);
    tiles(VECTOR3(0.5f, 0, -0.5f), VECTOR3(0, 0, 1), VECTOR3(0, 1, 0), 1, 3);
    // The calls add 256 + 64 + 4 * 24 + 4 * 3 = 428 tiles.
    ASSERT_GT(m_List.GetCount(), 250);
    BuildTree();
    for (float& c : m_Material.m_Diffuse)
        c = 0.8f;
    BBLIGHTLIST day;
    day.m_Name = "Day";
    // From this lamp the farthest floor corner is about 8.9 away, within its range of 12. It faces
    // two sides of the pillar, and the next lamp, diagonally opposite, the other two.
    day.m_Lights.push_back(MakeOmni(VECTOR3(-2, 2.5f, -2), 12.0f, 1, 0.9f, 0.8f));
    day.m_Lights.push_back(MakeOmni(VECTOR3(2, 2.5f, 2), 12.0f, 0.6f, 0.7f, 1));
    day.m_Lights.push_back(MakeOmni(VECTOR3(2, 1.0f, -3), 6.0f, 0.3f, 0.3f, 0.3f));
    m_Settings.m_TexelSize = 0.25f;
    m_Settings.m_MaxLightmapSize = 256;
    // Shadows and blur are asked for through the settings here, where the tests above called
    // SetCastShadows and BlurLightmap directly.
    m_Settings.m_CastShadows = 1;
    m_Settings.m_BlurLightmaps = 1;
    m_Settings.m_KeepUnlitLightmaps = 1;
    const std::string folder = m_Folder.Path().string();
    ASSERT_TRUE(GenerateLightmaps("HALL", folder.c_str(), nullptr, m_List, {&day}, {&m_Material}, m_Settings));
    int lit = 0;
    for (const auto& polygon : m_Polygons)
        lit += (polygon->m_Flags & POLY_FLAG_LIT) != 0;
    // A single unflagged tile fails this, for instance one that was laid facing out of the room
    // and so has the lamps behind it.
    EXPECT_EQ(lit, m_List.GetCount());
    // The lights are in the page.
    EXPECT_GT(LargestRed(m_Folder.Path() / "HALL_Day_lmap0.tga"), 150);
}

} // namespace
