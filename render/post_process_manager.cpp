// POST_PROCESS_MANAGER: the targets, the wiring of the chain and one frame
// of depth of field.
// The file sources come before the platform headers: their stream face
// declares result names that the platform layer defines as macros.
#include "core/file_reader.h"
#include "platform/graphics/d3dx_object.h"
#include "render/post_process_manager.h"

#include <memory>

#include "core/global_tables.h"
#include "render/renderer.h"

// Draws depth of field over the output target. Initialise makes the textures, wires them to the
// effects and loads the effects; Render then copies the frame, blurs a reduced copy and combines
// the pictures. The effects hold the addresses of the manager's EFFECT_VALUE members, so new
// contents of those members need no new wiring. OnLostDevice must run before a device reset and
// OnResetDevice after it, because the targets live in the default pool.
POST_PROCESS_MANAGER* g_PostProcessManager = nullptr;

namespace
{
std::unique_ptr<POST_PROCESS_MANAGER> g_OwnedManager;

// The initialiser runs for its side effect: it registers the create and destroy functions while
// statics are set up.
const bool g_ManagerHooked = RegisterGlobalObject(
    GLOBAL_SLOT_POST_PROCESS_MANAGER, [] { CreateGlobalPostProcessManager(); },
    [] { DestroyGlobalPostProcessManager(); });

} // namespace

POST_PROCESS_MANAGER* CreateGlobalPostProcessManager()
{
    if (!g_OwnedManager)
        g_OwnedManager = std::make_unique<POST_PROCESS_MANAGER>();
    g_PostProcessManager = g_OwnedManager.get();
    return g_PostProcessManager;
}

void DestroyGlobalPostProcessManager()
{
    g_OwnedManager.reset();
    g_PostProcessManager = nullptr;
}

POST_PROCESS_MANAGER::POST_PROCESS_MANAGER() = default;

POST_PROCESS_MANAGER::~POST_PROCESS_MANAGER()
{
    ReleaseTargets();
    // The quad is shared by the whole process and is no member, so it needs its own release.
    ReleaseFullScreenQuad();
}

// All or nothing: a failure part way releases what was already made and returns false.
bool POST_PROCESS_MANAGER::CreateTargets()
{
    ReleaseTargets();
    IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
    if (!device)
        return false;
    struct
    {
        EFFECT_VALUE* texture;
        EFFECT_VALUE* surface;
        UINT width;
        UINT height;
    } targets[4] = {
        {&m_FrameCopy, nullptr, POST_FRAME_WIDTH, POST_FRAME_HEIGHT},
        {&m_SmallCopy, &m_SmallSurface, POST_SMALL_EDGE, POST_SMALL_EDGE},
        {&m_BlurWork, &m_BlurWorkSurface, POST_SMALL_EDGE, POST_SMALL_EDGE},
        {&m_DepthTexture, &m_DepthSurface, POST_FRAME_WIDTH, POST_FRAME_HEIGHT},
    };
    for (auto& target : targets)
    {
        if (FAILED(device->CreateTexture(target.width, target.height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                         D3DPOOL_DEFAULT, &target.texture->m_Texture, nullptr)) ||
            !target.texture->m_Texture)
        {
            // Cleared so that ReleaseTargets does not release whatever a failed call left in the
            // pointer.
            target.texture->m_Texture = nullptr;
            ReleaseTargets();
            return false;
        }
        // GetSurfaceLevel adds a reference, so the surface and its texture are each released. The
        // frame copy has no surface entry; Render fetches that one itself.
        if (target.surface && FAILED(target.texture->m_Texture->GetSurfaceLevel(0, &target.surface->m_Surface)))
        {
            target.surface->m_Surface = nullptr;
            ReleaseTargets();
            return false;
        }
    }
    m_OutputTarget.m_Surface = g_Renderer->GetBackBufferSurface();
    // ReleaseTargets leaves this flag set, which is how OnResetDevice knows after a loss that
    // there were targets.
    m_HasTargets = true;
    return true;
}

void POST_PROCESS_MANAGER::ReleaseTargets()
{
    for (EFFECT_VALUE* surface : {&m_SmallSurface, &m_BlurWorkSurface, &m_DepthSurface})
        D3DXReleaseAndClear(surface->m_Surface);
    for (EFFECT_VALUE* texture : {&m_FrameCopy, &m_SmallCopy, &m_BlurWork, &m_DepthTexture})
        D3DXReleaseAndClear(texture->m_Texture);
    m_OutputTarget.m_Surface = nullptr; // the renderer's; not held here
}

void POST_PROCESS_MANAGER::Wire()
{
    auto blur = [this](BOX_BLUR_EFFECT& effect, EFFECT_VALUE& source, EFFECT_VALUE& target) {
        effect.SetInput(0, &source);
        effect.SetInput(1, &m_BlurSize);
        effect.SetOutput(0, &target);
    };
    // A and B form a ping-pong, since a texture cannot be read while it is rendered to. After each
    // A and B pair the result is back in the small copy, where the combine effect reads it.
    blur(m_BlurA, m_SmallCopy, m_BlurWorkSurface);
    blur(m_BlurB, m_BlurWork, m_SmallSurface);
    blur(m_BlurC, m_FrameCopy, m_DepthSurface);
    m_Combine.SetInput(0, &m_FrameCopy);
    m_Combine.SetInput(1, &m_SmallCopy);
    m_Combine.SetInput(2, &m_DepthTexture);
    m_Combine.SetOutput(0, &m_OutputTarget);
}

bool POST_PROCESS_MANAGER::Initialise()
{
    if (!g_Renderer || !g_Renderer->GetDevice() || !CreateTargets())
        return false;
    // Only a starting value; Render overwrites it before each blur pass.
    m_BlurSize.m_Float = 4.0f;
    Wire();
    if (!m_BlurA.Initialise() || !m_BlurB.Initialise() || !m_BlurC.Initialise())
        return false;
    if (!HasFullScreenQuad() && !CreateFullScreenQuad())
        return false;
    return m_Combine.Initialise();
}

// Gives two sizes per iteration, evenly spaced from the start size and stopping one step short of
// the end size. With 1 iteration from 2 to 4 the sizes are 2 and 3; with 2 iterations they are 2,
// 2.5, 3 and 3.5. A count of zero or less gives an empty list, and the combine then gets the small
// copy unblurred.
std::vector<float> POST_PROCESS_MANAGER::GetBlurSchedule() const
{
    std::vector<float> sizes;
    const float n = float(m_BlurIterations);
    for (int i = 0; i < m_BlurIterations; ++i)
    {
        sizes.push_back(m_StartBlurSize + (float(2 * i) / (2.0f * n)) * (m_EndBlurSize - m_StartBlurSize));
        sizes.push_back(m_StartBlurSize + (float(2 * i + 1) / (2.0f * n)) * (m_EndBlurSize - m_StartBlurSize));
    }
    return sizes;
}

void POST_PROCESS_MANAGER::Render()
{
    RENDERER* r = g_Renderer;
    IDirect3DDevice9* device = r ? r->GetDevice() : nullptr;
    if (!device)
        return;
    // The targets are made again inside a device reset, before the renderer
    // has its new back buffer: an empty output takes it now.
    if (!m_OutputTarget.m_Surface)
        m_OutputTarget.m_Surface = r->GetBackBufferSurface();
    // CreateTargets makes all targets or none, so the first two checks stand for the whole set.
    if (!m_FrameCopy.m_Texture || !m_SmallSurface.m_Surface || !m_OutputTarget.m_Surface)
        return;
    // The viewport's part of the frame into the frame copy, and that into the small copy.
    D3DVIEWPORT9 viewport = {};
    r->GetViewport(&viewport.X, &viewport.Y, &viewport.Width, &viewport.Height, &viewport.MinZ, &viewport.MaxZ);
    const RECT area = {LONG(viewport.X), LONG(viewport.Y), LONG(viewport.X + viewport.Width),
                       LONG(viewport.Y + viewport.Height)};
    IDirect3DSurface9* frame = nullptr;
    if (SUCCEEDED(m_FrameCopy.m_Texture->GetSurfaceLevel(0, &frame)) && frame)
    {
        // Both copies stretch to fill their target, so the viewport's proportions are not kept: an
        // 800 by 600 view becomes 909 by 512, then 512 by 512.
        device->StretchRect(m_OutputTarget.m_Surface, &area, frame, nullptr, D3DTEXF_LINEAR);
        device->StretchRect(frame, nullptr, m_SmallSurface.m_Surface, nullptr, D3DTEXF_LINEAR);
        frame->Release();
    }
    // The renderer's own depth surface, in case another was left bound.
    device->SetDepthStencilSurface(r->GetDepthSurface());
    // Blur the small copy back and forth with growing sizes.
    const std::vector<float> sizes = GetBlurSchedule();
    for (size_t i = 0; i + 1 < sizes.size(); i += 2)
    {
        // Both blurs point to this one value, so it has to be set right before each Apply.
        m_BlurSize.m_Float = sizes[i];
        m_BlurA.Apply();
        m_BlurSize.m_Float = sizes[i + 1];
        m_BlurB.Apply();
    }
    // Sharp, blurred and depth pictures combine into the output target.
    m_Combine.ApplyToViewport(&viewport);
}

void POST_PROCESS_MANAGER::OnLostDevice()
{
    ReleaseTargets();
    ReleaseFullScreenQuad();
    for (POST_EFFECT* effect : std::initializer_list<POST_EFFECT*>{&m_BlurA, &m_BlurB, &m_BlurC, &m_Combine})
        if (effect->GetEffect())
        {
            // The effects stay loaded across the reset, but a texture reference they still held
            // would keep a default-pool texture alive and make the reset fail.
            effect->ReleaseTextureParameters();
            effect->GetEffect()->OnLostDevice();
        }
}

bool POST_PROCESS_MANAGER::OnResetDevice()
{
    if (!m_HasTargets)
        return true; // never initialised: nothing to make again
    for (POST_EFFECT* effect : std::initializer_list<POST_EFFECT*>{&m_BlurA, &m_BlurB, &m_BlurC, &m_Combine})
        if (effect->GetEffect())
            effect->GetEffect()->OnResetDevice();
    if (!CreateTargets())
        return false;
    Wire();
    // No check for an existing quad is needed, as OnLostDevice released it.
    return CreateFullScreenQuad();
}
