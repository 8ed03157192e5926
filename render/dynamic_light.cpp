// The dynamic light object: construction, destruction, device loss, the
// shadow flags and the shadow mode.
#include "render/dynamic_light.h"

#include "platform/graphics/d3dx_object.h"
#include "render/lighting_path.h"
#include "render/renderer.h"
#include "render/shadow_passes.h"
#include "render/texture.h"

DYNAMIC_LIGHT::DYNAMIC_LIGHT()
{
    m_Mode = g_DefaultShadowMode;
    m_Polygons.assign(size_t(LIGHT_POLYGON_CAPACITY), 0);
}

DYNAMIC_LIGHT::~DYNAMIC_LIGHT()
{
    ReleaseGatheredBuffers();
    // Each list tells its holder (the world entry) before it goes, so the
    // world keeps no pointer to a deleted list.
    while (m_CasterLists.GetCount() > 0)
        DeleteCasterList(m_CasterLists[m_CasterLists.GetCount() - 1]);
    ReleaseShadowMap();
    // The renderer must not keep drawing with a light that is gone.
    if (g_Renderer && g_Renderer->m_CurrentLight == this)
        g_Renderer->m_CurrentLight = nullptr;
}

void DYNAMIC_LIGHT::ReleaseGatheredBuffers()
{
    D3DXReleaseAndClear(m_LitBuffer.m_Buffer);
    D3DXReleaseAndClear(m_ShadowVertices.m_Buffer);
    D3DXReleaseAndClear(m_ShadowIndices.m_Buffer);
    m_LitBuffer.m_Count = 0;
    m_ShadowVertices.m_Count = 0;
    m_ShadowIndices.m_Count = 0;
}

void DYNAMIC_LIGHT::ReleaseShadowMap()
{
    if (m_ShadowMap)
    {
        m_ShadowMap->ReleaseResource();
        delete m_ShadowMap;
        m_ShadowMap = nullptr;
    }
    D3DXReleaseAndClear(m_ShadowDepthSurface);
}

void DYNAMIC_LIGHT::DeleteCasterList(SHADOW_CASTER_LIST* list)
{
    if (!list)
        return;
    m_CasterLists.Remove(list);
    delete list;
}

void DYNAMIC_LIGHT::OnLostDevice()
{
    ReleaseShadowMap();
    ReleaseGatheredBuffers();
}

bool DYNAMIC_LIGHT::OnResetDevice()
{
    ResetCachedPosition();
    return true;
}

void DYNAMIC_LIGHT::ResetCachedPosition()
{
    m_CachedPosition.Set(FLT_MAX, FLT_MAX, FLT_MAX);
}

uint32_t DYNAMIC_LIGHT::GetShadowFlags() const
{
    uint32_t flags = LIGHT_SHADOW_DEPTH_FAIL;
    if (m_WorldShadows)
        flags |= LIGHT_SHADOW_WORLD;
    if (m_ObjectShadows)
        flags |= LIGHT_SHADOW_OBJECTS;
    if (g_Renderer && (g_Renderer->GetCaps().StencilCaps & D3DSTENCILCAPS_TWOSIDED))
        flags |= LIGHT_SHADOW_TWO_SIDED;
    if (g_LightingPath == LIGHTING_PATH_SHADER)
        flags |= LIGHT_SHADOW_SHADER_PATH;
    return flags;
}

int DYNAMIC_LIGHT::SetShadowMode(int mode)
{
    if (mode < 1 || mode > 4)
        return 0;
    if (mode >= 2 && g_ShaderLevel == 3)
    {
        m_Mode = mode;
        return mode;
    }
    if (g_Renderer && g_Renderer->HasStencil())
    {
        m_Mode = 1;
        return 1;
    }
    m_Mode = 0;
    m_WorldShadows = false;
    m_ObjectShadows = false;
    return 0;
}
