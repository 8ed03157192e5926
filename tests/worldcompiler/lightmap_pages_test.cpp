/*
 * Tests how lightmap images are packed onto shared pages, how polygon coordinates are rewritten to
 * match, and how the pages are saved as TGA files. A test builds polygons with solid-colour images
 * through the fixture, runs PackLightmaps on them, then reads back the records, the page texels or
 * the saved files. Pages, page size, scene lists, the renderer pointer and the normal-map switch
 * are global state, so the fixture or the test itself has to put them back. The cluster count and
 * page size must be set before packing, and pages must exist before they are read or saved.
 */
#include "worldcompiler/lightmap_pages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "tests/support/temp_folder.h"
#include "worldcompiler/bsp_tree.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/lightmap_generation.h"
#include "worldcompiler/scene_lists.h"
#include "worldcompiler/tile_records.h"

namespace
{
// Matches the memory order of a 32-bit A8R8G8B8 texel on a little-endian machine, so four bytes
// can be copied straight in. Initialisers therefore read blue first: {10, 20, 30, 0} is blue 10,
// green 20, red 30, alpha 0.
struct COLOUR
{
    uint8_t b, g, r, a;
    bool operator==(const COLOUR&) const = default;
};

COLOUR PageTexel(int page, int x, int y)
{
    TEXTURE* texture = GetLightmapPage(page);
    D3DLOCKED_RECT locked = {};
    if (!texture || !texture->Lock(0, 0, nullptr, &locked))
        return {1, 2, 3, 4};
    COLOUR c;
    // Rows are stepped by the locked pitch, which may be larger than width * 4.
    std::memcpy(&c, static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch) + size_t(x) * 4, 4);
    texture->Unlock(0, 0);
    return c;
}

// What a page holds where no lightmap was placed. Alpha is compared too, so untouched texels must
// be opaque.
constexpr COLOUR BLACK = {0, 0, 0, 255};

// Polygons with lightmap records and their images, as the lighting stage
// leaves them, with no renderer (images and pages live in memory).
class LIGHTMAP_PAGES : public ::testing::Test
{
protected:
    // Starts from known global state: a 512 page, one cluster to match the default in Add, and no
    // pages left from an earlier test. The renderer pointer is saved before it is cleared so that
    // TearDown can restore it.
    void SetUp() override
    {
        m_SavedRenderer = g_Renderer;
        g_Renderer = nullptr;
        UsePageSize(512);
        ClearSceneLists();
        GetSceneLists().m_ClusterCount = 1;
        DeleteLightmapPages();
    }
    void TearDown() override
    {
        DeleteLightmapPages();
        m_Polygons.Clear();
        // The lightmaps refer to the images by plain pointer and may still hold them, as after a
        // non-final packing, so the polygons go first. Left to the destructors, the order would be
        // reversed, because m_Images is declared after m_Owned.
        m_Owned.clear();
        m_Images.clear();
        ClearSceneLists();
        g_Renderer = m_SavedRenderer;
    }

    static void UsePageSize(int size)
    {
        SCENE_COMPILE_SETTINGS settings;
        settings.m_MaxLightmapSize = size;
        ApplyCompileSettings(settings);
    }

    // A lit polygon of the cluster with a width x height lightmap of one
    // colour; its three lightmap coordinates are texel positions with the
    // origin at (-2, -2).
    POLY& Add(int width, int height, COLOUR colour = {10, 20, 30, 0}, int cluster = 0, bool lit = true)
    {
        auto polygon = std::make_unique<POLY>();
        polygon->m_Cluster = cluster;
        if (lit)
            polygon->m_Flags |= POLY_FLAG_LIT;
        auto lightmap = std::make_unique<POLY_LIGHTMAP>();
        lightmap->m_Width = int16_t(width);
        lightmap->m_Height = int16_t(height);
        lightmap->m_OriginU = -2.0f;
        lightmap->m_OriginV = -2.0f;
        // The far corners lie at size - 5, which is size - 3 once the origin of -2 is taken off.
        // For a width of 100 the corner is at 95 and ends up 97 texels into the lightmap.
        const TEXTURE_COORDINATE corners[3] = {{0, 0}, {float(width) - 5, 0}, {0, float(height) - 5}};
        EXPECT_TRUE(lightmap->m_Coordinates.Assign(corners));
        auto image = std::make_unique<TEXTURE>();
        EXPECT_TRUE(image->Create(TEXTURE_KIND_SURFACE, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 0, UINT(width),
                                  UINT(height), 1));
        // FillColour takes fractions in red, green, blue, alpha order, while COLOUR stores blue
        // first.
        EXPECT_TRUE(image->FillColour(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f));
        lightmap->SetTexture(0, image.get());
        m_Images.push_back(std::move(image));
        polygon->m_Lightmap = std::move(lightmap);
        // The packing list takes the plain pointer before ownership moves into m_Owned. The
        // returned reference survives later calls, since growing the vector moves the owning
        // pointers and not the polygons.
        m_Polygons.Append(polygon.get());
        m_Owned.push_back(std::move(polygon));
        return *m_Owned.back();
    }

    // Indexes by order of creation, not by place on the page. Clearing m_Polygons leaves m_Owned
    // as it was, so after a second round of Add the old indices still mean the first polygons.
    POLY_LIGHTMAP& Lightmap(int index) { return *m_Owned[size_t(index)]->m_Lightmap; }

    POINTER_ARRAY<POLY> m_Polygons;
    std::vector<std::unique_ptr<POLY>> m_Owned;
    std::vector<std::unique_ptr<TEXTURE>> m_Images;
    RENDERER* m_SavedRenderer = nullptr;
};
} // namespace

TEST_F(LIGHTMAP_PAGES, FiveInOneRowTheSixthOneRowLower)
{
    // Blue runs from 0 to 200 in steps of 40, so a swapped pair would show. The third image has
    // alpha 0, which must reach the page like any other value.
    for (int i = 0; i < 6; ++i)
        Add(100, 100, {uint8_t(40 * i), 7, 9, uint8_t(i == 2 ? 0 : 200)});
    // The second argument keeps unlit lightmaps. The third marks the final packing, which turns
    // texel positions into page fractions and releases the images.
    ASSERT_TRUE(PackLightmaps(m_Polygons, false, true));
    ASSERT_EQ(GetLightmapPageCount(), 1);
    EXPECT_EQ(GetLightmapPage(0)->GetFormat(), D3DFMT_X8R8G8B8);
    EXPECT_EQ(GetLightmapPage(0)->GetWidth(), 512u);
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        const POLY_LIGHTMAP& lightmap = Lightmap(i);
        // Five widths of 100 take 500 of the 512 texels. The remaining 12 cannot hold a sixth, so
        // it starts a new row at y = 100, just below the first.
        const int x = i < 5 ? 100 * i : 0, y = i < 5 ? 0 : 100;
        EXPECT_EQ(lightmap.m_Page, 0);
        // Full values: 400 does not fit in a byte.
        EXPECT_EQ(lightmap.m_PageX, x);
        EXPECT_EQ(lightmap.m_PageY, y);
        // Page coordinates from the texel positions less the origin.
        EXPECT_FLOAT_EQ(lightmap.m_Coordinates[0].u, (x + 2) / 512.0f);
        EXPECT_FLOAT_EQ(lightmap.m_Coordinates[0].v, (y + 2) / 512.0f);
        // The corner at 95 less the origin of -2 gives 97, so lightmap 3 at x = 300 has u = 397 /
        // 512.
        EXPECT_FLOAT_EQ(lightmap.m_Coordinates[1].u, (x + 97) / 512.0f);
        EXPECT_FLOAT_EQ(lightmap.m_Coordinates[2].v, (y + 97) / 512.0f);
        // Copied with its alpha as it is; the final packing lets the image go.
        EXPECT_EQ(PageTexel(0, x + 99, y + 50), (COLOUR{uint8_t(40 * i), 7, 9, uint8_t(i == 2 ? 0 : 200)}));
        EXPECT_EQ(lightmap.GetTexture(0), nullptr);
        EXPECT_EQ(m_Images[size_t(i)]->GetReferenceCount(), 0);
    }
    // This texel lies in the 12-wide strip right of the fifth lightmap, and the next one lies
    // right of the sixth in the second row.
    EXPECT_EQ(PageTexel(0, 500, 50), BLACK);
    EXPECT_EQ(PageTexel(0, 100, 150), BLACK);
    EXPECT_EQ(PageTexel(0, 511, 511), BLACK);
}

TEST_F(LIGHTMAP_PAGES, ShortestFirstAndEqualHeightsInPolygonOrder)
{
    // The heights are 30, 10, 20 and 10, so the packing order is 1, 3, 2, 0. Adding up the widths
    // 10, 20 and 10 gives the expected x positions 0, 10, 30 and 40.
    Add(10, 30);
    Add(10, 10);
    Add(10, 20);
    Add(20, 10);
    ASSERT_TRUE(PackLightmaps(m_Polygons, false, true));
    EXPECT_EQ(Lightmap(1).m_PageX, 0);
    EXPECT_EQ(Lightmap(3).m_PageX, 10);
    EXPECT_EQ(Lightmap(2).m_PageX, 30);
    EXPECT_EQ(Lightmap(0).m_PageX, 40);
}

TEST_F(LIGHTMAP_PAGES, FullRowsAndPagesOpenNewOnes)
{
    // Two squares of 40 need 80 texels, more than 64 both across and down, so a page holds one of
    // them.
    UsePageSize(64);
    for (int i = 0; i < 3; ++i)
        Add(40, 40);
    ASSERT_TRUE(PackLightmaps(m_Polygons, false, true));
    ASSERT_EQ(GetLightmapPageCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Lightmap(i).m_Page, i);
        EXPECT_EQ(Lightmap(i).m_PageX, 0);
        EXPECT_EQ(Lightmap(i).m_PageY, 0);
    }
    // A record larger than a page is cut rather than looping for a page it fits.
    DeleteLightmapPages();
    m_Polygons.Clear();
    POLY& large = Add(40, 40);
    // Just the record is widened, and its image stays 40 x 40. The page size is still 64 here.
    large.m_Lightmap->m_Width = 600;
    ASSERT_TRUE(PackLightmaps(m_Polygons, false, true));
    EXPECT_EQ(GetLightmapPageCount(), 1);
    EXPECT_EQ(large.m_Lightmap->m_Page, 0);
}

TEST_F(LIGHTMAP_PAGES, ClustersNeverShareAPageAndClusterlessPolygonsGetNoLightmap)
{
    // With three clusters and at most one page needed for each, the page number equals the cluster
    // number.
    GetSceneLists().m_ClusterCount = 3;
    Add(10, 10, {1, 1, 1, 1}, 0);
    Add(10, 10, {2, 2, 2, 2}, 2);
    POLY& outside = Add(10, 10, {3, 3, 3, 3}, -1);
    ASSERT_TRUE(PackLightmaps(m_Polygons, false, true));
    // Cluster 1 has no lightmaps and still has its black page.
    ASSERT_EQ(GetLightmapPageCount(), 3);
    EXPECT_EQ(Lightmap(0).m_Page, 0);
    EXPECT_EQ(Lightmap(1).m_Page, 2);
    EXPECT_EQ(PageTexel(1, 5, 5), BLACK);
    EXPECT_EQ(PageTexel(2, 5, 5), (COLOUR{2, 2, 2, 2}));
    // Its texel coordinates would wrap in the world file: no lightmap.
    EXPECT_EQ(outside.m_Lightmap->m_Page, -1);
    for (const TEXTURE_COORDINATE& c : outside.m_Lightmap->m_Coordinates.GetSpan())
        EXPECT_EQ(c, (TEXTURE_COORDINATE{0, 0}));
    EXPECT_EQ(outside.m_Lightmap->GetTexture(0), nullptr);
}

TEST_F(LIGHTMAP_PAGES, UnlitLightmapsDroppedUnlessKept)
{
    Add(10, 10, {9, 9, 9, 9}, 0, false);
    Add(10, 10, {5, 5, 5, 5});
    ASSERT_TRUE(PackLightmaps(m_Polygons, false, true));
    // A dropped unlit lightmap still names a page, unlike a polygon without a cluster, which gets
    // -1.
    EXPECT_EQ(Lightmap(0).m_Page, 0);
    for (const TEXTURE_COORDINATE& c : Lightmap(0).m_Coordinates.GetSpan())
        EXPECT_EQ(c, (TEXTURE_COORDINATE{0, 0}));
    // Not copied: the lit one takes the first place.
    EXPECT_EQ(Lightmap(1).m_PageX, 0);
    EXPECT_EQ(PageTexel(0, 5, 5), (COLOUR{5, 5, 5, 5}));
    // Had the unlit lightmap taken the first 10 columns, the lit one would cover x = 10 to 19 and
    // this texel would hold its colour.
    EXPECT_EQ(PageTexel(0, 15, 5), BLACK);

    DeleteLightmapPages();
    m_Polygons.Clear();
    POLY& kept = Add(10, 10, {9, 9, 9, 9}, 0, false);
    ASSERT_TRUE(PackLightmaps(m_Polygons, true, true));
    EXPECT_EQ(PageTexel(0, kept.m_Lightmap->m_PageX + 5, 5), (COLOUR{9, 9, 9, 9}));
}

TEST_F(LIGHTMAP_PAGES, NonFinalPackingKeepsTexelCoordinatesAndImages)
{
    Add(10, 10, {1, 2, 3, 4}, 0, false);
    Add(20, 10);
    ASSERT_TRUE(PackLightmaps(m_Polygons, false, false));
    // The first lightmap is unlit and the keep argument is false, yet it still takes the first 10
    // columns: a non-final packing places unlit lightmaps too.
    EXPECT_EQ(Lightmap(1).m_PageX, 10);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_NE(Lightmap(i).GetTexture(0), nullptr);
        // The values are the corners set in Add, 10 - 5 and 20 - 5, neither shifted by the origin
        // nor divided by the page size.
        EXPECT_EQ(Lightmap(i).m_Coordinates[1].u, i == 0 ? 5.0f : 15.0f);
    }
    EXPECT_EQ(PageTexel(0, 5, 5), (COLOUR{1, 2, 3, 4}));
}

TEST_F(LIGHTMAP_PAGES, SavedPagesAreListedInTheSetAndStayInTheFolder)
{
    GetSceneLists().m_ClusterCount = 2;
    Add(10, 10, {1, 2, 3, 4});
    ASSERT_TRUE(PackLightmaps(m_Polygons, false, true));
    TEMP_FOLDER folder;
    BBLIGHTLIST set;
    // The dots and slashes are dropped from the scene name, which turns "../x/SCENE_Day" into
    // "xSCENE_Day" and keeps the files inside the given folder.
    ASSERT_TRUE(SaveLightmapImages("../x/SCENE_Day", folder.Path().string().c_str(), set));
    // The set names the pages without the folder they were written to.
    EXPECT_EQ(set.m_Lightmaps, (std::vector<std::string>{"xSCENE_Day_lmap0.tga", "xSCENE_Day_lmap1.tga"}));
    const std::string page = folder.ReadFile("xSCENE_Day_lmap0.tga");
    // An 18-byte TGA header is followed by uncompressed 4-byte pixels. The lightmap sits at (0,
    // 0), so its blue, green, red and alpha bytes come directly after the header.
    ASSERT_EQ(page.size(), 18u + 512 * 512 * 4);
    EXPECT_EQ(page.substr(18, 4), std::string({1, 2, 3, 4}));
    EXPECT_EQ(folder.ReadFile("xSCENE_Day_lmap1.tga").size(), page.size());

    // A page that cannot be written fails the save and names the file as
    // its folder was given. The pages replace the names a set brought from
    // an earlier compile (a tile's).
    std::string log;
    SetLogMessageHook([&log](const char* text) { log += text; });
    BBLIGHTLIST other;
    other.m_Lightmaps = {"tile_lm0.tga"};
    // This subfolder is not created, so opening a page file in it fails.
    const std::string missing = (folder.Path() / "missing").string();
    EXPECT_FALSE(SaveLightmapImages("SCENE_Day", missing.c_str(), other));
    // The hook holds a reference to the local log, so it must be removed before the test returns.
    SetLogMessageHook({});
    EXPECT_EQ(other.m_Lightmaps, (std::vector<std::string>{"SCENE_Day_lmap0.tga", "SCENE_Day_lmap1.tga"}));
    // The second page must be reported as well, although the first cannot be written either.
    EXPECT_NE(log.find(missing + "/SCENE_Day_lmap1.tga"), std::string::npos) << log;
}

// With the normal-map output on, each page has a twin that starts as the
// normal straight out and takes the normal maps at their lightmaps' places.
TEST_F(LIGHTMAP_PAGES, NormalMapsGoToTwinPagesSavedBeside)
{
    SetLightmapNormalMaps(true);
    GetSceneLists().m_ClusterCount = 1;
    // Both lightmaps are 10 high, so polygon order decides and this one lands at (0, 0).
    POLY& polygon = Add(10, 10, {1, 2, 3, 4});
    Add(20, 10, {5, 6, 7, 8});
    auto normalMap = std::make_unique<TEXTURE>();
    ASSERT_TRUE(normalMap->Create(TEXTURE_KIND_SURFACE, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 0, 10, 10, 1));
    ASSERT_TRUE(normalMap->FillColour(40 / 255.0f, 30 / 255.0f, 20 / 255.0f, 1.0f));
    // Slot 1 holds the normal map, beside the light image in slot 0. The second polygon has none.
    polygon.m_Lightmap->SetTexture(1, normalMap.get());
    m_Images.push_back(std::move(normalMap));
    // The results are kept in variables and checked after the switch is turned off again.
    const bool packed = PackLightmaps(m_Polygons, false, true);
    TEMP_FOLDER folder;
    BBLIGHTLIST set;
    const bool saved = packed && SaveLightmapImages("SCENE_Day", folder.Path().string().c_str(), set);
    TEXTURE* twin = GetNormalMapPage(0);
    COLOUR placed = {}, around = {};
    if (twin)
    {
        D3DLOCKED_RECT locked = {};
        ASSERT_TRUE(twin->Lock(0, 0, nullptr, &locked));
        const uint8_t* bits = static_cast<const uint8_t*>(locked.pBits);
        std::memcpy(&placed, bits, 4);
        // The two lightmaps cover 30 x 10 texels at the top left, so (100, 100) shows the twin's
        // starting colour.
        std::memcpy(&around, bits + size_t(100) * size_t(locked.Pitch) + 100 * 4, 4);
        twin->Unlock(0, 0);
    }
    // Neither SetUp nor TearDown resets this switch, and a failed ASSERT leaves the test at once,
    // so it is turned off before the checks that follow.
    SetLightmapNormalMaps(false);
    ASSERT_TRUE(saved);
    ASSERT_NE(twin, nullptr);
    // The smaller lightmap, with the normal map, comes first at (0, 0).
    EXPECT_EQ(placed, (COLOUR{20, 30, 40, 255}));
    EXPECT_EQ(around.b, around.g);
    // A normal component of zero is stored halfway up the byte range, at 127.5, so the tolerance
    // accepts rounding either way.
    EXPECT_NEAR(around.b, 128, 1);
    // The names list the lightmap pages only; the twins lie beside them.
    EXPECT_EQ(set.m_Lightmaps, std::vector<std::string>{"SCENE_Day_lmap0.tga"});
    EXPECT_EQ(folder.ReadFile("SCENE_Day_nmap0.tga").size(), folder.ReadFile("SCENE_Day_lmap0.tga").size());
    DeleteLightmapPages();
    EXPECT_EQ(GetNormalMapPage(0), nullptr);
}

TEST_F(LIGHTMAP_PAGES, ManyLightmapsLieInsideTheirPagesWithoutOverlap)
{
    UsePageSize(256);
    GetSceneLists().m_ClusterCount = 3;
    uint32_t seed = 12345;
    // A small generator with a fixed seed, whose unsigned arithmetic wraps by definition. Both
    // bounds are included: next(5, 60) takes the remainder by 56 and adds 5. The shift discards
    // the lowest bits, which repeat with short periods in such a generator.
    const auto next = [&seed](int low, int high) {
        seed = seed * 1664525u + 1013904223u;
        return low + int((seed >> 8) % uint32_t(high - low + 1));
    };
    constexpr int COUNT = 3000;
    // The compiler may evaluate the three draws in any order, so the checks below hold for
    // whatever sizes come out and expect no particular positions.
    for (int i = 0; i < COUNT; ++i)
        Add(next(5, 60), next(5, 60), {1, 1, 1, 1}, next(0, 2));
    ASSERT_TRUE(PackLightmaps(m_Polygons, false, true));

    // One byte per texel of a page counts how many lightmaps cover it.
    std::vector<std::vector<uint8_t>> used(size_t(GetLightmapPageCount()), std::vector<uint8_t>(256 * 256, 0));
    // The starting values lie beyond any real page number, so the first lightmap of a cluster
    // replaces both.
    std::vector<int> firstPageOfCluster(3, INT32_MAX), lastPageOfCluster(3, -1);
    for (int i = 0; i < COUNT; ++i)
    {
        const POLY& polygon = *m_Owned[size_t(i)];
        const POLY_LIGHTMAP& lightmap = *polygon.m_Lightmap;
        ASSERT_GE(lightmap.m_Page, 0);
        ASSERT_LT(lightmap.m_Page, GetLightmapPageCount());
        // The right and bottom edges are checked before the coverage map is indexed with them.
        ASSERT_LE(lightmap.m_PageX + lightmap.m_Width, 256);
        ASSERT_LE(lightmap.m_PageY + lightmap.m_Height, 256);
        const size_t cluster = size_t(polygon.m_Cluster);
        firstPageOfCluster[cluster] = std::min<int>(firstPageOfCluster[cluster], lightmap.m_Page);
        lastPageOfCluster[cluster] = std::max<int>(lastPageOfCluster[cluster], lightmap.m_Page);
        std::vector<uint8_t>& page = used[size_t(lightmap.m_Page)];
        // The old count is compared and then raised, so the first lightmap on a texel sees 0 and a
        // second one would see 1 and fail.
        for (int y = lightmap.m_PageY; y < lightmap.m_PageY + lightmap.m_Height; ++y)
            for (int x = lightmap.m_PageX; x < lightmap.m_PageX + lightmap.m_Width; ++x)
                ASSERT_EQ(page[size_t(y) * 256 + size_t(x)]++, 0) << "overlap at " << x << ", " << y;
    }
    // Clusters take runs of pages of their own, in cluster order.
    EXPECT_LT(lastPageOfCluster[0], firstPageOfCluster[1]);
    EXPECT_LT(lastPageOfCluster[1], firstPageOfCluster[2]);
}
