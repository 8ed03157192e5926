#include "render_test_fixture.h"

#include <filesystem>
#include <numeric>

#include "render/post_process_manager.h"

namespace
{
// Runs the test's body with the source folder as the current folder, where
// "data\shaders" lives.
class SOURCE_FOLDER
{
public:
    SOURCE_FOLDER() : m_Before(std::filesystem::current_path()) { std::filesystem::current_path(VARNEL_SOURCE_DIR); }
    ~SOURCE_FOLDER() { std::filesystem::current_path(m_Before); }

private:
    std::filesystem::path m_Before;
};

class POST_PROCESS_TEST : public RENDERER_TEST
{
protected:
    void TearDown() override
    {
        DestroyGlobalPostProcessManager();
        RENDERER_TEST::TearDown();
    }

    // Left half red, right half green; the depth picture says the top half
    // is in focus and the bottom half far away.
    void DrawScene(POST_PROCESS_MANAGER& manager)
    {
        m_Renderer->m_ClearColour = 0xFF000000;
        m_Renderer->Clear(0);
        m_Renderer->DrawFilledRect(0, 0, WIDTH / 2, HEIGHT, 0xFFFF0000);
        m_Renderer->DrawFilledRect(WIDTH / 2, 0, WIDTH, HEIGHT, 0xFF00FF00);
        const RECT top = {0, 0, LONG(POST_FRAME_WIDTH), LONG(POST_FRAME_HEIGHT / 2)};
        const RECT bottom = {0, LONG(POST_FRAME_HEIGHT / 2), LONG(POST_FRAME_WIDTH), LONG(POST_FRAME_HEIGHT)};
        Device()->ColorFill(manager.m_DepthSurface.m_Surface, &top, 0xFF010101);
        Device()->ColorFill(manager.m_DepthSurface.m_Surface, &bottom, 0xFFFFFFFF);
    }
};
} // namespace

TEST(POST_EFFECTS, GaussianWeightsSumToOneOverBothSides)
{
    float weights[8];
    ComputeGaussianWeights(9.0f, weights, 8);
    EXPECT_NEAR(2.0f * std::accumulate(weights, weights + 8, 0.0f), 1.0f, 1e-5f);
    for (int i = 1; i < 8; ++i)
        EXPECT_LT(weights[i], weights[i - 1]);
    EXPECT_NEAR(weights[1] / weights[0], std::exp(-0.5f * (9.0f - 1.0f) / 9.0f), 1e-5f);
    float negative[8];
    ComputeGaussianWeights(-9.0f, negative, 8);
    EXPECT_EQ(std::vector<float>(weights, weights + 8), std::vector<float>(negative, negative + 8));
}

TEST(POST_EFFECTS, PortsRefuseWrongIndicesAndTypes)
{
    BOX_BLUR_EFFECT blur;
    ASSERT_EQ(blur.GetInputPorts().size(), 2u);
    EXPECT_STREQ(blur.GetInputPorts()[1]->m_Name, "boxsize");
    EFFECT_VALUE texture(EFFECT_VALUE_TEXTURE), size(EFFECT_VALUE_FLOAT), surface(EFFECT_VALUE_SURFACE);
    EXPECT_TRUE(blur.SetInput(0, &texture));
    EXPECT_FALSE(blur.SetInput(1, &texture)); // a texture where a float goes
    EXPECT_EQ(blur.GetInput(1), nullptr);
    EXPECT_FALSE(blur.SetInput(2, &size)); // one past the ports
    EXPECT_TRUE(blur.SetInput(1, &size));
    EXPECT_FALSE(blur.SetOutput(1, &surface));
    EXPECT_FALSE(blur.SetOutput(0, &texture));
    EXPECT_TRUE(blur.SetOutput(0, &surface));

    GAUSSIAN_BLUR_EFFECT gaussian;
    EXPECT_EQ(gaussian.GetInputPorts()[1]->m_Type, EFFECT_VALUE_BOOL);
    DOF_COMBINE_EFFECT combine;
    EXPECT_EQ(combine.GetInputPorts().size(), 3u);
    EXPECT_STREQ(combine.GetOutputPorts()[0]->m_Name, "rendertarget");
    // The ports belong to the class: two objects share them.
    BOX_BLUR_EFFECT other;
    EXPECT_EQ(&other.GetInputPorts(), &blur.GetInputPorts());
}

TEST(POST_EFFECTS, BlurSizesGrowOverThePasses)
{
    POST_PROCESS_MANAGER manager;
    EXPECT_EQ(manager.GetBlurSchedule(), (std::vector<float>{2.0f, 3.0f}));
    manager.m_BlurIterations = 3;
    const std::vector<float> sizes = manager.GetBlurSchedule();
    const float expected[6] = {2.0f, 2.3333333f, 2.6666667f, 3.0f, 3.3333333f, 3.6666667f};
    ASSERT_EQ(sizes.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(sizes[size_t(i)], expected[i], 1e-5f);
}

TEST_F(POST_PROCESS_TEST, InitialiseNeedsTheEffectFiles)
{
    POST_PROCESS_MANAGER* manager = CreateGlobalPostProcessManager();
    // From a folder without "data\shaders" the files are missing.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    EXPECT_FALSE(manager->Initialise());
    std::filesystem::current_path(before);
    SOURCE_FOLDER folder;
    EXPECT_TRUE(manager->Initialise());
    EXPECT_NE(manager->m_BlurA.GetEffect(), nullptr);
    EXPECT_NE(manager->m_Combine.GetEffect(), nullptr);
    EXPECT_EQ(manager->m_OutputTarget.m_Surface, m_Renderer->GetBackBufferSurface());
    EXPECT_FLOAT_EQ(manager->m_BlurSize.m_Float, 4.0f);
    // The wiring of the table.
    EXPECT_EQ(manager->m_BlurA.GetInput(0), &manager->m_SmallCopy);
    EXPECT_EQ(manager->m_BlurB.GetOutput(0), &manager->m_SmallSurface);
    EXPECT_EQ(manager->m_BlurC.GetOutput(0), &manager->m_DepthSurface);
    EXPECT_EQ(manager->m_Combine.GetInput(2), &manager->m_DepthTexture);
    EXPECT_EQ(manager->m_Combine.GetOutput(0), &manager->m_OutputTarget);
}

TEST_F(POST_PROCESS_TEST, DepthOfFieldBlursWhatIsOutOfFocus)
{
    SOURCE_FOLDER folder;
    POST_PROCESS_MANAGER* manager = CreateGlobalPostProcessManager();
    ASSERT_TRUE(manager->Initialise());
    auto run = [&] {
        m_Renderer->BeginScene(0.0f);
        DrawScene(*manager);
        manager->Render();
        m_Renderer->EndScene();
        return ReadBackBuffer();
    };
    std::vector<uint32_t> pixels = run();
    auto check = [&](const std::vector<uint32_t>& p) {
        // Away from the edge both halves keep their colours.
        EXPECT_GE(CountNear(p, 20, 20, 120, 100, 0xFF0000, 16), Area(20, 20, 120, 100) * 95 / 100);
        EXPECT_GE(CountNear(p, 200, 140, 300, 220, 0x00FF00, 16), Area(200, 140, 300, 220) * 95 / 100);
        // In focus (top) the edge stays sharp; far away (bottom) it is blurred.
        EXPECT_GE(CountNear(p, 150, 20, 157, 100, 0xFF0000, 24), Area(150, 20, 157, 100) * 90 / 100);
        EXPECT_GE(CountNear(p, 163, 20, 170, 100, 0x00FF00, 24), Area(163, 20, 170, 100) * 90 / 100);
        // Pixels that mix red and green along a row across the edge.
        auto mixedAcross = [&](int row) {
            int mixed = 0;
            for (int x = 140; x < 180; ++x)
            {
                const uint32_t pixel = p[size_t(row) * WIDTH + size_t(x)];
                mixed += ((pixel >> 16) & 0xFF) > 16 && ((pixel >> 8) & 0xFF) > 16 ? 1 : 0;
            }
            return mixed;
        };
        for (int row : {30, 60, 90})
            EXPECT_LE(mixedAcross(row), 2) << row;
        for (int row : {150, 180, 210})
            EXPECT_GE(mixedAcross(row), 4) << row;
    };
    check(pixels);

    // Its targets and the quad go with the device and come back.
    ReleaseAllDeviceResources();
    EXPECT_EQ(manager->m_SmallCopy.m_Texture, nullptr);
    EXPECT_FALSE(HasFullScreenQuad());
    ASSERT_TRUE(RestoreAllDeviceResources());
    EXPECT_NE(manager->m_SmallSurface.m_Surface, nullptr);
    EXPECT_TRUE(HasFullScreenQuad());
    check(run());

    // A real loss and reset: the chain still draws into the new back buffer.
    D3D9SimulateDeviceLost(Device());
    EXPECT_FALSE(m_Renderer->Present());
    ASSERT_TRUE(m_Renderer->IsLost());
    D3D9AllowDeviceReset(Device());
    ASSERT_TRUE(m_Renderer->ResetDevice(nullptr));
    EXPECT_FALSE(m_Renderer->HasPendingResources());
    check(run());
}
