/*
 * Holds the one set of scene lists the compile shares, and tracks how far the scene reaches as
 * points are reported.
 */
#include "worldcompiler/scene_lists.h"

#include <algorithm>
#include <cmath>

#include "worldcompiler/compile_settings.h"

SCENE_LISTS& GetSceneLists()
{
    static SCENE_LISTS lists;
    return lists;
}

void ClearSceneLists()
{
    SCENE_LISTS& lists = GetSceneLists();
    lists = SCENE_LISTS();
    // The settings must already be in the working parameters, or the ambient colour is taken from
    // whatever they held before.
    const float* ambient = GetCompileParameters().m_Settings.m_Ambient;
    std::copy(ambient, ambient + 3, lists.m_StaticAmbient);
}

void WidenSceneBounds(const VECTOR3& point)
{
    COMPILE_PARAMETERS& parameters = GetCompileParameters();
    const float values[3] = {point.x, point.y, point.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        parameters.m_SceneMin[axis] = std::min(parameters.m_SceneMin[axis], values[axis]);
        parameters.m_SceneMax[axis] = std::max(parameters.m_SceneMax[axis], values[axis]);
    }
}

bool NoteSceneCoordinate(const VECTOR3& point)
{
    SCENE_LISTS& lists = GetSceneLists();
    const float largest = std::max({std::fabs(point.x), std::fabs(point.y), std::fabs(point.z)});
    // A NaN is never below the maximum.
    if (!(largest < SCENE_WORLD_MAXIMUM))
    {
        // The limit itself is refused: (0, -1000, 0) fails, and the recorded value then stays at
        // 1000 until the lists are cleared.
        lists.m_LargestCoordinate = SCENE_WORLD_MAXIMUM;
        return false;
    }
    lists.m_LargestCoordinate = std::max(lists.m_LargestCoordinate, largest);
    return true;
}
