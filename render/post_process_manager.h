#pragma once
// The depth-of-field post-process of the 3D view: the frame is copied into
// textures, a reduced copy is blurred with box blurs of growing size, and the
// sharp frame, the blurred frame and the scene's depth picture are combined.
// One object for the process, wired once; its default-pool targets and the
// shared quad go with the device and come back after a reset.
#include "render/device_resource.h"
#include "render/post_process.h"

constexpr UINT POST_FRAME_WIDTH = 909;
constexpr UINT POST_FRAME_HEIGHT = 512;
constexpr UINT POST_SMALL_EDGE = 512;

class POST_PROCESS_MANAGER : public DEVICE_RESOURCE
{
public:
    POST_PROCESS_MANAGER();
    ~POST_PROCESS_MANAGER() override;

    bool Initialise();
    void Render();

    void OnLostDevice() override;
    bool OnResetDevice() override;

    // The blur sizes of the passes of one Render, in order.
    std::vector<float> GetBlurSchedule() const;

    int m_BlurIterations = 1;
    float m_StartBlurSize = 2.0f;
    float m_EndBlurSize = 4.0f;
    EFFECT_VALUE m_BlurSize{EFFECT_VALUE_FLOAT};
    EFFECT_VALUE m_FrameCopy{EFFECT_VALUE_TEXTURE};
    EFFECT_VALUE m_SmallCopy{EFFECT_VALUE_TEXTURE};
    EFFECT_VALUE m_BlurWork{EFFECT_VALUE_TEXTURE};
    EFFECT_VALUE m_DepthTexture{EFFECT_VALUE_TEXTURE};
    // The output target: the back buffer at initialisation; the world frame
    // puts the current render target here each frame.
    EFFECT_VALUE m_OutputTarget{EFFECT_VALUE_SURFACE};
    EFFECT_VALUE m_SmallSurface{EFFECT_VALUE_SURFACE};
    EFFECT_VALUE m_BlurWorkSurface{EFFECT_VALUE_SURFACE};
    EFFECT_VALUE m_DepthSurface{EFFECT_VALUE_SURFACE};
    BOX_BLUR_EFFECT m_BlurA;
    BOX_BLUR_EFFECT m_BlurB;
    BOX_BLUR_EFFECT m_BlurC;
    DOF_COMBINE_EFFECT m_Combine;
    bool m_Initialised = false; // set by the world frame after the first Initialise

private:
    bool CreateTargets();
    void ReleaseTargets();
    void Wire();
    bool m_HasTargets = false; // targets were made once, so a reset makes them again
};

// The one manager (made with the renderer's global objects; tests start clean
// with these two).
extern POST_PROCESS_MANAGER* g_PostProcessManager;
POST_PROCESS_MANAGER* CreateGlobalPostProcessManager();
void DestroyGlobalPostProcessManager();
