// The application's frame: the device is reset only when it is lost.
#include "app/app.h"

#include <gtest/gtest.h>

#include "platform/window/message_box.h"
#include "render/device_resource.h"
#include "render/renderer.h"

namespace
{
// Counts the lost-device sweeps that reach it.
struct COUNTING_RESOURCE : DEVICE_RESOURCE
{
    void OnLostDevice() override { ++m_Lost; }
    // The attempt is counted even when m_Fail makes it report that the resource could not be made
    // again.
    bool OnResetDevice() override
    {
        ++m_Reset;
        return !m_Fail;
    }
    int m_Lost = 0;
    int m_Reset = 0;
    bool m_Fail = false;
};

// Sets the state flags directly, so that a test can render without the application's own start-up.
class ACTIVE_APP : public APP
{
public:
    void Activate() { m_Flags |= FLAG_ACTIVE; }
    void SetFullScreen() { m_Flags |= FLAG_STARTED_FULL_SCREEN; }
};

class APP_RENDER_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DestroyGlobalRenderer();
        if (!CreateGlobalRenderer()->CreateDevice(nullptr, 160, 120, 0x605))
            GTEST_SKIP() << "no graphics device";
        m_App.SetWindow(g_Renderer->GetWindow());
        m_App.Activate();
    }
    void TearDown() override
    {
        m_App.SetWindow(nullptr); // the device's window, not the application's
        DestroyGlobalRenderer();
    }

    ACTIVE_APP m_App;
};
} // namespace

TEST_F(APP_RENDER_TEST, AFrameCallThatFailsWithoutALossDoesNotReset)
{
    COUNTING_RESOURCE resource;
    IDirect3DDevice9* device = g_Renderer->GetDevice();
    // Scenes do not nest in Direct3D 9, so this open one makes the begin inside Render fail while
    // the device itself is still there.
    ASSERT_TRUE(SUCCEEDED(device->BeginScene())); // the application's begin now fails
    EXPECT_EQ(m_App.Render(0.0f), 0);
    EXPECT_EQ(resource.m_Lost, 0);
    device->EndScene();
    EXPECT_EQ(m_App.Render(0.0f), 1);
    EXPECT_EQ(resource.m_Lost, 0);
}

TEST_F(APP_RENDER_TEST, ALostDeviceIsResetOnceItCanBe)
{
    COUNTING_RESOURCE resource;
    IDirect3DDevice9* device = g_Renderer->GetDevice();
    D3D9SimulateDeviceLost(device);
    // Resources are told of the loss before the reset is tried, so m_Lost rises even though the
    // reset fails; OnResetDevice has to wait for one that succeeds.
    m_App.Render(0.0f);
    EXPECT_GE(resource.m_Lost, 1); // a reset was tried, and failed
    EXPECT_EQ(resource.m_Reset, 0);
    D3D9AllowDeviceReset(device);
    m_App.Render(0.0f);
    EXPECT_EQ(resource.m_Reset, 1);
    EXPECT_FALSE(g_Renderer->IsLost());
    // The count may be above one by now, as the failed try swept the resources too; a healthy
    // frame must add nothing to it.
    const int losses = resource.m_Lost;
    EXPECT_EQ(m_App.Render(0.0f), 1);
    EXPECT_EQ(resource.m_Lost, losses);
}

TEST_F(APP_RENDER_TEST, FullScreenPlayGoesOnWhenAResourceComesBackLate)
{
    int boxes = 0;
    SetMessageBoxHook([&boxes](const char*, const char*, uint32_t) {
        ++boxes;
        return IDOK;
    });
    COUNTING_RESOURCE resource;
    m_App.SetFullScreen();
    ASSERT_EQ(m_App.OnActivate(0), 1);
    // The resource refuses during the return to full screen, yet activation still reports 1 and
    // the application stays active.
    resource.m_Fail = true;
    EXPECT_EQ(m_App.OnActivate(1), 1);
    EXPECT_TRUE(m_App.IsActive());
    EXPECT_EQ(boxes, 0); // no "Failed to reset the renderer"
    // The next frame makes it again.
    resource.m_Fail = false;
    // Taken after the activation's own attempt, so the one further call must come from Render.
    const int resets = resource.m_Reset;
    EXPECT_EQ(m_App.Render(0.0f), 1);
    EXPECT_EQ(resource.m_Reset, resets + 1);
    SetMessageBoxHook(nullptr);
}
