// What the entities ask of the pathfinder: each loaded world names the
// pathfinder that answers for it.
#include "world/pathfinder_services.h"

#include <cmath>
#include <utility>
#include <vector>

#include "core/vector3.h"
#include "world/pathfinder.h"

namespace
{
// A handful of worlds at most (one per GAME_WORLD), so a list serves.
std::vector<std::pair<const WORLD*, PATHFINDER*>> g_Pathfinders;

} // namespace

void SetWorldPathfinder(const WORLD* world, PATHFINDER* pathfinder)
{
    if (!world)
        return;
    for (auto it = g_Pathfinders.begin(); it != g_Pathfinders.end(); ++it)
        if (it->first == world)
        {
            if (pathfinder)
                it->second = pathfinder;
            else
                g_Pathfinders.erase(it);
            return;
        }
    if (pathfinder)
        g_Pathfinders.emplace_back(world, pathfinder);
}

PATHFINDER* GetWorldPathfinder(const WORLD* world)
{
    for (const auto& [known, pathfinder] : g_Pathfinders)
        if (known == world && world)
            return pathfinder;
    return nullptr;
}

bool FindNearestWalkablePoint(WORLD* world, const VECTOR3& point, const VECTOR3& extents, VECTOR3& spot)
{
    PATHFINDER* pathfinder = GetWorldPathfinder(world);
    if (!pathfinder || !IsFinite(point) || !IsFinite(extents))
        return false;
    VECTOR3 found;
    if (!pathfinder->FindNearestWalkablePoint(point, extents, found) || !IsFinite(found))
        return false;
    spot = found;
    return true;
}
