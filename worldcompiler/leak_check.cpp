#include "worldcompiler/leak_check.h"

#include <memory>
#include <vector>

#include "worldcompiler/bsp_tree.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/scene_lists.h"

bool CheckSceneForLeaks(const POINTER_ARRAY<POLY>& polygons)
{
    const SCENE_LISTS& lists = GetSceneLists();
    if (lists.m_Starts.empty())
    {
        PrintCompilerMessage("ERROR - no start position to run the leak test from.\n");
        return false;
    }
    // The tree splits what it is given: it gets copies, which the check owns
    // with the grid quads. The pieces it splits off are its own.
    OWNING_POINTER_ARRAY<POLY> owned;
    if (!CopyPolyList(owned, polygons))
    {
        PrintCompilerMessage("ERROR - out of memory for the leak test.\n");
        return false;
    }
    // The scene's own polygons are the ones to check the tree against.
    POINTER_ARRAY<POLY> scene;
    scene.AppendAll(owned);

    const COMPILE_PARAMETERS& parameters = GetCompileParameters();
    const SCENE_COMPILE_SETTINGS& settings = parameters.m_Settings;
    if (settings.m_GridSplitterDivisions > 0.0f)
    {
        const VECTOR3 minimum(parameters.m_SceneMin[0], parameters.m_SceneMin[1], parameters.m_SceneMin[2]);
        const VECTOR3 maximum(parameters.m_SceneMax[0], parameters.m_SceneMax[1], parameters.m_SceneMax[2]);
        AddGridSplitters(owned, minimum, maximum);
    }
    POINTER_ARRAY<POLY> input;
    input.AppendAll(owned);

    PrintCompilerMessage("> Building BSP tree\n");
    std::unique_ptr<BSP_NODE> root = BuildBspTree(input, nullptr, true, false);
    if (!root)
    {
        PrintCompilerMessage("ERROR - could not build the BSP tree.\n");
        return false;
    }
    ValidateBspTree(root.get(), scene);

    PrintCompilerMessage("> Building leaf portals\n");
    std::vector<BSP_LEAF*> leaves;
    CollectLeaves(root.get(), leaves);
    // Faces on the edge of the world are what a leak reaches: they stay.
    SCENE_COMPILE_SETTINGS portalSettings = settings;
    portalSettings.m_PortalSwitch = 1;
    portalSettings.m_SkipOuterFaces = 0;
    BuildLeafPortals(root.get(), leaves, false, true, portalSettings);

    PrintCompilerMessage("> Testing for leaks\n");
    const bool closed = LeakTest(root.get(), lists.m_Starts.front());
    DeleteBspTree(std::move(root), true);
    return closed;
}
