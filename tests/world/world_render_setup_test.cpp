/*
 * These tests load small test worlds with rendering switched on and check what the load builds,
 * what a frame draws and what is given back afterwards. The fixture writes the pictures into a
 * temporary folder, and each test loads its world through a reader on such a folder, then compares
 * materials, height fields, render targets or pixels with expected values. Much of the state is
 * global to the process: the lighting path, the cloud phase, the offscreen and shadow targets and
 * the count of live worlds. The fixture or the test therefore resets what it changes, and worlds
 * are locals that go before the fixture's TearDown takes the device's helpers down.
 */
#include "world_test_support.h"

#include <algorithm>
#include <cmath>

#include "core/folder_source.h"
#include "platform/graphics/d3dx_surface_io.h"
#include "render/device_resource.h"
#include "render/height_field.h"
#include "render/lighting_path.h"
#include "render/lighting_textures.h"
#include "render/offscreen_target.h"
#include "render/post_process_manager.h"
#include "render/shadow_map.h"
#include "scene/camera_node.h"
#include "tests/support/temp_folder.h"
#include "tests/support/world_file_octree.h"
#include "tools/sample_tiles.h"
#include "world/world_batches.h"
#include "world/world_render_setup.h"

namespace
{
// Path nodes and sounds are left out because these tests look at rendering alone. The sample
// corridor test, which loads its world by file name, passes the same flags without the last one.
constexpr uint32_t FROM_MEMORY_WITH_RENDERING =
    WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_SOUNDS | WORLD_LOAD_ALREADY_OPEN;

// Rows right, up and forward of a camera looking straight down.
MATRIX LookingDown()
{
    MATRIX rotation;
    const float rows[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rotation.m[i][j] = rows[i][j];
    return rotation;
}

// Holds the picture folder, the reader on it and a camera two units above the floor at y = 0.
// Tests rely on these values: the autofocus test expects a distance of 2, and the cloud test a
// cloud map 16 wide.
class WORLD_RENDER_SETUP : public WORLD_RENDER_TEST
{
protected:
    void SetUp() override
    {
        WORLD_RENDER_TEST::SetUp();
        // A skip raised in the base SetUp returns from that function only, so without this check
        // the rest would go on after the test had been skipped.
        if (IsSkipped())
            return;
        // The lighting path is global, so a path chosen by an earlier test, such as the bump map
        // one, must not decide how this world loads.
        ResetLightingPathState();
        // The floor a strong red so a drawn world tells from the black clear.
        m_Folder.WriteFile("floor.tga", AsText(MakeTestTga(8, 8, 220, 40, 40)));
        m_Folder.WriteFile("wall.tga", AsText(MakeTestTga(8, 8, 40, 200, 40)));
        for (const char* name : {"room_lmap0.tga", "room_lmap1.tga", "room_night_lmap0.tga", "hall_lmap0.tga",
                                 "height.tga", "grass.tga", "rock.tga"})
            m_Folder.WriteFile(name, AsText(MakeTestTga(8, 8, 255, 255, 255)));
        // The width of 16 matters: the cloud phase wraps by it, and the cases in the cloud test
        // are worked out for that number.
        m_Folder.WriteFile(CLOUD_MAP_NAME, AsText(MakeTestTga(16, 16, 128, 128, 128)));
        m_Textures = std::make_unique<FILEREADER_FOLDER>(m_Folder.Path().c_str());
        m_Camera.m_FieldOfView = 1.2f;
        m_Camera.m_Position = VECTOR3(-3, 2, 1);
        m_Camera.m_Rotation = LookingDown();
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp skipped, so each step has to cope with nothing having been
        // made; resetting the empty reader pointer does nothing. The manager goes before the base
        // class tears down its part.
        DestroyGlobalPostProcessManager();
        m_Textures.reset();
        ResetLightingPathState();
        WORLD_RENDER_TEST::TearDown();
    }

    // The two rooms with textures, an octree and the glass's picture left
    // out; the glass shares the floor's picture when asked.
    std::unique_ptr<WORLD> LoadRooms(bool glassLikeFloor = false)
    {
        // Changes to the materials must come before the file is turned into bytes, since the
        // loader sees only those bytes. The reader is passed as a bare pointer and stays owned by
        // the fixture.
        TEST_WORLD_FILE file = MakeTwoRoomTestWorld();
        if (glassLikeFloor)
            file.m_Materials[2].m_Diffuse = "floor.tga";
        BuildTestWorldOctree(file);
        return LoadTestWorld(WriteTestWorldFile(file), FROM_MEMORY_WITH_RENDERING, m_Textures.get());
    }

    // Pixels of a surface that are not the clear colour (black).
    static int CountDrawn(IDirect3DSurface9* surface)
    {
        // The top byte is masked off, so opaque black 0xFF000000 counts as not drawn just like 0.
        // A surface that can't be read gives -1, which fails both the "more than" checks and the
        // "exactly 0" check, so a failed read is never taken for an empty picture.
        std::vector<uint32_t> pixels;
        uint32_t width = 0, height = 0;
        if (!D3DXReadSurfaceArgb(surface, nullptr, width, height, pixels))
            return -1;
        int drawn = 0;
        for (uint32_t p : pixels)
            drawn += (p & 0xFFFFFFu) != 0;
        return drawn;
    }

    TEMP_FOLDER m_Folder;
    std::unique_ptr<FILEREADER_FOLDER> m_Textures;
    CAMERA_NODE m_Camera;
};
} // namespace

TEST_F(WORLD_RENDER_SETUP, MaterialTexturesLoadOnceAndMissingOnesDrawBlank)
{
    // With the glass naming floor.tga as well, three materials name only two pictures, which is
    // why the texture table must hold 2 entries and not 3.
    auto world = LoadRooms(true);
    ASSERT_TRUE(world);
    EXPECT_TRUE(world->m_RenderingInitialised);
    ASSERT_EQ(world->m_Materials.GetCount(), 3);
    const SURFACE_MATERIAL& floor = *world->m_Materials[0];
    const SURFACE_MATERIAL& wall = *world->m_Materials[1];
    const SURFACE_MATERIAL& glass = *world->m_Materials[2];
    ASSERT_TRUE(floor.m_DiffuseTexture && wall.m_DiffuseTexture);
    EXPECT_NE(floor.m_DiffuseTexture, m_Renderer->GetBlankTexture());
    // Two materials naming one picture share its texture and table entry.
    EXPECT_EQ(glass.m_DiffuseTexture, floor.m_DiffuseTexture);
    EXPECT_EQ(glass.m_DiffuseIndex, floor.m_DiffuseIndex);
    EXPECT_NE(wall.m_DiffuseIndex, floor.m_DiffuseIndex);
    EXPECT_EQ(world->m_TextureTable.GetCount(), 2);
    ASSERT_GE(floor.m_DiffuseIndex, 0);
    EXPECT_EQ(world->m_TextureTable[floor.m_DiffuseIndex], floor.m_DiffuseTexture);
    // Without bump support on this path no bump map is loaded or named.
    EXPECT_FALSE(world->m_BumpMaps);
    EXPECT_EQ(floor.m_BumpTexture, nullptr);
    EXPECT_TRUE(floor.m_BumpName.empty());

    // A picture that is not there, and a material without one: both blank.
    auto other = LoadRooms();
    ASSERT_TRUE(other);
    // The glass names a picture that SetUp never writes, so its load fails and the renderer's
    // blank texture stands in. The unnamed floor below reaches the same texture by another way:
    // its empty name is replaced by the blank texture's name.
    EXPECT_EQ(other->m_Materials[2]->m_DiffuseTexture, m_Renderer->GetBlankTexture());
    TEST_WORLD_FILE unnamed = MakeTwoRoomTestWorld();
    unnamed.m_Materials[0].m_Diffuse.clear();
    BuildTestWorldOctree(unnamed);
    auto blank = LoadTestWorld(WriteTestWorldFile(unnamed), FROM_MEMORY_WITH_RENDERING, m_Textures.get());
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->m_Materials[0]->m_DiffuseName, BLANK_TEXTURE_NAME);
    EXPECT_EQ(blank->m_Materials[0]->m_DiffuseTexture, m_Renderer->GetBlankTexture());

    // The world with a missing picture still draws.
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    m_Renderer->Clear(0);
    EXPECT_TRUE(other->RenderFrame(&m_Camera, 0.0f));
    m_Renderer->EndScene();
    // The floor and walls have pictures with no black in them, so a frame that drew the room
    // leaves far more than 1000 pixels unlike the clear colour, even though one material has no
    // picture.
    EXPECT_GT(CountDrawn(m_Renderer->GetBackBufferSurface()), 1000);
}

TEST_F(WORLD_RENDER_SETUP, BumpMapsOnTheShaderPathFillMissingNamesWithTheBlankOne)
{
    SetLightingPath(LIGHTING_PATH_SHADER);
    // Asking for the shader path doesn't ensure getting it, so the global is read back. Bump maps
    // also need the renderer's dot product support; lacking either, there is nothing to test here.
    if (g_LightingPath != LIGHTING_PATH_SHADER || !m_Renderer->m_DotProduct3)
        GTEST_SKIP() << "no shader path with bump support";
    auto world = LoadRooms();
    ASSERT_TRUE(world);
    EXPECT_TRUE(world->m_BumpMaps);
    // The floor has no bump name and gets the blank one. The wall keeps its own name although
    // wall_bump.tga is not among the files SetUp writes, and the loop below still demands a
    // texture and a table index for it.
    EXPECT_EQ(world->m_Materials[0]->m_BumpName, BLANK_BUMPMAP_NAME);
    EXPECT_EQ(world->m_Materials[1]->m_BumpName, "wall_bump.tga");
    for (const SURFACE_MATERIAL* material : world->m_Materials)
    {
        ASSERT_TRUE(material->m_BumpTexture);
        EXPECT_GE(material->m_BumpIndex, 0);
    }
    EXPECT_TRUE(g_NormalisationCubeMap);
}

TEST_F(WORLD_RENDER_SETUP, HeightFieldsAreBuiltWithTheStaticLightingAndSelectTheirStrip)
{
    auto world = LoadRooms();
    ASSERT_TRUE(world);
    ASSERT_EQ(world->m_HeightFields.GetCount(), 1);
    HEIGHT_FIELD& field = *world->m_HeightFields[0];
    ASSERT_GT(field.GetVertexCount(), 0u);
    // The field points at the world's matrix and keeps no copy, so each UpdateCloudMatrix shows in
    // the field at once, and the world must outlive the field's use of it.
    EXPECT_EQ(field.m_CloudMatrix, &world->m_CloudMatrix);
    ASSERT_TRUE(field.GetCloudMap());
    // A flat grid: every vertex lit as the static lights light an upward
    // face there, with no ambient.
    int lit = 0;
    for (const HEIGHT_FIELD_VERTEX& v : field.GetVertices())
    {
        const VECTOR3 at(v.x, v.y, v.z), up(0, 1, 0);
        PLANE plane;
        plane.FromPointAndNormal(at, up);
        // The expected colour comes from the same lighting function, called for the vertex's
        // position and an upward plane through it. Only the colour bits are compared, so the top
        // byte may differ.
        const uint32_t expected = ComputeStaticVertexColour(at, up, plane, nullptr, nullptr, nullptr, true);
        EXPECT_EQ(v.colour & 0xFFFFFFu, expected & 0xFFFFFFu);
        lit += (expected & 0xFFFFFFu) != 0;
    }
    // Without this, a field left all black would pass if the lights gave black everywhere too.
    EXPECT_GT(lit, 0);

    // The selection is the grid's strip, and it goes with the device.
    EXPECT_EQ(field.GetSelectedIndexBuffer(), nullptr);
    EXPECT_EQ(field.GetSelectedTriangleCount(), 0u);
    EXPECT_EQ(field.ResetIndexSelection(), field.GetIndexBuffer());
    EXPECT_EQ(field.GetSelectedTriangleCount(), field.GetTriangleCount());
    field.OnLostDevice();
    EXPECT_EQ(field.GetSelectedIndexBuffer(), nullptr);
    EXPECT_EQ(field.GetSelectedTriangleCount(), 0u);
    ASSERT_TRUE(field.OnResetDevice());
    EXPECT_EQ(field.ResetIndexSelection(), field.GetIndexBuffer());
    EXPECT_NE(field.GetIndexBuffer(), nullptr);
}

TEST_F(WORLD_RENDER_SETUP, SharedObjectsGoWithTheLastWorld)
{
    auto first = LoadRooms();
    auto second = LoadRooms();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(GetWorldInstanceCount(), 2);
    ASSERT_TRUE(g_FalloffTexture);
    ASSERT_TRUE(SetOffscreenTarget(nullptr, nullptr, true, false));
    ASSERT_TRUE(EnsureScreenShadowTargets());

    // Only the first release counts the world out; the second returns false and leaves the count
    // at 1. Were it lowered twice, the shared textures would go while the second world still uses
    // them.
    EXPECT_TRUE(first->ReleaseRenderData());
    EXPECT_FALSE(first->ReleaseRenderData());
    EXPECT_EQ(GetWorldInstanceCount(), 1);
    EXPECT_TRUE(g_FalloffTexture);
    EXPECT_TRUE(GetSharedOffscreenTexture());
    EXPECT_TRUE(GetScreenShadowTarget(SCREEN_SHADOW_DEPTH));
    EXPECT_EQ(first->m_Materials.GetCount(), 0);
    EXPECT_EQ(first->m_TextureTable.GetCount(), 0);
    // The world counted out still gives back the rest of its content once.
    EXPECT_TRUE(first->ReleaseContent());
    EXPECT_FALSE(first->ReleaseContent());
    EXPECT_EQ(GetWorldInstanceCount(), 1);

    // The last counted world takes the shared objects with it. The first world is still alive as
    // an object but already counted out, so destroying it afterwards must leave the count at 0 and
    // not push it below.
    second.reset();
    EXPECT_EQ(GetWorldInstanceCount(), 0);
    EXPECT_EQ(g_FalloffTexture, nullptr);
    EXPECT_EQ(GetSharedOffscreenTexture(), nullptr);
    EXPECT_FALSE(IsOffscreenTargetOn());
    EXPECT_EQ(GetScreenShadowTarget(SCREEN_SHADOW_DEPTH), nullptr);
    EXPECT_FALSE(first->ReleaseRenderData());
    first.reset();
    EXPECT_EQ(GetWorldInstanceCount(), 0);
}

TEST_F(WORLD_RENDER_SETUP, ALostDeviceTakesTheFrameTargetsAndTheResetBringsTheOffscreenOneBack)
{
    auto world = LoadRooms();
    ASSERT_TRUE(world);
    ASSERT_TRUE(SetOffscreenTarget(nullptr, nullptr, true, false));
    ASSERT_TRUE(EnsureScreenShadowTargets());
    // The loss drops the textures but not the wish to have the offscreen target on, so the restore
    // can make it again. Once it has been switched off, as in the second half, the restore has
    // nothing to bring back.
    ReleaseAllDeviceResources();
    EXPECT_FALSE(IsOffscreenTargetOn());
    EXPECT_EQ(GetSharedOffscreenTexture(), nullptr);
    EXPECT_EQ(GetScreenShadowTarget(SCREEN_SHADOW_LIGHT), nullptr);
    EXPECT_TRUE(RestoreAllDeviceResources());
    EXPECT_TRUE(IsOffscreenTargetOn());
    EXPECT_TRUE(GetSharedOffscreenTexture());
    EXPECT_EQ(GetOffscreenTexture(), GetSharedOffscreenTexture());

    // Switched off before the loss, it stays off.
    ASSERT_TRUE(SetOffscreenTarget(nullptr, nullptr, false, false));
    ReleaseAllDeviceResources();
    EXPECT_TRUE(RestoreAllDeviceResources());
    EXPECT_FALSE(IsOffscreenTargetOn());
}

TEST_F(WORLD_RENDER_SETUP, CloudPhaseWrapsByTheCloudTexturesWidth)
{
    auto world = LoadRooms();
    ASSERT_TRUE(world);
    const TEXTURE* clouds = world->m_HeightFields[0]->GetCloudMap();
    ASSERT_TRUE(clouds);
    ASSERT_EQ(clouds->GetWidth(), 16u);
    m_Camera.m_Position = VECTOR3(1, 5, -2);
    // The expected matrix starts from the renderer's view matrix, so the camera must be set before
    // the update. Its position away from the origin makes a missing inverse show.
    ASSERT_TRUE(m_Renderer->SetCamera(&m_Camera));
    struct CASE
    {
        float phase, frameTime, after;
    };
    // 0.25 phase per second; above 16 it wraps, at 16 it stays.
    for (const CASE c : {CASE{0, 4, 1}, CASE{0, 64, 16}, CASE{15, 8, 1}, CASE{3, 400, 7}, CASE{2, 0, 2}})
    {
        SetCloudPhase(c.phase);
        world->UpdateCloudMatrix(c.frameTime);
        EXPECT_NEAR(GetCloudPhase(), c.after, 1e-4f) << c.phase << " " << c.frameTime;
        // inverse(view) x turn about x by 90 radians x move by 100 p x scale.
        MATRIX expected = m_Renderer->GetViewMatrix();
        expected.InvertAffine();
        MATRIX turn, move, scale;
        turn.SetRotationX(90.0f);
        // The move uses the phase from before the step, not the advanced one: for phase 15 and 8
        // seconds it is 1500, though the phase has become 1 by the time the matrix is checked.
        move.SetTranslation(100 * c.phase, 100 * c.phase, 100 * c.phase);
        scale.SetScaling(VECTOR3(0.001f, 0.001f, 0.001f));
        expected = expected * turn * move * scale;
        EXPECT_TRUE(world->m_CloudMatrix.NearlyEqual(expected, 1e-4f)) << c.phase;
    }
    // Without a cloud map nothing bounds the phase.
    world->m_HeightFields.DeleteAll();
    SetCloudPhase(15);
    world->UpdateCloudMatrix(40);
    // 15 + 0.25 * 40 = 25, past the 16 that wrapped it before, because the only height field and
    // its cloud map are gone.
    EXPECT_FLOAT_EQ(GetCloudPhase(), 25.0f);
    // The phase is global and would otherwise carry over into later tests.
    SetCloudPhase(0);
}

TEST_F(WORLD_RENDER_SETUP, AutofocusMovesTheFocusPartOfTheWayToWhatTheCameraFaces)
{
    auto world = LoadRooms();
    ASSERT_TRUE(world);
    m_Renderer->m_AutoFocus = true;
    // Two units above the floor, looking down at it.
    m_Camera.SetFocusDistance(10.0f);
    world->RenderDepthOfField(&m_Camera, 0.0f);
    // Each call covers 0.4 of the gap to the surface 2 units away: 10 becomes 6.8, and the second
    // call takes 6.8 to 4.88. The step doesn't depend on the frame time, which is 0 here.
    EXPECT_NEAR(m_Camera.GetFocusDistance(), 10.0f + 0.4f * (2.0f - 10.0f), 1e-3f);
    world->RenderDepthOfField(&m_Camera, 0.0f);
    EXPECT_NEAR(m_Camera.GetFocusDistance(), 6.8f + 0.4f * (2.0f - 6.8f), 1e-3f);
    // Looking up at open sky the target is 1000.
    MATRIX up;
    const float rows[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            up.m[i][j] = rows[i][j];
    m_Camera.m_Rotation = up;
    m_Camera.SetFocusDistance(10.0f);
    world->RenderDepthOfField(&m_Camera, 0.0f);
    // The gap is 1000 - 10 = 990, so the focus moves by 396 to 406, the value that must still
    // stand after the switch is turned off.
    EXPECT_NEAR(m_Camera.GetFocusDistance(), 10.0f + 0.4f * 990.0f, 1e-2f);
    // With the switch off the focus stays.
    m_Renderer->m_AutoFocus = false;
    world->RenderDepthOfField(&m_Camera, 0.0f);
    EXPECT_NEAR(m_Camera.GetFocusDistance(), 406.0f, 1e-2f);
    // The depth picture's target is left for the frame's own.
    IDirect3DSurface9* current = nullptr;
    ASSERT_TRUE(SUCCEEDED(m_Renderer->GetDevice()->GetRenderTarget(0, &current)));
    EXPECT_EQ(current, m_Renderer->GetBackBufferSurface());
    // GetRenderTarget adds a reference to the surface it returns; keeping it would hold the back
    // buffer and get in the way of a later device reset.
    current->Release();
}

TEST_F(WORLD_RENDER_SETUP, RenderToSurfaceDrawsThereAndGivesTheTargetBack)
{
    auto world = LoadRooms();
    ASSERT_TRUE(world);
    IDirect3DDevice9* device = m_Renderer->GetDevice();
    IDirect3DSurface9* target = nullptr;
    ASSERT_TRUE(SUCCEEDED(device->CreateRenderTarget(64, 48, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                                     nullptr)) &&
                target);
    // An offscreen target switched on is left as it was found.
    ASSERT_TRUE(SetOffscreenTarget(nullptr, nullptr, true, false));
    TEXTURE* offscreen = GetOffscreenTexture();
    // Copied by value before the draw, because the 64 by 48 target needs its own viewport and the
    // old one must be back afterwards.
    const D3DVIEWPORT9 viewport = m_Renderer->GetViewportRecord();
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    m_Renderer->Clear(0);
    EXPECT_TRUE(world->RenderToSurface(&m_Camera, 0.0f, target, nullptr));
    m_Renderer->EndScene();
    EXPECT_GT(CountDrawn(target), 64 * 48 / 4);
    // The back buffer was cleared in the same scene, so one coloured pixel on it would mean that
    // part of the frame went to the wrong target.
    EXPECT_EQ(CountDrawn(m_Renderer->GetBackBufferSurface()), 0);
    IDirect3DSurface9* current = nullptr;
    ASSERT_TRUE(SUCCEEDED(device->GetRenderTarget(0, &current)));
    EXPECT_EQ(current, m_Renderer->GetBackBufferSurface());
    current->Release();
    EXPECT_EQ(m_Renderer->GetViewportRecord().Width, viewport.Width);
    EXPECT_TRUE(IsOffscreenTargetOn());
    EXPECT_EQ(GetOffscreenTexture(), offscreen);
    target->Release();

    // The texture form copies the frame into a texture that is no target.
    auto picture = std::make_unique<TEXTURE>();
    // A managed texture can't be a render target in Direct3D 9, so the frame can only get there by
    // a copy; in return it can be locked and read directly below.
    ASSERT_TRUE(picture->Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, 32, 32, 1));
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    EXPECT_TRUE(world->RenderToTexture(&m_Camera, 0.0f, picture.get(), nullptr));
    m_Renderer->EndScene();
    D3DLOCKED_RECT locked = {};
    ASSERT_TRUE(picture->Lock(0, 0, nullptr, &locked, D3DLOCK_READONLY));
    int drawn = 0;
    // Rows are stepped by the pitch in bytes, which may be more than the 32 * 4 = 128 bytes of
    // pixels in a row.
    for (int row = 0; row < 32; ++row)
        for (int column = 0; column < 32; ++column)
            drawn += (reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                        row * locked.Pitch)[column] &
                      0xFFFFFFu) != 0;
    picture->Unlock(0, 0);
    EXPECT_GT(drawn, 32 * 32 / 4);
    EXPECT_FALSE(world->RenderToTexture(&m_Camera, 0.0f, nullptr, nullptr));
    EXPECT_FALSE(world->RenderToSurface(nullptr, 0.0f, nullptr, nullptr));
}

TEST_F(WORLD_RENDER_SETUP, PathsAndAreasOverlayDrawsAndThePathNodeOnesWaitForThePathfinding)
{
    auto world = LoadRooms();
    ASSERT_TRUE(world);
    // DrawDebugOverlays takes no camera, so the renderer has to know the view beforehand.
    ASSERT_TRUE(m_Renderer->SetCamera(&m_Camera));
    world->m_DebugPaths.push_back({{{-4, 0, 1}, {-3, 0, 1}, {-2, 0, 1}}, {{-4, 0, 0.5f}, {-2, 0, 0.5f}}});
    world->m_DebugPaths.push_back({{{-3, 0, 0}}, {}}); // one point: no strip
    const uint32_t before = m_Renderer->m_DrawCallCount;
    world->DrawDebugOverlays(); // every switch off
    EXPECT_EQ(m_Renderer->m_DrawCallCount, before);
    world->m_DebugSwitches[2] = 1;
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    m_Renderer->Clear(0);
    world->DrawDebugOverlays();
    m_Renderer->EndScene();
    // The first path's lists of three and two points give one strip each; the second path has a
    // lone point and an empty list and adds no draw call.
    EXPECT_EQ(m_Renderer->m_DrawCallCount, before + 2);
    EXPECT_GT(CountDrawn(m_Renderer->GetBackBufferSurface()), 0);

    world->m_DebugSwitches[2] = 0;
    world->m_DebugSwitches[0] = world->m_DebugSwitches[1] = 1;
    LOG_CAPTURE log;
    world->DrawDebugOverlays();
    world->DrawDebugOverlays();
    // Two calls may mention the path nodes at most once between them. With no mention at all,
    // first is npos, first + 1 wraps to 0, and the second search also finds nothing.
    const size_t first = log.m_Text.find("path-node");
    EXPECT_EQ(log.m_Text.find("path-node", first + 1), std::string::npos) << log.m_Text;
}

TEST_F(WORLD_RENDER_SETUP, TheSamplesCorridorShowsItsSixSkyFacesThroughItsSkyPolygons)
{
    TEMP_FOLDER data;
    ASSERT_TRUE(WriteSampleTiles(data.Path().string().c_str()));
    FILEREADER_FOLDER reader(data.Path().string().c_str());
    FILEREADER_FOLDER tiles((data.Path() / "Tiles").string().c_str());
    auto world = LoadNewWorld("Sample.wld", WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_SOUNDS, &reader, &tiles);
    ASSERT_TRUE(world);
    // Stays null when no material uses the sky picture, and the assertion after the loop then
    // stops the test before the pointer is used.
    const SURFACE_MATERIAL* key = nullptr;
    for (const SURFACE_MATERIAL* material : world->m_Materials)
        if (material->m_DiffuseName == "sky_key.tga")
            key = material;
    ASSERT_TRUE(key && key->m_DiffuseTexture);
    EXPECT_NE(key->m_DiffuseTexture, m_Renderer->GetBlankTexture());
    // What a location naming the sky will do: the corridor's set takes it.
    LIGHTING_SET* corridor = world->m_Lighting.GetCurrentSet(1);
    ASSERT_TRUE(corridor);
    ASSERT_TRUE(SetSkyboxTextures(*corridor, &tiles, key->m_DiffuseTexture, "sample_sky"));
    EXPECT_EQ(world->m_Lighting.GetSkybox(1), key->m_DiffuseTexture);
    std::vector<uint32_t> corners;
    for (TEXTURE* face : corridor->m_SkyFaces)
    {
        ASSERT_TRUE(face);
        EXPECT_NE(face, m_Renderer->GetBlankTexture());
        D3DLOCKED_RECT locked = {};
        ASSERT_TRUE(face->Lock(0, 0, nullptr, &locked, D3DLOCK_READONLY));
        // One texel, the first of the face's top level, stands for the whole face, with the top
        // byte masked off so that only colour is compared.
        corners.push_back(*static_cast<const uint32_t*>(locked.pBits) & 0xFFFFFFu);
        face->Unlock(0, 0);
    }
    // std::unique drops only neighbouring duplicates, so equal colours must be sorted next to each
    // other first. If it returns the end, nothing was dropped and all the faces differ.
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(std::unique(corners.begin(), corners.end()), corners.end()) << "each face its own colour";
}
