/*
 * Runs a world's dynamic lights on a real device and checks both their bookkeeping and the pixels
 * they produce. A light is added to the world, Update decides whether it is visible and gathers
 * the triangles it reaches, UpdateEntryLighting ties visible lights to entries, and the light
 * passes then draw over a floor whose depth is already written. The fixture owns the lights and
 * scene trees while the world refers to them, so they must leave the world before they are
 * destroyed. Lighting path, lighting textures and skinning settings are global, and tests that
 * change them restore them.
 */
#include "world_entry_fixture.h"

#include <memory>
#include <vector>

#include "platform/graphics/d3dx_surface_io.h"
#include "render/camera_frustum.h"
#include "render/dynamic_light.h"
#include "render/light_passes.h"
#include "render/lighting_path.h"
#include "render/lighting_textures.h"
#include "render/node_drawing.h"
#include "render/shadow_map.h"
#include "scene/camera_node.h"
#include "scene/skinning.h"
#include "tests/support/world_file_octree.h"
#include "tests/support/back_buffer.h"

namespace
{
// The size the back buffer must have. Brightness also uses the width as its row stride, so a
// buffer of another width would be read askew.
constexpr int LIGHTS_VIEW_WIDTH = 320;
constexpr int LIGHTS_VIEW_HEIGHT = 240;

// A floor of 10 x 10 cells at y = 0, section 0 over x < 0 and section 1
// beyond, and 1 above its middle a 1 x 1 square facing down: a light above
// it shadows the middle of the floor.
std::vector<uint8_t> WriteLightTestWorld()
{
    TEST_WORLD_FILE w;
    w.m_Version = 3;
    w.m_Materials.resize(1);
    AddTestFloor(w, 5, 10, -5, -5, 0, 0);
    // The corner order makes the square face down: its edges (1, 0, 1) and (0, 0, 1) have the
    // cross product (0, -1, 0). Swapping two corners would turn it up.
    AddTestTriangle(w, {-0.5f, 1, -0.5f}, {0.5f, 1, 0.5f}, {-0.5f, 1, 0.5f}, 0);
    AddTestTriangle(w, {-0.5f, 1, -0.5f}, {0.5f, 1, -0.5f}, {0.5f, 1, 0.5f}, 0);
    AddTestFloor(w, 5, 10, 0, -5, 0, 1);
    // The two boxes meet at x = 0 and reach up to y = 3, so a light at (0, 2, 0) lies on the
    // border and reaches both sections.
    TEST_WORLD_SECTION a, b;
    a.m_Index = 0;
    a.m_Centre = {-2.5f, 1, 0};
    a.m_Radius = 6;
    a.m_Box = {-5, -1, -5, 0, 3, 5};
    b.m_Index = 1;
    b.m_Centre = {2.5f, 1, 0};
    b.m_Radius = 6;
    b.m_Box = {0, -1, -5, 5, 3, 5};
    w.m_Sections = {a, b};
    BuildTestWorldOctree(w, 1.0f);
    return WriteTestWorldFile(w);
}

// Averages the red, green and blue of the pixels in a rectangle, from 0 to 255, ignoring alpha;
// 0xFF808080 counts as 128. The right and bottom edges are left out, and the rectangle must not be
// empty because its area is the divisor.
double Brightness(const std::vector<uint32_t>& pixels, int left, int top, int right, int bottom)
{
    double sum = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
        {
            const uint32_t p = pixels[size_t(y) * LIGHTS_VIEW_WIDTH + size_t(x)];
            sum += double(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3.0;
        }
    return sum / double((right - left) * (bottom - top));
}

// Holds a loaded world, a camera above it, and the lights and trees the tests put in it.
class WORLD_LIGHTS_TEST : public WORLD_RENDER_TEST
{
protected:
    void SetUp() override
    {
        WORLD_RENDER_TEST::SetUp();
        // A skip in the base set-up only returns from that function, so this one has to stop by
        // itself before it touches the renderer.
        if (IsSkipped())
            return;
        ResetLightingPathState();
        m_World = LoadTestWorld(WriteLightTestWorld());
        ASSERT_TRUE(m_World);
        // Lights show only through visible sections, so all of them start visible and a test hides
        // the ones it wants hidden.
        m_World->m_SectionBits.SetAll();
        // Looking straight down on the floor's middle from 6 above.
        m_Camera.m_Position = VECTOR3(0, 6, 0);
        // The rows are the camera's right, up and forward axes. On screen +x is to the right and
        // +z is up, and at 6 units with this field of view a floor unit covers about 37 pixels.
        m_Camera.m_Rotation.SetRow(0, VECTOR3(1, 0, 0));
        m_Camera.m_Rotation.SetRow(1, VECTOR3(0, 0, 1));
        m_Camera.m_Rotation.SetRow(2, VECTOR3(0, -1, 0));
        m_Camera.m_FieldOfView = 1.0f;
        ASSERT_TRUE(m_Renderer->SetCamera(&m_Camera));
    }
    void TearDown() override
    {
        // The world is null when the set-up was skipped. Otherwise every light is taken out while
        // both it and the world are alive, then the world goes, and only after it the lights and
        // the trees its entries belong to.
        if (m_World)
            for (auto& light : m_Lights)
                m_World->RemoveDynamicLight(light.get());
        m_World.reset();
        m_Lights.clear();
        m_Trees.clear();
        ReleaseLightingTextures();
        ResetLightingPathState();
        WORLD_RENDER_TEST::TearDown();
    }

    // Makes a light that the fixture owns but the world does not know. In these tests mode 1
    // stands for stencil shadows, 2 for a shadow map and 4 for soft shadows.
    DYNAMIC_LIGHT* MakeLight(const VECTOR3& at, float range, bool shadows, int mode = 1)
    {
        auto light = std::make_unique<DYNAMIC_LIGHT>();
        light->SetPoint(at, range, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0, 0);
        light->m_WorldShadows = light->m_ObjectShadows = shadows;
        light->m_Mode = mode;
        m_Lights.push_back(std::move(light));
        // The pointer stays good when the vector grows, because only the owning pointers move and
        // not the lights.
        return m_Lights.back().get();
    }
    // The world keeps this pointer without owning the light, so it must be removed from the world
    // before it is erased from m_Lights.
    DYNAMIC_LIGHT* AddLight(const VECTOR3& at, float range, bool shadows, int mode = 1)
    {
        DYNAMIC_LIGHT* light = MakeLight(at, range, shadows, mode);
        m_World->AddDynamicLight(light);
        return light;
    }
    DYNAMIC_LIGHT* AddSpotDown(const VECTOR3& at, float range, float phi, bool shadows, int mode)
    {
        DYNAMIC_LIGHT* light = MakeLight(at, range, shadows, mode);
        // The inner cone is 0.8 of the outer one, so a phi of 1 gives a theta of 0.8.
        light->SetSpot(at, VECTOR3(0, -1, 0), range, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, phi * 0.8f, phi, 1,
                       0, 0);
        // Straight down, with +z as its up.
        MATRIX rotation;
        rotation.SetRow(0, VECTOR3(1, 0, 0));
        rotation.SetRow(1, VECTOR3(0, 0, 1));
        // The forward row has to match the direction passed to SetSpot above.
        rotation.SetRow(2, VECTOR3(0, -1, 0));
        light->SetLightRotation(rotation);
        m_World->AddDynamicLight(light);
        return light;
    }
    // A box entry of half a unit standing on the floor at `at`.
    WORLD_ENTRY* AddBox(const VECTOR3& at)
    {
        auto root = MakeGroupNode(at);
        MakeMeshNode(MakeBuiltBoxMesh({-0.25f, 0, -0.25f}, {0.25f, 0.5f, 0.25f}), {0, 0, 0}, root.get());
        // World transforms are worked out before the entry is made, so that the world receives the
        // box at its final place.
        UpdateTreeWorldTransforms(root.get(), true);
        WORLD_ENTRY* entry = m_World->AddObject(root.get(), 0, false);
        // Keeps the tree alive for as long as the entry points into it. The nodes themselves do
        // not move.
        m_Trees.push_back(std::move(root));
        return entry;
    }
    void Update(float frameTime = 0.02f) { m_World->UpdateDynamicLights(&m_Camera, frameTime); }
    // Returns whether the requested path was really taken, since a device may not support it.
    // Callers skip the case when it returns false.
    bool UseShaderPath(bool shader)
    {
        SetLightingPath(shader ? LIGHTING_PATH_SHADER : LIGHTING_PATH_FIXED_FUNCTION);
        return g_LightingPath == (shader ? LIGHTING_PATH_SHADER : LIGHTING_PATH_FIXED_FUNCTION);
    }
    IDirect3DDevice9* Device() { return m_Renderer->GetDevice(); }

    // Starts a frame on black and writes the floor's depth in `colour`, as the
    // world's own pass does before the lights.
    void BeginWithFloor(D3DCOLOR colour = 0xFF000000u)
    {
        // With a black background and, by default, a black floor, any brightness read back was
        // added by the light passes.
        m_Renderer->m_ClearColour = 0xFF000000u;
        ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
        m_Renderer->SetCamera(&m_Camera);
        m_Renderer->Clear(0);
        struct VERTEX
        {
            float x, y, z;
            D3DCOLOR colour;
        };
        // Covers the same 10 x 10 area at y = 0 as the world's floor, in the corner order of a
        // triangle strip.
        const VERTEX quad[4] = {{-5, 0, -5, colour}, {-5, 0, 5, colour}, {5, 0, -5, colour}, {5, 0, 5, colour}};
        m_Renderer->SetVertexShader(nullptr);
        m_Renderer->SetPixelShader(nullptr);
        m_Renderer->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        m_Renderer->SetTexture(nullptr, 0);
        // Takes the vertex colour as it is, with no texture or lighting, so the floor starts at
        // exactly the colour asked for.
        m_Renderer->SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
        m_Renderer->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
        m_Renderer->DisableStagesFrom(1);
        m_Renderer->SetLighting(FALSE);
        m_Renderer->SetAlphaBlendEnable(FALSE);
        m_Renderer->SetZEnable(TRUE);
        m_Renderer->SetZWriteEnable(TRUE);
        // Culling is off for this draw only, so the strip's winding does not matter. It is set
        // back right after.
        m_Renderer->SetCullMode(D3DCULL_NONE);
        Device()->SetTransform(D3DTS_WORLD, AsDeviceMatrix(m_Renderer->GetIdentityMatrix()));
        Device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(VERTEX));
        m_Renderer->SetCullMode(D3DCULL_CCW);
    }
    std::vector<uint32_t> EndAndRead()
    {
        m_Renderer->EndScene();
        std::vector<uint32_t> pixels = ReadBackBufferPixels(Device());
        EXPECT_EQ(pixels.size(), size_t(LIGHTS_VIEW_WIDTH) * LIGHTS_VIEW_HEIGHT);
        // The expectation above does not stop the test, so a wrong size is forced to the right one
        // here to keep later pixel indexing in range.
        pixels.resize(size_t(LIGHTS_VIEW_WIDTH) * LIGHTS_VIEW_HEIGHT);
        return pixels;
    }
    // Draws one whole frame and returns its pixels. A white floor is passed when a test looks for
    // darkening instead of added light.
    std::vector<uint32_t> DrawLightPasses(D3DCOLOR floor = 0xFF000000u)
    {
        BeginWithFloor(floor);
        m_World->DrawWorldLightPasses(&m_Camera, true);
        return EndAndRead();
    }

    std::unique_ptr<WORLD> m_World;
    CAMERA_NODE m_Camera;
    // Owns the lights, which the world lists by plain pointer.
    std::vector<std::unique_ptr<DYNAMIC_LIGHT>> m_Lights;
    std::vector<std::unique_ptr<SCENE_NODE>> m_Trees;
};
} // namespace

// A repeated add still reports success but leaves the count at 2. The fixture still owns the
// removed light, so DeleteDynamicLight must not free one that is not in the list, or tear-down
// would free it again.
TEST_F(WORLD_LIGHTS_TEST, AddingTwiceIsANoOpAndRemovingAnAbsentLightChangesNothing)
{
    DYNAMIC_LIGHT* light = MakeLight({0, 2, 0}, 5, false);
    DYNAMIC_LIGHT* other = MakeLight({1, 2, 0}, 5, false);
    EXPECT_TRUE(m_World->AddDynamicLight(light));
    EXPECT_TRUE(m_World->AddDynamicLight(other));
    EXPECT_TRUE(m_World->AddDynamicLight(light));
    ASSERT_EQ(m_World->m_DynamicLights.GetCount(), 2);
    EXPECT_TRUE(m_World->RemoveDynamicLight(light));
    ASSERT_EQ(m_World->m_DynamicLights.GetCount(), 1);
    EXPECT_EQ(m_World->m_DynamicLights[0], other);
    EXPECT_FALSE(m_World->RemoveDynamicLight(light));
    EXPECT_FALSE(m_World->RemoveDynamicLight(nullptr));
    EXPECT_FALSE(m_World->DeleteDynamicLight(light)); // absent: not deleted either
    EXPECT_EQ(m_World->m_DynamicLights.GetCount(), 1);
}

TEST_F(WORLD_LIGHTS_TEST, RemovingALightTakesItOutOfEveryEntryAndCasterListAtOnce)
{
    WORLD_ENTRY* entries[2] = {AddBox({-2, 0, 1}), AddBox({2, 0, 1})};
    DYNAMIC_LIGHT* first = AddLight({0, 2, 0}, 6, true);
    DYNAMIC_LIGHT* second = AddLight({0, 2, 1}, 6, true);
    // Set by hand in place of an Update, because UpdateEntryLighting is to take both lights here.
    first->m_Visible = second->m_Visible = true;
    for (WORLD_ENTRY* entry : entries)
    {
        ASSERT_TRUE(m_World->UpdateEntryLighting(entry));
        ASSERT_EQ(entry->m_Lights.GetCount(), 2);
        ASSERT_EQ(entry->m_CasterLists.size(), 2u);
        ASSERT_TRUE(entry->m_CasterLists[0] && entry->m_CasterLists[1]);
    }
    // One caster list per lit entry, kept at the same index as that entry in m_LitEntries.
    ASSERT_EQ(first->m_CasterLists.GetCount(), 2);

    EXPECT_TRUE(m_World->RemoveDynamicLight(first));
    EXPECT_EQ(first->m_LitEntries.GetCount(), 0);
    EXPECT_EQ(first->m_CasterLists.GetCount(), 0);
    for (WORLD_ENTRY* entry : entries)
    {
        // The lists stay parallel: the second light with its own list.
        ASSERT_EQ(entry->m_Lights.GetCount(), 1);
        EXPECT_EQ(entry->m_Lights[0], second);
        ASSERT_EQ(entry->m_CasterLists.size(), 1u);
        // Checks the link from both ends: the entry's remaining caster list must be the very one
        // the second light holds for that entry.
        const int index = second->m_LitEntries.IndexOf(entry);
        ASSERT_GE(index, 0);
        EXPECT_EQ(entry->m_CasterLists[0], second->m_CasterLists[index]);
    }
    // Deleted now, the light leaves nothing behind that the entries reach.
    m_Lights.erase(m_Lights.begin());
    for (WORLD_ENTRY* entry : entries)
        EXPECT_TRUE(m_World->UpdateEntryLighting(entry));
    // The reverse case: removing an entry takes it and its caster list out of the light, so both
    // counts drop from 2 to 1 together.
    EXPECT_TRUE(m_World->RemoveObject(m_Trees[0].get()));
    EXPECT_EQ(second->m_LitEntries.GetCount(), 1);
    EXPECT_EQ(second->m_CasterLists.GetCount(), 1);
}

TEST_F(WORLD_LIGHTS_TEST, ALightThatIsOffMarksItsSectionsButIsNeverVisibleOrDrawn)
{
    DYNAMIC_LIGHT* light = AddLight({0, 2, 0}, 5, false);
    // Update still works out which sections the light reaches, but it must clear the stale visible
    // flag and gather no triangles.
    light->m_Enabled = false;
    light->m_Visible = true; // left over from when it was on
    Update();
    EXPECT_TRUE(light->m_SectionsInReach.TestBit(0));
    EXPECT_TRUE(light->m_SectionsInReach.TestBit(1));
    EXPECT_FALSE(light->m_Visible);
    EXPECT_EQ(m_World->m_Sections[0]->m_LitThisFrame, 0);
    EXPECT_EQ(light->m_LitBuffer.m_Buffer, nullptr); // never gathered
    const auto pixels = DrawLightPasses();
    // An exact zero is fair because floor and background are both black.
    EXPECT_EQ(Brightness(pixels, 0, 0, LIGHTS_VIEW_WIDTH, LIGHTS_VIEW_HEIGHT), 0.0);
    EXPECT_EQ(m_World->m_Statistics[WORLD_STATISTIC_LIGHT_GEOMETRY], 0);
}

TEST_F(WORLD_LIGHTS_TEST, VisibleOnlyThroughAVisibleSectionInsideTheView)
{
    struct CASE
    {
        const char* what;
        VECTOR3 at;
        float range;
        bool sectionZeroVisible;
        int mode;
        bool visible;
    };
    // The light at x = -1.5 with range 1 spans -2.5 to -0.5 and so touches section 0 alone. Hiding
    // that section must hide the light even though it is inside the view.
    const CASE cases[] = {
        {"in view, its section visible", {-1.5f, 1, 0}, 1.0f, true, 1, true},
        {"its only section hidden", {-1.5f, 1, 0}, 1.0f, false, 1, false},
        {"beside the view", {4.5f, 1, 4.5f}, 0.3f, true, 1, false},
        {"soft-shadow light in view", {1.5f, 1, 0}, 1.0f, true, 4, true},
    };
    for (const CASE& c : cases)
    {
        m_World->m_SectionBits.SetAll();
        if (!c.sectionZeroVisible)
            m_World->m_SectionBits.ClearBit(0);
        // Cleared by hand so that a mark from the previous case cannot pass for one of this case.
        for (int s = 0; s < m_World->m_SectionCount; ++s)
            m_World->m_Sections[s]->m_LitThisFrame = 0;
        // Narrow enough that a far corner lies outside it.
        m_Camera.m_FieldOfView = 0.6f;
        m_Renderer->SetCamera(&m_Camera);
        DYNAMIC_LIGHT* light = AddLight(c.at, c.range, false, c.mode);
        Update();
        EXPECT_EQ(light->m_Visible, c.visible) << c.what;
        // Only a visible light of mode 4 raises the mask flag; the same light in mode 1 would not.
        EXPECT_EQ(m_World->m_MaskLightVisible, c.visible && c.mode == 4) << c.what;
        const int section = c.at.x < 0 ? 0 : 1;
        EXPECT_EQ(m_World->m_Sections[section]->m_LitThisFrame, c.visible ? 1 : 0) << c.what;
        // Leaves the next case with its own light as the only one in the world.
        m_World->RemoveDynamicLight(light);
    }
}

TEST_F(WORLD_LIGHTS_TEST, AStillLightGathersOnceUntilTheDeviceIsReset)
{
    DYNAMIC_LIGHT* light = AddLight({0, 2, 0}, 5, false);
    Update();
    // The first update has no earlier state to compare with, so the light counts as moved and is
    // gathered.
    EXPECT_FALSE(light->m_Static);
    ASSERT_GT(light->m_LitBuffer.m_Count, 0);
    // A gathering would write the count again.
    light->m_LitBuffer.m_Count = 0;
    for (int frame = 0; frame < 5; ++frame)
    {
        Update();
        EXPECT_TRUE(light->m_Static);
        EXPECT_EQ(light->m_LitBuffer.m_Count, 0) << frame;
    }
    // After a device reset the light must gather again although it has not moved, so the marker is
    // overwritten.
    light->OnResetDevice();
    Update();
    EXPECT_FALSE(light->m_Static);
    EXPECT_GT(light->m_LitBuffer.m_Count, 0);
}

TEST_F(WORLD_LIGHTS_TEST, MovementThresholds)
{
    struct CASE
    {
        const char* what;
        bool spot;
        void (*change)(DYNAMIC_LIGHT&);
        bool moved;
    };
    // Each pair brackets a threshold with one change that is ignored and one that counts. A
    // position change of 0.004 is ignored and 0.005 counts; 0.0087 and 0.026 radians are about 0.5
    // and 1.5 degrees. Alpha does not take part in the comparison.
    const CASE cases[] = {
        {"position 0.004", false, [](DYNAMIC_LIGHT& l) { l.m_Position.x += 0.004f; }, false},
        {"position 0.005", false, [](DYNAMIC_LIGHT& l) { l.m_Position.x += 0.005f; }, true},
        {"range 0.05", false, [](DYNAMIC_LIGHT& l) { l.m_Light.Range += 0.05f; }, false},
        {"range 0.1", false, [](DYNAMIC_LIGHT& l) { l.m_Light.Range += 0.1f; }, true},
        {"red 0.005", false, [](DYNAMIC_LIGHT& l) { l.m_Light.Diffuse.r -= 0.005f; }, false},
        {"blue 0.02", false, [](DYNAMIC_LIGHT& l) { l.m_Light.Diffuse.b -= 0.02f; }, true},
        {"alpha alone", false, [](DYNAMIC_LIGHT& l) { l.m_Light.Diffuse.a = 0.2f; }, false},
        {"spot turned half a degree", true, [](DYNAMIC_LIGHT& l) { l.m_Rotation.SetRotationY(0.0087f); }, false},
        {"spot turned 1.5 degrees", true, [](DYNAMIC_LIGHT& l) { l.m_Rotation.SetRotationY(0.026f); }, true},
        {"spot phi 0.005", true, [](DYNAMIC_LIGHT& l) { l.m_Light.Phi += 0.005f; }, false},
        {"spot phi 0.02", true, [](DYNAMIC_LIGHT& l) { l.m_Light.Phi += 0.02f; }, true},
    };
    for (const CASE& c : cases)
    {
        DYNAMIC_LIGHT* light = AddLight({0, 2, 0}, 8, false);
        if (c.spot)
        {
            light->SetType(LIGHT_TYPE_SPOT);
            light->m_Light.Phi = 0.6f;
        }
        Update();
        // The first update stores the light's state and the second finds it unchanged, which is
        // what makes it static before the change is applied.
        Update();
        ASSERT_TRUE(light->m_Static) << c.what;
        c.change(*light);
        Update();
        EXPECT_EQ(light->m_Static, !c.moved) << c.what;
        // The stable time restarts at zero exactly when the light counts as moved, and otherwise
        // keeps the time already run up.
        EXPECT_EQ(light->m_StableTime == 0.0f, c.moved) << c.what;
        m_World->RemoveDynamicLight(light);
    }
}

// The cache follows the light only when it counts as moved, so creeping
// below the threshold adds up until it does.
TEST_F(WORLD_LIGHTS_TEST, ACreepingLightCountsAsMovedOnceTheCreepAddsUp)
{
    DYNAMIC_LIGHT* light = AddLight({0, 2, 0}, 5, false);
    Update();
    Update();
    ASSERT_TRUE(light->m_Static);
    // The cached position stays at x = 0 after this step, so the next one is measured as 0.008 and
    // not as another 0.004.
    light->m_Position.x += 0.004f;
    Update();
    EXPECT_TRUE(light->m_Static);
    light->m_Position.x += 0.004f;
    Update();
    EXPECT_FALSE(light->m_Static);
    // Only now does the cache catch up, and later creeping is measured from here.
    EXPECT_EQ(light->m_CachedPosition.x, light->m_Position.x);
}

TEST_F(WORLD_LIGHTS_TEST, StencilClearsBetweenLights)
{
    struct LIGHT
    {
        bool spot;
        int mode;
        bool shadows;
    };
    const LIGHT stencil = {false, 1, true}, plain = {false, 1, false}, spotMap = {true, 2, true};
    struct CASE
    {
        const char* what;
        bool shader;
        std::vector<LIGHT> lights;
        int clears;
    };
    // A clear is due only when a light needs the stencil and an earlier light has already marked
    // it. The first stencil light costs nothing, so three in a row need 2 clears. Lights that do
    // not use the stencil neither need a clear nor cause one.
    const CASE cases[] = {
        {"one stencil light", true, {stencil}, 0},
        {"two stencil lights", true, {stencil, stencil}, 1},
        {"three stencil lights", true, {stencil, stencil, stencil}, 2},
        {"shadow-map light between two stencil lights", true, {stencil, spotMap, stencil}, 1},
        {"light without shadows between two stencil lights", true, {stencil, plain, stencil}, 1},
        {"light without shadows first", true, {plain, stencil}, 0},
        // The fixed-function path draws the volumes of any light that casts
        // shadows, so the shadow-map light needs a clean stencil too.
        {"fixed function: shadow-map light between", false, {stencil, spotMap, stencil}, 2},
    };
    for (const CASE& c : cases)
    {
        if (!UseShaderPath(c.shader))
            continue;
        std::vector<std::unique_ptr<DYNAMIC_LIGHT>> lights;
        ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
        // Given no sections and no entries, so the loop's stencil handling is what remains to be
        // observed.
        LIGHT_LOOP loop(nullptr, 0, &m_Camera, false);
        for (const LIGHT& l : c.lights)
        {
            auto light = std::make_unique<DYNAMIC_LIGHT>();
            light->SetPoint({0, 2, 0}, 5, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0, 0);
            if (l.spot)
                light->SetType(LIGHT_TYPE_SPOT);
            light->m_Mode = l.mode;
            light->m_WorldShadows = light->m_ObjectShadows = l.shadows;
            loop.DrawLight(*light, {});
            // Keeps each light alive until the loop has finished, past the end of this pass.
            lights.push_back(std::move(light));
        }
        loop.Finish();
        m_Renderer->EndScene();
        EXPECT_EQ(loop.m_StencilClears, c.clears) << c.what;
    }
}

// On the shader path a point light without shadows once kept the stencil
// test of the light before it, whose volumes then masked it.
TEST_F(WORLD_LIGHTS_TEST, PointLightWithoutShadowsIsNotMaskedByThePreviousLightsVolumes)
{
    for (bool shader : {true, false})
    {
        if (!UseShaderPath(shader))
            continue;
        ASSERT_TRUE(CreateLightingTextures());
        const char* path = shader ? "shader" : "fixed";
        DYNAMIC_LIGHT* shadowed = AddLight({0, 2, 0}, 5, true);
        // Leaves the overhead square as the only thing that casts a shadow.
        shadowed->m_ObjectShadows = false;
        Update();
        const auto alone = DrawLightPasses();
        // The square's shadow covers the middle; the floor around it is lit.
        const double shadowAlone = Brightness(alone, 150, 110, 170, 130);
        // From a light at height 2, the square at height 1 throws a shadow twice its size, x from
        // -1 to 1, or about pixels 123 to 197. The first patch lies inside it; this one is near x
        // = 2, in the light.
        const double around = Brightness(alone, 225, 110, 240, 130);
        EXPECT_LT(shadowAlone, 3.0) << path;
        EXPECT_GT(around, 20.0) << path;

        // The second light stands in the same place but casts no shadow. It must fill the dark
        // middle and also add to the patch that was already lit.
        AddLight({0, 2, 0}, 5, false);
        Update();
        const auto both = DrawLightPasses();
        EXPECT_GT(Brightness(both, 150, 110, 170, 130), 20.0) << path;
        EXPECT_GT(Brightness(both, 225, 110, 240, 130), around + 5.0) << path;
        // Removed from the world before they are destroyed, so that the next path starts with
        // none.
        for (auto& light : m_Lights)
            m_World->RemoveDynamicLight(light.get());
        m_Lights.clear();
        ReleaseLightingTextures();
    }
}

TEST_F(WORLD_LIGHTS_TEST, SoftShadowLightRunsItsMaskPasses)
{
    if (!UseShaderPath(true) || g_ShaderLevel != 3)
        GTEST_SKIP() << "no shader path at level 3";
    ASSERT_TRUE(CreateLightingTextures());
    // At height 3 a cone of 1 radian lights a floor circle of radius about 1.6 around x = 2.5.
    // That puts its centre near pixel 251 and leaves the left of the picture dark.
    DYNAMIC_LIGHT* spot = AddSpotDown({2.5f, 3, 0}, 6, 1.0f, true, 4);
    Update();
    ASSERT_TRUE(spot->m_Visible);
    ASSERT_TRUE(m_World->m_MaskLightVisible);
    // The light passes read this map, so it has to be drawn first. Drawing it changes the render
    // target, hence the target, depth surface and viewport set again below.
    ASSERT_TRUE(RenderSpotShadowMap(spot, {}));
    Device()->SetRenderTarget(0, m_Renderer->GetBackBufferSurface());
    Device()->SetDepthStencilSurface(m_Renderer->GetDepthSurface());
    m_Renderer->ResetViewport();
    const int mask = GetCurrentShadowMask();
    const auto pixels = DrawLightPasses();
    // Two blur passes leave the latest mask where it started.
    EXPECT_EQ(GetCurrentShadowMask(), mask);
    for (int t = 0; t < SCREEN_SHADOW_TARGET_COUNT; ++t)
        EXPECT_NE(GetScreenShadowTarget(SCREEN_SHADOW_TARGET(t)), nullptr);
    IDirect3DSurface9* target = nullptr;
    Device()->GetRenderTarget(0, &target);
    // The passes draw into their own targets on the way and must leave the back buffer bound at
    // the end.
    EXPECT_EQ(target, m_Renderer->GetBackBufferSurface());
    if (target)
        target->Release();
    EXPECT_EQ(m_Renderer->m_ZEnable, DWORD(TRUE));
    // The floor under the light receives it through the mask, the rest not.
    EXPECT_GT(Brightness(pixels, 246, 115, 256, 125), 30.0);
    EXPECT_EQ(Brightness(pixels, 0, 0, 100, LIGHTS_VIEW_HEIGHT), 0.0);
    ReleaseScreenShadowTargets();
}

TEST_F(WORLD_LIGHTS_TEST, StatisticsAddUp)
{
    for (bool shader : {true, false})
    {
        if (!UseShaderPath(shader))
            continue;
        ASSERT_TRUE(CreateLightingTextures());
        const char* path = shader ? "shader" : "fixed";
        WORLD_ENTRY* box = AddBox({2, 0, 2});
        DYNAMIC_LIGHT* light = AddLight({0, 2, 0}, 5, true);
        DYNAMIC_LIGHT* hidden = AddLight({-4.5f, 1, 4.5f}, 0.3f, true); // beside the view
        // Narrow enough that the light near the corner falls outside the view while the one in the
        // middle stays inside.
        m_Camera.m_FieldOfView = 0.6f;
        m_Renderer->SetCamera(&m_Camera);
        Update();
        ASSERT_TRUE(light->m_Visible);
        ASSERT_FALSE(hidden->m_Visible);
        // Comes after Update, because only a light already found visible is tied to the entry.
        ASSERT_TRUE(m_World->UpdateEntryLighting(box));
        ASSERT_EQ(light->m_LitEntries.GetCount(), 1);
        // Cleared after the updates so that the totals cover the drawing alone.
        std::fill(std::begin(m_World->m_Statistics), std::end(m_World->m_Statistics), 0);
        DrawLightPasses();
        // The shader path draws the lit triangles twice and the fixed one once. The buffer counts
        // vertices, so 48 of them would make 16 triangles, counted as 32 or 16.
        const int passes = shader ? 2 : 1;
        EXPECT_EQ(m_World->m_Statistics[WORLD_STATISTIC_LIGHT_GEOMETRY], passes * (light->m_LitBuffer.m_Count / 3))
            << path;
        EXPECT_GT(light->m_WorldVolumeTriangles, 0) << path;
        EXPECT_GT(light->m_ObjectVolumeTriangles, 0) << path;
        // The hidden light casts shadows too, so its volumes would show up as a surplus here if it
        // were drawn.
        EXPECT_EQ(m_World->m_Statistics[WORLD_STATISTIC_SHADOW_GEOMETRY],
                  light->m_WorldVolumeTriangles + light->m_ObjectVolumeTriangles)
            << path;
        // The box is lit by one visible light, so its faces are counted once.
        EXPECT_EQ(m_World->m_Statistics[WORLD_STATISTIC_ENTRIES], box->m_Owner->GetChild(0)->GetMesh()->GetFaceCount())
            << path;
        for (auto& l : m_Lights)
            m_World->RemoveDynamicLight(l.get());
        m_Lights.clear();
        m_World->RemoveObject(m_Trees.back().get());
        m_Trees.clear();
        ReleaseLightingTextures();
    }
}

TEST_F(WORLD_LIGHTS_TEST, EntryTestOfTheLightPasses)
{
    WORLD_ENTRY* entry = AddBox({2, 0, 2});
    entry->SetRadius(1.0f);
    // With the entry at (2, 0, 2) and a radius of 1, the second point is 0.5 away and the third
    // exactly 1. A camera right on the radius counts as outside, so the entry is still drawn.
    const VECTOR3 far(0, 6, 0), inside(2, 0.5f, 2), onRadius(3, 0, 2);
    struct CASE
    {
        const char* what;
        void (*set)(WORLD&, WORLD_ENTRY&);
        VECTOR3 eye;
        bool leaveOutFogged;
        bool drawn;
    };
    const CASE cases[] = {
        {"plain", [](WORLD&, WORLD_ENTRY&) {}, far, true, true},
        {"hidden by the mask", [](WORLD& w, WORLD_ENTRY& e) { w.m_HideMask = e.m_Owner->m_Kind; }, far, true, false},
        {"not solid", [](WORLD&, WORLD_ENTRY& e) { e.m_Solid = 0; }, far, true, false},
        {"camera inside its own body", [](WORLD&, WORLD_ENTRY& e) { e.m_Flags = WORLD_ENTRY_NO_NEAR_LIGHTS; }, inside,
         true, false},
        {"camera on the body's radius", [](WORLD&, WORLD_ENTRY& e) { e.m_Flags = WORLD_ENTRY_NO_NEAR_LIGHTS; },
         onRadius, true, true},
        {"fogged in a spot or shader pass", [](WORLD&, WORLD_ENTRY& e) { e.m_Flags = 0x200; }, far, true, false},
        {"fogged in the fixed point pass", [](WORLD&, WORLD_ENTRY& e) { e.m_Flags = 0x200; }, far, false, true},
    };
    for (const CASE& c : cases)
    {
        // Each case changes one thing, so everything a case can touch is put back first.
        m_World->m_HideMask = 0;
        entry->m_Solid = 1;
        entry->m_Flags = 0;
        c.set(*m_World, *entry);
        // The face counter is used as the sign of drawing: it stays at zero when the entry is
        // passed over.
        m_World->m_Statistics[WORLD_STATISTIC_ENTRIES] = 0;
        ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
        m_World->DrawLitEntry(entry, DRAW_CHILDREN | DRAW_LIGHT, c.leaveOutFogged, c.eye);
        m_Renderer->EndScene();
        EXPECT_EQ(m_World->m_Statistics[WORLD_STATISTIC_ENTRIES] > 0, c.drawn) << c.what;
    }
    // Entries whose lighting is not kept up are skinned once only.
    entry->m_Flags = 0;
    m_World->m_HideMask = 0;
    entry->m_Solid = 1;
    // Runs 1 before 0, so the global flag has to be seen both false and true and cannot simply
    // keep its old value.
    for (uint8_t byte : {1, 0})
    {
        entry->m_LightingByte = byte;
        m_World->DrawLitEntry(entry, DRAW_CHILDREN | DRAW_LIGHT, true, far);
        EXPECT_EQ(g_SkinningSettings.m_Reskin, byte == 0);
    }
    // The skinning settings are global and would otherwise carry over into later tests.
    ResetSkinningState();
}

TEST_F(WORLD_LIGHTS_TEST, CombinedFixedFunctionFormDrawsEachEntryOnceAndShadesTheShadows)
{
    ASSERT_TRUE(UseShaderPath(false));
    ASSERT_TRUE(CreateLightingTextures());
    EXPECT_FALSE(m_World->m_CombinedFixedLightPasses);
    // This form is off by default, as the line before checks, so the test has to ask for it.
    m_World->m_CombinedFixedLightPasses = true;
    WORLD_ENTRY* box = AddBox({2, 0, 2});
    DYNAMIC_LIGHT* shadowed = AddLight({0, 2, 0}, 5, true);
    shadowed->m_ObjectShadows = false;
    AddLight({0, 2, 1}, 5, false);
    Update();
    ASSERT_TRUE(m_World->UpdateEntryLighting(box));
    std::fill(std::begin(m_World->m_Statistics), std::end(m_World->m_Statistics), 0);
    // Starts from a white floor because this form shows shadows by darkening: half of 255 is about
    // 128, while the floor outside the shadow stays near full white.
    const auto pixels = DrawLightPasses(0xFFFFFFFFu);
    // Two lights reach the box; it is drawn once with both.
    EXPECT_EQ(m_World->m_Statistics[WORLD_STATISTIC_ENTRIES], box->m_Owner->GetChild(0)->GetMesh()->GetFaceCount());
    // No light may stay in the renderer's slots after the passes, since the slots hold plain
    // pointers to lights that the test soon destroys.
    for (int slot = 0; slot < RENDERER_LIGHT_SLOTS; ++slot)
        EXPECT_EQ(m_Renderer->m_LightSlots[slot], nullptr) << slot;
    // The square's shadow on the white floor is shaded by half.
    EXPECT_NEAR(Brightness(pixels, 155, 115, 165, 125), 128.0, 12.0);
    EXPECT_GT(Brightness(pixels, 225, 110, 240, 130), 240.0);
}
