/*
 * Checks a renderer from device creation to destruction: the defaults it sets, frames, device loss
 * and reset, materials, shader programs and present parameters. The loss tests use a small device
 * resource that counts its release and restore calls, then take the renderer through a simulated
 * loss, a reset and more frames and compare the counts. Tests that need other conditions at
 * creation, such as a device without shaders, another working folder or a real window, do without
 * the fixture and manage the global renderer themselves.
 */
#include "render_test_fixture.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "render/device_resource.h"
#include "render/renderer_programs.h"

namespace
{
// A device resource holding a default-pool vertex buffer, as meshes do.
struct BUFFER_RESOURCE : DEVICE_RESOURCE
{
    // Creation goes through OnResetDevice, so m_Reset is already 1 when a test begins; a count of
    // 2 therefore means one restore since then.
    explicit BUFFER_RESOURCE(IDirect3DDevice9* device) : m_Device(device) { OnResetDevice(); }
    // Tests keep these as locals, so they are destroyed, and their buffers released, before
    // TearDown destroys the device.
    ~BUFFER_RESOURCE() override { OnLostDevice(); }
    void OnLostDevice() override
    {
        ++m_Lost;
        // The pointer is null after an earlier loss or a failed restore; clearing it below keeps a
        // second loss from releasing the same buffer twice.
        if (m_Buffer)
            m_Buffer->Release();
        m_Buffer = nullptr;
    }
    bool OnResetDevice() override
    {
        // Counted before the failure switch, so failed attempts show in the count too.
        ++m_Reset;
        if (m_FailRestore)
            return false;
        // Direct3D 9 does not reset a device while default-pool buffers exist, so this resource
        // tests that the renderer releases before the reset and restores after it.
        return SUCCEEDED(m_Device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                                                      &m_Buffer, nullptr));
    }
    IDirect3DDevice9* m_Device;
    IDirect3DVertexBuffer9* m_Buffer = nullptr;
    int m_Lost = 0;
    int m_Reset = 0;
    bool m_FailRestore = false;
};
} // namespace

TEST_F(RENDERER_TEST, CreatesDeviceWithDefaultsAndDefaultTextures)
{
    EXPECT_EQ(m_Renderer->GetBackBufferWidth(), WIDTH);
    EXPECT_EQ(m_Renderer->GetBackBufferHeight(), HEIGHT);
    const D3DVIEWPORT9& viewport = m_Renderer->GetViewportRecord();
    EXPECT_EQ(viewport.Width, DWORD(WIDTH));
    EXPECT_EQ(viewport.MaxZ, 1.0f);
    EXPECT_TRUE(m_Renderer->HasStencil()); // windowed: D24S8 whenever it matches
    EXPECT_TRUE(m_Renderer->IsMultithreaded());
    for (const char* name : {BLANK_TEXTURE_NAME, GREY_TEXTURE_NAME, BLACK_TEXTURE_NAME, BLANK_BUMPMAP_NAME,
                             TOOLTIP_TEXTURE_NAME})
    {
        TEXTURE* texture = m_Renderer->FindTexture(name);
        ASSERT_NE(texture, nullptr) << name;
        EXPECT_EQ(texture->GetReferenceCount(), 1) << name;
        EXPECT_NE(texture->GetResource(), nullptr) << name;
    }
    EXPECT_EQ(m_Renderer->FindTexture(TOOLTIP_TEXTURE_NAME)->GetWidth(), 512u);
    EXPECT_EQ(m_Renderer->FindTexture(BLANK_BUMPMAP_NAME)->GetFormat(), D3DFMT_A8R8G8B8);
    // The cache records agree with the defaults written.
    EXPECT_EQ(m_Renderer->m_Lighting, DWORD(TRUE));
    EXPECT_EQ(m_Renderer->m_StencilFunc, DWORD(D3DCMP_EQUAL));
    EXPECT_EQ(m_Renderer->m_AddressW[3], DWORD(D3DTADDRESS_WRAP));
    for (int stage = 0; stage < RENDERER_STAGES; ++stage)
        EXPECT_EQ(m_Renderer->m_TexCoordIndex[stage], 0u);
    EXPECT_EQ(m_Renderer->m_TextureTransformFlags[0], STATE_IMPOSSIBLE);
    EXPECT_NE(m_Renderer->m_DefaultMaterial, nullptr);
    // Ask the device itself, to show that the default reached it and not just the renderer's
    // record.
    DWORD value = 0;
    Device()->GetRenderState(D3DRS_STENCILENABLE, &value);
    EXPECT_EQ(value, DWORD(TRUE));
}

TEST_F(RENDERER_TEST, SecondCreationKeepsDirect3DAndMakesNewSprite)
{
    IDirect3D9* direct3d = m_Renderer->GetDirect3D();
    ASSERT_TRUE(m_Renderer->CreateDevice(nullptr, WIDTH, HEIGHT, 0x605));
    EXPECT_EQ(m_Renderer->GetDirect3D(), direct3d);
    EXPECT_NE(m_Renderer->GetSprite(), nullptr);
    EXPECT_NE(m_Renderer->GetLine(), nullptr);
}

TEST_F(RENDERER_TEST, ClearsAndPresentsFrames)
{
    m_Renderer->m_ClearColour = 0xFF336699;
    for (int frame = 0; frame < 2; ++frame)
    {
        ASSERT_TRUE(m_Renderer->BeginScene(0.02f));
        EXPECT_TRUE(m_Renderer->IsInScene());
        EXPECT_TRUE(m_Renderer->Clear(0));
        EXPECT_TRUE(m_Renderer->EndScene());
        // Read before Present, because a swap may leave the back buffer's contents undefined.
        std::vector<uint32_t> pixels = ReadBackBuffer();
        ASSERT_EQ(pixels.size(), size_t(WIDTH * HEIGHT));
        // A channel may differ by 2, so red 0x33 (51) passes from 49 to 53, and all 76800 pixels
        // must match.
        EXPECT_EQ(CountNear(pixels, 0, 0, WIDTH, HEIGHT, 0x336699, 2), WIDTH * HEIGHT);
        EXPECT_TRUE(m_Renderer->Present());
    }
    EXPECT_EQ(m_Renderer->GetFrameNumber(), 2u);
    EXPECT_FLOAT_EQ(m_Renderer->GetFrameTime(), 0.02f);
}

TEST_F(RENDERER_TEST, LostDeviceReleasesAndRestoresResources)
{
    BUFFER_RESOURCE resource(Device());
    ASSERT_NE(resource.m_Buffer, nullptr);
    // Someone else holds the back buffer: the loss must not take it from them.
    IDirect3DSurface9* held = nullptr;
    ASSERT_TRUE(SUCCEEDED(Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &held)));

    D3D9SimulateDeviceLost(Device());
    EXPECT_FALSE(m_Renderer->Present());
    EXPECT_TRUE(m_Renderer->IsLost());
    // Still lost: the reset fails, resources stay released; a second loss
    // sequence releases nothing twice.
    EXPECT_FALSE(m_Renderer->ResetDevice(nullptr));
    EXPECT_EQ(resource.m_Buffer, nullptr);
    m_Renderer->OnLostDevice();
    EXPECT_EQ(m_Renderer->GetBackBufferSurface(), nullptr);

    D3D9AllowDeviceReset(Device());
    held->Release(); // the layer refuses a reset while default-pool objects live
    ASSERT_TRUE(m_Renderer->ResetDevice(nullptr));
    EXPECT_FALSE(m_Renderer->IsLost());
    EXPECT_NE(resource.m_Buffer, nullptr);
    // One call from the constructor and one from the successful reset: the reset that failed must
    // not have tried to restore anything.
    EXPECT_EQ(resource.m_Reset, 2);
    EXPECT_NE(m_Renderer->GetBackBufferSurface(), nullptr);
    // Default textures (managed) survive; frames go on.
    EXPECT_NE(m_Renderer->GetBlankTexture()->GetResource(), nullptr);
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    EXPECT_TRUE(m_Renderer->Clear(0));
    EXPECT_TRUE(m_Renderer->EndScene());
    EXPECT_TRUE(m_Renderer->Present());
}

TEST_F(RENDERER_TEST, AResourceThatFailsToRestoreIsRetriedByTheNextFrames)
{
    BUFFER_RESOURCE first(Device());
    BUFFER_RESOURCE failing(Device());
    BUFFER_RESOURCE last(Device());
    // Set after construction, so the buffer exists at first and fails only when the renderer asks
    // for it back.
    failing.m_FailRestore = true;
    // The device is back, so the reset succeeds; every resource but the
    // failed one is back with it, and the failed one waits for the next frame.
    EXPECT_TRUE(m_Renderer->ResetDevice(nullptr));
    EXPECT_FALSE(m_Renderer->IsLost());
    EXPECT_TRUE(m_Renderer->HasPendingResources());
    EXPECT_NE(first.m_Buffer, nullptr);
    EXPECT_EQ(failing.m_Buffer, nullptr);
    EXPECT_NE(last.m_Buffer, nullptr);
    // The switch is still on, so this frame's retry fails and the resource stays pending.
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    m_Renderer->EndScene();
    EXPECT_TRUE(m_Renderer->HasPendingResources());
    failing.m_FailRestore = false;
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    m_Renderer->EndScene();
    EXPECT_FALSE(m_Renderer->HasPendingResources());
    for (BUFFER_RESOURCE* resource : {&first, &failing, &last})
        EXPECT_NE(resource->m_Buffer, nullptr);
    // Only the failed one was made again by the frames; once all are back,
    // frames leave them alone.
    EXPECT_EQ(first.m_Reset, 2);
    EXPECT_EQ(last.m_Reset, 2);
    // Saved rather than written as a number, since the frames above added their own attempts to
    // this count.
    const int resets = failing.m_Reset;
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    m_Renderer->EndScene();
    EXPECT_EQ(failing.m_Reset, resets);
}

// A resource that never comes back is tried a bounded number of times, then
// the user is told; the others are restored once and left alone.
TEST_F(RENDERER_TEST, AResourceThatNeverRestoresIsGivenUpAndReported)
{
    BUFFER_RESOURCE first(Device());
    BUFFER_RESOURCE never(Device());
    BUFFER_RESOURCE last(Device());
    never.m_FailRestore = true;
    std::vector<std::string> log;
    // The hook refers to the local log, so it must not outlive this test.
    SetLogMessageHook([&](const char* text) { log.emplace_back(text); });
    ASSERT_TRUE(m_Renderer->ResetDevice(nullptr));
    // Enough frames are needed to use up the retry limit, or the message would not be reached.
    for (int frame = 0; frame < 100; ++frame)
    {
        ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
        m_Renderer->EndScene();
    }
    SetLogMessageHook({});
    EXPECT_EQ(first.m_Reset, 2);
    EXPECT_EQ(last.m_Reset, 2);
    EXPECT_NE(first.m_Buffer, nullptr);
    EXPECT_NE(last.m_Buffer, nullptr);
    // The constructor and the reset make 2 calls, and the frames add DEVICE_RESOURCE_RETRY_LIMIT
    // more; further frames add none.
    EXPECT_EQ(never.m_Reset, 2 + DEVICE_RESOURCE_RETRY_LIMIT);
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string("Device resources failed to restore after a reset")),
              1);
    // The next reset tries it again.
    never.m_FailRestore = false;
    ASSERT_TRUE(m_Renderer->ResetDevice(nullptr));
    EXPECT_FALSE(m_Renderer->HasPendingResources());
    EXPECT_NE(never.m_Buffer, nullptr);
}

TEST_F(RENDERER_TEST, OnlyALostDeviceAsksForAReset)
{
    // Presenting inside a scene fails without the device being lost.
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    EXPECT_FALSE(m_Renderer->Present());
    EXPECT_FALSE(m_Renderer->IsLost());
    m_Renderer->EndScene();
    // The device tells of its loss before any frame call reports it.
    D3D9SimulateDeviceLost(Device());
    EXPECT_TRUE(m_Renderer->IsLost());
    D3D9AllowDeviceReset(Device());
    EXPECT_TRUE(m_Renderer->IsLost()); // waiting for its reset
    ASSERT_TRUE(m_Renderer->ResetDevice(nullptr));
    EXPECT_FALSE(m_Renderer->IsLost());
}

TEST_F(RENDERER_TEST, BeginSceneZeroesTheFrameCounters)
{
    // A non-zero value that BeginScene has to overwrite; a fresh counter could be zero anyway.
    m_Renderer->m_DrawCallCount = 7;
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    EXPECT_EQ(m_Renderer->m_DrawCallCount, 0u);
    EXPECT_EQ(m_Renderer->GetCounters().m_TextureBinds, 0u);
    m_Renderer->EndScene();
}

TEST_F(RENDERER_TEST, DisplaySizeResetsOnlyOnChange)
{
    BUFFER_RESOURCE resource(Device());
    // Asking for the current size must succeed without a reset, so the resource sees no loss.
    EXPECT_TRUE(m_Renderer->SetDisplaySize(WIDTH, HEIGHT));
    EXPECT_EQ(resource.m_Lost, 0);
    EXPECT_TRUE(m_Renderer->SetDisplaySize(WIDTH, 200));
    EXPECT_EQ(resource.m_Lost, 1);
    EXPECT_EQ(m_Renderer->GetBackBufferHeight(), 200);
}

TEST_F(RENDERER_TEST, MaterialsAreSharedByValue)
{
    // Seventeen floats: four groups of four, then the power at index 16.
    float values[17] = {1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 5};
    const D3DMATERIAL9* first = m_Renderer->FindOrAddMaterial(values);
    EXPECT_EQ(m_Renderer->FindOrAddMaterial(values), first);
    values[16] = 6;
    // A change in one value, here the power from 5 to 6, is enough to get a separate material.
    EXPECT_NE(m_Renderer->FindOrAddMaterial(values), first);
    // Still 5 although the caller's array now holds 6, so the material keeps its own copy of the
    // values.
    EXPECT_FLOAT_EQ(first->Power, 5.0f);
}

TEST_F(RENDERER_TEST, ProgramSetsAreBuilt)
{
    const VERTEX_PROGRAM_SET& vertex = m_Renderer->GetVertexPrograms();
    for (int i = 0; i < VERTEX_PROGRAM_COUNT; ++i)
    {
        EXPECT_NE(vertex.m_Declarations[i], nullptr) << i;
        EXPECT_NE(vertex.m_Programs[i], nullptr) << i;
    }
    const PIXEL_PROGRAM_SET& pixel = m_Renderer->GetPixelPrograms();
    EXPECT_NE(pixel.m_Slots[PIXEL_PROGRAM_LIGHTMAP_BUMP], nullptr);
    // Slot 11 is expected to stay empty, so code that indexes the slots must allow for null.
    EXPECT_EQ(pixel.m_Slots[11], nullptr);
    EXPECT_EQ(pixel.m_All.size(), 25u);
}

TEST(RendererWithoutShaders, FixedFunctionDeviceHasNoPixelPrograms)
{
    // The switch has to be on while the device is created. It is turned off straight afterwards,
    // before the skip, so later tests get a device with shaders again.
    D3D9SetFixedFunctionOnly(true);
    DestroyGlobalRenderer();
    RENDERER* renderer = CreateGlobalRenderer();
    const bool created = renderer->CreateDevice(nullptr, 64, 64, 0x605);
    D3D9SetFixedFunctionOnly(false);
    if (!created)
        GTEST_SKIP() << "no graphics device";
    EXPECT_TRUE(renderer->GetPixelPrograms().m_All.empty());
    EXPECT_EQ(renderer->GetPixelPrograms().m_Slots[13], nullptr);
    DestroyGlobalRenderer();
}

TEST(RendererDepthEffect, LoadsFromTheShadersFolder)
{
    const std::filesystem::path before = std::filesystem::current_path();
    // The shader files are found relative to the working directory, so it points at the source
    // tree during CreateDevice. It is put back before the skip and the checks, which shows that
    // the effect is loaded during creation and not on first use.
    std::filesystem::current_path(VARNEL_SOURCE_DIR);
    DestroyGlobalRenderer();
    RENDERER* renderer = CreateGlobalRenderer();
    const bool created = renderer->CreateDevice(nullptr, 64, 64, 0x605);
    std::filesystem::current_path(before);
    if (!created)
        GTEST_SKIP() << "no graphics device";
    const VERTEX_PROGRAM_SET& programs = renderer->GetVertexPrograms();
    EXPECT_NE(programs.m_DepthEffect, nullptr);
    EXPECT_NE(programs.m_WorldViewHandle, nullptr);
    EXPECT_NE(programs.m_WorldViewProjectionHandle, nullptr);
    EXPECT_NE(programs.m_PositionDeclaration, nullptr);
    DestroyGlobalRenderer();
}

TEST_F(RENDERER_TEST, FullScreenTakesStencilOnlyWhenAsked)
{
    m_Renderer->m_FullScreen = true;
    // The two flag values differ just in the lowest bit, 0x604 against 0x605, and that bit decides
    // whether a stencil is asked for.
    const D3DFORMAT withoutStencil = m_Renderer->ChooseDisplayMode(WIDTH, HEIGHT, 0x604);
    // Copied at once, because the second ChooseDisplayMode call writes the parameters again.
    const D3DPRESENT_PARAMETERS plain = m_Renderer->GetPresentParameters();
    const D3DFORMAT withStencil = m_Renderer->ChooseDisplayMode(WIDTH, HEIGHT, 0x605);
    const D3DPRESENT_PARAMETERS stencil = m_Renderer->GetPresentParameters();
    // Put back before the skip below, so that leaving early does not keep the renderer in
    // full-screen mode.
    m_Renderer->m_FullScreen = false;
    if (withoutStencil == D3DFMT_UNKNOWN || withStencil == D3DFMT_UNKNOWN)
        GTEST_SKIP() << "no full-screen modes: the video driver has no display (run under xvfb-run with "
                        "SDL_VIDEODRIVER=x11)";
    EXPECT_NE(plain.AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_FALSE(plain.Windowed);
    EXPECT_EQ(plain.BackBufferWidth, UINT(WIDTH));
    EXPECT_EQ(stencil.AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_TRUE(m_Renderer->HasStencil());
}

TEST_F(RENDERER_TEST, PresentParametersFollowTheFlags)
{
    D3DPRESENT_PARAMETERS parameters = {};
    m_Renderer->BuildPresentParameters(&parameters, 0x0F0);
    EXPECT_EQ(parameters.PresentationInterval, D3DPRESENT_INTERVAL_ONE);
    EXPECT_EQ(parameters.BackBufferCount, 2u);
    EXPECT_EQ(parameters.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
    EXPECT_EQ(parameters.Flags, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    EXPECT_TRUE(parameters.EnableAutoDepthStencil);
    // The same structure is passed again without clearing it, so the builder has to overwrite the
    // interval and buffer count left by the first call.
    m_Renderer->BuildPresentParameters(&parameters, 0);
    EXPECT_EQ(parameters.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(parameters.BackBufferCount, 1u);
}

TEST(RendererOnWindow, StartsOnAWindowAndPresentsToIt)
{
    HWND window = PLATFORM_WINDOW::Create("render test", 200, 150, PLATFORM_WINDOW_HIDDEN);
    if (!window)
        GTEST_SKIP() << "no video";
    DestroyGlobalRenderer();
    RENDERER* renderer = CreateGlobalRenderer();
    // A width and height of -1 take the size from the window, here 200 by 150.
    if (!renderer->CreateDevice(window, -1, -1, 0x605))
    {
        PLATFORM_WINDOW::Destroy(window);
        GTEST_SKIP() << "no graphics device";
    }
    EXPECT_EQ(renderer->GetWindow(), window);
    EXPECT_EQ(renderer->GetBackBufferWidth(), 200);
    EXPECT_EQ(renderer->GetBackBufferHeight(), 150);
    ASSERT_TRUE(renderer->BeginScene(0.0f));
    EXPECT_TRUE(renderer->Clear(0));
    EXPECT_TRUE(renderer->EndScene());
    EXPECT_TRUE(renderer->Present());
    // The device presents to the window, so it goes first and the window after it.
    DestroyGlobalRenderer();
    PLATFORM_WINDOW::Destroy(window);
}
