/*
 * Keeps one shared pair of render texture and depth surface, and separately records which pair is
 * current, which may be the shared one or a caller's own. SetOffscreenTarget makes the shared pair
 * on demand and records the choice but binds nothing; binding is left to the code that reads the
 * getters. PresentOffscreenTarget then draws the texture as a screen-space quad. Destruction goes
 * through ReleaseOffscreenTarget, which unbinds the objects first. Creating a target also begins
 * with that release, so pointers read from the getters before it are stale.
 */
#include "render/offscreen_target.h"

#include <algorithm>
#include <memory>

#include "render/renderer.h"
#include "render/texture.h"

namespace
{
// The current pointers only borrow, since they may name a caller's own pair; nothing is released
// through them.
struct OFFSCREEN_STATE
{
    // The pair made here; this state owns both.
    TEXTURE* m_Texture = nullptr;
    IDirect3DSurface9* m_Depth = nullptr;
    bool m_On = false;
    TEXTURE* m_CurrentTexture = nullptr;
    IDirect3DSurface9* m_CurrentDepth = nullptr;
    // Zero in either makes PresentOffscreenTarget sample the whole texture. Neither creating nor
    // releasing a target resets these.
    int m_UsedWidth = 0;
    int m_UsedHeight = 0;
};

OFFSCREEN_STATE g_Offscreen;

// Doubles from 1 until the value is reached: 909 gives 1024, 512 stays 512, and zero or less gives
// 1.
int RoundUpToPowerOfTwo(int value)
{
    int result = 1;
    // The cap is there because doubling 1 << 30 once more would overflow a signed int.
    while (result < value && result < (1 << 30))
        result <<= 1;
    return result;
}

// Unbinds what the renderer and the device still point at, so that the
// objects can go without a stale binding left behind.
void ForgetBindings(TEXTURE* texture, IDirect3DSurface9* depth)
{
    RENDERER* r = g_Renderer;
    if (!r)
        return;
    // One texture may sit in several stages, so the search goes on after a match.
    if (texture)
        for (int stage = 0; stage < RENDERER_STAGES; ++stage)
            if (r->m_StageTextures[stage] == texture)
                r->SetTexture(nullptr, stage);
    IDirect3DDevice9* device = r->GetDevice();
    if (!device)
        return;
    if (texture && texture->GetTexture())
    {
        // GetSurfaceLevel and GetRenderTarget each add a reference to what they return, so both
        // results are released after the comparison.
        IDirect3DSurface9* top = nullptr;
        IDirect3DSurface9* bound = nullptr;
        if (SUCCEEDED(texture->GetTexture()->GetSurfaceLevel(0, &top)) && top)
        {
            if (SUCCEEDED(device->GetRenderTarget(0, &bound)) && bound)
            {
                // Direct3D 9 does not accept a null render target 0, so the back buffer has to
                // take its place.
                if (bound == top && r->GetBackBufferSurface())
                    device->SetRenderTarget(0, r->GetBackBufferSurface());
                bound->Release();
            }
            top->Release();
        }
    }
    if (depth)
    {
        IDirect3DSurface9* bound = nullptr;
        if (SUCCEEDED(device->GetDepthStencilSurface(&bound)) && bound)
        {
            if (bound == depth)
                device->SetDepthStencilSurface(r->GetDepthSurface());
            bound->Release();
        }
    }
}
} // namespace

bool ReleaseOffscreenTarget(TEXTURE** texture, IDirect3DSurface9** depth)
{
    TEXTURE** t = texture ? texture : &g_Offscreen.m_Texture;
    IDirect3DSurface9** d = depth ? depth : &g_Offscreen.m_Depth;
    // Copies are needed because t and d may point at the shared slots themselves, which are
    // emptied before the objects go.
    TEXTURE* releasedTexture = *t;
    IDirect3DSurface9* releasedDepth = *d;
    ForgetBindings(releasedTexture, releasedDepth);
    // Losing either half of the current pair turns drawing off. Releasing the shared pair while a
    // caller's pair is current leaves it on.
    if (releasedTexture && releasedTexture == g_Offscreen.m_CurrentTexture)
    {
        g_Offscreen.m_CurrentTexture = nullptr;
        g_Offscreen.m_On = false;
    }
    if (releasedDepth && releasedDepth == g_Offscreen.m_CurrentDepth)
    {
        g_Offscreen.m_CurrentDepth = nullptr;
        g_Offscreen.m_On = false;
    }
    // Empty the shared slots too when the caller held the shared pair, so
    // nothing is released twice.
    if (releasedTexture == g_Offscreen.m_Texture)
        g_Offscreen.m_Texture = nullptr;
    if (releasedDepth == g_Offscreen.m_Depth)
        g_Offscreen.m_Depth = nullptr;
    *t = nullptr;
    *d = nullptr;
    // The texture is a C++ object and is deleted; the depth surface is a COM object, so only the
    // reference held here is dropped.
    std::unique_ptr<TEXTURE> owned(releasedTexture);
    owned.reset();
    if (releasedDepth)
        releasedDepth->Release();
    return true;
}

bool CreateOffscreenTarget(int width, int height, bool exact)
{
    RENDERER* r = g_Renderer;
    IDirect3DDevice9* device = r ? r->GetDevice() : nullptr;
    if (!device)
        return false;
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Half of a 1280 x 720 back buffer, 640 x 360, becomes 1024 x 512 here.
    if (!exact)
    {
        width = RoundUpToPowerOfTwo(width);
        height = RoundUpToPowerOfTwo(height);
    }
    // The old pair goes before the new one is made, so a failure further down leaves no shared
    // pair at all.
    ReleaseOffscreenTarget(nullptr, nullptr);
    // TEXTURE::Create falls back on the D3DX creation and reads back the
    // size that was really made.
    auto texture = std::make_unique<TEXTURE>();
    if (!texture->Create(TEXTURE_KIND_TEXTURE, TEXTURE_CREATE_BACKBUFFER_FORMAT, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT,
                         D3DUSAGE_RENDERTARGET, UINT(width), UINT(height), 0) ||
        !texture->GetTexture())
        return false;
    // A target without its depth surface cannot hold a view: refuse it whole.
    const D3DPRESENT_PARAMETERS& parameters = r->GetPresentParameters();
    IDirect3DSurface9* depth = nullptr;
    // The size is read back from the texture, since a depth surface smaller than its target would
    // not cover it.
    if (FAILED(device->CreateDepthStencilSurface(texture->GetWidth(), texture->GetHeight(),
                                                 parameters.AutoDepthStencilFormat, parameters.MultiSampleType,
                                                 parameters.MultiSampleQuality, TRUE, &depth, nullptr)) ||
        !depth)
        return false;
    // Ownership passes to the shared state only once both objects exist; on the earlier returns
    // unique_ptr deletes the texture.
    g_Offscreen.m_Texture = texture.release();
    g_Offscreen.m_Depth = depth;
    return true;
}

bool SetOffscreenTarget(TEXTURE** texture, IDirect3DSurface9** depth, bool enable, bool exact)
{
    TEXTURE** t = texture ? texture : &g_Offscreen.m_Texture;
    IDirect3DSurface9** d = depth ? depth : &g_Offscreen.m_Depth;
    if (enable)
    {
        if (!*t || !*d)
        {
            RENDERER* r = g_Renderer;
            if (!r || !CreateOffscreenTarget(r->GetBackBufferWidth() / 2, r->GetBackBufferHeight() / 2, exact))
            {
                g_Offscreen.m_On = false;
                return false;
            }
            *t = g_Offscreen.m_Texture;
            *d = g_Offscreen.m_Depth;
        }
        g_Offscreen.m_On = true;
        g_Offscreen.m_CurrentTexture = *t;
        g_Offscreen.m_CurrentDepth = *d;
        return true;
    }
    // A caller's own pair fails this test: it is only detached, and the caller still has to
    // release it.
    if (*t && *t == g_Offscreen.m_Texture && *d == g_Offscreen.m_Depth)
        ReleaseOffscreenTarget(t, d);
    g_Offscreen.m_CurrentTexture = nullptr;
    g_Offscreen.m_CurrentDepth = nullptr;
    g_Offscreen.m_On = false;
    return true;
}

bool PresentOffscreenTarget(TEXTURE* texture)
{
    RENDERER* r = g_Renderer;
    IDirect3DDevice9* device = r ? r->GetDevice() : nullptr;
    if (!g_Offscreen.m_On || !device)
        return false;
    if (!texture)
        texture = g_Offscreen.m_Texture;
    if (!texture || !texture->GetTexture())
        return false;
    // Read before the target changes, because SetRenderTarget resets the viewport to the whole new
    // target.
    D3DVIEWPORT9 viewport = {};
    if (FAILED(device->GetViewport(&viewport)))
        return false;
    if (FAILED(device->SetRenderTarget(0, r->GetBackBufferSurface())) ||
        FAILED(device->SetDepthStencilSurface(r->GetDepthSurface())))
        return false;

    float u = 1.0f, v = 1.0f;
    // With 400 of 512 texels used across, u ends at 0.78125, so the unused margin is not stretched
    // onto the screen.
    if (texture == g_Offscreen.m_Texture && g_Offscreen.m_UsedWidth > 0 && g_Offscreen.m_UsedHeight > 0 &&
        texture->GetWidth() > 0 && texture->GetHeight() > 0)
    {
        u = float(g_Offscreen.m_UsedWidth) / float(texture->GetWidth());
        v = float(g_Offscreen.m_UsedHeight) / float(texture->GetHeight());
    }
    const float left = float(viewport.X), top = float(viewport.Y);
    const float right = left + float(viewport.Width), bottom = top + float(viewport.Height);
    const SCREEN_QUAD_VERTEX corners[4] = {{left, top, 0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0},
                                      {right, top, 0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, u, 0},
                                      {left, bottom, 0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, v},
                                      {right, bottom, 0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, u, v}};
    static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};

    r->SetTexture(texture, 0);
    r->SetAlphaBlendEnable(FALSE);
    r->DisableStagesFrom(1);
    r->SetZEnable(FALSE);
    r->SetZWriteEnable(FALSE);
    r->SetStencilEnable(FALSE);
    r->SetVertexShader(nullptr);
    r->SetFVF(SCREEN_QUAD_VERTEX_FVF);
    r->SetPixelShader(nullptr);
    // SELECTARG1 passes the texel through unchanged, so the white vertex colours have no effect.
    r->SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    const bool drawn = SUCCEEDED(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16,
                                                                corners, sizeof(SCREEN_QUAD_VERTEX)));
    ++r->m_DrawCallCount;
    // Unbinding lets the texture be drawn into again without also being a source. Depth testing
    // and writing are switched on whatever they were before.
    r->SetTexture(nullptr, 0);
    r->SetZWriteEnable(TRUE);
    r->SetZEnable(TRUE);
    return drawn;
}

void ReleaseOffscreenTargetOnDeviceLoss()
{
    ReleaseOffscreenTarget(nullptr, nullptr);
    // Needed when a caller's pair is current, since the release above then leaves these set.
    g_Offscreen.m_CurrentTexture = nullptr;
    g_Offscreen.m_CurrentDepth = nullptr;
    g_Offscreen.m_On = false;
}

bool IsOffscreenTargetOn() { return g_Offscreen.m_On; }
TEXTURE* GetOffscreenTexture() { return g_Offscreen.m_CurrentTexture; }
IDirect3DSurface9* GetOffscreenDepthSurface() { return g_Offscreen.m_CurrentDepth; }
TEXTURE* GetSharedOffscreenTexture() { return g_Offscreen.m_Texture; }
IDirect3DSurface9* GetSharedOffscreenDepthSurface() { return g_Offscreen.m_Depth; }

void SetOffscreenUsedSize(int width, int height)
{
    g_Offscreen.m_UsedWidth = std::max(width, 0);
    g_Offscreen.m_UsedHeight = std::max(height, 0);
}
int GetOffscreenUsedWidth() { return g_Offscreen.m_UsedWidth; }
int GetOffscreenUsedHeight() { return g_Offscreen.m_UsedHeight; }
