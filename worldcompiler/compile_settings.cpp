/*
 * Keeps the process-wide compile parameters and tile page map, handed out by reference and reset
 * together when new settings are applied.
 */
#include "worldcompiler/compile_settings.h"

#include <cfloat>

namespace
{
COMPILE_PARAMETERS g_Parameters;
std::vector<int32_t> g_PageMap;
} // namespace

COMPILE_PARAMETERS& GetCompileParameters()
{
    return g_Parameters;
}

std::vector<int32_t>& GetTilePageMap()
{
    return g_PageMap;
}

bool ApplyCompileSettings(const SCENE_COMPILE_SETTINGS& settings)
{
    g_Parameters = COMPILE_PARAMETERS{};
    g_Parameters.m_Settings = settings;
    if (g_Parameters.m_Settings.m_SplitterPercentage == 100)
        g_Parameters.m_Settings.m_SplitterPercentage = 99;
    // Inverted bounds stand for an empty box: a first min/max update with an ordinary coordinate
    // replaces both ends.
    for (int i = 0; i < 3; ++i)
    {
        g_Parameters.m_SceneMin[i] = FLT_MAX;
        g_Parameters.m_SceneMax[i] = -FLT_MAX;
    }
    g_PageMap.clear();
    return true;
}
