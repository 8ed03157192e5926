// What the entities ask of the pathfinder before it joins: refused, and said
// once in the diagnostic trace.
#include "world/pathfinder_services.h"

#include "core/diagnostics.h"

namespace
{
bool g_SaidWalkable = false;
} // namespace

bool FindNearestWalkablePoint(WORLD* world, const VECTOR3& point, const VECTOR3& extents, VECTOR3& spot)
{
  (void)world;
  (void)point;
  (void)extents;
  (void)spot;
  LogMissingOnce(g_SaidWalkable, "WORLD", "finding walkable points");
  return false;
}
