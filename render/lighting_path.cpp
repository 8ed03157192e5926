/*
 * Chooses between fixed-function and shader lighting from the renderer's capabilities and keeps
 * the choice in process-wide variables. Automatic and forced selection share the same device
 * tests, and a failed test ends in the fixed-function path. The path and its flag are written
 * together so that they agree, while a fall back to fixed function leaves the shader level as it
 * was.
 */
#include "render/lighting_path.h"

#include "render/renderer.h"

int g_LightingPath = LIGHTING_PATH_FIXED_FUNCTION;
bool g_FixedFunctionLighting = true;
int g_ShaderLevel = 3;
int g_DefaultShadowMode = 0;

namespace
{
// The device tests of the shader path; the requested level counts only for
// the automatic choice.
bool ShaderPathPossible(bool checkRequest)
{
    const RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice())
        return false;
    if (r->m_MaxSimultaneousTextures < 4 || !r->m_DotProduct3 || !r->m_VolumeTextures || !r->m_ProjectedTextures)
        return false;
    if (!r->HasStencil() || !r->m_HardwareTransformLighting)
        return false;
    if (checkRequest && REQUESTED_SHADER_LEVEL == 0)
        return false;
    if (r->m_VertexShaderMajor < 1)
        return false;
    // Pixel shader 1.1 is the lowest version accepted, which is also the lowest that
    // SelectShaderLevel rates above 0.
    return r->m_PixelShaderMajor >= 2 || (r->m_PixelShaderMajor == 1 && r->m_PixelShaderMinor >= 1);
}

void UseFixedFunction()
{
    g_LightingPath = LIGHTING_PATH_FIXED_FUNCTION;
    g_FixedFunctionLighting = true;
}
} // namespace

int SelectShaderLevel(int requested)
{
    (void)requested; // only the full level is ever asked for
    // Without a renderer the version counts as 0.0 and the level becomes 0. Version 1.4 gives
    // level 2, and 1.1 to 1.3 give level 1.
    const int major = g_Renderer ? g_Renderer->m_PixelShaderMajor : 0;
    const int minor = g_Renderer ? g_Renderer->m_PixelShaderMinor : 0;
    if (major >= 2)
        g_ShaderLevel = 3;
    else if (major == 1 && minor >= 4)
        g_ShaderLevel = 2;
    else if (major == 1 && minor >= 1)
        g_ShaderLevel = 1;
    else
        g_ShaderLevel = 0;
    return g_ShaderLevel;
}

int SelectLightingPath()
{
    if (ShaderPathPossible(true))
    {
        g_LightingPath = LIGHTING_PATH_SHADER;
        g_FixedFunctionLighting = false;
        SelectShaderLevel(REQUESTED_SHADER_LEVEL);
    }
    else
        UseFixedFunction();
    return g_LightingPath;
}

bool SetLightingPath(int path)
{
    if (path == LIGHTING_PATH_SHADER)
    {
        // A forced path skips the requested-level test and depends on the device alone.
        if (ShaderPathPossible(false))
        {
            g_LightingPath = LIGHTING_PATH_SHADER;
            g_FixedFunctionLighting = false;
            SelectShaderLevel(REQUESTED_SHADER_LEVEL);
        }
        else
            UseFixedFunction();
    }
    else if (path == LIGHTING_PATH_FIXED_FUNCTION)
        UseFixedFunction();
    return true;
}

void ResetLightingPathState()
{
    UseFixedFunction();
    g_ShaderLevel = 3;
    g_DefaultShadowMode = 0;
}
