// The world frame on the real headless device at 1024 x 768: the sample
// world seen from fixed cameras on both lighting paths, the visibility and
// entry rules as tables, the light slots of an entry, the translucent order,
// a lost device, and one frame of every world-file fuzz fixture that loads.
#include "tests/world/world_frame_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/graphics/d3dx_surface_io.h"
#include "render/dynamic_light.h"
#include "render/lighting_path.h"
#include "render/node_drawing.h"
#include "render/offscreen_target.h"
#include "scene/bone_node.h"
#include "scene/light_node.h"
#include "scene/skinning.h"
#include "tests/support/bytes_reader.h"
#include "tests/support/temp_folder.h"
#include "tests/world/world_test_support.h"
#include "world/world_lighting.h"
#include "tests/support/back_buffer.h"

namespace
{

// These two sizes feed CreateDevice, the resize in Draw and the index arithmetic of PixelAt, so a
// pixel's place in the vector is y * 1024 + x and the three must change together.
constexpr int FRAME_VIEW_WIDTH = 1024;
constexpr int FRAME_VIEW_HEIGHT = 768;

// The sample's flat pictures (tools/sample_tiles.cpp), 0xRRGGBB.
constexpr uint32_t ROOM_FLOOR = 0x96785A;
constexpr uint32_t ROOM_WALL = 0xC8BEAA;
constexpr uint32_t ROOM_LIGHTMAP = 0xFFDCA0;
constexpr uint32_t CORRIDOR_FLOOR = 0x5A6E82;
constexpr uint32_t CORRIDOR_LIGHTMAP = 0x96B4FF;

// Shift 16 picks red, 8 green and 0 blue, so 0x96785A gives 150, 120 and 90. Bits above the chosen
// byte are masked off, so an alpha byte does no harm.
int Channel(uint32_t colour, int shift)
{
    return int((colour >> shift) & 0xFF);
}

// A texel times a lightmap texel, channel by channel.
uint32_t Modulate(uint32_t a, uint32_t b)
{
    // Adding 127 before dividing by 255 rounds to the nearest step instead of down. The room floor
    // under its lightmap gives 150 * 255 -> 150, 120 * 220 -> 104 and 90 * 160 -> 56, so 0x966838.
    uint32_t out = 0;
    for (int shift : {16, 8, 0})
        out |= uint32_t((Channel(a, shift) * Channel(b, shift) + 127) / 255) << shift;
    return out;
}

// The distance is that of the worst channel, not a sum, so a tolerance of 12 in the tests allows
// all three channels to be off by 12 at once. Black against 0x0A0014 gives 20.
int Difference(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift : {16, 8, 0})
        worst = std::max(worst, std::abs(Channel(a, shift) - Channel(b, shift)));
    return worst;
}

// The plain sum of the three channels, from 0 to 765, without weighting for the eye. A margin of
// 20 on it can therefore come from one channel or be spread over all three.
int Brightness(uint32_t c)
{
    return Channel(c, 16) + Channel(c, 8) + Channel(c, 0);
}

// Which lights the device had on, seen from inside an entry's draw.
struct SLOT_RECORD
{
    int m_Calls = 0;
    // Rebuilt on each recorded draw, so it holds the lights of the latest one, while the two
    // counters add up until TearDown resets the record.
    std::vector<D3DLIGHT9> m_Enabled;
    // Slots beyond what the device shows at once that were ever written.
    int m_WrittenBeyondLimit = 0;
};
// Global because the renderer's draw hook is a plain function without a context pointer; a test
// reads it after Draw.
SLOT_RECORD g_Slots;

// Installed as the renderer's m_Draw operation, so it runs in the middle of a frame, while the
// entry's lights are still set on the device. After the frame the slots are off again and would
// tell nothing.
bool RecordLightSlots(SCENE_NODE*, CAMERA_NODE*)
{
    IDirect3DDevice9* device = g_Renderer->GetDevice();
    ++g_Slots.m_Calls;
    g_Slots.m_Enabled.clear();
    for (DWORD i = 0; i < DWORD(RENDERER_LIGHT_SLOTS); ++i)
    {
        BOOL on = FALSE;
        D3DLIGHT9 light = {};
        if (SUCCEEDED(device->GetLightEnable(i, &on)) && on && SUCCEEDED(device->GetLight(i, &light)))
            g_Slots.m_Enabled.push_back(light);
        // GetLight fails for a slot that was never given a light, so success at an index at or
        // beyond MaxActiveLights shows that something wrote there, even if the light was never
        // switched on.
        if (i >= g_Renderer->GetCaps().MaxActiveLights && SUCCEEDED(device->GetLight(i, &light)))
            ++g_Slots.m_WrittenBeyondLimit;
    }
    return true;
}

// A renderer at 1024 x 768 on the lighting path of the parameter (1 forced
// through fixed-function capabilities, 2 the shader path) and the sample
// world loaded from a fresh folder.
class WORLD_FRAME_TEST : public ::testing::TestWithParam<int>
{
protected:
    // The order matters: the capability switch is set before the old renderer goes and the new
    // device is made, so that device is created under it, and the path is chosen only once a
    // device exists. A skip here still leads to TearDown, which therefore has to cope with a
    // missing world or device.
    void SetUp() override
    {
        ResetLightingPathState();
        const int path = GetParam();
        D3D9SetFixedFunctionOnly(path == LIGHTING_PATH_FIXED_FUNCTION);
        DestroyGlobalRenderer();
        m_Renderer = CreateGlobalRenderer();
        if (!m_Renderer->CreateDevice(nullptr, FRAME_VIEW_WIDTH, FRAME_VIEW_HEIGHT, 0x605))
            GTEST_SKIP() << "no graphics device";
        SetLightingPath(path);
        // SetLightingPath gives no answer that is used here; whether the request took effect is
        // read back from g_LightingPath. Without this check the shader run could silently repeat
        // the fixed-function one.
        if (g_LightingPath != path)
            GTEST_SKIP() << "the device offers no shader path";
        std::string log;
        m_World = LoadSampleWorld(m_Folder.Path(), &log);
        if (!m_World)
            GTEST_SKIP() << "the sample world does not load with rendering "
                            "(WORLD::InitialiseWorldRendering / WORLD::BuildSectionBatches): "
                         << log;
    }

    // The world goes first because its entries were handed raw pointers to the scene nodes, then
    // the nodes, and the renderer only after both. The remaining calls put process-wide switches
    // back, so that the next test does not inherit a forced path, an offscreen target or old slot
    // records.
    void TearDown() override
    {
        m_World.reset();
        m_Nodes.clear();
        SetOffscreenTarget(nullptr, nullptr, false, false);
        DestroyGlobalRenderer();
        D3D9SetFixedFunctionOnly(false);
        ResetLightingPathState();
        g_Slots = {};
    }

    // One frame into the back buffer (cleared black first); its pixels.
    std::vector<uint32_t> Draw(CAMERA_NODE& camera, float frameTime = 0.02f)
    {
        // Clearing comes before RenderFrame, so whatever the world does not cover reads as 0. The
        // world's answer is kept in m_Drawn for the test to check, since this method returns
        // pixels even when nothing was drawn.
        EXPECT_TRUE(m_Renderer->BeginScene(frameTime));
        m_Renderer->Clear(0);
        m_Drawn = m_World->RenderFrame(&camera, frameTime);
        m_Renderer->EndScene();
        std::vector<uint32_t> pixels = ReadBackBufferPixels(m_Renderer->GetDevice());
        // Forces the vector to exactly 786432 pixels, padding with black if the read-back was
        // short, so that later indexing stays in range and a failed read shows up as wrong
        // colours.
        pixels.resize(size_t(FRAME_VIEW_WIDTH) * FRAME_VIEW_HEIGHT, 0);
        return pixels;
    }

    // The pixel a world point shows; black when it is off screen.
    static uint32_t PixelAt(const std::vector<uint32_t>& pixels, const VECTOR3& point)
    {
        // Uses the matrices the renderer holds now, not those of the frame in `pixels`. A picture
        // can only be sampled correctly while the camera of its frame is still the last one set,
        // which is why tests compare pictures taken from one camera.
        int x = 0, y = 0;
        if (!ProjectToScreen(point, x, y) || x < 0 || y < 0 || x >= FRAME_VIEW_WIDTH || y >= FRAME_VIEW_HEIGHT)
            return 0;
        // The top byte is dropped so that the result compares directly with the 0xRRGGBB
        // constants.
        return pixels[size_t(y) * FRAME_VIEW_WIDTH + size_t(x)] & 0xFFFFFFu;
    }

    // The fixture owns the node and the world only gets its address, so the node is kept in
    // m_Nodes even if the world refuses it. Null is returned in that case, and callers that need
    // the entry must check.
    WORLD_ENTRY* AddEntry(std::unique_ptr<SCENE_NODE> node, int32_t flags = 0)
    {
        // The address is taken before the node is moved into m_Nodes; the move changes the owner,
        // not the object, so the entry's pointer stays good.
        WORLD_ENTRY* entry = m_World->AddObject(node.get(), 0, false);
        if (entry)
            entry->m_Flags |= flags;
        m_Nodes.push_back(std::move(node));
        return entry;
    }

    // White diffuse light with black specular and ambient, so the only thing it can add is diffuse
    // light on surfaces in range. Null means that the world refused it.
    DYNAMIC_LIGHT* AddPointLight(const VECTOR3& at, float range, bool shadows)
    {
        auto* light = new DYNAMIC_LIGHT();
        light->SetPoint(at, range, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 1.0f, 0.0f, 0.0f);
        if (shadows)
            light->SetShadowMode(1);
        else
        {
            light->m_WorldShadows = false;
            light->m_ObjectShadows = false;
            light->m_Mode = 0;
        }
        // The light is deleted here only on refusal. After success the caller may change it
        // through the pointer but must not delete it.
        if (!m_World->AddDynamicLight(light))
        {
            delete light;
            return nullptr;
        }
        return light;
    }

    static void MoveLight(DYNAMIC_LIGHT* light, const VECTOR3& at)
    {
        // Feeds the light's own range and colours back in, with the same last three numbers as
        // AddPointLight, so that only the position differs afterwards.
        light->SetPoint(at, light->m_Light.Range, light->m_Light.Diffuse, light->m_Light.Specular,
                        light->m_Light.Ambient, 1.0f, 0.0f, 0.0f);
    }

    RENDERER* m_Renderer = nullptr;
    TEMP_FOLDER m_Folder;
    // Declared before m_World, so that even without TearDown the members are destroyed in the
    // order world, then nodes.
    std::vector<std::unique_ptr<SCENE_NODE>> m_Nodes;
    std::unique_ptr<WORLD> m_World;
    CAMERA_NODE m_Camera;
    bool m_Drawn = false;
};

} // namespace

// Runs the parameterised tests once per lighting path and ends their names in FixedFunction or
// Shader, so a failure tells which path broke.
INSTANTIATE_TEST_SUITE_P(Paths, WORLD_FRAME_TEST,
                         ::testing::Values(LIGHTING_PATH_FIXED_FUNCTION, LIGHTING_PATH_SHADER),
                         [](const auto& info) { return info.param == 1 ? "FixedFunction" : "Shader"; });

TEST_P(WORLD_FRAME_TEST, EachRoomShowsItsLightmapTimesItsTexture)
{
    struct VIEW
    {
        const char* m_Name;
        VECTOR3 m_Eye;
        VECTOR3 m_Target;
        int m_Section;
        uint32_t m_Expected;
    };
    // Looking down, from (0, -2, 0.01), the forward y is about -0.99999, past PlaceCamera's limit
    // of 0.99, so z serves as the up direction. The expected colours come to 0x966838, 0x354E82
    // and 0xC8A46B, far enough apart that a tolerance of 12 cannot mistake one for another.
    const VIEW views[] = {
        {"room A floor", {-9, 2, 9}, {-9, 0, 9.01f}, SAMPLE_ROOM_A, Modulate(ROOM_FLOOR, ROOM_LIGHTMAP)},
        {"corridor floor", {-21, 2, 9}, {-21, 0, 9.01f}, SAMPLE_CORRIDOR, Modulate(CORRIDOR_FLOOR, CORRIDOR_LIGHTMAP)},
        {"room B wall", {-38, 1.5f, 9}, {-38, 1.5f, 17}, SAMPLE_ROOM_B, Modulate(ROOM_WALL, ROOM_LIGHTMAP)},
    };
    for (const VIEW& v : views)
    {
        PlaceCamera(m_Camera, v.m_Eye, v.m_Target);
        const std::vector<uint32_t> pixels = Draw(m_Camera);
        ASSERT_TRUE(m_Drawn) << v.m_Name;
        EXPECT_EQ(m_World->m_CurrentSection, v.m_Section) << v.m_Name;
        // The target lies on the view axis, so this samples the middle of the picture, around
        // pixel (512, 384).
        const uint32_t seen = PixelAt(pixels, v.m_Target);
        EXPECT_LE(Difference(seen, v.m_Expected), 12)
            << v.m_Name << ": 0x" << std::hex << seen << " for 0x" << v.m_Expected;
        EXPECT_GT(m_World->m_Statistics[WORLD_STATISTIC_SUM], 0) << v.m_Name;
    }
}

TEST_P(WORLD_FRAME_TEST, RoomBIsDrawnThroughTheDoorwayOnlyWhenFacingIt)
{
    // From room A through both doorways onto room B's floor.
    const VECTOR3 eye(-14, 1.5f, 9), roomBFloor(-30, 0, 9);
    // The sight line falls 1.5 over 16 units of x. It passes the first doorway at x = -18 at
    // height 1.125 and the second at x = -24 at about 0.56, both under the 2-high openings and in
    // the middle of their width, so the floor of room B really is in plain sight.
    PlaceCamera(m_Camera, eye, roomBFloor);
    std::vector<uint32_t> pixels = Draw(m_Camera);
    ASSERT_EQ(m_World->m_CurrentSection, SAMPLE_ROOM_A);
    EXPECT_TRUE(m_World->m_SectionBits.TestBit(SAMPLE_CORRIDOR));
    EXPECT_TRUE(m_World->m_SectionBits.TestBit(SAMPLE_ROOM_B));
    EXPECT_LE(Difference(PixelAt(pixels, roomBFloor), Modulate(ROOM_FLOOR, ROOM_LIGHTMAP)), 12);

    // Same eye, turned to +x, so both doorways are behind the camera. Only the direction has
    // changed, which shows that the section set depends on the view and not just on the section
    // the camera stands in.
    PlaceCamera(m_Camera, eye, VECTOR3(0, 1.5f, 9));
    Draw(m_Camera);
    EXPECT_TRUE(m_World->m_SectionBits.TestBit(SAMPLE_ROOM_A));
    EXPECT_FALSE(m_World->m_SectionBits.TestBit(SAMPLE_ROOM_B));
}

TEST_P(WORLD_FRAME_TEST, TheSkyShowsOnlyThroughSkyPolygons)
{
    // The corridor's roof is of sky polygons; the rooms have ceilings.
    TEXTURE* key = nullptr;
    // The key is looked up by name among the world's materials because SetSkyboxTextures needs the
    // very texture that marks the sky polygons.
    for (SURFACE_MATERIAL* material : m_World->m_Materials)
        if (material && material->m_DiffuseName == "sky_key.tga")
            key = material->m_DiffuseTexture;
    ASSERT_TRUE(key) << "the sample corridor has no sky roof";
    LIGHTING_SET* corridor = m_World->m_Lighting.GetCurrentSet(SAMPLE_CORRIDOR);
    ASSERT_TRUE(corridor);
    FILEREADER_FOLDER tiles((m_Folder.Path() / GetPaletteKindFolder(PALETTE_TILE)).string().c_str());
    ASSERT_TRUE(SetSkyboxTextures(*corridor, &tiles, key, "sample_sky"));

    const VECTOR3 roof(-21, 3, 9.01f);
    PlaceCamera(m_Camera, {-21, 1.5f, 9}, roof);
    std::vector<uint32_t> pixels = Draw(m_Camera);
    const uint32_t sky = PixelAt(pixels, roof);
    // Blue has to lead red by more than 100. Magenta, with both at 255, fails this as well as the
    // next check, and so does a black hole in the roof.
    EXPECT_GT(Channel(sky, 0), Channel(sky, 16) + 100) << std::hex << sky;
    EXPECT_GT(Difference(sky, 0xFF00FF), 100) << "the key texture itself never shows";

    // Up in room A: its warmly lit ceiling, neither the sky nor the void.
    const VECTOR3 ceiling(-9, 3, 9.01f);
    PlaceCamera(m_Camera, {-9, 1.5f, 9}, ceiling);
    pixels = Draw(m_Camera);
    const uint32_t above = PixelAt(pixels, ceiling);
    // Red above 100 rules out the black of the cleared buffer, and red not below blue rules out
    // the sky found above the corridor.
    EXPECT_GT(Channel(above, 16), 100) << std::hex << above;
    EXPECT_GE(Channel(above, 16), Channel(above, 0)) << std::hex << above;
}

// Two floor points 8 apart take turns under a light of range 3. With the light 1 above one of
// them, the other is about 8.06 away and so out of reach, which lets each point serve as the
// control for the other.
TEST_P(WORLD_FRAME_TEST, AMovingPointLightBrightensTheFloorUnderItAndGathersOnlyWhenMoved)
{
    PlaceCamera(m_Camera, {-9, 8, 9}, {-9, 0, 9.01f});
    const VECTOR3 first(-13, 0, 9), second(-5, 0, 9);
    // The baseline is taken before the light exists; the later pictures are judged against it, so
    // the lightmapped colour of the floor cancels out.
    const std::vector<uint32_t> unlit = Draw(m_Camera);
    DYNAMIC_LIGHT* light = AddPointLight(first + VECTOR3(0, 1, 0), 3.0f, false);
    ASSERT_TRUE(light);

    std::vector<uint32_t> lit = Draw(m_Camera);
    EXPECT_FALSE(light->m_Static) << "a new light gathers its triangles";
    EXPECT_GT(Brightness(PixelAt(lit, first)), Brightness(PixelAt(unlit, first)) + 20);
    EXPECT_LE(Difference(PixelAt(lit, second), PixelAt(unlit, second)), 4);
    // Nothing moved since the last frame, so this one finds the light unchanged and marks it
    // static. The flag describes the frame just drawn and has to be read before the next Draw.
    Draw(m_Camera);
    EXPECT_TRUE(light->m_Static) << "a still light keeps what it gathered";

    MoveLight(light, second + VECTOR3(0, 1, 0));
    lit = Draw(m_Camera);
    EXPECT_FALSE(light->m_Static) << "a moved light gathers again";
    EXPECT_GT(Brightness(PixelAt(lit, second)), Brightness(PixelAt(unlit, second)) + 20);
    // The first spot must fall back to its unlit colour, so triangles gathered at the old place
    // may not go on being lit.
    EXPECT_LE(Difference(PixelAt(lit, first), PixelAt(unlit, first)), 4);
    Draw(m_Camera);
    EXPECT_TRUE(light->m_Static);
}

TEST_P(WORLD_FRAME_TEST, AStencilShadowedBoxDarkensTheFloorBehindIt)
{
    if (!m_Renderer->HasStencil())
        GTEST_SKIP() << "no stencil buffer";
    // The light, the box and the floor point behind it lie on one line.
    const VECTOR3 behind(-7, 0, 9);
    // The box spans x -10.5 to -9.5 and reaches y = 1. The line from the light at (-12, 1.5) to
    // the floor at (-7, 0) falls 0.3 per unit of x, enters through the box's top near x = -10.33
    // and leaves its back at height 0.75, so the point is well covered. It is about 5.2 from the
    // light, inside the range of 8.
    AddEntry(MakeColouredBox({-10, 0.5f, 9}, {0.5f, 0.5f, 0.5f}, 0x808080));
    DYNAMIC_LIGHT* light = AddPointLight({-12, 1.5f, 9}, 8.0f, true);
    ASSERT_TRUE(light);
    ASSERT_EQ(light->m_Mode, 1);
    PlaceCamera(m_Camera, {-8, 7, 9}, {-8, 0, 9.01f});
    Draw(m_Camera);
    // The picture that counts is the second one, when the new light and box have already been
    // through a frame.
    const std::vector<uint32_t> shadowed = Draw(m_Camera);

    // Only the two shadow flags are cleared; the light keeps its place, range and mode. A
    // difference between the pictures is thus due to the shadow and not to the light.
    light->m_WorldShadows = false;
    light->m_ObjectShadows = false;
    const std::vector<uint32_t> open = Draw(m_Camera);
    EXPECT_LT(Brightness(PixelAt(shadowed, behind)) + 20, Brightness(PixelAt(open, behind)));
    // Beside the shadow the floor is lit alike.
    const VECTOR3 beside(-7, 0, 12);
    // This point is about 6.0 from the light, still in range, while the shadow at x = -7 reaches
    // only to about z = 10.7. It guards against a shadow that darkens the whole floor.
    EXPECT_LE(Difference(PixelAt(shadowed, beside), PixelAt(open, beside)), 6);
}

TEST_P(WORLD_FRAME_TEST, FoggedOutlinedAndHighlightedEntriesShowTheirColours)
{
    constexpr uint32_t BOX = 0x2040A0;
    constexpr uint32_t OUTLINE = 0xFF00FF;
    constexpr uint32_t HIGHLIGHT = 0x600000;
    constexpr uint32_t FOG = 0x576F77;
    const VECTOR3 fogged(-11, 1, 9), outlined(-9, 1, 9), highlighted(-7, 1, 9);
    const VECTOR3 half(0.4f, 0.4f, 0.4f);
    // Three equal boxes side by side, 2 apart, with one effect on each. The marked picture has all
    // three effects; the plain one drops fog and highlight, and each box is then compared with
    // itself at the same pixel, so its own lighting does not matter.
    WORLD_ENTRY* fog = AddEntry(MakeColouredBox(fogged, half, BOX), 0x200);
    WORLD_ENTRY* outline = AddEntry(MakeColouredBox(outlined, half, BOX), 0x20);
    WORLD_ENTRY* highlight = AddEntry(MakeColouredBox(highlighted, half, BOX));
    ASSERT_TRUE(fog && outline && highlight);
    outline->m_OutlineColour = 0xFF000000u | OUTLINE;
    highlight->m_HighlightColour = 0xFF000000u | HIGHLIGHT;
    PlaceCamera(m_Camera, {-9, 1, 4}, {-9, 1, 9});
    Draw(m_Camera);
    const std::vector<uint32_t> marked = Draw(m_Camera);

    fog->m_Flags &= ~0x200;
    highlight->m_HighlightColour = 0;
    const std::vector<uint32_t> plain = Draw(m_Camera);
    const VECTOR3 front(0, 0, -0.4f);
    // Fog pulls the box towards the fog colour.
    EXPECT_LT(Difference(PixelAt(marked, fogged + front), FOG), Difference(PixelAt(plain, fogged + front), FOG));
    // The highlight adds its colour.
    const uint32_t tinted = PixelAt(marked, highlighted + front), untinted = PixelAt(plain, highlighted + front);
    // The highlight's red is 0x60 and a rise of 0x50 is asked for, which leaves 16 steps for
    // rounding and blending. Its blue is 0, so blue may hardly move.
    EXPECT_GE(Channel(tinted, 16), Channel(untinted, 16) + 0x50);
    EXPECT_LE(std::abs(Channel(tinted, 0) - Channel(untinted, 0)), 6);
    // The outline rims the box just outside its edge.
    int left = 0, top = 0, right = 0, bottom = 0;
    // Screen y grows downwards, so the corner with +0.6 in y gives the top row. The rectangle
    // reaches 0.2 beyond the box of half size 0.4 on all four sides, enough to hold the rim.
    ASSERT_TRUE(ProjectToScreen(outlined + VECTOR3(-0.6f, 0.6f, -0.4f), left, top));
    ASSERT_TRUE(ProjectToScreen(outlined + VECTOR3(0.6f, -0.6f, -0.4f), right, bottom));
    int rim = 0;
    // Adds 1 for each pixel within 8 of the outline colour. The box's own colour differs from it
    // by far more, so its face does not count although it lies inside the rectangle.
    for (int y = std::max(top, 0); y < std::min(bottom, FRAME_VIEW_HEIGHT); ++y)
        for (int x = std::max(left, 0); x < std::min(right, FRAME_VIEW_WIDTH); ++x)
            rim += Difference(marked[size_t(y) * FRAME_VIEW_WIDTH + size_t(x)] & 0xFFFFFFu, OUTLINE) <= 8;
    EXPECT_GT(rim, 50);
    // This entry has the same settings in both pictures, so its front must match: the fog and the
    // highlight of its neighbours may not leak into its draw.
    EXPECT_LE(Difference(PixelAt(marked, outlined + front), PixelAt(plain, outlined + front)), 6);
}

TEST_P(WORLD_FRAME_TEST, TranslucentBoxesBlendBackToFront)
{
    constexpr uint32_t NEAR_BLUE = 0x0000FF, FAR_RED = 0xFF0000;
    // The nearer box is placed first, so only the sort puts it last.
    AddEntry(MakeColouredBox({-9, 1, 8}, {0.5f, 0.5f, 0.5f}, NEAR_BLUE, true));
    AddEntry(MakeColouredBox({-9, 1, 12}, {1.5f, 1.5f, 0.5f}, FAR_RED, true));
    PlaceCamera(m_Camera, {-9, 1, 3}, {-9, 1, 12});
    Draw(m_Camera);
    const std::vector<uint32_t> pixels = Draw(m_Camera);
    const uint32_t overlap = PixelAt(pixels, {-9, 1, 7.5f});
    // The sample lies on the near box's front face with the red box right behind it. The colour
    // blended last dominates, so blue leading by more than 40 means that the near box was drawn
    // after the far one.
    EXPECT_GT(Channel(overlap, 0), Channel(overlap, 16) + 40) << std::hex << overlap;
    // Seen from z = 3 this point is 1.2 aside at depth 8.5, a slope of 0.14, while the near box
    // reaches at most 0.5 at depth 4.5, or 0.11. The ray misses the near box, so red shows that
    // the far box was drawn at all.
    const uint32_t farOnly = PixelAt(pixels, {-10.2f, 1, 11.5f});
    EXPECT_GT(Channel(farOnly, 16), Channel(farOnly, 0) + 40) << std::hex << farOnly;
}

TEST_P(WORLD_FRAME_TEST, AnEntryReachedByTwelveLightsGetsTheNearestTheDeviceAllows)
{
    // The expected counts below are written for a limit of 8, so another limit stops the test here
    // rather than giving puzzling failures later.
    ASSERT_EQ(m_Renderer->GetCaps().MaxActiveLights, 8u);
    // An entry that draws itself, so the draw can look at the device's lights.
    auto root = std::make_unique<GROUP_NODE>();
    root->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    root->m_Position = VECTOR3(-9, 1, 9);
    auto* probe = new GROUP_NODE();
    // Assigned rather than added to the existing bits, so the probe has just these two kinds. The
    // self-drawing kind is what brings the draw to the renderer's m_Draw operation.
    probe->m_Kind = NODE_KIND_SELF_DRAW_PLACED | NODE_KIND_DERIVED_TRANSFORM;
    probe->SetParent(root.get());
    root->MarkChanged();
    UpdateTreeWorldTransforms(root.get(), true);
    // The hook sits on the renderer, which TearDown destroys, so it does not outlive this test.
    m_Renderer->m_NodeOperations.m_Draw = RecordLightSlots;
    WORLD_ENTRY* entry = AddEntry(std::move(root));
    ASSERT_TRUE(entry);
    std::vector<VECTOR3> positions;
    // As 5 and 12 share no factor, i * 5 % 12 takes each value from 0 to 11 once: i = 0, 1, 2, 3
    // gives distances 0.5, 1.75, 3.0 and 1.25. All stay within 3.25 of the entry, inside the range
    // of 6, so only the limit can leave a light out, and taking the first eight added would give a
    // wrong set.
    for (int i = 0; i < 12; ++i)
    {
        // Around the entry at growing distances, in a scrambled order.
        const float d = 0.5f + 0.25f * float((i * 5) % 12);
        const float angle = 0.9f * float(i);
        positions.emplace_back(-9 + d * std::cos(angle), 1, 9 + d * std::sin(angle));
        ASSERT_TRUE(AddPointLight(positions.back(), 6.0f, false));
    }
    PlaceCamera(m_Camera, {-9, 3, 3}, {-9, 1, 9});
    Draw(m_Camera);
    Draw(m_Camera);
    ASSERT_GT(g_Slots.m_Calls, 0);
    // The entry's own list keeps all twelve lights; the limit applies only when they are put into
    // device slots.
    ASSERT_EQ(entry->m_Lights.GetCount(), 12);
    EXPECT_EQ(g_Slots.m_Enabled.size(), 8u);
    EXPECT_EQ(g_Slots.m_WrittenBeyondLimit, 0) << "slots the device refuses are left alone";
    // Light records take the first slots; the dynamic lights fill the rest,
    // nearest first.
    std::vector<float> chosen;
    for (const D3DLIGHT9& light : g_Slots.m_Enabled)
        if (light.Type == D3DLIGHT_POINT)
            chosen.push_back(
                PointDistance(VECTOR3(light.Position.x, light.Position.y, light.Position.z), entry->m_SphereCentre));
    // Both distance lists are sorted, so the check is about which lights were chosen and not about
    // the slot each one landed in.
    std::sort(chosen.begin(), chosen.end());
    // Light records may use up to four of the eight slots, which leaves the rest to the dynamic
    // lights: with 3 records, 5 of the twelve are expected.
    ASSERT_EQ(int(chosen.size()), 8 - std::clamp(int(entry->m_LightRecordCount), 0, 4));
    std::vector<float> nearest;
    for (const VECTOR3& p : positions)
        nearest.push_back(PointDistance(p, entry->m_SphereCentre));
    std::sort(nearest.begin(), nearest.end());
    for (size_t i = 0; i < chosen.size(); ++i)
        EXPECT_NEAR(chosen[i], nearest[i], 1e-3f) << i;
    // After the frame no slot stays on.
    for (DWORD i = 0; i < 8; ++i)
    {
        // Starts as TRUE so that a failed query counts as a slot left on instead of passing
        // unnoticed.
        BOOL on = TRUE;
        m_Renderer->GetDevice()->GetLightEnable(i, &on);
        EXPECT_FALSE(on) << i;
    }
}

TEST_P(WORLD_FRAME_TEST, AfterALostDeviceTheFrameDrawsTheSamePixels)
{
    AddEntry(MakeColouredBox({-9, 1, 12}, {0.5f, 0.5f, 0.5f}, 0x30C030));
    ASSERT_TRUE(AddPointLight({-10, 1.5f, 10}, 5.0f, true));
    PlaceCamera(m_Camera, {-9, 2, 4}, {-9, 1, 12});
    // A frame time of 0 keeps time from moving anything between the pictures, so the loss of the
    // device is the only thing that happens between them.
    Draw(m_Camera, 0.0f);
    const std::vector<uint32_t> before = Draw(m_Camera, 0.0f);

    IDirect3DDevice9* device = m_Renderer->GetDevice();
    D3D9SimulateDeviceLost(device);
    EXPECT_FALSE(m_Renderer->Present());
    // While the device still counts as lost a reset has to fail and leave the renderer able to try
    // again; it succeeds once the reset is allowed.
    EXPECT_FALSE(m_Renderer->ResetDevice(nullptr));
    D3D9AllowDeviceReset(device);
    ASSERT_TRUE(m_Renderer->ResetDevice(nullptr));
    // Nothing may still be waiting to be restored, otherwise the next frames would be drawn
    // without some of their resources.
    ASSERT_FALSE(m_Renderer->HasPendingResources());

    Draw(m_Camera, 0.0f);
    const std::vector<uint32_t> after = Draw(m_Camera, 0.0f);
    ASSERT_TRUE(m_Drawn);
    size_t differing = 0;
    for (size_t i = 0; i < before.size(); ++i)
        differing += Difference(before[i] & 0xFFFFFFu, after[i] & 0xFFFFFFu) > 2;
    // Up to 786 of the 786432 pixels may differ by more than 2, which allows for stray edge pixels
    // but not for a missing box, light or texture.
    EXPECT_LE(differing, before.size() / 1000);
}

TEST_P(WORLD_FRAME_TEST, WithTheOffscreenTargetOnTheFrameDrawsIntoItAndGivesTheBackBufferBack)
{
    ASSERT_TRUE(SetOffscreenTarget(nullptr, nullptr, true, false));
    const VECTOR3 floor(-9, 0, 9.01f);
    PlaceCamera(m_Camera, {-9, 2, 9}, floor);
    // Draw reads the back buffer, not the offscreen target, so this picture is expected to be the
    // cleared black although the frame was drawn.
    std::vector<uint32_t> pixels = Draw(m_Camera);
    ASSERT_TRUE(m_Drawn);
    IDirect3DSurface9* target = nullptr;
    // GetRenderTarget adds a reference, so the surface must be released after the comparison; a
    // reference left behind would hinder a later device reset.
    ASSERT_TRUE(SUCCEEDED(m_Renderer->GetDevice()->GetRenderTarget(0, &target)));
    EXPECT_EQ(target, m_Renderer->GetBackBufferSurface());
    target->Release();
    EXPECT_EQ(m_Renderer->GetViewportRecord().Width, DWORD(FRAME_VIEW_WIDTH));
    EXPECT_EQ(pixels[size_t(FRAME_VIEW_HEIGHT / 2) * FRAME_VIEW_WIDTH + FRAME_VIEW_WIDTH / 2] & 0xFFFFFFu, 0u)
        << "the back buffer stays clear";

    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    // Copies the finished picture to the back buffer, in a scene of its own. The result is then
    // read straight from the surface, because calling Draw again would clear it first.
    EXPECT_TRUE(PresentOffscreenTarget(nullptr));
    m_Renderer->EndScene();
    SetOffscreenTarget(nullptr, nullptr, false, false);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_TRUE(SUCCEEDED(m_Renderer->GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface)));
    uint32_t width = 0, height = 0;
    D3DXReadSurfaceArgb(surface, nullptr, width, height, pixels);
    surface->Release();
    EXPECT_LE(Difference(pixels[size_t(FRAME_VIEW_HEIGHT / 2) * FRAME_VIEW_WIDTH + FRAME_VIEW_WIDTH / 2] & 0xFFFFFFu,
                         Modulate(ROOM_FLOOR, ROOM_LIGHTMAP)),
              12);
}

// ---- the rules of the frame, on the sample world ----

TEST_P(WORLD_FRAME_TEST, AStillCameraKeepsItsSectionsWithoutANewSearch)
{
    PlaceCamera(m_Camera, {-14, 1.5f, 9}, {-30, 0, 9});
    Draw(m_Camera);
    // m_VisitStamp goes up by one with each visibility search, so comparing it tells whether a
    // frame searched or reused the sections it had.
    const uint32_t walks = m_World->m_VisitStamp;
    Draw(m_Camera);
    Draw(m_Camera);
    EXPECT_EQ(m_World->m_VisitStamp, walks);
    EXPECT_TRUE(m_World->m_SectionBits.TestBit(SAMPLE_ROOM_B));
    // Turning searches again.
    PlaceCamera(m_Camera, {-14, 1.5f, 9}, {0, 1.5f, 9});
    Draw(m_Camera);
    EXPECT_EQ(m_World->m_VisitStamp, walks + 1);
    // A frozen view keeps its set until a refresh is asked for.
    m_World->m_VisibilityFrozen = 1;
    PlaceCamera(m_Camera, {-14, 1.5f, 9}, {-30, 0, 9});
    Draw(m_Camera);
    EXPECT_EQ(m_World->m_VisitStamp, walks + 1);
    EXPECT_FALSE(m_World->m_SectionBits.TestBit(SAMPLE_ROOM_B));
    // A single request: the next frame searches once despite the freeze and sets the mark back to
    // 0, after which the view is frozen again.
    m_World->m_VisibilityRefresh = 1;
    Draw(m_Camera);
    EXPECT_EQ(m_World->m_VisitStamp, walks + 2);
    EXPECT_TRUE(m_World->m_SectionBits.TestBit(SAMPLE_ROOM_B));
    EXPECT_EQ(m_World->m_VisibilityRefresh, 0);
}

TEST_P(WORLD_FRAME_TEST, TheCameraSectionFollowsTheFloorBelowIt)
{
    WORLD_ENTRY* inRoomB = AddEntry(MakeColouredBox({-33, 1, 9}, {0.5f, 0.5f, 0.5f}, 0x808080));
    ASSERT_TRUE(inRoomB);
    struct PLACE
    {
        const char* m_Name;
        VECTOR3 m_Eye;
        int m_Section;   // expected current section afterwards
        bool m_AllBits;  // every section visible
    };
    // The places must run in this order, since most depend on the one before. Over nothing the
    // current section is kept, so the same eye at x = 60 gives -1 at first and room A later. A
    // floor is still found from y = 900 but no longer from 1200, where the corridor remains
    // although room B lies below.
    const PLACE places[] = {
        {"over nothing at first: none", {60, 1.5f, 9}, -1, true},
        {"in room A", {-9, 1.5f, 9}, SAMPLE_ROOM_A, false},
        {"over nothing keeps room A", {60, 1.5f, 9}, SAMPLE_ROOM_A, false},
        {"above the rooms' height", {-21, 900, 9}, SAMPLE_CORRIDOR, false},
        {"too high keeps the corridor", {-33, 1200, 9}, SAMPLE_CORRIDOR, false},
    };
    for (const PLACE& s : places)
    {
        PlaceCamera(m_Camera, s.m_Eye, s.m_Eye + VECTOR3(-1, -0.2f, 0));
        Draw(m_Camera);
        ASSERT_TRUE(m_Drawn) << s.m_Name;
        EXPECT_EQ(m_World->m_CurrentSection, s.m_Section) << s.m_Name;
        if (s.m_AllBits)
        {
            for (int i = 0; i < m_World->m_SectionCount; ++i)
                EXPECT_TRUE(m_World->m_SectionBits.TestBit(i)) << s.m_Name << " section " << i;
            // With no section known nothing may be hidden, so even an entry two rooms away has to
            // count as visible.
            EXPECT_TRUE(m_World->IsEntryPotentiallyVisible(inRoomB)) << s.m_Name;
        }
    }
}

TEST_P(WORLD_FRAME_TEST, EntriesOutsideTheOctreeOrEverySectionAreAlwaysPotentiallyVisible)
{
    WORLD_ENTRY* entry = AddEntry(MakeColouredBox({-33, 1, 9}, {0.5f, 0.5f, 0.5f}, 0x808080));
    ASSERT_TRUE(entry);
    // Only room A is visible.
    PlaceCamera(m_Camera, {-9, 1.5f, 9}, {0, 1.5f, 9});
    Draw(m_Camera);
    ASSERT_FALSE(m_World->m_SectionBits.TestBit(SAMPLE_ROOM_B));
    // The cases are built from the octree root's own corners, so they lie just inside or outside
    // it whatever the sample's exact extent is.
    const VECTOR3 lo = m_World->GetOctreeRoot()->m_Min, hi = m_World->GetOctreeRoot()->m_Max;
    struct CASE
    {
        const char* m_Name;
        VECTOR3 m_Min, m_Max;
        int m_Section; // -1: none
        bool m_Expected;
    };
    const CASE cases[] = {
        {"in room B only", {-34, 0, 8}, {-32, 2, 10}, SAMPLE_ROOM_B, false},
        {"in room A", {-10, 0, 8}, {-8, 2, 10}, SAMPLE_ROOM_A, true},
        {"in no section", {-34, 0, 8}, {-32, 2, 10}, -1, true},
        {"beyond the box's maximum x", {hi.x + 1, 0, 8}, {hi.x + 2, 2, 10}, SAMPLE_ROOM_B, true},
        {"below the box's minimum y", {-34, lo.y - 3, 8}, {-32, lo.y - 1, 10}, SAMPLE_ROOM_B, true},
        {"beyond the box's minimum z", {-34, 0, lo.z - 3}, {-32, 2, lo.z - 1}, SAMPLE_ROOM_B, true},
        {"touching the box's maximum", {hi.x, 0, 8}, {hi.x + 2, 2, 10}, SAMPLE_ROOM_B, false},
    };
    for (const CASE& c : cases)
    {
        // Bounds and section bits are written by hand and no frame is drawn afterwards, so nothing
        // works them out again from the node and the table alone decides the answer.
        entry->m_BoxMin = c.m_Min;
        entry->m_BoxMax = c.m_Max;
        entry->m_Sections.SetSize(m_World->m_SectionCount);
        entry->m_Sections.ClearAll();
        if (c.m_Section >= 0)
            entry->m_Sections.SetBit(c.m_Section);
        EXPECT_EQ(m_World->IsEntryPotentiallyVisible(entry), c.m_Expected) << c.m_Name;
        // Potentially visible has two causes: a visible section, or lying outside them all. Room A
        // is the one case visible for the first reason, so it is left out here. A box whose
        // minimum equals the octree's maximum still counts as inside, which is why the touching
        // case gives false twice.
        EXPECT_EQ(EntryLiesOutsideSections(entry, m_World->GetOctreeRoot()), c.m_Expected && c.m_Section != SAMPLE_ROOM_A)
            << c.m_Name;
    }
}

TEST_P(WORLD_FRAME_TEST, AnEntryHiddenNearTheCameraShowsFromItsRadiusOn)
{
    WORLD_ENTRY* body = AddEntry(MakeColouredBox({-9, 1, 9}, {0.3f, 0.3f, 0.3f}, 0x808080), 0x40);
    ASSERT_TRUE(body);
    const float radius = 2.0f;
    struct CASE
    {
        float m_Distance;
        bool m_Drawn;
    };
    // The limit belongs to the visible side: at 1.999 the entry is hidden and at exactly 2.0 it is
    // drawn.
    for (const CASE& c : {CASE{1.0f, false}, CASE{1.999f, false}, CASE{2.0f, true}, CASE{3.0f, true}})
    {
        // Set anew before each frame, so that no case relies on the radius the last frame left
        // behind.
        body->SetRadius(radius);
        PlaceCamera(m_Camera, {-9, 1, 9 - c.m_Distance}, {-9, 1, 9});
        Draw(m_Camera);
        // This is the only entry in the world, so a count above 0 can only mean that it was drawn.
        EXPECT_EQ(m_World->m_Statistics[WORLD_STATISTIC_ENTRIES] > 0, c.m_Drawn) << "distance " << c.m_Distance;
    }
}

TEST_P(WORLD_FRAME_TEST, ALightingChangeRelightsEveryEntryOnceThenOnlyVisibleOnes)
{
    WORLD_ENTRY* seen = AddEntry(MakeColouredBox({-12, 1, 9}, {0.5f, 0.5f, 0.5f}, 0x808080));
    WORLD_ENTRY* unseen = AddEntry(MakeColouredBox({-33, 1, 9}, {0.5f, 0.5f, 0.5f}, 0x808080));
    ASSERT_TRUE(seen && unseen);
    // The first view looks towards the doorways and the second away from them, which puts room B
    // out of sight. The box at x = -12 is then behind the camera too, yet it stays potentially
    // visible because that goes by its section, room A.
    PlaceCamera(m_Camera, {-9, 1.5f, 9}, {-14, 1.5f, 9.5f});
    Draw(m_Camera);
    PlaceCamera(m_Camera, {-9, 1.5f, 9}, {0, 1.5f, 9});
    Draw(m_Camera);
    ASSERT_FALSE(m_World->m_SectionBits.TestBit(SAMPLE_ROOM_B));
    ASSERT_FALSE(m_World->IsEntryPotentiallyVisible(unseen));

    // Each lighting update takes the pending refresh mark away.
    m_World->m_Lighting.m_Changed = true;
    // The marks serve as probes: set by hand before the frame and found at 0 afterwards only where
    // a lighting update ran. The changed set reaches the unseen entry as well, or it would show
    // old lighting when it comes into view.
    seen->m_LightingRefreshPending = unseen->m_LightingRefreshPending = 1;
    Draw(m_Camera);
    EXPECT_FALSE(m_World->m_Lighting.m_Changed);
    EXPECT_EQ(seen->m_LightingRefreshPending, 0);
    EXPECT_EQ(unseen->m_LightingRefreshPending, 0);

    // The same probes without a change: the unseen entry keeps its mark, so the cost of relighting
    // is spent on visible entries only.
    seen->m_LightingRefreshPending = unseen->m_LightingRefreshPending = 1;
    Draw(m_Camera);
    EXPECT_EQ(seen->m_LightingRefreshPending, 0);
    EXPECT_EQ(unseen->m_LightingRefreshPending, 1);

    // With the light passes off the change waits.
    m_World->m_Lighting.m_Changed = true;
    m_World->m_DrawLights = 0;
    Draw(m_Camera);
    EXPECT_TRUE(m_World->m_Lighting.m_Changed);
}

// A box seen standing in room B; the camera turns to room A, and while
// room B is out of view the box moves into room A before the camera: it
// finds its sections again and is drawn.
TEST_P(WORLD_FRAME_TEST, AnEntryThatMovesWhileUnseenIsDrawnWhereItArrives)
{
    constexpr uint32_t BOX = 0x20C040;
    const VECTOR3 half(0.5f, 0.5f, 0.5f);
    auto node = MakeColouredBox({-33, 1, 9}, half, BOX);
    // Taken before the node is moved away, since the test goes on moving the box through this
    // pointer.
    SCENE_NODE* box = node.get();
    WORLD_ENTRY* entry = AddEntry(std::move(node));
    ASSERT_TRUE(entry);
    const VECTOR3 eye(-14, 1, 9);
    PlaceCamera(m_Camera, eye, {-33, 1, 9});
    Draw(m_Camera);
    std::vector<uint32_t> pixels = Draw(m_Camera);
    ASSERT_TRUE(m_World->m_SectionBits.TestBit(SAMPLE_ROOM_B));
    // The sample is the box's face at x = -32.5, the side turned to the camera.
    EXPECT_LE(Difference(PixelAt(pixels, VECTOR3(-32.5f, 1, 9)), BOX), 12) << "seen in room B";

    PlaceCamera(m_Camera, eye, {0, 1, 9});
    Draw(m_Camera);
    ASSERT_FALSE(m_World->m_SectionBits.TestBit(SAMPLE_ROOM_B));
    ASSERT_FALSE(m_World->IsEntryPotentiallyVisible(entry));

    const VECTOR3 arrived(-8, 1, 9);
    box->m_Position = arrived;
    box->MarkChanged();
    UpdateTreeWorldTransforms(box, true);
    // Just one frame is drawn after the move, so the entry has to be placed in its new section and
    // drawn within that same frame, not one frame late.
    pixels = Draw(m_Camera);
    EXPECT_TRUE(m_World->IsEntryPotentiallyVisible(entry));
    EXPECT_LE(Difference(PixelAt(pixels, arrived - VECTOR3(0.5f, 0, 0)), BOX), 12)
        << std::hex << PixelAt(pixels, arrived - VECTOR3(0.5f, 0, 0));
}

TEST_P(WORLD_FRAME_TEST, ASkinnedFigureIsDrawnWhereItsBonesAreAndFollowsWhenItMoves)
{
    // A figure as characters are built: a root, a skinning bone, and beside
    // the bone a mesh skinned to it, whose positions the frame's update of
    // the entry must skin into the world.
    constexpr uint32_t SKIN = 0xC02040;
    auto figure = std::make_unique<GROUP_NODE>();
    figure->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    auto* bone = new BONE_NODE();
    bone->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    bone->m_BoneFlags = BONE_FLAG_SKIN;
    bone->SetParent(figure.get());
    MESH_GEOMETRY box;
    BuildBoxGeometry(box);
    // One record per mesh position, each with a single influence of full weight, so the box
    // follows its bone rigidly and its place can be worked out by hand.
    std::vector<SKIN_ENTRY> entries(box.m_Positions.size());
    for (SKIN_ENTRY& skin : entries)
    {
        skin.m_InfluenceCount = 1;
        skin.m_Weights[0] = 1.0f;
    }
    MESH* mesh = CreateSkinnedMeshFromGeometry(box, entries);
    ASSERT_TRUE(mesh);
    SetGlowingColour(*mesh, SKIN);
    auto* body = new MESH_NODE();
    body->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    body->AddLevel(mesh);
    // Mesh and bone are siblings under the figure, so moving the root moves both.
    body->SetParent(figure.get());
    SCENE_NODE* root = figure.get();
    root->SetPosition(VECTOR3(-8, 1, 8));
    UpdateTreeWorldTransforms(root, true);
    ASSERT_TRUE(AddEntry(std::move(figure)));

    PlaceCamera(m_Camera, VECTOR3(-14, 1, 9), VECTOR3(-8, 1, 9));
    for (const VECTOR3& place : {VECTOR3(-8, 1, 8), VECTOR3(-8, 1, 10)})
    {
        // Unlike the box in the test before, no transform update is called here; the frame itself
        // must bring bone and skinned positions up to date. The two places are 2 apart in z and
        // the box is 1 wide, so a figure left at the old place misses the second sample.
        root->SetPosition(place);
        const std::vector<uint32_t> pixels = Draw(m_Camera);
        const VECTOR3 front = place - VECTOR3(0.5f, 0, 0);
        EXPECT_LE(Difference(PixelAt(pixels, front), SKIN), 12)
            << place.z << ": 0x" << std::hex << PixelAt(pixels, front);
    }
}

TEST_P(WORLD_FRAME_TEST, ABareWorldDrawsItsSectionsAndNothingElse)
{
    PlaceCamera(m_Camera, {-9, 2, 9}, {-9, 0, 9.01f});
    Draw(m_Camera);
    EXPECT_TRUE(m_Drawn);
    EXPECT_GT(m_World->m_Statistics[WORLD_STATISTIC_SECTIONS], 0);
    EXPECT_EQ(m_World->m_Statistics[WORLD_STATISTIC_ENTRIES], 0);
    EXPECT_EQ(m_World->m_Statistics[WORLD_STATISTIC_HEIGHT_FIELDS], 0);
    EXPECT_EQ(m_World->m_Statistics[WORLD_STATISTIC_LIGHT_GEOMETRY], 0);
    int sum = 0;
    // The sum is stored behind the single counters, so its index is also their number; a counter
    // added after it would be left out of this loop.
    for (int i = 0; i < WORLD_STATISTIC_SUM; ++i)
        sum += m_World->m_Statistics[i];
    EXPECT_EQ(m_World->m_Statistics[WORLD_STATISTIC_SUM], sum);
    // The renderer outlives the frame, so deferred nodes and the pointer to the world's lights
    // must not be left on it when the frame ends.
    EXPECT_TRUE(m_Renderer->m_TranslucentQueue.empty());
    EXPECT_EQ(m_Renderer->m_WorldLights, nullptr);
}

TEST_P(WORLD_FRAME_TEST, NoOctreeOrNoCameraDrawsNothing)
{
    // A made-up count from an earlier frame: even a frame refused for lack of a camera has to
    // reset the statistics.
    m_World->m_Statistics[WORLD_STATISTIC_SUM] = 5;
    EXPECT_FALSE(m_World->RenderFrame(nullptr, 0.02f));
    EXPECT_EQ(m_World->m_Statistics[WORLD_STATISTIC_SUM], 0);
    // A world that has loaded nothing has no octree, so a proper camera alone is not enough for a
    // frame.
    WORLD empty;
    PlaceCamera(m_Camera, {0, 1, 0}, {0, 1, 1});
    EXPECT_FALSE(empty.RenderFrame(&m_Camera, 0.02f));
}

// ---- the deferred translucent list ----

TEST_P(WORLD_FRAME_TEST, TheTranslucentListIsSortedFarthestFirstKeepingTies)
{
    // Nodes left empty: the records are only sorted, not drawn.
    const float depths[] = {2, 9, 5, 9, 1, 5, 7};
    std::vector<TRANSLUCENT_NODE>& queue = m_Renderer->m_TranslucentQueue;
    queue.clear();
    for (size_t i = 0; i < std::size(depths); ++i)
    {
        TRANSLUCENT_NODE record;
        record.m_ViewPosition[2] = depths[i];
        // m_TransformFlags carries the original index as a tag, so that records of equal depth can
        // be told apart after sorting.
        record.m_TransformFlags = uint32_t(i);
        queue.push_back(record);
    }
    PlaceCamera(m_Camera, {-9, 1, 9}, {-9, 1, 10});
    m_World->DrawDeferredTranslucent(&m_Camera);
    ASSERT_EQ(queue.size(), std::size(depths));
    // Depths 9, 9, 7, 5, 5, 2, 1 in terms of the original places. The pairs 1, 3 and 2, 5 keep
    // their order; an unstable sort could swap them, and equal-depth surfaces would flicker from
    // frame to frame.
    const uint32_t expected[] = {1, 3, 6, 2, 5, 0, 4};
    for (size_t i = 0; i < queue.size(); ++i)
        EXPECT_EQ(queue[i].m_TransformFlags, expected[i]) << i;
    EXPECT_FALSE(m_Renderer->m_QueueTranslucent);
    // Drawing leaves the records in the list, so the test removes its made-up ones itself.
    queue.clear();
}

// ---- every world-file fuzz fixture that loads draws one frame ----

TEST_F(WORLD_RENDER_TEST, EveryLoadableWorldFileFixtureDrawsAFrame)
{
    const std::filesystem::path corpus = std::filesystem::path(VARNEL_SOURCE_DIR) / "fuzz/corpus/world_file";
    ASSERT_TRUE(std::filesystem::is_directory(corpus));
    int loaded = 0, files = 0;
    for (const auto& item : std::filesystem::directory_iterator(corpus))
    {
        if (!item.is_regular_file())
            continue;
        ++files;
        std::ifstream in(item.path(), std::ios::binary);
        // The extra brackets around the first argument keep the compiler from reading this line as
        // the declaration of a function.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LOG_CAPTURE log;
        std::unique_ptr<WORLD> world =
            LoadTestWorld(bytes, WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_SOUNDS | WORLD_LOAD_ALREADY_OPEN);
        // Refusing a fixture is a fair outcome here, so it is passed over; the count at the end
        // catches the case that none loads.
        if (!world)
            continue;
        ++loaded;
        CAMERA_NODE camera;
        const WORLD_OCTREE_NODE* root = world->GetOctreeRoot();
        const VECTOR3 centre = root ? (root->m_Min + root->m_Max) * 0.5f : VECTOR3();
        PlaceCamera(camera, centre + VECTOR3(0, 1, 0), centre + VECTOR3(1, 0.5f, 1));
        ASSERT_TRUE(m_Renderer->BeginScene(0.02f));
        m_Renderer->Clear(0);
        // A loaded world may still lack an octree. Its frame must then answer false, and with an
        // octree true, so both outcomes are checked and not just survival.
        EXPECT_EQ(world->RenderFrame(&camera, 0.02f), root != nullptr) << item.path().filename();
        m_Renderer->EndScene();
        // A second view from outside the world's box.
        PlaceCamera(camera, centre + VECTOR3(0, 5000, 0), centre);
        ASSERT_TRUE(m_Renderer->BeginScene(0.02f));
        EXPECT_EQ(world->RenderFrame(&camera, 0.02f), root != nullptr) << item.path().filename();
        m_Renderer->EndScene();
    }
    // An empty folder would let the loop pass without testing anything.
    EXPECT_GT(files, 0);
    EXPECT_GT(loaded, 0) << "no fixture loads with rendering";
}
