#include "worldcompiler/leak_check.h"

#include <memory>
#include <unordered_set>
#include <vector>

#include "worldcompiler/bsp_tree.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/scene_lists.h"

namespace
{

// Everything the build was handed or made: the copies, the grid quads and
// the split pieces, each deleted once.
class POLYGON_POOL
{
public:
    ~POLYGON_POOL()
    {
        for (POLY* polygon : m_Polygons)
            delete polygon;
    }
    void Add(POLY* polygon)
    {
        if (polygon)
            m_Polygons.insert(polygon);
    }
    void AddAll(const POINTER_ARRAY<POLY>& list)
    {
        for (int i = 0; i < list.GetCount(); ++i)
            Add(list.GetAt(i));
    }

private:
    std::unordered_set<POLY*> m_Polygons;
};

} // namespace

bool CheckSceneForLeaks(const POINTER_ARRAY<POLY>& polygons)
{
    const SCENE_LISTS& lists = GetSceneLists();
    if (lists.m_Starts.empty())
    {
        PrintCompilerMessage("ERROR - no start position to run the leak test from.\n");
        return false;
    }
    POLYGON_POOL pool;
    POINTER_ARRAY<POLY> copies;
    if (!CopyPolyList(copies, polygons))
    {
        PrintCompilerMessage("ERROR - out of memory for the leak test.\n");
        return false;
    }
    pool.AddAll(copies);

    const COMPILE_PARAMETERS& parameters = GetCompileParameters();
    const SCENE_COMPILE_SETTINGS& settings = parameters.m_Settings;
    if (settings.m_GridSplitterDivisions > 0.0f)
    {
        const VECTOR3 minimum(parameters.m_SceneMin[0], parameters.m_SceneMin[1], parameters.m_SceneMin[2]);
        const VECTOR3 maximum(parameters.m_SceneMax[0], parameters.m_SceneMax[1], parameters.m_SceneMax[2]);
        AddGridSplitters(copies, minimum, maximum);
        pool.AddAll(copies);
    }
    POINTER_ARRAY<POLY> tested;
    for (int i = 0; i < copies.GetCount(); ++i)
        tested.Append(copies.GetAt(i));

    PrintCompilerMessage("> Building BSP tree\n");
    POINTER_ARRAY<POLY> used;
    std::unique_ptr<BSP_NODE> root = BuildBspTree(copies, &used, true, false);
    pool.AddAll(used);
    if (!root)
    {
        PrintCompilerMessage("ERROR - could not build the BSP tree.\n");
        return false;
    }
    ValidateBspTree(root.get(), tested);

    PrintCompilerMessage("> Building leaf portals\n");
    std::vector<BSP_LEAF*> leaves;
    CollectLeaves(root.get(), leaves);
    SCENE_COMPILE_SETTINGS portalSettings = settings;
    portalSettings.m_PortalSwitch = 1;
    BuildLeafPortals(root.get(), leaves, false, true, portalSettings);

    PrintCompilerMessage("> Testing for leaks\n");
    const bool closed = LeakTest(root.get(), lists.m_Starts.front());
    DeleteBspTree(std::move(root), true);
    return closed;
}
