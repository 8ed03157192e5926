/*
 * Manages the root of the element tree and the surface it is drawn to. SetRenderTarget picks the
 * back buffer or an own texture and marks the root initialised, without which Teardown destroys
 * nothing. GetRenderTargetSurface then hands out the chosen surface.
 */
#include "ui/interface_root.h"

#include "render/renderer.h"
#include "render/texture.h"

INTERFACE_ROOT::INTERFACE_ROOT(int width, int height)
{
    m_Rect = RECT{0, 0, width, height};
    m_Flags = ELEMENT_VISIBLE;
    SetName("ID_INTERFACE");
    g_PreviousMouseState = MOUSE_STATE{};
}

INTERFACE_ROOT::~INTERFACE_ROOT()
{
    Teardown();
    ClearElementIds();
}

int INTERFACE_ROOT::Teardown()
{
    if (!m_Initialised)
        return 1;
    m_Initialised = 0;
    ClearElementTimers();
    // Must name the base class: a plain call would re-enter Teardown, find m_Initialised already 0
    // and destroy nothing.
    INTERFACE_ELEMENT::DestroyChildren();
    g_InterfaceRoles.m_LastMouseTarget = nullptr;
    return 1;
}

int INTERFACE_ROOT::Draw(void*, int, int, int) { return 1; }

int INTERFACE_ROOT::SetRenderTarget(int useBackBuffer)
{
    // Set before the texture is made, so Teardown still does its work after a failure below.
    m_Initialised = 1;
    m_RenderTarget.reset();
    if (useBackBuffer)
    {
        m_DrawsToBackBuffer = 1;
        return 1;
    }
    m_DrawsToBackBuffer = 0;
    auto target = std::make_unique<TEXTURE>();
    if (GetWidth() <= 0 || GetHeight() <= 0 ||
        !target->Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_A1R5G5B5, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                        UINT(GetWidth()), UINT(GetHeight()), 1))
        return 0;
    m_RenderTarget = std::move(target);
    return 1;
}

IDirect3DSurface9* INTERFACE_ROOT::GetRenderTargetSurface() const
{
    IDirect3DSurface9* surface = nullptr;
    if (m_DrawsToBackBuffer)
    {
        surface = g_Renderer ? g_Renderer->GetBackBufferSurface() : nullptr;
        // GetSurfaceLevel adds a reference itself; adding one here lets the caller release either
        // surface alike.
        if (surface)
            surface->AddRef();
        return surface;
    }
    IDirect3DTexture9* texture = m_RenderTarget ? m_RenderTarget->GetTexture() : nullptr;
    if (!texture || FAILED(texture->GetSurfaceLevel(0, &surface)))
        return nullptr;
    return surface;
}

int INTERFACE_ROOT::DrawScreens()
{
    for (size_t i = 0; i < m_Screens.size(); ++i)
        DrawElement(m_Screens[i].get(), nullptr, m_Rect.left, m_Rect.top, 0);
    return 0;
}
